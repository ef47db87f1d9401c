// Backup and synchronisation against a desktop held as bytes, on a host store in memory: the ids of a
// soup and of its changed entries, and a backup's stream of unchanged ids with runs, a new base and the
// changed entries sent whole, then the soup's stamp and a clean soup answering 'ndir'.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/Functions.h"
#include "kernel/RealClock.h"
#include "soups/CursorNatives.h"
#include "soups/EntryChanges.h"
#include "soups/PlainSoups.h"
#include "soups/StoreMethods.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerOnSoups.h"

namespace docking_sync_test {

using namespace desktop_driver;
using namespace docker_under_test;
using namespace docker_on_soups;

// The package functions' calls, as "<function> <argument>".
std::vector<std::string> gPackageCalls;
std::string Text(const RefVar& value) {
  if (ISINT(value.Get())) return std::to_string(RINT(value.Get()));
  if (IsSymbol(value.Get())) return SymbolName(value.Get());
  if (IsFrame(value)) return "frame";
  return ISNIL(value.Get()) ? "nil" : "?";
}
Ref RestoreStub(const RefVar&, const RefVar& pieces, const RefVar& store) {
  gPackageCalls.push_back("restore " + Text(pieces) + " " + Text(store));
  return NILREF;
}
// A package entry for the symbol 'present only.
Ref GetPackageEntryStub(const RefVar&, const RefVar& which, const RefVar& store) {
  gPackageCalls.push_back("find " + Text(which) + " " + Text(store));
  return which.Get() == Intern("present") ? MAKEINT(42) : NILREF;
}
Ref RemovePackageStub(const RefVar&, const RefVar& package) {
  gPackageCalls.push_back("remove " + Text(package));
  return NILREF;
}

// One message of a backup's answer: a framed message, or an id stream ('bids') as its items.
struct Piece {
  std::string command;
  uint32_t length = 0;
  std::vector<int16_t> items;
};

// Splits what the handheld sent: 'bids' streams run, unpadded, to their end item.
std::vector<Piece> Pieces(const Bytes& stream) {
  std::vector<Piece> pieces;
  size_t at = 0;
  while (at + 16 <= stream.size()) {
    Piece piece;
    piece.command = Name(GetWord(stream, at + 8));
    piece.length = GetWord(stream, at + 12);
    at += 16;
    if (piece.command == "bids") {
      while (at + 2 <= stream.size()) {
        auto item = static_cast<int16_t>((stream[at] << 8) | stream[at + 1]);
        at += 2;
        piece.items.push_back(item);
        if (item == -32768) break;
      }
    } else if (piece.command != "base") {
      at += (piece.length + 3u) & ~3u;
    }
    pieces.push_back(piece);
  }
  EXPECT_EQ(at, stream.size());
  return pieces;
}

std::string Describe(const std::vector<Piece>& pieces) {
  std::string text;
  for (const Piece& piece : pieces) {
    text += (text.empty() ? "" : " ") + piece.command;
    if (piece.command == "base") text += " " + std::to_string(piece.length);
    for (int16_t item : piece.items)
      text += " " + std::to_string(item);
  }
  return text;
}

class DockingSyncTest : public DockerOnSoupsTest {
 protected:
  void SetUp() override {
    DockerOnSoupsTest::SetUp();
    fClock = RealClock();
    RefVar functions(gFunctionFrame);
    SetSlot(functions, "RestoreAPackageFromPieces", MakeCFunction(RestoreStub, 2, "stub"));
    SetSlot(functions, "GetPackageEntry", MakeCFunction(GetPackageEntryStub, 2, "stub"));
    SetSlot(functions, "RemovePackage", MakeCFunction(RemovePackageStub, 1, "stub"));
    gPackageCalls.clear();
  }
  void TearDown() override {
    SetRealClock(fClock);
    DockerOnSoupsTest::TearDown();
  }
  // A soup ("Notes" unless named) holding entries of those ids, made current; the last synchronisation is
  // after their modification, so that only the highest id given to 'bksp' makes an entry count as changed.
  Ref NotesWithIds(const std::vector<long>& ids, const std::string& soupText = "Notes") {
    RefVar store(Frame());
    RefVar name(String(soupText.c_str()));
    RefVar indexes(MakeArray(0));
    RefVar soup(StoreCreateSoup(store, name, indexes));
    long modTime = 0;
    for (long id : ids) {
      RefVar entry(AllocateFrame());
      SetSlot(entry, "_uniqueID", MAKEINT(id));
      SetSlot(entry, "n", MAKEINT(id));
      SetSlot(entry, "_modTime", MAKEINT(static_cast<long>(RealClock())));
      RefVar added(SoupAddWithUniqueID(soup, entry));
      modTime = RINT(GetSlot(added, "_modTime"));
    }
    fDocker->SetStoreToDefault();
    Bytes soupName;
    for (char c : soupText)
      soupName.insert(soupName.end(), {0, static_cast<uint8_t>(c)});
    soupName.insert(soupName.end(), {0, 0});
    Dispatch(Message(Code("ssou"), soupName));
    pipe.output.clear();
    fDocker->SetLastSyncTime(static_cast<uint64_t>(modTime) + 1);
    return soup.Get();
  }
  std::string Backup(const Bytes& message) {
    Dispatch(message);
    std::string text = Describe(Pieces(pipe.output));
    pipe.output.clear();
    return text;
  }

  unsigned long fClock = 0;
};

TEST_F(DockingSyncTest, UnchangedIdsGoAsRunsAndChangedEntriesWhole) {
  NotesWithIds({10, 11, 12, 13, 14});
  EXPECT_EQ(Backup(Message(Code("bksp"), desktop_driver::Words({13}))), "bids 10 -3 -32768 entr bsdn");
  // The stream's bytes exactly: the open length, the items, no padding.
  NotesWithIds({}, "Empty");
  Bytes expected = desktop_driver::Words({Code("velt"), Code("dock"), Code("bsdn"), 0});
  Dispatch(Message(Code("bksp")));
  EXPECT_EQ(pipe.output, expected);
}

TEST_F(DockingSyncTest, AnIdFarFromTheBaseStartsAStreamAtANewBase) {
  NotesWithIds({5, 40000});
  Dispatch(Message(Code("bksp")));
  Bytes expected = desktop_driver::Words({Code("velt"), Code("dock"), Code("bids"), 0xFFFFFFFF});
  expected.insert(expected.end(), {0, 5, 0x80, 0});
  Bytes base = desktop_driver::Words({Code("velt"), Code("dock"), Code("base"), 40000, Code("velt"),
                                      Code("dock"), Code("bids"), 0xFFFFFFFF});
  expected.insert(expected.end(), base.begin(), base.end());
  expected.insert(expected.end(), {0, 0, 0x80, 0});
  Bytes done = desktop_driver::Words({Code("velt"), Code("dock"), Code("bsdn"), 0});
  expected.insert(expected.end(), done.begin(), done.end());
  EXPECT_EQ(pipe.output, expected);
}

TEST_F(DockingSyncTest, ARunCoversAtMost32767Ids) {
  std::vector<long> ids;
  for (long id = 1; id <= 32769; ++id)
    ids.push_back(id);
  NotesWithIds(ids);
  // The id after the longest run is more than 32767 above the base: a new base.
  EXPECT_EQ(Backup(Message(Code("bksp"))), "bids 1 -32767 -32768 base 32769 bids 0 -32768 bsdn");
}

TEST_F(DockingSyncTest, ABackedUpCleanSoupAnswersNdir) {
  RefVar soup(NotesWithIds({3, 4}));
  const uint64_t sync = fDocker->LastSyncTime();
  EXPECT_EQ(Backup(Message(Code("bksp"))), "bids 3 -1 -32768 bsdn");
  // The stamp is the handheld's clock of the last 'stme' (none here: 0); a desktop sending it back
  // finds the soup unchanged once it is clean.
  EXPECT_EQ(SoupGetInfo(soup, RefVar(Intern("TarnLastBackupTime"))), MAKEINT(0));
  RefVar flags(SoupGetFlags(soup));
  if (!ISINT(flags.Get())) SoupSetFlags(soup, RefVar(MAKEINT(0)));
  fDocker->SetLastSyncTime(1);
  EXPECT_EQ(Backup(Message(Code("bksp"))), "ndir");
  // A dirty soup is sent again.
  SoupSetFlags(soup, RefVar(MAKEINT(2)));
  fDocker->SetLastSyncTime(sync);
  EXPECT_EQ(Backup(Message(Code("bksp"))), "bids 3 -1 -32768 bsdn");
  EXPECT_EQ(RINT(SoupGetFlags(soup)) & 2, 0);
}

TEST_F(DockingSyncTest, IdsAndChangedIdsAreListed) {
  // The entries are changed at minute 1000 of the handheld's clock.
  SetRealClock(1000);
  NotesWithIds({7, 8, 9});
  // Without 'gids' first, no changed ids.
  Dispatch(Message(Code("gcid")));
  std::vector<Parsed> sent = TakeSent(pipe);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, desktop_driver::Words({0}));
  Dispatch(Message(Code("gids")));
  sent = TakeSent(pipe);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Name(sent[0].command), "sids");
  EXPECT_EQ(sent[0].data, desktop_driver::Words({3, 7, 8, 9}));
  // Entries changed at or after the last synchronisation are the changed ids.
  fDocker->SetLastSyncTime(1000);
  Dispatch(Message(Code("gids")));
  TakeSent(pipe);
  Dispatch(Message(Code("gcid")));
  sent = TakeSent(pipe);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Name(sent[0].command), "cids");
  EXPECT_EQ(sent[0].data, desktop_driver::Words({3, 7, 8, 9}));
  Dispatch(Message(Code("gcid")));
  EXPECT_EQ(TakeSent(pipe)[0].data, desktop_driver::Words({0}));
  // Without a current soup: -28006.
  TDocker fresh;
  fresh.SetPipe(&pipe);
  fresh.ProtocolInit(kDockFirstWord, kDockSecondWord);
  bool failed = false;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { fresh.WriteSoupIDs(); }))
    failed = reinterpret_cast<intptr_t>(caught->data) == kDockErrNoCurrentSoup;
  EXPECT_TRUE(failed);
  fresh.SetPipe(nullptr);
}

// Packages restored from their pieces and removed through the ROM's functions, with the current store;
// both answer 0, also for a package that does not exist.
TEST_F(DockingSyncTest, PackagesAreRestoredAndRemovedThroughTheGlobalFunctions) {
  NotesWithIds({1});
  RefVar pieces(MAKEINT(7));
  Dispatch(WrittenObjectMessage(Code("rpkg"), pieces));
  std::vector<Parsed> sent = TakeSent(pipe);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Name(sent[0].command), "dres");
  EXPECT_EQ(sent[0].data, desktop_driver::Words({0}));
  // Without the ROM's extras soup name there is no extras soup: no current soup.
  EXPECT_TRUE(ISNIL(fDocker->CurrentSoup()));
  for (const char* which : {"present", "absent"}) {
    RefVar name(Intern(which));
    Dispatch(WrittenObjectMessage(Code("rmvp"), name));
    sent = TakeSent(pipe);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, desktop_driver::Words({0}));
  }
  EXPECT_EQ(gPackageCalls, (std::vector<std::string>{"restore 7 frame", "find present frame", "remove 42",
                                                     "find absent frame"}));
}

}  // namespace docking_sync_test

namespace docking_sync_test {

// What a desktop learns from one synchronisation of the current soup: the ids of 'gids', the changed
// ids of 'gcid', and from 'bksp' the ids named as unchanged and the entries sent whole (id -> n); or
// that the soup was not changed at all ('ndir').
struct Learned {
  std::set<long> ids, changedIds, unchanged;
  std::map<long, long> sent;
  bool notChanged = false;
};

// Reads the backup's answer item by item, as a desktop does.
void ReadBackup(const Bytes& stream, Learned* learned) {
  size_t at = 0;
  long base = 0, previous = 0;
  while (at + 16 <= stream.size()) {
    const uint32_t word = GetWord(stream, at + 8);
    const std::string command = Name(word);
    const uint32_t length = GetWord(stream, at + 12);
    at += 16;
    if (command == "bids") {
      while (at + 2 <= stream.size()) {
        const auto item = static_cast<int16_t>((stream[at] << 8) | stream[at + 1]);
        at += 2;
        if (item == -32768) break;
        if (item >= 0) {
          previous = base + item;
          learned->unchanged.insert(previous);
        } else {
          for (long k = 0; k < -item; ++k)
            learned->unchanged.insert(++previous);
        }
      }
    } else if (command == "base") {
      base = static_cast<long>(length);
    } else {
      Parsed message;
      message.command = word;
      message.data.assign(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + length));
      at += (length + 3u) & ~3u;
      if (command == "ndir") learned->notChanged = true;
      if (command != "entr") continue;
      RefVar entry(ReadBack(message));
      learned->sent[RINT(GetSlot(entry, "_uniqueID"))] = RINT(GetSlot(entry, "n"));
    }
  }
  EXPECT_EQ(at, stream.size());
}

std::set<long> IdsOf(const Bytes& data) {
  std::set<long> ids;
  for (size_t at = 4; at + 4 <= data.size(); at += 4)
    ids.insert(static_cast<long>(GetWord(data, at)));
  EXPECT_EQ(static_cast<size_t>(GetWord(data, 0)), ids.size());
  return ids;
}

// A desktop mirrors a soup over many synchronisations while the handheld adds, changes and removes
// entries between them (ids near each other and far apart, some minutes passing or none): after each
// backup the mirror (what it kept of the unchanged ids, and the entries sent) is exactly the soup, and
// the changed ids are those modified since the last synchronisation.
TEST_F(DockingSyncTest, ADesktopMirrorsASoupOverRandomSynchronisations) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    const std::string soupName = "Mirror" + std::to_string(seed);
    unsigned long clock = 5000;
    SetRealClock(clock);
    RefVar store(Frame());
    RefVar soup(StoreCreateSoup(store, RefVar(String(soupName.c_str())), RefVar(MakeArray(0))));
    fDocker->SetStoreToDefault();
    Bytes name;
    for (char c : soupName)
      name.insert(name.end(), {0, static_cast<uint8_t>(c)});
    name.insert(name.end(), {0, 0});
    std::map<long, long> truth, mirror;  // id -> n
    std::map<long, unsigned long> modified;
    long nextValue = 1;
    unsigned long lastSync = 0;
    for (int session = 0; session < 12; ++session) {
      // The handheld's changes since the last synchronisation.
      const int changes = static_cast<int>(random() % 40);
      for (int c = 0; c < changes; ++c) {
        if (random() % 3 == 0) {
          clock += random() % 3;
          SetRealClock(clock);
        }
        // Adds are the most common, so that the soup grows: 0 add, 1 change, 2 remove.
        const unsigned roll = static_cast<unsigned>(random() % 6);
        const unsigned kind = truth.empty() || roll < 3 ? 0 : roll < 5 ? 1 : 2;
        if (kind == 0) {
          long id = 0;
          do {
            id = random() % 4 == 0 ? 30000 + static_cast<long>(random() % 40000) : static_cast<long>(random() % 200);
          } while (truth.count(id) != 0);
          RefVar entry(AllocateFrame());
          SetSlot(entry, "_uniqueID", MAKEINT(id));
          SetSlot(entry, "n", MAKEINT(nextValue));
          SetSlot(entry, "_modTime", MAKEINT(static_cast<long>(clock)));
          SoupAddWithUniqueID(soup, entry);
          truth[id] = nextValue++;
          modified[id] = clock;
          continue;
        }
        auto which = truth.begin();
        std::advance(which, static_cast<long>(random() % truth.size()));
        const long id = which->first;
        RefVar cursor(Query(soup, RefVar(NILREF)));
        RefVar entry(CursorEntry(cursor));
        while (NOTNIL(entry.Get()) && RINT(GetSlot(entry, "_uniqueID")) != id)
          entry = CursorNext(cursor);
        ASSERT_TRUE(NOTNIL(entry.Get())) << id;
        if (kind == 1) {
          SetSlot(entry, "n", MAKEINT(nextValue));
          EntryChange(entry);
          truth[id] = nextValue++;
          modified[id] = clock;
        } else {
          EntryRemoveFromSoup(entry);
          truth.erase(id);
          modified.erase(id);
        }
      }
      clock += random() % 4;
      SetRealClock(clock);

      // The synchronisation: the time, the soup, its ids, its changed ids, its backup.
      Dispatch(Message(Code("stme"), desktop_driver::Words({static_cast<uint32_t>(lastSync)})));
      std::vector<Parsed> answer = TakeSent(pipe);
      ASSERT_EQ(answer.size(), 1u);
      lastSync = GetWord(answer[0].data, 0);
      Dispatch(Message(Code("ssou"), name));
      pipe.output.clear();
      Learned learned;
      Dispatch(Message(Code("gids")));
      answer = TakeSent(pipe);
      ASSERT_EQ(answer.size(), 1u);
      learned.ids = IdsOf(answer[0].data);
      Dispatch(Message(Code("gcid")));
      answer = TakeSent(pipe);
      ASSERT_EQ(answer.size(), 1u);
      learned.changedIds = IdsOf(answer[0].data);
      Dispatch(Message(Code("bksp")));
      ReadBackup(pipe.output, &learned);
      pipe.output.clear();

      std::set<long> ids, changedIds;
      for (const auto& [id, n] : truth) {
        ids.insert(id);
        if (session > 0 && modified[id] >= fDocker->LastSyncTime()) changedIds.insert(id);
      }
      EXPECT_EQ(learned.ids, ids) << "seed " << seed << " session " << session;
      EXPECT_EQ(learned.changedIds, changedIds) << "seed " << seed << " session " << session;
      if (!learned.notChanged) {
        std::map<long, long> next = learned.sent;
        for (long id : learned.unchanged) {
          ASSERT_EQ(mirror.count(id), 1u) << "seed " << seed << " session " << session << " id " << id;
          next[id] = mirror[id];
        }
        mirror = next;
      }
      ASSERT_EQ(mirror, truth) << "seed " << seed << " session " << session;
    }
  }
}

}  // namespace docking_sync_test
