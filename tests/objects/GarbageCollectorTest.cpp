// The collector: weak arrays, compaction around locked objects, forwarding objects, roots and DIY
// clients, post-collection procedures, collections inside collections, declawing, the verbose lines
// and the profiling hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/IndirectBinaries.h"
#include "objects/InterpreterHooks.h"
#include "tests/objects/ObjectTestSupport.h"

using GarbageCollectorTest = ObjectHeapTest;

TEST_F(GarbageCollectorTest, UnreachableObjectsAreFreedAndTheRestSlideDown) {
  // The block to be freed lies below the two that stay; with its 24-byte header it takes 200 + 24
  // = 224 bytes, the distance that `kept` must slide.
  RefVar garbage(AllocateBinary(NILREF, 200));
  RefVar kept(AllocateArray(NILREF, 2));
  RefVar child(AllocateBinary(MAKEINT(3), 10));
  Object(kept)->Slots()[1] = child;
  Object(child)->Data()[9] = 'z';
  // A raw address, which the collector does not adjust, so the new place can be measured against
  // it.
  ObjHeader* before = Object(kept);
  garbage = NILREF;
  GC();
  ExpectSoundHeap(true);
  EXPECT_EQ(reinterpret_cast<char*>(Object(kept)), reinterpret_cast<char*>(before) - 224);
  EXPECT_EQ(Object(kept)->Slots()[1], child.Get());
  EXPECT_EQ(Object(child)->Data()[9], 'z');
  EXPECT_EQ(Object(child)->objClass, MAKEINT(3));
}

TEST_F(GarbageCollectorTest, DeepStructuresAreMarkedWithoutAStack) {
  // A list a hundred thousand long: pointer reversal needs no stack of its own.
  RemakeHeap(8 * 1024 * 1024);
  // A two-slot array takes 24 + 2 * 8 = 40 bytes, so the 100001 arrays here need about 4 MB, which
  // the 8 MB heap holds without dropping anything.
  RefVar head(AllocateArray(NILREF, 2));
  RefVar tail(head);
  for (long k = 0; k < 100000; ++k) {
    RefVar next(AllocateArray(NILREF, 2));
    Object(next)->Slots()[0] = MAKEINT(k);
    // The link is made before `tail` moves on: once `next` goes out of scope, the new node is
    // reachable through the list itself.
    Object(tail)->Slots()[1] = next;
    tail = next;
  }
  // From here `head` alone keeps the list alive, so the last node is reached by marking through
  // the whole chain.
  tail = NILREF;
  GC();
  ExpectSoundHeap(true);
  long count = 0;
  // The walk starts at the node after `head`, whose own slot 0 was not numbered, so the first node
  // holds 0. A plain Ref is enough because nothing in the loop allocates.
  for (Ref node = Object(head)->Slots()[1]; NOTNIL(node); node = Object(node)->Slots()[1]) {
    EXPECT_EQ(Object(node)->Slots()[0], MAKEINT(count));
    ++count;
  }
  EXPECT_EQ(count, 100000);
}

// Three fates of a weak slot: its object is held nowhere else and the slot becomes NILREF, its
// object is held elsewhere and the slot follows it, or its object was replaced and the slot ends
// at the replacement.
TEST_F(GarbageCollectorTest, WeakArraysLoseOnlyTheObjectsNothingElseHolds) {
  RefVar weak(AllocateArray(kWeakArrayClass, 3));
  RefVar onlyWeak(AllocateBinary(NILREF, 8));
  RefVar alsoStrong(AllocateBinary(NILREF, 8));
  RefVar forwarded(AllocateBinary(NILREF, 8));
  RefVar replacement(AllocateBinary(NILREF, 16));
  Object(weak)->Slots()[0] = onlyWeak;
  Object(weak)->Slots()[1] = alsoStrong;
  Object(weak)->Slots()[2] = forwarded;
  // The weak slot still names the old object; the collection has to follow the forwarding to
  // `replacement`, which is strongly held at this point.
  ReplaceObjectRef(forwarded, replacement);
  onlyWeak = NILREF;
  forwarded = NILREF;
  GC();
  ExpectSoundHeap(true);
  EXPECT_EQ(Object(weak)->objClass, kWeakArrayClass);
  EXPECT_EQ(Object(weak)->Slots()[0], NILREF);
  EXPECT_EQ(Object(weak)->Slots()[1], alsoStrong.Get());
  EXPECT_EQ(Object(weak)->Slots()[2], replacement.Get());
  // With its last strong holder gone, the replacement is now weakly held too, so the next
  // collection clears the slot.
  replacement = NILREF;
  GC();
  EXPECT_EQ(Object(weak)->Slots()[2], NILREF);
  ExpectSoundHeap(true);
}

TEST_F(GarbageCollectorTest, LockedObjectsStayAndLaterObjectsFillTheHoleBeforeThem) {
  // This becomes the hole: 96 bytes of data and a 24-byte header make 120 bytes directly before
  // the locked array.
  RefVar garbage(AllocateBinary(NILREF, 96));
  RefVar locked(AllocateArray(NILREF, 1));
  RefVar small(AllocateBinary(MAKEINT(1), 8));
  // The lock pins the array, so the address returned here must still be right after the
  // collection.
  ObjHeader* lockedAt = LockRef(locked);
  ObjHeader* hole = Object(garbage);
  garbage = NILREF;
  GC();
  ExpectSoundHeap(true);
  EXPECT_EQ(Object(locked), lockedAt);
  EXPECT_EQ(Object(small), hole);  // moved down into the hole before the locked object
  unsigned long size;
  unsigned char isFree;
  // The figures expected are those of the block after `small`: that object takes 8 + 24 = 32 bytes
  // of the 120-byte hole, and the remaining 88 must be one free block.
  ASSERT_NE(gHeap->BlockStatistics(Object(small), &size, &isFree), nullptr);
  EXPECT_EQ(isFree, 1);  // the rest of the hole
  EXPECT_EQ(size, 120u - 32u);
  UnlockRef(locked);
}

TEST_F(GarbageCollectorTest, ManyLockedObjectsRememberTheirHoles) {
  // More holes before locked objects than the planner has records for.
  constexpr long kLocked = 45;
  std::vector<ObjHeader*> places;
  Ref keep = NILREF;
  // The root is registered by the variable's address, so whatever is stored in `keep` later is
  // protected and updated too. It has to be removed before the local variable goes away.
  AddGCRoot(keep);
  keep = AllocateArray(NILREF, kLocked);
  for (long k = 0; k < kLocked; ++k) {
    // This handle dies at the end of the round, which leaves a hole before the locked array. The
    // holes differ in size, from 16 + 24 = 40 bytes at k = 0 to 368 + 24 = 392 at k = 44.
    RefVar garbage(AllocateBinary(NILREF, 16 + 8 * k));
    Ref locked = AllocateArray(MAKEINT(k), 1);
    // Storing the array in `keep` makes it reachable; no allocation comes between its creation and
    // this line, so the plain Ref stays good.
    Object(keep)->Slots()[k] = locked;
    places.push_back(LockRef(locked));
  }
  GC();
  ExpectSoundHeap(true);
  for (long k = 0; k < kLocked; ++k) {
    Ref locked = Object(keep)->Slots()[k];
    // Being locked, the array must be at its recorded address; its class, the number k, shows that
    // the object there is still the right one.
    EXPECT_EQ(Object(locked), places[k]);
    EXPECT_EQ(Object(locked)->objClass, MAKEINT(k));
    UnlockRef(locked);
  }
  // With the locks released the arrays may move, and the holes left around them can be closed.
  GC();
  ExpectSoundHeap(true);
  RemoveGCRoot(keep);
}

TEST_F(GarbageCollectorTest, NoForwardingObjectsSurviveACollection) {
  RefVar holder(AllocateArray(NILREF, 2));
  RefVar a(AllocateArray(NILREF, 1));
  Object(holder)->Slots()[0] = a;
  // The new size covers the header and ten 8-byte slots, which is why the length is 10 below.
  gHeap->ResizeObject(a, 10 * 8 + kObjHeaderSize);  // moves, leaving a forwarding object
  RefVar b(AllocateBinary(NILREF, 4));
  RefVar c(AllocateBinary(NILREF, 4));
  Object(holder)->Slots()[1] = b;
  ReplaceObjectRef(b, c);
  ExpectSoundHeap();
  GC();
  ExpectSoundHeap(true);
  // The comparison is between raw references, so both the slot and the handle must have been
  // brought to the final object, with no forwarding object between them.
  EXPECT_EQ(Object(holder)->Slots()[0], a.Get());
  EXPECT_EQ(Length(a), 10);
  EXPECT_EQ(Object(holder)->Slots()[1], c.Get());
}

namespace {

// Two references that are neither handles nor roots: the collector learns of them through the two
// procedures below. `marked` is reported as live and `unmarked` is not, so the second may die.
struct Client {
  Ref marked = NILREF;
  Ref unmarked = NILREF;
};
void MarkClient(void* client) {
  DIYGCMark(static_cast<Client*>(client)->marked);
}
// Both references go through DIYGCUpdate, also the one that was not marked: a live object yields
// its new address, and a dead one yields NILREF, so no stale address stays behind.
void UpdateClient(void* client) {
  auto* c = static_cast<Client*>(client);
  c->marked = DIYGCUpdate(c->marked);
  c->unmarked = DIYGCUpdate(c->unmarked);
}

std::vector<std::string> gEvents;
// The client pointer is itself the text to record, so the order of the entries in `gEvents` is the
// order of the calls.
void PostProc(void* client) {
  gEvents.push_back(static_cast<const char*>(client));
}

int gNestedCollections = 0;
// Runs after a collection and starts one more, which calls it again. The counter goes up before
// the nested GC, so the second call sees 1 and stops; without that the recursion would not end.
void CollectAgainOnce(void*) {
  if (gNestedCollections++ == 0) GC();
}
void CollectFromMark(void*) {
  GC();
}

}  // namespace

TEST_F(GarbageCollectorTest, DIYClientsKeepWhatTheyMark) {
  Client client;
  RefVar garbage(AllocateBinary(NILREF, 64));  // garbage below, so that the marked one moves
  client.marked = AllocateBinary(MAKEINT(1), 8);
  client.unmarked = AllocateBinary(MAKEINT(2), 8);
  Ref oldMarked = client.marked;
  garbage = NILREF;
  DIYGCRegister(&client, MarkClient, UpdateClient);
  GC();
  HeapVerifyOptions options;
  options.afterCollection = true;
  // The verifier has to be told of the client's reference, as no handle or root leads to that
  // object.
  options.extraRoots.push_back(client.marked);
  EXPECT_EQ(VerifyHeap(gHeap, options), "");
  EXPECT_NE(client.marked, oldMarked);
  EXPECT_EQ(Object(client.marked)->objClass, MAKEINT(1));
  EXPECT_EQ(client.unmarked, NILREF);
  DIYGCUnregister(&client);
  DIYGCUnregister(&client);  // never registered now: nothing
  GC();
  ExpectSoundHeap(true);
}

TEST_F(GarbageCollectorTest, RootsAndPostCollectionProcs) {
  Ref root = NILREF;
  AddGCRoot(root);
  root = AllocateArray(NILREF, 1);
  // The arrays' addresses serve as the keys for registering and unregistering, and their contents
  // as the recorded names.
  static char first[] = "first";
  static char second[] = "second";
  gEvents.clear();
  GCRegister(first, PostProc);
  GCRegister(second, PostProc);
  GC();
  EXPECT_EQ(gEvents, (std::vector<std::string>{"first", "second"}));
  EXPECT_TRUE(IsArray(root));
  GCUnregister(first);
  RemoveGCRoot(root);
  GC();
  EXPECT_EQ(gEvents.back(), "second");
  // Two events came from the first collection and one from the second, so the unregistered
  // procedure did not run again.
  EXPECT_EQ(gEvents.size(), 3u);
  ExpectSoundHeap(true);
}

TEST_F(GarbageCollectorTest, RootsAddedTogetherAreListedAsIfAddedInTurnAndKeepTheirObjects) {
  Ref before = NILREF;
  Ref roots[3] = {NILREF, NILREF, NILREF};
  AddGCRoot(before);
  // Counted after `before` was added, so that root is the last entry, at index listed - 1, and the
  // batch must follow from index listed.
  long listed = static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*));
  // The order differs from that of the variables in memory, so a list sorted by address would not
  // pass.
  Ref* batch[] = {&roots[2], &roots[0], &roots[1]};
  AddGCRoots(batch, 0);
  EXPECT_EQ(static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*)), listed);
  AddGCRoots(batch, 3);
  ASSERT_EQ(static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*)), listed + 3);
  // Read from the handle after the additions, since growing the list may move its storage.
  Ref** records = reinterpret_cast<Ref**>(*gGCRoots);
  EXPECT_EQ(records[listed - 1], &before);
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(records[listed + k], batch[k]) << k;
  // Garbage below the three objects makes them move: each root follows its own.
  RefVar garbage(AllocateBinary(NILREF, 400));
  for (long k = 0; k < 3; ++k) {
    roots[k] = AllocateBinary(MAKEINT(k), 8);
    Object(roots[k])->Data()[0] = static_cast<char>('a' + k);
  }
  // Plain copies that are not roots: they keep the old addresses while the collection updates
  // `roots`.
  Ref moved[3] = {roots[0], roots[1], roots[2]};
  garbage = NILREF;
  GC();
  for (long k = 0; k < 3; ++k) {
    EXPECT_NE(roots[k], moved[k]) << k;
    EXPECT_EQ(Object(roots[k])->objClass, MAKEINT(k)) << k;
    EXPECT_EQ(Object(roots[k])->Data()[0], 'a' + k) << k;
  }
  ExpectSoundHeap(true);
  for (Ref& root : roots)
    RemoveGCRoot(root);
  RemoveGCRoot(before);
  // One less than `listed`, because that count included `before`, which is removed as well.
  EXPECT_EQ(static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*)), listed - 1);
}

TEST_F(GarbageCollectorTest, RootsRemovedTogetherLeaveTheListAsRemovingEachInTurnDoes) {
  // Copies the list's entries into a vector, so a snapshot stays as it was while the list changes.
  // The number of entries is the handle's size in bytes divided by the size of a pointer.
  auto listed = [] {
    std::vector<Ref*> records;
    long count = static_cast<long>(GetHandleSize(gGCRoots) / sizeof(Ref*));
    for (long k = 0; k < count; ++k)
      records.push_back(reinterpret_cast<Ref**>(*gGCRoots)[k]);
    return records;
  };
  // More variables than the batch marks at once, some listed twice, and one never listed.
  Ref variables[80] = {};
  for (Ref& variable : variables)
    AddGCRoot(variable);
  for (long k = 0; k < 80; k += 3)
    AddGCRoot(variables[k]);
  Ref never = NILREF;
  // The batch mixes the cases: variable 6 is listed twice and named twice, variable 0 is listed
  // twice and named once, variable 1 is listed once and named twice, and `never` is named without
  // being listed.
  std::vector<Ref*> batch;
  for (long k = 79; k >= 0; k -= 2)
    batch.push_back(&variables[k]);
  batch.push_back(&never);
  batch.push_back(&variables[0]);
  batch.push_back(&variables[6]);
  batch.push_back(&variables[6]);
  batch.push_back(&variables[3]);
  for (long k = 1; k < 80; k += 4)
    batch.push_back(&variables[k]);
  // The snapshot is needed twice: to rebuild the list after the removals in turn, and to prove
  // that the batch starts from the same entries in the same order.
  std::vector<Ref*> before = listed();
  for (Ref* variable : batch)
    RemoveGCRoot(*variable);
  std::vector<Ref*> inTurn = listed();
  // The list again as it was before, in its order.
  ClearGCRoots();
  for (Ref* variable : before)
    AddGCRoot(*variable);
  ASSERT_EQ(listed(), before);
  RemoveGCRoots(batch.data(), static_cast<long>(batch.size()));
  EXPECT_EQ(listed(), inTurn);
  RemoveGCRoots(batch.data(), 0);
  EXPECT_EQ(listed(), inTurn);
  ClearGCRoots();
  // With the list gone, a removal must not create a new one.
  RemoveGCRoots(batch.data(), 3);
  EXPECT_EQ(gGCRoots, nullptr);
}

TEST_F(GarbageCollectorTest, ACollectionFromAPostProcRunsAndFromAMarkProcIsRefused) {
  gNestedCollections = 0;
  GCRegister(nullptr, CollectAgainOnce);
  GC();
  // The outer collection's call raises the count to 1 and collects again; the nested collection's
  // call raises it to 2 and returns.
  EXPECT_EQ(gNestedCollections, 2);
  GCUnregister(nullptr);

  // A live weak array is in the heap when the collection is refused, so its class can be checked
  // afterwards.
  RefVar weak(AllocateArray(kWeakArrayClass, 1));
  RefVar kept(AllocateBinary(NILREF, 8));
  DIYGCRegister(nullptr, CollectFromMark, nullptr);
  CaughtError caught = CatchError([] { GC(); });
  EXPECT_EQ(caught.name, exFrames);
  EXPECT_EQ(caught.error, kFramesErrGCDuringGC);
  // The procedure has to go before the heap can collect again, since it would have the next
  // collection refused as well.
  DIYGCUnregister(nullptr);
  // The refused collection left no marks behind and the heap collects again.
  EXPECT_FALSE(gHeap->Collecting());
  EXPECT_EQ(Object(weak)->objClass, kWeakArrayClass);
  ExpectSoundHeap();
  GC();
  ExpectSoundHeap(true);
}

namespace {

// An indirect binary holding one reference in its descriptor, marked and updated through its
// operations; its mark operation may throw.
struct Held {
  // Kept alive and up to date by HeldMark and HeldUpdate alone, as long as the binary itself is
  // marked.
  Ref ref;
  bool throwOnMark;
  // Counts the calls of HeldDestroy, so a binary destroyed twice would show as well as one not
  // destroyed.
  int destroyed;
};
long HeldLength(void*) {
  return 8;
}
void* HeldData(void* descriptor) {
  return descriptor;
}
void HeldSetLength(void*, long) {}
Ref HeldClone(void*, Ref) {
  return NILREF;
}
// The descriptor holds a pointer to the Held, not the Held itself. The structure belongs to the
// test and stays at its address when the collector moves the binary.
Held* HeldOf(void* descriptor) {
  return *static_cast<Held**>(descriptor);
}
void HeldDestroy(void* descriptor) {
  ++HeldOf(descriptor)->destroyed;
}
void HeldSetClass(void*, const RefVar&) {}
// The throw comes before the reference is marked, so the collection is broken off in the middle of
// its marking.
void HeldMark(void* descriptor, Ref) {
  if (HeldOf(descriptor)->throwOnMark) ThrowFramesError(-1);
  DIYGCMark(HeldOf(descriptor)->ref);
}
void HeldUpdate(void* descriptor) {
  HeldOf(descriptor)->ref = DIYGCUpdate(HeldOf(descriptor)->ref);
}
// The entries are matched by position, so their order must be that of the fields of
// IndirectBinaryProcs.
IndirectBinaryProcs gHeldProcs = {HeldLength,  HeldData,     HeldSetLength, HeldClone,
                                  HeldDestroy, HeldSetClass, HeldMark,      HeldUpdate};

// Makes a binary whose descriptor has room for 8 bytes, one pointer. The operations table and the
// descriptor are both filled in before returning, because a collection reaches the binary's
// operations through them. The caller must put the result in a handle before allocating again.
Ref MakeHeld(Held* held) {
  Ref binary = gHeap->AllocateIndirectBinary(NILREF, 8);
  *reinterpret_cast<IndirectBinaryProcs**>(ObjectPtr(binary)->Data()) = &gHeldProcs;
  *static_cast<Held**>(IndirectDescriptor(ObjectPtr(binary))) = held;
  return binary;
}

}  // namespace

TEST_F(GarbageCollectorTest, IndirectBinariesMarkUpdateAndDestroyThroughTheirOperations) {
  Held held{NILREF, false, 0};
  RefVar garbage(AllocateBinary(NILREF, 40));
  RefVar binary(MakeHeld(&held));
  held.ref = AllocateArray(MAKEINT(6), 1);
  Ref before = held.ref;
  garbage = NILREF;
  GC();
  HeapVerifyOptions options;
  options.afterCollection = true;
  // The array hangs on the Held outside the heap, so the verifier needs it named as a root.
  options.extraRoots.push_back(held.ref);
  EXPECT_EQ(VerifyHeap(gHeap, options), "");
  // The 40 + 24 = 64 bytes of garbage below have gone, so the array must have moved, and
  // HeldUpdate must have stored its new address.
  EXPECT_NE(held.ref, before);
  EXPECT_EQ(Object(held.ref)->objClass, MAKEINT(6));

  // A mark operation that throws deep inside a structure leaves everything as it was.
  RefVar outer(AllocateArray(NILREF, 3));
  RefVar middle(AllocateArray(NILREF, 3));
  Object(outer)->Slots()[1] = middle;
  Object(middle)->Slots()[2] = binary;
  held.throwOnMark = true;
  CaughtError caught = CatchError([] { GC(); });
  EXPECT_EQ(caught.error, -1);
  // Marking reverses the references it passes through, so these slots hold their old values again
  // only if the failed collection undid its steps on the way out.
  EXPECT_EQ(Object(outer)->Slots()[1], middle.Get());
  EXPECT_EQ(Object(middle)->Slots()[2], binary.Get());
  held.throwOnMark = false;
  ExpectSoundHeap();

  EXPECT_EQ(held.destroyed, 0);
  binary = NILREF;
  // The handle and this slot were the binary's two holders; both have to let go before it can be
  // destroyed.
  Object(middle)->Slots()[2] = NILREF;
  GC();
  EXPECT_EQ(held.destroyed, 1);
  ExpectSoundHeap(true);
}

TEST_F(GarbageCollectorTest, ReferencesIntoARemovedAreaAreDeclawed) {
  // An object outside the heap, as an imported area holds them.
  alignas(8) static ObjHeader area[4];
  // The size stands above the low eight bits, which carry the flags: 32 bytes are the 24-byte
  // header and one 8-byte slot, well within the 96 bytes of the array.
  area[0] = {(uint64_t{32} << 8) | kObjSlotted, 0, NILREF};
  Ref inArea = AddressPointerRef(&area[0]);
  RefVar holder(AllocateArray(NILREF, 2));
  Object(holder)->Slots()[0] = inArea;
  Ref root = inArea;
  AddGCRoot(root);
  EXPECT_EQ(ObjectPtr(Object(holder)->Slots()[0]), &area[0]);
  // Registering changes no reference yet; the next collection, or a direct call, does the
  // declawing. The end address is the first one past the area.
  EXPECT_TRUE(RegisterRangeForDeclawing(reinterpret_cast<uintptr_t>(&area[0]),
                                        reinterpret_cast<uintptr_t>(&area[4])));
  GC();
  EXPECT_EQ(Object(holder)->Slots()[0], kDeclawedRef);
  EXPECT_EQ(root, kDeclawedRef);
  // The collection used up the range, so a later collection does not search for it again.
  EXPECT_EQ(gHeap->fDeclawRanges, nullptr);
  CaughtError caught = CatchError([&] { ObjectPtr(Object(holder)->Slots()[0]); });
  EXPECT_EQ(caught.name, exFrames);
  EXPECT_EQ(caught.error, kFramesErrDeclawedRef);
  RemoveGCRoot(root);

  // Directly, outside a collection.
  Object(holder)->Slots()[1] = inArea;
  // The earlier registration was dropped by the collection, so the range has to be given again.
  RegisterRangeForDeclawing(reinterpret_cast<uintptr_t>(&area[0]), reinterpret_cast<uintptr_t>(&area[4]));
  DeclawRefsInRegisteredRanges();
  EXPECT_EQ(Object(holder)->Slots()[1], kDeclawedRef);
  DeclawRefsInRegisteredRanges();  // no range: nothing
  ExpectSoundHeap();
}

// A range includes its start and excludes its end: 10 is in the first range and 20 is not.
// InAnyRange goes on along the links, so `first` finds 150 in `second`, while `second`, the end of
// the chain, does not look back and misses 15.
TEST_F(GarbageCollectorTest, DeclawingRangesTestHalfOpenIntervals) {
  DeclawingRange second{100, 200, nullptr};
  DeclawingRange first{10, 20, &second};
  EXPECT_TRUE(first.InRange(10));
  EXPECT_FALSE(first.InRange(20));
  EXPECT_TRUE(first.InAnyRange(150));
  EXPECT_FALSE(first.InAnyRange(50));
  EXPECT_FALSE(second.InAnyRange(15));
}

TEST_F(GarbageCollectorTest, VerboseCollectionsPrintTheirLines) {
  TCapturingOutput output;
  gREPout = &output;
  gVerboseGC = true;
  RefVar locked(AllocateArray(NILREF, 1));
  // One locked object, locked once, gives the report its "locked (count 1)" line.
  LockRef(locked);
  unsigned long total, largest;
  // Taken right before the collection, with no allocation between, so the figures are those that
  // the opening line must print.
  gHeap->Statistics(&total, &largest);
  GC();
  char start[80];
  std::snprintf(start, sizeof start, "[ GC! start %ld/%ld...", static_cast<long>(total),
                static_cast<long>(largest));
  // A search limited to position 0 gives 0 only if the output begins with this text.
  EXPECT_EQ(output.text.rfind(start, 0), 0u) << output.text;
  EXPECT_NE(output.text.find("finish "), std::string::npos);
  EXPECT_NE(output.text.find(" ]\r"), std::string::npos);
  EXPECT_NE(output.text.find("locked (count 1)\r"), std::string::npos);
  EXPECT_NE(output.text.find("total 262144, free "), std::string::npos);
  EXPECT_NE(output.text.find("OT: "), std::string::npos);
  EXPECT_EQ(output.text.find("***"), std::string::npos);
  UnlockRef(locked);
  gVerboseGC = false;
  output.text.clear();
  GC();
  EXPECT_EQ(output.text, "");
}

namespace {

struct ProfilerCall {
  long phase;
  long interpreter;
  FramesProfilingKind kind;
  void* data;
  // True if caller and callee were both the shared empty handle, meaning the hook was given no
  // functions.
  bool noRefs;
};
std::vector<ProfilerCall> gProfilerCalls;
void RecordProfilerCall(const RefVar& caller, const RefVar& callee, long phase, long interpreter,
                        FramesProfilingKind kind, void* data) {
  gProfilerCalls.push_back(
      {phase, interpreter, kind, data, caller.Handle() == &gNoRefHandle && callee.Handle() == &gNoRefHandle});
}

}  // namespace

TEST_F(GarbageCollectorTest, TheProfilingHookSeesEachCollection) {
  gProfilerCalls.clear();
  // Its address alone matters: it shows that the registered data pointer is handed to the hook
  // unchanged.
  static int data;
  gFramesFunctionProfiler = RecordProfilerCall;
  gFramesFunctionProfilerData = &data;
  GC();
  EXPECT_TRUE(gProfilerCalls.empty());  // not enabled
  gFramesFunctionProfilingEnabled = kFramesProfilingOn;
  // The interpreter's number is read from the bits above the low sixteen, so this position must be
  // reported as interpreter 3.
  gCurrentStackPos = (3 << 16) | 1;
  GC();
  gFramesFunctionProfilingEnabled = 0;
  gFramesFunctionProfiler = nullptr;
  // One collection calls the hook twice, with phase 0 and then phase 1.
  ASSERT_EQ(gProfilerCalls.size(), 2u);
  for (long phase = 0; phase < 2; ++phase) {
    EXPECT_EQ(gProfilerCalls[phase].phase, phase);
    EXPECT_EQ(gProfilerCalls[phase].interpreter, 3);
    EXPECT_EQ(gProfilerCalls[phase].kind, kProfileCollection);
    EXPECT_EQ(gProfilerCalls[phase].data, &data);
    EXPECT_TRUE(gProfilerCalls[phase].noRefs);
  }
}

TEST_F(GarbageCollectorTest, TheHandleBlockTakesWhatGapZeroCanGive) {
  RemakeHeap(16 * 1024);
  Ref filler = NILREF;
  AddGCRoot(filler);
  unsigned long total, largest;
  gHeap->Statistics(&total, &largest);
  // Leave 200 bytes free: the handle block asks for 512 and gets 192 (whole entries).
  filler = AllocateBinary(NILREF, static_cast<long>(largest) - 200 - kObjHeaderSize);
  gHeap->fRequestedHandleBlockSize = gHeap->HandleBlock()->Size() + 512;
  GC();
  // A handle entry takes 16 bytes: of the 200 free bytes 192 are usable, which makes 12 entries
  // beside the first 256.
  EXPECT_EQ(gHeap->HandleCount(), 256 + 12);
  // The request falls back to the size reached, so the part that could not be granted is not asked
  // for again.
  EXPECT_EQ(gHeap->fRequestedHandleBlockSize, gHeap->HandleBlock()->Size());
  ExpectSoundHeap(true);
  // Nothing left: a growth below one entry is abandoned.
  gHeap->fRequestedHandleBlockSize = gHeap->HandleBlock()->Size() + 512;
  GC();
  // The 200 - 192 = 8 bytes left are less than one 16-byte entry, so the count stays at 256 + 12 =
  // 268.
  EXPECT_EQ(gHeap->HandleCount(), 268);
  EXPECT_EQ(gHeap->fRequestedHandleBlockSize, gHeap->HandleBlock()->Size());
  ExpectSoundHeap(true);
  RemoveGCRoot(filler);
}

TEST_F(GarbageCollectorTest, GrowingTheHandleBlockKeepsAFreeListThatIsNotEmpty) {
  // Two handles in use, whose values must come through the growth unchanged.
  RefVar a(MAKEINT(1));
  RefVar b(MAKEINT(2));
  long freeBefore = FreeHandles();
  gHeap->fRequestedHandleBlockSize = gHeap->HandleBlock()->Size() + 512;
  GC();
  // The 512 new bytes make 32 entries of 16 bytes, which must join the free ones already there and
  // not replace them.
  EXPECT_EQ(FreeHandles(), freeBefore + 32);
  EXPECT_EQ(a.Get(), MAKEINT(1));
  EXPECT_EQ(b.Get(), MAKEINT(2));
  ExpectSoundHeap(true);
}

TEST_F(GarbageCollectorTest, RegistrationListsGrowAndShrink) {
  Handle list = nullptr;
  for (long k = 1; k <= 3; ++k) {
    // The list is passed by address because the first registration has to create it. The result
    // points at the new 16-byte record, which the caller fills; its first word is the key for
    // unregistering.
    void** record = static_cast<void**>(CommonGCRegister(&list, 16));
    record[0] = reinterpret_cast<void*>(k);
    record[1] = reinterpret_cast<void*>(k * 10);
  }
  EXPECT_EQ(GetHandleSize(list), 48u);
  CommonGCUnregister(list, 16, reinterpret_cast<void*>(2));
  EXPECT_EQ(GetHandleSize(list), 32u);
  void** records = reinterpret_cast<void**>(*list);
  EXPECT_EQ(records[0], reinterpret_cast<void*>(1));
  // The third record has moved down over the removed one, key and data together, so the list has
  // no gap.
  EXPECT_EQ(records[2], reinterpret_cast<void*>(3));
  EXPECT_EQ(records[3], reinterpret_cast<void*>(30));
  // No record has the key 7, so the list keeps its size.
  CommonGCUnregister(list, 16, reinterpret_cast<void*>(7));
  EXPECT_EQ(GetHandleSize(list), 32u);
  CommonGCClearHooks(&list);
  EXPECT_EQ(list, nullptr);
  // Unregistering from a list that no longer exists must do nothing.
  CommonGCUnregister(list, 16, reinterpret_cast<void*>(1));
}

TEST_F(GarbageCollectorTest, DeadSymbolsLeaveTombstonesThatInterningReuses) {
  long before = gNumSymbols;
  // Held in a plain Ref, which does not keep the symbol alive: the collection below removes it.
  Ref symbol = Intern("ephemeral");
  EXPECT_EQ(gNumSymbols, before + 1);
  EXPECT_EQ(SymbolHash(symbol), SymbolHashFunction("ephemeral"));
  long index;
  ASSERT_TRUE(FindSymbol(Object(gSymbolTable)->Slots(), gSymbolTableSize, gSymbolTableHashShift, "ephemeral",
                         SymbolTableHash("ephemeral"), &index));
  GC();
  EXPECT_EQ(gNumSymbols, before);
  // The dead symbol's place holds the integer 0 as a tombstone, which a later Intern may fill.
  EXPECT_EQ(Object(gSymbolTable)->Slots()[index], MAKEINT(0));
  // The new spelling differs in capitals alone and must land at the same index, so the table's
  // hash cannot depend on case.
  RefVar again(Intern("EPHEMERAL"));
  EXPECT_EQ(Object(gSymbolTable)->Slots()[index], again.Get());
  // The name has the new spelling, which shows that a new symbol was made and the old one was not
  // found again.
  EXPECT_STREQ(SymbolName(again), "EPHEMERAL");
  GC();
  // This time a handle holds the symbol, so its entry must survive and agree with the handle.
  EXPECT_EQ(Object(gSymbolTable)->Slots()[index], again.Get());
  ExpectSoundHeap(true);
}
