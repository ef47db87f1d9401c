// The network PostScript drivers print whole jobs to cups-ipp-utils' ippeveprinter in a booted client
// world with the comm manager: a printer frame's job to the printer found under its service name, which
// moves to another address between two jobs; the PAP driver's job to the printer its name-binding name
// names, the printer's state asked at the page boundaries and every eighth send meanwhile. Each job goes
// to a fresh printer, since ippeveprinter answers busy while it still prints the job before. (The state
// queries' answers are not checked here: the world's clock is simulated and their 20 ms waits pass in
// no time; the status query's tests run on the host's clock.)
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comms/manager/CommManager.h"
#include "comms/tools/OptionArray.h"
#include "graphics/Rectangles.h"
#include "kernel/AppWorld.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "printing/PCLDriver.h"
#include "printing/PrintErrors.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/HostIPPTool.h"
#include "printing/network/IPPClient.h"
#include "printing/network/NetworkPSDrivers.h"
#include "printing/network/PrinterInstallation.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/printing/network/AvahiNamespace.h"
#include "tests/printing/network/IPPEvePrinter.h"

namespace network_drivers_job_test {
namespace {

using Bytes = std::vector<unsigned char>;

// A PostScript document of about `size` bytes, its lines told apart by the seed.
std::string Document(const std::string& title, size_t size) {
  std::string document = "%!PS-Adobe-3.0\n%%Title: " + title + "\n";
  for (long line = 0; document.size() < size; ++line)
    document += "% line " + std::to_string(line) + " of " + title + "\n";
  return document + "showpage\n%%EOF\n";
}

struct SJobResult {
  long open = -1;
  long sends = 0;
  long close = -1;
};

// One job through a driver: open, a page whose text goes out in sends of at most 4,000 bytes, close.
SJobResult PrintThrough(TPSPrinterDriver* driver, const std::string& document) {
  SJobResult result;
  result.open = driver->Open();
  if (result.open != 0) return result;
  driver->OpenPage();
  for (size_t at = 0; at < document.size(); at += 4000) {
    std::string piece = document.substr(at, 4000);
    unsigned long sent = 0;
    if (long error = driver->SendPSBinary(piece.data(), piece.size(), sent)) {
      result.sends = error;
      break;
    }
    ++result.sends;
  }
  driver->ClosePage();
  result.close = driver->Close(0);
  return result;
}

Ref Frame(std::initializer_list<std::pair<const char*, std::string>> slots) {
  RefVar frame(AllocateFrame());
  for (const auto& [tag, value] : slots)
    SetFrameSlot(frame, RefVar(Intern(tag)), RefVar(MakeString(value.c_str())));
  return frame.Get();
}

class NetworkDriverJob : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    if (!ipp_eve_printer::Available()) GTEST_SKIP() << "ippeveprinter is not installed";
    InitObjects();
    HostDNSSDForget();
    HostSetIPPPrinter("");
    for (ipp_eve_printer::IPPEvePrinter& printer : printers_) {
      std::string error;
      ASSERT_TRUE(printer.Start(&error)) << error;
    }
  }
  void TearDown() override {
    gPSPAPNetwork = nullptr;
    HostDNSSDForget();
    ObjectSystemTest::TearDown();
  }
  Bytes Spooled(int printer) {
    Bytes document;
    EXPECT_TRUE(printers_[printer].SpooledDocument(1, &document)) << "printer " << printer;
    return document;
  }
  ipp_eve_printer::IPPEvePrinter printers_[3];
};

TEST_F(NetworkDriverJob, JobsReachThePrinterTheirFrameOrNameNamesWhereverItIsNow) {
  const std::string documents[3] = {Document("first", 100000), Document("second", 60000),
                                    Document("third", 30000)};
  const std::string uris[3] = {printers_[0].URI(), printers_[1].URI(), printers_[2].URI()};
  SJobResult results[3];
  testing::internal::CaptureStdout();
  client_world::RunClient([&](TAppWorld*) {
    RegisterHostIPPService();
    RegisterNetworkPSDrivers();
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    // The printer frame names the printer by its service; the URI it keeps is the first address.
    HostDNSSDInject(("Eve|" + uris[0] + "|ps").c_str());
    PrintConnect connect;
    RefVar printer(Frame({{"name", "Eve"}, {"hostService", "Eve"}, {"hostURI", uris[0]}}));
    RefVar fields(AllocateFrame());
    SetFrameSlot(fields, RefVar(Intern("printer")), printer);
    connect.fields = fields;
    auto* driver =
        static_cast<THostIPPPSDriver*>(NewProtocolFrom<TPSPrinterDriver>(THostIPPPSDriver::kClassInfo));
    driver->connect = &connect;
    results[0] = PrintThrough(driver, documents[0]);
    // The printer moves: the next job looks it up again and goes to its new address.
    HostDNSSDForget();
    HostDNSSDInject(("Eve|" + uris[1] + "|ps").c_str());
    results[1] = PrintThrough(driver, documents[1]);
    static_cast<TProtocol*>(driver)->Delete();
    // The PAP driver's printer by the name part of its name-binding name.
    HostDNSSDForget();
    HostDNSSDInject(("Other|ipp://10.0.0.1/|ps;Hall|" + uris[2] + "|ps").c_str());
    RefVar papPrinter(Frame({{"printerName", "Hall:Pressmere@Local network"}}));
    RefVar papFields(AllocateFrame());
    SetFrameSlot(papFields, RefVar(Intern("printer")), papPrinter);
    PrintConnect papConnect;
    papConnect.fields = papFields;
    auto* pap = static_cast<TPSPAPDriver*>(NewProtocolFrom<TPSPrinterDriver>(TPSPAPDriver::kClassInfo));
    pap->connect = &papConnect;
    results[2] = PrintThrough(pap, documents[2]);
    static_cast<TProtocol*>(pap)->Delete();
    // The world runs in a process of its own: its results are checked here.
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE("job " + std::to_string(k + 1));
      EXPECT_EQ(results[k].open, 0);
      EXPECT_EQ(results[k].sends, static_cast<long>((documents[k].size() + 3999) / 4000));
      EXPECT_EQ(results[k].close, 0);
    }
  });
  const std::string output = testing::internal::GetCapturedStdout();
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE("job " + std::to_string(k + 1));
    const Bytes spooled = Spooled(k);
    EXPECT_EQ(std::string(spooled.begin(), spooled.end()), documents[k]);
  }
  EXPECT_NE(output.find("[host] IPP: the printer answered 200"), std::string::npos) << output;
  // The world's own failures went into the captured output with the rest of what it printed.
  if (HasFailure()) std::printf("%s", output.c_str());
}

}  // namespace
}  // namespace network_drivers_job_test

namespace network_drivers_job_test {
namespace {

// A kernel task that counts its turns until told to stop: a turn every 10 ms of the world's clock.
std::atomic<long> gTurns{0};
std::atomic<bool> gStopCounting{false};

class CountingWorld : public TUTaskWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(*this); }
  void TaskMain() override {
    while (!gStopCounting) {
      ++gTurns;
      Sleep(10 * kMilliseconds);
    }
  }
};

class DNSSDWait : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    HostDNSSDForget();
  }
  void TearDown() override {
    gPSPAPNetwork = nullptr;
    HostDNSSDForget();
    ObjectSystemTest::TearDown();
  }
};

// A job whose printer is looked for on the network gives up the print task's control while the search
// runs: another task goes on meanwhile. The search runs in a network namespace of its own (nothing
// answers there), so no datagram leaves the test.
TEST_F(DNSSDWait, WhileAJobWaitsForASearchAnotherTaskKeepsRunning) {
  client_world::RunClient([](TAppWorld*) {
    if (unshare(CLONE_NEWNET) != 0) {
      std::printf("[test] no network namespace: the search runs where it is\n");
    }
    gTurns = 0;
    gStopCounting = false;
    auto* counter = new CountingWorld;
    KernelCheck(counter->StartTask(0, 0, 0, 4096, 10, AEventCode("CNTR")) == 0, "counting task");
    delete counter;
    // The job's printer: its waits release the world's control.
    auto* job = static_cast<TPSPrinter*>(NewProtocolFrom<TPrinter>(TPSPrinter::kClassInfo));
    RefVar printer(Frame({{"hostService", "Nobody"}}));
    const long before = gTurns;
    char uri[256];
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(HostPrinterFrameURI(printer, uri, sizeof uri, job));
    const auto waited = std::chrono::steady_clock::now() - start;
    // The search took its first phase (1,666 ms; nothing found, so no other); the counting task had its
    // turns meanwhile.
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_GT(gTurns - before, 10);
    gStopCounting = true;
    Sleep(50 * kMilliseconds);
    static_cast<TProtocol*>(job)->Delete();
  });
}

}  // namespace
}  // namespace network_drivers_job_test

namespace network_drivers_job_test {
namespace {

// A band of `rows` rows of 2,400 dots whose every row has ink at its left end.
struct SBand {
  std::vector<uint8_t> bits;
  PixelMap map{};
  explicit SBand(short top, short rows) : bits(static_cast<size_t>(rows) * 300, 0) {
    for (short row = 0; row < rows; ++row)
      bits[static_cast<size_t>(row) * 300] = 0xF0;
    map.baseAddr = bits.data();
    map.rowBytes = 300;
    SetRect(&map.bounds, 0, top, 2400, static_cast<short>(top + rows));
  }
};

// The PCL driver of the "IPP printer (HP PCL)" frame (model 100) sends its page through the IPP comm
// tool: the PCL stream reaches ippeveprinter's spool whole and the close answers the job's result.
TEST_F(NetworkDriverJob, ThePCLDriverOfTheIPPPrinterSendsItsPageOverIPP) {
  const std::string uri = printers_[0].URI();
  testing::internal::CaptureStdout();
  client_world::RunClient([&](TAppWorld*) {
    RegisterHostIPPService();
    gPrinterServiceHook = IPPServiceForPCL;
    gPrinterCloseHook = IPPResultForPCL;
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    auto* driver = static_cast<ThpPCL*>(NewProtocolFrom<TDotPrinterDriver>(ThpPCL::kClassInfo));
    RefVar printer(Frame({{"name", "IPP printer (HP PCL)"}, {"hostURI", uri}}));
    SetFrameSlot(printer, RefVar(Intern("prmodel")), RefVar(MAKEINT(100)));
    RefVar fields(AllocateFrame());
    SetFrameSlot(fields, RefVar(Intern("printer")), printer);
    PrintConnect connect;
    connect.fields = fields;
    connect.paperSize = Intern("letter");
    driver->connect = &connect;
    EXPECT_EQ(driver->Open(), 0);
    EXPECT_EQ(driver->OpenPage(), 0);
    SBand band(0, 50);
    Rect extent{0, 0, 50, 8};
    EXPECT_EQ(driver->ImageBand(&band.map, &extent), 0);
    EXPECT_EQ(driver->ClosePage(), 0);
    EXPECT_EQ(driver->Close(), 0);
    static_cast<TProtocol*>(driver)->Delete();
    gPrinterServiceHook = nullptr;
    gPrinterCloseHook = nullptr;
  });
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("(application/vnd.hp-pcl)"), std::string::npos) << output;
  const Bytes spooled = Spooled(0);
  const std::string stream(spooled.begin(), spooled.end());
  // The stream begins with the universal exit and the reset, and ends with the reset and exit.
  EXPECT_EQ(stream.rfind("\x1b%-12345X\x1b"
                         "E",
                         0),
            0u)
      << stream.size();
  EXPECT_NE(stream.find("\x1b*t300R"), std::string::npos);
  EXPECT_GE(stream.size(), 9u + 2u + 50u);
  if (HasFailure()) std::printf("%s", output.c_str());
}

// The hooks leave other models to the driver's own connection, and a failed close keeps its result.
TEST_F(NetworkDriverJob, ThePCLHooksTakeOnlyTheIPPModelAndKeepAFailedClose) {
  auto* driver = static_cast<ThpPCL*>(NewProtocolFrom<TDotPrinterDriver>(ThpPCL::kClassInfo));
  driver->printerModel = 0;
  TOptionArray options;
  ASSERT_EQ(options.Init(), 0);
  EXPECT_FALSE(IPPServiceForPCL(driver, &options));
  EXPECT_EQ(options.GetArrayCount(), 0);
  EXPECT_EQ(IPPResultForPCL(driver, -16013), -16013);
  driver->printerModel = 100;
  PrintConnect connect;
  driver->connect = &connect;
  HostSetIPPPrinter("ipp://127.0.0.1:9/ipp/print");
  EXPECT_TRUE(IPPServiceForPCL(driver, &options));
  EXPECT_EQ(driver->driverStatus, 0);
  EXPECT_EQ(options.GetArrayCount(), 2);
  // The ticket holds 0, but the close failed: its result stands; a clean close answers the ticket.
  EXPECT_EQ(IPPResultForPCL(driver, kPrintErrSetup), kPrintErrSetup);
  EXPECT_TRUE(IPPServiceForPCL(driver, &options));
  EXPECT_EQ(IPPResultForPCL(driver, 0), 0);
  HostSetIPPPrinter("");
  static_cast<TProtocol*>(driver)->Delete();
}

}  // namespace
}  // namespace network_drivers_job_test

namespace network_drivers_job_test {
namespace {

class AvahiPrinterJob : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    if (!ipp_eve_printer::Available()) GTEST_SKIP() << "ippeveprinter is not installed";
    if (!avahi_namespace::AvahiAvailable()) GTEST_SKIP() << "avahi-daemon is not installed";
    InitObjects();
    HostDNSSDForget();
    HostSetIPPPrinter("");
  }
  void TearDown() override {
    gPSPAPNetwork = nullptr;
    HostDNSSDForget();
    ObjectSystemTest::TearDown();
  }
};

// In a private network: ippeveprinter on 10.77.0.1 (v0), published by avahi on v1 with an address record
// of its host (eve.local); a printer frame that names only its service prints to it, the URI coming from
// the browse.
TEST_F(AvahiPrinterJob, APrinterFrameNamingAnAvahiServicePrintsToThePrinterFoundThatWay) {
  char dirTemplate[] = "/tmp/dnssd-job-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  const std::string document = Document("found", 50000);
  std::string reason;
  const int status = avahi_namespace::InNamespace(
      [&] {
        // The printer's host: eve, on v0 (ippeveprinter listens on both families of its name's addresses).
        std::ofstream(dir + "/etc-hosts") << "127.0.0.1 localhost\n10.77.0.1 eve\nfd77::1 eve\n";
        if (mount((dir + "/etc-hosts").c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            std::system("ip -6 addr add fd77::1/64 dev v0 nodad") != 0) {
          std::ofstream(dir + "/result.txt") << "no host for the printer\n";
          return 4;
        }
        ipp_eve_printer::IPPEvePrinter printer;
        std::string error;
        if (!printer.Start(&error, "eve")) {
          std::ofstream(dir + "/result.txt") << "no printer: " << error << "\n";
          return 3;
        }
        avahi_namespace::Avahi avahi;
        const avahi_namespace::Service eve{"eve",
                                           "Eve Printer",
                                           "_ipp._tcp",
                                           printer.Port(),
                                           {"rp=ipp/print", "pdl=application/postscript"},
                                           "eve.local"};
        if (!avahi.Start(dir, {eve}, "10.77.0.1 eve.local\n")) return 2;
        // Hang detector only: avahi announces its service within a few seconds of starting.
        for (int attempt = 0; attempt < 10 && !HostDNSSDFind("Eve Printer", nullptr); ++attempt) {
          HostDNSSDForget();
          HostDNSSDQueryMDNS(2500);
        }
        // The job's own search finds it again.
        HostDNSSDForget();
        client_world::RunClient([&](TAppWorld*) {
          RegisterHostIPPService();
          RegisterNetworkPSDrivers();
          KernelCheck(InitializeCommManager() == 0, "comm manager");
          PrintConnect connect;
          RefVar frame(Frame({{"name", "Eve Printer"}, {"hostService", "Eve Printer"}}));
          RefVar fields(AllocateFrame());
          SetFrameSlot(fields, RefVar(Intern("printer")), frame);
          connect.fields = fields;
          auto* driver =
              static_cast<THostIPPPSDriver*>(NewProtocolFrom<TPSPrinterDriver>(THostIPPPSDriver::kClassInfo));
          driver->connect = &connect;
          const SJobResult result = PrintThrough(driver, document);
          std::ofstream(dir + "/result.txt")
              << "open " << result.open << " close " << result.close << " uri "
              << (driver->connection != nullptr ? driver->connection->uri : "") << "\n";
          static_cast<TProtocol*>(driver)->Delete();
        });
        Bytes spooled;
        const bool found = printer.SpooledDocument(1, &spooled);
        std::ofstream(dir + "/spooled.txt")
            << (found && std::string(spooled.begin(), spooled.end()) == document);
        return 0;
      },
      &reason);
  if (status == -1) {
    std::system(("rm -rf " + dir).c_str());
    GTEST_SKIP() << reason;
  }
  const std::string result = avahi_namespace::ReadText(dir + "/result.txt");
  const std::string spooled = avahi_namespace::ReadText(dir + "/spooled.txt");
  const std::string avahi = avahi_namespace::ReadText(dir + "/avahi.log");
  EXPECT_EQ(status, 0) << result << avahi;
  EXPECT_EQ(result.substr(0, result.find(" uri ")), "open 0 close 0") << result;
  // The address is eve.local's record, not the responder's (10.77.0.2).
  EXPECT_NE(result.find(" uri ipp://10.77.0.1:"), std::string::npos) << result;
  EXPECT_EQ(spooled, "1");
  std::system(("rm -rf " + dir).c_str());
}

}  // namespace
}  // namespace network_drivers_job_test
