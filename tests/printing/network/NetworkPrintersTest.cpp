// The network PostScript drivers and the printer installation without a kernel world: the name part of
// a name-binding name, the PAP driver's look-up by that name, the status query against scripted
// printers on loopback ports (printer states and reasons to problem codes, HTTP errors, no printer),
// the installation's printer frames and script functions in a script world, and the printer frames'
// URIs from found printers or kept URIs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/Functions.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectIterator.h"
#include "objects/Symbols.h"
#include "printing/PCLDriver.h"
#include "printing/PSPrinter.h"
#include "printing/PrintErrors.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/IPPClient.h"
#include "printing/network/NetworkPSDrivers.h"
#include "printing/network/PrinterInstallation.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/printing/network/ScriptValues.h"
#include "tests/printing/network/TestTLSServer.h"

namespace network_printers_test {
namespace {

TEST(PAPServiceName, TheNamePartOfANameBindingName) {
  struct Case {
    std::string entity;
    std::string name;
  };
  const Case cases[] = {
      {"Office:Pressmere@Local network", "Office"},
      {"Hall@Local network", "Hall"},
      {"Plain", "Plain"},
      {":Pressmere", ""},
      {std::string(70, 'x') + ":Pressmere@Local network", std::string(63, 'x')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PAPServiceName(c.entity.c_str()), c.name) << c.entity;
}

// ----- The status query against scripted printers -----

// An IPP answer to Get-Printer-Attributes: version 1.1, status 0, request id 1, the operation group's
// charset, then the printer group with printer-state and, when given, printer-state-reasons.
std::string AttributesAnswer(int state, const std::vector<std::string>& reasons) {
  std::string body("\x01\x01\x00\x00\x00\x00\x00\x01", 8);
  auto attribute = [&body](char tag, const std::string& name, const std::string& value) {
    body += tag;
    body += static_cast<char>(name.size() >> 8);
    body += static_cast<char>(name.size());
    body += name;
    body += static_cast<char>(value.size() >> 8);
    body += static_cast<char>(value.size());
    body += value;
  };
  body += '\x01';
  attribute('\x47', "attributes-charset", "utf-8");
  body += '\x04';
  attribute('\x23', "printer-state", std::string("\0\0\0", 3) + static_cast<char>(state));
  for (size_t k = 0; k < reasons.size(); ++k)
    attribute('\x44', k == 0 ? "printer-state-reasons" : "", reasons[k]);
  body += '\x03';
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A printer on a loopback port that takes one connection after another, reads each request and answers
// it with the next of its answers (an empty one: it never answers, and closes when told to stop).
class ScriptedPrinter {
 public:
  explicit ScriptedPrinter(std::vector<std::string> answers) : answers_(std::move(answers)) {
    listener_ = test_tls_server::LoopbackListener(4, &port_);
    thread_.Start([this] {
      for (const std::string& answer : answers_) {
        const int connection = accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = recv(connection, buffer, sizeof buffer, 0);
          if (n <= 0) break;
          request.append(buffer, static_cast<size_t>(n));
        }
        {
          std::lock_guard<std::mutex> lock(mutex_);
          requests_.push_back(request);
        }
        if (answer.empty()) {
          while (!stop_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else {
          (void)!send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        close(connection);
      }
    });
  }
  explicit ScriptedPrinter(const std::string& answer) : ScriptedPrinter(std::vector<std::string>{answer}) {}
  ~ScriptedPrinter() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.Join();
  }
  std::string URI() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::vector<std::string> answers_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  test_tls_server::TestServerThread thread_;
};

TEST(HostIPPPrinterStatus, PrinterStatesAndReasonsBecomeProblemCodes) {
  struct Case {
    const char* what;
    std::string answer;
    long code;
    const char* line;
  };
  const Case cases[] = {
      {"stopped without reasons", AttributesAnswer(5, {}), kPrintProblemOffLine,
       "[host] IPP: the printer's state 5 (): problem -44108\n"},
      {"idle", AttributesAnswer(3, {"none"}), 0, ""},
      {"out of paper", AttributesAnswer(4, {"media-empty-error"}), kPrintProblemNoPaper,
       "[host] IPP: the printer's state 4 (media-empty-error): problem -44104\n"},
      {"jammed", AttributesAnswer(5, {"media-jam-error", "other"}), kPrintProblemPaperJam,
       "[host] IPP: the printer's state 5 (media-jam-error,other): problem -44106\n"},
      {"an HTTP error", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPrinter printer(c.answer);
    testing::internal::CaptureStdout();
    EXPECT_EQ(HostIPPPrinterStatus(printer.URI().c_str(), nullptr), c.code);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    // The query is a Get-Printer-Attributes of the printer's URI.
    const std::vector<std::string> requests = printer.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].rfind("POST /ipp/print HTTP/1.1\r\n", 0), 0u) << requests[0];
  }
}

TEST(HostIPPPrinterStatus, NoPrinterOrNoAnswerIsATimeOut) {
  EXPECT_EQ(HostIPPPrinterStatus("", nullptr), kPrintErrTimedOut);
  EXPECT_EQ(HostIPPPrinterStatus("not a uri", nullptr), kPrintErrTimedOut);
  // A port nobody listens on.
  uint16_t port = 0;
  const int listener = test_tls_server::LoopbackListener(1, &port);
  close(listener);
  EXPECT_EQ(HostIPPPrinterStatus(("ipp://127.0.0.1:" + std::to_string(port) + "/ipp/print").c_str(), nullptr),
            kPrintErrTimedOut);
  // A printer that takes the request and never answers: the passes run out.
  ScriptedPrinter silent(std::vector<std::string>{""});
  EXPECT_EQ(HostIPPPrinterStatus(silent.URI().c_str(), nullptr), kPrintErrTimedOut);
}

// ----- In a script world -----

class NetworkPrintersWorld : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    HostDNSSDForget();
    HostSetIPPPrinter("");
  }
  void TearDown() override {
    unsetenv("VELTOR_IPP_PRINTER");
    HostDNSSDForget();
    HostSetIPPPrinter("");
    gPrinterServiceHook = nullptr;
    gPrinterCloseHook = nullptr;
    gPSPAPNetwork = nullptr;
    ObjectSystemTest::TearDown();
  }
  static Ref Run(const std::string& source) { return script_values::Run(source); }
  static std::string Print(const std::string& source) { return script_values::Print(source); }
};

TEST_F(NetworkPrintersWorld, TheIPPPrintersAreOfferedOnceWhenThereIsADefaultPrinter) {
  RefVar printers(MakeArray(0));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("AvailablePrinters")), printers);
  // An empty variable offers nothing.
  setenv("VELTOR_IPP_PRINTER", "", 1);
  HostInstallIPPPrinters();
  EXPECT_EQ(Print("AvailablePrinters"), "[]");
  // A URI offers the two printers, once, even when the default printer is set again from a script.
  setenv("VELTOR_IPP_PRINTER", "ipp://printer.local:631/ipp/print", 1);
  HostInstallIPPPrinters();
  EXPECT_STREQ(HostIPPPrinter(), "ipp://printer.local:631/ipp/print");
  EXPECT_EQ(Print("HostSetIPPPrinter(\"ipp://other/ipp/print\")"), "true");
  EXPECT_STREQ(HostIPPPrinter(), "ipp://other/ipp/print");
  EXPECT_EQ(
      Print("AvailablePrinters"),
      "[{name: \"IPP printer (PostScript)\", driverName: \"THostIPPPSDriver\", imagingName: \"TPSPrinter\", "
      "type: 'serialSym, printerPageBounds: {eightByEleven: {bottom: 775, right: 576}, a4: {bottom: 797, "
      "right: 559}}, printableOrigin: {top: 8, left: 8}}, {name: \"IPP printer (HP PCL)\", driverName: "
      "\"ThpPCL\", imagingName: \"TDotPrinter\", type: 'serialSym, prModel: 100, printerPageBounds: "
      "{eightByEleven: {bottom: 756, right: 576}, a4: {bottom: 797, right: 559}}, printableOrigin: {top: 14, "
      "left: 18}}]");
  // The PCL driver goes over IPP; the PAP driver has its network part.
  EXPECT_EQ(gPrinterServiceHook, &IPPServiceForPCL);
  EXPECT_EQ(gPrinterCloseHook, &IPPResultForPCL);
  EXPECT_NE(gPSPAPNetwork, nullptr);
  EXPECT_EQ(Print("HostIPPLastStatus()"), "-1");
}

TEST_F(NetworkPrintersWorld, TheScriptFunctionsTakeTheirArgumentsAndAnswerFromTheFoundPrinters) {
  HostInstallIPPPrinters();
  struct Function {
    const char* name;
    long argCount;
  };
  const Function functions[] = {
      {"HostSetIPPPrinter", 1}, {"HostIPPJobs", 0},         {"HostIPPLastStatus", 0},
      {"OpenCorlaTalk", 0},     {"CloseCorlaTalk", 0},      {"CorlaTalkOpenCount", 0},
      {"HaveZones", 0},         {"GetMyZone", 0},           {"GetZoneList", 0},
      {"NBPStart", 1},          {"NBPGetCount", 1},         {"NBPGetNames", 1},
      {"NBPStop", 1},           {"HostLookForPrinters", 0}, {"HostLookingForPrinters", 0},
      {"HostFoundPrinters", 0}};
  for (const Function& f : functions) {
    RefVar function(GetFrameSlotRef(gFunctionFrame, Intern(f.name)));
    ASSERT_TRUE(IsNativeFunction(function)) << f.name;
    EXPECT_EQ(GetFunctionArgCount(function), f.argCount) << f.name;
  }
  HostDNSSDInject(
      "Laser|ipp://10.0.0.5/ipp/print|ps;Jet|ipp://10.0.0.6/ipp/print|pcl;Both|ipp://10.0.0.7/|ps,pcl");
  EXPECT_EQ(Print("[OpenCorlaTalk(), CloseCorlaTalk(), CorlaTalkOpenCount(), HaveZones(), GetMyZone(), "
                  "GetZoneList()]"),
            "[0, 0, 0, true, \"Local network\", [\"Local network\"]]");
  EXPECT_EQ(Print("[NBPStart(\"=:Pressmere@Local network\"), NBPStart(\"Laser\"), NBPStart(\"x:pressmere\"), "
                  "NBPStart(nil)]"),
            "[1, 2, 2, 2]");
  EXPECT_EQ(Print("[NBPGetCount(1), NBPGetNames(1), NBPGetCount(2), NBPGetNames(2), NBPStop(1)]"),
            "[2, [\"Laser\", \"Both\"], 0, [], 0]");
  EXPECT_EQ(
      Print("[HostLookForPrinters(), HostLookingForPrinters(), HostFoundPrinters()]"),
      "[true, nil, [{name: \"Laser\", uri: \"ipp://10.0.0.5/ipp/print\", postScript: true, pcl: nil}, "
      "{name: \"Jet\", uri: \"ipp://10.0.0.6/ipp/print\", postScript: nil, pcl: true}, {name: \"Both\", uri: "
      "\"ipp://10.0.0.7/\", postScript: true, pcl: true}]]");
  // NBPStop calls FlushUserConfig when there is one, and an exception it throws is ignored.
  Run("flushLog := {count: 0}");
  RefVar flush(Run("func() begin flushLog.count := flushLog.count + 1; throw('evt.ex.msg, \"no\") end"));
  SetFrameSlot(RefVar(gFunctionFrame), RefVar(Intern("FlushUserConfig")), flush);
  EXPECT_EQ(Print("NBPStop(1)"), "0");
  EXPECT_EQ(Print("flushLog.count"), "1");
}

TEST_F(NetworkPrintersWorld, APrinterFramesURIIsItsFoundServiceElseItsKeptURI) {
  HostDNSSDInject("Office Laser|ipp://10.0.0.9:8631/ipp/print|ps");
  struct Case {
    const char* frame;
    bool found;
    const char* uri;
  };
  const Case cases[] = {
      {"{hostService: \"Office Laser\", hostURI: \"ipp://10.0.0.1/old\"}", true,
       "ipp://10.0.0.9:8631/ipp/print"},
      {"{hostService: \"Gone\", hostURI: \"ipp://10.0.0.1/old\"}", true, "ipp://10.0.0.1/old"},
      {"{hostURI: \"ipp://10.0.0.2/kept\"}", true, "ipp://10.0.0.2/kept"},
      {"{hostService: \"Gone\"}", false, ""},
      {"{hostURI: \"\"}", false, ""},
      {"{}", false, ""},
      {"'notAFrame", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    RefVar frame(Run(c.frame));
    char uri[256] = "untouched";
    EXPECT_EQ(HostPrinterFrameURI(frame, uri, sizeof uri), c.found);
    EXPECT_STREQ(uri, c.uri);
  }
  // The URI is cut to the capacity.
  RefVar frame(Run("{hostURI: \"ipp://10.0.0.2/kept\"}"));
  char shortURI[8];
  EXPECT_TRUE(HostPrinterFrameURI(frame, shortURI, sizeof shortURI));
  EXPECT_STREQ(shortURI, "ipp://1");
}

// A PAP driver of a job whose printer frame names printerName; its open looks the name part up.
TEST_F(NetworkPrintersWorld, ThePAPDriverLooksUpTheNamePartAndSaysWhenThereIsNoSuchPrinter) {
  RegisterNetworkPSDrivers();
  HostDNSSDInject("Office|ipp://10.0.0.5/ipp/print|ps");
  PrintConnect connect;
  TPSPAPDriver driver;
  driver.New();
  driver.connect = &connect;
  connect.fields = Run("{printer: {printerName: 5}}");
  EXPECT_EQ(driver.Open(), kPrintErrNoDriver);
  EXPECT_EQ(driver.status, kPrintErrNoDriver);
  connect.fields = Run("{printer: {printerName: \"Hall:Pressmere@Local network\"}}");
  testing::internal::CaptureStdout();
  EXPECT_EQ(driver.Open(), kPrintErrNoDriver);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "[host] IPP: no printer called Hall on the network\n");
  // Nothing was opened: the sends refuse, the close answers 0, the receive is refused.
  unsigned long sent = 99;
  char text[] = "%!PS\n";
  EXPECT_EQ(driver.SendPSText(text, sent, 0), kPrintErrSetup);
  EXPECT_EQ(sent, 0u);
  EXPECT_EQ(driver.Close(0), 0);
  unsigned long length = 7;
  EXPECT_EQ(driver.RecvPSText(text, length), kPrintErrSetup);
  EXPECT_EQ(length, 0u);
  // A cancel now refuses every later send at once.
  driver.CancelJob(1);
  EXPECT_EQ(driver.SendPSText(text, sent, 0), kPrintErrCanceled);
  driver.Delete();
}

// The PostScript printer's problem loop over the driver's status query: a send while the kept status
// holds a problem asks the printer again; while it reports that problem, the slip is shown and the
// printer asked again; once it is clear the send goes ahead (here to no endpoint: the job fails).
std::vector<long> gSlipProblems;
long CountingSlip(PrintConnect*, TPSPrinter*, long error, unsigned long) {
  gSlipProblems.push_back(error);
  return 0;
}

TEST_F(NetworkPrintersWorld, AProblemTheStatusQueryReportsHoldsTheJobInTheProblemLoopUntilItClears) {
  const std::string paper = AttributesAnswer(4, {"media-empty-error"});
  const std::string idle = AttributesAnswer(3, {"none"});
  ScriptedPrinter scripted(std::vector<std::string>{paper, paper, idle, idle});
  RegisterNetworkPSDrivers();
  auto* printer = static_cast<TPSPrinter*>(NewProtocolFrom<TPrinter>(TPSPrinter::kClassInfo));
  auto* driver =
      static_cast<THostIPPPSDriver*>(NewProtocolFrom<TPSPrinterDriver>(THostIPPPSDriver::kClassInfo));
  printer->driver = driver;
  printer->status = 0;
  driver->printer = printer;
  driver->connection = new THostIPPConnection;
  std::snprintf(driver->connection->uri, sizeof driver->connection->uri, "%s", scripted.URI().c_str());
  driver->status = kPrintProblemNoPaper;  // as a page boundary's query left it
  gSlipProblems.clear();
  const PSProblemHandler saved = gPSProblemHandler;
  gPSProblemHandler = CountingSlip;
  testing::internal::CaptureStdout();
  printer->SendPSText("%!PS\n");
  const std::string lines = testing::internal::GetCapturedStdout();
  gPSProblemHandler = saved;
  EXPECT_EQ(gSlipProblems, (std::vector<long>{kPrintProblemNoPaper, kPrintProblemNoPaper}));
  const std::string line = "[host] IPP: the printer's state 4 (media-empty-error): problem -44104\n";
  EXPECT_EQ(lines, line + line);
  EXPECT_EQ(scripted.Requests().size(), 4u);
  // Cleared, the send went ahead and found no endpoint.
  EXPECT_EQ(printer->status, kPrintErrSetup);
  static_cast<TProtocol*>(printer)->Delete();
}

}  // namespace
}  // namespace network_printers_test
