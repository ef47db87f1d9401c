// Recognizing kept ink again: text and styles (unchanged without ink words; an ink word that gives no
// word becomes an empty run, compacted away), stroke items that cannot be recognized, the arrow drawn
// down and up in turn, a paragraph's range command, the hooks and script functions installed, and a
// paragraph's ink words left alone without the ink services.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "base/Protocols.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Shapes.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WRecRecognizer.h"
#include "recognition/framework/WordUnits.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/classes/EditViews.h"
#include "views/core/PenInput.h"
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

// ----- With a word engine -----

constexpr unsigned long kTestEngineType = UnitTypeCode("XRWR");

// A word engine that makes one word of the strokes it is given and reads it as the first letters of
// the alphabet, one a stroke ("a", "ab", ...); with `gTestEngineSilent` it reads nothing.
bool gTestEngineSilent = false;

class TRerecognitionTestEngine : public TWRecognizer {
 public:
  static const TClassInfo kClassInfo;
  void Initialize() override {}
  void Group(TStrokeUnit* stroke) override {
    unsigned char found = 0;
    TWRecUnit* word = GetPartialGroup(&found);
    if (found == 0) {
      MakeNewGroupFromStroke(stroke);
    } else {
      AddSub(word, stroke);
    }
  }
  void Classify(TWRecUnit* unit) override {
    if (gTestEngineSilent) return;
    std::string text;
    for (long i = 0; i < SubCount(unit) && i < 26; ++i)
      text += static_cast<char>('a' + i);
    long index = AddWordInterpretation(unit);
    SetCharWordString(unit, index, text.c_str());
    SetScore(unit, index, 100);
    SetLabel(unit, index, 7);
  }
  void Reclassify(TWRecUnit* unit) override { Classify(unit); }
  void FindBaseline(TStroke**, Point*) override {}
  void GroupInkStroke(TStrokeUnit*, unsigned long, unsigned long, unsigned char) override {}
  long AreaInfoGetSize() override { return 8; }
  void AreaInfoFillDefaults(char**) override {}
  void AreaInfoConfigure(char**, const RefVar&) override {}
  void AreaInfoFreeDependents(char**) override {}
  void AreaInfoSetParameters(char**) override {}
  void UnitInfoFreePtr(char*) override {}
  long VerifyWordSymbols(unsigned short*) override { return 1; }
  long UnitConfidence(TWRecUnit*) override { return 1; }
  void Sleep() override {}
  void WakeUp() override {}
};

constinit const TClassInfo TRerecognitionTestEngine::kClassInfo = MakeClassInfo<TRerecognitionTestEngine>(
    "TRerecognitionTestEngine", "TWRecognizer", kNoCapabilities, kClassVersion1);

TWRecognizer* MakeRerecognitionTestEngine(const char* name) {
  if (std::string(name) != "test") return nullptr;
  return NewProtocolFrom<TWRecognizer>(TRerecognitionTestEngine::kClassInfo);
}

// The recognition manager's parts with the test engine as the word recognizer.
class RerecognitionEngineTest : public RerecognitionTest {
 protected:
  void SetUp() override {
    RerecognitionTest::SetUp();
    gTestEngineSilent = false;
    fSavedController = gController;
    fSavedList = gRecognizerList;
    fSavedWordID = gWordID;
    fSavedHook = gNewHostWordEngineHook;
    gController = TController::Make();
    ASSERT_NE(gController, nullptr);
    fSavedArbiter = gArbiter;
    gArbiter = TStdArbiter::Make(gController);
    ASSERT_NE(gArbiter, nullptr);
    gNewHostWordEngineHook = MakeRerecognitionTestEngine;
    TWRecDomain* domain = TWRecDomain::MakeHostEngine(gController, kTestEngineType, "test", "Test engine");
    ASSERT_NE(domain, nullptr);
    gRecognizerList = TRecognizerList::Make();
    auto* recognizer = new TWRecRecognizer;
    recognizer->Init(domain, kTestEngineType, 18, 0x01, 1);
    recognizer->InitServices(kTextServices, kTextServices);
    ASSERT_EQ(gRecognizerList->AddRecognizer(recognizer), 0);
    gWordID = kTestEngineType;
    // Ink that is no word is inked off with the user's pen.
    SetPreference(RefVar(Intern("userPenSize")), RefVar(MAKEINT(1)));
  }
  void TearDown() override {
    for (unsigned long i = 0; i < gRecognizerList->Count(); ++i)
      delete gRecognizerList->GetRecognizer(i);
    gRecognizerList->Dispose();
    gController->RegisterArbiter(nullptr);
    gArbiter->Dispose();
    gArbiter = fSavedArbiter;
    gController->Dispose();
    gController = fSavedController;
    gRecognizerList = fSavedList;
    gWordID = fSavedWordID;
    gNewHostWordEngineHook = fSavedHook;
    RerecognitionTest::TearDown();
  }
  // A stroke bundle of strokes, each a short horizontal line at the given height.
  static Ref Bundle(std::initializer_list<long> heights) {
    RefVar strokes(MakeArray(0));
    for (long v : heights) {
      RefVar points(MakeArray(0));
      for (long h = 10; h <= 40; h += 3) {
        AddArraySlot(points, RefVar(MAKEINT(v)));
        AddArraySlot(points, RefVar(MAKEINT(h)));
      }
      AddArraySlot(strokes, points);
    }
    return MakeStrokeBundle(strokes, 0);
  }
  // The first word of each word info of a correction info, each followed by ";" ("-" for none).
  static std::string Words(const RefVar& correction) {
    RefVar info(GetFrameSlotRef(correction.Get(), Intern("info")));
    if (!IsArray(info)) return "<no info>";
    std::string out;
    for (long i = 0; i < Length(info); ++i) {
      RefVar words(GetFrameSlotRef(GetArraySlotRef(info.Get(), i), Intern("words")));
      if (IsArray(words) && Length(words) > 0)
        out += Chars(GetFrameSlotRef(GetArraySlotRef(words.Get(), 0), Intern("word")));
      else
        out += "-";
      out += ";";
    }
    return out;
  }

  TController* fSavedController = nullptr;
  TStdArbiter* fSavedArbiter = nullptr;
  TRecognizerList* fSavedList = nullptr;
  unsigned long fSavedWordID = 0;
  TWRecognizer* (*fSavedHook)(const char*) = nullptr;
};

TEST_F(RerecognitionEngineTest, StrokeBundlesAreRecognizedItemByItemOrTogether) {
  RefVar items(MakeArray(2));
  SetArraySlotRef(items, 0, RefVar(Bundle({20})));
  SetArraySlotRef(items, 1, RefVar(Bundle({20, 30})));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("testItems")), items);
  // One word for each item.
  RefVar separately(Evaluate("Recognize(testItems, nil, nil)"));
  ASSERT_TRUE(IsFrame(separately));
  EXPECT_EQ(Words(separately), "a;ab;");
  EXPECT_EQ(gBulkStrokes, nullptr);
  // One word of all the strokes.
  RefVar together(Evaluate("Recognize(testItems, nil, true)"));
  ASSERT_TRUE(IsFrame(together));
  EXPECT_EQ(Words(together), "abc;");
  // Nothing is left pending in the controller.
  EXPECT_EQ(gController->fPieceList->Count(), 0u);
  EXPECT_EQ(gController->fUnitList->Count(), 0u);
  // No items, or what is not an array, recognize nothing.
  EXPECT_TRUE(ISNIL(Evaluate("Recognize([], nil, nil)")));
  EXPECT_TRUE(ISNIL(Evaluate("Recognize(3, nil, true)")));
  // An item that gives no strokes fails the whole call.
  SetArraySlotRef(items, 1, RefVar(Evaluate("{ink: nil}")));
  EXPECT_TRUE(ISNIL(RecognizeStrokes(items, RefVar(NILREF), true)));
  EXPECT_TRUE(ISNIL(RecognizeStrokes(items, RefVar(NILREF), false)));
}

// The ink of a polygon view, two strokes relative to the view, as the ink services expand it.
TStroke** TwoStrokesOfInk(const RefVar&) {
  auto** strokes = new TStroke*[3];
  for (long k = 0; k < 2; ++k) {
    strokes[k] = TStroke::Make(0);
    for (long h = 2; h <= 30; h += 2) {
      TabPt sample{static_cast<Fixed>(h * kFixedOne), static_cast<Fixed>((4 + 8 * k) * kFixedOne), 4, 0};
      strokes[k]->AddPoint(&sample);
    }
    strokes[k]->EndStroke();
  }
  strokes[2] = nullptr;
  return strokes;
}

// A drawing kept as ink, recognized again: once its ink reads as a word the word goes to the edit view
// under it as text and the drawing goes; ink that reads as nothing stays a drawing.
TEST_F(RerecognitionEngineTest, AnInkDrawingThatReadsAsAWordBecomesText) {
  gRerecognitionInkHooks.inkExpand = TwoStrokesOfInk;
  // The word's unit reaches the edit view in a command, and the edit view makes a paragraph for it
  // through the hook the paragraph view installs with its class.
  struct Restore {
    bool (*live)(const void*) = gPenInputServices.isLiveUnit;
    ~Restore() { gPenInputServices.isLiveUnit = live; }
  } restore;
  gPenInputServices.isLiveUnit = IsLivePublicUnit;
  TView* edit =
      Open("{viewClass: 77, viewFlags: 0x1A01, viewBounds: {left: 0, top: 0, right: 200, bottom: 200}}");
  ASSERT_NE(edit, nullptr);
  auto drawing = [&] {
    RefVar form(MakePolygonForm(nullptr, 0, kPolyKindInk, Rect{40, 30, 60, 70}, 1));
    SetFrameSlot(form, RefVar(Intern("viewFlags")), RefVar(MAKEINT(0x1209)));
    SetFrameSlot(form, RefVar(Intern("ink")), RefVar(AllocateBinary(RefVar(Intern("ink")), 16)));
    TView* view = edit->AddView(form);
    EXPECT_TRUE(view != nullptr && view->DerivedFrom(kPolygonViewClass));
    return view;
  };
  auto present = [&](TView* view) {
    for (long i = 0; i < edit->children->Count(); ++i)
      if (edit->children->At(i) == view) return true;
    return false;
  };
  gTestEngineSilent = true;
  TView* unread = drawing();
  TPolygonView::RecognizePoly(unread, false, RefVar(NILREF));
  EXPECT_TRUE(present(unread));
  gTestEngineSilent = false;
  TView* read = drawing();
  TPolygonView::RecognizePoly(read, true, RefVar(NILREF));
  EXPECT_FALSE(present(read));
  EXPECT_TRUE(present(unread));
  EXPECT_EQ(gCheckmarkUp, 1);  // the arrow was shown over it
  std::string texts;
  for (long i = 0; i < edit->children->Count(); ++i) {
    auto* child = static_cast<TView*>(edit->children->At(i));
    if (child->DerivedFrom(kParagraphViewClassID))
      texts += Chars(static_cast<TParagraphView*>(child)->Text()) + ";";
  }
  EXPECT_EQ(texts, "ab;");
}

TEST_F(RerecognitionEngineTest, StrokesThatGiveNoWordAreNotWords) {
  gTestEngineSilent = true;
  RefVar items(MakeArray(1));
  SetArraySlotRef(items, 0, RefVar(Bundle({20, 30})));
  RefVar result(RecognizeStrokes(items, RefVar(NILREF), false));
  ASSERT_TRUE(IsFrame(result));
  RefVar info(GetFrameSlotRef(result.Get(), Intern("info")));
  ASSERT_TRUE(IsArray(info));
  for (long i = 0; i < Length(info); ++i) {
    RefVar words(GetFrameSlotRef(GetArraySlotRef(info.Get(), i), Intern("words")));
    EXPECT_TRUE(!IsArray(words) || Length(words) == 0) << i;
  }
  EXPECT_EQ(gBulkStrokes, nullptr);
}

}  // namespace
}  // namespace rerecognition_test
