// The package hooks, null until the packages subsystem installs them.
#include "soups/large-objects/PackageHooks.h"

#include <cstring>

#include "soups/large-objects/LargeObjectErrors.h"

namespace {

// Recognizes a package by its first bytes and forwards install, removal and sound requests through
// replaceable function pointers. Each wrapper tests its own pointer at every call, so hooks can be
// set one at a time and in any order.
constexpr long kPackageHeaderMinimum = 52;
constexpr char kPackageSignature[] = "package";

}  // namespace

PackageSizeProc gPackageSizeProc = nullptr;
InstallPackageProc gInstallPackageProc = nullptr;
DeinstallPackageProc gDeinstallPackageProc = nullptr;
StopFrameSoundProc gStopFrameSoundProc = nullptr;
RebootProc gRebootProc = nullptr;

bool IsPackageHeader(const void* bytes, long length) {
  if (bytes == nullptr || length < kPackageHeaderMinimum) return false;
  const char* text = static_cast<const char*>(bytes);
  // The length test above must come first, as it keeps these reads in bounds. Taking 1 from sizeof
  // drops the literal's terminating zero, so seven letters are compared and index 7 is the version
  // digit.
  if (std::memcmp(text, kPackageSignature, sizeof kPackageSignature - 1) != 0) return false;
  char version = text[sizeof kPackageSignature - 1];
  return version == '0' || version == '1';
}

long InstallPackage(char* package, long sourceType, unsigned long* packageId, unsigned char* noId,
                    unsigned char* restart, TStore* store, unsigned long rootId) {
  *packageId = 0;
  *noId = 0;
  *restart = 0;
  if (gInstallPackageProc == nullptr) return kLOErrBadArgument;
  return gInstallPackageProc(package, sourceType, packageId, noId, restart, store, rootId);
}

long DeinstallPackage(unsigned long packageId) {
  return gDeinstallPackageProc != nullptr ? gDeinstallPackageProc(packageId) : kLOErrBadArgument;
}

void StopFrameSound() {
  if (gStopFrameSoundProc != nullptr) gStopFrameSoundProc();
}
