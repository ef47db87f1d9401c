// The host IPP comm tool in a booted kernel world, driven through its requests as a driver's endpoint
// drives it: PostScript and PCL jobs in puts of random sizes reach ippeveprinter on a loopback port and
// arrive in its spool byte for byte, the ticket holds 0 and the last job's id is the printer's; a
// scripted printer of the test answers what a real one will not on demand (503 busy, a close in the
// middle of the job); no printer URI fails the connect.
#include "printing/network/HostIPPTool.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comms/tools/CommErrors.h"
#include "host/net/HostSockets.h"
#include "host/net/HostTLS.h"
#include "printing/PrintErrors.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/printing/network/IPPEvePrinter.h"
#include "tests/printing/network/TestTLSServer.h"
#include "tests/support/OpenSSLTLSEngine.h"

namespace host_ipp_tool_test {
namespace {

using namespace serial_tool_client;

// Hang detector for requests that wait for the printer (quarter ticks, a minute): far above need.
constexpr int kPrinterTurns = 2400;

void SetJob(ToolClient& client, const std::string& uri, unsigned long ticket) {
  THostIPPURIOption option(uri.c_str(), ticket, "");
  KernelCheck(Manage(client, &option, "iuri") == 0, "iuri");
}

ToolClient* OpenTool() {
  auto* client = new ToolClient(StartTool<THostIPPTool>("ippc"));
  client->Send("open", TCommToolOpenRequest(), kCommToolControlRequestType);
  client->Drain();
  return client;
}

// A document of `total` bytes starting with `head`, put in pieces of random sizes from 1 byte to
// 64 KB; answers the document.
Bytes PutDocument(ToolClient& client, const std::string& head, size_t total, unsigned seed) {
  std::mt19937 random(seed);
  Bytes document(head.begin(), head.end());
  while (document.size() < total)
    document.push_back(static_cast<uint8_t>("0123456789 abcdef\n"[random() % 18]));
  Transfers transfers;
  size_t at = 0;
  int piece = 0;
  while (at < document.size()) {
    size_t size =
        std::min<size_t>(document.size() - at, random() % 4 == 0 ? random() % 16 + 1 : random() % 65536 + 1);
    transfers.Put(client, "put" + std::to_string(piece++),
                  Bytes(document.begin() + at, document.begin() + at + size));
    at += size;
    client.Drain(kPrinterTurns);
  }
  return document;
}

class HostIPPToolPrinter : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ipp_eve_printer::Available()) GTEST_SKIP() << "ippeveprinter is not installed";
    std::string error;
    ASSERT_TRUE(printer_.Start(&error)) << error;
  }
  ipp_eve_printer::IPPEvePrinter printer_;
};

TEST_F(HostIPPToolPrinter, PostScriptAndPCLJobsArriveInTheSpoolByteForByte) {
  struct Job {
    std::string head;
    const char* format;
  };
  const Job jobs[] = {{"%!PS-Adobe-3.0\n", "application/postscript"},
                      {"\x1b"
                       "E\x1b&l0O",
                       "application/vnd.hp-pcl"}};
  unsigned seed = 184;
  const int jobId = 1;
  for (const Job& job : jobs) {
    // A printer of its own for each job: ippeveprinter answers server-error-busy while it is still
    // printing the job before.
    printer_.Stop();
    std::string error;
    ASSERT_TRUE(printer_.Start(&error)) << error;
    const std::string uri = printer_.URI();
    Bytes document;
    unsigned long ticket = 0;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
      ticket = HostIPPNewTicket();
      HostIPPSetTicketResult(ticket, -1);  // the tool must store the result
      ToolClient* client = OpenTool();
      SetJob(*client, uri, ticket);
      client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
      client->Drain(kPrinterTurns);
      KernelCheck(Lines(*client).back() == "connect: 0/40/0", "connected");
      Transfers empty;
      empty.Put(*client, "empty", Bytes());  // an empty first put starts nothing
      client->Drain(kPrinterTurns);
      document = PutDocument(*client, job.head, 600 * 1024, seed++);
      client->Control("disconnect", kCommToolDisconnect);
      client->Drain(kPrinterTurns);
      KernelCheck(Lines(*client).back().rfind("disconnect: 0/", 0) == 0, "disconnected");
      client->Control("close", kCommToolClose);
      client->Drain();
      delete client;
      // The booted world runs in a process of its own: the registry is read there.
      EXPECT_EQ(HostIPPTicketResult(ticket), 0);
      EXPECT_EQ(HostIPPJobsDone(), 1u);
      HostIPPResponse last;
      HostIPPLastJob(&last);
      EXPECT_EQ(last.jobId, jobId);  // the printer numbers its jobs from 1
      Bytes spooled;
      EXPECT_TRUE(printer_.SpooledDocument(jobId, &spooled));
      EXPECT_TRUE(spooled == document) << spooled.size() << " of " << document.size();
    })));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[host] IPP: Print-Job to " + uri + " (" + job.format + ")\n" +
                  "[host] IPP: the printer answered 200, successful-ok (0x0000), job " +
                  std::to_string(jobId) + "\n");
  }
}

// A printer of the test that reads the request and answers as told, or closes after `closeAfter` bytes.
class ScriptedPrinter {
 public:
  // `flood` bytes of group tags follow the answer (sent while the client takes them).
  ScriptedPrinter(std::string answer, long closeAfter, size_t flood = 0)
      : answer_(std::move(answer)), closeAfter_(closeAfter), flood_(flood) {
    listener_ = test_tls_server::LoopbackListener(1, &port_);
    thread_.Start([this] { Serve(); });
  }
  ~ScriptedPrinter() {
    stop_ = true;
    thread_.Join();
    close(listener_);
  }
  std::string URI() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  std::string Received() const { return received_; }
  size_t Flooded() const { return flooded_; }

 private:
  void Serve() {
    int fd = -1;
    while (!stop_ && fd < 0) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 20) > 0) fd = accept(listener_, nullptr, nullptr);
    }
    while (!stop_ && fd >= 0) {
      pollfd waiting{fd, POLLIN, 0};
      if (poll(&waiting, 1, 20) <= 0) continue;
      char buffer[4096];
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received_.append(buffer, static_cast<size_t>(n));
      if (closeAfter_ >= 0 && static_cast<long>(received_.size()) >= closeAfter_) break;
      if (received_.size() >= 5 && received_.compare(received_.size() - 5, 5, "0\r\n\r\n") == 0) {
        send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        timeval wake{0, 20000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wake, sizeof wake);
        const std::string filler(65536, '\x02');
        while (flooded_ < flood_ && !stop_) {
          ssize_t sent = send(fd, filler.data(), std::min(filler.size(), flood_ - flooded_), MSG_NOSIGNAL);
          if (sent > 0) flooded_ += static_cast<size_t>(sent);
          if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        }
      }
    }
    if (fd >= 0) close(fd);
  }

  std::string answer_;
  long closeAfter_;
  size_t flood_;
  std::atomic<size_t> flooded_{0};
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::string received_;
  test_tls_server::TestServerThread thread_;
};

TEST(HostIPPTool, ABusyPrinterLeavesBusyInTheTicketAndTheRequestIsChunked) {
  ScriptedPrinter printer("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", -1);
  unsigned long ticket = 0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
    ticket = HostIPPNewTicket();
    ToolClient* client = OpenTool();
    SetJob(*client, printer.URI(), ticket);
    client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client->Drain(kPrinterTurns);
    Transfers transfers;
    transfers.Put(*client, "put", Bytes(300, '%'));
    client->Drain(kPrinterTurns);
    client->Control("disconnect", kCommToolDisconnect);
    client->Drain(kPrinterTurns);
    client->Control("close", kCommToolClose);
    client->Drain();
    delete client;
    EXPECT_EQ(HostIPPTicketResult(ticket), kPrintErrBusy);
  })));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("[host] IPP: the printer answered 503, (unknown) (0xffff)\n"), std::string::npos) << out;
  // The header, the operation part as the first chunk, the 300 bytes as "12c", the last chunk.
  const std::string request = printer.Received();
  const size_t body = request.find("\r\n\r\n");
  ASSERT_NE(body, std::string::npos);
  EXPECT_NE(request.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\n12c\r\n" + std::string(300, '%') + "\r\n0\r\n\r\n"), std::string::npos);
}

// A printer that keeps sending after its answer: the tool keeps 1 MiB of it, takes that as the whole
// answer and ends the job, instead of growing without end.
TEST(HostIPPTool, AnAnswerThatNeverEndsIsCutAtOneMebibyte) {
  const std::string message("\x01\x01\x00\x00\x00\x00\x00\x01", 8);
  ScriptedPrinter printer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + message, -1, 64 << 20);
  EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
    unsigned long ticket = HostIPPNewTicket();
    HostIPPSetTicketResult(ticket, -1);
    ToolClient* client = OpenTool();
    SetJob(*client, printer.URI(), ticket);
    client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client->Drain(kPrinterTurns);
    Transfers transfers;
    transfers.Put(*client, "put", Bytes(10, '%'));
    client->Drain(kPrinterTurns);
    testing::internal::CaptureStdout();
    client->Control("disconnect", kCommToolDisconnect);
    client->Drain(kPrinterTurns);
    EXPECT_EQ(Lines(*client).back().rfind("disconnect: 0/", 0), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[host] IPP: the printer answered 200, successful-ok (0x0000)\n");
    EXPECT_EQ(HostIPPTicketResult(ticket), 0);
    client->Control("close", kCommToolClose);
    client->Drain();
    delete client;
  })));
  EXPECT_GE(printer.Flooded(), kIPPAnswerLimit - (256u << 10)) << "the tool read about a mebibyte";
  EXPECT_LT(printer.Flooded(), 64u << 20) << "and then stopped";
}

TEST(HostIPPTool, APrinterThatClosesInTheMiddleOfTheJobFailsThePut) {
  ScriptedPrinter printer("", 2000);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
    ToolClient* client = OpenTool();
    SetJob(*client, printer.URI(), HostIPPNewTicket());
    client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client->Drain(kPrinterTurns);
    Transfers transfers;
    std::string failed;
    for (int piece = 0; piece < 400 && failed.empty(); ++piece) {
      transfers.Put(*client, "put", Bytes(65536, 'x'));
      client->Drain(kPrinterTurns);
      if (Lines(*client).back() != "put: 0/40/65536") failed = Lines(*client).back();
    }
    EXPECT_EQ(failed, "put: -16013/40/0");
    client->Control("close", kCommToolClose);
    client->Drain(kPrinterTurns);
    delete client;
  })));
  EXPECT_NE(testing::internal::GetCapturedStdout().find("[host] IPP: the printer closed the connection\n"),
            std::string::npos);
}

TEST(HostIPPTool, NoPrinterURIFailsTheConnectAndTheTicketSaysNoPrinter) {
  HostSetIPPPrinter("");
  unsigned long ticket = 0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
    ticket = HostIPPNewTicket();
    ToolClient* client = OpenTool();
    SetJob(*client, "", ticket);
    client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
    client->Drain(kPrinterTurns);
    EXPECT_EQ(Lines(*client).back(), "connect: -16022/40/0");
    client->Control("close", kCommToolClose);
    client->Drain();
    delete client;
    EXPECT_EQ(HostIPPTicketResult(ticket), kPrintErrNoDriver);
  })));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "[host] IPP: no printer (veltor --ipp-printer ipp://host:631/path)\n");
}

// An ipps printer (a TLS server of the test through the OpenSSL test engine): the connection is made
// when the certificate's fingerprint is the job's pin, and refused (-16010, the ticket -44000) when it
// is not and the host's trust store does not know it.
TEST(HostIPPTool, ATLSPrinterIsTakenOnlyWithThePinnedFingerprint) {
  // The server writes to connections the tool may have closed: no SIGPIPE for this process.
  ASSERT_EQ(HostSocketsInit(), 0);
  const openssl_tls_engine::TestCertificate certificate =
      openssl_tls_engine::MakeTestCertificate("localhost");
  test_tls_server::TestTLSServer server(certificate);
  const std::string uri = "ipps://localhost:" + std::to_string(server.Port()) + "/ipp/print";
  gHostTLSEngine = openssl_tls_engine::Engine();
  openssl_tls_engine::SetTrustedCAFile("");
  struct Case {
    std::string pin;
    const char* connect;
    long ticketResult;
  };
  const Case cases[] = {{certificate.fingerprint, "connect: 0/40/0", 0},
                        {std::string(95, 'A'), "connect: -16010/40/0", kPrintErrUnknownState}};
  for (const Case& each : cases) {
    server.WaitIdle();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
      unsigned long ticket = HostIPPNewTicket();
      ToolClient* client = OpenTool();
      THostIPPURIOption option(uri.c_str(), ticket, each.pin.c_str());
      KernelCheck(Manage(*client, &option, "iuri") == 0, "iuri");
      client->Send("connect", TCommToolConnectRequest(kCommToolConnect), kCommToolControlRequestType);
      client->Drain(kPrinterTurns);
      EXPECT_EQ(Lines(*client).back(), each.connect);
      EXPECT_EQ(HostIPPTicketResult(ticket), each.ticketResult);
      client->Control("close", kCommToolClose);
      client->Drain(kPrinterTurns);
      delete client;
    })));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, each.ticketResult == 0 ? std::string()
                                          : "[host] IPP: the printer's certificate " +
                                                certificate.fingerprint + " is not the one trusted\n");
  }
  gHostTLSEngine = nullptr;
}

TEST(HostIPPTool, TheURIOptionHoldsTicketPinAndURI) {
  THostIPPURIOption option("ipp://p/x", 0x0102030405060708UL, "AB:CD");
  EXPECT_EQ(option.Label(), kHostIPPURILabel);
  EXPECT_EQ(option.Length(), 105u + 9u);
  unsigned long ticket = 0;
  std::memcpy(&ticket, option.Data(), sizeof ticket);
  EXPECT_EQ(ticket, 0x0102030405060708UL);
  EXPECT_STREQ(reinterpret_cast<const char*>(option.Data() + 8), "AB:CD");
  EXPECT_STREQ(reinterpret_cast<const char*>(option.Data() + 104), "ipp://p/x");
}

}  // namespace
}  // namespace host_ipp_tool_test
