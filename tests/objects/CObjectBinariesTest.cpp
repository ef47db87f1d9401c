// C-object binaries: their fixed operations, the host procedures the collector calls (mark keeps what
// the data holds, update sees it move, destroy runs once for a dead object), and the locked objects
// that carry their data inside themselves.
#include <gtest/gtest.h>

#include "tests/objects/ObjectTestSupport.h"

namespace {

// Host data that holds two script values and counts what the collector did to it.
struct HostData {
  Ref held[2] = {NILREF, NILREF};
  int marks = 0;
  int updates = 0;
  int destroys = 0;
};

void MarkHostData(void* data) {
  auto* host = static_cast<HostData*>(data);
  ++host->marks;
  for (Ref r : host->held)
    DIYGCMark(r);
}
void UpdateHostData(void* data) {
  auto* host = static_cast<HostData*>(data);
  ++host->updates;
  for (Ref& r : host->held)
    r = DIYGCUpdate(r);
}
void DestroyHostData(void* data) {
  ++static_cast<HostData*>(data)->destroys;
}

// A weak array: its slots go NIL when what they hold dies.
Ref MakeWatcher(Ref watched) {
  RefVar target(watched);
  Ref weak = AllocateArray(kWeakArrayClass, 1);
  ObjectPtr(weak)->Slots()[0] = target;
  return weak;
}

}  // namespace

using CObjectTest = ObjectHeapTest;

TEST_F(CObjectTest, OperationsAreFixedWhateverTheDataHolds) {
  HostData host;
  RefVar object(AllocateCObjectBinary(&host, DestroyHostData, nullptr, nullptr));
  ObjHeader* header = Object(object);
  EXPECT_EQ(header->Size(), 64u);
  EXPECT_EQ(header->Kind(), kIndirectBinaryObject);
  EXPECT_EQ(header->objClass, RSSYMcobject);
  EXPECT_EQ(IndirectProcs(header), &gCObjectBinaryProcs);
  EXPECT_EQ(Length(object), 32);
  EXPECT_EQ(gCacheLengthObj, 0);  // the length of an indirect binary is never cached
  EXPECT_EQ(BinaryData(object), reinterpret_cast<char*>(&host));
  EXPECT_EQ(gHeap->Clone(object), NILREF);
  SetLength(object, 1000);
  EXPECT_EQ(Length(object), 32);
  EXPECT_EQ(Object(object)->Size(), 64u);
  EXPECT_TRUE(IsBinary(object));
  EXPECT_FALSE(IsString(object));
  EXPECT_FALSE(IsLargeBinary(object));
  EXPECT_EQ(host.destroys, 0);
}

TEST_F(CObjectTest, WithoutAMarkProcedureTheDataKeepsNothingAlive) {
  HostData host;
  RefVar object(AllocateCObjectBinary(&host, nullptr, nullptr, nullptr));
  host.held[0] = AllocateArray(NILREF, 2);
  RefVar watcher(MakeWatcher(host.held[0]));
  GC();
  EXPECT_EQ(Object(watcher)->Slots()[0], NILREF);
}

TEST_F(CObjectTest, WithAMarkProcedureItsObjectsSurviveAndTheUpdateSeesThemMove) {
  HostData host;
  RefVar garbage(AllocateBinary(NILREF, 200));
  RefVar object(AllocateCObjectBinary(&host, DestroyHostData, MarkHostData, UpdateHostData));
  host.held[0] = AllocateArray(MAKEINT(7), 2);
  host.held[1] = MakeString("held");
  Ref before = host.held[0];
  RefVar watcher(MakeWatcher(host.held[0]));
  garbage = NILREF;
  GC();
  EXPECT_EQ(host.marks, 1);
  EXPECT_EQ(host.updates, 1);
  EXPECT_NE(host.held[0], before);  // the garbage below it went, so it moved down
  EXPECT_EQ(Object(watcher)->Slots()[0], host.held[0]);
  EXPECT_EQ(Object(host.held[0])->objClass, MAKEINT(7));
  EXPECT_EQ(GetCString(host.held[1])[0], 'h');
  HeapVerifyOptions options;
  options.afterCollection = true;
  options.extraRoots = {host.held[0], host.held[1]};
  EXPECT_EQ(VerifyHeap(gHeap, options), "");
  EXPECT_EQ(host.destroys, 0);
}

TEST_F(CObjectTest, TheDestroyProcedureRunsOnceInTheCollectionThatFindsTheObjectDead) {
  HostData host;
  {
    RefVar object(AllocateCObjectBinary(&host, DestroyHostData, MarkHostData, UpdateHostData));
    GC();
    EXPECT_EQ(host.destroys, 0);
  }
  GC();
  EXPECT_EQ(host.destroys, 1);
  GC();
  EXPECT_EQ(host.destroys, 1);
}

TEST_F(CObjectTest, AFramesCObjectCarriesItsZeroedDataAndNeverMoves) {
  RefVar garbage(AllocateBinary(NILREF, 300));
  RefVar object(AllocateFramesCObject(sizeof(HostData), DestroyHostData, MarkHostData, UpdateHostData));
  ObjHeader* header = Object(object);
  EXPECT_EQ(header->Size(), static_cast<uint64_t>(64 + sizeof(HostData)));
  EXPECT_TRUE(header->Is(kObjLocked));
  char* data = BinaryData(object);
  EXPECT_EQ(data, reinterpret_cast<char*>(header) + 64);
  for (size_t k = 0; k < sizeof(HostData); ++k)
    EXPECT_EQ(data[k], 0);
  auto* host = new (data) HostData;
  host->held[0] = AllocateArray(MAKEINT(3), 1);
  garbage = NILREF;
  GC();
  EXPECT_EQ(Object(object), header);
  EXPECT_EQ(host->marks, 1);
  EXPECT_EQ(Object(host->held[0])->objClass, MAKEINT(3));
  EXPECT_EQ(Length(object), 32);

  // Still freed when nothing reaches it; the destroy procedure sees its data one last time.
  RefVar watcher(MakeWatcher(object));
  object = NILREF;
  GC();
  EXPECT_EQ(Object(watcher)->Slots()[0], NILREF);
  ExpectSoundHeap(true);

  CaughtError caught = CatchError([] { AllocateFramesCObject(-1, nullptr, nullptr, nullptr); });
  EXPECT_EQ(caught.error, kFramesErrNegativeSize);
}

TEST_F(CObjectTest, ALargeBinaryIsKnownByItsOperationsTable) {
  static IndirectBinaryProcs largeProcs = gCObjectBinaryProcs;
  HostData host;
  RefVar object(AllocateCObjectBinary(&host, nullptr, nullptr, nullptr));
  RefVar other(AllocateCObjectBinary(&host, nullptr, nullptr, nullptr));
  *reinterpret_cast<IndirectBinaryProcs**>(Object(object)->Data()) = &largeProcs;
  EXPECT_FALSE(IsLargeBinary(object));  // no large binaries until their code installs its table
  gLBProcs = &largeProcs;
  EXPECT_TRUE(IsLargeBinary(object));
  EXPECT_FALSE(IsLargeBinary(other));
  EXPECT_FALSE(IsLargeBinary(NILREF));
  RefVar plain(AllocateBinary(NILREF, 8));
  EXPECT_FALSE(IsLargeBinary(plain));
  gLBProcs = nullptr;
}
