// Timer ports in task worlds on the simulated clock: timed receives run the port's due timers while
// they wait and end with the first message or error; the trace of each world is compared whole.
#include "kernel/TimerPort.h"

#include <gtest/gtest.h>

#include "kernel/GenericCalls.h"
#include "kernel/Ports.h"
#include "kernel/host/KernelErrors.h"
#include "tests/kernel/KernelWorldCalls.h"
#include "tests/support/KernelTestHost.h"

namespace {

unsigned long gTimerPortId = 0;

TEST(TimerPortTest, WithoutTasksTheQueueIsMadeAndTheReceiveRefused) {
  TTimerPort port;
  unsigned long size = 0;
  EXPECT_EQ(port.TimedReceive(&size, nullptr, 0, nullptr, nullptr, kMsgFilterAny, 0, 0), kOSErrNotATask);
  EXPECT_EQ(port.Init(), kOSErrNotATask);
  ASSERT_NE(port.GetTimerQueue(), nullptr);
  EXPECT_EQ(port.GetTimerQueue()->Check(), 0u);
  EXPECT_EQ(port.TimedReceive(&size, nullptr, 0, nullptr, nullptr, kMsgFilterAny, 0, 0), kOSErrNotATask);
}

// Traces when it falls due and primes itself again while it has repeats left.
class RepeatingTimer : public TTimerElement {
 public:
  RepeatingTimer(TTimerQueue* queue, unsigned long refCon, unsigned long period, int repeats)
      : TTimerElement(queue, refCon), fPeriod(period), fRepeats(repeats) {}
  void Timeout() override {
    TraceAt("timer %lu", GetRefCon());
    if (fRepeats-- > 0) Prime(fPeriod);
  }
  unsigned long fPeriod;
  int fRepeats;
};

void TimedReceiver(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TTimerPort port;
  TraceAt("init %ld", port.Init());
  gTimerPortId = port.GetId();
  RepeatingTimer often(port.GetTimerQueue(), 1, 1000, 2);  // due at 1000, 2000 and 3000
  RepeatingTimer once(port.GetTimerQueue(), 2, 0, 0);
  often.Prime(1000);
  once.Prime(2500);
  char buffer[16] = {};
  unsigned long size = 0, type = 0;
  TraceAt("no wait %ld",
          port.TimedReceive(&size, buffer, sizeof buffer, nullptr, &type, kMsgFilterAny, 1, 0));
  long result = port.TimedReceive(&size, buffer, sizeof buffer, nullptr, &type, kMsgFilterAny, 0, 0);
  TraceAt("received %ld: %lu bytes \"%s\", type %lu", result, size, buffer, type);
  TraceAt("queue %lu", port.GetTimerQueue()->Check());
  // A reset that ends the receive as timed out keeps it waiting; one that ends it otherwise ends it.
  result = port.TimedReceive(&size, buffer, sizeof buffer, nullptr, &type, kMsgFilterAny, 0, 0);
  TraceAt("ended %ld", result);
}

void DelayedSender(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
  TUPort port(gTimerPortId);
  TTime until(3500ul, kClockUnits);
  char text[] = "hello";
  TraceAt("sent %ld", port.SendGoo(kLocalOwnMessage, 0, text, sizeof text, 5, 0, 0, 0, &until));
  WorldYield();
  TraceAt("reset as timed out %ld", port.Reset(0, 2));
  WorldYield();
  TraceAt("reset as not a task %ld", port.Reset(0, 1));
}

TEST(TimerPortTest, ATimedReceiveRunsItsTimersUntilAMessageComes) {
  KernelWorldResult result = RunKernelWorld([] {
    StartTask(TimedReceiver, 10, "RECV");
    StartTask(DelayedSender, 10, "SEND");
    KernelWorldRun();
  });
  ExpectWorld(result,
              {"0 RECV: init 0", "0 RECV: no wait -10020", "1000 RECV: timer 1", "2000 RECV: timer 1",
               "2500 RECV: timer 2", "3000 RECV: timer 1", "3500 RECV: received 0: 6 bytes \"hello\", type 5",
               "3500 RECV: queue 0", "3500 SEND: sent 0", "3500 SEND: reset as timed out 0",
               "3500 SEND: reset as not a task 0", "3500 RECV: ended -10039"});
}

}  // namespace
