// Cards from bytes in the host card sockets 0 and 1: each insertion writes the socket's temporary card
// image file and inserts it; the card's record (`TCardPCMCIA`, empty but for its common size) lives as
// long as this object, so a caller holding one after a removal reads nothing freed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "tests/support/CardImageFiles.h"

namespace host_card_files {

class HostCardFiles {
 public:
  // Writes `common` (and the CIS) as the socket's image and inserts it; the new card's record, or null
  // when the insertion failed.
  TCardPCMCIA* Insert(unsigned long socket, const std::vector<uint8_t>& common, bool writeProtected = false,
                      const std::vector<uint8_t>& cis = {}) {
    if (socket > 1 || !fFiles[socket].Write(common, cis)) return nullptr;
    if (HostCardInsert(socket, fFiles[socket].CPath(), writeProtected ? 1 : 0) != 0) return nullptr;
    fCards.push_back(std::make_unique<TCardPCMCIA>());
    fCards.back()->SetCommonMemorySize(common.size());
    return fCards.back().get();
  }
  // Inserts the socket's file again, read-only or writable: the same bytes, write-protected or not.
  long SetWriteProtected(unsigned long socket, bool writeProtected) {
    if (socket > 1) return -10006;
    return HostCardInsert(socket, fFiles[socket].CPath(), writeProtected ? 1 : 0);
  }
  // The bytes of the socket's common window (empty without a card), and of its image file.
  static std::vector<uint8_t> Window(unsigned long socket) {
    const uint8_t* window = HostCardCommonMemory(socket);
    if (window == nullptr) return {};
    return {window, window + HostCardCommonSize(socket)};
  }
  std::vector<uint8_t> FileBytes(unsigned long socket) const { return fFiles[socket].Bytes(); }

 private:
  card_image_files::TemporaryCardFile fFiles[2];
  std::vector<std::unique_ptr<TCardPCMCIA>> fCards;
};

}  // namespace host_card_files
