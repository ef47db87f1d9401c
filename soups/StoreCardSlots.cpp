// Card slots of stores, through the card-store manager's hooks.
#include "soups/StoreCardSlots.h"

#include "objects/ArraySlots.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "soups/StoreFrames.h"
#include "stores/StoreManagerHooks.h"
#include "stores/StoreWrapper.h"

namespace {

// The manager's record of a store frame's store; null for a dead frame, without a hook or a record.
SPSSStoreInfo* InfoOfStoreFrame(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = StoreFrameWrapper(storeFrame.Get());
  return wrapper != nullptr ? GetStorePSSInfo(wrapper->Store()) : nullptr;
}

}  // namespace

SPSSStoreInfo* GetStorePSSInfo(const TStore* store) {
  return gPSSStoreInfoProc != nullptr ? gPSSStoreInfoProc(store) : nullptr;
}

int GetCardSlotStores(int slot, TStore** stores) {
  return gPSSCardSlotStoresProc != nullptr ? gPSSCardSlotStoresProc(slot, stores) : 0;
}

Ref StoreGetCardSlot(const RefVar& storeFrame) {
  SPSSStoreInfo* info = InfoOfStoreFrame(storeFrame);
  if (info == nullptr) return NILREF;
  return MAKEINT(static_cast<long>(info->socket));
}

Ref StoreGetCardType(const RefVar& storeFrame) {
  SPSSStoreInfo* info = InfoOfStoreFrame(storeFrame);
  if (info == nullptr) return NILREF;
  uint32_t code = static_cast<uint32_t>(info->storeType);
  char name[5] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16), static_cast<char>(code >> 8),
                  static_cast<char>(code), 0};
  return Intern(name);
}

Ref FGetCardSlotStores(const RefVar& rcvr, const RefVar& slot) {
  if (gPSSCardSlotStoresProc == nullptr) return NILREF;
  if (!ISINT(slot.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, slot);
  TStore* stores[kMaxStoresPerCardSlot] = {};
  int count = GetCardSlotStores(static_cast<int>(RINT(slot.Get())), stores);
  if (count > kMaxStoresPerCardSlot) count = kMaxStoresPerCardSlot;
  RefVar frames;
  for (int k = 0; k < count; ++k) {
    RefVar frame(ToObject(stores[k]));
    if (ISNIL(frame.Get())) continue;
    if (ISNIL(frames.Get())) frames = MakeArray(0);
    AddArraySlot(frames, frame);
  }
  return frames.Get();
}
