// The glue of the object system: sends and calls, refs and their tags, ARM-side handles and `RefVar`s,
// object access, strings and symbols. Each member reads its arguments where the calling convention put
// them (r0-r3, then the stack), converts them, calls the host's own function, writes r0 (and r1 for a
// double) and returns to the caller through lr. Every converted ref is held in a host `RefVar` until
// the host call returns, so a collection during the call moves nothing out from under it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/StringBuilding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/REPOutput.h"
#include "objects/RefHandles.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/GlueHelpers.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"

namespace {

using namespace glue_helpers;

// The word in the cell of the `RefVar` at an ARM address, as it stands.
unsigned int RefVarWord(TNativeWorld& world, unsigned int refVar) {
  // Two reads in a row: the word at `refVar` is the address of a handle cell, and the first word
  // of that cell is the ref. If either read fails the call throws, so the zero that `word` starts
  // with is not mistaken for a ref.
  unsigned int cell = 0, word = 0;
  if (!world.Read32(refVar, &cell) || !world.Read32(cell, &word)) ThrowMsg("armcpu: a bad RefVar");
  return word;
}
// Stops one read earlier than `RefVarWord`: it gives the cell's address without touching the cell.
// The assignments write through that address and find a bad cell by the failing write; the
// destructor hands it to `DisposeRefHandle`.
unsigned int RefVarCell(TNativeWorld& world, unsigned int refVar) {
  unsigned int cell = 0;
  if (!world.Read32(refVar, &cell)) ThrowMsg("armcpu: a bad RefVar");
  return cell;
}

// Arguments from..from + count - 1, each a `RefVar`, gathered into a new array.
Ref GatherArguments(TNativeWorld& world, TARMCPU& cpu, int from, int count) {
  // With a count of 0 the loop does not run and the array goes out as it was made, so the forms
  // without arguments need no case of their own.
  RefVar array(MakeArray(count));
  for (int k = 0; k < count; ++k) {
    // Example: from 2 and count 3 read argument words 2, 3 and 4, which are r2, r3 and the first
    // stack word, and fill slots 0, 1 and 2.
    RefVar value(ArgV(world, cpu, from + k));
    SetArraySlotRef(array, k, value);
  }
  // The host `RefVar` ends here and a bare `Ref` goes out, so a caller must put it into a `RefVar`
  // of its own before anything else can allocate. The callers below do so in the same statement.
  return array.Get();
}

// Sends: 0 plain, 1 if defined, 2 along _proto, 3 along _proto if defined.
Ref SendWithArgArray(int kind, const RefVar& receiver, const RefVar& message, const RefVar& args) {
  // The kind comes from the template arguments in the table, which are 0 to 3. Kind 3 has no case
  // label and is what `default` serves.
  switch (kind) {
    case 0:
      return VSSendWithArgArray(receiver, message, args);
    case 1:
      return VSSendIfDefinedWithArgArray(receiver, message, args);
    case 2:
      return VSSendProtoWithArgArray(receiver, message, args);
    default:
      return VSSendProtoIfDefinedWithArgArray(receiver, message, args);
  }
}

// The ARM call carries no argument count, so the count is fixed by the instance that the table row
// names. Example: `Glue_SendN<2, 3>` takes the receiver from r0, the message from r1 and three
// arguments from r2, r3 and the first stack word, then sends along _proto.
template <int Kind, int N>
bool Glue_SendN(TNativeWorld& world, TARMCPU& cpu) {
  RefVar receiver(ArgV(world, cpu, 0));
  RefVar message(ArgV(world, cpu, 1));
  RefVar args(GatherArguments(world, cpu, 2, N));
  return AnswerRef(world, cpu, SendWithArgArray(Kind, receiver, message, args));
}

// Here the ARM code has built the argument array itself, so word 2 is one `RefVar` on that array
// and is passed on as it is; its length is the argument count.
template <int Kind>
bool Glue_SendArray(TNativeWorld& world, TARMCPU& cpu) {
  RefVar receiver(ArgV(world, cpu, 0));
  RefVar message(ArgV(world, cpu, 1));
  RefVar args(ArgV(world, cpu, 2));
  return AnswerRef(world, cpu, SendWithArgArray(Kind, receiver, message, args));
}

// Runs before the arguments are gathered, so the name is printed even when a bad argument then
// throws. A name that is no symbol prints as "?", because `SymbolName` is asked for symbols alone.
void TraceGlobalFunction(const RefVar& name) {
  if (ARMTraceLevel() > 1) std::fprintf(stderr, " [%s]", IsSymbol(name.Get()) ? SymbolName(name.Get()) : "?");
}

// There is no receiver, so the arguments start at word 1. With N = 6 they are r1 to r3 and three
// stack words.
template <int N>
bool Glue_CallGlobalFnN(TNativeWorld& world, TARMCPU& cpu) {
  RefVar name(ArgV(world, cpu, 0));
  TraceGlobalFunction(name);
  RefVar args(GatherArguments(world, cpu, 1, N));
  return AnswerRef(world, cpu, VSCallGlobalFnWithArgArray(name, args));
}

bool Glue_CallGlobalFnArray(TNativeWorld& world, TARMCPU& cpu) {
  RefVar name(ArgV(world, cpu, 0));
  TraceGlobalFunction(name);
  RefVar args(ArgV(world, cpu, 1));
  return AnswerRef(world, cpu, VSCallGlobalFnWithArgArray(name, args));
}

// The root view, asked afresh for each message.
Ref CurrentRoot() {
  // The root is found by calling the global script function `GetRoot` without arguments. That runs
  // script code, which may allocate, so callers must already hold their own refs in `RefVar`s.
  RefVar getRoot(Intern("GetRoot"));
  return VSCallGlobalFn(getRoot);
}

// The message and arguments are converted and held before `CurrentRoot` runs its script call. The
// ARM caller passes no receiver, which is why the message is word 0 and the arguments begin at
// word 1.
template <int N>
bool Glue_RootMessageN(TNativeWorld& world, TARMCPU& cpu) {
  RefVar message(ArgV(world, cpu, 0));
  RefVar args(GatherArguments(world, cpu, 1, N));
  RefVar root(CurrentRoot());
  return AnswerRef(world, cpu, VSSendWithArgArray(root, message, args));
}

bool Glue_RootMessageArray(TNativeWorld& world, TARMCPU& cpu) {
  RefVar message(ArgV(world, cpu, 0));
  RefVar args(ArgV(world, cpu, 1));
  RefVar root(CurrentRoot());
  return AnswerRef(world, cpu, DoMessage(root, message, args));
}

// Ref tags and immediates: the words are tested as they stand.

template <unsigned int Mask, unsigned int Value>
bool Glue_TagTest(TNativeWorld& world, TARMCPU& cpu) {
  // The word is not converted to a host ref, so the low bits alone decide. Example: the integer 5
  // is the word 0x14, and 0x14 & 3 is 0, so `<3, 0>` holds; the character 0x41 is 0x416, and 0x416
  // & 0xF is 6, so `<0xF, 6>` holds. `<1, 1>` accepts the endings 01 and 11 alike, which `<3, 1>`
  // and `<3, 3>` tell apart.
  return AnswerBool(cpu, (RefVarWord(world, world.Arg(cpu, 0)) & Mask) == Value);
}

// r1 is the value from bit 4 up, r0 the kind in bits 2 and 3, and the final 2 the tag of an
// immediate. Example: r0 = 1 and r1 = 0x41 give 0x410 | 4 | 2 = 0x416, the same word as
// `Glue_MAKECHARc` makes for 0x41. r0 must be 0 to 3, since nothing masks it and a larger one
// would run into the value bits.
bool Glue_MAKEIMMED(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, (cpu.regs[1] << 4) | (cpu.regs[0] << 2) | 2);
}
// The mask drops whatever the register holds above the byte, such as the sign bits of a negative
// char: 0xFFFFFFE9 becomes 0xE9 and gives 0xE96.
bool Glue_MAKECHARc(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, ((cpu.regs[0] & 0xFF) << 4) | 6);
}
// Keeps 16 bits where the char form keeps 8: 0x20AC gives 0x20AC6.
bool Glue_MAKECHARus(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, ((cpu.regs[0] & 0xFFFF) << 4) | 6);
}
// Any r0 other than 0 counts as true, not just 1. The casts bring the host's constants to the
// 32-bit word that ARM code compares with.
bool Glue_MAKEBOOLEAN(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu,
                cpu.regs[0] != 0 ? static_cast<unsigned int>(TRUEREF) : static_cast<unsigned int>(NILREF));
}
// The shift leaves 00 as the tag and drops the top two bits without an error. A value comes back
// unchanged through `IntOfWord` only from -536870912 to 536870911; 0x20000000 becomes 0x80000000,
// which reads back as -0x20000000.
bool Glue_MakeInt(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, cpu.regs[0] << 2);
}

// The tag is tested before the shift, so a word that is no integer ends in `_RINTError`, with the
// offending ref in host form. The cast to a signed type makes the shift carry the sign: 0xFFFFFFFC
// is -4 and gives -1, where an unsigned shift would give 0x3FFFFFFF.
int IntOfWord(TNativeWorld& world, unsigned int word) {
  if ((word & 3) != 0) _RINTError(world.ToHost(word));
  return static_cast<int32_t>(word) >> 2;
}
// A character needs all four low bits to match, not just the two of the immediate tag, since other
// immediates share those two. Example: 0x416 passes and gives 0x41.
unsigned int CharOfWord(TNativeWorld& world, unsigned int word) {
  if ((word & 0xF) != static_cast<unsigned int>(kCharacterTag)) _RCHARError(world.ToHost(word));
  return (word >> 4) & 0xFFFF;
}

// r0 is the address of a `RefVar`, so the word is fetched through its cell first. The answer is a
// plain integer without a tag.
bool Glue_RefToInt(TNativeWorld& world, TARMCPU& cpu) {
  return AnswerInt(cpu, IntOfWord(world, RefVarWord(world, cpu.regs[0])));
}
bool Glue_RefToUniChar(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, CharOfWord(world, RefVarWord(world, cpu.regs[0])));
}
// Unlike `Glue_RefToUniChar`, r0 is the ref word itself, so no ARM memory is read.
bool Glue_RCHAR(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, CharOfWord(world, cpu.regs[0]));
}
// Has no return value because `_RINTError` does not come back: it leaves by an exception. Code
// added after the call would not run.
bool Glue_RINTError(TNativeWorld& world, TARMCPU& cpu) {
  _RINTError(world.ToHost(cpu.regs[0]));
}
bool Glue_RCHARError(TNativeWorld& world, TARMCPU& cpu) {
  _RCHARError(world.ToHost(cpu.regs[0]));
}

// ARM-side handles, `RefVar` and `RefStruct`: a `RefVar` is one word, the address of a handle cell
// {the ref in its ARM form, 0} in the arena. The cells hold ARM words as they are.

bool Glue_AllocateRefHandle(TNativeWorld& world, TARMCPU& cpu) {
  // r0 is a ref in ARM form and goes into the cell unconverted. The answer is the address of the
  // new cell, not of a `RefVar`.
  return Answer(cpu, world.NewRefHandle(cpu.regs[0]));
}
bool Glue_DisposeRefHandle(TNativeWorld& world, TARMCPU& cpu) {
  // Takes the cell's own address in r0, as `AllocateRefHandle` answered it. The address of a
  // `RefVar` must go through `RefVarCell` first, as the destructor does.
  world.DisposeRefHandle(cpu.regs[0]);
  return Answer(cpu, 0);
}

// `this` of a constructor: r0, or a new 4-byte block of the ARM heap when r0 is 0 (0 when the heap has
// no room).
unsigned int ConstructedThis(TARMCPU& cpu) {
  // Four bytes are enough because a `RefVar` is one word; the cell it points to is made apart from
  // it, by `NewRefHandle`.
  return cpu.regs[0] != 0 ? cpu.regs[0] : ARMAlloc(4, true);
}

// Shared end of the constructors. The check for 0 comes before `NewRefHandle`, so no cell is taken
// when there is no object to own it. Then the cell is made around `word`, its address is stored at
// `this`, and `this` is the answer in r0.
bool MakeRefVar(TNativeWorld& world, TARMCPU& cpu, unsigned int word) {
  unsigned int self = ConstructedThis(cpu);
  if (self == 0) return Answer(cpu, 0);
  unsigned int cell = world.NewRefHandle(word);
  if (!world.Write32(self, cell)) ThrowMsg("armcpu: a bad RefVar");
  return Answer(cpu, self);
}

// r0 is `this` and r1 the ref word itself, not a `RefVar`.
bool Glue_RefVar_ctor(TNativeWorld& world, TARMCPU& cpu) {
  return MakeRefVar(world, cpu, cpu.regs[1]);
}
bool Glue_RefVar_ctor0(TNativeWorld& world, TARMCPU& cpu) {
  return MakeRefVar(world, cpu, static_cast<unsigned int>(NILREF));
}
// Copies the word, not the cell address: source and copy hold the same ref in two cells, so
// assigning to one or destroying it leaves the other as it was.
bool Glue_RefVar_copy(TNativeWorld& world, TARMCPU& cpu) {
  return MakeRefVar(world, cpu, RefVarWord(world, cpu.regs[1]));
}

// Builds an ordinary `RefVar` on the source's ref and then locks the object. `MakeRefVar` has
// already set r0 and the return to the caller, so the rest just returns true.
bool Glue_TObjectPtr_ctor(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int word = RefVarWord(world, cpu.regs[1]);
  MakeRefVar(world, cpu, word);
  // r0 is now the answer of `MakeRefVar`, and 0 means that the heap had no room; there is then no
  // pointer object, so the object is not locked either.
  if (cpu.regs[0] == 0) return true;
  if (word == static_cast<unsigned int>(NILREF)) ThrowFramesError(kFramesErrNilObjectPointer);
  // The stored word is in ARM form, while `LockRef` works on host refs, hence the conversion. The
  // nil test stands before it, so nil throws rather than reaching the lock.
  LockRef(world.ToHost(word));
  return true;
}

bool Glue_RefVar_dtor(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int self = cpu.regs[0];
  // The cell goes first, because its address is read from the block at `self`, which may be freed
  // on the next line.
  world.DisposeRefHandle(RefVarCell(world, self));
  // Bit 0 of r1 asks for the block itself to be freed as well. Without it just the cell goes and
  // the storage stays with its owner, as for a `RefVar` on the stack.
  if ((cpu.regs[1] & 1) != 0) ARMFree(self);
  return Answer(cpu, self);
}

// Writes through to the existing cell, so the `RefVar` keeps its cell and code that holds the
// cell's address sees the new ref. r1 is the ref word as it stands, and `this` is answered so that
// assignments can be chained.
bool Glue_RefVar_assign(TNativeWorld& world, TARMCPU& cpu) {
  if (!world.Write32(RefVarCell(world, cpu.regs[0]), cpu.regs[1])) ThrowMsg("armcpu: a bad RefVar");
  return Answer(cpu, cpu.regs[0]);
}
// The source word is read before the target is written, so assigning a `RefVar` to itself puts the
// same word back.
bool Glue_RefVar_assignVar(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int word = RefVarWord(world, cpu.regs[1]);
  if (!world.Write32(RefVarCell(world, cpu.regs[0]), word)) ThrowMsg("armcpu: a bad RefVar");
  return Answer(cpu, cpu.regs[0]);
}
bool Glue_RefVar_ref(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, RefVarWord(world, cpu.regs[0]));
}
// Touches no cell: it answers 0 and the handles that ARM code holds stay as they are.
bool Glue_ClearRefHandles(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, 0);
}

// Object access by ref word.

bool Glue_GetArraySlotRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgR(world, cpu, 0));
  return AnswerRef(world, cpu, GetArraySlotRef(array.Get(), ArgInt(world, cpu, 1)));
}
// The index is a plain integer in r1, between the two refs, so the value is word 2.
bool Glue_SetArraySlotRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgR(world, cpu, 0));
  RefVar value(ArgR(world, cpu, 2));
  SetArraySlotRef(array, ArgInt(world, cpu, 1), value);
  return Answer(cpu, 0);
}
bool Glue_GetFrameSlotRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgR(world, cpu, 0));
  RefVar slot(ArgR(world, cpu, 1));
  return AnswerRef(world, cpu, GetFrameSlotRef(frame.Get(), slot.Get()));
}
bool Glue_FrameHasSlotRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgR(world, cpu, 0));
  RefVar slot(ArgR(world, cpu, 1));
  return AnswerBool(cpu, FrameHasSlotRef(frame.Get(), slot.Get()) != 0);
}
bool Glue_Length(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return AnswerInt(cpu, Length(object));
}
bool Glue_EQRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar a(ArgR(world, cpu, 0));
  RefVar b(ArgR(world, cpu, 1));
  return AnswerBool(cpu, EQRef(a.Get(), b.Get()));
}
bool Glue_ObjectFlags(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return AnswerInt(cpu, static_cast<long>(ObjectFlags(object.Get())));
}
bool Glue_IsSymbol(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return AnswerBool(cpu, IsSymbol(object.Get()));
}
bool Glue_ISREAL(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return AnswerBool(cpu, ISREAL(object.Get()));
}
bool Glue_IsSubclassRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar sub(ArgR(world, cpu, 0));
  RefVar super(ArgR(world, cpu, 1));
  return AnswerBool(cpu, IsSubclassRef(sub.Get(), super.Get()) != 0);
}
bool Glue_SymbolHash(TNativeWorld& world, TARMCPU& cpu) {
  RefVar symbol(ArgR(world, cpu, 0));
  // The type is checked here, before the hash is read out of the object as a symbol. The error
  // carries the object that was passed.
  if (!IsSymbol(symbol.Get())) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, symbol);
  return Answer(cpu, SymbolHash(symbol.Get()));
}
// Locks the object and makes no window; ARM code that wants the address of the bytes while they
// are locked calls `LockedBinaryPtr`.
bool Glue_LockRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  LockRef(object.Get());
  return Answer(cpu, 0);
}
// Shared by both unlock forms. The window use is released before the lock, so the last window does
// not go on showing bytes in place after its object may move again. An object without a locked
// window just loses its lock.
bool ReleaseAndUnlock(TARMCPU& cpu, const RefVar& object) {
  ARMReleaseBinaryWindow(object.Get());
  UnlockRef(object.Get());
  return Answer(cpu, 0);
}
bool Glue_UnlockRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return ReleaseAndUnlock(cpu, object);
}
bool Glue_ReplaceObjectRef(TNativeWorld& world, TARMCPU& cpu) {
  RefVar a(ArgR(world, cpu, 0));
  RefVar b(ArgR(world, cpu, 1));
  ReplaceObjectRef(a.Get(), b.Get());
  return Answer(cpu, 0);
}
// The answer is an ARM address, not a host pointer. Loads and stores through it come back to the
// world's read and write methods, which find the window and reach the slots.
bool Glue_Slots(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return Answer(cpu, world.MapSlots(object));
}
// Maps a window that belongs to this world. `Glue_LockedBinaryPtr` instead gives one that all
// worlds share and that counts its uses.
bool Glue_BinaryData(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgR(world, cpu, 0));
  return Answer(cpu, world.MapData(object));
}

// Object access through `RefVar` arguments.

bool Glue_AllocateFrame(TNativeWorld& world, TARMCPU& cpu) {
  return AnswerRef(world, cpu, AllocateFrame());
}
bool Glue_AllocateFrameWithMap(TNativeWorld& world, TARMCPU& cpu) {
  RefVar map(ArgV(world, cpu, 0));
  return AnswerRef(world, cpu, AllocateFrameWithMap(map));
}
bool Glue_AllocateArray(TNativeWorld& world, TARMCPU& cpu) {
  RefVar objClass(ArgV(world, cpu, 0));
  return AnswerRef(world, cpu, AllocateArray(objClass, ArgInt(world, cpu, 1)));
}
bool Glue_AllocateBinary(TNativeWorld& world, TARMCPU& cpu) {
  RefVar objClass(ArgV(world, cpu, 0));
  return AnswerRef(world, cpu, AllocateBinary(objClass, ArgInt(world, cpu, 1)));
}
bool Glue_AddArraySlot(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgV(world, cpu, 0));
  RefVar value(ArgV(world, cpu, 1));
  AddArraySlot(array, value);
  return Answer(cpu, 0);
}
bool Glue_GetArraySlot(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgV(world, cpu, 0));
  return AnswerRef(world, cpu, GetArraySlotRef(array.Get(), ArgInt(world, cpu, 1)));
}
bool Glue_SetArraySlot(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgV(world, cpu, 0));
  RefVar value(ArgV(world, cpu, 2));
  SetArraySlotRef(array, ArgInt(world, cpu, 1), value);
  return Answer(cpu, 0);
}
bool Glue_GetFrameSlot(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar slot(ArgV(world, cpu, 1));
  return AnswerRef(world, cpu, GetFrameSlotRef(frame.Get(), slot.Get()));
}
bool Glue_SetFrameSlot(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar slot(ArgV(world, cpu, 1));
  RefVar value(ArgV(world, cpu, 2));
  SetFrameSlot(frame, slot, value);
  return Answer(cpu, 0);
}
bool Glue_FrameHasSlotArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar slot(ArgV(world, cpu, 1));
  return AnswerBool(cpu, FrameHasSlotRef(frame.Get(), slot.Get()) != 0);
}
bool Glue_GetFramePath(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  RefVar path(ArgV(world, cpu, 1));
  return AnswerRef(world, cpu, GetFramePath(object, path));
}
bool Glue_SetFramePath(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  RefVar path(ArgV(world, cpu, 1));
  RefVar value(ArgV(world, cpu, 2));
  SetFramePath(object, path, value);
  return Answer(cpu, 0);
}
bool Glue_FrameHasPath(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  RefVar path(ArgV(world, cpu, 1));
  return AnswerBool(cpu, FrameHasPath(object, path));
}
bool Glue_RemoveSlot(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar slot(ArgV(world, cpu, 1));
  RemoveSlot(frame, slot);
  return Answer(cpu, 0);
}
bool Glue_SetClass(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  RefVar objClass(ArgV(world, cpu, 1));
  // `FSetClass` has the shape of a script native, with self as its first argument; nil fills that
  // place. Its result is dropped and r0 is 0.
  RefVar nil(NILREF);
  FSetClass(nil, object, objClass);
  return Answer(cpu, 0);
}
bool Glue_SetLength(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  SetLength(object, ArgInt(world, cpu, 1));
  return Answer(cpu, 0);
}
bool Glue_LengthArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  return AnswerInt(cpu, Length(object));
}

// Serves any host function that takes one `RefVar` and gives a ref. The function is a template
// argument, so every row in the table gets an instance of its own and the plain function pointer
// needs no extra data.
template <Ref (*Function)(const RefVar&)>
bool Glue_RefOfArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  return AnswerRef(world, cpu, Function(object));
}
// Gives `ClassOf` the exact signature that `Glue_RefOfArg` asks of its template argument, where no
// conversion between function types is made.
Ref ClassOfArg(const RefVar& object) {
  return ClassOf(object);
}

template <bool (*Test)(const RefVar&)>
bool Glue_TestArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  return AnswerBool(cpu, Test(object));
}
// This and the wrappers after it give each host test the signature `bool (const RefVar&)`, which
// `Glue_TestArg` demands exactly.
bool IsStringArg(const RefVar& r) {
  return IsString(r);
}
bool IsArrayArg(const RefVar& r) {
  return IsArray(r);
}
bool IsFrameArg(const RefVar& r) {
  return IsFrame(r);
}
bool IsRealArg(const RefVar& r) {
  return IsReal(r);
}
bool IsBinaryArg(const RefVar& r) {
  return IsBinary(r);
}
bool IsNumberArg(const RefVar& r) {
  return IsNumber(r);
}
bool IsSymbolArg(const RefVar& r) {
  // `IsSymbol` takes a bare `Ref`, unlike the tests above, hence the `Get`.
  return IsSymbol(r.Get());
}

bool Glue_IsInstance(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  RefVar objClass(ArgV(world, cpu, 1));
  return AnswerBool(cpu, IsInstance(object, objClass));
}
bool Glue_IsSubclassArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar sub(ArgV(world, cpu, 0));
  RefVar super(ArgV(world, cpu, 1));
  return AnswerBool(cpu, IsSubclassRef(sub.Get(), super.Get()) != 0);
}
bool Glue_EQ(TNativeWorld& world, TARMCPU& cpu) {
  RefVar a(ArgV(world, cpu, 0));
  RefVar b(ArgV(world, cpu, 1));
  return AnswerBool(cpu, EQRef(a.Get(), b.Get()));
}
bool Glue_SymbolCompareLex(TNativeWorld& world, TARMCPU& cpu) {
  RefVar a(ArgV(world, cpu, 0));
  RefVar b(ArgV(world, cpu, 1));
  return AnswerInt(cpu, SymbolCompareLexRef(a.Get(), b.Get()));
}
bool Glue_ReplaceObjectArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar a(ArgV(world, cpu, 0));
  RefVar b(ArgV(world, cpu, 1));
  ReplaceObjectRef(a.Get(), b.Get());
  return Answer(cpu, 0);
}
// Answers an untagged integer in r0, not a ref; ARM code that wants a ref must tag it, as
// `MakeInt` does.
bool Glue_CoerceToInt(TNativeWorld& world, TARMCPU& cpu) {
  RefVar number(ArgV(world, cpu, 0));
  return AnswerInt(cpu, CoerceToInt(number));
}
// A double travels as two words, the high word in the lower register.
bool Glue_CoerceToDouble(TNativeWorld& world, TARMCPU& cpu) {
  RefVar number(ArgV(world, cpu, 0));
  double value = CoerceToDouble(number);
  uint64_t bits = 0;
  // Copies the bit pattern; a cast to an integer would convert the number instead.
  std::memcpy(&bits, &value, sizeof bits);
  cpu.regs[1] = static_cast<unsigned int>(bits);
  // Example: 1.0 has the bits 0x3FF0000000000000, so r0 is 0x3FF00000 and r1 is 0. r1 is set first
  // because `Answer` finishes the call.
  return Answer(cpu, static_cast<unsigned int>(bits >> 32));
}
bool Glue_MakeReal(TNativeWorld& world, TARMCPU& cpu) {
  // The reverse of `Glue_CoerceToDouble`. r0 is widened to 64 bits before the shift, since
  // shifting a 32-bit value by 32 is undefined. Example: r0 = 0x40040000 and r1 = 0 make 2.5.
  uint64_t bits = (uint64_t{cpu.regs[0]} << 32) | cpu.regs[1];
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return AnswerRef(world, cpu, MakeReal(value));
}
bool Glue_PrintObject(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  // With no REP output set, nothing is printed and the call still answers 0.
  if (gREPout != nullptr) gREPout->ConsumeFrame(object, 0, ArgInt(world, cpu, 1));
  return Answer(cpu, 0);
}

template <bool (*Test)(const RefVar&, const RefVar&)>
bool Glue_StringTest(TNativeWorld& world, TARMCPU& cpu) {
  RefVar string(ArgV(world, cpu, 0));
  RefVar other(ArgV(world, cpu, 1));
  return AnswerBool(cpu, Test(string, other));
}
// For host functions that return nothing and change the string itself, so the ARM caller sees the
// result through the ref it already holds.
template <void (*Change)(const RefVar&)>
bool Glue_StringChange(TNativeWorld& world, TARMCPU& cpu) {
  RefVar string(ArgV(world, cpu, 0));
  Change(string);
  return Answer(cpu, 0);
}
bool Glue_StrPosition(TNativeWorld& world, TARMCPU& cpu) {
  RefVar string(ArgV(world, cpu, 0));
  RefVar sub(ArgV(world, cpu, 1));
  return AnswerInt(cpu, StrPosition(string, sub, ArgInt(world, cpu, 2)));
}
bool Glue_StrReplace(TNativeWorld& world, TARMCPU& cpu) {
  RefVar string(ArgV(world, cpu, 0));
  RefVar old(ArgV(world, cpu, 1));
  RefVar replacement(ArgV(world, cpu, 2));
  return AnswerInt(cpu, StrReplace(string, old, replacement, ArgInt(world, cpu, 3)));
}
bool Glue_Substring(TNativeWorld& world, TARMCPU& cpu) {
  RefVar string(ArgV(world, cpu, 0));
  return AnswerRef(world, cpu, Substring(string, ArgInt(world, cpu, 1), ArgInt(world, cpu, 2)));
}
// Six arguments, so the last two come from the stack: the destination is r0, its two numbers r1
// and r2, the source r3, and the source's two numbers stack words 0 and 1. They are passed on in
// the same order.
template <void (*Munger)(const RefVar&, long, long, const RefVar&, long, long)>
bool Glue_Munger(TNativeWorld& world, TARMCPU& cpu) {
  RefVar destination(ArgV(world, cpu, 0));
  RefVar source(ArgV(world, cpu, 3));
  Munger(destination, ArgInt(world, cpu, 1), ArgInt(world, cpu, 2), source, ArgInt(world, cpu, 4),
         ArgInt(world, cpu, 5));
  return Answer(cpu, 0);
}
bool Glue_ArrayPosition(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgV(world, cpu, 0));
  RefVar item(ArgV(world, cpu, 1));
  // The test function is word 3, because word 2 is the plain integer that `ArgInt` reads below.
  RefVar test(ArgV(world, cpu, 3));
  return AnswerInt(cpu, ArrayPosition(array, item, ArgInt(world, cpu, 2), test));
}
bool Glue_SortArray(TNativeWorld& world, TARMCPU& cpu) {
  RefVar array(ArgV(world, cpu, 0));
  RefVar test(ArgV(world, cpu, 1));
  RefVar key(ArgV(world, cpu, 2));
  SortArray(array, test, key);
  return Answer(cpu, 0);
}
// Every call adds a use of the binary's window, and each of the two unlock forms gives one back,
// so ARM code must pair them for the window to go away.
bool Glue_LockedBinaryPtr(TNativeWorld& world, TARMCPU& cpu) {
  RefVar binary(ArgV(world, cpu, 0));
  return Answer(cpu, ARMLockBinaryWindow(binary));
}
bool Glue_UnlockRefArg(TNativeWorld& world, TARMCPU& cpu) {
  RefVar object(ArgV(world, cpu, 0));
  return ReleaseAndUnlock(cpu, object);
}

// Symbols and strings from C strings in ARM memory, cut at a limit.
std::string ARMCString(TNativeWorld& world, unsigned int address, size_t limit, const char* failure) {
  std::string text;
  // Runs to the terminating zero even past the limit, so an unreadable byte after the cut still
  // throws. Example: with limit 255, a readable string of 300 characters gives its first 255.
  for (;; ++address) {
    unsigned char c = 0;
    if (!world.Read8(address, &c)) ThrowMsg(failure);
    if (c == 0) break;
    if (text.size() < limit) text.push_back(static_cast<char>(c));
  }
  return text;
}

bool Glue_Intern(TNativeWorld& world, TARMCPU& cpu) {
  // The temporary `std::string` lives until the whole expression ends, so the pointer from `c_str`
  // holds throughout `Intern`.
  return AnswerRef(world, cpu,
                   Intern(ARMCString(world, cpu.regs[0], 255, "armcpu: Intern of a bad string").c_str()));
}
bool Glue_MakeSymbol(TNativeWorld& world, TARMCPU& cpu) {
  std::string name = ARMCString(world, cpu.regs[0], 255, "armcpu: MakeSymbol of a bad string");
  return AnswerRef(world, cpu, Intern(name.c_str()));
}
bool Glue_MakeString(TNativeWorld& world, TARMCPU& cpu) {
  // The text is copied out of ARM memory first, so `MakeString` works on host bytes alone. Longer
  // text is cut at 1023 characters without an error.
  std::string text = ARMCString(world, cpu.regs[0], 1023, "armcpu: MakeString of a bad string");
  return AnswerRef(world, cpu, MakeString(text.c_str()));
}

// The exception handler chain of ARM code: records are pushed and popped here, and a throw goes to
// the innermost record, or into the host when none is left.
bool Glue_AddExceptionHandler(TNativeWorld& world, TARMCPU& cpu) {
  // Just the record's address is kept, so the ARM code must leave the record in place until it has
  // popped it.
  world.PushHandler(cpu.regs[0]);
  return Answer(cpu, 0);
}
bool Glue_ExitHandler(TNativeWorld& world, TARMCPU& cpu) {
  // Names the record to leave by its address in r0, rather than simply dropping the innermost one.
  world.ExitHandler(cpu.regs[0]);
  return Answer(cpu, 0);
}

// An exception name from ARM memory: at most 63 characters; an unreadable byte makes it "evt.ex".
std::string ExceptionNameAt(TNativeWorld& world, unsigned int address) {
  std::string name;
  for (;; ++address) {
    unsigned char c = 0;
    // A bad name does not throw an error of its own, as `ARMCString` would: the ARM code's throw
    // still goes ahead, under the root exception's name.
    if (!world.Read8(address, &c)) return exRootException;
    if (c == 0) break;
    // 63 characters and the closing zero fill the 64 bytes of `fExceptionName` exactly; change the
    // two together.
    if (name.size() < 63) name.push_back(static_cast<char>(c));
  }
  return name;
}

bool ThrowFromARM(TNativeWorld& world, TARMCPU& cpu, const std::string& name, unsigned int data) {
  // After a delivery the processor is already set to resume in the handler record, so no `Answer`
  // may follow: it would overwrite r0 and send control back to the thrower.
  if (world.Deliver(cpu, name.c_str(), data)) return true;
  world.ThrowToHost(name.c_str(), data);
}
// r0 is the address of the name and r1 the data word, which is passed on in ARM form without being
// converted.
bool Glue_Throw(TNativeWorld& world, TARMCPU& cpu) {
  return ThrowFromARM(world, cpu, ExceptionNameAt(world, cpu.regs[0]), cpu.regs[1]);
}
// The name is fixed, and r0, the ARM address of the message, travels as the exception's data.
bool Glue_ThrowMsg(TNativeWorld& world, TARMCPU& cpu) {
  return ThrowFromARM(world, cpu, exMsgException, cpu.regs[0]);
}

// Ties each function name to its glue. In the send rows the first number is the kind and the
// second the argument count; in the tag rows they are the mask and the wanted value. Nothing
// checks these at run time, so a wrong count would read the wrong words or leave some out. The
// `RefStruct` rows reuse the `RefVar` glue because both are handled as one word that holds a cell
// address.
const BuiltInGlueRow kObjectGlue[] = {
    {"VSSend with 0 arguments", Glue_SendN<0, 0>},
    {"VSSend with 1 argument", Glue_SendN<0, 1>},
    {"VSSend with 2 arguments", Glue_SendN<0, 2>},
    {"VSSend with 3 arguments", Glue_SendN<0, 3>},
    {"VSSend with 4 arguments", Glue_SendN<0, 4>},
    {"VSSend with 5 arguments", Glue_SendN<0, 5>},
    {"VSSend with 6 arguments", Glue_SendN<0, 6>},
    {"VSSendIfDefined with 0 arguments", Glue_SendN<1, 0>},
    {"VSSendIfDefined with 1 argument", Glue_SendN<1, 1>},
    {"VSSendIfDefined with 2 arguments", Glue_SendN<1, 2>},
    {"VSSendIfDefined with 3 arguments", Glue_SendN<1, 3>},
    {"VSSendIfDefined with 4 arguments", Glue_SendN<1, 4>},
    {"VSSendIfDefined with 5 arguments", Glue_SendN<1, 5>},
    {"VSSendIfDefined with 6 arguments", Glue_SendN<1, 6>},
    {"VSSendProto with 0 arguments", Glue_SendN<2, 0>},
    {"VSSendProto with 1 argument", Glue_SendN<2, 1>},
    {"VSSendProto with 2 arguments", Glue_SendN<2, 2>},
    {"VSSendProto with 3 arguments", Glue_SendN<2, 3>},
    {"VSSendProto with 4 arguments", Glue_SendN<2, 4>},
    {"VSSendProto with 5 arguments", Glue_SendN<2, 5>},
    {"VSSendProto with 6 arguments", Glue_SendN<2, 6>},
    {"VSSendProtoIfDefined with 0 arguments", Glue_SendN<3, 0>},
    {"VSSendProtoIfDefined with 1 argument", Glue_SendN<3, 1>},
    {"VSSendProtoIfDefined with 2 arguments", Glue_SendN<3, 2>},
    {"VSSendProtoIfDefined with 3 arguments", Glue_SendN<3, 3>},
    {"VSSendProtoIfDefined with 4 arguments", Glue_SendN<3, 4>},
    {"VSSendProtoIfDefined with 5 arguments", Glue_SendN<3, 5>},
    {"VSSendProtoIfDefined with 6 arguments", Glue_SendN<3, 6>},
    {"VSCallGlobalFn with 0 arguments", Glue_CallGlobalFnN<0>},
    {"VSCallGlobalFn with 1 argument", Glue_CallGlobalFnN<1>},
    {"VSCallGlobalFn with 2 arguments", Glue_CallGlobalFnN<2>},
    {"VSCallGlobalFn with 3 arguments", Glue_CallGlobalFnN<3>},
    {"VSCallGlobalFn with 4 arguments", Glue_CallGlobalFnN<4>},
    {"VSCallGlobalFn with 5 arguments", Glue_CallGlobalFnN<5>},
    {"VSCallGlobalFn with 6 arguments", Glue_CallGlobalFnN<6>},
    {"VSSendRootMessage with 0 arguments", Glue_RootMessageN<0>},
    {"VSSendRootMessage with 1 argument", Glue_RootMessageN<1>},
    {"VSSendRootMessage with 2 arguments", Glue_RootMessageN<2>},
    {"VSSendRootMessage with 3 arguments", Glue_RootMessageN<3>},
    {"VSSendRootMessage with 4 arguments", Glue_RootMessageN<4>},
    {"VSSendRootMessage with 5 arguments", Glue_RootMessageN<5>},
    {"VSSendRootMessage with 6 arguments", Glue_RootMessageN<6>},
    {"VSSendWithArgArray", Glue_SendArray<0>},
    {"VSSendIfDefinedWithArgArray", Glue_SendArray<1>},
    {"VSSendProtoWithArgArray", Glue_SendArray<2>},
    {"VSSendProtoIfDefinedWithArgArray", Glue_SendArray<3>},
    {"VSCallGlobalFnWithArgArray", Glue_CallGlobalFnArray},
    {"VSSendRootMessageWithArgArray", Glue_RootMessageArray},
    {"IsInt of a RefVar", Glue_TagTest<3, 0>},
    {"IsChar of a RefVar", Glue_TagTest<0xF, 6>},
    {"IsPtr of a RefVar", Glue_TagTest<1, 1>},
    {"IsMagicPtr of a RefVar", Glue_TagTest<3, 3>},
    {"IsRealPtr of a RefVar", Glue_TagTest<3, 1>},
    {"MAKEIMMED", Glue_MAKEIMMED},
    {"MAKECHAR of a char", Glue_MAKECHARc},
    {"MakeChar of an unsigned char", Glue_MAKECHARc},
    {"MAKECHAR of an unsigned short", Glue_MAKECHARus},
    {"MAKEBOOLEAN", Glue_MAKEBOOLEAN},
    {"MakeBoolean", Glue_MAKEBOOLEAN},
    {"MakeInt", Glue_MakeInt},
    {"RefToInt", Glue_RefToInt},
    {"RefToUniChar", Glue_RefToUniChar},
    {"RCHAR", Glue_RCHAR},
    {"_RINTError", Glue_RINTError},
    {"_RCHARError", Glue_RCHARError},
    {"AllocateRefHandle", Glue_AllocateRefHandle},
    {"DisposeRefHandle", Glue_DisposeRefHandle},
    {"RefVar constructor from a ref", Glue_RefVar_ctor},
    {"RefVar default constructor", Glue_RefVar_ctor0},
    {"RefVar copy constructor", Glue_RefVar_copy},
    {"RefStruct default constructor", Glue_RefVar_ctor0},
    {"RefStruct constructor from a ref", Glue_RefVar_ctor},
    {"RefStruct constructor from a RefVar", Glue_RefVar_copy},
    {"RefStruct constructor from a RefStruct", Glue_RefVar_copy},
    {"TObjectPtr constructor from a RefStruct", Glue_TObjectPtr_ctor},
    {"RefVar destructor", Glue_RefVar_dtor},
    {"RefStruct destructor", Glue_RefVar_dtor},
    {"RefVar assignment of a ref", Glue_RefVar_assign},
    {"RefStruct assignment of a ref", Glue_RefVar_assign},
    {"RefVar assignment of a RefVar", Glue_RefVar_assignVar},
    {"RefStruct assignment of a RefStruct", Glue_RefVar_assignVar},
    {"RefVar conversion to a ref", Glue_RefVar_ref},
    {"RefStruct conversion to a ref", Glue_RefVar_ref},
    {"ClearRefHandles", Glue_ClearRefHandles},
    {"GetArraySlotRef", Glue_GetArraySlotRef},
    {"SetArraySlotRef", Glue_SetArraySlotRef},
    {"GetFrameSlotRef", Glue_GetFrameSlotRef},
    {"FrameHasSlotRef", Glue_FrameHasSlotRef},
    {"Length", Glue_Length},
    {"EQRef", Glue_EQRef},
    {"ObjectFlags", Glue_ObjectFlags},
    {"IsSymbol", Glue_IsSymbol},
    {"ISREAL", Glue_ISREAL},
    {"IsSubclassRef", Glue_IsSubclassRef},
    {"SymbolHash", Glue_SymbolHash},
    {"LockRef", Glue_LockRef},
    {"UnlockRef", Glue_UnlockRef},
    {"ReplaceObjectRef", Glue_ReplaceObjectRef},
    {"Slots", Glue_Slots},
    {"BinaryData", Glue_BinaryData},
    {"AllocateFrame", Glue_AllocateFrame},
    {"AllocateFrameWithMap", Glue_AllocateFrameWithMap},
    {"AllocateArray", Glue_AllocateArray},
    {"AllocateBinary", Glue_AllocateBinary},
    {"AddArraySlot", Glue_AddArraySlot},
    {"GetArraySlot", Glue_GetArraySlot},
    {"SetArraySlot", Glue_SetArraySlot},
    {"GetFrameSlot", Glue_GetFrameSlot},
    {"SetFrameSlot", Glue_SetFrameSlot},
    {"FrameHasSlot", Glue_FrameHasSlotArg},
    {"GetFramePath", Glue_GetFramePath},
    {"SetFramePath", Glue_SetFramePath},
    {"FrameHasPath", Glue_FrameHasPath},
    {"RemoveSlot", Glue_RemoveSlot},
    {"SetClass", Glue_SetClass},
    {"SetLength", Glue_SetLength},
    {"Length of a RefVar", Glue_LengthArg},
    {"Clone", Glue_RefOfArg<Clone>},
    {"DeepClone", Glue_RefOfArg<DeepClone>},
    {"TotalClone", Glue_RefOfArg<TotalClone>},
    {"EnsureInternal", Glue_RefOfArg<EnsureInternal>},
    {"ClassOf", Glue_RefOfArg<ClassOfArg>},
    {"IsString", Glue_TestArg<IsStringArg>},
    {"IsArray", Glue_TestArg<IsArrayArg>},
    {"IsFrame", Glue_TestArg<IsFrameArg>},
    {"IsReal", Glue_TestArg<IsRealArg>},
    {"IsBinary", Glue_TestArg<IsBinaryArg>},
    {"IsNumber", Glue_TestArg<IsNumberArg>},
    {"IsSymbol of a RefVar", Glue_TestArg<IsSymbolArg>},
    {"IsInstance", Glue_IsInstance},
    {"IsSubclass of a RefVar", Glue_IsSubclassArg},
    {"EQ", Glue_EQ},
    {"SymbolCompareLex", Glue_SymbolCompareLex},
    {"ReplaceObject of a RefVar", Glue_ReplaceObjectArg},
    {"CoerceToInt", Glue_CoerceToInt},
    {"CoerceToDouble", Glue_CoerceToDouble},
    {"MakeReal", Glue_MakeReal},
    {"PrintObject", Glue_PrintObject},
    {"StrBeginsWith", Glue_StringTest<StrBeginsWith>},
    {"StrEndsWith", Glue_StringTest<StrEndsWith>},
    {"StrCapitalize", Glue_StringChange<StrCapitalize>},
    {"StrCapitalizeWords", Glue_StringChange<StrCapitalizeWords>},
    {"StrDowncase", Glue_StringChange<StrDowncase>},
    {"StrUpcase", Glue_StringChange<StrUpcase>},
    {"TrimString", Glue_StringChange<TrimString>},
    {"StrPosition", Glue_StrPosition},
    {"StrReplace", Glue_StrReplace},
    {"Substring", Glue_Substring},
    {"StrMunger", Glue_Munger<StrMunger>},
    {"ArrayMunger", Glue_Munger<ArrayMunger>},
    {"BinaryMunger", Glue_Munger<BinaryMunger>},
    {"ArrayPosition", Glue_ArrayPosition},
    {"SortArray", Glue_SortArray},
    {"LockedBinaryPtr", Glue_LockedBinaryPtr},
    {"UnlockRef of a RefVar", Glue_UnlockRefArg},
    {"Intern", Glue_Intern},
    {"MakeSymbol", Glue_MakeSymbol},
    {"MakeString of a C string", Glue_MakeString},
    {"AddExceptionHandler", Glue_AddExceptionHandler},
    {"ExitHandler", Glue_ExitHandler},
    {"Throw", Glue_Throw},
    {"ThrowMsg", Glue_ThrowMsg},
};

}  // namespace

// The count is worked out from the array, so a new row needs no other change here. `count` must
// not be null. The table has static storage, so the pointer stays good for the whole run and the
// caller frees nothing.
const BuiltInGlueRow* ObjectGlueRows(size_t* count) {
  *count = sizeof kObjectGlue / sizeof kObjectGlue[0];
  return kObjectGlue;
}
