// The pen-input, recognition and sound services as the view system calls them: each does nothing until
// its subsystem installs it.
#include "views/core/PenInput.h"

TPenInputServices gPenInputServices{};
TViewSoundServices gViewSoundServices{};
bool gInhibitPopup = false;

PUnitPublic* LiveUnit(const void* address) {
  if (address == nullptr || gPenInputServices.isLiveUnit == nullptr) return nullptr;
  if (!gPenInputServices.isLiveUnit(address)) return nullptr;
  return static_cast<PUnitPublic*>(const_cast<void*>(address));
}

void BusyBoxSend(long code) {
  if (gPenInputServices.busyBoxSend != nullptr) gPenInputServices.busyBoxSend(code);
}

void FPlaySound(const RefVar& sound) {
  if (gViewSoundServices.playSound != nullptr) gViewSoundServices.playSound(sound);
}

void FClicker() {
  if (gViewSoundServices.clicker != nullptr) gViewSoundServices.clicker();
}
