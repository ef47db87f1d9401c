// The read-eval-print formatter: each conversion, the "%U" extension, directives copied unchanged,
// and the bounds of the caller's buffer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/UnicodeText.h"
#include "tool/REPFormat.h"

namespace {

// Each test formats into a local buffer and checks both the stored text and the answered length,
// which counts the whole result without its NUL even when the buffer was too small. The variadic
// helper packs the arguments into a va_list for the formatter, and the macro compares results that
// fit completely. Cases where the two differ, or where nothing may be stored, call the helper
// directly.
struct Formatted {
  std::string text;
  long length;
};

// The size is what the formatter is told, and must not exceed the 4096 bytes really there. Filling
// with '#' makes untouched bytes visible: for size 0 there is no NUL to stop at, so the first four
// bytes are taken as they are.
Formatted FormatInto(long size, const char* format, ...) {
  char buffer[4096];
  std::memset(buffer, '#', sizeof buffer);
  va_list arguments;
  va_start(arguments, format);
  long length = REPFormat(buffer, size, format, arguments);
  va_end(arguments);
  std::string text = size > 0 ? std::string(buffer) : std::string(buffer, 4);
  return {text, length};
}

// The do-while wrapper makes the checks a single statement and keeps result local to each use.
#define EXPECT_FORMAT(expected, ...)                    \
  do {                                                  \
    Formatted result = FormatInto(4096, __VA_ARGS__);   \
    EXPECT_EQ(result.text, expected);                   \
    EXPECT_EQ(result.length, long(result.text.size())); \
  } while (0)

}  // namespace

TEST(REPFormat, IntegersAreSignedOrUnsignedAndWidenedTo64Bits) {
  EXPECT_FORMAT("42", "%d", 42);
  EXPECT_FORMAT("-1", "%d", -1);
  EXPECT_FORMAT("-1", "%i", -1);
  // The int must be widened without its sign here: carried into 64 bits with it, -1 would print as
  // 18446744073709551615.
  EXPECT_FORMAT("4294967295", "%u", -1);
  EXPECT_FORMAT("ffffffff", "%x", -1);
  EXPECT_FORMAT("FF", "%X", 255);
  EXPECT_FORMAT("17", "%o", 15);
  EXPECT_FORMAT("-5000000000", "%ld", -5000000000L);
  EXPECT_FORMAT("12A05F200", "%lX", 5000000000UL);
  EXPECT_FORMAT("7", "%hd", 7);
  EXPECT_FORMAT("-3", "%lld", -3LL);
  EXPECT_FORMAT("#C        3", "#%-8lX %d", 0xCUL, 3);
}

TEST(REPFormat, FlagsWidthAndPrecisionIncludingStars) {
  EXPECT_FORMAT("   42|", "%5d|", 42);
  EXPECT_FORMAT("42   |", "%-5d|", 42);
  EXPECT_FORMAT("00042", "%05d", 42);
  EXPECT_FORMAT("+42", "%+d", 42);
  EXPECT_FORMAT("0xff", "%#x", 255);
  EXPECT_FORMAT("   42", "%*d", 5, 42);
  // A negative width taken from a star means left alignment in the absolute width, as with "%-5d".
  EXPECT_FORMAT("42   |", "%*d|", -5, 42);
  EXPECT_FORMAT("ab", "%.*s", 2, "abc");
  EXPECT_FORMAT("  ab", "%*.*s", 4, 2, "abc");
  EXPECT_FORMAT("\r    ", "\r%*s", 4, "");
}

TEST(REPFormat, CharactersPointersRealsAndTexts) {
  EXPECT_FORMAT("x", "%c", 'x');
  EXPECT_FORMAT("1.50000", "%#g", 1.5);
  EXPECT_FORMAT("2.00000", "%#g", 2.0);
  EXPECT_FORMAT("1.5", "%g", 1.5);
  EXPECT_FORMAT("1.500000e+00", "%e", 1.5);
  EXPECT_FORMAT("0.25", "%.2f", 0.25);
  EXPECT_FORMAT("abc", "%s", "abc");
  EXPECT_FORMAT("ab   |", "%-5s|", "ab");
  EXPECT_FORMAT("(null)", "%s", static_cast<const char*>(nullptr));
  Formatted pointer = FormatInto(4096, "%p", reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(pointer.text, "0x1234");
}

TEST(REPFormat, UTF16TextIsConvertedToEightBitsAndANullPointerPrintsNothing) {
  // Without the ROM's encoding tables a character of 128 or above has no byte: it becomes 26.
  const UniChar text[] = {'h', 0xE9, 'l', 'l', 'o', 0};
  EXPECT_FORMAT("h\x1Allo", "%U", text);
  // Width applies to the converted text: five characters in a field of 8 get three spaces.
  EXPECT_FORMAT("[   h\x1Allo]", "[%8U]", text);
  EXPECT_FORMAT("[h\x1A]", "[%.2U]", text);
  EXPECT_FORMAT("[]", "[%U]", static_cast<const UniChar*>(nullptr));
}

TEST(REPFormat, UnknownConversionsAndPercentSignsAreCopied) {
  EXPECT_FORMAT("100%", "100%%");
  // An unknown conversion takes no argument, so the 5 is still there for "%d".
  EXPECT_FORMAT("%q 5", "%q %d", 5);
  EXPECT_FORMAT("%5q 5", "%5q %d", 5);
  EXPECT_FORMAT("%n", "%n");
  EXPECT_FORMAT("end %", "end %");
  EXPECT_FORMAT("end %-5", "end %-5");
}

TEST(REPFormat, OnlyWhatFitsIsStoredAndTheFullLengthIsAnswered) {
  Formatted cut = FormatInto(10, "%s", "abcdefghijklmnopqrst");
  // Ten bytes hold nine characters and the NUL, while the answer stays 20.
  EXPECT_EQ(cut.text, "abcdefghi");
  EXPECT_EQ(cut.length, 20);
  Formatted one = FormatInto(1, "%s", "abc");
  EXPECT_EQ(one.text, "");
  EXPECT_EQ(one.length, 3);
  // A size of 0 stores nothing, not even the NUL.
  Formatted none = FormatInto(0, "%s", "abc");
  EXPECT_EQ(none.text, "####");
  EXPECT_EQ(none.length, 3);
}

TEST(REPFormat, AConversionLongerThanTheScratchBufferIsFormattedWhole) {
  // 599 spaces and the digit, the result of a width of 600.
  std::string wide(600, ' ');
  wide.back() = '7';
  EXPECT_FORMAT(wide, "%600d", 7);
  std::string text(1500, 'z');
  EXPECT_FORMAT(text, "%s", text.c_str());
}
