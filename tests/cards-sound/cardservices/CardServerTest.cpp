// The card server and its processor in a booted world, traced on the simulated clock: a card inserted
// is detected, powered, found ready, recognised and announced; pulled with no client it is let go;
// requests answer as their table says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cards-sound/cards/CardMessage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardServer.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "stores/cards-standin/CardServices.h"
#include "stores/flash/CardPower.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/support/HostCardFiles.h"
#include "tests/support/TaskBodies.h"

namespace card_server_test {

using card_server_world::Ask;
using card_server_world::kSRAMCIS;

// The result is kept unsigned in the message; the cast to long makes errors print as negatives, so
// a refusal reads "3/-10068".
std::string Answer(const TCardMessage& reply) {
  return std::to_string(reply.fCode) + "/" + std::to_string(static_cast<long>(reply.fResult));
}

// What reaches a port within `timeout` time units: "code socket result" lines, replying to each.
std::vector<std::string> Drain(TUPort& port, unsigned long timeout, const char* who, long long since) {
  std::vector<std::string> lines;
  constexpr unsigned long kStep = 36864;  // 10 ms
  // Only the sleeps count towards `waited`, so messages already queued are all taken in one go.
  // The test is `<=`: a timeout of 3686 still gives one poll and one 10 ms sleep, and the call
  // runs its full time even after a message has come.
  for (unsigned long waited = 0; waited <= timeout;) {
    TCardMessage message;
    unsigned long size = 0;
    TUMsgToken token;
    // The receive waits one time unit at most. A nonzero result counts as an empty port, whatever
    // its cause, and leads to the next sleep.
    if (port.Receive(&size, &message, sizeof message, &token, nullptr, 0, kMsgFilterAny, 1) != 0) {
      Sleep(kStep);
      waited += kStep;
      continue;
    }
    std::string line = std::string(who) + " " + std::to_string(message.fCode) + " socket " +
                       std::to_string(message.fSocket) + " result " +
                       std::to_string(static_cast<long>(message.fResult));
    // A new-card notice carries device records, so its line is replaced by the first record's
    // words: 1 the kind, 5 the offset, 6 the length.
    if (message.fCode == kSysEvent_NewCard)
      line = std::string(who) + " card socket " + std::to_string(message.fSocket) + " kind " +
             std::to_string(CardMessageWord(message, 1)) + " offset " +
             std::to_string(CardMessageWord(message, 5)) + " length " +
             std::to_string(CardMessageWord(message, 6));
    // Here the result is the address of the card's common memory, which differs between runs.
    // Comparing it on the spot keeps the trace the same each time.
    if (message.fCode == kCardMsgCardReinserted)
      line =
          std::string(who) + " 54 socket " + std::to_string(message.fSocket) + " base " +
          (message.fResult == reinterpret_cast<uintptr_t>(HostCardCommonMemory(message.fSocket)) ? "ok"
                                                                                                 : "wrong");
    // One millisecond is 3686.4 units, so the division gives whole milliseconds: 442368 units
    // print as 120. As the port is polled every 10 ms, a time tells when the message was picked
    // up.
    lines.push_back(line + " at " + std::to_string((ClockNow() - since) / 3686) + " ms");
    // A reply id of zero means that no sender waits. Otherwise the message goes back unchanged
    // with result 0, which lets a server that waits for its client go on.
    if (token.GetReplyId() != 0) token.ReplyRPC(&message, sizeof message, 0);
  }
  return lines;
}

// The test's side of the card server: `script` becomes the server's script port once a test sends
// kCardMsgScriptPort, `notices` gets the new-card system events, and `files` puts cards into the
// host sockets. It is built inside the booted body, since Start needs the kernel running.
struct Rig {
  TUPort script;
  TUPort notices;
  host_card_files::HostCardFiles files;

  void Start() {
    // The sockets are emptied before the server starts, so that it finds no card left by an
    // earlier test.
    HostCardResetSockets();
    ASSERT_EQ(StartCardServer(), 0);
    ASSERT_NE(gCardServer, nullptr);
    ASSERT_EQ(script.Init(), 0);
    ASSERT_EQ(notices.Init(), 0);
    // Registered before a test inserts its card, so that the announcement is not missed. The
    // registration outlasts this local object: the notices come in after Start has returned.
    TSystemEvent cardEvents(kSysEvent_NewCard);
    ASSERT_EQ(cardEvents.RegisterForSystemEvent(notices.GetId(), 0, 0), 0);
  }
  // Lines go into the kernel trace because that is what the test compares after the world has
  // ended. They are passed through "%s" so that a percent sign in one is not read as a format.
  void Trace(const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
      KernelTrace("%s", line.c_str());
  }
};

// Each request is asked in turn and its answer traced as "code/result". Code 2 is kCardMsgDone and
// 3 a refusal.
TEST(CardServer, StartsWithTwoSocketsAndAnswersItsRequests) {
  KernelWorldResult result = RunBootedTest(
      [] {
        Rig rig;
        rig.Start();
        KernelTrace("started");
        KernelTrace("sockets %d processor %d", gNumberOfHWSockets, gCardServer->ProcessorPort() != 0);
        KernelTrace("script %s", Answer(Ask(kCardMsgScriptPort, 0, rig.script.GetId())).c_str());
        // Setting the same script port again succeeds; a different one is refused with -10068
        // while the first holds the place.
        KernelTrace("same script %s", Answer(Ask(kCardMsgScriptPort, 0, rig.script.GetId())).c_str());
        KernelTrace("other script %s", Answer(Ask(kCardMsgScriptPort, 1, 12345)).c_str());
        // With two sockets the valid numbers are 0 and 1, so 2 is the first one out of range.
        KernelTrace("socket 2 %s", Answer(Ask(kCardMsgNothing, 2, 0)).c_str());
        // Two windows of the same length 0x1000: an offset of 0x1800, not a multiple of 0x1000, is
        // refused with -10006, while 0x2000 is accepted. Client 77 then holds the socket and 78
        // gets -10068.
        KernelTrace("client window 0x1800 %s",
                    Answer(Ask(kCardMsgRegisterClient, 0, 77, 0x1800, 0x1000)).c_str());
        KernelTrace("client %s", Answer(Ask(kCardMsgRegisterClient, 0, 77, 0x2000, 0x1000)).c_str());
        KernelTrace("other client %s", Answer(Ask(kCardMsgRegisterClient, 0, 78, 0x2000, 0x1000)).c_str());
        KernelTrace("nothing %s", Answer(Ask(kCardMsgNothing, 0, 9)).c_str());
        KernelTrace("format without card %s", Answer(Ask(kCardMsgFormatCIS, 1, 0)).c_str());
        KernelTrace("types %s", Answer(Ask(kCardMsgGetDeviceTypes, 1, 0)).c_str());
        KernelTrace("draining");
        // The four refusals with code 3 have also been sent to the script port, in the order they
        // were asked. The bad socket number was answered with 56 and leaves no line here.
        for (const std::string& line : Drain(rig.script, 3686, "script", ClockNow()))
          KernelTrace("%s", line.c_str());
      },
      card_server_world::Options());
  // Checked apart from the lines, so that a failure inside the body is reported with the world's
  // own errors even where the trace agrees.
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> expected = {
      "started",
      "sockets 2 processor 1",
      "script 2/0",
      "same script 2/0",
      "other script 3/-10068",
      "socket 2 56/-10006",
      "client window 0x1800 3/-10006",
      "client 2/0",
      "other client 3/-10068",
      "nothing 56/9",
      "format without card 3/-10511",
      "types 110/0",
      "draining",
      "script 3 socket 1 result -10068 at 0 ms",
      "script 3 socket 0 result -10006 at 0 ms",
      "script 3 socket 0 result -10068 at 0 ms",
      "script 3 socket 1 result -10511 at 0 ms",
  };
  EXPECT_EQ(card_server_world::Lines(result), expected);
}

TEST(CardServer, ACardIsDetectedPoweredRecognisedAnnouncedAndLetGo) {
  KernelWorldResult result = RunBootedTest(
      [] {
        Rig rig;
        rig.Start();
        // The script port serves the whole server: it is set through socket 0, yet the removal
        // from socket 1 is reported to it below.
        ASSERT_EQ(Ask(kCardMsgScriptPort, 0, rig.script.GetId()).fCode, kCardMsgDone);
        // The clock is read before the insertion, so the 120 ms in the notice cover detection as
        // well as power-up and recognition.
        long long start = ClockNow();
        ASSERT_NE(rig.files.Insert(1, std::vector<uint8_t>(65536, 0), false, kSRAMCIS), nullptr);
        // A full second is drained although the notice comes at 120 ms; a second notice would show
        // up as an extra line.
        rig.Trace(Drain(rig.notices, 3686400, "notice", start));
        // The supply is on with no users: recognition has given back its use, but the supply stays
        // up for a while. The kind 1936875885 in the notice is the same word as 0x7372616d here.
        KernelTrace("vcc %d users %lu name %s types 0x%lx", CardVccIsOn(1), CardVccCount(1),
                    gSocketStates[1]->cardName, gSocketStates[1]->deviceTypes[0]);
        KernelTrace("presence %lu detect %lu", gSocketStates[1]->presenceState,
                    gSocketStates[1]->detectState);
        start = ClockNow();
        HostCardRemove(1);
        // No client is registered, so the removal message, code 51, goes to the script port.
        rig.Trace(Drain(rig.script, 1843200, "script", start));
        KernelTrace("presence %lu detect %lu handler %d card %d", gSocketStates[1]->presenceState,
                    gSocketStates[1]->detectState, gSocketStates[1]->handler != nullptr,
                    gSocketStates[1]->ownedCard != nullptr);
        // Only half a second has passed since the removal, so the supply went off with the card
        // and not through the 10 s idle rule.
        KernelTrace("vcc %d", CardVccIsOn(1));
      },
      card_server_world::Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  // The insertion is polled 20 ms after its interrupt and the card found ready at the first readiness
  // poll 100 ms later; a removal is seen 20 ms after its interrupt.
  std::vector<std::string> expected = {
      "notice card socket 1 kind 1936875885 offset 0 length 65536 at 120 ms",
      "vcc 1 users 0 name 250 ns 64K bytes types 0x7372616d",
      "presence 1 detect 2",
      "script 51 socket 1 result 0 at 20 ms",
      "presence 0 detect 0 handler 0 card 0",
      "vcc 0",
  };
  EXPECT_EQ(card_server_world::Lines(result), expected);
}

// The counterpart of the removal without a client: because a client is registered, the handler is
// kept while the card is out and the same card is handed back to it.
TEST(CardServer, ACardPulledInUseAndPutBackGoesBackToItsClient) {
  KernelWorldResult result = RunBootedTest(
      [] {
        Rig rig;
        rig.Start();
        TUPort client;
        ASSERT_EQ(client.Init(), 0);
        ASSERT_EQ(Ask(kCardMsgScriptPort, 0, rig.script.GetId()).fCode, kCardMsgDone);
        long long start = ClockNow();
        ASSERT_NE(rig.files.Insert(0, std::vector<uint8_t>(65536, 0), false, kSRAMCIS), nullptr);
        rig.Trace(Drain(rig.notices, 3686400, "notice", start));
        KernelTrace("client %s",
                    Answer(Ask(kCardMsgRegisterClient, 0, client.GetId(), 0x10000, 0x10000)).c_str());
        start = ClockNow();
        HostCardRemove(0);
        // Now the removal is reported to the client's port. Drain also replies for the client, as
        // it does for each message it takes.
        rig.Trace(Drain(client, 368640, "client", start));
        // The handler survives the removal, with presence 2 and detect 0; without a client both
        // the handler and the card are dropped.
        KernelTrace("presence %lu detect %lu handler %d", gSocketStates[0]->presenceState,
                    gSocketStates[0]->detectState, gSocketStates[0]->handler != nullptr);
        KernelTrace("blocked %s", Answer(Ask(kCardMsgTaskBlocked, 0, 0)).c_str());
        start = ClockNow();
        // Size, contents and information are those of the first card, so it is taken for the one
        // that was pulled. The client gets code 54, again after 120 ms, instead of a new-card
        // notice.
        ASSERT_NE(rig.files.Insert(0, std::vector<uint8_t>(65536, 0), false, kSRAMCIS), nullptr);
        rig.Trace(Drain(client, 3686400, "client", start));
        KernelTrace("resume %s", Answer(Ask(kCardMsgResumeCard, 0, 0)).c_str());
        // Gives the server's tasks 100 ms of simulated time before the socket's state is read.
        Sleep(368640);
        KernelTrace("presence %lu detect %lu handler %d", gSocketStates[0]->presenceState,
                    gSocketStates[0]->detectState, gSocketStates[0]->handler != nullptr);
        // A second release while one waits for the client is refused; the first ends once the client
        // answers and the processor has let the card go (the supply then waits for the idler).
        TCardAsyncMsg first;
        // The release is sent asynchronously because this same task plays the client. A blocking
        // Ask would wait for a release that cannot end until the Drain below answers it.
        ASSERT_EQ(first.Init(), 0);
        first.MessageStuff(kCardMsgRelease, 0, 0);
        ASSERT_EQ(first.SendRPC(gCardServer->OwnPort(), rig.script.GetId(), 0, nullptr), 0);
        // Lets the server pass the first release on to the client, so that the second one meets it
        // still waiting.
        Sleep(36864);
        KernelTrace("second release %s", Answer(Ask(kCardMsgRelease, 0, 0)).c_str());
        rig.Trace(Drain(client, 36864, "client", ClockNow()));
        Sleep(368640);
        KernelTrace("released %s handler %d vcc %d", Answer(first).c_str(),
                    gSocketStates[0]->handler != nullptr, CardVccIsOn(0));
      },
      card_server_world::Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> expected = {
      "notice card socket 0 kind 1936875885 offset 0 length 65536 at 120 ms",
      "client 2/0",
      "client 51 socket 0 result 0 at 20 ms",
      "presence 2 detect 0 handler 1",
      "blocked 2/0",
      "client 54 socket 0 base ok at 120 ms",
      "resume 2/0",
      "presence 1 detect 2 handler 1",
      "second release 111/-10017",
      "client 111 socket 0 result 0 at 0 ms",
      "released 111/0 handler 0 vcc 1",
  };
  EXPECT_EQ(card_server_world::Lines(result), expected);
}

}  // namespace card_server_test

namespace card_server_test {

TEST(CardServer, PowerOffSwitchesTheSuppliesOffAndPowerOnRestoresThem) {
  KernelWorldResult result = RunBootedTest(
      [] {
        Rig rig;
        rig.Start();
        ASSERT_EQ(Ask(kCardMsgScriptPort, 0, rig.script.GetId()).fCode, kCardMsgDone);
        long long start = ClockNow();
        ASSERT_NE(rig.files.Insert(0, std::vector<uint8_t>(65536, 0), false, kSRAMCIS), nullptr);
        rig.Trace(Drain(rig.notices, 3686400, "notice", start));
        // "supply" is the socket's actual power line, "state" the power record kept for it. The
        // rest of the test shows where the two part.
        KernelTrace("before: supply %d state %d", gCardSockets[0]->IsVccOn(), CardVccIsOn(0));
        TSendSystemEvent off(kSysEvent_PowerOff);
        ASSERT_EQ(off.Init(), 0);
        TAESystemEvent offEvent(kSysEvent_PowerOff);
        EXPECT_EQ(off.SendSystemEvent(&offEvent, sizeof offEvent), 0);
        // Read without a sleep, as the supply is already off when the send returns. The state
        // stays 1, and that is what power-on goes by to switch the supply back on.
        KernelTrace("off: supply %d state %d", gCardSockets[0]->IsVccOn(), CardVccIsOn(0));
        TSendSystemEvent on(kSysEvent_PowerOn);
        ASSERT_EQ(on.Init(), 0);
        TAESystemEvent onEvent(kSysEvent_PowerOn);
        EXPECT_EQ(on.SendSystemEvent(&onEvent, sizeof onEvent), 0);
        Sleep(36864);
        KernelTrace("on: supply %d state %d handler %d", gCardSockets[0]->IsVccOn(), CardVccIsOn(0),
                    gSocketStates[0]->handler != nullptr);
        // Idle passes every 2 s switch the unused supply off after its 10 s.
        Sleep(14 * 3686400);
        KernelTrace("idle: supply %d state %d", gCardSockets[0]->IsVccOn(), CardVccIsOn(0));
      },
      card_server_world::Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> expected = {
      "notice card socket 0 kind 1936875885 offset 0 length 65536 at 120 ms",
      "before: supply 1 state 1",
      "off: supply 0 state 1",
      "on: supply 1 state 1 handler 1",
      "idle: supply 0 state 0",
  };
  EXPECT_EQ(card_server_world::Lines(result), expected);
}

}  // namespace card_server_test
