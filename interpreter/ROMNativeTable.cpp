// The system's native table: every native function that a subsystem binds by host name, with its
// script name, argument count and identifier. Each subsystem owns one section (its group number) and
// appends its rows there as it is built; identifiers are never reused, so a row that goes away leaves
// its index unused. The checks at the end hold the table to its rules when it is compiled.
#include <algorithm>
#include <array>
#include <iterator>
#include <vector>

#include "interpreter/NativeTable.h"
#include "objects/Symbols.h"

namespace {

// Section numbers: one per subsystem's group of natives. New sections take the next free number.
enum ENativeGroup : uint32_t {
  // The code below reads the section from an identifier's bits 14 and up, and the row's index from
  // bits 2 to 13, which gives a section room for the indexes 0 to 4095. Section 1 with index 36 is
  // thus 1 * 16384 + 36 * 4 = 16528. Renumbering a section changes the identifier of each of its
  // rows, and with them the table keys and the positions worked out further down.
  kNativeGroupNumbers = 1,       // arithmetic, comparison, boolean and bit functions
  // Indexes 0 to 42 are global functions and 43 is a method, `GetRichString`. The two arrays draw
  // on one run of indexes, so look through both before giving a string native a new index.
  kNativeGroupStrings = 2,       // string functions
  kNativeGroupSortTables = 3,    // sort table identifiers
  // Indexes 59 to 61 (`FLock`, `FUnlock`, `FSetVar`) stand among the method rows with an empty
  // script name, while 0 to 58 are globals. A new native of this section therefore starts from 62,
  // not from 59.
  kNativeGroupObjects = 4,       // objects, slots, paths, variables
  kNativeGroupControl = 5,       // calls, sends, mapping, exceptions
  // This section is filled without a gap from 0 to 63, so its 64 rows take 64 neighbouring
  // positions. Sections with gaps also take a position for each index they skip.
  kNativeGroupMath = 6,          // mathematics and the floating-point environment
  kNativeGroupMungers = 7,       // mungers and array editing
  kNativeGroupSorting = 8,       // sorting, searching and ordered sets
  kNativeGroupBinaries = 9,      // binary access
  kNativeGroupLocale = 10,       // locales
  // Index 21 belongs to the unnamed method row of `FSetTime__FRC6RefVarT1`. The last global of the
  // section has index 20.
  kNativeGroupTime = 11,         // time and dates
  kNativeGroupCoordinates = 12,  // coordinates and distances
  kNativeGroupRepeatTexts = 13,  // repeat texts
  kNativeGroupMeetings = 14,     // repeating meetings
  kNativeGroupCompiler = 15,     // the compiler
  kNativeGroupBoot = 16,         // the object system's start-up scripts
  // Index 3 is held by a constant from the header, not by a `NativeIdentifier` call in the row. A
  // search of the rows for that index under this group finds nothing, though it is taken.
  kNativeGroupPrinter = 17,      // the object printer and object text
  kNativeGroupColours = 18,      // packed colours and tones
  kNativeGroupDebug = 19,        // break loops, stack traces and heap statistics
  kNativeGroupRectangles = 20,   // rectangle arithmetic on bounds frames
  kNativeGroupText = 21,         // font metrics, string widths, truncation and text boxes
  // The rows of this section lie in blocks with gaps, in both arrays and not in index order:
  // globals 34 to 39 are written after 126, and the methods fill 53, 55, 56 and 127 among others.
  // The highest index in use is 192. Find a free index by searching both arrays for the number,
  // not by looking at the last row written.
  kNativeGroupSoups = 22,        // stores, soups and entries
  kNativeGroupBitmaps = 23,      // bitmaps for scripts: making, pixel tests, descriptions, turns
  // Index 0 is the method `LockScreen`; the globals of this section start at 1. A global row given
  // index 0 would fail the compile-time check, because it would share an identifier with a method
  // of another host name.
  kNativeGroupScreen = 24,       // the display's contrast and orientation, the screen lock
  kNativeGroupApplication = 25,  // commands, undo and delayed actions of the application responder
  // Indexes 0 to 90 and 100 to 103 are in use. The nine skipped indexes between them still cost a
  // word each in the arrays that are indexed by position.
  kNativeGroupRecognition = 26,  // recognition: units, word lists, the try string and views' ink
  kNativeGroupPackages = 27,     // packages: units, the package list and package stores
  kNativeGroupSound = 28,        // sound channels, one-shot sounds, clicks and volumes
  kNativeGroupHostCards = 29,    // the host card sockets: card image files made, inserted and removed
  kNativeGroupCards = 30,        // PC cards: card information, types, battery check, unmounting
  // Number 31 is followed by 34, so no row falls in sections 32 and 33. The section table below
  // still has an entry for each of them, of length 0, and they take no positions.
  kNativeGroupSystemTests = 31,  // system test services: stroke journal, test agent, debugging, book search
  // Its blocks start at 0, 100 and 161. Some are written out of order: the debugging nub's rows
  // 127 to 132 come after the beaming rows 161 to 165. Order in the array doesn't matter for
  // identifiers or positions, only for row numbers.
  kNativeGroupComms = 34,        // script communications: translators, comm traces, script endpoints
  // The most widely spread section: its rows run from index 5 to 732 in blocks with free ranges
  // between them, divided between globals and methods. Its length is therefore 733 positions,
  // however few of them have a row.
  kNativeGroupViews = 35,        // the view functions for scripts
  // The shape functions lie between 200 and 228, where 200 and 202 are methods and 201 is a
  // global. A block of indexes says nothing about which array a row stands in.
  kNativeGroupParagraphs = 36,   // paragraph views: styles and text of ranges, inserting, word scanning
  // Used in four blocks that start at 0, 32, 64 and 80. The room left after each block lets it
  // grow without being mixed with the next.
  kNativeGroupSystemWorld =
      37,                // the booted system world: the system alarm, activity, abort, busy box, power-off
  kNativeGroupInk = 38,  // ink: forms from strokes, splitting, merging, expanding, converting
  kNativeGroupCursiveData =
      39,  // the cursive recognizer's data: RAM replacements of prototypes, rules and triads
  // The globals end at 28 and the methods start at 100, in three blocks: 100 to 112, 120 to 125
  // and 130 to 139. The section's length comes from a method, 139 + 1 = 140.
  kNativeGroupDictionaries =
      40,  // word checks, script dictionaries and their cursors, registered dictionaries, spelling
  // The globals take 0 to 58 and the one method, `IaAtWork`, takes 59. The numbers 42 to 45 after
  // this section have no name and no rows.
  kNativeGroupAssistant =
      41,  // the assistant: lists and strings, classes and templates, lexicon, heuristics, the parser
  // This section has method rows only. The position table for globals therefore holds 0 for all of
  // its 40 positions, while the table from rows to positions covers it like the others.
  kNativeGroupTXView = 46,  // the styled-text view's methods: text, selection, rulers, forms, styles
};
// Ties the constant that the header publishes to this table's numbering. The `Stringer` row takes
// its identifier from the constant, so without this check the constant could move to another
// section or index while the rows still passed their own test. A change of the printer's section
// number must be made in both places, or compilation stops here.
static_assert(kStringerNativeIdentifier == NativeIdentifier(kNativeGroupPrinter, 3));

// A row as written here; the rows the program reads are made from these when the table is compiled.
struct SNativeRowText {
  // The name that scripts use. It may be empty in a method row, where the pool of texts stores it
  // as offset 0. Among the global rows it is also hashed, measured and sorted below, and names
  // that differ only in the case of ASCII letters count as the same symbol.
  const char* name;
  // The row's lasting identity: section, index and two low zero bits. It may stand once in each
  // array if both rows name the same host function, but not twice in one array.
  uint32_t identifier;
  // It is 0 in the rows of both arrays and is carried unchanged into the finished entries. Neither
  // table key covers it, so a change of this field alone leaves both keys as they were.
  uint32_t romAddress;
  // The accepted range is 0 to 6, checked when the table is compiled. The type is signed, so a
  // negative count stays negative and is refused instead of becoming a large number.
  int32_t argCount;
  // The name by which a subsystem binds its function to the row. It need not be unique, even
  // between different identifiers: `GetFlags` (index 52) and `GetViewFlags` (index 300) of the
  // view section both name "FGetFlags__FRC6RefVarT1". A lookup by host name must therefore be
  // ready to meet more than one row.
  const char* hostName;
};

// A row's place in this array is its row number, and the arrays of hashes, lengths and orders
// below are all indexed by it. They are computed from this array, so a row can be put in anywhere
// and they follow, but the row numbers after it shift. The identifier must not shift with them: it
// is written out in each row and stays with its native. Both table keys depend on the order of the
// rows.
constexpr SNativeRowText kGlobalRows[] = {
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
    {"Stringer", kStringerNativeIdentifier, 0, 1, "FFramesStringer"},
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
    // Proxy entries, store methods, plain soups and adding entries (numbered from 64 on).
    {"EntrySetHandler", NativeIdentifier(kNativeGroupSoups, 64), 0, 2, "FEntrySetHandler"},
    {"EntryHandler", NativeIdentifier(kNativeGroupSoups, 65), 0, 1, "FEntryHandler"},
    {"EntrySetCachedObject", NativeIdentifier(kNativeGroupSoups, 66), 0, 2, "FEntrySetCachedObject"},
    {"EntryCachedObject", NativeIdentifier(kNativeGroupSoups, 67), 0, 1, "FEntryCachedObject"},
    {"StoreGetName", NativeIdentifier(kNativeGroupSoups, 68), 0, 0, "StoreGetName"},
    {"StoreHasPassword", NativeIdentifier(kNativeGroupSoups, 69), 0, 0, "StoreHasPassword"},
    {"StoreSetPassword", NativeIdentifier(kNativeGroupSoups, 70), 0, 2, "StoreSetPassword"},
    {"StoreSetName", NativeIdentifier(kNativeGroupSoups, 71), 0, 1, "StoreSetName"},
    {"StoreGetKind", NativeIdentifier(kNativeGroupSoups, 72), 0, 0, "StoreGetKind"},
    {"StoreGetSignature", NativeIdentifier(kNativeGroupSoups, 73), 0, 0, "StoreGetSignature"},
    {"StoreSetSignature", NativeIdentifier(kNativeGroupSoups, 74), 0, 1, "StoreSetSignature"},
    {"StoreGetInfo", NativeIdentifier(kNativeGroupSoups, 75), 0, 1, "StoreGetInfo"},
    {"StoreSetInfo", NativeIdentifier(kNativeGroupSoups, 76), 0, 2, "StoreSetInfo"},
    {"StoreGetAllInfo", NativeIdentifier(kNativeGroupSoups, 77), 0, 0, "StoreGetAllInfo"},
    {"StoreSetAllInfo", NativeIdentifier(kNativeGroupSoups, 78), 0, 1, "StoreSetAllInfo"},
    {"StoreTotalSize", NativeIdentifier(kNativeGroupSoups, 79), 0, 0, "StoreTotalSize"},
    {"StoreUsedSize", NativeIdentifier(kNativeGroupSoups, 80), 0, 0, "StoreUsedSize"},
    {"StoreIsReadOnly", NativeIdentifier(kNativeGroupSoups, 81), 0, 0, "StoreIsReadOnly"},
    {"StoreIsValid", NativeIdentifier(kNativeGroupSoups, 82), 0, 0, "StoreIsValid"},
    {"StoreLock", NativeIdentifier(kNativeGroupSoups, 83), 0, 0, "StoreLock"},
    {"StoreUnlock", NativeIdentifier(kNativeGroupSoups, 84), 0, 0, "StoreUnlock"},
    {"StoreAbort", NativeIdentifier(kNativeGroupSoups, 85), 0, 0, "FStoreAbort"},
    {"StoreErase", NativeIdentifier(kNativeGroupSoups, 86), 0, 0, "StoreErase"},
    {"StoreCheckWriteProtect", NativeIdentifier(kNativeGroupSoups, 87), 0, 0, "StoreCheckWriteProtect"},
    {"ReadStoreObject", NativeIdentifier(kNativeGroupSoups, 88), 0, 3, "FReadStoreObject"},
    {"WriteStoreObject", NativeIdentifier(kNativeGroupSoups, 89), 0, 4, "FWriteStoreObject"},
    {"WriteEntireStoreObject", NativeIdentifier(kNativeGroupSoups, 90), 0, 4, "FWriteEntireStoreObject"},
    {"NewStoreObject", NativeIdentifier(kNativeGroupSoups, 91), 0, 1, "FNewStoreObject"},
    {"DeleteStoreObject", NativeIdentifier(kNativeGroupSoups, 92), 0, 1, "FDeleteStoreObject"},
    {"SetStoreObjectSize", NativeIdentifier(kNativeGroupSoups, 93), 0, 2, "FSetStoreObjectSize"},
    {"GetStoreObjectSize", NativeIdentifier(kNativeGroupSoups, 94), 0, 1, "FGetStoreObjectSize"},
    {"GetStoreCardSlot", NativeIdentifier(kNativeGroupSoups, 95), 0, 0, "FGetStoreCardSlot"},
    {"GetCardSlotStores", NativeIdentifier(kNativeGroupSoups, 96), 0, 1, "FGetCardSlotStores"},
    {"GetStoreCardType", NativeIdentifier(kNativeGroupSoups, 97), 0, 0, "FGetStoreCardType"},
    {"PlainSoupFlush", NativeIdentifier(kNativeGroupSoups, 98), 0, 0, "PlainSoupFlush"},
    {"Query", NativeIdentifier(kNativeGroupSoups, 99), 0, 2, "FQuery"},
    {"CommonSoupGetName", NativeIdentifier(kNativeGroupSoups, 100), 0, 0, "CommonSoupGetName"},
    {"PlainSoupSetName", NativeIdentifier(kNativeGroupSoups, 101), 0, 1, "PlainSoupSetName"},
    {"PlainSoupGetStore", NativeIdentifier(kNativeGroupSoups, 102), 0, 0, "PlainSoupGetStore"},
    {"PlainSoupGetIndexes", NativeIdentifier(kNativeGroupSoups, 103), 0, 0, "PlainSoupGetIndexes"},
    {"PlainSoupIndexSizes", NativeIdentifier(kNativeGroupSoups, 104), 0, 0, "PlainSoupIndexSizes"},
    {"PlainSoupGetSignature", NativeIdentifier(kNativeGroupSoups, 105), 0, 0, "PlainSoupGetSignature"},
    {"PlainSoupSetSignature", NativeIdentifier(kNativeGroupSoups, 106), 0, 1, "PlainSoupSetSignature"},
    {"PlainSoupGetNextUID", NativeIdentifier(kNativeGroupSoups, 107), 0, 0, "PlainSoupGetNextUID"},
    {"PlainSoupGetInfo", NativeIdentifier(kNativeGroupSoups, 108), 0, 1, "PlainSoupGetInfo"},
    {"PlainSoupSetInfo", NativeIdentifier(kNativeGroupSoups, 109), 0, 2, "PlainSoupSetInfo"},
    {"PlainSoupGetAllInfo", NativeIdentifier(kNativeGroupSoups, 110), 0, 0, "PlainSoupGetAllInfo"},
    {"PlainSoupSetAllInfo", NativeIdentifier(kNativeGroupSoups, 111), 0, 1, "PlainSoupSetAllInfo"},
    {"SoupGetFlags", NativeIdentifier(kNativeGroupSoups, 112), 0, 0, "SoupGetFlags"},
    {"SoupSetFlags", NativeIdentifier(kNativeGroupSoups, 113), 0, 1, "SoupSetFlags"},
    {"PlainSoupRemoveAllEntries", NativeIdentifier(kNativeGroupSoups, 114), 0, 0,
     "PlainSoupRemoveAllEntries"},
    {"PlainSoupRemoveFromStore", NativeIdentifier(kNativeGroupSoups, 115), 0, 0, "PlainSoupRemoveFromStore"},
    {"PlainSoupGetSize", NativeIdentifier(kNativeGroupSoups, 116), 0, 0, "PlainSoupGetSize"},
    {"PlainSoupMakeKey", NativeIdentifier(kNativeGroupSoups, 117), 0, 2, "PlainSoupMakeKey"},
    {"SoupIsValid", NativeIdentifier(kNativeGroupSoups, 118), 0, 0, "SoupIsValid"},
    {"SoupGetIndexesModTime", NativeIdentifier(kNativeGroupSoups, 119), 0, 0, "SoupGetIndexesModTime"},
    {"SoupGetInfoModTime", NativeIdentifier(kNativeGroupSoups, 120), 0, 0, "SoupGetInfoModTime"},
    {"PlainSoupAdd", NativeIdentifier(kNativeGroupSoups, 121), 0, 1, "PlainSoupAdd"},
    {"SoupAddFlushed", NativeIdentifier(kNativeGroupSoups, 122), 0, 1, "SoupAddFlushed"},
    {"PlainSoupAddWithUniqueID", NativeIdentifier(kNativeGroupSoups, 123), 0, 1, "PlainSoupAddWithUniqueID"},
    {"SoupAddFlushedWithUniqueId", NativeIdentifier(kNativeGroupSoups, 124), 0, 1,
     "SoupAddFlushedWithUniqueId"},
    {"PlainSoupAddIndex", NativeIdentifier(kNativeGroupSoups, 125), 0, 1, "PlainSoupAddIndex"},
    {"PlainSoupRemoveIndex", NativeIdentifier(kNativeGroupSoups, 126), 0, 1, "PlainSoupRemoveIndex"},
    // Bitmaps for scripts.
    {"PtInPicture", NativeIdentifier(kNativeGroupBitmaps, 0), 0, 3, "FPtInPicture"},
    {"GetBitmapPixel", NativeIdentifier(kNativeGroupBitmaps, 1), 0, 3, "FGetBitmapPixel"},
    {"GetBitmapInfo", NativeIdentifier(kNativeGroupBitmaps, 2), 0, 1, "FGetBitmapInfo"},
    {"MakeBitmap", NativeIdentifier(kNativeGroupBitmaps, 3), 0, 3, "FMakeBitmap"},
    {"MungeBitmap", NativeIdentifier(kNativeGroupBitmaps, 4), 0, 3, "FMungeBitmap"},
    // The display.
    {"GetLCDContrast", NativeIdentifier(kNativeGroupScreen, 1), 0, 0, "FGetLCDContrast__FRC6RefVar"},
    {"SetLCDContrast", NativeIdentifier(kNativeGroupScreen, 2), 0, 1, "FSetLCDContrast__FRC6RefVarT1"},
    {"GetOrientation", NativeIdentifier(kNativeGroupScreen, 3), 0, 0, "FGetOrientation"},
    {"SetOrientation", NativeIdentifier(kNativeGroupScreen, 4), 0, 1, "FSetOrientation"},
    // Entry aliases, the package store and union soups.
    {"GetPackageStore", NativeIdentifier(kNativeGroupSoups, 34), 0, 1, "FGetPackageStore"},
    {"IsEntryAlias", NativeIdentifier(kNativeGroupSoups, 35), 0, 1, "FIsEntryAlias"},
    {"IsSameEntry", NativeIdentifier(kNativeGroupSoups, 36), 0, 2, "FIsSameEntry"},
    {"MakeEntryAlias", NativeIdentifier(kNativeGroupSoups, 37), 0, 1, "FMakeEntryAlias"},
    {"ResolveEntryAlias", NativeIdentifier(kNativeGroupSoups, 39), 0, 1, "FResolveEntryAlias"},
    {"GetUnionSoup", NativeIdentifier(kNativeGroupSoups, 160), 0, 1, "FGetUnionSoup"},
    {"GetUnionSoupAlways", NativeIdentifier(kNativeGroupSoups, 161), 0, 1, "FGetUnionSoupAlways"},
    // Large binaries.
    {"LBAllocCompressed", NativeIdentifier(kNativeGroupSoups, 176), 0, 4, "FLBAllocCompressed"},
    {"LBAlloc", NativeIdentifier(kNativeGroupSoups, 177), 0, 2, "FLBAlloc"},
    {"IsLargeBinary", NativeIdentifier(kNativeGroupSoups, 178), 0, 1, "FIsLargeBinary"},
    {"GetBinaryStore", NativeIdentifier(kNativeGroupSoups, 179), 0, 1, "FGetBinaryStore"},
    {"GetBinaryCompander", NativeIdentifier(kNativeGroupSoups, 180), 0, 1, "FGetBinaryCompander"},
    {"GetBinaryCompanderData", NativeIdentifier(kNativeGroupSoups, 181), 0, 1, "FGetBinaryCompanderData"},
    {"GetBinaryStoredSize", NativeIdentifier(kNativeGroupSoups, 182), 0, 1, "FGetBinaryStoredSize"},
    {"LBClearCache", NativeIdentifier(kNativeGroupSoups, 183), 0, 1, "FLBClearCache"},
    {"LBRollback", NativeIdentifier(kNativeGroupSoups, 184), 0, 1, "FLBRollback"},
    // Commands, undo and delayed actions of the application responder.
    {"HandleUnit", NativeIdentifier(kNativeGroupApplication, 0), 0, 2, "FHandleUnit"},
    {"PostCommand", NativeIdentifier(kNativeGroupApplication, 1), 0, 2, "FPostCommand__FRC6RefVarN21"},
    {"PostCommandParam", NativeIdentifier(kNativeGroupApplication, 2), 0, 3,
     "FPostCommandParam__FRC6RefVarN31"},
    {"PostAndDo", NativeIdentifier(kNativeGroupApplication, 3), 0, 1, "FPostAndDo__FRC6RefVarT1"},
    {"AddDelayedAction", NativeIdentifier(kNativeGroupApplication, 4), 0, 3,
     "FAddDelayedAction__FRC6RefVarN31"},
    {"AddDelayedCall", NativeIdentifier(kNativeGroupApplication, 5), 0, 3, "FAddDelayedCall"},
    {"AddDelayedSend", NativeIdentifier(kNativeGroupApplication, 6), 0, 4, "FAddDelayedSend"},
    {"AddDeferredAction", NativeIdentifier(kNativeGroupApplication, 7), 0, 2,
     "FAddDeferredAction__FRC6RefVarN21"},
    {"AddDeferredCall", NativeIdentifier(kNativeGroupApplication, 8), 0, 2, "FAddDeferredCall"},
    {"AddDeferredSend", NativeIdentifier(kNativeGroupApplication, 9), 0, 3, "FAddDeferredSend"},
    {"AddUndoAction", NativeIdentifier(kNativeGroupApplication, 10), 0, 2, "FAddUndoAction__FRC6RefVarN21"},
    {"AddUndoCall", NativeIdentifier(kNativeGroupApplication, 11), 0, 2, "FAddUndoCall"},
    {"AddUndoSend", NativeIdentifier(kNativeGroupApplication, 12), 0, 3, "FAddUndoSend"},
    {"ClearUndoStacks", NativeIdentifier(kNativeGroupApplication, 13), 0, 0, "FClearUndoStacks"},
    {"GetUndoState", NativeIdentifier(kNativeGroupApplication, 14), 0, 0, "FGetUndoState"},
    // Recognition: the correction try string.
    {"ClearTryString", NativeIdentifier(kNativeGroupRecognition, 0), 0, 0, "FClearTryString"},
    {"AddTryString", NativeIdentifier(kNativeGroupRecognition, 1), 0, 1, "FAddTryString"},
    {"InTryString", NativeIdentifier(kNativeGroupRecognition, 2), 0, 1, "FInTryString"},
    {"TryStringLength", NativeIdentifier(kNativeGroupRecognition, 3), 0, 0, "FTryStringLength"},
    // Recognition: what a view allows of ink.
    {"ViewAllowsInk", NativeIdentifier(kNativeGroupRecognition, 4), 0, 1, "FViewAllowsInk"},
    {"ViewAllowsInkWords", NativeIdentifier(kNativeGroupRecognition, 5), 0, 1, "FViewAllowsInkWords"},
    {"ViewWorksWithCombCorrector", NativeIdentifier(kNativeGroupRecognition, 6), 0, 1,
     "FViewWorksWithCombCorrector"},
    // Recognition: units, strokes, the tablet and recognition settings.
    {"PenPos", NativeIdentifier(kNativeGroupRecognition, 7), 0, 0, "FPenPos"},
    {"SetInkerPenSize", NativeIdentifier(kNativeGroupRecognition, 8), 0, 1, "FSetInkerPenSize__FRC6RefVarT1"},
    {"GetEditArray", NativeIdentifier(kNativeGroupRecognition, 9), 0, 1, "FGetEditArray__FRC6RefVarT1"},
    {"ReadDomainOptions", NativeIdentifier(kNativeGroupRecognition, 10), 0, 0, "ReadDomainOptions"},
    {"AddAutoAdd", NativeIdentifier(kNativeGroupRecognition, 11), 0, 1, "FAddAutoAdd"},
    {"RemoveAutoAdd", NativeIdentifier(kNativeGroupRecognition, 12), 0, 1, "FRemoveAutoAdd"},
    {"TabletBufferEmpty", NativeIdentifier(kNativeGroupRecognition, 13), 0, 0, "FTabletBufferEmpty"},
    {"BuildRecConfig", NativeIdentifier(kNativeGroupRecognition, 14), 0, 1, "FBuildRecConfig"},
    {"PrepRecConfig", NativeIdentifier(kNativeGroupRecognition, 15), 0, 1, "PrepRecConfig"},
    {"ModalRecognitionOn", NativeIdentifier(kNativeGroupRecognition, 16), 0, 1, "FModalRecognitionOn"},
    {"ModalRecognitionOff", NativeIdentifier(kNativeGroupRecognition, 17), 0, 0, "FModalRecognitionOff"},
    {"TriggerWordRecognition", NativeIdentifier(kNativeGroupRecognition, 18), 0, 0,
     "FTriggerWordRecognition"},
    {"FinishRecognizing", NativeIdentifier(kNativeGroupRecognition, 19), 0, 0,
     "FFinishRecognizing__FRC6RefVar"},
    {"GetTrainingData", NativeIdentifier(kNativeGroupRecognition, 20), 0, 1,
     "FGetTrainingData__FRC6RefVarT1"},
    {"DisposeTrainingData", NativeIdentifier(kNativeGroupRecognition, 21), 0, 1,
     "FDisposeTrainingData__FRC6RefVarT1"},
    {"GetPoint", NativeIdentifier(kNativeGroupRecognition, 22), 0, 2, "FGetPoint__FRC6RefVarN21"},
    {"GetPointsArray", NativeIdentifier(kNativeGroupRecognition, 23), 0, 1, "FGetPointsArray__FRC6RefVarT1"},
    {"GetPointsArrayXY", NativeIdentifier(kNativeGroupRecognition, 24), 0, 1,
     "FGetPointsArrayXY__FRC6RefVarT1"},
    {"CountUnitStrokes", NativeIdentifier(kNativeGroupRecognition, 25), 0, 1, "FCountUnitStrokes"},
    {"GestureType", NativeIdentifier(kNativeGroupRecognition, 26), 0, 1, "FGestureType"},
    {"StrokeDone", NativeIdentifier(kNativeGroupRecognition, 27), 0, 1, "FStrokeDone__FRC6RefVarT1"},
    {"StrokeBounds", NativeIdentifier(kNativeGroupRecognition, 28), 0, 1, "FStrokeBounds__FRC6RefVarT1"},
    {"GetUnitStartTime", NativeIdentifier(kNativeGroupRecognition, 29), 0, 1,
     "FGetUnitStartTime__FRC6RefVarT1"},
    {"GetUnitEndTime", NativeIdentifier(kNativeGroupRecognition, 30), 0, 1, "FGetUnitEndTime__FRC6RefVarT1"},
    {"GetUnitDownTime", NativeIdentifier(kNativeGroupRecognition, 31), 0, 1, "FGetUnitDownTime"},
    {"GetUnitUpTime", NativeIdentifier(kNativeGroupRecognition, 32), 0, 1, "FGetUnitUpTime"},
    {"InkOn", NativeIdentifier(kNativeGroupRecognition, 33), 0, 1, "FInkOn__FRC6RefVarT1"},
    {"InkOff", NativeIdentifier(kNativeGroupRecognition, 34), 0, 1, "FInkOff__FRC6RefVarT1"},
    {"InkOffUnHobbled", NativeIdentifier(kNativeGroupRecognition, 35), 0, 1, "FInkOffUnHobbled"},
    {"BlockStrokes", NativeIdentifier(kNativeGroupRecognition, 36), 0, 0, "FBlockStrokes"},
    {"UnblockStrokes", NativeIdentifier(kNativeGroupRecognition, 37), 0, 0, "FUnblockStrokes"},
    {"GetWordArray", NativeIdentifier(kNativeGroupRecognition, 38), 0, 1, "FGetWordArray__FRC6RefVarT1"},
    {"GetScoreArray", NativeIdentifier(kNativeGroupRecognition, 39), 0, 1, "FGetScoreArray__FRC6RefVarT1"},
    {"FlushStrokes", NativeIdentifier(kNativeGroupRecognition, 40), 0, 0, "FFlushStrokes"},
    {"PurgeAreaCache", NativeIdentifier(kNativeGroupRecognition, 41), 0, 0, "FPurgeAreaCache"},
    {"RecSettingsChanged", NativeIdentifier(kNativeGroupRecognition, 42), 0, 0, "FRecSettingsChanged"},
    {"OtherViewInUse", NativeIdentifier(kNativeGroupRecognition, 43), 0, 1, "FOtherViewInUse"},
    {"ReadCursiveOptions", NativeIdentifier(kNativeGroupRecognition, 44), 0, 0,
     "FReadCursiveOptions__FRC6RefVar"},
    {"UseWRec", NativeIdentifier(kNativeGroupRecognition, 45), 0, 1, "FUseWRec"},
    // Recognition: stroke bundles, strokes, polygons and gesture points.
    {"DrawOriginal", NativeIdentifier(kNativeGroupRecognition, 46), 0, 2, "FDrawOriginal"},
    {"CountStrokes", NativeIdentifier(kNativeGroupRecognition, 47), 0, 1, "FCountStrokes"},
    {"GetStroke", NativeIdentifier(kNativeGroupRecognition, 48), 0, 2, "FGetStroke"},
    {"GetBundleBounds", NativeIdentifier(kNativeGroupRecognition, 49), 0, 1,
     "FGetBundleBounds__FRC6RefVarT1"},
    {"CalcBundleBounds", NativeIdentifier(kNativeGroupRecognition, 50), 0, 1, "FCalcBundleBounds"},
    {"GetStrokePointsArray", NativeIdentifier(kNativeGroupRecognition, 51), 0, 2, "FGetStrokePointsArray"},
    {"PointsArrayToStroke", NativeIdentifier(kNativeGroupRecognition, 52), 0, 2, "FPointsArrayToStroke"},
    {"MakeStrokeBundle", NativeIdentifier(kNativeGroupRecognition, 53), 0, 2, "FMakeStrokeBundle"},
    {"CountPoints", NativeIdentifier(kNativeGroupRecognition, 54), 0, 1, "FCountPoints"},
    {"GetStrokeBounds", NativeIdentifier(kNativeGroupRecognition, 55), 0, 1, "FGetStrokeBounds"},
    {"GetStrokePoint", NativeIdentifier(kNativeGroupRecognition, 56), 0, 4, "FGetStrokePoint"},
    {"ExpandUnit", NativeIdentifier(kNativeGroupRecognition, 57), 0, 1, "FExpandUnit"},
    {"CountGesturePoints", NativeIdentifier(kNativeGroupRecognition, 58), 0, 1,
     "FCountGesturePoints__FRC6RefVarT1"},
    {"GetPolygons", NativeIdentifier(kNativeGroupRecognition, 59), 0, 1, "FGetPolygons"},
    {"GesturePoint", NativeIdentifier(kNativeGroupRecognition, 60), 0, 2, "FGesturePoint__FRC6RefVarN21"},
    {"StrokesAfterUnit", NativeIdentifier(kNativeGroupRecognition, 61), 0, 2, "FStrokesAfterUnit"},
    // Recognition: word info and correction info.
    {"FindNewInfo", NativeIdentifier(kNativeGroupRecognition, 62), 0, 3, "FFindNewInfo"},
    {"GetWordList", NativeIdentifier(kNativeGroupRecognition, 63), 0, 0, "FGetWordList"},
    {"RemoveToggledEntries", NativeIdentifier(kNativeGroupRecognition, 64), 0, 1, "FRemoveToggledEntries"},
    {"AddCapitalizedEntry", NativeIdentifier(kNativeGroupRecognition, 65), 0, 0, "FAddCapitalizedEntry"},
    {"AutoRemove", NativeIdentifier(kNativeGroupRecognition, 66), 0, 0, "FAutoRemove"},
    {"AutoAdd", NativeIdentifier(kNativeGroupRecognition, 67), 0, 0, "FAutoAdd"},
    {"DoEntryLearning", NativeIdentifier(kNativeGroupRecognition, 68), 0, 1, "FDoEntryLearning"},
    {"TestWordInfoFlags", NativeIdentifier(kNativeGroupRecognition, 69), 0, 1, "FTestWordInfoFlags"},
    {"AddUnitInfo", NativeIdentifier(kNativeGroupRecognition, 70), 0, 4, "FAddUnitInfo"},
    {"GetAlternates", NativeIdentifier(kNativeGroupRecognition, 71), 0, 2, "FGetAlternates"},
    {"ExtractRange", NativeIdentifier(kNativeGroupRecognition, 72), 0, 3, "FExtractRange"},
    {"InsertRange", NativeIdentifier(kNativeGroupRecognition, 73), 0, 2, "FInsertRange"},
    {"MoveCorrectionInfo", NativeIdentifier(kNativeGroupRecognition, 74), 0, 3,
     "FMoveCorrectionInfo__FRC6RefVarN41"},
    {"SetWordInfoFlags", NativeIdentifier(kNativeGroupRecognition, 75), 0, 1, "FSetWordInfoFlags"},
    {"ClearWordInfoFlags", NativeIdentifier(kNativeGroupRecognition, 76), 0, 1, "FClearWordInfoFlags"},
    {"MoveWordFirst", NativeIdentifier(kNativeGroupRecognition, 77), 0, 1, "FMoveWordFirst"},
    {"GetID", NativeIdentifier(kNativeGroupRecognition, 78), 0, 1, "FGetID"},
    {"GetWordInfo", NativeIdentifier(kNativeGroupRecognition, 79), 0, 1, "FGetWordInfo"},
    {"MergeStrokes", NativeIdentifier(kNativeGroupRecognition, 80), 0, 2, "FMergeStrokes"},
    {"OffsetCorrectionInfo", NativeIdentifier(kNativeGroupRecognition, 81), 0, 4, "FOffsetCorrectionInfo"},
    {"RemoveCorrectionInfo", NativeIdentifier(kNativeGroupRecognition, 82), 0, 1, "FRemoveCorrectionInfo"},
    {"ClearCorrectionInfo", NativeIdentifier(kNativeGroupRecognition, 83), 0, 3, "FClearCorrectionInfo"},
    {"MergeWordInfo", NativeIdentifier(kNativeGroupRecognition, 84), 0, 2, "FMergeWordInfo"},
    {"SetWordList", NativeIdentifier(kNativeGroupRecognition, 85), 0, 1, "FSetWordList"},
    {"FindWordInfo", NativeIdentifier(kNativeGroupRecognition, 86), 0, 2, "FFindWordInfo"},
    {"CorrectSelect", NativeIdentifier(kNativeGroupRecognition, 87), 0, 2, "CorrectSelect"},
    {"CorrectWord", NativeIdentifier(kNativeGroupRecognition, 88), 0, 2, "CorrectWord"},
    {"AddWordInfo", NativeIdentifier(kNativeGroupRecognition, 89), 0, 1, "FAddWordInfo"},
    {"MakeWordInfo", NativeIdentifier(kNativeGroupRecognition, 90), 0, 1, "FMakeWordInfo"},
    // Recognition: the tablet calibration.
    {"GetCalibration", NativeIdentifier(kNativeGroupRecognition, 100), 0, 0, "FGetCalibration__FRC6RefVar"},
    {"SetCalibration", NativeIdentifier(kNativeGroupRecognition, 101), 0, 1, "FSetCalibration__FRC6RefVarT1"},
    {"IsTabletCalibrationNeeded", NativeIdentifier(kNativeGroupRecognition, 102), 0, 0,
     "FIsTabletCalibrationNeeded"},
    {"CalibrateTablet", NativeIdentifier(kNativeGroupRecognition, 103), 0, 0, "FCalibrateTablet__FRC6RefVar"},
    // The cursive recognizer's data: RAM replacements of its prototypes, rules and triads.
    {"SetRamQuilData", NativeIdentifier(kNativeGroupCursiveData, 0), 0, 2, "FSetRamQuilData"},
    {"GetRamQuilData", NativeIdentifier(kNativeGroupCursiveData, 1), 0, 1, "FGetRamQuilData"},
    // Dictionaries: word checks, registered dictionaries and their data, completions, spelling.
    {"ValidateWord", NativeIdentifier(kNativeGroupDictionaries, 0), 0, 2, "FValidateWord"},
    {"LookupWord", NativeIdentifier(kNativeGroupDictionaries, 1), 0, 1, "FLookupWord__FRC6RefVarT1"},
    {"FindDictionaryFrame", NativeIdentifier(kNativeGroupDictionaries, 2), 0, 1, "FFindDictionaryFrame"},
    {"WRecIsBeingUsed", NativeIdentifier(kNativeGroupDictionaries, 3), 0, 0, "FWRecIsBeingUsed"},
    {"StripRecognitionWord", NativeIdentifier(kNativeGroupDictionaries, 4), 0, 1, "FStripRecognitionWord"},
    {"StripRecognitionWordDiacritsOK", NativeIdentifier(kNativeGroupDictionaries, 5), 0, 1,
     "FStripRecognitionWordDiacritsOK"},
    {"ZerithResult", NativeIdentifier(kNativeGroupDictionaries, 6), 0, 0, "FZerithResult"},
    {"LookupCompletions", NativeIdentifier(kNativeGroupDictionaries, 7), 0, 3, "FLookupCompletions"},
    {"ConvertDictionaryData", NativeIdentifier(kNativeGroupDictionaries, 8), 0, 1, "FConvertDictionaryData"},
    {"AddDictionary", NativeIdentifier(kNativeGroupDictionaries, 9), 0, 2, "FAddDictionary__FRC6RefVarN21"},
    {"GetDictionaryData", NativeIdentifier(kNativeGroupDictionaries, 10), 0, 1,
     "FGetDictionaryData__FRC6RefVarT1"},
    {"SetDictionaryData", NativeIdentifier(kNativeGroupDictionaries, 11), 0, 2,
     "FSetDictionaryData__FRC6RefVarN21"},
    {"SpellDocBegin", NativeIdentifier(kNativeGroupDictionaries, 12), 0, 0, "FSpellDocBegin"},
    {"SpellDocEnd", NativeIdentifier(kNativeGroupDictionaries, 13), 0, 1, "FSpellDocEnd"},
    {"SpellCheck", NativeIdentifier(kNativeGroupDictionaries, 14), 0, 2, "FSpellCheck"},
    {"SpellCorrect", NativeIdentifier(kNativeGroupDictionaries, 15), 0, 2, "FSpellCorrect"},
    {"SpellSkip", NativeIdentifier(kNativeGroupDictionaries, 16), 0, 2, "FSpellSkip"},
    // Random words, and the cursive recognizer's letter weights, learning data and training.
    {"GetRandomDictionaryWord", NativeIdentifier(kNativeGroupDictionaries, 17), 0, 2,
     "FGetRandomDictionaryWord__FRC6RefVarN21"},
    {"GetRandomWord", NativeIdentifier(kNativeGroupDictionaries, 18), 0, 2, "FGetRandomWord__FRC6RefVarN21"},
    {"UseTrainingDataForRecognition", NativeIdentifier(kNativeGroupDictionaries, 19), 0, 1,
     "UseTrainingDataForRecognition"},
    {"SetLetterWeights", NativeIdentifier(kNativeGroupDictionaries, 20), 0, 1,
     "FSetLetterWeights__FRC6RefVarT1"},
    {"GetLetterWeights", NativeIdentifier(kNativeGroupDictionaries, 21), 0, 0,
     "FGetLetterWeights__FRC6RefVar"},
    {"ResetLearningDefaults", NativeIdentifier(kNativeGroupDictionaries, 22), 0, 0, "FResetLearningDefaults"},
    {"SetLearningData", NativeIdentifier(kNativeGroupDictionaries, 23), 0, 1,
     "FSetLearningData__FRC6RefVarT1"},
    {"GetLearningData", NativeIdentifier(kNativeGroupDictionaries, 24), 0, 0, "FGetLearningData__FRC6RefVar"},
    {"ConvertFromQB", NativeIdentifier(kNativeGroupDictionaries, 25), 0, 2, "FConvertFromQB__FRC6RefVarN21"},
    {"ConvertForQB", NativeIdentifier(kNativeGroupDictionaries, 26), 0, 2, "FConvertForQB__FRC6RefVarN21"},
    {"DoCursiveTraining", NativeIdentifier(kNativeGroupDictionaries, 27), 0, 2,
     "FDoCursiveTraining__FRC6RefVarN21"},
    {"TessalyExtension", NativeIdentifier(kNativeGroupDictionaries, 28), 0, 2, "FTessalyExtension"},
    // Sound: channels of their own, one-shot sounds on the global channel, clicks and volumes.
    {"SoundOpen", NativeIdentifier(kNativeGroupSound, 0), 0, 1, "FSoundOpen"},
    {"SoundClose", NativeIdentifier(kNativeGroupSound, 1), 0, 1, "FSoundClose"},
    {"SoundSchedule", NativeIdentifier(kNativeGroupSound, 2), 0, 2, "FSoundSchedule"},
    {"SoundStart", NativeIdentifier(kNativeGroupSound, 3), 0, 2, "FSoundStart"},
    {"SoundStop", NativeIdentifier(kNativeGroupSound, 4), 0, 1, "FSoundStop"},
    {"SoundPause", NativeIdentifier(kNativeGroupSound, 5), 0, 1, "FSoundPause"},
    {"SoundIsActive", NativeIdentifier(kNativeGroupSound, 6), 0, 1, "FSoundIsActive"},
    {"SoundIsPaused", NativeIdentifier(kNativeGroupSound, 7), 0, 1, "FSoundIsPaused"},
    {"SetChannelVolume", NativeIdentifier(kNativeGroupSound, 8), 0, 2, "FSetChannelVolume"},
    {"GetChannelVolume", NativeIdentifier(kNativeGroupSound, 9), 0, 1, "FGetChannelVolume"},
    {"SetChannelInputGain", NativeIdentifier(kNativeGroupSound, 10), 0, 2, "FSetChannelInputGain"},
    {"GetChannelInputGain", NativeIdentifier(kNativeGroupSound, 11), 0, 1, "FGetChannelInputGain"},
    {"SoundPlayEnabled", NativeIdentifier(kNativeGroupSound, 12), 0, 1, "FSoundPlayEnabled"},
    {"PlaySound", NativeIdentifier(kNativeGroupSound, 13), 0, 1, "FPlaySound__FRC6RefVarT1"},
    {"PlaySoundIrregardless", NativeIdentifier(kNativeGroupSound, 14), 0, 1, "FPlaySoundIrregardless"},
    {"PlaySoundSync", NativeIdentifier(kNativeGroupSound, 15), 0, 1, "FPlaySoundSync"},
    {"PlaySoundEffect", NativeIdentifier(kNativeGroupSound, 16), 0, 3, "FPlaySoundEffect"},
    {"Clicker", NativeIdentifier(kNativeGroupSound, 17), 0, 0, "FClicker"},
    {"ConvertToSoundFrame", NativeIdentifier(kNativeGroupSound, 18), 0, 1, "FConvertToSoundFrame"},
    {"SetInputGain", NativeIdentifier(kNativeGroupSound, 19), 0, 1, "FSetInputGain"},
    {"SetOutputDevice", NativeIdentifier(kNativeGroupSound, 20), 0, 1, "FSetOutputDevice"},
    {"SoundCheck", NativeIdentifier(kNativeGroupSound, 21), 0, 0, "FSoundCheck"},
    {"VolumeToDecibels", NativeIdentifier(kNativeGroupSound, 22), 0, 1, "FVolumeToDecibels"},
    {"DecibelsToVolume", NativeIdentifier(kNativeGroupSound, 23), 0, 1, "FDecibelsToVolume"},
    {"GetVolume", NativeIdentifier(kNativeGroupSound, 24), 0, 0, "FGetVolume"},
    {"SetVolume", NativeIdentifier(kNativeGroupSound, 25), 0, 1, "FSetVolume"},
    {"GetSystemVolume", NativeIdentifier(kNativeGroupSound, 26), 0, 0, "FGetSystemVolume"},
    {"SetSystemVolume", NativeIdentifier(kNativeGroupSound, 27), 0, 1, "FSetSystemVolume"},
    // The host card sockets.
    {"HostCreateCard", NativeIdentifier(kNativeGroupHostCards, 0), 0, 2, "FHostCreateCard"},
    {"HostInsertCard", NativeIdentifier(kNativeGroupHostCards, 1), 0, 2, "FHostInsertCard"},
    {"HostRemoveCard", NativeIdentifier(kNativeGroupHostCards, 2), 0, 1, "FHostRemoveCard"},
    // PC cards: what scripts see of the cards in the sockets.
    {"GetCardInfo", NativeIdentifier(kNativeGroupCards, 0), 0, 0, "FGetCardInfo"},
    {"CheckCardBattery", NativeIdentifier(kNativeGroupCards, 1), 0, 0, "FCheckCardBattery"},
    {"GetCardTypes", NativeIdentifier(kNativeGroupCards, 2), 0, 0, "FGetCardTypes"},
    {"UnmountCard", NativeIdentifier(kNativeGroupCards, 3), 0, 2, "FUnmountCard"},
    // System test services: the stroke journal, serial-debugging placeholders, the test agent's script
    // functions, the debug functions and the book text search.
    {"JournalStartRecord", NativeIdentifier(kNativeGroupSystemTests, 0), 0, 2, "FJournalStartRecord"},
    {"JournalStopRecord", NativeIdentifier(kNativeGroupSystemTests, 1), 0, 0, "FJournalStopRecord"},
    {"JournalReplayAStroke", NativeIdentifier(kNativeGroupSystemTests, 2), 0, 6, "FJournalReplayAStroke"},
    {"JournalReplayALine", NativeIdentifier(kNativeGroupSystemTests, 3), 0, 6, "FJournalReplayALine"},
    {"JournalReplayStrokes", NativeIdentifier(kNativeGroupSystemTests, 4), 0, 4, "FJournalReplayStrokes"},
    {"JournalReplayBusy", NativeIdentifier(kNativeGroupSystemTests, 5), 0, 0, "FJournalReplayBusy"},
    {"StartBypassTablet", NativeIdentifier(kNativeGroupSystemTests, 6), 0, 0, "FStartBypassTablet"},
    {"StopBypassTablet", NativeIdentifier(kNativeGroupSystemTests, 7), 0, 0, "FStopBypassTablet"},
    {"InsertTabletSample", NativeIdentifier(kNativeGroupSystemTests, 8), 0, 4, "FInsertTabletSample"},
    {"InitSerialDebugging", NativeIdentifier(kNativeGroupSystemTests, 9), 0, 2, "FInitSerialDebugging"},
    {"PreInitSerialDebugging", NativeIdentifier(kNativeGroupSystemTests, 10), 0, 3,
     "FPreInitSerialDebugging"},
    {"ActivateTestAgent", NativeIdentifier(kNativeGroupSystemTests, 11), 0, 2, "FActivateTestAgent"},
    {"DeactivateTestAgent", NativeIdentifier(kNativeGroupSystemTests, 12), 0, 0, "FDeactivateTestAgent"},
    {"TestGetParameterString", NativeIdentifier(kNativeGroupSystemTests, 13), 0, 0,
     "FTestGetParameterString"},
    {"TestGetParameterArray", NativeIdentifier(kNativeGroupSystemTests, 14), 0, 0, "FTestGetParameterArray"},
    {"TestReportError", NativeIdentifier(kNativeGroupSystemTests, 15), 0, 1, "FTestReportError"},
    {"TestReportMessage", NativeIdentifier(kNativeGroupSystemTests, 16), 0, 1, "FTestReportMessage"},
    {"StdioOn", NativeIdentifier(kNativeGroupSystemTests, 17), 0, 0, "FStdioOn"},
    {"StdioOff", NativeIdentifier(kNativeGroupSystemTests, 18), 0, 0, "FStdioOff"},
    {"TestReadTextFile", NativeIdentifier(kNativeGroupSystemTests, 19), 0, 3, "FTestReadTextFile"},
    {"TestReadDataFile", NativeIdentifier(kNativeGroupSystemTests, 20), 0, 3, "FTestReadDataFile"},
    {"TestFlushReportQueue", NativeIdentifier(kNativeGroupSystemTests, 21), 0, 0, "FTestFlushReportQueue"},
    {"TestMSetParameterString", NativeIdentifier(kNativeGroupSystemTests, 22), 0, 3,
     "FTestMSetParameterString"},
    {"TestWillCallExit", NativeIdentifier(kNativeGroupSystemTests, 23), 0, 0, "FTestWillCallExit"},
    {"TestExit", NativeIdentifier(kNativeGroupSystemTests, 24), 0, 0, "FTestExit"},
    {"TestMStartTestFrame", NativeIdentifier(kNativeGroupSystemTests, 25), 0, 2, "FTestMStartTestFrame"},
    {"TestMStartTestCase", NativeIdentifier(kNativeGroupSystemTests, 26), 0, 1, "FTestMStartTestCase"},
    {"TestMGetReportMsg", NativeIdentifier(kNativeGroupSystemTests, 27), 0, 0, "FTestMGetReportMsg"},
    {"TestMDropConnection", NativeIdentifier(kNativeGroupSystemTests, 28), 0, 0, "FTestMDropConnection"},
    {"Debug", NativeIdentifier(kNativeGroupSystemTests, 29), 0, 1, "FDebug"},
    {"DebugMemoryStats", NativeIdentifier(kNativeGroupSystemTests, 30), 0, 0, "FDebugMemoryStats"},
    {"DebugRunUntilIdle", NativeIdentifier(kNativeGroupSystemTests, 31), 0, 0, "FDebugRunUntilIdle"},
    {"HobbleTablet", NativeIdentifier(kNativeGroupSystemTests, 32), 0, 0, "FHobbleTablet"},
    {"CuFind", NativeIdentifier(kNativeGroupSystemTests, 33), 0, 6, "CuFind"},
    {"FindContentBySlot", NativeIdentifier(kNativeGroupSystemTests, 34), 0, 2, "FindContentBySlot"},
    {"FindPageByValue", NativeIdentifier(kNativeGroupSystemTests, 35), 0, 3, "FindPageByValue"},
    {"FindPageBySubject", NativeIdentifier(kNativeGroupSystemTests, 36), 0, 1, "FindPageBySubject"},
    {"TurnToContent", NativeIdentifier(kNativeGroupSystemTests, 37), 0, 2, "TurnToContent"},
    {"AddInkMarks", NativeIdentifier(kNativeGroupSystemTests, 38), 0, 2, "AddInkMarks"},
    // The book reader's page natives.
    {"AddToContentArea", NativeIdentifier(kNativeGroupSystemTests, 39), 0, 1, "AddToContentArea"},
    {"TurnToPage", NativeIdentifier(kNativeGroupSystemTests, 40), 0, 1, "TurnToPage"},
    {"HiliteBlock", NativeIdentifier(kNativeGroupSystemTests, 41), 0, 3, "HiliteBlock"},
    {"PageContents", NativeIdentifier(kNativeGroupSystemTests, 42), 0, 1, "PageContents"},
    {"PageScroll", NativeIdentifier(kNativeGroupSystemTests, 43), 0, 1, "PageScroll"},
    {"ZoomView", NativeIdentifier(kNativeGroupSystemTests, 44), 0, 4, "ZoomView"},
    {"PageThumbnail", NativeIdentifier(kNativeGroupSystemTests, 45), 0, 1, "PageThumbnail"},
    // The book reader's outline natives.
    {"TopicByName", NativeIdentifier(kNativeGroupSystemTests, 46), 0, 1, "FTopicByName"},
    {"RefreshTopics", NativeIdentifier(kNativeGroupSystemTests, 47), 0, 2, "RefreshTopics"},
    {"ScrollToCurrent", NativeIdentifier(kNativeGroupSystemTests, 48), 0, 1, "ScrollToCurrent"},
    // The book natives of the reader's scripts.
    {"BookAvailable", NativeIdentifier(kNativeGroupSystemTests, 49), 0, 2, "FBookAvailable"},
    {"QuickLookDone", NativeIdentifier(kNativeGroupSystemTests, 50), 0, 1, "FQuickLookDone"},
    {"BookRemoved", NativeIdentifier(kNativeGroupSystemTests, 51), 0, 1, "FBookRemoved"},
    {"BookTitle", NativeIdentifier(kNativeGroupSystemTests, 52), 0, 0, "BookTitle"},
    {"CountPages", NativeIdentifier(kNativeGroupSystemTests, 53), 0, 0, "CountPages"},
    {"CurrentBook", NativeIdentifier(kNativeGroupSystemTests, 54), 0, 0, "CurrentBook"},
    {"CurrentKiosk", NativeIdentifier(kNativeGroupSystemTests, 55), 0, 0, "CurrentKiosk"},
    {"AddBookmark", NativeIdentifier(kNativeGroupSystemTests, 56), 0, 1, "AddBookmark"},
    {"CurrentPage", NativeIdentifier(kNativeGroupSystemTests, 57), 0, 0, "CurrentPage"},
    {"InkMarks", NativeIdentifier(kNativeGroupSystemTests, 58), 0, 1, "InkMarks"},
    {"AuthorData", NativeIdentifier(kNativeGroupSystemTests, 59), 0, 0, "AuthorData"},
    {"PrepBook", NativeIdentifier(kNativeGroupSystemTests, 60), 0, 1, "PrepBook"},
    {"PreviousPage", NativeIdentifier(kNativeGroupSystemTests, 61), 0, 0, "PreviousPage"},
    {"RegisterBookRef", NativeIdentifier(kNativeGroupSystemTests, 62), 0, 2, "RegisterBookRef"},
    {"UnregisterBookRef", NativeIdentifier(kNativeGroupSystemTests, 63), 0, 1, "UnregisterBookRef"},
    {"Bookmarks", NativeIdentifier(kNativeGroupSystemTests, 64), 0, 0, "Bookmarks"},
    {"UpdateBookmarks", NativeIdentifier(kNativeGroupSystemTests, 65), 0, 1, "UpdateBookmarks"},
    {"WhereIsBook", NativeIdentifier(kNativeGroupSystemTests, 66), 0, 1, "WhereIsBook"},
    {"BookClosed", NativeIdentifier(kNativeGroupSystemTests, 67), 0, 0, "BookClosed"},
    {"FindContentByValue", NativeIdentifier(kNativeGroupSystemTests, 68), 0, 3, "FindContentByValue"},
    {"FindPageByContent", NativeIdentifier(kNativeGroupSystemTests, 69), 0, 3, "FindPageByContent"},
    // Packages: the units that frames parts export and import, the installed packages, package stores.
    {"CurrentExports", NativeIdentifier(kNativeGroupPackages, 0), 0, 0, "FCurrentExports"},
    {"CurrentImports", NativeIdentifier(kNativeGroupPackages, 1), 0, 0, "FCurrentImports"},
    {"PendingImports", NativeIdentifier(kNativeGroupPackages, 2), 0, 0, "FPendingImports"},
    {"FlushImports", NativeIdentifier(kNativeGroupPackages, 3), 0, 0, "FFlushImports"},
    {"GetExportTableClients", NativeIdentifier(kNativeGroupPackages, 4), 0, 1, "FGetExportTableClients"},
    {"FulfillImportTable", NativeIdentifier(kNativeGroupPackages, 5), 0, 1, "FFulfillImportTable"},
    {"GetPackages", NativeIdentifier(kNativeGroupPackages, 6), 0, 0, "FGetPackages__FRC6RefVar"},
    {"PidToPackage", NativeIdentifier(kNativeGroupPackages, 7), 0, 1, "FPidToPackage"},
    {"GetPackageStores", NativeIdentifier(kNativeGroupPackages, 8), 0, 0, "FGetPackageStores"},
    {"IsPackage", NativeIdentifier(kNativeGroupPackages, 9), 0, 1, "FIsPackage"},
    {"BackupPatchPackage", NativeIdentifier(kNativeGroupPackages, 10), 0, 0, "FBackupPatchPackage"},
    {"RestorePatchPackage", NativeIdentifier(kNativeGroupPackages, 11), 0, 1, "FRestorePatchPackage"},
    // Packages kept in stores: receiving, installing, removing and describing them.
    {"SuckPackageFromBinary", NativeIdentifier(kNativeGroupPackages, 12), 0, 2, "FSuckPackageFromBinary"},
    {"StorePackageRestore", NativeIdentifier(kNativeGroupPackages, 13), 0, 1, "StorePackageRestore"},
    {"InstallPackage", NativeIdentifier(kNativeGroupPackages, 14), 0, 1, "FInstallPackage"},
    {"DeinstallPackage", NativeIdentifier(kNativeGroupPackages, 15), 0, 1, "FDeinstallPackage"},
    {"IsProtocolPartInUse", NativeIdentifier(kNativeGroupPackages, 16), 0, 1, "FIsProtocolPartInUse"},
    {"ObjectPid", NativeIdentifier(kNativeGroupPackages, 17), 0, 1, "FObjectPid"},
    {"ObjectPkgRef", NativeIdentifier(kNativeGroupPackages, 18), 0, 1, "FObjectPkgRef"},
    {"PidToPkgRef", NativeIdentifier(kNativeGroupPackages, 19), 0, 1, "FPidToPkgRef"},
    {"PssidToPkgRef", NativeIdentifier(kNativeGroupPackages, 20), 0, 2, "FPssidToPkgRef"},
    {"PssidToPid", NativeIdentifier(kNativeGroupPackages, 21), 0, 2, "FPssidToPid"},
    {"GetPkgRefInfo", NativeIdentifier(kNativeGroupPackages, 22), 0, 1, "FGetPkgRefInfo"},
    {"GetPkgInfoFromPssid", NativeIdentifier(kNativeGroupPackages, 23), 0, 2, "FGetPkgInfoFromPssid"},
    {"PidToPackageLite", NativeIdentifier(kNativeGroupPackages, 24), 0, 1, "FPidToPackageLite"},
    {"SuckPackageOffDeskTop", NativeIdentifier(kNativeGroupPackages, 25), 0, 3, "FSuckPackageOffDeskTop"},
    {"StoreSegmentedPackageRestore", NativeIdentifier(kNativeGroupPackages, 26), 0, 2,
     "StoreSegmentedPackageRestore"},
    {"Activate1XPackage", NativeIdentifier(kNativeGroupPackages, 27), 0, 2, "FActivate1XPackage"},
    {"DeActivate1XPackage", NativeIdentifier(kNativeGroupPackages, 28), 0, 1, "FDeActivate1XPackage"},
    {"Remove1XPackage", NativeIdentifier(kNativeGroupPackages, 29), 0, 1, "FRemove1XPackage"},
    {"Store1XPackageToVBO", NativeIdentifier(kNativeGroupPackages, 30), 0, 1, "Store1XPackageToVBO"},
    {"SuckPackageFromEnpoint", NativeIdentifier(kNativeGroupPackages, 31), 0, 2, "FSuckPackageFromEnpoint"},
    // The view functions for scripts: row n of the view functions' first table has index n, rows of
    // their last table 200 + n; `GetViewFlags` is the name the global `Visible` calls them by.
    {"GetHiliteOffsets", NativeIdentifier(kNativeGroupViews, 8), 0, 0, "FGetHiliteOffsets__FRC6RefVar"},
    {"ModalState", NativeIdentifier(kNativeGroupViews, 16), 0, 0, "FModalState"},
    {"TableLookup", NativeIdentifier(kNativeGroupViews, 17), 0, 2, "TableLookup"},
    {"SetKeyView", NativeIdentifier(kNativeGroupViews, 21), 0, 2, "FSetKeyView__FRC6RefVarN21"},
    {"GetKeyView", NativeIdentifier(kNativeGroupViews, 22), 0, 0, "FGetKeyView"},
    {"NextKeyView", NativeIdentifier(kNativeGroupViews, 23), 0, 3, "FNextKeyView"},
    {"GetCaretBox", NativeIdentifier(kNativeGroupViews, 24), 0, 0, "FGetCaretBox"},
    {"GetCaretInfo", NativeIdentifier(kNativeGroupViews, 25), 0, 0, "FGetCaretInfo"},
    {"SetRemoteWriting", NativeIdentifier(kNativeGroupViews, 26), 0, 1, "FSetRemoteWriting"},
    {"GetRemoteWriting", NativeIdentifier(kNativeGroupViews, 27), 0, 0, "FGetRemoteWriting"},
    {"KeyboardConnected", NativeIdentifier(kNativeGroupViews, 28), 0, 0, "FKeyboardConnected"},
    {"CommandKeyboardConnected", NativeIdentifier(kNativeGroupViews, 29), 0, 0, "FCommandKeyboardConnected"},
    {"RestoreKeyView", NativeIdentifier(kNativeGroupViews, 30), 0, 1, "FRestoreKeyView"},
    {"GetSelectionStack", NativeIdentifier(kNativeGroupViews, 31), 0, 0, "FGetSelectionStack"},
    {"RegisterOpenKeyboard", NativeIdentifier(kNativeGroupViews, 32), 0, 1, "FRegisterOpenKeyboard"},
    {"UnregisterOpenKeyboard", NativeIdentifier(kNativeGroupViews, 33), 0, 0, "FUnregisterOpenKeyboard"},
    {"ViewContainsCaretView", NativeIdentifier(kNativeGroupViews, 34), 0, 1, "FViewContainsCaretView"},
    {"PositionCaret", NativeIdentifier(kNativeGroupViews, 36), 0, 3, "FPositionCaret"},
    {"SetHiliteNoUpdate", NativeIdentifier(kNativeGroupViews, 37), 0, 3, "FSetHiliteNoUpdateX"},
    {"SetHilite", NativeIdentifier(kNativeGroupViews, 38), 0, 3, "FSetHiliteX"},
    {"HandleInsertItems", NativeIdentifier(kNativeGroupViews, 41), 0, 1, "FHandleInsertItems"},
    {"HandleInkWord", NativeIdentifier(kNativeGroupViews, 42), 0, 1, "FHandleInkWord"},
    {"HandleRawInk", NativeIdentifier(kNativeGroupViews, 43), 0, 1, "FHandleRawInk"},
    {"VoteOnWordUnit", NativeIdentifier(kNativeGroupViews, 44), 0, 1, "FVoteOnWordUnit"},
    {"DropHilites", NativeIdentifier(kNativeGroupViews, 47), 0, 0, "FDropHilites"},
    {"GetHilitedTextItems", NativeIdentifier(kNativeGroupViews, 48), 0, 0,
     "FGetHilitedTextItems__FRC6RefVar"},
    {"GetView", NativeIdentifier(kNativeGroupViews, 50), 0, 1, "FGetView__FRC6RefVarT1"},
    {"GetRoot", NativeIdentifier(kNativeGroupViews, 51), 0, 0, "FGetRoot"},
    {"GetFlags", NativeIdentifier(kNativeGroupViews, 52), 0, 1, "FGetFlags__FRC6RefVarT1"},
    {"BuildContext", NativeIdentifier(kNativeGroupViews, 53), 0, 1, "FBuildContext"},
    {"AddView", NativeIdentifier(kNativeGroupViews, 54), 0, 2, "FAddView__FRC6RefVarN21"},
    {"AddStepView", NativeIdentifier(kNativeGroupViews, 55), 0, 2, "FAddStepView__FRC6RefVarN21"},
    {"RemoveView", NativeIdentifier(kNativeGroupViews, 56), 0, 2, "FRemoveView__FRC6RefVarN21"},
    {"RemoveStepView", NativeIdentifier(kNativeGroupViews, 57), 0, 2, "FRemoveStepView__FRC6RefVarN21"},
    {"SetValue", NativeIdentifier(kNativeGroupViews, 58), 0, 3, "FSetValue__FRC6RefVarN31"},
    {"GetValue", NativeIdentifier(kNativeGroupViews, 59), 0, 3, "FGetValue__FRC6RefVarN31"},
    {"RelBounds", NativeIdentifier(kNativeGroupViews, 60), 0, 4, "FRelBounds__FRC6RefVarN41"},
    {"SetBounds", NativeIdentifier(kNativeGroupViews, 61), 0, 4, "FSetBounds__FRC6RefVarN41"},
    {"RefreshViews", NativeIdentifier(kNativeGroupViews, 62), 0, 0, "FRefreshViews__FRC6RefVar"},
    {"DoScrubEffect", NativeIdentifier(kNativeGroupViews, 89), 0, 1, "FDoScrubEffect__FRC6RefVarT1"},
    {"ShowCaret", NativeIdentifier(kNativeGroupViews, 90), 0, 0, "FShowCaret"},
    {"HideCaret", NativeIdentifier(kNativeGroupViews, 91), 0, 0, "FHideCaret"},
    {"SetCaretInfo", NativeIdentifier(kNativeGroupViews, 92), 0, 2, "FSetCaretInfo"},
    {"HiliteOwner", NativeIdentifier(kNativeGroupViews, 93), 0, 0, "FHiliteOwner__FRC6RefVar"},
    {"UnionPoint", NativeIdentifier(kNativeGroupViews, 94), 0, 3, "FUnionPoint"},
    {"BubbleArraySlot", NativeIdentifier(kNativeGroupViews, 95), 0, 3, "FBubbleArraySlot"},
    {"MatchedChar", NativeIdentifier(kNativeGroupViews, 97), 0, 2, "FMatchedChar"},
    {"TieViews", NativeIdentifier(kNativeGroupViews, 103), 0, 3, "FTieViews__FRC6RefVarN31"},
    {"KeyboardInput", NativeIdentifier(kNativeGroupViews, 207), 0, 0, "FKeyboardInputX"},
    {"ConnectPassthruKeyboard", NativeIdentifier(kNativeGroupViews, 208), 0, 1, "FConnectPassthruKeyboard"},
    {"GetViewFlags", NativeIdentifier(kNativeGroupViews, 300), 0, 1, "FGetFlags__FRC6RefVarT1"},
    // The keyboard functions: key commands, the key maps, translation and posting keys (rows 400 on).
    {"InRepeatedKeyCommand", NativeIdentifier(kNativeGroupViews, 400), 0, 0, "FInRepeatedKeyCommand"},
    {"FindKeyCommand", NativeIdentifier(kNativeGroupViews, 401), 0, 3, "FFindKeyCommand"},
    {"CategorizeKeyCommands", NativeIdentifier(kNativeGroupViews, 402), 0, 1, "FCategorizeKeyCommands"},
    {"GatherKeyCommands", NativeIdentifier(kNativeGroupViews, 403), 0, 1, "FGatherKeyCommands"},
    {"MatchKeyMessage", NativeIdentifier(kNativeGroupViews, 404), 0, 2, "FMatchKeyMessage"},
    {"AddKeyCommands", NativeIdentifier(kNativeGroupViews, 405), 0, 1, "FAddKeyCommands"},
    {"BlockKeyCommand", NativeIdentifier(kNativeGroupViews, 406), 0, 1, "FBlockKeyCommand"},
    {"KeyIn", NativeIdentifier(kNativeGroupViews, 407), 0, 2, "FKeyIn"},
    {"AddKeyCommand", NativeIdentifier(kNativeGroupViews, 408), 0, 1, "FAddKeyCommand"},
    {"TranslateKey", NativeIdentifier(kNativeGroupViews, 409), 0, 3, "FTranslateKey"},
    {"IsKeyDown", NativeIdentifier(kNativeGroupViews, 410), 0, 2, "FIsKeyDown"},
    {"GetTrueModifiers", NativeIdentifier(kNativeGroupViews, 411), 0, 0, "FGetTrueModifiers"},
    {"IsCommandKeystroke", NativeIdentifier(kNativeGroupViews, 412), 0, 2, "FIsCommandKeystroke"},
    {"PostKeyString", NativeIdentifier(kNativeGroupViews, 413), 0, 2, "FPostKeyString__FRC6RefVarN21"},
    {"HandleKeyEvents", NativeIdentifier(kNativeGroupViews, 414), 0, 1, "FHandleKeyEvents"},
    {"SendKeyMessage", NativeIdentifier(kNativeGroupViews, 415), 0, 2, "FSendKeyMessage"},
    {"ClearHardKeymap", NativeIdentifier(kNativeGroupViews, 416), 0, 0, "FClearHardKeymap"},
    // Pop-ups and clipboards (rows 500 on).
    {"GetPopup", NativeIdentifier(kNativeGroupViews, 503), 0, 0, "FGetPopup"},
    {"ClearPopup", NativeIdentifier(kNativeGroupViews, 504), 0, 0, "FClearPopup"},
    {"DismissPopup", NativeIdentifier(kNativeGroupViews, 505), 0, 0, "FDismissPopup"},
    {"SetClipboard", NativeIdentifier(kNativeGroupViews, 510), 0, 1, "FSetClipboard"},
    {"GetClipboard", NativeIdentifier(kNativeGroupViews, 511), 0, 0, "FGetClipboard"},
    {"GetClipboardIcon", NativeIdentifier(kNativeGroupViews, 512), 0, 0, "FGetClipboardIcon"},
    // Layout, font specs and the splash graphic (rows 600 on).
    {"FormatVertical", NativeIdentifier(kNativeGroupViews, 600), 0, 2, "FormatVertical__FRC6RefVarN21"},
    {"DisplaySplashGraphic", NativeIdentifier(kNativeGroupViews, 601), 0, 1, "FDisplaySplashGraphic"},
    {"GetFontFamilyNum", NativeIdentifier(kNativeGroupViews, 602), 0, 1, "FGetFontFamilyNum"},
    {"GetFontFace", NativeIdentifier(kNativeGroupViews, 603), 0, 1, "FGetFontFace"},
    {"MakeCompactFont", NativeIdentifier(kNativeGroupViews, 604), 0, 3, "FMakeCompactFont"},
    {"SetFontFamily", NativeIdentifier(kNativeGroupViews, 605), 0, 2, "FSetFontFamily"},
    {"SetFontSize", NativeIdentifier(kNativeGroupViews, 606), 0, 2, "FSetFontSize"},
    {"SetFontFace", NativeIdentifier(kNativeGroupViews, 607), 0, 2, "FSetFontFace"},
    {"SetFontParms", NativeIdentifier(kNativeGroupViews, 608), 0, 2, "FSetFontParms"},
    {"GetDefaultFont", NativeIdentifier(kNativeGroupViews, 609), 0, 1, "FGetDefaultFont__FRC6RefVarT1"},
    {"GetInsertionStyle", NativeIdentifier(kNativeGroupViews, 610), 0, 0, "FGetInsertionStyle"},
    {"GetTextFlags", NativeIdentifier(kNativeGroupViews, 611), 0, 1, "FGetTextFlags"},
    {"MungeStyles", NativeIdentifier(kNativeGroupViews, 612), 0, 2, "FMungeStyles"},
    {"ComputeParagraphHeight", NativeIdentifier(kNativeGroupViews, 613), 0, 3, "FComputeParagraphHeight"},
    // The calendar's day column, synchronized scrolling and the key help slip (rows 630 on).
    {"DrawMeetingGrid", NativeIdentifier(kNativeGroupViews, 630), 0, 1, "FDrawMeetingGrid__FRC6RefVarT1"},
    {"DrawDateLabels", NativeIdentifier(kNativeGroupViews, 631), 0, 2, "FDrawDateLabels__FRC6RefVarN21"},
    {"PositionToTime", NativeIdentifier(kNativeGroupViews, 632), 0, 2, "FPositionToTime__FRC6RefVarN21"},
    {"TimeToPosition", NativeIdentifier(kNativeGroupViews, 633), 0, 2, "FTimeToPosition__FRC6RefVarN21"},
    {"SyncScroll", NativeIdentifier(kNativeGroupViews, 634), 0, 3, "FSyncScrollX"},
    {"KeyHelpSlipSetup", NativeIdentifier(kNativeGroupViews, 635), 0, 0, "FKeyHelpSlipSetup"},
    {"KeyHelpSlipDraw", NativeIdentifier(kNativeGroupViews, 636), 0, 0, "FKeyHelpSlipDraw"},
    // Data extraction, drawing, debugging, reflow and the style at an offset (rows 670 on).
    {"MapCursor", NativeIdentifier(kNativeGroupViews, 670), 0, 2, "FMapCursor__FRC6RefVarN21"},
    {"ExtractData", NativeIdentifier(kNativeGroupViews, 671), 0, 3, "FExtractData__FRC6RefVarN31"},
    {"GetStyleAtOffset", NativeIdentifier(kNativeGroupViews, 672), 0, 1, "FGetStyleAtOffset"},
    {"DrawExpando", NativeIdentifier(kNativeGroupViews, 673), 0, 0, "FDrawExpando"},
    {"GrayShrink", NativeIdentifier(kNativeGroupViews, 674), 0, 2, "FGrayShrink"},
    {"DV", NativeIdentifier(kNativeGroupViews, 675), 0, 1, "FDV"},
    {"ViewAutopsy", NativeIdentifier(kNativeGroupViews, 676), 0, 1, "FViewAutopsy"},
    {"ReFlow", NativeIdentifier(kNativeGroupViews, 677), 0, 4, "ReFlow"},
    {"ReflowPreflight", NativeIdentifier(kNativeGroupViews, 678), 0, 1, "ReflowPreflight"},
    // Meetings on the day grid: their layout, type information and icon (rows 730 on).
    {"LayoutMeeting", NativeIdentifier(kNativeGroupViews, 730), 0, 4, "LayoutMeeting__FRC6RefVarN41"},
    {"GetMeetingTypeInfo", NativeIdentifier(kNativeGroupViews, 731), 0, 1, "FGetMeetingTypeInfo"},
    {"GetMeetingIcon", NativeIdentifier(kNativeGroupViews, 732), 0, 1, "FGetMeetingIcon"},
    // Script communications: flattening objects into binaries and reading them back.
    {"Translate", NativeIdentifier(kNativeGroupComms, 0), 0, 4, "FTranslate"},
    // Paragraph views: text and styles of ranges, inserting, word scanning.
    {"GetRangeText", NativeIdentifier(kNativeGroupParagraphs, 0), 0, 3, "FGetRangeText"},
    {"ExtractRangeAsRichString", NativeIdentifier(kNativeGroupParagraphs, 1), 0, 2,
     "FExtractRangeAsRichString"},
    {"ExtractRichStringFromParaSlots", NativeIdentifier(kNativeGroupParagraphs, 2), 0, 4,
     "FExtractRichStringFromParaSlots"},
    {"StyleArrayContainsInk", NativeIdentifier(kNativeGroupParagraphs, 3), 0, 1,
     "FStyleArrayContainsInk__FRC6RefVarT1"},
    {"InsertStyledText", NativeIdentifier(kNativeGroupParagraphs, 4), 0, 5, "FInsertStyledText"},
    {"InsertItemsAtCaret", NativeIdentifier(kNativeGroupParagraphs, 5), 0, 1, "FInsertItemsAtCaret"},
    {"CaretRelativeToVisibleRect", NativeIdentifier(kNativeGroupParagraphs, 6), 0, 1,
     "FCaretRelativeToVisibleRect"},
    {"ScanWordStart", NativeIdentifier(kNativeGroupParagraphs, 7), 0, 3, "FScanWordStart"},
    {"ScanWordEnd", NativeIdentifier(kNativeGroupParagraphs, 8), 0, 3, "FScanWordEnd"},
    {"ScanNextWord", NativeIdentifier(kNativeGroupParagraphs, 9), 0, 3, "FScanNextWord"},
    {"ScanPrevWordEnd", NativeIdentifier(kNativeGroupParagraphs, 10), 0, 3, "FScanPrevWordEnd"},
    // Shapes: making, changing, finding and drawing them, and pictures turned back into shapes.
    {"DrawIntoBitmap", NativeIdentifier(kNativeGroupParagraphs, 201), 0, 3, "FDrawIntoBitmap"},
    {"PointsToArray", NativeIdentifier(kNativeGroupParagraphs, 203), 0, 1, "FPointsToArray__FRC6RefVarT1"},
    {"ArrayToPoints", NativeIdentifier(kNativeGroupParagraphs, 204), 0, 1, "FArrayToPoints__FRC6RefVarT1"},
    {"HitShape", NativeIdentifier(kNativeGroupParagraphs, 205), 0, 3, "FHitShape"},
    {"MakeTextLines", NativeIdentifier(kNativeGroupParagraphs, 206), 0, 4, "FMakeTextLines"},
    {"MakeRect", NativeIdentifier(kNativeGroupParagraphs, 207), 0, 4, "FMakeRect"},
    {"MakeOval", NativeIdentifier(kNativeGroupParagraphs, 208), 0, 4, "FMakeOval"},
    {"MakeRoundRect", NativeIdentifier(kNativeGroupParagraphs, 209), 0, 5, "FMakeRoundRect"},
    {"MakeLine", NativeIdentifier(kNativeGroupParagraphs, 210), 0, 4, "FMakeLine"},
    {"MakeWedge", NativeIdentifier(kNativeGroupParagraphs, 211), 0, 6, "FMakeWedge"},
    {"MakePolygon", NativeIdentifier(kNativeGroupParagraphs, 212), 0, 1, "FMakePolygon"},
    {"MakeRegion", NativeIdentifier(kNativeGroupParagraphs, 213), 0, 1, "FMakeRegion"},
    {"MakeText", NativeIdentifier(kNativeGroupParagraphs, 214), 0, 5, "FMakeText"},
    {"MakeTextBox", NativeIdentifier(kNativeGroupParagraphs, 215), 0, 5, "FMakeTextBox"},
    {"MakePict", NativeIdentifier(kNativeGroupParagraphs, 216), 0, 2, "FMakePict"},
    {"ShapeBounds", NativeIdentifier(kNativeGroupParagraphs, 217), 0, 1, "FShapeBounds"},
    {"OffsetShape", NativeIdentifier(kNativeGroupParagraphs, 218), 0, 3, "FOffsetShape"},
    {"ScaleShape", NativeIdentifier(kNativeGroupParagraphs, 219), 0, 3, "FScaleShape"},
    {"MakeShape", NativeIdentifier(kNativeGroupParagraphs, 220), 0, 1, "FMakeShape"},
    {"IsPrimShape", NativeIdentifier(kNativeGroupParagraphs, 221), 0, 1, "FIsPrimShape"},
    {"FindShape", NativeIdentifier(kNativeGroupParagraphs, 222), 0, 4, "FFindShape"},
    {"MungeShape", NativeIdentifier(kNativeGroupParagraphs, 223), 0, 3, "FMungeShape"},
    {"GetShapeInfo", NativeIdentifier(kNativeGroupParagraphs, 224), 0, 1, "FGetShapeInfo"},
    {"MakeInk", NativeIdentifier(kNativeGroupParagraphs, 225), 0, 5, "FMakeInk"},
    {"StrokeInPicture", NativeIdentifier(kNativeGroupParagraphs, 226), 0, 2,
     "FStrokeInPicture__FRC6RefVarN21"},
    {"AnimateSimpleStroke", NativeIdentifier(kNativeGroupParagraphs, 227), 0, 3,
     "FAnimateSimpleStroke__FRC6RefVarN31"},
    {"PictToShape", NativeIdentifier(kNativeGroupParagraphs, 228), 0, 2, "FPictToShape"},
    {"Recognize", NativeIdentifier(kNativeGroupParagraphs, 340), 0, 3, "FRecognize"},
    {"RecognizeInkWord", NativeIdentifier(kNativeGroupParagraphs, 341), 0, 1, "FRecognizeInkWord"},
    {"RecognizeTextInStyles", NativeIdentifier(kNativeGroupParagraphs, 342), 0, 2, "FRecognizeTextInStyles"},
    {"RecognizePara", NativeIdentifier(kNativeGroupParagraphs, 343), 0, 5, "FRecognizePara"},
    {"RecognizePoly", NativeIdentifier(kNativeGroupParagraphs, 344), 0, 3, "FRecognizePoly"},
    // Script communications: comm traces, network names, script endpoints and streaming endpoints.
    {"CFInstantiate", NativeIdentifier(kNativeGroupComms, 1), 0, 0, "CFInstantiate"},
    {"CFRecord", NativeIdentifier(kNativeGroupComms, 2), 0, 2, "CFRecord"},
    {"CFDispose", NativeIdentifier(kNativeGroupComms, 3), 0, 0, "CFDispose"},
    {"GetNames", NativeIdentifier(kNativeGroupComms, 4), 0, 1, "FGetNames__FRC6RefVarT1"},
    {"CINewInstantiate", NativeIdentifier(kNativeGroupComms, 5), 0, 2, "CINewInstantiate"},
    {"CINewInstantiateFromEndpoint", NativeIdentifier(kNativeGroupComms, 6), 0, 3,
     "CINewInstantiateFromEndpoint"},
    {"CINewDispose", NativeIdentifier(kNativeGroupComms, 7), 0, 0, "CINewDispose"},
    {"CINewDisposeLeavingTool", NativeIdentifier(kNativeGroupComms, 8), 0, 0, "CINewDisposeLeavingTool"},
    {"CINewDisposeLeavingTEndpoint", NativeIdentifier(kNativeGroupComms, 9), 0, 0,
     "CINewDisposeLeavingTEndpoint"},
    {"CINewOption", NativeIdentifier(kNativeGroupComms, 10), 0, 2, "CINewOption"},
    {"CINewState", NativeIdentifier(kNativeGroupComms, 11), 0, 0, "CINewState"},
    {"CINewSetState", NativeIdentifier(kNativeGroupComms, 12), 0, 1, "CINewSetState"},
    {"CINewBind", NativeIdentifier(kNativeGroupComms, 13), 0, 2, "CINewBind"},
    {"CINewConnect", NativeIdentifier(kNativeGroupComms, 14), 0, 2, "CINewConnect"},
    {"CINewListen", NativeIdentifier(kNativeGroupComms, 15), 0, 2, "CINewListen"},
    {"CINewAccept", NativeIdentifier(kNativeGroupComms, 16), 0, 2, "CINewAccept"},
    {"CINewDisconnect", NativeIdentifier(kNativeGroupComms, 17), 0, 2, "CINewDisconnect"},
    {"CINewUnBind", NativeIdentifier(kNativeGroupComms, 18), 0, 1, "CINewUnBind"},
    {"CINewAbort", NativeIdentifier(kNativeGroupComms, 19), 0, 1, "CINewAbort"},
    {"CINewOutput", NativeIdentifier(kNativeGroupComms, 20), 0, 3, "CINewOutput"},
    {"CINewSetInputSpec", NativeIdentifier(kNativeGroupComms, 21), 0, 1, "CINewSetInputSpec"},
    {"CINewInput", NativeIdentifier(kNativeGroupComms, 22), 0, 0, "CINewInput"},
    {"CINewPartial", NativeIdentifier(kNativeGroupComms, 23), 0, 0, "CINewPartial"},
    {"CINewFlushPartial", NativeIdentifier(kNativeGroupComms, 24), 0, 0, "CINewFlushPartial"},
    {"CINewFlushInput", NativeIdentifier(kNativeGroupComms, 25), 0, 0, "CINewFlushInput"},
    {"CIRequestsPending", NativeIdentifier(kNativeGroupComms, 26), 0, 1, "CIRequestsPending"},
    {"CISNewInstantiate", NativeIdentifier(kNativeGroupComms, 27), 0, 2, "CISNewInstantiate"},
    {"CISNewInstantiateFromEndpoint", NativeIdentifier(kNativeGroupComms, 28), 0, 3,
     "CISNewInstantiateFromEndpoint"},
    {"CISStreamIn", NativeIdentifier(kNativeGroupComms, 29), 0, 1, "CISStreamIn"},
    {"CISStreamOut", NativeIdentifier(kNativeGroupComms, 30), 0, 2, "CISStreamOut"},
    // The older script endpoint client's functions.
    {"CIInstantiate", NativeIdentifier(kNativeGroupComms, 31), 0, 2, "CIInstantiate"},
    {"CIInstantiateFromEndpoint", NativeIdentifier(kNativeGroupComms, 32), 0, 3, "CIInstantiateFromEndpoint"},
    {"CIDispose", NativeIdentifier(kNativeGroupComms, 33), 0, 0, "CIDispose"},
    {"CIDisposeLeavingTEndpoint", NativeIdentifier(kNativeGroupComms, 34), 0, 0, "CIDisposeLeavingTEndpoint"},
    {"CISetOptions", NativeIdentifier(kNativeGroupComms, 35), 0, 1, "CISetOptions"},
    {"CIGetOptions", NativeIdentifier(kNativeGroupComms, 36), 0, 1, "CIGetOptions"},
    {"CIState", NativeIdentifier(kNativeGroupComms, 37), 0, 0, "CIState"},
    {"CIConnect", NativeIdentifier(kNativeGroupComms, 38), 0, 2, "CIConnect"},
    {"CIListen", NativeIdentifier(kNativeGroupComms, 39), 0, 1, "CIListen"},
    {"CICaller", NativeIdentifier(kNativeGroupComms, 40), 0, 0, "CICaller"},
    {"CIAccept", NativeIdentifier(kNativeGroupComms, 41), 0, 0, "CIAccept"},
    {"CIReject", NativeIdentifier(kNativeGroupComms, 42), 0, 0, "CIReject"},
    {"CIRelease", NativeIdentifier(kNativeGroupComms, 43), 0, 0, "CIRelease"},
    {"CIDisconnect", NativeIdentifier(kNativeGroupComms, 44), 0, 0, "CIDisconnect"},
    {"CIAbort", NativeIdentifier(kNativeGroupComms, 45), 0, 0, "CIAbort"},
    {"CIOutput", NativeIdentifier(kNativeGroupComms, 46), 0, 2, "CIOutput"},
    {"CIFlushOutput", NativeIdentifier(kNativeGroupComms, 47), 0, 0, "CIFlushOutput"},
    {"CIOutputFrame", NativeIdentifier(kNativeGroupComms, 48), 0, 2, "CIOutputFrame"},
    {"CISetInputSpec", NativeIdentifier(kNativeGroupComms, 49), 0, 1, "CISetInputSpec"},
    {"CIInput", NativeIdentifier(kNativeGroupComms, 50), 0, 0, "CIInput"},
    {"CIFlushPartial", NativeIdentifier(kNativeGroupComms, 51), 0, 0, "CIFlushPartial"},
    {"CIFlushInput", NativeIdentifier(kNativeGroupComms, 52), 0, 0, "CIFlushInput"},
    {"CIInputAvailable", NativeIdentifier(kNativeGroupComms, 53), 0, 0, "CIInputAvailable"},
    {"CIPartial", NativeIdentifier(kNativeGroupComms, 54), 0, 0, "CIPartial"},
    {"CIReadyForOutput", NativeIdentifier(kNativeGroupComms, 55), 0, 1, "CIReadyForOutput"},
    {"CIOutputDone", NativeIdentifier(kNativeGroupComms, 56), 0, 0, "CIOutputDone"},
    {"CIBytesAvailable", NativeIdentifier(kNativeGroupComms, 57), 0, 0, "CIBytesAvailable"},
    {"CIStartCCL", NativeIdentifier(kNativeGroupComms, 58), 0, 0, "CIStartCCL"},
    {"CIStopCCL", NativeIdentifier(kNativeGroupComms, 59), 0, 0, "CIStopCCL"},
    {"CISetSync", NativeIdentifier(kNativeGroupComms, 60), 0, 1, "CISetSync"},
    {"CIJustBind", NativeIdentifier(kNativeGroupComms, 61), 0, 0, "CIJustBind"},
    {"CIJustUnBind", NativeIdentifier(kNativeGroupComms, 62), 0, 0, "CIJustUnBind"},
    {"CIJustListen", NativeIdentifier(kNativeGroupComms, 63), 0, 1, "CIJustListen"},
    {"CIJustConnect", NativeIdentifier(kNativeGroupComms, 64), 0, 2, "CIJustConnect"},
    {"CIJustDisconnect", NativeIdentifier(kNativeGroupComms, 65), 0, 0, "CIJustDisconnect"},
    {"CIJustRelease", NativeIdentifier(kNativeGroupComms, 66), 0, 0, "CIJustRelease"},
    {"CIJustOpen", NativeIdentifier(kNativeGroupComms, 67), 0, 0, "CIJustOpen"},
    {"CIJustClose", NativeIdentifier(kNativeGroupComms, 68), 0, 0, "CIJustClose"},
    // The docking functions of the connection frame (rows 100 on of the comms section).
    {"FConnInstantiate", NativeIdentifier(kNativeGroupComms, 100), 0, 0, "FConnInstantiate"},
    {"FConnConnect", NativeIdentifier(kNativeGroupComms, 101), 0, 2, "FConnConnect"},
    {"FConnDoConnection", NativeIdentifier(kNativeGroupComms, 102), 0, 2, "FConnDoConnection"},
    {"FConnInstallProtocolExtension", NativeIdentifier(kNativeGroupComms, 103), 0, 2,
     "FConnInstallProtocolExtension"},
    {"FConnRemoveProtocolExtension", NativeIdentifier(kNativeGroupComms, 104), 0, 1,
     "FConnRemoveProtocolExtension"},
    {"FConnStop", NativeIdentifier(kNativeGroupComms, 105), 0, 0, "FConnStop"},
    {"FConnWriteCommand", NativeIdentifier(kNativeGroupComms, 106), 0, 3, "FConnWriteCommand"},
    {"FConnWriteCommandHeader", NativeIdentifier(kNativeGroupComms, 107), 0, 2, "FConnWriteCommandHeader"},
    {"FConnWriteBytes", NativeIdentifier(kNativeGroupComms, 108), 0, 1, "FConnWriteBytes"},
    {"FConnReadCommand", NativeIdentifier(kNativeGroupComms, 109), 0, 1, "FConnReadCommand"},
    {"FConnReadCommandHeader", NativeIdentifier(kNativeGroupComms, 110), 0, 1, "FConnReadCommandHeader"},
    {"FConnReadCommandData", NativeIdentifier(kNativeGroupComms, 111), 0, 0, "FConnReadCommandData"},
    {"FConnFlushCommandData", NativeIdentifier(kNativeGroupComms, 112), 0, 0, "FConnFlushCommandData"},
    {"FConnReadBytes", NativeIdentifier(kNativeGroupComms, 113), 0, 2, "FConnReadBytes"},
    {"FProcessBuiltinCommand", NativeIdentifier(kNativeGroupComms, 114), 0, 0, "FProcessBuiltinCommand"},
    {"FConnDoKeyboardPassthrough", NativeIdentifier(kNativeGroupComms, 115), 0, 0,
     "FConnDoKeyboardPassthrough"},
    {"FConnEntriesEqual", NativeIdentifier(kNativeGroupComms, 116), 0, 1, "FConnEntriesEqual"},
    {"FConnRetryPassword", NativeIdentifier(kNativeGroupComms, 117), 0, 1, "FConnRetryPassword"},
    {"FDESCreatePasswordKey", NativeIdentifier(kNativeGroupComms, 118), 0, 1, "FDESCreatePasswordKey"},
    {"FConnBuildStoreFrame", NativeIdentifier(kNativeGroupComms, 119), 0, 2, "FConnBuildStoreFrame"},
    {"FConnGetSyncChanges", NativeIdentifier(kNativeGroupComms, 120), 0, 0, "FConnGetSyncChanges"},
    {"FConnectionState", NativeIdentifier(kNativeGroupComms, 121), 0, 0, "FConnectionState"},
    {"FConnSetState", NativeIdentifier(kNativeGroupComms, 122), 0, 1, "FConnSetState"},
    {"FConnDesktopType", NativeIdentifier(kNativeGroupComms, 123), 0, 0, "FConnDesktopType"},
    {"FConnBytesAvailable", NativeIdentifier(kNativeGroupComms, 124), 0, 0, "FConnBytesAvailable"},
    {"FConnGetCurrentStore", NativeIdentifier(kNativeGroupComms, 125), 0, 0, "FConnGetCurrentStore"},
    {"FConnAbort", NativeIdentifier(kNativeGroupComms, 126), 0, 1, "FConnAbort"},
    // The beaming functions (rows 161 on of the comms section).
    {"ZapSend", NativeIdentifier(kNativeGroupComms, 161), 0, 2, "FZapSend"},
    {"ZapReceive", NativeIdentifier(kNativeGroupComms, 162), 0, 1, "FZapReceive"},
    {"ZapCancel", NativeIdentifier(kNativeGroupComms, 163), 0, 1, "FZapCancel"},
    {"StartIRSniffing", NativeIdentifier(kNativeGroupComms, 164), 0, 0, "FStartIRSniffing"},
    {"StopIRSniffing", NativeIdentifier(kNativeGroupComms, 165), 0, 0, "FStopIRSniffing"},
    // The remote-debugging nub's functions (rows 127 on of the comms section).
    {"FKivoListener", NativeIdentifier(kNativeGroupComms, 127), 0, 5, "FKivoListener"},
    {"FKivoDownload", NativeIdentifier(kNativeGroupComms, 128), 0, 4, "FKivoDownload"},
    {"FKivoSend", NativeIdentifier(kNativeGroupComms, 129), 0, 1, "FKivoSend"},
    {"FKivoAlive", NativeIdentifier(kNativeGroupComms, 130), 0, 0, "FKivoAlive"},
    {"FSetupTetheredListener", NativeIdentifier(kNativeGroupComms, 131), 0, 3, "FSetupTetheredListener"},
    {"FpkgDownload", NativeIdentifier(kNativeGroupComms, 132), 0, 2, "FpkgDownload"},
    // The booted system world's own functions, which its constructor registers (the command-line
    // program never does, so they stay undefined there).
    {"FSetSysAlarm", NativeIdentifier(kNativeGroupSystemWorld, 0), 0, 3, "FSetSysAlarm"},
    {"FEventPause", NativeIdentifier(kNativeGroupSystemWorld, 1), 0, 1, "FEventPause"},
    {"SendAbort", NativeIdentifier(kNativeGroupSystemWorld, 2), 0, 0, "SendAbort"},
    {"FPowerOff", NativeIdentifier(kNativeGroupSystemWorld, 3), 0, 0, "FPowerOff"},
    {"FBusyBoxControl", NativeIdentifier(kNativeGroupSystemWorld, 4), 0, 1, "FBusyBoxControl"},
    // Modal dialogs, forks and frame inspection (views take the dialog functions as methods).
    {"FModalDialog", NativeIdentifier(kNativeGroupSystemWorld, 5), 0, 0, "FModalDialog"},
    {"FFilterDialog", NativeIdentifier(kNativeGroupSystemWorld, 6), 0, 0, "FFilterDialog"},
    {"FExitModalDialog", NativeIdentifier(kNativeGroupSystemWorld, 7), 0, 0, "FExitModalDialog"},
    {"FForkScript", NativeIdentifier(kNativeGroupSystemWorld, 8), 0, 2, "FForkScript"},
    {"FYieldToFork", NativeIdentifier(kNativeGroupSystemWorld, 9), 0, 0, "FYieldToFork"},
    {"FGetFrameStuff", NativeIdentifier(kNativeGroupSystemWorld, 10), 0, 2, "FGetFrameStuff"},
    // The system's functions: gestalt, the serial number, boot results, batteries, the backlight,
    // power statistics, heap statistics and reboot (rows 32 on of the system world's section).
    {"GetSerialNumber", NativeIdentifier(kNativeGroupSystemWorld, 32), 0, 0, "FGetSerialNumber"},
    {"Gestalt", NativeIdentifier(kNativeGroupSystemWorld, 33), 0, 1, "FGestalt"},
    {"RegisterGestalt", NativeIdentifier(kNativeGroupSystemWorld, 34), 0, 4, "FRegisterGestalt"},
    {"ReplaceGestalt", NativeIdentifier(kNativeGroupSystemWorld, 35), 0, 4, "FReplaceGestalt"},
    {"BootSucceeded", NativeIdentifier(kNativeGroupSystemWorld, 36), 0, 1, "FBootSucceeded"},
    {"BatteryStatus", NativeIdentifier(kNativeGroupSystemWorld, 37), 0, 1, "FBatteryStatus"},
    {"BatteryRawStatus", NativeIdentifier(kNativeGroupSystemWorld, 38), 0, 1, "FBatteryRawStatus"},
    {"BatteryLevel", NativeIdentifier(kNativeGroupSystemWorld, 39), 0, 1, "FBatteryLevel__FRC6RefVarT1"},
    {"MinimumBatteryCheck", NativeIdentifier(kNativeGroupSystemWorld, 40), 0, 0, "FMinimumBatteryCheck"},
    {"BatteryCount", NativeIdentifier(kNativeGroupSystemWorld, 41), 0, 0, "FBatteryCount"},
    {"SetBatteryType", NativeIdentifier(kNativeGroupSystemWorld, 42), 0, 2, "FSetBatteryType"},
    {"BackLightStatus", NativeIdentifier(kNativeGroupSystemWorld, 43), 0, 0, "FBackLightStatus"},
    {"BackLight", NativeIdentifier(kNativeGroupSystemWorld, 44), 0, 1, "FBackLight"},
    {"GetHeapStats", NativeIdentifier(kNativeGroupSystemWorld, 45), 0, 1, "FGetHeapStats"},
    {"EnablePowerStats", NativeIdentifier(kNativeGroupSystemWorld, 46), 0, 1, "FEnablePowerStats"},
    {"GetPowerStats", NativeIdentifier(kNativeGroupSystemWorld, 47), 0, 0, "FGetPowerStats"},
    {"ResetPowerStats", NativeIdentifier(kNativeGroupSystemWorld, 48), 0, 0, "FResetPowerStats"},
    {"Reboot", NativeIdentifier(kNativeGroupSystemWorld, 49), 0, 0, "FReboot"},
    // The configuration server's methods (rows 64 on).
    {"CSDispose", NativeIdentifier(kNativeGroupSystemWorld, 64), 0, 0, "CSDispose"},
    {"CSInstantiate", NativeIdentifier(kNativeGroupSystemWorld, 65), 0, 2, "CSInstantiate"},
    {"CSGetDefaultConfig", NativeIdentifier(kNativeGroupSystemWorld, 66), 0, 0, "CSGetDefaultConfig"},
    {"CSSetDefaultConfig", NativeIdentifier(kNativeGroupSystemWorld, 67), 0, 1, "CSSetDefaultConfig"},
    // The protocol registry's functions (rows 80 on).
    {"DispatchProtocol", NativeIdentifier(kNativeGroupSystemWorld, 80), 0, 4, "FDispatchProtocol"},
    {"ClassInfoByName", NativeIdentifier(kNativeGroupSystemWorld, 81), 0, 3, "FClassInfoByName"},
    {"ClassInfoRegistrySeed", NativeIdentifier(kNativeGroupSystemWorld, 82), 0, 0, "FClassInfoRegistrySeed"},
    {"NextClassInfo", NativeIdentifier(kNativeGroupSystemWorld, 83), 0, 2, "FNextClassInfo"},
    {"NewByName", NativeIdentifier(kNativeGroupSystemWorld, 84), 0, 3, "FNewByName"},
    {"DestroyProtocol", NativeIdentifier(kNativeGroupSystemWorld, 85), 0, 0, "FDestroyProtocol"},
    {"ProtocolInterfaceName", NativeIdentifier(kNativeGroupSystemWorld, 86), 0, 0, "FProtocolInterfaceName"},
    {"ProtocolImplementationName", NativeIdentifier(kNativeGroupSystemWorld, 87), 0, 0,
     "FProtocolImplementationName"},
    {"ProtocolSignature", NativeIdentifier(kNativeGroupSystemWorld, 88), 0, 0, "FProtocolSignature"},
    {"ProtocolVersion", NativeIdentifier(kNativeGroupSystemWorld, 89), 0, 0, "FProtocolVersion"},
    {"GetCapability", NativeIdentifier(kNativeGroupSystemWorld, 90), 0, 1, "FGetCapability"},
    {"HasCapability", NativeIdentifier(kNativeGroupSystemWorld, 91), 0, 1, "FHasCapability"},
    {"NewProtocol", NativeIdentifier(kNativeGroupSystemWorld, 92), 0, 0, "FNewProtocol"},
    // Ink and ink words.
    {"AddInk", NativeIdentifier(kNativeGroupInk, 0), 0, 2, "FAddInk"},
    {"SplitInkAt", NativeIdentifier(kNativeGroupInk, 1), 0, 3, "FSplitInkAt"},
    {"MergeInk", NativeIdentifier(kNativeGroupInk, 2), 0, 2, "FMergeInk"},
    {"NextInkIndex", NativeIdentifier(kNativeGroupInk, 3), 0, 2, "FNextInkIndex"},
    {"GetInkAt", NativeIdentifier(kNativeGroupInk, 4), 0, 2, "FGetInkAt"},
    {"StrokeBundleToInkWord", NativeIdentifier(kNativeGroupInk, 5), 0, 1, "FStrokeBundleToInkWord"},
    {"CompressStrokes", NativeIdentifier(kNativeGroupInk, 6), 0, 1, "FCompressStrokes"},
    {"CompressStrokesToInk", NativeIdentifier(kNativeGroupInk, 7), 0, 1, "FCompressStrokesToInk"},
    {"ExpandInk", NativeIdentifier(kNativeGroupInk, 8), 0, 2, "FExpandInk"},
    {"PolyContainsInk", NativeIdentifier(kNativeGroupInk, 9), 0, 1, "FPolyContainsInk"},
    {"ParaContainsInk", NativeIdentifier(kNativeGroupInk, 10), 0, 1, "FParaContainsInk"},
    {"CalcInkBounds", NativeIdentifier(kNativeGroupInk, 11), 0, 1, "FCalcInkBounds"},
    {"GetInkWordInfo", NativeIdentifier(kNativeGroupInk, 12), 0, 1, "FGetInkWordInfo__FRC6RefVarT1"},
    {"NumInkWordsInRange", NativeIdentifier(kNativeGroupInk, 13), 0, 3, "FNumInkWordsInRange"},
    {"InkConvert", NativeIdentifier(kNativeGroupInk, 14), 0, 2, "FInkConvert"},
    // The assistant's script functions, in the order in which it registers them.
    {"AppendList", NativeIdentifier(kNativeGroupAssistant, 0), 0, 2, "UniqueAppendList__FRC6RefVarN21"},
    {"MashLists", NativeIdentifier(kNativeGroupAssistant, 1), 0, 2, "UniqueAppendListGen__FRC6RefVarN21"},
    {"MapSymToFrame", NativeIdentifier(kNativeGroupAssistant, 2), 0, 1, "MapSymToFrame__FRC6RefVarT1"},
    {"GenFullCommands", NativeIdentifier(kNativeGroupAssistant, 3), 0, 0, "GenFullCommands__FRC6RefVar"},
    {"Append", NativeIdentifier(kNativeGroupAssistant, 4), 0, 2, "Append__FRC6RefVarN21"},
    {"CleanString", NativeIdentifier(kNativeGroupAssistant, 5), 0, 1, "CleanString__FRC6RefVarT1"},
    {"GenSubStrings", NativeIdentifier(kNativeGroupAssistant, 6), 0, 1, "GenerateSubstrings__FRC6RefVarT1"},
    {"CommonAncestors", NativeIdentifier(kNativeGroupAssistant, 7), 0, 2, "CommonAncestors__FRC6RefVarN21"},
    {"CompositeClass", NativeIdentifier(kNativeGroupAssistant, 8), 0, 1, "CompositeClass__FRC6RefVarT1"},
    {"FavorAction", NativeIdentifier(kNativeGroupAssistant, 9), 0, 1, "FavorAction__FRC6RefVarT1"},
    {"FavorObject", NativeIdentifier(kNativeGroupAssistant, 10), 0, 1, "FavorObject__FRC6RefVarT1"},
    {"RegTaskTemplate", NativeIdentifier(kNativeGroupAssistant, 11), 0, 1, "RegTaskTemplate__FRC6RefVarT1"},
    {"UnRegTaskTemplate", NativeIdentifier(kNativeGroupAssistant, 12), 0, 1,
     "UnRegTaskTemplate__FRC6RefVarT1"},
    {"GetRelevantTemplates", NativeIdentifier(kNativeGroupAssistant, 13), 0, 1,
     "GetRelevantTemplates__FRC6RefVarT1"},
    {"isa", NativeIdentifier(kNativeGroupAssistant, 14), 0, 2, "ISATest__FRC6RefVarN21"},
    {"PathToRoot", NativeIdentifier(kNativeGroupAssistant, 15), 0, 1, "PathToRoot__FRC6RefVarT1"},
    {"Intersect", NativeIdentifier(kNativeGroupAssistant, 16), 0, 2, "CheezyIntersect__FRC6RefVarN21"},
    {"Subsume", NativeIdentifier(kNativeGroupAssistant, 17), 0, 2, "CheezySubsumption__FRC6RefVarN21"},
    {"MakeLexEntry", NativeIdentifier(kNativeGroupAssistant, 18), 0, 1, "MakePhrasalLexEntry__FRC6RefVarT1"},
    {"GlueStrings", NativeIdentifier(kNativeGroupAssistant, 19), 0, 1, "GlueStrings__FRC6RefVarT1"},
    {"Lower", NativeIdentifier(kNativeGroupAssistant, 20), 0, 1, "MakeLowerCase__FRC6RefVarT1"},
    {"UMDate", NativeIdentifier(kNativeGroupAssistant, 21), 0, 1, "LexDateLookup__FRC6RefVarT1"},
    {"UMTime", NativeIdentifier(kNativeGroupAssistant, 22), 0, 1, "LexTimeLookup__FRC6RefVarT1"},
    {"UMPhone", NativeIdentifier(kNativeGroupAssistant, 23), 0, 1, "LexPhoneLookup__FRC6RefVarT1"},
    {"GetDictItem", NativeIdentifier(kNativeGroupAssistant, 24), 0, 1, "GetDictItem__FRC6RefVarT1"},
    {"DumpDict", NativeIdentifier(kNativeGroupAssistant, 25), 0, 0, "DumpDict__FRC6RefVar"},
    {"AddLexFrame", NativeIdentifier(kNativeGroupAssistant, 26), 0, 1, "UMAddLexiconFrame__FRC6RefVarT1"},
    {"FastStrLookup", NativeIdentifier(kNativeGroupAssistant, 27), 0, 1, "FastStringLookup__FRC6RefVarT1"},
    {"Hist", NativeIdentifier(kNativeGroupAssistant, 28), 0, 1, "History__FRC6RefVarT1"},
    {"AddHist", NativeIdentifier(kNativeGroupAssistant, 29), 0, 1, "AddHistory__FRC6RefVarT1"},
    {"ConstructSubjectLine", NativeIdentifier(kNativeGroupAssistant, 30), 0, 1,
     "UMConstructSubjectLine__FRC6RefVarT1"},
    {"FindPossibleName", NativeIdentifier(kNativeGroupAssistant, 31), 0, 2,
     "UMFindPossibleName__FRC6RefVarN21"},
    {"FindPossibleLocation", NativeIdentifier(kNativeGroupAssistant, 32), 0, 2,
     "UMFindPossibleLocation__FRC6RefVarN21"},
    {"FilterStringsAux", NativeIdentifier(kNativeGroupAssistant, 33), 0, 2,
     "UMFilterStringsAux__FRC6RefVarN21"},
    {"FilterStrings", NativeIdentifier(kNativeGroupAssistant, 34), 0, 2, "UMFilterStrings__FRC6RefVarN21"},
    {"ScanForWackyName", NativeIdentifier(kNativeGroupAssistant, 35), 0, 2,
     "UMScanForWackyName__FRC6RefVarN21"},
    {"GetMatchedEntries", NativeIdentifier(kNativeGroupAssistant, 36), 0, 2,
     "UMGetMatchedEntries__FRC6RefVarN21"},
    {"SuffixP", NativeIdentifier(kNativeGroupAssistant, 37), 0, 1, "SuffixP__FRC6RefVarT1"},
    {"PrefixP", NativeIdentifier(kNativeGroupAssistant, 38), 0, 1, "PrefixP__FRC6RefVarT1"},
    {"GuessAddressee", NativeIdentifier(kNativeGroupAssistant, 39), 0, 1, "GuessAddressee__FRC6RefVarT1"},
    {"FindPossiblePhone", NativeIdentifier(kNativeGroupAssistant, 40), 0, 1,
     "UMFindPossiblePhone__FRC6RefVarT1"},
    {"SmartCFQuery", NativeIdentifier(kNativeGroupAssistant, 41), 0, 1, "IASmartCFLookup__FRC6RefVarT1"},
    {"StringToFrame", NativeIdentifier(kNativeGroupAssistant, 42), 0, 1, "StringToFrameMapper__FRC6RefVarT1"},
    {"TagString", NativeIdentifier(kNativeGroupAssistant, 43), 0, 3, "UMTagString__FRC6RefVarN31"},
    {"ResolveString", NativeIdentifier(kNativeGroupAssistant, 44), 0, 2, "UMResolveString__FRC6RefVarN21"},
    {"PhraseFilter", NativeIdentifier(kNativeGroupAssistant, 45), 0, 1, "PhraseFilter__FRC6RefVarT1"},
    {"GenPhoneTypes", NativeIdentifier(kNativeGroupAssistant, 46), 0, 1, "GenPhoneTypeList__FRC6RefVarT1"},
    {"PhoneSymToString", NativeIdentifier(kNativeGroupAssistant, 47), 0, 1, "PhoneSymToString__FRC6RefVarT1"},
    {"PhoneSymToIndex", NativeIdentifier(kNativeGroupAssistant, 48), 0, 2, "PhoneSymToIndex__FRC6RefVarN21"},
    {"PhoneStringToValue", NativeIdentifier(kNativeGroupAssistant, 49), 0, 2,
     "PhoneStringToValue__FRC6RefVarN21"},
    {"PhoneIndexToValue", NativeIdentifier(kNativeGroupAssistant, 50), 0, 2,
     "PhoneIndexToValue__FRC6RefVarN21"},
    {"StrAssoc", NativeIdentifier(kNativeGroupAssistant, 51), 0, 2, "StringAssoc__FRC6RefVarN21"},
    {"StringShorten", NativeIdentifier(kNativeGroupAssistant, 52), 0, 1, "StringShorten__FRC6RefVarT1"},
    {"StringAnnotate", NativeIdentifier(kNativeGroupAssistant, 53), 0, 2, "StringAnnotate__FRC6RefVarN21"},
    {"PrevSubStr", NativeIdentifier(kNativeGroupAssistant, 54), 0, 2, "UMPrevSubStr__FRC6RefVarN21"},
    {"GenPhrases", NativeIdentifier(kNativeGroupAssistant, 55), 0, 1, "GeneratePhrases__FRC6RefVarT1"},
    {"UnmatchedWords", NativeIdentifier(kNativeGroupAssistant, 56), 0, 0, "UnmatchedWords__FRC6RefVar"},
    {"OrigPhrase", NativeIdentifier(kNativeGroupAssistant, 57), 0, 0, "OrigPhrase__FRC6RefVar"},
    {"ParseUtter", NativeIdentifier(kNativeGroupAssistant, 58), 0, 1, "parseUtter__FRC6RefVarT1"},
};

// In the arrays that cover all rows, method row m has the number m plus the count of global rows,
// so a new global row moves all of these. Script names may repeat here, because different kinds of
// object have methods of one name: `GetName` stands once for `CommonSoupGetName` and once for
// `StoreGetName`. The test for distinct names reads the global rows only.
constexpr SNativeRowText kMethodRows[] = {
    // String methods.
    {"GetRichString", NativeIdentifier(kNativeGroupStrings, 43), 0, 0, "FGetRichString__FRC6RefVar"},
    // Natives without a global name: bound for the objects that call them, never defined as globals.
    {"", NativeIdentifier(kNativeGroupObjects, 59), 0, 1, "FLock"},
    {"", NativeIdentifier(kNativeGroupObjects, 60), 0, 1, "FUnlock"},
    {"", NativeIdentifier(kNativeGroupObjects, 61), 0, 2, "FSetVar"},
    {"", NativeIdentifier(kNativeGroupTime, 21), 0, 1, "FSetTime__FRC6RefVarT1"},
    // The screen lock, a method of the views that lock the screen for their scripts.
    {"LockScreen", NativeIdentifier(kNativeGroupScreen, 0), 0, 1, "FLockScreen"},
    // The paragraph methods of views (rows 100 on of the paragraphs' section).
    {"GetStylesOfRange", NativeIdentifier(kNativeGroupParagraphs, 100), 0, 3, "FGetStylesOfRange"},
    {"ChangeStylesOfRange", NativeIdentifier(kNativeGroupParagraphs, 101), 0, 4, "FChangeStylesOfRange"},
    {"ExtractTextRange", NativeIdentifier(kNativeGroupParagraphs, 102), 0, 2, "FExtractTextRange"},
    {"PointToCharOffset", NativeIdentifier(kNativeGroupParagraphs, 103), 0, 2, "FPointToCharOffset"},
    {"PointToWord", NativeIdentifier(kNativeGroupParagraphs, 104), 0, 2, "FPointToWord"},
    // The cursor methods and the soups' query methods (rows 128 on of the soups' section).
    {"move", NativeIdentifier(kNativeGroupSoups, 128), 0, 1, "FCursorMove"},
    {"goTo", NativeIdentifier(kNativeGroupSoups, 129), 0, 1, "FCursorGoto"},
    {"GotoKey", NativeIdentifier(kNativeGroupSoups, 130), 0, 1, "FCursorGotoKey"},
    {"next", NativeIdentifier(kNativeGroupSoups, 131), 0, 0, "FCursorNext"},
    {"prev", NativeIdentifier(kNativeGroupSoups, 132), 0, 0, "FCursorPrev"},
    {"entry", NativeIdentifier(kNativeGroupSoups, 133), 0, 0, "FCursorEntry"},
    {"reset", NativeIdentifier(kNativeGroupSoups, 134), 0, 0, "FCursorReset"},
    {"ResetToEnd", NativeIdentifier(kNativeGroupSoups, 135), 0, 0, "CursorResetToEnd"},
    {"clone", NativeIdentifier(kNativeGroupSoups, 136), 0, 0, "FCursorClone"},
    {"CountEntries", NativeIdentifier(kNativeGroupSoups, 137), 0, 0, "CursorCountEntries"},
    {"WhichEnd", NativeIdentifier(kNativeGroupSoups, 138), 0, 0, "CursorWhichEnd"},
    {"soup", NativeIdentifier(kNativeGroupSoups, 139), 0, 0, "CursorSoup"},
    {"indexPath", NativeIdentifier(kNativeGroupSoups, 140), 0, 0, "CursorIndexPath"},
    {"EntryKey", NativeIdentifier(kNativeGroupSoups, 141), 0, 0, "CursorEntryKey"},
    {"status", NativeIdentifier(kNativeGroupSoups, 142), 0, 0, "CursorStatus"},
    {"Query", NativeIdentifier(kNativeGroupSoups, 143), 0, 1, "CommonSoupQuery"},
    {"collect", NativeIdentifier(kNativeGroupSoups, 144), 0, 1, "SoupCollect"},
    // Store and soup methods: a method whose host function is also a global function shares its row.
    {"GetName", NativeIdentifier(kNativeGroupSoups, 100), 0, 0, "CommonSoupGetName"},
    {"DeleteObject", NativeIdentifier(kNativeGroupSoups, 92), 0, 1, "FDeleteStoreObject"},
    {"GetCardSlot", NativeIdentifier(kNativeGroupSoups, 95), 0, 0, "FGetStoreCardSlot"},
    {"GetCardType", NativeIdentifier(kNativeGroupSoups, 97), 0, 0, "FGetStoreCardType"},
    {"GetObjectSize", NativeIdentifier(kNativeGroupSoups, 94), 0, 1, "FGetStoreObjectSize"},
    {"NewObject", NativeIdentifier(kNativeGroupSoups, 91), 0, 1, "FNewStoreObject"},
    {"ReadObject", NativeIdentifier(kNativeGroupSoups, 88), 0, 3, "FReadStoreObject"},
    {"SetObjectSize", NativeIdentifier(kNativeGroupSoups, 93), 0, 2, "FSetStoreObjectSize"},
    {"Abort", NativeIdentifier(kNativeGroupSoups, 85), 0, 0, "FStoreAbort"},
    {"WriteWholeObject", NativeIdentifier(kNativeGroupSoups, 90), 0, 4, "FWriteEntireStoreObject"},
    {"WriteObject", NativeIdentifier(kNativeGroupSoups, 89), 0, 4, "FWriteStoreObject"},
    {"Add", NativeIdentifier(kNativeGroupSoups, 121), 0, 1, "PlainSoupAdd"},
    {"AddIndex", NativeIdentifier(kNativeGroupSoups, 125), 0, 1, "PlainSoupAddIndex"},
    {"AddTags", NativeIdentifier(kNativeGroupSoups, 53), 0, 1, "PlainSoupAddTags"},
    {"AddWithUniqueID", NativeIdentifier(kNativeGroupSoups, 123), 0, 1, "PlainSoupAddWithUniqueID"},
    {"CopyEntries", NativeIdentifier(kNativeGroupSoups, 55), 0, 1, "PlainSoupCopyEntries"},
    {"CopyEntriesWithCallback", NativeIdentifier(kNativeGroupSoups, 56), 0, 3,
     "PlainSoupCopyEntriesWithCallBack"},
    {"flush", NativeIdentifier(kNativeGroupSoups, 98), 0, 0, "PlainSoupFlush"},
    {"GetAllInfo", NativeIdentifier(kNativeGroupSoups, 110), 0, 0, "PlainSoupGetAllInfo"},
    {"GetIndexes", NativeIdentifier(kNativeGroupSoups, 103), 0, 0, "PlainSoupGetIndexes"},
    {"GetInfo", NativeIdentifier(kNativeGroupSoups, 108), 0, 1, "PlainSoupGetInfo"},
    {"GetNextUID", NativeIdentifier(kNativeGroupSoups, 107), 0, 0, "PlainSoupGetNextUID"},
    {"GetSignature", NativeIdentifier(kNativeGroupSoups, 105), 0, 0, "PlainSoupGetSignature"},
    {"GetSize", NativeIdentifier(kNativeGroupSoups, 116), 0, 0, "PlainSoupGetSize"},
    {"GetStore", NativeIdentifier(kNativeGroupSoups, 102), 0, 0, "PlainSoupGetStore"},
    {"GetTags", NativeIdentifier(kNativeGroupSoups, 162), 0, 0, "PlainSoupGetTags"},
    {"HasTags", NativeIdentifier(kNativeGroupSoups, 163), 0, 0, "PlainSoupHasTags"},
    {"IndexSizes", NativeIdentifier(kNativeGroupSoups, 104), 0, 0, "PlainSoupIndexSizes"},
    {"MakeKey", NativeIdentifier(kNativeGroupSoups, 117), 0, 2, "PlainSoupMakeKey"},
    {"ModifyTag", NativeIdentifier(kNativeGroupSoups, 164), 0, 2, "PlainSoupModifyTag"},
    {"RemoveAllEntries", NativeIdentifier(kNativeGroupSoups, 114), 0, 0, "PlainSoupRemoveAllEntries"},
    {"RemoveFromStore", NativeIdentifier(kNativeGroupSoups, 115), 0, 0, "PlainSoupRemoveFromStore"},
    {"RemoveIndex", NativeIdentifier(kNativeGroupSoups, 126), 0, 1, "PlainSoupRemoveIndex"},
    {"RemoveTags", NativeIdentifier(kNativeGroupSoups, 165), 0, 1, "PlainSoupRemoveTags"},
    {"SetAllInfo", NativeIdentifier(kNativeGroupSoups, 111), 0, 1, "PlainSoupSetAllInfo"},
    {"SetInfo", NativeIdentifier(kNativeGroupSoups, 109), 0, 2, "PlainSoupSetInfo"},
    {"SetName", NativeIdentifier(kNativeGroupSoups, 101), 0, 1, "PlainSoupSetName"},
    {"SetSignature", NativeIdentifier(kNativeGroupSoups, 106), 0, 1, "PlainSoupSetSignature"},
    {"AddFlushed", NativeIdentifier(kNativeGroupSoups, 122), 0, 1, "SoupAddFlushed"},
    {"AddFlushedWithUniqueID", NativeIdentifier(kNativeGroupSoups, 124), 0, 1, "SoupAddFlushedWithUniqueId"},
    {"GetFlags", NativeIdentifier(kNativeGroupSoups, 112), 0, 0, "SoupGetFlags"},
    {"GetIndexesModTime", NativeIdentifier(kNativeGroupSoups, 119), 0, 0, "SoupGetIndexesModTime"},
    {"GetInfoModTime", NativeIdentifier(kNativeGroupSoups, 120), 0, 0, "SoupGetInfoModTime"},
    {"IsValid", NativeIdentifier(kNativeGroupSoups, 118), 0, 0, "SoupIsValid"},
    {"SetFlags", NativeIdentifier(kNativeGroupSoups, 113), 0, 1, "SoupSetFlags"},
    {"CheckWriteProtect", NativeIdentifier(kNativeGroupSoups, 87), 0, 0, "StoreCheckWriteProtect"},
    {"Erase", NativeIdentifier(kNativeGroupSoups, 86), 0, 0, "StoreErase"},
    {"GetAllInfo", NativeIdentifier(kNativeGroupSoups, 77), 0, 0, "StoreGetAllInfo"},
    {"GetInfo", NativeIdentifier(kNativeGroupSoups, 75), 0, 1, "StoreGetInfo"},
    {"GetKind", NativeIdentifier(kNativeGroupSoups, 72), 0, 0, "StoreGetKind"},
    {"GetName", NativeIdentifier(kNativeGroupSoups, 68), 0, 0, "StoreGetName"},
    {"GetSignature", NativeIdentifier(kNativeGroupSoups, 73), 0, 0, "StoreGetSignature"},
    {"HasPassword", NativeIdentifier(kNativeGroupSoups, 69), 0, 0, "StoreHasPassword"},
    {"IsReadOnly", NativeIdentifier(kNativeGroupSoups, 81), 0, 0, "StoreIsReadOnly"},
    {"IsValid", NativeIdentifier(kNativeGroupSoups, 82), 0, 0, "StoreIsValid"},
    {"Lock", NativeIdentifier(kNativeGroupSoups, 83), 0, 0, "StoreLock"},
    {"SetAllInfo", NativeIdentifier(kNativeGroupSoups, 78), 0, 1, "StoreSetAllInfo"},
    {"SetInfo", NativeIdentifier(kNativeGroupSoups, 76), 0, 2, "StoreSetInfo"},
    {"SetName", NativeIdentifier(kNativeGroupSoups, 71), 0, 1, "StoreSetName"},
    {"SetPassword", NativeIdentifier(kNativeGroupSoups, 70), 0, 2, "StoreSetPassword"},
    {"SetSignature", NativeIdentifier(kNativeGroupSoups, 74), 0, 1, "StoreSetSignature"},
    {"TotalSize", NativeIdentifier(kNativeGroupSoups, 79), 0, 0, "StoreTotalSize"},
    {"Unlock", NativeIdentifier(kNativeGroupSoups, 84), 0, 0, "StoreUnlock"},
    {"UsedSize", NativeIdentifier(kNativeGroupSoups, 80), 0, 0, "StoreUsedSize"},
    // Union soup methods and the stores' union checks.
    {"AddIndex", NativeIdentifier(kNativeGroupSoups, 166), 0, 1, "UnionSoupAddIndex"},
    {"RemoveIndex", NativeIdentifier(kNativeGroupSoups, 167), 0, 1, "UnionSoupRemoveIndex"},
    {"NaughtyFlush", NativeIdentifier(kNativeGroupSoups, 168), 0, 0, "UnionSoupFlush"},
    {"GetSize", NativeIdentifier(kNativeGroupSoups, 169), 0, 0, "UnionSoupGetSize"},
    {"AddTags", NativeIdentifier(kNativeGroupSoups, 127), 0, 1, "UnionSoupAddTags"},
    {"HasTags", NativeIdentifier(kNativeGroupSoups, 170), 0, 0, "UnionSoupHasTags"},
    {"GetTags", NativeIdentifier(kNativeGroupSoups, 171), 0, 0, "UnionSoupGetTags"},
    {"RemoveTags", NativeIdentifier(kNativeGroupSoups, 172), 0, 1, "UnionSoupRemoveTags"},
    {"ModifyTag", NativeIdentifier(kNativeGroupSoups, 173), 0, 2, "UnionSoupModifyTag"},
    {"CheckUnion", NativeIdentifier(kNativeGroupSoups, 174), 0, 0, "StoreCheckUnion"},
    {"ConvertSoupSortTables", NativeIdentifier(kNativeGroupSoups, 175), 0, 1, "StoreConvertSoupSortTables"},
    // The store methods whose host functions differ from the global natives' of the same job, bound
    // so that a store frame's methods have rows when it is written to a store.
    {"Abort", NativeIdentifier(kNativeGroupSoups, 185), 0, 0, "StoreAbort"},
    {"ReadObject", NativeIdentifier(kNativeGroupSoups, 186), 0, 3, "StoreReadObject"},
    {"WriteObject", NativeIdentifier(kNativeGroupSoups, 187), 0, 4, "StoreWriteObject"},
    {"WriteWholeObject", NativeIdentifier(kNativeGroupSoups, 188), 0, 2, "StoreWriteWholeObject"},
    {"NewObject", NativeIdentifier(kNativeGroupSoups, 189), 0, 1, "StoreNewObject"},
    {"DeleteObject", NativeIdentifier(kNativeGroupSoups, 190), 0, 1, "StoreDeleteObject"},
    {"SetObjectSize", NativeIdentifier(kNativeGroupSoups, 191), 0, 2, "StoreSetObjectSize"},
    {"GetObjectSize", NativeIdentifier(kNativeGroupSoups, 192), 0, 1, "StoreGetObjectSize"},
    // The cursor methods and the soups' query methods (rows 64 on of the soups' section).
    // The view functions that are methods of every view, under their method names.
    {"DragAndDropLtd", NativeIdentifier(kNativeGroupViews, 5), 0, 5, "FDragAndDropLtd"},
    {"hiliter", NativeIdentifier(kNativeGroupViews, 9), 0, 1, "FHiliter"},
    {"HiliteViewChildren", NativeIdentifier(kNativeGroupViews, 10), 0, 1, "FHiliteViewChildren"},
    {"SetupIdle", NativeIdentifier(kNativeGroupViews, 18), 0, 1, "FSetupIdleX"},
    {"SetPopup", NativeIdentifier(kNativeGroupViews, 19), 0, 0, "FSetPopupX"},
    {"DoPopup", NativeIdentifier(kNativeGroupViews, 20), 0, 4, "FDoPopup__FRC6RefVarN41"},
    {"TrackHilite", NativeIdentifier(kNativeGroupViews, 35), 0, 1, "FTrackHiliteX"},
    {"TrackButton", NativeIdentifier(kNativeGroupViews, 39), 0, 1, "FTrackButtonX"},
    {"hilite", NativeIdentifier(kNativeGroupViews, 40), 0, 1, "FHiliteX"},
    {"HiliteUnique", NativeIdentifier(kNativeGroupViews, 49), 0, 1, "FHiliteUniqueX"},
    {"Dirty", NativeIdentifier(kNativeGroupViews, 63), 0, 0, "FDirtyX"},
    {"DirtyBox", NativeIdentifier(kNativeGroupViews, 64), 0, 1, "FDirtyBoxX"},
    {"show", NativeIdentifier(kNativeGroupViews, 65), 0, 0, "FShowX"},
    {"Hide", NativeIdentifier(kNativeGroupViews, 66), 0, 0, "FHideX"},
    {"_Open", NativeIdentifier(kNativeGroupViews, 67), 0, 0, "FOpenX"},
    {"close", NativeIdentifier(kNativeGroupViews, 68), 0, 0, "FCloseX"},
    {"_Toggle", NativeIdentifier(kNativeGroupViews, 69), 0, 0, "FToggleX"},
    {"Parent", NativeIdentifier(kNativeGroupViews, 70), 0, 0, "FParentX"},
    {"ChildViewFrames", NativeIdentifier(kNativeGroupViews, 71), 0, 0, "FChildViewFramesX"},
    {"SyncView", NativeIdentifier(kNativeGroupViews, 72), 0, 0, "FSyncViewX"},
    {"SyncChildren", NativeIdentifier(kNativeGroupViews, 73), 0, 0, "FSyncChildrenX"},
    {"RedoChildren", NativeIdentifier(kNativeGroupViews, 74), 0, 0, "FRedoChildrenX"},
    {"MoveBehind", NativeIdentifier(kNativeGroupViews, 75), 0, 1, "FMoveBehindX"},
    {"GlobalBox", NativeIdentifier(kNativeGroupViews, 76), 0, 0, "FGlobalBoxX"},
    {"LocalBox", NativeIdentifier(kNativeGroupViews, 77), 0, 0, "FLocalBoxX"},
    {"GlobalOuterBox", NativeIdentifier(kNativeGroupViews, 78), 0, 0, "FGlobalOuterBoxX"},
    {"VisibleBox", NativeIdentifier(kNativeGroupViews, 79), 0, 0, "FVisibleBox"},
    {"GetDrawBox", NativeIdentifier(kNativeGroupViews, 80), 0, 0, "FGetDrawBoxX"},
    {"SetOrigin", NativeIdentifier(kNativeGroupViews, 81), 0, 2, "FSetOriginX"},
    {"Drag", NativeIdentifier(kNativeGroupViews, 83), 0, 2, "FDragX"},
    {"DragAndDrop", NativeIdentifier(kNativeGroupViews, 84), 0, 5, "FDragAndDrop"},
    {"delete", NativeIdentifier(kNativeGroupViews, 85), 0, 2, "FDeleteX"},
    {"Effect", NativeIdentifier(kNativeGroupViews, 86), 0, 5, "FEffectX"},
    {"SlideEffect", NativeIdentifier(kNativeGroupViews, 87), 0, 5, "FSlideEffectX"},
    {"RevealEffect", NativeIdentifier(kNativeGroupViews, 88), 0, 5, "FRevealEffectX"},
    {"OffsetView", NativeIdentifier(kNativeGroupViews, 104), 0, 2, "FOffsetView"},
    // The shape methods of views.
    {"DrawShape", NativeIdentifier(kNativeGroupParagraphs, 200), 0, 2, "FDrawShape"},
    // The methods of script dictionaries (`protoDictionary`) and of their cursors
    // (`protoDictionaryCursor`), rows 100 on of the dictionaries' section.
    {"ZerithNew", NativeIdentifier(kNativeGroupDictionaries, 100), 0, 2, "FZerithNew"},
    {"ZerithLookupWord", NativeIdentifier(kNativeGroupDictionaries, 101), 0, 2, "FZerithLookupWord"},
    {"ZerithAddWord", NativeIdentifier(kNativeGroupDictionaries, 102), 0, 2, "FZerithAddWord"},
    {"ZerithDeleteWord", NativeIdentifier(kNativeGroupDictionaries, 103), 0, 1, "FZerithDeleteWord"},
    {"ZerithDeletePrefix", NativeIdentifier(kNativeGroupDictionaries, 104), 0, 1, "FZerithDeletePrefix"},
    {"ZerithWalkDictionary", NativeIdentifier(kNativeGroupDictionaries, 105), 0, 2, "FZerithWalkDictionary"},
    {"ZerithChangeAttribute", NativeIdentifier(kNativeGroupDictionaries, 106), 0, 2,
     "FZerithChangeAttribute"},
    {"ZerithDictionaryType", NativeIdentifier(kNativeGroupDictionaries, 107), 0, 0, "FZerithDictionaryType"},
    {"ZerithAttributeSize", NativeIdentifier(kNativeGroupDictionaries, 108), 0, 0, "FZerithAttributeSize"},
    {"ZerithDispose", NativeIdentifier(kNativeGroupDictionaries, 109), 0, 0, "FZerithDispose"},
    {"ZerithIteratorMake", NativeIdentifier(kNativeGroupDictionaries, 110), 0, 0, "FZerithIteratorMake"},
    {"ZerithRegisterDictionary", NativeIdentifier(kNativeGroupDictionaries, 111), 0, 0,
     "FZerithRegisterDictionary"},
    {"ZerithUnregisterDictionary", NativeIdentifier(kNativeGroupDictionaries, 112), 0, 0,
     "FZerithUnregisterDictionary"},
    {"ZerithIteratorClone", NativeIdentifier(kNativeGroupDictionaries, 120), 0, 0, "FZerithIteratorClone"},
    {"ZerithIteratorReset", NativeIdentifier(kNativeGroupDictionaries, 121), 0, 3, "FZerithIteratorReset"},
    {"ZerithIteratorThisWord", NativeIdentifier(kNativeGroupDictionaries, 122), 0, 1,
     "FZerithIteratorThisWord"},
    {"ZerithIteratorNextWord", NativeIdentifier(kNativeGroupDictionaries, 123), 0, 0,
     "FZerithIteratorNextWord"},
    {"ZerithIteratorPreviousWord", NativeIdentifier(kNativeGroupDictionaries, 124), 0, 0,
     "FZerithIteratorPreviousWord"},
    {"ZerithIteratorDispose", NativeIdentifier(kNativeGroupDictionaries, 125), 0, 0,
     "FZerithIteratorDispose"},
    // The methods of letter-shapes views: the cursive recognizer's letter images, their selection and
    // weights (rows 130 on of the dictionaries' section).
    {"DrawLetterShapes", NativeIdentifier(kNativeGroupDictionaries, 130), 0, 0, "FDrawLetterShapes"},
    {"ClickLetterShapes", NativeIdentifier(kNativeGroupDictionaries, 131), 0, 1, "FClickLetterShapes"},
    {"CountLetterShapes", NativeIdentifier(kNativeGroupDictionaries, 132), 0, 0, "FCountLetterShapes"},
    {"GetHiliteWeight", NativeIdentifier(kNativeGroupDictionaries, 133), 0, 0, "FGetHiliteWeight"},
    {"SetHiliteWeight", NativeIdentifier(kNativeGroupDictionaries, 134), 0, 1, "FSetHiliteWeight"},
    {"GetHiliteIndex", NativeIdentifier(kNativeGroupDictionaries, 135), 0, 0, "FGetHiliteIndex"},
    {"SetHiliteIndex", NativeIdentifier(kNativeGroupDictionaries, 136), 0, 1, "FSetHiliteIndex"},
    {"GetIndexChar", NativeIdentifier(kNativeGroupDictionaries, 137), 0, 1, "FGetIndexChar"},
    {"GetLetterIndex", NativeIdentifier(kNativeGroupDictionaries, 138), 0, 1, "FGetLetterIndex"},
    {"DrawStringShapes", NativeIdentifier(kNativeGroupDictionaries, 139), 0, 2, "FDrawStringShapes"},
    {"ViewIntoBitmap", NativeIdentifier(kNativeGroupParagraphs, 202), 0, 3, "FViewIntoBitmap"},
    // Pick lists and clipboards.
    {"PickViewGetScollerValues", NativeIdentifier(kNativeGroupViews, 500), 0, 0, "FPickViewGetScollerValues"},
    {"PickViewScroll", NativeIdentifier(kNativeGroupViews, 501), 0, 1, "FPickViewScroll"},
    {"PickViewKeyDown", NativeIdentifier(kNativeGroupViews, 502), 0, 2, "FPickViewKeyDown"},
    {"ClipboardCommand", NativeIdentifier(kNativeGroupViews, 513), 0, 1, "FClipboardCommand"},
    // Layout methods of every view (rows 600 on).
    {"LayoutColumn", NativeIdentifier(kNativeGroupViews, 620), 0, 2, "FLayoutVerticallyX"},
    {"LayoutTable", NativeIdentifier(kNativeGroupViews, 621), 0, 3, "FLayoutTableX"},
    // Drawing methods of every view (rows 680 on).
    {"DrawPolygons", NativeIdentifier(kNativeGroupViews, 680), 0, 1, "FDrawPolygons"},
    {"InvertRect", NativeIdentifier(kNativeGroupViews, 681), 0, 4, "FInvertRect"},
    {"CopyBits", NativeIdentifier(kNativeGroupViews, 682), 0, 4, "FCopyBits"},
    {"DoDrawing", NativeIdentifier(kNativeGroupViews, 683), 0, 2, "FDoDrawing"},
    {"DrawXBitmap", NativeIdentifier(kNativeGroupViews, 684), 0, 4, "FDrawXBitmap"},
    // List view methods (rows 700 on).
    {"AdjustParagraph", NativeIdentifier(kNativeGroupViews, 700), 0, 4, "FAdjustParagraph"},
    {"ChildTemplateFromTopic", NativeIdentifier(kNativeGroupViews, 701), 0, 1, "FChildTemplateFromTopic"},
    {"CollapseTopic", NativeIdentifier(kNativeGroupViews, 702), 0, 2, "FCollapseTopic"},
    {"ExpandTopic", NativeIdentifier(kNativeGroupViews, 703), 0, 2, "FExpandTopic"},
    {"FamilyBottom", NativeIdentifier(kNativeGroupViews, 704), 0, 1, "FFamilyBottom"},
    {"IsCollapsed", NativeIdentifier(kNativeGroupViews, 705), 0, 1, "FIsCollapsed"},
    {"ListBottom", NativeIdentifier(kNativeGroupViews, 706), 0, 0, "FListBottom"},
    {"MakeDragRef", NativeIdentifier(kNativeGroupViews, 707), 0, 1, "FMakeDragRef"},
    {"MarkerBounds", NativeIdentifier(kNativeGroupViews, 708), 0, 1, "FMarkerBounds"},
    {"SetupVisibleChildren", NativeIdentifier(kNativeGroupViews, 709), 0, 3, "FSetupVisibleChildren"},
    {"TopicBottom", NativeIdentifier(kNativeGroupViews, 710), 0, 1, "FTopicBottom"},
    {"TopicIndexToView", NativeIdentifier(kNativeGroupViews, 711), 0, 1, "FTopicIndexToView"},
    {"VisibleTopicIndex", NativeIdentifier(kNativeGroupViews, 712), 0, 1, "FVisibleTopicIndex"},
    // The assistant's matcher, which the ROM binds as a method.
    {"IaAtWork", NativeIdentifier(kNativeGroupAssistant, 59), 0, 1, "FIaAtWork"},
    // The styled-text view's methods (row = the method's place in the registration, from 0), which the
    // ROM's `txviewmethods` hold.
    {"GetCountCharacters", NativeIdentifier(kNativeGroupTXView, 0), 0, 0, "FTXGetCountCharacters"},
    {"SetHiliteRange", NativeIdentifier(kNativeGroupTXView, 1), 0, 3, "FTXSetHiliteRange"},
    {"GetHiliteRange", NativeIdentifier(kNativeGroupTXView, 2), 0, 0, "FTXGetHiliteRange"},
    {"GetContinuousRun", NativeIdentifier(kNativeGroupTXView, 3), 0, 0, "FTXGetContinuousRun"},
    {"ShowRuler", NativeIdentifier(kNativeGroupTXView, 4), 0, 1, "FTXShowRuler"},
    {"HideRuler", NativeIdentifier(kNativeGroupTXView, 5), 0, 0, "FTXHideRuler"},
    {"UpdateRulerInfo", NativeIdentifier(kNativeGroupTXView, 6), 0, 1, "FTXUpdateRulerInfo"},
    {"IsRulerShown", NativeIdentifier(kNativeGroupTXView, 7), 0, 0, "FTXIsRulerShown"},
    {"Externalize", NativeIdentifier(kNativeGroupTXView, 8), 0, 0, "FTXExternalize"},
    {"Internalize", NativeIdentifier(kNativeGroupTXView, 9), 0, 1, "FTXInternalize"},
    {"IsModified", NativeIdentifier(kNativeGroupTXView, 10), 0, 0, "FTXIsModified"},
    {"GetRangeData", NativeIdentifier(kNativeGroupTXView, 11), 0, 2, "FTXGetRangeData"},
    {"Replace", NativeIdentifier(kNativeGroupTXView, 12), 0, 3, "FTXReplace"},
    {"ReplaceAll", NativeIdentifier(kNativeGroupTXView, 13), 0, 4, "FTXReplaceAll"},
    {"GetWordRange", NativeIdentifier(kNativeGroupTXView, 14), 0, 1, "FTXGetWordRange"},
    {"GetLineRange", NativeIdentifier(kNativeGroupTXView, 15), 0, 1, "FTXGetLineRange"},
    {"GetParagraphRange", NativeIdentifier(kNativeGroupTXView, 16), 0, 1, "FTXGetParagraphRange"},
    {"PointToChar", NativeIdentifier(kNativeGroupTXView, 17), 0, 1, "FTXPointToChar"},
    {"CharToPoint", NativeIdentifier(kNativeGroupTXView, 18), 0, 1, "FTXCharToPoint"},
    {"Scroll", NativeIdentifier(kNativeGroupTXView, 19), 0, 1, "FTXScroll"},
    {"GetScrollValues", NativeIdentifier(kNativeGroupTXView, 20), 0, 0, "FTXGetScrollValues"},
    {"GetTotalHeight", NativeIdentifier(kNativeGroupTXView, 21), 0, 0, "FTXGetTotalHeight"},
    {"GetTotalWidth", NativeIdentifier(kNativeGroupTXView, 22), 0, 0, "FTXGetTotalWidth"},
    {"GetTextViewRect", NativeIdentifier(kNativeGroupTXView, 23), 0, 0, "FTXGetTextViewRect"},
    {"ViewFindString", NativeIdentifier(kNativeGroupTXView, 24), 0, 3, "FTXViewFindString"},
    {"GetCountPages", NativeIdentifier(kNativeGroupTXView, 25), 0, 0, "FTXGetCountPages"},
    {"InsertPageBreak", NativeIdentifier(kNativeGroupTXView, 26), 0, 1, "FTXInsertPageBreak"},
    {"SetStore", NativeIdentifier(kNativeGroupTXView, 27), 0, 1, "FTXSetStore"},
    {"SetGeometry", NativeIdentifier(kNativeGroupTXView, 28), 0, 4, "FTXSetGeometry"},
    {"SetDrawOrigin", NativeIdentifier(kNativeGroupTXView, 29), 0, 1, "FTXSetDrawOrigin"},
    {"Cut", NativeIdentifier(kNativeGroupTXView, 30), 0, 0, "FTXCut"},
    {"SetReadOnly", NativeIdentifier(kNativeGroupTXView, 31), 0, 1, "FTXSetReadOnly"},
    {"FinderFindString", NativeIdentifier(kNativeGroupTXView, 32), 0, 4, "FTXFinderFindString"},
    {"FinderGetRangeText", NativeIdentifier(kNativeGroupTXView, 33), 0, 1, "FTXFinderGetRangeText"},
    {"FinderGetCountCharacters", NativeIdentifier(kNativeGroupTXView, 34), 0, 0,
     "FTXFinderGetCountCharacters"},
    {"Copy", NativeIdentifier(kNativeGroupTXView, 35), 0, 0, "FTXCopy"},
    {"Paste", NativeIdentifier(kNativeGroupTXView, 36), 0, 0, "FTXPaste"},
    {"Clear", NativeIdentifier(kNativeGroupTXView, 37), 0, 0, "FTXClear"},
    {"ChangeRangeRuns", NativeIdentifier(kNativeGroupTXView, 38), 0, 4, "FTXChangeRangeRuns"},
    {"ChangeRangeRulers", NativeIdentifier(kNativeGroupTXView, 39), 0, 3, "FTXChangeRangeRulers"},
};

}  // namespace

namespace {

// Every identifier is below 2^25, a multiple of 4 and belongs to one native: a row that stands in both
// arrays (a native that is a global function and a method) repeats the same host name. The rows are
// sorted by identifier, globals before methods, so that rows sharing an identifier are neighbours and
// the check stays within the compilers' limits on constant evaluation as the table grows.
constexpr bool RowsAreSound() {
  // Compares two texts for equality without `strcmp`, which the standard doesn't offer in constant
  // expressions. The test for a zero in a is enough to stay inside both texts: if b ends first,
  // its zero differs from a's character and the loop stops.
  auto sameText = [](const char* a, const char* b) {
    // Runs on while both texts agree and a has not ended. For "FAdd" and "FAddX" it stops after
    // four characters, with a at its zero and b at 'X'.
    while (*a != 0 && *a == *b) {
      ++a;
      ++b;
    }
    // Both pointers now stand at the first difference or at the end of both texts. The characters
    // are equal only in the second case, so a text that is merely the beginning of the other is
    // not taken for it.
    return *a == *b;
  };
  // The border in the joined numbering of rows: numbers below it are globals, the others are
  // methods. It is a compile-time constant, which lets the lambda below use it without capturing
  // it.
  constexpr long globalCount = static_cast<long>(std::size(kGlobalRows));
  // Must be a constant expression because it is the size of the array that is sorted.
  constexpr long total = globalCount + static_cast<long>(std::size(kMethodRows));
  // Gives both arrays one numbering, so that the sort moves plain numbers and not whole rows. With
  // 3 globals and 2 methods, numbers 0 to 2 would reach the globals, and number 4 would reach
  // method 4 - 3 = 1.
  auto row = [](long k) -> const SNativeRowText& {
    // Both arms are elements of constant arrays of the same type, so the expression names the row
    // itself and the returned reference stays valid. The number must be below the total; in
    // constant evaluation an index outside the array stops compilation.
    return k < globalCount ? kGlobalRows[k] : kMethodRows[k - globalCount];
  };
  // Filled with zeros although the loop overwrites it, because constant evaluation may not read an
  // element that was never initialised.
  std::array<long, total> order{};
  // The checks that need just one row are made in the same pass that fills the order, so the sort
  // below only sees rows that have passed them.
  for (long k = 0; k < total; ++k) {
    // The upper limit keeps the section number inside the section table, which is indexed with the
    // identifier shifted right. The two low bits must be zero because the index is read from bit 2
    // up: identifiers 16384 and 16385 would both be read as section 1, index 0, and their rows
    // would share a position.
    if (row(k).identifier >= kNativeIdentifierLimit || (row(k).identifier & 3) != 0) return false;
    // Seven or more arguments, or a negative count, fail the same assertion as a bad identifier.
    // If the assertion fails while all identifiers look right, check the counts of the rows added
    // last. `ArrayMunger` and `CuFind` are examples of rows at the upper limit of 6.
    if (row(k).argCount < 0 || row(k).argCount > 6) return false;
    order[k] = k;
  }
  // `std::sort` can run in constant evaluation from C++20 on, so this file needs at least that
  // standard. Sorting first brings rows of one identifier together and avoids comparing each row
  // with each other row.
  std::sort(order.begin(), order.end(), [&](long a, long b) {
    // The identifier is the main key. The rows are written in blocks by subject, not in numeric
    // order, so equal identifiers can lie far apart before the sort.
    if (row(a).identifier != row(b).identifier) return row(a).identifier < row(b).identifier;
    // Breaks ties by row number. `std::sort` doesn't keep the order of equal elements, so this
    // line is what makes the result definite, and it puts a global before the method that shares
    // its identifier because global numbers are lower.
    return a < b;
  });
  // Starts at 1 because each step looks back at the row before. Comparing neighbours is enough
  // even if three rows share an identifier: one array then has two of them, they are adjacent
  // after the tie rule, and the pair is refused.
  for (long i = 1; i < total; ++i) {
    // The earlier row of the pair. When the two share an identifier across the arrays, this is the
    // global one.
    long k = order[i - 1];
    long j = order[i];
    // Different identifiers are the normal case, and such rows have nothing more to satisfy here.
    // Their host names may be equal.
    if (row(j).identifier != row(k).identifier) continue;
    // True if both numbers lie on the same side of the border, that is, both are globals or both
    // are methods.
    bool sameArray = (j < globalCount) == (k < globalCount);
    // Two rows of one array may not share an identifier at all; a global and a method may, if they
    // name the same host function. Section 22, index 100 passes: the global `CommonSoupGetName`
    // and the method `GetName` both name "CommonSoupGetName". Only the host names are compared,
    // since the script names of such a pair usually differ.
    if (sameArray || !sameText(row(j).hostName, row(k).hostName)) return false;
  }
  return true;
}
// Stops compilation when a row breaks a rule, before the tables further down are built on those
// rules. It gives no row number, so look first at the rows added last: an index taken twice, a
// method sharing a global's identifier under another host name, or a count out of range.
static_assert(RowsAreSound(), "native table identifiers must be unique, below 2^25 and multiples of 4");

}  // namespace

// Also the number of the first method row in the arrays that list globals and then methods. It
// follows the array's size, so no count has to be kept by hand when rows are added.
const long kSystemNativeCount = static_cast<long>(std::size(kGlobalRows));

namespace {

// A word made from each global row's script name, in row order.
template <typename Made>
constexpr std::array<uint32_t, std::size(kGlobalRows)> ForEachGlobalName(Made made) {
  // Cleared first for constant evaluation, then overwritten element by element.
  std::array<uint32_t, std::size(kGlobalRows)> words{};
  // Element k is always made from row k. Code that holds a row number can use it in each of these
  // arrays without a search.
  for (size_t k = 0; k < words.size(); ++k)
    words[k] = made(kGlobalRows[k].name);
  return words;
}

}  // namespace

// Computed at compile time, so a start-up that enters these names as symbols needn't hash them.
// The same values order the rows in both sorts below, which makes this array part of the rule for
// the map order and not just a cache. If the hash function changes, the order changes with it at
// the next build.
constexpr std::array<uint32_t, std::size(kGlobalRows)> kNameHashes =
    ForEachGlobalName([](const char* name) { return SymbolHashFunction(name); });
// The array is internal to this file, as constexpr variables at this level are, and this pointer
// is the way to it from outside. It points into static storage and can't dangle. The element count
// is `kSystemNativeCount`.
const uint32_t* const kSystemNativeNameHashes = kNameHashes.data();

// A second hash of the same names, from another function. It isn't interchangeable with the first:
// the sorts below use the first one, and nothing in this file uses this one beyond publishing it.
constexpr std::array<uint32_t, std::size(kGlobalRows)> kNameTableHashes =
    ForEachGlobalName([](const char* name) { return SymbolTableHashFunction(name); });
// Indexed by global row number like the other name arrays. A method's row number in the joined
// numbering lies outside it.
const uint32_t* const kSystemNativeNameTableHashes = kNameTableHashes.data();

// Lengths in bytes without the ending zero: 1 for "+", 6 for "length". `__builtin_strlen` is used
// because GCC and Clang can evaluate it at compile time, whereas the standard `strlen` isn't
// promised to work in a constant expression.
constexpr std::array<uint32_t, std::size(kGlobalRows)> kNameLengths =
    ForEachGlobalName([](const char* name) { return static_cast<uint32_t>(__builtin_strlen(name)); });
// Together with the two hash arrays this gives, for a global row, what was worked out from its
// name without reading the name again.
const uint32_t* const kSystemNativeNameLengths = kNameLengths.data();

namespace {

// FNV-1a, 64 bits, over values' low bytes (the lowest first) and texts with their ending zeros.
struct SFNV1a64 {
  // The standard starting value of 64-bit FNV-1a. As a default member value it is set in each new
  // object, so two keys computed separately never continue from one another. It is also the result
  // when nothing is mixed in.
  uint64_t key = 14695981039346656037ull;
  // Takes the lowest given number of bytes of the value, lowest first. The bytes are cut out with
  // shifts and not read from memory, so the key is the same on little-endian and big-endian
  // machines. The count may be 0 to 8; a ninth byte would shift a 64-bit value by 64, which is
  // undefined.
  constexpr void Mix(uint64_t value, int bytes) {
    // For the value 0x0102 and a count of 2 the bytes mixed are 0x02 and then 0x01. A count of 4
    // adds two zero bytes, which also change the key, so a field must always be mixed with the
    // same width.
    for (int k = 0; k < bytes; ++k) {
      // The exclusive-or comes before the multiplication; this order is what distinguishes FNV-1a
      // from FNV-1. Swapping the two lines would give other keys for the same table.
      key ^= (value >> (8 * k)) & 0xFF;
      // Multiplies by the 64-bit FNV prime. The product wraps modulo 2^64, which is well defined
      // for unsigned types and is part of the hash.
      key *= 1099511628211ull;
    }
  }
  // The ending zero is mixed in as well, so that neighbouring texts can't run together: "ab"
  // followed by "c" gives other bytes than "a" followed by "bc". An empty text still contributes
  // one zero byte.
  constexpr void MixText(const char* text) {
    // Has no condition of its own, because the test for the end must come after the zero has been
    // mixed. Testing in the loop's head would leave the zero out.
    for (const char* c = text;; ++c) {
      // One character is one byte of the hash. The bytes go in as they are written, without
      // folding case, so `Length` and `length` give different keys although they are one symbol.
      Mix(static_cast<unsigned char>(*c), 1);
      // Ends the loop after the terminator has gone into the key.
      if (*c == 0) break;
    }
  }
};

}  // namespace

// FNV-1a, 64 bits, over each global row's identifier, count and script name (with its ending zero),
// in row order, after the number of rows.
constexpr uint64_t kTableKey = [] {
  // Starts from the offset basis. The whole computation runs in the compiler, and the program only
  // holds the finished 64-bit number.
  SFNV1a64 key;
  // Putting the row count first makes the key depend on where the table ends, not only on the
  // bytes of its rows. It is mixed as eight bytes, whatever the width of `size_t`.
  key.Mix(std::size(kGlobalRows), 8);
  // Goes in row order, so two tables with the same rows in a different order have different keys.
  // That matters to anything stored under the key that refers to rows by number.
  for (const SNativeRowText& row : kGlobalRows) {
    // Four bytes cover the whole field. The width is stated explicitly and must stay as it is,
    // since a wider one would change all keys.
    key.Mix(row.identifier, 4);
    // The cast fixes the field's four bytes before it is widened to the 64-bit parameter. With the
    // counts allowed here, 0 to 6, three of those bytes are zero.
    key.Mix(static_cast<uint32_t>(row.argCount), 4);
    // The script name ends each row's contribution. The host name is absent, so renaming a host
    // function leaves this key alone; the second key further down is the one that covers host
    // names.
    key.MixText(row.name);
  }
  return key.key;
}();
// Stands for the contents of the global rows in a single number: a changed name, identifier, count
// or order almost certainly gives another value. Method rows don't enter into it.
const uint64_t kSystemNativeTableKey = kTableKey;

namespace {

// Whether no two global rows' script names are one symbol's (equal with ASCII letters folded). Rows
// are ordered by stored hash, and only neighbours of one hash compare their names, so that the check
// stays within the compilers' limits on constant evaluation.
constexpr bool GlobalNamesAreDistinct() {
  // A constant because it sizes the array of row numbers. Only global rows are counted, as methods
  // may share script names.
  constexpr size_t count = std::size(kGlobalRows);
  // Turns a to z into capitals and leaves other bytes alone, so "gc" and "GC" compare equal while
  // "_" and digits keep their value. The cast brings the sum back from int to char, which gives
  // both arms one type.
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The same loop as the exact comparison above, with both sides folded. It is separate because
  // host names must match exactly, whereas script names match as symbols do.
  auto sameSymbol = [&](const char* a, const char* b) {
    // The end of a is tested on the raw character, which is sufficient because folding never turns
    // another character into zero.
    while (*a != 0 && fold(*a) == fold(*b)) {
      ++a;
      ++b;
    }
    // Equal at this point only if both names have ended. For "Time" and "TimeStr" it compares the
    // zero with 'S' and says no.
    return fold(*a) == fold(*b);
  };
  // Holds row numbers, so that the sort exchanges small integers and the rows stay where they are.
  std::array<size_t, count> order{};
  for (size_t k = 0; k < count; ++k)
    order[k] = k;
  // Groups the rows by stored hash so that names need to be compared only inside a group. The
  // result depends on the hash giving one value to names that differ only in case; two such names
  // with different hashes would never meet in the loops below.
  std::sort(order.begin(), order.end(), [](size_t a, size_t b) {
    // The order of the hashes has no meaning for this check. Any order would do that puts equal
    // hashes side by side.
    if (kNameHashes[a] != kNameHashes[b]) return kNameHashes[a] < kNameHashes[b];
    // Makes the order total, since equal hashes are possible for different names and `std::sort`
    // is not stable.
    return a < b;
  });
  // Takes each row in sorted order as the first of a pair. For most rows the inner loop ends at
  // once, because the next hash is already different.
  for (size_t i = 0; i < count; ++i) {
    // Runs to the end of the group of equal hashes and not just to the next row. If rows A, B and
    // C share a hash, the pairs A-B, A-C and B-C are compared; A and C could be the same symbol
    // with an unrelated name B between them. The bound is tested before the hash is read, so the
    // last row reads nothing beyond the array.
    for (size_t j = i + 1; j < count && kNameHashes[order[j]] == kNameHashes[order[i]]; ++j) {
      // An equal hash alone is no duplicate; the names decide. The first real duplicate settles
      // the answer.
      if (sameSymbol(kGlobalRows[order[i]].name, kGlobalRows[order[j]].name)) return false;
    }
  }
  return true;
}

}  // namespace

// Published as a flag and not asserted, unlike the other two checks: a table with two rows for one
// symbol still compiles, and code that wants to rely on distinct names can test this first. Such
// code could, for example, skip the search for an existing slot while it enters the names.
const bool kSystemNativeNamesDistinct = GlobalNamesAreDistinct();

namespace {

// The global rows in the order a sorted frame map holds their names' symbols: by stored hash, then by
// name as symbols compare (bytes with ASCII letters folded), then by row.
constexpr std::array<uint32_t, std::size(kGlobalRows)> kRowsInMapOrder = [] {
  // Folds a byte to upper case and returns it unsigned. Here the sign matters, unlike in the
  // equality test above, because the result is compared for less and greater.
  auto fold = [](char c) {
    // Plain char may be signed or unsigned, depending on the platform. Without the cast a byte
    // above 127 would sort before the letters on some machines and after them on others.
    auto byte = static_cast<unsigned char>(c);
    // Only the 26 ASCII letters are changed. '_' (95) therefore sorts after all letters, which
    // have become 65 to 90; folding to lower case would have put it before them.
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
  };
  // A three-way comparison like `strcmp` on folded bytes: negative, zero or positive. The sort
  // needs to know which name comes first, so an equality test isn't enough here.
  auto compare = [&](const char* a, const char* b) {
    // Without a condition, since the two returns below end it in every case: at the first
    // difference, or at the common end.
    for (;; ++a, ++b) {
      unsigned char x = fold(*a);
      unsigned char y = fold(*b);
      // If one name is the beginning of the other, its zero meets a character and is the smaller
      // one. "Time" thus comes before "TimeStr", with 0 against 'S'.
      if (x != y) return x < y ? -1 : 1;
      // Reached only when both bytes are equal, so a zero in one is a zero in both. The test must
      // come before the pointers move on, or the loop would read beyond the terminators.
      if (x == 0) return 0;
    }
  };
  // Begins as the plain row order and is then sorted. Element i will be the number of the row that
  // comes i-th in the map.
  std::array<uint32_t, std::size(kGlobalRows)> order{};
  for (size_t k = 0; k < order.size(); ++k)
    order[k] = static_cast<uint32_t>(k);
  // Sorting while compiling spares the start-up this work: a frame map that is sorted in this way
  // can be filled in one pass.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    // The hash is the first key, so the order looks arbitrary to a reader. It must be the same
    // stored hash that the map's own search uses, or a search in the finished map would look in
    // the wrong half.
    if (kNameHashes[a] != kNameHashes[b]) return kNameHashes[a] < kNameHashes[b];
    // Needed only for names with the same hash, which is why it comes after the test above: most
    // comparisons never touch the texts.
    int names = compare(kGlobalRows[a].name, kGlobalRows[b].name);
    // The row number decides when two rows name one symbol. It keeps the comparison a strict
    // order, as `std::sort` requires, even if the table has duplicates.
    return names != 0 ? names < 0 : a < b;
  });
  // The result is a permutation of the global row numbers: each occurs exactly once, since the
  // sort only exchanges elements.
  return order;
}();

// Whether no global row is named `_proto` or `_parent` (as symbols: ASCII letters folded), which a
// frame takes one at a time, since they change its inheritance.
constexpr bool NoRowNamedForInheritance() {
  // Compares a row's name with a word that must be given in lower case, because only the name is
  // folded. A word with a capital letter would never match.
  auto same = [](const char* name, const char* word) {
    // Stops at the first difference or at the end of both, so neither text is read past its zero.
    for (;; ++name, ++word) {
      // Folds to lower case, the opposite direction from the functions above, to suit the way the
      // two words are written. "_PROTO" and "_Proto" are both caught.
      char c = *name >= 'A' && *name <= 'Z' ? static_cast<char>(*name - 'A' + 'a') : *name;
      // Also catches a name that is shorter or longer than the word: for "_prototype" the 't'
      // meets the word's zero and the answer is no.
      if (c != *word) return false;
      // Both characters are equal here, so a zero means that both texts end together.
      if (c == 0) return true;
    }
  };
  // Reads the global rows only, because they are the ones put into a frame in bulk. The check is
  // made once here so that the code that fills the frame needn't make it for each row.
  for (const SNativeRowText& row : kGlobalRows)
    if (same(row.name, "_proto") || same(row.name, "_parent")) return false;
  return true;
}
// Guards the use of the sorted order above: slots that are all ordinary can be added together,
// whereas one of these two would have to be set singly. A native of such a name can't be added to
// the global rows without a change to that scheme.
static_assert(NoRowNamedForInheritance(), "a global native takes no name of inheritance");

}  // namespace

// Read it as a list of row numbers in map order, not as a position for each row: entry 0 names the
// row whose symbol comes first. The name and hash arrays are then indexed with the number found
// there.
const uint32_t* const kSystemGlobalRowsInMapOrder = kRowsInMapOrder.data();

// Covers both arrays in the joined numbering, globals first. The later tables of keys and chains
// use the same numbering, so the order of the two loops must be the same in all of them.
constexpr std::array<uint32_t, std::size(kGlobalRows) + std::size(kMethodRows)> kHostNameHashes = [] {
  // Sized for the rows of both arrays. If more were written than fit, constant evaluation would
  // refuse it, so a mistake in the size shows when the file is compiled.
  std::array<uint32_t, std::size(kGlobalRows) + std::size(kMethodRows)> hashes{};
  // Runs on across both loops. After the first loop it equals the number of global rows, which is
  // just where the methods' numbers start.
  size_t k = 0;
  // A native that is both a global and a method has its host name hashed twice, once for each row.
  // The two equal values put both rows into one chain of the index below.
  for (const SNativeRowText& row : kGlobalRows)
    hashes[k++] = NativeHostNameHash(row.hostName);
  // Must come second. With the loops exchanged, a row number found through the index would lead to
  // another row's hash and key.
  for (const SNativeRowText& row : kMethodRows)
    hashes[k++] = NativeHostNameHash(row.hostName);
  return hashes;
}();
// The element count is that of the globals plus that of the methods, unlike the script-name
// arrays, which have only the globals.
const uint32_t* const kSystemHostNameHashes = kHostNameHashes.data();

// One 64-bit value per row made from the host name's hash and its length. Comparing it weeds out
// most false matches without touching the name's text, more sharply than the hash alone: two names
// of different length give different input even when their hashes agree.
constexpr std::array<uint64_t, std::size(kGlobalRows) + std::size(kMethodRows)> kHostNameKeys = [] {
  std::array<uint64_t, std::size(kGlobalRows) + std::size(kMethodRows)> keys{};
  size_t k = 0;
  // Takes the row only for its host name; the hash comes from the array above by number. The two
  // therefore belong together only while this pass visits the rows in the same order as the pass
  // that made the hashes.
  auto key = [&](const SNativeRowText& row) {
    // The hash is taken from the finished array, so each host name is hashed only once. The length
    // is counted without the ending zero, and code that builds a key for a lookup must count in
    // the same way.
    keys[k] = NativeHostNameKey(kHostNameHashes[k], static_cast<uint32_t>(__builtin_strlen(row.hostName)));
    // Moves on only after the number has been used twice in the line above, for the result and for
    // the hash.
    ++k;
  };
  // Globals come first, as in the hash array.
  for (const SNativeRowText& row : kGlobalRows)
    key(row);
  for (const SNativeRowText& row : kMethodRows)
    key(row);
  return keys;
}();
// Has the numbering of `kSystemHostNameHashes`. A row reached through the index chains can be
// tested here before its text is looked up.
const uint64_t* const kSystemHostNameKeys = kHostNameKeys.data();

namespace {

// Size of the joined numbering, also used as the upper end of the chains. Valid row numbers are 0
// to one less than this.
constexpr size_t kSystemRowCount = std::size(kGlobalRows) + std::size(kMethodRows);

// Starts from a power of two and only doubles, so the result is always a power of two. The code
// that picks a bucket depends on this: it masks with the count less one in place of a division.
constexpr long HostNameBucketCount() {
  // The smallest size. It serves up to 2048 rows, so adding natives doesn't change the bucket
  // count until the table passes that number.
  long buckets = 4096;
  // Keeps at least two buckets per row, so chains stay short on average. At 2048 rows the test
  // 4096 < 4096 fails and the count stays; at 2049 rows 4096 < 4098 holds and it becomes 8192.
  while (buckets < 2 * static_cast<long>(kSystemRowCount))
    buckets *= 2;
  return buckets;
}

// A hash table with chains in two flat arrays, without pointers or allocation, so that it can be
// built by the compiler. Both arrays store a row number plus 1 and use 0 for the end, which lets
// zero-filled arrays mean an empty table.
struct SHostNameIndex {
  // The first row of each bucket's chain, plus 1. With at least twice as many buckets as rows,
  // half or more of them stay 0.
  std::array<uint32_t, HostNameBucketCount()> buckets{};
  // For each row, the next row of the same bucket, plus 1. Every row has just one link, because it
  // lies in exactly one chain.
  std::array<uint32_t, kSystemRowCount> links{};
};

// Inserting from the last row to the first at the head of each chain leaves every chain in increasing
// row order.
constexpr SHostNameIndex kHostNameIndex = [] {
  // The member initialisers fill both arrays with zeros, so all chains start empty.
  SHostNameIndex index;
  // Counts down with an unsigned variable: the test is made on the old value and the decrement
  // follows, so the body sees the last row first and row 0 last. The usual test for "at least 0"
  // would never fail for an unsigned type.
  for (size_t row = kSystemRowCount; row-- > 0;) {
    // Keeps the low bits of the hash. With 4096 buckets the mask is 0xFFF, so the hash 0x12345678
    // goes to bucket 0x678. A lookup must mask with the published count in the same way.
    size_t bucket = kHostNameHashes[row] & static_cast<uint32_t>(HostNameBucketCount() - 1);
    // Saves the old head before the next line overwrites it. In the other order the row would link
    // to itself, and a walk along the chain would never end.
    index.links[row] = index.buckets[bucket];
    // Suppose rows 5 and 9 share a bucket. Row 9 goes in first: its link is 0 and the bucket
    // becomes 10. Then row 5 takes the link 10 and the bucket becomes 6. A walk reads 6 (row 5),
    // then 10 (row 9), then 0. The lower row is met first, so a global comes before the method
    // with the same host name.
    index.buckets[bucket] = static_cast<uint32_t>(row + 1);
  }
  return index;
}();

// The shift and the two low zero bits together define the layout that the tables below take apart.
// It must agree with the way `NativeIdentifier` builds an identifier; a different shift there
// would mix sections and indexes here without an error from this line.
constexpr uint32_t kTableSectionShift = 14;  // see `NativeIdentifier`
// With the limit of 2^25 and a shift of 14 this is 2^11 = 2048 sections, numbered from 0. An
// identifier below the limit always gives a section inside the table, so the lookups need no test
// of their own.
constexpr size_t kTableSectionCount = kNativeIdentifierLimit >> kTableSectionShift;

// Packs the sections one after another into a single range of positions, so that arrays indexed by
// position need no room for identifiers that no section reaches. Two passes are needed: the
// lengths must be known for all rows before the first start can be fixed.
constexpr std::array<SNativeSectionRows, kTableSectionCount> kSections = [] {
  // Each section starts with length 0, and one without rows keeps it.
  std::array<SNativeSectionRows, kTableSectionCount> sections{};
  // Widens a section so that it reaches the given row. It only ever raises the length, so the rows
  // may come in any order and a shared identifier may come twice.
  auto note = [&](const SNativeRowText& row) {
    // The index is in range because the check of the rows, made further up, holds each identifier
    // below the limit.
    SNativeSectionRows& section = sections[row.identifier >> kTableSectionShift];
    // Masks off the section, drops the two zero bits and adds 1 to turn the highest index into a
    // length. For index 36 the low 14 bits are 144, then 144 >> 2 = 36, so the length must be at
    // least 37.
    uint32_t length = ((row.identifier & ((uint32_t{1} << kTableSectionShift) - 1)) >> 2) + 1;
    // Takes the maximum and not a count of rows. A section with indexes 0 to 90 and 100 to 103
    // therefore has length 104, and its gaps are part of it.
    if (section.length < length) section.length = length;
  };
  // The globals alone don't give the final lengths. In section 2 their highest index is 42, which
  // makes 43 so far.
  for (const SNativeRowText& row : kGlobalRows)
    note(row);
  // The method rows must be included before any start is computed. Section 2 grows to 44 through
  // index 43; without this pass that method would fall on the first position of section 3.
  for (const SNativeRowText& row : kMethodRows)
    note(row);
  // Second pass: the running sum of the lengths so far, which is also the start of the next
  // section.
  uint32_t total = 0;
  // Goes by section number, with these first results: section 0 has no rows and gets start 0 and
  // length 0; section 1 gets start 0 and length 37; section 2 gets start 37 and length 44; section
  // 3 gets start 81.
  for (SNativeSectionRows& section : sections) {
    // An empty section also receives a start, that of the section after it. Its length of 0 is
    // what tells that no index in it is valid, so a lookup of an unknown identifier has to compare
    // the index with the length.
    section.start = total;
    // After the last section this is the number of all positions. It isn't stored on its own but
    // can be read back as the last section's start plus its length.
    total += section.length;
  }
  return sections;
}();

}  // namespace

// Always a power of two. Code that looks up a host name masks its hash with this count less one.
const long kSystemHostNameBucketCount = HostNameBucketCount();
// To look up a name, read the entry at the masked hash. A 0 means that no row has that name;
// another value v means row v - 1 is the first candidate, whose key or text still has to be
// compared.
const uint32_t* const kSystemHostNameBuckets = kHostNameIndex.buckets.data();
// Follow this from a candidate that doesn't match: the entry at its row number gives the next
// candidate plus 1, or 0 at the end. Since host names can repeat, a search that wants all rows of
// a name must follow the chain to its end.
const uint32_t* const kSystemHostNameLinks = kHostNameIndex.links.data();
// A pointer to one entry for each possible section number, including the unused ones. An
// identifier's position is its section's start plus its index.
const SNativeSectionRows* const kSystemNativeSections = kSections.data();
// The end of the last section is the end of the whole range, whether or not that section has rows,
// since an empty one starts at the running total. All positions are below this number.
const uint32_t kSystemNativePositionCount = kSections.back().start + kSections.back().length;

namespace {

// Leads from a position to the global row that holds it, plus 1; 0 means there is no global row,
// either because the index is unused or because only a method has it. With the section table it
// finds a row from its identifier in two reads, without a search.
constexpr std::array<uint32_t, kSections.back().start + kSections.back().length> kGlobalRowAtPosition = [] {
  // The zeros stay in place for positions that no global row claims, so they carry meaning here
  // and aren't only a formality of constant evaluation.
  std::array<uint32_t, kSections.back().start + kSections.back().length> rows{};
  // Only the global rows are entered, so the stored numbers can be used directly in the array of
  // globals. A method that shares an identifier is reached through its global partner.
  for (size_t k = 0; k < std::size(kGlobalRows); ++k) {
    uint32_t identifier = kGlobalRows[k].identifier;
    // The start found here already takes account of method rows with higher indexes, since the
    // sections were measured over both arrays.
    const SNativeSectionRows& section = kSections[identifier >> kTableSectionShift];
    // Adds the index to the section's start. `StringFormat` is row 37 with section 2, index 0:
    // position 37 + 0 = 37, which receives 38. `GetSortID` is row 80 with section 3, index 0:
    // position 81, which receives 81. Position 80 between them belongs to the method
    // `GetRichString` and stays 0. No two rows write to one position, because identifiers are
    // unique among the globals.
    rows[section.start + ((identifier & ((uint32_t{1} << kTableSectionShift) - 1)) >> 2)] =
        static_cast<uint32_t>(k + 1);
  }
  return rows;
}();

}  // namespace

// Subtract 1 from what is read here, and only after testing for 0. The array has
// `kSystemNativePositionCount` elements, so the section's length must be checked before a position
// is computed from an identifier that comes from elsewhere.
const uint32_t* const kSystemGlobalRowAtPosition = kGlobalRowAtPosition.data();

namespace {

// The way back from a row to its position, for both arrays in the joined numbering. A global and a
// method with the same identifier get the same position, so whatever is kept by position is shared
// by the two.
constexpr std::array<uint32_t, std::size(kGlobalRows) + std::size(kMethodRows)> kRowPositions = [] {
  std::array<uint32_t, std::size(kGlobalRows) + std::size(kMethodRows)> positions{};
  // Counts across both loops, so the element number is the joined row number used by the host-name
  // arrays. A row found by its host name can be used here directly.
  size_t k = 0;
  // One function for both arrays, so that globals and methods are placed by the same rule and a
  // shared identifier can't give two positions.
  auto place = [&](const SNativeRowText& row) {
    // Positions of one section are contiguous from its start, whichever array its rows come from
    // and wherever they are written.
    const SNativeSectionRows& section = kSections[row.identifier >> kTableSectionShift];
    // The same formula as for the global rows above. `CommonSoupGetName` and the method `GetName`
    // both have section 22, index 100, so each gets that section's start plus 100. The counter
    // moves on in the same expression that stores the result.
    positions[k++] = section.start + ((row.identifier & ((uint32_t{1} << kTableSectionShift) - 1)) >> 2);
  };
  // Globals first, as in the other arrays over all rows.
  for (const SNativeRowText& row : kGlobalRows)
    place(row);
  // Continues the numbering, so the first method's position stands right after that of the last
  // global.
  for (const SNativeRowText& row : kMethodRows)
    place(row);
  return positions;
}();

}  // namespace

// Needed by code that finds a row by host name and then works by position. Positions are not
// lasting: a new highest index in one section moves all later sections, so store identifiers
// outside the program, never positions.
const uint32_t* const kSystemRowPositions = kRowPositions.data();

// FNV-1a, 64 bits, over the number of rows and each row's identifier, count, position and host name
// (with its ending zero), globals then methods.
constexpr uint64_t kHostTableKey = [] {
  // A fresh object, so this key is independent of the one over the script names.
  SFNV1a64 key;
  // The total alone doesn't say how the rows are divided between the arrays. Two tables that list
  // the same rows in the same joined order have the same key, even if the border between globals
  // and methods differs.
  key.Mix(std::size(kGlobalRows) + std::size(kMethodRows), 8);
  // Row number in step with the two loops, to reach the position that belongs to the row being
  // mixed.
  size_t k = 0;
  // Mixes one row in a fixed order of fields. The order and the widths are part of the key's
  // definition, so a change here alters the key although no row has changed.
  auto row = [&](const SNativeRowText& text) {
    // Taken over all rows, whereas the first key sees the identifiers of the globals only. A new
    // method therefore changes this key but not that one.
    key.Mix(text.identifier, 4);
    // The same four-byte form as in the first key, so that a count has one representation in both.
    key.Mix(static_cast<uint32_t>(text.argCount), 4);
    // The position goes in as well because it isn't fixed by the row itself: it depends on the
    // lengths of all lower sections. Anything stored under this key can therefore rely on
    // positions too, and not only on the rows.
    key.Mix(kRowPositions[k++], 4);
    // Host names take the place of the script names of the first key. Renaming a native for
    // scripts leaves this key alone, and renaming its host function leaves the other one alone.
    key.MixText(text.hostName);
  };
  // The globals must come first to match the numbering of the positions read inside.
  for (const SNativeRowText& text : kGlobalRows)
    row(text);
  // The counter runs on, so the methods read their own positions.
  for (const SNativeRowText& text : kMethodRows)
    row(text);
  return key.key;
}();
// Use this key for data that depends on host names or positions and `kSystemNativeTableKey` for
// data that depends on the script names and their order. Neither covers the ROM address.
const uint64_t kSystemNativeHostTableKey = kHostTableKey;

namespace {

// Zero at load, as the positions start: the system's table needs them cleared by no one.
std::array<uint32_t, kSections.back().start + kSections.back().length> sSystemPositionRoom{};

}  // namespace

// One writable word for each position, in contrast to the constant tables around it. Because it is
// static storage that starts at zero, it can be used without an allocation or a clearing loop, but
// only for its first use: code that fills it again must clear what it left there. Its size is
// `kSystemNativePositionCount`.
uint32_t* const kSystemNativePositionRoom = sSystemPositionRoom.data();
// Added to the count of globals, this gives the size of the arrays that cover all rows.
const long kSystemMethodCount = static_cast<long>(std::size(kMethodRows));

namespace {

// Length of a text without its ending zero, written as a plain loop so that it can be evaluated at
// compile time. The text must end with a zero; in constant evaluation, running past the end of the
// literal is a compile error.
constexpr size_t TextLength(const char* text) {
  // An empty text gives 0, so with the added terminator it would need one byte. The pool avoids
  // even that for empty script names.
  size_t length = 0;
  while (text[length] != 0)
    ++length;
  return length;
}

// The pool starts with a zero byte, which every empty name shares.
constexpr size_t kPoolSize = [] {
  // The byte at offset 0. No row owns it, which keeps offset 0 free to mean the empty text.
  size_t size = 1;
  // Adds up what the builder further down writes, so the two must follow the same rule: a name and
  // its terminator if it isn't empty, then the host name and its terminator. The row of "+" and
  // "FAdd" needs 2 + 5 = 7 bytes.
  for (const SNativeRowText& row : kGlobalRows)
    size += (row.name[0] != 0 ? TextLength(row.name) + 1 : 0) + TextLength(row.hostName) + 1;
  // An unnamed method such as `FLock` adds only its host name, 5 + 1 = 6 bytes. Equal texts are
  // counted again each time they occur, since the pool doesn't look for repeats.
  for (const SNativeRowText& row : kMethodRows)
    size += (row.name[0] != 0 ? TextLength(row.name) + 1 : 0) + TextLength(row.hostName) + 1;
  // Must be known before the pool can exist, because it is the size of an array. That is why the
  // texts are measured in one pass and copied in another.
  return size;
}();

// Holds the finished table as one object: both arrays of entries, and the texts their offsets
// refer to. They are built together because the offsets are fixed only while the texts are copied.
struct SNativeRows {
  // Has the order of the rows as they are written above, so each row number made earlier is valid
  // here too.
  std::array<ROMNativeEntry, std::size(kGlobalRows)> globals;
  // Numbered from 0. Take the count of globals from a joined row number before using it here.
  std::array<ROMNativeEntry, std::size(kMethodRows)> methods;
  // All texts one after another, each with its zero, so an offset into it can be read as an
  // ordinary C string.
  std::array<char, kPoolSize> text;
};

// The rows with their names as offsets into one pool: no pointer in them, so the loader leaves them
// alone and they stay in the program's read-only pages.
constexpr SNativeRows kRows = [] {
  // Clears everything, and this is what puts the shared zero at offset 0: the code below never
  // writes that byte.
  SNativeRows rows{};
  // The next free byte of the pool. It starts behind the shared zero and only grows.
  size_t end = 1;
  // Copies a text to the end of the pool and returns its offset in the entry's own text type. The
  // entry keeps a number instead of an address, so nothing has to be adjusted when the program is
  // loaded at another address.
  auto place = [&](const char* text) {
    // Returns before anything is written, so unnamed rows use no room. This matches the condition
    // in the size computation; if only one of the two had it, the sizes would disagree.
    if (text[0] == 0) return SNativeText::AtPoolOffset(0);
    // Remembers where the text starts, because the copy moves the end onward.
    size_t at = end;
    // Copies up to the zero but not the zero itself. If the pool were too small, the write beyond
    // the array would be refused during constant evaluation, so a wrong size can't get into the
    // program.
    for (size_t k = 0; text[k] != 0; ++k)
      rows.text[end++] = text[k];
    // The byte is zero already, but the end must move past it, or the next text would be joined to
    // this one.
    rows.text[end++] = 0;
    // For the first row, "+" goes to offset 1 and its zero to 2, and then "FAdd" goes to offsets 3
    // to 6 with its zero at 7. The second row starts at offset 8.
    return SNativeText::AtPoolOffset(static_cast<uint32_t>(at));
  };
  // Turns a written row into a finished entry. It changes the pool as it goes, so it must be
  // called exactly once for each row.
  auto make = [&](const SNativeRowText& row) {
    // The two texts are placed in separate statements, which fixes their order in the pool: script
    // name, then host name.
    SNativeText name = place(row.name);
    SNativeText hostName = place(row.hostName);
    // The values are given in the order of the entry's members: two texts at the ends and three
    // numbers between them. The numbers are copied without change.
    return ROMNativeEntry{name, row.identifier, row.romAddress, row.argCount, hostName};
  };
  // The globals' texts fill the first part of the pool, and the methods' texts follow.
  for (size_t k = 0; k < std::size(kGlobalRows); ++k)
    rows.globals[k] = make(kGlobalRows[k]);
  // Continues in the same pool, so offsets of method rows lie behind those of the globals. No
  // entry needs to know which part its text is in.
  for (size_t k = 0; k < std::size(kMethodRows); ++k)
    rows.methods[k] = make(kMethodRows[k]);
  return rows;
}();
// A text word is either an offset into the pool or, with the `kListed` bit set, an index into the
// list of run-time texts. The pool must stay smaller than that bit's value, or the offset of a
// late text would be taken for a list index.
static_assert(kPoolSize < SNativeText::kListed);
// Five words of four bytes: name, identifier, ROM address, count and host name. A pointer would
// make the entry larger on a 64-bit system, and the table would have to be relocated when it is
// loaded. The check catches a new or widened field, and with it any code that counts on the size.
static_assert(sizeof(ROMNativeEntry) == 20, "a row is five words, no pointer among them");

// The texts of rows made at run time from texts they do not own.
std::vector<const char*>& ListedTexts() {
  // Created at the first call and not at load. A row made from texts while another file's static
  // objects are still being set up therefore finds the list ready, whatever the order of
  // initialisation.
  static std::vector<const char*> texts;
  // Returns the one list by reference, so that texts added by the constructor are found again by
  // the lookup. A copy would lose them.
  return texts;
}

}  // namespace

// The base for all pool offsets: the text at offset n starts n bytes from here. At offset 0 there
// is the empty text.
const char* const kSystemNativeText = kRows.text.data();
// Always leads to the compiled global rows, because the pointer itself is constant. Compare
// `gROMNativeEntries` with it to learn whether the table in use is still this one.
const ROMNativeEntry* const kSystemNativeEntries = kRows.globals.data();
// The counterpart for the method rows, with `kSystemMethodCount` elements. To go from a joined row
// number to an entry here, take off `kSystemNativeCount`.
const ROMNativeEntry* const kSystemMethodEntries = kRows.methods.data();

// Keeps the pointer and makes no copy, so the text must live as long as the rows that refer to it.
// Each call adds an entry even when the same text was given before, and no entry is taken out
// again, so this suits rows made once and not texts made over and over.
SNativeText::SNativeText(const char* text) {
  // A reference, so that the addition below goes to the shared list and not to a local copy.
  std::vector<const char*>& texts = ListedTexts();
  // Takes the size before the text is added, as that is the index the text is about to get. The
  // first text gets index 0 and the word `kListed`, the second gets index 1 with the same bit. If
  // the text were added first, each word would point one entry too far.
  word_ = static_cast<uint32_t>(texts.size()) | kListed;
  // May move the list's storage, which does no harm to words made earlier: they hold indexes, not
  // addresses of elements.
  texts.push_back(text);
}

// Expects a word that has the `kListed` bit, made by the constructor above. A pool offset doesn't
// belong here, since it would be taken for an index into an unrelated list.
const char* SNativeText::ListedText(uint32_t word) {
  // Removes the mark bit and uses the rest as the index: the word `kListed` | 1 gives entry 1. The
  // index isn't tested, so it must come from a word that this program has made.
  return ListedTexts()[word & ~kListed];
}

// The table in use, which starts as the compiled one. The pointer can be changed, while the
// entries it leads to stay constant. The hashes, chains and positions above describe only the
// compiled rows, so they may be used with this pointer only while it still equals
// `kSystemNativeEntries`.
const ROMNativeEntry* gROMNativeEntries = kRows.globals.data();
// Belongs to the pointer before it, and the two must be changed together: a larger count with the
// old pointer would read past the end of the rows.
long gROMNativeCount = static_cast<long>(std::size(kGlobalRows));
// The method rows in use, kept apart from the globals so that each array can be replaced on its
// own. Rows here may have an empty script name, so they are looked up by host name or identifier.
const ROMNativeEntry* gROMMethodEntries = kRows.methods.data();
// Goes with the method pointer in the same way. These four variables have constant initial values,
// so they are set before any code of the program runs, including the constructors of static
// objects.
long gROMMethodCount = static_cast<long>(std::size(kMethodRows));
