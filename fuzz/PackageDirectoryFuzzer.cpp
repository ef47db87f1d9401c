// Fuzzes the package iterators: whatever the bytes, `Init` over the image in memory and over a pipe
// gives the same answer; an accepted image's every part info, part data range and relocation entry lies
// inside the image, and nothing read is left allocated. The same bytes then stand as a ROM region for
// the ROM extensions' reader: every header found and every configuration entry answered lies inside
// the region, and the units' tables made from 'fexp' and 'fimp' entries hold every import slice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/BigEndian.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/Pipe.h"
#include "objects/MagicPointers.h"
#include "objects/ObjectFiles.h"
#include "packages/PackageIterator.h"
#include "packages/ROMExtensions.h"
#include "packages/Units.h"
#include "tests/support/ObjectFileWriter.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Delivers the bytes in chunks of 1 to 7 bytes, the sizes drawn from the first byte.
class TFuzzPipe : public CPipe {
 public:
  TFuzzPipe(const uint8_t* bytes, size_t size) : fBytes(bytes), fSize(size), fSeed(size > 0 ? bytes[0] : 1) {}
  long ReadSeek(long, int) override { return 0; }
  long ReadPosition() const override { return static_cast<long>(fPosition); }
  long WriteSeek(long, int) override { return 0; }
  long WritePosition() const override { return 0; }
  void ReadChunk(void* p, long& n, unsigned char& eof) override {
    fSeed = fSeed * 5 + 3;
    size_t count = std::min<size_t>({static_cast<size_t>(n), fSeed % 7 + 1, fSize - fPosition});
    if (count > 0) std::memcpy(p, fBytes + fPosition, count);
    fPosition += count;
    n = static_cast<long>(count);
    eof = fPosition == fSize;
  }
  void WriteChunk(const void*, long, unsigned char) override {}
  void FlushRead() override {}
  void FlushWrite() override {}
  void Reset() override { fPosition = 0; }
  void Overflow() override {}
  void Underflow(long, unsigned char&) override {}
  size_t Position() const { return fPosition; }

 private:
  const uint8_t* fBytes;
  size_t fSize;
  size_t fSeed;
  size_t fPosition = 0;
};

void WalkAccepted(TPackageIterator& iterator, const uint8_t* image, size_t size) {
  Check(iterator.PackageSize() <= size);
  for (unsigned long index = 0; index <= iterator.NumberOfParts(); ++index) {
    PartInfo info;
    iterator.GetPartInfo(index, &info);
    if (index == iterator.NumberOfParts()) break;
    const unsigned long offset = iterator.GetPartDataOffset(index);
    Check(static_cast<uint64_t>(offset) + info.size <= iterator.PackageSize());
    Check(iterator.PartExtent(index) <= iterator.PackageSize());
    if (info.info != nullptr)
      Check(info.info >= image && info.info + info.infoSize <= image + iterator.DirectorySize());
    if (info.compressor != nullptr) Check(std::strlen(info.compressor) < iterator.DirectorySize());
  }
  UniChar name[33];
  TPackageIterator::CopyText(iterator.PackageName(), name, 32);
  if (iterator.Copyright() != nullptr) TPackageIterator::CopyText(iterator.Copyright(), name, 32);
  Check(iterator.GetRelocationChunkInfo() == 0);
  TRelocationWalker walker(iterator.RelocationEntries(), iterator.RelocationEntriesSize());
  unsigned long page = 0;
  unsigned long count = 0;
  const unsigned char* words = nullptr;
  long result = 0;
  unsigned long sum = 0;
  while ((result = walker.Next(&page, &count, &words)) == 1) {
    for (unsigned long k = 0; k < count; ++k)
      sum += words[k];
  }
  Check(result == 0 || result == -10401);
  (void)sum;
}

void CheckInside(const void* p, unsigned long length, const unsigned char* region, unsigned long regionLength) {
  auto* at = static_cast<const unsigned char*>(p);
  Check(at >= region && length <= regionLength && static_cast<unsigned long>(at - region) <= regionLength - length);
}

// The bytes as the one built block of a small ROM, read as ROM extensions.
void FuzzROMExtensions(const uint8_t* data, size_t size) {
  TObjectRunWriter writer(0x10000);
  writer.AddArray(kRunNil, {RunInt(1)});
  BuiltObjectsContents contents;
  contents.base = 0x10000;
  contents.run = writer.Run();
  contents.blocks = {{0x01000000, Bytes(data, data + size)}};
  Bytes file = WriteBuiltObjects(contents);
  if (ImportBuiltObjects(file.data(), file.size()) != 0) return;
  unsigned long regionLength = 0;
  auto* region = static_cast<const unsigned char*>(ROMRegion(0, nullptr, &regionLength));
  FlushRExCache();
  for (unsigned long number = 0; number <= kRExCount; ++number) {
    unsigned long bytes = 0;
    const unsigned char* header = RExHeader(number, &bytes);
    if (header == nullptr) continue;
    Check(bytes >= kRExHeaderScanBytes);
    CheckInside(header, bytes, region, regionLength);
    for (unsigned long tag : {kRExPackageListTag, kRExExportTag, kRExImportTag,
                              static_cast<unsigned long>(ReadBig32(header + 40))}) {
      unsigned long iterator = 0;
      unsigned long length = 0;
      for (int step = 0; step < 64; ++step) {
        void* entry = PrimNextRExConfigEntry(number, tag, &length, &iterator);
        if (entry == nullptr) break;
        CheckInside(entry, length, region, regionLength);
      }
    }
  }
  InitRExMagicPointerTables();
  for (TPendingImport* pending = gMPPendingImports; pending != nullptr; pending = pending->next) {
    auto* rex = static_cast<RExPendingImport*>(pending);
    bool inside = false;
    for (long table = 3; table < kMagicPointerTableCount; table += 2) {
      Ref* first = gMagicPointerTables[table];
      if (first != nullptr && rex->fDestination >= first &&
          rex->fDestination + rex->fObjects <= first + gMagicPointerTableCounts[table])
        inside = true;
    }
    Check(inside);
  }
  DisposeUnitRegistries();
  DisposeROMObjects();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The image in a block of exactly its size, so that any read past it is caught.
  auto* image = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
  if (size > 0) std::memcpy(image, data, size);
  const Size usedBefore = TotalUsedInHeap(GetHeap());
  long memoryResult = 0;
  {
    TPackageIterator memory(image, size);
    memoryResult = size > 0 ? memory.Init() : -10401;
    if (memoryResult == 0) WalkAccepted(memory, image, size);
  }
  {
    TFuzzPipe pipe(image, size);
    TPackageIterator streamed(&pipe);
    long result = streamed.Init();
    // A pipe does not know the image's length: it may accept a package longer than the bytes, or find
    // no memory for the directory that such a package claims.
    Check(result == memoryResult || (result == 0 && streamed.PackageSize() > size) ||
          (result == -10007 && memoryResult != 0));
    // With the relocation entries read, the pipe stands at the first byte of the part data.
    if (result == 0 && memoryResult == 0) {
      Check(streamed.GetRelocationChunkInfo() == 0);
      Check(pipe.Position() == streamed.PartDataStart());
    }
  }
  Check(TotalUsedInHeap(GetHeap()) == usedBefore);
  std::free(image);
  FuzzROMExtensions(data, size);
  return 0;
}
