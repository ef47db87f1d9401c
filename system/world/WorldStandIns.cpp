// TEMPORARY stand-ins for the neighbours declared in WorldStandIns.h: each does nothing (the natives
// answer NIL) until its subsystem lands.
#include "system/world/WorldStandIns.h"

#include "objects/Objects.h"

void InitPrintDrivers() {}
void InitLibrarian() {}
void InitUmbrix(const RefVar&, const RefVar&) {}
void InitializeInkCodecs() {}
void InitializeQuillmarkCompression() {}
void InitializeInkFont() {}
void RegisterModalDialogNatives() {}
void RegisterAppDebugNatives() {}
void RegisterBookNatives() {}
void StorageCardInserted(TAEvent*) {}
void StorageCardRemoved(TAEvent*) {}

Ref FMinimumBatteryCheck(const RefVar&) {
  return NILREF;
}

Ref FPowerOff(const RefVar&) {
  return NILREF;
}
