// The card handler and ATA driver interfaces, and the records they exchange with card services.
//
// A card handler (`TCardHandler`) recognises cards, installs the services that make a card usable and
// removes them again; an ATA driver (`TATA`) talks to an ATA card through its task-file registers. Both
// are protocol interfaces: implementations are made by name, natively or as ARM code behind proxies, so
// the order of their operations is fixed.
#pragma once

#include <cstdint>

#include "base/Protocols.h"

class TCardSocket;
class TCardPCMCIA;

// Device kinds of `TCHDeviceInfo`.
constexpr unsigned long kCHDeviceROM = 0x726F6D20;    // 'rom '
constexpr unsigned long kCHDeviceFlash = 0x666C7368;  // 'flsh'
constexpr unsigned long kCHDeviceSRAM = 0x7372616D;   // 'sram'
// Device classes of `TCHDeviceInfo`.
constexpr uint8_t kCHDeviceClassMemory = 1;
constexpr uint8_t kCHDeviceClassIO = 2;

// What a memory card handler keeps for each device it serves. The flash driver (a `TFlash`) is owned
// when the class is 1 and is deleted with the record.
struct TCHDeviceInfo {
  TCHDeviceInfo() = default;
  ~TCHDeviceInfo();
  TCHDeviceInfo(const TCHDeviceInfo&) = delete;
  TCHDeviceInfo& operator=(const TCHDeviceInfo&) = delete;

  void* fPhysical = nullptr;
  unsigned long fKind = 0;
  TProtocol* fFlashDriver = nullptr;
  unsigned long fStart = 0;  // a multiple of 4096
  unsigned long fLength = 0;
  uint8_t fCISIndex = 0;
  uint8_t fDeviceIndex = 0;
  uint8_t fClass = 0;
  // I/O functions only.
  unsigned long fConfigRegisters = 0;
  unsigned long fLocation = 0;
  uint8_t fPinSupport =
      0;  // bit 0 battery, bit 1 write-protect, bit 2 ready via the pin replacement register
};

// One ATA command in register terms. After the command the eight register bytes hold what the drive
// shows: error, sector count, sector number, cylinder low, cylinder high, drive/head, status and the
// drive-address register.
struct TATARegCommandBlock {
  unsigned char* fBuffer = nullptr;
  uint8_t fFeatures = 0;
  uint8_t fSectorCount = 0;
  uint8_t fSectorNumber = 0;
  uint8_t fCylinderLow = 0;
  uint8_t fCylinderHigh = 0;
  uint8_t fDriveHead = 0;
  uint8_t fCommand = 0;
  uint8_t fResult = 0;
  unsigned long fTransferOption = 0;
  unsigned long fReserved1 = 0;
  unsigned long fReserved2 = 0;
};

// A transfer by logical block address.
struct TATALBACommandBlock {
  unsigned char* fBuffer = nullptr;
  unsigned long fStartBlock = 0;
  unsigned long fSectorCount = 0;  // counts down as the transfer proceeds
  unsigned long fCurrentBlock = 0;
  unsigned long fSectorsDone = 0;
  unsigned long fTransferOption = 0;
  uint8_t fCommand = 0;
  uint8_t fDrive = 0;
  uint8_t fFeatures = 0;
  uint8_t fStatus = 0;  // 0x50 when the transfer starts
  uint8_t fError = 0;   // 0 when the transfer starts
};

// The identify sector after conversion: words 0 to 56 big-endian, words 57 and 58 one big-endian
// 32-bit number (the current capacity), the rest as received.
struct TATADriveInfo {
  uint8_t fBytes[512] = {};
};
constexpr unsigned long kATADriveBasicInfoSize = 120;
// Converts an identify sector as the drive sends it (little-endian words) into `TATADriveInfo` form.
void ConvertATADriveInfo(const uint8_t* received, TATADriveInfo& info);

// Where the system's partitions lie on an ATA card. The two entry copies are owned.
struct TATAPartitionInfo {
  TATAPartitionInfo() = default;
  ~TATAPartitionInfo() { Clear(); }
  TATAPartitionInfo(const TATAPartitionInfo&) = delete;
  TATAPartitionInfo& operator=(const TATAPartitionInfo&) = delete;
  // Frees both copies and restores the empty values.
  void Clear();

  unsigned long fPartitionIndex = 0xFFFFFFFF;
  unsigned long fPartitionStart = 0xFFFFFFFF;
  unsigned long fDriverEntryBlock = 0xFFFFFFFF;
  uint8_t* fDriverEntry = nullptr;  // 512 bytes
  unsigned long fSystemEntryBlock = 0xFFFFFFFF;
  uint8_t* fSystemEntry = nullptr;  // 512 bytes
  unsigned long fReserved1 = 0;
  unsigned long fReserved2 = 0;
};

class TATA;

struct TATABootParamBlock {
  TCardSocket* fSocket = nullptr;
  TATA* fDriver = nullptr;
  TATAPartitionInfo* fPartitionInfo = nullptr;
  unsigned long fReserved1 = 0;
  unsigned long fReserved2 = 0;
};

// `CardSpecific` selectors the system uses.
constexpr unsigned long kCardSpecificATAPartitions = 3;
constexpr unsigned long kCardSpecificLocation = 9;

class TCardHandler : public TProtocol {
 public:
  // The named implementation with its New glue run; null when none answers.
  static TCardHandler* New(const char* implementationName) {
    return NewProtocolByName<TCardHandler>("TCardHandler", implementationName);
  }

  virtual long RecognizeCard(TCardSocket* socket, TCardPCMCIA* card) = 0;
  virtual long ParseUnrecognizedCard(TCardSocket* socket, TCardPCMCIA* card) = 0;
  virtual long InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) = 0;
  virtual long RemoveServices() = 0;
  virtual long SuspendServices() = 0;
  virtual long ResumeServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) = 0;
  virtual long EmergencyShutdown() = 0;
  virtual long FormatCIS(TCardSocket* socket, TCardPCMCIA* card) = 0;
  virtual const char* CardIdString(TCardPCMCIA* card) = 0;
  // Bits 0 and 1 battery voltage detect, bit 2 write-protected, bit 3 busy.
  virtual unsigned long CardStatus() = 0;
  virtual unsigned long GetNumberOfDevice() = 0;
  virtual long GetDeviceInfo(unsigned long index, unsigned long* kind, unsigned long* physical, void** driver,
                             unsigned long* offset, unsigned long* length) = 0;
  virtual void SetCardServerPort(unsigned long port) = 0;
  virtual void SetRemovableHandler(unsigned char removable) = 0;
  virtual unsigned char GetRemovableHandler() = 0;
  virtual long CardSpecific(unsigned long selector, void* data, unsigned long length) = 0;
};

constexpr unsigned long kCardStatusBattery1 = 1;
constexpr unsigned long kCardStatusBattery2 = 2;
constexpr unsigned long kCardStatusWriteProtected = 4;
constexpr unsigned long kCardStatusBusy = 8;

class TATA : public TProtocol {
 public:
  static TATA* New(const char* implementationName) {
    return NewProtocolByName<TATA>("TATA", implementationName);
  }

  virtual void SetAttributes(unsigned long attributes) = 0;
  virtual unsigned long GetAttributes() = 0;
  virtual long Read(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
                    unsigned char drive) = 0;
  virtual long Write(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
                     unsigned char drive) = 0;
  virtual long Format(unsigned char* buffer, unsigned long cylinder, unsigned long head, unsigned long count,
                      unsigned char drive) = 0;
  virtual long Reset(unsigned char wait) = 0;
  virtual long IdentifyDrive(TATADriveInfo* info, unsigned char drive) = 0;
  virtual long CheckPowerMode(unsigned char* mode, unsigned char drive) = 0;
  virtual long SetMultipleMode(unsigned char count, unsigned char drive) = 0;
  virtual long SetFeatures(unsigned char feature, unsigned char value, unsigned char drive) = 0;
  virtual long SetPowerMode(unsigned char command, unsigned char count, unsigned char drive) = 0;
  virtual long InitDriveParam(unsigned char sectors, unsigned char heads, unsigned char drive) = 0;
  virtual long DoATALBACommand(TATALBACommandBlock* block) = 0;
  virtual long DoATARegCommand(TATARegCommandBlock* block) = 0;
  virtual void SetDeviceControlReg(unsigned char value) = 0;
  virtual long ATASpecific(unsigned long selector, void* data, unsigned long length) = 0;
  virtual long Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) = 0;
  virtual long SuspendService() = 0;
  virtual long ResumeService(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) = 0;
};
