// What the flash tests share: the host pointer of the open host flash, sparse "VeltFlsh" files built
// byte by byte, and a backing whose callbacks count every word written and every erase and, from a
// chosen count on, apply nothing (a power cut).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "stores/flash/HostFlash.h"
#include "tests/stores/StoreTestSupport.h"

// A section the flash code never maps: the tests look at the flash bank through it.
constexpr unsigned long kTestFlashWindow = 0x50000000;

// The host pointer of flash offset 0 (the banks lie one after the other in host memory).
inline char* FlashBase() {
  AddNewSecPNJT(kTestFlashWindow, kFlashBankPhysical, 0, 0, false);
  return static_cast<char*>(VirtualAddressToPointer(kTestFlashWindow));
}

inline std::string FlashBytes(unsigned long offset, unsigned long length) {
  return std::string(FlashBase() + offset, length);
}

// A sparse header with every field valid for a flash of `size` bytes; `field` (a byte offset, or -1
// for none) is then set to `value`.
inline std::string SparseHeader(uint32_t size, int field = -1, uint32_t value = 0) {
  uint32_t blocks = size / 1024;
  uint32_t dataOffset = (64 + 4 * blocks + 1023) / 1024 * 1024;
  std::string header = "VeltFlsh" + Words({1, 64, size, size <= 4194304 ? size : size / 2, 1024, blocks, 64,
                                           dataOffset, 1, 0, 0, 0, 0, 0});
  if (field >= 0) header.replace(static_cast<size_t>(field), 4, Words({value}));
  return header;
}

// A whole sparse file of a 4 MB flash: the map as given (block -> slot) and `slots` slots whose
// bytes are all the slot's number.
inline std::string SparseFile(const std::vector<std::pair<uint32_t, uint32_t>>& map, uint32_t slots) {
  constexpr uint32_t kSize = 4194304;
  std::string file = SparseHeader(kSize);
  std::string table(4 * (kSize / 1024), '\0');
  for (auto [block, slot] : map)
    table.replace(4 * block, 4, Words({slot}));
  file += table;
  file.resize(17408, '\0');  // the data offset of a 4 MB flash: 64 + 4 x 4096 raised to 1 KB
  for (uint32_t slot = 1; slot <= slots; ++slot)
    file += std::string(1024, static_cast<char>(slot));
  return file;
}

// A backing over memory of the test's own. Writes count word by word and erases one each; from the
// cut-th count on (counting from 0) nothing is applied. A cut of -1 never cuts.
class PowerCutBacking {
 public:
  // Over memory of its own, erased.
  explicit PowerCutBacking(unsigned long size) : fOwned(size, static_cast<char>(0xFF)), fMemory(&fOwned) {
    sCurrent = this;
  }
  // Over the caller's memory, which it changes in place.
  explicit PowerCutBacking(std::vector<char>& memory) : fMemory(&memory) { sCurrent = this; }
  ~PowerCutBacking() {
    if (sCurrent == this) sCurrent = nullptr;
  }
  PowerCutBacking(const PowerCutBacking&) = delete;
  PowerCutBacking& operator=(const PowerCutBacking&) = delete;

  // Opens the host flash over the memory; `existed` tells it whether the memory holds a flash.
  long Open(bool existed) {
    HostFlashBacking backing{fMemory->data(), fMemory->size(), static_cast<unsigned char>(existed),
                             &WriteBack, &EraseBack};
    HostFlashSetBacking(&backing);
    long result = HostFlashOpen(nullptr, 0, kHostFlashFlat);
    HostFlashSetBacking(nullptr);
    return result;
  }

  void CutAt(long count) { fCut = count; }
  long Count() const { return fCount; }
  bool Cut() const { return fCut >= 0 && fCount > fCut; }
  std::vector<char>& Memory() { return *fMemory; }
  // Each call of the write callback: offset and length.
  std::vector<std::pair<unsigned long, unsigned long>> writes;
  std::vector<unsigned long> erases;

 private:
  bool Applies() {
    bool applies = fCut < 0 || fCount < fCut;
    ++fCount;
    return applies;
  }

  static void WriteBack(unsigned long offset, const char* data, unsigned long length) {
    sCurrent->writes.emplace_back(offset, length);
    for (unsigned long at = 0; at < length; at += 4)
      if (sCurrent->Applies()) std::memcpy(sCurrent->fMemory->data() + offset + at, data + at, 4);
  }
  static void EraseBack(unsigned long offset, unsigned long length, unsigned long laneMask) {
    sCurrent->erases.push_back(offset);
    if (!sCurrent->Applies()) return;
    char* bytes = sCurrent->fMemory->data();
    if (laneMask == 0xFFFFFFFF) {
      std::memset(bytes + offset, 0xFF, length);
      return;
    }
    for (unsigned long i = offset; i < offset + length; ++i)
      if (((0xFF000000UL >> (8 * (i % 4))) & laneMask) != 0) bytes[i] = static_cast<char>(0xFF);
  }

  static inline PowerCutBacking* sCurrent = nullptr;
  std::vector<char> fOwned;
  std::vector<char>* fMemory;
  long fCut = -1;
  long fCount = 0;
};

// ----- The internal flash over the host flash -----

#include "stores/BigEndian.h"
#include "stores/StoreManager.h"
#include "stores/flash/InternalFlash.h"

constexpr unsigned long kHostBlock = 131072;  // a bank is one 32-bit range of 128 KB erase blocks


inline TNewInternalFlash* StartInternalFlash(long& result) {
  TNewInternalFlash* flash = NewProtocolFrom<TNewInternalFlash>(TNewInternalFlash::kClassInfo);
  result = flash->Init(THeapAllocator::GetGlobalAllocator());
  return flash;
}

inline void DeleteFlash(TNewInternalFlash*& flash) {
  if (flash != nullptr) flash->GlueDelete();
  flash = nullptr;
}

// Physical block p of the internal flash lies one block into the host flash (the first is reserved).
inline char* PhysicalBlockBytes(unsigned long p) {
  return FlashBase() + (p + 1) * kHostBlock;
}

inline std::pair<unsigned long, unsigned long> PhysicalTag(unsigned long p) {
  return {GetBigEndian16(PhysicalBlockBytes(p)), GetBigEndian16(PhysicalBlockBytes(p) + 2)};
}

// Sets a tag in memory directly, as a flash left that way would hold it.
inline void SetPhysicalTag(unsigned long p, unsigned long number, unsigned long status) {
  PutBigEndian16(PhysicalBlockBytes(p), static_cast<uint16_t>(number));
  PutBigEndian16(PhysicalBlockBytes(p) + 2, static_cast<uint16_t>(status));
}

// The map is valid with one spare: every virtual block has its own physical block, and the spare is
// none of them.
inline void ExpectValidMap(TNewInternalFlash* flash) {
  std::vector<bool> used(flash->BlockCount(), false);
  ASSERT_LT(flash->SpareBlock(), flash->BlockCount());
  used[flash->SpareBlock()] = true;
  for (unsigned long v = 0; v + 1 < flash->BlockCount(); ++v) {
    unsigned long p = flash->PhysicalBlock(v);
    ASSERT_LT(p, flash->BlockCount()) << "virtual block " << v;
    EXPECT_FALSE(used[p]) << "physical block " << p << " twice";
    used[p] = true;
  }
}

// ----- The power-cut harness -----

// Runs `body(flash, startResult)` over an internal flash started on a copy of `start` (an existing
// flash) with the cut-th counted event and every later one dropped (cut -1: none). Answers the events
// counted by the start-up and the body together; `frozen` receives the memory as the cut left it (its
// memory is reused from run to run). The windows must be mapped (`MapInternalFlashWindows`) before.
template <class Body>
long RunWithCut(const std::vector<char>& start, long cut, std::vector<char>& frozen, Body body,
                long* startResult = nullptr) {
  long events = 0;
  frozen.assign(start.begin(), start.end());
  {
    PowerCutBacking backing(frozen);
    backing.CutAt(cut);
    EXPECT_EQ(backing.Open(true), 0);
    long result = 0;
    TNewInternalFlash* flash = StartInternalFlash(result);
    if (startResult != nullptr) *startResult = result;
    body(flash, result);
    DeleteFlash(flash);
    HostFlashClose();
    events = backing.Count();
  }
  return events;
}

// Opens the backing's memory as an existing flash and starts it. Answers the start-up's result; the
// flash is left running in `flash`.
inline long StartExisting(PowerCutBacking& backing, TNewInternalFlash*& flash) {
  EXPECT_EQ(backing.Open(true), 0);
  long result = 0;
  flash = StartInternalFlash(result);
  return result;
}

// ----- The internal flash under the flash store -----

// The internal flash started over a host flash in memory (4 MB: 32 blocks, the first reserved, one
// spare), for tests that run the flash store on it under power cuts: each store erase rotates a block
// with the spare.
class InternalFlashRig {
 public:
  // Over a copy of `bytes`, an existing flash; over erased memory, a new one, when empty.
  explicit InternalFlashRig(std::vector<char> bytes = {})
      : fExisted(!bytes.empty()),
        fMemory(fExisted ? std::move(bytes) : std::vector<char>(4194304, static_cast<char>(0xFF))),
        fBacking(fMemory) {
    EXPECT_EQ(fBacking.Open(fExisted), 0);
    long result = 0;
    fFlash = StartInternalFlash(result);
  }
  ~InternalFlashRig() {
    DeleteFlash(fFlash);
    HostFlashClose();
  }
  InternalFlashRig(const InternalFlashRig&) = delete;
  InternalFlashRig& operator=(const InternalFlashRig&) = delete;

  TFlash* Flash() { return fFlash; }
  // Words written and erases, counted by the backing; from the cut-th on nothing is applied.
  long Events() const { return fBacking.Count(); }
  void CutAt(long events) { fBacking.CutAt(events); }
  std::vector<char> Take() { return fMemory; }

  // The flash's windows, mapped once before any rig starts; answers the memory as the mapping left
  // it, an erased flash that was never started.
  static std::vector<char> MapWindows() {
    PowerCutBacking backing(4194304);
    EXPECT_EQ(backing.Open(false), 0);
    EXPECT_EQ(MapInternalFlashWindows(), 0);
    std::vector<char> fresh = backing.Memory();
    HostFlashClose();
    return fresh;
  }
  // Closes the host flash and clears the sections afterwards.
  static void UnmapWindows() {
    HostFlashClose();
    HostClearSections();
  }

 private:
  bool fExisted;
  std::vector<char> fMemory;
  PowerCutBacking fBacking;
  TNewInternalFlash* fFlash = nullptr;
};
