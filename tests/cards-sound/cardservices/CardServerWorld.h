// What the card server's booted-world tests share: the world's limits, and the body's own trace lines.
#pragma once

#include <string>
#include <vector>

#include "tests/support/KernelTestHost.h"

namespace card_server_world {

// A card server world stalls or hangs only on a fault: the limits catch that well before the defaults.
inline BootedWorldOptions Options() {
  BootedWorldOptions options;
  options.stallSeconds = 20;
  options.seconds = 120;
  return options;
}

// The trace without the lines every booted world records around its body.
inline std::vector<std::string> Lines(const KernelWorldResult& result) {
  std::vector<std::string> lines;
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  return lines;
}

}  // namespace card_server_world
