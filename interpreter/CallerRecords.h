// The interpreter's recorded paths and their switch. A quick call between compact code blocks records,
// by the place of the new activation state on its control stack, where its code block's instructions
// and literals lay when its registers were loaded. A later quick call that runs the same code block in
// a state at that place, and a quick return to that state, then take the registers from the record
// after one comparison of the lookup changes and of the code block's class, instead of decoding the
// code block, its instructions and its literals afresh. The records are host memory only, a cache of
// what the slots give: a miss takes the full way, which also renews the record.
//
// Code compiled into the object heap runs in the fast loop as well, taking none of the shortcuts that
// the fast loop takes for code that cannot move (ExecutionLoops.cpp). A call by name also remembers, per
// call site, the slot of the global functions frame that answered it, under the same code generation;
// in the pre-decoded loop it remembers the function itself and everything entering it needs, under the
// function generation too (below).
//
// VELTOR_PREDECODED, read once when the program starts: "0" switches the recorded paths off (every
// call and return then takes the full way, every call by name looks its function up afresh, and code in
// the object heap runs in the slow loop, as a reference to compare against).
#pragma once

#include <cstdint>

#include "interpreter/RefStack.h"
#include "objects/Ref.h"

struct SDecodedBlock;

extern bool gPreDecodedPath;

// Switches the recorded paths on or off for the whole program (tests compare the two ways).
void SetPreDecodedPath(bool on);

// What a call or return needs of a code block whose registers were recorded. Twelve words, twice the
// words of an activation state, so that the record of the state whose words begin `b` bytes into a
// control stack begins 2b bytes into the records: a call or return finds it with one addition.
//
// A record holds while the lookup changes are what they were when it was made and its code block
// still has the class of a compact code block. The lookup changes go up with the code generation
// (nothing moved, resized or written into code), with every write into a function object while it
// has a function's class (the write hook, which making a record installs) and with every decoded
// block replaced. A write of the first slot that leaves no code block goes uncounted, and so do the
// writes after it, until the write that makes it a code block again, which counts: so while the
// class is a code block's and the changes are the same, its instructions and literals slots hold
// what the record says.
struct SCallerRecord {
  unsigned long lookupChanges;  // gLookupChanges when recorded; 0 for an empty record
  const Ref* state;     // the state's first word on its control stack (which interpreter, which depth)
  Ref function;         // the code block
  Ref instructions;     // its instructions slot then
  Ref literalArray;     // its literals slot then
  const uint8_t* code;  // the instructions' bytes
  const uint8_t* end;   // past their last byte
  const Ref* literals;  // the literals' slots, or null
  long literalCount;    // how many
  // The decoded block of those instructions, once a take-up found it (null until then): while the
  // record holds no block was replaced since, so it is the block the table would give, and a call or
  // return into this state takes it from here.
  const SDecodedBlock* block;
  Ref unused[2];
};
static_assert(sizeof(SCallerRecord) == 2 * kStateWords * sizeof(Ref));

// One record per state a control stack can hold, by state number, and one more, so that the record
// looked at before a push that does not fit lies inside the array too.
constexpr long kCallerRecordCount = kRefStackSlots / kStateWords + 1;
extern SCallerRecord gCallerRecords[kCallerRecordCount];

// The record of the state whose first word is `words`, on the control stack that begins at `base`.
// A control stack holds whole states only (every change pushes, pops or cuts whole states), so the
// distance is a whole number of states.
inline SCallerRecord& CallerRecordAt(const Ref* base, const Ref* words) {
  auto bytes = reinterpret_cast<uintptr_t>(words) - reinterpret_cast<uintptr_t>(base);
  return *reinterpret_cast<SCallerRecord*>(reinterpret_cast<uintptr_t>(gCallerRecords) + 2 * bytes);
}

// Empties every record and every return link (a test that wants to see the full way taken).
void ForgetCallerRecords();

struct SDecodedOp;

// What a return from a state pushed by a remembered call of the pre-decoded loop goes back to, made
// by that call: the caller's place in its decoded block and its loop registers. Kept by the place of
// the callee's state, as the records are, so that a return finds it with one addition.
//
// A link stands for the state whose views it names while the lookup changes are the ones it was
// checked under. Every push of a state (`NewState`, `DupState` and the quick pushes) empties the link
// at its place first, and only the remembered call writes one, so a state that another way pushed is
// never taken for a linked one. The caller's part (its code block, instructions, literals and decoded
// block) is checked against its code block's slots when the lookup changes or the caller's code block
// differ from the last check at that place: while they are the same those slots hold what was checked
// (as for the records above, a write that takes the code block's class away goes uncounted, so the
// return compares that class). Every access to a state's words by `TIntrpStack::StateAt` (the
// debugging interface's among them) raises the lookup changes, so that a state written through it is
// never returned to by its link.
struct SReturnLink {
  RefVar* views;                // the callee state's views; null for an empty link
  unsigned long lookupChanges;  // gLookupChanges when the caller's part was checked
  Ref function;                 // the caller's code block then
  const Ref* callerSlots;       // its slots
  const uint8_t* code;          // its instructions' bytes
  const Ref* literals;          // its literals' slots, or null
  const SDecodedOp* ops;        // its decoded block's operations
  const SDecodedOp* resume;     // the operation after the call
  Ref* frameTop;                // the caller's variables' end
  Ref* locals;                  // and start
  long pc;                      // the caller's saved pc
  long stackBase;               // and stack base
};
static_assert(sizeof(SReturnLink) == 2 * kStateWords * sizeof(Ref));
extern SReturnLink gReturnLinks[kCallerRecordCount];

inline SReturnLink& ReturnLinkAt(const Ref* base, const Ref* words) {
  auto bytes = reinterpret_cast<uintptr_t>(words) - reinterpret_cast<uintptr_t>(base);
  return *reinterpret_cast<SReturnLink*>(reinterpret_cast<uintptr_t>(gReturnLinks) + 2 * bytes);
}

// Empties the link at the place of a state about to be pushed at `words`.
inline void ForgetReturnLinkAt(const Ref* base, const Ref* words) {
  ReturnLinkAt(base, words).views = nullptr;
}

// The function generation: goes up with every in-place write into a function object (a compact code
// block or a plain native, told by its first slot), into the global functions frame or into the
// frequent functions' table last named below. What a call site remembers of the function it
// calls and of that function's slots holds while this and the code generation stay the same. The object layer
// reports the writes through its write hook, which the first call below installs.
extern unsigned long gFunctionGeneration;

// Has the object layer tell in-place writes into function objects from here on (the first record
// made installs it).
void WatchFunctionWrites();

// Names the global functions frame's object (past any forwarding object) whose writes count; naming
// another than the last raises the function generation.
void WatchFunctionFrameWrites(const ObjHeader* frame);

// Names the frequent functions' table's object whose writes count; naming another than the last
// raises the function generation.
void WatchFreqTableWrites(const ObjHeader* table);
