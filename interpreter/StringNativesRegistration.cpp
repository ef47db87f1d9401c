// The string and sort-table natives bound by host name. The rows follow the native table's string
// section.
#include "interpreter/StringNativesRegistration.h"

#include "interpreter/NativeBinding.h"
#include "interpreter/StringBuilding.h"
#include "interpreter/StringParams.h"
#include "objects/StringNatives.h"

void RegisterStringNatives() {
  RegisterNativeFunction("FStringFormat", FStringFormat, 1);
  RegisterNativeFunction("FStrHexDump__FRC6RefVarN21", FStrHexDump, 2);
  RegisterNativeFunction("FStrLen__FRC6RefVarT1", FStrLen, 1);
  RegisterNativeFunction("FStrFilled", FStrFilled, 1);
  RegisterNativeFunction("FStrEqual__FRC6RefVarN21", FStrEqual, 2);
  RegisterNativeFunction("FMakeRichString__FRC6RefVarN21", FMakeRichString, 2);
  RegisterNativeFunction("FGetRichString__FRC6RefVar", FGetRichString, 0);
  RegisterNativeFunction("FDecodeRichString__FRC6RefVarN21", FDecodeRichString, 2);
  RegisterNativeFunction("FStripInk", FStripInk, 2);
  RegisterNativeFunction("FStrExactCompare__FRC6RefVarN21", FStrExactCompare, 2);
  RegisterNativeFunction("FStrCompare", FStrCompare, 2);
  RegisterNativeFunction("FSymbolCompareLex", FSymbolCompareLex, 2);
  RegisterNativeFunction("FBeginsWith", FBeginsWith, 2);
  RegisterNativeFunction("FEndsWith", FEndsWith, 2);
  RegisterNativeFunction("FSubstr", FSubstr, 3);
  RegisterNativeFunction("FStrConcat__FRC6RefVarN21", FStrConcat, 2);
  RegisterNativeFunction("FSmartStart__FRC6RefVarT1", FSmartStart, 1);
  RegisterNativeFunction("FSmartConcat__FRC6RefVarN31", FSmartConcat, 3);
  RegisterNativeFunction("FSmartStop__FRC6RefVarN21", FSmartStop, 2);
  RegisterNativeFunction("FTrimString", FTrimString, 1);
  RegisterNativeFunction("FCharPos", FCharPos, 3);
  RegisterNativeFunction("FStrPos", FStrPos, 3);
  RegisterNativeFunction("FStrReplace", FStrReplace, 4);
  RegisterNativeFunction("FGetChar", FGetChar, 2);
  RegisterNativeFunction("FSetChar", FSetChar, 3);
  RegisterNativeFunction("FUpcase", FUpcase, 1);
  RegisterNativeFunction("FDowncase", FDowncase, 1);
  RegisterNativeFunction("FCapitalize", FCapitalize, 1);
  RegisterNativeFunction("FCapitalizeWords", FCapitalizeWords, 1);
  RegisterNativeFunction("FIsAlphaNumeric", FIsAlphaNumeric, 1);
  RegisterNativeFunction("FIsWhiteSpace", FIsWhiteSpace, 1);
  RegisterNativeFunction("FIsInkChar", FIsInkChar, 1);
  RegisterNativeFunction("FIsRichString__FRC6RefVarT1", FIsRichString, 1);
  RegisterNativeFunction("FIsValidString", FIsValidString, 1);
  RegisterNativeFunction("FStripDiacriticals", FStripDiacriticals, 1);
  RegisterNativeFunction("FNumberStr__FRC6RefVarT1", FNumberStr, 1);
  RegisterNativeFunction("FStringToNumber__FRC6RefVarT1", FStringToNumber, 1);
  RegisterNativeFunction("FFormattedNumberStr__FRC6RefVarN21", FFormattedNumberStr, 2);
  RegisterNativeFunction("FFindStringInArray__FRC6RefVarN21", FFindStringInArray, 2);
  RegisterNativeFunction("FFindStringInFrame__FRC6RefVarN31", FFindStringInFrame, 3);
  RegisterNativeFunction("FParamStr__FRC6RefVarN21", FParamStr, 2);
  RegisterNativeFunction("FStringFilter", FStringFilter, 3);
  RegisterNativeFunction("FSubstituteChars", FSubstituteChars, 3);
  RegisterNativeFunction("SplitString__FRC6RefVarT1", SplitString, 1);
}

void RegisterSortTableNatives() {
  RegisterNativeFunction("FGetSortID__FRC6RefVarT1", FGetSortID, 1);
  RegisterNativeFunction("FSetSortID__FRC6RefVarT1", FSetSortID, 1);
}
