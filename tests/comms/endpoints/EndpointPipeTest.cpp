// The endpoint pipe over a serial endpoint and the loopback tool: buffers sent when full or flushed
// (one frame for a framed pipe), receives bounded by the read buffer, the callback, aborts and the
// errors thrown as "evt.ex.pipe".
#include "comms/endpoints/EndpointPipe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "base/BaseErrors.h"
#include "comms/tools/CommErrors.h"
#include "tests/base/PipeTestSupport.h"
#include "tests/comms/endpoints/SerialEndpointWorld.h"

namespace endpoint_pipe_test {
namespace {

using client_world::RunClient;
using loopback_tool::gGetLog;
using loopback_tool::gPutLog;
using loopback_tool::TransferLogEntry;
using serial_endpoint_world::BootManager;
using serial_endpoint_world::Connect;
using serial_endpoint_world::NewEndpoint;
using serial_endpoint_world::RecordingClient;

// Answers true until it has been told of `allowed` buffers.
class CountingCallback : public PipeCallBack {
 public:
  explicit CountingCallback(int allowed) : fAllowed(allowed) {}
  bool Status(long received, long sent) override {
    calls.push_back({received, sent});
    return static_cast<int>(calls.size()) < fAllowed;
  }
  std::vector<std::pair<long, long>> calls;

 private:
  int fAllowed;
};

TEST(EndpointPipeTest, AFramedPipeSendsOneFrame) {
  RunClient([](TAppWorld*) {
    BootManager();
    std::vector<TransferLogEntry> puts;
    gPutLog = &puts;
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    TEndpointPipe pipe;
    pipe.Init(endpoint, 64, 8, 0, 1, nullptr);
    unsigned char text[20];
    for (int k = 0; k < 20; ++k)
      text[k] = static_cast<unsigned char>('a' + k);
    EXPECT_EQ(PipeError([&] { pipe.WriteChunk(text, 20, 1); }), 0);
    ASSERT_EQ(puts.size(), 3u);
    // Full buffers go with the more bit, the flushed rest ends the frame.
    EXPECT_EQ(puts[0].count, 8);
    EXPECT_EQ(puts[0].frameEnd, 0);
    EXPECT_EQ(puts[1].frameEnd, 0);
    EXPECT_EQ(puts[2].count, 4);
    EXPECT_EQ(puts[2].frameEnd, 1);
    EXPECT_EQ(pipe.BytesWritten(), 16);
    // The loopback gives the bytes back, at most a read buffer at a time.
    unsigned char back[20] = {};
    long total = 0;
    for (int turn = 0; turn < 10 && total < 20; ++turn) {
      long n = 20 - total;
      unsigned char eof = 0;
      EXPECT_EQ(PipeError([&] { pipe.ReadChunk(back + total, n, eof); }), 0);
      total += n;
    }
    EXPECT_EQ(total, 20);
    EXPECT_EQ(std::memcmp(back, text, 20), 0);
    EXPECT_EQ(pipe.BytesRead(), 20);
    // Flushing nothing sends nothing.
    EXPECT_EQ(PipeError([&] { pipe.FlushWrite(); }), 0);
    EXPECT_EQ(puts.size(), 3u);
    gPutLog = nullptr;
    endpoint->Delete();
  });
}

TEST(EndpointPipeTest, AReceiveTakesAtMostTheReadBuffer) {
  RunClient([](TAppWorld*) {
    BootManager();
    std::vector<TransferLogEntry> gets;
    gGetLog = &gets;
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    TEndpointPipe pipe;
    pipe.Init(endpoint, 8, 32, 0, 0, nullptr);
    unsigned char text[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    EXPECT_EQ(PipeError([&] { pipe.WriteChunk(text, 20, 1); }), 0);
    unsigned char frameEnded = 9;
    EXPECT_EQ(PipeError([&] { pipe.Underflow(100, frameEnded); }), 0);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].count, 8);
    EXPECT_EQ(pipe.BytesRead(), 8);
    EXPECT_EQ(frameEnded, 1);  // the loopback ends every receive's frame
    EXPECT_EQ(pipe.ReadBuffer()->GetSize(), 8);
    EXPECT_EQ(pipe.ReadBuffer()->Position(), 0);
    // Flushing the read side leaves nothing to read.
    EXPECT_EQ(PipeError([&] { pipe.FlushRead(); }), 0);
    EXPECT_TRUE(pipe.ReadBuffer()->AtEOF());
    pipe.ResetRead();
    EXPECT_EQ(pipe.BytesRead(), 0);
    gGetLog = nullptr;
    endpoint->Delete();
  });
}

TEST(EndpointPipeTest, ARefusingCallbackStopsAfterTheBufferWent) {
  RunClient([](TAppWorld*) {
    BootManager();
    std::vector<TransferLogEntry> puts;
    gPutLog = &puts;
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    CountingCallback callback(1);
    TEndpointPipe pipe;
    pipe.Init(endpoint, 16, 4, 0, 0, &callback);
    unsigned char text[10] = {};
    EXPECT_EQ(PipeError([&] { pipe.WriteChunk(text, 10, 0); }), kEndpointErrAborted);
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].count, 4);
    EXPECT_EQ(puts[0].frameEnd, -1);
    ASSERT_EQ(callback.calls.size(), 1u);
    EXPECT_EQ(callback.calls[0], (std::pair<long, long>{0, 4}));
    gPutLog = nullptr;
    endpoint->Delete();
  });
}

TEST(EndpointPipeTest, ErrorsAreThrownAsPipeErrors) {
  RunClient([](TAppWorld*) {
    BootManager();
    unsigned char frameEnded = 0;
    TEndpointPipe unattached;
    EXPECT_EQ(PipeError([&] { unattached.Overflow(); }), kPipeErrNoBuffer);
    EXPECT_EQ(PipeError([&] { unattached.AddToAppWorld(); }), kPipeErrNoBuffer);
    unattached.Abort();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    ASSERT_EQ(client.Init(endpoint, kEndpointEventId, kEndpointEventClass), 0);
    ASSERT_EQ(endpoint->Open(reinterpret_cast<unsigned long>(&client)), 0);
    TEndpointPipe pipe;
    pipe.Init(endpoint, 0, 8, 0, 0, nullptr);
    // No read buffer; an endpoint not connected; an operation the endpoint does not offer.
    EXPECT_EQ(PipeError([&] { pipe.Underflow(4, frameEnded); }), kPipeErrNoBuffer);
    EXPECT_EQ(PipeError([&] { pipe.Overflow(); }), kEndpointErrBadState);
    EXPECT_EQ(pipe.WriteBuffer()->AtEOF(), true);
    EXPECT_EQ(PipeError([&] { pipe.AddToAppWorld(); }), kEndpointErrNotOffered);
    // Aborted with no call waiting: every later operation throws "aborted".
    pipe.Abort();
    EXPECT_EQ(PipeError([&] { pipe.Overflow(); }), kEndpointErrAborted);
    EXPECT_EQ(PipeError([&] { pipe.FlushWrite(); }), kEndpointErrAborted);
    endpoint->Delete();
  });
}

// An abort from another fork of the world ends the receive that waits, with the tool's answer.
TEST(EndpointPipeTest, AnAbortFromAnotherForkEndsAWaitingReceive) {
  RunClient([](TAppWorld*) {
    BootManager();
    TSerialEndpoint* endpoint = NewEndpoint();
    RecordingClient client;
    Connect(endpoint, client);
    TEndpointPipe pipe;
    pipe.Init(endpoint, 16, 16, 0, 0, nullptr);
    // An option the tool finishes a tick later: its completion reaches the client in the other fork
    // while the pipe's receive waits.
    TOptionArray options;
    ASSERT_EQ(options.Init(), 0);
    alignas(8) unsigned char block[64] = {};
    auto* late = new (block) TOptionExtended(kPlainOption);
    late->fLabel = loopback_tool::kLateLabel;
    late->fLength = 24;
    ASSERT_EQ(options.InsertOptionAt(0, late), 0);
    client.onEvent = [&](TEndpointEvent*) { pipe.Abort(); };
    ASSERT_EQ(endpoint->nOptMgmt(kOptionOpProcess, &options, 0, 0), 0);
    unsigned char frameEnded = 0;
    EXPECT_EQ(PipeError([&] { pipe.Underflow(4, frameEnded); }), kCommToolKilled);
    EXPECT_EQ(client.lines, std::vector<std::string>{"optmgmt 0"});
    EXPECT_TRUE(pipe.ReadBuffer()->AtEOF());
    // The pipe itself was not stopped: the next receive goes through.
    unsigned char one = 5;
    long size = 1;
    ASSERT_EQ(endpoint->nSnd(&one, &size, 0, 0, 1, nullptr), 0);
    EXPECT_EQ(PipeError([&] { pipe.Underflow(4, frameEnded); }), 0);
    EXPECT_EQ(pipe.ReadBuffer()->Get(), 5);
    endpoint->Delete();
  });
}

}  // namespace
}  // namespace endpoint_pipe_test
