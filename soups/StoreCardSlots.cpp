// Card slots of stores.
#include "soups/StoreCardSlots.h"

#include "objects/ArraySlots.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "stores/CardSlotStores.h"
#include "stores/StoreWrapper.h"

namespace {

// Answers scripts' questions about card stores from the store manager's records. CardRecordOf goes
// from store frame to live wrapper to store to record, giving null at the first missing step,
// which the two getters turn into NIL.
SPSSStoreInfo* CardRecordOf(const RefVar& storeFrame) {
  TStoreWrapper* wrapper = StoreFrameWrapper(storeFrame.Get());
  if (wrapper == nullptr || wrapper->Store() == nullptr) return nullptr;
  return GetStorePSSInfo(wrapper->Store());
}

}  // namespace

Ref StoreGetCardSlot(const RefVar& storeFrame) {
  SPSSStoreInfo* record = CardRecordOf(storeFrame);
  return record != nullptr ? MAKEINT(record->slotNumber) : NILREF;
}

Ref StoreGetCardType(const RefVar& storeFrame) {
  SPSSStoreInfo* record = CardRecordOf(storeFrame);
  if (record == nullptr) return NILREF;
  char name[5];
  // Takes the highest byte first: a cardType of 0x41424344 gives shifts of 24, 16, 8 and 0 and the
  // name "ABCD".
  for (int k = 0; k < 4; ++k)
    name[k] = static_cast<char>((record->cardType >> (24 - 8 * k)) & 0xFF);
  name[4] = 0;
  return Intern(name);
}

Ref FGetCardSlotStores(const RefVar& rcvr, const RefVar& slot) {
  if (!ISINT(slot.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, slot);
  TStore* stores[kMaxCardSlotStores] = {};
  int count = GetCardSlotStores(static_cast<int>(RINT(slot.Get())), stores);
  RefVar frames(MakeArrayOfClassArray(0));
  for (int k = 0; k < count; ++k) {
    // The frame is held because AddArraySlot may allocate; ToObject answers NIL for a store that
    // is not in gStores.
    RefVar frame(ToObject(stores[k]));
    if (NOTNIL(frame.Get())) AddArraySlot(frames, frame);
  }
  return Length(frames) > 0 ? frames.Get() : NILREF;
}
