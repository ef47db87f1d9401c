// Times and their conversions, and the software timer queue on the simulated clock: the delta list's
// order and due rules, moving and cancelling timers, long pauses, and a randomised run against a model
// of absolute due times.
#include "kernel/TimerQueue.h"
#include "kernel/host/HostMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

TEST(TimeTest, ConversionsAndHalves) {
  EXPECT_EQ(TTime(1ul, kSeconds).ConvertTo(kMilliseconds), 1000u);
  EXPECT_EQ(TTime(3686ul, kClockUnits).ConvertTo(kMilliseconds), 1u);
  EXPECT_EQ(TTime(3685ul, kClockUnits).ConvertTo(kMilliseconds), 0u);
  EXPECT_EQ(TTime::FromValue(-5).ConvertTo(kClockUnits), 0u);
  EXPECT_EQ(TTime::FromValue(int64_t{1} << 40).ConvertTo(kClockUnits), 4294967294u);
  EXPECT_EQ(TTimeToMilliseconds(TTime(3686ul, kClockUnits)), 1);
  EXPECT_EQ(TTimeToMilliseconds(TTime(3685ul, kClockUnits)), 0);
  TTime product(0x80000000ul, 4);  // 2^33: the high word holds 2
  EXPECT_EQ(product.fHigh, 2);
  EXPECT_EQ(product.fLow, 0u);
  TTime negative = TTime::FromValue(-1);
  EXPECT_EQ(negative.fHigh, -1);
  EXPECT_EQ(negative.fLow, 0xFFFFFFFFu);
  EXPECT_EQ((product - TTime(1ul, kClockUnits)).Value(), (int64_t{1} << 33) - 1);
}

TEST(TimeTest, ClockAndTimeFromNow) {
  Int64 start = MakeInt64(1000000);
  HostSetClock(&start);
  EXPECT_EQ(GetGlobalTime().Value(), 1000000);
  EXPECT_EQ(TimeFromNow(500).Value(), 1000500);
}

// A timer that notes its reference constant when it falls due and may prime another from there.
class NoteTimer : public TTimerElement {
 public:
  NoteTimer(TTimerQueue* queue, unsigned long refCon, std::vector<unsigned long>* fired)
      : TTimerElement(queue, refCon), fFired(fired) {}
  void Timeout() override {
    fFired->push_back(GetRefCon());
    if (fThen != nullptr) fThen->Prime(fThenDelay);
  }
  std::vector<unsigned long>* fFired;
  TTimerElement* fThen = nullptr;
  unsigned long fThenDelay = 0;
};

class TimerQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Int64 zero = MakeInt64(0);
    HostSetClock(&zero);
  }
  std::vector<unsigned long> fFired;
};

TEST_F(TimerQueueTest, TimersFallDueInOrderAndCheckAnswersTheNextDelay) {
  TTimerQueue queue;
  NoteTimer a(&queue, 1, &fFired), b(&queue, 2, &fFired), c(&queue, 3, &fFired), d(&queue, 4, &fFired);
  EXPECT_EQ(queue.Check(), 0u);  // empty
  EXPECT_FALSE(a.Prime(0));      // a delay of 0 neither queues nor unqueues
  EXPECT_TRUE(c.Prime(3000));
  EXPECT_TRUE(a.Prime(1000));
  EXPECT_TRUE(b.Prime(1000));  // the same due time as a: after it
  EXPECT_TRUE(d.Prime(2000));
  EXPECT_EQ(queue.Check(), 1000u);
  HostAdvanceClock(996);  // 4 units short is due; b, 4 units behind a, fires with it
  EXPECT_EQ(queue.Check(), 996u);
  EXPECT_EQ(fFired, (std::vector<unsigned long>{1, 2}));
  EXPECT_FALSE(a.IsQueued());
  // Priming a queued timer again moves it; the timers behind its old place keep their due times.
  EXPECT_TRUE(d.Prime(5000));  // due at 5996
  HostAdvanceClock(2004);
  EXPECT_EQ(queue.Check(), 2996u);
  EXPECT_EQ(fFired, (std::vector<unsigned long>{1, 2, 3}));
  EXPECT_TRUE(d.Cancel());
  EXPECT_FALSE(d.IsQueued());
  EXPECT_EQ(queue.Check(), 0u);
  EXPECT_TRUE(d.Prime(0) == false);
}

TEST_F(TimerQueueTest, CancellingKeepsLaterDueTimesAndTimeoutsMayPrime) {
  TTimerQueue queue;
  NoteTimer a(&queue, 1, &fFired), b(&queue, 2, &fFired), c(&queue, 3, &fFired);
  a.Prime(1000);
  b.Prime(2000);
  c.Prime(3000);
  EXPECT_EQ(queue.Cancel(2), &b);
  EXPECT_EQ(queue.Cancel(2), nullptr);
  EXPECT_FALSE(b.IsQueued());
  EXPECT_EQ(queue.Dequeue(&b, true), nullptr);  // not in the list
  a.fThen = &b;
  a.fThenDelay = 500;  // primed from inside the check, without a new calibration
  HostAdvanceClock(1000);
  EXPECT_EQ(queue.Check(), 500u);
  HostAdvanceClock(500);
  EXPECT_EQ(queue.Check(), 1500u);
  HostAdvanceClock(1500);
  EXPECT_EQ(queue.Check(), 0u);
  EXPECT_EQ(fFired, (std::vector<unsigned long>{1, 2, 3}));
  // A timer of another queue is refused.
  TTimerQueue other;
  NoteTimer stranger(&other, 9, &fFired);
  EXPECT_EQ(queue.Enqueue(&stranger), nullptr);
  EXPECT_EQ(queue.Dequeue(&stranger, true), nullptr);
  EXPECT_EQ(queue.Enqueue(nullptr), nullptr);
}

TEST_F(TimerQueueTest, EverythingIsDueAfterALongPause) {
  struct Case {
    uint64_t pause;
  } cases[] = {{10000}, {uint64_t{1} << 32}, {(uint64_t{1} << 32) + 100}, {uint64_t{20} * 60 * kSeconds}};
  for (const Case& c : cases) {
    Int64 zero = MakeInt64(0);
    HostSetClock(&zero);
    fFired.clear();
    TTimerQueue queue;
    NoteTimer a(&queue, 1, &fFired), b(&queue, 2, &fFired);
    a.Prime(3000);
    b.Prime(6000);
    Int64 later = MakeInt64(static_cast<int64_t>(c.pause));
    HostSetClock(&later);
    EXPECT_EQ(queue.Check(), 0u) << c.pause;
    EXPECT_EQ(fFired, (std::vector<unsigned long>{1, 2})) << c.pause;
  }
}

// Random priming, cancelling, checking and clock steps against absolute due times. Due times and steps
// are whole multiples of kGrain, and due times are distinct, so the few units the list adds to keep
// delays at 4 or above never change which timers are due or their order.
TEST_F(TimerQueueTest, RandomisedAgainstAbsoluteDueTimes) {
  constexpr int64_t kGrain = 1000;
  constexpr int kTimers = 12;
  std::mt19937 random(31);
  for (int round = 0; round < 200; ++round) {
    Int64 zero = MakeInt64(static_cast<int64_t>(random() % 1000) * kGrain);
    HostSetClock(&zero);
    fFired.clear();
    TTimerQueue queue;
    std::vector<std::unique_ptr<NoteTimer>> timers;
    for (int i = 0; i < kTimers; ++i)
      timers.push_back(std::make_unique<NoteTimer>(&queue, i, &fFired));
    std::map<unsigned long, int64_t> due;  // the model: queued timers and their due times
    for (int step = 0; step < 40; ++step) {
      int64_t now = GetGlobalTime().Value();
      unsigned long which = random() % kTimers;
      switch (random() % 4) {
        case 0: {
          int64_t when = now + (1 + static_cast<int64_t>(random() % 20)) * kGrain;
          bool taken = false;
          for (const auto& entry : due)
            taken = taken || (entry.second == when && entry.first != which);
          if (taken) break;
          EXPECT_TRUE(timers[which]->Prime(static_cast<unsigned long>(when - now)));
          due[which] = when;
          break;
        }
        case 1:
          EXPECT_EQ(queue.Cancel(which), due.count(which) != 0 ? timers[which].get() : nullptr);
          due.erase(which);
          break;
        case 2:
          // Every clock step is followed by a check, so no overdue timer waits in the list while
          // others are primed or cancelled.
          HostAdvanceClock(static_cast<unsigned long>((random() % 6) * kGrain));
          now = GetGlobalTime().Value();
          [[fallthrough]];
        default: {
          std::vector<std::pair<int64_t, unsigned long>> expected;
          for (const auto& entry : due)
            if (entry.second <= now) expected.emplace_back(entry.second, entry.first);
          std::sort(expected.begin(), expected.end());
          std::vector<unsigned long> order;
          for (const auto& entry : expected) {
            order.push_back(entry.second);
            due.erase(entry.second);
          }
          fFired.clear();
          unsigned long next = queue.Check();
          ASSERT_EQ(fFired, order) << "round " << round << " step " << step;
          if (due.empty()) {
            EXPECT_EQ(next, 0u);
          } else {
            int64_t first = due.begin()->second;
            for (const auto& entry : due)
              first = std::min(first, entry.second);
            EXPECT_LT(std::abs(static_cast<int64_t>(next) - (first - now)), kGrain);
          }
        }
      }
      for (int i = 0; i < kTimers; ++i)
        EXPECT_EQ(timers[i]->IsQueued(), due.count(i) != 0);
    }
  }
}

}  // namespace
