// Entries: fault blocks loading on first touch and writing back, dead and proxy entries, validity,
// the entry caches, and the entry header readers.
#include "interpreter/Functions.h"
#include "objects/GarbageCollector.h"
#include "soups/CollectCursors.h"
#include "soups/EntrySizes.h"
#include "soups/SoupIndexing.h"
#include "stores/BigEndian.h"
#include "stores/PermObjects.h"
#include "stores/StoreErrors.h"
#include "tests/soups/SoupLayerTestSupport.h"

namespace {

// Builds entries by hand and checks what each call answers or throws. Most tests store a frame
// straight into the fixture's store and wrap its id in a fault block, so no soup index takes part;
// the test with two cursors adds real rows to an indexed soup instead. The state of a block is
// read from its raw slots through NoFaultObjectPtr, because GetSlot would itself load the entry
// being looked at. Thrown errors are compared as numbers through CatchError.
class EntriesTest : public SoupLayerTest {
 protected:
  // A stored frame {a: value} and an unloaded fault block for it in a soup of the store.
  Ref StoredEntry(long value, unsigned long* id = nullptr) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "a", MAKEINT(value));
    // The id travels both ways through StorePermObject: -1 goes in for an object not yet stored,
    // and the id that comes back is the one the fault block needs. The cursor test passes an
    // existing id to rewrite that object.
    unsigned long stored = static_cast<unsigned long>(-1);
    StorePermObject(frame, Wrapper(), stored, nullptr, nullptr);
    if (id != nullptr) *id = stored;
    return MakeFaultBlock(Soup(), Wrapper(), stored);
  }
  RefVar Soup() {
    RefVar name(String("Things"));
    // Looks the soup up before creating it, so repeated calls in a test give the same soup and its
    // Ref can be compared with what EntrySoup answers.
    RefVar soup(StoreGetSoup(Frame(), name));
    if (ISNIL(soup.Get())) soup = StoreCreateSoup(Frame(), name, gNoRef);
    return soup;
  }
  // Folds "nothing thrown" into 0, so an expected error of 0 means that the call went through.
  static long Error(CaughtError caught) { return caught.thrown ? caught.error : 0; }
  // Fault blocks made for the caches' tests; only their ids matter.
  static Ref Block(long id) {
    // With a nil soup and a null store there is nothing to load from, so these blocks serve only
    // as cache contents.
    RefVar nil;
    return MakeFaultBlock(nil, nullptr, static_cast<unsigned long>(id));
  }
};

TEST_F(EntriesTest, AnEntryLoadsOnFirstTouchAndWritesBack) {
  RefVar entry(StoredEntry(7));
  EXPECT_TRUE(IsSoupEntry(entry.Get()));
  // Making the block reads nothing: its object slot stays nil until the GetSlot below fills it.
  EXPECT_EQ(NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockObjectSlot], NILREF);
  EXPECT_EQ(GetSlot(entry, "a"), MAKEINT(7));
  EXPECT_NE(NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockObjectSlot], NILREF);
  SetSlot(entry, "a", MAKEINT(8));
  WriteFaultBlock(entry);
  // Drops the loaded object after the write. Without this the next read would answer 8 from memory
  // and prove nothing about the store.
  UncacheIfFaultBlock(entry);
  EXPECT_EQ(GetSlot(entry, "a"), MAKEINT(8));
  EXPECT_TRUE(EntryValid(entry));
  EXPECT_EQ(FIsValid(gNoRef, entry), TRUEREF);
  EXPECT_EQ(EntrySoup(entry), Soup().Get());
  EXPECT_EQ(EntryStore(entry), fStoreFrame);
}

TEST_F(EntriesTest, EntriesOfARemovedStoreAreDead) {
  RefVar entry(StoredEntry(7));
  RefVar soup(Soup());
  RefVar cache(GetSlot(soup, "cache"));
  PutEntryIntoCache(cache, entry);
  RefVar orphan(StoredEntry(9));  // not in the cache: its wrapper goes all the same
  RemoveTStore(fStore.get());
  // Removing the store also cuts the soup frame off from its proto, not just the entries from
  // their store.
  EXPECT_EQ(GetSlot(soup, "_proto"), NILREF);
  for (Ref value : {entry.Get(), orphan.Get()}) {
    RefVar held(value);
    EXPECT_EQ(Error(CatchError([&] { GetSlot(held, "a"); })), kSoupErrDeadEntry);
    EXPECT_FALSE(EntryValid(held));
    EXPECT_EQ(FIsValid(gNoRef, held), NILREF);
    EXPECT_EQ(Error(CatchError([&] { WriteFaultBlock(held); })), 0);  // nothing loaded, nothing written
    // The size has to come from the store, so it fails where the write above, with nothing loaded,
    // had no need of the store.
    EXPECT_EQ(Error(CatchError([&] { EntrySize(held); })), kSoupErrDeadEntry);
  }
  // Integer 0 in the store slot is the mark of a dead block; the next test sets it by hand to get
  // the same state.
  EXPECT_EQ(NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockStoreSlot], MAKEINT(0));
}

TEST_F(EntriesTest, AFaultBlocksReadChecksItsStoreAndThenItsId) {
  struct Case {
    const char* name;
    bool liveStore;
    Ref id;  // NILREF: the entry's own
    long error;
  };
  const Case cases[] = {
      {"both good", true, NILREF, 0},
      {"store gone", false, NILREF, kSoupErrDeadEntry},
      {"id not a number", true, TRUEREF, kSoupErrDeadEntry},
      {"both bad", false, TRUEREF, kSoupErrDeadEntry},
  };
  for (const Case& c : cases) {
    RefVar entry(StoredEntry(21));
    if (!c.liveStore) NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockStoreSlot] = MAKEINT(0);
    if (c.id != NILREF) NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockIdSlot] = c.id;
    Ref value = NILREF;
    EXPECT_EQ(Error(CatchError([&] { value = GetSlot(entry, "a"); })), c.error) << c.name;
    if (c.error == 0) {
      EXPECT_EQ(value, MAKEINT(21)) << c.name;
    } else {
      // A refused read must leave the object slot nil, or a later touch would take the block for a
      // loaded one.
      EXPECT_EQ(NoFaultObjectPtr(entry.Get())->Slots()[kFaultBlockObjectSlot], NILREF) << c.name;
    }
  }
}

TEST_F(EntriesTest, ValidityOfValuesThatAreNoEntries) {
  struct Case {
    Ref value;
    Ref valid;
  } cases[] = {{MAKEINT(3), TRUEREF}, {NILREF, TRUEREF}, {MAKECHAR('a'), TRUEREF}, {kWeakArrayClass, NILREF}};
  for (const Case& c : cases)
    EXPECT_EQ(FIsValid(gNoRef, RefVar(c.value)), c.valid) << c.value;
  RefVar frame(AllocateFrame());
  // The two checks differ on a plain frame: FIsValid accepts it as a value that cannot go dead,
  // while EntryValid is false for whatever is not an entry.
  EXPECT_EQ(FIsValid(gNoRef, frame), TRUEREF);
  EXPECT_FALSE(EntryValid(frame));
  EXPECT_EQ(Error(CatchError([&] { EntrySoup(frame); })), kSoupErrNotAnEntry);
  // The error tells which check refused the frame: writing and invalidating ask for a fault block,
  // while EntrySoup and CheckProxyEntry ask for an entry.
  EXPECT_EQ(Error(CatchError([&] { WriteFaultBlock(frame); })), kSoupErrNotFaultBlock);
  EXPECT_EQ(Error(CatchError([&] { InvalFaultBlock(frame); })), kSoupErrNotFaultBlock);
  EXPECT_EQ(Error(CatchError([&] { CheckProxyEntry(frame); })), kSoupErrNotAnEntry);
}

TEST_F(EntriesTest, ProxyEntriesSendTheirOperationsToTheHandler) {
  using Answer = Ref (*)(const RefVar&, const RefVar&);
  struct Method {
    const char* name;
    Answer answer;
  } methods[] = {
      {"EntrySoup", [](const RefVar&, const RefVar&) -> Ref { return Intern("theSoup"); }},
      {"EntryAccess",
       [](const RefVar&, const RefVar&) -> Ref {
         // Stands in for the stored object: the read of slot b below is answered from this frame.
         RefVar frame(AllocateFrame());
         SetSlot(frame, "b", MAKEINT(2));
         return frame.Get();
       }},
      {"EntrySize", [](const RefVar&, const RefVar&) -> Ref { return MakeString("big"); }},
      {"EntryValid", [](const RefVar&, const RefVar&) -> Ref { return NILREF; }},
  };
  RefVar handler(AllocateFrame());
  for (const Method& method : methods) {
    RefVar function(MakeCFunction(method.answer, 1, nullptr));
    SetSlot(handler, method.name, function);
  }
  RefVar nil;
  RefVar proxy(NewProxyEntry(handler, nil));
  CheckProxyEntry(proxy);
  EXPECT_TRUE(IsProxyEntry(proxy));
  // The handler's answer is passed on as it is; a symbol comes back although it is no soup.
  EXPECT_TRUE(IsSymbolNamed(EntrySoup(proxy), "theSoup"));
  EXPECT_EQ(GetSlot(proxy, "b"), MAKEINT(2));
  // The frame that EntryAccess answered is not kept in the proxy, whose object slot is still nil
  // after the read.
  EXPECT_EQ(NoFaultObjectPtr(proxy.Get())->Slots()[kFaultBlockObjectSlot], NILREF);
  EXPECT_FALSE(EntryValid(proxy));
  // The handler answers a string here, and a size must be an integer, so the call throws a type
  // error instead of passing the answer on.
  CaughtError caught = CatchError([&] { EntrySize(proxy); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  EXPECT_EQ(caught.name, "evt.ex.fr.type;type.ref.frame");
  RefVar entry(StoredEntry(1));
  // A stored entry passes as an entry but not as a proxy, hence a different error from the one a
  // plain frame gets.
  EXPECT_EQ(Error(CatchError([&] { CheckProxyEntry(entry); })), kSoupErrNotProxyEntry);
}

TEST_F(EntriesTest, EntryCachesCompactGrowAndShrink) {
  RefVar cache(MakeEntryCache());
  EXPECT_EQ(Length(cache), 8);
  // Only the weak cache holds these blocks. A collection before the ninth put would clear their
  // slots, and the cache would then have room without growing.
  for (long k = 0; k < 8; ++k)
    PutEntryIntoCache(cache, RefVar(Block(k)));
  RefVar ninth(Block(8));
  PutEntryIntoCache(cache, ninth);
  // All 8 slots were live, so the array grows by the larger of half its length and 8: 8 + 8 = 16,
  // with the ninth block in slot 8.
  EXPECT_EQ(Length(cache), 16);
  EXPECT_EQ(GetArraySlotRef(cache.Get(), 8), ninth.Get());
  EXPECT_EQ(FindEntryInCache(cache, 8), ninth.Get());
  EXPECT_EQ(FindEntryInCache(cache, 99), NILREF);

  RefVar big(AllocateArray(RefVar(kWeakArrayClass), 24));
  RefVar kept[3] = {RefVar(Block(1)), RefVar(Block(2)), RefVar(Block(3))};
  // Slots are set directly to scatter three live blocks among nils, which puts alone would not
  // leave.
  SetArraySlotRef(big.Get(), 5, kept[0].Get());
  SetArraySlotRef(big.Get(), 11, kept[1].Get());
  SetArraySlotRef(big.Get(), 23, kept[2].Get());
  RefVar added(Block(4));
  PutEntryIntoCache(big, added);
  // With 3 live slots of 24, fewer than 8, the add moves them to slots 0 to 2 in their order, puts
  // the new block in slot 3 and cuts the length back to 8.
  ASSERT_EQ(Length(big), 8);
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(GetArraySlotRef(big.Get(), k), kept[k].Get());
  EXPECT_EQ(GetArraySlotRef(big.Get(), 3), added.Get());

  DeleteEntryFromCache(big, added);
  EXPECT_EQ(GetArraySlotRef(big.Get(), 3), NILREF);
  PutEntryIntoCache(cache, added);
  InvalidateCacheEntries(cache);
  EXPECT_EQ(Length(cache), 8);
  // Invalidating reaches the blocks as well as the array: each is marked dead through its store
  // slot, even if something else still holds it.
  EXPECT_EQ(NoFaultObjectPtr(added.Get())->Slots()[kFaultBlockStoreSlot], MAKEINT(0));
  RefVar notABlock(AllocateFrame());
  // A put takes any object; it is the invalidation that insists on fault blocks.
  PutEntryIntoCache(cache, notABlock);
  EXPECT_EQ(Error(CatchError([&] { InvalidateCacheEntries(cache); })), kSoupErrNotFaultBlock);
}

TEST_F(EntriesTest, SoupsAreFoundInACacheWithoutRegardToCase) {
  RefVar soup(Soup());
  RefVar cache(MakeEntryCache());
  PutEntryIntoCache(cache, soup);
  EXPECT_EQ(FindSoupInCache(cache, RefVar(String("THINGS"))), soup.Get());
  // The whole name has to match: a prefix of "Things" is not enough.
  EXPECT_EQ(FindSoupInCache(cache, RefVar(String("Thing"))), NILREF);
}

TEST_F(EntriesTest, HeadersAnswerSizesUniqueIdsAndModTimes) {
  unsigned long id = 0;
  RefVar entry(StoredEntry(5, &id));
  long size = 0;
  ASSERT_EQ(fStore->GetObjectSize(id, &size), 0);
  EXPECT_EQ(EntrySize(entry), size);
  // The frame holds a single integer, with no large objects and no text, so both sizes equal the
  // store's object size and the text size is 0.
  EXPECT_EQ(EntrySizeWithoutVBOs(entry), size);
  EXPECT_EQ(EntryTextSize(entry), 0);
  uint8_t header[16] = {};
  PutBigEndian32(header, 41);
  PutBigEndian32(header + 4, 0xFFFFFFFF);
  // Overwrites only the first 8 bytes of the stored object: the unique id in bytes 0 to 3 and the
  // modification time in bytes 4 to 7, both big-endian. The readers below answer from the store,
  // so they see the change at once.
  ASSERT_EQ(fStore->Write(id, 0, reinterpret_cast<char*>(header), 8), 0);
  EXPECT_EQ(EntryUniqueID(entry), 41);
  // A time field of all ones reads as 0, unlike the ordinary value written next.
  EXPECT_EQ(EntryModTime(entry), 0);
  PutBigEndian32(header + 4, 1234567);
  ASSERT_EQ(fStore->Write(id, 0, reinterpret_cast<char*>(header), 8), 0);
  EXPECT_EQ(EntryModTime(entry), 1234567);
  EXPECT_TRUE(StoreWritable(fStore.get()));
  fStore->LockReadOnly();
  EXPECT_FALSE(StoreWritable(fStore.get()));
  fStore->UnlockReadOnly(1);
  EXPECT_FALSE(CanCreateLargeObjectsOnStore(fStore.get()));
  RefVar frame(AllocateFrame());
  EXPECT_EQ(Error(CatchError([&] { EntryUniqueID(frame); })), kSoupErrNotAnEntry);
}

TEST_F(EntriesTest, EntriesReadInTurnByTwoCursorsAreEachReadAsStoredAtThatMoment) {
  // Two cursors walk one soup in turn, each entry read from the store as it is reached (its object
  // dropped first, so that every look is a read of the store). Between steps entries ahead are
  // rewritten in the store and one's stored bytes are damaged; then the store is removed in the middle
  // of the walk. Each read answers what the store holds then, the damaged entry alone fails, the
  // removed store's entries are dead, and another store's entries still read.
  RefVar indexes(ArrayOf({IndexSpec("n", "int")}));
  RefVar soup(StoreCreateSoup(Frame(), RefVar(String("Rows")), indexes));
  constexpr long kRows = 24;
  for (long k = 0; k < kRows; ++k) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "n", MAKEINT(k));
    SetSlot(frame, "s", RefVar(String(("row " + std::to_string(k)).c_str())));
    // Halves are exact in binary, so the doubles can later be compared for equality.
    SetSlot(frame, "r", RefVar(MakeReal(static_cast<double>(k) / 2)));
    PlainSoupAdd(soup, frame);
  }
  RefVar spec(AllocateFrame());
  SetSlot(spec, "indexPath", Intern("n"));
  std::vector<unsigned long> ids;
  {
    RefVar walk(CommonSoupQuery(soup, spec));
    // The walk follows the index on n, so ids[k] is the object id of the row whose n is k. The
    // rest of the test relies on that.
    for (Ref entry = CursorEntry(walk); NOTNIL(entry); entry = CursorNext(walk))
      ids.push_back(EntryObjectId(RefVar(entry)));
  }
  ASSERT_EQ(static_cast<long>(ids.size()), kRows);
  GC();
  std::vector<bool> rewritten(kRows, false);
  constexpr long kDamaged = 11;
  auto rewrite = [&](long k) {
    // Works on a copy of its own loaded by id, past the entries the cursors hold. It leaves n
    // alone because nothing here updates the index.
    RefVar stored(LoadPermObject(Wrapper(), ids[static_cast<size_t>(k)], nullptr));
    SetSlot(stored, "s", RefVar(String(("row " + std::to_string(k) + " again").c_str())));
    SetSlot(stored, "r", RefVar(MakeReal(100.0 + static_cast<double>(k))));
    unsigned long id = ids[static_cast<size_t>(k)];
    ASSERT_EQ(Wrapper()->LockStore(), 0);
    StorePermObject(stored, Wrapper(), id, nullptr, nullptr);
    ASSERT_EQ(Wrapper()->UnlockStore(), 0);
    // Reached only once the store has unlocked without error, since a failed ASSERT returns from
    // the lambda; check then expects the new values.
    rewritten[static_cast<size_t>(k)] = true;
  };
  auto check = [&](const RefVar& cursor, long k) {
    RefVar entry(CursorEntry(cursor));
    ASSERT_TRUE(IsSoupEntry(entry.Get())) << k;
    UncacheIfFaultBlock(entry);
    if (k == kDamaged) {
      // The damage stops the whole object from loading, so even n, which was not rewritten, cannot
      // be read.
      CaughtError caught = CatchError([&] { GetSlot(entry, "n"); });
      EXPECT_TRUE(caught.thrown);
      EXPECT_EQ(caught.error, kStoreErrDamaged);
      return;
    }
    const bool again = rewritten[static_cast<size_t>(k)];
    EXPECT_EQ(GetSlot(entry, "n"), MAKEINT(k));
    EXPECT_EQ(Text(GetSlot(entry, "s")), "row " + std::to_string(k) + (again ? " again" : "")) << k;
    EXPECT_EQ(CoerceToDouble(GetSlot(entry, "r")), again ? 100.0 + static_cast<double>(k) : k / 2.0) << k;
    // Drops the object again, so that the other cursor's later look at this row also goes to the
    // store.
    UncacheIfFaultBlock(entry);
  };
  RefVar ahead(CommonSoupQuery(soup, spec));
  RefVar behind(CommonSoupQuery(soup, spec));
  for (long k = 0; k < 3; ++k)
    CursorNext(ahead);
  constexpr long kRemovedAt = 16;
  // Runs 16 steps: the cursor ahead checks rows 3 to 18, the one behind rows 0 to 15.
  for (long k = 0; k + 3 < kRows && k < kRemovedAt; ++k) {
    check(ahead, k + 3);
    check(behind, k);
    // The cursor ahead has just read row 5, so both cursors still have row 9 to come and meet it
    // rewritten.
    if (k == 2) rewrite(9);
    if (k == 4) rewrite(5);  // between the two cursors: the one behind meets it rewritten
    // The cursor ahead stands on row 9 here, so row 11 is damaged before either cursor reaches it.
    if (k == 6) {
      // The entry's first value becomes tag 13.
      char header[16];
      const unsigned long id = ids[static_cast<size_t>(kDamaged)];
      ASSERT_EQ(fStore->Read(id, 0, header, 16), 0);
      char bad = 13;
      // Byte 12 of the header counts 8-byte units between the 16-byte header and the first value:
      // a 2 there would give offset 32. The cast keeps a count above 127 from turning negative
      // where char is signed.
      ASSERT_EQ(fStore->Write(id, 16 + 8 * static_cast<unsigned char>(header[12]), &bad, 1), 0);
    }
    CursorNext(ahead);
    CursorNext(behind);
  }
  // Row 16, where the loop left the cursor behind. It is fetched while the store is still there
  // and its object dropped, so that the read after the removal needs the store.
  RefVar next(CursorEntry(behind));
  UncacheIfFaultBlock(next);
  RemoveTStore(fStore.get());
  EXPECT_EQ(Error(CatchError([&] { GetSlot(next, "n"); })), kSoupErrDeadEntry);
  // Another store's entry reads as stored.
  HostStorePtr other = NewStore();
  RefVar otherFrame(RegisterTStore(other.get()));
  RefVar otherSoup(StoreCreateSoup(otherFrame, RefVar(String("Other")), indexes));
  RefVar frame(AllocateFrame());
  // This frame has no n, the path the soup is indexed by; it is added and read back all the same.
  SetSlot(frame, "s", RefVar(String("elsewhere")));
  RefVar added(PlainSoupAdd(otherSoup, frame));
  UncacheIfFaultBlock(added);
  EXPECT_EQ(Text(GetSlot(added, "s")), "elsewhere");
  RemoveTStore(other.get());
}

}  // namespace
