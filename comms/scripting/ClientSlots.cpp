// The registry of the host objects that script frames name in `ciprivate`, and the one accessor of the
// slot. Objects are made, used and released on different tasks, so the registry is locked.
#include "comms/scripting/ClientSlots.h"

#include <cstdint>
#include <map>
#include <mutex>

#include "interpreter/VariableLookup.h"
#include "objects/Symbols.h"

namespace client_slots {

constexpr unsigned kGenerationShift = 48;
constexpr uintptr_t kGenerationMask = 0x1FFF;  // 13 bits: the word stays a positive script integer
constexpr uintptr_t kAddressMask = (static_cast<uintptr_t>(1) << kGenerationShift) - 1;
constexpr uintptr_t kTagBits = 3;

struct SEntry {
  EClientKind kind;
  uintptr_t generation;
};

std::mutex gLock;
// By address. The registry is made once and never destroyed, its keys being pointers: an object that a
// frame still names at exit is reachable for the leak checker, as it would be through the slot's plain
// address.
std::map<const void*, SEntry>& Objects() {
  static auto* objects = new std::map<const void*, SEntry>;
  return *objects;
}
uintptr_t gLastGeneration = 0;

uintptr_t AddressOf(const void* object) {
  return reinterpret_cast<uintptr_t>(object);
}

}  // namespace client_slots

using namespace client_slots;

void RegisterClientObject(const void* object, EClientKind kind) {
  if (object == nullptr) return;
  std::lock_guard<std::mutex> guard(gLock);
  gLastGeneration = gLastGeneration % kGenerationMask + 1;
  Objects()[object] = SEntry{kind, AddressOf(object) > kAddressMask ? 0 : gLastGeneration};
}

void ForgetClientObject(const void* object) {
  std::lock_guard<std::mutex> guard(gLock);
  Objects().erase(object);
}

bool IsLiveClientObject(const void* object, EClientKind kind) {
  std::lock_guard<std::mutex> guard(gLock);
  auto found = Objects().find(object);
  return found != Objects().end() && found->second.kind == kind;
}

Ref ClientSlotValue(const void* object) {
  std::lock_guard<std::mutex> guard(gLock);
  const uintptr_t address = AddressOf(object);
  auto found = Objects().find(object);
  if (found == Objects().end()) return NILREF;
  return static_cast<Ref>((address & ~kTagBits) | (found->second.generation << kGenerationShift));
}

void* GetClient(const RefVar& frame, EClientKind kind) {
  if (!IsFrame(frame)) return nullptr;
  RefVar tag(Intern("ciprivate"));
  long found = 0;
  Ref value = XGetVariable(frame, tag, &found, false);
  if (!ISINT(value)) return nullptr;
  const auto word = static_cast<uintptr_t>(value);
  const uintptr_t generation = (word >> kGenerationShift) & kGenerationMask;
  // An address above 2^48 is kept whole, without a generation.
  const uintptr_t address = generation != 0 ? word & kAddressMask & ~kTagBits : word & ~kTagBits;
  std::lock_guard<std::mutex> guard(gLock);
  auto entry = Objects().find(reinterpret_cast<const void*>(address));
  if (entry == Objects().end() || entry->second.kind != kind || entry->second.generation != generation)
    return nullptr;
  return reinterpret_cast<void*>(address);
}
