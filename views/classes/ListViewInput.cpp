// The list view's pen input: taps and drags on the collapse markers, the check boxes, taps on the text,
// the insertion bar that shows where a dragged family would land, drops of topics and other data, and
// scrubs offered to the outline's script first. Scripts run from here may change the topics or close
// the view, so every loop reads the topics afresh and stops once the view is gone.
#include <algorithm>

#include "graphics/Shapes.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "views/classes/Clipboard.h"
#include "views/classes/EditViewInternal.h"
#include "views/classes/ListView.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewInternal.h"

namespace list_view_input {

// Looks in the frame and its protos only, whereas `Variable` uses the wider lookup. NIL for
// something that is not a frame lets callers test the result without checking the frame first.
Ref Slot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), nullptr);
}

Ref Variable(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetVariable(frame, RefVar(SymbolRef(name)), nullptr, false);
}

Ref Args(std::initializer_list<Ref> values) {
  RefVar args(MakeArray(static_cast<long>(values.size())));
  long k = 0;
  for (Ref value : values)
    SetArraySlotRef(args.Get(), k++, value);
  return args.Get();
}

// Whether a drag's first item is a family of topics or a task.
bool IsTopicDrag(const TDragInfo& info) {
  // An empty drag has no item 0 for `FindType` to ask about.
  if (info.Count() == 0) return false;
  RefVar accepted(MakeArray(2));
  SetArraySlotRef(accepted.Get(), 0, SymbolRef("topic"));
  SetArraySlotRef(accepted.Get(), 1, SymbolRef("task"));
  return NOTNIL(info.FindType(0, accepted));
}

bool IsTopicType(const RefVar& type) {
  return SameDragType(type.Get(), SymbolRef("topic")) || SameDragType(type.Get(), SymbolRef("task"));
}

Rect Inset(const Rect& r, long dh, long dv) {
  return Rect{static_cast<int16_t>(r.top + dv), static_cast<int16_t>(r.left + dh),
              static_cast<int16_t>(r.bottom - dv), static_cast<int16_t>(r.right - dh)};
}

Rect Moved(Rect r, long dh, long dv) {
  OffsetRect(&r, dh, dv);
  return r;
}

// The command's parameter is the address of a unit, which is looked up with `LiveUnit` before use.
// Null means there is no stroke to follow, and each caller then returns before drawing or changing
// anything.
PStrokePublic* CommandStroke(const RefVar& command) {
  PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
  return unit != nullptr ? unit->Stroke() : nullptr;
}

}  // namespace list_view_input

// Topic bounds and marker rectangles count from the view's top left corner, pen points from the
// screen's. With the view's top at 50 and left at 10, the screen point v 70, h 35 becomes v 20, h
// 25.
Point TListView::LocalPoint(Point global) const {
  return Point{static_cast<int16_t>(global.v - viewBounds.top),
               static_cast<int16_t>(global.h - viewBounds.left)};
}

// A click is offered to the gadgets first. An answer of 0 from `HandlePenDown` means no gadget
// took it, and the edit view then handles it as it does the other commands.
long TListView::RealDoCommand(const RefVar& command) {
  if (IsFrame(command.Get()) && CommandID(command) == kCmdClick) {
    if ((viewFlags & vClickable) == 0) return 0;
    long answer = HandlePenDown(command);
    if (answer != 0) return answer & 0xFF;
  }
  return TEditView::RealDoCommand(command);
}

// Returns 1 when a gadget took the pen and 0 to pass the click on. Step 2 does not end the method:
// after the caret is placed the gadgets are still tried, and the edit view may still get the
// click.
long TListView::HandlePenDown(const RefVar& command) {
  using namespace list_view_input;
  PStrokePublic* stroke = CommandStroke(command);
  if (stroke == nullptr) return 0;
  // 1. Below the outline nothing is a gadget.
  const Point p = LocalPoint(stroke->FirstPoint());
  if (p.v > ListBottom()) return 0;
  RefVar frame(context.Get());
  const long n = NTopics();
  // 2. Above the first baseline the first paragraph takes the caret at its end.
  if (n > 0 && p.v < IntegerOr(Slot(frame, "topMargin"), 0) && gRootView != nullptr &&
      children->Count() > 0) {
    TViewOperation operation(this);
    gRootView->SetKeyView(static_cast<TView*>(children->At(0)), 99999, 0, false);
    if (operation.Gone()) return 0;
  }
  // 3. and 4. The gadgets of the visible topics from the first shown.
  const long first = IntegerOr(Variable(frame, "firstTopic"), 0);
  // The count is asked for again instead of using `n`, since moving the key view may have run
  // scripts that changed the topics.
  if (first >= NTopics()) return 0;
  const long flags = ListFlags();
  const bool checks = (flags & kListCheckBoxes) != 0;
  const bool noMarkers = (flags & kListNoMarkers) != 0;
  long tracked = -1;
  bool onCheck = false;
  for (long i = std::max(first, 0L); i < NTopics(); ++i) {
    if (!TopicVisible(i)) continue;
    Rect marker;
    MarkerBounds(i, &marker);
    if (noMarkers) OffsetRect(&marker, kTopicLevelIndent, 0);
    // The touch areas are tighter than the drawn rectangle. A marker from left 20 to right 40 is
    // touched from 21 to 37, and its check box, 13 further left, from 8 to 24.
    marker = Inset(marker, 1, 2);
    marker.right = static_cast<int16_t>(marker.right - 2);
    Rect check = Moved(marker, -kListCheckShift, 0);
    const bool inMarker = PtInRect(p, &marker);
    const bool inCheck = PtInRect(p, &check);
    // The two areas overlap, from 21 to 24 in that example, and the marker wins there. Without
    // markers the check box has the overlap to itself.
    if (checks && inCheck && (noMarkers || !inMarker)) {
      tracked = i;
      onCheck = true;
    } else if (!noMarkers && inMarker) {
      tracked = i;
    }
    if (tracked >= 0) break;
    // Topics run downwards, so once a marker ends below the pen no later topic can be hit.
    if (marker.bottom > p.v) return 0;
  }
  if (tracked < 0) return 0;
  if (onCheck) {
    // The result is not needed: the click counts as taken even if the pen left the box before
    // lifting.
    TrackCheck(command, tracked);
  } else {
    // 5. Only a draggable outline tracks its markers.
    if (ISNIL(Slot(frame, "topicDragInfo"))) return 0;
    // Both dragging and toggling live in this call, so an outline without `topicDragInfo` gets
    // neither from its markers.
    TrackTopic(command, tracked);
  }
  // 6. The click is taken.
  CommandSetResult(command, 1);
  return 1;
}

// Follows the pen from a marker until it lifts or moves too far. Lifting runs the `ToggleTopic`
// script; moving away hands the whole family to `DragAndDrop`. The loop and the steps after it
// check `operation`, because scripts run on the way may close the view.
long TListView::TrackTopic(const RefVar& command, long index) {
  using namespace list_view_input;
  PStrokePublic* stroke = CommandStroke(command);
  if (stroke == nullptr) return 0;
  TViewOperation operation(this);
  RefVar frame(context.Get());
  stroke->InkOff(true);
  const long flags = ListFlags();
  // 1. The marker shows hilited.
  if ((flags & kListPriorityMarks) != 0) DrawListPriority(this, frame, RefVar(Topic(index)), flags, 2);
  DrawTopicMarker(index, kMarkerHilited, 0);
  FClicker();
  const Point start = stroke->FirstPoint();
  bool dragged = false;
  // 2. A pen that moves far enough drags the family.
  while (!stroke->Done() && !operation.Gone()) {
    Point now = stroke->FinalPoint();
    // The distance is taken from the first point, not from the previous poll, so slow creeping
    // adds up. At 3 it is still a tap, at 4 a drag.
    if (CheapDistance(now, start) > kTopicDragSlop) {
      RefVar topics(Topics());
      // The family's rectangle in list coordinates, starting at its marker column. With a gadget
      // width of 40, a level 3 topic starts at 40 + 2 * 20 = 80.
      Rect area{static_cast<int16_t>(list_topics::TopicTop(RefVar(Topic(index)))),
                static_cast<int16_t>(GadgetWidth() + (TopicLevel(index) - 1) * kTopicLevelIndent),
                static_cast<int16_t>(list_topics::FamilyBottom(topics, index)),
                static_cast<int16_t>(viewBounds.right - viewBounds.left)};
      DrawTopicMarker(index, kMarkerHilited, 2);
      RefVar dragRef(list_topics::MakeDragRef(topics, index));
      // Must be set before `DragAndDrop`: `PointToCaret` reads it to refuse a drop inside the
      // family being dragged.
      draggedTopic = index;
      // A clone, so that `dragRef` and `label` are not written into the outline's own
      // `topicDragInfo`.
      RefVar item(Clone(RefVar(Slot(frame, "topicDragInfo"))));
      if (IsFrame(item.Get())) {
        SetFrameSlot(item, RefVar(SymbolRef("dragRef")), dragRef);
        if (list_topics::FamilySize(topics, index) >= 2)
          SetFrameSlot(item, RefVar(SymbolRef("label")), RefVar(Slot(frame, "topicsLabel")));
      }
      RefVar items(MakeArray(1));
      SetArraySlotRef(items.Get(), 0, item.Get());
      TDragInfo info(items);
      OffsetRect(&area, viewBounds.left, viewBounds.top);
      // Cut from `area` after the shift to screen coordinates, so it needs no shift of its own. It
      // has the family's full height but only the width of one gadget.
      Rect strip{area.top, area.left, area.bottom, static_cast<int16_t>(area.left + kTopicLevelIndent)};
      DragAndDrop(stroke, area, &strip, &area, false, info, nullptr);
      // The field belongs to the view, so it is reset only while the view exists. Left set, it
      // would make a later drag from elsewhere look like one of this view's own topics.
      if (!operation.Gone()) draggedTopic = kNoDraggedTopic;
      dragged = true;
      break;
    }
    Wait(1);
  }
  if (operation.Gone()) return 1;
  Rect marker;
  MarkerBounds(index, &marker);
  // 3. A tap toggles the family through the outline's script.
  if (!dragged && PtInRect(LocalPoint(start), &marker)) {
    DrawTopicMarker(index, kMarkerHilited, 0);
    RunScript(RefVar(SymbolRef("ToggleTopic")), RefVar(Args({MAKEINT(index)})), false);
    if (operation.Gone()) return 1;
    SetVariable(frame, RefVar(SymbolRef("curTopic")), RefVar(MAKEINT(index)));
  }
  // 4. The marker is drawn afresh.
  OffsetRect(&marker, viewBounds.left, viewBounds.top);
  Dirty(&marker);
  return 1;
}

// Returns whether the pen was last seen inside the box. Only the drawing changes while the pen is
// down; `mtgDone` is not written here, and the `HandleCheck` script is told of the tap when the
// pen lifts inside.
bool TListView::TrackCheck(const RefVar& command, long index) {
  using namespace list_view_input;
  PStrokePublic* stroke = CommandStroke(command);
  if (stroke == nullptr) return false;
  TViewOperation operation(this);
  stroke->InkOff(true);
  FClicker();
  const long flags = ListFlags();
  Rect marker;
  MarkerBounds(index, &marker);
  // With the marker's top at 100 and left at 40, the box is tracked from 104 to 115 down and from
  // 27 to 40 across. Without markers it moves 20 to the right, to 47 through 60.
  Rect hit{static_cast<int16_t>(marker.top + 4), static_cast<int16_t>(marker.left - kListCheckShift),
           static_cast<int16_t>(marker.top + 15), marker.left};
  if ((flags & kListNoMarkers) != 0) OffsetRect(&hit, kTopicLevelIndent, 0);
  RefVar topic(Topic(index));
  const long original = NOTNIL(Slot(topic, "mtgDone")) ? 1 : 0;
  RefVar frame(context.Get());
  // Starting as outside makes the first poll within the box count as a crossing, which draws the
  // toggled state at once.
  bool inside = false;
  // Inside the box shows the toggled state, outside the state at pen down.
  while (!stroke->Done() && !operation.Gone()) {
    bool now = PtInRect(LocalPoint(stroke->FinalPoint()), &hit);
    // The box is redrawn only when the pen crosses its edge. For a done topic, `original` is 1, so
    // entering draws state 0 and leaving draws 1 again.
    if (now != inside) {
      inside = now;
      DrawListCheck(this, frame, topic, flags, inside ? 1 - original : original);
    } else {
      Wait(1);
    }
  }
  if (operation.Gone()) return inside;
  if (inside) {
    RunScript(RefVar(SymbolRef("HandleCheck")), RefVar(Args({MAKEINT(index), topic.Get()})), true);
    if (operation.Gone()) return inside;
  }
  OffsetRect(&hit, viewBounds.left, viewBounds.top);
  Dirty(&hit);
  return inside;
}

// Returns the topic after which something at y would go, -1 for before the first. With visible
// topics at 0 to 16, 16 to 32 and 32 to 64, the middles are 8, 24 and 48: y 5 gives -1, y 20 gives
// 0 and y 50 gives 2. Hidden topics are passed over but still counted, so the answer below a
// collapsed family is its last hidden member, not its head.
long TListView::IndexFromY(long y) {
  RefVar topics(Topics());
  const long n = NTopics();
  for (long i = 0; i < n; ++i) {
    RefVar topic(GetArraySlotRef(topics.Get(), i));
    if (!list_topics::TopicVisible(topic)) continue;
    long middle = (list_topics::TopicTop(topic) + list_topics::TopicBottom(topic)) / 2;
    if (middle > y) return i - 1;
  }
  return n - 1;
}

// With a gadget width of 40, x 85 gives 45 / 20 + 1 = 3. The result is then capped by `maxLevel`,
// when that is an integer, and by one level deeper than the topic at index, so below a level 1
// topic the 3 becomes 2. An index of -1 has no topic to cap by.
long TListView::LevelFromX(long x, long index) {
  if (x < 10) return 1;
  long level = std::max(x - GadgetWidth(), 0L) / kTopicLevelIndent + 1;
  Ref maxLevel = GetVar(RefVar(SymbolRef("maxLevel")));
  if (NOTNIL(maxLevel)) level = std::min(level, IntegerOr(maxLevel, level));
  if (index >= 0) level = std::min(level, TopicLevel(index) + 1);
  // A `maxLevel` of 0 or less would otherwise give a level below 1.
  return std::max(level, 1L);
}

// Works out where a drag at this point would land and leaves it in `dropIndex`, `dropLevel` and
// the context's `dragTo`. The caret rectangle is the insertion bar in screen coordinates.
void TListView::PointToCaret(Point& where, Rect* caret, Rect*) {
  // These values stay when the drop is refused, and `DragFeedback` takes them to mean that there
  // is no bar to invert.
  caret->top = kUnsetRectTop;
  caret->bottom = kUnsetRectTop;
  RefVar topics(Topics());
  const long n = NTopics();
  const Point p = LocalPoint(where);
  // 1. and 2. The topic the family would follow.
  dropIndex = IndexFromY(p.v);
  // Over the dragged topic itself, the drop counts as following the topic before it, which leaves
  // the family in place. With no drag from this view the field is -2, which `IndexFromY` never
  // returns.
  if (dropIndex == draggedTopic) dropIndex = draggedTopic - 1;
  // 3. Its level.
  dropLevel = dropIndex == -1 ? 1 : LevelFromX(p.h, dropIndex);
  // 4. Refusals.
  const bool beforeDragged = draggedTopic >= 0 && dropIndex == draggedTopic - 1;
  // Dropping a family where it already stands can only change its level, so it is exempt. The next
  // topic would be the dragged one itself, and moving it from level 3 to level 1 would be refused
  // by the first test.
  if (!beforeDragged) {
    bool refused = false;
    // A deeper topic right after the drop would become a member of the dropped family. Between
    // topics of level 2 and 3, a drop at level 2 is refused and one at level 3 is allowed.
    if (dropIndex >= 0 && dropIndex + 1 < n && dropLevel < TopicLevel(dropIndex + 1)) refused = true;
    // A family cannot land inside itself. For topic 2 with a family of three, drop indexes 3 and 4
    // are refused.
    if (draggedTopic >= 0 && draggedTopic < n && dropIndex > draggedTopic &&
        dropIndex < draggedTopic + list_topics::FamilySize(topics, draggedTopic))
      refused = true;
    if (refused) dropIndex = kNoTopicDrop;
  }
  // 5. The insertion bar.
  if (dropIndex != kNoTopicDrop) {
    long left = GadgetWidth() + dropLevel * kTopicLevelIndent - kTopicLevelIndent;
    if (left == viewBounds.right - viewBounds.left) left -= 17;
    long top = 0;
    if (dropIndex == -1) {
      top = 0;
    } else if (beforeDragged) {
      top = list_topics::TopicTop(RefVar(Topic(draggedTopic)));
    } else {
      // The drop may follow a hidden member of a collapsed family, so the bar goes below the
      // nearest visible topic before it. If topics 4 and 5 are hidden under 3, an index of 5 puts
      // the bar under topic 3.
      long j = dropIndex;
      while (j > 0 && !TopicVisible(j))
        --j;
      top = list_topics::TopicBottom(RefVar(Topic(j)));
    }
    *caret = Rect{static_cast<int16_t>(viewBounds.top + top), static_cast<int16_t>(viewBounds.left + left),
                  static_cast<int16_t>(viewBounds.top + top + 2),
                  static_cast<int16_t>(viewBounds.left + left + 16)};
  }
  // 6. The scripts see the drop position.
  RefVar dragTo(AllocateFrame());
  // Written for refused drops too: scripts see -2 for no drop and -1 for a place before the first
  // topic.
  SetFrameSlot(dragTo, RefVar(SymbolRef("index")), RefVar(MAKEINT(dropIndex)));
  SetFrameSlot(dragTo, RefVar(SymbolRef("level")), RefVar(MAKEINT(dropLevel)));
  SetContextSlot(RefVar(SymbolRef("dragTo")), dragTo);
}

bool TListView::DragFeedback(TDragInfo& info, Point& p, bool show) {
  if (!list_view_input::IsTopicDrag(info)) return TView::DragFeedback(info, p, show);
  Rect caret;
  PointToCaret(p, &caret, nullptr);
  // Inverting the same bar twice restores the pixels, so the same call both shows and hides it.
  // This relies on the point and the topics giving the same rectangle both times.
  if (caret.top != kUnsetRectTop) InvertRect(&caret);
  return show;
}

// A topic drag goes to the list itself even over a paragraph, since only the list can work out an
// index and level. Other data may go into a paragraph or below the outline, but is refused where
// it would fall on the list beside the topics.
TView* TListView::FindDropView(TDragInfo& info, Point& p) {
  if (list_view_input::IsTopicDrag(info)) return this;
  TView* view = TEditView::FindDropView(info, p);
  if (view == this && LocalPoint(p).v < ListBottom()) return nullptr;
  return view;
}

Ref TListView::GetDropData(const RefVar& dropType, const RefVar& item) {
  using namespace list_view_input;
  if (IsTopicType(dropType)) return TView::GetDropData(dropType, item);
  // Text whose item has no view behind it goes to the plain view's version; text dragged from a
  // view goes to the edit view's.
  if (SameDragType(dropType.Get(), SymbolRef("text")) && (!IsFrame(item.Get()) || GetView(item) == nullptr))
    return TView::GetDropData(dropType, item);
  return TEditView::GetDropData(dropType, item);
}

// An item with a view is moved by taking its data, dropping that here as new data and then
// removing the source. An item without a view has no source to ask and goes to the plain view's
// version.
bool TListView::DropMove(const RefVar& item, Point& offset, Point& where, bool copy) {
  TView* source = IsFrame(item.Get()) ? GetView(item) : nullptr;
  if (source == nullptr) return TView::DropMove(item, offset, where, copy);
  TViewOperation operation(this);
  TDragInfo info(0);
  source->AddDragInfo(&info);
  // Only the first type of the source's first item is used, or NIL when the source offers nothing.
  RefVar type(info.Count() > 0 ? info.GetItemIndType(0, 0) : NILREF);
  RefVar data(GetDropData(type, item));
  OffsetBoundsRef(data, offset);
  if (operation.Gone()) return true;
  Drop(type, data, &where);
  // The drop may have closed the source, so the view is looked up again from the item instead of
  // trusting the earlier pointer.
  source = GetView(item);
  if (source == nullptr) return true;
  if (copy)
    source->RemoveAllHilites();
  else
    source->DropRemove(item);
  return true;
}

bool TListView::DropRemove(const RefVar& item) {
  // An item without a view cannot remove itself, so the `viewDropRemoveScript` does it, and any
  // answer but NIL counts as removed.
  if (IsFrame(item.Get()) && GetView(item) == nullptr) {
    RefVar args(list_view_input::Args({item.Get()}));
    return NOTNIL(RunScript(RefVar(SymbolRef("viewDropRemoveScript")), args, true));
  }
  return TEditView::DropRemove(item);
}

void TListView::HandleTap(Point& where) {
  using namespace edit_view_internal;
  TViewOperation operation(this);
  RemoveAllHilites();
  if (operation.Gone()) return;
  TView* text = TextContainingPoint(where, nullptr, nullptr);
  // A tap on a protected paragraph is not passed to it. It falls through to the last test, which
  // places the caret only below the outline.
  if (text != nullptr && !Protected(text)) {
    if (TDataView* data = AsData(text)) data->HandleTap(where);
    return;
  }
  if (LocalPoint(where).v > ListBottom()) PositionCaret(where, true);
}

bool TListView::Scrub(PUnitPublic* unit) {
  if (gRootView == nullptr) return TEditView::Scrub(unit);
  TViewOperation operation(this);
  Rect b;
  unit->Bounds(&b);
  // 1. The poof is ready before anything goes.
  TAnimate animate;
  animate.SetupPoofEffect(this, b);
  bool poof = false;
  if (ScrubHilite(b)) {
    // 2. The selection takes the scrub.
    poof = true;
  } else {
    // 3. The outline's script is asked first.
    Rect local = b;
    // The script gets the bounds in list coordinates, while `b` stays in screen coordinates for
    // the `Dirty` calls.
    OffsetRect(&local, -viewBounds.left, -viewBounds.top);
    RefVar args(list_view_input::Args({ToObject(local), AddressToRef(unit)}));
    RefVar answer(RunScript(RefVar(SymbolRef("HandleScrub")), args, true));
    if (operation.Gone()) return true;
    // NIL means the script left the scrub to the edit view. `doingScrub` is TRUE in the context
    // just while that runs, and is cleared only if the view is still there.
    if (ISNIL(answer.Get())) {
      RefVar tag(SymbolRef("doingScrub"));
      SetContextSlot(tag, RefVar(TRUEREF));
      bool result = TEditView::Scrub(unit);
      if (operation.Gone()) return result;
      SetContextSlot(tag, RefVar(NILREF));
      if (parent != nullptr) parent->Dirty(&b);
      return result;
    }
    // TRUE asks for the poof. Any other answer but NIL also takes the scrub, but without the
    // effect.
    poof = EQRef(answer.Get(), TRUEREF);
  }
  // 4. The scrub is taken.
  gRootView->dropHilitesFirst = true;
  if (PStrokePublic* stroke = unit->Stroke()) stroke->InkOff(true);
  if (poof) animate.DoEffect(RefVar(SymbolRef("poof")));
  if (!operation.Gone() && parent != nullptr) parent->Dirty(&b);
  return true;
}
