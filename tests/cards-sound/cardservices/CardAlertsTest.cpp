// The card alerts: their places and texts from the ROM, the reason that moves the reinsert alert's
// bottoms, the filters; and in a booted world the reinsert alert sent to the alert manager when a task
// blocks on a pulled card, once, and let go when the card is back in use.
#include "cards-sound/cardservices/CardAlerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards-sound/cards/CardMessage.h"
#include "cards-sound/cards/CardReinsertReason.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "objects/ObjectSystem.h"
#include "stores/cards-standin/CardServices.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/HostCardFiles.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace card_alerts_test {

// The reader of dialog texts for the comparisons below. A null pointer gives an empty string, and
// each 16-bit unit is cut to its low byte, so it suits only texts whose characters fit in one
// byte.
std::string Text(const UniChar* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text)
    out.push_back(static_cast<char>(*text));
  return out;
}

// Top and left come before bottom and right, so "0 0 64 224" is a box 64 pixels tall and 224 wide.
std::string Box(const Rect& r) {
  return std::to_string(r.top) + " " + std::to_string(r.left) + " " + std::to_string(r.bottom) + " " +
         std::to_string(r.right);
}

class CardAlertsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    // The dialogs' places and texts come from these imported objects, so the import has to succeed
    // before InitObjects starts the object system. Without it the dialogs stay empty, as the test
    // without the ROM's objects shows.
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    // The reason lives outside the fixture. One left over from another test would change the text
    // and make the next dialog 32 pixels taller, so it is cleared both here and in TearDown.
    SetCardReinsertReason(nullptr, 0);
    HostCardResetSockets();
  }
  void TearDown() override {
    SetCardReinsertReason(nullptr, 0);
    HostCardResetSockets();
    ObjectSystemTest::TearDown();
  }
};

TEST_F(CardAlertsTest, TheReinsertAlertShowsTheROMTextOrTheReasonThirtyTwoPixelsTaller) {
  TCardReinsertAlertDialog dialog;
  dialog.Init(CardReinsertAlertFilter, nullptr);
  EXPECT_EQ(dialog.fTextItemCount, 1u);
  EXPECT_EQ(dialog.fButtonCount, 0u);
  EXPECT_TRUE(AlertDialogIsWhole(&dialog));
  dialog.Setup();
  EXPECT_EQ(Box(dialog.fBounds), "0 0 64 224");
  EXPECT_EQ(Box(dialog.fText.bounds), "8 10 56 214");
  EXPECT_EQ(Text(dialog.fText.text), "This card is still in use. Please insert it again.");
  const std::u16string reason = u"The store \"Notes\" needs this card.";
  SetCardReinsertReason(reinterpret_cast<const unsigned short*>(reason.c_str()), 0);
  dialog.Setup();
  // Both bottoms move by 32 while the tops stay: the dialog's from 64 to 96 and the text's from 56
  // to 88, which keeps the margin of 8 below the text.
  EXPECT_EQ(Box(dialog.fBounds), "0 0 96 224");
  EXPECT_EQ(Box(dialog.fText.bounds), "8 10 88 214");
  EXPECT_EQ(Text(dialog.fText.text), "The store \"Notes\" needs this card.");
  // Shown again, the bottoms are read afresh and not moved twice.
  dialog.Setup();
  EXPECT_EQ(Box(dialog.fBounds), "0 0 96 224");
  // Done forgets the reason, so the next Setup goes back to the height of 64.
  TCardReinsertAlertDialog::Done();
  EXPECT_EQ(CardReinsertReason(), nullptr);
  dialog.Setup();
  EXPECT_EQ(Box(dialog.fBounds), "0 0 64 224");
  TCardPositionAlertDialog position;
  position.Init(CardPositionAlertFilter, nullptr);
  EXPECT_EQ(Text(position.fText.text), "Please push the card all the way into its slot.");
}

TEST_F(CardAlertsTest, AVeryLongReasonIsCutToTheDialogsText) {
  // The 400 characters have to exceed kTextLength for the cut to show. The expected size equals
  // kTextLength exactly, so that constant counts characters without the closing zero.
  std::u16string reason(400, u'x');
  SetCardReinsertReason(reinterpret_cast<const unsigned short*>(reason.c_str()), 0);
  TCardReinsertAlertDialog dialog;
  dialog.Setup();
  EXPECT_EQ(Text(dialog.fText.text).size(), static_cast<size_t>(TCardAlertDialog::kTextLength));
}

TEST_F(CardAlertsTest, WithoutTheROMsObjectsTheAlertsAreEmpty) {
  // SetUp has already started the object system with the ROM's objects, so it is shut down and
  // started again without the import.
  ShutDownObjectSystem();
  InitObjects();
  TCardReinsertAlertDialog dialog;
  dialog.Setup();
  EXPECT_EQ(Box(dialog.fBounds), "0 0 0 0");
  EXPECT_EQ(Text(dialog.fText.text), "");
}

// ----- The server's reinsert alert -----

using card_server_world::Ask;
using card_server_world::kSRAMCIS;

// The alerts that reached the alert port within the time: their texts, replying to each.
std::vector<std::string> Alerts(TUPort& port, unsigned long timeout) {
  std::vector<std::string> alerts;
  // The bound is inclusive: a timeout of 368640 with steps of 36864 gives 11 passes. A received
  // alert uses up a pass too but skips the sleep, so the loop can end before the full time is
  // over.
  for (unsigned long waited = 0; waited <= timeout; waited += 36864) {
    TCardAlertEvent event(nullptr);
    unsigned long size = 0;
    TUMsgToken token;
    if (port.Receive(&size, &event, sizeof event, &token, nullptr, 0, kMsgFilterAny, 1) != 0) {
      Sleep(36864);
      continue;
    }
    // The event carries a pointer to the sender's dialog, not its contents. Text and bounds are
    // therefore copied out before the reply lets a waiting sender go on.
    auto* dialog = static_cast<TCardAlertDialog*>(event.fDialog);
    alerts.push_back(Text(dialog->fText.text) + " / " + Box(dialog->fBounds));
    // Only a message that expects an answer has a reply id, and its sender would stay blocked
    // without this reply.
    if (token.GetReplyId() != 0) token.ReplyRPC(&event, sizeof event, 0);
  }
  return alerts;
}

TEST_F(CardAlertsTest, ATaskBlockedOnAPulledCardGetsTheReinsertAlertUntilTheCardIsBack) {
  // The body leaves its findings as trace lines, which are compared in order once the world has
  // ended.
  KernelWorldResult result = RunBootedTest(
      [] {
        host_card_files::HostCardFiles files;
        ASSERT_EQ(StartCardServer(), 0);
        TUPort client;
        ASSERT_EQ(client.Init(), 0);
        TUPort script;
        ASSERT_EQ(script.Init(), 0);
        ASSERT_EQ(Ask(kCardMsgScriptPort, 0, script.GetId()).fCode, kCardMsgDone);
        ASSERT_NE(files.Insert(0, std::vector<uint8_t>(65536, 0), false, kSRAMCIS), nullptr);
        // The server needs time to detect the card before a client can register for it.
        Sleep(3686400);
        ASSERT_EQ(Ask(kCardMsgRegisterClient, 0, client.GetId(), 0x10000, 0x10000).fCode, kCardMsgDone);
        HostCardRemove(0);
        Sleep(368640);
        // Without an alert manager the blocked task is noted and no alert is shown.
        KernelTrace("blocked without alerts %lu", Ask(kCardMsgTaskBlocked, 0, 0).fCode);
        // The request is answered with 2 whether or not an alert can be shown, so the status word
        // is what tells the cases apart: 0 here, and bit 31 set once the alert has been sent.
        KernelTrace("status 0x%lx", gCardServer->AlertStatus());
        TUPort alerts;
        ASSERT_EQ(alerts.Init(), 0);
        TUNameServer names;
        // Registering under this name makes the test's own port the alert manager that the server
        // finds. The same request showed no alert before.
        ASSERT_EQ(names.RegisterName("alrt", "TUPort", alerts.GetId(), 0), 0);
        KernelTrace("blocked %lu", Ask(kCardMsgTaskBlocked, 0, 0).fCode);
        const std::u16string reason = u"Notes needs this card.";
        // The reason is set between the two requests. The single alert still has the ROM text and
        // the height of 64, which shows that the second request neither sent another alert nor set
        // up the dialog again.
        SetCardReinsertReason(reinterpret_cast<const unsigned short*>(reason.c_str()), 0);
        KernelTrace("blocked again %lu", Ask(kCardMsgTaskBlocked, 0, 0).fCode);
        // The task that made the requests also receives the alert, so the server has to answer
        // them without waiting for the alert's reply.
        for (const std::string& line : Alerts(alerts, 368640))
          KernelTrace("alert %s", line.c_str());
        KernelTrace("status 0x%lx", gCardServer->AlertStatus());
        TCardReinsertAlertDialog* dialog = gCardServer->ReinsertDialog();
        // The test calls the filter itself, with the dialog's own filter data, in the alert
        // manager's place. It gives 0 while the card is out and 1 once the card is back in use.
        KernelTrace("done while pulled %d",
                    CardReinsertAlertFilter(gCardServer, kAlertNoButton, dialog->fFilterData));
        ASSERT_NE(files.Insert(0, std::vector<uint8_t>(65536, 0), false, kSRAMCIS), nullptr);
        Sleep(3686400);
        KernelTrace("resume %lu", Ask(kCardMsgResumeCard, 0, 0).fCode);
        KernelTrace("done when back %d",
                    CardReinsertAlertFilter(gCardServer, kAlertNoButton, dialog->fFilterData));
        KernelTrace("status 0x%lx reason %d", gCardServer->AlertStatus(), CardReinsertReason() != nullptr);
        // The filter data is a socket number carried in a pointer. For 7, which is no socket here,
        // the filter gives 0 and does not report the alert as done.
        KernelTrace("bad socket %d",
                    CardReinsertAlertFilter(gCardServer, kAlertNoButton, reinterpret_cast<void*>(7)));
      },
      card_server_world::Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  const std::vector<std::string> lines = card_server_world::Lines(result);
  std::vector<std::string> expected = {
      "blocked without alerts 2",
      "status 0x0",
      "blocked 2",
      "blocked again 2",
      "alert This card is still in use. Please insert it again. / 0 0 64 224",
      "status 0x80000000",
      "done while pulled 0",
      "resume 2",
      "done when back 1",
      "status 0x0 reason 0",
      "bad socket 0",
  };
  // The whole list is compared, so a second alert line or a line out of order fails the test.
  EXPECT_EQ(lines, expected);
}

}  // namespace card_alerts_test
