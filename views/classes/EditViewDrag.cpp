// The edit view's side of drag and drop (the items a dragged selection carries, the types it accepts,
// where a drop lands and how dropped data becomes a child), and the pen-tracking loops that scale the
// selected children by the corner of their box and move the vertices of selected shapes.
#include <algorithm>
#include <set>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "views/classes/Bits.h"
#include "views/classes/EditViewInternal.h"
#include "views/classes/EditViews.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

namespace edit_view_drag {

using namespace edit_view_internal;

constexpr long kTrackingBusyHide = 55;
// On each axis the dragged corner stays at least this far from the fixed edge, so a scaled box
// can't collapse or turn inside out through the pen crossing over.
constexpr long kMinScaledSize = 16;
// Pen travel needed before scaling begins. A shorter movement leaves TrackScale returning false
// with no bounds commands sent.
constexpr long kScaleStartDistance = 5;
// Serves as the hit distance around a vertex, the margin for the quick test on a hilite's bounds,
// and the margin around the area redrawn while dragging.
constexpr long kDistortReach = 8;
// The limit is shared by all the children together, not counted per child.
constexpr size_t kMaxDistortHandles = 4;
constexpr long kBitsCopyMode = 0;
constexpr long kBitsXorMode = 2;
constexpr unsigned long kDistortCommand = 67;

// A vertex being dragged.
struct DistortHandle {
  // Taken when the handle is collected. Vertices are stored relative to their child, so adding
  // this gives the coordinates the pen uses, and subtracting it goes back.
  Point childTopLeft;
  // Each move is worked out from this position and the whole pen travel, not from the previous
  // step, so grid rounding does not build up.
  Point start;
  // Last position relative to the child, and the one the final command reports. It equals start if
  // the pen loop never moved the vertex.
  Point current;
  // Not owned. The hilite can go away during tracking, so it is tested with IsLiveHilite before
  // each use.
  TVertexHilite* hilite;
  TView* child;
  long vertex;
};

// A point packed for a command's index parameter: h in the low 16 bits, v in the high.
long PackPoint(long h, long v) {
  // Going through uint16_t stops a negative h from spreading its sign bits over v. For h = 10 and
  // v = -2 the halves are 0x000A and 0xFFFE, packed as 0xFFFE000A. Coordinates must fit in 16
  // bits, since higher bits are dropped.
  return static_cast<long>(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16) |
                                                static_cast<uint16_t>(h)));
}

// A point snapped to the view's grid, counted from its top-left corner.
Point SnapToGrid(Point p, const Rect& bounds, Point spacing) {
  // Point lists v before h, and Rect runs top, left, bottom, right; the brace initializers
  // throughout rely on that order.
  return Point{Short(bounds.top + AlignToGrid(p.v - bounds.top, spacing.v)),
               Short(bounds.left + AlignToGrid(p.h - bounds.left, spacing.h))};
}

// Moves a child by sending it a command with relative distances, dh in parameter 0 and dv in
// parameter 1. A zero move sends nothing.
void MoveChild(TView* view, long dh, long dv) {
  if (dh == 0 && dv == 0) return;
  RefVar command(MakeCommand(kCmdMove, view, kNoParameter));
  CommandSetIndexParameter(command, 0, dh);
  CommandSetIndexParameter(command, 1, dv);
  Dispatch(command);
}

// Moves the `viewBounds` of a data frame by a distance, writing a fresh bounds frame.
void OffsetDataBounds(const RefVar& data, long dh, long dv) {
  // Data that is not a frame, or whose bounds can't be read as a rectangle, is left as it is.
  // Replacing the slot, not editing the old bounds frame, keeps the change from reaching anything
  // else that refers to that frame.
  if (!IsFrame(data)) return;
  RefVar tag(SymbolRef("viewBounds"));
  RefVar bounds(GetFrameSlotRef(data.Get(), tag.Get()));
  Rect r;
  if (!IsFrame(bounds) || !FromObject(bounds, r)) return;
  OffsetRect(&r, Short(dh), Short(dv));
  SetFrameSlot(data, tag, RefVar(ToObject(r)));
}

// Puts a port's visible region back from a copy taken before tracking, when it goes.
class TVisRestorer {
 public:
  // Takes ownership of the saved region; the port is only borrowed and must outlive this object.
  TVisRestorer(GrafPort* port, RgnHandle saved) : fPort(port), fSaved(saved) {}
  ~TVisRestorer() { Restore(); }
  TVisRestorer(const TVisRestorer&) = delete;
  TVisRestorer& operator=(const TVisRestorer&) = delete;
  // May be called early and again by the destructor: clearing fSaved makes the second call do
  // nothing. With no port the region is still disposed of.
  void Restore() {
    if (fSaved == nullptr) return;
    if (fPort != nullptr) CopyRgn(fSaved, fPort->visRgn);
    DisposeRgn(fSaved);
    fSaved = nullptr;
  }

 private:
  GrafPort* fPort;
  RgnHandle fSaved;
};

// Draws the feedback made in the drag buffer's image over its saved background, inside area.
void ShowFeedback(DragBits& bits, const Rect& area) {
  // Copying the background first wipes the previous step's feedback, so the XOR starts from the
  // untouched picture each time and old outlines leave no trace.
  Rect r = area;
  StartDrawing(nullptr, nullptr);
  bits.fBackground.Draw(r, r, kBitsCopyMode, nullptr);
  bits.fImage.Draw(r, r, kBitsXorMode, nullptr);
  StopDrawing(nullptr, &r);
}

}  // namespace edit_view_drag

// Intersects r with box in place. Boxes that don't meet give an inverted result, not an empty one:
// 0 to 10 clipped to 20 to 30 becomes left 20, right 10.
void ClipBoxToBox(Rect* r, const Rect* box) {
  r->left = std::max(r->left, box->left);
  r->top = std::max(r->top, box->top);
  r->right = std::min(r->right, box->right);
  r->bottom = std::min(r->bottom, box->bottom);
}

// ----- The drag side -----

void TEditView::GetDragInfo(TDragInfo* info, bool) {
  // Collects the items by asking each hilited child in sorted order. The flag argument has no
  // effect here.
  TViewList* sorted = GetHilitedViewsSorted();
  if (sorted == nullptr) return;
  std::vector<TView*> children;
  for (long i = 0; i < sorted->Count(); ++i)
    children.push_back(static_cast<TView*>(sorted->At(i)));
  // The pointers are copied out so the list can be freed before any child is called. A child may
  // be gone by its turn, hence the StillChild test on each.
  delete sorted;
  TViewOperation operation(this);
  for (TView* child : children) {
    if (operation.Gone()) return;
    if (edit_view_drag::StillChild(this, child)) child->AddDragInfo(info);
  }
}

// The base class gets the first say. Otherwise the view contributes its hilited children, and a
// child that is itself an edit view repeats this one level down.
bool TEditView::AddDragInfo(TDragInfo* info) {
  if (TView::AddDragInfo(info)) return true;
  if (CountHilites() == 0) return false;
  GetDragInfo(info, false);
  return true;
}

// ----- The drop side -----

Ref TEditView::GetSupportedDropTypes(Point& p) {
  // A non-nil answer from the base class replaces the built-in list entirely; the two are not
  // merged.
  RefVar types(TView::GetSupportedDropTypes(p));
  if (NOTNIL(types.Get())) return types.Get();
  const char* names[] = {"text", "polygon", "ink", "picture"};
  RefVar list(MakeArray(4));
  for (long i = 0; i < 4; ++i)
    SetArraySlotRef(list.Get(), i, SymbolRef(names[i]));
  return list.Get();
}

// Looks for data in three places: the base class when the item has no view, then the item's own
// view, then a copy of that view's data frame.
Ref TEditView::GetDropData(const RefVar& dropType, const RefVar& item) {
  TView* v = IsFrame(item) ? GetView(item) : nullptr;
  if (v == nullptr) return TView::GetDropData(dropType, item);
  RefVar data(v->GetDropData(dropType, item));
  if (NOTNIL(data.Get())) {
    // Shifts the bounds by the child's distance from this view's corner. A child at left 50 in a
    // view at left 20 adds 30.
    edit_view_drag::OffsetDataBounds(data, v->viewBounds.left - viewBounds.left,
                                     v->viewBounds.top - viewBounds.top);
    return data.Get();
  }
  // Drop and DropMove change slots of the data they receive, so a deep copy keeps the live child's
  // frame from changing under it.
  return DeepClone(RefVar(v->DataFrame()));
}

// Picks between this view and a text child under the point. Any other answer from the base class,
// null included, is returned unchanged.
TView* TEditView::FindDropView(TDragInfo& info, Point& p) {
  TView* v = TView::FindDropView(info, p);
  if (v != this) return v;
  TView* c = TextContainingPoint(p, nullptr, nullptr);
  if (c == nullptr) return this;
  // The unset top acts as a marker: if PointToCaret leaves it in place, the point has no caret
  // position in the child and this view takes the drop.
  Rect caret{kUnsetRectTop, 0, kUnsetRectTop, 0};
  c->PointToCaret(p, &caret, nullptr);
  if (caret.top == kUnsetRectTop || !IsLiveView(c) || !c->AcceptDrop(info, p)) return this;
  // AcceptDrop may have removed the child, so it is tested again before its hilites are read.
  if (!IsLiveView(c)) return this;
  RefVar first(c->FirstHilite());
  if (ISNIL(first.Get())) return c;
  // A child with no hilite or a partial one takes the drop in its text. A completely hilited child
  // does not, so dragging a whole paragraph over itself lands on the edit view.
  return c->IsCompletelyHilited(first) ? this : c;
}

// Turns the dropped data into a child by way of an add command, then selects the new child. It
// returns true even when no child results, so the drop counts as handled.
bool TEditView::Drop(const RefVar& dropType, const RefVar& data, Point* p) {
  using namespace edit_view_drag;
  if (TView::Drop(dropType, data, p)) return true;
  RefVar command(MakeCommand(kCmdAddData, this, kNoParameter));
  Ref stationery = NILREF;
  if (SameDragType(dropType.Get(), SymbolRef("text"))) {
    stationery = SymbolRef("para");
    if (IsFrame(data)) {
      RemoveSlot(data, RefVar(SymbolRef("textFlags")));
      RefVar tag(SymbolRef("viewBounds"));
      RefVar bounds(GetFrameSlotRef(data.Get(), tag.Get()));
      Rect r;
      // Zero width marks text with no width of its own. In a view 240 wide, bounds with left and
      // right both 20 become 20 to 240.
      if (IsFrame(bounds) && FromObject(bounds, r) && r.right == r.left) {
        // The text's bounds are the edit view's own coordinates: it reaches the edit view's right edge.
        r.right = Short(viewBounds.right - viewBounds.left);
        SetFrameSlot(data, tag, RefVar(ToObject(r)));
      }
    }
  } else if (SameDragType(dropType.Get(), SymbolRef("picture"))) {
    stationery = SymbolRef("pict");
  } else if (SameDragType(dropType.Get(), SymbolRef("polygon")) ||
             SameDragType(dropType.Get(), SymbolRef("ink"))) {
    stationery = SymbolRef("poly");
  }
  if (NOTNIL(stationery) && IsFrame(data)) {
    RefVar tag(SymbolRef("viewStationery"));
    RefVar symbol(stationery);
    // The lookup follows the proto chain, so stationery the data inherits also counts and is not
    // overridden.
    if (ISNIL(GetProtoVariable(data, tag, nullptr))) SetFrameSlot(data, tag, symbol);
  }
  CommandSetFrameParameter(command, data);
  TViewOperation operation(this);
  Dispatch(command);
  if (operation.Gone()) return true;
  // The command's parameter starts as kNoParameter and is read back after dispatch as the new
  // view. It is an unchecked pointer until IsLiveView accepts it, so that test must come before
  // any dereference.
  auto* made = reinterpret_cast<TView*>(CommandParameter(command));
  if (!IsLiveView(made) || made->parent != this) return true;
  made->HiliteAll();
  if (gRootView != nullptr) gRootView->selectionHiliteView = this;
  // Only the vertical position is corrected: a child at top 90 in a view at top 100 moves down 10.
  if (IsLiveView(made) && made->viewBounds.top < viewBounds.top)
    MoveChild(made, 0, viewBounds.top - made->viewBounds.top);
  return true;
}

// Drops an item that already has a view. A whole child of this view is simply moved; a partial
// selection, a copy or a child of another view goes through data, Drop and then clean-up of the
// source.
bool TEditView::DropMove(const RefVar& item, Point& delta, Point& p, bool copy) {
  using namespace edit_view_drag;
  if (TView::DropMove(item, delta, p, copy)) return true;
  TView* v = FailGetView(item);
  RefVar first(v->FirstHilite());
  const bool whole = v->IsCompletelyHilited(first);
  if (!copy && whole && v->parent == this) {
    long dv = delta.v;
    // Limits upward travel to the view's top. With the child at 110, the view at 100 and dv = -30,
    // the child would reach 80, so dv becomes -10.
    if (v->viewBounds.top + dv < viewBounds.top) dv = viewBounds.top - v->viewBounds.top;
    MoveChild(v, delta.h, dv);
    return true;
  }
  TViewOperation operation(this);
  TViewOperation moved(v);
  // A temporary drag info is filled just to learn the type the source offers first; with no items
  // there is nothing to drop.
  TDragInfo info(0L);
  v->AddDragInfo(&info);
  if (info.Count() == 0 || operation.Gone()) return true;
  RefVar type(info.GetItemIndType(0, 0));
  RefVar data(GetDropData(type, item));
  if (IsFrame(data)) {
    Point origin{0, 0};
    GetChildOrigin(&origin);
    // The child origin and the drag distance are added together so the bounds land where the pen
    // left the item.
    OffsetDataBounds(data, origin.h + delta.h, origin.v + delta.v);
    Rect r;
    RefVar bounds(GetFrameSlotRef(data.Get(), SymbolRef("viewBounds")));
    // Bounds here are relative to the view, so a negative top lies above it: -12 is shifted by 12
    // to reach 0.
    if (IsFrame(bounds) && FromObject(bounds, r) && r.top < 0) OffsetDataBounds(data, 0, -r.top);
  }
  Drop(type, data, &p);
  // If the drop took the source view away, there is nothing left to unhilite or remove.
  if (moved.Gone()) return true;
  if (copy)
    v->RemoveAllHilites();
  else
    v->DropRemove(item);
  return true;
}

// The item's view may remove just its selected part. If it declines and is still live, the whole
// child is removed by a command carrying its id.
bool TEditView::DropRemove(const RefVar& item) {
  if (TView::DropRemove(item)) return true;
  TView* v = FailGetView(item);
  if (v->DropRemove(item)) return true;
  if (!IsLiveView(v)) return true;
  edit_view_drag::Dispatch(RefVar(MakeCommand(kCmdRemoveData, this, static_cast<long>(v->id))));
  return true;
}

bool TEditView::DropDone() {
  // The base class call may take this view down, so the key view is settled only if the view
  // survives.
  TViewOperation operation(this);
  TView::DropDone();
  if (!operation.Gone()) DetermineKeyView();
  return true;
}

// ----- Scaling -----

void TEditView::DrawScaledViews(const Rect& from, const Rect& to) {
  PenNormal();
  Rect r;
  // Used only as a test: an unset top means nothing is hilited and no border is drawn.
  GlobalHiliteBounds(&r);
  if (r.top == kUnsetRectTop) return;
  Rect all{kUnsetRectTop, 0, kUnsetRectTop, 0};
  for (TView* child : edit_view_drag::ChildSnapshot(this)) {
    if (!edit_view_drag::StillChild(this, child) || !child->Hilited()) continue;
    Rect scaled{kUnsetRectTop, 0, kUnsetRectTop, 0};
    child->DrawScaledData(from, to, &scaled);
    if (scaled.top == kUnsetRectTop) continue;
    // The first rectangle is taken as it is, because a union with the unset marker would stretch
    // the border to the marker's coordinate.
    if (all.top == kUnsetRectTop)
      all = scaled;
    else
      UnionRect(&all, &scaled, &all);
  }
  if (all.top != kUnsetRectTop) DrawResizeBorder(all, &viewBounds);
  PenNormal();
}

// Scales the hilited children by the corner nearest s and returns whether the box was ever
// changed. The pen loop only draws feedback; the children's bounds change through commands
// afterwards.
bool TEditView::TrackScale(Point s, PStrokePublic* stroke, const Rect& selected) {
  using namespace edit_view_drag;
  const Rect& u = selected;
  BusyBoxSend(kTrackingBusyHide);
  stroke->InkOff(true);
  // The edge that moves on each axis, its fixed opposite, and where the moving corner may go.
  Point anchor{};
  Point c0{};
  Rect pin{};
  const long mid = u.top + (u.bottom - u.top) / 2;
  // The half holding the pen picks the moving edge. For top 100 and bottom 180 the middle is 140;
  // a pen at 110 fixes 180, moves the edge at 100, and limits it to 164 at the lowest. The exact
  // middle counts as the upper half.
  if (s.v <= mid) {
    anchor.v = u.bottom;
    c0.v = u.top;
    pin.top = viewBounds.top;
    pin.bottom = Short(u.bottom - kMinScaledSize);
  } else {
    anchor.v = u.top;
    c0.v = u.bottom;
    pin.top = Short(u.top + kMinScaledSize);
    pin.bottom = viewBounds.bottom;
  }
  const long midH = u.left + (u.right - u.left) / 2;
  if (s.h <= midH) {
    anchor.h = u.right;
    c0.h = u.left;
    pin.left = viewBounds.left;
    pin.right = Short(u.right - kMinScaledSize);
  } else {
    anchor.h = u.left;
    c0.h = u.right;
    pin.left = Short(u.left + kMinScaledSize);
    pin.right = viewBounds.right;
  }
  TViewOperation operation(this);
  bool moved = false;
  Rect box = u;
  {
    DragBits bits(this, &viewBounds, false);
    Point spacing{0, 0};
    const bool gridded = IsGridded(RefVar(SymbolRef("squaregrid")), &spacing);
    GrafPort* port = GetCurrentPort();
    TVisRestorer vis(port, SetupVisRgn());
    // Exceptions are held here so the visible region and the global transform are put back before
    // being passed on.
    TExceptionHandler handler;
    Exception* failure = handler.Run([&] {
      bool started = false;
      // An unset value differs from real pen points, so the first one past the start distance is
      // drawn.
      Point previous{kUnsetRectTop, 0};
      while (!stroke->Done() && !operation.Gone()) {
        Point p = stroke->FinalPoint();
        // The distance is tested only until tracking starts, so the pen can later come back close
        // to s and still be followed.
        if (!started && CheapDistance(p, s) < kScaleStartDistance) {
          Wait(1);
          continue;
        }
        started = true;
        if (p.h == previous.h && p.v == previous.v) {
          Wait(1);
          continue;
        }
        // The corner moves by the pen's travel and does not jump to the pen. With s.h = 118 and
        // the edge at 120, a pen at 138 puts it at 140.
        Point corner{Short(c0.v + p.v - s.v), Short(c0.h + p.h - s.h)};
        if (gridded) corner = SnapToGrid(corner, viewBounds, spacing);
        // Pinning follows snapping, so the size and view limits win even where they fall off the
        // grid.
        PinTo(&corner, &pin);
        box = Rect{anchor.v, anchor.h, corner.v, corner.h};
        // The anchor may be the bottom or right edge, so the rectangle can be inverted until Flip
        // puts its edges in order.
        Flip(&box);
        gEditViewTransform.from = u;
        gEditViewTransform.to = box;
        bits.fImage.SetPort();
        EraseRect(&viewBounds);
        gScalingFeeedback = true;
        // The inner handler guarantees that the feedback flag is cleared and the port restored
        // even when a child's drawing throws; only then does the exception go to the outer
        // handler.
        TExceptionHandler drawing;
        Exception* drawFailure = drawing.Run([&] { DrawScaledViews(u, box); });
        gScalingFeeedback = false;
        bits.fImage.RestorePort();
        if (drawFailure != nullptr) drawing.PassOn();
        ShowFeedback(bits, viewBounds);
        previous = p;
        moved = true;
      }
    });
    vis.Restore();
    // The transform is global, so leaving it set would let this scaling affect later work.
    gEditViewTransform = TEditViewTransform{};
    if (failure != nullptr) handler.PassOn();
  }
  PenNormal();
  if (operation.Gone()) return moved;
  Dirty(nullptr);
  if (!moved) return false;
  // Splits partly selected children first, so that the commands below scale the selected portion
  // and not the whole child. A fresh snapshot follows because this can add children.
  DiceHilited();
  if (operation.Gone()) return true;
  for (TView* child : ChildSnapshot(this)) {
    if (operation.Gone()) break;
    if (!StillChild(this, child) || !child->Hilited()) continue;
    RefVar command(MakeCommand(kCmdChangeBounds, child, kNoParameter));
    // Parameters 0 and 1 hold the old box's corners and 2 and 3 the new one's. Each child gets the
    // same pair and so scales in proportion to the whole selection.
    CommandSetIndexParameter(command, 0, PackPoint(u.left, u.top));
    CommandSetIndexParameter(command, 1, PackPoint(u.right, u.bottom));
    CommandSetIndexParameter(command, 2, PackPoint(box.left, box.top));
    CommandSetIndexParameter(command, 3, PackPoint(box.right, box.bottom));
    RefVar data(child->DataFrame());
    if (IsFrame(data)) {
      RefVar arcs(GetFrameSlotRef(data.Get(), SymbolRef("arcerbounds")));
      if (NOTNIL(arcs.Get())) CommandSetIndexFrame(command, 4, arcs);
    }
    Dispatch(command);
  }
  return true;
}

// Splits partly hilited children until each hilite covers its child or can't be split further.
// Children with no hilite, or a complete one, are passed over.
void TEditView::DiceHilited() {
  using namespace edit_view_drag;
  TViewOperation operation(this);
  // Children whose split left their hilite where it was: asked again they would do the same, so later
  // walks pass over them.
  std::set<TView*> stuck;
  // Each pass handles one child and then starts from a new snapshot, since a split changes the
  // list of children.
  for (;;) {
    TView* found = nullptr;
    RefVar hilite;
    for (TView* child : ChildSnapshot(this)) {
      if (stuck.count(child) != 0 || !StillChild(this, child)) continue;
      RefVar first(child->FirstHilite());
      if (ISNIL(first.Get()) || child->IsCompletelyHilited(first)) continue;
      found = child;
      hilite = first;
      break;
    }
    if (found == nullptr || operation.Gone()) return;
    TDataView* data = AsData(found);
    Point where{0, 0};
    TView* made = data != nullptr ? data->DiceHilited(hilite, this, where, false) : nullptr;
    if (operation.Gone()) return;
    // No new view, or the same first hilite as before, means no progress. Recording the child is
    // what lets the outer loop end.
    if (made == nullptr ||
        (StillChild(this, found) && EQRef(RefVar(found->FirstHilite()).Get(), hilite.Get())))
      stuck.insert(found);
  }
}

// Joins the hilited paragraphs into the first one in sorted order: each later paragraph's text is
// fed in as a word, and that paragraph is removed. Hilited children of other classes are not
// merged.
void TEditView::CleanupData() {
  using namespace edit_view_drag;
  TViewList* sorted = GetHilitedViewsSorted();
  if (sorted == nullptr) return;
  std::vector<TView*> views;
  for (long i = 0; i < sorted->Count(); ++i)
    views.push_back(static_cast<TView*>(sorted->At(i)));
  delete sorted;
  TViewOperation operation(this);
  TView* first = nullptr;
  for (TView* c : views) {
    if (operation.Gone()) return;
    if (!StillChild(this, c) || !c->DerivedFrom(kParagraphClass)) continue;
    if (first == nullptr) {
      first = c;
      continue;
    }
    if (!IsLiveView(first)) break;
    RefVar text(c->GetProto(RefVar(SymbolRef("text"))));
    if (IsString(text)) {
      // Length counts bytes and includes the terminator. With two-byte characters, 12 bytes give 6
      // units, less 1, so 5 characters.
      const long length = Length(text) / static_cast<long>(sizeof(UniChar)) - 1;
      if (length > 0) {
        // HandleWord gets a copy, so its input does not depend on the string object staying put
        // while views and data change.
        std::vector<UniChar> chars(GetCString(text), GetCString(text) + length);
        // A strip one unit high just under the first paragraph and equally wide. It is computed
        // afresh for each word because the paragraph can grow as text is added.
        Rect r{first->viewBounds.bottom, first->viewBounds.left, Short(first->viewBounds.bottom + 1),
               first->viewBounds.right};
        HandleWord(chars.data(), static_cast<unsigned long>(chars.size()), r, r, nullptr,
                   RefVar(c->DataFrame()), nullptr);
      }
    }
    if (operation.Gone()) return;
    // A paragraph with empty text adds nothing but is still removed.
    if (StillChild(this, c)) Dispatch(RefVar(MakeCommand(kCmdRemoveData, this, static_cast<long>(c->id))));
  }
  if (first == nullptr || operation.Gone() || !StillChild(this, first)) return;
  if (TDataView* data = AsData(first)) data->CleanupData();
  if (operation.Gone()) return;
  RemoveAllHilites();
  if (!StillChild(this, first) || gRootView == nullptr) return;
  // The text is read again after merging and cleaning, so the caret goes to the end of the final
  // string, or to 0 if there is none.
  RefVar text(first->GetProto(RefVar(SymbolRef("text"))));
  long length = 0;
  if (IsString(text)) length = std::max(0L, Length(text) / static_cast<long>(sizeof(UniChar)) - 1);
  gRootView->SetKeyView(first, length, 0, false);
}

// ----- Distorting -----

bool TEditView::TrackDistort(Point s, PStrokePublic* stroke) {
  using namespace edit_view_drag;
  // The vertices near s of the children's polygon hilites, up to four; wholeOnly keeps to children
  // whose first hilite covers them completely.
  auto collect = [&](bool wholeOnly, std::vector<TView*>* marked) {
    std::vector<DistortHandle> handles;
    for (TView* child : ChildSnapshot(this)) {
      if (!StillChild(this, child)) continue;
      if (wholeOnly) {
        RefVar first(child->FirstHilite());
        if (ISNIL(first.Get()) || !child->IsCompletelyHilited(first)) continue;
      }
      bool markedChild = false;
      HiliteLoop loop(child);
      while ((child->ClickOptions() & kClickDistort) != 0 && loop.Next()) {
        auto* polygon = dynamic_cast<TVertexHilite*>(loop.Current());
        if (polygon == nullptr) continue;
        Point topLeft{child->viewBounds.top, child->viewBounds.left};
        // Moves the hilite's bounds from child coordinates to the pen's and widens them, so
        // hilites well away from s are rejected without checking each vertex.
        Rect reach = polygon->bounds;
        OffsetRect(&reach, topLeft.h, topLeft.v);
        InsetRect(&reach, -kDistortReach, -kDistortReach);
        if (!PtInRect(s, &reach)) continue;
        for (long k = 0; k < polygon->VertexCount(); ++k) {
          if (handles.size() >= kMaxDistortHandles) break;
          Point at = polygon->Vertex(k);
          Point vertex{Short(at.v + topLeft.v), Short(at.h + topLeft.h)};
          // The limit itself is excluded: a distance of 7 picks the vertex up, 8 does not.
          if (CheapDistance(vertex, s) >= kDistortReach) continue;
          handles.push_back(DistortHandle{topLeft, at, at, polygon, child, k});
          // A child enters the list once however many of its vertices are near, so it is split
          // only once.
          if (!markedChild && marked != nullptr) marked->push_back(child);
          markedChild = true;
        }
      }
    }
    return handles;
  };
  std::vector<TView*> marked;
  // This first pass changes nothing, so with no vertex in reach the method returns false before
  // the stroke's ink is turned off.
  if (collect(false, &marked).empty()) return false;
  BusyBoxSend(kTrackingBusyHide);
  stroke->InkOff(true);
  TViewOperation operation(this);
  for (TView* child : marked) {
    if (operation.Gone()) return true;
    TDataView* data = AsData(child);
    RefVar first(child->FirstHilite());
    Point where{0, 0};
    if (data != nullptr && StillChild(this, child) && NOTNIL(first.Get()))
      data->DiceHilited(first, this, where, false);
  }
  if (operation.Gone()) return true;
  // Splitting can replace children and hilites, so the first pass's handles are discarded and
  // collected again, now only from completely hilited children.
  std::vector<DistortHandle> handles = collect(true, nullptr);
  {
    DragBits bits(this, &viewBounds, false);
    Point spacing{0, 0};
    const bool gridded = IsGridded(RefVar(SymbolRef("squaregrid")), &spacing);
    TVisRestorer vis(GetCurrentPort(), SetupVisRgn());
    TExceptionHandler handler;
    Exception* failure = handler.Run([&] {
      Point previous{kUnsetRectTop, 0};
      while (!stroke->Done() && !operation.Gone()) {
        Point p = stroke->FinalPoint();
        if (gridded) p = SnapToGrid(p, viewBounds, spacing);
        PinTo(&p, &viewBounds);
        if (p.h == previous.h && p.v == previous.v) {
          Wait(1);
          continue;
        }
        Rect dirty{kUnsetRectTop, 0, kUnsetRectTop, 0};
        // Starting from the hilites' bounds before the move makes the redrawn area cover the old
        // positions as well as the new ones.
        GlobalHiliteBounds(&dirty);
        for (DistortHandle& handle : handles) {
          if (!StillChild(this, handle.child) || !IsLiveHilite(handle.hilite)) continue;
          // Applies the pen's travel to the starting vertex. With start.h = 10, child left 50, s.h
          // = 60 and p.h = 75, moved.h is 75 and the local h is 25.
          Point moved{Short(p.v + handle.start.v + handle.childTopLeft.v - s.v),
                      Short(p.h + handle.start.h + handle.childTopLeft.h - s.h)};
          // The vertex is kept relative to its child.
          Point local{Short(moved.v - handle.childTopLeft.v), Short(moved.h - handle.childTopLeft.h)};
          if (gridded) {
            // The vertex is snapped as well as the pen, because s need not have been exactly on
            // it. Snapping uses view coordinates, so the result is converted back to the child's.
            Point snapped = SnapToGrid(moved, viewBounds, spacing);
            local = Point{Short(snapped.v - handle.childTopLeft.v), Short(snapped.h - handle.childTopLeft.h)};
          }
          handle.current = local;
          // The index is checked against the present vertex count, since the hilite may have
          // changed since it was collected.
          if (handle.vertex < handle.hilite->VertexCount()) handle.hilite->SetVertex(handle.vertex, local);
          // Must follow SetVertex and come before bounds is read, or the redrawn area would miss
          // the vertex's new position.
          handle.hilite->UpdateBounds();
          Rect area = handle.hilite->bounds;
          OffsetRect(&area, handle.childTopLeft.h, handle.childTopLeft.v);
          if (dirty.top == kUnsetRectTop)
            dirty = area;
          else
            UnionRect(&dirty, &area, &dirty);
        }
        if (dirty.top != kUnsetRectTop) {
          InsetRect(&dirty, -kDistortReach, -kDistortReach);
          bits.fImage.SetPort();
          EraseRect(&dirty);
          DrawHiliting();
          bits.fImage.RestorePort();
          ShowFeedback(bits, dirty);
        }
        previous = p;
      }
    });
    vis.Restore();
    if (failure != nullptr) handler.PassOn();
  }
  PenNormal();
  // Tracking altered only the hilites; these commands carry the result to the children, one per
  // vertex. The child's corner is added back, so the packed point is in the same coordinates as
  // the pen.
  for (const DistortHandle& handle : handles) {
    if (operation.Gone()) return true;
    if (!StillChild(this, handle.child)) continue;
    RefVar command(MakeCommand(kDistortCommand, handle.child, kNoParameter));
    CommandSetIndexParameter(command, 0, handle.vertex);
    CommandSetIndexParameter(
        command, 1,
        PackPoint(handle.current.h + handle.childTopLeft.h, handle.current.v + handle.childTopLeft.v));
    Dispatch(command);
  }
  if (gRootView != nullptr) gRootView->dropHilitesFirst = true;
  return true;
}
