// The records of the card handler and ATA driver interfaces.
#include "cards-sound/cards/CardHandler.h"

#include <cstring>

TCHDeviceInfo::~TCHDeviceInfo() {
  if (fClass == kCHDeviceClassMemory && fFlashDriver != nullptr) fFlashDriver->Delete();
}

void TATAPartitionInfo::Clear() {
  delete[] fDriverEntry;
  delete[] fSystemEntry;
  fDriverEntry = nullptr;
  fSystemEntry = nullptr;
  fPartitionIndex = fPartitionStart = fDriverEntryBlock = fSystemEntryBlock = 0xFFFFFFFF;
  fReserved1 = fReserved2 = 0;
}

void ConvertATADriveInfo(const uint8_t* received, TATADriveInfo& info) {
  std::memcpy(info.fBytes, received, sizeof(info.fBytes));
  for (unsigned long word = 0; word <= 56; ++word) {
    info.fBytes[2 * word] = received[2 * word + 1];
    info.fBytes[2 * word + 1] = received[2 * word];
  }
  // Words 57 (low half) and 58 (high half): one big-endian number.
  info.fBytes[114] = received[117];
  info.fBytes[115] = received[116];
  info.fBytes[116] = received[115];
  info.fBytes[117] = received[114];
}
