// The card information model: one record per PC card (and per function of a multi-function card)
// with its devices, configurations, functions and stored packages, as the card's information
// structure describes them. The model does no I/O; the parser fills it.
//
// Strings are 8-bit and NUL-terminated, allocated with array new and owned by the record that points
// to them; getters answer the shared empty string for a null pointer. Sizes are in bytes, speeds in ns,
// voltages in microvolts, currents in nanoamperes.
#pragma once

#include <cstdint>

#include "base/List.h"

// Told of each card record (and each of its functions and configurations) and of each card socket just
// before it is deleted, so that whoever handed one out by address (the ARM world's mirrors) forgets it.
using CardRecordGoneProc = void (*)(const void* record);
void SetCardRecordGoneProc(CardRecordGoneProc proc);
void CardRecordGone(const void* record);

// One device of a card's memory.
class TCardDevice {
 public:
  // Flag bits.
  static constexpr uint8_t kWaitSignal = 1;
  static constexpr uint8_t kAttributeMemory = 2;
  static constexpr uint8_t kWriteProtectSwitch = 4;

  TCardDevice() = default;
  TCardDevice(unsigned long speed, unsigned long size, unsigned long vcc, unsigned char wait,
              unsigned char attribute, unsigned char writeProtect, unsigned char type, unsigned long address);

  unsigned long fBase = 0;        // offset of the device in its memory space
  unsigned long fSize = 0;        // bytes
  unsigned long fAccessTime = 0;  // ns
  unsigned long fVcc = 0;         // microvolts
  uint8_t fFlags = 0;
  uint8_t fDeviceType = 0;                    // the PC card device type code, 0 for an extended type
  uint8_t fVendorCode[2] = {0, 0};            // JEDEC manufacturer id, then device id
  uint8_t fGeometry[6] = {0, 0, 0, 0, 0, 0};  // bus width, erase, read, write block, partition, interleave
  // What the flash driver makes of a device: erase-block size = 2 ^ (size code - 1), the partition
  // code and the number of chips side by side.
  unsigned long fSizeCode = 0;
  unsigned long fPartitionCode = 0;
  unsigned long fChipCount = 0;

  // The 16-bit JEDEC id: manufacturer in the high byte, device in the low byte.
  unsigned long VendorId() const { return static_cast<unsigned long>(fVendorCode[0]) << 8 | fVendorCode[1]; }
  void SetVendorId(unsigned long id) {
    fVendorCode[0] = static_cast<uint8_t>(id >> 8);
    fVendorCode[1] = static_cast<uint8_t>(id);
  }
};

// A package stored on the card (the vendor tuple 0x8E).
class TCardPackage {
 public:
  TCardPackage() = default;
  ~TCardPackage();
  TCardPackage(const TCardPackage&) = delete;
  TCardPackage& operator=(const TCardPackage&) = delete;

  const char* SetName(const char* name);
  const char* SetCPUType(const char* type);
  const char* SetOSType(const char* type);
  const char* GetName() const;
  const char* GetCPUType() const;
  const char* GetOSType() const;

  unsigned long fOffset = 0;
  unsigned long fSize = 0;
  unsigned long fThird = 0;  // kept, not interpreted
  uint8_t fFirst = 0;
  uint8_t fMemorySpace = 0;  // 0: common memory; other: attribute memory
  uint8_t fThirdByte = 0;
  uint8_t fFourthByte = 0;

 private:
  char* fName = nullptr;
  char* fCPUType = nullptr;
  char* fOSType = nullptr;
};

// A long link: its target and flags (low nibble 2 after construction or `Clear`).
class TCardLongLink {
 public:
  TCardLongLink() { Clear(); }
  void Clear() {
    fTarget = 0;
    fFlags = static_cast<uint8_t>((fFlags & 0xF0) | 2);
  }

  unsigned long fTarget = 0;
  uint8_t fFlags = 0;
};

// One function of a card, with its function extension blocks (a length byte, then its data).
class TCardFunction {
 public:
  TCardFunction() = default;
  ~TCardFunction();
  TCardFunction(const TCardFunction&) = delete;
  TCardFunction& operator=(const TCardFunction&) = delete;

  unsigned long GetNumOfFuncExts() const { return static_cast<unsigned long>(fExtensions.Count()); }
  const unsigned char* GetFuncExt(unsigned long index) const;
  // Copies length (at most 255) bytes into a new block. -10007 without memory; 0.
  long AddFuncExt(unsigned long length, const unsigned char* data);

  uint8_t fCode = 0xFF;
  uint8_t fSystemInit = 0;
  uint8_t fFirstConfiguration = 0;
  uint8_t fLastConfiguration = 0;
  unsigned long fConfigurationBase = 0;

 private:
  CList fExtensions;
};

// One configuration-table entry: a record of plain fields copied as a whole.
class TCardConfiguration {
 public:
  TCardConfiguration() { Clear(); }
  void Clear();

  // Power descriptions: nominal, minimum and maximum voltage (microvolts), static, average, peak and
  // power-down current (nA).
  unsigned long fVcc[7];
  unsigned long fVpp1[7];
  unsigned long fVpp2[7];
  // The extension code of 125 or more that the tuple gave for each value, or 0.
  unsigned long fVccSpecial[7];
  unsigned long fVpp1Special[7];
  unsigned long fVpp2Special[7];
  unsigned long fIOStart[8];
  unsigned long fIOLength[8];
  unsigned long fMemoryCardAddress[8];
  unsigned long fMemoryLength[8];
  unsigned long fMemoryHostAddress[8];
  unsigned long fWaitTime;
  unsigned long fReadyTime;
  uint8_t fFeatures;
  uint8_t fIORanges;
  uint8_t fIOAddressLines;
  uint8_t fIO8Bit;
  uint8_t fIO16Bit;
  uint8_t fIndex;
  uint8_t fInterfaceType;
  uint8_t fInterfaceFlags;
  uint8_t fInterrupt;
  uint8_t fInterruptShared;
  uint8_t fMemoryWindows;
  uint8_t fMiscellaneous;
};

// A PC card's information.
class TCardPCMCIA {
 public:
  // Flag bits.
  static constexpr unsigned long kMirroredInformation = 1u << 0;  // attribute CIS empty, CIS in common memory
  static constexpr unsigned long kCISFailed = 1u << 1;
  static constexpr unsigned long kTooManyUnrecognized = 1u << 3;
  static constexpr unsigned long kFunctionIdSeen = 1u << 4;
  static constexpr unsigned long kCommonMemorySignature = 1u << 5;
  static constexpr unsigned long kBusModeFlag = 1u << 6;
  static constexpr unsigned long kNoReservedRegion = 1u << 7;  // never reserve the first erase region
  static constexpr unsigned long kFunctionRecord = 1u << 9;

  TCardPCMCIA() { ClearFields(); }
  ~TCardPCMCIA() {
    CardRecordGone(this);
    RemoveFields();
  }
  TCardPCMCIA(const TCardPCMCIA&) = delete;
  TCardPCMCIA& operator=(const TCardPCMCIA&) = delete;

  long ClearFields();
  long RemoveFields();
  long Clear();
  static unsigned long Version() { return 0x20200; }

  const char* SetCardManufacturer(const char* text);
  const char* SetCardProduct(const char* text);
  const char* SetCardV1String3(const char* text);
  const char* SetCardV1String4(const char* text);
  const char* SetCardV2Vendor(const char* text);
  const char* SetCardV2Info(const char* text);
  const char* GetCardManufacturer() const;
  const char* GetCardProduct() const;
  const char* GetCardV1String3() const;
  const char* GetCardV1String4() const;
  const char* GetCardV2Vendor() const;
  const char* GetCardV2Info() const;

  TCardDevice* AddCardDevice(TCardDevice* device);
  TCardPackage* AddCardPackage(TCardPackage* package);
  TCardConfiguration* AddCardConfiguration(TCardConfiguration* configuration);
  TCardFunction* AddCardFunction(TCardFunction* function);
  TCardDevice* GetCardDevice(unsigned long index) const;
  TCardPackage* GetCardPackage(unsigned long index) const;
  TCardConfiguration* GetCardConfiguration(unsigned long index) const;
  TCardFunction* GetCardFunction(unsigned long index) const;
  unsigned long GetNumOfCardFunctions() const { return static_cast<unsigned long>(fFunctions.Count()); }
  // The number of device records in the device list.
  unsigned long GetNumberOfDevices() const { return static_cast<unsigned long>(fDevices.Count()); }
  unsigned long GetNumOfCardConfigurations() const {
    return static_cast<unsigned long>(fConfigurations.Count());
  }
  unsigned long GetNumOfCardPackages() const { return static_cast<unsigned long>(fPackages.Count()); }

  // Other-condition device lists of common (attribute 0) or attribute memory.
  long AddCardOtherCondDeviceList(unsigned long attribute);
  long AddCardOtherCondDevice(unsigned long attribute, unsigned long list, TCardDevice* device);
  unsigned long GetNumOfOtherCondDeviceLists(unsigned long attribute) const;
  TCardDevice* GetCardOtherCondDevice(unsigned long attribute, unsigned long list, unsigned long index) const;

  unsigned long GetNumOfCISs() const;
  TCardPCMCIA* GetCardCIS(unsigned long index);
  long AddFuncSpecificCIS();

  unsigned long Flags() const { return fFlags; }
  void SetFlags(unsigned long flags) { fFlags = static_cast<uint16_t>(flags); }
  unsigned long CommonMemorySize() const { return fCommonSize; }
  void SetCommonMemorySize(unsigned long size) { fCommonSize = size; }
  // Bytes at the start of common memory that stores must leave alone (0: none).
  unsigned long ReservedStart() const { return fReservedStart; }
  void SetReservedStart(unsigned long start) { fReservedStart = start; }

  uint16_t fFlags = 0;
  unsigned long fSocket;
  unsigned long fCommonSize;
  unsigned long fDataStart;
  unsigned long fConfigurationBase;
  uint32_t fRegisterMask;
  uint16_t fManufacturerCode;
  uint16_t fManufacturerInfo;
  uint8_t fFunctionCode;
  uint8_t fSystemInit;
  uint8_t fFunctionExtension[2][4];
  uint8_t fNumFunctionExtensions;
  uint8_t fNumDevices;
  uint8_t fNumConfigurations;
  uint8_t fNumPackages;
  uint8_t fNumUnrecognized;
  uint8_t fLastConfigurationIndex;
  uint8_t fV2VendorSpecific[2];

 private:
  // Replaces one of the version-1 strings that function records share with the primary: a function
  // record drops a shared string without freeing it, and the primary's function records that share
  // its old string follow it to the new one, so every string is freed once.
  const char* SetSharedString(char* TCardPCMCIA::*field, const char* text);

  char* fManufacturer;
  char* fProduct;
  char* fV1String3;
  char* fV1String4;
  char* fV2Vendor;
  char* fV2Info;
  CList fPackages;
  CList fDevices;
  CList fConfigurations;
  CList* fCISList;
  CList fCommonOtherCond;
  CList fAttributeOtherCond;
  CList fFunctions;

 public:
  uint8_t fSelectedCIS;
  uint8_t fV1Major;
  uint8_t fV1Minor;

 private:
  unsigned long fReservedStart = 0;
};

// Replaces field with a copy of value (null stores null); answers the copy.
const char* SetString(char*& field, const char* value);
// Replaces field with a copy of a block of NUL-terminated strings ended by one that begins with 0xFF,
// reading at most max bytes of the block.
const char* SetStringsBlock(char*& field, const char* block, unsigned long max);
