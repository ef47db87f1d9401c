// The remote-debugging nub in a booted world over the host TCP tool ('inet'): a desktop driver (a thread
// of the test with plain sockets, speaking the nub's messages) listens, the nub connects to it, and the
// driver's commands are served from read-eval-print steps that the world's task runs meanwhile.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/BigEndian.h"
#include "base/PtrPipe.h"
#include "comms/hosttools/HostTCPTool.h"
#include "comms/manager/CommManager.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/serial/AsyncSerialTool.h"
#include "comms/serial/SerialChipRegistry.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "stores/StreamedObjects.h"
#include "tests/comms/CommsTestSupport.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/support/PtySerialChip.h"
#include "tests/support/WorldPacing.h"
#include "tool/DebugNatives.h"
#include "tool/ObjectPrinter.h"
#include "tool/ReadEvalPrint.h"
#include "tool/nub/KivoNub.h"

namespace kivo_nub_test {

using Bytes = std::vector<uint8_t>;

uint32_t Code(const char (&code)[5]) {
  return KivoCode(code);
}

// One message as the desktop reads it.
struct Message {
  uint32_t word = 0;
  uint32_t length = 0;
  Bytes data;
  bool ok = false;
};

std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The desktop: listens on a loopback port, takes the nub's one connection, writes commands and reads
// messages with bounds on the real clock (hang detectors, far above need).
class Desktop {
 public:
  Desktop() {
    fListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000001);
    socklen_t length = sizeof at;
    EXPECT_EQ(bind(fListener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    EXPECT_EQ(listen(fListener, 1), 0);
    getsockname(fListener, reinterpret_cast<sockaddr*>(&at), &length);
    port = ntohs(at.sin_port);
  }
  ~Desktop() {
    if (fPeer >= 0) close(fPeer);
    close(fListener);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool Accept() {
    pollfd waiting{fListener, POLLIN, 0};
    if (poll(&waiting, 1, 60000) <= 0) return false;
    fPeer = accept(fListener, nullptr, nullptr);
    return fPeer >= 0;
  }
  void SendRaw(const Bytes& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      ssize_t n = send(fPeer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  void Send(uint32_t word, const Bytes& data = {}, long length = -1) {
    Bytes bytes(16);
    WriteBig32(bytes.data(), kKivoMagic1);
    WriteBig32(bytes.data() + 4, kKivoMagic2);
    WriteBig32(bytes.data() + 8, word);
    WriteBig32(bytes.data() + 12,
               static_cast<uint32_t>(length >= 0 ? length : static_cast<long>(data.size())));
    bytes.insert(bytes.end(), data.begin(), data.end());
    SendRaw(bytes);
  }
  // Exactly n bytes, or fewer when the connection ends or nothing comes for a long while.
  Bytes Read(size_t n, int timeoutMs = 60000) {
    Bytes bytes;
    while (bytes.size() < n) {
      pollfd readable{fPeer, POLLIN, 0};
      if (poll(&readable, 1, timeoutMs) <= 0) break;
      uint8_t buffer[4096];
      ssize_t got = recv(fPeer, buffer, std::min(sizeof buffer, n - bytes.size()), 0);
      if (got <= 0) {
        fClosed = true;
        break;
      }
      bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return bytes;
  }
  uint32_t Word() {
    Bytes bytes = Read(4);
    return bytes.size() == 4 ? ReadBig32(bytes.data()) : 0;
  }
  // One message, its data read as each word lays it out.
  Message ReadMessage(int timeoutMs = 60000) {
    Message message;
    Bytes header = Read(16, timeoutMs);
    if (header.size() != 16) return message;
    if (ReadBig32(header.data()) != kKivoMagic1 || ReadBig32(header.data() + 4) != kKivoMagic2)
      return message;
    message.word = ReadBig32(header.data() + 8);
    message.length = ReadBig32(header.data() + 12);
    size_t size = message.length;
    if (message.word == Code("code")) {
      Bytes streamed = Read(4);
      size = streamed.size() == 4 ? ReadBig32(streamed.data()) : 0;
      message.data = streamed;
    } else if (message.word == Code("estr") || message.word == Code("eref")) {
      size = message.length + 8;
    } else if (message.word == Code("eerr")) {
      size = message.length + 4;
    }
    Bytes rest = Read(size);
    message.data.insert(message.data.end(), rest.begin(), rest.end());
    message.ok = rest.size() == size;
    return message;
  }
  // The next message other than printed text (the text is kept).
  Message ReadSkippingText(std::string* text = nullptr) {
    for (;;) {
      Message message = ReadMessage();
      if (!message.ok || message.word != Code("text")) return message;
      if (text != nullptr) *text += Text(message.data);
    }
  }
  // Closes the connection from this side.
  void Drop() {
    if (fPeer >= 0) close(fPeer);
    fPeer = -1;
  }
  bool Closed() {
    Bytes rest = Read(1 << 20, 60000);
    return fClosed;
  }

  uint16_t port = 0;

 private:
  int fListener = -1;
  int fPeer = -1;
  bool fClosed = false;
};

// Runs `body` on the calling thread with its failed assertions kept as lines, so that a thread of the
// test can hand them to the world's task (whose failures the world reports).
void Recorded(const std::function<void()>& body, std::vector<std::string>* failures) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& each = results.GetTestPartResult(i);
    if (each.failed())
      failures->push_back(std::string(each.file_name() != nullptr ? each.file_name() : "?") + ":" +
                          std::to_string(each.line_number()) + ": " + each.message());
  }
}

void Report(const std::vector<std::string>& failures) {
  for (const std::string& line : failures)
    ADD_FAILURE() << line;
}

// The desktop's opening on a thread of its own: accepts, reads 'cnnt', answers 'okln'.
class Opener {
 public:
  explicit Opener(Desktop& desktop)
      : fThread([this, &desktop] {
          Recorded(
              [&] {
                ASSERT_TRUE(desktop.Accept());
                Message hello = desktop.ReadMessage();
                EXPECT_TRUE(hello.ok);
                EXPECT_EQ(hello.word, KivoCode("cnnt"));
                EXPECT_EQ(hello.length, 0u);
                desktop.Send(KivoCode("okln"));
              },
              &fFailures);
        }) {}
  void Join() {
    fThread.join();
    Report(fFailures);
  }

 private:
  std::vector<std::string> fFailures;
  std::thread fThread;
};

// Runs the desktop's part on a thread of its own while the world's task runs read-eval-print steps.
void Serve(const std::function<void()>& desktop) {
  std::atomic<bool> done{false};
  std::vector<std::string> failures;
  std::thread thread([&] {
    Recorded(desktop, &failures);
    done = true;
  });
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (!done && std::chrono::steady_clock::now() < end) {
    KivoREPStep();
    Sleep(36864);
  }
  EXPECT_TRUE(done.load()) << "the desktop did not finish";
  if (!done) _exit(3);
  thread.join();
  Report(failures);
}

// Runs read-eval-print steps until the nub has gone (at most 100), and expects it gone.
void ExpectNubGone() {
  for (int i = 0; i < 100 && gKivoNub != nullptr; ++i) {
    KivoREPStep();
    Sleep(36864);
  }
  EXPECT_EQ(gKivoNub, nullptr);
}

Bytes Flatten(const RefVar& object) {
  CPtrPipe sizing;
  TObjectWriter writer(object, sizing, 0);
  long size = writer.Size();
  Bytes bytes(static_cast<size_t>(size));
  CPtrPipe pipe;
  pipe.Init(bytes.data(), size, false);
  TObjectWriter real(object, pipe, 0);
  real.Write();
  return bytes;
}

Bytes Compiled(const char* source) {
  RefVar text(MakeString(source));
  RefVar block(ParseString(text));
  return Flatten(block);
}

Bytes Big32(uint32_t value) {
  Bytes bytes(4);
  WriteBig32(bytes.data(), value);
  return bytes;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The world: the comm manager with the host services, the translators, the read-eval-print loop on
// null translators, the nub's classes and handler, the natives the scripts call; `opts` reaches the
// desktop.
void PrepareWorld(uint16_t port) {
  InitTranslators();
  CMAddROMServices(RegisterHostCommServices);
  KernelCheck(InitializeCommManager() == 0, "comm manager");
  comms_test_support::RegisterClientNatives(true);
  RegisterDebugNatives();
  RegisterPrinterNatives();
  RegisterKivoNatives();
  InstallHostNatives();
  HostInitREP(nullptr, nullptr);
  KivoInit();
  ResetREPIdler();
  const uint8_t address[6] = {127, 0, 0, 1, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port)};
  RefVar binaryClass(Intern("binary"));
  RefVar remote(ToObject(binaryClass, address, 6));
  RefVar variables(gVarFrame);
  SetFrameSlot(variables, RefVar(Intern("remote")), remote);
  comms_test_support::RunScript(
      "opts := {openoptions: func() [{label: \"inet\", type: 'service}, {label: \"itrs\", type: 'option,"
      " form: 'binary, data: remote}]}");
}

Ref StartNub(bool plainText) {
  return comms_test_support::RunScript(plainText ? "FKivoListener(true, opts, true, nil, nil)"
                                                 : "FKivoListener(true, opts, nil, nil, nil)");
}

// Starts the nub (not in plain text) with the desktop opening the connection, as most tests begin.
void OpenNub(Desktop& desktop) {
  Opener opener(desktop);
  EXPECT_EQ(StartNub(false), MAKEINT(0));
  opener.Join();
}

class KivoNubTest : public InterpreterTest {};

// The connection, then one command of each kind as the bytes both ways show them, and 'term'.
TEST_F(KivoNubTest, ADesktopConnectsRunsCodeAndEnds) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    Bytes answer42 = Compiled("40 + 2");
    Bytes streamed42 = Flatten(RefVar(MAKEINT(42)));
    Bytes printing = Compiled("Print(12345); 7");
    Bytes message = Compiled("Throw('|evt.ex.msg|, \"oops\")");
    Bytes error = Compiled("Throw('|evt.ex.fr.intrp|, -48001)");
    Bytes frame = Compiled("Throw('|evt.ex.fr.intrp;type.ref.frame|, {errorCode: -48002})");
    Bytes trace =
        Compiled("f := func(n) if n > 0 then call f with (n - 1) else StackTrace(); call f with (1)");

    OpenNub(desktop);
    ASSERT_NE(gKivoNub, nullptr);
    EXPECT_EQ(comms_test_support::RunScript("FKivoAlive()"), TRUEREF);

    Serve([&] {
      // 'stou' 60: both timeouts and 'rslt' 0.
      desktop.Send(Code("stou"), Big32(60));
      Message result = desktop.ReadMessage();
      EXPECT_EQ(result.word, Code("rslt"));
      EXPECT_EQ(result.data, Big32(0));

      // 'code': 'rslt' 0 for the block, then 'code' with the request's length and the streamed result.
      Bytes request = Concat(Big32(0), answer42);
      desktop.Send(Code("code"), request);
      result = desktop.ReadMessage();
      EXPECT_EQ(result.word, Code("rslt"));
      EXPECT_EQ(result.data, Big32(0));
      Message code = desktop.ReadMessage();
      EXPECT_TRUE(code.ok);
      EXPECT_EQ(code.word, Code("code"));
      EXPECT_EQ(code.length, request.size());
      EXPECT_EQ(code.data, Concat(Big32(static_cast<uint32_t>(streamed42.size())), streamed42));

      // 'lscb': the loop runs the block; its printing arrives as text.
      desktop.Send(Code("lscb"), printing);
      result = desktop.ReadMessage();
      EXPECT_EQ(result.word, Code("rslt"));
      std::string text;
      for (int i = 0; i < 20 && text.find("7\r") == std::string::npos; ++i) {
        Message more = desktop.ReadMessage();
        if (!more.ok) break;
        EXPECT_EQ(more.word, Code("text"));
        text += Text(more.data);
      }
      EXPECT_NE(text.find("12345"), std::string::npos) << text;

      // The three kinds of exception.
      desktop.Send(Code("lscb"), message);
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      Message estr = desktop.ReadSkippingText();
      EXPECT_EQ(estr.word, Code("estr"));
      EXPECT_EQ(estr.length, 16u);
      Bytes expected = Concat(Big32(11), Bytes{'e', 'v', 't', '.', 'e', 'x', '.', 'm', 's', 'g', 0});
      expected = Concat(Concat(expected, Big32(5)), Bytes{'o', 'o', 'p', 's', 0});
      EXPECT_EQ(estr.data, expected);

      desktop.Send(Code("lscb"), error);
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      Message eerr = desktop.ReadSkippingText();
      EXPECT_EQ(eerr.word, Code("eerr"));
      const std::string intrp = "evt.ex.fr.intrp";
      EXPECT_EQ(eerr.length, intrp.size() + 1 + 4);
      expected = Concat(Big32(static_cast<uint32_t>(intrp.size() + 1)), Bytes(intrp.begin(), intrp.end()));
      expected.push_back(0);
      expected = Concat(expected, Big32(static_cast<uint32_t>(-48001)));
      EXPECT_EQ(eerr.data, expected);

      desktop.Send(Code("lscb"), frame);
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      Message eref = desktop.ReadSkippingText();
      EXPECT_EQ(eref.word, Code("eref"));
      const std::string refName = "evt.ex.fr.intrp;type.ref.frame";
      ASSERT_GE(eref.data.size(), 8 + refName.size() + 1);
      EXPECT_EQ(ReadBig32(eref.data.data()), refName.size() + 1);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(eref.data.data() + 4)), refName);
      uint32_t frameSize = ReadBig32(eref.data.data() + 4 + refName.size() + 1);
      EXPECT_EQ(eref.length, frameSize + refName.size() + 1);

      // A stack trace: 'fstk' with the streamed array.
      desktop.Send(Code("lscb"), trace);
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      Message fstk = desktop.ReadSkippingText();
      EXPECT_EQ(fstk.word, Code("fstk"));
      EXPECT_TRUE(fstk.ok);
      EXPECT_EQ(fstk.data.size(), fstk.length);

      // An unknown word is answered with -28016 and ends the nub.
      desktop.Send(Code("what"));
      result = desktop.ReadSkippingText();
      EXPECT_EQ(result.word, Code("rslt"));
      EXPECT_EQ(result.data, Big32(static_cast<uint32_t>(kKivoErrBadHeader)));
      // The nub says 'term' as it stops, and the connection ends.
      Message term = desktop.ReadSkippingText();
      EXPECT_EQ(term.word, Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
    ExpectNubGone();
    EXPECT_TRUE(ISNIL(comms_test_support::RunScript("FKivoAlive()")));
  });
}

// 'term' from the desktop ends the nub without a 'term' back; 'stou' sets both timeouts.
TEST_F(KivoNubTest, TermFromTheDesktopEndsTheNub) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    OpenNub(desktop);
    ASSERT_NE(gKivoNub, nullptr);
    // A second start answers -1 and leaves the first.
    EXPECT_EQ(StartNub(false), MAKEINT(-1));
    ASSERT_NE(gKivoNub, nullptr);
    TKivoNub* nub = gKivoNub;
    Serve([&] {
      desktop.Send(Code("stou"), Big32(60));
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
    });
    ASSERT_EQ(gKivoNub, nub);
    EXPECT_EQ(nub->ProtocolIn()->Timeout(), 221184000UL);
    EXPECT_EQ(nub->ProtocolOut()->Timeout(), 221184000UL);
    Serve([&] {
      desktop.Send(Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
    ExpectNubGone();
  });
}

// The desktop closes the connection while the loop prints: the nub ends and the loop's translators are
// the earlier ones again.
TEST_F(KivoNubTest, TheDesktopClosingMidOutputEndsTheNub) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    PInTranslator* before = gREPin;
    Bytes chatty = Compiled("for i := 1 to 400 do Print(\"line of output\"); 0");
    OpenNub(desktop);
    Serve([&] {
      desktop.Send(Code("lscb"), chatty);
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      desktop.Read(600);
      desktop.Drop();
    });
    for (int i = 0; i < 2000 && gKivoNub != nullptr; ++i) {
      KivoREPStep();
      Sleep(36864);
    }
    EXPECT_EQ(gKivoNub, nullptr);
    EXPECT_EQ(gREPin, before);
  });
}

// FKivoListener with nil from a 'code' block the nub runs: the nub says 'term' and goes once the
// command returns.
TEST_F(KivoNubTest, StoppingTheListenerFromARunningCommand) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    Bytes stop = Compiled("FKivoListener(nil, nil, nil, nil, nil)");
    OpenNub(desktop);
    Serve([&] {
      desktop.Send(Code("code"), Concat(Big32(0), stop));
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      EXPECT_EQ(desktop.ReadMessage().word, Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
    ExpectNubGone();
  });
}

// Plain text: "1+2" and a carriage return prints the result and the prompt; backspace and delete edit
// the line ("50", two deletions, "41", one, "2" is "42").
TEST_F(KivoNubTest, PlainTextRunsLinesAndPrompts) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    EXPECT_EQ(StartNub(true), MAKEINT(0));
    Serve([&] {
      ASSERT_TRUE(desktop.Accept());
      desktop.SendRaw(Bytes{'1', '+', '2', 13});
      std::string seen;
      for (int i = 0; i < 200 && seen.find("      0 > ") == std::string::npos; ++i)
        seen += Text(desktop.Read(1));
      EXPECT_EQ(seen.substr(0, 2), "\r\n");
      EXPECT_NE(seen.find(" 3\r\n"), std::string::npos) << seen;
      EXPECT_NE(seen.find("      0 > "), std::string::npos) << seen;
      desktop.SendRaw(Bytes{'5', '0', 8, 127, '4', '1', 8, '2', 13});
      seen.clear();
      for (int i = 0; i < 200 && seen.find("      0 > ") == std::string::npos; ++i)
        seen += Text(desktop.Read(1));
      EXPECT_NE(seen.find(" 42\r\n"), std::string::npos) << seen;
    });
    comms_test_support::RunScript("FKivoListener(nil, nil, nil, nil, nil)");
    EXPECT_EQ(gKivoNub, nullptr);
  });
}

// 'pkgX' with names of no installed package, one of them without its terminating zero (read within
// the message, never past it), answers 'rslt' 0 each time; an odd length too.
TEST_F(KivoNubTest, DeletingAPackageByANameWithoutItsZero) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    OpenNub(desktop);
    Serve([&] {
      const Bytes withZero = {0, 'A', 0, 'b', 0, 0};
      const Bytes withoutZero = {0, 'A', 0, 'b', 0, 'c'};
      const Bytes odd = {0, 'A', 0};
      Bytes long_(600, 'x');
      for (const Bytes* name : std::vector<const Bytes*>{&withZero, &withoutZero, &odd, &long_}) {
        desktop.Send(Code("pkgX"), *name);
        Message result = desktop.ReadMessage();
        EXPECT_EQ(result.word, Code("rslt"));
        EXPECT_EQ(result.data, Big32(0));
      }
      // The stream is still in step: a command after them is served.
      desktop.Send(Code("stou"), Big32(5));
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      desktop.Send(Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
    ExpectNubGone();
  });
}

// The listener stopped while the task waits to put received bytes into a full input ring that nobody
// reads: the wait ends, the task goes, and the rings are freed only after it.
TEST_F(KivoNubTest, StoppingWhileTheInputRingIsFull) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    OpenNub(desktop);
    std::vector<std::string> failures;
    std::thread flood([&] { desktop.SendRaw(Bytes(8192, 0x55)); });
    // No read-eval-print step runs meanwhile: nothing reads the input ring.
    for (int i = 0; i < 50; ++i)
      Sleep(36864);
    flood.join();
    EXPECT_EQ(comms_test_support::RunScript("FKivoListener(nil, nil, nil, nil, nil)"), MAKEINT(0));
    EXPECT_EQ(gKivoNub, nullptr);
    Serve([&] {
      std::string skipped;
      Message term = desktop.ReadSkippingText(&skipped);
      EXPECT_EQ(term.word, Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
  });
}

// A time-out: the desktop says nothing for longer than the nub's timeout in the middle of a command.
TEST_F(KivoNubTest, ACommandThatTimesOutEndsTheNub) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    OpenNub(desktop);
    Serve([&] {
      desktop.Send(Code("stou"), Big32(1));
      EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
      // Half a header, then nothing.
      desktop.SendRaw(Bytes{'v', 'e', 'l', 't'});
      Message term = desktop.ReadMessage();
      EXPECT_EQ(term.word, Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
    ExpectNubGone();
  });
}

// A long session: 1,000 code blocks of random sizes, some printing, whose results and output arrive
// complete and in order; the output is well over one send.
TEST_F(KivoNubTest, ALongSessionKeepsEverythingInOrder) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    OpenNub(desktop);
    std::vector<Bytes> blocks;
    std::vector<Bytes> results;
    std::vector<long> printed;
    unsigned seed = 12345;
    for (int i = 0; i < 1000; ++i) {
      seed = seed * 1103515245 + 12345;
      long value = static_cast<long>((seed >> 8) % 100000);
      bool prints = (seed >> 4) % 3 == 0;
      std::string source = prints ? "Print(" + std::to_string(value) + "); " : "";
      source += std::to_string(value) + " + " + std::to_string(i);
      blocks.push_back(Compiled(source.c_str()));
      results.push_back(Flatten(RefVar(MAKEINT(value + i))));
      printed.push_back(prints ? value : -1);
    }
    Serve([&] {
      size_t total = 0;
      for (size_t i = 0; i < blocks.size(); ++i) {
        desktop.Send(Code("code"), Concat(Big32(static_cast<uint32_t>(i)), blocks[i]));
        Message result = desktop.ReadMessage();
        ASSERT_EQ(result.word, Code("rslt")) << i;
        std::string text;
        Message code = desktop.ReadSkippingText(&text);
        ASSERT_EQ(code.word, Code("code")) << i;
        EXPECT_EQ(code.length, 4 + blocks[i].size());
        EXPECT_EQ(code.data, Concat(Big32(static_cast<uint32_t>(results[i].size())), results[i])) << i;
        if (printed[i] >= 0) {
          EXPECT_EQ(text, std::to_string(printed[i]) + "\r") << i;
        }
        total += 16 + code.data.size() + text.size() + 20;
      }
      EXPECT_GT(total, 512u);
      desktop.Send(Code("term"));
      EXPECT_TRUE(desktop.Closed());
    });
    ExpectNubGone();
  });
}

// The loop's own idle handler serves the desktop while the world's task waits: its timer runs while
// the nub's translators ask for idle time and stops once they are gone.
TEST_F(KivoNubTest, TheLoopsIdleHandlerServesTheDesktop) {
  client_world::RunClient([](TAppWorld*) {
    Desktop desktop;
    PrepareWorld(desktop.port);
    ASSERT_NE(gREPEventHandler, nullptr);
    Bytes answer = Compiled("6 * 7");
    Bytes streamed42 = Flatten(RefVar(MAKEINT(42)));
    OpenNub(desktop);
    std::atomic<bool> done{false};
    std::vector<std::string> failures;
    std::thread thread([&] {
      Recorded(
          [&] {
            desktop.Send(Code("code"), Concat(Big32(0), answer));
            EXPECT_EQ(desktop.ReadMessage().word, Code("rslt"));
            Message code = desktop.ReadMessage();
            EXPECT_EQ(code.word, Code("code"));
            EXPECT_EQ(code.data, Concat(Big32(static_cast<uint32_t>(streamed42.size())), streamed42));
            desktop.Send(Code("term"));
            EXPECT_TRUE(desktop.Closed());
          },
          &failures);
      done = true;
    });
    // No step is run here: the world's serving fork runs the idle handler meanwhile.
    TPseudoSyncState state;
    ASSERT_EQ(state.Init(), 0);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while ((!done || gKivoNub != nullptr) && std::chrono::steady_clock::now() < end)
      state.Block(36864);
    thread.join();
    Report(failures);
    EXPECT_EQ(gKivoNub, nullptr);
  });
}

// Plain text over the async serial tool (connection type 0) on a pseudo-terminal pair, a terminal on
// the pair's other side: "1+2" and a carriage return prints the result and the prompt "      0 > ".
std::atomic<bool> gTerminalBusy{false};
bool TerminalBusy() {
  return gTerminalBusy;
}

TEST_F(KivoNubTest, PlainTextOnASerialLine) {
  client_world::RunClient([](TAppWorld*) {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    pty_serial_chip::TPtySerialChip* chip = pty_serial_chip::NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    CMAddROMServices(RegisterSerialCommServices);
    PrepareWorld(1);
    world_pacing::ClockPacing pacing(TerminalBusy);
    gTerminalBusy = true;
    const int terminal = chip->PeerFd();
    EXPECT_EQ(comms_test_support::RunScript("FKivoListener(true, 0, true, nil, nil)"), MAKEINT(0));
    Serve([&] {
      const uint8_t line[] = {'1', '+', '2', 13};
      ASSERT_EQ(write(terminal, line, sizeof line), static_cast<ssize_t>(sizeof line));
      std::string seen;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (seen.find("      0 > ") == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd readable{terminal, POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0) continue;
        char buffer[256];
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<size_t>(n));
      }
      EXPECT_EQ(seen.substr(0, 2), "\r\n");
      EXPECT_NE(seen.find(" 3\r\n"), std::string::npos) << seen;
      EXPECT_NE(seen.find("      0 > "), std::string::npos) << seen;
    });
    gTerminalBusy = false;
    comms_test_support::RunScript("FKivoListener(nil, nil, nil, nil, nil)");
    EXPECT_EQ(gKivoNub, nullptr);
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  });
}

}  // namespace kivo_nub_test
