// The internal flash over a host flash in memory, with the power-cut backing, for tests that cannot
// include the internal flash's headers beside the flash store's (their id masks share a name).
#pragma once

#include <functional>
#include <vector>

class TFlash;

// Maps the internal flash's windows over a fresh, erased host flash; undoes it when it goes.
struct InternalFlashHarness {
  InternalFlashHarness();
  ~InternalFlashHarness();
  InternalFlashHarness(const InternalFlashHarness&) = delete;
  InternalFlashHarness& operator=(const InternalFlashHarness&) = delete;

  // Runs `body(flash, startResult)` over an internal flash started on a copy of `start`, the power cut
  // at the cut-th word or erase (-1: never); `frozen` receives the memory as the cut left it. Answers
  // the words and erases counted.
  long Run(const std::vector<char>& start, long cut, std::vector<char>& frozen,
           const std::function<void(TFlash*, long)>& body);

  std::vector<char> fresh;  // an erased flash that was never started
};
