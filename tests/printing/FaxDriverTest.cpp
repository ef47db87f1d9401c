// The fax printer driver: its own logic over a recording fax interface (page tables, margins, bands as
// blank and inked lines, cancelling, page ends, the call's options and dial string), and whole jobs from
// the print view through the dot printer, the driver, the fax tool and the modem tool to a scripted
// class 2 modem. The pages the modem takes are decoded with netpbm's g3topbm and compared, pixel for
// pixel, with the same page printed in one band by the assembling test driver at the fax resolution.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "comms/tools/OptionCatalogue.h"
#include "kernel/AppWorld.h"
#include "kernel/GenericCalls.h"
#include "objects/Symbols.h"
#include "printing/FaxDriver.h"
#include "printing/PrintErrors.h"
#include "tests/printing/AssemblingDriver.h"
#include "tests/printing/fax/FaxToolWorld.h"
#include "tests/printing/fax/SpandspT31Line.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/PrintView.h"
#include "views/core/CommandFrames.h"

namespace fax_driver_test {

using assembling_driver::Page;
using Calls = std::vector<std::string>;

// ----- The driver over a recording interface -----

// Completes every request at once with the answers it is given, and records it.
class TRecordingData : public TFaxDriverData {
 public:
  Calls calls;
  long beginAnswer = 0;
  std::vector<long> endAnswers;
  std::vector<long> bandAnswers;
  void BeginPage(unsigned char) override {
    calls.push_back("begin");
    BeginPageComplete(beginAnswer);
  }
  void EndPage(unsigned char, unsigned char lastPage) override {
    calls.push_back(lastPage != 0 ? "end last" : "end");
    EndPageComplete(Next(endAnswers));
  }
  void PrintBand(unsigned char* bits, unsigned long lines, unsigned long rowBytes, unsigned long leftWhite,
                 unsigned char) override {
    if (bits == nullptr)
      calls.push_back("blank " + std::to_string(lines) + " " + std::to_string(rowBytes));
    else
      calls.push_back("ink " + std::to_string(lines) + " " + std::to_string(rowBytes) + " " +
                      std::to_string(leftWhite) + " row " + std::to_string(bits[0]));
    PrintBandComplete(Next(bandAnswers));
  }
  void CloseSession(unsigned char) override {
    calls.push_back("close");
    CloseSessionComplete(0);
  }
  static long Next(std::vector<long>& answers) {
    if (answers.empty()) return 0;
    const long answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
};

class FaxDriverTest : public ViewFunctionsHostTest {
 protected:
  // A driver whose session is open at the resolutions given.
  TRecordingData* Attach(TFaxDriver& driver, long hRes = 204, long vRes = 98) {
    auto* data = new TRecordingData;
    data->sessionOpen = 1;
    data->hRes = hRes;
    data->vRes = vRes;
    driver.faxInterface = data;
    driver.pageLines = vRes == 196 ? 2050 : 1025;
    return data;
  }
};

TEST_F(FaxDriverTest, ThePageFollowsTheNegotiatedResolutionAndThePaper) {
  struct SCase {
    long vRes;
    const char* paper;
    long pageVRes, width, height;
  };
  for (SCase c : {SCase{98, "letter", 100, 1650, 1025}, SCase{196, "letter", 200, 1650, 2050},
                  SCase{98, "a4", 100, 1596, 1094}, SCase{196, "a4", 200, 1596, 2188}}) {
    SCOPED_TRACE(std::string(c.paper) + " " + std::to_string(c.vRes));
    TFaxDriver driver;
    PrintConnect connect;
    connect.paperSize = Intern(c.paper);
    driver.connect = &connect;
    Attach(driver, 204, c.vRes);
    PrPageInfo info{};
    driver.GetPageInfo(&info);
    EXPECT_EQ(info.hRes, 200 << 16);
    EXPECT_EQ(info.vRes, c.pageVRes << 16);
    EXPECT_EQ(info.pageWidth, c.width);
    EXPECT_EQ(info.pageHeight, c.height);
    EXPECT_EQ(driver.pageLines, c.height);
    driver.Delete();
  }
}

TEST_F(FaxDriverTest, BandsOfTwentyFiveLinesDoubleBufferedAndTrimmed) {
  TFaxDriver driver;
  DotPrinterPrefs prefs{};
  driver.GetBandPrefs(&prefs);
  EXPECT_EQ(prefs.minBandLines, 25);
  EXPECT_EQ(prefs.bandLines, 25);
  EXPECT_EQ(prefs.doubleBuffer, 1);
  EXPECT_EQ(prefs.trimBands, 1);
  EXPECT_EQ(driver.IsProblemResolved(), 1);
  EXPECT_EQ(TFaxDriver::kClassInfo.Version(), 0x00020000u);
}

TEST_F(FaxDriverTest, PagesHaveMarginsOfAQuarterInchOfBlankLines) {
  struct SCase {
    long vRes;
    const char* margin;
  };
  for (SCase c : {SCase{98, "blank 24 0"}, SCase{196, "blank 49 0"}}) {
    TFaxDriver driver;
    TRecordingData* data = Attach(driver, 204, c.vRes);
    driver.driverStatus = 0;
    EXPECT_EQ(driver.OpenPage(), 0);
    EXPECT_EQ(driver.linesSent, c.vRes / 4);
    EXPECT_EQ(driver.ClosePage(), 0);
    EXPECT_EQ(driver.linesSent, -1);
    EXPECT_EQ(data->calls, (Calls{"begin", c.margin, c.margin}));
    driver.Delete();
  }
}

// A band's rows: blank above the extent, the inked rows after hRes / 8 white pixels, blank below; an
// empty extent sends the whole band as blank lines without bits.
TEST_F(FaxDriverTest, ABandIsSentAsBlankAndInkedLines) {
  struct SCase {
    Rect extent;  // top, left, bottom, right
    Calls calls;
  };
  std::vector<uint8_t> bits(25 * 212);
  for (long row = 0; row < 25; ++row)
    bits[static_cast<size_t>(row * 212)] = static_cast<uint8_t>(row);
  const std::vector<SCase> cases = {
      {{50, 0, 75, 1650}, {"ink 25 212 25 row 0"}},
      {{53, 32, 70, 64}, {"blank 3 0", "ink 17 212 25 row 3", "blank 5 0"}},
      {{0, 0, 0, 0}, {"blank 25 0"}},
      {{60, 0, 75, 1650}, {"blank 10 0", "ink 15 212 25 row 10"}},
  };
  for (const SCase& c : cases) {
    TFaxDriver driver;
    TRecordingData* data = Attach(driver);
    driver.linesSent = 0;
    PixelMap band{};
    band.baseAddr = bits.data();
    band.rowBytes = 212;
    band.bounds = Rect{50, 0, 75, 1650};
    EXPECT_EQ(driver.ImageBand(&band, &c.extent), 0);
    EXPECT_EQ(data->calls, c.calls);
    EXPECT_EQ(driver.linesSent, 25);
    driver.Delete();
  }
}

TEST_F(FaxDriverTest, ABandThatFailedStopsTheInkOfThePage) {
  TFaxDriver driver;
  TRecordingData* data = Attach(driver);
  data->bandAnswers = {0, -16005};
  std::vector<uint8_t> bits(25 * 212, 0xFF);
  PixelMap band{};
  band.baseAddr = bits.data();
  band.rowBytes = 212;
  band.bounds = Rect{0, 0, 25, 1650};
  const Rect extent{5, 0, 25, 1650};
  // The blank rows go out and fail; the inked rows are then held back.
  EXPECT_EQ(driver.ImageBand(&band, &band.bounds), 0);
  EXPECT_EQ(driver.ImageBand(&band, &extent), 1);
  EXPECT_EQ(data->calls, (Calls{"ink 25 212 25 row 255", "blank 5 0"}));
  driver.Delete();
}

// Statuses other than 0, cancelled and "send the page again" stop every transfer.
TEST_F(FaxDriverTest, OnlyZeroCancelledAndPageAgainLetLinesGoOut) {
  struct SCase {
    long status;
    bool sends;
  };
  for (SCase c : {SCase{0, true}, SCase{kPrintErrCanceled, true}, SCase{kPrintFaxPageAgain, true},
                  SCase{kPrintErrSetup, false}, SCase{-22003, false}}) {
    SCOPED_TRACE(c.status);
    TFaxDriver driver;
    TRecordingData* data = Attach(driver);
    driver.driverStatus = c.status;
    driver.pageOpen = 1;
    driver.ClosePage();
    Rect empty{0, 0, 0, 0};
    PixelMap band{};
    band.bounds = Rect{0, 0, 25, 1650};
    EXPECT_EQ(driver.ImageBand(&band, &empty), c.status);
    EXPECT_EQ(driver.FaxEndPage(1), c.status);
    EXPECT_EQ(data->calls, c.sends ? (Calls{"blank 24 0", "blank 25 0", "end"}) : Calls{});
    driver.Delete();
  }
}

// A graceful cancel pads the page in progress with up to an inch of blank lines; an immediate one
// sends nothing.
TEST_F(FaxDriverTest, AGracefulCancelPadsThePageWithUpToAnInch) {
  struct SCase {
    long linesSent;
    unsigned char now;
    Calls calls;
  };
  for (const SCase& c : {SCase{100, 0, {"blank 98 0"}}, SCase{1000, 0, {"blank 25 0"}}, SCase{0, 0, {}},
                         SCase{-1, 0, {}}, SCase{100, 1, {}}}) {
    SCOPED_TRACE(c.linesSent);
    TFaxDriver driver;
    TRecordingData* data = Attach(driver);
    driver.linesSent = c.linesSent;
    driver.CancelJob(c.now);
    EXPECT_EQ(driver.driverStatus, kPrintErrCanceled);
    EXPECT_EQ(data->calls, c.calls);
    driver.Delete();
  }
}

// FaxEndPage ends a page with more to follow; the last page is ended by Close, which then closes the
// session. A refused page answers "send the page again" and still lets the page be sent.
TEST_F(FaxDriverTest, PagesEndWithMoreToFollowAndTheLastEndsAtClose) {
  TFaxDriver driver;
  TRecordingData* data = Attach(driver);
  data->endAnswers = {kPrintFaxPageAgain, 0, 0};
  EXPECT_EQ(driver.OpenPage(), 0);
  EXPECT_EQ(driver.ClosePage(), 0);
  EXPECT_EQ(driver.FaxEndPage(1), kPrintFaxPageAgain);
  EXPECT_EQ(driver.OpenPage(), 0) << "the page is begun again";
  EXPECT_EQ(driver.ClosePage(), 0);
  EXPECT_EQ(driver.FaxEndPage(1), 0);
  EXPECT_EQ(driver.OpenPage(), 0);
  EXPECT_EQ(driver.ClosePage(), 0);
  EXPECT_EQ(driver.FaxEndPage(0), 0) << "no page follows: Close ends it";
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(data->calls,
            (Calls{"begin", "blank 24 0", "blank 24 0", "end", "begin", "blank 24 0", "blank 24 0", "end",
                   "begin", "blank 24 0", "blank 24 0", "end last", "close"}));
  driver.Delete();
}

// The last page refused by the receiver: Close answers "send the page again" and keeps the session,
// so that the print view's second try has a session to go to; the next Close ends the call.
TEST_F(FaxDriverTest, ALastPageToSendAgainKeepsTheSessionOpen) {
  TFaxDriver driver;
  TRecordingData* data = Attach(driver);
  data->endAnswers = {kPrintFaxPageAgain, 0};
  EXPECT_EQ(driver.OpenPage(), 0);
  EXPECT_EQ(driver.ClosePage(), 0);
  EXPECT_EQ(driver.FaxEndPage(0), 0);
  EXPECT_EQ(driver.Close(), kPrintFaxPageAgain);
  EXPECT_EQ(driver.OpenPage(), 0);
  EXPECT_EQ(driver.ClosePage(), 0);
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_EQ(data->calls, (Calls{"begin", "blank 24 0", "blank 24 0", "end last", "begin", "blank 24 0",
                                "blank 24 0", "end last", "close"}));
  driver.Delete();
}

// ----- The call's options and number -----

TEST_F(FaxDriverTest, TheCallsOptionsComeFromTheJobsFields) {
  struct SCase {
    const char* fields;
    unsigned long resolution;
    bool manual;
    const char* localId;  // null: no 'flid'
  };
  const SCase cases[] = {
      {"{}", 3, false, nullptr},
      {"{faxResolution: 'normal}", 1, false, nullptr},
      {"{faxResolution: 'fine}", 2, false, nullptr},
      {"{faxResolution: 'superfine}", 2, false, nullptr},
      {"{manualDialing: true, localId: \"My station\"}", 3, true, "My station"},
      {"{localId: \"An identity longer than twenty\"}", 3, false, "An identity longer t"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.fields);
    RefVar fields(Evaluate(c.fields));
    TOptionArray options;
    ASSERT_EQ(options.Init(), 0);
    ASSERT_EQ(MakeFaxCallOptions(&options, fields), 0);
    std::vector<unsigned long> labels;
    for (long k = 0; k < options.GetArrayCount(); ++k)
      labels.push_back(options.OptionAt(k)->Label());
    std::vector<unsigned long> expected = {OptionLabel("fpsu"), OptionLabel("mdo ")};
    if (c.localId != nullptr) expected.push_back(OptionLabel("flid"));
    expected.push_back(OptionLabel("frid"));
    EXPECT_EQ(labels, expected);
    auto* pageSetUp = static_cast<TCMOFaxPageSetUp*>(options.OptionAt(0));
    EXPECT_EQ(pageSetUp->verticalResolution, c.resolution);
    auto* dialing = static_cast<TCMOModemDialing*>(options.OptionAt(1));
    EXPECT_EQ(dialing->manualDial, c.manual ? 1 : 0);
    if (c.manual) {
      EXPECT_EQ(dialing->detectDialTone, 0);
      EXPECT_EQ(dialing->detectBusy, 0);
    }
    if (c.localId != nullptr) {
      auto* identity = static_cast<TCMOFaxLocalId*>(options.OptionAt(2));
      EXPECT_EQ(identity->OpCode(), kOptionOpSetRequired);
      EXPECT_STREQ(identity->id, c.localId);
    }
    EXPECT_EQ(options.OptionAt(options.GetArrayCount() - 1)->OpCode(), kOptionOpGetCurrent);
  }
}

// The number to dial: a single space without one, and never more than 255 characters.
TEST_F(FaxDriverTest, TheDialStringIsASpaceWithoutANumberAndCutAt255) {
  char dial[kFaxDialStringLength + 1];
  EXPECT_EQ(MakeFaxDialString(RefVar(Evaluate("{}")), dial), 1);
  EXPECT_STREQ(dial, " ");
  EXPECT_EQ(MakeFaxDialString(RefVar(Evaluate("{phoneNumber: \"9,555 1234\"}")), dial), 10);
  EXPECT_STREQ(dial, "9,555 1234");
  RefVar longNumber(Evaluate("{phoneNumber: \"\"}"));
  std::string digits;
  for (int k = 0; k < 300; ++k)
    digits += static_cast<char>('0' + k % 10);
  SetFrameSlot(longNumber, RefVar(Intern("phoneNumber")), RefVar(MakeString(digits.c_str())));
  EXPECT_EQ(MakeFaxDialString(longNumber, dial), 255);
  EXPECT_EQ(std::string(dial), digits.substr(0, 255));
}

// ----- Whole jobs through the fax tool to a scripted class 2 modem -----

using scripted_modem::Rule;
using scripted_modem::ScriptedModem;

// The page: a gray view framed in black, a black view and a line of text.
constexpr const char* kPageViews =
    "stepChildren: [{viewClass: 74, viewFlags: 1, viewFormat: 0x253, "
    "viewBounds: {left: 20, top: 20, right: 200, bottom: 120}}, "
    "{viewClass: 74, viewFlags: 1, viewFormat: 0x5, viewBounds: {left: 40, top: 140, right: 200, bottom: "
    "200}}, "
    "{viewClass: 98, viewFlags: 1, text: \"Faxed page\", "
    "viewFont: {family: 'vesk, face: 0, size: 9}, viewBounds: {left: 20, top: 220, right: 220, bottom: "
    "250}}]";

struct SJob {
  bool fine = false;
  bool a4 = false;
  int pages = 1;
};

// A class 2 modem that takes a call to 5551234 (pulse dialled: the test world has no dialing preference) from
// the station "LOCAL ID" (its parameters: the job's resolution, 14400 bit/s, 1728 pixels, A4 length), reports
// the remote "REMOTE 1" and takes pages, each "+FET=" answered with `pageEnds` in turn (the last of them over
// and over).
std::vector<Rule> FaxModem(const SJob& job, const std::vector<Rule>& pageEnds) {
  const std::string vr = job.fine ? "1" : "0";
  const std::string params = vr + ",5,0,2,0,0,0,0";
  std::vector<Rule> rules = {{"AT", {"OK"}},
                             {"AT&FE0V1", {"OK"}},
                             {"ATI4", {"RC96V24AC !!!!", "OK"}},
                             {"ATS0=0", {"OK"}},
                             {"ATI5", {"OK"}},
                             {"AT+FCLASS=?", {"0,2", "OK"}},
                             {"AT+FCLASS=2", {"OK"}},
                             {"AT+FCLASS=0", {"OK"}},
                             {"AT+FDCC=?", {"(0,1),(0-5),(0-4),(0-2),(0-2),(0,1),(0),(0-7)", "OK"}},
                             {"AT+FCR=?", {"(0,1)", "OK"}},
                             {"AT+FAA=0", {"OK"}},
                             {"AT+FMINSP=0", {"OK"}},
                             {"AT+FLID=\"LOCAL ID\"", {"OK"}},
                             {"AT+FDCC=" + vr + ",5,0,0,0,0,0,0", {"OK"}},
                             {"AT+FCR=0", {"OK"}},
                             {"AT+FBOR=0", {"OK"}},
                             {"ATE0&C1S12=12W2&K3&Q6", {"OK"}},
                             {"ATM1L2X4S7=055S8=001S6=004S0=000", {"OK"}},
                             {"ATH0", {"OK"}},
                             {"ATDP5551234", {"+FCON", "+FCSI: \"REMOTE 1\"", "+FDIS:" + params, "OK"}}};
  // The first "+FDT" reports the session; the later ones only connect.
  rules.push_back({"AT+FDT", {"+FDCS:" + params, "CONNECT"}, 1, false, 0, {}, {}, {{"OK"}}});
  rules.push_back({"AT+FDT", {"CONNECT"}, -1, false, 0, {}, {}, {{"OK"}}});
  rules.insert(rules.end(), pageEnds.begin(), pageEnds.end());
  return rules;
}

// The ends of the pages of a job that goes through: "+FET=0" confirmed while pages follow, "+FET=2"
// confirmed with the hang-up after the last.
std::vector<Rule> ConfirmedPages() {
  return {{"AT+FET=0", {"+FPTS:1", "OK"}}, {"AT+FET=2", {"+FPTS:1", "+FHNG:0", "OK"}}};
}

// What the job saw.
struct SJobRun {
  long error = 1;
  std::string remoteId;
};
SJobRun gJob;

class FaxDriverJobTest;
FaxDriverJobTest* gFixture = nullptr;

class FaxDriverJobTest : public ViewFunctionsHostTest {
 public:
  // The fields of a job of `driver`.
  static void SetFields(const SJob& job, const char* driver) {
    Evaluate(
        "vars.log := []; GetRoot().printJobs := {status: nil, "
        "SetStatus: func(s, d) AddArraySlot(vars.log, s), SetPrintProgress: func(p, pct) nil}");
    const std::string fields = std::string("vars.fields := {category: 'printJobs, pageCount: ") +
                               std::to_string(job.pages) + ", printer: {driverName: \"" + driver +
                               "\", imagingName: \"TDotPrinter\"}, printerPageBounds: {orientation: "
                               "'portrait, id: " +
                               (job.a4 ? "'a4" : "'letter") +
                               "}, phoneNumber: \"5551234\", localId: \"LOCAL ID\", "
                               "faxResolution: " +
                               (job.fine ? "'fine" : "'normal") + "}";
    Evaluate(fields.c_str());
  }
  // Prints the page through the print view with the fields of vars.fields.
  void PrintJob() {
    TView* view =
        Open(("{viewClass: 94, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 240, bottom: 320}, "
              "fields: vars.fields, printNextPageScript: func() true, " +
              std::string(kPageViews) + "}")
                 .c_str());
    gPrintView = view;
    RefVar command(MakeCommand(kCmdPrint, view, 0));
    EXPECT_EQ(view->RealDoCommand(command), 1);
    gPrintView = nullptr;
  }
  // The user's cancel of the job being printed.
  static void CancelJob() {
    if (gPrintView == nullptr) return;
    RefVar command(MakeCommand(kCmdCancelPrint, gPrintView, 0));
    gPrintView->RealDoCommand(command);
  }
  static inline TView* gPrintView = nullptr;
  // What the job left in its fields: its error and the remote's identity.
  static void TakeJobResults() {
    gJob.error = Int(Evaluate("vars.fields.error"));
    RefVar remote(Evaluate("vars.fields.remoteId"));
    gJob.remoteId = IsString(remote.Get()) ? PrintEncodedText(remote, -1) : "(none)";
  }

 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    RegisterROMFamilyAsVesk();
    gFixture = this;
  }
  void TearDown() override {
    gFixture = nullptr;
    ViewFunctionsHostTest::TearDown();
  }
};

constexpr unsigned long kTestClass = AEventCode("test");

// The print view's world: its "prnt" event prints the job (the view forks the world, so its events,
// the fax interface's completions among them, are served while the job waits); "quit" ends it.
class FaxPrintApp : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(FaxPrintApp); }
  TForkWorld* MakeFork() override { return new FaxPrintApp; }
  long MainConstructor() override {
    long result = TAppWorld::MainConstructor();
    if (result == 0) gPort = GetMyPort()->GetId();
    return result;
  }
  long PreMain() override {
    (new Handler('p'))->Init(AEventCode("prnt"), kTestClass);
    (new Handler('q'))->Init(AEventCode("quit"), kTestClass);
    (new Handler('c'))->Init(AEventCode("cncl"), kTestClass);
    return 0;
  }
  class Handler : public TAEventHandler {
   public:
    explicit Handler(char kind) : fKind(kind) {}
    void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent*) override {
      if (fKind == 'q') {
        static_cast<TAppWorld*>(GetForkWorld())->AETerminateLoop();
        return;
      }
      if (fKind == 'c') {
        FaxDriverJobTest::CancelJob();
        return;
      }
      gFixture->PrintJob();
      FaxDriverJobTest::TakeJobResults();
      gJobDone = true;
    }
    char fKind;
  };
  static inline unsigned long gPort = 0;
  static inline bool gJobDone = false;
};

long SendToApp(const char (&id)[5], bool wantReply) {
  TUPort port(FaxPrintApp::gPort);
  TAEvent event;
  event.fEventClass = kTestClass;
  event.fEventID = AEventCode(id);
  long result = 0;
  if (wantReply) {
    unsigned long replySize = 0;
    result = port.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &replySize, &event, sizeof event, 1, 0,
                             0, nullptr, 0);
  } else {
    result = port.SendGoo(kLocalOwnMessage, 0, &event, sizeof event, 1);
  }
  port.DetachId();
  return result;
}

// The page printed by the assembling driver at the fax page's geometry, in one band or in the fax
// driver's bands.
Page AssembledPage(const SJob& job, bool oneBand) {
  assembling_driver::Setting setting;
  const long height = job.a4 ? (job.fine ? 2188 : 1094) : (job.fine ? 2050 : 1025);
  const long width = job.a4 ? 1596 : 1650;
  setting.info = PrPageInfo{Fixed{200 << 16}, Fixed{(job.fine ? 200 : 100) << 16},
                            static_cast<int16_t>(height), static_cast<int16_t>(width)};
  setting.prefs = oneBand ? DotPrinterPrefs{25, height, 0, 0} : DotPrinterPrefs{25, 25, 1, 1};
  assembling_driver::gSetting = &setting;
  InitPrintDrivers();
  assembling_driver::TAssemblingDriver::kClassInfo.Register();
  gFixture->PrintJob();
  assembling_driver::gSetting = nullptr;
  return setting.page;
}

// A printed page as the fax lines it becomes: the margins above and below, 25 white pixels before each
// row, 1728 pixels a line.
Page AsFaxLines(const Page& printed, long margin) {
  Page fax;
  fax.Reset(1728, printed.height + 2 * margin);
  for (long y = 0; y < printed.height; ++y)
    for (long x = 0; x < printed.width; ++x)
      fax.pixels[static_cast<size_t>((y + margin) * 1728 + 25 + x)] = printed.At(x, y);
  return fax;
}

// One page of coded fax lines, decoded by netpbm's g3topbm.
Page DecodeWithG3ToPBM(const std::vector<uint8_t>& coded) {
  char in[] = "/tmp/fax-driver-g3-XXXXXX";
  const int fd = mkstemp(in);
  if (fd < 0) return {};
  const bool written = write(fd, coded.data(), coded.size()) == static_cast<ssize_t>(coded.size());
  close(fd);
  if (!written) {
    std::remove(in);
    return {};
  }
  const std::string out = std::string(in) + ".pbm";
  const std::string command = "g3topbm -reversebits " + std::string(in) + " > " + out + " 2>/dev/null";
  Page page;
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(out, std::ios::binary);
    std::stringstream data;
    data << file.rdbuf();
    page = Page::FromPBM(data.str());
  }
  std::remove(in);
  std::remove(out.c_str());
  return page;
}

Page gExpected;
SJob gJobShape;
std::vector<std::string> gCommands;

// Runs the job through the fax line and keeps what the modem took.
void RunJob() {
  gJob = SJobRun();
  gCommands.clear();
  InitPrintDrivers();
  FaxPrintApp app;
  KernelCheck(app.Init(AEventCode("FAXP"), false, 65536) == 0, "print world");
  EXPECT_EQ(SendToApp("prnt", true), 0);
  EXPECT_EQ(SendToApp("quit", false), 0);
}

// The checks of a job that went through: no error, the remote's identity in the fields, every page
// the modem took equal to the expected fax lines, and the modem's commands from the dial on.
void CheckFaxedJob(ScriptedModem& modem, int attempts) {
  std::string all;
  for (const std::string& c : modem.Commands())
    all += c + " | ";
  EXPECT_EQ(gJob.error, -999999) << all;
  EXPECT_EQ(gJob.remoteId, "REMOTE 1");
  const std::vector<std::vector<uint8_t>> frames = modem.Frames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(attempts));
  EXPECT_GT(gExpected.Ink(), 0);
  for (const std::vector<uint8_t>& frame : frames) {
    const Page page = DecodeWithG3ToPBM(frame);
    EXPECT_TRUE(page == gExpected) << page.FirstDifference(gExpected);
  }
  const std::vector<std::string> commands = modem.Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "AT+FLID=\"LOCAL ID\""), commands.end());
  auto dial = std::find(commands.begin(), commands.end(), "ATDP5551234");
  ASSERT_NE(dial, commands.end());
  gCommands.assign(dial, commands.end());
}

// The expected fax lines of the job's page. A letter page (whose device rows map onto whole screen
// rows every 25 lines) is the same printed in one band; an A4 page is compared with the same bands.
void ExpectPage() {
  FaxDriverJobTest::SetFields(gJobShape, "TAssemblingDriver");
  const Page banded = AssembledPage(gJobShape, false);
  if (!gJobShape.a4) {
    const Page oneBand = AssembledPage(gJobShape, true);
    EXPECT_TRUE(oneBand == banded) << oneBand.FirstDifference(banded);
  }
  gExpected = AsFaxLines(banded, gJobShape.fine ? 49 : 24);
  FaxDriverJobTest::SetFields(gJobShape, "TFaxDriver");
}

std::vector<std::string> PageCommands(int pages) {
  std::vector<std::string> expected = {"ATDP5551234"};
  for (int k = 0; k < pages; ++k) {
    expected.push_back("AT+FDT");
    expected.push_back(k + 1 < pages ? "AT+FET=0" : "AT+FET=2");
  }
  return expected;
}

TEST_F(FaxDriverJobTest, APrintJobIsFaxedPixelForPixelWithItsMargins) {
  const SJob jobs[] = {{false, false, 2}, {true, false, 1}, {false, true, 1}, {true, true, 2}};
  for (const SJob& job : jobs) {
    SCOPED_TRACE(std::string(job.fine ? "fine " : "standard ") + (job.a4 ? "A4 " : "letter ") +
                 std::to_string(job.pages));
    gJobShape = job;
    fax_tool_world::RunFaxLine(FaxModem(job, ConfirmedPages()), [](ScriptedModem& modem) {
      ExpectPage();
      RunJob();
      CheckFaxedJob(modem, gJobShape.pages);
      const std::vector<std::string> expected = PageCommands(gJobShape.pages);
      gCommands.resize(std::min(gCommands.size(), expected.size()));
      EXPECT_EQ(gCommands, expected);
    });
  }
}

// The receiver refuses the page once ("+FPTS:2", RTN): the print view prints it again into the same
// session, and the second try goes through.
TEST_F(FaxDriverJobTest, APageTheReceiverRefusesIsPrintedAgain) {
  struct SCase {
    int pages;
    int refused;  // the page (from 0) refused once
  };
  for (SCase c : {SCase{1, 0}, SCase{2, 0}}) {
    SCOPED_TRACE(std::to_string(c.pages) + " pages, page " + std::to_string(c.refused) + " refused");
    gJobShape = SJob{false, false, c.pages};
    const char* command = c.refused + 1 < c.pages ? "AT+FET=0" : "AT+FET=2";
    std::vector<Rule> ends = {{command, {"+FPTS:2", "OK"}, 1}};
    for (const Rule& rule : ConfirmedPages())
      ends.push_back(rule);
    fax_tool_world::RunFaxLine(FaxModem(gJobShape, ends), [](ScriptedModem& modem) {
      ExpectPage();
      RunJob();
      CheckFaxedJob(modem, gJobShape.pages + 1);
    });
  }
}

// The user cancels while the number is being dialled: the driver closes the session at once (the
// dial is killed), the job ends as cancelled and nothing is sent.
TEST_F(FaxDriverJobTest, ACancelWhileDiallingEndsTheJobAtOnce) {
  gJobShape = SJob{};
  std::vector<Rule> rules = FaxModem(gJobShape, ConfirmedPages());
  for (Rule& rule : rules)
    if (rule.command == "ATDP5551234") rule.lines = {};
  fax_tool_world::RunFaxLine(rules, [](ScriptedModem& modem) {
    FaxDriverJobTest::SetFields(gJobShape, "TFaxDriver");
    gJob = SJobRun();
    FaxPrintApp::gJobDone = false;
    InitPrintDrivers();
    FaxPrintApp app;
    KernelCheck(app.Init(AEventCode("FAXP"), false, 65536) == 0, "print world");
    EXPECT_EQ(SendToApp("prnt", false), 0);
    auto dialled = [&modem] {
      const std::vector<std::string> commands = modem.Commands();
      return std::find(commands.begin(), commands.end(), "ATDP5551234") != commands.end();
    };
    // Hang detectors only.
    for (int turn = 0; turn < 2000 && !dialled(); ++turn)
      Sleep(3686 * 10);
    EXPECT_TRUE(dialled());
    EXPECT_EQ(SendToApp("cncl", true), 0);
    for (int turn = 0; turn < 2000 && !FaxPrintApp::gJobDone; ++turn)
      Sleep(3686 * 100);
    EXPECT_TRUE(FaxPrintApp::gJobDone);
    EXPECT_EQ(SendToApp("quit", false), 0);
    EXPECT_EQ(gJob.error, kPrintErrCanceled);
    EXPECT_TRUE(modem.Frames().empty());
    const std::vector<std::string> commands = modem.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "AT+FDT"), 0);
  });
}

// ----- Whole jobs over a class 1 modem to libspandsp's fax machine -----

spandsp_t31::SFarMachine gMachine;
spandsp_t31::TT31Line* gT31 = nullptr;

fax_tool_world::SLine T31Line() {
  return {[](int fd) {
            gT31 = new spandsp_t31::TT31Line(gMachine);
            gT31->Start(fd);
          },
          [] {
            gT31->Stop();
            delete gT31;
            gT31 = nullptr;
          },
          [] { return true; }};
}

// The first page of a TIFF file through netpbm's tifftopnm.
Page ReadTiffWithTiffToPnm(const std::string& path) {
  const std::string out = path + ".pbm";
  Page page;
  if (std::system(("tifftopnm '" + path + "' > '" + out + "' 2>/dev/null").c_str()) == 0) {
    std::ifstream file(out, std::ios::binary);
    std::stringstream data;
    data << file.rdbuf();
    page = Page::FromPBM(data.str());
  }
  std::remove(out.c_str());
  return page;
}

// The print view's job goes through the dot printer, the fax driver, the fax tool and the class-one
// modem tool to libspandsp's T.31 modem and its fax machine, which writes what it takes as a TIFF: its
// first page equals the page the dot printer made, margins and left offset included, and the machine
// took every page; the job's fields learn the machine's identity.
TEST_F(FaxDriverJobTest, APrintJobReachesAFaxMachineOverAClassOneModem) {
  const SJob jobs[] = {{false, false, 2}, {true, true, 1}};
  for (const SJob& job : jobs) {
    SCOPED_TRACE(std::string(job.fine ? "fine " : "standard ") + (job.a4 ? "A4 " : "letter ") +
                 std::to_string(job.pages));
    gJobShape = job;
    gMachine = spandsp_t31::SFarMachine{};
    gMachine.receiveFile = "/tmp/fax-driver-t31-" + std::to_string(getpid()) + ".tif";
    std::remove(gMachine.receiveFile.c_str());
    fax_tool_world::RunFaxLineOn(T31Line(), [] {
      ExpectPage();
      RunJob();
      // Hang detector only: the machine ends its call a few seconds after the tool's DCN.
      for (int turn = 0; turn < 600 && gT31->PhaseE() < 0; ++turn)
        Sleep(3686 * 100);
      EXPECT_EQ(gJob.error, -999999) << "no error";
      EXPECT_EQ(gJob.remoteId, "FAR END");
      EXPECT_EQ(gT31->PhaseE(), T30_ERR_OK);
      EXPECT_EQ(gT31->Pages(), gJobShape.pages);
      const Page received = ReadTiffWithTiffToPnm(gMachine.receiveFile);
      EXPECT_TRUE(received == gExpected) << received.FirstDifference(gExpected);
    });
    std::remove(gMachine.receiveFile.c_str());
  }
}

}  // namespace fax_driver_test
