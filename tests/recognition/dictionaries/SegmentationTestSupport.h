// Helpers of the word segmentation tests: a segmenter session over a control block and result block,
// the held-out pages that tools/segmentation/ writes at build time, and the hand-made ink of HandInk.h.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/dictionaries/StrokeGrouping.h"
#include "recognition/dictionaries/WordGapClassifier.h"
#include "recognition/dictionaries/WordSegmentation.h"
#include "tests/recognition/dictionaries/HandInk.h"
#include "tools/segmentation/InkPages.h"

namespace SegmentationTestSupport {

using namespace HandInk;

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
