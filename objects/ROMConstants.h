// The ROM's named constants: the objects of the handheld's ROM that host code reaches by name, each
// through a global `Ref` named R followed by the constant's name. The globals hold NIL until the ROM's
// objects are imported (`SetROMConstants`); without them they stay NIL, or hold the stand-ins that
// start-up builds for the few constants that the system cannot run without.
#pragma once

#include <cstdint>

#include "objects/Ref.h"

// One record: the constant's name (lower case), its value in the handheld's ROM (a magic pointer or a
// pointer `Ref` into the ROM) and the global that names it in host code. A value of
// `kUnknownROMValue` means this system does not know where the handheld's ROM keeps the constant: its
// global is then left as it is when ROM objects are imported.
struct ROMConstantEntry {
  const char* name;
  uint32_t romValue;
  Ref* global;
};
constexpr uint32_t kUnknownROMValue = 0;

extern const ROMConstantEntry gROMConstantEntries[];
extern const long gROMConstantCount;

// Magic pointer table 0 by name, generated from the ROM source tree's manifest when the build is
// configured: the constant of that name is entry `index` of table 0. The names lie in one string, each
// ended by a zero byte, so that the entries hold no pointers for the loader to write.
struct ROMMagicPointerEntry {
  uint32_t nameAt;  // of the name in gROMMagicPointerNames
  int32_t index;
  const char* Name() const;
};
extern const char gROMMagicPointerNames[];
extern const ROMMagicPointerEntry gROMMagicPointerEntries[];
extern const long gROMMagicPointerCount;
// The entries' places in gROMMagicPointerEntries, ordered by their names as `symcmp` orders them, so
// that a name is found by halves.
extern const uint16_t gROMMagicPointersByName[];
// The table 0 index of the constant whose name equals name ignoring the case of ASCII letters, or -1.
long ROMMagicPointerIndex(const char* name);

// The table 0 index of gROMConstantEntries[row]'s name as `ROMMagicPointerIndex` gives it, worked out
// when the program was compiled; -1 for a name the table lacks or a row out of range.
long ROMConstantMagicPointerIndex(long row);

// The record whose name equals name ignoring the case of ASCII letters, or null.
const ROMConstantEntry* FindROMConstant(const char* name);

// The object system's start-up and boot scripts.
extern Ref Rvarsmapstarter;           // the template frame of the global variables
extern Ref Rinitialinheritanceframe;  // the template of the inheritance frame
extern Ref Rgfunky;                   // the ROM's frame of global functions
extern Ref Rbootinitvsglobals;        // the ROM's start-up function that fills the script globals
extern Ref Rbootruninitscripts;       // the ROM's start-up function that runs the initialisation scripts
extern Ref Rbuiltinfunctions;         // the ROM's frame of built-in functions
extern Ref Rhostnatives;              // the global natives bound when the ROM was built, by script name
extern Ref Rhostfunctions;            // the slots of `hostnatives` and `gfunky` in one frame
extern Ref Rglobalheapvarwannabes;    // the script globals that start-up installs when they are unset
extern Ref Runicode;                  // a frame of character tables and encodings
extern Ref Rsorttables;               // an array of sort-table binaries
extern Ref Rasciibreak;               // a 256-byte binary: the word-break table of encoding 1
// Objects and functions.
extern Ref Rcanonicalrect;            // the shape of a bounds frame
extern Ref Rcodeblockprototype;       // the prototype of frame-form code blocks
extern Ref Rdebugcodeblockprototype;  // the same with debugger information
extern Ref Rcanonicalfakecontext;     // the context an assignment makes for a function without one
extern Ref Rcfunctionprototype;       // the shape of a plain native function's frame form
// Numbers, marshalling, dates and meetings.
extern Ref Rerrnotanumber;
extern Ref Rerrnumbertoolarge;
extern Ref Rerrnumbertoosmall;
extern Ref Rmarshaltypes;
extern Ref Rcanonicaldate;
extern Ref Rdatetimestrspecs;
extern Ref Rdatequeryspec;
extern Ref Rrepeatqueryspec;
extern Ref Rprotoinstanceofrepeatingmeeting;
// The debugger.
extern Ref Rstackframeinfoframeprototype;  // the shape of a stack frame's description for the nub
// Fonts.
extern Ref Rcanonicalfontspec;     // the font frame that new font frames clone
extern Ref Rcanonicalbitmapshape;  // the frame that new bitmaps clone
extern Ref Rcanonicalbitmapinfo;   // the frame that bitmap descriptions clone
extern Ref Rromfontlist;           // the family objects by family number
extern Ref Rsystemfont;            // the symbol of the system family
// Soups.
extern Ref Runionsoupmethods;  // the union soups' methods written in script
// The native methods of the stores', plain soups', cursors' and union soups' prototypes: the ROM's
// frames, or the ones the program made from its own tables where it runs without ROM objects.
extern Ref Rstoremethods;
extern Ref Rplainsoupmethods;
extern Ref Rcursormethods;
extern Ref Runionsoupnativemethods;
// Large objects.
extern Ref Rcanonicalpackagecallbackinfo;  // the progress frame that streaming callbacks clone

// Sets every global whose value is known to the translation of that value (`TranslateROMConstant`),
// and every other global that the manifest names to its entry of table 0 when the table has it.
void SetROMConstantGlobals();
// Bumped each time the globals above are set or cleared: what is worked out from the ROM's objects
// is known stale when it differs.
extern unsigned long gROMConstantsGeneration;
// Sets every global back to NIL (for tests and an embedding host that disposes of the ROM's objects).
void ClearROMConstantGlobals();
