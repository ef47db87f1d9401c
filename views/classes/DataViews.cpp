// Data views and container views.
#include "views/classes/DataViews.h"

#include <algorithm>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace data_views {

constexpr long kWordSlop = 5;
constexpr long kWholeScrub = 5;
constexpr long kPartScrub = 4;
constexpr long kGrayBorder = 12;

bool Visible(TView* view) {
  return (view->viewFlags & vVisible) != 0;
}

// Null when the view is null or not a data view. Callers use this as a filter, so a child of
// another class is skipped or ends the search.
TDataView* AsData(TView* view) {
  return view != nullptr && view->DerivedFrom(kDataViewClass) ? static_cast<TDataView*>(view) : nullptr;
}

// The dynamic cast gives null for a hilite of another kind, so the result must be tested before
// its `whole` or `bounds` is read.
TContainerHilite* ContainerHilite(Ref element) {
  THilite* hilite = HiliteFromRef(element);
  return dynamic_cast<TContainerHilite*>(hilite);
}

// The children at the start of a walk: a walk goes on over the ones that are still children.
std::vector<TView*> Children(TView* view) {
  // The list is a copy of the pointers, so commands that add or remove children during a walk do
  // not disturb the iteration. It does not keep a removed view alive.
  std::vector<TView*> list;
  TListLoop loop(view->children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    list.push_back(child);
  return list;
}

bool StillChild(TView* parent, TView* child) {
  return parent->children->GetIdentityIndex(child) >= 0;
}

// The command doubles as the reply: a handler may write its result into the parameter, as the
// add-data case of RealDoCommand does with the new view. Without an application the command comes
// back unchanged.
Ref Dispatch(const RefVar& command) {
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  return command.Get();
}

// Moves a view by a distance through the move command.
void MoveBy(TView* view, Point delta) {
  if (view == nullptr || (delta.h == 0 && delta.v == 0)) return;
  RefVar command(MakeCommand(kCmdMove, view, kNoParameter));
  // Parameter 0 is the horizontal distance and 1 the vertical, the reverse of the order in Point,
  // whose initializers give v first.
  CommandSetIndexParameter(command, 0, delta.h);
  CommandSetIndexParameter(command, 1, delta.v);
  Dispatch(command);
}

}  // namespace data_views

// ----- Data views -----

void TDataView::DrawHilitedData() {
  if (!Hilited()) {
    Rect outer;
    OuterBounds(&outer);
    Draw(outer, false);
    return;
  }
  GrafPort* port = GetCurrentPort();
  TRegionVar saved;
  GetClip(saved);
  TRegionVar area;
  HiliteLoop loop(this);
  while (loop.Next()) {
    THilite* hilite = loop.Current();
    if (hilite == nullptr) continue;
    // The hilite's area is relative to the view, so it is shifted to the view's place before it
    // becomes the clip. The whole view is then drawn once for each hilite, and the clip lets only
    // the hilited part through.
    hilite->Area(area);
    OffsetRgn(area, viewBounds.left, viewBounds.top);
    SetClip(area);
    Rect bounds = viewBounds;
    RealDraw(bounds);
  }
  // SetClip replaced the port's clip on each pass, so the region saved before the loop has to be
  // put back for later drawing.
  CopyRgn(saved, port->clipRgn);
}

TView* TDataView::GetEnclosingEditView() {
  if (parent == nullptr) return nullptr;
  if (parent->DerivedFrom(kEditViewClassNumber)) return parent;
  // Inside a container the edit view is one level further up, so the container's own parent is the
  // answer.
  if (parent->DerivedFrom(kContainerViewClass)) return parent->parent;
  return nullptr;
}

TView* TDataView::DiceHilited(const RefVar& hilite, TView* target, Point& where, bool removeOnly) {
  if (target == nullptr || parent == nullptr) return nullptr;
  Point parentOrigin = parent->ContentsOrigin();
  Point targetOrigin = target->ContentsOrigin();
  // The copy is made before anything is taken away: when the target accepts nothing, the method
  // leaves with the source data and its hilite untouched.
  TView* added = AddHilited(hilite, target);
  if (added == nullptr) return nullptr;
  // The distance is turned from the source parent's contents to the target's. With where.h 10, a
  // parent origin of 100 and a target origin of 40, the new view moves 70 to the right.
  data_views::MoveBy(added, Point{static_cast<int16_t>(where.v + parentOrigin.v - targetOrigin.v),
                                  static_cast<int16_t>(where.h + parentOrigin.h - targetOrigin.h)});
  // With removeOnly the source loses just its hilite, which makes the whole operation a copy;
  // otherwise its data goes too, which makes it a move.
  if (removeOnly)
    RemoveHilite(hilite);
  else
    DeleteHilited(hilite);
  return added;
}

// ----- Container hilites -----

THilite* TContainerHilite::Clone() {
  auto* copy = new TContainerHilite;
  copy->CopyFrom(this);
  return copy;
}

// A hilite of another kind supplies only its bounds; `whole` and `view` then keep the values they
// had.
void TContainerHilite::CopyFrom(THilite* other) {
  bounds = other->bounds;
  if (auto* from = dynamic_cast<TContainerHilite*>(other)) {
    whole = from->whole;
    view = from->view;
  }
}

// ----- Containers -----

void TContainerView::Constructor(const RefVar& context, TView* parentView) {
  TView::Constructor(context, parentView);
  // ChildBoundsChanged keeps this much space between a child that grew and the neighbours it
  // pushes right.
  horizontalGap = 5;
  verticalGap = 2;
}

// With inChild 0 the hilite covers the container as a whole; otherwise it stands for a selection
// inside the child, which must already be hilited because its bounds are read here.
void TContainerView::MakeHilite(long inChild, TView* child) {
  auto* hilite = new TContainerHilite;
  if (inChild != 0) {
    hilite->bounds = Rect{kUnsetRectTop, kUnsetRectTop, kUnsetRectTop, kUnsetRectTop};
    if (child != nullptr) child->GlobalHiliteBounds(&hilite->bounds);
    hilite->whole = 0;
  } else {
    hilite->bounds = viewBounds;
    hilite->whole = 1;
  }
  // Bounds are stored relative to the view's corner, so they stay right when the view moves. A
  // whole hilite starts at 0, 0, and readers add viewBounds back.
  OffsetRect(&hilite->bounds, -viewBounds.left, -viewBounds.top);
  hilite->view = this;
  RefVar command(MakeCommand(kCmdAddHilite, this, kNoParameter));
  CommandSetFrameParameter(command, RefVar(AddressToRef(hilite)));
  data_views::Dispatch(command);
}

Ref TContainerView::CopyForm() {
  RefVar data(DataFrame());
  // A clone gives the target a frame of its own, not the one this view is still using.
  return Clone(data);
}

// True also guarantees that ContainerHilite gives an object for this hilite; DrawHilites and
// GlobalHiliteBounds read its bounds without another test.
bool TContainerView::IsCompletelyHilited(const RefVar& hilite) {
  if (ISNIL(hilite.Get())) return false;
  TContainerHilite* object = data_views::ContainerHilite(hilite.Get());
  return object != nullptr && object->whole != 0;
}

void TContainerView::HiliteAll() {
  // Old hilites go first because the other methods look only at the first hilite to decide between
  // whole and partial.
  RemoveAllHilites();
  MakeHilite(0, nullptr);
}

long TContainerView::HandleHilite(PUnitPublic* unit, long mode, bool doIt) {
  long base = TView::HandleHilite(unit, mode, doIt);
  if (base != 0) return base;
  if (!doIt) {
    long best = 0;
    for (TView* child : data_views::Children(this)) {
      long answer = child->HandleHilite(unit, mode, false);
      // A child's 1 is reported as 5, and the doIt pass below turns mode 5 back into 1. So a
      // caller that passes on the best answer as the mode reaches the child that offered it.
      if (answer == 1) answer = data_views::kWholeScrub;
      best = std::max(best, answer);
    }
    return best;
  }
  // Clearing comes before the mode test, so a call with mode 0 simply removes the selection.
  RemoveAllHilites();
  if (mode == 0) return 0;
  long m = mode == data_views::kWholeScrub ? 1 : mode;
  for (TView* child : data_views::Children(this)) {
    // The child hilites itself first, since MakeHilite reads its bounds. Only the first child that
    // answers with the wanted mode is taken, so one child at a time holds the selection.
    if (child->HandleHilite(unit, m, true) == m) {
      MakeHilite(1, child);
      break;
    }
  }
  return mode;
}

void TContainerView::RemoveHilite(const RefVar& hilite) {
  // A partial hilite only mirrors hilites held by the children, so those must go with it. A whole
  // one leaves the children alone.
  if (!IsCompletelyHilited(hilite))
    for (TView* child : data_views::Children(this))
      if (child->Hilited()) child->RemoveAllHilites();
  TView::RemoveHilite(hilite);
}

void TContainerView::RemoveAllHilites() {
  RefVar contextFrame(ContextRef());
  if (IsFrame(contextFrame)) {
    // Each removal takes the first hilite out; the walk goes on until none is left or one stays put.
    for (;;) {
      // The slot is read afresh on each pass, so a removal that puts another array in the slot is
      // still seen.
      RefVar hilites(GetFrameSlotRef(contextFrame.Get(), SymbolRef("hilites")));
      if (!IsArray(hilites) || Length(hilites) == 0) break;
      long before = Length(hilites);
      RemoveHilite(RefVar(GetArraySlotRef(hilites, 0)));
      RefVar after(GetFrameSlotRef(contextFrame.Get(), SymbolRef("hilites")));
      if (IsArray(after) && Length(after) >= before) break;
    }
  }
  // The root view must not go on naming this view as the holder of the selection once its hilites
  // are gone.
  if (gRootView != nullptr && gRootView->selectionHiliteView == this)
    gRootView->selectionHiliteView = nullptr;
}

void TContainerView::DrawHilites(bool on) {
  RefVar first(FirstHilite());
  if (IsCompletelyHilited(first)) {
    if (!on && (viewFlags & vClosing) == 0) {
      Rect area = data_views::ContainerHilite(first.Get())->bounds;
      OffsetRect(&area, viewBounds.left, viewBounds.top);
      FillRect(&area, GetStdPattern(kBlackPattern));
    }
    return;
  }
  for (TView* child : data_views::Children(this))
    if (child->Hilited() && (child->viewFlags & vClosing) == 0) child->DrawHilites(on);
}

void TContainerView::DrawHilitedData() {
  for (TView* child : data_views::Children(this))
    if (child->Hilited()) child->DrawHilitedData();
}

// The caller's rectangle is widened, never reset, so calls on several views add up to one
// enclosing rectangle. The click options come back even when nothing is hilited.
long TContainerView::GlobalHiliteBounds(Rect* bounds) {
  if (Hilited()) {
    RefVar first(FirstHilite());
    if (IsCompletelyHilited(first)) {
      Rect area = data_views::ContainerHilite(first.Get())->bounds;
      OffsetRect(&area, viewBounds.left, viewBounds.top);
      Union(bounds, &area);
    } else {
      for (TView* child : data_views::Children(this))
        child->GlobalHiliteBounds(bounds);
    }
  }
  return ClickOptions();
}

void TContainerView::DeleteHilited(const RefVar& hilite) {
  // Data that is read-only or write-protected stays; only the selection is dropped.
  if ((viewFlags & (vReadOnly | vWriteProtected)) != 0) {
    RemoveHilite(hilite);
    return;
  }
  // A whole container is removed by its parent, which finds it by id. The method returns at once,
  // because this view may no longer exist after the command.
  if (IsCompletelyHilited(hilite)) {
    if (parent != nullptr)
      data_views::Dispatch(RefVar(MakeCommand(kCmdRemoveData, parent, static_cast<long>(id))));
    return;
  }
  for (TView* child : data_views::Children(this)) {
    if (!child->Hilited()) continue;
    RefVar childHilite(child->FirstHilite());
    child->DeleteHilited(childHilite);
    break;
  }
  RemoveHilite(hilite);
}

TView* TContainerView::AddHilited(const RefVar& hilite, TView* target) {
  if (IsCompletelyHilited(hilite)) {
    if (target == nullptr) return nullptr;
    RefVar command(MakeCommand(kCmdAddData, target, kNoParameter));
    CommandSetFrameParameter(command, RefVar(CopyForm()));
    data_views::Dispatch(command);
    // The add-data handler replaces the parameter with the new view's address. If it still holds
    // kNoParameter no view was made, and the live check comes before the pointer is used.
    long added = CommandParameter(command);
    auto* view = reinterpret_cast<TView*>(added);
    if (added == kNoParameter || !IsLiveView(view)) return nullptr;
    view->HiliteAll();
    return view;
  }
  for (TView* child : data_views::Children(this)) {
    if (!child->Hilited()) continue;
    TDataView* data = data_views::AsData(child);
    if (data == nullptr) return nullptr;
    TView* added = data->AddHilited(RefVar(child->FirstHilite()), target);
    // The child placed its copy relative to this container. Adding the container's local origin
    // makes the position count from the container's parent, as DiceHilited expects.
    if (added != nullptr) data_views::MoveBy(added, LocalOrigin());
    return added;
  }
  return nullptr;
}

void TContainerView::HandleTap(Point& where) {
  // The marker starts one pixel outside the top left corner: bounds at top 40, left 20 give 39,
  // 19. A child that changes it has found text near the point, and gets the tap even when
  // PointOverText answers false.
  Point marker{static_cast<int16_t>(viewBounds.top - 1), static_cast<int16_t>(viewBounds.left - 1)};
  for (TView* child : data_views::Children(this)) {
    TDataView* data = data_views::AsData(child);
    if (data == nullptr || !data_views::Visible(child)) continue;
    Point before = marker;
    bool over = data->PointOverText(where, &marker);
    if (over || marker.h != before.h || marker.v != before.v) {
      data->HandleTap(where);
      return;
    }
  }
}

long TContainerView::HandleCaret(unsigned long kind, long value, Point& a, Point& b, Point& c, Point& d) {
  // Children are asked in list order and the first that handles the caret ends the walk, so the
  // order decides when several could.
  for (TView* child : data_views::Children(this)) {
    TDataView* data = data_views::AsData(child);
    if (data != nullptr && data_views::Visible(child) && data->HandleCaret(kind, value, a, b, c, d) != 0)
      return 1;
  }
  return 0;
}

long TContainerView::HandleLineGesture(long angle, Point& start, Point& end) {
  for (TView* child : data_views::Children(this)) {
    TDataView* data = data_views::AsData(child);
    if (data != nullptr && data_views::Visible(child) && data->HandleLineGesture(angle, start, end) != 0)
      return 1;
  }
  return 0;
}

bool TContainerView::PointOverText(Point& where, Point* nearest) {
  for (TView* child : data_views::Children(this)) {
    TDataView* data = data_views::AsData(child);
    if (data != nullptr && data_views::Visible(child) && data->PointOverText(where, nearest)) return true;
  }
  return false;
}

void TContainerView::PointToCaret(Point& where, Rect* caret, Rect* other) {
  for (TView* child : data_views::Children(this)) {
    if (!data_views::Visible(child)) continue;
    child->PointToCaret(where, caret, other);
    // A top other than kUnsetRectTop means a child has set the caret. The caller must pass the
    // caret in unset, or the walk ends after the first visible child.
    if (caret->top != kUnsetRectTop) return;
  }
}

long TContainerView::HandleInkWord(const RefVar& command, bool doIt) {
  RefVar parameter(CommandFrameParameter(command));
  Rect word{};
  RefVar boundsFrame(IsFrame(parameter) ? GetFrameSlotRef(parameter.Get(), SymbolRef("bounds")) : NILREF);
  if (!IsFrame(boundsFrame) || !FromObject(boundsFrame, word)) return 0;
  if (!Overlaps(&word, &viewBounds)) return 0;
  TDataView* winner = nullptr;
  long best = 0;
  for (TView* child : data_views::Children(this)) {
    TDataView* data = data_views::AsData(child);
    if (data == nullptr || !data_views::Visible(child)) continue;
    Rect grown = child->viewBounds;
    // A child at left 20, right 40 is tested as 15 to 45, so a word written just beside it can
    // still join it.
    InsetRect(&grown, -data_views::kWordSlop, -data_views::kWordSlop);
    if (!Overlaps(&grown, &word)) continue;
    long score = data->HandleInkWord(command, false);
    // Children first bid without changing anything. The strict comparison gives a tie to the
    // earlier child and keeps a bid of 0 from winning; only the winner is then called to act.
    if (score > best) {
      best = score;
      winner = data;
    }
  }
  if (doIt && winner != nullptr && best > 0) winner->HandleInkWord(command, true);
  return best;
}

long TContainerView::HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds,
                                const Point& where, unsigned long startTime, unsigned long endTime,
                                const RefVar& info, bool doIt, long* out, PUnitPublic* unit) {
  TDataView* winner = nullptr;
  long best = 0;
  for (TView* child : data_views::Children(this)) {
    if (!data_views::Visible(child)) continue;
    Rect grown = child->viewBounds;
    InsetRect(&grown, -data_views::kWordSlop, -data_views::kWordSlop);
    if (!Overlaps(&grown, &bounds)) continue;
    auto* data = static_cast<TDataView*>(child);  // every child of a container is a data view
    if (!child->DerivedFrom(kDataViewClass)) continue;
    // The trial call passes null for the result and the unit; only the winner's real call below
    // gets the caller's pointers.
    long score =
        data->HandleWord(chars, length, bounds, where, startTime, endTime, info, false, nullptr, nullptr);
    if (score > best) {
      best = score;
      winner = data;
    }
  }
  if (doIt && winner != nullptr && best > 0)
    winner->HandleWord(chars, length, bounds, where, startTime, endTime, info, true, out, unit);
  return best;
}

TView* TContainerView::GetHiliteView() {
  if (IsCompletelyHilited(RefVar(FirstHilite()))) return this;
  for (TView* child : data_views::Children(this))
    if (child->Hilited()) return child;
  return nullptr;
}

Ref TContainerView::GetValue(const RefVar& tag, const RefVar& spec) {
  if (EQRef(tag.Get(), SymbolRef("hilites")) && EQRef(spec.Get(), SymbolRef("offset"))) {
    if (!Hilited()) return NILREF;
    RefVar result(MakeArray(0));
    for (TView* child : data_views::Children(this)) {
      RefVar answer(child->GetValue(tag, spec));
      // Only the first element of each child's answer is kept, so the result has at most one entry
      // per child, and is NIL when no child gave one.
      if (IsArray(answer) && Length(answer) > 0) AddArraySlot(result, RefVar(GetArraySlotRef(answer, 0)));
    }
    return Length(result) == 0 ? NILREF : result.Get();
  }
  return TView::GetValue(tag, spec);
}

long TContainerView::HandleScrub(const Rect& scrub, long mode, PUnitPublic* unit, bool doIt) {
  if (!Overlaps(&scrub, &viewBounds)) return 0;
  long base = TView::HandleScrub(scrub, mode, unit, doIt);
  if (base != 0) return base;
  if (!doIt) {
    long best = 0;
    for (TView* child : data_views::Children(this)) {
      long answer = child->HandleScrub(scrub, mode, unit, false);
      // Losing a whole child is only a partial scrub of the container, so a child's 5 counts as 4
      // here. The doIt pass reverses this and asks the children with 5.
      if (answer == data_views::kWholeScrub) answer = data_views::kPartScrub;
      best = std::max(best, answer);
    }
    return best;
  }
  if (children->Count() == 0) return 0;
  long m = mode == data_views::kPartScrub ? data_views::kWholeScrub : mode;
  bool scrubbed = false;
  for (long index = 0; index < children->Count(); ++index) {
    auto* child = static_cast<TView*>(children->At(index));
    // In whole mode the children are only asked, because the removal is done here by command,
    // which also records the undo. In other modes the child does the scrubbing itself.
    long answer = child->HandleScrub(scrub, m, unit, m != data_views::kWholeScrub);
    if (answer == 0) continue;
    scrubbed = true;
    if (answer == data_views::kWholeScrub) {
      data_views::Dispatch(RefVar(MakeCommand(kCmdRemoveData, this, static_cast<long>(child->id))));
      // When the child is gone the next one slides into its place, so the index steps back: after
      // removing index 1, the loop visits index 1 again. A child that stayed is passed over.
      if (!data_views::StillChild(this, child)) --index;
    }
  }
  if (!scrubbed) return 0;
  // An emptied container reports a whole scrub, which lets its own parent remove it.
  if (children->Count() == 0) return data_views::kWholeScrub;
  return m == data_views::kWholeScrub ? data_views::kPartScrub : m;
}

long TContainerView::RealDoCommand(const RefVar& command) {
  switch (CommandID(command)) {
    case kCmdRemoveData: {
      Dirty(nullptr);
      TView* child = FindID(CommandParameter(command));
      if (child != nullptr) {
        // The data frame and id are taken before the removal, as the child may not outlive it and
        // the undo needs both.
        RefVar data(child->DataFrame());
        long childId = static_cast<long>(child->id);
        child->RemoveAllHilites();
        RemoveFromSoup(child);
        RefVar undo(MakeCommand(kCmdAddData, this, childId));
        CommandSetFrameParameter(undo, data);
        if (gApplication != nullptr) gApplication->PostUndoCommand(undo);
      }
      return 1;
    }
    case kCmdAddData: {
      Dirty(nullptr);
      RefVar data(CommandFrameParameter(command));
      TView* child = AddToSoup(data);
      if (child == nullptr) return 1;
      long parameter = CommandParameter(command);
      // An undo passes the old id, so the restored child can be found again by commands that name
      // it. The id must be read before the next line overwrites the parameter with the view's
      // address.
      if (parameter != kNoParameter) child->id = parameter;
      CommandSetParameter(command, reinterpret_cast<long>(child));
      if (gApplication != nullptr)
        gApplication->PostUndoCommand(
            RefVar(MakeCommand(kCmdRemoveData, this, static_cast<long>(child->id))));
      return 1;
    }
    default:
      return TView::RealDoCommand(command);
  }
}

void TContainerView::ChildBoundsChanged(TView* child, Rect& oldBounds) {
  const Rect& now = child->viewBounds;
  // A changed left edge means the child moved; only growth to the right pushes neighbours.
  if (now.left != oldBounds.left) return;
  if (now.right == oldBounds.right) return;
  if (now.right < oldBounds.right) {
    Dirty(nullptr);
    return;
  }
  auto bandsMeet = [&](TView* other) {
    // The comparisons are strict, so a view that only touches the child's top or bottom edge is
    // not in its way.
    return other->viewBounds.top < now.bottom && other->viewBounds.bottom > now.top;
  };
  long push = 0;
  for (TView* other : data_views::Children(this)) {
    if (other == child) continue;
    long left = other->viewBounds.left;
    if (left >= oldBounds.right && left < now.right + horizontalGap && bandsMeet(other))
      push = std::max(push, horizontalGap + now.right - left);
  }
  if (push <= 0) return;
  Point origin;
  GetChildOrigin(&origin);
  for (TView* other : data_views::Children(this)) {
    // All views to the right in the same band move by the same push, even those beyond the gap, so
    // the spacing among them is kept.
    if (other == child || other->viewBounds.left < oldBounds.right || !bandsMeet(other)) continue;
    Rect moved = other->viewBounds;
    // viewBounds is in global coordinates while WriteBounds takes bounds relative to the parent's
    // contents, so the container's corner is subtracted and its child origin added back.
    OffsetRect(&moved, -(viewBounds.left - origin.h) + push, -(viewBounds.top - origin.v));
    other->WriteBounds(moved);
  }
  if (parent != nullptr) {
    Rect grown = viewBounds;
    // The container widens by the same push, so the children moved right keep their distance from
    // its right edge.
    grown.right = static_cast<int16_t>(grown.right + push);
    Point parentOrigin;
    parent->GetChildOrigin(&parentOrigin);
    OffsetRect(&grown, -(parent->viewBounds.left - parentOrigin.h),
               -(parent->viewBounds.top - parentOrigin.v));
    WriteBounds(grown);
  }
}

void ToOutsideGrayBorder(Rect* r, const Rect* limit) {
  // The rectangle grows 12 on each side, then is cut to the limit if there is one: a left of 5
  // becomes -7, and a limit starting at 0 brings it back to 0.
  InsetRect(r, -data_views::kGrayBorder, -data_views::kGrayBorder);
  if (limit == nullptr) return;
  r->left = std::max(r->left, limit->left);
  r->top = std::max(r->top, limit->top);
  r->right = std::min(r->right, limit->right);
  r->bottom = std::min(r->bottom, limit->bottom);
}

void RegisterDataViewClasses() {
  // The factories only create the object; a container's gaps are set later, in its Constructor.
  RegisterViewClass(kDataViewClass, [] { return static_cast<TView*>(new TDataView); });
  RegisterViewClass(kContainerViewClass, [] { return static_cast<TView*>(new TContainerView); });
}
