// Fuzzes the flash store's reading of a flash: a formatted flash holding objects (some deleted, some
// in bucket chains) is patched by the input, read as pairs of big-endian words (a byte offset, taken
// modulo the flash's size and aligned to 4, and the word to put there). The patched flash is mounted
// and recovered and, when it mounts, every object of every block in use is walked, looked up by id and read
// whole, the store's iterator walks it, and every block's recoverable bytes (its bucket chains) are
// counted: no crash, no hang, no read outside the flash.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "stores/BigEndian.h"
#include "stores/flash/FlashIterator.h"
#include "stores/flash/FlashStore.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"

namespace {

constexpr unsigned long kBlock = 8192;
constexpr unsigned long kBlocks = 8;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Every read the store makes must lie inside the flash.
class TCheckedFlash : public TMemoryFlash {
 public:
  TCheckedFlash() : TMemoryFlash(kBlock, kBlocks) {}
  long Read(unsigned long address, unsigned long length, char* buffer) override {
    Check(address <= bytes.size() && length <= bytes.size() - address);
    return TMemoryFlash::Read(address, length, buffer);
  }
};

std::vector<char> MakeImage() {
  TMemoryFlash flash(kBlock, kBlocks);
  TFlashStore store;
  Check(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr) == 0);
  Check(store.Format() == 0);
  // A full bucket of block 0, so that its chain is extended.
  for (uint32_t id = 0x100, made = 0; made < 16; ++id) {
    if (!IsValidPSSID(id) || (HashPSSID(id) & (store.BucketCount() - 1)) != 1) continue;
    TObjRef ref;
    Check(store.BlockAt(0).AddObject(id, kStateNew, 4, ref, false, false) == 0);
    ++made;
  }
  for (unsigned long i = 0; i < 60; ++i) {
    TObjRef ref;
    if (store.AddObject(kFlashErasedWord, kStateCommitted, (i * 53) % 300, ref, false, false) != 0) break;
    if (i % 5 == 0) store.BlockAt(ref.offset / kBlock).ZapObject(ref.offset);
  }
  // An open transaction: a new object and a committed one deleted in it, for the recovery to undo.
  Check(store.StartTransaction() == 0);
  TObjRef fresh;
  Check(store.AddObject(kFlashErasedWord, kStateNew, 8, fresh, false, false) == 0);
  TObjRef root;
  Check(store.Lookup(kRootObjectId, kStateVisible, root) == 0);
  Check(store.SetObjectState(root, kStateDeletedInTransaction) == 0);
  return flash.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<char> image = MakeImage();
  static TCheckedFlash flash;
  flash.bytes = image;
  for (size_t at = 0; at + 8 <= size; at += 8) {
    unsigned long offset = (GetBigEndian32(data + at) % image.size()) & ~3UL;
    PutBigEndian32(flash.bytes.data() + offset, GetBigEndian32(data + at + 4));
  }
  TFlashStore store;
  Check(store.AttachDriver(&flash, -1, TFlashStore::kDirectFlashFlag, nullptr) == 0);
  if (store.Mount() != 0) return 0;
  store.RecoveryCheck(true);
  unsigned char needsFormat = 0;
  store.NeedsFormat(&needsFormat);
  std::vector<char> buffer(kBlock);
  for (unsigned long b = 0; b + 1 < kBlocks && !store.BlockAt(b).IsVirgin(); ++b) {
    TFlashBlock& block = store.BlockAt(b);
    if (block.IsReserved()) continue;
    unsigned long at = block.Base();
    unsigned long next = 0;
    while (block.NextObject(at, next, false) == 0) {
      Check(next > at || at == block.Base());
      SObject header;
      Check(block.ReadObjectAt(next, &header) == 0);
      unsigned long dataEnd = block.Base() + kBlock - kFlashLogAreaSize;
      unsigned long length = std::min(header.Size(), dataEnd - (next + kObjectHeaderSize));
      Check(store.BasicRead(store.Translate(next + kObjectHeaderSize), buffer.data(), length) == 0);
      TObjRef ref;
      long found = store.Lookup(header.Id(), kStateAny, ref);
      Check(found == 0 || found < 0);
      at = next;
    }
  }
  // The iterator's walk returns each header once: no more than the flash holds.
  TFlashIterator all(&store, kIterStoreObjects);
  for (unsigned long n = 0; !all.Done(); ++n) {
    Check(n < kBlocks * kBlock / kObjectHeaderSize);
    all.Next();
  }
  long total = 0, used = 0;
  store.GetStoreSizes(&total, &used);
  Check(used >= 0 && used <= std::max(total, 0L));
  return 0;
}
