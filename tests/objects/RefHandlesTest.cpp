// Ref handles and host-held references: taking and growing the handle list, reclaiming handles that a
// throw abandoned, resolving references to addresses, locking, and the locking object pointers.
#include <gtest/gtest.h>

#include <array>

#include "tests/objects/ObjectTestSupport.h"

namespace ref_handles_test {

using RefHandlesTest = ObjectHeapTest;

TEST_F(RefHandlesTest, RefVarsTakeAndReturnHandles) {
  long before = FreeHandles();
  {
    RefVar a(MAKEINT(1));
    // Copying takes a handle of its own for the same value, so later assignments to either
    // variable leave the other alone.
    RefVar b(a);
    EXPECT_NE(a.Handle(), b.Handle());
    EXPECT_EQ(b.Get(), MAKEINT(1));
    b = MAKEINT(2);
    EXPECT_EQ(a.Get(), MAKEINT(1));
    a = b;
    EXPECT_EQ(a.Get(), MAKEINT(2));
    // The owner records the stack position at which the handle was taken. ClearRefHandles compares
    // it to decide which handles a throw left behind.
    EXPECT_EQ(a.Handle()->owner, MAKEINT(gCurrentStackPos));
    // A RefStruct made with `new` is not bound to a scope and its owner is 0. It keeps its handle
    // until DeleteRefStruct, which also accepts null.
    RefStruct* held = new RefStruct(a);
    EXPECT_EQ(held->Handle()->owner, MAKEINT(0));
    // Three handles are out: those of `a`, `b` and `held`.
    EXPECT_EQ(FreeHandles(), before - 3);
    DeleteRefStruct(held);
    DeleteRefStruct(nullptr);
  }
  EXPECT_EQ(FreeHandles(), before);
  EXPECT_EQ(gNoRef.Get(), NILREF);
  // gNoRef uses a handle of its own outside the block, so it costs no entry.
  EXPECT_EQ(gNoRef.Handle(), &gNoRefHandle);
}

TEST_F(RefHandlesTest, TakingTheLastHandleGrowsTheBlockDownward) {
  // All the figures below follow from a block of 256 free entries, so the test stops here if it
  // starts from anything else.
  ASSERT_EQ(FreeHandles(), 256);
  uintptr_t oldHeader = gHeap->fHandleBlock;
  RefHandle* firstTaken = nullptr;
  std::array<RefHandle*, 256> taken;
  // Growth comes as the 256th handle is taken, not when a 257th is asked for: the list is refilled
  // as soon as it would run empty. That is why 128 entries are free after the loop.
  for (long k = 0; k < 256; ++k) {
    taken[k] = AllocateRefHandle(MAKEINT(k));
    if (k == 0) firstTaken = taken[k];
  }
  // The block grows by half its size, in whole entries: 2048 bytes, 128 entries.
  EXPECT_EQ(gHeap->HandleCount(), 384);
  EXPECT_EQ(FreeHandles(), 128);
  // The header moves down by the 2048 added bytes while the old entries stay in place. They have
  // to, because live handles are used through raw pointers such as those in `taken`.
  EXPECT_EQ(gHeap->fHandleBlock, oldHeader - 2048);
  // 384 entries of 16 bytes make 6144, and the block has 16 bytes more.
  EXPECT_EQ(gHeap->HandleBlock()->Size(), 6160u);
  // Entries that existed keep their addresses and values.
  EXPECT_EQ(firstTaken->ref, MAKEINT(0));
  for (long k = 0; k < 256; ++k)
    EXPECT_EQ(taken[k]->ref, MAKEINT(k));
  ExpectSoundHeap(true);
  for (RefHandle* entry : taken)
    DisposeRefHandle(entry);
  EXPECT_EQ(FreeHandles(), 384);
  ExpectSoundHeap();
}

TEST_F(RefHandlesTest, NoRoomToGrowTheHandleBlockThrowsUntilHandlesAreReturned) {
  RemakeHeap(16 * 1024);
  // Take all the free space with an object held by a root, not a handle.
  Ref filler = NILREF;
  // `filler` is a plain variable, so it must be registered as a root to keep its object alive. A
  // RefVar would use up a handle and upset the count below.
  AddGCRoot(filler);
  unsigned long total, largest;
  gHeap->Statistics(&total, &largest);
  // The header comes out of the same free space, so the data length is the largest free block less
  // the header size.
  filler = AllocateBinary(NILREF, static_cast<long>(largest) - kObjHeaderSize);
  // One of the 256 entries stays free. It can't be handed out, because taking the last one
  // requires the block to grow and the filler has left no space; the request throws and the count
  // stays 256.
  std::array<RefHandle*, 255> taken;
  for (RefHandle*& entry : taken)
    entry = AllocateRefHandle(NILREF);
  CaughtError caught = CatchError([] { AllocateRefHandle(NILREF); });
  EXPECT_EQ(caught.name, exOutOfMemory);
  EXPECT_EQ(caught.error, -10007);
  caught = CatchError([] { RefVar again; });
  EXPECT_EQ(caught.error, -10007);
  EXPECT_EQ(gHeap->HandleCount(), 256);
  DisposeRefHandle(taken[0]);
  // Two entries are free now, so taking one doesn't reach the last and needs no growth.
  RefVar fits;  // one was returned
  fits = MAKEINT(1);
  // Entry 0 was returned above, so the loop starts at 1.
  for (long k = 1; k < 255; ++k)
    DisposeRefHandle(taken[k]);
  ExpectSoundHeap();
  // The root refers to a local variable and has to be removed before that goes out of scope.
  RemoveGCRoot(filler);
}

TEST_F(RefHandlesTest, ClearRefHandlesReturnsOnlyDeeperHandlesOfThisInterpreter) {
  gCurrentStackPos = 5;
  RefHandle* atDepth5 = AllocateRefHandle(MAKEINT(5));
  RefHandle* hostOwned = AllocateRefHandle(MAKEINT(0), kHostHandleOwner);
  // An owner holds the interpreter's number above bit 16 and the stack position below it. Position
  // 9 is deeper than 5, but it belongs to interpreter 1, so clearing must pass it by.
  RefHandle* otherInterpreter = AllocateRefHandle(MAKEINT(1), MAKEINT((1 << 16) | 9));
  gCurrentStackPos = 6;
  RefHandle* atDepth6 = AllocateRefHandle(MAKEINT(6));
  gCurrentStackPos = 7;
  RefHandle* atDepth7 = AllocateRefHandle(MAKEINT(7));
  // The block's last entry, taken at depth 6.
  RefHandle* last = gHeap->HandleEntry(gHeap->HandleCount() - 1);
  ASSERT_EQ(last->owner, kFreeHandleOwner);
  // The last entry is marked as taken by hand, so that the test covers the very end of the block,
  // where a scan that ends one entry early would miss it.
  last->owner = MAKEINT(6);
  last->ref = MAKEINT(99);
  // Rebuild the free list without the last entry.
  long previous = -1;
  // Free entries are chained through `ref`, each holding the index of the next as an integer, with
  // -1 at the end. Walking downward makes the lowest free index the head. Without this step the
  // list would still offer the last entry, which is now marked as taken.
  for (long k = gHeap->HandleCount() - 2; k >= 0; --k) {
    RefHandle* entry = gHeap->HandleEntry(k);
    if (entry->owner != kFreeHandleOwner) continue;
    entry->ref = MAKEINT(previous);
    previous = k;
  }
  gHeap->fFreeHandleHead = previous;
  ExpectSoundHeap();

  // Back at depth 5, as after a throw, the handles taken at 6 and 7 are abandoned. The one taken
  // at 5 is equal, not deeper, and is kept.
  gCurrentStackPos = 5;
  ClearRefHandles();
  EXPECT_EQ(atDepth6->owner, kFreeHandleOwner);
  EXPECT_EQ(atDepth7->owner, kFreeHandleOwner);
  EXPECT_EQ(last->owner, kFreeHandleOwner);
  EXPECT_EQ(atDepth5->ref, MAKEINT(5));
  EXPECT_EQ(hostOwned->owner, kHostHandleOwner);
  EXPECT_EQ(otherInterpreter->ref, MAKEINT(1));
  ExpectSoundHeap();
  DisposeRefHandle(atDepth5);
  DisposeRefHandle(hostOwned);
  DisposeRefHandle(otherInterpreter);
  DisposeRefHandle(atDepth6);  // already free: nothing happens
  ExpectSoundHeap();
  EXPECT_EQ(FreeHandles(), gHeap->HandleCount());
}

TEST_F(RefHandlesTest, ObjectPtrRefusesNonObjectsAndShortensForwardingChains) {
  CaughtError caught = CatchError([] { ObjectPtr(MAKEINT(3)); });
  EXPECT_EQ(caught.name, exFramesWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAnObject);
  // The value is the raw reference: the integer 3 is encoded as 3 x 4 = 12.
  EXPECT_EQ(caught.value, 12);
  caught = CatchError([] { ObjectPtr(MAKECHAR('a')); });
  EXPECT_EQ(caught.error, kFramesErrNotAnObject);
  caught = CatchError([] { ObjectPtr(kDeclawedRef); });
  // The declawed reference gets a plain exception without a frame, unlike the other non-objects.
  EXPECT_EQ(caught.name, exFrames);
  EXPECT_EQ(caught.error, kFramesErrDeclawedRef);

  RefVar first(AllocateArray(NILREF, 1));
  RefVar second(AllocateArray(NILREF, 1));
  RefVar final(AllocateArray(NILREF, 1));
  // Keep the original reference so that the replaced object itself can still be inspected;
  // PointerRefAddress goes to it without following the forwarding.
  Ref firstRef = first;
  ReplaceObjectRef(second, final);
  // This makes a chain of two links, first to second to final. A forwarding object keeps its
  // target in the class field, as the check below shows.
  ReplaceObjectRef(first, second);
  ObjHeader* firstObject = PointerRefAddress(firstRef);
  EXPECT_EQ(firstObject->objClass, second.Get());
  // Empty the one-entry cache so that ObjectPtr has to walk the chain, which is what shortens it.
  gCacheObjPtrRef = 0;
  EXPECT_EQ(ObjectPtr(firstRef), Object(final));
  EXPECT_EQ(firstObject->objClass, final.Get());  // straight to the end now
  EXPECT_EQ(ForwardReference(second), final.Get());
  EXPECT_EQ(ForwardReference(MAKEINT(1)), MAKEINT(1));
  EXPECT_EQ(NoFaultObjectPtr(firstRef), Object(final));
  // The starting value 5 shows that the call really writes the 0.
  int touched = 5;
  EXPECT_EQ(NoTouchObjectPtr(firstRef, &touched), Object(final));
  EXPECT_EQ(touched, 0);
}

TEST_F(RefHandlesTest, LockingCountsAndStickingAt255) {
  RefVar object(AllocateArray(NILREF, 1));
  LockRef(object);
  EXPECT_TRUE(Object(object)->Is(kObjLocked));
  EXPECT_EQ(Object(object)->LockCount(), 1u);
  // Both pairs of functions work on one count: it goes to 2 here, then back to 1 and 0, and only
  // at 0 does the locked flag clear.
  LockRefArg(object);
  UnlockRefArg(object);
  UnlockRef(object);
  EXPECT_FALSE(Object(object)->Is(kObjLocked));
  UnlockRef(object);  // an unlock without a lock changes nothing
  EXPECT_EQ(Object(object)->LockCount(), 0u);
  for (int k = 0; k < 255; ++k)
    LockRef(object);
  EXPECT_EQ(Object(object)->LockCount(), 255u);
  // At 255 the count can no longer record another lock, so it sticks there. An unlock can't tell
  // how many locks went uncounted and leaves it alone, which means the object stays locked.
  LockRef(object);
  UnlockRef(object);
  EXPECT_EQ(Object(object)->LockCount(), 255u);
  EXPECT_TRUE(Object(object)->Is(kObjLocked));

  RefVar readOnly(AllocateArray(NILREF, 1));
  // Locking would have to write to the header, so for a read-only object LockRef does nothing.
  Object(readOnly)->sizeAndFlags |= kObjReadOnly;
  LockRef(readOnly);
  EXPECT_FALSE(Object(readOnly)->Is(kObjLocked));
  EXPECT_EQ(Object(readOnly)->LockCount(), 0u);
}

TEST_F(RefHandlesTest, FramesObjectPtrLocksWhileItHolds) {
  long before = FreeHandles();
  CaughtError caught = CatchError([] { TFramesObjectPtr p(NILREF); });
  EXPECT_EQ(caught.name, exFrames);
  EXPECT_EQ(caught.error, kFramesErrNilObjectPointer);
  EXPECT_EQ(FreeHandles(), before);  // its handle was returned first

  RefVar a(AllocateArray(NILREF, 1));
  RefVar b(AllocateBinary(NILREF, 4));
  {
    // An empty pointer may be made and copied, but asking it for an address throws. Passing NIL to
    // the constructor, as above, throws at once.
    TFramesObjectPtr empty;
    TFramesObjectPtr copy(empty);
    EXPECT_EQ(copy.Get(), NILREF);
    caught = CatchError([&] { (void)static_cast<char*>(copy); });
    EXPECT_EQ(caught.error, kFramesErrNilPointerAccess);

    TFramesObjectPtr holder(a);
    EXPECT_EQ(Object(a)->LockCount(), 1u);
    // This class yields the address of the object's header, while TBinaryDataPtr below yields that
    // of its data.
    EXPECT_EQ(static_cast<char*>(holder), reinterpret_cast<char*>(Object(a)));
    TFramesObjectPtr second(holder);
    EXPECT_EQ(Object(a)->LockCount(), 2u);
    // Assignment moves one lock from the old object to the new one: `a` drops to the lock of
    // `holder`, and `b` gets its first.
    second = b.Get();
    EXPECT_EQ(Object(a)->LockCount(), 1u);
    EXPECT_EQ(Object(b)->LockCount(), 1u);
    TFramesObjectPtr& alias = second;
    // Assigning a pointer to itself must leave the count at 1; a lock lost here would let the
    // object move while it is still in use.
    second = alias;
    EXPECT_EQ(Object(b)->LockCount(), 1u);
    second = empty;
    EXPECT_EQ(Object(b)->LockCount(), 0u);

    TBinaryDataPtr data(b);
    EXPECT_EQ(static_cast<char*>(data), Object(b)->Data());
    // The address stays good across a collection.
    char* address = data;
    RefVar garbage(AllocateBinary(NILREF, 100));
    garbage = NILREF;
    GC();
    EXPECT_EQ(static_cast<char*>(data), address);
  }
  EXPECT_FALSE(Object(a)->Is(kObjLocked));
  EXPECT_FALSE(Object(b)->Is(kObjLocked));
  // `before` was read ahead of `a` and `b`, which still hold their two handles; everything taken
  // inside the block has been returned.
  EXPECT_EQ(FreeHandles(), before - 2);
}

namespace {

int gFaultReads = 0;
// Reads the object and stores it in the fault block, so that later lookups find it there and don't
// call this again.
Ref ReadFaultBlock(const RefVar& faultBlock) {
  ++gFaultReads;
  RefVar object(AllocateArray(MAKEINT(77), 1));
  // NoFaultObjectPtr reaches the block itself; ObjectPtr would try to follow the fault and come
  // back here. The address is fetched after the allocation, which may have moved the block.
  NoFaultObjectPtr(faultBlock)->Slots()[kFaultBlockObjectSlot] = object;
  return object;
}

}  // namespace

TEST_F(RefHandlesTest, FaultBlocksStandForObjectsReadInOnDemand) {
  RefVar fault(AllocateArray(NILREF, 4));
  Object(fault)->objClass = kFaultBlockClass;
  gCacheObjPtrRef = 0;  // it was resolved, and cached, as a plain array a moment ago
  EXPECT_TRUE(IsFaultBlock(fault));
  EXPECT_TRUE(IsFrame(fault));
  EXPECT_FALSE(IsArray(fault));
  // An unread block gives null here without an exception, whereas ObjectPtr insists on an object
  // and throws while no reader is installed.
  EXPECT_EQ(FaultCheckObjectPtr(fault), nullptr);
  CaughtError caught = CatchError([&] { ObjectPtr(fault); });
  EXPECT_EQ(caught.name, exStoreError);
  EXPECT_EQ(caught.error, kStoreErrUnreadFaultBlock);

  gFollowFaultBlockProc = ReadFaultBlock;
  gFaultReads = 0;
  // ObjectPtr returns the object that was read, not the block, as its class 77 shows.
  ObjHeader* object = ObjectPtr(fault);
  EXPECT_EQ(gFaultReads, 1);
  EXPECT_EQ(object->objClass, MAKEINT(77));
  EXPECT_EQ(ObjectPtr(fault), object);  // now read: no second read
  EXPECT_EQ(gFaultReads, 1);
  EXPECT_EQ(FollowFaultBlock(fault), NoFaultObjectPtr(fault)->Slots()[kFaultBlockObjectSlot]);
}

// The inline paths of `ObjectPtr`, `FaultCheckObjectPtr` and `QuietObjectPtr` answer every kind of
// reference as the full paths do, and leave the one-entry cache and the forwarding links as they do.
TEST_F(RefHandlesTest, TheInlinePathsAnswerAndCacheAsTheFullPathsDo) {
  RefVar plain(AllocateArray(NILREF, 2));
  RefVar movedOnce(AllocateArray(NILREF, 1));
  RefVar movedTwice(AllocateArray(NILREF, 1));
  RefVar middle(AllocateArray(NILREF, 1));
  RefVar target(AllocateArray(NILREF, 1));
  RefVar readFault(AllocateArray(NILREF, 4));
  RefVar shortArrayOfFaultClass(AllocateArray(NILREF, 1));
  // Keep the original references, since the table needs ones that still lead through the
  // forwarding objects.
  Ref onceRef = movedOnce;
  Ref twiceRef = movedTwice;
  ReplaceObjectRef(movedOnce, target);
  ReplaceObjectRef(middle, target);
  ReplaceObjectRef(movedTwice, middle);
  // Fill the slot before setting the class: once the array counts as a fault block, resolving it
  // leads to the object it stands for and no longer to its own slots.
  Object(readFault)->Slots()[kFaultBlockObjectSlot] = target;
  Object(readFault)->objClass = kFaultBlockClass;
  Object(shortArrayOfFaultClass)->objClass = kFaultBlockClass;
  Ref outsideHeap = RSSYMarray;  // the block of built-in symbols lies outside the heap

  struct Case {
    const char* name;
    Ref ref;
  };
  const Case cases[] = {
      {"plain", plain},
      {"moved once", onceRef},
      {"moved twice", twiceRef},
      {"read fault block", readFault},
      {"array of the fault-block class", shortArrayOfFaultClass},
      {"outside the heap", outsideHeap},
  };
  // A lookup is judged by its answer and by its side effects: the cache entry it leaves and, for
  // heap references, the class field, where a forwarding link would be.
  struct Outcome {
    ObjHeader* object;
    Ref cachedRef;
    ObjHeader* cachedPtr;
    Ref link;
  };
  auto outcome = [](Ref r, ObjHeader* object) {
    // Only references into the heap have their header read; for others the link is set to 0 on
    // both sides, so they compare equal.
    return Outcome{object, gCacheObjPtrRef, gCacheObjPtrPtr,
                   gHeap->ContainsRef(r) ? PointerRefAddress(r)->objClass : 0};
  };
  auto expectSame = [](const Outcome& inlined, const Outcome& full) {
    EXPECT_EQ(inlined.object, full.object);
    EXPECT_EQ(inlined.cachedRef, full.cachedRef);
    EXPECT_EQ(inlined.cachedPtr, full.cachedPtr);
    EXPECT_EQ(inlined.link, full.link);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool noFault : {false, true}) {
      gCacheObjPtrRef = 0;
      gCacheObjPtrPtr = nullptr;
      // The lookup is an argument, so it finishes before the lambda's body reads the cache it has
      // changed.
      Outcome inlined = outcome(c.ref, noFault ? FaultCheckObjectPtr(c.ref) : ObjectPtr(c.ref));
      // Clear the cache again, or the full path would be measured against the entry that the
      // inline path has just left.
      gCacheObjPtrRef = 0;
      gCacheObjPtrPtr = nullptr;
      Outcome full = outcome(c.ref, ObjectPtr1(c.ref, noFault));
      expectSame(inlined, full);
    }
    gCacheObjPtrRef = 0;
    gCacheObjPtrPtr = nullptr;
    Outcome inlined = outcome(c.ref, QuietObjectPtr(c.ref));
    // There is no reset between these two, because a quiet lookup must not touch the cache; the
    // check for 0 below confirms it for both.
    Outcome full = outcome(c.ref, QuietObjectPtr1(c.ref));
    expectSame(inlined, full);
    EXPECT_EQ(gCacheObjPtrRef, 0);
  }
}

}  // namespace ref_handles_test
