// Fuzzes the stroke grouping and the word segmenter under it over any pen trace and settings: grouping
// never faults and frees every block it takes; the descriptors it leaves hold only strokes that are
// present and already fed, none twice; every descriptor's own trace lies inside the trace it came from
// or is a copy no longer than its strokes.
//
// Input: 7 bytes of settings (letter spacing, keep-open count and break threshold as big-endian 16-bit
// values, then a byte whose low bits give the strokes revealed per grouping call), then the trace, 4
// bytes a point (x, y, big-endian 16-bit; a negative y ends a stroke), at most 4000 points and 250
// strokes. Strokes are revealed a few at a time and the trace of the present ones is built anew for
// each call, as the framework does; final words are now and then released, as the recognizer does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/WordTraces.h"

namespace {

constexpr size_t kMostPoints = 4000;

void Require(bool condition) {
  if (!condition) std::abort();
}

long StrokeCount(const GCWordDescrType* d) {
  long n = d->last - d->first + 1;
  for (long k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k)
    ++n;
  return n;
}

void CheckSegment(GCWordDescrType* segment, const GCGroupParmStruct& parms,
                  std::vector<PS_point_type>& trace) {
  bool owned[256] = {};
  long seen = 0;
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
       d = GCGetNextWordDescriptor(segment, d)) {
    Require(++seen <= kGCDescriptors);
    Require(d->first <= d->last);
    auto own = [&](long s) {
      Require(GCStrokeIsPresent(parms.stroke_bits, s));
      Require(s < parms.strokes_done);
      Require(!owned[s]);
      owned[s] = true;
    };
    for (long s = d->first; s <= d->last; ++s)
      own(s);
    for (long k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k)
      own(d->extra[k]);
    PS_point_type* word = nullptr;
    short points = 0;
    unsigned long copied = 0;
    // The split candidates may be rewritten by the join; the descriptor is checked on a copy.
    GCWordDescrType copy = *d;
    if (GCWDGetTrace(trace.data(), &copy, const_cast<uint8_t*>(parms.stroke_bits), &word, &points, &copied) ==
        0) {
      Require(points >= 0);
      if (copied == 0) {
        Require(word >= trace.data() && word + points <= trace.data() + trace.size());
      } else {
        Require(static_cast<size_t>(points) <= trace.size() + static_cast<size_t>(StrokeCount(d)));
        HWRMemoryFree(word);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  GCGroupParmStruct parms{};
  parms.letter_spacing = static_cast<int16_t>(in.Short() % 16);
  parms.keep_open = static_cast<int16_t>(in.Short() % 10);
  parms.break_threshold = in.Short();
  long per_call = 1 + (in.Byte() & 7);
  parms.restart_stroke = kGCSessionStrokes;

  // The strokes of the input: runs of points between markers (a run may be empty).
  std::vector<std::vector<PS_point_type>> strokes(1);
  size_t points = 0;
  while (!in.Done() && points < kMostPoints) {
    PS_point_type p{in.Short(), in.Short()};
    ++points;
    if (p.y < 0) {
      strokes.emplace_back();
    } else {
      strokes.back().push_back(p);
    }
  }
  if (strokes.back().empty()) strokes.pop_back();
  if (strokes.size() > static_cast<size_t>(kGCSessionStrokes)) strokes.resize(kGCSessionStrokes);
  const long count = static_cast<long>(strokes.size());

  // The trace of the present strokes, as the framework builds it anew for every call.
  std::vector<PS_point_type> trace;
  auto build = [&]() {
    constexpr PS_point_type kMarker{0, -1};
    trace.assign(1, kMarker);
    for (long s = 0; s < count; ++s) {
      if (!GCStrokeIsPresent(parms.stroke_bits, s)) continue;
      trace.insert(trace.end(), strokes[s].begin(), strokes[s].end());
      trace.push_back(kMarker);
    }
  };

  Handle segment_handle = GCNewRecSegment();
  Require(segment_handle != nullptr);
  auto* segment = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(segment_handle));
  long revealed = 0;
  for (int call = 0; call < 300 && revealed < count; ++call) {
    for (long k = 0; k < per_call && revealed < count; ++k)
      GCSetStrokePresent(parms.stroke_bits, revealed++, true);
    build();
    long result = GCGroupStrokes(segment, trace.data(), static_cast<short>(trace.size()), 0, 0, &parms);
    Require(result <= 0);
    CheckSegment(segment, parms, trace);
    if (parms.group_results == nullptr && parms.strokes_done >= kGCSessionStrokes) break;
    if (result == kGCAgain || call % 3 == 2) {
      // The caller recognises its final words and lets them go.
      for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;) {
        GCWordDescrType* next = GCGetNextWordDescriptor(segment, d);
        if ((d->flags & kGCFinal) != 0) {
          GCWDRemoveStrokesFromList(d, parms.stroke_bits);
          GCWordDescriptorDispose(segment, d);
        }
        d = next;
      }
    }
  }
  build();
  GCGroupStrokes(segment, trace.data(), static_cast<short>(trace.size()), 1, 0, &parms);
  CheckSegment(segment, parms, trace);
  GCDisposeGResHandle(&parms.group_results);
  HWRMemoryUnlockHandle(segment_handle);
  GCDisposeRecSegment(segment_handle);
  return 0;
}
