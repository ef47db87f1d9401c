// The host word engines: without a class registry nothing is registered or installed and every
// question answers nil; in a booted world the unistroke engine registers under "THostWordEngine", is
// installed asleep as the 'UNIS' recognizer, is chosen by the preference `hostWordEngine`, and its
// units type keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "base/Protocols.h"
#include "interpreter/Locale.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/HostWordEngines.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Unistroke.h"
#include "recognition/framework/UnitHandling.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WordUnits.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/KeyEvents.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"

namespace host_word_engines_test {
namespace {

// Tests the path from registering a host word engine, through installing it as a recognizer, to
// turning a recognized word unit into key events. ManagerParts supplies the controller and
// recognizer list that installation and unit handling work on, and TypedWord builds the units
// passed to HandleUnit. The tests share process-wide state, namely the engine hooks, gRecognition,
// gWordID and gHostUnitTyped, so each one puts back what it changed. Tests that need a class
// registry run inside a booted world; two others plug the engine in through gNewHostWordEngineHook
// instead.
class HostWordEnginesTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    RefVar configuration(AllocateFrame());
    RefVar vars(gVarFrame);
    SetFrameSlot(vars, RefVar(Intern("userConfiguration")), configuration);
  }
};

// A manager with a controller and an empty recognizer list, as the recognition manager makes them.
struct ManagerParts {
  // Each global and its gRecognition field refer to the same object, so code using either route
  // sees one controller and one list.
  ManagerParts() {
    gController = gRecognition.fController = TController::Make();
    gRecognizerList = gRecognition.fRecognizers = TRecognizerList::Make();
  }
  ~ManagerParts() {
    // The recognizers are deleted while the list can still hand them out. A recognizer added by a
    // test therefore belongs to this struct: it must be allocated with new, and the test must not
    // delete it.
    for (unsigned long i = 0; i < gRecognition.fRecognizers->Count(); ++i)
      delete gRecognition.fRecognizers->GetRecognizer(i);
    gRecognition.fRecognizers->Dispose();
    gRecognition.fController->Dispose();
    gController = gRecognition.fController = nullptr;
    gRecognizerList = gRecognition.fRecognizers = nullptr;
    // Choosing an engine sets gWordID, and a later test expects to start from 0.
    gWordID = 0;
  }
};

// A word unit of the domain over a 100-pixel stroke whose first interpretation is the text.
TWRecUnit* TypedWord(TDomain* domain, const char* text, long score) {
  // The caller owns the returned unit and must Dispose it. The box is in 16.16 fixed point, so 100
  // << 16 is 100 pixels. The interpretation has to be added first, because its index addresses the
  // string, label and score set after it.
  TWRecUnit* word = TWRecUnit::Make(domain, 3, nullptr);
  FRect box{0, 0, 100 << 16, 100 << 16};
  word->SetBBox(&box);
  long index = word->AddWordInterpretation();
  word->SetCharWordString(index, text);
  word->SetLabel(index, static_cast<long>(kTypeLabel));
  word->SetScore(index, score);
  return word;
}

TEST_F(HostWordEnginesTest, WithoutARegistryThereIsNoEngine) {
  // The rest of the test depends on this: with a registry present, registration would succeed and
  // the nil answers below would not hold.
  ASSERT_EQ(gProtocolRegistry, nullptr);
  RegisterHostWordEngines();
  EXPECT_EQ(gNewHostWordEngineHook, nullptr);
  EXPECT_EQ(NewHostWordEngine("TUnistrokeRecognizer"), nullptr);
  ManagerParts parts;
  InstallHostWordEngines(&gRecognition);
  EXPECT_EQ(gRecognition.fRecognizers->Count(), 0UL);
  EXPECT_EQ(HostWordEngineByType(kUnistrokeUnitType), nullptr);
  EXPECT_EQ(HostWordEngineByChoice(kUnistrokeEngineChoice), nullptr);
  EXPECT_EQ(HostWordEngineDomainInUse(), nullptr);
  EXPECT_FALSE(SetUpHostEngine());
  RefVar engines(FHostWordEngines(RefVar(NILREF)));
  ASSERT_TRUE(IsArray(engines));
  EXPECT_EQ(Length(engines), 0);
  // Whether a type is a host engine's does not depend on installation: the same type that
  // HostWordEngineByType answered nil for above is still recognized here.
  EXPECT_TRUE(IsHostWordEngineType(kUnistrokeUnitType));
  EXPECT_FALSE(IsHostWordEngineType(kWRecUnitType));
  EXPECT_EQ(HostWordEngineSlot(), Intern("hostWordEngine"));
}

TEST_F(HostWordEnginesTest, TheRowOfTheUnistrokeEngine) {
  // The choice number is what the user preference stores, so changing it would make saved
  // preferences select something else. The booted test below relies on 8 naming this row and 7
  // naming none.
  const HostWordEngineRow& row = kWordEngines[0];
  EXPECT_EQ(row.unitType, kUnistrokeUnitType);
  EXPECT_EQ(row.choice, 8);
  EXPECT_STREQ(row.implementationName, "TUnistrokeRecognizer");
  EXPECT_STREQ(row.displayText, "Unistroke (single strokes)");
  EXPECT_STREQ(row.domainName, "Unistroke Word-rec");
  EXPECT_EQ(row.reserved, 0UL);
  EXPECT_STREQ(TUnistrokeRecognizer::kClassInfo.InterfaceName(), "THostWordEngine");
  EXPECT_STREQ(TUnistrokeRecognizer::kClassInfo.ImplementationName(), "TUnistrokeRecognizer");
}

TEST_F(HostWordEnginesTest, TheRegisteredEngineIsInstalledAsleepAndChosenByPreference) {
  // A failed ASSERT inside the lambda leaves only the lambda, so the outcome has to be carried out
  // through the result and checked by WorldPassed at the end.
  KernelWorldResult result = RunBootedTest([] {
    ASSERT_NE(gProtocolRegistry, nullptr);
    RegisterHostWordEngines();
    // The protocol word engine's look-up never finds a host engine.
    EXPECT_EQ(ClassInfoByName("TWRecognizer", "TUnistrokeRecognizer", 0), nullptr);
    ASSERT_NE(ClassInfoByName("THostWordEngine", "TUnistrokeRecognizer", 0), nullptr);
    ManagerParts parts;
    // The class is registered by now but the answer is still nil: the look-up by type finds an
    // engine only once it is installed.
    EXPECT_EQ(HostWordEngineByType(kUnistrokeUnitType), nullptr);
    InstallHostWordEngines(&gRecognition);
    InstallHostWordEngines(&gRecognition);  // once only
    ASSERT_EQ(gRecognition.fRecognizers->Count(), 1UL);
    TRecognizer* recognizer = gRecognition.fRecognizers->GetRecognizer(0);
    EXPECT_EQ(recognizer->ID(), kUnistrokeUnitType);
    EXPECT_EQ(recognizer->Command(), 18UL);
    EXPECT_EQ(recognizer->Flags(), 0x01);
    EXPECT_EQ(recognizer->ServicesPossible(), 0x17EF000UL);
    // Asleep means that no service is enabled although 0x17EF000 are possible. Once the preference
    // picks the engine, the enabled set becomes equal to the possible one.
    EXPECT_EQ(recognizer->ServicesEnabled(), 0UL);
    EXPECT_EQ(HostWordEngineByType(kUnistrokeUnitType), &kWordEngines[0]);
    EXPECT_EQ(HostWordEngineByChoice(8), &kWordEngines[0]);
    EXPECT_EQ(HostWordEngineByChoice(7), nullptr);
    EXPECT_EQ(HostWordEngineDomainInUse(), nullptr);  // not chosen yet

    RefVar engines(FHostWordEngines(RefVar(NILREF)));
    ASSERT_EQ(Length(engines), 1);
    RefVar frame(GetArraySlotRef(engines, 0));
    EXPECT_EQ(RINT(GetFrameSlotRef(frame, Intern("value"))), 8);
    EXPECT_TRUE(IsArray(RefVar(GetFrameSlotRef(frame, Intern("example")))));

    // Unset, or another value: the chosen word recognizer stays.
    EXPECT_FALSE(SetUpHostEngine());
    // 7 matches no row, so set-up declines just as it does for an unset preference, and gWordID
    // stays 0.
    SetPreference(RefVar(Intern("hostWordEngine")), RefVar(MAKEINT(7)));
    EXPECT_FALSE(SetUpHostEngine());
    EXPECT_EQ(gWordID, 0UL);
    SetPreference(RefVar(Intern("hostWordEngine")), RefVar(MAKEINT(8)));
    // Set to true beforehand so that the nil read after set-up shows that choosing the engine
    // clears it.
    SetPreference(RefVar(Intern("lineAtATime")), RefVar(TRUEREF));
    EXPECT_TRUE(SetUpHostEngine());
    EXPECT_EQ(gWordID, kUnistrokeUnitType);
    EXPECT_EQ(recognizer->ServicesEnabled(), 0x17EF000UL);
    EXPECT_EQ(HostWordEngineDomainInUse(), recognizer->Domain());
    EXPECT_TRUE(ISNIL(GetPreference(RefVar(Intern("lineAtATime")))));
    RefVar chosen(GetPreference(RefVar(Intern("currentwordrecognizer"))));
    EXPECT_EQ(GetIDFromRef(chosen), kUnistrokeUnitType);
    // The hooks are globals that outlive this test, and WithoutARegistryThereIsNoEngine expects
    // the first of them to be null.
    gNewHostWordEngineHook = nullptr;
    gIsHostWordEngineTypeHook = nullptr;
    gSetUpHostEngineHook = nullptr;
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST_F(HostWordEnginesTest, WithoutAKeyViewOnlyEditingKeysAreSwallowed) {
  // Stands in for the registry, which this fixture lacks: it builds the engine straight from its
  // class info and ignores the requested name. It must be in place before the domain is made.
  gNewHostWordEngineHook = [](const char*) {
    return NewProtocolFrom<TWRecognizer>(TUnistrokeRecognizer::kClassInfo);
  };
  ManagerParts parts;
  TWRecDomain* domain = TWRecDomain::MakeHostEngine(gRecognition.fController, kUnistrokeUnitType,
                                                    "TUnistrokeRecognizer", "Unistroke Word-rec");
  ASSERT_NE(domain, nullptr);
  // In the manager's list, so that the units' bounds are their boxes.
  auto* owned = new THostWRecRecognizer;
  THostWRecRecognizer& recognizer = *owned;
  recognizer.Init(domain, kUnistrokeUnitType, 18, 0x01, 1);
  ASSERT_EQ(gRecognition.fRecognizers->AddRecognizer(owned), 0);
  // Two things decide the outcome. With no key view, "a" at score 10 is not typed while a space
  // is; and the same space at score 200 is not typed either, because the score marks it as ink.
  struct Case {
    const char* text;
    long score;
    bool typed;
  } cases[] = {
      {" ", 10, true}, {"\b", 10, true}, {"\r", 10, true},
      {"", 10, true},  {"a", 10, false}, {" ", 200, false},  // a unit kept as ink is a word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' " + std::to_string(c.score));
    TWRecUnit* word = TypedWord(domain, c.text, c.score);
    TUnitPublic pub(word);
    // Cleared for each case, or a typed unit would make the next case look typed too.
    gHostUnitTyped = 0;
    // 99 is a value HandleUnit is not expected to answer, so a 0 afterwards proves that the call
    // returned normally. If it throws, command stays 99, which is why it is checked only for typed
    // units.
    unsigned long command = 99;
    // A unit that is not typed goes on as a word, which needs views this test has not: what it throws
    // then is not the subject here.
    TExceptionHandler handler;
    handler.Run([&] { command = recognizer.HandleUnit(&pub); });
    EXPECT_EQ(gHostUnitTyped != 0, c.typed);
    if (c.typed) {
      EXPECT_EQ(command, 0UL);
    }
    word->Dispose();
  }
  gHostUnitTyped = 0;
  gNewHostWordEngineHook = nullptr;
}

// A view that records the key batches it is sent.
std::vector<std::string> gKeysPosted;

class TKeyRecordingView : public TView {
 public:
  // Key batches are recorded as the id followed by the quoted text, for example 34 "a"; other key
  // events leave the bare id, so an unexpected one would show up in the comparison. Answering true
  // reports the event as handled.
  bool HandleKeyEvent(const RefVar& command, unsigned long id, unsigned char*) override {
    std::string entry = std::to_string(id);
    if (id == kKeyBatchEvent) {
      RefVar text(CommandFrameParameter(command));
      entry += " \"";
      for (const UniChar* p = GetCString(text); *p != 0; ++p)
        entry += static_cast<char>(*p);
      entry += "\"";
    }
    gKeysPosted.push_back(entry);
    return true;
  }
};

class HostWordEnginesKeyTest : public BootedViewTest {};

TEST_F(HostWordEnginesKeyTest, TypedUnitsReachTheKeyView) {
  gNewHostWordEngineHook = [](const char*) {
    return NewProtocolFrom<TWRecognizer>(TUnistrokeRecognizer::kClassInfo);
  };
  auto* view = new TKeyRecordingView;
  RefVar viewTemplate(
      Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}}"));
  view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), gRootView);
  // This is what differs from the previous test: with a key view present, a plain letter such as
  // "a" is typed as well.
  gRootView->keyView = view;
  {
    ManagerParts parts;
    TWRecDomain* domain = TWRecDomain::MakeHostEngine(gRecognition.fController, kUnistrokeUnitType,
                                                      "TUnistrokeRecognizer", "Unistroke Word-rec");
    ASSERT_NE(domain, nullptr);
    auto* recognizer = new THostWRecRecognizer;
    recognizer->Init(domain, kUnistrokeUnitType, 18, 0x01, 1);
    ASSERT_EQ(gRecognition.fRecognizers->AddRecognizer(recognizer), 0);
    // The record is a global, so anything posted while the view was being set up is dropped before
    // the units are handled.
    gKeysPosted.clear();
    for (const char* text : {"a", " ", ""}) {
      TWRecUnit* word = TypedWord(domain, text, 10);
      TUnitPublic pub(word);
      gHostUnitTyped = 0;
      // No exception handler is needed here, since each of these units is typed and none goes on
      // as a word. Three units are handled but only two batches are expected, so a unit can count
      // as typed without posting a key.
      EXPECT_EQ(recognizer->HandleUnit(&pub), 0UL);
      EXPECT_EQ(gHostUnitTyped, 1);
      word->Dispose();
    }
    // The shift glyph types nothing.
    EXPECT_EQ(gKeysPosted, (std::vector<std::string>{"34 \"a\"", "34 \" \""}));
  }
  // Detaches the recording view so that no later key event is routed to it through the root view.
  gRootView->keyView = nullptr;
  gHostUnitTyped = 0;
  gNewHostWordEngineHook = nullptr;
}

}  // namespace
}  // namespace host_word_engines_test
