// What the card server's booted-world tests share: the world's limits, the body's own trace lines, a
// static RAM card's information and requests to the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cards-sound/cards/CardMessage.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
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

// A static RAM card of 64 KB: one device tuple and the end.
inline const std::vector<uint8_t> kSRAMCIS = {0x01, 0x03, 0x61, 0x3A, 0xFF, 0xFF};

// Sends a request to the server and waits for its reply.
inline TCardMessage Ask(unsigned long code, unsigned long socket, unsigned long argument,
                        unsigned long word5 = 0, unsigned long word6 = 0) {
  TCardMessage request;
  request.MessageStuff(code, socket, argument);
  CardMessageWord(request, 5) = word5;
  CardMessageWord(request, 6) = word6;
  TCardMessage reply;
  unsigned long size = 0;
  TUPort server(gCardServer->OwnPort());
  long result = server.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request, 0,
                                  0, 0, &reply, sizeof reply);
  server.DetachId();
  if (result != 0) reply.MessageStuff(0xFFFF, socket, static_cast<unsigned long>(result));
  return reply;
}

}  // namespace card_server_world
