// The system's native table: every native function that a subsystem binds by host name, with its
// script name, argument count and identifier. Each subsystem owns one section (its group number) and
// appends its rows there as it is built; identifiers are never reused, so a row that goes away leaves
// its index unused. The checks at the end hold the table to its rules when it is compiled.
#include <iterator>

#include "interpreter/NativeTable.h"

namespace {

// Section numbers: one per subsystem's group of natives. New sections take the next free number.
enum ENativeGroup : uint32_t {
  kNativeGroupNumbers = 1,  // arithmetic, comparison, boolean and bit functions
  kNativeGroupStrings = 2,  // string functions
};

}  // namespace

constexpr ROMNativeEntry kSystemNativeEntries[] = {
    // Arithmetic, comparison, boolean and bit functions.
    {"+", NativeIdentifier(kNativeGroupNumbers, 0), 0, 2, "FAdd"},
    {"-", NativeIdentifier(kNativeGroupNumbers, 1), 0, 2, "FSubtract"},
    {"*", NativeIdentifier(kNativeGroupNumbers, 2), 0, 2, "FMultiply"},
    {"/", NativeIdentifier(kNativeGroupNumbers, 3), 0, 2, "FDivide"},
    {"div", NativeIdentifier(kNativeGroupNumbers, 4), 0, 2, "FDiv"},
    {"mod", NativeIdentifier(kNativeGroupNumbers, 5), 0, 2, "FMod"},
    {"negate", NativeIdentifier(kNativeGroupNumbers, 6), 0, 1, "FNegate"},
    {"abs", NativeIdentifier(kNativeGroupNumbers, 7), 0, 1, "FAbs"},
    {"signum", NativeIdentifier(kNativeGroupNumbers, 8), 0, 1, "FSignum"},
    {"ceiling", NativeIdentifier(kNativeGroupNumbers, 9), 0, 1, "FCeiling"},
    {"floor", NativeIdentifier(kNativeGroupNumbers, 10), 0, 1, "FFloor"},
    {"Real", NativeIdentifier(kNativeGroupNumbers, 11), 0, 1, "FReal"},
    {"<", NativeIdentifier(kNativeGroupNumbers, 12), 0, 2, "FLessThan"},
    {"<=", NativeIdentifier(kNativeGroupNumbers, 13), 0, 2, "FLessOrEqual"},
    {">", NativeIdentifier(kNativeGroupNumbers, 14), 0, 2, "FGreaterThan"},
    {">=", NativeIdentifier(kNativeGroupNumbers, 15), 0, 2, "FGreaterOrEqual"},
    {"min", NativeIdentifier(kNativeGroupNumbers, 16), 0, 2, "FMin"},
    {"max", NativeIdentifier(kNativeGroupNumbers, 17), 0, 2, "FMax"},
    {"=", NativeIdentifier(kNativeGroupNumbers, 18), 0, 2, "FEqual"},
    {"<>", NativeIdentifier(kNativeGroupNumbers, 19), 0, 2, "FUnorderedLessOrGreater"},
    {"UnorderedOrGreater", NativeIdentifier(kNativeGroupNumbers, 20), 0, 2, "FUnorderedOrGreater"},
    {"UnorderedGreaterOrEqual", NativeIdentifier(kNativeGroupNumbers, 21), 0, 2, "FUnorderedGreaterOrEqual"},
    {"UnorderedOrLess", NativeIdentifier(kNativeGroupNumbers, 22), 0, 2, "FUnorderedOrLess"},
    {"UnorderedLessOrEqual", NativeIdentifier(kNativeGroupNumbers, 23), 0, 2, "FUnorderedLessOrEqual"},
    {"UnorderedOrEqual", NativeIdentifier(kNativeGroupNumbers, 24), 0, 2, "FUnorderedOrEqual"},
    {"Unordered", NativeIdentifier(kNativeGroupNumbers, 25), 0, 2, "FUnordered"},
    {"LessOrGreater", NativeIdentifier(kNativeGroupNumbers, 26), 0, 2, "FLessOrGreater"},
    {"LessEqualOrGreater", NativeIdentifier(kNativeGroupNumbers, 27), 0, 2, "FLessEqualOrGreater"},
    {"not", NativeIdentifier(kNativeGroupNumbers, 28), 0, 1, "FNot"},
    {"and", NativeIdentifier(kNativeGroupNumbers, 29), 0, 2, "FBoolAnd"},
    {"or", NativeIdentifier(kNativeGroupNumbers, 30), 0, 2, "FBoolOr"},
    {"band", NativeIdentifier(kNativeGroupNumbers, 31), 0, 2, "FBitAnd"},
    {"bor", NativeIdentifier(kNativeGroupNumbers, 32), 0, 2, "FBitOr"},
    {"bxor", NativeIdentifier(kNativeGroupNumbers, 33), 0, 2, "FBitXor"},
    {"bnot", NativeIdentifier(kNativeGroupNumbers, 34), 0, 1, "FBitNot"},
    {"<<", NativeIdentifier(kNativeGroupNumbers, 35), 0, 2, "FLShift"},
    {">>", NativeIdentifier(kNativeGroupNumbers, 36), 0, 2, "FRShift"},
    // String functions.
    {"StringFormat", NativeIdentifier(kNativeGroupStrings, 0), 0, 1, "FStringFormat"},
    {"StrHexDump", NativeIdentifier(kNativeGroupStrings, 1), 0, 2, "FStrHexDump__FRC6RefVarN21"},
    {"StrLen", NativeIdentifier(kNativeGroupStrings, 2), 0, 1, "FStrLen__FRC6RefVarT1"},
    {"StrFilled", NativeIdentifier(kNativeGroupStrings, 3), 0, 1, "FStrFilled"},
    {"StrEqual", NativeIdentifier(kNativeGroupStrings, 4), 0, 2, "FStrEqual__FRC6RefVarN21"},
    {"MakeRichString", NativeIdentifier(kNativeGroupStrings, 5), 0, 2, "FMakeRichString__FRC6RefVarN21"},
    {"DecodeRichString", NativeIdentifier(kNativeGroupStrings, 6), 0, 2, "FDecodeRichString__FRC6RefVarN21"},
    {"StripInk", NativeIdentifier(kNativeGroupStrings, 7), 0, 2, "FStripInk"},
    {"StrExactCompare", NativeIdentifier(kNativeGroupStrings, 8), 0, 2, "FStrExactCompare__FRC6RefVarN21"},
    {"StrCompare", NativeIdentifier(kNativeGroupStrings, 9), 0, 2, "FStrCompare"},
    {"SymbolCompareLex", NativeIdentifier(kNativeGroupStrings, 10), 0, 2, "FSymbolCompareLex"},
    {"BeginsWith", NativeIdentifier(kNativeGroupStrings, 11), 0, 2, "FBeginsWith"},
    {"EndsWith", NativeIdentifier(kNativeGroupStrings, 12), 0, 2, "FEndsWith"},
    {"Substr", NativeIdentifier(kNativeGroupStrings, 13), 0, 3, "FSubstr"},
    {"StrConcat", NativeIdentifier(kNativeGroupStrings, 14), 0, 2, "FStrConcat__FRC6RefVarN21"},
    {"SmartStart", NativeIdentifier(kNativeGroupStrings, 15), 0, 1, "FSmartStart__FRC6RefVarT1"},
    {"SmartConcat", NativeIdentifier(kNativeGroupStrings, 16), 0, 3, "FSmartConcat__FRC6RefVarN31"},
    {"SmartStop", NativeIdentifier(kNativeGroupStrings, 17), 0, 2, "FSmartStop__FRC6RefVarN21"},
    {"TrimString", NativeIdentifier(kNativeGroupStrings, 18), 0, 1, "FTrimString"},
    {"CharPos", NativeIdentifier(kNativeGroupStrings, 19), 0, 3, "FCharPos"},
    {"StrPos", NativeIdentifier(kNativeGroupStrings, 20), 0, 3, "FStrPos"},
    {"StrReplace", NativeIdentifier(kNativeGroupStrings, 21), 0, 4, "FStrReplace"},
    {"GetChar", NativeIdentifier(kNativeGroupStrings, 22), 0, 2, "FGetChar"},
    {"SetChar", NativeIdentifier(kNativeGroupStrings, 23), 0, 3, "FSetChar"},
    {"Upcase", NativeIdentifier(kNativeGroupStrings, 24), 0, 1, "FUpcase"},
    {"Downcase", NativeIdentifier(kNativeGroupStrings, 25), 0, 1, "FDowncase"},
    {"Capitalize", NativeIdentifier(kNativeGroupStrings, 26), 0, 1, "FCapitalize"},
    {"CapitalizeWords", NativeIdentifier(kNativeGroupStrings, 27), 0, 1, "FCapitalizeWords"},
    {"IsAlphaNumeric", NativeIdentifier(kNativeGroupStrings, 28), 0, 1, "FIsAlphaNumeric"},
    {"IsWhiteSpace", NativeIdentifier(kNativeGroupStrings, 29), 0, 1, "FIsWhiteSpace"},
    {"IsInkChar", NativeIdentifier(kNativeGroupStrings, 30), 0, 1, "FIsInkChar"},
    {"IsRichString", NativeIdentifier(kNativeGroupStrings, 31), 0, 1, "FIsRichString__FRC6RefVarT1"},
    {"IsValidString", NativeIdentifier(kNativeGroupStrings, 32), 0, 1, "FIsValidString"},
    {"StripDiacriticals", NativeIdentifier(kNativeGroupStrings, 33), 0, 1, "FStripDiacriticals"},
    {"NumberStr", NativeIdentifier(kNativeGroupStrings, 34), 0, 1, "FNumberStr__FRC6RefVarT1"},
    {"StringToNumber", NativeIdentifier(kNativeGroupStrings, 35), 0, 1, "FStringToNumber__FRC6RefVarT1"},
    {"FormattedNumberStr", NativeIdentifier(kNativeGroupStrings, 36), 0, 2,
     "FFormattedNumberStr__FRC6RefVarN21"},
    {"FindStringInArray", NativeIdentifier(kNativeGroupStrings, 37), 0, 2,
     "FFindStringInArray__FRC6RefVarN21"},
    {"FindStringInFrame", NativeIdentifier(kNativeGroupStrings, 38), 0, 3,
     "FFindStringInFrame__FRC6RefVarN31"},
    {"ParamStr", NativeIdentifier(kNativeGroupStrings, 39), 0, 2, "FParamStr__FRC6RefVarN21"},
    {"StringFilter", NativeIdentifier(kNativeGroupStrings, 40), 0, 3, "FStringFilter"},
    {"SubstituteChars", NativeIdentifier(kNativeGroupStrings, 41), 0, 3, "FSubstituteChars"},
    {"SplitString", NativeIdentifier(kNativeGroupStrings, 42), 0, 1, "SplitString__FRC6RefVarT1"},
};

constexpr ROMNativeEntry kSystemMethodEntries[] = {
    // String methods.
    {"GetRichString", NativeIdentifier(kNativeGroupStrings, 43), 0, 0, "FGetRichString__FRC6RefVar"},
};

namespace {

// Every identifier is below 2^25, a multiple of 4 and belongs to one native: a row that stands in both
// arrays (a native that is a global function and a method) repeats the same host name.
constexpr bool RowsAreSound() {
  auto sameText = [](const char* a, const char* b) {
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    return *a == *b;
  };
  constexpr long globalCount = static_cast<long>(std::size(kSystemNativeEntries));
  constexpr long total = globalCount + static_cast<long>(std::size(kSystemMethodEntries));
  auto row = [](long k) -> const ROMNativeEntry& {
    return k < globalCount ? kSystemNativeEntries[k] : kSystemMethodEntries[k - globalCount];
  };
  for (long k = 0; k < total; ++k) {
    if (row(k).identifier >= kNativeIdentifierLimit || (row(k).identifier & 3) != 0) return false;
    if (row(k).argCount < 0 || row(k).argCount > 6) return false;
    for (long j = k + 1; j < total; ++j) {
      if (row(j).identifier != row(k).identifier) continue;
      bool sameArray = (j < globalCount) == (k < globalCount);
      if (sameArray || !sameText(row(j).hostName, row(k).hostName)) return false;
    }
  }
  return true;
}
static_assert(RowsAreSound(), "native table identifiers must be unique, below 2^25 and multiples of 4");

}  // namespace

const long kSystemNativeCount = static_cast<long>(std::size(kSystemNativeEntries));
const long kSystemMethodCount = static_cast<long>(std::size(kSystemMethodEntries));

const ROMNativeEntry* gROMNativeEntries = kSystemNativeEntries;
long gROMNativeCount = static_cast<long>(std::size(kSystemNativeEntries));
const ROMNativeEntry* gROMMethodEntries = kSystemMethodEntries;
long gROMMethodCount = static_cast<long>(std::size(kSystemMethodEntries));
