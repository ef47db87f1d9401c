// The selection: its range and state, and the arrow keys' moves.
#include "text/engine/TXHilite.h"

#include <algorithm>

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
  TXOffsetRange extended = fRange;
  if (range.start.offset < fRange.start.offset)
    extended.start = range.start;
  else
    extended.end = range.end;
  SetHiliteRange(extended, 1, 1);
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
  TXOffsetRange line;
  long index = fRoot->CharToLine(from.offset, from.trailing, &line);
  if (fColumn < 0) fColumn = from.offset - line.start.offset;
  long target = up ? index - 1 : index + 1;
  if (target < 0) {
    *position = {0, 0};
    return true;
  }
  if (target > fRoot->Formatter()->GetLastLineIndex()) {
    *position = {length, 1};
    return true;
  }
  TXOffsetRange targetLine;
  fRoot->Formatter()->GetLineRange(target, &targetLine);
  long lineEnd = targetLine.end.offset;
  if (lineEnd > targetLine.start.offset && fRoot->Formatter()->IsLineFeed(lineEnd - 1)) --lineEnd;
  *position = {std::min(targetLine.start.offset + fColumn, lineEnd), 0};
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
