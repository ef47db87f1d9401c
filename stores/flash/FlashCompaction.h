// What the flash store's compaction offers beside `TFlashStore` itself: the record of a compaction in
// steps (kept only so that such a record can be recognised), the live references that follow their
// objects through a compaction, and the hook of the mapping of objects used in place.
#pragma once

#include <cstdint>

#include "stores/flash/FlashStore.h"

class TStore;

// A compaction in steps, as a record: word 0 'bltg', word 5 'zarf', word 1 non-zero while one runs.
struct SCompactState {
  static constexpr uint32_t kStartMark = 0x626C7467;  // 'bltg'
  static constexpr uint32_t kEndMark = 0x7A617266;    // 'zarf'
  uint32_t words[6] = {};

  void Init();
  bool IsValid() const { return words[0] == kStartMark && words[5] == kEndMark; }
  bool InProgress() const { return IsValid() && words[1] != 0; }
};

// Holds an object reference in the store's list of live references for its lifetime: a compaction
// of the block that holds the object looks it up again, so the reference stays good across any call
// that may add an object.
class TLiveObjRef {
 public:
  TLiveObjRef(TFlashStore& store, TObjRef& ref) : fStore(store), fRef(ref) { store.AddLiveRef(&ref); }
  ~TLiveObjRef() { fStore.RemoveLiveRef(&fRef); }
  TLiveObjRef(const TLiveObjRef&) = delete;
  TLiveObjRef& operator=(const TLiveObjRef&) = delete;

 private:
  TFlashStore& fStore;
  TObjRef& fRef;
};

// Tells the mapping of objects used in place that object `id` of the store has moved. The layer that
// maps such objects installs the hook; until then nothing is mapped and nothing is done.
inline long (*gXIPObjectHasMovedHook)(TStore* store, unsigned long id) = nullptr;
long XIPObjectHasMoved(TStore* store, unsigned long id);
