// The cursive recognizer's 8-bit character shims: its string functions, the character classes and case
// tables of the system's 8-bit set, and the tables that map system codes to the recognizer's codes and
// select the alphabet. The current table and alphabet are process-wide; nothing here allocates.
#pragma once

#include <array>
#include <cstdint>

struct rc_type;

// Class bits of `_xctype`.
constexpr uint8_t kXCUpper = 0x01;
constexpr uint8_t kXCLower = 0x02;
constexpr uint8_t kXCDigit = 0x04;
constexpr uint8_t kXCSpace = 0x08;
constexpr uint8_t kXCPunct = 0x10;
constexpr uint8_t kXCControl = 0x20;
constexpr uint8_t kXCWhite = 0x40;
constexpr uint8_t kXCHex = 0x80;

// One class byte per 8-bit code.
extern const std::array<uint8_t, 256> _xctype;

int HWRStrCmp(const unsigned char* a, const unsigned char* b);
long HWRStrLen(const unsigned char* s);
unsigned char* HWRStrCpy(unsigned char* destination, const unsigned char* source);
unsigned char* HWRStrCat(unsigned char* destination, const unsigned char* source);
// The first occurrence of c, null when there is none or c is 0.
unsigned char* HWRStrChr(const unsigned char* s, int c);
// The last occurrence of c, null when there is none (also for c = 0).
unsigned char* HWRStrrChr(const unsigned char* s, int c);
unsigned char* HWRStrRev(unsigned char* s);

bool IsUpper(int c);
bool IsLower(int c);
bool IsPunct(int c);
bool IsAlpha(int c);
bool IsAlnum(int c);
// Letters change case through the code tables (a-z and A-Z by 32); any other code comes back.
int ToUpper(int c);
int ToLower(int c);

// The three alphabets, zero-terminated strings of system codes.
extern const unsigned char alpha_charset_eng[];
extern const unsigned char alpha_charset_swe[];
extern const unsigned char alpha_charset_swe_nodiacr[];

// 0: the English table and alphabet. Any other value: the international table with alphabet 1 (for
// 1), alphabet 2 (for 2) or the English alphabet.
void SetOsRecTableAndCharSet(int which);
// The current alphabet.
const unsigned char* CurrentAlphaCharset();
// A code below 127 itself; otherwise the recognizer code of the current table's first pair for it, 0
// when there is none.
int OSToRec(int c);
// Selects the table for the block's `language` (1: English) and, when asked, stores the current
// alphabet into its `alpha_charset`.
void GCSetUpRecTableAndCharset(rc_type* rc, bool setAlpha);
