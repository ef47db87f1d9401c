// The ROM objects the docker names by magic pointer index. This file alone includes the generated
// index header, so that only its compilation needs the generated include directory.
#include "comms/docking/Docker.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"

namespace {

Ref DockRomObject(long index) {
  if (gMagicPointerTables[0] != nullptr && index < gMagicPointerTableCounts[0])
    return gMagicPointerTables[0][index];
  return NILREF;
}

}  // namespace

Ref DockMetaSoupName() {
  return DockRomObject(kROMIndex_metasoupname);
}

Ref DockSystemSoupName() {
  return DockRomObject(kROMIndex_systemsoupname);
}

Ref DockExtrasSoupName() {
  return DockRomObject(kROMIndex_extrassoupname);
}

Ref DockValidTestExclusions() {
  return DockRomObject(kROMIndex_connvalidtestexclusion);
}

Ref DockDuplicateValidTest() {
  return DockRomObject(kROMIndex_connectiondupvalidtest);
}

Ref DockLoadGlobals() {
  return DockRomObject(kROMIndex_loadglobals);
}
