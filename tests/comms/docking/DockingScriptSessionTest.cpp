// Whole docking sessions driven by a script: a connection frame written in VeltorScript instantiates its
// docker, connects over the host TCP tool to the desktop driver and serves the desktop's commands, in a
// booted task world. The desktop is a thread of the world's own process; each test compares the
// messages both sides sent and what the script saw.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/docking/DockingNatives.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DesktopSession.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/comms/scripting/ScriptWorld.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace docking_script_session_test {

using namespace desktop_driver;
using namespace desktop_session;
using script_world::Describe;
using script_world::RunScript;

// Runs script source; an "evt.ex.error" it throws answers its error code instead.
std::string Trying(const std::string& source) {
  return Describe(
      RunScript("try begin " + source + " end onexception |evt.ex.error| do CurrentException().error"));
}

// The world readied for a docker, the natives the script calls, and the connection frame `conn` with
// the options frame `opts` that reaches the desktop's listener.
void PrepareScriptWorld(const char* userName) {
  PrepareWorld(userName);
  RegisterDockerNatives();
  comms_test_support::RegisterClientNatives(true);
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(gPort >> 8), static_cast<uint8_t>(gPort)};
  RefVar binaryClass(Intern("binary"));
  RefVar remote(ToObject(binaryClass, address, 6));
  RefVar variables(gVarFrame);
  SetFrameSlot(variables, RefVar(Intern("remote")), remote);
  RunScript(
      "opts := {openoptions: func() [{label: \"inet\", type: 'service}, {label: \"itrs\", type: 'option,"
      " form: 'binary, data: remote}], connecttimeout: 20};"
      "conn := {protocolversion: 10,"
      " Instantiate: func() FConnInstantiate(),"
      " Connect: func(p) FConnConnect(opts, p),"
      " Retry: func(p) FConnRetryPassword(p),"
      " Serve: func() FConnDoConnection(nil, nil),"
      " State: func() FConnectionState(),"
      " Abort: func(e) FConnAbort(e)};");
}

class DockingScriptSessionTest : public InterpreterTest {};

using script_world::Lines;

TEST_F(DockingScriptSessionTest, AScriptConnectsServesAndEndsOnDisc) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      EXPECT_EQ(OpenToPass(desktop, opening, handheld), Encrypted(u"secret", opening.challenge));
      desktop.Send(Code("pass"), Encrypted(u"secret", handheld));
      desktop.Read();  // the serving loop opens with 'dres' 0
      desktop.Send(Code("disc"));
      EXPECT_TRUE(desktop.Closed());
    });
    PrepareScriptWorld("Ann");
    EXPECT_EQ(Trying("conn:Instantiate(); conn:Connect(\"secret\")"), "nil");
    EXPECT_EQ(RunScript("conn.connected"), TRUEREF);
    EXPECT_EQ(Trying("conn:Serve()"), "true");
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn",
                                       "<- dres", "-> dres", "<- pass", "-> pass", "<- dres", "-> disc"}));
  });
}

// A desktop that the host schedules late still reaches the handheld: while it works the world's clock
// runs no faster than the real one, so the pipe's time-out (20 seconds of world time here) is not spent
// in the few real milliseconds that a loaded machine makes it wait.
TEST_F(DockingScriptSessionTest, ADesktopThatAnswersLateIsStillHeard) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      OpenToPass(desktop, opening, handheld);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      desktop.Send(Code("pass"), Encrypted(u"late", handheld));
      desktop.Read();  // 'dres' 0
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      desktop.Send(Code("opdn"));
      desktop.Closed();
    });
    PrepareScriptWorld("Fay");
    EXPECT_EQ(Trying("conn:Instantiate(); conn:Connect(\"late\")"), "nil");
    // 'opdn' ends the operation, not the session: serving answers nil.
    EXPECT_EQ(Trying("conn:Serve()"), "nil");
    EXPECT_EQ(Trying("conn:Abort(0)"), "nil");
    EXPECT_EQ(Describe(RunScript("conn.conncobject")), "nil");
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn",
                                       "<- dres", "-> dres", "<- pass", "-> pass", "<- dres", "-> opdn"}));
  });
}

// A refused password reaches the script as -28023 with the session kept: `connected` is true and the
// desktop type is set; the script retries with the password's key made by `FDESCreatePasswordKey`.
TEST_F(DockingScriptSessionTest, ARefusedPasswordIsRetriedWithItsKey) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      OpenToPass(desktop, opening, handheld);
      desktop.Send(Code("pwbd"));
      EXPECT_EQ(desktop.Read().data, Encrypted(u"right", opening.challenge));
      desktop.Send(Code("pass"), Encrypted(u"right", handheld));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("disc"));
      desktop.Closed();
    });
    PrepareScriptWorld("Gus");
    EXPECT_EQ(Trying("conn:Instantiate(); conn:Connect(\"wrong\")"), std::to_string(kDockErrPasswordRefused));
    EXPECT_EQ(RunScript("conn.connected"), TRUEREF);
    EXPECT_EQ(Describe(RunScript("conn.thedesktoptype")), "1");
    EXPECT_EQ(Trying("conn:Retry(FDESCreatePasswordKey(\"right\"))"), "nil");
    EXPECT_EQ(Trying("conn:Serve()"), "true");
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines,
              Lines({"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn", "<- dres", "-> dres",
                     "<- pass", "-> pwbd", "<- pass", "-> pass", "<- dres", "-> disc"}));
  });
}

}  // namespace docking_script_session_test
