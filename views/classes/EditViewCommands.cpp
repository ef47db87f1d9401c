// The edit view's command handler: taps, clicks, scrubs, gestures, words, ink, shapes and keys turned
// into the edit view's operations, and the operations only the handler uses: the selection click,
// scrubbing, deleting the hilited children, adding and removing children with their correction
// information, and reading selected ink again as text. Unit addresses are used only when the
// recognition framework vouches for them.
#include <set>
#include <vector>

#include "base/RomBugs.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "views/classes/EditViewInternal.h"
#include "views/classes/EditViews.h"
#include "views/classes/KeyEvents.h"
#include "views/classes/SortTextInk.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

namespace edit_view_commands {

using namespace edit_view_internal;

constexpr unsigned long kCmdRecognizeRange = 25;
constexpr unsigned long kCmdRecognizeRangeAgain = 26;
constexpr unsigned long kCmdReplaceText = 70;
constexpr unsigned long kCmdPlaybackInk = 74;
constexpr unsigned long kCmdInsertItems = 77;
constexpr unsigned long kTapDragTicks = 60;
constexpr long kDefaultDoubleTapInterval = 27;
constexpr unsigned long kTicksToIdleMilliseconds = 16;
constexpr unsigned long kIdleSlackMilliseconds = 80;
constexpr long kResizeGrowth = 12;
constexpr long kResizeBorder = 8;
constexpr long kWholeScrubbed = 5;
constexpr unsigned long kEnterCharacter = 3;
constexpr unsigned long kReturnCharacter = 13;
constexpr unsigned long kBackspaceCharacter = 8;
constexpr long kOutOfMemory = -10007;

// The ids that a read-only edit view still handles, and the ids whose scripts may run first.
bool PassesReadOnlyGate(unsigned long id) {
  switch (id) {
    case kCmdClick:
    case kCmdLineGesture:
    case kCmdHide:
    case kCmdShow:
    case kCmdHiliteDone:
    case kCmdTapEvent:
    case kCmdHiliteStroke:
    case 55:
    case kCmdRemoveHilite:
      return true;
    default:
      return false;
  }
}

bool ScriptsMayRunFirst(unsigned long id) {
  switch (id) {
    case kCmdClick:
    case kCmdScrub:
    case kCmdCaretGesture:
    case kCmdLineGesture:
    case kCmdWord:
    case kCmdHiliteDone:
    case kCmdTapEvent:
    case kCmdClickEvent:
      return true;
    default:
      return false;
  }
}

// The parameter is only a number until LiveUnit recognizes it as the address of a live unit.
// Otherwise the answer is null, which every user of the unit has to expect.
PUnitPublic* CommandUnit(const RefVar& command) {
  return LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
}

Point UnitPoint(PUnitPublic* unit) {
  PStrokePublic* stroke = unit != nullptr ? unit->Stroke() : nullptr;
  return stroke != nullptr ? stroke->FirstPoint() : Point{0, 0};
}

// The resize bounds of the selection grown by 12 and cut to the view; false when there are none.
bool ResizeArea(TEditView* view, Rect* r) {
  *r = NoRect();
  view->GlobalHiliteResizeBounds(r);
  if (r->top == kUnsetRectTop) return false;
  InsetRect(r, -kResizeGrowth, -kResizeGrowth);
  CutTo(r, view->viewBounds);
  return true;
}

bool RemoteWritingOn() {
  return NOTNIL(GetPreference(RefVar(SymbolRef("remoteWriting"))));
}

// Removal goes through a command so that RemoveDataCommand can save the correction information and
// the caret along with the child's data.
void RemoveChild(TEditView* view, TView* child) {
  Dispatch(RefVar(MakeCommand(kCmdRemoveData, view, static_cast<long>(child->id))));
}

// Runs body with remote writing switched off while the correction view is open, and puts it back
// afterwards, also when body throws.
template <typename Body>
void WithRemoteForCorrector(Body&& body) {
  unsigned long saved = SetRemoteForCorrector();
  TExceptionHandler handler;
  Exception* thrown = handler.Run(body);
  RestoreRemoteForCorrector(saved);
  if (thrown != nullptr) handler.PassOn();
}

}  // namespace edit_view_commands

long DoubleTapInterval() {
  if (gEditViewServices.doubleTapInterval != nullptr) return gEditViewServices.doubleTapInterval();
  return edit_view_commands::kDefaultDoubleTapInterval;
}

// Answers whether this click began less than 60 ticks after the previous one, and records it as
// the new previous click. Each call changes that record, so it should be made once per click.
// After clicks at 1000, 1050 and 1100, the last two both answer true, though they are 100 ticks
// from the first.
bool PartOfTapDrag(PUnitPublic* unit) {
  const unsigned long start = unit->StartTime();
  const bool close = start - gLastTapDragClick < edit_view_commands::kTapDragTicks;
  gLastTapDragClick = start;
  return close;
}

// ----- The handler -----

long TEditView::RealDoCommand(const RefVar& command) {
  using namespace edit_view_commands;
  if (!IsFrame(command)) return 0;
  const unsigned long id = CommandID(command);
  // 1. The read-only gate.
  if (Protected(this) && !PassesReadOnlyGate(id)) {
    // For kCmdContextUnits the result is read as a list address, so a refusal has to be 0; a 1
    // would be taken for a pointer.
    CommandSetResult(command, id == kCmdContextUnits ? 0 : 1);
    return 1;
  }
  // 2. Scripts first.
  const bool scriptsFirst = (TextFlags() & kTextFlagScriptsFirst) != 0 && ScriptsMayRunFirst(id);
  // If the base class ran here and did not take the command, decline() answers 0 instead of
  // running it a second time.
  if (scriptsFirst && TView::RealDoCommand(command) != 0) return 1;
  // The handlers below can run scripts and dispatch commands that close this view, so Gone() is
  // asked before the view is used again.
  TViewOperation operation(this);
  auto decline = [&]() -> long {
    return scriptsFirst || operation.Gone() ? 0 : TView::RealDoCommand(command);
  };
  auto taken = [&]() -> long {
    CommandSetResult(command, 1);
    return 1;
  };
  PUnitPublic* unit = CommandUnit(command);
  switch (id) {
    case kCmdClick: {
      if (unit == nullptr || PartOfTapDrag(unit)) return decline();
      // HiliteClick reads this flag when it collects and starts the drag. It is false for a plain
      // click and true in case 55, so each path has to set it before the call.
      gHiliteClickMakeCopy = false;
      return unit->Stroke() != nullptr && HiliteClick(unit->Stroke()) ? taken() : decline();
    }
    case kCmdScrub:
      return unit != nullptr && Scrub(unit) ? taken() : decline();
    case kCmdCaretGesture:
      return unit != nullptr && HandleCaret(unit) ? taken() : decline();
    case kCmdLineGesture:
      return unit != nullptr && HandleLineGesture(unit) ? taken() : decline();
    case kCmdShape: {
      if (unit == nullptr) return TView::RealDoCommand(command);
      RemoveInk(this, unit);
      RemoveAllHilites();
      const long context = unit->ContextID();
      // A context that is not zero can name two children, one by the whole value and one by the
      // value shifted down 16 bits. RemoveDataCommand does nothing for an id that FindID does not
      // find.
      if (context != 0) {
        Dispatch(RefVar(MakeCommand(kCmdRemoveData, this, context)));
        Dispatch(RefVar(MakeCommand(kCmdRemoveData, this, context >> 16)));
      }
      Handle shape = unit->CleanShape();
      if (shape == nullptr) Throw(exOutOfMemory, reinterpret_cast<void*>(kOutOfMemory), nullptr);
      // Removing the context children may have closed the view, so the shape is placed only if the
      // view is still there.
      if (!operation.Gone()) HandleShape(shape, unit->ShapeType());
      return taken();
    }
    // The word's ink is removed before the word is placed. The result is written into the command
    // as well as returned, so both tell the sender whether the word was taken.
    case kCmdWord: {
      if (unit == nullptr) return decline();
      bool took = false;
      WithRemoteForCorrector([&] {
        if (CorrectorUp())
          RemoveAllHilites();
        else
          ResetHilitesForNewWord();
        RemoveInk(this, unit);
        if (!operation.Gone()) took = HandleWordUnit(unit);
      });
      CommandSetResult(command, took ? 1 : 0);
      // An untaken word goes on to the base class only if the base class has not already seen it
      // through the scripts-first path.
      if (scriptsFirst || took) return took ? 1 : 0;
      return TView::RealDoCommand(command);
    }
    case kCmdContextUnits:
      return CommandForContextUnits(command);
    case kCmdInk:
      return CommandForInk(command);
    case kCmdPolygonWord: {
      if (unit == nullptr) return TView::RealDoCommand(command);
      RemoveInk(this, unit);
      bool took = !operation.Gone() && HandleWordUnit(unit);
      CommandSetResult(command, took ? 1 : 0);
      return took ? 1 : TView::RealDoCommand(command);
    }
    case kCmdInkWord:
      return CommandForInkWord(command);
    case kCmdKeyDown:
    case kCmdKeyRepeat:
    case kCmdKeyString:
      return CommandForKey(command, id);
    case kCmdHiliteDone:
      if (unit != nullptr) AddHiliter(unit);
      return taken();
    case kCmdDropHilites:
      RemoveAllHilites();
      return operation.Gone() ? 1 : TView::RealDoCommand(command);
    case kCmdTapEvent: {
      // The tap is only remembered here, and the idler is set to go off once a second tap can no
      // longer follow. With the default interval of 27 ticks that is 27 * 16 + 80 = 512
      // milliseconds. CommandForDoubleTap and case 55 clear tapPending before then.
      tapPending = true;
      pendingTap = UnitPoint(unit);
      if (gRootView != nullptr)
        gRootView->AddIdler(this,
                            static_cast<unsigned long>(DoubleTapInterval()) * kTicksToIdleMilliseconds +
                                kIdleSlackMilliseconds,
                            kDoubleTapIdler);
      return scriptsFirst ? 0 : TView::RealDoCommand(command);
    }
    case kCmdClickEvent:
      return CommandForDoubleTap(command, scriptsFirst);
    case 55: {
      tapPending = false;
      gHiliteClickMakeCopy = true;
      if (unit != nullptr && unit->Stroke() != nullptr && HiliteClick(unit->Stroke())) return taken();
      return operation.Gone() ? 1 : TView::RealDoCommand(command);
    }
    case kCmdAddData:
      return AddDataCommand(command);
    case kCmdRemoveData:
      return RemoveDataCommand(command);
    case kCmdReplaceText: {
      const long parameter = CommandParameter(command);
      // The child named by the parameter gets the command first. An answer of 0, or an id that no
      // child has, leaves it to the base class.
      if (parameter != kNoParameter) {
        if (TView* child = FindID(parameter)) {
          long answer = child->RealDoCommand(command);
          if (answer != 0) return answer;
        }
      }
      return operation.Gone() ? 1 : TView::RealDoCommand(command);
    }
    case kCmdPlaybackInk:
      PlaybackInk(RefVar(MAKEINT(CommandParameter(command))));
      return 1;
    case kCmdInsertItems:
      if (Protected(this)) return TView::RealDoCommand(command);
      if (HandleInsertItems(RefVar(CommandFrameParameter(command)))) return 1;
      return operation.Gone() ? 1 : TView::RealDoCommand(command);
    default:
      return TView::RealDoCommand(command);
  }
}

// Keys that reach the edit view itself are used up: apart from text and backspace they do nothing,
// but the answer is still 1, so they are not passed on.
long TEditView::CommandForKey(const RefVar& command, unsigned long id) {
  using namespace edit_view_commands;
  unsigned char commandKey = 0;
  if (TView::HandleKeyEvent(command, id, &commandKey)) return 1;
  if (id == kCmdKeyString) {
    RefVar text(CommandFrameParameter(command));
    if (IsString(text)) {
      // Length counts bytes and the terminator, so a string of five characters takes 12 bytes and
      // gives 12 / 2 - 1 = 5. The characters are copied, so JamText works from a buffer that does
      // not belong to the string object.
      long length = Length(text) / static_cast<long>(sizeof(UniChar)) - 1;
      if (length > 0) {
        std::vector<UniChar> chars(GetCString(text), GetCString(text) + length);
        JamText(chars.data(), chars.size());
      }
    }
    return 1;
  }
  if (Protected(this) || commandKey != 0) return 1;
  // Only the low 16 bits hold the character. Enter is turned into Return first, so that both take
  // the same path through the tests below.
  unsigned long c = static_cast<unsigned long>(CommandParameter(command)) & 0xFFFF;
  if (c == kEnterCharacter) c = kReturnCharacter;
  if (c == kBackspaceCharacter) {
    DeleteHilitedViews();
    return 1;
  }
  if (!KeyIsPrintable(c, this)) return 1;
  const UniChar character = static_cast<UniChar>(c);
  JamText(&character, 1);
  return 1;
}

// Gathers the children that have points as context shapes for a unit and puts the address of the
// list in the command's result. The list is made for the first such child, so a result of 0 means
// that none was found or the list could not be made.
long TEditView::CommandForContextUnits(const RefVar& command) {
  using namespace edit_view_commands;
  PUnitPublic* unit = CommandUnit(command);
  if (unit == nullptr) return TView::RealDoCommand(command);
  const long k = gEditViewServices.getCommand != nullptr ? gEditViewServices.getCommand(unit->GetType()) : 0;
  if (k != kCmdStroke && k != kCmdShape && k != 22) return TView::RealDoCommand(command);
  Rect b;
  unit->Bounds(&b);
  // An index parameter of 0 limits the search to children that overlap the unit's bounds, grown by
  // the gravity and then cut to the screen and this view. Otherwise the position of a child does
  // not matter.
  const bool near = CommandIndexParameter(command, 0) == 0;
  if (near) {
    long gravity = gEditViewServices.contextGravity != nullptr ? gEditViewServices.contextGravity() : 0;
    InsetRect(&b, -gravity, -gravity);
    if (gEditViewServices.screenRect != nullptr) {
      Rect screen;
      gEditViewServices.screenRect(&screen);
      SectRect(&b, &screen, &b);
    }
    SectRect(&b, &viewBounds, &b);
  }
  TView* skip = gEditViewServices.skipView != nullptr ? gEditViewServices.skipView() : nullptr;
  void* list = nullptr;
  RefVar pointsTag(SymbolRef("points"));
  for (TView* child : ChildSnapshot(this)) {
    if (!StillChild(this, child) || child == skip) continue;
    if (near && !Overlaps(&child->viewBounds, &b)) continue;
    RefVar points(child->GetProto(pointsTag));
    if (ISNIL(points) || (k != kCmdShape && k != kCmdStroke)) continue;
    if (list == nullptr) {
      list = gEditViewServices.newUnitList != nullptr ? gEditViewServices.newUnitList() : nullptr;
      if (list == nullptr) break;
    }
    // Each shape carries the child's id, so that the child can be found again later. If a shape
    // can't be made, the loop ends and the list keeps what it already holds.
    void* shape = gEditViewServices.makeGeneralShape != nullptr
                      ? gEditViewServices.makeGeneralShape(unit, points, child->viewBounds,
                                                           static_cast<long>(child->id))
                      : nullptr;
    if (shape == nullptr) break;
    if (gEditViewServices.addUnit != nullptr) gEditViewServices.addUnit(list, shape);
  }
  CommandSetResult(command, reinterpret_cast<long>(list));
  return 1;
}

// Offers the ink to the base class first, then to the visible children. They are asked twice: a
// trial round with doIt false finds the highest score, and only the winner is called again with
// doIt true. If no child scores above 0, the free function HandleInk takes the ink for this view.
long TEditView::CommandForInk(const RefVar& command) {
  if (TView::RealDoCommand(command) != 0) return 1;
  if (edit_view_internal::Protected(this)) return TView::RealDoCommand(command);
  RefVar ink(CommandFrameParameter(command));
  TViewOperation operation(this);
  TDataView* best = nullptr;
  long bestScore = 0;
  for (TView* child : edit_view_internal::ChildSnapshot(this)) {
    if (operation.Gone()) return 1;
    if (!edit_view_internal::StillChild(this, child) || !edit_view_internal::Visible(child)) continue;
    TDataView* data = edit_view_internal::AsData(child);
    if (data == nullptr) continue;
    long score = data->HandleInk(ink, false);
    if (score > bestScore) {
      bestScore = score;
      best = data;
    }
  }
  if (bestScore > 0 && best != nullptr)
    best->HandleInk(ink, true);
  else
    ::HandleInk(this, ink);
  // The ink is taken: a word recognizer that turned its word into ink counts the word as handled, so
  // the word's strokes are not set aside to come back as the same ink a second time.
  CommandSetResult(command, 1);
  return 1;
}

// Puts an ink word either where it was written or at the caret. A return inside the lambda ends
// only the placement; remote writing is still restored and the command still answered with 1.
long TEditView::CommandForInkWord(const RefVar& command) {
  using namespace edit_view_commands;
  if (TView::RealDoCommand(command) != 0) return 1;
  if (Protected(this) || gRootView == nullptr) return TView::RealDoCommand(command);
  TViewOperation operation(this);
  WithRemoteForCorrector([&] {
    if (CorrectorUp())
      RemoveAllHilites();
    else
      ResetHilitesForNewWord();
    // A caret that is out of sight is dropped first, so that the word can't go to a place the user
    // does not see. This can clear the key view, so keyView is read only afterwards.
    ValidateCaret(true);
    if (operation.Gone()) return;
    PUnitPublic* unit = CommandUnit(command);
    // The children's HandleInkWord and the caret path below read the strokes from the command's
    // frame parameter, so the unit's strokes are put there before either is used.
    if (NOTNIL(GetFrameSlotRef(command.Get(), SymbolRef("parameter"))) && unit != nullptr)
      CommandSetFrameParameter(command, RefVar(unit->Strokes()));
    TDataView* best = nullptr;
    long bestScore = 0;
    for (TView* child : ChildSnapshot(this)) {
      if (operation.Gone()) return;
      if (!StillChild(this, child) || !Visible(child)) continue;
      TDataView* data = AsData(child);
      if (data == nullptr) continue;
      long score = data->HandleInkWord(command, false);
      if (score > bestScore) {
        bestScore = score;
        best = data;
      }
    }
    TView* kv = gRootView->keyView;
    const bool inside = InsideThis(kv);
    const bool hilited = inside && kv->Hilited() && !CorrectorUp();
    auto bestOrParagraph = [&] {
      if (bestScore > 0 && best != nullptr && StillChild(this, best))
        best->HandleInkWord(command, true);
      else
        HandleInkWord(command);
    };
    // The word stays where it was written unless remote writing is on or the key view inside this
    // one has hilited data for it to replace.
    if (!RemoteWritingOn() && !hilited) {
      bestOrParagraph();
      return;
    }
    if (!inside) {
      if (kv != this) {
        bestOrParagraph();
        return;
      }
      // The edit view holds the caret itself. A score of 2 means that the caret stands just under
      // a paragraph, and only then does the word join that paragraph; otherwise it is handled as a
      // separate ink word.
      Point caret = GetCaretGlobalTopLeft();
      long score = 0;
      TView* c = HasCaret() ? TextContainingPoint(caret, nullptr, &score) : nullptr;
      TDataView* paragraph = AsData(c);
      if (paragraph == nullptr || score != 2) {
        HandleInkWord(command);
        return;
      }
      // A Return is entered at the paragraph's last pixel, for example at 119, 199 when its bottom
      // is 120 and its right is 200, so that the ink word follows on a new line. The call can move
      // the caret into the paragraph, so kv is read again.
      const UniChar ret = static_cast<UniChar>(kReturnCharacter);
      Rect at{Short(c->viewBounds.bottom - 1), Short(c->viewBounds.right - 1), c->viewBounds.bottom,
              c->viewBounds.right};
      paragraph->HandleWord(&ret, 1, at, Point{at.top, at.left}, 0, 0, RefVar(), true, nullptr, nullptr);
      kv = gRootView->keyView;
    }
    // 8. The ink word goes to the caret.
    if (gEditViewServices.strokeBundleToInkWord == nullptr || gEditViewServices.insertItemsAtCaret == nullptr)
      return;
    RefVar inkWord(gEditViewServices.strokeBundleToInkWord(RefVar(CommandFrameParameter(command))));
    if (ISNIL(inkWord)) return;
    if (gEditViewServices.adjustInkWordXHeight != nullptr)
      inkWord = gEditViewServices.adjustInkWordXHeight(inkWord, kv != nullptr && ViewExpectsNumbers(kv));
    RefVar spec(AllocateFrame());
    SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), inkWord);
    gEditViewServices.insertItemsAtCaret(spec);
  });
  CommandSetResult(command, 1);
  return 1;
}

// Tries three things in order: reading hilited ink again, offering the tap to the children under
// it, and opening the keypad at that point. The first and last need text recognition to be enabled
// in the recognition view's flags.
long TEditView::CommandForDoubleTap(const RefVar& command, bool scriptsFirst) {
  using namespace edit_view_commands;
  tapPending = false;
  PUnitPublic* unit = CommandUnit(command);
  Point p = UnitPoint(unit);
  TView* recognitionView = RecognitionViewFor(this);
  const bool text = recognitionView != nullptr && (recognitionView->viewFlags & kTextRecognitionFlags) != 0;
  TViewOperation operation(this);
  // PointInHilite takes its point by reference, so it gets a copy and p stays as it was for the
  // hit tests below.
  Point probe = p;
  if (text && PointInHilite(probe) && RereadSelectedInk()) {
    CommandSetResult(command, 1);
    return 1;
  }
  if (operation.Gone()) return 1;
  std::vector<TView*> children = ChildSnapshot(this);
  // The children are asked from last to first, and the first one with an answer other than 0 ends
  // the search.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    TView* child = *it;
    if (operation.Gone()) return 1;
    if (!StillChild(this, child) || !PtInRect(p, &child->viewBounds)) continue;
    long answer = child->RealDoCommand(command);
    if (answer != 0) {
      CommandSetResult(command, 1);
      return answer;
    }
  }
  if (!text) return scriptsFirst || operation.Gone() ? 0 : TView::RealDoCommand(command);
  // The flag makes PositionCaret place a caret even if no keyboard is active yet, so that the
  // keypad opened next has somewhere to type. It is cleared right after the tap, or later taps
  // would place carets too.
  gAboutToOpenSoftKeyboard = true;
  HandleTap(p);
  gAboutToOpenSoftKeyboard = false;
  if (!operation.Gone() && gEditViewServices.openKeypadFor != nullptr) gEditViewServices.openKeypadFor(this);
  CommandSetResult(command, 1);
  return 1;
}

// ----- The selection click -----

bool TEditView::HiliteClick(PStrokePublic* stroke) {
  using namespace edit_view_commands;
  Point p = stroke->FirstPoint();
  Rect r;
  const long bits = GlobalHiliteBounds(&r);
  if (r.top == kUnsetRectTop) return false;
  Rect dragRect = r;
  const bool box = (bits & kClickResizeBox) != 0;
  const bool writeProtected = (viewFlags & vWriteProtected) != 0;
  if (box) {
    // The outer 8 pixels of the area scale the selection and the rest drags it. For resize bounds
    // from 100 to 200 the area is 88 to 212 and its inside 96 to 204, so a press at 90 scales and
    // one at 150 drags. In a write-protected view the border drags too.
    Rect area;
    if (!ResizeArea(this, &area) || !PtInRect(p, &area)) return false;
    Rect inner = area;
    InsetRect(&inner, kResizeBorder, kResizeBorder);
    if (!writeProtected && !PtInRect(p, &inner)) {
      Rect selected;
      GlobalSelectedBounds(&selected);
      // When resizing is turned off, a press on the border is still used up, so it does not turn
      // into a drag.
      if ((TextFlags() & kTextFlagNoResize) != 0) return true;
      if (!TrackScale(p, stroke, selected)) CleanupData();
      return true;
    }
    dragRect = area;
  } else if (!PtInRect(p, &r)) {
    return false;
  }
  if ((bits & kClickDistort) != 0 && !writeProtected && TrackDistort(p, stroke)) return true;
  if ((bits & kClickDrag) == 0) return false;
  Point probe = p;
  // Without a resize box, r is only the rectangle around all the hilites, so the point also has to
  // hit one of them.
  if (!box && !PointInHilite(probe)) return false;
  Rect pinned = NoRect();
  GlobalHilitePinnedBounds(&pinned);
  // While this is set, TextContainingPoint refuses a score of 2. It has to be cleared on every way
  // out, so the drag runs under a handler and any exception is passed on only after the reset.
  gLassoedDrag = (hiliteMask & kClickResizeBox) != 0;
  bool dragged = false;
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    TDragInfo info(0L);
    GetDragInfo(&info, gHiliteClickMakeCopy);
    // No drag starts when there is nothing to carry, when the pen is already up, or while a tap is
    // still waiting for a possible second one.
    if (info.Count() > 0 && !stroke->Done() && !tapPending) {
      DragAndDrop(stroke, dragRect, &pinned, &pinned, gHiliteClickMakeCopy, info, nullptr);
      dragged = true;
    }
  });
  gLassoedDrag = false;
  if (failure != nullptr) handler.PassOn();
  return dragged;
}

// ----- Scrubbing and deleting -----

bool TEditView::Scrub(PUnitPublic* unit) {
  using namespace edit_view_commands;
  if (gRootView == nullptr) return false;
  const bool saved = gRootView->SetPreserveHilites(true);
  TViewOperation operation(this);
  Rect b;
  unit->Bounds(&b);
  bool result = ScrubHilite(b);
  if (!result && !operation.Gone()) {
    std::vector<TView*> listed;
    long m = 0;
    for (TView* child : ChildSnapshot(this)) {
      if (operation.Gone()) break;
      if (!StillChild(this, child)) continue;
      // The first round only asks. The highest answer becomes the mode for every child that
      // answered, so with answers of 0, 2 and 5 the last two are called again with 5.
      long answer = child->HandleScrub(b, -1, unit, false);
      if (answer == 0) continue;
      listed.push_back(child);
      m = std::max(m, answer);
    }
    if (m != 0) {
      const bool keep = (TextFlags() & kTextFlagKeepScrubbed) != 0;
      for (TView* child : listed) {
        if (operation.Gone()) break;
        if (!StillChild(this, child)) continue;
        // In mode 5 this call still only asks, and a child that answers 5 is then removed whole.
        // In a lower mode the same call does the scrubbing itself.
        long answer = child->HandleScrub(b, m, unit, m != kWholeScrubbed);
        if (answer != kWholeScrubbed || !StillChild(this, child)) continue;
        // With the keep flag set, the child is told to carry out the scrub itself and stays in the
        // view, where it would otherwise be removed.
        if (keep)
          child->HandleScrub(b, kWholeScrubbed, unit, true);
        else
          RemoveChild(this, child);
      }
      result = true;
    }
  }
  if (!result) {
    gRootView->SetPreserveHilites(saved);
    return false;
  }
  gRootView->dropHilitesFirst = true;
  if (PStrokePublic* stroke = unit->Stroke()) stroke->InkOff(true);
  // The bounds are adjusted for the ink before they are marked dirty, so that the redraw covers
  // what the adjusted bounds take in.
  if (gEditViewServices.adjustForInk != nullptr) gEditViewServices.adjustForInk(&b);
  if (!operation.Gone()) Dirty(&b);
  if (gEditViewServices.poof != nullptr) gEditViewServices.poof(b, RefVar(SymbolRef("poof")));
  gRootView->SetPreserveHilites(saved);
  return true;
}

bool TEditView::ScrubHilite(const Rect& b) {
  using namespace edit_view_commands;
  // With a resize box the selection counts as one object, so touching its area, including the 12
  // pixels around it, is enough to delete all of it.
  if ((hiliteMask & kClickResizeBox) != 0) {
    Rect area;
    bool overlap = ResizeArea(this, &area) && Overlaps(&b, &area);
    if (overlap) DeleteHilitedViews();
    return overlap;
  }
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    // Hilites are kept relative to their child's top left corner, so the scrub is shifted to
    // match: a left edge of 130 over a child at 100 becomes 30.
    Rect local = b;
    OffsetRect(&local, -child->viewBounds.left, -child->viewBounds.top);
    HiliteLoop hilites(child);
    while (hilites.Next()) {
      THilite* hilite = hilites.Current();
      if (hilite == nullptr || !hilite->Overlaps(local)) continue;
      // Deleting changes the children and hilites that both loops are walking, so the method
      // returns at once. One hit is enough, since the call deletes the whole selection.
      DeleteHilitedViews();
      return true;
    }
  }
  return false;
}

void TEditView::DeleteHilitedViews() {
  RefVar saved(SetCorrectorBusy());
  TViewOperation operation(this);
  BoxDirty();
  // Each pass deletes the first hilite of the first hilited child. A child whose first hilite
  // survives its deletion (a read-only child, a container whose child kept its hilites) is passed
  // over from then on, so that the walk ends.
  std::set<TView*> passedOver;
  for (bool found = true; found && !operation.Gone();) {
    found = false;
    // A fresh snapshot is taken for each deletion, because deleting one hilite can add or remove
    // other children as well.
    for (TView* child : edit_view_internal::ChildSnapshot(this)) {
      if (!edit_view_internal::StillChild(this, child) || passedOver.count(child) != 0) continue;
      RefVar first(child->FirstHilite());
      if (ISNIL(first)) continue;
      found = true;
      child->DeleteHilited(first);
      if (operation.Gone()) break;
      // The child may have gone with its hilite, so it is checked before it is asked again.
      // Pointers in passedOver are only compared, never followed.
      if (edit_view_internal::StillChild(this, child) && EQRef(child->FirstHilite(), first.Get()))
        passedOver.insert(child);
      break;
    }
  }
  RestoreCorrectorBusy(saved);
  if (operation.Gone() || gRootView == nullptr) return;
  gRootView->SetKeyView(this, 0, 0, false);
  gRootView->dropHilitesFirst = true;
}

// ----- Adding and removing children -----

long TEditView::AddDataCommand(const RefVar& command) {
  if (IsUndoCommand(command)) RemoveAllHilites();
  long answer = TView::RealDoCommand(command);
  // The parameter is read after the base class has run and is taken as the new view's address. It
  // is used only if it belongs to a live view whose parent is this one.
  auto* view = reinterpret_cast<TView*>(CommandParameter(command));
  if (!IsLiveView(view) || view->parent != this) return answer;
  TimeStampTextChange(view);
  RefVar data(view->DataFrame());
  if (!IsFrame(data)) return answer;
  RefVar correctTag(SymbolRef("correctInfo"));
  if (FrameHasSlotRef(data.Get(), correctTag.Get()) != 0) {
    RefVar info(GetFrameSlotRef(data.Get(), correctTag.Get()));
    if (gEditViewServices.correctInfo != nullptr && gEditViewServices.insertRange != nullptr)
      gEditViewServices.insertRange(RefVar(gEditViewServices.correctInfo()), info, view);
    // The saved slots only carry state from the removal to the new view, so they are taken out
    // again and do not stay in the user's data.
    RemoveSlot(data, correctTag);
  }
  RefVar offsetTag(SymbolRef("insertOffset"));
  Ref insertOffset = GetFrameSlotRef(data.Get(), offsetTag.Get());
  if (ISINT(insertOffset)) {
    if (gRootView != nullptr) gRootView->SetKeyView(view, static_cast<long>(RINT(insertOffset)), 0, false);
    RemoveSlot(data, offsetTag);
  }
  RemoveSlot(data, RefVar(SymbolRef("offset")));
  return answer;
}

// Removes the child with the given id and saves in its data frame what AddDataCommand needs to
// restore it. An id that is not found counts as handled.
long TEditView::RemoveDataCommand(const RefVar& command) {
  if (IsUndoCommand(command)) RemoveAllHilites();
  TView* view = FindID(CommandParameter(command));
  if (view == nullptr) return 1;
  view->RemoveAllHilites();
  // Dropping the hilites can close the child or move it elsewhere, so it is checked again before
  // its data is read.
  if (!IsLiveView(view) || view->parent != this) return 1;
  RefVar data(view->DataFrame());
  if (gEditViewServices.correctInfo != nullptr && gEditViewServices.extractRange != nullptr) {
    RefVar store(gEditViewServices.correctInfo());
    RefVar info(gEditViewServices.extractRange(store, view, 0, -1));
    if (gEditViewServices.deletedCorrectionInfo != nullptr)
      gEditViewServices.deletedCorrectionInfo(store, view);
    if (NOTNIL(info) && IsFrame(data)) SetFrameSlot(data, RefVar(SymbolRef("correctInfo")), info);
  }
  // If the child holds the caret, its text offset is saved for undo and its rectangle is copied to
  // this view. Both have to be done before the removal, while the child can still be asked;
  // afterwards this view becomes the key view and shows the caret in the same place.
  bool caretHere = false;
  if (gRootView != nullptr && gRootView->keyView == view && gRootView->CaretEnabled()) {
    caretHere = true;
    if (IsFrame(data))
      SetFrameSlot(data, RefVar(SymbolRef("insertOffset")), RefVar(MAKEINT(gRootView->selStart)));
    Rect caret;
    view->OffsetToCaret(0, &caret);
    SetCaretRectGlobal(caret);
  }
  TViewOperation operation(this);
  long answer = TView::RealDoCommand(command);
  if (caretHere && !operation.Gone() && gRootView != nullptr) gRootView->SetKeyView(this, 0, 0, false);
  return answer;
}

// ----- Reading selected ink again -----

bool IsOldInk(TView* view) {
  return view->DerivedFrom(kPolygonViewClass) && NOTNIL(view->GetProto(RefVar(SymbolRef("ink"))));
}

// Only the paragraph's first hilite is examined, and it counts if its text has at least one ink
// word character in it.
bool ContainsHilitedInkWord(TView* view) {
  if (!view->DerivedFrom(kParagraphClass)) return false;
  auto* hilite = dynamic_cast<TParagraphHilite*>(HiliteFromRef(view->FirstHilite()));
  if (hilite == nullptr) return false;
  for (UniChar c : hilite->text)
    if (c == kInkWordCharacter) return true;
  return false;
}

// While RomBugFixed() is false, a polygon view with a hilite answers true wherever p is. Once it
// is true, the view must also have ink and contain the point.
bool HitsOldHilitedInk(TView* view, Point p) {
  if (!view->DerivedFrom(kPolygonViewClass) || ISNIL(view->FirstHilite())) return false;
  if (!RomBugFixed()) return true;
  return NOTNIL(view->GetProto(RefVar(SymbolRef("ink")))) && PtInRect(p, &view->viewBounds);
}

// Reads hilited ink again in two stages: ink words inside paragraphs first, then separate ink
// views in the order SortTextInk gives. True means that something was sent for recognition or
// removed, or that this view went away, so the caller must not treat the tap as unused.
bool TEditView::RereadSelectedInk() {
  using namespace edit_view_commands;
  bool any = false;
  {
    // This look through the children comes before anything is changed, so when there is no ink at
    // all the hilites stay as they were.
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      if (IsOldInk(child) || ContainsHilitedInkWord(child)) any = true;
  }
  if (!any || gRootView == nullptr) return false;
  TViewOperation operation(this);
  RefVar kids(MakeArray(0));
  BoxDirty();
  std::vector<TView*> inkWords;
  std::vector<TView*> snapshot = ChildSnapshot(this);
  for (size_t i = 0; i < snapshot.size(); ++i) {
    TView* child = snapshot[i];
    if (operation.Gone()) return true;
    if (!StillChild(this, child) || ISNIL(child->FirstHilite())) continue;
    // Ink views are recorded with their place in the snapshot, which is how the sorted order is
    // turned back into views later. Hilited children without ink lose their hilite, as there is
    // nothing in them to read.
    if (IsOldInk(child))
      AddArraySlot(kids, RefVar(MakeKidForSort(child, static_cast<long>(i))));
    else if (ContainsHilitedInkWord(child))
      inkWords.push_back(child);
    else
      child->RemoveAllHilites();
  }
  gRootView->Update();
  bool answer = false;
  if (!inkWords.empty()) {
    const bool saved = gRootView->SetPreserveHilites(true);
    BoxDirty();
    for (TView* child : inkWords) {
      if (operation.Gone()) return true;
      if (!StillChild(this, child)) continue;
      // The range to read comes from the first hilite, so it is taken before the dispatch and the
      // hilites are removed only after it.
      auto* hilite = dynamic_cast<TParagraphHilite*>(HiliteFromRef(child->FirstHilite()));
      RefVar command(MakeCommand(kCmdRecognizeRangeAgain, child, static_cast<long>(child->id)));
      SetFrameSlot(command, RefVar(SymbolRef("start")),
                   RefVar(MAKEINT(hilite != nullptr ? static_cast<long>(hilite->start) : 0)));
      SetFrameSlot(command, RefVar(SymbolRef("stop")),
                   RefVar(MAKEINT(hilite != nullptr ? static_cast<long>(hilite->end) : 0)));
      SetFrameSlot(command, RefVar(SymbolRef("dohilite")), RefVar(TRUEREF));
      SetFrameSlot(command, RefVar(SymbolRef("recConfig")), RefVar());
      Dispatch(command);
      if (StillChild(this, child)) child->RemoveAllHilites();
      answer = true;
    }
    gRootView->SetPreserveHilites(saved);
  }
  if (Length(kids) == 0 || operation.Gone()) return answer;
  RefVar order(SortTextInk(kids));
  // The views are looked up before any of them goes away.
  std::vector<std::pair<TView*, bool>> views;
  for (long k = 0, n = Length(order); k < n; ++k) {
    Ref element = GetArraySlotRef(order.Get(), k);
    if (!ISINT(element)) continue;
    // An element is an index into snapshot, not into kids: with ink at places 1 and 3 of five
    // children, the elements refer to 1 and 3. A negative one marks attached ink, and MapIndex
    // turns it back into an index before the range test.
    long index = static_cast<long>(RINT(element));
    const bool attached = index < 0;
    if (attached) index = MapIndex(index);
    if (index < 0 || static_cast<size_t>(index) >= snapshot.size()) continue;
    views.emplace_back(snapshot[static_cast<size_t>(index)], attached);
  }
  BoxDirty();
  gRootView->SetKeyView(nullptr, 0, 0, false);
  RefVar remoteTag(SymbolRef("remoteWriting"));
  RefVar savedRemote(GetPreference(remoteTag));
  // With remote writing on, CommandForInkWord can send a word to the caret. It is switched off
  // here so that the results stay where the ink was, and the saved setting is put back even if a
  // command throws.
  SetPreference(remoteTag, RefVar());
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    for (auto [view, attached] : views) {
      if (operation.Gone()) return;
      if (!StillChild(this, view)) continue;
      view->RemoveAllHilites();
      // Checked a second time because removing the hilites can itself make the child go away.
      if (!StillChild(this, view)) continue;
      // Attached ink is removed without being read by itself; each of the other views gets its own
      // recognition command.
      if (attached) {
        RemoveChild(this, view);
      } else {
        RefVar command(MakeCommand(kCmdRecognizeRange, view, static_cast<long>(view->id)));
        SetFrameSlot(command, RefVar(SymbolRef("dohilite")), RefVar(TRUEREF));
        SetFrameSlot(command, RefVar(SymbolRef("recConfig")), RefVar());
        Dispatch(command);
      }
      answer = true;
    }
  });
  SetPreference(remoteTag, savedRemote);
  if (gRootView != nullptr) gRootView->dropHilitesFirst = true;
  if (thrown != nullptr) handler.PassOn();
  return answer;
}
