// Script endpoints in a booted world over the host TCP tool ('inet') and a real loopback connection: the
// scripts instantiate, bind and connect, send in every form, ask what is pending, and hand the endpoint
// from one frame to another without losing the connection. The peer is a thread of the test with plain
// sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "base/BigEndian.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/CommScriptingNatives.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/OlderScriptEndpointClient.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/scripting/ScriptWorld.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace script_endpoint_inet_test {

using namespace script_world;

// The world's comm manager with the host services, the natives the scripts call, `stop`, and the
// endpoint frame `ep` whose methods call the client functions; `remote` is the peer's address.
void PrepareWorld(uint16_t port) {
  InitTranslators();
  CMAddROMServices(RegisterHostCommServices);
  KernelCheck(InitializeCommManager() == 0, "comm manager");
  RegisterCommsNatives();
  comms_test_support::RegisterClientNatives(true);
  RefVar stop(MakeCFunction(StopLoop, 0, "stop"));
  RefVar variables(gVarFrame);
  SetFrameSlot(variables, RefVar(Intern("stop")), stop);
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  RefVar binaryClass(Intern("binary"));
  RefVar remote(ToObject(binaryClass, address, 6));
  SetFrameSlot(variables, RefVar(Intern("remote")), remote);
  RunScript(
      "log := [];"
      "opts := [{label: \"inet\", type: 'service}, {label: \"itrs\", type: 'option, form: 'binary,"
      " data: remote}];"
      "methods := {ExceptionHandler: func(e) begin AddArraySlot(log, ['exception, e.name, e.data]); end,"
      " eventHandler: func(e) begin AddArraySlot(log, ['event, e.eventCode]); end,"
      " Open: func() begin CINewInstantiate(self, opts); CINewBind(nil, nil); CINewConnect(nil, nil) end,"
      " Send: func(d, s) CINewOutput(d, nil, s),"
      " Spec: func(s) CINewSetInputSpec(s),"
      " Pending: func(w) CIRequestsPending(w),"
      " State: func() CINewState(),"
      " Abort: func(s) CINewAbort(s),"
      " LeaveEndpoint: func() CINewDisposeLeavingTEndpoint(),"
      " Adopt: func(a) CINewInstantiateFromEndpoint(self, opts, a),"
      " Close: func() begin CINewDisconnect(true, nil); CINewUnBind(nil); CINewDispose() end};"
      "ep := {_proto: methods}");
}

class ScriptEndpointInetTest : public InterpreterTest {};

TEST_F(ScriptEndpointInetTest, ScriptsConnectSendInEveryFormAndHandTheEndpointOn) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RunScript("ep:Open()");
    EXPECT_EQ(RunScript("ep:State()"), MAKEINT(kEndpointDataXfer));
    EXPECT_TRUE(ISNIL(RunScript("ep:Pending('async)")));

    // Output in every form, waiting.
    RunScript("ep:Send(\"hello\", nil)");
    EXPECT_EQ(peer.Take(5), Bytes({'h', 'e', 'l', 'l', 'o'}));
    RunScript("ep:Send({a: 1, b: \"two\"}, {form: 'frame})");
    Bytes length = peer.Take(4);
    ASSERT_EQ(length.size(), 4u);
    Bytes flat = peer.Take(ReadBig32(length.data()));
    ASSERT_FALSE(flat.empty());
    EXPECT_EQ(flat[0], 2);
    RunScript("ep:Send([1, 2, 300], {form: 'bytes})");
    EXPECT_EQ(peer.Take(3), Bytes({1, 2, 44}));
    RunScript("ep:Send(1234, {form: 'number})");
    EXPECT_EQ(peer.Take(4), Bytes({0, 0, 4, 210}));

    // The endpoint is left to the script and adopted by a new frame: the connection carries on.
    RunScript("address := ep:LeaveEndpoint(); other := {_proto: methods}; other:Adopt(address)");
    EXPECT_TRUE(ISNIL(RunScript("ep.ciprivate")));
    EXPECT_EQ(RunScript("try ep:Send(\"x\", nil) onexception |evt.ex.comm| do CurrentException().error"),
              MAKEINT(-54014));
    // The address is taken: a second adoption of it is refused.
    EXPECT_EQ(RunScript("third := {_proto: methods};"
                        "try third:Adopt(address) onexception |evt.ex.comm| do CurrentException().error"),
              MAKEINT(-54014));
    RunScript("other:Send(\"after\", nil)");
    EXPECT_EQ(peer.Take(5), Bytes({'a', 'f', 't', 'e', 'r'}));
    RunScript("other:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
    EXPECT_EQ(peer.accepted, 1);
  });
}

// A frame sent asynchronously reaches the peer as its flattened bytes, and an asynchronous abortive
// disconnect right after an asynchronous abort completes.
TEST_F(ScriptEndpointInetTest, AnAsynchronousFrameAndADisconnectAfterAnAbortComplete) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RunScript(
        "done := func(what) {async: true, form: 'frame, completionscript: func(e, o, r) begin"
        " AddArraySlot(log, [what, r]); call stop with () end}");
    RunScript("ep:Open()");
    RunUntilStopped("ep:Send({a: 1, b: \"two\"}, call done with ('sent))");
    RefVar flat(RunScript("Translate({a: 1, b: \"two\"}, 'flattener, nil, nil)"));
    ASSERT_TRUE(IsBinary(flat));
    // The flattened bytes follow their count, four bytes big-endian.
    const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(flat.Get()));
    const auto count = static_cast<uint32_t>(Length(flat));
    Bytes expected = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                      static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
    expected.insert(expected.end(), bytes, bytes + count);
    EXPECT_EQ(peer.Take(expected.size()), expected);
    EXPECT_EQ(TakeLog(), Lines({"[sent nil]"}));

    RunScript("ep:Spec({form: 'string, termination: {byteCount: 5}, InputScript: func(e, d, t, o) nil})");
    RunUntilStopped(
        "ep:Abort({async: true, completionscript: func(e, o, r) begin AddArraySlot(log, ['aborted, r]);"
        " call stop with () end})");
    EXPECT_EQ(TakeLog(), Lines({"[exception evt.ex.comm -16005]", "[aborted nil]"}));
    RunScript("ep.Drop := func(o) CINewDisconnect(true, o)");
    RunUntilStopped(
        "ep:Drop({async: true, completionscript: func(e, o, r) begin AddArraySlot(log, ['dropped, r]);"
        " call stop with () end})");
    EXPECT_EQ(TakeLog(), Lines({"[dropped nil]"}));
    EXPECT_TRUE(peer.WaitClosed(1));
  });
}

// An input script run by the serving fork wakes the test's task, waiting in `CIStartCCL`, from inside
// (`CIStopCCL`) and goes on: the woken script resumes only once that one is over, as the two share the
// interpreter.
TEST_F(ScriptEndpointInetTest, AWokenScriptGoesOnOnlyAfterTheScriptThatWokeIt) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RegisterScriptEndpointNatives();
    InstallHostNatives();
    RunScript("ep:Open()");
    RunScript(
        "ep:Spec({form: 'string, termination: {byteCount: 4}, InputScript: func(e, d, t, o) begin"
        " AddArraySlot(log, 'waking); CIStopCCL(); local n := 0; for i := 1 to 1000 do n := n + i;"
        " AddArraySlot(log, n) end})");
    peer.Write("wake");
    RunScript("CIStartCCL(); AddArraySlot(log, 'resumed)");
    EXPECT_EQ(TakeLog(), Lines({"waking", "500500", "resumed"}));
    RunScript("ep:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
  });
}

}  // namespace script_endpoint_inet_test

namespace script_endpoint_inet_test {

// Asynchronous requests over the real tool: their completions and the input scripts run in the world's
// serving fork while the test waits; a posted receive counts as pending.
TEST_F(ScriptEndpointInetTest, AsynchronousCompletionsAndInputReachTheScripts) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RunScript(
        "done := func(what) {async: true, completionscript: func(e, o, r) begin"
        " AddArraySlot(log, [what, r]); call stop with () end}");
    RunScript("ep:Open()");
    RunUntilStopped("ep:Send(\"async\", call done with ('sent))");
    EXPECT_EQ(peer.Take(5), Bytes({'a', 's', 'y', 'n', 'c'}));
    EXPECT_EQ(TakeLog(), Lines({"[sent nil]"}));
    // An input spec keeps a receive posted: pending until the peer's bytes end it.
    RunScript(
        "ep:Spec({form: 'string, termination: {byteCount: 5}, InputScript: func(e, d, t, o) begin"
        " AddArraySlot(log, ['input, d, t.condition]); call stop with () end})");
    EXPECT_EQ(RunScript("ep:Pending('async)"), TRUEREF);
    EXPECT_EQ(RunScript("ep:Pending(nil)"), TRUEREF);
    EXPECT_TRUE(ISNIL(RunScript("ep:Pending('sync)")));
    peer.Write("hello");
    WaitForStop("the first input");
    EXPECT_EQ(TakeLog(), Lines({"[input \"hello\" byteCount]"}));
    peer.Write("abc");
    peer.Write("de");
    WaitForStop("the second input");
    EXPECT_EQ(TakeLog(), Lines({"[input \"abcde\" byteCount]"}));
    EXPECT_EQ(RunScript("ep:Pending('async)"), TRUEREF);

    // An asynchronous abort ends the posted receive, which the frame's exception handler hears of.
    RunUntilStopped("ep:Abort(call done with ('aborted))");
    EXPECT_EQ(TakeLog(), Lines({"[exception evt.ex.comm -16005]", "[aborted nil]"}));
    EXPECT_TRUE(ISNIL(RunScript("ep:Pending(nil)")));
    RunScript("ep:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
  });
}

}  // namespace script_endpoint_inet_test

namespace script_endpoint_inet_test {

// The streaming client over the real tool: an object graph streamed out reaches the peer whole, and the
// same bytes sent back stream in as an equal graph, with the progress script hearing of both.
TEST_F(ScriptEndpointInetTest, AnObjectGraphStreamsOutAndBackOverTheConnection) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RunScript(
        "data := {name: \"graph\", list: [1, 2, 3], blob: SetLength(SetClass(\"\", 'binary), 3000)};"
        "data.again := data;"
        "progress := func(what) {form: 'frame, progressscript: func(done, total) begin"
        " AddArraySlot(log, [what, done, total]); true end};"
        "streamer := {_proto: methods, Open: func() begin CISNewInstantiate(self, opts);"
        " CINewBind(nil, nil); CINewConnect(nil, nil) end,"
        " StreamOut: func(d, o) CISStreamOut(d, o), StreamIn: func(o) CISStreamIn(o)};"
        "streamer:Open();"
        "streamer:StreamOut(data, call progress with ('send))");
    RefVar flat(RunScript("Translate(data, 'flattener, nil, nil)"));
    ASSERT_TRUE(IsBinary(flat));
    const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(flat.Get()));
    Bytes expected(bytes, bytes + Length(flat));
    Bytes streamed = peer.Take(expected.size());
    EXPECT_EQ(streamed, expected);

    peer.Write(streamed);
    RunScript("back := streamer:StreamIn(call progress with ('recv))");
    EXPECT_EQ(RunScript("StrEqual(back.name, \"graph\") and back.again = back and Length(back.blob) = 3000"
                        " and back.list[2] = 3"),
              TRUEREF);
    // The sender counts against the total it announced; the receiver knows no total.
    EXPECT_EQ(RunScript("local outs := 0, ins := 0; foreach entry in log do"
                        " if entry[0] = 'send and IsInteger(entry[2]) then outs := outs + 1"
                        " else if entry[0] = 'recv and entry[2] = nil then ins := ins + 1;"
                        " outs > 0 and ins > 0 and outs + ins = Length(log)"),
              TRUEREF);
    RunScript("streamer:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
  });
}

}  // namespace script_endpoint_inet_test

namespace script_endpoint_inet_test {

// Partial data over the real tool: bytes that do not yet end the input reach the partial script on the
// idle timer, `CINewPartial` reads them again, and the end sequence then delivers the whole input.
TEST_F(ScriptEndpointInetTest, PartialDataReachesThePartialScriptBeforeTheEnd) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RunScript("ep.Partial := func() CINewPartial(); heard := nil");
    RunScript("ep:Open()");
    RunScript(
        "ep:Spec({form: 'string, termination: {endSequence: \"END\"}, partialfrequency: 20,"
        " partialscript: func(e, d) if not heard then begin heard := true; AddArraySlot(log, ['early, d]);"
        " call stop with () end,"
        " InputScript: func(e, d, t, o) begin AddArraySlot(log, ['input, d, t.condition]);"
        " call stop with () end})");
    peer.Write("abc");
    WaitForStop("the partial data");
    EXPECT_EQ(TakeLog(), Lines({"[early \"abc\"]"}));
    EXPECT_EQ(RunScript("StrEqual(ep:Partial(), \"abc\")"), TRUEREF);
    peer.Write("defEND");
    WaitForStop("the whole input");
    EXPECT_EQ(TakeLog(), Lines({"[input \"abcdefEND\" endSequence]"}));
    RunScript("ep:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
  });
}

}  // namespace script_endpoint_inet_test

namespace script_endpoint_inet_test {

// The older client over the real tool: instantiated from option frames of its own kind, connected,
// sending bytes and a frame, and reading input cut at an end character, the rest going to the next
// spec.
TEST_F(ScriptEndpointInetTest, TheOlderClientTalksToATCPPeer) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RegisterScriptEndpointNatives();
    InstallHostNatives();
    RunScript(
        "old := {ExceptionHandler: func(e) AddArraySlot(log, ['exception, e.data]),"
        " Open: func() begin local r := CIInstantiate(self, [{label: \"sid \", type: 'service,"
        " data: [0x69, 0x6E, 0x65, 0x74, 0, 0, 0, 0]}, {label: \"itrs\", type: 'option, data: remote}]);"
        " if r then r else CIConnect(nil, nil) end,"
        " Send: func(d) CIOutput(d, nil), SendFrame: func(d) CIOutputFrame(d, nil),"
        " Spec: func(s) CISetInputSpec(s), Close: func() begin CIDisconnect(); CIDispose() end}");
    EXPECT_TRUE(ISNIL(RunScript("old:Open()")));
    RunScript("old:Send(\"older\")");
    EXPECT_EQ(peer.Take(5), Bytes({'o', 'l', 'd', 'e', 'r'}));
    RunScript("old:SendFrame({a: 1})");
    Bytes length = peer.Take(4);
    ASSERT_EQ(length.size(), 4u);
    EXPECT_FALSE(peer.Take(ReadBig32(length.data())).empty());
    RunScript(
        "spec := {inputForm: 'string, endCharacter: $;, InputScript: func(e, d) begin"
        " AddArraySlot(log, d); if Length(log) = 2 then call stop with () end};"
        " spec.nextinputspec := spec; old:Spec(spec)");
    // Whether both inputs come in one read or two, the next spec takes the rest.
    peer.Write("one;two;");
    WaitForStop("both inputs");
    EXPECT_EQ(TakeLog(), Lines({"\"one;\"", "\"two;\""}));
    RunScript("old:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
  });
}

// The older client leaves its endpoint, with a receive outstanding, to a new client of another frame:
// the outstanding receive is aborted with no completion reaching the freed client; the new frame's input
// description, set before it had a client, is installed when it adopts the endpoint, and takes the
// peer's bytes; its output waits in `CIFlushOutput` until it has gone.
TEST_F(ScriptEndpointInetTest, TheOlderClientLeavesItsEndpointToAClientOfAnotherFrame) {
  client_world::RunClient([](TAppWorld*) {
    Peer peer;
    PrepareWorld(peer.port);
    RegisterScriptEndpointNatives();
    InstallHostNatives();
    RunScript(
        "older := {ExceptionHandler: func(e) AddArraySlot(log, ['exception, e.data]),"
        " Open: func() begin local r := CIInstantiate(self, [{label: \"sid \", type: 'service,"
        " data: [0x69, 0x6E, 0x65, 0x74, 0, 0, 0, 0]}, {label: \"itrs\", type: 'option, data: remote}]);"
        " if r then r else CIConnect(nil, nil) end,"
        " Send: func(d) CIOutput(d, nil), Flush: func() CIFlushOutput(), Done: func() CIOutputDone(),"
        " Spec: func(s) CISetInputSpec(s),"
        " Leave: func() CIDisposeLeavingTEndpoint(), Adopt: func(a) CIInstantiateFromEndpoint(self, nil, a),"
        " Close: func() begin CIDisconnect(); CIDispose() end};"
        "first := {_proto: older}; second := {_proto: older}");
    EXPECT_TRUE(ISNIL(RunScript("first:Open()")));
    RunScript(
        "first:Spec({inputForm: 'string, byteCount: 4, InputScript: func(e, d) AddArraySlot(log, ['first, "
        "d])})");
    RunScript("address := first:Leave()");
    EXPECT_TRUE(ISINT(RunScript("address")));
    EXPECT_TRUE(ISNIL(RunScript("first.ciprivate")));
    // Without a client the input description is kept in the frame, and installed by the adoption.
    EXPECT_TRUE(
        ISNIL(RunScript("second:Spec({inputForm: 'string, byteCount: 4, InputScript: func(e, d) begin"
                        " AddArraySlot(log, ['second, d]); call stop with () end})")));
    EXPECT_TRUE(ISNIL(RunScript("second:Adopt(address)")));
    EXPECT_TRUE(ISINT(RunScript("second.ciprivate")));
    gStopped = false;
    peer.Write("abcd");
    WaitForStop("the adopted endpoint's input");
    EXPECT_EQ(TakeLog(), Lines({"[second \"abcd\"]"}));
    RunScript("second:Send(\"after\"); second:Flush()");
    EXPECT_EQ(RunScript("second:Done()"), TRUEREF);
    EXPECT_EQ(peer.Take(5), Bytes({'a', 'f', 't', 'e', 'r'}));
    RunScript("second:Close()");
    EXPECT_TRUE(peer.WaitClosed(1));
    EXPECT_EQ(peer.accepted, 1);
  });
}

}  // namespace script_endpoint_inet_test

namespace script_endpoint_inet_test {

// Two scripts wait in `CIStartCCL` at once: the test's own, and an input script of one connection that
// the serving fork runs while the first waits. An input script of a second connection then calls
// `CIStopCCL`, and both waiters go on. The second connection's bytes are sent only once the first input
// script has asked for them, just before it blocks, so the wake cannot come before both wait.
TEST_F(ScriptEndpointInetTest, CIStopCCLWakesEveryScriptWaitingInCIStartCCL) {
  client_world::RunClient([](TAppWorld*) {
    Peer first, second;
    PrepareWorld(first.port);
    RegisterScriptEndpointNatives();
    InstallHostNatives();
    const uint8_t address[6] = {
        127, 0, 0, 1, static_cast<uint8_t>(second.port >> 8), static_cast<uint8_t>(second.port)};
    RefVar binaryClass(Intern("binary"));
    RefVar variables(gVarFrame);
    SetFrameSlot(variables, RefVar(Intern("remote2")), RefVar(ToObject(binaryClass, address, 6)));
    RunScript(
        "opts2 := [{label: \"inet\", type: 'service}, {label: \"itrs\", type: 'option, form: 'binary,"
        " data: remote2}];"
        "ep2 := {_proto: methods, Open: func() begin CINewInstantiate(self, opts2); CINewBind(nil, nil);"
        " CINewConnect(nil, nil) end}");
    RunScript("ep:Open(); ep2:Open()");
    RunScript(
        "ep:Spec({form: 'string, termination: {byteCount: 4}, InputScript: func(e, d, t, o) begin"
        " AddArraySlot(log, 'second); ep:Send(\"go\", {async: true, completionscript: func(e, o, r) nil});"
        " CIStartCCL(); AddArraySlot(log, 'secondResumed); call stop with () end});"
        "ep2:Spec({form: 'string, termination: {byteCount: 4}, InputScript: func(e, d, t, o) begin"
        " AddArraySlot(log, 'waking); CIStopCCL() end})");
    // Bytes on the second connection once the first input script has sent "go".
    std::thread waker([&] {
      for (RealDeadline deadline; !deadline.Passed() && first.Available() < 2;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      second.Write("wake");
    });
    first.Write("wait");
    gStopped = false;
    RunScript("CIStartCCL(); AddArraySlot(log, 'firstResumed)");
    WaitForStop("the second waiter");
    waker.join();
    const std::vector<std::string> taken = TakeLog();
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(taken.begin(), taken.begin() + 2), Lines({"second", "waking"}));
    std::vector<std::string> resumed(taken.begin() + 2, taken.end());
    std::sort(resumed.begin(), resumed.end());
    EXPECT_EQ(resumed, Lines({"firstResumed", "secondResumed"}));
    EXPECT_EQ(first.Take(2), Bytes({'g', 'o'}));
    RunScript("ep:Close(); ep2:Close()");
    EXPECT_TRUE(first.WaitClosed(1));
    EXPECT_TRUE(second.WaitClosed(1));
  });
}

}  // namespace script_endpoint_inet_test
