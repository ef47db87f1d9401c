// The round trip of a remote procedure call between two kernel tasks (a synchronous send, the
// receive, the done that answers it), against the round trip of the plainest hand-over two host
// threads can make (a mutex and a condition variable, ping-pong). Prints both and their ratio; asserts
// nothing. The task world runs in a child process, as its threads never end.
#include <chrono>
#include <cstdio>

#include "base/Memory.h"
#include "bench/PingPong.h"
#include "kernel/GenericCalls.h"
#include "kernel/ObjectManager.h"
#include "kernel/Ports.h"
#include "kernel/SystemCalls.h"
#include "kernel/host/HostTasks.h"
#include "tests/support/KernelTestHost.h"

namespace {

constexpr long kRounds = 20000;
unsigned long gPort = 0;

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

void Client(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  char request[16] = "question";
  SMemSetBufferSWI(kLocalOwnMessage, request, sizeof request, kSMemOthersReadOnly);
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < kRounds; ++i)
    PortSendSWI(gPort, kLocalOwnMessage, 0, 1, 0);
  double seconds = Seconds(std::chrono::steady_clock::now() - start);
  std::printf("RPC round trip:                   %8.0f ns\n", seconds * 1e9 / static_cast<double>(kRounds));
  std::fflush(stdout);
  HostStopTasks();
}

void Server(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  char buffer[16];
  for (;;) {
    unsigned long id = 0, signature = 0, copied = 0;
    if (PortReceiveSWI(gPort, kLocalOwnMessage, kMsgFilterAny, 0, &id, nullptr, nullptr, &signature) != 0)
      continue;
    SMemCopyFromSharedSWI(id, buffer, sizeof buffer, 0, id, signature, &copied);
    SMemMsgMsgDoneSWI(id, 0, signature);
  }
}

double PingPongRoundTrip() {
  return PingPongSeconds(kRounds) * 1e9 / static_cast<double>(kRounds);
}

}  // namespace

int main() {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  double pingPong = PingPongRoundTrip();
  std::printf("mutex and condition round trip:   %8.0f ns\n", pingPong);
  std::string text = RunWorldReport([] {
    KernelWorldSetUp();
    ObjectMessage message{};
    message.words[0] = 12;
    message.words[2] = kObjectKindPort;
    if (gTheObjectManager->MonitorProc(kObjectCreate, &message) != 0) return;
    gPort = message.words[0];
    KernelWorldStartTask(KernelWorldNewTask(Server, 10, 0x53455256));
    KernelWorldStartTask(KernelWorldNewTask(Client, 10, 0x434C4E54));
    KernelWorldRun();
  });
  double rpc = 0;
  if (std::sscanf(text.c_str(), "RPC round trip: %lf", &rpc) != 1) return 1;
  std::printf("%s", text.c_str());
  std::printf("ratio RPC / ping-pong round trip: %8.2f (target 3 or less)\n", rpc / pingPong);
  return 0;
}
