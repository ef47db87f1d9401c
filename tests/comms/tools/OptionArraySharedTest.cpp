// Option arrays between two tasks of a booted world: the client ('main') shares its array and sends the
// shared memory id and count to a tool-like task, which builds a shadow, answers into it and copies it
// back (or copies a new array into the client's object); the client then sees the statuses and data.
// A change on the client side unshares first, and a block that lies about its count or lengths is
// refused on the way in.
#include <gtest/gtest.h>

#include <cstring>

#include "comms/tools/OptionArray.h"
#include "comms/tools/OptionCatalogue.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "tests/support/TaskBodies.h"

namespace option_array_shared_test {

// What the client asks of the serving task.
enum Job : unsigned long { kAnswerInShadow = 1, kCopyNewArray = 2, kOnlyBuild = 3, kStop = 4 };

struct Request {
  unsigned long job;
  unsigned long sharedMemId;
  long count;
};

struct Reply {
  long result;
  long count;
};

unsigned long gServerPort = 0;

// The serving task: answers each request with what building its shadow gave.
void ServerEntry(void*, unsigned long, unsigned long) {
  TUPort port;
  if (port.Init() != 0) return;
  gServerPort = port.GetId();
  for (;;) {
    Request request = {};
    unsigned long size = 0;
    TUMsgToken token;
    if (port.Receive(&size, &request, sizeof request, &token) != 0) return;
    Reply reply = {};
    if (request.job == kStop) {
      token.ReplyRPC(&reply, sizeof reply, 0);
      return;
    }
    TOptionArray shadow;
    if (request.job == kCopyNewArray) {
      // Options of the client's lengths, in its order, with answers of the tool's own.
      TCMOServiceIdentifier service;
      service.fServiceId = OptionLabel("mods");
      TCMOSerialBitRate rate;
      rate.fBitsPerSecond = 57600;
      TCMOSerialIOParms parms;
      parms.fSpeed = 57600;
      parms.SetStatus(-1);
      for (TOption* option :
           {static_cast<TOption*>(&service), static_cast<TOption*>(&rate), static_cast<TOption*>(&parms)}) {
        if (reply.result == 0) reply.result = shadow.InsertOptionAt(100, option);
      }
      if (reply.result == 0) reply.result = shadow.CopyToShared(request.sharedMemId);
    } else {
      reply.result = shadow.Init(request.sharedMemId, request.count);
      reply.count = shadow.GetArrayCount();
      if (reply.result == 0 && request.job == kAnswerInShadow) {
        TOptionIterator each(&shadow);
        for (TOption* option = each.FirstOption(); each.More(); option = each.NextOption()) {
          option->SetStatus(each.CurrentIndex() == 0 ? kOptionNotMine : -3);
          option->SetProcessed();
        }
        if (TOption* speed = each.FindOption(OptionLabel("sbps")))
          reinterpret_cast<TCMOSerialBitRate*>(speed)->fBitsPerSecond = 38400;
        reply.result = shadow.ShadowCopyBack();
      }
    }
    token.ReplyRPC(&reply, sizeof reply, 0);
  }
}

Reply Ask(unsigned long job, unsigned long sharedMemId, long count) {
  Request request = {job, sharedMemId, count};
  Reply reply = {-1, -1};
  unsigned long replySize = 0;
  TUPort server(gServerPort);
  long sent = server.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &request, sizeof request,
                                1, 0, 0, &reply, sizeof reply);
  EXPECT_EQ(sent, 0);
  return reply;
}

}  // namespace option_array_shared_test

namespace {

using option_array_shared_test::Ask;
using option_array_shared_test::Reply;

TEST(OptionArraySharedTest, ShadowAnswersReachTheClient) {
  using namespace option_array_shared_test;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    TUTask task;
    ASSERT_EQ(task.Init(ServerEntry, 16 * 1024, 0, nullptr, 20, OptionLabel("tool")), 0);
    ASSERT_EQ(task.Start(), 0);
    while (gServerPort == 0)
      Sleep(10 * kMilliseconds);

    TOptionArray array;
    TCMOServiceIdentifier service;
    TCMOSerialBitRate rate;
    TCMOSerialIOParms parms;
    ASSERT_EQ(array.InsertOptionAt(0, &service), 0);
    ASSERT_EQ(array.InsertOptionAt(1, &rate), 0);
    ASSERT_EQ(array.InsertOptionAt(2, &parms), 0);
    ASSERT_EQ(array.MakeShared(0), 0);
    ASSERT_TRUE(array.IsShared());
    unsigned long memId = array.SharedMemId();
    ASSERT_NE(memId, 0u);

    Reply answered = Ask(kAnswerInShadow, memId, 3);
    EXPECT_EQ(answered.result, 0);
    EXPECT_EQ(answered.count, 3);
    EXPECT_EQ(array.OptionAt(0)->Status(), -4);
    EXPECT_EQ(array.OptionAt(0)->fFlags & 0xFF, 0xFCu);
    EXPECT_EQ(array.OptionAt(1)->Status(), -3);
    EXPECT_TRUE(array.OptionAt(2)->IsProcessed());
    EXPECT_EQ(reinterpret_cast<TCMOSerialBitRate*>(array.OptionAt(1))->fBitsPerSecond, 38400u);

    // The tool's own array copied into the client's object.
    Reply copied = Ask(kCopyNewArray, memId, 0);
    EXPECT_EQ(copied.result, 0);
    EXPECT_EQ(reinterpret_cast<TCMOServiceIdentifier*>(array.OptionAt(0))->fServiceId, OptionLabel("mods"));
    EXPECT_EQ(reinterpret_cast<TCMOSerialBitRate*>(array.OptionAt(1))->fBitsPerSecond, 57600u);
    EXPECT_EQ(reinterpret_cast<TCMOSerialIOParms*>(array.OptionAt(2))->fSpeed, 57600u);
    EXPECT_EQ(array.OptionAt(2)->Status(), -1);
    EXPECT_EQ(array.OptionAt(1)->Status(), 0);

    // A count past the contents, or a negative one, builds nothing.
    EXPECT_EQ(Ask(kOnlyBuild, memId, 4).result, kOSErrSizeTooLargeError);
    EXPECT_EQ(Ask(kOnlyBuild, memId, -1).result, kOSErrSizeTooLargeError);
    EXPECT_EQ(Ask(kOnlyBuild, memId, 3).count, 3);

    // A change on the client side unshares first: the object is gone.
    array.Reset();
    EXPECT_FALSE(array.IsShared());
    EXPECT_EQ(array.OptionAt(0)->Status(), 0);
    Reply gone = Ask(kOnlyBuild, memId, 3);
    EXPECT_NE(gone.result, 0);
    EXPECT_EQ(gone.count, 0);
    ASSERT_EQ(array.MakeShared(0), 0);
    ASSERT_EQ(array.RemoveOptionAt(0), 0);
    EXPECT_FALSE(array.IsShared());

    // A block whose second option's length runs past it.
    unsigned long words[8] = {
        OptionLabel("aaaa"), 0, kPlainOption, OptionLabel("bbbb"), 17, kPlainOption, 0, 0};
    TUSharedMem raw;
    ASSERT_EQ(raw.Init(), 0);
    ASSERT_EQ(raw.SetBuffer(words, sizeof words, 0), 0);
    EXPECT_EQ(Ask(kOnlyBuild, raw.GetId(), 2).result, kOSErrSizeTooLargeError);
    words[4] = 16;
    EXPECT_EQ(Ask(kOnlyBuild, raw.GetId(), 2).result, 0);
    EXPECT_EQ(Ask(kOnlyBuild, raw.GetId(), 1).count, 1);
    // An empty array shares and builds an empty shadow.
    TOptionArray empty;
    ASSERT_EQ(empty.MakeShared(0), 0);
    Reply none = Ask(kAnswerInShadow, empty.SharedMemId(), 0);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.count, 0);
    Ask(kStop, 0, 0);
  })));
}

}  // namespace
