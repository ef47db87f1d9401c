// Socket power: use counts, switch-off now or after idle delays counted down by the idler, callbacks,
// timeouts, power-off and restore, bad socket numbers; a randomised run against a model of users,
// countdowns and idle passes; in a booted world, the Vcc-on report to the card server and the rise-time
// sleeps on the simulated clock.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "cards-sound/cards/CardMessage.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/Flash.h"
#include "tests/support/TaskBodies.h"

namespace card_power_test {

// Drives the power functions and compares the use count, the recorded on/off state and the
// countdown with what the socket object itself reports. `VccOn` and `VppOn` add users, the off
// calls remove them with a delay, and the idle passes count that delay down before the supply is
// cut. Counts and timeouts outlive a test, so `SetUp` resets the sockets and then initialises the
// manager. Most checks call the functions directly; the last test runs them in a kernel task,
// where messages and sleeps can be observed.
class CardPower : public ::testing::Test {
 protected:
  void SetUp() override {
    HostCardResetSockets();
    ASSERT_EQ(InitVppManager(), 0);
  }
  void TearDown() override { HostCardResetSockets(); }
};

// Callback runs, indexed by the number passed as the callback's argument. The array outlives each
// test, so a test clears the slots it reads before registering.
int gNotified[kCardPowerSockets] = {};
void Notify(void* arg) {
  ++gNotified[reinterpret_cast<uintptr_t>(arg)];
}

// Idle passes as the card server's idler runs them.
void IdlePasses(int count) {
  for (int i = 0; i < count; ++i) {
    VppIdleOff(false);
    VccIdleOff(false);
  }
}

TEST_F(CardPower, OffOnASocketWhoseVccIsOffChangesNothing) {
  VccOff(0, kPowerOffNow);
  VccOff(0);
  EXPECT_EQ(CardVccCount(0), 0u);
  EXPECT_FALSE(CardVccIsOn(0));
  EXPECT_EQ(CardVccCountdown(0), 0u);
}

TEST_F(CardPower, DelayZeroSwitchesOffWithTheLastUserAndRunsTheCallbacks) {
  gNotified[0] = gNotified[1] = 0;
  // The callback is registered for socket 1 while socket 0 is switched: a switch-off runs the
  // callbacks of other sockets too.
  RegisterVccOffNotify(1, Notify, reinterpret_cast<void*>(1));
  EXPECT_TRUE(VccOn(0, 0));
  EXPECT_TRUE(VccOn(0, 0));
  EXPECT_TRUE(gCardSockets[0]->IsVccOn());
  VccOff(0, kPowerOffNow);
  EXPECT_TRUE(CardVccIsOn(0));
  EXPECT_EQ(CardVccCount(0), 1u);
  EXPECT_EQ(gNotified[1], 0);
  VccOff(0, kPowerOffNow);
  EXPECT_FALSE(CardVccIsOn(0));
  EXPECT_FALSE(gCardSockets[0]->IsVccOn());
  EXPECT_EQ(gNotified[1], 1);
}

TEST_F(CardPower, DelayZeroWithoutUsersSwitchesOffAndNeverCountsBelowZero) {
  EXPECT_TRUE(VccOn(1, 0));
  VccOff(1);  // the last user leaves; the supply waits for the idler
  EXPECT_TRUE(CardVccIsOn(1));
  EXPECT_EQ(CardVccCount(1), 0u);
  VccOff(1, kPowerOffNow);
  EXPECT_FALSE(CardVccIsOn(1));
  EXPECT_EQ(CardVccCount(1), 0u);
  // Had the unsigned count wrapped below 0 above, this user would bring it back to 0 instead of 1.
  EXPECT_TRUE(VccOn(1, 0));
  EXPECT_EQ(CardVccCount(1), 1u);
}

TEST_F(CardPower, TheLastUserLeavingWithTheTimeoutGoesOffOnTheSixthIdlePass) {
  EXPECT_TRUE(VccOn(0, 0));
  VccOff(0, 36864000);
  // Each pass takes off 7372800, so five passes bring 36864000 to exactly 0. The supply is still
  // on then: only a pass that finds less than one step left switches it off, hence the sixth.
  const unsigned long expected[] = {29491200, 22118400, 14745600, 7372800, 0};
  for (unsigned long countdown : expected) {
    EXPECT_TRUE(VccIdleOff(false));
    EXPECT_TRUE(CardVccIsOn(0));
    EXPECT_EQ(CardVccCountdown(0), countdown);
  }
  EXPECT_FALSE(VccIdleOff(false));
  EXPECT_FALSE(CardVccIsOn(0));
  EXPECT_FALSE(gCardSockets[0]->IsVccOn());
}

TEST_F(CardPower, MinusFiveSwitchesOffWhateverTheCount) {
  for (int i = 0; i < 3; ++i)
    VccOn(1, 0);
  VccOff(1, kPowerOffAll);
  EXPECT_FALSE(CardVccIsOn(1));
  EXPECT_EQ(CardVccCount(1), 0u);
}

TEST_F(CardPower, IfInUseAddsNoFirstUserEvenWhileTheSupplyIdlesOn) {
  EXPECT_FALSE(VccOn(0, 1));
  EXPECT_FALSE(CardVccIsOn(0));
  VccOn(0, 0);
  VccOff(0);
  EXPECT_TRUE(CardVccIsOn(0));
  // The condition looks at users, not at the supply: Vcc is still on here, but with a count of 0
  // the call is refused.
  EXPECT_FALSE(VccOn(0, 1));
  EXPECT_EQ(CardVccCount(0), 0u);
  EXPECT_FALSE(VppOn(0, 1));
  EXPECT_EQ(CardVppCount(0), 0u);
}

TEST_F(CardPower, TimeoutsNeverFallBelowTenSeconds) {
  SetVccTimeout(2, 1);
  EXPECT_EQ(GetVccTimeout(2), 36864000u);
  SetVccTimeout(3, 73728000);
  EXPECT_EQ(LongestVccTimeout(), 73728000u);
  // The one-argument VccOff waits the longest timeout.
  VccOn(0, 0);
  VccOff(0);
  // Socket 0 has the minimum timeout itself; the 73728000 comes from socket 3, as the longest over
  // all sockets is used.
  EXPECT_EQ(CardVccCountdown(0), 73728000u);
  SetVccTimeout(3, 0);
  EXPECT_EQ(LongestVccTimeout(), 36864000u);
}

TEST_F(CardPower, ASecondCallbackIsIgnoredAndUnregisteringResetsTheTimeout) {
  gNotified[0] = gNotified[1] = 0;
  RegisterVccOffNotify(0, Notify, reinterpret_cast<void*>(0));
  RegisterVccOffNotify(0, Notify, reinterpret_cast<void*>(1));
  RegisterVccOffNotify(1, nullptr, nullptr);
  EXPECT_TRUE(IsVccOffNotifyRegistered(0));
  EXPECT_FALSE(IsVccOffNotifyRegistered(1));
  // Runs the registered callbacks directly, without any switch-off. Slot 0 counts and slot 1 does
  // not, which shows that the first registration was kept.
  VccOffNotify();
  EXPECT_EQ(gNotified[0], 1);
  EXPECT_EQ(gNotified[1], 0);
  SetVccTimeout(0, 73728000);
  UnregisterVccOffNotify(0);
  EXPECT_FALSE(IsVccOffNotifyRegistered(0));
  EXPECT_EQ(GetVccTimeout(0), 36864000u);
  EXPECT_EQ(LongestVccTimeout(), 36864000u);
  VccOffNotify();
  EXPECT_EQ(gNotified[0], 1);
}

TEST_F(CardPower, SocketMinusOneIsTheInternalFlashProgrammingVoltageOnly) {
  unsigned long internal = InternalVppUsers();
  EXPECT_TRUE(VppOn(kInternalFlashSocket, 0));
  EXPECT_EQ(InternalVppUsers(), internal + 1);
  for (int socket = 0; socket < kCardPowerSockets; ++socket) {
    EXPECT_EQ(CardVccCount(socket), 0u);
    EXPECT_FALSE(CardVppIsOn(socket));
  }
  VppOff(kInternalFlashSocket, kPowerOffNow);
  EXPECT_EQ(InternalVppUsers(), internal);
  EXPECT_TRUE(VccOn(kInternalFlashSocket, 0));  // nothing to count
}

TEST_F(CardPower, SocketNumbersOutsideTheTableDoNothing) {
  // The values lie on both sides of the table, with -2 and 4 next to its limits. -1 is left out
  // because it stands for the internal flash.
  for (int socket : {-2, 4, 5, 1000, -1000}) {
    SCOPED_TRACE(socket);
    EXPECT_FALSE(VccOn(socket, 0));
    EXPECT_FALSE(VppOn(socket, 0));
    VccOff(socket);
    VccOff(socket, kPowerOffAll);
    VppOff(socket);
    VccIdleOff(socket);
    EXPECT_EQ(RestoreCardPower(socket), 0);
    RegisterVccOffNotify(socket, Notify, nullptr);
    EXPECT_FALSE(IsVccOffNotifyRegistered(socket));
    UnregisterVccOffNotify(socket);
    // A value this large would show up in `LongestVccTimeout` after the loop if it were stored for
    // any socket.
    SetVccTimeout(socket, 1 << 30);
    EXPECT_EQ(GetVccTimeout(socket), 0u);
    EXPECT_EQ(CardVccCount(socket), 0u);
    EXPECT_FALSE(CardVccIsOn(socket));
  }
  EXPECT_EQ(LongestVccTimeout(), 36864000u);
}

TEST_F(CardPower, ProgrammingVoltageCountsAndDelays) {
  EXPECT_TRUE(VppOn(0, 0));
  EXPECT_TRUE(VppOn(0, 0));
  EXPECT_TRUE(gCardSockets[0]->IsVppOn());
  EXPECT_EQ(CardVccCount(0), 2u);
  VppOff(0, kPowerOffNow);
  EXPECT_TRUE(CardVppIsOn(0));
  VppOff(0);  // the last user: 8 s of idle delay
  EXPECT_EQ(CardVppCount(0), 0u);
  EXPECT_EQ(CardVppCountdown(0), 29491200u);
  EXPECT_EQ(CardVccCount(0), 0u);
  // 29491200 is four steps, so four passes leave Vpp on with a countdown of 0 and the fifth cuts
  // it. Vcc began at five steps and has just reached 0, so it needs one more pass.
  IdlePasses(4);
  EXPECT_TRUE(CardVppIsOn(0));
  IdlePasses(1);
  EXPECT_FALSE(CardVppIsOn(0));
  EXPECT_FALSE(gCardSockets[0]->IsVppOn());
  EXPECT_TRUE(CardVccIsOn(0));  // Vcc waits its own 10 s
  EXPECT_TRUE(AnyVppOn() == false);
  VppOn(1, 0);
  VppOff(1, kPowerOffAll);
  EXPECT_FALSE(CardVppIsOn(1));
  EXPECT_EQ(CardVppCount(1), 0u);
}

TEST_F(CardPower, PowerOffThenRestoreSwitchesOnWhatTheStatesSay) {
  VccOn(0, 0);
  VppOn(1, 0);
  gNotified[2] = 0;
  RegisterVccOffNotify(2, Notify, reinterpret_cast<void*>(2));
  // With `true` both calls cut the hardware at once but keep the counts and states, from which
  // `RestoreCardPower` later knows what to switch on again.
  EXPECT_FALSE(VppIdleOff(true));
  EXPECT_TRUE(VccIdleOff(true));
  for (int socket = 0; socket < kCardPowerSockets; ++socket) {
    EXPECT_FALSE(gCardSockets[socket]->IsVccOn());
    EXPECT_FALSE(gCardSockets[socket]->IsVppOn());
  }
  EXPECT_EQ(gNotified[2], 0);  // power-off runs no callbacks
  EXPECT_EQ(CardVccCount(0), 1u);
  for (int socket = 0; socket < kCardPowerSockets; ++socket)
    EXPECT_EQ(RestoreCardPower(socket), 0);
  EXPECT_TRUE(gCardSockets[0]->IsVccOn());
  EXPECT_FALSE(gCardSockets[0]->IsVppOn());
  EXPECT_TRUE(gCardSockets[1]->IsVccOn());
  EXPECT_TRUE(gCardSockets[1]->IsVppOn());
  EXPECT_FALSE(gCardSockets[2]->IsVccOn());
  // The int argument selects a socket, unlike the bool that covers them all. This form does run
  // the callbacks, so slot 2 goes from 0 to 1.
  VccIdleOff(1);  // one socket in hardware, its state kept
  EXPECT_FALSE(gCardSockets[1]->IsVccOn());
  EXPECT_TRUE(CardVccIsOn(1));
  EXPECT_EQ(gNotified[2], 1);
}

// A model of one socket's voltage: users, state and countdown.
struct ModelVoltage {
  unsigned long count = 0;
  bool on = false;
  unsigned long countdown = 0;

  // A refused call changes nothing. An accepted one leaves the countdown as it is, so an earlier
  // delay still counts when the last user leaves.
  bool Add(bool ifInUse) {
    if (ifInUse && count == 0) return false;
    ++count;
    on = true;
    return true;
  }
  void Drop(long delay) {
    // A supply that is off ignores every drop, so no countdown is left behind for the next user.
    if (!on) return;
    if (delay == kPowerOffAll) {
      count = countdown = 0;
      on = false;
    } else if (delay == kPowerOffNow) {
      countdown = 0;
      if (count != 0) --count;
      if (count == 0) on = false;
    } else {
      // A shorter delay never cuts a longer one: 36864000 followed by 7372800 stays 36864000.
      countdown = std::max(countdown, static_cast<unsigned long>(delay));
      if (count != 0) --count;
    }
  }
  void Idle() {
    if (!on || count != 0) return;
    // Testing before subtracting keeps the unsigned countdown from wrapping. A delay of 1 ends on
    // the first pass, one of 7372800 on the second.
    if (countdown < kCardPowerIdleStep) {
      countdown = 0;
      on = false;
    } else {
      countdown -= kCardPowerIdleStep;
    }
  }
};

TEST_F(CardPower, RandomUseAgreesWithAModelOfUsersCountdownsAndIdlePasses) {
  const long delays[] = {kPowerOffNow, kPowerOffAll, 36864000, 7372800, 1, 14745600, 29491200};
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    // The models below start at zero, so the real sockets must too. With fixed seeds, a failing
    // seed and step can be run again exactly.
    HostCardResetSockets();
    ASSERT_EQ(InitVppManager(), 0);
    std::mt19937 random(seed);
    ModelVoltage vcc[kCardPowerSockets];
    ModelVoltage vpp[kCardPowerSockets];
    for (int step = 0; step < 400; ++step) {
      int socket = static_cast<int>(random() % kCardPowerSockets);
      bool ifInUse = random() % 4 == 0;
      long delay = delays[random() % std::size(delays)];
      switch (random() % 6) {
        case 0:
        case 1:
          ASSERT_EQ(VccOn(socket, ifInUse ? 1 : 0), vcc[socket].Add(ifInUse));
          break;
        case 2:
          VccOff(socket, delay);
          vcc[socket].Drop(delay);
          break;
        case 3: {
          // Vcc and Vpp are each judged by their own count. With one Vcc user and no Vpp user, a
          // conditional call adds a Vcc user and still returns false.
          vcc[socket].Add(ifInUse);
          ASSERT_EQ(VppOn(socket, ifInUse ? 1 : 0), vpp[socket].Add(ifInUse));
          break;
        }
        case 4:
          VppOff(socket, delay);
          // The Vcc use is given back with the longest timeout whatever `delay` says, so even
          // `kPowerOffAll` for Vpp leaves Vcc to the idler.
          vcc[socket].Drop(static_cast<long>(LongestVccTimeout()));
          vpp[socket].Drop(delay);
          break;
        case 5: {
          // `VccIdleOff` tells whether any Vcc is still on after the pass, so this is gathered
          // after each model has idled.
          bool anyOn = false;
          for (int s = 0; s < kCardPowerSockets; ++s) {
            vpp[s].Idle();
            vcc[s].Idle();
            anyOn = anyOn || vcc[s].on;
          }
          VppIdleOff(false);
          ASSERT_EQ(VccIdleOff(false), anyOn);
          break;
        }
      }
      // Every socket is compared after each step, not just the one drawn, so a change that spills
      // over to another socket is caught at once.
      for (int s = 0; s < kCardPowerSockets; ++s) {
        ASSERT_EQ(CardVccCount(s), vcc[s].count) << "step " << step;
        ASSERT_EQ(CardVccIsOn(s), vcc[s].on) << "step " << step;
        ASSERT_EQ(gCardSockets[s]->IsVccOn(), vcc[s].on) << "step " << step;
        ASSERT_EQ(CardVccCountdown(s), vcc[s].countdown) << "step " << step;
        ASSERT_EQ(CardVppCount(s), vpp[s].count) << "step " << step;
        ASSERT_EQ(CardVppIsOn(s), vpp[s].on) << "step " << step;
        ASSERT_EQ(CardVppCountdown(s), vpp[s].countdown) << "step " << step;
      }
    }
  }
}

TEST(CardPowerInTasks, VccOnIsReportedToTheCardServerAndRiseTimesSleepOnTheClock) {
  KernelWorldResult result = RunBootedTest([] {
    HostCardResetSockets();
    TUPort server;
    ASSERT_EQ(server.Init(), 0);
    TUNameServer names;
    // The test's own port takes the card server's name, so that the Vcc-on report arrives here and
    // can be read.
    ASSERT_EQ(names.RegisterName("cdsv", "TUPort", server.GetId(), 0), 0);
    ASSERT_EQ(InitVppManager(), 0);
    long long before = ClockNow();
    EXPECT_TRUE(VppOn(1, 0));
    // No Vcc rise time; 50 ms of Vpp rise time at 3686 units a millisecond.
    KernelTrace("slept %lld", ClockNow() - before);
    TCardMessage message;
    unsigned long size = 0;
    ASSERT_EQ(server.Receive(&size, &message, sizeof message, nullptr, nullptr, 0, kMsgFilterAny, 1), 0);
    KernelTrace("code %lu socket %lu size %lu", message.fCode, message.fSocket, size);
    EXPECT_TRUE(VccOn(1, 0));  // already on: no second report
    // -10020 is the result when no message is waiting.
    EXPECT_EQ(server.Receive(&size, &message, sizeof message, nullptr, nullptr, 0, kMsgFilterAny, 1), -10020);
    VppOff(1, kPowerOffAll);
    // `VppOff` leaves Vcc idling on, so Vcc needs its own call before both supplies are off.
    VccOff(1, kPowerOffAll);
    before = ClockNow();
    EXPECT_TRUE(VppOn(1, 0));
    VccIdleOff(true);
    VppIdleOff(true);
    // The clock is read again so that the figure covers the restore alone, without the sleep of
    // the `VppOn` above.
    before = ClockNow();
    EXPECT_EQ(RestoreCardPower(1), 0);
    KernelTrace("restore slept %lld", ClockNow() - before);
    EXPECT_TRUE(gCardSockets[1]->IsVppOn());
    names.UnRegisterName("cdsv", "TUPort");
  });
  EXPECT_TRUE(WorldPassed(result));
  // Both sleeps are 50 × 3686 = 184300 units. The trace is compared whole, so an extra, missing or
  // reordered line fails as well.
  std::vector<std::string> expected = {"main: main", "slept 184300",
                                       "code 80 socket 1 size " + std::to_string(sizeof(TCardMessage)),
                                       "restore slept 184300", "the run ended"};
  EXPECT_EQ(result.trace, expected);
}

}  // namespace card_power_test
