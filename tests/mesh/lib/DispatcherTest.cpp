// The dispatcher and its pool: budget arithmetic, receive delays, listen-before-talk, the transmit
// deadline, the watchdog, queue order across the 32-bit wrap, and a seeded run against a model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "MeshSimulation.h"
#include "mesh/lib/Dispatcher.h"
#include "mesh/lib/StaticPoolPacketManager.h"

namespace dispatcher_test {

using mesh::Packet;
using mesh_simulation::SimClock;

// A radio driven by the test: frames to hand over, a busy channel, a fixed or per-length airtime,
// transmissions that complete after their airtime (or never).
class ScriptRadio : public mesh::Radio {
 public:
  explicit ScriptRadio(SimClock& clock) : clock(clock) {}
  void begin() override { ++begins; }
  int receiveRaw(uint8_t* buf, int max) override {
    if (frames.empty()) return 0;
    std::vector<uint8_t> frame = frames.front();
    frames.pop_front();
    std::memcpy(buf, frame.data(), frame.size());
    pulls.push_back(clock.now);
    pulledFrames.push_back(frame);
    pulledScores.push_back(score);
    return claimedLength != 0 ? claimedLength : static_cast<int>(frame.size());
  }
  uint32_t estimateAirtime(int len) override {
    return fixedAirtime != 0 ? fixedAirtime : 10 + static_cast<uint32_t>(len);
  }
  float scorePacket(float snr, int len) override { return score; }
  bool startTransmit(const uint8_t* bytes, int len) override {
    EXPECT_FALSE(transmitting) << "a second frame started while one is on the air";
    if (refuse) return false;
    transmitting = true;
    transmitEnd = clock.now + estimateAirtime(len);
    sent.push_back({clock.now, std::vector<uint8_t>(bytes, bytes + len)});
    return true;
  }
  bool isTransmitDone() override { return transmitting && !hang && clock.now >= transmitEnd; }
  void finishTransmit() override {
    transmitting = false;
    ++finishes;
  }
  void loop() override {}
  int getNoiseFloor() const override { return -110; }
  void calibrateNoiseFloor(int threshold) override { ++calibrations; }
  void setChannelSensing(bool enabled) override {}
  void resetGainControl() override { ++gainResets; }
  bool isListening() override { return !transmitting && !deaf; }
  bool isChannelBusy() override { return busy; }
  float getLastRssi() const override { return -80; }
  float getLastSnr() const override { return snr; }

  struct SSent {
    unsigned long time;
    std::vector<uint8_t> bytes;
  };
  SimClock& clock;
  std::deque<std::vector<uint8_t>> frames;
  std::vector<unsigned long> pulls;
  std::vector<std::vector<uint8_t>> pulledFrames;
  std::vector<float> pulledScores;
  std::vector<SSent> sent;
  uint32_t fixedAirtime = 0;
  int claimedLength = 0;  // a length other than the frame's, as a faulty radio might answer
  float score = 1.0f;
  float snr = 5.25f;
  bool busy = false, deaf = false, refuse = false, hang = false, transmitting = false;
  unsigned long transmitEnd = 0;
  int begins = 0, finishes = 0, calibrations = 0, gainResets = 0;
};

class TestDispatcher : public mesh::Dispatcher {
 public:
  TestDispatcher(ScriptRadio& radio, SimClock& clock, mesh::PacketManager& pool)
      : Dispatcher(radio, clock, pool) {}
  using Dispatcher::budget_updated;
  using Dispatcher::busy_since;
  using Dispatcher::next_send_time;
  using Dispatcher::tx_budget;
  using Dispatcher::updateTxBudget;

  struct SReceived {
    unsigned long time;
    std::vector<uint8_t> payload;
    int8_t snr;
  };
  std::function<mesh::RecvAction(Packet*)> action;
  std::vector<SReceived> received;
  std::vector<unsigned long> failures;
  float factor = 1.0f;
  uint32_t window = mesh::kDefaultDutyCycleWindow;
  uint32_t gainInterval = 0;
  SimClock* clock = nullptr;

 protected:
  mesh::RecvAction onRecvPacket(Packet* packet) override {
    received.push_back({clock->now,
                        std::vector<uint8_t>(packet->payload, packet->payload + packet->payload_len),
                        packet->snr});
    return action ? action(packet) : mesh::kActionRelease;
  }
  void logTxFail(Packet*, int) override { failures.push_back(clock->now); }
  float getAirtimeBudgetFactor() const override { return factor; }
  uint32_t getDutyCycleWindowMs() const override { return window; }
  uint32_t getAGCResetInterval() const override { return gainInterval; }
};

struct Rig {
  explicit Rig(unsigned long start = 5000, int poolSize = 16)
      : clock(start), radio(clock), pool(poolSize), dispatcher(radio, clock, pool) {
    dispatcher.clock = &clock;
  }
  void run(unsigned long ms) {
    for (unsigned long i = 0; i < ms; ++i) {
      dispatcher.loop();
      ++clock.now;
    }
  }
  Packet* text(uint8_t tag) {
    Packet* packet = dispatcher.obtainNewPacket();
    packet->header = mesh::kRouteDirect | (mesh::kPayloadText << 2);
    packet->payload_len = 6;
    std::memset(packet->payload, tag, 6);
    return packet;
  }
  SimClock clock;
  ScriptRadio radio;
  mesh::StaticPoolPacketManager pool;
  TestDispatcher dispatcher;
};

TEST(MeshDispatcher, BeginSetsTheBudgetFromWindowAndFactor) {
  Rig rig;
  rig.dispatcher.begin();
  EXPECT_EQ(rig.dispatcher.getTxBudget(), 1800000u);
  EXPECT_EQ(rig.radio.begins, 1);
  Rig other;
  other.dispatcher.factor = 3.0f;
  other.dispatcher.window = 100000;
  other.dispatcher.begin();
  EXPECT_EQ(other.dispatcher.getTxBudget(), 25000u);
}

TEST(MeshDispatcher, LowBudgetBlocksSendingUntilTheShortfallIsMadeUp) {
  Rig rig;
  rig.dispatcher.begin();
  rig.radio.fixedAirtime = 274;  // half: 137
  rig.dispatcher.tx_budget = 37;
  rig.dispatcher.sendPacket(rig.text(1), 0, 0);
  rig.dispatcher.loop();
  EXPECT_TRUE(rig.radio.sent.empty());
  EXPECT_EQ(rig.dispatcher.next_send_time, 5000u + 200u);  // (137 - 37) / 0.5
  // Refilled at half a ms a ms (whole ms only), the budget reaches 137 after 200 ms. Each blocked loop
  // sets the time anew from the shortfall: at 5199 (budget 136) to 5201, which must pass.
  rig.run(204);
  ASSERT_EQ(rig.radio.sent.size(), 1u);
  EXPECT_EQ(rig.radio.sent[0].time, 5000u + 202u);
}

TEST(MeshDispatcher, RefillCountsWholeMillisecondsAndKeepsFractions) {
  Rig rig;
  rig.dispatcher.factor = 3.0f;  // d = 0.25
  rig.dispatcher.begin();
  rig.dispatcher.tx_budget = 1000;
  rig.dispatcher.budget_updated = rig.clock.now;
  rig.clock.now += 3;  // 0.75 ms: nothing yet
  rig.dispatcher.updateTxBudget();
  EXPECT_EQ(rig.dispatcher.tx_budget, 1000u);
  EXPECT_EQ(rig.dispatcher.budget_updated, 5000u);
  rig.clock.now += 1;  // 4 ms since the last refill: 1 ms
  rig.dispatcher.updateTxBudget();
  EXPECT_EQ(rig.dispatcher.tx_budget, 1001u);
  EXPECT_EQ(rig.dispatcher.budget_updated, 5004u);
}

TEST(MeshDispatcher, TransmissionSpendsItsAirtime) {
  Rig rig;
  rig.dispatcher.factor = 1.0f;
  rig.dispatcher.window = 1000;  // at most 500 ms
  rig.dispatcher.begin();
  rig.radio.fixedAirtime = 200;
  rig.dispatcher.sendPacket(rig.text(1), 0, 0);
  rig.run(2);  // sent once the construction time has passed
  ASSERT_EQ(rig.radio.sent.size(), 1u);
  rig.run(200);  // done after 200 ms: 500 + 100 refilled (capped at 500) - 200
  EXPECT_EQ(rig.dispatcher.getTotalAirTime(), 200u);
  EXPECT_EQ(rig.dispatcher.tx_budget, 300u);
  EXPECT_EQ(rig.dispatcher.getNumSentDirect(), 1u);
  EXPECT_EQ(rig.pool.getFreeCount(), 16);
  // Below 100 ms left, sending waits for the refill of the rest.
  rig.dispatcher.sendPacket(rig.text(2), 0, 0);
  rig.run(1);
  rig.dispatcher.tx_budget = 20;
  rig.dispatcher.budget_updated = rig.clock.now;
  rig.run(200);
  EXPECT_EQ(rig.dispatcher.tx_budget, 0u);
  EXPECT_EQ(rig.dispatcher.next_send_time, rig.clock.now - 1 + 200u);  // (100 - 0) / 0.5
}

// A flooded frame with a low score waits (10^(0.85 - score) - 1) x airtime when that is 50 ms or more.
TEST(MeshDispatcher, WeakFloodFramesWait) {
  struct {
    float score;
    uint32_t airtime;
    unsigned long wait;  // 0: handled in the same loop
  } cases[] = {
      {0.9f, 100, 0}, {0.85f, 100, 0}, {0.7f, 100, 0}, {0.5f, 100, 123}, {0.0f, 10000, 32000},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.dispatcher.begin();
    rig.radio.score = c.score;
    rig.radio.fixedAirtime = c.airtime;
    rig.radio.frames.push_back({mesh::kRouteFlood | (mesh::kPayloadText << 2), 0, 9, 9, 9});
    rig.run(c.wait + 2);
    ASSERT_EQ(rig.dispatcher.received.size(), 1u) << c.score;
    EXPECT_EQ(rig.dispatcher.received[0].time, 5000u + c.wait) << c.score;
    EXPECT_EQ(rig.dispatcher.received[0].snr, 21);  // 5.25 dB in quarters
  }
  // A direct frame never waits.
  Rig rig;
  rig.dispatcher.begin();
  rig.radio.score = 0.0f;
  rig.radio.frames.push_back({mesh::kRouteDirect | (mesh::kPayloadText << 2), 0, 9, 9, 9});
  rig.run(1);
  EXPECT_EQ(rig.dispatcher.received.size(), 1u);
  EXPECT_EQ(rig.dispatcher.getNumRecvDirect(), 1u);
}

TEST(MeshDispatcher, BusyChannelDelaysThenTimesOut) {
  for (unsigned long busyFor : {3000ul, 5000ul}) {
    Rig rig;
    rig.dispatcher.begin();
    rig.radio.busy = true;
    rig.dispatcher.sendPacket(rig.text(1), 0, 0);
    for (unsigned long t = 0; t < 7000 && rig.radio.sent.empty(); ++t) {
      if (t == busyFor) rig.radio.busy = false;
      rig.run(1);
    }
    ASSERT_EQ(rig.radio.sent.size(), 1u);
    unsigned long at = rig.radio.sent[0].time - 5000;
    if (busyFor == 3000) {
      EXPECT_GE(at, 3000u);
      EXPECT_LE(at, 3000u + 360u);  // within one retry delay of the end
      EXPECT_EQ(rig.dispatcher.getErrorFlags() & mesh::kErrorBusyTimeout, 0);
    } else {
      EXPECT_GT(at, 4000u);
      EXPECT_LE(at, 4000u + 200u);
      EXPECT_NE(rig.dispatcher.getErrorFlags() & mesh::kErrorBusyTimeout, 0);
    }
  }
}

TEST(MeshDispatcher, NothingElseHappensWhileAFrameIsOnTheAir) {
  Rig rig;
  rig.dispatcher.begin();
  rig.radio.fixedAirtime = 100;
  rig.dispatcher.sendPacket(rig.text(1), 0, 0);
  rig.dispatcher.sendPacket(rig.text(2), 0, 0);
  rig.run(2);
  ASSERT_EQ(rig.radio.sent.size(), 1u);
  rig.radio.frames.push_back({mesh::kRouteDirect | (mesh::kPayloadText << 2), 0, 9});
  rig.run(99);
  EXPECT_EQ(rig.radio.sent.size(), 1u);
  EXPECT_TRUE(rig.dispatcher.received.empty());
  rig.run(1);  // done: the frame is taken in the same loop; the next send waits for the next ms
  EXPECT_EQ(rig.dispatcher.received.size(), 1u);
  EXPECT_EQ(rig.radio.sent.size(), 1u);
  rig.run(1);
  EXPECT_EQ(rig.radio.sent.size(), 2u);
}

TEST(MeshDispatcher, AbandonsATransmissionAfterOneAndAHalfAirtimes) {
  Rig rig;
  rig.dispatcher.begin();
  rig.radio.fixedAirtime = 100;
  rig.radio.hang = true;
  rig.dispatcher.sendPacket(rig.text(1), 0, 0);
  rig.run(152);  // sent at 5001, given up once 5001 + 150 has passed
  EXPECT_TRUE(rig.dispatcher.failures.empty());
  rig.run(1);
  ASSERT_EQ(rig.dispatcher.failures.size(), 1u);
  EXPECT_EQ(rig.dispatcher.failures[0], 5000u + 152u);
  EXPECT_EQ(rig.radio.finishes, 1);
  EXPECT_EQ(rig.pool.getFreeCount(), 16);
  // A refused frame is dropped at once.
  rig.radio.hang = false;
  rig.radio.refuse = true;
  rig.dispatcher.sendPacket(rig.text(2), 0, 0);
  rig.run(1);
  EXPECT_EQ(rig.dispatcher.failures.size(), 2u);
  EXPECT_EQ(rig.pool.getFreeCount(), 16);
}

TEST(MeshDispatcher, WatchdogFlagsEightSecondsOutOfReceiveMode) {
  Rig rig;
  rig.dispatcher.begin();
  rig.radio.deaf = true;
  rig.run(8001);
  EXPECT_EQ(rig.dispatcher.getErrorFlags() & mesh::kErrorNotListening, 0);
  rig.run(1);
  EXPECT_NE(rig.dispatcher.getErrorFlags() & mesh::kErrorNotListening, 0);
  rig.radio.deaf = false;
  rig.run(10);
  EXPECT_NE(rig.dispatcher.getErrorFlags() & mesh::kErrorNotListening, 0);  // stays until begin
  rig.dispatcher.begin();
  EXPECT_EQ(rig.dispatcher.getErrorFlags(), 0);
}

TEST(MeshDispatcher, RefusedFramesGoBackToThePool) {
  const std::vector<uint8_t> frames[] = {
      {0x40 | mesh::kRouteDirect, 0, 1, 2},  // version 1
      {mesh::kRouteDirect, 0xC0, 1, 2},      // hash-size field 3
      {mesh::kRouteDirect, 0x05, 1, 2},      // path cut
  };
  Rig rig;
  rig.dispatcher.begin();
  for (const auto& frame : frames)
    rig.radio.frames.push_back(frame);
  rig.run(5);
  EXPECT_TRUE(rig.dispatcher.received.empty());
  EXPECT_EQ(rig.pool.getFreeCount(), 16);
  // Building without a packet left sets the pool flag.
  std::vector<Packet*> taken;
  while (Packet* p = rig.dispatcher.obtainNewPacket())
    taken.push_back(p);
  EXPECT_NE(rig.dispatcher.getErrorFlags() & mesh::kErrorPoolEmpty, 0);
  // A frame that finds the pool empty is dropped without a flag of its own.
  rig.radio.frames.push_back({mesh::kRouteDirect, 0, 1});
  rig.run(1);
  EXPECT_TRUE(rig.dispatcher.received.empty());
  for (Packet* p : taken)
    rig.dispatcher.releasePacket(p);
}

// A radio that answers a length beyond the 255-byte buffer it was given: nothing past the buffer is
// trusted or read, and the frame is dropped.
TEST(MeshDispatcher, ALengthBeyondTheReceiveBufferIsDropped) {
  Rig rig;
  rig.dispatcher.begin();
  rig.radio.claimedLength = 300;
  rig.radio.frames.push_back({mesh::kRouteDirect | (mesh::kPayloadText << 2), 0, 9});
  rig.run(2);
  EXPECT_TRUE(rig.dispatcher.received.empty());
  EXPECT_EQ(rig.pool.getFreeCount(), 16);
}

TEST(MeshDispatcher, QueueTakesLowestPriorityFirstThenArrivalOrder) {
  mesh::PacketQueue queue(8);
  Packet a, b, c, d, e;
  ASSERT_TRUE(queue.add(&a, 2, 100));
  ASSERT_TRUE(queue.add(&b, 1, 100));
  ASSERT_TRUE(queue.add(&c, 1, 100));
  ASSERT_TRUE(queue.add(&d, 0, 200));    // not yet due
  ASSERT_TRUE(queue.add(&e, 255, 100));  // never taken
  EXPECT_EQ(queue.countBefore(150), 4);
  EXPECT_EQ(queue.countBefore(0xFFFFFFFF), 5);
  EXPECT_EQ(queue.get(150), &b);
  EXPECT_EQ(queue.get(150), &c);
  EXPECT_EQ(queue.get(150), &a);
  EXPECT_EQ(queue.get(150), nullptr);
  EXPECT_EQ(queue.get(200), &d);
  EXPECT_EQ(queue.count(), 1);
  EXPECT_EQ(queue.removeByIdx(3), nullptr);
  EXPECT_EQ(queue.removeByIdx(0), &e);
  // Due times wrap: 5 after the wrap is later than 0xFFFFFFF0.
  ASSERT_TRUE(queue.add(&a, 0, 5));
  EXPECT_EQ(queue.get(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(queue.get(6), &a);
}

TEST(MeshDispatcher, FullQueuesGiveThePacketBack) {
  mesh::StaticPoolPacketManager pool(2);
  Packet* a = pool.allocNew();
  Packet* b = pool.allocNew();
  EXPECT_EQ(pool.allocNew(), nullptr);
  pool.queueOutbound(a, 0, 0);
  pool.queueOutbound(b, 0, 0);
  Packet extra;
  pool.queueOutbound(&extra, 0, 0);  // the send queue is full: freed instead
  EXPECT_EQ(pool.getOutboundTotal(), 2);
  EXPECT_EQ(pool.getFreeCount(), 1);
  EXPECT_EQ(pool.getOutboundByIdx(1), b);
  EXPECT_EQ(pool.removeOutboundByIdx(0), a);
  EXPECT_EQ(pool.removeOutboundByIdx(5), nullptr);
}

// ---------------------------------------------------------------------------------------------------
// A seeded run against a model: random sends, received frames with random actions, busy and deaf
// periods, on a clock whose 32-bit due times wrap. The model keeps the send queue's entries and checks
// each frame that goes out: due, of the lowest priority among the due ones, the earliest queued among
// equals; never while another is on the air; while the channel is busy only after 4 s of it, with the
// flag; within the budget; and each delayed reception handled at the first free loop after its due time.

struct SModelEntry {
  uint32_t id;
  uint8_t priority;
  unsigned long due;
  unsigned long sequence;
};

uint32_t IdOf(const uint8_t* payload) {
  return static_cast<uint32_t>(payload[0]) | (static_cast<uint32_t>(payload[1]) << 8) |
         (static_cast<uint32_t>(payload[2]) << 16) | (static_cast<uint32_t>(payload[3]) << 24);
}

TEST(MeshDispatcherModel, SeededRunsAgreeWithTheModel) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed * 7919);
    const unsigned long start = 0xFFFFFFFFul - 30000;  // due times wrap a third of the way in
    Rig rig(start, 40);
    rig.dispatcher.factor = 4.0f;  // d = 0.2
    rig.dispatcher.window = 20000;
    rig.dispatcher.begin();
    const double d = 0.2;
    const uint64_t initialBudget = rig.dispatcher.getTxBudget();
    std::vector<SModelEntry> model;
    unsigned long sequence = 0;
    uint32_t nextId = 1;
    unsigned long busySince = 0;  // 0: not busy
    unsigned long deafSince = 0;
    unsigned long deafUntil = 0;
    unsigned long longestDeaf = 0;
    // Receptions: id -> the time the model gives (the pull, or the end of the wait), and when handled.
    std::map<uint32_t, unsigned long> expectedAt;
    std::map<uint32_t, bool> waits;
    std::map<uint32_t, unsigned long> handledAt;
    std::set<unsigned long> blockedLoops;
    std::map<unsigned long, int> delayedHandledAt;
    size_t pullsTaken = 0;
    rig.dispatcher.action = [&](Packet* packet) -> mesh::RecvAction {
      uint32_t id = IdOf(packet->payload);
      handledAt[id] = rig.clock.now;
      if (waits[id]) ++delayedHandledAt[rig.clock.now];
      if (random() % 2 == 0 || model.size() > 24) return mesh::kActionRelease;
      uint8_t priority = static_cast<uint8_t>(random() % 6);
      uint32_t delay = random() % 2000;
      model.push_back({id, priority, rig.clock.now + delay, sequence++});
      return mesh::ActionRetransmit(priority, delay);
    };
    size_t checkedSends = 0;
    uint64_t airtimeSent = 0;
    for (int step = 0; step < 60000; ++step) {
      unsigned long now = rig.clock.now;
      // Events.
      if (random() % 400 == 0 && model.size() < 24 && rig.pool.getFreeCount() > 8) {
        Packet* packet = rig.dispatcher.obtainNewPacket();
        packet->header = static_cast<uint8_t>((random() % 2 == 0 ? mesh::kRouteDirect : mesh::kRouteFlood) |
                                              (mesh::kPayloadText << 2));
        packet->payload_len = static_cast<uint16_t>(4 + random() % 60);
        uint32_t id = nextId++;
        std::memcpy(packet->payload, &id, 4);
        uint8_t priority = random() % 20 == 0 ? 255 : static_cast<uint8_t>(random() % 6);
        uint32_t delay = random() % 3000;
        model.push_back({id, priority, now + delay, sequence++});
        rig.dispatcher.sendPacket(packet, priority, delay);
      }
      if (random() % 500 == 0 && rig.pool.getFreeCount() > 8 && rig.radio.frames.size() < 3) {
        uint32_t id = nextId++;
        std::vector<uint8_t> frame{
            static_cast<uint8_t>((random() % 2 == 0 ? mesh::kRouteDirect : mesh::kRouteFlood) |
                                 (mesh::kPayloadText << 2)),
            0};
        for (int i = 0; i < 4; ++i)
          frame.push_back(static_cast<uint8_t>(id >> (8 * i)));
        frame.resize(frame.size() + random() % 40, 0x33);
        rig.radio.frames.push_back(frame);
        rig.radio.score = random() % 3 == 0 ? 0.4f : 0.95f;
      }
      if (random() % 3000 == 0) rig.radio.busy = !rig.radio.busy;
      if (rig.radio.busy && busySince == 0) busySince = now;
      if (!rig.radio.busy) busySince = 0;
      if (deafUntil == 0 && random() % 20000 == 0) {
        deafSince = now;
        deafUntil = now + 1000 + random() % 11000;
        rig.radio.deaf = true;
      }
      if (deafUntil != 0 && now >= deafUntil) {
        longestDeaf = std::max(longestDeaf, now - deafSince);
        deafUntil = 0;
        rig.radio.deaf = false;
      }

      size_t pullsBefore = rig.radio.pulls.size();
      size_t sentBefore = rig.radio.sent.size();
      bool wasSending = rig.dispatcher.isSending();
      unsigned long dispatcherBusySince = rig.dispatcher.busy_since;
      bool blocked = wasSending && rig.radio.transmitting && now < rig.radio.transmitEnd;
      rig.dispatcher.loop();
      if (blocked) {
        EXPECT_EQ(rig.radio.pulls.size(), pullsBefore) << "received while a frame was on the air";
        blockedLoops.insert(now);
      }
      for (; pullsTaken < rig.radio.pulls.size(); ++pullsTaken) {
        const std::vector<uint8_t>& frame = rig.radio.pulledFrames[pullsTaken];
        uint32_t id = IdOf(frame.data() + 2);
        bool flood = (frame[0] & 2) == 0;
        double air = rig.radio.estimateAirtime(static_cast<int>(frame.size()));
        double wait =
            (std::pow(10.0, 0.85 - static_cast<double>(rig.radio.pulledScores[pullsTaken])) - 1.0) * air;
        waits[id] = flood && wait >= 50.0;
        expectedAt[id] =
            now + (waits[id] ? std::min<unsigned long>(static_cast<unsigned long>(wait), 32000) : 0);
      }
      if (rig.radio.sent.size() > sentBefore) {
        const ScriptRadio::SSent& sent = rig.radio.sent.back();
        uint32_t id = IdOf(sent.bytes.data() + 2);
        // The model's choice.
        const SModelEntry* best = nullptr;
        for (const SModelEntry& entry : model) {
          if (entry.priority == 255 || entry.due > now) continue;
          if (best == nullptr || entry.priority < best->priority ||
              (entry.priority == best->priority && entry.sequence < best->sequence))
            best = &entry;
        }
        ASSERT_NE(best, nullptr) << "seed " << seed << " sent " << id << " with nothing due";
        EXPECT_EQ(id, best->id) << "seed " << seed << " at step " << step;
        uint32_t sentId = best->id;
        model.erase(
            std::remove_if(model.begin(), model.end(), [&](const SModelEntry& e) { return e.id == sentId; }),
            model.end());
        if (rig.radio.busy) {
          // The wait counts from the first busy channel that a due send met (and that no send has
          // cleared since), which may lie in an earlier busy period when the budget held sends back.
          EXPECT_NE(dispatcherBusySince, 0u);
          EXPECT_GT(now - dispatcherBusySince, 4000u) << "sent into a busy channel";
          EXPECT_NE(rig.dispatcher.getErrorFlags() & mesh::kErrorBusyTimeout, 0);
        }
        airtimeSent += rig.radio.estimateAirtime(static_cast<int>(sent.bytes.size()));
        // Within the budget: what was there at the start plus the refill, and one frame's overdraw.
        EXPECT_LE(airtimeSent,
                  initialBudget + static_cast<uint64_t>(d * static_cast<double>(now - start)) + 300)
            << "seed " << seed;
        ++checkedSends;
      }
      ++rig.clock.now;
    }
    // Each reception was handled when the model says: at once in the loop that took it, or at the first
    // loop after its wait that was neither blocked by a frame on the air nor busy with another delayed one.
    for (const auto& [id, expected] : expectedAt) {
      auto handled = handledAt.find(id);
      if (handled == handledAt.end()) {
        EXPECT_TRUE(waits[id]) << "seed " << seed << " frame " << id << " never handled";
        continue;
      }
      EXPECT_GE(handled->second, expected) << "seed " << seed << " frame " << id;
      if (!waits[id]) {
        EXPECT_EQ(handled->second, expected) << "seed " << seed << " frame " << id;
        continue;
      }
      for (unsigned long t = expected; t < handled->second; ++t)
        EXPECT_TRUE(blockedLoops.count(t) != 0 || delayedHandledAt.count(t) != 0)
            << "seed " << seed << " frame " << id << " could have been handled at " << t;
    }
    EXPECT_GT(checkedSends, 50u) << "seed " << seed;
    EXPECT_EQ((rig.dispatcher.getErrorFlags() & mesh::kErrorNotListening) != 0, longestDeaf > 8000)
        << "seed " << seed << " longest " << longestDeaf;
    // Every packet ends in exactly one place: the pool, the queues or on the air.
    int inQueues = rig.pool.getOutboundTotal() + rig.pool.getFreeCount() + rig.pool.getInboundTotal() +
                   (rig.dispatcher.isSending() ? 1 : 0);
    EXPECT_EQ(inQueues, 40) << "seed " << seed;
    EXPECT_EQ(rig.pool.getOutboundTotal(), static_cast<int>(model.size())) << "seed " << seed;
  }
}

}  // namespace dispatcher_test
