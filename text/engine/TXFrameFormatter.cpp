// The frame formatters and the global list of frame edit records. The multi-frame formatter keeps its
// frame table in step with every line change: heights are added where the line lands, then frames are
// re-flowed from the changed one until a frame's line range stops changing.
#include "text/engine/TXFrameFormatter.h"

#include <algorithm>
#include <cstring>

#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"

// Divides a text's lines among frames and notes, in one global edit list, how the frames caught
// for the current edit changed. A line change updates the line heights, the frame ends and the
// stored frame heights; where lines may have to move, `CheckReflow` then measures frames through
// `BreakFrame` and `MeasureFrame`, which ask `PixelToLine` what fits and `CheckFrameBreaks`
// whether a page break ends the frame sooner. Changes are written to records that already exist,
// so a frame has to be caught before its lines change. Page breaks are character offsets turned
// into lines through `fLineTable`, so both must be current before a re-flow. The single frame
// needs no table: it compares the total height at two moments.
TXFramesEditInfo gTXFramesEditInfo;
TXFrameEditInfo gTXFramesEditOverflow[TXFramesEditInfo::kMaxRecords - TXFramesEditInfo::kInline];

namespace {

TXFrameEditInfo gTXFrameEditScratch;

// No start is stored: a frame starts where the one before it ends, so moving one end also moves
// the next frame's start, and the next frame's height must be corrected to match.
struct TXFrameEntry {
  long endLine;  // exclusive
  long height;   // of the frame's lines
};

}  // namespace

TXFrameEditInfo* TXFramesEditInfo::Entry(long index) {
  // Indexes 0 and 1 are inline and 2 to 255 lie in the overflow array; index 5 is overflow element
  // 3.
  if (index < 0 || index >= kMaxRecords) return nullptr;
  return index < kInline ? &fInline[index] : &gTXFramesEditOverflow[index - kInline];
}

// Appends a record even if the frame was caught before; lookups then find the earlier one. The
// result is never null, so callers write through it untested, but what lands in the scratch record
// is seen by neither lookups nor the walk.
TXFrameEditInfo* TXFramesEditInfo::CatchFrame(long frame) {
  if (fCount >= kMaxRecords) {
    gTXFrameEditScratch = TXFrameEditInfo{frame, 0, 0, 0, 0, 0};
    return &gTXFrameEditScratch;
  }
  TXFrameEditInfo* record = Entry(fCount);
  *record = TXFrameEditInfo{frame, 0, 0, 0, 0, 0};
  // `Reset` leaves the bounds as they were, so the first record of an edit has to set both.
  if (fCount == 0) {
    fSmallest = fLargest = frame;
  } else {
    fSmallest = std::min(fSmallest, frame);
    fLargest = std::max(fLargest, frame);
  }
  ++fCount;
  return record;
}

// A record whose flags meet the mask is still handed out while the answer is false. Callers that
// pass mask 0 therefore test the pointer, and those that pass a real mask test the answer.
bool TXFramesEditInfo::GetEditInfoPtr(long frame, TXFrameEditInfo** out, long mask) {
  *out = nullptr;
  // The bounds rule out frames outside the caught span without walking the records.
  if (fCount == 0 || frame < fSmallest || frame > fLargest) return false;
  for (long i = 0; i < fCount; ++i) {
    TXFrameEditInfo* record = Entry(i);
    if (record->frame == frame) {
      *out = record;
      return (record->flags & mask) == 0;
    }
  }
  return false;
}

// A count of 1 flags just the frame's first record, and a frame that was not caught is passed
// over. Other counts flag each record in the range, repeated ones included.
void TXFramesEditInfo::SetEditFlag(long flags, long first, long count) {
  if (count == 1) {
    TXFrameEditInfo* record;
    GetEditInfoPtr(first, &record, 0);
    if (record != nullptr) record->flags |= flags;
    return;
  }
  for (long i = 0; i < fCount; ++i) {
    TXFrameEditInfo* record = Entry(i);
    // The test for `kTXAllFramesFrom` comes first so that `first + count` is not computed with it,
    // which could overflow a 32-bit long.
    if (record->frame >= first && (count >= kTXAllFramesFrom || record->frame < first + count))
      record->flags |= flags;
  }
}

TXFrameEditInfo* TXFramesEditInfo::GetNext() {
  if (fCursor >= fCount) {
    fCursor = 0;
    return nullptr;
  }
  return Entry(fCursor++);
}

// The line's present height is taken out before the new one goes in: with a frame of 100, text of
// 95 and a line going from 12 to 20, 95 + 20 - 12 = 103 exceeds 100 and the answer is true.
bool TXFrameFormatter::TestFrameOverflow(long line, long height) {
  long frame = LineToFrame(line, 0);
  TXLineHeightInfo present;
  GetLineHeightInfo(line, &present);
  return GetFrameHeight(frame) < GetFrameTextHeight(frame) + height - present.height;
}

long TXFrameFormatter::CharToFrame(long offset, unsigned char trailing) {
  long line = fLineTable == nullptr ? 0 : fLineTable->OffsetToRangeIndex(offset, trailing);
  return LineToFrame(std::max(line, 0L), trailing);
}

// --- The single frame ---

bool TXMonoFrameFormatter::GetFrameLineRange(long, TXOffsetPair* lines) {
  *lines = {0, GetLastLineIndex()};
  return GetLastLineIndex() >= 0;
}

TXFrameEditInfo* TXMonoFrameFormatter::CatchFrame(long frame) {
  TXFrameEditInfo* record = TXFrameFormatter::CatchFrame(frame);
  // Until the walk reads it, the field holds the total height at this moment, not a change.
  record->heightChange = GetTotalHeight();
  return record;
}

// The record's height change becomes what the total height changed by since the frame was caught.
TXFrameEditInfo* TXMonoFrameFormatter::GetNextFrameEditInfo() {
  TXFrameEditInfo* record = TXFrameFormatter::GetNextFrameEditInfo();
  // Caught at 120 and now 132 gives 12. The field is overwritten, so a second walk in the same
  // edit would subtract the 12 and give 120: walk the records once per edit.
  if (record != nullptr) record->heightChange = GetTotalHeight() - record->heightChange;
  return record;
}

// --- Several frames ---

TXMultiFrameFormatter::TXMultiFrameFormatter() : fFrames(sizeof(TXFrameEntry), 5) {}

TXMultiFrameFormatter::~TXMultiFrameFormatter() {
  delete fPageBreaks;
}

// The frame index is not checked here; callers pass an existing frame.
long TXMultiFrameFormatter::StoredHeight(long frame) const {
  TXFrameEntry entry;
  std::memcpy(&entry, fFrames.GetElementPtr(frame), sizeof entry);
  return entry.height;
}

void TXMultiFrameFormatter::SetStoredHeight(long frame, long height) {
  std::memcpy(fFrames.GetElementPtr(frame) + offsetof(TXFrameEntry, height), &height, sizeof height);
}

long TXMultiFrameFormatter::FreeData() {
  TXLinesHeights::FreeData();
  fFrames.FreeData(0);
  DeletePageBreaks();
  fRemeasure = 0;
  return 0;
}

long TXMultiFrameFormatter::Compact() {
  TXArray::Compact();
  fFrames.Compact();
  if (fPageBreaks != nullptr) fPageBreaks->Compact();
  return 0;
}

long TXMultiFrameFormatter::GetFrameTextHeight(long frame) {
  return frame >= 0 && frame < fFrames.Count() ? StoredHeight(frame) : 0;
}

bool TXMultiFrameFormatter::GetFrameLineRange(long frame, TXOffsetPair* lines) {
  if (frame < 0 || frame >= fFrames.Count()) {
    *lines = {-1, -1};
    return false;
  }
  *lines = {fFrames.GetRangeStart(frame), fFrames.GetRangeEnd(frame) - 1};
  return true;
}

long TXMultiFrameFormatter::LineToFrame(long line, unsigned char trailing) {
  return fFrames.OffsetToRangeIndex(line, trailing);
}

long TXMultiFrameFormatter::AppendFrame(long height, long endLine) {
  TXFrameEntry entry{endLine < 0 ? GetLastLineIndex() + 1 : endLine, height};
  return fFrames.Insert(&entry, 1, -1) == nullptr ? kTXErrOutOfMemory : 0;
}

// Later frames move down in number while the edit records keep their old numbers, so records from
// `first` on are flagged. The flag value 510 contains bit 256, which is in the mask 257, so
// `CheckReflow` no longer adds shifts to them.
long TXMultiFrameFormatter::RemoveFrames(long count, long first) {
  if (count < 1) return 0;
  fFrames.Remove(first, count);
  gTXFramesEditInfo.SetEditFlag(kTXFrameLinesChanged, first, kTXAllFramesFrom);
  return count;
}

// Takes off height alone and leaves the frame's end to the caller. The lines must still be in the
// height table, as their heights are read from it.
void TXMultiFrameFormatter::RemoveFrameLines(long frame, long first, long last) {
  long height = GetLinesHeight(first, last);
  SetStoredHeight(frame, StoredHeight(frame) - height);
  TXFrameEditInfo* record;
  gTXFramesEditInfo.GetEditInfoPtr(frame, &record, 0);
  if (record != nullptr) record->heightChange -= height;
}

// Uses up `*height` on whole frames from `frame` on and leaves the rest in it: 250 against three
// frames of 100 removes two and leaves 50.
long TXMultiFrameFormatter::RemoveFormattedFrames(long frame, long* height, TXOffsetPair*) {
  long n = 0;
  while (frame + n < fFrames.Count() && StoredHeight(frame + n) <= *height) {
    *height -= StoredHeight(frame + n);
    ++n;
  }
  if (n > 0) RemoveFrames(n, frame);
  return n;
}

// Shortens the frame of lines `first` to `*end - 1` if a page break falls inside it. With lines
// ending at offsets 10, 20 and 30 and a break at 19, `b` is 20 and `*end` goes from 3 to 2.
void TXMultiFrameFormatter::CheckFrameBreaks(long first, long* end, long* height) {
  if (fPageBreaks == nullptr || fLineTable == nullptr || fPageBreaks->Count() == 0 || *end <= first) return;
  long lineStart = fLineTable->GetRangeStart(first);
  // The search gives the first break at or after the line's start; later breaks belong to later
  // frames.
  long index = fPageBreaks->Search(lineStart, nullptr);
  if (index >= fPageBreaks->Count()) return;
  long b = fPageBreaks->GetTag(index) + 1;
  // A frame that ends at or before the break needs no cut, and its height stays as measured.
  if (b <= lineStart || fLineTable->GetRangeEnd(*end - 1) <= b) return;
  for (long line = *end - 1; line >= first; --line) {
    if (fLineTable->GetRangeEnd(line) == b) {
      *end = line + 1;
      *height = GetLinesHeight(first, line);
      return;
    }
  }
  *height = GetLinesHeight(first, *end - 1);
}

bool TXMultiFrameFormatter::MeasureFrame(long frame, long* delta, long* endLine, TXOffsetPair* changed) {
  long h = GetFrameHeight(frame);
  long first = fFrames.GetRangeStart(frame);
  // `h` goes in as the room available and comes back as the height used.
  long end = PixelToLine(&h, first, nullptr, nullptr);
  // A line taller than the frame is kept in it anyway. Without this the frame would stay empty and
  // re-flowing would append frames without end. The text height then counts as the full frame
  // height.
  if (end == first && first <= GetLastLineIndex()) {
    end = first + 1;
    h = GetFrameHeight(frame);
  }
  CheckFrameBreaks(first, &end, &h);
  long storedEnd = fFrames.GetRangeEnd(frame);
  *delta = StoredHeight(frame) - h;
  *endLine = end;
  if (*delta == 0 && end == storedEnd) return false;
  // The lines that change frames: an end going from 12 to 10 gives 10 to 11.
  if (changed != nullptr) *changed = {std::min(end, storedEnd), std::max(end, storedEnd) - 1};
  return true;
}

// Applies what `MeasureFrame` found. On false the table is untouched, but `*delta` has been set to
// 0.
bool TXMultiFrameFormatter::BreakFrame(long frame, long* delta, TXOffsetPair* changed, TXFormatReflowLines*) {
  long end;
  if (!MeasureFrame(frame, delta, &end, changed)) return false;
  fFrames.SetRangeEnd(frame, end);
  SetStoredHeight(frame, StoredHeight(frame) - *delta);
  return true;
}

// Moves lines between frames from `frame` (or the one before it) on. A frame that gave lines away hands
// their height to the next frame's top; one that pulled lines up takes them from the next frames,
// removing those it empties; lines left over after the last frame get a new frame, which is measured in
// turn. Heights moved are those of the lines that changed frames, so that a page holding one line taller
// than itself (whose text height is the page height) moves nothing it does not hold.
void TXMultiFrameFormatter::CheckReflow(long frame, TXFormatReflowLines* reflow, bool previous, long carried,
                                        TXOffsetPair* changed) {
  fRemeasure = 0;
  if (frame < 0 || frame >= fFrames.Count() || (reflow != nullptr && !reflow->reflowAllowed)) return;
  // Lines that shrank or went away may let the frame before take lines from this one, so the walk
  // can start one frame earlier.
  long f = previous ? std::max(frame - 1, 0L) : frame;
  long moved = carried;
  // With a carried height the caller has already moved this frame's end; measuring it again would
  // pull the same lines back.
  bool measure = moved == 0;
  TXFrameEditInfo* record;
  for (;;) {
    long oldEnd = fFrames.GetRangeEnd(f);
    if (measure) {
      long delta;
      BreakFrame(f, &delta, changed, reflow);
      long newEnd = fFrames.GetRangeEnd(f);
      // Positive is height pushed down to the next frame, negative is height pulled up from it. An
      // end going from 12 to 10 with lines of 12 pixels gives 24.
      moved = newEnd < oldEnd ? GetLinesHeight(newEnd, oldEnd - 1)
                              : (newEnd > oldEnd ? -GetLinesHeight(oldEnd, newEnd - 1) : 0);
    }
    measure = true;
    long end = fFrames.GetRangeEnd(f);
    if (moved != 0 && gTXFramesEditInfo.GetEditInfoPtr(f, &record, kTXFrameNoIncremental))
      record->bottomShift += moved;
    if (f >= fFrames.Count() - 1) {
      if (end > GetLastLineIndex()) return;
      // The new frame takes the whole remainder, however tall; the next turn measures it and
      // passes on what does not fit.
      if (AppendFrame(GetLinesHeight(end, GetLastLineIndex()), -1) != 0) return;
      ++f;
      continue;
    }
    if (moved == 0) {
      // A frame that did not change ends the walk, except the one before `frame`, after which
      // `frame` itself still has to be measured.
      if (f >= frame) return;
      ++f;
      continue;
    }
    long shift = moved;
    if (moved < 0) {
      // Frames whose lines were all pulled up go; the next one loses the lines it held before `end`.
      long gone = 0;
      long nextStart = oldEnd;
      while (f + 1 + gone < fFrames.Count() && fFrames.GetRangeEnd(f + 1 + gone) <= end) {
        nextStart = fFrames.GetRangeEnd(f + 1 + gone);
        ++gone;
      }
      RemoveFrames(gone, f + 1);
      if (f + 1 >= fFrames.Count()) return;
      shift = end > nextStart ? -GetLinesHeight(nextStart, end - 1) : 0;
      if (shift == 0) {
        ++f;
        continue;
      }
    }
    ++f;
    if (gTXFramesEditInfo.GetEditInfoPtr(f, &record, kTXFrameNoIncremental)) record->topShift += shift;
    // The height must match the lines the frame now starts with before it is measured, since
    // `BreakFrame` corrects it by a difference.
    SetStoredHeight(f, StoredHeight(f) + shift);
  }
}

long TXMultiFrameFormatter::InsertLine(const TXLineHeightInfo& info, TXFormatReflowLines* reflow, long line) {
  // Looked up before the line goes in, while the frame table still matches the line numbers. A
  // negative line appends to the last frame.
  long frame = fFrames.Count() == 0 ? -1 : (line < 0 ? fFrames.Count() - 1 : LineToFrame(line, 1));
  // The heights alone: the frame bookkeeping below adds the new line to its frame once.
  if (long error = InsertLineHeightInfo(info, line); error != 0) return error;
  if (frame < 0) {
    if (long error = AppendFrame(GetTotalHeight(), GetLastLineIndex() + 1); error != 0) return error;
    frame = 0;
  } else {
    TXFrameEditInfo* record;
    gTXFramesEditInfo.GetEditInfoPtr(frame, &record, 0);
    if (record != nullptr) record->heightChange += info.height;
    // Moves the end of this frame and of those after it by one line.
    fFrames.AddToElements(frame, 1, -1);
    SetStoredHeight(frame, StoredHeight(frame) + info.height);
  }
  // Re-flowing can be skipped when the frame still fits, but not with page breaks, where the new
  // line may have to end or leave a frame.
  if (!fRemeasure && fPageBreaks == nullptr && StoredHeight(frame) <= GetFrameHeight(frame)) return 0;
  CheckReflow(frame, reflow, false, 0, nullptr);
  return 0;
}

long TXMultiFrameFormatter::SetLineHeightInfo(const TXLineHeightInfo& info, long line,
                                              TXFormatReflowLines* reflow) {
  TXLineHeightInfo old;
  if (!GetLineHeightInfo(line, &old)) return 0;
  bool inFrame = fFrames.Count() > 0 && line < fFrames.GetLastRangeEnd();
  long frame = inFrame ? LineToFrame(line, 0) : -1;
  if (old.height == info.height && old.ascent == info.ascent) {
    // Even with the same height a break may have come or gone, or the frame's size may differ, so
    // the frames are checked again.
    if (inFrame && (fRemeasure || fPageBreaks != nullptr || VariableSizeFrames()))
      CheckReflow(frame, reflow, true, 0, nullptr);
    return 0;
  }
  if (long error = TXLinesHeights::SetLineHeightInfo(info, line, reflow); error != 0) return error;
  if (!inFrame) return 0;
  long d = info.height - old.height;
  TXFrameEditInfo* record;
  gTXFramesEditInfo.GetEditInfoPtr(frame, &record, 0);
  if (record != nullptr) record->heightChange += d;
  SetStoredHeight(frame, StoredHeight(frame) + d);
  // A line that did not shrink and still fits moves nothing. A smaller one goes on to
  // `CheckReflow`, which starts at the frame before, as the line may now fit there.
  if (d >= 0 && !fRemeasure && fPageBreaks == nullptr && StoredHeight(frame) <= GetFrameHeight(frame))
    return 0;
  CheckReflow(frame, reflow, d < 0, 0, nullptr);
  return 0;
}

// The frame table is corrected first, while the old heights and line numbers still hold; then the
// heights are removed, and re-flowing comes last because it measures the lines that remain.
long TXMultiFrameFormatter::RemoveLines(long count, long first, TXFormatReflowLines* reflow) {
  long lines = GetLastLineIndex() + 1;
  if (count < 1 || first < 0 || first >= lines) return 0;
  count = std::min(count, lines - first);
  long firstFrame = -1;
  if (fFrames.Count() > 0) {
    long end = first + count;
    firstFrame = LineToFrame(first, 0);
    long lastFrame = LineToFrame(end - 1, 0);
    // Heights of the removed lines come off the frames that held them, and the ends move.
    for (long f = firstFrame; f <= lastFrame; ++f) {
      long frameStart = fFrames.GetRangeStart(f);
      long frameEnd = fFrames.GetRangeEnd(f);
      RemoveFrameLines(f, std::max(first, frameStart), std::min(end, frameEnd) - 1);
    }
    // Frames that lose all their lines are counted before the ends move, since the comparison
    // needs the old ends.
    long wholeFirst = -1;
    long wholeCount = 0;
    for (long f = firstFrame; f <= lastFrame; ++f) {
      long frameStart = fFrames.GetRangeStart(f);
      long frameEnd = fFrames.GetRangeEnd(f);
      if (frameStart >= first && frameEnd <= end) {
        if (wholeFirst < 0) wholeFirst = f;
        ++wholeCount;
      }
    }
    for (long f = firstFrame; f < fFrames.Count(); ++f) {
      long frameEnd = fFrames.GetRangeEnd(f);
      fFrames.SetRangeEnd(f, frameEnd <= first ? frameEnd : (frameEnd >= end ? frameEnd - count : first));
    }
    RemoveFrames(wholeCount, wholeFirst);
  }
  TXLinesHeights::RemoveLines(count, first, reflow);
  if (GetLastLineIndex() < 0 || fFrames.Count() == 0) return 0;
  // The first frame affected may itself have been removed as the last of the table.
  long start = std::min(firstFrame, fFrames.Count() - 1);
  CheckReflow(start, reflow, true, 0, nullptr);
  // The frame that lost lines at its top may now take more at its bottom, although the frame before it
  // kept its lines (re-flowing stops there).
  long after = LineToFrame(std::min(first, GetLastLineIndex()), 0);
  if (after > start && after < fFrames.Count()) CheckReflow(after, reflow, true, 0, nullptr);
  return 0;
}

// Pushes `line` and the lines after it in its frame into the next frame, or into a new one if
// there is none.
long TXMultiFrameFormatter::ForceOverflow(long line) {
  long frame = LineToFrame(line, 0);
  if (frame < 0) return 0;
  long frameStart = fFrames.GetRangeStart(frame);
  long frameEnd = fFrames.GetRangeEnd(frame);
  // The first line of a frame stays: moving it would leave the frame empty.
  if (line <= frameStart || line >= frameEnd) return 0;
  long h = GetLinesHeight(line, frameEnd - 1);
  fFrames.SetRangeEnd(frame, line);
  SetStoredHeight(frame, StoredHeight(frame) - h);
  if (frame < fFrames.Count() - 1) {
    TXFormatReflowLines reflow;
    // Passing `h` as carried keeps this frame from being measured, which would take the lines back
    // at once.
    CheckReflow(frame, &reflow, false, h, nullptr);
    return 0;
  }
  return AppendFrame(h, -1);
}

// --- Page breaks ---

void TXMultiFrameFormatter::DeletePageBreaks() {
  delete fPageBreaks;
  fPageBreaks = nullptr;
}

// Keeps the list sorted, as the searches need, and answers 0 without inserting when the break is
// already there.
long TXMultiFrameFormatter::InsertPageBreak(long offset) {
  if (fPageBreaks == nullptr) fPageBreaks = new TXLongTagArray(sizeof(long), 5);
  long at = fPageBreaks->Search(offset, nullptr);
  if (at < fPageBreaks->Count() && fPageBreaks->GetTag(at) == offset) return 0;
  return fPageBreaks->Insert(&offset, 1, at) == nullptr ? kTXErrOutOfMemory : 0;
}

// Keeps the break offsets in step with an edit. With breaks at 5, 20 and 40, replacing 10
// characters at 15 by 3 drops the 20 and moves the 40 to 33. `chars` must already hold the
// inserted text.
long TXMultiFrameFormatter::CharRangeChanged(TXChars* chars, long offset, long removed, long inserted,
                                             unsigned long flags) {
  if (fPageBreaks != nullptr) {
    long at = fPageBreaks->Search(offset, nullptr);
    if (removed > 0) {
      long n = 0;
      while (at + n < fPageBreaks->Count() && fPageBreaks->GetTag(at + n) < offset + removed)
        ++n;
      fPageBreaks->Remove(at, n);
      if (fPageBreaks->Count() == 0) {
        // With the list gone, the shortcuts in `InsertLine` and `SetLineHeightInfo` would leave a
        // frame short where a break had ended it; this flag makes them re-flow once.
        fRemeasure = 1;
        DeletePageBreaks();
      }
    }
    // Old breaks move before new ones are added, because the new offsets already count the
    // inserted text.
    if (fPageBreaks != nullptr) fPageBreaks->AddToElements(at, inserted - removed, -1);
  }
  if (inserted > 0 && (flags & kTXReplaceKeepsPageBreaks) != 0 && chars != nullptr) {
    long from = offset;
    long end = std::min(offset + inserted, chars->Count());
    while (from < end) {
      long found = chars->SearchChar(10, from, end - from);
      if (found < 0) break;
      // `found` is relative to `from`, not to the start of the text.
      if (long error = InsertPageBreak(from + found); error != 0) return error;
      from += found + 1;
    }
  }
  return 0;
}

long TXMultiFrameFormatter::CheckPageBreaks(TXChars* chars) {
  if (fPageBreaks == nullptr) return 0;
  long length = chars->Count();
  bool sound = true;
  for (long i = 0; i < fPageBreaks->Count() && sound; ++i) {
    long offset = fPageBreaks->GetTag(i);
    // The range test stands before `GetChar`, so an offset outside the text is never read; equal
    // neighbours fail as well as unsorted ones.
    sound = offset >= 0 && offset < length && chars->GetChar(offset) == 10 &&
            (i == 0 || fPageBreaks->GetTag(i - 1) < offset);
  }
  if (sound) return 0;
  DeletePageBreaks();
  return CharRangeChanged(chars, 0, 0, length, kTXReplaceKeepsPageBreaks);
}

// Stream form of the page breaks, big-endian:
//   offset 0  2 bytes  number of breaks n (0: no list; at most 65,535)
//   offset 2  4n bytes each break's character offset
// The frame table is not stored: it is rebuilt from the line heights.
long TXMultiFrameFormatter::WriteToStream(TXStream* stream) {
  long count = fPageBreaks == nullptr ? 0 : fPageBreaks->Count();
  // The count has two bytes and each offset four. The count is tested before anything is written,
  // an offset only when its turn comes, so an error there leaves the stream partly written.
  if (count > 0xFFFF) return kTXErrInconsistent;
  unsigned char head[2] = {static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(count)};
  if (long error = stream->WriteBytes(head, 2); error != 0) return error;
  for (long i = 0; i < count; ++i) {
    long offset = fPageBreaks->GetTag(i);
    if (offset < 0 || offset > 0xFFFFFFFFL) return kTXErrInconsistent;
    unsigned char bytes[4] = {static_cast<unsigned char>(offset >> 24),
                              static_cast<unsigned char>(offset >> 16),
                              static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset)};
    if (long error = stream->WriteBytes(bytes, 4); error != 0) return error;
  }
  return 0;
}

// Offsets are taken as they come, unsorted or out of range included; `CheckPageBreaks` compares
// them with the text.
long TXMultiFrameFormatter::ReadFromStream(TXStream* stream) {
  unsigned char head[2];
  if (long error = stream->ReadBytes(head, 2); error != 0) return error;
  long count = (static_cast<long>(head[0]) << 8) | head[1];
  if (count == 0) return 0;
  if (fPageBreaks == nullptr) fPageBreaks = new TXLongTagArray(sizeof(long), 5);
  if (fPageBreaks->SetCount(count) != 0) {
    DeletePageBreaks();
    return kTXErrOutOfMemory;
  }
  for (long i = 0; i < count; ++i) {
    unsigned char bytes[4];
    if (long error = stream->ReadBytes(bytes, 4); error != 0) {
      // A list filled in part would hold elements that were never set, so it is dropped whole.
      DeletePageBreaks();
      return error;
    }
    fPageBreaks->SetTag(i, (static_cast<long>(bytes[0]) << 24) | (static_cast<long>(bytes[1]) << 16) |
                               (static_cast<long>(bytes[2]) << 8) | bytes[3]);
  }
  return 0;
}

// --- Pages ---

// Pages from line 0: each takes the lines that fit its height, a line taller than a page takes a page
// of its own, and a page break ends a page after its line.
long TXPageFormatter::Format() {
  fFrames.SetCount(0);
  long line = 0;
  while (line <= GetLastLineIndex()) {
    // Both the room offered and, after the call, the height used: on a page of 100, three lines of
    // 40 give a page of two lines and 80, then one of 40.
    long h = fPageHeight;
    long end = PixelToLine(&h, line, nullptr, nullptr);
    // At least one line per page keeps `line` advancing, so the loop ends even when the page
    // height is 0.
    if (end <= line) {
      end = line + 1;
      h = fPageHeight;
    }
    CheckFrameBreaks(line, &end, &h);
    if (long error = AppendFrame(h, end); error != 0) return error;
    line = end;
  }
  return 0;
}
