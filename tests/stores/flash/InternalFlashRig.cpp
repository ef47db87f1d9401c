/*
 * Keeps one internal flash running over memory the rig owns. The destructor deletes the flash
 * before it closes the host flash underneath.
 */
#include "tests/stores/flash/InternalFlashRig.h"

#include "tests/stores/flash/FlashTestSupport.h"

struct InternalFlashRig::Parts {
  // Members are initialised in the order they are declared: `existed` has to look at `bytes`
  // before the move empties it, and `memory` has to be there before `backing` is built over it.
  explicit Parts(std::vector<char> bytes)
      : existed(!bytes.empty()),
        memory(existed ? std::move(bytes) : std::vector<char>(4194304, '\xFF')),
        backing(memory) {}
  bool existed;
  std::vector<char> memory;
  PowerCutBacking backing;
  TNewInternalFlash* flash = nullptr;
};

InternalFlashRig::InternalFlashRig(std::vector<char> bytes)
    : fParts(std::make_unique<Parts>(std::move(bytes))) {
  EXPECT_EQ(fParts->backing.Open(fParts->existed), 0);
  long result = 0;
  fParts->flash = StartInternalFlash(result);
}

InternalFlashRig::~InternalFlashRig() {
  DeleteFlash(fParts->flash);
  HostFlashClose();
}

TFlash* InternalFlashRig::Flash() {
  return fParts->flash;
}

long InternalFlashRig::Events() const {
  return fParts->backing.Count();
}

void InternalFlashRig::CutAt(long events) {
  fParts->backing.CutAt(events);
}

std::vector<char> InternalFlashRig::Take() {
  return fParts->memory;
}

void InternalFlashRig::MapWindows() {
  PowerCutBacking backing(4194304);
  ASSERT_EQ(backing.Open(false), 0);
  MapInternalFlashWindows();
  HostFlashClose();
}

void InternalFlashRig::UnmapWindows() {
  HostFlashClose();
  HostClearSections();
}
