// Fuzzes the host card sockets with any bytes as a card image file: the file is inserted (its trailer
// checked, its windows filled), its card information parsed from the socket's windows, and an ATA card
// driven through the card bus accessors (identify, a read and a write of sectors the image's own
// registers choose). A refused image must leave the socket empty; nothing may be read or written
// outside the windows or the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/Memory.h"
#include "cards-sound/cards/CISParser.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"

namespace card_image_fuzzer {

std::string gPath;

void DriveATA(uint8_t* window, const uint8_t* data, size_t size) {
  auto set = [window](unsigned long r, uint8_t value) { CardBusWriteByte(window + (r ^ 3), value); };
  auto get = [window](unsigned long r) { return CardBusReadByte(window + (r ^ 3)); };
  set(7, 0xEC);
  for (int i = 0; i < 256; ++i)
    CardBusReadWord(window + 1024);
  // Registers 1 to 6 from the image's first bytes, then a read and a write of what they address.
  for (unsigned long r = 1; r <= 6; ++r)
    set(r, r - 1 < size ? data[r - 1] : 0);
  set(7, 0x20);
  for (int i = 0; i < 600 && get(7) == 0x58; ++i)
    CardBusReadWord(window + 1024);
  for (unsigned long r = 1; r <= 6; ++r)
    set(r, r + 5 < size ? data[r + 5] : 0);
  set(7, 0x30);
  for (int i = 0; i < 600 && (get(7) & 0x08) != 0; ++i)
    CardBusWriteWord(window + 1024, 0x1234);
}

}  // namespace card_image_fuzzer

using namespace card_image_fuzzer;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(8 * 1024 * 1024);
  const char* directory = std::getenv("TMPDIR");
  gPath = std::string(directory != nullptr ? directory : "/tmp") + "/veltor-card-image-fuzz-" +
          std::to_string(getpid()) + ".card";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(gPath.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  if (HostCardInsert(0, gPath.c_str(), 0) != 0) {
    if (HostCardIsInserted(0)) __builtin_trap();
  } else {
    unsigned long control = 0xFF;
    const SCardWindows windows{HostCardAttributeMemory(0), kHostCardAttributeWindowSize,
                               HostCardCommonMemory(0), HostCardCommonSize(0), &control};
    TCardPCMCIA card;
    TPCMCIA20Parser parser;
    parser.ParsePCCardCIS(windows, &card);
    if (HostCardIsATA(0)) DriveATA(HostCardCommonMemory(0), data, size);
    HostCardRemove(0);
  }
  std::remove(gPath.c_str());
  return 0;
}
