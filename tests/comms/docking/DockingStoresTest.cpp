// The store and soup commands against a desktop held as bytes, on a host store in memory: stores
// described as frames, a store chosen by name, kind and signature, the soup names without scratch
// soups, a soup chosen by a name that may lack its terminator, and the soup information sent only when
// it changed since the last synchronisation.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/docking/DockingNatives.h"
#include "interpreter/Functions.h"
#include "soups/PlainSoups.h"
#include "soups/StoreMethods.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerOnSoups.h"
#include "tests/comms/docking/DockerUnderTest.h"

namespace docking_stores_test {

using namespace desktop_driver;
using namespace docker_under_test;
using namespace docker_on_soups;
using comms_test_support::Catch;
using comms_test_support::Thrown;

// The changed-soup records, as "<soup> <what> <count>".
std::vector<std::string> gChanges;
Ref ConnAddChangedSoupStub(const RefVar&, const RefVar& changes, const RefVar& name, const RefVar& what,
                           const RefVar& count) {
  std::string text;
  const UniChar* characters = GetCString(name);
  for (long k = 0; characters[k] != 0; ++k)
    text.push_back(static_cast<char>(characters[k]));
  gChanges.push_back(text + " " + SymbolName(what.Get()) + " " + std::to_string(RINT(count.Get())));
  AddArraySlot(changes, name);
  return changes.Get();
}

// A soup name as the desktop sends it: UTF-16 big-endian, with or without its terminator.
Bytes SoupName(const std::string& name, bool terminated) {
  Bytes bytes;
  for (char c : name) {
    bytes.push_back(0);
    bytes.push_back(static_cast<uint8_t>(c));
  }
  if (terminated) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

class DockingStoresTest : public DockerOnSoupsTest {
 protected:
  void SetUp() override {
    DockerOnSoupsTest::SetUp();
    RefVar functions(gFunctionFrame);
    SetSlot(functions, "ConnAddChangedSoup", MakeCFunction(ConnAddChangedSoupStub, 4, "stub"));
    gChanges.clear();
  }
  Ref Choice(Ref name, Ref kind, long signature) {
    RefVar choice(AllocateFrame());
    SetSlot(choice, "name", name);
    SetSlot(choice, "kind", kind);
    SetSlot(choice, "signature", MAKEINT(signature));
    return choice.Get();
  }
  Ref MakeSoup(const char* name) {
    RefVar store(Frame());
    RefVar soupName(String(name));
    RefVar indexes(MakeArray(0));
    return StoreCreateSoup(store, soupName, indexes);
  }
};

TEST_F(DockingStoresTest, StoresAreDescribedAsFramesInTheirOrder) {
  Dispatch(Message(Code("gsto")));
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("stor"));
  RefVar stores(ReadBack(sent[0]));
  ASSERT_TRUE(IsArray(stores));
  ASSERT_EQ(Length(stores), 1);
  RefVar frame(GetArraySlotRef(stores.Get(), 0));
  RefVar tags(CollectFrameTags(frame));
  std::vector<std::string> names;
  for (long i = 0; i < Length(tags); ++i)
    names.push_back(SymbolName(GetArraySlotRef(tags.Get(), i)));
  EXPECT_EQ(names, (std::vector<std::string>{"name", "signature", "TotalSize", "UsedSize", "kind", "info",
                                             "readOnly", "storepassword", "defaultStore", "storeversion"}));
  RefVar store(Frame());
  EXPECT_EQ(Text(GetSlot(frame, "name")), Text(StoreGetName(store)));
  EXPECT_EQ(GetSlot(frame, "signature"), StoreGetSignature(store));
  EXPECT_EQ(GetSlot(frame, "defaultStore"), TRUEREF);
  // Without info, and for a store that is not the default one.
  *gDefault = RefVar();
  RefVar none;
  RefVar plain(FConnBuildStoreFrame(none, store, none));
  EXPECT_EQ(FrameHasSlotRef(plain.Get(), Intern("info")), 0);
  EXPECT_EQ(FrameHasSlotRef(plain.Get(), Intern("defaultStore")), 0);
}

TEST_F(DockingStoresTest, AStoreIsChosenByNameKindAndSignature) {
  RefVar store(Frame());
  RefVar name(StoreGetName(store));
  RefVar kind(StoreGetKind(store));
  const long signature = RINT(StoreGetSignature(store));
  struct Case {
    const char* what;
    Ref name;
    long signature;
    uint32_t answer;
    bool chosen;
    long errorAfter;
  } cases[] = {
      {"any signature", name.Get(), 0, 0, true, 0},
      {"its signature", name.Get(), signature, 0, true, 0},
      {"another signature", name.Get(), signature + 1, static_cast<uint32_t>(kDockErrBadStoreSignature),
       false, 0},
      {"another name", String("Elsewhere"), 0, static_cast<uint32_t>(kDockErrNoSuchStore), false,
       kDockErrNoSuchStore},
  };
  for (const Case& c : cases) {
    fDocker->SetError(0);
    RefVar choice(Choice(c.name, kind.Get(), c.signature));
    Dispatch(WrittenObjectMessage(Code("ssto"), choice));
    std::vector<Parsed> sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << c.what;
    EXPECT_EQ(sent[0].command, Code("dres")) << c.what;
    EXPECT_EQ(sent[0].data, desktop_driver::Words({c.answer})) << c.what;
    EXPECT_EQ(NOTNIL(fDocker->GetCurrentStore()), c.chosen) << c.what;
    EXPECT_EQ(fDocker->Error(), c.errorAfter) << c.what;
  }
  // 'ssgn' answers with the soup names and no result; an info slot replaces the store's info.
  fDocker->SetError(0);
  MakeSoup("Notes");
  RefVar choice(Choice(name.Get(), kind.Get(), 0));
  RefVar info(AllocateFrame());
  SetSlot(info, "owner", Intern("me"));
  SetSlot(choice, "info", info.Get());
  Dispatch(WrittenObjectMessage(Code("ssgn"), choice));
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("soup"));
  RefVar allInfo(StoreGetAllInfo(store));
  EXPECT_EQ(GetSlot(allInfo, "owner"), Intern("me"));
  // 'ssig' without a current store still answers 0.
  fDocker->ReleaseCurrentStore();
  Dispatch(Message(Code("ssig"), desktop_driver::Words({77})));
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, desktop_driver::Words({0}));
  EXPECT_EQ(RINT(StoreGetSignature(store)), signature);
}

TEST_F(DockingStoresTest, SoupNamesLeaveScratchSoupsOutAndNamesEndAtTheirMessage) {
  RefVar notes(MakeSoup("Notes"));
  RefVar scratch(MakeSoup("Scratch"));
  RefVar definition(AllocateFrame());
  SetSlot(definition, "ownerApp", Intern("systemScratch"));
  RefVar slot(Intern("soupDef"));
  SoupSetInfo(scratch, slot, definition);
  // Without a current store a soup cannot be chosen.
  Thrown thrown = Catch([&] { Dispatch(Message(Code("ssou"), SoupName("Notes", true))); });
  EXPECT_EQ(thrown.code, kDockErrNoCurrentStore);
  pipe.output.clear();
  fDocker->SetStoreToDefault();
  Dispatch(Message(Code("gets")));
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("soup"));
  struct Case {
    Bytes name;
    uint32_t answer;
    bool chosen;
  } cases[] = {
      {SoupName("Notes", true), 0, true},
      {SoupName("Notes", false), 0, true},
      {[] {
         Bytes odd = SoupName("Notes", false);
         odd.push_back(0x41);
         return odd;
       }(),
       0, true},
      {SoupName("Missing", true), static_cast<uint32_t>(kDockErrNoCurrentStore), false},
      {SoupName("Scratch", true), static_cast<uint32_t>(kDockErrNoCurrentSoup), false},
  };
  for (const Case& c : cases) {
    Dispatch(Message(Code("ssou"), c.name));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].data, desktop_driver::Words({c.answer}));
    EXPECT_EQ(NOTNIL(fDocker->CurrentSoup()), c.chosen);
    EXPECT_TRUE(pipe.input.empty());
  }
}

TEST_F(DockingStoresTest, SoupInformationIsSentWhenItChangedSinceTheLastSync) {
  RefVar notes(MakeSoup("Notes"));
  RefVar slot(Intern("colour"));
  RefVar value(Intern("blue"));
  SoupSetInfo(notes, slot, value);
  fDocker->SetStoreToDefault();
  Dispatch(Message(Code("ssou"), SoupName("Notes", true)));
  Sent();
  Ref modTime = SoupGetInfoModTime(notes);
  ASSERT_TRUE(ISINT(modTime));
  fDocker->SetLastSyncTime(static_cast<uint64_t>(RINT(modTime)) + 1);
  Dispatch(Message(Code("cinf")));
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("dres"));
  fDocker->SetLastSyncTime(static_cast<uint64_t>(RINT(modTime)) - 1);
  Dispatch(Message(Code("cinf")));
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("sinf"));
  RefVar info(ReadBack(sent[0]));
  EXPECT_EQ(GetSlot(info, "colour"), Intern("blue"));
  // A nil information frame empties the soup's information.
  RefVar none;
  Dispatch(WrittenObjectMessage(Code("sinf"), none));
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].data, desktop_driver::Words({0}));
  RefVar emptied(PlainSoupGetAllInfo(notes));
  EXPECT_EQ(GetSlot(emptied, "colour"), NILREF);
  // Soup commands without a current soup.
  TDocker fresh;
  Thrown thrown = Catch([&] { fresh.WriteSoupInfo(false); });
  EXPECT_EQ(thrown.name, "evt.ex.longerror");
  EXPECT_EQ(thrown.code, kDockErrNoCurrentSoup);
}

// Cursor numbers: the lowest free one first; freeing the last shortens the table.
TEST_F(DockingStoresTest, RemoteCursorsAreNumberedAndEntriesFetchedById) {
  RefVar notes(MakeSoup("Notes"));
  std::vector<long> ids;
  for (int i = 0; i < 3; ++i) {
    RefVar entry(AllocateFrame());
    SetSlot(entry, "n", MAKEINT(i));
    RefVar added(SoupAdd(notes, entry));
    ids.push_back(RINT(GetSlot(added, "_uniqueID")));
  }
  fDocker->SetStoreToDefault();
  RefVar request(AllocateFrame());
  SetSlot(request, "soupName", String("Notes"));
  SetSlot(request, "querySpec", NILREF);
  auto query = [&] {
    Dispatch(WrittenObjectMessage(Code("qury"), request));
    std::vector<Parsed> sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty() || sent[0].command != Code("ldta")) return -1L;
    return static_cast<long>(GetWord(sent[0].data, 0));
  };
  auto answer = [&](const Bytes& message) {
    Dispatch(message);
    std::vector<Parsed> sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Parsed{} : sent[0];
  };
  EXPECT_EQ(query(), 0);
  EXPECT_EQ(query(), 1);
  EXPECT_EQ(answer(Message(Code("cfre"), desktop_driver::Words({0}))).data, desktop_driver::Words({0}));
  EXPECT_EQ(query(), 0);
  EXPECT_EQ(answer(Message(Code("cfre"), desktop_driver::Words({1}))).data, desktop_driver::Words({0}));
  EXPECT_EQ(Length(RefVar(fDocker->RemoteCursors())), 1);
  EXPECT_EQ(answer(Message(Code("cfre"), desktop_driver::Words({9}))).data, desktop_driver::Words({0}));
  EXPECT_EQ(query(), 1);
  // Cursor 0 walks its three entries, then answers nil and stands at its end.
  EXPECT_EQ(answer(Message(Code("cnt "), desktop_driver::Words({0}))).data, desktop_driver::Words({3}));
  for (int i = 0; i < 3; ++i) {
    Parsed entry = answer(Message(Code(i == 0 ? "crsr" : "next"), desktop_driver::Words({0})));
    EXPECT_EQ(entry.command, Code("entr"));
    RefVar read(ReadBack(entry));
    EXPECT_EQ(GetSlot(read, "n"), MAKEINT(i));
  }
  Parsed past = answer(Message(Code("next"), desktop_driver::Words({0})));
  EXPECT_EQ(ReadBack(past), NILREF);
  EXPECT_EQ(answer(Message(Code("whch"), desktop_driver::Words({0}))).data, desktop_driver::Words({2}));
  EXPECT_EQ(answer(Message(Code("rset"), desktop_driver::Words({0}))).data, desktop_driver::Words({0}));
  Parsed moved = answer(Message(Code("move"), desktop_driver::Words({0, 2})));
  EXPECT_EQ(GetSlot(RefVar(ReadBack(moved)), "n"), MAKEINT(2));
  Thrown thrown = Catch([&] { Dispatch(Message(Code("next"), desktop_driver::Words({7}))); });
  EXPECT_EQ(thrown.code, kDockErrNoSuchCursor);
  // Entries by id: exactly that id, never a neighbour.
  Parsed byId = answer(Message(Code("rete"), desktop_driver::Words({static_cast<uint32_t>(ids[1])})));
  EXPECT_EQ(byId.command, Code("entr"));
  EXPECT_EQ(GetSlot(RefVar(ReadBack(byId)), "n"), MAKEINT(1));
  Parsed asChange = answer(Message(Code("rcen"), desktop_driver::Words({static_cast<uint32_t>(ids[2])})));
  EXPECT_EQ(asChange.command, Code("cent"));
  thrown = Catch(
      [&] { Dispatch(Message(Code("rete"), desktop_driver::Words({static_cast<uint32_t>(ids[2] + 5)}))); });
  EXPECT_EQ(thrown.code, kDockErrNoEntry);
  // A missing soup answers -28015 and leaves no soup current: a query without a name then fails.
  SetSlot(request, "soupName", String("Missing"));
  Parsed missing = answer(WrittenObjectMessage(Code("qury"), request));
  EXPECT_EQ(missing.data, desktop_driver::Words({static_cast<uint32_t>(kDockErrNoCurrentStore)}));
  SetSlot(request, "soupName", String(""));
  thrown = Catch([&] { Dispatch(WrittenObjectMessage(Code("qury"), request)); });
  EXPECT_EQ(thrown.code, kDockErrNoCurrentSoup);
}

// Restoring entries: 'csop' makes the soup, 'auni' keeps ids, 'adde' answers new ids and skips
// duplicates under the duplicate test, 'cent' replaces, 'dele' removes what the data names, 'esou'
// empties; each change is recorded for the scripts.
TEST_F(DockingStoresTest, EntriesAreRestoredAndTheChangesRecorded) {
  fDocker->SetStoreToDefault();
  auto answer = [&](const Bytes& message) {
    Dispatch(message);
    std::vector<Parsed> sent = Sent();
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? Parsed{} : sent[0];
  };
  // 'csop': the name's length and the name, then the index descriptions.
  RefVar indexes(MakeArray(0));
  RefVar byName(IndexSpec("name", "string"));
  AddArraySlot(indexes, byName);
  Bytes name = SoupName("Cards", true);
  Bytes data = desktop_driver::Words({static_cast<uint32_t>(name.size())});
  data.insert(data.end(), name.begin(), name.end());
  while (data.size() % 4 != 0)
    data.push_back(0);
  {
    Bytes message = WrittenObjectMessage(Code("tmp "), indexes);
    const uint32_t length = GetWord(message, 12);
    data.insert(data.end(), message.begin() + 16, message.begin() + 16 + length);
  }
  EXPECT_EQ(answer(Message(Code("csop"), data)).data, desktop_driver::Words({0}));
  ASSERT_TRUE(NOTNIL(fDocker->CurrentSoup()));
  RefVar soup(fDocker->CurrentSoup());

  auto entry = [&](const char* text, long n) {
    RefVar frame(AllocateFrame());
    SetSlot(frame, "name", String(text));
    SetSlot(frame, "n", MAKEINT(n));
    return frame;
  };
  // 'auni' keeps the id it is given.
  RefVar kept(entry("ann", 1));
  SetSlot(kept, "_uniqueID", MAKEINT(40));
  EXPECT_EQ(answer(WrittenObjectMessage(Code("auni"), kept)).data, desktop_driver::Words({0}));
  RefVar stored(fDocker->GetEntryFromID(40));
  ASSERT_TRUE(IsFrame(stored));
  EXPECT_EQ(Text(GetSlot(stored, "name")), "ann");
  // 'adde' answers the new id.
  Parsed added = answer(WrittenObjectMessage(Code("adde"), entry("bob", 2)));
  EXPECT_EQ(added.command, Code("adid"));
  const uint32_t bobId = GetWord(added.data, 0);
  EXPECT_NE(bobId, 0xFFFFFFFFu);
  // With the duplicate test on, an equal entry is skipped (-1) and records nothing.
  fDocker->SetDuplicateTest(true);
  gChanges.clear();
  Parsed skipped = answer(WrittenObjectMessage(Code("adde"), entry("bob", 2)));
  EXPECT_EQ(GetWord(skipped.data, 0), 0xFFFFFFFFu);
  EXPECT_TRUE(gChanges.empty());
  Parsed fresh = answer(WrittenObjectMessage(Code("adde"), entry("cy", 3)));
  EXPECT_NE(GetWord(fresh.data, 0), 0xFFFFFFFFu);
  EXPECT_EQ(gChanges, (std::vector<std::string>{"Cards added 1"}));
  fDocker->SetDuplicateTest(false);
  // 'cent' replaces the stored entry with the same id.
  RefVar changed(entry("bob", 20));
  SetSlot(changed, "_uniqueID", MAKEINT(static_cast<long>(bobId)));
  SetSlot(changed, "_modTime", MAKEINT(5));
  EXPECT_EQ(answer(WrittenObjectMessage(Code("cent"), changed)).data, desktop_driver::Words({0}));
  RefVar bob(fDocker->GetEntryFromID(bobId));
  EXPECT_EQ(GetSlot(bob, "n"), MAKEINT(20));
  // 'dele' with a count above the ids the data holds removes those present only.
  gChanges.clear();
  EXPECT_EQ(answer(Message(Code("dele"), desktop_driver::Words({5, 40, 9999}))).data,
            desktop_driver::Words({0}));
  EXPECT_EQ(fDocker->GetEntryFromID(40), NILREF);
  EXPECT_EQ(gChanges, (std::vector<std::string>{"Cards deleted 1"}));
  EXPECT_TRUE(pipe.input.empty());
  // 'sver' of 4 bytes; 'esou' empties the soup.
  EXPECT_EQ(answer(Message(Code("sver"), desktop_driver::Words({2}))).data, desktop_driver::Words({0}));
  EXPECT_EQ(fDocker->SourceVersion(), 2);
  gChanges.clear();
  EXPECT_EQ(answer(Message(Code("esou"))).data, desktop_driver::Words({0}));
  EXPECT_EQ(fDocker->GetEntryFromID(bobId), NILREF);
  EXPECT_EQ(gChanges, (std::vector<std::string>{"Cards emptied 1"}));
  EXPECT_TRUE(IsArray(RefVar(fDocker->GetSyncChanges())));
}

}  // namespace docking_stores_test
