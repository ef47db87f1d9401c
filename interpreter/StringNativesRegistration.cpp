// The string and sort-table natives bound by host name. The rows follow the native table's string
// section.
#include "interpreter/StringNativesRegistration.h"

#include "interpreter/NativeBinding.h"
#include "interpreter/StringBuilding.h"
#include "interpreter/StringParams.h"
#include "objects/StringNatives.h"

// Binds script-visible natives to their host functions, through one table for the strings and
// another for the sort IDs. A row pairs the host name with the function and its argument count,
// which leaves out the receiver: FStrHexDump takes a receiver, an object and a group size, so its
// row says 2, and FGetRichString, with the receiver alone, says 0. Each table goes to
// RegisterNativeFunctions as a template argument, so it is fixed at compile time.
void RegisterStringNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FStringFormat", FStringFormat, 1},
      {"FStrHexDump__FRC6RefVarN21", FStrHexDump, 2},
      {"FStrLen__FRC6RefVarT1", FStrLen, 1},
      {"FStrFilled", FStrFilled, 1},
      {"FStrEqual__FRC6RefVarN21", FStrEqual, 2},
      {"FMakeRichString__FRC6RefVarN21", FMakeRichString, 2},
      {"FGetRichString__FRC6RefVar", FGetRichString, 0},
      {"FDecodeRichString__FRC6RefVarN21", FDecodeRichString, 2},
      {"FStripInk", FStripInk, 2},
      {"FStrExactCompare__FRC6RefVarN21", FStrExactCompare, 2},
      {"FStrCompare", FStrCompare, 2},
      {"FSymbolCompareLex", FSymbolCompareLex, 2},
      {"FBeginsWith", FBeginsWith, 2},
      {"FEndsWith", FEndsWith, 2},
      {"FSubstr", FSubstr, 3},
      {"FStrConcat__FRC6RefVarN21", FStrConcat, 2},
      {"FSmartStart__FRC6RefVarT1", FSmartStart, 1},
      {"FSmartConcat__FRC6RefVarN31", FSmartConcat, 3},
      {"FSmartStop__FRC6RefVarN21", FSmartStop, 2},
      {"FTrimString", FTrimString, 1},
      {"FCharPos", FCharPos, 3},
      {"FStrPos", FStrPos, 3},
      {"FStrReplace", FStrReplace, 4},
      {"FGetChar", FGetChar, 2},
      {"FSetChar", FSetChar, 3},
      {"FUpcase", FUpcase, 1},
      {"FDowncase", FDowncase, 1},
      {"FCapitalize", FCapitalize, 1},
      {"FCapitalizeWords", FCapitalizeWords, 1},
      {"FIsAlphaNumeric", FIsAlphaNumeric, 1},
      {"FIsWhiteSpace", FIsWhiteSpace, 1},
      {"FIsInkChar", FIsInkChar, 1},
      {"FIsRichString__FRC6RefVarT1", FIsRichString, 1},
      {"FIsValidString", FIsValidString, 1},
      {"FStripDiacriticals", FStripDiacriticals, 1},
      {"FNumberStr__FRC6RefVarT1", FNumberStr, 1},
      {"FStringToNumber__FRC6RefVarT1", FStringToNumber, 1},
      {"FFormattedNumberStr__FRC6RefVarN21", FFormattedNumberStr, 2},
      {"FFindStringInArray__FRC6RefVarN21", FFindStringInArray, 2},
      {"FFindStringInFrame__FRC6RefVarN31", FFindStringInFrame, 3},
      {"FParamStr__FRC6RefVarN21", FParamStr, 2},
      {"FStringFilter", FStringFilter, 3},
      {"FSubstituteChars", FSubstituteChars, 3},
      {"SplitString__FRC6RefVarT1", SplitString, 1},
  };
  // The table can be a template argument only because it is static: an array with automatic
  // storage has no address that is known at compile time.
  RegisterNativeFunctions<kNatives>();
}

// Works like RegisterStringNatives on a table of its own, so either group can be registered
// without the other. A new row needs the count of script arguments, without the receiver.
void RegisterSortTableNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetSortID__FRC6RefVarT1", FGetSortID, 1},
      {"FSetSortID__FRC6RefVarT1", FSetSortID, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
