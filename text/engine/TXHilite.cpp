// The selection: its range and state, and the arrow keys' moves.
#include "text/engine/TXHilite.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/RealClock.h"
#include "text/engine/TXFrames.h"
#include "text/engine/TXGraphicsRun.h"
#include "text/engine/TXRun.h"

#include "text/engine/Dazidizivi.h"

void TXHilite::SetHiliteState(unsigned char state) {
  if (state == fState) return;
  fState = state;
}

void TXHilite::Invalid(unsigned char hide) {
  if (hide) SetHiliteState(kTXHiliteHidden);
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
  if (range == fRange && (fState == kTXHiliteShown || !show)) return 0;
  fWordSelection = 1;
  unsigned char previous = fState;
  SetHiliteState(kTXHiliteHidden);
  fColumn = -1;
  bool changed = !(range == fRange);
  fRange = range;
  SetHiliteState(show ? kTXHiliteShown : previous);
  return changed ? 1 : 0;
}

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

void TXHilite::SetHiliteStart(const TXOffsetPos& position) {
  if (position == fRange.start) return;
  TXOffsetRange range(position, fRange.end);
  range.CheckBounds();
  if (fRange.start.offset != fRange.end.offset && fRoot->IsRangeGraphicsRun(&fRange) == nullptr &&
      fRoot->IsRangeGraphicsRun(&range) == nullptr) {
    // Only the difference would be inverted; the rest is stored without drawing.
    --fDrawLevel;
    fState = range.start.offset != range.end.offset ? kTXHiliteShown : kTXHiliteHidden;
    fRange = range;
    fColumn = -1;
    ++fDrawLevel;
    return;
  }
  SetHiliteState(kTXHiliteHidden);
  SetHiliteRange(range, range.start.offset != range.end.offset, 0);
}

void TXHilite::SetHiliteEnd(const TXOffsetPos& position) {
  if (position == fRange.end) return;
  TXOffsetRange range(fRange.start, position);
  range.CheckBounds();
  if (fRange.start.offset != fRange.end.offset && fRoot->IsRangeGraphicsRun(&fRange) == nullptr &&
      fRoot->IsRangeGraphicsRun(&range) == nullptr) {
    --fDrawLevel;
    fState = range.start.offset != range.end.offset ? kTXHiliteShown : kTXHiliteHidden;
    fRange = range;
    fColumn = -1;
    ++fDrawLevel;
    return;
  }
  SetHiliteState(kTXHiliteHidden);
  SetHiliteRange(range, range.start.offset != range.end.offset, 0);
}

// ----- Taps and drags -----

long TXHilite::CalcCountClicks(Point point, unsigned long now, long doubleClickTime) {
  bool near = std::abs(point.v - fLastTapPoint.v) <= 1 && std::abs(point.h - fLastTapPoint.h) <= 1;
  if (now - fLastTapTime > static_cast<unsigned long>(doubleClickTime) || !near) return 1;
  return static_cast<unsigned char>(fTapCount + 1);
}

bool TXHilite::GetClickRange(Point point, long count, TXOffsetRange* range) {
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fDisplay->PointToChar(point, range, &outside, &beyond);
  if (range->start.offset < 0) return false;
  if (count == 1) return true;
  if (count == 2) {
    TXOffsetRange word;
    if (!fRoot->CharToWord(range->start.offset, range->start.trailing, &word, 0)) return false;
    if (word.end.offset < word.start.offset || word.start.offset < 0) return false;
    *range = word;
    return true;
  }
  fRoot->CharToLine(range->start.offset, range->start.trailing, range);
  return range->start.offset >= 0;
}

bool TXHilite::Click(TXPointingDevice* pen, long modifiers, TXClickCommandInfo* info,
                     TXClickLoopCallback callback, void* context) {
  if (fState == kTXHiliteInactive) return false;
  Point point = pen->FirstLocation();
  unsigned long now = Ticks();
  long count = CalcCountClicks(point, now, pen->GetDoubleClickTime());
  fTapCount = count;
  fLastTapTime = now;
  fLastTapPoint = point;
  TXOffsetRange clicked;
  if (!GetClickRange(point, count, &clicked) || clicked.start.offset < 0) return false;
  TXOffsetRange drag;
  TXRun* run = nullptr;
  if (modifiers & kTXModifierShift) {
    TXOffsetRange old = fRange;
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
  long step = elapsed < 3 * kTXAutoScrollTicks ? kTXAutoScrollStep << (elapsed / kTXAutoScrollTicks)
                                               : kTXAutoScrollLongStep;
  if (point.v >= area.bottom) delta->v = -step;
  if (point.v < area.top) delta->v = step;
  if (point.h >= area.right) delta->h = -step;
  if (point.h < area.left) delta->h = step;
  fDisplay->AdjustScrollValues(delta);
  return delta->v == 0 && delta->h == 0;
}

void TXHilite::DragHilite(const TXOffsetRange& anchor, TXPointingDevice* pen, long, TXRun* run,
                          TXClickCommandInfo* info, TXClickLoopCallback callback, void* context) {
  unsigned long timer = Ticks();
  if (run != nullptr) {
    Rect bounds = fDisplay->ViewBounds();
    if (run->Click(TXRunPositionInfo{}, pen, 0, fState, bounds, info) & 1) return;
  }
  while (pen->IsStillDown()) {
    Point point = pen->CurrentLocation();
    TXLongPoint delta;
    long kind = fTapCount;
    if (CalcAutoScrollParams(point, Ticks() - timer, &delta)) {
      timer = Ticks();
    } else {
      kind = 3;
    }
    if (run != nullptr) {
      Rect bounds = fDisplay->ViewBounds();
      if (run->Click(TXRunPositionInfo{}, pen, 0, fState, bounds, info) & 1) return;
    }
    TXOffsetRange under;
    if (GetClickRange(point, kind, &under)) {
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
      DoClickLoop(1, delta);
      if (callback != nullptr) callback(1, delta, context);
    }
  }
}

bool TXHilite::IsPointInHilite(Point point) {
  if (fRange.start.offset == fRange.end.offset) return false;
  TXOffsetRange under;
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fDisplay->PointToChar(point, &under, &outside, &beyond);
  if (outside || under.start.offset < 0) return false;
  return (under.start.offset > fRange.start.offset && under.end.offset < fRange.end.offset) ||
         under.start.offset == fRange.start.offset || under.end.offset == fRange.end.offset;
}

void TXHilite::AdjustCharOffset(TXOffsetPos* position) const {
  if (position->offset <= 0 || (fRoot != nullptr && fRoot->Formatter()->IsLineFeed(position->offset - 1))) {
    position->trailing = 0;
    return;
  }
  if (!position->trailing && fRoot != nullptr && position->offset >= fRoot->TextLength())
    position->trailing = 1;
}

bool TXHilite::LeftRightArrows(bool forward, long modifiers, TXOffsetPos* position) {
  fColumn = -1;
  *position = forward ? fRange.end : fRange.start;
  if (modifiers & kTXModifierOption) return false;  // word moves need the word-break tables
  if (modifiers & kTXModifierCommand) {
    TXOffsetRange line;
    fRoot->CharToLine(position->offset, position->trailing, &line);
    position->offset = forward ? line.end.offset : line.start.offset;
  } else if (fRange.start.offset == fRange.end.offset || (modifiers & kTXModifierShift)) {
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
  if (fColumn < 0) fColumn = point.h;
  long target = up ? index - 1 : index + 1;
  if (target < 0) {
    *position = {0, 0};
    return true;
  }
  if (target > fRoot->Formatter()->GetLastLineIndex()) {
    *position = {length, 1};
    return true;
  }
  TXLongRect bounds;
  fRoot->Frames()->GetLineBounds(target, &bounds);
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
