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
// The smallest power of two at least twice the private rows' count.
constexpr uint32_t kPrivateNameBuckets = 1024;

// The public and the private rows' names for their indexes alone (evaluated when the table is
// compiled, never stored).
constexpr const char* kPublicRowNames[] = {
#define VELTOR_PUBLIC_ROW(offset, name, address) name,
#include "packages/native/GlueRows.inc"
#undef VELTOR_PUBLIC_ROW
};
constexpr const char* kPrivateRowNames[] = {
#define VELTOR_PRIVATE_ROW(address, name) name,
#include "packages/native/GlueRows.inc"
#undef VELTOR_PRIVATE_ROW
};
static_assert(2 * std::size(kPrivateRowNames) <= kPrivateNameBuckets);

// A name index over rows, made when the table is compiled: a name's bucket is its
// `NativeHostNameHash` (eight bytes at a time, the same when the table is compiled and at run time)
// modulo the bucket count; bucket values are a row index + 1 (0 for none), and each row's chain value
// the next row index + 1 of the same bucket. Inserted from the last row to the first, so that each
// chain lists its rows in table order. Each row's name's hash and length are kept beside it
// (`NativeHostNameKey`), so that a chain is walked comparing names only where both agree.
template <size_t Rows, uint32_t Buckets>
struct SGlueNameIndex {
  std::array<uint32_t, Buckets> buckets{};
  std::array<uint32_t, Rows> chain{};
  std::array<uint64_t, Rows> keys{};
};
template <uint32_t Buckets, size_t Rows>
constexpr SGlueNameIndex<Rows, Buckets> MakeNameIndex(const char* const (&names)[Rows]) {
  SGlueNameIndex<Rows, Buckets> index;
  for (size_t i = Rows; i-- > 0;) {
    auto length = static_cast<uint32_t>(__builtin_strlen(names[i]));
    uint32_t hash = NativeHostNameHash(names[i], length);
    uint32_t bucket = hash & (Buckets - 1);
    index.chain[i] = index.buckets[bucket];
    index.buckets[bucket] = static_cast<uint32_t>(i + 1);
    index.keys[i] = NativeHostNameKey(hash, length);
  }
  return index;
}
constexpr auto kGlueNameIndex = MakeNameIndex<kGlueNameBuckets>(kPublicRowNames);
constexpr auto kPrivateNameIndex = MakeNameIndex<kPrivateNameBuckets>(kPrivateRowNames);

// Calls visit(row index) for every row with the name that the index and rows hold, in table order.
template <typename Index, typename Rows, typename Visit>
void ForEachRowNamed(const Index& index, const Rows& rows, uint32_t buckets, SHostName name, Visit visit) {
  uint64_t key = name.Key();
  for (uint32_t link = index.buckets[name.hash & (buckets - 1)]; link != 0; link = index.chain[link - 1])
    if (index.keys[link - 1] == key && std::strcmp(rows[link - 1].Name(), name.text) == 0) visit(link - 1);
}

template <typename Visit>
void ForEachPublicRowNamed(SHostName name, Visit visit) {
  ForEachRowNamed(kGlueNameIndex, kPublicJumpTable, kGlueNameBuckets, name, visit);
}

bool PrivateRowNamed(SHostName name) {
  bool found = false;
  ForEachRowNamed(kPrivateNameIndex, kPrivateJumpTable, kPrivateNameBuckets, name, [&](size_t) { found = true; });
  return found;
}

struct GlueState {
  std::vector<GlueEntry> entries;  // one per public row, and one more, once built
  // Glue registered for public rows before the table was built, in the order registered: the table
  // takes it when it is built (most programs never call through a slot, and never build it).
  struct EarlyGlue {
    uint32_t row;
    const char* name;
    RegisteredGlue glue;
  };
  std::vector<EarlyGlue> early;
  struct PrivateGlue {
    const char* name;
    RegisteredGlue glue;
  };
  std::vector<PrivateGlue> privateGlue;
  bool built = false;
};

// Room for the glue a start-up registers (about 130 rows, most of them early), taken at once rather
// than by each doubling on the way.
constexpr size_t kEarlyGlueRoom = 192;
constexpr size_t kPrivateGlueRoom = 32;

GlueState& Glue() {
  static auto* state = [] {
    auto* made = new GlueState;
    made->early.reserve(kEarlyGlueRoom);
    made->privateGlue.reserve(kPrivateGlueRoom);
    return made;
  }();
  return *state;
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
      ForEachPublicRowNamed(SHostName(rows[k].name), [&](size_t row) {
        state.entries[row].name = rows[k].name;
        state.entries[row].builtIn = rows[k].glue;
        found = true;
      });
      if (!found) std::fprintf(stderr, "[armcpu] %s is not in the public jump table\n", rows[k].name);
    }
  }
  for (const GlueState::EarlyGlue& glue : state.early) {
    state.entries[glue.row].name = glue.name;
    state.entries[glue.row].registered = glue.glue;
  }
  state.early.clear();
  state.early.shrink_to_fit();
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

bool ARMRegisterGlue(SHostName name, RegisteredGlue glue) {
  GlueState& state = Glue();
  bool found = false;
  ForEachPublicRowNamed(name, [&](size_t row) {
    if (state.built) {
      state.entries[row].name = name.text;
      state.entries[row].registered = glue;
    } else {
      state.early.push_back(GlueState::EarlyGlue{static_cast<uint32_t>(row), name.text, glue});
    }
    found = true;
  });
  if (found) return true;
  state.privateGlue.push_back(GlueState::PrivateGlue{name.text, glue});
  return PrivateRowNamed(name);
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
  ForEachPublicRowNamed(SHostName(name), [&](size_t row) {
    const GlueEntry& entry = Glue().entries[row];
    if (entry.builtIn != nullptr || entry.registered != nullptr ||
        ResolveNativeFunction(kPublicJumpTable[row].romAddress, nullptr) != nullptr)
      answered = true;
  });
  if (!answered && PrivateGlueNamed(name) != nullptr) answered = true;
  return answered;
}
