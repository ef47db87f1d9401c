// Fuzzes the number recognizer's reading of a pen trace: the extrema, the approximation polyline, the
// chunks with their strokes, brackets, classes and low objects, the number's band, its loops and the
// digit searches never fault, free what they take, and leave every index inside the arrays it names;
// then the whole pipeline over the same trace, with the answer steps after it, keeps its reading inside
// the trace and gives back every block but the context's.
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
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/DigitSearchV.h"
#include "recognition/cursive-words/NumberAnswers.h"
#include "recognition/cursive-words/NumberDecision.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "recognition/cursive-words/NumberPipeline.h"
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

  // The pipeline as the word driver runs it, and the answer steps over a few elements of the trace.
  std::vector<PS_point_type> points;
  for (const tag_WORD_TRACE& p : trace)
    points.push_back({p.x, p.y});
  rc_type rc{};
  *RCByte(&rc, kRCNumbersOn) = 1;
  void* ctx = nullptr;
  ChunkAllocCtx(&ctx, &rc);
  ChunkProcessor(ctx, points.data(), static_cast<long>(points.size()));
  if (ChunkCtx* c = AsChunkCtx(ctx); c != nullptr && c->boxes != nullptr) {
    long n = 0;
    while (n < kMaxNumBoxes && c->boxes[n].ch != 0)
      ++n;
    Require(n < kMaxNumBoxes);
    for (long k = 0; k < c->nPieces; ++k)
      Require(c->pieces[2 * k] >= 0 && c->pieces[2 * k] <= c->pieces[2 * k + 1] &&
              c->pieces[2 * k + 1] < static_cast<long>(points.size()));
    ChunkModifyRC(ctx, &rc);
    std::vector<xrd_el_type> elements(kXrMaxElements);
    long count = std::min<long>(static_cast<long>(points.size()) / 4 + 2, kXrMaxElements - 1);
    for (long k = 0; k < count; ++k) {
      elements[k].type = static_cast<uint8_t>(k == 0 || k + 1 == count ? 1 : 10 + k % 50);
      SetXrIBeg(&elements[k], static_cast<int16_t>(4 * k));
      SetXrIEnd(&elements[k], static_cast<int16_t>(4 * k + 3));
    }
    xrdata_type xr{count, kXrMaxElements, elements.data()};
    rec_w_type answers[kRecWordsInList] = {};
    for (long k = 0; k + 1 < count && k < kRecWordLength; ++k) {
      answers[0].word[k] = static_cast<uint8_t>("1O/x,a"[k % 6]);
      answers[0].linp[k] = 1;
    }
    ChunkWriteParamCtx(ctx, &rc, &xr, answers);
    ChunkPatchXrdata(ctx);
    Require(xr.len >= 1 && xr.len <= xr.size);
    ChunkRestoreRC(ctx, &rc);
    ChunkSortAnswers(ctx);
    ChunkCorrectByLexDB(ctx);
    ChunkDateReadings(c);
    for (const rec_w_type& answer : answers)
      Require(answer.word[kRecWordLength] == 0);
  }
  ChunkCleanUp(&ctx);
  Require(HWRMemoryBlocksInUse() == blocks);
  return 0;
}
