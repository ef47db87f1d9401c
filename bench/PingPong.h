// The plainest hand-over two host threads can make, a mutex and a condition variable passing a turn
// back and forth: the yardstick of the kernel's hand-over benchmarks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Seconds for `rounds` round trips (two hand-overs each).
inline double PingPongSeconds(long rounds) {
  std::mutex mutex;
  std::condition_variable condition;
  int turn = 0;
  auto player = [&](int me) {
    std::unique_lock<std::mutex> lock(mutex);
    for (long i = 0; i < rounds; ++i) {
      condition.wait(lock, [&] { return turn == me; });
      turn = 1 - me;
      condition.notify_all();
    }
  };
  auto start = std::chrono::steady_clock::now();
  std::thread other(player, 1);
  player(0);
  other.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
