// Power cuts under the internal flash. A backing counts every word written and every erase; from the
// k-th on it applies nothing, so the memory freezes as a cut at that moment would leave it. For every
// k over a seeded sequence of writes and rotations (and, where the frozen flash needs repairing at
// start-up, for every cut inside that repair too) the frozen memory is started again as an existing
// flash: its map is valid with one spare, every word written before the cut reads back, a block whose
// rotation was cut reads as before or erased, and a word being written at the cut reads old or new.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "stores/flash/FlashErrors.h"
#include "stores/flash/HostFlash.h"
#include "stores/flash/InternalFlash.h"
#include "tests/stores/flash/FlashTestSupport.h"

namespace power_cut_test {
namespace {

constexpr unsigned long k4MB = 4194304;
constexpr unsigned long kModelBlocks = 6;  // virtual blocks the sequence uses
constexpr unsigned long kBlocks = 31;

struct Step {
  bool erase;
  unsigned long block;
  unsigned long offset;  // within the block, for a write
  std::string bytes;
};

// The seeded sequence: writes append to a block from just past its tag; about one step in four
// rotates a block, which starts it afresh.
std::vector<Step> MakeSteps() {
  std::mt19937 random(38);
  std::vector<unsigned long> fill(kModelBlocks, kFlashTagBytes);
  std::vector<Step> steps;
  while (steps.size() < 48) {
    unsigned long block = random() % kModelBlocks;
    if (random() % 4 == 0) {
      steps.push_back({true, block, 0, {}});
      fill[block] = kFlashTagBytes;
      continue;
    }
    std::string bytes(1 + random() % 60, '\0');
    for (char& byte : bytes)
      byte = static_cast<char>(random() % 255);  // never 0xFF: every byte changes
    steps.push_back({false, block, fill[block], bytes});
    fill[block] += bytes.size() + random() % 3;
  }
  return steps;
}

// The contents of the model's blocks (past their tags) after a number of steps, with one more step
// applied when asked.
std::vector<std::string> ModelAfter(const std::vector<Step>& steps, size_t count) {
  std::vector<std::string> blocks(kModelBlocks, std::string(kHostBlock, '\xFF'));
  for (size_t i = 0; i < count; ++i) {
    const Step& step = steps[i];
    if (step.erase) {
      blocks[step.block].assign(kHostBlock, '\xFF');
    } else {
      for (size_t at = 0; at < step.bytes.size(); ++at)
        blocks[step.block][step.offset + at] &= step.bytes[at];
    }
  }
  return blocks;
}

void RunSteps(TNewInternalFlash* flash, const std::vector<Step>& steps, std::vector<long>* eventsAfter,
              const PowerCutBacking* backing) {
  for (const Step& step : steps) {
    if (step.erase) {
      EXPECT_EQ(flash->Erase(step.block * kHostBlock), 0);
    } else {
      std::string bytes = step.bytes;
      EXPECT_EQ(flash->Write(step.block * kHostBlock + step.offset, bytes.size(), bytes.data()), 0);
    }
    if (eventsAfter != nullptr) eventsAfter->push_back(backing->Count());
  }
}

// The flash started from a frozen memory against the model: `before` holds after the steps done
// before the cut, `cutStep` (or null) is the step the cut fell in and `after` the model with it done.
void CheckAgainstModel(TNewInternalFlash* flash, const std::vector<std::string>& before,
                       const std::vector<std::string>& after, const Step* cutStep, const std::string& where) {
  ExpectValidMap(flash);
  static const std::string erased(kHostBlock, '\xFF');
  static std::string actual(kHostBlock, '\0');
  const size_t length = kHostBlock - kFlashTagBytes;
  for (unsigned long v = 0; v < kModelBlocks; ++v) {
    ASSERT_EQ(flash->Read(v * kHostBlock + kFlashTagBytes, length, &actual[kFlashTagBytes]), 0) << where;
    const char* got = actual.data() + kFlashTagBytes;
    const char* old = before[v].data() + kFlashTagBytes;
    bool asBefore = std::memcmp(got, old, length) == 0;
    if (cutStep != nullptr && cutStep->block == v && cutStep->erase) {
      EXPECT_TRUE(asBefore || std::memcmp(got, erased.data(), length) == 0) << where << " block " << v;
    } else if (cutStep != nullptr && cutStep->block == v && !asBefore) {
      // Each word the cut write touched reads old or new; everything else as before.
      const char* changed = after[v].data() + kFlashTagBytes;
      size_t first = (cutStep->offset - kFlashTagBytes) / 4 * 4;
      size_t end = cutStep->offset - kFlashTagBytes + cutStep->bytes.size();
      for (size_t word = 0; word < length; word += 4) {
        bool same = std::memcmp(got + word, old + word, 4) == 0;
        if (word >= first && word < end) same = same || std::memcmp(got + word, changed + word, 4) == 0;
        if (!same) ADD_FAILURE() << where << " block " << v << " word " << word;
      }
    } else {
      EXPECT_TRUE(asBefore) << where << " block " << v;
    }
  }
}

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override {
    PowerCutBacking backing(k4MB);
    ASSERT_EQ(backing.Open(false), 0);
    ASSERT_EQ(MapInternalFlashWindows(), 0);
    fFresh = backing.Memory();
    HostFlashClose();
  }
  void TearDown() override {
    HostFlashClose();
    HostClearSections();
  }
  std::vector<char> fFresh;  // an erased flash that was never started
};

TEST_F(PowerCut, WritesAndRotationsSurviveACutAnywhere) {
  // A clean flash to start from.
  std::vector<char> start;
  RunWithCut(fFresh, -1, start,
             [](TNewInternalFlash*, long result) { EXPECT_EQ(result, kFlashErrMapInvalid); });
  const std::vector<Step> steps = MakeSteps();
  std::vector<long> eventsAfter;
  std::vector<char> frozen;
  long total = 0;
  {
    PowerCutBacking backing(k4MB);
    backing.Memory() = start;
    ASSERT_EQ(backing.Open(true), 0);
    long result = 0;
    TNewInternalFlash* flash = StartInternalFlash(result);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(backing.Count(), 0);
    RunSteps(flash, steps, &eventsAfter, &backing);
    DeleteFlash(flash);
    HostFlashClose();
    total = backing.Count();
  }
  ASSERT_GT(total, 300);
  long repairsCut = 0;
  std::vector<char> scratch;
  std::vector<char> twice;
  std::vector<std::string> before, after;
  size_t modelled = steps.size() + 1;
  for (long cut = 0; cut <= total; ++cut) {
    RunWithCut(start, cut, frozen, [&](TNewInternalFlash* flash, long result) {
      ASSERT_EQ(result, 0);
      RunSteps(flash, steps, nullptr, nullptr);
    });
    size_t done = 0;
    while (done < steps.size() && eventsAfter[done] <= cut)
      ++done;
    const Step* cutStep = done < steps.size() ? &steps[done] : nullptr;
    if (done != modelled) {  // the models change only from step to step
      modelled = done;
      before = ModelAfter(steps, done);
      after = ModelAfter(steps, cutStep != nullptr ? done + 1 : done);
    }
    std::string where = "cut at " + std::to_string(cut);
    // Started again without a cut, counting what the start-up itself writes.
    long repairEvents = 0;
    {
      scratch.assign(frozen.begin(), frozen.end());
      PowerCutBacking backing(scratch);
      TNewInternalFlash* flash = nullptr;
      ASSERT_EQ(StartExisting(backing, flash), 0) << where;
      repairEvents = backing.Count();
      CheckAgainstModel(flash, before, after, cutStep, where);
      DeleteFlash(flash);
      HostFlashClose();
    }
    // A cut inside that repair, then a start-up without one.
    for (long repairCut = 0; repairCut < repairEvents; ++repairCut) {
      ++repairsCut;
      RunWithCut(frozen, repairCut, twice, [](TNewInternalFlash*, long) {});
      PowerCutBacking backing(twice);
      TNewInternalFlash* flash = nullptr;
      std::string again = where + ", repair cut at " + std::to_string(repairCut);
      ASSERT_EQ(StartExisting(backing, flash), 0) << again;
      CheckAgainstModel(flash, before, after, cutStep, again);
      DeleteFlash(flash);
      HostFlashClose();
    }
  }
  EXPECT_GT(repairsCut, 0);
}

TEST_F(PowerCut, AClobberCutAnywhereIsClobberedAgain) {
  std::vector<char> frozen;
  long total = RunWithCut(fFresh, -1, frozen,
                          [](TNewInternalFlash*, long result) { EXPECT_EQ(result, kFlashErrMapInvalid); });
  EXPECT_EQ(total, static_cast<long>(kBlocks + kBlocks - 1));  // every block erased, all but one tagged
  std::vector<char> again;
  for (long cut = 0; cut < total; ++cut) {
    RunWithCut(fFresh, cut, frozen,
               [](TNewInternalFlash*, long result) { EXPECT_EQ(result, kFlashErrMapInvalid); });
    long result = 0;
    RunWithCut(
        frozen, -1, again, [](TNewInternalFlash* flash, long) { EXPECT_FALSE(flash->IsRefused()); }, &result);
    EXPECT_EQ(result, kFlashErrMapInvalid) << "cut at " << cut;
    PowerCutBacking backing(again);
    TNewInternalFlash* flash = nullptr;
    ASSERT_EQ(StartExisting(backing, flash), 0) << "cut at " << cut;
    ExpectValidMap(flash);
    for (unsigned long v = 0; v + 1 < kBlocks; ++v)
      EXPECT_EQ(flash->PhysicalBlock(v), v);
    EXPECT_EQ(flash->SpareBlock(), kBlocks - 1);
    EXPECT_TRUE(flash->IsVirgin(0, (kBlocks - 1) * kHostBlock));
    DeleteFlash(flash);
    HostFlashClose();
  }
}

}  // namespace

}  // namespace power_cut_test
