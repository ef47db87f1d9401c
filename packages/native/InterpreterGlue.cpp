// The glue of the interpreter and of exceptions: ARM code that implements script functions reads the
// running activation, pushes and pops values, starts calls and sends, looks variables up, keeps stack
// states as tokens, and takes part in the exception chain with its own handler records and jump
// buffers. The interpreter is the address 0x60000000 to ARM code; the members act on the host's one
// interpreter whatever `this` they are given.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "interpreter/ForEachLoop.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "packages/native/GlueHelpers.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"

namespace interpreter_glue {

// ARM code can only hand this value back: Glue_GetGInterpreter answers it, and the member glue
// here takes its own arguments from index 1 on, so the `this` word in r0 goes unread.
constexpr unsigned int kInterpreterAddress = 0x60000000;
// 63 characters and the closing 0 fill one 64-byte entry of the lasting names in NativeCalls.cpp,
// so a name cut here is not cut again when it is thrown into the host.
constexpr size_t kNameLimit = 63;

using namespace glue_helpers;

// Fetched anew by each glue function that needs it. The throw happens under the trap's handler, so
// ARM code with a handler record gets it as an exception like any other.
TInterpreter& Interpreter() {
  if (gInterpreter == nullptr) ThrowMsg("armcpu: no interpreter");
  return *gInterpreter;
}

// The interpreter's state.

bool Glue_GetGInterpreter(TNativeWorld&, TARMCPU& cpu) {
  return Answer(cpu, kInterpreterAddress);
}
bool Glue_IsSend(TNativeWorld&, TARMCPU& cpu) {
  return AnswerBool(cpu, Interpreter().IsSend());
}
bool Glue_SetCallEnv(TNativeWorld&, TARMCPU& cpu) {
  Interpreter().SetCallEnv();
  return Answer(cpu, 0);
}
bool Glue_SetSendEnv(TNativeWorld& world, TARMCPU& cpu) {
  // Index 0 is the `this` word, so the receiver is argument 1 and the implementor argument 2. Free
  // functions such as SetupSend start at 0.
  RefVar receiver(ArgV(world, cpu, 1));
  RefVar implementor(ArgV(world, cpu, 2));
  Interpreter().SetSendEnv(receiver, implementor);
  return Answer(cpu, 0);
}
bool Glue_GetReceiver(TNativeWorld& world, TARMCPU& cpu) {
  return AnswerRef(world, cpu, Interpreter().GetReceiver());
}
bool Glue_GetImplementor(TNativeWorld& world, TARMCPU& cpu) {
  return AnswerRef(world, cpu, Interpreter().GetImplementor());
}
bool Glue_PushValue(TNativeWorld& world, TARMCPU& cpu) {
  RefVar value(ArgV(world, cpu, 1));
  Interpreter().PushValue(value);
  return Answer(cpu, 0);
}
bool Glue_PopValue(TNativeWorld& world, TARMCPU& cpu) {
  TInterpreter& interpreter = Interpreter();
  // An empty value stack has nothing to give: NIL rather than a word below the stack.
  if (interpreter.ValuePosition() < 0) return AnswerRef(world, cpu, NILREF);
  return AnswerRef(world, cpu, interpreter.PopValue());
}
bool Glue_Call(TNativeWorld& world, TARMCPU& cpu) {
  RefVar function(ArgV(world, cpu, 1));
  return AnswerBool(cpu, Interpreter().Call(function, ArgInt(world, cpu, 2)));
}
bool Glue_Send(TNativeWorld& world, TARMCPU& cpu) {
  RefVar receiver(ArgV(world, cpu, 1));
  RefVar implementor(ArgV(world, cpu, 2));
  RefVar method(ArgV(world, cpu, 3));
  // With `this` counted, the argument count is argument 4, the first that does not fit in r0 to
  // r3: it is the word at sp when the trap is taken.
  return AnswerBool(cpu, Interpreter().Send(receiver, implementor, method, ArgInt(world, cpu, 4)));
}
bool Glue_Run(TNativeWorld&, TARMCPU& cpu) {
  // An exception raised while the interpreter runs leaves this function before the answer is
  // given. RunGuarded around the trap then moves the processor to the innermost handler record, or
  // passes the exception outward.
  Interpreter().Run();
  return Answer(cpu, 0);
}
bool Glue_GetGFunctionFrame(TNativeWorld& world, TARMCPU& cpu) {
  return AnswerRef(world, cpu, gFunctionFrame);
}
bool Glue_EnableFramesFunctionProfiling(TNativeWorld&, TARMCPU& cpu) {
  // Only the low byte of r0 counts as the flag: 0x100 reads as false, 0x101 as true.
  return AnswerBool(cpu, EnableFramesFunctionProfiling((cpu.regs[0] & 0xFF) != 0));
}

// Lookup and set-up.

// Writes a ref into the cell of the ARM `RefVar` at an address.
void StoreInRefVar(TNativeWorld& world, unsigned int refVar, Ref value) {
  // Two steps, because the word at `refVar` is itself the address of the cell that holds the ref.
  // Writing to `refVar` directly would replace that pointer and leave the old value in the cell.
  // The read comes first in the test, so nothing is written through an address that could not be
  // read.
  unsigned int cell = 0;
  if (!world.Read32(refVar, &cell) || !world.Write32(cell, world.ToARM(value)))
    ThrowMsg("armcpu: a bad RefVar");
}

// Argument 2 is not read, and the host call gets false in its third place. The implementor's
// RefVar is therefore argument 3.
bool Glue_SetupSend(TNativeWorld& world, TARMCPU& cpu) {
  RefVar receiver(ArgV(world, cpu, 0));
  RefVar message(ArgV(world, cpu, 1));
  unsigned int out = ArgWord(world, cpu, 3);
  // The implementor goes both ways: the host call starts from the value that the ARM RefVar holds
  // now, and may change it.
  RefVar implementor(world.ArgRef(out));
  RefVar method(Interpreter().SetupSend(receiver, message, false, implementor));
  // Written back only after the lookup has returned. If SetupSend throws, the ARM RefVar keeps the
  // value it came with.
  StoreInRefVar(world, out, implementor.Get());
  return AnswerRef(world, cpu, method.Get());
}
// Works like Glue_SetupSend with no receiver, so each later argument moves down by one: message 0,
// an unread word 1, the implementor's RefVar 2.
bool Glue_SetupResend(TNativeWorld& world, TARMCPU& cpu) {
  RefVar message(ArgV(world, cpu, 0));
  unsigned int out = ArgWord(world, cpu, 2);
  RefVar implementor(world.ArgRef(out));
  RefVar method(Interpreter().SetupResend(message, false, implementor));
  StoreInRefVar(world, out, implementor.Get());
  return AnswerRef(world, cpu, method.Get());
}
bool Glue_SetLexScope(TNativeWorld& world, TARMCPU& cpu) {
  RefVar function(ArgV(world, cpu, 0));
  RefVar nextArgFrame(ArgV(world, cpu, 1));
  RefVar parent(ArgV(world, cpu, 2));
  RefVar implementor(ArgV(world, cpu, 3));
  return AnswerRef(world, cpu, SetLexScope(function, nextArgFrame, parent, implementor));
}
// The host function is a template argument, so each instance is a plain function that fits a glue
// row. It serves lookups that take a frame and a slot and answer a ref.
template <Ref (*Find)(const RefVar&, const RefVar&)>
bool Glue_Find(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar slot(ArgV(world, cpu, 1));
  return AnswerRef(world, cpu, Find(frame, slot));
}
// An address of 0 means that the caller does not want the flag, and nothing is written. Any other
// address must be writable, or the call throws instead of answering with the flag lost.
void WriteFound(TNativeWorld& world, unsigned int address, long found) {
  if (address != 0 && !world.Write32(address, static_cast<unsigned int>(found)))
    ThrowMsg("armcpu: a bad address for a found flag");
}
bool Glue_GetVariable(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar name(ArgV(world, cpu, 1));
  unsigned int foundAddress = ArgWord(world, cpu, 2);
  // Starts at 0, so that the word written for ARM code is defined even if the lookup leaves the
  // flag alone.
  long found = 0;
  // The value stays in a RefVar while the flag is written, and becomes an ARM word only in the
  // last step. If WriteFound throws, no value is answered.
  RefVar value(GetVariable(frame, name, &found, ArgInt(world, cpu, 3) != 0));
  WriteFound(world, foundAddress, found);
  return AnswerRef(world, cpu, value.Get());
}
bool Glue_GetProtoVariable(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar name(ArgV(world, cpu, 1));
  unsigned int foundAddress = ArgWord(world, cpu, 2);
  long found = 0;
  RefVar value(GetProtoVariable(frame, name, &found));
  WriteFound(world, foundAddress, found);
  return AnswerRef(world, cpu, value.Get());
}
bool Glue_SetVariable(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar name(ArgV(world, cpu, 1));
  RefVar value(ArgV(world, cpu, 2));
  // The host's result is a number. The comparison turns any nonzero value into true before it is
  // answered as a truth value.
  return AnswerBool(cpu, SetVariable(frame, name, value) != 0);
}
bool Glue_SetVariableOrGlobal(TNativeWorld& world, TARMCPU& cpu) {
  RefVar frame(ArgV(world, cpu, 0));
  RefVar name(ArgV(world, cpu, 1));
  RefVar value(ArgV(world, cpu, 2));
  // The last two arguments are plain integers. Argument 3 is still in r3; argument 4 is the fifth
  // word of the call and comes from the ARM stack.
  return AnswerBool(
      cpu, SetVariableOrGlobal(frame, name, value, ArgInt(world, cpu, 3), ArgInt(world, cpu, 4)) != 0);
}
bool Glue_ForEachLoopReset(TNativeWorld& world, TARMCPU& cpu) {
  RefVar state(ArgV(world, cpu, 0));
  RefVar object(ArgV(world, cpu, 1));
  return AnswerBool(cpu, ForEachLoopReset(state, object));
}
// The counterpart of Glue_Find for loop steps that take the loop state alone and answer a truth
// value.
template <bool (*Step)(const RefVar&)>
bool Glue_ForEachStep(TNativeWorld& world, TARMCPU& cpu) {
  RefVar state(ArgV(world, cpu, 0));
  return AnswerBool(cpu, Step(state));
}

// The first slot of a function object (array or frame), and slot i when it has one.
Ref FunctionSlot(const RefVar& function, long i) {
  // The tests run in this order because only a real pointer can be asked for its class or length.
  // Slot 4 needs a length of at least 5; a shorter object gives NIL, as does anything that is
  // neither array nor frame. NativeEntry can thus look at slot 0 of any value without throwing.
  Ref f = function.Get();
  if (!ISREALPTR(f) || !(IsArray(f) || IsFrame(f)) || Length(f) <= i) return NILREF;
  return Slots(function)[i];
}

// Where ARM code calls a function object: its entry in this code binary, a callback for a function of
// another binary, or a callback for a host function of a native function object that this system made.
bool Glue_NativeEntry(TNativeWorld& world, TARMCPU& cpu) {
  RefVar function(ArgV(world, cpu, 0));
  long argc = ArgInt(world, cpu, 1);
  unsigned int out = ArgWord(world, cpu, 2);
  RefVar handBack(NILREF);
  // Stays 0 when slot 0 names neither function class, so ARM code gets 0 for a value that is not a
  // native function.
  unsigned int entry = 0;
  Ref functionClass = FunctionSlot(function, 0);
  if (functionClass == kBinCFunctionClass) {
    RefVar code(FunctionSlot(function, 1));
    // Read before the branch because both ways use it: it is handed back through `out`, and for
    // another binary it also decides the low bit of the entry.
    handBack = FunctionSlot(function, 3);
    if (world.IsThisCode(code)) {
      Ref offset = FunctionSlot(function, 4);
      if (!ISINT(offset)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(offset));
      // The offset counts bytes from the start of this binary's code, so an offset of 0x40 gives
      // CodeBase() + 0x40. It must be an integer ref before RINT can unpack it.
      entry = world.CodeBase() + static_cast<unsigned int>(RINT(offset));
    } else {
      // Callback addresses are 4 bytes apart, so adding 1 marks an entry that has something to
      // hand back and still names the same callback: for the third one, Trap computes (8 + 1) / 4
      // = 2.
      entry = world.FunctionCallback(function, argc) + (ISNIL(handBack.Get()) ? 0 : 1);
    }
  } else if (functionClass == kPlainCFunctionClass) {
    Ref count = FunctionSlot(function, 2);
    if (!ISINT(count)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(count));
    // Checked here because a callback keeps one argument count and CallHost later chooses the host
    // signature by it. A mismatch has to be found before the address is given out.
    if (RINT(count) != argc) ThrowInterpreterError(kInterpErrWrongArgCount);
    Ref word = FunctionSlot(function, 1);
    void* host = nullptr;
    if (IsROMNativeReference(word)) {
      // The null stands for the count that the resolver could report; slot 2 has already been
      // compared with `argc`.
      host = ResolveNativeFunction(static_cast<uint32_t>(word), nullptr);
      if (host == nullptr) ThrowInterpreterError(kInterpErrNoHostFunction);
    } else {
      // A script can build an array of this class with any word in slot 1: only host functions that
      // the system's own native function objects hold are ever called.
      host = HostFunctionAddress(word);
      if (!IsSystemHostFunction(host, argc)) ThrowInterpreterError(kInterpErrWrongArgCount);
    }
    entry = world.HostCallback(host, argc);
  }
  // An `out` of 0 means that the caller wants no hand-back value. Otherwise NIL is stored for the
  // other kinds of function too, so that no earlier value stays in the ARM RefVar.
  if (out != 0) StoreInRefVar(world, out, handBack.Get());
  return Answer(cpu, entry);
}

// Stack states.

bool Glue_GetStackStateBlock(TNativeWorld& world, TARMCPU& cpu) {
  return Answer(cpu, world.StackStateToken(GetStackStateBlock()));
}
bool Glue_ResetStackStateBlock(TNativeWorld& world, TARMCPU& cpu) {
  // A token that leads to no stack state is passed over, and ARM code still gets 0.
  if (StackState* state = world.StackStateOf(cpu.regs[0]); state != nullptr) ResetStack(*state);
  return Answer(cpu, 0);
}
bool Glue_DisposeStackStateBlock(TNativeWorld& world, TARMCPU& cpu) {
  if (StackState* state = world.StackStateOf(cpu.regs[0]); state != nullptr) {
    // The token is cleared before the block is disposed of, so that it cannot lead to a block that
    // no longer exists.
    world.ClearStackState(cpu.regs[0]);
    DisposeStackStateBlock(state);
  }
  return Answer(cpu, 0);
}
bool Glue_IncrementCurrentStackPos(TNativeWorld&, TARMCPU& cpu) {
  IncrementCurrentStackPos();
  return Answer(cpu, 0);
}
bool Glue_DecrementCurrentStackPos(TNativeWorld&, TARMCPU& cpu) {
  DecrementCurrentStackPos();
  return Answer(cpu, 0);
}

// Exceptions.

// An exception name from ARM memory: at most 63 characters; an unreadable byte makes it "evt.ex", or
// with `cutAtFault`, ends the string there.
std::string NameAt(TNativeWorld& world, unsigned int address, bool cutAtFault) {
  // Without `cutAtFault` the loop reads on past 63 characters, dropping the rest, until it meets
  // the 0: a 70-character name comes back as its first 63. With it, the loop stops at the 64th. If
  // the fifth byte is unreadable, the result is four characters with `cutAtFault` and the root
  // name without.
  std::string name;
  for (;; ++address) {
    unsigned char c = 0;
    if (!world.Read8(address, &c)) {
      if (cutAtFault) break;
      return exRootException;
    }
    if (c == 0) break;
    if (name.size() < kNameLimit)
      name.push_back(static_cast<char>(c));
    else if (cutAtFault)
      break;
  }
  return name;
}

// True means that Deliver has already set the registers for the handler, so the glue must not
// answer on top of them. Otherwise ThrowToHost throws and does not come back. RunGuarded catches
// that throw and offers it to a handler record that is still left before it passes it on.
bool ThrowOn(TNativeWorld& world, TARMCPU& cpu, const std::string& name, unsigned int data) {
  if (world.Deliver(cpu, name.c_str(), data)) return true;
  world.ThrowToHost(name.c_str(), data);
}

bool Glue_NextHandler(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int record = cpu.regs[0];
  unsigned int nameAddress = 0, data = 0;
  // These are the places where Deliver writes the name's address and the data word. If either
  // cannot be read, the exception goes on under the root name.
  bool readable = world.Read32(record + 96, &nameAddress) && world.Read32(record + 100, &data);
  // The record is left before the exception is thrown again; otherwise Deliver would pick the same
  // record and the handler would get its own exception back.
  world.ExitHandler(record);
  std::string name = readable ? NameAt(world, nameAddress, false) : std::string(exRootException);
  return ThrowOn(world, cpu, name, data);
}
bool Glue_ThrowRefException(TNativeWorld& world, TARMCPU& cpu) {
  std::string name = NameAt(world, cpu.regs[0], false);
  RefVar data(ArgV(world, cpu, 1));
  // The ref travels as the address of a new ARM RefVar, the form in which both a handler record
  // and ThrowToHost expect the data of a ref exception.
  return ThrowOn(world, cpu, name, world.NewRefVar(data.Get()));
}
bool Glue_ThrowBadTypeWithFrameData(TNativeWorld& world, TARMCPU& cpu) {
  RefVar value(ArgV(world, cpu, 1));
  // This throws in the host and gives no answer. The guard around the trap brings the exception
  // back to ARM code when a handler record exists.
  ThrowBadTypeWithFrameData(ArgInt(world, cpu, 0), value);
}
bool Glue_Subexception(TNativeWorld& world, TARMCPU& cpu) {
  // An unreadable byte only shortens a name here. Putting the root name in its place would answer
  // for a name that ARM code did not ask about.
  std::string name = NameAt(world, cpu.regs[0], true);
  std::string prefix = NameAt(world, cpu.regs[1], true);
  return AnswerBool(cpu, Subexception(name.c_str(), prefix.c_str()) != 0);
}

// The message of a translated "evt.ex.msg" exception: one buffer shared by all calls.
char sTranslatedMessage[256];

bool Glue_TranslateException(TNativeWorld& world, TARMCPU& cpu) {
  // The record passed here begins with the name's address at +0 and the data word at +4, the same
  // order as at +96 and +100 of a handler record. If either word is unreadable, the root name
  // stands.
  unsigned int record = cpu.regs[1];
  unsigned int nameAddress = 0, data = 0;
  std::string name = exRootException;
  if (world.Read32(record, &nameAddress) && world.Read32(record + 4, &data))
    name = NameAt(world, nameAddress, false);
  Exception exception;
  // Points into `name`, which must stay unchanged until TranslateException returns.
  exception.name = name.c_str();
  // Declared outside the switch because `exception.data` may point to it and is still read after
  // the switch ends.
  RefStruct refData;
  // The host reads a "type.ref" exception's data as a `RefStruct` even when its name is also under
  // "evt.ex.msg", so the kind is chosen the way the host reads it.
  switch (ExceptionDataKind(exception.name)) {
    case EExceptionData::kRefStruct:
      // A data word of 0 stands for no value and gives NIL, without reading a RefVar at address 0.
      refData = data == 0 ? NILREF : world.ArgRef(data);
      exception.data = &refData;
      break;
    case EExceptionData::kMessage: {
      size_t length = 0;
      for (; length < sizeof sTranslatedMessage - 1; ++length) {
        unsigned char c = 0;
        if (!world.Read8(data + static_cast<unsigned int>(length), &c)) {
          // An unreadable byte drops the whole message: a fault at the tenth character gives an
          // empty text, not nine characters.
          length = 0;
          break;
        }
        if (c == 0) break;
        sTranslatedMessage[length] = static_cast<char>(c);
      }
      sTranslatedMessage[length] = 0;
      exception.data = sTranslatedMessage;
      break;
    }
    case EExceptionData::kWord:
      // Sign-extended, so that a negative error number keeps its value in a 64-bit pointer:
      // 0xFFFFFFFE becomes -2.
      exception.data = reinterpret_cast<void*>(static_cast<intptr_t>(static_cast<int32_t>(data)));
      break;
  }
  return AnswerRef(world, cpu, Interpreter().TranslateException(&exception));
}

// The jump buffer: r4 to r11 at bytes 0 to 28, sp at 32, lr at 36.
bool Glue_setjmp(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int buffer = cpu.regs[0];
  for (unsigned int k = 0; k < 8; ++k)
    if (!world.Write32(buffer + 4 * k, cpu.regs[4 + k])) ThrowMsg("armcpu: a bad jump buffer");
  // The saved lr is the point just after the call to setjmp. longjmp loads it into pc, which makes
  // setjmp appear to return again.
  if (!world.Write32(buffer + 32, cpu.regs[13]) || !world.Write32(buffer + 36, cpu.regs[14]))
    ThrowMsg("armcpu: a bad jump buffer");
  return Answer(cpu, 0);
}
bool Glue_longjmp(TNativeWorld& world, TARMCPU& cpu) {
  unsigned int buffer = cpu.regs[0];
  unsigned int value = cpu.regs[1];
  unsigned int words[10] = {};
  // An unreadable word leaves that register as the words read so far give it: zero.
  for (unsigned int k = 0; k < 10; ++k)
    world.Read32(buffer + 4 * k, &words[k]);
  for (unsigned int k = 0; k < 8; ++k)
    cpu.regs[4 + k] = words[k];
  cpu.regs[13] = words[8];
  cpu.regs[15] = words[9];
  // setjmp answers 0 on its direct return, so a value of 0 becomes 1. The code after setjmp can
  // then tell the two returns apart.
  cpu.regs[0] = value == 0 ? 1 : value;
  // The processor is already at the saved place, so no ordinary answer follows: it would overwrite
  // r0.
  return true;
}

// A member function's row has the class name, a space and the member name. The two templates are
// instantiated here, each for two host functions with the same parameters.
const BuiltInGlueRow kInterpreterGlue[] = {
    {"GetGInterpreter", Glue_GetGInterpreter},
    {"TInterpreter IsSend", Glue_IsSend},
    {"TInterpreter SetCallEnv", Glue_SetCallEnv},
    {"TInterpreter SetSendEnv", Glue_SetSendEnv},
    {"TInterpreter GetReceiver", Glue_GetReceiver},
    {"TInterpreter GetImplementor", Glue_GetImplementor},
    {"TInterpreter PushValue", Glue_PushValue},
    {"TInterpreter PopValue", Glue_PopValue},
    {"TInterpreter Call", Glue_Call},
    {"TInterpreter Send", Glue_Send},
    {"TInterpreter Run", Glue_Run},
    {"GetGFunctionFrame", Glue_GetGFunctionFrame},
    {"EnableFramesFunctionProfiling", Glue_EnableFramesFunctionProfiling},
    {"SetupSend", Glue_SetupSend},
    {"SetupResend", Glue_SetupResend},
    {"SetLexScope", Glue_SetLexScope},
    {"FindImplementor", Glue_Find<FindImplementor>},
    {"FindProtoImplementor", Glue_Find<FindProtoImplementor>},
    {"GetVariable", Glue_GetVariable},
    {"GetProtoVariable", Glue_GetProtoVariable},
    {"SetVariable", Glue_SetVariable},
    {"SetVariableOrGlobal", Glue_SetVariableOrGlobal},
    {"ForEachLoopReset", Glue_ForEachLoopReset},
    {"ForEachLoopNext", Glue_ForEachStep<ForEachLoopNext>},
    {"ForEachLoopDone", Glue_ForEachStep<ForEachLoopDone>},
    {"NativeEntry", Glue_NativeEntry},
    {"GetStackStateBlock", Glue_GetStackStateBlock},
    {"ResetStackStateBlock", Glue_ResetStackStateBlock},
    {"DisposeStackStateBlock", Glue_DisposeStackStateBlock},
    {"IncrementCurrentStackPos", Glue_IncrementCurrentStackPos},
    {"DecrementCurrentStackPos", Glue_DecrementCurrentStackPos},
    {"NextHandler", Glue_NextHandler},
    {"ThrowRefException", Glue_ThrowRefException},
    {"ThrowBadTypeWithFrameData", Glue_ThrowBadTypeWithFrameData},
    {"Subexception", Glue_Subexception},
    {"TInterpreter TranslateException", Glue_TranslateException},
    {"setjmp", Glue_setjmp},
    {"longjmp", Glue_longjmp},
};

}  // namespace interpreter_glue

// The count comes from the size of the array, so a new row needs no other change. `count` must not
// be null; the rows last as long as the program.
const BuiltInGlueRow* InterpreterGlueRows(size_t* count) {
  *count = sizeof interpreter_glue::kInterpreterGlue / sizeof interpreter_glue::kInterpreterGlue[0];
  return interpreter_glue::kInterpreterGlue;
}
