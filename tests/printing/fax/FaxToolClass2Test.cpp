// The fax tool over a class 2 and a class 2.0 modem, in a booted world: the class-one modem tool drives a
// scripted modem on the far side of a pseudo-terminal pair, which answers each AT+F command and plays
// the modem's report lines as such a modem sends them. The page data the tool sends is decoded with
// libspandsp; the pages the modem hands over are made with netpbm's pbmtog3.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "comms/manager/CommManager.h"
#include "comms/modem/ClassOneModem.h"
#include "comms/serial/SerialChipRegistry.h"
#include "printing/fax/FaxOptions.h"
#include "printing/fax/FaxTool.h"
#include "printing/fax/FaxToolCodes.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/printing/fax/FaxTestPages.h"
#include "tests/printing/fax/FaxToolWorld.h"
#include "tests/support/PtySerialChip.h"
#include "tests/support/ScriptedModem.h"
#include "tests/support/WorldPacing.h"

namespace FaxToolClass2Test {
namespace {

using namespace serial_tool_client;
using pty_serial_chip::NewOpenedPtyChip;
using pty_serial_chip::TPtySerialChip;
using scripted_modem::Rule;
using scripted_modem::ScriptedModem;
using namespace fax_tool_world;
using FaxTestPages::Page;

// A modem that offers only class 2 (or class 2.0) and answers the capability queries.
std::vector<Rule> Class2Modem(bool class20) {
  return {{"AT", {"OK"}},
          {"AT&FE0V1", {"OK"}},
          {"ATI4", {"RC96V24AC !!!!", "OK"}},
          {"ATS0=0", {"OK"}},
          {"ATI5", {"OK"}},
          {"AT+FCLASS=?", {class20 ? "0,2.0" : "0,2", "OK"}},
          {"AT+FCLASS=2", {"OK"}},
          {"AT+FCLASS=2.0", {"OK"}},
          {"AT+FCLASS=0", {"OK"}},
          {class20 ? "AT+FCC=?" : "AT+FDCC=?", {"(0,1),(0-5),(0-4),(0-2),(0-2),(0,1),(0),(0-7)", "OK"}},
          {class20 ? "AT+FCR=?" : "AT+FCR=?", {"(0,1)", "OK"}}};
}

std::string Joined(const Strings& all) {
  std::string out;
  for (const std::string& s : all)
    out += s + " | ";
  return out;
}

// The configuration of a class 2 modem (the station's parameters as the scripted modem's capability
// list and the modem tool's enabled modulations give them), then the modem tool's own set-up and dial.
std::vector<Rule> SendingConfiguration(bool class20) {
  if (class20)
    return {{"AT+FAA=0", {"OK"}},      {"AT+FMS=0", {"OK"}},
            {"AT+FLI=\"\"", {"OK"}},   {"AT+FCC=1,5,0,2,0,0,0,0", {"OK"}},
            {"AT+FCR=0", {"OK"}},      {"AT+FBO=0", {"OK"}},
            {"AT+FNR=1,1,1,0", {"OK"}}};
  return {{"AT+FAA=0", {"OK"}},     {"AT+FMINSP=0", {"OK"}},
          {"AT+FLID=\"\"", {"OK"}}, {"AT+FDCC=1,5,0,2,0,0,0,0", {"OK"}},
          {"AT+FCR=0", {"OK"}},     {"AT+FBOR=0", {"OK"}}};
}

// The modem tool's own set-up before it dials or answers.
std::vector<Rule> ModemSetUp() {
  return {{"ATE0&C1S12=12W2&K3&Q6", {"OK"}}, {"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}}, {"ATH0", {"OK"}}};
}

void AddRules(std::vector<Rule>& rules, const std::vector<Rule>& more) {
  rules.insert(rules.end(), more.begin(), more.end());
}

// What a sending session saw: the connect's result and session info, each page's 'fsgp' and 'feom'
// results, and the disconnect's.
struct SendOutcome {
  long connect = 1;
  unsigned long info[5] = {};
  std::vector<long> starts;
  std::vector<long> ends;
  long disconnect = 1;
};
SendOutcome gSent;
std::vector<Page> gPages;
std::vector<bool> gLast;  // the 'feom' last-page byte of each page sent

Page TestPage(unsigned seed) {
  std::mt19937 random(seed);
  return FaxTestPages::RandomPage(random, 216, 24);
}

// Connects, then sends each page of gPages as one band, ending it with gLast's byte, and disconnects.
// A page whose start fails ends the loop.
void SendPages(World& w) {
  gSent = SendOutcome();
  ASSERT_EQ(w.bindResult, 0);
  CallOptions options(true);
  auto* connect = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
  w.client->Drain(4000);
  gSent.connect = ResultOf(connect);
  std::memcpy(gSent.info, &options.Info()->horizontalResolution, sizeof gSent.info);
  if (gSent.connect == 0) {
    Transfers transfers;
    int tries = 0;
    for (size_t k = 0; k < gPages.size(); ++k) {
      TCMOFaxConfigSendBand band;
      band.rowsInBand = gPages[k].size();
      band.bytesPerRow = 216;
      band.leftOffset = 0;
      EXPECT_EQ(Manage(*w.client, &band, "fcsb", kOptionOpSet), 0);
      TCMOFaxStartPage start;
      Manage(*w.client, &start, "fsgp", kOptionOpSet);
      gSent.starts.push_back(static_cast<long>(start.fExtensionError));
      if (start.fExtensionError != 0) break;
      Bytes rows;
      for (const Bytes& row : gPages[k])
        rows.insert(rows.end(), row.begin(), row.end());
      transfers.Put(*w.client, "put", rows);
      w.client->Drain(4000);
      TCMOFaxEndMessage end;
      end.lastPage = gLast[k] ? 1 : 0;
      Manage(*w.client, &end, "feom", kOptionOpSet);
      gSent.ends.push_back(static_cast<long>(end.fExtensionError));
      // A page the remote did not confirm is sent again, at most three times.
      if (static_cast<long>(end.fExtensionError) == kFaxErrPageNotConfirmed && ++tries < 3) {
        --k;
        continue;
      }
      tries = 0;
      if (end.fExtensionError != 0) break;
    }
  }
  auto* disconnect = w.client->Control("disconnect", kCommToolDisconnect);
  w.client->Drain(4000);
  gSent.disconnect = ResultOf(disconnect);
}

// The pages the modem took, decoded.
std::vector<Page> DecodedPages(const ScriptedModem& modem, int* badRows) {
  std::vector<Page> pages;
  *badRows = 0;
  for (const Bytes& frame : modem.Frames()) {
    int bad = 0;
    pages.push_back(FaxTestPages::DecodeWithSpandsp(frame, 1728, &bad));
    *badRows += bad;
  }
  return pages;
}

std::vector<Rule> CallerDialogue(bool class20) {
  std::vector<Rule> rules = Class2Modem(class20);
  AddRules(rules, SendingConfiguration(class20));
  AddRules(rules, ModemSetUp());
  if (class20)
    rules.push_back({"ATDT5551234", {"+FCO", "+FCI: \"REMOTE 1\"", "+FIS:1,5,0,2,0,0,0,0", "OK"}});
  else
    rules.push_back({"ATDT5551234", {"+FCON", "+FCSI: \"REMOTE 1\"", "+FDIS:1,5,0,2,0,0,0,0", "OK"}});
  return rules;
}

// "+FDT" answered with the session and CONNECT, the page taken and answered with `pageEnd`.
Rule PageTransmission(bool class20, bool withSession, std::vector<std::string> pageEnd) {
  Rule rule{"AT+FDT", {}};
  if (withSession) rule.lines.push_back(class20 ? "+FCS:1,5,0,2,0,0,0,0" : "+FDCS:1,5,0,2,0,0,0,0");
  rule.lines.push_back("CONNECT");
  rule.frameAnswers = {pageEnd};
  rule.uses = 1;
  return rule;
}

// Two pages to a class 2 modem: the configuration and the call, "+FDT" with the session report, each
// page's data through the modem (DLE shielded, ended by DLE ETX), "+FET=0" after the first page and
// "+FET=2" after the last, whose hang-up report ends the last page with success.
TEST(FaxToolClass2, ASenderSendsTwoPagesAndEndsWithTheModemsHangUp) {
  std::vector<Rule> rules = CallerDialogue(false);
  rules.push_back(PageTransmission(false, true, {"OK"}));
  rules.push_back({"AT+FET=0", {"+FPTS:1", "OK"}});
  rules.push_back(PageTransmission(false, false, {"OK"}));
  rules.push_back({"AT+FET=2", {"+FPTS:1", "+FHNG:0", "OK"}});
  gPages = {TestPage(1), TestPage(2)};
  gLast = {false, true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, 0);
    EXPECT_EQ(gSent.info[0], 204u);
    EXPECT_EQ(gSent.info[1], 196u);
    EXPECT_EQ(gSent.info[2], 0u);
    EXPECT_EQ(gSent.info[3], 1728u);
    EXPECT_EQ(gSent.info[4], 14400u);
    EXPECT_EQ(gSent.starts, (std::vector<long>{0, 0}));
    EXPECT_EQ(gSent.ends, (std::vector<long>{0, 0})) << "the confirmed last page is a success";
    EXPECT_EQ(gSent.disconnect, 0);
    const Strings commands = w.modem->Commands();
    const Strings expected = {"AT+FAA=0", "AT+FMINSP=0", "AT+FLID=\"\"", "AT+FDCC=1,5,0,2,0,0,0,0",
                              "AT+FCR=0", "AT+FBOR=0"};
    auto first = std::find(commands.begin(), commands.end(), "AT+FAA=0");
    ASSERT_NE(first, commands.end());
    EXPECT_EQ(Strings(first, first + 6), expected) << Joined(commands);
    auto dial = std::find(commands.begin(), commands.end(), "ATDT5551234");
    ASSERT_NE(dial, commands.end());
    EXPECT_EQ(Strings(dial, std::min(dial + 5, commands.end())),
              (Strings{"ATDT5551234", "AT+FDT", "AT+FET=0", "AT+FDT", "AT+FET=2"}))
        << Joined(commands);
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end()) << "no abort";
    int bad = 0;
    const std::vector<Page> pages = DecodedPages(*w.modem, &bad);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(pages[0], gPages[0]);
    EXPECT_EQ(pages[1], gPages[1]);
  });
}

// The same two pages to a class 2.0 modem: each page is ended through the framing option, ',' when
// more follow and '.' after the last; the modem's "+FPS:" and "OK" end each page, its "+FHS:" the call.
TEST(FaxToolClass2, AClass20SenderEndsPagesThroughTheFramingOption) {
  std::vector<Rule> rules = CallerDialogue(true);
  rules.push_back(PageTransmission(true, true, {"+FPS:1,0,0,0,0", "OK"}));
  rules.push_back(PageTransmission(true, false, {"+FPS:1,0,0,0,0", "+FHS:00", "OK"}));
  gPages = {TestPage(3), TestPage(4)};
  gLast = {false, true};
  RunFaxTool(rules,
             [](World& w) {
               SendPages(w);
               EXPECT_EQ(gSent.connect, 0);
               EXPECT_EQ(gSent.info[1], 196u);
               EXPECT_EQ(gSent.ends, (std::vector<long>{0, 0}));
               const Strings commands = w.modem->Commands();
               const Strings expected = {"AT+FAA=0", "AT+FMS=0", "AT+FLI=\"\"",   "AT+FCC=1,5,0,2,0,0,0,0",
                                         "AT+FCR=0", "AT+FBO=0", "AT+FNR=1,1,1,0"};
               auto first = std::find(commands.begin(), commands.end(), "AT+FAA=0");
               ASSERT_NE(first, commands.end());
               EXPECT_EQ(Strings(first, std::min(first + 7, commands.end())), expected) << Joined(commands);
               EXPECT_EQ(w.modem->FrameEnds(), (std::vector<uint8_t>{',', '.'}));
               int bad = 0;
               const std::vector<Page> pages = DecodedPages(*w.modem, &bad);
               ASSERT_EQ(pages.size(), 2u);
               EXPECT_EQ(pages[0], gPages[0]);
               EXPECT_EQ(pages[1], gPages[1]);
             },
             {.class20 = true});
}

// A page answered with status "2" (RTN) ends with -22005 and "+FDT" follows at once: the client sends
// it again, and the second try goes through.
TEST(FaxToolClass2, APageAnsweredTwoIsSentAgain) {
  std::vector<Rule> rules = CallerDialogue(false);
  rules.push_back(PageTransmission(false, true, {"OK"}));
  rules.push_back({"AT+FET=2", {"+FPTS:2", "OK"}, 1});
  rules.push_back(PageTransmission(false, false, {"OK"}));
  rules.push_back({"AT+FET=2", {"+FPTS:1", "+FHNG:0", "OK"}});
  gPages = {TestPage(5)};
  gLast = {true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, 0);
    EXPECT_EQ(gSent.ends, (std::vector<long>{kFaxErrPageNotConfirmed, 0}));
    int bad = 0;
    const std::vector<Page> pages = DecodedPages(*w.modem, &bad);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1], gPages[0]);
  });
}

// The configuration takes "ERROR" to "+FAA=0", "+FMINSP=" and "+FLID=" (older modems lack them), but
// not to "+FDCC=": the connect then ends with -24000 and nothing is dialled.
class FaxToolClass2Configuration : public testing::TestWithParam<bool> {};

TEST_P(FaxToolClass2Configuration, TakesErrorOnlyAtItsFirstThreeSteps) {
  const bool fatal = GetParam();
  std::vector<Rule> rules = Class2Modem(false);
  rules.push_back({"AT+FAA=0", {"ERROR"}});
  rules.push_back({"AT+FMINSP=0", {"ERROR"}});
  rules.push_back({"AT+FLID=\"\"", {"ERROR"}});
  if (fatal) rules.push_back({"AT+FDCC=1,5,0,2,0,0,0,0", {"ERROR"}});
  AddRules(rules, SendingConfiguration(false));
  AddRules(rules, ModemSetUp());
  rules.push_back({"ATDT5551234", {"BUSY"}});
  gPages = {};
  gLast = {};
  RunFaxTool(rules, fatal ? +[](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, kFaxErrModemCommandFailed);
    const Strings commands = w.modem->Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "ATDT5551234"), commands.end());
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FCR=0"), commands.end());
  } : +[](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, -24003) << "configured and dialled";
    const Strings commands = w.modem->Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+FBOR=0"), commands.end());
  });
}

INSTANTIATE_TEST_SUITE_P(ErrorAtFDCC, FaxToolClass2Configuration, testing::Bool());

// A call that ends after dialling, before "+FDT", with "NO CARRIER", "ERROR", "NO DIALTONE" or "BUSY"
// ends the client's connect with the matching modem error (it used to leave the connect waiting).
struct CallEnd {
  const char* report;
  long error;
};
const CallEnd* gCallEnd = nullptr;

class FaxToolClass2CallEnd : public testing::TestWithParam<CallEnd> {};

TEST_P(FaxToolClass2CallEnd, EndsTheConnectWithTheModemError) {
  gCallEnd = &GetParam();
  std::vector<Rule> rules = Class2Modem(false);
  AddRules(rules, SendingConfiguration(false));
  AddRules(rules, ModemSetUp());
  rules.push_back({"ATDT5551234", {"+FCON", "+FCSI: \"REMOTE 1\"", gCallEnd->report}});
  gPages = {TestPage(6)};
  gLast = {true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, gCallEnd->error) << gCallEnd->report;
    const Strings commands = w.modem->Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FDT"), commands.end());
  });
}

INSTANTIATE_TEST_SUITE_P(Reports, FaxToolClass2CallEnd,
                         testing::Values(CallEnd{"NO CARRIER", -24002}, CallEnd{"ERROR", -24005},
                                         CallEnd{"NO DIALTONE", -24001}, CallEnd{"BUSY", -24003}));

// A configuration command the modem never answers times out after 2 seconds: the connect ends with
// -24000 before anything is dialled.
TEST(FaxToolClass2, AConfigurationCommandTimeOutEndsTheConnect) {
  std::vector<Rule> rules = Class2Modem(false);
  rules.push_back({"AT+FDCC=1,5,0,2,0,0,0,0", {}});
  AddRules(rules, SendingConfiguration(false));
  AddRules(rules, ModemSetUp());
  gPages = {};
  gLast = {};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, kFaxErrModemCommandFailed);
    const Strings commands = w.modem->Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FCR=0"), commands.end());
  });
}

// A report that the state does not expect ("ERROR" to "+FDT") aborts with "+FK" and ends the connect
// with -22003.
TEST(FaxToolClass2, AnUnexpectedReportAbortsWithFK) {
  std::vector<Rule> rules = CallerDialogue(false);
  rules.push_back({"AT+FDT", {"ERROR"}});
  rules.push_back({"AT+FK", {"OK"}});
  gPages = {TestPage(7)};
  gLast = {true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, kFaxErrNotSupported);
    const Strings commands = w.modem->Commands();
    auto fdt = std::find(commands.begin(), commands.end(), "AT+FDT");
    ASSERT_NE(fdt, commands.end());
    ASSERT_NE(fdt + 1, commands.end());
    EXPECT_EQ(*(fdt + 1), "AT+FK");
  });
}

// A hang-up report while the connect waits for the session ends it with the hang-up's result (-22005
// for a status other than 0), without "+FK".
TEST(FaxToolClass2, AHangUpReportBeforeTheSessionEndsTheConnect) {
  std::vector<Rule> rules = CallerDialogue(false);
  rules.push_back({"AT+FDT", {"+FHNG:50", "OK"}});
  gPages = {TestPage(8)};
  gLast = {true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, kFaxErrPageNotConfirmed);
    const Strings commands = w.modem->Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end());
  });
}

// A hang-up report with a failing status after "+FET=" ends the page waiting for its result with
// -22005, without "+FK".
TEST(FaxToolClass2, AFailedHangUpAfterThePageEndsItAsNotConfirmed) {
  std::vector<Rule> rules = CallerDialogue(false);
  rules.push_back(PageTransmission(false, true, {"OK"}));
  rules.push_back({"AT+FET=2", {"+FHNG:52", "OK"}});
  gPages = {TestPage(10)};
  gLast = {true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, 0);
    ASSERT_FALSE(gSent.ends.empty());
    EXPECT_EQ(gSent.ends.front(), kFaxErrPageNotConfirmed);
    const Strings commands = w.modem->Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end());
  });
}

// A page as netpbm's pbmtog3 codes it: most significant bit first, as a class 2 modem hands it over, or
// least significant first, as a class 2.0 modem does.
Bytes PbmToG3(const Page& page, bool leastSignificantFirst = false) {
  char dir[] = "/tmp/fax-class2-XXXXXX";
  if (mkdtemp(dir) == nullptr) return {};
  const std::string pbm = std::string(dir) + "/page.pbm";
  const std::string g3 = std::string(dir) + "/page.g3";
  {
    std::ofstream out(pbm, std::ios::binary);
    out << "P4\n1728 " << page.size() << "\n";
    for (const Bytes& row : page)
      out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  Bytes coded;
  const std::string order = leastSignificantFirst ? "-reversebits " : "";
  if (std::system(("pbmtog3 " + order + "'" + pbm + "' > '" + g3 + "' 2>/dev/null").c_str()) == 0) {
    std::ifstream in(g3, std::ios::binary);
    coded.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(pbm.c_str());
  std::remove(g3.c_str());
  rmdir(dir);
  return coded;
}

std::vector<Rule> AnswererDialogue(const Page& page, const std::string& pageStatus) {
  std::vector<Rule> rules = Class2Modem(false);
  AddRules(rules, {{"AT+FAA=0", {"OK"}},
                   {"AT+FMINSP=0", {"OK"}},
                   {"AT+FLID=\"\"", {"OK"}},
                   {"AT+FDCC=1,5,0,2,0,0,0,0", {"OK"}},
                   {"AT+FCR=1", {"OK"}},
                   {"AT+FBOR=0", {"OK"}}});
  AddRules(rules, ModemSetUp());
  rules.push_back({"ATS1?", {"009", "OK"}});
  rules.push_back({"ATA", {"+FCON", "+FTSI: \"SENDER 9\"", "+FDCS:0,5,0,2,0,0,0,0", "OK"}});
  Rule data{"AT+FDR", {"CONNECT"}};
  data.awaitByte = 0x12;  // DC2: the tool is ready for the page
  data.data = scripted_modem::Framed(PbmToG3(page));
  data.after = {"+FPTS:" + pageStatus, "+FET:2", "OK"};
  data.uses = 1;
  rules.push_back(data);
  rules.push_back({"AT+FPTS=1", {"OK"}});
  rules.push_back({"AT+FDR", {"+FHNG:0", "OK"}});
  return rules;
}

// A class 2 modem answers a call and hands over one page (several blocks), bit-reversed as such a
// modem sends it; its
// "+FET:2" makes it the last page. When the modem's page status is the tool's own judgement no
// "+FPTS=" is sent; when it differs the tool's goes to the modem first. "+FDR" then brings the hang-up
// report, which ends the client's confirmation with success and the last-page byte set.
class FaxToolClass2Receive : public testing::TestWithParam<bool> {};

TEST_P(FaxToolClass2Receive, ReceivesOnePageAndConfirmsIt) {
  gPages = {TestPage(9)};
  static bool statusDiffers = false;
  statusDiffers = GetParam();
  RunFaxTool(
      AnswererDialogue(gPages[0], statusDiffers ? "2" : "1"),
      [](World& w) {
        ReceivePage(w, [](World& world) { world.modem->Unsolicited("RING"); });
        EXPECT_EQ(gReceived.listen, 0);
        EXPECT_TRUE(gReceived.pageEnded);
        EXPECT_TRUE(gReceived.rows == gPages[0]) << gReceived.rows.size() << " rows";
        EXPECT_EQ(gReceived.confirm, 0);
        EXPECT_EQ(gReceived.lastPage, 1);
        const Strings commands = w.modem->Commands();
        auto ata = std::find(commands.begin(), commands.end(), "ATA");
        ASSERT_NE(ata, commands.end());
        const Strings expected = statusDiffers ? Strings{"ATA", "AT+FDR", "AT+FPTS=1", "AT+FDR"}
                                               : Strings{"ATA", "AT+FDR", "AT+FDR"};
        EXPECT_EQ(Strings(ata, std::min(ata + static_cast<long>(expected.size()), commands.end())), expected)
            << Joined(commands);
        EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end());
      },
      {.receiving = true});
}

INSTANTIATE_TEST_SUITE_P(PageStatus, FaxToolClass2Receive, testing::Bool());

// With progress events every 8 lines ('fepe'), the received lines are counted from the page's first
// EOL and the latest count waits for the client's event request: code 6, the 24 lines of the page.
TEST(FaxToolClass2, ReceivedLinesAreReportedByTheProgressEventWhenAskedFor) {
  gPages = {TestPage(15)};
  RunFaxTool(AnswererDialogue(gPages[0], "1"),
             [](World& w) {
               TCMOFaxEnableProgressEvent progress;
               progress.interval = 8;
               EXPECT_EQ(Manage(*w.client, &progress, "fepe", kOptionOpSet), 0);
               ReceivePage(w, [](World& world) { world.modem->Unsolicited("RING"); });
               EXPECT_TRUE(gReceived.rows == gPages[0]);
               auto* event = w.client->Send("event", TCommToolControlRequest(), kCommToolGetEventRequestType);
               w.client->Drain(4000);
               const auto* reply = reinterpret_cast<const TCommToolGetEventReply*>(event->reply);
               EXPECT_EQ(reply->fResult, 0);
               EXPECT_EQ(reply->fEventCode, kFaxProgressEvent);
               EXPECT_EQ(reply->fEventValue, 24u);
             },
             {.receiving = true});
}

// A start of page that reaches the tool before the modem's "CONNECT" to "+FDT" (the connect already
// completed at "+FDCS:") waits for it; the page then goes out as usual.
TEST(FaxToolClass2, AStartOfPageBeforeConnectWaitsForIt) {
  std::vector<Rule> rules = CallerDialogue(false);
  Rule transmission{"AT+FDT", {"+FDCS:1,5,0,2,0,0,0,0"}};
  transmission.frameAnswers = {{"OK"}};
  transmission.uses = 1;
  rules.push_back(transmission);
  rules.push_back({"AT+FET=2", {"+FPTS:1", "+FHNG:0", "OK"}});
  gPages = {TestPage(11)};
  RunFaxTool(rules, [](World& w) {
    ASSERT_EQ(w.bindResult, 0);
    CallOptions options(true);
    auto* connect = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
    w.client->Drain(4000);
    ASSERT_EQ(ResultOf(connect), 0);
    TCMOFaxConfigSendBand band;
    band.rowsInBand = gPages[0].size();
    band.bytesPerRow = 216;
    EXPECT_EQ(Manage(*w.client, &band, "fcsb", kOptionOpSet), 0);
    // The start of page, without waiting for its answer.
    TOptionArray array;
    KernelCheck(array.Init() == 0, "array");
    TCMOFaxStartPage start;
    KernelCheck(array.InsertOptionAt(0, &start) == 0, "start option");
    KernelCheck(array.MakeShared(0) == 0, "array shared");
    array.OptionAt(0)->SetOpCode(kOptionOpSet);
    TCommToolOptionMgmtRequest request;
    request.fOpCode = kOptionOpProcess;
    request.fOptions.sharedMemId = array.SharedMemId();
    request.fOptionCount = 1;
    request.fOptionsShared = 1;
    auto* started = w.client->Send("fsgp", request, kCommToolControlRequestType);
    Sleep(3686 * 50);
    EXPECT_FALSE(started->answered) << "the page waits for CONNECT";
    w.modem->Unsolicited("CONNECT");
    w.client->Drain(4000);
    EXPECT_TRUE(started->answered);
    EXPECT_EQ(static_cast<TOptionExtended*>(array.OptionAt(0))->fExtensionError, 0u);
    Transfers transfers;
    Bytes rows;
    for (const Bytes& row : gPages[0])
      rows.insert(rows.end(), row.begin(), row.end());
    transfers.Put(*w.client, "put", rows);
    w.client->Drain(4000);
    TCMOFaxEndMessage end;
    end.lastPage = 1;
    Manage(*w.client, &end, "feom", kOptionOpSet);
    EXPECT_EQ(end.fExtensionError, 0u);
    w.client->Control("disconnect", kCommToolDisconnect);
    w.client->Drain(4000);
    int bad = 0;
    const std::vector<Page> pages = DecodedPages(*w.modem, &bad);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(pages[0], gPages[0]);
  });
}

// A hang-up report while the call is being placed (after "+FCON", before the remote's capabilities)
// ends the connect with the hang-up's result, without "+FK".
TEST(FaxToolClass2, AHangUpReportWhileDiallingEndsTheConnect) {
  std::vector<Rule> rules = Class2Modem(false);
  AddRules(rules, SendingConfiguration(false));
  AddRules(rules, ModemSetUp());
  rules.push_back({"ATDT5551234", {"+FCON", "+FHNG:11", "OK"}});
  gPages = {TestPage(12)};
  gLast = {true};
  RunFaxTool(rules, [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, kFaxErrPageNotConfirmed);
    const Strings commands = w.modem->Commands();
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end());
    EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FDT"), commands.end());
  });
}

// A hang-up report to "+FDR" (the caller sends no page) ends the receiver's get with a failure, and
// nothing more is asked of the modem but the hang-up.
TEST(FaxToolClass2, AHangUpReportToFDREndsTheReceiversPage) {
  gPages = {TestPage(13)};
  std::vector<Rule> rules = AnswererDialogue(gPages[0], "1");
  for (Rule& rule : rules)
    if (rule.command == "AT+FDR") {
      rule = Rule{"AT+FDR", {"+FHNG:70", "OK"}};
      break;
    }
  RunFaxTool(rules,
             [](World& w) {
               ReceivePage(w, [](World& world) { world.modem->Unsolicited("RING"); });
               EXPECT_EQ(gReceived.listen, 0);
               EXPECT_FALSE(gReceived.pageEnded);
               EXPECT_TRUE(gReceived.rows.empty());
               EXPECT_NE(gReceived.confirm, 0);
               const Strings commands = w.modem->Commands();
               EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+FDR"), 1) << Joined(commands);
               EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FK"), commands.end());
             },
             {.receiving = true});
}

// A class 2.0 modem, asked for reversed phase C bit order ("+FBO=1"), answers and hands over one page
// in transmission order, which the tool decodes without reversing it: "+FDR"
// brings "CONNECT" and the page, "+FPS:" and "+FET:2" end it; the tool's judgement is the modem's, so
// no "+FPS=" is sent, and the next "+FDR" brings the hang-up report "+FHS:".
TEST(FaxToolClass2, AClass20ReceiverTakesAPageWithoutBitReversal) {
  gPages = {TestPage(14)};
  std::vector<Rule> rules = Class2Modem(true);
  AddRules(rules, {{"AT+FAA=0", {"OK"}},
                   {"AT+FMS=0", {"OK"}},
                   {"AT+FLI=\"\"", {"OK"}},
                   {"AT+FCC=1,5,0,2,0,0,0,0", {"OK"}},
                   {"AT+FCR=1", {"OK"}},
                   {"AT+FBO=1", {"OK"}},
                   {"AT+FNR=1,1,1,0", {"OK"}}});
  AddRules(rules, ModemSetUp());
  rules.push_back({"ATS1?", {"009", "OK"}});
  rules.push_back({"ATA", {"+FCO", "+FTI: \"SENDER 9\"", "+FCS:0,5,0,2,0,0,0,0", "OK"}});
  Rule data{"AT+FDR", {"CONNECT"}};
  data.awaitByte = 0x12;  // DC2: the tool is ready for the page
  data.data = scripted_modem::Framed(PbmToG3(gPages[0], true));
  data.after = {"+FPS:1,0,0,0,0", "+FET:2", "OK"};
  data.uses = 1;
  rules.push_back(data);
  rules.push_back({"AT+FDR", {"+FHS:00", "OK"}});
  RunFaxTool(
      rules,
      [](World& w) {
        ReceivePage(w, [](World& world) { world.modem->Unsolicited("RING"); });
        EXPECT_EQ(gReceived.listen, 0) << Joined(w.modem->Commands());
        EXPECT_TRUE(gReceived.pageEnded);
        EXPECT_TRUE(gReceived.rows == gPages[0]) << gReceived.rows.size() << " rows";
        EXPECT_EQ(gReceived.confirm, 0);
        EXPECT_EQ(gReceived.lastPage, 1);
        const Strings commands = w.modem->Commands();
        auto ata = std::find(commands.begin(), commands.end(), "ATA");
        ASSERT_NE(ata, commands.end());
        EXPECT_EQ(Strings(ata, std::min(ata + 3, commands.end())), (Strings{"ATA", "AT+FDR", "AT+FDR"}))
            << Joined(commands);
        EXPECT_EQ(std::find(commands.begin(), commands.end(), "AT+FKS"), commands.end());
      },
      {.class20 = true, .receiving = true});
}

}  // namespace
}  // namespace FaxToolClass2Test
