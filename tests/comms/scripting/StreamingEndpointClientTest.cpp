// The streaming endpoint client over a connection held in memory: an object graph each way with the
// progress script's counts, a progress script that answers nil stopping the transfer with the pipe's
// -10039, the options frame's checks (-54001, -54002, -54003, -54012), time-outs and framing flags.
#include <gtest/gtest.h>

#include <string>

#include "comms/scripting/CommScriptingNatives.h"
#include "comms/scripting/StreamingEndpointClient.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/BinaryNatives.h"
#include "interpreter/ControlNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/StringNativesRegistration.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/scripting/WireEndpoint.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace streaming_endpoint_client_test {

using wire_endpoint::Wire;
using wire_endpoint::WireEndpoint;

// Opens the client's protected fields to the tests: Attach gives it a frame and an endpoint
// directly, so DoStreamOut, DoStreamIn and DoInputSpec run with no connection set up first. The
// receive segment gets its buffer here too, which the receiving calls need.
class TestStreamingClient : public TStreamingEndpointClient {
 public:
  void Attach(const RefVar& frame, TEndpoint* endpoint) {
    fEndpointFrame = frame;
    fEndpoint = endpoint;
    fReceiveSegment.Init(kDefaultInternalBufferSize);
  }
};

class StreamingEndpointClientTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    comms_test_support::RegisterClientNatives(false);
    // The progress functions in the scripts append to this global array, so each test starts with
    // an empty one.
    Run("log := []");
    fSenderClient = new TestStreamingClient;
    fReceiverClient = new TestStreamingClient;
    fSenderClient->Attach(RefVar(AllocateFrame()), &fSenderEndpoint);
    fReceiverClient->Attach(RefVar(AllocateFrame()), &fReceiverEndpoint);
  }
  void TearDown() override {
    // The endpoints are members of the fixture and not the clients' own, so each client lets go of
    // its endpoint before it is deleted.
    fSenderClient->ReleaseEndpoint();
    fReceiverClient->ReleaseEndpoint();
    delete fSenderClient;
    delete fReceiverClient;
    InterpreterTest::TearDown();
  }
  static Ref Run(const std::string& source) { return comms_test_support::RunScript(source); }
  static Ref Global(const char* name) { return comms_test_support::GlobalValue(name); }

  // The wires are crossed between the endpoints: what the sender puts on fThere is what the
  // receiver takes off, and fBack runs the other way.
  Wire fThere, fBack;
  WireEndpoint fSenderEndpoint{&fThere, &fBack};
  WireEndpoint fReceiverEndpoint{&fBack, &fThere};
  TestStreamingClient* fSenderClient = nullptr;
  TestStreamingClient* fReceiverClient = nullptr;
};

TEST_F(StreamingEndpointClientTest, AnObjectGraphGoesAcrossWithProgress) {
  // The frame holds itself in `again`, so the stream has to carry a cycle as well as nested
  // values. The 1500-byte blob gives the progress functions something to count.
  Run("data := {name: \"graph\", list: [1, 2, 3], blob: SetLength(SetClass(\"\", 'binary), 1500)};"
      "data.again := data;"
      "outOpts := {sendFlags: 3, progressscript: func(done, total) begin AddArraySlot(log, ['send, [done, "
      "total]]); true end};"
      "inOpts := {form: 'frame, rcvFlags: 2, progressscript: func(done, total) begin AddArraySlot(log, "
      "['recv, [done, total]]); true end}");
  // The whole object lies on fThere before the receiver starts. Both ends run in one thread, and a
  // receive from an empty wire fails with -10021 instead of waiting.
  ASSERT_EQ(fSenderClient->DoStreamOut(RefVar(Global("data")), RefVar(Global("outOpts"))), 0);
  // The wire notes a frame end only for a framed send without the "more" flag, so one entry means
  // one frame, however many sends it took.
  ASSERT_EQ(fThere.frameEnds.size(), 1u);
  long error = 0;
  RefVar object(fReceiverClient->DoStreamIn(RefVar(Global("inOpts")), &error));
  ASSERT_EQ(error, 0);
  ASSERT_TRUE(IsFrame(object));
  // The cycle must come back as the same object, not as a copy.
  EXPECT_EQ(GetFrameSlotRef(object.Get(), Intern("again")), object.Get());
  EXPECT_EQ(Length(RefVar(GetFrameSlotRef(object.Get(), Intern("blob")))), 1500);
  // Sends report (sent, total) and receives (received, nil).
  RefVar log(Global("log"));
  long outs = 0, ins = 0;
  for (long i = 0; i < Length(log); ++i) {
    RefVar entry(GetArraySlotRef(log.Get(), i));
    RefVar counts(GetArraySlotRef(entry.Get(), 1));
    // An entry is [direction, [done, total]], so slot 0 tells the direction and slot 1 holds the
    // counts.
    bool out = EQRef(GetArraySlotRef(entry.Get(), 0), Intern("send"));
    EXPECT_TRUE(ISINT(GetArraySlotRef(counts.Get(), 0)));
    if (out) {
      ++outs;
      EXPECT_TRUE(ISINT(GetArraySlotRef(counts.Get(), 1)));
    } else {
      ++ins;
      EXPECT_TRUE(ISNIL(GetArraySlotRef(counts.Get(), 1)));
    }
  }
  // Without these two checks an empty log would pass the loop above unnoticed. The exact number of
  // reports is left open.
  EXPECT_GT(outs, 0);
  EXPECT_GT(ins, 0);
}

TEST_F(StreamingEndpointClientTest, ANilProgressAnswerStopsTheTransferWithThePipesAbort) {
  Run("data := {blob: SetLength(SetClass(\"\", 'binary), 3000)};"
      "outOpts := {progressscript: func(done, total) nil}");
  long code = 0;
  TExceptionHandler handler;
  Exception* caught =
      handler.Run([&] { fSenderClient->DoStreamOut(RefVar(Global("data")), RefVar(Global("outOpts"))); });
  // An assertion, because the lines below read through the pointer.
  ASSERT_NE(caught, nullptr);
  EXPECT_TRUE(Subexception(caught->name, "evt.ex.pipe")) << caught->name;
  // The exception's data pointer carries the error number itself and does not point to it.
  code = static_cast<long>(reinterpret_cast<intptr_t>(caught->data));
  EXPECT_EQ(code, -10039);
  // The client stays usable: a plain send goes through.
  EXPECT_EQ(fSenderClient->DoStreamOut(RefVar(Global("data")), RefVar(NILREF)), 0);
}

TEST_F(StreamingEndpointClientTest, OptionChecks) {
  Run("bad := {form: 'text, progressscript: func(done, total) true}");
  // The data is a valid integer, so only the form 'text can be the cause of the refusal. The same
  // options are refused for a receive below.
  EXPECT_EQ(fSenderClient->DoStreamOut(RefVar(MAKEINT(1)), RefVar(Global("bad"))), kSCErrBadForm);
  EXPECT_EQ(fSenderClient->DoStreamOut(RefVar(NILREF), RefVar(NILREF)), kSCErrNothing);
  long error = 0;
  EXPECT_TRUE(ISNIL(fReceiverClient->DoStreamIn(RefVar(NILREF), &error)));
  EXPECT_EQ(error, kSCErrNothingToRead);
  EXPECT_TRUE(ISNIL(fReceiverClient->DoStreamIn(RefVar(Global("bad")), &error)));
  EXPECT_EQ(error, kSCErrBadForm);
  StreamRefParms parms;
  Run("o := {reqTimeout: 2, sendFlags: 1, target: 5}");
  // A timeout of 2 gives 2 x 3686 = 7372 clock units and replaces the default of 10. With
  // sendFlags 1 framing stays 0, while rcvFlags 3 below turns it on.
  EXPECT_EQ(fSenderClient->ReadStreamParms(&parms, 0, RefVar(Global("o")), 10), 0);
  EXPECT_EQ(parms.timeout, 7372u);
  EXPECT_EQ(parms.framing, 0);
  Run("o := {reqTimeout: \"2\", rcvFlags: 3, target: {store: nil}}");
  EXPECT_EQ(fReceiverClient->ReadStreamParms(&parms, 1, RefVar(Global("o")), -1), 0);
  // The string "2" is not converted to a number. As `parms` is used again, the 0 also shows that
  // the earlier 7372 was overwritten.
  EXPECT_EQ(parms.timeout, 0u);
  EXPECT_EQ(parms.framing, 1);
  EXPECT_TRUE(ISNIL(parms.object.Get()));
}

TEST_F(StreamingEndpointClientTest, AReceiveWhileAnInputSpecReceiveIsPostedIsRefused) {
  Run("spec := {form: 'string}");
  fThere.bytes.push_back('x');
  ASSERT_EQ(fReceiverClient->DoInputSpec(RefVar(Global("spec"))), 0);
  // The single byte on the wire does not complete the 'string input spec, so its receive is still
  // posted when DoStreamIn is called.
  ASSERT_TRUE(fReceiverClient->ReceivePending());
  long error = 0;
  // An empty frame and not nil, because nil options are refused earlier with kSCErrNothingToRead.
  Run("inOpts := {}");
  EXPECT_TRUE(ISNIL(fReceiverClient->DoStreamIn(RefVar(Global("inOpts")), &error)));
  EXPECT_EQ(error, kSCErrReceivePending);
}

}  // namespace streaming_endpoint_client_test
