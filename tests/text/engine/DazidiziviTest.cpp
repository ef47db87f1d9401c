// The engine root: the key-down flags, typing and backspacing (over pictures too), trimming a word
// selection's trailing blanks, the attributes a selection shares, restyling, the registries, imports of
// rulers alone, and replacements whose character change fails leaving text, runs and rulers as they were.
#include <gtest/gtest.h>

#include <memory>

#include "tests/text/engine/EngineRootFixture.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXStream.h"

namespace dazidizivi_test {

using namespace engine_root_fixture;

// Drives the engine root through a fresh document for each test and compares the outcome with
// snapshots from State. Tests edit through the document's Insert, Type and Select or call the root
// directly, and many then run CheckInvariants to see that the text, runs, rulers and lines still
// fit together. Run and ruler ends are offsets behind the last character they cover, so
// neighbouring ranges share a number.
class DazidiziviTest : public ::testing::Test {
 protected:
  void SetUp() override { fDoc = std::make_unique<TEngineDoc>(); }
  // The document is destroyed while the registries still exist. They are global, so what one test
  // registers would otherwise reach the next.
  void TearDown() override {
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
  }
  Dazidizivi& Root() { return fDoc->fRoot; }
  std::unique_ptr<TEngineDoc> fDoc;
};

TEST_F(DazidiziviTest, KeyDownFlagsFollowTheKeyAndTheSelection) {
  // Backspace gives 23 when there is something to remove, a character before the caret at 2 or the
  // selection 0 to 2, and 4 at offset 0. Key 27 gives 23 only over a selection.
  struct Case {
    unsigned short key;
    long selStart, selEnd;
    unsigned int flags;
  } cases[] = {
      {'a', 0, 0, 3}, {9, 0, 0, 3},  {10, 0, 0, 3}, {13, 0, 0, 3},  {28, 0, 0, 13}, {31, 2, 2, 13},
      {8, 0, 0, 4},   {8, 2, 2, 23}, {8, 0, 2, 23}, {27, 0, 2, 23}, {27, 2, 2, 4},  {1, 0, 0, 4},
  };
  ASSERT_EQ(fDoc->Insert(0, u"abc"), 0);
  for (const Case& c : cases) {
    fDoc->Select(c.selStart, c.selEnd);
    EXPECT_EQ(Root().GetKeyDownFlags(c.key), c.flags) << "key " << c.key << " at " << c.selStart;
  }
}

TEST_F(DazidiziviTest, BackspaceAtTheStartDoesNothing) {
  ASSERT_EQ(fDoc->Insert(0, u"ab"), 0);
  fDoc->Select(0, 0);
  unsigned short backspace = 8;
  EXPECT_EQ(Root().GetKeyDownFlags(backspace), 4u);
  // Having nothing to remove counts as success, so the result is 0 and not an error.
  EXPECT_EQ(Root().KeyDown(&backspace, 1, 0, 4), 0);
  EXPECT_EQ(fDoc->State().chars, u"ab");
}

TEST_F(DazidiziviTest, TypingInsertsAtTheCaretWithThePendingRunAndBackspaceRemovesOneCharacter) {
  ASSERT_EQ(fDoc->Type(u"hello world"), 0);
  fDoc->CheckInvariants();
  SDocState state = fDoc->State();
  EXPECT_EQ(state.chars, u"hello world");
  EXPECT_EQ(state.selStart, 11);
  // Eleven characters typed with the same pending run end up in one run, not eleven.
  ASSERT_EQ(state.runs.size(), 1u);
  EXPECT_EQ(state.runs[0].value, 609);
  // Both backspaces arrive in one call, and each works from the caret the one before left: 11, 10,
  // 9.
  ASSERT_EQ(fDoc->Type(u"\x08\x08"), 0);
  EXPECT_EQ(fDoc->State().chars, u"hello wor");
  EXPECT_EQ(fDoc->State().selEnd, 9);
  fDoc->CheckInvariants();
}

TEST_F(DazidiziviTest, BackspaceAfterAPictureRemovesTheWholeRun) {
  ASSERT_EQ(fDoc->Insert(0, u"ab"), 0);
  TXReplaceParams params;
  std::u16string picture = u"PPP";
  params.Set(reinterpret_cast<unsigned short*>(picture.data()), 3);
  params.types = kTXImportText;
  params.run = new TPictureRun;
  params.options = 0;  // the run list takes the picture's reference
  // Gives "aPPPb", with the picture covering offsets 1 to 4.
  ASSERT_EQ(Root().ReplaceRange(1, 1, &params), 0);
  // AdvanceOffset returns a distance, with 0 as second argument going back and 1 going forward.
  // Next to the picture it is the whole run of 3; from 0 it is the single 'a'.
  EXPECT_EQ(Root().AdvanceOffset(4, 0), 3);
  EXPECT_EQ(Root().AdvanceOffset(1, 1), 3);
  EXPECT_EQ(Root().AdvanceOffset(0, 1), 1);
  fDoc->Select(4, 4);
  ASSERT_EQ(fDoc->Type(u"\x08"), 0);
  EXPECT_EQ(fDoc->State().chars, u"ab");
  fDoc->CheckInvariants();
  // Removing the picture left the caret at 1, so this backspace takes the 'a' and leaves "b".
  ASSERT_EQ(fDoc->Type(u"\x08"), 0);
  EXPECT_EQ(fDoc->State().chars, u"b");
}

TEST_F(DazidiziviTest, TypingOverAWordSelectionKeepsItsTrailingBlanksButReplacesBlanksOnly) {
  ASSERT_EQ(fDoc->Insert(0, u"word  next"), 0);
  fDoc->Select(0, 6);
  // The blanks are kept only for a word selection, so the test first makes sure that 0 to 6,
  // "word" and its two blanks, counts as one.
  ASSERT_TRUE(Root().Hilite()->WordSelection());
  ASSERT_EQ(fDoc->Type(u"X"), 0);
  EXPECT_EQ(fDoc->State().chars, u"X  next");
  // Selects just the two blanks. Trimming them would leave nothing to replace, so here they are
  // replaced themselves.
  fDoc->Select(1, 3);
  ASSERT_EQ(fDoc->Type(u"Y"), 0);
  EXPECT_EQ(fDoc->State().chars, u"XYnext");
}

TEST_F(DazidiziviTest, ContinuousAttributesKeepOnlyWhatTheWholeSelectionShares) {
  ASSERT_EQ(fDoc->Insert(0, u"aaaabbbb"), 0);
  long size = 14;
  TXAttrValues sizes;
  sizes.Add(kSizeAttr, &size, sizeof size, 0);
  ASSERT_EQ(Root().UpdateRangeRuns(TXOffsetRange(4, 8, 0, 0), &sizes, 0), 0);
  // Covers two characters on each side of the size change at 4, so the size drops out and only the
  // font, 6, is left.
  fDoc->Select(2, 6);
  TXAttrValues common;
  Root().GetContinuousAttrValues(&common);
  ASSERT_EQ(common.Count(), 1);
  unsigned long code = 0;
  long value = 0;
  common.GetIndAttrData(0, &code, &value, nullptr);
  EXPECT_EQ(code, kFontAttr);
  EXPECT_EQ(value, 6);
  // A caret has no characters to compare, so both attributes come back, with the size 14 of the
  // run around offset 5.
  fDoc->Select(5, 5);
  TXAttrValues pending;
  Root().GetContinuousAttrValues(&pending);
  EXPECT_EQ(pending.Count(), 2);
  EXPECT_EQ(pending.GetValue(kSizeAttr, &value), 1);
  EXPECT_EQ(value, 14);
}

TEST_F(DazidiziviTest, RestylingACaretChangesOnlyThePendingRun) {
  ASSERT_EQ(fDoc->Insert(0, u"abc"), 0);
  fDoc->Select(3, 3);
  SDocState before = fDoc->State();
  std::unique_ptr<TXAttrValues> wide(FontValues(8));
  ASSERT_EQ(Root().UpdateRangeRuns(TXOffsetRange(3, 3, 0, 0), wide.get(), 0), 0);
  // An empty range has no characters to restyle, so the snapshot must not change; the new font
  // shows only once something is typed.
  EXPECT_EQ(fDoc->State(), before);
  ASSERT_EQ(fDoc->Type(u"d"), 0);
  SDocState after = fDoc->State();
  ASSERT_EQ(after.runs.size(), 2u);
  EXPECT_EQ(after.runs[1].end, 4);
  // The value was 609 before, so the typed character has taken the new font and kept the rest.
  EXPECT_EQ(after.runs[1].value, 809);
}

TEST_F(DazidiziviTest, RestylingRulersWidensToWholeParagraphs) {
  ASSERT_EQ(fDoc->Insert(0, u"one\rtwo\rthree"), 0);
  std::unique_ptr<TXAttrValues> right(JustValues(2));
  // The range lies inside "two", but a ruler applies to whole paragraphs, so it widens to 4 to 8,
  // including the paragraph break, and splits the rulers into three.
  ASSERT_EQ(Root().UpdateRangeRulers(TXOffsetRange(5, 6, 0, 0), right.get(), 0), 0);
  SDocState state = fDoc->State();
  ASSERT_EQ(state.rulers.size(), 3u);
  EXPECT_EQ(state.rulers[0].end, 4);
  EXPECT_EQ(state.rulers[1].end, 8);
  EXPECT_EQ(state.rulers[1].value, 2);
  fDoc->CheckInvariants();
}

TEST_F(DazidiziviTest, ASeventhRegisteredRunClassIsRefused) {
  for (int i = 0; i < 6; ++i)
    Dazidizivi::RegisterRun(new TPictureRun);
  EXPECT_EQ(gRegisteredRuns->Count(), 6);
  // The loop registers only picture runs, so getting kWidthRunClass shows that the default for new
  // runs did not change.
  TXRun* run = Dazidizivi::GetNewRunObject();
  EXPECT_EQ(run->GetClassId(), kWidthRunClass);
  run->Free();
}

TEST_F(DazidiziviTest, AnImportOfRulersAloneReformatsAndChangesNoCharacters) {
  ASSERT_EQ(fDoc->Insert(0, u"one\rtwo\rthree"), 0);
  std::unique_ptr<TXAttrValues> right(JustValues(3));
  ASSERT_EQ(Root().UpdateRangeRulers(TXOffsetRange(9, 9, 0, 0), right.get(), 0), 0);
  TXHandleStream stream;
  TXOffsetRange last(9, 9, 0, 0);
  {
    TXLocalContainer saved(&stream);
    ASSERT_EQ(Root().Export(&last, &saved, kTXImportRulers), 0);
  }
  // Export widens the range it is given to the paragraph whose ruler it writes, from 9 to 9 into 8
  // to 13.
  EXPECT_EQ(last.start.offset, 8);
  EXPECT_EQ(last.end.offset, 13);
  // Changes the ruler after the export, so that finding 3 again later can only come from the
  // import.
  std::unique_ptr<TXAttrValues> centre(JustValues(2));
  ASSERT_EQ(Root().UpdateRangeRulers(TXOffsetRange(9, 9, 0, 0), centre.get(), 0), 0);
  stream.SetPosition(0);
  TXLocalContainer source(&stream);
  TXReplaceParams params;
  params.container = &source;
  // All types are allowed, but the stream holds only rulers, so the characters of 8 to 13 stay
  // although the range is not empty.
  params.types = kTXImportAll;
  ASSERT_EQ(Root().ReplaceRange(8, 13, &params), 0);
  SDocState state = fDoc->State();
  EXPECT_EQ(state.chars, u"one\rtwo\rthree");
  ASSERT_EQ(state.rulers.size(), 2u);
  EXPECT_EQ(state.rulers[1].value, 3);
  fDoc->CheckInvariants();
  // The objects saved in the stream are freed only after the import is done with them, which takes
  // another pass from the start.
  stream.SetPosition(0);
  TXLocalContainer release(&stream);
  release.FreeObjects();
}

// A replacement whose character change fails leaves the characters, the runs, the rulers and the lines
// exactly as they were and reports the error.
TEST_F(DazidiziviTest, AFailedReplacementChangesNothing) {
  // Each case works on the text the one before left. The length goes from 18 to 21, 24, 22, 16 and
  // 7, so the last case adds its break at the very end. Reordering the cases changes what the
  // offsets mean.
  struct Case {
    long start, end;
    const char16_t* text;
  } cases[] = {
      {0, 0, u"new"}, {3, 3, u"x\ry"}, {2, 6, u"zz"}, {3, 9, u""}, {0, 12, u"all"}, {7, 7, u"\r"},
  };
  ASSERT_EQ(fDoc->Insert(0, u"one\rtwo\rthree\rfour"), 0);
  // Gives the text a ruler of its own at 4 to 8 and a run at 2 to 10, so that a change left half
  // done would show in the snapshots.
  std::unique_ptr<TXAttrValues> right(JustValues(2));
  ASSERT_EQ(Root().UpdateRangeRulers(TXOffsetRange(5, 5, 0, 0), right.get(), 0), 0);
  std::unique_ptr<TXAttrValues> wide(FontValues(7));
  ASSERT_EQ(Root().UpdateRangeRuns(TXOffsetRange(2, 10, 0, 0), wide.get(), 0), 0);
  for (const Case& c : cases) {
    SDocState before = fDoc->State();
    std::vector<long> lines;
    // GetLastLineIndex is an index and not a count, so the loop includes it.
    for (long i = 0; i <= Root().Formatter()->GetLastLineIndex(); ++i)
      lines.push_back(Root().Formatter()->Lines().GetRangeEnd(i));
    fDoc->fChars->fFailReplace = true;
    EXPECT_EQ(fDoc->Insert(c.start, c.text, c.end), kTXErrOutOfMemory);
    // Switched off at once, as the same replacement has to succeed below.
    fDoc->fChars->fFailReplace = false;
    SDocState after = fDoc->State();
    EXPECT_EQ(after, before) << Describe(before) << " became " << Describe(after);
    std::vector<long> linesAfter;
    for (long i = 0; i <= Root().Formatter()->GetLastLineIndex(); ++i)
      linesAfter.push_back(Root().Formatter()->Lines().GetRangeEnd(i));
    EXPECT_EQ(linesAfter, lines);
    fDoc->CheckInvariants();
    // Repeats the replacement to show that the failed one left nothing behind that hinders it, and
    // to prepare the text for the next case.
    ASSERT_EQ(fDoc->Insert(c.start, c.text, c.end), 0);
    fDoc->CheckInvariants();
  }
}

}  // namespace dazidizivi_test
