// The system's native table: every native function that a subsystem binds by host name, with its
// script name, argument count and identifier. Each subsystem owns one section (its group number) and
// appends its rows there as it is built; identifiers are never reused, so a row that goes away leaves
// its index unused. The checks at the end hold the table to its rules when it is compiled.
#include <iterator>

#include "interpreter/NativeTable.h"

namespace {

// Section numbers: one per subsystem's group of natives. New sections take the next free number.
enum ENativeGroup : uint32_t {
  kNativeGroupNumbers = 1,       // arithmetic, comparison, boolean and bit functions
  kNativeGroupStrings = 2,       // string functions
  kNativeGroupSortTables = 3,    // sort table identifiers
  kNativeGroupObjects = 4,       // objects, slots, paths, variables
  kNativeGroupControl = 5,       // calls, sends, mapping, exceptions
  kNativeGroupMath = 6,          // mathematics and the floating-point environment
  kNativeGroupMungers = 7,       // mungers and array editing
  kNativeGroupSorting = 8,       // sorting, searching and ordered sets
  kNativeGroupBinaries = 9,      // binary access
  kNativeGroupLocale = 10,       // locales
  kNativeGroupTime = 11,         // time and dates
  kNativeGroupCoordinates = 12,  // coordinates and distances
  kNativeGroupRepeatTexts = 13,  // repeat texts
  kNativeGroupMeetings = 14,     // repeating meetings
  kNativeGroupCompiler = 15,     // the compiler
  kNativeGroupBoot = 16,         // the object system's start-up scripts
  kNativeGroupPrinter = 17,      // the object printer and object text
  kNativeGroupColours = 18,      // packed colours and tones
  kNativeGroupDebug = 19,        // break loops, stack traces and heap statistics
  kNativeGroupRectangles = 20,   // rectangle arithmetic on bounds frames
  kNativeGroupText = 21,         // font metrics, string widths, truncation and text boxes
  kNativeGroupSoups = 22,        // stores, soups and entries
  kNativeGroupBitmaps = 23,      // bitmaps for scripts: making, pixel tests, descriptions, turns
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
    // Sort tables.
    {"GetSortID", NativeIdentifier(kNativeGroupSortTables, 0), 0, 1, "FGetSortID__FRC6RefVarT1"},
    {"SetSortID", NativeIdentifier(kNativeGroupSortTables, 1), 0, 1, "FSetSortID__FRC6RefVarT1"},
    // Objects, slots, paths, type tests, variables, symbols and characters.
    {"length", NativeIdentifier(kNativeGroupObjects, 0), 0, 1, "FLength"},
    {"SetLength", NativeIdentifier(kNativeGroupObjects, 1), 0, 2, "FSetLength"},
    {"ClassOf", NativeIdentifier(kNativeGroupObjects, 2), 0, 1, "FClassOf"},
    {"setClass", NativeIdentifier(kNativeGroupObjects, 3), 0, 2, "FSetClass"},
    {"PrimClassOf", NativeIdentifier(kNativeGroupObjects, 4), 0, 1, "FPrimClassOf"},
    {"IsInstance", NativeIdentifier(kNativeGroupObjects, 5), 0, 2, "FIsInstance"},
    {"IsSubclass", NativeIdentifier(kNativeGroupObjects, 6), 0, 2, "FIsSubclass"},
    {"clone", NativeIdentifier(kNativeGroupObjects, 7), 0, 1, "FClone"},
    {"DeepClone", NativeIdentifier(kNativeGroupObjects, 8), 0, 1, "FDeepClone"},
    {"TotalClone", NativeIdentifier(kNativeGroupObjects, 9), 0, 1, "FTotalClone"},
    {"EnsureInternal", NativeIdentifier(kNativeGroupObjects, 10), 0, 1, "FEnsureInternal"},
    {"ReplaceObject", NativeIdentifier(kNativeGroupObjects, 11), 0, 2, "FReplaceObject"},
    {"ref", NativeIdentifier(kNativeGroupObjects, 12), 0, 1, "FRef"},
    {"refOf", NativeIdentifier(kNativeGroupObjects, 13), 0, 1, "FRefOf"},
    {"gc", NativeIdentifier(kNativeGroupObjects, 14), 0, 0, "FGC"},
    {"getSlot", NativeIdentifier(kNativeGroupObjects, 15), 0, 2, "FGetSlot"},
    {"setSlot", NativeIdentifier(kNativeGroupObjects, 16), 0, 3, "FSetSlot"},
    {"HasSlot", NativeIdentifier(kNativeGroupObjects, 17), 0, 2, "FHasSlot"},
    {"RemoveSlot", NativeIdentifier(kNativeGroupObjects, 18), 0, 2, "FRemoveSlot"},
    {"getPath", NativeIdentifier(kNativeGroupObjects, 19), 0, 2, "FGetPath"},
    {"setPath", NativeIdentifier(kNativeGroupObjects, 20), 0, 3, "FSetPath"},
    {"hasPath", NativeIdentifier(kNativeGroupObjects, 21), 0, 2, "FHasPath"},
    {"aref", NativeIdentifier(kNativeGroupObjects, 22), 0, 2, "FAref"},
    {"setAref", NativeIdentifier(kNativeGroupObjects, 23), 0, 3, "FSetAref"},
    {"addArraySlot", NativeIdentifier(kNativeGroupObjects, 24), 0, 2, "FAddArraySlot"},
    {"NewWeakArray", NativeIdentifier(kNativeGroupObjects, 25), 0, 1, "FNewWeakArray"},
    {"MakeBinary", NativeIdentifier(kNativeGroupObjects, 26), 0, 2, "FMakeBinary"},
    {"IsImmediate", NativeIdentifier(kNativeGroupObjects, 27), 0, 1, "FIsImmediate"},
    {"IsBinary", NativeIdentifier(kNativeGroupObjects, 28), 0, 1, "FIsBinary"},
    {"IsArray", NativeIdentifier(kNativeGroupObjects, 29), 0, 1, "FIsArray"},
    {"IsFrame", NativeIdentifier(kNativeGroupObjects, 30), 0, 1, "FIsFrame"},
    {"IsString", NativeIdentifier(kNativeGroupObjects, 31), 0, 1, "FIsString"},
    {"IsSymbol", NativeIdentifier(kNativeGroupObjects, 32), 0, 1, "FIsSymbol"},
    {"IsMagicPtr", NativeIdentifier(kNativeGroupObjects, 33), 0, 1, "FIsMagicPtr"},
    {"IsFunction", NativeIdentifier(kNativeGroupObjects, 34), 0, 1, "FIsFunction"},
    {"IsNativeFunction", NativeIdentifier(kNativeGroupObjects, 35), 0, 1, "FIsNativeFunction"},
    {"IsNumber", NativeIdentifier(kNativeGroupObjects, 36), 0, 1, "FIsNumber"},
    {"IsInteger", NativeIdentifier(kNativeGroupObjects, 37), 0, 1, "FIsInteger"},
    {"IsReal", NativeIdentifier(kNativeGroupObjects, 38), 0, 1, "FIsReal"},
    {"IsCharacter", NativeIdentifier(kNativeGroupObjects, 39), 0, 1, "FIsCharacter"},
    {"IsPathExpr", NativeIdentifier(kNativeGroupObjects, 40), 0, 1, "FIsPathExpr"},
    {"IsReadOnly", NativeIdentifier(kNativeGroupObjects, 41), 0, 1, "FIsReadOnly"},
    {"IsDirty", NativeIdentifier(kNativeGroupObjects, 42), 0, 1, "FIsDirty"},
    {"GetVariable", NativeIdentifier(kNativeGroupObjects, 43), 0, 2, "FGetVariable"},
    {"SetVariable", NativeIdentifier(kNativeGroupObjects, 44), 0, 3, "FSetVariable"},
    {"hasVariable", NativeIdentifier(kNativeGroupObjects, 45), 0, 2, "FHasVariable"},
    {"GetVar", NativeIdentifier(kNativeGroupObjects, 46), 0, 1, "FGetVar"},
    {"hasVar", NativeIdentifier(kNativeGroupObjects, 47), 0, 1, "FHasVar"},
    {"localVar", NativeIdentifier(kNativeGroupObjects, 48), 0, 1, "FLocalVar"},
    {"GetGlobals", NativeIdentifier(kNativeGroupObjects, 49), 0, 0, "FGetGlobals"},
    {"SetGlobal", NativeIdentifier(kNativeGroupObjects, 50), 0, 2, "FSetGlobal"},
    {"DefGlobalFn", NativeIdentifier(kNativeGroupObjects, 51), 0, 2, "FDefGlobalFn"},
    {"getSiblingSlot", NativeIdentifier(kNativeGroupObjects, 52), 0, 2, "FGetSiblingSlot"},
    {"hasSiblingSlot", NativeIdentifier(kNativeGroupObjects, 53), 0, 2, "FHasSiblingSlot"},
    {"GetFunctionArgCount", NativeIdentifier(kNativeGroupObjects, 54), 0, 1, "FGetFunctionArgCount"},
    {"Intern", NativeIdentifier(kNativeGroupObjects, 55), 0, 1, "FIntern"},
    {"SymbolName", NativeIdentifier(kNativeGroupObjects, 56), 0, 1, "FSymbolName"},
    {"CHR", NativeIdentifier(kNativeGroupObjects, 57), 0, 1, "FCHR"},
    {"ORD", NativeIdentifier(kNativeGroupObjects, 58), 0, 1, "FORD"},
    // Applying functions, sending messages, mapping, loops and exceptions.
    {"Apply", NativeIdentifier(kNativeGroupControl, 0), 0, 2, "FApply"},
    {"Perform", NativeIdentifier(kNativeGroupControl, 1), 0, 3, "FPerform"},
    {"PerformIfDefined", NativeIdentifier(kNativeGroupControl, 2), 0, 3, "FPerformIfDefined"},
    {"ProtoPerform", NativeIdentifier(kNativeGroupControl, 3), 0, 3, "FProtoPerform"},
    {"ProtoPerformIfDefined", NativeIdentifier(kNativeGroupControl, 4), 0, 3, "FProtoPerformIfDefined"},
    {"map", NativeIdentifier(kNativeGroupControl, 5), 0, 2, "FMap"},
    {"collect", NativeIdentifier(kNativeGroupControl, 6), 0, 2, "FCollect"},
    {"forLoop", NativeIdentifier(kNativeGroupControl, 7), 0, 3, "FForLoop"},
    {"newiterator", NativeIdentifier(kNativeGroupControl, 8), 0, 2, "FNewIterator"},
    {"Throw", NativeIdentifier(kNativeGroupControl, 9), 0, 2, "FThrow"},
    {"Rethrow", NativeIdentifier(kNativeGroupControl, 10), 0, 0, "FRethrow"},
    {"CurrentException", NativeIdentifier(kNativeGroupControl, 11), 0, 0, "FCurrentException"},
    {"IsSubexception", NativeIdentifier(kNativeGroupControl, 12), 0, 2, "FIsSubexception"},
    // The mathematics library, random numbers and the floating-point environment.
    {"acos", NativeIdentifier(kNativeGroupMath, 0), 0, 1, "Facos"},
    {"asin", NativeIdentifier(kNativeGroupMath, 1), 0, 1, "Fasin"},
    {"atan", NativeIdentifier(kNativeGroupMath, 2), 0, 1, "Fatan"},
    {"cos", NativeIdentifier(kNativeGroupMath, 3), 0, 1, "Fcos"},
    {"sin", NativeIdentifier(kNativeGroupMath, 4), 0, 1, "Fsin"},
    {"tan", NativeIdentifier(kNativeGroupMath, 5), 0, 1, "Ftan"},
    {"cosh", NativeIdentifier(kNativeGroupMath, 6), 0, 1, "Fcosh"},
    {"sinh", NativeIdentifier(kNativeGroupMath, 7), 0, 1, "Fsinh"},
    {"tanh", NativeIdentifier(kNativeGroupMath, 8), 0, 1, "Ftanh"},
    {"acosh", NativeIdentifier(kNativeGroupMath, 9), 0, 1, "Facosh"},
    {"asinh", NativeIdentifier(kNativeGroupMath, 10), 0, 1, "Fasinh"},
    {"atanh", NativeIdentifier(kNativeGroupMath, 11), 0, 1, "Fatanh"},
    {"exp", NativeIdentifier(kNativeGroupMath, 12), 0, 1, "Fexp"},
    {"expm1", NativeIdentifier(kNativeGroupMath, 13), 0, 1, "Fexpm1"},
    {"log", NativeIdentifier(kNativeGroupMath, 14), 0, 1, "Flog"},
    {"log10", NativeIdentifier(kNativeGroupMath, 15), 0, 1, "Flog10"},
    {"log1p", NativeIdentifier(kNativeGroupMath, 16), 0, 1, "Flog1p"},
    {"logb", NativeIdentifier(kNativeGroupMath, 17), 0, 1, "Flogb"},
    {"sqrt", NativeIdentifier(kNativeGroupMath, 18), 0, 1, "Fsqrt"},
    {"fabs", NativeIdentifier(kNativeGroupMath, 19), 0, 1, "Ffabs"},
    {"erf", NativeIdentifier(kNativeGroupMath, 20), 0, 1, "Ferf"},
    {"erfc", NativeIdentifier(kNativeGroupMath, 21), 0, 1, "Ferfc"},
    {"gamma", NativeIdentifier(kNativeGroupMath, 22), 0, 1, "Fgamma"},
    {"lgamma", NativeIdentifier(kNativeGroupMath, 23), 0, 1, "Flgamma"},
    {"trunc", NativeIdentifier(kNativeGroupMath, 24), 0, 1, "Ftrunc"},
    {"round", NativeIdentifier(kNativeGroupMath, 25), 0, 1, "Fround"},
    {"rint", NativeIdentifier(kNativeGroupMath, 26), 0, 1, "Frint"},
    {"nearbyint", NativeIdentifier(kNativeGroupMath, 27), 0, 1, "Fnearbyint"},
    {"atan2", NativeIdentifier(kNativeGroupMath, 28), 0, 2, "Fatan2"},
    {"pow", NativeIdentifier(kNativeGroupMath, 29), 0, 2, "Fpow"},
    {"fmod", NativeIdentifier(kNativeGroupMath, 30), 0, 2, "Ffmod"},
    {"remainder", NativeIdentifier(kNativeGroupMath, 31), 0, 2, "Fremainder"},
    {"hypot", NativeIdentifier(kNativeGroupMath, 32), 0, 2, "Fhypot"},
    {"nextafterd", NativeIdentifier(kNativeGroupMath, 33), 0, 2, "Fnextafterd"},
    {"fdim", NativeIdentifier(kNativeGroupMath, 34), 0, 2, "Fdim"},
    {"fmax", NativeIdentifier(kNativeGroupMath, 35), 0, 2, "Fmax"},
    {"fmin", NativeIdentifier(kNativeGroupMath, 36), 0, 2, "Fmin"},
    {"copysign", NativeIdentifier(kNativeGroupMath, 37), 0, 2, "Fcopysign"},
    {"ldexp", NativeIdentifier(kNativeGroupMath, 38), 0, 2, "Fldexp"},
    {"scalb", NativeIdentifier(kNativeGroupMath, 39), 0, 2, "Fscalb"},
    {"rinttol", NativeIdentifier(kNativeGroupMath, 40), 0, 1, "Frinttol"},
    {"isnormal", NativeIdentifier(kNativeGroupMath, 41), 0, 1, "Fisnormal"},
    {"isfinite", NativeIdentifier(kNativeGroupMath, 42), 0, 1, "Fisfinite"},
    {"isnan", NativeIdentifier(kNativeGroupMath, 43), 0, 1, "Fisnan"},
    {"signbit", NativeIdentifier(kNativeGroupMath, 44), 0, 1, "Fsignbit"},
    {"compound", NativeIdentifier(kNativeGroupMath, 45), 0, 2, "Fcompound"},
    {"annuity", NativeIdentifier(kNativeGroupMath, 46), 0, 2, "Fannuity"},
    {"remquo", NativeIdentifier(kNativeGroupMath, 47), 0, 2, "Fremquo"},
    {"randomx", NativeIdentifier(kNativeGroupMath, 48), 0, 1, "Frandomx"},
    {"Random", NativeIdentifier(kNativeGroupMath, 49), 0, 2, "FRandom"},
    {"GetRandomState", NativeIdentifier(kNativeGroupMath, 50), 0, 0, "FGetRandomState"},
    {"SetRandomState", NativeIdentifier(kNativeGroupMath, 51), 0, 1, "FSetRandomState"},
    {"SetRandomSeed", NativeIdentifier(kNativeGroupMath, 52), 0, 1, "FSetRandomSeed"},
    {"feclearexcept", NativeIdentifier(kNativeGroupMath, 53), 0, 1, "Ffeclearexcept"},
    {"feraiseexcept", NativeIdentifier(kNativeGroupMath, 54), 0, 1, "Fferaiseexcept"},
    {"fetestexcept", NativeIdentifier(kNativeGroupMath, 55), 0, 1, "Ffetestexcept"},
    {"fegetexcept", NativeIdentifier(kNativeGroupMath, 56), 0, 1, "Ffegetexcept"},
    {"fesetexcept", NativeIdentifier(kNativeGroupMath, 57), 0, 2, "Ffesetexcept"},
    {"fegetround", NativeIdentifier(kNativeGroupMath, 58), 0, 0, "Ffegetround"},
    {"fesetround", NativeIdentifier(kNativeGroupMath, 59), 0, 1, "Ffesetround"},
    {"fegetenv", NativeIdentifier(kNativeGroupMath, 60), 0, 0, "Ffegetenv"},
    {"feholdexcept", NativeIdentifier(kNativeGroupMath, 61), 0, 1, "Ffeholdexcept"},
    {"fesetenv", NativeIdentifier(kNativeGroupMath, 62), 0, 1, "Ffesetenv"},
    {"feupdateenv", NativeIdentifier(kNativeGroupMath, 63), 0, 1, "Ffeupdateenv"},
    // Mungers and array editing.
    {"ArrayMunger", NativeIdentifier(kNativeGroupMungers, 0), 0, 6, "FArrayMunger"},
    {"BinaryMunger", NativeIdentifier(kNativeGroupMungers, 1), 0, 6, "FBinaryMunger"},
    {"StrMunger", NativeIdentifier(kNativeGroupMungers, 2), 0, 6, "FStrMunger"},
    {"Array", NativeIdentifier(kNativeGroupMungers, 3), 0, 2, "FArray"},
    {"SetContains", NativeIdentifier(kNativeGroupMungers, 4), 0, 2, "FSetContains"},
    {"SetAdd", NativeIdentifier(kNativeGroupMungers, 5), 0, 3, "FSetAdd"},
    {"SetRemove", NativeIdentifier(kNativeGroupMungers, 6), 0, 2, "FSetRemove"},
    {"ArrayRemoveCount", NativeIdentifier(kNativeGroupMungers, 7), 0, 3, "FArrayRemoveCount"},
    {"ArrayInsert", NativeIdentifier(kNativeGroupMungers, 8), 0, 3, "FArrayInsert"},
    {"ArrayPos", NativeIdentifier(kNativeGroupMungers, 9), 0, 4, "FArrayPos"},
    // Sorting, searching and ordered sets.
    {"QuickSort", NativeIdentifier(kNativeGroupSorting, 0), 0, 3, "FQuickSort"},
    {"StableSort", NativeIdentifier(kNativeGroupSorting, 1), 0, 3, "FStableSort"},
    {"ShellSort", NativeIdentifier(kNativeGroupSorting, 2), 0, 3, "FShellSort"},
    {"InsertionSort", NativeIdentifier(kNativeGroupSorting, 3), 0, 3, "FInsertionSort"},
    {"LSearch", NativeIdentifier(kNativeGroupSorting, 4), 0, 5, "FLSearch"},
    {"LFetch", NativeIdentifier(kNativeGroupSorting, 5), 0, 5, "FLFetch"},
    {"BSearchLeft", NativeIdentifier(kNativeGroupSorting, 6), 0, 4, "FBSearchLeft"},
    {"BSearchRight", NativeIdentifier(kNativeGroupSorting, 7), 0, 4, "FBSearchRight"},
    {"BInsert", NativeIdentifier(kNativeGroupSorting, 8), 0, 5, "FBInsert"},
    {"BInsertRight", NativeIdentifier(kNativeGroupSorting, 9), 0, 5, "FBInsertRight"},
    {"BDelete", NativeIdentifier(kNativeGroupSorting, 10), 0, 5, "FBDelete"},
    {"BFind", NativeIdentifier(kNativeGroupSorting, 11), 0, 4, "FBFind"},
    {"BFindRight", NativeIdentifier(kNativeGroupSorting, 12), 0, 4, "FBFindRight"},
    {"BFetch", NativeIdentifier(kNativeGroupSorting, 13), 0, 4, "FBFetch"},
    {"BFetchRight", NativeIdentifier(kNativeGroupSorting, 14), 0, 4, "FBFetchRight"},
    {"BMerge", NativeIdentifier(kNativeGroupSorting, 15), 0, 5, "FBMerge"},
    {"BIntersect", NativeIdentifier(kNativeGroupSorting, 16), 0, 5, "FBIntersect"},
    {"BDifference", NativeIdentifier(kNativeGroupSorting, 17), 0, 4, "FBDifference"},
    {"SetOverlaps", NativeIdentifier(kNativeGroupSorting, 18), 0, 2, "FSetOverlaps"},
    {"SetUnion", NativeIdentifier(kNativeGroupSorting, 19), 0, 3, "FSetUnion"},
    {"SetDifference", NativeIdentifier(kNativeGroupSorting, 20), 0, 2, "FSetDifference"},
    {"BinEqual", NativeIdentifier(kNativeGroupSorting, 21), 0, 2, "FBinEqual"},
    // Reading and writing inside binaries.
    {"ExtractChar", NativeIdentifier(kNativeGroupBinaries, 0), 0, 2, "FExtractChar"},
    {"StuffChar", NativeIdentifier(kNativeGroupBinaries, 1), 0, 3, "FStuffChar"},
    {"ExtractUniChar", NativeIdentifier(kNativeGroupBinaries, 2), 0, 2, "FExtractUniChar"},
    {"StuffUniChar", NativeIdentifier(kNativeGroupBinaries, 3), 0, 3, "FStuffUniChar"},
    {"ExtractByte", NativeIdentifier(kNativeGroupBinaries, 4), 0, 2, "FExtractByte"},
    {"StuffByte", NativeIdentifier(kNativeGroupBinaries, 5), 0, 3, "FStuffByte"},
    {"ExtractWord", NativeIdentifier(kNativeGroupBinaries, 6), 0, 2, "FExtractWord"},
    {"StuffWord", NativeIdentifier(kNativeGroupBinaries, 7), 0, 3, "FStuffWord"},
    {"ExtractLong", NativeIdentifier(kNativeGroupBinaries, 8), 0, 2, "FExtractLong"},
    {"StuffLong", NativeIdentifier(kNativeGroupBinaries, 9), 0, 3, "FStuffLong"},
    {"ExtractXLong", NativeIdentifier(kNativeGroupBinaries, 10), 0, 2, "FExtractXLong"},
    {"ExtractCString", NativeIdentifier(kNativeGroupBinaries, 11), 0, 2, "FExtractCString"},
    {"StuffCString", NativeIdentifier(kNativeGroupBinaries, 12), 0, 3, "FStuffCString"},
    {"ExtractPString", NativeIdentifier(kNativeGroupBinaries, 13), 0, 2, "FExtractPString"},
    {"StuffPString", NativeIdentifier(kNativeGroupBinaries, 14), 0, 3, "FStuffPString"},
    {"ExtractBytes", NativeIdentifier(kNativeGroupBinaries, 15), 0, 4, "FExtractBytes"},
    // Locales.
    {"GetLocale", NativeIdentifier(kNativeGroupLocale, 0), 0, 0, "FGetLocale__FRC6RefVar"},
    {"SetLocale", NativeIdentifier(kNativeGroupLocale, 1), 0, 1, "FSetLocale__FRC6RefVarT1"},
    // Time and dates.
    {"Time", NativeIdentifier(kNativeGroupTime, 0), 0, 0, "FTime__FRC6RefVar"},
    {"TimeInSeconds", NativeIdentifier(kNativeGroupTime, 1), 0, 0, "FTimeInSeconds__FRC6RefVar"},
    {"Ticks", NativeIdentifier(kNativeGroupTime, 2), 0, 0, "FTicks__FRC6RefVar"},
    {"Sleep", NativeIdentifier(kNativeGroupTime, 3), 0, 1, "FSleep"},
    {"IsValidDate", NativeIdentifier(kNativeGroupTime, 4), 0, 1, "FIsValidDate__FRC6RefVarT1"},
    {"StringToTime", NativeIdentifier(kNativeGroupTime, 5), 0, 1, "FStringToTime__FRC6RefVarT1"},
    {"HourMinute", NativeIdentifier(kNativeGroupTime, 6), 0, 1, "FHourMinute__FRC6RefVarT1"},
    {"DateNTime", NativeIdentifier(kNativeGroupTime, 7), 0, 1, "FDateNTime__FRC6RefVarT1"},
    {"ShortDate", NativeIdentifier(kNativeGroupTime, 8), 0, 1, "FShortDate__FRC6RefVarT1"},
    {"LongDateStr", NativeIdentifier(kNativeGroupTime, 9), 0, 2, "FLongDateStr__FRC6RefVarN21"},
    {"ShortDateStr", NativeIdentifier(kNativeGroupTime, 10), 0, 2, "FShortDateStr__FRC6RefVarN21"},
    {"TimeStr", NativeIdentifier(kNativeGroupTime, 11), 0, 2, "FTimeStr__FRC6RefVarN21"},
    {"TimeFrameStr", NativeIdentifier(kNativeGroupTime, 12), 0, 2, "FTimeFrameStr"},
    {"SetTimeHardware", NativeIdentifier(kNativeGroupTime, 13), 0, 1, "FSetTimeInSeconds"},
    {"WeekNumber", NativeIdentifier(kNativeGroupTime, 14), 0, 2, "FWeekNumber"},
    {"TotalMinutes", NativeIdentifier(kNativeGroupTime, 15), 0, 1, "FTotalMinutes__FRC6RefVarT1"},
    {"Date", NativeIdentifier(kNativeGroupTime, 16), 0, 1, "FDate__FRC6RefVarT1"},
    {"DateFromSeconds", NativeIdentifier(kNativeGroupTime, 17), 0, 1, "FDateFromSeconds"},
    {"StringToDateFrame", NativeIdentifier(kNativeGroupTime, 18), 0, 1, "FStringToDateFrame__FRC6RefVarT1"},
    {"StringToDate", NativeIdentifier(kNativeGroupTime, 19), 0, 1, "FStringToDate__FRC6RefVarT1"},
    {"IncrementMonth", NativeIdentifier(kNativeGroupTime, 20), 0, 2, "FIncrementMonth__FRC6RefVarN21"},
    // Coordinates and distances.
    {"LongitudeToCoordinate", NativeIdentifier(kNativeGroupCoordinates, 0), 0, 2, "LongitudeToCoordinate"},
    {"LatitudeToCoordinate", NativeIdentifier(kNativeGroupCoordinates, 1), 0, 2, "LatitudeToCoordinate"},
    {"CoordinateToLongitude", NativeIdentifier(kNativeGroupCoordinates, 2), 0, 2, "CoordinateToLongitude"},
    {"CoordinateToLatitude", NativeIdentifier(kNativeGroupCoordinates, 3), 0, 2, "CoordinateToLatitude"},
    {"CircleDistance", NativeIdentifier(kNativeGroupCoordinates, 4), 0, 5, "CircleDistance"},
    // Repeat texts.
    {"RepeatInfoToText", NativeIdentifier(kNativeGroupRepeatTexts, 0), 0, 3,
     "FRepeatInfoToText__FRC6RefVarN31"},
    // Repeating meetings.
    {"GetAllMeetings", NativeIdentifier(kNativeGroupMeetings, 0), 0, 4, "FGetAllMeetings__FRC6RefVarN41"},
    {"GetAllMeetingsUnique", NativeIdentifier(kNativeGroupMeetings, 1), 0, 4,
     "FGetAllMeetingsUnique__FRC6RefVarN41"},
    {"NextMeeting", NativeIdentifier(kNativeGroupMeetings, 2), 0, 2, "FNextMeeting__FRC6RefVarN21"},
    {"PrevMeeting", NativeIdentifier(kNativeGroupMeetings, 3), 0, 2, "FPrevMeeting__FRC6RefVarN21"},
    {"GetNextMeetingTime", NativeIdentifier(kNativeGroupMeetings, 4), 0, 2,
     "FGetNextMeetingTime__FRC6RefVarN21"},
    // The compiler.
    {"Compile", NativeIdentifier(kNativeGroupCompiler, 0), 0, 1, "FCompile"},
    // The object system's start-up scripts.
    {"RunInitScripts", NativeIdentifier(kNativeGroupBoot, 0), 0, 0, "FRunInitScripts__FRC6RefVar"},
    // The object printer and object text.
    {"Print", NativeIdentifier(kNativeGroupPrinter, 0), 0, 1, "FPrint"},
    {"Display", NativeIdentifier(kNativeGroupPrinter, 1), 0, 1, "FDisplay"},
    {"SPrintObject", NativeIdentifier(kNativeGroupPrinter, 2), 0, 1, "FSPrintObject__FRC6RefVarT1"},
    {"Stringer", NativeIdentifier(kNativeGroupPrinter, 3), 0, 1, "FFramesStringer"},
    {"EvalStringer", NativeIdentifier(kNativeGroupPrinter, 4), 0, 2, "FEvalStringer"},
    // Packed colours and tones.
    {"PackRGB", NativeIdentifier(kNativeGroupColours, 0), 0, 3, "FPackRGB"},
    {"GetRed", NativeIdentifier(kNativeGroupColours, 1), 0, 1, "FGetRed"},
    {"GetGreen", NativeIdentifier(kNativeGroupColours, 2), 0, 1, "FGetGreen"},
    {"GetBlue", NativeIdentifier(kNativeGroupColours, 3), 0, 1, "FGetBlue"},
    {"GetTone", NativeIdentifier(kNativeGroupColours, 4), 0, 1, "FGetTone"},
    {"IsEqualTone", NativeIdentifier(kNativeGroupColours, 5), 0, 2, "FIsEqualTone"},
    // Rectangles on bounds frames.
    {"OffsetRect", NativeIdentifier(kNativeGroupRectangles, 0), 0, 3, "FOffsetRect"},
    {"InsetRect", NativeIdentifier(kNativeGroupRectangles, 1), 0, 3, "FInsetRect"},
    {"IsPtInRect", NativeIdentifier(kNativeGroupRectangles, 2), 0, 3, "FIsPtInRect"},
    {"RectsOverlap", NativeIdentifier(kNativeGroupRectangles, 3), 0, 2, "FRectsOverlap"},
    {"SectRect", NativeIdentifier(kNativeGroupRectangles, 4), 0, 2, "FSectRect"},
    {"UnionRect", NativeIdentifier(kNativeGroupRectangles, 5), 0, 2, "FUnionRect"},
    {"MapRect", NativeIdentifier(kNativeGroupRectangles, 6), 0, 3, "FMapRect"},
    {"MapPtX", NativeIdentifier(kNativeGroupRectangles, 7), 0, 3, "FMapPtX"},
    {"MapPtY", NativeIdentifier(kNativeGroupRectangles, 8), 0, 3, "FMapPtY"},
    // Font metrics, string widths, truncation and text boxes.
    {"LoadFontCache", NativeIdentifier(kNativeGroupText, 0), 0, 0, "FLoadFontCache"},
    {"MeasuredNumberStr", NativeIdentifier(kNativeGroupText, 1), 0, 3, "FMeasuredNumberStr"},
    {"FontAscent", NativeIdentifier(kNativeGroupText, 2), 0, 1, "FFontAscent__FRC6RefVarT1"},
    {"FontDescent", NativeIdentifier(kNativeGroupText, 3), 0, 1, "FFontDescent__FRC6RefVarT1"},
    {"FontLeading", NativeIdentifier(kNativeGroupText, 4), 0, 1, "FFontLeading__FRC6RefVarT1"},
    {"FontHeight", NativeIdentifier(kNativeGroupText, 5), 0, 1, "FFontHeight__FRC6RefVarT1"},
    {"StrFontWidth", NativeIdentifier(kNativeGroupText, 6), 0, 2, "FStrFontWidth__FRC6RefVarN21"},
    {"TextBox", NativeIdentifier(kNativeGroupText, 7), 0, 3, "FTextBox"},
    {"TextBounds", NativeIdentifier(kNativeGroupText, 8), 0, 3, "FTextBounds"},
    {"StrTruncate", NativeIdentifier(kNativeGroupText, 9), 0, 2, "FStrTruncate__FRC6RefVarN21"},
    {"StyledStrTruncate", NativeIdentifier(kNativeGroupText, 10), 0, 3, "FStyledStrTruncate__FRC6RefVarN31"},
    {"GetFontSize", NativeIdentifier(kNativeGroupText, 11), 0, 1, "FGetFontSize"},
    {"GetFontFamilySym", NativeIdentifier(kNativeGroupText, 12), 0, 1, "FGetFontFamilySym"},
    {"StrWidth", NativeIdentifier(kNativeGroupText, 13), 0, 1, "FStrWidth__FRC6RefVarT1"},
    // The debugging functions.
    {"BreakLoop", NativeIdentifier(kNativeGroupDebug, 0), 0, 0, "FBreakLoop"},
    {"ExitBreakLoop", NativeIdentifier(kNativeGroupDebug, 1), 0, 0, "FExitBreakLoop"},
    {"StackTrace", NativeIdentifier(kNativeGroupDebug, 2), 0, 0, "FStackTrace"},
    {"SetDebugMode", NativeIdentifier(kNativeGroupDebug, 3), 0, 1, "FSetDebugMode"},
    {"Write", NativeIdentifier(kNativeGroupDebug, 4), 0, 1, "FWrite"},
    {"Load", NativeIdentifier(kNativeGroupDebug, 5), 0, 1, "FLoad"},
    {"Stats", NativeIdentifier(kNativeGroupDebug, 6), 0, 0, "FStats"},
    {"Zodod", NativeIdentifier(kNativeGroupDebug, 7), 0, 0, "FZodod"},
    {"ZododBinaryObjects", NativeIdentifier(kNativeGroupDebug, 8), 0, 1, "FZododBinaryObjects"},
    // Stores, soups and entries.
    {"IsValid", NativeIdentifier(kNativeGroupSoups, 0), 0, 1, "FIsValid"},
    {"IsSoupEntry", NativeIdentifier(kNativeGroupSoups, 1), 0, 1, "FIsSoupEntry"},
    {"EntryValid", NativeIdentifier(kNativeGroupSoups, 2), 0, 1, "FEntryValid"},
    {"EntrySoup", NativeIdentifier(kNativeGroupSoups, 3), 0, 1, "FEntrySoup"},
    {"EntryStore", NativeIdentifier(kNativeGroupSoups, 4), 0, 1, "FEntryStore"},
    {"NewProxyEntry", NativeIdentifier(kNativeGroupSoups, 5), 0, 2, "FNewProxyEntry"},
    {"IsProxyEntry", NativeIdentifier(kNativeGroupSoups, 6), 0, 1, "FIsProxyEntry"},
    {"EntrySize", NativeIdentifier(kNativeGroupSoups, 7), 0, 1, "FEntrySize"},
    {"EntrySizeWithoutVBOs", NativeIdentifier(kNativeGroupSoups, 8), 0, 1, "FEntrySizeWithoutVBOs"},
    {"EntryTextSize", NativeIdentifier(kNativeGroupSoups, 9), 0, 1, "FEntryTextSize"},
    {"EntryUniqueID", NativeIdentifier(kNativeGroupSoups, 10), 0, 1, "FEntryUniqueID"},
    {"EntryModTime", NativeIdentifier(kNativeGroupSoups, 11), 0, 1, "FEntryModTime"},
    {"StoreGetSoup", NativeIdentifier(kNativeGroupSoups, 12), 0, 1, "StoreGetSoup"},
    {"StoreHasSoup", NativeIdentifier(kNativeGroupSoups, 13), 0, 1, "StoreHasSoup"},
    {"StoreCreateSoup", NativeIdentifier(kNativeGroupSoups, 14), 0, 2, "StoreCreateSoup"},
    {"StoreGetSoupNames", NativeIdentifier(kNativeGroupSoups, 15), 0, 0, "StoreGetSoupNames"},
    {"GetStores", NativeIdentifier(kNativeGroupSoups, 16), 0, 0, "FGetStores"},
    {"FrameDirty", NativeIdentifier(kNativeGroupSoups, 17), 0, 1, "FFrameDirty__FRC6RefVarT1"},
    {"EntryIsResident", NativeIdentifier(kNativeGroupSoups, 18), 0, 1, "FEntryIsResident"},
    {"EntryChange", NativeIdentifier(kNativeGroupSoups, 19), 0, 1, "FEntryChange"},
    {"EntryFlush", NativeIdentifier(kNativeGroupSoups, 20), 0, 1, "FEntryFlush"},
    {"EntryChangeWithModTime", NativeIdentifier(kNativeGroupSoups, 21), 0, 1, "FEntryChangeWithModTime"},
    {"EntryChangeVerbatim", NativeIdentifier(kNativeGroupSoups, 22), 0, 1, "FEntryChangeVerbatim"},
    {"EntryUndoChanges", NativeIdentifier(kNativeGroupSoups, 23), 0, 1, "FEntryUndoChanges"},
    {"EntryRemoveFromSoup", NativeIdentifier(kNativeGroupSoups, 24), 0, 1, "FEntryRemoveFromSoup"},
    {"EntryReplace", NativeIdentifier(kNativeGroupSoups, 25), 0, 2, "FEntryReplace"},
    {"EntryReplaceWithModTime", NativeIdentifier(kNativeGroupSoups, 26), 0, 2, "FEntryReplaceWithModTime"},
    {"EntryCopy", NativeIdentifier(kNativeGroupSoups, 27), 0, 2, "FEntryCopy"},
    {"EntryMove", NativeIdentifier(kNativeGroupSoups, 28), 0, 2, "FEntryMove"},
    // Bitmaps for scripts.
    {"PtInPicture", NativeIdentifier(kNativeGroupBitmaps, 0), 0, 3, "FPtInPicture"},
    {"GetBitmapPixel", NativeIdentifier(kNativeGroupBitmaps, 1), 0, 3, "FGetBitmapPixel"},
    {"GetBitmapInfo", NativeIdentifier(kNativeGroupBitmaps, 2), 0, 1, "FGetBitmapInfo"},
    {"MakeBitmap", NativeIdentifier(kNativeGroupBitmaps, 3), 0, 3, "FMakeBitmap"},
    {"MungeBitmap", NativeIdentifier(kNativeGroupBitmaps, 4), 0, 3, "FMungeBitmap"},
};

constexpr ROMNativeEntry kSystemMethodEntries[] = {
    // String methods.
    {"GetRichString", NativeIdentifier(kNativeGroupStrings, 43), 0, 0, "FGetRichString__FRC6RefVar"},
    // Natives without a global name: bound for the objects that call them, never defined as globals.
    {"", NativeIdentifier(kNativeGroupObjects, 59), 0, 1, "FLock"},
    {"", NativeIdentifier(kNativeGroupObjects, 60), 0, 1, "FUnlock"},
    {"", NativeIdentifier(kNativeGroupObjects, 61), 0, 2, "FSetVar"},
    {"", NativeIdentifier(kNativeGroupTime, 21), 0, 1, "FSetTime__FRC6RefVarT1"},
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
