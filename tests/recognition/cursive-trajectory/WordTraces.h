// Reads the word traces that tools/cursive-words/ writes: one word a line, the word, a tab, then the
// points ("x,y", a pen lift "U"). Used by the tests and the benchmark.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "recognition/cursive-trajectory/LowTypes.h"

namespace WordTraces {

struct Word {
  std::string text;
  std::vector<PS_point_type> trace;
};

// The words of the file; empty when it cannot be read.
inline std::vector<Word> Read(const std::string& path) {
  std::vector<Word> words;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    Word word{line.substr(0, tab), {}};
    std::istringstream points(line.substr(tab + 1));
    std::string point;
    while (points >> point) {
      if (point == "U") {
        word.trace.push_back(PS_point_type{0, -1});
        continue;
      }
      size_t comma = point.find(',');
      word.trace.push_back(PS_point_type{static_cast<int16_t>(std::stoi(point.substr(0, comma))),
                                         static_cast<int16_t>(std::stoi(point.substr(comma + 1)))});
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace WordTraces
