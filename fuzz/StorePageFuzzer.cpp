// Fuzzes the page readers of packages kept in stores: any bytes become one page object of a host store
// in memory, read back through one of the six page decompressors into a buffer of exactly the asked
// length, so the sanitizers catch a read or write past the buffer or the scratch area. The first
// byte chooses: bits 0-2 the decompressor (raw, LZ, Brevix, then their relocating kinds), bit 3 that
// the rest after any relocation data is coded with the page's own compressor first (so that well-formed
// pages are reached too), bit 4 a nonzero base address, bits 5-7 a shorter buffer. A page is either read
// or refused with an error; a decoded page never exceeds the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "packages/StoreDecompressors.h"
#include "packages/StorePackagePages.h"
#include "soups/compression/BrevixCompressor.h"
#include "soups/compression/LZCompressor.h"
#include "stores/BigEndian.h"
#include "stores/HostStore.h"
#include "stores/StoreErrors.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

THostStore* gStore = nullptr;
long gRuns = 0;

// A fresh store now and then: a store in memory keeps the room of deleted objects.
void RenewStore() {
  if (gStore != nullptr) static_cast<TStore*>(gStore)->Delete();
  gStore = NewProtocolFrom<THostStore>(THostStore::kClassInfo);
  gStore->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
  gStore->Format();
}

TStoreDecompressor* MakeDecompressor(int kind) {
  switch (kind) {
    case 0:
      return NewProtocolFrom<TStoreDecompressor>(TSimpleStoreDecompressor::kClassInfo);
    case 1:
      return NewProtocolFrom<TStoreDecompressor>(TLZStoreDecompressor::kClassInfo);
    case 2:
      return NewProtocolFrom<TStoreDecompressor>(TBrevixStoreDecompressor::kClassInfo);
    case 3:
      return NewProtocolFrom<TStoreDecompressor>(TSimpleRelocStoreDecompressor::kClassInfo);
    case 4:
      return NewProtocolFrom<TStoreDecompressor>(TLZRelocStoreDecompressor::kClassInfo);
    default:
      return NewProtocolFrom<TStoreDecompressor>(TBrevixRelocStoreDecompressor::kClassInfo);
  }
}

// The page's own coding of the bytes: LZ or Brevix as one chunk.
std::vector<uint8_t> Coded(int encoding, const uint8_t* data, size_t size) {
  TCompressor* compressor = encoding == 1 ? NewProtocolFrom<TCompressor>(TLZCompressor::kClassInfo)
                                          : NewProtocolFrom<TCompressor>(TBrevixCompressor::kClassInfo);
  compressor->Init(nullptr);
  std::vector<uint8_t> copy(data, data + size);
  std::vector<uint8_t> out(compressor->EstimatedCompressedSize(copy.data(), size) + 16);
  unsigned long made = 0;
  if (compressor->Compress(&made, out.data(), out.size(), copy.data(), size) != 0) made = 0;
  out.resize(made);
  compressor->Delete();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(8 * 1024 * 1024);
  RenewStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (++gRuns % 1024 == 0) RenewStore();
  const int kind = data[0] % 8 % 6;
  const bool code = (data[0] & 0x08) != 0;
  const unsigned long base = (data[0] & 0x10) != 0 ? 0x01230000 : 0;
  const long length = 1024 - 128 * (data[0] >> 5);
  std::vector<uint8_t> page(data + 1, data + size);
  const int encoding = kind % 3;
  if (code && encoding != 0 && size <= 1 + 1024 + 1024) {
    // Relocation data and the frame word stay as given; the rest becomes a coded page.
    const size_t head = kind >= 3 ? std::min<size_t>(page.size(), 16 + 4) : std::min<size_t>(page.size(), 4);
    std::vector<uint8_t> body(page.begin() + static_cast<long>(head), page.end());
    if (body.size() > 1024) body.resize(1024);
    std::vector<uint8_t> coded = Coded(encoding, body.data(), body.size());
    page.resize(head);
    page.insert(page.end(), coded.begin(), coded.end());
  }
  unsigned long id = 0;
  if (gStore->NewObject(reinterpret_cast<char*>(page.data()), static_cast<long>(page.size()), &id) != 0)
    return 0;
  TStoreDecompressor* decompressor = MakeDecompressor(kind);
  std::vector<char> scratch(kLZScratchSize);
  long result =
      decompressor->Init(gStore, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(scratch.data())));
  if (result == 0) {
    std::vector<char> buffer(static_cast<size_t>(length));
    result = decompressor->Read(id, buffer.data(), length, base);
    Check(result <= 0);
  }
  decompressor->Delete();
  gStore->DeleteObject(id);
  return 0;
}
