// What the cursive data tests share: prototype tables written from a list of descriptors, ROM data of
// the tests' own installed in place of charsetinforesources, and a fixture that leaves no RAM data,
// learning data or handle behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "objects/ObjectFiles.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/LearningData.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace CursiveDataTestSupport {

using Bytes = std::vector<uint8_t>;

struct SVariant {
  uint8_t elements = 1;
  uint8_t state = 0;
  uint8_t flags = 0x20;  // active in letter set 2
  uint8_t positionLow = 0;
  uint8_t positionHigh = 0;
};

struct SDescriptor {
  uint8_t sizeClass = 0;
  std::vector<SVariant> variants;
};

inline SDescriptor Variants(int count, uint8_t firstState = 0, uint8_t group = 0) {
  SDescriptor descriptor;
  for (int v = 0; v < count; ++v) {
    SVariant variant;
    variant.state = static_cast<uint8_t>((firstState + v) & 7);
    variant.flags = static_cast<uint8_t>(0x20 | (group << 1));
    descriptor.variants.push_back(variant);
  }
  return descriptor;
}

// A prototype table (without the 4-byte header): 256 offsets, then the descriptors with their
// elements (76 bytes each, filled with the element's index).
inline Bytes PrototypeTable(const std::map<int, SDescriptor>& descriptors) {
  Bytes table(4 * 256, 0);
  for (const auto& [code, descriptor] : descriptors) {
    uint32_t offset = static_cast<uint32_t>(table.size());
    table[4 * code] = static_cast<uint8_t>(offset >> 24);
    table[4 * code + 1] = static_cast<uint8_t>(offset >> 16);
    table[4 * code + 2] = static_cast<uint8_t>(offset >> 8);
    table[4 * code + 3] = static_cast<uint8_t>(offset);
    Bytes record(84, 0);
    record[0] = static_cast<uint8_t>(descriptor.variants.size());
    record[1] = descriptor.sizeClass;
    long elements = 0;
    for (size_t v = 0; v < descriptor.variants.size() && v < 16; ++v) {
      const SVariant& variant = descriptor.variants[v];
      record[4 + v] = variant.elements;
      record[20 + v] = variant.state;
      record[36 + v] = variant.flags;
      record[52 + v] = variant.positionLow;
      record[68 + v] = variant.positionHigh;
      elements += variant.elements;
    }
    table.insert(table.end(), record.begin(), record.end());
    for (long e = 0; e < elements; ++e)
      table.insert(table.end(), 76, static_cast<uint8_t>(e));
  }
  return table;
}

inline Bytes WithHeader(const Bytes& data) {
  Bytes out(4, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A rules container with `constants` constants and the constants table at root offset 48.
inline Bytes RulesContainer(uint16_t constants = 0) {
  Bytes data(16 + 48 + 2 * constants, 0);
  data[12] = static_cast<uint8_t>(constants >> 8);
  data[13] = static_cast<uint8_t>(constants);
  data[31] = 48;
  return data;
}

inline Ref MakeBinary(const Bytes& bytes) {
  RefVar rawClass(Intern("raw"));
  RefVar binary(AllocateBinary(rawClass, static_cast<long>(bytes.size())));
  if (!bytes.empty()) std::memcpy(BinaryData(binary.Get()), bytes.data(), bytes.size());
  return binary.Get();
}

inline Bytes BytesOf(Ref binary) {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(BinaryData(binary));
  return Bytes(data, data + Length(binary));
}

class CursiveDataTest : public ObjectSystemTest {
 protected:
  // The ROM objects a test boots from (none: the object system starts without them).
  virtual const char* ROMObjectsFile() const { return nullptr; }
  void SetUp() override {
    ObjectSystemTest::SetUp();
    if (const char* file = ROMObjectsFile()) {
      ASSERT_EQ(ImportBuiltObjectsFromFile(file), 0) << file;
    }
    InitObjects();
    SetROMPrototypes({});
  }
  void TearDown() override {
    {
      RefVar nil(NILREF);
      RefVar self(NILREF);
      for (int kind = 0; kind < 3; ++kind) {
        RefVar selector(MAKEINT(kind));
        FSetRamQuilData(self, nil, selector);
      }
    }
    QMFreeAllLearningData();
    gQuilRamData = SQuilRamData{};
    SetCursiveROMDataForTesting(nullptr);
    ObjectSystemTest::TearDown();
  }

  void SetROMPrototypes(const std::map<int, SDescriptor>& descriptors) {
    fHeader = Bytes(140, 0);
    for (size_t k = 0; k < fHeader.size(); ++k)
      fHeader[k] = static_cast<uint8_t>(k);
    fMain = PrototypeTable(descriptors);
    fTrigrams = Bytes(kTriadsTableSize, 7);
    fRules = RulesContainer(2);
    InstallROM();
  }
  void InstallROM() {
    fROM = SCursiveROMData{fHeader.data(),   static_cast<long>(fHeader.size()),
                           fMain.data(),     static_cast<long>(fMain.size()),
                           fTrigrams.data(), static_cast<long>(fTrigrams.size()),
                           fRules.data(),    static_cast<long>(fRules.size())};
    SetCursiveROMDataForTesting(&fROM);
  }

  // "FSetRamQuilData" and "FGetRamQuilData" as scripts call them.
  static long SetRam(const Bytes* data, long selector) {
    RefVar self(NILREF);
    RefVar value(data != nullptr ? MakeBinary(*data) : NILREF);
    RefVar sel(MAKEINT(selector));
    return static_cast<long>(RINT(FSetRamQuilData(self, value, sel)));
  }
  static Ref GetRam(long selector) {
    RefVar self(NILREF);
    RefVar sel(MAKEINT(selector));
    return FGetRamQuilData(self, sel);
  }

  Bytes fHeader;
  Bytes fMain;
  Bytes fTrigrams;
  Bytes fRules;
  SCursiveROMData fROM{};
};

// A prototype header loaded and locked for the time of a scope.
class LockedDTE {
 public:
  LockedDTE() {
    EXPECT_EQ(ReadDteResource(nullptr, 0, &fHandle, nullptr, false), 0);
    if (fHandle != nullptr) {
      fDTI = static_cast<DTIHeader*>(HWRMemoryLockHandle(fHandle));
      dti_lock(fDTI);
    }
  }
  ~LockedDTE() {
    if (fDTI != nullptr) dti_unlock(fDTI);
    dti_unload(&fHandle);
  }
  LockedDTE(const LockedDTE&) = delete;
  LockedDTE& operator=(const LockedDTE&) = delete;
  DTIHeader* dti() { return fDTI; }
  Handle handle() { return fHandle; }

 private:
  Handle fHandle = nullptr;
  DTIHeader* fDTI = nullptr;
};

}  // namespace CursiveDataTestSupport
