// Helpers of the word segmentation tests: hand-made ink (words as strokes of arcs, one arc a letter),
// a segmenter session over a control block and result block, and the held-out pages that
// tools/segmentation/ writes at build time.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/dictionaries/StrokeGrouping.h"
#include "recognition/dictionaries/WordGapClassifier.h"
#include "recognition/dictionaries/WordSegmentation.h"
#include "tools/segmentation/InkPages.h"

namespace SegmentationTestSupport {

using Stroke = std::vector<PS_point_type>;

// A word written as one stroke of `letters` arcs (each `pitch` wide and `height` high, sitting on the
// base line), starting at x; its points lie about 3 units apart.
inline Stroke ArcWord(long x, long base, long letters, long pitch = 28, long height = 40) {
  Stroke stroke;
  for (long letter = 0; letter < letters; ++letter) {
    for (long step = 0; step < 12; ++step) {
      long t = step;  // 0..11: up the left side, over the top, down the right side
      long px = x + letter * pitch + t * pitch / 12;
      long py = t < 6 ? base - height * t / 6 : base - height * (12 - t) / 6;
      stroke.push_back(PS_point_type{static_cast<int16_t>(px), static_cast<int16_t>(py)});
    }
  }
  stroke.push_back(PS_point_type{static_cast<int16_t>(x + letters * pitch), static_cast<int16_t>(base)});
  return stroke;
}

// A flat stroke (a hyphen or a space gesture) from x to x + length at height y.
inline Stroke FlatStroke(long x, long y, long length) {
  Stroke stroke;
  for (long px = x; px <= x + length; px += 3) {
    stroke.push_back(PS_point_type{static_cast<int16_t>(px), static_cast<int16_t>(y)});
  }
  return stroke;
}

// A small dot at (x, y).
inline Stroke Dot(long x, long y) {
  return Stroke{PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)},
                PS_point_type{static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1)}};
}

// One segmenter session: the caller's control block and result block, with room for every stroke.
struct Session {
  ws_control_type ctl{};
  ws_results_type results{};
  std::vector<ws_word_entry_type> words = std::vector<ws_word_entry_type>(kWSStrokeBoxes + 1);

  explicit Session(long level = 6, long hold_back = 0, long threshold = 0) {
    ctl.level = level;
    ctl.hold_back = hold_back;
    ctl.break_threshold = threshold;
    ctl.start_height = 80;
    results.words = words.data();
  }
  ~Session() { Release(); }

  int Feed(Stroke stroke, long flags = 0) {
    ctl.num_points = static_cast<long>(stroke.size());
    ctl.flags = flags;
    return ::WordStrokes(stroke.data(), &ctl, &results);
  }
  int Finish() {
    ctl.num_points = 0;
    ctl.flags = kWSLastCall;
    PS_point_type none{0, 0};
    return ::WordStrokes(&none, &ctl, &results);
  }
  void Release() {
    ctl.flags = kWSRelease;
    PS_point_type none{0, 0};
    ::WordStrokes(&none, &ctl, &results);
  }
  // The working data between calls, looked at through a lock that changes nothing.
  template <typename F>
  void Inspect(F&& f) {
    ws_memory_header_type* header = nullptr;
    long flags = ctl.flags, points = ctl.num_points;
    ctl.flags = kWSLastCall;
    ctl.num_points = 0;
    ASSERT_EQ(InitWSData(&ctl, &header), 0);
    f(header->data_ptr);
    UnlockWSData(&ctl, &header);
    ctl.flags = flags;
    ctl.num_points = points;
  }
  bool HasWorkingData() {
    if (ctl.session == nullptr) return false;
    auto* header = static_cast<ws_memory_header_type*>(GetQuilPtr(ctl.session));
    return header != nullptr && header->data != nullptr;
  }
  // The stroke numbers of word record w.
  std::vector<int> StrokesOfWord(long w) const {
    std::vector<int> strokes;
    for (long i = 0; i < words[w].count; ++i)
      strokes.push_back(results.strokes[words[w].first + i]);
    return strokes;
  }
};

inline std::string PagesFile(const char* name) {
  return std::string(VELTOR_SEGMENTATION_PAGES_DIRECTORY) + "/" + name;
}

}  // namespace SegmentationTestSupport
