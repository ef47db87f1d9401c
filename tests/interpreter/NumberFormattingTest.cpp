// Number formatting: the option bits with the defaults and with a locale, the printf form with its
// checks of the caller's format and of room, parameter strings, and the number parser over a test
// parse hook. The grouped forms are checked against python3's own formatting for random values.
#include "interpreter/NumberFormatting.h"

#include <unistd.h>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "interpreter/DateParsing.h"
#include "interpreter/LexicalDictionaries.h"
#include "tests/interpreter/LocaleTestSupport.h"

namespace number_formatting_test {

namespace {

// Widens each byte to one unit and ends with a zero, so the natives get terminated text. Callers
// keep the vector in a local, because they pass on its data pointer.
std::vector<UniChar> Wide(const char* text) {
  std::vector<UniChar> wide;
  for (; *text != 0; ++text)
    wide.push_back(static_cast<unsigned char>(*text));
  wide.push_back(0);
  return wide;
}

class NumberFormattingTest : public LocaleTest {
 protected:
  // Folds both outcomes into one string: the text when the result is 0, otherwise "error" and the
  // code. That lets a table hold successes and refusals in the same column. The buffer's 400 units
  // are well above the max of 63 used by default.
  std::string IntegerSpec(long value, unsigned long options, unsigned long max = 63) {
    UniChar out[400];
    long result = IntegerStringSpec(value, out, max, options);
    return result == 0 ? Narrow(out) : "error " + std::to_string(result);
  }
  std::string NumberSpec(double value, long options, unsigned long max = 63) {
    UniChar out[400];
    long result = NumberStringSpec(value, out, max, options);
    return result == 0 ? Narrow(out) : "error " + std::to_string(result);
  }
  // A refused format must also leave the output empty, so the first unit is checked before the
  // code is returned.
  std::string Formatted(double value, const char* format, unsigned long max = 63) {
    UniChar out[400];
    long result = NumberString(value, out, max, format);
    if (result != 0) {
      EXPECT_EQ(out[0], 0) << format;
      return "error " + std::to_string(result);
    }
    return Narrow(out);
  }
  // A locale whose decimal point is a comma and whose separator is a point.
  void UseEuropeanLocale() {
    // The strings are changed in the bundle's numberformat frame before the bundle is installed
    // and made current, so the locale is complete when the natives first read it.
    RefVar bundle(MakeCLocaleBundle("European"));
    RefVar numberFormat(LocaleFrameSlot(bundle, "numberformat"));
    SetString(numberFormat, "decimalpoint", ",");
    SetString(numberFormat, "groupSepStr", ".");
    SetString(numberFormat, "currencySuffix", " EUR");
    SetString(numberFormat, "currencyPrefix", "");
    InstallInternational({bundle});
    ASSERT_TRUE(NOTNIL(SetCurrentLocale(bundle)));
  }
};

// The low bits of the options carry the count of decimals beside the flags: fixed decimals with 2
// turns 3 into "3.00", and adding the drop-zeros flag turns "2.50" into "2.5". Percent multiplies
// by a hundred, so 7 gives "700%".
TEST_F(NumberFormattingTest, OptionBitsWithTheDefaults) {
  struct Case {
    double value;
    long options;
    bool integer;
    const char* expected;
  } cases[] = {
      {-1234567, kNumberGrouped, true, "-1,234,567"},
      {-1234567, kNumberGrouped | kNumberParentheses, true, "(1,234,567)"},
      {1234567, 0, true, "1234567"},
      {-5, kNumberCurrency, true, "-5"},
      {7, kNumberPercent, true, "700%"},
      {3, kNumberFixedDecimals | 2, true, "3.00"},
      {0.5, kNumberPercent, false, "50%"},
      {2.5, kNumberFixedDecimals | 2, false, "2.50"},
      {2.5, kNumberFixedDecimals | kNumberDropZeros | 2, false, "2.5"},
      {0, 0, false, "0"},
      {1234.5, kNumberGrouped, false, "1,234.5"},
      {-0.125, kNumberParentheses, false, "(0.125)"},
      {1e25, 0, false, "error -2"},
  };
  for (const Case& c : cases) {
    std::string text = c.integer
                           ? IntegerSpec(static_cast<long>(c.value), static_cast<unsigned long>(c.options))
                           : NumberSpec(c.value, c.options);
    EXPECT_EQ(text, c.expected) << c.value << " options " << c.options;
  }
  // The text "1,234,567" has nine characters, so a max of 8 is refused and 9 is just enough. The
  // terminator is not counted in max.
  EXPECT_EQ(IntegerSpec(1234567, kNumberGrouped, 8), "error -10");
  EXPECT_EQ(IntegerSpec(1234567, kNumberGrouped, 9), "1,234,567");
}

TEST_F(NumberFormattingTest, OptionBitsWithALocale) {
  UseEuropeanLocale();
  // The minus sign leads, the separator and decimal point come from the locale, and the suffix
  // closes the text. The prefix was set to an empty string, so nothing stands before the digits.
  EXPECT_EQ(NumberSpec(-1234.5, kNumberGrouped | kNumberCurrency), "-1.234,5 EUR");
  EXPECT_EQ(IntegerSpec(1000000, kNumberGrouped), "1.000.000");
  // The printf form groups digits without being asked and replaces C's decimal point with the
  // locale's.
  EXPECT_EQ(Formatted(1234.5, "%.2f"), "1.234,50");
}

// The sign of the value picks the error code: -2 for positive values that do not fit, -3 for
// negative ones. Room is judged on the grouped text, so 123456 needs seven characters and fails
// with a max of 5. The "%8.2f" row shows that padding survives, with three spaces before "42.25".
TEST_F(NumberFormattingTest, PrintfFormsWithTheDefaults) {
  struct Case {
    double value;
    const char* format;
    unsigned long max;
    const char* expected;
  } cases[] = {
      {1234.5, "%.2f", 63, "1,234.50"},
      {-1234.5, "%.2f", 63, "-1,234.50"},
      {1.5e300, "%.3e", 63, "1.500e+300"},
      {-1.5e300, "%.3e", 63, "-1.500e+300"},
      {123456.0, "%.0f", 5, "error -2"},
      {-123456.0, "%.0f", 5, "error -3"},
      {123456.0, "%.0f", 63, "123,456"},
      {0.5, "%.0f%%", 63, "0%"},
      {42.25, "%8.2f", 63, "   42.25"},
      {1e300, "%f", 63, "error -2"},  // more than the 64-byte buffer holds
      {-1e300, "%f", 63, "error -3"},
      {1e40, "%.0f", 63, "error -2"},  // 41 digits: more than 31 characters of integer text
      {1.7976931348623157e308, "%g", 63, "error -2"},
      {-1.7976931348623157e308, "%g", 63, "error -3"},
      {1234.5, "%.15g", 63, "1,234.5"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Formatted(c.value, c.format, c.max), c.expected) << c.value << " " << c.format;
}

// The value passed on is one double, so a format that asks for another type, a second value or a
// width argument would make printf read something that was not supplied. Such formats, and those
// with no finished conversion, answer -4.
TEST_F(NumberFormattingTest, FormatsOtherThanOneFloatingConversionAreRefused) {
  for (const char* format :
       {"%d", "%s", "%n", "%f %f", "%*f", "%.*f", "%lf", "%Lf", "no conversion", "%", "%5", "%-+ #0"}) {
    EXPECT_EQ(Formatted(1.5, format), "error -4") << format;
  }
  // Doubled percent signs are literal text and do not count as conversions. The rest pads 1.5 to
  // eight characters with its sign and zeros, "+001.500".
  EXPECT_EQ(Formatted(1.5, "%%%+08.3F%%"), "%+001.500%");
  EXPECT_EQ(Formatted(1.5, "%a"), "0x1.8p+0");
}

TEST_F(NumberFormattingTest, ParamStringTakesAsManyArgumentsAsItIsGiven) {
  std::vector<UniChar> a = Wide("A");
  std::vector<UniChar> b = Wide("B");
  UniChar out[32];
  std::vector<UniChar> swapped = Wide("^1 word ^0");
  // The markers choose arguments by number, not by order, so "^1" takes b first. The count before
  // the arguments says how many were passed.
  UniChar* last = ParamString(out, 31, swapped.data(), 2, a.data(), b.data());
  EXPECT_EQ(Narrow(out), "B word A");
  // The answer points at the "A" the last marker wrote, index 7 here.
  EXPECT_EQ(last, out + 7);
  std::vector<UniChar> letters = Wide("abcdef");
  ParamString(out, 3, letters.data(), 0);
  EXPECT_EQ(Narrow(out), "abc");
  // Markers beyond the arguments given write nothing.
  std::vector<UniChar> three = Wide("[^0|^1|^2]");
  last = ParamString(out, 31, three.data(), 1, a.data());
  EXPECT_EQ(Narrow(out), "[A||]");
  // The answer stays at the "A" in index 1, although the empty markers and literal text carry the
  // result on to index 4.
  EXPECT_EQ(last, out + 1);
  // An argument is cut to what remains of max; a lone "^" is copied.
  std::vector<UniChar> cut = Wide("x^0^");
  std::vector<UniChar> long_ = Wide("123456");
  // The "x" takes one of the four places, so three digits of the argument fit and no room is left
  // for the closing "^".
  ParamString(out, 4, cut.data(), 1, long_.data());
  EXPECT_EQ(Narrow(out), "x123");
  // With a max of 0 the output is still terminated.
  ParamString(out, 0, cut.data(), 1, long_.data());
  EXPECT_EQ(Narrow(out), "");
}

// A separator of 300 and a minus prefix of 500 characters are longer than the output buffers here,
// so these calls show that locale text is cut or refused by room and not copied whole.
TEST_F(NumberFormattingTest, LongLocaleStringsAreBoundedByMax) {
  RefVar bundle(MakeCLocaleBundle());
  RefVar numberFormat(LocaleFrameSlot(bundle, "numberformat"));
  std::string separator(300, '~');
  SetString(numberFormat, "groupSepStr", separator.c_str());
  SetString(numberFormat, "minusPrefix", std::string(500, '-').c_str());
  InstallInternational({bundle});
  ASSERT_TRUE(NOTNIL(SetCurrentLocale(bundle)));
  UniChar out[64];
  // GroupDigits fills all 20 places, one digit and 19 characters of the separator, and answers the
  // end of what it wrote.
  EXPECT_EQ(GroupDigits("1234567", 7, out, 20), out + 20);
  EXPECT_EQ(Narrow(out), "1" + separator.substr(0, 19));
  EXPECT_EQ(Formatted(-1234567.0, "%.1f"), "error -3");
  EXPECT_EQ(IntegerSpec(1234, kNumberGrouped), "error -10");
}

TEST_F(NumberFormattingTest, DecimalDigitsReadFromTheLastSignificantDigit) {
  EXPECT_DOUBLE_EQ(DecimalStrToDouble("250"), 0.25);
  EXPECT_DOUBLE_EQ(DecimalStrToDouble("000"), 0.0);
  EXPECT_DOUBLE_EQ(DecimalStrToDouble(""), 0.0);
  TNumberParser parser;
  parser.SetDecimal("0500");
  EXPECT_EQ(parser.fDecimalDigits, 4u);
  // The leading zero counts as a place: "0500" has four digits and reads as 0.05, not 0.5.
  EXPECT_DOUBLE_EQ(parser.fDecimal, 0.05);
  parser.SetPrefix("US$X");
  // The prefix field keeps three characters, so the fourth one given is dropped.
  EXPECT_STREQ(parser.fPrefix, "US$");
}

// A parse hook that hands the target a fixed list of tokens and claims the characters it was told to.
struct TestToken {
  uint8_t kind;
  const char* text;
};
// FeedTokens reads these two when the parser calls it, so a test sets them before calling
// StringToNumber.
std::vector<TestToken> gTokens;
unsigned long gClaimed = 0;

long FeedTokens(Handle, void* target, const UniChar*, unsigned long* consumed, unsigned long) {
  TParseBuffer buffer;
  for (const TestToken& token : gTokens) {
    // Each token starts from a fresh buffer, so no text or kind is left over from the one before.
    InitParseBuffer(&buffer);
    buffer.count = static_cast<uint8_t>(std::snprintf(buffer.text, sizeof buffer.text, "%s", token.text));
    buffer.kind = token.kind;
    // A result of 0 from ConvertBuffer stops the feed, and the hook then claims nothing and
    // reports failure.
    if (ConvertBuffer(&buffer, target) == 0) {
      *consumed = 0;
      return -1;
    }
  }
  *consumed = gClaimed;
  // Claiming no characters counts as a failed parse even when all the tokens were converted.
  return gClaimed == 0 ? -1 : 0;
}

TEST_F(NumberFormattingTest, StringToNumberAddsTheTokensParts) {
  std::vector<UniChar> text = Wide("-12.250 and more");
  TNumberParser parser;
  // Starting at 99 shows that the parser itself resets the count when no hook is installed.
  unsigned long consumed = 99;
  EXPECT_EQ(parser.StringToNumber(text.data(), &consumed, 16), 0.0);  // no parser installed
  EXPECT_EQ(consumed, 0u);
  gParseStringProc = FeedTokens;
  gTokens = {{kTokenMinus, "-"}, {kTokenInteger, "12"}, {kTokenDecimal, "250"}, {kTokenNumberSuffix, "kg"}};
  gClaimed = 7;
  // The parts add up as 12 plus 0.250, negated by the minus token. The seven characters claimed
  // are those of "-12.250".
  EXPECT_DOUBLE_EQ(parser.StringToNumber(text.data(), &consumed, 16), -12.25);
  EXPECT_EQ(consumed, 7u);
  EXPECT_STREQ(parser.fSuffix, "kg");
  gClaimed = 0;
  // The same tokens are fed, but with nothing claimed their value is dropped and the answer is 0.
  EXPECT_EQ(parser.StringToNumber(text.data(), &consumed, 16), 0.0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(parser.StringToNumber(nullptr, &consumed, 16), 0.0);
  // The hook is global, so it is cleared for the tests that run later in the process.
  gParseStringProc = nullptr;
}

// python3's f'{v:,}' and f'{v:,.{p}f}' for random values of up to 20 characters.
TEST_F(NumberFormattingTest, GroupedFormsAgreeWithPython) {
  // The fixed seed repeats the same cases on each run, so a reported case number can be found
  // again.
  std::mt19937_64 random(20261214);
  std::ostringstream input;
  std::vector<std::string> ours;
  for (int k = 0; k < 400; ++k) {
    int digits = 1 + static_cast<int>(random() % 18);
    int64_t magnitude = static_cast<int64_t>(random() % static_cast<uint64_t>(std::pow(10.0, digits)));
    int64_t value = random() % 2 ? -magnitude : magnitude;
    input << "i " << value << "\n";
    ours.push_back(IntegerSpec(static_cast<long>(value), kNumberGrouped));
  }
  for (int k = 0; k < 400; ++k) {
    int precision = static_cast<int>(random() % 8);
    // The integer digits are limited by the precision so that both together stay within 16, about
    // what a double can hold.
    int digits = static_cast<int>(random() % (17 - precision));
    // The top 53 random bits become a fraction from 0 up to but not including 1, which is then
    // scaled.
    double value = std::ldexp(static_cast<double>(random() >> 11), -53) * std::pow(10.0, digits);
    if (random() % 2) value = -value;
    char exact[64];
    // The hexadecimal form carries the double exactly, so the peer formats the same value and not
    // a rounded copy.
    std::snprintf(exact, sizeof exact, "%a", value);
    input << "r " << exact << " " << precision << "\n";
    ours.push_back(NumberSpec(value, kNumberGrouped | kNumberFixedDecimals | precision));
  }
  std::string path = ::testing::TempDir() + "number-peer-" + std::to_string(getpid()) + ".txt";
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs(input.str().c_str(), file);
  std::fclose(file);
  // The program uses single quotes only, because it is placed between double quotes on the shell's
  // command line.
  std::string program =
      "import sys\n"
      "for line in open(sys.argv[1]):\n"
      "    f = line.split()\n"
      "    if f[0] == 'i': print(f'{int(f[1]):,}')\n"
      "    else: print(f'{float.fromhex(f[1]):,.{int(f[2])}f}')\n";
  std::string theirs = RunPeer("python3 -c \"" + program + "\" " + path);
  std::istringstream lines(theirs);
  std::string line;
  size_t k = 0;
  while (std::getline(lines, line) && k < ours.size()) {
    EXPECT_EQ(ours[k], line) << "case " << k;
    ++k;
  }
  // The loop ends at the shorter list, so this catches a peer that failed or printed too few
  // lines.
  EXPECT_EQ(k, ours.size());
  std::remove(path.c_str());
}

}  // namespace

}  // namespace number_formatting_test
