// The view functions by which scripts open, close, show, hide and toggle views, add and remove child
// views with their templates, rebuild children, reorder siblings, ask for a view's boxes, tie views
// together, drag views, play the show and hide effects and open pop-up pickers. Misuse of views that are
// being built or closed is reported through `BadWickedNaughtyZoop` and never thrown.
#include "graphics/GrafPorts.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ROMConstants.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DragAndDrop.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"

namespace {

// The reporting codes of misuse.
constexpr long kZoopRemoveFromClosingParent = 4711;
constexpr long kZoopRemoveUnknownChild = 4712;
constexpr long kZoopRemoveClosingChild = 4713;
// Reported when the template list can't be changed. By then the view itself has already been added
// or removed, so only the list is out of step with the open children.
constexpr long kZoopReadOnlyChildList = 4714;
constexpr long kZoopCloseClosing = 4715;
constexpr long kZoopToggleClosing = 4716;
constexpr long kZoopToggleInClosingParent = 4717;
constexpr long kZoopShowClosing = 4718;
constexpr long kZoopHideClosing = 4719;
// This code and the next go with a rebuilding that is put off to a delayed action, not with one
// that is refused.
constexpr long kZoopRedoChildrenBuilding = 4720;
constexpr long kZoopSyncChildrenBuilding = 4721;

// Sends a view command through the application. With no application nothing is sent, and the
// callers still answer as if it had been.
void DispatchTreeCommand(unsigned long id, TView* view, long parameter) {
  RefVar command(MakeCommand(id, view, parameter));
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

// Tests the object's own flag bit, so that the list functions can check an array before they
// change it in place.
bool IsReadOnlyObject(Ref object) {
  return (ObjectFlags(object) & kObjReadOnly) != 0;
}

// Rebuilds a view's children with refresh, or reports and puts the rebuilding off while the view is
// still being built. A view that fails while rebuilding is left an ordinary open view.
Ref RebuildChildren(const RefVar& rcvr, bool refresh, long zoop, const char* message) {
  // A receiver with no open view doesn't get past this call, so the code below can use the pointer
  // without a null test.
  TView* view = RequiredView(rcvr);
  if ((view->viewFlags & vBuilding) != 0) {
    BadWickedNaughtyZoop(zoop);
    if (gApplication != nullptr) {
      // The queued message names the same script function that led here, with an empty argument
      // array, so the whole request is made again later. The answer is true although nothing has
      // been rebuilt yet.
      RefVar selector(Intern(message));
      RefVar args(MakeArray(0));
      gApplication->AddDelayedAction(rcvr, selector, args, RefVar());
    }
    return TRUEREF;
  }
  // Removing and adding children can end with the view itself gone. The operation object is asked
  // after such steps, and once it answers Gone the view pointer must not be used again, in the
  // handler either.
  TViewOperation operation(view);
  TExceptionHandler handler;
  if (handler.Run([&] {
        // Without refresh the old children are all removed first and AddViews starts from none.
        // With refresh they stay, and AddViews(true) is left to bring them into line with the
        // templates.
        if (!refresh) view->RemoveAllViews();
        if (operation.Gone()) return;
        view->AddViews(refresh);
        if (operation.Gone()) return;
        view->Dirty(nullptr);
      })) {
    // The flags are cleared before the exception is passed on. A building flag left set would make
    // later RedoChildren and SyncChildren calls put themselves off instead of rebuilding.
    if (!operation.Gone()) view->ClearFlags(vBuilding | vClosing);
    handler.PassOn();
  }
  return TRUEREF;
}

// Opens a template as a new child of the parent, then records the template in the parent's list
// named by listSlot, so that a later rebuilding can find it. The view comes first: if the context
// can't be made, the child isn't built or the parent goes away, the answer is nil and the list is
// unchanged. Otherwise the child's context frame is the answer, even when the list could not be
// extended.
Ref CommonAddView(const RefVar& rcvr, const RefVar& parentDesignator, const RefVar& viewTemplate,
                  const char* listSlot) {
  TView* parent = FailGetView(rcvr, parentDesignator);
  TViewOperation operation(parent);
  RefVar contextFrame(TView::BuildContext(viewTemplate, true));
  if (ISNIL(contextFrame.Get())) return NILREF;
  TView* child = TView::BuildView(parent, contextFrame);
  if (child == nullptr || operation.Gone()) return NILREF;
  RefVar slot(Intern(listSlot));
  // GetProto also finds a list that the parent inherits, not just one in its own context. A value
  // that is neither an array nor nil is left alone.
  RefVar list(parent->GetProto(slot));
  if (IsArray(list)) {
    // An inherited list may be read-only (a template in the ROM or a package): it is left as it is.
    if (IsReadOnlyObject(list.Get()))
      BadWickedNaughtyZoop(kZoopReadOnlyChildList);
    else
      AddArraySlot(list, viewTemplate);
  } else if (ISNIL(list.Get())) {
    // With no list at all, a one-element array whose class is the slot's name goes into the
    // parent's own context, so the template it inherits from is not touched.
    RefVar fresh(AllocateArray(slot, 1));
    SetArraySlotRef(fresh.Get(), 0, viewTemplate.Get());
    parent->SetContextSlot(slot, fresh);
  }
  return contextFrame.Get();
}

// Closes a child and takes its template out of the parent's list named by listSlot. The child may
// be given as a view or, failing that, by the template it was made from. A closing parent is only
// reported and the work goes on; a closing child is reported and left alone.
Ref CommonRemoveView(const RefVar& rcvr, const RefVar& parentDesignator, const RefVar& childDesignator,
                     const char* listSlot) {
  TView* parent = FailGetView(rcvr, parentDesignator);
  if (parent->IsClosing()) BadWickedNaughtyZoop(kZoopRemoveFromClosingParent);
  TViewOperation operation(parent);
  TView* child = GetView(rcvr, childDesignator);
  if (child == nullptr) {
    BadWickedNaughtyZoop(kZoopRemoveUnknownChild);
    // The parent is checked again after the report, because its children are about to be walked.
    if (operation.Gone()) ThrowMsg(kNilViewMessage);
    RefVar protoTag(SymbolRef("_proto"));
    // Looks for an open child whose `_proto` is the very object given, by identity and not by
    // equal contents. The loop runs backward, so of several children made from one template the
    // last in the list is taken.
    TBackwardViewListLoop loop(parent->children);
    while (TView* candidate = loop.Next()) {
      RefVar frame(candidate->context.Get());
      if (EQRef(GetFrameSlotRef(frame.Get(), protoTag.Get()), childDesignator.Get())) {
        child = candidate;
        break;
      }
    }
    if (child == nullptr) ThrowMsg(kNilViewMessage);
  }
  if (child->IsClosing()) {
    BadWickedNaughtyZoop(kZoopRemoveClosingChild);
    return NILREF;
  }
  // The template is fetched before the removal, since the child pointer is not to be used after
  // RemoveChildView. The RefVar keeps the template object alive until the list is edited.
  RefVar childFrame(child->context.Get());
  RefVar protoSlot(SymbolRef("_proto"));
  RefVar viewTemplate(GetFrameSlotRef(childFrame.Get(), protoSlot.Get()));
  parent->RemoveChildView(child);
  // The list is looked up through the parent, so it can't be edited once the parent has gone. The
  // child has been removed all the same.
  if (operation.Gone()) return NILREF;
  RefVar slot(Intern(listSlot));
  RefVar list(parent->GetProto(slot));
  if (IsArray(list)) {
    if (IsReadOnlyObject(list.Get()))
      BadWickedNaughtyZoop(kZoopReadOnlyChildList);
    else
      ArrayRemove(list, viewTemplate);
  }
  return NILREF;
}

// The rectangle of a view for the box functions: its bounds, or while it is being built the bounds
// its template gives.
bool CommonBox(const RefVar& rcvr, Rect* r) {
  TView* view = RequiredView(rcvr);
  if ((view->viewFlags & vBuilding) == 0) {
    *r = view->viewBounds;
    return true;
  }
  // While the view is being built its viewBounds field is not relied on. The slot's value is read
  // instead and JustifyBounds turns it into the placed rectangle. A slot that doesn't convert to a
  // rectangle gives false, which the box functions answer as nil.
  RefVar bounds(view->GetProto(RefVar(SymbolRef("viewBounds"))));
  if (!FromObject(bounds, *r)) return false;
  view->JustifyBounds(r);
  return true;
}

// The bounding box of the current port's visible region, or an empty rectangle when there is no
// port or no region. For a region that isn't rectangular the box also covers points outside the
// region.
Rect VisibleRegionBox() {
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || port->visRgn == nullptr) return Rect{0, 0, 0, 0};
  return (*port->visRgn)->rgnBBox;
}

// Sends the optional message of an effect function to the receiver, when it defines it.
void SendEffectMessage(const RefVar& rcvr, const RefVar& message, const RefVar& args) {
  // A nil message is allowed and means the effect runs with no script call in between. Whether the
  // receiver defined the message is not passed back to the caller.
  if (ISNIL(message.Get())) return;
  long sent = 0;
  DoMessageIfDefined(rcvr, message, args, &sent);
}

// The whole screen with its origin at 0, 0. Without a root view it is an empty rectangle.
Rect ScreenRect() {
  Rect r{0, 0, 0, 0};
  if (gRootView != nullptr) {
    r.right = static_cast<int16_t>(gRootView->ScreenWidth());
    r.bottom = static_cast<int16_t>(gRootView->ScreenHeight());
  }
  return r;
}

// A slot of the limits frame of `DragAndDropLtd`: absent, or present with its value.
bool LimitsSlot(const RefVar& limits, const char* name, RefVar* value) {
  RefVar tag(Intern(name));
  // Presence is tested apart from the value: a slot that holds nil still answers true, with nil in
  // value. FDragAndDropLtd depends on this to tell a limits frame from a plain rectangle.
  if (!FrameHasSlotRef(limits.Get(), tag.Get())) return false;
  *value = GetFrameSlotRef(limits.Get(), tag.Get());
  return true;
}

bool IsSymbolNamed(const RefVar& value, const char* name) {
  // Symbols are interned, so after the type test comparing identity is enough. Strings and nil
  // answer false.
  if (!IsSymbol(value.Get())) return false;
  RefVar symbol(Intern(name));
  return EQRef(value.Get(), symbol.Get());
}

}  // namespace

// Opening and closing.

Ref RealOpenX(const RefVar& frame, bool bypassModal) {
  // The parameter travels with the command whether the view must be opened or just shown, so both
  // ways treat the modal bypass alike.
  long parameter = bypassModal ? kModalShowParameter : kNoParameter;
  TView* view = ReceiverView(frame);
  if (view == nullptr) {
    // A frame with no view yet is opened through its parent: `_parent` is looked up along the
    // proto chain, and the open command goes to that parent with the frame attached. If the parent
    // isn't open either, there is nowhere to put the view and the call throws.
    RefVar parentFrame(GetProtoVariable(frame, RefVar(SymbolRef("_parent")), nullptr));
    TView* parent = ReceiverView(parentFrame);
    if (parent == nullptr) ThrowMsg(kNilViewMessage);
    RefVar command(MakeCommand(kCmdOpen, parent, parameter));
    CommandSetFrameParameter(command, frame);
    if (gApplication != nullptr) gApplication->DispatchCommand(command);
    return TRUEREF;
  }
  // Nil tells the caller that the view was already visible and no command was sent; true means a
  // command was called for.
  if ((view->viewFlags & vVisible) != 0) return NILREF;
  DispatchTreeCommand(kCmdShow, view, parameter);
  return TRUEREF;
}

Ref FOpenX(const RefVar& rcvr) {
  return RealOpenX(rcvr, false);
}

// Unlike RealOpenX this needs a view that is already open, and it sends the show command without
// testing whether the view is visible.
Ref FShowX(const RefVar& rcvr) {
  TView* view = RequiredView(rcvr);
  if (view->IsClosing())
    BadWickedNaughtyZoop(kZoopShowClosing);
  else
    DispatchTreeCommand(kCmdShow, view, kNoParameter);
  return TRUEREF;
}

Ref FHideX(const RefVar& rcvr) {
  TView* view = RequiredView(rcvr);
  if (view->IsClosing()) {
    BadWickedNaughtyZoop(kZoopHideClosing);
    return TRUEREF;
  }
  DispatchTreeCommand(kCmdHide, view, kNoParameter);
  // The command may have closed the view: only a live one is taken off the modal-safe list.
  if (gModalCount > 0 && IsLiveView(view)) RemoveModalSafeView(view);
  return TRUEREF;
}

// Closing something that has no view is not an error: it does nothing and answers nil.
Ref FCloseX(const RefVar& rcvr) {
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  if (view->IsClosing()) {
    BadWickedNaughtyZoop(kZoopCloseClosing);
    return NILREF;
  }
  if ((view->viewFlags & vBuilding) != 0) {
    // Still being set up: removed when its set-up ends.
    view->SetFlags(vBuilding | vClosing);
    return NILREF;
  }
  // The command goes to the parent, which does the removing, and the child's address travels as
  // the integer parameter. The view may be gone when this returns, so it isn't used afterwards.
  DispatchTreeCommand(kCmdClose, view->parent, reinterpret_cast<long>(view));
  return NILREF;
}

// Goes by whether the receiver has a view, not by whether it can be seen: a frame without one is
// added to its parent and shown, while an open view, even a hidden one, is hidden and removed.
Ref FToggleX(const RefVar& rcvr) {
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) {
    RefVar parentFrame(GetProtoVariable(rcvr, RefVar(SymbolRef("_parent")), nullptr));
    TView* parent = ReceiverView(parentFrame);
    if (parent == nullptr) ThrowMsg(kNilViewMessage);
    if (parent->IsClosing()) {
      BadWickedNaughtyZoop(kZoopToggleInClosingParent);
      return NILREF;
    }
    TViewOperation operation(parent);
    if (TView* child = parent->AddChild(rcvr)) {
      // AddChild runs the child's set-up, which can end with the child closed again, so it is
      // shown only if it is still live.
      if (IsLiveView(child)) child->Show();
    }
    return NILREF;
  }
  if (view->IsClosing()) {
    BadWickedNaughtyZoop(kZoopToggleClosing);
    return NILREF;
  }
  TViewOperation operation(view);
  view->Hide();
  // Hiding can itself lead to the view being closed. Without this check both view and its parent
  // field might be read after the view has gone.
  if (!operation.Gone()) view->parent->RemoveChildView(view);
  return NILREF;
}

// Children.

Ref FRedoChildrenX(const RefVar& rcvr) {
  return RebuildChildren(rcvr, false, kZoopRedoChildrenBuilding, "RedoChildren");
}

Ref FSyncChildrenX(const RefVar& rcvr) {
  return RebuildChildren(rcvr, true, kZoopSyncChildrenBuilding, "SyncChildren");
}

Ref FAddView(const RefVar& rcvr, const RefVar& parent, const RefVar& viewTemplate) {
  return CommonAddView(rcvr, parent, viewTemplate, "viewChildren");
}

Ref FAddStepView(const RefVar& rcvr, const RefVar& parent, const RefVar& viewTemplate) {
  return CommonAddView(rcvr, parent, viewTemplate, "stepChildren");
}

Ref FRemoveView(const RefVar& rcvr, const RefVar& parent, const RefVar& child) {
  return CommonRemoveView(rcvr, parent, child, "viewChildren");
}

Ref FRemoveStepView(const RefVar& rcvr, const RefVar& parent, const RefVar& child) {
  return CommonRemoveView(rcvr, parent, child, "stepChildren");
}

// Order and boxes.

Ref FMoveBehindX(const RefVar& rcvr, const RefVar& other) {
  // Moving a view behind itself is answered at once, before the receiver is even required to have
  // a view.
  if (EQRef(rcvr.Get(), other.Get())) return TRUEREF;
  TView* view = RequiredView(rcvr);
  if (IsRootView(view)) return TRUEREF;
  if (ISNIL(other.Get())) {
    view->BringToFront();
  } else if (IsSymbolNamed(other, "skip")) {
    // In front of the floating siblings too; the view's own floating bit is left as it was.
    uint64_t flags = view->viewFlags;
    // The floating bit is set only for the time of BringToFront, so that the view is ordered as a
    // floating one. The whole saved flag word is then put back, unless the view has gone.
    view->SetFlags(vFloating);
    TViewOperation operation(view);
    view->BringToFront();
    if (!operation.Gone()) view->viewFlags = flags;
  } else {
    TView* otherView = FailGetView(other);
    // Order has meaning only among siblings. A view with another parent is silently ignored and
    // the answer is still true.
    if (otherView->parent == view->parent) view->parent->MoveChildBehind(view, otherView);
  }
  return TRUEREF;
}

Ref FGlobalBoxX(const RefVar& rcvr) {
  Rect r;
  if (!CommonBox(rcvr, &r)) return NILREF;
  return ToObject(r);
}

Ref FLocalBoxX(const RefVar& rcvr) {
  Rect r;
  if (!CommonBox(rcvr, &r)) return NILREF;
  // Moves the box to the origin and keeps its size: left 10, top 20, right 110, bottom 70 becomes
  // 0, 0, 100, 50.
  OffsetRect(&r, -r.left, -r.top);
  return ToObject(r);
}

Ref FVisibleBox(const RefVar& rcvr) {
  TView* view = RequiredView(rcvr);
  Rect box = VisibleRegionBox();
  Rect r;
  // The result of SectRect is ignored on purpose of the answer: a view wholly outside the visible
  // box gives an empty rectangle, not nil.
  SectRect(&view->viewBounds, &box, &r);
  return ToObject(r);
}

Ref FGetDrawBoxX(const RefVar& rcvr) {
  // Called only for its check that the receiver is open. The box comes from the current port and
  // doesn't depend on the view.
  RequiredView(rcvr);
  return ToObject(VisibleRegionBox());
}

// Ties.

Ref FTieViews(const RefVar& rcvr, const RefVar& main, const RefVar& dependent, const RefVar& message) {
  TView* view = FailGetView(rcvr, main);
  RefVar frame(view->context.Get());
  RefVar tag(SymbolRef("viewTie"));
  if (FrameHasSlotRef(frame.Get(), tag.Get())) {
    RefVar ties(GetFrameSlotRef(frame.Get(), tag.Get()));
    if (IsArray(ties)) {
      AddArraySlot(ties, dependent);
      AddArraySlot(ties, message);
      return TRUEREF;
    }
  }
  // Reached when the slot is absent or holds something other than an array, which this new pair
  // then replaces.
  RefVar ties(MakeArray(2));
  SetArraySlotRef(ties.Get(), 0, dependent.Get());
  SetArraySlotRef(ties.Get(), 1, message.Get());
  SetFrameSlot(frame, tag, ties);
  return TRUEREF;
}

// Dragging.

Ref FDragX(const RefVar& rcvr, const RefVar& unit, const RefVar& limitBounds) {
  TView* view = RequiredView(rcvr);
  PStrokePublic* stroke = UnitStrokeArgument(unit);
  stroke->InkOff(true);
  Rect limit;
  // The nil test comes first, so only a real value is converted. Nil and a value that isn't a
  // rectangle both fall back to the application area.
  if (ISNIL(limitBounds.Get()) || !FromObject(limitBounds, limit)) GetAppAreaBounds(&limit);
  DragView(view, stroke, limit);
  return TRUEREF;
}

Ref FDragAndDrop(const RefVar& rcvr, const RefVar& unit, const RefVar& bounds, const RefVar& pinBounds,
                 const RefVar& copy, const RefVar& dragInfo) {
  TView* view = RequiredView(rcvr);
  PStrokePublic* stroke = UnitStrokeArgument(unit);
  Rect itemRect;
  if (!FromObject(bounds, itemRect)) ThrowMsg(kBadBoundsFrameMessage);
  Rect pin;
  // A pin rectangle that is nil or doesn't convert is dropped without an error, whereas bad item
  // bounds throw.
  bool hasPin = NOTNIL(pinBounds.Get()) && FromObject(pinBounds, pin);
  TDragInfo info(dragInfo);
  long result = DragAndDrop(view, stroke, itemRect, hasPin ? &pin : nullptr, nullptr, NOTNIL(copy.Get()),
                            info, nullptr);
  return result == 2 ? TRUEREF : NILREF;
}

// Like FDragAndDrop, with a choice of limits. The symbol `none` limits the drag to the screen; a
// frame with none of the three named slots is itself the limit rectangle; a frame with one or more
// of them sets pin, clip and limit separately. Other values give no limit. Unless told otherwise
// the pin rectangle is the item's own bounds.
Ref FDragAndDropLtd(const RefVar& rcvr, const RefVar& unit, const RefVar& bounds, const RefVar& limits,
                    const RefVar& copy, const RefVar& dragInfo) {
  TView* view = RequiredView(rcvr);
  PStrokePublic* stroke = UnitStrokeArgument(unit);
  Rect itemRect;
  if (!FromObject(bounds, itemRect)) ThrowMsg(kBadBoundsFrameMessage);
  Rect screen = ScreenRect();
  Rect pin = itemRect;
  Rect clip{};
  Rect limit = screen;
  bool hasPin = true;
  bool hasClip = false;
  bool hasLimit = false;
  if (IsSymbolNamed(limits, "none")) {
    hasLimit = true;
  } else if (IsFrame(limits.Get())) {
    RefVar pinValue;
    RefVar clipValue;
    RefVar limitValue;
    bool anyPin = LimitsSlot(limits, "pinBounds", &pinValue);
    bool anyClip = LimitsSlot(limits, "clipBounds", &clipValue);
    bool anyLimit = LimitsSlot(limits, "limitBounds", &limitValue);
    // One named slot is enough for the frame not to be read as a rectangle, even if that slot
    // holds nil.
    if (!anyPin && !anyClip && !anyLimit) {
      hasLimit = FromObject(limits, limit);
    } else {
      // Here `none` removes the pin rectangle altogether, while nil, an absent slot or a value
      // that doesn't convert leaves it at the item's bounds.
      if (IsSymbolNamed(pinValue, "none"))
        hasPin = false;
      else if (NOTNIL(pinValue.Get()) && !FromObject(pinValue, pin))
        pin = itemRect;
      // A clip or limit that doesn't convert leaves its flag false, and a null pointer is then
      // passed in its place.
      if (NOTNIL(clipValue.Get())) hasClip = FromObject(clipValue, clip);
      if (IsSymbolNamed(limitValue, "none")) {
        hasLimit = true;
        limit = screen;
      } else if (NOTNIL(limitValue.Get())) {
        hasLimit = FromObject(limitValue, limit);
      }
    }
  }
  TDragInfo info(dragInfo);
  // The pin rectangle is what is kept inside the limit rectangle as the pen moves.
  long result = DragAndDrop(view, stroke, itemRect, hasPin ? &pin : nullptr, hasClip ? &clip : nullptr,
                            NOTNIL(copy.Get()), info, hasLimit ? &limit : nullptr);
  return result == 2 ? TRUEREF : NILREF;
}

// Effects. A receiver whose view is closed has nothing to animate: the functions then do nothing.

Ref FEffectX(const RefVar& rcvr, const RefVar& effect, const RefVar& hide, const RefVar& sound,
             const RefVar& message, const RefVar& args) {
  if (ISNIL(rcvr.Get())) return NILREF;
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  TViewOperation operation(view);
  TAnimate animate;
  long word = ISINT(effect.Get()) ? static_cast<long>(RINT(effect.Get())) : 0;
  // The effect is set up before the message is sent and played after it, so whatever the message
  // changes on the view falls between the two. An effect that isn't an integer counts as 0. The
  // slide and reveal effects keep the same order.
  animate.SetupPlainEffect(view, ISNIL(hide.Get()), word);
  SendEffectMessage(rcvr, message, args);
  if (!operation.Gone()) animate.DoEffect(sound);
  return NILREF;
}

Ref FSlideEffectX(const RefVar& rcvr, const RefVar& distance, const RefVar& mode, const RefVar& sound,
                  const RefVar& message, const RefVar& args) {
  if (ISNIL(rcvr.Get())) return NILREF;
  long d = IntegerOr(distance.Get(), 0);
  long m = IntegerOr(mode.Get(), 0);
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  TViewOperation operation(view);
  Rect outer;
  // The slide covers the view's outer bounds, where FRevealEffectX uses a rectangle given by the
  // script.
  view->OuterBounds(&outer);
  TAnimate animate;
  animate.SetupSlideEffect(view, outer, d, m);
  SendEffectMessage(rcvr, message, args);
  if (!operation.Gone()) animate.DoEffect(sound);
  return NILREF;
}

Ref FRevealEffectX(const RefVar& rcvr, const RefVar& distance, const RefVar& bounds, const RefVar& sound,
                   const RefVar& message, const RefVar& args) {
  if (ISNIL(rcvr.Get())) return NILREF;
  long d = IntegerOr(distance.Get(), 0);
  Rect r;
  if (!IsFrame(bounds) || !FromObject(bounds, r)) return NILREF;
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  // The script gives the rectangle relative to the view. With the view at left 20, top 30, the
  // bounds 0, 0, 50, 40 (left, top, right, bottom) become 20, 30, 70, 70.
  OffsetRect(&r, view->viewBounds.left, view->viewBounds.top);
  TViewOperation operation(view);
  TAnimate animate;
  animate.SetupSlideEffect(view, r, d, 0);
  SendEffectMessage(rcvr, message, args);
  if (!operation.Gone()) animate.DoEffect(sound);
  return NILREF;
}

Ref FDeleteX(const RefVar& rcvr, const RefVar& message, const RefVar& args) {
  if (ISNIL(rcvr.Get())) return NILREF;
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  TViewOperation operation(view);
  TAnimate animate;
  animate.SetupTrashEffect(view);
  // The message is run as a script of the view itself rather than through SendEffectMessage. It
  // may well remove the view, hence the check before the effect is played, which has no sound
  // here.
  view->RunScript(message, args, false);
  if (!operation.Gone()) animate.DoEffect(RefVar());
  return NILREF;
}

Ref FDoScrubEffect(const RefVar& rcvr, const RefVar& unit) {
  PUnitPublic* live = UnitArgument(unit);
  Rect r;
  // The bounds are taken and the stroke's ink is dealt with before the receiver is looked up, so
  // the ink is handled even when there is no view to animate.
  live->Bounds(&r);
  if (PStrokePublic* stroke = live->Stroke()) stroke->InkOff(false);
  TView* view = ReceiverView(rcvr);
  if (view == nullptr) return NILREF;
  TViewOperation operation(view);
  TAnimate animate;
  animate.SetupPoofEffect(view, r);
  RefVar sound(ROMObjectAt(ROMMagicPointerIndex("poof")));
  if (!operation.Gone()) animate.DoEffect(sound);
  return NILREF;
}

// Pop-up pickers.

Ref FDoPopup(const RefVar& rcvr, const RefVar& items, const RefVar& xOrBounds, const RefVar& y,
             const RefVar& context) {
  if (ISNIL(items.Get()) || Length(items) == 0 || gInhibitPopup) return NILREF;
  TView* view = ReceiverView(rcvr);
  Rect r;
  // A frame gives a rectangle relative to the receiver's view; otherwise the two numbers give a
  // point. With no view, both are taken as they are.
  if (IsFrame(xOrBounds.Get()) && FromObject(xOrBounds, r)) {
    if (view != nullptr) OffsetRect(&r, view->viewBounds.left, view->viewBounds.top);
  } else {
    long h =
        (view != nullptr ? view->viewBounds.left : 0) + (ISINT(xOrBounds.Get()) ? RINT(xOrBounds.Get()) : 0);
    long v = (view != nullptr ? view->viewBounds.top : 0) + (ISINT(y.Get()) ? RINT(y.Get()) : 0);
    // An empty rectangle at the point, in the order top, left, bottom, right. A view at left 100,
    // top 50 with x 8 and y 12 gives 62, 108, 62, 108. A coordinate that isn't an integer counts
    // as 0.
    r = Rect{static_cast<int16_t>(v), static_cast<int16_t>(h), static_cast<int16_t>(v),
             static_cast<int16_t>(h)};
  }
  RefVar proto(ROMObjectAt(ROMMagicPointerIndex("protopicker")));
  if (ISNIL(proto.Get())) return NILREF;
  // The slots below are set on a copy, so the shared picker template in the ROM stays as it is for
  // the next pop-up.
  RefVar picker(Clone(proto));
  RefVar boundsFrame(ToObject(r));
  if (view != nullptr) {
    RefVar infoTag(SymbolRef("info"));
    // The view's address is stored as a Ref beside the bounds. It does not keep the view alive.
    SetFrameSlot(boundsFrame, infoTag, RefVar(AddressToRef(view)));
  }
  RefVar boundsTag(SymbolRef("bounds"));
  SetFrameSlot(picker, boundsTag, boundsFrame);
  RefVar itemsTag(SymbolRef("pickItems"));
  SetFrameSlot(picker, itemsTag, items);
  RefVar parentTag(SymbolRef("_parent"));
  // The picker belongs to the root view, not to the receiver, which is why its bounds were moved
  // out of the receiver's coordinates above.
  SetFrameSlot(picker, parentTag, RefVar(ContextOf(gRootView)));
  RefVar result(picker);
  // Only with a callback context is the picker built and opened here, and the answer is then the
  // context frame of the new view. With nil the filled-in picker frame is returned unopened.
  if (NOTNIL(context.Get()) && gRootView != nullptr) {
    RefVar callbackTag(SymbolRef("callbackcontext"));
    SetFrameSlot(picker, callbackTag, context);
    result = TView::BuildContext(picker, true);
    TView::BuildView(gRootView, result);
    RealOpenX(result, false);
  }
  // The hook is optional and is called whether or not the picker was opened here, but not on the
  // early nil answers.
  if (gPenInputServices.ignoreClicks != nullptr) gPenInputServices.ignoreClicks(0);
  return result.Get();
}
