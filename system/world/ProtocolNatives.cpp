// Protocol-registry natives. The registry runs as a monitor of the kernel; every request here asks
// it, so without one (the command-line program starts none) the answers are NIL. The sets below are
// what make the frames' address slots safe to follow.
#include "system/world/ProtocolNatives.h"

#include <cstdlib>
#include <set>

#include "base/ClassRegistry.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "interpreter/Marshalling.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/StringBuilding.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "system/world/VeltWorld.h"
#include "system/world/WorldErrors.h"

namespace {

// Class records handed to scripts, and instances made for scripts and not yet destroyed.
std::set<const TClassInfo*> gWrappedClassInfos;
// An address enters this set in WrapProtocolInstance and leaves it in FDestroyProtocol. Membership
// is the sole proof HeldProtocolInstance accepts before it hands out the pointer.
std::set<const TProtocol*> gScriptInstances;

// The registry's seed reaches scripts only inside the integer range.
constexpr intptr_t kLowestScriptInteger = -(intptr_t{1} << 29);
// The range runs from -536870912 to 536870911. FClassInfoRegistrySeed answers 0 for a seed outside
// it, such as 536870912.
constexpr intptr_t kHighestScriptInteger = (intptr_t{1} << 29) - 1;
// A monitor call carries at most this many argument words.
constexpr long kDispatchWords = 4;

// A name for the registry: the string in the 8-bit encoding, held while the registry reads it; no
// name for NIL.
class ProtocolName {
 public:
  // Any argument that is no string, not just NIL, leaves the text null, and the natives pass that
  // null on to the registry as "not given".
  explicit ProtocolName(const RefVar& string) {
    if (IsString(string)) fText = NewASCIIString(string);
  }
  ~ProtocolName() {
    if (fText != nullptr) DisposPtr(fText);
  }
  // The object owns its text block, so a copy would make two destructors dispose of the same
  // block.
  ProtocolName(const ProtocolName&) = delete;
  ProtocolName& operator=(const ProtocolName&) = delete;
  const char* Get() const { return fText; }

 private:
  char* fText = nullptr;
};

// The slot looked up with inheritance: an instance frame finds `_classinfo` through `_parent`.
Ref HeldAddress(const RefVar& frame, const char* slot) {
  return EndpointSlot(frame, slot);
}

// A null text becomes NIL, which is how FGetCapability answers for a capability the class lacks.
Ref ProtocolString(const char* text) {
  return text != nullptr ? MakeString(text) : NILREF;
}

}  // namespace

// The record goes into the set before its frame exists, since HeldClassInfo refuses an address
// that is not there. Wrapping the same record again leaves the set as it was but makes a new
// frame.
Ref WrapClassInfo(const TClassInfo* classInfo) {
  if (classInfo == nullptr) return NILREF;
  gWrappedClassInfos.insert(classInfo);
  RefVar prototype(WorldROMObject("classinfoprototype"));
  // The address slot is set in a clone, so the shared prototype stays unchanged. Without a
  // prototype the frame starts empty but still carries the address.
  RefVar frame(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  RefVar tag(Intern("_classinfo"));
  SetFrameSlot(frame, tag, RefVar(AddressToRef(classInfo)));
  return frame.Get();
}

Ref WrapProtocolInstance(TProtocol* instance) {
  if (instance == nullptr) return NILREF;
  gScriptInstances.insert(instance);
  RefVar prototype(WorldROMObject("protocolinstanceprototype"));
  RefVar frame(IsFrame(prototype) ? Clone(prototype) : AllocateFrame());
  RefVar instanceTag(Intern("_instance"));
  SetFrameSlot(frame, instanceTag, RefVar(AddressToRef(instance)));
  RefVar parentTag(Intern("_parent"));
  // The class-info frame becomes the parent, so the instance frame answers the class questions
  // too: HeldClassInfo looks up `_classinfo` with inheritance and finds it there.
  SetFrameSlot(frame, parentTag, RefVar(WrapClassInfo(instance->ClassInfo())));
  return frame.Get();
}

// The integer from the slot is first compared as a plain value with the wrapped records, and only
// a match is taken to the registry. Both tests are needed: the set never drops a record, while the
// registry tells whether it is still there.
const TClassInfo* HeldClassInfo(const RefVar& frame) {
  Ref address = HeldAddress(frame, "_classinfo");
  if (!ISINT(address)) return nullptr;
  auto* record = static_cast<const TClassInfo*>(RefToAddress(address));
  if (gWrappedClassInfos.count(record) == 0) return nullptr;
  // A record whose package went is no longer registered: its memory may be gone with it.
  TClassInfoRegistry* registry = GetProtocolRegistry();
  if (registry == nullptr || !registry->IsRegistered(record, true)) return nullptr;
  return record;
}

// Unlike a class record, an instance is not looked up in the registry; being in the set is enough.
// FDestroyProtocol must therefore take it out before the object goes.
TProtocol* HeldProtocolInstance(const RefVar& frame) {
  Ref address = HeldAddress(frame, "_instance");
  if (!ISINT(address)) return nullptr;
  auto* instance = static_cast<TProtocol*>(RefToAddress(address));
  return gScriptInstances.count(instance) != 0 ? instance : nullptr;
}

Ref FClassInfoByName(const RefVar&, const RefVar& interfaceName, const RefVar& implementationName,
                     const RefVar& capability) {
  TClassInfoRegistry* registry = GetProtocolRegistry();
  if (registry == nullptr) return NILREF;
  ProtocolName interfaceText(interfaceName);
  ProtocolName implementationText(implementationName);
  ProtocolName capabilityText(capability);
  // The three texts live until the function returns, so they outlast the search. The type of
  // `uint32_t{0}` picks the numeric overload; a bare 0 could also be read as a null text.
  const TClassInfo* record =
      capabilityText.Get() != nullptr
          ? registry->Satisfy(interfaceText.Get(), implementationText.Get(), capabilityText.Get())
          : registry->Satisfy(interfaceText.Get(), implementationText.Get(), uint32_t{0});
  return WrapClassInfo(record);
}

Ref FClassInfoRegistrySeed(const RefVar&) {
  TClassInfoRegistry* registry = GetProtocolRegistry();
  if (registry == nullptr) return MAKEINT(0);
  auto seed = static_cast<intptr_t>(registry->Seed());
  return MAKEINT(seed >= kLowestScriptInteger && seed <= kHighestScriptInteger ? seed : 0);
}

// NIL has to be tested before HeldClassInfo, which answers null for it: NIL starts the walk,
// whereas a frame whose record is no longer live ends it. A seed that is no integer is passed on
// as 0.
Ref FNextClassInfo(const RefVar&, const RefVar& previous, const RefVar& seed) {
  TClassInfoRegistry* registry = GetProtocolRegistry();
  if (registry == nullptr) return NILREF;
  if (ISNIL(previous.Get())) return WrapClassInfo(registry->First(nullptr));
  const TClassInfo* record = HeldClassInfo(previous);
  if (record == nullptr) return NILREF;
  uintptr_t seedWord = ISINT(seed.Get()) ? static_cast<uintptr_t>(RINT(seed.Get())) : 0;
  return WrapClassInfo(registry->Next(seedWord, record, nullptr));
}

// Arguments that are no strings reach NewByName as null. If no instance comes back,
// WrapProtocolInstance turns the null into NIL and records nothing.
Ref FNewByName(const RefVar&, const RefVar& interfaceName, const RefVar& implementationName,
               const RefVar& capability) {
  if (GetProtocolRegistry() == nullptr) return NILREF;
  ProtocolName interfaceText(interfaceName);
  ProtocolName implementationText(implementationName);
  ProtocolName capabilityText(capability);
  TProtocol* instance = capabilityText.Get() != nullptr
                            ? NewByName(interfaceText.Get(), implementationText.Get(), capabilityText.Get())
                            : NewByName(interfaceText.Get(), implementationText.Get());
  return WrapProtocolInstance(instance);
}

// An instance frame also works as the receiver, since its class record is found through `_parent`;
// the result is another instance of the same class.
Ref FNewProtocol(const RefVar& receiver) {
  const TClassInfo* record = HeldClassInfo(receiver);
  if (record == nullptr) return NILREF;
  return WrapProtocolInstance(record->New());
}

// A second call on the same frame finds no live instance and just answers NIL.
Ref FDestroyProtocol(const RefVar& receiver) {
  TProtocol* instance = HeldProtocolInstance(receiver);
  if (instance == nullptr) return NILREF;
  // The address leaves the set before the object is destroyed, so no frame can resolve to it
  // during or after the destruction, even if Destroy throws.
  gScriptInstances.erase(instance);
  // The class record is taken from the instance itself, while it still exists, and not from the
  // frame, whose slots a script can change.
  if (const TClassInfo* record = instance->ClassInfo()) record->Destroy(instance);
  RefVar tag(Intern("_instance"));
  // With NIL in the receiver's own slot, HeldAddress no longer yields an integer and later calls
  // stop at that first test.
  SetFrameSlot(receiver, tag, RefVar(NILREF));
  return NILREF;
}

Ref FProtocolInterfaceName(const RefVar& receiver) {
  const TClassInfo* record = HeldClassInfo(receiver);
  return record != nullptr ? ProtocolString(record->InterfaceName()) : NILREF;
}

Ref FProtocolImplementationName(const RefVar& receiver) {
  const TClassInfo* record = HeldClassInfo(receiver);
  return record != nullptr ? ProtocolString(record->ImplementationName()) : NILREF;
}

Ref FProtocolSignature(const RefVar& receiver) {
  const TClassInfo* record = HeldClassInfo(receiver);
  return record != nullptr ? ProtocolString(record->Signature()) : NILREF;
}

// The version is answered as a plain integer: a class version of 0x20000 reaches the script as
// 131072.
Ref FProtocolVersion(const RefVar& receiver) {
  const TClassInfo* record = HeldClassInfo(receiver);
  return record != nullptr ? MAKEINT(static_cast<long>(record->Version())) : NILREF;
}

Ref FGetCapability(const RefVar& receiver, const RefVar& name) {
  const TClassInfo* record = HeldClassInfo(receiver);
  ProtocolName key(name);
  if (record == nullptr || key.Get() == nullptr) return NILREF;
  return ProtocolString(record->GetCapability(key.Get()));
}

// Only the presence of the capability counts, not its text. NIL also stands for a dead record or a
// name that is no string.
Ref FHasCapability(const RefVar& receiver, const RefVar& name) {
  const TClassInfo* record = HeldClassInfo(receiver);
  ProtocolName key(name);
  if (record == nullptr || key.Get() == nullptr) return NILREF;
  return record->GetCapability(key.Get()) != nullptr ? TRUEREF : NILREF;
}

// The selector counts from 1: selector 1 calls the monitor with 0, selector 2 with 1. The
// arguments are marshalled before the instance is tested, so a marshalling error is thrown first
// when both are wrong.
Ref FDispatchProtocol(const RefVar& receiver, const RefVar& typeSpec, const RefVar& arguments,
                      const RefVar& selector, const RefVar& resultType) {
  TProtocol* instance = HeldProtocolInstance(receiver);
  long n = IntegerArgument(selector);
  // The arguments, marshalled with every scalar in a word of its own; the first four words become the
  // call's argument words.
  SMarshalOptions options;
  options.wordScalars = true;
  long size = 0;
  // The first pass only measures and the second builds the block. The measured size later limits
  // how many words are read from it.
  long error = MarshalArgumentSize(arguments, typeSpec, &size, 0, options);
  void* block = nullptr;
  if (error == 0) error = MarshalArguments(arguments, typeSpec, &block, 0, options);
  if (error != 0) {
    // The block is a raw allocation that no destructor releases, so it must be freed before Throw
    // leaves the function. Freeing null is harmless when measuring already failed.
    std::free(block);
    Throw(kMarshalTypeException, reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
  }
  ProtocolMonitorArgs args{0, 0, 0, 0, 0};
  intptr_t* words[kDispatchWords] = {&args.a1, &args.a2, &args.a3, &args.a4};
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (long k = 0; k < kDispatchWords; ++k) {
    // Only whole words inside the block are read, and the rest stay zero. With a size of 12, a1 to
    // a3 are filled and the fourth round stops because 12 is less than 16.
    if (size < 4 * (k + 1)) break;
    // The bytes are read most significant first and the 32-bit result is sign-extended: FF FF FF
    // FE becomes -2 in the wider argument word.
    const uint8_t* p = bytes + 4 * k;
    *words[k] = static_cast<intptr_t>(
        static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]));
  }
  // The words are copied out by now, and the block must go before the Throw that may follow.
  std::free(block);
  if (instance == nullptr || n < 1 || instance->GetMonitorId() == 0)
    Throw("evt.ex.fr", reinterpret_cast<void*>(static_cast<intptr_t>(kErrNoProtocolInstance)), nullptr);
  intptr_t r = instance->MonitorCall(n - 1, &args);
  // The low 32 bits of the result are laid out most significant byte first, as the unmarshaller
  // will read them: 258 becomes 00 00 01 02. Higher bits are dropped.
  uint8_t answer[4] = {static_cast<uint8_t>(r >> 24), static_cast<uint8_t>(r >> 16),
                       static_cast<uint8_t>(r >> 8), static_cast<uint8_t>(r)};
  const uint8_t* cursor = answer;
  long decodeError = 0;
  // The byte order is a setting that outlives this call. An exception from UnmarshalValue is
  // therefore caught, the former order put back, and only then is the exception passed on.
  bool previousOrder = SetMarshalDeviceOrder(true);
  RefVar result(NILREF);
  TExceptionHandler handler;
  Exception* caught =
      handler.Run([&] { result = UnmarshalValue(&cursor, answer + 4, resultType, true, &decodeError, 0); });
  SetMarshalDeviceOrder(previousOrder);
  if (caught != nullptr) handler.PassOn();
  return result.Get();
}
