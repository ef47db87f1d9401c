// Placing handwritten words in a paragraph: claims and places as tables of boxes, baselines and times
// against a laid-out paragraph of the test font, following the last word written, delimiters, the
// geometry and tab helpers, and the throw for an empty word.
//
// The paragraph of most cases is "one two   three|four five" at (10, 20): line 0 holds offsets 0-15
// (its return at 15) from h 10 to 85 with its baseline at 28, line 1 offsets 16-24 from h 10 to 55 with
// its baseline at 38; the view ends at v 40.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "interpreter/Locale.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "tests/views/paragraph/ParagraphPlacementTestSupport.h"
#include "views/classes/EditViews.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_placement_test {

// In the script source this is an escape for one return character, which Text() shows as "|" and
// which counts as offset 15.
constexpr const char* kTwoLines = "one two   three\\nfour five";

// The arguments run left, top, right, bottom, but Rect stores top, left, bottom, right; swapping
// them here would turn the tables of boxes below on their side.
Rect Box(long left, long top, long right, long bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

// Most tests write through Write and then compare the claim returned by HandleWord, the text, and
// the gLastAddedWord globals. Those globals outlive a paragraph, so tables that create several
// paragraphs call ForgetRecord before each.
class ParagraphPlacementTest : public paragraph_placement_support::ParagraphPlacementFixture {
 protected:
  // The word written in box with its baseline 2 above the box's bottom, committed or probed.
  static long Write(TParagraphView* view, const std::string& word, const Rect& box, unsigned long start,
                    unsigned long end, bool commit, long* offset = nullptr) {
    std::vector<UniChar> chars = U(word);
    Point base{static_cast<int16_t>(box.bottom - 2), box.left};
    // No unit is passed, so the word comes without guesses and even a single letter such as "x" is
    // placed as a word.
    return view->HandleWord(chars.data(), chars.size(), box, base, start, end, RefVar(), commit, offset,
                            nullptr);
  }
};

// "two" spans h 30 to 45. A box from 31 to 41 has its middle at 36, nearer the left edge, so the
// word goes in front; one from 42 to 52 has it at 47, nearer the right edge, so it goes behind.
// The claim depends on where the box lies: 5 on the lines, 4 left of a later line, 2 below the
// text and 1 left of the first line.
TEST_F(ParagraphPlacementTest, WordsArePlacedByTheirBoxes) {
  struct Case {
    const char* name;
    const char* word;
    Rect box;
    long claim;
    const char* text;
  } cases[] = {
      {"just below the last line: a new line at the end", "six", Box(20, 41, 35, 51), 2,
       "one two   three|four five|six"},
      {"right of a line's last word: after one space, before its return", "six", Box(95, 20, 110, 30), 5,
       "one two   three six|four five"},
      {"right of the last line's last word", "six", Box(60, 30, 75, 40), 5, "one two   three|four five six"},
      {"left of a line after a return: in front of it", "x", Box(5, 30, 14, 40), 4,
       "one two   three|x four five"},
      {"left of the first line: at the start", "x", Box(5, 20, 14, 30), 1, "x one two   three|four five"},
      {"nearer a word's left edge: before it", "ab", Box(31, 20, 41, 30), 5, "one ab two   three|four five"},
      {"nearer a word's right edge: after it", "ab", Box(42, 20, 52, 30), 5, "one two ab   three|four five"},
      {"over a run of spaces: exactly the spaces under the box", "ab", Box(46, 20, 54, 30), 5,
       "one two ab three|four five"},
      {"no space before a single punctuation mark", ",", Box(86, 20, 89, 30), 5,
       "one two   three,|four five"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the word committed by the case before would still be the last word and could
    // draw the next one towards it.
    ForgetRecord();
    TParagraphView* view = Paragraph(kTwoLines);
    EXPECT_EQ(Write(view, c.word, c.box, 1000, 1020, true), c.claim);
    EXPECT_EQ(Text(view), c.text);
    EXPECT_EQ(gLastAddedWordView, view);
  }
}

// With commit false HandleWord only answers how strongly the paragraph claims the word. The bounds
// end at h 210, so a box starting at 215 is still accepted below the text, while one at 400 is
// not.
TEST_F(ParagraphPlacementTest, ProbesAnswerTheirClaimsWithoutChangingTheText) {
  struct Case {
    const char* name;
    Rect box;
    // Makes the paragraph hold the last word written. The same box far below the text then gets
    // claim 3 instead of 0.
    bool recordHere;
    long claim;
  } cases[] = {
      {"half inside the bounds", Box(20, 20, 40, 30), false, 5},
      {"on the bottom line strip, mostly outside", Box(20, 34, 40, 50), false, 4},
      {"just below the text", Box(20, 41, 40, 51), false, 2},
      {"far below the text after a word written here", Box(20, 60, 40, 70), true, 3},
      {"far below the text", Box(20, 60, 40, 70), false, 0},
      {"base above the top, box over the bounds", Box(20, 10, 40, 22), false, 1},
      {"far right of the widened bounds", Box(400, 20, 420, 30), false, 0},
      {"right of the bounds within the slack", Box(215, 41, 225, 51), false, 2},
      {"left of the widened bounds", Box(-40, 41, -20, 51), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRecord();
    TParagraphView* view = Paragraph(kTwoLines);
    if (c.recordHere) {
      // Records "three" as the last word, its ink ended at 1000 and its end at offset 15. The
      // probe starts at 1010, soon enough to count as continuing it.
      view->SaveAddedUnitBounds(Box(60, 20, 85, 30), Point{28, 60}, 1000);
      gLastAddedWordEndOffset = 15;
    }
    EXPECT_EQ(Write(view, "ab", c.box, 1010, 1030, false), c.claim);
    EXPECT_EQ(Text(view), "one two   three|four five");
  }
}

// The record's ink ended at 1000. A start of 1060 is exactly 60 ticks later and still keeps it,
// 1061 drops it, and so does a start before 1000.
TEST_F(ParagraphPlacementTest, TheLastWordIsForgottenAfterSixtyTicksOrWhenWrittenBeforeIt) {
  struct Case {
    const char* name;
    unsigned long start, end;
    bool kept;
  } cases[] = {
      {"within 60 ticks", 1060, 1080, true},
      {"61 ticks later", 1061, 1080, false},
      {"begun before the last word's ink ended", 990, 1080, false},
      {"no times at all", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ForgetRecord();
    TParagraphView* view = Paragraph(kTwoLines);
    view->SaveAddedUnitBounds(Box(60, 20, 85, 30), Point{28, 60}, 1000);
    // The claim is not used: a probe is enough to drop the record, even though it places nothing.
    Write(view, "ab", Box(20, 60, 40, 70), c.start, c.end, false);
    EXPECT_EQ(gLastAddedWordView == view, c.kept);
    // A top of -32768 marks a box as absent, so dropping the record must clear the box together
    // with the view.
    EXPECT_EQ(gLastAddedWordBox.top == -32768, !c.kept);
  }
}

// The word was begun at 150, before the last one was added at 200, so the writer could not have
// seen where that one landed. Its own place on the page is then ignored and it is put after the
// last word.
TEST_F(ParagraphPlacementTest, AWordBegunBeforeThePreviousWasAddedFollowsIt) {
  TParagraphView* view = Paragraph(kTwoLines);
  // "one" was the last word added, its ink ended at 100 and it was added at 200.
  view->SaveAddedUnitBounds(Box(10, 20, 25, 30), Point{28, 10}, 100);
  // SaveAddedUnitBounds takes only the box, the baseline and the ink's end time, so the test sets
  // the add time and the end offset by hand after the call.
  gLastAddedWordAddTime = 200;
  gLastAddedWordEndOffset = 3;
  // Written far right on the same line, its ink begun at 150: it lands 5 pixels right of "one".
  long offset = -1;
  EXPECT_EQ(Write(view, "six", Box(150, 20, 165, 30), 150, 170, true, &offset), 5);
  // The box alone would have put the word after "three", as it is well to the right of h 85.
  EXPECT_EQ(Text(view), "one six two   three|four five");
  EXPECT_EQ(offset, 4);
  // The record gets the moved box, not the written one: "one" ended at 25, so the left edge is 25
  // + 5 = 30, and the width of 15 is kept.
  EXPECT_EQ(gLastAddedWordBox, Box(30, 20, 45, 30));
  EXPECT_EQ(gLastAddedWordBase.v, 30);
  EXPECT_EQ(gLastAddedWordBase.h, 37);
  // The word begins at 4, after the added space, and its three letters end at 7, where the next
  // word may follow.
  EXPECT_EQ(gLastAddedWordEndOffset, 7);
  EXPECT_EQ(gLastAddedWordInkEndTime, 170u);
}

TEST_F(ParagraphPlacementTest, TheHandheldAddsTheOldBaseToAFollowingWordsBase) {
  // The state is global to the process, so it is saved here and put back straight after the write,
  // before the expectations.
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  TParagraphView* view = Paragraph(kTwoLines);
  view->SaveAddedUnitBounds(Box(10, 20, 25, 30), Point{28, 10}, 100);
  gLastAddedWordAddTime = 200;
  gLastAddedWordEndOffset = 3;
  Write(view, "six", Box(150, 20, 165, 30), 150, 170, true);
  RomBugFixedState() = saved;
  EXPECT_EQ(Text(view), "one six two   three|four five");
  // With the state at 0 the written baseline's h, 150, is added to the 37 that the previous test
  // expects, which gives 187. The text comes out the same in both states; only the recorded
  // baseline differs.
  EXPECT_EQ(gLastAddedWordBase.h, 37 + 150);
}

// The times are those of a following word, begun at 150 before the add at 200, but the box lies a
// line lower. It starts at h 60, just right of "four five", which ends at 55, and the word is
// added there.
TEST_F(ParagraphPlacementTest, AWordOnTheNextLineFollowsOnlyWhenTheTextWrapped) {
  TParagraphView* view = Paragraph(kTwoLines);
  // The last word is "three"; the next word, begun before it was added, is written a line below it.
  view->SaveAddedUnitBounds(Box(60, 20, 85, 30), Point{28, 60}, 100);
  gLastAddedWordAddTime = 200;
  gLastAddedWordEndOffset = 15;
  // The end of "three" lies on the record's line, so the word stays where it was written.
  EXPECT_EQ(Write(view, "six", Box(60, 31, 75, 40), 150, 170, true), 5);
  EXPECT_EQ(Text(view), "one two   three|four five six");
}

// The counterpart of the following word: here the last word was added at 120, before this one was
// begun at 150. The box decides, and 95 is right of "three", which ends at 85.
TEST_F(ParagraphPlacementTest, AWordWrittenLaterDoesNotFollow) {
  TParagraphView* view = Paragraph(kTwoLines);
  view->SaveAddedUnitBounds(Box(10, 20, 25, 30), Point{28, 10}, 100);
  gLastAddedWordAddTime = 120;
  gLastAddedWordEndOffset = 3;
  EXPECT_EQ(Write(view, "six", Box(95, 20, 110, 30), 150, 170, true), 5);
  EXPECT_EQ(Text(view), "one two   three six|four five");
}

// The ink starts 20 ticks after the last word's ended, inside the window. A box on the text's own
// line still gets 5; the boxes below it get 3, the claim for continuing the last word.
TEST_F(ParagraphPlacementTest, WordsRightAfterTheLastWordContinueTheText) {
  TParagraphView* view = Paragraph("one");
  // Written right after the last word, below the text's bottom: claim 2 and one space.
  view->SaveAddedUnitBounds(Box(10, 20, 25, 30), Point{28, 10}, 100);
  gLastAddedWordEndOffset = 3;
  // Far right and below the text, still within the time window: it follows the last word.
  EXPECT_EQ(Write(view, "two", Box(300, 32, 315, 40), 120, 140, false), 3);
  EXPECT_EQ(Write(view, "two", Box(100, 21, 115, 29), 120, 140, false), 5);
  Rect below = Box(12, 41, 27, 51);
  // The two calls before were probes, so the record still ends at offset 3 and the committed word
  // goes there with one space.
  EXPECT_EQ(Write(view, "two", below, 120, 140, true), 3);
  // Continuing the last word's text needs no return: the record has a view.
  EXPECT_EQ(Text(view), "one two");
}

// The same box below the text gets 2 from an ordinary paragraph and 0 from a one-line paragraph. A
// word above the text is still accepted by the latter with claim 1.
TEST_F(ParagraphPlacementTest, OneLineParagraphsTakeNoWordsBelowTheirText) {
  TParagraphView* plain = Paragraph("one");
  EXPECT_EQ(Write(plain, "two", Box(10, 31, 25, 41), 100, 120, false), 2);
  TParagraphView* oneLine = Paragraph("one", 10, 20, 200, ", onelineparagraphs: true");
  EXPECT_EQ(Write(oneLine, "two", Box(10, 31, 25, 41), 100, 120, false), 0);
  EXPECT_EQ(Write(oneLine, "two", Box(10, 10, 25, 21), 100, 120, false), 1);
}

// The claim is still 2, as for an ordinary paragraph, but the word that would begin a new line is
// joined with a space instead of a return.
TEST_F(ParagraphPlacementTest, ASingleLineParagraphStartsNoLine) {
  TParagraphView* view = Paragraph("one", 10, 20, 200, ", viewJustify: 0x800000");
  EXPECT_EQ(Write(view, "two", Box(10, 31, 25, 41), 100, 120, true), 2);
  EXPECT_EQ(Text(view), "one two");
}

TEST_F(ParagraphPlacementTest, ReadOnlyParagraphsTakeNothing) {
  TParagraphView* view = Paragraph("one");
  // The flag is added to the finished view. The box lies right on the text and commit is true, so
  // nothing but the flag explains the claim of 0.
  view->viewFlags |= vReadOnly;
  EXPECT_EQ(Write(view, "two", Box(10, 20, 25, 30), 100, 120, true), 0);
  EXPECT_EQ(Text(view), "one");
}

// The empty word has a count of zero and the exception is the one for division by zero. It is
// thrown even for a probe, so callers must not pass an empty word.
TEST_F(ParagraphPlacementTest, AnEmptyWordThrowsButAnInkWordHasItsOwnSlack) {
  TParagraphView* view = Paragraph(kTwoLines);
  ThrownView thrown = CatchView([&] { Write(view, "", Box(20, 20, 40, 30), 100, 120, false); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.name, "evt.ex.div0");
  EXPECT_EQ(Text(view), "one two   three|four five");
  // An ink word may lie up to 130 pixels right of the bounds.
  std::vector<UniChar> ink{0xF701};
  // The bounds end at 210, so the limit for ink lies at 210 + 130 = 340: a box starting at 330 is
  // accepted and one starting at 345 is refused.
  Rect box = Box(330, 41, 338, 51);
  Point base{49, 330};
  EXPECT_EQ(view->HandleWord(ink.data(), 1, box, base, 100, 120, RefVar(), false, nullptr, nullptr), 2);
  box = Box(345, 41, 350, 51);
  // The baseline moves together with the box, as the two must describe the same ink.
  base.h = 345;
  EXPECT_EQ(view->HandleWord(ink.data(), 1, box, base, 100, 120, RefVar(), false, nullptr, nullptr), 0);
}

TEST_F(ParagraphPlacementTest, DroppedTextKeepsItsStyles) {
  TParagraphView* view = Paragraph("one");
  // The styles slot lists a character count followed by its style: one run of 3, the length of
  // "two".
  RefVar info(Evaluate("{styles: [3, {family: 'vesk, face: 1, size: 10}]}"));
  std::vector<UniChar> chars = U("two");
  Rect box = Box(40, 20, 55, 30);
  Point base{28, 40};
  long offset = -1;
  // Dropped text has no ink, so both times are 0 and no unit is given; the styles travel in the
  // info frame.
  EXPECT_EQ(view->HandleWord(chars.data(), 3, box, base, 0, 0, info, true, &offset, nullptr), 5);
  EXPECT_EQ(Text(view), "one two");
  EXPECT_EQ(offset, 4);
  // Offset 5 is the "w" of "two", which starts at 4, so the style read is that of the dropped run
  // and not of "one".
  RefVar style(view->GetStyleAtOffset(5, nullptr, nullptr));
  ASSERT_TRUE(IsFrame(style));
  EXPECT_EQ(RINT(GetFrameSlotRef(style.Get(), Intern("face"))), 1);
}

// AddWord is tested alone with a finder filled by hand, so placing by box plays no part. The start
// it reports is that of the word itself, past what was put in front: a space or return after "one"
// gives 4, and twenty tabs cut to twelve give 3 + 12 = 15. Where the finder points just after a
// return but does not ask for a new line, the word goes in before that return.
TEST_F(ParagraphPlacementTest, AddWordJoinsWordsWithDelimitersReturnsAndTabs) {
  struct Case {
    const char* name;
    const char* text;
    int64_t offset, replaceCount;
    bool startsLine, exact;
    int64_t tabCount;
    const char* word;
    const char* result;
    int64_t start;
  } cases[] = {
      {"at the end after a space", "one", 3, 0, false, false, 0, "two", "one two", 4},
      {"at the end on a new line", "one", 3, 0, true, false, 0, "two", "one|two", 4},
      {"a line start after a return takes no second return", "one\\n", 4, 0, true, false, 0, "two", "one|two",
       4},
      {"joining the line before its return", "one\\nx", 4, 0, false, false, 0, "two", "one two|x", 4},
      {"in front of a word", "one", 0, 0, false, false, 0, "two", "two one", 0},
      {"exact words take no delimiters", "one", 3, 0, false, true, 0, "two", "onetwo", 3},
      {"tabs in front, at most twelve", "one", 3, 0, false, false, 20, "two", "one>>>>>>>>>>>>two", 15},
      {"replacing characters", "one two", 4, 3, false, false, 0, "six", "one six", 4},
      {"no space after an opening parenthesis", "(", 1, 0, false, false, 0, "two", "(two", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TParagraphView* view = Paragraph(c.text);
    TParagraphView::Finder finder;
    finder.offset = c.offset;
    finder.replaceCount = c.replaceCount;
    finder.startsLine = c.startsLine ? 1 : 0;
    finder.exact = c.exact ? 1 : 0;
    finder.tabCount = c.tabCount;
    finder.box = Box(100, 20, 110, 30);
    std::vector<UniChar> word = U(c.word);
    // Starts at -1, which is no valid offset, so a start that was never reported would fail the
    // comparison.
    int64_t start = -1;
    EXPECT_TRUE(view->AddWord(&finder, word.data(), static_cast<int64_t>(word.size()), RefVar(), &start));
    EXPECT_EQ(Text(view), c.result);
    EXPECT_EQ(start, c.start);
  }
}

// The finder asks for a new line, yet neither a return nor a space is put in under this flag. The
// null last argument shows that a caller may do without the start.
TEST_F(ParagraphPlacementTest, WordsGoInAsGivenUnderTextFlagTwo) {
  TParagraphView* view = Paragraph("one", 10, 20, 200, ", textFlags: 2");
  TParagraphView::Finder finder;
  finder.offset = 3;
  finder.startsLine = 1;
  std::vector<UniChar> word = U("two");
  view->AddWord(&finder, word.data(), 3, RefVar(), nullptr);
  EXPECT_EQ(Text(view), "onetwo");
}

TEST_F(ParagraphPlacementTest, RemoteWritingPutsTheWordAtTheCaret) {
  TParagraphView* view = Paragraph(kTwoLines);
  RefVar configuration(AllocateFrame());
  SetFrameSlot(configuration, RefVar(Intern("remoteWriting")), RefVar(TRUEREF));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("userConfiguration")), configuration);
  gRootView->SetKeyView(view, 3, 0, false);
  Rect box = Box(60, 30, 75, 40);
  TUnitPublic* unit = WordUnit({{"six", 1, 100}}, box);
  std::vector<UniChar> chars = U("six");
  long offset = -1;
  gAddWordInfo = true;
  EXPECT_EQ(view->HandleWord(chars.data(), 3, box, Point{38, 60}, 100, 120, RefVar(), true, &offset, unit),
            5);
  EXPECT_EQ(Text(view), "one six two   three|four five");
  // The offset is the caret's, 3, where the added space goes in; the word itself begins at 4 and
  // the record ends at 7.
  EXPECT_EQ(offset, 3);
  EXPECT_FALSE(gAddWordInfo);
  EXPECT_EQ(gLastAddedWordEndOffset, 7);
}

// In "one two" the places 1 and 5 have letters on both sides. The ends of the text, 0 and 7, and
// the places beside the space, 3 and 4, do not count as inside a word, nor does a place with a
// selection.
TEST_F(ParagraphPlacementTest, AMidWordLetterIsOneLetterAtACaretInsideAWord) {
  TParagraphView* view = Paragraph("one two");
  Rect box = Box(10, 20, 15, 30);
  TUnitPublic* letter = WordUnit({{"a", 40, 100}}, box);
  TUnitPublic* word = WordUnit({{"ab", 1, 100}}, box);
  struct Case {
    long caret, selection;
    TUnitPublic* unit;
    bool expected;
  } cases[] = {
      {1, 0, letter, true},  {0, 0, letter, false}, {7, 0, letter, false}, {3, 0, letter, false},
      {4, 0, letter, false}, {5, 0, letter, true},  {1, 1, letter, false}, {1, 0, word, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caret);
    gRootView->SetKeyView(view, c.caret, c.selection, false);
    EXPECT_EQ(IsMidWordLetterInsertion(view, c.unit), c.expected);
  }
  // Without a key view there is no caret, so the answer is false even for a single letter.
  gRootView->SetKeyView(nullptr, 0, 0, false);
  EXPECT_FALSE(IsMidWordLetterInsertion(view, letter));
  // The edit view reaches this check through its table of services, so the entry must be filled in
  // for the check to be used.
  ASSERT_NE(gEditViewServices.isMidWordLetterInsertion, nullptr);
}

// Each row puts both questions to the same pair of boxes, with limits tested from both sides. For
// a box below, the top must lie past the middle of the upper box: 6 is past 5, 5 is not. The gap
// must stay under the taller height plus 10: 29 - 10 = 19 passes, 30 - 10 = 20 does not.
TEST_F(ParagraphPlacementTest, BoxesAfterAndBelow) {
  struct Case {
    Rect a, b;
    long paV, pbV;
    bool after, below;
  } cases[] = {
      {Box(0, 0, 20, 10), Box(16, 0, 30, 10), 8, 8, true, false},      // 4 pixels of overlap at most
      {Box(0, 0, 20, 10), Box(15, 0, 30, 10), 8, 8, false, false},     // 5 is too many
      {Box(0, 0, 20, 10), Box(1020, 0, 1030, 10), 8, 8, true, false},  // a gap of 1000
      {Box(0, 0, 20, 10), Box(1021, 0, 1030, 10), 8, 8, false, false},
      {Box(0, 0, 20, 10), Box(30, 0, 40, 10), 8, 26, true, false},  // baselines 18 apart
      {Box(0, 0, 20, 10), Box(30, 0, 40, 10), 8, 27, false, false},
      {Box(0, 0, 20, 10), Box(0, 6, 20, 16), 8, 14, false, true},   // top below the middle
      {Box(0, 0, 20, 10), Box(0, 5, 20, 15), 8, 13, false, false},  // at the middle
      {Box(0, 0, 20, 10), Box(0, 29, 20, 39), 8, 37, false, true},  // within the taller height + 10
      {Box(0, 0, 20, 10), Box(0, 30, 20, 40), 8, 38, false, false},
      {Box(0, -32768, 20, 10), Box(30, 0, 40, 10), 8, 8, false, false},  // no box
  };
  for (const Case& c : cases) {
    Point pa{static_cast<int16_t>(c.paV), 0};
    Point pb{static_cast<int16_t>(c.pbV), 0};
    EXPECT_EQ(AdjacentBoxes(c.a, c.b, pa, pb, 1000), c.after) << RectText(c.b);
    EXPECT_EQ(BoxAboveBox(c.a, c.b), c.below) << RectText(c.b);
  }
  Rect r = Box(10, 0, 20, 10);
  // The margins are uneven: 10 pixels are added on the left and 30 on the right, and top and
  // bottom stay as they are.
  AddMarginsToBounds(&r);
  EXPECT_EQ(r, Box(0, 0, 50, 10));
}

TEST_F(ParagraphPlacementTest, ClosestBaselinesAndLinesForWords) {
  TParagraphView* view = Paragraph(kTwoLines);
  // Baselines 28 and 38, 10 apart; a point nearer 48 than 38 belongs below the paragraph.
  struct Case {
    long y, line;
  } baselines[] = {{0, 0}, {28, 0}, {33, 0}, {34, 1}, {38, 1}, {43, 1}, {44, -1}, {100, -1}};
  for (const Case& c : baselines)
    EXPECT_EQ(view->FindClosestBaseline(c.y), c.line) << c.y;
  struct WordCase {
    Rect box;
    long flags, line;
  } words[] = {
      {Box(0, 20, 10, 30), 1, 0},  {Box(0, 28, 10, 32), 1, -1}, {Box(0, 30, 10, 40), 1, 1},
      {Box(0, 25, 10, 45), 2, 0},  {Box(0, 22, 10, 30), 4, 0},  {Box(0, 15, 10, 37), 4, 1},
      {Box(0, 50, 10, 60), 4, -1}, {Box(0, 20, 10, 30), 0, -1},
  };
  for (const WordCase& c : words)
    EXPECT_EQ(view->FindLineForWord(c.box, c.flags), c.line) << RectText(c.box) << " flags " << c.flags;
  Rect last{};
  view->BoundsOfLastLine(&last);
  // "four five" has nine characters of 5 pixels, so the last line runs from 10 to 55 and not to
  // the view's right edge.
  EXPECT_EQ(last, Box(10, 30, 55, 40));
  EXPECT_TRUE(view->WordOnLastLine(Box(20, 35, 30, 45)));
  EXPECT_FALSE(view->WordOnLastLine(Box(20, 20, 30, 29)));
  // Here -1 means that the whole text is laid out and none lies past the last line.
  EXPECT_EQ(view->OffsetPastVisible(), -1);
  TParagraphView* empty = Paragraph("");
  EXPECT_EQ(empty->FindClosestBaseline(28), -1);
}

// The view is opened from its own source to set the bottom at 32. From 20 that leaves 12 pixels,
// room for one line of 10, so the text past it starts after "one" and its return, at offset 4.
TEST_F(ParagraphPlacementTest, TheTextPastTheLastLineLaidOut) {
  auto* view =
      static_cast<TParagraphView*>(Open(ParagraphSource("one\\ntwo\\nthree", 10, 20, 210, 32, "").c_str()));
  // The lines must be laid out before they are counted.
  view->CreateAllCaches();
  ASSERT_EQ(view->LineCount(), 1);
  EXPECT_EQ(view->OffsetPastVisible(), 4);
}

// An accepted point is moved to v 25 or 35, the middles of the two lines, and the line's height is
// returned; a refused point keeps its v and the height stays 0. At v 21 the point is 28 - 21 = 7
// above the baseline, more than the 5 allowed in that row.
TEST_F(ParagraphPlacementTest, CaretPointsAreValidatedAgainstLines) {
  LineInfo first{0, 4, 0, 0, 0, 8, 2, Box(0, 20, 50, 30)};
  LineInfo second{4, 8, 0, 0, 0, 8, 2, Box(0, 30, 50, 40)};
  // The list has no count and ends with a null pointer.
  LineInfo* lines[] = {&first, &second, nullptr};
  struct Case {
    long v, h, above, below;
    bool valid;
    long movedV, height;
  } cases[] = {
      {25, 10, 20, 20, true, 25, 10},  // on the first line
      {33, 10, 20, 20, true, 25, 10},  // within half the next line below it
      {36, 10, 20, 20, true, 35, 10},  // the second line
      {45, 10, 20, 20, true, 35, 10},  // below the last line by its own height
      {55, 10, 20, 20, false, 55, 0},  // past every test rectangle
      {15, 10, 20, 20, false, 15, 0},  // above the first line
      {21, 10, 5, 20, false, 21, 0},   // too far above the baseline
      {36, 90, 20, 20, false, 36, 0},  // right of the lines
  };
  for (const Case& c : cases) {
    // The call moves the point, so each case works on a copy of its own.
    Point p{static_cast<int16_t>(c.v), static_cast<int16_t>(c.h)};
    long height = 0;
    EXPECT_EQ(ValidateCaretPoint(&p, lines, c.above, c.below, &height), c.valid) << c.v;
    EXPECT_EQ(p.v, c.movedV) << c.v;
    EXPECT_EQ(height, c.height) << c.v;
  }
}

// The room is 210 - 25 = 185 and a word needs its box width plus 10. A bullet or a text with a
// space in it is let through whatever its width, and an offset of -1 is refused.
TEST_F(ParagraphPlacementTest, WordsFitAtTheEndOfALine) {
  TParagraphView* view = Paragraph("one", 10, 20, 200);  // the line ends at 25, the view at 210
  std::vector<UniChar> two = U("two");
  std::vector<UniChar> dash = U("-");
  std::vector<UniChar> spaced = U("a b");
  EXPECT_TRUE(view->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, 0, 150, 10)));    // 160 of 185
  EXPECT_FALSE(view->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, 0, 176, 10)));   // 186 of 185
  EXPECT_TRUE(view->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, -32768, 0, 0)));  // 45 by count
  EXPECT_FALSE(view->WordFitsAtEndOfLine(two.data(), 3, -1, Box(0, 0, 10, 10)));
  EXPECT_TRUE(view->WordFitsAtEndOfLine(dash.data(), 1, 3, Box(0, 0, 500, 10)));
  EXPECT_TRUE(view->WordFitsAtEndOfLine(spaced.data(), 3, 3, Box(0, 0, 500, 10)));
  // The first line is filled almost to the view's edge, so even a box 10 pixels wide is refused;
  // the paragraph with the other viewJustify value accepts the same word.
  TParagraphView* full = Paragraph("one two three four five six seven eight nine ten", 10, 20, 200);
  EXPECT_FALSE(full->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, 0, 10, 10)));  // under 101 left
  TParagraphView* any =
      Paragraph("one two three four five six seven eight nine ten", 10, 20, 200, ", viewJustify: 0x2000000");
  EXPECT_TRUE(any->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, 0, 10, 10)));
  // Below the last word added here, the room right of that word counts.
  view->SaveAddedUnitBounds(Box(10, 20, 100, 30), Point{28, 10}, 0);
  EXPECT_FALSE(view->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, 31, 105, 41)));
  EXPECT_TRUE(view->WordFitsAtEndOfLine(two.data(), 3, 3, Box(0, 31, 60, 41)));
  EXPECT_TRUE(IsBullet('-'));
  EXPECT_FALSE(IsBullet('+'));
}

// The expected widths fit four times the average character width, but at least 22: "abc" at 60
// averages 20 and gives 80, while "ab" at 10 averages 5 and would give 20, so it gets 22. The
// empty word gets the minimum too.
TEST_F(ParagraphPlacementTest, TabHelpers) {
  struct Width {
    const char* word;
    long width, expected;
  } widths[] = {
      {"", 30, 22}, {"ab", 10, 22}, {"abcd", 40, 40}, {"ill", 30, 40}, {"abc", 60, 80}, {"ab", 40, 80},
  };
  for (const Width& w : widths) {
    std::vector<UniChar> word = U(w.word);
    // MinWidthToIntuitTab is given no count, so the word must end in a zero character.
    word.push_back(0);
    EXPECT_EQ(MinWidthToIntuitTab(word.data(), Box(0, 0, w.width, 10)), w.expected) << w.word;
  }
  TParagraphView* view = Paragraph("one", 10, 20, 200, ", tabs: [40, 100]");
  // The answer is the index of a stop, not its position, and -1 when none is near. Stops are
  // measured from the paragraph's left edge.
  EXPECT_EQ(view->NearTabStop(45), 0);
  EXPECT_EQ(view->NearTabStop(60), -1);
  EXPECT_EQ(view->NearTabStop(95), 1);
  // An end left of the start counts nothing. A target of 45 is near the stop at 40 and counts 1;
  // 70 is near none, so it counts that stop and one of its own; 200 counts both stops and one of
  // its own.
  EXPECT_EQ(view->CountTabStops(50, 40), 0);
  EXPECT_EQ(view->CountTabStops(0, 200), 3);
  EXPECT_EQ(view->CountTabStops(0, 45), 1);
  EXPECT_EQ(view->CountTabStops(0, 70), 2);
  TParagraphView* none = Paragraph("one");
  EXPECT_EQ(none->CountTabStops(0, 50), 1);
  EXPECT_EQ(none->NearTabStop(0), -1);
  // A box near a stop snaps to it; one far from every stop adds its own.
  Rect near = Box(57, 20, 70, 30);
  view->AddTabStop(&near);
  EXPECT_EQ(near.left, 50);
  // This box is 70 from the left edge, near no stop, so it stays put and 70 is added behind 40 and
  // 100, at index 2.
  Rect far = Box(80, 20, 90, 30);
  view->AddTabStop(&far);
  EXPECT_EQ(far.left, 80);
  RefVar tabs(view->Tabs());
  ASSERT_EQ(Length(tabs), 3);
  EXPECT_EQ(RINT(GetArraySlotRef(tabs.Get(), 2)), 70);
  Rect first = Box(30, 20, 40, 30);
  // The paragraph had no tabs slot, so the array has to be made for this first stop.
  none->AddTabStop(&first);
  RefVar made(none->Tabs());
  ASSERT_TRUE(IsArray(made));
  EXPECT_EQ(Length(made), 1);
}

// The range must lie wholly within a run of three or more spaces. From 1 to 2 it covers one space
// of such a run and passes; from 5 to 7 it covers a whole run of two and does not, and from 1 to 5
// it reaches the "b".
TEST_F(ParagraphPlacementTest, WordsOverSpaces) {
  std::vector<UniChar> text = U("a   b  c d");
  // The function takes no length, so the text is closed with a zero character.
  text.push_back(0);
  struct Case {
    long start, end;
    bool expected;
  } cases[] = {
      {1, 4, true},  {1, 2, true},  {2, 3, true},  {1, 5, false},
      {5, 7, false}, {6, 7, false}, {8, 9, false}, {0, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WordOverSpaces(text.data(), c.start, c.end), c.expected) << c.start << "-" << c.end;
}

// The values are all different, so a mixed-up field of the box or point would show.
TEST_F(ParagraphPlacementTest, TheRecordOfTheLastWord) {
  TParagraphView* view = Paragraph("one");
  view->SaveAddedUnitBounds(Box(1, 2, 3, 4), Point{5, 6}, 77);
  EXPECT_EQ(GetLastAddedWordView(), view);
  Rect box{};
  GetLastAddedWordBox(&box);
  EXPECT_EQ(box, Box(1, 2, 3, 4));
  Point base{};
  GetLastAddedWordBase(&base);
  EXPECT_EQ(base.v, 5);
  EXPECT_EQ(base.h, 6);
  EXPECT_EQ(gLastAddedWordInkEndTime, 77u);
  // An untouched finder points at no place: there is no tab to find, no return is needed before
  // it, and placing it yields claim 0.
  TParagraphView::Finder finder;
  EXPECT_EQ(view->FindTab(&finder), nullptr);
  EXPECT_FALSE(view->PreviousLineNeedsCR(&finder));
  EXPECT_EQ(view->PlaceAndAddWord(&finder), 0);
}

// Runs ink words through the edit view with the ink services replaced by fixed answers, so no real
// ink is needed.
class InkWordPlacementTest : public paragraph_placement_support::ParagraphPlacementFixture {
 protected:
  void SetUp() override {
    ParagraphPlacementFixture::SetUp();
    // The table is shared by the whole program. It is copied after the base set-up and before the
    // fakes go in, so that TearDown can put back just what was there.
    fSavedServices = gEditViewServices;
    gEditViewServices.strokeBundleToInkWord = [](const RefVar&) -> Ref {
      return AllocateBinary(RefVar(Intern("inkWord")), 8);
    };
    // Every ink word measures the same, 20 wide and 12 + 3 = 15 high, whatever box its bundle
    // gives.
    gEditViewServices.getInkWordInfo = [](const RefVar&, long* width, long* ascent, long* descent) {
      *width = 20;
      *ascent = 12;
      *descent = 3;
    };
  }
  void TearDown() override {
    // Restored before the base tears down, the reverse of the order in SetUp.
    gEditViewServices = fSavedServices;
    ParagraphPlacementFixture::TearDown();
  }
  // Sends the bundle as the frame parameter of an ink word command, so the edit view itself picks
  // the paragraph or makes a new one.
  static void WriteInkWord(TView* edit, const RefVar& bundle) {
    RefVar command(MakeCommand(kCmdInkWord, edit, kNoParameter));
    CommandSetFrameParameter(command, bundle);
    edit->RealDoCommand(command);
  }
  // A stroke bundle as the ink grouper gives it: the word's box and the ticks its ink began and ended.
  static Ref InkWordBundle(long left, long top, long right, long bottom, unsigned long start,
                           unsigned long end) {
    return Evaluate(("{bounds: {left: " + std::to_string(left) + ", top: " + std::to_string(top) +
                     ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) +
                     "}, startTime: " + std::to_string(start) + ", endTime: " + std::to_string(end) + "}")
                        .c_str());
  }
  TEditViewServices fSavedServices;
};

// The grouper holds a word's strokes until it sees the word end, so the next word is often begun
// before the first is placed. The first word's new paragraph remembers when its ink ended, not when it
// was placed, so the next word, begun within a second of that end just to its right, joins it however
// late the first was placed.
TEST_F(InkWordPlacementTest, AnInkWordBegunBeforeTheFirstWasPlacedJoinsTheFirstsParagraph) {
  TView* edit = Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 300, bottom: 300}}");
  ASSERT_NE(edit, nullptr);
  // The added 1000 puts the ink times ahead of the clock, so a record stamped with the time of
  // placing could not equal now - 150.
  const unsigned long now = Ticks() + 1000;
  WriteInkWord(edit, RefVar(InkWordBundle(20, 60, 40, 80, now - 200, now - 150)));
  ASSERT_EQ(edit->children->Count(), 1);
  EXPECT_EQ(gLastAddedWordInkEndTime, now - 150);
  // Begun at now - 120, 30 ticks after the first word's ink ended, and 6 pixels right of its box,
  // which ends at 40.
  WriteInkWord(edit, RefVar(InkWordBundle(46, 62, 70, 80, now - 120, now - 100)));
  // The count must be checked before the first child is read; still one child means that the word
  // joined the paragraph.
  ASSERT_EQ(edit->children->Count(), 1);
  EXPECT_EQ(Text(static_cast<TParagraphView*>(edit->children->At(0))), "@ @");
  // A word begun more than a second after the first ended starts a paragraph of its own.
  WriteInkWord(edit, RefVar(InkWordBundle(76, 60, 96, 80, now + 100, now + 120)));
  EXPECT_EQ(edit->children->Count(), 2);
}

}  // namespace paragraph_placement_test
