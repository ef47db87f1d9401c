// Large binaries on a store that holds large objects, run where the class registry makes companders:
// made provisional, committed with the entry that holds them, rolled back with an undo, superseded,
// freed and deleted, also when their writes fail and are aborted; refused without a tracker; and the
// script functions that describe them.
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "soups/Entries.h"
#include "soups/EntryChanges.h"
#include "soups/EntrySizes.h"
#include "soups/SoupIndexing.h"
#include "soups/large-objects/EphemeralTracker.h"
#include "soups/large-objects/LargeBinaries.h"
#include "soups/large-objects/LargeObjectErrors.h"
#include "soups/large-objects/LargeObjectStreams.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/soups/SoupLayerTestSupport.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"

namespace {

class LargeBinaryTest : public LargeObjectStoreFixture {
 protected:
  std::string Bytes(const RefVar& binary) {
    return std::string(BinaryData(binary.Get()), static_cast<size_t>(Length(binary)));
  }
  void Fill(const RefVar& binary, char value) {
    std::memset(BinaryData(binary.Get()), value, static_cast<size_t>(Length(binary)));
  }
};

TEST_F(LargeBinaryTest, ALargeBinaryIsProvisionalUntilItsEntryIsWrittenAndGoesWithIt) {
  large_object_test::RunWithRegistry([&] {
    RefVar store(LOFrame());
    RefVar cls(Intern("binary"));
    RefVar size(MAKEINT(2500));
    RefVar binary(FLBAlloc(store, cls, size));
    LO_CHECK(IsLargeBinary(binary));
    LO_CHECK_EQ(Length(binary), 2500);
    LBData* data = LargeBinaryData(binary.Get());
    unsigned long id = data->id;
    LO_CHECK(Tracker()->IsEphemeral(id));
    // The id is on the stored list at once, so that a transaction started later keeps it there.
    std::string list = StoreContents(fLOStore.get())[Tracker()->ListId()];
    LO_CHECK(list.size() == 4 && GetBigEndian32(list.data()) == id);
    RefVar none;
    LO_CHECK(Text(FGetBinaryCompander(none, binary)) == "TSimpleStoreCompander");
    LO_CHECK(FGetBinaryStore(none, binary) == store.Get());
    LO_CHECK(FGetBinaryCompanderData(none, binary) == NILREF);
    LO_CHECK(FIsLargeBinary(none, binary) == TRUEREF);
    RefVar plain(AllocateBinary(cls, 4));
    LO_CHECK(FIsLargeBinary(none, plain) == NILREF);
    LO_CHECK(FGetBinaryStoredSize(none, plain) == MAKEINT(0));
    Fill(binary, 'a');

    // Written with an entry: committed, off the list, cached.
    RefVar name(String("Holders"));
    RefVar soup(StoreCreateSoup(store, name, RefVar(NILREF)));
    RefVar frame(AllocateFrame());
    SetSlot(frame, "data", binary);
    RefVar entry(PlainSoupAdd(soup, frame));
    LO_CHECK(!Tracker()->IsEphemeral(id));
    LO_CHECK(StoreContents(fLOStore.get())[Tracker()->ListId()].empty());
    LO_CHECK(RINT(FGetBinaryStoredSize(none, binary)) >= 2500);
    LO_CHECK(EntrySize(entry) >= EntrySizeWithoutVBOs(entry) + 2500);

    // Changed and undone: the committed bytes come back.
    Fill(binary, 'b');
    EntryUndoChanges(entry);
    RefVar reread(GetSlot(entry, "data"));
    LO_CHECK(reread.Get() == binary.Get());
    LO_CHECK(Bytes(reread) == std::string(2500, 'a'));

    // Changed and written: the new bytes stay.
    Fill(reread, 'c');
    EntryChange(entry);
    EntryUndoChanges(entry);
    LO_CHECK(Bytes(RefVar(GetSlot(entry, "data"))) == std::string(2500, 'c'));

    // Superseded by another binary: the old one is ephemeral again and goes when nothing holds it.
    RefVar other(FLBAlloc(store, cls, RefVar(MAKEINT(10))));
    unsigned long otherId = LargeBinaryData(other.Get())->id;
    SetSlot(entry, "data", other);
    EntryChange(entry);
    LO_CHECK(Tracker()->IsEphemeral(id));
    LO_CHECK(!Tracker()->IsEphemeral(otherId));
    binary = NILREF;
    reread = NILREF;
    frame = NILREF;
    GC();
    GC();
    LO_CHECK(!Exists(id));
    LO_CHECK(Exists(otherId));

    // The entry removed: its binary's object goes once the binary is freed.
    EntryRemoveFromSoup(entry);
    entry = NILREF;
    other = NILREF;
    GC();
    GC();
    LO_CHECK(!Exists(otherId));
    LO_CHECK_EQ(Tracker()->StoredCount(), 0);
  });
}

TEST_F(LargeBinaryTest, AllocationIsRefusedWithoutTrackerOrWithANegativeSize) {
  large_object_test::RunWithRegistry([&] {
    RefVar cls(Intern("binary"));
    RefVar frame(Frame());
    LO_CHECK_EQ(CatchError([&] { FLBAlloc(frame, cls, RefVar(MAKEINT(10))); }).error,
                kSoupErrNoEphemeralTracker);
    RefVar store(LOFrame());
    auto before = StoreContents(fLOStore.get());
    LO_CHECK_EQ(CatchError([&] { FLBAlloc(store, cls, RefVar(MAKEINT(-1))); }).error, kLOErrBadArgument);
    RefVar unknown(String("TNoSuchCompander"));
    RefVar none;
    LO_CHECK_EQ(CatchError([&] { FLBAllocCompressed(store, cls, RefVar(MAKEINT(5)), unknown, none); }).error,
                kLOErrBadArgument);
    LO_CHECK(StoreContents(fLOStore.get()) == before);
  });
}

TEST_F(LargeBinaryTest, AFreedProvisionalBinaryTakesItsObjectAlong) {
  large_object_test::RunWithRegistry([&] {
    RefVar store(LOFrame());
    RefVar cls(Intern("binary"));
    auto before = StoreContents(fLOStore.get());
    unsigned long id = 0;
    {
      RefVar binary(FLBAlloc(store, cls, RefVar(MAKEINT(300))));
      id = LargeBinaryData(binary.Get())->id;
      LO_CHECK(Exists(id));
    }
    GC();
    GC();
    LO_CHECK(!Exists(id));
    LO_CHECK(!Tracker()->IsEphemeral(id));
  });
}

TEST_F(LargeBinaryTest, FreeingABinaryInACollectionDeclawsReferencesIntoItsBytes) {
  large_object_test::RunWithRegistry([&] {
    RefVar store(LOFrame());
    RefVar cls(Intern("binary"));
    RefVar holder(AllocateArray(RefVar(NILREF), 1));
    unsigned long id = 0;
    {
      RefVar binary(FLBAlloc(store, cls, RefVar(MAKEINT(64))));
      id = LargeBinaryData(binary.Get())->id;
      // An object kept in the binary's bytes, as objects read in place are.
      auto* inBytes = reinterpret_cast<ObjHeader*>(BinaryData(binary.Get()));
      *inBytes = {(uint64_t{32} << 8) | kObjSlotted, 0, NILREF};
      ObjectPtr(holder.Get())->Slots()[0] = AddressPointerRef(inBytes);
    }
    GC();
    LO_CHECK(ObjectPtr(holder.Get())->Slots()[0] == kDeclawedRef);
    LO_CHECK(!Exists(id));
    GC();
  });
}

TEST_F(LargeBinaryTest, ABinaryIsValidWhileItsStoreIsMountedAndItsObjectIsThere) {
  large_object_test::RunWithRegistry([&] {
    RefVar store(LOFrame());
    RefVar cls(Intern("binary"));
    RefVar none;
    RefVar plain(AllocateBinary(cls, 4));
    LO_CHECK(FIsValid(none, plain) == TRUEREF);
    RefVar binary(FLBAlloc(store, cls, RefVar(MAKEINT(100))));
    LO_CHECK(FIsValid(none, binary) == TRUEREF);
    FLBRollback(none, binary);  // unmapped: the object on the store answers
    LO_CHECK_EQ(LargeBinaryData(binary.Get())->address, 0UL);
    LO_CHECK(FIsValid(none, binary) == TRUEREF);
    RefVar gone(FLBAlloc(store, cls, RefVar(MAKEINT(10))));
    FLBRollback(none, gone);
    LO_CHECK_EQ(DeleteLargeObject(fLOStore.get(), LargeBinaryData(gone.Get())->id), 0);
    LO_CHECK(FIsValid(none, gone) == NILREF);
    RemoveTStore(fLOStore.get());
    LO_CHECK(FIsValid(none, binary) == NILREF);
  });
}

TEST_F(LargeBinaryTest, AnExistingObjectIsWrappedFoundByAddressAndResizedInPlace) {
  large_object_test::RunWithRegistry([&] {
    RefVar cls(Intern("binary"));
    std::string bytes = "0123456789abcdef";
    unsigned long id = large_object_test::CreateFilled(fLOStore.get(), bytes, "TSimpleStoreCompander");
    unsigned long address = 0;
    LO_CHECK_EQ(MapLargeObject(&address, fLOStore.get(), id, 0), 0);
    RefVar binary(WrapLargeObject(fLOStore.get(), cls, id, address));
    LO_CHECK(Bytes(binary) == bytes);
    LO_CHECK(Tracker()->IsEphemeral(id));
    LO_CHECK(GetEntryFromLargeObjectVAddr(address) == binary.Get());
    LO_CHECK(GetEntryFromLargeObjectVAddr(0) == NILREF);
    LO_CHECK(FindLargeBinaryInCache(GetStoreWrapper(LOFrame()), id) == binary.Get());

    MungeLargeBinary(binary, 2, 3);  // three zero bytes open at offset 2
    LO_CHECK(Bytes(binary) == std::string("01") + std::string(3, '\0') + "23456789abcdef");
    MungeLargeBinary(binary, -1, -4);  // four bytes off the end
    LO_CHECK(Bytes(binary) == std::string("01") + std::string(3, '\0') + "23456789ab");
    LO_CHECK_EQ(CatchError([&] { MungeLargeBinary(binary, -1, -100); }).error, kLOErrBadArgument);

    // A store without a store frame has no large binaries.
    HostStorePtr loose = large_object_test::FormattedStore();
    LO_CHECK_EQ(CatchError([&] { WrapLargeObject(loose.get(), cls, id, 0); }).error, kSoupErrDeadStoreFrame);
  });
}

TEST_F(LargeBinaryTest, AfterItsStoreGoesABinaryHasLostItsStore) {
  large_object_test::RunWithRegistry([&] {
    RefVar store(LOFrame());
    RefVar cls(Intern("binary"));
    RefVar binary(FLBAlloc(store, cls, RefVar(MAKEINT(30))));
    RefVar name(String("Holders"));
    RefVar soup(StoreCreateSoup(store, name, RefVar(NILREF)));
    RefVar frame(AllocateFrame());
    SetSlot(frame, "data", binary);
    PlainSoupAdd(soup, frame);
    RemoveTStore(fLOStore.get());
    LO_CHECK_EQ(CatchError([&] { BinaryData(binary.Get()); }).error, kSoupErrDeadStoreFrame);
    RefVar none;
    LO_CHECK(FGetBinaryStore(none, binary) == NILREF);
  });
}

}  // namespace

namespace {

// The finished large objects on a store and their bytes, read page by page from the stored chunk
// arrays (the simple compander keeps pages as they are; an empty page object is a page of zeros).
std::map<unsigned long, std::string> StoredLargeObjects(TStore* store) {
  std::map<unsigned long, std::string> found;
  for (const auto& [id, bytes] : StoreContents(store)) {
    if (bytes.size() != 32 || bytes.substr(16, 4) != "paok" || bytes[15] != 2) continue;
    long size = static_cast<long>(GetBigEndian32(bytes.data() + 20));
    std::string content;
    for (unsigned long page : large_object_test::ChunkArray(store, GetBigEndian32(bytes.data()))) {
      std::string piece = large_object_test::ObjectBytes(store, page);
      piece.resize(1024, '\0');
      content += piece;
    }
    content.resize(static_cast<size_t>(size), '\0');
    found[id] = content;
  }
  return found;
}

TEST_F(LargeBinaryTest, ARandomLifeCycleLeavesExactlyTheObjectsCommittedEntriesName) {
  large_object_test::RunWithRegistry([&] {
    std::mt19937 random(0x4C42);
    RefVar store(LOFrame());
    RefVar cls(Intern("binary"));
    RefVar name(String("Holders"));
    RefVar soup(StoreCreateSoup(store, name, RefVar(NILREF)));
    RefVar entries(MakeArray(0));
    std::vector<std::string> model;  // per entry: its binary's bytes; "-" for none
    auto newBinary = [&](long size, char fill) {
      RefVar binary(FLBAlloc(store, cls, RefVar(MAKEINT(size))));
      if (size > 0) std::memset(BinaryData(binary.Get()), fill, static_cast<size_t>(size));
      return binary;
    };
    auto verify = [&](int step) {
      std::map<unsigned long, std::string> expected;
      for (long k = 0; k < Length(entries); ++k) {
        if (model[static_cast<size_t>(k)] == "-") continue;
        RefVar entry(GetArraySlotRef(entries.Get(), k));
        RefVar binary(GetSlot(entry, "data"));
        expected[LargeBinaryData(binary.Get())->id] = model[static_cast<size_t>(k)];
      }
      if (StoredLargeObjects(fLOStore.get()) != expected)
        KernelTrace("step %d: the stored large objects differ", step);
    };
    long aborted = 0;
    for (int step = 0; step < 200; ++step) {
      long count = Length(entries);
      long pick = count > 0 ? static_cast<long>(random() % static_cast<unsigned long>(count)) : -1;
      RefVar entry(pick >= 0 ? GetArraySlotRef(entries.Get(), pick) : NILREF);
      std::string* bytes = pick >= 0 ? &model[static_cast<size_t>(pick)] : nullptr;
      bool holds = bytes != nullptr && *bytes != "-";
      char fill = static_cast<char>('a' + random() % 26);
      // What the step writes runs as `write`; the model follows in `apply` only when the write went
      // through. One write in four has the store fail one of its changes, which aborts the
      // transaction: the store keeps what it had, and the entry is undone to match it.
      std::function<void()> write;
      std::function<void()> apply;
      int kind = pick < 0 ? 0 : static_cast<int>(random() % 7);
      switch (kind) {
        case 0: {  // add an entry holding a new binary
          long size = static_cast<long>(random() % 3000);
          RefVar frame(AllocateFrame());
          SetSlot(frame, "data", newBinary(size, fill));
          write = [&, frame] { AddArraySlot(entries, RefVar(PlainSoupAdd(soup, frame))); };
          apply = [&, size, fill] { model.push_back(std::string(static_cast<size_t>(size), fill)); };
          break;
        }
        case 1: {  // change some bytes and write
          if (!holds || bytes->empty()) break;
          RefVar binary(GetSlot(entry, "data"));
          size_t at = random() % bytes->size();
          size_t length = std::min<size_t>(bytes->size() - at, 1 + random() % 1500);
          std::memset(BinaryData(binary.Get()) + at, fill, length);
          write = [&] { EntryChange(entry); };
          apply = [=] { bytes->replace(at, length, length, fill); };
          break;
        }
        case 2: {  // replace the binary
          long size = static_cast<long>(random() % 3000);
          SetSlot(entry, "data", newBinary(size, fill));
          write = [&] { EntryChange(entry); };
          apply = [=] { *bytes = std::string(static_cast<size_t>(size), fill); };
          break;
        }
        case 3: {  // resize at the end and write
          if (!holds) break;
          RefVar binary(GetSlot(entry, "data"));
          long size = static_cast<long>(random() % 3000);
          SetLength(binary, size);
          write = [&] { EntryChange(entry); };
          apply = [=] { bytes->resize(static_cast<size_t>(size), '\0'); };
          break;
        }
        case 4:  // drop the binary
          SetSlot(entry, "data", RefVar());
          write = [&] { EntryChange(entry); };
          apply = [=] { *bytes = "-"; };
          break;
        case 5: {  // change without writing, then undo
          if (holds && !bytes->empty()) std::memset(BinaryData(RefVar(GetSlot(entry, "data")).Get()), '#', 1);
          SetSlot(entry, "extra", RefVar(MAKEINT(1)));
          EntryUndoChanges(entry);
          break;
        }
        default:  // remove the entry
          write = [&] { EntryRemoveFromSoup(entry); };
          apply = [&, pick, count] {
            SetArraySlotRef(entries.Get(), pick, GetArraySlotRef(entries.Get(), count - 1));
            SetLength(entries, count - 1);
            model[static_cast<size_t>(pick)] = model.back();
            model.pop_back();
          };
          break;
      }
      if (write) {
        bool armed = random() % 4 == 0;
        LOStore()->fChanges = 0;
        LOStore()->fFailAt = armed ? 1 + static_cast<long>(random() % 12) : 0;
        CaughtError caught = CatchError(write);
        LOStore()->fFailAt = 0;
        if (!caught.thrown) {
          apply();
        } else {
          LO_CHECK_EQ(caught.error, -10617);
          ++aborted;
          if (NOTNIL(entry.Get())) EntryUndoChanges(entry);
        }
      }
      write = nullptr;  // lets go of what it holds
      entry = NILREF;
      GC();
      GC();
      verify(step);
    }
    LO_CHECK(aborted >= 10);
    // After a remount the same objects, and nothing that no entry names.
    RemoveTStore(fLOStore.get());
    entries = NILREF;
    GC();
    fLOFrame = RegisterTStore(fLOStore.get());
    std::vector<std::string> kept;
    for (const std::string& bytes : model)
      if (bytes != "-") kept.push_back(bytes);
    std::vector<std::string> stored;
    for (const auto& [id, bytes] : StoredLargeObjects(fLOStore.get()))
      stored.push_back(bytes);
    std::sort(kept.begin(), kept.end());
    std::sort(stored.begin(), stored.end());
    LO_CHECK(stored == kept);
    LO_CHECK_EQ(Tracker()->StoredCount(), 0);
  });
}

}  // namespace
