// A check that registration bound rows of the native table: every row the predicate picks, global or
// method, resolves to a host function registered for the row's argument count.
#pragma once

#include <gtest/gtest.h>

#include "interpreter/NativeBinding.h"
#include "interpreter/NativeTable.h"

// Answers the number of rows picked.
template <typename Pick>
long ExpectRowsBound(Pick pick) {
  long rows = 0;
  auto check = [&](const ROMNativeEntry* entries, long count) {
    for (long k = 0; k < count; ++k) {
      const ROMNativeEntry& row = entries[k];
      if (!pick(row)) continue;
      ++rows;
      long argCount = -1;
      EXPECT_NE(ResolveNativeFunction(row.identifier, &argCount), nullptr) << row.hostName;
      EXPECT_EQ(argCount, row.argCount) << row.hostName;
    }
  };
  check(kSystemNativeEntries, kSystemNativeCount);
  check(kSystemMethodEntries, kSystemMethodCount);
  return rows;
}
