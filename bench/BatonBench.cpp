// The cost of a baton hand-over between two kernel tasks, against the plainest hand-over two host
// threads can make (a mutex and a condition variable, ping-pong). Prints both and their ratio; asserts
// nothing. The task world runs in a child process, as its threads never end.
#include <chrono>
#include <cstdio>

#include "base/Memory.h"
#include "bench/PingPong.h"
#include "kernel/Scheduler.h"
#include "kernel/host/HostTasks.h"
#include "tests/support/KernelTestHost.h"

namespace {

constexpr long kRounds = 50000;  // hand-overs each way
long gHandOvers = 0;
std::chrono::steady_clock::time_point gStart;

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Each task gives the baton to the other at every turn.
void Swapper(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  if (gHandOvers == 0) gStart = std::chrono::steady_clock::now();
  while (gHandOvers < 2 * kRounds) {
    ++gHandOvers;
    WantSchedule();
    HostPreemptionPoint();
  }
  double seconds = Seconds(std::chrono::steady_clock::now() - gStart);
  std::printf("baton hand-over:           %8.0f ns\n", seconds * 1e9 / static_cast<double>(gHandOvers));
  std::fflush(stdout);
  HostStopTasks();
}

double PingPong() {
  return PingPongSeconds(kRounds) * 1e9 / (2.0 * kRounds);
}

}  // namespace

int main() {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  double pingPong = PingPong();
  std::printf("mutex and condition ping-pong: %8.0f ns\n", pingPong);
  std::string text = RunWorldReport([] {
    KernelWorldSetUp();
    KernelWorldStartTask(KernelWorldNewTask(Swapper, 10, 0x41414141));
    KernelWorldStartTask(KernelWorldNewTask(Swapper, 10, 0x42424242));
    KernelWorldRun();
  });
  double baton = 0;
  if (std::sscanf(text.c_str(), "baton hand-over: %lf", &baton) != 1) return 1;
  std::printf("%s", text.c_str());
  std::printf("ratio baton / ping-pong:   %8.2f (target 1.5 or less)\n", baton / pingPong);
  return 0;
}
