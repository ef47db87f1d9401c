// Recognising, making and closing over script function objects. Nothing here runs a function; the
// call paths read the layouts that Functions.h draws.
#include "interpreter/Functions.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/Cloning.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectHeap.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"

bool gUseCFunctionDocStrings = false;
Ref gCodeBlockPrototype = NILREF;
Ref gDebugCodeBlockPrototype = NILREF;
Ref gCFunctionPrototype = NILREF;

namespace {

// The object a value names, reached without throwing, allocating or reading a fault block in: null
// for immediates and for magic pointers that name nothing.
ObjHeader* QuietObjectPtr(Ref r) {
  for (int hops = 0; hops < 8; ++hops) {
    if (ISPTR(r)) {
      ObjHeader* object = PointerRefAddress(r);
      while (object->Is(kObjForward)) {
        Ref next = object->objClass;
        if (!ISPTR(next)) break;
        object = PointerRefAddress(next);
      }
      if (!object->Is(kObjForward)) return object;
      r = object->objClass;
      continue;
    }
    if (!ISMAGICPTR(r)) return nullptr;
    int64_t table = MagicPointerTable(r);
    int64_t index = MagicPointerIndex(r);
    if (table == 1) {
      if (index == kVarFrameMagicIndex) {
        r = gVarFrame;
      } else if (index == kROMBuiltinFunctionsMagicIndex) {
        r = gROMBuiltinFunctions;
      } else {
        return nullptr;
      }
    } else if (table >= 0 && table < kMagicPointerTableCount && index < gMagicPointerTableCounts[table]) {
      r = gMagicPointerTables[table][index];
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

bool IsFaultBlockClassArray(const ObjHeader* object) {
  return object->IsArray() && object->objClass == kFaultBlockClass;
}

// Slot 0 of a slotted object with at least one slot, or 0 (no value) for anything else.
Ref FirstSlot(Ref f) {
  if (!ISREALPTR(f)) return 0;
  ObjHeader* object = QuietObjectPtr(f);
  if (object == nullptr || !object->IsSlotted() || IsFaultBlockClassArray(object)) return 0;
  if (UnsafeArrayLength(object) <= 0) return 0;
  return object->Slots()[0];
}

// A string object holding the bytes of a C string widened to 16-bit characters, terminator included.
Ref MakeDocString(const char* text) {
  RefVar stringClass(Intern("string"));
  long length = static_cast<long>(std::strlen(text));
  Ref string = AllocateBinary(stringClass, (length + 1) * 2);
  uint16_t* characters = reinterpret_cast<uint16_t*>(BinaryData(string));
  for (long k = 0; k <= length; ++k)
    characters[k] = static_cast<unsigned char>(text[k]);
  return string;
}

// A shared map with no supermap whose own tags are the elements of an array of symbols.
Ref MakeSharedMapWithTags(const RefVar& tags) {
  long count = Length(tags);
  Ref map = gHeap->AllocateMap(gNoRef, count);
  ObjHeader* mapObject = ObjectPtr(map);
  const Ref* tagSlots = Slots(tags);
  long flags = kMapShared;
  for (long k = 0; k < count; ++k) {
    mapObject->Slots()[1 + k] = tagSlots[k];
    if (IsSameSymbol(tagSlots[k], gSymProto)) flags |= kMapProto;
  }
  mapObject->objClass = MAKEINT(flags);
  return map;
}

}  // namespace

EFunctionForm FunctionForm(Ref f) {
  Ref functionClass = FirstSlot(f);
  if (functionClass == 0) return EFunctionForm::kNotAFunction;
  switch (functionClass) {
    case kPlainCodeBlockClass:
      return EFunctionForm::kCompactCodeBlock;
    case kPlainCFunctionClass:
      return EFunctionForm::kPlainNative;
    case kBinCFunctionClass:
      return EFunctionForm::kPackageNativeArray;
    default:
      break;
  }
  if (IsSameSymbol(functionClass, gSymCodeBlock)) return EFunctionForm::kFrameCodeBlock;
  if (IsSameSymbol(functionClass, gSymBinCFunction)) return EFunctionForm::kPackageNativeFrame;
  return EFunctionForm::kNotAFunction;
}

bool IsFunction(const RefVar& f) {
  return FunctionForm(f) != EFunctionForm::kNotAFunction;
}

bool IsNativeFunction(const RefVar& f) {
  EFunctionForm form = FunctionForm(f);
  return form == EFunctionForm::kPlainNative || form == EFunctionForm::kPackageNativeArray ||
         form == EFunctionForm::kPackageNativeFrame;
}

long GetFunctionArgCount(const RefVar& f) {
  switch (FunctionForm(f)) {
    case EFunctionForm::kNotAFunction:
      ThrowBadTypeWithFrameData(kFramesErrNotAFunction, f);
    case EFunctionForm::kCompactCodeBlock:
      return IntegerValueOf(Slots(f)[kCodeBlockNumArgsSlot]) & kNumArgsArgumentMask;
    case EFunctionForm::kPlainNative:
      return IntegerValueOf(Slots(f)[kCFunctionNumArgsSlot]);
    case EFunctionForm::kPackageNativeArray:
      return IntegerValueOf(Slots(f)[kBinCFunctionNumArgsSlot]);
    case EFunctionForm::kPackageNativeFrame: {
      RefVar tag(gSymNumArgs);
      return IntegerValueOf(GetFrameSlotRef(f, tag));
    }
    case EFunctionForm::kFrameCodeBlock:
      return IntegerValueOf(Slots(f)[kCodeBlockNumArgsSlot]);
  }
  return 0;
}

namespace {

// Every host function `MakeCFunction` has wrapped: few and fixed, so the set only grows. An open
// table of addresses (null marks a free entry), at most half full, doubled when it would be fuller:
// a start-up without the ROM's objects wraps a thousand natives, and a node allocated for each of
// them cost more than the rest of the wrapping. The functions wrapped are noted in a list first and
// put in the table only when it is asked (rarely, and never at start-up) or the list grows long: the
// start's thousand wraps then cost a copy of their addresses, and the table's pages are not touched.
class TMadeHostFunctions {
 public:
  bool Contains(const void* function) {
    Settle();
    if (fTable.empty()) return false;
    for (size_t k = Slot(function);; k = (k + 1) & (fTable.size() - 1)) {
      if (fTable[k] == function) return true;
      if (fTable[k] == nullptr) return false;
    }
  }
  // Notes count functions (nulls among them are passed over).
  void Note(const void* const* functions, size_t count) {
    // Room taken once: for what a booted start wraps one at a time, or, at the first batch, for as
    // many as the list holds before it goes into the table (a start without the ROM's objects wraps
    // its thousand natives in a few batches, and a list grown by doubling would leave each smaller
    // room behind).
    size_t needed = fPending.size() + count;
    if (needed > fPending.capacity()) {
      size_t first = count > 1 ? kMostPending : kInitialSize / 2;
      fPending.reserve(std::max({needed, 2 * fPending.capacity(), first}));
    }
    fPending.insert(fPending.end(), functions, functions + count);
    // A list that outgrows the table by far (one function wrapped again and again) goes into it.
    if (fPending.size() > kMostPending + 2 * fCount) Settle();
  }
  void Note(const void* function) { Note(&function, 1); }

  std::mutex lock;

 private:
  // Room for the natives a booted start wraps.
  static constexpr size_t kInitialSize = 256;
  static constexpr size_t kMostPending = 4096;

  // Puts the noted functions into the table, grown at most once for them.
  void Settle() {
    if (fPending.empty()) return;
    size_t size = fTable.empty() ? kInitialSize : fTable.size();
    while (2 * (fCount + fPending.size()) > size)
      size *= 2;
    if (size != fTable.size()) Grow(size);
    for (const void* function : fPending)
      if (function != nullptr) Insert(function);
    fPending.clear();
  }
  void Insert(const void* function) {
    for (size_t k = Slot(function);; k = (k + 1) & (fTable.size() - 1)) {
      if (fTable[k] == function) return;
      if (fTable[k] == nullptr) {
        fTable[k] = function;
        ++fCount;
        return;
      }
    }
  }
  size_t Slot(const void* function) const {
    auto key = reinterpret_cast<uintptr_t>(function);
    return static_cast<size_t>((key ^ (key >> 12) ^ (key >> 24)) * 0x9E3779B97F4A7C15ull >> 20) &
           (fTable.size() - 1);
  }
  void Grow(size_t size) {
    std::vector<const void*> old;
    old.swap(fTable);
    fTable.assign(size, nullptr);
    fCount = 0;
    for (const void* function : old)
      if (function != nullptr) Insert(function);
  }

  std::vector<const void*> fTable;
  size_t fCount = 0;
  std::vector<const void*> fPending;
};

TMadeHostFunctions& MadeFunctions() {
  static auto* made = new TMadeHostFunctions;
  return *made;
}

}  // namespace

bool IsSystemHostFunction(const void* function, long argCount) {
  if (function == nullptr) return false;
  {
    TMadeHostFunctions& made = MadeFunctions();
    std::lock_guard<std::mutex> guard(made.lock);
    if (made.Contains(function)) return true;
  }
  uint32_t identifier = 0;
  return NativeFunctionIdentifier(function, argCount, &identifier);
}

void MakeCFunctions(void* const* functions, const long* argCounts, long count, const RefVar& into,
                    const long* places) {
  if (count <= 0) return;
  {
    TMadeHostFunctions& made = MadeFunctions();
    std::lock_guard<std::mutex> guard(made.lock);
    made.Note(functions, static_cast<size_t>(count));
  }
  long length = gUseCFunctionDocStrings ? 4 : 3;
  long size = length * 8 + kObjHeaderSize;
  // Usually the free run at the heap's rover holds them all: they are laid out there at once, as
  // allocating them one after the other would place them, each written as below.
  if (ObjHeader* run = gHeap->TakeRoverRun(size, kArrayObject, count)) {
    Ref* intoSlots = ObjectPtr(into.Get())->Slots();
    auto* place = reinterpret_cast<char*>(run);
    for (long k = 0; k < count; ++k, place += RoundToObjectAlignment(size)) {
      auto* made = reinterpret_cast<ObjHeader*>(place);
      made->objClass = gNoRef.Get();
      Ref* slots = made->Slots();
      slots[0] = kPlainCFunctionClass;
      slots[kCFunctionPtrSlot] = HostFunctionWord(functions[k]);
      slots[kCFunctionNumArgsSlot] = MAKEINT(static_cast<int32_t>(argCounts[k]));
      if (length > kCFunctionDocSlot) slots[kCFunctionDocSlot] = NILREF;
      intoSlots[places != nullptr ? places[k] : k] = AddressPointerRef(made);
    }
    return;
  }
  for (long k = 0; k < count; ++k) {
    // Made as `MakeCFunction` makes one without a documentation string (that slot stays NIL): an
    // array of that length and the class `AllocateArray` gives it, made straight by the heap. A fresh
    // object's reference is a plain pointer to it.
    Ref native = gHeap->AllocateObject(size, kArrayObject);
    ObjHeader* made = PointerRefAddress(native);
    made->objClass = gNoRef.Get();
    Ref* slots = made->Slots();
    slots[0] = kPlainCFunctionClass;
    slots[kCFunctionPtrSlot] = HostFunctionWord(functions[k]);
    slots[kCFunctionNumArgsSlot] = MAKEINT(static_cast<int32_t>(argCounts[k]));
    ObjectPtr(into.Get())->Slots()[places != nullptr ? places[k] : k] = native;
  }
}

Ref MakeCFunction(void* function, long numArgs, const char* doc) {
  if (function != nullptr) {
    TMadeHostFunctions& made = MadeFunctions();
    std::lock_guard<std::mutex> guard(made.lock);
    made.Note(function);
  }
  bool withDoc = gUseCFunctionDocStrings;
  RefVar result(AllocateArray(gNoRef, withDoc ? 4 : 3));
  if (withDoc && doc != nullptr) {
    Ref docString = MakeDocString(doc);
    Slots(result)[kCFunctionDocSlot] = docString;
  }
  Ref* slots = Slots(result);
  slots[0] = kPlainCFunctionClass;
  slots[kCFunctionPtrSlot] = HostFunctionWord(function);
  slots[kCFunctionNumArgsSlot] = MAKEINT(static_cast<int32_t>(numArgs));
  return result;
}

void* NativeEntry(const RefVar& f, long argc, RefHandle** out) {
  switch (FunctionForm(f)) {
    case EFunctionForm::kPlainNative: {
      const Ref* slots = Slots(f);
      if (IntegerValueOf(slots[kCFunctionNumArgsSlot]) != argc)
        ThrowInterpreterError(kInterpErrWrongArgCount);
      if (out != nullptr && *out != nullptr) (*out)->ref = NILREF;
      return HostFunctionAddress(slots[kCFunctionPtrSlot]);
    }
    case EFunctionForm::kPackageNativeArray:
    case EFunctionForm::kPackageNativeFrame:
      std::fprintf(stderr, "[frames] a native (ARM) function (class %08lx)%s",
                   static_cast<unsigned long>(Slots(f)[0]), "\n");
      ThrowInterpreterError(kInterpErrNoHostFunction);
    default:
      return nullptr;
  }
}

Ref MakeClosureArgFrame(const RefVar& argFrame, const RefVar& nextArgFrame, const RefVar& parent,
                        const RefVar& implementor) {
  if (!IsFrame(argFrame)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, argFrame);
  RefVar clone(gHeap->Clone(argFrame));
  ObjHeader* object = ObjectPtr(clone);
  long count = UnsafeArrayLength(object);
  if (count < kArgFrameFirstArgumentSlot) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, argFrame);
  Ref* slots = object->Slots();
  slots[kArgFrameNextArgFrameSlot] = nextArgFrame;
  slots[kArgFrameParentSlot] = slots[kArgFrameParentSlot] == MAKEINT(0) ? NILREF : parent.Get();
  slots[kArgFrameImplementorSlot] =
      slots[kArgFrameImplementorSlot] == MAKEINT(0) ? NILREF : implementor.Get();
  if (count == kArgFrameFirstArgumentSlot && ISNIL(slots[kArgFrameNextArgFrameSlot]) &&
      ISNIL(slots[kArgFrameParentSlot]) && ISNIL(slots[kArgFrameImplementorSlot])) {
    return NILREF;
  }
  return clone;
}

Ref SetLexScope(const RefVar& f, const RefVar& nextArgFrame, const RefVar& parent,
                const RefVar& implementor) {
  RefVar argFrame(Slots(f)[kCodeBlockArgFrameSlot]);
  if (ISNIL(argFrame)) return f;
  RefVar closureFrame(MakeClosureArgFrame(argFrame, nextArgFrame, parent, implementor));
  Ref function = gHeap->Clone(f);
  Slots(function)[kCodeBlockArgFrameSlot] = closureFrame;
  return function;
}

Ref MakeCodeBlockPrototype(bool debug) {
  const char* names[] = {"class", "instructions", "literals", "argFrame", "numArgs", "DebuggerInfo"};
  long count = debug ? 6 : 5;
  RefVar arrayClass(Intern("array"));
  RefVar tags(AllocateArray(arrayClass, count));
  for (long k = 0; k < count; ++k) {
    Ref symbol = Intern(names[k]);
    Slots(tags)[k] = symbol;
  }
  RefVar map(MakeSharedMapWithTags(tags));
  Ref prototype = AllocateFrameWithMap(map);
  Slots(prototype)[0] = gSymCodeBlock;
  return prototype;
}

void InitFunctions() {
  InitInterpreterSymbols();
  InitFunctionsWithSymbols();
}

void InitFunctionsWithSymbols() {
  RemoveGCRoot(gFunctionFrame);
  // With the ROM's objects the functions frame begins as a copy of the natives bound when the ROM was
  // built (under the ROM's sorted map): the installs that follow then make only what was bound since.
  // Where the ROM's global functions join it, its frame that holds them too, so that they need not be
  // copied in.
  Ref start = NOTNIL(Rhostfunctions) && ISNIL(gROMBuiltinFunctions) && IsFrame(RefVar(Rhostfunctions))
                  ? Rhostfunctions
                  : Rhostnatives;
  if (NOTNIL(start) && IsFrame(RefVar(start))) {
    RefVar natives(start);
    bool whole = start == Rhostfunctions;
    RefVar frame(Clone(natives));
    // The ROM's whole functions frame gains only the few functions defined after it, a slot each: it
    // is given room to grow where it lies, as a frame that moved to grow is, rather than move its 9 KB
    // at the first of them.
    if (whole) {
      ObjHeader* object = ObjectPtr(frame.Get());
      ReserveRoomToGrow(gHeap, object, static_cast<long>(object->RoundedSize()) / 2);
    }
    gFunctionFrame = frame;
  } else {
    gFunctionFrame = AllocateFrame();
  }
  AddGCRoot(gFunctionFrame);
  Ref* const prototypes[] = {&gCodeBlockPrototype, &gDebugCodeBlockPrototype};
  RemoveGCRoots(prototypes, static_cast<long>(std::size(prototypes)));
  gCodeBlockPrototype = NILREF;
  gDebugCodeBlockPrototype = NILREF;
  AddGCRoots(prototypes, static_cast<long>(std::size(prototypes)));
  // The ROM's own prototypes when its objects are loaded; built ones otherwise.
  if (NOTNIL(Rcodeblockprototype)) {
    gCodeBlockPrototype = Rcodeblockprototype;
    gDebugCodeBlockPrototype = Rdebugcodeblockprototype;
  } else {
    gCodeBlockPrototype = MakeCodeBlockPrototype(false);
    gDebugCodeBlockPrototype = MakeCodeBlockPrototype(true);
  }
}
