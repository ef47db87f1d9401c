// The built-in card handler of memory cards (ROM, one-time-programmable ROM, flash and static RAM):
// it recognises a card by the device types of its information structure, describes each usable device
// to card services (which mount stores on them), gives flash devices a flash driver ("TFlashSeries2",
// else "TFlashAMD" when a package supplies one) and writes a minimal information structure onto an
// unformatted static RAM card. It never makes an I/O (modem) device itself.
#pragma once

#include "base/List.h"
#include "cards-sound/cards/CardHandler.h"

class TFlash;
class TCardPCMCIA;

// What the handler keeps of a card memory it describes: the distance from attribute to common memory
// base and the common memory's size rounded up to a whole megabyte.
struct SCardPhysResource {
  unsigned long base = 0;
  unsigned long size = 0;
};

class TCHMemModem : public TCardHandler {
 public:
  static const TClassInfo kClassInfo;

  TCHMemModem() = default;
  TCHMemModem* New();
  void Delete();
  void Clear();

  long RecognizeCard(TCardSocket* socket, TCardPCMCIA* card) override;
  long ParseUnrecognizedCard(TCardSocket* socket, TCardPCMCIA* card) override;
  long InstallServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;
  long RemoveServices() override;
  long SuspendServices() override;
  long ResumeServices(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;
  long EmergencyShutdown() override;
  long FormatCIS(TCardSocket* socket, TCardPCMCIA* card) override;
  const char* CardIdString(TCardPCMCIA* card) override;
  unsigned long CardStatus() override;
  unsigned long GetNumberOfDevice() override;
  long GetDeviceInfo(unsigned long index, unsigned long* kind, unsigned long* physical, void** driver,
                     unsigned long* offset, unsigned long* length) override;
  void SetCardServerPort(unsigned long) override {}
  void SetRemovableHandler(unsigned char removable) override { fRemovable = removable; }
  unsigned char GetRemovableHandler() override { return fRemovable; }
  long CardSpecific(unsigned long selector, void* data, unsigned long length) override;

  // The recognition and set-up walk; with no record list it only answers whether the card has a
  // usable device (0) or not (-10501).
  long CheckNSetupMemoryDevice(TCardSocket* socket, TCardPCMCIA* card, CList* records,
                               unsigned long configuration);
  long CheckNSetupModemDevice(TCardSocket*, TCardPCMCIA*, CList*, unsigned long) { return -10501; }
  void SetBusAccess(TCardSocket* socket, TCardPCMCIA* card);
  // Writes `count` bytes at card addresses from `address` (every second one in attribute memory),
  // each at host byte (address XOR 3); answers the card address after the last.
  unsigned char* WriteTuple(unsigned char* address, const unsigned char* bytes, unsigned long count,
                            unsigned char attribute);
  long NewFlashDriver(TCardSocket* socket, TCardPCMCIA* card, TFlash** result, const char* name,
                      unsigned long configuration, unsigned long device);

  // The device record at the index, null past the end.
  TCHDeviceInfo* DeviceRecord(unsigned long index) const;

 private:
  TCardSocket* fSocket = nullptr;
  char fIdText[32] = {};
  unsigned char fRemovable = 0;
  unsigned char fEmergency = 0;
  unsigned char fDevicesSetUp = 0;
  CList* fPhysical = nullptr;  // SCardPhysResource records, owned
  CList* fDevices = nullptr;   // TCHDeviceInfo records, owned
};

// The size code byte of a device tuple for a static RAM of `size` bytes (unit code in bits 0-2, units
// minus 1 in bits 3-7).
unsigned char CardDeviceSizeByte(unsigned long size);
