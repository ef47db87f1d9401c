// The built-in ATA driver: it drives the task-file registers of an ATA card in a socket's memory window
// by programmed I/O, one command at a time, polling the status register. Register r lies at register
// window offset r XOR 3 and is reached only through the card bus accessors; the data register is read
// and written as 16-bit words at the window's first word.
#pragma once

#include <cstdint>

#include "cards-sound/cards/CardHandler.h"

// Polls the status register (7) until a bit of the mask is set, the drive reports an error or
// `timeout` counter units pass. Answers 0, the error register's code, -10579 while still busy,
// -10580 (mask 0x40) or -10581 (any other mask) when no mask bit came. While busy the poll waits a
// millisecond between reads, so that a simulated clock moves towards the time-out. Before a command
// is written the error bit still shows the previous command's failure: `beforeCommand` passes over it.
using ATARegisterReader = uint8_t (*)(void* context, unsigned long reg);
long ATAWaitFor(ATARegisterReader read, void* context, unsigned char mask, unsigned long timeout,
                bool beforeCommand = false);

constexpr unsigned long kATAWaitTimeout = 11058000;
constexpr unsigned long kATASectorSize = 512;
constexpr unsigned long kATAMaxRunSectors = 255;

class TATASimple : public TATA {
 public:
  static const TClassInfo kClassInfo;

  // Flag bits.
  static constexpr unsigned long kDrivesIdentified = 1;
  static constexpr unsigned long kProgramsWithVpp = 2;

  TATASimple* New();
  void Delete() {}

  void SetAttributes(unsigned long attributes) override { fAttributes = attributes; }
  unsigned long GetAttributes() override { return fAttributes; }
  long Read(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
            unsigned char drive) override;
  long Write(unsigned char* buffer, unsigned long block, unsigned long count, unsigned char command,
             unsigned char drive) override;
  long Format(unsigned char* buffer, unsigned long cylinder, unsigned long head, unsigned long count,
              unsigned char drive) override;
  long Reset(unsigned char wait) override;
  long IdentifyDrive(TATADriveInfo* info, unsigned char drive) override;
  long CheckPowerMode(unsigned char* mode, unsigned char drive) override;
  long SetMultipleMode(unsigned char count, unsigned char drive) override;
  long SetFeatures(unsigned char feature, unsigned char value, unsigned char drive) override;
  long SetPowerMode(unsigned char command, unsigned char count, unsigned char drive) override;
  long InitDriveParam(unsigned char sectors, unsigned char heads, unsigned char drive) override;
  long DoATALBACommand(TATALBACommandBlock* block) override;
  long DoATARegCommand(TATARegCommandBlock* block) override;
  void SetDeviceControlReg(unsigned char value) override;
  long ATASpecific(unsigned long, void*, unsigned long) override { return 0; }
  // -10006 for a configuration the card does not have, or one whose registers do not lie in the
  // socket's ATA register window or attribute memory.
  long Initialize(TCardSocket* socket, TCardPCMCIA* card, unsigned long configuration) override;
  long SuspendService() override { return 0; }
  long ResumeService(TCardSocket*, TCardPCMCIA*, unsigned long) override { return 0; }

  long WaitFor(unsigned char mask, unsigned char* registers = nullptr);
  // The wait before a command is written, which a failure of the previous command does not end.
  long WaitBeforeCommand();
  static long CheckError(unsigned char error);
  static void SwapDriveInfoBytes(TATADriveInfo* info);
  static void SwapShorts(unsigned char* bytes, unsigned long length);

  // The first 120 bytes of the drive's converted identify sector (null for a drive past 1).
  const uint8_t* BasicInfo(unsigned char drive) const { return drive < 2 ? fBasicInfo[drive] : nullptr; }
  unsigned long Flags() const { return fFlags; }
  uintptr_t RegisterWindow() const { return fRegisterWindow; }

 private:
  uint8_t ReadRegister(unsigned long reg) const;
  void WriteRegister(unsigned long reg, uint8_t value) const;
  long RegCommand(unsigned char command, unsigned char drive, unsigned char features, unsigned char count,
                  unsigned char head, unsigned char* buffer, TATARegCommandBlock* out = nullptr);
  long DoRegCommandPowered(TATARegCommandBlock* block);
  long DataPhase(TATARegCommandBlock* block, unsigned long sectors, unsigned char drive);
  // A basic-information word (big-endian after conversion).
  unsigned long InfoWord(unsigned char drive, unsigned long word) const;

  TCardSocket* fSocket = nullptr;
  unsigned long fAttributes = 0;
  unsigned long fFlags = 0;
  uintptr_t fConfigRegisters = 0;
  uint8_t fConfigIndex = 0;
  uint8_t fInterfaceType = 0;
  uint8_t fHighestDrive = 0;
  uint8_t fDeviceControl = 0;
  uintptr_t fDataWindow = 0;
  uintptr_t fRegisterWindow = 0;

 protected:
  uint8_t fBasicInfo[2][kATADriveBasicInfoSize] = {};
};

// A "TATASimple" driver: by name through the class registry, or straight from its class record when no
// registry runs. Null without memory.
TATA* NewSimpleATADriver();
