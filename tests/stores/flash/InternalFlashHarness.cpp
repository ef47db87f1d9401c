/*
 * Hands tests an internal flash as a plain TFlash. The constructor opens an erased 4 MB backing
 * only long enough to map the windows and copy its memory into `fresh`; the windows outlive that
 * backing.
 */
#include "tests/stores/flash/InternalFlashHarness.h"

#include "tests/stores/flash/FlashTestSupport.h"

namespace {

constexpr unsigned long k4MB = 4194304;

}  // namespace

InternalFlashHarness::InternalFlashHarness() {
  PowerCutBacking backing(k4MB);
  EXPECT_EQ(backing.Open(false), 0);
  MapInternalFlashWindows();
  fresh = backing.Memory();
  HostFlashClose();
}

InternalFlashHarness::~InternalFlashHarness() {
  HostFlashClose();
  HostClearSections();
}

long InternalFlashHarness::Run(const std::vector<char>& start, long cut, std::vector<char>& frozen,
                               const std::function<void(TFlash*, long)>& body) {
  return RunWithCut(start, cut, frozen, [&](TNewInternalFlash* flash, long result) { body(flash, result); });
}
