// The correction try string: the last two different characters tried, a repeat starting it again,
// and the handheld's third position under the ROM-bug switch.
#include <gtest/gtest.h>

#include <string>

#include "base/RomBugs.h"
#include "recognition/framework/TryString.h"

namespace try_string_test {
namespace {

std::string Held() {
  std::string held;
  for (long i = 0; i < TryStringLength(); ++i)
    held += static_cast<char>(gTryString[i]);
  return held;
}

std::string After(const char* tried) {
  ClearTryString();
  for (const char* c = tried; *c != 0; ++c)
    AddTryString(static_cast<uint16_t>(*c));
  return Held();
}

TEST(TryString, KeepsTheLastTwoDifferentCharacters) {
  struct Case {
    const char* tried;
    const char* held;
  } cases[] = {{"", ""},       {"a", "a"},     {"ab", "ab"}, {"abc", "cb"},
               {"abcd", "cd"}, {"abcdc", "c"}, {"aa", "a"},  {"abcde", "ed"}};
  for (const Case& c : cases)
    EXPECT_EQ(After(c.tried), c.held) << c.tried;
  After("ab");
  EXPECT_TRUE(InTryString('a'));
  EXPECT_FALSE(InTryString('z'));
  ClearTryString();
  EXPECT_EQ(TryStringLength(), 0);
  EXPECT_EQ(gTryIndex, 0);
}

TEST(TryString, TheHandheldKeptAThirdCharacter) {
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  EXPECT_EQ(After("abc"), "abc");
  EXPECT_EQ(After("abcd"), "dbc");
  EXPECT_EQ(After("abcde"), "dec");
  RomBugFixedState() = saved;
  ClearTryString();
}

}  // namespace
}  // namespace try_string_test
