// The list view (view class 99): an edit view that shows an outline, an array of topic frames with
// levels of indentation, as one paragraph child per visible topic, with a collapse marker, a check box
// and a priority mark in the gadget column to the left of each. A topic's family is the topic and the
// topics right after it with a deeper level; a collapsed family hides its members by raising their
// `hideCount`. Topics are read afresh from the context's `topics` array every time: scripts may change
// it between any two calls, so nothing here keeps an index or a topic across a script call.
#pragma once

#include "views/classes/EditViews.h"

constexpr long kListViewClass = 99;

// `listViewFlags` bits: no collapse markers, check boxes, priority marks (bit 3: on deeper topics too).
constexpr long kListNoMarkers = 0x1;
constexpr long kListCheckBoxes = 0x2;
constexpr long kListPriorityMarks = 0xC;
constexpr long kListPriorityDeep = 0x8;

constexpr long kTopicMinHeight = 16;    // a topic is at least this high, and baselines this far apart
constexpr long kTopicLevelIndent = 20;  // pixels per level, and the width of a gadget
constexpr long kListCheckShift = 13;    // the check box stands this far left of the marker
constexpr long kTopicDragSlop = 3;      // a marker tap moves the pen at most this far
constexpr long kNoDraggedTopic = -2;    // the dragged topic when none is dragged
constexpr long kNoTopicDrop = -2;       // the drop index when no drop is possible
constexpr long kDefaultPriority = 3;    // `mtgPriority` when a topic has none

// Marker cells of the `topicMarkers` strip.
constexpr long kMarkerExpanded = 0;
constexpr long kMarkerCollapsed = 1;
constexpr long kMarkerHilited = 2;

// What the list view needs of its paragraph children's baselines (screen coordinates); the paragraph
// views install these. Without them a child's baselines are its top and the next child goes below
// its bottom.
struct TListViewParagraphHooks {
  long (*firstBaseline)(TView* paragraph);
  long (*lastBaseline)(TView* paragraph);
  long (*nextBaseline)(TView* paragraph, TView* next);  // where next's first baseline goes
};
extern TListViewParagraphHooks gListViewParagraphHooks;

// The topic model over a topics array; each reads the topics through their proto chains, and throws
// the bad-type error -48406 for a slot that must be an integer and is not.
namespace list_topics {

long TopicLevel(const RefVar& topic);    // 1 when missing
bool TopicVisible(const RefVar& topic);  // `hideCount` 0 or missing
long TopicTop(const RefVar& topic);      // the top of its `viewBounds`
long TopicBottom(const RefVar& topic);   // at least top + 16
long TopicHeight(const RefVar& topic);
// Moves the topic's `viewBounds` (a new frame in the topic itself) so that its top is top.
void FixTopic(const RefVar& topic, long top);
long FamilySize(const RefVar& topics, long index);
long FamilyBottom(const RefVar& topics, long index);
// The topic's position among the shown children: visible topics up to it, less one, less firstTopic.
long VisibleTopicIndex(const RefVar& topics, long index, long firstTopic);
// TRUE, or NIL for a hidden topic; changes `hideCount` of the family after the topic (changed, when
// given, tells whether anything changed).
Ref CollapseTopic(const RefVar& topics, long index, bool* changed = nullptr);
Ref ExpandTopic(const RefVar& topics, long index, bool* changed = nullptr);
bool IsCollapsed(const RefVar& topics, long index);
// The bottom of the outline: lastTopic is the `lastTopic` to honour (negative: none).
long ListBottom(const RefVar& topics, long lastTopic);
// The drag reference of the topic's family: {index, level, topics, height}.
Ref MakeDragRef(const RefVar& topics, long index);
// Appends the value to the array in the frame's slot, making a one-element array when it is empty.
void ArrayAppend(const RefVar& frame, const RefVar& slot, const RefVar& value);

}  // namespace list_topics

class TListView : public TEditView {
 public:
  long ClassID() const override { return kListViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kListViewClass || TEditView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  void PointToCaret(Point& p, Rect* caret, Rect* other) override;
  void DrawHilitedData() override;
  Ref GetDropData(const RefVar& dropType, const RefVar& item) override;
  bool DropMove(const RefVar& item, Point& offset, Point& where, bool copy) override;
  bool DropRemove(const RefVar& item) override;
  void RealDraw(Rect& area) override;
  bool DragFeedback(TDragInfo& info, Point& p, bool show) override;
  TView* FindDropView(TDragInfo& info, Point& p) override;
  void HandleTap(Point& p) override;
  bool Scrub(PUnitPublic* unit) override;

  // Added after the edit view's operations.
  virtual long HandlePenDown(const RefVar& command);

  // Topics of this view (the context's `topics`; -48807 naming it without a context).
  Ref Topics();
  Ref Topic(long index);
  long NTopics();
  long TopicLevel(long index);
  bool TopicVisible(long index);
  long GadgetWidth();
  long ListFlags();
  // The marker rectangle of a topic, in the list view's coordinates.
  void MarkerBounds(long index, Rect* r);
  void DrawTopicMarker(long index, long cell, long mode);
  // The context frame of the topic's paragraph view, or NIL.
  Ref TopicIndexToView(long index);
  // The outline's bottom in the list view's coordinates.
  long ListBottom();

  // Layout: places a paragraph below the previous one (null for the first).
  void AdjustParagraph(TView* previous, TView* paragraph, long left, long right);
  // Child templates of the topics from start on (hidden ones too with all).
  Ref SetupVisibleChildren(long start, bool all);

  // Pen input on the gadgets and dragging.
  long TrackTopic(const RefVar& command, long index);
  bool TrackCheck(const RefVar& command, long index);
  long IndexFromY(long y);
  long LevelFromX(long x, long index);
  long FamilySize(long index);

  // Fields after the edit view's.
  long draggedTopic = kNoDraggedTopic;
  long dropIndex = kNoTopicDrop;
  long dropLevel = 1;

 private:
  void DrawGadgets(long index, long flags, long markerCell);
  Point LocalPoint(Point global) const;
};

// The child template of a topic for the list view's frame: a clone of `canonicalParaTopic` with the
// topic's bounds, text and styles.
Ref ChildTemplateFromTopic(const RefVar& frame, const RefVar& topic);
// Places a paragraph child of the list below the previous one (null for the first): baselines and tops
// at least 16 apart, the first baseline `topMargin` below the list's top, the left and right edges at
// left and right (the list's coordinates; negative leaves an edge alone).
void AdjustListParagraph(TView* list, TView* previous, TView* paragraph, long left, long right);
// The layout pass: child templates of the topics from start on (hidden ones too with all); the list
// has no children afterwards.
Ref SetupListChildren(TView* list, long start, bool all);
// The gadgets of a topic, drawn in the list's coordinates: a check box (state -1: from `mtgDone`) and
// a priority mark.
void DrawListCheck(TView* list, const RefVar& frame, const RefVar& topic, long flags, long state);
void DrawListPriority(TView* list, const RefVar& frame, const RefVar& topic, long flags, long mode);

void RegisterListViewClass();
void RegisterListViewNatives();
