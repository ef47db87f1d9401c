// The flash driver of the desktop host: it answers for the host flash file (stores/flash/HostFlash.h)
// as two 16-bit chips side by side in each bank, and turns word writes and block erases into calls of
// the host flash file. Erases finish at once.
#pragma once

#include "stores/flash/Flash.h"

class THostFlashDriver : public TFlashDriver {
 public:
  static const TClassInfo kClassInfo;

  bool Identify(unsigned long address, unsigned long laneMask, SFlashChipInformation& info) override;
  void CleanUp(TMemoryAllocator& allocator) override;
  void Init(TMemoryAllocator& allocator) override;
  void InitializeDriverData(TFlashRange& range, TMemoryAllocator& allocator) override;
  void CleanUpDriverData(TFlashRange& range, TMemoryAllocator& allocator) override;
  void StartReadingArray(TFlashRange& range) override;
  void DoneReadingArray(TFlashRange& range) override;
  long Write(unsigned long value, unsigned long mask, unsigned long address, TFlashRange& range) override;
  long StartErase(TFlashRange& range, unsigned long address) override;
  void ResetBlockStatus(TFlashRange& range, unsigned long address) override;
  bool IsEraseComplete(TFlashRange& range, unsigned long address, long& status) override;
  long LockBlock(TFlashRange& range, unsigned long address) override;
  long BeginWrite(TFlashRange& range, unsigned long address, unsigned long count) override;
  long ReportWriteResult(TFlashRange& range, unsigned long address) override;
};

// The driver the internal flash makes when the ROM extensions name none.
const TClassInfo* DefaultFlashDriverClassInfo();
// A test seam: when set, the record `DefaultFlashDriverClassInfo` answers instead of the host driver's.
extern const TClassInfo* gFlashDriverClassOverride;
// The internal flash's write window: 0x34000000 for a host flash of up to 64 MB, else 0x38000000.
unsigned long InternalFlashWriteWindow();
