// The styled-text view's selection operations, its changes of styles and rulers, and its undoable
// commands: an edit command runs inside screen drawing, sets the modified bit, brings the view up to
// date and is posted to the application's undo history as command 211, whose execution runs the same
// command object again, which undoes it and then redoes it. A command object is owned by a script object
// that deletes it when the undo history drops it.
#include <algorithm>

#include "graphics/ScreenBridge.h"
#include "objects/CObjectBinaries.h"
#include "objects/Objects.h"
#include "text/engine/TXCommand.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXVeltTextRun.h"
#include "text/view/TXFindString.h"
#include "text/view/TXRulerBar.h"
#include "text/view/TXView.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"

namespace {

constexpr unsigned long kTXUndoCommandID = 211;
constexpr long kTXUndoCommandParameter = 0x8000000;
constexpr int kTXAttrRunsKind = 2;
constexpr int kTXAttrRulersKind = 3;
constexpr long kTXFaceToggleOff = 8;  // the face bits are taken off the range
constexpr long kTXFaceToggleOn = 4;   // the face bits are added to the range

void DeleteCommand(void* data) {
  delete static_cast<TXCommand*>(data);
}

TXCommand* CommandOf(const RefVar& holder) {
  return IsBinary(holder) ? reinterpret_cast<TXCommand*>(BinaryData(holder.Get())) : nullptr;
}

void ClearUndo() {
  if (gApplication != nullptr) gApplication->ClearUndo();
}

}  // namespace

// ----- Selection -----

void TXView::SetHiliteRange(const TXOffsetRange& range, bool scrollIntoView, bool updateKeyView) {
  if (fEngine == nullptr) return;
  fEngine->SetHiliteRange(range, 1, updateKeyView ? 1 : 0);
  if (scrollIntoView) Edited(true, false, false);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
}

bool TXView::GetWordRange(const TXOffsetPos& position, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  // A word of blanks or delimiters is passed over until one that begins with another character.
  TXOffsetPos at = position;
  const long count = fEngine->TextLength();
  while (at.offset <= count) {
    if (!fEngine->CharToWord(at.offset, at.trailing, range, 0)) return false;
    unsigned short first = fEngine->GetChars()->GetChar(range->start.offset);
    if (range->end.offset <= range->start.offset || !(fEngine->IsWordSpace(first) || first < ' '))
      return true;
    at = TXOffsetPos{range->start.offset + (range->end.offset - range->start.offset), 0};
    if (at.offset >= count) return true;
  }
  return true;
}

bool TXView::GetLineRange(const TXOffsetPos& position, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  fEngine->CharToLine(position.offset, position.trailing, range);
  return range->start.offset >= 0;
}

bool TXView::GetParagraphRange(const TXOffsetPos& position, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  TXOffsetPos start = position;
  TXOffsetPos end = position;
  fEngine->Rulers()->CharRangeToParagRange(&start, &end);
  range->Set(start.offset, end.offset, 0, 1);
  return true;
}

bool TXView::PointToChar(Point point, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  fEngine->Display()->PointToChar(point, range, nullptr, nullptr);
  return range->start.offset >= 0;
}

Point TXView::CharToPoint(const TXOffsetPos& position, long* lineHeight) {
  if (fEngine == nullptr) return Point{0, 0};
  return fEngine->Display()->CharToPoint(position.offset, position.trailing, lineHeight, nullptr);
}

long TXView::FindString(const UniChar* find, long length, long start) {
  return fEngine != nullptr ? TXFindString(fEngine->GetChars(), find, length, start) : -1;
}

// ----- Styles and rulers -----

void TXView::ChangeRangeRuns(const TXOffsetRange& range, const RefVar& style, bool toggleFace,
                             bool undoable) {
  if (fReadOnly || fEngine == nullptr) return;
  TXAttrValues* values = TXGetRunAttrValues(style);
  if (values == nullptr) ThrowViewError(kTXErrOutOfMemory);
  long how = 0;
  long face = 0;
  if (toggleFace && values->GetValue(kTXFaceAttr, &face) && face != 0) {
    TXAttrValues common;
    fEngine->GetContinuousAttrValues(&common);
    long shared = 0;
    how = common.GetValue(kTXFaceAttr, &shared) && (shared & face) != 0 ? kTXFaceToggleOff : kTXFaceToggleOn;
  }
  if (undoable) {
    NewAttrCommand(kTXAttrRunsKind, range, values, how);
    return;
  }
  ClearUndo();
  long result = fEngine->UpdateRangeRuns(range, values, how);
  delete values;
  fStateFlags |= kTXViewModified;
  Edited(true, false, true);
  if (result != 0) ThrowViewError(result);
}

void TXView::ChangeRangeRulers(const TXOffsetRange& range, const RefVar& ruler, bool undoable) {
  if (fReadOnly || fEngine == nullptr) return;
  TXAttrValues* values = TXGetRulerAttrValues(ruler);
  if (values == nullptr) ThrowViewError(kTXErrOutOfMemory);
  if (undoable) {
    NewAttrCommand(kTXAttrRulersKind, range, values, 0);
    return;
  }
  ClearUndo();
  long result = fEngine->UpdateRangeRulers(range, values, 0);
  delete values;
  fStateFlags |= kTXViewModified;
  Edited(true, false, true);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  if (result != 0) ThrowViewError(result);
}

// ----- Undoable commands -----

long TXView::RealDoCommand(const RefVar& command) {
  if (CommandID(command) != kTXUndoCommandID) return TView::RealDoCommand(command);
  RefVar holder(CommandFrameParameter(command));
  if (CommandOf(holder) == nullptr) return TView::RealDoCommand(command);
  ExecuteCommand(holder);
  CommandSetResult(command, 0);
  return 1;
}

void TXView::NewAttrCommand(int kind, const TXOffsetRange& range, TXAttrValues* values, long how) {
  auto* command = new TXEditCommand;
  unsigned char noUndo = 0;
  // The command owns the values from here on.
  long result = command->ITXEditCommand(fEngine, kind, values, how, range, &noUndo);
  if (result != 0) {
    delete command;
    ThrowViewError(result == kTXErrOutOfMemory ? kTXErrOutOfMemory : result);
  }
  RefVar holder;
  TExceptionHandler handler;
  if (handler.Run([&] { holder = AllocateCObjectBinary(command, DeleteCommand, nullptr, nullptr); })) {
    delete command;
    handler.PassOn();
  }
  ExecuteCommand(holder);
}

void TXView::ExecuteCommand(const RefVar& holder) {
  TXCommand* command = CommandOf(holder);
  if (command == nullptr || fEngine == nullptr) return;
  StartDrawing(nullptr, nullptr);
  long result = command->Execute(nullptr);
  StopDrawing(nullptr, nullptr);
  if (result != 0) ThrowViewError(result);
  fStateFlags |= kTXViewModified;
  const int kind = command->Kind();
  Edited(true, kind == 1 || kind == 5, true);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  const unsigned char state = command->State();
  if (command->CanUndo() && (state == kTXCommandDone || state == kTXCommandUndone))
    PostUndo(holder);
  else
    ClearUndo();
}

Ref TXView::PostUndo(const RefVar& holder) {
  fCurrentKeyCommand = NILREF;
  RefVar command(MakeCommand(kTXUndoCommandID, this, kTXUndoCommandParameter));
  CommandSetFrameParameter(command, holder);
  if (gApplication != nullptr) gApplication->PostUndoCommand(command);
  return command.Get();
}
