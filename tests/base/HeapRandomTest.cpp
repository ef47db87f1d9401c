// A seeded random mix of allocations, resizes, locks, unlocks and frees of pointers and handles, with
// the heap checker run after every operation and every block's contents checked to survive the moves.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/BaseErrors.h"
#include "base/DaveHeap.h"
#include "base/Memory.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/UnderSanitizer.h"

namespace {

struct LiveBlock {
  bool isHandle;
  bool isWeak;  // an unlocked direct block that slides may move (with a relocation procedure)
  Ptr pointer;
  Handle handle;
  size_t size;
  uint32_t id;
  int locks;
  Ptr lockedAt;  // a locked handle's data must stay here
};

char PatternByte(uint32_t id, size_t index) {
  return static_cast<char>((id * 131u + index * 7u) & 0xFF);
}

Ptr DataOf(const LiveBlock& block) {
  return block.isHandle ? *block.handle : block.pointer;
}

void Fill(const LiveBlock& block) {
  Ptr data = DataOf(block);
  for (size_t index = 0; index < block.size; ++index)
    data[index] = PatternByte(block.id, index);
}

std::string CheckContents(const std::vector<LiveBlock>& blocks) {
  for (const LiveBlock& block : blocks) {
    Ptr data = DataOf(block);
    if (block.isHandle && block.locks > 0 && data != block.lockedAt) return "a locked handle moved";
    size_t size = block.isHandle ? GetHandleSize(block.handle) : GetPtrSize(block.pointer);
    if (size != block.size) return "a block's size changed";
    for (size_t index = 0; index < block.size; ++index)
      if (data[index] != PatternByte(block.id, index)) return "a block's contents changed";
  }
  return "";
}

// With a relocation procedure installed, weak blocks that a slide or a neighbour's resize moves are
// followed here (a pointer that moves down during its own resize is reported too).
std::vector<LiveBlock>* gTracked = nullptr;
int gRelocations = 0;
void FollowRelocation(void* from, void* to) {
  ++gRelocations;
  for (LiveBlock& block : *gTracked) {
    if (!block.isHandle && block.pointer == from) {
      block.pointer = static_cast<Ptr>(to);
      return;
    }
  }
  ADD_FAILURE() << "an unknown block was moved";
}

size_t RandomSize(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return 0;
    case 1:
      return random() % 4000 + 1000;
    case 2:
      return random() % 24;
    default:
      return random() % 300;
  }
}

void RunRandomMix(uint32_t seed, size_t maximum, int steps, bool relocating = false, bool locked = false) {
  TScratchHeap scratch(maximum, 4096);
  Heap heap = scratch.heap();
  if (locked) {
    ASSERT_EQ(AddSemaphoreToHeap(heap), noErr);
  }
  std::mt19937 random(seed);
  std::vector<LiveBlock> blocks;
  gTracked = &blocks;
  gRelocations = 0;
  if (relocating) static_cast<DaveHeap*>(heap)->relocationProc = FollowRelocation;
  uint32_t nextId = 1;
  Size ptrsAtStart = gPtrsUsed;
  Size handlesAtStart = gHandlesUsed;
  for (int step = 0; step < steps; ++step) {
    unsigned action = random() % 10;
    if (blocks.empty() || action < 3) {
      LiveBlock block{};
      block.isHandle = random() % 2;
      block.isWeak = relocating && !block.isHandle && random() % 2;
      block.size = RandomSize(random);
      block.id = nextId++;
      if (block.isWeak) {
        block.pointer = static_cast<Ptr>(NewWeakBlock(block.size));
        if (block.pointer == nullptr) continue;
      } else if (block.isHandle) {
        block.handle = NewHandle(block.size);
        if (block.handle == nullptr) {
          ASSERT_EQ(MemError(), kMemErrNoMemory);
          continue;
        }
      } else {
        block.pointer = NewPtr(block.size);
        if (block.pointer == nullptr) {
          ASSERT_EQ(MemError(), kMemErrNoMemory);
          continue;
        }
      }
      Fill(block);
      blocks.push_back(block);
    } else {
      size_t which = random() % blocks.size();
      LiveBlock& block = blocks[which];
      if (action < 5) {
        if (block.isWeak) {
          DisposeDirectBlock(block.pointer);
        } else if (block.isHandle) {
          while (block.locks-- > 0)
            HUnlock(block.handle);
          DisposHandle(block.handle);
        } else {
          DisposPtr(block.pointer);
        }
        blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(which));
      } else if (action < 8 && !block.isWeak) {
        size_t size = RandomSize(random);
        size_t kept = std::min(size, block.size);
        if (block.isHandle) {
          if (SetHandleSize(block.handle, size) != noErr) {
            ASSERT_EQ(MemError(), kMemErrNoMemory);
            ASSERT_EQ(GetHandleSize(block.handle), block.size);
          } else {
            block.size = size;
          }
        } else {
          Ptr resized = ReallocPtr(block.pointer, size);
          if (resized == nullptr) {
            ASSERT_EQ(MemError(), kMemErrNoMemory);
          } else {
            block.pointer = resized;
            block.size = size;
          }
        }
        for (size_t index = 0; index < kept; ++index)
          ASSERT_EQ(DataOf(block)[index], PatternByte(block.id, index)) << "step " << step;
        if (block.isHandle && block.locks > 0) {
          ASSERT_EQ(*block.handle, block.lockedAt) << "step " << step;
        }
        Fill(block);
      } else if (block.isHandle) {
        if (action == 8 && block.locks < 3) {
          Ptr data = HLock(block.handle);
          ASSERT_EQ(data, *block.handle);
          block.lockedAt = data;
          ++block.locks;
        } else if (block.locks > 0) {
          HUnlock(block.handle);
          --block.locks;
        }
        ASSERT_EQ(HGetState(block.handle), block.locks);
      }
    }
    // The heap walk and the contents check cover the whole heap, so checks after every step grow with
    // the square of the run; under a sanitizer they run every fourth step and after the last (a broken
    // heap or overwritten block mostly outlives a few steps), the byte counts every step.
    if (!kUnderSanitizer || step % 4 == 3 || step == steps - 1) {
      ASSERT_EQ(CheckDaveHeap(heap), "") << "seed " << seed << " step " << step;
      ASSERT_EQ(CheckContents(blocks), "") << "seed " << seed << " step " << step;
    }
    Size pointerBytes = 0;
    Size handleBytes = 0;
    for (const LiveBlock& block : blocks) {
      if (!block.isWeak) (block.isHandle ? handleBytes : pointerBytes) += block.size;
    }
    ASSERT_EQ(gPtrsUsed - ptrsAtStart, pointerBytes) << "step " << step;
    ASSERT_EQ(gHandlesUsed - handlesAtStart, handleBytes) << "step " << step;
  }
  for (LiveBlock& block : blocks) {
    if (block.isWeak) {
      DisposeDirectBlock(block.pointer);
    } else if (block.isHandle) {
      DisposHandle(block.handle);
    } else {
      DisposPtr(block.pointer);
    }
  }
  ASSERT_EQ(CheckDaveHeap(heap), "");
  EXPECT_EQ(gPtrsUsed, ptrsAtStart);
  EXPECT_EQ(gHandlesUsed, handlesAtStart);
  if (relocating) {
    EXPECT_GT(gRelocations, 0);
  }
  if (locked) {
    EXPECT_EQ(ClobberHeapSemaphore(heap), noErr);
  }
  gTracked = nullptr;
}

TEST(HeapRandomTest, MixedOperationsKeepTheHeapSoundAndTheContentsWhole) {
  for (uint32_t seed : {1u, 2u, 3u})
    RunRandomMix(seed, 1 << 20, 3000);
}

TEST(HeapRandomTest, ATightHeapFailsCleanlyAndStaysSound) {
  // Small enough that growth runs out and slides and failed resizes are common.
  for (uint32_t seed : {11u, 12u})
    RunRandomMix(seed, 24 * 1024, 3000);
}

// The heap's lock is not recursive: a memory call that took it twice would wait for good, and its
// task would never end.
TEST(HeapRandomTest, UnderItsLockInATaskNoCallTakesTheLockTwice) {
  KernelWorldResult result = RunInTasks({[] {
    RunRandomMix(31, 1 << 20, 3000, true, true);
    RunRandomMix(32, 24 * 1024, 3000, false, true);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

}  // namespace

TEST(HeapRandomTest, WithARelocationProcedureUnlockedDirectBlocksMoveAndAreFollowed) {
  for (uint32_t seed : {21u, 22u})
    RunRandomMix(seed, 1 << 20, 3000, true);
  RunRandomMix(23, 24 * 1024, 3000, true);
}
