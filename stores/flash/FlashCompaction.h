// What the flash store's compaction offers beside `TFlashStore` itself: the record of a compaction in
// steps (kept only so that such a record can be recognised), a guard that keeps a reference followed
// through compactions, and the hook of the mapping of objects used in place.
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

// Keeps a reference on the store's list of live references while it is in scope, unless it is on it
// already: a compaction of the block that holds its object looks it up again, so the reference stays
// good across any call that may add an object.
class TFollowedObjRef {
 public:
  TFollowedObjRef(TFlashStore& store, TObjRef& ref) : fRef(ref), fLinked(ref.store == nullptr) {
    if (fLinked) store.Add(&ref);
  }
  ~TFollowedObjRef() {
    if (fLinked) fRef.Unlink();
  }
  TFollowedObjRef(const TFollowedObjRef&) = delete;
  TFollowedObjRef& operator=(const TFollowedObjRef&) = delete;

 private:
  TObjRef& fRef;
  bool fLinked;
};

// Tells the mapping of objects used in place that object `id` of the store has moved. The layer that
// maps such objects installs the hook; until then nothing is mapped and nothing is done.
inline long (*gXIPObjectHasMovedHook)(TStore* store, unsigned long id) = nullptr;
