// What the booted-world tests of packages that cards use share: the package and card package calls
// installed for one world and put back as the parent had them, with the stand-in table emptied, and a
// wait on the world's clock.
#pragma once

#include "cards-sound/cardservices/CardPackages.h"
#include "kernel/UserTasks.h"
#include "packages/ProtocolParts.h"
#include "tests/packages/PackageHookScope.h"

class CardPackageHookScope : public PackageHookScope {
 public:
  CardPackageHookScope() : fCards(gCardPackageCalls) {}
  ~CardPackageHookScope() {
    gCardPackageCalls = fCards;
    ClearProtocolStandIns();
  }
  CardPackageHookScope(const CardPackageHookScope&) = delete;
  CardPackageHookScope& operator=(const CardPackageHookScope&) = delete;

 private:
  CardPackageCalls fCards;
};

// Waits up to `seconds` for the condition, polling every 100 ms of the world's clock; whether it came.
template <class Condition>
bool WaitInWorldFor(Condition condition, int seconds) {
  for (int i = 0; i < 10 * seconds; ++i) {
    if (condition()) return true;
    Sleep(368640);
  }
  return condition();
}
