// The line layout. A layout fetches the line's characters once, cuts the line into pieces at control
// characters and style-run boundaries, measures them (settling tabs as the formatter does, so that the
// line is drawn as it was broken) and places the line by its ruler's justification. It leaves the shared
// control-character scanner empty, so that the formatter never continues a scan the layout made.
#include "text/engine/TXLine.h"

#include <algorithm>

#include "graphics/GrafPorts.h"
#include "objects/Rect.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXRulerRange.h"
#include "text/engine/TXStyledText.h"

namespace {

// Turns one line of styled text into pieces with widths and a left edge, then answers drawing,
// hit-testing and hilite questions from them. DoLineLayout must come first: it fetches the
// characters, cuts the pieces, trims trailing blanks where the justification asks for it, and
// measures. Draw and the conversions walk the same pieces from fLeftEdge, adding each full width,
// so the picture, the caret and the hilite agree. The characters aren't kept between calls; they
// are fetched again when needed and released afterwards. Piece offsets count from the line's
// start, and widths are 16.16 fixed point.
constexpr unsigned char kTXLineTab = 9;
constexpr unsigned char kTXLineFeedChar = 10;
constexpr unsigned char kTXLineReturnChar = 13;
// This is 32767 whole pixels in fixed point, the same limit DoLineLayout applies to a given width.
constexpr Fixed kTXLineUnlimitedWidth = 0x7FFF0000;

bool IsLineEnd(unsigned short ch) {
  return ch == kTXLineFeedChar || ch == kTXLineReturnChar;
}

long RoundToPixel(long x) {
  // Adding half a pixel before the shift rounds to the nearest: 10.5 is 0xA8000, becomes 0xB0000
  // and gives 11, while 10.25 gives 10.
  return (x + 0x8000) >> 16;
}

bool IsIndivisiblePiece(const TXLineRunInfo& piece) {
  // Such a piece has no positions inside it that its run could be asked about; the shared helpers
  // for indivisible pieces answer instead.
  return piece.ctrlChar != 0 || (piece.run->GetObjFlags() & kTXObjIndivisible) != 0;
}

Fixed FullWidth(const TXLineRunInfo& piece) {
  return piece.width + piece.extraWidth;
}

// The next control character at or after position, refilling the scanner when it ran out before end
// (a scan stops after 32 control characters).
long NextCtrlOffset(TXChars* chars, long position, long end) {
  for (;;) {
    long ctrl = gTXParagCtrlChars.GetCurrCtrlOffset();
    // Control characters before position belong to pieces already made and are dropped.
    while (ctrl >= 0 && ctrl < position) {
      gTXParagCtrlChars.Consume();
      ctrl = gTXParagCtrlChars.GetCurrCtrlOffset();
    }
    // A negative result is final only when the scan has reached end; otherwise the next stretch is
    // scanned from where the last one stopped.
    if (ctrl >= 0 || gTXParagCtrlChars.ScanEnd() >= end) return ctrl;
    gTXParagCtrlChars.Define(chars, std::max(gTXParagCtrlChars.ScanEnd(), position), end);
  }
}

}  // namespace

TXLine::TXLine(TXStyledText* text, TXRulerRange* rulers)
    : fText(text), fRulers(rulers), fRuns(new TXArray(sizeof(TXLineRunInfo), 4)) {}

TXLine::~TXLine() {
  // The layout owns only the piece array; the text, the rulers and the runs belong to others.
  delete fRuns;
}

// `GetLineChars` guarantees no more than kTXLineCharsBufferSize characters, as many as a wrapping line
// holds; a longer line (a text that does not wrap) is copied into the layout's own buffer.
const unsigned short* TXLine::FetchChars(long* chunk) {
  *chunk = -1;
  // An empty line has no characters to fetch, and callers treat null as nothing to measure or
  // draw.
  if (fLineLength < 1) return nullptr;
  TXChars* chars = fText->GetChars();
  // Only this path can set chunk. With the layout's own buffer it stays -1, and ReleaseChars then
  // does nothing.
  if (fLineLength <= kTXLineCharsBufferSize) return chars->GetLineChars(fLineStart, fLineLength, chunk);
  fLongLine.resize(static_cast<size_t>(fLineLength));
  TXTextDescriptor target;
  target.Set(fLongLine.data(), fLineLength);
  return chars->CopyTo(&target, fLineStart, fLineLength) == 0 ? fLongLine.data() : nullptr;
}

void TXLine::ReleaseChars(long chunk) {
  if (chunk >= 0) fText->GetChars()->ReleaseCharChunk(chunk);
}

// --- Laying out ---

void TXLine::DoLineLayout(long start, long length, long formatWidth) {
  // The start offset alone identifies the present layout. A call with the same start keeps the
  // existing pieces, whatever length and width it passes.
  if (start == fLineStart) return;
  TXChars* text = fText->GetChars();
  const long count = text->Count();
  // Start and length are brought inside the text before use, so the character reads below can't
  // run past its end.
  start = std::clamp(start, 0L, count);
  length = std::clamp(length, 0L, count - start);
  fLineStart = start;
  fLineLength = length;
  // A width below 1 means unlimited; larger ones are capped at 32767 before the shift so that they
  // fit in a Fixed.
  fFormatWidth =
      formatWidth < 1 ? kTXLineUnlimitedWidth : static_cast<Fixed>(std::min(formatWidth, 32767L) << 16);
  fRuler = fRulers == nullptr ? nullptr : static_cast<TXRuler*>(fRulers->OffsetToObject(start, 0));
  fLeftEdge = 0;

  long chunk = -1;
  const unsigned short* chars = FetchChars(&chunk);
  if (chars == nullptr) {
    // Without characters the pieces of the previous line must go, or the conversions would answer
    // from them.
    fRuns->SetCount(0);
    fLastRun = -1;
    fVisibleLength = 0;
    fEmpty = 1;
  } else {
    DefineRuns(chars, start, length);
  }

  long trailingPieces = 0;
  fVisibleLength = chars == nullptr ? 0 : CalcVisibleLength(chars, length, &trailingPieces);
  fEmpty = fVisibleLength == 0;

  unsigned char just = kTXJustLeft;
  if (fRuler != nullptr) fRuler->GetAttributeValue(kTXJustAttr, &just);
  // Full justification isn't applied to an empty line, the last line of the text or one closed by
  // a line end. The test of fEmpty comes first and also covers null characters, so chars is read
  // only when it exists.
  if (just == kTXJustFull && (fEmpty || start + length >= count || IsLineEnd(chars[length - 1])))
    just = kTXJustLeft;
  // This kind stretches those last lines too, and from here on it is handled as full
  // justification.
  if (just == kTXJustFullAll) just = fEmpty ? kTXJustLeft : kTXJustFull;
  if (just == kTXJustFull || just == kTXJustRight) {
    // Trailing blanks and line ends take no room: the last visible character ends the line.
    fLastRun -= trailingPieces;
    fRuns->SetCount(fLastRun + 1);
    if (fLastRun >= 0) {
      TXLineRunInfo* last = PieceAt(fLastRun);
      // The last kept piece is cut at the visible end. Take a piece at 0 of length 5 whose last
      // character is a blank, then a line end with nothing visible: the visible length is 4, the
      // second piece goes and the first gets length 4.
      last->length = fVisibleLength - last->offset;
    }
  } else {
    // Centred and left lines keep their trailing blanks.
    fVisibleLength = length;
  }

  // The left blanks depend on whether the line opens a paragraph: at offset 0 or right after a
  // line end.
  const unsigned char paragraphStart = start == 0 || IsLineEnd(text->GetChar(start - 1));
  Fixed left = fRuler == nullptr ? 0 : static_cast<Fixed>(fRuler->GetLineLeftBlanks(paragraphStart));
  Fixed right = fRuler == nullptr ? 0 : static_cast<Fixed>(fRuler->GetLineRightBlanks());
  fLeftEdge = left;
  const Fixed available = fFormatWidth - (left + right);
  const Fixed used = chars == nullptr ? 0 : DefineRunWidths(chars, available, paragraphStart);
  // What the pieces leave of the width between the blanks. Right justification shifts the line by
  // it, centring by half of it, and full justification spreads it over the pieces.
  const Fixed rest = available - used;
  if (just == kTXJustRight)
    fLeftEdge += rest;
  else if (just == kTXJustCenter)
    fLeftEdge += FixedDivide(rest, 0x20000);
  else if (just == kTXJustFull && chars != nullptr)
    DefineRunsExtraWidths(chars, rest);

  // The characters must stay held until here, since measuring and stretching still read them.
  ReleaseChars(chunk);
  gTXParagCtrlChars.Invalid();
}

void TXLine::InsertRun(long offset, long length, TXRun* run, unsigned char ctrlChar) {
  TXLineRunInfo piece;
  piece.run = run;
  piece.offset = offset;
  piece.length = length;
  piece.ctrlChar = ctrlChar;
  // fLastRun follows the count only if the insertion worked, so it keeps naming an existing piece.
  if (fRuns->Insert(&piece, 1, -1) != nullptr) fLastRun = fRuns->Count() - 1;
}

// Every control character is a piece of its own; the characters between control characters and run
// boundaries make the other pieces.
void TXLine::DefineRuns(const unsigned short* chars, long start, long length) {
  fRuns->SetCount(0);
  fLastRun = -1;
  TXChars* text = fText->GetChars();
  const long end = start + length;
  // The scan is set to this line before the first NextCtrlOffset call, which relies on its state.
  gTXParagCtrlChars.Define(text, start, end);
  TXObjectIterator runs(fText->GetRuns(), start);
  long position = start;
  while (position < end && runs.Object() != nullptr) {
    // The last run may go on past the line, so its part is cut at the line's end.
    const long runEnd = std::min(runs.Offset() + runs.Length(), end);
    auto* run = static_cast<TXRun*>(runs.Object());
    while (position < runEnd) {
      long ctrl = NextCtrlOffset(text, position, end);
      // With "ab", a tab and "cd" in one run the loop makes three pieces: 0..2, the tab at 2, and
      // 3..5. A run boundary between c and d would make a fourth.
      if (ctrl == position) {
        InsertRun(position - start, 1, run, static_cast<unsigned char>(chars[position - start]));
        gTXParagCtrlChars.Consume();
        ++position;
        continue;
      }
      // A control character beyond this run, or none at all, lets the piece reach the run's end;
      // the scanner keeps a later one for the following runs.
      long pieceEnd = ctrl > position && ctrl < runEnd ? ctrl : runEnd;
      InsertRun(position - start, pieceEnd - position, run, 0);
      position = pieceEnd;
    }
    runs.Next();
  }
}

long TXLine::CalcVisibleLength(const unsigned short* chars, long length, long* trailingPieces) {
  long visible = length;
  *trailingPieces = 0;
  // Walks back from the line's end, taking off what each run calls invisible, and stops at the
  // first piece that shows something. Pieces that vanish whole are counted, so that DoLineLayout
  // can drop them.
  for (long i = fLastRun; i >= 0; --i) {
    const TXLineRunInfo piece = *PieceAt(i);
    long seen = piece.run->VisibleLen(chars + piece.offset, piece.length);
    visible -= piece.length - seen;
    if (seen > 0) break;
    ++*trailingPieces;
  }
  return visible;
}

void TXLine::GetRunDisplayInfo(const unsigned short* chars, const TXLineRunInfo* piece,
                               TXLineRunDisplayInfo* info) const {
  // The pointer is moved to the piece's first character, so offsets passed to a run count from the
  // piece.
  info->chars = chars + piece->offset;
  info->length = piece->length;
  info->width = piece->width;
  info->extraWidth = piece->extraWidth;
}

Fixed TXLine::RunMeasure(const unsigned short* chars, const TXLineRunInfo* piece) {
  TXLineRunDisplayInfo info;
  GetRunDisplayInfo(chars, piece, &info);
  return piece->run->MeasureWidth(info);
}

Fixed TXLine::RunCharToPixel(const unsigned short* chars, const TXLineRunInfo* piece, long offset) {
  TXLineRunDisplayInfo info;
  GetRunDisplayInfo(chars, piece, &info);
  // Tabs, line ends and indivisible runs skip the run's own character positions.
  if (IsIndivisiblePiece(*piece)) return TXIndivisibleCharToPixel(info, offset);
  return piece->run->CharToPixel(info, offset);
}

Fixed TXLine::CalcAlignTabWidth(const unsigned short* chars, const TXPendingTab& tab, Fixed textWidth,
                                const TXLineRunInfo& piece) {
  long k = SearchChar(tab.character, chars + piece.offset, piece.length);
  // The aligning character isn't in this piece; the tab goes on waiting.
  if (k < 0) return -1;
  TXLineRunInfo before = piece;
  before.length = k;
  Fixed prefix = k == 0 ? 0 : RunMeasure(chars, &before);
  // The tab takes what is left of its width after the text before the aligning character. With 100
  // to fill, 30 already passed and 20 in front of the character in this piece, it gets 50. It
  // never becomes negative.
  return static_cast<Fixed>(std::max(0L, tab.width - textWidth - prefix));
}

// Tabs are settled as the formatter settles them: a tab that is not a left one waits for the text
// after it (up to the next tab, or its align character) before its width is known. Tab stops are
// searched up to the available width beyond the left blanks, the formatter's limit, so that the
// layout places every tab where the line break measured it.
Fixed TXLine::DefineRunWidths(const unsigned short* chars, Fixed available, unsigned char isParagraphStart) {
  const long leftBlanks = fRuler == nullptr ? 0 : fRuler->GetLineLeftBlanks(isParagraphStart);
  TXPendingTab pending;
  long pendingPiece = -1;
  long textSinceTab = 0;
  long x = 0;
  auto settle = [&]() {
    // By now x includes the text after the tab, so available - x is the room still free on the
    // line.
    long width = fRuler == nullptr ? 0 : fRuler->CalcPendingTabWidth(pending, textSinceTab, available - x);
    PieceAt(pendingPiece)->width = static_cast<Fixed>(width);
    x += width;
    pending.pending = 0;
  };
  for (long i = 0; i <= fLastRun; ++i) {
    // The pieces live in a relocatable block that measuring may move: each is read by value and
    // written back through its index.
    TXLineRunInfo piece = *PieceAt(i);
    if (piece.ctrlChar == kTXLineTab) {
      // A new tab ends the text the waiting one was collecting, and x must be right before the new
      // stop is looked up.
      if (pending.pending) settle();
      // Tab stops are searched from the paragraph's edge, so the left blanks are added to both the
      // pen and the limit.
      long pen = x + leftBlanks;
      long width = fRuler != nullptr ? fRuler->GetTabWidth(pen, available + leftBlanks, &pending)
                                     : TXNextDefaultTabStop(pen) - pen;
      if (fRuler != nullptr && pending.pending) {
        // The waiting tab counts as zero wide for now, and its index is kept so that settle can
        // fill in the width.
        PieceAt(i)->width = 0;
        textSinceTab = 0;
        pendingPiece = i;
      } else {
        PieceAt(i)->width = static_cast<Fixed>(width);
        x += width;
      }
      continue;
    }
    if (piece.ctrlChar != 0) {
      // Other control characters, line ends among them, take no room.
      PieceAt(i)->width = 0;
      continue;
    }
    piece.width = RunMeasure(chars, &piece);
    // The width is stored before the align test, which measures a shortened copy of the piece and
    // leaves the stored one alone.
    PieceAt(i)->width = piece.width;
    if (pending.pending && pending.kind == kTXTabAligned) {
      Fixed settled = CalcAlignTabWidth(chars, pending, static_cast<Fixed>(textSinceTab), piece);
      if (settled >= 0) {
        PieceAt(pendingPiece)->width = settled;
        x += settled;
        pending.pending = 0;
      } else {
        PieceAt(pendingPiece)->width = 0;
      }
    }
    // Only text after an unsettled tab is collected; once an aligned tab is settled, the rest of
    // its piece just moves x.
    if (pending.pending) textSinceTab += piece.width;
    x += piece.width;
  }
  // The end of the line closes a waiting tab as a further tab would.
  if (pending.pending) settle();
  return static_cast<Fixed>(x);
}

Fixed TXLine::CalcFullJustifPortions(const unsigned short* chars, Fixed* portions, long* count) {
  long total = 0;
  *count = 0;
  for (long i = fLastRun; i >= 0; --i) {
    const TXLineRunInfo piece = *PieceAt(i);
    // Going backwards, the first tab met is the line's last one. Text before it has to stay at its
    // stop.
    if (piece.ctrlChar == kTXLineTab) break;
    Fixed portion = 0;
    if (piece.ctrlChar == 0) {
      TXLineRunDisplayInfo info;
      GetRunDisplayInfo(chars, &piece, &info);
      portion = piece.run->FullJustifPortion(info);
      ++*count;
    }
    portions[i] = portion;
    total += portion;
  }
  // The sum is made in a long and capped to the largest Fixed value.
  return static_cast<Fixed>(std::min(total, 0x7FFFFFFFL));
}

// Only the text after the line's last tab is stretched, each piece in proportion to its run's weight.
void TXLine::DefineRunsExtraWidths(const unsigned short* chars, Fixed extra) {
  // The weights sit in an array of fixed size, so a line with more pieces is left unstretched.
  if (extra == 0 || fLastRun + 1 > kTXMaxJustifiedPieces || fLastRun < 0) return;
  if (fLastRun == 0) {
    PieceAt(0)->extraWidth = extra;
    return;
  }
  Fixed portions[kTXMaxJustifiedPieces] = {};
  long count = 0;
  Fixed total = CalcFullJustifPortions(chars, portions, &count);
  // Without any weight there is nothing to divide by, and the line stays as measured.
  if (total == 0) return;
  for (long i = fLastRun; i >= 0; --i) {
    TXLineRunInfo* piece = PieceAt(i);
    if (piece->ctrlChar == kTXLineTab) break;
    // Weights of 1 and 3 share an extra 8 as 2 and 6. Control pieces get nothing.
    if (piece->ctrlChar == 0) piece->extraWidth = FixedMultiply(FixedDivide(portions[i], total), extra);
  }
}

// --- Drawing ---

void TXLine::Draw(const Rect& lineRect, int ascent) {
  if (fEmpty || fLastRun < 0) return;
  long chunk = -1;
  const unsigned short* chars = FetchChars(&chunk);
  if (chars == nullptr) return;
  // The baseline in whole pixels; x stays in fixed point, so fractions add up over the pieces and
  // rounding is done only for the pen.
  const long y = static_cast<long>(lineRect.top) + ascent;
  long x = fLeftEdge + (static_cast<long>(lineRect.left) << 16);
  for (long i = 0; i <= fLastRun; ++i) {
    const TXLineRunInfo piece = *PieceAt(i);
    // Control characters aren't drawn, but their width below still moves x, which is how tabs open
    // a gap.
    if (piece.ctrlChar == 0) {
      MoveTo(RoundToPixel(x), y);
      TXLineRunDisplayInfo info;
      GetRunDisplayInfo(chars, &piece, &info);
      piece.run->Draw(info, static_cast<int>(x), lineRect, ascent);
    }
    x += FullWidth(piece);
  }
  ReleaseChars(chunk);
}

// --- Conversions ---

long TXLine::CharToRun(long offset, unsigned char trailing, Fixed* x) {
  // A trailing position belongs to the character before it. In a line starting at 100, offset 105
  // gives index 5, or 4 when trailing, so at a piece boundary the flag picks the side. At the
  // line's start it is ignored.
  long index = offset - fLineStart - (trailing && offset != fLineStart ? 1 : 0);
  // Positions in trimmed blanks are pulled back to the last visible character, and an empty line
  // gives 0.
  index = std::max(0L, std::min(fVisibleLength - 1, index));
  long x64 = fLeftEdge;
  long i = 0;
  for (; i < fLastRun; ++i) {
    const TXLineRunInfo* piece = PieceAt(i);
    if (index < piece->offset + piece->length) break;
    x64 += FullWidth(*piece);
  }
  *x = static_cast<Fixed>(x64);
  return i;
}

long TXLine::CharacterToPixel(long offset, unsigned char trailing) {
  if (fLastRun < 0) return RoundToPixel(fLeftEdge);
  Fixed x = 0;
  long i = CharToRun(offset, trailing, &x);
  const TXLineRunInfo piece = *PieceAt(i);
  const long rel = std::clamp(offset - (fLineStart + piece.offset), 0L, piece.length);
  long within = 0;
  // The piece's full width already gives its right edge, so no characters are fetched. A trailing
  // position at a boundary ends here, including the extra width.
  if (rel == piece.length) {
    within = FullWidth(piece);
  } else if (rel > 0) {
    long chunk = -1;
    const unsigned short* chars = FetchChars(&chunk);
    if (chars != nullptr) within = RunCharToPixel(chars, &piece, rel);
    ReleaseChars(chunk);
  }
  return RoundToPixel(static_cast<long>(x) + within);
}

long TXLine::PixelToRun(Fixed* x) {
  // A point left of the text counts as the text's own edge.
  long rest = std::max(0L, static_cast<long>(*x) - fLeftEdge);
  for (long i = 0; i <= fLastRun; ++i) {
    Fixed full = FullWidth(*PieceAt(i));
    // On return x holds the distance inside the piece found. Pieces without width are passed over
    // because the comparison is strict.
    if (rest < full) {
      *x = static_cast<Fixed>(rest);
      return i;
    }
    rest -= full;
  }
  *x = FullWidth(*PieceAt(fLastRun));
  // Beyond the last piece, the answer is that piece at its full width.
  return fLastRun;
}

TXRun* TXLine::PixelToCharacter(int x, TXOffsetRange* out) {
  if (fLastRun < 0) {
    // A line without pieces gives a caret at its start and no run.
    out->Set(fLineStart, fLineStart, 0, 0);
    return nullptr;
  }
  Fixed within = x;
  const long i = PixelToRun(&within);
  const TXLineRunInfo piece = *PieceAt(i);
  // A point past the text can land on the line end that closes the line. The empty range at 0 puts
  // the caret before that character, keeping it on this line.
  if (IsLineEnd(piece.ctrlChar)) {
    out->Set(0, 0, 0, 0);
  } else {
    long chunk = -1;
    const unsigned short* chars = FetchChars(&chunk);
    TXLineRunDisplayInfo info;
    GetRunDisplayInfo(chars, &piece, &info);
    if (IsIndivisiblePiece(piece))
      TXIndivisiblePixelToChar(info, within, out);
    else
      piece.run->PixelToChar(info, within, out);
    ReleaseChars(chunk);
  }
  // The range so far counts from the piece, and this turns it into text offsets.
  out->Offset(fLineStart + piece.offset);
  return piece.run;
}

// --- Hilites ---

void TXLine::CalcRunHilite(const unsigned short* chars, long from, long to, long pieceIndex, Fixed* start,
                           Fixed* width, Fixed* x, unsigned char toEdges, bool* touched) {
  const TXLineRunInfo piece = *PieceAt(pieceIndex);
  const long pieceX = *x;
  *x = static_cast<Fixed>(pieceX + FullWidth(piece));
  const long pieceStart = piece.offset;
  const long pieceEnd = piece.offset + piece.length;
  // A piece outside the range adds nothing, but x has been moved past it already so that the next
  // piece starts in the right place.
  if (from >= pieceEnd || to <= pieceStart) return;
  long s = from <= pieceStart ? pieceX : pieceX + RunCharToPixel(chars, &piece, from - pieceStart);
  long e =
      to >= pieceEnd ? pieceX + FullWidth(piece) : pieceX + RunCharToPixel(chars, &piece, to - pieceStart);
  // A range covering the first character reaches the left edge across the ruler's blanks, and
  // below, one covering the last piece reaches the full width.
  if (toEdges && pieceIndex == 0 && from <= pieceStart) s = 0;
  if (toEdges && pieceIndex == fLastRun && to >= pieceEnd) e = fFormatWidth;
  // A run may place later characters further left, so the ends are put in order before the width
  // is added.
  if (e < s) std::swap(s, e);
  if (!*touched) {
    *start = static_cast<Fixed>(s);
    *touched = true;
  }
  *width = static_cast<Fixed>(*width + (e - s));
}

void TXLine::GetLineHilite(TXOffsetRange range, TXLineHilite* out, unsigned char toEdges) {
  range.CheckBounds();
  if (range.start.offset == range.end.offset) {
    // A caret is one pixel wide and kept inside the line: with a width of 300, a position of 300
    // is moved to 299.
    long x = CharacterToPixel(range.start.offset, range.start.trailing);
    long widest = std::max(0L, (static_cast<long>(fFormatWidth) >> 16) - 1);
    out->start = static_cast<Fixed>(std::clamp(x, 0L, widest) << 16);
    out->width = 0x10000;
    return;
  }
  const long from = std::max(0L, range.start.offset - fLineStart);
  // The visible end limits the range, so trimmed blanks never add width.
  const long to = std::min(fVisibleLength, range.end.offset - fLineStart);
  Fixed start = 0;
  Fixed width = 0;
  Fixed x = fLeftEdge;
  bool touched = false;
  long chunk = -1;
  const unsigned short* chars = FetchChars(&chunk);
  if (chars != nullptr)
    for (long i = 0; i <= fLastRun; ++i)
      CalcRunHilite(chars, from, to, i, &start, &width, &x, toEdges, &touched);
  ReleaseChars(chunk);
  if (!touched) {
    // Nothing visible in the range (an empty line, or trailing blanks that take no room).
    start = from >= fVisibleLength ? x : fLeftEdge;
    // An empty line whose start and end are both covered gets the full width from 0, so a
    // selection across blank lines shows no holes. Without toEdges the width stays 0.
    if (toEdges && from <= 0) start = 0;
    width = toEdges && to >= fVisibleLength ? fFormatWidth - start : 0;
  }
  out->start = start;
  out->width = width;
}
