// The check shared by the start-up tests that register every subsystem's natives: each global row that
// a registration bound is a global function holding its bound host function and count.
#pragma once

#include <gtest/gtest.h>

#include "interpreter/Functions.h"
#include "interpreter/NativeBinding.h"
#include "tests/objects/ObjectTestSupport.h"

// Every bound global row's name holds a plain native of its bound host function and count: the ROM's,
// carrying an identifier bound to that function (the row's own, or another row's bound to the same
// function for the same count), or one an install made. Answers how many rows held the ROM's.
inline long ExpectEveryBoundRowHeld() {
  long checked = 0;
  long fromROM = 0;
  RefVar functions(gFunctionFrame);
  for (long k = 0; k < gROMNativeCount; ++k) {
    const ROMNativeEntry& row = gROMNativeEntries[k];
    long count = 0;
    void* function = ResolveNativeFunction(row.identifier, &count);
    if (function == nullptr) continue;
    ++checked;
    Ref value = SlotNamed(functions, row.name);
    EXPECT_TRUE(IsArray(value) && Length(value) == kCFunctionNumArgsSlot + 1) << row.name;
    if (!IsArray(value) || Length(value) != kCFunctionNumArgsSlot + 1) continue;
    const Ref* slots = ObjectPtr(value)->Slots();
    EXPECT_EQ(slots[0], kPlainCFunctionClass) << row.name;
    EXPECT_EQ(slots[kCFunctionNumArgsSlot], MAKEINT(static_cast<int32_t>(count))) << row.name;
    Ref word = slots[kCFunctionPtrSlot];
    if (IsROMNativeReference(word)) {
      ++fromROM;
      long wordCount = -1;
      EXPECT_EQ(ResolveNativeFunction(static_cast<uint32_t>(word), &wordCount), function) << row.name;
      EXPECT_EQ(wordCount, count) << row.name;
    } else {
      EXPECT_EQ(HostFunctionAddress(word), function) << row.name;
    }
  }
  EXPECT_GT(checked, 1000);
  return fromROM;
}
