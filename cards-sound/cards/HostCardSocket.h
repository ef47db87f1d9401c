// The host's two card sockets (numbers 0 and 1) and the socket object card services use.
//
// A card image file (see HostCardImage.h) inserted into a socket is held in two windows: the common
// window (the card's common memory, or for an ATA card a 2 KB block of emulated task-file registers)
// and the attribute window (262,144 bytes, CIS byte k at offset (2k) XOR 3). Writes to a flash card go
// through to its file at once; an ATA card's sectors are read and written in the file. The windows of a
// socket are kept across insertions: the common window grows when a bigger card needs it and is never
// shrunk, so an address taken from it stays valid. Every function here answers 0 or -10006 (bad socket,
// range, image or refused write) or -10007 (no memory) and never throws.
//
// The sockets take no lock: they are used by one thread at a time (the kernel's running task or the
// embedding host's thread).
#pragma once

#include <cstdint>

#include "kernel/host/HostMachine.h"

// ----- Host card functions -----

// Inserts the image file at `path` into the socket, removing any card already there first (even when
// the new image then fails). Opened read-only when asked, else for update and, failing that, read-only
// (the card is then write-protected).
long HostCardInsert(unsigned long socket, const char* path, unsigned char readOnly);
// Removes the card: closes its file, empties the record, resets the ATA emulation and tells the change
// callback. Nothing for an empty socket.
void HostCardRemove(unsigned long socket);

bool HostCardIsInserted(unsigned long socket);
bool HostCardIsWriteProtected(unsigned long socket);
bool HostCardIsATA(unsigned long socket);
// The card's name (at most 63 bytes); the empty string for an empty socket.
const char* HostCardName(unsigned long socket);
unsigned long HostCardType(unsigned long socket);
unsigned long HostCardCISSize(unsigned long socket);
// The common window's size: the card's common memory size, or 2048 for an ATA card; 0 when empty.
unsigned long HostCardCommonSize(unsigned long socket);
// The windows' addresses, null when the socket is empty.
uint8_t* HostCardAttributeMemory(unsigned long socket);
uint8_t* HostCardCommonMemory(unsigned long socket);

// Programs flash: each window byte becomes its old value AND the new byte, and the bytes are written
// through to the file. -10006 when empty, write-protected, out of the window, or the file write fails.
long HostCardFlashWrite(unsigned long socket, unsigned long offset, const void* bytes, unsigned long count);
// Sets the bytes to 0xFF and writes them through; the same refusals.
long HostCardFlashErase(unsigned long socket, unsigned long offset, unsigned long count);
void HostCardFlush(unsigned long socket);

using HostCardChangeProc = void (*)(unsigned long socket, unsigned char inserted);
void HostCardSetChangeProc(HostCardChangeProc proc);
// Told when addresses in a socket's windows stop standing for its card: the card is removed, or the
// common window is about to move to make room for a bigger card. Whoever keeps such addresses (the
// ARM world's card-bus regions) drops them then.
using HostCardWindowsGoneProc = void (*)(unsigned long socket);
void HostCardSetWindowsGoneProc(HostCardWindowsGoneProc proc);

// An ATA card's sectors of 512 bytes (0 for other cards), read and written in the image file.
unsigned long HostCardATASectors(unsigned long socket);
long HostCardATARead(unsigned long socket, unsigned long sector, void* buffer);
long HostCardATAWrite(unsigned long socket, unsigned long sector, const void* buffer);

// Whether the address lies in an inserted ATA card's configuration registers (attribute offsets 512 to
// 527), or in its 2048-byte register window (socket 0 tried first); gives the socket and the offset.
bool HostCardATAAttribute(const volatile void* address, unsigned long* socket, unsigned long* offset);
bool HostCardATAWindow(const volatile void* address, unsigned long* socket, unsigned long* offset);

// Raises sources 2 and 3 of the socket object registered for the socket (the change callback that
// `TCardSocket::Init` installs), and source 4 (the card's interrupt).
void HostCardSocketChanged(unsigned long socket, unsigned char inserted);
void HostCardSocketIREQ(unsigned long socket);

// ----- The ATA emulation -----

// Whether the socket's emulated ATA drive has an interrupt asserted: initialised, an ATA card in the
// socket, an interrupt pending and not disabled by device control bit 1.
bool HostATAInterrupt(unsigned long socket);
// Marks the socket's drive uninitialised; it initialises itself at its next access.
void HostATACardChanged(unsigned long socket);

// ----- Card bus accessors -----
// Addresses in an ATA card's register window or configuration registers reach the emulation; any other
// address is plain memory. Words are big-endian; an unaligned word read is the aligned word rotated
// right by 8 bits for each byte of misalignment.
uint8_t CardBusReadByte(volatile void* address);
void CardBusWriteByte(volatile void* address, uint8_t value);
uint32_t CardBusReadWord(volatile void* address);
void CardBusWriteWord(volatile void* address, uint32_t value);

// ----- Socket objects -----

using TSocketInt = unsigned long;
using TSocketIntFlags = unsigned long;
using TSocketPowerLevels = unsigned long;
class TCardSocket;
class TUPhys;
using TCardSocketIntHandler = long (*)(void* refcon, TCardSocket* socket);

constexpr unsigned long kCardSocketSourceCount = 13;
constexpr TSocketInt kCardSocketAllSources = 0xFFFFFFFF;
constexpr TSocketInt kCardSocketInsertSource = 2;
constexpr TSocketInt kCardSocketLockSource = 3;
constexpr TSocketInt kCardSocketCardSource = 4;
constexpr TSocketInt kCardSocketStateAll = 255;
// The control word's bit that chooses the bus mode.
constexpr unsigned long kCardSocketControlBusMode = 16;

// A card socket as card services see it: pins, power flags, the windows and 13 interrupt sources.
class TCardSocket {
 public:
  explicit TCardSocket(unsigned long number);
  ~TCardSocket();
  TCardSocket(const TCardSocket&) = delete;
  TCardSocket& operator=(const TCardSocket&) = delete;

  // Registers the object for its number, installs the change callback and the kernel's interrupt
  // source, and raises sources 2 and 3 when a card is already in. -10006 for a number above 1.
  long Init();

  long RegisterSocketInterrupt(TSocketInt source, TCardSocketIntHandler handler, void* refcon);
  void DeregisterSocketInterrupt(TSocketInt source);
  // 0xFFFFFFFF switches interrupt delivery on for every socket; 0 to 12 enable one source.
  void EnableSocketInterrupt(TSocketInt source);
  void DisableSocketInterrupt(TSocketInt source);
  void ClearSocketInterrupt(TSocketInt source);
  long SetSocketInterruptFlags(TSocketInt, TSocketIntFlags) { return 0; }
  void ResetInterrupts();
  unsigned long InterruptState(TSocketInt source) const;
  long InterruptDispatcher(unsigned long);
  void CardLockIntHandler();
  // Raises a source (the host's side of an interrupt).
  void RaiseSocketInterrupt(TSocketInt source);
  unsigned long EnabledSources() const { return fEnabled; }
  unsigned long RaisedSources() const { return fRaised; }

  void SetControl(unsigned long control) { fControl = control; }
  unsigned long GetControl() const { return fControl; }
  void SetCardServerPort(unsigned long port) { fCardServerPort = port; }
  unsigned long CardServerPort() const { return fCardServerPort; }

  unsigned long GetPCPins() const;
  unsigned long GetVPCPins() const;
  bool IsCardDetected() const;
  bool IsReady() const;
  bool IsIRQ() const;
  bool IsWriteProtected() const;
  bool IsStatusChanged() const { return false; }
  bool IsIOInteface() const { return false; }
  bool IsPCMCIABusEnable() const { return true; }
  bool IsPCMCIABus() const { return true; }

  unsigned long SocketBaseAddr() const { return AttributeMemBaseAddr(); }
  unsigned long AttributeMemBaseAddr() const;
  unsigned long CommonMemBaseAddr() const;
  unsigned long IOBaseAddr() const { return 0; }
  unsigned long DMAEngine() const { return 0; }
  unsigned long SocketPhysResource() const { return 0; }
  unsigned long GetSocketASICId() const { return 0; }
  unsigned long GetRdWrQueueControl() const { return 0; }
  unsigned long GetRdWrQueueStatus() const { return 0; }
  unsigned long GetPullupControl() const { return 0; }
  long CreateSocketPhys(TUPhys*, unsigned long, unsigned long, unsigned char) { return 0; }
  long MakeSocketAccessible(unsigned long, unsigned long) { return 0; }
  long MakeSocketInaccessible(unsigned long, unsigned long) { return 0; }
  long SelectVoltageLevel(TSocketPowerLevels) { return 0; }
  long RequestPower(TSocketPowerLevels, unsigned long) { return 0; }

  unsigned long SocketDomain() const { return fDomain; }
  unsigned long SocketNumber() const { return fNumber; }
  unsigned long GetChipInfo() const { return 1; }
  unsigned long Version() const { return 2; }

  void VccOn() { fVccOn = true; }
  void VccOff() { fVccOn = false; }
  void VppOn() { fVppOn = true; }
  void VppOff() { fVppOn = false; }
  void Vpp1On() { fVppOn = true; }
  void Vpp1Off() { fVppOn = false; }
  void Vpp2On() { fVppOn = true; }
  void Vpp2Off() { fVppOn = false; }
  bool IsVccOn() const { return fVccOn; }
  bool IsVppOn() const { return fVppOn; }
  void EnableSocketAccess() { fAccess = true; }
  long DisableSocketAccess() {
    fAccess = false;
    return 0;
  }
  bool IsSocketAccessEnabled() const { return fAccess; }

  void SetCommonMemSpeed(unsigned long speed) { fCommonSpeed = speed; }
  unsigned long GetCommonMemSpeed() const { return fCommonSpeed; }
  void SetDefaultSpeeds() { fCommonSpeed = kDefaultSpeed; }
  // The 16-bit value at the address, byte-swapped.
  unsigned long Do16BitRead(unsigned long address) const;
  unsigned long ConvertWaitCount(unsigned long count) const { return count; }

  // Currents in nanoamperes, voltages in microvolts, rise times in nanoseconds.
  unsigned long VccMaxCurrent() const { return 500000000; }
  unsigned long VppMaxCurrent() const { return 120000000; }
  unsigned long Vpp1MaxCurrent() const { return 60000000; }
  unsigned long Vpp2MaxCurrent() const { return 60000000; }
  unsigned long VccMaxVoltage() const { return 5000000; }
  unsigned long VccMinVoltage() const { return 3300000; }
  unsigned long VppMaxVoltage() const { return 12000000; }
  unsigned long VppMinVoltage() const { return 5000000; }
  unsigned long VccVoltageSpec() const { return 5; }
  unsigned long VppVoltageSpec() const { return 3; }
  unsigned long VccRisingTime() const { return 0; }
  unsigned long VppRisingTime() const { return 50000000; }

  void PCMCIAReset() {}
  void SelectMemoryInterface() {}
  void SelectIOInterface() {}
  void SetAttributeMemSpeed(unsigned long) {}
  void SetIOSpeed(unsigned long) {}
  void SetWatchTimer(unsigned long) {}
  void SetDMAWatchTimer(unsigned long) {}
  void SetBusTimer(unsigned long) {}
  void SetRdWrQueueControl(unsigned long) {}
  void SetPullupControl(unsigned long) {}
  void Do16BitWrite(unsigned long, unsigned long) {}
  void EnableSocketAbort() {}
  void DisableSocketAbort() {}
  void SelectPCMCIABus() {}
  void DeselectPCMCIABus() {}
  void EnableBus() {}
  void DisableBus() {}
  void SetDefaultConfig() {}

 private:
  static constexpr unsigned long kDefaultSpeed = 250;

  unsigned long fDomain = 0;
  unsigned long fNumber;
  unsigned long fControl = 0;
  unsigned long fCardServerPort = 0;
  TCardSocketIntHandler fHandlers[kCardSocketSourceCount] = {};
  void* fRefcons[kCardSocketSourceCount] = {};
  unsigned long fEnabled = 0;
  unsigned long fRaised = 0;
  bool fVccOn = false;
  bool fVppOn = false;
  bool fAccess = false;
  unsigned long fCommonSpeed = kDefaultSpeed;
};

// The socket object registered for the number (null when none), and whether delivery is switched on.
TCardSocket* RegisteredCardSocket(unsigned long socket);
bool CardSocketInterruptsOn();
// Switches delivery off again (delivery stays on once card services enabled it; tests start afresh).
void ResetCardSocketInterrupts();

// The kernel's interrupt source for the sockets: a deadline of now while a registered socket has a
// source both enabled and raised; delivery runs the dispatchers of sockets 0 and 1.
bool SocketDeadline(Int64* deadline);
void SocketDeliver();
