// A plain memory for the ARM interpreter's tests and benchmark: big-endian byte regions, a set of trap
// addresses with their handler, and the two Linux calls (write and exit) that the cross-built test
// programs end with, so that the same executables run under the interpreter and under qemu-armeb.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "packages/native/ARMCPU.h"

class ARMTestMemory : public ARMMemory {
 public:
  struct Region {
    uint32_t base;
    std::vector<uint8_t> bytes;
    bool writable;
  };

  void Map(uint32_t base, uint32_t size, bool writable = true) {
    regions.push_back(Region{base, std::vector<uint8_t>(size, 0), writable});
  }

  // The region holding [address, address + size), or null; the last one found is tried first.
  Region* Find(uint32_t address, uint32_t size) {
    if (last_ < regions.size() && Holds(regions[last_], address, size)) return &regions[last_];
    for (size_t i = 0; i < regions.size(); i++) {
      if (Holds(regions[i], address, size)) {
        last_ = i;
        return &regions[i];
      }
    }
    return nullptr;
  }
  static bool Holds(const Region& r, uint32_t address, uint32_t size) {
    return address >= r.base && uint64_t{address} + size <= uint64_t{r.base} + r.bytes.size();
  }

  bool Read32(unsigned int address, unsigned int* value) override {
    uint32_t word;
    if (!ReadBytes(address, reinterpret_cast<uint8_t*>(&word), 4)) return false;
    *value = __builtin_bswap32(word);
    return true;
  }
  bool Read16(unsigned int address, unsigned short* value) override {
    uint8_t b[2];
    if (!ReadBytes(address, b, 2)) return false;
    *value = static_cast<unsigned short>(b[0] << 8 | b[1]);
    return true;
  }
  bool Read8(unsigned int address, unsigned char* value) override { return ReadBytes(address, value, 1); }
  bool Write32(unsigned int address, unsigned int value) override {
    const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                          static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteBytes(address, b, 4);
  }
  bool Write16(unsigned int address, unsigned short value) override {
    const uint8_t b[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    return WriteBytes(address, b, 2);
  }
  bool Write8(unsigned int address, unsigned char value) override { return WriteBytes(address, &value, 1); }

  bool IsTrap(unsigned int address) override { return !traps.empty() && traps.count(address) != 0; }
  bool HasTrapIn(unsigned int start, unsigned int end) override {
    const auto at = traps.lower_bound(start);
    return at != traps.end() && *at < end;
  }
  // A region's bytes within the page of `address`; writes only to writable regions.
  bool HostSpan(unsigned int address, bool write, ARMHostSpan* span) override {
    if (!lendBytes) return false;
    Region* r = Find(address, 1);
    if (r == nullptr || (write && !r->writable)) return false;
    const uint64_t page = address & ~4095u;
    const uint64_t low = std::max<uint64_t>(page, r->base);
    const uint64_t high = std::min<uint64_t>(page + 4096, uint64_t{r->base} + r->bytes.size());
    *span = ARMHostSpan{r->bytes.data() + (low - r->base), static_cast<unsigned int>(low),
                        static_cast<unsigned int>(high - low)};
    return true;
  }
  bool Trap(TARMCPU* cpu, unsigned int address) override {
    return trapHandler ? trapHandler(cpu, address) : false;
  }

  // Linux calls through SWI 0 with the call number in r7: write (4) to the output, exit (1) stops the
  // run. Other software interrupts go to the handler, if any.
  bool SWI(TARMCPU* cpu, unsigned int comment) override {
    swiCount++;
    if (linuxCalls && comment == 0) {
      if (cpu->regs[7] == 4) {
        const uint32_t address = cpu->regs[1], length = cpu->regs[2];
        Region* r = Find(address, length);
        if (r == nullptr) return false;
        output.insert(output.end(), r->bytes.begin() + (address - r->base),
                      r->bytes.begin() + (address - r->base) + length);
        cpu->regs[0] = length;
        return true;
      }
      if (cpu->regs[7] == 1) {
        exited = true;
        exitCode = static_cast<int>(cpu->regs[0]);
        return false;
      }
    }
    return swiHandler ? swiHandler(cpu, comment) : false;
  }

  bool ReadBytes(uint32_t address, uint8_t* out, uint32_t size) {
    Region* r = Find(address, size);
    if (r == nullptr) return false;
    std::memcpy(out, r->bytes.data() + (address - r->base), size);
    return true;
  }
  bool WriteBytes(uint32_t address, const uint8_t* in, uint32_t size) {
    Region* r = Find(address, size);
    if (r == nullptr || !r->writable) return false;
    std::memcpy(r->bytes.data() + (address - r->base), in, size);
    return true;
  }
  // Big-endian words into memory, for hand-made programs.
  void PutWords(uint32_t address, const std::vector<uint32_t>& words) {
    for (uint32_t w : words) {
      const uint8_t b[4] = {static_cast<uint8_t>(w >> 24), static_cast<uint8_t>(w >> 16),
                            static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
      Region* r = Find(address, 4);
      if (r != nullptr) std::memcpy(r->bytes.data() + (address - r->base), b, 4);
      address += 4;
    }
  }
  uint32_t Word(uint32_t address) {
    unsigned int value = 0xDEADBEEF;
    Read32(address, &value);
    return value;
  }

  // Loads a static big-endian 32-bit ARM executable: its loadable segments become one writable region
  // from the lowest to the highest address, with `extra` bytes after it for the stack. Answers the entry
  // address, or 0 when the file is no such executable.
  uint32_t LoadExecutable(const std::string& path, uint32_t extra = 0x10000) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> elf((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto word = [&](uint64_t at) -> uint32_t {
      return at + 4 <= elf.size() ? uint32_t{elf[at]} << 24 | uint32_t{elf[at + 1]} << 16 |
                                        uint32_t{elf[at + 2]} << 8 | elf[at + 3]
                                  : 0;
    };
    auto half = [&](uint64_t at) -> uint32_t {
      return at + 2 <= elf.size() ? uint32_t{elf[at]} << 8 | elf[at + 1] : 0;
    };
    if (elf.size() < 52 ||
        std::memcmp(elf.data(),
                    "\x7f"
                    "ELF\x01\x02",
                    6) != 0 ||
        half(18) != 40)
      return 0;
    const uint32_t entry = word(24), phoff = word(28), phentsize = half(42), phnum = half(44);
    struct Segment {
      uint32_t offset, address, fileSize, memorySize;
    };
    std::vector<Segment> segments;
    uint64_t low = UINT32_MAX, high = 0;
    for (uint32_t i = 0; i < phnum; i++) {
      const uint64_t ph = phoff + uint64_t{i} * phentsize;
      if (word(ph) != 1) continue;  // PT_LOAD
      Segment s{word(ph + 4), word(ph + 8), word(ph + 16), word(ph + 20)};
      if (uint64_t{s.offset} + s.fileSize > elf.size() || s.fileSize > s.memorySize) return 0;
      segments.push_back(s);
      low = std::min<uint64_t>(low, s.address);
      high = std::max<uint64_t>(high, uint64_t{s.address} + s.memorySize);
    }
    if (segments.empty() || high - low > (64u << 20)) return 0;
    Map(static_cast<uint32_t>(low), static_cast<uint32_t>(high - low + extra));
    Region& r = regions.back();
    for (const Segment& s : segments) {
      std::memcpy(r.bytes.data() + (s.address - low), elf.data() + s.offset, s.fileSize);
    }
    stackTop = static_cast<uint32_t>(low + r.bytes.size());
    return entry;
  }

  std::vector<Region> regions;
  std::set<uint32_t> traps;
  std::function<bool(TARMCPU*, unsigned int)> trapHandler;
  std::function<bool(TARMCPU*, unsigned int)> swiHandler;
  bool linuxCalls = true;
  bool lendBytes = true;  // false: every access goes through the calls
  std::vector<uint8_t> output;
  bool exited = false;
  int exitCode = -1;
  int swiCount = 0;
  uint32_t stackTop = 0;

 private:
  size_t last_ = 0;
};
