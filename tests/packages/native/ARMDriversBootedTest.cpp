// ARM-coded drivers in a booted world, arriving in packages through the package manager: the RAM store
// (arm-ram-store.s) answering the store interface as the host store does, entering the storage manager
// through its view as a card's store driver, made by the running manager for a card and mounted; the
// storage manager's view written by ARM code; the card handler (arm-card-handler.s) recognising a card
// for the card server, taking its socket's interrupt and going with the card; the ATA driver
// (arm-ata-driver.s) moving the sectors of the server's card as the built-in driver does.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "cards-sound/cards/CardHandler.h"
#include "cards-sound/cards/CardInformation.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/ATASimple.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/NameServer.h"
#include "objects/ObjectSystem.h"
#include "packages/CardPartHandler.h"
#include "packages/PackageClient.h"
#include "packages/ProtocolParts.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "packages/native/NativeCalls.h"
#include "soups/CursorNatives.h"
#include "soups/PlainSoups.h"
#include "soups/SoupSlots.h"
#include "soups/StoreFrames.h"
#include "soups/StoreMethods.h"
#include "soups/StoreSoups.h"
#include "soups/UnionSoups.h"
#include "soups/compression/Compression.h"
#include "stores/StoreManager.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/objects/ObjectBuilders.h"
#include "tests/objects/ObjectTestSupport.h"
#include "tests/packages/PackageBuilder.h"
#include "tests/packages/PackageHookScope.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/TaskBodies.h"

namespace arm_drivers_booted_test {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    uint8_t buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);
  }
  return bytes;
}

std::vector<uint8_t> StoreProgram() {
#ifdef VELTOR_ARM_STORE_PROGRAM
  return ReadBytes(VELTOR_ARM_STORE_PROGRAM);
#else
  return {};
#endif
}

std::vector<uint8_t> CardProgram(const char* name) {
#ifdef VELTOR_ARM_CARD_PROGRAMS_DIR
  return ReadBytes(std::string(VELTOR_ARM_CARD_PROGRAMS_DIR) + "/" + name + ".bin");
#else
  (void)name;
  return {};
#endif
}

constexpr unsigned long kProtocolFlags = 0x110;  // a protocol part, auto-load, auto-copy
constexpr unsigned long kHandlerFlags = 0x192;   // raw, notify, auto-load, auto-copy

TestPart Part(unsigned long type, unsigned long flags, std::vector<uint8_t> data) {
  TestPart part;
  part.type = type;
  part.flags = flags;
  part.data = std::move(data);
  return part;
}

std::vector<uint8_t> Package(const std::u16string& name, std::vector<TestPart> parts) {
  TestPackage package;
  package.name = name;
  package.parts = std::move(parts);
  return BuildPackage(package).bytes;
}

// The native-code installations the system world makes at its start.
void InstallNativeDrivers() {
  InstallARMProtocols();
  InstallARMCardHandlers();
  InstallARMPSSManager();
  InstallARMStores();
}

// Installs a package from memory; its id, 0 when it failed.
unsigned long Install(std::vector<uint8_t>& image) {
  unsigned long id = 0;
  testing::internal::CaptureStderr();
  const long result = LoadPackage(reinterpret_cast<char*>(image.data()), SourceType{1, 0}, &id);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  return result == 0 ? id : 0;
}

// The trace without the lines every booted world records around its body.
std::vector<std::string> Lines(const KernelWorldResult& result) {
  return card_server_world::Lines(result);
}

#define NEED_ARM_TOOLS(bytes) \
  if ((bytes).empty()) GTEST_SKIP() << "the ARM cross tools are missing"

// ----- The RAM store -----

// One step of the store interface, run alike on the ARM store and the host store. Objects are named
// by the order in which the steps made them.
enum class Op {
  kMake,
  kMakeWith,
  kWithin,
  kWrite,
  kReplace,
  kRead,
  kResize,
  kSize,
  kDelete,
  kSeparatelyAbort,
  kOwns,
  kLock,
  kUnlock,
  kAbort
};
struct StoreStep {
  Op op;
  int object;
  long offset;        // or the size of an object made or resized
  const char* bytes;  // written, or read back when the step answers 0
  long length;        // of the bytes; the size or ownership a query expects
  long result;
};

constexpr long kOut = kStoreErrOutOfObject;
// An object that was deleted: the host store says so; the RAM store knows it no more than an id it
// never handed out.
constexpr long kGone = 1;

const StoreStep kStoreSteps[] = {
    {Op::kMake, 0, 5, nullptr, 0, 0},
    {Op::kWrite, 0, 0, "hello", 5, 0},
    {Op::kRead, 0, 1, "ello", 4, 0},
    {Op::kRead, 0, 2, nullptr, 4, kOut},
    {Op::kRead, 0, -1, nullptr, 2, kOut},
    {Op::kRead, 0, 0, nullptr, -1, kOut},
    {Op::kWrite, 0, 3, "xyz", 3, kOut},
    // Growing keeps the bytes and clears the new ones; shrinking cuts them.
    {Op::kResize, 0, 9, nullptr, 0, 0},
    {Op::kSize, 0, 0, nullptr, 9, 0},
    {Op::kRead, 0, 0, "hello\0\0\0\0", 9, 0},
    {Op::kResize, 0, 2, nullptr, 0, 0},
    {Op::kRead, 0, 0, nullptr, 3, kOut},
    {Op::kRead, 0, 0, "he", 2, 0},
    {Op::kMakeWith, 1, 0, "abcdefgh", 8, 0},
    {Op::kRead, 1, 4, "efgh", 4, 0},
    // A transaction aborted: its write, new object, deletion and resize are undone.
    {Op::kLock, 0, 0, nullptr, 0, 0},
    {Op::kWrite, 1, 0, "ABCD", 4, 0},
    {Op::kMake, 2, 3, nullptr, 0, 0},
    {Op::kDelete, 0, 0, nullptr, 0, 0},
    {Op::kResize, 1, 12, nullptr, 0, 0},
    {Op::kRead, 1, 0, "ABCDefgh\0\0\0\0", 12, 0},
    {Op::kAbort, 0, 0, nullptr, 0, 0},
    {Op::kRead, 1, 0, "abcdefgh", 8, 0},
    {Op::kSize, 1, 0, nullptr, 8, 0},
    {Op::kOwns, 2, 0, nullptr, 0, 0},
    {Op::kOwns, 0, 0, nullptr, 1, 0},
    {Op::kRead, 0, 0, "he", 2, 0},
    // The last unlock commits: an abort after it changes nothing; an inner unlock commits nothing.
    {Op::kLock, 0, 0, nullptr, 0, 0},
    {Op::kLock, 0, 0, nullptr, 0, 0},
    {Op::kWrite, 1, 0, "WXYZ", 4, 0},
    {Op::kMake, 3, 2, nullptr, 0, 0},
    {Op::kUnlock, 0, 0, nullptr, 0, 0},
    {Op::kUnlock, 0, 0, nullptr, 0, 0},
    {Op::kAbort, 0, 0, nullptr, 0, 0},
    {Op::kRead, 1, 0, "WXYZefgh", 8, 0},
    {Op::kOwns, 3, 0, nullptr, 1, 0},
    {Op::kLock, 0, 0, nullptr, 0, 0},
    {Op::kLock, 0, 0, nullptr, 0, 0},
    {Op::kWrite, 1, 0, "1234", 4, 0},
    {Op::kUnlock, 0, 0, nullptr, 0, 0},
    {Op::kAbort, 0, 0, nullptr, 0, 0},
    {Op::kRead, 1, 0, "WXYZ", 4, 0},
    // A deleted object is no object.
    {Op::kDelete, 1, 0, nullptr, 0, 0},
    {Op::kOwns, 1, 0, nullptr, 0, 0},
    {Op::kRead, 1, 0, nullptr, 1, kGone},
    {Op::kWrite, 1, 0, "x", 1, kGone},
    {Op::kDelete, 1, 0, nullptr, 0, kGone},
    {Op::kSize, 1, 0, nullptr, 0, kGone},
    // An object of a separate transaction aborted on its own.
    {Op::kWithin, 4, 3, nullptr, 0, 0},
    {Op::kSize, 4, 0, nullptr, 3, 0},
    {Op::kSeparatelyAbort, 4, 0, nullptr, 0, 0},
    {Op::kOwns, 4, 0, nullptr, 0, 0},
    {Op::kOwns, 3, 0, nullptr, 1, 0},
    // Replacing an object's bytes gives it their size; an abort puts the old bytes back.
    {Op::kReplace, 3, 0, "replaced", 8, 0},
    {Op::kSize, 3, 0, nullptr, 8, 0},
    {Op::kRead, 3, 0, "replaced", 8, 0},
    {Op::kLock, 0, 0, nullptr, 0, 0},
    {Op::kReplace, 3, 0, "new", 3, 0},
    {Op::kRead, 3, 0, "new", 3, 0},
    {Op::kRead, 3, 0, nullptr, 4, kOut},
    {Op::kAbort, 0, 0, nullptr, 0, 0},
    {Op::kRead, 3, 0, "replaced", 8, 0},
    {Op::kReplace, 1, 0, "x", 1, kGone},
};

// Runs the steps on a formatted store, checking each against the table.
void RunStoreSteps(TStore* store, const char* name, long gone) {
  unsigned long ids[8] = {};
  size_t index = 0;
  for (const StoreStep& step : kStoreSteps) {
    SCOPED_TRACE(std::string(name) + " step " + std::to_string(index++));
    unsigned long& id = ids[step.object];
    std::vector<char> buffer(1, 0);
    if (step.bytes != nullptr) buffer.assign(step.bytes, step.bytes + step.length);
    long result = 0;
    switch (step.op) {
      case Op::kMake:
        result = store->NewObject(step.offset, &id);
        break;
      case Op::kMakeWith:
        result = store->NewObject(buffer.data(), step.length, &id);
        break;
      case Op::kWithin:
        result = store->NewWithinTransaction(step.offset, &id);
        break;
      case Op::kWrite:
        result = store->Write(id, step.offset, buffer.data(), step.length);
        break;
      case Op::kReplace:
        result = store->ReplaceObject(id, buffer.data(), step.length);
        break;
      case Op::kRead: {
        std::vector<char> back(step.length > 0 ? static_cast<size_t>(step.length) : 1, '?');
        result = store->Read(id, step.offset, back.data(), step.length);
        if (result == 0 && step.bytes != nullptr) {
          EXPECT_EQ(std::string(back.data(), static_cast<size_t>(step.length)),
                    std::string(step.bytes, static_cast<size_t>(step.length)));
        }
        break;
      }
      case Op::kResize:
        result = store->SetObjectSize(id, step.offset);
        break;
      case Op::kSize: {
        long size = -1;
        result = store->GetObjectSize(id, &size);
        if (result == 0) {
          EXPECT_EQ(size, step.length);
        }
        break;
      }
      case Op::kDelete:
        result = store->DeleteObject(id);
        break;
      case Op::kSeparatelyAbort:
        result = store->SeparatelyAbort(id);
        break;
      case Op::kOwns:
        EXPECT_EQ(store->OwnsObject(id), step.length != 0);
        break;
      case Op::kLock:
        result = store->LockStore();
        break;
      case Op::kUnlock:
        result = store->UnlockStore();
        break;
      case Op::kAbort:
        result = store->Abort();
        break;
    }
    EXPECT_EQ(result, step.result == kGone ? gone : step.result);
  }
}

// What the soup "ARM soup" of a store frame holds: its one entry, or why there is none.
std::string SoupHolds(const RefVar& storeFrame) {
  std::string seen;
  const CaughtError caught = CatchError([&] {
    RefVar soup(StoreGetSoup(storeFrame, RefVar(MakeString("ARM soup"))));
    RefVar cursor(IsFrame(soup) ? Query(soup, RefVar(NILREF)) : NILREF);
    RefVar found(IsFrame(cursor) ? CursorEntry(cursor) : NILREF);
    if (!IsFrame(found)) {
      seen = IsFrame(soup) ? "no entry" : "no soup";
      return;
    }
    const Ref number = GetFrameSlotRef(found, Intern("number"));
    RefVar name(GetFrameSlotRef(found, Intern("name")));
    seen = "entry " + (ISINT(number) ? std::to_string(RINT(number)) : std::string("?"));
    if (IsString(name)) {
      const UniChar* characters = GetCString(name);
      seen += ' ';
      for (long k = 0; k < Length(name) / 2 && characters[k] != 0; ++k)
        seen.push_back(static_cast<char>(characters[k]));
    }
    if (CursorNext(cursor) != NILREF) seen += ", and more";
  });
  return caught.thrown ? caught.name + " " + std::to_string(caught.error) : seen;
}

// Mounts the store, makes a soup with one entry and flushes it; removes the store, registers it
// again and looks for the soup; removes it again. What the soup held after each mounting.
std::vector<std::string> SoupAcrossRemounting(TStore* store) {
  std::vector<std::string> seen;
  {
    RefVar frame(RegisterTStore(store));
    RefVar soup(StoreCreateSoup(frame, RefVar(MakeString("ARM soup")), RefVar(MakeArrayOfClassArray(0))));
    RefVar entry(AllocateFrame());
    SetSlot(entry, "name", RefVar(MakeString("kept")));
    SetSlot(entry, "number", MAKEINT(104));
    SoupAdd(soup, entry);
    StoreFlush(frame);
    seen.push_back(SoupHolds(frame));
  }
  RemoveTStore(store);
  {
    RefVar frame(RegisterTStore(store));
    seen.push_back(SoupHolds(frame));
  }
  RemoveTStore(store);
  return seen;
}

// The object system up, with what soups need; the world does the rest.
class ARMDriversBootedTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    InitObjects();
    SetRandomSignatureSeed(0x5EED0104);
    InitQueries();
  }
  void TearDown() override {
    for (Ref* prototype : {&Rstoreprototype, &Rstorepersistent, &Rplainsoupprototype, &Rplainsouppersistent,
                           &Rindexdescprototype, &Rcursorprototype, &Runionsoupprototype})
      *prototype = NILREF;
    GC();
    ObjectSystemTest::TearDown();
  }
};

TEST_F(ARMDriversBootedTest, TheRamStoreOfAPackageAnswersTheStoreInterfaceAsTheHostStoreDoes) {
  NEED_ARM_TOOLS(StoreProgram());
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    InstallNativeDrivers();
    std::vector<uint8_t> image = Package(u"armstore:TEST", {Part(0, kProtocolFlags, StoreProgram())});
    const unsigned long id = Install(image);
    ASSERT_NE(id, 0u);
    TStore* arm = TStore::New("TARMRamStore");
    ASSERT_NE(arm, nullptr);
    EXPECT_NE(dynamic_cast<TStoreARM*>(arm), nullptr);
    HostStorePtr host = MakeHostStore();
    for (TStore* store : {arm, static_cast<TStore*>(host.get())}) {
      ASSERT_EQ(store->Format(), 0);
      RunStoreSteps(store, store == arm ? "ARM store" : "host store",
                    store == arm ? kStoreErrNoSuchObject : kStoreErrObjectDeleted);
    }
    arm->Delete();
    EXPECT_EQ(RemovePackage(id), 0);
    KernelTrace("done");
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), std::vector<std::string>{"done"});
}

// A card's store driver in ARM code enters its store in the storage manager's view; the host finds it
// there and initialises it as a card store; cleared by the ARM code, the slot holds no store.
TEST_F(ARMDriversBootedTest, AnARMStoreEntersTheStorageManagerThroughItsView) {
  NEED_ARM_TOOLS(StoreProgram());
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    InstallNativeDrivers();
    auto manager = std::make_unique<TPSSManager>();
    gPSSManager = manager.get();
    std::vector<uint8_t> image = Package(u"cardstore:TEST", {Part(0, kProtocolFlags, StoreProgram())});
    const unsigned long id = Install(image);
    ASSERT_NE(id, 0u);
    TStore* store = TStore::New("TARMRamStore");
    ASSERT_NE(store, nullptr);

    const unsigned int enter[2] = {0, 1};
    EXPECT_EQ(ARMCallSlot(store, 46, enter, 2), 0u);
    TStore* stores[kMaxStoresPerCardSlot] = {};
    ASSERT_EQ(PSSCardSlotStores(0, stores), 1);
    EXPECT_EQ(stores[0], store);
    EXPECT_EQ(manager->SlotCount(), 1);
    EXPECT_EQ(manager->Slot(0).state, 4);
    SPSSStoreInfo* info = PSSStoreInfo(store);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->storeType, 0x7372616Du);
    EXPECT_EQ(info->socket, 0u);
    EXPECT_EQ(info->store, reinterpret_cast<uintptr_t>(store));

    // Initialised as a card store, formatted as a card inserted to be formatted is.
    gFormatCardsWhenInserted = 1;
    unsigned char ready = 0;
    EXPECT_EQ(InitializeCardStore(info, &ready), 0);
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(StoreInfoInitialised(*info));
    unsigned long root = 0;
    EXPECT_EQ(store->GetRootId(&root), 0);
    EXPECT_NE(root, 0u);

    // Cleared again by the ARM code: the slot holds no store.
    const unsigned int leave[2] = {0, 0};
    EXPECT_EQ(ARMCallSlot(store, 46, leave, 2), 0u);
    EXPECT_EQ(PSSCardSlotStores(0, stores), 0);
    EXPECT_EQ(manager->Slot(0).state, 0);
    store->Delete();
    gPSSManager = nullptr;
    EXPECT_EQ(RemovePackage(id), 0);
    KernelTrace("done");
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), std::vector<std::string>{"done"});
}

// The storage manager running with the main world and the card server as ports of the test's own: a
// card announced with a store of the device type 'sram' gets the package's ARM store, wrapped in a
// locked store; answered as the main world does, the store is initialised, formatted and mounted, and
// a soup made on it holds its entry, and holds it still when the store is removed and registered
// again, as a host store's does; pulled, the store goes.
TEST_F(ARMDriversBootedTest, TheStorageManagerMakesACardsStoreOfTheARMClassAndItIsMounted) {
  NEED_ARM_TOOLS(StoreProgram());
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest([] {
    InstallNativeDrivers();
    std::vector<uint8_t> image = Package(u"cardstore:TEST", {Part(0, kProtocolFlags, StoreProgram())});
    const unsigned long id = Install(image);
    ASSERT_NE(id, 0u);
    TUPort mainWorld, cardServer;
    ASSERT_EQ(mainWorld.Init(), 0);
    ASSERT_EQ(cardServer.Init(), 0);
    TUNameServer names;
    ASSERT_EQ(names.RegisterName("velt", "TUPort", mainWorld.GetId(), 0), 0);
    ASSERT_EQ(names.RegisterName("cdsv", "TUPort", cardServer.GetId(), 0), 0);
    gNumberOfHWSockets = 2;
    ASSERT_EQ(StartPSSManager(), 0);
    unsigned long managerPort = 0, spec = 0;
    ASSERT_EQ(names.Lookup("pssm", "TUPort", &managerPort, &spec), 0);
    auto ask = [&](unsigned long code) {
      TStoreCardMessage message;
      message.MessageStuff(code, 0, 0);
      TStoreCardMessage reply;
      unsigned long size = 0;
      TUPort manager(managerPort);
      const long sent = manager.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &message,
                                           sizeof message, 0, 0, 0, &reply, sizeof reply);
      manager.DetachId();
      return sent != 0 ? sent : static_cast<long>(reply.fCode);
    };
    // Answers the registration event waiting at the main world's port, initialising its stores.
    auto answer = [&](unsigned long code) {
      alignas(8) unsigned char buffer[512];
      unsigned long size = 0;
      TUMsgToken token;
      ASSERT_EQ(mainWorld.Receive(&size, buffer, sizeof buffer, &token, nullptr, 0, kMsgFilterAny, 1), 0);
      auto* event = reinterpret_cast<TNewStoreEvent*>(buffer);
      EXPECT_EQ(event->fCode, code);
      if (code == kNewStoreCode) {
        unsigned char ready = 0;
        ASSERT_NE(event->fStores[0].info, nullptr);
        EXPECT_EQ(InitializeCardStore(event->fStores[0].info, &ready), 0);
        EXPECT_EQ(ready, 1);
      }
      EXPECT_EQ(token.ReplyRPC(event, sizeof(TNewStoreEvent), 0), 0);
      ask(0);  // the manager has taken the answer
    };

    TStoreCardMessage notice;
    notice.fEventID = kSystemEventId;
    notice.MessageStuff(kSysEvent_NewCard, 0, 0);
    notice.fStores[0].type = 0x7372616D;  // 'sram'
    notice.fStores[0].size = 65536;
    notice.fStores[0].initSize = 65536;
    TSendSystemEvent sender(kSysEvent_NewCard);
    ASSERT_EQ(sender.Init(), 0);
    ASSERT_EQ(sender.SendSystemEvent(&notice, sizeof notice), 0);
    ask(0);
    gFormatCardsWhenInserted = true;
    answer(kNewStoreCode);
    TStore* stores[kMaxStoresPerCardSlot] = {};
    ASSERT_EQ(PSSCardSlotStores(0, stores), 1);
    TStore* locked = stores[0];
    SPSSStoreInfo* info = PSSStoreInfo(locked);
    ASSERT_NE(info, nullptr);
    auto* arm = dynamic_cast<TStoreARM*>(reinterpret_cast<TStore*>(static_cast<uintptr_t>(info->store)));
    ASSERT_NE(arm, nullptr);
    KernelTrace("state %ld, the card's store %s, kind %s", gPSSManager->Slot(0).state, arm->StoreKind(),
                locked != arm ? "locked apart" : "not locked");

    // Mounted: a soup made on the store holds its entry, and still holds it when the store is
    // removed and registered again, as on a host store.
    InitializeCompression();
    for (const std::string& line : SoupAcrossRemounting(locked))
      KernelTrace("ARM store: %s", line.c_str());
    HostStorePtr host = MakeHostStore();
    ASSERT_EQ(host->Format(), 0);
    for (const std::string& line : SoupAcrossRemounting(host.get()))
      KernelTrace("host store: %s", line.c_str());

    // Pulled: deregistered, then released.
    KernelTrace("card gone %ld", ask(kCardGone));
    answer(kRemoveStoreCode);
    KernelTrace("state %ld, stores %d", gPSSManager->Slot(0).state, PSSCardSlotStores(0, stores));
    EXPECT_EQ(RemovePackage(id), 0);
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result),
            (std::vector<std::string>{"state 4, the card's store ARM RAM store, kind locked apart",
                                      "ARM store: entry 104 kept", "ARM store: entry 104 kept",
                                      "host store: entry 104 kept", "host store: entry 104 kept",
                                      "card gone 2", "state 0, stores 0"}))
      << result.errors;
}

// ----- The storage manager's view -----

// ARM routines that store their second argument at their first: a word and a byte.
unsigned int Writer(unsigned int store) {
  const unsigned int address = ARMAlloc(8, true);
  ARMWrite32(address, store);
  ARMWrite32(address + 4, 0xE1A0F00E);  // mov pc, lr
  return address;
}

struct ViewWrite {
  unsigned int offset;
  int width;
  unsigned int value;
  std::string trace;  // what the write prints with the trace on: the manager call it makes
  bool taken;
  const char* after;  // the manager's slot count, slot states and slot 1's store 2 afterwards
};

std::string Refused(unsigned int offset, int width) {
  char line[160];
  std::snprintf(line, sizeof line,
                "[armpss] the ARM code wrote  +%#x (%d bytes) of the PSS manager: not presented (NOT YET)\n",
                offset, width);
  return line;
}

std::string ManagerState(TPSSManager& manager) {
  const SPSSStoreInfo& info = manager.Slot(1).stores[2];
  char line[160];
  std::snprintf(line, sizeof line, "count %d, states %ld %ld %ld %ld, store %llx/%llu/%d",
                manager.SlotCount(), manager.Slot(0).state, manager.Slot(1).state, manager.Slot(2).state,
                manager.Slot(3).state, static_cast<unsigned long long>(info.storeType),
                static_cast<unsigned long long>(info.socket), StoreInfoInitialised(info) ? 1 : 0);
  return line;
}

TEST_F(ARMDriversBootedTest, TheViewTakesTheARMCodesWritesAsManagerCalls) {
  KernelWorldResult result = RunBootedTest([] {
    ::setenv("VELTOR_TRACE_ARMPROTOCOLS", "1", 1);
    InstallNativeDrivers();
    ::unsetenv("VELTOR_TRACE_ARMPROTOCOLS");
    auto manager = std::make_unique<TPSSManager>();
    gPSSManager = manager.get();
    const unsigned int word = Writer(0xE5801000);  // str r1, [r0]
    const unsigned int byte = Writer(0xE5C01000);  // strb r1, [r0]
    const unsigned int view = ARMPSSManagerView();
    constexpr unsigned int kSlot1 = 776 + 508;
    constexpr unsigned int kRecord = kSlot1 + 188 + 80 * 2;  // slot 1, store 2

    constexpr const char* kEmpty = "count 2, states 0 0 0 0, store 0/0/0";
    constexpr const char* kStates = "count 2, states 4 0 0 8, store 0/0/0";
    constexpr const char* kHeld = "count 2, states 4 0 0 8, store 1234/1/1";
    std::vector<ViewWrite> writes = {
        {772, 4, 2, "[armpss] slot count 2\n", true, kEmpty},
        {772, 4, 5, Refused(772, 4), false, kEmpty},
        {776, 4, 4, "[armpss] slot 0 state 4\n", true, "count 2, states 4 0 0 0, store 0/0/0"},
        {kSlot1, 4, 9, Refused(kSlot1, 4), false, "count 2, states 4 0 0 0, store 0/0/0"},
        {776 + 508 * 3, 4, 8, "[armpss] slot 3 state 8\n", true, kStates},
        {776 + 4, 4, 1, Refused(776 + 4, 4), false, kStates},
    };
    // A store record, word by word: nothing reaches the manager before its last byte.
    for (unsigned int k = 0; k < 20; ++k) {
      const unsigned int value = k == 12 ? 0x1234 : k == 6 ? 1 : k == 14 ? 0x00010000 : 0;
      writes.push_back({kRecord + 4 * k, 4, value, "", true, kStates});
    }
    char line[160];
    std::snprintf(line, sizeof line, "[armpss] slot 1 store 2: %08x (%p), type %08x, socket %u\n", 0u,
                  static_cast<void*>(nullptr), 0x1234u, 1u);
    writes.back().trace = line;
    writes.back().after = kHeld;
    // Zeros a byte at a time: the record is cleared at the last.
    for (unsigned int k = 0; k < 80; ++k)
      writes.push_back({kRecord + k, 1, 0, k == 79 ? "[armpss] slot 1 store 2 cleared\n" : "", true,
                        k == 79 ? kStates : kHeld});
    // A write that ends a record hands over what its staging holds.
    writes.push_back({kRecord + 80 + 76, 4, 0, "[armpss] slot 1 store 3 cleared\n", true, kStates});

    for (const ViewWrite& w : writes) {
      const unsigned int args[2] = {view + w.offset, w.value};
      testing::internal::CaptureStderr();
      TExceptionHandler handler;
      Exception* failed = handler.Run([&] { ARMCall(w.width == 4 ? word : byte, args, 2); });
      const std::string printed = testing::internal::GetCapturedStderr();
      EXPECT_EQ(failed == nullptr, w.taken) << w.offset;
      if (w.taken) {
        EXPECT_EQ(printed, w.trace) << w.offset;
      } else {
        EXPECT_NE(printed.find(w.trace), std::string::npos) << printed;
      }
      EXPECT_EQ(ManagerState(*manager), w.after) << w.offset << " " << w.width;
    }
    gPSSManager = nullptr;
    KernelTrace("%zu writes", writes.size());
  });
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result), std::vector<std::string>{"107 writes"});
}

// ----- The card handler and the ATA driver -----

constexpr unsigned long kSectors = 64;

uint8_t PatternByte(unsigned long sector, unsigned long index) {
  return static_cast<uint8_t>(sector * 11 + index * 5 + 3);
}

std::vector<uint8_t> PatternDisk() {
  std::vector<uint8_t> disk(kSectors * 512);
  for (unsigned long s = 0; s < kSectors; ++s)
    for (unsigned long i = 0; i < 512; ++i)
      disk[s * 512 + i] = PatternByte(s, i);
  return disk;
}

// A fixed disk made by "ARMTEST" with an ATA interface and one memory configuration (index 1) whose
// registers lie at 0x200.
const std::vector<uint8_t> kARMTestATACIS = {
    0x01, 0x03, 0xD1, 0x01, 0xFF,  // a device
    0x15, 0x10, 0x04, 0x01, 'A',  'R',  'M',  'T',  'E', 'S', 'T', 0, 'D', 'I', 'S', 'K', 0, 0xFF,  // maker
    0x1A, 0x05, 0x01, 0x01, 0x00, 0x02, 0x0F,        // configuration
    0x1B, 0x03, 0xC1, 0x00, 0x00,                    // entry 1, memory
    0x21, 0x02, 0x04, 0x01, 0x22, 0x02, 0x01, 0x01,  // fixed disk, ATA
    0xFF};

// Waits up to `seconds` for the condition, polling every 100 ms of the world's clock.
template <class Condition>
bool WaitFor(Condition condition, int seconds) {
  for (int i = 0; i < 10 * seconds; ++i) {
    if (condition()) return true;
    Sleep(368640);
  }
  return condition();
}

bool Listed(unsigned long socket, const TClassInfo* record) {
  CList* list = gSocketStates[socket]->handlerList;
  for (long i = 0; i < list->Count(); ++i)
    if (list->At(i) == record) return true;
  return false;
}

TEST_F(ARMDriversBootedTest, TheARMCardHandlerServesTheCardServerAndItsATADriverMovesTheSectors) {
  NEED_ARM_TOOLS(CardProgram("arm-card-handler"));
  PackageHookScope hooks;
  KernelWorldResult result = RunBootedTest(
      [] {
        InstallNativeDrivers();
        HostCardResetSockets();
        ASSERT_EQ(StartCardServer(), 0);
        ASSERT_NE(gCardPartHandler, nullptr);
        TUPort script;
        ASSERT_EQ(script.Init(), 0);
        ASSERT_EQ(card_server_world::Ask(kCardMsgScriptPort, 0, script.GetId()).fCode, kCardMsgDone);

        // The package brings both drivers as protocol parts and names the handler in a card handler
        // part, as a card's package does.
        const std::vector<uint8_t> handler = CardProgram("arm-card-handler");
        std::vector<uint8_t> image =
            Package(u"armcard:TEST",
                    {Part(0, kProtocolFlags, handler), Part(0, kProtocolFlags, CardProgram("arm-ata-driver")),
                     Part(TestCode("cdhl"), kHandlerFlags, handler)});
        const unsigned long id = Install(image);
        ASSERT_NE(id, 0u);
        const TClassInfo* handlerClass = ProtocolStandInFor("TARMTestCardHandler", "TCardHandler");
        const TClassInfo* ataClass = ProtocolStandInFor("TARMTestATA", "TATA");
        ASSERT_NE(handlerClass, nullptr);
        ASSERT_NE(ataClass, nullptr);
        KernelTrace("listed for socket 0 %d, socket 1 %d", Listed(0, handlerClass), Listed(1, handlerClass));

        card_image_files::TemporaryCardFile file("armcard");
        ASSERT_TRUE(file.Write(PatternDisk(), kARMTestATACIS, "disk", card_image_files::kTypeATA));
        ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
        TCardSocketState* state = gSocketStates[0];
        const bool used = WaitFor([state] { return state->handler != nullptr; }, 5);
        KernelTrace("recognised %d as %s, an ARM handler %d", used, state->cardName,
                    dynamic_cast<TCardHandlerARM*>(state->handler) != nullptr);
        ASSERT_TRUE(used);
        TCardHandler* cardHandler = state->handler;
        KernelTrace("powered %d", CardVccIsOn(0));

        // The card's interrupt reaches the ARM handler through the socket.
        const unsigned long before = cardHandler->CardStatus() >> 8;
        HostCardSocketIREQ(0);
        const bool interrupted = WaitFor([&] { return (cardHandler->CardStatus() >> 8) > before; }, 5);
        KernelTrace("interrupted %d, status %lx", interrupted,
                    (cardHandler->CardStatus() - (before << 8)) & 0xFFF);

        // The ARM ATA driver and the built-in one on the server's socket and card.
        TCardSocket* socket = RegisteredCardSocket(0);
        ASSERT_NE(socket, nullptr);
        ASSERT_NE(state->card, nullptr);
        auto* driver = static_cast<TATA*>(ataClass->New());
        ASSERT_NE(driver, nullptr);
        EXPECT_NE(dynamic_cast<TATAARM*>(driver), nullptr);
        ASSERT_EQ(driver->Initialize(socket, state->card, 0), 0);
        TATASimple simple;
        simple.New();
        ASSERT_EQ(simple.Initialize(socket, state->card, 0), 0);
        std::vector<uint8_t> armRead(4 * 512), simpleRead(4 * 512);
        EXPECT_EQ(driver->Read(armRead.data(), 9, 4, 0x20, 0), 0);
        EXPECT_EQ(simple.Read(simpleRead.data(), 9, 4, 0x20, 0), 0);
        EXPECT_EQ(armRead, simpleRead);
        EXPECT_EQ(armRead[512 + 7], PatternByte(10, 7));
        std::vector<uint8_t> written(3 * 512);
        for (size_t i = 0; i < written.size(); ++i)
          written[i] = static_cast<uint8_t>(i * 17 + 1);
        EXPECT_EQ(driver->Write(written.data(), 50, 3, 0x30, 0), 0);
        std::vector<uint8_t> back(3 * 512);
        EXPECT_EQ(simple.Read(back.data(), 50, 3, 0x20, 0), 0);
        EXPECT_EQ(back, written);
        EXPECT_EQ(simple.Write(simpleRead.data(), 20, 4, 0x30, 0), 0);
        EXPECT_EQ(driver->Read(armRead.data(), 20, 4, 0x20, 0), 0);
        EXPECT_EQ(armRead, simpleRead);
        driver->Delete();
        KernelTrace("card memory regions %zu", ARMCardRegionCount(0));
        const unsigned int cardMirror = ARMCardMirror(state->card);

        // Pulled: the handler's services go, and so do the regions of its card's memory.
        HostCardRemove(0);
        const bool gone = WaitFor(
            [&] { return state->handler == nullptr && ARMHostOf(cardMirror, kARMCardMirrorKind) == nullptr; },
            10);
        KernelTrace("gone %d, card memory regions %zu, card mirror kept %d", gone, ARMCardRegionCount(0),
                    ARMHostOf(cardMirror, kARMCardMirrorKind) != nullptr);
        EXPECT_EQ(RemovePackage(id), 0);
        KernelTrace("listed for socket 0 %d", Listed(0, handlerClass));
      },
      card_server_world::Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  EXPECT_EQ(Lines(result),
            (std::vector<std::string>{
                "listed for socket 0 1, socket 1 1", "recognised 1 as ARM test card, an ARM handler 1",
                "powered 1", "interrupted 1, status 101", "card memory regions 2",
                "gone 1, card memory regions 0, card mirror kept 0", "listed for socket 0 0"}));
}

}  // namespace arm_drivers_booted_test

#undef NEED_ARM_TOOLS
