// The selection: its range and state, its drawing (inverted, outlined, or only what changed when one end
// moves), and the arrow keys' moves.
#include "text/engine/TXHilite.h"

#include <algorithm>
#include <cstdlib>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/Scrolling.h"
#include "graphics/Shapes.h"
#include "kernel/RealClock.h"
#include "text/engine/TXDisplay.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXGraphicsRun.h"
#include "text/engine/TXLine.h"
#include "text/engine/TXRun.h"

#include "text/engine/Dazidizivi.h"

// Keeps a text selection as fRange and fState and draws it by toggling: inverting or xor-outlining
// the same place twice restores the pixels. A change therefore draws the old selection again with
// the old values, stores the new ones and draws once more. Taps, drags and arrow keys become
// offsets through the display and the root, then pass through SetHiliteRange, or through
// SetHiliteStart and SetHiliteEnd, which try to repaint only the difference. A graphics run with
// its own hilite does its own drawing. The cached caret rectangle and arrow column become -1 when
// the range moves.
void TXHilite::SetHiliteState(unsigned char state) {
  if (state == fState) return;
  if (TXRun* run = IsCustomHilite(fRange)) {
    // The run draws its own hilite, and none while inactive.
    fState = state;
    // The run is told of the new state even when drawing is held off; the last argument then tells
    // it not to draw.
    const bool draw = MayDraw();
    TXDrawEnv env;
    if (draw) fDisplay->SetDrawEnv(&env);
    TXRunPositionInfo position;
    CalcRangePosition(fRange, &position);
    run->SetHilite(static_cast<char>(state == kTXHiliteInactive ? 0 : state), position, draw ? 1 : 0);
    if (draw) fDisplay->RestoreDrawEnv(env);
    return;
  }
  // With drawing held off only the state is recorded.
  if (!MayDraw()) {
    fState = state;
    return;
  }
  // The hilite in its old state is drawn once more, which takes it off, then in the new one.
  TXDrawEnv env;
  fDisplay->SetDrawEnv(&env);
  // fState must still hold the old state here, because HiliteRect picks inversion or outline by
  // it. An outline can't be taken off by an inversion. From hidden, this call draws nothing for
  // ordinary text.
  if (fDrawn) Draw();
  fState = state;
  Draw();
  fDisplay->RestoreDrawEnv(env);
}

TXRun* TXHilite::IsCustomHilite(const TXOffsetRange& range) {
  if (fRoot == nullptr) return nullptr;
  TXRun* run = fRoot->IsRangeGraphicsRun(&range);
  // Two conditions count: the range is exactly one graphics run, and that run carries the
  // own-hilite flag. Other graphics runs are inverted like text.
  return run != nullptr && (run->GetObjFlags() & kTXObjOwnHilite) != 0 ? run : nullptr;
}

void TXHilite::CalcRangePosition(const TXOffsetRange& range, TXRunPositionInfo* position) {
  Rect bounds{};
  fRoot->GetRangeBounds(range, &bounds);
  position->top = bounds.top;
  position->height = bounds.bottom - bounds.top;
  // Horizontal values go out as 16.16 fixed point, vertical ones as whole pixels: bounds from 12
  // to 52 give a left of 0xC0000 and a width of 0x280000.
  position->left = static_cast<Fixed>(static_cast<long>(bounds.left) << 16);
  position->width = static_cast<Fixed>(static_cast<long>(bounds.right - bounds.left) << 16);
}

void TXHilite::Invalid(unsigned char hide) {
  if (hide) SetHiliteState(kTXHiliteHidden);
  // A top of -1 marks the rectangle as unknown, so GetCaretRect computes it afresh at its next
  // call.
  fCaretRect.top = -1;
  fColumn = -1;
}

int TXHilite::SetHiliteRange(const TXOffsetRange& requested, unsigned char show, unsigned char) {
  TXOffsetRange range = requested;
  range.CheckBounds();
  // A stored selection always lies inside the text.
  long length = fRoot != nullptr ? fRoot->TextLength() : 0;
  range.start.offset = std::clamp(range.start.offset, 0L, length);
  range.end.offset = std::clamp(range.end.offset, 0L, length);
  if (fState == kTXHiliteInactive) show = 0;
  // The same range goes on past this test only when it must become visible; the method then shows
  // it and still returns 0, since the range itself did not change.
  if (range == fRange && (fState == kTXHiliteShown || !show)) return 0;
  // This is the default for ranges set by a caller. Click and ArrowKey put their own value in
  // afterwards.
  fWordSelection = 1;
  unsigned char previous = fState;
  // The old selection has to come off while fRange still holds it; after the assignment below its
  // pixels could no longer be found.
  SetHiliteState(kTXHiliteHidden);
  fCaretRect.top = -1;
  fColumn = -1;
  bool changed = !(range == fRange);
  fRange = range;
  // Without show the earlier state returns, so an inactive selection gets its outline at the new
  // range and a shown one stays shown.
  SetHiliteState(show ? kTXHiliteShown : previous);
  return changed ? 1 : 0;
}

// Moves one end only. A range reaching outside the selection pulls the end it passes; one inside
// pulls the nearer end, and a tie goes to the end. With 10..20 selected, a caret at 13 is 3 from
// the start and 7 from the end, so the selection becomes 13..20; a caret at 15 gives 10..15.
void TXHilite::ExtendHilite(const TXOffsetRange& range) {
  if (range.start.offset < fRange.start.offset) {
    SetHiliteStart(range.start);
  } else if (range.end.offset > fRange.end.offset) {
    SetHiliteEnd(range.end);
  } else if (range.start.offset - fRange.start.offset < fRange.end.offset - range.end.offset) {
    SetHiliteStart(range.start);
  } else {
    SetHiliteEnd(range.end);
  }
}

// The selection after one end moved, its difference already drawn: a shown selection stays shown
// while it covers something; nothing more is drawn.
void TXHilite::StoreMovedEnd(const TXOffsetRange& range) {
  --fDrawLevel;
  // A selection that shrank to nothing becomes hidden, while an inactive one keeps its state even
  // when empty.
  if (fState == kTXHiliteShown || fState == kTXHiliteHidden)
    fState = range.start.offset != range.end.offset ? fState : kTXHiliteHidden;
  fRange = range;
  fCaretRect.top = -1;
  fColumn = -1;
  ++fDrawLevel;
}

void TXHilite::RecordRange(const TXOffsetRange& range, RgnHandle region) {
  // While a region is open the frames drawn by HiliteRect are collected into it instead of
  // reaching the screen. An empty range leaves the region empty.
  OpenRgn();
  if (range.start.offset != range.end.offset) HiliteRange(range);
  CloseRgn(region);
}

bool TXHilite::InvertDifference(const TXOffsetRange& range) {
  RgnHandle before = TXTakeScratchRegion();
  RgnHandle after = TXTakeScratchRegion();
  const bool made = before != nullptr && after != nullptr;
  if (made) {
    TXDrawEnv env;
    fDisplay->SetDrawEnv(&env);
    RecordRange(fRange, before);
    RecordRange(range, after);
    // Xor leaves the area that exactly one of the two ranges covers. Growing 5..10 to 5..14
    // inverts just 10..14, and shrinking it back inverts the same area again, so the shared part
    // never flickers.
    XorRgn(before, after, before);
    InvertRgn(before);
    fDisplay->RestoreDrawEnv(env);
  }
  TXGiveBackScratchRegion(before);
  TXGiveBackScratchRegion(after);
  return made;
}

void TXHilite::MoveEnd(const TXOffsetRange& range, bool differenceOnly) {
  // When nothing may be drawn, storing the range is enough. When InvertDifference can't get its
  // scratch regions it has drawn nothing, and control falls through to the full hide and show
  // below.
  if (differenceOnly && fState == kTXHiliteShown && (!MayDraw() || InvertDifference(range))) {
    StoreMovedEnd(range);
    return;
  }
  if (fState == kTXHiliteInactive) {
    // An outline is not the sum of its pieces' outlines: the old one is taken off, the new one drawn.
    if (!MayDraw()) {
      StoreMovedEnd(range);
      return;
    }
    TXDrawEnv env;
    fDisplay->SetDrawEnv(&env);
    // Draw reads fRange, so the old outline must be removed before StoreMovedEnd replaces the
    // range.
    if (fDrawn) Draw();
    StoreMovedEnd(range);
    Draw();
    fDisplay->RestoreDrawEnv(env);
    return;
  }
  // A hidden selection, an empty one, one turned round or a run's own hilite: shown afresh while it
  // covers something.
  SetHiliteState(kTXHiliteHidden);
  // An empty range passes show as 0, and since the state is hidden by now it stays hidden.
  SetHiliteRange(range, range.start.offset != range.end.offset, 0);
}

void TXHilite::SetHiliteStart(const TXOffsetPos& position) {
  // Comparing the whole position, trailing flag included, lets a move that changes just the flag
  // go through.
  if (position == fRange.start) return;
  TXOffsetRange range(position, fRange.end);
  range.CheckBounds();
  // A start moved past the end turns the selection round: it is drawn afresh.
  const bool differenceOnly = fRange.start.offset != fRange.end.offset &&
                              position.offset <= fRange.end.offset && IsCustomHilite(fRange) == nullptr &&
                              IsCustomHilite(range) == nullptr;
  // The three conditions above admit only plain text on both sides of the move: the old range
  // covers something, the end doesn't cross over, and neither range is a run that draws itself.
  MoveEnd(range, differenceOnly);
}

void TXHilite::SetHiliteEnd(const TXOffsetPos& position) {
  if (position == fRange.end) return;
  TXOffsetRange range(fRange.start, position);
  range.CheckBounds();
  const bool differenceOnly = fRange.start.offset != fRange.end.offset &&
                              position.offset >= fRange.start.offset && IsCustomHilite(fRange) == nullptr &&
                              IsCustomHilite(range) == nullptr;
  MoveEnd(range, differenceOnly);
}

// ----- Taps and drags -----

long TXHilite::CalcCountClicks(Point point, unsigned long now, long doubleClickTime) {
  // The pen may wander one pixel each way between taps. A tap at (10, 10) followed by one at (11,
  // 9) still counts as a double tap, while (12, 10) starts again at 1.
  bool near = std::abs(point.v - fLastTapPoint.v) <= 1 && std::abs(point.h - fLastTapPoint.h) <= 1;
  if (now - fLastTapTime > static_cast<unsigned long>(doubleClickTime) || !near) return 1;
  return static_cast<unsigned char>(fTapCount + 1);
}

bool TXHilite::GetClickRange(Point point, long count, TXOffsetRange* range) {
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fDisplay->PointToChar(point, range, &outside, &beyond);
  // A negative start means the point hit no character, and the caller must not use the range.
  if (range->start.offset < 0) return false;
  if (count == 1) return true;
  if (count == 2) {
    TXOffsetRange word;
    if (!fRoot->CharToWord(range->start.offset, range->start.trailing, &word, 0)) return false;
    if (word.end.offset < word.start.offset || word.start.offset < 0) return false;
    *range = word;
    return true;
  }
  // Any count other than 1 and 2 comes here, so a fourth quick tap selects the line again.
  fRoot->CharToLine(range->start.offset, range->start.trailing, range);
  return range->start.offset >= 0;
}

bool TXHilite::Click(TXPointingDevice* pen, long modifiers, TXClickCommandInfo* info,
                     TXClickLoopCallback callback, void* context) {
  if (fState == kTXHiliteInactive) return false;
  Point point = pen->FirstLocation();
  unsigned long now = Ticks();
  long count = CalcCountClicks(point, now, pen->GetDoubleClickTime());
  // The tap is remembered before its range is looked up, so one that hits no text still counts
  // towards the next tap. DragHilite also reads fTapCount to choose between characters, words and
  // lines.
  fTapCount = count;
  fLastTapTime = now;
  fLastTapPoint = point;
  TXOffsetRange clicked;
  if (!GetClickRange(point, count, &clicked) || clicked.start.offset < 0) return false;
  TXOffsetRange drag;
  TXRun* run = nullptr;
  if (modifiers & kTXModifierShift) {
    TXOffsetRange old = fRange;
    // The end that ExtendHilite left alone becomes the drag's fixed point. With 10..20 selected, a
    // shift-click at 25 moves the end, so the anchor is a caret at 10 and the drag goes on from
    // there.
    ExtendHilite(clicked);
    TXOffsetPos anchor;
    if (!(fRange.start == old.start))
      anchor = old.end;
    else if (!(fRange.end == old.end))
      anchor = old.start;
    else
      anchor = clicked.start.offset == old.start.offset ? old.end : old.start;
    drag = TXOffsetRange(anchor, anchor);
  } else {
    TXRun* current = fRoot->IsRangeGraphicsRun(&fRange);
    // Tapping a graphics run that is already selected keeps the selection as it is, which avoids a
    // hide and show before the run receives the click.
    if (current != nullptr && fRange == clicked) {
      run = current;
    } else {
      SetHiliteRange(clicked, 1, 1);
      run = fRoot->IsRangeGraphicsRun(&fRange);
    }
    drag = clicked;
  }
  DragHilite(drag, pen, modifiers, run, info, callback, context);
  if (fRange.start.offset == fRange.end.offset) {
    fWordSelection = 0;
  } else {
    // Only a double tap leaves a word selection. This runs after the drag because SetHiliteRange
    // sets the flag to 1 by itself.
    fWordSelection = count == 2 ? 1 : 0;
    fRange.start.trailing = 0;
  }
  return true;
}

bool TXHilite::CalcAutoScrollParams(Point point, unsigned long elapsed, TXLongPoint* delta) {
  *delta = TXLongPoint{};
  Rect area = fDisplay->ViewBounds();
  bool inside = point.v >= area.top && point.v < area.bottom && point.h >= area.left && point.h < area.right;
  if (inside) return true;
  // The step grows with the time spent outside: 18 pixels below 60 ticks, 36 from 60, 72 from 120,
  // and the long step from 180. The limit also bounds the shift count to 2.
  long step = elapsed < 3 * kTXAutoScrollTicks ? kTXAutoScrollStep << (elapsed / kTXAutoScrollTicks)
                                               : kTXAutoScrollLongStep;
  if (point.v >= area.bottom) delta->v = -step;
  if (point.v < area.top) delta->v = step;
  if (point.h >= area.right) delta->h = -step;
  if (point.h < area.left) delta->h = step;
  // The display may cut the scroll down, for instance to nothing; a zero delta is then reported
  // like a point inside.
  fDisplay->AdjustScrollValues(delta);
  return delta->v == 0 && delta->h == 0;
}

void TXHilite::BeginDrag(TXDrawEnv* env) {
  // Without a port there is no environment to set, and EndDrag makes the same test so that the two
  // stay paired.
  if (fDisplay->HasPort()) fDisplay->SetDrawEnv(env);
}

void TXHilite::EndDrag(const TXDrawEnv& env) {
  if (fDisplay->HasPort()) fDisplay->RestoreDrawEnv(env);
}

void TXHilite::DragHilite(const TXOffsetRange& anchor, TXPointingDevice* pen, long, TXRun* run,
                          TXClickCommandInfo* info, TXClickLoopCallback callback, void* context) {
  TXDrawEnv env;
  BeginDrag(&env);
  unsigned long timer = Ticks();
  // A run under the pen sees the click first, where it stands and within its frame's text.
  TXRunPositionInfo position;
  Rect frameText{};
  if (run != nullptr) {
    CalcRangePosition(anchor, &position);
    long frame = fDisplay->Frames()->Formatter()->CharToFrame(anchor.start.offset, anchor.start.trailing);
    fDisplay->Frames()->GetTextBounds(std::max(frame, 0L), &frameText);
    // Bit 0 of the result means the run has dealt with the click, and no text drag follows.
    if (run->Click(position, pen, 0, fState, frameText, info) & 1) {
      EndDrag(env);
      return;
    }
  }
  while (pen->IsStillDown()) {
    Point point = pen->CurrentLocation();
    TXLongPoint delta;
    long kind = fTapCount;
    if (CalcAutoScrollParams(point, Ticks() - timer, &delta)) {
      // Restarting the timer while no scroll is due makes each new stay outside begin with the
      // smallest step.
      timer = Ticks();
    } else {
      // While scrolling, whole lines are selected whatever the tap count was.
      kind = 3;
    }
    if (run != nullptr && (run->Click(position, pen, 0, fState, frameText, info) & 1)) break;
    TXOffsetRange under;
    if (GetClickRange(point, kind, &under)) {
      // The selection runs from the anchor to the range under the pen, and the anchor stays
      // covered. With the word 10..15 as anchor, a pen over 20..24 gives 10..24, and one over 2..5
      // gives 2..15. Both ends are set because the pen may have crossed from one side to the
      // other.
      if (under.end.offset > anchor.end.offset) {
        SetHiliteStart(anchor.start);
        SetHiliteEnd(under.end);
      } else if (under.start.offset < anchor.start.offset) {
        SetHiliteStart(under.start);
        SetHiliteEnd(anchor.end);
      }
    }
    if (delta.v != 0 || delta.h != 0) {
      if (fAutoScroll) fDisplay->Scroll(&delta);
      // The callbacks run outside the text's drawing environment.
      EndDrag(env);
      DoClickLoop(1, delta);
      if (callback != nullptr) callback(1, delta, context);
      // The environment is set again for the next pass, so the final EndDrag always has one to
      // restore.
      BeginDrag(&env);
    }
  }
  EndDrag(env);
}

bool TXHilite::IsPointInHilite(Point point) {
  if (fRange.start.offset == fRange.end.offset) return false;
  TXOffsetRange under;
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fDisplay->PointToChar(point, &under, &outside, &beyond);
  if (outside || under.start.offset < 0) return false;
  // A character counts when it lies strictly inside, or when it shares its start or its end with
  // the selection.
  return (under.start.offset > fRange.start.offset && under.end.offset < fRange.end.offset) ||
         under.start.offset == fRange.start.offset || under.end.offset == fRange.end.offset;
}

void TXHilite::AdjustCharOffset(TXOffsetPos* position) const {
  // A trailing position belongs to the character before it. After a line feed that would place the
  // caret on the line just ended, so the flag is cleared.
  if (position->offset <= 0 || (fRoot != nullptr && fRoot->Formatter()->IsLineFeed(position->offset - 1))) {
    position->trailing = 0;
    return;
  }
  if (!position->trailing && fRoot != nullptr && position->offset >= fRoot->TextLength())
    position->trailing = 1;
}

bool TXHilite::LeftRightArrows(bool forward, long modifiers, TXOffsetPos* position) {
  // A sideways move gives up the column kept for up and down.
  fColumn = -1;
  *position = forward ? fRange.end : fRange.start;
  if (modifiers & kTXModifierOption) {
    // The word after the position going forward, before it going back.
    TXOffsetRange word;
    if (!fRoot->CharToWord(position->offset, forward ? 0 : 1, &word, 0)) return false;
    position->offset = forward ? word.end.offset : word.start.offset;
    fWordSelection = 1;
  } else if (modifiers & kTXModifierCommand) {
    TXOffsetRange line;
    fRoot->CharToLine(position->offset, position->trailing, &line);
    // Command goes to the edge of the line that holds the position.
    position->offset = forward ? line.end.offset : line.start.offset;
  } else if (fRange.start.offset == fRange.end.offset || (modifiers & kTXModifierShift)) {
    // With a selection and no modifier this step is skipped, so the arrow just collapses the
    // selection to its end or its start: 10..20 gives 20 going forward and 10 going back.
    long step = fRoot->AdvanceOffset(position->offset, forward ? 1 : 0);
    position->offset += forward ? step : -step;
  }
  position->trailing = forward ? 1 : 0;
  return true;
}

bool TXHilite::UpDownArrows(bool up, long modifiers, TXOffsetPos* position) {
  long length = fRoot->TextLength();
  if (modifiers & kTXModifierCommand) {
    *position = up ? TXOffsetPos{0, 0} : TXOffsetPos{length, 1};
    return true;
  }
  TXOffsetPos from = up ? fRange.start : fRange.end;
  long index = fRoot->CharToLine(from.offset, from.trailing, nullptr);
  TXLongPoint point;
  fDisplay->CharToPoint(from.offset, from.trailing, &point, nullptr, nullptr);
  // The column is taken at the first vertical move and kept for the next ones. Starting at 120 and
  // crossing a short line, the caret returns to 120 on the next long one.
  if (fColumn < 0) fColumn = point.h;
  long target = up ? index - 1 : index + 1;
  if (target < 0) {
    *position = {0, 0};
    return true;
  }
  // Moving below the last line goes to the end of the text, as moving above the first goes to
  // offset 0.
  if (target > fRoot->Formatter()->GetLastLineIndex()) {
    *position = {length, 1};
    return true;
  }
  TXLongRect bounds;
  fRoot->Frames()->GetLineBounds(target, &bounds);
  // The target is the top of the neighbouring line at the kept column, turned into drawing
  // coordinates because PointToChar takes those.
  Point draw = fRoot->Frames()->AbsToDraw(TXLongPoint{bounds.top, fColumn});
  TXOffsetRange under;
  fDisplay->PointToChar(draw, &under, nullptr, nullptr);
  if (under.start.offset < 0) return false;
  *position = under.start;
  return true;
}

int TXHilite::ArrowKey(unsigned short key, long modifiers) {
  fWordSelection = 0;
  TXOffsetPos position;
  bool moved = key == kTXKeyDown ? UpDownArrows(false, modifiers, &position)
               : key == kTXKeyUp ? UpDownArrows(true, modifiers, &position)
                                 : LeftRightArrows(key == kTXKeyRight, modifiers, &position);
  if (!moved) return 0;
  AdjustCharOffset(&position);
  // SetHiliteRange and the moves of one end reset the column, and SetHiliteRange sets the word
  // flag, so the values chosen by the arrow methods are carried across the call.
  long column = fColumn;
  unsigned char wordSelection = fWordSelection;
  if (modifiers & kTXModifierShift)
    ExtendHilite(TXOffsetRange(position, position));
  else
    SetHiliteRange(TXOffsetRange(position, position), 1, 1);
  fColumn = column;
  fWordSelection = wordSelection;
  return 1;
}

// ----- Drawing -----

bool TXHilite::MayDraw() const {
  return fDrawLevel >= 0 && fDisplay != nullptr && fDisplay->DrawingEnabled() && fDisplay->HasPort();
}

void TXHilite::Draw() {
  // Set even when nothing can be drawn now, so a later SetHiliteState first toggles the old state.
  fDrawn = 1;
  if (!MayDraw()) return;
  TXRun* run = IsCustomHilite(fRange);
  if (run == nullptr && fState == kTXHiliteHidden) return;
  TXDrawEnv env;
  fDisplay->SetDrawEnv(&env);
  DrawSelection(run);
  fDisplay->RestoreDrawEnv(env);
}

void TXHilite::DrawSelection(TXRun* run) {
  if (run == nullptr) {
    HiliteRange(fRange);
    return;
  }
  TXRunPositionInfo position;
  CalcRangePosition(fRange, &position);
  run->DrawHilite(position);
}

void TXHilite::HiliteRange(const TXOffsetRange& range) {
  // A caret at the selection's own start isn't painted here.
  if (range.start.offset == range.end.offset && range.start == fRange.start) return;
  TXFormatter* formatter = fRoot->Formatter();
  const long lastLine = std::max(formatter->GetLastLineIndex(), 0L);
  long first = std::clamp(formatter->Lines().OffsetToRangeIndex(range.start.offset, range.start.trailing), 0L,
                          lastLine);
  long last =
      std::clamp(formatter->Lines().OffsetToRangeIndex(range.end.offset, range.end.trailing), 0L, lastLine);
  // Keeps the line span valid, with at least one line, before it is split over the frames.
  if (last < first) last = first;
  TXSectFrames frames;
  // Only frames that meet the visible area are visited.
  fDisplay->Frames()->SectFrames(fDisplay->ViewBounds(), &frames);
  for (long frame = frames.GetNextFrame(); frame >= 0; frame = frames.GetNextFrame())
    HiliteFrame(frame, range, first, last);
}

void TXHilite::HiliteFrame(long frame, const TXOffsetRange& range, long firstLine, long lastLine) {
  TXFrames* frames = fDisplay->Frames();
  TXFrameFormatter* heights = frames->Formatter();
  TXOffsetPair lines;
  if (!heights->GetFrameLineRange(frame, &lines)) return;
  const long from = std::max(firstLine, lines.start);
  const long to = std::min(lastLine, lines.end);
  if (from > to) return;
  TXLongRect text;
  frames->GetAbsTextBounds(frame, &text);
  long top = text.top + (from > lines.start ? heights->GetLinesHeight(lines.start, from - 1) : 0);
  const long textLast = fRoot->Formatter()->GetLastLineIndex();
  auto partial = [&](long line) {
    TXLineHilite extent;
    // Except on the last line of the text, the extent may reach the frame's edges where the
    // selection runs past the line.
    fDisplay->GetLineHilite(line, range, &extent, line != textLast);
    long height = heights->GetLinesHeight(line, line);
    long left = text.left + ((static_cast<long>(extent.start) + 0x8000) >> 16);
    long right = text.left + ((static_cast<long>(extent.start) + extent.width + 0x8000) >> 16);
    HiliteRect(TXLongRect{top, left, top + height, std::min(right, text.right)}, frame);
    // The shared top moves down after each piece, so the pieces must be painted in line order.
    top += height;
  };
  long line = from;
  if (line == firstLine) partial(line++);
  // The lines between the first and the last are covered whole.
  long block = std::min(to, lastLine - 1);
  if (line <= block) {
    long height = heights->GetLinesHeight(line, block);
    HiliteRect(TXLongRect{top, text.left, top + height, text.right}, frame);
    top += height;
    line = block + 1;
  }
  if (line <= to && line == lastLine) partial(line);
}

void TXHilite::HiliteRect(const TXLongRect& rect, long frame) {
  TXFrames* frames = fDisplay->Frames();
  TXLongRect text;
  frames->GetAbsTextBounds(frame, &text);
  TXLongRect cut;
  if (!rect.Sect(text, &cut)) return;
  Rect r;
  frames->AbsToDraw(cut, &r);
  GrafPort* port = GetCurrentPort();
  // A saved region means OpenRgn is in effect, and framing then adds the rectangle to the region
  // whatever the state is.
  if (port->rgnSave != nullptr) {
    FrameRect(&r);
  } else if (fState != kTXHiliteInactive) {
    InvertRect(&r);
  } else {
    PenState saved;
    GetPenState(&saved);
    PenSize(1, 1);
    // Xor lets a second pass with the same rectangle erase the outline; the pen is put back since
    // the port is shared.
    PenMode(kPatternXorMode);
    FrameRect(&r);
    SetPenState(&saved);
  }
}

RgnHandle TXHilite::GetHiliteRgn(unsigned char outline, unsigned char global) {
  RgnHandle region = NewRgn();
  // The result is null when no region could be made, and an empty region for a hidden selection.
  // The drawing level isn't consulted, so the shape is available while drawing is held off.
  if (region == nullptr || fState == kTXHiliteHidden || fDisplay == nullptr || !fDisplay->HasPort())
    return region;
  TXDrawEnv env;
  fDisplay->SetDrawEnv(&env);
  OpenRgn();
  DrawSelection(IsCustomHilite(fRange));
  CloseRgn(region);
  if (outline) {
    RgnHandle inner = NewRgn();
    if (inner != nullptr) {
      // Taking away a copy shrunk by one pixel on each side leaves the border.
      CopyRgn(region, inner);
      InsetRgn(inner, 1, 1);
      DiffRgn(region, inner, region);
      DisposeRgn(inner);
    }
  }
  if (global) {
    Point origin{0, 0};
    // This must happen before the environment is restored, as the conversion uses the current
    // port.
    LocalToGlobal(&origin);
    OffsetRgn(region, origin.h, origin.v);
  }
  fDisplay->RestoreDrawEnv(env);
  return region;
}

void TXHilite::CalcCaretRect() {
  TXLongPoint point;
  long height = 0;
  fDisplay->CharToPoint(fRange.start.offset, fRange.start.trailing, &point, &height, nullptr);
  fCaretRect = TXLongRect{point.v, point.h, point.v + height, point.h};
  if (!(fRange.start == fRange.end)) {
    TXLongPoint end;
    long endHeight = 0;
    fDisplay->CharToPoint(fRange.end.offset, fRange.end.trailing, &end, &endHeight, nullptr);
    // A range over several lines gets one box around both ends: the lower bottom, the smaller left
    // and the larger right. A caret keeps left equal to right.
    fCaretRect.bottom = std::max(fCaretRect.bottom, end.v + endHeight);
    fCaretRect.left = std::min(fCaretRect.left, end.h);
    fCaretRect.right = std::max(fCaretRect.right, end.h);
  }
  fCaretFrame = fDisplay->Frames()->Formatter()->CharToFrame(fRange.start.offset, fRange.start.trailing);
}

void TXHilite::GetCaretRect(TXLongRect* rect) {
  if (fCaretRect.top == -1) CalcCaretRect();
  *rect = fCaretRect;
}
