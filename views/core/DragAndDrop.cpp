// Drag and drop: the drag items, the defaults of the drag operations (each runs a script of the view's
// frame), the drag loop that follows the pen with the dragged image or a gray outline, the delivery of
// the items to the target, and the view move that drags a view itself.
#include "views/core/DragAndDrop.h"

#include <cstdlib>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "views/classes/Bits.h"
#include "views/classes/Clipboard.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewErrors.h"
#include "views/core/ViewInternal.h"

// Carries data, or a whole view, across the screen under the pen. TDragInfo keeps the dragged
// items as an array of frames. DragAndDrop passes it to DragLoop, which draws the movement, finds
// the receiving view through TargetDrop and answers it with the final points. After the source
// approves, TView::EndDrag transfers the items, or the clipboard hooks take over when the pen
// ended on the margin. The drag methods of TView mostly run scripts of the view's frame; a script
// may close a view, so TViewOperation is asked between steps. DragView is a separate loop that
// moves a view itself.
TView* (*gNewClipboardProc)(TView* source, TDragInfo& info, const Rect& r, Point where) = nullptr;
// While this is null, DragLoop decides with DefaultPointOnClipboard.
bool (*gPointOnClipboardProc)(const Point& p, const Rect& clip, long buttonBarPosition) = nullptr;

namespace {

constexpr long kBusyHideStop = 55;
constexpr unsigned long kAnythingMask = 0x1FFFE00;
constexpr long kOutlinePenSize = 2;
// The mode has to undo itself when the same frame is drawn twice, because DragLoop removes the
// previous outline by drawing it again.
constexpr long kOutlinePenMode = 10;
constexpr long kOutlineGray = 2;
constexpr long kDragCopyMode = 0;
constexpr long kDragOrMode = 1;
constexpr long kDragXorMode = 2;
constexpr long kDragBitClearMode = 3;

Ref DragItemProto() {
  return ROMObjectAt(ROMMagicPointerIndex("canonicaldragitem"));
}

// Runs one of the view's drag scripts with the arguments; answers its result.
Ref RunDragScript(TView* view, const char* name, std::initializer_list<const RefVar*> args,
                  bool* ran = nullptr) {
  RefVar array(MakeArray(static_cast<long>(args.size())));
  long k = 0;
  for (const RefVar* arg : args)
    SetArraySlotRef(array.Get(), k++, arg->Get());
  RefVar message(Intern(name));
  // A NIL result can come from a script that answered NIL or from no script at all; callers that
  // must tell these apart, such as DropApprove, pass ran.
  return view->RunScript(message, array, false, ran);
}

bool IsTypeList(Ref value) {
  return IsArray(value);
}

// Whether the item's types (an array of symbols, or one symbol) hold the type.
bool TypesOffer(const RefVar& types, Ref type) {
  if (IsArray(types.Get())) {
    long n = Length(types);
    for (long k = 0; k < n; ++k)
      if (SameDragType(GetArraySlotRef(types.Get(), k), type)) return true;
    return false;
  }
  // A single symbol is treated as a list of one, and NIL offers nothing.
  return NOTNIL(types.Get()) && SameDragType(types.Get(), type);
}

// The smallest integer `minDragDistance` along any item's `_proto` chain, not above the default.
long MinimumDragDistance(TDragInfo& info) {
  long minimum = kMinDragDistance;
  RefVar tag(Intern("minDragDistance"));
  long n = info.Count();
  for (long i = 0; i < n; ++i) {
    RefVar item(GetArraySlotRef(info.Items(), i));
    // An item that was added but never filled is still NIL and has no say in the distance.
    if (!IsFrame(item.Get())) continue;
    Ref value = GetProtoVariable(item, tag, nullptr);
    if (ISINT(value) && RINT(value) < minimum) minimum = static_cast<long>(RINT(value));
  }
  return minimum;
}

// A slot of `displayParams` along its `_proto` chain, as an integer (0 when it is none).
long DisplayParam(const RefVar& params, const char* name) {
  if (!IsFrame(params.Get())) return 0;
  RefVar tag(Intern(name));
  Ref value = GetProtoVariable(params, tag, nullptr);
  return ISINT(value) ? static_cast<long>(RINT(value)) : 0;
}

// Limits p so that the limit rectangle, moved by p - start, stays within bounds. With bounds from
// 0 to 320, a limit from 100 to 150 and a start at 120, h may run from 20 to 290; at 290 the
// rectangle has moved by 170 and ends at 320. The minimum is applied last, so a limit wider than
// the bounds is held at their left or top edge.
Point PinPoint(Point p, Point start, const Rect& limit, const Rect& bounds) {
  long minH = bounds.left - limit.left + start.h;
  long maxH = bounds.right - limit.right + start.h;
  long minV = bounds.top - limit.top + start.v;
  long maxV = bounds.bottom - limit.bottom + start.v;
  long h = p.h;
  long v = p.v;
  if (h > maxH) h = maxH;
  if (h < minH) h = minH;
  if (v > maxV) v = maxV;
  if (v < minV) v = minV;
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

// Points on all four edges count as inside, the right and bottom ones too.
bool PointInClosedRect(Point p, const Rect& r) {
  return p.h >= r.left && p.h <= r.right && p.v >= r.top && p.v <= r.bottom;
}

// The clip rectangle is the part that is not clipboard, and its edges already belong to the
// clipboard. With clip.left at 5, a point at h 5 is on the clipboard and one at h 6 is not.
bool DefaultPointOnClipboard(const Point& p, const Rect& clip) {
  return !PointInClosedRect(p, clip) || p.h == clip.left || p.h == clip.right || p.v == clip.top ||
         p.v == clip.bottom;
}

void FrameOutline(const Rect& r) {
  FrameRect(&r);
}

// Changes the port's pen, so the caller saves the pen state before and sets it back afterwards.
void SetOutlinePen() {
  PenNormal();
  SetFgPattern(GetStdPattern(kOutlineGray));
  PenSize(kOutlinePenSize, kOutlinePenSize);
  PenMode(kOutlinePenMode);
}

}  // namespace

// The drag items.

TDragInfo::TDragInfo(long n) {
  fItems = MakeArray(n > 0 ? n : 0);
}

TDragInfo::TDragInfo(const RefVar& items) {
  // Refers to the caller's array and does not copy it, so items added later land in that array.
  fItems = items.Get();
}

TDragInfo::TDragInfo(const RefVar& type, const RefVar& dragRef, const RefVar& label) {
  fItems = MakeArray(0);
  AddDragItem(type, dragRef, label);
}

// A value that is no array counts as no items, so loops over the items do nothing.
long TDragInfo::Count() const {
  return IsArray(fItems.Get()) ? Length(fItems.Get()) : 0;
}

// Answers the index of the new, still NIL item, or -1 when the items are no array. CreateItemFrame
// makes its frame on the first write.
long TDragInfo::AddDragItem() {
  if (!IsArray(fItems.Get())) return -1;
  RefVar items(fItems.Get());
  AddArraySlot(items, RefVar());
  return Length(items) - 1;
}

long TDragInfo::AddDragItem(const RefVar& type, const RefVar& dragRef, const RefVar& label) {
  long i = AddDragItem();
  if (i < 0) return i;
  SetItemDragRef(i, dragRef);
  AddItemDragType(i, type);
  // A NIL label is not stored, because a NIL slot in the item would hide a label inherited through
  // `_proto`.
  if (NOTNIL(label.Get())) SetItemDragLabel(i, label);
  return i;
}

// Answers the item's frame, making it from the prototype on first use and putting it back into the
// array so that later calls find the same one. The index must be valid; only the reading side,
// ItemSlot, checks the range.
Ref TDragInfo::CreateItemFrame(long i) {
  RefVar items(fItems.Get());
  RefVar item(GetArraySlotRef(items.Get(), i));
  if (ISNIL(item.Get())) {
    RefVar proto(DragItemProto());
    // Without the ROM's objects an item starts empty and gets its slots as they are set.
    item = ISNIL(proto.Get()) ? AllocateFrame() : Clone(proto);
    SetArraySlotRef(items.Get(), i, item.Get());
  }
  return item.Get();
}

Ref TDragInfo::ItemSlot(long i, const char* name) const {
  if (i < 0 || i >= Count()) return NILREF;
  RefVar item(GetArraySlotRef(fItems.Get(), i));
  if (!IsFrame(item.Get())) return NILREF;
  RefVar tag(Intern(name));
  return GetProtoVariable(item, tag, nullptr);
}

void TDragInfo::SetItemSlot(long i, const char* name, const RefVar& value) {
  RefVar item(CreateItemFrame(i));
  RefVar tag(Intern(name));
  SetFrameSlot(item, tag, value);
}

Ref TDragInfo::GetItemTypes(long i) const {
  return ItemSlot(i, "types");
}

Ref TDragInfo::GetItemIndType(long i, long j) const {
  RefVar types(GetItemTypes(i));
  if (!IsArray(types.Get()) || j < 0 || j >= Length(types)) return NILREF;
  return GetArraySlotRef(types.Get(), j);
}

Ref TDragInfo::GetItemDragRef(long i) const {
  return ItemSlot(i, "dragRef");
}

Ref TDragInfo::GetItemDragLabel(long i) const {
  return ItemSlot(i, "label");
}

// Null means that the item names no view of its own, and EndDrag then has only the source to ask
// for data.
TView* TDragInfo::GetItemView(long i) const {
  RefVar frame(ItemSlot(i, "view"));
  if (ISNIL(frame.Get())) return nullptr;
  return FailGetView(frame);
}

void TDragInfo::SetItemDragRef(long i, const RefVar& value) {
  SetItemSlot(i, "dragRef", value);
}

void TDragInfo::SetItemDragLabel(long i, const RefVar& value) {
  SetItemSlot(i, "label", value);
}

void TDragInfo::SetItemDragTypes(long i, const RefVar& types) {
  SetItemSlot(i, "types", types);
}

// Stores the view's context frame, not its pointer; GetItemView looks the view up again when it is
// needed.
void TDragInfo::SetItemView(long i, TView* view) {
  RefVar frame(view != nullptr ? view->context.Get() : NILREF);
  SetItemSlot(i, "view", frame);
}

void TDragInfo::AddItemDragType(long i, const RefVar& type) {
  RefVar item(CreateItemFrame(i));
  RefVar tag(Intern("types"));
  RefVar types(GetFrameSlotRef(item.Get(), tag.Get()));
  // Anything but an array in the slot, a single symbol included, is replaced with a new empty
  // list.
  if (!IsArray(types.Get())) {
    types = MakeArray(0);
    SetFrameSlot(item, tag, types);
  }
  if (IsArray(type.Get())) {
    long n = Length(type);
    for (long k = 0; k < n; ++k) {
      RefVar one(GetArraySlotRef(type.Get(), k));
      // Adding text and ink to a list that holds text appends only ink. Checking against the
      // growing list also drops repeats within the given array.
      if (!TypesOffer(types, one.Get())) AddArraySlot(types, one);
    }
  } else {
    AddArraySlot(types, type);
  }
}

// The order of accepted decides, not that of the item: with ink, text accepted and an item
// offering text, ink, the answer is ink. NIL means no match. A single symbol is allowed in place
// of a list.
Ref TDragInfo::FindType(long i, const RefVar& accepted) const {
  RefVar types(GetItemTypes(i));
  if (!IsTypeList(accepted.Get())) {
    if (ISNIL(accepted.Get())) return NILREF;
    return TypesOffer(types, accepted.Get()) ? accepted.Get() : NILREF;
  }
  long n = Length(accepted);
  for (long k = 0; k < n; ++k) {
    Ref candidate = GetArraySlotRef(accepted.Get(), k);
    if (TypesOffer(types, candidate)) return GetArraySlotRef(accepted.Get(), k);
  }
  return NILREF;
}

// Every item must offer an accepted type, so one unsuitable item refuses the whole drag. With no
// items the answer is true.
bool TDragInfo::CheckTypes(const RefVar& accepted) const {
  for (long i = Count() - 1; i >= 0; --i)
    if (ISNIL(FindType(i, accepted))) return false;
  return true;
}

// Answers the index within a of its first type that b also holds, or -1 when they share none or
// either is no array.
long TDragInfo::SetOverlapIndex(const RefVar& a, const RefVar& b) {
  if (!IsArray(a.Get()) || !IsArray(b.Get())) return -1;
  long na = Length(a);
  for (long k = 0; k < na; ++k)
    if (TypesOffer(b, GetArraySlotRef(a.Get(), k))) return k;
  return -1;
}

// Two distinct symbol objects match when they compare equal by name; values of other kinds match
// only when they are the same reference.
bool SameDragType(Ref a, Ref b) {
  if (EQRef(a, b)) return true;
  if (!IsSymbol(a) || !IsSymbol(b)) return false;
  return SymbolCompareLexRef(a, b) == 0;
}

// The coordinate h becomes x and v becomes y.
Ref PointToFrame(const Point& p) {
  RefVar proto(ROMObjectAt(ROMMagicPointerIndex("canonicalpoint")));
  RefVar frame(ISNIL(proto.Get()) ? AllocateFrame() : Clone(proto));
  RefVar x(Intern("x"));
  SetFrameSlot(frame, x, RefVar(MAKEINT(p.h)));
  RefVar y(Intern("y"));
  SetFrameSlot(frame, y, RefVar(MAKEINT(p.v)));
  return frame.Get();
}

// The defaults of the drag operations.

bool TView::AddDragInfo(TDragInfo* info) {
  RefVar items(info->Items());
  bool ran = false;
  Ref result = RunDragScript(this, "viewAddDragInfoScript", {&items}, &ran);
  // Both parts are needed: a view without the script has added nothing to drag.
  return ran && NOTNIL(result);
}

Ref TView::GetDropData(const RefVar& dropType, const RefVar& dragRef) {
  return RunDragScript(this, "viewGetDropDataScript", {&dropType, &dragRef});
}

Ref TView::GetSupportedDropTypes(Point& p) {
  RefVar point(PointToFrame(p));
  return RunDragScript(this, "viewGetDropTypesScript", {&point});
}

// The script has to answer an array here. A single symbol is refused, although FindType itself
// would take one.
bool TView::AcceptDrop(TDragInfo& info, Point& p) {
  RefVar types(GetSupportedDropTypes(p));
  return IsArray(types.Get()) && info.CheckTypes(types);
}

bool TView::Drop(const RefVar& dropType, const RefVar& data, Point* p) {
  RefVar point(p != nullptr ? PointToFrame(*p) : NILREF);
  return NOTNIL(RunDragScript(this, "viewDropScript", {&dropType, &data, &point}));
}

bool TView::DropMove(const RefVar& dragRef, Point& offset, Point& lastPoint, bool copy) {
  RefVar offsetFrame(PointToFrame(offset));
  RefVar point(PointToFrame(lastPoint));
  RefVar copyValue(MakeTruth(copy));
  return NOTNIL(RunDragScript(this, "viewDropMoveScript", {&dragRef, &offsetFrame, &point, &copyValue}));
}

bool TView::DropRemove(const RefVar& dragRef) {
  return NOTNIL(RunDragScript(this, "viewDropRemoveScript", {&dragRef}));
}

bool TView::DropDone() {
  return NOTNIL(RunDragScript(this, "viewDropDoneScript", {}));
}

// A view without the script approves, and only a NIL answer from a script that ran refuses. For a
// drop on the clipboard the target is null and the script gets NIL.
bool TView::DropApprove(TView* target) {
  RefVar frame(target != nullptr ? target->context.Get() : NILREF);
  bool ran = false;
  Ref result = RunDragScript(this, "viewDropApproveScript", {&frame}, &ran);
  return !ran || NOTNIL(result);
}

// The answer tells DragLoop whether feedback is now on the screen and has to be removed with a
// later call that has show false.
bool TView::DragFeedback(TDragInfo& info, Point& p, bool show) {
  RefVar items(info.Items());
  RefVar point(PointToFrame(p));
  RefVar showValue(MakeTruth(show));
  return NOTNIL(RunDragScript(this, "viewdragfeedbackscript", {&items, &point, &showValue}));
}

void TView::DrawScaledData(const Rect& from, const Rect& to, Rect* out) {
  RefVar hilites(Hilites());
  if (IsArray(hilites.Get()) && Length(hilites) > 0) {
    *out = viewBounds;
    MapRect(out, &from, &to);
  } else {
    // With nothing hilited there is no area to map; the unset mark in top and bottom says so, and
    // left and right are not written.
    out->top = kUnsetRectTop;
    out->bottom = kUnsetRectTop;
  }
}

Ref TView::GetClipboardDataBits(Rect* r) {
  // The clipboard view allocates the bits; the view draws its dragged data into them.
  PixelMap map{};
  RefVar binary(TClipboard::AllocateClipboardBits(*r, &map));
  if (ISNIL(binary.Get())) return NILREF;
  // The pixel map holds a raw pointer into the binary object, which therefore stays locked until
  // the drawing is done.
  LockRefArg(binary);
  map.baseAddr = BinaryData(binary.Get());
  TBits image;
  image.Constructor(map);
  TExceptionHandler handler;
  // An exception from DrawDragData is held back until the drawing has ended and the binary is
  // unlocked, and is then passed on.
  Exception* failure = handler.Run([&] {
    image.BeginDrawing(Point{r->top, r->left});
    DrawDragData(*r);
  });
  image.EndDrawing();
  UnlockRefArg(binary);
  if (failure != nullptr) handler.PassOn();
  return binary.Get();
}

TView* TView::TargetDrop(TDragInfo& info, Point& p) {
  // The :: selects the free function; without it the method would call itself.
  return ::TargetDrop(info, p);
}

long TView::DragAndDrop(PStrokePublic* stroke, const Rect& dragRect, Rect* limit, const Rect* clipRect,
                        bool copy, TDragInfo& info, const Rect* bounds) {
  return ::DragAndDrop(this, stroke, dragRect, limit, clipRect, copy, info, bounds);
}

// A drop on the source itself becomes one DropMove for each item. For another target each item's
// type is agreed, its data fetched from the source or else from the item's own view, its bounds
// moved into the target's coordinates, and the data dropped. Any of these calls may run a script,
// so both views are checked along the way, and the transfer stops when one has closed.
void TView::EndDrag(TDragInfo& info, TView* target, Point start, Point dropPoint, Point finalPoint,
                    bool copy) {
  TViewOperation operation(this);
  TViewOperation targetOperation(target);
  Point offset{static_cast<int16_t>(finalPoint.v - start.v), static_cast<int16_t>(finalPoint.h - start.h)};
  long n = info.Count();
  if (target == this) {
    for (long i = 0; i < n && !operation.Gone(); ++i) {
      RefVar dragRef(info.GetItemDragRef(i));
      DropMove(dragRef, offset, dropPoint, copy);
    }
  } else {
    // The original is removed only for a move, and only when the source may be written to.
    bool removable = !copy && (viewFlags & (vReadOnly | vWriteProtected)) == 0;
    for (long i = 0; i < n; ++i) {
      if (operation.Gone() || targetOperation.Gone()) return;
      RefVar types(target->GetSupportedDropTypes(dropPoint));
      RefVar dropType(info.FindType(i, types));
      RefVar dragRef(info.GetItemDragRef(i));
      RefVar data(GetDropData(dropType, dragRef));
      TView* giver = this;
      if (ISNIL(data.Get())) {
        TView* itemView = info.GetItemView(i);
        if (itemView == nullptr) continue;
        data = itemView->GetDropData(dropType, dragRef);
        // The giver matters below as well: the data's bounds are relative to the view that
        // supplied them.
        giver = itemView;
      }
      if (ISNIL(data.Get())) continue;
      if (gViewDropHooks.checkViewBounds != nullptr) gViewDropHooks.checkViewBounds(dropType, data);
      RefVar targetFrame(target->context.Get());
      Ref originX = GetProtoVariable(targetFrame, RefVar(SymbolRef("viewOriginX")), nullptr);
      Ref originY = GetProtoVariable(targetFrame, RefVar(SymbolRef("viewOriginY")), nullptr);
      // Converts from the giver's coordinates to the target's. With a drag of 10, a giver at 20, a
      // target scrolled by 5 and placed at 30, dh is 10 + 20 + 5 - 30 = 5, so data at left 2
      // arrives at left 7.
      long dh =
          offset.h + giver->viewBounds.left + (ISINT(originX) ? RINT(originX) : 0) - target->viewBounds.left;
      long dv =
          offset.v + giver->viewBounds.top + (ISINT(originY) ? RINT(originY) : 0) - target->viewBounds.top;
      if (IsFrame(data.Get())) {
        RefVar boundsTag(SymbolRef("viewBounds"));
        RefVar dataBounds(GetFrameSlotRef(data.Get(), boundsTag.Get()));
        Rect r;
        if (IsFrame(dataBounds.Get()) && FromObject(dataBounds, r)) {
          OffsetRect(&r, static_cast<int16_t>(dh), static_cast<int16_t>(dv));
          SetFrameSlot(data, boundsTag, RefVar(ToObject(r)));
        }
      }
      if (target->Drop(dropType, data, &dropPoint)) {
        // The removal follows a successful Drop, so data that the target refuses stays with the
        // source.
        if (removable && !operation.Gone()) DropRemove(dragRef);
        if (targetOperation.Gone()) return;
        Rect empty{0, 0, 0, 0};
        if ((target->GlobalHiliteBounds(&empty) & 0x2) != 0) target->Dirty(nullptr);
      }
    }
  }
  // Sent once after all the items, even if none of them was accepted.
  if (!targetOperation.Gone()) target->DropDone();
}

// Takes the distance from the start, not a position on the screen, and rounds it to the view's
// grid. A square grid applies to all items; a line grid applies only when at least one item offers
// text.
void TView::AlignDragPtToGrid(TDragInfo& info, Point* delta) {
  Point spacing{0, 0};
  bool align = IsGridded(RefVar(SymbolRef("squaregrid")), &spacing);
  if (!align && IsGridded(RefVar(SymbolRef("linegrid")), &spacing)) {
    RefVar text(Intern("text"));
    for (long i = info.Count() - 1; i >= 0 && !align; --i)
      align = NOTNIL(info.FindType(i, text));
  }
  if (!align) return;
  delta->h = AlignToGrid(delta->h, spacing.h);
  delta->v = AlignToGrid(delta->v, spacing.v);
}

// The hooks start out null, and the calls in EndDrag and DragAndDrop test for that.
TViewDropHooks gViewDropHooks{};

// Finding the target.

TView* FindDropViewDeep(TView* view, TDragInfo& info, Point& p) {
  for (TView* v = view; v != nullptr; v = v->parent) {
    // The view itself is asked before its parents, and one that is read-only or write-protected is
    // passed over without running its script.
    if ((v->viewFlags & (vReadOnly | vWriteProtected)) == 0 && v->AcceptDrop(info, p)) return v;
    // The climb stops at the root, at a child of the root, and at a view whose viewFormat has any
    // of its low four bits set, so a drop never falls through such a view to what lies behind it.
    if (IsRootView(v) || (v->viewFormat & 0xF) != 0 || IsRootView(v->parent)) return nullptr;
  }
  return nullptr;
}

// Narrows the target in stages: the closest view to the point, the first of it and its parents
// that accepts, the view which that one picks with FindDropView, and last the view that the
// candidate's own script names. A null at any stage means no target.
TView* TargetDrop(TDragInfo& info, Point& p) {
  if (gRootView == nullptr) return nullptr;
  long distance = 0;
  bool clipped = false;
  TView* under = gRootView->FindClosestView(p, kAnythingMask, &distance, &clipped);
  if (under == nullptr) return nullptr;
  TView* accepting = FindDropViewDeep(under, info, p);
  if (accepting == nullptr) return nullptr;
  TView* candidate = accepting->FindDropView(info, p);
  if (candidate == nullptr) return nullptr;
  RefVar frame(candidate->context.Get());
  RefVar scriptTag(Intern("viewFindTargetScript"));
  // The script's presence is tested first because a NIL answer from it means no target, whereas a
  // view without the script is the target itself.
  if (ISNIL(GetProtoVariable(frame, scriptTag, nullptr))) return candidate;
  RefVar items(info.Items());
  RefVar found(RunDragScript(candidate, "viewFindTargetScript", {&items}));
  if (ISNIL(found.Get())) return nullptr;
  return GetView(found);
}

// The drag loop.

TView* DragLoop(TView* source, TDragInfo& info, PStrokePublic* stroke, const Rect& dragRect, Rect* limit,
                const Rect* bounds, bool copy, Point* dropPoint, Point* finalPoint, bool* moved,
                bool* onClipboard) {
  // 1. The clipboard rectangle: the application area inset by 5.
  RefVar globals(gVarFrame);
  RefVar params(IsFrame(globals.Get()) ? GetProtoVariable(globals, RefVar(Intern("displayParams")), nullptr)
                                       : NILREF);
  Rect appArea;
  long appLeft = DisplayParam(params, "appAreaGlobalLeft");
  long appTop = DisplayParam(params, "appAreaGlobalTop");
  appArea.left = static_cast<int16_t>(appLeft);
  appArea.top = static_cast<int16_t>(appTop);
  appArea.right = static_cast<int16_t>(appLeft + DisplayParam(params, "appAreaWidth"));
  appArea.bottom = static_cast<int16_t>(appTop + DisplayParam(params, "appAreaHeight"));
  Rect clip = appArea;
  // With an application area from 0 to 320 this leaves 5 to 315, and the strip outside is the
  // clipboard margin.
  InsetRect(&clip, kClipboardMarginInset, kClipboardMarginInset);
  long buttonBarPosition = DisplayParam(params, "buttonBarPosition");
  *moved = false;
  *onClipboard = false;
  // 2-3. The minimum distance, the start and the pen bounds.
  long minimum = MinimumDragDistance(info);
  Point start = stroke->FirstPoint();
  Rect penBounds;
  if (bounds != nullptr)
    penBounds = *bounds;
  else
    GetAppAreaBounds(&penBounds);
  // Without a limit an empty rectangle at the start point is used, which makes PinPoint hold the
  // pen's own position within penBounds.
  Rect pinLimit = limit != nullptr ? *limit : Rect{start.v, start.h, start.v, start.h};
  // 4. The image, or the gray outline when memory is short.
  // The mask is what of the image is drawn over the screen: cleared there first, then the image or'ed
  // in, so that the screen shows through the image's blank parts.
  DragBits* image = nullptr;
  TBits mask;
  bool outline = !mask.Constructor(dragRect);
  bool clipboard = (source->viewFlags & vClipboard) != 0;
  auto capture = [&] {
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] { image = new DragBits(source, &dragRect, copy); })) {
      image = nullptr;
      // Only a lack of memory falls back to the outline; any other exception ends the drag.
      if (!Subexception(e->name, exOutOfMemory)) handler.PassOn();
      outline = true;
      return;
    }
    // A clipboard's image is drawn over itself once before it becomes the mask.
    if (clipboard)
      CopyBits(&image->fImage.fPixelMap, &image->fImage.fPixelMap, &dragRect, &dragRect, kDragXorMode,
               nullptr);
    CopyBits(&image->fImage.fPixelMap, &mask.fPixelMap, &dragRect, &dragRect, kDragCopyMode, nullptr);
  };
  // A clipboard's image is taken before the loop; that of other sources waits until the pen has
  // moved far enough, so a mere tap makes no image.
  if (clipboard && !outline) capture();
  TView* target = nullptr;
  bool feedbackShown = false;
  Point feedbackPoint{0, 0};
  // Starts at the unset mark and not at the start point, so that the first frame is not held back
  // by the test for an unmoved pen.
  Point last{kUnsetRectTop, kUnsetRectTop};
  Rect previous{};
  bool firstFrame = true;
  unsigned long frameTime = 0;
  bool anyFrame = false;
  Point p = start;
  TExceptionHandler loopHandler;
  // Runs under a handler because an exception from a script must not skip the cleanup after the
  // loop.
  Exception* thrown = loopHandler.Run([&] {
    // 5. Until the pen lifts.
    while (!stroke->Done()) {
      p = stroke->FinalPoint();
      *onClipboard = gPointOnClipboardProc != nullptr ? gPointOnClipboardProc(p, clip, buttonBarPosition)
                                                      : DefaultPointOnClipboard(p, clip);
      *dropPoint = p;
      *finalPoint = PinPoint(p, start, pinLimit, penBounds);
      if (!*moved) {
        // Once true this stays true for the rest of the loop, so a pen that comes back near the
        // start still drags the image.
        if (CheapDistance(p, start) > minimum) *moved = true;
        if (!*moved) {
          Wait(1);
          continue;
        }
      }
      if (p.h == last.h && p.v == last.v) {
        Wait(1);
        continue;
      }
      last = p;
      if (image == nullptr && !outline) capture();
      Point delta{static_cast<int16_t>(finalPoint->v - start.v),
                  static_cast<int16_t>(finalPoint->h - start.h)};
      // The target is still the one found in the previous frame. The final point is aligned again
      // after the loop, with the last target.
      if (target != nullptr) target->AlignDragPtToGrid(info, &delta);
      Rect now = dragRect;
      OffsetRect(&now, delta.h, delta.v);
      // Limits the frame rate; the unsigned difference stays right when the tick count wraps
      // around.
      if (anyFrame && Ticks() - frameTime <= kDragFrameTicks) continue;
      StartDrawing(nullptr, nullptr);
      // The old feedback has to go before the background is saved again, or it would be saved
      // along with the screen.
      if (feedbackShown && target != nullptr) {
        target->DragFeedback(info, feedbackPoint, false);
        feedbackShown = false;
      }
      if (outline || image == nullptr) {
        PenState saved;
        GetPenState(&saved);
        SetOutlinePen();
        if (!firstFrame) FrameOutline(previous);
        FrameOutline(now);
        SetPenState(&saved);
      } else {
        // The order matters: the screen under the previous frame is put back before the new area
        // is saved. As the two areas usually overlap, saving first would copy part of the old
        // image into the background and leave a trail.
        if (!firstFrame) image->fBackground.Draw(dragRect, previous, 0, nullptr);
        image->fBackground.CopyFromScreen(now, dragRect, 0, nullptr);
        mask.Draw(dragRect, now, kDragBitClearMode, nullptr);
        image->fImage.Draw(dragRect, now, kDragOrMode, nullptr);
      }
      if (!*onClipboard) {
        if (PointInClosedRect(p, penBounds)) {
          // The target is sought after the image is drawn, so its feedback appears over the image.
          // The point is remembered because the removal has to name the same one.
          target = TargetDrop(info, p);
          if (target != nullptr && target->DragFeedback(info, p, true)) {
            feedbackShown = true;
            feedbackPoint = p;
          }
        }
      }
      StopDrawing(nullptr, nullptr);
      previous = now;
      firstFrame = false;
      anyFrame = true;
      frameTime = Ticks();
    }
  });
  // 6. The image goes, the feedback is removed and the last frame repainted.
  if (feedbackShown && target != nullptr && IsLiveView(target))
    target->DragFeedback(info, feedbackPoint, false);
  delete image;
  // Only a drag that has drawn a frame has something to repaint; previous is where the last one
  // was drawn.
  if (*moved && anyFrame && gRootView != nullptr) gRootView->SmartInvalidate(previous);
  PenNormal();
  if (thrown != nullptr) loopHandler.PassOn();
  // 7. A pen that came back within the minimum distance did not move.
  if (std::abs(start.h - finalPoint->h) <= minimum && std::abs(start.v - finalPoint->v) <= minimum) {
    *moved = false;
    return nullptr;
  }
  if (!*onClipboard) {
    // 8. The final point aligned to the target's grid.
    if (target != nullptr) {
      Point delta{static_cast<int16_t>(finalPoint->v - start.v),
                  static_cast<int16_t>(finalPoint->h - start.h)};
      // Recomputed from the start point: a start at 100 and an aligned distance of 16 give a final
      // position of 116.
      target->AlignDragPtToGrid(info, &delta);
      finalPoint->h = static_cast<int16_t>(start.h + delta.h);
      finalPoint->v = static_cast<int16_t>(start.v + delta.v);
    }
    return target;
  }
  // 9. On the clipboard margin: the drop point on the application area's edge.
  if (p.v <= clip.top)
    p.v = static_cast<int16_t>(clip.top - kClipboardMarginInset);
  else if (p.h <= clip.left)
    p.h = static_cast<int16_t>(clip.left - kClipboardMarginInset);
  else if (p.v >= clip.bottom)
    p.v = static_cast<int16_t>(clip.bottom + kClipboardMarginInset);
  else
    p.h = static_cast<int16_t>(clip.right + kClipboardMarginInset);
  *dropPoint = p;
  *finalPoint = p;
  return nullptr;
}

// Answers 0 when the pen did not move, 1 when it moved but nothing was dropped, and 2 when the
// source approved a drop, even if the source closed while approving. Both a null target and a
// refusal by DropApprove lead to 0 or 1.
long DragAndDrop(TView* source, PStrokePublic* stroke, const Rect& dragRect, Rect* limit,
                 const Rect* clipRect, bool copy, TDragInfo& info, const Rect* bounds) {
  // 1. The busy box and the stroke's ink go.
  BusyBoxSend(kBusyHideStop);
  stroke->InkOff(true);
  TViewOperation operation(source);
  // 2. The loop.
  Point dropPoint = stroke->FirstPoint();
  Point finalPoint = dropPoint;
  bool moved = false;
  bool onClipboard = false;
  TView* target = DragLoop(source, info, stroke, dragRect, limit, bounds, copy, &dropPoint, &finalPoint,
                           &moved, &onClipboard);
  if (operation.Gone()) return moved ? 1 : 0;
  // 3. Where the drag started is repainted.
  if (gRootView != nullptr) gRootView->InvalidateRect(dragRect, source->parent);
  // 4. A drop.
  if ((target != nullptr || onClipboard) && source->DropApprove(target)) {
    if (operation.Gone()) return 2;
    // The frame is kept because the drop may close the source. Afterwards the view is looked up
    // from it and compared with the pointer, which is used again only when they agree.
    RefVar sourceFrame(source->context.Get());
    // The old setting is put back after the drop; without a root view there is nothing to save.
    bool savedPreserve = gRootView != nullptr && gRootView->SetPreserveHilites(true);
    if (gRootView != nullptr) gRootView->dropHilitesFirst = true;
    bool clipboard = (source->viewFlags & vClipboard) != 0;
    if (!onClipboard) {
      source->EndDrag(info, target, stroke->FirstPoint(), dropPoint, finalPoint, copy);
    } else if (!clipboard) {
      if (gNewClipboardProc != nullptr) {
        gNewClipboardProc(source, info, clipRect != nullptr ? *clipRect : dragRect, dropPoint);
        // After the clipboard has taken the data a move removes the original, under the same
        // conditions as in EndDrag: no copy and a writable source.
        if (!copy && !operation.Gone() && (source->viewFlags & (vReadOnly | vWriteProtected)) == 0) {
          for (long i = info.Count() - 1; i >= 0 && !operation.Gone(); --i) {
            RefVar dragRef(info.GetItemDragRef(i));
            source->DropRemove(dragRef);
          }
        }
      }
    } else if (gViewDropHooks.moveClipboardIcon != nullptr) {
      // Dragging a clipboard to the margin creates no second one; the existing one is moved.
      gViewDropHooks.moveClipboardIcon(source, dropPoint);
    }
    if (gRootView != nullptr) gRootView->SetPreserveHilites(savedPreserve);
    TView* still = GetView(sourceFrame);
    if (still != nullptr && still == source) {
      // The source's hilites go after a drop on the clipboard, after a drag from a paragraph view
      // or into another one, and after a drag between edit views, the same view included.
      bool drop = onClipboard || source->DerivedFrom(kParagraphViewClass) ||
                  (target != nullptr && target != source && IsLiveView(target) &&
                   target->DerivedFrom(kParagraphViewClass)) ||
                  (target != nullptr && IsLiveView(target) && source->DerivedFrom(kEditViewClass) &&
                   target->DerivedFrom(kEditViewClass));
      if (drop) source->RemoveAllHilites();
    }
    return 2;
  }
  return moved ? 1 : 0;
}

// The view move.

void DragView(TView* view, PStrokePublic* stroke, const Rect& limits) {
  // Moves an image of the view with the pen inside limits, and moves the view itself only once the
  // pen has lifted. Until then the screen without the view is kept in a buffer, from which each
  // step repairs what the image uncovers. The new position is finally written to the viewBounds
  // slot of the view's data frame.
  BusyBoxSend(kBusyHideStop);
  if (gRootView == nullptr) return;
  gRootView->HideCaret();
  stroke->InkOff(true);
  TViewOperation operation(view);
  Point first = stroke->FirstPoint();
  Rect outer;
  view->OuterBounds(&outer);
  // Pending repaints are done first, so that the image is not taken from an outdated screen.
  gRootView->Update();
  TAnimate animate;
  animate.SetupDragEffect(view);
  Rect old = outer;
  long width = gRootView->ScreenWidth();
  long height = gRootView->ScreenHeight();
  // Caps the first repair area at the size of the screen: with a width of 320, a view from 10 to
  // 400 is cut to end at 330.
  if (old.right > old.left + width) old.right = static_cast<int16_t>(old.left + width);
  if (old.bottom > old.top + height) old.bottom = static_cast<int16_t>(old.top + height);
  TSaveScreenBits saved;
  GrafPort* port = GetCurrentPort();
  Rect portRect = port != nullptr ? port->portRect : Rect{0, 0, 0, 0};
  if (!saved.AllocateBuffers(&portRect)) {
    // No buffer for the screen: nothing moves, and the caret comes back.
    gRootView->ShowCaret();
    return;
  }
  bool movedAny = false;
  Point last = first;
  Rect cur = outer;
  while (!stroke->Done() && !operation.Gone()) {
    Point p = stroke->FinalPoint();
    if (!movedAny && CheapDistance(p, first) <= kMinDragDistance) {
      Wait(1);
      continue;
    }
    if (movedAny && p.h == last.h && p.v == last.v) {
      Wait(1);
      continue;
    }
    last = p;
    cur = outer;
    OffsetRect(&cur, static_cast<int16_t>(p.h - first.h), static_cast<int16_t>(p.v - first.v));
    // Right and bottom are corrected before left and top, so a view larger than the limits ends at
    // their top left. With limits from 0 to 200, a view from 10 to 250 first goes to -40 and then
    // to 0.
    if (cur.right > limits.right) OffsetRect(&cur, static_cast<int16_t>(limits.right - cur.right), 0);
    if (cur.bottom > limits.bottom) OffsetRect(&cur, 0, static_cast<int16_t>(limits.bottom - cur.bottom));
    if (cur.left < limits.left) OffsetRect(&cur, static_cast<int16_t>(limits.left - cur.left), 0);
    if (cur.top < limits.top) OffsetRect(&cur, 0, static_cast<int16_t>(limits.top - cur.top));
    Rect repair;
    // One rectangle covers both the old and the new place, so that erasing and drawing reach the
    // screen together.
    UnionRect(&old, &cur, &repair);
    if (!movedAny) {
      movedAny = true;
      // On the first step the view is hidden and what lies behind it is repainted before the
      // screen is saved; otherwise the buffer would hold the view at its old place. The flag is
      // then set again without a redraw.
      view->ClearFlags(vVisible);
      if (IsRootView(view->parent))
        gRootView->ViewVisibleChanged(view, true);
      else
        view->parent->Dirty(&old);
      gRootView->Update();
      saved.SaveScreenBits();
      view->SetFlags(vVisible);
    } else {
      saved.RestoreScreenBits(&repair, nullptr);
    }
    if (TBits* image = animate.Image()) {
      StartDrawing(nullptr, nullptr);
      image->Draw(cur, 0, nullptr);
      StopDrawing(nullptr, &repair);
    }
    old = cur;
  }
  PenNormal();
  if (movedAny && !operation.Gone()) {
    // The mask limits what is put back from the saved screen in the final area; with none, or an
    // empty one, the step is left out.
    RgnHandle mask = animate.Mask();
    if (mask != nullptr && !EmptyRgn(mask)) {
      Rect area = cur;
      saved.RestoreScreenBits(&area, mask);
    }
    // The distance comes from the limited rectangle, not from the pen: an outer left of 40 and a
    // final left of 55 move the view by 15.
    view->Offset(
        Point{static_cast<int16_t>(cur.top - outer.top), static_cast<int16_t>(cur.left - outer.left)});
    if (!operation.Gone()) {
      Rect bounds = view->viewBounds;
      // The slot holds the bounds in their form before justification, so the copy is converted
      // back before it is stored; viewBounds itself stays as it is.
      view->DejustifyBounds(&bounds);
      RefVar data(view->DataFrame());
      RefVar boundsTag(SymbolRef("viewBounds"));
      SetFrameSlot(data, boundsTag, RefVar(ToObject(bounds)));
      view->Changed(boundsTag);
      if (!operation.Gone() && IsRootView(view->parent)) gRootView->ViewVisibleChanged(view, true);
      RgnHandle whole = NewRegionOrThrow();
      Rect everything{kWideOpenTop, kWideOpenLeft, kWideOpenBottom, kWideOpenRight};
      RectRgn(whole, &everything);
      // The screen already shows the view at its new place, so the whole area is marked valid and
      // no repaint follows.
      gRootView->Validate(whole);
      DisposeRgn(whole);
    }
  }
  // Pairs with HideCaret at the start; the early exit without a buffer shows the caret itself.
  gRootView->ShowCaret();
}
