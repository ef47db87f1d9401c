// A flash card's store through the card server and the store manager in a booted world: the server's
// new-card notice is read by the store manager as the server writes it, so that the card's store is
// made at the card's memory with its flash driver and handler and registered with the main world, and
// the manager becomes the card's client.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cards-sound/cards/CardMessage.h"
#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "stores/StoreManager.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/FlashStore.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace card_stores_test {

// The store manager's view of the card message lies over the server's: code, result and socket, then
// the store descriptions where the notice keeps its device records.
TEST(CardServerStores, TheStoreManagerReadsTheNoticeAsTheServerWritesIt) {
  TCardMessage notice;
  notice.MessageStuff(kSysEvent_NewCard, 1, 0);
  notice.fUnformatted = 1;
  const unsigned long record[6] = {0x666C7368, 77, 0x1000, 0x2000, 4096, 65536};
  std::memcpy(notice.fData + 64, record, sizeof record);
  static_assert(sizeof(TCardMessage) == sizeof(TStoreCardMessage));
  const auto* view = reinterpret_cast<const TStoreCardMessage*>(&notice);
  EXPECT_EQ(view->fEventClass, kSystemEventClass);
  EXPECT_EQ(view->fEventID, kCardMessageEventId);
  EXPECT_EQ(view->fCode, kSysEvent_NewCard);
  EXPECT_EQ(view->fSocket, 1u);
  EXPECT_EQ(view->fUnformatted, 1);
  EXPECT_EQ(view->fStores[0].type, 0u);
  EXPECT_EQ(view->fStores[1].type, 0x666C7368u);
  EXPECT_EQ(view->fStores[1].card, 0x1000u);
  EXPECT_EQ(view->fStores[1].description, 0x2000u);
  EXPECT_EQ(view->fStores[1].offset, 4096u);
  EXPECT_EQ(view->fStores[1].initSize, 65536u);
  TStoreCardMessage request;
  request.MessageStuff(kCardStoresMade, 1, 4242);
  const auto* asServer = reinterpret_cast<const TCardMessage*>(&request);
  EXPECT_EQ(asServer->fEventID, kCardEventId);
  EXPECT_EQ(asServer->fCode, kCardMsgRegisterClient);
  EXPECT_EQ(asServer->fSocket, 1u);
  EXPECT_EQ(asServer->fResult, 4242u);  // the client port, where the server reads it
}

KernelWorldResult RunFlashCardStore(bool putBack) {
  return RunBootedTest(
      [putBack] {
        card_image_files::TemporaryCardFile file("stores");
        ASSERT_EQ(HostCardCreate(file.CPath(), 2, "Stores"), 0);
        HostCardResetSockets();
        ASSERT_EQ(StartCardServer(), 0);
        TUPort mainWorld;
        ASSERT_EQ(mainWorld.Init(), 0);
        TUNameServer names;
        ASSERT_EQ(names.RegisterName("velt", "TUPort", mainWorld.GetId(), 0), 0);
        ASSERT_EQ(StartPSSManager(), 0);
        TUPort script;
        ASSERT_EQ(script.Init(), 0);
        {
          TCardMessage request;
          request.MessageStuff(kCardMsgScriptPort, 0, script.GetId());
          TCardMessage reply;
          unsigned long size = 0;
          TUPort server(gCardServer->OwnPort());
          ASSERT_EQ(server.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &request, sizeof request,
                                      0, 0, 0, &reply, sizeof reply),
                    0);
          server.DetachId();
        }
        ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
        // The main world's registration event for the card's store.
        alignas(8) unsigned char buffer[512];
        unsigned long size = 0;
        TUMsgToken token;
        ASSERT_EQ(mainWorld.Receive(&size, buffer, sizeof buffer, &token, nullptr, 3686400), 0);
        auto* event = reinterpret_cast<TNewStoreEvent*>(buffer);
        KernelTrace("registration %s size %lu", event->fCode == kNewStoreCode ? "stor" : "other", size);
        const SNewStoreEntry& entry = event->fStores[0];
        const SPSSStoreInfo* info = entry.info;
        KernelTrace("type %s offset %llu init size %llu",
                    entry.description.type == kFlashCardSignature ? "flsh" : "?",
                    static_cast<unsigned long long>(entry.description.offset),
                    static_cast<unsigned long long>(entry.description.initSize));
        KernelTrace(
            "address at the card %d handler %d driver %d format %d socket %llu",
            info->address == reinterpret_cast<uintptr_t>(HostCardCommonMemory(0)) + entry.description.offset,
            info->card == reinterpret_cast<uintptr_t>(gSocketStates[0]->handler),
            info->description != 0 && info->description == entry.description.description, info->flags != 0,
            static_cast<unsigned long long>(info->socket));
        for (int k = 1; k < kMaxStoresPerCardSlot; ++k)
          if (event->fStores[k].description.type != 0) KernelTrace("a second store");
        ASSERT_EQ(token.ReplyRPC(buffer, size, 0), 0);
        Sleep(368640);
        KernelTrace("client is the store manager %d", gSocketStates[0]->clientPort == gPSSPort);
        if (!putBack) return;
        // Pulled while its store is in use, then put back: the same card goes back to its client.
        TCardHandler* handler = gSocketStates[0]->handler;
        HostCardRemove(0);
        Sleep(3686400);
        KernelTrace("pulled: presence %lu handler kept %d", gSocketStates[0]->presenceState,
                    gSocketStates[0]->handler == handler);
        ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
        Sleep(3686400);
        KernelTrace("put back: presence %lu handler kept %d client kept %d", gSocketStates[0]->presenceState,
                    gSocketStates[0]->handler == handler, gSocketStates[0]->clientPort == gPSSPort);
      },
      card_server_world::Options());
}

TEST(CardServerStores, AFlashCardsStoreIsMadeAtTheCardAndRegistered) {
  KernelWorldResult result = RunFlashCardStore(false);
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  const std::vector<std::string> lines = card_server_world::Lines(result);
  std::vector<std::string> expected = {
      "registration stor size 360",
      "type flsh offset 0 init size 2097152",
      "address at the card 1 handler 1 driver 1 format 0 socket 0",
      "client is the store manager 1",
  };
  EXPECT_EQ(lines, expected);
}

TEST(CardServerStores, ACardPulledWhileItsStoreIsInUseGoesBackToTheStoreManager) {
  KernelWorldResult result = RunFlashCardStore(true);
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  const std::vector<std::string> lines = card_server_world::Lines(result);
  std::vector<std::string> expected = {
      "registration stor size 360",
      "type flsh offset 0 init size 2097152",
      "address at the card 1 handler 1 driver 1 format 0 socket 0",
      "client is the store manager 1",
      "pulled: presence 3 handler kept 1",  // the store manager waits for the card
      "put back: presence 1 handler kept 1 client kept 1",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace card_stores_test
