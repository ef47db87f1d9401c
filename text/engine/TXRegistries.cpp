// The registries of run and ruler prototypes and the defaults they share.
#include "text/engine/TXRegistries.h"

#include "text/engine/TXRun.h"

// Holds the process-wide run and ruler registries, which TXStartRegistries must make before
// TXGetNewDefaultObject can ask a slot 0 prototype for a new object.
long gTXDefaultTabVal = kTXDefaultTabInterval;
TXRegisteredObjects* gRegisteredRuns = nullptr;
TXRegisteredObjects* gRegisteredRulers = nullptr;

void TXStartRegistries() {
  // A repeated start resets the interval to 30 but keeps existing registries, and so the
  // prototypes already added to them.
  gTXDefaultTabVal = kTXDefaultTabInterval;
  if (gRegisteredRuns == nullptr) gRegisteredRuns = new TXRegisteredObjects;
  if (gRegisteredRulers == nullptr) gRegisteredRulers = new TXRegisteredObjects;
}

void TXDisposeRegistries() {
  delete gRegisteredRuns;
  gRegisteredRuns = nullptr;
  delete gRegisteredRulers;
  gRegisteredRulers = nullptr;
}

TXAttrObject* TXGetNewDefaultObject(unsigned long type) {
  TXRegisteredObjects* registry = type == kTXRunKind ? gRegisteredRuns : gRegisteredRulers;
  if (registry == nullptr) return nullptr;
  TXAttrObject* prototype = registry->GetIndObject(0);
  return prototype != nullptr ? prototype->CreateNew() : nullptr;
}
