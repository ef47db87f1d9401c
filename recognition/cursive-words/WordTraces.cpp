// Word traces and descriptor results. A trace is an array of points that begins with a pen-up marker
// (x 0, y -1) and has one after every stroke; readers take any negative y as a marker. Stroke k of a
// trace lies between marker k (the leading one is number 0) and the next.
#include "recognition/cursive-words/WordTraces.h"

#include <algorithm>
#include <cstring>

#include "base/FixedMath.h"
#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Strokes.h"

namespace {

constexpr long kMaxTracePoints = 32767;
constexpr Fixed kEightScale = 0x80000;
constexpr long kMaxAnswers = 10;
constexpr PS_point_type kMarker{0, -1};

bool IsMarker(const PS_point_type& p) {
  return p.y < 0;
}

int16_t RoundFixed(int32_t v) {
  return static_cast<int16_t>(static_cast<uint32_t>(v + 0x8000) >> 16);
}

// The trace coordinate of a sample's 16.16 value: scaled by the tablet scale, rounded.
int16_t ScaleCoordinate(Fixed value, Fixed scale, bool eight) {
  if (eight) return RoundFixed(static_cast<int32_t>(static_cast<uint32_t>(value) * 8));
  return RoundFixed(FixedMultiply(value, scale));
}

// Removes the hyphen from a trace whose first `first_part` strokes end the first line: the stroke
// among them that reaches farthest right (x above 0; the first such on a tie) goes with its leading
// marker, and the second part's points move by (dx, dy). The hyphen's ordinal, or -1 when no point of
// the first part has an x above 0.
long JoinLines(PS_point_type* trace, long* num_points, long dx, long dy, long first_part) {
  long n = *num_points;
  long best_x = 0, hyphen = -1, stroke = -1;
  long markers_seen = 0;
  for (long i = 0; i < n; ++i) {
    if (IsMarker(trace[i])) {
      ++markers_seen;
      stroke = markers_seen - 1;
      if (stroke >= first_part) break;
      continue;
    }
    if (stroke >= 0 && stroke < first_part && trace[i].x > best_x) {
      best_x = trace[i].x;
      hyphen = stroke;
    }
  }
  if (hyphen < 0) return -1;
  // The hyphen's leading marker and its points: from marker `hyphen` up to the next marker.
  long begin = -1, end = n, seen = -1;
  for (long i = 0; i < n; ++i) {
    if (!IsMarker(trace[i])) continue;
    ++seen;
    if (seen == hyphen) {
      begin = i;
    } else if (seen == hyphen + 1) {
      end = i;
      break;
    }
  }
  if (begin < 0) return -1;
  std::memmove(trace + begin, trace + end, (n - end) * sizeof(PS_point_type));
  n -= end - begin;
  // After the removal the first part has first_part - 1 strokes; the points after its closing marker
  // belong to the second part.
  seen = -1;
  for (long i = 0; i < n; ++i) {
    if (IsMarker(trace[i])) {
      ++seen;
      continue;
    }
    if (seen >= first_part - 1) {
      trace[i].x = static_cast<int16_t>(trace[i].x + dx);
      trace[i].y = static_cast<int16_t>(trace[i].y + dy);
    }
  }
  *num_points = n;
  return hyphen;
}

// After the hyphen at word position r went, the split candidates lose the entry r and the positions
// above r move down by one. Under the ROM-bug switch each later entry is copied one place down as it
// was, while its own place keeps it (lowered), as the handheld's did.
void DropSplitPosition(ws_word_info_type* split, long r) {
  long count = 0;
  while (count < kGCSplitCandidates && split->split_pos[count] != 0)
    ++count;
  long at = -1;
  for (long i = 0; i < count; ++i) {
    if (split->split_pos[i] == r) {
      at = i;
      break;
    }
  }
  auto lowered = [r](uint8_t p) { return static_cast<uint8_t>(p > r ? p - 1 : p); };
  if (at < 0) {
    for (long i = 0; i < count; ++i)
      split->split_pos[i] = lowered(split->split_pos[i]);
    return;
  }
  if (RomBugFixed()) {
    for (long i = at; i + 1 < count; ++i) {
      split->split_pos[i] = lowered(split->split_pos[i + 1]);
      split->split_sure[i] = split->split_sure[i + 1];
    }
    split->split_pos[count - 1] = 0;
    split->split_sure[count - 1] = 0;
    for (long i = 0; i < at; ++i)
      split->split_pos[i] = lowered(split->split_pos[i]);
    return;
  }
  for (long i = 0; i < at; ++i)
    split->split_pos[i] = lowered(split->split_pos[i]);
  for (long i = at + 1; i < count; ++i) {
    uint8_t original = split->split_pos[i];
    split->split_pos[i - 1] = original;
    split->split_sure[i - 1] = split->split_sure[i];
    split->split_pos[i] = lowered(original);
  }
}

// Locates a stroke of the bitmap in a trace built from the same bitmap.
bool LocateStroke(PS_point_type* trace, const uint8_t* bits, long stroke, PS_point_type** start,
                  short* count) {
  if (!GCStrokeIsPresent(bits, stroke)) return false;
  short ordinal = GCGetRealStrokeIndex(bits, static_cast<short>(stroke));
  if (ordinal < 0) return false;
  GCGetStrokeFromTrace(trace, static_cast<short>(kMaxTracePoints), ordinal, start, count);
  return *start != nullptr && *count >= 2;
}

}  // namespace

long NewGetTraceFromStrokes(TStroke** strokes, PS_point_type** trace, short* num_strokes, short* num_points,
                            long capacity) {
  if (trace == nullptr || num_strokes == nullptr || num_points == nullptr) return -1;
  *num_strokes = 0;
  *num_points = 0;
  bool given = *trace != nullptr;
  if (strokes == nullptr || strokes[0] == nullptr) {
    if (given && capacity >= 1) (*trace)[0] = kMarker;
    return given && capacity < 1 ? -1 : 0;
  }
  long total = 1, stroke_count = 0;
  for (; strokes[stroke_count] != nullptr; ++stroke_count)
    total += static_cast<long>(strokes[stroke_count]->Count()) + 1;
  if (total > kMaxTracePoints || (given && total > capacity)) return -1;
  PS_point_type* out = *trace;
  if (!given) {
    out = static_cast<PS_point_type*>(HWRMemoryAlloc(total * sizeof(PS_point_type)));
    if (out == nullptr) return kGCNoMemory;
    *trace = out;
  }
  bool eight = gTabScale.x == kEightScale;
  long n = 0;
  out[n++] = kMarker;
  long min_x = 0, min_y = 0;
  for (long s = 0; s < stroke_count; ++s) {
    TStroke* stroke = strokes[s];
    long count = static_cast<long>(stroke->Count());
    for (long i = 0; i < count; ++i) {
      SamplePt* sample = stroke->GetPoint(i);
      PS_point_type p{ScaleCoordinate(SampleX(sample), gTabScale.x, eight),
                      ScaleCoordinate(SampleY(sample), gTabScale.y, eight)};
      min_x = std::min<long>(min_x, p.x);
      min_y = std::min<long>(min_y, p.y);
      out[n++] = p;
    }
    out[n++] = kMarker;
  }
  if (min_x < 0 || min_y < 0) {
    // Negative coordinates would read as markers: every point (no marker) moves so that none is
    // left. The walk goes by the strokes' counts, since a point may still look like a marker here.
    long shift_x = min_x, shift_y = min_y;
    long at = 0;
    for (long s = 0; s <= stroke_count && at < n; ++s) {
      ++at;  // the marker
      long count = s < stroke_count ? static_cast<long>(strokes[s]->Count()) : 0;
      for (long i = 0; i < count; ++i, ++at) {
        out[at].x = static_cast<int16_t>(out[at].x - shift_x);
        out[at].y = static_cast<int16_t>(out[at].y - shift_y);
      }
    }
  }
  *num_strokes = static_cast<short>(stroke_count);
  *num_points = static_cast<short>(n);
  return 0;
}

long GetTraceFromStrokes(TStroke** strokes, PS_point_type** trace, short* num_strokes, short* num_points) {
  if (trace == nullptr) return -1;
  *trace = nullptr;
  return NewGetTraceFromStrokes(strokes, trace, num_strokes, num_points, 0);
}

void GCGetStrokeFromTrace(PS_point_type* trace, short num_points, short ordinal, PS_point_type** start,
                          short* count) {
  if (start != nullptr) *start = nullptr;
  if (count != nullptr) *count = 0;
  if (trace == nullptr || start == nullptr || count == nullptr || num_points < 2 || ordinal < 0) return;
  long begin = 0, seen = 0;
  for (long i = 1; i < num_points; ++i) {
    if (!IsMarker(trace[i])) continue;
    if (seen == ordinal) {
      *start = trace + begin;
      *count = static_cast<short>(i - begin + 1);
      return;
    }
    ++seen;
    begin = i;
  }
}

long GCWDGetTrace(PS_point_type* trace, GCWordDescrType* d, uint8_t* stroke_bits, PS_point_type** word_trace,
                  short* word_points, unsigned long* copied) {
  if (word_trace != nullptr) *word_trace = nullptr;
  if (word_points != nullptr) *word_points = 0;
  if (copied != nullptr) *copied = 0;
  if (trace == nullptr || d == nullptr || stroke_bits == nullptr || word_trace == nullptr ||
      word_points == nullptr || copied == nullptr) {
    return -1;
  }
  PS_point_type *first_start = nullptr, *last_start = nullptr;
  short first_count = 0, last_count = 0;
  if (!LocateStroke(trace, stroke_bits, d->first, &first_start, &first_count) ||
      !LocateStroke(trace, stroke_bits, d->last, &last_start, &last_count) || last_start < first_start) {
    return -1;
  }
  long run = (last_start + last_count) - first_start;
  long n = run;
  bool copy = false;
  PS_point_type* extra_start[kGCExtraStrokes];
  short extra_count[kGCExtraStrokes];
  long extras = 0;
  for (; extras < kGCExtraStrokes && d->extra[extras] != 0; ++extras) {
    if (!LocateStroke(trace, stroke_bits, d->extra[extras], &extra_start[extras], &extra_count[extras]))
      return -1;
    n += extra_count[extras] - 1;
    copy = true;
  }
  if (d->cont_strokes != 0) copy = true;
  if (n > kMaxTracePoints) return -1;
  if (!copy) {
    *word_trace = first_start;
    *word_points = static_cast<short>(n);
    return 0;
  }
  auto* out = static_cast<PS_point_type*>(HWRMemoryAlloc(n * sizeof(PS_point_type)));
  if (out == nullptr) return -2;
  std::memcpy(out, first_start, run * sizeof(PS_point_type));
  long at = run;
  for (long k = 0; k < extras; ++k) {
    // Each stroke's leading marker lands on the closing marker before it.
    std::memcpy(out + at - 1, extra_start[k], extra_count[k] * sizeof(PS_point_type));
    at += extra_count[k] - 1;
  }
  long points = at;
  if (d->cont_strokes != 0 && points > 2) {
    long hyphen = JoinLines(out, &points, d->cont_dx, d->cont_dy, d->cont_strokes);
    if (hyphen >= 0) DropSplitPosition(&d->split, hyphen + 1);
  }
  *word_trace = out;
  *word_points = static_cast<short>(points);
  *copied = 1;
  return 0;
}

long GCMergeLinesAndRemoveDash(PS_point_type* trace, short* num_points, short dx, short dy,
                               uint8_t first_part_strokes, long not_found) {
  if (trace == nullptr || num_points == nullptr || first_part_strokes == 0 || *num_points < 3) return -1;
  long n = *num_points;
  long hyphen = JoinLines(trace, &n, dx, dy, first_part_strokes);
  if (hyphen < 0) return not_found;
  *num_points = static_cast<short>(n);
  return hyphen;
}

long GCWDRemoveStrokesFromList(GCWordDescrType* d, uint8_t* stroke_bits) {
  if (d == nullptr || stroke_bits == nullptr) return -1;
  for (long s = d->first; s <= d->last; ++s)
    GCSetStrokePresent(stroke_bits, s, false);
  bool rom = !RomBugFixed();
  for (long k = 0; k < kGCExtraStrokes && d->extra[k] != 0; ++k) {
    if (rom && d->extra[k] <= k) break;
    GCSetStrokePresent(stroke_bits, d->extra[k], false);
  }
  return 0;
}

GCRecResults* GCLockRecResultsHandle(Handle h) {
  if (h == nullptr) return nullptr;
  auto* results = static_cast<GCRecResults*>(HWRMemoryLockHandle(h));
  if (results == nullptr) return nullptr;
  auto* bytes = reinterpret_cast<uint8_t*>(results + 1);
  results->answers = reinterpret_cast<rec_w_type*>(bytes);
  results->split_record =
      results->split_length > 0 ? bytes + results->num_answers * sizeof(rec_w_type) : nullptr;
  return results;
}

long GCUnlockRecResultsHandle(Handle h) {
  if (h == nullptr) return 0;
  HWRMemoryUnlockHandle(h);
  return 1;
}

long GCWDWriteRecResults(GCWordDescrType* d, rc_type* rc, rec_w_type* answers, Handle learn_data, long status,
                         void* split_record, unsigned long alternate) {
  if (d == nullptr) return -1;
  if (status == -9) {
    d->flags |= kGCSearchFailed;
    return 0;
  }
  if (status == -8) {
    d->flags |= kGCTrajectoryFailed;
    return 0;
  }
  if (status != 0) {
    d->flags |= kGCRecognitionFailed;
    return 0;
  }
  if (rc != nullptr) {
    d->slant = static_cast<int16_t>(RCGetH(rc, kRCSlantField));
    for (long i = 0; i < 4; ++i)
      d->base_line[i] = static_cast<int16_t>(RCGetH(rc, kRCBaseLineField + 2 * i));
    for (long i = 0; i < 8; ++i) {
      const uint8_t* byte = RCByte(rc, kRCInkBoxField + i);
      d->ink_box[i] = byte != nullptr ? *byte : 0;
    }
  }
  d->learn_data = learn_data;
  long count = 0;
  while (answers != nullptr && count < kMaxAnswers && answers[count].word[0] != 0)
    ++count;
  const auto* split = static_cast<const uint8_t*>(split_record);
  long split_length = 0;
  if (split != nullptr && split[kSplitWordCountByte] >= 2) {
    split_length = kSplitHeaderSize;
    for (long w = 0; w < kSplitWords; ++w)
      split_length += split[kSplitStrokeCountsByte + w];
  }
  HWRMemoryFreeHandle(d->rec_results);
  d->rec_results = nullptr;
  unsigned long size = sizeof(GCRecResults) + count * sizeof(rec_w_type) + split_length;
  Handle h = HWRMemoryAllocHandle(size);
  GCRecResults* results = h != nullptr ? static_cast<GCRecResults*>(HWRMemoryLockHandle(h)) : nullptr;
  if (results == nullptr) {
    HWRMemoryFreeHandle(h);
    d->flags |= kGCRecognitionFailed;
    return 0;
  }
  std::memset(static_cast<void*>(results), 0, size);
  results->num_answers = static_cast<uint16_t>(count);
  results->split_length = static_cast<uint16_t>(split_length);
  auto* bytes = reinterpret_cast<uint8_t*>(results + 1);
  if (count > 0) std::memcpy(bytes, answers, count * sizeof(rec_w_type));
  if (split_length > 0) std::memcpy(bytes + count * sizeof(rec_w_type), split, split_length);
  HWRMemoryUnlockHandle(h);
  d->rec_results = h;
  d->flags |= alternate != 0 ? kGCResultsAlternate : kGCResults;
  return 0;
}

long GCWDWritePrevBaseLine(short a, short b, short c, short e, GCWordDescrType* d) {
  if (d == nullptr) return -1;
  d->prev_base_line[0] = a;
  d->prev_base_line[1] = b;
  d->prev_base_line[2] = c;
  d->prev_base_line[3] = e;
  return 0;
}
