// The desktop's function calls, slips, test messages, inheritance table, sync options, extensions,
// closing result and patch query, dispatched one message at a time against a desktop held as bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerUnderTest.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace docking_commands_test {

using namespace desktop_driver;
using namespace docker_under_test;
using comms_test_support::Catch;
using comms_test_support::Thrown;

Ref AddThree(const RefVar&, const RefVar& value) {
  return MAKEINT(RINT(value.Get()) + 3);
}
RefStruct* gRoot = nullptr;
Ref GetRootStub(const RefVar&) {
  return gRoot != nullptr ? gRoot->Get() : NILREF;
}
Ref DisplaySlip(const RefVar&, const RefVar& connection, const RefVar& slip) {
  return IsFrame(connection) ? slip.Get() : NILREF;
}
Ref RootEcho(const RefVar&, const RefVar& value) {
  return value.Get();
}

void Define(const RefVar& frame, const char* name, Ref value) {
  RefVar held(value);
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, held);
}

class DockingCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    fDocker = std::make_unique<TDocker>();
    fDocker->SetPipe(&pipe);
    fDocker->ProtocolInit(kDockFirstWord, kDockSecondWord);
    fDocker->MarkSessionOpen();
    RefVar frame(AllocateFrame());
    fDocker->SetConnectionFrame(frame);
    RefVar functions(gFunctionFrame);
    Define(functions, "AddThree", MakeCFunction(AddThree, 1, "stub"));
    Define(functions, "GetRoot", MakeCFunction(GetRootStub, 0, "stub"));
  }
  void TearDown() override {
    fDocker.reset();
    delete gRoot;
    gRoot = nullptr;
    InterpreterTest::TearDown();
  }
  void Dispatch(const Bytes& message) { DispatchMessage(*fDocker, pipe, message); }
  std::vector<Parsed> Sent() { return TakeSent(pipe); }
  // The data of an object message, unpadded: a payload to put after other data.
  static Bytes ObjectData(const RefVar& object) {
    Bytes message = WrittenObjectMessage(Code("tmp "), object);
    const uint32_t length = GetWord(message, 12);
    return Bytes(message.begin() + 16, message.begin() + 16 + length);
  }

  std::unique_ptr<BytePipe> fPipe = std::make_unique<BytePipe>();
  BytePipe& pipe = *fPipe;
  std::unique_ptr<TDocker> fDocker;
};

TEST_F(DockingCommandsTest, TestMessagesEchoTheirData) {
  Dispatch(Message(Code("test"), Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(pipe.output, Message(Code("test"), Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(Bytes(pipe.output.end() - 4, pipe.output.end()), (Bytes{5, 0, 0, 0}));
  pipe.output.clear();
  Dispatch(Message(Code("test")));
  EXPECT_EQ(pipe.output, Message(Code("test")));
  pipe.output.clear();
  Bytes large(3001);
  for (size_t k = 0; k < large.size(); ++k)
    large[k] = static_cast<uint8_t>(k * 7);
  Dispatch(Message(Code("test"), large));
  EXPECT_EQ(pipe.output, Message(Code("test"), large));
  pipe.output.clear();
  Dispatch(Message(Code("rtst")));
  EXPECT_EQ(pipe.output, Message(Code("rtst")));
  pipe.output.clear();
  RefVar object(MakeString("echo"));
  Dispatch(WrittenObjectMessage(Code("rtst"), object));
  EXPECT_EQ(pipe.output, WrittenObjectMessage(Code("rtst"), object));
  EXPECT_TRUE(pipe.input.empty());
}

// The echo's header goes out only once all the data announced has arrived: a desktop that sends 8 of
// the 16 bytes it announced gets the transfer's error and no header. Data above the limit is refused as
// memory the handheld will not give (-10007) before any of it is read.
TEST_F(DockingCommandsTest, AnEchoIsAnsweredOnlyOnceItsDataHasArrived) {
  Bytes half = Message(Code("test"), Bytes(16, 7));
  half.resize(16 + 8);
  Thrown thrown = Catch([&] { Dispatch(half); });
  EXPECT_EQ(thrown.name, "evt.ex.pipe");
  EXPECT_EQ(pipe.output, Bytes{});
  pipe.input.clear();
  const Bytes header = Message(Code("test"), {}, 65537);
  thrown = Catch([&] { Dispatch(header); });
  EXPECT_EQ(thrown.name, "evt.ex.outofmem");
  EXPECT_EQ(thrown.code, kDockErrNoMemory);
  EXPECT_EQ(pipe.output, Bytes{});
  Bytes most(65536);
  for (size_t k = 0; k < most.size(); ++k)
    most[k] = static_cast<uint8_t>(k * 13);
  Dispatch(Message(Code("test"), most));
  EXPECT_EQ(pipe.output, Message(Code("test"), most));
  EXPECT_TRUE(pipe.input.empty());
}

// A call as a frame {function, args} and as a symbol followed by the arguments answer the same; the
// second object is read from where the first ends, whatever the padding of the whole message.
TEST_F(DockingCommandsTest, GlobalFunctionsAndRootMethodsAreCalledForTheDesktop) {
  RefVar name(Intern("AddThree"));
  RefVar args(MakeArray(0));
  RefVar four(MAKEINT(4));
  AddArraySlot(args, four);
  RefVar call(AllocateFrame());
  Define(call, "function", name.Get());
  Define(call, "args", args.Get());
  RefVar seven(MAKEINT(7));
  Dispatch(WrittenObjectMessage(Code("cgfn"), call));
  EXPECT_EQ(pipe.output, WrittenObjectMessage(Code("cres"), seven));
  pipe.output.clear();
  Bytes data = ObjectData(name);
  Bytes second = ObjectData(args);
  data.insert(data.end(), second.begin(), second.end());
  Dispatch(Message(Code("cgfn"), data));
  Dispatch(Message(Code("wxyz")));
  std::vector<Parsed> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].command, Code("cres"));
  EXPECT_EQ(Message(sent[0].command, sent[0].data), WrittenObjectMessage(Code("cres"), seven));
  EXPECT_EQ(sent[1].command, Code("unkn"));

  // 'crmf' sends the message to the root view's frame.
  gRoot = new RefStruct(AllocateFrame());
  Define(*gRoot, "Echo", MakeCFunction(RootEcho, 1, "stub"));
  RefVar echo(Intern("Echo"));
  RefVar rootCall(AllocateFrame());
  Define(rootCall, "function", echo.Get());
  Define(rootCall, "args", args.Get());
  Dispatch(WrittenObjectMessage(Code("crmf"), rootCall));
  EXPECT_EQ(pipe.output, WrittenObjectMessage(Code("cres"), four));
}

TEST_F(DockingCommandsTest, SlipsGoToTheConnectionApplication) {
  RefVar slip(MAKEINT(12));
  // Without a root, or a root without the application, the slip fails with -28012.
  Thrown thrown = Catch([&] { Dispatch(WrittenObjectMessage(Code("dslp"), slip)); });
  EXPECT_EQ(thrown.code, kDockErrUnexpectedMessage);
  gRoot = new RefStruct(AllocateFrame());
  pipe.input.clear();
  thrown = Catch([&] { Dispatch(WrittenObjectMessage(Code("dslp"), slip)); });
  EXPECT_EQ(thrown.code, kDockErrUnexpectedMessage);
  RefVar application(AllocateFrame());
  Define(application, "displayslip", MakeCFunction(DisplaySlip, 2, "stub"));
  Define(application, "displayimportslip", MakeCFunction(DisplaySlip, 2, "stub"));
  Define(*gRoot, "Connection", application.Get());
  pipe.input.clear();
  pipe.output.clear();
  Dispatch(WrittenObjectMessage(Code("dslp"), slip));
  EXPECT_EQ(pipe.output, Message(Code("slrs"), Words({12})));
  EXPECT_FALSE(fDocker->InIdle());
  pipe.output.clear();
  RefVar settings(MakeString("import"));
  ASSERT_TRUE(fDocker->WaitAndLockTDocker());
  Dispatch(WrittenObjectMessage(Code("islp"), settings));
  EXPECT_EQ(pipe.output, WrittenObjectMessage(Code("islr"), settings));
  EXPECT_EQ(fDocker->GetTDockerLock(), 1);
}

TEST_F(DockingCommandsTest, TheInheritanceTableSyncOptionsAndPatches) {
  if (!IsFrame(gInheritanceFrame)) InitClasses();
  RefVar classes(gInheritanceFrame);
  RefVar tags(CollectFrameTags(classes));
  for (long i = 0; i < Length(tags); ++i) {
    RefVar tag(GetArraySlotRef(tags.Get(), i));
    RemoveSlot(classes, tag);
  }
  Dispatch(Message(Code("ginh")));
  EXPECT_EQ(pipe.output, Message(Code("dinh"), Words({0})));
  pipe.output.clear();
  Define(classes, "memo", Intern("note"));
  Define(classes, "abc", Intern("d"));
  Dispatch(Message(Code("ginh")));
  // 2 pairs: "memo\0note\0" (10 bytes) and "abc\0d\0" (6 bytes).
  Bytes expected = Words({2});
  for (const char* name : {"memo", "note", "abc", "d"}) {
    expected.insert(expected.end(), name, name + std::strlen(name));
    expected.push_back(0);
  }
  EXPECT_EQ(pipe.output, Message(Code("dinh"), expected));
  pipe.output.clear();
  RefVar none;
  Dispatch(Message(Code("gsyn")));
  EXPECT_EQ(pipe.output, WrittenObjectMessage(Code("sopt"), none));
  pipe.output.clear();
  // Outside a task the kernel tells no patches: a bare 'patc'.
  Dispatch(Message(Code("gpat")));
  EXPECT_EQ(pipe.output, Message(Code("patc")));
}

TEST_F(DockingCommandsTest, DesktopExtensionsAndTheClosingResult) {
  RefVar extension(Intern("AddThree"));
  Bytes data = Words({Code("xtra")});
  Bytes object = ObjectData(extension);
  data.insert(data.end(), object.begin(), object.end());
  Dispatch(Message(Code("pext"), data));
  EXPECT_EQ(pipe.output, Message(Code("dres"), Words({0})));
  pipe.output.clear();
  // Installed already: -28020, which the session then ends with.
  Dispatch(Message(Code("pext"), data));
  EXPECT_EQ(pipe.output, Message(Code("dres"), Words({static_cast<uint32_t>(kDockErrBadExtension)})));
  pipe.output.clear();
  fDocker->SetError(0);
  Dispatch(Message(Code("rpex"), Words({Code("xtra")})));
  EXPECT_EQ(pipe.output, Message(Code("dres"), Words({0})));
  pipe.output.clear();
  RefVar result(MakeString("done"));
  Dispatch(WrittenObjectMessage(Code("ress"), result));
  EXPECT_TRUE(pipe.output.empty());
  EXPECT_EQ(fDocker->Error(), kDockErrResultString);
  RefVar frame(fDocker->ConnectionFrame());
  Ref kept = GetFrameSlotRef(frame.Get(), Intern("desktopresult"));
  ASSERT_TRUE(IsString(kept));
  EXPECT_TRUE(pipe.input.empty());
}

}  // namespace docking_commands_test
