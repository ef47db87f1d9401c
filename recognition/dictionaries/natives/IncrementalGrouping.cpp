// The ink grouper. Stroke numbers and queue entries: while `stroke_bits` is empty number n is entry n;
// otherwise a number below 250 is the count of set bits below it, and a number of 250 or more lies n -
// 250 entries past the set bits. Within one call the numbers of a grouping session count from a
// session base, 0 for the call's first session.
#include "recognition/dictionaries/natives/IncrementalGrouping.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "interpreter/Locale.h"
#include "objects/Symbols.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/Units.h"

namespace incremental_grouping_cpp {
namespace {

// The number of unfinished words held back from handing over while the "lineatatime" preference is
// set; without it the number is 0.
constexpr int16_t kIGKeepOpen = 4;

unsigned long FrameworkBufferSize(StrokeCentral*) {
  return IGGetCompressBufSize(0);
}
void FrameworkCompressGroup(StrokeCentral* central, TStrokeUnit** units) {
  central->IGCompressGroup(units);
}
void FrameworkMemoryError() {
  if (gController != nullptr) gController->SignalMemoryError();
}

// The queue is the tail of the block, so the size is the fixed part up to `queue` plus one pointer
// per stroke of capacity.
Size DataSize(unsigned long capacity) {
  return static_cast<Size>(offsetof(GroupDataStruct, queue) + capacity * sizeof(TStrokeUnit*));
}

bool BitsEmpty(const uint8_t* bits) {
  for (long k = 0; k < kGCStrokeBitsBytes; ++k)
    if (bits[k] != 0) return false;
  return true;
}

// Turns a stroke number into a queue position: with bits 0, 1 and 4 set, the count below 4 is 2.
// Numbers past the bitmap add nothing.
long SetBitsBelow(const uint8_t* bits, long n) {
  long count = 0;
  for (long k = 0; k < n && k < kGCStrokeBitsBytes * 8; ++k)
    if (GCStrokeIsPresent(bits, k)) ++count;
  return count;
}

// The queue units of a data handle, null-terminated, for the framework's screen updates and disposal.
TStrokeUnit** QueueOf(Handle handle) {
  // The array comes from new[] and passes to the caller, while the units are only pointed to.
  // Slots emptied by IGCompressStrokes are left out, and a null handle gives an array holding just
  // the terminator.
  GroupDataStruct* data = handle != nullptr ? IGLockGroupData(handle) : nullptr;
  unsigned long count = data != nullptr ? data->count : 0;
  auto* units = new TStrokeUnit*[count + 1];
  unsigned long n = 0;
  for (unsigned long k = 0; k < count; ++k)
    if (data->queue[k] != nullptr) units[n++] = data->queue[k];
  units[n] = nullptr;
  if (data != nullptr) IGUnlockGroupData(handle);
  return units;
}

long Grouper(StrokeCentral* central, TStrokeUnit* unit, long letterSpacing, unsigned char final,
             Handle* data) {
  return IGGroupAndCompressStrokes(central, unit, static_cast<unsigned long>(letterSpacing), final, data);
}

}  // namespace
}  // namespace incremental_grouping_cpp

namespace igc = incremental_grouping_cpp;

SIGCompression gIGCompression = {igc::FrameworkBufferSize, igc::FrameworkCompressGroup,
                                 igc::FrameworkMemoryError};

// ----- The grouping data -----

long IGNewGroupData(Handle* handle) {
  // Answers 1 on success and 0 on failure. The cleared block is a valid empty state: no strokes,
  // no set bits and no group results.
  if (handle == nullptr) return 0;
  *handle = NewHandleClear(igc::DataSize(kIGQueueStep));
  if (*handle == nullptr) return 0;
  reinterpret_cast<GroupDataStruct*>(**handle)->capacity = kIGQueueStep;
  return 1;
}

// The pointer holds only while the handle is locked; after an unlock it must be fetched again,
// since the block may move.
GroupDataStruct* IGLockGroupData(Handle handle) {
  if (handle == nullptr || *handle == nullptr) return nullptr;
  HLock(handle);
  return reinterpret_cast<GroupDataStruct*>(*handle);
}

void IGUnlockGroupData(Handle handle) {
  if (handle != nullptr) HUnlock(handle);
}

void IGGetStrokesQueue(GroupDataStruct* data, TStrokeUnit*** queue, unsigned long* count) {
  *queue = data != nullptr ? data->queue : nullptr;
  *count = data != nullptr ? data->count : 0;
}

unsigned long IGGetNumOfSrokes(GroupDataStruct* data) {
  return data != nullptr ? data->count : 0;
}

// Answers 0, -1 when the queue could not grow, or -2 without a handle. A caller that already holds
// the lock passes its pointer in `locked` and gets it back refreshed, because growing may move the
// block.
long IGAddSroke(Handle* handle, GroupDataStruct** locked, TStrokeUnit* stroke) {
  if (handle == nullptr || *handle == nullptr) return -2;
  bool lockedHere = locked == nullptr || *locked == nullptr;
  GroupDataStruct* data = lockedHere ? IGLockGroupData(*handle) : *locked;
  if (data->count == data->capacity) {
    unsigned long capacity = data->capacity + kIGQueueStep;
    // The block is unlocked for the resize so that it can move, and locked again on success and
    // failure alike, so a caller's pointer stays usable even after -1.
    HUnlock(*handle);
    if (SetHandleSize(*handle, igc::DataSize(capacity)) != 0) {
      data = IGLockGroupData(*handle);
      if (!lockedHere) *locked = data;
      if (lockedHere) IGUnlockGroupData(*handle);
      return -1;
    }
    data = IGLockGroupData(*handle);
    data->capacity = capacity;
  }
  data->queue[data->count++] = stroke;
  if (lockedHere) {
    IGUnlockGroupData(*handle);
  } else {
    *locked = data;
  }
  return 0;
}

// Frees the group results along with the block, so results that are to outlive it must first be
// detached by clearing `group_results`. The queued stroke units are not disposed.
void IGDisposeGroupData(Handle* handle) {
  if (handle == nullptr || *handle == nullptr) return;
  GroupDataStruct* data = IGLockGroupData(*handle);
  if (data->group_results != nullptr) GCDisposeGResHandle(&data->group_results);
  DisposHandle(*handle);
  *handle = nullptr;
}

// With bits 0, 1 and 4 set, number 4 is entry 2, number 250 is entry 3 and number 252 is entry 5.
long IGGetRealStrokeIndex(const GroupDataStruct* data, long number) {
  if (igc::BitsEmpty(data->stroke_bits)) return number;
  if (number < kGCSessionStrokes) return igc::SetBitsBelow(data->stroke_bits, number);
  return number + igc::SetBitsBelow(data->stroke_bits, kGCSessionStrokes) - kGCSessionStrokes;
}

// Builds one trace from the strokes whose bits are set, adding `base` to each bit number before
// looking up its entry. A set bit without a queued unit fails the whole call instead of being
// skipped. On success the caller frees the trace.
long IGAllocTrace(GroupDataStruct* data, const uint8_t* bits, short base, PS_point_type** trace,
                  short* num_points) {
  if (trace == nullptr || num_points == nullptr) return -1;
  *trace = nullptr;
  *num_points = 0;
  if (data == nullptr || bits == nullptr || igc::BitsEmpty(bits)) return -1;
  std::vector<TStroke*> strokes;
  for (long n = 0; n < kGCStrokeBitsBytes * 8; ++n) {
    if (!GCStrokeIsPresent(bits, n)) continue;
    long entry = IGGetRealStrokeIndex(data, base + n);
    if (entry < 0 || static_cast<unsigned long>(entry) >= data->count || data->queue[entry] == nullptr)
      return -1;
    strokes.push_back(data->queue[entry]->GetStroke(0));
  }
  strokes.push_back(nullptr);
  short strokeCount = 0;
  return NewGetTraceFromStrokes(strokes.data(), trace, &strokeCount, num_points) == 0 ? 0 : -1;
}

// ----- Handing words over -----

long IGCompressStrokes(StrokeCentral* central, Handle handle, GroupDataStruct** locked,
                       GCGroupParmStruct* parms, short base, unsigned long final, unsigned long* compressed) {
  if (handle == nullptr || locked == nullptr || *locked == nullptr || parms == nullptr) return -2;
  if (parms->group_results == nullptr) return -1;
  ws_control_type* ctl = nullptr;
  ws_results_type* results = nullptr;
  if (GCResizeAndLockGResHandle(&parms->group_results, &ctl, &results, 0) != 0 || results == nullptr)
    return -1;
  auto largest = static_cast<long>(gIGCompression.bufferSize(central));
  // The smallest usable list is one unit and its null terminator.
  if (largest < 2) {
    GCUnlockGResHandle(parms->group_results);
    return -1;
  }
  // The used records: up to the first unused one after a used one.
  long records = 0;
  bool seenUsed = false;
  for (; records < results->num_words; ++records) {
    bool used = results->words[records].word_no != 0;
    if (!used && seenUsed) break;
    seenUsed = seenUsed || used;
  }
  long open = 0;
  for (long w = 0; w < records; ++w)
    if (results->words[w].word_no != 0 && (results->words[w].flags & kWSWordFrozen) == 0) ++open;
  std::vector<TStrokeUnit*> list;
  // The data is unlocked during the callback and locked again afterwards, so its address may
  // change; the loop below therefore takes `data` from `*locked` anew for each stroke.
  auto handOver = [&] {
    list.push_back(nullptr);
    IGUnlockGroupData(handle);
    gIGCompression.compressGroup(central, list.data());
    *locked = IGLockGroupData(handle);
    *compressed = 1;
    list.clear();
  };
  for (long w = 0; w < records; ++w) {
    ws_word_entry_type& word = results->words[w];
    if ((word.flags & kWSWordFrozen) != 0 || word.count == 0) continue;
    long waiting = 0;
    for (long k = 0; k < word.count; ++k)
      if (GCStrokeIsPresent(parms->stroke_bits, results->strokes[word.first + k])) ++waiting;
    if (waiting == 0) continue;
    // With 6 open words, none of them final, and `keep_open` 4, the first two are handed over as
    // `open` falls to 4, and the rest wait.
    if ((word.flags & kWSWordFinal) == 0 && final == 0 && open <= parms->keep_open) continue;
    // One place is kept for the terminator. With `largest` 5, a word of 10 waiting strokes goes
    // out in lists of 4, 4 and 2.
    long groupSize = std::min(largest, waiting + 1);
    // Freezing the record keeps later passes over the same results from handing the word over
    // again.
    word.flags |= kWSWordFrozen;
    for (long k = 0; k < word.count; ++k) {
      long number = results->strokes[word.first + k];
      if (!GCStrokeIsPresent(parms->stroke_bits, number)) continue;
      // Only the bits in `parms` are cleared. Entries are looked up through the bits in `data`,
      // which stay as they were, so the positions of the remaining strokes do not shift.
      GCSetStrokePresent(parms->stroke_bits, number, false);
      GroupDataStruct* data = *locked;
      long entry = IGGetRealStrokeIndex(data, number + base);
      if (entry >= 0 && static_cast<unsigned long>(entry) < data->count && data->queue[entry] != nullptr) {
        list.push_back(data->queue[entry]);
        // The slot is emptied, not removed, which keeps the other entries in place and stops the
        // unit from being handed over twice.
        data->queue[entry] = nullptr;
      }
      if (static_cast<long>(list.size()) == groupSize - 1) handOver();
    }
    if (!list.empty()) handOver();
    --open;
  }
  GCUnlockGResHandle(parms->group_results);
  return 0;
}

// ----- Grouping and compressing -----

long IGGroupAndCompressStrokes(StrokeCentral* central, TStrokeUnit* stroke, unsigned long letter_spacing,
                               unsigned char final, Handle* group_data) {
  if (group_data == nullptr) return 0;
  bool failed = false;
  unsigned long compressed = 0;
  RefVar lineAtATime(GetPreference(RefVar(Intern("lineatatime"))));
  int16_t keepOpen = NOTNIL(lineAtATime.Get()) ? igc::kIGKeepOpen : 0;
  // The common way out. A final call disposes the data even after a failure, and the block must be
  // unlocked before coming here.
  auto finish = [&]() -> long {
    if (final != 0) IGDisposeGroupData(group_data);
    if (failed) gIGCompression.memoryError();
    return compressed != 0 ? 1 : 0;
  };
  // 2.
  if (*group_data == nullptr && IGNewGroupData(group_data) == 0) {
    failed = true;
    return finish();
  }
  GroupDataStruct* data = IGLockGroupData(*group_data);
  // 3.
  bool bitsWereEmpty = igc::BitsEmpty(data->stroke_bits);
  if (stroke != nullptr) {
    unsigned long former = data->count;
    long added = IGAddSroke(group_data, &data, stroke);
    if (added != 0) {
      IGUnlockGroupData(*group_data);
      failed = added == -1;
      return finish();
    }
    // While no bits are set, numbers equal entries, so the strokes from `next_stroke` through the
    // new one are marked together. Otherwise only the new number is marked, as the earlier bits
    // already tell which strokes wait.
    if (bitsWereEmpty) {
      for (unsigned long n = data->next_stroke; n <= former && n < kGCStrokeBitsBytes * 8; ++n)
        GCSetStrokePresent(data->stroke_bits, static_cast<long>(n), true);
      data->next_stroke = data->count;
    } else {
      if (data->next_stroke < kGCStrokeBitsBytes * 8)
        GCSetStrokePresent(data->stroke_bits, static_cast<long>(data->next_stroke), true);
      ++data->next_stroke;
    }
  } else if (data->count == 0) {
    IGUnlockGroupData(*group_data);
    return finish();
  }
  // 4. to 8.
  long base = 0;
  long end = stroke == nullptr && bitsWereEmpty ? static_cast<long>(data->count)
                                                : static_cast<long>(data->next_stroke);
  GCGroupParmStruct parms{};
  parms.group_results = data->group_results;
  parms.strokes_done = data->strokes_done;
  // The session works on a copy of the bits, because the bits in `data` must keep describing the
  // queue until it is rebuilt.
  std::memcpy(parms.stroke_bits, data->stroke_bits, kGCStrokeBitsBytes);
  // After a stroke was added this equals `end`: its bit is already set, and the marking loop below
  // adds nothing in the first session.
  long first = static_cast<long>(data->next_stroke);
  long carry = end;
  bool limit = false;
  for (;;) {
    parms.letter_spacing = static_cast<int16_t>(letter_spacing);
    parms.seg_mode[0] = 0;
    parms.seg_mode[1] = 1;
    parms.keep_open = keepOpen;
    parms.break_threshold = 0;
    parms.pending = 0;
    // A final call with 600 unnumbered strokes sees sizes 600, 350 and 100 if each full session
    // finishes 250; the last one marks numbers 0 to 99 from base 500.
    long size = (end - first) + parms.strokes_done;
    long last = size <= kGCSessionStrokes ? end - base - 1 : kGCLastStroke;
    for (long n = first - base; n <= last; ++n)
      if (n >= 0) GCSetStrokePresent(parms.stroke_bits, n, true);
    PS_point_type* trace = nullptr;
    short points = 0;
    if (IGAllocTrace(data, parms.stroke_bits, static_cast<short>(base), &trace, &points) != 0) {
      failed = true;
      break;
    }
    // Only the session that reaches the last stroke may finish; earlier ones still have strokes to
    // follow.
    unsigned long finishing = final != 0 && size <= kGCSessionStrokes ? 1 : 0;
    parms.restart_stroke = kGCSessionStrokes;
    long grouped = GCGroupStrokes(nullptr, trace, points, finishing, 0, &parms);
    HWRMemoryFree(trace);
    if (parms.group_results == nullptr) {
      failed = true;
      break;
    }
    long handed = IGCompressStrokes(central, *group_data, &data, &parms, static_cast<short>(base), finishing,
                                    &compressed);
    if (handed == -1 || grouped != 0) {
      failed = true;
      break;
    }
    // All strokes fit and more may come, so the session stays open: its results and bits are kept
    // for the next call.
    if (final == 0 && size <= kGCSessionStrokes && parms.strokes_done < kGCSessionStrokes) {
      carry = end;
      break;
    }
    limit = parms.strokes_done >= kGCSessionStrokes;
    // At the limit the grouping takes back the words it could not finish; their strokes begin the
    // next session instead of being left in none.
    long done = parms.strokes_done;
    // If 250 strokes were done but the grouping restarts at 243, the base advances by 243 and that
    // stroke becomes number 0 of the next session.
    if (limit && parms.restart_stroke > 0 && parms.restart_stroke < done) done = parms.restart_stroke;
    base += done;
    carry = limit || size > kGCSessionStrokes ? base : end;
    GCDisposeGResHandle(&parms.group_results);
    if (size <= kGCSessionStrokes) break;
    if (done == 0) {  // a session that fed nothing would never end
      failed = true;
      break;
    }
    // The next session of this call starts from an empty block.
    first = base;
    parms = GCGroupParmStruct{};
  }
  // 9.
  data->group_results = parms.group_results;
  // Nothing left the queue, so the block is kept and only the session state is written back, with
  // `next_stroke` counted from the session base.
  if (compressed == 0) {
    if (stroke != nullptr) {
      data->next_stroke = static_cast<unsigned long>(std::max<long>(carry - base, 0));
      data->strokes_done = parms.strokes_done;
      std::memcpy(data->stroke_bits, parms.stroke_bits, kGCStrokeBitsBytes);
    } else if (final != 0) {
      failed = true;
    }
    IGUnlockGroupData(*group_data);
    return finish();
  }
  // No stroke is waiting any more, so the whole block goes and the next call starts with a new
  // one. The results are detached first so that they are disposed only once.
  if (!limit && igc::BitsEmpty(parms.stroke_bits)) {
    data->group_results = nullptr;
    IGUnlockGroupData(*group_data);
    if (parms.group_results != nullptr) GCDisposeGResHandle(&parms.group_results);
    IGDisposeGroupData(group_data);
    return finish();
  }
  // The waiting strokes move to a new queue without the emptied slots, which makes set-bit counts
  // match entries again: if numbers 3 and 4 remain of five strokes, number 3 becomes entry 0.
  Handle fresh = nullptr;
  if (IGNewGroupData(&fresh) == 0) {
    failed = true;
    IGUnlockGroupData(*group_data);
    return finish();
  }
  GroupDataStruct* moved = IGLockGroupData(fresh);
  // At the limit the session is over, so everything from the base to the end moves; otherwise just
  // the strokes whose bits are still set.
  long upTo = limit ? end - base : kGCStrokeBitsBytes * 8;
  for (long n = 0; n < upTo; ++n) {
    if (!limit && !GCStrokeIsPresent(parms.stroke_bits, n)) continue;
    long entry = IGGetRealStrokeIndex(data, base + n);
    if (entry < 0 || static_cast<unsigned long>(entry) >= data->count) break;
    if (data->queue[entry] == nullptr) continue;
    if (IGAddSroke(&fresh, &moved, data->queue[entry]) != 0) {
      failed = true;
      break;
    }
  }
  if (limit) {
    std::memset(moved->stroke_bits, 0, kGCStrokeBitsBytes);
    // With no results carried over from the ended session, the strokes can be numbered afresh from
    // 0.
    for (unsigned long n = 0; n < moved->count && n < kGCStrokeBitsBytes * 8; ++n)
      GCSetStrokePresent(moved->stroke_bits, static_cast<long>(n), true);
    moved->next_stroke = moved->count;
  } else {
    // An open session keeps its numbering, because its group results refer to strokes by these
    // numbers.
    moved->next_stroke = static_cast<unsigned long>(std::max<long>(carry - base, 0));
    std::memcpy(moved->stroke_bits, parms.stroke_bits, kGCStrokeBitsBytes);
  }
  // A session that ended leaves nothing done in the new data.
  moved->group_results = parms.group_results;
  moved->strokes_done = parms.group_results != nullptr ? parms.strokes_done : 0;
  IGUnlockGroupData(fresh);
  // The new block now owns the results; without this line, disposing the old one would free them
  // too.
  data->group_results = nullptr;
  IGUnlockGroupData(*group_data);
  IGDisposeGroupData(group_data);
  *group_data = fresh;
  return finish();
}

namespace incremental_grouping_cpp {
namespace {
InkGrouperProc gFormerGrouper = nullptr;
InkGrouperQueueProc gFormerQueue = nullptr;
}  // namespace
}  // namespace incremental_grouping_cpp

void InstallInkGrouper() {
  // A second install must not save this grouper as its own former hook, or removal could never
  // bring back the earlier one.
  if (gInkGrouperHook == igc::Grouper) return;
  igc::gFormerGrouper = gInkGrouperHook;
  igc::gFormerQueue = gInkGrouperQueueHook;
  gInkGrouperHook = igc::Grouper;
  gInkGrouperQueueHook = igc::QueueOf;
}

void RemoveInkGrouper() {
  // If another hook has been set since, it is left in place.
  if (gInkGrouperHook != igc::Grouper) return;
  gInkGrouperHook = igc::gFormerGrouper;
  gInkGrouperQueueHook = igc::gFormerQueue;
}
