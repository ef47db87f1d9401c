// Protocol classes: interfaces whose implementation is chosen at run time. Each implementation is
// described by a static, read-only class record (`TClassInfo`) that names it and its interface, lists
// its capabilities and gives the procedures that size, place, construct and destroy an instance; every
// instance carries a protocol part (`TProtocol`) that ties it to its record. Nothing here keeps state
// besides `gProtocolRegistry`, which the class registry sets when it starts.
//
// Defining a protocol class takes three steps:
//
//   class TWidget : public TProtocol {                  // the interface: operations in slot order,
//    public:                                            // no destructor among them; `Delete`
//     static TWidget* New(const char* implementation) { // comes from TProtocol
//       return NewProtocolByName<TWidget>("TWidget", implementation);
//     }
//     virtual long Spin(long turns) = 0;
//   };
//
//   class TFastWidget : public TWidget {                // an implementation; its `New` and `Delete`
//    public:                                            // (optional, possibly inherited from another
//     static const TClassInfo kClassInfo;               // implementation, never overloaded) are what
//     void New();                                       // the glue calls
//     void Delete();
//     long Spin(long turns) override;
//   };
//
//   constinit const TClassInfo TFastWidget::kClassInfo =
//       MakeClassInfo<TFastWidget>("TFastWidget", "TWidget", "serv\0fast\0", 0x10000);
//
// Without a running registry an instance is made straight from its record:
// `NewProtocolFrom<TWidget>(TFastWidget::kClassInfo)`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "base/KernelHandles.h"

class TProtocol;
class TClassInfo;

using ClassInfoMakeAtProc = TProtocol* (*)(void* memory);
using ClassInfoSizeofProc = size_t (*)();
using ClassInfoAllocProc = void* (*)(const TClassInfo* record);
// Given the memory, and by `TClassInfo::Destroy` also the object (null otherwise).
using ClassInfoFreeProc = void (*)(void* memory, TProtocol* object);
using ProtocolGlue = void* (*)(TProtocol* part);

// A capability list is a run of C strings in pairs (key, value) ended by an empty key, written as one
// literal: "serv\0faxs\0" (the literal's own terminator is the empty key). Keys are often
// 4-character codes.
inline constexpr const char* kNoCapabilities = "";

// A 4-character code, most significant byte first.
constexpr uint32_t CapabilityCode(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 |
         uint32_t(uint8_t(code[2])) << 8 | uint32_t(uint8_t(code[3]));
}

// Versions carry the major number in the upper half: 0x10000 is 1.0.
constexpr uint32_t kClassVersion1 = 0x10000;

// The kernel's monitors, in which protocol parts may run: the kernel installs these when it starts
// its user-level handles, so that the base never reaches the kernel's monitor objects itself. `start`
// makes a monitor running `entry` with `refCon` and answers 0 with its id in *monitorId, or the
// kernel's error; `destroy` stops and destroys one. Until they are installed no monitor can be made.
struct ProtocolMonitorHooks {
  long (*start)(MonitorProcPtr entry, size_t stackSize, void* refCon, unsigned long environment,
                uint32_t name, bool flag, unsigned long* monitorId) = nullptr;
  void (*destroy)(unsigned long monitorId) = nullptr;
};
extern ProtocolMonitorHooks gProtocolMonitorHooks;

// The argument block of a monitor request: the monitor stores its answer in `result`.
struct ProtocolMonitorArgs {
  intptr_t result;
  intptr_t a1;
  intptr_t a2;
  intptr_t a3;
  intptr_t a4;
};

// The class record of an implementation. Machine words in this order: reserved, implementation name,
// interface name, capability list, MakeAt, monitor entry, Sizeof, allocation, free, New glue, Delete
// glue, version, flags, selector. Made with `MakeClassInfo` and never changed.
class TClassInfo {
 public:
  constexpr TClassInfo(const char* implementationName, const char* interfaceName, const char* signature,
                       ClassInfoMakeAtProc makeAt, MonitorProcPtr entry, ClassInfoSizeofProc size,
                       ClassInfoAllocProc allocate, ClassInfoFreeProc free, ProtocolGlue newGlue,
                       ProtocolGlue deleteGlue, uint32_t version)
      : fReserved(0),
        fImplementationName(implementationName),
        fInterfaceName(interfaceName),
        fSignature(signature),
        fMakeAt(makeAt),
        fEntryProc(entry),
        fSizeof(size),
        fAllocProc(allocate),
        fFreeProc(free),
        fNewGlue(newGlue),
        fDeleteGlue(deleteGlue),
        fVersion(version),
        fFlags(0),
        fSelector(0) {}

  const char* ImplementationName() const { return fImplementationName; }
  const char* InterfaceName() const { return fInterfaceName; }
  const char* Signature() const { return fSignature; }
  MonitorProcPtr EntryProc() const { return fEntryProc; }
  ClassInfoAllocProc AllocProc() const { return fAllocProc; }
  ClassInfoFreeProc FreeProc() const { return fFreeProc; }
  uint32_t Version() const { return fVersion; }
  uintptr_t Flags() const { return fFlags; }
  // The selector word; the free-procedure word when the ROM-bug switch selects the ROM's behaviour.
  uintptr_t Selector() const;
  // The instance size (the Sizeof procedure's answer).
  size_t Size() const;

  // Makes an instance: memory from the allocation procedure or `NewPtr`, MakeAt, the New glue, and
  // one more instance counted in the registry when one runs. Null when the memory can't be had.
  TProtocol* New() const;
  // Builds the instance in memory and fills its protocol part: block = memory, self = the part,
  // class record = this record, monitor id = 0.
  TProtocol* MakeAt(void* memory) const;
  // Releases the part's block (free procedure, else `DisposPtr`) and counts one instance less.
  void Destroy(TProtocol* part) const;

  // The value of the first capability whose key equals key; with a null key the first pair's value.
  // Null when there is none.
  const char* GetCapability(const char* key) const;
  const char* GetCapability(uint32_t code) const;

  // Asks the registry for the number of live instances; without a registry the count is 0.
  bool HasInstances(unsigned long* count) const;
  // Registry requests Register (refcon 0) and DeRegister (this very record). Without a running
  // registry they answer kRegistryErrRefused.
  long Register() const;
  long DeRegister() const;

 private:
  friend class TProtocol;

  [[maybe_unused]] uintptr_t fReserved;
  const char* fImplementationName;
  const char* fInterfaceName;
  const char* fSignature;
  ClassInfoMakeAtProc fMakeAt;
  MonitorProcPtr fEntryProc;
  ClassInfoSizeofProc fSizeof;
  ClassInfoAllocProc fAllocProc;
  ClassInfoFreeProc fFreeProc;
  ProtocolGlue fNewGlue;
  ProtocolGlue fDeleteGlue;
  uint32_t fVersion;
  uintptr_t fFlags;
  uintptr_t fSelector;
};

// The readers of a class record for code without class syntax.
const char* PrivateClassInfoImplementationName(const TClassInfo* record);
const char* PrivateClassInfoInterfaceName(const TClassInfo* record);
size_t PrivateClassInfoSize(const TClassInfo* record);
TProtocol* PrivateClassInfoMakeAt(const TClassInfo* record, void* memory);

// The protocol part of every instance. It has no virtual operations: an interface derives from it and
// adds its own, so the interface's virtual-table pointer comes first and the part follows it. Fields
// in order: block, self, class record, monitor id.
class TProtocol {
 public:
  // Self's class record.
  const TClassInfo* ClassInfo() const;
  // Lets another instance answer for this one.
  void Become(TProtocol* other) { fSelf = other; }
  void Become(unsigned long monitorId) { fMonitorId = monitorId; }
  void SetType(const TClassInfo* record) { fClassInfo = record; }
  unsigned long GetMonitorId() const { return fMonitorId; }

  // Starts a kernel monitor that runs self's entry procedure with this part as refcon; stores its id
  // on success. Answers 0 or the kernel's error.
  long StartMonitor(size_t stackSize, unsigned long environment, uint32_t name, bool flag);
  // Destroys the monitor and releases the block with `DisposPtr`; answers 0.
  long DestroyMonitor();
  // Runs a request on this part's monitor and answers its result word; a failed call throws
  // "evt.ex.moncall" with data 0.
  intptr_t MonitorCall(long request, ProtocolMonitorArgs* args);

  // Destroys the instance: an interface's `Delete`. An implementation's own `Delete` (which hides this
  // one) is the operation that the Delete glue calls.
  void Delete() { GlueDelete(); }

  // Calls self's New glue with self and answers its result.
  void* GlueNew();
  // Calls self's Delete glue with self, then releases self's block (free procedure or `DisposPtr`) and
  // counts one instance less. The instance is gone afterwards.
  void* GlueDelete();

  // The protocol part that answers for this instance.
  TProtocol* Self() { return fSelf != nullptr ? fSelf : this; }

 private:
  friend class TClassInfo;

  void* fBlock;
  TProtocol* fSelf;
  const TClassInfo* fClassInfo;
  unsigned long fMonitorId;
};

// Releases an instance's memory through its self's class record; nothing for null or a part without
// a record.
void FreeInstance(TProtocol* part);

// The running class registry's protocol part; null in a program that doesn't start it.
extern TProtocol* gProtocolRegistry;

// The requests of the class registry's monitor protocol.
constexpr long kRegistryNew = 0;
constexpr long kRegistryDelete = 1;
constexpr long kRegistryRegister = 2;
constexpr long kRegistryDeRegister = 3;
constexpr long kRegistryIsRegistered = 4;
constexpr long kRegistrySatisfy = 5;
constexpr long kRegistrySeed = 6;
constexpr long kRegistryFirst = 7;
constexpr long kRegistryNext = 8;
constexpr long kRegistryFind = 9;
constexpr long kRegistrySatisfyCapability = 10;
constexpr long kRegistrySatisfyCapabilityValue = 11;
constexpr long kRegistrySatisfyCapabilityCode = 12;
constexpr long kRegistryUpdateInstanceCount = 13;
constexpr long kRegistryGetInstanceCount = 14;

// Sends a request to the running registry (words not given are 0) and answers its result word; a
// failed kernel call throws "evt.ex.moncall" with data 0. The registry must run.
intptr_t ProtocolRegistryRequest(long request, intptr_t a1 = 0, intptr_t a2 = 0, intptr_t a3 = 0,
                                 intptr_t a4 = 0);

// Instances by name, through the registry. Without a running registry they answer null.
TProtocol* NewByName(const char* interfaceName, const char* implementationName);
TProtocol* NewByName(const char* interfaceName, const char* implementationName, uint32_t minimumVersion);
TProtocol* NewByName(const char* interfaceName, const char* implementationName, const char* capability);
// As `NewByName` without the New glue; the caller calls `GlueNew`.
TProtocol* AllocInstanceByName(const char* interfaceName, const char* implementationName);
const TClassInfo* ClassInfoByName(const char* interfaceName, const char* implementationName,
                                  uint32_t minimumVersion);

// A hunk: a code unit loaded with a package that offers class records through its entry procedure.
constexpr long kHunkSelectorCount = 3;   // answers the number of records (32 bits)
constexpr long kHunkSelectorRecord = 4;  // with an index, answers that record or null
using ClassInfoHunkEntry = intptr_t (*)(long selector, long index);

// The first record of the hunk whose names equal those given (null: any).
const TClassInfo* ClassInfoFromHunkByName(ClassInfoHunkEntry hunk, const char* interfaceName,
                                          const char* implementationName);
// An instance of that record in `NewPtr` memory; no New glue and no registry counting.
TProtocol* NewFromHunkByName(ClassInfoHunkEntry hunk, const char* interfaceName,
                             const char* implementationName);

// The procedures that `MakeClassInfo` puts into a record for an implementation class.
namespace protocol_detail {

template <class Member>
struct MemberClass {
  using type = void;
};
template <class Result, class Class, class... Arguments>
struct MemberClass<Result (Class::*)(Arguments...)> {
  using type = Class;
};
template <class Result, class Class, class... Arguments>
struct MemberClass<Result (Class::*)(Arguments...) noexcept> {
  using type = Class;
};

// The class that declares the New or Delete operation that an implementation has, or void when it has
// none (an interface's static `New` counts as none, and so does TProtocol's `Delete`, which destroys
// through the glue and must never be reached from it).
template <class Impl>
struct Operations {
  template <class T>
  static auto NewOwner(int) -> typename MemberClass<decltype(&T::New)>::type;
  template <class T>
  static void NewOwner(...);
  template <class T>
  static auto DeleteOwner(int) -> typename MemberClass<decltype(&T::Delete)>::type;
  template <class T>
  static void DeleteOwner(...);

  using NewClass = decltype(NewOwner<Impl>(0));
  using DeleteClass = decltype(DeleteOwner<Impl>(0));
  static constexpr bool kHasNew = !std::is_void_v<NewClass> && !std::is_same_v<NewClass, TProtocol>;
  static constexpr bool kHasDelete = !std::is_void_v<DeleteClass> && !std::is_same_v<DeleteClass, TProtocol>;
};

template <class Owner>
constexpr bool IsImplementationClass() {
  if constexpr (std::is_void_v<Owner>)
    return true;
  else
    return !std::is_abstract_v<Owner>;
}

template <class Result>
void* GlueResult(Result&& result) {
  if constexpr (std::is_pointer_v<std::decay_t<Result>>)
    return const_cast<void*>(static_cast<const void*>(result));
  else
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

template <class Impl>
TProtocol* MakeAt(void* memory) {
  static_assert(std::is_base_of_v<TProtocol, Impl>, "a protocol implementation derives from TProtocol");
  return static_cast<TProtocol*>(new (memory) Impl());
}

template <class Impl>
size_t Sizeof() {
  return sizeof(Impl);
}

template <class Impl>
void* NewGlue(TProtocol* part) {
  Impl* instance = static_cast<Impl*>(part);
  static_assert(
      IsImplementationClass<typename Operations<Impl>::NewClass>(),
      "New belongs to the implementation; an interface must not declare one that the glue would reach");
  if constexpr (Operations<Impl>::kHasNew) {
    if constexpr (std::is_void_v<decltype(instance->New())>) {
      instance->New();
      return part;
    } else {
      return GlueResult(instance->New());
    }
  }
  return part;
}

// Runs the implementation's Delete and then its destructor, which MakeAt's construction pairs with.
template <class Impl>
void* DeleteGlue(TProtocol* part) {
  Impl* instance = static_cast<Impl*>(part);
  void* result = nullptr;
  static_assert(IsImplementationClass<typename Operations<Impl>::DeleteClass>(),
                "Delete belongs to the implementation; an interface inherits TProtocol's");
  if constexpr (Operations<Impl>::kHasDelete) {
    if constexpr (std::is_void_v<decltype(instance->Delete())>)
      instance->Delete();
    else
      result = GlueResult(instance->Delete());
  }
  // The instance's own type is Impl (it was made as one), so its destructor is called by name.
  instance->Impl::~Impl();
  return result;
}

}  // namespace protocol_detail

// The class record of an implementation class, as a constant.
template <class Impl>
constexpr TClassInfo MakeClassInfo(const char* implementationName, const char* interfaceName,
                                   const char* signature = kNoCapabilities, uint32_t version = 0,
                                   MonitorProcPtr entry = nullptr, ClassInfoAllocProc allocate = nullptr,
                                   ClassInfoFreeProc free = nullptr) {
  return TClassInfo(implementationName, interfaceName, signature, &protocol_detail::MakeAt<Impl>, entry,
                    &protocol_detail::Sizeof<Impl>, allocate, free, &protocol_detail::NewGlue<Impl>,
                    &protocol_detail::DeleteGlue<Impl>, version);
}

// An interface's view of a protocol part (null stays null).
template <class Interface>
Interface* ProtocolCast(TProtocol* part) {
  return static_cast<Interface*>(part);
}

// The body of an interface's static New: the named implementation through the registry, with its New
// glue run. Null without a registry or when none satisfies.
template <class Interface>
Interface* NewProtocolByName(const char* interfaceName, const char* implementationName) {
  TProtocol* part = AllocInstanceByName(interfaceName, implementationName);
  if (part == nullptr) return nullptr;
  part->GlueNew();
  return ProtocolCast<Interface>(part);
}

// An instance straight from a known class record, for programs without a registry.
template <class Interface>
Interface* NewProtocolFrom(const TClassInfo& record) {
  return ProtocolCast<Interface>(record.New());
}

// A pointer as the word that registry requests carry.
inline intptr_t RegistryWord(const void* pointer) {
  return reinterpret_cast<intptr_t>(pointer);
}
// Whether a class record's name answers a lookup: no wanted name answers every record.
inline bool RegistryNamesEqual(const char* wanted, const char* actual) {
  return wanted == nullptr || (actual != nullptr && std::strcmp(wanted, actual) == 0);
}
