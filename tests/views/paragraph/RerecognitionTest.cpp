// Recognizing kept ink again: text and styles (unchanged without ink words; an ink word that gives no
// word becomes an empty run, compacted away), stroke items that cannot be recognized, the arrow drawn
// down and up in turn, a paragraph's range command, the hooks and script functions installed, and a
// paragraph's ink words left alone without the ink services.
#include <gtest/gtest.h>

#include <string>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphNatives.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/PolygonView.h"
#include "views/paragraph/Rerecognition.h"
#include "views/paragraph/ShapeNatives.h"

namespace rerecognition_test {
namespace {

using paragraph_test_fixture::Chars;

class RerecognitionTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  void SetUp() override {
    // The natives are registered before the fixture loads the ROM's objects, which binds its functions
    // to the natives registered by then.
    RegisterParagraphNatives();
    RegisterShapeNatives();
    ParagraphViewTest::SetUp();
    RegisterPolygonViewClass();
    gCheckmarkUp = 0;
  }
  void TearDown() override {
    gRerecognitionInkHooks = TRerecognitionInkHooks{};
    ParagraphViewTest::TearDown();
  }
  static Ref InkWord() { return AllocateBinary(RefVar(Intern("inkWord")), 8); }
  static Ref Font(long size) {
    return Evaluate(("{family: 'vesk, face: 0, size: " + std::to_string(size) + "}").c_str());
  }
};

TEST_F(RerecognitionTest, TextAndStylesWithoutInkWordsComeBackUnchanged) {
  RefVar font(Font(10));
  RefVar tas(Evaluate("{text: \"Hello world\", styles: nil}"));
  EXPECT_EQ(RecognizeTextInStyles(tas, RefVar(NILREF)), tas.Get());
  RefVar one(MakeArray(1));
  SetArraySlotRef(one, 0, RefVar(MAKEINT(11)));
  SetFrameSlot(tas, RefVar(Intern("styles")), one);
  EXPECT_EQ(RecognizeTextInStyles(tas, RefVar(NILREF)), tas.Get());
  RefVar styles(MakeArray(4));
  SetArraySlotRef(styles, 0, RefVar(MAKEINT(5)));
  SetArraySlotRef(styles, 1, font);
  SetArraySlotRef(styles, 2, RefVar(MAKEINT(6)));
  SetArraySlotRef(styles, 3, RefVar(MAKEINT(12)));
  SetFrameSlot(tas, RefVar(Intern("styles")), styles);
  EXPECT_EQ(RecognizeTextInStyles(tas, font), tas.Get());
}

TEST_F(RerecognitionTest, AnInkWordThatGivesNoWordBecomesAnEmptyRunCompactedAway) {
  RefVar font(Font(10));
  RefVar ink(InkWord());
  RefVar styles(MakeArray(6));
  SetArraySlotRef(styles, 0, RefVar(MAKEINT(2)));
  SetArraySlotRef(styles, 1, font);
  SetArraySlotRef(styles, 2, RefVar(MAKEINT(1)));
  SetArraySlotRef(styles, 3, ink);
  SetArraySlotRef(styles, 4, RefVar(MAKEINT(2)));
  SetArraySlotRef(styles, 5, font);
  const UniChar chars[] = {'a', 'b', 0xF701, 'c', 'd', 0};
  RefVar text(MakeString(chars));
  RefVar tas(Evaluate("{text: nil, styles: nil}"));
  SetFrameSlot(tas, RefVar(Intern("text")), text);
  SetFrameSlot(tas, RefVar(Intern("styles")), styles);
  RefVar result(RecognizeTextInStyles(tas, RefVar(NILREF)));
  ASSERT_TRUE(IsFrame(result));
  EXPECT_NE(result.Get(), tas.Get());
  EXPECT_EQ(Chars(GetFrameSlotRef(result.Get(), Intern("text"))), "abcd");
  RefVar out(GetFrameSlotRef(result.Get(), Intern("styles")));
  ASSERT_TRUE(IsArray(out));
  ASSERT_EQ(Length(out), 2);
  EXPECT_EQ(RINT(GetArraySlotRef(out.Get(), 0)), 4);
  EXPECT_EQ(GetArraySlotRef(out.Get(), 1), font.Get());
  // The given styles are not changed.
  EXPECT_EQ(Length(styles), 6);
  EXPECT_EQ(GetArraySlotRef(styles.Get(), 3), ink.Get());
  // An ink word first: the run takes the font given.
  RefVar first(MakeArray(4));
  SetArraySlotRef(first, 0, RefVar(MAKEINT(1)));
  SetArraySlotRef(first, 1, ink);
  SetArraySlotRef(first, 2, RefVar(MAKEINT(2)));
  SetArraySlotRef(first, 3, font);
  SetFrameSlot(tas, RefVar(Intern("text")), RefVar(MakeString(chars + 2)));
  SetFrameSlot(tas, RefVar(Intern("styles")), first);
  RefVar other(Font(12));
  result = RecognizeTextInStyles(tas, other);
  EXPECT_EQ(Chars(GetFrameSlotRef(result.Get(), Intern("text"))), "cd");
  out = GetFrameSlotRef(result.Get(), Intern("styles"));
  ASSERT_EQ(Length(out), 4);
  EXPECT_EQ(RINT(GetArraySlotRef(out.Get(), 0)), 0);
  EXPECT_EQ(GetArraySlotRef(out.Get(), 1), other.Get());
}

TEST_F(RerecognitionTest, ItemsWithoutStrokesAreNotRecognized) {
  RefVar items(MakeArray(1));
  SetArraySlotRef(items, 0, RefVar(MAKEINT(3)));
  EXPECT_TRUE(ISNIL(RecognizeStrokes(items, RefVar(NILREF), false)));
  EXPECT_TRUE(ISNIL(RecognizeStrokes(items, RefVar(NILREF), true)));
  SetArraySlotRef(items, 0, RefVar(Evaluate("{ink: nil}")));
  EXPECT_TRUE(ISNIL(RecognizeStrokes(items, RefVar(NILREF), false)));
  // Ink words give no strokes without the ink services.
  EXPECT_TRUE(ISNIL(RecognizeInkWord(RefVar(InkWord()))));
  EXPECT_TRUE(ISNIL(RecognizeInkWord(RefVar(MakeString("word")))));
  EXPECT_EQ(gBulkStrokes, nullptr);
}

TEST_F(RerecognitionTest, TheArrowPointsDownThenUp) {
  Rect r{20, 40, 34, 60};  // h = 50
  EraseRect(&gfxGlobals.screenBits.bounds);
  DrawCheckmark(r);
  EXPECT_EQ(gCheckmarkUp, 1);
  // Down: the outline's wide base along the top, its tip at the bottom.
  EXPECT_NE(GetPixel(&gfxGlobals.screenBits, 50 - 12, 20), 0);
  EXPECT_NE(GetPixel(&gfxGlobals.screenBits, 50 + 12, 20), 0);
  EXPECT_EQ(GetPixel(&gfxGlobals.screenBits, 50 - 12, 20 + 14), 0);
  EXPECT_EQ(GetPixel(&gfxGlobals.screenBits, 50, 25), 0);  // the inside is cleared
  EraseRect(&gfxGlobals.screenBits.bounds);
  DrawCheckmark(r);
  EXPECT_EQ(gCheckmarkUp, 0);
  EXPECT_EQ(GetPixel(&gfxGlobals.screenBits, 50 - 12, 20), 0);
  EXPECT_NE(GetPixel(&gfxGlobals.screenBits, 50 - 12, 20 + 14), 0);
  EXPECT_NE(GetPixel(&gfxGlobals.screenBits, 50 + 12, 20 + 14), 0);
}

TEST_F(RerecognitionTest, TheHooksAndScriptFunctionsAreInstalled) {
  EXPECT_NE(gParagraphRerecognizeWord, nullptr);
  EXPECT_NE(gParagraphDrawCheckmark, nullptr);
  RefVar same(Evaluate("begin local f := {text: \"x\", styles: nil}; RecognizeTextInStyles(f, nil) = f end"));
  EXPECT_EQ(same.Get(), TRUEREF);
  EXPECT_TRUE(ISNIL(Evaluate("Recognize([{}], nil, nil)")));
}

TEST_F(RerecognitionTest, ARangeWithoutInkWordsKeepsItsStop) {
  TParagraphView* view = Paragraph("hello there");
  EXPECT_EQ(RecognizePara(view, 0, 11, false, RefVar(NILREF)), 11);
  EXPECT_EQ(Chars(view->Text()), "hello there");
}

TEST_F(RerecognitionTest, WithoutTheInkServicesAParagraphKeepsItsInkWords) {
  TParagraphView* view = Paragraph("ab");
  RefVar styles(MakeArray(4));
  SetArraySlotRef(styles, 0, RefVar(MAKEINT(1)));
  SetArraySlotRef(styles, 1, RefVar(Font(10)));
  SetArraySlotRef(styles, 2, RefVar(MAKEINT(1)));
  SetArraySlotRef(styles, 3, RefVar(InkWord()));
  SetFrameSlot(RefVar(view->context.Get()), RefVar(Intern("styles")), styles);
  EXPECT_FALSE(view->ProcessStyles(false));
  EXPECT_TRUE(view->hasInk);
  // With ink services whose ink gives no strokes, nothing is recognized and the ink words stay.
  gRerecognitionInkHooks.inkExpand = [](const RefVar&) -> TStroke** { return nullptr; };
  EXPECT_FALSE(view->ProcessStyles(false));
  EXPECT_TRUE(view->hasInk);
  EXPECT_EQ(Chars(view->Text()), "ab");
}

// A polygon view made from a script and asked to recognize its ink again: without ink it stays.
TEST_F(RerecognitionTest, APolygonViewWithoutInkStays) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 200}}");
  TView* poly = Open(
      "{viewClass: 82, viewFlags: 1, points: ArrayToPoints([5, 3, 0, 0, 10, 10, 20, 0]), "
      "viewBounds: {left: 10, top: 10, right: 40, bottom: 40}}",
      parent);
  ASSERT_NE(poly, nullptr);
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("testPoly")), RefVar(poly->context.Get()));
  EXPECT_TRUE(ISNIL(Evaluate("RecognizePoly(testPoly, nil, nil)")));
  EXPECT_EQ(poly->parent, parent);
}

}  // namespace
}  // namespace rerecognition_test
