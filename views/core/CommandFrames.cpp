// Command frames: making them from the ROM's prototype, reading and writing their slots, the address
// ring that tells stored host addresses from script integers, the action commands and the lookup of
// responders.
#include "views/core/CommandFrames.h"

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/ROMMagicPointerIndices.h"
#include "views/core/Application.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

// Turns requests into frames cloned from one prototype, and such frames back into ids, numbers,
// addresses, rectangles and responders. MakeCommand fills the id, the receiver and the parameter;
// setters add the rest, and readers fetch the same slots at the receiving end. Results and
// parameters pass through EncodeCommandValue going in and DecodeCommandValue coming out, which
// share the address ring: storing an address moves the ring on, reading does not. The id bypasses
// the ring. Script and undo actions travel as a three-element array in frameparameter, addressed
// to the application.
Ref gAddressRefs[kAddressRingSize] = {};
// Wraps from 255 to 0, so the 257th address stored replaces the first.
unsigned long gNextAddressRef = 0;

namespace {

Ref CommandSlot(const RefVar& command, const char* name) {
  return GetFrameSlotRef(command.Get(), Intern(name));
}

void SetCommandSlot(const RefVar& command, const char* name, const RefVar& value) {
  SetFrameSlot(command, RefVar(Intern(name)), value);
}

// The integer-tagged value of a slot, or the not-an-integer error with the value.
Ref IntegerSlot(const RefVar& command, const char* name) {
  Ref value = CommandSlot(command, name);
  if (!ISINT(value)) _RINTError(value);
  return value;
}

// The `params` array with at least index + 1 elements, made or grown with NILs.
RefVar EnsureParams(const RefVar& command, long index) {
  RefVar params(CommandSlot(command, "params"));
  if (ISNIL(params)) {
    params = MakeArray(0);
    // The new array must go into the command here, or values written through the returned
    // reference would not reach the command.
    SetCommandSlot(command, "params", params);
  }
  if (Length(params) < index + 1) SetLength(params, index + 1);
  return params;
}

// Both kinds of action keep the order action, arguments, target; only the class of the array tells
// them apart.
Ref MakeActionArray(const char* cls, const RefVar& first, const RefVar& second, const RefVar& third) {
  RefVar array(AllocateArray(RefVar(Intern(cls)), 3));
  SetArraySlotRef(array, 0, first);
  SetArraySlotRef(array, 1, second);
  SetArraySlotRef(array, 2, third);
  return array.Get();
}

Ref MakeActionCommand(const RefVar& array) {
  RefVar command(MakeCommand(kCmdRunAction, gApplication, kNoParameter));
  RefVar applicationTag(Intern("application"));
  // MakeCommand takes a null responder for no receiver, so while gApplication is null it would
  // leave this slot NIL. Setting the symbol again makes the application the receiver in either
  // case.
  SetCommandSlot(command, "receiver", applicationTag);
  CommandSetFrameParameter(command, array);
  return command.Get();
}

}  // namespace

// The ring. A value in the script integer range is a script integer. Any other is an address: its
// integer-tagged reference (the address with its low two bits cleared) is stored and also written into
// the ring, so that an address whose reference happens to fit in 32 bits reads back as an address
// while it is among the last 256 stored.
Ref EncodeCommandValue(long value) {
  if (value >= kCommandIntegerMin && value <= kCommandIntegerMax) return MAKEINT(value);
  Ref stored = AddressToRef(reinterpret_cast<const void*>(value));
  gAddressRefs[gNextAddressRef] = stored;
  gNextAddressRef = (gNextAddressRef + 1) % kAddressRingSize;
  return stored;
}

long DecodeCommandValue(Ref stored) {
  // Unused ring entries are 0, so without this test the integer 0 would match one of them and be
  // taken for an address.
  if (stored == 0) return 0;
  for (Ref entry : gAddressRefs)
    if (entry == stored) return reinterpret_cast<long>(RefToAddress(stored));
  auto wide = static_cast<int64_t>(stored);
  // The integers that are stored fit here exactly when tagged: 0x1FFFFFFF times 4 is 0x7FFFFFFC,
  // and -0x20000000 times 4 is INT32_MIN. A reference outside this range is therefore an address
  // even after it has left the ring.
  if (wide < INT32_MIN || wide > INT32_MAX) return reinterpret_cast<long>(RefToAddress(stored));
  return static_cast<long>(RINT(stored));
}

Ref CommandPrototype() {
  if (gMagicPointerTables[0] == nullptr || kROMIndex_protocommand >= gMagicPointerTableCounts[0])
    return NILREF;
  return gMagicPointerTables[0][kROMIndex_protocommand];
}

Ref MakeCommand(unsigned long id, TResponder* responder, long parameter) {
  RefVar prototype(CommandPrototype());
  // Without the ROM's objects the prototype is NIL, and making a command throws here.
  if (!IsFrame(prototype)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, prototype);
  RefVar command(Clone(prototype));
  CommandSetID(command, id);
  RefVar receiver;
  // The null test matters before the application exists: a null responder would otherwise equal
  // the null gApplication. Any responder other than the application must be a TView, because its
  // context is read through a cast.
  if (responder != nullptr && responder == gApplication)
    receiver = Intern("application");
  else if (responder != nullptr)
    receiver = static_cast<TView*>(responder)->context.Get();
  SetCommandSlot(command, "receiver", receiver);
  CommandSetParameter(command, parameter);
  return command.Get();
}

TResponder* CommandReceiver(const RefVar& command) {
  RefVar receiver(CommandSlot(command, "receiver"));
  if (IsSymbol(receiver) && EQRef(receiver.Get(), Intern("application"))) return gApplication;
  if (ISNIL(receiver)) return nullptr;
  return GetView(receiver, RefVar());
}

unsigned long CommandID(const RefVar& command) {
  return static_cast<unsigned long>(RINT(IntegerSlot(command, "id")));
}

// Keeps the low 30 bits, so 0x40000071 is stored as 0x71, which is 113.
void CommandSetID(const RefVar& command, unsigned long id) {
  SetCommandSlot(command, "id", RefVar(MAKEINT(static_cast<long>(id & 0x3FFFFFFF))));
}

long CommandResult(const RefVar& command) {
  return DecodeCommandValue(IntegerSlot(command, "result"));
}

void CommandSetResult(const RefVar& command, long result) {
  SetCommandSlot(command, "result", RefVar(EncodeCommandValue(result)));
}

long CommandParameter(const RefVar& command) {
  return DecodeCommandValue(IntegerSlot(command, "parameter"));
}

void CommandSetParameter(const RefVar& command, long parameter) {
  SetCommandSlot(command, "parameter", RefVar(EncodeCommandValue(parameter)));
}

Ref CommandFrameParameter(const RefVar& command) {
  return CommandSlot(command, "frameparameter");
}

void CommandSetFrameParameter(const RefVar& command, const RefVar& value) {
  SetCommandSlot(command, "frameparameter", value);
}

// Answers 0 for a missing array, an index out of range or an element that is no integer, where
// CommandParameter raises an error. A caller cannot tell these from a stored 0.
long CommandIndexParameter(const RefVar& command, long index) {
  RefVar params(CommandSlot(command, "params"));
  if (!IsArray(params) || index < 0 || Length(params) < index + 1) return 0;
  Ref value = GetArraySlotRef(params.Get(), index);
  if (!ISINT(value)) return 0;
  return DecodeCommandValue(value);
}

void CommandSetIndexParameter(const RefVar& command, long index, long value) {
  RefVar params(EnsureParams(command, index));
  SetArraySlotRef(params, index, RefVar(EncodeCommandValue(value)));
}

void CommandSetIndexFrame(const RefVar& command, long index, const RefVar& value) {
  RefVar params(EnsureParams(command, index));
  SetArraySlotRef(params, index, value);
}

Ref CommandText(const RefVar& command) {
  return CommandSlot(command, "text");
}

void CommandSetText(const RefVar& command, const RefVar& value) {
  SetCommandSlot(command, "text", value);
}

void MarkUndoCommand(const RefVar& command) {
  SetCommandSlot(command, "undo", RefVar(TRUEREF));
}

bool IsUndoCommand(const RefVar& command) {
  return NOTNIL(CommandSlot(command, "undo"));
}

// For example 0x000A0014 gives top 10 and left 20, and 0xFFFB0003 gives top -5 and left 3. Missing
// parameters read as 0.
void CommandIndexRect(const RefVar& command, long index, Rect* rect) {
  auto first = static_cast<uint32_t>(CommandIndexParameter(command, index));
  auto second = static_cast<uint32_t>(CommandIndexParameter(command, index + 1));
  rect->top = static_cast<int16_t>(first >> 16);
  rect->left = static_cast<int16_t>(first & 0xFFFF);
  rect->bottom = static_cast<int16_t>(second >> 16);
  rect->right = static_cast<int16_t>(second & 0xFFFF);
}

void CommandSetIndexRect(const RefVar& command, long index, const Rect& rect) {
  auto pack = [](int16_t high, int16_t low) {
    // The low half loses its sign before it is joined: a left of -1 must become 0xFFFF, since
    // 0xFFFFFFFF would overwrite the top.
    return static_cast<long>(static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
                                                  static_cast<uint16_t>(low)));
  };
  CommandSetIndexParameter(command, index, pack(rect.top, rect.left));
  CommandSetIndexParameter(command, index + 1, pack(rect.bottom, rect.right));
}

Ref MakeRunScriptCommand(const RefVar& view, const RefVar& selector, const RefVar& args) {
  RefVar array(MakeActionArray("Array", selector, args, view));
  return MakeActionCommand(array);
}

Ref MakeUndoCommand(const RefVar& target, const RefVar& action, const RefVar& args) {
  RefVar array(MakeActionArray("undo", action, args, target));
  return MakeActionCommand(array);
}

// Also changes the command: correctInfo is set from the unit, and a NIL frameparameter is filled
// with its strokes. A frameparameter that is already there is kept.
Ref GetStrokeBundleFromCommand(const RefVar& command) {
  // Read directly because CommandParameter would raise an error for a slot without an integer,
  // while here that only means there is no unit.
  Ref parameter = CommandSlot(command, "parameter");
  if (ISNIL(parameter) || !ISINT(parameter)) return CommandFrameParameter(command);
  PUnitPublic* unit = LiveUnit(reinterpret_cast<const void*>(DecodeCommandValue(parameter)));
  if (unit == nullptr) return CommandFrameParameter(command);
  RefVar wordInfo(unit->WordInfo());
  SetCommandSlot(command, "correctInfo", wordInfo);
  if (ISNIL(CommandFrameParameter(command))) {
    RefVar strokes(unit->Strokes());
    CommandSetFrameParameter(command, strokes);
  }
  if (NOTNIL(wordInfo)) return wordInfo.Get();
  return CommandFrameParameter(command);
}

TResponder* GetResponder(const RefVar& context, const RefVar& spec) {
  if (IsSymbol(spec) && EQRef(spec.Get(), Intern("application"))) return gApplication;
  return GetView(context, spec);
}

// Callers may use the result without a null test.
TResponder* FailGetResponder(const RefVar& context, const RefVar& spec) {
  TResponder* responder = GetResponder(context, spec);
  if (responder == nullptr) ThrowMsg(kNilResponderMessage);
  return responder;
}
