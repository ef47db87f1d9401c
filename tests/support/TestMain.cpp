// The main of every unit-test program: sets up what the whole process needs once (the host heap that
// every allocation comes from), then runs the tests.
#include <gtest/gtest.h>

#include "base/Memory.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Death tests fork; the thread-safe style re-runs the program so that the child starts clean.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  InitHostStandaloneHeap(64 * 1024 * 1024);
  return RUN_ALL_TESTS();
}
