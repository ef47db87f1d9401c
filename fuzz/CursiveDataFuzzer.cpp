// Fuzzes the readers of the cursive recognizer's data that scripts can hand it: the input's first byte
// chooses a learning handle (searched with tags from the input, then extended), a prototype table
// (checked, and when sound read through every variant accessor and turned into default learning data)
// or a rules container (its header made). Nothing may read outside the input's bytes, and a learning
// handle that is extended must still find all its old entries.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzReader.h"
#include "base/Memory.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/LearningData.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void FuzzLearningHandle(const uint8_t* data, size_t size) {
  FuzzReader reader{data, size < 8 ? size : 8};
  uint32_t tag = static_cast<uint32_t>(reader.Word());
  uint32_t version = static_cast<uint32_t>(reader.Word());
  if (size < 8) return;
  // A copy of exactly the handle's bytes, so that any read past them is caught.
  std::vector<uint8_t> bytes(data + 8, data + size);
  const uint8_t* address = nullptr;
  long length = -1;
  int found = LHFindEntry(bytes.data(), static_cast<long>(bytes.size()), tag, version, kLearnWildcardTag,
                          &address, &length);
  if (found == 0) {
    Check(address >= bytes.data() && length >= 0);
    Check(address + length <= bytes.data() + bytes.size());
  } else {
    Check(address == nullptr && length == 0);
  }
  Handle handle = HWRMemoryAllocHandle(bytes.size());
  if (handle == nullptr) return;
  if (!bytes.empty()) std::memcpy(GetQuilPtr(handle), bytes.data(), bytes.size());
  const uint8_t added[] = {1, 2, 3, 4, 5};
  if (LHAddEntry(&handle, 0x46555A5A, kLearnVersionTag, 0, added, sizeof added) == 0) {
    long newSize = LHSize(handle);
    const void* fresh = GetQuilPtr(handle);
    Check(LHFindEntry(fresh, newSize, 0x46555A5A, kLearnVersionTag, 0, &address, &length) == 0);
    Check(length == 5 && std::memcmp(address, added, 5) == 0);
    if (found == 0) {
      const uint8_t* again = nullptr;
      long againLength = 0;
      Check(LHFindEntry(fresh, newSize, tag, version, kLearnWildcardTag, &again, &againLength) == 0);
    }
  }
  HWRMemoryFreeHandle(handle);
}

void FuzzPrototypeTable(const uint8_t* data, size_t size) {
  std::vector<uint8_t> table(data, data + size);
  if (!PrototypeTableIsSound(table.data(), static_cast<long>(table.size()))) return;
  DTIHeader dti{};
  dti.mainTable = table.data();
  dti.mainSize = static_cast<long>(table.size());
  // The same table as the RAM one: the variants of both descriptors are numbered together.
  dti.ramTable = table.data();
  dti.ramSize = static_cast<long>(table.size());
  Handle handle = HWRMemoryAllocHandle(kLearnInfoSize);
  if (handle == nullptr) return;
  dti.learnHandle = handle;
  dti.learnData = static_cast<uint8_t*>(HWRMemoryLockHandle(handle));
  Check(SetDefaultsWeights(&dti) == 0);
  for (int code = 0; code < 256; ++code) {
    int count = GetNumVarsOfChar(code, &dti);
    Check(count >= 0 && count <= 16);
    for (int v = 0; v <= 16; ++v) {
      const uint8_t* descriptor = nullptr;
      int index = GetSymDescriptor(code, v, &descriptor, &dti);
      Check(index < 0 || (descriptor >= table.data() && descriptor + 84 <= table.data() + table.size()));
      GetVarGroup(code, v, &dti);
      GetVarRewcapAllow(code, v, &dti);
      CheckVarActive(code, v, 2, &dti);
      GetVarPosSize(code, v, &dti);
      SetVarVex(code, v, GetVarVex(code, v, &dti) + 1, &dti);
    }
    SetVariantState(code, 1, 3, 2, &dti);
    GetVariantState(code, 1, 2, &dti);
  }
  HWRMemoryFreeHandle(handle);
}

void FuzzRules(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rules(data, data + size);
  Handle handle = CreatePDFHeader(rules.data(), static_cast<long>(rules.size()));
  if (handle == nullptr) return;
  const auto* header = static_cast<const PDFHeader*>(GetQuilPtr(handle));
  const uint8_t* end = rules.data() + rules.size();
  Check(header->root <= end && header->constants <= end && header->weights <= end);
  HWRMemoryFreeHandle(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0:
      FuzzLearningHandle(data + 1, size - 1);
      break;
    case 1:
      FuzzPrototypeTable(data + 1, size - 1);
      break;
    default:
      FuzzRules(data + 1, size - 1);
      break;
  }
  return 0;
}
