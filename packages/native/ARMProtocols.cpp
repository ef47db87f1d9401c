// ARM-coded protocols: the part loader, instances and proxies, mirrors, lent buffers and the glue of
// protocol creation by name and of the name server. The tables live for the process and are used
// only by the task that holds the kernel's baton.
#include "packages/native/ARMProtocols.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/ClassRegistry.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/NameServer.h"
#include "packages/PackageIterator.h"
#include "packages/ProtocolParts.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMKernelGlue.h"
#include "packages/native/ARMLists.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"

namespace arm_protocols {

// Runs protocol implementations written in ARM code behind host class records and host proxies.
// Loading copies a part, maps it, relocates it, reads its class record and registers it. From then
// on a call on a proxy goes from the proxy to its ARM instance, to the branch table named in that
// instance, and into an ARM call. Glue routines serve the other direction, letting ARM code make
// and free instances and use the name server. The kinds, classes, proxies and mirrors share one
// table set, and a proxy kind has to be registered before the parts that need it are loaded.
struct ProxyKind {
  const char* interface;
  TProtocol* (*makeAt)(void*);
  size_t (*sizeOf)();
};
// Ties a host proxy to its ARM instance. ProxyNew and ARMProxyFor add entries, and ProxyDelete
// takes them out before the instance is destroyed.
struct ProxyEntry {
  TProtocol* proxy;
  unsigned int instance;
};
// The key is the host pointer together with the kind, so one host object can have several ARM
// blocks, one for each kind.
struct Mirror {
  const void* host;
  uint32_t kind;
  unsigned int address;
};
struct Tables {
  std::vector<ProxyKind> kinds;
  // Held by pointer so that an ARMClass keeps its address while the vector grows: the registry and
  // ARMClassOf both work with the address of the record inside it.
  std::vector<std::unique_ptr<ARMClass>> classes;
  std::vector<Mirror> mirrors;
  std::vector<ProxyEntry> proxies;
};
// Made on first use and never deleted, so the tables remain usable while other static objects are
// being destroyed at exit.
Tables& State() {
  static auto* tables = new Tables;
  return *tables;
}
// The environment is read once, at the first call; setting the variable later changes nothing, and
// an empty value still turns tracing on.
bool Tracing() {
  static const bool trace = std::getenv("VELTOR_TRACE_ARMPROTOCOLS") != nullptr;
  return trace;
}

// Part and package words are big-endian. Assembling them byte by byte works on any host byte order
// and at any alignment: 00 00 01 02 gives 258.
uint32_t BigWord(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t BigHalf(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void PutBigWord(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

// The target of a branch at offset o of the part, or 0 when the word is no branch.
unsigned int BranchTarget(const unsigned char* bytes, unsigned int offset, unsigned int base) {
  uint32_t word = BigWord(bytes + offset);
  // 0xEA in the top byte is the ARM branch that is taken unconditionally and keeps no return
  // address; a word with any other top byte yields 0.
  if ((word >> 24) != 0xEA) return 0;
  // Shifting left and then arithmetically right sign-extends the low 24 bits, so 0xEAFFFFFE gives
  // -2, a branch back to itself.
  int32_t field = static_cast<int32_t>(word << 8) >> 8;
  // An ARM branch counts words from its own address plus 8. With base 0x1000 and offset 24, the
  // word 0xEA000002 leads to 0x1000 + 24 + 8 + 8 = 0x1028.
  return base + offset + 8 + 4 * static_cast<uint32_t>(field);
}

}  // namespace arm_protocols

// Adds one delta to the listed words that fall inside this part and returns how many were changed.
// A missing header, a clear relocation flag or a block that fails the checks returns 0 with the
// copy untouched. Run it once per copy, since a second run would add the delta again.
unsigned long RelocateARMProtocolPart(unsigned char* copy, unsigned long partSize,
                                      const unsigned char* header, unsigned long partOffset,
                                      unsigned int base) {
  using arm_protocols::BigHalf;
  using arm_protocols::BigWord;
  using arm_protocols::PutBigWord;
  if (header == nullptr || (BigWord(header + 12) & kPackageRelocation) == 0) return 0;
  // Sizes and offsets are widened to 64 bits so that the sums in the range checks cannot wrap past
  // 32 bits and pass by mistake.
  uint64_t packageSize = BigWord(header + 28);
  uint64_t directory = BigWord(header + 44);
  if (directory < kPackageHeaderSize || directory + kRelocationHeaderSize > packageSize) return 0;
  const unsigned char* block = header + directory;
  uint64_t blockSize = BigWord(block + 4);
  uint32_t pageSize = BigWord(block + 8);
  if (BigWord(block) != 0 || blockSize < kRelocationHeaderSize || pageSize == 0 ||
      directory + blockSize > packageSize)
    return 0;
  // The word at block + 16 is the address the package was linked for. With base 0x5000, part
  // offset 0x200 and link address 0x1000 the delta is 0x3E00, so a word holding 0x1210, which is
  // 0x10 into the part, becomes 0x5010. The unsigned arithmetic may wrap, which also handles moves
  // to lower addresses.
  uint32_t delta = base - static_cast<uint32_t>(partOffset) - BigWord(block + 16);
  unsigned long relocated = 0;
  // Each entry is a 16-bit page number, a 16-bit count and then that many bytes, each a word index
  // within the page.
  for (uint64_t at = kRelocationHeaderSize; at + 4 <= blockSize;) {
    uint32_t page = BigHalf(block + at);
    uint32_t count = BigHalf(block + at + 2);
    for (uint32_t k = 0; k < count && at + 4 + k < blockSize; ++k) {
      // With a page size of 1024, page 2 and byte 3 name package offset 2048 + 12 = 2060.
      uint64_t offset = uint64_t{page} * pageSize + 4 * uint64_t{block[at + 4 + k]};
      // The block covers the whole package, so words of other parts turn up here and are passed
      // over. The whole word must fit, and this test also keeps the subtraction below from going
      // negative.
      if (partOffset <= offset && offset + 4 <= uint64_t{partOffset} + partSize) {
        unsigned char* word = copy + (offset - partOffset);
        PutBigWord(word, BigWord(word) + delta);
        ++relocated;
      }
    }
    // The index bytes are padded to a multiple of four: a count of 5 takes 8 bytes, so the next
    // entry starts 12 bytes on.
    at += 4 + ((uint64_t{count} + 3) & ~uint64_t{3});
  }
  return relocated;
}

namespace arm_protocols {

// A zero-terminated string at a field's offset (counted from the field), or null when it is 0 or lies
// at or past the part's end.
const char* PartString(const unsigned char* bytes, unsigned long size, unsigned int field) {
  uint32_t offset = BigWord(bytes + field);
  // The sum is made in 64 bits so a huge offset cannot wrap back into the part. Only the start is
  // checked here; whoever reads the string must stop at the part's end as well.
  if (offset == 0 || uint64_t{field} + offset >= size) return nullptr;
  return reinterpret_cast<const char*>(bytes + field + offset);
}
// Stops at a zero, at the part's end or when one byte of room is left, and then terminates the
// copy. A name of 64 or more characters is cut to 63 in the class's buffers. The room must be at
// least 1.
void CopyBounded(char* to, size_t room, const unsigned char* bytes, unsigned long size, const char* from) {
  size_t k = 0;
  for (; k + 1 < room && from + k < reinterpret_cast<const char*>(bytes) + size && from[k] != 0; ++k)
    to[k] = from[k];
  to[k] = 0;
}

// The branch table address identifies the class, because it is the one word of an instance's
// header that leads back to a loaded part.
ARMClass* ClassWithBranchTable(unsigned int table) {
  for (auto& c : State().classes)
    if (c->branchTable == table) return c.get();
  return nullptr;
}

// Throws on an unreadable address, so a bad instance pointer ends in an exception and not in a
// call through a zero table.
unsigned int CheckedWord(unsigned int address) {
  unsigned int value = 0;
  if (!ARMRead32(address, &value)) ThrowMsg("armprotocols: not an ARM instance");
  return value;
}

// Gives back memory without running the Delete slot; callers that need Delete must call it first.
// With no class, or a class without a free routine, the block goes back to the ARM heap.
void ReleaseInstance(ARMClass* armClass, unsigned int instance) {
  if (armClass != nullptr && armClass->freeRoutine != 0)
    ARMCall(armClass->freeRoutine, &instance, 1);
  else
    ARMFree(instance);
}

// Without a registry there is nothing to count in, and the call does nothing.
void CountInstance(const TClassInfo* record, long delta) {
  if (gProtocolRegistry != nullptr)
    static_cast<TClassInfoRegistry*>(gProtocolRegistry)->UpdateInstanceCount(record, delta);
}

// Glue called by ARM code.

void ReadName(ARMTrapContext& trap, unsigned int address, char (&buffer)[64]) {
  buffer[0] = 0;
  if (address == 0 || !trap.ReadCString(address, buffer, sizeof buffer)) buffer[0] = 0;
}

// Finds a class through the registry, makes an instance and counts it, but does not run New. The
// result is 0 when there is no registry, no match, a host implementation or no memory.
unsigned int AllocInstanceByName(ARMTrapContext& trap) {
  char interface[64], implementation[64];
  ReadName(trap, trap.Arg(0), interface);
  ReadName(trap, trap.Arg(1), implementation);
  unsigned int result = 0;
  const TClassInfo* record = nullptr;
  // An empty implementation name is passed as null, leaving the choice of implementation to the
  // registry.
  if (gProtocolRegistry != nullptr)
    record = static_cast<TClassInfoRegistry*>(gProtocolRegistry)
                 ->Satisfy(interface, implementation[0] != 0 ? implementation : nullptr, uint32_t{0});
  if (record != nullptr) {
    if (ARMClass* armClass = ARMClassOf(record)) {
      result = MakeARMInstance(armClass);
      if (result != 0) CountInstance(record, 1);
    } else {
      std::fprintf(stderr, "[armprotocols] the ARM code asked for %s (%s), a host implementation: NOT YET\n",
                   interface, record->ImplementationName());
    }
  }
  if (Tracing())
    std::fprintf(stderr, "[armprotocols] AllocInstanceByName(%s, %s) -> %08x\n", interface, implementation,
                 result);
  return result;
}

bool Glue_AllocInstanceByName(void*, ARMTrapContext& trap) {
  trap.Return(AllocInstanceByName(trap));
  return true;
}
// Runs New on the fresh instance and returns what New answered, not the instance's own address. A
// zero answer means New refused, and the instance is released.
bool Glue_NewByName(void*, ARMTrapContext& trap) {
  unsigned int instance = AllocInstanceByName(trap);
  if (instance == 0) {
    trap.Return(0);
    return true;
  }
  unsigned int object = CheckedWord(instance + 4);
  CheckedWord(object + 8);
  unsigned int result = ARMCallInstanceSlot(instance, kARMSlotNew, nullptr, 0);
  if (result == 0) ReleaseInstance(ClassWithBranchTable(CheckedWord(instance + 8)), instance);
  trap.Return(result);
  return true;
}
bool Glue_FreeInstance(void*, ARMTrapContext& trap) {
  unsigned int instance = trap.Arg(0);
  if (instance != 0) {
    unsigned int table = 0;
    // The class has to be found before the release, because the branch table word lies in the
    // memory being freed. An instance of no loaded class is still freed but not counted.
    ARMClass* armClass = ARMRead32(instance + 8, &table) ? ClassWithBranchTable(table) : nullptr;
    ReleaseInstance(armClass, instance);
    if (armClass != nullptr) CountInstance(&armClass->record, -1);
  }
  trap.Return(0);
  return true;
}
// With a null self the object is allocated, 16 cleared bytes; otherwise the caller's 16 bytes are
// cleared in place.
bool Glue_TUNameServer_ctor(void*, ARMTrapContext& trap) {
  unsigned int self = trap.Arg(0);
  if (self == 0)
    self = ARMAlloc(16, true);
  else
    for (unsigned int k = 0; k < 16; k += 4)
      trap.Write32(self + k, 0);
  trap.Return(self);
  return true;
}
bool Glue_TUNameServer_dtor(void*, ARMTrapContext& trap) {
  // Bit 0 of the second argument asks for the memory to be freed too; without it the storage stays
  // with the caller.
  if ((trap.Arg(1) & 1) != 0 && trap.Arg(0) != 0) ARMFree(trap.Arg(0));
  trap.Return(0);
  return true;
}
// The ARM object in argument 0 is not consulted: a temporary host TUNameServer does the work, as
// in the other name server calls.
bool Glue_TUNameServer_Lookup(void*, ARMTrapContext& trap) {
  char name[64], type[64];
  ReadName(trap, trap.Arg(1), name);
  ReadName(trap, trap.Arg(2), type);
  // Both start at 0, so the ARM outputs get a defined value even when the lookup sets neither. A
  // null output address is skipped.
  unsigned long thing = 0, spec = 0;
  TUNameServer server;
  long result = server.Lookup(name, type, &thing, &spec);
  if (trap.Arg(3) != 0) trap.Write32(trap.Arg(3), static_cast<unsigned int>(thing));
  if (trap.Arg(4) != 0) trap.Write32(trap.Arg(4), static_cast<unsigned int>(spec));
  if (Tracing())
    std::fprintf(stderr, "[armprotocols] Lookup(%s, %s) -> %ld %08x\n", name, type, result,
                 static_cast<unsigned int>(thing));
  trap.Return(static_cast<unsigned int>(result));
  return true;
}
bool Glue_TUNameServer_RegisterName(void*, ARMTrapContext& trap) {
  char name[64], type[64];
  ReadName(trap, trap.Arg(1), name);
  ReadName(trap, trap.Arg(2), type);
  TUNameServer server;
  long result = server.RegisterName(name, type, trap.Arg(3), trap.Arg(4));
  if (Tracing())
    std::fprintf(stderr, "[armprotocols] RegisterName(%s, %s, %08x) -> %ld\n", name, type, trap.Arg(3),
                 result);
  trap.Return(static_cast<unsigned int>(result));
  return true;
}
bool Glue_TUNameServer_UnRegisterName(void*, ARMTrapContext& trap) {
  char name[64], type[64];
  ReadName(trap, trap.Arg(1), name);
  ReadName(trap, trap.Arg(2), type);
  TUNameServer server;
  trap.Return(static_cast<unsigned int>(server.UnRegisterName(name, type)));
  return true;
}

const TClassInfo* LoadPart(const void* code, unsigned long size, const void* header,
                           unsigned long partOffset) {
  return LoadARMProtocolPart(code, size, header, partOffset);
}

}  // namespace arm_protocols

using namespace arm_protocols;

// The name pointer is stored, not the text, so the string must outlive the table. Classes keep the
// index of their kind, which means entries may be appended but not removed or reordered. Parts
// loaded earlier do not pick up a kind added later.
void RegisterARMProxyKind(const char* interfaceName, TProtocol* (*makeAt)(void*), size_t (*sizeOf)()) {
  State().kinds.push_back(ProxyKind{interfaceName, makeAt, sizeOf});
}

// Stands in as MakeAt for a class whose interface has no proxy kind. ARM code can still create
// such a class by name, since that path needs no proxy.
TProtocol* NoMakeAt(void*) {
  ThrowMsg(
      "armprotocols: host code asked for an instance of a part with no host proxy for its interface (NOT "
      "YET)");
}
size_t NoSize() {
  return 0;
}

// Answers false before anything is written to out. The capabilities buffer is not cleared here, so
// out should be a freshly made ARMClass, whose arrays start zeroed. The minimum size covers all
// the fixed fields read below.
bool ReadARMClassRecord(const unsigned char* bytes, unsigned long size, unsigned int base, ARMClass* out) {
  if (bytes == nullptr || size < kARMProtocolPartMinimum) return false;
  const char* implementation = PartString(bytes, size, 4);
  const char* interface = PartString(bytes, size, 8);
  uint32_t tableOffset = BigWord(bytes + 16);
  if (implementation == nullptr || interface == nullptr || tableOffset == 0 ||
      uint64_t{16} + tableOffset >= size)
    return false;
  CopyBounded(out->implementation, 64, bytes, size, implementation);
  CopyBounded(out->interface, 64, bytes, size, interface);
  // Capabilities: whole pairs while they fit, ended by the empty name.
  if (const char* pairs = PartString(bytes, size, 12)) {
    // Pairs are packed as name, zero, value, zero; the pair "ab", "7" takes 5 bytes. At most 254
    // of the 256 bytes are filled, so the zeros left at the end close the list with an empty name.
    size_t used = 0;
    const char* end = reinterpret_cast<const char*>(bytes) + size;
    const char* at = pairs;
    while (at < end && *at != 0 && used < 254) {
      const char* name = at;
      const char* nameEnd = static_cast<const char*>(std::memchr(name, 0, static_cast<size_t>(end - name)));
      if (nameEnd == nullptr) break;
      const char* value = nameEnd + 1;
      if (value >= end) break;
      const char* valueEnd =
          static_cast<const char*>(std::memchr(value, 0, static_cast<size_t>(end - value)));
      if (valueEnd == nullptr) break;
      size_t pair = static_cast<size_t>(valueEnd + 1 - name);
      // A pair that does not fit ends the list instead of being cut: with 250 bytes used, a 5-byte
      // pair would reach 255 and is dropped along with those after it.
      if (used + pair > 254) break;
      std::memcpy(out->capabilities + used, name, pair);
      used += pair;
      at = valueEnd + 1;
    }
  }
  out->base = base;
  out->size = static_cast<unsigned int>(size);
  // The table offset is counted from its own field at 16: base 0x10000 and offset 0x30 put the
  // table at 0x10040.
  out->branchTable = base + 16 + tableOffset;
  // Each of these fields holds a branch instruction. Where it does not, the routine is 0, and the
  // class falls back to 16-byte instances or to the plain ARM heap.
  out->sizeRoutine = BranchTarget(bytes, 24, base);
  out->allocRoutine = BranchTarget(bytes, 28, base);
  out->freeRoutine = BranchTarget(bytes, 32, base);
  return true;
}

const TClassInfo* LoadARMProtocolPart(const void* partData, unsigned long partSize, const void* packageHeader,
                                      unsigned long partOffset) {
  // The upper limit also keeps the size within the 32-bit values used for mapping and for the
  // class.
  if (partData == nullptr || partSize < kARMProtocolPartMinimum || partSize > 0x40000000) return nullptr;
  // The copy's storage lives as long as the class: loaded parts are never unloaded.
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[partSize]);
  if (copy == nullptr) return nullptr;
  // Relocation rewrites words, so it works on a private copy and leaves the caller's part as it
  // was.
  std::memcpy(copy.get(), partData, partSize);
  unsigned char* bytes = copy.get();
  unsigned int base = ARMMapRegion(bytes, static_cast<unsigned int>(partSize), kARMRegionMemory);
  if (base == 0) return nullptr;
  // This comes after mapping, because the delta depends on the base, and before any routine of the
  // part is run.
  unsigned long relocated = RelocateARMProtocolPart(
      bytes, partSize, static_cast<const unsigned char*>(packageHeader), partOffset, base);
  if (Tracing() && packageHeader != nullptr)
    std::fprintf(stderr, "[armprotocols] %lu words relocated\n", relocated);
  // An empty record for now: the real one needs pointers to the name buffers inside this ARMClass,
  // which are filled below.
  auto armClass = std::make_unique<ARMClass>(TClassInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr, nullptr, 0));
  if (!ReadARMClassRecord(bytes, partSize, base, armClass.get())) {
    // Unmapped before the copy is freed on return, so the ARM address space does not keep pointing
    // at released memory.
    ARMUnmapRegion(base);
    return nullptr;
  }
  // The first kind registered for an interface wins when there are several.
  for (size_t k = 0; k < State().kinds.size(); ++k)
    if (std::strcmp(State().kinds[k].interface, armClass->interface) == 0) {
      armClass->kind = static_cast<int>(k);
      break;
    }
  if ((BigWord(bytes + 48) & 1) != 0)
    std::fprintf(stderr, "[armprotocols] %s (%s) is a monitor: NOT YET\n", armClass->implementation,
                 armClass->interface);
  // Without a size routine an instance is just the four header words, 16 bytes.
  armClass->instanceSize = armClass->sizeRoutine != 0 ? ARMCall(armClass->sizeRoutine, nullptr, 0) : 16;
  // The mapped bytes now belong to the class, which keeps them for the life of the process.
  armClass->bytes = copy.release();
  const ProxyKind* kind = armClass->kind >= 0 ? &State().kinds[static_cast<size_t>(armClass->kind)] : nullptr;
  armClass->record =
      TClassInfo(armClass->implementation, armClass->interface, armClass->capabilities,
                 kind != nullptr ? kind->makeAt : NoMakeAt, nullptr, kind != nullptr ? kind->sizeOf : NoSize,
                 nullptr, nullptr, ProxyNew, ProxyDelete, BigWord(bytes + 44));
  ARMClass* loaded = armClass.get();
  // Stored before it is registered, so that ARMClassOf can already resolve the record when the
  // registry hands it out.
  State().classes.push_back(std::move(armClass));
  RegisterProtocolStandIn(&loaded->record);
  std::fprintf(stderr,
               "[armprotocols] %s (implements %s) on the ARM interpreter at %08x, instances %u bytes%s\n",
               loaded->implementation, loaded->interface, base, loaded->instanceSize,
               kind == nullptr ? " (no host proxy: the ARM code's own use only)" : "");
  return &loaded->record;
}

// Matches by address, so a copy of a record is not recognised. A null answer is also how host
// implementations are told apart from ARM ones.
ARMClass* ARMClassOf(const TClassInfo* record) {
  if (record == nullptr) return nullptr;
  for (auto& c : State().classes)
    if (&c->record == record) return c.get();
  return nullptr;
}

// Allocates and writes the header but does not run New. Returns 0 when there is no memory.
unsigned int MakeARMInstance(ARMClass* armClass) {
  unsigned int instance = armClass->allocRoutine != 0 ? ARMCall(armClass->allocRoutine, nullptr, 0)
                                                      : ARMAlloc(armClass->instanceSize, false);
  if (instance == 0) return 0;
  ARMWrite32(instance, 0);
  // The instance is its own implementation object: for one at 0x8000 this word is 0x8000, and a
  // slot call then reads the table at 0x8008.
  ARMWrite32(instance + 4, instance);
  ARMWrite32(instance + 8, armClass->branchTable);
  ARMWrite32(instance + 12, 0);
  return instance;
}

void* ProxyNew(TProtocol* proxy) {
  ARMClass* armClass = ARMClassOf(proxy != nullptr ? proxy->ClassInfo() : nullptr);
  if (armClass == nullptr) return nullptr;
  unsigned int instance = MakeARMInstance(armClass);
  if (instance == 0) return nullptr;
  // Entered before New runs, so that if ARM code passes this instance back during New, ARMProxyFor
  // finds this proxy and does not make a second one.
  State().proxies.push_back(ProxyEntry{proxy, instance});
  unsigned int result = ARMCallInstanceSlot(instance, kARMSlotNew, nullptr, 0);
  if (result != 0) return proxy;
  auto& proxies = State().proxies;
  // Looked up again by value, not by position, since New may have led to other proxies being added
  // or removed.
  proxies.erase(
      std::remove_if(proxies.begin(), proxies.end(),
                     [&](const ProxyEntry& e) { return e.proxy == proxy && e.instance == instance; }),
      proxies.end());
  ReleaseInstance(armClass, instance);
  return nullptr;
}

void* ProxyDelete(TProtocol* proxy) {
  auto& proxies = State().proxies;
  auto entry =
      std::find_if(proxies.begin(), proxies.end(), [&](const ProxyEntry& e) { return e.proxy == proxy; });
  if (entry == proxies.end()) return nullptr;
  unsigned int instance = entry->instance;
  // Removed before Delete runs, so a repeated delete of the same proxy finds no entry and returns.
  // The instance was copied out first because erasing invalidates the iterator.
  proxies.erase(entry);
  ARMCallInstanceSlot(instance, kARMSlotDelete, nullptr, 0);
  ReleaseInstance(ARMClassOf(proxy->ClassInfo()), instance);
  return nullptr;
}

unsigned int ARMInstanceOf(const TProtocol* proxy) {
  for (const ProxyEntry& e : State().proxies)
    if (e.proxy == proxy) return e.instance;
  return 0;
}

// Follows instance + 4 to the object and object + 8 to the table, then calls table + 4 * slot:
// slot 3 of a table at 0x9000 is 0x900C. The object goes first, ahead of up to 15 arguments.
unsigned int ARMCallInstanceSlot(unsigned int instance, int slot, const unsigned int* arguments, int count) {
  unsigned int object = CheckedWord(instance + 4);
  unsigned int table = CheckedWord(object + 8);
  // Arguments beyond 15 are dropped here without an error; ARMCallSlot throws for them before it
  // gets this far.
  count = std::clamp(count, 0, kARMSlotMostArguments);
  unsigned int words[kARMSlotMostArguments + 1];
  words[0] = object;
  for (int k = 0; k < count; ++k)
    words[k + 1] = arguments[k];
  return ARMCall(table + 4 * static_cast<unsigned int>(slot), words, count + 1);
}

// Entry point for proxy operations. A proxy without an entry, such as one already deleted, throws.
unsigned int ARMCallSlot(const TProtocol* proxy, int slot, const unsigned int* arguments, int count) {
  unsigned int instance = ARMInstanceOf(proxy);
  if (instance == 0) ThrowMsg("armprotocols: a proxy with no ARM instance");
  if (Tracing()) {
    const TClassInfo* record = proxy->ClassInfo();
    std::fprintf(stderr, "[armprotocols] %s slot %d\n",
                 record != nullptr ? record->ImplementationName() : "?", slot);
  }
  // More than 15 arguments do not fit a call: the ARM call refuses them.
  if (count > kARMSlotMostArguments) ThrowMsg("armcpu: too many arguments");
  return ARMCallInstanceSlot(instance, slot, arguments, count);
}

TProtocol* ARMProxyFor(unsigned int instance) {
  if (instance == 0) return nullptr;
  // A known instance gets the proxy it already has, so host code sees one object for it.
  for (const ProxyEntry& e : State().proxies)
    if (e.instance == instance) return e.proxy;
  unsigned int object = 0, table = 0;
  // Unreadable memory gives null here, where a slot call would throw.
  if (!ARMRead32(instance + 4, &object) || !ARMRead32(object + 8, &table)) return nullptr;
  ARMClass* armClass = ClassWithBranchTable(table);
  if (armClass == nullptr || armClass->kind < 0) {
    std::fprintf(stderr, "[armprotocols] %08x: an ARM instance with no host proxy (NOT YET)\n", instance);
    return nullptr;
  }
  const ProxyKind& kind = State().kinds[static_cast<size_t>(armClass->kind)];
  void* memory = NewPtr(static_cast<Size>(kind.sizeOf()));
  if (memory == nullptr) return nullptr;
  // The proxy is built around an instance that is already alive, so New is not run for it.
  TProtocol* proxy = PrivateClassInfoMakeAt(&armClass->record, memory);
  CountInstance(&armClass->record, 1);
  State().proxies.push_back(ProxyEntry{proxy, object});
  if (Tracing())
    std::fprintf(stderr, "[armprotocols] %s instance %08x given a proxy\n", armClass->implementation, object);
  return proxy;
}

// The size matters only when the block is made; later calls with the same host pointer and kind
// return the existing block whatever size they pass. A failed allocation is not recorded, so the
// next call tries again.
unsigned int ARMMirrorFor(const void* host, unsigned long size, uint32_t kind) {
  if (host == nullptr) return 0;
  for (const Mirror& m : State().mirrors)
    if (m.host == host && m.kind == kind) return m.address;
  unsigned int address = ARMAlloc(static_cast<unsigned int>(std::max<unsigned long>(size, 8)), true);
  if (address != 0) State().mirrors.push_back(Mirror{host, kind, address});
  return address;
}

// The address must be the start of a mirror and the kind must match; an address inside a block, or
// one of another kind, gives null.
void* ARMHostOf(unsigned int armAddress, uint32_t kind) {
  for (const Mirror& m : State().mirrors)
    if (m.address == armAddress && m.kind == kind) return const_cast<void*>(m.host);
  return nullptr;
}

void ARMForgetMirror(const void* host) {
  auto& mirrors = State().mirrors;
  // The blocks are freed while their entries still hold the addresses; the entries are erased
  // after that.
  for (const Mirror& m : mirrors)
    if (m.host == host) ARMFree(m.address);
  mirrors.erase(
      std::remove_if(mirrors.begin(), mirrors.end(), [&](const Mirror& m) { return m.host == host; }),
      mirrors.end());
}

size_t ARMMirrorCount() {
  return State().mirrors.size();
}

// The text must not be null. No record of the block is kept here, so freeing it falls to the
// caller.
unsigned int ARMCString(const char* text) {
  size_t length = std::strlen(text) + 1;
  unsigned int address = ARMAlloc(static_cast<unsigned int>(length), false);
  if (address == 0) return 0;
  for (size_t k = 0; k < length; ++k)
    ARMWrite8(address + static_cast<unsigned int>(k), static_cast<unsigned char>(text[k]));
  return address;
}

// Address() stays 0 for a null host, a zero length, a length beyond 32 bits or a failed
// allocation, and the destructor then does nothing. The host buffer must outlive this object
// unless it is input-only.
ARMLent::ARMLent(void* host, unsigned long length, bool inputOnly)
    : fHost(host), fLength(length), fInputOnly(inputOnly) {
  if (host == nullptr || length == 0 || length > 0xFFFFFFFFu) return;
  fAddress = ARMAlloc(static_cast<unsigned int>(length), false);
  if (fAddress == 0) return;
  if (void* bytes = ARMHostAddress(fAddress, static_cast<unsigned int>(length)))
    std::memcpy(bytes, host, length);
}

ARMLent::~ARMLent() {
  if (fAddress == 0) return;
  // Copying back has to come before the ARM block is freed.
  if (!fInputOnly)
    if (void* bytes = ARMHostAddress(fAddress, static_cast<unsigned int>(fLength)))
      std::memcpy(fHost, bytes, fLength);
  ARMFree(fAddress);
}

// Later calls return at once, so the glue is registered a single time.
void InstallARMProtocols() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetARMProtocolPartLoader(LoadPart);
  InstallARMKernelGlue();
  InstallARMLists();
  ARMRegisterGlue("AllocInstanceByName", Glue_AllocInstanceByName);
  ARMRegisterGlue("NewByName", Glue_NewByName);
  ARMRegisterGlue("FreeInstance", Glue_FreeInstance);
  ARMRegisterGlue("TUNameServer constructor", Glue_TUNameServer_ctor);
  ARMRegisterGlue("TUNameServer destructor", Glue_TUNameServer_dtor);
  ARMRegisterGlue("TUNameServer Lookup", Glue_TUNameServer_Lookup);
  ARMRegisterGlue("TUNameServer RegisterName", Glue_TUNameServer_RegisterName);
  ARMRegisterGlue("TUNameServer UnRegisterName", Glue_TUNameServer_UnRegisterName);
}
