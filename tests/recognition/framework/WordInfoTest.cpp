// Word info and correction info: entries shifted, joined and dropped by edits (against a model of
// word ranges over random edits), merging, empty entries, overflow learning, the toggled-case guess,
// the one-word rule, ranges copied out and back, flags and the auto-add list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/UnitNatives.h"
#include "recognition/framework/WordInfo.h"
#include "tests/support/views/ViewTestHost.h"

namespace word_info_test {

// Length counts bytes, so it is halved to get UniChars, and the loop stops at a null before that,
// so a terminator is not copied. Each character is cut to a char, which suits only the plain ASCII
// words used here. A value that is not a string gives "<nil>", which keeps nil apart from an empty
// string.
std::string Text(Ref string) {
  std::string out;
  if (!IsString(string)) return "<nil>";
  long n = Length(string) / 2;
  const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(string));
  for (long i = 0; i < n && chars[i] != 0; ++i)
    out.push_back(static_cast<char>(chars[i]));
  return out;
}

// The result is a bare Ref, so callers wrap it in a RefVar before they allocate anything else.
Ref Str(const std::string& text) {
  return MakeString(text.c_str());
}

// A missing or non-integer slot gives -999999, a value none of the tests expects, so the
// comparison fails there without RINT being applied to something that is not an integer.
long IntSlotOf(const RefVar& frame, const char* name) {
  Ref value = GetFrameSlotRef(frame.Get(), Intern(name));
  return ISINT(value) ? static_cast<long>(RINT(value)) : -999999;
}

// The guesses of a word info as text, best first.
std::vector<std::string> Words(const RefVar& wordInfo) {
  std::vector<std::string> out;
  RefVar words(GetWordArray(wordInfo));
  // A word info without a word array reads as no guesses, the same result as for an empty array;
  // tests that must tell the two apart look at the "words" slot itself.
  if (!IsArray(words)) return out;
  for (long i = 0; i < Length(words); ++i)
    out.push_back(Text(GetArraySlotRef(words.Get(), i)));
  return out;
}

// Reads the "words" slot directly, because the index of a guess is lost in the plain strings that
// Words collects. If the slot is not an array the loop ends at once and the result is empty.
std::vector<long> Indexes(const RefVar& wordInfo) {
  std::vector<long> out;
  RefVar words(GetFrameSlotRef(wordInfo.Get(), Intern("words")));
  for (long i = 0; IsArray(words) && i < Length(words); ++i)
    out.push_back(IntSlotOf(RefVar(GetArraySlotRef(words.Get(), i)), "index"));
  return out;
}

// A word info with guesses of the given indexes.
Ref Info(const std::vector<std::pair<std::string, long>>& guesses) {
  RefVar info(MakeWordInfoOf(RefVar(NILREF)));
  RefVar words(MakeArray(0));
  for (const auto& [word, index] : guesses)
    AddArraySlot(words, RefVar(MakeWordInterp(RefVar(Str(word)), 0, index, 0)));
  // Replaces whatever guesses the new word info came with, so it holds exactly the given ones.
  // Info({}) therefore has an empty array here, not nil.
  SetFrameSlot(info, RefVar(Intern("words")), words);
  SetFrameSlot(info, RefVar(Intern("strokes")), RefVar(NILREF));
  return info.Get();
}

// A bundle of n one-point strokes at (y, x + i).
Ref Bundle(long n, long y, long x) {
  // Each stroke is an array of a single point, with y before x. Bundle(2, 10, 0) makes the strokes
  // (10, 0) and (10, 1).
  RefVar arrays(MakeArray(n));
  for (long i = 0; i < n; ++i) {
    RefVar points(MakeArray(2));
    SetArraySlotRef(points.Get(), 0, MAKEINT(y));
    SetArraySlotRef(points.Get(), 1, MAKEINT(x + i));
    SetArraySlotRef(arrays.Get(), i, points.Get());
  }
  return MakeStrokeBundle(arrays, 0);
}

// An entry of the view's range with one guess and, with ink, a bundle of that many strokes.
Ref Entry(TView* view, long start, long stop, const std::string& word, long strokes, long flags) {
  RefVar info(MakeWordInfoOf(RefVar(Str(word))));
  // The x position is ten times the start, so the ink of different entries can be told apart: an
  // entry at 0 with two strokes has x 0 and 1, one at 6 begins at x 60. With no strokes the slot
  // stays as MakeWordInfoOf left it.
  if (strokes > 0) SetFrameSlot(info, RefVar(Intern("strokes")), RefVar(Bundle(strokes, 10, 10 * start)));
  SetOffsetInfo(info, view, start, stop, flags);
  return info.Get();
}

// This is the list's own array and not a copy, so a slot added to the result is added to the
// correction info.
RefVar Entries(const RefVar& correctionInfo) {
  return RefVar(GetFrameSlotRef(correctionInfo.Get(), Intern("info")));
}

Ref EntryAt(const RefVar& correctionInfo, long i) {
  return GetArraySlotRef(Entries(correctionInfo).Get(), i);
}

long Count(const RefVar& correctionInfo) {
  return Length(Entries(correctionInfo));
}

// The stop is exclusive: "hello" at the start of a text has the range 0 to 5.
std::pair<long, long> Range(const RefVar& entry) {
  return {IntSlotOf(entry, "start"), IntSlotOf(entry, "stop")};
}

// Nil strokes count as 0, so entries with and without ink can be compared by number alone.
long StrokeCount(const RefVar& entry) {
  RefVar strokes(GetFrameSlotRef(entry.Get(), Intern("strokes")));
  return ISNIL(strokes.Get()) ? 0 : CountStrokes(strokes);
}

// The hook lambdas capture nothing, so they record the words they get in these globals. SetUp
// empties both, or one test would see the words of another.
std::vector<std::string> gAutoAdded;
std::vector<std::string> gAutoRemoved;

class WordInfoTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    gAutoAdded.clear();
    gAutoRemoved.clear();
    // The hooks are saved before InitCorrection and before any test installs its own, so TearDown
    // puts back the state from before the test.
    fSavedHooks = gCorrectionHooks;
    InitCorrection();
    fView = Open("{viewClass: 74, viewBounds: {left: 0, top: 0, right: 40, bottom: 20}, viewFlags: 1}");
    fOther = Open("{viewClass: 74, viewBounds: {left: 0, top: 30, right: 40, bottom: 50}, viewFlags: 1}");
    fListHolder = std::make_unique<RefStruct>(NewCorrectionInfo());
  }
  void TearDown() override {
    gCorrectionHooks = fSavedHooks;
    // The list is released before the base class tears down what SetUp booted. The unique_ptr is
    // there for this: a plain member would live until the fixture's destructor, after TearDown.
    fListHolder.reset();
    BootedViewTest::TearDown();
  }
  static void InstallAutoAddList() {
    gCorrectionHooks.addAutoAdd = [](const RefVar& word) {
      gAutoAdded.push_back(Text(word.Get()));
      // True tells the caller that the list took the word; the auto-add tests also cover a hook
      // that answers false.
      return true;
    };
    gCorrectionHooks.removeAutoAdd = [](const RefVar& word) { gAutoRemoved.push_back(Text(word.Get())); };
  }
  RefVar& List() { return *fListHolder; }
  void Add(const RefVar& entry) { AddArraySlot(Entries(List()), entry); }

  TCorrectionHooks fSavedHooks = {};
  TView* fView = nullptr;
  TView* fOther = nullptr;
  std::unique_ptr<RefStruct> fListHolder;
};

TEST_F(WordInfoTest, DeletingTheSeparatorJoinsTwoInkedWords) {
  Add(RefVar(Entry(fView, 0, 5, "hello", 2, 3)));
  Add(RefVar(Entry(fView, 6, 10, "word", 1, 3)));
  // Removing the one character at 5 puts the left word's stop (5) right before the right word's
  // start (6). The right word moves to 5 to 9, so the joined range is 0 to 9.
  OffsetCorrectionInfo(List(), fView, 5, 1, 0);
  ASSERT_EQ(Count(List()), 1);
  RefVar joined(EntryAt(List(), 0));
  EXPECT_EQ(Range(joined), (std::pair<long, long>{0, 9}));
  // Both entries had flags 3; the join leaves 2, so the lowest bit is cleared.
  EXPECT_EQ(IntSlotOf(joined, "flags"), 2);
  EXPECT_EQ(Words(joined), (std::vector<std::string>{"helloword"}));
  EXPECT_EQ(StrokeCount(joined), 3);
  // The bounds are those of all three strokes: x 0, 1 (first) and 60 (second), y 10.
  RefVar bounds(GetFrameSlotRef(GetFrameSlotRef(joined.Get(), Intern("strokes")), Intern("bounds")));
  EXPECT_EQ(IntSlotOf(bounds, "left"), 0);
  EXPECT_EQ(IntSlotOf(bounds, "right"), 60);
}

TEST_F(WordInfoTest, AJoinWithoutInkDropsTheRightEntry) {
  for (bool leftInk : {false, true}) {
    SCOPED_TRACE(leftInk);
    // Each pass needs an empty list, since the entry left over from the first pass would otherwise
    // be counted in the second.
    SetFrameSlot(List(), RefVar(Intern("info")), RefVar(MakeArray(0)));
    Add(RefVar(Entry(fView, 0, 5, "hello", leftInk ? 1 : 0, 3)));
    Add(RefVar(Entry(fView, 6, 10, "word", leftInk ? 0 : 1, 3)));
    // Here only one of the two words has ink, first the right one and then the left. In both cases
    // nothing is joined: the left entry keeps its range, guess and flags, and the right one goes.
    OffsetCorrectionInfo(List(), fView, 5, 1, 0);
    ASSERT_EQ(Count(List()), 1);
    RefVar left(EntryAt(List(), 0));
    EXPECT_EQ(Range(left), (std::pair<long, long>{0, 5}));
    EXPECT_EQ(Words(left), (std::vector<std::string>{"hello"}));
    EXPECT_EQ(IntSlotOf(left, "flags"), 3);
  }
}

TEST_F(WordInfoTest, InsertionShiftsLaterEntriesAndRemovesThoseItSplits) {
  Add(RefVar(Entry(fView, 0, 5, "a", 0, 0)));
  Add(RefVar(Entry(fView, 5, 8, "b", 0, 0)));
  Add(RefVar(Entry(fView, 2, 7, "c", 0, 0)));
  Add(RefVar(Entry(fOther, 5, 8, "d", 0, 0)));
  // Three characters go in at 5. "a" ends there and stays, "b" starts there and moves to 8 to 11,
  // and "c" (2 to 7) has the place strictly inside it and is removed.
  OffsetCorrectionInfo(List(), fView, 5, 0, 3);
  ASSERT_EQ(Count(List()), 3);
  EXPECT_EQ(Range(RefVar(EntryAt(List(), 0))), (std::pair<long, long>{0, 5}));
  EXPECT_EQ(Range(RefVar(EntryAt(List(), 1))), (std::pair<long, long>{8, 11}));
  // Another view's entry is not moved.
  EXPECT_EQ(Range(RefVar(EntryAt(List(), 2))), (std::pair<long, long>{5, 8}));
  // Without a view every entry follows the edit.
  OffsetCorrectionInfo(List(), nullptr, 0, 0, 2);
  EXPECT_EQ(Range(RefVar(EntryAt(List(), 2))), (std::pair<long, long>{7, 10}));
  // A nil correction info is passed over.
  OffsetCorrectionInfo(RefVar(NILREF), fView, 0, 1, 0);
}

TEST_F(WordInfoTest, RemovingExactlyAnEntryRemovesItButNotItsLeftNeighbour) {
  Add(RefVar(Entry(fView, 0, 4, "left", 0, 0)));
  Add(RefVar(Entry(fView, 4, 7, "gone", 0, 0)));
  Add(RefVar(Entry(fView, 8, 10, "on", 0, 0)));
  // The edit takes 4 to 7, exactly the range of "gone". "left" only touches the edit with its stop
  // and stays as it is, while "on" moves back by three, from 8 to 10 to 5 to 7.
  OffsetCorrectionInfo(List(), fView, 4, 3, 0);
  ASSERT_EQ(Count(List()), 2);
  EXPECT_EQ(Range(RefVar(EntryAt(List(), 0))), (std::pair<long, long>{0, 4}));
  EXPECT_EQ(Range(RefVar(EntryAt(List(), 1))), (std::pair<long, long>{5, 7}));
}

TEST_F(WordInfoTest, AnEntryIsNotMergedIntoItself) {
  Add(RefVar(Entry(fView, 0, 4, "one", 1, 3)));
  Add(RefVar(Entry(fView, 5, 8, "two", 1, 3)));
  // With the same index twice the call must change nothing; otherwise the entry's ink would be
  // doubled or the entry removed.
  MergeWordInfo(List(), 1, 1);
  ASSERT_EQ(Count(List()), 2);
  EXPECT_EQ(StrokeCount(RefVar(EntryAt(List(), 1))), 1);
  // Entries merge left to right whatever their places in the list.
  MergeWordInfo(List(), 1, 0);
  // The first index names the left part, so "two" takes in "one" although it stands later in the
  // list, and the guess becomes "twoone".
  ASSERT_EQ(Count(List()), 1);
  EXPECT_EQ(Words(RefVar(EntryAt(List(), 0))), (std::vector<std::string>{"twoone"}));
  // The list holds one entry by now, so index 3 is out of range and the call throws.
  ThrownView thrown = CatchView([&] { MergeWordInfo(List(), 0, 3); });
  EXPECT_EQ(thrown.code, -48205);
}

TEST_F(WordInfoTest, EmptyEntriesAreThoseOfOnlyMadeUpGuesses) {
  // An entry goes when its single guess has index -1 or -2, or when it has two guesses with one of
  // each. It stays with an index from 0 up, with two guesses of -1, with three guesses, or with
  // none. The toggled guess that AddCapitalizedEntry makes is one with index -2.
  struct Case {
    std::vector<std::pair<std::string, long>> guesses;
    bool removed;
  } cases[] = {
      {{{"a", -1}}, true},
      {{{"a", -2}}, true},
      {{{"a", -2}, {"b", -1}}, true},
      {{{"a", -1}, {"b", -2}}, true},
      {{{"a", -1}, {"b", -1}}, false},
      {{{"a", 0}}, false},
      {{}, false},
      {{{"a", -1}, {"b", -2}, {"c", -2}}, false},
  };
  for (const Case& c : cases) {
    SetFrameSlot(List(), RefVar(Intern("info")), RefVar(MakeArray(0)));
    Add(RefVar(Info(c.guesses)));
    ClearEmptyEntries(List());
    EXPECT_EQ(Count(List()), c.removed ? 0 : 1) << c.guesses.size();
  }
}

TEST_F(WordInfoTest, OverflowLearningKeepsTheGlobalListBelowItsMost) {
  RefVar global(CorrectInfo());
  ASSERT_TRUE(IsFrame(global));
  EXPECT_EQ(IntSlotOf(global, "max"), 40);
  // These 40 entries fill the list up to its "max". Their ranges lie ten apart, the last at 390 to
  // 393, so neither they nor the new one at 500 overlap.
  for (long i = 0; i < 40; ++i) {
    RefVar entry(Entry(fView, 10 * i, 10 * i + 3, "w" + std::to_string(i), 0, 3));
    SetFrameSlot(entry, RefVar(Intern("unitData")), RefVar(MAKEINT(i)));
    AddArraySlot(Entries(global), entry);
  }
  // This reference keeps the first entry reachable after it has left the list, so its flags and
  // learning data can still be checked.
  RefVar oldest(EntryAt(global, 0));
  RefVar next(Entry(fView, 500, 503, "new", 0, 3));
  // Room is made before the new entry is added: the full list loses its first entry, so the add
  // brings it back to 40 with "w1" in front.
  DoOverflowLearning(global);
  AddWordInfo(global, next);
  EXPECT_EQ(Count(global), 40);
  EXPECT_EQ(Words(RefVar(EntryAt(global, 0))), (std::vector<std::string>{"w1"}));
  // The entry that left was learned from: its pending flag and learning data are gone.
  EXPECT_EQ(IntSlotOf(oldest, "flags"), 2);
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(oldest.Get(), Intern("unitData"))));
  // A correction info without a most is never cut.
  SetFrameSlot(List(), RefVar(Intern("max")), RefVar(NILREF));
  // 45 is above the usual 40, so a cut would show if the nil "max" were taken as some limit.
  for (long i = 0; i < 45; ++i)
    Add(RefVar(Entry(fView, i, i + 1, "x", 0, 0)));
  DoOverflowLearning(List());
  EXPECT_EQ(Count(List()), 45);
}

TEST_F(WordInfoTest, EntryLearningNeedsAGuessFromTheListAndLearningData) {
  RefVar info(Info({{"a", -2}, {"b", 1}}));
  SetFrameSlot(info, RefVar(Intern("flags")), RefVar(MAKEINT(3)));
  // Guess 0 has index -2 and so does not come from the list: nothing is learned and the flags stay
  // 3. Guess 1 has a real index, but it is learned only once "unitData" is set, which turns 3 into
  // 2.
  DoEntryLearning(info, 0);
  EXPECT_EQ(IntSlotOf(info, "flags"), 3);
  DoEntryLearning(info, 1);
  EXPECT_EQ(IntSlotOf(info, "flags"), 3);  // no learning data
  SetFrameSlot(info, RefVar(Intern("unitData")), RefVar(MAKEINT(7)));
  DoEntryLearning(info, 1);
  EXPECT_EQ(IntSlotOf(info, "flags"), 2);
  ThrownView thrown = CatchView([&] {
    // The learning above cleared the lowest flag bit. It is set again so that the call has
    // something to learn and gets as far as the guess index 5, which is out of range for two
    // guesses.
    SetFrameSlot(info, RefVar(Intern("flags")), RefVar(MAKEINT(1)));
    DoEntryLearning(info, 5);
  });
  EXPECT_EQ(thrown.code, -48205);
}

TEST_F(WordInfoTest, TheToggledWordLowersCapitalsOrTogglesTheFirstLetter) {
  // A word all in capitals is lowered as a whole ("USA" to "usa"); otherwise only the first letter
  // changes case, so "McD" becomes "mcD". A word that is empty or starts with a digit has no
  // toggled form and gives nil.
  struct Case {
    const char* word;
    const char* toggled;
  } cases[] = {{"hello", "Hello"}, {"Hello", "hello"}, {"USA", "usa"}, {"A", "a"},
               {"McD", "mcD"},     {"3com", nullptr},  {"", nullptr}};
  for (const Case& c : cases) {
    RefVar t(GetToggledWord(RefVar(Str(c.word))));
    EXPECT_EQ(Text(t.Get()), c.toggled != nullptr ? c.toggled : "<nil>") << c.word;
  }
}

TEST_F(WordInfoTest, TheCapitalizedEntryStandsSecond) {
  RefVar info(Info({{"hello", 0}, {"hallo", 1}}));
  AddCapitalizedEntry(info);
  // The toggled guess goes in at place 1 with index -2. "hallo" moves to place 2 but keeps its
  // index 1, since the index belongs to the guess and not to its place.
  EXPECT_EQ(Words(info), (std::vector<std::string>{"hello", "Hello", "hallo"}));
  EXPECT_EQ(Indexes(info), (std::vector<long>{0, -2, 1}));
  RefVar known(Info({{"Hello", 0}, {"hello", 1}}));
  // The toggled form of "Hello" is already among the guesses, so no second "hello" is added.
  AddCapitalizedEntry(known);
  EXPECT_EQ(Words(known), (std::vector<std::string>{"Hello", "hello"}));
  EXPECT_EQ(Indexes(known), (std::vector<long>{0, 1}));
  // Toggled entries from a place on are removed.
  RemoveToggledEntries(info, 1);
  EXPECT_EQ(Words(info), (std::vector<std::string>{"hello", "hallo"}));
  RefVar none(Info({}));
  SetFrameSlot(none, RefVar(Intern("words")), RefVar(NILREF));
  // Without a word array both calls must leave the slot nil and not create an array.
  AddCapitalizedEntry(none);
  MoveWordFirst(none, RefVar(Str("x")));
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(none.Get(), Intern("words"))));
}

TEST_F(WordInfoTest, MovingAnArrayElement) {
  struct Case {
    long from, to;
    const char* expected;
  } cases[] = {{3, 0, "dabc"}, {0, 1, "bacd"}, {2, 2, "abcd"}, {0, 3, "bcda"}, {2, 1, "acbd"}};
  for (const Case& c : cases) {
    RefVar array(MakeArray(0));
    for (const char* s : {"a", "b", "c", "d"})
      AddArraySlot(array, RefVar(Str(s)));
    MoveArrayElement(array, c.from, c.to);
    std::string got;
    for (long i = 0; i < Length(array); ++i)
      got += Text(GetArraySlotRef(array.Get(), i));
    EXPECT_EQ(got, c.expected) << c.from << "->" << c.to;
  }
}

TEST_F(WordInfoTest, OnlyOneWordGuessesEnterTheList) {
  RefVar noGuess(Info({}));
  RefVar twoWords(Info({{"two words", 0}}));
  RefVar one(Info({{"one", 0}, {"two words", 1}}));
  // The word info comes back even when it is not added, so the return value does not tell whether
  // it entered the list; the count does.
  EXPECT_TRUE(EQRef(AddWordInfo(List(), noGuess), noGuess.Get()));
  AddWordInfo(List(), twoWords);
  AddWordInfo(List(), one);
  ASSERT_EQ(Count(List()), 1);
  // Only the first guess decides, so a second guess of two words does no harm. The list holds the
  // very frame that was passed in, not a copy.
  EXPECT_TRUE(EQRef(EntryAt(List(), 0), one.Get()));
}

TEST_F(WordInfoTest, GetWordInfoKeepsAnExactEntryAndReplacesOverlappedOnes) {
  RefVar exact(Entry(fView, 0, 5, "hello", 1, 3));
  Add(exact);
  Add(RefVar(Entry(fView, 6, 10, "word", 0, 3)));
  EXPECT_TRUE(EQRef(GetWordInfo(List(), fView, 0, 5), exact.Get()));
  EXPECT_EQ(Count(List()), 2);
  // Without a paragraph view the new entry's guess is an empty string.
  RefVar made(GetWordInfo(List(), fView, 3, 5));
  EXPECT_EQ(Range(made), (std::pair<long, long>{3, 8}));
  EXPECT_EQ(IntSlotOf(made, "flags"), 0);
  ASSERT_EQ(Count(List()), 1);
  EXPECT_TRUE(EQRef(EntryAt(List(), 0), made.Get()));
  // A length of 0 clears the entries that contain the start and adds nothing.
  RefVar zero(GetWordInfo(List(), fView, 4, 0));
  EXPECT_EQ(Count(List()), 0);
  EXPECT_TRUE(IsFrame(zero));
}

TEST_F(WordInfoTest, FlagsAndUnitIDs) {
  RefVar info(Info({{"a", 0}}));
  SetWordInfoFlags(info, 5);
  EXPECT_TRUE(TestWordInfoFlags(info, 4));
  // The test asks for all the given bits: flags 5 hold 4 but not 2, so 6 fails.
  EXPECT_FALSE(TestWordInfoFlags(info, 6));
  ClearWordInfoFlags(info, 4);
  EXPECT_EQ(IntSlotOf(info, "flags"), 1);
  SetFrameSlot(info, RefVar(Intern("flags")), RefVar(Str("x")));
  // Flags that are not an integer make the call throw; they are not taken as 0.
  EXPECT_EQ(CatchView([&] { SetWordInfoFlags(info, 1); }).code, -48406);
  struct Case {
    const char* id;
    // An ID of exactly two characters is packed with the first in the high half: "A" is 0x41 and
    // "B" is 0x42, giving 0x00410042. Other lengths, nil and integers give 0.
    unsigned long type;
  } cases[] = {{"AB", 0x00410042}, {"A", 0}, {"ABC", 0}, {"", 0}};
  for (const Case& c : cases) {
    SetFrameSlot(info, RefVar(Intern("unitID")), RefVar(Str(c.id)));
    EXPECT_EQ(UnitID(info), c.type) << c.id;
  }
  SetFrameSlot(info, RefVar(Intern("unitID")), RefVar(NILREF));
  EXPECT_EQ(UnitID(info), 0u);
  SetFrameSlot(info, RefVar(Intern("unitID")), RefVar(MAKEINT(3)));
  EXPECT_EQ(UnitID(info), 0u);
}

TEST_F(WordInfoTest, TheScriptAutoAddFunctionsReachTheDictionariesList) {
  RefVar word(Str("zorkle"));
  RefVar notText(MAKEINT(3));
  // Without the dictionaries' hooks nothing is added.
  EXPECT_EQ(FAddAutoAdd(RefVar(NILREF), word), NILREF);
  EXPECT_EQ(FRemoveAutoAdd(RefVar(NILREF), word), NILREF);
  InstallAutoAddList();
  EXPECT_EQ(FAddAutoAdd(RefVar(NILREF), word), TRUEREF);
  // The integer is turned away before the hook is called, as the recorded words show: only
  // "zorkle" is there.
  EXPECT_EQ(FAddAutoAdd(RefVar(NILREF), notText), NILREF);
  EXPECT_EQ(gAutoAdded, (std::vector<std::string>{"zorkle"}));
  // Removal answers NIL even when the word reached the hook, so only the recorded list shows that
  // it worked.
  EXPECT_EQ(FRemoveAutoAdd(RefVar(NILREF), word), NILREF);
  EXPECT_EQ(FRemoveAutoAdd(RefVar(NILREF), notText), NILREF);
  EXPECT_EQ(gAutoRemoved, (std::vector<std::string>{"zorkle"}));
  // A list that refuses the word answers NIL.
  gCorrectionHooks.addAutoAdd = [](const RefVar&) { return false; };
  EXPECT_EQ(FAddAutoAdd(RefVar(NILREF), word), NILREF);
}

TEST_F(WordInfoTest, AutoAddedWordsAreWithdrawnWhenTheirEntryGoes) {
  InstallAutoAddList();
  RefVar global(CorrectInfo());
  RefVar entry(Entry(fView, 0, 5, "hello", 0, 3));
  AddWordInfo(global, entry);
  AutoAdd(entry);
  EXPECT_EQ(gAutoAdded, (std::vector<std::string>{"hello"}));
  EXPECT_TRUE(TestWordInfoFlags(entry, kWordInfoAutoAdded));
  // A word info that says no along its proto chain is not added.
  RefVar refusing(Entry(fView, 6, 9, "no", 0, 3));
  RefVar proto(AllocateFrame());
  // The slot's value is nil, yet the word is refused: what counts is that the slot exists
  // somewhere along the proto chain, not what it holds.
  SetFrameSlot(proto, RefVar(Intern("_noAutoAdd")), RefVar(NILREF));
  SetFrameSlot(refusing, RefVar(Intern("_proto")), proto);
  AutoAdd(refusing);
  EXPECT_EQ(gAutoAdded.size(), 1u);
  // Other lists than the global one withdraw nothing.
  RefVar copy(Clone(entry));
  Add(copy);
  OffsetCorrectionInfo(List(), fView, 0, 5, 0);
  EXPECT_TRUE(gAutoRemoved.empty());
  // Removing one character inside the word drops the entry from the global list. That withdraws
  // the word and clears the flag on the entry, which the test still holds.
  OffsetCorrectionInfo(global, fView, 2, 1, 0);
  EXPECT_EQ(gAutoRemoved, (std::vector<std::string>{"hello"}));
  EXPECT_FALSE(TestWordInfoFlags(entry, kWordInfoAutoAdded));
  EXPECT_EQ(Count(global), 0);
}

TEST_F(WordInfoTest, RangesAreCopiedOutAndPutBack) {
  Add(RefVar(Entry(fView, 0, 5, "hello", 0, 3)));
  Add(RefVar(Entry(fOther, 2, 4, "in", 0, 3)));
  Add(RefVar(Entry(fView, 6, 10, "word", 0, 3)));
  Add(RefVar(Entry(fView, 12, 15, "end", 0, 3)));
  // "hello" is taken although it only touches the range with its stop at 5, while "end", which
  // starts at 12, is not. The other view's entry is left out.
  RefVar taken(ExtractRange(List(), fView, 5, 12));
  ASSERT_TRUE(IsFrame(taken));
  ASSERT_EQ(Count(taken), 2);
  EXPECT_EQ(Words(RefVar(EntryAt(taken, 0))), (std::vector<std::string>{"hello"}));
  EXPECT_EQ(Words(RefVar(EntryAt(taken, 1))), (std::vector<std::string>{"word"}));
  // Copies: changing them leaves the list alone.
  EXPECT_FALSE(EQRef(EntryAt(taken, 1), EntryAt(List(), 2)));
  EXPECT_TRUE(ISNIL(ExtractRange(List(), fView, 20, 30)));
  EXPECT_TRUE(ISNIL(ExtractRange(RefVar(NILREF), fView, 0, 30)));
  RefVar target(NewCorrectionInfo());
  InsertRange(target, taken, fOther);
  ASSERT_EQ(Count(target), 2);
  // The taken entries are inserted themselves and get the new view's id, so they change in the
  // extracted range too. Inserting one range twice would share its entries.
  EXPECT_TRUE(EQRef(EntryAt(target, 0), EntryAt(taken, 0)));
  EXPECT_EQ(IntSlotOf(RefVar(EntryAt(target, 1)), "id"), static_cast<long>(fOther->id));
  InsertRange(target, RefVar(NILREF), fOther);
  EXPECT_EQ(Count(target), 2);
}

TEST_F(WordInfoTest, RemovingAViewsEntriesAndMovingOne) {
  Add(RefVar(Entry(fView, 0, 5, "hello", 0, 3)));
  Add(RefVar(Entry(fOther, 2, 4, "in", 0, 3)));
  Add(RefVar(Entry(fView, 6, 10, "word", 0, 3)));
  EXPECT_EQ(FindWordInfoIndex(List(), fView, 7), 2);
  // Place 5 is the gap after "hello": the stop does not belong to the word, so no entry is found.
  EXPECT_EQ(FindWordInfoIndex(List(), fView, 5), -1);
  EXPECT_EQ(FindWordInfoIndex(List(), fOther, 3), 1);
  RemoveCorrectionInfo(List(), fView);
  ASSERT_EQ(Count(List()), 1);
  EXPECT_EQ(Words(RefVar(EntryAt(List(), 0))), (std::vector<std::string>{"in"}));
  // A null view matches entries of every view, and a length of 0 removes the ones that contain
  // place 3.
  ClearCorrectionRange(List(), nullptr, 3, 0);
  EXPECT_EQ(Count(List()), 0);
}

// ----- The model of word ranges -----

// An entry of the model: its view, range, first guess, strokes and flags.
struct ModelEntry {
  // This is an index into the model's owners and the test's array of views, not the view's id.
  int view;
  long start, stop;
  std::string word;
  long strokes;
  long flags;
};

// The model keeps, for each view, which entry owns each character (-1 for none), and the entries in
// list order. An edit drops every entry that loses a character or gets text inserted inside it; the
// others own the same characters afterwards. Deleting the one character between two words joins them
// when both have ink; the right one goes in any case.
struct Model {
  std::vector<std::vector<long>> owners;  // per view, per character
  std::vector<ModelEntry> entries;
  std::vector<bool> alive;

  // Edits one view: at o, r characters go and n come in. The neighbours to join are looked up
  // first, while the ranges still describe the old text. If the deleted character was itself a
  // one-letter word, that word is dropped and its two neighbours still join.
  void Edit(int view, long o, long r, long n, bool join) {
    std::vector<long>& text = owners[static_cast<size_t>(view)];
    long left = -1;
    long right = -1;
    if (join) {
      for (size_t k = 0; k < entries.size(); ++k) {
        if (!alive[k] || entries[k].view != view) continue;
        if (entries[k].stop == o) left = static_cast<long>(k);
        if (entries[k].start == o + 1) right = static_cast<long>(k);
      }
    }
    std::vector<bool> dropped(entries.size(), false);
    for (long i = o; i < o + r; ++i)
      if (text[static_cast<size_t>(i)] >= 0)
        dropped[static_cast<size_t>(text[static_cast<size_t>(i)])] = true;
    // Text put in at o splits a word only if the characters on both sides of o have the same
    // owner. At either end of the text there is no such pair, and reading one would go out of
    // bounds.
    if (o > 0 && o < static_cast<long>(text.size())) {
      long before = text[static_cast<size_t>(o - 1)];
      if (before >= 0 && before == text[static_cast<size_t>(o)]) dropped[static_cast<size_t>(before)] = true;
    }
    std::vector<long> next(text.begin(), text.begin() + o);
    next.insert(next.end(), static_cast<size_t>(n), -1);
    next.insert(next.end(), text.begin() + o + r, text.end());
    // A dropped entry may still own characters outside the removed part; they are freed so that no
    // range is derived from them.
    for (long& owner : next)
      if (owner >= 0 && dropped[static_cast<size_t>(owner)]) owner = -1;
    for (size_t k = 0; k < entries.size(); ++k)
      if (dropped[k]) alive[k] = false;
    if (left >= 0 && right >= 0) {
      ModelEntry& a = entries[static_cast<size_t>(left)];
      ModelEntry& b = entries[static_cast<size_t>(right)];
      if (a.strokes > 0 && b.strokes > 0) {
        // The left entry keeps its place in the list and takes over the right one's characters,
        // word and strokes. After the deletion the two runs are adjacent, so they form one range.
        a.word += b.word;
        a.strokes += b.strokes;
        a.flags = 2;
        for (long& owner : next)
          if (owner == right) owner = left;
      } else {
        for (long& owner : next)
          if (owner == right) owner = -1;
      }
      alive[static_cast<size_t>(right)] = false;
    }
    text = next;
    // The ranges follow from the owners.
    for (size_t k = 0; k < entries.size(); ++k) {
      if (!alive[k] || entries[k].view != view) continue;
      // Each living entry owns at least one character, since entries start with one or more and
      // are dropped on losing any, so both searches succeed. The distance from the reverse hit to
      // rend is one past the last character: for the owners -1, 3, 3, -1, entry 3 gets start 1 and
      // stop 3.
      auto first = std::find(text.begin(), text.end(), static_cast<long>(k));
      auto last = std::find(text.rbegin(), text.rend(), static_cast<long>(k));
      entries[k].start = first - text.begin();
      entries[k].stop = text.rend() - last;
    }
  }
};

TEST_F(WordInfoTest, OffsetsFollowRandomEditsAsAModelOfWordRangesSays) {
  // The fixed seed repeats the same sequence of edits on each run, so a failing trial and edit
  // number can be found again.
  std::mt19937 random(20261215);
  TView* third = Open("{viewClass: 74, viewBounds: {left: 0, top: 60, right: 40, bottom: 80}, viewFlags: 1}");
  TView* views[3] = {fView, fOther, third};
  const int kTrials = 120;
  const int kEdits = 25;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE(trial);
    RefVar list(NewCorrectionInfo());
    Model model;
    model.owners.assign(3, std::vector<long>(60, -1));
    // Words of 1 to 6 characters with gaps of 0 to 3, some with ink, added in random order.
    std::vector<ModelEntry> made;
    for (int v = 0; v < 3; ++v) {
      long at = static_cast<long>(random() % 3);
      while (true) {
        long length = 1 + static_cast<long>(random() % 6);
        if (at + length > 60) break;
        std::string word = "w" + std::to_string(made.size());
        made.push_back(
            {v, at, at + length, word, static_cast<long>(random() % 3), random() % 2 == 0 ? 0L : 3L});
        // A gap of 0 leaves two words adjacent, which covers edits on the border between them.
        at += length + static_cast<long>(random() % 4);
      }
    }
    // The order in the list is thereby unrelated to the order in the text, so finding neighbours
    // by their place in the list would fail here.
    std::shuffle(made.begin(), made.end(), random);
    for (const ModelEntry& m : made) {
      // The owner label is the entry's place after shuffling, which is also the order in which it
      // is added to the real list. Living labels in rising order therefore match the list.
      size_t k = model.entries.size();
      model.entries.push_back(m);
      model.alive.push_back(true);
      for (long i = m.start; i < m.stop; ++i)
        model.owners[static_cast<size_t>(m.view)][static_cast<size_t>(i)] = static_cast<long>(k);
      AddArraySlot(Entries(list), RefVar(Entry(views[m.view], m.start, m.stop, m.word, m.strokes, m.flags)));
    }
    for (int edit = 0; edit < kEdits; ++edit) {
      int v = static_cast<int>(random() % 3);
      long length = static_cast<long>(model.owners[static_cast<size_t>(v)].size());
      long o = length == 0 ? 0 : static_cast<long>(random() % static_cast<unsigned>(length + 1));
      // The removed part is cut at the end of the text, because the model indexes each removed
      // character.
      long r = std::min<long>(static_cast<long>(random() % 4), length - o);
      long n = static_cast<long>(random() % 4);
      int kind = static_cast<int>(random() % 10);
      if (kind < 3 && length > 0) {
        // A one-character deletion, often of a separator between two words.
        o = static_cast<long>(random() % static_cast<unsigned>(length));
        // Entries already dropped are looked at too, with their old stops, so the check against
        // the length is what keeps o on an existing character.
        for (const ModelEntry& m : model.entries)
          if (kind == 0 && m.view == v && m.stop < length && random() % 4 == 0) o = m.stop;
        r = 1;
        n = 0;
      } else if (r == 1 && n == 0) {
        // A lone deletion outside the branch above becomes a replacement, so single-character
        // deletions, which may join words, come from that branch alone.
        n = 1;
      }
      bool everyView = kind == 9 && !(r == 1 && n == 0);
      if (everyView) {
        // Only an edit that fits every view's text.
        long shortest = 1 << 30;
        for (const auto& text : model.owners)
          shortest = std::min<long>(shortest, static_cast<long>(text.size()));
        o = std::min(o, shortest);
        // The offset is limited first, since the room left for r depends on it. The cut may leave
        // r at 1 with nothing inserted; n then becomes 2, so the edit is not a joining one, which
        // the model is not asked for here.
        r = std::min(r, shortest - o);
        if (r == 1 && n == 0) n = 2;
        // The model repeats the edit for each of its views, while the real list gets it once with
        // a null view.
        for (int w = 0; w < 3; ++w)
          model.Edit(w, o, r, n, false);
        OffsetCorrectionInfo(list, nullptr, o, r, n);
      } else {
        model.Edit(v, o, r, n, r == 1 && n == 0);
        OffsetCorrectionInfo(list, views[v], o, r, n);
      }
      // The list against the model, in list order.
      std::vector<size_t> expected;
      for (size_t k = 0; k < model.entries.size(); ++k)
        if (model.alive[k]) expected.push_back(k);
      // The count is checked first because the loop below reads entries by place. The assertions
      // end the test at the first difference, as later edits would build on a list that no longer
      // matches.
      ASSERT_EQ(Count(list), static_cast<long>(expected.size()))
          << "edit " << edit << ": " << o << " " << r << " " << n;
      for (size_t i = 0; i < expected.size(); ++i) {
        const ModelEntry& m = model.entries[expected[i]];
        RefVar entry(EntryAt(list, static_cast<long>(i)));
        ASSERT_EQ(IntSlotOf(entry, "id"), static_cast<long>(views[m.view]->id));
        ASSERT_EQ(Range(entry), (std::pair<long, long>{m.start, m.stop})) << m.word << " edit " << edit;
        ASSERT_EQ(Words(entry), (std::vector<std::string>{m.word}));
        ASSERT_EQ(StrokeCount(entry), m.strokes);
        ASSERT_EQ(IntSlotOf(entry, "flags"), m.flags);
      }
    }
  }
}

}  // namespace word_info_test
