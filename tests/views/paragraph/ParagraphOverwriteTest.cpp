// Writing over a paragraph's characters, scrubbing one character, opening horizontal and vertical space
// and splitting ink words, against paragraphs of the test font and word units with chosen guesses.
//
// The paragraph of most cases is "one two   three|four five" at (10, 20): every character is 5 pixels
// wide, line 0 runs from h 10 (its baseline at 28, its return at offset 15), line 1 from offset 16.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/WordInfo.h"
#include "tests/views/paragraph/ParagraphPlacementTestSupport.h"
#include "views/classes/EditViews.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_overwrite_test {

using paragraph_placement_support::Guess;

// The doubled backslash reaches the script source as an escape, so the paragraph holds a single
// return character, which Text() shows as "|". It takes an offset of its own: "three" ends at 14,
// the return is 15 and "four" begins at 16.
constexpr const char* kTwoLines = "one two   three\\nfour five";
// Further slots for the paragraph's source, hence the leading comma. Cases that leave it out go
// through the path where the letter is classified again.
constexpr const char* kLetters = ", recConfig: {rcSingleLetters: true}";

// Takes left, top, right, bottom, while Rect is filled in the order top, left, bottom, right. The
// casts are needed because a braced initializer does not let a long narrow to int16_t.
Rect Box(long left, long top, long right, long bottom) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

Point P(long v, long h) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

// The code under test reports through globals such as gAddWordInfo and gLastReplacedIndex, so a
// test that watches for a change sets the global itself before it writes.
class ParagraphOverwriteTest : public paragraph_placement_support::ParagraphPlacementFixture {
 protected:
  void SetUp() override {
    ParagraphPlacementFixture::SetUp();
    // Two tests expect gLastReplacedIndex to be 100 without setting it, so they depend on the
    // state left by this set-up, which gtest repeats before each test.
    InitCorrection();
  }
  // The line and text object under a point.
  static const LineInfo* LineUnder(TParagraphView* view, Point p, long* text) {
    // Stays -1 when the point hits no line, and the caller then gets nullptr, which it must check
    // before using the line.
    long lineIndex = -1;
    bool gap = false;
    view->PointToOffset(p, kLineFindExact, true, nullptr, &lineIndex, text, &gap);
    return lineIndex >= 0 ? LineAt(view->lineInfoCache, lineIndex) : nullptr;
  }
  // A letter written in box, offered as the edit view's probe offers it.
  long WriteLetter(TParagraphView* view, const char* letter, const std::vector<Guess>& guesses,
                   const Rect& box, bool commit = false) {
    // The unit covers the same box as the letter, and the baseline is 2 above the box's bottom, as
    // on the test font's lines. Replacing a letter happens even with commit false, so the probe
    // alone changes the text; a letter that is placed as a word leaves the text alone until it is
    // committed.
    TUnitPublic* unit = WordUnit(guesses, box);
    std::vector<UniChar> chars = U(letter);
    Point base{static_cast<int16_t>(box.bottom - 2), box.left};
    return view->HandleWord(chars.data(), chars.size(), box, base, 100, 120, RefVar(), commit, nullptr, unit);
  }
  // The words of the correction data recorded for the word at offset, joined by commas.
  static std::string Guesses(TParagraphView* view, long offset) {
    // The word may have no correction data, or data without an array of words; both give "(none)",
    // so an expectation fails with a readable text instead of reading a missing slot.
    RefVar info(FindWordInfo(view, offset));
    RefVar words(IsFrame(info) ? GetFrameSlotRef(info.Get(), Intern("words")) : NILREF);
    if (!IsArray(words)) return "(none)";
    std::string out;
    for (long i = 0; i < Length(words); ++i) {
      RefVar word(GetFrameSlotRef(GetArraySlotRef(words.Get(), i), Intern("word")));
      if (!out.empty()) out += ",";
      for (int64_t k = 0; k < StringCharCount(word.Get()); ++k)
        out += static_cast<char>(StringCharAt(word.Get(), k));
    }
    return out;
  }
  // Both start and length must match exactly, so an area that merely covers the range does not
  // count. The list may not exist yet, which means no areas.
  static bool HasInsertArea(TParagraphView* view, uint64_t start, uint64_t length) {
    if (view->insertAreas == nullptr) return false;
    for (const InsertRun& area : *view->insertAreas)
      if (area.start == start && area.length == length) return true;
    return false;
  }
};

TEST_F(ParagraphOverwriteTest, AScrubFindsTheCharacterUnderIt) {
  struct Case {
    const char* name;
    Rect rect;
    bool found;
    int64_t offset;
  } cases[] = {
      {"on a letter", Box(36, 20, 39, 30), true, 5},
      {"on a space", Box(51, 20, 54, 30), true, 8},
      {"two characters wide", Box(36, 20, 44, 30), true, 6},
      {"three gaps wide", Box(31, 20, 46, 30), false, 0},
      {"past the line's last letter: stepped back over its return", Box(84, 20, 90, 30), true, 14},
      {"within the slack of the run", Box(87, 20, 88, 30), true, 14},
      {"past the slack", Box(90, 20, 95, 30), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new paragraph for each case keeps the cases independent, although a scrub is expected to
    // leave the text as it was.
    TParagraphView* view = Paragraph(kTwoLines);
    long text = 0;
    const LineInfo* line = LineUnder(view, P(25, 20), &text);
    ASSERT_NE(line, nullptr);
    int64_t offset = -1;
    // Set to true so that the false expected after a hit must come from ScrubCharacter. After a
    // miss the flag is not checked.
    gAddWordInfo = true;
    EXPECT_EQ(view->ScrubCharacter(line, text, c.rect, &offset), c.found);
    if (c.found) {
      EXPECT_EQ(offset, c.offset);
      EXPECT_FALSE(gAddWordInfo);
    }
    EXPECT_EQ(Text(view), "one two   three|four five");
  }
}

// The "w" of "two" is offset 5 and spans 35 to 40, just the width of the box. Claim 6 is what
// these tests expect when a letter replaces a character or joins a word, against 5 when it is
// placed as a word.
TEST_F(ParagraphOverwriteTest, ALetterOverAWordReplacesTheLetterUnderItsMiddle) {
  TParagraphView* view = Paragraph(kTwoLines, 10, 20, 200, kLetters);
  gAddWordInfo = true;
  EXPECT_EQ(WriteLetter(view, "a", {{"a", 40, 100}, {"o", 40, 200}}, Box(35, 20, 40, 30)), 6);
  EXPECT_EQ(Text(view), "one tao   three|four five");
  // The word's correction data holds the word with each one-letter guess in that place.
  EXPECT_EQ(Guesses(view, 4), "tao,too");
  EXPECT_FALSE(gAddWordInfo);
  // The word begins at offset 4 and the replaced letter is at offset 5, one place into it.
  EXPECT_EQ(gLastReplacedIndex, 1);
}

TEST_F(ParagraphOverwriteTest, WithoutSingleLettersTheLetterIsClassifiedAgainAndTheUnitKept) {
  TParagraphView* view = Paragraph(kTwoLines);
  // The unit is made here instead of through WriteLetter because the test must still hold it after
  // the call, to see that its two guesses and their scores are unchanged.
  TUnitPublic* unit = WordUnit({{"a", 40, 100}, {"o", 40, 200}}, Box(35, 20, 40, 30));
  std::vector<UniChar> chars = U("a");
  Rect box = Box(35, 20, 40, 30);
  EXPECT_EQ(view->HandleWord(chars.data(), 1, box, P(28, 35), 100, 120, RefVar(), false, nullptr, unit), 6);
  EXPECT_EQ(Text(view), "one tao   three|four five");
  EXPECT_EQ(unit->fUnit->InterpretationCount(), 2);
  EXPECT_EQ(static_cast<TSIUnit*>(unit->fUnit)->GetScore(1), 200);
}

// The written "w" is already the letter at offset 5, so taking it would change nothing; the next
// guess, "o", is put in instead. FindWordInRun is called directly so that the finder it fills can
// be inspected.
TEST_F(ParagraphOverwriteTest, TheWrittenLetterGivesWayToTheFirstGuessThatChangesTheText) {
  TParagraphView* view = Paragraph(kTwoLines, 10, 20, 200, kLetters);
  TUnitPublic* unit = WordUnit({{"w", 40, 100}, {"o", 40, 200}}, Box(35, 20, 40, 30));
  TParagraphView::Finder finder;
  finder.box = Box(35, 20, 40, 30);
  finder.base = P(28, 35);
  // The finder keeps only a pointer to these characters, so the vector must live until the call is
  // done.
  std::vector<UniChar> written = U("w");
  finder.word = written.data();
  finder.count = 1;
  finder.unit = unit;
  EXPECT_EQ(view->FindWordInRun(&finder), 1);
  EXPECT_EQ(Text(view), "one too   three|four five");
  // This compares pointers: the finder no longer points at the caller's "w" but at the global
  // buffer that holds the guess taken.
  EXPECT_EQ(finder.word, gAlternateWord);
  EXPECT_EQ(gAlternateWord[0], 'o');
  EXPECT_EQ(finder.count, 1u);
  // The finder now describes a plain exchange: one character at offset 5 is replaced by one, and
  // exact keeps delimiters from being added around it.
  EXPECT_EQ(finder.exact, 1);
  EXPECT_EQ(finder.offset, 5);
  EXPECT_EQ(finder.replaceCount, 1);
  EXPECT_EQ(finder.view, view);
}

// What was tried is remembered between calls. The first "a" turns "two" into "tao"; the second
// finds "a" already there and "w" used up, so it goes on to "o".
TEST_F(ParagraphOverwriteTest, RewritingTheSameLetterWalksOnThroughTheAlternatives) {
  std::vector<Guess> guesses{{"a", 40, 100}, {"w", 40, 150}, {"o", 40, 200}};
  TParagraphView* view = Paragraph(kTwoLines, 10, 20, 200, kLetters);
  EXPECT_EQ(WriteLetter(view, "a", guesses, Box(35, 20, 40, 30)), 6);
  EXPECT_EQ(Text(view), "one tao   three|four five");
  // The same place again: "w" and "a" were tried, so "o" is offered.
  EXPECT_EQ(WriteLetter(view, "a", guesses, Box(35, 20, 40, 30)), 6);
  EXPECT_EQ(Text(view), "one too   three|four five");
  // A fresh word offers "w" again.
  TParagraphView* other = Paragraph(kTwoLines, 10, 60, 200, kLetters);
  // This paragraph's top is 60 instead of 20, so the box moves down by 40 to lie over the same
  // "w".
  EXPECT_EQ(WriteLetter(other, "a", guesses, Box(35, 60, 40, 70)), 6);
  EXPECT_EQ(Text(other), "one tao   three|four five");
  // Putting the index back to 100 drops the memory of the last replacement. The second "a" then
  // matches the text, and "w" is free to be taken again, giving "two" where the first paragraph
  // went on to "o".
  gLastReplacedIndex = 100;
  EXPECT_EQ(WriteLetter(other, "a", guesses, Box(35, 60, 40, 70)), 6);
  EXPECT_EQ(Text(other), "one two   three|four five");
}

// The spaces at offsets 7 to 9 span h 45 to 60 and the box from 48 to 56 lies inside them. The
// letter becomes a word with one space on each side, so the line keeps its length. It needs commit
// true, unlike a replacement.
TEST_F(ParagraphOverwriteTest, ALetterOverThreeSpacesIsPlacedAsAWord) {
  TParagraphView* view = Paragraph(kTwoLines, 10, 20, 200, kLetters);
  gAddWordInfo = true;
  EXPECT_EQ(WriteLetter(view, "x", {{"x", 40, 100}}, Box(48, 20, 56, 30), true), 5);
  EXPECT_EQ(Text(view), "one two x three|four five");
  // Still true: the replacing path, which clears the flag, was not taken.
  EXPECT_TRUE(gAddWordInfo);
}

// "one" ends at h 25 and the box begins at 24, so the letter is added without a space. It counts
// as a letter joined to the word, claim 6, and goes in although commit is false.
TEST_F(ParagraphOverwriteTest, ALetterBesideTheLastWordJoinsIt) {
  TParagraphView* view = Paragraph("one", 10, 20, 200, kLetters);
  EXPECT_EQ(WriteLetter(view, "s", {{"s", 40, 100}}, Box(24, 20, 29, 30)), 6);
  EXPECT_EQ(Text(view), "ones");
}

TEST_F(ParagraphOverwriteTest, ABadGuessOrLaterStrokesLeaveTheTextAlone) {
  TParagraphView* view = Paragraph(kTwoLines, 10, 20, 200, kLetters);
  // A first guess at the threshold is not good enough: the letter goes in as a word.
  EXPECT_EQ(WriteLetter(view, "a", {{"a", 40, 1000}}, Box(35, 20, 40, 30)), 5);
  EXPECT_EQ(Text(view), "one two   three|four five");
  // Words of more than one letter are not letters.
  EXPECT_EQ(WriteLetter(view, "ab", {{"ab", 1, 100}}, Box(35, 20, 40, 30)), 5);
  EXPECT_EQ(Text(view), "one two   three|four five");
  // Neither attempt replaced a letter, so the index keeps its starting value.
  EXPECT_EQ(gLastReplacedIndex, 100);
}

// With no unit there are no guesses to choose from: an empty symbol is accepted and a real letter
// is refused. Neither call records a replaced place, and the remembered word is left as a single
// zero character.
TEST_F(ParagraphOverwriteTest, ReplacingWithoutAUnitTakesOnlyAnEmptySymbol) {
  UniChar empty[2] = {0, 0};
  UniChar letter[2] = {'a', 0};
  WordHit hit{};
  EXPECT_TRUE(DoReplaceSym(nullptr, &hit, empty, RefVar()));
  EXPECT_FALSE(DoReplaceSym(nullptr, &hit, letter, RefVar()));
  EXPECT_EQ(gLastReplacedIndex, 100);
  ASSERT_EQ(gLastReplacedWord.size(), 1u);
  EXPECT_EQ(gLastReplacedWord[0], 0);
}

// The point at h 30 is offset 4, the start of "two". A width of 30 makes 30 / 5 = 6 spaces there,
// and the caret stays at 4 when the space is remembered or moves to 4 + 6 = 10 when it is not. A
// height of 25 gives four returns here, one more than the vertical gesture puts in for the same
// height.
TEST_F(ParagraphOverwriteTest, HorizontalSpace) {
  struct Case {
    const char* name;
    Point point;
    long width, height;
    bool remember;
    const char* text;
    long caret;
    long area;  // the insert area's length at the point's offset, -1 for none
  } cases[] = {
      {"30 pixels of 5-pixel spaces, remembered", P(28, 30), 30, 0, true, "one       two   three|four five",
       4, 6},
      {"30 pixels, not remembered: the caret follows", P(28, 30), 30, 0, false,
       "one       two   three|four five", 10, -1},
      {"one space", P(28, 30), -1, 0, true, "one  two   three|four five", 0, -1},
      {"one return past the spaces", P(28, 46), 0, -1, true, "one two   |three|four five", 10, 1},
      {"25 pixels down: four returns", P(28, 46), 0, 25, true, "one two   ||||three|four five", 10, 4},
      {"no extent", P(28, 30), 0, 0, true, "one two   three|four five", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TParagraphView* view = Paragraph(kTwoLines);
    // The caret starts at 0, so an expected caret of 0 means that the call left it alone.
    gRootView->SetKeyView(view, 0, 0, false);
    EXPECT_TRUE(view->InsertHorizontalSpace(c.point, c.width, c.height, c.remember));
    EXPECT_EQ(Text(view), c.text);
    EXPECT_EQ(view->caretOffset, c.caret);
    if (c.area >= 0) {
      // Returns go in at offset 10, past the spaces that follow "two", although h 46 lies on
      // offset 7. The other cases insert at offset 4, and with no extent an area of length 0 is
      // still recorded there.
      uint64_t at = c.width == 0 && c.height != 0 ? 10 : 4;
      EXPECT_TRUE(HasInsertArea(view, at, static_cast<uint64_t>(c.area)));
    } else {
      // A list that was never made and an empty one both mean that nothing was remembered.
      EXPECT_TRUE(view->insertAreas == nullptr || view->insertAreas->empty());
    }
  }
  TParagraphView* view = Paragraph(kTwoLines);
  // A point below the lines is refused and the text is left as it was.
  EXPECT_FALSE(view->InsertHorizontalSpace(P(200, 30), 30, 0, true));
  EXPECT_EQ(Text(view), "one two   three|four five");
}

TEST_F(ParagraphOverwriteTest, VerticalSpace) {
  struct Case {
    const char* name;
    const char* text;
    long width;
    Point point;
    long height;
    bool inserted;
    const char* result;
    long caret;
    int64_t areaStart, areaLength;
  } cases[] = {
      {"one line after a return: no extra return", kTwoLines, 200, P(33, 20), -1, true,
       "one two   three||four five", 16, 16, 1},
      {"three lines' height", kTwoLines, 200, P(33, 20), 25, true, "one two   three||||four five", 16, 16, 3},
      {"a wrapped line takes one more return", "aaaa bbbb", 30, P(33, 20), -1, true, "aaaa ||bbbb", 6, 5, 2},
      {"too far above the line", kTwoLines, 200, P(10, 20), -1, false, "one two   three|four five", 0, -1, 0},
      {"below every line", kTwoLines, 200, P(60, 20), -1, false, "one two   three|four five", 0, -1, 0},
      {"no lines", "", 200, P(25, 20), -1, false, "", 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TParagraphView* view = Paragraph(c.text, 10, 20, c.width);
    gRootView->SetKeyView(view, 0, 0, false);
    EXPECT_EQ(view->InsertVerticalSpace(c.point, c.height), c.inserted);
    EXPECT_EQ(Text(view), c.result);
    EXPECT_EQ(view->caretOffset, c.caret);
    // A start of -1 marks the cases that insert nothing, which have no area to look for.
    if (c.areaStart >= 0) {
      EXPECT_TRUE(
          HasInsertArea(view, static_cast<uint64_t>(c.areaStart), static_cast<uint64_t>(c.areaLength)));
    }
  }
}

namespace {

// Kept at namespace scope because the hook that counts in it is a lambda without captures and
// cannot reach a local of the test.
long gAdjusted = 0;

// Cuts any ink word into two new ink words.
Ref SplitInTwo(const RefVar& frame, long, long tolerance) {
  // The expectations run inside the hook, so they check what the paragraph hands over: a frame
  // with the ink word in its ink slot and a tolerance of 8.
  EXPECT_EQ(tolerance, 8);
  EXPECT_TRUE(IsInkWord(GetFrameSlotRef(frame.Get(), Intern("ink"))));
  RefVar pieces(MakeArray(2));
  for (long i = 0; i < 2; ++i) {
    // Each piece has the same shape as the frame received, with the new ink word in its ink slot.
    RefVar piece(AllocateFrame());
    SetFrameSlot(piece, RefVar(Intern("ink")), RefVar(AllocateBinary(RefVar(Intern("inkWord")), 8)));
    SetArraySlotRef(pieces.Get(), i, piece.Get());
  }
  return pieces.Get();
}

// Nil tells the caller that the word cannot be cut here, and the paragraph must then stay
// unchanged.
Ref NoCleanCut(const RefVar&, long, long) {
  return NILREF;
}

}  // namespace

TEST_F(ParagraphOverwriteTest, ASpaceGestureOverAnInkWordSplitsIt) {
  // Builds the paragraph afresh, since a successful split changes it. Text() shows an ink word as
  // "@", a single character, so the ink word is offset 0, the space added between the items is 1
  // and "abc" is 2 to 4.
  auto inkParagraph = [&] {
    TParagraphView* view = Paragraph("");
    RefVar items(MakeArray(2));
    SetArraySlotRef(items.Get(), 0, RefVar(AllocateBinary(RefVar(Intern("inkWord")), 8)).Get());
    SetArraySlotRef(items.Get(), 1, RefVar(Evaluate("\"abc\"")).Get());
    DoInsertItems(view, items, true, false, 0, 0, false, RefVar());
    EXPECT_EQ(Text(view), "@ abc");
    return view;
  };
  // Without the ink service nothing is cut.
  TParagraphView* view = inkParagraph();
  Rect ink{};
  view->OffsetToBounds(0, &ink);
  // Two pixels inside the ink word's left edge, because a pen exactly on that edge does not cut.
  Point inside = P(ink.bottom - 2, ink.left + 2);
  EXPECT_FALSE(view->CheckAndDoSplitInk(inside, 0));
  gParagraphSplitInkAt = NoCleanCut;
  EXPECT_FALSE(view->CheckAndDoSplitInk(inside, 0));
  EXPECT_EQ(Text(view), "@ abc");
  gParagraphSplitInkAt = SplitInTwo;
  gAdjusted = 0;
  // The hook must run for each new piece and be given the ink word itself; the test expects two
  // calls for one cut.
  gParagraphAdjustInkWordXHeight = [](const RefVar& ink, bool numbers) {
    EXPECT_TRUE(IsInkWord(ink.Get()));
    EXPECT_FALSE(numbers);
    ++gAdjusted;
  };
  // The pen left of the ink word's left edge, or on text: nothing.
  EXPECT_FALSE(view->CheckAndDoSplitInk(P(inside.v, ink.left), 0));
  EXPECT_FALSE(view->CheckAndDoSplitInk(inside, 3));
  // Right of its left edge: two ink words, and the one space after it stays single.
  EXPECT_TRUE(view->CheckAndDoSplitInk(inside, 0));
  EXPECT_EQ(Text(view), "@ @ abc");
  EXPECT_EQ(gAdjusted, 2);
  // For an ink word's character the style is the ink word itself, so this shows that offsets 0 and
  // 2 both hold real ink and not just characters that print as "@".
  EXPECT_TRUE(IsInkWord(view->GetStyleAtOffset(0, nullptr, nullptr)));
  EXPECT_TRUE(IsInkWord(view->GetStyleAtOffset(2, nullptr, nullptr)));
  // An ink word before the offset is cut when the pen is left of the offset's character.
  TParagraphView* third = inkParagraph();
  Rect after{};
  third->OffsetToBounds(1, &after);
  EXPECT_TRUE(third->CheckAndDoSplitInk(P(inside.v, after.left - 1), 1));
  EXPECT_EQ(Text(third), "@ @ abc");
}

}  // namespace paragraph_overwrite_test
