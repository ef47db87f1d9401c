// Bitmap pixels on stores: the soup layer's large binaries as the bitmap functions reach them. New
// pixels kept on a store are compressed large binaries of class `pixels`, by default through the
// pixel-map compander.
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/compression/StoreCompander.h"
#include "soups/large-objects/LargeBinaries.h"

namespace {

bool IsLarge(Ref binary) {
  return LargeBinaryData(binary) != nullptr;
}

Ref Allocate(const RefVar& store, long size, const RefVar& companderName, const RefVar& companderArgs) {
  RefVar name(companderName);
  if (ISNIL(name.Get())) name = MakeString("TPixelMapCompander");
  return FLBAllocCompressed(store, RefVar(Intern("pixels")), RefVar(MAKEINT(size)), name, companderArgs);
}

Ref StoreOf(const RefVar& binary) {
  return FGetBinaryStore(RefVar(), binary);
}

Ref CompanderNameOf(const RefVar& binary) {
  return FGetBinaryCompander(RefVar(), binary);
}

Ref CompanderArgsOf(const RefVar& binary) {
  return FGetBinaryCompanderData(RefVar(), binary);
}

void FlushBinaryCache(const RefVar& binary) {
  FLBClearCache(RefVar(), binary);
}

constexpr SBitmapLargeBinaries kSoupLargeBinaries{IsLarge,         Allocate,        StoreOf,
                                                  CompanderNameOf, CompanderArgsOf, FlushBinaryCache};

}  // namespace

void InstallBitmapLargeBinaries() {
  gBitmapLargeBinaries = &kSoupLargeBinaries;
  // New pixels on a store go through the pixel-map compander (registered when a class registry runs).
  InitGfxCompression();
}
