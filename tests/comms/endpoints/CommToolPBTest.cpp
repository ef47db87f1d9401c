// Parameter blocks: their channels, request and event codes, the sizes sent and taken back, and how a
// connect block is prepared.
#include "comms/endpoints/CommToolPB.h"

#include <gtest/gtest.h>

#include "tests/comms/endpoints/ClientWorld.h"

namespace comm_tool_pb_test {
namespace {

using client_world::RunClient;

// The expected sizes are written out as numbers, so a change to one of the listed constants has to
// be made here on purpose too.
TEST(CommToolPBTest, RequestAndReplySizes) {
  struct Row {
    const char* name;
    unsigned long size;
    unsigned long expected;
  };
  const Row rows[] = {
      {"control", kControlPBRequestSize, 24},
      {"bind", kBindPBRequestSize, 64},
      {"connect", kConnectPBRequestSize, 80},
      {"disconnect", kDisconnectPBRequestSize, 56},
      {"option management", kOptMgmtPBRequestSize, 56},
      {"kill", kKillPBRequestSize, 24},
      {"put", kPutPBRequestSize, 56},
      {"get", kGetPBRequestSize, 56},
      {"plain reply", kPlainReplySize, 32},
      {"listen reply", kListenReplySize, 40},
      {"event reply", kEventReplySize, 72},
      {"put reply", kPutReplySize, 40},
      {"get reply", kGetReplySize, 48},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.size, row.expected) << row.name;
}

TEST(CommToolPBTest, BlocksCarryTheirChannelsAndCodes) {
  RunClient([](TAppWorld*) {
    // The client 5 and the notify flag 1 are non-zero, so the checks below can tell arguments that
    // were stored from fields that were merely cleared.
    TCommToolControlPB release(kCommToolRelease, kEndpointReleaseComplete, 5, 1);
    EXPECT_EQ(release.InitResult(), 0);
    EXPECT_EQ(release.fChannel, kCommToolControlRequestType);
    EXPECT_EQ(release.fClient, 5u);
    EXPECT_EQ(release.fNotify, 1);
    EXPECT_EQ(release.fRequest.fRequestCode, kCommToolRelease);
    EXPECT_EQ(release.fEvent.fCode, kEndpointReleaseComplete);
    // Non-zero ids show that the constructor alone has set up the message and its reply memory,
    // with no separate Init call.
    EXPECT_NE(release.fMessage.GetMsgId(), 0u);
    EXPECT_NE(release.fMessage.GetReplyMemId(), 0u);
    // The argument order differs from the control block: here the event code comes last, after the
    // client and notify values, not second.
    TCommToolBindPB unbind(kCommToolUnbind, 0, 0, kEndpointUnBindComplete);
    EXPECT_EQ(unbind.fRequest.fRequestCode, kCommToolUnbind);
    EXPECT_EQ(unbind.fEvent.fCode, kEndpointUnBindComplete);
    // Disconnect and option management blocks are given no codes; their constructors choose the
    // request and event codes themselves.
    TCommToolDisconnectPB disconnect(0, 1);
    EXPECT_EQ(disconnect.fRequest.fRequestCode, kCommToolDisconnect);
    EXPECT_EQ(disconnect.fEvent.fCode, kEndpointDisconnectComplete);
    TCommToolOptMgmtPB management(0, 0);
    EXPECT_EQ(management.fRequest.fRequestCode, kCommToolOptionMgmt);
    EXPECT_EQ(management.fEvent.fCode, kEndpointOptMgmtComplete);
    // The first argument, 3, is kept as the mask of request types. This block has no event record,
    // so code that handles blocks in general must expect a null from EventRecord.
    TCommToolAbortPB abort(3, 0, 0);
    EXPECT_EQ(abort.fChannel, kCommToolKillRequestType);
    EXPECT_EQ(abort.fRequest.fRequestTypeMask, 3u);
    EXPECT_EQ(abort.EventRecord(), nullptr);
    // An event block has fNotify set although the caller passes no such argument, unlike the other
    // blocks, where it is a parameter.
    TCommToolEventPB event(0);
    EXPECT_EQ(event.fChannel, kCommToolGetEventRequestType);
    EXPECT_EQ(event.fNotify, 1);
    EXPECT_EQ(event.fRequest.fRequestCode, kCommToolGetEventCode);
    TCommToolPutPB put(0, 0);
    EXPECT_EQ(put.fChannel, kCommToolPutRequestType);
    EXPECT_EQ(put.fSegment, nullptr);
    EXPECT_EQ(put.fList, nullptr);
    TCommToolGetPB get(0, 0);
    EXPECT_EQ(get.fChannel, kCommToolGetRequestType);
    EXPECT_EQ(get.fFramed, 0);
  });
}

TEST(CommToolPBTest, PreparingAConnect) {
  RunClient([](TAppWorld*) {
    TOptionArray empty;
    ASSERT_EQ(empty.Init(), 0);
    TOptionArray some;
    ASSERT_EQ(some.Init(), 0);
    // Which option is inserted does not matter: Prepare is only checked for the array's address
    // and its count of 1.
    TCMOTransportInfo info;
    ASSERT_EQ(some.InsertOptionAt(0, &info), 0);
    CBufferSegment data;
    long value = 42;
    // One block is prepared twice, so the second call also shows that the options and fNotify left
    // by the first are replaced.
    TCommToolConnectPB connect(kCommToolConnect, kEndpointConnectComplete, 0, 0);
    // An empty array leaves the options unset.
    EXPECT_EQ(connect.Prepare(&empty, nullptr, nullptr, 1), 0);
    EXPECT_EQ(connect.fRequest.fOptions.array, nullptr);
    EXPECT_EQ(connect.fRequest.fOptionCount, 0);
    // The last argument of Prepare asks for a synchronous connect, and fNotify is its opposite: 1
    // gives 0 here, 0 gives 1 below.
    EXPECT_EQ(connect.fNotify, 0);
    // An asynchronous connect keeps what its event will report.
    EXPECT_EQ(connect.Prepare(&some, &data, &value, 0), 0);
    EXPECT_EQ(connect.fRequest.fOptions.array, &some);
    EXPECT_EQ(connect.fRequest.fOptionCount, 1);
    EXPECT_EQ(connect.fRequest.fData.segment, &data);
    // The connect value is passed by pointer but stored as a number, so the block holds 42 itself.
    EXPECT_EQ(connect.fRequest.fConnectValue, 42);
    EXPECT_EQ(connect.fRequest.fShared, 0);
    EXPECT_EQ(connect.fNotify, 1);
    // The event refers to the caller's own array and segment, not to copies, so both must live for
    // as long as the event may be used.
    EXPECT_EQ(connect.fEvent.fOptions, &some);
    EXPECT_EQ(connect.fEvent.fData, &data);
    EXPECT_EQ(connect.fEvent.fAddress, nullptr);
  });
}

}  // namespace
}  // namespace comm_tool_pb_test
