// A serial chip for tests: it keeps what the tools do to it (bytes put, outputs, break, speed, power,
// interrupt sources) and lets a test feed received bytes and status changes and raise the handlers.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "comms/serial/SerialChip.h"

namespace fake_serial_chip {

// Replaces the hardware with public fields: calls from the code under test are recorded there, and
// its questions are answered from them. A test queues received bytes with their error bits in
// fReceived; RxBufFull reports that one waits, GetRxErrorStatus looks at the front pair and
// GetByte removes it, so errors must be read before the byte. InstallChipHandler stores one owner
// and its handlers, which a test can call through fHandlers, and that owner also decides whether
// ProcessOption reports the chip as free. Sending completes at once, and DMA is refused.
class TFakeSerialChip : public TSerialChip {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}

  // One owner holds the chip at a time. The same owner may install again, which replaces its
  // handlers; another gets -1 and changes nothing. The handlers are copied, so the caller's
  // structure need not outlive the call.
  long InstallChipHandler(void* owner, SCCChannelInts* handlers) override {
    if (fOwner != nullptr && fOwner != owner) return -1;
    fOwner = owner;
    fHandlers = *handlers;
    return 0;
  }
  // Clearing fOwner also makes ProcessOption report the chip as free again.
  long RemoveChipHandler(void* owner) override {
    if (owner != fOwner) return -1;
    fOwner = nullptr;
    fHandlers = {};
    return 0;
  }
  void PutByte(uint8_t byte) override { fSent.push_back(byte); }
  void ResetTxBEmpty() override {}
  // An empty queue answers 0, just like a received zero byte, so RxBufFull has to be asked first.
  uint8_t GetByte() override {
    if (fReceived.empty()) return 0;
    uint8_t byte = fReceived.front().first;
    fReceived.pop_front();
    return byte;
  }
  bool TxBufEmpty() override { return true; }
  bool RxBufFull() override { return !fReceived.empty(); }
  unsigned long GetRxErrorStatus() override { return fReceived.empty() ? 0 : fReceived.front().second; }
  unsigned long GetSerialStatus() override { return fStatus; }
  void ResetSerialStatus() override {}
  // Bits add to those already on: outputs 0x1 with mask 0x4 become 0x5, and clearing 0x1 then
  // leaves 0x4.
  void SetSerialOutputs(unsigned long mask) override { fOutputs |= mask; }
  void ClearSerialOutputs(unsigned long mask) override { fOutputs &= ~mask; }
  unsigned long GetSerialOutputs() override { return fOutputs; }
  void PowerOff() override { fPowered = false; }
  void PowerOn() override { fPowered = true; }
  bool PowerIsOn() override { return fPowered; }
  void SetInterruptEnable(bool) override {}
  // Drops only the bytes waiting to be read; the owner, the settings and the records of past calls
  // stay.
  void Reset() override { fReceived.clear(); }
  void SetBreak(bool on) override { fBreaks.push_back(on); }
  unsigned long SetSpeed(unsigned long bitsPerSecond) override { return fSpeed = bitsPerSecond; }
  void SetIOParms(TCMOSerialIOParms* parms) override { fDataBits = parms->fDataBits; }
  void Reconfigure() override { ++fReconfigures; }
  long Init(TCardSocket*, TCardHandler*, unsigned char*) override { return 0; }
  void CardRemoved() override {}
  unsigned long GetFeatures() override { return fFeatures; }
  long InitByOption(TOption*) override { return 0; }
  long ProcessOption(TOption* option) override {
    if (fRefuseOptions) return -1;
    // This check has to come before the cast, which verifies nothing itself. A rejected option is
    // left unwritten.
    if (option->Label() != OptionLabel("sers") || option->OpCode() != 0x400) return -1;
    auto* spec = static_cast<TCMOSerialChipSpec*>(option);
    spec->fWhichFields = fLocation;
    spec->fFeatures = fFeatures;
    for (uint8_t& mask : spec->fCapabilityMasks)
      mask = 0xFF;
    spec->fIgnored = 0;
    // In the answer this field means that no handlers are installed.
    spec->fMustBeFree = fOwner == nullptr ? 1 : 0;
    spec->fFirstHalf = fFirstHalf;
    spec->fSecondHalf = 0;
    return 0;
  }
  long SetSerialMode(unsigned long mode) override {
    fMode = mode;
    return 0;
  }
  void SysEventNotify(unsigned long eventId) override { fEvents.push_back(eventId); }
  void SetTxDTransceiverEnable(bool on) override { fTransceiver = on; }
  unsigned long GetByteAndStatus(unsigned char* byte) override {
    // The errors are taken first because GetByte removes the pair. With {0x41, 0} and {0x42, 0x10}
    // queued, the other order would return 0x10 for byte 0x41.
    unsigned long errors = GetRxErrorStatus();
    *byte = GetByte();
    return errors;
  }
  void SetIntSourceEnable(unsigned long source, bool on) override {
    if (on)
      fSources |= source;
    else
      fSources &= ~source;
  }
  bool AllSent() override { return true; }
  void ConfigureForOutput(bool on) override { fTurnRounds.push_back(on); }
  long InitTxDMA(TCircleBuf*, SCCIntHandler) override { return -1; }
  long InitRxDMA(TCircleBuf*, unsigned long, SerialDMACallback) override { return -1; }
  long TxDMAControl(unsigned long) override { return -1; }
  long RxDMAControl(unsigned long) override { return -1; }
  void SetSDLCAddress(uint8_t) override {}
  void ReEnableReceiver(bool) override {}
  bool LinkIsFree(bool) override { return true; }
  long SendControlPacket(uint8_t, uint8_t, uint8_t) override { return 0; }
  long WaitForPacket(unsigned long) override { return 0; }
  void WaitForAllSent() override { ++fWaitsForAllSent; }

  unsigned long fLocation = 0;
  unsigned long fFeatures = 0x23;
  uint16_t fFirstHalf = 0;
  bool fRefuseOptions = false;
  void* fOwner = nullptr;
  SCCChannelInts fHandlers{};
  std::vector<uint8_t> fSent;
  std::deque<std::pair<uint8_t, unsigned long>> fReceived;
  // ResetSerialStatus leaves this alone, so a status set by a test stays until the test changes
  // it.
  unsigned long fStatus = kSerialTxBufEmpty | kSerialCTS | kSerialCarrierDetect;
  unsigned long fOutputs = 0;
  bool fPowered = false;
  std::vector<bool> fBreaks;
  unsigned long fSpeed = 0;
  unsigned long fDataBits = 8;
  int fReconfigures = 0;
  unsigned long fMode = 0;
  std::vector<unsigned long> fEvents;
  bool fTransceiver = false;
  unsigned long fSources = 0;
  std::vector<bool> fTurnRounds;
  int fWaitsForAllSent = 0;
};

inline constinit const TClassInfo TFakeSerialChip::kClassInfo =
    MakeClassInfo<TFakeSerialChip>("TFakeSerialChip", "TSerialChip", "v2.0\0\0", kClassVersion1);

// A chip whose class record lacks 'v2.0'.
class TOldSerialChip : public TFakeSerialChip {
 public:
  static const TClassInfo kClassInfo;
};
inline constinit const TClassInfo TOldSerialChip::kClassInfo =
    MakeClassInfo<TOldSerialChip>("TOldSerialChip", "TSerialChip", kNoCapabilities, kClassVersion1);

// The record decides which class is made, so it must describe TFakeSerialChip or a class derived
// from it for the cast to hold. The chip is not registered here; the caller does that, and later
// deletes it.
inline TFakeSerialChip* NewFakeChip(unsigned long location,
                                    const TClassInfo& record = TFakeSerialChip::kClassInfo) {
  auto* chip = static_cast<TFakeSerialChip*>(NewProtocolFrom<TSerialChip>(record));
  chip->fLocation = location;
  return chip;
}

}  // namespace fake_serial_chip
