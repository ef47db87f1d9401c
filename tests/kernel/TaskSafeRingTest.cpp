// The task-safe ring and its pipe: the recursive lock, the signals, the blocking forms with pauses and
// deadlines on the simulated clock, fork-aware pauses, and a producer and a consumer task passing a
// seeded random stream in random chunks.
#include "kernel/TaskSafeRing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/BaseErrors.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "kernel/KernelObjects.h"
#include "kernel/Monitors.h"
#include "kernel/ObjectManager.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/HeapChecker.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace task_safe_ring_test {
namespace {

// The pipe error that `body` throws, or 0 when it throws nothing.
long PipeErrorOf(const std::function<void()>& body) {
  // The handler runs the body and answers the exception it caught, or null when the body came to
  // its end.
  TExceptionHandler handler;
  Exception* caught = handler.Run(body);
  if (caught == nullptr) return 0;
  // A check that lets the function go on, since gtest's ASSERT forms cannot be used in a function
  // that returns a value. An exception of another name fails the test, but its data is still
  // answered.
  EXPECT_STREQ(caught->name, exPipeException);
  // The error code travels in the exception's data pointer itself, so the pointer is converted to
  // a number and not followed.
  return static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
}

// Declared apart from the definition to carry the format attribute, which has the compiler check
// the arguments against the format string.
void TraceNow(const char* format, ...) __attribute__((format(printf, 1, 2)));
void TraceNow(const char* format, ...) {
  // The clock and the task name become part of the format, giving lines such as "1000 TSK2: put".
  // A task name therefore must not hold a percent sign.
  std::string line = std::to_string(ClockNow()) + " " + CurrentTaskName() + ": " + format;
  va_list arguments;
  va_start(arguments, format);
  KernelTraceList(line.c_str(), arguments);
  va_end(arguments);
}

// The task bodies capture nothing, so two tasks of a world reach the same ring through this
// pointer. The first task sets it before it gives way to the second.
TTaskSafeRingBuffer* gRing = nullptr;

void MakeRing(long capacity) {
  gRing = new TTaskSafeRingBuffer;
  // A failed assertion returns from this helper only; the calling task body goes on.
  ASSERT_EQ(gRing->Init(capacity, false), noErr);
}

TEST(TaskSafeRingTest, WithoutTasksNoLockCanBeMade) {
  // Taken before the inner scope opens and compared after it closes, so the destructors of the
  // ring and the pipe have run and must have given back what the failed Init calls allocated.
  Size ptrsUsed = gPtrsUsed;
  {
    TTaskSafeRingBuffer ring;
    EXPECT_EQ(ring.Init(8, false), kOSErrNotATask);
    EXPECT_EQ(ring.GetSize(), 8);  // the block is there; only the locks are missing
    // The vectors are the plain ring's and need no lock; reports through them change nothing.
    unsigned char *second, *first;
    long secondLength, firstLength;
    // The free space of an empty ring of 8 is a single stretch, so the first vector covers all 8
    // bytes and the second is empty.
    ring.ComputePutVectors(second, secondLength, first, firstLength);
    EXPECT_EQ(firstLength, 8);
    EXPECT_EQ(secondLength, 0);
    EXPECT_EQ(ring.UpdatePutVector(3), 0);
    ring.ComputeGetVectors(second, secondLength, first, firstLength);
    EXPECT_EQ(firstLength, 0);
    TTaskSafeRingPipe pipe;
    // Where the ring's Init returns its error, the pipe's Init throws it. It leaves the pipe
    // without a ring, which is why the Reset below fails with a different error.
    EXPECT_EQ(PipeErrorOf([&] { pipe.Init(8); }), kOSErrNotATask);
    EXPECT_EQ(pipe.Ring(), nullptr);
    EXPECT_EQ(PipeErrorOf([&] { pipe.Reset(); }), kPipeErrNoBuffer);
  }
  EXPECT_EQ(gPtrsUsed, ptrsUsed);
  EXPECT_HEAP_SOUND(GetHeap());
}

// The object manager refuses the next semaphore group it is asked for, then serves again. Word 2 of a
// create request holds the kind.
constexpr int kCreateKindWord = 2;
// The manager's real procedure, to which the replacement passes on what it does not refuse. It
// must be saved before the replacement is installed.
MonitorProcPtr gObjectManagerProcedure = nullptr;
int gGroupsToRefuse = 0;

// Refuses only a create request for a semaphore group, and only while the count is above 0. Other
// requests reach the real procedure unchanged, so the rest of the kernel keeps working.
long RefusingObjectManager(void* context, long selector, void* request) {
  auto* message = static_cast<ObjectMessage*>(request);
  if (selector == kObjectCreate && message->words[kCreateKindWord] == kObjectKindSemGroup &&
      gGroupsToRefuse > 0) {
    --gGroupsToRefuse;
    return kOSErrNoKernelObjectMemory;
  }
  return gObjectManagerProcedure(context, selector, request);
}

TEST(TaskSafeRingTest, InitAnswersTheFirstLocksFailure) {
  KernelWorldResult result = RunInTasks({[] {
    auto* manager = static_cast<TMonitor*>(gObjectTable->Get(gTheObjectManagerMonitor));
    ASSERT_NE(manager, nullptr);
    gObjectManagerProcedure = manager->fProcedure;
    manager->fProcedure = RefusingObjectManager;
    // The main lock cannot be made, the guard lock can: the main lock's failure is the answer.
    gGroupsToRefuse = 1;
    TTaskSafeRingBuffer refused;
    EXPECT_EQ(refused.Init(8, false), kOSErrNoKernelObjectMemory);
    // The count went from 1 to 0 in the first Init, so this one gets both locks although the
    // replacement is still installed.
    TTaskSafeRingBuffer ring;
    EXPECT_EQ(ring.Init(8, false), noErr);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(TaskSafeRingTest, TheSameTaskNestsTheLockAndFreesItAfterAsManyReleases) {
  KernelWorldResult result = RunInTasks({[] {
                                           MakeRing(8);
                                           EXPECT_EQ(gRing->Acquire(), noErr);
                                           EXPECT_EQ(gRing->Acquire(), noErr);
                                           EXPECT_EQ(gRing->LockCount(), 2);
                                           EXPECT_NE(gRing->Owner(), 0u);
                                           TraceNow("holds it twice");
                                           WorldYield();  // the other task now waits for the lock
                                           // The count falls from 2 to 1 and the ring keeps its
                                           // owner, so the other task's Put stays blocked.
                                           gRing->Release();
                                           TraceNow("released once");
                                           Sleep(1000);  // still held: the other task goes on waiting
                                           // The count reaches 0 and the waiting task runs at
                                           // once: its "put" is traced before this task's
                                           // "released twice", both at 1000.
                                           gRing->Release();
                                           TraceNow("released twice");
                                           // By now the other task has finished its Put and
                                           // released the lock too, so the ring has no owner.
                                           EXPECT_EQ(gRing->LockCount(), 0);
                                           EXPECT_EQ(gRing->Owner(), 0u);
                                         },
                                         [] {
                                           TraceNow("puts");
                                           EXPECT_EQ(gRing->Put('x'), 'x');
                                           TraceNow("put");
                                         }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (std::vector<std::string>{"0 TSK1: holds it twice", "0 TSK2: puts", "0 TSK1: released once",
                                      "1000 TSK2: put", "1000 TSK1: released twice"}));
}

TEST(TaskSafeRingTest, SignalsEndTheNextOperationOnTheirSideOnce) {
  // Which signals an operation looks at before it does its work; kNone marks those that ignore
  // both.
  enum Side { kNone, kGet, kPut, kBoth };
  struct Case {
    const char* operation;
    Side checks;
    std::function<void(TTaskSafeRingBuffer&)> run;
  };
  // Static, so that the task body below can use the table without capturing it.
  static const std::vector<Case> cases = {
      {"Peek", kGet, [](auto& r) { r.Peek(); }},
      {"Next", kGet, [](auto& r) { r.Next(); }},
      {"Skip", kGet, [](auto& r) { r.Skip(); }},
      {"Get", kGet, [](auto& r) { r.Get(); }},
      {"Getn", kGet,
       [](auto& r) {
         unsigned char p[2];
         r.Getn(p, 2);
       }},
      {"Put", kPut, [](auto& r) { r.Put(1); }},
      {"Putn", kPut, [](auto& r) { r.Putn(reinterpret_cast<const unsigned char*>("ab"), 2); }},
      {"Reset", kBoth, [](auto& r) { r.Reset(); }},
      {"IsFull", kBoth, [](auto& r) { r.IsFull(); }},
      {"IsEmpty", kBoth, [](auto& r) { r.IsEmpty(); }},
      {"FreeCount", kBoth, [](auto& r) { r.FreeCount(); }},
      {"DataCount", kBoth, [](auto& r) { r.DataCount(); }},
      {"AtEOF", kBoth, [](auto& r) { r.AtEOF(); }},
      {"CopyIn", kNone,
       [](auto& r) {
         long n = 1;
         r.CopyIn(reinterpret_cast<const unsigned char*>("a"), n);
       }},
      {"CopyOut", kNone,
       [](auto& r) {
         unsigned char p[1];
         long n = 1;
         r.CopyOut(p, n);
       }},
      {"GetSize", kNone, [](auto& r) { r.GetSize(); }},
  };
  KernelWorldResult result = RunInTasks({[] {
    TTaskSafeRingBuffer ring;
    ASSERT_EQ(ring.Init(8, false), noErr);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.operation);
      ring.SetGetSignal(-7);
      // A signal for the other side must not be thrown: with -7 on the get side, Get throws -7
      // while Put throws nothing.
      EXPECT_EQ(PipeErrorOf([&] { c.run(ring); }), c.checks == kGet || c.checks == kBoth ? -7 : 0);
      // An operation that does not check this side, such as Put, leaves the signal pending.
      // Clearing it lets the next half start with the put signal alone.
      ring.SetGetSignal(0);
      ring.SetPutSignal(-8);
      EXPECT_EQ(PipeErrorOf([&] { c.run(ring); }), c.checks == kPut || c.checks == kBoth ? -8 : 0);
      ring.SetPutSignal(0);
      // With both set, the put side is checked first.
      ring.SetGetSignal(-7);
      ring.SetPutSignal(-8);
      long both = PipeErrorOf([&] { c.run(ring); });
      // The order matters only to operations that check both sides: Reset throws -8. Get does not
      // look at the put side and still throws -7.
      EXPECT_EQ(both, c.checks == kNone ? 0 : (c.checks == kGet ? -7 : -8));
      ring.SetGetSignal(0);
      ring.SetPutSignal(0);
    }
    // Thrown once: the following Get works, and a Put in between is not affected.
    ring.Reset();
    ring.Put('a');
    ring.SetGetSignal(-9);
    // The signal ends the Get before it takes a byte, so 'a' is still the first one out below.
    EXPECT_EQ(PipeErrorOf([&] { ring.Get(); }), -9);
    EXPECT_EQ(ring.Put('b'), 'b');
    EXPECT_EQ(ring.Get(), 'a');
    EXPECT_EQ(ring.Get(), 'b');
  }});
  EXPECT_TRUE(WorldPassed(result));
}

TEST(TaskSafeRingTest, GetCompletelyWaitsForAnotherTasksByte) {
  KernelWorldResult result = RunInTasks({[] {
                                           MakeRing(8);
                                           TraceNow("waits");
                                           // The first argument is the pause between two tries;
                                           // the 0 sets no deadline, so the wait can outlast any
                                           // number of pauses. The lock is not held during a
                                           // pause, or the other task could not put its byte.
                                           int byte = gRing->GetCompletely(1000, 0);
                                           TraceNow("got %c", byte);
                                         },
                                         [] {
                                           // Chosen to fall between two tries: the byte put at
                                           // 4500 is noticed when the pause from 4000 ends at
                                           // 5000.
                                           Sleep(4500);
                                           TraceNow("puts");
                                           gRing->Put('x');
                                         }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace, (std::vector<std::string>{"0 TSK1: waits", "4500 TSK2: puts", "5000 TSK1: got x"}));
}

TEST(TaskSafeRingTest, ADeadlineEndsTheBlockingFormsAfterThePauseThatPassesIt) {
  KernelWorldResult result = RunInTasks({[] {
    MakeRing(4);
    gRing->Putn(reinterpret_cast<const unsigned char*>("abc"), 3);
    // Zeroed and longer than the three bytes that arrive, so the partial read can be traced as a
    // string.
    unsigned char p[5] = {};
    // Three of the five bytes are there and are taken. The pauses end at 1000, 2000 and 3000, and
    // only the last passes the deadline of 2500. The bytes already read stay in the buffer and are
    // not put back, hence "0 left".
    long error = PipeErrorOf([&] { gRing->GetnCompletely(p, 5, 1000, 2500); });
    TraceNow("read %ld: %s, %ld left", error, reinterpret_cast<char*>(p), gRing->DataCount());
    // Starts at 3000 with a limit of 1500: the pause ending at 4000 is within it, the one ending
    // at 5000 is past it.
    error = PipeErrorOf([&] { gRing->GetCompletely(1000, 1500); });
    TraceNow("get %ld", error);
    // Fills the emptied ring of 4 to the last byte, so both puts below find no room.
    gRing->Putn(reinterpret_cast<const unsigned char*>("wxyz"), 4);
    // Two pauses of 700 from 5000 pass the limit of 1000, so it ends at 6400.
    error = PipeErrorOf([&] { gRing->PutCompletely('!', 700, 1000); });
    TraceNow("put %ld", error);
    // Even a limit of 1 costs a whole pause, because the deadline is looked at after the sleep:
    // 6400 + 700 = 7100.
    error =
        PipeErrorOf([&] { gRing->PutnCompletely(reinterpret_cast<const unsigned char*>("ab"), 2, 700, 1); });
    TraceNow("putn %ld", error);
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (std::vector<std::string>{"3000 TSK1: read -10021: abc, 0 left", "5000 TSK1: get -10021",
                                      "6400 TSK1: put -10021", "7100 TSK1: putn -10021"}));
}

// What the traced fork answers: with 0 the pause goes on, any other value is thrown by Pause as a
// pipe error.
long gForkResult = 0;
long ForkForPause() {
  TraceNow("fork");
  return gForkResult;
}
void ReleaseForPause() {
  TraceNow("release mutex");
}
void AcquireForPause() {
  TraceNow("acquire mutex");
}
const SForkWorldPause kTracingWorld = {ForkForPause, ReleaseForPause, AcquireForPause};

TEST(TaskSafeRingTest, AForkAwarePauseLetsItsWorldRunWhileItSleeps) {
  KernelWorldResult result = RunInTasks({[] {
    gForkWorldPause = &kTracingWorld;
    TTaskSafeRingBuffer aware;
    ASSERT_EQ(aware.Init(4, true), noErr);
    // Forks, releases the mutex, sleeps 300 and acquires the mutex again, so the acquire is traced
    // at 300.
    aware.Pause(300);
    gForkResult = kOSErrNoKernelObjectMemory;
    // A failed fork ends the pause before the mutex is released and before any sleep: the trace
    // shows the fork alone, and the clock stays at 300.
    EXPECT_EQ(PipeErrorOf([&] { aware.Pause(300); }), kOSErrNoKernelObjectMemory);
    TTaskSafeRingBuffer plain;
    ASSERT_EQ(plain.Init(4, false), noErr);
    // The tracing world is still installed, but this ring was made without fork awareness and only
    // sleeps, from 300 to 500.
    plain.Pause(200);
    TraceNow("end");
  }});
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (std::vector<std::string>{"0 TSK1: fork", "0 TSK1: release mutex", "300 TSK1: acquire mutex",
                                      "300 TSK1: fork", "500 TSK1: end"}));
}

TEST(TaskSafeRingTest, ThePipeReadsAndWritesWholeChunks) {
  KernelWorldResult result = RunInTasks({[] {
    TTaskSafeRingPipe pipe;
    pipe.Init(16, 100);
    ASSERT_NE(pipe.Ring(), nullptr);
    // Written as 5 and 1 bytes and read back as 1 and 5: the pipe carries a plain stream and keeps
    // no chunk borders.
    pipe.WriteChunk("hello", 5, 0);
    pipe.WriteChunk("!", 1, 1);
    char out[8] = {};
    long n = 1;
    // An arbitrary mark, which shows below that ReadChunk leaves the flag untouched.
    unsigned char eof = 7;
    pipe.ReadChunk(out, n, eof);
    EXPECT_EQ(n, 1);
    n = 5;
    pipe.ReadChunk(out + 1, n, eof);
    EXPECT_EQ(n, 5);  // left as asked
    EXPECT_EQ(eof, 7);
    EXPECT_STREQ(out, "hello!");
    // The position stays 0 although six bytes have been read, and the seek to 10 also answers 0.
    EXPECT_EQ(pipe.ReadPosition(), 0);
    EXPECT_EQ(pipe.WriteSeek(10, 0), 0);
    // A ring handed over is reset and, when owned, deleted with the pipe.
    auto* ring = new TTaskSafeRingBuffer;
    ASSERT_EQ(ring->Init(4, false), noErr);
    // Gives the reset in Init something to discard. Without that reset the read below would find
    // 'z' and not time out.
    ring->Put('z');
    TTaskSafeRingPipe other;
    other.Init(ring, true, 50, 10);
    EXPECT_TRUE(ring->IsEmpty());
    n = 1;
    long error = PipeErrorOf([&] { other.ReadChunk(out, n, eof); });
    EXPECT_EQ(error, kOSErrTimedOut);
  }});
  EXPECT_TRUE(WorldPassed(result));
}

// A producer and a consumer pass a seeded random stream through a small ring in random chunks; every
// byte arrives, in order.
constexpr long kStreamLength = 20000;
// Shared by both tasks; the producer runs first and creates it before the consumer reads it.
TTaskSafeRingPipe* gPipe = nullptr;

// The value follows from the position alone, so the consumer can check without a copy of the
// stream. The second term breaks the repeat after 256 bytes: index 0 gives 0, index 256 gives 14.
unsigned char StreamByte(long index) {
  return static_cast<unsigned char>((index * 131 + (index >> 7) * 7) & 0xFF);
}

TEST(TaskSafeRingTest, ProducerAndConsumerTasksPassEveryByteInOrder) {
  KernelWorldResult result =
      RunInTasks({[] {
                    gPipe = new TTaskSafeRingPipe;
                    // The ring holds 37 bytes and chunks reach 64, so a large chunk cannot fit at
                    // once and has to pass in parts while the other task runs.
                    gPipe->Init(37, 100);
                    // Fixed seeds make the run repeatable; the consumer's differs, so the two
                    // sides cut the stream at different places.
                    std::mt19937 random(1119);
                    unsigned char chunk[64];
                    for (long sent = 0; sent < kStreamLength;) {
                      // From 1 to 64 bytes, cut to what is left. Both sides thus stop at exactly
                      // kStreamLength, and the consumer does not wait for bytes that are not sent.
                      long n = std::min<long>(1 + static_cast<long>(random() % 64), kStreamLength - sent);
                      for (long i = 0; i < n; ++i)
                        chunk[i] = StreamByte(sent + i);
                      gPipe->WriteChunk(chunk, n, 0);
                      sent += n;
                    }
                  },
                  [] {
                    std::mt19937 random(9111);
                    unsigned char chunk[64];
                    // Counted and checked once at the end, so a shifted stream gives one failure
                    // and not thousands.
                    long wrong = 0;
                    for (long received = 0; received < kStreamLength;) {
                      long n = std::min<long>(1 + static_cast<long>(random() % 64), kStreamLength - received);
                      unsigned char eof = 0;
                      gPipe->ReadChunk(chunk, n, eof);
                      for (long i = 0; i < n; ++i)
                        if (chunk[i] != StreamByte(received + i)) ++wrong;
                      received += n;
                    }
                    EXPECT_EQ(wrong, 0);
                    EXPECT_TRUE(gPipe->Ring()->IsEmpty());
                    TraceNow("received all");
                  }},
                 120);
  EXPECT_TRUE(WorldPassed(result));
  // Must hold before the first entry is read below.
  ASSERT_EQ(result.trace.size(), 1u);
  // Searched for and not compared whole, so the test does not depend on the clock time at which
  // the stream ends.
  EXPECT_NE(result.trace[0].find("TSK2: received all"), std::string::npos);
}

}  // namespace

}  // namespace task_safe_ring_test
