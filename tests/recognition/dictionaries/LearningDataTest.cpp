// Learning data: the per-selection handles with their defaults from the ROM and RAM descriptors, the
// variant-state accessors and group functions, the comparison with fresh defaults, and the learning
// handle of tagged chunks against a model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <tuple>

#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"

namespace LearningDataTest {

using namespace CursiveDataTestSupport;

// Checks the learned state of letter variants, held in one handle per selection in
// gQuilRamData.learning, and the separate learning handles that collect tagged chunks. Reading a
// DTE resource gives a header, AllocLearnInfo attaches the selection's handle filled with
// defaults, and locking the header makes that data reachable through it. The accessors work on the
// locked header, so the order is read, allocate, lock, and the reverse at the end. A state row has
// 16 bytes for a symbol, starting with the space, with the state in the low three bits and a
// counter in the upper five. The chunk tests need none of this and pass their handle directly.
class LearningData : public CursiveDataTest {};

TEST_F(LearningData, DefaultsComeFromTheROMThenTheRAMDescriptor) {
  // As the expected values below show, Variants(count, first) gives variant k the state (first +
  // k) & 7.
  SDescriptor rom = Variants(3, 1);
  // Masked to three bits, 0x7E becomes 6, which is what a[2] must hold.
  rom.variants[2].state = 0x7E;  // only the state bits are taken
  SetROMPrototypes({{'a', rom}, {'b', Variants(14, 2)}, {' ', Variants(1, 5)}});
  Bytes ram =
      WithHeader(PrototypeTable({{'a', Variants(2, 4)}, {'b', Variants(4, 3)}, {'z', Variants(2, 6)}}));
  ASSERT_EQ(SetRam(&ram, 0), 0);
  Handle dte = nullptr;
  ASSERT_EQ(ReadDteResource(nullptr, 0, &dte, nullptr, false), 0);
  ASSERT_EQ(AllocLearnInfo(&dte, 0), 0);
  Handle handle = gQuilRamData.learning[0];
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(GetDTELearnInfoHandle(dte), handle);
  EXPECT_EQ(LHSize(handle), kLearnInfoSize);
  const uint8_t* data = static_cast<const uint8_t*>(GetQuilPtr(handle));
  // Rows start at the space, code 32, with 16 bytes each, so variant v of a symbol lies at (symbol
  // - 32) * 16 + v. For 'z' that is 90 * 16 = 1440, plus v.
  const uint8_t* a = data + ('a' - 32) * 16;
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 2);
  EXPECT_EQ(a[2], 6);
  EXPECT_EQ(a[3], 4);  // the RAM variants follow the ROM ones
  EXPECT_EQ(a[4], 5);
  // 'a' has three ROM and two RAM variants, so the sixth byte belongs to no variant and stays 0.
  EXPECT_EQ(a[5], 0);
  const uint8_t* b = data + ('b' - 32) * 16;
  EXPECT_EQ(b[13], (2 + 13) & 7);
  // 14 ROM variants leave room for two of the four RAM ones. The other two are dropped and must
  // not run into the next symbol's row.
  EXPECT_EQ(b[14], 3);  // as far as they fit in 16
  EXPECT_EQ(b[15], 4);
  EXPECT_EQ(data[0], 5);  // the space's row
  // 'z' is known from the RAM descriptor alone, so its variants start at the beginning of the row:
  // 6, then 7.
  EXPECT_EQ(data[('z' - 32) * 16 + 1], 7);
  for (long k = kLearnCapsOffset; k < kLearnInfoSize; ++k)
    EXPECT_EQ(data[k], 0) << k;
  // A second header shares the selection's handle.
  Handle other = nullptr;
  ASSERT_EQ(ReadDteResource(nullptr, 0, &other, nullptr, false), 0);
  ASSERT_EQ(AllocLearnInfo(&other, 0), 0);
  EXPECT_EQ(GetDTELearnInfoHandle(other), handle);
  dti_unload(&other);
  dti_unload(&dte);
}

TEST_F(LearningData, SelectionFourHasNoLearningDataAndFiveIsRefused) {
  Handle dte = nullptr;
  ASSERT_EQ(ReadDteResource(nullptr, 0, &dte, nullptr, false), 0);
  // Selection 4 has a slot, but allocating for it succeeds without creating a handle. From 5 on
  // the call fails.
  EXPECT_EQ(AllocLearnInfo(&dte, 4), 0);
  EXPECT_EQ(GetDTELearnInfoHandle(dte), nullptr);
  EXPECT_EQ(gQuilRamData.learning[4], nullptr);
  EXPECT_EQ(AllocLearnInfo(&dte, 5), 1);
  EXPECT_EQ(QMGetLetterSetInfo(5), nullptr);
  // Selection 1 has not been used in this test, so it needs a new handle and the forced failure
  // reaches the caller as 1. The failure is switched off again before the header is unloaded.
  HWRMemoryFailAllocation(1);
  EXPECT_EQ(AllocLearnInfo(&dte, 1), 1);
  HWRMemoryFailAllocation(0);
  dti_unload(&dte);
}

// Adds a letter with known groups and keeps the header locked during the test. A test that unlocks
// it must lock it again, because TearDown unlocks once more.
class LearnedStates : public LearningData {
 protected:
  void SetUp() override {
    LearningData::SetUp();
    // 'g': variants 0-1 in group 1 (letter set 2), 2 in group 1 (letter set 8 only), 3 in group 2.
    SDescriptor g = Variants(4, 2);
    // The high nibble of the flags carries the letter set, 2 or 8 here. 0x24 differs from 0x22 in
    // the low nibble alone, which puts variant 3 in another group. The default states of the four
    // variants are 2, 3, 4 and 5.
    g.variants[0].flags = 0x22;
    g.variants[1].flags = 0x22;
    g.variants[2].flags = 0x82;
    g.variants[3].flags = 0x24;
    // The prototypes have to be in place before the resource is read and the defaults are taken
    // from them.
    SetROMPrototypes({{'g', g}});
    ASSERT_EQ(ReadDteResource(nullptr, 0, &fDTE, nullptr, false), 0);
    ASSERT_EQ(AllocLearnInfo(&fDTE, 2), 0);
    fDTI = static_cast<DTIHeader*>(HWRMemoryLockHandle(fDTE));
    dti_lock(fDTI);
  }
  void TearDown() override {
    dti_unlock(fDTI);
    dti_unload(&fDTE);
    LearningData::TearDown();
  }
  Handle fDTE = nullptr;
  DTIHeader* fDTI = nullptr;
};

TEST_F(LearnedStates, StatesAndCountersOfVariants) {
  EXPECT_EQ(GetLearnInfoPtr(fDTI), GetQuilPtr(gQuilRamData.learning[2]));
  EXPECT_EQ(GetDTELearnInfoSize(fDTI), 2340);
  EXPECT_EQ(GetVarVex('g', 1, fDTI), 3);
  EXPECT_EQ(SetVarVex('g', 1, 6, fDTI), 0);
  // The counter has five bits, so 0x3F is kept as 0x1F. The byte becomes 0x1F << 3 | 6 = 254, with
  // the state set just before unharmed.
  EXPECT_EQ(SetVarCounter('g', 1, 0x3F, fDTI), 0);
  EXPECT_EQ(GetVarVex('g', 1, fDTI), 6);
  EXPECT_EQ(GetLearnInfoPtr(fDTI)[('g' - 32) * 16 + 1], 0x1F << 3 | 6);
  // 'g' has variants 0 to 3. Reading past them gives -1 and writing gives 1, and the same holds
  // for a letter without prototypes.
  EXPECT_EQ(GetVarVex('g', 4, fDTI), -1);
  EXPECT_EQ(SetVarVex('g', 4, 1, fDTI), 1);
  EXPECT_EQ(SetVarCounter('h', 0, 1, fDTI), 1);
  EXPECT_EQ(GetVarVex('h', 0, fDTI), -1);
}

TEST_F(LearnedStates, GroupStatesFollowLetterSetAndGroup) {
  // The arguments after the letter are group and letter set. Group 1 in set 2 covers variants 0
  // and 1 with states 2 and 3 and answers 2, while in set 8 it is variant 2 alone, with 4.
  EXPECT_EQ(GetVariantState('g', 1, 2, fDTI), 2);
  EXPECT_EQ(GetVariantState('g', 1, 8, fDTI), 4);
  EXPECT_EQ(GetVariantState('g', 2, 2, fDTI), 5);
  EXPECT_EQ(GetVariantState('g', 3, 2, fDTI), -1);
  struct Case {
    int state;
    int counter;
  };
  // Setting a group's state also resets its counters to a value chosen by the state: 0 for 0 and
  // 2, 15 for 3 and 6, 31 for 7. State 6 therefore stores 15 << 3 | 6 = 126 in both variants.
  for (Case c : {Case{0, 0}, Case{2, 0}, Case{3, 15}, Case{6, 15}, Case{7, 31}}) {
    EXPECT_EQ(SetVariantState('g', 1, c.state, 2, fDTI), 0);
    const uint8_t* row = GetLearnInfoPtr(fDTI) + ('g' - 32) * 16;
    EXPECT_EQ(row[0], c.counter << 3 | c.state) << c.state;
    EXPECT_EQ(row[1], c.counter << 3 | c.state) << c.state;
    EXPECT_EQ(row[2] & 7, 4) << c.state;  // not active in letter set 2
  }
  EXPECT_EQ(SetDteVariantState('g', 4, 1, 2, fDTI), -1);
  // Reads back the 7 left by the last round of the loop, since the refused call for group 4
  // changed nothing.
  EXPECT_EQ(GetDteVariantState('g', 1, 2, fDTI), 7);
}

TEST_F(LearnedStates, MinimumGroupStateReadsTheLockedHeaderOfTheControlBlock) {
  rc_type rc{};
  // The field takes the address of the locked header here, not its handle.
  rc.dte = fDTI;
  SetVarVex('g', 2, 1, fDTI);
  // The number is a variant, and the answer is the lowest state in that variant's group. Variant 0
  // shares group 1 with variant 2, just lowered to 1, although their letter sets differ. Variant 3
  // is alone with 5, variant 9 does not exist, and a letter without prototypes gives 7.
  EXPECT_EQ(GetMinGroupVex('g', 0, &rc), 1);
  EXPECT_EQ(GetMinGroupVex('g', 3, &rc), 5);
  EXPECT_EQ(GetMinGroupVex('g', 9, &rc), -1);
  EXPECT_EQ(GetMinGroupVex('k', 0, &rc), 7);
}

TEST_F(LearnedStates, LetterSetInfoIsReportedOnlyWhenItDiffersFromTheDefaults) {
  Handle handle = gQuilRamData.learning[2];
  EXPECT_EQ(QMLetterSetInfoUnchanged(handle, 2), 1);
  // Null here means nothing worth reporting. The handle stays in its slot, as the next check
  // shows.
  EXPECT_EQ(QMGetLetterSetInfo(2), nullptr);
  EXPECT_EQ(gQuilRamData.learning[2], handle);
  SetVarVex('g', 0, 7, fDTI);
  EXPECT_EQ(QMLetterSetInfoUnchanged(handle, 2), 0);
  EXPECT_EQ(QMGetLetterSetInfo(2), handle);
  // Asking about a selection that has no data does not create any.
  EXPECT_EQ(QMGetLetterSetInfo(3), nullptr);
  EXPECT_EQ(gQuilRamData.learning[3], nullptr);
}

TEST_F(LearnedStates, FreeingAllLearningDataClearsTheWordsAndTheHeaderLetsGo) {
  // Unlocking takes the header's pointer to the learning data away, so the handle is not in use
  // when it is freed.
  dti_unlock(fDTI);
  QMFreeAllLearningData();
  for (Handle handle : gQuilRamData.learning)
    EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(gQuilRamData.orthoDb, nullptr);
  // The header no longer reaches the freed handle.
  dti_lock(fDTI);
  EXPECT_EQ(GetLearnInfoPtr(fDTI), nullptr);
  EXPECT_EQ(GetVarVex('g', 0, fDTI), -1);
  // Without learning data the two calls that write defaults fail with different codes, 1 and -1.
  EXPECT_EQ(SetDefVexes(fDTI), 1);
  EXPECT_EQ(SetDefaultsWeights(fDTI), -1);
}

TEST_F(LearnedStates, DefaultsCanBeRestored) {
  SetVarVex('g', 0, 7, fDTI);
  // Written directly, since this area lies beyond the variant rows. Restoring must clear it as
  // well as bring variant 0 back to 2.
  GetLearnInfoPtr(fDTI)[kLearnCapsOffset + 3] = 9;
  EXPECT_EQ(SetDefaultsWeights(fDTI), 0);
  EXPECT_EQ(GetVarVex('g', 0, fDTI), 2);
  EXPECT_EQ(GetLearnInfoPtr(fDTI)[kLearnCapsOffset + 3], 0);
}

TEST_F(LearningData, TheControlBlockHoldsTheLockedHeaderWhileAWordIsRecognized) {
  Handle dte = nullptr;
  ASSERT_EQ(ReadDteResource(nullptr, 0, &dte, nullptr, false), 0);
  ASSERT_EQ(AllocLearnInfo(&dte, 0), 0);
  rc_type rc{};
  rc.dte = dte;
  SGCSavedHandles saved{};
  // While locked, rc.dte holds the header's address in place of the handle, and the handle is kept
  // in saved. The unlock call needs the same saved structure to put it back.
  ASSERT_EQ(GCLockDTEAndLearningData(&rc, &saved), 1);
  auto* dti = static_cast<DTIHeader*>(rc.dte);
  EXPECT_EQ(dti, GetQuilPtr(dte));
  EXPECT_NE(dti->learnData, nullptr);
  EXPECT_NE(dti->rules, nullptr);
  GCUnlockDTEAndLearningData(&rc, &saved);
  EXPECT_EQ(rc.dte, dte);
  EXPECT_EQ(dti->learnData, nullptr);
  EXPECT_EQ(dti->rules, nullptr);
  // With no header to lock the answer is 0, and the field stays null.
  rc.dte = nullptr;
  EXPECT_EQ(GCLockDTEAndLearningData(&rc, &saved), 0);
  EXPECT_EQ(rc.dte, nullptr);
  dti_unload(&dte);
}

// ----- Learning handles -----

using Key = std::tuple<uint32_t, uint32_t, uint32_t>;
constexpr uint32_t kTRAC = 0x54524143;
constexpr uint32_t kXRDA = 0x58524441;
constexpr uint32_t kANSW = 0x414E5357;

TEST_F(LearningData, LearningHandlesAgreeWithAModel) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(155);
  const uint32_t tags[] = {0x54524143, 0x58524441, 0x52574720, 0x414E5357};
  const uint32_t versions[] = {kLearnVersionTag, 0x30303032};
  for (int round = 0; round < 40; ++round) {
    std::map<Key, Bytes> model;
    // The map sorts by key, so the order of insertion is kept apart: a wildcard lookup must return
    // the earliest entry added that matches.
    std::vector<Key> order;
    Handle handle = nullptr;
    for (int step = 0; step < 30; ++step) {
      // There are 4 * 2 * 3 = 24 possible keys, few enough for the 30 steps of a round to meet
      // duplicates.
      Key key{tags[random() % 4], versions[random() % 2], random() % 3};
      if (random() % 3 != 0) {
        // At least one byte, because an empty chunk is refused.
        Bytes data(1 + random() % 50);
        for (uint8_t& byte : data)
          byte = static_cast<uint8_t>(random());
        Handle before = handle;
        int result = LHAddEntry(&handle, std::get<0>(key), std::get<1>(key), std::get<2>(key), data.data(),
                                static_cast<long>(data.size()));
        if (model.count(key) != 0) {
          // A duplicate key leaves the handle and the stored data alone. A successful add stores a
          // different handle through the pointer, so a caller must not keep the old one.
          EXPECT_EQ(result, kLHExists);
          EXPECT_EQ(handle, before);
        } else {
          ASSERT_EQ(result, 0);
          EXPECT_NE(handle, before);  // a new handle every time
          model[key] = data;
          order.push_back(key);
        }
      }
      // Every entry is found; a wildcard finds the first in order that matches.
      const void* bytes = LHLock(handle);
      long size = LHSize(handle);
      for (const auto& [k, data] : model) {
        const uint8_t* address;
        long length;
        ASSERT_EQ(LHFindEntry(bytes, size, std::get<0>(k), std::get<1>(k), std::get<2>(k), &address, &length),
                  0);
        EXPECT_EQ(Bytes(address, address + length), data);
      }
      uint32_t wantedVersion = versions[random() % 2];
      const Key* first = nullptr;
      for (const Key& k : order) {
        if (std::get<1>(k) == wantedVersion) {
          first = &k;
          break;
        }
      }
      const uint8_t* address;
      long length;
      int found =
          LHFindEntry(bytes, size, kLearnWildcardTag, wantedVersion, kLearnWildcardTag, &address, &length);
      if (first == nullptr) {
        // Before the first add there is no handle and the locked address is null, which has its
        // own code. In both failures the outputs are cleared.
        EXPECT_EQ(found, bytes == nullptr ? kLHNoData : kLHNotFound);
        EXPECT_EQ(address, nullptr);
        EXPECT_EQ(length, 0);
      } else {
        ASSERT_EQ(found, 0);
        EXPECT_EQ(Bytes(address, address + length), model[*first]);
      }
      if (handle != nullptr) {
        EXPECT_EQ(LHUnLock(handle), 0);
      }
    }
    HWRMemoryFreeHandle(handle);
  }
}

TEST_F(LearningData, LearningHandleLayout) {
  Handle handle = nullptr;
  const uint8_t first[] = {1, 2, 3};
  const uint8_t second[] = {9, 8};
  ASSERT_EQ(LHAddEntry(&handle, kTRAC, kLearnVersionTag, 0, first, 3), 0);
  // The handle holds a 4-byte count, then 20 bytes per entry (three key words, offset and length),
  // then the data with no padding.
  EXPECT_EQ(LHSize(handle), 4 + 20 + 3);
  ASSERT_EQ(LHAddEntry(&handle, kXRDA, kLearnVersionTag, 0, second, 2), 0);
  EXPECT_EQ(LHSize(handle), 4 + 40 + 5);
  const auto* words = static_cast<const uint32_t*>(GetQuilPtr(handle));
  EXPECT_EQ(words[0], 2u);
  // The directory grows to 4 + 2 * 20 = 44 bytes, so the first entry's offset goes from 24 to 44.
  // The second entry's data follows its three bytes, at 47.
  EXPECT_EQ(words[4], 44u);  // the first entry's data moved by 20
  EXPECT_EQ(words[5], 3u);
  EXPECT_EQ(words[9], 47u);  // the new data after the last old entry's
  EXPECT_EQ(words[10], 2u);
  // The key is already present, yet the answer is no-data and not exists, so the arguments are
  // checked before the directory.
  EXPECT_EQ(LHAddEntry(&handle, kXRDA, kLearnVersionTag, 0, second, 0), kLHNoData);
  EXPECT_EQ(LHAddEntry(&handle, kXRDA, kLearnVersionTag, 0, nullptr, 2), kLHNoData);
  EXPECT_EQ(LHUnLock(nullptr), kLHNoData);
  HWRMemoryFreeHandle(handle);
}

TEST_F(LearningData, MalformedLearningHandlesAreAnsweredNotRead) {
  auto words = [](std::vector<uint32_t> w) {
    Bytes bytes(w.size() * 4);
    std::memcpy(bytes.data(), w.data(), bytes.size());
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes data;
  };
  // The second to fourth cases have 28 bytes and one entry, so their directory ends at 24. The
  // first claims 1000 entries in 24 bytes. An end of 24 + 400 lies outside, and an offset of 4
  // points back into the directory. 0xFFFFFFF0 + 0x20 wraps to 0x10 in 32 bits and would pass a
  // plain comparison of the end with the size. Three bytes can't even hold the count.
  const Case cases[] = {
      {"directory past the end", words({1000, kTRAC, kLearnVersionTag, 0, 24, 4})},
      {"entry past the end", words({1, kTRAC, kLearnVersionTag, 0, 24, 400, 7})},
      {"entry inside the directory", words({1, kTRAC, kLearnVersionTag, 0, 4, 4, 7})},
      {"offset wraps", words({1, kTRAC, kLearnVersionTag, 0, 0xFFFFFFF0, 0x20, 7})},
      {"too short", Bytes(3, 0)},
  };
  for (const Case& c : cases) {
    // Both outputs start with values that look valid, so the checks below prove that a failed
    // lookup clears them. The tag matches the entry in the directory, so the refusal is due to its
    // bounds.
    const uint8_t* address = c.data.data();
    long size = 5;
    EXPECT_EQ(LHFindEntry(c.data.data(), static_cast<long>(c.data.size()), kTRAC, kLearnWildcardTag,
                          kLearnWildcardTag, &address, &size),
              kLHNotFound)
        << c.what;
    EXPECT_EQ(address, nullptr) << c.what;
    EXPECT_EQ(size, 0) << c.what;
    // Nor is such a handle extended.
    Handle handle = HWRMemoryAllocHandle(c.data.size());
    std::memcpy(GetQuilPtr(handle), c.data.data(), c.data.size());
    const uint8_t one = 1;
    // This tag occurs in none of the cases, so the refusal can't come from a duplicate key.
    EXPECT_EQ(LHAddEntry(&handle, kANSW, kLearnVersionTag, 0, &one, 1), kLHNotFound) << c.what;
    HWRMemoryFreeHandle(handle);
  }
  const uint8_t* address;
  long size;
  EXPECT_EQ(LHFindEntry(nullptr, 0, 0, 0, 0, &address, &size), kLHNoData);
}

}  // namespace LearningDataTest
