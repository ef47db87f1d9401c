// The outline view and the help outline: building the topic records from the browser, expanding and
// collapsing, geometry and hit testing, drawing, taps and scrolling; the links between topics and the
// book's pages; the outline natives. The view may be closed by what a tap runs (an outline click
// script, a page turn, `BrowserClose`), so every step after such a call checks that the view is still
// there, and every topic index read back is checked against the topics that exist then.
#include "system/books/Outline.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"
#include "system/books/PageNatives.h"
#include "system/books/PageTurning.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DrawingFunctions.h"
#include "views/core/PenInput.h"
#include "views/core/SyncScroll.h"
#include "views/core/ViewClasses.h"

namespace outline_cpp {
namespace {

constexpr UniChar kReturnChar = 13;
constexpr long kBoldFace = 1;
constexpr long kTextInset = 3;
constexpr long kTruncateMargin = 2;
constexpr long kMarkerInset = 2;
constexpr long kHideParameter = 0x8000000;

// Clamps instead of wrapping, so a topic scrolled far away stays outside the view: 40000 becomes
// 32767, where a plain cast would give -25536.
int16_t Short(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, INT16_MIN, INT16_MAX));
}

long IntegerOf(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

Ref OutlineTag(const char* name) {
  return Intern(name);
}

// Element k of an array; an index outside it raises the object system's index error.
Ref Element(const RefVar& array, long k) {
  return GetArraySlotRef(array.Get(), k);
}

// Element k of an array, NIL when the value is no array or k lies outside it.
Ref ElementOrNil(const RefVar& array, long k) {
  if (!IsArray(array) || k < 0 || k >= Length(array)) return NILREF;
  return GetArraySlotRef(array.Get(), k);
}

// A text style made from a font spec for the length of a scope.
class TOutlineStyle {
 public:
  explicit TOutlineStyle(const RefVar& font) { CreateTextStyleRecord(font, &fStyle); }
  ~TOutlineStyle() { DisposeStyleRecord(&fStyle); }
  // Copying is forbidden because both copies would dispose of the same style record.
  TOutlineStyle(const TOutlineStyle&) = delete;
  TOutlineStyle& operator=(const TOutlineStyle&) = delete;
  StyleRecord* Style() { return &fStyle; }

 private:
  StyleRecord fStyle{};
};

}  // namespace
}  // namespace outline_cpp

using namespace outline_cpp;

// ----- Construction and the browser -----

TOutline::~TOutline() {
  FreeTopics();
}

// Pointer and count are cleared together, since the loops over the topics are bounded by the count
// alone.
void TOutline::FreeTopics() {
  if (fTopics != nullptr) DisposPtr(reinterpret_cast<Ptr>(fTopics));
  fTopics = nullptr;
  fTopicCount = 0;
}

// Prepares what the topics depend on and then builds them. RefreshTopics reads the browser's list
// into topic records, whose tops are offsets from the start of the outline, not view coordinates.
// Expand and Collapse later move those tops, the scroll position selects a window over them, and
// TopicRect turns them into view coordinates for drawing. Taps go the other way, through FindTopic
// to an index, which becomes the selection that ClickCommand works on.
void TOutline::Constructor(const RefVar& context, TView* parentView) {
  TView::Constructor(context, parentView);
  RefVar font(GetProto(RefVar(OutlineTag("viewFont"))));
  // A view without a font of its own draws in the user's font, as paragraphs do.
  if (ISNIL(font.Get())) font = GetPreference(RefVar(OutlineTag("userFont")));
  fFont = font;
  FontInfo info{};
  if (NOTNIL(font.Get())) {
    TOutlineStyle style(font);
    GetStyleFontInfo(style.Style(), &info);
  }
  fLineHeight = info.ascent + info.descent + info.leading;
  fAscent = info.ascent;
  Ref viewable = GetVar(RefVar(OutlineTag("viewableTopics")));
  fViewableTopics = ISNIL(viewable) ? kDefaultViewableTopics : IntegerOf(viewable);
  // Must follow the line height, which decides the top of every topic after the first line.
  RefreshTopics(0);
  fMarker = -1;
}

Ref TOutline::Browser() {
  if (NOTNIL(fBrowserCache.Get())) return fBrowserCache.Get();
  RefVar browsers(GetVar(RefVar(OutlineTag("browsers"))));
  // A negative index stands for the first browser. A NIL result is not kept as an answer: the next
  // call looks again.
  fBrowserCache = ElementOrNil(browsers, fBrowserIndex < 0 ? 0 : fBrowserIndex);
  return fBrowserCache.Get();
}

Ref THelpOutline::Browser() {
  RefVar book(GetVar(RefVar(OutlineTag("bookRef"))));
  if (!IsFrame(book)) return NILREF;
  RefVar browsers(BookSlot(book, "browsers"));
  return ElementOrNil(browsers, 0);
}

Ref TOutline::List() {
  if (NOTNIL(fListCache.Get())) return fListCache.Get();
  RefVar browser(Browser());
  if (!IsFrame(browser)) return NILREF;
  RefVar list(BookSlot(browser, "list"));
  // With a `Header` the list is an array of lists, one per pane. fHeader therefore has to be right
  // before the first call after a refresh, because the list found here is cached.
  if (fHeader) list = ElementOrNil(list, fPane);
  fListCache = list;
  return fListCache.Get();
}

Ref TOutline::TopicFrame(long i) {
  RefVar list(List());
  return ElementOrNil(list, i);
}

long TOutline::CountTopics() {
  RefVar list(List());
  return IsArray(list) ? Length(list) : 0;
}

long TOutline::PaneIndex() {
  Ref pane = GetVar(RefVar(OutlineTag("paneIndex")));
  return ISNIL(pane) ? -1 : IntegerOf(pane);
}

Ref TOutline::TopicByName(const RefVar&) {
  return NILREF;
}

// ----- Building the topics -----

void TOutline::InitTopics() {
  // The index must be set before Browser() is called, which caches the browser it finds. Without
  // `paneIndex` it stays at the -1 that RefreshTopics put there; only an index of exactly 0 makes
  // the outline follow the current page.
  Ref pane = GetVar(RefVar(OutlineTag("paneIndex")));
  if (NOTNIL(pane)) fBrowserIndex = IntegerOf(pane);
  RefVar browser(Browser());
  fDynamic = BookHasSlot(browser, "dynamic");
  fHeader = BookHasSlot(browser, "Header");
  const long count = CountTopics();
  FreeTopics();
  if (count > 0) {
    fTopics = reinterpret_cast<TTopic*>(NewPtr(static_cast<Size>(count) * static_cast<Size>(sizeof(TTopic))));
    if (fTopics == nullptr) OutOfMemory();
  }
  // Parents are 16-bit indexes: an outline keeps at most as many topics as they can name.
  fTopicCount = std::min<long>(count, kNoTopic);
  fRunningHeight = 0;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    for (long i = 0; i < fTopicCount; ++i) {
      TTopic topic;
      TopicInit(i, &topic);
      AddTopic(i, topic);
      if (fTopics[i].visible && fTopics[i].column != 2) fRunningHeight += fLineHeight;
    }
  });
  // A topic that cannot be built (a level that is not an integer) leaves no topics at all.
  if (thrown != nullptr) {
    FreeTopics();
    handler.PassOn();
  }
}

void TOutline::TopicInit(long i, TTopic* topic) {
  RefVar frame(TopicFrame(i));
  long level = 1;
  if (IsFrame(frame) && BookHasSlot(frame, "level")) level = IntegerOf(BookSlot(frame, "level"));
  // The level is kept in one byte, so only its low eight bits count.
  topic->level = static_cast<uint8_t>(level & 0xFF);
  topic->top = static_cast<int32_t>(fRunningHeight);
  // The hidden count starts at the number of ancestors, all collapsed, which AddTopic finds.
  topic->hidden = 0;
  // Column 0 takes the whole width; TopicRect gives 1 the left half and 2 the right half.
  topic->column = 0;
  topic->hasChildren = false;
}

void TOutline::AddTopic(long i, const TTopic& topic) {
  TTopic& t = fTopics[i];
  t = topic;
  // Topics must be added in index order: this marks the topic before, and the parent search below
  // reads all the earlier records.
  if (i > 0 && fTopics[i - 1].level < t.level) fTopics[i - 1].hasChildren = true;
  t.parent = kNoTopic;
  if (t.level == 1) {
    t.visible = true;
  } else {
    t.visible = false;
    // The nearest earlier topic with a smaller level is the parent. For levels 1, 2, 4, 3 the last
    // topic passes over the 4 and gets the 2 as its parent, so its hidden count is 2.
    for (long j = i - 1; j >= 0; --j) {
      if (fTopics[j].level < t.level) {
        t.parent = static_cast<uint16_t>(j);
        break;
      }
    }
    // With no smaller level before it, as when an outline starts at level 2, a topic has no parent
    // that could reveal it and is shown as a root.
    if (t.parent == kNoTopic) t.visible = true;
  }
  // Every collapsed ancestor hides the topic once: a topic whose level jumps past its parent's next
  // level is shown by expanding its parent, like any other child.
  t.hidden = t.parent == kNoTopic ? 0 : static_cast<uint16_t>(fTopics[t.parent].hidden + 1);
  t.expanded = false;
}

void TOutline::RefreshTopics(long pane) {
  // The caches and the index have to be cleared before InitTopics, or Browser() and List() would
  // go on answering from the old pane.
  FreeTopics();
  fBrowserIndex = -1;
  fBrowserCache = NILREF;
  fListCache = NILREF;
  fPane = pane > 0 ? 1 : pane;
  InitTopics();
  fScroll = 0;
  fSelection = -1;
  if (fBrowserIndex == 0) {
    long current = FindPageInList();
    if (current != -1) {
      // Revealing comes before scrolling: a hidden topic's top is not kept up to date until its
      // ancestors are expanded.
      RevealTopic(current);
      fSelection = current;
      ScrollToSelection();
    }
  }
  Dirty(nullptr);
}

// ----- Expanding and collapsing -----

void TOutline::Expand(long i, bool) {
  TTopic* topic = TopicPtr(i);
  if (topic == nullptr || !topic->hasChildren || topic->expanded) return;
  const long start = long{topic->top} + fLineHeight;
  long position = start;
  long j = i + 1;
  for (; j < fTopicCount && fTopics[j].level > topic->level; ++j) {
    TTopic& d = fTopics[j];
    // Each descendant loses one hiding ancestor. Those below a child that is still collapsed keep
    // a count above 0 and stay hidden, while a child that was left expanded shows its own children
    // again at once.
    if (d.hidden > 0) --d.hidden;
    d.visible = d.hidden == 0;
    if (d.column == 2) {
      d.top = static_cast<int32_t>(position - fLineHeight);
    } else {
      d.top = static_cast<int32_t>(position);
      if (d.visible) position += fLineHeight;
    }
  }
  // Hidden topics are passed over here, since their tops are set again when an ancestor is
  // expanded.
  for (; j < fTopicCount; ++j)
    if (fTopics[j].visible) fTopics[j].top = static_cast<int32_t>(fTopics[j].top + (position - start));
  topic->expanded = true;
}

void TOutline::Collapse(long i, bool) {
  TTopic* topic = TopicPtr(i);
  if (topic == nullptr || !topic->expanded) return;
  // The reverse of Expand: the last visible descendant marks the end of the block. Children at 42
  // and 56 give an end of 70, so later visible topics move up by 28. The descendants keep their
  // own expanded flags for the next Expand.
  const long start = long{topic->top} + fLineHeight;
  long end = start;
  long j = i + 1;
  for (; j < fTopicCount && fTopics[j].level > topic->level; ++j) {
    TTopic& d = fTopics[j];
    if (d.visible) end = long{d.top} + fLineHeight;
    ++d.hidden;
    d.visible = false;
  }
  for (; j < fTopicCount; ++j)
    if (fTopics[j].visible) fTopics[j].top = static_cast<int32_t>(fTopics[j].top + (start - end));
  topic->expanded = false;
}

void TOutline::AutoCollapse(long i) {
  if (TopicPtr(i) == nullptr) return;
  for (long k = 0; k < fTopicCount; ++k)
    fTopics[k].onPath = false;
  // Marks the ancestors by following the parent links. The topic itself is not marked, so if it is
  // expanded it may be the one that is collapsed below.
  for (uint16_t p = fTopics[i].parent; p != kNoTopic && p < fTopicCount; p = fTopics[p].parent)
    fTopics[p].onPath = true;
  for (long k = 0; k < fTopicCount; ++k) {
    // At most one topic is collapsed per call, the first visible expanded one that does not lead
    // to topic i. Its hidden descendants keep their state.
    if (fTopics[k].visible && fTopics[k].expanded && !fTopics[k].onPath) {
      Collapse(k, false);
      return;
    }
  }
}

void TOutline::RevealTopic(long i) {
  TTopic* topic = TopicPtr(i);
  if (topic == nullptr || topic->visible || topic->parent == kNoTopic) return;
  const long parent = topic->parent;
  // The outermost ancestor is expanded first, because Expand lays children out from their parent's
  // top, which is only current once the parent itself is visible.
  RevealTopic(parent);
  Expand(parent, false);
}

long TOutline::VisibleTopic(long i) {
  if (i < 0) return 0;
  long n = 0;
  // Counts the lines down to and including topic i, so the first topic gives 1. A column 2 topic
  // adds no line.
  for (long k = 0; k <= i && k < fTopicCount; ++k)
    if (fTopics[k].visible && fTopics[k].column != 2) ++n;
  return n;
}

// ----- Geometry, text and drawing -----

void TOutline::TopicRect(const TTopic& topic, Rect* rect, const Rect& bounds) {
  // The indent is one step per level after the first, so level 3 starts two steps in. The halves
  // for columns 1 and 2 are taken from the width left after the indent.
  const long top = long{bounds.top} + topic.top - ScrollPos();
  long left = long{bounds.left} + kOutlineIndent * topic.level - kOutlineIndent;
  long right = bounds.right;
  const long half = (right - left) / 2;
  if (topic.column == 2) left += half;
  if (topic.column == 1) right -= half;
  *rect = Rect{Short(top), Short(left), Short(top + fLineHeight), Short(right)};
}

long TOutline::TopicText(long i, UniChar* buffer, long* length) {
  // The buffer must hold kTopicTextLength characters and a terminator. Callers set *length to 0
  // beforehand, as DrawTopic does, because some of the empty results return without writing it.
  buffer[0] = 0;
  auto copy = [&](const UniChar* from, long count) {
    count = std::clamp<long>(count, 0, kTopicTextLength);
    std::memcpy(buffer, from, static_cast<size_t>(count) * sizeof(UniChar));
    buffer[count] = 0;
    *length = count;
  };
  if (!fHeader) {
    RefVar frame(TopicFrame(i));
    if (!IsFrame(frame)) return 0;
    RefVar text(BookHasSlot(frame, "name") ? BookSlot(frame, "name") : NILREF);
    // A `name` slot wins even when it holds no string; the text of the content item is used only
    // when the slot is absent.
    if (!BookHasSlot(frame, "name")) {
      RefVar item(BookSlot(frame, "item"));
      text = IsFrame(item) ? BookSlot(item, "data") : NILREF;
    }
    if (!IsString(text)) {
      *length = 0;
      return 0;
    }
    // The length in bytes includes the terminator: a 20-byte string has 20 / 2 - 1 = 9 characters.
    copy(GetCString(text), Length(text) / static_cast<long>(sizeof(UniChar)) - 1);
    return *length;
  }
  RefVar browser(Browser());
  RefVar texts(IsFrame(browser) ? BookSlot(browser, "text") : NILREF);
  RefVar text(ElementOrNil(texts, fPane));
  if (!IsString(text)) return 0;
  const UniChar* chars = GetCString(text);
  const long n = Length(text) / static_cast<long>(sizeof(UniChar)) - 1;
  // Line i begins after the i-th line end; past the last line end, the rest after it stands for
  // every further line.
  long start = 0;
  long ends = 0;
  for (long k = 0; k < n && ends < i; ++k) {
    if (chars[k] == kReturnChar || chars[k] == 0) {
      start = k + 1;
      ++ends;
    }
  }
  long end = start;
  while (end < n && chars[end] != kReturnChar && chars[end] != 0)
    ++end;
  copy(chars + start, end - start);
  return *length;
}

void TOutline::DrawTopic(long i, const Rect& rect) {
  if (i < 0 || i >= fTopicCount) return;
  UniChar text[kTopicTextLength + 1];
  long length = 0;
  TopicText(i, text, &length);
  if (length > 0 && NOTNIL(fFont.Get())) {
    long width = long{rect.right} - rect.left;
    // What DrawTopicRefs returns is taken off the room left for the topic's text.
    if (fHeader) width -= DrawTopicRefs(i, rect);
    RefVar font(fFont.Get());
    TOutlineStyle style(font);
    // The face must be set before TruncateText, so that the text is measured in the face it is
    // drawn in.
    if (fTopics[i].hasChildren) style.Style()->face = kBoldFace;
    long skip = 0;
    while (skip < length && (text[skip] == u' ' || text[skip] == u'\t' || text[skip] == kReturnChar))
      ++skip;
    long count = TruncateText(text + skip, length - skip, width - kTruncateMargin, style.Style());
    if (count > 0) {
      TextOptions options{};
      options.mode = 1;
      StyleRecord* styles[1] = {style.Style()};
      int16_t runs[1] = {static_cast<int16_t>(count)};
      // The text origin is in fixed point, and its vertical part is the baseline: the top of the
      // line plus the ascent.
      FPoint origin{static_cast<Fixed>((long{rect.left} + kTextInset) * kFixedOne),
                    static_cast<Fixed>((long{rect.top} + fAscent) * kFixedOne)};
      DrawTextOnce(text + skip, count, styles, runs, &origin, &options, nullptr);
    }
  }
  // Two neighbouring vertical lines form a bar at the left edge of the current page's topic, even
  // when that topic has no text.
  if (i == fMarker) {
    MoveTo(rect.left, long{rect.top} + kMarkerInset);
    LineTo(rect.left, long{rect.bottom} - kMarkerInset);
    MoveTo(long{rect.left} + 1, long{rect.top} + kMarkerInset);
    LineTo(long{rect.left} + 1, long{rect.bottom} - kMarkerInset);
  }
}

void TOutline::RealDraw(Rect&) {
  // Worked out on every draw, so the bar follows page turns and moves to a visible topic when the
  // exact one is collapsed.
  fMarker = !fHeader && fBrowserIndex == 0 ? WhereAreWe() : -1;
  const long n = ViewableTopics();
  long drawn = 0;
  for (long i = 0; i < fTopicCount && drawn < n; ++i) {
    // Topics above the scroll position are skipped without being counted, so the limit applies to
    // topics actually drawn.
    if (!fTopics[i].visible || fTopics[i].top < ScrollPos()) continue;
    Rect r;
    TopicRect(fTopics[i], &r, viewBounds);
    DrawTopic(i, r);
    ++drawn;
  }
  SetScrollers();
}

long TOutline::FindTopic(Point point) {
  // The point is turned into an offset from the start of the outline, the same measure as the
  // tops.
  const long y = ScrollPos() + point.v - viewBounds.top;
  if (y < 0 || fTopicCount == 0) return -1;
  const long x = long{point.h} - viewBounds.left;
  const long width = long{viewBounds.right} - viewBounds.left;
  for (long i = 0; i < fTopicCount; ++i) {
    const TTopic& t = fTopics[i];
    if (!t.visible || y >= long{t.top} + fLineHeight) continue;
    if (t.column == 1) {
      const long indent = kOutlineIndent * t.level - kOutlineIndent;
      // A point in the right half of a column 1 topic goes on to the following topics, where its
      // column 2 neighbour shares the line.
      if (x > indent + (width - indent) / 2) continue;
    }
    return i;
  }
  return -1;
}

// ----- Taps and scrolling -----

void TOutline::DoClick(const Rect& rect) {
  // The middle of the stroke's bounds decides which topic was tapped.
  Point centre{Short((long{rect.top} + rect.bottom) / 2), Short((long{rect.left} + rect.right) / 2)};
  const long chosen = FindTopic(centre);
  if (chosen == -1) return;
  TViewOperation operation(this);
  // The selection must be set before ClickCommand, which takes the tapped topic from it.
  fSelection = chosen;
  Rect r;
  // The rectangle is kept, since inverting the same area again after the action takes the
  // highlight away, even if the topics have moved by then.
  TopicRect(fTopics[chosen], &r, viewBounds);
  SoundEffect(this, RefVar(OutlineTag("clickSound")));
  StartDrawing(nullptr, nullptr);
  InvertRect(&r);
  StopDrawing(nullptr, nullptr);
  ClickCommand(-1);
  if (operation.Gone()) return;
  // What the tap ran may have built the topics anew.
  if (TTopic* topic = TopicPtr(chosen); topic != nullptr && topic->hasChildren) {
    const long viewable = ViewableTopics();
    if (!topic->expanded) {
      // AutoCollapse may shift the tapped topic upwards, so the scroll position is corrected
      // before its children are opened. The topic pointer stays valid, because collapsing and
      // expanding change records in place.
      AutoCollapse(chosen);
      ScrollToSelection();
      Expand(chosen, false);
      if (fScroll + fLineHeight * viewable <= long{topic->top} + fLineHeight) {
        long lastTop = 0;
        for (long k = 0; k < fTopicCount; ++k)
          if (fTopics[k].visible) lastTop = fTopics[k].top;
        fScroll =
            std::min(fLineHeight - fLineHeight * viewable + lastTop, fScroll + (viewable / 2) * fLineHeight);
      }
    } else {
      Collapse(chosen, false);
    }
  }
  StartDrawing(nullptr, nullptr);
  InvertRect(&r);
  StopDrawing(nullptr, nullptr);
  SetScrollers();
  // SetScrollers sends a message to script, so the view is checked once more before it is marked
  // dirty.
  if (!operation.Gone()) Dirty(nullptr);
}

long TOutline::RealDoCommand(const RefVar& command) {
  const long viewable = ViewableTopics();
  switch (CommandID(command)) {
    case kCmdScrollDown: {
      long last = -1;
      for (long k = 0; k < fTopicCount; ++k)
        if (fTopics[k].visible) last = k;
      const long window = fLineHeight * viewable;
      if (last >= 0 && fScroll + window <= fTopics[last].top)
        fScroll = std::min(fLineHeight - window + fTopics[last].top, fScroll + (viewable - 1) * fLineHeight);
      Dirty(nullptr);
      return 1;
    }
    case kCmdScrollUp:
      if (fScroll >= 1) fScroll = std::max(fScroll - (viewable - 1) * fLineHeight, 0L);
      Dirty(nullptr);
      return 1;
    case kCmdClick: {
      // The parameter is only an address, so it is used as a unit only after LiveUnit has found
      // one for it. Otherwise the command goes on to the base class.
      PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
      if (unit == nullptr) break;
      if (PStrokePublic* stroke = unit->Stroke()) stroke->InkOff(true);
      Rect bounds;
      unit->Bounds(&bounds);
      TViewOperation operation(this);
      DoClick(bounds);
      // The command counts as handled either way, but its result is set only while the view still
      // exists.
      if (!operation.Gone()) CommandSetResult(command, 1);
      return 1;
    }
    default:
      break;
  }
  return TView::RealDoCommand(command);
}

void TOutline::ScrollToSelection() {
  TTopic* topic = TopicPtr(fSelection);
  if (topic == nullptr) return;
  const long y = topic->top;
  const long viewable = ViewableTopics();
  if (y < fScroll || y >= fScroll + fLineHeight * viewable)
    fScroll = std::max(0L, y - (viewable / 2) * fLineHeight);
}

void TOutline::SetScrollers() {
  RefVar message(OutlineTag("SetScroller"));
  // An outline without a `SetScroller` method has no scroller to inform.
  if (ISNIL(GetProto(message))) return;
  long visible = 0;
  for (long k = 0; k < fTopicCount; ++k)
    if (fTopics[k].visible) ++visible;
  RefVar args(MakeArray(4));
  SetArraySlotRef(args.Get(), 0, MAKEINT(visible));
  SetArraySlotRef(args.Get(), 1, MAKEINT(visible));
  SetArraySlotRef(args.Get(), 2, MAKEINT(ViewableTopics()));
  // The position is passed in lines, not in pixels, to match the counts before it.
  SetArraySlotRef(args.Get(), 3, MAKEINT(fLineHeight == 0 ? 0 : fScroll / fLineHeight));
  RefVar self(context.Get());
  DoMessage(self, message, args);
}

// ----- The page links -----

Ref TOutline::Reader() {
  return GetVar(RefVar(OutlineTag("ferrowick")));
}

Ref TOutline::PageList(bool indexErrors) {
  RefVar reader(Reader());
  RefVar rendering(Librarian()->Rendering(reader));
  RefVar contents(IsFrame(rendering) ? BookSlot(rendering, "contents") : NILREF);
  if (!IsArray(contents)) return NILREF;
  const long index = fBrowserIndex < 0 ? 0 : fBrowserIndex;
  // The rendering's `contents` holds one list of pages per browser, with an element for each
  // topic. PageNumber passes false, so a browser without a list leads to its other ways of finding
  // the page; with true the index error is raised.
  if (!indexErrors && index >= Length(contents)) return NILREF;
  return Element(contents, index);
}

long TOutline::FindPageInList() {
  if (fDynamic) return -1;
  RefVar reader(Reader());
  // An outline outside the reader has no current page.
  if (!IsFrame(reader)) return -1;
  const long current = Librarian()->CurrentPage(reader);
  RefVar pages(PageList(true));
  if (ISNIL(pages.Get()) || fTopicCount == 0) return -1;
  // The smaller count keeps k inside both the topics and the page list.
  const long count = std::min<long>(fTopicCount, IsArray(pages) ? Length(pages) : 0);
  long previousLevel = 0;
  long previousPage = 0;
  for (long k = 0; k < count; ++k) {
    const long page = IntegerOf(Element(pages, k));
    const long level = fTopics[k].level;
    // The list is taken to be in rising page order, so the topic before the first later page
    // covers the current one. With pages 1, 3, 5, 9 and current page 6 the loop stops at the 9 and
    // gives topic 2. A first topic that starts after the current page gives -1.
    if (page > current) return k - 1;
    // Several topics on the current page: the first wins unless a deeper one follows it.
    if (level <= previousLevel && page == previousPage && page == current) return k - 1;
    previousLevel = level;
    previousPage = page;
  }
  return count - 1;
}

long TOutline::WhereAreWe() {
  if (fBrowserIndex != 0) return -1;
  long current = FindPageInList();
  if (current < 0 || fTopics[current].visible) return current;
  // Between a hidden topic and the collapsed ancestor that hides it there are only hidden topics,
  // so the nearest visible one before it is that ancestor.
  for (long k = current - 1; k >= 0; --k)
    if (fTopics[k].visible) return k;
  return 0;
}

long TOutline::PageNumber(long i, const RefVar& content, long) {
  // Three sources are tried in turn: the rendering's page list unless the browser is dynamic, the
  // topic's own `pageNumber`, and last a search of the pages for the content item. A result of 0
  // means that no page shows it.
  if (!fDynamic) {
    RefVar pages(PageList(false));
    if (NOTNIL(pages.Get())) return IntegerOf(Element(pages, i));
  }
  RefVar frame(TopicFrame(i));
  if (BookHasSlot(frame, "pageNumber")) return IntegerOf(BookSlot(frame, "pageNumber"));
  RefVar reader(Reader());
  return Librarian()->FindPageByContent(reader, content, 0, nullptr, RefVar(NILREF));
}

void TOutline::ScrollToCurrent() {
  if (fBrowserIndex != 0) return;
  const long current = FindPageInList();
  if (current != -1) {
    // The order matters: collapsing and revealing both move tops, and ScrollToSelection reads the
    // final one.
    AutoCollapse(current);
    RevealTopic(current);
    fSelection = current;
    ScrollToSelection();
  }
  Dirty(nullptr);
}

Ref TOutline::TapTarget(const RefVar& frame, long item, bool entryFirst) {
  // An item of -1 stands for the topic as a whole; any other value picks an element of `item`,
  // which must then be an array.
  if (item == -1) {
    if (entryFirst && BookHasSlot(frame, "entry")) return BookSlot(frame, "entry");
    return BookSlot(frame, "item");
  }
  RefVar items(BookSlot(frame, "item"));
  return Element(items, item);
}

void TOutline::ClickCommand(long item) {
  TViewOperation operation(this);
  // 1. The outline's own script may take the tap.
  RefVar script(OutlineTag("outlineClickScript"));
  if (NOTNIL(GetProto(script))) {
    RefVar args(MakeArray(2));
    SetArraySlotRef(args.Get(), 0, MAKEINT(fSelection));
    SetArraySlotRef(args.Get(), 1, MAKEINT(item));
    RefVar answer(RunScript(script, args, false));
    // Any answer but NIL means that the script has dealt with the tap. The check for a closed view
    // comes first, since the code below uses the view's members.
    if (operation.Gone() || NOTNIL(answer.Get())) return;
  }
  // 2. A tap on an expanded topic collapses it.
  const long selected = fSelection;
  TTopic* topic = TopicPtr(selected);
  if (topic == nullptr || topic->expanded) return;
  // 3. The target and its page.
  RefVar frame(TopicFrame(selected));
  if (!IsFrame(frame)) return;
  RefVar target(TapTarget(frame, item, true));
  long page = PageNumber(selected, target, -1);
  // 4. A topic without a page turns to the next topic's.
  if (page == 0) {
    // Only the very next topic is tried, and its `item` is used even if it has an `entry`. If it
    // has no page either, the tap turns no page.
    if (selected + 1 >= fTopicCount) return;
    RefVar next(TopicFrame(selected + 1));
    if (!IsFrame(next)) return;
    target = TapTarget(next, item, false);
    page = PageNumber(selected + 1, target, -1);
    if (page == 0) return;
  }
  // 5 to 7.
  RefVar browser(Browser());
  RefVar reader(Reader());
  RefVar cuPage(IsFrame(reader) ? BookSlot(reader, "CuPage") : NILREF);
  // The browser, the target and the page frame were all fetched beforehand because the turn may
  // close this view. Up to the check after the highlight only these locals are used.
  PageTurnToSpread(cuPage, page);
  if (BookHasSlot(browser, "hilite"))
    FHiliteBlock(cuPage, target, RefVar(MAKEINT(0)), RefVar(MAKEINT(kOutlineHiliteLength)));
  if (operation.Gone()) return;
  if (NOTNIL(GetVar(RefVar(OutlineTag("autoClose"))))) {
    RefVar self(context.Get());
    DoMessage(self, RefVar(OutlineTag("BrowserClose")), RefVar(MakeArray(0)));
  }
}

// ----- The help outline -----

void THelpOutline::ClickCommand(long) {
  TTopic* topic = TopicPtr(fSelection);
  // A topic with children turns no page; DoClick expands or collapses it after this returns.
  if (topic == nullptr || topic->hasChildren) return;
  RefVar frame(TopicFrame(fSelection));
  if (!IsFrame(frame)) return;
  RefVar self(context.Get());
  RefVar book(GetVar(RefVar(OutlineTag("bookRef"))));
  // The book is passed explicitly, so its own pages are searched; the view's context supplies only
  // `curRendering`.
  const long page = Librarian()->FindPageByContent(self, RefVar(BookSlot(frame, "item")), 0, nullptr, book);
  if (page == 0) return;
  RefVar cuPage(GetVar(RefVar(OutlineTag("CuPage"))));
  TViewOperation operation(this);
  PageTurnTo(cuPage, page, true);
  // The outline hides itself once the page has been turned, provided the turn did not already
  // remove it.
  if (operation.Gone() || gApplication == nullptr) return;
  RefVar hide(MakeCommand(kCmdHide, this, kHideParameter));
  gApplication->DispatchCommand(hide);
}

Ref THelpOutline::TopicByName(const RefVar& name) {
  RefVar self(context.Get());
  RefVar book(GetVar(RefVar(OutlineTag("bookRef"))));
  // The name is looked up among the book's content items, and the topic is then found by the
  // identity of its item. Only the first match is tried, so NIL is also the answer when that item
  // has no topic here.
  RefVar matches(Librarian()->FindContentByValue(self, RefVar(OutlineTag("name")), name, book));
  if (!IsArray(matches) || Length(matches) == 0 || fTopicCount == 0) return NILREF;
  RefVar first(Element(matches, 0));
  for (long k = 0; k < fTopicCount; ++k) {
    RefVar frame(TopicFrame(k));
    if (!IsFrame(frame) || BookSlot(frame, "item") != first.Get()) continue;
    // AutoCollapse may close topic k itself, so revealing and expanding it come afterwards.
    AutoCollapse(k);
    fSelection = k;
    RevealTopic(k);
    Expand(k, false);
    Dirty(nullptr);
    return TRUEREF;
  }
  return NILREF;
}

// ----- Registration and the natives -----

void RegisterOutlineViewClasses() {
  for (long number = kFirstOutlineViewClass; number <= kLastOutlineViewClass; ++number)
    RegisterViewClass(number, [] { return static_cast<TView*>(new TOutline); });
  for (long number = kFirstHelpOutlineViewClass; number <= kLastHelpOutlineViewClass; ++number)
    RegisterViewClass(number, [] { return static_cast<TView*>(new THelpOutline); });
}

namespace outline_cpp {
namespace {

TOutline* AsOutline(TView* view) {
  // The class test is what makes the cast valid; the natives answer NIL for a receiver whose view
  // is missing or of another kind.
  return view != nullptr && view->DerivedFrom(kOutlineClassID) ? static_cast<TOutline*>(view) : nullptr;
}

}  // namespace
}  // namespace outline_cpp

Ref FTopicByName(const RefVar& receiver, const RefVar& name) {
  TOutline* outline = AsOutline(GetView(receiver));
  return outline != nullptr ? outline->TopicByName(name) : NILREF;
}

Ref FRefreshTopics(const RefVar& receiver, const RefVar& view, const RefVar& pane) {
  TOutline* outline = AsOutline(GetView(receiver, view));
  if (outline == nullptr) return NILREF;
  // The pane must be an integer, but this is checked only once an outline has been found.
  outline->RefreshTopics(IntegerArgument(pane));
  return TRUEREF;
}

Ref FScrollToCurrent(const RefVar& receiver, const RefVar& view) {
  TOutline* outline = AsOutline(GetView(receiver, view));
  if (outline == nullptr) return NILREF;
  outline->ScrollToCurrent();
  return TRUEREF;
}

void RegisterOutlineNatives() {
  // The table is a template argument of the registration, so it needs static storage and constant
  // contents. The number in each row counts the arguments without the receiver.
  static constexpr SNativeRegistration kNatives[] = {
      {"FTopicByName", FTopicByName, 1},
      {"RefreshTopics", FRefreshTopics, 2},
      {"ScrollToCurrent", FScrollToCurrent, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
