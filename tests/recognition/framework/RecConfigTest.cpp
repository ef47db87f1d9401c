// Recognition configuration frames: input masks from a frame's slots, preparing frames over the
// user's configuration and a view's settings, the builders for views, templates and deferred ink,
// custom dictionaries, the view that carries the settings, the letter geometry records both ways and
// the three view functions for scripts. Booted: the configuration prototypes are ROM objects.
#include <gtest/gtest.h>

#include <cstring>

#include "base/RomBugs.h"
#include "interpreter/VariableLookup.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/Symbols.h"
#include "recognition/framework/RecConfig.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewCommands.h"

namespace rec_config_test {

class TEditTestView : public TView {
 public:
  long ClassID() const override { return kEditViewClass; }
};
class TParagraphTestView : public TView {
 public:
  long ClassID() const override { return kParagraphViewClass; }
};

Ref Get(const RefVar& frame, const char* name) {
  return GetProtoVariable(frame, RefVar(Intern(name)), nullptr);
}
Ref Inherited(const RefVar& frame, const char* name) {
  return GetVariable(frame, RefVar(Intern(name)), nullptr, false);
}
bool Has(const RefVar& frame, const char* name) {
  return FrameHasSlotRef(frame.Get(), Intern(name)) != 0;
}
long Mask(const RefVar& frame) {
  Ref mask = Get(frame, "inputmask");
  return ISINT(mask) ? static_cast<long>(RINT(mask)) : -1;
}

const char* const kBounds = "viewBounds: {left: 0, top: 0, right: 20, bottom: 20}";

std::string ViewSource(const char* flags, const char* extra = "") {
  return std::string("{viewClass: 74, viewFlags: ") + flags + ", " + kBounds + extra + "}";
}

}  // namespace rec_config_test

using namespace rec_config_test;

class RecConfigTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RegisterViewClass(kEditViewClass, [] { return static_cast<TView*>(new TEditTestView); });
    RegisterViewClass(kParagraphViewClass, [] { return static_cast<TView*>(new TParagraphTestView); });
  }
  void TearDown() override {
    RegisterViewClass(kEditViewClass, nullptr);
    RegisterViewClass(kParagraphViewClass, nullptr);
    BootedViewTest::TearDown();
  }
  Ref ContextOf(TView* view) { return view->context.Get(); }
};

TEST_F(RecConfigTest, InputMasksFollowTheAllowAndDoSlots) {
  struct Case {
    const char* config;
    long base;
    bool noAllowCheck;
    long expected;
  };
  const Case cases[] = {
      {"{}", 0xA00, false, 0xA00},
      {"{allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true}", 0xA00, false,
       0x1A00},
      {"{allowTextRecognition: true, doTextRecognition: true, lettersCursiveOption: true}", 0xA00, false,
       0x6A00},
      {"{allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true, "
       "lettersCursiveOption: true}",
       0, false, 0x7000},
      {"{allowTextRecognition: true, doTextRecognition: true, numbersCursiveOption: true}", 0, false,
       0x1C2000},
      // Punctuation alone adds nothing; with another kind it adds its bit.
      {"{allowTextRecognition: true, doTextRecognition: true, punctuationcursiveoption: true}", 0xA00, false,
       0xA00},
      {"{allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true, "
       "punctuationcursiveoption: true}",
       0, false, 0x9000},
      {"{allowTextRecognition: true, doTextRecognition: nil, wordsCursiveOption: true}", 0xA00, false, 0xA00},
      {"{doTextRecognition: true, wordsCursiveOption: true}", 0xA00, false, 0xA00},
      {"{doTextRecognition: true, wordsCursiveOption: true}", 0xA00, true, 0x1A00},
      // Allowing is looked up along _proto only; doing is inherited through _parent too.
      {"{_proto: {allowTextRecognition: true}, doTextRecognition: true, wordsCursiveOption: true}", 0, false,
       0x1000},
      {"{_parent: {allowTextRecognition: true}, doTextRecognition: true, wordsCursiveOption: true}", 0, false,
       0},
      {"{allowTextRecognition: true, _parent: {doTextRecognition: true, wordsCursiveOption: true}}", 0, false,
       0x1000},
      {"{allowShapeRecognition: true, doShapeRecognition: true}", 0xA00, false, 0x10A00},
      {"{doShapeRecognition: true}", 0xA00, false, 0xA00},
      {"{doShapeRecognition: true}", 0xA00, true, 0x10A00},
      // Without shapes allowed, the text bits found so far stand.
      {"{allowTextRecognition: true, doTextRecognition: true, wordsCursiveOption: true, doShapeRecognition: "
       "true}",
       0, false, 0x1000},
  };
  for (const Case& c : cases) {
    RefVar config(Evaluate(c.config));
    EXPECT_EQ(static_cast<long>(BuildInputMask(config, static_cast<uint64_t>(c.base), c.noAllowCheck)),
              c.expected)
        << c.config << " base " << c.base << " noAllowCheck " << c.noAllowCheck;
  }
}

TEST_F(RecConfigTest, PreparingPutsTheFrameOverTheUserConfigurationAndIsHarmlessTwice) {
  RefVar config(Evaluate("{doTextRecognition: true}"));
  RefVar prepared(PrepRecConfig(nullptr, config));
  EXPECT_NE(prepared.Get(), config.Get());
  EXPECT_EQ(GetFrameSlotRef(prepared.Get(), Intern("_proto")), config.Get());
  EXPECT_EQ(GetFrameSlotRef(prepared.Get(), Intern("_parent")), Evaluate("vars.userConfiguration"));
  EXPECT_EQ(PrepRecConfig(nullptr, prepared), prepared.Get());
}

TEST_F(RecConfigTest, AViewsRecognitionSettingsComeBetweenTheFrameAndTheUserConfiguration) {
  Evaluate("vars.userConfiguration.doShapeRecognition := true");
  TView* view = Open(ViewSource("1", ", _recogSettings: {doTextRecognition: true}").c_str());
  ASSERT_NE(view, nullptr);
  RefVar settings(Slot(view, "_recogSettings"));
  RefVar prepared(PrepRecConfig(view, RefVar(Evaluate("{}"))));
  RefVar parent(GetFrameSlotRef(prepared.Get(), Intern("_parent")));
  EXPECT_EQ(Inherited(prepared, "doTextRecognition"), TRUEREF);
  EXPECT_EQ(Inherited(prepared, "doShapeRecognition"), TRUEREF);
  EXPECT_EQ(GetFrameSlotRef(parent.Get(), Intern("_proto")), Evaluate("vars.userConfiguration"));
  // The view's own settings frame is left as it was.
  EXPECT_NE(parent.Get(), settings.Get());
  EXPECT_FALSE(Has(settings, "_proto"));
}

TEST_F(RecConfigTest, AViewAllowingAnythingTakesTheUsersPreferences) {
  Evaluate(
      "vars.userConfiguration := {doTextRecognition: true, wordsCursiveOption: true, "
      "doShapeRecognition: true}");
  RefVar frame(BuildRCView(nullptr, 0x1FFFE00));
  EXPECT_EQ(Mask(frame), 0x11A00);
  EXPECT_EQ(Get(frame, "allowTextRecognition"), TRUEREF);
  RefVar none(BuildRCView(nullptr, 0x200));
  EXPECT_EQ(Mask(none), 0x200);
  EXPECT_EQ(Get(none, "allowTextRecognition"), NILREF);
  EXPECT_EQ(static_cast<long>(BuildInputMask(none, 0, false)), 0);
}

TEST_F(RecConfigTest, CustomDictionariesAreCountedAndCopied) {
  struct Case {
    const char* flags;
    const char* dictionaries;
    long count;
  };
  const Case cases[] = {
      {"0x1000201", "[1, 2, 3]", 3}, {"0x1000201", "7", 1},      {"0x1000201", "nil", 0},
      {"0x201", "[1, 2, 3]", 0},     {"0x1FFFE01", "[1, 2]", 0},
  };
  for (const Case& c : cases) {
    std::string extra = std::string(", dictionaries: ") + c.dictionaries;
    TView* view = Open(ViewSource(c.flags, extra.c_str()).c_str());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(CountCustomDictionaries(view), c.count) << c.flags << " " << c.dictionaries;
    RefVar frame(BuildRCView(view, 0x200));
    EXPECT_EQ(Has(frame, "dictionaries"), c.count > 0) << c.flags << " " << c.dictionaries;
  }
  EXPECT_EQ(CountCustomDictionaries(nullptr), 0);
}

TEST_F(RecConfigTest, TemplateConfigurationsKeepTheirMaskUnlessAskedToRebuildIt) {
  RefVar given(BuildRCProto(nullptr, RefVar(Evaluate("{inputmask: 0x1234}"))));
  EXPECT_EQ(Mask(given), 0x1234);
  EXPECT_TRUE(Has(given, "inputmask"));
  RefVar rebuilt(
      BuildRCProto(nullptr, RefVar(Evaluate("{inputmask: 0x1234, BuildInputMask: true, "
                                            "allowShapeRecognition: true, doShapeRecognition: true}"))));
  EXPECT_EQ(Mask(rebuilt), 0x10A00);
  RefVar based(BuildRCProto(nullptr, RefVar(Evaluate("{baseInputMask: 0x200}"))));
  EXPECT_EQ(Mask(based), 0x200);
  ThrownView bad = CatchView([&] { BuildRCProto(nullptr, RefVar(Evaluate("{inputmask: \"x\"}"))); });
  EXPECT_TRUE(bad.thrown);
  EXPECT_EQ(bad.code, kFramesErrNotAnInteger);
  ThrownView badBase = CatchView([&] { BuildRCProto(nullptr, RefVar(Evaluate("{baseInputMask: 'x}"))); });
  EXPECT_EQ(badBase.code, kFramesErrNotAnInteger);
}

TEST_F(RecConfigTest, BuildingForAViewUsesTheTestConfigTheRecConfigOrTheFlags) {
  Evaluate("vars.userConfiguration := {testConfig: {inputmask: 0x42}}");
  EXPECT_EQ(Mask(RefVar(BuildRecConfig(nullptr, 0x1FFFE00))), 0x42);
  TView* plain = Open(ViewSource("0x201").c_str());
  EXPECT_EQ(Mask(RefVar(BuildRecConfig(plain, 0x200))), 0x200);
  TView* configured = Open(ViewSource("0x201", ", recConfig: {inputmask: 0x2A00}").c_str());
  EXPECT_EQ(Mask(RefVar(BuildRecConfig(configured, 0x200))), 0x2A00);
  // Ink words with text allowed and done: the caller's mask and the dictionaries.
  TView* inkText = Open(ViewSource("0x1000201",
                                   ", dictionaries: [5], recConfig: {doInkWordRecognition: true, "
                                   "allowTextRecognition: true, doTextRecognition: true}")
                            .c_str());
  RefVar frame(BuildRecConfig(inkText, 0x1A00));
  EXPECT_EQ(Mask(frame), 0x1A00);
  EXPECT_TRUE(Has(frame, "dictionaries"));
  // Ink words without text: the template's own mask.
  TView* inkOnly =
      Open(ViewSource("0x201", ", recConfig: {doInkWordRecognition: true, inputmask: 0x600}").c_str());
  EXPECT_EQ(Mask(RefVar(BuildRecConfig(inkOnly, 0x1A00))), 0x600);
  EXPECT_TRUE(UsesLetters(Open(ViewSource("1", ", recConfig: {rcSingleLetters: true}").c_str())));
  EXPECT_FALSE(UsesLetters(plain));
}

TEST_F(RecConfigTest, DeferredRecognitionAsksForTextOnly) {
  EXPECT_EQ(BuildRecConfigForDeferred(nullptr, 0x1FFFE00), NILREF);
  TView* view = Open(ViewSource("0x201", ", recConfig: {doInkWordRecognition: true}").c_str());
  RefVar frame(BuildRecConfigForDeferred(view, 0x11E00));
  EXPECT_EQ(Mask(frame), 0x1000);
  EXPECT_EQ(Get(frame, "allowTextRecognition"), TRUEREF);
  EXPECT_EQ(Get(frame, "doTextRecognition"), TRUEREF);
  EXPECT_TRUE(Has(frame, "doInkWordRecognition"));
  EXPECT_EQ(Get(frame, "doInkWordRecognition"), NILREF);
  EXPECT_EQ(Get(frame, "speedCursiveOption"), MAKEINT(2));
  EXPECT_TRUE(Has(frame, "letterSpaceCursiveOption"));
  // A configuration without ink words is prepared as it is.
  TView* plain = Open(ViewSource("0x201", ", recConfig: {wordsCursiveOption: 7}").c_str());
  EXPECT_EQ(Inherited(RefVar(BuildRecConfigForDeferred(plain, 0x1200)), "wordsCursiveOption"), MAKEINT(7));
}

TEST_F(RecConfigTest, AParagraphDefersToAnEditViewAboveIt) {
  TView* edit = Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}}");
  ASSERT_NE(edit, nullptr);
  TView* child =
      Open("{viewClass: 81, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}", edit);
  TView* middle = Open(ViewSource("1").c_str(), edit);
  TView* grandchild =
      Open("{viewClass: 81, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}", middle);
  TView* alone = Open("{viewClass: 81, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* plainChild = Open(ViewSource("1").c_str(), edit);
  EXPECT_EQ(GetRecognitionView(edit), edit);
  EXPECT_EQ(GetRecognitionView(child), edit);
  EXPECT_EQ(GetRecognitionView(grandchild), edit);
  EXPECT_EQ(GetRecognitionView(alone), alone);
  EXPECT_EQ(GetRecognitionView(plainChild), plainChild);
}

TEST_F(RecConfigTest, InkAndInkWordsFollowTheViewsConfiguration) {
  struct Case {
    const char* flags;
    const char* extra;
    bool ink;
    bool inkWords;
  };
  const Case cases[] = {
      {"0x1FFFE01", "", true, true},
      {"0x201", "", true, false},
      {"0x201", ", recConfig: {doRawInkRecognition: nil}", false, false},
      {"0x201", ", recConfig: {doRawInkRecognition: true, doInkWordRecognition: true}", true, true},
      {"0x201", ", recConfig: {_proto: {doRawInkRecognition: nil}}", false, false},
  };
  for (const Case& c : cases) {
    TView* view = Open(ViewSource(c.flags, c.extra).c_str());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(ViewAllowsInk(view), c.ink) << c.flags << c.extra;
    EXPECT_EQ(ViewAllowsInkWords(view), c.inkWords) << c.flags << c.extra;
    RefVar frame(ContextOf(view));
    EXPECT_EQ(FViewAllowsInk(RefVar(), frame), c.ink ? TRUEREF : NILREF);
    EXPECT_EQ(FViewAllowsInkWords(RefVar(), frame), c.inkWords ? TRUEREF : NILREF);
  }
}

TEST_F(RecConfigTest, TheViewFunctionsWantAnOpenView) {
  TView* view = Open(ViewSource("0x201").c_str());
  RefVar frame(ContextOf(view));
  view->RemoveView();
  for (auto function : {FViewAllowsInk, FViewAllowsInkWords}) {
    ThrownView thrown = CatchView([&] { function(RefVar(), frame); });
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.message, "nil view");
  }
  EXPECT_EQ(FViewWorksWithCombCorrector(RefVar(), frame), NILREF);
  EXPECT_EQ(FViewWorksWithCombCorrector(RefVar(), RefVar(MAKEINT(3))), NILREF);
  TView* edit = Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* paragraph =
      Open("{viewClass: 81, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* plain = Open(ViewSource("1").c_str());
  EXPECT_EQ(FViewWorksWithCombCorrector(RefVar(), RefVar(ContextOf(edit))), TRUEREF);
  EXPECT_EQ(FViewWorksWithCombCorrector(RefVar(), RefVar(ContextOf(paragraph))), TRUEREF);
  EXPECT_EQ(FViewWorksWithCombCorrector(RefVar(), RefVar(ContextOf(plain))), NILREF);
}

TEST_F(RecConfigTest, IntegerSlotsReadNilAsZeroAndZeroWritesNothing) {
  RefVar frame(Evaluate("{a: 5, b: nil, c: \"x\"}"));
  EXPECT_EQ(GetNonNilInt(frame, "a"), 5);
  EXPECT_EQ(GetNonNilInt(frame, "b"), 0);
  EXPECT_EQ(GetNonNilInt(frame, "missing"), 0);
  EXPECT_EQ(CatchView([&] { GetNonNilInt(frame, "c"); }).code, kFramesErrNotAnInteger);
  SetNonNilInt(frame, "a", 0);
  EXPECT_EQ(GetNonNilInt(frame, "a"), 5);
  SetNonNilInt(frame, "a", -3);
  EXPECT_EQ(GetNonNilInt(frame, "a"), -3);
}

TEST_F(RecConfigTest, LetterGeometryRecordsAreBigEndianBothWays) {
  WordBaseInfo zero{};
  RefVar unchanged(ToObject(&zero));
  EXPECT_EQ(Get(unchanged, "base"), MAKEINT(0));
  EXPECT_EQ(Get(unchanged, "descent"), MAKEINT(0));

  RefVar base(Evaluate("{base: 300, smallHeight: 0x1FF, bigHeight: -2, descent: nil}"));
  WordBaseInfo info{};
  FromObject(base, &info);
  const uint8_t expected[8] = {0x01, 0x2C, 0x01, 0xFF, 0xFF, 0xFE, 0x00, 0x00};
  EXPECT_EQ(std::memcmp(&info, expected, sizeof expected), 0);
  RefVar back(ToObject(&info));
  EXPECT_EQ(Get(back, "base"), MAKEINT(300));
  EXPECT_EQ(Get(back, "smallHeight"), MAKEINT(0x1FF));
  EXPECT_EQ(Get(back, "bigHeight"), MAKEINT(-2));
  EXPECT_EQ(Get(back, "descent"), MAKEINT(0));

  RefVar grid(Evaluate("{boxLeft: 1, boxRight: 2, xSpace: 0x123, boxTop: 4, boxBottom: 5, ySpace: 0x106}"));
  RecGridInfo gridInfo{};
  FromObject(grid, &gridInfo);
  const uint8_t gridExpected[12] = {0, 4, 0, 5, 0x01, 0x06, 0, 1, 0, 2, 0x01, 0x23};
  EXPECT_EQ(std::memcmp(&gridInfo, gridExpected, sizeof gridExpected), 0);
  RefVar gridBack(ToObject(&gridInfo));
  for (const char* slot : {"boxLeft", "boxRight", "xSpace", "boxTop", "boxBottom", "ySpace"})
    EXPECT_EQ(Get(gridBack, slot), Get(grid, slot)) << slot;

  // The handheld kept only the low byte of the heights and the spacings.
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  FromObject(base, &info);
  FromObject(grid, &gridInfo);
  RomBugFixedState() = saved;
  EXPECT_EQ(ReadRecordField(info.base), 300);
  EXPECT_EQ(ReadRecordField(info.smallHeight), 0xFF);
  EXPECT_EQ(ReadRecordField(info.bigHeight), 0xFE);
  EXPECT_EQ(ReadRecordField(gridInfo.xSpace), 0x23);
  EXPECT_EQ(ReadRecordField(gridInfo.ySpace), 0x06);
  EXPECT_EQ(ReadRecordField(gridInfo.boxTop), 4);
}
