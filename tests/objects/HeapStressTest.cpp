// A seeded random mix of allocations, resizes, slot stores, clones, replacements, locks, handle bursts
// and collections, checked against a model of the objects after every collection (by a
// post-collection procedure, so implicit collections are checked too) and by the heap verifier.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "tests/objects/ObjectTestSupport.h"

namespace {

// xorshift64*: the same sequence on every host.
class TRandom {
 public:
  // Doubling and adding one makes the state odd and so never zero; from zero the shifts and xors
  // would yield zero for ever. Seed 7919 gives 15839.
  explicit TRandom(uint64_t seed) : fState(seed * 2 + 1) {}
  uint64_t Next() {
    fState ^= fState >> 12;
    fState ^= fState << 25;
    fState ^= fState >> 27;
    return fState * 2685821657736338717ULL;
  }
  // Gives 0 to n - 1; n must be above zero, since it is a divisor.
  long Below(long n) { return static_cast<long>(Next() % static_cast<uint64_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }

 private:
  uint64_t fState;
};

enum class Kind { kBinary, kArray, kWeak, kFrame };

// A slot's value in the model: an object by id, or an immediate.
struct Value {
  // A negative id means that the value is an immediate; with an id of 0 or more the other field is
  // not looked at.
  long id = -1;
  Ref immediate = NILREF;
};

// A model entry uses either bytes or slots, depending on its kind. The entry never stores heap
// addresses, so it stays valid when the collector moves objects.
struct ModelObject {
  Kind kind;
  std::vector<uint8_t> bytes;  // binaries
  std::vector<Value> slots;    // arrays and weak arrays (slot 0 of a weak array holds its id); frames by tag
  std::vector<bool> present;   // frames: which of the tags the frame has
};

constexpr long kRoots = 40;
constexpr long kLockRoots = 6;
constexpr long kTags = 4;
// Reckoned in the model's own bytes (see LiveBytes), this is 14336 against a heap of 49152, which
// leaves room for garbage, fragmentation and headers.
constexpr long kLiveBytesLimit = 14 * 1024;

// Every object carries its id: a binary's or array's class, a weak array's slot 0, a frame's slot `id`.
class THeapStress {
 public:
  THeapStress(uint64_t seed) : fRandom(seed), fIdTag(Intern("id")) {
    for (long t = 0; t < kTags; ++t) {
      char name[4] = {'t', static_cast<char>('0' + t), 0, 0};
      fTags[t] = Intern(name);
    }
    // An id of -1 marks an empty root. fRootIds and fRoots must always change together, as must
    // the three arrays for locks.
    fRootIds.fill(-1);
    fLockIds.fill(-1);
    fLockedAt.fill(nullptr);
  }

  void Run(long steps) {
    // A failed ASSERT in a helper returns from that helper alone, so the loop looks for failures
    // itself and stops at the step that caused one.
    for (fStep = 0; fStep < steps && !::testing::Test::HasFailure(); ++fStep) {
      Step();
      ExpectSound(false);
      // One random root is compared after every step, which is cheap; the full comparison with the
      // model is left to Collect.
      long i = fRandom.Below(kRoots);
      if (fRootIds[i] >= 0) {
        ASSERT_EQ(IdOf(fRoots[i]), fRootIds[i]) << "step " << fStep;
      }
    }
    Collect();
    ASSERT_GT(fCollections, 0);
  }

  // The post-collection procedure: the model loses what the heap lost; the heap must be sound.
  static void AfterCollection(void* self) { static_cast<THeapStress*>(self)->ApplyCollection(); }

  long fCollections = 0;

 private:
  void Step() {
    // One number from 0 to 99 picks the action, so the gaps between the limits are percentages: 40
    // for a new object, 15 for a store, 4 for reading a slot, and so on. An explicit collection
    // needs the last value and then a 10 percent chance, about 10 times in 10000 steps; the
    // allocations cause the others.
    long choice = fRandom.Below(100);
    long i = fRandom.Below(kRoots);
    if (choice < 40) {
      // Above the limit a root is emptied instead, so the live objects cannot grow until they fill
      // the heap.
      if (LiveBytes() > kLiveBytesLimit) {
        Drop(i);
      } else {
        NewObject(i);
      }
    } else if (choice < 55) {
      Store(i);
    } else if (choice < 59) {
      ReadSlot(i, fRandom.Below(kRoots));
    } else if (choice < 66) {
      Resize(i);
    } else if (choice < 71) {
      Lock(i);
    } else if (choice < 76) {
      Unlock(fRandom.Below(kLockRoots));
    } else if (choice < 83) {
      Drop(i);
    } else if (choice < 87) {
      Copy(i, fRandom.Below(kRoots));
    } else if (choice < 91) {
      if (LiveBytes() <= kLiveBytesLimit) Clone(i, fRandom.Below(kRoots));
    } else if (choice < 95) {
      Replace(i, fRandom.Below(kRoots));
    } else if (choice < 97) {
      HandleBurst();
    } else if (choice < 99) {
      ThrowThroughHandles();
    } else if (fRandom.Chance(10)) {
      Collect();
    }
  }

  // Heap side helpers.
  long IdOf(Ref r) {
    ObjHeader* object = ObjectPtr(r);
    if (object->IsFrame()) return static_cast<long>(RINT(GetFrameSlotRef(r, fIdTag)));
    // A weak array is known by its class, so the class cannot carry the id as it does for other
    // arrays; slot 0 does.
    if (object->IsArray() && object->objClass == kWeakArrayClass)
      return static_cast<long>(RINT(object->Slots()[0]));
    return static_cast<long>(RINT(object->objClass));
  }
  Kind KindOf(ObjHeader* object) {
    if (object->IsFrame()) return Kind::kFrame;
    if (object->IsArray()) return object->objClass == kWeakArrayClass ? Kind::kWeak : Kind::kArray;
    return Kind::kBinary;
  }
  Value ValueOf(Ref r) {
    Value v;
    if (ISPTR(r)) {
      v.id = IdOf(r);
    } else {
      v.immediate = r;
    }
    return v;
  }
  // A value to store: mostly an object held by a root.
  Value PickValue(RefVar& out) {
    // The reference goes into a RefVar, so it stays right if the store that follows allocates and
    // objects move. The returned Value is the model's record of it. An empty root falls through to
    // an immediate: an integer from 0 to 999 or nil, with equal chances.
    long k = fRandom.Below(kRoots);
    if (fRandom.Chance(65) && fRootIds[k] >= 0) {
      out = fRoots[k];
      return Value{fRootIds[k], NILREF};
    }
    Ref immediate = fRandom.Chance(50) ? MAKEINT(fRandom.Below(1000)) : NILREF;
    out = immediate;
    return Value{-1, immediate};
  }
  bool IsLocked(long id) {
    // An object may be held by several lock roots at once, so it stays locked until the last of
    // them is released.
    for (long l = 0; l < kLockRoots; ++l) {
      if (fLockIds[l] == id) return true;
    }
    return false;
  }

  // The model objects that roots reach without passing through weak arrays.
  std::set<long> StronglyReachable() {
    std::set<long> strong;
    std::vector<long> pending;
    auto reach = [&](long id) {
      // insert reports whether the id is new, so an object is queued once and cycles come to an
      // end.
      if (id >= 0 && strong.insert(id).second) pending.push_back(id);
    };
    for (long id : fRootIds)
      reach(id);
    for (long id : fLockIds)
      reach(id);
    while (!pending.empty()) {
      ModelObject& object = fModel[pending.back()];
      pending.pop_back();
      // The weak array itself is reachable, but what it holds is not kept alive by it.
      if (object.kind == Kind::kWeak) continue;
      for (size_t s = 0; s < object.slots.size(); ++s) {
        if (object.kind == Kind::kFrame && !object.present[s]) continue;
        reach(object.slots[s].id);
      }
    }
    return strong;
  }

  long LiveBytes() {
    long total = 0;
    for (long id : StronglyReachable()) {
      const ModelObject& object = fModel[id];
      // The 64 is a flat allowance for each object's overhead. A binary of 100 bytes counts as 164
      // and an array of three slots as 88.
      total += 64 + static_cast<long>(object.bytes.size() + 8 * object.slots.size());
    }
    return total;
  }

  void NewObject(long i) {
    // Ids are never used again, so an object that wrongly survives cannot be taken for a newer
    // one.
    long id = fNextId++;
    ModelObject object;
    long kindChoice = fRandom.Below(10);
    RefVar made;
    if (kindChoice < 4) {
      object.kind = Kind::kBinary;
      // One binary in ten is large, 500 to 2999 bytes, to mix block sizes; the rest have 0 to 119
      // bytes.
      long length = fRandom.Chance(10) ? 500 + fRandom.Below(2500) : fRandom.Below(120);
      made = AllocateBinary(MAKEINT(id), length);
      object.bytes.resize(static_cast<size_t>(length));
      for (uint8_t& b : object.bytes)
        b = static_cast<uint8_t>(fRandom.Next());
      if (length > 0) std::memcpy(ObjectPtr(made)->Data(), object.bytes.data(), object.bytes.size());
    } else if (kindChoice < 7) {
      object.kind = Kind::kArray;
      long count = fRandom.Below(8);
      made = AllocateArray(MAKEINT(id), count);
      object.slots.resize(static_cast<size_t>(count));
    } else if (kindChoice < 8) {
      object.kind = Kind::kWeak;
      // At least one slot is needed, because slot 0 holds the id.
      long count = 1 + fRandom.Below(6);
      made = AllocateArray(kWeakArrayClass, count);
      ObjectPtr(made)->Slots()[0] = MAKEINT(id);
      object.slots.resize(static_cast<size_t>(count));
      object.slots[0].immediate = MAKEINT(id);
    } else {
      object.kind = Kind::kFrame;
      made = AllocateFrame();
      SetFrameSlot(made, fIdTag, MAKEINT(id));
      object.slots.resize(kTags);
      object.present.assign(kTags, false);
    }
    // The root and the model are set after the last allocation. A collection during the steps
    // above therefore finds a model that does not yet know the object, while the RefVar keeps the
    // object alive.
    fRoots[i] = made;
    fRootIds[i] = id;
    fModel[id] = std::move(object);
  }

  void Store(long i) {
    long id = fRootIds[i];
    if (id < 0) return;
    ModelObject& object = fModel[id];
    RefVar value;
    switch (object.kind) {
      case Kind::kBinary:
        if (!object.bytes.empty()) {
          size_t at = static_cast<size_t>(fRandom.Below(static_cast<long>(object.bytes.size())));
          object.bytes[at] = static_cast<uint8_t>(fRandom.Next());
          ObjectPtr(fRoots[i])->Data()[at] = static_cast<char>(object.bytes[at]);
        }
        break;
      case Kind::kArray:
      case Kind::kWeak: {
        // Slot 0 of a weak array is its id and must not be overwritten; a weak array of length 1
        // has nothing to store into.
        long first = object.kind == Kind::kWeak ? 1 : 0;
        long count = static_cast<long>(object.slots.size());
        if (count <= first) break;
        long slot = first + fRandom.Below(count - first);
        Value v = PickValue(value);
        ObjectPtr(fRoots[i])->Slots()[slot] = value;
        fModel[id].slots[static_cast<size_t>(slot)] = v;
        break;
      }
      case Kind::kFrame: {
        long tag = fRandom.Below(kTags);
        Value v = PickValue(value);
        // May allocate, so the model changes afterwards. A locked frame that has no room to grow
        // cannot take a new slot.
        CaughtError caught = CatchError([&] { SetFrameSlot(fRoots[i], fTags[tag], value); });
        if (caught.thrown) {
          ASSERT_EQ(caught.error, kFramesErrObjectLocked) << "step " << fStep;
          ASSERT_TRUE(IsLocked(id));
          // The store was refused, so the model is left as it was.
          break;
        }
        ModelObject& frame = fModel[id];
        frame.slots[static_cast<size_t>(tag)] = v;
        frame.present[static_cast<size_t>(tag)] = true;
        break;
      }
    }
  }

  void ReadSlot(long from, long to) {
    long id = fRootIds[from];
    if (id < 0) return;
    ModelObject& object = fModel[id];
    if (object.kind == Kind::kBinary || object.slots.empty()) return;
    long slot = fRandom.Below(static_cast<long>(object.slots.size()));
    Ref r;
    if (object.kind == Kind::kFrame) {
      if (!object.present[static_cast<size_t>(slot)]) return;
      r = GetFrameSlotRef(fRoots[from], fTags[slot]);
    } else {
      r = ObjectPtr(fRoots[from])->Slots()[slot];
    }
    Value v = object.slots[static_cast<size_t>(slot)];
    if (v.id >= 0) {
      // A weak slot may lead to an object that no root reaches any more. The model forgets objects
      // at collections and not before, so the id is still known, and this root makes the object
      // live again.
      fRoots[to] = r;
      fRootIds[to] = v.id;
    }
  }

  void Resize(long i) {
    long id = fRootIds[i];
    if (id < 0) return;
    ModelObject& object = fModel[id];
    long length;
    if (object.kind == Kind::kBinary) {
      length = fRandom.Below(150);
    } else if (object.kind == Kind::kArray) {
      length = fRandom.Below(10);
    } else if (object.kind == Kind::kWeak) {
      // The length stays at 1 or more, so the id in slot 0 survives.
      length = 1 + fRandom.Below(8);
    } else {
      return;
    }
    CaughtError caught = CatchError([&] { SetLength(fRoots[i], length); });
    // A locked object may still be resized when its block allows it, so success is accepted for
    // any object, but the error is accepted for a locked one alone.
    if (caught.thrown) {
      ASSERT_EQ(caught.error, kFramesErrObjectLocked) << "step " << fStep;
      ASSERT_TRUE(IsLocked(id));
      return;
    }
    ModelObject& resized = fModel[id];
    if (resized.kind == Kind::kBinary) {
      // Added bytes must read as zero and added slots as nil. A shrink cuts the model's tail in
      // the same way.
      resized.bytes.resize(static_cast<size_t>(length), 0);
    } else {
      resized.slots.resize(static_cast<size_t>(length));
    }
  }

  void Lock(long i) {
    if (fRootIds[i] < 0) return;
    for (long l = 0; l < kLockRoots; ++l) {
      if (fLockIds[l] >= 0) continue;
      // The lock has a root of its own, so the object remains reachable when the ordinary root is
      // dropped. With all six lock roots taken, nothing happens.
      fLockRoots[l] = fRoots[i];
      fLockIds[l] = fRootIds[i];
      fLockedAt[l] = LockRef(fLockRoots[l]);
      return;
    }
  }

  void Unlock(long l) {
    if (fLockIds[l] < 0) return;
    // A locked object must not have moved since LockRef returned its address; this has to be
    // checked while the lock still holds.
    ASSERT_EQ(ObjectPtr(fLockRoots[l]), fLockedAt[l]) << "step " << fStep;
    UnlockRef(fLockRoots[l]);
    fLockRoots[l] = NILREF;
    fLockIds[l] = -1;
    fLockedAt[l] = nullptr;
  }

  void Drop(long i) {
    fRoots[i] = NILREF;
    fRootIds[i] = -1;
  }

  void Copy(long to, long from) {
    fRoots[to] = fRoots[from];
    fRootIds[to] = fRootIds[from];
  }

  void Clone(long from, long to) {
    long source = fRootIds[from];
    if (source < 0) return;
    long id = fNextId++;
    RefVar copy(gHeap->Clone(fRoots[from]));
    ObjHeader* object = ObjectPtr(copy);
    // The model is copied after the heap's clone is made. If cloning set off a collection, weak
    // slots may have been cleared, and the copy must show that.
    ModelObject model = fModel[source];
    switch (model.kind) {
      case Kind::kBinary:
      case Kind::kArray:
        // Until here the copy carries its source's id. The new one is written where that kind
        // keeps it, and for a weak array in the model too.
        object->objClass = MAKEINT(id);
        break;
      case Kind::kWeak:
        object->Slots()[0] = MAKEINT(id);
        model.slots[0].immediate = MAKEINT(id);
        break;
      case Kind::kFrame:
        SetFrameSlot(copy, fIdTag, MAKEINT(id));  // the tag is in the shared map: nothing allocates
        break;
    }
    fRoots[to] = copy;
    fRootIds[to] = id;
    fModel[id] = std::move(model);
  }

  void Replace(long target, long replacement) {
    long a = fRootIds[target];
    long b = fRootIds[replacement];
    if (a < 0 || b < 0 || a == b) return;
    CaughtError caught = CatchError([&] { ReplaceObjectRef(fRoots[target], fRoots[replacement]); });
    // A locked target must be refused, and the model then stays unchanged. A locked replacement is
    // no obstacle.
    if (IsLocked(a)) {
      ASSERT_EQ(caught.error, kFramesErrObjectLocked) << "step " << fStep;
      return;
    }
    ASSERT_FALSE(caught.thrown) << "step " << fStep;
    // Every reference to a now means b.
    auto substitute = [a, b](long& id) {
      if (id == a) id = b;
    };
    for (auto& [id, object] : fModel) {
      for (Value& v : object.slots)
        substitute(v.id);
    }
    for (long& id : fRootIds)
      substitute(id);
    fModel.erase(a);
  }

  void HandleBurst() {
    // The 300 handles exist at the same time, more than the 256 that the test names at its end,
    // and the heap is verified while they are still held.
    std::array<RefVar, 300> extra;
    for (RefVar& r : extra)
      r = fRoots[fRandom.Below(kRoots)];
    ExpectSound(false);
  }

  void ThrowThroughHandles() {
    // The two RefVars below are made inside the code that throws. If one of their handles were not
    // given back, the free count at the end would be lower than this one.
    long freeBefore = FreeHandlesNow();
    IncrementCurrentStackPos();
    CaughtError caught = CatchError([&] {
      RefVar deep(fRoots[fRandom.Below(kRoots)]);
      RefVar more(MAKEINT(5));
      ThrowExFramesWithBadValue(kFramesErrOutOfBounds, deep);
    });
    DecrementCurrentStackPos();
    ClearRefHandles();
    ASSERT_EQ(caught.error, kFramesErrOutOfBounds);
    ASSERT_EQ(FreeHandlesNow(), freeBefore) << "step " << fStep;
  }

  static long FreeHandlesNow() {
    long count = 0;
    // Free handles are chained through ref, which holds the next index as an integer; a negative
    // index ends the chain.
    for (long k = gHeap->fFreeHandleHead; k >= 0; k = static_cast<long>(RINT(gHeap->HandleEntry(k)->ref)))
      ++count;
    return count;
  }

  void Collect() {
    // The registered procedure has already trimmed the model by the time GC returns, so CheckModel
    // can expect both sides to hold the same objects.
    GC();
    ExpectSound(true);
    CheckModel();
  }

  void ExpectSound(bool afterCollection) {
    // An empty string means a sound heap; otherwise the text names the problem. The flag adds
    // checks that hold just after a collection, such as the absence of garbage.
    std::string problem = VerifyHeap(gHeap, afterCollection);
    ASSERT_EQ(problem, "") << "step " << fStep;
  }

  // Model side: what a collection does.
  void ApplyCollection() {
    ++fCollections;
    std::string problem = VerifyHeap(gHeap, true);
    EXPECT_EQ(problem, "") << "collection at step " << fStep;
    for (long l = 0; l < kLockRoots; ++l) {
      if (fLockIds[l] >= 0) {
        EXPECT_EQ(ObjectPtr(fLockRoots[l]), fLockedAt[l]) << "step " << fStep;
      }
    }
    // The set is taken once, before anything is erased, and both the erasing and the weak slots go
    // by it, so the order of the entries does not matter.
    std::set<long> strong = StronglyReachable();
    for (auto it = fModel.begin(); it != fModel.end();) {
      if (strong.count(it->first) == 0) {
        it = fModel.erase(it);
        continue;
      }
      if (it->second.kind == Kind::kWeak) {
        for (Value& v : it->second.slots) {
          // A weak slot whose object died must read nil, which is what a default Value stands for.
          if (v.id >= 0 && strong.count(v.id) == 0) v = Value{};
        }
      }
      ++it;
    }
  }

  void CheckModel() {
    // The set is shared by both loops, so an object reached by several paths is compared once and
    // cycles end. The lock roots are walked too, as they may hold objects that no other root
    // reaches.
    std::set<long> visited;
    for (long i = 0; i < kRoots; ++i) {
      if (fRootIds[i] >= 0) CheckObject(fRoots[i], fRootIds[i], visited);
    }
    for (long l = 0; l < kLockRoots; ++l) {
      if (fLockIds[l] >= 0) CheckObject(fLockRoots[l], fLockIds[l], visited);
    }
  }

  void CheckValue(Ref r, const Value& expected, std::set<long>& visited) {
    if (expected.id < 0) {
      EXPECT_EQ(r, expected.immediate) << "step " << fStep;
      return;
    }
    ASSERT_TRUE(ISPTR(r)) << "step " << fStep;
    CheckObject(r, expected.id, visited);
  }

  void CheckObject(Ref r, long id, std::set<long>& visited) {
    // The id is checked before the visited test, so each further reference to an object is still
    // proved to lead to the right one.
    ASSERT_EQ(IdOf(r), id) << "step " << fStep;
    if (!visited.insert(id).second) return;
    // This comes before the lookup below, since indexing the map with an unknown id would create
    // an empty entry.
    ASSERT_EQ(fModel.count(id), 1u) << "object " << id << " outlived its model, step " << fStep;
    const ModelObject& model = fModel[id];
    ObjHeader* object = ObjectPtr(r);
    ASSERT_EQ(KindOf(object), model.kind) << "step " << fStep;
    switch (model.kind) {
      case Kind::kBinary:
        ASSERT_EQ(Length(r), static_cast<long>(model.bytes.size()));
        EXPECT_TRUE(model.bytes.empty() ||
                    std::memcmp(ObjectPtr(r)->Data(), model.bytes.data(), model.bytes.size()) == 0)
            << "object " << id << ", step " << fStep;
        break;
      case Kind::kArray:
      case Kind::kWeak:
        ASSERT_EQ(Length(r), static_cast<long>(model.slots.size()));
        for (size_t s = 0; s < model.slots.size(); ++s) {
          CheckValue(ObjectPtr(r)->Slots()[s], model.slots[s], visited);
        }
        break;
      case Kind::kFrame:
        for (long t = 0; t < kTags; ++t) {
          // A tag that the model lacks must be missing from the frame as well, not merely nil.
          ASSERT_EQ(FrameHasSlotRef(r, fTags[t]), model.present[static_cast<size_t>(t)] ? 1 : 0);
          if (model.present[static_cast<size_t>(t)]) {
            CheckValue(GetFrameSlotRef(r, fTags[t]), model.slots[static_cast<size_t>(t)], visited);
          }
        }
        break;
    }
  }

  TRandom fRandom;
  long fStep = 0;
  long fNextId = 0;
  std::map<long, ModelObject> fModel;
  std::array<RefVar, kRoots> fRoots;
  std::array<long, kRoots> fRootIds;
  std::array<RefVar, kLockRoots> fLockRoots;
  std::array<long, kLockRoots> fLockIds;
  std::array<ObjHeader*, kLockRoots> fLockedAt;
  RefVar fIdTag;
  std::array<RefVar, kTags> fTags;
};

class HeapStressTest : public ObjectHeapTest, public ::testing::WithParamInterface<int> {};


TEST_P(HeapStressTest, RandomWorkKeepsTheHeapAndItsModelInStep) {
  // A heap this small fills up quickly, so ordinary allocations set off collections again and
  // again.
  RemakeHeap(48 * 1024);
  bool collectEveryAllocation = GetParam() == 3;
  THeapStress stress(static_cast<uint64_t>(GetParam()) * 7919);
  // The procedure receives the address of a local object, so it must be unregistered before that
  // object goes away.
  GCRegister(&stress, THeapStress::AfterCollection);
  gHeap->SetCollectOnEveryAllocation(collectEveryAllocation);
  // Collecting at every allocation makes a step much dearer, hence fewer steps for that seed.
  stress.Run(collectEveryAllocation ? 3000 : 10000);
  gHeap->SetCollectOnEveryAllocation(false);
  GCUnregister(&stress);
  EXPECT_GT(gHeap->HandleCount(), 256);  // the handle bursts made the handle block grow
}

INSTANTIATE_TEST_SUITE_P(Seeds, HeapStressTest, ::testing::Values(1, 2, 3));

using HeapVerifierTest = ObjectHeapTest;

TEST_F(HeapVerifierTest, FindsPlantedFaults) {
  struct Case {
    const char* fault;
    // Gets the array and the binary that it alone holds, and damages one of them or the heap's own
    // structures.
    void (*plant)(ObjHeader* array, ObjHeader* binary);
    // Garbage and a dead object in a weak array are normal between collections, so those two cases
    // are faults only when the verifier is told that a collection has just run.
    bool afterCollection;
  } cases[] = {
      {"a reference into the middle of an object",
       [](ObjHeader* array, ObjHeader* binary) { array->Slots()[0] = AddressPointerRef(binary->Data()); },
       false},
      {"a reference to a free block",
       [](ObjHeader* array, ObjHeader*) { array->Slots()[0] = AddressPointerRef(gHeap->Rover()); }, false},
      {"a block size that does not tile",
       [](ObjHeader*, ObjHeader* binary) { binary->SetSize(binary->Size() + 8); }, false},
      {"a mark left behind", [](ObjHeader*, ObjHeader* binary) { binary->sizeAndFlags |= kObjMarked; },
       false},
      {"garbage after a collection", [](ObjHeader* array, ObjHeader*) { array->Slots()[0] = NILREF; }, true},
      {"a dead object in a weak array",
       [](ObjHeader* array, ObjHeader*) { array->objClass = kWeakArrayClass; }, true},
      {"a free handle with an owner",
       [](ObjHeader*, ObjHeader*) { gHeap->HandleEntry(gHeap->fFreeHandleHead)->owner = MAKEINT(1); }, false},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends the RefVar's life before the heap is remade below, so no handle of
      // the old heap is left to be released in the new one.
      RefVar array(AllocateArray(NILREF, 1));
      ObjectPtr(array)->Slots()[0] = AllocateBinary(NILREF, 16);  // held by the array alone
      GC();
      // The heap must be sound before the fault is planted; otherwise a problem found afterwards
      // would prove nothing.
      ASSERT_EQ(VerifyHeap(gHeap, true), "") << c.fault;
      c.plant(ObjectPtr(array), ObjectPtr(ObjectPtr(array)->Slots()[0]));
      EXPECT_NE(VerifyHeap(gHeap, c.afterCollection), "") << c.fault;
      ObjectPtr(array)->Slots()[0] = NILREF;
    }
    // The planted fault dies with its heap.
    RemakeHeap(kDefaultHeapSize);
  }
}

}  // namespace
