// The recognizer's character tables, built once from the class ranges and case pairs below, and the
// system-to-recognizer tables. The tables are constant; only the choice of table and alphabet changes.
#include "recognition/cursive-trajectory/CursiveCharacters.h"

#include <array>
#include <cstddef>

#include "recognition/cursive-trajectory/CursiveMemory.h"

namespace cursive_characters_cpp {
namespace {

// The case pairs are spread into 256-entry tables indexed by from, while the recognizer pairs are
// searched in sequence, where the first match wins.
struct SCodePair {
  uint8_t from;
  uint8_t to;
};

// A code that no loop names keeps class 0, for example 0xF0, which lies between two upper-case
// ranges. The loops for the letters and digits assign instead of adding bits, so a code put into
// two ranges would keep just the later class.
constexpr std::array<uint8_t, 256> MakeClassTable() {
  std::array<uint8_t, 256> table{};
  for (int c = 1; c <= 31; ++c)
    table[c] = kXCControl;
  // Adds to the control bit set just above, so a tab ends up as 0x20 | 0x40 = 0x60.
  for (int c : {9, 10, 12, 13})
    table[c] |= kXCWhite;
  table[32] = kXCSpace | kXCWhite;
  for (int c = 33; c <= 126; ++c) {
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || c >= 123) table[c] = kXCPunct;
  }
  for (int c = '0'; c <= '9'; ++c)
    table[c] = kXCDigit | kXCHex;
  for (int c = 'A'; c <= 'Z'; ++c)
    table[c] = kXCUpper | (c <= 'F' ? kXCHex : 0);
  for (int c = 'a'; c <= 'z'; ++c)
    table[c] = kXCLower | (c <= 'f' ? kXCHex : 0);
  for (int c = 0x80; c <= 0x86; ++c)
    table[c] = kXCUpper;
  for (int c : {0xAE, 0xAF, 0xCB, 0xCC, 0xCD, 0xCE, 0xD9})
    table[c] = kXCUpper;
  for (int c = 0xE5; c <= 0xEF; ++c)
    table[c] = kXCUpper;
  for (int c = 0xF1; c <= 0xF4; ++c)
    table[c] = kXCUpper;
  for (int c = 0x87; c <= 0x9F; ++c)
    table[c] = kXCLower;
  // 0xA7, 0xDE and 0xDF count as lower case but have no entry in kUpperPairs, so ToUpper hands
  // them back unchanged.
  for (int c : {0xA7, 0xBE, 0xBF, 0xCF, 0xD8, 0xDE, 0xDF})
    table[c] = kXCLower;
  for (int c : {0xC0, 0xC1, 0xC7, 0xC8})
    table[c] = kXCPunct;
  return table;
}

constexpr SCodePair kUpperPairs[] = {{0x87, 0xE7}, {0x88, 0xCB}, {0x89, 0xE5}, {0x8A, 0x80}, {0x8B, 0xCC},
                                     {0x8C, 0x81}, {0x8D, 0x82}, {0x8E, 0x83}, {0x8F, 0xE9}, {0x90, 0xE6},
                                     {0x91, 0xE8}, {0x92, 0xEA}, {0x93, 0xED}, {0x94, 0xEB}, {0x95, 0xEC},
                                     {0x96, 0x84}, {0x97, 0xEE}, {0x98, 0xF1}, {0x99, 0xEF}, {0x9A, 0x85},
                                     {0x9B, 0xCD}, {0x9C, 0xF2}, {0x9D, 0xF4}, {0x9E, 0xF3}, {0x9F, 0x86},
                                     {0xBE, 0xAE}, {0xBF, 0xAF}, {0xCF, 0xCE}, {0xD8, 0xD9}};
// The exact inverse of kUpperPairs: 0x8A goes to 0x80 there and 0x80 back to 0x8A here. A pair
// added to one list needs its mirror in the other, or a letter would not survive a change of case
// and back.
constexpr SCodePair kLowerPairs[] = {{0x80, 0x8A}, {0x81, 0x8C}, {0x82, 0x8D}, {0x83, 0x8E}, {0x84, 0x96},
                                     {0x85, 0x9A}, {0x86, 0x9F}, {0xAE, 0xBE}, {0xAF, 0xBF}, {0xCB, 0x88},
                                     {0xCC, 0x8B}, {0xCD, 0x9B}, {0xCE, 0xCF}, {0xD9, 0xD8}, {0xE5, 0x89},
                                     {0xE6, 0x90}, {0xE7, 0x87}, {0xE8, 0x91}, {0xE9, 0x8F}, {0xEA, 0x92},
                                     {0xEB, 0x94}, {0xEC, 0x95}, {0xED, 0x93}, {0xEE, 0x97}, {0xEF, 0x99},
                                     {0xF1, 0x98}, {0xF2, 0x9C}, {0xF3, 0x9E}, {0xF4, 0x9D}};

template <size_t N>
constexpr std::array<uint8_t, 256> MakeCaseTable(const SCodePair (&pairs)[N]) {
  std::array<uint8_t, 256> table{};
  // Starting from the identity makes a code without a pair map to itself.
  for (int c = 0; c < 256; ++c)
    table[c] = static_cast<uint8_t>(c);
  for (const SCodePair& pair : pairs)
    table[pair.from] = pair.to;
  return table;
}

constexpr std::array<uint8_t, 256> kToUpperTable = MakeCaseTable(kUpperPairs);
constexpr std::array<uint8_t, 256> kToLowerTable = MakeCaseTable(kLowerPairs);

// The 63 pairs of the international table, searched in order.
constexpr SCodePair kInternationalTable[] = {
    {0xA3, 0x7F}, {0x80, 0x80}, {0x8A, 0x81}, {0x85, 0x82}, {0x9A, 0x83}, {0x86, 0x55}, {0x9F, 0x75},
    {0xA7, 0x86}, {0xCB, 0x41}, {0x88, 0x61}, {0xE5, 0x41}, {0x89, 0x61}, {0x82, 0x43}, {0x8D, 0x63},
    {0xE9, 0x45}, {0x8F, 0x65}, {0x83, 0x45}, {0x8E, 0x65}, {0xE6, 0x45}, {0x90, 0x65}, {0xEB, 0x49},
    {0x94, 0x69}, {0xEC, 0x49}, {0x95, 0x69}, {0xEF, 0x4F}, {0x99, 0x6F}, {0xF4, 0x55}, {0x9D, 0x75},
    {0xF3, 0x55}, {0x9E, 0x75}, {0x91, 0x65}, {0xBB, 0x9E}, {0xBC, 0x9F}, {0x81, 0xA0}, {0x8C, 0xA1},
    {0xB4, 0xA2}, {0xC7, 0xA3}, {0xC8, 0xA4}, {0xA6, 0xA5}, {0xD9, 0x59}, {0xD8, 0x79}, {0x84, 0x4E},
    {0x96, 0x6E}, {0xA2, 0xAA}, {0xC0, 0xAB}, {0xC1, 0xAC}, {0xE7, 0x41}, {0x87, 0x61}, {0xEA, 0x49},
    {0x92, 0x69}, {0xED, 0x49}, {0x93, 0x69}, {0xEE, 0x4F}, {0x97, 0x6F}, {0xF1, 0x4F}, {0x98, 0x6F},
    {0xF2, 0x55}, {0x9C, 0x75}, {0xCC, 0x41}, {0x8B, 0x61}, {0xCD, 0x4F}, {0x9B, 0x6F}, {0xE8, 0x45}};
// OSToRec takes its loop bound from this array whichever table is current, so the English table
// must have the same length.
static_assert(std::size(kInternationalTable) == 63);

// The English table: the international one with the six letters of the Nordic alphabet folded to
// plain letters.
constexpr std::array<SCodePair, 63> MakeEnglishTable() {
  std::array<SCodePair, 63> table{};
  constexpr SCodePair kFolded[] = {{0x80, 0x41}, {0x8A, 0x61}, {0x85, 0x4F},
                                   {0x9A, 0x6F}, {0x81, 0x41}, {0x8C, 0x61}};
  for (size_t k = 0; k < table.size(); ++k) {
    table[k] = kInternationalTable[k];
    for (const SCodePair& folded : kFolded) {
      // Just the target changes; the from codes and their order stay. 0x8A gives 0x81 through the
      // international table and 0x61, 'a', through this one.
      if (folded.from == table[k].from) table[k].to = folded.to;
    }
  }
  return table;
}
constexpr std::array<SCodePair, 63> kEnglishTable = MakeEnglishTable();

// The initial pair is the state that SetOsRecTableAndCharSet(0) sets, so OSToRec works before any
// selection is made.
const SCodePair* gOsRecTable = kEnglishTable.data();
const unsigned char* gAlphaCharset = alpha_charset_eng;

}  // namespace
}  // namespace cursive_characters_cpp

using namespace cursive_characters_cpp;

const std::array<uint8_t, 256> _xctype = MakeClassTable();

const unsigned char alpha_charset_eng[] = "abcdefghijklmnopqrstuvwxyz'";
// The apostrophe also ends the last hex escape: a digit or a letter a-f placed right after \x9A
// would be read as part of that escape.
const unsigned char alpha_charset_swe[] = "abcdefghijklmnopqrstuvwxyz\x8A\x8C\x9A'";
const unsigned char alpha_charset_swe_nodiacr[] = "abcdefghijklmnopqrstuvwxyz\xA7\x8D'";

// Bytes compare as unsigned, so codes from 0x80 up sort after ASCII. A string that is a prefix of
// the other sorts first: "ab" against "abc" gives 0 - 99 = -99.
int HWRStrCmp(const unsigned char* a, const unsigned char* b) {
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<int>(*a) - static_cast<int>(*b);
}

long HWRStrLen(const unsigned char* s) {
  long n = 0;
  while (s[n] != 0)
    ++n;
  return n;
}

// The destination needs room for the text and its terminator, and must not start inside the source
// text: the copy would then overwrite the terminator before reading it and run on.
unsigned char* HWRStrCpy(unsigned char* destination, const unsigned char* source) {
  unsigned char* to = destination;
  while ((*to++ = *source++) != 0) {
  }
  return destination;
}

unsigned char* HWRStrCat(unsigned char* destination, const unsigned char* source) {
  HWRStrCpy(destination + HWRStrLen(destination), source);
  return destination;
}

unsigned char* HWRStrChr(const unsigned char* s, int c) {
  if (c == 0) return nullptr;
  for (; *s != 0; ++s) {
    // The cast lets a negative value from a signed char match its code, so -118 finds 0x8A.
    if (*s == static_cast<unsigned char>(c)) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}

unsigned char* HWRStrrChr(const unsigned char* s, int c) {
  if (c == 0) return nullptr;
  const unsigned char* last = nullptr;
  for (; *s != 0; ++s) {
    if (*s == static_cast<unsigned char>(c)) last = s;
  }
  return const_cast<unsigned char*>(last);
}

unsigned char* HWRStrRev(unsigned char* s) {
  long n = HWRStrLen(s);
  // The signed indices cover the empty string: j starts at -1 and the loop does not run. With an
  // odd length the middle byte stays in place.
  for (long i = 0, j = n - 1; i < j; ++i, --j) {
    unsigned char t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  return s;
}

// Masking keeps the index inside the table and lets a sign-extended char find its own class. It
// also means that values above 255 are classified by their low byte.
bool IsUpper(int c) {
  return (_xctype[c & 0xFF] & kXCUpper) != 0;
}
bool IsLower(int c) {
  return (_xctype[c & 0xFF] & kXCLower) != 0;
}
bool IsPunct(int c) {
  return (_xctype[c & 0xFF] & kXCPunct) != 0;
}
bool IsAlpha(int c) {
  return (_xctype[c & 0xFF] & (kXCUpper | kXCLower)) != 0;
}
bool IsAlnum(int c) {
  return IsAlpha(c) || (c >= '0' && c <= '9');
}

int ToUpper(int c) {
  // The range is checked first because IsAlpha looks at the low byte alone: 0x141 would pass as
  // 'A' and then index past the end of the case table.
  if (c < 0 || c > 255 || !IsAlpha(c)) return c;
  if (c >= 128) return kToUpperTable[c];
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

int ToLower(int c) {
  if (c < 0 || c > 255 || !IsAlpha(c)) return c;
  if (c >= 128) return kToLowerTable[c];
  return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

void SetOsRecTableAndCharSet(int which) {
  if (which == 0) {
    gOsRecTable = kEnglishTable.data();
    gAlphaCharset = alpha_charset_eng;
    return;
  }
  gOsRecTable = kInternationalTable;
  gAlphaCharset = which == 1 ? alpha_charset_swe : which == 2 ? alpha_charset_swe_nodiacr : alpha_charset_eng;
}

const unsigned char* CurrentAlphaCharset() {
  return gAlphaCharset;
}

int OSToRec(int c) {
  // Negative values also return here unchanged, so a system code from 0x80 up must arrive as a
  // positive number to be looked up.
  if (c < 127) return c;
  for (size_t k = 0; k < std::size(kInternationalTable); ++k) {
    if (gOsRecTable[k].from == c) return gOsRecTable[k].to;
  }
  return 0;
}

void GCSetUpRecTableAndCharset(rc_type* rc, bool setAlpha) {
  if (rc == nullptr) return;
  // This path selects alphabet 0 or 1, never 2. The process-wide choice changes even when setAlpha
  // is false; the block then keeps its former alphabet pointer.
  SetOsRecTableAndCharSet(RCGetH(rc, 6) == 1 ? 0 : 1);
  if (setAlpha) rc->alpha_charset = gAlphaCharset;
}
