// The control natives. Calls go through the script call interface, so a called function's exception
// passes through them unchanged; `Throw` and `Rethrow` check everything they need before they touch
// the exception name buffer, so a refused throw leaves the name of the last raised exception intact.
#include "interpreter/ControlNatives.h"

#include <cstdint>
#include <cstring>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "interpreter/ForEachLoop.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectIterator.h"
#include "objects/Objects.h"

char gFramesExceptionName[kMaxFramesExceptionNameLength + 1];

namespace {

// ---- Iteration ----------------------------------------------------------------------------------

// The deep marker of a frame: its slot count plus, for each frame along its `_proto` chain, that
// frame's slot count less one. Only whether the marker is NIL matters, so the count stops at a value
// that is not a frame and at a chain that comes back on itself (found by a second walker at half
// speed), where counting on would never end.
long DeepSlotCount(const RefVar& frame) {
  long count = Length(frame);
  Ref slow = frame.Get();
  bool advanceSlow = false;
  for (Ref proto = ProtoOf(frame.Get()); IsFrame(proto) && proto != slow; proto = ProtoOf(proto)) {
    count += Length(proto) - 1;
    if (advanceSlow) slow = ProtoOf(slow);
    advanceSlow = !advanceSlow;
  }
  return count;
}

// Calls function(tag, value) for each slot or element; collect (when not null) receives the i-th
// result at index i.
void MapObject(const RefVar& object, const RefVar& function, const RefVar* collect) {
  RefVar arrayClass(gSymArray);
  RefVar args(AllocateArray(arrayClass, 2));
  long index = 0;
  for (TObjectIterator it(object); !it.Done(); it.Next(), ++index) {
    Ref* slots = Slots(args);
    slots[0] = it.Tag();
    slots[1] = it.Value();
    Ref result = DoBlock(function, args);
    if (collect != nullptr) SetArraySlotRef(collect->Get(), index, result);
  }
}

// ---- Exceptions ---------------------------------------------------------------------------------

// The text of an "evt.ex.msg" exception: the string's characters in encoding 1 in a new character
// array of (byte length / 2) + 1 bytes, released by `DeleteCharArray`. Not a string: -48402.
char* MessageText(const RefVar& string) {
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  long count = Length(string) / static_cast<long>(sizeof(UniChar));
  char* text = reinterpret_cast<char*>(NewPtr(static_cast<Size>(count + 1)));
  if (text == nullptr) OutOfMemory();
  // Nothing allocates while the characters are read, so their address stays good.
  ConvertFromUnicode(reinterpret_cast<const UniChar*>(BinaryData(string.Get())), text, kSystemEncoding,
                     count);
  return text;
}

// The data word of an exception that carries a number. Not an integer: -48406.
void* ErrorData(const RefVar& value) {
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  return reinterpret_cast<void*>(static_cast<intptr_t>(RINT(value.Get())));
}

// Copies the name into the buffer, cutting it at the buffer's length, and answers the buffer.
const char* NameInBuffer(const char* name) {
  std::strncpy(gFramesExceptionName, name, kMaxFramesExceptionNameLength);
  gFramesExceptionName[kMaxFramesExceptionNameLength] = '\0';
  return gFramesExceptionName;
}

// The cut name that the buffer would hold: the tests are on it, since that is the name raised.
struct SCutName {
  explicit SCutName(const char* name) {
    std::strncpy(text, name, kMaxFramesExceptionNameLength);
    text[kMaxFramesExceptionNameLength] = '\0';
  }
  char text[kMaxFramesExceptionNameLength + 1];
};

bool CutNameIsSubexception(const char* name, const char* prefix) {
  return Subexception(SCutName(name).text, prefix) != 0;
}

// What the raised exception will carry, decided as every reader of its data decides.
EExceptionData CutNameDataKind(const char* name) {
  return ExceptionDataKind(SCutName(name).text);
}

// The symbol must name an exception under "evt.ex": a name outside it would pass every script
// handler and end the program. Else the bad-value exception -48222 with the symbol.
void CheckExceptionName(const RefVar& name) {
  if (!IsSymbol(name.Get())) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, name);
  if (!CutNameIsSubexception(SymbolName(name.Get()), exRootException))
    ThrowExFramesWithBadValue(kFramesErrBadExceptionName, name);
}

// Raises an "evt.ex.msg" exception with its text, which it then owns.
[[noreturn]] void ThrowMessage(const RefVar& name, char* text) {
  Throw(NameInBuffer(SymbolName(name.Get())), text, DeleteCharArray);
}

Ref SlotOf(const RefVar& frame, Ref tag) {
  return GetFrameSlotRef(frame.Get(), tag);
}

}  // namespace

// ---- Calls and sends ----------------------------------------------------------------------------

Ref FApply(const RefVar&, const RefVar& function, const RefVar& args) {
  if (!IsFunction(function)) ThrowBadTypeWithFrameData(kFramesErrNotAFunction, function);
  return DoBlock(function, args);
}

Ref FPerform(const RefVar&, const RefVar& target, const RefVar& message, const RefVar& args) {
  return DoMessage(target, message, args);
}

Ref FPerformIfDefined(const RefVar&, const RefVar& target, const RefVar& message, const RefVar& args) {
  return DoMessageIfDefined(target, message, args, nullptr);
}

Ref FProtoPerform(const RefVar&, const RefVar& target, const RefVar& message, const RefVar& args) {
  return DoProtoMessage(target, message, args);
}

Ref FProtoPerformIfDefined(const RefVar&, const RefVar& target, const RefVar& message, const RefVar& args) {
  return DoProtoMessageIfDefined(target, message, args, nullptr);
}

// ---- Iteration ----------------------------------------------------------------------------------

Ref FMap(const RefVar&, const RefVar& object, const RefVar& function) {
  MapObject(object, function, nullptr);
  return NILREF;
}

Ref FCollect(const RefVar&, const RefVar& object, const RefVar& function) {
  RefVar arrayClass(gSymArray);
  RefVar result(AllocateArray(arrayClass, Length(object)));
  MapObject(object, function, &result);
  return result.Get();
}

Ref FForLoop(const RefVar&, const RefVar& first, const RefVar& last, const RefVar& function) {
  if (!ISINT(first.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, first);
  if (!ISINT(last.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, last);
  long from = static_cast<long>(RINT(first.Get()));
  long to = static_cast<long>(RINT(last.Get()));
  if (from > to) return NILREF;
  RefVar arrayClass(gSymArray);
  RefVar args(AllocateArray(arrayClass, 1));
  for (long k = from; k <= to; ++k) {
    Slots(args)[0] = MAKEINT(k);
    DoBlock(function, args);
  }
  return NILREF;
}

Ref FNewIterator(const RefVar&, const RefVar& object, const RefVar& deeply) {
  bool isFrame = IsFrame(object);
  if (!isFrame && !IsArray(object)) ThrowBadTypeWithFrameData(kFramesErrNotAFrameOrArray, object);
  long deepCount = 0;
  if (NOTNIL(deeply.Get())) deepCount = isFrame ? DeepSlotCount(object) : Length(object);
  RefVar stateClass(Intern("forEachState"));
  RefVar state(AllocateArray(stateClass, kForEachStateSlots));
  Ref* slots = Slots(state);
  slots[kForEachObjectSlot] = object.Get();
  slots[kForEachLengthSlot] = MAKEINT(Length(object));
  slots[kForEachMapSlot] = isFrame ? ObjectPtr(object)->objClass : NILREF;
  slots[kForEachDeepSlot] = NOTNIL(deeply.Get()) ? MAKEINT(deepCount) : NILREF;
  slots[kForEachIndexSlot] = MAKEINT(-1);
  ForEachLoopNext(state);
  return state.Get();
}

// ---- Exceptions ---------------------------------------------------------------------------------

void DeleteCharArray(void* text) {
  if (text != nullptr) DisposPtr(reinterpret_cast<Ptr>(text));
}

// A name under both "type.ref" and "evt.ex.msg" carries the data as a value (`ExceptionDataKind`).
Ref FThrow(const RefVar&, const RefVar& name, const RefVar& data) {
  CheckExceptionName(name);
  const char* text = SymbolName(name.Get());
  EExceptionData kind = CutNameDataKind(text);
  if (kind == EExceptionData::kRefStruct) ThrowRefException(NameInBuffer(text), data);
  if (kind == EExceptionData::kMessage) ThrowMessage(name, MessageText(data));
  void* error = ErrorData(data);
  Throw(NameInBuffer(SymbolName(name.Get())), error, nullptr);
}

// "type.ref" is tested first, as `Throw` and the exception frame (TInterpreter::TranslateException) test
// it: the frame of a name under both holds `data`, not `message`.
Ref FRethrow(const RefVar&) {
  RefVar exception(gInterpreter->ExceptionBeingHandled());
  if (ISNIL(exception.Get()))
    Throw(exInterpreter, reinterpret_cast<void*>(kInterpErrNoCurrentException), nullptr);
  // The frame is the script's to change: its name is checked as `Throw` checks one.
  RefVar name(SlotOf(exception, RSSYMname));
  CheckExceptionName(name);
  // Both tests before anything allocates: the symbol's text may move afterwards.
  const char* text = SymbolName(name.Get());
  EExceptionData kind = CutNameDataKind(text);
  if (kind == EExceptionData::kRefStruct) {
    RefVar data(Intern("data"));
    RefVar value(SlotOf(exception, data.Get()));
    ThrowRefException(NameInBuffer(SymbolName(name.Get())), value);
  }
  if (kind == EExceptionData::kMessage) {
    RefVar message(Intern("message"));
    RefVar string(SlotOf(exception, message.Get()));
    ThrowMessage(name, MessageText(string));
  }
  RefVar errorTag(Intern("error"));
  RefVar errorValue(SlotOf(exception, errorTag.Get()));
  void* error = ErrorData(errorValue);
  Throw(NameInBuffer(SymbolName(name.Get())), error, nullptr);
}

Ref FCurrentException(const RefVar&) {
  return gInterpreter->ExceptionBeingHandled();
}

Ref FIsSubexception(const RefVar&, const RefVar& name, const RefVar& prefix) {
  if (!IsSymbol(name.Get())) ThrowExFramesWithBadValue(kFramesErrNotASymbol, name);
  if (!IsSymbol(prefix.Get())) ThrowExFramesWithBadValue(kFramesErrNotASymbol, prefix);
  return MAKEBOOLEAN(Subexception(SymbolName(name.Get()), SymbolName(prefix.Get())) != 0);
}

// ---- Registration -------------------------------------------------------------------------------

void RegisterControlNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FApply", FApply, 2},
      {"FPerform", FPerform, 3},
      {"FPerformIfDefined", FPerformIfDefined, 3},
      {"FProtoPerform", FProtoPerform, 3},
      {"FProtoPerformIfDefined", FProtoPerformIfDefined, 3},
      {"FMap", FMap, 2},
      {"FCollect", FCollect, 2},
      {"FForLoop", FForLoop, 3},
      {"FNewIterator", FNewIterator, 2},
      {"FThrow", FThrow, 2},
      {"FRethrow", FRethrow, 0},
      {"FCurrentException", FCurrentException, 0},
      {"FIsSubexception", FIsSubexception, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
