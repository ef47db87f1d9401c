// Inserting items into paragraphs, delimiters and punctuation, and the paragraph's word services:
// selecting and finding words, scrubbing hilited text, flushing the word at the caret and the idle
// clean-up of inserted white space.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/fonts/FontSpecs.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/StrokeCentral.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_items_test {

// Sends insert frames to a paragraph and compares its text and style runs as plain strings. A
// frame is evaluated from script source, handed to HandleInsertItems, which writes the real offset
// and count back into it, and then read through Slot. Undo is checked by taking the inverse
// command from the application's undo stack and passing it to HandleReplaceText. Clocks, pen times
// and service hooks are globals that some tests set for themselves, and what a test sets must be
// put back before it or the fixture ends.
class ParagraphItemsTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // The view is 200 wide and 60 high. Its caches are built at once because the tests read line and
  // character bounds straight away.
  TParagraphView* Paragraph(const std::string& text, const std::string& extra = "") {
    auto* view = static_cast<TParagraphView*>(Open(ParagraphSource(text, 0, 0, 200, 60, extra).c_str()));
    view->CreateAllCaches();
    return view;
  }
  // Relies on the string's closing 0. The ink character 0xF701 prints as '@', and a return is kept
  // as it is. Something that is no string gives a marker text, so the comparison fails instead of
  // reading foreign memory.
  static std::string Chars(Ref string) {
    std::string out;
    if (!IsString(string)) return "<not a string>";
    const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(string));
    for (long i = 0; chars[i] != 0; ++i)
      out += chars[i] == 0xF701 ? '@' : static_cast<char>(chars[i]);
    return out;
  }
  // The runs as "length:size" (or "length:ink"), with a one-style paragraph as "single".
  static std::string Runs(TParagraphView* view) {
    // The array alternates length and style: [3, size 10, 10, size 12] prints as "3:10 10:12 ",
    // with a space after the last run too. Ink is tested first because an ink style is a binary
    // object, not a frame with a size slot.
    RefVar styles(view->GetStyles());
    if (!IsArray(styles)) return "single";
    std::string out;
    for (long i = 0; i + 1 < Length(styles); i += 2) {
      Ref style = GetArraySlotRef(styles.Get(), i + 1);
      out += std::to_string(RINT(GetArraySlotRef(styles.Get(), i))) + ":";
      out += IsInkWord(style) ? std::string("ink")
                              : std::to_string(RINT(GetFrameSlotRef(style, Intern("size"))));
      out += " ";
    }
    return out;
  }
  // An insert frame from `starterinsertspec` with the given slots.
  static Ref Spec(const std::string& slots) {
    // What comes back is a bare Ref, so callers wrap it in a RefVar before they make more objects.
    RefVar spec(Evaluate(("{" + slots + "}").c_str()));
    return spec.Get();
  }
  // A slot that is absent or holds no integer gives -999, which no test expects, so it shows up as
  // a failure.
  static long Slot(const RefVar& frame, const char* name) {
    Ref value = GetFrameSlotRef(frame.Get(), Intern(name));
    return ISINT(value) ? RINT(value) : -999;
  }
  void TearDown() override {
    gParagraphAutoAddHook = nullptr;
    ParagraphViewTest::TearDown();
  }
};

// No closing 0 is added, so the length has to travel separately.
std::vector<UniChar> U(const std::string& s) {
  return std::vector<UniChar>(s.begin(), s.end());
}

TEST(ParagraphDelimiterTest, PunctuationAndDelimiters) {
  // A closing parenthesis after 's' or 'S' does not count as punctuation, though one after 'a'
  // does. The straight apostrophe after 's' still counts.
  struct Punct {
    const char* text;
    long index;
    bool expected;
  } puncts[] = {{"a!", 1, true},   {"a?", 1, true}, {"a,", 1, true}, {"a-", 1, false}, {"as)", 2, false},
                {"aS)", 2, false}, {"a)", 1, true}, {"s'", 1, true}, {"ab", 1, false}, {"(", 0, true}};
  for (const Punct& p : puncts) {
    std::vector<UniChar> chars = U(p.text);
    EXPECT_EQ(IsPunctSymbol(chars.data(), p.index), p.expected) << p.text;
  }
  // The curly quote 0x2019 depends on what precedes it: after 's' it is no punctuation, but taken
  // at index 0, with nothing before it, it is.
  const UniChar closing[] = {'s', 0x2019};
  EXPECT_FALSE(IsPunctSymbol(closing, 1));
  EXPECT_TRUE(IsPunctSymbol(closing + 1, 0));
  // Expected is the number of delimiters to put between the texts, 0 or 1. A lone "." joins "one"
  // directly while ".x" gets a space; a comma after a letter asks for a space, but a comma at the
  // start or after a space does not; and an empty side needs none.
  struct Case {
    const char* before;
    const char* after;
    long expected;
  } cases[] = {{"one", "two", 1}, {"one ", "two", 0}, {"one", " two", 0}, {"one", ".", 0},  {"one", ".x", 1},
               {"one", "(", 1},   {"one(", "x", 0},   {"one-", "x", 0},   {"one", "-x", 0}, {",", "x", 0},
               {"a ,", "x", 0},   {"a,", "x", 1},     {"", "x", 0},       {"x", "", 0}};
  for (const Case& c : cases) {
    std::vector<UniChar> before = U(c.before);
    std::vector<UniChar> after = U(c.after);
    UniChar out[1] = {0};
    long n = GetAppendDelimiter(out, before.data(), after.data(), static_cast<int64_t>(before.size()),
                                static_cast<int64_t>(after.size()));
    EXPECT_EQ(n, c.expected) << "'" << c.before << "' '" << c.after << "'";
    // The buffer is looked at just when a delimiter was reported.
    if (n == 1) {
      EXPECT_EQ(out[0], ' ');
    }
  }
}

TEST_F(ParagraphItemsTest, TwoWordsAtTheEndJoinWithSpacesInOneRun) {
  TParagraphView* view = Paragraph("one");
  RefVar spec(
      Spec("insertItems: [\"two\", \"three\"], insertOffset: 3, replaceChars: 0, "
           "defaultFontSpec: {family: 'vesk, face: 0, size: 12}"));
  EXPECT_TRUE(view->HandleInsertItems(spec));
  EXPECT_EQ(Chars(view->Text()), "one two three");
  // Each word brings a space in front: 1 + 3 + 1 + 5 = 10 characters. The spaces take the default
  // font as the words do, so the insertion forms one run of size 12.
  EXPECT_EQ(Runs(view), "3:10 10:12 ");
  // The insert frame tells what was done: the offset and every character inserted, delimiters too.
  EXPECT_EQ(Slot(spec, "insertOffset"), 3);
  EXPECT_EQ(Slot(spec, "replaceChars"), 10);
  // The caret follows the inserted text.
  EXPECT_EQ(gRootView->keyView, view);
  // Offset 3 plus the 10 characters inserted.
  EXPECT_EQ(gRootView->selStart, 13);
}

TEST_F(ParagraphItemsTest, WithoutAddSpaceAnItemJoinsInsideAWord) {
  TParagraphView* view = Paragraph("abcd");
  // With addspace nil the count written back is 2, just the letters.
  RefVar spec(Spec("insertItems: \"XY\", insertOffset: 2, addspace: nil"));
  view->HandleInsertItems(spec);
  EXPECT_EQ(Chars(view->Text()), "abXYcd");
  EXPECT_EQ(Slot(spec, "replaceChars"), 2);
  // With add-space a delimiter goes on each side.
  TParagraphView* other = Paragraph("abcd");
  other->HandleInsertItems(RefVar(Spec("insertItems: \"XY\", insertOffset: 2")));
  EXPECT_EQ(Chars(other->Text()), "ab XY cd");
  // Words-as-given text flags turn delimiters off whatever the insert frame says.
  TParagraphView* given = Paragraph("abcd", ", textFlags: 2");
  // The text flag wins over an explicit addspace: true.
  given->HandleInsertItems(RefVar(Spec("insertItems: \"XY\", insertOffset: 2, addspace: true")));
  EXPECT_EQ(Chars(given->Text()), "abXYcd");
}

TEST_F(ParagraphItemsTest, AnInkWordAndAString) {
  TParagraphView* view = Paragraph("");
  // An ink word here is a binary object of class inkWord with 8 bytes that the test does not fill
  // in.
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar items(MakeArray(2));
  SetArraySlotRef(items.Get(), 0, ink.Get());
  SetArraySlotRef(items.Get(), 1, RefVar(Evaluate("\"abc\"")).Get());
  RefVar spec(Spec("insertOffset: 0"));
  SetFrameSlot(spec, RefVar(Intern("insertItems")), items);
  view->HandleInsertItems(spec);
  EXPECT_EQ(Chars(view->Text()), "@ abc");
  EXPECT_TRUE(IsInkWord(view->GetStyleAtOffset(0, nullptr, nullptr)));
  EXPECT_FALSE(IsInkWord(view->GetStyleAtOffset(2, nullptr, nullptr)));
  // One ink character, one space and three letters. The count is in characters, whatever the size
  // of the ink object.
  EXPECT_EQ(Slot(spec, "replaceChars"), 5);
  // The ink's rectangle stands on the line's baseline at the ink's own size.
  Rect character{};
  view->OffsetToBounds(0, &character);
  Rect r{};
  EXPECT_TRUE(IsInkWord(view->GetInkRefAndBounds(0, &r)));
  EXPECT_EQ(r.top, character.top);  // no metrics: the character's rectangle
  // Stands in for the ink service with a fixed ascent of 20 and height of 25. The top must then
  // lie 20 above the baseline and the bottom 25 below that top, while the left edge stays the
  // character's.
  gParagraphInkWordMetrics = [](const RefVar&, long* ascent, long* height) {
    *ascent = 20;
    *height = 25;
  };
  EXPECT_TRUE(IsInkWord(view->GetInkRefAndBounds(0, &r)));
  // Cleared by hand, since the TearDown of this class resets another hook.
  gParagraphInkWordMetrics = nullptr;
  const LineInfo* line = LineAt(view->lineInfoCache, 0);
  EXPECT_EQ(r.top, character.top + line->nextBaselineGap - 20);
  EXPECT_EQ(r.bottom, r.top + 25);
  EXPECT_EQ(r.left, character.left);
  // At offset 3 there is plain text, so the caller's rectangle must come back as it went in.
  Rect untouched{1, 2, 3, 4};
  EXPECT_FALSE(IsInkWord(view->GetInkRefAndBounds(3, &untouched)));
  EXPECT_EQ(untouched.top, 1);
}

TEST_F(ParagraphItemsTest, WordInfosGetTheirRangeAndFlags) {
  TParagraphView* view = Paragraph("hello");
  // Three items follow: one with two interpretations and unit data, one with neither words nor
  // ink, and one whose flags prefer its ink to its word "no".
  RefVar text(Evaluate("{words: [{word: \"big\"}, {word: \"bog\"}], unitData: 7}"));
  RefVar none(Evaluate("{words: nil, ink: nil}"));
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar inky(Evaluate("{words: [{word: \"no\"}], flags: 8}"));
  SetFrameSlot(inky, RefVar(Intern("ink")), ink);
  RefVar items(MakeArray(0));
  for (const RefVar* item : {&text, &none, &inky})
    AddArraySlot(items, *item);
  RefVar spec(Spec("insertOffset: 5"));
  SetFrameSlot(spec, RefVar(Intern("insertItems")), items);
  view->HandleInsertItems(spec);
  // The offsets follow from this text: a space at 5, "big" from 6 to 9, a space at 9 and the ink
  // from 10 to 11.
  EXPECT_EQ(Chars(view->Text()), "hello big @");
  // The first interpretation's word, after the delimiter in front of it; one with unit data adds 1. The
  // ranges count from the inserted text's start (5) once it joins the global correction info.
  EXPECT_EQ(Slot(text, "start"), 5 + 1);
  EXPECT_EQ(Slot(text, "stop"), 5 + 4);
  // The item had no flags: 2 for being inserted and 1 for its unit data.
  EXPECT_EQ(Slot(text, "flags"), 3);
  // No text: the empty range at the end of what was joined so far.
  EXPECT_EQ(Slot(none, "start"), 5 + 4);
  EXPECT_EQ(Slot(none, "stop"), 5 + 4);
  EXPECT_EQ(Slot(none, "flags"), 2);
  // Ink asked for by the flags.
  EXPECT_EQ(Slot(inky, "start"), 5 + 5);
  EXPECT_EQ(Slot(inky, "stop"), 5 + 6);
  // The 8 it came with is kept and 2 is added.
  EXPECT_EQ(Slot(inky, "flags"), 10);
  EXPECT_TRUE(IsInkWord(view->GetStyleAtOffset(10, nullptr, nullptr)));
  // Strokes without ink are compressed into ink when the styled-text service is there.
  RefVar stroked(Evaluate("{words: nil, ink: nil, strokes: [1, 2]}"));
  RefVar only(Spec("insertOffset: 0, addspace: nil"));
  SetFrameSlot(only, RefVar(Intern("insertItems")), stroked);
  view->HandleInsertItems(only);
  // Without the compressing hook an item that has just strokes gives nothing to insert, so the
  // text is unchanged.
  EXPECT_EQ(Chars(view->Text()), "hello big @");
  // The fake ignores the strokes and answers a frame with a new ink word in its ink slot.
  gParagraphCompressStrokes = [](const RefVar&) -> Ref {
    RefVar frame(Evaluate("{ink: nil}"));
    SetFrameSlot(frame, RefVar(Intern("ink")), RefVar(AllocateBinary(RefVar(Intern("inkWord")), 8)));
    return frame.Get();
  };
  // The same insert frame is sent again, still at offset 0 and with addspace nil, so the ink lands
  // directly before "hello".
  view->HandleInsertItems(only);
  gParagraphCompressStrokes = nullptr;
  EXPECT_EQ(Chars(view->Text()), "@hello big @");
  // Nothing but strokes went in, yet the flags end as 8 for ink plus 2.
  EXPECT_EQ(Slot(stroked, "flags"), 10);
}

TEST_F(ParagraphItemsTest, ReplacingTheHiliteAndUndoingIt) {
  TParagraphView* view = Paragraph("one two three");
  // The insert frame below names no replaceChars, so the hilited "two" is what gets replaced.
  view->MakeHilite(4, 7, false);
  long before = Length(gApplication->undoStack.Get());
  // The test reads the inverse at index `before`, so the insertion has to add exactly one entry to
  // the undo stack.
  gApplication->newUndoGroup = false;
  RefVar spec(Spec("insertItems: {text: \"2\", styles: {family: 'vesk, face: 0, size: 9}}, insertOffset: 4"));
  view->HandleInsertItems(spec);
  EXPECT_EQ(Chars(view->Text()), "one 2 three");
  // Four old characters, the single "2" at its own size, then six old ones, 11 in all.
  EXPECT_EQ(Runs(view), "4:10 1:9 6:10 ");
  EXPECT_EQ(FirstParagraphHilite(view), nullptr);
  ASSERT_EQ(Length(gApplication->undoStack.Get()), before + 1);
  RefVar inverse(GetArraySlotRef(gApplication->undoStack.Get(), before));
  view->HandleReplaceText(inverse);
  EXPECT_EQ(Chars(view->Text()), "one two three");
  // Not undoable: nothing posted.
  before = Length(gApplication->undoStack.Get());
  // The undoable slot turns the posting off but not the insertion, so the text changes and the
  // stack keeps its length.
  view->HandleInsertItems(RefVar(Spec("insertItems: \"x\", insertOffset: 0, undoable: nil")));
  EXPECT_EQ(Chars(view->Text()), "x one two three");
  EXPECT_EQ(Length(gApplication->undoStack.Get()), before);
}

TEST_F(ParagraphItemsTest, OffsetsAndCountsFromScriptsStayInTheText) {
  TParagraphView* view = Paragraph("abc");
  // In a text of 3 characters offset 99 becomes 3, and since nothing follows the end, the count of
  // 50 becomes 0. The corrected offset is written back to the frame.
  RefVar spec(Spec("insertItems: \"z\", insertOffset: 99, replaceChars: 50"));
  view->HandleInsertItems(spec);
  EXPECT_EQ(Chars(view->Text()), "abc z");
  EXPECT_EQ(Slot(spec, "insertOffset"), 3);
  // Negative values both become 0: the item goes to the front and nothing is replaced.
  view->HandleInsertItems(RefVar(Spec("insertItems: \"y\", insertOffset: -5, replaceChars: -2")));
  EXPECT_EQ(Chars(view->Text()), "y abc z");
  // Nothing to insert, or items of no kind: no change.
  view->HandleInsertItems(RefVar(Spec("insertItems: [12, nil, 'sym], insertOffset: 1, replaceChars: 0")));
  EXPECT_EQ(Chars(view->Text()), "y abc z");
}

TEST_F(ParagraphItemsTest, ManyItemsGrowTheJoinedTextAndStyles) {
  TParagraphView* view = Paragraph("");
  RefVar items(MakeArray(0));
  std::string expected;
  std::string runs;
  // Sizes alternate between 9 and 10 so that neighbouring words cannot share a run and the style
  // array has to grow along with the text. Thirty words and 29 spaces make 149 characters.
  for (int k = 0; k < 30; ++k) {
    std::string size = std::to_string(9 + k % 2);
    AddArraySlot(
        items,
        RefVar(Evaluate(("{text: \"word\", styles: {family: 'vesk, face: 0, size: " + size + "}}").c_str())));
    expected += (k > 0 ? " word" : "word");
  }
  RefVar spec(Spec("insertOffset: 0, defaultFontSpec: {family: 'vesk, face: 0, size: 9}"));
  SetFrameSlot(spec, RefVar(Intern("insertItems")), items);
  view->HandleInsertItems(spec);
  EXPECT_EQ(Chars(view->Text()), expected);
  EXPECT_EQ(Slot(spec, "replaceChars"), static_cast<long>(expected.size()));
  // Delimiters take the default font (size 9), so runs of 9 swallow the spaces around them.
  EXPECT_EQ(Runs(view).substr(0, 18), "5:9 4:10 6:9 4:10 ");
}

TEST_F(ParagraphItemsTest, StylesAndRunsCompareBySizeFaceAndFamily) {
  RefVar a(Evaluate("{family: 'vesk, face: 1, size: 10, color: 3}"));
  RefVar b(Evaluate("{family: 'vesk, face: 1, size: 10}"));
  RefVar c(Evaluate("{family: 'vesk, face: 0, size: 10}"));
  // Color takes no part in the comparison, so a and b are equal, whereas another face makes a
  // difference. Styles given as integers compare by value.
  EXPECT_TRUE(EqualStyles(a, b));
  EXPECT_FALSE(EqualStyles(a, c));
  EXPECT_TRUE(EqualStyles(RefVar(MAKEINT(3)), RefVar(MAKEINT(3))));
  RefVar styles(MakeArray(0));
  long length = 0;
  // Equal neighbours merge: 3 characters of a and 2 of b become one run of 5, and c opens a second
  // one. The length counts the slots in use, two for each run, so it is 4 although the array
  // itself has 10.
  AppendStyleRun(styles, &length, 3, a);
  AppendStyleRun(styles, &length, 2, b);
  AppendStyleRun(styles, &length, 4, c);
  EXPECT_EQ(length, 4);
  EXPECT_EQ(RINT(GetArraySlotRef(styles.Get(), 0)), 5);
  EXPECT_EQ(Length(styles), 10);  // grown in a block
  RefVar ink(MakeInkWordCharacter());
  EXPECT_EQ(Chars(ink.Get()), "@");
  // A new correction frame starts with an array in its info slot, and that array is empty.
  RefVar info(NewCorrectInfo());
  EXPECT_TRUE(IsArray(GetFrameSlotRef(info.Get(), Intern("info"))));
  EXPECT_EQ(Length(GetFrameSlotRef(info.Get(), Intern("info"))), 0);
}

TEST_F(ParagraphItemsTest, CommandsAndTheCaret) {
  TParagraphView* view = Paragraph("start");
  // Through the view's command, as scripts and the edit view send it.
  RefVar spec(DoInsertItems(view, RefVar(Evaluate("\"more\"")), true, true, 5, 0, true, RefVar()));
  EXPECT_EQ(Chars(view->Text()), "start more");
  EXPECT_EQ(Slot(spec, "replaceChars"), 5);
  // A null view is allowed and answers 0.
  EXPECT_EQ(SendInsertCommand(nullptr, spec), 0);
  // At the caret: the key view takes it; with none, a beep and 0.
  gRootView->SetKeyView(view, 0, 0, false);
  view->caretOffset = 0;
  RefVar atCaret(Spec("insertItems: \"go\""));
  EXPECT_EQ(InsertItemsAtCaret(atCaret), 1);
  EXPECT_EQ(Chars(view->Text()), "go start more");
  gRootView->SetKeyView(nullptr, 0, 0, false);
  // Puts a SysBeep into the root view's context that sets a script variable, so the beep can be
  // seen.
  SetFrameSlot(RefVar(gRootView->context.Get()), RefVar(Intern("SysBeep")),
               RefVar(Evaluate("func() vars.beeped := true")));
  EXPECT_EQ(InsertItemsAtCaret(RefVar(Spec("insertItems: \"no\""))), 0);
  EXPECT_EQ(GetFrameSlotRef(gVarFrame, Intern("beeped")), TRUEREF);
  EXPECT_EQ(Chars(view->Text()), "go start more");
}

TEST_F(ParagraphItemsTest, SelectingAndFindingWords) {
  TParagraphView* view = Paragraph("alpha beta  gamma");
  Rect b{};
  view->OffsetToBounds(7, &b);
  // Two pixels down and one to the right of the corner of character 7, the 'e' of "beta", so the
  // point is inside the word and not at its edge.
  Point inBeta{static_cast<int16_t>(b.top + 2), static_cast<int16_t>(b.left + 1)};
  EXPECT_TRUE(view->SelectWordAt(inBeta));
  ASSERT_NE(FirstParagraphHilite(view), nullptr);
  EXPECT_EQ(FirstParagraphHilite(view)->start, 6);
  EXPECT_EQ(FirstParagraphHilite(view)->end, 10);
  int64_t offset = -1;
  Point topLeft{};
  // The answer is the word's length; its start offset and the corner of its first character come
  // back through the pointers.
  EXPECT_EQ(view->FindWordOffset(inBeta, &offset, &topLeft), 4);
  EXPECT_EQ(offset, 6);
  Rect start{};
  view->OffsetToBounds(6, &start);
  EXPECT_EQ(topLeft.h, start.left);
  // Off the text, or read-only: nothing.
  EXPECT_FALSE(view->SelectWordAt(Point{55, 5}));
  EXPECT_EQ(view->FindWordOffset(Point{55, 5}, &offset, &topLeft), 0);
  // "beta" stands at the same offsets here, so the same point would hit a word and the refusal
  // comes from the view's flags.
  TParagraphView* locked = Paragraph("alpha beta", ", viewFlags: 3");
  EXPECT_FALSE(locked->SelectWordAt(inBeta));
}

TEST_F(ParagraphItemsTest, ScrubbingHilitedTextAndInkWordsUnderTheHilite) {
  TParagraphView* view = Paragraph("one two three");
  // Without a hilite there is nothing to scrub, even under a rectangle over the whole view.
  EXPECT_FALSE(view->ScrubHilite(Rect{0, 0, 60, 200}));
  view->MakeHilite(4, 7, false);
  Rect b{};
  view->OffsetToBounds(5, &b);
  // A scrub elsewhere leaves it.
  EXPECT_FALSE(view->ScrubHilite(Rect{50, 150, 55, 160}));
  // A patch of 3 by 3 pixels on one hilited character is enough to take the whole hilite. One
  // space goes along with "two", and the caret is left at 4, where the word began.
  EXPECT_TRUE(view->ScrubHilite(
      Rect{b.top, b.left, static_cast<int16_t>(b.top + 3), static_cast<int16_t>(b.left + 3)}));
  EXPECT_EQ(Chars(view->Text()), "one three");
  EXPECT_EQ(gRootView->selStart, 4);
  // Ink words under the hilite.
  TParagraphView* inky = Paragraph("");
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar items(MakeArray(0));
  AddArraySlot(items, RefVar(Evaluate("\"ab\"")));
  AddArraySlot(items, ink);
  RefVar spec(Spec("insertOffset: 0"));
  SetFrameSlot(spec, RefVar(Intern("insertItems")), items);
  inky->HandleInsertItems(spec);
  ASSERT_EQ(Chars(inky->Text()), "ab @");
  // The insertion changed the text, so the caches are built again before the ink's bounds are
  // asked for.
  inky->CreateAllCaches();
  Rect r{};
  Rect next{};
  inky->OffsetToBounds(3, &r);
  inky->OffsetToBounds(4, &next);
  Point onInk{static_cast<int16_t>(r.top + 1), r.left};
  EXPECT_FALSE(HitsHilitedInkWord(inky, onInk));  // no hilite yet
  inky->MakeHilite(0, 4, false);
  // Ink laid out with no width cannot contain a point, so the expected answer follows from whether
  // the next character begins further right.
  EXPECT_EQ(HitsHilitedInkWord(inky, onInk), next.left > r.left);
  inky->OffsetToBounds(0, &r);
  // Offset 0 is hilited too, but it is a letter and not ink.
  EXPECT_FALSE(HitsHilitedInkWord(inky, Point{static_cast<int16_t>(r.top + 1), r.left}));
  EXPECT_FALSE(HitsHilitedInkWord(nullptr, onInk));
}

// Kept outside the test because the hook is a lambda without captures.
std::vector<std::string> gFlushed;

TEST_F(ParagraphItemsTest, TheWordAtTheCaretIsFlushed) {
  gFlushed.clear();
  gParagraphAutoAddHook = [](const UniChar* chars, long count) {
    gFlushed.emplace_back(chars, chars + count);
  };
  TParagraphView* view = Paragraph("one two  three");
  // "one" is 0 to 3, "two" 4 to 7 and "three" 9 to 14. A caret at either edge of a word still
  // flushes it, as at 0, 7 and 14, while 8 lies between two spaces and flushes nothing: six
  // carets, five words.
  for (int64_t caret : {0, 2, 5, 7, 8, 14}) {
    view->caretOffset = caret;
    view->FlushWordAtCaret();
  }
  EXPECT_EQ(gFlushed, (std::vector<std::string>{"one", "one", "two", "two", "three"}));
  // The key view flushes its word when the caret moves on with the flush flag.
  gFlushed.clear();
  // The caret starts inside "two" with no flush asked for; moving it to 0 with the flag set
  // flushes the word it leaves, not the one it reaches.
  gRootView->SetKeyView(view, 5, 0, false);
  gRootView->SetKeyView(view, 0, 0, true);
  EXPECT_EQ(gFlushed, std::vector<std::string>{"two"});
}

TEST_F(ParagraphItemsTest, ExcessWhiteSpaceOfInsertAreas) {
  // Start and length describe the area to clean. A run of white space in it shrinks to one space,
  // even if it holds returns, but behind a return that lies outside the area it goes altogether:
  // cleaning 2 characters from 3 in "ab\r  cd" leaves "ab\rcd". Single spaces stay.
  struct Case {
    const char* text;
    uint64_t start, length;
    const char* expected;
  } cases[] = {{"ab   cd", 2, 3, "ab cd"},
               {"ab  cd  ef", 0, 10, "ab cd ef"},
               {"ab\r\r cd", 2, 3, "ab cd"},
               {"ab\r  cd", 3, 2, "ab\rcd"},
               {"ab cd", 0, 5, "ab cd"}};
  for (const Case& c : cases) {
    TParagraphView* view = Paragraph(c.text);
    view->RemoveExcessWhiteSpace(InsertRun{c.start, c.length, true});
    std::string got = Chars(view->Text());
    // Returns become '|' on both sides so that a failure prints readably.
    for (char& ch : got)
      if (ch == '\r') ch = '|';
    std::string want = c.expected;
    for (char& ch : want)
      if (ch == '\r') ch = '|';
    EXPECT_EQ(got, want) << c.text;
    view->RemoveView();
  }
}

TEST_F(ParagraphItemsTest, TheIdlerCleansUpOnceWritingHasStopped) {
  TParagraphView* view = Paragraph("ab    cd");
  // The area covers the four spaces at 2 to 6. Marking the idler as armed by hand puts the view
  // where an insertion would have left it.
  view->insertAreas->push_back(InsertRun{2, 4, true});
  view->insertIdlerArmed = 1;
  unsigned long now = Ticks();
  // The stroke times are global, so they are saved here and put back once the pen cases are done.
  StrokeCentralFields saved = gStrokeCentral;
  // Still writing: the pen went down after it last went up.
  view->lastInsertChange = now - 200;
  gStrokeCentral.fLastDownTime = static_cast<long>(now) - 100;
  gStrokeCentral.fLastUpTime = static_cast<long>(now) - 150;
  EXPECT_EQ(view->Idle(1), 1500);
  EXPECT_EQ(Chars(view->Text()), "ab    cd");
  // The pen went up too recently.
  gStrokeCentral.fLastUpTime = static_cast<long>(now) - 10;
  EXPECT_EQ(view->Idle(1), 1500);
  // Settled: the area is cleaned and dropped, and the idler disarmed.
  gStrokeCentral.fLastUpTime = static_cast<long>(now) - 95;
  view->Idle(1);
  EXPECT_EQ(Chars(view->Text()), "ab cd");
  EXPECT_TRUE(view->insertAreas->empty());
  EXPECT_EQ(view->insertIdlerArmed, 0);
  static_cast<StrokeCentralFields&>(gStrokeCentral) = saved;
  // A pending tap is handled by the tap idler.
  view->tapPending = 1;
  // The tap is below the single line of text, so the view becomes the key view with its caret at
  // the end of the text.
  view->tapPoint = Point{55, 5};
  view->Idle(2);
  EXPECT_EQ(view->tapPending, 0);
  EXPECT_EQ(gRootView->keyView, view);
  EXPECT_EQ(gRootView->selStart, view->TextLength());
}

TEST_F(ParagraphItemsTest, RandomInsertionsUndoneAndRedone) {
  // A fixed seed makes every run draw the same insertions, so a failure can be repeated.
  std::mt19937 random(77);
  const char* const words[] = {"a", "bc", "de.", "(f", "g-", ",", "hij"};
  for (int round = 0; round < 4; ++round) {
    TParagraphView* view = Paragraph("some text here");
    // states[0] is the paragraph before any insertion and states[i + 1] the one after step i,
    // while inverses[i] leads back from states[i + 1] to states[i]. Text and runs are kept
    // together because undo must restore both.
    std::vector<std::pair<std::string, std::string>> states{{Chars(view->Text()), Runs(view)}};
    std::vector<RefStruct> inverses;
    for (int step = 0; step < 20; ++step) {
      int64_t length = view->TextLength();
      int64_t offset = static_cast<int64_t>(random() % static_cast<unsigned>(length + 1));
      // Halving keeps the replaced part small so the text does not drain away. With length 14 and
      // offset 4 the draw is 0 to 10 and the count 0 to 5, so it cannot pass the end.
      int64_t replace = static_cast<int64_t>(random() % static_cast<unsigned>(length - offset + 1)) / 2;
      std::string items;
      long count = 1 + static_cast<long>(random() % 3);
      for (long k = 0; k < count; ++k) {
        std::string word = words[random() % 7];
        // About one item in three brings its own style, with a size from 8 to 12; the others are
        // plain strings.
        if (random() % 3 == 0)
          items += "{text: \"" + word +
                   "\", styles: {family: 'vesk, face: 0, size: " + std::to_string(8 + random() % 5) + "}}, ";
        else
          items += "\"" + word + "\", ";
      }
      std::string source = "insertItems: [" + items + "], insertOffset: " + std::to_string(offset) +
                           ", replaceChars: " + std::to_string(replace) +
                           (random() % 2 ? ", addspace: nil" : "");
      RefVar spec(Spec(source));
      long before = Length(gApplication->undoStack.Get());
      gApplication->newUndoGroup = false;
      view->HandleInsertItems(spec);
      ASSERT_EQ(Length(gApplication->undoStack.Get()), before + 1) << source;
      inverses.emplace_back(GetArraySlotRef(gApplication->undoStack.Get(), before));
      // The text around the insertion is kept, and the insert frame tells how much went in.
      std::string text = Chars(view->Text());
      const std::string& previous = states.back().first;
      long inserted = Slot(spec, "replaceChars");
      // New size = old size - replaced + inserted. This holds with delimiters as well, because the
      // count written back includes them.
      ASSERT_EQ(text.size(), previous.size() - static_cast<size_t>(replace) + static_cast<size_t>(inserted));
      EXPECT_EQ(text.substr(0, static_cast<size_t>(offset)), previous.substr(0, static_cast<size_t>(offset)));
      // What follows the insertion must be what followed the replaced characters before.
      EXPECT_EQ(text.substr(static_cast<size_t>(offset + inserted)),
                previous.substr(static_cast<size_t>(offset + replace)));
      states.emplace_back(text, Runs(view));
    }
    std::vector<RefStruct> redo;
    // Undo runs from the last step to the first, since an inverse's offsets fit just the text its
    // own step produced.
    for (size_t i = inverses.size(); i-- > 0;) {
      long before = Length(gApplication->undoStack.Get());
      view->HandleReplaceText(RefVar(inverses[i].Get()));
      // Undoing posts an inverse of its own, and that is the redo command.
      redo.emplace_back(GetArraySlotRef(gApplication->undoStack.Get(), before));
      EXPECT_EQ(Chars(view->Text()), states[i].first) << round << " undo " << i;
      EXPECT_EQ(Runs(view), states[i].second) << round << " undo " << i;
    }
    // The redo list was filled backwards, so its last entry repeats the first step. With 20
    // entries, i = 19 leads to states[1] and i = 0 to states[20].
    for (size_t i = redo.size(); i-- > 0;) {
      view->HandleReplaceText(RefVar(redo[i].Get()));
      size_t state = redo.size() - i;
      EXPECT_EQ(Chars(view->Text()), states[state].first) << round << " redo " << state;
      EXPECT_EQ(Runs(view), states[state].second) << round << " redo " << state;
    }
    view->RemoveView();
  }
}

// A stroke and unit with the given points; the unit's bounds are the points' bounds.
class FakeStroke : public PStrokePublic {
 public:
  // There must be at least one point, because the first and final points are read from the vector
  // without a check.
  explicit FakeStroke(std::vector<Point> p) : points(std::move(p)) {}
  Point FirstPoint() override { return points.front(); }
  Point FinalPoint() override { return points.back(); }
  bool Done() override { return true; }
  long Size() override { return static_cast<long>(points.size()); }
  Point GetPoint(long index) override { return points[static_cast<size_t>(index)]; }
  void InkOff(bool) override {}
  // Public because FakeUnit computes its bounds from them.
  std::vector<Point> points;
};

// Holds its stroke by value, so the pointer it gives out is good for as long as the unit lives.
class FakeUnit : public PUnitPublic {
 public:
  explicit FakeUnit(std::vector<Point> p) : stroke(std::move(p)) {}
  // Starts from an inside-out rectangle that any point will replace. Bottom and right are
  // exclusive, hence the + 1: a single point gives a rectangle of 1 by 1. The stroke's list of
  // points decides everything, so an empty one would leave the rectangle inside out.
  void Bounds(Rect* bounds) override {
    *bounds = Rect{32767, 32767, -32768, -32768};
    for (Point q : stroke.points) {
      bounds->top = std::min(bounds->top, q.v);
      bounds->left = std::min(bounds->left, q.h);
      bounds->bottom = std::max(bounds->bottom, static_cast<int16_t>(q.v + 1));
      bounds->right = std::max(bounds->right, static_cast<int16_t>(q.h + 1));
    }
  }
  PStrokePublic* Stroke() override { return &stroke; }
  Ref Strokes() override { return NILREF; }
  Ref WordInfo() override { return NILREF; }
  FakeStroke stroke;
};

TEST_F(ParagraphItemsTest, HiliteStrokes) {
  // From 20 to 44 the view is just 24 wide, which wraps the five short words over at least four
  // lines.
  auto* view =
      static_cast<TParagraphView*>(Open(ParagraphSource("aa bb cc dd ee", 20, 0, 44, 200, "").c_str()));
  view->CreateAllCaches();
  ASSERT_GE(view->LineCount(), 4);
  const LineInfo* second = LineAt(view->lineInfoCache, 1);
  const LineInfo* third = LineAt(view->lineInfoCache, 2);
  // A vertical stroke beside the second and third lines.
  auto v = [](long value) { return static_cast<int16_t>(value); };
  // The bounds add 1 below the last point, so ending at bottom - 1 makes the unit end exactly at
  // the third line's bottom.
  FakeUnit lines({Point{v(second->bounds.top), 22}, Point{v(third->bounds.bottom - 1), 22}});
  // As with scrubs, false asks for the kind without making a hilite and true makes it.
  EXPECT_EQ(view->HandleHilite(&lines, 2, false), 2);
  EXPECT_EQ(FirstParagraphHilite(view), nullptr);
  EXPECT_EQ(view->HandleHilite(&lines, 2, true), 2);
  ASSERT_NE(FirstParagraphHilite(view), nullptr);
  EXPECT_EQ(FirstParagraphHilite(view)->start, second->start);
  EXPECT_EQ(FirstParagraphHilite(view)->end, third->end);
  // The next check looks at the first hilite, so the old one has to go.
  view->RemoveAllHilites();
  // Over the whole text: the paragraph.
  FakeUnit all({Point{0, 18}, Point{v(view->textBounds.bottom + 2), 46}});
  EXPECT_EQ(view->HandleHilite(&all, -1, true), 1);
  ASSERT_NE(FirstParagraphHilite(view), nullptr);
  EXPECT_EQ(FirstParagraphHilite(view)->start, 0);
  EXPECT_EQ(FirstParagraphHilite(view)->end, view->TextLength());
  // Elsewhere, or of another kind: nothing.
  FakeUnit away({Point{10, 100}, Point{40, 101}});
  // Far to the right of the view, which ends at 44.
  EXPECT_EQ(view->HandleHilite(&away, -1, false), 0);
  // The stroke that hilited the paragraph is refused when kind 7 is asked for.
  EXPECT_EQ(view->HandleHilite(&all, 7, false), 0);
}

TEST_F(ParagraphItemsTest, AHiliteStrokeThroughWords) {
  TParagraphView* view = Paragraph("alpha beta gamma delta");
  Rect a{};
  Rect b{};
  view->OffsetToBounds(1, &a);
  view->OffsetToBounds(15, &b);
  int16_t mid = static_cast<int16_t>((a.top + a.bottom) / 2);
  // Runs at mid-height from the 'l' in "alpha" (offset 1) to the final 'a' of "gamma" (offset 15).
  // The hilite grows to whole words, 0 to 16, and leaves out "delta".
  FakeUnit unit({Point{mid, a.left}, Point{mid, b.left}});
  EXPECT_EQ(view->HandleHilite(&unit, 3, true), 3);
  ASSERT_NE(FirstParagraphHilite(view), nullptr);
  EXPECT_EQ(FirstParagraphHilite(view)->start, 0);
  EXPECT_EQ(FirstParagraphHilite(view)->end, 16);
  // A stroke within one word finds the same boundary from both ends.
  FakeUnit inside(
      {Point{mid, static_cast<int16_t>(a.left + 1)}, Point{mid, static_cast<int16_t>(a.left + 2)}});
  EXPECT_EQ(view->HandleHilite(&inside, 3, false), 0);
}

}  // namespace paragraph_items_test
