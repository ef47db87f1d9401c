// The external form of the styled-text view: round trips over random documents, the saved line layout
// and when it is used, damaged forms, the earlier form's text after a later load, and range data.
#include <random>

#include "tests/text/view/TXViewFixture.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXFormatter.h"
#include "text/engine/TXRuler.h"

using txview_fixture::TXViewTest;

namespace txview_external_test {

using txview_fixture::Describe;
using txview_fixture::MakeDocument;
using txview_fixture::SDocument;
using txview_fixture::Snapshot;

// Gives the object in the form's slot, not a copy: bytes changed through it change the form.
Ref TXDataBytes(const RefVar& form) {
  return GetFrameSlotRef(form.Get(), RefVar(Intern("txData")).Get());
}

}  // namespace txview_external_test

using namespace txview_external_test;

// The seed is fixed, so every run makes the same four documents. They range from one paragraph to
// ninety to cover forms both with and without a saved line layout.
TEST_F(TXViewTest, RandomDocumentsComeBackWithTheirCharactersRunsRulersAndLines) {
  std::mt19937 random(174);
  for (long paragraphs : {1L, 4L, 30L, 90L}) {
    TXView* source = TextView();
    MakeDocument(source, &random, paragraphs);
    SDocument before = Snapshot(source);
    RefVar form(source->Externalize());
    // Saving clears the modified mark.
    EXPECT_FALSE(source->IsModified());
    // Makes sure that the restyling in MakeDocument took hold, as a document with a single run
    // would test little.
    EXPECT_GT(before.runs.size(), 1u);
    const auto* flags = reinterpret_cast<const unsigned char*>(BinaryData(TXDataBytes(form)));
    // The first byte of txData is the layout flag, set only for more than 60 lines.
    EXPECT_EQ(flags[0], before.lines.size() > 60 ? 1 : 0) << Describe(before);
    TXView* target = TextView();
    target->Internalize(form);
    // Describe gives a readable message but holds only the counts of characters and lines; the
    // comparison with == after it checks the characters and line ends themselves.
    EXPECT_EQ(Describe(Snapshot(target)), Describe(before)) << paragraphs;
    EXPECT_TRUE(Snapshot(target) == before) << paragraphs;
    EXPECT_FALSE(target->IsModified());
    source->RemoveView();
    target->RemoveView();
  }
}

// Pins the limit from both sides: 60 lines give the flag byte alone, 61 give the flag and the
// layout.
TEST_F(TXViewTest, SixtyLinesAreSavedWithoutLayoutAndSixtyOneWithIt) {
  for (long lines : {60L, 61L}) {
    TXView* view = TextView();
    std::u16string text;
    // Returns stand between the lines and not after the last one, and each line is short enough
    // not to wrap, so the line count is the loop's count.
    for (long i = 0; i < lines; ++i) {
      text += u"line";
      if (i + 1 < lines) text += u"\r";
    }
    ASSERT_EQ(InsertText(view, 0, text), 0);
    // GetLastLineIndex counts from 0, hence the one added.
    ASSERT_EQ(view->Engine()->Formatter()->GetLastLineIndex() + 1, lines);
    RefVar form(view->Externalize());
    RefVar data(TXDataBytes(form));
    ASSERT_TRUE(IsBinary(data));
    const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(data.Get()));
    if (lines == 60) {
      EXPECT_EQ(Length(data), 1);
      EXPECT_EQ(bytes[0], 0);
    } else {
      // The layout begins with 7 bytes: the flag, two for the width and four for the line count.
      // The line lengths follow.
      ASSERT_GT(Length(data), 7);
      EXPECT_EQ(bytes[0], 1);
      // Numbers are stored high byte first: 200 is 0, 200 and 61 is 0, 0, 0, 61.
      EXPECT_EQ(bytes[1] << 8 | bytes[2], 200);                                   // the text width
      EXPECT_EQ(bytes[3] << 24 | bytes[4] << 16 | bytes[5] << 8 | bytes[6], 61);  // the line count
    }
    view->RemoveView();
  }
}

TEST_F(TXViewTest, LoadingAtTheSavedWidthTakesTheLayoutAndAtAnotherWidthReformatsAndCountsAsModified) {
  std::mt19937 random(5);
  TXView* source = TextView();
  MakeDocument(source, &random, 80);
  RefVar form(source->Externalize());
  // Without a saved layout both loads below would reformat and the test would show nothing about
  // the width.
  ASSERT_EQ(reinterpret_cast<const unsigned char*>(BinaryData(TXDataBytes(form)))[0], 1);
  TXView* same = TextView();
  same->Internalize(form);
  // An unmodified view is the sign that the saved lines were taken as they are.
  EXPECT_FALSE(same->IsModified());
  EXPECT_EQ(LineEnds(same), LineEnds(source));
  TXView* narrow = TextView(120);
  narrow->Internalize(form);
  // The form was saved at width 200, so at 120 its lines cannot be used; laying the text out again
  // marks the view as modified.
  EXPECT_TRUE(narrow->IsModified());
  EXPECT_EQ(Chars(narrow), Chars(source));
  EXPECT_GT(LineEnds(narrow).size(), LineEnds(source).size());
}

TEST_F(TXViewTest, ASavedLayoutThatDoesNotFitTheTextIsRefusedAndTheTextReformatted) {
  std::mt19937 random(9);
  TXView* source = TextView();
  MakeDocument(source, &random, 80);
  RefVar form(source->Externalize());
  // Taken from the source before the damage. The target has the same width, so reformatting must
  // come to the same line ends.
  std::vector<long> expected = LineEnds(source);
  // One line one character longer, the next one shorter: the lengths still add up, but a line now
  // ends inside a word.
  RefVar data(TXDataBytes(form));
  auto* bytes = reinterpret_cast<unsigned char*>(BinaryData(data.Get()));
  ASSERT_EQ(bytes[0], 1);
  // Line lengths take one byte each from byte 7 on, after the flag, width and line count, so bytes
  // 7 and 8 are the first two lines.
  bytes[7] = static_cast<unsigned char>(bytes[7] + 1);
  bytes[8] = static_cast<unsigned char>(bytes[8] - 1);
  // And lengths that no longer add up to the text.
  RefVar damaged(Clone(form));
  RefVar shortData(Clone(data));
  // The third line's length becomes 0, so the sum falls short of the text. The copy was made after
  // the first change and carries both kinds of damage.
  reinterpret_cast<unsigned char*>(BinaryData(shortData.Get()))[9] = 0;
  // Only the cloned form gets the shorter data; the first form keeps its own.
  SetFrameSlot(damaged, RefVar(Intern("txData")), shortData);
  TXView* target = TextView();
  target->Internalize(damaged);
  EXPECT_TRUE(target->IsModified());
  EXPECT_EQ(LineEnds(target), expected);
}

TEST_F(TXViewTest, AnEarlierHeapFormKeepsItsTextWhenTheViewLoadsAnother) {
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"first text"), 0);
  RefVar first(view->Externalize());
  TXView* other = TextView();
  ASSERT_EQ(InsertText(other, 0, u"second"), 0);
  RefVar second(other->Externalize());
  view->Internalize(first);
  // The view shares the loaded form's string: typing changes it.
  ASSERT_EQ(InsertText(view, 0, u">"), 0);
  EXPECT_EQ(StringChars(GetFrameSlotRef(first.Get(), RefVar(Intern("text")).Get())), u">first text");
  // The load must let go of the shared string and not empty or overwrite it, or the first form
  // would lose its text with it.
  view->Internalize(second);
  EXPECT_EQ(Chars(view), u"second");
  EXPECT_EQ(StringChars(GetFrameSlotRef(first.Get(), RefVar(Intern("text")).Get())), u">first text");
}

// One damaged form and the outcome of loading it into a view that already has text.
struct SDamagedCase {
  const char* name;
  const char* form;   // evaluated; `good` is a sound form of "abc def"
  long code;          // 0: loads (by reformatting)
  const char* chars;  // the characters after the load
};

TEST_F(TXViewTest, DamagedFormsLoadByReformattingOrFailWithAnEmptyView) {
  TXView* source = TextView();
  ASSERT_EQ(InsertText(source, 0, u"abc def"), 0);
  RefVar good(source->Externalize());
  // Made a global variable so that the case scripts can reach it. Each script clones it and
  // replaces slots of the clone, which keeps the sound form sound for the next case.
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("goodForm")), good);
  // Missing txData, or a layout cut off after 3 of its first 7 bytes, costs only the layout and
  // the text still loads. Empty txData lacks even the flag and fails. The sound text has 7
  // characters, so a style length of 100 runs past it.
  const SDamagedCase cases[] = {
      {"no text", "begin local f := Clone(goodForm); RemoveSlot(f, 'text); f end", kTXErrInconsistent, ""},
      {"text not a string", "begin local f := Clone(goodForm); f.text := 12; f end", kTXErrInconsistent, ""},
      {"no txData", "begin local f := Clone(goodForm); RemoveSlot(f, 'txData); f end", 0, "abc def"},
      {"empty txData", "begin local f := Clone(goodForm); f.txData := MakeBinary(0, 'binary); f end",
       kTXErrShortRead, ""},
      {"layout flag without layout",
       "begin local f := Clone(goodForm); local d := MakeBinary(3, 'binary); "
       "StuffByte(d, 0, 1); StuffByte(d, 1, 0); StuffByte(d, 2, 200); "
       "f.txData := d; f end",
       0, "abc def"},
      {"styles past the text", "begin local f := Clone(goodForm); f.styles := [100, f.styles[1]]; f end",
       kTXErrInconsistent, ""},
      {"negative style length", "begin local f := Clone(goodForm); f.styles := [-1, f.styles[1]]; f end",
       kTXErrInconsistent, ""},
      {"txText not on a store", "begin local f := Clone(goodForm); f.txText := MakeBinary(4, 'text); f end",
       kTXErrInconsistent, ""},
  };
  for (const auto& c : cases) {
    RefVar form(Evaluate(c.form));
    ASSERT_TRUE(IsFrame(form)) << c.name;
    TXView* view = TextView();
    // Text put in beforehand shows that a failed load empties the view and does not leave the old
    // characters standing.
    ASSERT_EQ(InsertText(view, 0, u"before"), 0);
    // Catches what the load throws, so the view can be looked at afterwards and the loop goes on.
    ThrownView thrown = CatchView([&] { view->Internalize(form); });
    EXPECT_EQ(thrown.thrown ? thrown.code : 0, c.code) << c.name;
    if (thrown.thrown) {
      EXPECT_EQ(thrown.name, "evt.ex") << c.name;
    }
    std::string chars(c.chars);
    EXPECT_EQ(Chars(view), std::u16string(chars.begin(), chars.end())) << c.name;
    ASSERT_NE(view->Engine(), nullptr);
    // Even after a failed load the view keeps an engine with at least one line, at index 0.
    EXPECT_GE(view->Engine()->Formatter()->GetLastLineIndex(), 0) << c.name;
    view->RemoveView();
  }
}

TEST_F(TXViewTest, RangeDataAndTheSelectionAsValues) {
  TXView* view = TextView();
  ASSERT_EQ(InsertText(view, 0, u"hello world"), 0);
  // This takes a start and a length, whereas TXOffsetRange below takes a start and an end.
  EXPECT_EQ(StringChars(view->GetRangeText(6, 5)), u"world");
  RefVar styles(view->GetRangeData(TXOffsetRange(0, 5, 0, 0), RefVar(Intern("styles"))));
  EXPECT_TRUE(IsArray(styles));
  RefVar all(view->GetRangeData(TXOffsetRange(0, 5, 0, 0), RefVar(Intern("everything"))));
  EXPECT_TRUE(IsFrame(all));
  view->Engine()->SetHiliteRange(TXOffsetRange(3, 3, 0, 0), 0, 0);
  // A caret selects nothing and gives nil, not an empty array.
  EXPECT_EQ(view->GetValue(RefVar(Intern("hilites")), RefVar(Intern("offset"))), NILREF);
  view->Engine()->SetHiliteRange(TXOffsetRange(0, 5, 0, 0), 0, 0);
  RefVar strings(view->GetValue(RefVar(Intern("hilites")), RefVar(Intern("string"))));
  ASSERT_TRUE(IsArray(strings));
  EXPECT_EQ(StringChars(GetArraySlotRef(strings.Get(), 0)), u"hello");
  RefVar offsets(view->GetValue(RefVar(Intern("hilites")), RefVar(Intern("offset"))));
  ASSERT_TRUE(IsArray(offsets));
  Ref entry = GetArraySlotRef(offsets.Get(), 0);
  // Slots 1 and 2 of an entry are the start and end of the selected range.
  EXPECT_EQ(GetArraySlotRef(entry, 1), MAKEINT(0));
  EXPECT_EQ(GetArraySlotRef(entry, 2), MAKEINT(5));
}

TEST_F(TXViewTest, ANoWrapLineTooLongForTheLayoutFormIsSavedWithoutLayoutAndComesBack) {
  TXView* view = TextView();
  view->Engine()->Formatter()->SetNoWrap(1);
  // With its return the first line is 301 characters long, more than the 255 that a one-byte line
  // length can hold.
  std::u16string text(300, u'x');
  for (int i = 0; i < 70; ++i)
    text += u"\rline";
  ASSERT_EQ(InsertText(view, 0, text), 0);
  ASSERT_EQ(view->Engine()->Format(0, 0, -1), 0);
  // There are 71 lines, enough for a layout to be saved if the first line were shorter.
  ASSERT_GT(view->Engine()->Formatter()->GetLastLineIndex() + 1, 60);
  ASSERT_EQ(view->Engine()->Formatter()->Lines().GetRangeLen(0), 301);
  RefVar form(view->Externalize());
  RefVar data(TXDataBytes(form));
  ASSERT_EQ(Length(data), 1);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(BinaryData(data.Get()))[0], 0);
  TXView* target = TextView();
  // Set before the load, since a form without a layout is laid out by the loading view under its
  // own settings.
  target->Engine()->Formatter()->SetNoWrap(1);
  target->Internalize(form);
  EXPECT_EQ(Chars(target), text);
  EXPECT_EQ(LineEnds(target), LineEnds(view));
}

TEST_F(TXViewTest, AViewLoadsTheFormItJustSavedWithoutLosingItsOwnText) {
  std::mt19937 random(11);
  TXView* view = TextView();
  // Seventy paragraphs make at least 70 lines, over the limit of 60, so the form carries a layout.
  MakeDocument(view, &random, 70);
  SDocument before = Snapshot(view);
  RefVar form(view->Externalize());
  view->Internalize(form);
  EXPECT_EQ(Describe(Snapshot(view)), Describe(before));
  EXPECT_TRUE(Snapshot(view) == before);
}

// A form without styles or rulers loads its text in the view's font under the default ruler; its string
// keeps its characters (applying nothing over the text would have replaced it by nothing).
TEST_F(TXViewTest, AFormWithoutStylesOrRulersKeepsItsTextInTheViewsFont) {
  TXView* view = TextView();
  RefVar form(Evaluate("{text: \"plain text\"}"));
  view->Internalize(form);
  EXPECT_EQ(Chars(view), u"plain text");
  EXPECT_EQ(StringChars(GetFrameSlotRef(form.Get(), RefVar(Intern("text")).Get())), u"plain text");
  TXRunRange* runs = view->Engine()->GetRuns();
  ASSERT_EQ(runs->Count(), 1);
  EXPECT_EQ(runs->GetRangeEnd(0), 10);
  long size = 0;
  EXPECT_EQ(runs->Run(0)->GetAttributeValue(kTXSizeAttr, &size), 1);
  EXPECT_EQ(size, 10);  // the user's font
  EXPECT_EQ(view->Engine()->Rulers()->GetLastRangeEnd(), 10);
  RefVar styled(Evaluate("{text: \"styled\", styles: [6, {family: 'vesk, face: 0, size: 12}]}"));
  view->Internalize(styled);
  // The same view held 10 characters before; rulers and runs must shrink to the 6 of the new text.
  EXPECT_EQ(view->Engine()->Rulers()->GetLastRangeEnd(), 6);
  EXPECT_EQ(view->Engine()->GetRuns()->GetLastRangeEnd(), 6);
  // Styles that stop short: the last one goes on to the end.
  RefVar shortStyles(
      Evaluate("{text: \"short styles\", styles: [2, {family: 'vesk, face: 0, size: 12}, 3, "
               "{family: 'vesk, face: 1, size: 9}]}"));
  view->Internalize(shortStyles);
  EXPECT_EQ(Chars(view), u"short styles");
  // Fetched again after the loads and not kept from before them.
  runs = view->Engine()->GetRuns();
  ASSERT_EQ(runs->Count(), 2);
  // The style lengths add up to 2 + 3 = 5 of 12 characters, so the second run is stretched from 5
  // to 12.
  EXPECT_EQ(runs->GetRangeEnd(1), 12);
  EXPECT_EQ(runs->Run(1)->GetAttributeValue(kTXSizeAttr, &size), 1);
  EXPECT_EQ(size, 9);
}
