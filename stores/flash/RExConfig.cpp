// The ROM extensions' configuration queries of the flash layer, answered through the hooks.
#include "stores/flash/RExConfig.h"

SRExConfigHooks gRExConfigHooks;

// With no hook installed, neither `*length` nor `*iterator` is written, so a caller must test the
// returned pointer before it uses the length.
const void* FlashNextRExConfigEntry(unsigned long rexIndex, unsigned long tag, unsigned long* length,
                                    unsigned long* iterator) {
  if (gRExConfigHooks.nextEntry == nullptr) return nullptr;
  return gRExConfigHooks.nextEntry(rexIndex, tag, length, iterator);
}

const void* FlashLastRExConfigEntry(unsigned long tag, unsigned long* length) {
  if (gRExConfigHooks.lastEntry == nullptr) return nullptr;
  return gRExConfigHooks.lastEntry(tag, length);
}

unsigned long FlashRExAddress(unsigned long index) {
  // Each hook is tested separately, so a partly filled table still answers.
  if (gRExConfigHooks.address == nullptr) return 0;
  return gRExConfigHooks.address(index);
}
