// The docker operations that scripts drive, against a desktop held as bytes: commands written whole or
// as a header and pieces, commands read whole, header first or in raw pieces (with the padding of the
// whole message skipped), the built-in dispatch of a command a script read, keyboard passthrough, the
// desktop's applications in 'dinf', and the duplicate test's comparison of entries.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "comms/docking/DockingNatives.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/comms/docking/DockerUnderTest.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace docking_script_commands_test {

using namespace desktop_driver;
using namespace docker_under_test;

// Filled by `PostKeyStringStub` and read by the keyboard test. It is a global because the stubs
// are plain functions with nowhere to keep state, so `SetUp` clears it to stop one test from
// seeing another's keys.
std::vector<std::u16string> gTyped;

// Answers the key it was asked for, so a lookup with a non-nil key yields something non-nil to
// pass on as the view.
Ref GetViewStub(const RefVar&, const RefVar& key) {
  return key.Get();
}
// Copies the characters into `gTyped` at once, so the record does not depend on the string object
// staying alive or unchanged after the call.
Ref PostKeyStringStub(const RefVar&, const RefVar&, const RefVar& text) {
  gTyped.emplace_back(reinterpret_cast<const char16_t*>(GetCString(text)));
  return NILREF;
}
// Stands in for both `StopIdle` and `IdleConnection`, which are registered with one argument each.
// `StartIdle` is registered with two and so needs a stub of its own.
Ref IdleStub(const RefVar&, const RefVar&) {
  return NILREF;
}
Ref StartIdleStub(const RefVar&, const RefVar&, const RefVar&) {
  return NILREF;
}

Ref Sym(const char* name) {
  return Intern(name);
}

// The value arrives as a bare `Ref`, often just made by the caller, so it is put into a `RefVar`
// before `Intern` and `SetFrameSlot` run.
void Define(const RefVar& frame, const char* name, Ref value) {
  RefVar held(value);
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, held);
}

// Answers the slot's bare `Ref`. Comparing it directly with `MAKEINT` or `NILREF` is enough for
// integers and nil, but strings are separate objects and must go through `TextOf` to be compared
// by content.
Ref SlotOf(const RefVar& frame, const char* name) {
  return GetFrameSlotRef(frame.Get(), Sym(name));
}

std::u16string TextOf(Ref string) {
  return reinterpret_cast<const char16_t*>(GetCString(RefVar(string)));
}

// Gives each test a new docker on a new byte pipe, with its connection frame set but its session
// not open. Tests put the desktop's bytes in with `pipe.Feed` and compare what the docker wrote in
// `pipe.output`.
class DockingScriptCommandsTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    gTyped.clear();
    fDocker = std::make_unique<TDocker>();
    fDocker->SetPipe(&pipe);
    fDocker->ProtocolInit(kDockFirstWord, kDockSecondWord);
    RefVar frame(AllocateFrame());
    RefVar version(MAKEINT(10));
    Define(frame, "protocolversion", version.Get());
    fDocker->SetConnectionFrame(frame);
  }
  // The docker goes first, while the interpreter's world and the pipe it points to still exist.
  void TearDown() override {
    fDocker.reset();
    InterpreterTest::TearDown();
  }
  TDocker& Docker() { return *fDocker; }
  // Marks the session open directly instead of playing the opening exchange, so `pipe.output`
  // holds nothing but what the test itself causes. Tests of work that comes before an open session
  // use `Docker()`.
  TDocker& Open() {
    fDocker->MarkSessionOpen();
    return *fDocker;
  }
  static Ref String(const char* text) { return MakeString(text); }

  // Held apart: a pipe's destructor may throw, the fixture's may not.
  std::unique_ptr<BytePipe> fPipe = std::make_unique<BytePipe>();
  // Bound to the object `fPipe` owns, so it must stay declared after `fPipe`: members are
  // initialised in the order of their declaration.
  BytePipe& pipe = *fPipe;
  std::unique_ptr<TDocker> fDocker;
};

TEST_F(DockingScriptCommandsTest, CommandsAreWrittenWholeOrAsAHeaderAndPieces) {
  TDocker& docker = Open();
  RefVar resp(String("resp"));
  RefVar seven(MAKEINT(7));
  unsigned long word = 0;
  // A length of -1 asks for the whole message at once: the integer 7 becomes one data word, and
  // `word` receives the command as its four-character code.
  EXPECT_EQ(docker.WriteCommand(resp, seven, -1, true, &word), 0);
  EXPECT_EQ(word, DockCode("resp"));
  EXPECT_EQ(pipe.output, Message(Code("resp"), Words({7})));
  pipe.output.clear();

  // A header of 10 bytes, then 4 and 8 given: 4 and 6 written, flushed after the second, no padding.
  RefVar big(String("big  and more"));
  RefVar zero(MAKEINT(0));
  const int flushes = pipe.flushes;
  // Just the first four characters of the string make the command, so "big  and more" is sent as
  // 'big ' with its trailing space. The data argument is not sent here, because the length of 10
  // announces pieces to follow.
  EXPECT_EQ(docker.WriteCommand(big, zero, 10, false, &word), 0);
  EXPECT_EQ(word, DockCode("big "));
  RefVar binaryClass(Sym("binary"));
  const uint8_t four[4] = {1, 2, 3, 4};
  const uint8_t eight[8] = {5, 6, 7, 8, 9, 10, 11, 12};
  RefVar first(ToObject(binaryClass, four, 4));
  RefVar second(ToObject(binaryClass, eight, 8));
  EXPECT_EQ(docker.WriteBytes(first), 0);
  // The count was taken before the header was written, so this shows that neither the header nor
  // an incomplete piece flushes the pipe. The flush comes when the announced length is reached.
  EXPECT_EQ(pipe.flushes, flushes);
  EXPECT_EQ(docker.WriteBytes(second), 0);
  EXPECT_EQ(pipe.flushes, flushes + 1);
  // The header is four words, 16 bytes, ending in the announced length. The second piece is cut to
  // the 6 bytes still owed (10 - 4), so its 11 and 12 never go out.
  Bytes expected = Words({Code("velt"), Code("dock"), Code("big "), 10});
  expected.insert(expected.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(pipe.output, expected);
  pipe.output.clear();
  // A second announcement counts from 0 again; text goes out big-endian.
  EXPECT_EQ(docker.WriteCommand(big, zero, 4, false, &word), 0);
  RefVar text(String("ab"));
  EXPECT_EQ(docker.WriteBytes(text), 0);
  EXPECT_EQ(Bytes(pipe.output.begin() + 16, pipe.output.end()), (Bytes{0, 'a', 0, 'b'}));
  // The caller's string must still read in host order afterwards: the swap to big-endian may
  // affect the bytes sent but not the object.
  EXPECT_EQ(TextOf(text.Get()), u"ab");
  pipe.output.clear();

  // A header of length 0 is a whole message; any other data goes as an object message.
  EXPECT_EQ(docker.WriteCommand(resp, zero, 0, false, &word), 0);
  EXPECT_EQ(pipe.output, Message(Code("resp")));
  pipe.output.clear();
  RefVar object(String("hello"));
  EXPECT_EQ(docker.WriteCommand(resp, object, -1, true, &word), 0);
  EXPECT_EQ(pipe.output, WrittenObjectMessage(Code("resp"), object));
  EXPECT_FALSE(docker.Finished());
}

TEST_F(DockingScriptCommandsTest, CommandsAreReadWholeOrHeaderFirst) {
  TDocker& docker = Open();
  pipe.Feed(Message(Code("helo")));
  // 'helo' messages are passed over until another command arrives. This one has 3 data bytes and 1
  // of padding, and unless all 4 are consumed the header of 'abcd' would be looked for in the
  // wrong place.
  pipe.Feed(Message(Code("helo"), Bytes{9, 9, 9}));
  pipe.Feed(Message(Code("abcd"), Words({7})));
  RefVar frame;
  EXPECT_EQ(docker.ReadCommand(&frame, false, true), 0);
  EXPECT_EQ(TextOf(SlotOf(frame, "command")), u"abcd");
  EXPECT_EQ(SlotOf(frame, "length"), MAKEINT(4));
  EXPECT_EQ(SlotOf(frame, "data"), MAKEINT(7));
  EXPECT_TRUE(docker.Waiting());

  pipe.Feed(Message(Code("none")));
  EXPECT_EQ(docker.ReadCommand(&frame, false, true), 0);
  EXPECT_EQ(SlotOf(frame, "data"), NILREF);

  RefVar object(String("hello"));
  pipe.Feed(WrittenObjectMessage(Code("obj "), object));
  pipe.Feed(Message(Code("next")));
  // Reading the header alone leaves `data` nil even though the message has some. The script must
  // then take the data with `ReadCommandData` before the next header can be read.
  EXPECT_EQ(docker.ReadCommand(&frame, true, false), 0);
  EXPECT_EQ(SlotOf(frame, "data"), NILREF);
  RefVar data;
  EXPECT_EQ(docker.ReadCommandData(&data), 0);
  EXPECT_EQ(TextOf(data.Get()), u"hello");
  EXPECT_EQ(docker.ReadCommand(&frame, true, false), 0);
  EXPECT_EQ(TextOf(SlotOf(frame, "command")), u"next");
  EXPECT_TRUE(pipe.input.empty());
}

// Six bytes read as 3 and 3: the padding of the whole message (2 bytes) is skipped, not that of the
// last piece, so the next header is found where it starts.
TEST_F(DockingScriptCommandsTest, RawPiecesSkipThePaddingOfTheWholeMessage) {
  TDocker& docker = Open();
  pipe.Feed(Message(Code("pcs "), Bytes{1, 2, 3, 4, 5, 6}));
  pipe.Feed(Message(Code("txt "), Bytes{0, 'h', 0, 'i'}));
  pipe.Feed(Message(Code("part"), Bytes{1, 2, 3, 4, 5}));
  pipe.Feed(Message(Code("next")));
  RefVar frame;
  ASSERT_EQ(docker.ReadCommand(&frame, true, false), 0);
  RefVar binaryClass(Sym("binary"));
  RefVar one(AllocateBinary(binaryClass, 3));
  RefVar two(AllocateBinary(binaryClass, 3));
  long count = -5;
  EXPECT_EQ(docker.ReadBytes(&count, one), 0);
  EXPECT_EQ(count, 0);  // a negative count reads nothing
  count = 3;
  EXPECT_EQ(docker.ReadBytes(&count, one), 0);
  EXPECT_EQ(count, 3);
  // Only 3 of the 6 bytes remain, and `two` has room for exactly 3. The count is therefore cut to
  // what remains before the room is checked, and the caller learns the real number through
  // `count`.
  count = 10;
  EXPECT_EQ(docker.ReadBytes(&count, two), 0);
  EXPECT_EQ(count, 3);  // more asked than remains
  EXPECT_EQ(Bytes(BinaryData(one.Get()), BinaryData(one.Get()) + 3), (Bytes{1, 2, 3}));
  EXPECT_EQ(Bytes(BinaryData(two.Get()), BinaryData(two.Get()) + 3), (Bytes{4, 5, 6}));

  // Text read into a string arrives in host order.
  ASSERT_EQ(docker.ReadCommand(&frame, true, false), 0);
  // Two characters long, like the incoming text, so the 4 bytes fit and the string's own
  // terminator still ends it. The count is in bytes, not characters.
  RefVar text(String("xy"));
  count = 4;
  EXPECT_EQ(docker.ReadBytes(&count, text), 0);
  EXPECT_EQ(TextOf(text.Get()), u"hi");

  // Flushing after one byte discards exactly the rest and its padding.
  ASSERT_EQ(docker.ReadCommand(&frame, true, false), 0);
  // The message has 5 data bytes and 3 of padding. After one byte is read, the flush has to drop 4
  // + 3 = 7 bytes for 'next' to be found.
  count = 1;
  EXPECT_EQ(docker.ReadBytes(&count, one), 0);
  EXPECT_EQ(docker.FlushCommandData(), 0);
  ASSERT_EQ(docker.ReadCommand(&frame, true, false), 0);
  EXPECT_EQ(TextOf(SlotOf(frame, "command")), u"next");
  EXPECT_TRUE(pipe.input.empty());
}

// Each failure ends the session (the docker finishes), except a read or dispatch refused before it.
TEST_F(DockingScriptCommandsTest, FailuresAnswerTheirCodes) {
  RefVar binaryClass(Sym("binary"));
  // One row per refusal. `open` chooses whether the session is marked open, `input` is what the
  // desktop has already sent, and `finishes` tells whether the docker must be finished after
  // `run`.
  struct Case {
    const char* what;
    bool open;
    Bytes input;
    std::function<long(TDocker&)> run;
    long expected;
    bool finishes;
  } cases[] = {
      {"command not a string",
       true,
       {},
       [](TDocker& d) {
         // Has the right four characters but is a symbol; the command must be a string object.
         RefVar symbol(Sym("abcd"));
         RefVar none;
         return d.WriteCommand(symbol, none, -1, true, nullptr);
       },
       kDockErrUnexpectedMessage,
       true},
      {"write without a session",
       false,
       {},
       [](TDocker& d) {
         RefVar word(MakeString("abcd"));
         RefVar seven(MAKEINT(7));
         return d.WriteCommand(word, seven, -1, true, nullptr);
       },
       kDockErrBadPassword,
       true},
      {"bytes without a header",
       true,
       {},
       [&](TDocker& d) {
         RefVar bytes(AllocateBinary(binaryClass, 2));
         return d.WriteBytes(bytes);
       },
       kDockErrUnexpectedMessage,
       true},
      {"read without a session",
       false,
       {},
       [](TDocker& d) {
         RefVar frame;
         return d.ReadCommand(&frame, false, false);
       },
       -112088,
       false},
      {"flush after a whole read", true, Message(Code("abcd"), Words({1})),
       [](TDocker& d) {
         RefVar frame;
         // Reading the message whole already took its data, so no command data is pending and the
         // flush is refused.
         d.ReadCommand(&frame, false, false);
         return d.FlushCommandData();
       },
       kDockErrUnexpectedMessage, true},
      {"bytes into a frame", true, Message(Code("abcd"), Words({1})),
       [](TDocker& d) {
         RefVar frame;
         d.ReadCommand(&frame, true, false);
         long count = 4;
         return d.ReadBytes(&count, frame);
       },
       -48408, true},
      {"bytes into a short binary", true, Message(Code("abcd"), Words({1})),
       [&](TDocker& d) {
         RefVar frame;
         d.ReadCommand(&frame, true, false);
         // Room for 2 bytes while 4 are asked for and 4 remain, so cutting the count to the
         // remainder does not help and the read fails.
         RefVar small(AllocateBinary(binaryClass, 2));
         long count = 4;
         return d.ReadBytes(&count, small);
       },
       -48205, true},
      {"built-in dispatch without a session",
       false,
       {},
       [](TDocker& d) {
         // Starts as true so that the check below proves the refused call itself sets it to false.
         bool done = true;
         long result = d.ProcessBuiltinCommand(&done);
         EXPECT_FALSE(done);
         return result;
       },
       kDockErrBadPassword,
       false},
      {"keyboard without a session",
       false,
       {},
       [](TDocker& d) { return d.DoKeyboardPassthrough(); },
       kDockErrBadPassword,
       false},
  };
  // Each row runs on its own pipe and docker, since a failure that finishes the docker would
  // otherwise spoil the rows after it.
  for (const Case& c : cases) {
    BytePipe bytes;
    bytes.Feed(c.input);
    TDocker docker;
    docker.SetPipe(&bytes);
    docker.ProtocolInit(kDockFirstWord, kDockSecondWord);
    if (c.open) docker.MarkSessionOpen();
    EXPECT_EQ(c.run(docker), c.expected) << c.what;
    EXPECT_EQ(docker.Finished(), c.finishes) << c.what;
    docker.SetPipe(nullptr);
  }
}

// `ProcessBuiltinCommand` works on the command whose header `ReadCommand` has just read. An
// unknown one is answered with 'unkn' and is not an error: the result is 0 and `done` is false.
// Its 5 data bytes and 3 of padding are consumed too, or 'disc' would not be found next. 'disc'
// sets `done` to true.
TEST_F(DockingScriptCommandsTest, TheBuiltInDispatchTakesACommandTheScriptReadTheHeaderOf) {
  TDocker& docker = Open();
  pipe.Feed(Message(Code("wxyz"), Bytes{1, 2, 3, 4, 5}));
  pipe.Feed(Message(Code("disc")));
  RefVar frame;
  ASSERT_EQ(docker.ReadCommand(&frame, true, false), 0);
  bool done = true;
  EXPECT_EQ(docker.ProcessBuiltinCommand(&done), 0);
  EXPECT_FALSE(done);
  std::vector<Parsed> sent;
  ASSERT_TRUE(Parse(pipe.output, &sent));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, Code("unkn"));
  ASSERT_EQ(docker.ReadCommand(&frame, true, false), 0);
  EXPECT_EQ(docker.ProcessBuiltinCommand(&done), 0);
  EXPECT_TRUE(done);
}

TEST_F(DockingScriptCommandsTest, KeyboardPassthroughAnnouncesItselfAndEndsWithoutFailure) {
  TDocker& docker = Open();
  // The view and key functions are looked up as global functions, while the idle functions belong
  // to the connection frame, so the stubs go into two different frames.
  RefVar functions(gFunctionFrame);
  Define(functions, "GetView", MakeCFunction(GetViewStub, 1, "stub"));
  Define(functions, "PostKeyString", MakeCFunction(PostKeyStringStub, 2, "stub"));
  RefVar frame(docker.ConnectionFrame());
  Define(frame, "StartIdle", MakeCFunction(StartIdleStub, 2, "stub"));
  Define(frame, "StopIdle", MakeCFunction(IdleStub, 1, "stub"));
  Define(frame, "IdleConnection", MakeCFunction(IdleStub, 1, "stub"));
  // The character is in the upper half of the word: 0x0041 is "A", which is the text that must
  // reach `PostKeyString`.
  pipe.Feed(Message(Code("kbdc"), Words({0x00410000})));
  pipe.Feed(Message(Code("opdn")));
  EXPECT_EQ(docker.DoKeyboardPassthrough(), 0);
  EXPECT_EQ(gTyped, std::vector<std::u16string>{u"A"});
  // The announcement is the whole output: neither the key nor the closing 'opdn' is answered.
  EXPECT_EQ(pipe.output, Message(Code("kybd")));
  EXPECT_TRUE(docker.Waiting());
  EXPECT_FALSE(docker.Finished());
}

// A 'dinf' longer than its six words carries the desktop's applications as a streamed object.
TEST_F(DockingScriptCommandsTest, DesktopInfoWithApplicationsKeepsThem) {
  TDocker& docker = Docker();
  RefVar apps(MakeArray(0));
  RefVar app(AllocateFrame());
  RefVar name(String("Backup"));
  Define(app, "name", name.Get());
  Define(app, "id", MAKEINT(2));
  AddArraySlot(apps, app);
  // Borrows the object's streamed form from a complete message: the word at byte 12 is its length
  // and the object starts at byte 16. Copying exactly that length leaves the padding behind, as
  // `Message` adds what the longer 'dinf' needs.
  Bytes streamed = WrittenObjectMessage(Code("tmp "), apps);
  const uint32_t objectLength = GetWord(streamed, 12);
  // The first word is the protocol version, checked below as 10. These 24 bytes are followed
  // directly by the streamed array, so the message's length is 24 plus `objectLength`.
  Bytes data = Words({10, 1, 0x01234567, 0x89ABCDEF, 1, 1});
  data.insert(data.end(), streamed.begin() + 16, streamed.begin() + 16 + objectLength);
  pipe.Feed(Message(Code("dinf"), data));
  pipe.Feed(Message(Code("next")));
  docker.ReadHeader();
  docker.ReadDesktopInfo();
  RefVar kept(docker.DesktopApplications());
  ASSERT_TRUE(IsArray(kept));
  ASSERT_EQ(Length(kept), 1);
  RefVar first(GetArraySlotRef(kept.Get(), 0));
  EXPECT_EQ(TextOf(SlotOf(first, "name")), u"Backup");
  EXPECT_EQ(SlotOf(first, "id"), MAKEINT(2));
  RefVar state(docker.GetState());
  // Compares the references themselves: the state frame must hold the very array that
  // `DesktopApplications` answers, not a copy.
  EXPECT_EQ(SlotOf(state, "desktopapps"), kept.Get());
  EXPECT_EQ(docker.ProtocolVersion(), 10u);
  // Exactly the message was read, its padding included.
  docker.ReadHeader();
  EXPECT_EQ(docker.CurrentCommand(), DockCode("next"));
}

// The duplicate test's comparison: the stored candidate carries `_uniqueID` and maybe `_modTime`
// besides the entry's slots; binaries compare by bytes, frames and arrays by content, and excluded
// slots are skipped at every level.
TEST_F(DockingScriptCommandsTest, EntriesCompareByContentAsTheDuplicateTestDoes) {
  TDocker& docker = Docker();
  // Builds a frame whose slots are added in the order listed, which lets the candidates below
  // differ in slot order as well as in content.
  auto entry = [](std::initializer_list<std::pair<const char*, Ref>> slots) {
    RefVar frame(AllocateFrame());
    for (const auto& slot : slots)
      Define(frame, slot.first, slot.second);
    return frame.Get();
  };
  RefVar inner(entry({{"x", MAKEINT(1)}}));
  RefVar list(MakeArray(0));
  AddArraySlot(list, inner);
  RefVar text(String("text"));
  RefVar underTest(entry({{"a", MAKEINT(1)}, {"b", text.Get()}, {"c", list.Get()}}));
  RefVar none;
  docker.SetEntryUnderTest(underTest, none);

  // New objects with the same content as those of the entry under test, so a comparison by
  // identity would fail where equality is expected.
  RefVar sameText(String("text"));
  // Differs in the case of one letter, which a comparison of bytes must notice.
  RefVar otherText(String("texT"));
  RefVar innerCopy(entry({{"x", MAKEINT(1)}}));
  RefVar listCopy(MakeArray(0));
  AddArraySlot(listCopy, innerCopy);
  RefVar innerOther(entry({{"x", MAKEINT(2)}}));
  RefVar listOther(MakeArray(0));
  AddArraySlot(listOther, innerOther);
  struct Case {
    Ref candidate;
    bool equal;
  };
  RefVar stored(
      entry({{"a", MAKEINT(1)}, {"b", sameText.Get()}, {"c", listCopy.Get()}, {"_uniqueID", MAKEINT(4)}}));
  // Has its slots in another order and `_modTime` as an extra, neither of which may make it
  // unequal.
  RefVar storedWithTime(entry({{"_uniqueID", MAKEINT(4)},
                               {"a", MAKEINT(1)},
                               {"c", listCopy.Get()},
                               {"b", sameText.Get()},
                               {"_modTime", MAKEINT(99)}}));
  RefVar differentText(
      entry({{"a", MAKEINT(1)}, {"b", otherText.Get()}, {"c", listCopy.Get()}, {"_uniqueID", MAKEINT(4)}}));
  RefVar differentInner(
      entry({{"a", MAKEINT(1)}, {"b", sameText.Get()}, {"c", listOther.Get()}, {"_uniqueID", MAKEINT(4)}}));
  // Matches the entry slot for slot, yet must compare unequal: a candidate without `_uniqueID`
  // does not have the form of a stored entry.
  RefVar withoutUniqueId(entry({{"a", MAKEINT(1)}, {"b", sameText.Get()}, {"c", listCopy.Get()}}));
  // Has as many slots as `stored` and the same values, but `d` in place of `c`, so counting slots
  // is not enough to tell them apart.
  RefVar otherSlot(
      entry({{"a", MAKEINT(1)}, {"b", sameText.Get()}, {"d", listCopy.Get()}, {"_uniqueID", MAKEINT(4)}}));
  EXPECT_TRUE(docker.EntriesEqual(stored));
  EXPECT_TRUE(docker.EntriesEqual(storedWithTime));
  EXPECT_FALSE(docker.EntriesEqual(differentText));
  EXPECT_FALSE(docker.EntriesEqual(differentInner));
  EXPECT_FALSE(docker.EntriesEqual(withoutUniqueId));
  EXPECT_FALSE(docker.EntriesEqual(otherSlot));
  // Excluding `x` makes the nested difference disappear, and `b` the text's.
  RefVar exclusions(MakeArray(0));
  RefVar x(Sym("x"));
  RefVar b(Sym("b"));
  AddArraySlot(exclusions, x);
  AddArraySlot(exclusions, b);
  // Sets the entry again together with the exclusions, which apply to the comparisons that follow.
  // `x` occurs only in the frame inside the array `c`, so it has to be skipped at that depth too.
  docker.SetEntryUnderTest(underTest, exclusions);
  EXPECT_TRUE(docker.EntriesEqual(differentInner));
  EXPECT_TRUE(docker.EntriesEqual(differentText));
  // The script function answers nil while no duplicate test runs, and compares with its docker's entry
  // while one does.
  RefVar receiver(AllocateFrame());
  EXPECT_EQ(FConnEntriesEqual(receiver, stored), NILREF);
  // The script function finds its docker through this global. It is reset at the end because
  // `TearDown` destroys the docker, which would leave the pointer dangling for later tests.
  gTheDocker = &docker;
  EXPECT_EQ(FConnEntriesEqual(receiver, stored), TRUEREF);
  // Nil also means unequal, so a script cannot tell that answer from the one given when no
  // duplicate test is running.
  EXPECT_EQ(FConnEntriesEqual(receiver, withoutUniqueId), NILREF);
  gTheDocker = nullptr;
}

}  // namespace docking_script_commands_test
