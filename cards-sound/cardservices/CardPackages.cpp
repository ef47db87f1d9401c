// The calls through which card services install and remove the packages that cards carry.
#include "cards-sound/cardservices/CardPackages.h"

#include "cards-sound/cards/CardErrors.h"

CardPackageCalls gCardPackageCalls;

long LoadCardPackageFromMemory(void* package, unsigned long available, unsigned long sourceFormat,
                               unsigned long* packageId) {
  if (packageId != nullptr) *packageId = 0;
  if (package == nullptr || packageId == nullptr || gCardPackageCalls.loadFromMemory == nullptr ||
      gCardPackageCalls.packageSize == nullptr)
    return kCardErrBadParameter;
  // The package manager reads the package where it lies: all of it must lie within the bytes given.
  const long size = gCardPackageCalls.packageSize(package, available);
  if (size < 0) return size;
  if (static_cast<unsigned long>(size) > available) return kCardErrBadPackage;
  return gCardPackageCalls.loadFromMemory(package, sourceFormat, packageId);
}

long LoadCardPackageFromPipe(CPipe* pipe, unsigned long sourceFormat, unsigned long* packageId) {
  if (packageId != nullptr) *packageId = 0;
  if (pipe == nullptr || packageId == nullptr || gCardPackageCalls.loadFromPipe == nullptr)
    return kCardErrBadParameter;
  return gCardPackageCalls.loadFromPipe(pipe, sourceFormat, packageId);
}

void RemoveCardPackage(unsigned long packageId) {
  if (packageId != 0 && gCardPackageCalls.remove != nullptr) gCardPackageCalls.remove(packageId);
}
