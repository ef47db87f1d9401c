// The interpreter's recorded paths and their switch. A quick call between compact code blocks records,
// by the number of the new activation state, where its code block's instructions and literals lay when
// its registers were loaded. A later quick call that runs the same code block in a state of that
// number, and a quick return to that state, then take the registers from the record after one
// comparison of the code generation and of the code block's slots, instead of decoding the code
// block, its instructions and its literals afresh. The records are host memory only, a cache of what
// the slots give: a miss takes the full way, which also renews the record.
//
// Code compiled into the object heap runs in the fast loop as well, taking none of the shortcuts that
// the fast loop takes for code that cannot move (ExecutionLoops.cpp). A call by name also remembers, per
// call site, the slot of the global functions frame that answered it, under the same code generation.
//
// VELTOR_PREDECODED, read once when the program starts: "0" switches the recorded paths off (every
// call and return then takes the full way, every call by name looks its function up afresh, and code in
// the object heap runs in the slow loop, as a reference to compare against).
#pragma once

#include <cstdint>

#include "objects/Ref.h"

extern bool gPreDecodedPath;

// Switches the recorded paths on or off for the whole program (tests compare the two ways).
void SetPreDecodedPath(bool on);

// What a call or return needs of a code block whose registers were recorded.
struct SCallerRecord {
  unsigned long generation;  // gCodeGeneration when recorded; 0 for an empty record
  Ref function;              // the code block
  Ref instructions;          // its instructions slot then
  Ref literalArray;          // its literals slot then
  const uint8_t* code;       // the instructions' bytes
  const uint8_t* end;        // past their last byte
  const Ref* literals;       // the literals' slots, or null
  long literalCount;         // how many
};

// One record per activation state, by state number; deeper states are not recorded.
constexpr long kCallerRecordCount = 4096;
extern SCallerRecord gCallerRecords[kCallerRecordCount];

// Empties every record (a test that wants to see the full way taken).
void ForgetCallerRecords();
