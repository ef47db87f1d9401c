// Docking message framing and the session's own pieces, against the desktop driver's independent
// reading and writing of the bytes: exact messages, padding, finding a header after stray bytes,
// discarding announced data without allocating it, the growable array, the exception mapping, and a
// seeded random exchange both ways.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/DES.h"
#include "base/Memory.h"
#include "comms/docking/DockErrors.h"
#include "comms/docking/Docker.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/docking/DesktopDriver.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace docking_framing_test {

using namespace desktop_driver;

using comms_test_support::Catch;
using comms_test_support::Thrown;

// A docker talking to a byte pipe, with the magic words set as a connection sets them.
struct Docking {
  Docking() {
    docker.SetPipe(&pipe);
    docker.ProtocolInit(kDockFirstWord, kDockSecondWord);
    docker.MarkSessionOpen();
  }
  BytePipe pipe;
  TDocker docker;
};

class DockingFramingTest : public InterpreterTest {};

TEST_F(DockingFramingTest, ExactMessagesOfTheWire) {
  Docking d;
  d.docker.WriteResult(kDockErrBadPassword);
  EXPECT_EQ(d.pipe.output, (Bytes{'v', 'e', 'l', 't', 'd', 'o', 'c',  'k',  'd',  'r',
                                  'e', 's', 0,   0,   0,   4,   0xFF, 0xFF, 0x92, 0x8A}));
  // A flushed command without data is 16 bytes with length 0.
  for (const char* word : {"ocaa", "opca", "kybd"}) {
    Docking e;
    e.docker.WriteDockerHeader(DockCode((const char(&)[5]) * word), true);
    EXPECT_EQ(e.pipe.output, Message(Code((const char(&)[5]) * word))) << word;
    EXPECT_EQ(e.pipe.flushes, 1);
  }
  // Text: length 2n + 2, the terminator, two bytes of padding.
  Docking t;
  t.docker.WriteDockerHeader(DockCode("text"), false);
  const UniChar ab[3] = {'a', 'b', 0};
  t.docker.WriteString(ab);
  EXPECT_EQ(t.pipe.output, Message(Code("text"), Bytes{0, 'a', 0, 'b', 0, 0}));
  EXPECT_EQ(Bytes(t.pipe.output.end() - 8, t.pipe.output.end()), (Bytes{0, 0x61, 0, 0x62, 0, 0, 0, 0}));
}

TEST_F(DockingFramingTest, AStreamedObjectIsPaddedAfterItsLength) {
  // Strings of growing length give every remainder of 4, 13 bytes among them.
  bool sawThirteen = false;
  for (int n = 0; n < 8; ++n) {
    Docking d;
    std::string text(static_cast<size_t>(n), 'x');
    RefVar object(MakeString(text.c_str()));
    d.docker.WriteRef(DockCode("ref "), object);
    std::vector<Parsed> messages;
    ASSERT_TRUE(Parse(d.pipe.output, &messages)) << n;
    ASSERT_EQ(messages.size(), 1u);
    const uint32_t length = GetWord(d.pipe.output, 12);
    EXPECT_EQ(d.pipe.output.size(), 16 + ((length + 3u) & ~3u));
    sawThirteen = sawThirteen || length == 13;
    // Read back through the docker: the object and exactly its padding.
    Docking back;
    back.pipe.Feed(d.pipe.output);
    back.pipe.Feed(Message(Code("next")));
    back.docker.ReadHeader();
    RefVar none;
    RefVar read(back.docker.ReadRef(none));
    ASSERT_TRUE(IsString(read));
    EXPECT_EQ(Length(read), Length(object));
    back.docker.ReadHeader();
    EXPECT_EQ(back.docker.CurrentCommand(), DockCode("next"));
  }
  EXPECT_TRUE(sawThirteen);
}

TEST_F(DockingFramingTest, FindDockerHeaderSkipsStrayBytes) {
  Docking d;
  d.pipe.Feed(Bytes{1, 2, 'v', 'e', 'l'});
  d.pipe.Feed(Message(Code("helo"), Bytes{9, 9}));
  unsigned long command = 0, length = 0;
  d.docker.FindDockerHeader(&command, &length);
  EXPECT_EQ(command, DockCode("helo"));
  EXPECT_EQ(length, 2u);
}

TEST_F(DockingFramingTest, WrongMagicWordsAreALongError) {
  Docking d;
  d.pipe.Feed(Bytes{'v', 'e', 'l', 't', 'd', 'o', 'c', 'x', 'd', 'r', 'e', 's', 0, 0, 0, 0});
  unsigned long command = 0, length = 0;
  Thrown thrown = Catch([&] { d.docker.ReadDockerHeader(&command, &length); });
  EXPECT_EQ(thrown.name, "evt.ex.longerror");
  EXPECT_EQ(thrown.code, kDockErrBadHeader);
}

// The announced length comes from the peer: discarding it reads through a fixed buffer, so a length
// near 4 GiB allocates nothing and fails only when the data ends.
TEST_F(DockingFramingTest, FlushCommandDiscardsExactlyTheDataWithoutAllocatingIt) {
  Docking d;
  Bytes data(5001);
  for (size_t k = 0; k < data.size(); ++k)
    data[k] = static_cast<uint8_t>(k);
  d.pipe.Feed(Message(Code("zzzz"), data));
  d.pipe.Feed(Message(Code("next")));
  d.docker.ReadHeader();
  d.docker.FlushCommand();
  d.docker.ReadHeader();
  EXPECT_EQ(d.docker.CurrentCommand(), DockCode("next"));
  Docking big;
  big.pipe.Feed(Message(Code("huge"), Bytes{1, 2, 3, 4}, 0xFFFFFFF0u));
  const long pointersBefore = gPtrsUsed;
  Thrown thrown = Catch([&] {
    big.docker.ReadHeader();
    big.docker.FlushCommand();
  });
  EXPECT_EQ(thrown.name, "evt.ex.pipe");
  EXPECT_EQ(gPtrsUsed, pointersBefore);
  EXPECT_TRUE(big.pipe.input.empty());
}

TEST_F(DockingFramingTest, ExtensionWordsComeFromTheFirstFourCharacters) {
  struct Case {
    const char* text;
    unsigned long word;
  } cases[] = {{"abc", 0x61626300}, {"test", DockCode("test")}, {"longer", DockCode("long")}, {"", 0}};
  for (const Case& c : cases) {
    RefVar text(MakeString(c.text));
    EXPECT_EQ(ExtensionCommandWord(text), c.word) << c.text;
  }
  RefVar notAString(MAKEINT(5));
  EXPECT_EQ(ExtensionCommandWord(notAString), 0u);
}

TEST_F(DockingFramingTest, TheGrowableArrayGrowsThirtyAtATimeAndReusesZeros) {
  TDockerDynArray array;
  EXPECT_EQ(array.Find(7), -1);
  for (uint64_t k = 1; k <= 31; ++k)
    ASSERT_EQ(array.Add(k), 0);
  EXPECT_EQ(array.Count(), 31u);
  EXPECT_EQ(array.Capacity(), 60u);
  EXPECT_EQ(array.Find(31), 30);
  array.Replace(4, 0);
  long index = -1;
  EXPECT_EQ(array.AddAndReplaceZero(0x1234567890ull, &index), 0);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(array.At(4), 0x1234567890ull);
  EXPECT_EQ(array.AddAndReplaceZero(99, &index), 0);
  EXPECT_EQ(index, 31);
  array.Replace(100, 5);  // past the end: nothing
  EXPECT_EQ(array.Count(), 32u);
}

TEST_F(DockingFramingTest, ExceptionsBecomeTheDockersErrorCodes) {
  struct Case {
    const char* name;
    long data;
    long before;
    long expected;
  } cases[] = {
      {"evt.ex.pipe", -36006, 0, kDockErrNotConnected},
      {"evt.ex.pipe", -10039, 0, kDockErrAborted},
      {"evt.ex.longerror", -36003, 0, kDockErrAborted},
      {"evt.ex.outofmem", -10007, 0, -10007},
      {"evt.ex.fr.store", -48006, 0, -48006},
      {"evt.ex.error", -28009, 0, -28009},
      {"evt.ex.comm", -54000, 0, kDockErrGeneric},
      {"evt.ex.comm", -54000, -28012, -28012},
      {"evt.ex.comm", -54000, -36006, kDockErrNotConnected},
  };
  for (const Case& c : cases) {
    TDocker docker;
    docker.SetError(c.before);
    Exception exception;
    exception.name = c.name;
    exception.data = reinterpret_cast<void*>(static_cast<intptr_t>(c.data));
    docker.ProcessException(&exception);
    EXPECT_EQ(docker.Error(), c.expected) << c.name << " " << c.data;
  }
}

// Random commands with random lengths written by one side and read back by the other, with stray bytes
// between the desktop's messages for `FindDockerHeader`.
TEST_F(DockingFramingTest, RandomMessagesRoundTripBothWays) {
  std::mt19937 random(20261215);
  for (int round = 0; round < 40; ++round) {
    Docking d;
    std::vector<Parsed> sent;
    for (int k = 0; k < 6; ++k) {
      Parsed one;
      one.command = Code("aaaa") + static_cast<uint32_t>(random() % 1000);
      one.data.resize(random() % 3001);
      for (auto& byte : one.data)
        byte = static_cast<uint8_t>(random());
      d.docker.WriteDockerHeader(one.command, false);
      d.pipe << static_cast<unsigned long>(one.data.size());
      d.pipe.WriteChunk(one.data.data(), static_cast<long>(one.data.size()), 0);
      d.docker.Pad(static_cast<unsigned long>(one.data.size()));
      d.pipe.FlushWrite();
      sent.push_back(one);
    }
    std::vector<Parsed> parsed;
    ASSERT_TRUE(Parse(d.pipe.output, &parsed));
    ASSERT_EQ(parsed.size(), sent.size());
    for (size_t k = 0; k < sent.size(); ++k) {
      EXPECT_EQ(parsed[k].command, sent[k].command);
      EXPECT_EQ(parsed[k].data, sent[k].data);
    }
    // The other way, with stray bytes before each message.
    Docking back;
    for (const Parsed& one : sent) {
      Bytes stray(random() % 9);
      for (auto& byte : stray)
        byte = static_cast<uint8_t>('v' + random() % 3);
      back.pipe.Feed(stray);
      back.pipe.Feed(Message(one.command, one.data));
    }
    for (const Parsed& one : sent) {
      unsigned long command = 0, length = 0;
      back.docker.FindDockerHeader(&command, &length);
      ASSERT_EQ(command, one.command);
      ASSERT_EQ(length, one.data.size());
      Bytes data(length);
      if (length > 0) back.docker.ReadChunk(data.data(), length, true);
      EXPECT_EQ(data, one.data);
    }
    EXPECT_TRUE(back.pipe.input.empty());
  }
}

TEST_F(DockingFramingTest, TraceLinesFollowTheSwitchEvenWhenEmpty) {
  setenv("VELTOR_TRACE_DOCK", "", 1);
  ResetDockTrace();
  testing::internal::CaptureStderr();
  {
    Docking d;
    d.docker.WriteDockerHeader(DockCode("opca"), true);
    d.pipe.Feed(Message(Code("dres"), Words({0})));
    unsigned long command = 0, length = 0;
    d.docker.ReadDockerHeader(&command, &length);
  }
  std::string err = testing::internal::GetCapturedStderr();
  unsetenv("VELTOR_TRACE_DOCK");
  ResetDockTrace();
  EXPECT_EQ(err, "[dock] -> opca (0)\n[dock] <- dres (4)\n");
}

// The handheld's DES and the desktop's libcrypto agree on password keys and on the challenge.
TEST_F(DockingFramingTest, PasswordKeysAndChallengesAgreeWithLibcrypto) {
  for (const std::u16string& password : {std::u16string(), std::u16string(u"abc"), std::u16string(u"abcd"),
                                         std::u16string(u"a longer password")}) {
    std::vector<UniChar> text(password.begin(), password.end());
    text.push_back(0);
    unsigned int handheld[2];
    DESCharToKey(text.data(), handheld);
    uint32_t desktop[2];
    PasswordKey(password, desktop);
    EXPECT_EQ(handheld[0], desktop[0]);
    EXPECT_EQ(handheld[1], desktop[1]);
    unsigned int block[2] = {0x12345678, 0x9ABCDEF0};
    DESEncodeNonce(handheld, block);
    uint32_t check[2] = {0x12345678, 0x9ABCDEF0};
    Crypt(desktop, check, true);
    EXPECT_EQ(block[0], check[0]);
    EXPECT_EQ(block[1], check[1]);
  }
}

}  // namespace docking_framing_test
