// The execution loops. One template holds every instruction once; `SlowRun` instantiates it with
// the per-instruction watchers (preemption, breakpoints, tracing, a fresh look at the instructions,
// which may move) and `FastRun` without them, with the integer paths of more frequent functions inline
// and, for code that cannot move (the ROM's, or locked), the shortcuts for functions in the ROM's object
// area. Both therefore give the same results for every instruction, apart from the differences that
// are written out below as `kFast && stableCode` branches: code compiled into the object heap runs in
// either loop with the same results. A third loop, `RunDecodedLoop` at the end, runs what the fast loop
// would from code blocks decoded once (DecodedBlocks.h), with the same results.
//
// Inside the loop the value-stack top, the instruction pointer and the literals live in locals. They
// are written back to the interpreter (`SAVE`) before anything that can allocate, throw, call or reach
// a preemption point, and read again afterwards; a heap pointer is never held across an allocation.
// Malformed code (an operand outside the literals, variables or instructions, a pop below the value
// stack) is refused with the invalid-instruction error rather than reaching outside its objects.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "base/UnicodeText.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/CallerRecords.h"
#include "interpreter/DecodedBlocks.h"
#include "interpreter/ForEachLoop.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/LookupCache.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectAccess.h"
#include "interpreter/ScriptExceptions.h"
#include "interpreter/StringBuilding.h"
#include "interpreter/Trace.h"
#include "interpreter/VariableLookup.h"
#include "kernel/KernelHost.h"
#include "objects/ArraySlots.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RichStrings.h"

namespace {

constexpr long kTraceLevelSlots = 2;
constexpr long kFindAndSetVarFlagsTopLevel = kSetVarLexical | kSetVarExistingGlobal | kSetVarCreateGlobal;
constexpr long kFindAndSetVarFlags = kSetVarLexical | kSetVarExistingGlobal | kSetVarCreateLocal;
constexpr UniChar kInkWordCharacter = 0xF700;

[[noreturn]] void ThrowStackFull() {
  Throw(exOutOfStack, nullptr, nullptr);
}

// Four handles holding NIL, taken when a loop starts and given back on every exit, exceptions
// included, so that lookups and calls can root their operands without taking handles each time.
class TScratchHandles {
 public:
  TScratchHandles() {
    for (RefHandle*& handle : fHandles)
      handle = AllocateRefHandle(NILREF, kHostHandleOwner);
  }
  ~TScratchHandles() {
    for (RefHandle* handle : fHandles)
      DisposeRefHandle(handle);
  }
  TScratchHandles(const TScratchHandles&) = delete;
  TScratchHandles& operator=(const TScratchHandles&) = delete;

  // A handle seen as a `RefVar`: both are one word that addresses the value.
  RefVar& operator[](int i) { return *reinterpret_cast<RefVar*>(&fHandles[i]); }

 private:
  RefHandle* fHandles[4];
};

// Names for the scratch handles' roles.
constexpr int kScratchFunction = 0;
constexpr int kScratchName = 1;
constexpr int kScratchReceiver = 2;
constexpr int kScratchImplementor = 3;

bool IsCompactCodeBlockRunning(TInterpreter* in) {
  return in->localsOnStack;
}

Ref* TopSlots(TInterpreter* in, long n) {
  return in->values.top - n;
}

// ---- Variables and lookups ---------------------------------------------------------------------

// find-var: the running activation's variable by name, then the global variables.
// find-var when the lookup cache's plain hit answers it: the name where `FindVariable` puts it and
// true with the value. Nothing is allocated or changed besides, so the loop need not reload anything.
// False, having only set the name, for anything else.
bool QuickFindVariable(TInterpreter* in, TScratchHandles& scratch, Ref symbol, Ref* value) {
  scratch[kScratchName] = symbol;
  if (in->traceLevel >= kTraceLevelSlots) return false;
  Ref context = in->state[kStateContext].Get();
  Ref key = in->localsOnStack && ISNIL(context) ? in->state[kStateReceiver].Get() : context;
  uint32_t hash;
  long found;
  return NOTNIL(key) && PlainSymbolHash(symbol, &hash) &&
         gGetVarCache->LookupPlain(key, symbol, hash, nullptr, value, &found) && found != 0;
}

Ref FindVariable(TInterpreter* in, TScratchHandles& scratch, Ref symbol) {
  RefVar& name = scratch[kScratchName];
  name = symbol;
  RefVar& context = in->state[kStateContext];
  RefVar& receiver = in->state[kStateReceiver];
  bool receiverOnly = IsCompactCodeBlockRunning(in) && ISNIL(context.Get());
  long found = 0;
  if (in->traceLevel < kTraceLevelSlots) {
    Ref value = XGetVariable(receiverOnly ? receiver : context, name, &found, !receiverOnly);
    if (found) return value;
  } else if (!receiverOnly || NOTNIL(receiver.Get())) {
    Ref value =
        receiverOnly ? GetVariable(receiver, name, &found, false) : GetVariable(context, name, &found, true);
    if (found) return value;
  }
  RefVar globals(gVarFrame);
  if (in->traceLevel >= kTraceLevelSlots) TraceGet(globals, globals, name);
  if (NOTNIL(globals.Get()) && FrameHasSlotRef(globals, name)) return GetFrameSlotRef(globals, name);
  ThrowExInterpreterWithSymbol(kInterpErrUndefinedVariable, name);
}

// The context that a compact code block without one gets for a variable it assigns: a clone of the
// ROM's `canonicalfakecontext` whose `_parent` is the receiver. Without the ROM's objects a frame of
// the three argument-frame slots takes its place.
Ref MakeFakeContext(const RefVar& receiver) {
  RefVar tag(gSymParent);
  if (NOTNIL(Rcanonicalfakecontext)) {
    RefVar canonical(Rcanonicalfakecontext);
    RefVar context(gHeap->Clone(canonical));
    SetFrameSlot(context, tag, receiver);
    return context;
  }
  RefVar context(AllocateFrame());
  tag = gSymNextArgFrame;
  SetFrameSlot(context, tag, gNoRef);
  tag = gSymParent;
  SetFrameSlot(context, tag, receiver);
  tag = gSymImplementor;
  SetFrameSlot(context, tag, gNoRef);
  return context;
}

// find-and-set-var: the value is on top of the value stack.
void FindAndSetVariable(TInterpreter* in, TScratchHandles& scratch, Ref symbol) {
  RefVar& name = scratch[kScratchName];
  name = symbol;
  RefVar value(in->PopValue());
  RefVar& context = in->state[kStateContext];
  bool topLevel = (StackBaseFlags(in->state[kStateStackBase].Get()) & kStackBaseTopLevel) != 0;
  if (IsCompactCodeBlockRunning(in) && ISNIL(context.Get())) {
    RefVar& receiver = in->state[kStateReceiver];
    long flags = kSetVarExistingGlobal | (topLevel ? kSetVarCreateGlobal : 0);
    if (SetVariableOrGlobal(receiver, name, value, flags)) return;
    RefVar fake(MakeFakeContext(receiver));
    SetFrameSlot(fake, name, value);
    in->state[kStateContext] = fake;
    return;
  }
  SetVariableOrGlobal(context, name, value, topLevel ? kFindAndSetVarFlagsTopLevel : kFindAndSetVarFlags);
}

// ---- Objects ------------------------------------------------------------------------------------

// set-lex-scope: the function on top becomes a closure over the running activation's environment.
void SetLexScopeInstruction(TInterpreter* in) {
  RefVar function(in->PopValue());
  if (!ISREALPTR(function.Get()) || !ObjectPtr(function)->IsSlotted() ||
      Length(function) <= kCodeBlockArgFrameSlot) {
    ThrowBadTypeWithFrameData(kFramesErrNotAFunction, function);
  }
  RefVar closure(gHeap->Clone(function));
  RefVar argFrame(Slots(closure)[kCodeBlockArgFrameSlot]);
  if (NOTNIL(argFrame.Get())) {
    RefVar& context = in->state[kStateContext];
    RefVar& receiver = in->state[kStateReceiver];
    RefVar& implementor = in->state[kStateImplementor];
    if (IsCompactCodeBlockRunning(in)) {
      argFrame = MakeClosureArgFrame(argFrame, context, receiver, implementor);
    } else {
      if (!IsFrame(argFrame) || Length(argFrame) < kArgFrameFirstArgumentSlot)
        ThrowBadTypeWithFrameData(kFramesErrNotAFrame, argFrame);
      argFrame = gHeap->Clone(argFrame);
      Ref* slots = Slots(argFrame);
      slots[kArgFrameNextArgFrameSlot] = context.Get();
      slots[kArgFrameParentSlot] = receiver.Get();
      slots[kArgFrameImplementorSlot] = implementor.Get();
    }
    Slots(closure)[kCodeBlockArgFrameSlot] = argFrame.Get();
  }
  in->PushValue(closure);
}

// make-frame and make-array with n element values: the deepest value goes to slot 0.
void FillFromStack(TInterpreter* in, Ref object, long n) {
  if (Length(object) < n) ThrowInterpreterError(kInterpErrBadInstruction);
  Ref* slots = Slots(object);
  const Ref* values = TopSlots(in, n);
  for (long k = 0; k < n; ++k)
    slots[k] = values[k];
  in->values.top -= n;
}

void MakeFrameInstruction(TInterpreter* in, long n) {
  RefVar map(in->PopValue());
  if (!IsArray(map)) ThrowBadTypeWithFrameData(kFramesErrNotAnArray, map);
  RefVar frame(AllocateFrameWithMap(map));
  FillFromStack(in, frame, n);
  in->PushValue(frame);
}

void MakeArrayInstruction(TInterpreter* in, long n) {
  RefVar arrayClass(in->PopValue());
  if (n == kMakeArrayWithSize) {
    Ref size = in->PopValue();
    if (!ISINT(size)) _RINTError(size);
    RefVar array(AllocateArray(arrayClass, static_cast<long>(RINT(size))));
    in->PushValue(array);
    return;
  }
  RefVar array(AllocateArray(arrayClass, n));
  FillFromStack(in, array, n);
  in->PushValue(array);
}

void GetPathInstruction(TInterpreter* in, long b) {
  RefVar path(in->PopValue());
  RefVar object(in->PopValue());
  if (ISNIL(object.Get())) {
    if (b != 0) ThrowExFramesWithBadValue(kFramesErrPathFailed, path);
    in->PushValue(NILREF);
    return;
  }
  if (in->traceLevel >= kTraceLevelSlots) TraceGet(object, object, path);
  RefVar value(GetFramePath(object, path));
  in->PushValue(value);
}

void SetPathInstruction(TInterpreter* in, long b) {
  RefVar value(in->PopValue());
  RefVar path(in->PopValue());
  RefVar object(in->PopValue());
  if (in->traceLevel >= kTraceLevelSlots) TraceSet(object, object, path, value);
  if (IsCompactCodeBlockRunning(in) && !InROMObjectArea(in->instructions->ref)) {
    SetFramePath(object, path, value);
  } else {
    SetFramePathFor1XFunctions(object, path, value);
  }
  if (b != 0) in->PushValue(value);
}

void IterNextInstruction(TInterpreter* in) {
  RefVar iterator(in->PopValue());
  ForEachLoopNext(iterator);
}

void IterDoneInstruction(TInterpreter* in) {
  RefVar iterator(in->PopValue());
  bool done = ForEachLoopDone(iterator);
  in->PushValue(MAKEBOOLEAN(done));
}

// ---- Frequent functions -------------------------------------------------------------------------

// = and <>: words compared unless one is an object; reals by value, an integer against a real by
// value, other objects by identity (symbols by name).
bool FreqEqual(const RefVar& a, const RefVar& b) {
  Ref x = a.Get();
  Ref y = b.Get();
  if (!ISREALPTR(x) && !ISREALPTR(y)) return x == y;
  bool xReal = IsReal(x);
  bool yReal = IsReal(y);
  if (xReal && yReal) return CoerceToDouble(a) == CoerceToDouble(b);
  if (!xReal && !yReal) return EQRef(x, y);
  const RefVar& real = xReal ? a : b;
  Ref other = xReal ? y : x;
  if (!ISINT(other)) return false;
  return CoerceToDouble(real) == static_cast<double>(RINT(other));
}

// The running function is a frame-form code block: reading at the length gives the terminator, and
// storing the character 0 cuts the text.
bool FrameFormRunning(TInterpreter* in) {
  return !IsCompactCodeBlockRunning(in);
}

// aref (object, index): an array's element or a string's character.
Ref FreqAref(TInterpreter* in, const RefVar& object, Ref index) {
  if (!ISINT(index)) _RINTError(index);
  long i = static_cast<long>(RINT(index));
  if (!ISREALPTR(object.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  ObjHeader* header = ObjectPtr(object);
  if (header->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  if (header->IsSlotted()) {
    if (i < 0 || i >= UnsafeArrayLength(header)) ThrowOutOfBounds(object, i);
    return header->Slots()[i];
  }
  if (!IsString(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  TRichString text(object);
  long length = text.TextCount();
  if (i >= 0 && i < length) return MAKECHAR(text.GetChar(i));
  if (i == length && FrameFormRunning(in)) return MAKECHAR(0);
  ThrowOutOfBounds(object, i);
}

// setAref (object, index, value): the value is also the result.
void FreqSetAref(TInterpreter* in, const RefVar& object, Ref index, const RefVar& value) {
  if (!ISINT(index)) _RINTError(index);
  long i = static_cast<long>(RINT(index));
  if (!ISREALPTR(object.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  ObjHeader* header = ObjectPtr(object);
  if (header->IsFrame()) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  if (header->IsSlotted()) {
    SetArraySlotRef(object, i, value);
    return;
  }
  if (!IsString(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  if (!ISCHAR(value.Get())) _RCHARError(value);
  UniChar c = RCHAR(value.Get());
  TRichString text(object);
  long length = text.TextCount();
  bool inside = i >= 0 && i < length;
  if (inside && c != 0 && c != kInkWordCharacter) {
    text.SetChar(i, c);
    return;
  }
  if (c == 0 && FrameFormRunning(in) && i >= 0 && i <= length) {
    text.DeleteRange(i, length - i);
    return;
  }
  if (!inside) ThrowOutOfBounds(object, i);
  RefVar error(AllocateFrame());
  RefVar tag(Intern("errorCode"));
  SetFrameSlot(error, tag, MAKEINT(kInterpErrBadStringCharacter));
  tag = Intern("value");
  SetFrameSlot(error, tag, value);
  ThrowRefException(exInterpreterWithFrameData, error);
}

// ---- The fast loop's calls ----------------------------------------------------------------------

// The slots of an array in the ROM's object area long enough to be a native function or a compact
// code block; null for anything else, which takes the general path.
const Ref* RomFunctionSlots(Ref function) {
  if (!ISPTR(function)) return nullptr;
  ObjHeader* object = FastObjectPtr(function);
  if (!object->IsArray()) return nullptr;
  long count = UnsafeArrayLength(object);
  Ref functionClass = count > 0 ? object->Slots()[0] : NILREF;
  if (functionClass == kPlainCFunctionClass && count > kCFunctionNumArgsSlot) return object->Slots();
  if (functionClass == kPlainCodeBlockClass && count >= kCodeBlockSlotCount) return object->Slots();
  return nullptr;
}

// A native in the ROM's object area runs without an activation of its own; a compact code block
// there is entered directly. Anything else goes through `Call`. Answers true when the activation
// changed.
bool FastDoCall(TInterpreter* in, const RefVar& f, long n) {
  Ref function = f.Get();
  if (InROMObjectArea(function)) {
    const Ref* slots = RomFunctionSlots(function);
    if (slots == nullptr) return !in->Call(f, n);
    if (slots[0] == kPlainCFunctionClass) {
      if (slots[kCFunctionNumArgsSlot] != MAKEINT(n)) ThrowInterpreterError(kInterpErrWrongArgCount);
      long resume = in->pc;
      in->isSend = 0;
      Ref result = in->CallCFuncPtr(HostFunctionAddress(slots[kCFunctionPtrSlot]), n);
      in->values.top -= n;
      in->PushValue(result);
      in->pc = resume;
      in->SetFlags();
      return false;
    }
    if (slots[0] == kPlainCodeBlockClass) {
      in->state[kStatePC] = MAKEINT(in->pc);
      in->state = in->control.NewState();
      in->CallPlainCodeBlock(f, n, 0);
      return true;
    }
  }
  return !in->Call(f, n);
}

bool FastDoSend(TInterpreter* in, const RefVar& receiver, const RefVar& implementor, const RefVar& f,
                long n) {
  Ref function = f.Get();
  if (InROMObjectArea(function)) {
    const Ref* slots = RomFunctionSlots(function);
    if (slots == nullptr) return !in->Send(receiver, implementor, f, n);
    if (slots[0] == kPlainCFunctionClass) {
      if (slots[kCFunctionNumArgsSlot] != MAKEINT(n)) ThrowInterpreterError(kInterpErrWrongArgCount);
      in->state[kStatePC] = MAKEINT(in->pc);
      in->state = in->control.NewState();
      in->state[kStateFunction] = f;
      in->state[kStatePC] = MAKEINT(-1);
      in->state[kStateReceiver] = receiver;
      in->state[kStateImplementor] = implementor;
      in->state[kStateStackBase] = MakeStackBaseWord(in->values.Count() - n, 0);
      in->isSend = 1;
      Ref result = in->CallCFuncPtr(HostFunctionAddress(slots[kCFunctionPtrSlot]), n);
      in->values.top -= n;
      in->PushValue(result);
      in->LeaveState();
      return false;
    }
    if (slots[0] == kPlainCodeBlockClass) {
      in->state[kStatePC] = MAKEINT(in->pc);
      in->state = in->control.NewState();
      in->state[kStateReceiver] = receiver;
      in->state[kStateImplementor] = implementor;
      in->CallPlainCodeBlock(f, n, kCallFlagSend);
      return true;
    }
  }
  return !in->Send(receiver, implementor, f, n);
}

// ---- Quick calls and returns between compact code blocks ----------------------------------------

// What the loop keeps of an activation's instructions and literals.
struct SLiterals {
  const Ref* slots;
  long count;
};

// The slots of a literals array; none for anything else (a function without literals holds NIL).
inline SLiterals LiteralsOf(Ref literalArray) {
  if (ISREALPTR(literalArray)) {
    ObjHeader* object = FastObjectPtr(literalArray);
    if (object->IsSlotted()) return {object->Slots(), UnsafeArrayLength(object)};
  }
  return {nullptr, 0};
}

struct SRegisters {
  const uint8_t* code;
  const uint8_t* end;
  SLiterals literals;
  // The record the registers came from, when they did (see `TakeUpEntered`).
  SCallerRecord* record = nullptr;
};

// The header of the object a pointer reference addresses when that object is a plain one: neither a
// forwarding object nor a fault block (an array of the fault-block class). Null for anything else,
// which takes the general way. One read of the header word decides most cases.
inline ObjHeader* PlainHeader(Ref r) {
  if (!ISPTR(r)) return nullptr;
  ObjHeader* object = PointerRefAddress(r);
  uint64_t word = object->sizeAndFlags;
  if ((word & kObjForward) != 0) return nullptr;
  if ((word & kObjKindMask) == kArrayObject && object->objClass == kFaultBlockClass) return nullptr;
  return object;
}

// The quick ways read each object header once: one mask of the header word tells a plain object of
// the kind wanted (not forwarded), and a comparison of the whole word bounds its size.
constexpr uint64_t SizeWord(long bytes) {
  return static_cast<uint64_t>(bytes) << 8;
}

// The slots of a compact code block that the quick ways accept: a heap object that is slotted, not
// forwarded and not of the fault-block class, with all the slots of a code block and that class in
// slot 0 (an array, or the frame that the compiler clones from its prototype). Null for anything
// else, which takes the general way.
inline const Ref* QuickCodeBlockSlots(Ref function) {
  if (!ISPTR(function)) [[unlikely]]
    return nullptr;
  ObjHeader* object = PointerRefAddress(function);
  uint64_t word = object->sizeAndFlags;
  if ((word & (kObjForward | kObjSlotted)) != kObjSlotted) [[unlikely]]
    return nullptr;
  if (word < SizeWord(kObjHeaderSize + 8 * kCodeBlockSlotCount)) [[unlikely]]
    return nullptr;
  if (object->objClass == kFaultBlockClass) [[unlikely]]
    return nullptr;
  const Ref* slots = object->Slots();
  if (slots[kCodeBlockClassSlot] != kPlainCodeBlockClass) [[unlikely]]
    return nullptr;
  return slots;
}

// The loop's registers for a compact code block whose slots were checked: its instructions when they
// are a plain binary (not indirect, not forwarded) holding at least `pc` bytes, and its literals. False
// for any other instructions. *common tells whether the literals were set as well: they are a plain
// array or NIL and the instructions are neither locked nor read-only, which is what code in the object
// heap has; `LoadUncommonRegisters` handles the rest. Only the loop's own registers are written.
inline bool QuickCodeRegisters(const Ref* slots, long pc, SRegisters* registers, bool* common) {
  Ref code = slots[kCodeBlockInstructionsSlot];
  if (!ISPTR(code)) [[unlikely]]
    return false;
  ObjHeader* instructions = PointerRefAddress(code);
  uint64_t word = instructions->sizeAndFlags;
  long length = static_cast<long>(word >> 8) - kObjHeaderSize;
  if ((word & (kObjForward | kObjKindMask)) != kBinaryObject) [[unlikely]]
    return false;
  if (length < pc) [[unlikely]]
    return false;
  *common = false;
  if ((word & (kObjLocked | kObjReadOnly)) != 0) [[unlikely]]
    return true;
  Ref literalArray = slots[kCodeBlockLiteralsSlot];
  if (ISPTR(literalArray)) [[likely]] {
    ObjHeader* object = PointerRefAddress(literalArray);
    if ((object->sizeAndFlags & (kObjForward | kObjSlotted)) != kObjSlotted) [[unlikely]]
      return true;
    if (object->objClass == kFaultBlockClass) [[unlikely]]
      return true;
    registers->literals = {object->Slots(), UnsafeArrayLength(object)};
  } else {
    if (ISMAGICPTR(literalArray)) [[unlikely]]
      return true;
    registers->literals = {nullptr, 0};
  }
  *common = true;
  return true;
}

// The rest of the register load when `QuickCodeRegisters` found it uncommon: the stable-instructions
// and fast-loop flags as `SetFlags` sets them, and the literals. Out of line, so that the common way
// keeps fewer values in registers.
[[gnu::noinline]] bool LoadUncommonRegisters(TInterpreter* in, const Ref* slots, SRegisters* registers) {
  Ref code = slots[kCodeBlockInstructionsSlot];
  uint64_t flags = PointerRefAddress(code)->Flags();
  bool stable = (flags & (kObjLocked | kObjReadOnly)) != 0 && InstructionsCannotMove(code, flags);
  in->instructionsStable = stable;
  bool unwatched = !gAccurateStackTrace && in->traceLevel == 0 && !gFramesBreakPointsEnabled;
  in->fastLoop = stable && unwatched;
  in->movableCodeFast = !stable && gPreDecodedPath && unwatched;
  registers->literals = LiteralsOf(slots[kCodeBlockLiteralsSlot]);
  return true;
}

// The interpreter's registers for the new current state, a compact code block whose registers
// `QuickCodeRegisters` has loaded: as `SetFlags` sets them. The quick ways never run while calls are
// profiled, the one condition of `SetFastLoopFlag` that `heapCodeFlags` leaves out.
inline bool LoadPlainRegisters(TInterpreter* in, const Ref* slots, long stackBase, bool common,
                               SRegisters* registers) {
  Ref code = slots[kCodeBlockInstructionsSlot];
  in->instructions->ref = code;
  in->literals->ref = slots[kCodeBlockLiteralsSlot];
  ObjHeader* instructions = PointerRefAddress(code);
  const auto* start = reinterpret_cast<const uint8_t*>(instructions->Data());
  registers->code = start;
  registers->end = start + UnsafeBinaryLength(instructions);
  in->stackBase = stackBase;
  if (!common) [[unlikely]] {
    in->localsOnStack = true;
    return LoadUncommonRegisters(in, slots, registers);
  }
  in->SetHeapCodeFlags();
  return true;
}

// Records where the code block of the state whose first word is `words` keeps its instructions and
// literals, as its registers were just loaded in the common way (see CallerRecords.h). Code whose
// instructions or literals are not of the classes the compiler gives them goes unrecorded: only writes
// into those classes make records stale (CodeGeneration.h).
inline void RecordCaller(const TIntrpStack& control, const Ref* words, Ref function, const Ref* slots,
                         const SRegisters& registers) {
  if (reinterpret_cast<const ObjHeader*>(registers.code)[-1].objClass != RSSYMinstructions) [[unlikely]]
    return;
  if (registers.literals.slots != nullptr &&
      reinterpret_cast<const ObjHeader*>(registers.literals.slots)[-1].objClass != RSSYMliterals) [[unlikely]]
    return;
  // Writes into the code block must count before the record may stand for its slots.
  if (gObjectWriteHook == nullptr) [[unlikely]]
    WatchFunctionWrites();
  SCallerRecord& record = CallerRecordAt(control.base, words);
  record.lookupChanges = gLookupChanges;
  record.state = words;
  record.function = function;
  record.instructions = slots[kCodeBlockInstructionsSlot];
  record.literalArray = slots[kCodeBlockLiteralsSlot];
  record.code = registers.code;
  record.end = registers.end;
  record.literals = registers.literals.slots;
  record.literalCount = registers.literals.count;
  record.block = nullptr;
}

// Whether `record` was made for the state whose first word is `words` running `function`, and holds
// still: the lookup changes are the same (so no object has moved or changed size since it was made,
// and the code block it names is still that plain object, whose slots follow), the code block still
// has its class, so that it still holds the instructions and literals recorded (see `SCallerRecord`),
// and those instructions are still neither locked nor read-only (their header lies just before
// them). An empty record names no state.
inline bool RecordHolds(const SCallerRecord& record, const Ref* words, Ref function) {
  if (record.state != words || record.lookupChanges != gLookupChanges || record.function != function)
    return false;
  if (PointerRefAddress(function)->Slots()[kCodeBlockClassSlot] != kPlainCodeBlockClass) [[unlikely]]
    return false;
  uint64_t instructionFlags = reinterpret_cast<const ObjHeader*>(record.code)[-1].sizeAndFlags;
  return (instructionFlags & (kObjLocked | kObjReadOnly)) == 0;
}

// The interpreter's registers for the new current state from its code block's record, as the common
// way of `LoadPlainRegisters` sets them.
inline void LoadRecordedRegisters(TInterpreter* in, SCallerRecord& record, long stackBase,
                                  SRegisters* registers) {
  in->instructions->ref = record.instructions;
  in->literals->ref = record.literalArray;
  in->stackBase = stackBase;
  in->SetHeapCodeFlags();
  registers->code = record.code;
  registers->end = record.end;
  registers->literals = {record.literals, record.literalCount};
  registers->record = &record;
}

// Whether the compact code block whose slots are given may be entered by a quick call of n arguments:
// it takes n arguments and has no argument frame, and the value stack has room for its locals, whose
// count is set. The control stack's room is the caller's to check.
inline bool QuickEntryFits(const TInterpreter* in, const Ref* slots, long n, long* localCount) {
  // A non-negative integer whose argument count (bits 0-15) is n: one mask and one comparison. The
  // shift of n keeps all its bits, so that no n outside 0 to 0xFFFF matches.
  constexpr Ref kNumArgsCheck =
      static_cast<Ref>(uint64_t{1} << 63) | kTagMask | MAKEINT(kNumArgsArgumentMask);
  Ref numArgs = slots[kCodeBlockNumArgsSlot];
  if ((numArgs & kNumArgsCheck) != static_cast<Ref>(static_cast<uint64_t>(n) << 2)) [[unlikely]]
    return false;
  if (slots[kCodeBlockArgFrameSlot] != NILREF) [[unlikely]]
    return false;
  long locals = static_cast<long>(RINT(numArgs)) >> kNumArgsLocalsShift;
  if (locals != 0 && in->values.limit - in->values.top < locals) [[unlikely]]
    return false;
  *localCount = locals;
  return true;
}

// The changes of a quick call once everything was checked, as `Call`/`Send` and `CallPlainCodeBlock`
// make them: the caller's pc saved, the new state pushed with its views, the pc at 0 and the locals
// NIL. Answers the new state's stack base.
// A push that its caller links at once (`LinkReturn`) leaves the link at its place to it.
// The caller's pc and value-stack top are the interpreter's unless given (the pre-decoded loop's
// remembered call passes its own, not having saved them).
template <bool kLinkedAfter = false>
[[gnu::always_inline]] inline long PushQuickState(TInterpreter* in, Ref function, long n, long localCount,
                                                  const RefVar* receiver, const RefVar* implementor,
                                                  Ref* valuesTop, long pc) {
  TIntrpStack& control = in->control;
  Ref* words = control.top;
  if (!kLinkedAfter) ForgetReturnLinkAt(control.base, words);
  in->state[kStatePC] = MAKEINT(pc);
  Ref* newTop = words + kStateWords;
  control.top = newTop;
  // The base fits the stack-base word's 24 bits (n is at most 0xFFFF), so it is kept as it is.
  long base = (valuesTop - in->values.base) - n - kArgFrameFirstArgumentSlot;
  words[kStatePC] = NILREF;
  words[kStateFunction] = function;
  words[kStateContext] = NILREF;
  if (receiver != nullptr) {
    words[kStateImplementor] = implementor->Get();
    words[kStateReceiver] = receiver->Get();
  } else {
    words[kStateImplementor] = NILREF;
    words[kStateReceiver] = NILREF;
  }
  words[kStateStackBase] = MakeStackBaseWord(base, kStackBaseLocalsOnStack);
  // The pre-decoded loop's running state is the top one, so for its remembered calls by name the new
  // state's views begin where the running state's end.
  Ref** viewsEnd = kLinkedAfter && receiver == nullptr ? reinterpret_cast<Ref**>(in->state) + 2 * kStateWords
                                                       : control.views + (newTop - control.base);
  if (viewsEnd > control.viewsFilled) control.Fill();
  in->state = reinterpret_cast<RefVar*>(viewsEnd - kStateWords);
  in->pc = 0;
  for (long k = 0; k < localCount; ++k)
    *valuesTop++ = NILREF;
  in->values.top = valuesTop;
  return base;
}

// A quick call whose code block has no record that holds for the new state: its slots and registers
// looked at in full, and the record made afresh.
[[gnu::noinline]] bool EnterUnrecorded(TInterpreter* in, Ref function, long n, const RefVar* receiver,
                                       const RefVar* implementor, SRegisters* registers) {
  const Ref* slots = QuickCodeBlockSlots(function);
  if (slots == nullptr) [[unlikely]]
    return false;
  long localCount;
  if (in->control.limit - in->control.top < kStateWords || !QuickEntryFits(in, slots, n, &localCount))
      [[unlikely]]
    return false;
  bool common = true;
  if (!QuickCodeRegisters(slots, 0, registers, &common)) [[unlikely]]
    return false;
  Ref* words = in->control.top;
  long base = PushQuickState(in, function, n, localCount, receiver, implementor, in->values.top, in->pc);
  LoadPlainRegisters(in, slots, base, common, registers);
  if (common && gPreDecodedPath) RecordCaller(in->control, words, function, slots, *registers);
  return true;
}

// A call (receiver null) or send of a compact code block without an argument frame while nothing
// watches calls: the steps of `Call`/`Send` and `CallPlainCodeBlock` for it, and the register load,
// at once. Answers false, having changed nothing in the interpreter, for anything else (the general
// way then runs, and also raises every error).
[[gnu::always_inline]] inline bool QuickEnter(TInterpreter* in, Ref function, long n, const RefVar* receiver,
                                              const RefVar* implementor, SRegisters* registers) {
  if (FramesProfilingActive()) [[unlikely]]
    return false;
  // A state at this place that ran the same code block before left a record of its registers. A
  // record is made only for a state that was pushed, and every control stack has the same size, so a
  // record that holds also tells that the state fits.
  Ref* words = in->control.top;
  SCallerRecord& record = CallerRecordAt(in->control.base, words);
  if (RecordHolds(record, words, function)) [[likely]] {
    const Ref* slots = PointerRefAddress(function)->Slots();
    long localCount;
    if (QuickEntryFits(in, slots, n, &localCount)) [[likely]] {
      long base = PushQuickState(in, function, n, localCount, receiver, implementor, in->values.top, in->pc);
      LoadRecordedRegisters(in, record, base, registers);
      return true;
    }
  }
  return EnterUnrecorded(in, function, n, receiver, implementor, registers);
}

// The first changes of a quick return once everything was checked: the result (on top of the value
// stack, whose top is `top`) in its place and the state popped; answers the popped state's first
// word, the caller's state words ending there.
inline Ref* PopToCaller(TInterpreter* in, const Ref* top, long pc, long resultSlot) {
  Ref* valuesBase = in->values.base;
  valuesBase[resultSlot] = top[-1];
  in->values.top = valuesBase + resultSlot + 1;
  TIntrpStack& control = in->control;
  Ref* words = control.top - kStateWords;
  control.top = words;
  // The state register views the top state (`QuickReturn` has checked it), and every push of a state
  // writes its views, so the views of the state below lie just below.
  in->state -= kStateWords;
  in->pc = pc;
  return words;
}

// A quick return whose caller has no record that holds: the caller's slots and registers looked at in
// full, and its record made afresh.
[[gnu::noinline]] bool LeaveUnrecorded(TInterpreter* in, const Ref* top, Ref function, long pc,
                                       long resultSlot, SRegisters* registers) {
  const Ref* slots = QuickCodeBlockSlots(function);
  if (slots == nullptr) [[unlikely]]
    return false;
  bool common;
  if (!QuickCodeRegisters(slots, pc, registers, &common)) [[unlikely]]
    return false;
  Ref* words = PopToCaller(in, top, pc, resultSlot);
  LoadPlainRegisters(in, slots, StackBaseOf(words[kStateStackBase - kStateWords]), common, registers);
  if (common && gPreDecodedPath) RecordCaller(in->control, words - kStateWords, function, slots, *registers);
  return true;
}

// A return from a compact code block to a compact code block while nothing watches returns and no
// handler record ends with it: the steps of `Return` and the register load at once, with the value
// stack's top at `top` (the interpreter's may not have been saved yet: it is the caller's after).
// Answers false, having changed nothing in the interpreter, for anything else.
[[gnu::always_inline]] inline bool QuickReturn(TInterpreter* in, const Ref* top, SRegisters* registers) {
  if (FramesProfilingActive()) [[unlikely]]
    return false;
  TIntrpStack& control = in->control;
  long used = control.top - control.base;
  if (used < 2 * kStateWords) [[unlikely]]
    return false;
  Ref** stateViews = control.views + (used - kStateWords);
  if (reinterpret_cast<RefVar*>(stateViews) != in->state) [[unlikely]]
    return false;
  Ref* words = control.top - kStateWords;
  Ref* callerWords = words - kStateWords;
  Ref stackBaseWord = words[kStateStackBase];
  Ref callerStackBase = callerWords[kStateStackBase];
  Ref savedPC = callerWords[kStatePC];
  // Both activations keep their variables on the stack; the saved pc is a non-negative integer.
  constexpr Ref kPCCheck = static_cast<Ref>(uint64_t{1} << 63) | kTagMask;
  if ((stackBaseWord & callerStackBase & kStackBaseLocalsOnStack) == 0) [[unlikely]]
    return false;
  if ((savedPC & kPCCheck) != 0) [[unlikely]]
    return false;
  if (in->handlersControlPosition >= used - kStateWords && NOTNIL(in->handlers->ref)) [[unlikely]]
    return false;
  // The result's place, the activation's first argument, lies on the stack above its bottom and at
  // or below its top, which holds a value. (An activation whose first argument lies at the bottom
  // returns the general way.)
  long valueCount = top - in->values.base;
  long resultSlot = StackBaseOf(stackBaseWord) + kArgFrameFirstArgumentSlot;
  if (static_cast<unsigned long>(resultSlot - 1) >= static_cast<unsigned long>(valueCount)) [[unlikely]]
    return false;
  Ref function = callerWords[kStateFunction];
  long pc = static_cast<long>(RINT(savedPC));
  SCallerRecord& record = CallerRecordAt(control.base, callerWords);
  if (RecordHolds(record, callerWords, function) && pc <= record.end - record.code) [[likely]] {
    PopToCaller(in, top, pc, resultSlot);
    LoadRecordedRegisters(in, record, StackBaseOf(callerStackBase), registers);
    return true;
  }
  // The full way fills registers of its own, so that the caller's may stay out of memory.
  SRegisters full;
  if (!LeaveUnrecorded(in, top, function, pc, resultSlot, &full)) return false;
  *registers = full;
  return true;
}

// ---- Global functions by call site ---------------------------------------------------------

// A call instruction names its global function by the symbol on top of the stack. Each call site (the
// address of its instruction) remembers the symbol it last called by and the slot of the global
// functions frame that held that symbol's function. The slot is read afresh at every call, so a
// function redefined in place is seen at once; the rest holds while nothing has moved or changed size
// (the code generation), the global functions frame and its map are the same and no map's offsets have
// changed (the offset cache's generation). Any other case takes `GlobalFunctionOrNil` and renews the
// site. Host memory only, used while the recorded paths are on (CallerRecords.h).
struct SCallSite {
  const uint8_t* site = nullptr;
  Ref symbol = 0;
  Ref frame = 0;
  const ObjHeader* object = nullptr;  // the frame's object, past a forwarding object
  Ref map = 0;
  const Ref* slot = nullptr;
  unsigned long generation = 0;
  uint32_t offsetGeneration = 0;
};
constexpr long kCallSiteCount = 512;
SCallSite gCallSites[kCallSiteCount];

inline SCallSite& CallSiteOf(const uint8_t* site) {
  auto key = reinterpret_cast<uintptr_t>(site);
  return gCallSites[(key ^ (key >> 9)) & (kCallSiteCount - 1)];
}

// The function the call at `site` finds for `symbol`, as `GlobalFunctionOrNil` answers it, and the
// site renewed when the global functions frame holds the symbol. Out of line: the remembered way stays
// small.
[[gnu::noinline]] Ref LookUpGlobalFunctionAt(const uint8_t* site, Ref symbol) {
  Ref function = GlobalFunctionOrNil(symbol);
  if (!gPreDecodedPath || ISNIL(function) || !ISPTR(symbol)) return function;
  // A frame that grew by moving is reached through the forwarding object left at its old place.
  Ref frame = gFunctionFrame;
  if (!ISPTR(frame)) return function;
  ObjHeader* object = PointerRefAddress(frame);
  if ((object->sizeAndFlags & kObjForward) != 0) object = PlainHeader(object->objClass);
  if (object == nullptr || (object->sizeAndFlags & (kObjForward | kObjKindMask)) != kFrameObject)
    return function;
  long offset = FindOffset(object->objClass, symbol);
  if (offset < 0 || offset >= UnsafeArrayLength(object) || object->Slots()[offset] != function)
    return function;
  CallSiteOf(site) = {site,
                      symbol,
                      frame,
                      object,
                      object->objClass,
                      object->Slots() + offset,
                      gCodeGeneration,
                      gFindOffsetCacheGeneration};
  return function;
}

// The global function called by `symbol` at `site`: from the site's record while it holds.
inline Ref GlobalFunctionAt(const uint8_t* site, Ref symbol) {
  const SCallSite& entry = CallSiteOf(site);
  if (entry.site == site && entry.symbol == symbol && entry.generation == gCodeGeneration &&
      entry.frame == gFunctionFrame && entry.offsetGeneration == gFindOffsetCacheGeneration &&
      entry.object->objClass == entry.map) [[likely]]
    return *entry.slot;
  return LookUpGlobalFunctionAt(site, symbol);
}

// A frequent function without its inline integer path: the other inline rows (aref, setAref, =, not,
// <>, and + and - of other numbers), or a call of the row's global function as invoke makes it.
// Answers true when a code-block activation was entered.
template <bool kFast>
bool FreqFunction(TInterpreter* in, TScratchHandles& scratch, long b) {
  long n = gFreqFuncInfo[b].numArgs;
  bool traced = !kFast && b <= kFreqNotEqual && in->traceLevel > 0;
  if (traced) TraceFreqCall(b);
  Ref* args = in->values.top - n;
  Ref result;
  switch (b) {
    case kFreqAdd:
    case kFreqSubtract:
      if (ISINT(args[0]) && ISINT(args[1])) {
        result = MAKEINT(b == kFreqAdd ? RINT(args[0]) + RINT(args[1]) : RINT(args[0]) - RINT(args[1]));
        break;
      } else {
        // Other numbers go straight to the arithmetic of + and -, with no activation of their own.
        RefVar& x = scratch[kScratchReceiver];
        RefVar& y = scratch[kScratchImplementor];
        x = args[0];
        y = args[1];
        result = b == kFreqAdd ? NumberAdd(x, y) : NumberSubtract(x, y);
        break;
      }
    case kFreqAref: {
      RefVar& object = scratch[kScratchReceiver];
      object = args[0];
      result = FreqAref(in, object, args[1]);
      break;
    }
    case kFreqSetAref: {
      RefVar& object = scratch[kScratchReceiver];
      RefVar& value = scratch[kScratchImplementor];
      object = args[0];
      value = args[2];
      FreqSetAref(in, object, args[1], value);
      result = value.Get();
      break;
    }
    case kFreqEqual:
    case kFreqNotEqual: {
      RefVar& x = scratch[kScratchReceiver];
      RefVar& y = scratch[kScratchImplementor];
      x = args[0];
      y = args[1];
      bool equal = FreqEqual(x, y);
      result = MAKEBOOLEAN(b == kFreqEqual ? equal : !equal);
      break;
    }
    case kFreqNot:
      result = MAKEBOOLEAN(ISNIL(args[0]));
      break;
    default: {
      RefVar& function = scratch[kScratchFunction];
      function = GetArraySlotRef(gFreqFuncs, b);
      if (kFast && in->instructionsStable) {
        return FastDoCall(in, function, n);
      } else {
        if (in->traceLevel > 0) TraceApply(function, n);
        return !in->Call(function, n);
      }
    }
  }
  in->values.top -= n;
  *in->values.top++ = result;
  if (traced) TraceReturn(true);
  return false;
}

// ---- Integer results of frequent functions ---------------------------------------------------

// The integer results of the frequent functions that both loops compute without a call: rows 7 and 9
// to 16 on two integers, exactly as their natives compute them (two's-complement words wrapped to the
// integer range). Answers false when there is no such result: another row, or div by zero.
inline bool FreqIntegerResult(long b, Ref x, Ref y, Ref* result) {
  uint64_t p = static_cast<uint64_t>(RINT(x));
  uint64_t q = static_cast<uint64_t>(RINT(y));
  switch (b) {
    case kFreqMultiply:
      *result = MAKEINT(static_cast<int64_t>(p * q));
      return true;
    case kFreqDiv:
      if (q == 0) return false;
      *result = MAKEINT(RINT(x) / RINT(y));
      return true;
    case kFreqLessThan:
      *result = MAKEBOOLEAN(RINT(x) < RINT(y));
      return true;
    case kFreqGreaterThan:
      *result = MAKEBOOLEAN(RINT(x) > RINT(y));
      return true;
    case kFreqGreaterOrEqual:
      *result = MAKEBOOLEAN(RINT(x) >= RINT(y));
      return true;
    case kFreqLessOrEqual:
      *result = MAKEBOOLEAN(RINT(x) <= RINT(y));
      return true;
    case kFreqBitAnd:
      *result = MAKEINT(static_cast<int64_t>(p & q));
      return true;
    case kFreqBitOr:
      *result = MAKEINT(static_cast<int64_t>(p | q));
      return true;
    case kFreqBitNot:
      *result = MAKEINT(static_cast<int64_t>(~q));
      return true;
    default:
      return false;
  }
}

// The slow loop calls rows 7 to 16 as functions. When the row still holds the built-in native of its
// name and nothing watches calls (no trace, no per-call profiling), that call on two integers would
// give exactly `FreqIntegerResult` and leave no trace behind, so the loop takes the result directly.
// Each row remembers the last slot-1 word it saw and whether that word is the built-in host function.
struct SFreqNativeSeen {
  Ref word = 0;
  bool builtin = false;
};
SFreqNativeSeen gFreqNativeSeen[kFreqFuncCount];

// The built-in native of rows 7 to 16 (none for row 8, `/`, which has no integer path).
void* BuiltinFreqNative(long b) {
  static void* const kNatives[] = {
      reinterpret_cast<void*>(FMultiply),    nullptr,
      reinterpret_cast<void*>(FDiv),         reinterpret_cast<void*>(FLessThan),
      reinterpret_cast<void*>(FGreaterThan), reinterpret_cast<void*>(FGreaterOrEqual),
      reinterpret_cast<void*>(FLessOrEqual), reinterpret_cast<void*>(FBitAnd),
      reinterpret_cast<void*>(FBitOr),       reinterpret_cast<void*>(FBitNot),
  };
  static_assert(kFreqBitNot - kFreqMultiply + 1 == sizeof kNatives / sizeof kNatives[0]);
  // The joiner of texts lives in a later library: whatever is bound to its row.
  if (b == kFreqStringer) return BoundNativeFunction(kStringerNativeIdentifier, nullptr);
  return b >= kFreqMultiply && b <= kFreqBitNot ? kNatives[b - kFreqMultiply] : nullptr;
}

[[gnu::noinline]] bool LearnFreqNative(long b, Ref word) {
  void* entry = HostFunctionAddress(word);
  if (IsROMNativeReference(word)) {
    long registeredCount = 0;
    entry = ResolveNativeFunction(static_cast<uint32_t>(word), &registeredCount);
  }
  bool builtin = entry != nullptr && entry == BuiltinFreqNative(b);
  gFreqNativeSeen[b] = {word, builtin};
  return builtin;
}

// The last look at each row of rows 7 to 16 that found its built-in native: where the row's native
// function lay and the lookup changes then. While the lookup changes are the same, nothing has moved
// or changed size, no other table took the place of the one looked in (`ReplaceFreqFuncs` raises
// them) and nothing was written into that table or into a native function object (the object layer's
// write hook raises the function generation for both once the table is watched, so every in-place
// write must be told, as the object layer's writers tell them), and the row still holds the native it
// held, while that function still has the class of a plain native: a write of its first slot leaves
// no native behind for the hook to tell. The lookup changes start above 0, so a row never looked at
// never matches.
struct SFreqRowSeen {
  unsigned long lookupChanges = 0;
  const Ref* functionSlots = nullptr;
};
SFreqRowSeen gFreqRowSeen[kFreqFuncCount];

// Whether row b (of n arguments, the row's own count) holds the built-in native of its name, looked
// at in full.
[[gnu::noinline]] bool FreqRowHoldsBuiltinNative(long b, long n) {
  gFreqRowSeen[b].lookupChanges = 0;
  Ref table = gFreqFuncs;
  if (!ISREALPTR(table)) return false;
  ObjHeader* tableObject = FastObjectPtr(table);
  if (!tableObject->IsSlotted() || UnsafeArrayLength(tableObject) <= b) return false;
  Ref function = tableObject->Slots()[b];
  if (!ISREALPTR(function)) return false;
  ObjHeader* object = FastObjectPtr(function);
  if (!object->IsArray() || UnsafeArrayLength(object) <= kCFunctionNumArgsSlot) return false;
  const Ref* slots = object->Slots();
  if (slots[0] != kPlainCFunctionClass || slots[kCFunctionNumArgsSlot] != MAKEINT(n)) return false;
  Ref word = slots[kCFunctionPtrSlot];
  const SFreqNativeSeen& seen = gFreqNativeSeen[b];
  bool builtin = seen.word == word && word != 0 ? seen.builtin : LearnFreqNative(b, word);
  // Only a plain table and function (no forwarding object in between) are remembered, as only their
  // own writes are told.
  if (builtin && PointerRefAddress(table) == tableObject && PointerRefAddress(function) == object) {
    WatchFreqTableWrites(tableObject);
    gFreqRowSeen[b] = {gLookupChanges, slots};
  }
  return builtin;
}

// Whether row b still holds the built-in native of its name: after one look in full, a comparison of
// the lookup changes and the function's class.
inline bool FreqRowIsBuiltin(long b, long n) {
  const SFreqRowSeen& seen = gFreqRowSeen[b];
  if (seen.lookupChanges == gLookupChanges && seen.functionSlots[0] == kPlainCFunctionClass) [[likely]]
    return true;
  return FreqRowHoldsBuiltinNative(b, n);
}

bool SlowLoopMayComputeFreq(TInterpreter* in, long b, long n) {
  if (in->traceLevel > 0 || FramesProfilingActive()) return false;
  return FreqRowIsBuiltin(b, n);
}

// ---- The loop -----------------------------------------------------------------------------------

// What the loop keeps of the running activation; read again whenever the activation changes.
struct SActivation {
  const uint8_t* code;
  const uint8_t* end;
  // The value-stack slot of variable 0 for a compact code block. For any other activation (whose
  // variables live in its context frame) an address far below the value stack: every variable number
  // then falls outside the stack, so a range check alone refuses them.
  Ref* locals;
};

// Out of line, so that the loop's registers never have their addresses taken.
[[gnu::noinline]] SActivation LoadActivation(TInterpreter* in) {
  Ref instructions = in->instructions->ref;
  if (!ISREALPTR(instructions)) ThrowInterpreterError(kInterpErrBadInstruction);
  ObjHeader* object = FastObjectPtr(instructions);
  if (object->IsSlotted()) ThrowInterpreterError(kInterpErrBadInstruction);
  bool indirect = object->IsIndirectBinary();
  long length = indirect ? Length(instructions) : UnsafeBinaryLength(object);
  if (in->pc < 0 || in->pc > length) ThrowInterpreterError(kInterpErrBadInstruction);
  const auto* code = reinterpret_cast<const uint8_t*>(indirect ? BinaryData(instructions) : object->Data());
  Ref* locals =
      in->localsOnStack
          ? in->values.base + in->stackBase
          : reinterpret_cast<Ref*>(reinterpret_cast<uintptr_t>(in->values.base) - (uintptr_t{1} << 40));
  return {code, code + length, locals};
}

inline SLiterals LoadLiterals(TInterpreter* in) {
  return LiteralsOf(in->literals->ref);
}

// The running activation's instructions when they are a plain binary (not indirect) holding its pc,
// as `LoadActivation` would give them; false for anything else, which takes `LoadActivation`.
inline bool LoadPlainCode(TInterpreter* in, const uint8_t** code, const uint8_t** end) {
  ObjHeader* object = PlainHeader(in->instructions->ref);
  if (object == nullptr || (object->sizeAndFlags & kObjKindMask) != kBinaryObject) return false;
  long length = UnsafeBinaryLength(object);
  if (in->pc < 0 || in->pc > length) return false;
  *code = reinterpret_cast<const uint8_t*>(object->Data());
  *end = *code + length;
  return true;
}

// Variable b of a frame-form activation: a slot of its context frame, or null.
[[gnu::noinline]] Ref* ContextSlot(TInterpreter* in, long b) {
  Ref context = in->state[kStateContext].Get();
  if (!ISREALPTR(context)) return nullptr;
  ObjHeader* object = FastObjectPtr(context);
  if (!object->IsSlotted() || b >= UnsafeArrayLength(object)) return nullptr;
  return object->Slots() + b;
}

[[noreturn, gnu::noinline]] void ThrowNotAnInteger(Ref value) {
  _RINTError(value);
}

// The sum and difference of two integers as MAKEINT(RINT(x) + RINT(y)) and MAKEINT(RINT(x) - RINT(y))
// give them: integers are words with the tag 0, so the words are added and cut to 32 bits.
inline Ref IntegerWordSum(Ref x, Ref y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}
inline Ref IntegerWordDifference(Ref x, Ref y) {
  return static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}
// The one or the other for row + (`kFreqAdd`) or - with no branch on the row, which the sequences
// see either way: for - the second word is negated, and the cut to 32 bits leaves the difference.
inline Ref IntegerWordSumOrDifference(long row, Ref x, Ref y) {
  uint32_t term = static_cast<uint32_t>(y);
  return static_cast<int32_t>(static_cast<uint32_t>(x) + (row == kFreqAdd ? term : 0u - term));
}
// MAKEINT(RINT(x) + RINT(k)) for row +, MAKEINT(RINT(x) - RINT(k)) for -, the same way.
inline Ref IntegerPlusOrMinus(long row, Ref x, Ref k) {
  auto term = RINT(k);
  return MAKEINT(RINT(x) + (row == kFreqAdd ? term : -term));
}
// incr-var's sum: the two integer words added in the full machine word, not cut. A loop index that
// steps past the largest (or smallest) integer then lies past the limit, so the loop test ends the
// loop instead of seeing the index wrap to the other end of the range. The value is read back by
// `RINT` as usual; the words are added unsigned, so no sum is undefined.
inline Ref LoopIndexSum(Ref index, Ref increment) {
  return static_cast<Ref>(static_cast<uint64_t>(index) + static_cast<uint64_t>(increment));
}

// ---- Sends and loop steps, as both loops do them ---------------------------------------------

// The method of a send instruction of opcode `opcode` (send, send-if-defined, resend or
// resend-if-defined), whose message is on top of the stack (`sp`) and, for a plain send, the receiver
// below it: the message, receiver, implementor and method into their scratch handles. Answers whether
// a method was found; throws when none was and the send is not an if-defined one.
bool FindSendMethod(TInterpreter* in, TScratchHandles& scratch, unsigned opcode, const Ref* sp) {
  bool resend = opcode == kOpResend || opcode == kOpResendIfDefined;
  bool ifDefined = opcode == kOpSendIfDefined || opcode == kOpResendIfDefined;
  RefVar& message = scratch[kScratchName];
  RefVar& receiver = scratch[kScratchReceiver];
  RefVar& implementor = scratch[kScratchImplementor];
  RefVar& method = scratch[kScratchFunction];
  message = sp[-1];
  bool found;
  if (resend) {
    receiver = in->state[kStateReceiver].Get();
    // An inherited send starts at the `_proto` of the frame where the running method was found.
    Ref current = in->state[kStateImplementor].Get();
    Ref proto = IsFrame(current) ? GetFrameSlotRef(current, gSymProto) : NILREF;
    if (ISNIL(proto)) {
      if (!ifDefined) ThrowExInterpreterWithSymbol(kInterpErrNoProtoForResend, message);
      found = false;
    } else {
      found = XFindProtoImplementor(in->state[kStateImplementor], message, &implementor, &method);
    }
  } else {
    receiver = sp[-2];
    found = XFindImplementor(receiver, message, &implementor, &method);
  }
  if (!found && !ifDefined) ThrowExInterpreterWithSymbol(kInterpErrUndefinedMethod, message);
  return found;
}

// The values a send instruction of that opcode takes besides its arguments: the message, and the
// receiver unless it is an inherited send.
inline long SendOperands(unsigned opcode) {
  return opcode == kOpResend || opcode == kOpResendIfDefined ? 1 : 2;
}

// What a for-loop's step does when the increment, the index and the limit are all integers and the
// increment is not 0: the index stepped, and whether the loop goes on. Integers are words with the tag
// 0: their sums and their order are the words'. The limit is read after the index is written, as the
// instructions one by one read it (the same variable may be both). Anything else is left to them.
enum class ELoopStep { kGoesOn, kDone, kNotSimple };
inline ELoopStep StepLoopIndex(Ref increment, Ref* indexSlot, const Ref* limitSlot) {
  if (((increment | *indexSlot | *limitSlot) & kTagMask) != 0) return ELoopStep::kNotSimple;
  Ref sum = LoopIndexSum(*indexSlot, increment);
  if (increment > 0) [[likely]] {
    *indexSlot = sum;
    return sum <= *limitSlot ? ELoopStep::kGoesOn : ELoopStep::kDone;
  }
  if (increment < 0) {
    *indexSlot = sum;
    return sum >= *limitSlot ? ELoopStep::kGoesOn : ELoopStep::kDone;
  }
  return ELoopStep::kNotSimple;
}

// branch-if-loop-not-done's error: an operand that is not an integer, or an increment of 0.
[[noreturn, gnu::noinline]] void ThrowLoopOperandError(Ref increment, Ref index, Ref limit) {
  if (!ISINT(limit) || !ISINT(index) || !ISINT(increment))
    ThrowNotAnInteger(!ISINT(limit) ? limit : !ISINT(index) ? index : increment);
  ThrowInterpreterError(kInterpErrZeroLoopIncrement);
}

// Whether a for-loop goes on, for branch-if-loop-not-done with integer operands and a step not 0.
inline bool LoopGoesOn(Ref increment, Ref index, Ref limit) {
  return RINT(increment) > 0 ? RINT(index) <= RINT(limit) : RINT(index) >= RINT(limit);
}

// The registers live in locals: the value-stack top (sp), the instruction pointer (ip) with the start
// and end of the instructions, the literals and the count of executed instructions. That count is
// kept as the count at which the next watch is due (`watchAt`) and the instructions left until then
// (`left`, at least 1 between instructions): the count is watchAt - left. SAVE writes back what the
// interpreter and the collector must see; the RELOAD macros read it again.
#define SAVE()                                 \
  do {                                         \
    in->values.top = sp;                       \
    in->pc = static_cast<long>(ip - code);     \
    gInterpreterPreemptCount = watchAt - left; \
  } while (false)
// The next watch is due at the next multiple of 1024 or, while breakpoints are on in the slow loop,
// at the next instruction.
#define RELOAD_STACK_AND_LITERALS()                                                                          \
  do {                                                                                                       \
    sp = in->values.top;                                                                                     \
    unsigned long count = gInterpreterPreemptCount;                                                          \
    left =                                                                                                   \
        !kFast && gFramesBreakPointsEnabled ? 1 : kPreemptionInterval - (count & (kPreemptionInterval - 1)); \
    watchAt = count + left;                                                                                  \
    SLiterals loaded = LoadLiterals(in);                                                                     \
    literals = loaded.slots;                                                                                 \
    literalCount = loaded.count;                                                                             \
  } while (false)
// After anything that may allocate: the collector may have moved the literals and the instructions
// (compiled code lives in the object heap), so both are fetched again and the instruction pointer
// keeps its offset.
#define RELOAD_VALUES()                            \
  do {                                             \
    RELOAD_STACK_AND_LITERALS();                   \
    long offset = ip - code;                       \
    if (!LoadPlainCode(in, &code, &end)) {         \
      SActivation activation = LoadActivation(in); \
      code = activation.code;                      \
      end = activation.end;                        \
    }                                              \
    ip = code + offset;                            \
  } while (false)
#define RELOAD_ACTIVATION()                      \
  do {                                           \
    SActivation activation = LoadActivation(in); \
    code = activation.code;                      \
    end = activation.end;                        \
    locals = activation.locals;                  \
    localsOnStack = in->localsOnStack;           \
    stableCode = in->instructionsStable;         \
    ip = code + in->pc;                          \
    RELOAD_STACK_AND_LITERALS();                 \
  } while (false)
#define BAD_INSTRUCTION()                            \
  do {                                               \
    SAVE();                                          \
    ThrowInterpreterError(kInterpErrBadInstruction); \
  } while (false)
#define NEED(n)                                                    \
  do {                                                             \
    if (sp - stackFloor < static_cast<long>(n)) BAD_INSTRUCTION(); \
  } while (false)
#define ROOM(n)                                   \
  do {                                            \
    if (stackLimit - sp < static_cast<long>(n)) { \
      SAVE();                                     \
      ThrowStackFull();                           \
    }                                             \
  } while (false)
// After a call or send that entered a code block, or a return: answer when the run's activation has
// returned or the other loop is to take over; else go on in the activation now current.
#define ACTIVATION_CHANGED()                              \
  do {                                                    \
    if (stopPosition >= in->control.Count()) return true; \
    if (in->RunsFast() != kFast) return false;            \
    if (kFast && gPreDecodedPath) return false;           \
    RELOAD_ACTIVATION();                                  \
  } while (false)
// After a quick call or return: the same checks as ACTIVATION_CHANGED, with the registers at hand.
#define ADOPT(registers)                                  \
  do {                                                    \
    if (stopPosition >= in->control.Count()) return true; \
    if (in->RunsFast() != kFast) return false;            \
    if (kFast && gPreDecodedPath) return false;           \
    code = (registers).code;                              \
    end = (registers).end;                                \
    ip = code + in->pc;                                   \
    locals = in->values.base + in->stackBase;             \
    localsOnStack = true;                                 \
    stableCode = in->instructionsStable;                  \
    sp = in->values.top;                                  \
    literals = (registers).literals.slots;                \
    literalCount = (registers).literals.count;            \
  } while (false)
// A native that returned may have switched on what the fast loop does not watch (breakpoints, tracing,
// profiling): the slow loop then takes over at the next instruction.
#define AFTER_CALL(entered)           \
  do {                                \
    if (entered) {                    \
      ACTIVATION_CHANGED();           \
    } else {                          \
      if (kFast && !in->RunsFast()) { \
        return false;                 \
      }                               \
      RELOAD_VALUES();                \
    }                                 \
  } while (false)
// Variable b: a slot of the value stack above the floor and below the top, or of the context frame.
#define VARIABLE(slot, b)                                     \
  do {                                                        \
    if (localsOnStack) {                                      \
      slot = locals + (b);                                    \
      if (slot < stackFloor || slot >= sp) BAD_INSTRUCTION(); \
    } else {                                                  \
      slot = ContextSlot(in, b);                              \
      if (slot == nullptr) BAD_INSTRUCTION();                 \
    }                                                         \
  } while (false)
#define BRANCH(b)                             \
  do {                                        \
    if ((b) >= end - code) BAD_INSTRUCTION(); \
    ip = code + (b);                          \
  } while (false)

// The operand of the instruction whose first byte is `byte`: its low three bits, or the two bytes
// that follow when those bits are all ones.
#define OPERAND()                                  \
  do {                                             \
    b = byte & kOperandMask;                       \
    longForm = b == kLongOperand;                  \
    if (longForm) {                                \
      if (end - ip < 2) {                          \
        ip -= 1;                                   \
        BAD_INSTRUCTION();                         \
      }                                            \
      b = (static_cast<long>(ip[0]) << 8) | ip[1]; \
      ip += 2;                                     \
    }                                              \
  } while (false)
// Counts the instruction and goes to the code of the next one by its first byte. Every 1024th
// instruction, and every instruction while breakpoints are on in the slow loop, takes the way
// through `watch` first, when `left` runs out. Only code that the loop calls out to can switch
// breakpoints, and the loop computes `left` again after every call-out.
#define DISPATCH()                                                   \
  do {                                                               \
    if (--left == 0) goto watch;                                     \
    if (ip >= end) BAD_INSTRUCTION();                                \
    byte = *ip++;                                                    \
    goto*(reinterpret_cast<const char*>(&&opPop) + kDispatch[byte]); \
  } while (false)
// DISPATCH where ip is known to lie below end.
#define DISPATCH_WITHIN()                                            \
  do {                                                               \
    if (--left == 0) goto watch;                                     \
    byte = *ip++;                                                    \
    goto*(reinterpret_cast<const char*>(&&opPop) + kDispatch[byte]); \
  } while (false)

template <bool kFast>
bool RunLoop(TInterpreter* in, long stopPosition) {
  // These loops read variables as they are: a string the appends own may be handed on here.
  gOwnedAppend.string = 0;
// Each label as its distance from opPop: a table of distances holds no pointers, so that the loader
// need not write its page in a position-independent program.
#define LABEL_AT(label) \
  static_cast<int32_t>(reinterpret_cast<const char*>(&&label) - reinterpret_cast<const char*>(&&opPop))
#define OPCODE8(label)                                                                                  \
  LABEL_AT(label), LABEL_AT(label), LABEL_AT(label), LABEL_AT(label), LABEL_AT(label), LABEL_AT(label), \
      LABEL_AT(label), LABEL_AT(label)
  // One entry for each first byte: opcode 0 by its operand, the others by their upper five bits.
  static const int32_t kDispatch[256] = {
      LABEL_AT(opPop),
      LABEL_AT(opDup),
      LABEL_AT(opReturn),
      LABEL_AT(opPushSelf),
      LABEL_AT(opSetLexScope),
      LABEL_AT(opIterNext),
      LABEL_AT(opIterDone),
      LABEL_AT(opSimpleLong),
      OPCODE8(opInvalid),              // 1
      OPCODE8(opInvalid),              // 2
      OPCODE8(opPush),                 // 3
      OPCODE8(opPushConstant),         // 4
      OPCODE8(opCall),                 // 5
      OPCODE8(opInvoke),               // 6
      OPCODE8(opSend),                 // 7 to 10
      OPCODE8(opSend),                 //
      OPCODE8(opSend),                 //
      OPCODE8(opSend),                 //
      OPCODE8(opBranch),               // 11
      OPCODE8(opBranchIfTrue),         // 12
      OPCODE8(opBranchIfFalse),        // 13
      OPCODE8(opFindVar),              // 14
      OPCODE8(opGetVar),               // 15
      OPCODE8(opMakeFrame),            // 16
      OPCODE8(opMakeArray),            // 17
      OPCODE8(opPath),                 // 18, 19
      OPCODE8(opPath),                 //
      OPCODE8(opSetVar),               // 20
      OPCODE8(opFindAndSetVar),        // 21
      OPCODE8(opIncrVar),              // 22
      OPCODE8(opBranchIfLoopNotDone),  // 23
      OPCODE8(opFreqFunc),             // 24
      OPCODE8(opNewHandlers),          // 25
      OPCODE8(opInvalid),              // 26 to 31
      OPCODE8(opInvalid),              //
      OPCODE8(opInvalid),              //
      OPCODE8(opInvalid),              //
      OPCODE8(opInvalid),              //
      OPCODE8(opInvalid),              //
  };
#undef OPCODE8
#undef LABEL_AT
  static_assert(kOpSend == 7 && kOpResendIfDefined == 10 && kOpGetPath == 18 && kOpSetPath == 19 &&
                kOpNewHandlers == 25);

  TScratchHandles scratch;
  Ref* const stackFloor = in->values.base;
  Ref* const stackLimit = in->values.limit;
  const uint8_t* code;
  const uint8_t* end;
  const uint8_t* ip;
  Ref* locals;
  bool localsOnStack;
  Ref* sp;
  const Ref* literals;
  long literalCount;
  unsigned long watchAt;
  long left;
  unsigned byte;
  long b;
  bool longForm;
  bool callByName;  // the call being made is a call instruction's, not an invoke's
  // The running activation's instructions cannot move (the ROM's, or locked): only such code takes
  // the fast loop's shortcuts that the slow loop does not take (see `kFast && stableCode` below).
  // Other code runs in the fast loop exactly as in the slow one, without the per-instruction watchers.
  bool stableCode;

  RELOAD_ACTIVATION();
  DISPATCH();

watch:
  // The count is watchAt.
  if ((watchAt & (kPreemptionInterval - 1)) == 0) {
    SAVE();
    HostPreemptionPoint();
    RELOAD_VALUES();
  }
  if constexpr (!kFast) {
    // A breakpoint may run a break loop, which can change anything: look at the activation afresh.
    // Otherwise the instructions are fetched again after everything that may allocate (see
    // RELOAD_VALUES), so they need no fresh look before each instruction.
    if (gFramesBreakPointsEnabled) {
      SAVE();
      HandleBreakPoints();
      RELOAD_ACTIVATION();
    }
  }
  // Without a reload here the watch was due only because breakpoints were on at the last one: the
  // next instruction is watched as well.
  if (left == 0) {
    left = 1;
    ++watchAt;
  }
  if (ip >= end) BAD_INSTRUCTION();
  byte = *ip++;
  goto*(reinterpret_cast<const char*>(&&opPop) + kDispatch[byte]);

opInvalid:
  OPERAND();
  BAD_INSTRUCTION();

opSimpleLong:
  OPERAND();
  if (b != kSimplePopHandlers) BAD_INSTRUCTION();
  {
    Ref head = in->handlers->ref;
    if (NOTNIL(head)) in->handlers->ref = FastObjectPtr(head)->Slots()[kHandlerNextSlot];
  }
  DISPATCH();

opPop:
  NEED(1);
  --sp;
  DISPATCH();

opDup:
  NEED(1);
  ROOM(1);
  sp[0] = sp[-1];
  ++sp;
  DISPATCH();

opReturn:
  NEED(1);
  SAVE();
  // A return is traced in either loop (tracing may have been switched on by a native that the fast
  // loop called).
  if (in->traceLevel == 0) {
    SRegisters quick;
    if (QuickReturn(in, in->values.top, &quick)) {
      ADOPT(quick);
      DISPATCH();
    }
  }
  in->Return(kProfileReturn);
  ACTIVATION_CHANGED();
  DISPATCH();

opPushSelf:
  ROOM(1);
  *sp++ = in->state[kStateReceiver].Get();
  DISPATCH();

opSetLexScope:
  NEED(1);
  SAVE();
  SetLexScopeInstruction(in);
  RELOAD_VALUES();
  DISPATCH();

opIterNext:
  NEED(1);
  SAVE();
  IterNextInstruction(in);
  RELOAD_VALUES();
  DISPATCH();

opIterDone:
  NEED(1);
  SAVE();
  IterDoneInstruction(in);
  RELOAD_VALUES();
  DISPATCH();

opPush:
  OPERAND();
  if (b >= literalCount) BAD_INSTRUCTION();
  ROOM(1);
  *sp++ = literals[b];
  DISPATCH();

opPushConstant:
  OPERAND();
  {
    Ref value = longForm ? static_cast<Ref>(static_cast<int16_t>(b)) : static_cast<Ref>(b);
    // No constant can name a heap object: a pointer word here would address nothing.
    if ((value & kTagMask) == kTagPointer) BAD_INSTRUCTION();
    ROOM(1);
    *sp++ = value;
  }
  DISPATCH();

opCall:
  OPERAND();
  NEED(b + 1);
  {
    Ref symbol = *--sp;
    SAVE();
    RefVar& name = scratch[kScratchName];
    name = symbol;
    RefVar& function = scratch[kScratchFunction];
    function = GlobalFunctionAt(ip, symbol);
    if (ISNIL(function.Get())) ThrowExInterpreterWithSymbol(kInterpErrUndefinedFunction, name);
  }
  callByName = true;
  goto callFunction;

opInvoke:
  OPERAND();
  NEED(b + 1);
  scratch[kScratchFunction] = *--sp;
  SAVE();
  callByName = false;
callFunction:
  // The function is in its scratch handle and the arguments on the stack.
  {
    RefVar& function = scratch[kScratchFunction];
    if (kFast || in->traceLevel == 0) {
      SRegisters quick;
      if (QuickEnter(in, function.Get(), b, nullptr, nullptr, &quick)) {
        ADOPT(quick);
        DISPATCH();
      }
    }
    bool entered;
    if (kFast && stableCode) {
      entered = FastDoCall(in, function, b);
    } else {
      if (in->traceLevel > 0) {
        if (callByName) {
          TraceCall(scratch[kScratchName], b);
        } else {
          TraceApply(function, b);
        }
      }
      entered = !in->Call(function, b);
    }
    AFTER_CALL(entered);
  }
  DISPATCH();

opSend:
  OPERAND();
  {
    unsigned op = byte >> kOpcodeShift;
    long operands = SendOperands(op);
    NEED(b + operands);
    SAVE();
    RefVar& message = scratch[kScratchName];
    RefVar& receiver = scratch[kScratchReceiver];
    RefVar& implementor = scratch[kScratchImplementor];
    RefVar& method = scratch[kScratchFunction];
    if (!FindSendMethod(in, scratch, op, sp)) {
      RELOAD_VALUES();
      sp -= b + operands;
      *sp++ = NILREF;
      DISPATCH();
    }
    if constexpr (!kFast) {
      if (in->traceLevel > 0) TraceSend(receiver, message, b, operands);
    }
    in->values.top -= operands;
    if (kFast || in->traceLevel == 0) {
      SRegisters quick;
      if (QuickEnter(in, method.Get(), b, &receiver, &implementor, &quick)) {
        ADOPT(quick);
        DISPATCH();
      }
    }
    bool entered;
    if (kFast && stableCode) {
      entered = FastDoSend(in, receiver, implementor, method, b);
    } else {
      entered = !in->Send(receiver, implementor, method, b);
    }
    AFTER_CALL(entered);
  }
  DISPATCH();

opBranch:
  OPERAND();
  BRANCH(b);
  DISPATCH();

opBranchIfTrue:
  OPERAND();
  NEED(1);
  if (NOTNIL(*--sp)) BRANCH(b);
  DISPATCH();

opBranchIfFalse:
  OPERAND();
  NEED(1);
  if (ISNIL(*--sp)) BRANCH(b);
  DISPATCH();

opFindVar:
  OPERAND();
  if (b >= literalCount) BAD_INSTRUCTION();
  {
    SAVE();
    Ref value;
    if (!QuickFindVariable(in, scratch, literals[b], &value)) {
      value = FindVariable(in, scratch, literals[b]);
      RELOAD_VALUES();
    }
    ROOM(1);
    *sp++ = value;
  }
  DISPATCH();

opGetVar:
  OPERAND();
  // Two sequences that compiled loops repeat are done at once when every check of their
  // instructions passes at the start; anything unusual takes them one by one. Both count as the
  // instructions they hold and are never done across a preemption point or while breakpoints are on.
  // The instructions that follow are read as one word, and only their short forms are taken here;
  // a fifth byte must follow them (the second operand byte of a long branch, or the instruction
  // after the sequence, which compiled code always has).
  if (end - ip >= 5) {
    uint32_t w;
    memcpy(&w, ip, sizeof w);
    constexpr uint32_t kStep = kOpIncrVar << 3 | kOpGetVar << 11 | kOpBranchIfLoopNotDone << 19;
    constexpr uint32_t kSum = kOpGetVar << 3 | kOpFreqFunc << 11 | kOpSetVar << 19;
    static_assert(kFreqAdd == 0 && kFreqSubtract == 1);
    // The sequence skips the watches of its other three instructions: none of them is due when more
    // than three are left before the next watch. Variable v lies on the value stack, at or above
    // the floor and below the top, when its offset from the floor, in bytes, is below the top's
    // (compared unsigned); none does when the variables live in a context frame (see SActivation).
    uint32_t opcodes = w & 0xF8F8F8;
    if (opcodes == kStep && (((w & 0x0707) + 0x0101) & 0x0808) == 0) {
      // A for-loop's step: get-var increment, incr-var index, get-var limit,
      // branch-if-loop-not-done.
      if (left > 3 &&
          reinterpret_cast<uintptr_t>(sp) + 3 * sizeof(Ref) <= reinterpret_cast<uintptr_t>(stackLimit)) {
        uintptr_t offset = reinterpret_cast<uintptr_t>(locals) - reinterpret_cast<uintptr_t>(stackFloor);
        uintptr_t span = reinterpret_cast<uintptr_t>(sp) - reinterpret_cast<uintptr_t>(stackFloor);
        // Byte offsets of the index and the limit from variable 0.
        unsigned long index = (w << 3) & (kOperandMask << 3);
        unsigned long limit = (w >> 5) & (kOperandMask << 3);
        long target = (w >> 16) & kOperandMask;
        const uint8_t* next = ip + 3;
        if (target == kLongOperand) {
          uint16_t bytes;
          memcpy(&bytes, ip + 3, sizeof bytes);
          target = __builtin_bswap16(bytes);
          next = ip + 5;
        }
        const uint8_t* destination = code + target;
        // The three variables lie below the top when the farthest of them does.
        unsigned long farthest = std::max({static_cast<unsigned long>(8 * b), index, limit});
        if (offset + farthest < span && destination < end) {
          Ref* indexSlot = reinterpret_cast<Ref*>(reinterpret_cast<uintptr_t>(locals) + index);
          const Ref* limitSlot = reinterpret_cast<const Ref*>(reinterpret_cast<uintptr_t>(locals) + limit);
          ELoopStep step = StepLoopIndex(locals[b], indexSlot, limitSlot);
          if (step != ELoopStep::kNotSimple) {
            left -= 3;
            ip = step == ELoopStep::kGoesOn ? destination : next;
            DISPATCH();
          }
        }
      }
    } else if (opcodes == kSum && (((w & 0x070707) + 0x010601) & 0x080808) == 0) {
      // An assignment of a sum or difference of two variables: get-var, get-var, + or -, set-var.
      if (left > 3 &&
          reinterpret_cast<uintptr_t>(sp) + 2 * sizeof(Ref) <= reinterpret_cast<uintptr_t>(stackLimit) &&
          (kFast || in->traceLevel == 0)) {
        uintptr_t offset = reinterpret_cast<uintptr_t>(locals) - reinterpret_cast<uintptr_t>(stackFloor);
        uintptr_t span = reinterpret_cast<uintptr_t>(sp) - reinterpret_cast<uintptr_t>(stackFloor);
        // Byte offsets of the second variable and the target from variable 0.
        unsigned long second = (w << 3) & (kOperandMask << 3);
        unsigned long target = (w >> 13) & (kOperandMask << 3);
        unsigned long farthest = std::max({static_cast<unsigned long>(8 * b), second, target});
        if (offset + farthest < span) {
          Ref x = locals[b];
          Ref y = *reinterpret_cast<Ref*>(reinterpret_cast<uintptr_t>(locals) + second);
          if (((x | y) & kTagMask) == 0) {
            *reinterpret_cast<Ref*>(reinterpret_cast<uintptr_t>(locals) + target) =
                (w & 0x100) == 0 ? IntegerWordSum(x, y) : IntegerWordDifference(x, y);
            left -= 3;
            ip += 3;
            DISPATCH_WITHIN();
          }
        }
      }
    }
  }
  {
    Ref* slot;
    VARIABLE(slot, b);
    ROOM(1);
    *sp++ = *slot;
  }
  DISPATCH();

opMakeFrame:
  OPERAND();
  NEED(b + 1);
  SAVE();
  MakeFrameInstruction(in, b);
  RELOAD_VALUES();
  DISPATCH();

opMakeArray:
  OPERAND();
  NEED(b == kMakeArrayWithSize ? 2 : b + 1);
  SAVE();
  MakeArrayInstruction(in, b);
  RELOAD_VALUES();
  DISPATCH();

opPath:
  OPERAND();
  {
    bool get = (byte >> kOpcodeShift) == kOpGetPath;
    // Compiled code holds only 0 or 1 here; the slow loop reads any other operand as 1.
    if (b > 1) {
      if (kFast && stableCode) BAD_INSTRUCTION();
      b = 1;
    }
    NEED(get ? 2 : 3);
    SAVE();
    if (get) {
      GetPathInstruction(in, b);
    } else {
      SetPathInstruction(in, b);
    }
    RELOAD_VALUES();
  }
  DISPATCH();

opSetVar:
  OPERAND();
  NEED(1);
  {
    Ref* slot;
    VARIABLE(slot, b);
    *slot = sp[-1];
    --sp;
  }
  DISPATCH();

opFindAndSetVar:
  OPERAND();
  if (b >= literalCount) BAD_INSTRUCTION();
  NEED(1);
  SAVE();
  FindAndSetVariable(in, scratch, literals[b]);
  RELOAD_VALUES();
  DISPATCH();

opIncrVar:
  OPERAND();
  NEED(1);
  {
    Ref* slot;
    VARIABLE(slot, b);
    Ref value = *slot;
    Ref increment = sp[-1];
    if (!ISINT(value) || !ISINT(increment)) {
      SAVE();
      ThrowNotAnInteger(ISINT(value) ? increment : value);
    }
    Ref sum = LoopIndexSum(value, increment);
    *slot = sum;
    ROOM(1);
    *sp++ = sum;
  }
  DISPATCH();

opBranchIfLoopNotDone:
  OPERAND();
  NEED(3);
  {
    Ref limit = sp[-1];
    Ref index = sp[-2];
    Ref increment = sp[-3];
    if (!ISINT(limit) || !ISINT(index) || !ISINT(increment) || RINT(increment) == 0) {
      // The error is raised with the operands popped, as the loop always did for a step of 0.
      if (ISINT(limit) && ISINT(index) && ISINT(increment)) sp -= 3;
      SAVE();
      ThrowLoopOperandError(increment, index, limit);
    }
    sp -= 3;
    if (LoopGoesOn(increment, index, limit)) BRANCH(b);
  }
  DISPATCH();

opFreqFunc:
  OPERAND();
  if (b >= kFreqFuncCount) {
    SAVE();
    ThrowOutOfBounds(RefVar(gFreqFuncs), b);
  }
  // + and - of two integers first; the slow loop traces them as calls when tracing.
  if (b <= kFreqSubtract && sp - stackFloor >= 2 && ISINT(sp[-2]) && ISINT(sp[-1]) &&
      (kFast || in->traceLevel == 0)) {
    sp[-2] = MAKEINT(b == kFreqAdd ? RINT(sp[-2]) + RINT(sp[-1]) : RINT(sp[-2]) - RINT(sp[-1]));
    --sp;
    DISPATCH();
  }
  {
    long n = gFreqFuncInfo[b].numArgs;
    NEED(n);
    Ref x = n >= 2 ? sp[-2] : sp[-1];
    Ref y = sp[-1];
    // The integer paths first: + and - in both loops (the slow loop traces them as calls when
    // tracing), the rest of rows 7 to 16 in the fast loop and, where that is the same, the slow one.
    if (ISINT(x) && ISINT(y)) {
      Ref result;
      if (b == kFreqAdd || b == kFreqSubtract) {
        if constexpr (!kFast) {
          if (in->traceLevel > 0) goto generalFreqFunc;
        }
        result = MAKEINT(b == kFreqAdd ? RINT(x) + RINT(y) : RINT(x) - RINT(y));
      } else if (b < kFreqMultiply || b > kFreqBitNot) {
        goto generalFreqFunc;
      } else {
        if constexpr (!kFast) {
          if (!SlowLoopMayComputeFreq(in, b, n)) goto generalFreqFunc;
        } else {
          // Code that can move (compiled into the object heap) asks, as in the slow loop, whether the
          // row still holds its built-in native; tracing and profiling are off in the fast loop.
          if (!stableCode && !FreqRowIsBuiltin(b, n)) goto generalFreqFunc;
        }
        if (!FreqIntegerResult(b, x, y, &result)) {
          // Row 8 (/) and, in the slow loop or for code that can move, div by zero go to the function.
          if (!kFast || !stableCode || b != kFreqDiv) goto generalFreqFunc;
          SAVE();
          Throw(exDivideByZero, nullptr, nullptr);
        }
      }
      sp -= n;
      *sp++ = result;
      DISPATCH();
    }
  }
generalFreqFunc:
  SAVE();
  AFTER_CALL(FreqFunction<kFast>(in, scratch, b));
  DISPATCH();

opNewHandlers:
  OPERAND();
  NEED(2 * b);
  SAVE();
  NewHandlers(in, b);
  RELOAD_VALUES();
  DISPATCH();
}

#undef OPERAND
#undef DISPATCH
#undef DISPATCH_WITHIN

#undef SAVE
#undef RELOAD_VALUES
#undef RELOAD_ACTIVATION
#undef BAD_INSTRUCTION
#undef NEED
#undef ROOM
#undef ACTIVATION_CHANGED
#undef AFTER_CALL
#undef ADOPT
#undef VARIABLE
#undef BRANCH

// ---- The pre-decoded loop -------------------------------------------------------------------------

// The pre-decoded loop runs a compact code block from its decoded form (DecodedBlocks.h) while nothing
// watches the interpreter (as the fast loop), giving the same results, exceptions, pc and stacks. It
// takes up an activation only where its block proves the value stack's depth: at the activation's
// start, after a call or return, after a call-out. Any activation it cannot take up (its instructions
// not decoded, its pc at an instruction that no path reaches, as where a handler resumes) it leaves to
// the fast loop, which hands back at the next change of activation.

// Where the pre-decoded loop stands in an activation it has taken up.
struct STakenUp {
  const SDecodedOp* ops;  // null when the activation cannot be taken up
  const SDecodedOp* op;   // the operation at the interpreter's pc
  Ref* frameTop;          // just past the activation's variables
  Ref* locals;            // variable 0
};

// The running code block's argument-count word, for decoding its instructions; NIL when it has none.
Ref RunningNumArgs(TInterpreter* in) {
  ObjHeader* function = PlainHeader(in->state[kStateFunction].Get());
  if (function == nullptr || !function->IsSlotted() || UnsafeArrayLength(function) <= kCodeBlockNumArgsSlot)
    return NILREF;
  return function->Slots()[kCodeBlockNumArgsSlot];
}

// The current activation, whose instructions run from `code` to `end`, taken up at the interpreter's
// pc: its block found (decoded if need be) and its value stack (top `sp`) holding exactly what the
// block proves for that instruction, with room for the block's deepest point.
[[gnu::noinline]] STakenUp TakeUpActivation(TInterpreter* in, const uint8_t* code, const uint8_t* end,
                                            long literalCount, const Ref* sp) {
  STakenUp none{nullptr, nullptr, nullptr, nullptr};
  long stackBase = in->stackBase;
  if (!in->localsOnStack) return none;
  const SDecodedBlock* block = FindDecodedBlock(code);
  if (block == nullptr) block = FindDecodedBlockAfresh(code, end - code, RunningNumArgs(in));
  // A block that is not runnable needs more literals than any array holds.
  if (block == nullptr || literalCount < block->literalsNeeded) return none;
  long pc = in->pc;
  if (pc < 0 || pc >= block->length) return none;
  long index = block->opAt[static_cast<size_t>(pc)];
  if (index < 0) return none;
  const SDecodedOp* op = block->ops.data() + index;
  Ref* base = in->values.base;
  long top = stackBase + block->variables;
  if (op->depth < 0 || sp - base != top + op->depth || in->values.limit - base - top < block->maxDepth ||
      stackBase + block->lowestVariable < 0)
    return none;
  return {block->ops.data(), op, base + top, base + stackBase};
}

// A code block just entered by a quick call (its pc 0, its registers `quick`), in one look when its
// block is kept; the full way otherwise.
// The decoded block of the code the registers `quick` run, when their literals hold all it names: the
// one their record remembers (the record holding says that no block was replaced since and the code
// generation is the one it was found under), else the table's, which the record then remembers. A
// record remembers only a block that its own literals fit, and its literals stay what they were while
// it holds, so a remembered block needs no look at the literals' count. Null otherwise, which takes
// the full way.
inline const SDecodedBlock* RegistersBlock(const SRegisters& quick) {
  SCallerRecord* record = quick.record;
  if (record != nullptr && record->block != nullptr) [[likely]]
    return record->block;
  const SDecodedBlock* block = FindDecodedBlock(quick.code);
  if (block == nullptr || quick.literals.count < block->literalsNeeded) return nullptr;
  if (record != nullptr) record->block = block;
  return block;
}

inline STakenUp TakeUpEntered(TInterpreter* in, const SRegisters& quick, const Ref* sp) {
  const SDecodedBlock* block = RegistersBlock(quick);
  if (block != nullptr && quick.literals.count >= block->literalsNeeded) [[likely]] {
    Ref* locals = in->values.base + in->stackBase;
    Ref* frameTop = locals + block->variables;
    if (sp == frameTop && BlockFitsStackBase(block, in->stackBase)) [[likely]]
      return {block->ops.data(), block->ops.data(), frameTop, locals};
  }
  return TakeUpActivation(in, quick.code, quick.end, quick.literals.count, sp);
}

// A caller that a quick return went back to (its pc saved, its registers `quick`): the same.
inline STakenUp TakeUpReturned(TInterpreter* in, const SRegisters& quick, const Ref* sp) {
  const SDecodedBlock* block = RegistersBlock(quick);
  long pc = in->pc;
  if (block != nullptr && pc < block->length) [[likely]] {
    long index = block->opAt[static_cast<size_t>(pc)];
    if (index >= 0) [[likely]] {
      const SDecodedOp* op = block->ops.data() + index;
      Ref* locals = in->values.base + in->stackBase;
      Ref* frameTop = locals + block->variables;
      if (op->depth >= 0 && sp == frameTop + op->depth && BlockFitsStackBase(block, in->stackBase)) [[likely]]
        return {block->ops.data(), op, frameTop, locals};
    }
  }
  return TakeUpActivation(in, quick.code, quick.end, quick.literals.count, sp);
}

// ---- Callees by call site --------------------------------------------------------------------

// A call by name in the pre-decoded loop whose global function is a compact code block that a quick
// call enters remembers, per call site, that function and everything entering it needs: its argument
// and local counts, its instructions, literals and decoded operations. That holds while the code
// generation (nothing moved, resized or written into code), the function generation (nothing written
// into a function object or the global functions frame), the decoded blocks and the offset cache are
// what they were (one comparison of `gLookupChanges`, which goes up with each of them) and the global
// functions frame is the same one. Only a function that the global functions frame holds in a slot
// of its own is remembered, so that the answer of `GlobalFunctionOrNil` depends on nothing else. A
// call that finds its site holding checks only what depends on the stacks and on the watchers, and
// what no write hook can tell: that the instructions are still neither locked nor read-only, and that
// the function still has the class of a compact code block (a write of its first slot may leave no
// function behind). Host memory only.
//
// Only a function whose block proves at its start just its arguments and locals on the value stack,
// and names no variable below its first argument, is remembered: entering it then leaves the stack as
// the block needs it, so that one check of the value stack's room (for its locals and the block's
// deepest point) before the state is pushed stands for the take-up's checks.
struct SCalleeSite {
  const uint8_t* site = nullptr;
  Ref symbol = 0;
  Ref frame = 0;
  unsigned long lookupChanges = 0;
  long argCount = 0;
  long localCount = 0;
  long valueRoom = 0;  // the locals and the block's deepest point
  Ref function = 0;
  Ref instructions = 0;
  Ref literalArray = 0;
  const ObjHeader* instructionsHeader = nullptr;
  const uint8_t* code = nullptr;
  const uint8_t* end = nullptr;
  const Ref* literals = nullptr;
  long literalCount = 0;
  const SDecodedOp* ops = nullptr;  // the operations of its decoded block
};
static_assert(sizeof(SCalleeSite) == kCalleeSiteBytes);
SCalleeSite gCalleeSites[kCalleeSiteCount];

// The entry at the place a call operation keeps (DecodedBlocks.h).
inline const SCalleeSite& CalleeSiteAt(int32_t offset) {
  return *reinterpret_cast<const SCalleeSite*>(reinterpret_cast<const char*>(gCalleeSites) + offset);
}

inline SCalleeSite& CalleeSiteOf(const uint8_t* site) {
  return gCalleeSites[CalleeSiteIndex(site)];
}

// The call's argument count is not compared: while the lookup changes are the same, the bytes of the
// call at `site` are the ones the entry was made for (only instructions whose writes and moves raise
// the code generation are decoded), and they give the count.
inline bool CalleeSiteHolds(const SCalleeSite& entry, const uint8_t* site, Ref symbol) {
  return entry.site == site && entry.symbol == symbol && entry.lookupChanges == gLookupChanges &&
         entry.frame == gFunctionFrame;
}

// Fills `entry`'s callee part (everything from `argCount` on) for a function that a quick call of n
// arguments enters and whose instructions were decoded, and answers true; false, with `entry`
// unchanged, for anything else.
bool RememberableCallee(Ref function, long n, SCalleeSite* entry) {
  // The function's own checks first: a call of a native by name fails them at once.
  const Ref* slots = QuickCodeBlockSlots(function);
  if (slots == nullptr) return false;
  Ref numArgs = slots[kCodeBlockNumArgsSlot];
  if (!ISINT(numArgs) || RINT(numArgs) < 0 || (RINT(numArgs) & kNumArgsArgumentMask) != n ||
      slots[kCodeBlockArgFrameSlot] != NILREF)
    return false;
  SRegisters registers;
  bool common = false;
  if (!QuickCodeRegisters(slots, 0, &registers, &common) || !common) return false;
  ObjHeader* instructions = PointerRefAddress(slots[kCodeBlockInstructionsSlot]);
  if (instructions->objClass != RSSYMinstructions) return false;
  if (registers.literals.slots != nullptr &&
      reinterpret_cast<const ObjHeader*>(registers.literals.slots)[-1].objClass != RSSYMliterals)
    return false;
  const auto* code = reinterpret_cast<const uint8_t*>(instructions->Data());
  const SDecodedBlock* block = FindDecodedBlock(code);
  if (block == nullptr || registers.literals.count < block->literalsNeeded) return false;
  long localCount = static_cast<long>(RINT(numArgs)) >> kNumArgsLocalsShift;
  if (block->variables != kArgFrameFirstArgumentSlot + n + localCount ||
      block->lowestVariable < kArgFrameFirstArgumentSlot)
    return false;
  entry->argCount = n;
  entry->localCount = localCount;
  entry->valueRoom = localCount + block->maxDepth;
  entry->function = function;
  entry->instructions = slots[kCodeBlockInstructionsSlot];
  entry->literalArray = slots[kCodeBlockLiteralsSlot];
  entry->instructionsHeader = instructions;
  entry->code = code;
  entry->end = code + UnsafeBinaryLength(instructions);
  entry->literals = registers.literals.slots;
  entry->literalCount = registers.literals.count;
  entry->ops = block->ops.data();
  return true;
}

// Remembers at `site` the function that a call of n arguments by `symbol` found, when it is one a
// quick call enters, the global functions frame holds it in a slot of its own and its instructions
// were decoded (a later call then remembers it, once its first entry has decoded them).
[[gnu::noinline]] void RememberCallee(const uint8_t* site, Ref symbol, Ref function, long n) {
  SCalleeSite entry;
  if (!RememberableCallee(function, n, &entry)) return;
  // A frame that grew by moving is reached through the forwarding object left at its old place.
  Ref frame = gFunctionFrame;
  if (!ISPTR(symbol) || !ISPTR(frame)) return;
  ObjHeader* object = PointerRefAddress(frame);
  if ((object->sizeAndFlags & kObjForward) != 0) object = PlainHeader(object->objClass);
  if (object == nullptr || (object->sizeAndFlags & (kObjForward | kObjKindMask)) != kFrameObject) return;
  long offset = FindOffset(object->objClass, symbol);
  if (offset < 0 || offset >= UnsafeArrayLength(object) || object->Slots()[offset] != function) return;
  WatchFunctionFrameWrites(object);
  entry.site = site;
  entry.symbol = symbol;
  entry.frame = frame;
  entry.lookupChanges = gLookupChanges;
  CalleeSiteOf(site) = entry;
}

// A quick call of the function that a call site remembers, whose site holds: the state pushed and the
// registers loaded as `QuickEnter` leaves them. Answers false, having changed nothing, when the stacks
// have no room, something watches calls or the function or its instructions changed in a way the
// generations do not tell.
// A send passes its receiver and implementor (null for a call). The caller links the state pushed
// (`LinkReturn`) before anything else runs.
// The caller's value-stack top `sp` and pc `pc` are given: a call by name has not saved them. Once it
// has entered, the caller asks `heapCodeFast` alone for what `RunsFast` answers: `SetHeapCodeFlags`
// leaves the fast loop's flag clear and the movable code's flag at `heapCodeFast`.
[[gnu::always_inline]] inline bool EnterRemembered(TInterpreter* in, const SCalleeSite& entry, Ref* sp,
                                                   long pc, const RefVar* receiver = nullptr,
                                                   const RefVar* implementor = nullptr) {
  if (FramesProfilingActive()) [[unlikely]]
    return false;
  // The room as addresses: one addition to the top, compared with the limit (the sum may lie past
  // the stack's block, so it is worked out as a number, not a pointer).
  auto address = [](const Ref* p) { return reinterpret_cast<uintptr_t>(p); };
  if (address(in->control.top) + kStateWords * sizeof(Ref) > address(in->control.limit)) [[unlikely]]
    return false;
  if (address(sp) + static_cast<uintptr_t>(entry.valueRoom) * sizeof(Ref) > address(in->values.limit))
      [[unlikely]]
    return false;
  if ((entry.instructionsHeader->sizeAndFlags & (kObjLocked | kObjReadOnly)) != 0) [[unlikely]]
    return false;
  if (PointerRefAddress(entry.function)->Slots()[kCodeBlockClassSlot] != kPlainCodeBlockClass) [[unlikely]]
    return false;
  long base = PushQuickState<true>(in, entry.function, entry.argCount, entry.localCount, receiver,
                                   implementor, sp, pc);
  in->instructions->ref = entry.instructions;
  in->literals->ref = entry.literalArray;
  in->stackBase = base;
  in->SetHeapCodeFlags();
  return true;
}

// The code block that `EnterRemembered` entered, taken up from its remembered block: the value stack
// holds just its variables, with room for the block's deepest point (see `SCalleeSite`).
inline STakenUp TakeUpRemembered(TInterpreter* in, const SCalleeSite& entry, Ref* sp) {
  return {entry.ops, entry.ops, sp, in->values.base + in->stackBase};
}

// The caller's part of the return link `link` checked afresh against the caller's code block
// `function` (see `SReturnLink`): its slots give the instructions `code` and the literals `literals`
// that the loop runs, of the classes the compiler gives them, and its instructions can move. A caller
// that fails is remembered with slots whose class is no code block's, so that every return by the
// link at this place takes the full way until the lookup changes or the caller differ.
[[gnu::noinline]] void CheckReturnLinkCaller(SReturnLink& link, Ref function, const uint8_t* code,
                                             const Ref* literals, const SDecodedOp* ops) {
  static const Ref kNoCodeBlock[kCodeBlockSlotCount] = {};
  link.function = function;
  link.lookupChanges = gLookupChanges;
  link.callerSlots = kNoCodeBlock;
  const Ref* slots = QuickCodeBlockSlots(function);
  if (slots == nullptr || gObjectWriteHook == nullptr) return;
  SRegisters registers;
  bool common = false;
  if (!QuickCodeRegisters(slots, 0, &registers, &common) || !common) return;
  const auto* start =
      reinterpret_cast<const uint8_t*>(PointerRefAddress(slots[kCodeBlockInstructionsSlot])->Data());
  if (start != code || registers.literals.slots != literals) return;
  if (reinterpret_cast<const ObjHeader*>(code)[-1].objClass != RSSYMinstructions) return;
  if (literals != nullptr && reinterpret_cast<const ObjHeader*>(literals)[-1].objClass != RSSYMliterals)
    return;
  link.callerSlots = slots;
  link.code = code;
  link.literals = literals;
  link.ops = ops;
}

// Links the state a remembered call has just pushed to its caller, whose loop registers are given:
// the return goes back to the operation `resume`, the pc `pc`, the stack base `stackBase`.
[[gnu::always_inline]] inline void LinkReturn(TInterpreter* in, const SDecodedOp* resume, long pc,
                                              const uint8_t* code, const Ref* literals, const SDecodedOp* ops,
                                              Ref* frameTop, Ref* locals, long stackBase) {
  Ref* words = in->control.top - kStateWords;
  SReturnLink& link = ReturnLinkAt(in->control.base, words);
  Ref function = words[kStateFunction - kStateWords];
  if (link.function != function || link.lookupChanges != gLookupChanges) [[unlikely]]
    CheckReturnLinkCaller(link, function, code, literals, ops);
  link.views = in->state;
  link.resume = resume;
  link.frameTop = frameTop;
  link.locals = locals;
  link.stackBase = stackBase;
  link.pc = pc;
}

// ---- Methods by send site ----------------------------------------------------------------------

// A plain send in the pre-decoded loop remembers, per send site, where its message was found for a
// receiver that is a frame: the receiver's map, the holder (the receiver itself, or the ancestor
// along its `_proto` and `_parent` chains that held the slot) and the slot's offset there. The slot is
// read afresh at every send, so a method replaced in place is seen at once. For another receiver of
// the same map the search goes the same way: its own slots are the map's, and when the holder is an
// ancestor the receiver's own `_proto` and `_parent` links (read at their offsets in the map) are
// compared with the ones the search went through. Everything further along holds while
// `gLookupChanges` and `gImplementorChanges` are what they were: their sum, one comparison, goes up
// with every slot added or removed anywhere, every `_proto` or `_parent` written, every map replaced
// and every collection, move or resize. Host memory only; the collector never sees the references
// kept here, and none is read unless the sum is unchanged.
//
// When the method found is a function that a quick call enters (as `SCalleeSite` tells for calls by
// name), the site also remembers what entering it needs; a send whose slot still holds that very
// function enters it directly.
struct SSendSite {
  const uint8_t* site = nullptr;
  Ref symbol = 0;
  Ref map = 0;
  unsigned long changes = 0;   // gLookupChanges + gImplementorChanges
  Ref holder = 0;              // 0 when the receiver holds the slot itself
  Ref* holderSlots = nullptr;  // the holder's slots, past a forwarding object
  long index = 0;              // the slot's offset in the holder
  long protoAt = -1;           // the receiver's `_proto` slot, -1 when not compared
  Ref proto = 0;
  long parentAt = -1;  // the receiver's `_parent` slot, -1 when not compared
  Ref parent = 0;
  long misses = 0;     // sends at this site that found the entry holding for another receiver
  SCalleeSite callee;  // the callee part; `callee.ops` null when there is none
};
constexpr long kSendSiteMissesBeforeRenewal = 16;
static_assert(sizeof(SSendSite) == kSendSiteBytes);
SSendSite gSendSites[kSendSiteCount];

inline SSendSite& SendSiteOf(const uint8_t* site) {
  return gSendSites[SendSiteIndex(site)];
}

// The entry at the place a send operation keeps (DecodedBlocks.h).
inline SSendSite* SendSiteAt(int32_t offset) {
  return reinterpret_cast<SSendSite*>(reinterpret_cast<char*>(gSendSites) + offset);
}

inline unsigned long ImplementorChanges() {
  return gLookupChanges + gImplementorChanges;
}

// The frame object of a receiver or holder that may be remembered: a frame, reached through the
// forwarding object left at its old place when it grew by moving (the reference itself is what the
// search answers, forwarded or not). Null for anything else.
[[gnu::noinline]] ObjHeader* ForwardedFrameOf(const ObjHeader* object) {
  ObjHeader* target = PlainHeader(object->objClass);
  if (target == nullptr || (target->sizeAndFlags & (kObjForward | kObjKindMask)) != kFrameObject)
    return nullptr;
  return target;
}
inline ObjHeader* PlainFrameOf(Ref ref) {
  if (!ISPTR(ref)) return nullptr;
  ObjHeader* object = PointerRefAddress(ref);
  uint64_t word = object->sizeAndFlags;
  if ((word & (kObjForward | kObjKindMask)) == kFrameObject) [[likely]]
    return object;
  if ((word & kObjForward) != 0) return ForwardedFrameOf(object);
  return nullptr;
}

// The method the entry at `site` finds for the send whose message is on top of the stack (`sp`) and
// whose receiver lies below it, with its holder in
// `implementor`; 0 when the entry does not hold. Reads nothing the entry's references point to
// before the changes are compared.
[[gnu::always_inline]] inline Ref SendSiteMethod(const SSendSite& entry, const uint8_t* site, const Ref* sp,
                                                 Ref* implementor) {
  if (entry.site != site || entry.symbol != sp[-1]) return 0;
  Ref receiver = sp[-2];
  ObjHeader* object = PlainFrameOf(receiver);
  if (object == nullptr || object->objClass != entry.map || entry.changes != ImplementorChanges()) return 0;
  Ref* slots = object->Slots();
  if (entry.holder == 0) {
    *implementor = receiver;
    return slots[entry.index];
  }
  if (entry.protoAt >= 0 && slots[entry.protoAt] != entry.proto) return 0;
  if (entry.parentAt >= 0 && slots[entry.parentAt] != entry.parent) return 0;
  *implementor = entry.holder;
  return entry.holderSlots[entry.index];
}

// Remembers at `site` where the send of `symbol` to `receiver` found its method (`implementor` and
// `method`, as the search answered them) when the receiver and the holder are plain frames, and what
// entering the method takes when a quick call of n arguments enters it. An entry that holds for
// another receiver is kept until it has missed `kSendSiteMissesBeforeRenewal` times.
[[gnu::noinline]] void RememberSend(const uint8_t* site, Ref symbol, Ref receiver, Ref implementor,
                                    Ref method, long n) {
  SSendSite& current = SendSiteOf(site);
  unsigned long changes = ImplementorChanges();
  if (current.site == site && current.changes == changes && ++current.misses < kSendSiteMissesBeforeRenewal)
    return;
  ObjHeader* object = PlainFrameOf(receiver);
  if (object == nullptr || !ISPTR(symbol)) return;
  SSendSite entry;
  Ref map = object->objClass;
  if (implementor == receiver) {
    entry.index = FindOffset(map, symbol);
    if (entry.index < 0 || entry.index >= UnsafeArrayLength(object) || object->Slots()[entry.index] != method)
      return;
  } else {
    ObjHeader* holder = PlainFrameOf(implementor);
    if (holder == nullptr || holder == object) return;
    entry.holder = implementor;
    entry.holderSlots = holder->Slots();
    entry.index = FindOffset(holder->objClass, symbol);
    if (entry.index < 0 || entry.index >= UnsafeArrayLength(holder) || holder->Slots()[entry.index] != method)
      return;
    entry.protoAt = FindOffset(map, gSymProto);
    if (entry.protoAt >= 0) entry.proto = object->Slots()[entry.protoAt];
    entry.parentAt = FindOffset(map, gSymParent);
    if (entry.parentAt >= 0) entry.parent = object->Slots()[entry.parentAt];
  }
  RememberableCallee(method, n, &entry.callee);
  // Finding offsets and decoding may have raised the changes: the entry is taken as of now.
  entry.site = site;
  entry.symbol = symbol;
  entry.map = map;
  entry.changes = ImplementorChanges();
  current = entry;
}

// Whether the comparison of a row (=, <>, <, >, >= or <=) holds between two integers, compared as
// words.
inline bool IntegerComparisonHolds(long row, Ref x, Ref k) {
  switch (row) {
    case kFreqEqual:
      return x == k;
    case kFreqNotEqual:
      return x != k;
    case kFreqLessThan:
      return x < k;
    case kFreqGreaterThan:
      return x > k;
    case kFreqGreaterOrEqual:
      return x >= k;
    default:
      return x <= k;
  }
}

// Whether an append into a variable may stand in for its instructions: the `stringer` row holds the
// built-in joiner and nothing counts calls. Out of the loop's way, as it runs once an append.
[[gnu::noinline]] bool AppendMayStandIn() {
  return !FramesProfilingActive() && FreqRowIsBuiltin(kFreqStringer, 1);
}

// Answers 1 when the activation that `Run` started has returned, 0 when the loop to run next is to be
// chosen afresh (something now watches the interpreter) and -1 when the fast loop is to run the
// current activation.
int RunDecodedLoop(TInterpreter* in, long stopPosition) {
  static const void* const kLabels[kDecodedKindCount] = {
      &&opPop,
      &&opDup,
      &&opReturn,
      &&opPushSelf,
      &&opSetLexScope,
      &&opIterNext,
      &&opIterDone,
      &&opPopHandlers,
      &&opPush,
      &&opPushConstant,
      &&opCall,
      &&opInvoke,
      &&opSend,
      &&opBranch,
      &&opBranchIfTrue,
      &&opBranchIfFalse,
      &&opFindVar,
      &&opGetVar,
      &&opMakeFrame,
      &&opMakeArray,
      &&opGetPath,
      &&opSetPath,
      &&opSetVar,
      &&opFindAndSetVar,
      &&opIncrVar,
      &&opBranchIfLoopNotDone,
      &&opFreqFunc,
      &&opNewHandlers,
      &&opForStep,
      &&opSumToVariable,
      &&opCompareBranch,
      &&opVariableConstant,
      &&opCallLiteral,
      &&opConstantToVariable,
      &&opCompareLiteralBranch,
      &&opGetVarShared,
      &&opAppendToVariable,
      &&opVariableConstantCall,
      &&opReturnVariable,
      &&opSumReturn,
  };
  static_assert(kDecodedSumReturn + 1 == kDecodedKindCount);
  gDecodedHandlers = kLabels;

  TScratchHandles scratch;
  const uint8_t* code;
  const uint8_t* end;
  const SDecodedOp* ops;
  const SDecodedOp* op;
  Ref* frameTop;
  // Variable 0, which nearly every sequence reads: GCC otherwise keeps it in the loop's stack frame
  // (every variable read then waits on a load of it) and leaves r14, a register that calls keep,
  // all but unused here.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  register Ref* locals asm("r14");
#else
  Ref* locals;
#endif
  Ref* sp;
  const Ref* literals;
  unsigned long watchAt;
  long left;
  unsigned long generation;
  unsigned long changes;
  long resume;
  long callCount;
  const SSendSite* sendEntry;
  Ref sendMethod;
  Ref sendHolder;
  // As in the fast loop: only code that cannot move takes the shortcuts for the ROM's functions.
  bool stableCode;
  // The control stack's top at which the activation that `Run` started has returned (the control
  // stack never moves).
  const Ref* const stopTop = in->control.base + stopPosition;

// The interpreter's view of the running activation, as the bytecode loops write it: the pc just past
// the operation's (first) instruction.
#define D_SAVE_AT(offset)                      \
  do {                                         \
    in->values.top = sp;                       \
    in->pc = static_cast<long>(offset);        \
    gInterpreterPreemptCount = watchAt - left; \
  } while (false)
#define D_SAVE() D_SAVE_AT(op->at + op->size)
#define D_RELOAD_COUNT()                                              \
  do {                                                                \
    unsigned long count = gInterpreterPreemptCount;                   \
    left = kPreemptionInterval - (count & (kPreemptionInterval - 1)); \
    watchAt = count + left;                                           \
  } while (false)
// The loop's view of the block taken up into the block a call or send site remembers, which is there
// whenever the site holds.
#define D_ADOPT_REMEMBERED(taken)        \
  do {                                   \
    ops = (taken).ops;                   \
    op = (taken).op;                     \
    frameTop = (taken).frameTop;         \
    locals = (taken).locals;             \
    stableCode = in->instructionsStable; \
  } while (false)
// The same after a quick call or return, where the fast loop runs the activation when no block was
// taken up. The code generation and the decoded blocks' changes stay as the loop last took them: the
// block taken up holds under their values now, and both only go up, so values the loop took earlier
// either are today's or make the next resume take the activation up afresh.
#define D_ADOPT_QUICK(taken)               \
  do {                                     \
    if ((taken).ops == nullptr) return -1; \
    D_ADOPT_REMEMBERED(taken);             \
  } while (false)
// The same after a take-up, which may have decoded or checked blocks afresh.
#define D_ADOPT_TAKEN(taken)        \
  do {                              \
    D_ADOPT_QUICK(taken);           \
    generation = gCodeGeneration;   \
    changes = gDecodedBlockChanges; \
  } while (false)
// Takes up the current activation from what the interpreter holds; the fast loop runs it otherwise.
#define D_TAKE_UP()                                                     \
  do {                                                                  \
    if (!LoadPlainCode(in, &code, &end)) return -1;                     \
    sp = in->values.top;                                                \
    SLiterals loaded = LoadLiterals(in);                                \
    literals = loaded.slots;                                            \
    D_RELOAD_COUNT();                                                   \
    STakenUp taken = TakeUpActivation(in, code, end, loaded.count, sp); \
    D_ADOPT_TAKEN(taken);                                               \
  } while (false)
// After a call-out that left the activation as it was (the interpreter saved before it): on at
// operation `index`, once the value stack holds what the block proves there. After anything moved or
// changed, or a block was replaced, the activation is taken up afresh.
#define D_RESUME(index)                                                                  \
  do {                                                                                   \
    if (!in->RunsFast() || !gPreDecodedPath) return 0;                                   \
    if (gCodeGeneration != generation || gDecodedBlockChanges != changes) [[unlikely]] { \
      D_TAKE_UP();                                                                       \
    } else {                                                                             \
      sp = in->values.top;                                                               \
      D_RELOAD_COUNT();                                                                  \
      op = ops + (index);                                                                \
      if (sp != frameTop + op->depth) [[unlikely]]                                       \
        return -1;                                                                       \
    }                                                                                    \
  } while (false)
// After a call or send that entered a code block, or a return.
#define D_ACTIVATION_CHANGED()                         \
  do {                                                 \
    if (stopPosition >= in->control.Count()) return 1; \
    if (!in->RunsFast() || !gPreDecodedPath) return 0; \
    D_TAKE_UP();                                       \
  } while (false)
// After a quick call or return, with the new activation's registers at hand (a call never ends
// the run's activation).
#define D_ENTERED(registers)                           \
  do {                                                 \
    if (!in->RunsFast()) return 0;                     \
    code = (registers).code;                           \
    sp = in->values.top;                               \
    literals = (registers).literals.slots;             \
    STakenUp taken = TakeUpEntered(in, registers, sp); \
    D_ADOPT_QUICK(taken);                              \
  } while (false)
#define D_RETURNED(registers)                           \
  do {                                                  \
    if (stopPosition >= in->control.Count()) return 1;  \
    if (!in->RunsFast()) return 0;                      \
    code = (registers).code;                            \
    sp = in->values.top;                                \
    literals = (registers).literals.slots;              \
    STakenUp taken = TakeUpReturned(in, registers, sp); \
    D_ADOPT_QUICK(taken);                               \
  } while (false)
// A call by name at `site`: straight into the function the site remembers while it holds, its entry
// found at the index the call operation keeps. The interpreter is not saved before it: nothing on
// the way reads its pc, value-stack top or preemption count, the push is given the first two, and
// the count is saved where the loop hands over. A call that does not enter so saves, then goes on.
#define D_CALL_REMEMBERED(site, symbol, resumeOp, pc)                                                      \
  do {                                                                                                     \
    const SCalleeSite& remembered = CalleeSiteAt(op->c);                                                   \
    long callerBase = in->stackBase;                                                                       \
    if (CalleeSiteHolds(remembered, site, symbol) && EnterRemembered(in, remembered, sp, pc)) [[likely]] { \
      LinkReturn(in, resumeOp, pc, code, literals, ops, frameTop, locals, callerBase);                     \
      if (in->heapCodeFast == 0) {                                                                         \
        gInterpreterPreemptCount = watchAt - left;                                                         \
        return 0;                                                                                          \
      }                                                                                                    \
      code = remembered.code;                                                                              \
      sp = in->values.top;                                                                                 \
      literals = remembered.literals;                                                                      \
      STakenUp taken = TakeUpRemembered(in, remembered, sp);                                               \
      ops = taken.ops;                                                                                     \
      op = taken.op;                                                                                       \
      frameTop = taken.frameTop;                                                                           \
      locals = taken.locals;                                                                               \
      stableCode = false; /* as `SetHeapCodeFlags` left it */                                              \
      D_RUN();                                                                                             \
    }                                                                                                      \
  } while (false)
// A call-out that leaves the activation as it is: the interpreter saved before it, the value stack
// checked after it, and on at the next operation.
#define D_CALL_OUT(call)   \
  do {                     \
    resume = op - ops + 1; \
    D_SAVE();              \
    call;                  \
    D_RESUME(resume);      \
    D_RUN();               \
  } while (false)
#define D_AFTER_CALL(entered, index) \
  do {                               \
    if (entered) {                   \
      D_ACTIVATION_CHANGED();        \
    } else {                         \
      D_RESUME(index);               \
    }                                \
  } while (false)
// Counts the operation about to run (a sequence counts as its instructions, see below) and runs it.
#define D_RUN()                  \
  do {                           \
    if (--left == 0) goto watch; \
    goto * op->handler;          \
  } while (false)
#define D_NEXT() \
  do {           \
    ++op;        \
    D_RUN();     \
  } while (false)
#define D_GO(index)     \
  do {                  \
    op = ops + (index); \
    D_RUN();            \
  } while (false)
// On at the operation a sequence's `target` names as a distance from it (DecodedBlocks.h): one
// addition to op, where an index would wait on the operations' start as well and be scaled.
#define D_TO_TARGET()         \
  do {                        \
    op = TargetOperation(op); \
    D_RUN();                  \
  } while (false)
// On at the operation n places on, where a sequence of n instructions always leads when it falls
// through: found from op alone, not from a word read out of it, so that the next operation's reads
// need not wait for a load.
#define D_SKIP(n) \
  do {            \
    op += (n);    \
    D_RUN();      \
  } while (false)

  D_TAKE_UP();
  D_RUN();

watch:
  if ((watchAt & (kPreemptionInterval - 1)) == 0) {
    resume = op - ops;
    D_SAVE_AT(op->at);
    HostPreemptionPoint();
    D_RESUME(resume);
  }
  if (left == 0) {
    left = 1;
    ++watchAt;
  }
  goto * op->handler;

opPop:
  --sp;
  D_NEXT();

opDup:
  sp[0] = sp[-1];
  ++sp;
  D_NEXT();

// A quick return sets the interpreter's pc and value-stack top itself.
opReturn : {
  // A state that a remembered call pushed goes back by its link (see `SReturnLink`). Nothing on
  // the way reads the preemption count, which is saved only where the loop hands over.
  Ref* words = in->control.top - kStateWords;
  const SReturnLink& link = ReturnLinkAt(in->control.base, words);
  if (link.views == in->state && link.lookupChanges == gLookupChanges &&
      link.callerSlots[kCodeBlockClassSlot] == kPlainCodeBlockClass && !FramesProfilingActive()) [[likely]] {
    // The result's place, the callee's first argument: the block the loop runs proves the value
    // stack's depth at every operation, and the call's resume operation expects the caller's
    // stack just past it (both blocks' proofs, the callee's stack base written only by its push).
    Ref* result = locals + kArgFrameFirstArgumentSlot;
    uint64_t instructionFlags = reinterpret_cast<const ObjHeader*>(link.code)[-1].sizeAndFlags;
    if ((instructionFlags & (kObjLocked | kObjReadOnly)) == 0 &&
        (in->handlersControlPosition < words - in->control.base || ISNIL(in->handlers->ref))) [[likely]] {
      *result = sp[-1];
      sp = result + 1;
      in->values.top = sp;
      in->control.top = words;
      in->state -= kStateWords;
      in->pc = link.pc;
      in->instructions->ref = link.callerSlots[kCodeBlockInstructionsSlot];
      in->literals->ref = link.callerSlots[kCodeBlockLiteralsSlot];
      in->stackBase = link.stackBase;
      in->SetHeapCodeFlags();
      // What `RunsFast` answers once `SetHeapCodeFlags` has set the flags (see `EnterRemembered`).
      if (words <= stopTop || in->heapCodeFast == 0) [[unlikely]] {
        gInterpreterPreemptCount = watchAt - left;
        return words <= stopTop ? 1 : 0;
      }
      code = link.code;
      literals = link.literals;
      ops = link.ops;
      op = link.resume;
      frameTop = link.frameTop;
      locals = link.locals;
      stableCode = in->instructionsStable;
      D_RUN();
    }
  }
}
  gInterpreterPreemptCount = watchAt - left;
  {
    SRegisters quick;
    if (QuickReturn(in, sp, &quick)) [[likely]] {
      D_RETURNED(quick);
      D_RUN();
    }
  }
  D_SAVE();
  in->Return(kProfileReturn);
  D_ACTIVATION_CHANGED();
  D_RUN();

opPushSelf:
  *sp++ = in->state[kStateReceiver].Get();
  D_NEXT();

opSetLexScope:
  D_CALL_OUT(SetLexScopeInstruction(in));

opIterNext:
  D_CALL_OUT(IterNextInstruction(in));

opIterDone:
  D_CALL_OUT(IterDoneInstruction(in));

opPopHandlers : {
  Ref head = in->handlers->ref;
  if (NOTNIL(head)) in->handlers->ref = FastObjectPtr(head)->Slots()[kHandlerNextSlot];
}
  D_NEXT();

opPush:
  *sp++ = literals[op->a];
  D_NEXT();

opPushConstant:
  *sp++ = static_cast<Ref>(op->a);
  D_NEXT();

opCall : {
  Ref symbol = *--sp;
  const uint8_t* site = code + op->at + op->size;
  D_CALL_REMEMBERED(site, symbol, op + 1, op->at + op->size);
  D_SAVE();
  RefVar& name = scratch[kScratchName];
  name = symbol;
  RefVar& function = scratch[kScratchFunction];
  function = GlobalFunctionAt(site, symbol);
  if (ISNIL(function.Get())) ThrowExInterpreterWithSymbol(kInterpErrUndefinedFunction, name);
  RememberCallee(site, symbol, function.Get(), op->a);
}
  callCount = op->a;
  resume = op - ops + 1;
  goto callFunction;

opInvoke:
  scratch[kScratchFunction] = *--sp;
  D_SAVE();
  callCount = op->a;
  resume = op - ops + 1;
// The function is in its scratch handle, `callCount` arguments on the stack, and the operation to
// go on with in `resume`.
callFunction : {
  RefVar& function = scratch[kScratchFunction];
  long n = callCount;
  {
    SRegisters quick;
    if (QuickEnter(in, function.Get(), n, nullptr, nullptr, &quick)) {
      D_ENTERED(quick);
      D_RUN();
    }
  }
  bool entered = stableCode ? FastDoCall(in, function, n) : !in->Call(function, n);
  D_AFTER_CALL(entered, resume);
}
  D_RUN();

opSend : {
  long operands = SendOperands(op->row);
  long n = op->a;
  resume = op - ops + 1;
  D_SAVE();
  RefVar& receiver = scratch[kScratchReceiver];
  RefVar& implementor = scratch[kScratchImplementor];
  RefVar& method = scratch[kScratchFunction];
  const uint8_t* site = code + op->at + op->size;
  // Only plain sends have entries, so that the receiver below the message is read only for them.
  sendEntry = SendSiteAt(op->c);
  sendMethod = SendSiteMethod(*sendEntry, site, sp, &sendHolder);
  if (sendMethod != 0) [[likely]]
    goto sendRemembered;
  if (!FindSendMethod(in, scratch, op->row, sp)) {
    in->values.top -= n + operands;
    *in->values.top++ = NILREF;
    D_RESUME(resume);
    D_RUN();
  }
  if (op->row < kOpResend)
    RememberSend(site, scratch[kScratchName].Get(), receiver.Get(), implementor.Get(), method.Get(), n);
  in->values.top -= operands;
  callCount = n;
}
// The method found is in its scratch handle with the receiver and implementor, `callCount`
// arguments on the stack, and the operation to go on with in `resume`.
sendFound : {
  RefVar& receiver = scratch[kScratchReceiver];
  RefVar& implementor = scratch[kScratchImplementor];
  RefVar& method = scratch[kScratchFunction];
  long n = callCount;
  {
    SRegisters quick;
    if (QuickEnter(in, method.Get(), n, &receiver, &implementor, &quick)) {
      D_ENTERED(quick);
      D_RUN();
    }
  }
  bool entered = stableCode ? FastDoSend(in, receiver, implementor, method, n)
                            : !in->Send(receiver, implementor, method, n);
  D_AFTER_CALL(entered, resume);
}
  D_RUN();

opBranch:
  D_GO(op->a);

opBranchIfTrue:
  if (NOTNIL(*--sp)) D_GO(op->a);
  D_NEXT();

opBranchIfFalse:
  if (ISNIL(*--sp)) D_GO(op->a);
  D_NEXT();

opFindVar : {
  resume = op - ops + 1;
  D_SAVE();
  Ref value;
  if (QuickFindVariable(in, scratch, literals[op->a], &value)) {
    *sp++ = value;
    D_NEXT();
  }
  value = FindVariable(in, scratch, literals[op->a]);
  *in->values.top++ = value;
  D_RESUME(resume);
}
  D_RUN();

opGetVar:
  *sp++ = locals[op->a];
  D_NEXT();

opMakeFrame:
  D_CALL_OUT(MakeFrameInstruction(in, op->a));

opMakeArray:
  D_CALL_OUT(MakeArrayInstruction(in, op->a));

opGetPath:
  D_CALL_OUT(GetPathInstruction(in, op->a));

opSetPath:
  D_CALL_OUT(SetPathInstruction(in, op->a));

opSetVar:
  locals[op->a] = *--sp;
  D_NEXT();

opFindAndSetVar:
  D_CALL_OUT(FindAndSetVariable(in, scratch, literals[op->a]));

opIncrVar : {
  Ref* slot = locals + op->a;
  Ref value = *slot;
  Ref increment = sp[-1];
  if (!ISINT(value) || !ISINT(increment)) {
    D_SAVE();
    ThrowNotAnInteger(ISINT(value) ? increment : value);
  }
  Ref sum = LoopIndexSum(value, increment);
  *slot = sum;
  *sp++ = sum;
}
  D_NEXT();

opBranchIfLoopNotDone : {
  Ref limit = sp[-1];
  Ref index = sp[-2];
  Ref increment = sp[-3];
  if (!ISINT(limit) || !ISINT(index) || !ISINT(increment) || RINT(increment) == 0) {
    // The error is raised with the operands popped, as the bytecode loops do for a step of 0.
    if (ISINT(limit) && ISINT(index) && ISINT(increment)) sp -= 3;
    D_SAVE();
    ThrowLoopOperandError(increment, index, limit);
  }
  sp -= 3;
  if (LoopGoesOn(increment, index, limit)) D_GO(op->a);
}
  D_NEXT();

opFreqFunc : {
  long b = op->row;
  // + and - of two integers first.
  if (b <= kFreqSubtract && ISINT(sp[-2]) && ISINT(sp[-1])) {
    sp[-2] = MAKEINT(b == kFreqAdd ? RINT(sp[-2]) + RINT(sp[-1]) : RINT(sp[-2]) - RINT(sp[-1]));
    --sp;
    D_NEXT();
  }
  long n = gFreqFuncInfo[b].numArgs;
  Ref x = n >= 2 ? sp[-2] : sp[-1];
  Ref y = sp[-1];
  if (ISINT(x) && ISINT(y) && b >= kFreqMultiply && b <= kFreqBitNot) {
    // Code that can move asks whether the row still holds its built-in native, as in the fast loop.
    if (stableCode || FreqRowIsBuiltin(b, n)) {
      Ref result;
      if (FreqIntegerResult(b, x, y, &result)) {
        sp -= n;
        *sp++ = result;
        D_NEXT();
      }
      if (stableCode && b == kFreqDiv) {
        D_SAVE();
        Throw(exDivideByZero, nullptr, nullptr);
      }
    }
  }
  resume = op - ops + 1;
  D_SAVE();
  bool entered = FreqFunction<true>(in, scratch, b);
  D_AFTER_CALL(entered, resume);
}
  D_RUN();

opNewHandlers:
  D_CALL_OUT(NewHandlers(in, op->a));

// The sequences do what their instructions would do one by one when every value is an integer, count
// as those instructions and are never done across a preemption point; anything else takes the
// instructions one by one from the first.
opForStep:
  if (left > 3) {
    ELoopStep step = StepLoopIndex(locals[op->a], locals + op->b, locals + op->c);
    if (step != ELoopStep::kNotSimple) {
      left -= 3;
      if (step == ELoopStep::kGoesOn) D_TO_TARGET();
      D_SKIP(kFourInstructionLength);
    }
  }
  goto opGetVar;

opSumToVariable:
  if (left > 3) {
    Ref x = locals[op->a];
    Ref y = locals[op->b];
    if (((x | y) & kTagMask) == 0) {
      locals[op->c] = IntegerWordSumOrDifference(op->row, x, y);
      left -= 3;
      D_SKIP(kFourInstructionLength);
    }
  }
  goto opGetVar;

opCompareBranch:
  if (left > 3) {
    Ref x = locals[op->a];
    long row = op->row;
    // = and <> compare integers as words in both bytecode loops; the others only while their row
    // holds the built-in native (code that cannot move takes that for granted, as the fast loop does).
    // `<` first, the comparison of loops and recursions, then `<=`, without telling the other rows
    // apart.
    if (row == kFreqLessThan) {
      if (ISINT(x) && (stableCode || FreqRowIsBuiltin(kFreqLessThan, 2))) {
        left -= 3;
        if ((x < static_cast<Ref>(op->c)) == (op->b != 0)) D_TO_TARGET();
        D_SKIP(kFourInstructionLength);
      }
    } else if (row == kFreqLessOrEqual) {
      if (ISINT(x) && (stableCode || FreqRowIsBuiltin(kFreqLessOrEqual, 2))) {
        left -= 3;
        if ((x <= static_cast<Ref>(op->c)) == (op->b != 0)) D_TO_TARGET();
        D_SKIP(kFourInstructionLength);
      }
    } else if (ISINT(x) &&
               (row == kFreqEqual || row == kFreqNotEqual || stableCode || FreqRowIsBuiltin(row, 2))) {
      left -= 3;
      if (IntegerComparisonHolds(row, x, static_cast<Ref>(op->c)) == (op->b != 0)) D_TO_TARGET();
      D_SKIP(kFourInstructionLength);
    }
  }
  goto opGetVar;

// The same with a literal, while it is an integer.
opCompareLiteralBranch:
  if (left > 3) {
    Ref x = locals[op->a];
    Ref k = literals[op->c];
    long row = op->row;
    if (ISINT(x) && ISINT(k) &&
        (row == kFreqEqual || row == kFreqNotEqual || stableCode || FreqRowIsBuiltin(row, 2))) {
      left -= 3;
      if (IntegerComparisonHolds(row, x, k) == (op->b != 0)) D_TO_TARGET();
      D_SKIP(kFourInstructionLength);
    }
  }
  goto opGetVar;

opVariableConstant:
  if (left > 2) {
    Ref x = locals[op->a];
    if (ISINT(x)) {
      Ref k = static_cast<Ref>(op->c);
      *sp++ = IntegerPlusOrMinus(op->row, x, k);
      left -= 2;
      D_SKIP(kVariableConstantLength);
    }
  }
  goto opGetVar;

opConstantToVariable:
  if (left > 3) {
    Ref x = locals[op->a];
    if (ISINT(x)) {
      Ref k = static_cast<Ref>(op->c);
      locals[op->b] = IntegerPlusOrMinus(op->row, x, k);
      left -= 3;
      D_SKIP(kFourInstructionLength);
    }
  }
  goto opGetVar;

// The argument computed and the call made, with no dispatch between them: the push of the call's
// name is counted here, the call where it is made.
opVariableConstantCall:
  if (left > 3) {
    Ref x = locals[op->a];
    if (ISINT(x)) {
      Ref k = static_cast<Ref>(op->c);
      *sp++ = IntegerPlusOrMinus(op->row, x, k);
      left -= 3;
      op += kVariableConstantLength;
      goto * op->handler;
    }
  }
  goto opGetVar;

// A variable returned, straight from the get-var (and the branch) to the return.
opReturnVariable:
  if (left > op->b) {
    *sp++ = locals[op->a];
    left -= op->b;
    op = TargetOperation(op);
    goto * op->handler;
  }
  goto opGetVar;

// The sum or difference of two integers returned; anything else takes + or - as a frequent function.
opSumReturn:
  if (left > 1) {
    Ref x = sp[-2];
    Ref y = sp[-1];
    if (((x | y) & kTagMask) == 0) {
      sp[-2] = IntegerWordSumOrDifference(op->row, x, y);
      --sp;
      --left;
      ++op;
      goto * op->handler;
    }
  }
  goto opFreqFunc;

opCallLiteral:
  if (left > 1) {
    --left;
    const uint8_t* site = code + op->target;
    D_CALL_REMEMBERED(site, literals[op->a], ops + op->next, op->target);
    D_SAVE_AT(op->target);
    RefVar& name = scratch[kScratchName];
    name = literals[op->a];
    RefVar& function = scratch[kScratchFunction];
    function = GlobalFunctionAt(site, name.Get());
    if (ISNIL(function.Get())) ThrowExInterpreterWithSymbol(kInterpErrUndefinedFunction, name);
    RememberCallee(site, name.Get(), function.Get(), op->b);
    callCount = op->b;
    resume = op->next;
    goto callFunction;
  }
  goto opPush;

opGetVarShared : {
  Ref value = locals[op->a];
  if (value == gOwnedAppend.string) gOwnedAppend.string = 0;
  *sp++ = value;
}
  D_NEXT();

// A send whose site holds (`sendEntry`, `sendMethod` and `sendHolder` from `opSend`): straight into
// the method when the site remembers entering it, the general way with the method found otherwise.
sendRemembered : {
  long operands = SendOperands(op->row);
  RefVar& receiver = scratch[kScratchReceiver];
  RefVar& implementor = scratch[kScratchImplementor];
  receiver = sp[-2];
  implementor = sendHolder;
  in->values.top -= operands;
  const SCalleeSite& callee = sendEntry->callee;
  long callerBase = in->stackBase;
  if (sendMethod == callee.function && callee.ops != nullptr &&
      EnterRemembered(in, callee, in->values.top, in->pc, &receiver, &implementor)) [[likely]] {
    LinkReturn(in, ops + resume, op->at + op->size, code, literals, ops, frameTop, locals, callerBase);
    if (in->heapCodeFast == 0) return 0;
    code = callee.code;
    sp = in->values.top;
    literals = callee.literals;
    STakenUp taken = TakeUpRemembered(in, callee, sp);
    D_ADOPT_REMEMBERED(taken);
    D_RUN();
  }
  scratch[kScratchName] = sp[-1];
  scratch[kScratchFunction] = sendMethod;
  callCount = op->a;
  goto sendFound;
}

// Counts as its four instructions; the instructions one by one for any value but a string without
// ink or a character, or while the `stringer` row holds anything but its built-in native.
opAppendToVariable:
  if (left > 3 && AppendMayStandIn()) {
    resume = op->next;
    left -= 3;
    D_SAVE_AT(ops[resume - 2].at + ops[resume - 2].size);
    if (AppendIntoVariable(sp - op->b, op->b, locals + op->c)) {
      sp -= op->b;
      if (gCodeGeneration == generation && gDecodedBlockChanges == changes) [[likely]]
        D_GO(resume);
      // A collection ran: the activation is taken up afresh after the set-var.
      D_SAVE_AT(ops[resume - 1].at + ops[resume - 1].size);
      return 0;
    }
    left += 3;
  }
  goto opPush;
}

#undef D_SAVE_AT
#undef D_SAVE
#undef D_RELOAD_COUNT
#undef D_ADOPT_TAKEN
#undef D_ADOPT_QUICK
#undef D_ADOPT_REMEMBERED
#undef D_TAKE_UP
#undef D_RESUME
#undef D_ACTIVATION_CHANGED
#undef D_ENTERED
#undef D_RETURNED
#undef D_AFTER_CALL
#undef D_CALL_OUT
#undef D_CALL_REMEMBERED
#undef D_RUN
#undef D_NEXT
#undef D_GO

}  // namespace

bool TInterpreter::SlowRun(long stopPosition) {
  return RunLoop<false>(this, stopPosition);
}

bool TInterpreter::FastRun(long stopPosition) {
  return RunLoop<true>(this, stopPosition);
}

// The slow loop while anything watches the interpreter; otherwise the pre-decoded loop, and the fast
// loop for the activations that the pre-decoded loop leaves to it (or for all, with the recorded paths
// switched off). Each loop runs at least one instruction before it hands over.
void TInterpreter::AlternatingLoops(long stopPosition) {
  for (;;) {
    if (!RunsFast()) {
      if (SlowRun(stopPosition)) return;
      continue;
    }
    if (gPreDecodedPath) {
      int outcome = RunDecodedLoop(this, stopPosition);
      if (outcome > 0) return;
      if (outcome == 0) continue;
    }
    if (FastRun(stopPosition)) return;
  }
}
