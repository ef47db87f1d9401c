// The list view's topics, layout and drawing, and the script functions over its topics. The layout
// pass builds real paragraph views only to measure them: it removes them all before it returns, and
// the calling script gets the child templates with the topics' new bounds.
#include "views/classes/ListView.h"

#include <algorithm>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"

// Keeps an outline as one flat array of topic frames: a topic's family is the run of deeper levels
// after it, and a hideCount above 0 hides a topic. Collapsing and expanding change those counts,
// the layout pass writes measured bounds back into the topics, and drawing places markers, check
// boxes and priorities from those stored bounds. Layout must therefore have run before drawing or
// the bottom queries give current positions. Script functions and TListView methods share the same
// helpers, which work on the list's frame. These hooks supply paragraph baselines and are tested
// for null before use.
TListViewParagraphHooks gListViewParagraphHooks{};

namespace list_view {

// Looks along the proto chain and gives NIL for anything that is not a frame, so calls can be
// nested without checking each step.
Ref Slot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), nullptr);
}

// A slot of the list view's template, else the ROM object of that name (the list view's ROM proto
// gives these slots).
Ref SlotOrROMObject(const RefVar& frame, const char* name) {
  Ref value = Slot(frame, name);
  if (NOTNIL(value)) return value;
  return ROMObjectAt(ROMMagicPointerIndex(name));
}

// Uses variable lookup, which in NewtonScript takes in the parent chain as well as the protos, so
// these settings need not sit in the list's own template.
Ref Variable(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetVariable(frame, RefVar(SymbolRef(name)), nullptr, false);
}

// The edges of a bounds frame; each must be an integer.
Rect BoundsOf(const RefVar& bounds) {
  long left = IntegerValueOf(Slot(bounds, "left"));
  long top = IntegerValueOf(Slot(bounds, "top"));
  long right = IntegerValueOf(Slot(bounds, "right"));
  long bottom = IntegerValueOf(Slot(bounds, "bottom"));
  // Rect takes top, left, bottom, right, not the order the edges are read in. Each edge is
  // narrowed to 16 bits.
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

Rect TopicBounds(const RefVar& topic) {
  return BoundsOf(RefVar(Slot(topic, "viewBounds")));
}

Ref TopicAt(const RefVar& topics, long index) {
  return GetArraySlotRef(topics.Get(), index);
}

long TopicCount(const RefVar& topics) {
  // Anything that is not an array counts as no topics, so loops over it do nothing.
  return IsArray(topics.Get()) ? Length(topics.Get()) : 0;
}

// The topics of a list view's frame: a missing frame or slot is the undefined-variable error naming
// `topics`.
Ref TopicsOf(const RefVar& frame) {
  RefVar tag(SymbolRef("topics"));
  long found = 0;
  Ref topics = IsFrame(frame.Get()) ? GetProtoVariable(frame, tag, &found) : NILREF;
  // Tests found rather than the value: a topics slot that holds NIL is no error and reads as an
  // empty list.
  if (found == 0) ThrowExInterpreterWithSymbol(kInterpErrUndefinedVariable, tag);
  return topics;
}

long ListFlagsOf(const RefVar& frame) {
  return IntegerOr(Slot(frame, "listViewFlags"), 0);
}

long GadgetWidthOf(const RefVar& frame) {
  // The room to the left of level 0. The layout adds one level indent per level to it.
  return IntegerOr(Slot(frame, "leftMarkGap"), 0) + IntegerOr(Slot(frame, "rightMarkGap"), 0);
}

long FirstTopicOf(const RefVar& frame) {
  return IntegerOr(Variable(frame, "firstTopic"), 0);
}

// The marker bounds of a topic in the list view's coordinates: 20 wide, 16 high, ending rightMarkGap
// pixels left of the topic.
Rect MarkerBoundsOf(const RefVar& frame, const RefVar& topic) {
  Rect b = TopicBounds(topic);
  // With a rightMarkGap of 4, a topic at left 40 and top 100 gets a marker box from 16 to 36
  // across and 100 to 116 down. The level indent doubles as the box's width.
  long right = b.left - IntegerOr(Slot(frame, "rightMarkGap"), 0);
  return Rect{b.top, static_cast<int16_t>(right - kTopicLevelIndent),
              static_cast<int16_t>(b.top + kTopicMinHeight), static_cast<int16_t>(right)};
}

// Draws cell `cell` of a strip bitmap (cells side by side, each as wide as r) into r, given in the
// view's coordinates. A value that is no bitmap draws nothing.
void DrawStripCell(TView* view, const RefVar& bitmap, const Rect& r, long cell, long mode) {
  if (!IsFrame(bitmap.Get()) && !IsBinary(bitmap.Get())) return;
  TPixelObj pixels;
  pixels.Init(bitmap);
  if (pixels.current == nullptr) return;
  // r is relative to the view, while the port draws in the coordinates of viewBounds, so the
  // destination is shifted and r stays as given.
  Rect destination = r;
  OffsetRect(&destination, view->viewBounds.left, view->viewBounds.top);
  long width = r.right - r.left;
  long height = r.bottom - r.top;
  // With r 14 pixels wide, cell 1 starts 14 pixels into the strip. Source and destination have the
  // same size, so nothing is scaled.
  long left = pixels.current->bounds.left + cell * width;
  long top = pixels.current->bounds.top;
  Rect source{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height),
              static_cast<int16_t>(left + width)};
  GrafPort* port = GetCurrentPort();
  if (port == nullptr) return;
  CopyBits(pixels.current, &port->portBits, &source, &destination, mode, nullptr);
}

void DrawMarker(TView* view, const RefVar& frame, const RefVar& topic, long cell, long mode) {
  Rect m = MarkerBoundsOf(frame, topic);
  // The picture is 14 wide and 11 high inside the marker box. The width also sets the cell spacing
  // in DrawStripCell, so it must match the strip's cells.
  Rect r{static_cast<int16_t>(m.top + 2), static_cast<int16_t>(m.left + 1), static_cast<int16_t>(m.top + 13),
         static_cast<int16_t>(m.left + 15)};
  DrawStripCell(view, RefVar(SlotOrROMObject(frame, "topicMarkers")), r, cell, mode);
}

Rect CheckRect(const RefVar& frame, const RefVar& topic, long flags) {
  Rect m = MarkerBoundsOf(frame, topic);
  // The box normally stands left of the marker. Without markers it moves right by one level
  // indent, into the space they would have taken.
  long shift = -kListCheckShift + ((flags & kListNoMarkers) != 0 ? kTopicLevelIndent : 0);
  return Rect{static_cast<int16_t>(m.top + 2), static_cast<int16_t>(m.left + shift),
              static_cast<int16_t>(m.top + 15), static_cast<int16_t>(m.left + 13 + shift)};
}

void DrawCheck(TView* view, const RefVar& frame, const RefVar& topic, long flags, long state) {
  // A negative state means the topic's own: 1 when mtgDone is set, else 0. Other values pick the
  // bitmap directly, so a caller can show a state the topic does not have.
  if (state < 0) state = NOTNIL(Slot(topic, "mtgDone")) ? 1 : 0;
  RefVar bitmaps(Variable(frame, "checkBitmaps"));
  if (ISNIL(bitmaps.Get())) bitmaps = ROMObjectAt(ROMMagicPointerIndex("checkBitmaps"));
  if (!IsArray(bitmaps.Get()) || state >= Length(bitmaps.Get())) return;
  DrawStripCell(view, RefVar(GetArraySlotRef(bitmaps.Get(), state)), CheckRect(frame, topic, flags), 0, 0);
}

void DrawPriority(TView* view, const RefVar& frame, const RefVar& topic, long flags, long mode) {
  Ref level = Slot(topic, "level");
  // Topics below the first level show a priority only when kListPriorityDeep is set. A topic
  // without a level counts as first level here.
  if (NOTNIL(level) && IntegerValueOf(level) > 1 && (flags & kListPriorityDeep) == 0) return;
  Rect r = MarkerBoundsOf(frame, topic);
  // Only the top and left edges move in, which leaves 19 by 14 pixels of the 20 by 16 marker box.
  r.top = static_cast<int16_t>(r.top + 2);
  r.left = static_cast<int16_t>(r.left + 1);
  if ((flags & kListNoMarkers) != 0) OffsetRect(&r, kTopicLevelIndent, 0);
  long priority = IntegerOr(Slot(topic, "mtgPriority"), kDefaultPriority);
  RefVar items(Variable(frame, "priorityItems"));
  if (ISNIL(items.Get())) items = ROMObjectAt(ROMMagicPointerIndex("priorityItems"));
  // A priority without a bitmap in the array draws nothing.
  if (!IsArray(items.Get()) || priority < 0 || priority >= Length(items.Get())) return;
  DrawStripCell(view, RefVar(GetArraySlotRef(items.Get(), priority)), r, 0, mode);
}

// Balances the deferral of screen updates however the layout pass ends.
class TDeferredDrawing {
 public:
  TDeferredDrawing() { StartDrawing(nullptr, nullptr); }
  ~TDeferredDrawing() { StopDrawing(nullptr, nullptr); }
  TDeferredDrawing(const TDeferredDrawing&) = delete;
  TDeferredDrawing& operator=(const TDeferredDrawing&) = delete;
};

// The view of a frame argument that must be a list view's.
TView* ViewArgument(const RefVar& frame) {
  return FailGetView(frame);
}

}  // namespace list_view

// ----- The topic model -----

namespace list_topics {

using namespace list_view;

long TopicLevel(const RefVar& topic) {
  // A topic without a level is at level 1, the outermost default.
  return IntegerOr(Slot(topic, "level"), 1);
}

bool TopicVisible(const RefVar& topic) {
  // The count goes up once for each collapsed topic above this one, so a topic shows only when all
  // of those are expanded.
  return IntegerOr(Slot(topic, "hideCount"), 0) == 0;
}

long TopicTop(const RefVar& topic) {
  RefVar bounds(Slot(topic, "viewBounds"));
  return IntegerValueOf(Slot(bounds, "top"));
}

long TopicBottom(const RefVar& topic) {
  RefVar bounds(Slot(topic, "viewBounds"));
  long top = IntegerValueOf(Slot(bounds, "top"));
  long bottom = IntegerValueOf(Slot(bounds, "bottom"));
  // Even a short topic takes the minimum height: top 50 and bottom 58 give 66, leaving room for
  // its marker.
  return std::max(bottom, top + kTopicMinHeight);
}

long TopicHeight(const RefVar& topic) {
  return TopicBottom(topic) - TopicTop(topic);
}

void FixTopic(const RefVar& topic, long top) {
  Rect b = TopicBounds(topic);
  // Moves the topic to the new top and keeps its height. The result is stored as a new bounds
  // frame, so a clone that shares the old one with its original leaves the original in place.
  OffsetRect(&b, 0, top - b.top);
  SetFrameSlot(topic, RefVar(SymbolRef("viewBounds")), RefVar(ToObject(b)));
}

long FamilySize(const RefVar& topics, long index) {
  long level = TopicLevel(RefVar(TopicAt(topics, index)));
  long n = TopicCount(topics);
  long size = 1;
  // The topic itself counts. With levels 1, 2, 3, 2, 1 the family at index 0 has 4 members and the
  // one at index 1 has 2. Hidden members are included.
  while (index + size < n && TopicLevel(RefVar(TopicAt(topics, index + size))) > level)
    ++size;
  return size;
}

long FamilyBottom(const RefVar& topics, long index) {
  long size = FamilySize(topics, index);
  // Walks back from the family's end to its last visible member; a collapsed family ends at the
  // topic's own bottom.
  for (long j = index + size - 1; j > index; --j) {
    RefVar member(TopicAt(topics, j));
    if (TopicVisible(member)) return TopicBottom(member);
  }
  return TopicBottom(RefVar(TopicAt(topics, index)));
}

long VisibleTopicIndex(const RefVar& topics, long index, long firstTopic) {
  TopicAt(topics, index);  // an index outside the topics is the array's index error
  long visible = 0;
  // Counts the visible topics up to and including index. With topics 1 and 2 hidden and firstTopic
  // 0, index 3 gives 2 - 1 - 0 = 1. A hidden topic gets the number of the visible one before it,
  // and a negative result lies before the first topic.
  for (long j = 0; j <= index; ++j)
    if (TopicVisible(RefVar(TopicAt(topics, j)))) ++visible;
  return visible - 1 - firstTopic;
}

bool IsCollapsed(const RefVar& topics, long index) {
  // The last topic has nothing after it to hide.
  if (index >= TopicCount(topics) - 1) return false;
  RefVar topic(TopicAt(topics, index));
  RefVar next(TopicAt(topics, index + 1));
  // Only the next topic is looked at, since collapsing hides the family's first member along with
  // the rest. A topic hidden by a collapsed one above can also read as collapsed.
  return TopicLevel(next) > TopicLevel(topic) && !TopicVisible(next);
}

// Raises (by 1) or lowers (by -1, not below 0) `hideCount` of the family after the topic.
Ref ChangeFamily(const RefVar& topics, long index, bool collapse, bool* changed) {
  *changed = false;
  // No family follows the last topic, so the request succeeds with nothing changed.
  if (index >= TopicCount(topics) - 1) return TRUEREF;
  RefVar topic(TopicAt(topics, index));
  // A topic that is hidden itself is refused with NIL and its family is left alone.
  if (!TopicVisible(topic)) return NILREF;
  // Already in the wanted state. Counting again would need a second expand to undo one collapse.
  if (IsCollapsed(topics, index) == collapse) return TRUEREF;
  long level = TopicLevel(topic);
  long n = TopicCount(topics);
  RefVar tag(SymbolRef("hideCount"));
  for (long j = index + 1; j < n; ++j) {
    RefVar member(TopicAt(topics, j));
    if (TopicLevel(member) <= level) break;
    long count = IntegerOr(Slot(member, "hideCount"), 0);
    // Counting keeps inner collapses. With levels 1, 2, 3, collapsing index 1 and then index 0
    // gives the members counts 1 and 2; expanding index 0 leaves 0 and 1, so the innermost stays
    // hidden.
    count = collapse ? count + 1 : std::max(count - 1, 0L);
    SetFrameSlot(member, tag, RefVar(MAKEINT(count)));
  }
  *changed = true;
  return TRUEREF;
}

Ref CollapseTopic(const RefVar& topics, long index, bool* changed) {
  bool ignored = false;
  // Lets callers pass null when they do not need to know whether anything changed.
  return ChangeFamily(topics, index, true, changed != nullptr ? changed : &ignored);
}

Ref ExpandTopic(const RefVar& topics, long index, bool* changed) {
  bool ignored = false;
  return ChangeFamily(topics, index, false, changed != nullptr ? changed : &ignored);
}

long ListBottom(const RefVar& topics, long lastTopic) {
  long n = TopicCount(topics);
  if (n == 0) return 0;
  // A layout with minimal children stops early, and topics after lastTopic have not been given new
  // bounds, so their stored bottoms are not used.
  if (lastTopic >= 0) return TopicBottom(RefVar(TopicAt(topics, lastTopic)));
  for (long j = n - 1; j >= 0; --j) {
    RefVar topic(TopicAt(topics, j));
    if (TopicVisible(topic)) return TopicBottom(topic);
  }
  // With all topics hidden, the first one's bottom stands in for the list's.
  return TopicBottom(RefVar(TopicAt(topics, 0)));
}

// Describes a dragged family on its own: the members' indexes, the first one's level, clones of
// the topics and their total height.
Ref MakeDragRef(const RefVar& topics, long index) {
  long size = FamilySize(topics, index);
  RefVar first(TopicAt(topics, index));
  RefVar indexes(MakeArray(size));
  RefVar clones(MakeArray(size));
  long height = 0;
  for (long k = 0; k < size; ++k) {
    RefVar topic(TopicAt(topics, index + k));
    SetArraySlotRef(indexes.Get(), k, MAKEINT(index + k));
    RefVar clone(Clone(topic));
    // The clones are stacked from 0, so their tops are relative to the dragged family. The
    // originals keep their places in the list.
    FixTopic(clone, height);
    SetArraySlotRef(clones.Get(), k, clone.Get());
    // Hidden members add no height, though the first topic does even when hidden. Heights 16, 16
    // (hidden) and 30 give tops 0, 16 and 16 and a total of 46.
    if (k == 0 || TopicVisible(topic)) height += TopicHeight(topic);
  }
  RefVar ref(AllocateFrame());
  SetFrameSlot(ref, RefVar(SymbolRef("index")), indexes);
  SetFrameSlot(ref, RefVar(SymbolRef("level")), RefVar(MAKEINT(TopicLevel(first))));
  SetFrameSlot(ref, RefVar(SymbolRef("topics")), clones);
  SetFrameSlot(ref, RefVar(SymbolRef("height")), RefVar(MAKEINT(height)));
  return ref.Get();
}

void ArrayAppend(const RefVar& frame, const RefVar& slot, const RefVar& value) {
  RefVar array(GetFrameSlotRef(frame.Get(), slot.Get()));
  // A slot that is missing or holds something other than an array is replaced by a new one-element
  // array; an existing array grows in place.
  if (!IsArray(array.Get())) {
    RefVar fresh(MakeArray(1));
    SetArraySlotRef(fresh.Get(), 0, value.Get());
    SetFrameSlot(frame, slot, fresh);
    return;
  }
  AddArraySlot(array, value);
}

}  // namespace list_topics

// ----- Child templates and layout -----

Ref ChildTemplateFromTopic(const RefVar& frame, const RefVar& topic) {
  using namespace list_view;
  RefVar canonical(SlotOrROMObject(frame, "canonicalParaTopic"));
  if (!IsFrame(canonical.Get()))
    ThrowExInterpreterWithSymbol(kInterpErrUndefinedVariable, RefVar(SymbolRef("canonicalParaTopic")));
  // The canonical paragraph is shared by the topics, so it is cloned before this topic's slots go
  // in.
  RefVar child(Clone(canonical));
  RefVar styles(Slot(topic, "styles"));
  SetFrameSlot(child, RefVar(SymbolRef("viewBounds")), RefVar(Slot(topic, "viewBounds")));
  SetFrameSlot(child, RefVar(SymbolRef("text")), RefVar(Slot(topic, "text")));
  SetFrameSlot(child, RefVar(SymbolRef("styles")), styles);
  if (IsArray(styles.Get()) && Length(styles.Get()) > 0) {
    Ref font = GetArraySlotRef(styles.Get(), 1);
    // Only an integer font from the styles becomes the viewFont; other kinds stay in styles alone.
    if (ISINT(font)) SetFrameSlot(child, RefVar(SymbolRef("viewFont")), RefVar(font));
  }
  RefVar topicFont(Slot(frame, "topicFont"));
  // Set after the font from the styles, so the list's topicFont wins when both are there.
  if (NOTNIL(topicFont.Get())) SetFrameSlot(child, RefVar(SymbolRef("viewFont")), topicFont);
  long found = 0;
  Ref source = GetProtoVariable(topic, RefVar(SymbolRef("source")), &found);
  // A source slot that is there but NIL makes the paragraph read-only. A topic with no source slot
  // at all keeps its flags, which is why found is tested as well.
  if (found != 0 && ISNIL(source)) {
    RefVar flagsTag(SymbolRef("viewFlags"));
    long flags = IntegerOr(Slot(child, "viewFlags"), 0);
    SetFrameSlot(child, flagsTag, RefVar(MAKEINT(flags | static_cast<long>(vReadOnly))));
  }
  return child.Get();
}

namespace list_view {

long FirstBaseline(TView* paragraph) {
  if (gListViewParagraphHooks.firstBaseline != nullptr)
    return gListViewParagraphHooks.firstBaseline(paragraph);
  // Without hooks a paragraph's first and last baselines are both its top, and the next one
  // belongs at its bottom, so paragraphs are stacked by their edges.
  return paragraph->viewBounds.top;
}

long LastBaseline(TView* paragraph) {
  if (gListViewParagraphHooks.lastBaseline != nullptr) return gListViewParagraphHooks.lastBaseline(paragraph);
  return paragraph->viewBounds.top;
}

long NextBaseline(TView* paragraph, TView* next) {
  if (gListViewParagraphHooks.nextBaseline != nullptr)
    return gListViewParagraphHooks.nextBaseline(paragraph, next);
  return paragraph->viewBounds.bottom;
}

}  // namespace list_view

// Places a paragraph below the previous one: baselines at least 16 apart, tops too, the left edge at
// left and the right edge at right (both in the list view's coordinates; negative leaves the edge).
void AdjustListParagraph(TView* list, TView* previous, TView* paragraph, long left, long right) {
  using namespace list_view;
  // viewBounds are in the coordinates of the list's own bounds, while left and right count from
  // the list's corner, so both offsets are kept for converting.
  const long listTop = list->viewBounds.top;
  const long listLeft = list->viewBounds.left;
  Rect b = paragraph->viewBounds;
  long first = FirstBaseline(paragraph);
  long baseline = 0;
  // Starts at the minimum so that the first paragraph, with none above it, passes the gap test
  // below.
  long gap = kTopicMinHeight;
  if (previous != nullptr) {
    // Without hooks, a previous paragraph from 100 to 140 gives max(116, 140) = 140, and one from
    // 100 to 108 gives max(116, 108) = 116.
    baseline = std::max(LastBaseline(previous) + kTopicMinHeight, NextBaseline(previous, paragraph));
  } else {
    RefVar frame(list->context.Get());
    // first - b.top is the depth of the baseline within the paragraph, so the top lands topMargin
    // below the list's top.
    baseline = first + listTop - b.top + IntegerOr(Slot(frame, "topMargin"), 0);
  }
  // The bounds move so that the first baseline lies at its new place.
  OffsetRect(&b, 0, baseline - first);
  if (previous != nullptr) gap = b.top - previous->viewBounds.top;
  // The two edges are set separately, so giving one of them changes the width.
  if (left >= 0) b.left = static_cast<int16_t>(listLeft + left);
  if (right >= 0) b.right = static_cast<int16_t>(listLeft + right);
  // Baselines can be far enough apart while the tops are not, as when a larger font follows a
  // smaller one. Tops 12 apart move the paragraph down by 4 more.
  if (gap < kTopicMinHeight) OffsetRect(&b, 0, kTopicMinHeight - gap);
  // Back to coordinates within the list, which is what SetBounds is given.
  OffsetRect(&b, -listLeft, -listTop);
  paragraph->SetBounds(b);
}

// Adds one paragraph view per topic, lets AdjustListParagraph place it below the one before, and
// reads the bounds back. The answer holds the recorded templates in topic order; it can be shorter
// than the topics, so a template's index slot, not its position, says which topic it belongs to.
Ref SetupListChildren(TView* list, long start, bool all) {
  using namespace list_view;
  using namespace list_topics;
  RefVar frame(list->context.Get());
  RefVar topics(TopicsOf(frame));
  const long n = TopicCount(topics);
  const long flags = ListFlagsOf(frame);
  const bool minimal = NOTNIL(Variable(frame, "minimalChildren"));
  // 1. The visible area, and the paragraphs' edges.
  Rect visible = list->viewBounds;
  // The port's clip narrows the area by its bounding box, so a minimal layout builds no more than
  // can show.
  if (GrafPort* port = GetCurrentPort(); port != nullptr && port->clipRgn != nullptr) {
    Rect clip = (*port->clipRgn)->rgnBBox;
    SectRect(&visible, &clip, &visible);
  }
  // The bounds it is compared with below are relative to the list, so the visible area is made
  // relative too.
  OffsetRect(&visible, -list->viewBounds.left, -list->viewBounds.top);
  const long right =
      (list->viewBounds.right - list->viewBounds.left) + IntegerOr(Slot(frame, "rightIndent"), 0);
  const long indentBase = GadgetWidthOf(frame);
  RefVar lastTag(SymbolRef("lastTopic"));
  // 2. With minimal children the pass may stop early.
  if (minimal) SetVariable(frame, lastTag, RefVar(MAKEINT(n - 1)));
  // 3. The measuring views never reach the screen.
  TDeferredDrawing deferred;
  // Sized for all the topics and cut down at the end, because skipped ones are not known
  // beforehand.
  RefVar result(MakeArray(n));
  long recorded = 0;
  TView* previous = nullptr;
  RefVar flagsTag(SymbolRef("viewFlags"));
  RefVar indexTag(SymbolRef("index"));
  RefVar boundsTag(SymbolRef("viewBounds"));
  // 4. One paragraph per topic.
  for (long i = std::max(start, 0L); i < n; ++i) {
    RefVar topic(TopicAt(topics, i));
    // Hidden topics take no part unless all is set, and so do not push the later ones down.
    if (!all && !TopicVisible(topic)) continue;
    RefVar child(ChildTemplateFromTopic(frame, topic));
    // With gaps totalling 24, a level 2 topic is indented 24 + 2 * 20 = 64. With neither markers
    // nor priorities it takes 44, since no column is needed for them.
    long indent = indentBase + kTopicLevelIndent * TopicLevel(topic);
    if ((flags & kListNoMarkers) != 0 && (flags & kListPriorityMarks) == 0) indent -= kTopicLevelIndent;
    RefVar savedFlags(Slot(child, "viewFlags"));
    long childFlags = IntegerOr(savedFlags.Get(), 0);
    // The measuring view must not run its template's scripts, so it is built with vNoScripts and
    // an index of -1. The flags go back right after AddView, and the template handed to the caller
    // behaves normally.
    SetFrameSlot(child, flagsTag, RefVar(MAKEINT(childFlags | static_cast<long>(vNoScripts))));
    SetFrameSlot(child, indexTag, RefVar(MAKEINT(-1)));
    TView* paragraph = list->AddView(child);
    SetFrameSlot(child, flagsTag, savedFlags);
    // A topic whose view could not be made, or did not survive, is left out of the answer.
    if (paragraph == nullptr || !IsLiveView(paragraph)) continue;
    AdjustListParagraph(list, previous, paragraph, indent, right);
    Rect b = paragraph->viewBounds;
    OffsetRect(&b, -list->viewBounds.left, -list->viewBounds.top);
    // Set before the tests below, because a paragraph above the visible area still decides where
    // the next one goes.
    previous = paragraph;
    if (minimal) {
      // Paragraphs run downwards, so once one starts below the visible area the later ones are not
      // needed. lastTopic then names the topic before it, which tells the drawing and ListBottom
      // where to stop.
      if (b.top > visible.bottom) {
        SetVariable(frame, lastTag, RefVar(MAKEINT(i - 1)));
        break;
      }
      // A paragraph wholly above the visible area is measured but not recorded, and its topic
      // keeps its old bounds.
      if (b.bottom < visible.top) continue;
    }
    // The template and the topic both take the laid-out bounds, so that the child built from the
    // template stands where it was measured.
    SetFrameSlot(child, indexTag, RefVar(MAKEINT(i)));
    SetFrameSlot(child, boundsTag, RefVar(ToObject(b)));
    // recorded moves only here, so the answer has no gaps where topics were skipped.
    SetArraySlotRef(result.Get(), recorded++, child.Get());
    SetFrameSlot(topic, boundsTag, RefVar(ToObject(b)));
  }
  // 5. No measuring view stays.
  list->RemoveAllViews();
  SetLength(result, recorded);
  return result.Get();
}

// ----- The view -----

void TListView::Constructor(const RefVar& contextFrame, TView* parentView) {
  TEditView::Constructor(contextFrame, parentView);
  // No drag is under way, so DrawHilitedData falls through to the edit view's own drawing.
  draggedTopic = kNoDraggedTopic;
}

Ref TListView::Topics() {
  // Read from the context at each call, so the methods see a topics array that a script has
  // replaced. A missing slot is an error here, not an empty list.
  return list_view::TopicsOf(RefVar(context.Get()));
}

Ref TListView::Topic(long index) {
  RefVar topics(Topics());
  return GetArraySlotRef(topics.Get(), index);
}

long TListView::NTopics() {
  return list_view::TopicCount(RefVar(Topics()));
}

long TListView::TopicLevel(long index) {
  return list_topics::TopicLevel(RefVar(Topic(index)));
}

bool TListView::TopicVisible(long index) {
  return list_topics::TopicVisible(RefVar(Topic(index)));
}

long TListView::GadgetWidth() {
  return list_view::GadgetWidthOf(RefVar(context.Get()));
}

long TListView::ListFlags() {
  return list_view::ListFlagsOf(RefVar(context.Get()));
}

void TListView::MarkerBounds(long index, Rect* r) {
  *r = list_view::MarkerBoundsOf(RefVar(context.Get()), RefVar(Topic(index)));
}

void TListView::DrawTopicMarker(long index, long cell, long mode) {
  list_view::DrawMarker(this, RefVar(context.Get()), RefVar(Topic(index)), cell, mode);
}

Ref TListView::TopicIndexToView(long index) {
  RefVar frame(context.Get());
  long visible = list_topics::VisibleTopicIndex(RefVar(Topics()), index, list_view::FirstTopicOf(frame));
  // Children stand only for shown topics, so a number before the first or past the last has no
  // view and gives NIL.
  if (visible < 0 || visible >= children->Count()) return NILREF;
  auto* child = static_cast<TView*>(children->At(visible));
  // The answer is the child's frame, for scripts, rather than the view pointer.
  return child != nullptr ? child->context.Get() : NILREF;
}

long TListView::ListBottom() {
  RefVar frame(context.Get());
  long last = -1;
  // Only a minimal layout sets a meaningful limit; otherwise -1 makes the search start from the
  // last topic.
  if (NOTNIL(list_view::Variable(frame, "minimalChildren")))
    last = IntegerOr(list_view::Variable(frame, "lastTopic"), -1);
  return list_topics::ListBottom(RefVar(Topics()), last);
}

void TListView::AdjustParagraph(TView* previous, TView* paragraph, long left, long right) {
  AdjustListParagraph(this, previous, paragraph, left, right);
}

Ref TListView::SetupVisibleChildren(long start, bool all) {
  return SetupListChildren(this, start, all);
}

long TListView::FamilySize(long index) {
  return list_topics::FamilySize(RefVar(Topics()), index);
}

void TListView::DrawGadgets(long index, long flags, long markerCell) {
  RefVar frame(context.Get());
  RefVar topic(Topic(index));
  // A priority takes the marker's place, so the two are never drawn together. The check box is
  // separate and can join either.
  if ((flags & kListPriorityMarks) != 0)
    list_view::DrawPriority(this, frame, topic, flags, 0);
  else if ((flags & kListNoMarkers) == 0)
    list_view::DrawMarker(this, frame, topic, markerCell, 0);
  if ((flags & kListCheckBoxes) != 0) list_view::DrawCheck(this, frame, topic, flags, -1);
}

void TListView::RealDraw(Rect& area) {
  using namespace list_view;
  RefVar frame(context.Get());
  RefVar topics(Topics());
  const long n = TopicCount(topics);
  const long flags = ListFlagsOf(frame);
  const long first = FirstTopicOf(frame);
  const long last = IntegerOr(Variable(frame, "lastTopic"), n - 1);
  const bool reflow = NOTNIL(Variable(frame, "ReFlow"));
  // During a reflow the visibility and area tests are dropped, unless reflowOptions is Visible.
  // Topics from first to last then get their gadgets even when they are hidden.
  const bool tests = !reflow || EQRef(Variable(frame, "reflowOptions"), SymbolRef("Visible"));
  Rect local = area;
  // Topic bounds are relative to the list, so the area is converted before they are compared.
  OffsetRect(&local, -viewBounds.left, -viewBounds.top);
  for (long i = std::max(first, 0L); i < n && i <= last; ++i) {
    RefVar topic(TopicAt(topics, i));
    if (tests) {
      if (!list_topics::TopicVisible(topic)) continue;
      long top = list_topics::TopicTop(topic);
      // Leaving the loop here relies on the tops of visible topics growing with their index, as
      // the layout sets them.
      if (top > local.bottom) break;
      // A marker reaches 16 pixels below its topic's top. For an area starting at 100, a topic at
      // 84 is still drawn and one at 83 is not.
      if (top < local.top - kTopicMinHeight) continue;
    }
    // All topics show the collapsed marker during a reflow, whatever their families' state.
    long cell = reflow || list_topics::IsCollapsed(topics, i) ? kMarkerCollapsed : kMarkerExpanded;
    DrawGadgets(i, flags, cell);
  }
}

void TListView::DrawHilitedData() {
  RefVar topics(Topics());
  const long n = list_view::TopicCount(topics);
  // With no drag, or an index the topics no longer reach, the hilited data is the edit view's own
  // selection.
  if (draggedTopic == kNoDraggedTopic || draggedTopic < 0 || draggedTopic >= n) {
    TEditView::DrawHilitedData();
    return;
  }
  RefVar frame(context.Get());
  const long flags = list_view::ListFlagsOf(frame);
  const long first = list_view::FirstTopicOf(frame);
  // The whole family is drawn with the dragged topic, since it moves as one. Its hidden members
  // are passed over below.
  const long size = list_topics::FamilySize(topics, draggedTopic);
  TViewOperation operation(this);
  for (long j = draggedTopic; j < draggedTopic + size && j < n; ++j) {
    // Drawing can end in the view being removed, so this is asked before each topic and its
    // members are not used after that.
    if (operation.Gone()) return;
    RefVar topic(list_view::TopicAt(topics, j));
    if (j != draggedTopic && !list_topics::TopicVisible(topic)) continue;
    if ((flags & kListPriorityMarks) != 0)
      list_view::DrawPriority(this, frame, topic, flags, 0);
    else
      list_view::DrawMarker(this, frame, topic,
                            list_topics::IsCollapsed(topics, j) ? kMarkerCollapsed : kMarkerExpanded, 0);
    if ((flags & kListCheckBoxes) != 0) list_view::DrawCheck(this, frame, topic, flags, -1);
    // The stored numbers are for topics, so each is turned into a child number before the
    // paragraph is drawn. One without a child view shows its gadgets only.
    long visible = list_topics::VisibleTopicIndex(topics, j, first);
    if (visible >= 0 && visible < children->Count()) {
      auto* child = static_cast<TView*>(children->At(visible));
      if (child != nullptr && IsLiveView(child)) child->Draw(child->viewBounds, false);
    }
  }
}

// ----- Script functions -----

namespace list_view {

long IndexArgument(const RefVar& value) {
  return IntegerArgument(value);
}

Ref FAdjustParagraph(const RefVar& rcvr, const RefVar& previous, const RefVar& paragraph, const RefVar& left,
                     const RefVar& right) {
  TView* list = ViewArgument(rcvr);
  TView* before = ISNIL(previous.Get()) ? nullptr : FailGetView(previous);
  TView* view = FailGetView(paragraph);
  // NIL for either edge becomes -1, which leaves that edge where it is. A NIL previous places the
  // paragraph as the list's first.
  long l = ISNIL(left.Get()) ? -1 : IntegerArgument(left);
  long r = ISNIL(right.Get()) ? -1 : IntegerArgument(right);
  AdjustListParagraph(list, before, view, l, r);
  return TRUEREF;
}

Ref FChildTemplateFromTopic(const RefVar& rcvr, const RefVar& topic) {
  return ChildTemplateFromTopic(rcvr, topic);
}

Ref ChangeTopic(const RefVar& rcvr, const RefVar& index, const RefVar& redo, bool collapse) {
  RefVar topics(TopicsOf(rcvr));
  long i = IndexArgument(index);
  bool changed = false;
  // The answer is NIL only for a hidden topic. It is true when the family was already in the
  // wanted state, so it does not tell a script that something changed; the flag does that here.
  RefVar answer(collapse ? list_topics::CollapseTopic(topics, i, &changed)
                         : list_topics::ExpandTopic(topics, i, &changed));
  // Only a change rebuilds the children.
  if (changed && NOTNIL(redo.Get())) FRedoChildrenX(rcvr);
  return answer.Get();
}

Ref FCollapseTopic(const RefVar& rcvr, const RefVar& index, const RefVar& redo) {
  return ChangeTopic(rcvr, index, redo, true);
}

Ref FExpandTopic(const RefVar& rcvr, const RefVar& index, const RefVar& redo) {
  return ChangeTopic(rcvr, index, redo, false);
}

Ref FFamilyBottom(const RefVar& rcvr, const RefVar& index) {
  return MAKEINT(list_topics::FamilyBottom(RefVar(TopicsOf(rcvr)), IndexArgument(index)));
}

Ref FIsCollapsed(const RefVar& rcvr, const RefVar& index) {
  return MakeTruth(list_topics::IsCollapsed(RefVar(TopicsOf(rcvr)), IndexArgument(index)));
}

Ref FListBottom(const RefVar& rcvr) {
  RefVar topics(TopicsOf(rcvr));
  long last = -1;
  // The same limit as TListView::ListBottom, worked out from the frame so that no open view is
  // needed.
  if (NOTNIL(Variable(rcvr, "minimalChildren"))) last = IntegerOr(Variable(rcvr, "lastTopic"), -1);
  return MAKEINT(list_topics::ListBottom(topics, last));
}

Ref FMakeDragRef(const RefVar& rcvr, const RefVar& index) {
  return list_topics::MakeDragRef(RefVar(TopicsOf(rcvr)), IndexArgument(index));
}

Ref FMarkerBounds(const RefVar& rcvr, const RefVar& topic) {
  // The result is relative to the list, like the topic bounds it comes from.
  return ToObject(MarkerBoundsOf(rcvr, topic));
}

Ref FSetupVisibleChildren(const RefVar& rcvr, const RefVar& start, const RefVar& all, const RefVar&) {
  TView* list = ViewArgument(rcvr);
  // The fourth parameter is accepted so that calls with three arguments match, but its value is
  // not used.
  return SetupListChildren(list, IndexArgument(start), NOTNIL(all.Get()));
}

Ref FTopicBottom(const RefVar&, const RefVar& topic) {
  return MAKEINT(list_topics::TopicBottom(topic));
}

Ref FTopicIndexToView(const RefVar& rcvr, const RefVar& index) {
  TView* view = ViewArgument(rcvr);
  long i = IndexArgument(index);
  // The class test comes before the cast: a view of another class has no topics to look up and
  // gives NIL.
  if (view->DerivedFrom(kListViewClass)) return static_cast<TListView*>(view)->TopicIndexToView(i);
  return NILREF;
}

Ref FVisibleTopicIndex(const RefVar& rcvr, const RefVar& index) {
  return MAKEINT(
      list_topics::VisibleTopicIndex(RefVar(TopicsOf(rcvr)), IndexArgument(index), FirstTopicOf(rcvr)));
}

// The numbers count the script's arguments without the receiver, which each function takes first:
// FListBottom has 0 and FAdjustParagraph has 4. A changed signature needs its number changed as
// well.
constexpr SNativeRegistration kListNatives[] = {
    {"FAdjustParagraph", FAdjustParagraph, 4},
    {"FChildTemplateFromTopic", FChildTemplateFromTopic, 1},
    {"FCollapseTopic", FCollapseTopic, 2},
    {"FExpandTopic", FExpandTopic, 2},
    {"FFamilyBottom", FFamilyBottom, 1},
    {"FIsCollapsed", FIsCollapsed, 1},
    {"FListBottom", FListBottom, 0},
    {"FMakeDragRef", FMakeDragRef, 1},
    {"FMarkerBounds", FMarkerBounds, 1},
    {"FSetupVisibleChildren", FSetupVisibleChildren, 3},
    {"FTopicBottom", FTopicBottom, 1},
    {"FTopicIndexToView", FTopicIndexToView, 1},
    {"FVisibleTopicIndex", FVisibleTopicIndex, 1},
};

}  // namespace list_view

// Gives code outside this namespace the list's own check drawing. A negative state draws the
// topic's current one.
void DrawListCheck(TView* list, const RefVar& frame, const RefVar& topic, long flags, long state) {
  list_view::DrawCheck(list, frame, topic, flags, state);
}

// The mode goes through to the bitmap copy, so a caller can draw the priority in another way than
// the list's usual 0.
void DrawListPriority(TView* list, const RefVar& frame, const RefVar& topic, long flags, long mode) {
  list_view::DrawPriority(list, frame, topic, flags, mode);
}

void RegisterListViewClass() {
  // Gives the class number its factory, so a template with that number becomes a TListView.
  RegisterViewClass(kListViewClass, [] { return static_cast<TView*>(new TListView); });
}

void RegisterListViewNatives() {
  RegisterNativeFunctions<list_view::kListNatives>();
}
