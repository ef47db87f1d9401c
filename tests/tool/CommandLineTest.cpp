// The options of the command line: their arguments, their precedence, the display size, and the
// usage errors; and the script function ROMConstant over a table of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "objects/ROMConstants.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/CommandLine.h"
#include "tool/ROMConstant.h"

namespace {

// The options point into the arguments (file names, sources), so the arguments live as long as they do:
// a moved vector keeps its strings where they are.
struct Parsed {
  // What ParseCommandLine returned. The tests look at the options after a refusal nowhere; a
  // refused line is only checked for this flag.
  bool ok;
  SCommandLineOptions options;
  // Holds the program name at index 0 and the test's own arguments from 1, so firstRunArgument can
  // be read as an index into it.
  std::vector<std::string> arguments;
};

Parsed Parse(std::vector<std::string> arguments) {
  Parsed parsed;
  parsed.arguments = std::move(arguments);
  // The program name goes in before any pointer is taken: inserting at the front moves the
  // strings, and a short string keeps its characters inside itself, so earlier data() pointers
  // would go stale.
  parsed.arguments.insert(parsed.arguments.begin(), "veltorscript");
  std::vector<char*> argv;
  for (std::string& argument : parsed.arguments)
    argv.push_back(argument.data());
  // The array ends in a null pointer as main's argv does; the count passed on comes from the
  // arguments and leaves it out.
  argv.push_back(nullptr);
  parsed.ok = ParseCommandLine(static_cast<int>(parsed.arguments.size()), argv.data(), &parsed.options);
  return parsed;
}

std::string Text(const char* text) {
  return text != nullptr ? text : "(null)";
}

}  // namespace

TEST(CommandLine, TheUsageTextNamesEveryOption) {
  for (const char* option : {"--objects", "--rom", "--no-objects", "--heap", "--world", "--window", "--zoom",
                             "--card", "--display", "--store", "-e", "-i", "--compile-records", "--roundtrip",
                             "--ima-compress", "--ima-expand"})
    EXPECT_NE(std::strstr(kUsageText, option), nullptr) << option;
  // Pins the exact length, so an edit that lengthens or shortens the usage text must change this
  // number too.
  EXPECT_EQ(std::strlen(kUsageText), 632u);
}

TEST(CommandLine, TheWindowItsZoomAndTheCards) {
  Parsed parsed = Parse({"--world", "--window", "--zoom", "3", "--card", "a.img", "--card", "b.img", "x.vs"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.options.window);
  EXPECT_EQ(parsed.options.zoom, 3);
  ASSERT_EQ(parsed.options.cardCount, 2);
  EXPECT_EQ(Text(parsed.options.cards[0]), "a.img");
  EXPECT_EQ(Text(parsed.options.cards[1]), "b.img");
  // Values count as arguments: --world is 1, --zoom and its 3 are 3 and 4, the two cards take 5 to
  // 8, and x.vs is 9.
  EXPECT_EQ(parsed.options.firstRunArgument, 9);
  // Zero lies outside the accepted range, so it can only mean that no zoom was given.
  EXPECT_EQ(Parse({"--world"}).options.zoom, 0);
  // A zoom of 1 to 16; two sockets.
  struct Case {
    std::vector<std::string> arguments;
    bool ok;
  };
  // Both ends of the range and their neighbours, then text after the digits, an empty value, a
  // missing value and one card too many.
  for (const Case& c : std::vector<Case>{{{"--zoom", "1"}, true},
                                         {{"--zoom", "16"}, true},
                                         {{"--zoom", "0"}, false},
                                         {{"--zoom", "17"}, false},
                                         {{"--zoom", "2x"}, false},
                                         {{"--zoom", ""}, false},
                                         {{"--zoom"}, false},
                                         {{"--card"}, false},
                                         {{"--card", "a", "--card", "b", "--card", "c"}, false}})
    EXPECT_EQ(Parse(c.arguments).ok, c.ok) << c.arguments[0] << " " << c.arguments.size();
}

TEST(CommandLine, TheStoreFileIsNamedByItsOption) {
  Parsed parsed = Parse({"--display", "320x480", "--store", "text.store", "x.vs"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(Text(parsed.options.storeFile), "text.store");
  EXPECT_EQ(parsed.options.firstRunArgument, 5);
  EXPECT_EQ(Parse({}).options.storeFile, nullptr);
  EXPECT_FALSE(Parse({"--store"}).ok);
}

TEST(CommandLine, DefaultsWithoutOptions) {
  Parsed parsed = Parse({});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.options.objectPath, nullptr);
  EXPECT_FALSE(parsed.options.noObjects);
  // 4 * 1024 * 1024, four megabytes.
  EXPECT_EQ(parsed.options.heapSize, 4194304);
  EXPECT_EQ(parsed.options.displayWidth, 0);
  EXPECT_EQ(parsed.options.displayDepth, 1);
  // With the program name alone the count is 1 too, so this index is one past the last argument:
  // there is nothing to run.
  EXPECT_EQ(parsed.options.firstRunArgument, 1);
}

TEST(CommandLine, RomAndObjectsAreOneFieldAndTheLastWins) {
  // The temporary Parsed lives until the end of the full expression, and Text has copied the path
  // by then.
  EXPECT_EQ(Text(Parse({"--rom", "a", "--objects", "b"}).options.objectPath), "b");
  EXPECT_EQ(Text(Parse({"--objects", "b", "--rom", "a"}).options.objectPath), "a");
  Parsed parsed = Parse({"--no-objects", "--heap", "0x100", "--heap", "010", "x.vs"});
  EXPECT_TRUE(parsed.options.noObjects);
  // The second --heap replaces the first one's 256, and a leading zero doesn't mean octal: "010"
  // is 10, not 8.
  EXPECT_EQ(parsed.options.heapSize, 10);
  EXPECT_EQ(parsed.options.firstRunArgument, 6);
}

TEST(CommandLine, HeapSizesAreWholeDecimalOrHexadecimalNumbers) {
  // The whole text must be a number without sign or leading space. One too large for int64_t is
  // accepted and held at INT64_MAX instead of being refused or wrapping round.
  struct Case {
    const char* text;
    bool ok;
    int64_t size;
  } cases[] = {
      {"12345", true, 12345},
      {"0x100", true, 256},
      {"0XfF", true, 255},
      {"010", true, 10},
      {"0", true, 0},
      {"99999999999999999999999", true, INT64_MAX},
      {"0xFFFFFFFFFFFFFFFFFF", true, INT64_MAX},
      {"", false, 0},
      {"0x", false, 0},
      {"-7", false, 0},
      {"+7", false, 0},
      {" 7", false, 0},
      {"5k", false, 0},
      {"many", false, 0},
      {"1e6", false, 0},
      {"0x1g", false, 0},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse({"--heap", c.text});
    EXPECT_EQ(parsed.ok, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed.options.heapSize, c.size) << c.text;
    }
  }
}

TEST(CommandLine, TheFirstArgumentThatIsNoOptionEndsTheOptions) {
  // Scanning stops at -e, index 2, so the later "--heap 5" is left among the run arguments and the
  // heap keeps its default.
  Parsed parsed = Parse({"--no-objects", "-e", "1", "--heap", "5"});
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.options.firstRunArgument, 2);
  EXPECT_EQ(parsed.options.heapSize, 4194304);
  // A lone "-" also ends the options, so "--bogus" behind it isn't refused as it is in option
  // position.
  EXPECT_EQ(Parse({"-", "--bogus"}).options.firstRunArgument, 1);
  EXPECT_TRUE(Parse({"-", "--bogus"}).ok);
}

TEST(CommandLine, DisplaySizes) {
  // An "x" both separates numbers and belongs to a hexadecimal prefix: "0x140x0xF0" is 0x140 = 320
  // by 0xF0 = 240. "0x240" fails either way, as one number without a height or as a zero width.
  struct Case {
    const char* size;
    bool ok;
    int64_t width, height, depth;
  } cases[] = {
      {"320x240", true, 320, 240, 1}, {"320x240x8", true, 320, 240, 8}, {"0x140x0xF0", true, 320, 240, 1},
      {"320", false, 0, 0, 1},        {"320y240", false, 0, 0, 1},      {"0x240", false, 0, 0, 1},
      {"320x0", false, 0, 0, 1},      {"-1x5", false, 0, 0, 1},         {"x5", false, 0, 0, 1},
  };
  for (const Case& c : cases) {
    Parsed parsed = Parse({"--display", c.size});
    EXPECT_EQ(parsed.ok, c.ok) << c.size;
    if (!c.ok) continue;
    EXPECT_EQ(parsed.options.displayWidth, c.width) << c.size;
    EXPECT_EQ(parsed.options.displayHeight, c.height) << c.size;
    EXPECT_EQ(parsed.options.displayDepth, c.depth) << c.size;
  }
}

TEST(CommandLine, UsageErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--rom"},
      {"--objects"},
      {"--heap"},
      {"--display"},
      {"--bogus"},
      {"--"},
      {"--roundtrip", "a"},
      {"--compile-records", "a"},
      {"--ima-expand", "a", "b"},  // the conversions are taken before the options, with exactly 3
      {"--no-objects", "--heap"},
  };
  for (const auto& arguments : cases)
    EXPECT_FALSE(Parse(arguments).ok) << arguments[0];
}

TEST(CommandLine, AnEWithoutItsSourceIsAUsageError) {
  // The check reaches past the options into the run arguments, as "a.vs -i -e" shows. Each -e
  // consumes the next argument whatever it looks like, so of three in a row the last has no
  // source.
  struct Case {
    std::vector<std::string> arguments;
    bool ok;
  } cases[] = {
      {{"-e"}, false},
      {{"--no-objects", "-e"}, false},
      {{"-e", "1", "-e"}, false},
      {{"a.vs", "-i", "-e"}, false},
      {{"-e", "-e"}, true},  // the second "-e" is the first one's source
      {{"-e", "-e", "-e"}, false},
      {{"-e", "1", "-i"}, true},
      {{"-i"}, true},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& argument : c.arguments)
      joined += argument + " ";
    EXPECT_EQ(Parse(c.arguments).ok, c.ok) << joined;
  }
}

TEST(CommandLine, TheBatchModesTakeTwoPathsEach) {
  // The options point into the arguments, which live until the end of each full expression.
  const std::vector<std::string> arguments = {"--roundtrip", "r", "o", "--compile-records", "c", "-", "x.vs"};
  // The "-" here is the value of --compile-records, so it doesn't end the options: x.vs at 7 does.
  EXPECT_TRUE(Parse(arguments).ok);
  EXPECT_EQ(Text(Parse(arguments).options.roundTripRecords), "r");
  EXPECT_EQ(Text(Parse(arguments).options.roundTripOutput), "o");
  EXPECT_EQ(Text(Parse(arguments).options.compileRecords), "c");
  EXPECT_EQ(Text(Parse(arguments).options.compileOutput), "-");
  EXPECT_EQ(Parse(arguments).options.firstRunArgument, 7);
}

TEST_F(ToolTest, ROMConstantFindsTheEntryByASymbolOrAStringWhateverItsCase) {
  // Without the ROM's objects the constants hold NIL; the test gives two of them values.
  Rcanonicalrect = MAKEINT(11);
  Rsorttables = TRUEREF;
  RefVar symbol(Intern("canonicalRect"));
  EXPECT_EQ(FROMConstant(gNoRef, symbol), MAKEINT(11));
  RefVar string(MakeString("SORTTABLES"));
  EXPECT_EQ(FROMConstant(gNoRef, string), TRUEREF);
  RefVar unknown(Intern("noSuchConstant"));
  EXPECT_EQ(FROMConstant(gNoRef, unknown), NILREF);
  // The constants are globals that outlive the test, so both go back to NIL for the tests that run
  // after it in this process.
  Rcanonicalrect = NILREF;
  Rsorttables = NILREF;
  // An integer is neither symbol nor string, so the call throws; an unknown name merely gives NIL.
  CaughtError caught = CatchError([] { FROMConstant(gNoRef, MAKEINT(1)); });
  EXPECT_EQ(caught.error, kFramesErrNotASymbol);
}

TEST_F(ToolTest, ROMConstantIsDefinedGlobally) {
  DefineROMConstantFunction();
  RefVar function(SlotNamed(gFunctionFrame, "ROMConstant"));
  EXPECT_TRUE(IsFunction(function));
  // One argument, the name: the leading gNoRef in the direct calls above isn't counted.
  EXPECT_EQ(GetFunctionArgCount(function), 1);
}
