// The recognizer's 8-bit character shims: string functions, classes, case tables and the
// system-to-recognizer tables with their alphabets.
#include <gtest/gtest.h>

#include <cstring>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"

namespace CursiveCharactersTest {

// Lets a plain literal go to functions that take unsigned bytes; it only recasts the pointer, so
// the result points into the same storage and nothing is copied.
const unsigned char* U(const char* s) {
  return reinterpret_cast<const unsigned char*>(s);
}

TEST(CursiveStrings, EightBitStringFunctions) {
  EXPECT_EQ(HWRStrCmp(U("abc"), U("abc")), 0);
  EXPECT_GT(HWRStrCmp(U("ab\xE0"), U("abc")), 0);  // bytes compare unsigned
  EXPECT_LT(HWRStrCmp(U("ab"), U("abc")), 0);
  EXPECT_EQ(HWRStrLen(U("hello")), 5);
  unsigned char buffer[32];
  // The copy has to come first, since the append looks for the terminator it writes; the result is
  // "abcd", which the reversal further down then turns round in place.
  HWRStrCpy(buffer, U("ab"));
  HWRStrCat(buffer, U("cd"));
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "abcd");
  // Unlike strchr, a search for code 0 does not find the terminator: both directions give null.
  EXPECT_EQ(HWRStrChr(U("abc"), 0), nullptr);
  EXPECT_EQ(HWRStrrChr(U("abc"), 0), nullptr);
  const unsigned char* text = U("abcabc");
  // 'b' stands at offsets 1 and 4, so the forward and backward searches must give different
  // pointers.
  EXPECT_EQ(HWRStrChr(text, 'b'), text + 1);
  EXPECT_EQ(HWRStrrChr(text, 'b'), text + 4);
  EXPECT_EQ(HWRStrChr(text, 'z'), nullptr);
  HWRStrRev(buffer);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "dcba");
}

TEST(CursiveClasses, TheClassTableFollowsItsRanges) {
  struct Case {
    int code;
    uint8_t classes;
  };
  // Many entries sit at the edge of a range: 'F' is still a hex digit while 'G' is only upper
  // case, and 127 and 0xFF have no class at all.
  const Case cases[] = {{0, 0},
                        {127, 0},
                        {1, kXCControl},
                        {9, kXCControl | kXCWhite},
                        {13, kXCControl | kXCWhite},
                        {32, kXCSpace | kXCWhite},
                        {'!', kXCPunct},
                        {'0', kXCDigit | kXCHex},
                        {'F', kXCUpper | kXCHex},
                        {'G', kXCUpper},
                        {'f', kXCLower | kXCHex},
                        {'z', kXCLower},
                        {'~', kXCPunct},
                        {0x80, kXCUpper},
                        {0xAE, kXCUpper},
                        {0xF4, kXCUpper},
                        {0xF0, 0},
                        {0x9F, kXCLower},
                        {0xA7, kXCLower},
                        {0xDF, kXCLower},
                        {0xC0, kXCPunct},
                        {0xC8, kXCPunct},
                        {0xFF, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(_xctype[c.code], c.classes) << c.code;
  EXPECT_TRUE(IsAlnum('7'));
  EXPECT_TRUE(IsAlnum(0x8A));
  EXPECT_FALSE(IsAlnum('-'));
  EXPECT_TRUE(IsPunct(0xC1));
}

TEST(CursiveClasses, CaseGoesThroughTheCodeTables) {
  EXPECT_EQ(ToUpper(0x8A), 0x80);
  // 0xA7 is classed as lower case but has no upper-case partner, so it comes back unchanged.
  EXPECT_EQ(ToUpper(0xA7), 0xA7);
  EXPECT_EQ(ToUpper('a'), 'A');
  EXPECT_EQ(ToUpper('1'), '1');
  EXPECT_EQ(ToLower(0x80), 0x8A);
  EXPECT_EQ(ToLower('Q'), 'q');
  EXPECT_EQ(ToLower(0xF4), 0x9D);
  // Every upper-case letter of the upper half comes back from its lower case.
  for (int c = 128; c < 256; ++c) {
    // Letters that map to themselves, such as 0xA7, are left out because they have no pair to
    // return from; 0x8A goes to 0x80 and back.
    if (IsLower(c) && ToUpper(c) != c) {
      EXPECT_EQ(ToLower(ToUpper(c)), c) << c;
    }
  }
}

TEST(CursiveTables, SystemCodesMapThroughTheSelectedTable) {
  // OSToRec and CurrentAlphaCharset take no table argument: they read the selection made here, so
  // each group of checks must follow its own call.
  SetOsRecTableAndCharSet(1);
  EXPECT_EQ(OSToRec(0x8A), 0x81);
  EXPECT_EQ(OSToRec(0xA3), 0x7F);
  EXPECT_EQ(OSToRec(0xE8), 0x45);
  EXPECT_STREQ(reinterpret_cast<const char*>(CurrentAlphaCharset()),
               "abcdefghijklmnopqrstuvwxyz\x8A\x8C\x9A'");
  SetOsRecTableAndCharSet(2);
  EXPECT_STREQ(reinterpret_cast<const char*>(CurrentAlphaCharset()), "abcdefghijklmnopqrstuvwxyz\xA7\x8D'");
  SetOsRecTableAndCharSet(5);
  EXPECT_STREQ(reinterpret_cast<const char*>(CurrentAlphaCharset()), "abcdefghijklmnopqrstuvwxyz'");
  // With this table accented codes fall to plain letters: 0x8A gives 0x61 ('a'), where table 1
  // gave 0x81. Codes 127 and 0xFF give 0.
  SetOsRecTableAndCharSet(0);
  struct Case {
    int code;
    int english;
  };
  for (Case c : {Case{0x8A, 0x61}, Case{0x80, 0x41}, Case{0x85, 0x4F}, Case{0x9A, 0x6F}, Case{0x81, 0x41},
                 Case{0x8C, 0x61}, Case{0xFF, 0}, Case{'a', 'a'}, Case{126, 126}, Case{127, 0}}) {
    EXPECT_EQ(OSToRec(c.code), c.english) << c.code;
  }
}

TEST(CursiveTables, TheControlBlockSelectsTableAndAlphabet) {
  rc_type rc;
  SetRCDefaults(&rc, 2);
  RCSetH(&rc, 6, 8);
  // Cleared so that the next call shows that false switches the table but leaves the alphabet
  // pointer alone.
  rc.alpha_charset = nullptr;
  GCSetUpRecTableAndCharset(&rc, false);
  EXPECT_EQ(OSToRec(0x8A), 0x81);
  EXPECT_EQ(rc.alpha_charset, nullptr);
  GCSetUpRecTableAndCharset(&rc, true);
  EXPECT_EQ(rc.alpha_charset, alpha_charset_swe);
  RCSetH(&rc, 6, 1);
  // Run again after the field changes: 0x8A now maps to 0x61, as with table 0 above, and the
  // alphabet pointer is replaced too.
  GCSetUpRecTableAndCharset(&rc, true);
  EXPECT_EQ(OSToRec(0x8A), 0x61);
  EXPECT_EQ(rc.alpha_charset, alpha_charset_eng);
}

}  // namespace CursiveCharactersTest
