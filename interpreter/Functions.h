// Script function objects: compact and frame-form code blocks, plain native functions that wrap a
// host function, and package native functions that wrap native code carried in a package. Slot 0 (the
// first slot in map order for frames) says which form an object is; nothing here runs a function.
#pragma once

#include "objects/Ref.h"

class RefVar;
struct RefHandle;

// Compact code block: an array of five slots.
constexpr long kCodeBlockClassSlot = 0;
constexpr long kCodeBlockInstructionsSlot = 1;  // binary holding the bytecode
constexpr long kCodeBlockLiteralsSlot = 2;      // array of literals, or NIL
constexpr long kCodeBlockArgFrameSlot = 3;      // template of the argument frame, or NIL
constexpr long kCodeBlockNumArgsSlot = 4;       // integer: arguments in bits 0-15, locals from bit 16
constexpr long kCodeBlockSlotCount = 5;
constexpr long kNumArgsArgumentMask = 0xFFFF;
constexpr long kNumArgsLocalsShift = 16;

// Plain native function: an array of three slots, four with documentation strings.
constexpr long kCFunctionPtrSlot = 1;      // the host function (see `HostFunctionWord`)
constexpr long kCFunctionNumArgsSlot = 2;  // integer: the number of arguments
constexpr long kCFunctionDocSlot = 3;      // string, only while `gUseCFunctionDocStrings` is set

// Package native function, array form (the frame form names the same slots `code`, `numArgs`,
// `closure` and `offset`).
constexpr long kBinCFunctionCodeSlot = 1;     // binary holding the package's native code
constexpr long kBinCFunctionNumArgsSlot = 2;  // integer
constexpr long kBinCFunctionClosureSlot = 3;  // passed as an extra last argument when not NIL
constexpr long kBinCFunctionOffsetSlot = 4;   // integer: the entry's byte offset in the code
constexpr long kBinCFunctionSlotCount = 5;

// The argument frame of both code-block forms begins with these three slots; arguments, then locals
// (frame form) or variables reached by name (compact form) follow.
constexpr long kArgFrameNextArgFrameSlot = 0;  // the lexically enclosing argument frame, or NIL
constexpr long kArgFrameParentSlot = 1;        // the receiver captured for the function
constexpr long kArgFrameImplementorSlot = 2;   // the implementor captured for the function
constexpr long kArgFrameFirstArgumentSlot = 3;

// The immediate classes share the low byte 0x32; bits 8-19 tell them apart.
constexpr Ref kFunctionClassLowByte = 0x32;
constexpr long kFunctionClassKindShift = 8;
constexpr long kFunctionClassKindMask = 4095;
constexpr long kCompactCodeBlockKind = 0;
constexpr long kPlainCFunctionKind = 1;
constexpr long kBinCFunctionKind = 2;

// The kind number of an immediate function class, or -1 for any other value.
constexpr long ImmediateFunctionKind(Ref functionClass) {
  if ((functionClass & 0xFF) != kFunctionClassLowByte) return -1;
  return static_cast<long>((functionClass >> kFunctionClassKindShift) & kFunctionClassKindMask);
}

enum class EFunctionForm {
  kNotAFunction,
  kCompactCodeBlock,    // array, class 0x32
  kPlainNative,         // array, class 0x132
  kPackageNativeArray,  // array, class 0x232
  kFrameCodeBlock,      // frame, class `CodeBlock`
  kPackageNativeFrame,  // frame, class `binCFunction`
};

// The form of f by its slot 0. Never throws and never allocates; anything else (immediates, empty
// objects, binaries, unread fault blocks) is `kNotAFunction`.
EFunctionForm FunctionForm(Ref f);

// Host function addresses in slot 1 of a plain native function. Addresses on this host carry no
// alignment guarantee, so the slot holds the address shifted left by two: a word with tag 0 that the
// collector reads as an integer whatever the address. A word below 2^25 is a ROM native reference (an
// identifier of the native table) instead; the program is position-independent, so every host address
// lies far above that range.
constexpr uintptr_t kROMNativeReferenceLimit = uintptr_t{1} << 25;
inline Ref HostFunctionWord(const void* function) {
  return static_cast<Ref>(reinterpret_cast<uintptr_t>(function) << 2);
}
inline bool IsROMNativeReference(Ref word) {
  return static_cast<uintptr_t>(word) < kROMNativeReferenceLimit;
}
// The host address behind a slot-1 word; a ROM native reference is answered as its own value.
inline void* HostFunctionAddress(Ref word) {
  uintptr_t value = static_cast<uintptr_t>(word);
  return reinterpret_cast<void*>(IsROMNativeReference(word) ? value : value >> 2);
}

// Set by a host that wants a documentation string in every plain native function; clear otherwise.
extern bool gUseCFunctionDocStrings;

// Prototypes (collector roots): frames of class `CodeBlock` from which the compiler clones frame-form
// code blocks, and the frame of class `CFunction` whose map names a native function's slots.
extern Ref gCodeBlockPrototype;
extern Ref gDebugCodeBlockPrototype;
extern Ref gCFunctionPrototype;

bool IsFunction(const RefVar& f);
// f must be an array or a frame.
bool IsNativeFunction(const RefVar& f);
// The number of arguments f takes; not a function: the bad-type exception -48411.
long GetFunctionArgCount(const RefVar& f);

// A plain native function object for a host function taking the receiver and numArgs arguments.
Ref MakeCFunction(void* function, long numArgs, const char* doc);
template <typename Function>
Ref MakeCFunction(Function* function, long numArgs, const char* doc) {
  return MakeCFunction(reinterpret_cast<void*>(function), numArgs, doc);
}
// count natives, each as `MakeCFunction(functions[k], argCounts[k], nullptr)` makes it, in turn (laid
// out together in the heap), each written into slot places[k] of the array into (slot k where places
// is null) without marking it written: into is the caller's own, and the caller marks it. The wrapped
// host functions' set takes its room for them once.
void MakeCFunctions(void* const* functions, const long* argCounts, long count, const RefVar& into,
                    const long* places);

// Whether a host function is one that a native function object of this system may hold: one that
// `MakeCFunction` has made an object for, or one bound to a row of the native table for argCount.
// Native code checks a function object's slot 1 with it before calling the address.
bool IsSystemHostFunction(const void* function, long argCount);

// The host entry of a plain native function called with argc arguments (its ROM native reference as a
// value below 2^25 when it has one); NIL is stored in *out's handle. Another count: "evt.ex.fr.intrp"
// -48803. A package native: a line on standard error, then "evt.ex.fr.intrp" -48899. Any other
// object: null.
void* NativeEntry(const RefVar& f, long argc, RefHandle** out);

// The closure environment of an argument frame template: a clone whose `_nextArgFrame` is
// nextArgFrame and whose `_parent` and `_implementor` are NIL where the template held the integer 0
// and the given values elsewhere; NIL when the clone has exactly those three slots, all NIL.
Ref MakeClosureArgFrame(const RefVar& argFrame, const RefVar& nextArgFrame, const RefVar& parent,
                        const RefVar& implementor);
// f itself when its argFrame is NIL; otherwise a clone of f holding `MakeClosureArgFrame` of it.
Ref SetLexScope(const RefVar& f, const RefVar& nextArgFrame, const RefVar& parent, const RefVar& implementor);

Ref MakeCodeBlockPrototype(bool debug);
// Makes `gFunctionFrame` a new empty frame and the two code-block prototypes (roots): the ROM's
// `Rcodeblockprototype` and `Rdebugcodeblockprototype` when the first is not NIL, else built ones.
// The interpreter's well-known symbols are interned first.
void InitFunctions();
// `InitFunctions` for a caller that has just interned the well-known symbols (`InitICache`).
void InitFunctionsWithSymbols();
