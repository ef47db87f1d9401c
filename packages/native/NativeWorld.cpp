// A native world: reads and writes in the order of the address map, handles for script references,
// the arena of cells and blocks, and stack-state tokens.
#include "packages/native/NativeWorld.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/BuiltinSymbols.h"
#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "objects/ObjectFiles.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/CodeRelocation.h"

namespace {

// A power of two, because a hash slot is found by masking with size - 1. `RebuildHashTable` is
// given doubled sizes, which keep this true.
constexpr size_t kFirstHashSize = 1024;

// Reads big-endian whatever the host's order: the bytes 12 34 with width 2 give 0x1234. The result
// holds at most 4 bytes.
unsigned int WorldGet(const unsigned char* p, unsigned int width) {
  unsigned int value = 0;
  for (unsigned int i = 0; i < width; ++i)
    value = (value << 8) | p[i];
  return value;
}

// The inverse of `WorldGet`: fills from the last byte backwards, taking the low 8 bits each time,
// so bits of `value` above the width are dropped.
void WorldPut(unsigned char* p, unsigned int width, unsigned int value) {
  for (unsigned int i = width; i-- > 0; value >>= 8)
    p[i] = static_cast<unsigned char>(value);
}

// Where a world places its private copy of code for which the first `RelocateCode` call answers
// false; relocated code gets its base from `ARMMapRegion` instead.
constexpr unsigned int kARMCodeBase = 0x20000000;

// One relocated code binary shared by every world that runs it; entries live as long as the process.
struct SharedCode {
  // Compared by identity to notice that a known binary has new bytes.
  RefStruct binary;
  // The bytes that worlds execute and write to. `ARMMapRegion` and running worlds hold pointers
  // into this vector, so it must never be resized or reassigned once mapped.
  std::vector<unsigned char> relocated;
  // The bytes before relocation. Lookups compare against these, since the relocated ones may
  // differ from what the binary holds.
  std::vector<unsigned char> original;
  unsigned int base;
};

// Allocated once and never deleted, so no destructor runs at exit. The entries sit behind
// `unique_ptr` so that growing the vector does not move them under worlds that point into them.
std::vector<std::unique_ptr<SharedCode>>& SharedCodeCache() {
  static auto* cache = new std::vector<std::unique_ptr<SharedCode>>;
  return *cache;
}

// Rounds up to whole 4096-byte pages: 0 stays 0, 1 gives 4096, 4097 gives 8192. The sum is 64 bits
// wide so that lengths near the top of 32 bits do not wrap.
uint64_t PageRounded(unsigned int length) {
  return (uint64_t{length} + 4095) & ~uint64_t{4095};
}

// Nesting of objects in the code binary followed by `CodeObject`: deeper chains are refused so that
// a crafted binary cannot exhaust the host stack.
constexpr int kMaxCodeObjectDepth = 64;

// Stack-and-arena buffers of ended worlds, all zeros again, for the next worlds: a native call then
// costs no megabyte of clearing.
constexpr size_t kMaxSpareStackBuffers = 4;

std::vector<std::unique_ptr<unsigned char[]>>& SpareStackBuffers() {
  static auto* spares = new std::vector<std::unique_ptr<unsigned char[]>>;
  return *spares;
}

// Hands out a buffer of zeros either way: a new one is value-initialised, and a spare was cleared
// by the destructor of the world that had it.
std::unique_ptr<unsigned char[]> TakeStackBuffer() {
  auto& spares = SpareStackBuffers();
  if (spares.empty()) return std::unique_ptr<unsigned char[]>(new unsigned char[kARMStackSize]());
  std::unique_ptr<unsigned char[]> buffer = std::move(spares.back());
  spares.pop_back();
  return buffer;
}

// The whole access must fit, not just its first byte. The 64-bit sums keep an address near
// 0xFFFFFFFF from wrapping round into the range.
bool InStack(unsigned int address, unsigned int width) {
  return address >= kARMStackBase && uint64_t{address} + width <= uint64_t{kARMStackBase} + kARMStackSize;
}

}  // namespace

// Without a ROM image the size is forced to 0, so the image test in `ReadAny` fails and ROM reads
// go through `ROMBytesAt`. Handle 0 is a null placeholder, which lets a 0 in the hash table mean
// an empty slot.
TNativeWorld::TNativeWorld() : fStack(TakeStackBuffer()), fHashTable(kFirstHashSize, 0) {
  fROMImage = static_cast<const unsigned char*>(ROMImageBase(&fROMImageSize));
  if (fROMImage == nullptr) fROMImageSize = 0;
  fHandles.emplace_back();  // index 0
}

// Picks the code bytes in three steps: an entry with equal original bytes, then an entry for this
// same binary whose bytes have changed, then a new entry. Code that `RelocateCode` does not claim
// gets a private copy.
TNativeWorld::TNativeWorld(const RefVar& code) : TNativeWorld() {
  if (!IsBinary(code)) ThrowMsg("armcpu: the native code is no binary");
  auto length = static_cast<unsigned int>(Length(code));
  const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(code));
  SharedCode* entry = nullptr;
  // Matching by content lets separate binaries with equal bytes share one relocated copy and one
  // base.
  for (auto& e : SharedCodeCache())
    if (e->original.size() == length && std::memcmp(e->original.data(), bytes, length) == 0) {
      entry = e.get();
      break;
    }
  // Called without a target buffer, just for its answer: true sends the code to a shared entry,
  // false to the private copy at `kARMCodeBase`.
  if (entry == nullptr && RelocateCode(code, nullptr, length, 0, false)) {
    for (auto& e : SharedCodeCache())
      if (e->binary.Get() == code.Get() && e->original.size() == length) {
        // The same binary, changed since it was relocated: relocate the new bytes at the same base.
        std::memcpy(e->original.data(), bytes, length);
        // The unrelocated bytes go in first, so that relocation starts from fresh words and not
        // from ones already adjusted. Copying in place keeps the storage that is mapped; the equal
        // length checked above makes that possible.
        std::memcpy(e->relocated.data(), bytes, length);
        RelocateCode(code, e->relocated.data(), length, e->base, true);
        entry = e.get();
        break;
      }
    if (entry == nullptr && length > 0) {
      auto made = std::make_unique<SharedCode>();
      made->binary = code;
      made->original.assign(bytes, bytes + length);
      made->relocated = made->original;
      // The buffer is mapped before relocation because the base it receives is an input to
      // `RelocateCode`. A base of 0 means failure, and nothing has entered the cache by then.
      made->base = ARMMapRegion(made->relocated.data(), length, kARMRegionMemory);
      if (made->base == 0) ThrowMsg("armcpu: no room for the native code");
      RelocateCode(code, made->relocated.data(), length, made->base, true);
      // Taken before the move below empties `made`; the entry itself stays where it is.
      entry = made.get();
      SharedCodeCache().push_back(std::move(made));
    }
  }
  if (entry != nullptr) {
    fCode = entry->relocated.data();
    fCodeBase = entry->base;
  } else {
    fCodeCopy.assign(bytes, bytes + length);
    fCode = fCodeCopy.data();
    fCodeBase = kARMCodeBase;
  }
  fCodeLength = length;
  fCodeObject = std::make_unique<RefStruct>(code);
}

// Equal bytes count as the same code, as they do in the constructor's lookup. The lengths are
// compared first so that `memcmp` stays inside both binaries.
bool TNativeWorld::IsThisCode(const RefVar& object) {
  if (fCodeObject == nullptr || !IsBinary(object)) return false;
  if (object.Get() == fCodeObject->Get()) return true;
  return static_cast<unsigned long>(Length(object)) == fCodeLength &&
         std::memcmp(BinaryData(object), BinaryData(fCodeObject->Get()), fCodeLength) == 0;
}

// Returns the buffer to the state `TakeStackBuffer` promises. Any new way of writing to the stack
// must keep `fArenaHigh` and `fStackDirty` up to date, or old bytes reach the next world.
TNativeWorld::~TNativeWorld() {
  DisposeWindows();
  // Back to zeros where this world may have written: the arena up to its highest top, and everything
  // from the lowest write above it.
  std::memset(fStack.get(), 0, fArenaHigh);
  std::memset(fStack.get() + fStackDirty, 0, kARMStackSize - fStackDirty);
  auto& spares = SpareStackBuffers();
  // Beyond the limit the buffer is simply freed with `fStack`.
  if (spares.size() < kMaxSpareStackBuffers) spares.push_back(std::move(fStack));
}

// Only data windows (kind 0) took a lock in `MapData`, so only they give one back. Unlocking comes
// before `clear`, which drops the references it needs. Window addresses then start again from the
// base, so old ones must not be used.
void TNativeWorld::DisposeWindows() {
  for (auto& window : fWindows)
    if (window.kind == 0) UnlockRef(window.object->Get());
  fWindows.clear();
  fNextWindow = kARMWindowBase;
}

// The pointer is into a vector and holds only until a window is added or removed.
TNativeWorld::Window* TNativeWorld::FindWindow(unsigned int address, unsigned int width) {
  auto covers = [&](const Window& window) {
    // A slot window ends exactly at its last slot, while a data window runs to the end of its last
    // page: 5000 bytes cover 8192 addresses, the rest reading as 0.
    uint64_t covered = window.kind == 1 ? window.length : PageRounded(window.length);
    return address >= window.address && uint64_t{address} + width <= window.address + covered;
  };
  for (auto& window : fWindows)
    if (covers(window)) return &window;
  // Compares the top five address bits, a 128 MB block, so that other addresses skip the search of
  // the shared list.
  if ((address >> 27) == (kARMLockedWindowBase >> 27))
    for (auto& window : LockedWindows())
      if (covers(window)) return &window;
  return nullptr;
}

std::vector<TNativeWorld::Window>& TNativeWorld::LockedWindows() {
  static auto* windows = new std::vector<Window>;
  return *windows;
}

// First fit, searching upwards from `next` and then once more from the bottom of the range.
// Answers 0 when neither pass finds `span` free bytes.
unsigned int ARMPlaceLockedWindow(const std::vector<ARMWindowExtent>& live, unsigned int next,
                                  uint64_t span) {
  auto from = [&](uint64_t start) -> uint64_t {
    // The list is unsorted, so a jump past one window can land in another already checked; passes
    // repeat until none overlaps. With windows at +0x2000 and then +0, each 0x2000 long, a span of
    // 0x2000 moves to +0x2000 in the first pass and to +0x4000 in the second. `start` only grows,
    // so the loop ends.
    for (bool moved = true; moved;) {
      moved = false;
      for (const ARMWindowExtent& window : live) {
        uint64_t end = window.base + window.span;
        if (start < end && window.base < start + span) {
          start = end;
          moved = true;
        }
      }
    }
    return start + span <= kARMLockedWindowEnd ? start : 0;
  };
  uint64_t base = from(std::max<uint64_t>(next, kARMLockedWindowBase));
  if (base == 0) base = from(kARMLockedWindowBase);
  return static_cast<unsigned int>(base);
}

namespace {
// Moves past each new window, so space freed lower down is handed out again only when no room is
// left above.
unsigned int sNextLockedWindow = kARMLockedWindowBase;
bool sTraceWindows = std::getenv("VELTOR_TRACE_WINDOWS") != nullptr;
}  // namespace

// Every successful call adds one lock, and either makes the window or adds one use to it. The same
// binary therefore keeps one address while its window lives.
unsigned int ARMLockBinaryWindow(const RefVar& binary) {
  if (!IsBinary(binary)) ThrowMsg("armcpu: a window onto an object that is no binary");
  LockRef(binary.Get());
  auto& windows = TNativeWorld::LockedWindows();
  for (auto& window : windows)
    if (EQRef(window.object->Get(), binary.Get())) {
      ++window.uses;
      return window.address;
    }
  auto length = static_cast<unsigned int>(Length(binary));
  // The extra page is never covered by the window, so an access running off the end meets no
  // window instead of the next object. 5000 bytes take 8192 + 4096 addresses.
  uint64_t span = PageRounded(length) + 4096;
  std::vector<ARMWindowExtent> live;
  for (auto& window : windows)
    live.push_back(ARMWindowExtent{window.address, PageRounded(window.length) + 4096});
  unsigned int base = ARMPlaceLockedWindow(live, sNextLockedWindow, span);
  if (base == 0) {
    // Undoes the lock taken at the top, since no window will stand for it.
    UnlockRef(binary.Get());
    ThrowMsg("armcpu: no room for a locked window");
  }
  EHostOrder order = HostOrderOf(binary.Get());
  // The swizzle is XORed into each byte offset to show host-order data as big-endian. On a
  // little-endian host the 16-bit unit 0x0041 lies as 41 00; with 1, offsets 0 and 1 read bytes 1
  // and 0, giving 00 41. With 7 the bytes of each 8-byte group are reversed.
  unsigned int swizzle = order == kHostOrderNone ? 0 : order == kHostOrderReal ? 7 : 1;
  windows.push_back(TNativeWorld::Window{base, length, std::make_unique<RefStruct>(binary), 0, swizzle, 1});
  sNextLockedWindow =
      base + span <= kARMLockedWindowEnd ? static_cast<unsigned int>(base + span) : kARMLockedWindowBase;
  if (sTraceWindows) {
    Ref objClass = ClassOf(binary);
    std::fprintf(stderr, "[armcpu] locked window %08x size %u class %s\n", base, length,
                 IsSymbol(objClass) ? SymbolName(objClass) : "?");
  }
  return base;
}

// Drops one use, and the window with the last one. An object without a window is ignored. The
// erase ends the iterator's validity, hence the immediate return.
void ARMReleaseBinaryWindow(Ref object) {
  auto& windows = TNativeWorld::LockedWindows();
  for (auto it = windows.begin(); it != windows.end(); ++it)
    if (EQRef(it->object->Get(), object)) {
      if (--it->uses == 0) windows.erase(it);
      return;
    }
}

// Counts windows, not uses: a binary locked twice counts once.
size_t ARMLockedWindowCount() {
  return TNativeWorld::LockedWindows().size();
}

bool TNativeWorld::WindowRead(Window& window, unsigned int address, unsigned int width, unsigned int* value) {
  unsigned int offset = address - window.address;
  Ref object = window.object->Get();
  if (window.kind == 1) {
    // Slots are whole reference words, so a partial or unaligned access fails rather than giving
    // part of a handle.
    if (width != 4 || (offset & 3) != 0) return false;
    // The length is asked of the object now, not taken from the window, so an index past a
    // shortened object reads 0. A slot's reference goes out through `ToARM`, which may add a
    // handle.
    long index = offset / 4;
    *value = index < Length(object) ? ToARM(GetArraySlotRef(object, index)) : 0;
    return true;
  }
  // Length and data pointer are fetched again for each access, so neither is kept across calls.
  long length = Length(object);
  const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(object));
  unsigned int result = 0;
  for (unsigned int i = 0; i < width; ++i) {
    // The swizzle comes before the bounds check, so the check is on the host byte really touched.
    unsigned int at = (offset + i) ^ window.swizzle;
    result = (result << 8) | (at < static_cast<unsigned long>(length) ? bytes[at] : 0);
  }
  *value = result;
  return true;
}

bool TNativeWorld::WindowWrite(Window& window, unsigned int address, unsigned int width, unsigned int value) {
  unsigned int offset = address - window.address;
  Ref object = window.object->Get();
  if (window.kind == 1) {
    if (width != 4 || (offset & 3) != 0) return false;
    long index = offset / 4;
    // A write past the last slot is dropped yet still succeeds, matching the 0 that reads give
    // there. `ToHost` throws if the word is no known reference.
    if (index < Length(object)) SetArraySlotRef(window.object->Get(), index, ToHost(value));
    return true;
  }
  long length = Length(object);
  auto* bytes = reinterpret_cast<unsigned char*>(BinaryData(object));
  for (unsigned int i = width; i-- > 0; value >>= 8) {
    unsigned int at = (offset + i) ^ window.swizzle;
    // Bytes between the object's end and the page's end are dropped without failing the write.
    if (at < static_cast<unsigned long>(length)) bytes[at] = static_cast<unsigned char>(value);
  }
  return true;
}

// Mapping the same object again answers the window it already has, so it is locked once and keeps
// its address until `DisposeWindows`.
unsigned int TNativeWorld::MapData(const RefVar& object) {
  for (auto& window : fWindows)
    if (window.kind == 0 && window.object->Get() == object.Get()) return window.address;
  if (!IsBinary(object)) ThrowMsg("armcpu: a window onto an object that is no binary");
  auto length = static_cast<unsigned int>(Length(object));
  uint64_t covered = (uint64_t{length} + 4095) & ~uint64_t{4095};
  if (fNextWindow + covered + 4096 > 0x58000000) ThrowMsg("armcpu: no room for a window");
  EHostOrder order = HostOrderOf(object.Get());
  unsigned int swizzle = order == kHostOrderNone ? 0 : order == kHostOrderReal ? 7 : 1;
  // Locked only after the checks that throw, so those failures leave no lock behind.
  LockRef(object.Get());
  unsigned int address = fNextWindow;
  fWindows.push_back(Window{address, length, std::make_unique<RefStruct>(object), 0, swizzle, 0});
  fNextWindow += static_cast<unsigned int>(covered) + 4096;
  return address;
}

// Gives 4 bytes of address space to each slot. Unlike `MapData`, it makes a new window at each
// call and takes no lock, because accesses go through the reference every time.
unsigned int TNativeWorld::MapSlots(const RefVar& object) {
  if (!IsArray(object) && !IsFrame(object)) ThrowMsg("armcpu: a window onto an object that has no slots");
  auto length = static_cast<unsigned int>(4 * Length(object));
  uint64_t covered = (uint64_t{length} + 4095) & ~uint64_t{4095};
  if (fNextWindow + covered + 4096 > 0x58000000) ThrowMsg("armcpu: no room for a window");
  unsigned int address = fNextWindow;
  fWindows.push_back(Window{address, length, std::make_unique<RefStruct>(object), 1, 0, 0});
  fNextWindow += static_cast<unsigned int>(covered) + 4096;
  return address;
}

// Tries the sources in a fixed order, and the first that holds the whole access answers. An access
// crossing the end of one source is not split; it falls through to the next.
bool TNativeWorld::ReadAny(unsigned int address, unsigned int width, unsigned int* value) {
  if (uint64_t{address} + width <= fROMImageSize) {
    *value = WorldGet(fROMImage + address, width);
    return true;
  }
  if (fROMImage == nullptr && address < 0x20000000)
    if (auto* p = static_cast<const unsigned char*>(ROMBytesAt(address, width))) {
      *value = WorldGet(p, width);
      return true;
    }
  if (fCode != nullptr && address >= fCodeBase &&
      uint64_t{address} + width <= uint64_t{fCodeBase} + fCodeLength) {
    *value = WorldGet(fCode + (address - fCodeBase), width);
    return true;
  }
  if (InStack(address, width)) {
    *value = WorldGet(fStack.get() + (address - kARMStackBase), width);
    return true;
  }
  if (ARMSharedRead(address, width, value)) return true;
  Window* window = FindWindow(address, width);
  return window != nullptr && WindowRead(*window, address, width, value);
}

// Has the order of `ReadAny` without its ROM sources. Keep the two and `HostSpan` in step.
bool TNativeWorld::WriteAny(unsigned int address, unsigned int width, unsigned int value) {
  if (fCode != nullptr && address >= fCodeBase &&
      uint64_t{address} + width <= uint64_t{fCodeBase} + fCodeLength) {
    // For a shared entry this changes the relocated bytes that other worlds run too; the entry's
    // original bytes stay as they were, so lookups still match.
    WorldPut(fCode + (address - fCodeBase), width, value);
    return true;
  }
  if (InStack(address, width)) {
    unsigned int offset = address - kARMStackBase;
    // Tracks the lowest write above the arena for the destructor. With `fArenaHigh` 0x100 and the
    // mark at 0x8000, a write at 0x7FF0 lowers the mark to 0x7FF0, while one at 0x40 leaves it,
    // being cleared with the arena.
    if (offset >= fArenaHigh && offset < fStackDirty) fStackDirty = offset;
    WorldPut(fStack.get() + offset, width, value);
    return true;
  }
  if (ARMSharedWrite(address, width, value)) return true;
  Window* window = FindWindow(address, width);
  return window != nullptr && WindowWrite(*window, address, width, value);
}

// The sources of `ReadAny` and `WriteAny` that hold plain bytes, in their order: a span lent from one
// of them must meet no source before it, so that every byte of it reads and takes writes as the calls do.
bool TNativeWorld::HostSpan(unsigned int address, bool write, ARMHostSpan* span) {
  struct Source {
    uint64_t low, high;
    unsigned char* bytes;  // the host byte of `low`
  };
  Source sources[3];
  int count = 0;
  if (!write) {
    if (fROMImage == nullptr) {
      if (address < 0x20000000) return false;  // the ROM's own bytes, found object by object
    } else {
      // Added for reads only, so the cast never leads to a span lent for writing.
      sources[count++] = Source{0, fROMImageSize, const_cast<unsigned char*>(fROMImage)};
    }
  }
  if (fCode != nullptr) sources[count++] = Source{fCodeBase, uint64_t{fCodeBase} + fCodeLength, fCode};
  const int stack = count;
  sources[count++] = Source{kARMStackBase, uint64_t{kARMStackBase} + kARMStackSize, fStack.get()};
  // A span is at most one page, cut to its source. For code at 0x20000000 of length 0x1800,
  // address 0x20001234 gives start 0x20001000, size 0x800 and host bytes from `fCode` + 0x1000.
  const uint64_t page = address & ~4095u, pageEnd = page + 4096;
  ARMHostSpan found{};
  int at = 0;
  for (; at < count; at++)
    if (address >= sources[at].low && address < sources[at].high) break;
  if (at < count) {
    const Source& source = sources[at];
    const uint64_t low = std::max(page, source.low), high = std::min(pageEnd, source.high);
    found = ARMHostSpan{source.bytes + (low - source.low), static_cast<unsigned int>(low),
                        static_cast<unsigned int>(high - low)};
  } else if (!ARMSharedHostSpan(address, &found)) {
    return false;
  }
  // If no source held the address, `at` equals `count`, so a shared span is tested against all of
  // them.
  for (int i = 0; i < at; i++)
    if (found.start < sources[i].high && sources[i].low < uint64_t{found.start} + found.size) return false;
  if (write && at == stack) {
    // Every byte of the span may be written: the stack is cleared from the lowest one on at the end.
    const unsigned int low = found.start - kARMStackBase, high = low + found.size;
    // The part below `fArenaHigh` is cleared with the arena. A span from 0x3000 to 0x4000 with
    // `fArenaHigh` 0x3100 puts the mark no higher than 0x3100.
    if (high > fArenaHigh) fStackDirty = std::min(fStackDirty, std::max(low, fArenaHigh));
  }
  *span = found;
  return true;
}

bool TNativeWorld::Read32(unsigned int address, unsigned int* value) {
  return ReadAny(address, 4, value);
}

// On failure `*value` is left untouched, as in `Read8`.
bool TNativeWorld::Read16(unsigned int address, unsigned short* value) {
  unsigned int v = 0;
  if (!ReadAny(address, 2, &v)) return false;
  *value = static_cast<unsigned short>(v);
  return true;
}

bool TNativeWorld::Read8(unsigned int address, unsigned char* value) {
  unsigned int v = 0;
  if (!ReadAny(address, 1, &v)) return false;
  *value = static_cast<unsigned char>(v);
  return true;
}

bool TNativeWorld::Write32(unsigned int address, unsigned int value) {
  return WriteAny(address, 4, value);
}

bool TNativeWorld::Write16(unsigned int address, unsigned short value) {
  return WriteAny(address, 2, value);
}

bool TNativeWorld::Write8(unsigned int address, unsigned char value) {
  return WriteAny(address, 1, value);
}

// Ends a series of calls: handle words, objects made from the code and this world's windows all
// lose their meaning. The arena and the stack-state tokens are kept.
void TNativeWorld::EndOfCalls() {
  fCodeObjects.clear();
  fHandlers.clear();
  DisposeWindows();
  // Keeps the null placeholder at index 0. The hash table must be zeroed along with this, or its
  // indices would point past the end of `fHandles`.
  fHandles.resize(1);
  std::fill(fHashTable.begin(), fHashTable.end(), 0u);
}

// An object stored in the code binary, big-endian at a code address:
//
//   +0   size including this header (bits 31-8), flags (bits 7-0: bit 0 slotted, bit 1 frame)
//   +4   not read
//   +8   the class, an ARM reference word
//   +12  size - 12 bytes of slots (ARM reference words) or data; a symbol holds its hash, then its name
Ref TNativeWorld::CodeObject(unsigned int codeAddress) {
  return MakeCodeObject(codeAddress, 0);
}

Ref TNativeWorld::MakeCodeObject(unsigned int codeAddress, int depth) {
  // One address gives one object for the whole series, so references to it stay equal and an array
  // can refer to itself.
  for (auto& made : fCodeObjects)
    if (made.address == codeAddress) return made.object->Get();
  uint64_t offset = uint64_t{codeAddress} - fCodeBase;
  unsigned int size = 0;
  // The header is read only if all 12 bytes lie in the code; otherwise `size` stays 0 and is
  // refused below. A header word of 0x00001841 means 24 bytes with bit 0 set: an array of (24 -
  // 12) / 4 = 3 slots.
  if (codeAddress >= fCodeBase && offset + 12 <= fCodeLength) size = WorldGet(fCode + offset, 4) >> 8;
  if (codeAddress < fCodeBase || size < 12 || offset + size > fCodeLength) {
    std::fprintf(stderr, "[armcpu] an object at +%#x of the code binary runs off its end\n",
                 static_cast<unsigned int>(offset));
    return kNoCodeObject;
  }
  if (depth >= kMaxCodeObjectDepth) return kNoCodeObject;
  unsigned int flags = fCode[offset + 3];
  unsigned int classWord = WorldGet(fCode + offset + 8, 4);
  const unsigned char* data = fCode + offset + 12;
  unsigned int dataLength = size - 12;
  auto remember = [&](Ref object) {
    fCodeObjects.push_back(MadeCodeObject{codeAddress, std::make_unique<RefStruct>(object)});
    return object;
  };
  // A word of the object: a reference of its own in the code binary is made here, one level deeper.
  auto convert = [&](unsigned int word) -> Ref {
    // `word - 1` is the object's address, so adding 11 to the word's offset asks for a full
    // 12-byte header. Words in the handle range are left to `ToHost`.
    if ((word & 3) == 1 && word - 1 >= fCodeBase && uint64_t{word} - fCodeBase + 11 <= fCodeLength &&
        !(word >= kARMHandleBase + 8 && word <= 0x4FFFFFF9)) {
      // Recursing here rather than through `ToHost` carries the depth along; `CodeObject` would
      // start again at 0 and the limit would never be reached.
      Ref made = MakeCodeObject(word - 1, depth + 1);
      if (made == kNoCodeObject) ThrowMsg("armcpu: a ref the ARM world does not know");
      return made;
    }
    return ToHost(word);
  };
  if (classWord == static_cast<unsigned int>(kSymbolClass)) {
    // The name is cut at the object's end when it carries no terminating 0 of its own.
    std::string name;
    // Starts at 4 to pass over the stored hash, which is not used: `Intern` finds or makes the
    // symbol by name.
    for (unsigned int i = 4; i < dataLength && data[i] != 0; ++i)
      name.push_back(static_cast<char>(data[i]));
    return remember(Intern(name.c_str()));
  }
  if ((flags & 1) != 0 && (flags & 2) != 0) {
    std::fprintf(stderr, "[armcpu] a frame at +%#x of the code binary is not translated (NOT YET)\n",
                 static_cast<unsigned int>(offset));
    return kNoCodeObject;
  }
  RefVar objClass(convert(classWord));
  if ((flags & 1) != 0) {
    // Remembered before its slots are made, so that a slot naming the array itself finds it.
    RefVar array(AllocateArray(objClass, dataLength / 4));
    remember(array.Get());
    // An array whose slots cannot all be made is forgotten again, not kept half made.
    struct Forget {
      std::vector<MadeCodeObject>& made;
      unsigned int address;
      bool keep = false;
      ~Forget() {
        if (keep) return;
        for (auto it = made.begin(); it != made.end(); ++it)
          if (it->address == address) {
            made.erase(it);
            break;
          }
      }
    } forget{fCodeObjects, codeAddress};
    for (unsigned int i = 0; i < dataLength / 4; ++i) {
      RefVar slot(convert(WorldGet(data + 4 * i, 4)));
      SetArraySlotRef(array, i, slot);
    }
    forget.keep = true;
    return array.Get();
  }
  RefVar binary(AllocateBinary(objClass, dataLength));
  auto* bytes = reinterpret_cast<unsigned char*>(BinaryData(binary.Get()));
  std::memcpy(bytes, data, dataLength);
  // Strings are held in host order, so each big-endian 16-bit unit is turned in place: bytes 00 41
  // become the host's 0x0041. An odd last byte stays as it is.
  if (IsSymbol(objClass.Get()) && IsSubclassRef(objClass.Get(), RSSYMstring))
    for (unsigned int i = 0; i + 1 < dataLength; i += 2) {
      auto unit = static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1]);
      std::memcpy(bytes + i, &unit, 2);
    }
  return remember(binary.Get());
}

// Enters every handle again, since its slot depends on the table's size, which must be a power of
// two. Handle words do not change, being made from the index and not the slot.
void TNativeWorld::RebuildHashTable(size_t size) {
  fHashTable.assign(size, 0);
  for (size_t i = 1; i < fHandles.size(); ++i) {
    size_t slot = static_cast<size_t>(fHandles[i]->Get() >> 3) & (size - 1);
    while (fHashTable[slot] != 0)
      slot = (slot + 1) & (size - 1);
    fHashTable[slot] = static_cast<unsigned int>(i);
  }
}

// Immediates pass through as their low 32 bits; pointers become handle words. The same reference
// gets the same word within a series, so ARM code can compare words for identity.
unsigned int TNativeWorld::ToARM(Ref ref) {
  if ((ref & 1) == 0) return static_cast<unsigned int>(ref);
  size_t mask = fHashTable.size() - 1;
  size_t slot = static_cast<size_t>(ref >> 3) & mask;
  // Linear probing. It ends because the table is kept at least half empty, and it stops at the
  // very slot a new handle then takes.
  while (fHashTable[slot] != 0) {
    unsigned int index = fHashTable[slot];
    if (fHandles[index]->Get() == ref) return kARMHandleBase + 8 * index;
    slot = (slot + 1) & mask;
  }
  // Handle words run up to 0x4FFFFFF9: no more than 2^25 - 1 handles in one series of calls.
  if (fHandles.size() >= 0x2000000) ThrowMsg("armcpu: too many refs in one call");
  auto index = static_cast<unsigned int>(fHandles.size());
  fHandles.push_back(std::make_unique<RefStruct>(ref));
  fHashTable[slot] = index;
  // Grows when over half full: 1024 slots double at the 513th handle. The placeholder at index 0
  // is not counted.
  if (fHashTable.size() < 2 * (fHandles.size() - 1)) RebuildHashTable(fHashTable.size() * 2);
  return kARMHandleBase + 8 * index;
}

Ref TNativeWorld::ToHost(unsigned int word) {
  // Sign-extends, so that a negative immediate keeps its value in a wider `Ref`: 0xFFFFFFFC
  // becomes -4.
  if ((word & 3) != 1) return static_cast<Ref>(static_cast<int32_t>(word));
  // Only words on the handle grid are handles; a word between two of them is no reference.
  if (word >= kARMHandleBase + 8 && word <= 0x4FFFFFF9 && (word - kARMHandleBase) % 8 == 0) {
    size_t index = (word - kARMHandleBase) / 8;
    if (index < fHandles.size()) return fHandles[index]->Get();
  }
  // A word that is no live handle may point at an object inside the code binary, which is made on
  // first use.
  if (fCode != nullptr && word - 1 >= fCodeBase && uint64_t{word} - fCodeBase + 11 <= fCodeLength) {
    Ref made = CodeObject(word - 1);
    if (made == kNoCodeObject) ThrowMsg("armcpu: a ref the ARM world does not know");
    return made;
  }
  std::fprintf(stderr, "[armcpu] %08x is not a ref of this call\n", word);
  ThrowMsg("armcpu: a ref the ARM world does not know");
}

// Follows two levels: the `RefVar` holds the address of a cell, and the cell holds the reference
// word. `NewRefVar` builds the same shape.
Ref TNativeWorld::ArgRef(unsigned int refVarAddress) {
  unsigned int cell = 0, word = 0;
  if (!Read32(refVarAddress, &cell) || !Read32(cell, &word)) {
    std::fprintf(stderr, "[armcpu] %08x is not a RefVar\n", refVarAddress);
    ThrowMsg("armcpu: a bad RefVar");
  }
  return ToHost(word);
}

// Comparing with the room left avoids overflow in a sum. The block is cleared because `Free` can
// lower the top over used bytes. Callers ask for multiples of 8, which keeps every block on the
// grid that `DisposeRefHandle` checks.
unsigned int TNativeWorld::ArenaTake(unsigned int size) {
  if (size > kARMArenaLimit - fArenaTop) ThrowMsg("armcpu: the arena is full");
  unsigned int address = kARMStackBase + fArenaTop;
  std::memset(fStack.get() + fArenaTop, 0, size);
  fArenaTop += size;
  if (fArenaTop > fArenaHigh) fArenaHigh = fArenaTop;
  return address;
}

// Takes the most recently freed cell first. Both words are set, because a reused cell still holds
// its old contents.
unsigned int TNativeWorld::NewRefHandle(unsigned int armRef) {
  unsigned int cell = 0;
  if (!fFreedCells.empty()) {
    cell = fFreedCells.back();
    fFreedCells.pop_back();
  } else {
    cell = ArenaTake(8);
  }
  WorldPut(fStack.get() + (cell - kARMStackBase), 4, armRef);
  WorldPut(fStack.get() + (cell - kARMStackBase) + 4, 4, 0);
  return cell;
}

void TNativeWorld::DisposeRefHandle(unsigned int cell) {
  // Only whole cells of the arena are taken back.
  if (cell >= kARMStackBase && cell - kARMStackBase + 8 <= fArenaTop && (cell & 7) == 0)
    fFreedCells.push_back(cell);
}

unsigned int TNativeWorld::NewRefVar(Ref ref) {
  unsigned int handle = NewRefHandle(ToARM(ref));
  return NewRefHandle(handle);
}

unsigned int TNativeWorld::CString(const char* text) {
  size_t length = std::strlen(text);
  if (length >= kARMArenaLimit) ThrowMsg("armcpu: the arena is full");
  // Leaves room for the final 0 at every length: 7 characters take 8 bytes, 8 take 16. The length
  // is checked before it is narrowed to 32 bits.
  unsigned int address = ArenaTake((static_cast<unsigned int>(length) & ~7u) + 8);
  std::memcpy(fStack.get() + (address - kARMStackBase), text, length + 1);
  return address;
}

unsigned int TNativeWorld::Alloc(unsigned int size) {
  // Each block carries its size in an 8-byte header so that `Free` can tell the last block.
  if (size > kARMArenaLimit) ThrowMsg("armcpu: the arena is full");
  // Header plus size, rounded up to 8: size 5 takes 16 bytes, size 9 takes 24, size 0 just the 8
  // of the header. The limit check above keeps `size + 15` from wrapping.
  unsigned int header = ArenaTake(((size + 15) & ~7u));
  WorldPut(fStack.get() + (header - kARMStackBase), 4, size);
  return header + 8;
}

// Only the last block gives its space back; freeing another changes nothing. A block of size 5
// with its header at offset 0x40 ends at 0x50, so if that is the top, the top returns to 0x40.
// Addresses outside the arena, 0 included, are ignored.
void TNativeWorld::Free(unsigned int address) {
  if (address < kARMStackBase + 8 || address - kARMStackBase > fArenaTop) return;
  unsigned int offset = address - kARMStackBase - 8;
  unsigned int size = WorldGet(fStack.get() + offset, 4);
  if (size <= kARMArenaLimit && ((size + 15) & ~7u) + offset == fArenaTop) fArenaTop = offset;
}

// A string that does not fit is cut to `max - 1` characters and still answers true. False means
// `max` was 0 or a byte could not be read, and the buffer may then lack its final 0.
bool TNativeWorld::ReadCString(unsigned int address, char* buffer, size_t max) {
  if (max == 0) return false;
  for (size_t i = 0; i < max; ++i) {
    unsigned char c = 0;
    if (!Read8(address + static_cast<unsigned int>(i), &c)) return false;
    buffer[i] = static_cast<char>(c);
    if (c == 0) return true;
  }
  buffer[max - 1] = 0;
  return true;
}

// Tokens encode the index, 16 apart: the third state gets the base + 32. The state is not owned
// here.
unsigned int TNativeWorld::StackStateToken(StackState* state) {
  fStackStates.push_back(state);
  return kARMStackStateBase + 16 * static_cast<unsigned int>(fStackStates.size() - 1);
}

// The entry is emptied, not removed, so other tokens keep their index and this one answers null
// from now on. Words that are no token are ignored.
void TNativeWorld::ClearStackState(unsigned int token) {
  if (token < kARMStackStateBase || (token - kARMStackStateBase) % 16 != 0) return;
  size_t index = (token - kARMStackStateBase) / 16;
  if (index < fStackStates.size()) fStackStates[index] = nullptr;
}

// Null covers a word off the 16-byte grid, an index never handed out and a cleared state alike.
StackState* TNativeWorld::StackStateOf(unsigned int token) const {
  if (token < kARMStackStateBase || (token - kARMStackStateBase) % 16 != 0) return nullptr;
  size_t index = (token - kARMStackStateBase) / 16;
  return index < fStackStates.size() ? fStackStates[index] : nullptr;
}
