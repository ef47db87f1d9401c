// Pacing a booted world's clock against the real one. The world runs on a simulated clock that jumps to
// its next deadline whenever its tasks are idle, so a second of world time may pass in a few real
// milliseconds; a peer outside the world (a thread of the test, another process over a line) that the
// host schedules late would then find the world's time-outs, right for a device, already spent. While
// a `ClockPacing` lives, an interrupt source of the world keeps the world's clock no faster than the real
// one whenever `busy` answers true; otherwise the clock jumps as before, so the world's own pauses cost
// no real time.
//
// A peer may also hold the world's clock: while `holding` answers true the clock stands still, so that
// a peer thread the host runs late (on a loaded machine, for hundreds of milliseconds) is not taken for
// a slow device by the world's time-outs. A hold that lasts longer than kLongestHold of real time (a
// peer stuck in its work) no longer stands the clock: it is paced as busy, so the world never stops
// for good.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

#include "kernel/host/HostMachine.h"

namespace world_pacing {

// Whether the peer has work under way; null: never. Read by the baton holder.
inline bool (*gBusy)() = nullptr;
// Whether the peer holds the world's clock; null: never. Read by the baton holder.
inline bool (*gHolding)() = nullptr;
// When the present hold began (real time), and whether one is under way. The baton holder's.
inline std::chrono::steady_clock::time_point gHoldBegan;
inline bool gHeld = false;
constexpr std::chrono::seconds kLongestHold{10};
// The world's time and the real time when pacing began (-1: the clock runs free). Read and written by
// the baton holder only.
inline int64_t gAnchorUnits = -1;
inline std::chrono::steady_clock::time_point gAnchorReal;
// About a millisecond of world time: how far the world's clock may run ahead of the real one.
constexpr int64_t kStepUnits = 3686;
// The paced deadline last given (-1: none). It stands until the world's clock has reached it and
// `Deliver` has let the real time catch up: a deadline made afresh at every look moved on with the real
// time, so an idle world never reached it and spun through its idle loop instead of sleeping.
inline int64_t gPacedUnits = -1;

inline int64_t WorldNow() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

// The next deadline while the peer is busy: the world's time that matched the real time when it was
// made, plus a step; it stands until delivered.
inline bool Deadline(Int64* deadline) {
  const bool holding = gHolding != nullptr && gHolding();
  if (!holding) gHeld = false;
  if (holding) {
    const auto real = std::chrono::steady_clock::now();
    if (!gHeld) {
      gHeld = true;
      gHoldBegan = real;
    }
    if (real - gHoldBegan < kLongestHold) {
      // The clock stands: the next deadline is now, and pacing starts again from here afterwards.
      gAnchorUnits = WorldNow();
      gAnchorReal = real;
      gPacedUnits = -1;
      *deadline = MakeInt64(gAnchorUnits);
      return true;
    }
  }
  if (gBusy == nullptr || !gBusy()) {
    gAnchorUnits = -1;
    gPacedUnits = -1;
    return false;
  }
  if (gAnchorUnits < 0) {
    gAnchorUnits = WorldNow();
    gAnchorReal = std::chrono::steady_clock::now();
    gPacedUnits = -1;
  }
  if (gPacedUnits < 0) {
    const auto real = std::chrono::steady_clock::now() - gAnchorReal;
    const int64_t passed =
        HostNanosecondsToUnits(std::chrono::duration_cast<std::chrono::nanoseconds>(real).count());
    gPacedUnits = gAnchorUnits + passed + kStepUnits;
  }
  *deadline = MakeInt64(gPacedUnits);
  return true;
}

// The world's clock reached the paced deadline: the real time catches up with it (a few milliseconds
// at most per call, so that the world goes on looking at its other deadlines).
inline void Deliver() {
  if (gAnchorUnits < 0) return;
  if (gHeld && std::chrono::steady_clock::now() - gHoldBegan < kLongestHold) {
    // Held: the world waits a moment for the peer instead of spinning.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return;
  }
  const auto target =
      gAnchorReal + std::chrono::nanoseconds(HostUnitsToNanoseconds(WorldNow() - gAnchorUnits));
  std::this_thread::sleep_until(
      std::min(target, std::chrono::steady_clock::now() + std::chrono::milliseconds(2)));
  // The next look gives the next step from the real time now.
  gPacedUnits = -1;
}

// Paces the world's clock while it lives, whenever `busy` answers true, and stands it whenever
// `holding` does.
class ClockPacing {
 public:
  explicit ClockPacing(bool (*busy)(), bool (*holding)() = nullptr) {
    gBusy = busy;
    gHolding = holding;
    gHeld = false;
    gAnchorUnits = -1;
    gPacedUnits = -1;
    fRegistered = HostRegisterInterruptSource(Deadline, Deliver);
  }
  ~ClockPacing() {
    if (fRegistered) HostUnregisterInterruptSource(Deadline, Deliver);
    gBusy = nullptr;
    gHolding = nullptr;
    gHeld = false;
    gAnchorUnits = -1;
    gPacedUnits = -1;
  }
  ClockPacing(const ClockPacing&) = delete;
  ClockPacing& operator=(const ClockPacing&) = delete;
  bool Registered() const { return fRegistered; }

 private:
  bool fRegistered = false;
};

}  // namespace world_pacing
