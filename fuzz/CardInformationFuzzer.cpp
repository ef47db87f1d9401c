// Fuzzes the card information parser and the tuple iterator with any bytes as a card: the first two
// bytes give the length of the card information, which is laid into an attribute window as a host
// card's is; the rest is common memory, in a window of exactly its size (the sanitizers catch a read
// outside either window).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Memory.h"
#include "cards-sound/cards/CISParser.h"
#include "cards-sound/cards/HostCardImage.h"

// The card records' lists come from the memory manager's heap.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(8 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t cisLength = std::min<size_t>(data[0] | static_cast<size_t>(data[1]) << 8, size - 2);
  constexpr unsigned long kAttributeSize = 8192;
  std::vector<uint8_t> attribute(kAttributeSize);
  HostCardFillAttributeWindow(data + 2, cisLength, attribute.data(), attribute.size());
  std::vector<uint8_t> common(data + 2 + cisLength, data + size);
  unsigned long control = 0xFF;
  const SCardWindows windows{attribute.data(), attribute.size(), common.data(), common.size(), &control};
  TCardPCMCIA card;
  TPCMCIA20Parser parser;
  parser.ParsePCCardCIS(windows, &card);
  for (unsigned long i = 0; i < card.GetNumOfCISs(); ++i)
    if (card.GetCardCIS(i) == nullptr) __builtin_trap();
  TCardCISIterator iterator;
  if (iterator.Init(windows) == 0) {
    TCardPackage package;
    for (int i = 0; i < 4 && iterator.GetPackage(&package, i == 0) == 0; ++i) {
    }
  }
  return 0;
}
