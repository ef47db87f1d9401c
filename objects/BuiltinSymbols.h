// The well-known symbols that host code names through `RSSYM` globals. Without the ROM's objects they
// are the symbols of the built-in block (`InitROMSymbols`); with them, the ROM's own symbols of the
// same names. Host code reads the global instead of interning the name each time.
//
// A global is named RSSYM followed by the symbol's name in lower case, with every character other
// than a letter, a digit or "_" written as "_" and its two upper-case hexadecimal digits ("string.nohint"
// is `RSSYMstring_2Enohint`). Names are distinct ignoring case. To add a symbol, add one line below.
#pragma once

#include "objects/Ref.h"

// BUILTIN_SYMBOL(global, name)
#define VELTOR_BUILTIN_SYMBOLS(BUILTIN_SYMBOL)                \
  BUILTIN_SYMBOL(RSSYM_proto, "_proto")                       \
  BUILTIN_SYMBOL(RSSYM_parent, "_parent")                     \
  BUILTIN_SYMBOL(RSSYM_implementor, "_implementor")           \
  BUILTIN_SYMBOL(RSSYM_nextargframe, "_nextArgFrame")         \
  BUILTIN_SYMBOL(RSSYM_uniqueid, "_uniqueID")                 \
  BUILTIN_SYMBOL(RSSYM_modtime, "_modTime")                   \
  BUILTIN_SYMBOL(RSSYM_weakarray, "_weakarray")               \
  BUILTIN_SYMBOL(RSSYM_function, "_function")                 \
  BUILTIN_SYMBOL(RSSYM_function_2Enative, "_function.native") \
  BUILTIN_SYMBOL(RSSYMarray, "array")                         \
  BUILTIN_SYMBOL(RSSYMbinary, "binary")                       \
  BUILTIN_SYMBOL(RSSYMstring, "string")                       \
  BUILTIN_SYMBOL(RSSYMstring_2Enohint, "string.nohint")       \
  BUILTIN_SYMBOL(RSSYMasciistring, "asciiString")             \
  BUILTIN_SYMBOL(RSSYMframe, "frame")                         \
  BUILTIN_SYMBOL(RSSYMsymbol, "symbol")                       \
  BUILTIN_SYMBOL(RSSYMreal, "real")                           \
  BUILTIN_SYMBOL(RSSYMint, "int")                             \
  BUILTIN_SYMBOL(RSSYMchar, "char")                           \
  BUILTIN_SYMBOL(RSSYMboolean, "boolean")                     \
  BUILTIN_SYMBOL(RSSYMweird_immediate, "weird_immediate")     \
  BUILTIN_SYMBOL(RSSYMcobject, "CObject")                     \
  BUILTIN_SYMBOL(RSSYMclass, "class")                         \
  BUILTIN_SYMBOL(RSSYMerrorcode, "errorCode")                 \
  BUILTIN_SYMBOL(RSSYMvalue, "value")                         \
  BUILTIN_SYMBOL(RSSYMindex, "index")                         \
  BUILTIN_SYMBOL(RSSYMtop, "top")                             \
  BUILTIN_SYMBOL(RSSYMleft, "left")                           \
  BUILTIN_SYMBOL(RSSYMbottom, "bottom")                       \
  BUILTIN_SYMBOL(RSSYMright, "right")                         \
  BUILTIN_SYMBOL(RSSYMtstore, "tstore")                       \
  BUILTIN_SYMBOL(RSSYMstore, "store")                         \
  BUILTIN_SYMBOL(RSSYMclasses, "classes")                     \
  BUILTIN_SYMBOL(RSSYMfunctions, "functions")                 \
  BUILTIN_SYMBOL(RSSYMvars, "vars")                           \
  BUILTIN_SYMBOL(RSSYMpathexpr, "pathExpr")                   \
  BUILTIN_SYMBOL(RSSYMcodeblock, "CodeBlock")                 \
  BUILTIN_SYMBOL(RSSYMcfunction, "CFunction")                 \
  BUILTIN_SYMBOL(RSSYMbincfunction, "binCFunction")           \
  BUILTIN_SYMBOL(RSSYMinstructions, "instructions")           \
  BUILTIN_SYMBOL(RSSYMliterals, "literals")                   \
  BUILTIN_SYMBOL(RSSYMargframe, "argFrame")                   \
  BUILTIN_SYMBOL(RSSYMnumargs, "numArgs")                     \
  BUILTIN_SYMBOL(RSSYMdebuggerinfo, "DebuggerInfo")           \
  BUILTIN_SYMBOL(RSSYMname, "name")                           \
  BUILTIN_SYMBOL(RSSYMtext, "text")                           \
  BUILTIN_SYMBOL(RSSYMstyles, "styles")                       \
  BUILTIN_SYMBOL(RSSYMinkword, "inkWord")                     \
  BUILTIN_SYMBOL(RSSYMboundsrect, "boundsRect")               \
  BUILTIN_SYMBOL(RSSYMuserconfiguration, "userConfiguration") \
  BUILTIN_SYMBOL(RSSYMindexes, "indexes")                     \
  BUILTIN_SYMBOL(RSSYMpath, "path")                           \
  BUILTIN_SYMBOL(RSSYMtype, "type")                           \
  BUILTIN_SYMBOL(RSSYMindexnextuid, "indexNextUID")           \
  BUILTIN_SYMBOL(RSSYMthename, "theName")                     \
  BUILTIN_SYMBOL(RSSYMtags, "tags")                           \
  BUILTIN_SYMBOL(RSSYMstoreobj, "storeObj")                   \
  BUILTIN_SYMBOL(RSSYMlastuid, "lastUID")                     \
  BUILTIN_SYMBOL(RSSYMcache, "cache")                         \
  BUILTIN_SYMBOL(RSSYMsouplist, "soupList")                   \
  BUILTIN_SYMBOL(RSSYMflags, "flags")                         \
  BUILTIN_SYMBOL(RSSYMsortid, "sortID")                       \
  BUILTIN_SYMBOL(RSSYMinfo, "info")                           \
  BUILTIN_SYMBOL(RSSYMindexesmodtime, "indexesModTime")       \
  BUILTIN_SYMBOL(RSSYMcursors, "cursors")                     \
  BUILTIN_SYMBOL(RSSYMsoups, "soups")                         \
  BUILTIN_SYMBOL(RSSYMsorttables, "sortTables")               \
  BUILTIN_SYMBOL(RSSYMsignature, "signature")                 \
  BUILTIN_SYMBOL(RSSYMtcursor, "tcursor")                     \
  BUILTIN_SYMBOL(RSSYMinfomodtime, "infoModTime")             \
  BUILTIN_SYMBOL(RSSYMindexobjects, "indexObjects")           \
  BUILTIN_SYMBOL(RSSYMdirty, "Dirty")                         \
  BUILTIN_SYMBOL(RSSYMstringer, "Stringer")                   \
  BUILTIN_SYMBOL(RSSYMstructure, "structure")                 \
  BUILTIN_SYMBOL(RSSYMslot, "slot")                           \
  BUILTIN_SYMBOL(RSSYMmultislot, "multiSlot")                 \
  BUILTIN_SYMBOL(RSSYMorder, "order")                         \
  BUILTIN_SYMBOL(RSSYMnameindex, "nameIndex")                 \
  BUILTIN_SYMBOL(RSSYMdirsortid, "dirSortID")

// Turns one entry of the list into a declaration. It takes both arguments because the list passes
// two to whatever macro it is given, but uses only the first: the entry for "string.nohint"
// becomes `extern Ref RSSYMstring_2Enohint;` and the text is dropped. The semicolon belongs inside
// the macro, since the entries follow one another with nothing between them. `extern` keeps
// storage out of the header, so many sources can include it without defining the same global
// twice; each global used still needs one definition in a single source, or the link fails.
#define VELTOR_DECLARE_BUILTIN_SYMBOL(global, name) extern Ref global;
// The list receives the helper's bare name, which expands only once the list puts an argument pair
// after it, so this one line declares a global for each entry, in list order. A new entry is thus
// declared here with no further edit. Repeating an entry would go unnoticed at this point, because
// C++ lets an `extern` variable be declared again with the same type. The list macro stays defined
// after the helper is removed, so another source can expand it with its own two-argument macro and
// stay in step. The globals are plain variables, not constants: read them when needed, as
// `ClassOf` does, since a copy taken earlier doesn't follow a later assignment.
VELTOR_BUILTIN_SYMBOLS(VELTOR_DECLARE_BUILTIN_SYMBOL)
#undef VELTOR_DECLARE_BUILTIN_SYMBOL
