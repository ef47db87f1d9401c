// Line breaking and the line table. A line is broken run by run: control characters take their own
// step (tabs take the width to their stop), the characters between are offered to the run, which says
// how many fit. After an edit only the lines from the edited one (or the one before it, which may take
// back a word) to the first line whose new end falls on an old end are broken again.
#include "text/engine/TXFormatter.h"

#include <algorithm>
#include <vector>

#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXRulerRange.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXStyledText.h"

// Turns the text into lines and keeps two records in step: the end offset of each line in fLines
// and the line heights in the frame formatter, with fLastLine as the index of the last line, or -1
// for none. BreakLine works out where one line ends and how high it is; InsertLine and SetLineInfo
// enter that result in both records. Format chooses between breaking the whole text and a range,
// and ReplaceRange first shifts the old ends to fit the changed text, then calls Format. The
// control-character scan below is shared by BreakLine and its helpers together with fCurrentRuler,
// and has to be invalidated before a new pass. SetHandlers must run before anything else, since
// the text and the frame formatter come from it.
TXParagCtrlChars gTXParagCtrlChars;

namespace {

constexpr unsigned short kTXTab = 9;
constexpr unsigned short kTXLineFeed = 10;
constexpr unsigned short kTXReturn = 13;
// Widths here are fixed point with 16 fraction bits, so this is 32767 pixels shifted left by 16,
// the same value that BreakLine's clamp gives for the widest line.
constexpr int kTXUnlimitedWidth = 0x7FFF0000;

// Either character ends a line by itself, so a return followed by a line feed makes two lines.
bool IsLineEndChar(unsigned short ch) {
  return ch == kTXLineFeed || ch == kTXReturn;
}

// The three maxima of the runs' heights on a line: ascent, descent, leading.
struct TXHeightMaxima {
  int ascent = 0;
  int descent = 0;
  int leading = 0;

  // The maxima are taken separately, so a line can be higher than its highest run: runs of 10+3+0
  // and 8+5+2 give 10+5+2 = 17, though the runs themselves measure 13 and 15.
  void Fold(TXRun* run) {
    int a = 0;
    int d = 0;
    int l = 0;
    run->GetHeightInfo(&a, &d, &l);
    ascent = std::max(ascent, a);
    descent = std::max(descent, d);
    leading = std::max(leading, l);
  }
  TXLineHeightInfo Info() const { return {static_cast<long>(ascent) + descent + leading, ascent}; }
};

}  // namespace

// --- The control-character scanner ---

void TXParagCtrlChars::Define(TXChars* chars, long start, long end) {
  fStart = start;
  fCount = 0;
  fCursor = 0;
  // The offsets are stored relative to start in 16 bits, hence the cap on the span; a negative
  // length becomes an empty span.
  long spanEnd = start + std::clamp(end - start, 0L, kMaxScan);
  long position = start;
  fEnd = spanEnd;
  while (position < spanEnd) {
    unsigned short ch = 0;
    long found = chars->GetCtrlCharOffset(position, spanEnd - position, &ch);
    if (found < 0) break;
    long offset = position + found;
    fOffsets[fCount] = static_cast<int16_t>(offset - start);
    fChars[fCount] = ch;
    ++fCount;
    position = offset + 1;
    // The scan ends just past a line end or past the last character the table has room for, so no
    // control character before fEnd is left unrecorded. With start 100 and a return at 112, fEnd
    // is 113.
    if (IsLineEndChar(ch) || fCount == kMaxCtrlChars) {
      fEnd = position;
      break;
    }
  }
}

// --- Set-up ---

void TXFormatter::SetHandlers(TXStyledText* text, TXFrames* frames, TXRulerRange* rulers, char) {
  fText = text;
  fFrames = frames;
  fRulers = rulers;
  fRuns = text->GetRuns();
  // The frame formatter needs the line table before AppendEmptyLine, which enters the first line
  // through both of them.
  fFrameFormatter = frames->Formatter();
  fFrameFormatter->SetLineTable(&fLines);
  AppendEmptyLine();
}

long TXFormatter::TextLength() const {
  return fText->GetChars()->Count();
}

long TXFormatter::Compact() {
  fLines.Compact();
  if (fFrameFormatter != nullptr) fFrameFormatter->Compact();
  return 0;
}

void TXFormatter::GetLineRange(long line, TXOffsetRange* range) const {
  range->Set(fLines.GetRangeStart(line), fLines.GetRangeEnd(line), 0, 1);
}

// True for a return as well as a line feed. Offsets outside the text answer false, so callers may
// pass length - 1 even for an empty text.
bool TXFormatter::IsLineFeed(long offset) const {
  return offset >= 0 && offset < TextLength() && IsLineEndChar(fText->GetChars()->GetChar(offset));
}

// --- Breaking one line ---

void TXFormatter::CalcRunsHeight(long start, long length, TXObjectIterator* runs, TXLineHeightInfo* info) {
  TXHeightMaxima maxima;
  // This moves the caller's iterator and leaves it on the first run at or past the end; BreakLine
  // checks the position again before it relies on it.
  runs->SetOffset(start);
  long end = start + length;
  while (runs->Object() != nullptr && runs->Offset() < end) {
    maxima.Fold(static_cast<TXRun*>(runs->Object()));
    runs->Next();
  }
  *info = maxima.Info();
}

// Finds the end (exclusive) and the height of the line at start, for a width in whole pixels,
// where less than 1 means unlimited. Run after run is offered to BreakRun until the width, the
// scanned span or the character budget is used up. Nothing is entered in the table here.
void TXFormatter::BreakLine(long start, long width, TXObjectIterator* runs, TXLineInfo* out) {
  TXChars* chars = fText->GetChars();
  const long length = chars->Count();
  // One scan and one ruler lookup serve the lines up to the scan's end. Only that end is compared,
  // so a start that lies before an older scan would be taken as covered by it; Format therefore
  // invalidates the scan first.
  if (gTXParagCtrlChars.ScanEnd() <= start) {
    gTXParagCtrlChars.Define(chars, start, length);
    fCurrentRuler = fRulers == nullptr ? nullptr : static_cast<TXRuler*>(fRulers->OffsetToObject(start, 0));
  }
  // A scan that began before this line: control characters before it belong to earlier lines, those
  // after it to this one, even when the previous line looked at them before it was cut back.
  gTXParagCtrlChars.SeekTo(start);
  const long scanEnd = gTXParagCtrlChars.ScanEnd();
  // A line often ends inside a run, and the iterator then already stands on the right one; it is
  // repositioned only when its run does not hold start.
  if (runs->Object() == nullptr || runs->Offset() > start || runs->Offset() + runs->Length() <= start)
    runs->SetOffset(start);

  // Without wrapping the line runs to the end of the scanned span, and neither width nor margins
  // matter.
  if (fNoWrap) {
    CalcRunsHeight(start, scanEnd - start, runs, &out->height);
    out->end = scanEnd;
    return;
  }

  const bool paragraphStart = start == 0 || IsLineEndChar(chars->GetChar(start - 1));
  int left =
      fCurrentRuler == nullptr ? 0 : static_cast<int>(fCurrentRuler->GetLineLeftBlanks(paragraphStart));
  int right = fCurrentRuler == nullptr ? 0 : static_cast<int>(fCurrentRuler->GetLineRightBlanks());
  // Pixels become fixed point: 500 gives 500 * 65536 = 32768000. The limit of 32767 keeps the
  // result within an int, and the ruler's blanks are subtracted as they are, being in the same
  // unit.
  long whole = width < 1 ? kTXUnlimitedWidth : std::min(width, 32767L) << 16;
  fAvailableWidth = static_cast<int>(whole - (static_cast<long>(left) + right));
  fLineLeftBlanks = left;
  fPendingTab.pending = 0;

  long chunk = -1;
  // The characters are indexed from the line's start, not the text's, which is why the helpers are
  // given lineStart. The chunk has to be released after the loop.
  const unsigned short* text = chars->GetLineChars(start, scanEnd - start, &chunk);
  int w = fAvailableWidth;
  long total = 0;
  // Caps a wrapped line's length whatever its width; ReadFromStream rejects wrapped lines above
  // the same limit.
  long budget = kTXMaxLineChars;
  TXHeightMaxima maxima;
  bool recompute = false;
  while (text != nullptr && runs->Object() != nullptr) {
    long position = start + total;
    // The piece offered ends at the nearest of three bounds: at position 30, with a run ending at
    // 40, a scan ending at 55 and a budget of 200, n is 10.
    long n = std::min({runs->Offset() + runs->Length() - position, scanEnd - position, budget});
    if (n <= 0) break;
    auto* run = static_cast<TXRun*>(runs->Object());
    long placed = BreakRun(text, start, position, n, &w, run);
    if (placed == 0) break;
    // A negative count gives back characters placed from earlier runs: a total of 30 and a count
    // of -4 leave 26. The maxima may then include runs that are no longer on the line, so the
    // height is computed afresh.
    if (placed < 0 || total + placed < total) {
      total += placed;
      recompute = true;
      break;
    }
    total += placed;
    budget -= placed;
    maxima.Fold(run);
    if (w < 1 || start + total >= scanEnd || budget <= 0) break;
    runs->Next();
  }
  if (chunk >= 0) chars->ReleaseCharChunk(chunk);
  // Every line takes at least one character, so that formatting always ends.
  if (total < 1 && start < length) {
    // No run was folded in for this forced character, or those that were have been given back, so
    // the height has to be recomputed.
    total = 1;
    recompute = true;
  }
  out->end = start + total;
  if (recompute)
    CalcRunsHeight(start, total, runs, &out->height);
  else
    out->height = maxima.Info();
}

// Places up to n characters of one run, alternating between control characters and the visible
// segments between them, and lowers w by what they take. The result may be less than n, zero, or
// negative when the run hands characters back.
long TXFormatter::BreakRun(const unsigned short* chars, long lineStart, long position, long n, int* w,
                           TXRun* run) {
  const long runStart = position;
  const long end = position + n;
  while (position < end) {
    long ctrl = gTXParagCtrlChars.GetCurrCtrlOffset();
    if (ctrl == position) {
      if (!BreakCtrlChar(lineStart, position, w)) break;
      // Consumed only once it is placed; a tab that does not fit stays current.
      gTXParagCtrlChars.Consume();
      ++position;
      continue;
    }
    // Tested after the control character, so a line whose width is used up still takes a return
    // that follows directly in the same run.
    if (*w < 1) break;
    // With position 10, end 30 and a control character at 18, the segment is the 8 characters
    // before it.
    long segmentEnd = ctrl > position && ctrl < end ? ctrl : end;
    long segment = segmentEnd - position;
    long placed;
    if (fPendingTab.pending && fPendingTab.kind == 2) {
      placed = BreakAlignTabChars(chars, lineStart, position, segment, w, run);
      // Zero also comes back when the alignment character is absent or stands first in the
      // segment, so the whole segment is then measured as ordinary text.
      if (placed == 0) {
        int before = *w;
        placed = BreakVisibleChars(chars, lineStart, position, segment, w, run);
        fPendingTabTextWidth += before - *w;
      } else if (placed > 0 && placed < segment && *w >= 1) {
        placed += BreakVisibleChars(chars, lineStart, position + placed, segment - placed, w, run);
      }
    } else {
      int before = *w;
      placed = BreakVisibleChars(chars, lineStart, position, segment, w, run);
      // Text after a pending tab is added up because the tab's own width depends on it and is
      // settled only later.
      if (fPendingTab.pending) fPendingTabTextWidth += before - *w;
    }
    position += placed;
    if (placed < segment) break;
  }
  return position - runStart;
}

// A text run gets both bounds as indexes into the line's characters, another run just the count as
// its end: with lineStart 100, position 120 and n 15, a text run gets 20 and 35, another run 20
// and 15.
long TXFormatter::BreakVisibleChars(const unsigned short* chars, long lineStart, long position, long n,
                                    int* w, TXRun* run) {
  long relativeStart = position - lineStart;
  bool textRun = run->IsTextRun();
  long end = textRun ? relativeStart + n : n;
  // A run that is not text may be forced onto the line only where it starts the line; elsewhere it
  // can go to the next one.
  unsigned char mayForce = textRun || position == lineStart;
  long count = 0;
  // Using up the width tells the callers that the line ends here, even if some pixels were left.
  if (run->LineBreak(chars, end, relativeStart, w, mayForce, &count) != kTXBreakFits) *w = 0;
  return std::min(count, n);
}

// Handles text after a tab that aligns on a character: what precedes the character is measured,
// then the tab gets its width. The character itself is not counted in the result; BreakRun places
// it with the rest of the segment. If the text before it does not fit, the tab stays pending.
long TXFormatter::BreakAlignTabChars(const unsigned short* chars, long lineStart, long position, long n,
                                     int* w, TXRun* run) {
  long k = SearchChar(fPendingTab.character, chars + (position - lineStart), n);
  if (k < 0) return 0;
  long placed = 0;
  if (k > 0) {
    int before = *w;
    placed = BreakVisibleChars(chars, lineStart, position, k, w, run);
    fPendingTabTextWidth += before - *w;
    if (placed < k) return placed;
  }
  if (fCurrentRuler != nullptr)
    *w -= static_cast<int>(fCurrentRuler->CalcPendingTabWidth(fPendingTab, fPendingTabTextWidth, *w));
  fPendingTab.pending = 0;
  return placed;
}

// Answers 1 when the character goes on this line and 0 when it is left for the next. Characters
// other than tabs take no width and are accepted even on a full line.
int TXFormatter::BreakCtrlChar(long lineStart, long position, int* w) {
  if (gTXParagCtrlChars.GetCurrCtrlChar() != kTXTab) return 1;
  if (*w < 1) return 0;
  // A new tab ends the text that the pending one was waiting for, so that one's width must be
  // taken off first or the pen position below would be wrong.
  if (fPendingTab.pending) {
    if (fCurrentRuler != nullptr)
      *w -= static_cast<int>(fCurrentRuler->CalcPendingTabWidth(fPendingTab, fPendingTabTextWidth, *w));
    fPendingTab.pending = 0;
  }
  // The pen is measured from the line's left edge, blanks included: in pixels, 400 available, 300
  // left and blanks of 20 put it at 120, with the limit at 420.
  long pen = static_cast<long>(fAvailableWidth) - *w + fLineLeftBlanks;
  long limit = static_cast<long>(fAvailableWidth) + fLineLeftBlanks;
  long width = fCurrentRuler != nullptr ? fCurrentRuler->GetTabWidth(pen, limit, &fPendingTab)
                                        : TXNextDefaultTabStop(pen) - pen;
  // For a tab that stays pending the width is only tested, not subtracted; CalcPendingTabWidth
  // supplies the final one once the text after it is known.
  if (fPendingTab.pending) {
    if (width <= *w) {
      fPendingTabTextWidth = 0;
      return 1;
    }
    *w = 0;
    return 0;
  }
  *w = static_cast<int>(std::max<long>(*w - width, -0x7FFFFFFFL));
  if (*w >= 0) return 1;
  // A tab wider than the line is still taken at the line's start; otherwise it would move from
  // line to line without being placed.
  return position == lineStart ? 1 : 0;
}

// --- Entering lines ---

long TXFormatter::InsertLine(TXLineInfo* line, TXFormattingInfo* record) {
  // A record whose line lies outside the table means appending, which both containers are told by
  // the index -1.
  long index = record->line < 0 || record->line > fLastLine ? -1 : record->line;
  if (fLines.Insert(&line->end, 1, index) == nullptr) return kTXErrOutOfMemory;
  // The ruler may change the height, so it is applied before the frame formatter sees the line.
  if (fCurrentRuler != nullptr) fCurrentRuler->AdjustLineHeight(&line->height);
  TXFormatReflowLines reflow;
  long error = fFrameFormatter->InsertLine(line->height, &reflow, index);
  ++fLastLine;
  if (reflow.reflowNeeded) {
    long end = line->end;
    CheckFramesReflow(&reflow, record, &end);
  }
  return error;
}

long TXFormatter::SetLineInfo(TXLineInfo* line, TXFormattingInfo* record, unsigned char allowReflow) {
  long i = record->line;
  long oldEnd = fLines.GetRangeEnd(i);
  record->oldEnd = oldEnd;
  fLines.SetRangeEnd(i, line->end);
  if (fCurrentRuler != nullptr) fCurrentRuler->AdjustLineHeight(&line->height);
  TXFormatReflowLines reflow;
  reflow.reflowAllowed = allowReflow;
  long error = fFrameFormatter->SetLineHeightInfo(line->height, i, &reflow);
  if (line->end > oldEnd) {
    long swallowed = 0;
    while (i + 1 + swallowed <= fLastLine && fLines.GetRangeEnd(i + 1 + swallowed) <= line->end)
      ++swallowed;
    if (swallowed > 0) {
      // Has to be read before RemoveLines, which shifts the later lines into these indexes.
      record->oldEnd = fLines.GetRangeEnd(i + swallowed);
      RemoveLines(swallowed, i + 1, &reflow);
    }
  }
  if (reflow.reflowNeeded) {
    long end = line->end;
    CheckFramesReflow(&reflow, record, &end);
  }
  return error;
}

// No frame formatter here asks for reflow of the formatter's lines; this serves one that would.
void TXFormatter::CheckFramesReflow(TXFormatReflowLines* reflow, TXFormattingInfo* record, long* end) {
  long line;
  if (reflow->GetLast(&line))
    record->rangeEnd = std::max(record->rangeEnd, fLines.GetRangeEnd(std::min(line, fLastLine)));
  // Only a line at or before the one just entered is broken again here; later ones are covered by
  // rangeEnd, which FormatRange takes over after SetLineInfo.
  if (!reflow->GetFirst(&line) || line > record->line || line > fLastLine) return;
  TXObjectIterator runs(fRuns, fLines.GetRangeStart(line));
  TXLineInfo info;
  BreakLine(fLines.GetRangeStart(line), fFrames->GetLineFormatWidth(line), &runs, &info);
  TXFormattingInfo again{line, 0, *end};
  if (reflow->reflowNeeded == 1) {
    SetLineInfo(&info, &again, 0);
  } else if (!fFrameFormatter->TestFrameOverflow(line, info.height.height)) {
    SetLineInfo(&info, &again, 1);
  } else {
    fFrameFormatter->ForceOverflow(line);
  }
}

// Shortens the line table, the frame formatter's records and fLastLine together; lines after the
// removed ones move down by count.
void TXFormatter::RemoveLines(long count, long firstLine, TXFormatReflowLines* reflow) {
  if (count < 1) return;
  fLines.Remove(firstLine, count);
  fFrameFormatter->RemoveLines(count, firstLine, reflow);
  fLastLine -= count;
}

// The height for an empty line, which has no runs of its own: that of the run at the text's end,
// or the defaults when there is no such run or its height is negative.
void TXFormatter::DefaultOrEndHeight(TXLineHeightInfo* info) {
  *info = {kTXDefaultLineHeight, kTXDefaultLineAscent};
  TXRun* run = fRuns == nullptr ? nullptr : fRuns->CharToTextRun(TextLength(), 0);
  if (run == nullptr) return;
  TXHeightMaxima maxima;
  maxima.Fold(run);
  if (maxima.Info().height >= 0) *info = maxima.Info();
}

bool TXFormatter::AppendEmptyLine() {
  long length = TextLength();
  if (fLastLine >= 0) {
    long lastStart = fLines.GetRangeStart(fLastLine);
    long lastEnd = fLines.GetRangeEnd(fLastLine);
    if (lastStart == lastEnd || lastEnd < 1 || !IsLineFeed(lastEnd - 1)) return false;
  }
  TXLineInfo line;
  line.end = fLastLine >= 0 ? length : 0;
  if (fLastLine >= 0)
    DefaultOrEndHeight(&line.height);
  else
    line.height = {kTXDefaultLineHeight, kTXDefaultLineAscent};
  TXFormattingInfo record{-1, 0, length};
  return InsertLine(&line, &record) == 0;
}

// Used when entering a line fails: the last line is stretched over the rest, so that the table
// still reaches the end of the text.
void TXFormatter::EndLastLineAtLength() {
  if (fLastLine >= 0) fLines.SetRangeEnd(fLastLine, TextLength());
}

void TXFormatter::FreeData(unsigned char appendEmptyLine) {
  fLines.FreeData(0);
  fFrameFormatter->FreeData();
  fLastLine = -1;
  if (appendEmptyLine) AppendEmptyLine();
}

// Less than kTXMinRulerTextWidth pixels between the margins: the right margin goes first, then the
// left one (with an indent that equalled it); an indent leaving too little goes; tabs past the width go.
void TXFormatter::CheckRulerSettings() {
  if (fRulers == nullptr) return;
  const long width = fFrames->GetLineFormatWidth(0);
  fRulers->NukePendingRuler();
  for (long i = 0; i < fRulers->Count(); ++i) {
    auto* ruler = dynamic_cast<TXAdvancedRuler*>(fRulers->RangeIndexToObject(i));
    if (ruler == nullptr) continue;
    long indent = ruler->Indent();
    long left = ruler->LeftMargin();
    long right = ruler->RightMargin();
    const long zero = 0;
    if (width - (left + right) < kTXMinRulerTextWidth) {
      ruler->SetAttributeValue(kTXRightMarginAttr, &zero);
      right = 0;
      if (width - left < kTXMinRulerTextWidth) {
        ruler->SetAttributeValue(kTXLeftMarginAttr, &zero);
        // An indent equal to the left margin goes with it; a different one is kept unless the next
        // test finds too little room.
        if (indent == left) {
          ruler->SetAttributeValue(kTXIndentAttr, &zero);
          indent = 0;
        }
      }
    }
    if (width - (indent + right) < kTXMinRulerTextWidth) ruler->SetAttributeValue(kTXIndentAttr, &zero);
    const TXTabsArray* tabs = ruler->Tabs();
    if (tabs == nullptr) continue;
    TXTabsArray kept;
    for (long t = 0; t < tabs->Count(); ++t)
      if (tabs->GetIndTab(t).position <= width) kept.InsertTab(tabs->GetIndTab(t));
    // The ruler is touched only when a tab was dropped, and a set left empty is passed as null.
    if (kept.Count() != tabs->Count()) ruler->SetTabs(kept.Count() == 0 ? nullptr : &kept);
  }
}

// --- Formatting ---

long TXFormatter::Format(long from, long to, long* firstLine, long* lastLine) {
  long first = -1;
  long last = -1;
  long error = 0;
  // With formatting held off nothing is broken and both results stay -1, but the table still gets
  // a line if it had none.
  if (fFormatEnableLevel < 0) {
    if (fLastLine < 0) AppendEmptyLine();
  } else {
    long length = TextLength();
    if (to < 0) to = length;
    // The text or rulers may have changed since the last pass, so neither the recorded offsets nor
    // the ruler found with them can be reused.
    gTXParagCtrlChars.Invalid();
    fCurrentRuler = nullptr;
    if (from <= 0 && to >= length) {
      error = FormatAll();
      first = 0;
      last = fLastLine;
    } else {
      error = FormatRange(from, to, &first, &last);
    }
  }
  if (firstLine != nullptr) *firstLine = first;
  if (lastLine != nullptr) *lastLine = last;
  return error;
}

long TXFormatter::FormatAll() {
  TXFormatReflowLines reflow;
  // The count comes from fLastLine, so the frame formatter is emptied before the table and the
  // index are reset.
  if (fLastLine >= 0) fFrameFormatter->RemoveLines(fLastLine + 1, 0, &reflow);
  fLines.SetCount(0);
  fLastLine = -1;
  const long length = TextLength();
  TXObjectIterator runs(fRuns, 0);
  long end = 0;
  // Ends because BreakLine takes at least one character. The width is asked for per line, since it
  // can depend on the frame the line falls in.
  for (long i = 0; end < length; ++i) {
    TXLineInfo line;
    BreakLine(end, fFrames->GetLineFormatWidth(i), &runs, &line);
    TXFormattingInfo record{i, end, length};
    if (long error = InsertLine(&line, &record); error != 0) {
      EndLastLineAtLength();
      return error;
    }
    end = line.end;
  }
  AppendEmptyLine();
  Compact();
  return 0;
}

long TXFormatter::FormatRange(long from, long to, long* firstLine, long* lastLine) {
  const long length = TextLength();
  long start = fLines.OffsetToRangeIndex(from, 0);
  if (start < 0) return FormatAll();
  if (from >= length && fLines.GetRangeLen(start) == 0) {
    // Only the empty last line: its height follows the run at the end, and its frame is placed again
    // (the line before it may have become its page's end).
    TXLineInfo line;
    line.end = length;
    DefaultOrEndHeight(&line.height);
    TXFormattingInfo record{fLastLine, length, to};
    // Format cleared the ruler and no BreakLine call finds it again on this path, yet SetLineInfo
    // needs it to adjust the height.
    fCurrentRuler = fRulers == nullptr ? nullptr : static_cast<TXRuler*>(fRulers->OffsetToObject(length, 0));
    long error = SetLineInfo(&line, &record, 1);
    *firstLine = *lastLine = fLastLine;
    return error;
  }
  // An offset on a line boundary is taken with the line that ends there: a deletion can leave a line
  // boundary inside the word that the edit shortened, and the line before that word may now take it.
  start = fLines.OffsetToRangeIndex(from, 1);
  bool paragraphStart = true;
  // A word cannot move back across a paragraph's start, so the line before is included only when
  // it does not end in a line end.
  if (start > 0 && !IsLineFeed(fLines.GetRangeEnd(start - 1) - 1)) {
    --start;
    paragraphStart = false;
  }
  long first = -1;
  long previousEnd = fLines.GetRangeStart(start);
  long oldEnd = previousEnd;
  TXObjectIterator runs(fRuns, previousEnd);
  long i = start;
  long error = 0;
  // New lines are matched against the old table: previousEnd is where the next line starts, oldEnd
  // how far the old lines have been replaced. Once both meet past the edited range, the remaining
  // lines still hold and the loop stops.
  for (;; ++i) {
    TXLineInfo line;
    BreakLine(previousEnd, fFrames->GetLineFormatWidth(i), &runs, &line);
    TXFormattingInfo record{i, oldEnd, to};
    bool firstMovedBack = i == start && !paragraphStart;
    if (i > fLastLine || oldEnd >= line.end) {
      if ((error = InsertLine(&line, &record)) != 0) {
        EndLastLineAtLength();
        break;
      }
    } else if (firstMovedBack && fLines.GetRangeEnd(i) == line.end) {
      // The line before the edited one took nothing back, so it keeps its entry and is not
      // reported as changed.
      first = i + 1;
      oldEnd = line.end;
    } else {
      error = SetLineInfo(&line, &record, 1);
      oldEnd = record.oldEnd;
      to = std::max(to, record.rangeEnd);
      if (first == -1 || first > i) first = i;
      if (error != 0) {
        EndLastLineAtLength();
        break;
      }
    }
    previousEnd = line.end;
    if (line.end >= length) break;
    // A line starting at `to` may have lost characters at its start (a deletion there): it is broken
    // again too.
    if (line.end == oldEnd && to < oldEnd && !firstMovedBack) break;
  }
  // Lines left over past the end of the text (their characters were all taken by the lines above).
  while (fLastLine > i && fLines.GetRangeEnd(i + 1) <= fLines.GetRangeEnd(i)) {
    TXFormatReflowLines reflow;
    RemoveLines(1, i + 1, &reflow);
  }
  // The empty line counts as changed only if it directly follows the last line broken; after an
  // early stop it may lie further down.
  bool appended = AppendEmptyLine() && fLastLine == i + 1;
  *firstLine = first;
  *lastLine = i + (appended ? 1 : 0);
  return error;
}

// Called once the characters have changed, while the line table still describes the old text:
// length is already the new one, and the ends are moved to suit it before Format breaks the lines
// again.
long TXFormatter::ReplaceRange(long offset, long removed, long inserted, unsigned long flags, long* firstLine,
                               long* lastLine) {
  TXChars* chars = fText->GetChars();
  fFrameFormatter->CharRangeChanged(chars, offset, removed, inserted, flags);
  const long length = chars->Count();
  const long delta = inserted - removed;
  // The final empty line is taken out when the change reaches the text's end, as the line end
  // before it may be gone; formatting adds it again where it is due.
  if (removed > 0 && offset + inserted == length && fLastLine > 0 && fLines.GetRangeLen(fLastLine) == 0) {
    TXFormatReflowLines reflow;
    RemoveLines(1, fLastLine, &reflow);
  }
  long lowest = -1;
  if (delta <= 0 && removed > 0) {
    // Ends inside the removed span fall to its start; ends after it move by delta; the lines left
    // empty by that go.
    const long spanEnd = offset + removed;
    // With ends 10, 20, 30 and 8 characters removed at 15, spanEnd is 23: 10 stays, 20 falls to 15
    // and 30 becomes 22.
    for (long i = 0; i <= fLastLine; ++i) {
      long end = fLines.GetRangeEnd(i);
      if (end >= spanEnd)
        fLines.SetRangeEnd(i, end + delta);
      else if (end > offset)
        fLines.SetRangeEnd(i, offset);
    }
    lowest = fLines.OffsetToRangeIndex(offset, 1);
    // Runs downwards so that a removal does not shift the lines still to be tested. The empty line
    // after a final line end has the same end as its predecessor but is kept.
    for (long i = fLastLine; i >= 1; --i) {
      bool finalAfterLineEnd = i == fLastLine && fLines.GetRangeEnd(i) == length && IsLineFeed(length - 1);
      if (fLines.GetRangeEnd(i) == fLines.GetRangeEnd(i - 1) && !finalAfterLineEnd) {
        TXFormatReflowLines reflow;
        RemoveLines(1, i, &reflow);
      }
    }
  } else if (delta > 0) {
    long line = fLines.OffsetToRangeIndex(offset, 0);
    // The line holding offset grows by the extra characters, and the ends after it move along with
    // it.
    fLines.AddToElements(std::max(line, 0L), delta, -1);
  }
  long first = -1;
  long last = -1;
  long error = Format(offset, offset + inserted, &first, &last);
  // The line shortened by the removal is reported even if Format found its first change further
  // down; the limit is needed because lines may have gone since lowest was taken.
  if (lowest >= 0 && (first < 0 || lowest < first)) first = std::min(lowest, fLastLine);
  if (firstLine != nullptr) *firstLine = first;
  if (lastLine != nullptr) *lastLine = last;
  return error;
}

// --- Heights after reading ---

void TXFormatter::CalcLinesHeights() {
  // Heights are not taken from the line table's stream but computed from the runs. They are
  // appended one by one, so the frame formatter must hold none yet, and fLines and fLastLine must
  // already be set.
  TXObjectIterator runs(fRuns, 0);
  for (long i = 0; i <= fLastLine; ++i) {
    long start = fLines.GetRangeStart(i);
    long end = fLines.GetRangeEnd(i);
    TXLineHeightInfo info;
    if (start == end)
      DefaultOrEndHeight(&info);
    else
      CalcRunsHeight(start, end - start, &runs, &info);
    auto* ruler = fRulers == nullptr ? nullptr : static_cast<TXRuler*>(fRulers->OffsetToObject(start, 0));
    if (ruler != nullptr) ruler->AdjustLineHeight(&info);
    fFrameFormatter->InsertLineHeightInfo(info, -1);
  }
  // Placing lines in frames waits until all heights are entered.
  fFrameFormatter->Format();
}

// --- Stream form ---

long TXFormatter::WriteToStream(TXStream* stream) {
  // The form is a four-byte count, high byte first, then one length byte per line, then the frame
  // formatter's data; 300 lines start with 0, 0, 1, 44.
  long count = fLastLine + 1;
  std::vector<unsigned char> lengths(static_cast<size_t>(std::max(count, 0L)));
  for (long i = 0; i < count; ++i) {
    long length = fLines.GetRangeLen(i);
    // Lengths are checked before the first write, so a line too long for a byte fails with nothing
    // written.
    if (length < 0 || length > 255) return kTXErrInconsistent;
    lengths[static_cast<size_t>(i)] = static_cast<unsigned char>(length);
  }
  unsigned char head[4] = {static_cast<unsigned char>(count >> 24), static_cast<unsigned char>(count >> 16),
                           static_cast<unsigned char>(count >> 8), static_cast<unsigned char>(count)};
  if (long error = stream->WriteBytes(head, 4); error != 0) return error;
  if (count > 0)
    if (long error = stream->WriteBytes(lengths.data(), count); error != 0) return error;
  return fFrameFormatter->WriteToStream(stream);
}

long TXFormatter::ReadFromStream(TXStream* stream) {
  // The characters must have been read already, because the stored lengths are checked against
  // them.
  TXChars* chars = fText->GetChars();
  const long length = chars->Count();
  // A failure leaves a table without lines, not even the empty one, so the caller has to format
  // before using it.
  auto fail = [&](long error) {
    fLines.SetCount(0);
    fFrameFormatter->FreeData();
    fLastLine = -1;
    return error;
  };
  unsigned char head[4];
  if (long error = stream->ReadBytes(head, 4); error != 0) return fail(error);
  long count = static_cast<long>(head[0]) << 24 | static_cast<long>(head[1]) << 16 |
               static_cast<long>(head[2]) << 8 | head[3];
  // Every line but a final empty one holds a character: more lines than that cannot be right.
  if (count < 1 || count > length + 1) return fail(kTXErrInconsistent);
  std::vector<unsigned char> lengths(static_cast<size_t>(count));
  if (long error = stream->ReadBytes(lengths.data(), count); error != 0) return fail(error);
  long sum = 0;
  for (long i = 0; i < count; ++i) {
    long n = lengths[static_cast<size_t>(i)];
    bool last = i == count - 1;
    // An empty line is accepted only in last place, and only if the text is empty or ends in a
    // line end: the condition under which AppendEmptyLine makes one.
    bool emptyAllowed = last && (length == 0 || (sum == length && IsLineFeed(length - 1)));
    if ((n == 0 && !emptyAllowed) || (!fNoWrap && n > kTXMaxLineChars)) return fail(kTXErrInconsistent);
    sum += n;
  }
  if (sum != length) return fail(kTXErrInconsistent);
  if (long error = fLines.SetCount(count); error != 0) return fail(error);
  // The lengths are added up into ends only after the whole set has passed: 12, 7, 0 become 12,
  // 19, 19.
  sum = 0;
  for (long i = 0; i < count; ++i) {
    sum += lengths[static_cast<size_t>(i)];
    fLines.SetRangeEnd(i, sum);
  }
  fFrameFormatter->FreeData();
  if (long error = fFrameFormatter->ReadFromStream(stream); error != 0) return fail(error);
  if (auto* multi = dynamic_cast<TXMultiFrameFormatter*>(fFrameFormatter); multi != nullptr)
    if (long error = multi->CheckPageBreaks(chars); error != 0) return fail(error);
  // Set after the last step that can fail and before the heights, whose loop runs up to it.
  fLastLine = count - 1;
  CalcLinesHeights();
  return 0;
}
