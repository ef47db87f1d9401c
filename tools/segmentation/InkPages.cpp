// Reading synthetic ink pages and running the word segmenter over them (see InkPages.h).
#include "tools/segmentation/InkPages.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "recognition/dictionaries/WordSegmentation.h"

// Parses text pages of labelled ink strokes and measures the word segmenter against their labels.
// A malformed line discards the whole file, so callers get complete pages or none. A page's
// strokes go in order through one segmenter session, whose line data is then read to set each
// interior gap beside the true word boundaries and the segmenter's own breaks before the session
// is released.
std::vector<InkPage> ReadInkPages(const std::string& path) {
  std::vector<InkPage> pages;
  std::ifstream source(path);
  if (!source) return {};
  std::string line;
  while (std::getline(source, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "page") {
      int number = 0, lines = 0;
      if (!(fields >> number >> lines)) return {};
      pages.push_back(InkPage{lines, {}});
    } else if (kind == "s") {
      if (pages.empty()) return {};
      InkStroke stroke{};
      if (!(fields >> stroke.line >> stroke.word)) return {};
      std::string point;
      while (fields >> point) {
        int x = 0, y = 0;
        if (std::sscanf(point.c_str(), "%d,%d", &x, &y) != 2) return {};
        stroke.points.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
      }
      if (stroke.points.empty()) return {};
      pages.back().strokes.push_back(std::move(stroke));
    } else if (!kind.empty()) {
      return {};
    }
  }
  return pages;
}

InkLineResult SegmentInkLine(const InkPage& page, long level, long break_threshold) {
  InkLineResult result{false, {}, 0, 0};
  ws_control_type ctl{};
  ctl.break_threshold = break_threshold;
  ctl.level = level;
  ctl.start_height = 80;
  ws_results_type results{};
  std::vector<ws_word_entry_type> words(page.strokes.size() + 2);
  results.words = words.data();
  // An empty page, or one with kWSMaxStrokes strokes or more, is not fed and comes back with
  // one_line false.
  bool fed = !page.strokes.empty() && page.strokes.size() < static_cast<size_t>(kWSMaxStrokes);
  for (size_t i = 0; fed && i < page.strokes.size(); ++i) {
    std::vector<PS_point_type> points = page.strokes[i].points;
    ctl.num_points = static_cast<long>(points.size());
    ctl.flags = 0;
    fed = WordStrokes(points.data(), &ctl, &results) == 0;
  }
  ws_memory_header_type* header = nullptr;
  ctl.num_points = 0;
  ctl.flags = kWSLastCall;
  if (fed && InitWSData(&ctl, &header) == 0) {
    ws_data_type* data = header->data_ptr;
    result.one_line = data->line_no == 1 && data->line_strokes == static_cast<long>(page.strokes.size());
    if (result.one_line) {
      // Each word's ink as the segmenter painted it (slant removed), from its strokes' boxes.
      int word_count = page.strokes.back().word + 1;
      // The last stroke must carry the highest word number, since that number sizes these arrays.
      std::vector<long> lefts(word_count, kWSNoPosition), rights(word_count, 0);
      for (size_t j = 0; j < page.strokes.size(); ++j) {
        int w = page.strokes[j].word;
        lefts[w] = std::min<long>(lefts[w], data->boxes[j].left);
        rights[w] = std::max<long>(rights[w], data->boxes[j].right);
      }
      std::vector<long> bounds;
      long right_so_far = 0;
      for (int k = 0; k + 1 < word_count; ++k) {
        // With word 0 ending at 50 and word 1 starting at 70, the boundary is 60; the running
        // maximum keeps the reach of an earlier word that extends further right.
        right_so_far = std::max(right_so_far, rights[k]);
        long left_after = kWSNoPosition;
        for (int m = k + 1; m < word_count; ++m)
          left_after = std::min(left_after, lefts[m]);
        bounds.push_back((right_so_far + left_after) / 2);
      }
      WS_GetWordDist(data);
      std::vector<bool> breaks(data->num_gaps, false);
      WS_SegmentWords(data->line_xmin, data);
      for (long p = 0; p < data->num_pairs; ++p)
        breaks[data->pairs[p].right] = true;
      std::vector<bool> held(bounds.size(), false);
      // Of 5 gaps, 1 to 3 are sampled; fewer than 3 gaps give no samples.
      for (long g = 1; g + 1 < data->num_gaps; ++g) {
        InkGapSample sample{};
        WSGapInputs(data, g, sample.inputs);
        const ws_gap_type& gap = data->gaps[g];
        for (size_t b = 0; b < bounds.size(); ++b) {
          // The end is exclusive: a gap at 55 of width 10 holds boundary 60 but not 65, which
          // belongs to a gap starting there.
          if (bounds[b] >= gap.start && bounds[b] < gap.start + gap.full_width) {
            sample.boundary = true;
            held[b] = true;
          }
        }
        sample.segmenter_break = breaks[g];
        result.gaps.push_back(sample);
      }
      result.boundaries = static_cast<long>(bounds.size());
      // A boundary inside the first or last gap counts here too, since the loop above skips both.
      result.boundaries_without_gap = static_cast<long>(std::count(held.begin(), held.end(), false));
    }
    UnlockWSData(&ctl, &header);
  }
  // Reached on every path, even when feeding stopped early, so each call releases the session it
  // used; the data is unlocked before this.
  ctl.flags = kWSRelease;
  PS_point_type none{0, 0};
  WordStrokes(&none, &ctl, &results);
  return result;
}
