// Backup and synchronisation against a desktop held as bytes, on a host store in memory: the ids of a
// soup and of its changed entries, and a backup's stream of unchanged ids with runs, a new base and the
// changed entries sent whole, then the soup's stamp and a clean soup answering 'ndir'.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/Functions.h"
#include "kernel/RealClock.h"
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
