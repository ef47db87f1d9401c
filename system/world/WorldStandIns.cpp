// TEMPORARY stand-ins for the neighbours declared in WorldStandIns.h: each does nothing (the natives
// answer NIL) until its subsystem lands.
#include "system/world/WorldStandIns.h"

#include "objects/Objects.h"

void RegisterBookNatives() {}
