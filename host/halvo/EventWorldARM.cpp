// The ARM-coded event world's proxy (see EventWorldARM.h). Host slot n is ARM slot n + 4, after the
// slots that construct and destroy an instance.
#include "host/halvo/EventWorldARM.h"

#include <map>
#include <new>
#include <string>

#include "packages/native/ARMProtocols.h"

namespace event_world_arm {

constexpr int kARMSlotStart = 4;

// The ARM copy of a card id, made once for each id.
unsigned int CardIdCopy(const char* cardId) {
  static auto* copies = new std::map<std::string, unsigned int>;
  const std::string key = cardId != nullptr ? cardId : "";
  auto found = copies->find(key);
  if (found != copies->end()) return found->second;
  const unsigned int copy = ARMCString(key.c_str());
  if (copy != 0) copies->emplace(key, copy);
  return copy;
}

TProtocol* MakeEventWorldARM(void* memory) {
  return new (memory) TEventWorldAPIARM;
}

size_t SizeEventWorldARM() {
  return sizeof(TEventWorldAPIARM);
}

}  // namespace event_world_arm

long TEventWorldAPIARM::Start(const char* cardId, unsigned long deviceValue) {
  const unsigned int arguments[2] = {event_world_arm::CardIdCopy(cardId),
                                     static_cast<unsigned int>(deviceValue)};
  return static_cast<int>(ARMCallSlot(this, event_world_arm::kARMSlotStart, arguments, 2));
}

void RegisterEventWorldARMProxy() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  RegisterARMProxyKind(kEventWorldInterface, event_world_arm::MakeEventWorldARM,
                       event_world_arm::SizeEventWorldARM);
}
