// The docker's dispatch of single commands and its keyboard passthrough loop, against a desktop held as
// bytes: unknown words discarded exactly and answered 'unkn', the inline words, protocol extensions
// taking words first and reusing freed places, and keyboard text typed into the front view, including
// text that lacks its terminator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/Functions.h"
#include "interpreter/TimeNatives.h"
#include "kernel/host/HostMachine.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerUnderTest.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace docking_dispatch_test {

using namespace desktop_driver;
using namespace docker_under_test;

std::vector<std::u16string> gTyped;
std::vector<std::string> gCalls;
long gIdleResult = 2500;

Ref GetViewStub(const RefVar&, const RefVar& key) {
  gCalls.push_back("GetView");
  return key.Get();
}
Ref PostKeyStringStub(const RefVar&, const RefVar&, const RefVar& text) {
  const UniChar* characters = GetCString(text);
  gTyped.emplace_back(reinterpret_cast<const char16_t*>(characters));
  return NILREF;
}
Ref StartIdleStub(const RefVar&, const RefVar&, const RefVar&) {
  gCalls.push_back("StartIdle");
  return NILREF;
}
Ref StopIdleStub(const RefVar&, const RefVar&) {
  gCalls.push_back("StopIdle");
  return NILREF;
}
// The second (on the world's clock) of each idle call.
std::vector<long> gIdleSeconds;
Ref IdleConnectionStub(const RefVar&, const RefVar&) {
  gCalls.push_back("IdleConnection");
  gIdleSeconds.push_back(static_cast<long>(RINT(FTimeInSeconds(RefVar()))));
  return MAKEINT(gIdleResult);
}
// An extension that lets one second of the clock pass, as the desktop's pauses between keys do.
Ref ExtensionWaitingASecond(const RefVar&, const RefVar&) {
  HostAdvanceClock(kTimeUnitsPerSecond);
  return NILREF;
}
Ref ExtensionTaking(const RefVar&, const RefVar&) {
  gCalls.push_back("extension");
  return TRUEREF;
}
Ref ExtensionPassing(const RefVar&, const RefVar&) {
  gCalls.push_back("other extension");
  return NILREF;
}

class DockingDispatchTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    gTyped.clear();
    gCalls.clear();
    gIdleSeconds.clear();
    gIdleResult = 2500;
    fDocker = std::make_unique<TDocker>();
    fDocker->SetPipe(&pipe);
    fDocker->ProtocolInit(kDockFirstWord, kDockSecondWord);
    fDocker->MarkSessionOpen();
    RefVar functions(gFunctionFrame);
    Define(functions, "GetView", MakeCFunction(GetViewStub, 1, "stub"));
    Define(functions, "PostKeyString", MakeCFunction(PostKeyStringStub, 2, "stub"));
    RefVar frame(AllocateFrame());
    Define(frame, "StartIdle", MakeCFunction(StartIdleStub, 2, "stub"));
    Define(frame, "StopIdle", MakeCFunction(StopIdleStub, 1, "stub"));
    Define(frame, "IdleConnection", MakeCFunction(IdleConnectionStub, 1, "stub"));
    fDocker->SetConnectionFrame(frame);
  }
  void TearDown() override {
    fDocker.reset();
    InterpreterTest::TearDown();
  }
  static void Define(const RefVar& frame, const char* name, Ref value) {
    RefVar held(value);
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, held);
  }
  // Feeds one message and dispatches it.
  void Dispatch(const Bytes& message, bool* done = nullptr, bool* opDone = nullptr) {
    DispatchMessage(*fDocker, pipe, message, done, opDone);
  }
  std::vector<Parsed> Sent() { return TakeSent(pipe); }

  // Held apart: a pipe's destructor may throw, the fixture's may not.
  std::unique_ptr<BytePipe> fPipe = std::make_unique<BytePipe>();
  BytePipe& pipe = *fPipe;
  // Made once the object system runs: its script values live in the heap.
  std::unique_ptr<TDocker> fDocker;
  TDocker* fDockerPointer = nullptr;
};

TEST_F(DockingDispatchTest, AnUnknownWordHasExactlyItsDataDiscardedAndIsAnsweredUnkn) {
  Bytes data(2999, 0x5A);
  Dispatch(Message(Code("wxyz"), data));
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("unkn"));
  EXPECT_EQ(sent[0].data, Words({Code("wxyz")}));
  EXPECT_TRUE(pipe.input.empty());
  // The session goes on with the next message.
  bool opDone = false;
  Dispatch(Message(Code("opca")), nullptr, &opDone);
  EXPECT_TRUE(opDone);
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("ocaa"));
  EXPECT_TRUE(sent[0].data.empty());
}

TEST_F(DockingDispatchTest, InlineWordsSetTheSessionAndAnswer) {
  struct Case {
    const char* word;
    long state;
  } cases[] = {
      {"rrst", kDockSessionRestore}, {"ssyn", kDockSessionSelectiveSync}, {"rins", kDockSessionLoadPackage}};
  for (const Case& c : cases) {
    Dispatch(Message(Code((const char(&)[5]) * c.word)));
    EXPECT_EQ(fDocker->SessionType(), c.state) << c.word;
    std::vector<Parsed> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, Code("dres"));
    EXPECT_EQ(sent[0].data, Words({0}));
  }
  Dispatch(Message(Code("dsnc")));
  EXPECT_EQ(fDocker->SessionType(), kDockSessionSynchronise);
  EXPECT_TRUE(Sent().empty());
  Dispatch(Message(Code("stme"), Words({0xFFFFFFFF})));
  EXPECT_EQ(fDocker->LastSyncTime(), 0x1FFFFFFFu);
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("time"));
  EXPECT_EQ(sent[0].data, Words({static_cast<uint32_t>(fDocker->LastSyncClock())}));
  Dispatch(Message(Code("cvbo"), Words({0})));
  EXPECT_EQ(fDocker->CompressionMode(), 0u);
  bool done = false;
  Dispatch(Message(Code("disc")), &done);
  EXPECT_TRUE(done);
  Dispatch(Message(Code("dres"), Words({static_cast<uint32_t>(-28012)})));
  EXPECT_EQ(fDocker->Error(), -28012);
  fDocker->SetError(0);
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { Dispatch(Message(Code("unkn"), Words({Code("gsto")}))); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(static_cast<long>(reinterpret_cast<intptr_t>(caught->data)), kDockErrDesktopUnknownCommand);
}

TEST_F(DockingDispatchTest, ExtensionsTakeWordsFirstAndFreedPlacesAreReused) {
  RefVar taking(MakeCFunction(ExtensionTaking, 1, "extension"));
  RefVar passing(MakeCFunction(ExtensionPassing, 1, "extension"));
  RefVar test(MakeString("test"));
  RefVar none;
  EXPECT_EQ(fDocker->InstallProtocolExtension(test, taking, 0), 0);
  EXPECT_EQ(fDocker->InstallProtocolExtension(test, taking, 0), kDockErrBadExtension);
  RefVar empty(MakeString(""));
  EXPECT_EQ(fDocker->InstallProtocolExtension(empty, taking, 0), kDockErrBadExtension);
  fDocker->SetError(0);
  bool opDone = false;
  Dispatch(Message(Code("test"), Words({1, 2})), nullptr, &opDone);
  EXPECT_TRUE(opDone);
  EXPECT_EQ(gCalls, std::vector<std::string>{"extension"});
  EXPECT_TRUE(Sent().empty());
  // Removed, then another installed: it takes the freed place.
  EXPECT_EQ(fDocker->RemoveProtocolExtension(test, 0), 0);
  EXPECT_EQ(fDocker->InstallProtocolExtension(none, passing, Code("abcd")), 0);
  gCalls.clear();
  pipe.input.clear();
  Dispatch(Message(Code("abcd")), nullptr, &opDone);
  EXPECT_FALSE(opDone);
  EXPECT_EQ(gCalls, std::vector<std::string>{"other extension"});
}

TEST_F(DockingDispatchTest, KeyboardTextIsTypedIntoTheFrontViewEvenWithoutItsTerminator) {
  pipe.Feed(Message(Code("kbdc"), Words({0x00410000})));
  // Two characters and the terminator: 6 bytes and 2 of padding.
  pipe.Feed(Message(Code("kbds"), Bytes{0, 'h', 0, 'i', 0, 0}));
  // No terminator: the text ends at the message's end, not past it.
  pipe.Feed(Message(Code("kbds"), Bytes{0, 'o', 0, 'k'}));
  pipe.Feed(Message(Code("helo")));
  pipe.Feed(Message(Code("what"), Bytes{1, 2, 3}));
  pipe.Feed(Message(Code("opdn")));
  fDocker->KeyboardProcessCommand();
  EXPECT_EQ(gTyped, (std::vector<std::u16string>{u"A", u"hi", u"ok"}));
  EXPECT_TRUE(pipe.input.empty());
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("unkn"));
  EXPECT_EQ(sent[0].data, Words({Code("what")}));
  ASSERT_GE(gCalls.size(), 2u);
  EXPECT_EQ(gCalls.front(), "StartIdle");
  EXPECT_EQ(gCalls.back(), "StopIdle");
  EXPECT_FALSE(fDocker->InIdle());
}

TEST_F(DockingDispatchTest, KeyboardTextLongerThanTheLimitIsRefused) {
  pipe.Feed(Message(Code("kbds"), Bytes{0, 'a'}, 0x7FFFFFFF));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { fDocker->KeyboardProcessCommand(); });
  ASSERT_NE(caught, nullptr);
  EXPECT_EQ(static_cast<long>(reinterpret_cast<intptr_t>(caught->data)), kDockErrBadLength);
  EXPECT_EQ(gCalls.back(), "StopIdle");
}

// A stop that interrupts an operation of a protocol-10 desktop: the handheld sends 'opca' and drops every
// message, stray bytes included, until 'ocaa' or 'disc'.
TEST_F(DockingDispatchTest, AStopSendsOpcaAndDropsEverythingUntilOcaaOrDisc) {
  struct Case {
    const char* end;
    bool disconnected;
  } cases[] = {{"disc", true}, {"ocaa", false}};
  for (const Case& c : cases) {
    pipe.input.clear();
    pipe.output.clear();
    fDocker->SetError(0);
    fDocker->SetProtocolVersion(10);
    ASSERT_TRUE(fDocker->WaitAndLockTDocker());
    fDocker->Stop();
    fDocker->UnlockTDocker();
    pipe.Feed(Bytes{7, 7, 7});
    pipe.Feed(Message(Code("gsto"), Bytes(3001, 1)));
    pipe.Feed(Message(Code("helo"), Bytes{1, 2}));
    pipe.Feed(Message(Code((const char(&)[5]) * c.end)));
    EXPECT_EQ(fDocker->CleanUpIfStopping(false), c.disconnected) << c.end;
    EXPECT_EQ(fDocker->Error(), kDockErrAborted);
    EXPECT_TRUE(fDocker->Waiting());
    EXPECT_TRUE(pipe.input.empty());
    std::vector<Parsed> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, Code("opca"));
  }
  // An older desktop knows no hand-shake: the stop ends the operation at once.
  pipe.input.clear();
  fDocker->SetError(0);
  fDocker->SetProtocolVersion(9);
  ASSERT_TRUE(fDocker->WaitAndLockTDocker());
  fDocker->Stop();
  fDocker->UnlockTDocker();
  EXPECT_TRUE(fDocker->CleanUpIfStopping(false));
  EXPECT_TRUE(Sent().empty());
  // Without a stop nothing happens.
  EXPECT_FALSE(fDocker->CleanUpIfStopping(false));
  EXPECT_TRUE(fDocker->CleanUpIfStopping(true));
}

// The idle calls of keyboard passthrough follow the clock: the first comes once more than a second has
// passed, then more than the interval that `IdleConnection` answered (in milliseconds, whole seconds
// counted: 2500 gives 2) after the last. A 'tick' message comes each second; a key typed every third
// second takes no time and brings no idle call. The handheld's ROM never moved the last idle time on,
// so there every message after the first interval, keys included, is followed by an idle call.
TEST_F(DockingDispatchTest, KeyboardIdleCallsComeAtTheIntervalsIdleConnectionAnswers) {
  struct Case {
    int32_t fixed;
    long idleResult;
    std::vector<long> expected;
  } cases[] = {
      {1, 2500, {2, 5, 8, 11}},
      {1, 4000, {2, 7, 12}},
      {0, 2500, {2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 12, 12}},
  };
  // The switch is put back however the test ends.
  struct SwitchRestorer {
    int32_t saved = RomBugFixedState();
    ~SwitchRestorer() { RomBugFixedState() = saved; }
  } restorer;
  for (const Case& c : cases) {
    RomBugFixedState() = c.fixed;
    gIdleResult = c.idleResult;
    gIdleSeconds.clear();
    gTyped.clear();
    RefVar word(MakeString("tick"));
    RefVar wait(MakeCFunction(ExtensionWaitingASecond, 1, "stub"));
    ASSERT_EQ(fDocker->InstallProtocolExtension(word, wait, 0), 0);
    // Stand at the start of a second, so that whole seconds are counted from the loop's start.
    const long start = static_cast<long>(RINT(FTimeInSeconds(RefVar())));
    while (RINT(FTimeInSeconds(RefVar())) == start)
      HostAdvanceClock(kTimeUnitsPerSecond / 8);
    const long first = static_cast<long>(RINT(FTimeInSeconds(RefVar())));
    for (int second = 1; second <= 12; ++second) {
      pipe.Feed(Message(Code("tick")));
      if (second % 3 == 0) pipe.Feed(Message(Code("kbdc"), Words({0x00410000})));
    }
    pipe.Feed(Message(Code("opdn")));
    fDocker->KeyboardProcessCommand();
    std::vector<long> seconds;
    for (long at : gIdleSeconds)
      seconds.push_back(at - first);
    EXPECT_EQ(seconds, c.expected) << c.fixed << " " << c.idleResult;
    EXPECT_EQ(gTyped.size(), 4u);
    EXPECT_TRUE(pipe.input.empty());
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(fDocker->RemoveProtocolExtension(word, 0), 0);
  }
}

// Each command word in a session whose desktop proved the password, and in sessions opened without a
// proof (a protocol-9 desktop, or one that answered the initiate request with a package), with an empty
// session password and with one: an unproved desktop reaches the package-load words, and the words that
// every session needs only when there was no password to prove. A refused word has its data discarded
// and is answered 'dres' -28022 alone; the session goes on.
enum class Unproved { kServed, kServedWithoutPassword, kRefused };
struct WordCase {
  const char* word;
  Unproved unproved;
};
constexpr WordCase kWordCases[] = {{"adde", Unproved::kRefused},
                                   {"auni", Unproved::kRefused},
                                   {"bksp", Unproved::kRefused},
                                   {"cdsp", Unproved::kRefused},
                                   {"cent", Unproved::kRefused},
                                   {"cfre", Unproved::kRefused},
                                   {"cgfn", Unproved::kRefused},
                                   {"cidx", Unproved::kRefused},
                                   {"cinf", Unproved::kRefused},
                                   {"cmap", Unproved::kRefused},
                                   {"cnt ", Unproved::kRefused},
                                   {"crmf", Unproved::kRefused},
                                   {"crsr", Unproved::kRefused},
                                   {"csop", Unproved::kRefused},
                                   {"cvbo", Unproved::kRefused},
                                   {"dele", Unproved::kRefused},
                                   {"disc", Unproved::kServed},
                                   {"dres", Unproved::kServedWithoutPassword},
                                   {"dslp", Unproved::kRefused},
                                   {"dsnc", Unproved::kRefused},
                                   {"dsou", Unproved::kRefused},
                                   {"esou", Unproved::kRefused},
                                   {"gcid", Unproved::kRefused},
                                   {"gdfs", Unproved::kRefused},
                                   {"gets", Unproved::kRefused},
                                   {"gids", Unproved::kRefused},
                                   {"gind", Unproved::kRefused},
                                   {"ginh", Unproved::kRefused},
                                   {"goto", Unproved::kRefused},
                                   {"gpat", Unproved::kRefused},
                                   {"gpin", Unproved::kRefused},
                                   {"gpwd", Unproved::kRefused},
                                   {"gsin", Unproved::kRefused},
                                   {"gsto", Unproved::kRefused},
                                   {"gsyn", Unproved::kRefused},
                                   {"helo", Unproved::kServedWithoutPassword},
                                   {"islp", Unproved::kRefused},
                                   {"lpkg", Unproved::kServed},
                                   {"move", Unproved::kRefused},
                                   {"next", Unproved::kRefused},
                                   {"opca", Unproved::kServedWithoutPassword},
                                   {"opdn", Unproved::kServedWithoutPassword},
                                   {"pext", Unproved::kRefused},
                                   {"prev", Unproved::kRefused},
                                   {"qury", Unproved::kRefused},
                                   {"rcen", Unproved::kRefused},
                                   {"rend", Unproved::kRefused},
                                   {"ress", Unproved::kRefused},
                                   {"rete", Unproved::kRefused},
                                   {"rins", Unproved::kRefused},
                                   {"rmvp", Unproved::kRefused},
                                   {"rpex", Unproved::kRefused},
                                   {"rpkg", Unproved::kRefused},
                                   {"rrst", Unproved::kRefused},
                                   {"rset", Unproved::kRefused},
                                   {"rtst", Unproved::kRefused},
                                   {"sdef", Unproved::kRefused},
                                   {"sinf", Unproved::kRefused},
                                   {"snds", Unproved::kRefused},
                                   {"ssgi", Unproved::kRefused},
                                   {"ssgn", Unproved::kRefused},
                                   {"ssig", Unproved::kRefused},
                                   {"ssna", Unproved::kRefused},
                                   {"ssos", Unproved::kRefused},
                                   {"ssou", Unproved::kRefused},
                                   {"ssto", Unproved::kRefused},
                                   {"ssyn", Unproved::kRefused},
                                   {"stim", Unproved::kRefused},
                                   {"stme", Unproved::kRefused},
                                   {"sver", Unproved::kRefused},
                                   {"test", Unproved::kServedWithoutPassword},
                                   {"unkn", Unproved::kRefused},
                                   {"whch", Unproved::kRefused},
                                   {"wicn", Unproved::kRefused},
                                   {"wxyz", Unproved::kRefused}};

enum class Session { kVerified, kUnprovedWithoutPassword, kUnprovedWithPassword };

// Whether the docker refused the word: it threw nothing, took exactly the message, and answered 'dres'
// -28022 alone.
bool Refused(Session session, const char* word) {
  BytePipe pipe;
  TDocker docker;
  docker.SetPipe(&pipe);
  docker.ProtocolInit(kDockFirstWord, kDockSecondWord);
  RefVar frame(AllocateFrame());
  docker.SetConnectionFrame(frame);
  if (session == Session::kVerified)
    docker.MarkSessionOpen();
  else
    docker.MarkSessionOpenUnverified(session == Session::kUnprovedWithPassword);
  const uint32_t command =
      (uint32_t{static_cast<uint8_t>(word[0])} << 24) | (uint32_t{static_cast<uint8_t>(word[1])} << 16) |
      (uint32_t{static_cast<uint8_t>(word[2])} << 8) | uint32_t{static_cast<uint8_t>(word[3])};
  // Eight bytes of data, which a refusal discards with the message.
  pipe.Feed(Message(command, Bytes{0, 0, 0, 1, 0, 0, 0, 2}));
  bool threw = false;
  TExceptionHandler handler;
  if (handler.Run([&] { DispatchMessage(docker, pipe, {}); }) != nullptr) threw = true;
  const bool refused =
      !threw && pipe.input.empty() &&
      pipe.output == Message(Code("dres"), Words({static_cast<uint32_t>(kDockErrBadPassword)}));
  docker.SetPipe(nullptr);
  return refused;
}

TEST_F(DockingDispatchTest, AnUnprovedDesktopReachesOnlyThePackageLoadWords) {
  for (const WordCase& c : kWordCases) {
    EXPECT_FALSE(Refused(Session::kVerified, c.word)) << c.word;
    EXPECT_EQ(Refused(Session::kUnprovedWithoutPassword, c.word), c.unproved == Unproved::kRefused) << c.word;
    EXPECT_EQ(Refused(Session::kUnprovedWithPassword, c.word), c.unproved != Unproved::kServed) << c.word;
  }
}

// A protocol extension a script installed is offered only the words an unproved session serves.
TEST_F(DockingDispatchTest, AnUnprovedDesktopReachesNoExtensionOfAWordItMayNotUse) {
  fDocker->MarkSessionOpenUnverified(false);
  RefVar taking(MakeCFunction(ExtensionTaking, 1, "stub"));
  RefVar word(MakeString("abcd"));
  EXPECT_EQ(fDocker->InstallProtocolExtension(word, taking, 0), 0);
  RefVar test(MakeString("test"));
  EXPECT_EQ(fDocker->InstallProtocolExtension(test, taking, 0), 0);
  Dispatch(Message(Code("abcd"), Bytes{1}));
  EXPECT_EQ(pipe.output, Message(Code("dres"), Words({static_cast<uint32_t>(kDockErrBadPassword)})));
  EXPECT_EQ(gCalls, std::vector<std::string>{});
  pipe.output.clear();
  Dispatch(Message(Code("test"), Bytes{1}));
  EXPECT_EQ(gCalls, std::vector<std::string>{"extension"});
}

}  // namespace docking_dispatch_test
