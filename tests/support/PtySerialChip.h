// A serial chip over a real line for tests: the master side of a pseudo-terminal pair made with
// openpty (the test reads and writes the other side raw), or a terminal device opened by path (such as
// one end of a pair that socat joins). It polls the line from a host interrupt source without blocking
// and raises its owner's four handlers as a chip's interrupts would: receive for each byte, transmit
// empty when its 16-byte output FIFO drains, status for line changes. Bytes are received no faster
// than the line's speed allows on the world's clock, as a chip's would be.
//
// With error marking on, the line carries the terminal layer's marking of received errors and breaks:
// 0xFF 0x00 b is the byte b received with a parity error, 0xFF 0x00 0x00 a break, and 0xFF 0xFF a data
// byte 0xFF, both ways (a break the chip sends goes out as 0xFF 0x00 0x00).
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "comms/serial/SerialChip.h"

namespace pty_serial_chip {

class TPtySerialChip : public TSerialChip {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete();

  // Makes a pseudo-terminal pair; the chip keeps the master side. False when none can be had.
  bool OpenPair(unsigned long features, bool markErrors);
  // Opens a terminal device in raw mode as the line.
  bool OpenDevice(const std::string& path, unsigned long features, bool markErrors);
  // The other side of the pair (raw, blocking), for the test; -1 for a device.
  int PeerFd() const { return fPeerFd; }
  int LineFd() const { return fFd; }
  // Changes the modem lines the chip reports (carrier, CTS); the owner hears of it at the next poll.
  void SetLines(unsigned long status);
  // Holds the transmitter as a stalled line would: while held, what the owner put stays in the FIFO and
  // no transmit-empty is raised; releasing it lets the FIFO drain at the next poll.
  void HoldOutput(bool hold) { fOutputHeld = hold; }
  // While on, the world's clock runs no faster than the real one whenever the line is quiet (nothing
  // sent or received at a poll), as it would for a peer in another process that answers in real time;
  // while bytes move, the clock still runs free. Off by default: the clock then runs ahead while the
  // line is quiet.
  void PaceQuietLine(bool on) { fPaceQuiet = on; }
  bool PacesQuietLine() const { return fPaceQuiet; }
  // Makes the line noisy from `seed`: of the bytes received, about one in `oneIn` is lost and one in
  // `oneIn` arrives with a bit changed (0: a clean line).
  void SetNoise(unsigned seed, unsigned long oneIn) {
    fNoise.seed(seed);
    fNoiseOneIn = oneIn;
  }

  long InstallChipHandler(void* owner, SCCChannelInts* handlers) override;
  long RemoveChipHandler(void* owner) override;
  void PutByte(uint8_t byte) override;
  void ResetTxBEmpty() override {}
  uint8_t GetByte() override;
  bool TxBufEmpty() override;
  bool RxBufFull() override { return !fReceived.empty(); }
  unsigned long GetRxErrorStatus() override { return fReceived.empty() ? 0 : fReceived.front().second; }
  unsigned long GetSerialStatus() override { return fStatus; }
  void ResetSerialStatus() override {}
  void SetSerialOutputs(unsigned long mask) override { fOutputs |= mask; }
  void ClearSerialOutputs(unsigned long mask) override { fOutputs &= ~mask; }
  unsigned long GetSerialOutputs() override { return fOutputs; }
  void PowerOff() override { fPowered = false; }
  void PowerOn() override { fPowered = true; }
  bool PowerIsOn() override { return fPowered; }
  void SetInterruptEnable(bool) override {}
  void Reset() override { fReceived.clear(); }
  void SetBreak(bool on) override;
  unsigned long SetSpeed(unsigned long bitsPerSecond) override {
    if (bitsPerSecond != 0) fSpeed = bitsPerSecond;
    return fSpeed;
  }
  void SetIOParms(TCMOSerialIOParms* parms) override { SetSpeed(parms->fSpeed); }
  void Reconfigure() override {}
  long Init(TCardSocket*, TCardHandler*, unsigned char*) override { return 0; }
  void CardRemoved() override {}
  unsigned long GetFeatures() override { return fFeatures; }
  long InitByOption(TOption*) override { return 0; }
  long ProcessOption(TOption* option) override;
  long SetSerialMode(unsigned long) override { return 0; }
  void SysEventNotify(unsigned long) override {}
  void SetTxDTransceiverEnable(bool) override {}
  unsigned long GetByteAndStatus(unsigned char* byte) override;
  void SetIntSourceEnable(unsigned long source, bool on) override;
  bool AllSent() override;
  void ConfigureForOutput(bool) override {}
  long InitTxDMA(TCircleBuf*, SCCIntHandler) override { return -1; }
  long InitRxDMA(TCircleBuf*, unsigned long, SerialDMACallback) override { return -1; }
  long TxDMAControl(unsigned long) override { return -1; }
  long RxDMAControl(unsigned long) override { return -1; }
  void SetSDLCAddress(uint8_t) override {}
  void ReEnableReceiver(bool) override {}
  bool LinkIsFree(bool) override { return true; }
  long SendControlPacket(uint8_t, uint8_t, uint8_t) override { return 0; }
  long WaitForPacket(unsigned long) override { return 0; }
  void WaitForAllSent() override;

  // One poll of the line (interrupt level): writes what waits, reads what came, raises handlers.
  // Answers whether anything moved.
  bool Poll();

  // What the chip did, for tests.
  std::vector<bool> fBreaks;
  unsigned long fLocation = 0;

 private:
  void Decode(uint8_t byte);
  void Flush();
  bool Attach(int fd, unsigned long features, bool markErrors);

  int fFd = -1;
  int fPeerFd = -1;
  unsigned long fFeatures = 0x23;
  bool fMarkErrors = false;
  void* fOwner = nullptr;
  SCCChannelInts fHandlers{};
  std::deque<uint8_t> fFIFO;     // bytes the owner put, not yet written
  bool fTxEmptyOwed = false;     // the owner put bytes and has not yet heard that the FIFO drained
  bool fOutputHeld = false;
  bool fPaceQuiet = false;
  std::minstd_rand fNoise;
  unsigned long fNoiseOneIn = 0;
  std::vector<uint8_t> fUnsent;  // written bytes the line did not yet take
  std::deque<std::pair<uint8_t, unsigned long>> fReceived;
  int fDecodeState = 0;
  unsigned long fStatus = kSerialTxBufEmpty | kSerialCTS | kSerialCarrierDetect;
  unsigned long fNewLines = 0;
  bool fLinesChanged = false;
  unsigned long fOutputs = 0;
  bool fPowered = false;
  unsigned long fSources = ~0ul;
  // Receiving is paced by the speed: credit in bytes times clock units per second.
  unsigned long fSpeed = 9600;
  int64_t fCredit = 0;
  int64_t fLastPoll = 0;
};

TPtySerialChip* NewPtyChip();

// A new chip on a freshly opened pseudo-terminal pair (features 0x23), or null, with a trace line
// "no pseudo-terminal", when the host has none to give: the test then ends its world quietly.
TPtySerialChip* NewOpenedPtyChip(bool markErrors);

}  // namespace pty_serial_chip
