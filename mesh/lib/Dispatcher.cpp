// The dispatcher's loop: radio upkeep, the end of a transmission, delayed receptions, then one
// received frame and at most one send a pass.
//
// Budget: with d = 1 / (1 + getAirtimeBudgetFactor()) and W the duty-cycle window, the budget refills
// by d ms for each ms that passes (in whole ms: a refill of 0 leaves `budget_updated` where it was, so
// fractions accumulate) up to d x W, and each transmission spends the ms it lasted. Below 100 ms left,
// or below half the airtime of the largest frame when a send is due, sending waits until the refill
// would have made up the shortfall.
#include "mesh/lib/Dispatcher.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace mesh {

namespace {

constexpr int kReceiveBufferSize = kMaxPacketSize;
constexpr int kSendBufferSize = 256;
constexpr float kSnrQuarters = 4.0f;

// The SNR byte of a frame: quarter dB, truncated, kept within a signed byte.
int8_t SnrByte(float snr) {
  // Multiplying first keeps the quarter-dB steps, and the cast then truncates toward zero: 7.3 dB
  // gives 29.2 and so 29, -3.1 dB gives -12.4 and so -12.
  float quarters = snr * kSnrQuarters;
  // Written as a negated comparison so that NaN, for which the comparison is false, also ends here
  // as -128 and never reaches the cast.
  if (!(quarters > -128.0f)) return -128;
  if (quarters > 127.0f) return 127;
  return static_cast<int8_t>(quarters);
}

}  // namespace

// The budget stays 0 until begin() fills it. That is left to begin() because the window and the
// factor come from virtual methods, whose overrides cannot be reached during construction.
Dispatcher::Dispatcher(Radio& radio, MillisecondClock& clock, PacketManager& manager)
    : outbound(nullptr),
      outbound_deadline(0),
      outbound_started(0),
      tx_airtime_total(0),
      rx_airtime_total(0),
      next_send_time(clock.getMillis()),
      busy_since(0),
      not_listening_since(0),
      next_calibration_time(0),
      next_gain_reset_time(0),
      was_listening(true),
      sent_flood_count(0),
      sent_direct_count(0),
      recv_flood_count(0),
      recv_direct_count(0),
      tx_budget(0),
      budget_updated(0),
      duty_window(kDefaultDutyCycleWindow),
      _mgr(&manager),
      _radio(&radio),
      _ms(&clock),
      error_flags(0) {}

// The share of time that may be spent sending: a factor of 1 gives 0.5, a factor of 9 gives 0.1.
// The factor is asked for on each call, so an override may change it while running; it must stay
// above -1.
double Dispatcher::dutyFraction() const {
  return 1.0 / (1.0 + static_cast<double>(getAirtimeBudgetFactor()));
}

void Dispatcher::begin() {
  error_flags = 0;
  sent_flood_count = sent_direct_count = recv_flood_count = recv_direct_count = 0;
  unsigned long now = _ms->getMillis();
  not_listening_since = now;
  duty_window = getDutyCycleWindowMs();
  // Starts with a full budget: with the default window and factor, 3600000 x 0.5 = 1800000 ms.
  tx_budget = static_cast<uint64_t>(static_cast<double>(duty_window) * dutyFraction());
  budget_updated = now;
  _radio->begin();
  // Sampled after the radio has started. If it is not listening yet, loop() sees no change and the
  // not-listening time counts from the start time set above.
  was_listening = _radio->isListening();
}

void Dispatcher::updateTxBudget() {
  unsigned long now = _ms->getMillis();
  double d = dutyFraction();
  uint64_t elapsed = now - budget_updated;
  uint64_t refill = static_cast<uint64_t>(d * static_cast<double>(elapsed));
  if (refill == 0) return;
  uint64_t limit = static_cast<uint64_t>(d * static_cast<double>(getDutyCycleWindowMs()));
  // The cap uses the current window and factor, so if either has shrunk the limit, the stored
  // budget is cut down to it at the next non-zero refill.
  tx_budget = tx_budget + refill < limit ? tx_budget + refill : limit;
  budget_updated = now;
}

// Credits the time that passed, including the time on the air, before it deducts, and stops at 0.
// With d = 0.5, 250 ms left and a 200 ms frame, 50 ms remain, so the next send waits (100 - 50) /
// 0.5 = 100 ms.
void Dispatcher::spendTxBudget(uint64_t airtime) {
  updateTxBudget();
  tx_budget = airtime < tx_budget ? tx_budget - airtime : 0;
  unsigned long now = _ms->getMillis();
  if (tx_budget < kMinimumTxBudget)
    next_send_time =
        now + static_cast<uint64_t>(static_cast<double>(kMinimumTxBudget - tx_budget) / dutyFraction());
  else
    next_send_time = now;
}

// The better the score, the shorter the delay, reaching 0 at a score of 0.85. For 200 ms of
// airtime, a score of 0.5 gives 247 ms and a score of 1.0 gives -58. The negative value travels as
// its unsigned bit pattern, and checkRecv() casts it back.
uint32_t Dispatcher::calcRxDelay(float score, uint32_t air_time) const {
  double delay = (std::pow(10.0, 0.85 - static_cast<double>(score)) - 1.0) * static_cast<double>(air_time);
  if (!(delay > static_cast<double>(INT32_MIN))) return static_cast<uint32_t>(INT32_MIN);
  if (delay > static_cast<double>(INT32_MAX)) return static_cast<uint32_t>(INT32_MAX);
  return static_cast<uint32_t>(static_cast<int32_t>(delay));
}

void Dispatcher::loop() {
  unsigned long now = _ms->getMillis();
  if (millisHasNowPassed(next_calibration_time)) {
    _radio->calibrateNoiseFloor(getInterferenceThreshold());
    _radio->setChannelSensing(getCADEnabled());
    next_calibration_time = now + kCalibrationInterval;
  }
  _radio->loop();

  bool listening = _radio->isListening();
  // Only a change to not listening restarts the timer. This check comes before the early return
  // below, so it keeps running while a frame is on the air.
  if (listening != was_listening) {
    was_listening = listening;
    if (!listening) not_listening_since = now;
  }
  if (!listening && now - not_listening_since > kNotListeningLimit) error_flags |= kErrorNotListening;

  if (outbound != nullptr) {
    if (_radio->isTransmitDone()) {
      uint64_t airtime = now - outbound_started;
      tx_airtime_total += airtime;
      spendTxBudget(airtime);
      _radio->finishTransmit();
      logTx(outbound, outbound->getRawLength());
      // The counters cover completed transmissions; a frame that hits its deadline is logged as
      // failed and counted in neither.
      if (outbound->isRouteDirect())
        ++sent_direct_count;
      else
        ++sent_flood_count;
    } else {
      if (!millisHasNowPassed(outbound_deadline)) return;  // nothing else while a frame is on the air
      _radio->finishTransmit();
      logTxFail(outbound, outbound->getRawLength());
    }
    // Released after logging, which still reads the packet. Clearing the pointer lets checkSend()
    // start the next frame in this same pass.
    releasePacket(outbound);
    outbound = nullptr;
    next_gain_reset_time = now + getAGCResetInterval();
  }

  uint32_t gainInterval = getAGCResetInterval();
  if (gainInterval > 0 && millisHasNowPassed(next_gain_reset_time)) {
    _radio->resetGainControl();
    next_gain_reset_time = now + gainInterval;
  }

  // A delayed packet was already counted and scored by checkRecv(), so it goes straight to
  // processing and cannot be delayed a second time.
  if (Packet* delayed = _mgr->getNextInbound(static_cast<uint32_t>(now))) processRecvPacket(delayed);
  checkRecv();
  checkSend();
}

bool Dispatcher::tryParsePacket(Packet* packet, const uint8_t* raw, int len) {
  return packet->readReceived(raw, len);
}

void Dispatcher::checkRecv() {
  uint8_t raw[kReceiveBufferSize];
  int len = _radio->receiveRaw(raw, kReceiveBufferSize);
  if (len <= 0) return;
  if (len > kReceiveBufferSize) return;  // a radio that claims more than it may copy: nothing to trust
  // Logged before a packet is allocated or parsed, so this hook also sees frames that are dropped
  // below.
  logRxRaw(_radio->getLastSnr(), _radio->getLastRssi(), raw, len);

  Packet* packet = _mgr->allocNew();
  if (packet == nullptr) return;
  if (!tryParsePacket(packet, raw, len)) {
    releasePacket(packet);
    return;
  }
  float snr = _radio->getLastSnr();
  packet->snr = SnrByte(snr);
  float score = _radio->scorePacket(snr, len);
  uint32_t air = _radio->estimateAirtime(len);
  rx_airtime_total += air;
  logRx(packet, packet->getRawLength(), score);

  if (packet->isRouteFlood()) {
    ++recv_flood_count;
    int32_t delay = static_cast<int32_t>(calcRxDelay(score, air));
    // The signed comparison sends negative delays to immediate processing, and makes the unsigned
    // casts below exact. A delay of 40000 ms is cut to 32000.
    if (delay >= kRxDelayThreshold) {
      uint32_t wait =
          static_cast<uint32_t>(delay) < kRxDelayLimit ? static_cast<uint32_t>(delay) : kRxDelayLimit;
      _mgr->queueInbound(packet, static_cast<uint32_t>(_ms->getMillis() + wait));
      return;
    }
  } else {
    ++recv_direct_count;
  }
  processRecvPacket(packet);
}

void Dispatcher::processRecvPacket(Packet* packet) {
  RecvAction action = onRecvPacket(packet);
  if (action == kActionRelease) {
    releasePacket(packet);
  } else if (action != kActionHold) {
    // Undoes ActionRetransmit(): priority 2 with 500 ms arrives as (3 << 24) | 500 and gives back
    // 2 and 500. The added 1 keeps a priority 0, delay 0 request apart from kActionRelease.
    uint8_t priority = static_cast<uint8_t>((action >> 24) - 1);
    uint32_t delay = action & 0xFFFFFF;
    _mgr->queueOutbound(packet, priority, static_cast<uint32_t>(_ms->getMillis() + delay));
  }
}

// Runs only when no frame is on the air, because loop() returns before it otherwise; assigning
// `outbound` below therefore cannot lose a packet.
void Dispatcher::checkSend() {
  unsigned long now = _ms->getMillis();
  if (_mgr->getOutboundCount(static_cast<uint32_t>(now)) == 0) return;

  updateTxBudget();
  uint32_t half = _radio->estimateAirtime(kMaxPacketSize) / 2;
  // If the largest frame takes 1000 ms, half is 500; with 400 ms left and d = 0.5 the wait is 200
  // ms. The packet stays in the queue meanwhile.
  if (tx_budget < half) {
    next_send_time = now + static_cast<uint64_t>(static_cast<double>(half - tx_budget) / dutyFraction());
    return;
  }
  if (!millisHasNowPassed(next_send_time)) return;

  if (_radio->isChannelBusy()) {
    // Zero means that no busy spell is being timed. Retries come after getCADFailRetryDelay() and
    // keep the first time, until the spell exceeds getCADFailMaxDuration() and the send goes
    // ahead.
    if (busy_since == 0) busy_since = now;
    if (now - busy_since <= getCADFailMaxDuration()) {
      next_send_time = now + getCADFailRetryDelay();
      return;
    }
    error_flags |= kErrorBusyTimeout;
  }
  busy_since = 0;

  outbound = _mgr->getNextOutbound(static_cast<uint32_t>(now));
  if (outbound == nullptr) return;

  // The frame's length is counted before anything is written: a record whose lengths would make 256
  // bytes or more is dropped.
  int pathBytes = outbound->getPathByteLen() <= kMaxPathSize ? outbound->getPathByteLen() : 0;
  int length = 1 + (outbound->hasTransportCodes() ? 4 : 0) + 1 + pathBytes + outbound->payload_len;
  if (length >= kSendBufferSize || outbound->payload_len > kMaxPayloadSize) {
    releasePacket(outbound);
    outbound = nullptr;
    return;
  }
  uint8_t frame[kSendBufferSize];
  length = outbound->writeTo(frame);

  uint32_t air = _radio->estimateAirtime(length);
  outbound_started = now;
  if (_radio->startTransmit(frame, length)) {
    // Allows one and a half times the estimate, so 400 ms gives a deadline 600 ms away. Widening
    // before the multiplication keeps air * 3 from overflowing 32 bits.
    outbound_deadline = now + static_cast<uint64_t>(air) * 3 / 2;
  } else {
    // A refused frame is dropped, not queued again.
    logTxFail(outbound, outbound->getRawLength());
    releasePacket(outbound);
    outbound = nullptr;
  }
}

Packet* Dispatcher::obtainNewPacket() {
  Packet* packet = _mgr->allocNew();
  if (packet == nullptr) {
    error_flags |= kErrorPoolEmpty;
    return nullptr;
  }
  packet->payload_len = 0;
  packet->path_len = 0;
  packet->snr = 0;
  return packet;
}

void Dispatcher::releasePacket(Packet* packet) {
  _mgr->free(packet);
}

// Takes ownership either way: the packet is queued, or released when its lengths are out of range,
// so the caller must not touch it afterwards.
void Dispatcher::sendPacket(Packet* packet, uint8_t priority, uint32_t delay) {
  // The cast shows the validity check just the low byte, so a length such as 0x102 would be judged
  // as 0x02; the second test rejects it.
  if (!Packet::isValidPathLen(static_cast<uint8_t>(packet->path_len)) || packet->path_len > 0xFF ||
      packet->payload_len > kMaxPayloadSize) {
    releasePacket(packet);
    return;
  }
  _mgr->queueOutbound(packet, priority, static_cast<uint32_t>(_ms->getMillis() + delay));
}

// The signed difference keeps the answer right across a clock wrap, as long as the two times are
// less than half the range apart. With a 32-bit clock, now = 5 and t = 0xFFFFFFFB differ by 10, so
// t has passed. A time equal to now has not passed yet.
bool Dispatcher::millisHasNowPassed(unsigned long t) const {
  return static_cast<long>(_ms->getMillis() - t) > 0;
}

unsigned long Dispatcher::futureMillis(int ms) const {
  return _ms->getMillis() + static_cast<unsigned long>(ms);
}

}  // namespace mesh
