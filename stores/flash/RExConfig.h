// The ROM extensions' configuration entries as the flash layer asks for them. Only the packages
// subsystem knows ROM extensions; it installs these hooks. Until it does there are no ROM extensions:
// every entry query finds nothing and every extension address is 0.
#pragma once

constexpr unsigned long kRExSlotCount = 4;
constexpr unsigned long kRExConfigFlashDriver = 0x66647276;  // 'fdrv'
constexpr unsigned long kRExConfigFlashBanks = 0x666C7361;   // 'flsa'

struct SRExConfigHooks {
  // The next entry with the tag in the extension of that index after `*iterator` (0 to start),
  // advancing the iterator; null at the end.
  const void* (*nextEntry)(unsigned long rexIndex, unsigned long tag, unsigned long* length,
                           unsigned long* iterator) = nullptr;
  // The last entry with the tag across the extensions, or null.
  const void* (*lastEntry)(unsigned long tag, unsigned long* length) = nullptr;
  // The address of the extension of that index, 0 when there is none.
  unsigned long (*address)(unsigned long index) = nullptr;
};
extern SRExConfigHooks gRExConfigHooks;

const void* FlashNextRExConfigEntry(unsigned long rexIndex, unsigned long tag, unsigned long* length,
                                    unsigned long* iterator);
const void* FlashLastRExConfigEntry(unsigned long tag, unsigned long* length);
unsigned long FlashRExAddress(unsigned long index);
