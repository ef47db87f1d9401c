// The script endpoint client over an endpoint of the test: option commands synchronous and queued,
// completions in request order, the exception handler and event handler frames, output by form with
// its ranges and locks, every input frame slot and its error, termination by byte count, end sequence,
// end of frame and frame length, filters, the discard limit, receive options, partial data, and a
// randomised input test that checks every delivery against a model of the rules whatever the chunking.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/BigEndian.h"
#include "base/Buffer.h"
#include "base/EventCollector.h"
#include "base/RomBugs.h"
#include "comms/scripting/ClientSlots.h"
#include "comms/scripting/CommScriptingNatives.h"
#include "comms/scripting/ModemNavigator.h"
#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ArithmeticNatives.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/BinaryNatives.h"
#include "interpreter/ControlNatives.h"
#include "interpreter/Instructions.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/SortingNatives.h"
#include "interpreter/StringNativesRegistration.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/endpoints/ScriptedEndpoint.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace script_endpoint_client_test {

using Bytes = std::vector<uint8_t>;

// An endpoint that records sends and the posted receive, and completes nothing by itself.
class RecordingEndpoint final : public scripted_endpoint::ScriptedEndpoint {
 public:
  RecordingEndpoint() : ScriptedEndpoint(kEndpointDataXfer) {}
  ~RecordingEndpoint() = default;
  // Copies the bytes into sent during the call, so a test can still compare them after the client
  // has unlocked or released the source. The options array is deleted here because a send takes
  // ownership of it; nRcv keeps its array instead for the completion event. What the call returns
  // can be set through answers, as the tests do for nConnect.
  long nSnd(unsigned char* buffer, long* size, unsigned long flags, unsigned long timeout, unsigned char sync,
            TOptionArray* options) override {
    sent.emplace_back(buffer, buffer + *size);
    sendFlags.push_back(flags);
    sendSync.push_back(sync);
    lastTimeout = timeout;
    // The address itself, not a copy: a test puts it in TSndCompleteEvent::fBuffer to complete
    // this very send.
    lastBuffer = buffer;
    delete options;
    return Answer("nSnd");
  }
  // Keeps the segment and returns without filling it; the fixture's Receive later writes the bytes
  // into it and reports the completion. The check on sync holds the client to asynchronous
  // receives, since a waiting one would never get data from this endpoint.
  long nRcv(CBufferSegment* segment, long threshold, unsigned long* flags, unsigned long timeout,
            unsigned char sync, TOptionArray* options) override {
    EXPECT_EQ(sync, 0);
    receiveSegment = segment;
    thresholds.push_back(threshold);
    receiveFlags = *flags;
    lastTimeout = timeout;
    // Not deleted here: Receive passes the array on in the completion event, as a real endpoint
    // hands back the options of a receive.
    receiveOptions = options;
    ++receives;
    return Answer("nRcv");
  }
  // The form a binary target uses: the bytes go straight to the given address with no segment
  // between. Flags and timeout are not recorded here, so receiveFlags and lastTimeout keep the
  // values of an earlier call.
  long nRcv(unsigned char* buffer, long* size, long threshold, unsigned long*, unsigned long, unsigned char,
            TOptionArray* options) override {
    rawBuffer = buffer;
    rawSize = *size;
    thresholds.push_back(threshold);
    receiveOptions = options;
    ++receives;
    return Answer("nRcv");
  }
  long nBind(TOptionArray* options, unsigned long timeout, unsigned char sync) override {
    lastTimeout = timeout;
    calls.push_back(sync != 0 ? "bind sync" : "bind async");
    // Answers the first option with status -2 and marks it processed, so a test can follow that
    // status into the option frame's result slot, where it appears as kOptionResultBase - 2. Null
    // or empty options are left alone.
    if (options != nullptr && options->GetArrayCount() > 0) {
      options->OptionAt(0)->SetStatus(-2);
      options->OptionAt(0)->SetProcessed();
    }
    return Answer("nBind");
  }
  // Stores the options pointer even when it is null, so connectOptions has one entry per request
  // in request order. The test that completes two connects hands each event the array stored at
  // its own position.
  long nConnect(TOptionArray* options, CBufferSegment*, long*, unsigned long timeout,
                unsigned char sync) override {
    lastTimeout = timeout;
    calls.push_back(sync != 0 ? "connect sync" : "connect async");
    connectOptions.push_back(options);
    return Answer("nConnect");
  }
  // The operation code goes into the recorded text, but what the option management test relies on
  // is that no entry appears at all when the client refuses the request first.
  long nOptMgmt(unsigned long opCode, TOptionArray*, unsigned long, unsigned char) override {
    calls.push_back("optmgmt " + std::to_string(opCode));
    return Answer("nOptMgmt");
  }

  // One entry per nSnd call, including sends of no bytes, so the size of this vector also tells
  // whether a refused output reached the endpoint.
  std::vector<Bytes> sent;
  std::vector<unsigned long> sendFlags;
  std::vector<unsigned char> sendSync;
  unsigned char* lastBuffer = nullptr;
  CBufferSegment* receiveSegment = nullptr;
  unsigned char* rawBuffer = nullptr;
  long rawSize = 0;
  // Both nRcv overloads append here, so back() is the threshold of the latest posted receive,
  // whichever kind it was.
  std::vector<long> thresholds;
  unsigned long receiveFlags = 0;
  TOptionArray* receiveOptions = nullptr;
  std::vector<TOptionArray*> connectOptions;
  int receives = 0;
};

// A client attached to a frame and an endpoint of the test without a task world.
class TestClient : public TNewScriptEndpointClient {
 public:
  // Does by hand the part of the set-up that these tests need. The receive segment has to be
  // initialised before an input spec posts a receive into it, and the ciprivate slot must hold
  // this client's slot value, because GetClient starts from that slot to find the client of a
  // frame.
  void Attach(const RefVar& frame, TEndpoint* endpoint) {
    fEndpointFrame = frame;
    fEndpoint = endpoint;
    fReceiveSegment.Init(kDefaultInternalBufferSize);
    RefVar tag(Intern("ciprivate"));
    RefVar address(ClientSlotValue(this));
    SetFrameSlot(frame, tag, address);
  }
  // Capacity is the number of buffered bytes at which the client has to deliver or drop: the
  // discard limit plus 64 when no byte count is set, for example 10 + 64 = 74.
  long Capacity() const { return fInputCapacity; }
  unsigned long InputTimeout() const { return fInputTimeout; }
  long DiscardAfter() const { return fDiscardAfter; }
};

// Each test gets a new client, endpoint and script frame. The script callbacks append arrays to
// the global log, with a symbol such as 'input or 'completion first, so tests read results by
// position from there. Data arrives only when a test calls Receive or builds a completion event
// itself.
class ScriptEndpointClientTest : public InterpreterTest {
 protected:
  // The order matters: the natives must be registered before the script runs, and the script must
  // have created ep before its frame can be attached to the client.
  void SetUp() override {
    InterpreterTest::SetUp();
    comms_test_support::RegisterClientNatives(true);
    fEndpoint = new RecordingEndpoint;
    fClient = new TestClient;
    Run("log := []; ep := {ExceptionHandler: func(e) AddArraySlot(log, ['exception, e]),"
        " eventHandler: func(e) AddArraySlot(log, ['event, e])}");
    RefVar frame(Global("ep"));
    fClient->Attach(frame, fEndpoint);
  }
  void TearDown() override {
    // The client lets go of the endpoint before the endpoint is deleted, so it is never left
    // pointing at freed memory. The null check serves the test that deletes the client itself. The
    // interpreter is torn down last, after the client that refers to script frames is gone.
    if (fClient != nullptr) fClient->ReleaseEndpoint();
    delete fEndpoint;
    delete fClient;
    fClient = nullptr;
    InterpreterTest::TearDown();
  }

  static Ref Run(const std::string& source) { return comms_test_support::RunScript(source); }
  static Ref Global(const char* name) { return comms_test_support::GlobalValue(name); }
  static long LogLength() { return Length(RefVar(Global("log"))); }
  static Ref LogEntry(long i) { return GetArraySlotRef(Global("log"), i); }

  // Sets an input frame written in source; answers the error.
  long SetSpec(const std::string& fields) {
    // The given fields come first and the two callbacks are appended; an empty string adds no
    // comma, so the frame literal stays valid. An input entry in the log is ['input, data,
    // termination, options] and a completion entry is ['completion, o, r], which is why tests read
    // the data at index 1 and the termination frame at index 2.
    Run("spec := {" + fields + (fields.empty() ? "" : ", ") +
        "InputScript: func(e, d, t, o) AddArraySlot(log, ['input, d, t, o]),"
        " completionscript: func(e, o, r) AddArraySlot(log, ['completion, o, r])}");
    RefVar spec(Global("spec"));
    return fClient->DoInputSpec(spec);
  }

  // Completes the posted receive with the bytes and flags.
  void Receive(const Bytes& bytes, unsigned long flags = kEndpointMore, long result = 0) {
    // A completion makes sense only for a posted receive, so a spec that was refused or has ended
    // stops the test here instead of using an old segment.
    ASSERT_TRUE(fClient->ReceivePending());
    CBufferSegment* segment = fEndpoint->receiveSegment;
    ASSERT_NE(segment, nullptr);
    ASSERT_LE(static_cast<long>(bytes.size()), segment->GetSize());
    // The segment is refilled and its unused tail hidden, so the client sees just the received
    // bytes. With 3 bytes in a segment of size n, n - 3 bytes are hidden at the end.
    segment->Reset();
    segment->Putn(bytes.data(), static_cast<long>(bytes.size()));
    segment->Hide(segment->GetSize() - static_cast<long>(bytes.size()), kHideEnd);
    TRcvCompleteEvent event;
    event.fResult = result;
    event.fSegment = segment;
    event.fCount = static_cast<long>(bytes.size());
    event.fFlags = flags;
    event.fOptions = fEndpoint->receiveOptions;
    // Cleared before RcvComplete runs, because that call can post the next receive, and its nRcv
    // stores a new array in this same field. Clearing it afterwards would lose that array.
    fEndpoint->receiveOptions = nullptr;
    fClient->RcvComplete(&event);
  }

  // Ends the installed input frame as an aborted receive does, and frees the buffer.
  void EndSpec() {
    // The failed completion has to come first: while a receive is posted, DoInputSpec refuses a
    // change with kSCErrReceivePending. Once the abort has ended the spec, a NIL spec is accepted
    // and frees the buffer.
    TRcvCompleteEvent abort;
    abort.fResult = -10039;
    fClient->RcvComplete(&abort);
    ASSERT_EQ(fClient->DoInputSpec(RefVar(NILREF)), 0);
  }

  // Reads both shapes in which bytes come back: an array of integers for the 'bytes form and a
  // binary object otherwise. Any other value gives an empty vector, so a wrong type shows up as a
  // failed comparison.
  static Bytes BytesOf(Ref value) {
    Bytes bytes;
    RefVar held(value);
    if (IsArray(held)) {
      for (long i = 0; i < Length(held); ++i)
        bytes.push_back(static_cast<uint8_t>(RINT(GetArraySlotRef(held.Get(), i))));
    } else if (IsBinary(held)) {
      const char* data = BinaryData(held.Get());
      bytes.assign(data, data + Length(held));
    }
    return bytes;
  }
  // Stops at the terminator or at the end of the object, whichever comes first. Length counts
  // bytes, so it is halved to count UTF-16 units. Each unit is narrowed to a char, which suits the
  // plain ASCII text of these tests. A value that is no string gives an empty text.
  static std::string Text(Ref value) {
    RefVar held(value);
    std::string text;
    if (!IsString(held)) return text;
    const auto* units = reinterpret_cast<const UniChar*>(BinaryData(held.Get()));
    for (long i = 0; i < Length(held) / 2 && units[i] != 0; ++i)
      text.push_back(static_cast<char>(units[i]));
    return text;
  }
  // Gives NIL for a value that is no frame, so a chain of lookups on a missing entry fails in the
  // expectation rather than throwing.
  static Ref Slot(Ref frame, const char* name) {
    RefVar held(frame);
    return IsFrame(held) ? GetFrameSlotRef(held.Get(), Intern(name)) : NILREF;
  }
  static bool SymbolIs(Ref value, const char* name) { return IsSymbol(value) && EQRef(value, Intern(name)); }

  RecordingEndpoint* fEndpoint = nullptr;
  // Null once a test has deleted the client; TearDown depends on that.
  TestClient* fClient = nullptr;
};

// ----- Set-up and commands -----

TEST_F(ScriptEndpointClientTest, InstantiationRefusesANilFrameAndNilOptions) {
  // With both the frame and the options NIL the answer is kSCErrNoClient, so the frame is checked
  // first. Only with a real frame does the second client get as far as kSCErrNoOptions.
  TNewScriptEndpointClient client;
  EXPECT_EQ(client.InitScriptEndpointClient(RefVar(NILREF), RefVar(NILREF), nullptr), kSCErrNoClient);
  TNewScriptEndpointClient other;
  RefVar frame(AllocateFrame());
  EXPECT_EQ(other.InitScriptEndpointClient(frame, RefVar(NILREF), nullptr), kSCErrNoOptions);
}

TEST_F(ScriptEndpointClientTest, ClientsAreFoundOnlyWhileAlive) {
  RefVar frame(Global("ep"));
  // The lookup goes from the integer in ciprivate to a client, and it must match a live client
  // before it is used. Frames can outlive their client or be cloned, so the integer alone proves
  // nothing.
  EXPECT_EQ(GetClient(frame), fClient);
  // An integer that names no live client finds none.
  Run("fake := {ciprivate: 4096}");
  EXPECT_EQ(GetClient(RefVar(Global("fake"))), nullptr);
  // Clone copies the ciprivate slot along with the others, so the copy finds the same client.
  // Releasing the client can clear only the slot of its own frame, and the copy keeps the old
  // value.
  Run("copy := Clone(ep)");
  RefVar copy(Global("copy"));
  EXPECT_EQ(GetClient(copy), fClient);
  fClient->ReleaseEndpoint();
  delete fClient;
  // Keeps TearDown from releasing and deleting the client a second time.
  fClient = nullptr;
  // The frame's slot is cleared and a clone's stale address finds nothing.
  EXPECT_TRUE(ISNIL(Slot(frame.Get(), "ciprivate")));
  EXPECT_EQ(GetClient(copy), nullptr);
}

TEST_F(ScriptEndpointClientTest, SynchronousBindWritesResultsAndTimeout) {
  Run("opts := [{label: \"cbsz\", type: 'option, opCode: 0x100, form: 'number, data: 5}]");
  RefVar options(Global("opts"));
  Run("cb := {reqTimeout: 1000}");
  EXPECT_EQ(fClient->DoBind(options, RefVar(Global("cb"))), 0);
  // The endpoint gets the script's time multiplied by 3686: 1000 becomes 3686000 here, and a
  // reqTimeout of 2 becomes 7372 in the failed receive test.
  EXPECT_EQ(fEndpoint->lastTimeout, 3686000u);
  EXPECT_EQ(fEndpoint->calls.front(), "bind sync");
  RefVar first(GetArraySlotRef(options.Get(), 0));
  // The status -2 set by nBind comes back as an offset from kOptionResultBase, written into the
  // very frame the script passed in.
  EXPECT_EQ(Slot(first.Get(), "result"), MAKEINT(kOptionResultBase - 2));
}

// An asynchronous bind writes the endpoint's answers into the option frames when it completes; with the
// handheld ROM's behaviour switched on it keeps no options, and the frames stay as they were.
TEST_F(ScriptEndpointClientTest, AnAsynchronousBindWritesItsAnswersUnlessTheRomBehaviourIsOn) {
  const int32_t saved = RomBugFixedState();
  for (bool fixed : {true, false}) {
    // Writing the state directly overrides what the environment would settle, so both behaviours
    // are tested in one run whichever way the switch was set.
    RomBugFixedState() = fixed ? 1 : 0;
    Run("opts := [{label: \"cbsz\", type: 'option, opCode: 0x100, form: 'number, data: 5}];"
        "cb := {async: true, completionscript: func(e, o, r) AddArraySlot(log, r)}");
    RefVar options(Global("opts"));
    ASSERT_EQ(fClient->DoBind(options, RefVar(Global("cb"))), 0);
    // The bind itself returned 0, which only says that it was accepted; the answers can reach the
    // option frames no earlier than this completion.
    TEndpointEvent event(0, 0, kEndpointBindComplete);
    fClient->BindComplete(&event);
    RefVar first(GetArraySlotRef(options.Get(), 0));
    if (fixed)
      EXPECT_EQ(Slot(first.Get(), "result"), MAKEINT(kOptionResultBase - 2));
    else
      EXPECT_TRUE(ISNIL(Slot(first.Get(), "result")));
  }
  // The state is global to the process, so it is put back for the tests that follow.
  RomBugFixedState() = saved;
  // The log is not emptied between the rounds: two entries mean that the completion script ran
  // once under each behaviour, even when no answers were written.
  EXPECT_EQ(LogLength(), 2);
}

TEST_F(ScriptEndpointClientTest, OptionManagementWithoutOptionsFails) {
  EXPECT_EQ(fClient->DoOption(RefVar(NILREF), RefVar(NILREF)), kSCErrBadOption);
  // The request is refused before nOptMgmt is reached, so nothing was recorded.
  EXPECT_TRUE(fEndpoint->calls.empty());
}

TEST_F(ScriptEndpointClientTest, AsynchronousConnectsCompleteInRequestOrder) {
  Run("o1 := {label: \"cbsz\", type: 'option, form: 'number, data: 1};"
      "o2 := {label: \"cbsz\", type: 'option, form: 'number, data: 2};"
      "s1 := {async: true, completionscript: func(e, o, r) AddArraySlot(log, ['one, o, r])};"
      "s2 := {async: true, completionscript: func(e, o, r) AddArraySlot(log, ['two, o, r])}");
  // Both requests are made before either completes, so two specs wait in the queue at once. The
  // first completion must go to s1 and the second to s2, each with its own options.
  ASSERT_EQ(fClient->DoConnect(RefVar(Global("o1")), RefVar(Global("s1"))), 0);
  ASSERT_EQ(fClient->DoConnect(RefVar(Global("o2")), RefVar(Global("s2"))), 0);
  ASSERT_EQ(fEndpoint->connectOptions.size(), 2u);
  for (int k = 0; k < 2; ++k) {
    // The results differ, 0 and -16009, so a completion delivered to the wrong script would show
    // in the logged value as well as in the symbol.
    TConnectCompleteEvent event(k == 0 ? 0 : -16009, 0, kEndpointConnectComplete);
    event.fOptions = fEndpoint->connectOptions[static_cast<size_t>(k)];
    fClient->ConnectComplete(&event);
  }
  ASSERT_EQ(LogLength(), 2);
  RefVar one(LogEntry(0)), two(LogEntry(1));
  EXPECT_TRUE(SymbolIs(GetArraySlotRef(one.Get(), 0), "one"));
  // Comparing the Refs checks identity: the script gets back the frame it passed in, not an equal
  // copy.
  EXPECT_EQ(GetArraySlotRef(one.Get(), 1), Global("o1"));
  // Success reaches a completion script as NIL rather than 0; only a failure arrives as an
  // integer.
  EXPECT_TRUE(ISNIL(GetArraySlotRef(one.Get(), 2)));
  EXPECT_TRUE(SymbolIs(GetArraySlotRef(two.Get(), 0), "two"));
  EXPECT_EQ(GetArraySlotRef(two.Get(), 1), Global("o2"));
  EXPECT_EQ(GetArraySlotRef(two.Get(), 2), MAKEINT(-16009));
}

TEST_F(ScriptEndpointClientTest, AFailedCommandWithoutCompletionScriptReachesTheExceptionHandler) {
  Run("s := {async: true}");
  // The connect is accepted and fails later, through the event. The error therefore cannot be
  // returned from DoConnect, and with no completion script the endpoint frame's ExceptionHandler
  // is the place left to report it.
  fEndpoint->answers["nConnect"] = 0;
  ASSERT_EQ(fClient->DoConnect(RefVar(NILREF), RefVar(Global("s"))), 0);
  TConnectCompleteEvent event(-36006, 0, kEndpointConnectComplete);
  fClient->ConnectComplete(&event);
  ASSERT_EQ(LogLength(), 1);
  RefVar exception(GetArraySlotRef(LogEntry(0), 1));
  EXPECT_TRUE(SymbolIs(Slot(exception.Get(), "name"), "evt.ex.comm"));
  EXPECT_EQ(Slot(exception.Get(), "data"), MAKEINT(-36006));
  // The debug slot names the callback the error belongs to, even though here the spec has no such
  // script.
  EXPECT_TRUE(SymbolIs(Slot(exception.Get(), "debug"), "completionscript"));
}

TEST_F(ScriptEndpointClientTest, AnExceptionInACompletionScriptReachesTheHandlerWithItsMessage) {
  // The exception must not escape from ConnectComplete into the code that delivers the event. It
  // is passed to the ExceptionHandler under its own name, evt.ex.msg, not turned into evt.ex.comm.
  Run("s := {async: true, completionscript: func(e, o, r) Throw('|evt.ex.msg|, \"boom\")}");
  ASSERT_EQ(fClient->DoConnect(RefVar(NILREF), RefVar(Global("s"))), 0);
  TConnectCompleteEvent event(0, 0, kEndpointConnectComplete);
  fClient->ConnectComplete(&event);
  ASSERT_EQ(LogLength(), 1);
  RefVar exception(GetArraySlotRef(LogEntry(0), 1));
  EXPECT_TRUE(SymbolIs(Slot(exception.Get(), "name"), "evt.ex.msg"));
  EXPECT_TRUE(SymbolIs(Slot(exception.Get(), "debug"), "completionscript"));
}

TEST_F(ScriptEndpointClientTest, AFailedAsynchronousCommandLeavesNothingQueued) {
  Run("s := {async: true, completionscript: func(e, o, r) AddArraySlot(log, r)}");
  // The endpoint refuses this request at once, so no completion will ever come for it. If its spec
  // stayed in the queue, the next completion would run the first script and log NIL instead of
  // 'second.
  fEndpoint->answers["nConnect"] = -36006;
  EXPECT_EQ(fClient->DoConnect(RefVar(NILREF), RefVar(Global("s"))), -36006);
  fEndpoint->answers["nConnect"] = 0;
  Run("t := {async: true, completionscript: func(e, o, r) AddArraySlot(log, 'second)}");
  ASSERT_EQ(fClient->DoConnect(RefVar(NILREF), RefVar(Global("t"))), 0);
  TConnectCompleteEvent event(0, 0, kEndpointConnectComplete);
  fClient->ConnectComplete(&event);
  ASSERT_EQ(LogLength(), 1);
  EXPECT_TRUE(SymbolIs(LogEntry(0), "second"));
}

TEST_F(ScriptEndpointClientTest, CommEventsReachTheEventHandlerWithTheServiceId) {
  TDefaultEvent event;
  event.fCode = 7;
  event.fData = 99;
  // The service identifier is a four-character label stored as a number; the script sees it as the
  // string "mods".
  event.fServiceId = OptionLabel("mods");
  unsigned long size = sizeof event;
  fClient->AEHandlerProc(nullptr, &size, &event);
  ASSERT_EQ(LogLength(), 1);
  RefVar frame(GetArraySlotRef(LogEntry(0), 1));
  EXPECT_EQ(Slot(frame.Get(), "eventCode"), MAKEINT(7));
  EXPECT_EQ(Slot(frame.Get(), "data"), MAKEINT(99));
  EXPECT_EQ(Text(Slot(frame.Get(), "serviceId")), "mods");
  EXPECT_TRUE(ISINT(Slot(frame.Get(), "Time")));
}

namespace {
// Counts of the hook calls. The address of this counter also serves as the port value that SetPort
// returns.
int gPortSets = 0;
int gPortRestores = 0;
void* SetPort() {
  ++gPortSets;
  return &gPortSets;
}
// Counts a restore only if it receives the value SetPort returned, so the count also proves that
// the client kept the saved port and passed it back unchanged.
void RestorePort(void* port) {
  if (port == &gPortSets) ++gPortRestores;
}
}  // namespace

TEST_F(ScriptEndpointClientTest, ThePortIsRestoredAfterADeliveryThatThrows) {
  // The hooks are globals, so they are set back to null before the first ASSERT, which could leave
  // the test early with them still installed.
  gEndpointSetScreenPortHook = SetPort;
  gEndpointRestorePortHook = RestorePort;
  Run("ep.eventHandler := func(e) Throw('|evt.ex.msg|, \"no\")");
  TDefaultEvent event;
  unsigned long size = sizeof event;
  fClient->AEHandlerProc(nullptr, &size, &event);
  gEndpointSetScreenPortHook = nullptr;
  gEndpointRestorePortHook = nullptr;
  // One set and one restore although two callbacks ran, the event handler that throws and then the
  // ExceptionHandler: both run within a single port change.
  EXPECT_EQ(gPortSets, 1);
  EXPECT_EQ(gPortRestores, 1);
  ASSERT_EQ(LogLength(), 1);
  RefVar exception(GetArraySlotRef(LogEntry(0), 1));
  EXPECT_TRUE(SymbolIs(Slot(exception.Get(), "debug"), "eventHandler"));
}

// ----- Output -----

TEST_F(ScriptEndpointClientTest, OutputByForm) {
  Run("o := {form: 'frame}");
  // With no spec the form follows from the value. The string goes out as five single bytes without
  // a terminator, and the flags default to 1.
  ASSERT_EQ(fClient->DoOutput(RefVar(MakeString("hello")), RefVar(NILREF), RefVar(NILREF)), 0);
  EXPECT_EQ(fEndpoint->sent.back(), (Bytes{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(fEndpoint->sendFlags.back(), 1u);
  Run("f := {a: 1}");
  ASSERT_EQ(fClient->DoOutput(RefVar(Global("f")), RefVar(NILREF), RefVar(Global("o"))), 0);
  Bytes frame = fEndpoint->sent.back();
  ASSERT_GT(frame.size(), 5u);
  // A frame is sent as a big-endian 32-bit length followed by the streamed object. The length does
  // not count its own four bytes, hence size - 4.
  EXPECT_EQ(ReadBig32(frame.data()), frame.size() - 4);
  EXPECT_EQ(frame[4], 2);
  Run("b := {form: 'bytes, sendFlags: 0}");
  ASSERT_EQ(fClient->DoOutput(RefVar(Run("[1, 2, 3]")), RefVar(NILREF), RefVar(Global("b"))), 0);
  EXPECT_EQ(fEndpoint->sent.back(), (Bytes{1, 2, 3}));
  // A sendFlags slot of 0 is a value in its own right and is not replaced by the default of 1.
  EXPECT_EQ(fEndpoint->sendFlags.back(), 0u);
  Run("bad := {form: 'frame}");
  // The 'frame form takes frames only: the integer 4 is refused rather than streamed.
  EXPECT_EQ(fClient->DoOutput(RefVar(MAKEINT(4)), RefVar(NILREF), RefVar(Global("bad"))), kSCErrBadForm);
}

TEST_F(ScriptEndpointClientTest, RawOutputRanges) {
  // Byte i holds the value i, so the bytes sent show which offset they came from. For example,
  // offset 10 with length 20 must give the values 10 to 29.
  Run("bin := SetLength(SetClass(\"\", 'binary), 100); for i := 0 to 99 do StuffByte(bin, i, i)");
  RefVar binary(Global("bin"));
  // The range must lie inside the 100 bytes: 10 + 95 = 105 is refused. An offset equal to the size
  // is refused as well, though nothing would be left to send. Without a length the rest is sent,
  // so offset 90 gives 10 bytes. A length of 0 is valid and makes a send of no bytes.
  struct Case {
    const char* target;
    long result;
    long first, length;
  } cases[] = {
      {"{offset: 10, length: 20}", 0, 10, 20},
      {"{offset: 10, length: 95}", kSCErrBadTarget, 0, 0},
      {"{offset: 100}", kSCErrBadTarget, 0, 0},
      {"{offset: 90}", 0, 90, 10},
      {"{offset: -5, length: 10}", kSCErrBadTarget, 0, 0},
      {"{offset: 5, length: -1}", kSCErrBadTarget, 0, 0},
      {"{offset: -1}", kSCErrBadTarget, 0, 0},
      {"{length: 0}", 0, 0, 0},
  };
  for (const Case& each : cases) {
    Run(std::string("spec := {target: ") + each.target + "}");
    size_t before = fEndpoint->sent.size();
    EXPECT_EQ(fClient->DoOutput(binary, RefVar(NILREF), RefVar(Global("spec"))), each.result) << each.target;
    // A refused range must not reach the endpoint at all, so the number of sends has to stay the
    // same.
    if (each.result != 0) {
      EXPECT_EQ(fEndpoint->sent.size(), before) << each.target;
      continue;
    }
    ASSERT_EQ(fEndpoint->sent.size(), before + 1);
    Bytes expected;
    for (long i = 0; i < each.length; ++i)
      expected.push_back(static_cast<uint8_t>(each.first + i));
    EXPECT_EQ(fEndpoint->sent.back(), expected) << each.target;
  }
  // Nothing stays locked after synchronous sends and refusals.
  EXPECT_EQ(ObjectFlags(binary.Get()) & kObjLocked, 0u);
}

TEST_F(ScriptEndpointClientTest, AsynchronousRawOutputStaysLockedUntilCompletion) {
  Run("bin := SetLength(SetClass(\"\", 'binary), 8);"
      "spec := {async: true, completionscript: func(e, o, r) AddArraySlot(log, r)}");
  RefVar binary(Global("bin"));
  ASSERT_EQ(fClient->DoOutput(binary, RefVar(NILREF), RefVar(Global("spec"))), 0);
  EXPECT_EQ(fEndpoint->sendSync.back(), 0);
  // The endpoint still holds an address inside the binary, so the object has to stay locked until
  // the send completes; otherwise it could move in the heap while its bytes are being read.
  EXPECT_NE(ObjectFlags(binary.Get()) & kObjLocked, 0u);
  TSndCompleteEvent event;
  event.fResult = 0;
  // The completion names the address that was given to nSnd, and the object is unlocked as a
  // result of it.
  event.fBuffer = fEndpoint->lastBuffer;
  fClient->SndComplete(&event);
  EXPECT_EQ(ObjectFlags(binary.Get()) & kObjLocked, 0u);
  ASSERT_EQ(LogLength(), 1);
  EXPECT_TRUE(ISNIL(LogEntry(0)));
}

TEST_F(ScriptEndpointClientTest, AnAsynchronousOutputOfNoBytesCompletesAtOnceAndLeavesTheQueueInOrder) {
  // The endpoint sends nothing for no bytes and reports no completion (as the serial endpoint does).
  Run("empty := SetLength(SetClass(\"\", 'binary), 0); bin := SetLength(SetClass(\"\", 'binary), 4);"
      "s0 := {async: true, completionscript: func(e, o, r) AddArraySlot(log, ['empty, r])};"
      "s1 := {async: true, completionscript: func(e, o, r) AddArraySlot(log, ['none, r])};"
      "s2 := {async: true, completionscript: func(e, o, r) AddArraySlot(log, ['four, r])}");
  RefVar empty(Global("empty")), binary(Global("bin"));
  // If the client queued this spec and waited, no completion would come, and the result of the
  // next real send would go to this script. It therefore completes inside DoOutput.
  ASSERT_EQ(fClient->DoOutput(empty, RefVar(NILREF), RefVar(Global("s0"))), 0);
  ASSERT_EQ(fClient->DoOutput(RefVar(NILREF), RefVar(NILREF), RefVar(Global("s1"))), 0);
  // Both completed at once, in order; nothing stays locked; the sends were made waiting.
  ASSERT_EQ(LogLength(), 2);
  EXPECT_TRUE(SymbolIs(GetArraySlotRef(LogEntry(0), 0), "empty"));
  EXPECT_TRUE(SymbolIs(GetArraySlotRef(LogEntry(1), 0), "none"));
  EXPECT_TRUE(ISNIL(GetArraySlotRef(LogEntry(1), 1)));
  EXPECT_EQ(ObjectFlags(empty.Get()) & kObjLocked, 0u);
  // The spec asks for async, yet the send of no bytes is made with sync set to 1. The four-byte
  // send that follows uses 0 as requested.
  EXPECT_EQ(fEndpoint->sendSync.back(), 1);
  ASSERT_EQ(fClient->DoOutput(binary, RefVar(NILREF), RefVar(Global("s2"))), 0);
  EXPECT_EQ(fEndpoint->sendSync.back(), 0);
  TSndCompleteEvent event;
  // A failure code rather than 0, so the entry for the real send cannot be mistaken for the NIL
  // results logged earlier.
  event.fResult = -16009;
  event.fBuffer = fEndpoint->lastBuffer;
  fClient->SndComplete(&event);
  // The real send's completion reaches its own spec.
  ASSERT_EQ(LogLength(), 3);
  EXPECT_TRUE(SymbolIs(GetArraySlotRef(LogEntry(2), 0), "four"));
  EXPECT_EQ(GetArraySlotRef(LogEntry(2), 1), MAKEINT(-16009));
  EXPECT_EQ(ObjectFlags(binary.Get()) & kObjLocked, 0u);
}

// ----- Input specs -----

TEST_F(ScriptEndpointClientTest, SpecErrors) {
  // Each spec breaks one rule. A number needs four bytes, so a byteCount of 2 cannot end it.
  // useEOP is refused without rcvFlags, while the same spec with rcvFlags: 2 is accepted in a
  // later test. A binary target takes its bytes in place, so it allows neither an end sequence nor
  // a filter, and its offset must lie below the size: offset 4 in a binary of 4 bytes is out of
  // range.
  struct Case {
    const char* fields;
    long error;
  } cases[] = {
      {"form: 'nonsense", kSCErrBadForm},
      {"form: 'binary", kSCErrNoBinaryTarget},
      {"form: 'template", kSCErrBadTemplate},
      {"form: 'template, target: {typelist: 3}", kSCErrBadTemplate},
      {"form: 'binary, target: {data: 5}", kSCErrNoBinaryTarget},
      {"form: 'string, target: {data: \"x\"}", kSCErrBadTarget},
      {"form: 'number, termination: {byteCount: 2}", kSCErrBadTermination},
      {"form: 'string, termination: {useEOP: true}", kSCErrBadTermination},
      {"form: 'binary, target: {data: SetLength(SetClass(\"\", 'binary), 4)}, termination: {endsequence: 13}",
       kSCErrBadTermination},
      {"form: 'binary, target: {data: SetLength(SetClass(\"\", 'binary), 4)}, filter: {sevenbit: true}",
       kSCErrBadFilter},
      {"form: 'binary, target: {data: SetLength(SetClass(\"\", 'binary), 4), offset: 4}", kSCErrBadTarget},
      {"form: 'binary, target: {data: SetLength(SetClass(\"\", 'binary), 4), offset: -1}", kSCErrBadTarget},
      {"termination: {endsequence: 'sym}", kSCErrBadEndSequence},
      {"termination: {endsequence: [[1, $a]]}", kSCErrBadEndSequence},
      {"filter: {byteproxy: {byte: 13, proxy: 'x}}", kSCErrBadProxy},
      {"filter: {byteproxy: {byte: 13, proxy: $\\u0000}}", kSCErrNullProxy},
      {"filter: {byteproxy: [5]}", kSCErrBadProxy},
      {"form: 'number, partialfrequency: 10", kSCErrBadPartial},
  };
  for (const Case& each : cases) {
    // A refused spec posts no receive, so the next one can be tried at once without EndSpec
    // between them.
    EXPECT_EQ(SetSpec(each.fields), each.error) << each.fields;
    EXPECT_FALSE(fClient->ReceivePending()) << each.fields;
  }
}

TEST_F(ScriptEndpointClientTest, EndSequenceOfACarriageReturn) {
  ASSERT_EQ(SetSpec("form: 'string, termination: {endsequence: \"\\u000D\"}"), 0);
  EXPECT_EQ(fEndpoint->thresholds.back(), 1);
  Receive({'A', 'B', 13});
  ASSERT_EQ(LogLength(), 1);
  RefVar entry(LogEntry(0));
  // The end sequence belongs to the delivery: the text includes the carriage return and byteCount
  // is 3, not 2.
  EXPECT_EQ(Text(GetArraySlotRef(entry.Get(), 1)), "AB\r");
  RefVar info(GetArraySlotRef(entry.Get(), 2));
  EXPECT_EQ(Slot(info.Get(), "byteCount"), MAKEINT(3));
  EXPECT_TRUE(SymbolIs(Slot(info.Get(), "condition"), "endsequence"));
  // A single sequence that is not in an array still gets an index, 0.
  EXPECT_EQ(Slot(info.Get(), "index"), MAKEINT(0));
  // The receive is posted again.
  EXPECT_TRUE(fClient->ReceivePending());
}

TEST_F(ScriptEndpointClientTest, EndSequenceKindsAndTheirIndexes) {
  // The list mixes the accepted kinds: a string, an array of characters, an array of integers, a
  // single integer and a single character. The index reported is the position in this list.
  ASSERT_EQ(SetSpec("form: 'bytes, termination: {endsequence: [\"OK\", [$E, $N, $D], [0xFF, 0xFE],"
                    " 7, $!]}"),
            0);
  Receive({'x', 'O', 'K'});
  Receive({'E', 'N', 'D'});
  Receive({0xFF, 0xFE});
  Receive({7});
  Receive({'!'});
  // Matches no sequence, so it stays in the buffer and the log keeps its five entries.
  Receive({'z'});
  ASSERT_EQ(LogLength(), 5);
  long expected[] = {0, 1, 2, 3, 4};
  for (long i = 0; i < 5; ++i) {
    RefVar info(GetArraySlotRef(LogEntry(i), 2));
    EXPECT_EQ(Slot(info.Get(), "index"), MAKEINT(expected[i])) << i;
  }
}

TEST_F(ScriptEndpointClientTest, NumberFormAndByteCounts) {
  ASSERT_EQ(SetSpec("form: 'number"), 0);
  // Two bytes are too few for a number and stay buffered. The next four complete 0, 0, 0, 42 and
  // leave two over for the next number, so where a receive ends has no bearing on where a value
  // does.
  Receive({0, 0});
  EXPECT_EQ(LogLength(), 0);
  Receive({0, 42, 0, 0});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(GetArraySlotRef(LogEntry(0), 1), MAKEINT(42));
  RefVar info(GetArraySlotRef(LogEntry(0), 2));
  EXPECT_EQ(Slot(info.Get(), "byteCount"), MAKEINT(4));
  // The spec names no termination; the form itself supplies a byte count of four.
  EXPECT_TRUE(SymbolIs(Slot(info.Get(), "condition"), "byteCount"));
  EXPECT_EQ(fClient->Buffered(), 2);
}

TEST_F(ScriptEndpointClientTest, FrameFormSkipsZeroLengthWords) {
  ASSERT_EQ(SetSpec("form: 'frame"), 0);
  RefVar flattened(Run("Translate({x: 7}, 'flattener, nil, nil)"));
  Bytes body(BinaryData(flattened.Get()), BinaryData(flattened.Get()) + Length(flattened));
  // A length word of zero announces no object, so the real length word and the body after it must
  // still be read correctly.
  Bytes wire = {0, 0, 0, 0};
  uint8_t length[4];
  WriteBig32(length, static_cast<uint32_t>(body.size()));
  wire.insert(wire.end(), length, length + 4);
  wire.insert(wire.end(), body.begin(), body.end());
  // One byte per receive, so both length words and the body have to be put together across many
  // completions.
  for (uint8_t byte : wire)
    Receive({byte});
  ASSERT_EQ(LogLength(), 1);
  RefVar value(GetArraySlotRef(LogEntry(0), 1));
  EXPECT_EQ(Slot(value.Get(), "x"), MAKEINT(7));
}

TEST_F(ScriptEndpointClientTest, AFrameThatHoldsNoObjectEndsTheSpec) {
  // A length word of 3 followed by bytes that are no streamed object, then a truncated one, then one
  // announcing a binary too large for memory.
  for (const Bytes& body : {Bytes{0, 0, 0, 3, 9, 9, 9}, Bytes{0, 0, 0, 2, 2, 1},
                            Bytes{0, 0, 0, 10, 2, 3, 255, 0x00, 0xFF, 0xFF, 0x00, 7, 1, 'b'}}) {
    Run("log := []");
    ASSERT_EQ(SetSpec("form: 'frame"), 0);
    Receive(body);
    ASSERT_EQ(LogLength(), 1);
    RefVar entry(LogEntry(0));
    EXPECT_TRUE(SymbolIs(GetArraySlotRef(entry.Get(), 0), "completion"));
    // Only the presence of an integer error is checked, since the three bodies fail for different
    // reasons. The value goes to the completion script and not to InputScript.
    EXPECT_TRUE(ISINT(GetArraySlotRef(entry.Get(), 2)));
    EXPECT_FALSE(fClient->ReceivePending());
    ASSERT_EQ(fClient->DoInputSpec(RefVar(NILREF)), 0);
  }
}

TEST_F(ScriptEndpointClientTest, FiltersReplaceDropAndClearBitSeven) {
  ASSERT_EQ(SetSpec("form: 'bytes, termination: {byteCount: 4},"
                    " filter: {byteproxy: [{byte: 13, proxy: nil}, {byte: $a, proxy: 10}], sevenbit: true}"),
            0);
  // Traced through: 13 is dropped, 'a' becomes 10, 0x81 loses bit seven and becomes 1, the second
  // 13 is dropped, 0xC1 becomes 0x41, and 5 stays. Dropped bytes do not count, so the byte count
  // of 4 is reached only at the last byte.
  Receive({13, 'a', 0x81, 13, 0xC1, 5});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(BytesOf(GetArraySlotRef(LogEntry(0), 1)), (Bytes{10, 1, 0x41, 5}));
}

TEST_F(ScriptEndpointClientTest, DiscardAfterAndTheDropStep) {
  ASSERT_EQ(SetSpec("form: 'string, discardafter: 10"), 0);
  EXPECT_EQ(fClient->Capacity(), 74);
  Bytes bytes;
  for (int i = 0; i < 25; ++i)
    bytes.push_back(static_cast<uint8_t>('a' + i));
  Receive(bytes);
  // Nothing in the spec ends the input, so the script gets data only because DoInput asks for it.
  // Of the 25 letters 'a' to 'y' just the last 10 are delivered, and the termination is NIL as no
  // condition was met.
  ASSERT_EQ(fClient->DoInput(), 0);
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(Text(GetArraySlotRef(LogEntry(0), 1)), "pqrstuvwxy");
  EXPECT_TRUE(ISNIL(GetArraySlotRef(LogEntry(0), 2)));
  // The default limit: 1088 bytes, dropping 64 at a time.
  EndSpec();
  Run("log := []");
  ASSERT_EQ(SetSpec("form: 'string"), 0);
  // The default limit of 1024 plus the 64 bytes of one drop step.
  EXPECT_EQ(fClient->Capacity(), 1088);
  Bytes many(500, 'z');
  for (int k = 0; k < 4; ++k)
    Receive(many);
  // The buffer first fills at 1088 bytes and drops 64, then fills again after every further 64
  // bytes. The remaining 912 bytes fill it 14 more times, so 15 drops leave 2000 - 960 = 1040
  // bytes.
  EXPECT_EQ(fClient->Buffered(), 2000 - 64 * 15);
  EXPECT_EQ(LogLength(), 0);
}

TEST_F(ScriptEndpointClientTest, ANegativeDiscardAfterCountsAsZero) {
  ASSERT_EQ(SetSpec("form: 'string, discardafter: -500"), 0);
  EXPECT_EQ(fClient->DiscardAfter(), 0);
  // With the limit raised to 0 only the drop step remains. Each 64 bytes empty the buffer, so 200
  // bytes leave 200 - 3 * 64 = 8.
  EXPECT_EQ(fClient->Capacity(), 64);
  Receive(Bytes(200, 'q'));
  EXPECT_LT(fClient->Buffered(), 64);
}

TEST_F(ScriptEndpointClientTest, UseEOPDeliversAtTheEndOfAFrame) {
  ASSERT_EQ(SetSpec("form: 'string, rcvFlags: 2, termination: {useEOP: true}"), 0);
  EXPECT_EQ(fEndpoint->receiveFlags, kEndpointFramed);
  // kEndpointMore says that the frame goes on, so these bytes wait. The next receive comes without
  // it, which marks the end of the frame and delivers both parts together.
  Receive({'a', 'b'}, kEndpointFramed | kEndpointMore);
  EXPECT_EQ(LogLength(), 0);
  Receive({'c'}, kEndpointFramed);
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(Text(GetArraySlotRef(LogEntry(0), 1)), "abc");
  RefVar info(GetArraySlotRef(LogEntry(0), 2));
  EXPECT_TRUE(SymbolIs(Slot(info.Get(), "condition"), "useEOP"));
}

TEST_F(ScriptEndpointClientTest, ASpecChangeWhileAReceiveIsPostedIsRefused) {
  ASSERT_EQ(SetSpec("form: 'number"), 0);
  RefVar old(Global("spec"));
  // The refusal must leave the first spec in force although SetSpec has already put a new frame in
  // the global. The four bytes still arrive as the number 9, not as text.
  EXPECT_EQ(SetSpec("form: 'string"), kSCErrReceivePending);
  Receive({0, 0, 0, 9});
  ASSERT_EQ(LogLength(), 1);
  EXPECT_EQ(GetArraySlotRef(LogEntry(0), 1), MAKEINT(9));
}

TEST_F(ScriptEndpointClientTest, BinaryTargetReceivesInPlace) {
  Run("bin := SetLength(SetClass(\"\", 'binary), 100)");
  ASSERT_EQ(SetSpec("form: 'binary, target: {data: bin, offset: 90}"), 0);
  RefVar binary(Global("bin"));
  // The room is what lies behind the offset, 100 - 90 = 10 bytes, and without a termination that
  // becomes the byte count to wait for.
  EXPECT_EQ(fEndpoint->rawSize, 10);
  EXPECT_EQ(fEndpoint->rawBuffer, reinterpret_cast<unsigned char*>(BinaryData(binary.Get())) + 90);
  // Stands for the endpoint writing the received bytes. They go directly into the binary object,
  // so the completion event carries a count but no segment.
  std::memset(fEndpoint->rawBuffer, 0x5A, 10);
  TRcvCompleteEvent event;
  event.fCount = 10;
  event.fFlags = 0;
  fClient->RcvComplete(&event);
  ASSERT_EQ(LogLength(), 1);
  RefVar info(GetArraySlotRef(LogEntry(0), 2));
  EXPECT_EQ(Slot(info.Get(), "byteCount"), MAKEINT(10));
  EXPECT_TRUE(SymbolIs(Slot(info.Get(), "condition"), "byteCount"));
  EXPECT_EQ(static_cast<uint8_t>(BinaryData(binary.Get())[99]), 0x5A);
}

TEST_F(ScriptEndpointClientTest, AFailedReceiveEndsTheSpecAndTellsItsCompletionScript) {
  ASSERT_EQ(SetSpec("form: 'string, reqTimeout: 2"), 0);
  EXPECT_EQ(fEndpoint->lastTimeout, 7372u);
  Receive({}, kEndpointMore, -10021);
  ASSERT_EQ(LogLength(), 1);
  RefVar entry(LogEntry(0));
  EXPECT_TRUE(SymbolIs(GetArraySlotRef(entry.Get(), 0), "completion"));
  // An input completion passes 0 where a command's completion passes its options, followed by the
  // error code.
  EXPECT_EQ(GetArraySlotRef(entry.Get(), 1), MAKEINT(0));
  EXPECT_EQ(GetArraySlotRef(entry.Get(), 2), MAKEINT(-10021));
  EXPECT_FALSE(fClient->ReceivePending());
}

TEST_F(ScriptEndpointClientTest, OptimizeAsksForLargerReceives) {
  ASSERT_EQ(SetSpec("form: 'bytes, optimize: true, termination: {byteCount: 2000}"), 0);
  // Fewer bytes than the 2000 wanted are asked for at a time. After 500 have come in, 1500 are
  // still missing, so the threshold stays at 512.
  EXPECT_EQ(fEndpoint->thresholds.back(), 512);
  Receive(Bytes(500, 1));
  EXPECT_EQ(fEndpoint->thresholds.back(), 512);
}

TEST_F(ScriptEndpointClientTest, PartialDataOnRequestAndFlushes) {
  ASSERT_EQ(SetSpec("form: 'string, termination: {endsequence: $.}"), 0);
  Receive({'a', 'b', 'c'});
  long error = 0;
  // Asking for partial data does not remove it from the buffer, but the client remembers how much
  // it has handed out.
  RefVar partial(fClient->DoPartial(&error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Text(partial.Get()), "abc");
  Receive({'d'});
  // Drops only the "abc" that DoPartial has already returned. The 'd' that came later has not been
  // seen by the script and stays until DoFlushInput empties the buffer.
  fClient->DoFlushPartial();
  EXPECT_EQ(fClient->Buffered(), 1);
  fClient->DoFlushInput();
  EXPECT_EQ(fClient->Buffered(), 0);
}

// ----- The randomised input test -----

struct ModelSpec {
  // 0 means that no byte count is set; the discard limit then decides how much is kept.
  long byteCount = 0;
  long discard = 1024;
  // In the order of the script's list, because the position is reported as the index.
  std::vector<Bytes> ends;
  std::vector<std::pair<int, int>> proxies;  // byte, replacement (-1: drop)
  bool sevenBit = false;
};

// What one call of InputScript should receive. An index of -1 stands for a termination without an
// index, as with a byte count.
struct Delivery {
  Bytes data;
  long byteCount;
  std::string condition;
  long index;
  bool operator==(const Delivery&) const = default;
};

// Applies the input rules to one byte at a time, so its result cannot depend on how the stream is
// cut into receives. For each byte the order is filter, store, test for the end, and only then
// drop old data.
std::vector<Delivery> Model(const ModelSpec& spec, const Bytes& stream) {
  std::vector<Delivery> out;
  std::deque<uint8_t> buffer;
  long capacity = spec.byteCount >= 1 ? spec.byteCount : spec.discard + 64;
  for (uint8_t raw : stream) {
    int byte = raw;
    bool dropped = false;
    for (auto [from, to] : spec.proxies) {
      // Proxies compare the byte as it was received, before bit seven is cleared. The first match
      // ends the search, so a replacement is not replaced again.
      if (from == byte) {
        if (to < 0)
          dropped = true;
        else
          byte = to;
        break;
      }
    }
    if (dropped) continue;
    // Clears the bit after the replacement, so it affects proxies too: a proxy of 200 is stored as
    // 72.
    if (spec.sevenBit) byte &= 0x7F;
    buffer.push_back(static_cast<uint8_t>(byte));
    long count = static_cast<long>(buffer.size());
    bool delivered = false;
    std::string condition;
    long index = -1;
    // Tested before the end sequences: when the same byte satisfies both, the condition is
    // "byteCount" and there is no index.
    if (spec.byteCount >= 1 && count == spec.byteCount) {
      condition = "byteCount";
      delivered = true;
    } else {
      for (size_t k = 0; k < spec.ends.size() && !delivered; ++k) {
        const Bytes& end = spec.ends[k];
        // The length is compared first, because otherwise buffer.end() - end.size() would point
        // before the start. The first sequence in the list that matches wins, even if a later one
        // is longer.
        if (static_cast<long>(end.size()) <= count &&
            std::equal(end.begin(), end.end(), buffer.end() - end.size())) {
          condition = "endsequence";
          index = static_cast<long>(k);
          delivered = true;
        }
      }
    }
    if (delivered) {
      // Without a byte count only the newest bytes within the discard limit are delivered. With a
      // limit of 10 and 30 bytes buffered the last 10 go out, and with a limit of 0 the delivery
      // is empty.
      long n = std::min(count, spec.byteCount >= 1 ? count : spec.discard);
      Delivery d{Bytes(buffer.end() - n, buffer.end()), n, condition, index};
      out.push_back(d);
      // Clears older bytes beyond the limit as well; they are lost and do not turn up in the next
      // delivery.
      buffer.clear();
    } else if (count == capacity) {
      // Reached only without a byte count, since a full count has just been delivered. The
      // capacity is then at least 64, so there are always 64 bytes to erase.
      buffer.erase(buffer.begin(), buffer.begin() + 64);
    }
  }
  return out;
}

std::string SourceBytes(const Bytes& bytes) {
  std::string text = "[";
  for (size_t i = 0; i < bytes.size(); ++i)
    text += (i > 0 ? ", " : "") + std::to_string(bytes[i]);
  return text + "]";
}

TEST_F(ScriptEndpointClientTest, RandomSpecsAgainstAModelWhateverTheChunking) {
  // A fixed seed makes every run draw the same specs and streams, so a failure can be repeated.
  std::mt19937 random(20261215);
  for (int round = 0; round < 60; ++round) {
    ModelSpec model;
    std::string fields = "form: 'bytes";
    std::string termination;
    if (random() % 3 == 0) {
      model.byteCount = 1 + static_cast<long>(random() % 40);
      termination += "byteCount: " + std::to_string(model.byteCount);
    }
    int endCount = static_cast<int>(random() % 3);
    if (endCount > 0) {
      std::string list;
      for (int k = 0; k < endCount; ++k) {
        Bytes end;
        int length = 1 + static_cast<int>(random() % 3);
        // The values are 0 to 5, the same small range that most of the stream is drawn from, so
        // sequences of up to three bytes occur often enough to be tested.
        for (int j = 0; j < length; ++j)
          end.push_back(static_cast<uint8_t>(random() % 6));
        model.ends.push_back(end);
        // Single bytes go as integers, longer ones as arrays of integers.
        list += (k > 0 ? ", " : "") + (end.size() == 1 ? std::to_string(end[0]) : SourceBytes(end));
      }
      termination += std::string(termination.empty() ? "" : ", ") + "endsequence: [" + list + "]";
    }
    if (!termination.empty()) fields += ", termination: {" + termination + "}";
    // The limit is drawn only without a byte count, the case in which the model uses it. It can be
    // 0, which makes deliveries empty.
    if (model.byteCount == 0 && random() % 2 == 0) {
      model.discard = static_cast<long>(random() % 50);
      fields += ", discardafter: " + std::to_string(model.discard);
    }
    std::string filter;
    if (random() % 2 == 0) {
      int from = static_cast<int>(random() % 6);
      int to = random() % 3 == 0 ? -1 : static_cast<int>(random() % 256);
      model.proxies.push_back({from, to});
      filter += "byteproxy: {byte: " + std::to_string(from) +
                ", proxy: " + (to < 0 ? "nil" : std::to_string(to)) + "}";
    }
    if (random() % 3 == 0) {
      model.sevenBit = true;
      filter += std::string(filter.empty() ? "" : ", ") + "sevenbit: true";
    }
    if (!filter.empty()) fields += ", filter: {" + filter + "}";

    // From 200 to 599 bytes. About a quarter are drawn from the full byte range, so bit seven gets
    // tested, and the others are 0 to 5.
    Bytes stream(200 + random() % 400);
    for (auto& byte : stream)
      byte = static_cast<uint8_t>(random() % 4 == 0 ? random() % 256 : random() % 6);
    std::vector<Delivery> expected = Model(model, stream);

    for (int chunking = 0; chunking < 2; ++chunking) {
      Run("log := []");
      ASSERT_EQ(SetSpec(fields), 0) << fields;
      size_t at = 0;
      while (at < stream.size()) {
        // The first pass sends single bytes and the second sends pieces of 1 to 80, cut to what is
        // left. Both are compared with the same expected list, and a larger piece may hold several
        // deliveries.
        size_t piece = chunking == 0 ? 1 : std::min<size_t>(1 + random() % 80, stream.size() - at);
        Receive(
            Bytes(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + piece)));
        at += piece;
      }
      std::vector<Delivery> got;
      for (long i = 0; i < LogLength(); ++i) {
        RefVar entry(LogEntry(i));
        RefVar info(GetArraySlotRef(entry.Get(), 2));
        RefVar index(Slot(info.Get(), "index"));
        RefVar condition(Slot(info.Get(), "condition"));
        got.push_back({BytesOf(GetArraySlotRef(entry.Get(), 1)),
                       static_cast<long>(RINT(Slot(info.Get(), "byteCount"))),
                       SymbolIs(condition.Get(), "byteCount") ? "byteCount" : "endsequence",
                       ISINT(index.Get()) ? static_cast<long>(RINT(index.Get())) : -1});
      }
      // Deliveries of an empty value (discard-after 0) do not reach the script.
      std::vector<Delivery> wanted;
      for (const Delivery& d : expected)
        if (!d.data.empty()) wanted.push_back(d);
      ASSERT_EQ(got.size(), wanted.size()) << fields << " chunking " << chunking;
      for (size_t k = 0; k < got.size(); ++k)
        EXPECT_EQ(got[k], wanted[k]) << fields << " delivery " << k;
      // Start the next chunking from an empty buffer.
      EndSpec();
    }
  }
}

// ----- Functions and the navigator -----

TEST_F(ScriptEndpointClientTest, TraceRecordsHoldTheCodeAndTheValueByteInOneWord) {
  InitEvents();
  // The position in traceElements is the code: the empty frame at 0 gives no description, and
  // "open" at 1 gets code 1.
  Run("trace := {name: \"wordtest\", traceElements: [{}, {Trace: \"open\"}],"
      " Make: func() CFInstantiate(), Record: func(c, v) CFRecord(c, v), Drop: func() CFDispose()};"
      "trace:Make()");
  const SEventTraceRecord* record = nullptr;
  for (const SEventTraceRecord* each : gEventTraceBufArray)
    if (each != nullptr && each->name != nullptr && std::strcmp(each->name, "wordtest") == 0) record = each;
  ASSERT_NE(record, nullptr);
  EXPECT_STREQ(record->format, "\t%bd %bx");
  EXPECT_EQ(record->entryCount, 128);
  ASSERT_EQ(record->descriptionCount, 1);
  ASSERT_EQ(record->descriptions[0].count, 1);
  EXPECT_EQ(record->descriptions[0].table[0].code, 1);
  EXPECT_STREQ(record->descriptions[0].table[0].name, "open");
  Run("foreach value in [$A, nil, true, 'sym, 300, \"text\"] do trace:Record(3, value);"
      "trace:Record(0x1FF, 7)");
  // The top byte holds the code and the next one the value. $A gives 0x41, nil gives 0, and 300 is
  // cut to its low byte 0x2C. Values that are neither a character, an integer nor nil give 0xFF.
  // The code is cut as well, so 0x1FF becomes 0xFF.
  const uint32_t expected[] = {0x03410000, 0x03000000, 0x03FF0000, 0x03FF0000,
                               0x032C0000, 0x03FF0000, 0xFF070000};
  // Each value entry is the time word and the value word.
  for (size_t i = 0; i < std::size(expected); ++i) {
    uint32_t word = 0;
    // The value word follows the time word, so entry i has it at byte 8 * i + 4. The time changes
    // from run to run and is not compared.
    std::memcpy(&word, record->buffer + 8 * i + 4, 4);
    EXPECT_EQ(word, expected[i]) << i;
  }
  Run("trace:Drop()");
  for (const SEventTraceRecord* each : gEventTraceBufArray)
    EXPECT_TRUE(each == nullptr || each->name == nullptr || std::strcmp(each->name, "wordtest") != 0);
}

TEST_F(ScriptEndpointClientTest, NetworkNames) {
  // The name ends before the colon, and an address without one is returned whole.
  RefVar name(ExtractNameFromNetAddress(RefVar(MakeString("host.example:8080"))));
  EXPECT_EQ(Text(name.Get()), "host.example");
  RefVar plain(ExtractNameFromNetAddress(RefVar(MakeString("plain"))));
  EXPECT_EQ(Text(plain.Get()), "plain");
}

TEST_F(ScriptEndpointClientTest, ModemServiceIsRecognisedOnlyWithoutAProfile) {
  TOptionArray options;
  ASSERT_EQ(options.Init(), 0);
  TCMOServiceIdentifier service;
  service.fServiceId = kModemServiceId;
  ASSERT_EQ(options.InsertOptionAt(0, &service), 0);
  EXPECT_EQ(ContainsModemService(&options), 1);
  TCMOModemProfile profile;
  ASSERT_EQ(options.InsertOptionAt(1, &profile), 0);
  // The same service no longer counts once a modem profile is present in the array.
  EXPECT_EQ(ContainsModemService(&options), 0);
  // Without a navigator the navigator answers -16006.
  TOptionArray plain;
  ASSERT_EQ(plain.Init(), 0);
  ASSERT_EQ(plain.InsertOptionAt(0, &service), 0);
  EXPECT_EQ(RunModemNavigator(&plain), kNavigatorErrNone);
}

TEST_F(ScriptEndpointClientTest, DialingOptionsFromPreferences) {
  Run("userConfiguration := {modemSoundVolume: 2, manualDialing: true, dialing: 'touchtone,"
      " carrierdelay: 300, currentCountry: 'Canada, cellularConnection: true}");
  TCMOModemDialing option;
  SetDialingOptionsFromPrefs(&option);
  EXPECT_EQ(option.OpCode(), kOptionOpSetRequired);
  EXPECT_EQ(option.speakerOn, 1);
  EXPECT_EQ(option.speakerVolume, 0x32);
  EXPECT_EQ(option.manualDial, 1);
  EXPECT_EQ(option.detectDialTone, 0);
  EXPECT_EQ(option.detectBusy, 0);
  EXPECT_EQ(option.dtmfToneDialing, 1);
  EXPECT_EQ(option.waitForCarrier, 300 & 0xFF);
  EXPECT_EQ(option.countryCode, 10u);
  EXPECT_EQ(option.cellularConnection, 1);
}

}  // namespace script_endpoint_client_test
