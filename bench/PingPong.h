// The plainest hand-over two host threads can make, a mutex and a condition variable passing a turn
// back and forth: the yardstick of the kernel's hand-over benchmarks; and the child process their task
// worlds run in.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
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

// Runs a kernel task world in a child process (its threads never end) with the child's standard
// output in a pipe, and answers what the world printed.
inline std::string RunWorldReport(void (*world)()) {
  std::fflush(stdout);  // the child must not write the parent's buffered lines again
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "";
  pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    world();
    _exit(0);
  }
  close(pipeEnds[1]);
  char text[256] = {};
  ssize_t count = read(pipeEnds[0], text, sizeof text - 1);
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  return count > 0 ? std::string(text, static_cast<size_t>(count)) : std::string();
}
