// The pump between the radio and the routing layer: frames from the radio become pooled packets handed
// to onRecvPacket, and queued packets go out one frame at a time within an airtime budget, after
// waiting out a busy channel. It runs on the one thread that calls loop(), takes no locks, allocates
// nothing after construction and never throws.
#pragma once

#include <cstdint>

#include "mesh/lib/Packet.h"

namespace mesh {

// What onRecvPacket asks for: 0 releases the packet, 1 keeps it (the callee owns it); any other value
// retransmits it with queue priority (bits 24-31) - 1 after (bits 0-23) ms.
using RecvAction = uint32_t;
constexpr RecvAction kActionRelease = 0;
constexpr RecvAction kActionHold = 1;
constexpr RecvAction ActionRetransmit(uint8_t priority, uint32_t delay) {
  return (static_cast<uint32_t>(priority + 1) << 24) | (delay & 0xFFFFFF);
}

// Dispatcher error flags; each stays set until begin().
constexpr uint16_t kErrorPoolEmpty = 1;     // no packet was available from the pool
constexpr uint16_t kErrorBusyTimeout = 2;   // the channel stayed busy past the limit; a send went ahead
constexpr uint16_t kErrorNotListening = 4;  // the radio stayed out of receive mode more than 8000 ms

// The radio, supplied by the host. The library never deletes it.
class Radio {
 public:
  virtual void begin() = 0;
  // Copies one received frame of at most `max` bytes; its length, or 0 or less when none.
  virtual int receiveRaw(uint8_t* buf, int max) = 0;
  virtual uint32_t estimateAirtime(int len) = 0;  // ms of a frame of `len` bytes
  virtual float scorePacket(float snr, int len) = 0;
  virtual bool startTransmit(const uint8_t* bytes, int len) = 0;
  virtual bool isTransmitDone() = 0;
  virtual void finishTransmit() = 0;
  virtual void loop() = 0;
  virtual int getNoiseFloor() const = 0;
  virtual void calibrateNoiseFloor(int threshold) = 0;
  virtual void setChannelSensing(bool enabled) = 0;
  virtual void resetGainControl() = 0;
  virtual bool isListening() = 0;
  virtual bool isChannelBusy() = 0;
  virtual float getLastRssi() const = 0;
  virtual float getLastSnr() const = 0;

 protected:
  ~Radio() = default;
};

class MillisecondClock {
 public:
  virtual unsigned long getMillis() = 0;  // monotonic

 protected:
  ~MillisecondClock() = default;
};

class PacketManager {
 public:
  virtual Packet* allocNew() = 0;
  virtual void free(Packet* packet) = 0;
  virtual void queueOutbound(Packet* packet, uint8_t priority, uint32_t scheduled_for) = 0;
  virtual Packet* getNextOutbound(uint32_t now) = 0;
  virtual int getOutboundCount(uint32_t now) const = 0;  // now = 0xFFFFFFFF counts every entry
  virtual int getOutboundTotal() const = 0;
  virtual int getFreeCount() const = 0;
  virtual Packet* getOutboundByIdx(int i) = 0;
  virtual Packet* removeOutboundByIdx(int i) = 0;
  virtual void queueInbound(Packet* packet, uint32_t scheduled_for) = 0;
  virtual Packet* getNextInbound(uint32_t now) = 0;

 protected:
  ~PacketManager() = default;
};

constexpr uint32_t kDefaultDutyCycleWindow = 3600000;  // ms
constexpr uint32_t kNotListeningLimit = 8000;          // ms out of receive mode before the flag
constexpr uint32_t kCalibrationInterval = 2000;        // ms between noise-floor samples
constexpr uint32_t kMinimumTxBudget = 100;             // ms of budget below which sending pauses
constexpr int32_t kRxDelayThreshold = 50;              // ms; shorter receive delays are not taken
constexpr uint32_t kRxDelayLimit = 32000;              // ms

class Dispatcher {
 public:
  Dispatcher(Radio& radio, MillisecondClock& clock, PacketManager& manager);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  void begin();
  void loop();

  Packet* obtainNewPacket();
  void releasePacket(Packet* packet);
  void sendPacket(Packet* packet, uint8_t priority, uint32_t delay);

  bool millisHasNowPassed(unsigned long t) const;
  unsigned long futureMillis(int ms) const;

  uint16_t getErrorFlags() const { return error_flags; }
  uint32_t getNumSentFlood() const { return sent_flood_count; }
  uint32_t getNumSentDirect() const { return sent_direct_count; }
  uint32_t getNumRecvFlood() const { return recv_flood_count; }
  uint32_t getNumRecvDirect() const { return recv_direct_count; }
  uint64_t getTotalAirTime() const { return tx_airtime_total; }
  uint64_t getReceiveAirTime() const { return rx_airtime_total; }
  uint64_t getTxBudget() const { return tx_budget; }
  bool isSending() const { return outbound != nullptr; }

 protected:
  // In slot order; mesh::Mesh continues the table.
  virtual RecvAction onRecvPacket(Packet* packet) = 0;
  virtual void logRxRaw(float snr, float rssi, const uint8_t* raw, int len) {}
  virtual void logRx(Packet* packet, int len, float score) {}
  virtual void logTx(Packet* packet, int len) {}
  virtual void logTxFail(Packet* packet, int len) {}
  virtual const char* getLogDateTime() { return ""; }
  virtual float getAirtimeBudgetFactor() const { return 1.0f; }
  virtual uint32_t calcRxDelay(float score, uint32_t air_time) const;
  virtual uint32_t getCADFailRetryDelay() const { return 200; }
  virtual uint32_t getCADFailMaxDuration() const { return 4000; }
  virtual int getInterferenceThreshold() const { return 0; }
  virtual bool getCADEnabled() const { return false; }
  virtual uint32_t getAGCResetInterval() const { return 0; }
  virtual uint32_t getDutyCycleWindowMs() const { return kDefaultDutyCycleWindow; }

  void processRecvPacket(Packet* packet);
  bool tryParsePacket(Packet* packet, const uint8_t* raw, int len);
  void updateTxBudget();

  ~Dispatcher() = default;

  Packet* outbound;
  uint64_t outbound_deadline;
  uint64_t outbound_started;
  uint64_t tx_airtime_total;
  uint64_t rx_airtime_total;
  uint64_t next_send_time;
  uint64_t busy_since;
  uint64_t not_listening_since;
  uint64_t next_calibration_time;
  uint64_t next_gain_reset_time;
  bool was_listening;
  uint32_t sent_flood_count, sent_direct_count, recv_flood_count, recv_direct_count;
  uint64_t tx_budget;
  uint64_t budget_updated;
  uint64_t duty_window;
  PacketManager* _mgr;
  Radio* _radio;
  MillisecondClock* _ms;
  uint16_t error_flags;

 private:
  void checkRecv();
  void checkSend();
  double dutyFraction() const;
  void spendTxBudget(uint64_t airtime);
};

}  // namespace mesh
