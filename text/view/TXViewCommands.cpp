// The styled-text view's selection operations, its changes of styles and rulers, and its undoable
// commands: an edit command runs inside screen drawing, sets the modified bit, brings the view up to
// date and is posted to the application's undo history as command 211, whose execution runs the same
// command object again, which undoes it and then redoes it. A command object is owned by a script object
// that deletes it when the undo history drops it.
#include <algorithm>

#include <vector>
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "objects/CObjectBinaries.h"
#include "recognition/framework/StrokeQueue.h"

#include "graphics/fonts/FontSpecs.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "text/engine/TXCommand.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXVeltContainer.h"
#include "text/engine/TXVeltTextRun.h"
#include "text/view/TXFindString.h"
#include "text/view/TXRulerBar.h"
#include "text/view/TXView.h"
#include "views/classes/KeyEvents.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DragAndDrop.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewErrors.h"

namespace {

constexpr unsigned long kTXUndoCommandID = 211;
constexpr long kTXUndoCommandParameter = 0x8000000;
constexpr int kTXAttrRunsKind = 2;
constexpr int kTXAttrRulersKind = 3;
constexpr long kTXFaceToggleOff = 8;  // the face bits are taken off the range
constexpr long kTXFaceToggleOn = 4;   // the face bits are added to the range
constexpr long kTXErrReplaceNotAFrame = -48400;
constexpr long kTXErrReplaceStylesNotArray = -48401;
constexpr long kTXErrReplaceTextNotString = -48402;
constexpr unsigned short kTXPageBreakChar = 10;
constexpr unsigned long kTXSetFontCommandID = 73;
constexpr long kTXGestureCoverage = 76;    // percent of a gesture inside the text for it to count
constexpr long kTXLineScrubCoverage = 30;  // percent of a line's area a scrub covers to take it whole
constexpr long kTXWordScrubCoverage = 50;  // percent of a word a scrub's band covers to take it
constexpr int kTXCharScrubWidth = 5;       // a scrub this wide or narrower takes one character
constexpr long kTXCaretInsert = 2;         // caret types of the recognizer's caret gestures
constexpr long kTXCaretReturn = 6;
constexpr long kTXAngleBack = 180;
constexpr long kTXAngleDownLeft = 135;
constexpr long kTXMillisecondsPerTick = 16;
constexpr long kTXBusyBoxHide = 55;
constexpr long kTXBusyBoxSpan = 513;  // a style change over this many characters shows the busy box

// The modifier keys in a key command's parameter, bits 25 on: command, shift, caps lock, option,
// control, in the engine's modifier bits 0 on.
constexpr unsigned kTXKeyModifiersShift = 25;
constexpr unsigned long kTXKeyModifiersMask = 0x1F;
constexpr unsigned long kTXCommandKeyBit = 1UL << 25;
// What an open typing command answers for a key: 0 taken; bit 0 the command became empty; bit 1 the key
// needs a new command; 2 stands for "no open command".
constexpr long kTXKeyCommandEmptiedBit = 1;
constexpr long kTXKeyNeedsNewCommandBit = 2;

// The modifier keys held while the pen acts, on the keyboard or on a keyboard on the screen, in the
// engine's modifier bits (command, shift, option).
long HeldModifiers() {
  return static_cast<long>(Modifiers(true) | Modifiers(false));
}
constexpr long kTXNoOpenKeyCommand = 2;

// The pointer must have been stored as a TXCommand pointer, since a void pointer is cast back
// without adjustment. HoldCommand takes its argument as TXCommand, so a derived command is
// converted before it is stored.
void DeleteCommand(void* data) {
  delete static_cast<TXCommand*>(data);
}

// The holder's binary data is the command object itself, so the result is borrowed and lasts as
// long as the holder does. A parameter that is not a binary gives null, which callers test; a
// binary passed here must be a holder made by HoldCommand.
TXCommand* CommandOf(const RefVar& holder) {
  return IsBinary(holder) ? reinterpret_cast<TXCommand*>(BinaryData(holder.Get())) : nullptr;
}

void ClearUndo() {
  if (gApplication != nullptr) gApplication->ClearUndo();
}

}  // namespace

// ----- The pen -----

Point TXVeltPen::FirstLocation() {
  // A pen stands either for a live stroke or for a remembered point. The point form lets Idle
  // replay a waiting tap after its stroke is gone: first and current location are then the same,
  // the pen counts as up, and there is no ink to remove.
  return fStroke != nullptr ? fStroke->FirstPoint() : fPoint;
}

Point TXVeltPen::CurrentLocation() {
  return fStroke != nullptr ? fStroke->FinalPoint() : fPoint;
}

bool TXVeltPen::IsStillDown() {
  return fStroke != nullptr && !fStroke->Done();
}

void TXVeltPen::InkOff() {
  if (fStroke != nullptr) fStroke->InkOff(true);
}

// Keeps the root view's record of the key view selection in step with the engine's hilite. The
// caret is hidden before anything changes and shown again last, so it is not left drawn at the old
// offset.
int TXVeltHilite::SetHiliteRange(const TXOffsetRange& range, unsigned char show,
                                 unsigned char updateKeyView) {
  if (gRootView != nullptr) gRootView->HideCaret();
  if (updateKeyView && gRootView != nullptr && gRootView->keyView == fView) {
    // The bounds are checked on a copy because the root view needs a start and a length, while the
    // base class still gets the range as the caller gave it. An empty range updates the key view
    // but does not make this view the hilited one.
    TXOffsetRange ordered = range;
    ordered.CheckBounds();
    if (ordered.start.offset != ordered.end.offset) gRootView->SetHilitedView(fView);
    gRootView->SetKeyView(fView, ordered.start.offset, ordered.end.offset - ordered.start.offset, false);
  }
  int changed = TXHilite::SetHiliteRange(range, show, 1);
  if (gRootView != nullptr) gRootView->ShowCaret();
  return changed;
}

static void ClickLoopCallback(long kind, const TXLongPoint& delta, void* view) {
  static_cast<TXView*>(view)->ClickLoop(kind, delta);
}

// Handles three kinds of event. Pen down can start a ruler click or a drag, a tap places the
// selection, and the remaining kind, a hilite stroke, selects by dragging with a sound. False
// means the event was not used, and RealDoCommand then offers it to the base view.
bool TXView::Click(TXVeltPen* pen, unsigned long kind) {
  if (fEngine == nullptr) return false;
  if (kind == kCmdClick) {
    // The pen going down ends a waiting tap (also when the click throws), but only after the drag has
    // been checked: a drag that starts while the tap waits copies.
    struct SEndWaitingTap {
      uint64_t* flags;
      ~SEndWaitingTap() { *flags &= ~kTXViewTapPending; }
    } endWaitingTap{&fStateFlags};
    return RulerClick(pen) || CheckDrag(pen);
  }
  const Point first = pen->FirstLocation();
  if (!PtInRgn(first, fEngine->Display()->ViewRegion())) return false;
  auto* hilite = static_cast<TXVeltHilite*>(fEngine->Hilite());
  TXClickLoopCallback callback = nullptr;
  if (kind == kCmdTapEvent) {
    // A first tap inside the hilite is put off and reported as not taken. When Idle replays it the
    // pending flag is still set, so this test fails and the tap goes on to the engine; clearing
    // the flag before the replay would put the tap off again without end.
    if ((fStateFlags & kTXViewTapPending) == 0 && hilite->IsPointInHilite(first)) {
      // A tap on the selection may be the first of a double tap: it waits for the recognizer's interval.
      fStateFlags |= kTXViewTapPending;
      fPendingTap = first;
      // The interval is counted in ticks and the idler wants milliseconds: an interval of 20 ticks
      // would ask for 20 * 16 = 320.
      if (gRootView != nullptr)
        gRootView->AddIdler(this, static_cast<unsigned long>(gDoubleTapInterval * kTXMillisecondsPerTick), 0);
      return false;
    }
    hilite->fDoubleTap = 0;
    FClicker();
  } else {
    BusyBoxSend(kTXBusyBoxHide);
    hilite->fDoubleTap = 1;
    RefVar sound(TXROMObject("hilitesound"));
    if (NOTNIL(sound.Get()) && gViewSoundServices.playSound != nullptr) gViewSoundServices.playSound(sound);
    // The callback is passed just when a scroller script or a ruler bar exists to follow the
    // selection while it grows; otherwise the engine gets null and calls nothing.
    if ((fStateFlags & kTXViewHasScrollerScript) != 0 || fRulerBar != nullptr) callback = ClickLoopCallback;
  }
  pen->InkOff();
  // The view becomes the key view before the engine handles the click, and it is given the
  // selection as it stands now. The click then changes the selection from there.
  if (gRootView != nullptr && gRootView->keyView != this) {
    const TXOffsetRange& selection = fEngine->Hilite()->Range();
    RefVar caret(TXCloneROMFrame("canonicalparacaretinfo"));
    SetFrameSlot(caret, RefVar(Intern("offset")), RefVar(MAKEINT(selection.start.offset)));
    SetFrameSlot(caret, RefVar(Intern("length")),
                 RefVar(MAKEINT(selection.end.offset - selection.start.offset)));
    gRootView->SetKeyViewSelection(this, caret, true);
  }
  fEngine->Click(pen, HeldModifiers(), nullptr, callback, this);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  return true;
}

// Returns true for a press that lands on the ruler bar even if no ruler changed, so that the same
// press is not tried as a drag of the text below.
bool TXView::RulerClick(TXVeltPen* pen) {
  if (fRulerBar == nullptr || !fRulerBar->HitTest(pen->FirstLocation())) return false;
  auto* values = new TXAttrValues;
  pen->InkOff();
  FClicker();
  BusyBoxSend(kTXBusyBoxHide);
  long how = 0;
  // Ownership of the values splits here. A changed ruler hands them to NewAttrCommand, whose
  // command keeps them for undo; in the other case nothing else holds them and they are deleted.
  if (fRulerBar->Click(pen, HeldModifiers(), values, &how) != 0 && fEngine != nullptr)
    NewAttrCommand(kTXAttrRulersKind, fEngine->Hilite()->Range(), values, how);
  else
    delete values;
  return true;
}

// A drag needs a live stroke that begins inside the hilite, so a pen made from a point cannot
// start one. The pending tap flag is read here, which is why Click clears it after this call and
// not before.
bool TXView::CheckDrag(TXVeltPen* pen) {
  if (fEngine == nullptr || pen->Stroke() == nullptr) return false;
  if (!fEngine->Hilite()->IsPointInHilite(pen->FirstLocation())) return false;
  // A tap waiting on the selection, the option key or a read-only view make the drag a copy.
  const bool copy =
      (fStateFlags & kTXViewTapPending) != 0 || (HeldModifiers() & kTXModifierOption) != 0 || fReadOnly;
  Rect bounds = GetHiliteBounds();
  TDragInfo info(0);
  GetDragInfo(&info);
  Rect limit = bounds;
  return DragAndDrop(pen->Stroke(), bounds, &limit, &bounds, copy, info, nullptr) != 0;
}
void TXView::ClickLoop(long kind, const TXLongPoint& delta) {
  // Called by the engine through ClickLoopCallback while the pen selects. Kind 1 is acted on and
  // other kinds are ignored; the ruler bar is checked just when the text moved sideways, as a
  // vertical move leaves its horizontal positions alone.
  if (kind != 1) return;
  if (delta.h != 0 && fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  if ((fStateFlags & kTXViewHasScrollerScript) != 0) UpdateScrollers(false, true);
}

// Replays the waiting tap from the saved point. The flag is cleared after Click, because Click
// relies on finding it set to let the tap through.
long TXView::Idle(long elapsed) {
  if ((fStateFlags & kTXViewTapPending) != 0) {
    // The tap was not the first of a double tap: it selects now, as a tap.
    TXVeltPen pen(fPendingTap);
    Click(&pen, kCmdTapEvent);
    fStateFlags &= ~kTXViewTapPending;
  }
  return TView::Idle(elapsed);
}

// ----- Selection -----

void TXView::SetHiliteRange(const TXOffsetRange& range, bool scrollIntoView, bool updateKeyView) {
  // The edit path is used here just to scroll: Edited is told that the text did not change. The
  // ruler bar is checked afterwards because the new selection may lie in a paragraph with another
  // ruler.
  if (fEngine == nullptr) return;
  fEngine->SetHiliteRange(range, 1, updateKeyView ? 1 : 0);
  if (scrollIntoView) Edited(true, false, false);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
}

// The key view's selection as the root view keeps it: offsets clamped to the text, a selection frame
// set or read, and the caret drawn at the selection's start.
void TXView::SetCaretOffset(long* offset, long* length) {
  // The offset is clamped first, since the room left for the length depends on it. In a text of 10
  // characters, offset 8 with length 5 becomes 8 and 2, while offset 12 with length 5 becomes 10
  // and 0.
  const long count = CountChars();
  *offset = std::min(*offset, count);
  *length = std::min(*length, count - *offset);
}

void TXView::SetSelection(const RefVar& selection, long* offset, long* length) {
  // A nil selection leaves the outputs and the hilite untouched, which differs from a frame
  // without the slots: that one selects at offset 0 with length 0.
  if (ISNIL(selection.Get())) return;
  auto slot = [&](const char* name) {
    // The slot is looked up through the prototype chain, so a selection frame may inherit its
    // values. A missing or non-integer slot counts as 0.
    Ref value = IsFrame(selection) ? GetProtoVariable(selection, RefVar(Intern(name)), nullptr) : NILREF;
    return ISINT(value) ? static_cast<long>(RINT(value)) : 0;
  };
  *offset = slot("offset");
  *length = slot("length");
  SetCaretOffset(offset, length);
  if (fEngine == nullptr) return;
  // The last argument is 0 because this selection comes from the root view; asking for a key view
  // update would send the same selection back to it.
  fEngine->SetHiliteRange(TXOffsetRange(*offset, *offset + *length, 0, 0), 1, 0);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
}

Ref TXView::GetSelection() {
  RefVar frame(TXCloneROMFrame("canonicalparacaretinfo"));
  // If the template does not yield a frame, a new empty one is used, so the two slots can be set
  // either way. Without an engine the result describes an empty selection at 0.
  if (!IsFrame(frame)) frame = AllocateFrame();
  TXOffsetRange range(0, 0, 0, 0);
  if (fEngine != nullptr) range = fEngine->Hilite()->Range();
  SetFrameSlot(frame, RefVar(Intern("offset")), RefVar(MAKEINT(range.start.offset)));
  SetFrameSlot(frame, RefVar(Intern("length")), RefVar(MAKEINT(range.end.offset - range.start.offset)));
  return frame.Get();
}

void TXView::OffsetToCaret(long, Rect* caret) {
  // Without an engine, top and bottom both get the unset marker and left and right keep what the
  // caller had, so a caller must look at top before it uses the sides.
  if (fEngine == nullptr) {
    caret->top = kUnsetRectTop;
    caret->bottom = kUnsetRectTop;
    return;
  }
  // The rectangle runs from the top of the start's line down to its baseline: the root view draws the
  // caret just below the rectangle, which puts it under the characters of the line, as a paragraph's
  // caret stands (down to the line's bottom it would stand on the next line's characters).
  const TXOffsetPos start = fEngine->Hilite()->Range().start;
  long lineHeight = 0;
  long ascent = 0;
  const Point at = fEngine->Display()->CharToPoint(start.offset, start.trailing, &lineHeight, &ascent);
  caret->top = at.v;
  // Left and right are equal: the rectangle has no width and marks a position, not an area. The
  // offset and length come from the engine's hilite, so the first parameter is not needed.
  caret->left = at.h;
  caret->right = at.h;
  caret->bottom = static_cast<int16_t>(at.v + ascent);
}

bool TXView::GetWordRange(const TXOffsetPos& position, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  // A word of blanks or delimiters is passed over until one that begins with another character.
  TXOffsetPos at = position;
  // The count is taken once, as nothing in the loop edits the text. The loop ends with true even
  // if just blanks are left, and the range then holds the last word looked at.
  const long count = fEngine->TextLength();
  while (at.offset <= count) {
    if (!fEngine->CharToWord(at.offset, at.trailing, range, 0)) return false;
    unsigned short first = fEngine->GetChars()->GetChar(range->start.offset);
    // An empty range has to stop the search, because the next position is the range's end and an
    // empty word would leave it where it was.
    if (range->end.offset <= range->start.offset || !(fEngine->IsWordSpace(first) || first < ' '))
      return true;
    // The next look starts at the end of the word just passed over: with blanks at 1 to 3, the
    // position becomes 3 with trailing 0.
    at = TXOffsetPos{range->start.offset + (range->end.offset - range->start.offset), 0};
    if (at.offset >= count) return true;
  }
  return true;
}

bool TXView::GetLineRange(const TXOffsetPos& position, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  fEngine->CharToLine(position.offset, position.trailing, range);
  // A negative start is how the engine's answer shows that no line was found, so the range must
  // not be used when this returns false. PointToChar follows the same rule.
  return range->start.offset >= 0;
}

bool TXView::GetParagraphRange(const TXOffsetPos& position, TXOffsetRange* range) {
  if (fEngine == nullptr) return false;
  // CharRangeToParagRange widens both positions in place, so it works on copies and the caller's
  // position is left alone. Starting both at the same spot yields the single paragraph around it.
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
  // A missing engine gives -1, the same kind of negative answer that ReplaceAll takes as the end
  // of its search.
  return fEngine != nullptr ? TXFindString(fEngine->GetChars(), find, length, start) : -1;
}

// ----- Styles and rulers -----

void TXView::ChangeRangeRuns(const TXOffsetRange& range, const RefVar& style, bool toggleFace,
                             bool undoable) {
  // Turns the style into attribute values and then goes one of two ways: an undoable command that
  // keeps the values, or a direct change that deletes them here and drops the undo history.
  if (fReadOnly || fEngine == nullptr) return;
  TXAttrValues* values = TXGetRunAttrValues(style);
  if (values == nullptr) ThrowViewError(kTXErrOutOfMemory);
  long how = 0;
  long face = 0;
  // Toggling compares the wanted face bits with those the selection has throughout. One shared bit
  // is enough to take them off: wanted 3 with shared 1 gives 3 & 1 = 1, so the faces are removed;
  // shared 4 gives 0, so they are added. A wanted face of 0 has nothing to toggle and leaves the
  // mode at 0.
  if (toggleFace && values->GetValue(kTXFaceAttr, &face) && face != 0) {
    TXAttrValues common;
    fEngine->GetContinuousAttrValues(&common);
    long shared = 0;
    how = common.GetValue(kTXFaceAttr, &shared) && (shared & face) != 0 ? kTXFaceToggleOff : kTXFaceToggleOn;
  }
  // The return matters for ownership: the command has taken the values, and falling through would
  // apply and delete them a second time.
  if (undoable) {
    NewAttrCommand(kTXAttrRunsKind, range, values, how);
    return;
  }
  // A direct change records nothing to restore, so older undo entries would be replayed over text
  // they no longer describe. The history is dropped before the change is made.
  ClearUndo();
  long result = fEngine->UpdateRangeRuns(range, values, how);
  delete values;
  fStateFlags |= kTXViewModified;
  // The view is brought up to date before the result is checked, so a failure that comes after
  // part of the change still leaves the screen matching the text.
  Edited(true, false, true);
  if (result != 0) ThrowViewError(result);
}

void TXView::ChangeRangeRulers(const TXOffsetRange& range, const RefVar& ruler, bool undoable) {
  // Works as ChangeRangeRuns does, with the same handover of the values to an undoable command.
  // Rulers have no toggle, so the mode is 0, and the ruler bar is checked because it displays what
  // has just changed.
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

// ----- Replacing -----

// The replace parameters of a container: the types it has of those wanted.
static void ContainerParams(TXReplaceParams* params, TXContainer* container, unsigned char wanted) {
  // Set first gives the parameters an empty text, then the container takes over as the source. The
  // mask drops types the frame cannot supply: a container offering just text, asked for text and
  // runs, is left with text alone.
  params->Set(static_cast<unsigned short*>(nullptr), 0);
  params->container = container;
  params->types = static_cast<unsigned char>(container->GetAvailTypes() & wanted);
  params->run = nullptr;
  params->options = kTXReplaceDefaultOptions;
}

// Runs before any text is touched, so bad data throws while the view is still whole. A graphics
// object is exempt, because it carries no run lengths to add up.
void TXView::CheckReplaceData(const RefVar& frame, long length) {
  if (IsInstance(frame, RefVar(Intern("graphics")))) return;
  RefVar text(GetFrameSlotRef(frame.Get(), RefVar(Intern("text")).Get()));
  long expected = length;
  if (NOTNIL(text.Get())) {
    if (!IsString(text)) ThrowBadTypeWithFrameData(kTXErrReplaceTextNotString, text);
    // A string's length is in bytes, two for each character, with one closing null. "abc" takes 8
    // bytes, so 8 / 2 - 1 = 3; a string with no bytes at all would give -1 and is raised to 0.
    // Without a text slot the runs must cover the replaced range instead.
    expected = std::max(Length(text) / 2 - 1, 0L);
  }
  RefVar styles(GetFrameSlotRef(frame.Get(), RefVar(Intern("styles")).Get()));
  if (ISNIL(styles.Get())) return;
  if (!IsArray(styles)) ThrowBadTypeWithFrameData(kTXErrReplaceStylesNotArray, styles);
  const long n = Length(styles);
  // The array alternates run length and style, so its size must be even and the loop steps by 2.
  // For a text of 3 characters, lengths 2 and 1 at indexes 0 and 2 pass, while 2 and 2 throw.
  if (n % 2 != 0) ThrowViewError(kTXErrInconsistent);
  int64_t sum = 0;
  for (long i = 0; i < n; i += 2) {
    Ref runLength = GetArraySlotRef(styles.Get(), i);
    // A negative length would make a run that ends before it starts, even when the sum comes out.
    if (!ISINT(runLength) || RINT(runLength) < 0) ThrowViewError(kTXErrInconsistent);
    sum += RINT(runLength);
  }
  if (sum != expected) ThrowViewError(kTXErrInconsistent);
}

// Checks the frame, wraps it in a container and replaces the range, either through a command that
// can be undone or directly. The ruler type is asked for just when withRulers is set, so otherwise
// the paragraphs keep their rulers.
void TXView::Replace(const TXOffsetRange& range, const RefVar& frame, bool undoable, bool withRulers) {
  if (fEngine == nullptr) return;
  if (!IsFrame(frame)) ThrowBadTypeWithFrameData(kTXErrReplaceNotAFrame, frame);
  CheckReplaceData(frame, range.end.offset - range.start.offset);
  // The parameters hold the address of this local container, which is valid until Replace returns.
  // The undoable path builds and first runs its command within that time.
  TXVeltContainer container(frame);
  TXReplaceParams params;
  ContainerParams(&params, &container, withRulers ? kTXImportAll : kTXImportText | kTXImportRuns);
  if (undoable) {
    NewReplaceTextCommand(range, &params);
    return;
  }
  ClearUndo();
  long result = fEngine->ReplaceRange(range.start.offset, range.end.offset, &params);
  if (result != 0) ThrowViewError(result);
  fStateFlags |= kTXViewModified;
  Edited(true, true, true);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
}

// Replaces matches from start onward and returns how many were tried. The history is cleared
// because the replacements are made directly, without a command that could take them back.
long TXView::ReplaceAll(const UniChar* find, long length, long start, const RefVar& frame) {
  if (fEngine == nullptr || length <= 0) return 0;
  BusyBoxSend(kTXBusyBoxWorking);
  ClearUndo();
  TXVeltContainer container(frame);
  TXReplaceParams params;
  long count = 0;
  long first = -1;
  long failedAt = -1;
  long failure = 0;
  // Formatting and drawing are held off during the loop, so that each replacement does not lay out
  // and draw the text again. They are switched back on in reverse order, and one Format call then
  // covers the whole changed stretch.
  fEngine->Formatter()->DisableFormat();
  fEngine->Display()->DisableDrawing();
  long inserted = -1;
  for (long at = start;;) {
    long found = TXFindString(fEngine->GetChars(), find, length, at);
    if (found < 0) break;
    if (first < 0) first = found;
    ContainerParams(&params, &container, kTXImportAll);
    failure = fEngine->ReplaceRange(found, found + length, &params);
    // A failed attempt is counted too. If the first match fails, the count is 1, so the code below
    // still restores the view and throws, and does not leave through the return for no matches.
    ++count;
    if (failure != 0) {
      failedAt = found;
      break;
    }
    // The next search starts after what was put in, so that a replacement holding the string is left.
    if (inserted < 0) inserted = fEngine->Hilite()->Range().end.offset - found;
    at = found + inserted;
  }
  fEngine->Display()->EnableDrawing();
  fEngine->Formatter()->EnableFormat();
  if (count == 0) return 0;
  // The text length is read after the replacements, as they may have changed it. After a failure,
  // formatting stops at the match that failed, since nothing beyond it was replaced.
  const long end = failedAt >= 0 ? failedAt : fEngine->TextLength();
  fEngine->Format(0, first, end - first);
  Edited(true, true, true);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  fStateFlags |= kTXViewModified;
  if (failure != 0) ThrowViewError(failure);
  return count;
}

void TXView::Clear() {
  if (fReadOnly || fEngine == nullptr) return;
  // Deleting is a replacement with no characters. Asking for the text type with a null pointer and
  // a count of 0 removes the selection, and going through a command makes it undoable.
  TXReplaceParams params;
  params.Set(static_cast<unsigned short*>(nullptr), 0);
  params.types = kTXImportText;
  NewReplaceTextCommand(fEngine->Hilite()->Range(), &params);
}

void TXView::InsertPageBreak(const TXOffsetRange& range) {
  if (fReadOnly || fEngine == nullptr) return;
  // The parameters point at this local variable, so it has to live until the command has been
  // built and run, which happens before NewReplaceTextCommand returns.
  unsigned short pageBreak = kTXPageBreakChar;
  TXReplaceParams params;
  params.Set(&pageBreak, 1);
  params.types = kTXImportText;
  NewReplaceTextCommand(range, &params);
}

void TXView::NewReplaceTextCommand(const TXOffsetRange& range, TXReplaceParams* params) {
  auto* command = new TXReplaceTextCommand;
  unsigned char noUndo = 0;
  long result = command->ITXReplaceTextCommand(fEngine, range, params, &noUndo);
  // Until a holder exists this function owns the command, so a failed setup must delete it. After
  // HoldCommand the script object owns it, and deleting it here would free it twice.
  if (result != 0) {
    delete command;
    ThrowViewError(result);
  }
  ExecuteCommand(HoldCommand(command));
}

// ----- Undoable commands -----

long TXView::RealDoCommand(const RefVar& command) {
  const unsigned long id = CommandID(command);
  switch (id) {
    case kCmdKeyDown:
    case kCmdKeyString:
    case kCmdKeyRepeat:
      CommandSetResult(command, KeyCommand(command, id));
      return 1;
    case kCmdClick:
    case kCmdTapEvent:
    case kCmdHiliteStroke: {
      // The parameter carries a unit's address, which LiveUnit must confirm before it is used, as
      // the unit may be gone by the time the command runs. Without a live unit the command goes to
      // the base view.
      PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
      if (unit == nullptr) return TView::RealDoCommand(command);
      TXVeltPen pen(unit->Stroke());
      const bool taken = Click(&pen, id);
      CommandSetResult(command, taken ? 1 : 0);
      return taken ? 1 : TView::RealDoCommand(command);
    }
    case kCmdScrub:
    case kCmdCaretGesture: {
      PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
      if (unit == nullptr) return TView::RealDoCommand(command);
      // A gesture mostly outside the text is swallowed.
      Rect bounds;
      unit->Bounds(&bounds);
      Rect text = viewBounds;
      // The ruler strip is at the top of the view but is not text, so it is cut off before the
      // coverage is measured. At the limit of 76, a gesture with 75 percent inside the text is
      // swallowed and one with 76 goes on.
      if (fRulerBar != nullptr) text.top = static_cast<int16_t>(text.top + kTXRulerStripHeight);
      if (CoveredBy(&bounds, &text) < kTXGestureCoverage) {
        CommandSetResult(command, 1);
        return 1;
      }
      const bool taken = id == kCmdScrub ? Scrub(unit) : HandleCaretGesture(unit);
      CommandSetResult(command, taken ? 1 : 0);
      return taken ? 1 : TView::RealDoCommand(command);
    }
    case kTXSetFontCommandID:
      CommandSetResult(command, SetFontCommand(command));
      return 1;
    case kTXUndoCommandID: {
      // The command carries its holder, not the bare object, so the command object stays alive
      // while it runs. ExecuteCommand posts that holder again in a fresh command, and this is how
      // undo and redo take turns.
      RefVar holder(CommandFrameParameter(command));
      if (CommandOf(holder) != nullptr) {
        ExecuteCommand(holder);
        CommandSetResult(command, 0);
      }
      return TView::RealDoCommand(command);
    }
    default:
      return TView::RealDoCommand(command);
  }
}

// ----- Gestures -----

bool TXView::GetIntersectedLines(const Rect& rect, long* first, long* last) {
  *first = -1;
  *last = -1;
  if (fEngine == nullptr) return false;
  // The last line index is included. Lines without bounds or without a common area are passed
  // over, so first and last mark the ends of the touched lines, and both stay -1 when there are
  // none.
  for (long line = 0; line <= fEngine->Formatter()->GetLastLineIndex(); ++line) {
    Rect bounds;
    if (!fEngine->Frames()->GetLineBounds(line, &bounds)) continue;
    Rect common;
    if (!SectRect(&bounds, &rect, &common)) continue;
    if (*first < 0) *first = line;
    *last = line;
  }
  return *first >= 0;
}

// Finds the line with the greatest share of its area inside the rectangle, then moves the
// rectangle's top and bottom to that line and keeps its sides. The rectangle is changed after the
// loop because each comparison needs the original one.
long TXView::GetBestCoveredLine(Rect* rect, long first, long last, long* coverage) {
  long best = -1;
  *coverage = -1;
  Rect bestBounds{0, 0, 0, 0};
  for (long line = first; line <= last; ++line) {
    Rect bounds;
    if (!fEngine->Frames()->GetLineBounds(line, &bounds)) continue;
    long covered = CoveredBy(&bounds, rect);
    // The comparison is strict and starts from -1, so the upper line wins a tie and even a line
    // covered 0 percent can be chosen when nothing better exists.
    if (covered > *coverage) {
      *coverage = covered;
      best = line;
      bestBounds = bounds;
    }
  }
  if (best >= 0) {
    rect->top = bestBounds.top;
    rect->bottom = bestBounds.bottom;
  }
  return best;
}

bool TXView::IsLinesScrub(const Rect& rect, long first, long last, TXOffsetRange* range) {
  long from = -1;
  long to = -1;
  for (long line = first; line <= last; ++line) {
    Rect bounds;
    // Measures how much of the line the scrub covers, not how much of the scrub lies on the line.
    // Coverages of 10, 45, 60 and 20 take the second and third lines: the first is under 30, and
    // the fourth ends the run.
    bool counts =
        fEngine->Frames()->GetLineBounds(line, &bounds) && CoveredBy(&bounds, &rect) >= kTXLineScrubCoverage;
    if (counts) {
      if (from < 0) from = line;
      to = line;
    } else if (from >= 0) {
      break;
    }
  }
  if (from < 0) return false;
  TXOffsetRange firstLine;
  TXOffsetRange lastLine;
  fEngine->Formatter()->GetLineRange(from, &firstLine);
  fEngine->Formatter()->GetLineRange(to, &lastLine);
  // The range is written just on success, so Scrub can go on to try words with the same variable.
  range->Set(firstLine.start.offset, lastLine.end.offset, 0, 0);
  return true;
}

bool TXView::IsCharOrWordsScrub(const Rect& rect, long first, long last, TXOffsetRange* range) {
  // Works on a copy, as GetBestCoveredLine moves its top and bottom to one line. A scrub wider
  // than 5 then takes words and a narrower one takes a single character.
  Rect band = rect;
  long coverage = 0;
  if (GetBestCoveredLine(&band, first, last, &coverage) < 0) return false;
  if (band.right - band.left > kTXCharScrubWidth) {
    // The words at the band's two ends, each left out when the band covers less than half of it.
    auto word = [&](Point at, TXOffsetRange* found) {
      unsigned char outside = 0;
      unsigned char beyond = 0;
      fEngine->PointToWord(at, found, &outside, &beyond);
      // No word found and a word covered too little both return false; the caller tells them apart
      // by the negative start, which ends the attempt.
      if (found->start.offset < 0) return false;
      Rect bounds;
      fEngine->GetRangeBounds(*found, &bounds);
      return CoveredBy(&bounds, &band) >= kTXWordScrubCoverage;
    };
    TXOffsetRange left;
    TXOffsetRange right;
    const bool leftIn = word(Point{band.top, band.left}, &left);
    // A rectangle's right edge lies just outside it, so the last point inside is one less. Using
    // the edge itself could pick the word after the band.
    const bool rightIn = word(Point{band.top, static_cast<int16_t>(band.right - 1)}, &right);
    if (left.start.offset < 0 || right.start.offset < 0) return false;
    // An end word that is left out moves the edge to its inner side. With words at 0-3, 4-7 and
    // 8-13, a band that covers the first too little and the last well enough takes 3 to 13,
    // keeping the first word.
    const long start = leftIn ? left.start.offset : left.end.offset;
    const long end = rightIn ? right.end.offset : right.start.offset;
    // Both ends may fall in the same word. If it is covered too little, start becomes the word's
    // end and end becomes its start, so nothing is taken.
    if (start >= end) return false;
    range->Set(start, end, 0, 0);
    return true;
  }
  TXOffsetRange at;
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fEngine->Display()->PointToChar(Point{band.top, band.left}, &at, &outside, &beyond);
  // The point has to fall on a text position that is given as an empty range, with a character
  // after it. At the end of the text there is none to remove, so the scrub is refused.
  if (outside || at.start.offset < 0 || !(at.start.offset == at.end.offset) ||
      at.start.offset >= fEngine->TextLength())
    return false;
  range->Set(at.start.offset, at.start.offset + 1, 0, 0);
  return true;
}

// Picks what to delete in order: the selection if the scrub touches it, then whole lines, then
// words or a character. It returns false before removing ink or showing an effect, so a gesture it
// does not use is left as it was.
bool TXView::Scrub(PUnitPublic* unit) {
  if (fReadOnly || fEngine == nullptr) return false;
  Rect bounds;
  unit->Bounds(&bounds);
  TXOffsetRange range = fEngine->Hilite()->Range();
  Rect effect = bounds;
  bool found = false;
  if (range.start.offset != range.end.offset) {
    RgnHandle region = fEngine->Hilite()->GetHiliteRgn(0, 0);
    if (region != nullptr) {
      // Touching any part of the hilite is enough to delete the whole selection. The effect then
      // covers the region's bounding box, copied out before the region is disposed of.
      if (RectInRgn(&bounds, region)) {
        effect = (*region)->rgnBBox;
        found = true;
      }
      DisposeRgn(region);
    }
  }
  if (!found) {
    long first = 0;
    long last = 0;
    if (!GetIntersectedLines(bounds, &first, &last)) return false;
    // Lines are tried before words, since a scrub over whole lines would also pass as one over
    // words and would then take text from a single line.
    if (!IsLinesScrub(bounds, first, last, &range) && !IsCharOrWordsScrub(bounds, first, last, &range))
      return false;
  }
  if (PStrokePublic* stroke = unit->Stroke()) stroke->InkOff(false);
  TAnimate animation;
  // The effect plays before the replacement, while the scrubbed text still stands where the effect
  // is shown.
  animation.SetupPoofEffect(this, effect);
  animation.DoEffect(RefVar(TXROMObject("poof")));
  TXReplaceParams params;
  params.Set(static_cast<unsigned short*>(nullptr), 0);
  params.types = kTXImportText;
  NewReplaceTextCommand(range, &params);
  return true;
}

// Turns three caret gestures into one replacement: insert a space, remove a run of blanks, or put
// a return in place of the blanks. They differ in the point used, the character inserted and
// whether surrounding blanks are taken; other types or angles are refused.
bool TXView::HandleCaretGesture(PUnitPublic* unit) {
  if (fReadOnly || fEngine == nullptr) return false;
  const long type = unit->CaretType();
  const long angle = unit->GestureAngle();
  unsigned short inserted = 0;
  long count = 0;
  Point point{0, 0};
  bool blanks = false;
  if (type == kTXCaretInsert && angle == 0) {
    point = unit->GesturePoint(1);
    inserted = ' ';
    count = 1;
  } else if (type == kTXCaretInsert && angle == kTXAngleBack) {
    point = unit->GesturePoint(0);
    blanks = true;
  } else if (type == kTXCaretReturn && angle == kTXAngleDownLeft) {
    Rect bounds;
    unit->Bounds(&bounds);
    long first = 0;
    long last = 0;
    long coverage = 0;
    if (!GetIntersectedLines(bounds, &first, &last)) return false;
    Rect band = bounds;
    if (GetBestCoveredLine(&band, first, last, &coverage) < 0) return false;
    // The return goes at the right side of the gesture, on the line it covers best. The vertical
    // position comes from that line, because the gesture itself may reach over several lines.
    point = Point{band.top, bounds.right};
    inserted = kTXReturnChar;
    count = 1;
    blanks = true;
  } else {
    return false;
  }
  TXOffsetRange range;
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fEngine->Display()->PointToChar(point, &range, &outside, &beyond);
  if (range.start.offset < 0 || !(range.start.offset == range.end.offset)) return false;
  TXChars* chars = fEngine->GetChars();
  const long length = fEngine->TextLength();
  // Widens the position to the whole run of blanks, but just if the character at the position is
  // one. In "ab   cd" a hit at 3 moves start back to 2 and end on to 5: the removing gesture
  // deletes those three blanks and the return replaces them.
  if (blanks && range.start.offset < length && fEngine->IsWordSpace(chars->GetChar(range.start.offset))) {
    long start = range.start.offset;
    long end = range.start.offset;
    while (start > 0 && fEngine->IsWordSpace(chars->GetChar(start - 1)))
      --start;
    while (end < length && fEngine->IsWordSpace(chars->GetChar(end)))
      ++end;
    range.Set(start, end, 0, 0);
  }
  if (count == 0 && range.start.offset == range.end.offset) return false;  // no blanks there
  TXReplaceParams params;
  params.Set(count > 0 ? &inserted : static_cast<unsigned short*>(nullptr), count);
  params.types = kTXImportText;
  NewReplaceTextCommand(range, &params);
  return true;
}

// ----- Keys -----

long TXView::KeyCommand(const RefVar& command, unsigned long id) {
  unsigned char consumed = 0;
  // The base view sees the key first and can use it up. The result is 1 in each case, so
  // RealDoCommand reports the key as handled even when it changes nothing.
  if (TView::HandleKeyEvent(command, id, &consumed) || consumed != 0) return 1;
  if (fEngine == nullptr) return 1;
  if (id == kCmdKeyString) {
    RefVar string(CommandFrameParameter(command));
    if (!IsString(string)) return 1;
    const auto* units = reinterpret_cast<const unsigned short*>(BinaryData(string.Get()));
    long count = 0;
    // Counting stops at the first null or at the end of the string's data, so the closing null is
    // not typed and a string without one is not read past its end.
    while (count < Length(string) / 2 && units[count] != 0)
      ++count;
    // The characters are copied out of the string object, so typing does not depend on a pointer
    // into it while commands and other objects are being created.
    std::vector<unsigned short> chars(units, units + count);
    KeyString(chars.data(), count);
    return 1;
  }
  const auto parameter = static_cast<unsigned long>(CommandParameter(command));
  const auto key = static_cast<unsigned short>(parameter & 0xFFFF);
  const unsigned int flags = fEngine->GetKeyDownFlags(key);
  // The key is in the low 16 bits and the modifiers are moved down from bit 25: with bits 25 and
  // 26 set, the result is 3. A key held with command is ignored unless it is an arrow, so
  // shortcuts do not type characters.
  const long modifiers = static_cast<long>((parameter >> kTXKeyModifiersShift) & kTXKeyModifiersMask);
  if ((parameter & kTXCommandKeyBit) == 0 || (flags & kTXKeyArrow) != 0)
    NewKey(&key, 1, flags, modifiers, key != kTXKeyLeft && key != kTXKeyUp);
  return 1;
}

void TXView::KeyDown(unsigned short key, bool commandKey) {
  if (fEngine == nullptr) return;
  const unsigned int flags = fEngine->GetKeyDownFlags(key);
  if (!commandKey || (flags & kTXKeyArrow) != 0)
    NewKey(&key, 1, flags, 0, key != kTXKeyLeft && key != kTXKeyUp);
}

// A string is always treated as typed text, so its flags are fixed and not looked up for a key.
// The whole string goes in as one step.
void TXView::KeyString(const unsigned short* chars, long count) {
  if (count > 0) NewKey(chars, count, kTXKeyActs | kTXKeyChangesText, 0, true);
}

TXKeyCommand* TXView::GetCurrentKeyCommand() {
  RefVar current(fCurrentKeyCommand.Get());
  if (ISNIL(current.Get()) || gApplication == nullptr) return nullptr;
  RefVar stack(gApplication->undoStack.Get());
  if (!IsArray(stack) || Length(stack) == 0) return nullptr;
  // The typing command is open just while its own undo entry is the newest on the stack. If
  // another edit has been posted since, or an undo has taken the entry away, the next key must
  // begin a new command; joining the old one would mix up the order of undo.
  if (GetArraySlotRef(stack.Get(), Length(stack) - 1) != current.Get()) return nullptr;
  auto* command = dynamic_cast<TXKeyCommand*>(CommandOf(RefVar(CommandFrameParameter(current))));
  return command;
}

// Keys that change text join the open typing command when it accepts them, so a stretch of typing
// is undone in one step. Other acting keys go straight to the engine and leave no undo entry.
void TXView::NewKey(const unsigned short* chars, long count, unsigned int flags, long modifiers,
                    bool scrollToEnd) {
  if ((flags & kTXKeyActs) == 0 || fReadOnly || fEngine == nullptr) return;
  if (flags & kTXKeyChangesText) {
    fStateFlags |= kTXViewModified;
    long answer = kTXNoOpenKeyCommand;
    if (TXKeyCommand* open = GetCurrentKeyCommand())
      answer = open->NewKey(chars, count, modifiers, flags, this);
    if (answer != 0) {
      fCurrentKeyCommand = NILREF;
      // Answer 1 means the typing has cancelled itself out, so no new command is made and the
      // history is cleared. Answers 2 and 3 both have the second bit set and lead to a new
      // command; with 3 the history is kept, since the new command is posted.
      if ((answer & kTXKeyNeedsNewCommandBit) == 0) {
        if (answer & kTXKeyCommandEmptiedBit) ClearUndo();
      } else {
        auto* command = new TXKeyCommand;
        unsigned char noUndo = 0;
        long result = command->ITXKeyCommand(fEngine, chars, count, flags, &noUndo);
        if (result != 0) {
          delete command;
          ThrowViewError(result);
        }
        // The holder takes ownership before the key is applied, so the command is not lost if
        // applying it throws.
        RefVar holder(HoldCommand(command));
        command->NewKey(chars, count, modifiers, flags, this);
        RefVar posted(PostUndo(holder));
        // PostUndo resets the current key command, so it must be set after that call. It keeps the
        // posted command frame and not the holder, because GetCurrentKeyCommand compares it with
        // the entry on the undo stack.
        fCurrentKeyCommand = posted.Get();
      }
    }
  } else {
    fEngine->KeyDown(chars, count, modifiers, flags);
  }
  if ((flags & (kTXKeyArrow | kTXKeyDeletion)) != 0 && fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  Edited(true, scrollToEnd, (flags & kTXKeyChangesText) != 0);
}

long TXView::SetFontCommand(const RefVar& command) {
  RefVar font(CommandFrameParameter(command));
  // A font can arrive as a frame or packed into an integer. The packed form is unpacked into a
  // font frame first, so the code that makes the attribute values handles just one form.
  if (ISNIL(font.Get())) {
    // A packed font in the integer parameter.
    RefVar packed(MAKEINT(CommandParameter(command)));
    font = TXCloneROMFrame("canonicalfontspec");
    SetFrameSlot(font, RefVar(Intern("size")), RefVar(MAKEINT(GetFontSize(packed))));
    SetFrameSlot(font, RefVar(Intern("face")), RefVar(MAKEINT(GetFontFace(packed))));
    SetFrameSlot(font, RefVar(Intern("family")), RefVar(GetFontFamilyNum(packed)));
  }
  if (fReadOnly || fEngine == nullptr) return 1;
  TXAttrValues* values = TXGetRunAttrValues(font);
  if (values == nullptr) ThrowViewError(kTXErrOutOfMemory);
  // The font is set directly on the selection, not through a command, so the undo history is
  // dropped first. The values stay owned here and are deleted once applied.
  ClearUndo();
  long result = fEngine->UpdateRangeRuns(fEngine->Hilite()->Range(), values, 0);
  delete values;
  fStateFlags |= kTXViewModified;
  Edited(true, false, true);
  if (result != 0) ThrowViewError(result);
  return 1;
}

// ----- Undoable commands -----

void TXView::NewAttrCommand(int kind, const TXOffsetRange& range, TXAttrValues* values, long how) {
  // The busy box is shown before the command is built, as building and running it is the slow
  // part. A selection of 512 characters does not show it; one of 513 does.
  const TXOffsetRange& selection = fEngine->Hilite()->Range();
  if (selection.end.offset - selection.start.offset >= kTXBusyBoxSpan) BusyBoxSend(kTXBusyBoxWorking);
  auto* command = new TXEditCommand;
  unsigned char noUndo = 0;
  // The command owns the values from here on.
  long result = command->ITXEditCommand(fEngine, kind, values, how, range, &noUndo);
  // A failed setup deletes the command, and the values go with it, so callers must not delete them
  // in either case.
  if (result != 0) {
    delete command;
    ThrowViewError(result);
  }
  ExecuteCommand(HoldCommand(command));
}

// Serves the first run as well as later undo and redo, so each run marks the view modified,
// updates it and settles the undo history in the same way.
void TXView::ExecuteCommand(const RefVar& holder) {
  TXCommand* command = CommandOf(holder);
  if (command == nullptr || fEngine == nullptr) return;
  StartDrawing(nullptr, nullptr);
  long result = command->Execute(nullptr);
  // Drawing is closed before the result is checked, so a failed command does not leave the view
  // inside its drawing state when the error is thrown.
  StopDrawing(nullptr, nullptr);
  if (result != 0) ThrowViewError(result);
  fStateFlags |= kTXViewModified;
  const int kind = command->Kind();
  Edited(true, kind == 1 || kind == 5, true);
  if (fRulerBar != nullptr) fRulerBar->CheckUpdate(1);
  const unsigned char state = command->State();
  // The command is posted if it can be reversed and ended as done or undone. Otherwise the text
  // has changed in a way that older entries do not know about, so the whole history is dropped.
  if (command->CanUndo() && (state == kTXCommandDone || state == kTXCommandUndone))
    PostUndo(holder);
  else
    ClearUndo();
}

Ref TXView::HoldCommand(TXCommand* command) {
  RefVar holder;
  TExceptionHandler handler;
  // If the script object cannot be made, nothing else owns the command, so it is deleted before
  // the exception is passed on. Callers therefore give up ownership whether this call succeeds or
  // throws.
  if (handler.Run([&] { holder = AllocateCObjectBinary(command, DeleteCommand, nullptr, nullptr); })) {
    delete command;
    handler.PassOn();
  }
  return holder.Get();
}

Ref TXView::PostUndo(const RefVar& holder) {
  // Posting an edit ends the open typing command, so the next key starts its own undo step. NewKey
  // sets the slot again after it has posted a typing command.
  fCurrentKeyCommand = NILREF;
  RefVar command(MakeCommand(kTXUndoCommandID, this, kTXUndoCommandParameter));
  CommandSetFrameParameter(command, holder);
  if (gApplication != nullptr) gApplication->PostUndoCommand(command);
  return command.Get();
}
