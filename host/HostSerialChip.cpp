// The host's serial chip over TCP or the GPS stream. Every operation runs under the kernel's baton
// (tools call them inside their interrupt-atomic sections, the kernel delivers where it simulates
// interrupts), so no lock is taken here; the GPS stream functions take the GPS service's own.
#include "host/HostSerialChip.h"

#include <algorithm>
#include <cstring>

#include "comms/serial/SerialChipRegistry.h"
#include "comms/tools/OptionCatalogue.h"
#include "host/gps/HostGPS.h"
#include "host/net/HostSockets.h"

namespace host_serial_chip {

constexpr uint32_t kLoopbackAddress = 0x7F000001;
constexpr long kGPSDiscardPiece = 256;
// Bounds the handler calls of each interrupt loop in Deliver, so a handler that takes no bytes
// cannot keep it there forever.
constexpr long kMostCallsPerService = 4096;
constexpr long kNoInstance = -10007;
bool gRegistered = false;

int64_t Now() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

// Answers a reference, so MakeHostSerialChip can fill the global through it. A location other than
// the built-in modem's selects the 'extr' chip.
THostSerialChip*& ChipAt(unsigned long location) {
  return location == kHWLocBuiltInModem ? gHostSerialChip2 : gHostSerialChip;
}

}  // namespace host_serial_chip

using namespace host_serial_chip;

THostSerialChip* gHostSerialChip = nullptr;
THostSerialChip* gHostSerialChip2 = nullptr;

constinit const TClassInfo THostSerialChip::kClassInfo =
    MakeClassInfo<THostSerialChip>("THostSerialChip", "TSerialChip", "v2.0\0\0", kClassVersion1);

// A new chip is powered but silent: it gets no service until a handler is installed and
// SetInterruptEnable or PowerOn turns interrupts on. The ring contents stay unset because the zero
// counts keep them from being read.
void THostSerialChip::New() {
  port = 0;
  listenSlot = -1;
  connectionSlot = -1;
  location = kHWLocExternalSerial;
  gps = 0;
  refcon = nullptr;
  interrupts = SCCChannelInts();
  interruptsEnabled = 0;
  powered = 1;
  txEmptyPending = 0;
  statusChanged = 0;
  outputs = 0;
  speed = 38400;
  rxHead = 0;
  rxCount = 0;
  rxReleased = 0;
  paceStamp = 0;
  txCount = 0;
  nextDue = MakeInt64(0);
}

void THostSerialChip::Delete() {
  CloseWire();
}

// Only a connection that was really open raises a status change. Bytes already received stay in
// the ring, and Pace still releases them.
void THostSerialChip::CloseConnection() {
  if (connectionSlot >= 0) {
    HostSocketClose(static_cast<uint32_t>(connectionSlot));
    statusChanged = 1;
  }
  connectionSlot = -1;
}

// Keeps port, so that HostSerialChipSetListening can reopen the same one later.
void THostSerialChip::CloseWire() {
  CloseConnection();
  if (listenSlot >= 0) HostSocketClose(static_cast<uint32_t>(listenSlot));
  listenSlot = -1;
  Reset();
}

// One owner at a time: a second install gets -1 until the first owner is removed. Interrupts are
// not enabled here.
long THostSerialChip::InstallChipHandler(void* owner, SCCChannelInts* handlers) {
  if (refcon != nullptr) return -1;
  if (gps != 0) {
    // Reads away what the GPS service has queued, so the new handler does not begin with old
    // sentences from there.
    unsigned char discard[kGPSDiscardPiece];
    while (HostGPSRead(discard, sizeof discard) > 0) {
    }
  }
  interrupts = handlers != nullptr ? *handlers : SCCChannelInts();
  refcon = owner;
  return 0;
}

// A handler may call this from inside its own interrupt; Deliver tests refcon again before each
// further receive or transmit call for that reason.
long THostSerialChip::RemoveChipHandler(void* owner) {
  if (owner != refcon) return -1;
  refcon = nullptr;
  interrupts = SCCChannelInts();
  interruptsEnabled = 0;
  return 0;
}

// A byte put into a full buffer is dropped without notice, so TxBufEmpty has to be asked first.
// The pending flag makes Deliver call the transmit handler for more.
void THostSerialChip::PutByte(uint8_t byte) {
  if (txCount < kHostSerialRingSize) txBuffer[txCount++] = byte;
  txEmptyPending = 1;
}

void THostSerialChip::ResetTxBEmpty() {
  txEmptyPending = 0;
}

// Hands out released bytes only, not those still held back by Pace. The 0 for "nothing there"
// looks like a real zero byte, so ask RxBufFull first. The head wraps from 4095 to 0.
uint8_t THostSerialChip::GetByte() {
  if (rxReleased == 0) return 0;
  const uint8_t byte = rxBuffer[rxHead];
  rxHead = (rxHead + 1) % kHostSerialRingSize;
  --rxCount;
  --rxReleased;
  return byte;
}

// True while there is room for at least one more byte, not only when the buffer is empty; AllSent
// tells that.
bool THostSerialChip::TxBufEmpty() {
  return txCount < kHostSerialRingSize;
}

// True as soon as one byte has been released; the ring need not be full.
bool THostSerialChip::RxBufFull() {
  return rxReleased > 0;
}

unsigned long THostSerialChip::GetRxErrorStatus() {
  return 0;
}

unsigned long THostSerialChip::GetSerialStatus() {
  unsigned long status = 0;
  if (rxReleased > 0) status |= kSerialRxCharAvailable;
  if (txCount < kHostSerialRingSize) status |= kSerialTxBufEmpty;
  if (connectionSlot >= 0 || gps != 0) status |= kHostSerialLinkBits;
  return status;
}

void THostSerialChip::ResetSerialStatus() {
  statusChanged = 0;
}

void THostSerialChip::SetSerialOutputs(unsigned long bits) {
  outputs |= bits;
}

void THostSerialChip::ClearSerialOutputs(unsigned long bits) {
  // Widens before inverting: where unsigned long has 32 bits, inverting first would also clear the
  // upper half of outputs.
  outputs &= ~static_cast<uint64_t>(bits);
}

unsigned long THostSerialChip::GetSerialOutputs() {
  return static_cast<unsigned long>(outputs);
}

// With interrupts off, Due answers false and Deliver returns at once, so the wire rests too.
// Buffers and connection are kept.
void THostSerialChip::PowerOff() {
  interruptsEnabled = 0;
  powered = 0;
}

// Also enables interrupts, even if SetInterruptEnable had turned them off before the power went.
void THostSerialChip::PowerOn() {
  interruptsEnabled = 1;
  powered = 1;
}

bool THostSerialChip::PowerIsOn() {
  return powered != 0;
}

void THostSerialChip::SetInterruptEnable(bool on) {
  interruptsEnabled = on ? 1 : 0;
}

void THostSerialChip::Reset() {
  txCount = 0;
  rxHead = 0;
  rxCount = 0;
  rxReleased = 0;
  txEmptyPending = 0;
}

void THostSerialChip::SetBreak(bool) {}

// Takes any value; the next Pace works with it and copes with 0.
unsigned long THostSerialChip::SetSpeed(unsigned long bitsPerSecond) {
  speed = bitsPerSecond;
  return bitsPerSecond;
}

void THostSerialChip::SetIOParms(TCMOSerialIOParms*) {}

void THostSerialChip::Reconfigure() {}

long THostSerialChip::Init(TCardSocket*, TCardHandler*, unsigned char*) {
  return -1;
}

void THostSerialChip::CardRemoved() {}

unsigned long THostSerialChip::GetFeatures() {
  return kHostSerialFeatures;
}

long THostSerialChip::InitByOption(TOption*) {
  return 0;
}

// Fills in the 'sers' option and leaves others untouched, also with 0. The cast relies on the
// label test before it. fMustBeFree becomes 1 while no handler is installed.
long THostSerialChip::ProcessOption(TOption* option) {
  if (option == nullptr || option->Label() != OptionLabel("sers")) return 0;
  auto* spec = static_cast<TCMOSerialChipSpec*>(option);
  spec->fWhichFields = location;
  spec->fFeatures = kHostSerialFeatures;
  for (uint8_t& mask : spec->fCapabilityMasks)
    mask = 0xFF;
  spec->fIgnored = 0;
  spec->fMustBeFree = refcon == nullptr ? 1 : 0;
  return 0;
}

// Accepts a mode whose two lowest bits are clear: 4 passes, 1 is refused.
long THostSerialChip::SetSerialMode(unsigned long mode) {
  return (mode & 3) != 0 ? -1 : 0;
}

void THostSerialChip::SysEventNotify(unsigned long) {}

void THostSerialChip::SetTxDTransceiverEnable(bool) {}

// The byte is taken from the ring even when the caller passes a null pointer.
unsigned long THostSerialChip::GetByteAndStatus(unsigned char* byte) {
  const uint8_t got = GetByte();
  if (byte != nullptr) *byte = got;
  return 0;
}

void THostSerialChip::SetIntSourceEnable(unsigned long, bool) {}

bool THostSerialChip::AllSent() {
  return txCount == 0;
}

void THostSerialChip::ConfigureForOutput(bool) {}

// The DMA calls answer -1; bytes pass through PutByte, GetByte and the two buffers instead.
long THostSerialChip::InitTxDMA(TCircleBuf*, SCCIntHandler) {
  return -1;
}

long THostSerialChip::InitRxDMA(TCircleBuf*, unsigned long, SerialDMACallback) {
  return -1;
}

long THostSerialChip::TxDMAControl(unsigned long) {
  return -1;
}

long THostSerialChip::RxDMAControl(unsigned long) {
  return -1;
}

void THostSerialChip::SetSDLCAddress(uint8_t) {}

void THostSerialChip::ReEnableReceiver(bool) {}

bool THostSerialChip::LinkIsFree(bool) {
  return true;
}

long THostSerialChip::SendControlPacket(uint8_t, uint8_t, uint8_t) {
  return 0;
}

long THostSerialChip::WaitForPacket(unsigned long) {
  return 0;
}

// Polls once and does not block; AllSent tells whether bytes remain.
void THostSerialChip::WaitForAllSent() {
  Poll();
}

// A wrapped free area takes two calls. With rxHead 4000 and rxCount 50 the tail is 4050 and the
// span 46 bytes; once those are filled, the tail is 0 and the span 4000.
uint8_t* THostSerialChip::FreeSpan(uint64_t* length) {
  const uint64_t tail = (rxHead + rxCount) % kHostSerialRingSize;
  *length = tail >= rxHead && rxCount < kHostSerialRingSize ? kHostSerialRingSize - tail : rxHead - tail;
  if (rxCount == kHostSerialRingSize) *length = 0;
  return rxBuffer + tail;
}

// In GPS mode the sockets are not touched at all: no peer is accepted, and the transmit buffer
// goes to the service and is emptied. Otherwise one peer is served at a time, and another is
// accepted only after the connection has closed.
void THostSerialChip::Poll() {
  if (gps != 0) {
    while (rxCount < kHostSerialRingSize) {
      uint64_t room = 0;
      uint8_t* span = FreeSpan(&room);
      const long got = HostGPSRead(span, static_cast<long>(room));
      if (got < 1) break;
      rxCount += static_cast<uint64_t>(got);
    }
    if (txCount >= 1) {
      HostGPSWrite(txBuffer, static_cast<long>(txCount));
      txCount = 0;
    }
    return;
  }
  if (connectionSlot < 0 && listenSlot >= 0) {
    uint32_t slot = 0;
    if (HostTCPAccept(static_cast<uint32_t>(listenSlot), &slot, nullptr, nullptr) == kHostSocketDone) {
      connectionSlot = static_cast<int32_t>(slot);
      statusChanged = 1;
    }
  }
  if (connectionSlot >= 0) {
    // A full ring stops the reading and leaves further bytes in the socket until GetByte makes
    // room.
    while (rxCount < kHostSerialRingSize) {
      uint64_t room = 0;
      uint8_t* span = FreeSpan(&room);
      unsigned long received = 0;
      const int result = HostSocketReceive(static_cast<uint32_t>(connectionSlot), span, room, &received);
      if (result == kHostSocketPeerClosed || result < 0) {
        CloseConnection();
        break;
      }
      if (result != kHostSocketDone || received == 0) break;
      rxCount += received;
    }
  }
  if (txCount >= 1) {
    // With no peer the output is thrown away, as on an unconnected line, so the buffer cannot fill
    // up and stall the sender.
    if (connectionSlot < 0) {
      txCount = 0;
      return;
    }
    unsigned long sent = 0;
    HostSocketSend(static_cast<uint32_t>(connectionSlot), txBuffer, static_cast<unsigned long>(txCount),
                   &sent);
    // The socket may take only part; the rest moves to the front so that the order holds for the
    // next Poll.
    if (sent > 0) {
      std::memmove(txBuffer, txBuffer + sent, static_cast<size_t>(txCount - sent));
      txCount -= sent;
    }
  }
}

// bound goes in as the port wanted and comes back as the port obtained, which matters when 0 was
// asked for.
long THostSerialChip::Listen(uint16_t wanted) {
  if (HostSocketsInit() != kHostSocketDone) return -1;
  uint16_t bound = wanted;
  uint32_t slot = 0;
  if (HostTCPListen(kLoopbackAddress, &bound, &slot) != kHostSocketDone) return -1;
  listenSlot = static_cast<int32_t>(slot);
  port = bound;
  return 0;
}

// Turns elapsed clock units into whole bytes. At speed 38400 that is 3840 bytes a second, or 960
// units a byte: after 18430 units 19 bytes are due, the stamp moves on by 18240, and the remaining
// 190 units count towards the next byte.
void THostSerialChip::Pace() {
  const int64_t now = Now();
  // At least 1, since the stamp's advance is divided by it.
  const int64_t bytesPerSecond = speed < 10 ? 1 : static_cast<int64_t>(speed / 10);
  // With nothing held back the stamp follows the clock, so a long quiet time does not build up
  // credit that would release a later burst at once.
  if (rxCount <= rxReleased) {
    paceStamp = now;
    return;
  }
  // Starts afresh when no stamp has been set or the clock reads earlier than the stamp.
  if (paceStamp == 0 || paceStamp > now) {
    paceStamp = now;
    return;
  }
  const int64_t units = (now - paceStamp) * bytesPerSecond;
  if (units < kHostSerialUnitsPerSecond) return;
  const int64_t due = units / kHostSerialUnitsPerSecond;
  paceStamp += due * kHostSerialUnitsPerSecond / bytesPerSecond;
  rxReleased += std::min<uint64_t>(static_cast<uint64_t>(due), rxCount - rxReleased);
}

// Unfinished work asks for service now; otherwise the idle time set by the last Deliver holds. A
// new chip has nextDue 0 and is therefore due at once.
bool THostSerialChip::Due(Int64* time) {
  if (refcon == nullptr || interruptsEnabled == 0) return false;
  if (txEmptyPending != 0 || rxReleased > 0 || statusChanged != 0)
    *time = MakeInt64(Now());
  else
    *time = nextDue;
  return true;
}

void THostSerialChip::Deliver() {
  if (refcon == nullptr || interruptsEnabled == 0) return;
  Poll();
  Pace();
  if (statusChanged != 0 && interrupts.fExtStatusInt != nullptr) {
    // Cleared before the call, so a change raised while the handler runs is kept for the next
    // service.
    statusChanged = 0;
    interrupts.fExtStatusInt(refcon);
  }
  long calls = 0;
  // The handler is expected to take bytes with GetByte, which lowers rxReleased and so ends the
  // loop. It may also remove itself, hence the test of refcon each time.
  while (refcon != nullptr && rxReleased > 0 && interrupts.fRxCAvailInt != nullptr &&
         calls < kMostCallsPerService) {
    interrupts.fRxCAvailInt(refcon);
    ++calls;
  }
  if (refcon != nullptr) {
    calls = 0;
    // Runs while the handler keeps adding bytes and there is room. ResetTxBEmpty, called by the
    // handler, ends it too.
    while (refcon != nullptr && txEmptyPending != 0 && txCount <= kHostSerialRingSize - 1 &&
           calls < kMostCallsPerService && interrupts.fTxBEmptyInt != nullptr) {
      const uint64_t before = txCount;
      interrupts.fTxBEmptyInt(refcon);
      ++calls;
      // No byte was added, so the handler has nothing more to send now.
      if (txCount == before) break;
    }
  }
  // Sends what the transmit handler has just written instead of leaving it for the next service.
  Poll();
  nextDue = MakeInt64(Now() + kHostSerialIdleUnits);
}

// A listening socket stays open in GPS mode, but Poll accepts nobody from it until the mode ends.
// The status change is raised both ways, since the link bits depend on gps.
void THostSerialChip::SetGPSMode(bool on) {
  if (on) CloseConnection();
  gps = on ? 1 : 0;
  Reset();
  statusChanged = 1;
}

// A chip that already exists is kept: the call at most starts it listening, and the port is
// ignored if it listens already. The global is set only after listening and registration have
// succeeded, so a failure leaves the location empty.
long MakeHostSerialChip(unsigned long location, bool listen, uint16_t port) {
  const long registry = InitSerialChipRegistry();
  if (registry != 0) return registry;
  THostSerialChip*& global = ChipAt(location);
  if (global != nullptr) {
    if (listen && global->listenSlot < 0 && global->Listen(port) != 0) return -1;
    return 0;
  }
  if (!gRegistered) THostSerialChip::kClassInfo.Register();
  auto* chip = static_cast<THostSerialChip*>(TSerialChip::New("THostSerialChip"));
  if (chip == nullptr) return kNoInstance;
  chip->location = location;
  if (listen && chip->Listen(port) != 0) {
    chip->CloseWire();
    chip->TProtocol::Delete();
    return -1;
  }
  const long registered = GetSerialChipRegistry()->Register(chip, location);
  if (registered != 0) {
    chip->CloseWire();
    chip->TProtocol::Delete();
    return registered;
  }
  global = chip;
  // One interrupt source serves both chips, so the second chip must not add another.
  if (!gRegistered) HostRegisterInterruptSource(HostSerialDeadline, HostSerialDeliver);
  gRegistered = true;
  return 0;
}

long HostSerialChipInstall(uint16_t port) {
  return MakeHostSerialChip(kHWLocExternalSerial, true, port);
}

uint16_t HostSerialChipPort() {
  return gHostSerialChip != nullptr ? gHostSerialChip->port : 0;
}

// Turning listening off also drops the peer and both buffers, but the chip stays registered.
long HostSerialChipSetListening(bool on, uint16_t port) {
  THostSerialChip* chip = gHostSerialChip;
  if (chip == nullptr) return on ? MakeHostSerialChip(kHWLocExternalSerial, true, port) : 0;
  if (!on) {
    chip->CloseWire();
    return 0;
  }
  if (chip->listenSlot >= 0) return 0;
  // A program that reconnects finds the same port.
  return chip->Listen(chip->port != 0 ? chip->port : port) == 0 ? 0 : -1;
}

// False in GPS mode even with an open listening socket, because no peer would be accepted.
bool HostSerialChipListening() {
  return gHostSerialChip != nullptr && gHostSerialChip->listenSlot >= 0 && gHostSerialChip->gps == 0;
}

// A chip made here does not listen. Asking for the state already in force returns 0 early, without
// resetting buffers or calling HostGPSPlug.
long HostSerialChipSetGPS(unsigned long location) {
  if (location != 0 && location != kHWLocExternalSerial && location != kHWLocBuiltInModem) return -1;
  if (location != 0) {
    if (!HostGPSStarted()) return -1;
    if (ChipAt(location) == nullptr) {
      const long made = MakeHostSerialChip(location, false, 0);
      if (made != 0) return made;
    }
    if (ChipAt(location)->gps != 0) return 0;
  } else if (HostSerialChipGPS() == 0) {
    return 0;
  }
  // Visits both chips, so moving the stream from one to the other switches the old one off, and at
  // most one is left in GPS mode.
  for (THostSerialChip* chip : {gHostSerialChip, gHostSerialChip2}) {
    if (chip == nullptr) continue;
    const bool wanted = location != 0 && chip == ChipAt(location);
    if ((chip->gps != 0) != wanted) chip->SetGPSMode(wanted);
  }
  HostGPSPlug(location != 0);
  return 0;
}

unsigned long HostSerialChipGPS() {
  if (gHostSerialChip != nullptr && gHostSerialChip->gps != 0) return kHWLocExternalSerial;
  if (gHostSerialChip2 != nullptr && gHostSerialChip2->gps != 0) return kHWLocBuiltInModem;
  return 0;
}

// Gives the earlier of the two chips' times. When neither wants service, *deadline is left unset
// and the answer is false.
bool HostSerialDeadline(Int64* deadline) {
  bool counts = false;
  int64_t earliest = 0;
  for (THostSerialChip* chip : {gHostSerialChip, gHostSerialChip2}) {
    Int64 due;
    if (chip == nullptr || !chip->Due(&due)) continue;
    if (!counts || Int64Value(due) < earliest) earliest = Int64Value(due);
    counts = true;
  }
  if (counts) *deadline = MakeInt64(earliest);
  return counts;
}

// Serves both chips whichever one was due; Deliver itself passes over a chip without a handler or
// with interrupts off.
void HostSerialDeliver() {
  if (gHostSerialChip != nullptr) gHostSerialChip->Deliver();
  if (gHostSerialChip2 != nullptr) gHostSerialChip2->Deliver();
}
