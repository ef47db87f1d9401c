// Handwritten words as ink: the word traces that tools/cursive-words/ writes from the Hershey script
// fonts (tablet points, a pen lift "U"), turned into ink in the point-array form of the codec's built-in
// sink and source (ink units, eight a point; strokes separated by the point x 0, y -1), and a point
// procedure that feeds such an array to an encoder. Used by the ink tests, the code books' histogram
// tool and the ink benchmark.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "text/ink/InkCodecs.h"

namespace InkWords {

constexpr int kInkUnitsPerPoint = 8;
constexpr InkPoint kSeparator = {0, -1};

// Every word of the file (every nth word with every > 1): separator, then each stroke followed by a
// separator. Empty when the file cannot be read.
inline std::vector<std::vector<InkPoint>> Read(const std::string& path, int every = 1) {
  std::vector<std::vector<InkPoint>> words;
  std::ifstream in(path);
  std::string line;
  for (int number = 0; std::getline(in, line); ++number) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos || number % every != 0) continue;
    std::istringstream items(line.substr(tab + 1));
    std::vector<InkPoint> ink = {kSeparator};
    std::string item;
    while (items >> item) {
      int x = 0, y = 0;
      if (item == "U") {
        if (ink.back().x != kSeparator.x || ink.back().y != kSeparator.y) ink.push_back(kSeparator);
      } else if (std::sscanf(item.c_str(), "%d,%d", &x, &y) == 2) {
        ink.push_back({static_cast<int16_t>(x * kInkUnitsPerPoint), static_cast<int16_t>(y * kInkUnitsPerPoint)});
      }
    }
    if (ink.size() > 1) words.push_back(ink);
  }
  return words;
}

// The number of points (separators not counted) and strokes of a word.
inline long PointCount(const std::vector<InkPoint>& ink) {
  long n = 0;
  for (const InkPoint& p : ink)
    n += p.x != kSeparator.x || p.y != kSeparator.y;
  return n;
}
inline long StrokeCount(const std::vector<InkPoint>& ink) {
  return static_cast<long>(ink.size()) - PointCount(ink) - 1;
}

// An encoder's point source over one word.
struct Feed {
  const std::vector<InkPoint>* ink;
  size_t next = 1;
};

inline short FeedPoints(short code, InkPoint* point, void* context) {
  auto* feed = static_cast<Feed*>(context);
  if (code == kInkProcStart) return 1;
  const std::vector<InkPoint>& ink = *feed->ink;
  if (feed->next >= ink.size()) return kInkProcEndInk;
  const InkPoint& p = ink[feed->next++];
  if (p.x != kSeparator.x || p.y != kSeparator.y) {
    *point = p;
    return kInkProcPoint;
  }
  return feed->next >= ink.size() ? kInkProcEndInk : kInkProcEndStroke;
}

// The word written by the registry's writing codec: a new block (delete[]) of *length bytes, or null.
inline uint8_t* Encode(TInkCodec* codec, const std::vector<InkPoint>& ink, long* length) {
  Feed feed{&ink};
  return codec->Encode(FeedPoints, &feed, length);
}

}  // namespace InkWords
