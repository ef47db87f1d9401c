// The view functions that track the pen over a button, hilite ranges of text, read the hilited texts,
// drop hilites, read and set the key view, its selection and the caret, and offer a recognized word to
// a paragraph view.
#include "base/Memory.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ROMConstants.h"
#include "views/classes/DataViews.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"

namespace {

// Passed to Distance as the slop in both directions while a button is tracked.
constexpr long kTrackSlop = 10;
// The one Distance answer that the tracking loop takes as outside; every other answer counts as
// inside.
constexpr long kOutsideDistance = 0x10000;
constexpr long kBusyHideStopTimer = 53;
constexpr long kBusyShowStartTimer = 54;

// A value that is not a frame answers nil, so script arguments can be passed unchecked. Nil can
// also be the slot's own value, so a caller that must tell a missing slot from a nil one passes
// found, as FTrackHiliteX does for the sound.
Ref ProtoSlotOf(const RefVar& frame, const char* name, long* found = nullptr) {
  if (!IsFrame(frame.Get())) {
    if (found != nullptr) *found = 0;
    return NILREF;
  }
  RefVar tag(Intern(name));
  return GetProtoVariable(frame, tag, found);
}

// Works on a clone so that the shared ROM frame is not written to, and on an empty frame when the
// ROM object is nil. Length 0 stands for a plain caret: offset 12 with length 0 is a caret at 12.
Ref MakeParagraphSelection(long offset, long length) {
  RefVar proto(ROMObjectAt(ROMMagicPointerIndex("canonicalparacaretinfo")));
  RefVar selection(ISNIL(proto.Get()) ? AllocateFrame() : Clone(proto));
  RefVar offsetTag(Intern("offset"));
  SetFrameSlot(selection, offsetTag, RefVar(MAKEINT(offset)));
  RefVar lengthTag(Intern("length"));
  SetFrameSlot(selection, lengthTag, RefVar(MAKEINT(length)));
  return selection.Get();
}

}  // namespace

// Tracking.

Ref FTrackHiliteX(const RefVar& rcvr, const RefVar& unit) {
  // 1-3. The ink off, the busy box, the sound.
  PStrokePublic* stroke = ISNIL(unit.Get()) ? nullptr : UnitStrokeArgument(unit);
  if (stroke != nullptr) stroke->InkOff(true);
  // The busy box is held back only for a receiver without a buttonPressedScript.
  if (ISNIL(ProtoSlotOf(rcvr, "buttonPressedScript"))) BusyBoxSend(kBusyHideStopTimer);
  long found = 0;
  // Three cases: no such slot plays the standard click, a slot holding nil keeps the button
  // silent, and anything else is played as the sound.
  RefVar sound(ProtoSlotOf(rcvr, "_sound", &found));
  if (found == 0)
    FClicker();
  else if (NOTNIL(sound.Get()))
    FPlaySound(sound);
  // 4. The view, its state and its centre.
  TView* view = RequiredView(rcvr);
  // The loop below waits and runs scripts, and the view may be gone afterwards. Each pass
  // therefore asks Gone() before it uses the view again.
  TViewOperation operation(view);
  // Tracking flips the state the view already has, so a view that starts selected shows as
  // unselected while the pen is inside.
  bool selected = (view->viewFlags & vSelected) != 0;
  // Stands in for the pen when there is no stroke. Bounds of top 10, left 40, bottom 30, right 100
  // give v 20, h 70.
  Point centre{static_cast<int16_t>((view->viewBounds.top + view->viewBounds.bottom) / 2),
               static_cast<int16_t>((view->viewBounds.left + view->viewBounds.right) / 2)};
  bool inside = false;
  long passes = 0;
  RefVar pressed(Intern("buttonPressedScript"));
  // 5-7. The loop.
  for (;;) {
    if (operation.Gone()) break;
    Point p = stroke != nullptr ? stroke->FinalPoint() : centre;
    Point slop{static_cast<int16_t>(kTrackSlop), static_cast<int16_t>(kTrackSlop)};
    bool now = view->Distance(p, &slop) != kOutsideDistance;
    // Only a crossing of the border changes the hilite; a pass without one waits, so that the loop
    // does not spin.
    if (now == inside) {
      Wait(1);
    } else {
      selected = !selected;
      view->Select(selected, false);
      inside = now;
    }
    ++passes;
    if (inside && !operation.Gone()) {
      // Sent on each pass that finds the pen inside, not just on entry, so a held button repeats.
      // A non-nil result ends the tracking and becomes the answer only if the receiver also has a
      // non-nil velt_feature slot; otherwise it is dropped.
      long sent = 0;
      RefVar result(DoMessageIfDefined(rcvr, pressed, RefVar(MakeArray(0)), &sent));
      if (sent != 0 && NOTNIL(result.Get()) && NOTNIL(ProtoSlotOf(rcvr, "velt_feature"))) {
        BusyBoxSend(kBusyShowStartTimer);
        return result.Get();
      }
    }
    // Without a stroke two passes are made: if the centre counts as inside, the first selects the
    // view and the second waits, which leaves the hilite visible for a moment.
    if (stroke != nullptr ? stroke->Done() : passes >= 2) break;
  }
  // 8. The busy box, and whether the pen ended inside.
  BusyBoxSend(kBusyShowStartTimer);
  // The view is left selected when the pen ends inside; FTrackButtonX takes the selection off
  // again.
  return inside ? TRUEREF : NILREF;
}

// Runs the tracking and sends buttonClickScript if it ended with a non-nil answer. An exception
// from either is held until the button has been deselected, then passed on, so that a failing
// script does not leave the button hilited.
Ref FTrackButtonX(const RefVar& rcvr, const RefVar& unit) {
  RefVar result;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    result = FTrackHiliteX(rcvr, unit);
    if (NOTNIL(result.Get())) {
      long sent = 0;
      RefVar click(Intern("buttonClickScript"));
      DoMessageIfDefined(rcvr, click, RefVar(MakeArray(0)), &sent);
    }
  });
  // The view is looked up afresh because scripts have run since the tracking began.
  if (TView* view = ReceiverView(rcvr)) view->Select(false, false);
  if (thrown != nullptr) handler.PassOn();
  return result.Get();
}

// Hilites.

Ref FSetHiliteNoUpdateX(const RefVar& rcvr, const RefVar& start, const RefVar& end, const RefVar& unique) {
  // A receiver that is not a data view answers nil, which also tells FSetHiliteX that there is
  // nothing to redraw.
  TView* view = ReceiverView(rcvr);
  if (view == nullptr || !view->DerivedFrom(kDataViewClass)) return NILREF;
  long first = IntegerArgument(start);
  long last = IntegerArgument(end);
  auto* data = static_cast<TDataView*>(view);
  TViewOperation operation(view);
  if (NOTNIL(unique.Get())) {
    // A paragraph's hilites are cleared through its enclosing edit view when it has one, otherwise
    // on the view itself.
    TView* clearing = view;
    if (view->DerivedFrom(kParagraphViewClass))
      if (TView* edit = data->GetEnclosingEditView()) clearing = edit;
    clearing->RemoveAllHilites();
  }
  // Scripts give a start and an end, but HiliteText takes a length: 5 and 12 become offset 5,
  // length 7. The view is checked again because the clearing came in between.
  if (!operation.Gone()) data->HiliteText(first, last - first, true);
  return TRUEREF;
}

Ref FSetHiliteX(const RefVar& rcvr, const RefVar& start, const RefVar& end, const RefVar& unique) {
  // Redraws at once after a successful change, so the new hilite does not wait for the next
  // update.
  RefVar result(FSetHiliteNoUpdateX(rcvr, start, end, unique));
  if (NOTNIL(result.Get()) && gRootView != nullptr) gRootView->Update();
  return result.Get();
}

Ref FGetHilitedTextItems(const RefVar&) {
  if (gRootView == nullptr || gRootView->selectionHiliteView == nullptr) return NILREF;
  RefVar hilitesTag(Intern("hilites"));
  RefVar offsetTag(Intern("offset"));
  // Each element is expected to hold a view's frame, a start offset and an end offset.
  RefVar triples(gRootView->selectionHiliteView->GetValue(hilitesTag, offsetTag));
  if (!IsArray(triples.Get()) || Length(triples) == 0) return NILREF;
  RefVar texts(MakeArray(0));
  long n = Length(triples);
  for (long k = 0; k < n; ++k) {
    RefVar triple(GetArraySlotRef(triples.Get(), k));
    // Elements too short to hold all three values are skipped, not treated as an error.
    if (!IsArray(triple.Get()) || Length(triple) < 3) continue;
    RefVar frame(GetArraySlotRef(triple.Get(), 0));
    long start = IntegerValueOf(GetArraySlotRef(triple.Get(), 1));
    long end = IntegerValueOf(GetArraySlotRef(triple.Get(), 2));
    TView* view = FailGetView(frame);
    // The end is turned into a length here: 3 and 8 ask for 5 characters from 3. Nil texts are
    // left out, so the result can be shorter than the list of hilites, or even empty.
    RefVar text(view->GetRangeText(start, end - start));
    if (NOTNIL(text.Get())) AddArraySlot(texts, text);
  }
  return texts.Get();
}

Ref FDropHilites(const RefVar& rcvr) {
  TView* view = ReceiverView(rcvr);
  if (view == nullptr || gRootView->selectionHiliteView == nullptr) return NILREF;
  TView* hiliteView = gRootView->selectionHiliteView;
  bool inside = false;
  // Climbs from the hilited view towards the root, so the receiver may be that view or one that
  // contains it. The comparison comes before the root test, so the root view itself also matches.
  for (TView* v = hiliteView; v != nullptr; v = v->parent) {
    if (v == view) {
      inside = true;
      break;
    }
    if (IsRootView(v)) break;
  }
  if (!inside) return NILREF;
  RefVar command(MakeCommand(kCmdDropHilites, hiliteView, kNoParameter));
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  // The key view is given up only after the drop command has been dispatched.
  gRootView->SetKeyView(nullptr, 0, 0, false);
  return NILREF;
}

// The key view and the caret.

Ref FSetKeyView(const RefVar& rcvr, const RefVar& viewDesignator, const RefVar& value) {
  if (gRootView == nullptr) return NILREF;
  // A nil designator leaves the target null, which asks the root view for no key view.
  TView* target = ISNIL(viewDesignator.Get()) ? nullptr : GetView(rcvr, viewDesignator);
  RefVar selection;
  // Nil and integers are shorthand for a caret: nil means offset 0, and an integer is the offset
  // itself. Any other value is passed on unchanged as the selection.
  if (ISNIL(value.Get()) || ISINT(value.Get()))
    selection = MakeParagraphSelection(ISINT(value.Get()) ? static_cast<long>(RINT(value.Get())) : 0, 0);
  else
    selection = value;
  gRootView->SetKeyViewSelection(target, selection, true);
  return NILREF;
}

Ref FGetCaretInfo(const RefVar&) {
  if (gRootView == nullptr || gRootView->keyView == nullptr) return NILREF;
  TView* keyView = gRootView->keyView;
  RefVar proto(ROMObjectAt(ROMMagicPointerIndex("canonicalcaretinfo")));
  // A clone is filled in, because the ROM frame is shared.
  RefVar info(ISNIL(proto.Get()) ? AllocateFrame() : Clone(proto));
  RefVar viewTag(Intern("view"));
  SetFrameSlot(info, viewTag, RefVar(ContextOf(keyView)));
  // The selection goes into the info slot as the key view reports it.
  RefVar selection(keyView->GetSelection());
  RefVar infoTag(Intern("info"));
  SetFrameSlot(info, infoTag, selection);
  return info.Get();
}

Ref FSetCaretInfo(const RefVar& rcvr, const RefVar& viewFrame, const RefVar& info) {
  if (gRootView == nullptr) return NILREF;
  // A nil view means no key view and no caret, whatever info holds.
  if (ISNIL(viewFrame.Get())) {
    gRootView->SetKeyView(nullptr, 0, 0, false);
    return NILREF;
  }
  TView* view = FailGetView(viewFrame);
  (void)rcvr;
  if (view->DerivedFrom(kParagraphViewClass)) {
    // A paragraph needs an integer offset, and without one nothing changes. A missing length
    // counts as 0 and gives a caret instead of a hilited range.
    Ref offsetValue = ProtoSlotOf(info, "offset");
    if (!ISINT(offsetValue)) return NILREF;
    long offset = static_cast<long>(RINT(offsetValue));
    RefVar lengthValue(ProtoSlotOf(info, "length"));
    long length = IntegerOr(lengthValue.Get(), 0);
    if (length != 0) {
      // Removing the old hilites may take the view away, so Gone() is asked before the new range
      // is hilited.
      TViewOperation operation(view);
      auto* data = static_cast<TDataView*>(view);
      if ((view->viewFlags & vCalculateBounds) != 0)
        if (TView* edit = data->GetEnclosingEditView()) edit->RemoveAllHilites();
      if (!operation.Gone()) data->HiliteText(offset, length, true);
    } else {
      gRootView->SetKeyView(view, offset, 0, false);
    }
  } else if (view->DerivedFrom(kEditViewClass)) {
    Ref x = ProtoSlotOf(info, "x");
    Ref y = ProtoSlotOf(info, "y");
    if (ISINT(x) && ISINT(y)) {
      // The x and y slots count from the contents origin: with the origin at v 100, h 20, x 5 and
      // y 30 give v 130, h 25. Unless both are integers, the caret stays where it is.
      Point origin = view->ContentsOrigin();
      Point p{static_cast<int16_t>(origin.v + RINT(y)), static_cast<int16_t>(origin.h + RINT(x))};
      static_cast<TEditView*>(view)->PositionCaret(p, false);
    }
  } else {
    // For other view classes info is kept on the root's context, set first so that it is in place
    // when the key view changes.
    RefVar root(ContextOf(gRootView));
    RefVar tag(Intern("_caretInfo"));
    SetFrameSlot(root, tag, info);
    gRootView->SetKeyView(view, 0, 0, false);
  }
  return NILREF;
}

Ref FGetCaretBox(const RefVar&) {
  if (gRootView == nullptr || gRootView->keyView == nullptr) return NILREF;
  Rect r;
  gRootView->GetCaretRect(&r);
  // An empty rectangle means there is no caret to report.
  if (EmptyRect(&r)) return NILREF;
  RefVar box(ToObject(r));
  RefVar viewTag(Intern("view"));
  SetFrameSlot(box, viewTag, RefVar(ContextOf(gRootView->keyView)));
  RefVar offsetTag(Intern("offset"));
  // An offset of -1 tells the script that a range is selected; with selLength 0 it is selStart.
  long offset = gRootView->selLength != 0 ? -1 : gRootView->selStart;
  SetFrameSlot(box, offsetTag, RefVar(MAKEINT(offset)));
  return box.Get();
}

Ref FPositionCaret(const RefVar& rcvr, const RefVar& x, const RefVar& y, const RefVar& flag) {
  TView* view = RequiredView(rcvr);
  // Both checks throw before the arguments are converted, so an unsuitable view is reported ahead
  // of a bad coordinate.
  if (!view->DerivedFrom(kEditViewClass)) ThrowMsg(kNotAnEditViewMessage);
  if ((view->viewFlags & (vReadOnly | vWriteProtected)) != 0) ThrowMsg(kReadOnlyViewMessage);
  long h = IntegerArgument(x);
  long v = IntegerArgument(y);
  Point origin = view->ContentsOrigin();
  Point p{static_cast<int16_t>(origin.v + v), static_cast<int16_t>(origin.h + h)};
  static_cast<TEditView*>(view)->PositionCaret(p, NOTNIL(flag.Get()));
  return NILREF;
}

Ref FKeyboardInputX(const RefVar& rcvr) {
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  // All three must hold: the caret is enabled, the receiver is the key view itself, and the
  // keyboard is active.
  return gRootView->CaretEnabled() && gRootView->keyView == view && gRootView->KeyboardActive() ? TRUEREF
                                                                                                : NILREF;
}

// Recognized words.

Ref FVoteOnWordUnit(const RefVar& rcvr, const RefVar& unit) {
  TView* view = RequiredView(rcvr);
  if (!view->DerivedFrom(kParagraphViewClass)) ThrowMsg(kNotAParagraphViewMessage);
  PUnitPublic* live = UnitArgument(unit);
  Rect bounds;
  live->Bounds(&bounds);
  Rect own;
  live->HeldBounds(&own);
  // The word is placed at the centre of the held bounds.
  Point where{static_cast<int16_t>((own.top + own.bottom) / 2),
              static_cast<int16_t>((own.left + own.right) / 2)};
  // A centre outside the unit's bounds is pulled to the left or bottom edge, each axis by itself.
  // With bounds of top 10, left 20, bottom 30, right 80, a centre of v 35, h 50 becomes v 30, h
  // 50.
  if (where.h < bounds.left || where.h >= bounds.right) where.h = bounds.left;
  if (where.v < bounds.top || where.v >= bounds.bottom) where.v = bounds.bottom;
  Handle word = live->Word();
  long answer = 0;
  const UniChar* chars = nullptr;
  unsigned long length = 0;
  if (word != nullptr) {
    // The handle stays locked for the whole HandleWord call, because chars points straight into
    // its block. The text ends at the first zero.
    chars = reinterpret_cast<const UniChar*>(HLock(word));
    while (chars[length] != 0)
      ++length;
  }
  // An exception is held back until the word has been unlocked and disposed of, which is this
  // function's job, and only then passed on.
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    long out = 0;
    static const UniChar kNoText[1] = {0};
    answer = static_cast<TDataView*>(view)->HandleWord(chars != nullptr ? chars : kNoText, length, bounds,
                                                       where, live->StartTime(), live->EndTime(), RefVar(),
                                                       false, &out, live);
  });
  if (word != nullptr) {
    HUnlock(word);
    DisposHandle(word);
  }
  if (thrown != nullptr) handler.PassOn();
  return MAKEINT(answer);
}
