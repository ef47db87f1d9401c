// Style runs: the edge cases of each operation as tables, the repairs of what scripts can write
// (non-integer and negative lengths, read-only arrays, ranges past the runs), random edits against a
// per-character model, and the saved paragraph values.
#include "views/paragraph/StyleRuns.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "tests/support/views/ViewTestHost.h"

namespace style_runs_test {

// Runs written as (length, style letter); letters name the fixture's style objects.
using Runs = std::vector<std::pair<long, char>>;

// The fixture keeps 26 distinct style frames in one array, so a letter stands for one object and
// comparisons go by identity. Make turns letter runs into the flat array the run functions take,
// and Read turns the array back once an operation has changed it.
class StyleRunsTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // The array is rooted before the loop allocates its frames, so that it stays reachable through
    // those allocations.
    fStyles = MakeArray(26);
    AddGCRoot(fStyles);
    for (long i = 0; i < 26; ++i) {
      RefVar frame(AllocateFrame());
      SetFrameSlot(frame, RefVar(Intern("letter")), RefVar(MAKEINT(i)));
      SetArraySlotRef(fStyles, i, frame.Get());
    }
  }
  // The root is removed before the base class tears down, the reverse of the order in SetUp.
  void TearDown() override {
    RemoveGCRoot(fStyles);
    ViewTest::TearDown();
  }

  Ref Style(char letter) const { return GetArraySlotRef(fStyles, letter - 'A'); }
  // Matches by object identity, not by contents, so a clone of a style or an ink binary reads as
  // '?'.
  char Letter(Ref style) const {
    for (long i = 0; i < 26; ++i)
      if (GetArraySlotRef(fStyles, i) == style) return static_cast<char>('A' + i);
    return '?';
  }
  // Even slots get lengths and odd slots styles: {3,A},{2,B} becomes [3, A, 2, B]. Zero and
  // negative lengths are written as given, which lets the tables build damaged runs.
  Ref Make(const Runs& runs) const {
    RefVar array(MakeArray(static_cast<long>(2 * runs.size())));
    for (size_t i = 0; i < runs.size(); ++i) {
      SetArraySlotRef(array.Get(), static_cast<long>(2 * i), MAKEINT(runs[i].first));
      SetArraySlotRef(array.Get(), static_cast<long>(2 * i + 1), Style(runs[i].second));
    }
    return array.Get();
  }
  // Walks whole pairs, so an unpaired last slot is skipped. The lengths must be integers.
  Runs Read(Ref array) const {
    Runs runs;
    for (long i = 0; i + 1 < Length(array); i += 2)
      runs.emplace_back(static_cast<long>(RINT(GetArraySlotRef(array, i))),
                        Letter(GetArraySlotRef(array, i + 1)));
    return runs;
  }

  // A bare Ref rather than a RefVar, hence the explicit root added in SetUp and removed in
  // TearDown.
  Ref fStyles = NILREF;
};

// Flattens runs to text such as "3A 2B ", so a failed comparison shows both sides in readable
// form. No runs give an empty string.
std::string Text(const Runs& runs) {
  std::string text;
  for (auto& [length, letter] : runs)
    text += std::to_string(length) + letter + " ";
  return text;
}

// Offset 3 is the boundary between A and B, and the four characters go to B, 2 + 4 = 6. Offset 2
// lies inside A and widens it to 7. At the end (5) or past it (99) the last run grows.
TEST_F(StyleRunsTest, InsertWidensTheRunThatBeginsAtTheOffset) {
  struct Case {
    long offset, count;
    Runs expected;
  };
  for (const Case& c :
       {Case{3, 4, {{3, 'A'}, {6, 'B'}}}, Case{5, 4, {{3, 'A'}, {6, 'B'}}}, Case{2, 4, {{7, 'A'}, {2, 'B'}}},
        Case{99, 1, {{3, 'A'}, {3, 'B'}}}, Case{0, 0, {{3, 'A'}, {2, 'B'}}}}) {
    RefVar styles(Make({{3, 'A'}, {2, 'B'}}));
    RunsInsert(styles, c.offset, c.count);
    EXPECT_EQ(Text(Read(styles.Get())), Text(c.expected)) << c.offset;
  }
  // With no run to widen, an insertion leaves the array empty. The first text therefore needs
  // SetStyleOfRange, as the random edits below do it.
  RefVar empty(MakeArray(0));
  RunsInsert(empty, 0, 3);
  EXPECT_EQ(Length(empty), 0);
}

// Deleting 2 at offset 2 takes the last character of A and the first of B. Deleting 9 at offset 4
// finds one character left and takes just that one. A run whose length reaches zero loses its
// pair, so deleting all 5 leaves no slots.
TEST_F(StyleRunsTest, DeleteTakesTheOverlapOfEachRunAndDropsEmptiedRuns) {
  struct Case {
    long offset, count;
    Runs expected;
  };
  for (const Case& c : {Case{2, 2, {{2, 'A'}, {1, 'B'}}}, Case{0, 3, {{2, 'B'}}}, Case{0, 5, {}},
                        Case{4, 9, {{3, 'A'}, {1, 'B'}}}, Case{1, 0, {{3, 'A'}, {2, 'B'}}}}) {
    RefVar styles(Make({{3, 'A'}, {2, 'B'}}));
    RefVar before(styles.Get());
    RunsDelete(styles, c.offset, c.count);
    EXPECT_EQ(Text(Read(styles.Get())), Text(c.expected)) << c.offset << "," << c.count;
    // The edit is made in place, so other references to the same array see the result.
    EXPECT_EQ(styles.Get(), before.Get());
  }
  // An empty run that the deletion does not reach stays.
  RefVar styles(Make({{0, 'A'}, {3, 'B'}}));
  RunsDelete(styles, 1, 1);
  EXPECT_EQ(Text(Read(styles.Get())), Text({{0, 'A'}, {2, 'B'}}));
}

// A shortfall goes to the last run: for 9 characters, B grows from 2 to 6. A surplus is cut from
// the end: for 2 characters, B is dropped and A shrinks to 2. A negative length becomes 0 first,
// so {3, -4, 2} already adds up to 5 and B stays as an empty run, while a lone -1 becomes 0 and
// then 6.
TEST_F(StyleRunsTest, CorrectionMakesTheRunsAddUpToTheText) {
  struct Case {
    long textLength;
    Runs runs, expected;
  };
  for (const Case& c :
       {Case{9, {{3, 'A'}, {2, 'B'}}, {{3, 'A'}, {6, 'B'}}},
        Case{4, {{3, 'A'}, {2, 'B'}}, {{3, 'A'}, {1, 'B'}}}, Case{2, {{3, 'A'}, {2, 'B'}}, {{2, 'A'}}},
        Case{5, {{3, 'A'}, {-4, 'B'}, {2, 'C'}}, {{3, 'A'}, {0, 'B'}, {2, 'C'}}},
        Case{6, {{-1, 'A'}}, {{6, 'A'}}}}) {
    RefVar styles(Make(c.runs));
    CorrectAnyBadStyleRuns(styles, c.textLength);
    EXPECT_EQ(Text(Read(styles.Get())), Text(c.expected));
    EXPECT_EQ(TotalRunLength(styles), c.textLength);
  }
  // Nil styles are accepted and need no repair.
  RefVar nothing(NILREF);
  CorrectAnyBadStyleRuns(nothing, 4);
}

TEST_F(StyleRunsTest, AReadOnlyArrayIsRepairedOnlyWhenItNeedsNoChange) {
  RefVar styles(Make({{3, 'A'}, {2, 'B'}}));
  // The flag is set straight in the object header, since Make needs a writable array to fill.
  ObjectPtr(styles.Get())->sizeAndFlags |= kObjReadOnly;
  // The runs add up to 5 already, so nothing is written and nothing is thrown. A length of 7 would
  // need a write, and that throws.
  EXPECT_FALSE(CatchView([&] { CorrectAnyBadStyleRuns(styles, 5); }).thrown);
  ThrownView thrown = CatchView([&] { CorrectAnyBadStyleRuns(styles, 7); });
  EXPECT_EQ(thrown.name, "evt.ex");
  EXPECT_EQ(thrown.code, kParagraphErrReadOnlyStyles);
  ObjectPtr(styles.Get())->sizeAndFlags &= ~kObjReadOnly;
  // The refused repair must leave the runs untouched, not half corrected.
  EXPECT_EQ(Text(Read(styles.Get())), Text({{3, 'A'}, {2, 'B'}}));
}

TEST_F(StyleRunsTest, ANonIntegerLengthIsABadType) {
  RefVar styles(Make({{3, 'A'}, {2, 'B'}}));
  // Slot 2 holds the length of the second run. The offsets and the text length used below reach
  // past the 3 characters of the first run, so each call has to read this slot.
  SetArraySlotRef(styles.Get(), 2, Style('C'));
  for (auto body :
       std::vector<std::function<void()>>{[&] { TotalRunLength(styles); }, [&] { RunsInsert(styles, 4, 1); },
                                          [&] { GetStyleAtOffset(styles, 4, nullptr, nullptr); },
                                          [&] { CorrectAnyBadStyleRuns(styles, 9); }}) {
    ThrownView thrown = CatchView(body);
    EXPECT_EQ(thrown.name, "evt.ex.fr.type;type.ref.frame");
    EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
  }
}

// The run index and the offset inside the run come back through pointers that may be null. At the
// end of the text the last run is reported with an inner offset equal to its length, and offset 99
// is cut to the same place: run 1, inner offset 2.
TEST_F(StyleRunsTest, StyleAtOffsetTakesTheLaterRunAtABoundaryAndTheLastAtTheEnd) {
  RefVar styles(Make({{3, 'A'}, {2, 'B'}}));
  struct Case {
    long offset;
    char letter;
    long run, inRun;
  };
  for (const Case& c : {Case{0, 'A', 0, 0}, Case{2, 'A', 0, 2}, Case{3, 'B', 1, 0}, Case{5, 'B', 1, 2},
                        Case{99, 'B', 1, 2}}) {
    // Both start at -1, a value no case expects, so an output left unwritten fails the check.
    long run = -1;
    int64_t inRun = -1;
    EXPECT_EQ(Letter(GetStyleAtOffset(styles, c.offset, &run, &inRun)), c.letter) << c.offset;
    EXPECT_EQ(run, c.run);
    EXPECT_EQ(inRun, c.inRun);
  }
  // A style that is not in an array counts as one run without a length, so offset 7 comes back as
  // inner offset 7 and is not cut.
  RefVar single(Style('C'));
  long run = -1;
  int64_t inRun = -1;
  EXPECT_EQ(GetStyleAtOffset(single, 7, &run, &inRun), Style('C'));
  EXPECT_EQ(run, 0);
  EXPECT_EQ(inRun, 7);
  // An empty array has no last run to fall back on, so the call throws.
  RefVar empty(MakeArray(0));
  EXPECT_EQ(CatchView([&] { GetStyleAtOffset(empty, 0, nullptr, nullptr); }).code, -48205);
}

// The second argument is a run index, not a character offset: from run 1, B and C hold 2 + 4 = 6
// characters, so length 6 counts two runs. A length beyond the remaining runs stops at the last
// one, and starting at index 3, past the last run, gives 0.
TEST_F(StyleRunsTest, CountingStylesForALength) {
  RefVar styles(Make({{3, 'A'}, {2, 'B'}, {4, 'C'}}));
  EXPECT_EQ(CountStylesForLength(styles, 0, 3), 1);
  EXPECT_EQ(CountStylesForLength(styles, 0, 4), 2);
  EXPECT_EQ(CountStylesForLength(styles, 1, 6), 2);
  EXPECT_EQ(CountStylesForLength(styles, 1, 60), 2);
  EXPECT_EQ(CountStylesForLength(styles, 3, 1), 0);
  RefVar single(Style('A'));
  EXPECT_EQ(CountStylesForLength(single, 0, 9), 1);
}

// An empty range still yields one pair, {0,B} at offset 5, so a caret position has a style. Length
// 9 at offset 3 is cut to the 2 characters left. Offset -4 is moved to 0 without shortening the
// length, so it gives 2 characters of A.
TEST_F(StyleRunsTest, StylesOfARange) {
  RefVar styles(Make({{3, 'A'}, {2, 'B'}}));
  struct Case {
    long offset, length;
    Runs expected;
  };
  for (const Case& c :
       {Case{2, 2, {{1, 'A'}, {1, 'B'}}}, Case{5, 0, {{0, 'B'}}}, Case{0, 5, {{3, 'A'}, {2, 'B'}}},
        Case{1, 1, {{1, 'A'}}}, Case{3, 9, {{2, 'B'}}}, Case{-4, 2, {{2, 'A'}}}}) {
    RefVar range(GetStylesOfRange(styles, c.offset, c.length, false));
    EXPECT_EQ(Text(Read(range.Get())), Text(c.expected)) << c.offset << "," << c.length;
  }
  // With the last argument true the result holds copies of the style frames, so they are no longer
  // the fixture's objects.
  RefVar copied(GetStylesOfRange(styles, 0, 4, true));
  EXPECT_NE(GetArraySlotRef(copied.Get(), 1), Style('A'));
  EXPECT_TRUE(IsFrame(GetArraySlotRef(copied.Get(), 1)));
  // A single style has no run end to cut against, so the requested length of 6 is returned whole.
  RefVar single(Style('C'));
  EXPECT_EQ(Text(Read(GetStylesOfRange(single, 4, 6, false))), Text({{6, 'C'}}));
}

// The end offset is exclusive. Styling 1 to 3 of {5,A} splits it into 1, 2 and 2, while 1 to 5
// over A, B and D swallows B entirely. Into an empty array, 2 to 6 writes one run of 4 with no
// padding for the two characters before it, and a lone empty run is replaced by the new one.
TEST_F(StyleRunsTest, SetStyleOfRangeKeepsTheStyleObjects) {
  struct Case {
    Runs runs;
    long start, end;
    Runs expected;
  };
  for (const Case& c :
       {Case{{{5, 'A'}}, 1, 3, {{1, 'A'}, {2, 'C'}, {2, 'A'}}}, Case{{{5, 'A'}}, 0, 5, {{5, 'C'}}},
        Case{{{3, 'A'}, {2, 'B'}}, 2, 4, {{2, 'A'}, {2, 'C'}, {1, 'B'}}},
        Case{{{3, 'A'}, {2, 'B'}}, 3, 5, {{3, 'A'}, {2, 'C'}}},
        Case{{{3, 'A'}, {2, 'B'}}, 0, 3, {{3, 'C'}, {2, 'B'}}},
        Case{{{2, 'A'}, {2, 'B'}, {2, 'D'}}, 1, 5, {{1, 'A'}, {4, 'C'}, {1, 'D'}}},
        Case{{{3, 'A'}, {2, 'B'}}, 2, 2, {{3, 'A'}, {2, 'B'}}}, Case{{}, 2, 6, {{4, 'C'}}},
        Case{{{0, 'A'}}, 0, 3, {{3, 'C'}}},
        // Past the end of the runs the range is cut to them.
        Case{{{3, 'A'}, {2, 'B'}}, 4, 90, {{3, 'A'}, {1, 'B'}, {1, 'C'}}},
        Case{{{3, 'A'}, {2, 'B'}}, 5, 90, {{3, 'A'}, {2, 'B'}}}}) {
    RefVar styles(Make(c.runs));
    RefVar before(styles.Get());
    SetStyleOfRange(styles, RefVar(Style('C')), c.start, c.end);
    EXPECT_EQ(Text(Read(styles.Get())), Text(c.expected)) << Text(c.runs) << c.start << "-" << c.end;
    // The array object stays the same even when it grows, as from no slots to two in the case that
    // starts empty.
    EXPECT_EQ(styles.Get(), before.Get());
  }
}

// Once the empty B is gone, the two runs of A are neighbours and merge to 2 + 3 = 5. An empty
// first run has nothing before it to absorb it and stays. A negative length counts as empty.
TEST_F(StyleRunsTest, CompactionMergesByIdentityAndAbsorbsEmptyRuns) {
  struct Case {
    Runs runs, expected;
  };
  for (const Case& c : {Case{{{2, 'A'}, {0, 'B'}, {3, 'A'}, {1, 'C'}}, {{5, 'A'}, {1, 'C'}}},
                        Case{{{0, 'A'}, {2, 'B'}}, {{0, 'A'}, {2, 'B'}}},
                        Case{{{1, 'A'}, {-3, 'B'}, {1, 'B'}}, {{1, 'A'}, {1, 'B'}}}}) {
    RefVar styles(Make(c.runs));
    CompactStyleRuns(styles);
    EXPECT_EQ(Text(Read(styles.Get())), Text(c.expected));
  }
  // Equal frames that are different objects stay apart.
  RefVar styles(Make({{1, 'A'}, {1, 'B'}}));
  // Slot 3 is the style of the second run.
  SetArraySlotRef(styles.Get(), 3, Clone(RefVar(Style('A'))));
  CompactStyleRuns(styles);
  EXPECT_EQ(Length(styles), 4);
}

// Random edits of a styles array checked after each one against the style of every character.
TEST_F(StyleRunsTest, RandomEditsAgreeWithAPerCharacterModel) {
  // The seed is fixed, so a failing step number can be reproduced.
  std::mt19937 random(86);
  // Gives 0 to n - 1, so n must be positive. Calls that allow the position after the last
  // character pass n + 1.
  auto pick = [&](long n) { return static_cast<long>(random() % static_cast<unsigned long>(n)); };
  RefVar styles(Make({{4, 'A'}, {3, 'B'}}));
  std::string model = "AAAABBB";
  for (int step = 0; step < 3000; ++step) {
    long n = static_cast<long>(model.size());
    char letter = static_cast<char>('A' + pick(6));
    switch (pick(5)) {
      case 0: {  // typing: insert, then the new characters take a style of their own
        long at = pick(n + 1), count = 1 + pick(4);
        // RunsInsert adds nothing to an empty array, so the first run is made by styling the
        // range.
        if (Length(styles) == 0) {
          SetStyleOfRange(styles, RefVar(Style(letter)), 0, count);
        } else {
          RunsInsert(styles, at, count);
          // When the new characters get no style of their own, the model gives them the style of
          // the character at the insertion point. That matches the later run being widened at a
          // boundary, and at the end it is the last character's style.
          if (pick(2) == 0)
            SetStyleOfRange(styles, RefVar(Style(letter)), at, at + count);
          else
            letter = at < n ? model[static_cast<size_t>(at)] : model.back();
        }
        model.insert(static_cast<size_t>(std::min(at, n)), static_cast<size_t>(count), letter);
        break;
      }
      // The count may run past the end. std::string::erase cuts it there, as RunsDelete does.
      case 1: {
        long at = pick(n + 1), count = pick(6);
        RunsDelete(styles, at, count);
        if (at < n) model.erase(static_cast<size_t>(at), static_cast<size_t>(count));
        break;
      }
      case 2: {
        long start = pick(n + 1), end = start + pick(n - start + 1);
        SetStyleOfRange(styles, RefVar(Style(letter)), start, end);
        for (long i = start; i < end; ++i)
          model[static_cast<size_t>(i)] = letter;
        break;
      }
      // Compaction changes no character's style, so the model stays as it is. The checks start at
      // run 1 because the first run has no neighbour before it and may be empty.
      case 3:
        CompactStyleRuns(styles);
        for (long i = 1; i < StyleRunCount(styles.Get()); ++i) {
          EXPECT_NE(GetArraySlotRef(styles.Get(), 2 * i + 1), GetArraySlotRef(styles.Get(), 2 * i - 1));
          EXPECT_GT(StyleRunLength(styles.Get(), i), 0);
        }
        break;
      default: {
        // With no characters, pick(n) would divide by zero.
        if (n == 0) break;
        long start = pick(n), length = pick(n - start + 1);
        Runs range = Read(GetStylesOfRange(styles, start, length, false));
        std::string expanded;
        for (auto& [count, style] : range)
          expanded.append(static_cast<size_t>(count), style);
        EXPECT_EQ(expanded, model.substr(static_cast<size_t>(start), static_cast<size_t>(length)));
        break;
      }
    }
    // These are assertions rather than expectations because after one mismatch the later steps
    // would only repeat it.
    ASSERT_EQ(TotalRunLength(styles), static_cast<int64_t>(model.size())) << step;
    std::string expanded;
    for (auto& [count, style] : Read(styles.Get()))
      expanded.append(static_cast<size_t>(count), style);
    ASSERT_EQ(expanded, model) << step;
    for (long i = 0; i < static_cast<long>(model.size()); i += 3)
      ASSERT_EQ(Letter(GetStyleAtOffset(styles, i, nullptr, nullptr)), model[static_cast<size_t>(i)]);
    // Keeps the text short, so that the checks after each step stay cheap. The next step's
    // comparison covers this deletion as well.
    if (model.size() > 60) {
      RunsDelete(styles, 0, 30);
      model.erase(0, 30);
    }
  }
}

TEST_F(StyleRunsTest, InkInAStylesArray) {
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 4));
  RefVar styles(Make({{3, 'A'}, {1, 'B'}}));
  EXPECT_FALSE(StyleArrayContainsInk(styles));
  // Ink takes the place of a style in the second run of the pair layout.
  SetArraySlotRef(styles.Get(), 3, ink.Get());
  EXPECT_TRUE(StyleArrayContainsInk(styles));
  // A bare ink object is not an array, and in the one-slot array below the ink lies where a length
  // belongs, so neither counts.
  EXPECT_FALSE(StyleArrayContainsInk(ink));
  RefVar one(MakeArray(1));
  SetArraySlotRef(one.Get(), 0, ink.Get());
  EXPECT_FALSE(StyleArrayContainsInk(one));
}

TEST_F(StyleRunsTest, SavedParagraphValues) {
  RefVar styles(Make({{3, 'A'}}));
  RefVar tabs(Evaluate("[20, 50]"));
  // The saved value holds the given arrays themselves, not copies, as the identity checks show.
  RefVar saved(SaveStylesAndTabStopsArrays(styles, tabs));
  EXPECT_EQ(ExtractStylesArray(saved), styles.Get());
  EXPECT_EQ(ExtractTabStopsArray(saved), tabs.Get());
  EXPECT_TRUE(ISNIL(ExtractCorrectInfo(saved)));
  // An empty styles array is read back as nil, the same as absent tab stops.
  RefVar bare(SaveStylesAndTabStopsArrays(RefVar(MakeArray(0)), RefVar(NILREF)));
  EXPECT_TRUE(ISNIL(ExtractStylesArray(bare)));
  EXPECT_TRUE(ISNIL(ExtractTabStopsArray(bare)));
  // A bare array is accepted as the styles alone, so it has no tab stops and no correction info.
  EXPECT_EQ(ExtractStylesArray(styles), styles.Get());
  EXPECT_TRUE(ISNIL(ExtractTabStopsArray(styles)));
  EXPECT_TRUE(ISNIL(ExtractCorrectInfo(styles)));
  RefVar nothing(NILREF);
  EXPECT_TRUE(ISNIL(ExtractStylesArray(nothing)));
  RefVar info(Evaluate("{correctInfo: 7}"));
  EXPECT_EQ(ExtractCorrectInfo(info), MAKEINT(7));
}

// A negative start is not moved to 0 here, unlike in GetStylesOfRange: offset -3 with length 2
// gives an empty string. Length 99 at offset 3 is cut to "lo". Even an empty result is a string
// object, not nil.
TEST_F(StyleRunsTest, ExtractingARangeClampsBothEndsAndANegativeStartOrCountGivesNothing) {
  RefVar text(MakeString("hello"));
  RefVar styles(Make({{5, 'A'}}));
  struct Case {
    long offset, length;
    const char* expected;
  };
  for (const Case& c : {Case{1, 3, "ell"}, Case{3, 99, "lo"}, Case{9, 2, ""}, Case{-3, 2, ""},
                        Case{2, -5, ""}, Case{-1, -1, ""}}) {
    RefVar result(ExtractRichStringFromParaSlots(text, styles, c.offset, c.length));
    ASSERT_TRUE(IsString(result));
    TRichString read(result);
    std::string got;
    for (long i = 0; i < read.TextCount(); ++i)
      got += static_cast<char>(read.GetChar(i));
    EXPECT_EQ(got, c.expected) << c.offset << "," << c.length;
  }
}

TEST_F(StyleRunsTest, ExtractingARangeWithInkMakesARichString) {
  // The placeholder character at index 1 pairs with the run whose style slot receives the ink.
  // Only a range that includes it produces the rich format, so the last character alone comes out
  // plain.
  const UniChar chars[] = {'a', kParagraphInkChar, 'b', 0};
  RefVar text(MakeString(chars));
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 6));
  RefVar styles(Make({{1, 'A'}, {1, 'B'}, {1, 'A'}}));
  SetArraySlotRef(styles.Get(), 3, ink.Get());
  TRichString rich(RefVar(ExtractRichStringFromParaSlots(text, styles, 0, 3)));
  EXPECT_EQ(rich.Format(), kRichStringFormat);
  EXPECT_EQ(rich.NumInkWords(), 1);
  TRichString plain(RefVar(ExtractRichStringFromParaSlots(text, styles, 2, 1)));
  EXPECT_EQ(plain.Format(), kPlainStringFormat);
  EXPECT_EQ(plain.GetChar(0), 'b');
}

// With nil tab stops and no canonical frame to copy, the saved frame has no "tabs" slot at all.
TEST_F(StyleRunsTest, CanonicalStylesWithoutROMObjectsIsAPlainFrame) {
  RefVar saved(SaveStylesAndTabStopsArrays(RefVar(Make({{1, 'A'}})), RefVar(NILREF)));
  EXPECT_TRUE(IsFrame(saved));
  EXPECT_FALSE(FrameHasSlotRef(saved.Get(), Intern("tabs")));
}

class BootedStyleRunsTest : public BootedViewTest {};

// Here the slots exist even though both arguments are nil, because they come from the copied
// frame. Two saves must give two objects, or writing to one saved value would change the other.
TEST_F(BootedStyleRunsTest, TheSavedFrameIsACopyOfTheCanonicalStyles) {
  RefVar saved(SaveStylesAndTabStopsArrays(RefVar(NILREF), RefVar(NILREF)));
  for (const char* slot : {"styles", "tabs", "correctInfo"})
    EXPECT_TRUE(FrameHasSlotRef(saved.Get(), Intern(slot)));
  RefVar again(SaveStylesAndTabStopsArrays(RefVar(NILREF), RefVar(NILREF)));
  EXPECT_NE(saved.Get(), again.Get());
}

}  // namespace style_runs_test
