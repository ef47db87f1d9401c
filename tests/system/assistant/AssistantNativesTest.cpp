// The assistant's host functions with their native-table keys: the keys' form and the tables' sizes,
// and scripts calling them once they are bound to rows of the test's own native table; a template's
// postParse run by DriveTaskSlip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "system/assistant/AssistantNatives.h"
#include "tests/system/assistant/AssistantTestSupport.h"

namespace AssistantNativesTest {

using namespace assistant_test_support;

// Rows in a group of their own, far above the system's.
constexpr uint32_t kTestNativeGroup = 2000;

// Compiles the source text and interprets the block with gVarFrame as its context, so a script can
// call functions by their global names and leave globals behind for the test to read. The value
// returned is that of the script, for example MAKEINT(3) for a script that ends in a call giving
// 3.
Ref RunScript(const std::string& source) {
  RefVar text(MakeString(source.c_str()));
  RefVar block(ParseString(text));
  RefVar context(gVarFrame);
  return InterpretBlock(block, context);
}

class AssistantNatives : public AssistantTest {
 protected:
  // A test may have replaced the native table with rows of its own, so the system's tables go back
  // before the base class tears down; otherwise the next test would start with the wrong rows.
  void TearDown() override {
    SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
    AssistantTest::TearDown();
  }
};

TEST_F(AssistantNatives, KeysNameTheHostFunctionAndTheArgumentCount) {
  EXPECT_EQ(kAssistantNativeCount, 21);
  EXPECT_EQ(kLexiconNativeCount, 7);
  EXPECT_EQ(kHeuristicsNativeCount, 27);
  EXPECT_EQ(kPhraseNativeCount, 3);
  // Indexed by argument count. In these mangled names T1 repeats the first parameter's type once
  // and N21 repeats it twice, so a function always takes one RefVar more than its argCount:
  // ISATest, with argCount 2, ends in "__FRC6RefVarN21" and has three.
  const char* suffixes[] = {"__FRC6RefVar", "__FRC6RefVarT1", "__FRC6RefVarN21", "__FRC6RefVarN31"};
  struct STable {
    const SAssistantNative* table;
    long count;
  };
  const STable tables[] = {{kAssistantNatives, kAssistantNativeCount},
                           {kLexiconNatives, kLexiconNativeCount},
                           {kHeuristicsNatives, kHeuristicsNativeCount},
                           {kPhraseNatives, kPhraseNativeCount}};
  for (const auto& [table, count] : tables) {
    for (long i = 0; i < count; ++i) {
      std::string key = table[i].name.text;
      // Must stop the test on failure, because a count above 3 would index past the four suffixes
      // on the next line.
      ASSERT_LE(table[i].argCount, 3);
      std::string suffix = suffixes[table[i].argCount];
      // The key is split at its first double underscore and all that follows has to equal the
      // suffix, so a host name containing "__" itself would fail here. The assertion after it
      // keeps substr from being called with npos, which throws.
      size_t at = key.find("__");
      ASSERT_NE(at, std::string::npos) << key;
      EXPECT_EQ(key.substr(at), suffix) << key;
      EXPECT_NE(table[i].function.Address(), nullptr) << key;
    }
  }
  // Pins two positions in the tables. The next test picks its functions by index, among them entry
  // 14 for the script name isa, so an entry inserted earlier in a table shifts what those indices
  // mean.
  EXPECT_STREQ(kAssistantNatives[14].name.text, "ISATest__FRC6RefVarN21");
  EXPECT_STREQ(kPhraseNatives[1].name.text, "UnmatchedWords__FRC6RefVar");
}

TEST_F(AssistantNatives, ScriptsReachTheBoundFunctionsByTheirScriptNames) {
  struct SScriptName {
    const char* name;
    const SAssistantNative* native;
  };
  // The script name is often not the host function's name, as with isa for ISATest, so each pair
  // is spelled out. When a table is reordered, the indices here have to follow.
  const SScriptName names[] = {
      {"isa", &kAssistantNatives[14]},           {"PathToRoot", &kAssistantNatives[15]},
      {"MashLists", &kAssistantNatives[1]},      {"GenSubStrings", &kAssistantNatives[6]},
      {"FastStrLookup", &kLexiconNatives[6]},    {"MakeLexEntry", &kAssistantNatives[18]},
      {"DumpDict", &kLexiconNatives[4]},         {"PrevSubStr", &kHeuristicsNatives[26]},
      {"GenFullCommands", &kAssistantNatives[3]}};
  // The system's rows stay (the functions a booted frame starts with name them by their identifiers),
  // all but those of the names the test binds to rows of its own.
  std::vector<ROMNativeEntry> rows;
  // Copies the system's rows except those sharing a name with the list above, which leaves one row
  // per tested name: the one added below.
  for (long k = 0; k < kSystemNativeCount; ++k) {
    bool named = false;
    for (const SScriptName& n : names)
      named = named || std::strcmp(kSystemNativeEntries[k].name, n.name) == 0;
    if (!named) rows.push_back(kSystemNativeEntries[k]);
  }
  uint32_t testRow = 0;
  // Each row gets the next number in the test's group, so the nine identifiers differ. The last
  // field carries the native's key text, the same text by which the system's rows are matched to
  // keys further down.
  for (const SScriptName& n : names)
    rows.push_back({n.name, NativeIdentifier(kTestNativeGroup, testRow++), 0,
                    static_cast<int32_t>(n.native->argCount), n.native->name.text});
  // The pointer is taken only now that the last row is in, since a further push_back could move
  // the vector's storage.
  SetROMNativeTable(rows.data(), static_cast<long>(rows.size()), kSystemMethodEntries, kSystemMethodCount);
  RegisterBuiltinNatives();  // the built-in functions the scripts below use, bound again to their rows
  // Only three tables are registered, since none of the names under test comes from
  // kPhraseNatives.
  RegisterAssistantNativeTable(kAssistantNatives, kAssistantNativeCount);
  RegisterAssistantNativeTable(kLexiconNatives, kLexiconNativeCount);
  RegisterAssistantNativeTable(kHeuristicsNatives, kHeuristicsNativeCount);
  InstallHostNatives();
  EXPECT_EQ(RunScript("isa('breakfast_act, 'meet_act)"), TRUEREF);
  EXPECT_EQ(RunScript("isa('person, 'action)"), NILREF);
  EXPECT_EQ(RunScript("Length(PathToRoot('lunch_act))"), MAKEINT(5));
  // The 2 that both lists hold appears once in the result, hence three elements and not four.
  EXPECT_EQ(RunScript("Length(MashLists([1, 2], [2, 3]))"), MAKEINT(3));
  EXPECT_EQ(Texts(RunScript("GenSubStrings(\"a b\")")), (std::vector<std::string>{"a b", "a", "b"}));
  EXPECT_EQ(RunScript("FastStrLookup(\"Print\")[0]"), Sym("print_act"));
  // This call fills the dynamic dictionary that the next line counts, so the two must stay in this
  // order: one record, from the lexicon of 'place.
  EXPECT_EQ(RunScript("MakeLexEntry('place)"), TRUEREF);
  EXPECT_EQ(RunScript("Length(DumpDict())"), MAKEINT(1));
  // The offset 40 lies far past the end of the five-character string, and the answer is still the
  // start of its last word, the c at index 3.
  EXPECT_EQ(RunScript("PrevSubStr(\"ab cd\", 40)"), MAKEINT(3));
  EXPECT_EQ(Length(RunScript("GenFullCommands()")), 7);
}

// Every key that the assistant registers, in its order: the four tables, then the parser's two.
std::vector<const SAssistantNative*> AllKeys() {
  // Holds pointers into the static tables, not copies. The order matters to callers: 21 + 7 + 27 +
  // 3 entries come first, so the parser's two stand at 58 and 59.
  std::vector<const SAssistantNative*> keys;
  const std::pair<const SAssistantNative*, long> tables[] = {{kAssistantNatives, kAssistantNativeCount},
                                                             {kLexiconNatives, kLexiconNativeCount},
                                                             {kHeuristicsNatives, kHeuristicsNativeCount},
                                                             {kPhraseNatives, kPhraseNativeCount},
                                                             {kParseUtterNatives, kParseUtterNativeCount}};
  for (const auto& [table, count] : tables)
    for (long i = 0; i < count; ++i)
      keys.push_back(&table[i]);
  return keys;
}

// The system's rows whose host name is the key, globals and methods.
std::vector<const ROMNativeEntry*> RowsWithHostName(const char* key) {
  // All matches are collected instead of stopping at the first, so that a caller can tell a
  // missing row from a duplicated one by the size.
  std::vector<const ROMNativeEntry*> rows;
  for (long k = 0; k < kSystemNativeCount; ++k)
    if (std::strcmp(kSystemNativeEntries[k].hostName, key) == 0) rows.push_back(&kSystemNativeEntries[k]);
  for (long k = 0; k < kSystemMethodCount; ++k)
    if (std::strcmp(kSystemMethodEntries[k].hostName, key) == 0) rows.push_back(&kSystemMethodEntries[k]);
  return rows;
}

TEST_F(AssistantNatives, RegistersExactlySixtyKeysEachBoundToOneRowOfTheSystemTable) {
  std::vector<const SAssistantNative*> keys = AllKeys();
  ASSERT_EQ(keys.size(), 60u);
  EXPECT_EQ(kParseUtterNativeCount, 2);
  EXPECT_STREQ(keys[58]->name.text, "parseUtter__FRC6RefVarT1");
  EXPECT_STREQ(keys[59]->name.text, "FIaAtWork");
  for (const char* none : {"GenFullCommands__FRC6RefVar", "DumpDict__FRC6RefVar",
                           "UnmatchedWords__FRC6RefVar", "OrigPhrase__FRC6RefVar"}) {
    // Name and argument count have to match in the same entry; a key with the right name but
    // another count does not pass.
    bool found = false;
    for (const SAssistantNative* key : keys)
      found = found || (std::strcmp(key->name.text, none) == 0 && key->argCount == 0);
    EXPECT_TRUE(found) << none;
  }
  SetROMNativeTable(kSystemNativeEntries, kSystemNativeCount, kSystemMethodEntries, kSystemMethodCount);
  RegisterAllAssistantNatives();
  // Each key names exactly one row, with the same argument count, and the row is bound to the key's
  // host function.
  std::vector<uint32_t> identifiers;
  for (const SAssistantNative* key : keys) {
    std::vector<const ROMNativeEntry*> rows = RowsWithHostName(key->name.text);
    ASSERT_EQ(rows.size(), 1u) << key->name.text;
    EXPECT_EQ(rows[0]->argCount, key->argCount) << key->name.text;
    // Starts at -1, which no key has as its count, so a lookup that leaves it unwritten cannot
    // pass for a function of 0 arguments.
    long count = -1;
    EXPECT_EQ(ResolveNativeFunction(rows[0]->identifier, &count), key->function.Address()) << key->name.text;
    EXPECT_EQ(count, key->argCount) << key->name.text;
    identifiers.push_back(rows[0]->identifier);
  }
  // The matcher is the only method row; and no row of the assistant's section is left without a key.
  EXPECT_EQ(ROMNativeAt(identifiers[59]), RowsWithHostName("FIaAtWork")[0]);
  // The identifier's bits above the low 14 serve as the section number, taken from the first key's
  // row and compared with the rest at the end.
  uint32_t section = identifiers[0] >> 14;
  // Counted over globals and methods together, because FIaAtWork sits in the method table. The
  // total of 60 shows that no row is left over only along with the last loop, which places every
  // key's row in this section.
  long sectionRows = 0;
  for (long k = 0; k < kSystemNativeCount; ++k)
    if ((kSystemNativeEntries[k].identifier >> 14) == section) ++sectionRows;
  for (long k = 0; k < kSystemMethodCount; ++k)
    if ((kSystemMethodEntries[k].identifier >> 14) == section) ++sectionRows;
  EXPECT_EQ(sectionRows, 60);
  for (uint32_t identifier : identifiers)
    EXPECT_EQ(identifier >> 14, section);
}

TEST_F(AssistantNatives, RowsCarryTheScriptNames) {
  struct SName {
    const char* script;
    const char* key;
    long argCount;
  };
  const SName names[] = {
      {"AppendList", "UniqueAppendList__FRC6RefVarN21", 2}, {"Lower", "MakeLowerCase__FRC6RefVarT1", 1},
      {"UMDate", "LexDateLookup__FRC6RefVarT1", 1},         {"Hist", "History__FRC6RefVarT1", 1},
      {"TagString", "UMTagString__FRC6RefVarN31", 3},       {"PrevSubStr", "UMPrevSubStr__FRC6RefVarN21", 2},
      {"OrigPhrase", "OrigPhrase__FRC6RefVar", 0},          {"ParseUtter", "parseUtter__FRC6RefVarT1", 1}};
  // Looks each row up by its host key and then compares the script name, so a row bound to the
  // right function under a wrong script name is caught.
  for (const SName& name : names) {
    std::vector<const ROMNativeEntry*> rows = RowsWithHostName(name.key);
    ASSERT_EQ(rows.size(), 1u) << name.key;
    EXPECT_STREQ(rows[0]->name, name.script);
    EXPECT_EQ(rows[0]->argCount, name.argCount);
  }
}

TEST_F(AssistantNatives, DriveTaskSlipSendsPostParse) {
  // The assignment makes slipTest a global, which is read back from gVarFrame below. In postParse,
  // ran names a slot of the slip itself, so it turns true there only if the function runs with the
  // slip as its receiver.
  RunScript("slipTest := {ran: nil, postParse: func() ran := true}");
  RefVar vars(gVarFrame);
  RefVar slip(Slot(vars, "slipTest"));
  EXPECT_EQ(DriveTaskSlip(slip), TRUEREF);
  EXPECT_EQ(Slot(slip, "ran"), TRUEREF);
  RefVar act(Sym("call_act"));
  // The same act is tried against two templates and a second act against the first, so neither a
  // constant answer nor one that ignores either argument would pass.
  EXPECT_EQ(IsPrimaryAct(act, RefVar(AssistantROMObject(kROMIndex_calltask))), TRUEREF);
  EXPECT_EQ(IsPrimaryAct(RefVar(Sym("fax_act")), RefVar(AssistantROMObject(kROMIndex_calltask))), NILREF);
  EXPECT_EQ(IsPrimaryAct(act, RefVar(AssistantROMObject(kROMIndex_defaulttask))), NILREF);
}

}  // namespace AssistantNativesTest
