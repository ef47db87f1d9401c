// Paragraph layout: the caches' formats and arithmetic, the paragraph view's set-up and styles, line
// layout as a table of edge cases, random texts at random widths, and the run geometry.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "graphics/PixelMaps.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace paragraph_layout_test {

using paragraph_test_fixture::Bounds;
using paragraph_test_fixture::CompareScreen;

// Adds two helpers to the shared fixture. Paragraph opens a view from generated source, and Lines
// turns the laid-out lines into one string, so a test can compare a whole layout in a single
// expectation. Paragraph makes no call to CreateAllCaches itself, so a test that reads lines
// usually makes that call in between.
class ParagraphLayoutTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // A paragraph of text in the view's font, with more slots as given.
  TParagraphView* Paragraph(const std::string& text, long left, long top, long right, long bottom,
                            const std::string& extra = "") {
    TView* view = Open(ParagraphSource(text, left, top, right, bottom, extra).c_str());
    // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value. A
    // wrong class is therefore reported, but the cast below still goes ahead.
    EXPECT_EQ(view->ClassID(), kParagraphViewClassID);
    return static_cast<TParagraphView*>(view);
  }
  // Each line becomes its characters between brackets, with a return shown as '|', so "abc", a
  // return and "def" read "[abc|][def]". Other characters are narrowed to char, which suits the
  // plain ASCII texts used here; a tab stays a tab.
  static std::string Lines(TParagraphView* view) {
    std::string out;
    RefVar text(view->Text());
    const UniChar* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    for (long i = 0; i < view->LineCount(); ++i) {
      LineInfo* line = LineAt(view->lineInfoCache, i);
      out += "[";
      // The end is exclusive: one line's end is the next line's start, and a line whose start
      // equals its end prints as "[]".
      for (int64_t c = line->start; c < line->end; ++c)
        out += chars[c] == 13 ? '|' : static_cast<char>(chars[c]);
      out += "]";
    }
    return out;
  }
};

// The caches.

TEST_F(ParagraphLayoutTest, CacheLengthAndCapacity) {
  // The block has two words more than the capacity of 3 that it is initialised with.
  intptr_t block[5];
  InitializeCache(block, 3);
  EXPECT_EQ(CacheLength(block), 0);
  EXPECT_EQ(CacheMaxLength(block), 3);
  block[0] = 7;
  block[1] = 9;
  // No count is updated by the two stores above, yet the length goes from 0 to 2: it is worked out
  // from the entries themselves. The capacity stays at 3 whatever the entries hold.
  EXPECT_EQ(CacheLength(block), 2);
  EXPECT_EQ(CacheMaxLength(block), 3);
  // A cache that has not been allocated counts as empty, so loops over its length need no null
  // check.
  EXPECT_EQ(CacheLength(nullptr), 0);
  // One entry per 32 characters, at most one per 10 pixels of screen height.
  EXPECT_EQ(InitialCacheCapacity(0), 1);
  // 100 / 32 is a little over 3, so a fourth entry is needed; a text of 0 characters still gets
  // one entry.
  EXPECT_EQ(InitialCacheCapacity(100), 4);
  // 1000000 / 32 would ask for 31250 entries, so here the screen height sets the limit.
  EXPECT_EQ(InitialCacheCapacity(1000000), kScreenHeight / 10);
}

TEST_F(ParagraphLayoutTest, ReinitialisingAnAmpleCacheKeepsTheBlockEmptied) {
  TParagraphView* view = Paragraph("one two three four five six seven", 0, 0, 60, 100);
  view->CreateAllCaches();
  // More than one entry must be there first, or the length of 0 expected below would prove
  // nothing.
  ASSERT_GT(CacheLength(view->textObjectCache), 1);
  CacheBlock before = view->textObjectCache;
  // The cache is passed by address because the call may put another block in its place. Here the
  // old block is large enough, so the pointer must come back unchanged with its entries gone.
  InitializeTextObjectCache(&view->textObjectCache, 5, &view->textOptions);
  EXPECT_EQ(view->textObjectCache, before);
  EXPECT_EQ(CacheLength(view->textObjectCache), 0);
  InitializeLineInfoCache(&view->lineInfoCache, 5);
  EXPECT_EQ(CacheLength(view->lineInfoCache), 0);
}

// FindNextTabStop takes the index to start from and writes back the index of the stop it found.
TEST_F(ParagraphLayoutTest, TabStops) {
  RefVar none(NILREF);
  RefVar two(Evaluate("[20, 50]"));
  struct Case {
    RefVar* tabs;
    long left, x, index, stop, newIndex;
  };
  // Without a tab array the stops lie every 48 pixels from the left edge: left 10 gives 58, then
  // 106. A position exactly on a stop moves on to the next, so x = 58 gives 106. Array stops are
  // relative to the left edge too (100 + 50 = 150), and past the last one the 48-pixel steps
  // resume: 50 + 48 = 98 at index 2. The final case starts at index 2, so the earlier stop at 20
  // is not considered although x is 5.
  for (const Case& c :
       {Case{&none, 10, 10, 0, 58, 0}, Case{&none, 10, 58, 0, 106, 1}, Case{&none, 0, 1000, 0, 1008, 20},
        Case{&two, 0, 60, 0, 98, 2}, Case{&two, 0, 5, 0, 20, 0}, Case{&two, 0, 20, 0, 50, 1},
        Case{&two, 100, 130, 0, 150, 1}, Case{&two, 0, 5, 2, 98, 2}}) {
    long index = c.index;
    EXPECT_EQ(FindNextTabStop(*c.tabs, c.left, c.x, &index), c.stop) << c.x;
    EXPECT_EQ(index, c.newIndex) << c.x;
    // The index alone must lead back to the same stop, so that a caller can keep the index and
    // recover the position later.
    EXPECT_EQ(TabStopPosition(*c.tabs, c.left, index), c.stop);
  }
}

// Two runs of 3 and 4 characters are shared out between text objects. Each call consumes a number
// of characters and moves the run and style cursors, so the calls depend on each other's results
// and their order matters.
TEST_F(ParagraphLayoutTest, StyleRunLengthsAreHandedOutPerTextObject) {
  StyleRecord records[2];
  StyleRecord* list[3] = {&records[0], &records[1], nullptr};
  int16_t lengths[2] = {3, 4};
  int16_t* cursor = lengths;
  StyleRecord** style = list;
  StyleRecord** last = nullptr;
  // Taking 5 characters uses all 3 of the first run and 2 of the second. The copy therefore reads
  // 3, 2, while the shared array keeps the second run's remaining 2 for the next text object.
  int16_t* copied = UpdateStyleRunLengths(&cursor, &style, &last, 5, true);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied[0], 3);
  EXPECT_EQ(copied[1], 2);
  // The copy belongs to the caller, which has to dispose of it.
  DisposPtr(reinterpret_cast<Ptr>(copied));
  EXPECT_EQ(cursor, lengths + 1);
  EXPECT_EQ(*cursor, 2);
  // Points at the style of the last run used by this text object, not at the one after it.
  EXPECT_EQ(last, &list[1]);
  // Past the end the last run grows to cover the rest.
  EXPECT_EQ(UpdateStyleRunLengths(&cursor, &style, &last, 6, false), nullptr);
  // 6 characters were asked for with 2 left: the run ends at 0, not at -4, and the style cursor
  // stays on the last record instead of moving to the list's closing null.
  EXPECT_EQ(*cursor, 0);
  EXPECT_EQ(style, &list[1]);
  // A single style has no run lengths.
  int16_t* noLengths = nullptr;
  // With a null length cursor nothing can be copied, even though the last argument asks for a
  // copy; the last style is still reported.
  StyleRecord** single = list;
  EXPECT_EQ(UpdateStyleRunLengths(&noLengths, &single, &last, 5, true), nullptr);
  EXPECT_EQ(last, &list[0]);
}

TEST_F(ParagraphLayoutTest, TabsReturnsEmptyLinesAndConversions) {
  bool isReturn = true;
  const UniChar empty[] = {0};
  const UniChar tab[] = {'a', 'b', 9, 'c', 13, 0};
  const UniChar ret[] = {'a', 13, 9, 0};
  // With neither character before the terminating zero the result is -1, which can't be confused
  // with an offset.
  EXPECT_EQ(NextTabOrCRCharOffset(empty, &isReturn), -1);
  EXPECT_EQ(NextTabOrCRCharOffset(tab, &isReturn), 2);
  EXPECT_FALSE(isReturn);
  // The nearer of the two characters wins: the return at 1 is reported, not the tab at 2.
  EXPECT_EQ(NextTabOrCRCharOffset(ret, &isReturn), 1);
  EXPECT_TRUE(isReturn);
  // The rectangle is 11 pixels wide, an odd width, so the centred case shows the rounding: 10 + 11
  // / 2 gives 15. Justification 1 gives the right edge, and full justification (3) falls back to
  // the left, as an empty line has nothing to stretch.
  Rect r = R(10, 0, 21, 5);
  EXPECT_EQ(LeftEdgeOfEmptyLine(r, 0), 10);
  EXPECT_EQ(LeftEdgeOfEmptyLine(r, 1), 21);
  EXPECT_EQ(LeftEdgeOfEmptyLine(r, 2), 15);
  EXPECT_EQ(LeftEdgeOfEmptyLine(r, 3), 10);
  // Fixed-point values round to the nearest pixel: 0x18000 is 1.5 and becomes 2, while 0x17FFF is
  // just under 1.5 and becomes 1.
  Point p = FPoint2TPoint(FPoint{0x18000, 0x17FFF});
  EXPECT_EQ(p.h, 2);
  EXPECT_EQ(p.v, 1);
  // A Point lists its vertical coordinate first and an FPoint its horizontal one, so the values
  // change places: v = -3 ends up in y.
  FPoint f = TPoint2FPoint(Point{-3, 4});
  EXPECT_EQ(f.x, 4 * 65536);
  EXPECT_EQ(f.y, -3 * 65536);
  // The bottom, 0x48000, is 4.5 and rounds up to 5.
  EXPECT_EQ(FRect2TRect(FRect{1 << 16, 2 << 16, 3 << 16, 0x48000}), R(1, 2, 3, 5));
}

TEST_F(ParagraphLayoutTest, CharacterGeometry) {
  TParagraphView* view = Paragraph("hello", 0, 0, 200, 40);
  view->CreateAllCaches();
  ASSERT_EQ(CacheLength(view->textObjectCache), 1);
  long text = TextObjectAt(view->textObjectCache, 0);
  Point e{}, l{};
  CharLeftEdge(text, 1, &e);
  CharLeftEdge(text, 2, &l);
  // The character must be wide enough for one pixel inside its left edge and one pixel inside its
  // right edge to both fall within it; otherwise the two lookups below would test its neighbours.
  ASSERT_LT(e.h + 1, l.h);
  EXPECT_EQ(CoordToChar(text, e.h + 1), 1);
  EXPECT_EQ(CoordToChar(text, l.h - 1), 1);
  // A coordinate exactly on a character's left edge belongs to the gap before that character.
  EXPECT_EQ(CoordToInterCharGap(text, e.h), 1);
  LineInfo* line = LineAt(view->lineInfoCache, 0);
  Rect bounds{};
  CharBounds(line, text, 1, &bounds);
  // The horizontal edges come from the text object and the vertical ones from the line, so the
  // rectangle is as tall as the line.
  EXPECT_EQ(bounds, R(e.h, line->bounds.top, l.h, line->bounds.bottom));
  // An index far past the text gives a rectangle of no width instead of failing.
  CharBounds(line, text, 99, &bounds);
  EXPECT_EQ(bounds.left, bounds.right);
}

// The view's structure, set-up and styles.

TEST_F(ParagraphLayoutTest, InkWordLineMetricsBySize) {
  struct Case {
    long size, ascent, descent;
  };
  // Sizes 12 and 13 lie on either side of one step, and 39 and 40 on either side of another. The
  // larger results are multiples of 17 and 5: twice at size 40 (34 and 10) and three times at 58
  // (51 and 15).
  for (const Case& c : {Case{9, 14, 5}, Case{12, 14, 5}, Case{13, 17, 5}, Case{39, 17, 5}, Case{40, 34, 10},
                        Case{58, 51, 15}}) {
    long a = 0, d = 0;
    InkWordLineMetrics(c.size, &a, &d);
    EXPECT_EQ(a, c.ascent) << c.size;
    EXPECT_EQ(d, c.descent) << c.size;
  }
}

TEST_F(ParagraphLayoutTest, InputTextFlags) {
  // Flags that already contain 0x4000 or 0x10000 come back unchanged. Otherwise 0x4000 is added,
  // and 0x8000 as well when the second argument has neither 0x2 nor 0x80, which turns 1 into
  // 0xC001.
  EXPECT_EQ(GetInputViewTextFlags(0x4000, 0), 0x4000u);
  EXPECT_EQ(GetInputViewTextFlags(0x10001, 0x2), 0x10001u);
  EXPECT_EQ(GetInputViewTextFlags(1, 0x2), 0x4001u);
  EXPECT_EQ(GetInputViewTextFlags(1, 0x80), 0x4001u);
  EXPECT_EQ(GetInputViewTextFlags(1, 0), 0xC001u);
}

TEST_F(ParagraphLayoutTest, InsertAreas) {
  TParagraphView* view = Paragraph("0123456789abcdefghij", 0, 0, 200, 40);
  std::vector<InsertRun> areas;
  // The list stays sorted by start and free of overlaps. The run at 12 lies inside 10 to 15 and
  // adds no entry, the run at 15 begins just where the first one ends and stays separate, and the
  // run at 2 goes to the front, which leaves three.
  SaveInsertArea(&areas, 10, 5);
  SaveInsertArea(&areas, 12, 2);
  SaveInsertArea(&areas, 15, 1);
  SaveInsertArea(&areas, 2, 1);
  ASSERT_EQ(areas.size(), 3u);
  EXPECT_EQ(areas[0].start, 2u);
  EXPECT_EQ(areas[1].start, 10u);
  EXPECT_EQ(areas[2].start, 15u);
  std::vector<InsertRun> one{{10, 5, false}};
  // Deleting 8 to 12 removes two characters before the run and its first two. The start falls back
  // to the deletion point, 8, and 5 - 2 = 3 characters remain.
  view->AdjustInsertAreasAfterDeletion(&one, 8, 4);
  EXPECT_EQ(one[0].start, 8u);
  EXPECT_EQ(one[0].length, 3u);
  EXPECT_TRUE(one[0].changed);
  EXPECT_TRUE(view->insertIdlerArmed);
  std::vector<InsertRun> inside{{10, 5, false}};
  // Deleting from 12 onwards cuts off the run's tail: 10 and 11 survive, so the length is 2.
  view->AdjustInsertAreasAfterDeletion(&inside, 12, 9);
  EXPECT_EQ(inside[0].length, 2u);
  // The steps build on each other. Inserting 3 characters at 11, inside the run of 2, lengthens it
  // to 5; inserting 3 at 2, before the run, only shifts its start from 10 to 13.
  view->AdjustInsertAreasAfterInsertion(&inside, 11, 3, true);
  EXPECT_EQ(inside[0].length, 5u);
  view->AdjustInsertAreasAfterInsertion(&inside, 2, 3, false);
  EXPECT_EQ(inside[0].start, 13u);
  const UniChar blanks[] = {' ', 13, ' '};
  EXPECT_TRUE(ContainsOnlyInsertedWhiteSpace(blanks, 3));
  // A range of no characters counts as white space.
  EXPECT_TRUE(ContainsOnlyInsertedWhiteSpace(blanks, 0));
  const UniChar word[] = {' ', 'a'};
  EXPECT_FALSE(ContainsOnlyInsertedWhiteSpace(word, 2));
  const UniChar text[] = {'a', ' ', ' ', 'b', 13, 'c', 13, 9, 'd'};
  long start = -1, length = -1;
  // Searching back from the end passes over the return and tab at 6 and 7, since a tab doesn't
  // count here, and stops at the lone return at 4.
  EXPECT_TRUE(FindPreviousWhiteSpaceBlock(text, 9, 9, 0, &start, &length));
  EXPECT_EQ(start, 4);
  EXPECT_EQ(length, 1);
  // Starting at 4 leaves out the return at that offset, so the two spaces at 1 and 2 are found.
  EXPECT_TRUE(FindPreviousWhiteSpaceBlock(text, 9, 4, 0, &start, &length));
  EXPECT_EQ(start, 1);
  EXPECT_EQ(length, 2);
  // The same block begins at 1, before the lower limit of 2, so nothing is found.
  EXPECT_FALSE(FindPreviousWhiteSpaceBlock(text, 9, 4, 2, &start, &length));
}

TEST_F(ParagraphLayoutTest, StylesToLayOut) {
  TParagraphView* one = Paragraph("abc", 0, 0, 200, 40, ", styles: [3, 12]");
  // One ordinary run over the whole text is reduced to its style; an array comes back when there
  // are several runs.
  EXPECT_EQ(one->GetStyles(), MAKEINT(12));
  TParagraphView* none = Paragraph("abc", 0, 50, 200, 90);
  EXPECT_TRUE(IsFrame(none->GetStyles()));
  TParagraphView* two = Paragraph("abc", 0, 100, 200, 140, ", styles: [1, 12, 2, 13]");
  EXPECT_TRUE(IsArray(two->GetStyles()));
  // The runs are repaired against the text when read.
  TParagraphView* bad = Paragraph("abcdef", 0, 150, 200, 190, ", styles: [1, 12, 2, 13]");
  // The runs given add up to 3 for a text of 6 characters; after reading they must cover all 6.
  EXPECT_EQ(TotalRunLength(RefVar(bad->Styles())), 6);
  // A binary of class inkWord is enough to be taken for an ink word here.
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar styles(MakeArray(2));
  SetArraySlotRef(styles.Get(), 0, MAKEINT(1));
  SetArraySlotRef(styles.Get(), 1, ink.Get());
  const UniChar chars[] = {kParagraphInkChar, 0};
  RefVar data(one->DataFrame());
  SetFrameSlot(data, RefVar(Intern("text")), RefVar(MakeString(chars)));
  SetFrameSlot(data, RefVar(Intern("styles")), styles);
  // A single run of ink is not reduced to its style as an ordinary run is: the very same array
  // object comes back.
  EXPECT_EQ(one->GetStyles(), styles.Get());
  EXPECT_TRUE(one->CheckStyles());
  EXPECT_TRUE(one->hasInk);
}

TEST_F(ParagraphLayoutTest, SlantedFacesAreNoted) {
  TParagraphView* view = Paragraph("abc", 0, 0, 200, 40, ", styles: [3, {family: 'vesk, face: 2, size: 10}]");
  // The result tells whether the styles contain ink, and the slanted face is noted on the side.
  // The call has to come before the flag is read.
  EXPECT_FALSE(view->CheckStyles());
  EXPECT_TRUE(view->hasSlantedFace);
  TParagraphView* plain =
      Paragraph("abc", 0, 50, 200, 90, ", styles: [3, {family: 'vesk, face: 1, size: 10}]");
  plain->CheckStyles();
  EXPECT_FALSE(plain->hasSlantedFace);
}

// Takes the place of the ink service, reporting a fixed size of 20 and face of 4. It is installed
// through a global, so a test that sets it puts null back before it ends.
bool FakeGlyph(const RefVar&, long* size, long* face) {
  *size = 20;
  *face = 4;
  return true;
}

TEST_F(ParagraphLayoutTest, InkWordStyleRecords) {
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar font(Evaluate("{family: 'vesk, face: 1, size: 10}"));
  StyleRecord record;
  CreateParagraphStyleRecord(ink, &record, 0, font);
  // An ink word has no font family, so the record's family field holds the ink object itself.
  EXPECT_EQ(record.family.Get(), ink.Get());
  // With no ink service installed, size and face come from the default font. Sizes are 16.16 fixed
  // point, and an extra face bit marks the record as ink.
  EXPECT_EQ(record.size, 10 << 16);
  EXPECT_EQ(record.face, 1 | kInkWordFaceBit);
  long a = 0, d = 0, la = 0, ld = 0;
  GetParagraphStyleRecordMetrics(&record, &a, &d, &la, &ld);
  // Size 10 falls in the smallest step of the ink-word table, hence 14 and 5.
  EXPECT_EQ(la, 14);
  EXPECT_EQ(ld, 5);
  gInkWordServices.glyphSizeAndFace = FakeGlyph;
  CreateParagraphStyleRecord(ink, &record, 0, font);
  EXPECT_EQ(record.size, 20 << 16);
  EXPECT_EQ(record.face, 4 | kInkWordFaceBit);
  // This flag outranks the service, which is still installed: the font's size of 10 is used, and
  // the ink bit is missing from the face.
  CreateParagraphStyleRecord(ink, &record, kTextFlagInkTakesDefaultFont, font);
  EXPECT_EQ(record.size, 10 << 16);
  EXPECT_EQ(record.face, 1);
  // The services are global and would otherwise affect whatever runs next.
  gInkWordServices.glyphSizeAndFace = nullptr;
  // Flag 0x8 draws text runs in the default font.
  RefVar other(Evaluate("{family: 'vesk, face: 0, size: 14}"));
  CreateParagraphStyleRecord(other, &record, kTextFlagDefaultFont, font);
  EXPECT_EQ(record.size, 10 << 16);
  CreateParagraphStyleRecord(other, &record, 0, font);
  EXPECT_EQ(record.size, 14 << 16);
  DisposeStyleRecord(&record);
}

TEST_F(ParagraphLayoutTest, ARichStringTextBecomesParagraphTextAndStyles) {
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  RefVar runs(Evaluate("[2, 12, 1, nil, 1, 12]"));
  // An ink word can't be written in the source text, so a nil keeps its place in the array until
  // the object is stored there.
  SetArraySlotRef(runs.Get(), 3, ink.Get());
  const UniChar chars[] = {'a', 'b', kParagraphInkChar, 'c', 0};
  RefVar rich(MakeRichString(RefVar(MakeString(chars)), runs));
  // Stored as a global variable so that the view's source can refer to it by name.
  SetSlot(RefVar(gVarFrame), "testRich", rich);
  TParagraphView* view = static_cast<TParagraphView*>(
      Open(("{viewClass: 81, viewFlags: 1, text: testRich, viewFont: {family: 'vesk, face: 0, size: 10}, "
            "viewBounds: " +
            Bounds(0, 0, 200, 40) + "}")
               .c_str()));
  RefVar text(view->Text());
  TRichString plain(text);
  EXPECT_EQ(plain.Format(), kPlainStringFormat);
  // The ink keeps one character position in the plain text, so the run lengths 2, 1 and 1 still
  // add up to 4.
  ASSERT_EQ(plain.TextCount(), 4);
  EXPECT_EQ(plain.GetChar(2), kParagraphInkChar);
  RefVar styles(view->Styles());
  ASSERT_TRUE(IsArray(styles));
  ASSERT_EQ(Length(styles), 6);
  EXPECT_EQ(RINT(GetArraySlotRef(styles.Get(), 0)), 2);
  EXPECT_EQ(RINT(GetArraySlotRef(styles.Get(), 2)), 1);
  EXPECT_TRUE(IsInkWord(GetArraySlotRef(styles.Get(), 3)));
  EXPECT_TRUE(view->hasInk);
}

TEST_F(ParagraphLayoutTest, TheDefaultStyleOfReadOnlyAndEditableParagraphs) {
  TView* parent = Open(
      ("{viewClass: 74, viewFlags: 1, viewFont: 99, viewBounds: " + Bounds(0, 0, 200, 200) + "}").c_str());
  // Supplies a user font that differs from the parent's 99, so the two expectations at the end can
  // tell where each style came from.
  SetSlot(RefVar(gVarFrame), "userConfiguration", RefVar(Evaluate("{userFont: 77}")));
  auto* readOnly = static_cast<TParagraphView*>(
      Open(("{viewClass: 81, viewFlags: 3, text: \"a\", viewBounds: " + Bounds(0, 0, 100, 40) + "}").c_str(),
           parent));
  auto* editable = static_cast<TParagraphView*>(
      Open(("{viewClass: 81, viewFlags: 1, text: \"a\", viewBounds: " + Bounds(0, 50, 100, 90) + "}").c_str(),
           parent));
  // The two children differ in view flag 2, which makes the first one read-only. It takes the font
  // found through its parent, while the editable one takes the user's font.
  EXPECT_EQ(readOnly->GetDefaultViewStyle(), MAKEINT(99));
  EXPECT_EQ(editable->GetDefaultViewStyle(), MAKEINT(77));
}

TEST_F(ParagraphLayoutTest, InterLineSpacingFoundThroughAParent) {
  TView* parent =
      Open(("{viewClass: 74, viewFlags: 1, viewLineSpacing: 20, viewBounds: " + Bounds(0, 0, 200, 200) + "}")
               .c_str());
  RefVar small(AllocateBinary(RefVar(Intern("inkWord")), 8));  // 14 + 5 = 19 high
  SetSlot(RefVar(gVarFrame), "smallInk", small);
  // Ink words measure by the ink-word table: with the default font of 10 points, 19 pixels high.
  auto* view = static_cast<TParagraphView*>(Open(
      ("{viewClass: 81, viewFlags: 1, text: \"ab\", styles: [1, smallInk, 1, smallInk], viewFont: {family: "
       "'vesk, face: 0, size: 10}, viewBounds: " +
       Bounds(0, 0, 100, 40) + "}")
          .c_str(),
      parent));
  // The view has no spacing of its own, so it uses its parent's 20, which the 19-pixel ink fits.
  EXPECT_EQ(view->GetInterLineSpacing(), 20);
  // Runs of 10 pixels are too short for the spacing: the 19-pixel run must be 70 percent of the text.
  SetSlot(RefVar(view->DataFrame()), "text", RefVar(MakeString("abcd")));
  SetSlot(RefVar(view->DataFrame()), "styles",
          RefVar(Evaluate("[3, {family: 'vesk, face: 0, size: 10}, 1, 0]")));
  SetArraySlotRef(GetFrameSlotRef(view->DataFrame(), Intern("styles")), 3, small.Get());
  // The ink covers one character of four, 25 percent, far short of the 70 needed. The result 0
  // stands for natural spacing.
  EXPECT_EQ(view->GetInterLineSpacing(), 0);
  gInkWordServices.glyphSizeAndFace = FakeGlyph;  // ink of 20 points: 17 + 5 = 22, still within 23
  SetSlot(RefVar(view->DataFrame()), "text", RefVar(MakeString("ab")));
  // The zeros only hold places until the ink object is stored in slots 1 and 3.
  SetSlot(RefVar(view->DataFrame()), "styles", RefVar(Evaluate("[1, 0, 1, 0]")));
  RefVar styles(GetFrameSlotRef(view->DataFrame(), Intern("styles")));
  SetArraySlotRef(styles.Get(), 1, small.Get());
  SetArraySlotRef(styles.Get(), 3, small.Get());
  EXPECT_EQ(view->GetInterLineSpacing(), 20);
  gInkWordServices.glyphSizeAndFace = [](const RefVar&, long* size, long* face) {
    *size = 40;  // 34 + 10 = 44: the spacing becomes natural
    *face = 0;
    return true;
  };
  EXPECT_EQ(view->GetInterLineSpacing(), 0);
  gInkWordServices.glyphSizeAndFace = nullptr;
}

// Line layout.

TEST_F(ParagraphLayoutTest, LinesBreakAtWords) {
  struct Case {
    const char* text;
    long width;
    std::string lines;
  };
  // The texts pass through the view source's own parser, so a doubled backslash here becomes an
  // escape there. A space at a break stays at the end of the upper line, and an empty text yields
  // no line at all rather than an empty one.
  for (const Case& c : {Case{"hello world and more words here", 100, "[hello world and more ][words here]"},
                        Case{"", 100, ""}, Case{"a", 100, "[a]"}, Case{"abc\\ndef", 100, "[abc|][def]"},
                        Case{"two  spaces", 100, "[two  spaces]"}}) {
    TParagraphView* view = Paragraph(c.text, 0, 0, c.width, 200);
    view->CreateAllCaches();
    EXPECT_EQ(Lines(view), c.lines) << c.text;
    // Each view is removed before the next case opens one over the same area.
    view->RemoveView();
  }
}

TEST_F(ParagraphLayoutTest, LineLayoutEdgeCases) {
  struct Case {
    const char* name;
    const char* text;
    long width, height;
    const char* extra;
    std::string lines;
  };
  for (const Case& c : {
           // A word longer than the line after a tab moves to the next line.
           Case{"tab then long word", "a\\tabcdefghijklmnopqrstuvwxyz", 60, 200, "", "[a\\t]"},
           Case{"returns", "aaaa\\n\\nbbbb", 200, 200, "", "[aaaa|][|][bbbb]"},
           // Two spaces and a return after the text are swallowed into the line.
           Case{"spaces and return", "aaaa  \\nbbbb", 200, 200, "", "[aaaa  |][bbbb]"},
           // A tab whose stop lies beyond the right edge ends the line and stays on it.
           Case{"tab past the edge", "ab\\t\\tcd", 60, 200, "", "[ab\\t\\t][cd]"},
           // A final return whose empty line has no room ends the last visible line.
           Case{"final return", "ab\\n", 200, 10, "", "[ab]"},
           Case{"final return with room", "ab\\n", 200, 100, "", "[ab|]"},
       }) {
    TParagraphView* view = Paragraph(c.text, 0, 0, c.width, c.height, c.extra);
    view->CreateAllCaches();
    std::string lines = Lines(view);
    std::string expected;
    // The expected strings spell a tab as a backslash and a letter. This loop turns each such pair
    // into one real tab, because Lines returns tabs as they are.
    for (const char* p = c.lines.c_str(); *p; ++p)
      expected += *p == '\\' ? (++p, '\t') : *p;
    if (std::string(c.name) == "tab then long word") {
      // Where the long word breaks further on depends on glyph widths, so only the first line and
      // the start of the second are compared.
      EXPECT_EQ(lines.substr(0, expected.size()), expected) << c.name;
      EXPECT_EQ(lines.substr(expected.size(), 4), "[abc") << c.name;
    } else {
      EXPECT_EQ(lines, expected) << c.name;
    }
    view->RemoveView();
  }
}

TEST_F(ParagraphLayoutTest, ALongWordBreaksAtTheWidthAndTwoEarlierOnAnOverflowingLine) {
  const char* word = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  TParagraphView* tall = Paragraph(word, 0, 0, 40, 300);
  tall->CreateAllCaches();
  // At least three lines guarantee that the second is a full one and not the remainder of the
  // word.
  ASSERT_GT(tall->LineCount(), 2);
  // All letters are the same, so each full line of this width holds the same number of them, and
  // this count can serve as the measure for the other lines.
  int64_t fit = LineAt(tall->lineInfoCache, 0)->end;
  // Keeps the later expectation of fit - 2 meaningful.
  ASSERT_GT(fit, 3);
  EXPECT_EQ(LineAt(tall->lineInfoCache, 1)->end - LineAt(tall->lineInfoCache, 1)->start, fit);
  // A view of one line and a half: the second line overflows and breaks two characters earlier.
  TParagraphView* shortView = Paragraph(word, 100, 0, 140, 16);
  shortView->CreateAllCaches();
  ASSERT_EQ(shortView->LineCount(), 2);
  EXPECT_EQ(LineAt(shortView->lineInfoCache, 0)->end, fit);
  EXPECT_EQ(LineAt(shortView->lineInfoCache, 1)->end - LineAt(shortView->lineInfoCache, 1)->start, fit - 2);
}

TEST_F(ParagraphLayoutTest, CentredLinesLeaveTheirTrailingSpaceOut) {
  // Measure "ab " and "ab cd" to choose a width between them.
  TParagraphView* probe = Paragraph("ab cd", 0, 0, 200, 40);
  probe->CreateAllCaches();
  long text = TextObjectAt(probe->textObjectCache, 0);
  Point three{}, five{};
  // The view starts at 0, so the left edge of character 3 is the width of "ab ". Offset 5 is the
  // end of the text and gives the full width.
  CharLeftEdge(text, 3, &three);
  CharLeftEdge(text, 5, &five);
  // Halfway between the two widths, "ab " fits and "ab cd" doesn't, whatever the font's exact
  // measurements are.
  long width = (three.h + five.h) / 2;
  TParagraphView* view = Paragraph("ab cd", 0, 50, width, 200, ", viewJustify: 2");
  view->CreateAllCaches();
  EXPECT_EQ(Lines(view), "[ab ][cd]");
  // The line has three characters but its text object two: counting the space would push the
  // visible letters off centre.
  EXPECT_EQ(TextObjLength(TextObjectAt(view->textObjectCache, 0)), 2);
  EXPECT_NE(GetTextObjFlush(TextObjectAt(view->textObjectCache, 0)), 0);
  // With a tab the text is flush left.
  TParagraphView* tabbed = Paragraph("a\\tb", 0, 100, 200, 200, ", viewJustify: 2");
  tabbed->CreateAllCaches();
  EXPECT_EQ(GetTextObjFlush(TextObjectAt(tabbed->textObjectCache, 0)), 0);
}

TEST_F(ParagraphLayoutTest, LeadingTabsAndTheFirstBaseline) {
  TParagraphView* view = Paragraph("\\t\\t\\tx", 0, 0, 230, 100);
  view->CreateAllCaches();
  // Tabs get no text object; they only move the start of the one that follows.
  ASSERT_EQ(CacheLength(view->textObjectCache), 1);
  Point origin{};
  GetTextObjBaseline(TextObjectAt(view->textObjectCache, 0), &origin);
  // Three default stops of 48 pixels each.
  EXPECT_EQ(origin.h, 144);
  EXPECT_EQ(origin.v, 8);  // the font's ascent
  // With a line spacing set, the first baseline no longer lies at the font's ascent of 8 but 17
  // below the top, the same for an even and an odd spacing.
  for (long spacing : {20, 21}) {
    TParagraphView* spaced =
        Paragraph("x", 0, 100, 100, 200, ", viewLineSpacing: " + std::to_string(spacing));
    spaced->CreateAllCaches();
    GetTextObjBaseline(TextObjectAt(spaced->textObjectCache, 0), &origin);
    EXPECT_EQ(origin.v, 100 + 17) << spacing;
  }
}

TEST_F(ParagraphLayoutTest, EmptyLinesAndEmptyParagraphs) {
  TParagraphView* right = Paragraph("ab\\n\\ncd", 0, 0, 100, 100, ", viewJustify: 1");
  right->CreateAllCaches();
  ASSERT_EQ(right->LineCount(), 3);
  const Rect& empty = LineAt(right->lineInfoCache, 1)->bounds;
  // A right-justified empty line still has a one-pixel-wide box just inside the right edge.
  EXPECT_EQ(empty.left, 99);
  EXPECT_EQ(empty.right, 100);
  TParagraphView* centred = Paragraph("ab\\n\\ncd", 0, 100, 100, 200, ", viewJustify: 2");
  centred->CreateAllCaches();
  const LineInfo* line = LineAt(centred->lineInfoCache, 1);
  Rect bounds{};
  // An empty line has no runs, so its position is asked for as one after the runs, with 0 for the
  // text object. Centred in a width of 100, it lands at 50.
  centred->OffsetInRunToBounds(line->start, line, 0, kRunKindAfterRuns, &bounds);
  EXPECT_EQ(bounds.left, 50);
  TParagraphView* nothing = Paragraph("", 20, 200, 120, 240);
  nothing->CreateAllCaches();
  EXPECT_EQ(nothing->LineCount(), 0);
  // Without any text the bounds have no width and sit at the left edge, with the view's full
  // height.
  EXPECT_EQ(nothing->textBounds, R(20, 200, 20, 240));
}

TEST_F(ParagraphLayoutTest, OnlyTheVisibleLinesOfAScrolledViewAreKept) {
  TView* window =
      Open(("{viewClass: 74, viewFlags: 1, viewBounds: " + Bounds(0, 100, 200, 130) + "}").c_str());
  auto* view = static_cast<TParagraphView*>(Open(
      ("{viewClass: 81, viewFlags: 1, text: \"l1\\nl2\\nl3\\nl4\\nl5\\nl6\\nl7\\nl8\", viewFont: {family: "
       "'vesk, face: 0, size: 10}, viewBounds: " +
       Bounds(0, -30, 200, 200) + "}")
          .c_str(),
      window));
  // The view's top is at 100 - 30 = 70 and its lines are 10 high, so the first three lie above the
  // window, whose range of 100 to 130 shows lines four to six.
  view->CreateAllCaches();
  ASSERT_EQ(view->LineCount(), 3);
  // Each line is two letters and a return, so the fourth starts at 3 * 3 = 9. Character offsets
  // still count from the start of the text, whereas run numbers count from the first line kept.
  EXPECT_EQ(LineAt(view->lineInfoCache, 0)->start, 9);
  EXPECT_EQ(LineAt(view->lineInfoCache, 0)->firstRun, 0);
  EXPECT_EQ(CacheLength(view->textObjectCache), 3);
  EXPECT_EQ(TextObjOffset(TextObjectAt(view->textObjectCache, 0)), 9);
  EXPECT_EQ(LineAt(view->lineInfoCache, 0)->bounds.top, 100);
  // Moving the view moves the cached layout with it.
  view->viewBounds.top += 5;
  view->viewBounds.bottom += 5;
  view->OffsetCachedBounds(Point{0, 0});
  EXPECT_EQ(LineAt(view->lineInfoCache, 0)->bounds.top, 105);
  Point origin{};
  GetTextObjBaseline(TextObjectAt(view->textObjectCache, 0), &origin);
  EXPECT_EQ(origin.v, 113);
}

TEST_F(ParagraphLayoutTest, RunGeometry) {
  TParagraphView* view = Paragraph("ab\\tcd ", 0, 0, 200, 100);
  view->CreateAllCaches();
  ASSERT_EQ(view->LineCount(), 1);
  const LineInfo* line = LineAt(view->lineInfoCache, 0);
  // The end run is exclusive. The tab at offset 2 separates the two text objects and has none of
  // its own.
  ASSERT_EQ(line->endRun - line->firstRun, 2);
  long kind = -1;
  // A tab is attached to the run before it, and the kind tells it apart from a character inside
  // that run.
  intptr_t* run = view->FindTextRunContainingCharOffset(line, 2, &kind);
  EXPECT_EQ(kind, kRunKindTab);
  EXPECT_EQ(run, &view->textObjectCache[0]);
  run = view->FindTextRunContainingCharOffset(line, 4, &kind);
  EXPECT_EQ(kind, kRunKindInRun);
  EXPECT_EQ(run, &view->textObjectCache[1]);
  // An offset before the line finds no run; one past its end finds a position after the runs.
  EXPECT_EQ(view->FindTextRunContainingCharOffset(line, -1, &kind), nullptr);
  view->FindTextRunContainingCharOffset(line, 9, &kind);
  EXPECT_EQ(kind, kRunKindAfterRuns);
  Rect tab{};
  // The returned pointer is a cache slot, and its content is the text object that the call needs.
  view->OffsetInRunToBounds(
      2, line, static_cast<long>(*view->FindTextRunContainingCharOffset(line, 2, &kind)), kRunKindTab, &tab);
  // The tab's box reaches to the first default stop.
  EXPECT_EQ(tab.right, 48);
  int64_t offset = 0;
  EXPECT_EQ(view->FindTextRunContainingCoordinate(line, 50, &offset), &view->textObjectCache[1]);
  // Here -1 means that the point is in the run itself, so the character still has to be looked up
  // in the text object. An offset is filled in for a point in a tab's gap.
  EXPECT_EQ(offset, -1);
  // Left of the middle of the tab's gap the tab's offset, right of it the offset after the tab.
  EXPECT_EQ(view->FindTextRunContainingCoordinate(line, 20, &offset), &view->textObjectCache[0]);
  EXPECT_EQ(offset, 2);
  EXPECT_EQ(view->FindTextRunContainingCoordinate(line, 46, &offset), &view->textObjectCache[0]);
  EXPECT_EQ(offset, 3);
  EXPECT_EQ(view->FindTextRunContainingCoordinate(line, -5, &offset), nullptr);
  // Points in the margins.
  EXPECT_EQ(PointInMarginsToOffset(Point{5, -3}, line), 0);
  // Below the line the answer is its last character; level with the line, in the last check, it is
  // the position after that. The casts are needed because braces don't allow an int to be narrowed
  // to 16 bits.
  EXPECT_EQ(PointInMarginsToOffset(Point{static_cast<int16_t>(line->bounds.bottom + 5), 20}, line),
            line->end - 1);
  EXPECT_EQ(PointInMarginsToOffset(Point{static_cast<int16_t>(line->bounds.top + 1), 20}, line), line->end);
}

TEST_F(ParagraphLayoutTest, ALongRunIsSplitIntoPiecesSharingItsStyleRecord) {
  TParagraphView* view = Paragraph("x", 0, 0, 200, 40);
  // The text is built in memory and stored straight into the view's frame, with a closing zero for
  // MakeString.
  std::vector<UniChar> chars(70005, 'a');
  chars.push_back(0);
  RefVar data(view->DataFrame());
  SetFrameSlot(data, RefVar(Intern("text")), RefVar(MakeString(chars.data())));
  SetFrameSlot(
      data, RefVar(Intern("styles")),
      RefVar(Evaluate("[70000, {family: 'vesk, face: 0, size: 10}, 5, {family: 'vesk, face: 1, size: 10}]")));
  int16_t* lengths = nullptr;
  view->CreateStyleRecordCache(&lengths);
  ASSERT_NE(lengths, nullptr);
  StyleRecord** records = view->styleRecordCache;
  // Run lengths are 16-bit, so 32767 is the most one entry can hold. 70000 splits into 32767,
  // 32767 and 4466.
  EXPECT_EQ(lengths[0], 32767);
  EXPECT_EQ(lengths[1], 32767);
  EXPECT_EQ(lengths[2], 70000 - 2 * 32767);
  EXPECT_EQ(lengths[3], 5);
  // The pieces of one run point to the same record, so an entry in this list can't be taken as the
  // sole owner of what it points to.
  EXPECT_EQ(records[0], records[1]);
  EXPECT_EQ(records[0], records[2]);
  EXPECT_NE(records[2], records[3]);
  EXPECT_EQ(records[3]->face, 1);
  // The list of records ends with a null.
  EXPECT_EQ(records[4], nullptr);
  // The lengths are handed to the caller to dispose of, while the records stay with the view.
  DisposPtr(reinterpret_cast<Ptr>(lengths));
  view->DestroyStyleRecordCache();
}

// Random texts at random widths: every character lies in one line in order, and each line's text
// objects lie inside it in order and follow the previous line's.
TEST_F(ParagraphLayoutTest, RandomTextsAtRandomWidths) {
  // The fixed seed makes a failure repeatable. The generator's sequence is laid down by the C++
  // standard, and taking a remainder avoids the library distributions, whose results may differ
  // between implementations.
  std::mt19937 random(8686);
  auto pick = [&](long n) { return static_cast<long>(random() % static_cast<unsigned long>(n)); };
  for (int round = 0; round < 60; ++round) {
    std::string text;
    // May be 0, so an empty text is among the possible rounds.
    long words = pick(30);
    for (long w = 0; w < words; ++w) {
      // About one word in four may have up to 25 letters, enough to overflow the narrower widths
      // and force a break inside the word.
      long length = 1 + pick(pick(4) == 0 ? 25 : 7);
      for (long i = 0; i < length; ++i)
        text += static_cast<char>('a' + pick(26));
      // Six times in ten a single space follows; the rest is split evenly between two spaces, a
      // return, a tab and three spaces.
      long gap = pick(10);
      text += gap < 6 ? " " : gap < 7 ? "  " : gap < 8 ? "\\n" : gap < 9 ? "\\t" : "   ";
    }
    long width = 8 + pick(220);
    long justify = pick(4);
    TParagraphView* view =
        Paragraph(text, 5, 0, 5 + width, 40, ", viewFlags: 9, viewJustify: " + std::to_string(justify));
    view->CreateAllCaches();
    RefVar paragraph(view->Text());
    int64_t length = view->TextLength();
    int64_t expectedStart = 0;
    long expectedRun = 0;
    for (long i = 0; i < view->LineCount(); ++i) {
      const LineInfo* line = LineAt(view->lineInfoCache, i);
      // Each line has to start exactly where the one before ended, which rules out both lost and
      // repeated characters.
      ASSERT_EQ(line->start, expectedStart) << text << " width " << width << " line " << i;
      ASSERT_GE(line->end, line->start);
      ASSERT_EQ(line->firstRun, expectedRun);
      int64_t previousEnd = line->start;
      for (int64_t r = line->firstRun; r < line->endRun; ++r) {
        long object = TextObjectAt(view->textObjectCache, static_cast<long>(r));
        // Gaps between text objects are allowed, since tabs, returns and trimmed spaces belong to
        // none of them; overlaps are not.
        ASSERT_GE(TextObjOffset(object), previousEnd);
        ASSERT_LE(TextObjOffset(object) + TextObjLength(object), line->end);
        previousEnd = TextObjOffset(object) + TextObjLength(object);
      }
      expectedStart = line->end;
      expectedRun = static_cast<long>(line->endRun);
    }
    // Lines below the screen are laid out for the text bounds but not kept.
    bool below = view->LineCount() > 0 &&
                 LineAt(view->lineInfoCache, view->LineCount() - 1)->bounds.bottom + 30 > kScreenHeight;
    // The last line may only be required to reach the end of the text when the layout stayed clear
    // of the screen's bottom; the 30 pixels leave a margin for that.
    if (!below) {
      ASSERT_EQ(expectedStart, length) << text << " width " << width;
    }
    EXPECT_GE(view->textBounds.bottom, view->viewBounds.top + 10 * view->LineCount());
    // Text objects that belong to no line would show up here as a surplus.
    ASSERT_EQ(expectedRun, CacheLength(view->textObjectCache));
    view->RemoveView();
  }
}

TEST_F(ParagraphLayoutTest, SetBoundsKeepsTheViewWithinItsParent) {
  TView* parent = Open(("{viewClass: 74, viewFlags: 1, viewBounds: " + Bounds(0, 0, 200, 200) + "}").c_str());
  struct Case {
    long textFlags;
    Rect given, expected;
  };
  // Text flag 1 stretches the right edge to the parent's 200. Without it, an edge beyond the
  // parent is pulled in: 300 becomes 200 and -20 becomes 0. At left 195 only 5 pixels would
  // remain, and the bounds are left alone. With 0x800 set as well, nothing is adjusted, not even
  // for flag 1.
  for (const Case& c :
       {Case{0, R(10, 10, 100, 50), R(10, 10, 100, 50)}, Case{1, R(10, 10, 100, 50), R(10, 10, 200, 50)},
        Case{0, R(10, 10, 300, 50), R(10, 10, 200, 50)}, Case{0, R(-20, 10, 100, 50), R(0, 10, 100, 50)},
        Case{0, R(195, 10, 300, 50), R(195, 10, 300, 50)},
        Case{0x801, R(-20, 10, 300, 50), R(-20, 10, 300, 50)}}) {
    auto* view = static_cast<TParagraphView*>(
        Open(("{viewClass: 81, viewFlags: 1, text: \"abc\", textFlags: " + std::to_string(c.textFlags) +
              ", viewBounds: " + Bounds(10, 10, 100, 50) + "}")
                 .c_str(),
             parent));
    view->SetBounds(c.given);
    EXPECT_EQ(view->viewBounds, c.expected) << c.textFlags << " " << RectText(c.given);
    // The frame's slot must agree with the view's field. The parent starts at 0, 0, so both can be
    // compared with the same rectangle.
    Rect slot{};
    FromObject(RefVar(GetFrameSlotRef(view->DataFrame(), Intern("viewBounds"))), slot);
    EXPECT_EQ(slot, c.expected);
    view->RemoveView();
  }
}

TEST_F(ParagraphLayoutTest, AViewThatCalculatesItsBoundsFollowsItsText) {
  TParagraphView* view = Paragraph("one\\ntwo\\nthree", 10, 10, 100, 20, ", viewFlags: 9");
  // No explicit layout is needed here: a view with these flags has its lines once it is open.
  // Three lines of 10 pixels move the bottom from the given 20 to 40.
  EXPECT_EQ(view->LineCount(), 3);
  EXPECT_EQ(view->viewBounds, R(10, 10, 100, 40));
  // A final return adds an empty line's height.
  TParagraphView* returned = Paragraph("one\\n", 10, 50, 100, 60, ", viewFlags: 9");
  EXPECT_EQ(returned->viewBounds.bottom, 50 + 20);
  // With text flag 4 the width follows the text too.
  TParagraphView* narrow = Paragraph("ab", 10, 100, 100, 110, ", viewFlags: 9, textFlags: 4");
  EXPECT_LT(narrow->viewBounds.right, 30);
  EXPECT_EQ(narrow->viewBounds.right, narrow->textBounds.right);
  // An empty one has no lines: its text bounds are its own, and it keeps them.
  TParagraphView* empty = Paragraph("", 10, 150, 100, 300, ", viewFlags: 9");
  empty->FixupBBox();
  EXPECT_EQ(empty->LineCount(), 0);
  EXPECT_EQ(empty->viewBounds, R(10, 150, 100, 300));
}

TEST_F(ParagraphLayoutTest, SetUpReadsTheSlotsOnce) {
  TParagraphView* view = Paragraph("abc", 10, 10, 100, 40, ", viewTransferMode: 4, viewLineSpacing: 14");
  EXPECT_EQ(view->transferMode, 4);
  EXPECT_EQ(view->lineSpacing, 14);
  // No text flags are given, so these two bits are added during set-up.
  EXPECT_EQ(view->textFlags, 0xC000u);
  EXPECT_EQ(view->lineHeight, 10);
  EXPECT_TRUE(view->setupDone);
  // Nothing has been laid out yet, so the text bounds are still an empty strip at the left edge.
  EXPECT_EQ(view->textBounds, R(10, 10, 10, 40));
  TParagraphView* plain = Paragraph("abc", 10, 50, 100, 90);
  EXPECT_EQ(plain->transferMode, 1);
  EXPECT_EQ(plain->lineSpacing, 0);
  // A slot of the wrong type makes opening the view throw; CatchView turns the exception into a
  // value that can be checked.
  ThrownView thrown = CatchView([&] { Paragraph("abc", 10, 100, 100, 140, ", viewLineSpacing: \"wide\""); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
}

// Paragraphs drawn from their caches into a small area of the screen, against the expected images.
TEST_F(ParagraphLayoutTest, SnapshotsOfLaidOutParagraphs) {
  struct Snapshot {
    const char* name;
    const char* text;
    const char* extra;
  };
  // Used for each case whose own text is empty. It has 59 characters, which the two-font case
  // divides into 10 for "The quick " and 49 for the rest.
  const std::string words = "The quick brown fox jumps over the lazy dog and then sleeps";
  for (const Snapshot& c :
       {Snapshot{"left", "", ""}, Snapshot{"right", "", ", viewJustify: 1"},
        Snapshot{"centred", "", ", viewJustify: 2"}, Snapshot{"full", "", ", viewJustify: 3"},
        Snapshot{"tabs", "a\\tbb\\tccc\\tdddd\\ne\\t\\tf", ""},
        Snapshot{
            "two-fonts", "",
            ", styles: [10, {family: 'vesk, face: 1, size: 12}, 49, {family: 'vesk, face: 0, size: 12}]"},
        Snapshot{"overflowing", "", ", viewBounds: {left: 4, top: 4, right: 100, bottom: 20}"}}) {
    std::string text = *c.text ? c.text : words;
    // The font's own size: the graphics' flush and justification of a scaled font are its own matter.
    TParagraphView* view = Paragraph(text, 4, 4, 100, 50,
                                     std::string(", viewFont: {family: 'vesk, face: 0, size: 12}") + c.extra);
    view->CreateAllCaches();
    // Slightly larger than the view, so drawing that strays past its edges shows in the image.
    Rect area = R(0, 0, 104, 54);
    // Erasing and drawing go to the current port, so it has to be set first; erasing removes what
    // the previous case drew.
    SetPort(&fPort);
    EraseRect(&area);
    for (long i = 0; i < CacheLength(view->textObjectCache); ++i)
      DrawTextObj(TextObjectAt(view->textObjectCache, i));
    CompareScreen(c.name);
    view->RemoveView();
  }
}

TEST_F(ParagraphLayoutTest, TextObjectsOfAShortenedTextReadNoFurtherThanTheText) {
  TParagraphView* view = Paragraph("a long line of text that runs on", 0, 0, 200, 100);
  view->CreateAllCaches();
  ASSERT_GT(CacheLength(view->textObjectCache), 0);
  // The text is replaced behind the caches' back: the text objects still describe 32 characters
  // while the string now has 2. The drawing loop has no expectation of its own and only has to
  // complete.
  SetSlot(RefVar(view->DataFrame()), "text", RefVar(MakeString("ab")));
  SetPort(&fPort);
  for (long i = 0; i < CacheLength(view->textObjectCache); ++i)
    DrawTextObj(TextObjectAt(view->textObjectCache, i));
  // Rebuilds the caches from the new text, after which no trace of the longer one may remain.
  view->RefillAllCaches();
  EXPECT_EQ(Lines(view), "[ab]");
}

TEST_F(ParagraphLayoutTest, ASpaceAfterSmallInkKeepsTheLineLow) {
  RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), 8));
  SetSlot(RefVar(gVarFrame), "smallInk", ink);
  const UniChar chars[] = {kParagraphInkChar, ' ', ' ', 0};
  SetSlot(RefVar(gVarFrame), "inkText", RefVar(MakeString(chars)));
  struct Case {
    const char* styles;
    Fixed size;
  };
  // The space at offset 1 is set at 14 points. After ink, and with a 12-point run following, it
  // takes that smaller size. With no run after it, or with ordinary text before it, it keeps 14.
  for (const Case& c : {Case{"[1, smallInk, 1, {family: 'vesk, face: 0, size: 14}, 1, 12]", 12 << 16},
                        Case{"[1, smallInk, 2, {family: 'vesk, face: 0, size: 14}]", 14 << 16},
                        Case{"[1, 12, 1, {family: 'vesk, face: 0, size: 14}, 1, 12]", 14 << 16}}) {
    auto* view = static_cast<TParagraphView*>(
        Open(("{viewClass: 81, viewFlags: 1, text: inkText, styles: " + std::string(c.styles) +
              ", viewFont: {family: 'vesk, face: 0, size: 10}, viewBounds: " + Bounds(0, 0, 200, 40) + "}")
                 .c_str()));
    int16_t* lengths = nullptr;
    view->CreateStyleRecordCache(&lengths);
    // Entry 1 is the record of the run that follows the first character.
    EXPECT_EQ(view->styleRecordCache[1]->size, c.size) << c.styles;
    if (lengths != nullptr) DisposPtr(reinterpret_cast<Ptr>(lengths));
    view->RemoveView();
  }
}

TEST_F(ParagraphLayoutTest, KeptLinesAndTheTextBounds) {
  const char* text = "one\\ntwo\\nthree\\nfour";
  TParagraphView* open = Paragraph(text, 0, 0, 100, 25);
  open->CreateAllCaches();
  // Lines are 10 high and the view 25, so the third line, from 20 to 30, is cut by the bottom but
  // still kept. The fourth would start at 30 and is not.
  EXPECT_EQ(open->LineCount(), 3);
  // With text flag 0x800 only the lines within the view's own bounds are kept.
  TParagraphView* own = Paragraph(text, 0, 50, 100, 75, ", textFlags: 0x800");
  own->CreateAllCaches();
  EXPECT_EQ(own->LineCount(), 2);
  // Slanted faces reach past their advance: the text bounds allow for it.
  TParagraphView* plain = Paragraph("abc", 0, 100, 100, 140);
  plain->CreateAllCaches();
  TParagraphView* slanted =
      Paragraph("abc", 0, 150, 100, 190, ", styles: [3, {family: 'vesk, face: 2, size: 10}]");
  // Notes the slanted face on the view before the layout is made.
  slanted->CheckStyles();
  slanted->CreateAllCaches();
  EXPECT_EQ(slanted->textBounds.right, plain->textBounds.right + 10);
  // The caret stays within the text.
  plain->caretOffset = 99;
  plain->RefillAllCaches();
  EXPECT_EQ(plain->caretOffset, 3);
  // The remembered baselines.
  EXPECT_EQ(open->firstBaseline, 8);
  EXPECT_EQ(open->firstLineAscent, 8);
  // Belongs to the last line kept, not to the last line of the text: the third line's top of 20
  // plus the ascent of 8.
  EXPECT_EQ(open->lastBaseline, 28);
  EXPECT_EQ(open->lastLineDescent, 2);
  EXPECT_EQ(open->firstBaselineOffset, 8);
}

TEST_F(ParagraphLayoutTest, SetUpSnapsTheViewToItsEditViewsLinesOnce) {
  TView* edit =
      Open(("{viewClass: 77, viewFlags: 1, viewLineSpacing: 20, viewBounds: " + Bounds(0, 0, 200, 200) + "}")
               .c_str());
  // Checked first, because the snapping under test depends on the parent being of this class.
  ASSERT_TRUE(edit->DerivedFrom(77));
  auto* view = static_cast<TParagraphView*>(Open(
      ("{viewClass: 81, viewFlags: 1, text: \"abc\", textFlags: 0x20, viewFont: {family: 'vesk, face: 0, "
       "size: 10}, viewBounds: " +
       Bounds(10, 13, 150, 40) + "}")
          .c_str(),
      edit));
  // The first baseline (13 + 8) goes to the line at 17: the view moves up by 4.
  EXPECT_EQ(view->viewBounds, R(10, 9, 150, 36));
  // The flag is cleared in the view and in its slot, so a later set-up won't move the view a
  // second time.
  EXPECT_EQ(view->textFlags & kTextFlagSnapToEditView, 0u);
  EXPECT_EQ(GetFrameSlotRef(view->DataFrame(), Intern("textFlags")), MAKEINT(0));
}

TEST_F(ParagraphLayoutTest, ALineCutShortByTheViewsBottomLeavesNoTextObjects) {
  // The second line's tab and run after it are too tall to fit at all: the line is not reported.
  TParagraphView* view =
      Paragraph("a\\nc\\td", 0, 0, 200, 19,
                ", styles: [3, {family: 'vesk, face: 0, size: 10}, 2, {family: 'vesk, face: 0, "
                "size: 36}]");
  view->CreateAllCaches();
  EXPECT_EQ(Lines(view), "[a|]");
  // The "c" before the tab is in the small font, yet its text object must not stay behind once the
  // line is given up; the one entry is the first line's "a".
  EXPECT_EQ(CacheLength(view->textObjectCache), 1);
}

}  // namespace paragraph_layout_test
