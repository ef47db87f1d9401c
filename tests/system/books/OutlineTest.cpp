// The book reader's outline view on the view test host, booted from the build's ROM objects: topics
// built from a browser's list, expanding and collapsing against a model of the visible topics, tall and
// deep outlines, header browsers, scrolling, the topic on the current page of a test book, what a tap
// on a topic does, the help outline, and the outline natives.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "system/books/Librarian.h"
#include "system/books/Outline.h"
#include "system/books/PageNatives.h"
#include "system/books/PageTurning.h"
#include "tests/support/views/ViewTestHost.h"
#include "tests/system/books/BookLibraryFixture.h"
#include "tests/system/books/BookWriter.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/paragraph/ParagraphView.h"

namespace outline_test {
namespace {

class OutlineTest : public BootedViewTest {
 protected:
  static Ref Run(const std::string& source) { return book_library_fixture::RunBookSource(source, Evaluate); }
  void SetUp() override {
    BootedViewTest::SetUp();
    RegisterROMFamilyAsVesk();
    RegisterParagraphViewClass();
    RegisterOutlineViewClasses();
    RegisterPageNatives();
    RegisterOutlineNatives();
    InstallHostNatives();
    InitFreqFuncs();
    // The empty hook takes the place of the page turn animation, so a tap can turn the page
    // without drawing the effect.
    gPageTurnAnimateHook = [](TView*, long) {};
    Run("vars.entry := {curpage: 0, prevpage: 0, bookPresent: 1}; "
        "vars.reader := {CreateGetSoup: func() nil, GetLibraryEntry: func(isbn) vars.entry}");
    RefVar root(gRootView->context.Get());
    // The reader and its library entry must be in place in the root view before the librarian is
    // set up and a book is opened.
    SetSlot(root, "ferrowick", RefVar(Run("vars.reader")));
    InitLibrarian();
    Run(book_writer::BookSource(book_writer::BookDescription{}));
    // The library is keyed by the isbn as a symbol, and its value is the part frame, so this has
    // to follow the run of the book's source.
    Run("vars.library := {}; vars.library.(Intern(vars.book.isbn)) := vars.part");
    Librarian()->SetLibraryFrame(RefVar(Run("vars.library")));
    TView* content =
        Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 240, bottom: 300}}");
    SetSlot(RefVar(gVarFrame), "area", RefVar(content->context.Get()));
    // The page gets empty scripts for the messages that a page turn may send it. With vars.ctx as
    // its parent it also inherits isbn, curRendering and the other context slots.
    Run("vars.page := {contentArea: vars.area, storyCard: 1, SetBrowserPosition: func() nil,"
        " SetPageNumber: func(a, b) nil, SetMarkIcon: func() nil, ShowMarkup: func() nil};"
        "vars.ctx := {isbn: vars.book.isbn, curRendering: 0, pagesShowing: 1, CuPage: vars.page};"
        "vars.page._parent := vars.ctx; vars.trace := []");
  }
  void TearDown() override {
    // The hook and the librarian are globals, so they are cleared before the host is taken down.
    gPageTurnAnimateHook = nullptr;
    delete gLibrarian;
    gLibrarian = nullptr;
    BootedViewTest::TearDown();
  }
  // An outline of the topic levels given, with extra slots for its template.
  TOutline* Outline(const std::vector<long>& levels, const std::string& extra = "", long viewClass = 105) {
    // Topic k is named "topic k". The text of extra goes straight behind the last slot, so it must
    // begin with a comma; it gives a test its paneIndex, scripts or window size.
    std::string list = "[";
    for (size_t k = 0; k < levels.size(); ++k)
      list += (k > 0 ? ", {level: " : "{level: ") + std::to_string(levels[k]) + ", name: \"topic " +
              std::to_string(k) + "\"}";
    list += "]";
    std::string source = "{viewClass: " + std::to_string(viewClass) +
                         ", viewFlags: 0x201, viewBounds: {left: 10, top: 20, right: 210, bottom: 260},"
                         " viewFont: {family: 'vesk, face: 0, size: 10}, ferrowick: vars.ctx,"
                         " browsers: [{list: " +
                         list + "}]" + extra + "}";
    TView* view = Open(source.c_str());
    EXPECT_NE(view, nullptr);
    // The class is checked before the cast, but the expectation does not stop the function, so a
    // wrong class shows as a failure and the pointer is still returned.
    EXPECT_TRUE(view != nullptr && view->DerivedFrom(kOutlineClassID));
    return static_cast<TOutline*>(view);
  }
  // Gives the indexes of the topics shown, in list order, whether or not they lie within the
  // scrolled window.
  static std::vector<long> Visible(TOutline* outline) {
    std::vector<long> visible;
    for (long k = 0; k < outline->TopicCount(); ++k)
      if (outline->TopicPtr(k)->visible) visible.push_back(k);
    return visible;
  }
  static Point LinePoint(TOutline* outline, long line) {
    // The point is half a line below the top of the line, with the scroll position taken off. The
    // sum is made in long and cut to 16 bits last, so a line far down works as long as it is
    // scrolled near the window.
    return Point{static_cast<int16_t>(outline->viewBounds.top + line * outline->LineHeight() +
                                      outline->LineHeight() / 2 - outline->ScrollPos()),
                 static_cast<int16_t>(outline->viewBounds.left + 20)};
  }
};

// The outline as the user sees it: a topic shows when every topic above it on its parent chain is
// expanded; the visible ones stand one line apart in order; a topic's hidden count is the number of
// its ancestors that are not expanded.
struct OutlineModel {
  std::vector<long> levels;
  std::vector<long> parents;
  std::vector<bool> expanded;
  std::vector<bool> hasChildren;

  // A topic's parent is the nearest earlier one with a lower level, and a topic has children when
  // the next one is deeper. Levels 1, 2, 2, 3, 1 give the parents -1, 0, 0, 2, -1 and children to
  // topics 0 and 2.
  explicit OutlineModel(const std::vector<long>& topicLevels) : levels(topicLevels) {
    const long n = static_cast<long>(levels.size());
    parents.assign(n, -1);
    expanded.assign(n, false);
    hasChildren.assign(n, false);
    for (long i = 0; i < n; ++i) {
      if (i > 0 && levels[i - 1] < levels[i]) hasChildren[i - 1] = true;
      // Level 1 has no parent by definition. A deeper topic with nothing lower before it, such as
      // a first topic of level 2, keeps -1 as well.
      if (levels[i] == 1) continue;
      for (long j = i - 1; j >= 0; --j)
        if (levels[j] < levels[i]) {
          parents[i] = j;
          break;
        }
    }
  }
  // Walks the parent chain to its top. The chain ends because a parent's index is always smaller
  // than its child's.
  long Hidden(long i) const {
    long count = 0;
    for (long p = parents[i]; p >= 0; p = parents[p])
      if (!expanded[p]) ++count;
    return count;
  }
  bool Visible(long i) const { return Hidden(i) == 0; }
  // A topic without children can't become expanded, so expanding it changes nothing.
  void Expand(long i) {
    if (hasChildren[i]) expanded[i] = true;
  }
  // Only this topic's own flag changes. Descendants keep theirs, so they come back as they were
  // when the topic is expanded again.
  void Collapse(long i) { expanded[i] = false; }
  // Goes up to the first shown ancestor and expands on the way back, from the outermost down. A
  // topic that shows already has all its ancestors expanded and needs nothing.
  void Reveal(long i) {
    if (Visible(i) || parents[i] < 0) return;
    Reveal(parents[i]);
    Expand(parents[i]);
  }
  // Closes at most one topic: the first that is shown and expanded and is not an ancestor of i.
  // Topic i itself is not on the path, so it can be the one closed, and expanded topics that are
  // hidden stay as they are.
  void AutoCollapse(long i) {
    std::vector<bool> onPath(levels.size(), false);
    for (long p = parents[i]; p >= 0; p = parents[p])
      onPath[p] = true;
    for (size_t k = 0; k < levels.size(); ++k)
      if (Visible(static_cast<long>(k)) && expanded[k] && !onPath[k]) {
        expanded[k] = false;
        return;
      }
  }
};

// Compares flags, hidden counts and places of all topics with the model, then looks each shown
// line up by a point. The points are not corrected for scrolling, so the outline has to be at
// scroll position 0.
void ExpectMatchesModel(TOutline* outline, const OutlineModel& model, const std::string& step) {
  const long n = static_cast<long>(model.levels.size());
  ASSERT_EQ(outline->TopicCount(), n);
  long line = 0;
  std::vector<long> lines;
  for (long i = 0; i < n; ++i) {
    const TTopic* topic = outline->TopicPtr(i);
    ASSERT_EQ(topic->visible, model.Visible(i)) << step << ", topic " << i;
    ASSERT_EQ(topic->hidden, model.Hidden(i)) << step << ", topic " << i;
    ASSERT_EQ(topic->expanded, model.expanded[i]) << step << ", topic " << i;
    if (!topic->visible) continue;
    // Hidden topics were passed over just before and don't advance the line, so the shown ones
    // must stand one line apart without gaps.
    ASSERT_EQ(topic->top, line * outline->LineHeight()) << step << ", topic " << i;
    lines.push_back(i);
    ++line;
  }
  // Asked about the last topic, VisibleTopic counts the shown topics up to and including it, so it
  // equals the number of lines.
  EXPECT_EQ(outline->VisibleTopic(n - 1), line) << step;
  for (long k = 0; k < static_cast<long>(lines.size()); ++k) {
    // One pixel below the top of each line, where a rounding error would give the line before.
    Point p{static_cast<int16_t>(outline->viewBounds.top + k * outline->LineHeight() + 1),
            static_cast<int16_t>(outline->viewBounds.left + 30)};
    ASSERT_EQ(outline->FindTopic(p), lines[k]) << step << ", line " << k;
  }
}

TEST_F(OutlineTest, AnOutlineIsAViewOfClass105AndAHelpOutlineOf107) {
  TOutline* outline = Outline({1, 2, 1});
  // The view is opened with class 105 directly. The classes 102 to 104 in the loop below make the
  // same kind of view, and 106 makes the help outline, 107.
  EXPECT_EQ(outline->ClassID(), 105);
  EXPECT_TRUE(outline->DerivedFrom(74));
  EXPECT_FALSE(outline->DerivedFrom(107));
  for (long viewClass : {102, 103, 104})
    EXPECT_EQ(Outline({1}, "", viewClass)->ClassID(), 105);
  TOutline* help = Outline({1}, ", bookRef: vars.book", 106);
  EXPECT_EQ(help->ClassID(), 107);
  EXPECT_TRUE(help->DerivedFrom(105));
  EXPECT_TRUE(help->DerivedFrom(74));
  // Without a viewableTopics slot a help outline has a window of 15 lines and a plain one of 9;
  // the slot overrides the default.
  EXPECT_EQ(help->ViewableTopics(), 15);
  EXPECT_EQ(outline->ViewableTopics(), 9);
  EXPECT_EQ(Outline({1}, ", viewableTopics: 4")->ViewableTopics(), 4);
}

TEST_F(OutlineTest, ExpandingShowsChildrenAndMovesLaterTopicsDown) {
  TOutline* outline = Outline({1, 2, 2, 3, 1});
  const long h = outline->LineHeight();
  ASSERT_GT(h, 0);
  // All topics start collapsed, so only the two of level 1 show, and topic 4 stands on the second
  // line at one line height.
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 4}));
  EXPECT_TRUE(outline->TopicPtr(0)->hasChildren);
  EXPECT_TRUE(outline->TopicPtr(2)->hasChildren);
  EXPECT_FALSE(outline->TopicPtr(1)->hasChildren);
  EXPECT_EQ(outline->TopicPtr(4)->top, h);
  outline->Expand(0, false);
  // Topic 3 stays out because its own parent, topic 2, is still collapsed; that one ancestor is
  // its hidden count of 1. Three lines now stand above topic 4.
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 1, 2, 4}));
  EXPECT_EQ(outline->TopicPtr(3)->hidden, 1);
  EXPECT_EQ(outline->TopicPtr(4)->top, 3 * h);
  outline->Expand(2, false);
  EXPECT_EQ(outline->TopicPtr(4)->top, 4 * h);
  // Collapsing topic 0 takes away topics 1, 2 and 3 at once, so topic 4 goes from the fifth line
  // back to the second.
  outline->Collapse(0, false);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 4}));
  EXPECT_EQ(outline->TopicPtr(4)->top, h);
  // Topic 2 is still expanded: expanding topic 0 again shows all of its descendants.
  outline->Expand(0, false);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 1, 2, 3, 4}));
}

TEST_F(OutlineTest, AFirstTopicBelowLevelOneHasNoParentAndShows) {
  TOutline* outline = Outline({2, 3, 1});
  // Topic 0 has level 2 but nothing before it to be its parent, so nothing can hide it. Topic 1 is
  // its child and stays hidden until it is expanded.
  EXPECT_EQ(outline->TopicPtr(0)->parent, kNoTopic);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 2}));
}

TEST_F(OutlineTest, RandomExpandingAndCollapsingAgreesWithTheModel) {
  // The fixed seed gives the same outlines and steps in each run, so a failure can be repeated
  // from the outline and step number in its message.
  std::mt19937 random(18134);
  for (int outlineNumber = 0; outlineNumber < 6; ++outlineNumber) {
    std::vector<long> levels;
    long level = 1;
    for (int k = 0; k < 40; ++k) {
      levels.push_back(level);
      // The level changes by -1 to +2, so an outline can go from 1 to 3 and skip a level. The
      // remainder is cast to long before 1 is taken off, since an unsigned 0 would wrap.
      level = std::clamp<long>(level + static_cast<long>(random() % 4) - 1, 1, 6);
      if (random() % 7 == 0) level = 1;
    }
    TOutline* outline = Outline(levels);
    OutlineModel model(levels);
    ExpectMatchesModel(outline, model, "built");
    for (int step = 0; step < 150; ++step) {
      const long i = static_cast<long>(random() % levels.size());
      const std::string what = "outline " + std::to_string(outlineNumber) + " step " + std::to_string(step);
      // Each operation is applied to the view and to the model in the same way, and the two are
      // compared after it. The continue in the first case goes on with the next step, as nothing
      // changed.
      switch (random() % 4) {
        case 0:
          // Only a shown topic can be tapped open; a hidden one is revealed first.
          if (!model.Visible(i)) continue;
          outline->Expand(i, false);
          model.Expand(i);
          break;
        case 1:
          outline->Collapse(i, false);
          model.Collapse(i);
          break;
        case 2:
          outline->AutoCollapse(i);
          model.AutoCollapse(i);
          break;
        default:
          outline->RevealTopic(i);
          model.Reveal(i);
          break;
      }
      ExpectMatchesModel(outline, model, what);
      // A failed ASSERT leaves only the comparing function, so the test has to stop here itself;
      // otherwise each later step would report the same difference again.
      if (HasFailure()) return;
    }
  }
}

TEST_F(OutlineTest, TopicsFarDownATallOutlineKeepTheirPlaces) {
  std::vector<long> levels(4000, 1);
  TOutline* outline = Outline(levels);
  const long h = outline->LineHeight();
  EXPECT_EQ(outline->TopicPtr(3999)->top, 3999 * h);
  // The place is beyond the range of a 16-bit coordinate, so a topic's top must be kept in a wider
  // type.
  EXPECT_GT(outline->TopicPtr(3999)->top, 32767);
  outline->SetScrollPos(3990 * h);
  EXPECT_EQ(outline->FindTopic(LinePoint(outline, 3995)), 3995);
}

TEST_F(OutlineTest, ATopicMoreThanSixteenLevelsBelowACollapsedOneStaysHidden) {
  std::vector<long> levels;
  for (long level = 1; level <= 20; ++level)
    levels.push_back(level);
  TOutline* outline = Outline(levels);
  outline->Expand(0, false);
  // Each topic is the parent of the next, so one expansion shows just one more topic.
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 1}));
  // Topic 19 has 19 ancestors and all have to be expanded, which shows the whole chain. Collapsing
  // topic 0 must then hide them all, however deep they are.
  outline->RevealTopic(19);
  EXPECT_EQ(Visible(outline).size(), 20u);
  outline->Collapse(0, false);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0}));
}

TEST_F(OutlineTest, AHeaderBrowsersTopicsAreTheLinesOfItsText) {
  Run("vars.header := {Header: true, list: [[{}, {}, {}, {}]], "
      "text: [\"first\\u000D\\usecond\\u000D\\uthird\"]}");
  TView* view = Open(
      "{viewClass: 105, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 100},"
      " viewFont: {family: 'vesk, face: 0, size: 10}, paneIndex: nil, browsers: [vars.header]}");
  auto* outline = static_cast<TOutline*>(view);
  // The pane of a refresh with 0 is 0: the first list and the first text.
  ASSERT_EQ(outline->TopicCount(), 4);
  // The text has three lines for four topics: the topic past the end repeats the last line.
  const char* expected[] = {"first", "second", "third", "third"};
  for (long i = 0; i < 4; ++i) {
    UniChar text[kTopicTextLength + 1];
    // The length starts at -1, so a call that did not write it could not pass.
    long length = -1;
    outline->TopicText(i, text, &length);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)),
              std::u16string(expected[i], expected[i] + std::char_traits<char>::length(expected[i])))
        << "topic " << i;
  }
}

TEST_F(OutlineTest, ATopicsTextIsItsNameOrItsItemsDataCutTo63Characters) {
  Run("vars.long := \"" + std::string(80, 'x') + "\"");
  TView* view = Open(
      "{viewClass: 105, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 100},"
      " viewFont: {family: 'vesk, face: 0, size: 10},"
      " browsers: [{list: [{name: \"named\"}, {item: {data: \"from the item\"}}, {name: 12}, {name: "
      "vars.long}]}]}");
  auto* outline = static_cast<TOutline*>(view);
  // The name comes first, and without one the text is the data of the item, "from the item", 13
  // characters. A name that is no string gives length 0, and the 80 characters are cut to 63.
  std::vector<long> lengths;
  for (long i = 0; i < 4; ++i) {
    UniChar text[kTopicTextLength + 1];
    long length = -1;
    outline->TopicText(i, text, &length);
    lengths.push_back(length);
  }
  EXPECT_EQ(lengths, (std::vector<long>{5, 13, 0, 63}));
}

TEST_F(OutlineTest, ScrollingMovesByAWindowLessALineAndStopsAtTheEnds) {
  std::vector<long> levels(30, 1);
  TOutline* outline = Outline(levels, ", viewableTopics: 10");
  const long h = outline->LineHeight();
  // Sends the command to the outline the way a scroll arrow would and answers its result, which is
  // 1 even when the outline is at the end and can't move.
  auto command = [&](unsigned long id) {
    RefVar frame(MakeCommand(id, outline, kNoParameter));
    return outline->RealDoCommand(frame);
  };
  EXPECT_EQ(command(kCmdScrollUp), 1);
  EXPECT_EQ(outline->ScrollPos(), 0);
  EXPECT_EQ(command(kCmdScrollDown), 1);
  // A window of 10 lines moves by 9, so the last line shown becomes the first. A third step would
  // reach 27, but the limit is 30 - 10 = 20.
  EXPECT_EQ(outline->ScrollPos(), 9 * h);
  command(kCmdScrollDown);
  EXPECT_EQ(outline->ScrollPos(), 18 * h);
  // The last topic (line 29) would pass the window's bottom: the window ends with it.
  command(kCmdScrollDown);
  EXPECT_EQ(outline->ScrollPos(), 20 * h);
  command(kCmdScrollDown);
  EXPECT_EQ(outline->ScrollPos(), 20 * h);
  command(kCmdScrollUp);
  // 20 - 9 = 11; the next step reaches 2, and the one after it stops at 0 instead of going to -7.
  EXPECT_EQ(outline->ScrollPos(), 11 * h);
  command(kCmdScrollUp);
  command(kCmdScrollUp);
  EXPECT_EQ(outline->ScrollPos(), 0);
}

TEST_F(OutlineTest, SetScrollerIsToldTheVisibleCountTheWindowAndTheFirstLine) {
  TOutline* outline = Outline({1, 2, 1, 1}, ", SetScroller: func(a, b, c, d) vars.scroller := [a, b, c, d]");
  outline->Expand(0, false);
  // Scrolled down one line, so the last argument must be 1, the scroll position in lines and not
  // in pixels. Expanding topic 0 makes the visible count 4 instead of 3.
  outline->SetScrollPos(outline->LineHeight());
  outline->SetScrollers();
  EXPECT_EQ(Int(Run("vars.scroller[0]")), 4);
  EXPECT_EQ(Int(Run("vars.scroller[2]")), 9);
  EXPECT_EQ(Int(Run("vars.scroller[3]")), 1);
}

// One row of the page test: the level and the page of each topic, the current page, and the index
// of the topic expected, or -1 for none.
struct PageCase {
  std::vector<long> levels;
  std::vector<long> pages;
  long current;
  long topic;
};

TEST_F(OutlineTest, TheTopicOnTheCurrentPageIsTheDeeperOneOfThoseOnIt) {
  // With pages 1, 3, 3, 7, page 3 has topics 1 and 2, and the deeper one wins whether it comes
  // second or first. Page 6 has no topic of its own and takes the last page before it, again 3. A
  // current page before the first topic's, or 0, gives -1.
  const std::vector<PageCase> cases = {
      {{1, 1, 2, 1}, {1, 3, 3, 7}, 3, 2}, {{1, 2, 1, 1}, {1, 3, 3, 7}, 3, 1},
      {{1, 1, 1}, {1, 3, 5}, 6, 2},       {{1, 1, 1}, {1, 3, 7}, 0, -1},
      {{1, 1, 1}, {2, 3, 7}, 1, -1},      {{1, 1, 2, 1}, {1, 3, 3, 7}, 6, 2},
  };
  for (const PageCase& c : cases) {
    std::string pages = "[";
    for (size_t k = 0; k < c.pages.size(); ++k)
      pages += (k > 0 ? ", " : "") + std::to_string(c.pages[k]);
    // The string has its first bracket already, so this closes the page list and the list of panes
    // around it. Pane 0 of the outline then reads its pages from the first of these.
    Run("vars.book.rendering[0].contents := [" + pages +
        "]]; vars.entry.curpage := " + std::to_string(c.current));
    TOutline* outline = Outline(c.levels, ", paneIndex: 0");
    EXPECT_EQ(outline->FindPageInList(), c.topic) << "pages " << pages << "] current " << c.current;
  }
}

TEST_F(OutlineTest, TheMarkedTopicIsTheNearestShownOneAtOrBeforeTheCurrent) {
  Run("vars.book.rendering[0].contents := [[1, 2, 3, 4]]; vars.entry.curpage := 3");
  TOutline* outline = Outline({1, 2, 2, 1}, ", paneIndex: 0");
  // The refresh revealed topic 2 and selected it.
  EXPECT_EQ(outline->Selection(), 2);
  EXPECT_EQ(outline->WhereAreWe(), 2);
  // Topics 1 and 2 are now both hidden, so the search goes back to topic 0.
  outline->Collapse(0, false);
  EXPECT_EQ(outline->WhereAreWe(), 0);
  // Without a browser index of 0 nothing is marked.
  EXPECT_EQ(Outline({1, 2, 2, 1})->WhereAreWe(), -1);
}

TEST_F(OutlineTest, APageComesFromThePageListThenThePageNumberThenTheContent) {
  Run("vars.book.rendering[0].contents := [[5, 6]]");
  TOutline* listed = Outline({1, 1}, ", paneIndex: 0");
  // The page list has a number for topic 1, so it is used before anything else is tried.
  EXPECT_EQ(listed->PageNumber(1, RefVar(NILREF), -1), 6);
  // Without a page list the second outline has to use what its topics hold: topic 0 has a
  // pageNumber, topic 1 none.
  Run("vars.book.rendering[0].contents := nil");
  TView* view = Open(
      "{viewClass: 105, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 100},"
      " viewFont: {family: 'vesk, face: 0, size: 10}, ferrowick: vars.ctx,"
      " browsers: [{list: [{name: \"a\", pageNumber: 4}, {name: \"b\"}]}]}");
  auto* outline = static_cast<TOutline*>(view);
  EXPECT_EQ(outline->PageNumber(0, RefVar(NILREF), -1), 4);
  // The content's first page.
  RefVar item(Run("vars.book.contents[0]"));
  const long page = Librarian()->FindPageByContent(RefVar(Run("vars.ctx")), item, 0, nullptr, RefVar(NILREF));
  // Makes sure that the content has a page, so the comparison below can't succeed by two misses
  // agreeing.
  EXPECT_GT(page, 0);
  EXPECT_EQ(outline->PageNumber(1, item, -1), page);
}

TEST_F(OutlineTest, ATapOnATopicTurnsToItsPageOrTheNextTopicsAndMayCloseTheBrowser) {
  Run("vars.book.rendering[0].contents := [[0, 4, 0]]; vars.entry.curpage := 1");
  // BrowserClose only notes the call in vars.trace and leaves the view open, which lets the test
  // tap a second time.
  TOutline* outline = Outline(
      {1, 1, 1}, ", paneIndex: 0, autoClose: true, BrowserClose: func() AddArraySlot(vars.trace, 'closed)");
  // Clears the trace after the outline was opened, so that only what the taps cause is counted.
  Run("vars.trace := []");
  // Topic 0 has no page: the next topic's page 4 is turned to, and the browser closes.
  outline->DoClick(Rect{static_cast<int16_t>(outline->viewBounds.top + 1), 30,
                        static_cast<int16_t>(outline->viewBounds.top + 2), 31});
  EXPECT_EQ(outline->Selection(), 0);
  EXPECT_EQ(Int(Run("vars.entry.curpage")), 4);
  EXPECT_EQ(Int(Run("Length(vars.trace)")), 1);
  // The last topic has no page and no next topic: nothing turns.
  Point last = LinePoint(outline, 2);
  outline->DoClick(Rect{last.v, last.h, static_cast<int16_t>(last.v + 1), static_cast<int16_t>(last.h + 1)});
  EXPECT_EQ(outline->Selection(), 2);
  // The page is still the 4 of the first tap, although the selection has moved to topic 2.
  EXPECT_EQ(Int(Run("vars.entry.curpage")), 4);
}

TEST_F(OutlineTest, AnOutlineClickScriptThatAnswersTakesTheTap) {
  Run("vars.book.rendering[0].contents := [[3, 4]]; vars.entry.curpage := 1");
  TOutline* outline =
      Outline({1, 1}, ", paneIndex: 0, outlineClickScript: func(sel, item) vars.clicked := [sel, item]");
  Point p = LinePoint(outline, 1);
  outline->DoClick(Rect{p.v, p.h, static_cast<int16_t>(p.v + 1), static_cast<int16_t>(p.h + 1)});
  // The script gets the selected topic's index and -1. Its value is the array it stores, which is
  // not NIL, so the outline turns no page: curpage stays at 1 and does not become topic 1's page
  // 4.
  EXPECT_EQ(Int(Run("vars.clicked[0]")), 1);
  EXPECT_EQ(Int(Run("vars.clicked[1]")), -1);
  EXPECT_EQ(Int(Run("vars.entry.curpage")), 1);
}

TEST_F(OutlineTest, TappingATopicWithChildrenOpensItAndTappingItAgainClosesIt) {
  TOutline* outline = Outline({1, 2, 2, 1, 2});
  // Takes a line as shown at the moment, not a topic index, so the same topic needs another line
  // after something above it has closed.
  auto tap = [&](long line) {
    Point p = LinePoint(outline, line);
    outline->DoClick(Rect{p.v, p.h, static_cast<int16_t>(p.v + 1), static_cast<int16_t>(p.h + 1)});
  };
  tap(0);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 1, 2, 3}));
  // Opening topic 3 first closes topic 0, the first open topic not above it.
  tap(3);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 3, 4}));
  tap(1);
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 3}));
}

TEST_F(OutlineTest, OpeningATopicOnTheWindowsLastLineScrollsItsChildrenIntoView) {
  TOutline* outline = Outline({1, 1, 1, 2, 2, 2}, ", viewableTopics: 3");
  const long h = outline->LineHeight();
  // Topic 2 is on the last of the three lines, so its children open below the window. Ending the
  // window with the last child would need 6 - 3 = 3 lines of scrolling, but half of 3 is 1 in
  // whole lines.
  Point p = LinePoint(outline, 2);
  outline->DoClick(Rect{p.v, p.h, static_cast<int16_t>(p.v + 1), static_cast<int16_t>(p.h + 1)});
  EXPECT_EQ(Visible(outline), (std::vector<long>{0, 1, 2, 3, 4, 5}));
  // Half a window down, which is less than the window that would end with the last child.
  EXPECT_EQ(outline->ScrollPos(), h);
}

TEST_F(OutlineTest, AHelpOutlineTurnsToATopicsPageAndHidesItself) {
  Run("vars.help := {browsers: [{list: [{level: 1, name: \"first\", item: vars.book.contents[0]}]}],"
      " contents: vars.book.contents, rendering: vars.book.rendering}");
  TView* view = Open(
      "{viewClass: 107, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 100},"
      " viewFont: {family: 'vesk, face: 0, size: 10}, bookRef: vars.help, CuPage: vars.page,"
      " isbn: vars.book.isbn, curRendering: 0}");
  auto* help = static_cast<TOutline*>(view);
  ASSERT_EQ(help->TopicCount(), 1);
  // A help outline marks no topic as the current one.
  EXPECT_EQ(help->WhereAreWe(), -1);
  // Watches the view during the tap: the view's flags may be read afterwards only if it has not
  // gone away, which is why the next check is an ASSERT.
  TViewOperation operation(view);
  help->DoClick(Rect{1, 30, 2, 31});
  ASSERT_FALSE(operation.Gone());
  EXPECT_EQ(view->viewFlags & vVisible, 0);
}

TEST_F(OutlineTest, TheNativesAnswerNilForAKeyThatNamesNoOpenOutline) {
  TOutline* outline = Outline({1, 1});
  RefVar frame(outline->context.Get());
  // The key names no view, so the native answers NIL without touching the outline. The last check
  // gives the outline's own frame as key and succeeds.
  EXPECT_EQ(FRefreshTopics(frame, RefVar(Intern("nothingHere")), RefVar(MAKEINT(0))), NILREF);
  EXPECT_EQ(FScrollToCurrent(frame, RefVar(Intern("nothingHere"))), NILREF);
  // A frame that belongs to no view is answered with NIL and causes no exception.
  EXPECT_EQ(FTopicByName(RefVar(Run("{}")), RefVar(Run("\"x\""))), NILREF);
  // The outline's own topic by name: a plain outline has none.
  EXPECT_EQ(FTopicByName(frame, RefVar(Run("\"topic 1\""))), NILREF);
  EXPECT_EQ(FRefreshTopics(frame, frame, RefVar(MAKEINT(0))), TRUEREF);
}

TEST_F(OutlineTest, AHelpOutlineFindsATopicByItsItemsName) {
  // Topic 2 is called "c", but its item is called "shown". The search below must find it by the
  // item's name.
  Run("vars.named := {name: \"shown\", data: \"text\"}; vars.help := {browsers: [{list: [{level: 1, name: "
      "\"a\","
      " item: vars.book.contents[0]}, {level: 1, name: \"b\"}, {level: 2, name: \"c\", item: vars.named}]}],"
      " contents: [vars.book.contents[0], vars.named]}");
  TView* view = Open(
      "{viewClass: 107, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 100},"
      " viewFont: {family: 'vesk, face: 0, size: 10}, bookRef: vars.help}");
  auto* help = static_cast<TOutline*>(view);
  RefVar frame(view->context.Get());
  EXPECT_EQ(FTopicByName(frame, RefVar(Run("\"nowhere\""))), NILREF);
  // The failed search changes nothing: topic 2 is still hidden under topic 1.
  EXPECT_EQ(Visible(help), (std::vector<long>{0, 1}));
  EXPECT_EQ(FTopicByName(frame, RefVar(Run("\"shown\""))), TRUEREF);
  // A found topic is selected and also revealed, which expands its parent, topic 1.
  EXPECT_EQ(help->Selection(), 2);
  EXPECT_EQ(Visible(help), (std::vector<long>{0, 1, 2}));
}

}  // namespace
}  // namespace outline_test
