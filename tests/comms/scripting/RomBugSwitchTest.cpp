// The ROM-bug switch as the comm options and scripts see it. ctest runs the tests named RomBugSwitch*
// twice, once with VELTOR_ROM_BUGS=1: each test works out from the environment which behaviour it
// should see, by the first-character rule written out here on its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/RomBugs.h"
#include "comms/scripting/RomBugFunction.h"
#include "comms/tools/OptionArray.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ScriptCalls.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace rom_bug_switch_test {

// Unset, empty or beginning with '0': corrected.
bool EnvironmentSaysFixed() {
  const char* value = std::getenv("VELTOR_ROM_BUGS");
  return value == nullptr || value[0] == '\0' || value[0] == '0';
}

// Settles the switch afresh from the environment for a test and puts it back afterwards.
class FreshSwitch {
 public:
  FreshSwitch() : fSaved(RomBugFixedState()) { RomBugFixedState() = -1; }
  ~FreshSwitch() { RomBugFixedState() = fSaved; }

 private:
  int32_t fSaved;
};

// The environment variable set (or unset) for a test and put back afterwards.
class ScopedVariable {
 public:
  explicit ScopedVariable(const char* value) {
    if (const char* old = std::getenv("VELTOR_ROM_BUGS")) fOld = old, fHad = true;
    Set(value);
  }
  ~ScopedVariable() { Set(fHad ? fOld.c_str() : nullptr); }
  static void Set(const char* value) {
    if (value == nullptr)
      unsetenv("VELTOR_ROM_BUGS");
    else
      setenv("VELTOR_ROM_BUGS", value, 1);
  }

 private:
  std::string fOld;
  bool fHad = false;
};

class RomBugSwitchScript : public InterpreterTest {
 protected:
  static Ref Run(const char* source) {
    RefVar text(MakeString(source));
    RefVar block(ParseString(text));
    RefVar context(gVarFrame);
    return InterpretBlock(block, context);
  }
};

}  // namespace rom_bug_switch_test

namespace {

using rom_bug_switch_test::EnvironmentSaysFixed;
using rom_bug_switch_test::FreshSwitch;
using rom_bug_switch_test::RomBugSwitchScript;
using rom_bug_switch_test::ScopedVariable;

TEST(RomBugSwitch, FollowsTheEnvironmentAndNeverChanges) {
  FreshSwitch fresh;
  bool fixed = EnvironmentSaysFixed();
  EXPECT_EQ(RomBugFixed(), fixed);
  EXPECT_EQ(RomBugFixedState(), fixed ? 1 : 0);
  ScopedVariable changed(fixed ? "1" : "0");
  EXPECT_EQ(RomBugFixed(), fixed);
}

TEST(RomBugSwitchValues, OnlyTheFirstCharacterCounts) {
  struct Case {
    const char* value;  // null: unset
    bool fixed;
  };
  const Case cases[] = {{nullptr, true}, {"", true},    {"0", true},    {"00", true}, {"0x", true},
                        {"1", false},    {"no", false}, {"yes", false}, {" 0", false}};
  for (const Case& c : cases) {
    FreshSwitch fresh;
    ScopedVariable variable(c.value);
    EXPECT_EQ(RomBugFixed(), c.fixed) << (c.value != nullptr ? c.value : "(unset)");
  }
}

// Corrected, an iterator whose first index is above 0 starts on the option at that index; with the
// handheld ROM's behaviour it starts on the array's first option while its index says the first index,
// and a search from there looks at the options from the array's start.
TEST(RomBugSwitch, IteratorStartFollowsTheSwitch) {
  FreshSwitch fresh;
  bool fixed = EnvironmentSaysFixed();
  TOptionArray array;
  for (unsigned long label : {OptionLabel("aaaa"), OptionLabel("bbbb"), OptionLabel("cccc")}) {
    TOption option;
    option.SetAsOption(label);
    ASSERT_EQ(array.InsertOptionAt(100, &option), 0);
  }
  TOptionIterator iterator(&array, 1, 2);
  EXPECT_EQ(iterator.CurrentIndex(), 1);
  EXPECT_EQ(iterator.CurrentOption(), array.OptionAt(fixed ? 1 : 0));
  EXPECT_EQ(iterator.FirstOption(), array.OptionAt(fixed ? 1 : 0));
  EXPECT_EQ(iterator.NextOption(), array.OptionAt(fixed ? 2 : 1));
  EXPECT_EQ(iterator.CurrentIndex(), 2);
  EXPECT_EQ(iterator.FindOption(OptionLabel("cccc")), fixed ? array.OptionAt(2) : nullptr);
  EXPECT_EQ(iterator.FindOption(OptionLabel("aaaa")), fixed ? nullptr : array.OptionAt(0));
  // From index 0 both behaviours agree.
  TOptionIterator whole(&array);
  EXPECT_EQ(whole.CurrentOption(), array.OptionAt(0));
}

// The script function exists once installed, and it and `RomBugFixed()` agree whichever is asked first.
TEST_F(RomBugSwitchScript, RomBugSwitchScriptFunctionAgrees) {
  bool fixed = EnvironmentSaysFixed();
  for (bool scriptFirst : {true, false}) {
    FreshSwitch fresh;
    gFunctionFrame = AllocateFrame();
    TExceptionHandler handler;
    Exception* missing = handler.Run([&] { Run("RomBugFixed()"); });
    EXPECT_NE(missing, nullptr);
    EXPECT_EQ(RomBugFixedState(), -1);
    InstallRomBugFixedFunction();
    Ref answer = NILREF;
    if (scriptFirst) {
      answer = Run("RomBugFixed()");
      EXPECT_EQ(RomBugFixed(), fixed);
    } else {
      EXPECT_EQ(RomBugFixed(), fixed);
      answer = Run("RomBugFixed()");
    }
    EXPECT_EQ(answer, MAKEBOOLEAN(fixed));
  }
}

}  // namespace
