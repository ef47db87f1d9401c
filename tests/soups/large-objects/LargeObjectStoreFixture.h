// A soup-layer test with a second store mounted whose class offers large objects ("LOBJ"), so that the
// store gets an ephemeral tracker at mount, and that can be made to fail a change.
#pragma once

#include "soups/large-objects/EphemeralTracker.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"
#include "tests/soups/SoupLayerTestSupport.h"

// A host store whose class offers large objects; armed, its k-th change fails.
class TLargeObjectHostStore : public large_object_test::TFailingStore {
 public:
  static const TClassInfo kClassInfo;
};
inline constinit const TClassInfo TLargeObjectHostStore::kClassInfo =
    MakeClassInfo<TLargeObjectHostStore>("TLargeObjectHostStore", "TStore", "LOBJ\0\0", kClassVersion1);

class LargeObjectStoreFixture : public SoupLayerTest {
 protected:
  void SetUp() override {
    SoupLayerTest::SetUp();
    fLOStore.reset(NewProtocolFrom<THostStore>(TLargeObjectHostStore::kClassInfo));
    fLOStore->Init(nullptr, 4194304, 0, 0, kStoreInitStoreDriver, nullptr);
    fLOStore->Format();
    AddGCRoot(fLOFrame);
    fLOFrame = RegisterTStore(fLOStore.get());
  }
  void TearDown() override {
    if (ToObject(fLOStore.get()) != NILREF) RemoveTStore(fLOStore.get());
    RemoveGCRoot(fLOFrame);
    fLOFrame = NILREF;
    fLOStore.reset();
    SoupLayerTest::TearDown();
  }
  RefVar LOFrame() { return RefVar(fLOFrame); }
  TLargeObjectHostStore* LOStore() { return static_cast<TLargeObjectHostStore*>(fLOStore.get()); }
  TStoreEphemeralTracker* Tracker() { return GetEphemeralTracker(GetStoreWrapper(LOFrame())); }
  bool Exists(unsigned long id) {
    long size = 0;
    return fLOStore->GetObjectSize(id, &size) == 0;
  }

  HostStorePtr fLOStore;
  Ref fLOFrame = NILREF;
};
