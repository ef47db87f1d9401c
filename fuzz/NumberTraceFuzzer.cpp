// Fuzzes the number recognizer's reading of a pen trace: the extrema, the approximation polyline, the
// chunks with their strokes, brackets, classes and low objects, the number's band, its loops and the
// digit searches L and K (with the four search) never fault, free what they take, and leave every
// index inside the arrays it names.
//
// Input: the seeds of the trajectory analysis's fuzz target (22 bytes of control fields, skipped
// here), then the trace, 4 bytes a point (x, y, big-endian 16-bit; a negative x or y is a pen lift),
// at most 3303 points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/DigitSearchV.h"
#include "recognition/cursive-words/NumberDecision.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "recognition/cursive-words/WordTraceApproximation.h"
#include "tests/recognition/cursive-words/NumberTraces.h"

namespace {

constexpr size_t kFieldBytes = 22;
constexpr size_t kMostPoints = 3303;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool gHeapReady = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gHeapReady) {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    gHeapReady = true;
  }
  long blocks = HWRMemoryBlocksInUse();
  std::vector<tag_WORD_TRACE> trace = {{0, -1, 0}};
  for (size_t at = kFieldBytes; at + 4 <= size && trace.size() < kMostPoints; at += 4) {
    auto x = static_cast<int16_t>(data[at] << 8 | data[at + 1]);
    auto y = static_cast<int16_t>(data[at + 2] << 8 | data[at + 3]);
    if (x < 0 || y < 0) {
      trace.push_back({0, -1, 0});
    } else {
      trace.push_back({x, y, 0});
    }
  }
  trace.push_back({0, -1, 0});
  tag_CHUNK_STAFF staff{};
  staff.trace = trace.data();
  staff.nTrace = static_cast<long>(trace.size());
  staff.lo = LO_Create();
  long height = 0;
  if (staff.lo != nullptr && ExtrWordTrace_V(trace.data(), staff.nTrace, 7, &height) == 0) {
    staff.nApx = GetLineApprox(trace.data(), staff.nTrace, 10, &staff.apx);
    Require(staff.nApx <= kMaxApxElements);
    for (long k = 0; k < staff.nApx; ++k)
      Require(staff.apx[k].ind > 0 && staff.apx[k].ind < staff.nTrace && trace[staff.apx[k].ind].y >= 0);
    if (staff.nApx > 0 && ChunkConstruct(&staff) > 0) {
      Require(staff.nChunks <= kMaxChunks && staff.nReal > 0);
      for (long k = 0; k < staff.nChunks; ++k) {
        const tag_CHUNK& c = staff.chunks[k];
        Require(c.first >= 0 && c.first <= c.last && c.last < staff.nApx);
        if (c.type == kChunkPenUp) continue;
        Require(c.firstBr >= 0 && c.firstBr <= c.lastBr && c.lastBr < staff.nBrackets);
        Require(c.stroke >= 0 && c.stroke < staff.nStrokes);
        Require(c.ord >= 0 && c.ord < staff.nReal && staff.realInd[c.ord] == k);
      }
      for (long b = 0; b < staff.nBrackets; ++b) {
        const brack_type& br = staff.brackets[b];
        Require(br.chunk >= 0 && br.chunk < staff.nChunks);
        Require(br.first >= staff.chunks[br.chunk].first && br.last <= staff.chunks[br.chunk].last);
      }
      DefHeightsForNumber(&staff);
      Require(staff.numHeight >= 0);
      GetCircles(&staff);
      SearchDigit_L(&staff);
      SearchDigit_K(&staff);
      // The typical stroke height is the reference height.
      Require(New_SearchDigit_V(&staff, number_test::StrokesBox(staff), static_cast<int32_t>(height)) == -1);
      SearchDigit_S(&staff);
      FindPound(&staff);
      Check_4(&staff);
      Require(staff.lo->count <= kLowObjects);
      for (long k = 0; k < staff.lo->count; ++k) {
        const tag_LOWOBJ& obj = staff.lo->objects[k];
        Require(obj.first >= 0 && obj.first <= obj.last && obj.last < staff.nApx);
      }
    }
  }
  ChunkDestroyData(&staff);
  HWRMemoryFree(staff.apx);
  LO_Destroy(staff.lo);
  Require(HWRMemoryBlocksInUse() == blocks);
  return 0;
}
