// Whole docking sessions over a real loopback TCP connection: the docker runs in a booted task world and
// opens the host TCP tool ('inet') from its options frame; the desktop driver listens in the test's own
// process and answers message by message. Each test compares the messages both sides sent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/serial/AsyncSerialTool.h"
#include "comms/serial/SerialChipRegistry.h"
#include "interpreter/Functions.h"
#include "interpreter/Locale.h"
#include "kernel/GraphicsHooks.h"
#include "kernel/NameServer.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DesktopSession.h"
#include "tests/comms/docking/DockerUnderTest.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/support/PtySerialChip.h"

namespace docking_session_test {

using namespace desktop_driver;
using namespace desktop_session;

// ----- The handheld, in the booted world -----

Ref OptionFrame(const char* label, const char* type, const char* form, const RefVar& data) {
  RefVar frame(AllocateFrame());
  RefVar text(MakeString(label));
  Set(frame, "label", text);
  RefVar typeSymbol(Sym(type));
  Set(frame, "type", typeSymbol);
  if (form != nullptr) {
    RefVar formSymbol(Sym(form));
    Set(frame, "form", formSymbol);
  }
  if (NOTNIL(data.Get())) Set(frame, "data", data);
  return frame.Get();
}

// The options frame's `openoptions`: the 'inet' service and the desktop's address.
Ref OpenOptions(const RefVar&) {
  RefVar list(MakeArray(0));
  RefVar none;
  RefVar service(OptionFrame("inet", "service", nullptr, none));
  AddArraySlot(list, service);
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(gPort >> 8), static_cast<uint8_t>(gPort)};
  RefVar binaryClass(Sym("binary"));
  RefVar bytes(ToObject(binaryClass, address, 6));
  RefVar remote(OptionFrame("itrs", "option", "binary", bytes));
  AddArraySlot(list, remote);
  return list.Get();
}

Ref ConnectionFrame(long protocol) {
  RefVar frame(AllocateFrame());
  RefVar version(MAKEINT(protocol));
  Set(frame, "protocolversion", version);
  return frame.Get();
}

Ref OptionsFrame() {
  RefVar frame(AllocateFrame());
  RefVar open(MakeCFunction(OpenOptions, 0, "open options"));
  Set(frame, "openoptions", open);
  RefVar seconds(MAKEINT(20));
  Set(frame, "connecttimeout", seconds);
  return frame.Get();
}

// The handheld's side: a docker in a world readied for the user, with a protocol 10 connection frame
// and the options frame of the host services.
struct Handheld {
  explicit Handheld(const char* userName) : prepared((PrepareWorld(userName), true)) {}

  long Connect(const RefVar& password) { return docker.Connect(connection, options, password); }
  // Serves the connection; `done` says whether the desktop ended it.
  long Serve(bool* done) {
    RefVar none;
    return docker.DoConnection(none, none, none, done);
  }

  bool prepared;
  TDocker docker;
  RefVar connection{ConnectionFrame(10)};
  RefVar options{OptionsFrame()};
};

class DockingSessionTest : public InterpreterTest {};

std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
  return std::vector<std::string>(lines.begin(), lines.end());
}

TEST_F(DockingSessionTest, AProtocolTenSessionPassesBothChallengesAndEndsOnDisc) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      EXPECT_EQ(OpenToPass(desktop, opening, handheld), Encrypted(u"secret", opening.challenge));
      desktop.Send(Code("pass"), Encrypted(u"secret", handheld));
      desktop.Read();  // the serving loop opens with 'dres' 0
      desktop.Send(Code("wxyz"), Bytes{1, 2, 3});
      desktop.Read();  // 'unkn'
      desktop.Send(Code("disc"));
      EXPECT_TRUE(desktop.Closed());
    });
    {
      Handheld handheld("Ann");
      RefVar password(MakeString("secret"));
      EXPECT_EQ(handheld.Connect(password), 0);
      EXPECT_TRUE(handheld.docker.SessionOpen());
      EXPECT_EQ(handheld.docker.ProtocolVersion(), 10u);
      bool done = false;
      EXPECT_EQ(handheld.Serve(&done), 0);
      EXPECT_TRUE(done);
      EXPECT_TRUE(handheld.docker.Finished());
    }
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines,
              Lines({"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn", "<- dres", "-> dres",
                     "<- pass", "-> pass", "<- dres", "-> wxyz", "<- unkn", "-> disc"}));
    ASSERT_GE(transcript.received.size(), 2u);
    EXPECT_EQ(transcript.received[0].data, Words({9}));
    // The name record: 3 characters give length 84 and no padding; height before width.
    const Parsed& name = transcript.received[1];
    ASSERT_EQ(name.data.size(), 84u);
    EXPECT_EQ(GetWord(name.data, 0), 72u);
    EXPECT_EQ(GetWord(name.data, 28), 480u);
    EXPECT_EQ(GetWord(name.data, 32), 320u);
    EXPECT_EQ(GetWord(name.data, 40), 1u);
    EXPECT_EQ(GetWord(name.data, 48), 0xFFFFFFABu);
    EXPECT_EQ(GetWord(name.data, 52), 85u);
    EXPECT_EQ(GetWord(name.data, 56), 4u);
    EXPECT_EQ(GetWord(name.data, 60), 3u);
    EXPECT_EQ(GetWord(name.data, 72), 10u);
    EXPECT_EQ(Bytes(name.data.begin() + 76, name.data.end()), (Bytes{0, 'A', 0, 'n', 0, 'n', 0, 0}));
  });
}

TEST_F(DockingSessionTest, AProtocolNineDesktopOpensOnlyAPackageSession) {
  for (uint32_t sessionType : {4u, 1u}) {
    Opening opening;
    opening.withInfo = false;
    opening.withIcons = false;
    opening.sessionType = sessionType;
    client_world::RunClient([&](TAppWorld*) {
      DesktopThread thread([&](Desktop& desktop) {
        uint32_t handheld[2] = {0, 0};
        Open(desktop, opening, handheld);
        desktop.Send(Code("dres"), Words({0}));
        if (sessionType != 4) desktop.Read();  // the handheld's 'dres' with its error
        desktop.Closed();
      });
      {
        Handheld handheld(nullptr);
        RefVar password(MakeString("secret"));
        long result = handheld.Connect(password);
        if (sessionType == 4) {
          EXPECT_EQ(result, 0);
          EXPECT_TRUE(handheld.docker.SessionOpen());
          handheld.docker.AbortConnection(0);
        } else {
          EXPECT_EQ(result, kDockErrProtocolTooOld);
          EXPECT_TRUE(handheld.docker.Finished());
        }
      }
      Transcript transcript = thread.Finish();
      if (sessionType == 4) {
        EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dres"}));
      } else {
        EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dres", "<- dres"}));
        ASSERT_EQ(transcript.received.size(), 3u);
        EXPECT_EQ(transcript.received[2].data, Words({static_cast<uint32_t>(kDockErrProtocolTooOld)}));
      }
      // An empty name is the terminator alone, padded.
      ASSERT_GE(transcript.received.size(), 2u);
      EXPECT_EQ(transcript.received[1].data.size(), 78u);
    });
  }
}

TEST_F(DockingSessionTest, ARefusedPasswordIsRetriedAndAStimChangesTheTimeout) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      Open(desktop, opening, handheld);
      desktop.Send(Code("stim"), Words({60}));
      desktop.Read();  // 'pass' with the wrong password
      desktop.Send(Code("pwbd"));
      Parsed pass = desktop.Read();
      EXPECT_EQ(pass.data, Encrypted(u"right", opening.challenge));
      desktop.Send(Code("pass"), Encrypted(u"right", handheld));
      desktop.Read();  // 'dres' 0 from the serving loop
      desktop.Send(Code("disc"));
      desktop.Closed();
    });
    {
      Handheld handheld("Bo");
      TDocker& docker = handheld.docker;
      RefVar wrong(MakeString("wrong"));
      EXPECT_EQ(handheld.Connect(wrong), kDockErrPasswordRefused);
      EXPECT_FALSE(docker.Finished());
      ASSERT_NE(docker.EndpointPipe(), nullptr);
      EXPECT_EQ(docker.EndpointPipe()->Timeout(), 60ul * 3686400ul);
      RefVar none;
      bool done = false;
      // Before the password is verified, serving fails at once and sends nothing.
      TDocker unopened;
      EXPECT_EQ(unopened.DoConnection(none, none, none, &done), kDockErrBadPassword);
      RefVar right(MakeString("right"));
      EXPECT_EQ(docker.RetryPassword(right), 0);
      EXPECT_TRUE(docker.SessionOpen());
      EXPECT_EQ(handheld.Serve(&done), 0);
      EXPECT_TRUE(done);
    }
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines,
              Lines({"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn", "<- dres", "-> stim",
                     "<- pass", "-> pwbd", "<- pass", "-> pass", "<- dres", "-> disc"}));
  });
}

// A desktop answering the handheld's challenge with the key of the empty string knows no password:
// it is refused unless the session password is itself empty.
TEST_F(DockingSessionTest, ADesktopAnswerWithTheEmptyKeyPassesOnlyAnEmptyPassword) {
  for (const char* sessionPassword : {"secret", ""}) {
    const std::u16string password = sessionPassword[0] != 0 ? u"secret" : u"";
    Opening opening;
    client_world::RunClient([&](TAppWorld*) {
      DesktopThread thread([&](Desktop& desktop) {
        uint32_t handheld[2] = {0, 0};
        EXPECT_EQ(OpenToPass(desktop, opening, handheld), Encrypted(password, opening.challenge));
        desktop.Send(Code("pass"), Encrypted(u"", handheld));
        desktop.Read();  // 'dres': -28022, or 0 from the serving loop
        desktop.Send(Code("disc"));
        desktop.Closed();
      });
      const bool empty = sessionPassword[0] == 0;
      {
        Handheld handheld("Cy");
        RefVar text(MakeString(sessionPassword));
        long result = handheld.Connect(text);
        if (!empty) {
          EXPECT_EQ(result, kDockErrBadPassword);
          EXPECT_TRUE(handheld.docker.Finished());
        } else {
          EXPECT_EQ(result, 0);
          bool done = false;
          EXPECT_EQ(handheld.Serve(&done), 0);
        }
      }
      Transcript transcript = thread.Finish();
      ASSERT_GE(transcript.received.size(), 6u) << sessionPassword;
      const Parsed& last = transcript.received[5];
      EXPECT_EQ(last.command, Code("dres"));
      EXPECT_EQ(last.data, Words({empty ? 0u : static_cast<uint32_t>(kDockErrBadPassword)}))
          << sessionPassword;
    });
  }
}

// The same 'pass' for a string password and for its key given as an 8-byte binary.
TEST_F(DockingSessionTest, ABinaryKeyGivesTheSamePassAsItsString) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      EXPECT_EQ(OpenToPass(desktop, opening, handheld), Encrypted(u"key", opening.challenge));
      desktop.Send(Code("pwbd"));
      desktop.Closed();
    });
    {
      Handheld handheld("Di");
      uint32_t key[2];
      PasswordKey(u"key", key);
      Bytes bytes = Words({key[0], key[1]});
      RefVar deskey(Sym("deskey"));
      RefVar binary(ToObject(deskey, bytes.data(), 8));
      EXPECT_EQ(handheld.Connect(binary), kDockErrPasswordRefused);
      handheld.docker.AbortConnection(kDockErrPasswordRefused);
    }
    thread.Finish();
  });
}

// ----- What a desktop reaches without proving the password -----

// A global function the desktop asks to call; it counts its calls.
int gTattleCalls = 0;
Ref Tattle(const RefVar&, const RefVar& value) {
  ++gTattleCalls;
  return value.Get();
}

// The data of a 'cgfn' that calls `Tattle` with 1, and of a 'pext' that would install `Tattle` (named by
// its symbol) for the word 'zzzz', made by the handheld's own writer before the desktop's thread starts.
// A native function of the test's own has no word in the native table, so the writer refuses it as
// unstorable: the extension is named, as a desktop names a global function.
struct Requests {
  Requests() {
    gTattleCalls = 0;
    RefVar functions(gFunctionFrame);
    Set(functions, "Tattle", RefVar(MakeCFunction(Tattle, 1, "tattle")));
    RefVar call(AllocateFrame());
    Set(call, "function", RefVar(Sym("Tattle")));
    RefVar args(MakeArray(0));
    RefVar one(MAKEINT(1));
    AddArraySlot(args, one);
    Set(call, "args", args);
    cgfn = DataOf(docker_under_test::WrittenObjectMessage(Code("cgfn"), call));
    RefVar extension(Sym("Tattle"));
    pext = Words({Code("zzzz")});
    Bytes object = DataOf(docker_under_test::WrittenObjectMessage(Code("pext"), extension));
    pext.insert(pext.end(), object.begin(), object.end());
  }
  static Bytes DataOf(const Bytes& message) {
    return Bytes(message.begin() + 16, message.begin() + 16 + GetWord(message, 12));
  }
  Bytes cgfn;
  Bytes pext;
};

const Bytes kRefusal = Words({static_cast<uint32_t>(kDockErrBadPassword)});

// A protocol-9 desktop (no 'dinf', session type 4) while the handheld has a password: it may load
// packages and leave; calling a function, installing an extension and even the echo are answered
// 'dres' -28022, and nothing runs.
TEST_F(DockingSessionTest, AProtocolNineDesktopWithoutThePasswordLoadsPackagesOnly) {
  Opening opening;
  opening.withInfo = false;
  opening.withIcons = false;
  opening.sessionType = 4;
  client_world::RunClient([&](TAppWorld*) {
    Handheld handheld(nullptr);
    Requests requests;
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      Open(desktop, opening, handheld);
      desktop.Send(Code("dres"), Words({0}));
      desktop.Read();  // the serving loop opens with 'dres' 0
      desktop.Send(Code("cgfn"), requests.cgfn);
      EXPECT_EQ(desktop.Read().data, kRefusal);
      desktop.Send(Code("pext"), requests.pext);
      EXPECT_EQ(desktop.Read().data, kRefusal);
      desktop.Send(Code("test"), Bytes{1, 2, 3, 4});
      EXPECT_EQ(desktop.Read().data, kRefusal);
      desktop.Send(Code("disc"));
      EXPECT_TRUE(desktop.Closed());
    });
    {
      RefVar password(MakeString("secret"));
      EXPECT_EQ(handheld.Connect(password), 0);
      EXPECT_TRUE(handheld.docker.SessionOpen());
      EXPECT_FALSE(handheld.docker.PasswordVerified());
      bool done = false;
      EXPECT_EQ(handheld.Serve(&done), 0);
      EXPECT_TRUE(done);
    }
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dres", "<- dres", "-> cgfn",
                                       "<- dres", "-> pext", "<- dres", "-> test", "<- dres", "-> disc"}));
    EXPECT_EQ(gTattleCalls, 0);
  });
}

// With an empty session password there is nothing to prove: the words every session needs are served
// (here the echo), the others still refused.
TEST_F(DockingSessionTest, AProtocolNineDesktopOfAHandheldWithoutPasswordRunsNoFunction) {
  Opening opening;
  opening.withInfo = false;
  opening.withIcons = false;
  opening.sessionType = 4;
  client_world::RunClient([&](TAppWorld*) {
    Handheld handheld(nullptr);
    Requests requests;
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      Open(desktop, opening, handheld);
      desktop.Send(Code("dres"), Words({0}));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("test"), Bytes{1, 2, 3, 4});
      EXPECT_EQ(desktop.Read().data, (Bytes{1, 2, 3, 4}));
      desktop.Send(Code("cgfn"), requests.cgfn);
      EXPECT_EQ(desktop.Read().data, kRefusal);
      desktop.Send(Code("disc"));
      EXPECT_TRUE(desktop.Closed());
    });
    {
      RefVar password(MakeString(""));
      EXPECT_EQ(handheld.Connect(password), 0);
      bool done = false;
      EXPECT_EQ(handheld.Serve(&done), 0);
      EXPECT_TRUE(done);
    }
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dres", "<- dres", "-> test",
                                       "<- test", "-> cgfn", "<- dres", "-> disc"}));
    EXPECT_EQ(gTattleCalls, 0);
  });
}

// A desktop that answers the initiate request with a package opens a package-load session and nothing
// more: a word handed to the built-in dispatch through the script interface is refused the same way.
TEST_F(DockingSessionTest, ADesktopThatAnswersWithAPackageOpensNothingElse) {
  client_world::RunClient([&](TAppWorld*) {
    Handheld handheld(nullptr);
    Requests requests;
    DesktopThread thread([&](Desktop& desktop) {
      desktop.Read();  // 'rtdk'
      desktop.Send(Code("lpkg"));
      desktop.Send(Code("cgfn"), requests.cgfn);
      EXPECT_EQ(desktop.Read().data, kRefusal);
      desktop.Send(Code("disc"));
      desktop.Closed();
    });
    {
      RefVar password(MakeString("secret"));
      TDocker& docker = handheld.docker;
      EXPECT_EQ(handheld.Connect(password), 0);
      EXPECT_TRUE(docker.SessionOpen());
      EXPECT_FALSE(docker.PasswordVerified());
      EXPECT_EQ(docker.SessionType(), kDockSessionLoadPackage);
      RefVar command;
      EXPECT_EQ(docker.ReadCommand(&command, true, false), 0);
      EXPECT_EQ(docker.CurrentCommand(), Code("cgfn"));
      bool done = false;
      EXPECT_EQ(docker.ProcessBuiltinCommand(&done), 0);
      EXPECT_EQ(docker.ReadCommand(&command, true, false), 0);
      EXPECT_EQ(docker.CurrentCommand(), Code("disc"));
      EXPECT_EQ(docker.ProcessBuiltinCommand(&done), 0);
      EXPECT_TRUE(done);
    }
    Transcript transcript = thread.Finish();
    EXPECT_EQ(transcript.lines, Lines({"<- rtdk", "-> lpkg", "-> cgfn", "<- dres", "-> disc"}));
    EXPECT_EQ(gTattleCalls, 0);
  });
}

// A desktop that proved the password is served every word: the same call runs.
TEST_F(DockingSessionTest, ADesktopThatProvedThePasswordCallsFunctions) {
  Opening opening;
  client_world::RunClient([&](TAppWorld*) {
    Handheld handheld("Fay");
    Requests requests;
    DesktopThread thread([&](Desktop& desktop) {
      uint32_t handheld[2] = {0, 0};
      OpenToPass(desktop, opening, handheld);
      desktop.Send(Code("pass"), Encrypted(u"secret", handheld));
      desktop.Read();  // 'dres' 0
      desktop.Send(Code("cgfn"), requests.cgfn);
      EXPECT_EQ(desktop.Read().command, Code("cres"));
      desktop.Send(Code("disc"));
      desktop.Closed();
    });
    {
      RefVar password(MakeString("secret"));
      EXPECT_EQ(handheld.Connect(password), 0);
      EXPECT_TRUE(handheld.docker.PasswordVerified());
      bool done = false;
      EXPECT_EQ(handheld.Serve(&done), 0);
    }
    thread.Finish();
    EXPECT_EQ(gTattleCalls, 1);
  });
}

// The road of a docking command over a serial line: the async serial tool on a pseudo-terminal pair,
// the desktop on the pair's other side (a thread of the world's own process).
Ref SerialOptions(const RefVar&) {
  RefVar list(MakeArray(0));
  RefVar none;
  RefVar service(OptionFrame("aser", "service", nullptr, none));
  AddArraySlot(list, service);
  return list.Get();
}

TEST_F(DockingSessionTest, ASessionRunsOverTheAsyncSerialToolOnAPty) {
  client_world::RunClient([](TAppWorld*) {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    pty_serial_chip::TPtySerialChip* chip = pty_serial_chip::NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    CMAddROMServices(RegisterSerialCommServices);
    PrepareWorld("Ed");
    Opening opening;
    std::vector<std::string> lines;
    uint32_t sentIdentifier = 0;
    WorldPacing pacing(-1, chip->PeerFd());
    std::thread desktopThread([&] {
      Desktop desktop(chip->PeerFd());
      uint32_t handheld[2] = {0, 0};
      OpenToPass(desktop, opening, handheld);
      desktop.Send(Code("pass"), Encrypted(u"line", handheld));
      desktop.Read();  // 'dres' 0 from the serving loop
      desktop.Send(Code("opca"));
      desktop.Read();  // 'ocaa'
      lines = desktop.transcript.lines;
      if (desktop.transcript.received.size() >= 2 && desktop.transcript.received[1].data.size() >= 8)
        sentIdentifier = GetWord(desktop.transcript.received[1].data, 4);
    });
    TDocker docker;
    RefVar connection(ConnectionFrame(10));
    RefVar options(AllocateFrame());
    RefVar open(MakeCFunction(SerialOptions, 0, "serial options"));
    Set(options, "openoptions", open);
    RefVar password(MakeString("line"));
    EXPECT_EQ(docker.Connect(connection, options, password), 0);
    RefVar none;
    bool done = true;
    EXPECT_EQ(docker.DoConnection(none, none, none, &done), 0);
    EXPECT_FALSE(done);
    desktopThread.join();
    EXPECT_EQ(lines, Lines({"<- rtdk", "-> dock", "<- name", "-> dinf", "<- ninf", "-> wicn", "<- dres",
                            "-> dres", "<- pass", "-> pass", "<- dres", "-> opca", "<- ocaa"}));
    // The identifier is made once and kept in the user's preferences: later sessions send it again.
    RefVar idTag(Intern("veltoruniqueid"));
    Ref kept = GetPreference(idTag);
    ASSERT_TRUE(ISINT(kept));
    EXPECT_EQ(static_cast<int32_t>(sentIdentifier), static_cast<int32_t>(RINT(kept)));
    EXPECT_NE(sentIdentifier, 0u);
    docker.AbortConnection(0);
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  });
}

}  // namespace docking_session_test
