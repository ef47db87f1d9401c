// The batch modes over records files: "--roundtrip" compiles every record and compares the result,
// object by object, with the function that the ROM holds at the record's address; "--compile-records"
// compiles every record and writes the result in the object notation (tool/ObjectNotation.h). Both run
// after start-up, with the object world in place.
#pragma once

#include <string>

#include "objects/Ref.h"

class RefVar;

// The first difference found in the current record (a later one never overwrites it).
constexpr long kWhySize = 512;
extern char gWhy[kWhySize];

// The modes: their exit status. An output path of "-" is standard output.
//   round trip         one line per record, "0x3f2a1 OK" or "0x3f2a1 FAIL <verdict> <reason>", then
//                      "veltorscript: P of N functions round-trip" on standard error; status 0
//   compiling records  "@@ 0x3f2a1", the notation and "@@end" per record, or, with nothing else of
//                      the record, "@@ 0x3f2a1 FAIL <exception> <error code>", followed for a value
//                      the notation cannot write by why ("(the value is cyclic)"); status 1 when any
//                      record failed
// An unreadable records file or an output that cannot be opened (or, mended here, not written in
// full) gives a message on standard error and status 1.
int RunRoundTrip(const char* recordsPath, const char* outputPath);
int RunCompileRecords(const char* recordsPath, const char* outputPath);

// Sets the global variable `dbgNoVarNames`: NIL to keep argument and local names, else TRUE.
void KeepNames(bool keep);

// Compiles a record's text: each constant is compiled, stored in `gConstantsFrame` under its name and
// the name added to constantNames; then the main text. A text that begins (after blanks, tabs and line
// ends) with "func" is a function expression; any other is compiled and run with a NIL context, and
// its value is the result.
Ref CompileRecord(const std::string& text, const RefVar& constantNames);

// Compares two functions: null when they are the same, else the verdict ("shape", "instructions",
// "literals", "argFrame", "DebuggerInfo", "numArgs"), with the reason in `gWhy` when it was empty.
const char* CompareCode(const RefVar& ours, const RefVar& roms, const char* label);
// Deep comparison: true when the two are the same, else false with the reason in `gWhy` when it was
// empty.
bool Same(const RefVar& ours, const RefVar& roms, const char* path);
// A slotted object of at least 5 slots whose slot 0 is the code-block class immediate.
bool IsCodeBlock(const RefVar& object);
