// The cursive word recognizer: installation into a recognition manager's parts with both domains,
// sleep and wake saving and restoring the letter weights through the global functions, the letter-
// weight and learning-data natives, the conversion of letter weights, the word check and the
// configuration of an area's blocks from a view's frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interpreter/Functions.h"
#include "interpreter/Locale.h"
#include "interpreter/ObjectNatives.h"
#include "kernel/NameServer.h"
#include "objects/ArraySlots.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/natives/LetterImages.h"
#include "recognition/dictionaries/natives/WordChecks.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WRecDomain.h"
#include "tests/recognition/dictionaries/natives/LetterImagesTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace word_recognizer_test {
namespace {

// Exercises the recognizer through a fixture that replaces the controller, installs the recognizer
// into it, and then reads single variant weights before and after each step to see what a native,
// a sleep or a wake has changed. Two C functions published as script globals count their calls and
// carry the weights from one sleep to the next wake in a shared reference. They must be defined
// before the installation, because installing already calls both. The table, field type and
// learning data checks need no installed recognizer.
struct SCalls {
  long saves = 0;
  long loads = 0;
  // The letter-set selection in force during the latest call of either function; -1 while neither
  // has been called.
  long selectionSeen = -1;
};
SCalls gCalls;
// Lives from the fixture's SetUp to its TearDown, so the two functions below, which dereference
// it, may run only in between.
RefStruct* gSavedWeights = nullptr;

// Stores nil when no weight differs from the defaults, so an array in gSavedWeights proves that
// there was something to keep.
Ref SaveLetterWeights(const RefVar&) {
  ++gCalls.saves;
  gCalls.selectionSeen = static_cast<long>(gLetterSetSelection);
  *gSavedWeights = FGetLetterWeights(RefVar(NILREF));
  return NILREF;
}

// With nothing saved yet this passes nil on, which FSetLetterWeights accepts and which leaves the
// weights as they are.
Ref LoadLetterWeights(const RefVar&) {
  ++gCalls.loads;
  gCalls.selectionSeen = static_cast<long>(gLetterSetSelection);
  FSetLetterWeights(RefVar(NILREF), RefVar(gSavedWeights->Get()));
  return NILREF;
}

// Publishes a C function without arguments under a script name. Call it before Install, or the
// load and save made by the installation find no function and are not counted.
void DefineGlobal(const char* name, Ref (*function)(const RefVar&)) {
  RefVar fn(MakeCFunction(function, 0, ""));
  FDefGlobalFn(RefVar(NILREF), RefVar(Intern(name)), fn);
}

class WordRecognizerTest : public letter_images_test_support::WordDomainFixture {
 protected:
  void SetUp() override {
    WordDomainFixture::SetUp();
    RefVar configuration(AllocateFrame());
    SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("userConfiguration")), configuration);
    gSavedWeights = new RefStruct(NILREF);
    gCalls = SCalls{};
    fSelection = gLetterSetSelection;
    // The tests depend on selection 2: the round trip looks for its weights in slot 2, and
    // installation and sleep are checked to come back to 2.
    SetLetterSet(2);
  }
  // The recognizers are deleted while the list can still name them, then the list goes, then the
  // pointers to it are cleared. Only the manager's copy of the controller pointer is cleared here;
  // fController still names the controller for the base class.
  void TearDown() override {
    RemoveWordRecognizerHooks();
    if (gRecognition.fRecognizers != nullptr) {
      for (unsigned long i = 0; i < gRecognition.fRecognizers->Count(); ++i)
        delete gRecognition.fRecognizers->GetRecognizer(i);
      gRecognition.fRecognizers->Dispose();
    }
    gRecognizerList = gRecognition.fRecognizers = nullptr;
    gRecognition.fController = nullptr;
    delete gSavedWeights;
    gSavedWeights = nullptr;
    gLetterSetSelection = fSelection;
    WordDomainFixture::TearDown();
  }
  // Gives null when the list has no recognizer for the word unit type, so callers check the result
  // first. The controller from SetUp is gone afterwards; use fController, which names the new one.
  TWordRecognizer* Install() {
    gRecognition.fController = fController;
    gRecognizerList = gRecognition.fRecognizers = TRecognizerList::Make();
    // The fixture's domains stand aside for the recognizer's own.
    fController->Dispose();
    // All three pointers have to name the same new controller, since the recognizer installs
    // through the manager while the tests look domains up through fController.
    gController = fController = gRecognition.fController = TController::Make();
    InstallWordRecognizer(&gRecognition);
    return static_cast<TWordRecognizer*>(gRecognition.fRecognizers->FindRecognizer(kCursiveWordUnitType));
  }
  // Opens and closes the weights on every call, so it sees data that a sleep, reset or load has
  // freed or replaced since the last reading. No handle is kept across such a step.
  long WeightOf(long code, long group) {
    Handle weights = LIBeginWeights();
    long weight = LIGetVariantWeight(weights, code, group);
    LIEndWeights(weights);
    return weight;
  }
  // Writes one variant of the current letter set. A value other than the default is what makes
  // FGetLetterWeights answer something other than nil.
  void SetWeight(long code, long group, long weight) {
    Handle weights = LIBeginWeights();
    EXPECT_EQ(LISetVariantWeight(weights, code, group, weight), 0);
    LIEndWeights(weights);
  }

  unsigned long fSelection = 2;
};

// Installed while a kernel task runs, the recognizer tells tasks through the gestalt that it is there:
// selector 0x2000008 answers 4 bytes, the first 1, and the selector is taken. (The world runs in a
// child process: its checks are made there.)
TEST_F(WordRecognizerTest, InstallationInATaskRegistersTheCursiveGestalt) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
    ASSERT_EQ(InitNameServer(), 0);
    ASSERT_NE(Install(), nullptr);
    TUGestalt gestalt;
    // Filled with 9 so that the zeros in the answer are known to be written, not left over. The
    // size goes in as the buffer's 8 and comes back as the 4 bytes answered.
    uint8_t bytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    unsigned long size = sizeof bytes;
    EXPECT_EQ(gestalt.Gestalt(kWordRecognizerGestalt, bytes, &size), 0);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 0, 0, 0}));
    static uint8_t other[4] = {2, 0, 0, 0};
    EXPECT_NE(gestalt.RegisterGestalt(kWordRecognizerGestalt, other, sizeof other), 0);
  }})));
}

TEST(WordRecognizerFieldTypes, FollowTheInputMask) {
  // Bits add up: 0x1000 gives 1 and 0x2000 gives 2, so 0x3000 gives 3, and 0x8000 with 0x2000
  // gives 8 + 2 = 10. The single bit 0x1000000 gives 3 as well, and 0x400 adds nothing.
  struct Case {
    uint64_t mask;
    unsigned long type;
  } cases[] = {{0, 0},        {0x2000, 2},    {0x1000, 1}, {0x3000, 3}, {0x4000, 4}, {0x8000 | 0x2000, 10},
               {0x20000, 16}, {0x1000000, 3}, {0x400, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(FieldTypeOfMask(c.mask), c.type) << std::hex << c.mask;
}

TEST_F(WordRecognizerTest, InstallationMakesBothDomainsAndWakesAndSleepsOnce) {
  DefineGlobal("saveLetterWeights", SaveLetterWeights);
  DefineGlobal("loadLetterWeights", LoadLetterWeights);
  TWordRecognizer* recognizer = Install();
  ASSERT_NE(recognizer, nullptr);
  EXPECT_EQ(recognizer->Command(), kWordRecognizerCommand);
  EXPECT_EQ(recognizer->ServicesPossible(), kTextServices);
  EXPECT_NE(fController->GetTypedDomain(kCursiveWordUnitType), nullptr);
  EXPECT_NE(fController->GetTypedDomain(UnitTypeCode("STXR")), nullptr);
  EXPECT_EQ(recognizer->Domain(), fController->GetTypedDomain(kCursiveWordUnitType));
  EXPECT_NE(recognizer->fStrXrDomain, nullptr);
  EXPECT_EQ(gCalls.loads, 1);
  EXPECT_EQ(gCalls.saves, 1);
  // The functions run under selection 0 although the test chose 2; the checks below make sure that
  // the caller's selection is put back afterwards.
  EXPECT_EQ(gCalls.selectionSeen, 0);
  EXPECT_EQ(gLetterSetSelection, 2u);
  EXPECT_EQ(GetLetterSet(), 2);
}

TEST_F(WordRecognizerTest, SleepSavesTheWeightsAndWakeRestoresThem) {
  DefineGlobal("saveLetterWeights", SaveLetterWeights);
  DefineGlobal("loadLetterWeights", LoadLetterWeights);
  TWordRecognizer* recognizer = Install();
  ASSERT_NE(recognizer, nullptr);
  // The default here is 2, so writing 0 is a real difference and the sleep has an array to save
  // instead of nil.
  EXPECT_EQ(WeightOf('a', 1), 2);
  SetWeight('a', 1, 0);
  EXPECT_EQ(WeightOf('a', 1), 0);
  recognizer->Sleep();
  EXPECT_TRUE(IsArray(gSavedWeights->Get()));
  // Sleep freed the learning data: the defaults are back until the wake loads the saved weights.
  EXPECT_EQ(WeightOf('a', 1), 2);
  recognizer->WakeUp();
  EXPECT_EQ(WeightOf('a', 1), 0);
  // One call of each comes from the installation, the second from the explicit sleep and wake.
  EXPECT_EQ(gCalls.saves, 2);
  EXPECT_EQ(gCalls.loads, 2);
}

TEST_F(WordRecognizerTest, WithoutTheGlobalFunctionsSleepAndWakeStillWork) {
  TWordRecognizer* recognizer = Install();
  ASSERT_NE(recognizer, nullptr);
  recognizer->Sleep();
  recognizer->WakeUp();
  EXPECT_EQ(gLetterSetSelection, 2u);
}

TEST_F(WordRecognizerTest, LetterWeightsRoundTripThroughTheNatives) {
  RefVar nil(NILREF);
  EXPECT_TRUE(ISNIL(FGetLetterWeights(nil)));  // nothing differs from the defaults
  // The default of this variant is 1, so 2 marks letter set 2 as changed and the native has an
  // answer to give.
  SetWeight('b', 0, 2);
  RefVar weights(FGetLetterWeights(nil));
  ASSERT_TRUE(IsArray(weights.Get()));
  // Slots are indexed by letter-set selection: the changed set 2 is in slot 2 as a binary, and the
  // untouched set 0 has nil in its slot.
  ASSERT_EQ(Length(weights.Get()), 5);
  RefVar mine(GetArraySlotRef(weights.Get(), 2));
  ASSERT_TRUE(IsBinary(mine.Get()));
  EXPECT_EQ(Length(mine.Get()), kLetterWeightsSize);
  EXPECT_EQ(GetArraySlotRef(weights.Get(), 0), NILREF);
  FResetLearningDefaults(nil);
  EXPECT_EQ(WeightOf('b', 0), 1);
  EXPECT_TRUE(ISNIL(FGetLetterWeights(nil)));
  FSetLetterWeights(nil, weights);
  EXPECT_EQ(WeightOf('b', 0), 2);
  // A single binary goes to the current selection.
  FResetLearningDefaults(nil);
  FSetLetterWeights(nil, mine);
  EXPECT_EQ(WeightOf('b', 0), 2);
  EXPECT_EQ(gLetterSetSelection, 2u);
  // Nil is no reset: the weight of 2 set just before must survive it.
  FSetLetterWeights(nil, nil);
  EXPECT_EQ(WeightOf('b', 0), 2);
}

TEST_F(WordRecognizerTest, ConversionMovesBytesByTheTablesRows) {
  // The handheld form has a header before the rows. Rows start at code 32, so the letter a is row
  // 97 - 32 = 65.
  std::vector<uint8_t> handheld(kLetterWeightsHeaderSize + kLetterWeightsSize, 0);
  long rowA = ('a' - 32) * kConversionColumns;
  for (long column = 0; column < kConversionColumns; ++column)
    handheld[static_cast<size_t>(kLetterWeightsHeaderSize + rowA + column)] =
        static_cast<uint8_t>(10 + column);
  handheld[kLetterWeightsHeaderSize + ('z' - 32) * kConversionColumns + 3] = 99;
  handheld[kLetterWeightsHeaderSize + 0] = 77;  // the space maps nothing
  RefVar binary(CursiveDataTestSupport::MakeBinary(handheld));
  RefVar converted(ConvertLetterWeights(binary, 0, 0));
  ASSERT_TRUE(IsBinary(converted.Get()));
  ASSERT_EQ(Length(converted.Get()), kLetterWeightsSize);
  const auto* out = reinterpret_cast<const uint8_t*>(BinaryData(converted.Get()));
  // Row a of the default table: 0, 1, 2, 7, 6, then none.
  EXPECT_EQ(out[rowA + 0], 10);
  EXPECT_EQ(out[rowA + 1], 11);
  EXPECT_EQ(out[rowA + 2], 12);
  // The source byte 13 stood in column 3, whose table entry is 7, and 14 stood in column 4, whose
  // entry is 6. Source column 5 has no target, so its 15 is dropped.
  EXPECT_EQ(out[rowA + 7], 13);
  EXPECT_EQ(out[rowA + 6], 14);
  EXPECT_EQ(out[rowA + 3], 0);
  EXPECT_EQ(out[('z' - 32) * kConversionColumns + 3], 99);
  EXPECT_EQ(out[0], 0);
  // The last argument turns the direction round: 0 takes the header off and moves bytes to the
  // table's columns, 1 puts a header in front and moves them back.
  RefVar back(ConvertLetterWeights(converted, 0, 1));
  ASSERT_EQ(Length(back.Get()), kLetterWeightsHeaderSize + kLetterWeightsSize);
  const auto* again = reinterpret_cast<const uint8_t*>(BinaryData(back.Get())) + kLetterWeightsHeaderSize;
  for (long column = 0; column < 5; ++column)
    EXPECT_EQ(again[rowA + column], 10 + column) << column;
  // The 15 dropped on the way out cannot return, so a round trip keeps only the columns that the
  // table maps.
  EXPECT_EQ(again[rowA + 5], 0);
  // Maps 3 to 7 leave everything zero; nil stays nil.
  RefVar none(ConvertLetterWeights(binary, 5, 0));
  ASSERT_TRUE(IsBinary(none.Get()));
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(BinaryData(none.Get()))[rowA], 0);
  EXPECT_TRUE(ISNIL(ConvertLetterWeights(RefVar(NILREF), 0, 0)));
}

// An area configured from a frame: the strokes-to-xrs block takes the field type (single letters
// turning 11 into 35) and the letter spacing, or the one-word bit when the mask has bit 8; the area
// keeps the chains it was given.
TEST_F(WordRecognizerTest, AnAreaIsConfiguredFromTheViewsFrame) {
  TWordRecognizer* recognizer = Install();
  ASSERT_NE(recognizer, nullptr);
  ASSERT_TRUE(SetWordRecognizer(kCursiveWordUnitType));
  struct Case {
    long mask;
    bool singleLetters;
    long spacingOption;  // -1: none
    // The sum for the first two masks is 1 + 2 + 8 = 11; single letters replace the 8 by 32,
    // giving 35.
    uint32_t fieldType;
    // Option 3 gives 6. Without an option the word is 0x10005, which is bit 16 over 5, and mask
    // bit 8 gives the same even though the last case also sets option 3.
    uint32_t spacingWord;
  } cases[] = {
      // Text and numbers (3) with bit 15 (8): field type 11, or 35 for single letters.
      {0x1000 | 0x2000 | 0x8000, false, 3, 11, 6},
      {0x1000 | 0x2000 | 0x8000, true, 3, 35, 6},
      {0x2000, false, -1, 2, 0x10005},
      {0x2000 | 0x100, false, 3, 2, 0x10005},
  };
  for (const Case& c : cases) {
    RefVar config(AllocateFrame());
    SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(MAKEINT(c.mask)));
    if (c.singleLetters) SetFrameSlot(config, RefVar(Intern("rcSingleLetters")), RefVar(TRUEREF));
    if (c.spacingOption >= 0)
      SetFrameSlot(config, RefVar(Intern("letterSpaceCursiveOption")), RefVar(MAKEINT(c.spacingOption)));
    TRecArea* area = TRecArea::Make(0, 0);
    ASSERT_NE(area, nullptr);
    // The block is looked up only after the area has been enabled, its types built and the area
    // configured, in that order.
    ASSERT_EQ(recognizer->EnableArea(area, config), 0);
    fController->BuildGTypes(area);
    recognizer->ConfigureArea(area, config);
    Handle block = area->GetInfoFor(UnitTypeCode("STXR"), false);
    ASSERT_NE(block, nullptr) << c.mask;
    // Points into the area's own block, so it must not be used once the area is disposed at the
    // end of the pass.
    auto* strokes = reinterpret_cast<STRXRPARAM*>(*block);
    EXPECT_EQ(strokes->field_type, c.fieldType) << std::hex << c.mask;
    EXPECT_EQ(strokes->spacing_word, c.spacingWord) << std::hex << c.mask;
    // The recognizer keeps the plain type of the mask: 11 stays 11 here even in the case where the
    // block holds 35.
    EXPECT_EQ(recognizer->fFieldType, FieldTypeOfMask(static_cast<uint64_t>(c.mask))) << std::hex << c.mask;
    area->Dispose();
  }
}

TEST(WordRecognizerTables, TheTellingRowsAreThoseGiven) {
  // Each code has eight bytes, starting at code 32, so the row of the letter a begins at byte 65 *
  // 8 = 520. Use it for maps 0 to 2 only, as map 3 has no table to read from.
  auto row = [](long map, long code) {
    const uint8_t* table = LetterWeightConversionTable(map);
    return std::vector<uint8_t>(table + (code - 32) * 8, table + (code - 32) * 8 + 8);
  };
  using Row = std::vector<uint8_t>;
  constexpr uint8_t n = kConversionNone;
  for (long map = 0; map < 3; ++map) {
    for (long code : {32L, 91L, 96L, 123L, 126L})
      EXPECT_EQ(row(map, code), Row(8, n)) << map << " " << code;
    EXPECT_EQ(row(map, 127), (Row{2, 1, n, n, n, n, n, n})) << map;
    EXPECT_EQ(row(map, 'k'), (Row{0, 1, 2, 3, 4, 5, 6, 7})) << map;
  }
  EXPECT_EQ(row(0, 'a'), (Row{0, 1, 2, 7, 6, n, n, n}));
  EXPECT_EQ(row(0, 'e'), (Row{0, 2, 1, 4, 3, 5, 6, 7}));
  EXPECT_EQ(row(2, 'a'), (Row{1, 2, 6, 5, 4, 8, 7, n}));
  // Targets go up to 14 here, so an entry may lie beyond the eight columns of its own row.
  EXPECT_EQ(row(2, 'f'), (Row{2, 5, 6, 11, 13, 14, n, n}));
  EXPECT_EQ(LetterWeightConversionTable(3), nullptr);
}

TEST_F(WordRecognizerTest, WordSymbolsAreVerifiedAgainstTheLettersWithVariants) {
  EXPECT_EQ(VerifyWordSymbols(reinterpret_cast<const UniChar*>(u"bat")), 1);
  // Differs from the accepted word only in its last letter, so it is the d, without variants in
  // the fixture's data, that fails the whole word. The empty word has no letter to fail and
  // passes.
  EXPECT_EQ(VerifyWordSymbols(reinterpret_cast<const UniChar*>(u"bad")), 0);
  EXPECT_EQ(VerifyWordSymbols(reinterpret_cast<const UniChar*>(u"")), 1);
  // The letter a is known to pass, so length alone decides here: 62 characters are accepted and 63
  // refused.
  std::u16string longest(62, u'a');
  EXPECT_EQ(VerifyWordSymbols(reinterpret_cast<const UniChar*>(longest.c_str())), 1);
  std::u16string tooLong(63, u'a');
  EXPECT_EQ(VerifyWordSymbols(reinterpret_cast<const UniChar*>(tooLong.c_str())), 0);
  InstallWordRecognizerHooks();
  ASSERT_NE(gCursiveVerifyWordSymbolsHook, nullptr);
  EXPECT_TRUE(gCursiveVerifyWordSymbolsHook(reinterpret_cast<const UniChar*>(u"tab")));
  EXPECT_NE(gFindBaselineHook, nullptr);
  EXPECT_EQ(gInstallWordRecognizerHook, InstallWordRecognizer);
}

TEST_F(WordRecognizerTest, WithoutTheWordDomainTheNativesAnswerNil) {
  // Disposing the controller takes the word domain away; clearing both pointers keeps the natives
  // and the teardown from reaching the disposed object.
  fController->Dispose();
  gController = fController = nullptr;
  RefVar nil(NILREF);
  EXPECT_TRUE(ISNIL(FGetLetterWeights(nil)));
  EXPECT_TRUE(ISNIL(FGetLearningData(nil)));
  EXPECT_TRUE(ISNIL(ConvertLetterWeights(RefVar(CursiveDataTestSupport::MakeBinary({1, 2, 3})), 0, 0)));
  EXPECT_EQ(SizeOfLetterWeightData(), 0);
  EXPECT_EQ(SizeOfLearningData(), 0);
  EXPECT_EQ(VerifyWordSymbols(reinterpret_cast<const UniChar*>(u"a")), 0);
  // The setters have no answer to check; the test is that they return without a domain to write
  // to.
  FSetLetterWeights(nil, RefVar(CursiveDataTestSupport::MakeBinary({1})));
  FResetLearningDefaults(nil);
  FUseTrainingDataForRecognition(nil, nil);
}

// Random bytes over the orthographic database, then learning: nothing reads outside it.
TEST_F(WordRecognizerTest, RandomBytesSetAsLearningDataAreHarmless) {
  gUseBigTrainingData = true;
  RefVar nil(NILREF);
  EXPECT_EQ(SizeOfLearningData(), kLearningDataSize);
  // A hundred bytes longer than the database, so setting it has to stop at the database's size;
  // the comparison below covers just that part.
  std::vector<uint8_t> noise(kLearningDataSize + 100);
  uint32_t state = 12345;
  for (uint8_t& byte : noise) {
    state = state * 1103515245u + 12345u;
    // The fixed seed repeats the same noise on every run. The byte comes from bits 16 to 23
    // because the low bits of such a generator repeat after short periods.
    byte = static_cast<uint8_t>(state >> 16);
  }
  FSetLearningData(nil, RefVar(CursiveDataTestSupport::MakeBinary(noise)));
  const uint8_t* database = LearningDataPtr();
  ASSERT_NE(database, nullptr);
  EXPECT_EQ(std::memcmp(database, noise.data(), kLearningDataSize), 0);
  // Replaces the noise by the defaults while the big training data is still switched on, before
  // the flag is cleared.
  FResetLearningDefaults(nil);
  gUseBigTrainingData = false;
}

}  // namespace
}  // namespace word_recognizer_test
