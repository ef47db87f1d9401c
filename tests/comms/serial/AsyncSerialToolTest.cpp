// The async serial tool in a booted world over the test chip: the test raises the chip's interrupt
// handlers (inside a fast-interrupt section, as the chip would) and looks at what the chip was given.
// Flow control both ways with its water marks, break framing, parity-marked bytes, immediate gets,
// the CTS storm check, the carrier-loss delay and a chip that goes away.
#include "comms/serial/AsyncSerialTool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/BufferSegment.h"
#include "comms/tools/OptionArray.h"
#include "kernel/host/HostMachine.h"
#include "tests/comms/serial/FakeSerialChip.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/comms/tools/LoopbackTool.h"
#include "tests/support/TaskBodies.h"

namespace async_serial_tool_test {
namespace {

using fake_serial_chip::NewFakeChip;
using fake_serial_chip::TFakeSerialChip;
using namespace serial_tool_client;

// Raises a handler as the chip's interrupt would.
template <typename Body>
void AtInterrupt(Body body) {
  // The body must return normally, since the section is left by a plain call after it and not by a
  // destructor.
  EnterFIQAtomic();
  body();
  ExitFIQAtomic();
}

// Queues each byte in the chip before raising the handler, so that the handler finds it there.
// Bytes with error bits go through the special-condition handler, the others through the ordinary
// receive handler; one `errors` value holds for the whole batch.
void Receive(TFakeSerialChip* chip, const Bytes& bytes, unsigned long errors = 0) {
  AtInterrupt([&] {
    for (uint8_t byte : bytes) {
      chip->fReceived.push_back({byte, errors});
      if (errors != 0)
        chip->fHandlers.fRxCSpecialInt(chip->fOwner);
      else
        chip->fHandlers.fRxCAvailInt(chip->fOwner);
    }
  });
}

void SetStatus(TFakeSerialChip* chip, unsigned long status) {
  AtInterrupt([&] {
    // The new status is stored first, so the handler already sees it when it asks the chip.
    chip->fStatus = status;
    chip->fHandlers.fExtStatusInt(chip->fOwner);
  });
}

// Starts the tool, registers a chip of `features` at 'extr', binds and connects; runs the body.
void RunAsyncTool(unsigned long features, void (*body)(ToolClient& client, TFakeSerialChip* chip)) {
  // Static locals can be used in the lambda below without a capture. `body` is itself a plain
  // function pointer, so the tests' lambdas cannot capture anything either.
  static void (*gBody)(ToolClient&, TFakeSerialChip*);
  static unsigned long gFeatures;
  gBody = body;
  gFeatures = features;
  EXPECT_TRUE(WorldPassed(RunBootedTest([] {
    // The registry has to exist before the chip is registered, and the chip gets its features
    // before the tool starts and can find it.
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    TFakeSerialChip* chip = NewFakeChip(kHWLocExternalSerial);
    chip->fFeatures = gFeatures;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    ToolClient client(serial_tool_client::StartTool<TAsyncSerTool>("aser"));
    // Open, bind and connect are queued in this order and Drain lets them finish, so a body starts
    // with a connected tool and a powered chip.
    client.Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
    client.Send("bind", TCommToolBindRequest(), kCommToolControlRequestType);
    client.Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client.Drain();
    KernelCheck(chip->fPowered, "chip on");
    gBody(client, chip);
    // The tool closes before the chip is deleted, because it uses the chip until then.
    client.Control("close", kCommToolClose);
    client.Drain();
    chip->TProtocol::Delete();
  })));
}

TEST(AsyncSerialTool, ReceivedXoffStopsOutputUntilXon) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    TCMOOutputFlowControlParms flow;
    flow.fUseSoftFlowControl = 1;
    KernelCheck(Manage(client, &flow, "oflc") == 0, "oflc");
    Transfers transfers;
    // XOFF (0x13) arrives before the put is posted, so output is already stopped when the tool
    // gets the data.
    Receive(chip, {0x13});
    transfers.Put(client, "put", {'a', 'b', 'c'});
    // A bounded wait and not a drain, since the put is still outstanding while output is stopped.
    client.Wait(3);
    EXPECT_TRUE(chip->fSent.empty()) << "stopped by XOFF";
    // XON (0x11) lets the waiting put go on by itself; the client does not post it again.
    Receive(chip, {0x11});
    client.Drain();
    EXPECT_EQ(chip->fSent, (Bytes{'a', 'b', 'c'}));
    // Neither character was stored: an immediate get finds nothing.
    transfers.Get(client, "get", 8, true, 0);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: -16012/48/0");
  });
}

TEST(AsyncSerialTool, InputFlowControlFollowsTheWaterMarks) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    TCMOInputFlowControlParms flow;
    flow.fUseSoftFlowControl = 1;
    flow.fUseHardFlowControl = 1;
    KernelCheck(Manage(client, &flow, "iflc") == 0, "iflc");
    // The line is raised by hand, so that the tool's lowering of it can be seen below.
    chip->fOutputs = kSerialOutputHSKo;
    // High water 384: the 385th byte sends one XOFF and lowers HSKo.
    Receive(chip, Bytes(384, 'x'));
    client.Wait(1);
    EXPECT_TRUE(chip->fSent.empty());
    // This makes 384 + 20 = 404 bytes held. All 20 lie above the mark, yet only one XOFF may go
    // out.
    Receive(chip, Bytes(20, 'y'));
    client.Wait(1);
    EXPECT_EQ(chip->fSent, (Bytes{0x13}));
    EXPECT_EQ(chip->fOutputs & kSerialOutputHSKo, 0u);
    Transfers transfers;
    // 404 held; taking 276 leaves 128, the low water: not below it yet.
    transfers.Get(client, "get 276", 276);
    client.Drain();
    EXPECT_EQ(chip->fSent, (Bytes{0x13}));
    // One more byte leaves 127, below the low water of 128, so XON goes out and HSKo rises again.
    transfers.Get(client, "get 1", 1);
    client.Drain();
    EXPECT_EQ(chip->fSent, (Bytes{0x13, 0x11}));
    EXPECT_NE(chip->fOutputs & kSerialOutputHSKo, 0u);
    EXPECT_EQ(Lines(client).back(), "get 1: 0/48/1");
  });
}

TEST(AsyncSerialTool, LargerRingsMoveTheWaterMarks) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    // 'sbuf' is refused once the rings exist; a power cycle through control 256 frees them.
    TCMOSerialBuffers buffers;
    buffers.fReceiveSize = 4096;
    EXPECT_EQ(Manage(client, &buffers, "sbuf while on"), -1);
    // A control request followed by its argument byte. The array starts as zeros, so the byte
    // after the request says "off"; it is set to 1 further down to switch the power on again with
    // the same record.
    alignas(8) unsigned char record[32] = {};
    TCommToolControlRequest off(kSerialControlPower);
    std::memcpy(record, &off, sizeof off);
    client.Send("off", record, sizeof record, kCommToolControlRequestType);
    client.Drain();
    EXPECT_EQ(Manage(client, &buffers, "sbuf"), 0);
    // Flow control is set while the power is off and has to hold once the new rings are made.
    TCMOInputFlowControlParms flow;
    flow.fUseSoftFlowControl = 1;
    KernelCheck(Manage(client, &flow, "iflc") == 0, "iflc");
    record[sizeof off] = 1;
    client.Send("on", record, sizeof record, kCommToolControlRequestType);
    client.Drain();
    // With a ring of 4096 the high water is 3584: exactly that many bytes send nothing, and the
    // next one sends XOFF.
    Receive(chip, Bytes(3584, 'x'));
    client.Wait(1);
    EXPECT_TRUE(chip->fSent.empty());
    Receive(chip, Bytes(1, 'x'));
    client.Wait(1);
    EXPECT_EQ(chip->fSent, (Bytes{0x13}));
    // Low water 3072: XON once fewer remain.
    Transfers transfers;
    // 3585 - 514 = 3071 bytes remain, one below the low water.
    transfers.Get(client, "get", 514);
    client.Drain();
    EXPECT_EQ(chip->fSent, (Bytes{0x13, 0x11}));
  });
}

TEST(AsyncSerialTool, BreakFramingRepeatsThePut) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    TCMOBreakFraming framing;
    framing.fBreakLength = 100;
    framing.fPause = 50;
    // The count is of repeats after the first time, so 2 sends the data three times.
    framing.fRepeatCount = 2;
    EXPECT_EQ(Manage(client, &framing, "sbkf"), 0);
    Transfers transfers;
    transfers.Put(client, "put", {'a', 'b'});
    client.Drain();
    EXPECT_EQ(chip->fSent, (Bytes{'a', 'b', 'a', 'b', 'a', 'b'}));
    // Each of the three rounds switches the break on and off once, which makes six entries.
    EXPECT_EQ(chip->fBreaks, (std::vector<bool>{true, false, true, false, true, false}));
    // The next put repeats as often.
    transfers.Put(client, "again", {'c'});
    client.Drain();
    // Six bytes from the first put and three times 'c' make nine. The put's own line still ends in
    // 1, so the repeats do not show in its result.
    EXPECT_EQ(chip->fSent.size(), 9u);
    EXPECT_EQ(Lines(client).back(), "again: 0/40/1");
  });
}

TEST(AsyncSerialTool, MarkedBytesEndAGetAndCount) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    Transfers transfers;
    // The reference is kept so that the stored bytes can be checked once the get has ended.
    Buffer& first = transfers.Get(client, "get", 16);
    Receive(chip, {'o', 'k'});
    Receive(chip, {'!'}, kSerialParityError);
    client.Drain();
    // The get asked for 16 bytes but ends at the marked one. That byte is stored and counted as
    // well: two good bytes and '!' make 3.
    EXPECT_EQ(Lines(client).back(), "get: -18003/48/3");
    EXPECT_EQ(first.storage[2], '!');
    // No get is outstanding now, so 'z' stays in the tool together with its mark until the
    // immediate get below, which ends with -18003 because of it.
    Receive(chip, {'z'}, kSerialFramingError);
    TCMOSerialIOStats stats;
    EXPECT_EQ(Manage(client, &stats, "sios", kOptionOpGetCurrent), 0);
    EXPECT_EQ(stats.fParityErrors, 1u);
    EXPECT_EQ(stats.fFramingErrors, 1u);
    EXPECT_EQ(stats.fCarrierDetect, 1u);
    EXPECT_EQ(Manage(client, &stats, "sios again", kOptionOpGetCurrent), 0);
    EXPECT_EQ(stats.fParityErrors, 0u) << "reading clears the counters";
    // An immediate get takes what there is once the threshold is met.
    transfers.Get(client, "immediate", 16, true, 1);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "immediate: -18003/48/1");
    // With threshold 0 and nothing held, the get does not wait; it ends at once with -16012 and no
    // bytes.
    transfers.Get(client, "empty", 16, true, 0);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "empty: -16012/48/0");
  });
}

TEST(AsyncSerialTool, ACTSStormSwitchesCTSInterruptsOff) {
  RunAsyncTool(0x33, [](ToolClient& client, TFakeSerialChip* chip) {
    TCMOSerialEventEnables enables;
    enables.fEnables = kSerialEventCTSDropped | kSerialEventCTSRaised | kSerialEventCTSStorm;
    EXPECT_EQ(Manage(client, &enables, "sevt"), 0);
    // Enabling the CTS events is what turns on the chip's CTS interrupt source.
    EXPECT_NE(chip->fSources & kSerialSourceCTS, 0u);
    unsigned long status = chip->fStatus;
    for (int change = 0; change < 100; ++change) {
      // Toggling from the chip's own status makes each call a real change of CTS.
      status ^= kSerialCTS;
      SetStatus(chip, status);
    }
    EXPECT_NE(chip->fSources & kSerialSourceCTS, 0u) << "100 changes are allowed";
    // The 101st change is one too many, and the tool turns the source off.
    status ^= kSerialCTS;
    SetStatus(chip, status);
    EXPECT_EQ(chip->fSources & kSerialSourceCTS, 0u);
    TCommToolControlRequest request;
    // The event request is sent only after the storm, so the tool must have kept the events until
    // someone asked.
    client.Send("event", request, kCommToolGetEventRequestType);
    client.Drain();
    const std::string line = Lines(client).back();
    // The number follows the last 'v' of the line; searching from the end skips the 'v' in the
    // name "event".
    const unsigned long value = std::stoul(line.substr(line.rfind('v') + 1));
    // Only the low 12 bits are compared. They hold the storm together with the drops and raises
    // that led to it.
    EXPECT_EQ(value & 0xFFF, kSerialEventCTSStorm | kSerialEventCTSDropped | kSerialEventCTSRaised);
  });
}

TEST(AsyncSerialTool, ACarrierDropShorterThanTheDelayIsNotReported) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    TCMOSerialEventEnables enables;
    enables.fEnables = kSerialEventCarrierLost;
    enables.fCarrierLossDelay = 368640;  // 0.1 s
    EXPECT_EQ(Manage(client, &enables, "sevt"), 0);
    const unsigned long up = chip->fStatus;
    TCommToolControlRequest request;
    client.Send("event", request, kCommToolGetEventRequestType);
    // The carrier drops and is back at once, well within the delay, so the waiting event request
    // must stay unanswered.
    SetStatus(chip, up & ~kSerialCarrierDetect);
    SetStatus(chip, up);
    client.Wait(3);
    // The four lines are those of open, bind, connect and "sevt"; an answered event request would
    // add a fifth.
    EXPECT_EQ(Lines(client).size(), 4u) << "no event yet";
    // This time the carrier stays away, so the delay runs out during the drain and the same
    // request is answered.
    SetStatus(chip, up & ~kSerialCarrierDetect);
    client.Drain();
    const std::string line = Lines(client).back();
    EXPECT_EQ(std::stoul(line.substr(line.rfind('v') + 1)) & 0xFFF, kSerialEventCarrierLost);
  });
}

TEST(AsyncSerialTool, AChipThatGoesAwayEndsTheGetAndTheConnection) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    Transfers transfers;
    transfers.Get(client, "get", 16);
    // Gives the tool time to take up the get, so that the chip goes away while it is waiting.
    client.Wait(1);
    SetStatus(chip, kSerialChipGone);
    client.Drain();
    EXPECT_EQ(Lines(client).back(), "get: -16013/48/0");
    transfers.Put(client, "put", {'x'});
    client.Drain();
    // Only success is ruled out here; which error the put ends with is left open.
    EXPECT_NE(Lines(client).back(), "put: 0/40/1");
  });
}

TEST(AsyncSerialTool, DiscardAndDTROptions) {
  RunAsyncTool(0x23, [](ToolClient& client, TFakeSerialChip* chip) {
    Receive(chip, {'a', 'b', 'c'});
    TCMOSerialBytesAvailable available;
    available.SetOpCode(kOptionOpGetCurrent);
    EXPECT_EQ(Manage(client, &available, "sbav"), 0);
    EXPECT_EQ(available.fBytesAvailable, 3u);
    // 'sdsc' only as a required set: byte 0 discards input.
    alignas(8) unsigned char record[sizeof(TOption) + 8] = {};
    TOption discard;
    discard.SetAsOption(OptionLabel("sdsc"));
    // Two data bytes follow the option header. The first is set to 1 to discard input, and the
    // second stays 0.
    discard.fLength = 2;
    std::memcpy(record, &discard, sizeof discard);
    record[sizeof discard] = 1;
    EXPECT_EQ(Manage(client, reinterpret_cast<TOption*>(record), "sdsc set"), -1);
    EXPECT_EQ(Manage(client, reinterpret_cast<TOption*>(record), "sdsc", kOptionOpSetRequired), 0);
    EXPECT_EQ(Manage(client, &available, "sbav after"), 0);
    // The three bytes counted before are gone, so the required set took effect and was not merely
    // accepted.
    EXPECT_EQ(available.fBytesAvailable, 0u);
    TCMOSerialDTRControl dtr;
    dtr.fDTRAsserted = 1;
    EXPECT_EQ(Manage(client, &dtr, "sdtr on"), 0);
    EXPECT_NE(chip->fOutputs & kSerialOutputDTR, 0u);
    dtr.fDTRAsserted = 0;
    EXPECT_EQ(Manage(client, &dtr, "sdtr off"), 0);
    EXPECT_EQ(chip->fOutputs & kSerialOutputDTR, 0u);
    dtr.SetOpCode(kOptionOpGetCurrent);
    // A value the tool would not report, so the 0 read back shows that the tool filled in the
    // field.
    dtr.fDTRAsserted = 7;
    EXPECT_EQ(Manage(client, &dtr, "sdtr get"), 0);
    EXPECT_EQ(dtr.fDTRAsserted, 0u);
  });
}

}  // namespace
}  // namespace async_serial_tool_test
