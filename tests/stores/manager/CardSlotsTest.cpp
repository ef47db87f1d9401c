// The store manager's card slots, driven by message sequences. The main world ('velt') and the card
// server ('cdsv') are ports of the test's own: the test announces cards as the card server does, sends
// it card messages and answers the registration events as the main world does. Cards bring stores of
// a test kind ('tsto', a host store that knows its card by the card's memory base).
#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/Ports.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "stores/HostStore.h"
#include "stores/MuxStore.h"
#include "stores/StoreManager.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "stores/flash/FlashErrors.h"
#include "tests/stores/flash/CardFlashRig.h"
#include "tests/stores/flash/FlashStoreTestSupport.h"
#include "tests/support/TaskBodies.h"

namespace {

constexpr unsigned long kTestStoreType = AEventCode("tsto");
constexpr unsigned long kSameCard = 0x10000;  // the memory base of the card the stores are on
constexpr unsigned long kOtherCard = 0x20000;

class TTestCardStore : public THostStore {
 public:
  static const TClassInfo kClassInfo;
  bool IsSameStore(void* data, unsigned long) override { return data == reinterpret_cast<void*>(kSameCard); }
};
constinit const TClassInfo TTestCardStore::kClassInfo =
    MakeClassInfo<TTestCardStore>("TTestCardStore", "TStore", "tsto\0\0", kClassVersion1);

// The test's main world and card server around a running manager with two slots.
class SlotRig {
 public:
  SlotRig() {
    EXPECT_EQ(fMainWorld.Init(), 0);
    EXPECT_EQ(fCardServer.Init(), 0);
    EXPECT_EQ(fNames.RegisterName("velt", "TUPort", fMainWorld.GetId(), 0), 0);
    EXPECT_EQ(fNames.RegisterName("cdsv", "TUPort", fCardServer.GetId(), 0), 0);
    TTestCardStore::kClassInfo.Register();
    gNumberOfHWSockets = 2;
    EXPECT_EQ(StartPSSManager(), 0);
    unsigned long spec = 0;
    EXPECT_EQ(fNames.Lookup("pssm", "TUPort", &fManagerPort, &spec), 0);
    EXPECT_EQ(gPSSManager->SlotCount(), 2);
  }

  // Announces a card with `stores` stores of the test kind in the slot.
  void In(int slot, int stores) {
    TStoreCardMessage notice = Notice(slot);
    for (int k = 0; k < stores; ++k) {
      notice.fStores[k].type = kTestStoreType;
      notice.fStores[k].size = 65536;
      notice.fStores[k].initSize = 65536;
    }
    Announce(notice);
  }

  // Announces a flash card whose one store covers the whole flash.
  void InFlash(int slot, TFlashSeries2& flash) {
    TStoreCardMessage notice = Notice(slot);
    notice.fStores[0].type = kFlashCardSignature;
    notice.fStores[0].size = flash.GetTotalSize();
    notice.fStores[0].offset = flash.FlashStart() - gCardSockets[slot]->CommonMemBaseAddr();
    notice.fStores[0].initSize = flash.GetTotalSize();
    notice.fStores[0].description = reinterpret_cast<uintptr_t>(&flash);
    Announce(notice);
  }

  // A new-card notice as the card server broadcasts it: the card message itself as the system event.
  static TStoreCardMessage Notice(int slot) {
    TStoreCardMessage notice;
    notice.fEventID = kSystemEventId;
    notice.MessageStuff(kSysEvent_NewCard, static_cast<unsigned long>(slot), 0);
    return notice;
  }

  void Announce(TStoreCardMessage& notice) {
    TSendSystemEvent sender(kSysEvent_NewCard);
    EXPECT_EQ(sender.Init(), 0);
    EXPECT_EQ(sender.SendSystemEvent(&notice, sizeof notice), 0);
    Ask(0, 0);  // the manager has handled everything sent before
  }

  // A card message to the manager, answered at once; "code/error".
  std::string Ask(unsigned long code, int socket, unsigned long memoryBase = kSameCard) {
    TStoreCardMessage message;
    message.MessageStuff(code, static_cast<unsigned long>(socket), memoryBase);
    TStoreCardMessage reply;
    unsigned long replySize = 0;
    TUPort manager(fManagerPort);
    long result = manager.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &message,
                                     sizeof message, 0, 0, 0, &reply, sizeof reply);
    if (result != 0) return "send " + std::to_string(result);
    return std::to_string(reply.fCode) + "/" + std::to_string(reply.fResult);
  }

  // Card message 111, whose answer may come later: sent without waiting.
  void Ask111(int socket) {
    fAsync.emplace_back();
    Pending& pending = fAsync.back();
    pending.message.fCode = kCardGoneReplyReleased;
    pending.message.fSocket = static_cast<unsigned long>(socket);
    EXPECT_EQ(pending.async.Init(1), 0);
    TUPort manager(fManagerPort);
    EXPECT_EQ(manager.SendRPCGoo(pending.async.GetMsgId(), pending.async.GetReplyMemId(), nullptr,
                                 &pending.message, sizeof(TStoreCardMessage), 0, kSendAsync, 0,
                                 &pending.reply, sizeof(TStoreCardMessage)),
              0);
    Ask(0, 0);
  }

  // The answers of the 111 messages given so far, in order of sending: "code/error", or "pending".
  std::string Answers111() {
    std::string text;
    for (Pending& pending : fAsync) {
      if (!text.empty()) text += " ";
      text += pending.async.GetResult() == kMsgPending
                  ? "pending"
                  : std::to_string(pending.reply.fCode) + "/" + std::to_string(pending.reply.fResult);
    }
    return text;
  }

  // What reached the main world and the card server since the last look.
  std::string Mail() {
    std::string text;
    for (;;) {
      alignas(8) unsigned char buffer[512];
      unsigned long size = 0;
      TUMsgToken token;
      if (fMainWorld.Receive(&size, buffer, sizeof buffer, &token, nullptr, 0, kMsgFilterAny, 1) != 0) break;
      auto* event = reinterpret_cast<TNewStoreEvent*>(buffer);
      if (event->fCode == kCardSlotEventCode) {
        auto* card = reinterpret_cast<TCardSlotEvent*>(buffer);
        text += " velt:card/" + std::to_string(card->fSlot) + "/" + std::to_string(size);
        continue;
      }
      int slot = -1;
      if (event->fFirstInfo != nullptr) slot = static_cast<int>(event->fFirstInfo->socket);
      text += std::string(" velt:") + (event->fCode == kNewStoreCode ? "stor" : "rstr") + "/" +
              std::to_string(slot);
      fRegistrations.push_back({*event, token});
    }
    for (;;) {
      TStoreCardMessage message;
      unsigned long size = 0;
      if (fCardServer.Receive(&size, &message, sizeof message, nullptr, nullptr, 0, kMsgFilterAny, 1) != 0)
        break;
      text += " cdsv:" + std::to_string(message.fCode) + "/" + std::to_string(message.fSocket);
    }
    return text;
  }

  // Answers the oldest registration event as the main world does, initialising the stores it
  // registers unless told not to.
  void Reply(bool initialise = true) {
    Mail();
    if (fRegistrations.empty()) {
      ADD_FAILURE() << "no registration to answer";
      return;
    }
    Registration registration = fRegistrations.front();
    fRegistrations.pop_front();
    if (initialise && registration.event.fCode == kNewStoreCode) {
      for (SNewStoreEntry& entry : registration.event.fStores) {
        if (entry.info == nullptr) continue;
        unsigned char ready = true;
        EXPECT_EQ(InitializeCardStore(entry.info, &ready), 0);
      }
    }
    EXPECT_EQ(registration.token.ReplyRPC(&registration.event, sizeof registration.event, 0), 0);
    Ask(0, 0);
  }

  TStore* LockedStore(int slot) {
    TStore* stores[kMaxStoresPerCardSlot] = {};
    return PSSCardSlotStores(slot, stores) > 0 ? stores[0] : nullptr;
  }

  std::string States() {
    return std::to_string(gPSSManager->Slot(0).state) + std::to_string(gPSSManager->Slot(1).state);
  }

 private:
  struct Registration {
    TNewStoreEvent event;
    TUMsgToken token;
  };
  struct Pending {
    TUAsyncMessage async;
    TStoreCardMessage message;
    TStoreCardMessage reply;
  };

  TUPort fMainWorld;
  TUPort fCardServer;
  TUNameServer fNames;
  unsigned long fManagerPort = 0;
  std::deque<Registration> fRegistrations;
  std::deque<Pending> fAsync;
};

// Runs the steps; each gives a line: the step, the answer of a card message, what reached the main
// world and the card server, and the states of slots 0 and 1.
//   in<s>  a card with one store     bare<s>  a card without stores   reply  the main world answers
//   gone<s> message 51   same<s> / other<s> message 54 with the same or another card
//   lock<s> / unlock<s> the slot's locked store   set8<s> the slot's state set to 8
std::vector<std::string> RunSteps(const std::vector<std::string>& steps) {
  std::vector<std::string> lines;
  KernelWorldResult result = RunBootedTest([&] {
    SlotRig rig;
    for (const std::string& step : steps) {
      std::string name = step.substr(0, step.size() - 1);
      int slot = step.back() - '0';
      std::string answer;
      if (step == "reply") {
        rig.Reply();
      } else if (step == "rawreply") {
        rig.Reply(false);
      } else if (name == "in") {
        rig.In(slot, 1);
      } else if (name == "two") {
        rig.In(slot, 2);
      } else if (name == "bare") {
        rig.In(slot, 0);
      } else if (name == "gone") {
        answer = rig.Ask(kCardGone, slot);
      } else if (name == "same") {
        answer = rig.Ask(kCardIsSame, slot, kSameCard);
      } else if (name == "other") {
        answer = rig.Ask(kCardIsSame, slot, kOtherCard);
      } else if (name == "lock") {
        rig.LockedStore(slot)->LockStore();
      } else if (name == "unlock") {
        rig.LockedStore(slot)->UnlockStore();
      } else if (name == "set8") {
        HostDriverSetSlotState(slot, 8);
      } else if (name == "gone111_") {
        rig.Ask111(slot);
      } else {
        ADD_FAILURE() << "unknown step " << step;
      }
      std::string line = step + (answer.empty() ? "" : " =" + answer) + rig.Mail() + " | " + rig.States();
      KernelTrace("%s", line.c_str());
    }
    KernelTrace("111: %s", rig.Answers111().c_str());
  });
  EXPECT_TRUE(WorldPassed(result));
  for (const std::string& line : result.trace)
    if (line != "main: main" && line != "the run ended") lines.push_back(line);
  return lines;
}

struct SlotCase {
  const char* what;
  std::vector<std::string> steps;
  std::vector<std::string> expected;
};

const SlotCase kSlotCases[] = {
    {"a card is registered, pulled, deregistered and released",
     {"in0", "reply", "gone0", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "gone0 =2/0 velt:rstr/0 | 60", "reply cdsv:52/0 | 00",
      "111: "}},
    {"a card without stores leaves its slot empty and tells the main world",
     {"bare1"},
     {"bare1 velt:card/1/64 | 00", "111: "}},
    {"pulled while its registration is outstanding: 2, 3, then 5 and deregistered",
     {"in0", "gone0", "reply", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "gone0 =2/0 | 30", "reply velt:rstr/0 | 60", "reply cdsv:52/0 | 00",
      "111: "}},
    {"put back while its registration is outstanding and pulled again: 3 to 2",
     {"in0", "gone0", "same0", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "gone0 =2/0 | 30", "same0 =55/0 | 20", "reply | 40", "111: "}},
    {"a locked store keeps its card: 53, still registered",
     {"in0", "reply", "lock0", "gone0", "unlock0", "gone0", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "lock0 | 40", "gone0 =53/0 | 40", "unlock0 | 40",
      "gone0 =2/0 velt:rstr/0 | 60", "reply cdsv:52/0 | 00", "111: "}},
    {"a store never initialised keeps its card: 53",
     {"in0", "rawreply", "gone0"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "rawreply | 40", "gone0 =53/0 | 40", "111: "}},
    {"put back while deregistration is outstanding: 6 to 7, then 1 and registered again",
     {"in0", "reply", "gone0", "same0", "reply", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "gone0 =2/0 velt:rstr/0 | 60", "same0 =55/0 | 70",
      "reply velt:stor/0 | 20", "reply | 40", "111: "}},
    {"put back and pulled again while deregistration is outstanding: 7 to 6",
     {"in0", "reply", "gone0", "same0", "gone0", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "gone0 =2/0 velt:rstr/0 | 60", "same0 =55/0 | 70",
      "gone0 =2/0 | 60", "reply cdsv:52/0 | 00", "111: "}},
    {"another card, or a card in an empty slot, is not the same: 56, nothing changes",
     {"in0", "reply", "gone0", "other0", "other1", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "gone0 =2/0 velt:rstr/0 | 60", "other0 =56/0 | 60",
      "other1 =56/0 | 60", "reply cdsv:52/0 | 00", "111: "}},
    {"one registration at a time: the second card waits in 1; pulled there it is released at once",
     {"in0", "in1", "gone1", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "in1 cdsv:50/1 | 21", "gone1 =2/0 cdsv:52/1 | 20", "reply | 40",
      "111: "}},
    {"replies crossing: a card pulled while another's registration is outstanding waits in 5",
     {"in0", "in1", "reply", "gone0", "reply", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "in1 cdsv:50/1 | 21", "reply velt:stor/1 | 42", "gone0 =2/0 | 52",
      "reply velt:rstr/0 | 64", "reply cdsv:52/0 | 04", "111: "}},
    {"deregistration goes first: put back in 5 the card is registered again at once",
     {"in0", "in1", "reply", "gone0", "same0", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "in1 cdsv:50/1 | 21", "reply velt:stor/1 | 42", "gone0 =2/0 | 52",
      "same0 =55/0 | 42", "reply | 44", "111: "}},
    {"a slot in 8 taken back by the same card goes to 1",
     {"in0", "reply", "set80", "same0"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "set80 | 80", "same0 =55/0 | 10", "111: "}},
    {"card message 111: answered once the stores are released; a second one meanwhile is -10017",
     {"in0", "reply", "gone111_0", "gone111_0", "reply"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "gone111_0 velt:rstr/0 | 60", "gone111_0 | 60",
      "reply | 00", "111: 111/0 111/-10017"}},
    {"card message 111 for a locked store: -10039 at once",
     {"in0", "reply", "lock0", "gone111_0"},
     {"in0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "lock0 | 40", "gone111_0 | 40", "111: 111/-10039"}},
    {"a card with two stores registers both in one event",
     {"two0", "reply", "gone0", "reply"},
     {"two0 velt:stor/0 cdsv:50/0 | 20", "reply | 40", "gone0 =2/0 velt:rstr/0 | 60", "reply cdsv:52/0 | 00",
      "111: "}},
};

TEST(CardSlots, MessageSequences) {
  for (const SlotCase& each : kSlotCases)
    EXPECT_EQ(RunSteps(each.steps), each.expected) << each.what;
}

TEST(CardSlots, ASocketBeyondTheSlotsIsRefusedAndOtherCodesAnswerTwo) {
  KernelWorldResult result = RunBootedTest([] {
    SlotRig rig;
    rig.In(0, 1);
    EXPECT_EQ(rig.Ask(kCardGone, 2), "51/-10006");
    EXPECT_EQ(rig.Ask(kCardIsSame, 7), "54/-10006");
    EXPECT_EQ(rig.Ask(99, 0), "2/0");
    EXPECT_EQ(rig.States(), "20");
    // A card announced in a socket beyond the slots changes nothing.
    rig.In(3, 1);
    EXPECT_EQ(rig.States(), "20");
  });
  EXPECT_TRUE(WorldPassed(result));
}

TEST(CardSlots, TheHostDriverEntryPoints) {
  KernelWorldResult result = RunBootedTest([] {
    SlotRig rig;
    rig.In(0, 1);
    HostDriverSetSlotCount(5);
    EXPECT_EQ(gPSSManager->SlotCount(), 2);
    HostDriverSetSlotCount(-1);
    EXPECT_EQ(gPSSManager->SlotCount(), 2);
    HostDriverSetSlotCount(4);
    EXPECT_EQ(gPSSManager->SlotCount(), 4);
    HostDriverSetSlotState(4, 5);
    HostDriverSetSlotState(3, 5);
    EXPECT_EQ(gPSSManager->Slot(3).state, 5);
    SPSSStoreInfo info = {};
    info.storeType = kTestStoreType;
    HostDriverSetStoreInfo(3, 2, &info);
    EXPECT_EQ(gPSSManager->Slot(3).stores[2].storeType, kTestStoreType);
    HostDriverSetStoreInfo(3, 4, &info);
    HostDriverSetStoreInfo(3, 2, nullptr);
    EXPECT_EQ(gPSSManager->Slot(3).stores[2].storeType, 0u);
    HostDriverSetSlotState(3, 0);
    // The queries: the locked store of slot 0 and its record; nothing for slots out of range.
    TStore* stores[kMaxStoresPerCardSlot] = {};
    ASSERT_EQ(PSSCardSlotStores(0, stores), 1);
    SPSSStoreInfo* record = PSSStoreInfo(stores[0]);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->storeType, kTestStoreType);
    EXPECT_EQ(gPSSStoreInfoProc(stores[0]), record);
    EXPECT_EQ(gPSSManager->GetStorePSSInfo(stores[0], true), record);
    EXPECT_EQ(PSSCardSlotStores(4, stores), 0);
    EXPECT_EQ(PSSCardSlotStores(-1, stores), 0);
    EXPECT_EQ(PSSStoreInfo(nullptr), nullptr);
    EXPECT_TRUE(gPSSManager->MessageInUse());
    EXPECT_EQ(GetCardReinsertionInfo(nullptr), 0);
    // Reinsertion: a valid slot sets the reason and clears it again; another slot changes nothing.
    const unsigned short name[] = {'P', 'k', 'g', 0};
    SetCardReinsertReason(name, 0);
    EXPECT_EQ(ReinsertCard(4, name, 1), kFlashErrBadParameter);
    EXPECT_EQ(gPSSManager->ReinsertCard(-1, name, 1), kFlashErrBadParameter);
    ASSERT_NE(CardReinsertReason(), nullptr);
    EXPECT_EQ(CardReinsertReason()[0], 'P');
    EXPECT_EQ(ReinsertCard(3, name, 1), 0);
    EXPECT_EQ(CardReinsertReason(), nullptr);
  });
  EXPECT_TRUE(WorldPassed(result));
}

// A card whose locked store cannot start its monitor: the locked store goes with its store, and the
// card counts as one without stores.
TEST(CardSlots, AStoreWhoseMonitorDoesNotStartIsDeleted) {
  KernelWorldResult result = RunBootedTest([] {
    SlotRig rig;
    ASSERT_EQ(TMuxStoreMonitor::kClassInfo.DeRegister(), 0);
    rig.In(0, 1);
    EXPECT_EQ(rig.Mail(), " velt:card/0/64");
    EXPECT_EQ(rig.States(), "00");
    auto instances = [](const TClassInfo& record) {
      return ProtocolRegistryRequest(kRegistryGetInstanceCount, reinterpret_cast<intptr_t>(&record));
    };
    EXPECT_EQ(instances(TTestCardStore::kClassInfo), 0);
    EXPECT_EQ(instances(TMuxStore::kClassInfo), 0);
  });
  EXPECT_TRUE(WorldPassed(result));
}

// A send to the card server with a timeout ends timed out when the server takes nothing; without one
// it waits until the server receives it.
TEST(CardSlots, SendServerEndsASendTheServerDoesNotTakeInTime) {
  KernelWorldResult result = RunBootedTest([] {
    SlotRig rig;
    TTime timeout(20, kMilliseconds);
    ASSERT_EQ(gPSSManager->SendServer(57, 1, 0, 0, &timeout), 0);
    EXPECT_EQ(gPSSManager->ServerMessage(1).BlockTillDone(), kOSErrTimedOut);
    EXPECT_EQ(rig.Mail(), "");
    ASSERT_EQ(gPSSManager->SendServer(57, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(gPSSManager->ServerMessage(1).GetResult(), kMsgPending);
    EXPECT_EQ(rig.Mail(), " cdsv:57/1");
    EXPECT_EQ(gPSSManager->ServerMessage(1).BlockTillDone(), 0);
  });
  EXPECT_TRUE(WorldPassed(result));
}

// A flash card's store through the manager: formatted when inserted, written, refused while locked,
// pulled and put back (its stores kept), then swapped for a blank card and for another store's card.
TEST(CardStores, AFlashCardIsFormattedWrittenPulledPutBackAndSwapped) {
  KernelWorldResult result = RunBootedTest([] {
    CardFlashRig card(0);
    ASSERT_EQ(card.InsertBlank(), 0);
    SlotRig rig;
    gFormatCardsWhenInserted = true;
    rig.InFlash(0, card.flash);
    EXPECT_EQ(rig.Mail(), " velt:stor/0 cdsv:50/0");
    rig.Reply();
    EXPECT_FALSE(gFormatCardsWhenInserted);
    EXPECT_EQ(rig.States(), "40");
    TStore* locked = rig.LockedStore(0);
    ASSERT_NE(locked, nullptr);
    EXPECT_STREQ(locked->StoreKind(), "Flash storage card");
    unsigned long id = 0;
    ASSERT_EQ(locked->NewObject(const_cast<char*>("on the card"), 11, &id), 0);
    std::vector<uint8_t> written = card.Image();

    // Pulled while locked: 53, nothing changes.
    ASSERT_EQ(locked->LockStore(), 0);
    EXPECT_EQ(rig.Ask(kCardGone, 0), "53/0");
    EXPECT_EQ(rig.States(), "40");
    ASSERT_EQ(locked->UnlockStore(), 0);

    // Pulled, then put back before the main world let it go: 55, the same stores.
    EXPECT_EQ(rig.Ask(kCardGone, 0), "2/0");
    EXPECT_EQ(rig.Mail(), " velt:rstr/0");
    HostCardRemove(0);
    ASSERT_EQ(card.Insert(written), 0);
    EXPECT_EQ(rig.Ask(kCardIsSame, 0, card.flash.FlashStart()), "55/0");
    EXPECT_EQ(rig.States(), "70");
    rig.Reply();
    EXPECT_EQ(rig.Mail(), " velt:stor/0");
    rig.Reply();
    EXPECT_EQ(rig.States(), "40");
    EXPECT_EQ(rig.LockedStore(0), locked);
    char data[11] = {};
    ASSERT_EQ(locked->Read(id, 0, data, 11), 0);
    EXPECT_EQ(std::string(data, 11), "on the card");

    // Swapped for a blank card: 56, and the stores go once the main world lets them.
    EXPECT_EQ(rig.Ask(kCardGone, 0), "2/0");
    HostCardRemove(0);
    ASSERT_EQ(card.InsertBlank(), 0);
    EXPECT_EQ(rig.Ask(kCardIsSame, 0, card.flash.FlashStart()), "56/0");
    EXPECT_EQ(rig.Mail(), " velt:rstr/0");
    rig.Reply();
    EXPECT_EQ(rig.Mail(), " cdsv:52/0");
    EXPECT_EQ(rig.States(), "00");
    EXPECT_EQ(rig.LockedStore(0), nullptr);

    // The blank card becomes a store of its own; swapped for the first card's store: 56.
    gFormatCardsWhenInserted = true;
    rig.InFlash(0, card.flash);
    rig.Reply();
    EXPECT_EQ(rig.States(), "40");
    EXPECT_EQ(rig.Ask(kCardGone, 0), "2/0");
    HostCardRemove(0);
    ASSERT_EQ(card.Insert(written), 0);
    EXPECT_EQ(rig.Ask(kCardIsSame, 0, card.flash.FlashStart()), "56/0");
    rig.Reply();
    EXPECT_EQ(rig.States(), "00");
    EXPECT_EQ(VccUsers(0), 0u);
    EXPECT_EQ(VppUsers(0), 0u);
  });
  EXPECT_TRUE(WorldPassed(result));
}

// A store whose start is cut short by an abort (a card pulled meanwhile) cannot be opened.
TEST(CardStores, AnAbortWhileAStoreStartsIsCannotOpen) {
  class TAbortingFlash : public TMemoryFlash {
   public:
    TAbortingFlash() : TMemoryFlash(8192, 8) {}
    long Read(unsigned long, unsigned long, char*) override {
      Throw(exAbort, nullptr, nullptr);
      return 0;
    }
  };
  TAbortingFlash flash;
  TFlashStore store;
  EXPECT_EQ(store.Init(nullptr, 0, 0, 0, TFlashStore::kDirectFlashFlag, &flash), -10604);
}

}  // namespace
