// The fixture the glue tests share: a native world with its CPU, and calls of glue members through
// their jump-table slots as ARM code makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "packages/native/ARMCPU.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeWorld.h"

namespace glue_test_fixture {

inline constexpr unsigned int kReturn = 0x0FFFFFF0;
inline constexpr unsigned int kStack = 0x300F0000;

// The ARM address of the named row's jump-table slot.
inline unsigned int SlotOf(const char* name) {
  for (size_t i = 0; i < kPublicJumpTableCount; ++i)
    if (std::strcmp(kPublicJumpTable[i].Name(), name) == 0)
      return kPublicJumpTableBase + kPublicJumpTable[i].offset;
  ADD_FAILURE() << "no row named " << name;
  return 0;
}

// A native world and its CPU over a test base: a plain test, or one with the object system up.
template <typename Base>
class GlueFixture : public Base {
 protected:
  void MakeWorld() {
    fWorld = std::make_unique<TNativeWorld>();
    fCPU = std::make_unique<TARMCPU>(fWorld.get());
  }
  void DropWorld() {
    fCPU.reset();
    fWorld.reset();
  }

  // Calls the named glue with argument words (r0-r3, then the stack) and answers r0. Unless
  // `fReturnsAnywhere`, the glue must have returned to the caller through lr.
  unsigned int Call(const char* name, std::initializer_list<unsigned int> args) {
    unsigned int i = 0;
    fCPU->regs[13] = kStack;
    for (unsigned int word : args) {
      if (i < 4)
        fCPU->regs[i] = word;
      else
        EXPECT_TRUE(fWorld->Write32(kStack + 4 * (i - 4), word));
      ++i;
    }
    fCPU->regs[14] = kReturn;
    fCPU->regs[15] = 0;
    EXPECT_TRUE(fWorld->Trap(fCPU.get(), SlotOf(name))) << name;
    if (!fReturnsAnywhere) {
      EXPECT_EQ(fCPU->regs[15], kReturn) << name;
    }
    return fCPU->regs[0];
  }

  std::unique_ptr<TNativeWorld> fWorld;
  std::unique_ptr<TARMCPU> fCPU;
  bool fReturnsAnywhere = false;
};

}  // namespace glue_test_fixture
