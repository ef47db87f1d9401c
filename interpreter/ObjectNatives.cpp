// The object, slot, path and variable natives. Each checks its arguments in a fixed order before it
// changes anything, and hands the work to the object interface or the variable lookup.
#include "interpreter/ObjectNatives.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "objects/ImportedAreas.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/RichStrings.h"

namespace {

// True when address is the header of one of the objects laid end to end from start to end.
bool StartsObjectInRun(uintptr_t address, uintptr_t start, uintptr_t end) {
  uintptr_t place = start;
  while (place < end && place <= address) {
    if (place == address) return true;
    auto* object = reinterpret_cast<const ObjHeader*>(place);
    if (object->Size() < static_cast<uint64_t>(kObjHeaderSize)) return false;  // no object is that small
    place += object->RoundedSize();
  }
  return false;
}

// True when address is the header of a block of the object heap that holds an object: not free
// space and not the handle block.
bool StartsHeapObject(uintptr_t address) {
  unsigned long size = 0;
  unsigned char isFree = 0;
  for (ObjHeader* block = gHeap->BlockStatistics(nullptr, &size, &isFree); block != nullptr;
       block = gHeap->BlockStatistics(block, &size, &isFree)) {
    uintptr_t place = reinterpret_cast<uintptr_t>(block);
    if (place > address) return false;
    if (place == address) return isFree == 0 && block != gHeap->HandleBlock();
  }
  return false;
}

bool StartsImportedObject(const TImportedObjectArea& area, uintptr_t address) {
  return area.ContainsHost(address) &&
         area.EntryForHostObject(reinterpret_cast<const void*>(address)) != nullptr;
}

// The symbol for a primitive kind.
Ref PrimitiveClassSymbol(const char* name) {
  return Intern(name);
}

// The frame {errorCode: code, value: value} thrown as an interpreter exception.
[[noreturn]] void ThrowInterpreterWithValue(long code, const RefVar& value) {
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RSSYMerrorcode, MAKEINT(code));
  SetFrameSlot(frame, RSSYMvalue, value);
  ThrowRefException(exInterpreterWithFrameData, frame);
}

// A string's text as a 0-terminated copy, read through the rich-string view so that nothing is read
// beyond the object, whatever its bytes hold.
std::vector<UniChar> TextCopy(const RefVar& string) {
  TRichString view(string);
  long count = view.TextCount();
  std::vector<UniChar> text(static_cast<size_t>(count) + 1, 0);
  for (long i = 0; i < count; ++i)
    text[static_cast<size_t>(i)] = view.GetChar(i);
  return text;
}

}  // namespace

bool IsLiveValue(Ref r) {
  if (!ISREALPTR(r)) return true;  // integers and immediates
  if (ISMAGICPTR(r)) {
    if (MagicPointerNumber(r) < 0) return false;
    int64_t table = MagicPointerTable(r);
    int64_t index = MagicPointerIndex(r);
    return table < kMagicPointerTableCount && gMagicPointerTables[table] != nullptr &&
           index < gMagicPointerTableCounts[table];
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(PointerRefAddress(r));
  if ((address & 7) != 0) return false;
  if (gHeap != nullptr && gHeap->Contains(reinterpret_cast<const void*>(address)))
    return StartsHeapObject(address);
  if (address >= gROMSymbolSpaceStart && address < gROMSymbolSpaceEnd)
    return StartsObjectInRun(address, gROMSymbolSpaceStart, gROMSymbolSpaceEnd);
  if (StartsImportedObject(gROMObjectArea, address)) return true;
  for (const TFramesPart* part = gFramesParts; part != nullptr; part = part->next) {
    if (StartsImportedObject(*part, address)) return true;
  }
  return false;
}

// Length, class and kind.

Ref FLength(const RefVar&, const RefVar& object) {
  return MAKEINT(Length(object));
}

Ref FSetLength(const RefVar&, const RefVar& object, const RefVar& length) {
  long n = IntegerArgument(length);
  SetLength(object, n);
  return object;
}

Ref FClassOf(const RefVar&, const RefVar& object) {
  return ClassOf(object);
}

// A binary whose new class keeps its bytes in another host order is swapped back to the handheld's
// order by its old kind and then into host order by its new kind. An indirect binary's bytes live
// outside the heap and are left to its own procedures.
Ref FSetClass(const RefVar&, const RefVar& object, const RefVar& cls) {
  EHostOrder before = HostOrderOf(object);
  SetClass(object, cls);
  EHostOrder after = HostOrderOf(object);
  if (before != after && !ObjectPtr(object.Get())->IsIndirectBinary()) {
    char* data = BinaryData(object.Get());
    long length = Length(object);
    SwapHostOrder(before, data, length);
    SwapHostOrder(after, data, length);
  }
  return object;
}

Ref FPrimClassOf(const RefVar&, const RefVar& object) {
  Ref r = object.Get();
  if (!ISREALPTR(r)) return PrimitiveClassSymbol("immediate");
  if (IsFrame(r)) return RSSYMframe;
  if (IsArray(r)) return RSSYMarray;
  return RSSYMbinary;
}

Ref FIsInstance(const RefVar&, const RefVar& object, const RefVar& cls) {
  return MakeTruth(IsInstance(object, cls));
}

Ref FIsSubclass(const RefVar&, const RefVar& sub, const RefVar& super) {
  return MakeTruth(IsSubclassRef(sub.Get(), super.Get()) != 0);
}

// Copies, identity and raw values.

Ref FClone(const RefVar&, const RefVar& object) {
  return Clone(object);
}

Ref FDeepClone(const RefVar&, const RefVar& object) {
  return DeepClone(object);
}

Ref FTotalClone(const RefVar&, const RefVar& object) {
  return TotalClone(object);
}

Ref FEnsureInternal(const RefVar&, const RefVar& object) {
  return EnsureInternal(object);
}

Ref FReplaceObject(const RefVar&, const RefVar& target, const RefVar& replacement) {
  ReplaceObjectRef(target.Get(), replacement.Get());
  return NILREF;
}

// Scripts may name any integer; a pointer made up from it would fault the first time anything
// followed it, so only values that name something are handed out.
Ref FRef(const RefVar&, const RefVar& bits) {
  if (!ISINT(bits.Get())) _RINTError(bits);
  Ref r = static_cast<Ref>(RINT(bits.Get()));
  if (!IsLiveValue(r)) {
    ThrowExFramesWithBadValue(ISMAGICPTR(r) ? kFramesErrBadMagicPointer : kFramesErrNotAnObject, bits);
  }
  return r;
}

// The low 30 bits of the raw bits, as a signed integer.
Ref FRefOf(const RefVar&, const RefVar& value) {
  return MAKEINT(static_cast<int64_t>(value.Get()));
}

Ref FGC(const RefVar&) {
  GC();
  return NILREF;
}

Ref FLock(const RefVar&, const RefVar& object) {
  LockRef(object.Get());
  return NILREF;
}

Ref FUnlock(const RefVar&, const RefVar& object) {
  UnlockRef(object.Get());
  return NILREF;
}

// Slots, paths and elements.

Ref FGetSlot(const RefVar&, const RefVar& frame, const RefVar& tag) {
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

Ref FSetSlot(const RefVar&, const RefVar& frame, const RefVar& tag, const RefVar& value) {
  SetFrameSlot(frame, tag, value);
  return value;
}

Ref FHasSlot(const RefVar&, const RefVar& frame, const RefVar& tag) {
  return MakeTruth(FrameHasSlotRef(frame.Get(), tag.Get()) != 0);
}

Ref FRemoveSlot(const RefVar&, const RefVar& object, const RefVar& tag) {
  if (IsArray(object)) {
    ArrayRemoveCount(object, IntegerArgument(tag), 1);
  } else if (IsFrame(object)) {
    RemoveSlot(object, tag);
  } else {
    ThrowBadTypeWithFrameData(kFramesErrNotAFrameOrArray, object);
  }
  return object;
}

Ref FGetPath(const RefVar&, const RefVar& object, const RefVar& path) {
  return GetFramePath(object, path);
}

Ref FSetPath(const RefVar&, const RefVar& object, const RefVar& path, const RefVar& value) {
  SetFramePath(object, path, value);
  return NILREF;
}

Ref FHasPath(const RefVar&, const RefVar& object, const RefVar& path) {
  return MakeTruth(FrameHasPath(object, path));
}

// The index is checked before the object.
Ref FAref(const RefVar&, const RefVar& object, const RefVar& index) {
  long i = IntegerArgument(index);
  if (IsFrame(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  if (IsArray(object)) return GetArraySlotRef(object.Get(), i);
  if (!IsString(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  TRichString text(object);
  if (i < 0 || i >= text.TextCount()) ThrowOutOfBounds(object, i);
  return MAKECHAR(text.GetChar(i));
}

// A string takes neither the character 0 nor the ink-word character: both would change what the
// string's layout means.
Ref FSetAref(const RefVar&, const RefVar& object, const RefVar& index, const RefVar& value) {
  long i = IntegerArgument(index);
  if (IsFrame(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  if (IsArray(object)) {
    SetArraySlotRef(object.Get(), i, value.Get());
    return value;
  }
  if (!IsString(object)) ThrowBadTypeWithFrameData(kFramesErrNotAnArrayOrString, object);
  TRichString text(object);
  if (i < 0 || i >= text.TextCount()) ThrowOutOfBounds(object, i);
  if (!ISCHAR(value.Get())) _RCHARError(value);
  UniChar code = RCHAR(value.Get());
  if (code == 0 || code == kRichInkChar) ThrowInterpreterWithValue(kInterpErrBadStringCharacter, value);
  text.SetChar(i, code);
  return value;
}

Ref FAddArraySlot(const RefVar&, const RefVar& array, const RefVar& value) {
  AddArraySlot(array, value);
  return value;
}

Ref FNewWeakArray(const RefVar&, const RefVar& count) {
  long n = IntegerArgument(count);
  RefVar weakClass(kWeakArrayClass);
  return AllocateArray(weakClass, n);
}

Ref FMakeBinary(const RefVar&, const RefVar& length, const RefVar& cls) {
  long n = IntegerArgument(length);
  return AllocateBinary(cls, n);
}

// Type predicates.

Ref FIsImmediate(const RefVar&, const RefVar& value) {
  return MakeTruth(!ISREALPTR(value.Get()));
}

Ref FIsBinary(const RefVar&, const RefVar& value) {
  return MakeTruth(IsBinary(value));
}

Ref FIsArray(const RefVar&, const RefVar& value) {
  return MakeTruth(IsArray(value));
}

Ref FIsFrame(const RefVar&, const RefVar& value) {
  return MakeTruth(IsFrame(value));
}

Ref FIsString(const RefVar&, const RefVar& value) {
  return MakeTruth(IsString(value));
}

Ref FIsSymbol(const RefVar&, const RefVar& value) {
  return MakeTruth(IsSymbol(value));
}

Ref FIsMagicPtr(const RefVar&, const RefVar& value) {
  return MakeTruth(ISMAGICPTR(value.Get()));
}

Ref FIsFunction(const RefVar&, const RefVar& value) {
  return MakeTruth(IsFunction(value));
}

Ref FIsNativeFunction(const RefVar&, const RefVar& value) {
  return MakeTruth(IsFunction(value) && IsNativeFunction(value));
}

Ref FIsNumber(const RefVar&, const RefVar& value) {
  return MakeTruth(IsNumber(value));
}

Ref FIsInteger(const RefVar&, const RefVar& value) {
  return MakeTruth(ISINT(value.Get()));
}

Ref FIsReal(const RefVar&, const RefVar& value) {
  return MakeTruth(ISREAL(value.Get()));
}

Ref FIsCharacter(const RefVar&, const RefVar& value) {
  return MakeTruth(ISCHAR(value.Get()));
}

Ref FIsPathExpr(const RefVar&, const RefVar& value) {
  return MakeTruth(IsPathExpr(value));
}

Ref FIsReadOnly(const RefVar&, const RefVar& object) {
  return MakeTruth((ObjectFlags(object.Get()) & kObjReadOnly) != 0);
}

Ref FIsDirty(const RefVar&, const RefVar& object) {
  return MakeTruth((ObjectFlags(object.Get()) & kObjDirty) != 0);
}

// Variables and globals.

Ref FGetVariable(const RefVar&, const RefVar& frame, const RefVar& name) {
  long found = 0;
  Ref value = GetVariable(frame, name, &found, false);
  return found ? value : NILREF;
}

Ref FSetVariable(const RefVar&, const RefVar& frame, const RefVar& name, const RefVar& value) {
  SetVariable(frame, name, value);
  return value;
}

Ref FHasVariable(const RefVar&, const RefVar& frame, const RefVar& name) {
  long found = 0;
  GetVariable(frame, name, &found, false);
  return MakeTruth(found != 0);
}

Ref FGetVar(const RefVar& rcvr, const RefVar& name) {
  long found = 0;
  Ref value = GetVariable(rcvr, name, &found, false);
  if (!found) ThrowExInterpreterWithSymbol(kInterpErrUndefinedVariable, name);
  return value;
}

Ref FSetVar(const RefVar& rcvr, const RefVar& name, const RefVar& value) {
  SetVariable(rcvr, name, value);
  return name;
}

Ref FHasVar(const RefVar& rcvr, const RefVar& name) {
  if (NOTNIL(rcvr.Get())) {
    long found = 0;
    GetVariable(rcvr, name, &found, false);
    if (found) return TRUEREF;
  }
  return MakeTruth(FrameHasSlotRef(gVarFrame, name.Get()) != 0);
}

Ref FLocalVar(const RefVar& rcvr, const RefVar& name) {
  SetFrameSlot(rcvr, name, gNoRef);
  return NILREF;
}

Ref FGetGlobals(const RefVar&) {
  return gVarFrame;
}

// A symbol held in memory that can go away (a package's) is copied into the heap before it names a
// global.
Ref FSetGlobal(const RefVar&, const RefVar& name, const RefVar& value) {
  RefVar symbol(EnsureInternal(name));
  RefVar globals(gVarFrame);
  SetFrameSlot(globals, symbol, value);
  return value;
}

Ref FDefGlobalFn(const RefVar&, const RefVar& name, const RefVar& function) {
  if (!IsFunction(function)) ThrowBadTypeWithFrameData(kFramesErrNotAFunction, function);
  RefVar symbol(EnsureInternal(name));
  RefVar functions(gFunctionFrame);
  SetFrameSlot(functions, symbol, function);
  return symbol;
}

Ref FGetSiblingSlot(const RefVar&, const RefVar& frame, const RefVar& name) {
  if (ISNIL(frame.Get())) ThrowExInterpreterWithSymbol(kInterpErrNilContext, name);
  long found = 0;
  return GetProtoVariable(frame, name, &found);
}

Ref FHasSiblingSlot(const RefVar&, const RefVar& frame, const RefVar& name) {
  long found = 0;
  GetProtoVariable(frame, name, &found);
  return MakeTruth(found != 0);
}

Ref FGetFunctionArgCount(const RefVar&, const RefVar& function) {
  return MAKEINT(GetFunctionArgCount(function));
}

// Symbols and characters.

Ref FIntern(const RefVar&, const RefVar& string) {
  if (!IsString(string)) ThrowBadTypeWithFrameData(kFramesErrNotAString, string);
  std::vector<UniChar> text = TextCopy(string);
  return Intern(text.data());
}

// The name is copied out of the symbol (bounded by the object) before the string is allocated: the
// allocation may move the symbol.
Ref FSymbolName(const RefVar&, const RefVar& symbol) {
  if (!IsSymbol(symbol)) ThrowBadTypeWithFrameData(kFramesErrNotASymbol, symbol);
  long room = Length(symbol) - kSymbolHashSize;
  const char* name = SymbolName(symbol.Get());
  std::string copy(name, room > 0 ? strnlen(name, static_cast<size_t>(room)) : 0);
  std::vector<UniChar> text(copy.size() + 1, 0);
  ConvertToUnicode(copy.c_str(), text.data(), 1, static_cast<long>(copy.size()));
  return MakeString(text.data());
}

// The code field takes the integer's low 32 bits; `ORD` reads back the low 16.
Ref FCHR(const RefVar&, const RefVar& code) {
  long value = IntegerArgument(code);
  uint64_t field = static_cast<uint32_t>(value);
  return static_cast<Ref>((field << 4) | static_cast<uint64_t>(kCharacterTag));
}

Ref FORD(const RefVar&, const RefVar& character) {
  if (!ISCHAR(character.Get())) _RCHARError(character);
  return MAKEINT(RCHAR(character.Get()));
}

void RegisterObjectNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FLength", FLength, 1},
      {"FSetLength", FSetLength, 2},
      {"FClassOf", FClassOf, 1},
      {"FSetClass", FSetClass, 2},
      {"FPrimClassOf", FPrimClassOf, 1},
      {"FIsInstance", FIsInstance, 2},
      {"FIsSubclass", FIsSubclass, 2},
      {"FClone", FClone, 1},
      {"FDeepClone", FDeepClone, 1},
      {"FTotalClone", FTotalClone, 1},
      {"FEnsureInternal", FEnsureInternal, 1},
      {"FReplaceObject", FReplaceObject, 2},
      {"FRef", FRef, 1},
      {"FRefOf", FRefOf, 1},
      {"FGC", FGC, 0},
      {"FLock", FLock, 1},
      {"FUnlock", FUnlock, 1},
      {"FGetSlot", FGetSlot, 2},
      {"FSetSlot", FSetSlot, 3},
      {"FHasSlot", FHasSlot, 2},
      {"FRemoveSlot", FRemoveSlot, 2},
      {"FGetPath", FGetPath, 2},
      {"FSetPath", FSetPath, 3},
      {"FHasPath", FHasPath, 2},
      {"FAref", FAref, 2},
      {"FSetAref", FSetAref, 3},
      {"FAddArraySlot", FAddArraySlot, 2},
      {"FNewWeakArray", FNewWeakArray, 1},
      {"FMakeBinary", FMakeBinary, 2},
      {"FIsImmediate", FIsImmediate, 1},
      {"FIsBinary", FIsBinary, 1},
      {"FIsArray", FIsArray, 1},
      {"FIsFrame", FIsFrame, 1},
      {"FIsString", FIsString, 1},
      {"FIsSymbol", FIsSymbol, 1},
      {"FIsMagicPtr", FIsMagicPtr, 1},
      {"FIsFunction", FIsFunction, 1},
      {"FIsNativeFunction", FIsNativeFunction, 1},
      {"FIsNumber", FIsNumber, 1},
      {"FIsInteger", FIsInteger, 1},
      {"FIsReal", FIsReal, 1},
      {"FIsCharacter", FIsCharacter, 1},
      {"FIsPathExpr", FIsPathExpr, 1},
      {"FIsReadOnly", FIsReadOnly, 1},
      {"FIsDirty", FIsDirty, 1},
      {"FGetVariable", FGetVariable, 2},
      {"FSetVariable", FSetVariable, 3},
      {"FHasVariable", FHasVariable, 2},
      {"FGetVar", FGetVar, 1},
      {"FSetVar", FSetVar, 2},
      {"FHasVar", FHasVar, 1},
      {"FLocalVar", FLocalVar, 1},
      {"FGetGlobals", FGetGlobals, 0},
      {"FSetGlobal", FSetGlobal, 2},
      {"FDefGlobalFn", FDefGlobalFn, 2},
      {"FGetSiblingSlot", FGetSiblingSlot, 2},
      {"FHasSiblingSlot", FHasSiblingSlot, 2},
      {"FGetFunctionArgCount", FGetFunctionArgCount, 1},
      {"FIntern", FIntern, 1},
      {"FSymbolName", FSymbolName, 1},
      {"FCHR", FCHR, 1},
      {"FORD", FORD, 1},
  };
  RegisterNativeFunctions<kNatives>();
}
