// The jump tables, the glue table built from them, the name index for registration (made when
// the table is compiled) and the private glue list. Everything else is made on first use and lives for
// the process; it is used only by the task that holds the kernel's baton or by the command-line thread.
#include "packages/native/GlueTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "interpreter/NativeBinding.h"

#define VELTOR_GLUE_JOIN2(a, b) a##b
#define VELTOR_GLUE_JOIN(a, b) VELTOR_GLUE_JOIN2(a, b)
// Every row's name in one object, a member for each line of the rows (public rows and private rows
// lie on lines of their own), so that a row holds its name's offset.
struct SGlueRowNames {
#define VELTOR_PUBLIC_ROW(offset, name, address) char VELTOR_GLUE_JOIN(n, __LINE__)[sizeof name];
#define VELTOR_PRIVATE_ROW(address, name) char VELTOR_GLUE_JOIN(n, __LINE__)[sizeof name];
#include "packages/native/GlueRows.inc"
#undef VELTOR_PRIVATE_ROW
#undef VELTOR_PUBLIC_ROW
};
constexpr SGlueRowNames kGlueRowNames = {
#define VELTOR_PUBLIC_ROW(offset, name, address) name,
#define VELTOR_PRIVATE_ROW(address, name) name,
#include "packages/native/GlueRows.inc"
#undef VELTOR_PRIVATE_ROW
#undef VELTOR_PUBLIC_ROW
};
#define VELTOR_GLUE_NAME_AT static_cast<unsigned int>(offsetof(SGlueRowNames, VELTOR_GLUE_JOIN(n, __LINE__)))

constexpr PublicJumpRow kPublicJumpTable[] = {
#define VELTOR_PUBLIC_ROW(offset, name, address) {offset, VELTOR_GLUE_NAME_AT, address},
#include "packages/native/GlueRows.inc"
#undef VELTOR_PUBLIC_ROW
};
const size_t kPublicJumpTableCount = sizeof kPublicJumpTable / sizeof kPublicJumpTable[0];

const PrivateJumpRow kPrivateJumpTable[] = {
#define VELTOR_PRIVATE_ROW(address, name) {address, VELTOR_GLUE_NAME_AT},
#include "packages/native/GlueRows.inc"
#undef VELTOR_PRIVATE_ROW
};
const size_t kPrivateJumpTableCount = sizeof kPrivateJumpTable / sizeof kPrivateJumpTable[0];
#undef VELTOR_GLUE_NAME_AT
#undef VELTOR_GLUE_JOIN
#undef VELTOR_GLUE_JOIN2

const char* PublicJumpRow::Name() const {
  return reinterpret_cast<const char*>(&kGlueRowNames) + nameAt;
}

const char* PrivateJumpRow::Name() const {
  return reinterpret_cast<const char*>(&kGlueRowNames) + nameAt;
}

namespace {

// The smallest power of two at least twice the handheld's public slot count.
constexpr uint32_t kGlueNameBuckets = 8192;

// A name's bucket by `NativeHostNameHash` (eight bytes at a time), the same when the table is compiled
// and at run time.
constexpr uint32_t NameBucket(const char* name) {
  return NativeHostNameHash(name) & (kGlueNameBuckets - 1);
}

// The name index over the public rows, made when the table is compiled: bucket values are a row index
// + 1 (0 for none), and each row's chain value the next row index + 1 of the same bucket. Inserted
// from the last row to the first, so that each chain lists its rows in table order.
// The public rows' names for the index alone (evaluated when the table is compiled, never stored).
constexpr const char* kPublicRowNames[] = {
#define VELTOR_PUBLIC_ROW(offset, name, address) name,
#include "packages/native/GlueRows.inc"
#undef VELTOR_PUBLIC_ROW
};

struct SGlueNameIndex {
  std::array<uint32_t, kGlueNameBuckets> buckets{};
  std::array<uint32_t, std::size(kPublicJumpTable)> chain{};
};
constexpr SGlueNameIndex kGlueNameIndex = [] {
  SGlueNameIndex index;
  for (size_t i = std::size(kPublicJumpTable); i-- > 0;) {
    uint32_t bucket = NameBucket(kPublicRowNames[i]);
    index.chain[i] = index.buckets[bucket];
    index.buckets[bucket] = static_cast<uint32_t>(i + 1);
  }
  return index;
}();

struct GlueState {
  std::vector<GlueEntry> entries;  // one per public row, and one more
  struct PrivateGlue {
    const char* name;
    RegisteredGlue glue;
  };
  std::vector<PrivateGlue> privateGlue;
  bool built = false;
};

GlueState& Glue() {
  static auto* state = new GlueState;
  return *state;
}

// Calls visit(row index) for every public row with the name, in table order.
template <typename Visit>
void ForEachPublicRowNamed(const char* name, Visit visit) {
  for (uint32_t link = kGlueNameIndex.buckets[NameBucket(name)]; link != 0;
       link = kGlueNameIndex.chain[link - 1])
    if (std::strcmp(kPublicJumpTable[link - 1].Name(), name) == 0) visit(link - 1);
}

}  // namespace

void InitGlue() {
  GlueState& state = Glue();
  if (state.built) return;
  state.built = true;
  state.entries.assign(kPublicJumpTableCount + 1, GlueEntry{});
  for (auto group : {ObjectGlueRows, InterpreterGlueRows, CLibraryGlueRows}) {
    size_t count = 0;
    const BuiltInGlueRow* rows = group(&count);
    for (size_t k = 0; k < count; ++k) {
      bool found = false;
      ForEachPublicRowNamed(rows[k].name, [&](size_t row) {
        state.entries[row].name = rows[k].name;
        state.entries[row].builtIn = rows[k].glue;
        found = true;
      });
      if (!found) std::fprintf(stderr, "[armcpu] %s is not in the public jump table\n", rows[k].name);
    }
  }
}

const GlueEntry* GlueAtSlot(unsigned int slot) {
  InitGlue();
  return slot < kPublicJumpTableCount ? &Glue().entries[slot] : nullptr;
}

const PrivateJumpRow* PrivateRowAt(unsigned int address) {
  size_t low = 0, high = kPrivateJumpTableCount;
  while (low < high) {
    size_t middle = low + (high - low) / 2;
    if (kPrivateJumpTable[middle].romAddress < address)
      low = middle + 1;
    else
      high = middle;
  }
  return low < kPrivateJumpTableCount && kPrivateJumpTable[low].romAddress == address
             ? &kPrivateJumpTable[low]
             : nullptr;
}

const PublicJumpRow* PublicRowWithROMAddress(unsigned int address) {
  for (size_t i = 0; i < kPublicJumpTableCount; ++i)
    if (kPublicJumpTable[i].romAddress == address) return &kPublicJumpTable[i];
  return nullptr;
}

const PublicJumpRow* PublicRowAtOffset(unsigned int offset) {
  // Offsets run without gaps, so the row of an offset is its index.
  size_t index = offset / 4;
  if (offset % 4 != 0 || index >= kPublicJumpTableCount || kPublicJumpTable[index].offset != offset)
    return nullptr;
  return &kPublicJumpTable[index];
}

RegisteredGlue PrivateGlueNamed(const char* name) {
  auto& list = Glue().privateGlue;
  for (size_t i = list.size(); i-- > 0;)
    if (std::strcmp(list[i].name, name) == 0) return list[i].glue;
  return nullptr;
}

bool ARMRegisterGlue(const char* name, RegisteredGlue glue) {
  InitGlue();
  GlueState& state = Glue();
  bool found = false;
  ForEachPublicRowNamed(name, [&](size_t row) {
    state.entries[row].name = name;
    state.entries[row].registered = glue;
    found = true;
  });
  if (found) return true;
  state.privateGlue.push_back(GlueState::PrivateGlue{name, glue});
  for (size_t i = 0; i < kPrivateJumpTableCount; ++i)
    if (std::strcmp(kPrivateJumpTable[i].Name(), name) == 0) return true;
  return false;
}

long PackageNativeCPUEntryCount() {
  InitGlue();
  long count = 0;
  for (size_t i = 0; i < kPublicJumpTableCount; ++i)
    if (Glue().entries[i].builtIn != nullptr || Glue().entries[i].registered != nullptr) ++count;
  return count;
}

bool PackageNativeCPUAnswers(const char* name) {
  InitGlue();
  bool answered = false;
  ForEachPublicRowNamed(name, [&](size_t row) {
    const GlueEntry& entry = Glue().entries[row];
    if (entry.builtIn != nullptr || entry.registered != nullptr ||
        ResolveNativeFunction(kPublicJumpTable[row].romAddress, nullptr) != nullptr)
      answered = true;
  });
  if (!answered && PrivateGlueNamed(name) != nullptr) answered = true;
  return answered;
}
