// The word engines' domain: a test engine hosted by name through the host engine maker, its life
// (domain set before Initialize, the flag, the stroke pieces, the delay, registration), words grouped
// over strokes with the services, classification handed on or rejected, the parameter block calls,
// and an engine throwing in each slot: every exception is counted and signalled, never passed on.
#include <gtest/gtest.h>

#include <string>

#include "base/Protocols.h"
#include "kernel/host/HostMachine.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WRecRecognizer.h"
#include "recognition/framework/WordUnits.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace wrec_domain_test {
namespace {

// Puts a scripted word engine behind TWRecDomain and checks what the domain does around each
// engine call. The fixture sets up a fresh controller and a hook that makes the engine by name;
// calls on the domain then reach TTestEngine, which looks at gScript to decide whether to throw,
// add a word or end one. Test and engine share that global, so a test sets it before the call it
// is meant for. Engine failures show up as growth of gRecMemErrCount since SetUp.
constexpr unsigned long kEngineType = UnitTypeCode("XRWR");

// Names the engine methods that can be made to throw. One slot is active at a time, so a test
// moves the setting from call to call.
enum Slot {
  kNone,
  kInitialize,
  kGroup,
  kClassify,
  kReclassify,
  kSize,
  kDefaults,
  kConfigure,
  kFree,
  kSet,
  kConfidence,
  kSymbols
};

// What the engine does: which slot throws, whether Classify adds a word, and what it saw.
struct Script {
  Slot throwing = kNone;
  bool addWord = true;
  bool endAfterTwo = false;
  TWRecDomain* domainAtInitialize = nullptr;
  int initialized = 0;
  // First byte of the block the engine was last given, or -1 for a null block.
  long lastSet = 0;
};
Script gScript;

// Does not return when the slot matches. Initialize and AreaInfoSetParameters record their call
// first, so a test can see that it arrived; the other callers throw before doing any work.
void MaybeThrow(Slot slot) {
  if (gScript.throwing == slot) Throw(exAbort, nullptr, nullptr);
}

class TTestEngine : public TWRecognizer {
 public:
  static const TClassInfo kClassInfo;
  void Initialize() override {
    gScript.domainAtInitialize = fDomain;
    ++gScript.initialized;
    MaybeThrow(kInitialize);
  }
  // One word while strokes keep coming; ended after two strokes when asked.
  void Group(TStrokeUnit* stroke) override {
    MaybeThrow(kGroup);
    unsigned char found = 0;
    // A found of 0 means that no word is open, so the stroke starts one; otherwise it joins the
    // word returned.
    TWRecUnit* word = GetPartialGroup(&found);
    if (found == 0) {
      word = MakeNewGroupFromStroke(stroke);
    } else {
      AddSub(word, stroke);
    }
    if (gScript.endAfterTwo && SubCount(word) == 2) EndSubs(word);
  }
  void Classify(TWRecUnit* unit) override {
    MaybeThrow(kClassify);
    if (!gScript.addWord) return;
    // The index returned here is what the next three calls need to fill in the entry.
    long i = AddWordInterpretation(unit);
    SetCharWordString(unit, i, "cat");
    SetScore(unit, i, 100);
    SetLabel(unit, i, 7);
  }
  void Reclassify(TWRecUnit* unit) override {
    MaybeThrow(kReclassify);
    // Goes through this engine's Classify, so addWord and a throw in the kClassify slot take
    // effect here too.
    Classify(unit);
  }
  void FindBaseline(TStroke**, Point*) override {}
  void GroupInkStroke(TStrokeUnit*, unsigned long, unsigned long, unsigned char) override {}
  long AreaInfoGetSize() override {
    MaybeThrow(kSize);
    return 8;
  }
  // The defaults go to byte 0 and the configuration to byte 1, so a test can tell which call wrote
  // to the block.
  void AreaInfoFillDefaults(char** block) override {
    MaybeThrow(kDefaults);
    (*block)[0] = 42;
  }
  void AreaInfoConfigure(char** block, const RefVar&) override {
    MaybeThrow(kConfigure);
    (*block)[1] = 43;
  }
  void AreaInfoFreeDependents(char** block) override { MaybeThrow(kFree); }
  void AreaInfoSetParameters(char** block) override {
    gScript.lastSet = block != nullptr ? (*block)[0] : -1;
    MaybeThrow(kSet);
  }
  void UnitInfoFreePtr(char*) override {}
  long VerifyWordSymbols(unsigned short*) override {
    MaybeThrow(kSymbols);
    return 1;
  }
  long UnitConfidence(TWRecUnit*) override {
    MaybeThrow(kConfidence);
    return 1;
  }
  void Sleep() override {}
  void WakeUp() override {}
};

// constinit guarantees that the class info is complete before any run-time initialisation could
// use it.
constinit const TClassInfo TTestEngine::kClassInfo =
    MakeClassInfo<TTestEngine>("TTestEngine", "TWRecognizer", kNoCapabilities, kClassVersion1);

// Knows one name only; the null for others is what makes MakeHostEngine fail for them.
TWRecognizer* MakeTestEngine(const char* name) {
  if (std::string(name) != "test") return nullptr;
  return NewProtocolFrom<TWRecognizer>(TTestEngine::kClassInfo);
}

// A tick is a sixtieth of a second, converted here to the host clock's units.
void AdvanceTicks(unsigned long ticks) {
  HostAdvanceClock(ticks * (kTimeUnitsPerSecond / 60));
}

class WRecDomainTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    gScript = Script{};
    fSaved = gController;
    fController = TController::Make();
    ASSERT_NE(fController, nullptr);
    gController = fController;
    gNewHostWordEngineHook = MakeTestEngine;
    AdvanceTicks(1000);
    // The error count is global and is not reset, so Errors() works with the difference from this
    // value.
    fErrors = gRecMemErrCount;
  }
  void TearDown() override {
    // The controller goes while the global still points at it; the saved one is put back
    // afterwards.
    fController->Dispose();  // and the domains registered with it
    gController = fSaved;
    // Left in place, the hook would offer the test engine to later tests as well.
    gNewHostWordEngineHook = nullptr;
    ObjectSystemTest::TearDown();
  }
  TWRecDomain* Domain() {
    return TWRecDomain::MakeHostEngine(fController, kEngineType, "test", "Test engine");
  }
  // A stroke without points is enough, since the test engine never looks at the ink. The start
  // time is the current tick, so advancing the clock spaces strokes apart. The caller disposes the
  // unit.
  TStrokeUnit* Stroke() {
    TStroke* stroke = TStroke::Make(0);
    TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
    unit->fStartTime = GetTicks();
    return unit;
  }
  unsigned long Errors() const { return gRecMemErrCount - fErrors; }
  // Tells whether a classified word has reached the controller.
  bool OnPieceList(TUnit* unit) {
    for (unsigned long i = 0; i < fController->fPieceList->Count(); ++i)
      if (fController->fPieceList->GetUnit(static_cast<long>(i)) == unit) return true;
    return false;
  }
  TWRecUnit* OnlyWord() {
    // A failed EXPECT does not stop the test, so the empty list is handled again below and the
    // callers check for null.
    EXPECT_EQ(fController->fUnitList->Count(), 1UL);
    return fController->fUnitList->Count() == 0 ? nullptr
                                                : static_cast<TWRecUnit*>(fController->fUnitList->GetUnit(0));
  }

  TController* fSaved = nullptr;
  TController* fController = nullptr;
  unsigned long fErrors = 0;
};

TEST_F(WRecDomainTest, WithoutARegisteredEngineThereIsNoDomain) {
  EXPECT_EQ(TWRecDomain::Make(fController), nullptr);
  // The hook turns this name down, and neither failed attempt may leave a domain registered.
  EXPECT_EQ(TWRecDomain::MakeHostEngine(fController, kEngineType, "other", "Other"), nullptr);
  EXPECT_EQ(static_cast<long>(fController->fDomainList->Count()), 0);
}

TEST_F(WRecDomainTest, TheEngineKnowsItsDomainBeforeItIsInitialized) {
  TWRecDomain* domain = Domain();
  ASSERT_NE(domain, nullptr);
  // The engine noted its domain from inside Initialize, so equality here proves that it was set
  // earlier.
  EXPECT_EQ(gScript.domainAtInitialize, domain);
  EXPECT_EQ(gScript.initialized, 1);
  EXPECT_TRUE(domain->TestFlags(kWRecDomainFlag));
  EXPECT_TRUE(domain->HasPieceType(kStrokeUnitType));
  // 120 ticks are two seconds.
  EXPECT_EQ(domain->fDelay, 120UL);
  EXPECT_EQ(domain->fUnitType, kEngineType);
  EXPECT_EQ(static_cast<long>(fController->fDomainList->Count()), 1);
  // An engine that fails to start leaves no domain.
  gScript.throwing = kInitialize;
  EXPECT_EQ(Domain(), nullptr);
  // Still 1: the first domain stays registered and the failed one was not added.
  EXPECT_EQ(static_cast<long>(fController->fDomainList->Count()), 1);
}

TEST_F(WRecDomainTest, StrokesAreGroupedIntoOneWordThatWaitsItsDelay) {
  TWRecDomain* domain = Domain();
  TStrokeUnit* first = Stroke();
  EXPECT_EQ(domain->Group(first, nullptr), 1);
  TWRecUnit* word = OnlyWord();
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->fDomain, domain);
  EXPECT_EQ(word->fLevel, 3);
  // 30 ticks are well within the delay of 120, so the word is still open and the second stroke
  // joins it.
  AdvanceTicks(30);
  TStrokeUnit* second = Stroke();
  EXPECT_EQ(domain->Group(second, nullptr), 1);
  EXPECT_EQ(OnlyWord(), word);
  EXPECT_EQ(word->SubCount(), 2);
  EXPECT_TRUE(word->TestFlags(kUnitDelayed));
  first->Dispose();
  second->Dispose();
}

TEST_F(WRecDomainTest, AnEndedWordNeedNotWait) {
  gScript.endAfterTwo = true;
  TWRecDomain* domain = Domain();
  TStrokeUnit* strokes[] = {Stroke(), Stroke()};
  // The second stroke brings the word to two subs, at which point the engine ends it and the delay
  // flag goes.
  for (TStrokeUnit* stroke : strokes)
    domain->Group(stroke, nullptr);
  TWRecUnit* word = OnlyWord();
  ASSERT_NE(word, nullptr);
  EXPECT_FALSE(word->TestFlags(kUnitDelayed));
  for (TStrokeUnit* stroke : strokes)
    stroke->Dispose();
}

// A word without interpretations is rejected and ended; it still reaches the controller, which gives
// the arbiter only what is not rejected. After an engine exception it goes nowhere.
TEST_F(WRecDomainTest, AClassifiedWordIsHandedOnAndAnEmptyOneRejected) {
  TWRecDomain* domain = Domain();
  struct Case {
    const char* name;
    Slot throwing;
    bool addWord;
    bool handedOn;
    bool rejected;
    unsigned long errors;
  } cases[] = {
      {"a word", kNone, true, true, false, 0},
      {"nothing classified", kNone, false, true, true, 0},
      {"the engine throws", kClassify, true, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gScript.throwing = c.throwing;
    gScript.addWord = c.addWord;
    // Errors add up over the rows, so each row is judged by its own increase.
    unsigned long before = Errors();
    TWRecUnit* word = TWRecUnit::Make(domain, 3, nullptr);
    // Set by hand so that ending the word has a visible effect.
    word->SetFlags(kUnitDelayed);
    domain->Classify(word);
    EXPECT_EQ(OnPieceList(word), c.handedOn);
    EXPECT_EQ(word->TestFlags(kUnitRejected), c.rejected);
    EXPECT_EQ(Errors() - before, c.errors);
    if (c.rejected && c.handedOn) {
      EXPECT_FALSE(word->TestFlags(kUnitDelayed));  // ended
    }
    if (c.addWord && c.handedOn) {
      EXPECT_EQ(word->InterpretationCount(), 1);
      EXPECT_EQ(word->GetScore(0), 100);
      EXPECT_EQ(word->GetLabel(0), 7);
    }
    // A word handed on is still on the controller's piece list and is left to it; one that went
    // nowhere has to be disposed here.
    if (!c.handedOn) word->Dispose();
  }
  // Besides being counted, the exception of the last row was signalled to the controller.
  EXPECT_TRUE(fController->ControllerError());
}

TEST_F(WRecDomainTest, ReclassifyingStartsFromNoInterpretations) {
  TWRecDomain* domain = Domain();
  TWRecUnit* word = TWRecUnit::Make(domain, 3, nullptr);
  domain->Classify(word);
  ASSERT_EQ(word->InterpretationCount(), 1);
  domain->Reclassify(word);
  // If the old entry were not cleared first, the second pass would leave two.
  EXPECT_EQ(word->InterpretationCount(), 1);
  gScript.throwing = kReclassify;
  domain->Reclassify(word);
  // The clearing comes before the engine call, so a throw leaves the word empty and rejected, not
  // with its old result.
  EXPECT_EQ(word->InterpretationCount(), 0);
  EXPECT_TRUE(word->TestFlags(kUnitRejected));
  EXPECT_EQ(Errors(), 1UL);
}

TEST_F(WRecDomainTest, ParameterBlocks) {
  TWRecDomain* domain = Domain();
  unsigned long size = 0;
  // The first argument selects the operation: 0 asks for the size, 1 fills in defaults, 3 frees
  // dependents, and 4 is unknown and answers -1.
  EXPECT_EQ(domain->DomainParameter(0, &size, nullptr), 0);
  EXPECT_EQ(size, 8UL);
  Handle block = NewHandleClear(8);
  EXPECT_EQ(domain->DomainParameter(1, nullptr, block), 0);
  EXPECT_EQ((*block)[0], 42);
  // For selector 2 the pointer argument carries a plain number, not an address: 3 is accepted and
  // 4 refused.
  EXPECT_EQ(domain->DomainParameter(2, reinterpret_cast<unsigned long*>(3), block), 0);
  EXPECT_EQ(domain->DomainParameter(2, reinterpret_cast<unsigned long*>(4), block), -1);
  EXPECT_EQ(domain->DomainParameter(3, nullptr, block), 0);
  EXPECT_EQ(domain->DomainParameter(4, nullptr, block), -1);
  domain->ConfigureArea(RefVar(NILREF), reinterpret_cast<unsigned long>(block));
  EXPECT_EQ((*block)[1], 43);
  EXPECT_EQ(HGetState(block) & 0x80, 0);  // unlocked again
  // Refused requests answer -1 as well but are not counted, as no exception was involved.
  EXPECT_EQ(Errors(), 0UL);
  // Throwing in each block operation: -1, counted, signalled.
  struct Case {
    Slot slot;
    long id;
  } cases[] = {{kSize, 0}, {kDefaults, 1}, {kFree, 3}};
  for (const Case& c : cases) {
    gScript.throwing = c.slot;
    EXPECT_EQ(domain->DomainParameter(c.id, &size, block), -1) << c.id;
  }
  EXPECT_EQ(Errors(), 3UL);
  gScript.throwing = kConfigure;
  // ConfigureArea returns nothing, so the count going from 3 to 4 is the only sign of the failure.
  domain->ConfigureArea(RefVar(NILREF), reinterpret_cast<unsigned long>(block));
  EXPECT_EQ(Errors(), 4UL);
  DisposHandle(block);
}

TEST_F(WRecDomainTest, SettingParametersReportsAChangeAndSurvivesTheEngine) {
  TWRecDomain* domain = Domain();
  char first[1] = {1};
  char second[1] = {2};
  // A block is passed as a pointer to a pointer, so the address of a plain char pointer can stand
  // in for a handle.
  char* a = first;
  char* b = second;
  EXPECT_TRUE(domain->SetParameters(&a));
  EXPECT_EQ(gScript.lastSet, 1);
  // The same parameters again are no change, so the answer is false.
  EXPECT_FALSE(domain->SetParameters(&a));
  gScript.throwing = kSet;
  // The change is reported although the engine throws; it noted the 2 before throwing, so the call
  // did reach it.
  EXPECT_TRUE(domain->SetParameters(&b));
  EXPECT_EQ(gScript.lastSet, 2);
  EXPECT_EQ(Errors(), 1UL);
}

TEST_F(WRecDomainTest, AnswersAfterAnEngineException) {
  TWRecDomain* domain = Domain();
  TWRecUnit* word = TWRecUnit::Make(domain, 3, nullptr);
  unsigned short text[] = {'a', 0};
  EXPECT_EQ(domain->UnitConfidence(word), 1);
  EXPECT_EQ(domain->VerifyWordSymbols(text), 1);
  gScript.throwing = kConfidence;
  // After an exception the domain answers for the engine, with 2 for the confidence and 0 for the
  // symbols. Both differ from the engine's own 1, so the fallback can be told apart.
  EXPECT_EQ(domain->UnitConfidence(word), 2);
  gScript.throwing = kSymbols;
  EXPECT_EQ(domain->VerifyWordSymbols(text), 0);
  gScript.throwing = kGroup;
  TStrokeUnit* stroke = Stroke();
  // Group answers 1 with or without an exception; the empty unit list shows that no word was made.
  EXPECT_EQ(domain->Group(stroke, nullptr), 1);
  EXPECT_EQ(fController->fUnitList->Count(), 0UL);
  // One error each for the confidence, symbol and group calls.
  EXPECT_EQ(Errors(), 3UL);
  stroke->Dispose();
  word->Dispose();
}

TEST_F(WRecDomainTest, TheRecognizerAsksItsEngineThroughTheDomain) {
  TWRecDomain* domain = Domain();
  TWRecRecognizer recognizer;
  recognizer.Init(domain, domain->fUnitType, kRecognizedWordCommand, 0x01, 1);
  TWRecUnit* word = TWRecUnit::Make(domain, 3, nullptr);
  {
    // The inner block ends the life of the wrapper before the word it refers to is disposed.
    TUnitPublic face(word);
    EXPECT_EQ(recognizer.UnitConfidence(&face), 1);
    gScript.throwing = kConfidence;
    // The domain's fallback of 2 comes through the recognizer unchanged.
    EXPECT_EQ(recognizer.UnitConfidence(&face), 2);
  }
  EXPECT_EQ(Errors(), 1UL);
  word->Dispose();
  // Without a registered implementation of the protocol nothing is installed.
  TRecognitionManager manager;
  manager.fController = fController;
  manager.fRecognizers = TRecognizerList::Make();
  ASSERT_NE(manager.fRecognizers, nullptr);
  InstallWRecRecognizer(&manager);
  EXPECT_EQ(manager.fRecognizers->Count(), 0UL);
  manager.fRecognizers->Dispose();
  // The list is disposed and the controller belongs to the fixture, so the manager keeps no
  // pointer to either when it goes out of scope.
  manager.fRecognizers = nullptr;
  manager.fController = nullptr;
}

}  // namespace
}  // namespace wrec_domain_test
