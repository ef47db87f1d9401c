// A randomised test of the serial endpoint over the loopback tool: one client world issues random
// synchronous and asynchronous sends and receives (random sizes, thresholds and time-outs), aborts and
// disconnects. Every call ends exactly once (its return or one completion event), the states follow the
// endpoint's state model, the bytes received are the bytes the tool took, and after the close the
// pools and the pending list are empty.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"
#include "tests/comms/endpoints/SerialEndpointWorld.h"

namespace serial_endpoint_random_test {
namespace {

using client_world::RunClient;
using loopback_tool::kLoopTick;
using loopback_tool::TransferLogEntry;
using serial_endpoint_world::BootManager;
using serial_endpoint_world::Connect;
using serial_endpoint_world::NewEndpoint;
using serial_endpoint_world::Pump;
using serial_endpoint_world::PumpUntil;
using serial_endpoint_world::RecordingClient;

// One transfer: its buffer (the key the tool's log and the completion event carry) and how it ended.
struct Transfer {
  bool send = false;
  bool async = false;
  // Sized once in NewTransfer and not resized afterwards, so the address of its bytes stays valid
  // as a key until the run is over.
  std::vector<unsigned char> bytes;
  // 0 while the call is out and 1 once it has ended; 2 would mean that it was reported twice.
  int ends = 0;  // returns that ended it plus completion events
  // Starts at 1 so that a transfer nobody has reported on does not look like a success, which is
  // 0.
  long result = 1;
  long count = 0;
};

// Issues random calls on one endpoint and keeps a record of each. Returned notes the calls that
// end by returning, Completed those that end by an event, and CheckBytes finally compares these
// records with the logs the tool wrote.
class RandomRun {
 public:
  explicit RandomRun(unsigned seed) : fRandom(seed) {}

  void Run(int steps) {
    std::vector<TransferLogEntry> puts;
    std::vector<TransferLogEntry> gets;
    loopback_tool::gPutLog = &puts;
    loopback_tool::gGetLog = &gets;
    fEndpoint = NewEndpoint();
    ASSERT_NE(fEndpoint, nullptr);
    // Set before connecting, so that no completion can arrive without being counted.
    fClient.onEvent = [this](TEndpointEvent* event) { Completed(event); };
    Connect(fEndpoint, fClient);
    for (int step = 0; step < steps; ++step) {
      Step();
      CheckState();
    }
    // Whatever is out is aborted; then the tool's queue is drained.
    fEndpoint->nAbort(1);
    // Completions of asynchronous calls reach the client through the world's events, so the world
    // has to be pumped before the counts can agree.
    ASSERT_TRUE(PumpUntil([this] { return AllEnded(); }));
    if (fEndpoint->GetState() != kEndpointDataXfer) Reconnect();
    // Collects what the tool still holds, up to 64 bytes a turn. A threshold of 1 lets a short
    // rest through, and the time-out ends the loop once nothing is left. These receives are
    // recorded like the others, because the comparison needs their bytes.
    for (int turn = 0; turn < 100; ++turn) {
      Transfer& drain = NewTransfer(false, false, 64);
      long size = 64;
      unsigned long flags = 0;
      long result = fEndpoint->nRcv(drain.bytes.data(), &size, 1, &flags, 2 * kLoopTick, 1, nullptr);
      Returned(drain, result, size);
      if (result != 0) break;
    }
    EXPECT_TRUE(AllEnded());
    CheckBytes(puts, gets);
    // The endpoint is connected again at this point, so this goes through disconnect, unbind and
    // close. The checks after it need the closed state, in which blocks and pools must be gone.
    EXPECT_EQ(fEndpoint->EasyClose(), 0);
    EXPECT_EQ(fEndpoint->PendingCount(), 0);
    EXPECT_FALSE(fEndpoint->HasPools());
    EXPECT_EQ(fEndpoint->GetState(), kEndpointClosed);
    fEndpoint->Delete();
    // The logs are locals of this method, so the global pointers to them must be cleared before it
    // returns.
    loopback_tool::gPutLog = nullptr;
    loopback_tool::gGetLog = nullptr;
  }

 private:
  // Both bounds are included. All choices and all sent bytes come from the one generator, so
  // adding or moving a draw changes everything after it for the same seed.
  long Pick(long low, long high) { return std::uniform_int_distribution<long>(low, high)(fRandom); }

  Transfer& NewTransfer(bool send, bool async, long size) {
    // Each transfer is allocated on its own because callers keep a reference to it while the
    // vector grows. None is released during the run, so no buffer address is used twice and the
    // address identifies the transfer.
    fTransfers.push_back(std::make_unique<Transfer>());
    Transfer& transfer = *fTransfers.back();
    transfer.send = send;
    transfer.async = async;
    transfer.bytes.resize(static_cast<size_t>(size));
    if (send) {
      for (auto& byte : transfer.bytes)
        byte = static_cast<unsigned char>(fRandom());
    }
    fByAddress[transfer.bytes.data()] = &transfer;
    return transfer;
  }

  // Notes a call that ended by returning. A refused asynchronous call counts here as well, since
  // no event will follow it; counting an accepted one would give it two ends.
  void Returned(Transfer& transfer, long result, long count) {
    // An accepted asynchronous call ends with its event instead.
    if (transfer.async && result == 0) return;
    ++transfer.ends;
    transfer.result = result;
    transfer.count = count;
  }

  void Completed(TEndpointEvent* event) {
    if (event->fCode == kEndpointSndComplete || event->fCode == kEndpointRcvComplete) {
      // The two completion events are different record types with their own buffer and count
      // fields, so the code has to decide the cast.
      unsigned char* buffer = event->fCode == kEndpointSndComplete
                                  ? static_cast<TSndCompleteEvent*>(event)->fBuffer
                                  : static_cast<TRcvCompleteEvent*>(event)->fBuffer;
      long count = event->fCode == kEndpointSndComplete ? static_cast<TSndCompleteEvent*>(event)->fCount
                                                        : static_cast<TRcvCompleteEvent*>(event)->fCount;
      auto found = fByAddress.find(buffer);
      ASSERT_NE(found, fByAddress.end());
      Transfer& transfer = *found->second;
      // A synchronous call ends with its return; an event for it would be a second end.
      EXPECT_TRUE(transfer.async);
      ++transfer.ends;
      transfer.result = event->fResult;
      transfer.count = count;
    } else if (event->fCode == kEndpointAbortComplete) {
      ++fAbortEvents;
    } else if (event->fCode == kEndpointDisconnectComplete) {
      ++fDisconnectEvents;
      EXPECT_EQ(event->fResult, 0);
    }
  }

  bool AllEnded() const {
    for (const auto& transfer : fTransfers)
      if (transfer->ends == 0) return false;
    // Tests for equality, so an abort or disconnect that completes twice keeps this false and
    // makes the waiting caller fail instead of passing unnoticed.
    return fAbortEvents == fAsyncAborts && fDisconnectEvents == fAsyncDisconnects;
  }

  // A disconnect leaves the endpoint bound, so the connect alone brings it back to the transfer
  // state that the steps rely on.
  void Reconnect() {
    ASSERT_EQ(fEndpoint->GetState(), kEndpointIdle);
    ASSERT_EQ(fEndpoint->nConnect(nullptr, nullptr, nullptr, 0, 1), 0);
  }

  unsigned long SomeTimeout() {
    // One call in four gets a time-out of 1 to 3 ticks; the others get 0, which sets no limit.
    return Pick(0, 3) == 0 ? static_cast<unsigned long>(Pick(1, 3)) * kLoopTick : 0;
  }

  // Of ten equal picks, three send, three receive, one aborts, one may disconnect and two pump the
  // world. Half of the calls are asynchronous, so several can be out when an abort or disconnect
  // comes.
  void Step() {
    const bool async = Pick(0, 1) == 0;
    switch (Pick(0, 9)) {
      case 0:
      case 1:
      case 2: {
        // Goes in as the number of bytes offered and comes back as the number moved, which
        // Returned then stores.
        long size = Pick(1, 48);
        Transfer& transfer = NewTransfer(true, async, size);
        long result =
            fEndpoint->nSnd(transfer.bytes.data(), &size, Pick(0, 1), SomeTimeout(), async ? 0 : 1, nullptr);
        Returned(transfer, result, size);
        break;
      }
      case 3:
      case 4:
      case 5: {
        long size = Pick(1, 64);
        Transfer& transfer = NewTransfer(false, async, size);
        unsigned long flags = 0;
        // A synchronous receive always has a time-out: nothing may come.
        unsigned long timeout = async ? SomeTimeout() : static_cast<unsigned long>(Pick(1, 3)) * kLoopTick;
        long result = fEndpoint->nRcv(transfer.bytes.data(), &size, Pick(1, size), &flags, timeout,
                                      async ? 0 : 1, nullptr);
        Returned(transfer, result, size);
        break;
      }
      case 6: {
        long result = fEndpoint->nAbort(async ? 0 : 1);
        // Counts only aborts that were accepted, because a refused one sends no event and AllEnded
        // would wait for it in vain. The one refusal allowed is that an earlier abort is still
        // under way.
        if (async && result == 0) ++fAsyncAborts;
        if (result != 0) {
          EXPECT_EQ(result, kEndpointErrAborting);
        }
        break;
      }
      case 7: {
        // Lets one pick in three through, so that connections last long enough for transfers to
        // pile up.
        if (Pick(0, 2) != 0) break;
        long result = fEndpoint->nDisconnect(nullptr, 0, 0, 0, async ? 0 : 1);
        // An asynchronous abort from an earlier step may still be running. The disconnect is then
        // refused and the connection stays as it was.
        if (result == kEndpointErrAborting) break;
        ASSERT_EQ(result, 0);
        if (async) {
          ++fAsyncDisconnects;
          long wanted = fAsyncDisconnects;
          // An accepted asynchronous disconnect has not happened yet when the call returns.
          // Reconnecting needs the idle state, so the event is awaited first.
          ASSERT_TRUE(PumpUntil([&] { return fDisconnectEvents == wanted; }));
        }
        EXPECT_EQ(fEndpoint->GetState(), kEndpointIdle);
        Reconnect();
        break;
      }
      default:
        // Gives the calls that are out a chance to complete before the next step.
        Pump(static_cast<unsigned long>(Pick(0, 2)) + 1);
        break;
    }
  }

  void CheckState() {
    // Between steps nothing is under way but transfers and aborts: the endpoint is connected.
    EXPECT_EQ(fEndpoint->GetState(), kEndpointDataXfer);
    for (const auto& transfer : fTransfers)
      EXPECT_LE(transfer->ends, 1);
  }

  // Rebuilds two byte streams in the order of the tool's logs, one from the send buffers and one
  // from the receive buffers. Sends of 10 and 5 bytes taken by receives of 8 and 7 give the same
  // 15 bytes, so the boundaries may differ but content and order may not.
  void CheckBytes(const std::vector<TransferLogEntry>& puts, const std::vector<TransferLogEntry>& gets) {
    std::vector<unsigned char> taken;
    std::map<const void*, long> putCounts;
    for (const TransferLogEntry& put : puts) {
      auto found = fByAddress.find(put.address);
      ASSERT_NE(found, fByAddress.end());
      // Also keeps the copy on the next line inside the buffer.
      ASSERT_LE(put.count, static_cast<long>(found->second->bytes.size()));
      taken.insert(taken.end(), found->second->bytes.begin(), found->second->bytes.begin() + put.count);
      putCounts[put.address] = put.count;
    }
    std::vector<unsigned char> given;
    std::map<const void*, long> getCounts;
    for (const TransferLogEntry& get : gets) {
      auto found = fByAddress.find(get.address);
      ASSERT_NE(found, fByAddress.end());
      given.insert(given.end(), found->second->bytes.begin(), found->second->bytes.begin() + get.count);
      getCounts[get.address] = get.count;
    }
    EXPECT_EQ(given, taken);
    // What the client was told matches what the tool did.
    for (const auto& transfer : fTransfers) {
      EXPECT_EQ(transfer->ends, 1);
      // An aborted transfer may have moved bytes before the abort took hold, so its count is
      // checked like that of a success. Other results are skipped here.
      bool moved = transfer->result == 0 || transfer->result == kEndpointErrAborted;
      if (!moved || transfer->count == 0) continue;
      const auto& counts = transfer->send ? putCounts : getCounts;
      auto found = counts.find(transfer->bytes.data());
      ASSERT_NE(found, counts.end());
      EXPECT_EQ(found->second, transfer->count);
    }
    // The opposite direction: whatever the tool delivered must have been reported to the client
    // with the same count. A receive that took bytes and then reported a time-out would lose them,
    // and is caught here.
    for (const auto& [address, count] : getCounts) {
      const Transfer& transfer = *fByAddress[address];
      EXPECT_TRUE(transfer.result == 0 || transfer.result == kEndpointErrAborted) << transfer.result;
      EXPECT_EQ(transfer.count, count);
    }
  }

  std::mt19937 fRandom;
  TSerialEndpoint* fEndpoint = nullptr;
  RecordingClient fClient;
  std::vector<std::unique_ptr<Transfer>> fTransfers;
  // Borrowed pointers into fTransfers, keyed by the buffer address that log entries and completion
  // events carry.
  std::map<const void*, Transfer*> fByAddress;
  // Asynchronous aborts that were accepted; fAbortEvents must catch up with this number, and the
  // disconnect pair below works in the same way.
  long fAsyncAborts = 0;
  long fAbortEvents = 0;
  long fAsyncDisconnects = 0;
  long fDisconnectEvents = 0;
};

TEST(SerialEndpointRandomTest, EveryCallEndsOnceAndTheBytesArriveInOrder) {
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // Each seed gets a world and a comm manager of its own, so nothing left by one run can affect
    // the next.
    RunClient([seed](TAppWorld*) {
      BootManager();
      RandomRun run(seed);
      run.Run(200);
    });
  }
}

}  // namespace
}  // namespace serial_endpoint_random_test
