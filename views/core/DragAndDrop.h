// Drag and drop: a dragged view hands out drag items (data references with the types they can be
// delivered as); while the pen moves the dragged image follows it and the view under the pen is asked
// whether it accepts the items; when the pen lifts the items are moved within the source, delivered to
// the target (and removed from the source unless copied), or turned into a clipboard at the screen's
// edge. The steps are virtual operations of `TView` whose defaults run scripts of the view's frame.
#pragma once

#include "graphics/Rectangles.h"
#include "objects/Objects.h"

class TView;
class PStrokePublic;

// The drag items: an array of frames made from `canonicaldragitem` on first use, with the slots
// `types`, `dragRef`, `label` and `view`. Type symbols compare without regard to case.
class TDragInfo {
 public:
  explicit TDragInfo(long n);
  explicit TDragInfo(const RefVar& items);
  TDragInfo(const RefVar& type, const RefVar& dragRef, const RefVar& label);

  long Count() const;
  Ref Items() const { return fItems.Get(); }
  // Appends a nil entry; its index, or -1 when there is no items array.
  long AddDragItem();
  long AddDragItem(const RefVar& type, const RefVar& dragRef, const RefVar& label);
  Ref CreateItemFrame(long i);

  Ref GetItemTypes(long i) const;
  Ref GetItemIndType(long i, long j) const;
  Ref GetItemDragRef(long i) const;
  Ref GetItemDragLabel(long i) const;
  // The open view of the item's `view` frame; null without one; "nil view" for a frame without a view.
  TView* GetItemView(long i) const;
  void SetItemDragRef(long i, const RefVar& value);
  void SetItemDragLabel(long i, const RefVar& value);
  void SetItemDragTypes(long i, const RefVar& types);
  void SetItemView(long i, TView* view);
  void AddItemDragType(long i, const RefVar& type);

  // The first entry of the accepted list (in its order) that item i offers; NIL when none. A lone
  // symbol counts as a list of one.
  Ref FindType(long i, const RefVar& accepted) const;
  // Whether every item offers at least one accepted type (true for no items).
  bool CheckTypes(const RefVar& accepted) const;
  // The index in a of the first element equal to some element of b; -1 when none.
  static long SetOverlapIndex(const RefVar& a, const RefVar& b);

 private:
  Ref ItemSlot(long i, const char* name) const;
  void SetItemSlot(long i, const char* name, const RefVar& value);
  RefStruct fItems;
};

// A point for scripts: a frame from `canonicalpoint` with `x` and `y`.
Ref PointToFrame(const Point& p);

// Whether two type symbols name the same type, without regard to case.
bool SameDragType(Ref a, Ref b);

// What a drag ended in: 0 the pen never went far enough, 1 it moved and nothing was delivered, 2 done.
long DragAndDrop(TView* source, PStrokePublic* stroke, const Rect& dragRect, Rect* limit,
                 const Rect* clipRect, bool copy, TDragInfo& info, const Rect* bounds);
// The drag loop: follows the pen and answers the target (null for none).
TView* DragLoop(TView* source, TDragInfo& info, PStrokePublic* stroke, const Rect& dragRect, Rect* limit,
                const Rect* bounds, bool copy, Point* dropPoint, Point* finalPoint, bool* moved,
                bool* onClipboard);
TView* TargetDrop(TDragInfo& info, Point& p);
TView* FindDropViewDeep(TView* view, TDragInfo& info, Point& p);
// Moves a view itself with the pen, inside limits.
void DragView(TView* view, PStrokePublic* stroke, const Rect& limits);

// The drag distance below which a pen has not moved, and the clipboard margin's inset.
constexpr long kMinDragDistance = 4;
constexpr long kClipboardMarginInset = 5;
// Frames of the drag image are drawn at most once in this many ticks plus one.
constexpr unsigned long kDragFrameTicks = 2;

// Services of the clipboard views that a drop uses; each does nothing until installed.
struct TViewDropHooks {
  // Gives dropped data that needs one a `viewBounds`.
  void (*checkViewBounds)(const RefVar& dropType, const RefVar& data);
  // Moves a clipboard's icon to the drop point.
  void (*moveClipboardIcon)(TView* clipboard, Point where);
};
extern TViewDropHooks gViewDropHooks;

// Makes a clipboard from a drag at the drop point (the clipboard views install it).
extern TView* (*gNewClipboardProc)(TView* source, TDragInfo& info, const Rect& r, Point where);
// Whether a point lies on the clipboard margin around the application area (the clipboard views
// install theirs; without it, a point outside the clipboard rectangle is on the margin).
extern bool (*gPointOnClipboardProc)(const Point& p, const Rect& clip, long buttonBarPosition);
