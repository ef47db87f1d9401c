// The shared set-up of the tests that run code: natives for the frequent functions, code-block
// builders, the short printer and the choice of loop.
#include "tests/interpreter/ExecutionTestSupport.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Memory.h"
#include "interpreter/InterpreterSymbols.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"

// Supplies what a test needs to run code blocks: SetUp installs the counting natives as global
// functions and starts a list of instructions binaries, the builders wrap assembled bytes in code
// blocks, and UseLoop picks a loop by locking or unlocking those binaries and setting the ROM
// bounds. MakeInstructions adds each binary to the list and locks it if the current loop needs
// that, so blocks may be built before or after the loop is chosen. Trace output collects in
// fOutput, which prints objects through PrintInto. TearDown goes back to the slow loop while the
// list still exists, then clears the global hooks.
long gFreqNativeCalls[kFreqFuncCount];

namespace {

// Anything but an integer, reals included, raises kFramesErrNotANumber with the value itself as
// the exception's data.
Ref IntegerOperand(const RefVar& value) {
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotANumber, value);
  return value.Get();
}

int64_t IntValue(const RefVar& value) {
  return RINT(IntegerOperand(value));
}

// Integer-only stand-ins for the arithmetic natives, counting their calls.
Ref TestAdd(const RefVar&, const RefVar& a, const RefVar& b) {
  // Counted before the operands are checked, here and in the natives below, so a call that ends in
  // an exception still counts as a call.
  ++gFreqNativeCalls[kFreqAdd];
  return MAKEINT(IntValue(a) + IntValue(b));
}
Ref TestSubtract(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqSubtract];
  return MAKEINT(IntValue(a) - IntValue(b));
}
Ref TestMultiply(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqMultiply];
  return MAKEINT(IntValue(a) * IntValue(b));
}
Ref TestDiv(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqDiv];
  // Integer division by zero is undefined in C++, so it has to become an exception first. The
  // divisor is read before the dividend: a zero divisor is reported even when the dividend is not
  // a number. The quotient drops its fraction toward zero, so -7 div 2 gives -3.
  if (IntValue(b) == 0) Throw(exDivideByZero, nullptr, nullptr);
  return MAKEINT(IntValue(a) / IntValue(b));
}
Ref TestLessThan(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqLessThan];
  return MAKEBOOLEAN(IntValue(a) < IntValue(b));
}
Ref TestGreaterThan(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqGreaterThan];
  return MAKEBOOLEAN(IntValue(a) > IntValue(b));
}
Ref TestGreaterOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqGreaterOrEqual];
  return MAKEBOOLEAN(IntValue(a) >= IntValue(b));
}
Ref TestLessOrEqual(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqLessOrEqual];
  return MAKEBOOLEAN(IntValue(a) <= IntValue(b));
}
Ref TestBitAnd(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqBitAnd];
  return MAKEINT(IntValue(a) & IntValue(b));
}
Ref TestBitOr(const RefVar&, const RefVar& a, const RefVar& b) {
  ++gFreqNativeCalls[kFreqBitOr];
  return MAKEINT(IntValue(a) | IntValue(b));
}
Ref TestBitNot(const RefVar&, const RefVar& a) {
  ++gFreqNativeCalls[kFreqBitNot];
  return MAKEINT(~IntValue(a));
}
Ref TestLength(const RefVar&, const RefVar& object) {
  ++gFreqNativeCalls[kFreqLength];
  return MAKEINT(Length(object));
}
Ref TestClone(const RefVar&, const RefVar& object) {
  ++gFreqNativeCalls[kFreqClone];
  return Clone(object);
}
// Which loop called: the caller's fastLoop register.
Ref TestLoopKind(const RefVar&) {
  return MAKEINT(gInterpreter->fastLoop);
}

// Appends to out and calls itself for the elements of arrays and frames with depth one higher.
// What matches no branch, or is nested too deep, ends in the hexadecimal form.
void PrintInto(std::string& out, Ref value, int depth) {
  char buffer[64];
  if (ISINT(value)) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(RINT(value)));
    out += buffer;
  } else if (value == NILREF) {
    out += "nil";
  } else if (value == TRUEREF) {
    out += "true";
  } else if (ISCHAR(value)) {
    std::snprintf(buffer, sizeof buffer, "$%c", static_cast<char>(RCHAR(value)));
    // With character 0 the formatted buffer would end right after the dollar sign, so that
    // character is spelled out.
    out += RCHAR(value) == 0 ? std::string("$\\0") : std::string(buffer);
  } else if (IsSymbol(value)) {
    out += "'";
    out += SymbolName(value);
  } else if (IsReal(value)) {
    RefVar real(value);
    std::snprintf(buffer, sizeof buffer, "%g", CoerceToDouble(real));
    out += buffer;
  } else if (ISREALPTR(value) && IsString(value)) {
    out += "\"";
    RefVar string(value);
    const auto* units = reinterpret_cast<const UniChar*>(BinaryData(string));
    // Length counts bytes and a unit takes two, and the stored text ends in a zero unit: "hi" has
    // length 6, so 3 units, of which 2 are printed.
    for (long k = 0; k < Length(string) / 2 && units[k] != 0; ++k)
      out += static_cast<char>(units[k]);
    // Depth 0 is the outermost object, so four levels are opened and an array or frame at depth 4
    // prints as #<hex>. This bound also ends the printing of objects that contain themselves.
    out += "\"";
  } else if (ISREALPTR(value) && depth < 4 && (IsArray(value) || IsFrame(value))) {
    RefVar object(value);
    bool frame = IsFrame(object);
    out += frame ? "{" : "[";
    for (long k = 0; k < Length(object); ++k) {
      if (k > 0) out += ", ";
      if (frame) {
        // A frame's class word is its map, and tag k of the map names slot k of the frame.
        RefVar map(ObjectPtr(object)->objClass);
        out += SymbolName(GetTag(map, k));
        out += ": ";
      }
      PrintInto(out, Slots(object)[k], depth + 1);
    }
    out += frame ? "}" : "]";
  } else {
    std::snprintf(buffer, sizeof buffer, "#<%lx>", static_cast<unsigned long>(value));
    out += buffer;
  }
}

}  // namespace

const char* LoopName(ELoop loop) {
  switch (loop) {
    case ELoop::kSlow:
      return "slow";
    case ELoop::kFast:
      return "fast";
    case ELoop::kFastROM:
      return "fast (ROM shortcuts)";
  }
  return "?";
}

std::string Printed(Ref value) {
  std::string out;
  PrintInto(out, value, 0);
  return out;
}

// Text past 1023 characters is cut, but the result is the length the whole text would have had: a
// line of 2000 characters returns 2000. Carriage returns are stored as newlines, so expected texts
// can be written with \n.
long TTraceOutput::Print(const char* format, ...) {
  char buffer[1024];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  for (const char* c = buffer; *c != 0; ++c)
    text += *c == '\r' ? '\n' : *c;
  return length;
}

void TTraceOutput::ConsumeFrame(const RefVar& object, int, long) {
  text += Printed(object);
}

void TTraceOutput::ExceptionNotify(Exception*) {
  ++notifications;
}

// The new function object is held in a RefVar because interning the name and adding the slot may
// allocate.
void DefineGlobalNative(const char* name, void* function, long numArgs) {
  RefVar native(MakeCFunction(function, numArgs, nullptr));
  DefineGlobalFunction(name, native);
}

void DefineGlobalFunction(const char* name, const RefVar& function) {
  RefVar frame(gFunctionFrame);
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, function);
}

void DefineGlobalVariable(const char* name, const RefVar& value) {
  RefVar frame(gVarFrame);
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// The values come as RefVars so that they stay valid across the allocation of the array. The
// filling loop allocates nothing.
Ref MakeLiterals(std::initializer_list<RefVar> values) {
  RefVar literalsClass(Intern("literals"));
  RefVar literals(AllocateArray(literalsClass, static_cast<long>(values.size())));
  long k = 0;
  for (const RefVar& value : values)
    Slots(literals)[k++] = value.Get();
  return literals;
}

Ref MakeArrayOf(std::initializer_list<RefVar> values) {
  RefVar arrayClass(Intern("array"));
  RefVar array(AllocateArray(arrayClass, static_cast<long>(values.size())));
  long k = 0;
  for (const RefVar& value : values)
    Slots(array)[k++] = value.Get();
  return array;
}

// Both Refs go into RefVars before anything is allocated. The order of the SetFrameSlot calls
// fixes the slot positions: the three fixed slots come first, so the first variable is slot 3.
Ref MakeArgFrame(Ref parent, Ref implementor, std::initializer_list<const char*> variables) {
  RefVar parentValue(parent);
  RefVar implementorValue(implementor);
  RefVar frame(AllocateFrame());
  RefVar tag(gSymNextArgFrame);
  SetFrameSlot(frame, tag, gNoRef);
  tag = gSymParent;
  SetFrameSlot(frame, tag, parentValue);
  tag = gSymImplementor;
  SetFrameSlot(frame, tag, implementorValue);
  for (const char* name : variables) {
    tag = Intern(name);
    SetFrameSlot(frame, tag, gNoRef);
  }
  return frame;
}

Ref MakeStringObject(const char* text) {
  return MakeString(text);
}

void ExecutionTest::SetUp() {
  InterpreterTest::SetUp();
  // The counters are global and would otherwise carry over from the test before.
  for (long& calls : gFreqNativeCalls)
    calls = 0;
  DefineGlobalNative("+", TestAdd, 2);
  DefineGlobalNative("-", TestSubtract, 2);
  DefineGlobalNative("*", TestMultiply, 2);
  DefineGlobalNative("div", TestDiv, 2);
  DefineGlobalNative("<", TestLessThan, 2);
  DefineGlobalNative(">", TestGreaterThan, 2);
  DefineGlobalNative(">=", TestGreaterOrEqual, 2);
  DefineGlobalNative("<=", TestLessOrEqual, 2);
  DefineGlobalNative("band", TestBitAnd, 2);
  DefineGlobalNative("bor", TestBitOr, 2);
  DefineGlobalNative("bnot", TestBitNot, 1);
  DefineGlobalNative("length", TestLength, 1);
  DefineGlobalNative("clone", TestClone, 1);
  DefineGlobalNative("LoopKind", TestLoopKind, 0);
  // Comes after the definitions, so that the natives are already in the function frame when the
  // table of frequent functions is set up.
  InitFreqFuncs();
  // The field is a plain Ref, so the collector has to know it as a root to keep the array alive
  // and the field up to date.
  AddGCRoot(fInstructionBinaries);
  fInstructionBinaries = MakeArray(0);
  gREPout = &fOutput;
}

void ExecutionTest::TearDown() {
  // Has to come first: it unlocks the binaries through fInstructionBinaries, which is cleared
  // further down, and takes back the ROM bounds.
  UseLoop(ELoop::kSlow);
  // gREPout points into this fixture and must not outlive it.
  gREPout = nullptr;
  ReplaceFreqFuncs(NILREF);
  gFramesBreakPoints = NILREF;
  gFramesBreakPointsEnabled = false;
  gAccurateStackTrace = false;
  gFramesFunctionProfilingEnabled = 0;
  gFramesFunctionProfiler = nullptr;
  gFramesFunctionProfilerData = nullptr;
  // Removes the head entry by name until the list is empty.
  while (gDeveloperNotified != nullptr)
    ForgetDeveloperNotified(gDeveloperNotified->name);
  fInstructionBinaries = NILREF;
  InterpreterTest::TearDown();
}

Ref ExecutionTest::MakeInstructions(const std::vector<uint8_t>& code) {
  RefVar instructionsClass(Intern("instructions"));
  RefVar instructions(AllocateBinary(instructionsClass, static_cast<long>(code.size())));
  // The data pointer of an empty vector may be null, which memcpy does not accept even for a size
  // of 0.
  if (!code.empty()) std::memcpy(BinaryData(instructions), code.data(), code.size());
  RefVar list(fInstructionBinaries);
  AddArraySlot(list, instructions);
  // UseLoop locks binaries only on a change between slow and locked, so one made while a locked
  // loop is current has to be locked here.
  if (fLoop != ELoop::kSlow) LockRef(instructions);
  return instructions;
}

Ref ExecutionTest::MakeCompactCodeBlock(const TAssembler& code, const RefVar& literals, long numArgs,
                                        long numLocals, const RefVar& argFrame) {
  RefVar instructions(MakeInstructions(code.Code()));
  RefVar codeBlockClass(Intern("CodeBlock"));
  RefVar block(AllocateArray(codeBlockClass, kCodeBlockSlotCount));
  // A raw pointer into the block, taken only after the last allocation, since a collection could
  // move the block.
  Ref* slots = Slots(block);
  slots[kCodeBlockClassSlot] = kPlainCodeBlockClass;
  slots[kCodeBlockInstructionsSlot] = instructions;
  slots[kCodeBlockLiteralsSlot] = literals;
  slots[kCodeBlockArgFrameSlot] = argFrame;
  // One integer holds both counts, the locals above the shift: 2 arguments and 3 locals give (3 <<
  // kNumArgsLocalsShift) | 2. numArgs must therefore stay below 1 << kNumArgsLocalsShift.
  slots[kCodeBlockNumArgsSlot] = MAKEINT((numLocals << kNumArgsLocalsShift) | numArgs);
  return block;
}

Ref ExecutionTest::MakeFrameCodeBlock(const TAssembler& code, const RefVar& literals, long numArgs,
                                      const RefVar& argFrame) {
  RefVar instructions(MakeInstructions(code.Code()));
  RefVar prototype(gCodeBlockPrototype);
  // The clone brings the map and the class slot with it, so only the other four slots are filled,
  // at the same indices as in the compact form.
  RefVar block(Clone(prototype));
  Ref* slots = Slots(block);
  slots[kCodeBlockInstructionsSlot] = instructions;
  slots[kCodeBlockLiteralsSlot] = literals;
  slots[kCodeBlockArgFrameSlot] = argFrame;
  slots[kCodeBlockNumArgsSlot] = MAKEINT(numArgs);
  return block;
}

void ExecutionTest::UseLoop(ELoop loop) {
  bool wasLocked = fLoop != ELoop::kSlow;
  bool locked = loop != ELoop::kSlow;
  // Only a change between slow and locked touches the binaries. Going from kFast to kFastROM locks
  // nothing again, so each binary holds one lock and one unlock releases it. Without a list, only
  // the bounds and the choice are set.
  if (wasLocked != locked && NOTNIL(fInstructionBinaries)) {
    for (long k = 0; k < Length(fInstructionBinaries); ++k) {
      Ref instructions = Slots(fInstructionBinaries)[k];
      if (locked) {
        LockRef(instructions);
      } else {
        UnlockRef(instructions);
      }
    }
  }
  if (loop == ELoop::kFastROM) {
    SetROMObjectAreaBounds(reinterpret_cast<uintptr_t>(gHeap->HeapStart()),
                           reinterpret_cast<uintptr_t>(gHeap->HeapEnd()));
  } else {
    // An empty range, so no heap object counts as part of the ROM's object area.
    SetROMObjectAreaBounds(0, 0);
  }
  ICacheClear();
  fLoop = loop;
}
