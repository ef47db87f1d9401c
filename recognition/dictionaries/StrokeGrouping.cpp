// The stroke grouping and its word descriptors. The record segment is a plain array of eight
// descriptors linked through their `prev` and `next` slot numbers; a slot whose links are both 0 is
// free. The group-results handle carries the segmenter's control block and result block between calls;
// its word records follow them and are reached through the result block only while it is locked.
#include "recognition/dictionaries/StrokeGrouping.h"

#include <algorithm>
#include <cstring>

#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/dictionaries/WordSegmentation.h"

namespace {

constexpr long kGroupHoldBack = 3;
constexpr long kGroupStartHeight = 80;
// Stroke numbers are kept in bytes, so a stroke bitmap covers 0 to 255 and takes 32 bytes.
constexpr long kMaxStrokeNumber = 255;
// Split candidates are gaps the classifier was less sure of than this.
constexpr long kSplitBound = 100;

// A linked descriptor cannot have both links 0, as that would make slot 0 its neighbour on both
// sides. A lone descriptor carries kGCNoDescriptor twice, so zeroing a slot is enough to free it.
bool IsFree(const GCWordDescrType& d) {
  return d.prev == 0 && d.next == 0;
}

// An index outside the array, such as the end mark of the list, gives null, and that is what ends
// the walks over the descriptors.
GCWordDescrType* Slot(GCWordDescrType* segment, uint16_t index) {
  return index < kGCDescriptors ? segment + index : nullptr;
}

// Zero ends the list, so stroke 0 can only be part of a descriptor's first-to-last run and not an
// extra. A full list has no terminator and is ended by the bound.
long ExtraCount(const GCWordDescrType* d) {
  long n = 0;
  while (n < kGCExtraStrokes && d->extra[n] != 0)
    ++n;
  return n;
}

long SplitCount(const ws_word_info_type* split) {
  long n = 0;
  while (n < kGCSplitCandidates && split->split_pos[n] != 0)
    ++n;
  return n;
}

// Copies a 0-terminated list of at most eight extra strokes. Under the ROM-bug switch the copy stops
// at the first entry k whose stroke number is not above k, as the handheld's did.
void CopyExtras(uint8_t* to, const uint8_t* from) {
  std::memset(to, 0, kGCExtraStrokes);
  if (from == nullptr) return;
  bool rom = !RomBugFixed();
  for (long k = 0; k < kGCExtraStrokes && from[k] != 0; ++k) {
    // With the list 5, 1, 9 entry 0 is copied, since 5 is above 0, and entry 1 stops the copy,
    // since 1 is not above 1. Ascending lists that start at 1 or higher pass unchanged.
    if (rom && from[k] <= k) break;
    to[k] = from[k];
  }
}

GCGroupResults* LockedGroupResults(Handle handle) {
  return static_cast<GCGroupResults*>(HWRMemoryLockHandle(handle));
}

ws_word_entry_type* GroupRecords(GCGroupResults* group) {
  return reinterpret_cast<ws_word_entry_type*>(group + 1);
}

// Finds stroke `ordinal` in a trace: its points lie after the marker of that number (the leading
// marker is number 0) up to the next marker or the trace's end. False when the trace has no such
// stroke.
bool FindTraceStroke(PS_point_type* trace, long num_points, long ordinal, PS_point_type** start,
                     long* count) {
  // Take a trace with markers at 0, 4 and 7 and eight points in all. Stroke 1 starts at point 5
  // and has two points; stroke 2 has only its marker, so the count is 0 and the answer false. When
  // no such marker exists the outputs are not written, so callers preset them.
  long marker = -1;
  long seen = -1;
  for (long i = 0; i < num_points; ++i) {
    if (trace[i].y < 0) {
      ++seen;
      if (seen == ordinal) {
        marker = i;
        break;
      }
    }
  }
  if (marker < 0) return false;
  long end = marker + 1;
  while (end < num_points && trace[end].y >= 0)
    ++end;
  *start = trace + marker + 1;
  *count = end - marker - 1;
  return *count > 0;
}

// The segmenter's settings for every call of a grouping.
void SetSegmenterControl(ws_control_type* ctl, const GCGroupParmStruct* parms) {
  // The session pointer is left alone, so a grouping spread over several calls goes on in the same
  // segmenter session.
  ctl->num_points = 0;
  ctl->flags = 0;
  ctl->hold_back = kGroupHoldBack;
  ctl->break_threshold = parms->break_threshold;
  ctl->level = parms->letter_spacing + 1;
  ctl->line_dist = 0;
  ctl->start_height = kGroupStartHeight;
}

// Ends the session with a call that carries only the release flag and no points. It has to run
// while the control block is still locked, because the session pointer lives there.
void ReleaseSegmenterSession(ws_control_type* ctl, ws_results_type* results) {
  if (ctl->session == nullptr) return;
  ctl->flags = kWSRelease;
  ctl->num_points = 0;
  PS_point_type none{0, 0};
  WordStrokes(&none, ctl, results);
}

}  // namespace

// ----- The stroke bitmap -----

bool GCStrokeIsPresent(const uint8_t* bits, long n) {
  // The highest bit of a byte is its lowest stroke: stroke 10 is bit 0x20 of byte 1. A null bitmap
  // or a number out of range reads as absent.
  if (bits == nullptr || n < 0 || n > kMaxStrokeNumber) return false;
  return (bits[n / 8] & (0x80 >> (n % 8))) != 0;
}

void GCSetStrokePresent(uint8_t* bits, long n, bool present) {
  if (bits == nullptr || n < 0 || n > kMaxStrokeNumber) return;
  auto mask = static_cast<uint8_t>(0x80 >> (n % 8));
  if (present) {
    bits[n / 8] |= mask;
  } else {
    bits[n / 8] &= static_cast<uint8_t>(~mask);
  }
}

// Counts the present strokes below n, which is the place of stroke n in a trace that holds only
// present strokes. With 0, 1 and 3 present, stroke 3 gives 2. Whether n itself is present is not
// tested.
short GCGetRealStrokeIndex(const uint8_t* bits, short n) {
  if (bits == nullptr || n > kMaxStrokeNumber) return -1;
  short ordinal = 0;
  for (long i = 0; i < n; ++i) {
    if (GCStrokeIsPresent(bits, i)) ++ordinal;
  }
  return ordinal;
}

short GCGetNumOfStrokesInList(const uint8_t* bits) {
  // A null bitmap answers -1, to keep it apart from an empty one, which answers 0.
  if (bits == nullptr) return -1;
  short n = 0;
  for (long i = 0; i <= kMaxStrokeNumber; ++i) {
    if (GCStrokeIsPresent(bits, i)) ++n;
  }
  return n;
}

// ----- The descriptor list -----

Handle GCNewRecSegment() {
  Handle handle = HWRMemoryAllocHandle(kGCDescriptors * sizeof(GCWordDescrType));
  if (handle == nullptr) return nullptr;
  void* data = HWRMemoryLockHandle(handle);
  if (data == nullptr) {
    HWRMemoryFreeHandle(handle);
    return nullptr;
  }
  // Zeroed links mark all the slots as free, so this must happen before a descriptor is created.
  // The handle is returned unlocked.
  std::memset(data, 0, kGCDescriptors * sizeof(GCWordDescrType));
  HWRMemoryUnlockHandle(handle);
  return handle;
}

void GCDisposeRecSegment(Handle segment) {
  if (segment == nullptr) return;
  auto* descriptors = static_cast<GCWordDescrType*>(HWRMemoryLockHandle(segment));
  if (descriptors != nullptr) {
    // Goes by slot number and not by links. Each descriptor owns these two handles, and they must
    // go before the array that holds the only references to them here.
    for (long i = 0; i < kGCDescriptors; ++i) {
      HWRMemoryFreeHandle(descriptors[i].rec_results);
      HWRMemoryFreeHandle(descriptors[i].learn_data);
    }
  }
  HWRMemoryUnlockHandle(segment);
  HWRMemoryFreeHandle(segment);
}

// No head is stored: the first descriptor is the used slot without a predecessor, and its slot
// number says nothing about its place in the list. The free test comes first so that empty slots
// are passed over.
GCWordDescrType* GCGetFirstWordDescriptor(GCWordDescrType* segment) {
  if (segment == nullptr) return nullptr;
  for (long i = 0; i < kGCDescriptors; ++i) {
    if (!IsFree(segment[i]) && segment[i].prev == kGCNoDescriptor) return segment + i;
  }
  return nullptr;
}

GCWordDescrType* GCGetLastWordDescriptor(GCWordDescrType* segment) {
  if (segment == nullptr) return nullptr;
  for (long i = 0; i < kGCDescriptors; ++i) {
    if (!IsFree(segment[i]) && segment[i].next == kGCNoDescriptor) return segment + i;
  }
  return nullptr;
}

GCWordDescrType* GCGetNextWordDescriptor(GCWordDescrType* segment, GCWordDescrType* d) {
  if (segment == nullptr || d == nullptr) return nullptr;
  return Slot(segment, d->next);
}

GCWordDescrType* GCGetPrevWordDescriptor(GCWordDescrType* segment, GCWordDescrType* d) {
  if (segment == nullptr || d == nullptr) return nullptr;
  return Slot(segment, d->prev);
}

// Also serves as the membership test: a pointer outside the array answers kGCNoDescriptor, which
// GCWordDescriptorDispose refuses.
uint16_t GCGetWordDescriptorIndex(GCWordDescrType* segment, GCWordDescrType* d) {
  if (segment == nullptr || d == nullptr || d < segment || d >= segment + kGCDescriptors)
    return kGCNoDescriptor;
  return static_cast<uint16_t>(d - segment);
}

// Takes the lowest free slot but links it at the end of the list, so list order is order of
// creation until the list is sorted. Null means that all slots are taken.
GCWordDescrType* GCNewWordDescriptor(GCWordDescrType* segment) {
  if (segment == nullptr) return nullptr;
  GCWordDescrType* last = GCGetLastWordDescriptor(segment);
  for (uint16_t i = 0; i < kGCDescriptors; ++i) {
    GCWordDescrType& d = segment[i];
    if (!IsFree(d)) continue;
    std::memset(&d, 0, sizeof(d));
    d.prev = last != nullptr ? GCGetWordDescriptorIndex(segment, last) : kGCNoDescriptor;
    d.next = kGCNoDescriptor;
    if (last != nullptr) last->next = i;
    return &d;
  }
  return nullptr;
}

// The descriptor must be in the list, since the zero links of a free slot would name slot 0 as its
// neighbour. The others keep their slots, so pointers to them stay valid, while the links of d
// itself are gone afterwards.
long GCWordDescriptorDispose(GCWordDescrType* segment, GCWordDescrType* d) {
  if (segment == nullptr || GCGetWordDescriptorIndex(segment, d) == kGCNoDescriptor) return kGCBadArgument;
  if (GCWordDescrType* prev = Slot(segment, d->prev)) prev->next = d->next;
  if (GCWordDescrType* next = Slot(segment, d->next)) next->prev = d->prev;
  HWRMemoryFreeHandle(d->rec_results);
  HWRMemoryFreeHandle(d->learn_data);
  std::memset(d, 0, sizeof(*d));
  return 0;
}

// With exact set the whole flag word must be equal; otherwise one common bit is enough, and flags
// of 0 then match nothing. A null segment gives null, as there is no first descriptor.
GCWordDescrType* GCGetWordDescWithFlags(GCWordDescrType* segment, unsigned long flags, long exact) {
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
       d = GCGetNextWordDescriptor(segment, d)) {
    if (exact != 0 ? d->flags == flags : (d->flags & flags) != 0) return d;
  }
  return nullptr;
}

long GCCountWordDescWithFlags(GCWordDescrType* segment, unsigned long flags, long exact) {
  long n = 0;
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
       d = GCGetNextWordDescriptor(segment, d)) {
    if (exact != 0 ? d->flags == flags : (d->flags & flags) != 0) ++n;
  }
  return n;
}

// Counts in list order, so sort first if the earliest words are meant. An n beyond the list
// changes all of it, and an n of 0 or less changes nothing.
long GCChangeFlagForFirstNWordDescr(GCWordDescrType* segment, unsigned long flags, short n, long set) {
  if (segment == nullptr) return kGCBadArgument;
  long done = 0;
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr && done < n;
       d = GCGetNextWordDescriptor(segment, d), ++done) {
    if (set != 0) {
      d->flags |= flags;
    } else {
      d->flags &= ~flags;
    }
  }
  return 0;
}

// Sorts a table of slot numbers and then rewrites the links; the descriptors do not move, so
// pointers to them stay valid. With firsts 9 and 4 in slots 0 and 1 the order becomes 1, 0, and
// slot 1 then has no predecessor and slot 0 as its successor.
long GCSortWordDescByStrokesOrder(GCWordDescrType* segment) {
  if (segment == nullptr) return kGCBadArgument;
  uint16_t order[kGCDescriptors];
  long n = 0;
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr && n < kGCDescriptors;
       d = GCGetNextWordDescriptor(segment, d)) {
    order[n++] = GCGetWordDescriptorIndex(segment, d);
  }
  // Neighbours are exchanged until none is out of order, so equal firsts keep their order.
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (long i = 0; i + 1 < n; ++i) {
      if (segment[order[i]].first > segment[order[i + 1]].first) {
        std::swap(order[i], order[i + 1]);
        exchanged = true;
      }
    }
  }
  for (long i = 0; i < n; ++i) {
    segment[order[i]].prev = i == 0 ? kGCNoDescriptor : order[i - 1];
    segment[order[i]].next = i + 1 == n ? kGCNoDescriptor : order[i + 1];
  }
  return 0;
}

long GCIsWordDescContainsStroke(const GCWordDescrType* d, uint8_t stroke) {
  if (d == nullptr) return 0;
  if (stroke >= d->first && stroke <= d->last) return 1;
  for (long k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k) {
    if (d->extra[k] == stroke) return 1;
  }
  return 0;
}

// The run counts both ends: strokes 3 to 5 with extras 8 and 9 make five.
long GCWordDescStrokeCount(const GCWordDescrType* d) {
  if (d == nullptr) return 0;
  return (static_cast<long>(d->last) - d->first + 1) + ExtraCount(d);
}

// ----- The group-results handle -----

long GCResizeAndLockGResHandle(Handle* handle, ws_control_type** ctl, ws_results_type** results,
                               unsigned long strokes) {
  // On success the handle is left locked and GCUnlockGResHandle must follow. Zero strokes means to
  // lock what exists without growing it, which needs a handle; on failure the old handle is
  // unlocked and keeps its contents.
  if (handle == nullptr) return kGCBadWord;
  long n = static_cast<long>(strokes);
  if (n <= 0 && *handle == nullptr) return kGCBadWord;
  GCGroupResults* group = nullptr;
  if (*handle != nullptr) {
    group = LockedGroupResults(*handle);
    if (group == nullptr) return kGCNoMemory;
  }
  if (n > 0 && (group == nullptr || group->capacity < n)) {
    // Rounds up to the next ten above the request, so 25 gives 30 and 30 gives 40. This saves a
    // new block for each added stroke.
    long capacity = 10 + (n / 10) * 10;
    unsigned long size = sizeof(GCGroupResults) + capacity * sizeof(ws_word_entry_type);
    Handle made = HWRMemoryAllocHandle(size);
    auto* fresh = made != nullptr ? LockedGroupResults(made) : nullptr;
    if (fresh == nullptr) {
      HWRMemoryFreeHandle(made);
      if (*handle != nullptr) HWRMemoryUnlockHandle(*handle);
      return kGCNoMemory;
    }
    std::memset(static_cast<void*>(fresh), 0, size);
    // The control block moves along, so the segmenter session survives the growth. Records past
    // the old capacity stay zero, and word number 0 reads as unused.
    if (group != nullptr) {
      fresh->ctl = group->ctl;
      fresh->results = group->results;
      std::memcpy(GroupRecords(fresh), GroupRecords(group), group->capacity * sizeof(ws_word_entry_type));
      HWRMemoryUnlockHandle(*handle);
      HWRMemoryFreeHandle(*handle);
    }
    fresh->capacity = capacity;
    *handle = made;
    group = fresh;
  }
  // The pointer leads into the block itself, so it is set again at each lock: the stored value may
  // belong to an earlier address, and after growth it would point into the freed block.
  group->results.words = GroupRecords(group);
  if (ctl != nullptr) *ctl = &group->ctl;
  if (results != nullptr) *results = &group->results;
  return 0;
}

void GCUnlockGResHandle(Handle handle) {
  if (handle != nullptr) HWRMemoryUnlockHandle(handle);
}

long GCDisposeGResHandle(Handle* handle) {
  if (handle == nullptr) return kGCBadWord;
  if (*handle == nullptr) return 0;
  GCGroupResults* group = LockedGroupResults(*handle);
  if (group == nullptr) return kGCNoMemory;
  // The release call is handed the result block too, so its record pointer is made current before
  // the session is ended and the memory freed.
  group->results.words = GroupRecords(group);
  ReleaseSegmenterSession(&group->ctl, &group->results);
  HWRMemoryUnlockHandle(*handle);
  HWRMemoryFreeHandle(*handle);
  *handle = nullptr;
  return 0;
}

// ----- Writing words into descriptors -----

GCWordDescrType* GCMergeWordDesc(GCWordDescrType* segment, GCWordDescrType* a, GCWordDescrType* b) {
  if (segment == nullptr || a == nullptr || b == nullptr || a == b) return nullptr;
  // The descriptor with the lower first stroke takes in the other and is returned. The other is
  // neither changed nor freed, so the caller has to dispose of it. Null means that the two do not
  // fit together, and then both are as before.
  GCWordDescrType* lo = a->first <= b->first ? a : b;
  GCWordDescrType* hi = lo == a ? b : a;
  // Taken before the runs are joined, because both the continuation count and the shift of the
  // split positions need the length of the earlier word alone.
  long lo_count = GCWordDescStrokeCount(lo);
  long lo_extras = ExtraCount(lo), hi_extras = ExtraCount(hi);
  // Runs 3 to 5 and 6 to 8 become 3 to 8, as long as at most one side has extras. Otherwise the
  // later strokes go behind the earlier extras: 3 to 5 and 8 to 9 stay 3 to 5 with extras 8 and 9,
  // if there is room.
  if (hi->first == lo->last + 1 && (lo_extras == 0 || hi_extras == 0)) {
    lo->last = hi->last;
    if (lo_extras == 0) std::memcpy(lo->extra, hi->extra, kGCExtraStrokes);
  } else {
    long run = static_cast<long>(hi->last) - hi->first + 1;
    if (lo_extras + run + hi_extras > kGCExtraStrokes) return nullptr;
    long at = lo_extras;
    for (long s = hi->first; s <= hi->last; ++s)
      lo->extra[at++] = static_cast<uint8_t>(s);
    for (long k = 0; k < hi_extras; ++k)
      lo->extra[at++] = hi->extra[k];
  }
  // Until now these fields held positions; after the merge they hold the distance between the two
  // halves. An earlier half ending at x 200 and a later one starting at 20 give 180.
  lo->cont_dx = static_cast<int16_t>(lo->cont_dx - hi->cont_dx);
  lo->cont_dy = static_cast<int16_t>(lo->cont_dy - hi->cont_dy);
  lo->cont_strokes = static_cast<uint8_t>(lo_count);
  // Split positions count strokes within a word, so those of the later half are shifted: position
  // 2 behind a word of four strokes becomes 6. Candidates beyond the capacity are dropped.
  long at = SplitCount(&lo->split);
  for (long k = 0; k < kGCSplitCandidates && hi->split.split_pos[k] != 0 && at < kGCSplitCandidates;
       ++k, ++at) {
    lo->split.split_pos[at] = static_cast<uint8_t>(hi->split.split_pos[k] + lo_count);
    lo->split.split_sure[at] = hi->split.split_sure[k];
  }
  return lo;
}

// Brings one word into the descriptor list in three steps: keep a descriptor with the same
// strokes, dispose of those that overlap it, then add a new one and join it to a word waiting for
// its continuation. Writing the same word twice is harmless, which is what lets GCGroupStrokes
// repeat a write after kGCAgain.
long GCWordDescWriteGroupResults(GCWordDescrType* segment, uint8_t first, uint8_t last, const uint8_t* extra,
                                 long x, long middle_y, long line_height, long base_y, long new_line,
                                 unsigned long flags, const ws_word_info_type* split) {
  if (segment == nullptr) return kGCBadArgument;
  uint8_t extras[kGCExtraStrokes];
  std::memset(extras, 0, sizeof(extras));
  long extra_count = 0;
  if (extra != nullptr) {
    while (extra_count < kGCExtraStrokes && extra[extra_count] != 0) {
      extras[extra_count] = extra[extra_count];
      ++extra_count;
    }
  }
  ws_word_info_type no_split{};
  if (split == nullptr) split = &no_split;
  long count = (static_cast<long>(last) - first + 1) + extra_count;
  auto new_word_has = [&](long stroke) {
    if (stroke >= first && stroke <= last) return true;
    for (long k = 0; k < extra_count; ++k) {
      if (extras[k] == stroke) return true;
    }
    return false;
  };

  // The same word keeps its descriptor; descriptors that share strokes with it otherwise go.
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;) {
    long shared = 0;
    for (long s = d->first; s <= d->last; ++s)
      shared += new_word_has(s) ? 1 : 0;
    for (long k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k)
      shared += new_word_has(d->extra[k]) ? 1 : 0;
    // For a plain descriptor cont_strokes is 0 and this asks for equal stroke sets. A merged one
    // is recognized by its later half alone: strokes 1 to 7 with 4 of them from the earlier half
    // match a new word 5 to 7, as 3 are shared, 7 - 4 is 3 and the new word has 3.
    if (shared == GCWordDescStrokeCount(d) - d->cont_strokes && shared == count) {
      if ((d->flags & kGCKeepsSplit) == 0) d->split = *split;
      // Only the group bits are replaced, so flags set by others on a kept descriptor survive.
      d->flags = (d->flags & ~kGCGroupBits) | flags;
      return 0;
    }
    if (shared > 0) {
      GCWordDescriptorDispose(segment, d);
      // The disposed slot has lost its links, so the walk starts over. It ends because each
      // restart has removed one descriptor.
      d = GCGetFirstWordDescriptor(segment);
      continue;
    }
    d = GCGetNextWordDescriptor(segment, d);
  }

  // Looked up only after the disposals, since the waiting descriptor may have been among those
  // removed.
  GCWordDescrType* waiting = GCGetWordDescWithFlags(segment, kGCWaitsForContinuation, 0);
  GCWordDescrType* d = GCNewWordDescriptor(segment);
  // No free slot is left. The overlapping descriptors are gone already, and the caller is expected
  // to write the word again once a descriptor has been released.
  if (d == nullptr) return kGCAgain;
  d->first = first;
  d->last = last;
  CopyExtras(d->extra, extras);
  d->split = *split;
  if (waiting != nullptr) {
    d->cont_dx = static_cast<int16_t>(x);
    d->cont_dy = static_cast<int16_t>(middle_y);
    GCWordDescrType* merged = GCMergeWordDesc(segment, waiting, d);
    if (merged != nullptr) {
      // Either of the two may have survived the merge, depending on which has the lower first
      // stroke, so the other one is disposed of.
      GCWordDescriptorDispose(segment, merged == waiting ? d : waiting);
      d = merged;
    } else {
      // The halves could not be joined: the waiting word is closed as final without a
      // continuation, and the new word stands alone. The positions are cleared because they are
      // meaningful only for a pair.
      waiting->cont_dx = waiting->cont_dy = 0;
      waiting->cont_strokes = 0;
      waiting->flags = (waiting->flags & ~(kGCOpen | kGCFinal | kGCWaitsForContinuation)) | kGCFinal;
      d->cont_dx = d->cont_dy = 0;
      d->cont_strokes = 0;
    }
  } else if ((flags & kGCWaitsForContinuation) != 0) {
    // Keeps the position until the continuation arrives and the merge turns it into a distance.
    d->cont_dx = static_cast<int16_t>(x);
    d->cont_dy = static_cast<int16_t>(middle_y);
  }
  // After a merge these are the values of the half written last; the line values of the waiting
  // half are overwritten.
  d->line_height = static_cast<int16_t>(line_height);
  d->base_y = static_cast<int16_t>(base_y);
  d->new_line = static_cast<int16_t>(new_line);
  d->flags = (d->flags & ~kGCGroupBits) | flags;
  return 0;
}

// Adds the least certain gaps of a word to its split candidates, one in each pass, smallest
// magnitude first. With sure values 30, -10 and 120 for four strokes, position 2 comes first, then
// position 1, and 120 is left out. The answer is 1 only when the candidates were already full on
// entry.
long SetStrokeSureValuesWS(long mode, long word, ws_results_type* results, ws_word_info_type* split) {
  (void)mode;  // every caller asks for positions counted in strokes
  if (results == nullptr || split == nullptr || results->words == nullptr || word < 0) return 0;
  long at = SplitCount(split);
  if (at >= kGCSplitCandidates) return 1;
  const ws_word_entry_type& record = results->words[word];
  long count = record.count;
  if (count < 2) return 0;
  long added = 0;
  while (at < kGCSplitCandidates && added < count) {
    long best = -1, best_sure = 0;
    for (long position = 1; position < count; ++position) {
      // Position p is the gap after the p-th stroke of the word, and its value is stored with that
      // stroke: for a word that starts at entry 4, position 2 reads entry 5.
      long entry = record.first + position - 1;
      if (entry >= kWSMaxStrokes) break;
      bool taken = false;
      for (long k = 0; k < at; ++k)
        taken = taken || split->split_pos[k] == position;
      if (taken) continue;
      long sure = results->sure[entry];
      long magnitude = sure < 0 ? -sure : sure;
      // The strict comparison gives a tie to the earlier position. The bound of 100 also makes the
      // value fit the signed byte it is stored in.
      if (magnitude < kSplitBound && (best < 0 || magnitude < (best_sure < 0 ? -best_sure : best_sure))) {
        best = position;
        best_sure = sure;
      }
    }
    if (best < 0) break;
    split->split_pos[at] = static_cast<uint8_t>(best);
    split->split_sure[at] = static_cast<int8_t>(best_sure);
    ++at;
    ++added;
  }
  return 0;
}

namespace {

// The line values of word record w (w >= 1 with the many-peaks flag): its line height, base line and
// whether it lies on another line than the word before it (two before across a hyphen).
bool RecordLineValues(const ws_results_type* results, long w, long* line_height, long* base_y,
                      long* new_line) {
  const ws_word_entry_type* words = results->words;
  // On false the outputs are not touched, so callers preset them. The first record fails too,
  // having no word before it to compare lines with.
  if (w < 1 || (words[w].flags & kWSWordManyPeaks) == 0) return false;
  *line_height = words[w].line_height;
  *base_y = words[w].middle_y + words[w].line_height / 2;
  long before = w - 1;
  if ((words[before].flags & kWSWordHyphen) != 0 && w >= 2) before = w - 2;
  *new_line = words[w].line != words[before].line ? 1 : 0;
  return true;
}

}  // namespace

// Turns word records into descriptors. Records that were frozen by GCGroupResultsCopyFlags are
// passed over, and a record is cut into pieces when strokes are missing or do not fit one
// descriptor. An error stops the walk at once, with the words written so far kept.
long GCWriteNewGroupResults(GCWordDescrType* segment, ws_results_type* results, GCGroupParmStruct* parms,
                            unsigned long final) {
  if (segment == nullptr || results == nullptr || parms == nullptr || results->words == nullptr)
    return kGCBadArgument;
  long end = std::min<long>(parms->strokes_done, results->num_words);
  const ws_word_entry_type* words = results->words;
  // The last record in use, for the hyphen of a final call's last word.
  long last_used = -1;
  for (long w = 0; w < end; ++w) {
    // Unused records may lie in front of the words, but the first unused one behind them ends the
    // list; the main loop below follows the same rule.
    if (words[w].word_no == 0) {
      if (last_used >= 0) break;
      continue;
    }
    last_used = w;
  }
  bool seen = false;
  for (long w = 0; w < end; ++w) {
    const ws_word_entry_type& record = words[w];
    if (record.word_no == 0) {
      if (seen) break;
      continue;
    }
    seen = true;
    if ((record.flags & kWSWordFrozen) != 0) continue;
    long line_height = 0, base_y = 0, new_line = 0;
    RecordLineValues(results, w, &line_height, &base_y, &new_line);
    ws_word_info_type split{};
    SetStrokeSureValuesWS(0, w, results, &split);

    // Keeps the reads below inside the stroke table, even if a record's first and count reach past
    // it.
    long count = std::min<long>(record.count, kWSMaxStrokes - record.first);
    const uint8_t* strokes = results->strokes + record.first;
    bool missing = false;
    for (long i = 0; i < count; ++i)
      missing = missing || !GCStrokeIsPresent(parms->stroke_bits, strokes[i]);
    unsigned long base_flags = ((record.flags & kWSWordFinal) != 0 || final != 0) ? kGCFinal : kGCOpen;
    long pos = 0;
    while (pos < count) {
      if (!GCStrokeIsPresent(parms->stroke_bits, strokes[pos])) {
        ++pos;
        continue;
      }
      bool first_piece = pos == 0;
      uint8_t first = strokes[pos], last = first;
      ++pos;
      // Strokes 4, 5, 6, 9, 10 give the run 4 to 6, and 9 and 10 become extras. An absent stroke
      // ends the run as well.
      while (pos < count && GCStrokeIsPresent(parms->stroke_bits, strokes[pos]) && strokes[pos] == last + 1)
        last = strokes[pos++];
      // One byte more than the extras need, so that a full list still ends with a zero.
      uint8_t extra[kGCExtraStrokes + 1];
      std::memset(extra, 0, sizeof(extra));
      bool ended = false;
      for (long k = 0; k < kGCExtraStrokes && pos < count; ++k, ++pos) {
        if (!GCStrokeIsPresent(parms->stroke_bits, strokes[pos])) ended = true;
        if (!ended) extra[k] = strokes[pos];
      }
      unsigned long flags = base_flags;
      long x = record.start_x;
      // After a final call no continuation can come, so its last word does not wait even if it
      // ends in a hyphen.
      bool last_of_final = final != 0 && w == last_used;
      // At most one descriptor waits at a time. If one is waiting already, this word is its
      // continuation and must not be marked as waiting too.
      if ((record.flags & kWSWordHyphen) != 0 && !last_of_final &&
          GCGetWordDescWithFlags(segment, kGCWaitsForContinuation, 0) == nullptr) {
        flags = kGCOpen | kGCWaitsForContinuation;
        // The end of this half is kept and not its start, so that the merge measures from here to
        // the start of the next half.
        x = record.end_x;
      }
      // A piece keeps only its open or final state. The waiting flag is dropped, since a part of a
      // word must not be joined to the next word.
      if (!first_piece || missing) flags = (flags & (kGCOpen | kGCFinal)) | kGCPiece;
      long result = GCWordDescWriteGroupResults(segment, first, last, extra, x, record.middle_y, line_height,
                                                base_y, new_line, flags, &split);
      if (result != 0) return result;
    }
  }
  return 0;
}

// Carries state back from the descriptors to the segmenter's records: a record that shares even
// one stroke with a final, waiting or piece descriptor is frozen, and GCWriteNewGroupResults then
// skips it. It has to run after the group flags are set, or newly final words would be missed.
long GCGroupResultsCopyFlags(ws_results_type* results, GCWordDescrType* segment, short strokes_done) {
  if (results == nullptr || segment == nullptr || results->words == nullptr) return kGCBadArgument;
  long end = std::min<long>(strokes_done, results->num_words);
  bool seen = false;
  for (long w = 0; w < end; ++w) {
    ws_word_entry_type& record = results->words[w];
    if (record.word_no == 0) {
      if (seen) break;
      continue;
    }
    seen = true;
    if ((record.flags & kWSWordFrozen) != 0) continue;
    bool frozen = false;
    for (long i = 0; i < record.count && record.first + i < kWSMaxStrokes && !frozen; ++i) {
      uint8_t stroke = results->strokes[record.first + i];
      for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
           d = GCGetNextWordDescriptor(segment, d)) {
        if ((d->flags & (kGCFinal | kGCWaitsForContinuation | kGCPiece)) != 0 &&
            GCIsWordDescContainsStroke(d, stroke)) {
          frozen = true;
          break;
        }
      }
    }
    if (frozen) record.flags |= kWSWordFrozen;
  }
  return 0;
}

// Leaves the last keep_open open words open and makes the earlier ones final. Earlier means list
// order, so the list must be sorted first.
long GCRecSegmentSetGroupFlags(GCWordDescrType* segment, short keep_open, unsigned long final) {
  if (segment == nullptr) return kGCBadArgument;
  if (final != 0) {
    for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr;
         d = GCGetNextWordDescriptor(segment, d)) {
      d->flags = (d->flags & ~(kGCOpen | kGCWaitsForContinuation)) | kGCFinal;
    }
    return 0;
  }
  long open = GCCountWordDescWithFlags(segment, kGCOpen, 0);
  // With five open words and a keep_open of 2 the first three become final. The cap of 7 makes at
  // least one word final when all eight descriptors are open.
  long m = open - std::min<long>(keep_open, 7);
  for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); d != nullptr && m > 0;
       d = GCGetNextWordDescriptor(segment, d)) {
    if ((d->flags & kGCOpen) == 0) continue;
    d->flags = (d->flags & ~kGCOpen) | kGCFinal;
    --m;
  }
  return 0;
}

// Answers 0 when the new-line value comes from a comparison with an earlier word, and 1 when it is
// only the default of 1. Height and base line are filled in for any valid word, even when the
// answer is 1. Each output pointer may be null.
long GetWSBorder(long word, ws_results_type* results, long* line_height, long* base_y, long* new_line) {
  if (new_line != nullptr) *new_line = 1;
  if (results == nullptr || results->words == nullptr || word < 0 || word >= results->num_words) return 1;
  long lh = results->words[word].line_height;
  long by = results->words[word].middle_y + lh / 2;
  if (line_height != nullptr) *line_height = lh;
  if (base_y != nullptr) *base_y = by;
  long h = 0, b = 0, n = 1;
  if (RecordLineValues(results, word, &h, &b, &n)) {
    if (new_line != nullptr) *new_line = n;
    return 0;
  }
  return 1;
}

// Takes back the last words of a full session so that their strokes can be grouped again in the
// next one. The restart stroke is the lowest one taken back, or max_stroke + 1 when the words are
// left as they are.
long GCTryToRemoveLastWords(ws_results_type* results, uint8_t* stroke_bits, GCWordDescrType* segment,
                            short max_stroke, short* restart) {
  // Without a segment (the incremental grouping keeps none) only the records are taken back.
  if (results == nullptr || stroke_bits == nullptr || restart == nullptr || results->words == nullptr) {
    return kGCBadArgument;
  }
  ws_word_entry_type* words = results->words;
  long max = max_stroke;
  long used = 0, in_last_line = 0, end = 0, last_line = -1;
  bool seen = false;
  for (long w = 0; w <= max; ++w) {
    if (words[w].word_no == 0) {
      if (seen) break;
      continue;
    }
    seen = true;
    ++used;
    if (words[w].line != last_line) {
      last_line = words[w].line;
      in_last_line = 0;
    }
    ++in_last_line;
    end = w + 1;
  }
  long r;
  // If all the words lie on one line and no stroke is absent, one word is taken back, but not the
  // only one. Otherwise up to two words of the last line are.
  if (in_last_line == used && GCGetNumOfStrokesInList(stroke_bits) >= max + 1) {
    r = used == 1 ? 0 : 1;
  } else {
    r = std::min(in_last_line, 2L);
  }
  long s = max;
  long first_word = end - r;
  for (long w = first_word; w < end && w >= 0; ++w) {
    for (long i = 0; i < words[w].count && words[w].first + i < kWSMaxStrokes; ++i) {
      uint8_t stroke = results->strokes[words[w].first + i];
      if (!GCStrokeIsPresent(stroke_bits, stroke)) {
        --r;
        s = max;
        break;
      }
      s = std::min<long>(s, stroke);
    }
  }
  auto in_last_words = [&](long stroke) {
    for (long w = end - r; w < end; ++w) {
      for (long i = 0; i < words[w].count && words[w].first + i < kWSMaxStrokes; ++i) {
        if (results->strokes[words[w].first + i] == stroke) return true;
      }
    }
    return false;
  };
  // The words taken back must own every stroke from s to the end. If the last word has strokes 7,
  // 8 and 10 and max is 10, stroke 9 belongs to another word, so nothing is removed and the
  // restart is 11.
  bool covered = r >= 1;
  for (long stroke = s; covered && stroke <= max; ++stroke)
    covered = in_last_words(stroke);
  if (!covered) {
    *restart = static_cast<short>(max + 1);
    return 0;
  }
  for (long w = end - r; w < end; ++w) {
    for (long i = 0; i < words[w].count && words[w].first + i < kWSMaxStrokes; ++i) {
      uint8_t stroke = results->strokes[words[w].first + i];
      for (GCWordDescrType* d = GCGetFirstWordDescriptor(segment); segment != nullptr && d != nullptr;) {
        // The successor is read first, because disposing clears the links of d.
        GCWordDescrType* next = GCGetNextWordDescriptor(segment, d);
        if (GCIsWordDescContainsStroke(d, stroke) != 0) GCWordDescriptorDispose(segment, d);
        d = next;
      }
    }
  }
  // A zeroed record has word number 0, which the walks over the records take as the end of the
  // words.
  for (long w = end - r; w < end; ++w)
    std::memset(&words[w], 0, sizeof(words[w]));
  *restart = static_cast<short>(s);
  return 0;
}

// ----- Grouping -----

long GCGroupStrokes(GCWordDescrType* segment, PS_point_type* trace, short num_points, unsigned long finish,
                    unsigned long pre_group, GCGroupParmStruct* parms) {
  // Even without a usable trace the existing descriptors are sorted and their flags brought up to
  // date, so a finishing call still makes the open words final.
  if (trace == nullptr || num_points < 3 || parms == nullptr) {
    if (parms != nullptr) {
      parms->pending = 0;
      if (segment != nullptr) {
        GCSortWordDescByStrokesOrder(segment);
        GCRecSegmentSetGroupFlags(segment, parms->keep_open, finish);
      }
    }
    return kGCBadArgument;
  }
  if (segment == nullptr) parms->pending = 0;
  long result = 0;
  bool limit = false;
  bool used_handle = false;
  ws_control_type* ctl = nullptr;
  ws_results_type* results = nullptr;

  // No strokes are fed on this path, and strokes_done stays put; strokes that have arrived
  // meanwhile wait for the next call. The size of 0 locks the kept results without growing them.
  if (segment != nullptr && parms->pending != 0 && parms->group_results != nullptr) {
    // The segment was full: write the kept results again.
    result = GCResizeAndLockGResHandle(&parms->group_results, &ctl, &results, 0);
    if (result != 0) return result;
    used_handle = true;
  } else {
    long done = std::max<long>(parms->strokes_done, 0);
    long k = done;
    // Takes the unbroken run of present strokes after those already done. With 4 done and 4, 5 and
    // 7 present, k becomes 6, and stroke 7 waits until 6 is there.
    while (k <= kMaxStrokeNumber && GCStrokeIsPresent(parms->stroke_bits, k))
      ++k;
    bool fed = false;
    // Nothing new has arrived. Without finish there is nothing to segment; with it the segmenter
    // gets one call without points, flagged as the last, so that it can close its open words.
    if (k == done) {
      if (finish == 0) {
        parms->pending = 0;
        result = kGCBadArgument;
      } else {
        result = GCResizeAndLockGResHandle(&parms->group_results, &ctl, &results,
                                           static_cast<unsigned long>(k + 1));
        if (result != 0) return result;
        used_handle = true;
        SetSegmenterControl(ctl, parms);
        ctl->flags = kWSLastCall | kWSNotCounted;
        PS_point_type origin{0, 0};
        if (WordStrokes(&origin, ctl, results) != 0) {
          parms->pending = 0;
          result = kGCNoMemory;
        }
        fed = true;
      }
    } else {
      // Reaching the last stroke number of a session closes the grouping just as finish does: the
      // words become final and the results are released.
      limit = k > kGCLastStroke;
      result =
          GCResizeAndLockGResHandle(&parms->group_results, &ctl, &results, static_cast<unsigned long>(k + 1));
      if (result != 0) return result;
      used_handle = true;
      SetSegmenterControl(ctl, parms);
      for (long stroke = done; stroke < k; ++stroke) {
        // The trace holds the present strokes without gaps, so a stroke number must be turned into
        // its place among them before its points can be found.
        long ordinal = GCGetRealStrokeIndex(parms->stroke_bits, static_cast<short>(stroke));
        PS_point_type* points = nullptr;
        long count = 0;
        FindTraceStroke(trace, num_points, ordinal, &points, &count);
        ctl->num_points = count;
        ctl->flags = 0;
        // Only the last stroke of this batch may carry the closing flags; on an earlier one they
        // would end the segmentation before the rest is fed.
        if (stroke == k - 1) {
          if (finish != 0 || limit) ctl->flags |= kWSLastCall;
          if (pre_group != 0) ctl->flags |= kWSNotCounted;
        }
        ++parms->strokes_done;
        PS_point_type none{0, 0};
        if (count <= 0 || WordStrokes(points != nullptr ? points : &none, ctl, results) != 0) {
          parms->pending = 0;
          result = kGCNoMemory;
          break;
        }
      }
      fed = true;
      // Must come before the descriptors are written, so that words taken back for the next
      // session are not written from this one.
      if (result == 0 && finish == 0 && parms->strokes_done >= kGCSessionStrokes) {
        short restart = kGCSessionStrokes;
        GCTryToRemoveLastWords(results, parms->stroke_bits, segment, kGCLastStroke, &restart);
        parms->restart_stroke = restart;
      }
    }
    if (fed && result == 0) {
      // Without a segment the results stay in the group-results handle for the caller, unlocked
      // and not released, even on a finishing call.
      if (segment == nullptr) {
        GCUnlockGResHandle(parms->group_results);
        return 0;
      }
    }
  }

  if (segment != nullptr && used_handle && result == 0) {
    result = GCWriteNewGroupResults(segment, results, parms, (finish != 0 || limit) ? 1 : 0);
    // Only a full segment sets pending; the next call then writes the same results again. Other
    // errors are returned and not retried.
    parms->pending = result == kGCAgain ? 1 : 0;
  }
  if (segment != nullptr) {
    // The order matters: the flags go by list position and need the sorted list, and the copy back
    // to the records needs the new flags.
    GCSortWordDescByStrokesOrder(segment);
    GCRecSegmentSetGroupFlags(segment, parms->keep_open, (finish != 0 || limit) ? 1 : 0);
    if (used_handle) GCGroupResultsCopyFlags(results, segment, parms->strokes_done);
  }
  if (used_handle) GCUnlockGResHandle(parms->group_results);
  // While a write is pending the results must be kept, as the next call writes from them. The
  // disposal locks the handle itself, so it comes after the unlock.
  if ((finish != 0 || limit) && segment != nullptr && parms->pending == 0) {
    GCDisposeGResHandle(&parms->group_results);
  }
  return result;
}
