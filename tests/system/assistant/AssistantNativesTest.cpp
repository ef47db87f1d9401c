// The assistant's host functions with their native-table keys: the keys' form and the tables' sizes,
// and scripts calling them once they are bound to rows of the test's own native table; a template's
// postParse run by DriveTaskSlip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/CompilerEntry.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "system/assistant/AssistantNatives.h"
#include "tests/system/assistant/AssistantTestSupport.h"

namespace AssistantNativesTest {

using namespace assistant_test_support;

// Rows in a group of their own, far above the system's.
constexpr uint32_t kTestNativeGroup = 2000;

Ref RunScript(const std::string& source) {
  RefVar text(MakeString(source.c_str()));
  RefVar block(ParseString(text));
  RefVar context(gVarFrame);
  return InterpretBlock(block, context);
}

class AssistantNatives : public AssistantTest {
 protected:
  void TearDown() override {
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    AssistantTest::TearDown();
  }
};

TEST_F(AssistantNatives, KeysNameTheHostFunctionAndTheArgumentCount) {
  EXPECT_EQ(kAssistantNativeCount, 21);
  EXPECT_EQ(kLexiconNativeCount, 7);
  EXPECT_EQ(kStringUtilityNativeCount, 4);
  EXPECT_EQ(kPhraseNativeCount, 3);
  const char* suffixes[] = {"__FRC6RefVar", "__FRC6RefVarT1", "__FRC6RefVarN21", "__FRC6RefVarN31"};
  struct STable {
    const SAssistantNative* table;
    long count;
  };
  const STable tables[] = {{kAssistantNatives, kAssistantNativeCount},
                           {kLexiconNatives, kLexiconNativeCount},
                           {kStringUtilityNatives, kStringUtilityNativeCount},
                           {kPhraseNatives, kPhraseNativeCount}};
  for (const auto& [table, count] : tables) {
    for (long i = 0; i < count; ++i) {
      std::string key = table[i].key;
      ASSERT_LE(table[i].argCount, 3);
      std::string suffix = suffixes[table[i].argCount];
      size_t at = key.find("__");
      ASSERT_NE(at, std::string::npos) << key;
      EXPECT_EQ(key.substr(at), suffix) << key;
      EXPECT_NE(table[i].function, nullptr) << key;
    }
  }
  EXPECT_STREQ(kAssistantNatives[14].key, "ISATest__FRC6RefVarN21");
  EXPECT_STREQ(kPhraseNatives[1].key, "UnmatchedWords__FRC6RefVar");
}

TEST_F(AssistantNatives, ScriptsReachTheBoundFunctionsByTheirScriptNames) {
  struct SScriptName {
    const char* name;
    const SAssistantNative* native;
  };
  const SScriptName names[] = {
      {"isa", &kAssistantNatives[14]},           {"PathToRoot", &kAssistantNatives[15]},
      {"MashLists", &kAssistantNatives[1]},      {"GenSubStrings", &kAssistantNatives[6]},
      {"FastStrLookup", &kLexiconNatives[6]},    {"MakeLexEntry", &kAssistantNatives[18]},
      {"DumpDict", &kLexiconNatives[4]},         {"PrevSubStr", &kStringUtilityNatives[3]},
      {"GenFullCommands", &kAssistantNatives[3]}};
  std::vector<ROMNativeEntry> rows;
  for (const SScriptName& n : names)
    rows.push_back({n.name, NativeIdentifier(kTestNativeGroup, static_cast<uint32_t>(rows.size())), 0,
                    n.native->argCount, n.native->key});
  SetROMNativeTable(rows.data(), static_cast<long>(rows.size()), nullptr, 0);
  RegisterAssistantNativeTable(kAssistantNatives, kAssistantNativeCount);
  RegisterAssistantNativeTable(kLexiconNatives, kLexiconNativeCount);
  RegisterAssistantNativeTable(kStringUtilityNatives, kStringUtilityNativeCount);
  InstallHostNatives();
  EXPECT_EQ(RunScript("isa('breakfast_act, 'meet_act)"), TRUEREF);
  EXPECT_EQ(RunScript("isa('person, 'action)"), NILREF);
  EXPECT_EQ(RunScript("Length(PathToRoot('lunch_act))"), MAKEINT(4));
  EXPECT_EQ(RunScript("Length(MashLists([1, 2], [2, 3]))"), MAKEINT(3));
  EXPECT_EQ(Texts(RunScript("GenSubStrings(\"a b\")")), (std::vector<std::string>{"a b", "a", "b"}));
  EXPECT_EQ(RunScript("FastStrLookup(\"Print\")[0]"), Sym("print_act"));
  EXPECT_EQ(RunScript("MakeLexEntry('place)"), TRUEREF);
  EXPECT_EQ(RunScript("Length(DumpDict())"), MAKEINT(1));
  EXPECT_EQ(RunScript("PrevSubStr(\"ab cd\", 40)"), MAKEINT(3));
  EXPECT_EQ(Length(RunScript("GenFullCommands()")), 7);
}

TEST_F(AssistantNatives, DriveTaskSlipSendsPostParse) {
  RunScript("slipTest := {ran: nil, postParse: func() ran := true}");
  RefVar vars(gVarFrame);
  RefVar slip(Slot(vars, "slipTest"));
  EXPECT_EQ(DriveTaskSlip(slip), TRUEREF);
  EXPECT_EQ(Slot(slip, "ran"), TRUEREF);
  RefVar act(Sym("call_act"));
  EXPECT_EQ(IsPrimaryAct(act, RefVar(AssistantROMObject(kROMIndex_calltask))), TRUEREF);
  EXPECT_EQ(IsPrimaryAct(RefVar(Sym("fax_act")), RefVar(AssistantROMObject(kROMIndex_calltask))), NILREF);
  EXPECT_EQ(IsPrimaryAct(act, RefVar(AssistantROMObject(kROMIndex_defaulttask))), NILREF);
}

}  // namespace AssistantNativesTest
