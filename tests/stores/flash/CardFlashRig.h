// A flash card (an image file) in a host card socket with its card flash (`TFlashSeries2`) and a flash store
// over it, mapped at the flash start as a card store is: reads come from the socket's window and writes are
// verified there. For the tests of card stores; each rig starts and ends with the sockets reset.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/Random.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/FlashSeries2.h"
#include "stores/flash/FlashStore.h"
#include "tests/support/HostCardFiles.h"

struct CardFlashRig {
  static constexpr unsigned long kCardSize = 2 * 1024 * 1024;  // 16 erase regions of 128 KB

  int socket;
  host_card_files::HostCardFiles files;
  TCardPCMCIA* card = nullptr;
  TFlashSeries2 flash;
  TFlashStore store;

  // The generator is seeded, so that block entries carry signatures (random number XOR time) by which
  // a card put back is known; its state is restored at the end.
  explicit CardFlashRig(int socketNumber = 0, unsigned long seed = 0x5EED) : socket(socketNumber) {
    HostCardResetSockets();
    gNumberOfHWSockets = 2;
    fSavedRandState = gRandState;
    VeltorSrand(seed + static_cast<unsigned long>(socketNumber));
  }
  ~CardFlashRig() {
    HostCardResetSockets();
    gRandState = fSavedRandState;
  }
  CardFlashRig(const CardFlashRig&) = delete;
  CardFlashRig& operator=(const CardFlashRig&) = delete;

  // Puts a card holding `common` into the socket and identifies its flash; the result of `Initialize`.
  // Its information (attribute memory) does not show in common memory, so the whole card is the
  // store's and flash address 0 is the card's first byte.
  long Insert(const std::vector<uint8_t>& common, bool writeProtected = false) {
    card = files.Insert(static_cast<unsigned long>(socket), common, writeProtected);
    if (card == nullptr) return -10006;
    flash = TFlashSeries2();
    return flash.Initialize(gCardSockets[socket], card, 0, 0);
  }
  long InsertBlank(unsigned long size = kCardSize) { return Insert(std::vector<uint8_t>(size, 0xFF)); }

  char* Base() { return reinterpret_cast<char*>(flash.FlashStart()); }
  // Starts the store afresh over the card: its driver and geometry, then the mount.
  long Attach() {
    long result = store.AttachDriver(&flash, socket, TFlashStore::kCardStoreFlag, Base());
    return result != 0 ? result : store.Mount();
  }
  // The bytes of the card now in the socket.
  std::vector<uint8_t> Image() const { return host_card_files::HostCardFiles::Window(socket); }
  // Puts the same card back read-only or writable.
  long SetWriteProtected(bool writeProtected) {
    return files.SetWriteProtected(static_cast<unsigned long>(socket), writeProtected);
  }

 private:
  long fSavedRandState;
};
