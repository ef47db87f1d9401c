// Fuzzes the print word search over dictionary bytes from any input: the bytes are bound to the one
// slice of a grammar (as a custom dictionary is) and a word of four strokes is searched, each segment
// giving every character code some probability, so every transition the walk finds is followed. The
// first input byte picks the segment widths; errors are caught, faults not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintLangNodes.h"
#include "recognition/shapes-print/PrintSearch.h"
#include "recognition/shapes-print/PrintSegment.h"

namespace {

void FuzzSearchCallback(WordRecog*, char**, unsigned short*, long*, long, long) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CharInitialize(0);
  const uint8_t shape = data[0];
  std::vector<uint8_t> block(4 + size - 1);
  const auto length = static_cast<uint32_t>(size - 1);
  std::memcpy(block.data(), &length, 4);
  if (size > 1) std::memcpy(block.data() + 4, data + 1, size - 1);

  BiGSlice slice{};
  slice.name = "fuzz";
  slice.dict = reinterpret_cast<uintptr_t>(block.data());
  slice.flags[0] = shape & 0x3F;
  BiGSlice* slices[] = {&slice};
  slice.next = slices;
  uint16_t costs[] = {100};
  slice.costs = costs;
  slice.count = (shape & 0x40) != 0 ? 1 : 0;
  slice.capacity = 1;
  BiGrammar grammar{};
  grammar.name = "Fuzz";
  grammar.kind = kGrammarKindOther;
  grammar.count = 1;
  grammar.capacity = 1;
  grammar.slices = slices;

  // Four one-stroke segments, and a two-stroke one at the start when the top bit is set.
  std::vector<TesSegment> segs;
  const bool wide = (shape & 0x80) != 0;
  for (int first = 0; first < 4; ++first) {
    TesSegment s{};
    s.first = static_cast<int16_t>(first);
    s.nstrokes = 1;
    s.back = 1;
    s.bounds = FRect{first * 20 * 65536, -20 * 65536, (first * 20 + 16) * 65536, 0};
    s.min_extent = 16 * 65536;
    s.word_break = first == 2 ? 32768 : 0;
    segs.push_back(s);
    if (first == 0 && wide) {
      TesSegment w = s;
      w.nstrokes = 2;
      w.back = 2;
      w.bounds.right = 36 * 65536;
      segs.push_back(w);
    }
  }
  // Keys as segmentation sets them: the last segment index ending at or before each stroke.
  for (size_t j = 0; j < segs.size(); ++j) {
    long mark = -1;
    for (const TesSegment& q : segs)
      if (q.first <= segs[j].first + segs[j].nstrokes - 1) ++mark;
    segs[j].key = static_cast<int16_t>(mark - static_cast<long>(j));
  }
  std::vector<int> probs(256), sizes(256, 65536);
  for (int c = 0; c < 256; ++c)
    probs[c] = 1000 + (c * 97) % 60000;
  char best[kSearchReturnLength];
  TExceptionHandler handler;
  handler.Run([&] {
    SearchBeginWord(&grammar);
    for (size_t j = 0; j < segs.size(); ++j)
      SearchProcessSegment(&grammar, probs.data(), sizes.data(), static_cast<long>(j), &segs[j], 0,
                           j + 1 == segs.size(), best);
    char* words[10];
    unsigned short scores[10];
    long values[10];
    SearchEndWord(&grammar, 4, FuzzSearchCallback, nullptr, words, scores, values, 10);
  });
  SearchDeallocateGlobals();
  LEquiesant();
  GeoCQuiesence();
  RSfRcl();
  return 0;
}
