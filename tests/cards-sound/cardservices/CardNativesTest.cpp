// The card functions for scripts and the script side's card events: the card information frame, card
// types, battery checks and unmounting, without a card server and in a booted world where a flash card
// is inserted, described, unmounted and pulled; HandleCardEvent's calls and their arguments.
#include "cards-sound/cardservices/CardNatives.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cards-sound/cards/HostCardImage.h"
#include "cards-sound/cards/HostCardSocket.h"
#include "cards-sound/cardservices/CardEvents.h"
#include "cards-sound/cardservices/CardServer.h"
#include "compiler/CompilerEntry.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "stores/cards-standin/CardServices.h"
#include "tests/cards-sound/cardservices/CardServerWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/support/CardImageFiles.h"
#include "tests/support/KernelTestHost.h"
#include "tests/support/TaskBodies.h"

namespace card_natives_test {

// A script value as text: integers, symbols ('name), strings ("text"), arrays ([a, b]), nil and
// frames ({frame}).
std::string Describe(Ref value) {
  // Arrays describe their elements through this same function, so nested arguments come out as [0,
  // ['flsh, 'sram]]. Frames are not entered, and a value of any other kind gives a question mark.
  if (ISNIL(value)) return "nil";
  if (ISINT(value)) return std::to_string(RINT(value));
  if (IsSymbol(value)) return std::string("'") + SymbolName(value);
  if (IsString(value)) {
    RefVar text(value);
    std::string out = "\"";
    for (const UniChar* c = GetCString(text); *c != 0; ++c)
      out.push_back(static_cast<char>(*c));
    return out + "\"";
  }
  if (IsArray(value)) {
    std::string out = "[";
    for (long i = 0; i < Length(value); ++i)
      out += (i > 0 ? ", " : "") + Describe(GetArraySlotRef(value, i));
    return out + "]";
  }
  if (IsFrame(value)) return "{frame}";
  return "?";
}

std::string Slot(Ref frame, const char* name) {
  // Intern may have to make a new symbol, so the frame is held in a RefVar across that call and
  // read back from it afterwards.
  RefVar held(frame);
  RefVar tag(Intern(name));
  return Describe(GetFrameSlotRef(held.Get(), tag.Get()));
}

// The script side's HandleCardEvent leaves its latest call in this global as an array of the event
// symbol and the argument array, which is how the tests see what it was called with.
std::string LastCardEvent() {
  RefVar globals(gVarFrame);
  RefVar tag(Intern("lastCardEvent"));
  return Describe(GetFrameSlotRef(globals.Get(), tag.Get()));
}

void ClearLastCardEvent() {
  RefVar globals(gVarFrame);
  RefVar tag(Intern("lastCardEvent"));
  SetFrameSlot(globals, tag, RefVar(NILREF));
}

// The function comes back as a bare Ref, so callers put it into a RefVar at once to keep hold of
// it.
Ref Compile(const char* source) {
  RefVar text(MakeString(source));
  return CompileFunctionString(text);
}

class CardNativesTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    RefVar globals(gVarFrame);
    RefVar tag(Intern("vars"));
    // The globals frame gets a slot vars that refers to itself, so that a compiled script can
    // write vars.unmounted and the test can read the result from gVarFrame.
    SetFrameSlot(globals, tag, globals);
    HostCardResetSockets();
  }
  void TearDown() override {
    HostCardResetSockets();
    ObjectSystemTest::TearDown();
  }
};

TEST_F(CardNativesTest, FourCharCodesBecomeSymbolsMostSignificantByteFirst) {
  struct Row {
    unsigned long code;
    const char* name;
  };
  // 0x666C7368 is read as the bytes 66, 6C, 73, 68 and gives flsh. The last byte of 0x726F6D20 is
  // a space, and it stays part of the symbol's name.
  for (const Row& row :
       {Row{0x666C7368, "flsh"}, Row{0x73726D61, "srma"}, Row{0x726F6D20, "rom "}, Row{0x63646876, "cdhv"}}) {
    RefVar symbol(FourCharToSymbol(row.code));
    EXPECT_STREQ(SymbolName(symbol.Get()), row.name);
  }
}

TEST_F(CardNativesTest, WithoutCardServicesTheFunctionsDescribeNoSocket) {
  RefVar rcvr(NILREF);
  RefVar info(FGetCardInfo(rcvr));
  ASSERT_TRUE(IsFrame(info));
  // Describe prints integers in decimal, so the version is compared as 131584 rather than in
  // hexadecimal.
  EXPECT_EQ(Slot(info.Get(), "cardInfoVersion"), std::to_string(0x20200));
  EXPECT_EQ(Slot(info.Get(), "socketInfos"), "[]");
  EXPECT_EQ(Slot(info.Get(), "totalSockets"), "0");
  EXPECT_EQ(Slot(info.Get(), "totalCards"), "0");
  // The clone is deep: the template's array stays empty when the answer's grows.
  AddArraySlot(RefVar(GetFrameSlotRef(info.Get(), RefVar(Intern("socketInfos")).Get())), RefVar(MAKEINT(1)));
  RefVar again(FGetCardInfo(rcvr));
  EXPECT_EQ(Slot(again.Get(), "socketInfos"), "[]");

  EXPECT_EQ(Describe(FGetCardTypes(rcvr)), "[]");
  EXPECT_EQ(Describe(FCheckCardBattery(rcvr)), "nil");
  RefVar callback(Compile("func(result) nil"));
  RefVar socket0(MAKEINT(0));
  RefVar text(MakeString("0"));
  RefVar nil(NILREF);
  // The arguments are checked before the server is looked for. A string in place of the socket
  // number and a nil callback both give -10006, while valid arguments without a server give
  // -10005.
  EXPECT_EQ(Describe(FUnmountCard(rcvr, callback, text)), "-10006");
  EXPECT_EQ(Describe(FUnmountCard(rcvr, nil, socket0)), "-10006");
  EXPECT_EQ(Describe(FUnmountCard(rcvr, callback, socket0)), "-10005");
}

TEST_F(CardNativesTest, HandleCardEventIsCalledWithTheSymbolAndAnArrayOfTheArguments) {
  TNewCardEvent none;
  none.fNumber = 1;
  EXPECT_EQ(Describe(HandleNewCard(none)), "nil");
  EXPECT_EQ(LastCardEvent(), "['WeirdCardInserted, [1, []]]");
  TNewCardEvent two;
  // Types are set only at places 1 and 3. The unset places are passed over, so the script gets a
  // dense array of two symbols, and an event with no types at all gives an empty array.
  two.fNumber = 0;
  two.fTypes[1] = 0x666C7368;
  two.fTypes[3] = 0x7372616D;
  HandleNewCard(two);
  EXPECT_EQ(LastCardEvent(), "['WeirdCardInserted, [0, ['flsh, 'sram]]]");
  RefVar removed(Intern("CardRemoved"));
  CardEventPrompt(removed, 1);
  EXPECT_EQ(LastCardEvent(), "['CardRemoved, [1]]");
  RefVar error(Intern("MiscCardError"));
  // The error is an optional further argument: the removal above passes only the socket number,
  // while this call adds -10501 after it.
  CardEventPrompt(error, 0, -10501);
  EXPECT_EQ(LastCardEvent(), "['MiscCardError, [0, -10501]]");
  RefVar weird(Intern("WeirdCardInserted"));
  RefVar object(MakeString("x"));
  // The object is passed on as it is, next to the socket number, and is not wrapped in an array as
  // the card types are.
  HandleWeirdCardEvent(weird, 1, object);
  EXPECT_EQ(LastCardEvent(), "['WeirdCardInserted, [1, \"x\"]]");
}

// ----- In a booted world -----

constexpr unsigned long kJobEventId = AEventCode("job ");

// The job is handed over through this global because the event carries only its id. InWorld sets
// it before sending and clears it after the reply, so one job runs at a time.
std::function<void()> gJob;

// The main world as far as cards go: registered as "velt", with the card event handler; a job event
// runs `gJob` in the world's task.
class TJobHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
    if (gJob) gJob();
    // The reply is set only after the job has run, so the sender's wait ends when the job's work
    // is done.
    SetReply(sizeof(TAEvent), event);
  }
};

class TTestVeltWorld : public TAppWorld {
 public:
  // The override is needed because a size taken in a base class cannot count fJobs.
  unsigned long GetSizeOf() override { return sizeof(TTestVeltWorld); }
  // The base class is constructed first, and the first nonzero result ends the start.
  // HandleCardEvents has to come before the last step, which calls gCardEventHandler.
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    fJobs = new TJobHandler;
    if (long result = fJobs->Init(kJobEventId, kSystemEventClass)) return result;
    if (long result = HandleCardEvents()) return result;
    return gCardEventHandler->ReadyToAcceptCardEvents();
  }

 private:
  TJobHandler* fJobs = nullptr;
};

// Runs a job in the world and waits for it.
void InWorld(const std::function<void()>& job) {
  gJob = job;
  TUNameServer names;
  unsigned long port = 0, spec = 0;
  ASSERT_EQ(names.Lookup("velt", "TUPort", &port, &spec), 0);
  TAEvent event;
  event.fEventID = kJobEventId;
  TAEvent reply;
  unsigned long size = 0;
  TUPort world(port);
  // This call blocks until the handler replies. The job may therefore refer to the caller's
  // locals, and gJob can be cleared below without taking it from a running job.
  EXPECT_EQ(world.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &event, sizeof event, 0, 0, 0,
                             &reply, sizeof reply),
            0);
  // The port belongs to the world. Taking its id out of the local TUPort keeps that object's end
  // from affecting the port.
  world.DetachId();
  gJob = nullptr;
}

TEST_F(CardNativesTest, AFlashCardIsDescribedTypedUnmountedAndPulled) {
  KernelWorldResult result = RunBootedTest(
      [] {
        card_image_files::TemporaryCardFile file("natives");
        ASSERT_EQ(HostCardCreate(file.CPath(), 2, "Natives"), 0);
        ASSERT_EQ(StartCardServer(), 0);
        auto* world = new TTestVeltWorld;
        ASSERT_EQ(world->Init(AEventCode("velt"), true, 6000), 0);
        // The card goes in only after the server is running and the world is registered, so that
        // both are there for the insertion.
        ASSERT_EQ(HostCardInsert(0, file.CPath(), 0), 0);
        Sleep(3686400);  // detected, ready and recognised well within a second
        InWorld([] {
          RefVar rcvr(NILREF);
          RefVar info(FGetCardInfo(rcvr));
          KernelTrace("sockets %s cards %s", Slot(info.Get(), "totalSockets").c_str(),
                      Slot(info.Get(), "totalCards").c_str());
          RefVar sockets(GetFrameSlotRef(info.Get(), RefVar(Intern("socketInfos")).Get()));
          // Without a described socket the job stops before reading element 0. The missing trace
          // lines then make the comparison at the end fail.
          if (Length(sockets) < 1) return;
          RefVar socket(GetArraySlotRef(sockets.Get(), 0));
          for (const char* name : {"socketNumber", "cardTypes", "cisDeviceTypes", "cisManufacturerId",
                                   "cisFunctions", "cardHWLocationIds"})
            KernelTrace("%s %s", name, Slot(socket.Get(), name).c_str());
          // This answer has one entry for each socket, so the empty socket 1 shows as nil: ['flsh,
          // nil]. The cardTypes slot above lists the types found in one socket.
          KernelTrace("types %s", Describe(FGetCardTypes(rcvr)).c_str());
          RefVar callback(Compile("func(result) vars.unmounted := result"));
          RefVar number(MAKEINT(0));
          // The nil answer means only that the request was accepted. The outcome comes later
          // through the callback, which is why the job ends here and another one reads
          // vars.unmounted after a wait.
          KernelTrace("unmount %s", Describe(FUnmountCard(rcvr, callback, number)).c_str());
        });
        Sleep(3686400);
        InWorld([] {
          RefVar globals(gVarFrame);
          KernelTrace("unmounted %s", Slot(globals.Get(), "unmounted").c_str());
          // The card is still in its socket at this point, yet both entries are nil, so an
          // unmounted card no longer counts for the types.
          KernelTrace("types after %s", Describe(FGetCardTypes(RefVar(NILREF))).c_str());
          KernelTrace("outstanding %ld", gCardEventHandler->OutstandingUnmounts());
          // The insertion may have left an event of its own. Clearing it ensures that what the
          // last job reads was caused by pulling the card.
          ClearLastCardEvent();
        });
        HostCardRemove(0);
        Sleep(3686400);
        // Pulling a card that is already unmounted still reaches the script as CardRemoved with
        // socket 0.
        InWorld([] { KernelTrace("event %s", LastCardEvent().c_str()); });
      },
      card_server_world::Options());
  EXPECT_TRUE(WorldPassed(result)) << result.errors;
  std::vector<std::string> expected = {
      "sockets 2 cards 1",
      "socketNumber 0",
      "cardTypes ['flsh]",
      "cisDeviceTypes [5]",
      "cisManufacturerId nil",
      "cisFunctions []",
      "cardHWLocationIds [\"\"]",
      "types ['flsh, nil]",
      "unmount nil",
      "unmounted 0",
      "types after [nil, nil]",
      "outstanding 0",
      "event ['CardRemoved, [0]]",
  };
  EXPECT_EQ(card_server_world::Lines(result), expected) << result.errors;
}

}  // namespace card_natives_test
