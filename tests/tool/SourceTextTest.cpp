// Source text as the command reads it: UTF-8 from "-e", files and standard input, decoded strictly;
// strings and symbols printed as UTF-8 and read back by the lexer to the same objects; lines of
// standard input of any length; a read error of standard input ending the loop.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "compiler/CompilerEntry.h"
#include "interpreter/ScriptCalls.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/UTF8Text.h"

namespace {

class SourceTextTest : public ToolTest {
 protected:
  // The value of a source text given as UTF-8 bytes.
  Ref Evaluate(const std::string& utf8) {
    RefVar source(HostSourceStringOfUTF8(utf8.data(), utf8.size()));
    RefVar block(ParseString(source));
    RefVar context(gVarFrame);
    return InterpretBlock(block, context);
  }
  static std::u16string Units(const RefVar& string) {
    const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(string));
    long count = Length(string) / static_cast<long>(sizeof(UniChar)) - 1;
    return std::u16string(units, units + count);
  }
};


TEST_F(SourceTextTest, WellFormedSequencesDecodeAndEveryOtherByteIsItsOwnCharacter) {
  struct Case {
    std::string utf8;
    std::u16string text;
  } cases[] = {
      {"abc", u"abc"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x98\x83", u"\u2603"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xC3", u"\u00C3"},
      {"\xC3x", u"\u00C3x"},
      {"\x80\xFF", u"\u0080\u00FF"},
      {"\xC0\x80", u"\u00C0\u0080"},          // an overlong form
      {"\xED\xA0\x80", u"\u00ED\u00A0\u0080"},  // a surrogate
      {"\xF4\x90\x80\x80", u"\u00F4\u0090\u0080\u0080"},  // past 0x10FFFF
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    RefVar string(HostSourceStringOfUTF8(c.utf8.data(), c.utf8.size()));
    EXPECT_EQ(Units(string), c.text) << c.utf8;
  }
}

TEST_F(SourceTextTest, StringsAndSymbolsPrintAsUTF8AndReadBackTheSame) {
  const char* texts[] = {"caf\xC3\xA9", "na\xC3\xAFve \xE2\x98\x83", "\xF0\x9F\x98\x80!", "tab\there", "\x7F"};
  for (const char* text : texts) {
    RefVar string(HostSourceStringOfUTF8(text, std::strlen(text)));
    std::string printed = Printed(string);
    RefVar back(Evaluate(printed));
    ASSERT_TRUE(IsString(back)) << printed;
    EXPECT_EQ(Units(back), Units(string)) << printed;
  }
  // Symbol names: UTF-8 made by the lexer, and bytes that are no UTF-8 at all, DEL and control bytes.
  const char* names[] = {"caf\xC3\xA9", "\xE2\x98\x83", "\xF0\x9F\x98\x80", "\xE9t\xE9",  "a\x7F",
                         "x\x01|",      "\x01\t\r",     "\xC3",             "\xC3\xA9\x80", "a b"};
  for (const char* name : names) {
    RefVar symbol(Intern(name));
    std::string printed = Printed(symbol);
    RefVar back(Evaluate("'" + printed));
    EXPECT_EQ(back.Get(), symbol.Get()) << printed;
  }
  EXPECT_EQ(Printed(RefVar(Intern("caf\xC3\xA9"))), "|caf\xC3\xA9|");
  EXPECT_EQ(Printed(RefVar(Intern("a\x7F"))), "|a\\u7F|");
  // An identifier with letters beyond ASCII is the same symbol as its quoted form.
  EXPECT_EQ(Evaluate("'caf\xC3\xA9"), Intern("caf\xC3\xA9"));
  EXPECT_EQ(Printed(RefVar(MAKECHAR(127))), "$\\7F");
}

TEST_F(SourceTextTest, ALineOfStandardInputOfAnyLengthIsOneLine) {
  std::string line = "\"" + std::string(10000, 'q') + "\xC3\xA9\"\n1 + 2\n";
  std::FILE* file = fmemopen(line.data(), line.size(), "r");
  ASSERT_NE(file, nullptr);
  PInTranslator* input = MakeInTranslator(PStdioInTranslator::kClassInfo);
  SStdioInSettings settings{file, 0, kREPLineBufferSize};
  ASSERT_EQ(input->Init(&settings), 0);
  RefVar context(gVarFrame);
  RefVar first(input->ProduceFrame(0));
  RefVar text(InterpretBlock(first, context));
  EXPECT_EQ(Units(text), std::u16string(10000, u'q') + u"\u00E9");
  RefVar second(input->ProduceFrame(0));
  EXPECT_EQ(InterpretBlock(second, context), MAKEINT(3));
  EXPECT_EQ(input->ProduceFrame(0), NILREF);
  EXPECT_FALSE(input->FrameAvailable());
  input->Delete();
  std::fclose(file);
}

TEST_F(SourceTextTest, AReadErrorOfStandardInputEndsTheInput) {
  // A directory opens for reading, but every read of it fails.
  std::FILE* directory = std::fopen(".", "r");
  ASSERT_NE(directory, nullptr);
  PInTranslator* input = MakeInTranslator(PStdioInTranslator::kClassInfo);
  SStdioInSettings settings{directory, 0, kREPLineBufferSize};
  ASSERT_EQ(input->Init(&settings), 0);
  EXPECT_EQ(input->ProduceFrame(0), NILREF);
  EXPECT_FALSE(input->FrameAvailable());
  input->Delete();
  std::fclose(directory);
}

}  // namespace
