// Building views from templates: context frames (with stationery for data frames), view objects by
// class number, children from `viewChildren` and `stepChildren`, and the view tree: adding, removing,
// reordering (with what the move uncovers invalidated) and finding views, also from script frames.
#include <vector>

#include "interpreter/ArrayNatives.h"
#include "interpreter/VariableLookup.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectSystem.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

namespace {

TViewMaker gViewMakers[kLastViewClass - kFirstViewClass + 1];

TView* MakeViewOfClass(long number) {
  TViewMaker maker = gViewMakers[number - kFirstViewClass];
  return maker != nullptr ? maker() : new TView;
}

long IndexOf(TViewList* list, TView* view) {
  return list->GetIdentityIndex(view);
}

TView* ChildAt(TViewList* list, long index) {
  return static_cast<TView*>(list->At(index));
}

// Clears `vBuilding` on the way out when it was not set on the way in.
class TBuildingBracket {
 public:
  explicit TBuildingBracket(TView* view) : fView(view), fWasSet((view->viewFlags & vBuilding) != 0) {
    view->viewFlags |= vBuilding;
  }
  ~TBuildingBracket() {
    if (!fWasSet && !fView->fDeleted) fView->viewFlags &= ~vBuilding;
  }

 private:
  TView* fView;
  bool fWasSet;
};

// Views being built, nested: each `BuildView` call in progress on the way down one branch.
long gBuildNesting = 0;

class TBuildNesting {
 public:
  TBuildNesting() { ++gBuildNesting; }
  ~TBuildNesting() { --gBuildNesting; }
  TBuildNesting(const TBuildNesting&) = delete;
  TBuildNesting& operator=(const TBuildNesting&) = delete;
};

// Refuses a context whose template (or the context itself) belongs to a view that is still being built
// on the branch the new view would join: a template that lists itself among its children, directly or
// through others, would otherwise be built without end. The walk up the branch costs its length, so
// past the first levels it is made only at nesting depths that are powers of two: a repeating branch is
// still caught (at the latest when it is twice as deep as where it began to repeat), and building a deep
// tree costs a walk per doubling, not one per level.
constexpr long kBuildPathAlwaysChecked = 64;

void CheckNotOnBuildPath(TView* parentView, const RefVar& contextFrame) {
  if (!IsFrame(contextFrame)) return;
  if (gBuildNesting > kBuildPathAlwaysChecked && (gBuildNesting & (gBuildNesting - 1)) != 0) return;
  RefVar realDataSymbol(SymbolRef("realData"));
  RefVar protoSymbol(SymbolRef("_proto"));
  auto templateOf = [&](Ref frame) {
    // The template a context stands for: the data frame that stationery opened, else its proto.
    Ref data = GetFrameSlotRef(RefVar(frame), realDataSymbol);
    return NOTNIL(data) ? data : GetFrameSlotRef(RefVar(frame), protoSymbol);
  };
  Ref viewTemplate = templateOf(contextFrame.Get());
  for (TView* ancestor = parentView; ancestor != nullptr && (ancestor->viewFlags & vBuilding) != 0;
       ancestor = ancestor->parent) {
    Ref ancestorContext = ancestor->context.Get();
    if (!IsFrame(ancestorContext)) break;
    if (ancestorContext == contextFrame.Get() ||
        (NOTNIL(viewTemplate) && templateOf(ancestorContext) == viewTemplate))
      ThrowViewError(kViewErrTemplateOnBuildPath);
    if (IsRootView(ancestor)) break;
  }
}

// Building a view nests the C stack once per level of the tree (the constructor builds the children);
// a level past what the stack holds is refused as memory that cannot be had, with this much left for
// the scripts, drawing and unwinding that the levels above still run.
constexpr unsigned long kBuildStackReserve = 256 * 1024;

void CheckBuildStack() {
  unsigned long low = 0;
  void* high = nullptr;
  unsigned long size = GetStackBounds(&low, &high);
  if (size == 0) return;
  // The frame address is the real stack's even where locals live elsewhere (instrumented builds).
  auto here = reinterpret_cast<unsigned long>(__builtin_frame_address(0));
  unsigned long reserve = kBuildStackReserve < size / 4 ? kBuildStackReserve : size / 4;
  if (here < low + reserve)
    Throw(exOutOfMemory, reinterpret_cast<void*>(kFramesErrOutOfObjectMemory), nullptr);
}

}  // namespace

void RegisterViewClass(long number, TViewMaker maker) {
  if (number >= kFirstViewClass && number <= kLastViewClass) gViewMakers[number - kFirstViewClass] = maker;
}

// Contexts.

Ref TView::GetCacheContext(const RefVar& viewTemplate) {
  if (!IsFrame(viewTemplate)) return NILREF;
  RefVar cached(GetFrameSlotRef(viewTemplate, SymbolRef("_cacheContext")));
  if (!IsFrame(cached)) return NILREF;
  RefVar copy(Clone(cached));
  SetFrameSlot(copy, RefVar(SymbolRef("_proto")), viewTemplate);
  RefVar rootContext(gRootView != nullptr ? gRootView->context.Get() : NILREF);
  SetFrameSlot(copy, RefVar(SymbolRef("_parent")), rootContext);
  return copy.Get();
}

Ref TView::BuildContext(const RefVar& viewTemplate, bool force) {
  RefVar cls(GetProtoVariable(viewTemplate, RefVar(SymbolRef("viewClass")), nullptr));
  RefVar working(viewTemplate);
  RefVar data;
  bool polygon = false;
  if (ISNIL(cls)) {
    // Stationery: the class comes from a form of `stdForms`.
    RefVar classSymbol(GetProtoVariable(viewTemplate, RefVar(SymbolRef("viewStationery")), nullptr));
    if (ISNIL(classSymbol)) {
      long found = 0;
      GetProtoVariable(viewTemplate, RefVar(SymbolRef("ink")), &found);
      if (found == 0) ThrowViewError(kViewErrNoClass);
      classSymbol = SymbolRef("poly");
      polygon = true;
    }
    RefVar forms(IsFrame(gVarFrame) ? GetFrameSlotRef(gVarFrame, SymbolRef("stdForms")) : NILREF);
    RefVar form(IsFrame(forms) ? GetProtoVariable(forms, classSymbol, nullptr) : NILREF);
    if (ISNIL(form)) ThrowViewError(kViewErrNoForm);
    cls = GetVariable(form, RefVar(SymbolRef("viewClass")), nullptr, false);
    data = viewTemplate;
    if (ISINT(cls) && (RINT(cls) & kDataViewClassBit) != 0) {
      working = (ObjectFlags(viewTemplate) & kObjReadOnly) != 0 ? Clone(viewTemplate) : viewTemplate.Get();
      SetFrameSlot(working, RefVar(SymbolRef("_proto")), form);
    } else {
      working = form;
    }
  }
  if (!force) {
    Ref flags = GetProtoVariable(working, RefVar(SymbolRef("viewFlags")), nullptr);
    if (ISNIL(flags)) ThrowViewError(kViewErrNoFlags);
    if (!ISINT(flags)) _RINTError(flags);
    if ((RINT(flags) & static_cast<int64_t>(vVisible)) == 0) return NILREF;
  }
  bool dataClass = ISINT(cls) && (RINT(cls) & kDataViewClassBit) != 0;
  if (dataClass) data = viewTemplate;
  RefVar contextFrame(GetCacheContext(working));
  if (ISNIL(contextFrame)) {
    RefVar canonical(dataClass ? Rcanonicaldatacontext : Rcanonicalcontext);
    contextFrame = Clone(canonical);
  }
  if (polygon) SetFrameSlot(contextFrame, RefVar(SymbolRef("viewStationery")), RefVar(SymbolRef("poly")));
  SetFrameSlot(contextFrame, RefVar(SymbolRef("_proto")), working);
  RefVar rootContext(gRootView != nullptr ? gRootView->context.Get() : NILREF);
  SetFrameSlot(contextFrame, RefVar(SymbolRef("_parent")), rootContext);
  if (NOTNIL(data)) SetFrameSlot(contextFrame, RefVar(SymbolRef("realData")), data);
  return contextFrame.Get();
}

// Views.

TView* TView::BuildView(TView* parentView, const RefVar& contextFrame) {
  Ref cls = GetProtoVariable(contextFrame, RefVar(SymbolRef("viewClass")), nullptr);
  if (!ISINT(cls)) _RINTError(cls);
  long number = static_cast<long>(RINT(cls) & 0xFFFF);
  if (number < kFirstViewClass || number > kLastViewClass) ThrowViewError(kViewErrBadClass);
  TBuildNesting nesting;
  CheckNotOnBuildPath(parentView, contextFrame);
  CheckBuildStack();
  TView* view = MakeViewOfClass(number);
  TViewOperation operation(view);
  TExceptionHandler handler;
  if (handler.Run([&] { view->Constructor(contextFrame, parentView); })) {
    view->RemoveView();
    handler.PassOn();
  }
  // A view that a script closed while it was being built is gone when the operation ends.
  return operation.Gone() ? nullptr : view;
}

TView* TView::AddView(const RefVar& viewTemplate) {
  RefVar preallocated(GetProtoVariable(viewTemplate, RefVar(SymbolRef("preallocatedContext")), nullptr));
  if (NOTNIL(preallocated)) {
    RefVar contextFrame(GetVar(preallocated));
    if (!IsFrame(contextFrame)) return nullptr;
    Ref flags = GetProtoVariable(contextFrame, RefVar(SymbolRef("viewFlags")), nullptr);
    if (!ISINT(flags)) _RINTError(flags);
    if ((RINT(flags) & static_cast<int64_t>(vVisible)) == 0) return nullptr;
    return BuildView(this, contextFrame);
  }
  RefVar contextFrame(BuildContext(viewTemplate, false));
  if (ISNIL(contextFrame)) return nullptr;
  return BuildView(this, contextFrame);
}

void TView::AddViews(bool refresh) {
  TViewOperation operation(this);
  TBuildingBracket building(this);
  RunCacheScript(kCacheViewSetupChildrenScript, gNoRef, false);
  if (operation.Gone()) return;
  RefVar childTemplates(GetProto(RefVar(SymbolRef("viewChildren"))));
  RefVar stepTemplates(GetProto(RefVar(SymbolRef("stepChildren"))));
  long ownCount = IsArray(childTemplates) ? Length(childTemplates) : 0;
  long stepCount = IsArray(stepTemplates) ? Length(stepTemplates) : 0;
  if (ownCount + stepCount == 0) return;
  MakeChildList();
  bool overflow = (viewJustify & kJustifyOverflow) != 0;
  long built = 0;
  for (long k = 0; k < ownCount + stepCount; ++k) {
    bool fromStep = k >= ownCount;
    RefVar viewTemplate(fromStep ? GetArraySlotRef(stepTemplates, k - ownCount)
                                 : GetArraySlotRef(childTemplates, k));
    TView* child = refresh ? Exists(children, viewTemplate) : nullptr;
    if (child == nullptr) child = AddView(viewTemplate);
    if (operation.Gone() || IsClosing()) return;
    if (child == nullptr) continue;
    if (refresh) child->viewFlags |= vMarked;
    if (overflow && built > 0 && child->viewBounds.bottom > viewBounds.bottom) {
      // The templates from here on do not fit: the view's own copy of `stepChildren` is cut, never the
      // template's array, which other views share and which may be read-only.
      if (fromStep) {
        RefVar writable(GetWriteableProtoVariable(RefVar(SymbolRef("stepChildren"))));
        if (IsArray(writable)) SetLength(writable, k - ownCount);
      }
      RemoveChildView(child);
      break;
    }
    ++built;
  }
  if (refresh) {
    RemoveUnmarked();
    std::vector<TView*> kept;
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      kept.push_back(child);
    for (TView* child : kept) {
      if (operation.Gone() || IsClosing()) return;
      if (children->Contains(child)) child->Sync();
    }
  }
}

TView* TView::AddChild(const RefVar& contextFrame) {
  if (TView* existing = Exists(children, contextFrame)) return existing;
  return BuildView(this, contextFrame);
}

Ref TView::Children() {
  return GetProto(RefVar(SymbolRef("viewChildren")));
}

TView* TView::AddToSoup(const RefVar& frame) {
  TViewOperation operation(this);
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, frame);
  RefVar answer(RunScript(RefVar(SymbolRef("viewAddChildScript")), args, false));
  if (operation.Gone()) return nullptr;
  if (NOTNIL(answer)) {
    if (gViewHooks.findView == nullptr) return nullptr;
    return gViewHooks.findView(this, IsFrame(answer) ? answer : frame);
  }
  // The frame joins the view's own copy of `viewChildren`, never the template's array.
  RefVar childrenSlot(SymbolRef("viewChildren"));
  RefVar list(GetWriteableProtoVariable(childrenSlot));
  if (IsArray(list)) {
    AddArraySlot(list, frame);
  } else {
    list = MakeArray(1);
    SetArraySlotRef(list, 0, frame);
    SetDataSlot(childrenSlot, list);
  }
  return AddView(frame);
}

void TView::RemoveFromSoup(TView* child) {
  TViewOperation operation(this);
  RefVar data(child->DataFrame());
  child->RemoveView();
  if (operation.Gone()) return;
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, data);
  RefVar answer(RunScript(RefVar(SymbolRef("viewDropChildScript")), args, false));
  if (operation.Gone() || NOTNIL(answer)) return;
  RefVar list(GetWriteableProtoVariable(RefVar(SymbolRef("viewChildren"))));
  if (IsArray(list)) ArrayRemove(list, data);
}

// The tree.

void TView::RemoveView() {
  // The root view lives as long as the view system.
  if (fDeleted || IsRootView(this)) return;
  parent->RemoveChildView(this);
}

void TView::RemoveChildView(TView* child) {
  if (child->fDeleted) return;
  TViewOperation operation(child);
  TViewOperation self(this);
  if ((child->viewFlags & (vVisible | vBuilding)) == vVisible) {
    if (child->HasVisRgn()) child->Hide();
    if (child->fDeleted) return;
    Rect outer;
    child->OuterBounds(&outer);
    if (!fDeleted) Dirty(&outer);
  }
  RemoveFromChildList(child);
  child->Delete();
}

void TView::RemoveAllViews() {
  if (!HasChildren()) return;
  TViewOperation operation(this);
  bool marked = !IsClosing();
  if (marked) viewFlags |= vClosingMask;
  while (children != gEmptyViewList && children->Count() > 0) {
    TView* child = ChildAt(children, 0);
    children->RemoveAt(0);
    child->Delete();
  }
  if (marked && !fDeleted) viewFlags &= ~vClosingMask;
  if (children != gEmptyViewList) {
    delete children;
    children = gEmptyViewList;
  }
}

void TView::RemoveUnmarked() {
  std::vector<TView*> all;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    all.push_back(child);
  for (TView* child : all) {
    if (!children->Contains(child)) continue;
    if ((child->viewFlags & vMarked) == 0)
      RemoveChildView(child);
    else
      child->viewFlags &= ~vMarked;
  }
}

void TView::ReorderView(TView* child, long index) {
  long current = IndexOf(children, child);
  if (current < 0) return;
  long count = children->Count();
  long lastNonFloating = -1;
  for (long k = 0; k < count; ++k)
    if ((ChildAt(children, k)->viewFlags & vFloating) == 0) lastNonFloating = k;
  long target;
  if ((child->viewFlags & vFloating) != 0 || (child->viewJustify & kJustifyModal) != 0) {
    target = index > lastNonFloating ? index : lastNonFloating + 1;
    if (target > count - 1) target = count - 1;
    if (IsRootView(this)) {
      // Clipboard icons stay in front of everything else.
      long k = count - 1;
      if (ChildAt(children, k) == child) --k;
      for (; k >= 0 && gRootView->GetClipboard(ChildAt(children, k)) != nullptr; --k)
        --target;
    }
    if (target < 0) target = 0;
  } else {
    target = index < 0 ? 0 : index;
    if (target > lastNonFloating) target = lastNonFloating;
  }
  if (target == current) return;
  children->RemoveAt(current);
  children->InsertAt(target, child);
  if ((child->viewFlags & vVisible) == 0 || gRootView == nullptr) return;

  // What the move changed on screen: the parts of the moved child's outer bounds where a view between
  // the old and the new place now shows instead of it, or it instead of them, minus what lies in front.
  Rect moved;
  child->OuterBounds(&moved);
  long low = std::min(current, target), high = std::max(current, target);
  TRegionVar cover, front, damage;
  SetEmptyRgn(cover);
  SetEmptyRgn(front);
  SetEmptyRgn(damage);
  bool root = IsRootView(this);
  for (long k = count - 1; k >= low; --k) {
    TView* sibling = ChildAt(children, k);
    if ((sibling->viewFlags & vVisible) == 0) continue;
    Rect r;
    sibling->OuterBounds(&r);
    TClipper* clipper = root ? sibling->Clipper() : nullptr;
    TRectangularRegion rectangle(r);
    RgnHandle area = clipper != nullptr ? clipper->fullRgn : static_cast<RgnHandle>(rectangle);
    bool overlaps = Overlaps(&r, &moved);
    if (k > high) {
      if (root && clipper == nullptr && !overlaps) continue;
      UnionRgn(cover, area, cover);
      UnionRgn(front, area, front);
      continue;
    }
    if (clipper != nullptr && overlaps) clipper->RecalcVisible(cover);
    if (!root || clipper != nullptr) UnionRgn(cover, area, cover);
    if (k != target && overlaps) UnionRgn(damage, area, damage);
  }
  TRectangularRegion movedRegion(moved);
  SectRgn(damage, movedRegion, damage);
  DiffRgn(damage, front, damage);
  gRootView->Invalidate(damage, this);
}

void TView::BringToFront() {
  if (IsRootView(this)) return;
  parent->ReorderView(this, parent->children->Count());
}

void TView::MoveChildBehind(TView* child, TView* other) {
  long current = IndexOf(children, child);
  if (current < 0) return;
  long target = 0;
  if (other != nullptr) {
    target = IndexOf(children, other);
    if (target < 0) return;
    if (current < target) --target;
  }
  if (target == current) return;
  ReorderView(child, target);
}

TView* TView::FindID(long viewId) {
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    if (child->id == viewId) return child;
  return nullptr;
}

TView* TView::Exists(TViewList* list, const RefVar& viewTemplate) {
  TListLoop loop(list);
  while (TView* view = static_cast<TView*>(loop.Next())) {
    RefVar viewContext(view->ContextRef());
    if (ProtoEQ(viewContext, viewTemplate)) return view;
  }
  return nullptr;
}

TView* TView::DataExists(TViewList* list, const RefVar& frame) {
  TListLoop loop(list);
  while (TView* view = static_cast<TView*>(loop.Next()))
    if (view->DataFrame() == frame.Get()) return view;
  return nullptr;
}

bool ProtoEQ(const RefVar& frame, const RefVar& proto) {
  if (ISNIL(frame)) return false;
  Ref protoTag = SymbolRef("_proto");
  TChainLoopCheck<Ref> loop;
  for (Ref f = frame.Get(); NOTNIL(f); f = IsFrame(f) ? GetFrameSlotRef(f, protoTag) : NILREF) {
    if (EQRef(f, proto.Get())) return true;
    if (loop.Looped(f)) break;
  }
  return false;
}

bool SoupEQ(const RefVar& a, const RefVar& b) {
  RefVar idTag(SymbolRef("_uniqueID"));
  RefVar idA(IsFrame(a) ? GetProtoVariable(a, idTag, nullptr) : NILREF);
  RefVar idB(IsFrame(b) ? GetProtoVariable(b, idTag, nullptr) : NILREF);
  if (NOTNIL(idA) && NOTNIL(idB)) return EQRef(idA, idB);
  return ProtoEQ(a, b);
}

// Lookups from frames.

TView* GetView(const RefVar& frame) {
  if (!IsFrame(frame)) return nullptr;
  Ref address = GetVariable(frame, RefVar(SymbolRef("viewCObject")), nullptr, false);
  if (!ISINT(address)) return nullptr;
  void* view = RefToAddress(address);
  return IsLiveView(view) ? static_cast<TView*>(view) : nullptr;
}

namespace {

bool HasTextFlag(TView* view, long bit) {
  return view != nullptr && (view->TextFlags() & bit) != 0;
}

TView* FrontKeyView() {
  if (gRootView->keyView != nullptr) return gRootView->keyView;
  TView* commandKey = GetFrontCommandKeyView();
  if (HasTextFlag(commandKey, 0x8000)) return commandKey;
  if (gViewHooks.findRestorableKeyView != nullptr) {
    TView* restorable = gViewHooks.findRestorableKeyView(commandKey);
    if (HasTextFlag(restorable, 0x8000)) return restorable;
  }
  if (gViewHooks.nextKeyView != nullptr) {
    TView* front = gViewHooks.frontMost != nullptr ? gViewHooks.frontMost() : nullptr;
    if (front != nullptr)
      if (TView* next = gViewHooks.nextKeyView(front)) return next;
    if (TView* next = gViewHooks.nextKeyView(gRootView)) return next;
  }
  return gRootView;
}

}  // namespace

TView* GetView(const RefVar& frame, const RefVar& key) {
  if (gRootView == nullptr) return nullptr;
  if (IsSymbol(key)) {
    if (EQRef(key, SymbolRef("viewfrontmost")))
      return gViewHooks.frontMost != nullptr ? gViewHooks.frontMost() : nullptr;
    if (EQRef(key, SymbolRef("viewfrontmostapp")))
      return gViewHooks.frontMostApp != nullptr ? gViewHooks.frontMostApp() : nullptr;
    if (EQRef(key, SymbolRef("viewfrontkey"))) return FrontKeyView();
    if (EQRef(key, SymbolRef("viewFrontCommandKey"))) {
      if (gRootView->keyView != nullptr) return gRootView->keyView;
      if (TView* commandKey = GetFrontCommandKeyView()) return commandKey;
      return gRootView;
    }
    return nullptr;
  }
  if (IsFrame(key)) {
    if (FrameHasSlotRef(key, SymbolRef("viewCObject"))) return GetView(key);
    RefVar rootData(gRootView->DataFrame());
    if (SoupEQ(rootData, key)) return gRootView;
    if ((gRootView->viewFlags & vVisible) == 0) return nullptr;
    if (gViewHooks.findView == nullptr) return nullptr;
    TListLoop loop(gRootView->children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      if (TView* found = gViewHooks.findView(child, key)) return found;
    return nullptr;
  }
  if (NOTNIL(key) || !IsFrame(frame)) return ISNIL(key) ? GetView(frame) : nullptr;
  RefVar preallocated(GetProtoVariable(frame, RefVar(SymbolRef("preallocatedContext")), nullptr));
  if (NOTNIL(preallocated)) {
    RefVar contextFrame(GetVariable(frame, preallocated, nullptr, false));
    return GetView(contextFrame);
  }
  return GetView(frame);
}

TView* FailGetView(const RefVar& frame) {
  TView* view = GetView(frame);
  if (view == nullptr) ThrowMsg(kNilViewMessage);
  return view;
}

TView* FailGetView(const RefVar& frame, const RefVar& key) {
  TView* view = GetView(frame, key);
  if (view == nullptr) ThrowMsg(kNilViewMessage);
  return view;
}

TView* GetFrontCommandKeyView() {
  if (gRootView == nullptr) return nullptr;
  TBackwardViewListLoop loop(gRootView->children);
  while (TView* child = loop.Next())
    if ((child->viewFlags & vVisible) != 0 && (child->TextFlags() & 0x4000) != 0) return child;
  return nullptr;
}
