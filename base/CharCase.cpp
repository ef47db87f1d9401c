// Case and diacritic folding and the character classes. Folding with the tables installed maps each
// character to its byte in encoding 1, adds the delta of the byte's class modulo 256 and maps the
// result back; characters without a byte stay as they are.
#include "base/CharCase.h"

#include "base/CharEncoding.h"

namespace {

constexpr UniChar kFirstNonASCII = 128;
constexpr UniChar kLatinCaseOffset = 32;          // between a Latin-1 letter's two cases
constexpr UniChar kLatinMultiplication = 0x00D7;  // in the upper-case block, but no letter
constexpr UniChar kLatinDivision = 0x00F7;        // in the lower-case block, but no letter
constexpr UniChar kLatinSharpS = 0x00DF;          // a letter without an upper-case form
constexpr UniChar kLatinUpperFirst = 0x00C0, kLatinUpperLast = 0x00DE;
constexpr UniChar kLatinLowerFirst = 0x00E0, kLatinLowerLast = 0x00FE;

enum class LatinFold { kUpper, kLower, kNone };

UniChar LatinUpper(UniChar c) {
  if ((c >= 'a' && c <= 'z') || (c >= kLatinLowerFirst && c <= kLatinLowerLast && c != kLatinDivision))
    return static_cast<UniChar>(c - kLatinCaseOffset);
  return c;
}

UniChar LatinLower(UniChar c) {
  if ((c >= 'A' && c <= 'Z') || (c >= kLatinUpperFirst && c <= kLatinUpperLast && c != kLatinMultiplication))
    return static_cast<UniChar>(c + kLatinCaseOffset);
  return c;
}

bool TablesInstalled() {
  return gUnicodeInited != 0 && gCharClass != nullptr;
}

// One character through the delta table of a fold; the tables are installed.
UniChar FoldThroughTables(UniChar c, const int8_t* deltas) {
  uint8_t byte = c < kFirstNonASCII ? static_cast<uint8_t>(c) : A_CONST_CHAR(c);
  if (byte == kNoByteForChar) return c;
  auto folded = static_cast<uint8_t>(byte + deltas[gCharClass[byte]]);
  return folded < kFirstNonASCII ? folded : U_CONST_CHAR(folded);
}

// Applies a fold to text: through the tables when they are installed, else by the Latin-1 rule.
void FoldText(UniChar* text, long count, const int8_t* deltas, LatinFold fallback) {
  bool tables = TablesInstalled() && deltas != nullptr;
  for (long i = 0; i < count && text[i] != 0; ++i) {
    if (tables)
      text[i] = FoldThroughTables(text[i], deltas);
    else if (fallback == LatinFold::kUpper)
      text[i] = LatinUpper(text[i]);
    else if (fallback == LatinFold::kLower)
      text[i] = LatinLower(text[i]);
  }
}

UniChar FoldOne(UniChar c, const int8_t* deltas, LatinFold fallback) {
  UniChar text[2] = {c, 0};
  FoldText(text, 1, deltas, fallback);
  return text[0];
}

}  // namespace

void UppercaseText(UniChar* text, long count) {
  FoldText(text, count, gUpperList, LatinFold::kUpper);
}

void LowercaseText(UniChar* text, long count) {
  FoldText(text, count, gLowerList, LatinFold::kLower);
}

void NoDiacriticsText(UniChar* text, long count) {
  FoldText(text, count, gNoMarkList, LatinFold::kNone);
}

void UppercaseNoDiacriticsText(UniChar* text, long count) {
  FoldText(text, count, gUpperNoMarkList, LatinFold::kUpper);
}

void ConvertTextCase(UniChar* text, long count, const int8_t* deltas) {
  if (!TablesInstalled() || deltas == nullptr) return;
  FoldText(text, count, deltas, LatinFold::kNone);
}

UniChar UToUpper(UniChar c) {
  return FoldOne(c, gUpperList, LatinFold::kUpper);
}

UniChar UToLower(UniChar c) {
  return FoldOne(c, gLowerList, LatinFold::kLower);
}

UniChar ToggleCase(UniChar c) {
  UniChar lower = UToLower(c);
  return lower != c ? lower : UToUpper(c);
}

bool IsAlphabet(UniChar c) {
  if (TablesInstalled()) {
    UniChar plain = FoldOne(c, gUpperNoMarkList, LatinFold::kUpper);
    return (plain >= 'A' && plain <= 'Z') || plain == kLatinSharpS;
  }
  UniChar upper = LatinUpper(c);
  return (upper >= 'A' && upper <= 'Z') || upper == kLatinSharpS ||
         (upper >= kLatinUpperFirst && upper <= kLatinUpperLast && upper != kLatinMultiplication);
}

bool IsAlphaNumeric(UniChar c) {
  return IsDigit(c) || IsAlphabet(c);
}

bool IsDigit(UniChar c) {
  return c >= '0' && c <= '9';
}

bool IsHexDigit(UniChar c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsSpace(UniChar c) {
  return c == ' ';
}

bool IsTab(UniChar c) {
  return c == '\t';
}

bool IsReturn(UniChar c) {
  return c == '\r';
}

bool IsBreaker(UniChar c) {
  return c == '\n' || c == '\r';
}

bool IsWhiteSpace(UniChar c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ';
}

bool IsDelimiter(UniChar c) {
  if (gASCIIBreakTable != nullptr) {
    // Before the tables are installed a character of 128 or more has no byte: A_CONST_CHAR gives 26.
    uint8_t byte = c < kFirstNonASCII ? static_cast<uint8_t>(c) : A_CONST_CHAR(c);
    return gASCIIBreakTable[byte] != 0;
  }
  return !IsAlphaNumeric(c);
}
