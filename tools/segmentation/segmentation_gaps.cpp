// Writes the classifier inputs of every interior gap of synthetic one-line pages with its true label,
// one gap a line: the label (1 a word boundary lies in the gap, else 0), then the eleven inputs.
//
// Usage: segmentation_gaps <pages file> <level> <output file>
#include <cstdio>
#include <cstdlib>

#include "base/Memory.h"
#include "tools/segmentation/InkPages.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: segmentation_gaps <pages file> <level> <output file>\n");
    return 2;
  }
  InitHostStandaloneHeap(16 * 1024 * 1024);
  std::vector<InkPage> pages = ReadInkPages(argv[1]);
  if (pages.empty()) {
    std::fprintf(stderr, "segmentation_gaps: no pages in %s\n", argv[1]);
    return 1;
  }
  std::FILE* out = std::fopen(argv[3], "w");
  if (out == nullptr) return 1;
  long level = std::atol(argv[2]);
  long lines = 0, boundaries = 0, without_gap = 0, gaps = 0, right = 0;
  for (const InkPage& page : pages) {
    InkLineResult line = SegmentInkLine(page, level, 0);
    if (!line.one_line) continue;
    ++lines;
    boundaries += line.boundaries;
    without_gap += line.boundaries_without_gap;
    for (const InkGapSample& gap : line.gaps) {
      std::fprintf(out, "%d", gap.boundary ? 1 : 0);
      for (long input : gap.inputs)
        std::fprintf(out, " %ld", input);
      std::fprintf(out, "\n");
      ++gaps;
      right += gap.boundary == gap.segmenter_break ? 1 : 0;
    }
  }
  // How the compiled classifier does on these gaps, for the one who trains it.
  std::fprintf(
      stderr,
      "%ld of %zu pages on one line, %ld boundaries (%ld in no gap), %ld gaps, %.1f %% classified right\n",
      lines, pages.size(), boundaries, without_gap, gaps, gaps > 0 ? 100.0 * right / gaps : 0.0);
  return std::fclose(out) == 0 ? 0 : 1;
}
