// Numbers as the user reads them: integers and reals formatted into UTF-16 text with the locale's
// decimal point, digit groups, minus and currency strings (from the locale cache, or the built-in
// defaults "." "," "-" while there is none), parameters substituted into localised patterns, and
// localised number text parsed back into a double. Nothing here throws: results are codes.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"

// Result codes.
constexpr long kNumberErrTooLong = -2;          // digits over 20 characters or over 399 printed; a positive
                                                // value or result too large for `NumberString`
constexpr long kNumberErrNegativeTooLong = -3;  // `NumberString`: a negative value or result too large
constexpr long kNumberErrBadFormat = -4;        // `NumberString`: not one floating conversion
constexpr long kNumberErrNoRoom = -10;          // the result does not fit in max characters

// Option bits of `IntegerStringSpec` and `NumberStringSpec`.
constexpr unsigned long kNumberDecimalsMask = 0xF;  // decimals, with kNumberFixedDecimals
constexpr unsigned long kNumberCurrency = 16;
constexpr unsigned long kNumberGrouped = 32;
constexpr unsigned long kNumberParentheses = 64;
constexpr unsigned long kNumberFixedDecimals = 128;  // for integers: format as a real
constexpr unsigned long kNumberPercent = 256;
constexpr unsigned long kNumberDropZeros = 512;

// The patterns: "^0"; minus prefix "^0" minus suffix; "^0" decimal point "^1"; minus prefix, the
// positive number pattern, minus suffix. Made on first use; null when memory could not be had. The
// integer patterns are kept for the process; the number patterns are discarded by every rebuild of the
// locale cache (`DisposeNumberProtoStrs`) and made again on next use.
const UniChar* PositiveIntProtoStr();
const UniChar* NegativeIntProtoStr();
const UniChar* PositiveNumberProtoStr();
const UniChar* NegativeNumberProtoStr();
void DisposeNumberProtoStrs();
// All four, for a process that starts its object system again (tests).
void DisposeNumberPatterns();

// Copies pattern to out (max characters and a 0: out holds max + 1), replacing each marker "^d" by the
// argument that the d-th marker (from 0) took; the markers take the argCount UniChar* arguments (null
// allowed) in order, at most ten. A marker without an argument writes nothing. Answers the place in out
// where the last substituted argument begins (out when none was).
UniChar* ParamString(UniChar* out, long max, const UniChar* pattern, long argCount, ...);

// The digits grouped by the group width with the group separator between groups, widened; at most max
// characters and a 0. Answers the end of the written text.
UniChar* GroupDigits(const char* digits, long count, UniChar* out, long max);

// Assembles a localised number from printed digits (the integer part's integerLength characters, all
// for 0, then a point and the fraction). 0, -2 or -10.
long _IntlNumberMunge(const char* digits, UniChar* out, unsigned char negative, unsigned long integerLength,
                      unsigned long max, unsigned long options);
// By option bits; out holds max + 1 characters. 0, -2 or -10.
long IntegerStringSpec(long value, UniChar* out, unsigned long max, unsigned long options);
long NumberStringSpec(double value, UniChar* out, unsigned long max, long options);
// By a printf format of one floating conversion (flags, width, precision, one of e E f F g G a A) and
// "%%" literals; out holds max + 1 characters. 0, -2 (a positive value or result too large), -3 (a
// negative one) or -4 (another format); out is empty unless the result is 0.
long NumberString(double value, UniChar* out, unsigned long max, const char* format);

// The value 0.d1d2... of a digit string.
double DecimalStrToDouble(const char* digits);

enum TNumberType : int32_t { kNumberTypeNone = 0 };

// The parts of a number that the number dictionary's tokens deliver.
class TNumberParser {
 public:
  TNumberParser() { Reset(); }
  void Reset();
  // Parses with the number dictionary; 0.0 with consumed 0 when nothing was recognised or there is no
  // parser.
  double StringToNumber(const UniChar* text, unsigned long* consumed, unsigned long length);

  void SetInteger(const char* text);
  void SetDecimal(const char* text);
  void SetSign(unsigned char sign) { fSign = sign; }
  void SetPrefix(const char* text);
  void SetSuffix(const char* text);
  void SetNumberType(TNumberType type) { fNumberType = type; }

  double fInteger;
  double fDecimal;
  uint64_t fDecimalDigits;
  char fPrefix[4];
  char fSuffix[4];
  TNumberType fNumberType;
  unsigned char fSign;  // 1 positive, 0 negative
};
