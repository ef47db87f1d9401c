// Card messages: the record's layout and clearing, and the asynchronous variant whose reply lands in
// the record itself.
#include <gtest/gtest.h>

#include <cstddef>

#include "cards-sound/cards/CardMessage.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"
#include "tests/support/TaskBodies.h"

namespace card_message_test {

// Exercises the card message record as a block of memory and as a request that waits for its
// reply. The first two tests work on a plain record, checking field positions, defaults and what
// clearing leaves alone. The last runs a send, receive and reply between ports inside a booted
// test kernel, then reads the outcome from the request object and compares the collected trace.
TEST(CardMessage, LayoutIsTheSharedRecord) {
  EXPECT_EQ(sizeof(TCardMessage), 368u);
  TCardMessage message;
  auto offset = [&](const void* field) {
    return static_cast<size_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(&message));
  };
  EXPECT_EQ(offset(&message.fCode), 2 * sizeof(unsigned long));
  EXPECT_EQ(offset(message.fArguments), 5 * sizeof(unsigned long));
  // With fData starting at byte 112, 256 bytes remain up to the record's end at 368. A field added
  // before it would shift this offset.
  EXPECT_EQ(offset(message.fData), 368u - 256u);
  EXPECT_EQ(message.fEventClass, AEventCode("velt"));
  EXPECT_EQ(message.fEventID, AEventCode("cdsv"));
  EXPECT_EQ(message.fUnformatted, 0);
  EXPECT_EQ(message.fSecondFlag, 1);
}

TEST(CardMessage, ClearKeepsTheSpareWordsAndMessageStuffSetsThreeWords) {
  TCardMessage message;
  message.fCode = 9;
  message.fSocket = 3;
  CardMessageWord(message, 6) = 7;
  message.fUnformatted = 1;
  message.fSecondFlag = 0;
  message.fSpare[0] = 11;
  // The last data byte is dirtied to show that clearing reaches the end of the record.
  message.fData[255] = 0xAA;
  // MessageStuff also clears what it does not set: word 6 and the data return to 0 and the two
  // flags to their defaults, but the spare word keeps its 11.
  message.MessageStuff(kCardMsgRelease, 1, 0x1234);
  EXPECT_EQ(message.fCode, 111u);
  EXPECT_EQ(message.fSocket, 1u);
  EXPECT_EQ(message.fResult, 0x1234u);
  EXPECT_EQ(CardMessageWord(message, 6), 0u);
  EXPECT_EQ(message.fUnformatted, 0);
  EXPECT_EQ(message.fSecondFlag, 1);
  EXPECT_EQ(message.fSpare[0], 11u);
  EXPECT_EQ(message.fData[255], 0);
}

TEST(CardMessage, AnAsynchronousCallsReplyLandsInTheRecord) {
  KernelWorldResult result = RunBootedTest([] {
    TUPort server;
    TUPort collector;
    ASSERT_EQ(server.Init(), 0);
    ASSERT_EQ(collector.Init(), 0);
    TCardAsyncMsg request;
    ASSERT_EQ(request.Init(), 0);
    request.MessageStuff(kCardMsgProcRecognize, 1, 0);
    // The send time lies 73720 clock units ahead, so Receive returns only once that time has come.
    // The trace expects exactly this difference.
    TTime when = TimeFromNow(73720);
    long long before = ClockNow();
    ASSERT_EQ(request.SendRPC(server.GetId(), collector.GetId(), 0, &when), 0);
    TCardMessage received;
    unsigned long size = 0;
    TUMsgToken token;
    ASSERT_EQ(server.Receive(&size, &received, sizeof received, &token), 0);
    KernelTrace("received %lu for socket %lu after %lld", received.fCode, received.fSocket,
                ClockNow() - before);
    // The reply is built in the server's own record. The negative result travels as an unsigned
    // long and is cast back to long when traced.
    received.MessageStuff(kCardMsgDone, 1, static_cast<unsigned long>(-10501L));
    ASSERT_EQ(token.ReplyRPC(&received, sizeof received, 0), 0);
    // The request's fields may be read as the reply only after this wait has ended.
    EXPECT_EQ(request.fMessage.BlockTillDone(), 0);
    KernelTrace("reply %lu result %ld", request.fCode, static_cast<long>(request.fResult));
    // The status is set by hand to look like a pooled message in use. Free then drops the in-use
    // bit, keeps the pooled bit and clears the code.
    request.fStatus = kCardAsyncMsgInUse | kCardAsyncMsgPooled;
    request.Free();
    EXPECT_EQ(request.fStatus, kCardAsyncMsgPooled);
    EXPECT_EQ(request.fCode, 0u);
  });
  EXPECT_TRUE(WorldPassed(result));
  std::vector<std::string> expected = {"main: main", "received 252 for socket 1 after 73720",
                                       "reply 2 result -10501", "the run ended"};
  EXPECT_EQ(result.trace, expected);
}

}  // namespace card_message_test
