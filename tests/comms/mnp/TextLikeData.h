// Client data for the MNP tests: text-like bytes with runs, so that both compressors have something to
// find; the same seed gives the same bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

inline std::vector<uint8_t> TextLikeData(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  static const char* const kWords[] = {"link ", "frame ", "window ", "credit ", "the ", "MNP ", "\r\n"};
  std::vector<uint8_t> data;
  while (data.size() < size) {
    if (random() % 9 == 0) {
      data.insert(data.end(), 3 + random() % 40, static_cast<uint8_t>(random()));
    } else if (random() % 7 == 0) {
      data.push_back(static_cast<uint8_t>(random()));
    } else {
      const char* word = kWords[random() % 7];
      data.insert(data.end(), word, word + std::char_traits<char>::length(word));
    }
  }
  data.resize(size);
  return data;
}
