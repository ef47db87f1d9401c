// The outline view of the book reader: one line per topic of a book's browser (its table of contents,
// or an index), indented by level; a tap on a topic with subtopics expands or collapses it, a tap on a
// topic turns the book to its page, and the topic that holds the current page is marked. The help
// outline shows a help book's topics (a book reached through the view's `bookRef`, not the library)
// and hides itself once it has turned the page.
//
// Topics live in one flat array of small records that only this view reads; expanding and collapsing
// walk the descendants and shift the later tops without rebuilding. Tops are kept in 32 bits, so an
// outline of any height draws and hit-tests the right topics, and a topic's hidden count (the number of
// its ancestors that are not expanded) is wide enough for every level a topic can have.
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"
#include "views/core/Views.h"

constexpr long kOutlineClassID = 105;
constexpr long kHelpOutlineClassID = 107;
// The view classes that build an outline, and those that build a help outline.
constexpr long kFirstOutlineViewClass = 102;
constexpr long kLastOutlineViewClass = 105;
constexpr long kFirstHelpOutlineViewClass = 106;
constexpr long kLastHelpOutlineViewClass = 107;

// Lines shown when the view's `viewableTopics` is NIL, and the help outline's lines.
constexpr long kDefaultViewableTopics = 9;
constexpr long kHelpViewableTopics = 15;
// Indentation a level, the longest topic text, and the length a chosen topic's block is hilited for.
constexpr long kOutlineIndent = 12;
constexpr long kTopicTextLength = 63;
constexpr long kOutlineHiliteLength = 15000;
// No parent.
constexpr uint16_t kNoTopic = 0xFFFF;

// One topic. The column places it in the whole line (0), the left half (1) or the right half of the
// line of the topic before it (2, which takes no line of its own); topics are built with column 0.
struct TTopic {
  uint16_t parent = kNoTopic;
  int32_t top = 0;
  uint8_t level = 0;
  uint16_t hidden = 0;
  bool hasChildren = false;
  bool visible = false;
  bool expanded = false;
  bool onPath = false;
  uint8_t column = 0;
};

class TOutline : public TView {
 public:
  TOutline() = default;
  ~TOutline() override;
  TOutline(const TOutline&) = delete;
  TOutline& operator=(const TOutline&) = delete;

  long ClassID() const override { return kOutlineClassID; }
  bool DerivedFrom(long classID) const override {
    return classID == kOutlineClassID || TView::DerivedFrom(classID);
  }
  void Constructor(const RefVar& context, TView* parent) override;
  long RealDoCommand(const RefVar& command) override;
  void RealDraw(Rect& area) override;

  // The browser frame and its topic list (both cached until the next refresh), a topic's frame (NIL
  // outside the list) and the list's length.
  virtual Ref Browser();
  Ref List();
  Ref TopicFrame(long i);
  long CountTopics();
  TTopic* TopicPtr(long i) { return i >= 0 && i < fTopicCount ? &fTopics[i] : nullptr; }
  long TopicCount() const { return fTopicCount; }
  long Selection() const { return fSelection; }
  long LineHeight() const { return fLineHeight; }
  long ScrollPos() const { return fScroll; }
  virtual long ViewableTopics() { return fViewableTopics; }
  long PaneIndex();
  virtual Ref TopicByName(const RefVar& name);
  long DrawTopicRefs(long, const Rect&) { return 0; }

  // Building: every topic anew from the browser (the out-of-memory error -10007 when the records cannot
  // be had), and a refresh that also reveals and selects the current page's topic.
  void InitTopics();
  void RefreshTopics(long pane);
  void TopicInit(long i, TTopic* topic);
  void AddTopic(long i, const TTopic& topic);
  // Showing and hiding subtopics.
  void Expand(long i, bool flag);
  void Collapse(long i, bool flag);
  void AutoCollapse(long i);
  void RevealTopic(long i);
  long VisibleTopic(long i);
  // Geometry, text and drawing.
  void TopicRect(const TTopic& topic, Rect* rect, const Rect& bounds);
  long TopicText(long i, UniChar* buffer, long* length);
  void DrawTopic(long i, const Rect& rect);
  long FindTopic(Point point);
  void DoClick(const Rect& rect);
  void ScrollToSelection();
  void SetScrollers();
  void SetScrollPos(long scroll) { fScroll = scroll; }

  // The page links: the topic on the current page, the topic to mark, a topic's page, scrolling to
  // the current topic, and what a tap on the selected topic does.
  long FindPageInList();
  virtual long WhereAreWe();
  long PageNumber(long i, const RefVar& content, long flag);
  void ScrollToCurrent();
  virtual void ClickCommand(long item);

 protected:
  // The reader application frame (the view's `ferrowick`), the librarian's context.
  Ref Reader();
  // The page list of the rendering's `contents` for the browser, NIL when there is none.
  Ref PageList(bool indexErrors);
  // The content item a tap goes to: the frame's `entry` (when allowed) or `item`, or an element of the
  // `item` array for an item argument other than -1.
  static Ref TapTarget(const RefVar& frame, long item, bool entryFirst);
  void FreeTopics();

  RefStruct fFont;
  long fTopicCount = 0;
  TTopic* fTopics = nullptr;
  long fSelection = -1;
  long fScroll = 0;
  long fMarker = -1;
  bool fDynamic = false;
  bool fHeader = false;
  long fLineHeight = 0;
  long fAscent = 0;
  long fRunningHeight = 0;
  long fPane = 0;
  long fViewableTopics = kDefaultViewableTopics;
  long fBrowserIndex = -1;
  RefStruct fBrowserCache;
  RefStruct fListCache;
};

class THelpOutline : public TOutline {
 public:
  long ClassID() const override { return kHelpOutlineClassID; }
  bool DerivedFrom(long classID) const override {
    return classID == kHelpOutlineClassID || TOutline::DerivedFrom(classID);
  }
  Ref Browser() override;
  long ViewableTopics() override { return kHelpViewableTopics; }
  long WhereAreWe() override { return -1; }
  Ref TopicByName(const RefVar& name) override;
  void ClickCommand(long item) override;
};

// The view builder makes outlines for view classes 102 to 105 and help outlines for 106 and 107.
void RegisterOutlineViewClasses();

// The outline natives: a topic of the receiver's own view by name, and refreshing or scrolling to the
// current topic of the view that a key names from the receiver (NIL, touching nothing, when it names
// no open outline).
Ref FTopicByName(const RefVar& receiver, const RefVar& name);
Ref FRefreshTopics(const RefVar& receiver, const RefVar& view, const RefVar& pane);
Ref FScrollToCurrent(const RefVar& receiver, const RefVar& view);
void RegisterOutlineNatives();
