// The host flash file. The image lives in host memory and every change goes straight to the file
// (`pwrite`, nothing buffered), so that the file is a state the flash could have been in after every
// word. A flat file is the image byte for byte. A sparse file keeps only the 1 KB blocks that hold
// data (all integers big-endian):
//
//   0    8   magic "VeltFlsh"
//   8    4   version, 1
//   12   4   header size, 64
//   16   4   flash size in bytes (a valid size)
//   20   4   bank size in bytes (the flash up to 4 MB, half of it above)
//   24   4   block size, 1024
//   28   4   block count = flash size / 1024
//   32   4   map offset, 64
//   36   4   data offset: a multiple of 1024, at least 64 + 4 x block count
//   40   4   flags: bit 0 set = binaries in stores are big-endian
//   44   20  zero
//   64       map: one word per 1 KB block, its slot number (0: the block is all 0xFF and has no slot)
//   ...      zero up to the data offset
//   data offset + (s - 1) x 1024: slot s (from 1), one block's bytes
//
// A block takes a slot when it first holds data and gives it back when it is all 0xFF again; the most
// recently freed slot is reused first. A new slot's bytes are written before its map entry, so a cut
// between the two leaves the block erased. A map entry that points outside the file, or at a slot an
// earlier block already claimed, is rewritten as 0 when the file is read.
#include "stores/flash/HostFlash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "objects/HostByteOrder.h"
#include "stores/BigEndian.h"
#include "stores/flash/FlashErrors.h"

unsigned long gHostFlashWrites = 0;
unsigned long gHostFlashErases = 0;
int (*gHostFlashFileFault)() = nullptr;

namespace {

constexpr char kSparseMagic[8] = {'V', 'e', 'l', 't', 'F', 'l', 's', 'h'};
constexpr uint32_t kSparseVersion = 1;
constexpr uint32_t kSparseHeaderSize = 64;
constexpr uint32_t kSparseBlockSize = 1024;
constexpr uint32_t kSparseMapOffset = 64;
constexpr uint32_t kSparseFlagsOffset = 40;
constexpr uint32_t kSparseFlagBigEndian = 1;
constexpr unsigned long kSmallestFlash = 4194304;
constexpr unsigned long kLargestFlash = 134217728;
constexpr unsigned long kRunLimit = 1024;  // bytes in one backing run
constexpr unsigned long kWordSize = 4;

struct HostFlashState {
  std::vector<unsigned char> image;  // the flash, 0xFF where erased; empty with a backing
  int file = -1;
  std::string path;
  bool existed = false;
  bool backingOpen = false;
  HostFlashFormat format = kHostFlashFlat;
  unsigned long bankSize = 0;
  bool writeFailed = false;
  // Sparse files.
  std::vector<uint32_t> slotOfBlock;
  std::vector<uint32_t> freeSlots;  // the most recently freed last
  uint32_t nextSlot = 1;
  uint32_t dataOffset = 0;
  uint32_t flags = 0;
  // A backing and its current run of word writes.
  HostFlashBacking backing{};
  bool runOpen = false;
  unsigned char run[kRunLimit];
  unsigned long runOffset = 0;
  unsigned long runLength = 0;
  bool runChanged = false;
};

HostFlashState& State() {
  static HostFlashState* state = new HostFlashState;  // lives for the process; read by the exit handler
  return *state;
}

HostFlashBacking gNextBacking{};
bool gHaveNextBacking = false;
bool gExitHandlerRegistered = false;

unsigned char* FlashBase() {
  HostFlashState& state = State();
  if (state.backingOpen) return reinterpret_cast<unsigned char*>(state.backing.memory);
  return state.image.empty() ? nullptr : state.image.data();
}

unsigned long FlashLength() {
  HostFlashState& state = State();
  return state.backingOpen ? state.backing.size : state.image.size();
}

unsigned long BankSizeFor(unsigned long size) {
  return size <= kSmallestFlash ? size : size / 2;
}

// Reports the first failed write of the file; writes stop from then on.
void FileFailed(int error) {
  HostFlashState& state = State();
  if (state.writeFailed) return;
  state.writeFailed = true;
  std::fprintf(stderr, "[host] flash file %s: write failed: %s\n", state.path.c_str(), std::strerror(error));
}

// Writes bytes at an offset of the file; false (reported) on failure.
bool FileWrite(uint64_t offset, const void* bytes, size_t count) {
  HostFlashState& state = State();
  if (state.writeFailed || state.file < 0) return false;
  int fault = gHostFlashFileFault != nullptr ? gHostFlashFileFault() : 0;
  if (fault != 0) {
    FileFailed(fault);
    return false;
  }
  const auto* from = static_cast<const unsigned char*>(bytes);
  while (count > 0) {
    ssize_t written = pwrite(state.file, from, count, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      FileFailed(written < 0 ? errno : ENOSPC);
      return false;
    }
    from += written;
    offset += static_cast<uint64_t>(written);
    count -= static_cast<size_t>(written);
  }
  return true;
}

bool FileRead(int file, uint64_t offset, void* bytes, size_t count) {
  auto* into = static_cast<unsigned char*>(bytes);
  while (count > 0) {
    ssize_t got = pread(file, into, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    into += got;
    offset += static_cast<uint64_t>(got);
    count -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteMapEntry(size_t block, uint32_t slot) {
  unsigned char word[4];
  PutBigEndian32(word, slot);
  return FileWrite(kSparseMapOffset + uint64_t(block) * 4, word, sizeof word);
}

uint64_t SlotOffset(uint32_t slot) {
  return State().dataOffset + uint64_t(slot - 1) * kSparseBlockSize;
}

bool BlockErased(size_t block) {
  const unsigned char* bytes = State().image.data() + block * kSparseBlockSize;
  for (uint32_t i = 0; i < kSparseBlockSize; ++i)
    if (bytes[i] != 0xFF) return false;
  return true;
}

// Writes a changed span of the image through to the file.
void WriteThrough(unsigned long offset, unsigned long length) {
  HostFlashState& state = State();
  if (state.file < 0 || length == 0) return;
  if (state.format == kHostFlashFlat) {
    FileWrite(offset, state.image.data() + offset, length);
    return;
  }
  unsigned long end = offset + length;
  for (size_t block = offset / kSparseBlockSize; block * kSparseBlockSize < end; ++block) {
    if (state.writeFailed) return;
    unsigned long blockStart = block * kSparseBlockSize;
    uint32_t& slot = state.slotOfBlock[block];
    if (BlockErased(block)) {
      if (slot != 0) {
        uint32_t freed = slot;
        slot = 0;
        state.freeSlots.push_back(freed);
        WriteMapEntry(block, 0);
      }
    } else if (slot != 0) {
      unsigned long from = offset > blockStart ? offset : blockStart;
      unsigned long to = end < blockStart + kSparseBlockSize ? end : blockStart + kSparseBlockSize;
      FileWrite(SlotOffset(slot) + (from - blockStart), state.image.data() + from, to - from);
    } else {
      uint32_t taken;
      if (!state.freeSlots.empty()) {
        taken = state.freeSlots.back();
        state.freeSlots.pop_back();
      } else {
        taken = state.nextSlot++;
      }
      slot = taken;
      if (FileWrite(SlotOffset(taken), state.image.data() + blockStart, kSparseBlockSize))
        WriteMapEntry(block, taken);
    }
  }
}

// Forgets the open flash. The image's memory is kept for the next open when asked, which then
// reuses it without touching fresh pages.
void Forget(bool keepMemory = false) {
  HostFlashState& state = State();
  HostUnregisterPhysicalMemory(kFlashBankPhysical);
  HostUnregisterPhysicalMemory(kIOBankPhysical);
  if (state.file >= 0) close(state.file);
  state.file = -1;
  state.path.clear();
  if (keepMemory)
    state.image.clear();
  else
    std::vector<unsigned char>().swap(state.image);
  std::vector<uint32_t>().swap(state.slotOfBlock);
  std::vector<uint32_t>().swap(state.freeSlots);
  state.nextSlot = 1;
  state.dataOffset = 0;
  state.flags = 0;
  state.existed = false;
  state.backingOpen = false;
  state.backing = HostFlashBacking{};
  state.format = kHostFlashFlat;
  state.bankSize = 0;
  state.writeFailed = false;
  state.runOpen = false;
  state.runLength = 0;
  state.runChanged = false;
}

void RegisterBanks() {
  unsigned char* base = FlashBase();
  unsigned long size = FlashLength();
  HostFlashState& state = State();
  state.bankSize = BankSizeFor(size);
  HostRegisterPhysicalMemory(kFlashBankPhysical, state.bankSize, reinterpret_cast<char*>(base));
  if (size > state.bankSize)
    HostRegisterPhysicalMemory(kIOBankPhysical, size - state.bankSize,
                               reinterpret_cast<char*>(base + state.bankSize));
}

void FlushAtExit() {
  HostFlashFlush();
}

uint32_t NewSparseDataOffset(uint32_t blockCount) {
  uint32_t end = kSparseMapOffset + 4 * blockCount;
  return (end + kSparseBlockSize - 1) / kSparseBlockSize * kSparseBlockSize;
}

// Reads an existing sparse file of `length` bytes into the image; false when it is not one.
bool ReadSparse(uint64_t length) {
  HostFlashState& state = State();
  unsigned char header[kSparseHeaderSize];
  if (length < kSparseHeaderSize || !FileRead(state.file, 0, header, sizeof header)) return false;
  uint32_t size = GetBigEndian32(header + 16);
  uint32_t dataOffset = GetBigEndian32(header + 36);
  uint32_t blockCount = size / kSparseBlockSize;
  if (GetBigEndian32(header + 8) != kSparseVersion || GetBigEndian32(header + 12) != kSparseHeaderSize ||
      !HostFlashValidSize(size) || GetBigEndian32(header + 20) != BankSizeFor(size) ||
      GetBigEndian32(header + 24) != kSparseBlockSize || GetBigEndian32(header + 28) != blockCount ||
      GetBigEndian32(header + 32) != kSparseMapOffset || dataOffset % kSparseBlockSize != 0 ||
      dataOffset < uint64_t(kSparseMapOffset) + 4 * uint64_t(blockCount))
    return false;
  // The map is read before the image is made, so that a file cut short costs no image.
  if (length < kSparseMapOffset + 4 * uint64_t(blockCount)) return false;
  std::vector<unsigned char> map(size_t(blockCount) * 4);
  if (!FileRead(state.file, kSparseMapOffset, map.data(), map.size())) return false;
  state.format = kHostFlashSparse;
  state.flags = GetBigEndian32(header + 40);
  state.dataOffset = dataOffset;
  state.image.assign(size, 0xFF);
  state.slotOfBlock.assign(blockCount, 0);
  uint64_t wholeSlots = length > dataOffset ? (length - dataOffset) / kSparseBlockSize : 0;
  std::unordered_set<uint32_t> claimed;
  uint32_t highest = 0;
  for (uint32_t block = 0; block < blockCount; ++block) {
    uint32_t slot = GetBigEndian32(map.data() + size_t(block) * 4);
    if (slot == 0) continue;
    if (slot <= wholeSlots && claimed.insert(slot).second) {
      if (!FileRead(state.file, SlotOffset(slot), state.image.data() + size_t(block) * kSparseBlockSize,
                    kSparseBlockSize))
        return false;
      state.slotOfBlock[block] = slot;
      if (slot > highest) highest = slot;
    } else {
      WriteMapEntry(block, 0);  // the block reads as erased
    }
  }
  state.nextSlot = highest + 1;
  for (uint32_t slot = highest; slot >= 1; --slot)
    if (claimed.count(slot) == 0) state.freeSlots.push_back(slot);
  return true;
}

// Reads an existing file: sparse when it begins with the magic, else flat.
bool ReadExisting() {
  HostFlashState& state = State();
  struct stat info;
  if (fstat(state.file, &info) != 0) return false;
  auto length = static_cast<uint64_t>(info.st_size);
  char magic[sizeof kSparseMagic];
  if (length >= sizeof magic && FileRead(state.file, 0, magic, sizeof magic) &&
      std::memcmp(magic, kSparseMagic, sizeof magic) == 0)
    return ReadSparse(length);
  if (length > kLargestFlash || !HostFlashValidSize(static_cast<unsigned long>(length))) return false;
  state.format = kHostFlashFlat;
  state.image.assign(static_cast<size_t>(length), 0xFF);
  return FileRead(state.file, 0, state.image.data(), state.image.size());
}

// Writes a new file for the fresh image.
bool WriteNew(HostFlashFormat format) {
  HostFlashState& state = State();
  state.format = format;
  if (format == kHostFlashFlat) return FileWrite(0, state.image.data(), state.image.size());
  auto blockCount = static_cast<uint32_t>(state.image.size() / kSparseBlockSize);
  state.dataOffset = NewSparseDataOffset(blockCount);
  state.flags = HostWriteOldByteOrder() ? 0 : kSparseFlagBigEndian;
  state.slotOfBlock.assign(blockCount, 0);
  std::vector<unsigned char> head(state.dataOffset, 0);
  std::memcpy(head.data(), kSparseMagic, sizeof kSparseMagic);
  PutBigEndian32(&head[8], kSparseVersion);
  PutBigEndian32(&head[12], kSparseHeaderSize);
  PutBigEndian32(&head[16], static_cast<uint32_t>(state.image.size()));
  PutBigEndian32(&head[20], static_cast<uint32_t>(BankSizeFor(state.image.size())));
  PutBigEndian32(&head[24], kSparseBlockSize);
  PutBigEndian32(&head[28], blockCount);
  PutBigEndian32(&head[32], kSparseMapOffset);
  PutBigEndian32(&head[36], state.dataOffset);
  PutBigEndian32(&head[kSparseFlagsOffset], state.flags);
  return FileWrite(0, head.data(), head.size());
}

long OpenFile(const char* path, unsigned long size, HostFlashFormat format) {
  HostFlashState& state = State();
  state.path = path;
  state.file = open(path, O_RDWR);
  if (state.file >= 0) {
    state.existed = true;
    return ReadExisting() ? kFlashErrNone : kFlashErrBadParameter;
  }
  // Only a missing file is made anew: any other failure must not replace what is there.
  if (errno != ENOENT) return kFlashErrBadParameter;
  state.file = open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
  if (state.file < 0) return kFlashErrBadParameter;
  state.image.assign(size, 0xFF);
  return WriteNew(format) ? kFlashErrNone : kFlashErrBadParameter;
}

// The word's offset in the flash, or -1 when the word is not wholly inside it.
int64_t WordOffset(const char* address, unsigned long length) {
  const unsigned char* base = FlashBase();
  if (base == nullptr || address == nullptr) return -1;
  auto at = reinterpret_cast<uintptr_t>(address);
  auto start = reinterpret_cast<uintptr_t>(base);
  if (at < start) return -1;
  uint64_t offset = at - start;
  if (offset > FlashLength() || length > FlashLength() - offset) return -1;
  return static_cast<int64_t>(offset);
}

unsigned long LaneOf(unsigned long offset) {
  return 0xFF000000UL >> (8 * (offset % kWordSize));
}

// Counts a change of a span wholly inside the flash and answers its offset; false (nothing to do) for a
// span outside the flash, or once the file has failed.
bool MayChange(const char* address, unsigned long length, unsigned long& counter, unsigned long& offset) {
  int64_t at = WordOffset(address, length);
  if (at < 0) return false;
  ++counter;
  offset = static_cast<unsigned long>(at);
  return !State().writeFailed;
}

void HandOverRun() {
  HostFlashState& state = State();
  if (state.runLength > 0 && state.runChanged)
    state.backing.write(state.runOffset, reinterpret_cast<const char*>(state.run), state.runLength);
  state.runLength = 0;
  state.runChanged = false;
}

}  // namespace

bool HostFlashValidSize(unsigned long size) {
  for (unsigned long valid = kSmallestFlash; valid <= kLargestFlash; valid *= 2)
    if (size == valid) return true;
  return false;
}

long HostFlashOpen(const char* path, unsigned long size, HostFlashFormat format) {
  Forget(true);
  HostFlashState& state = State();
  if (gHaveNextBacking) {
    Forget();
    if (!HostFlashValidSize(gNextBacking.size) || gNextBacking.memory == nullptr)
      return kFlashErrBadParameter;
    state.backing = gNextBacking;
    state.backingOpen = true;
    state.existed = gNextBacking.existed != 0;
    state.format = kHostFlashFlat;
    RegisterBanks();
    return kFlashErrNone;
  }
  if (!HostFlashValidSize(size)) return kFlashErrBadParameter;
  long result = kFlashErrNone;
  try {
    if (path == nullptr) {
      state.format = format;
      state.image.assign(size, 0xFF);
    } else {
      result = OpenFile(path, size, format);
    }
  } catch (const std::bad_alloc&) {
    result = kFlashErrBadParameter;
  }
  if (result != kFlashErrNone) {
    Forget(true);
    return result;
  }
  if (state.image.capacity() > state.image.size()) state.image.shrink_to_fit();
  if (!gExitHandlerRegistered) {
    gExitHandlerRegistered = true;
    std::atexit(FlushAtExit);
  }
  RegisterBanks();
  return kFlashErrNone;
}

void HostFlashClose() {
  Forget();
}

void HostFlashFlush() {
  HostFlashState& state = State();
  if (state.file >= 0) fdatasync(state.file);
}

void HostFlashSetBacking(const HostFlashBacking* backing) {
  gHaveNextBacking = backing != nullptr;
  gNextBacking = backing != nullptr ? *backing : HostFlashBacking{};
}

bool HostFlashIsOpen() {
  HostFlashState& state = State();
  if (state.backingOpen) return state.backing.memory != nullptr;
  return !state.image.empty();
}

bool HostFlashExisted() {
  return State().existed;
}

unsigned long HostFlashSize() {
  return FlashLength();
}

unsigned long HostFlashBankSize() {
  return State().bankSize;
}

unsigned long HostFlashChipSize() {
  return State().bankSize / 2;
}

HostFlashFormat HostFlashFileFormat() {
  return State().format;
}

bool HostFlashBinariesBigEndian() {
  HostFlashState& state = State();
  if (state.format == kHostFlashSparse && state.file >= 0) return (state.flags & kSparseFlagBigEndian) != 0;
  return true;
}

void HostFlashSetBinariesBigEndian() {
  HostFlashState& state = State();
  if (state.format != kHostFlashSparse || state.file < 0) return;
  state.flags |= kSparseFlagBigEndian;
  unsigned char word[4];
  PutBigEndian32(word, state.flags);
  FileWrite(kSparseFlagsOffset, word, sizeof word);
}

bool HostFlashContains(char* address) {
  return WordOffset(address, 1) >= 0;
}

bool HostFlashWriteFailed() {
  return State().writeFailed;
}

void HostFlashWrite(char* address, unsigned long value, unsigned long mask) {
  unsigned long offset = 0;
  if (!MayChange(address, kWordSize, gHostFlashWrites, offset)) return;
  HostFlashState& state = State();
  unsigned char* word = FlashBase() + offset;
  unsigned char updated[kWordSize];
  for (unsigned long i = 0; i < kWordSize; ++i) {
    unsigned long shift = 8 * (kWordSize - 1 - i);
    auto lanes = static_cast<unsigned char>((value | ~mask) >> shift);
    updated[i] = word[i] & lanes;
  }
  bool changed = std::memcmp(updated, word, kWordSize) != 0;
  if (!state.backingOpen) {
    if (!changed) return;
    std::memcpy(word, updated, kWordSize);
    WriteThrough(offset, kWordSize);
    return;
  }
  if (!state.runOpen) {
    if (changed) state.backing.write(offset, reinterpret_cast<const char*>(updated), kWordSize);
    return;
  }
  bool follows = state.runLength > 0 && offset == state.runOffset + state.runLength &&
                 state.runLength <= kRunLimit - kWordSize;
  if (!follows) {
    HandOverRun();
    state.runOffset = offset;
  }
  std::memcpy(state.run + state.runLength, updated, kWordSize);
  state.runLength += kWordSize;
  if (changed) state.runChanged = true;
}

void HostFlashErase(char* address, unsigned long length, unsigned long laneMask) {
  unsigned long offset = 0;
  if (!MayChange(address, length, gHostFlashErases, offset)) return;
  HostFlashState& state = State();
  if (state.backingOpen) {
    HandOverRun();
    state.backing.erase(offset, length, laneMask);
    return;
  }
  unsigned char* bytes = FlashBase();
  for (unsigned long i = offset; i < offset + length; ++i)
    if ((LaneOf(i) & laneMask) != 0) bytes[i] = 0xFF;
  WriteThrough(offset, length);
}

void HostFlashBeginRun() {
  HostFlashState& state = State();
  if (!state.backingOpen) return;
  state.runOpen = true;
  state.runLength = 0;
  state.runChanged = false;
}

void HostFlashEndRun() {
  HostFlashState& state = State();
  if (!state.backingOpen) return;
  HandOverRun();
  state.runOpen = false;
}
