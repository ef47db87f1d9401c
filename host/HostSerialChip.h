// The host's serial chip: a TSerialChip whose wire is a TCP connection that a program on the host makes
// to a port on 127.0.0.1, or, in GPS mode, the GPS service's sentence stream. Received bytes reach the
// handler at the pace of the speed set, ten bits a byte. It has no thread and no interrupt of its own:
// the kernel serves it through a simulated interrupt source, under the baton, so no lock guards it;
// the host's entry points change it only before the world runs or while holding the baton. Nothing is
// allocated once a chip is made.
#pragma once

#include <cstdint>

#include "comms/serial/SerialChip.h"
#include "kernel/host/HostMachine.h"

constexpr long kHostSerialRingSize = 4096;
constexpr unsigned long kHostSerialFeatures = 0x23;
// The status bits while a peer is connected or the GPS stream is on: 1, 3 and 5 (the second input,
// carrier detect and clear to send).
constexpr unsigned long kHostSerialLinkBits = 0x2A;
// Kernel clock units a second, and between services of an idle chip (just under 5 ms).
constexpr int64_t kHostSerialUnitsPerSecond = 3686400;
constexpr int64_t kHostSerialIdleUnits = 18430;

class THostSerialChip : public TSerialChip {
 public:
  static const TClassInfo kClassInfo;
  void New();
  void Delete();

  long InstallChipHandler(void* refcon, SCCChannelInts* interrupts) override;
  long RemoveChipHandler(void* refcon) override;
  void PutByte(uint8_t byte) override;
  void ResetTxBEmpty() override;
  uint8_t GetByte() override;
  bool TxBufEmpty() override;
  bool RxBufFull() override;
  unsigned long GetRxErrorStatus() override;
  unsigned long GetSerialStatus() override;
  void ResetSerialStatus() override;
  void SetSerialOutputs(unsigned long bits) override;
  void ClearSerialOutputs(unsigned long bits) override;
  unsigned long GetSerialOutputs() override;
  void PowerOff() override;
  void PowerOn() override;
  bool PowerIsOn() override;
  void SetInterruptEnable(bool on) override;
  void Reset() override;
  void SetBreak(bool on) override;
  unsigned long SetSpeed(unsigned long bitsPerSecond) override;
  void SetIOParms(TCMOSerialIOParms* parms) override;
  void Reconfigure() override;
  long Init(TCardSocket* socket, TCardHandler* handler, unsigned char* tuples) override;
  void CardRemoved() override;
  unsigned long GetFeatures() override;
  long InitByOption(TOption* option) override;
  long ProcessOption(TOption* option) override;
  long SetSerialMode(unsigned long mode) override;
  void SysEventNotify(unsigned long event) override;
  void SetTxDTransceiverEnable(bool on) override;
  unsigned long GetByteAndStatus(unsigned char* byte) override;
  void SetIntSourceEnable(unsigned long sources, bool on) override;
  bool AllSent() override;
  void ConfigureForOutput(bool on) override;
  long InitTxDMA(TCircleBuf* buffer, SCCIntHandler proc) override;
  long InitRxDMA(TCircleBuf* buffer, unsigned long size, SerialDMACallback proc) override;
  long TxDMAControl(unsigned long op) override;
  long RxDMAControl(unsigned long op) override;
  void SetSDLCAddress(uint8_t address) override;
  void ReEnableReceiver(bool on) override;
  bool LinkIsFree(bool on) override;
  long SendControlPacket(uint8_t a, uint8_t b, uint8_t c) override;
  long WaitForPacket(unsigned long timeout) override;
  void WaitForAllSent() override;

  // Moves bytes between the wire and the two buffers, accepting a waiting peer.
  void Poll();
  // Listens on 127.0.0.1 at `port` (0: the host picks one); 0, or -1 when it cannot.
  long Listen(uint16_t port);
  // Whether the chip counts for the interrupt source, with the time it wants service.
  bool Due(Int64* time);
  // Releases received bytes to the handler at the speed's pace.
  void Pace();
  // Closes the connection (a status change) and the listening socket, and empties both buffers.
  void CloseWire();
  // Serves the chip: poll, pace, then the status, receive and transmit interrupts, then poll again.
  void Deliver();
  // Leaves or enters GPS mode: a chip entering closes its connection; both buffers are emptied.
  void SetGPSMode(bool on);

  uint16_t port;
  int32_t listenSlot;
  int32_t connectionSlot;
  unsigned long location;
  uint8_t gps;
  void* refcon;
  SCCChannelInts interrupts;
  uint8_t interruptsEnabled;
  uint8_t powered;
  uint8_t txEmptyPending;
  uint8_t statusChanged;
  uint64_t outputs;
  uint64_t speed;
  uint8_t rxBuffer[kHostSerialRingSize];
  uint64_t rxHead;
  uint64_t rxCount;
  uint64_t rxReleased;
  int64_t paceStamp;
  uint8_t txBuffer[kHostSerialRingSize];
  uint64_t txCount;
  Int64 nextDue;

 private:
  void CloseConnection();
  // The free contiguous part of the receive ring after its tail.
  uint8_t* FreeSpan(uint64_t* length);
};

extern THostSerialChip* gHostSerialChip;   // at 'extr'
extern THostSerialChip* gHostSerialChip2;  // at 'mdem'

// Makes (once) the chip at a location and registers it; listening on `port` when asked. 0 or an error.
long MakeHostSerialChip(unsigned long location, bool listen, uint16_t port);

// The embedding host's controls.
long HostSerialChipInstall(uint16_t port);
uint16_t HostSerialChipPort();
long HostSerialChipSetListening(bool on, uint16_t port);
bool HostSerialChipListening();
// Moves the GPS stream to the chip at 'extr' or 'mdem', or (0) to neither; -1 for any other location
// or before the GPS service has started.
long HostSerialChipSetGPS(unsigned long location);
// 'extr' or 'mdem' for the chip in GPS mode, else 0.
unsigned long HostSerialChipGPS();

// The interrupt source pair.
bool HostSerialDeadline(Int64* deadline);
void HostSerialDeliver();
