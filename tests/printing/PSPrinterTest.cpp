// The PostScript printer with a test driver that collects the text and can answer problems: the
// document frame (header, prologs, pages, trailer), the drawing procedures' texts and caches, the
// problem loop and the PAP status texts. Every document the tests make runs in Ghostscript without an
// error, on both of the prologs' language paths (the level-1 path forced by defining LLKem as 1), and
// Ghostscript's text extraction gives back the text drawn.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "graphics/CurveDrawing.h"
#include "graphics/Curves.h"
#include "graphics/Rectangles.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "interpreter/ObjectStartup.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "printing/PSPrinter.h"
#include "printing/PrintErrors.h"
#include "tests/support/views/ViewTestHost.h"
#include "tests/text/ink/InkTestSupport.h"
#include "text/ink/InkWordFont.h"

namespace ps_printer_test {

// The driver's record: what it was sent and what it answers.
struct Collected {
  std::string text;
  std::deque<long> sendAnswers;  // answers of the next sends (then 0); an error sends nothing
  std::deque<long> statuses;     // answers of GetStatus (then 0)
  std::deque<long> opens;        // answers of Open (then 0)
  std::vector<std::string> calls;
};
Collected* gCollected = nullptr;

class TCollectingDriver : public TPSPrinterDriver {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Open() override {
    long answer = 0;
    if (!gCollected->opens.empty()) {
      answer = gCollected->opens.front();
      gCollected->opens.pop_front();
    }
    return Note("Open", answer);
  }
  long Close(unsigned char abort) override { return Note(abort != 0 ? "Close abort" : "Close", 0); }
  long OpenPage() override { return Note("OpenPage", 0); }
  long ClosePage() override { return Note("ClosePage", 0); }
  void CancelJob(unsigned char flag) override { Note(flag != 0 ? "CancelJob now" : "CancelJob", 0); }
  bool IsProblemResolved() override { return false; }
  long GetStatus() override {
    if (gCollected->statuses.empty()) return 0;
    long answer = gCollected->statuses.front();
    gCollected->statuses.pop_front();
    return answer;
  }
  long SendPSText(char* text, unsigned long& sent, unsigned char) override {
    return Send(text, std::strlen(text), sent);
  }
  long RepeatPSPage() override { return 0; }
  long SendPSBinary(char* data, unsigned long length, unsigned long& sent) override {
    return Send(data, length, sent);
  }
  long RecvPSText(char*, unsigned long& length) override {
    length = 0;
    return kPrintErrSetup;
  }

 private:
  long Note(const char* call, long answer) {
    gCollected->calls.push_back(call);
    return answer;
  }
  long Send(const char* data, unsigned long length, unsigned long& sent) {
    if (!gCollected->sendAnswers.empty()) {
      long answer = gCollected->sendAnswers.front();
      gCollected->sendAnswers.pop_front();
      if (answer != 0) {
        sent = 0;
        return answer;
      }
    }
    gCollected->text.append(data, length);
    sent = length;
    return 0;
  }
};
const TClassInfo TCollectingDriver::kClassInfo =
    MakeClassInfo<TCollectingDriver>("TCollectingDriver", "TPSPrinterDriver", kNoCapabilities, 0x00020000);

// The problem slip of the tests: answers from a list (then 0) and counts its calls.
std::deque<long> gProblemAnswers;
std::vector<long> gProblems;
long TestProblemHandler(PrintConnect*, TPSPrinter*, long error, unsigned long interval) {
  EXPECT_EQ(interval, 18432000u);
  gProblems.push_back(error);
  if (gProblemAnswers.empty()) return 0;
  long answer = gProblemAnswers.front();
  gProblemAnswers.pop_front();
  return answer;
}

// Runs a document in Ghostscript; answers its exit status (0: no error) and leaves the output.
int RunGhostscript(const std::string& document, const std::string& device, const std::string& name,
                   std::string* output = nullptr) {
  const std::string base = ::testing::TempDir() + "ps-" + std::to_string(getpid()) + "-" + name;
  {
    std::ofstream out(base + ".ps", std::ios::binary);
    out << document;
  }
  const std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=" + device +
                              " -r300 -sOutputFile=" + base + ".out " + base + ".ps > " + base + ".log 2>&1";
  const int status = std::system(command.c_str());
  if (output != nullptr) {
    std::ifstream in(base + ".out", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    *output = all.str();
  }
  if (status != 0) {
    std::ifstream log(base + ".log");
    std::stringstream all;
    all << log.rdbuf();
    ADD_FAILURE() << all.str();
  }
  std::remove((base + ".ps").c_str());
  std::remove((base + ".out").c_str());
  std::remove((base + ".log").c_str());
  return status;
}

// The document with its language level forced to 1.
std::string ForcedLevel1(const std::string& document) {
  std::string forced = document;
  const std::string definition = "/LLKem /languagelevel where {pop languagelevel} {1} ifelse def";
  const size_t at = forced.find(definition);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) forced.replace(at, definition.size(), "/LLKem 1 def");
  return forced;
}

// A PostScript printer over the collecting driver, on the view test host given as Base.
template <typename Base>
class PSPrinterFixture : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    collected = Collected{};
    gCollected = &collected;
    gProblemAnswers.clear();
    gProblems.clear();
    gPSProblemHandler = TestProblemHandler;
    printer = static_cast<TPSPrinter*>(NewProtocolFrom<TPrinter>(TPSPrinter::kClassInfo));
    printer->status = 0;
    printer->driver =
        static_cast<TPSPrinterDriver*>(NewProtocolFrom<TPSPrinterDriver>(TCollectingDriver::kClassInfo));
    printer->connectRecord = new PrintConnect;
    printer->driver->connect = printer->connectRecord;
    printer->driver->printer = printer;
  }
  void TearDown() override {
    static_cast<TProtocol*>(printer)->Delete();
    gCollected = nullptr;
    Base::TearDown();
  }
  RefVar Fields(const char* title) {
    RefVar fields(AllocateFrame());
    if (title != nullptr) SetFrameSlot(fields, RefVar(Intern("title")), RefVar(MakeString(title)));
    return fields;
  }
  // Opens the job and a page with the printer's port current.
  void OpenJobAndPage(const char* title = "Test") {
    ASSERT_EQ(printer->Open(Fields(title)), 0);
    ASSERT_EQ(printer->OpenPage(), 0);
    saved = GetCurrentPort();
    SetPort(printer->GetPort());
  }
  void ClosePageAndJob() {
    SetPort(saved);
    EXPECT_EQ(printer->ClosePage(), 0);
    EXPECT_EQ(printer->Close(), 0);
  }
  static long Count(const std::string& text, const std::string& what) {
    long n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }
  Collected collected;
  TPSPrinter* printer = nullptr;
  GrafPort* saved = nullptr;
};

class PSPrinterTest : public PSPrinterFixture<ViewTest> {};

TEST(FixedToString, TwoDigitsRoundedAndTheSign) {
  struct Case {
    Fixed value;
    const char* text;
  };
  const Case cases[] = {{-98304, "-1.50"}, {8192, "0.13"},    {7 << 16, "7"}, {98304, "1.50"},
                        {131334, "2.00"},  {-16384, "-0.25"}, {0, "0"},       {-(3 << 16), "-3"}};
  for (const Case& c : cases) {
    char out[32];
    EXPECT_STREQ(TPSPrinter::FixedToString(c.value, out), c.text) << c.value;
  }
}

TEST_F(PSPrinterTest, ADocumentHasItsHeaderPagesAndTrailerInOrderAndRunsInGhostscript) {
  OpenJobAndPage("Report (draft)");
  Rect r{};
  SetRect(&r, 20, 30, 120, 90);
  PaintRect(&r);
  PenSize(2, 2);
  FrameRect(&r);
  SetRect(&r, 150, 30, 250, 130);
  PaintOval(&r);
  FrameOval(&r);
  PaintArc(&r, 45, 90);
  FrameArc(&r, 0, 270);
  SetRect(&r, 20, 150, 200, 220);
  FrameRoundRect(&r, 20, 16);
  PaintRoundRect(&r, 20, 16);
  MoveTo(10, 300);
  LineTo(200, 300);
  LineTo(200, 400);
  LineTo(100, 500);
  LineTo(20, 420);
  RgnHandle rgn = NewRgn();
  RectRgn(rgn, &r);
  PaintRgn(rgn);
  DisposeRgn(rgn);
  ClosePageAndJob();
  const std::string& t = collected.text;
  const char* order[] = {"%!PS-Adobe-3.0\r",
                         "%%Title: Report (draft)\r",
                         "%%Creator: Ded Ude\r",
                         "%%CreationDate: ",
                         "%%Pages: (atend)\r",
                         "%%For: ",
                         "%%EndComments",
                         "%%BeginProlog",
                         "%%EndProlog\r",
                         "%%BeginSetup\r",
                         "; document: Report \\(draft\\)) jn\r",
                         "%%EndSetup\r",
                         "\r\r%%Page: 1 1\r\r",
                         "%%BeginPageSetup\r/pgSave save def\rFlipCTM\r",
                         "30 20 90 120 StdRect fill\r",
                         "2 2 Pen\r",
                         "SclPen\r",
                         "0 360 FrameOval",
                         "FrameOval ",
                         "% --- Regions are not supported\r",
                         "grestore\rpgSave restore\rshowpage\r%%PageTrailer\r",
                         "%%Trailer\r%%Pages: 1\r%%EOF\r"};
  size_t at = 0;
  for (const char* piece : order) {
    const size_t found = t.find(piece, at);
    ASSERT_NE(found, std::string::npos) << piece;
    at = found;
  }
  // The pen is declared once for the like shapes; the clip once for the page.
  EXPECT_EQ(Count(t, "2 2 Pen\r"), 1);
  EXPECT_EQ(Count(t, "PoC\r"), 1);
  EXPECT_EQ(RunGhostscript(t, "pbmraw", "shapes"), 0);
  EXPECT_EQ(RunGhostscript(ForcedLevel1(t), "pbmraw", "shapes-level1"), 0);
  EXPECT_EQ(collected.calls, (std::vector<std::string>{"Open", "OpenPage", "ClosePage", "Close"}));
}

TEST_F(PSPrinterTest, AJobWithoutPagesIsStillADocument) {
  ASSERT_EQ(printer->Open(Fields("Empty")), 0);
  EXPECT_EQ(printer->Close(), 0);
  const std::string& t = collected.text;
  EXPECT_EQ(t.rfind("%!PS-Adobe-3.0\r", 0), 0u);
  EXPECT_NE(t.find("%%EndSetup\r%%Trailer\r%%Pages: 0\r%%EOF\r"), std::string::npos);
  EXPECT_EQ(Count(t, "%%Page:"), 0);
  EXPECT_EQ(RunGhostscript(t, "pbmraw", "empty"), 0);
}

TEST_F(PSPrinterTest, LongTitlesAndUserNamesAreCutSoThatTheJobLineFits) {
  std::string title(99, '(');
  RefVar configuration(AllocateFrame());
  SetFrameSlot(configuration, RefVar(Intern("name")), RefVar(MakeString(std::string(99, '\\').c_str())));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("userConfiguration")), configuration);
  ASSERT_EQ(printer->Open(Fields(title.c_str())), 0);
  EXPECT_EQ(printer->Close(), 0);
  const std::string& t = collected.text;
  EXPECT_NE(t.find("%%Title: " + title + "\r"), std::string::npos);
  const size_t end = t.find(") jn\r");
  ASSERT_NE(end, std::string::npos);
  const size_t start = t.rfind("\r(", end) + 1;
  EXPECT_LT(end + 5 - start, static_cast<size_t>(kPSLineSize));
  // Escapes are never cut in half.
  const std::string jobLine = t.substr(start, end + 5 - start);
  EXPECT_EQ(jobLine.find("\\)"),
            jobLine.find("\\(") == std::string::npos ? std::string::npos : jobLine.find("\\)"));
  EXPECT_EQ(RunGhostscript(t, "pbmraw", "long-title"), 0);
}

TEST_F(PSPrinterTest, OutOfPaperWaitsForTheSlipAndGoesOnWhenResolved) {
  OpenJobAndPage();
  collected.sendAnswers = {kPrintProblemNoPaper};
  collected.statuses = {kPrintProblemNoPaper, 0};
  Rect r{};
  SetRect(&r, 10, 10, 50, 50);
  PaintRect(&r);
  ClosePageAndJob();
  EXPECT_EQ(gProblems, (std::vector<long>{kPrintProblemNoPaper, kPrintProblemNoPaper}));
  EXPECT_EQ(printer->lastProblem, kPrintProblemNoPaper);
  EXPECT_NE(collected.text.find("10 10 50 50 StdRect fill\r"), std::string::npos);
  EXPECT_NE(collected.text.find("%%EOF\r"), std::string::npos);
}

TEST_F(PSPrinterTest, CancelFromTheProblemSlipStopsAllOutput) {
  OpenJobAndPage();
  collected.sendAnswers = {kPrintProblemPaperJam};
  gProblemAnswers = {1};
  Rect r{};
  SetRect(&r, 10, 10, 50, 50);
  PaintRect(&r);
  const size_t before = collected.text.size();
  PaintOval(&r);
  SetPort(saved);
  printer->ClosePage();
  printer->Close();
  EXPECT_TRUE(printer->ProblemIsFatal());
  EXPECT_EQ(collected.text.size(), before);
  EXPECT_EQ(collected.text.find("%%Trailer"), std::string::npos);
  EXPECT_EQ(collected.calls.back(), "Close");
}

TEST_F(PSPrinterTest, AFatalErrorStopsAllOutputAndASoftErrorNeverReplacesIt) {
  OpenJobAndPage();
  collected.sendAnswers = {kPrintErrUnknownState};
  Rect r{};
  SetRect(&r, 10, 10, 50, 50);
  PaintRect(&r);
  const size_t before = collected.text.size();
  PaintOval(&r);
  EXPECT_EQ(collected.text.size(), before);
  printer->SetSoftError(kPrintProblemNoPaper);
  EXPECT_EQ(printer->status, kPrintErrUnknownState);
  SetPort(saved);
  printer->ClosePage();
  printer->Close();
  EXPECT_EQ(collected.calls.back(), "Close abort");
  EXPECT_TRUE(gProblems.empty());
}

TEST(InterpretPAPString, TheTableInItsOrder) {
  struct Case {
    const char* text;
    unsigned char flag;
    long code;
  };
  const Case cases[] = {
      {"%%[ status: busy; PrinterError: out of paper ]%%", 0, kPrintProblemNoPaper},
      {"busy", 1, 0},
      {"busy", 0, kPrintErrBusy},
      {"Error: limitcheck; OffendingCommand: x", 0, kPrintErrPostScript},
      {"status: idle", 0, 7},
      {"status: warming up", 0, 7},
      {"status: PrinterError: cover open", 0, kPrintProblemCoverOpen},
      {"status: PrinterError: paper jam", 0, kPrintProblemPaperJam},
      {"status: PrinterError: no toner", 0, kPrintProblemNoToner},
      {"status: PrinterError: no paper tray", 0, kPrintProblemNoTray},
      {"Flushing: rest of job (to end-of-file) will be ignored", 0, kPrintErrUnknownState},
      {"status: printer resetting", 0, kPrintErrUnknownState},
      {"status: waiting", 0, kPrintErrBusy},
      {"something else", 0, kPrintErrUnknownState},
      // An earlier table entry wins over a later one in the same text.
      {"status: PrinterError: jam while busy", 0, kPrintProblemPaperJam},
  };
  class TStatusDriver : public TPSPAPDriver {
   public:
    long Open() override { return 0; }
    long Close(unsigned char) override { return 0; }
    long GetStatus() override { return 0; }
    long SendPSText(char*, unsigned long&, unsigned char) override { return 0; }
    long SendPSBinary(char*, unsigned long, unsigned long&) override { return 0; }
  } driver;
  driver.status = 7;
  for (const Case& c : cases)
    EXPECT_EQ(driver.InterpretPAPString(c.text, c.flag), c.code) << c.text;
  const unsigned char counted[] = {4, 'b', 'u', 's', 'y'};
  EXPECT_EQ(driver.InterpretPAPStatusString(counted, 0), kPrintErrBusy);
}

}  // namespace ps_printer_test

namespace ps_printer_test {

TEST_F(PSPrinterTest, ALongRunIsSentInEscapedChunksEachCharacterOnce) {
  OpenJobAndPage();
  std::u16string run;
  std::string plain;
  for (int k = 0; k < 300; ++k) {
    const char c = "ab(c)d\\e"[k % 8];
    run += static_cast<char16_t>(c);
    plain += c;
  }
  StyleRecord style;
  style.size = 12 << 16;
  printer->SendPSText("72 100 MvTo\r");
  printer->EmitText(static_cast<long>(run.size()), reinterpret_cast<const UniChar*>(run.data()), &style, 0,
                    0);
  ClosePageAndJob();
  const std::string& t = collected.text;
  std::string shown;
  long chunks = 0;
  for (size_t at = t.find("\r(", t.find("72 100 MvTo")); at != std::string::npos;
       at = t.find("\r(", at + 1)) {
    const size_t end = t.find(") show\r", at);
    ASSERT_NE(end, std::string::npos);
    const std::string escaped = t.substr(at + 2, end - at - 2);
    EXPECT_LE(escaped.size(), 245u);
    for (size_t k = 0; k < escaped.size(); ++k) {
      if (escaped[k] == '\\') ++k;
      shown += escaped[k];
    }
    ++chunks;
  }
  EXPECT_GE(chunks, 2);
  EXPECT_EQ(shown.substr(0, 300), plain);
  EXPECT_EQ(Count(t, " SF\r"), 2) << "the page set-up's font and the text font, once";
  std::string text;
  EXPECT_EQ(RunGhostscript(t, "txtwrite", "chunks", &text), 0);
  EXPECT_NE(text.find("ab(c)d\\e"), std::string::npos) << text;
}

}  // namespace ps_printer_test

namespace ps_printer_test {

TEST_F(PSPrinterTest, LandscapePagesTurnBeforeTheirSetUpAndABusyPrinterIsAskedAgain) {
  collected.opens = {kPrintErrBusy, kPrintErrBusy};
  ASSERT_EQ(printer->Open(Fields("Wide")), 0);
  EXPECT_EQ(std::count(collected.calls.begin(), collected.calls.end(), "Open"), 3);
  saved = GetCurrentPort();
  for (int page = 0; page < 2; ++page) {
    printer->SetPortraitOrientation(0);
    ASSERT_EQ(printer->OpenPage(), 0);
    SetPort(printer->GetPort());
    Rect r{};
    SetRect(&r, 40, 40, 300, 120);
    PaintRect(&r);
    SetPort(saved);
    EXPECT_EQ(printer->ClosePage(), 0);
  }
  EXPECT_EQ(printer->Close(), 0);
  const std::string& t = collected.text;
  EXPECT_EQ(Count(t, " 90 rotate\r%%BeginPageSetup\r"), 2);
  EXPECT_NE(t.find("%%Page: 2 2\r"), std::string::npos);
  EXPECT_NE(t.find("%%Pages: 2\r"), std::string::npos);
  EXPECT_EQ(RunGhostscript(t, "pbmraw", "landscape"), 0);
}

TEST_F(PSPrinterTest, EveryFontEntryAndFaceIsReencodedExceptSymbolFontsAndOverlongNames) {
  RefVar fonts(
      Evaluate("{systempsfont: {normal: \"Helvetica\", bold: \"Helvetica-Bold\"}, "
               "times: {normal: \"Times-Roman\", bold: \"Times-Bold\", italic: \"Times-Italic\", "
               "bolditalic: \"Times-BoldItalic\"}, symbol: {normal: \"Symbol\", prencoding: 6}}"));
  SetFrameSlot(fonts, RefVar(Intern("huge")), RefVar(AllocateFrame()));
  RefVar huge(GetFrameSlotRef(fonts.Get(), Intern("huge")));
  SetFrameSlot(huge, RefVar(Intern("normal")), RefVar(MakeString(std::string(300, 'N').c_str())));
  SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("psfonts")), fonts);
  ASSERT_EQ(printer->Open(Fields("Fonts")), 0);
  ASSERT_EQ(printer->OpenPage(), 0);
  // A family frame without a psname is its own entry; one without the bold face falls back to normal.
  RefVar family(Evaluate("{normal: \"Courier\"}"));
  printer->currentFamily = family.Get();
  printer->currentSize = 10 << 16;
  printer->currentFace = 1;
  printer->DoSelectFont(1);
  printer->currentFamily = NILREF;
  printer->currentFace = 2;
  printer->DoSelectFont(1);
  SetPort(GetCurrentPort());
  EXPECT_EQ(printer->ClosePage(), 0);
  EXPECT_EQ(printer->Close(), 0);
  const std::string& t = collected.text;
  EXPECT_EQ(Count(t, "EncodeFont\r"), 6);
  EXPECT_NE(
      t.find("/Helvetica-Brix /Helvetica EncodeFont\r/Helvetica-Bold-Brix /Helvetica-Bold EncodeFont\r"),
      std::string::npos);
  EXPECT_NE(t.find("/Times-BoldItalic-Brix /Times-BoldItalic EncodeFont\r"), std::string::npos);
  EXPECT_EQ(t.find("/Symbol-Brix"), std::string::npos);
  EXPECT_EQ(t.find("NNNN"), std::string::npos);
  EXPECT_NE(t.find("/Courier-Brix 10 SF\r"), std::string::npos);
  EXPECT_NE(t.find("/Helvetica-Brix 10 SF\r"), std::string::npos)
      << "italic falls back to the entry's normal";
  EXPECT_EQ(RunGhostscript(t, "pbmraw", "fonts"), 0);
}

}  // namespace ps_printer_test

namespace ps_printer_test {

// A paths record of one path through `points`, all on the curve.
paths** OnePath(const std::vector<FPoint>& points) {
  const Size size = static_cast<Size>(sizeof(int32_t) * 3 + sizeof(FPoint) * points.size());
  auto** record = reinterpret_cast<paths**>(NewHandleClear(size));
  auto* words = reinterpret_cast<int32_t*>(*record);
  words[0] = 1;
  words[1] = static_cast<int32_t>(points.size());
  words[2] = 0;
  std::memcpy(words + 3, points.data(), sizeof(FPoint) * points.size());
  return record;
}

TEST_F(PSPrinterTest, PathsAreWalkedIntoLinesAndAnEmptyPathIsADot) {
  OpenJobAndPage();
  auto f = [](long v) { return static_cast<Fixed>(v << 16); };
  paths** square =
      OnePath({{f(100), f(100)}, {f(200), f(100)}, {f(200), f(200)}, {f(100), f(200)}, {f(100), f(100)}});
  paths** dot = OnePath({{f(50), f(60)}});
  PenSize(2, 2);
  FramePaths(square);
  PaintPaths(square);
  FramePaths(dot);
  DisposHandle(reinterpret_cast<Handle>(square));
  DisposHandle(reinterpret_cast<Handle>(dot));
  ClosePageAndJob();
  const std::string& t = collected.text;
  EXPECT_NE(t.find("CLW 2.25 SLW newpath\r101 101 MvTo 201 101 LnTo 201 201 LnTo 101 201 LnTo 101 101 LnTo "
                   "\rCP\rstroke\rSLW\r"),
            std::string::npos);
  EXPECT_NE(t.find("newpath\r100 100 MvTo 200 100 LnTo 200 200 LnTo 100 200 LnTo 100 100 LnTo \rCP\rfill\r"),
            std::string::npos);
  EXPECT_NE(t.find("newpath\r50 61 MvTo 2 0 RLnTo \rstroke\r"), std::string::npos);
  EXPECT_EQ(RunGhostscript(t, "pbmraw", "paths"), 0);
}

}  // namespace ps_printer_test

namespace ps_printer_test {

// With the ROM's objects: the system's character set, and the globals made from the ROM's template.
class PSPrinterBootedTest : public PSPrinterTest {
 protected:
  bool Booted() const override { return true; }
  void SetUp() override {
    PSPrinterTest::SetUp();
    InitScriptGlobals();
  }
};

TEST_F(PSPrinterBootedTest, TheROMsFontTableIsReencodedAndTextWithoutAFamilyUsesItsSystemFont) {
  OpenJobAndPage();
  StyleRecord style;
  style.size = 12 << 16;
  style.face = 1;
  const std::u16string word = u"Print";
  printer->SendPSText("72 100 MvTo\r");
  printer->EmitText(5, reinterpret_cast<const UniChar*>(word.data()), &style, 0, 0);
  ClosePageAndJob();
  const std::string& t = collected.text;
  EXPECT_NE(t.find("/Times-Roman-Brix /Times-Roman EncodeFont\r"), std::string::npos);
  EXPECT_NE(t.find("/Courier-BoldOblique-Brix /Courier-BoldOblique EncodeFont\r"), std::string::npos);
  EXPECT_EQ(t.find("/Symbol-Brix"), std::string::npos);
  EXPECT_NE(t.find("/Helvetica-Bold-Brix 12 SF\r(Print) show\r"), std::string::npos);
  std::string text;
  EXPECT_EQ(RunGhostscript(t, "txtwrite", "rom-fonts", &text), 0);
  EXPECT_NE(text.find("Print"), std::string::npos) << text;
}

TEST_F(PSPrinterBootedTest, ALessequalInsideTextSwitchesToTheSymbolFontAndBack) {
  OpenJobAndPage();
  StyleRecord style;
  style.size = 12 << 16;
  printer->SendPSText("72 100 MvTo\r");
  const std::u16string mixed = u"a\u2264b";
  printer->EmitText(3, reinterpret_cast<const UniChar*>(mixed.data()), &style, 0, 0);
  ClosePageAndJob();
  const std::string& t = collected.text;
  const size_t at = t.find("72 100 MvTo\r");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(
      t.substr(at, t.find("grestore", at) - at),
      "72 100 MvTo\r/Helvetica-Brix 12 SF\r(a) show\r/Symbol 12 SF\r(\xA3) show\r/Helvetica-Brix 12 SF\r(b) "
      "show\r");
  // The header re-encodes every entry of the ROM's table but the symbol font's.
  EXPECT_NE(t.find("/Times-Roman-Brix /Times-Roman EncodeFont\r"), std::string::npos);
  EXPECT_NE(t.find("/Courier-BoldOblique-Brix /Courier-BoldOblique EncodeFont\r"), std::string::npos);
  EXPECT_EQ(t.find("/Symbol-Brix"), std::string::npos);
  std::string text;
  EXPECT_EQ(RunGhostscript(t, "txtwrite", "symbol", &text), 0);
  EXPECT_NE(text.find("a\u2264b"), std::string::npos) << text;
}

// Text is sent in the character set of the fonts' re-encoding vector, whatever the host's 8-bit
// encoding: accented letters in the text font at their places there, a character the set lacks as its
// bullet, and Ghostscript gives the letters back.
TEST_F(PSPrinterBootedTest, LettersAboveASCIIGoOutAtTheirPlacesInTheReencodedFonts) {
  OpenJobAndPage();
  StyleRecord style;
  style.size = 12 << 16;
  printer->SendPSText("72 100 MvTo\r");
  const std::u16string mixed = u"\u00C5t\u00E9 \u00F1o\u00EB\u00DF\u20AC";
  printer->EmitText(static_cast<long>(mixed.size()), reinterpret_cast<const UniChar*>(mixed.data()), &style,
                    0, 0);
  ClosePageAndJob();
  const std::string& t = collected.text;
  EXPECT_NE(t.find("/Helvetica-Brix 12 SF\r(\x81t\x8E \x96o\x91\xA7\xA5) show\r"), std::string::npos) << t;
  std::string text;
  EXPECT_EQ(RunGhostscript(t, "txtwrite", "letters", &text), 0);
  EXPECT_NE(text.find("\u00C5t\u00E9 \u00F1o\u00EB\u00DF"), std::string::npos) << text;
}

}  // namespace ps_printer_test

namespace ps_printer_test {

// With the ink world (the ROM's code books, the ink codec and the ink-word font): an ink word in a text
// run is drawn as its glyph, whose ink arrives as paths.
class PSPrinterInkTest : public PSPrinterFixture<ink_test_support::InkTest> {
 protected:
  // A small "w" and "l" written as an ink word of font size 14 at scale 1.0.
  static Ref Word() {
    TStroke** strokes = ink_test_support::MakeStrokes(
        {{{4, 12}, {7, 24}, {10, 14}, {13, 24}, {16, 12}}, {{21, 2}, {21, 24}, {24, 24}}});
    RefVar word(TStrokesToInkWord(strokes, nullptr));
    DisposeTStrokes(strokes);
    InkWordInfo info;
    GetInkWordInfo(word, &info);
    PackedInkWordInfo packed;
    PackInkWordInfo(&packed, static_cast<long>(info.origWidth), static_cast<long>(info.origAscent),
                    static_cast<long>(info.origDescent), 8, 0x10000, 0, 1);
    SetPackedInkWordInfo(word, &packed);
    return word.Get();
  }
  // Draws "a", the ink word in gray and "b" as one text object of three runs, then frames a rectangle
  // with the given pen.
  void DrawTextWithInkWord(const RefVar& word, short pen) {
    StyleRecord text{};
    text.size = 12 << 16;
    StyleRecord ink{};
    ink.family = word.Get();
    ink.size = 14 << 16;
    ink.pattern = MakeSimplePattern(0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55);
    StyleRecord* styles[3] = {&text, &ink, &text};
    const UniChar chars[] = {'a', 0xF701, 'b', 0};
    const int16_t runs[] = {1, 1, 1};
    const FPoint origin{72 << 16, 100 << 16};
    TextOptions options{};
    const long h = NewText(chars, 3, styles, runs, &origin, &options);
    DrawTextObj(h);
    DisposeText(h);
    DisposePattern(ink.pattern);
    PenSize(pen, pen);
    const Rect box{200, 72, 240, 140};
    FrameRect(&box);
    PenNormal();
  }
};

// The black pixels of a 300-dpi PBM page, as a set of offsets, and their bounding box.
struct Ink {
  long width = 0;
  std::vector<uint8_t> black;
  bool At(long x, long y) const { return black[static_cast<size_t>(y * width + x)] != 0; }
};
Ink ReadPBM(const std::string& pbm) {
  Ink ink;
  std::istringstream in(pbm);
  // The header's three fields, each perhaps after comment lines (Ghostscript names itself in one).
  auto field = [&in] {
    std::string word;
    while (in >> word && word[0] == '#')
      std::getline(in, word);
    return word;
  };
  field();
  ink.width = std::stol(field());
  const long height = std::stol(field());
  in.get();
  const long rowBytes = (ink.width + 7) / 8;
  ink.black.assign(static_cast<size_t>(ink.width * height), 0);
  for (long y = 0; y < height; ++y) {
    std::string row(static_cast<size_t>(rowBytes), '\0');
    in.read(row.data(), rowBytes);
    for (long x = 0; x < ink.width; ++x)
      ink.black[static_cast<size_t>(y * ink.width + x)] =
          (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1;
  }
  return ink;
}

TEST_F(PSPrinterInkTest, AnInkWordInTextIsDrawnAsItsGlyphsPathsAndTheTextGoesOnAfterIt) {
  RefVar word(Word());
  TInkWordGlyph glyph(word, 14, 0);
  ASSERT_TRUE(glyph.Valid());
  OpenJobAndPage();
  DrawTextWithInkWord(word, 2);
  ClosePageAndJob();
  const std::string& t = collected.text;
  const std::string open = "gsave CurPt " + std::to_string(glyph.Ascent()) + " sub translate\r";
  const std::string close = "grestore \rCurPt MvTo " + std::to_string(glyph.Advance()) + " 0 rmoveto\r";
  const size_t begin = t.find(open);
  ASSERT_NE(begin, std::string::npos) << t;
  const size_t end = t.find(close, begin);
  ASSERT_NE(end, std::string::npos) << t;
  const std::string drawn = t.substr(begin + open.size(), end - begin - open.size());
  // The ink goes out as stroked paths, one a stroke of the word.
  EXPECT_EQ(Count(drawn, "newpath\r"), 2) << drawn;
  EXPECT_EQ(Count(drawn, "stroke\r"), 2) << drawn;
  EXPECT_GT(Count(drawn, "LnTo"), 20) << drawn;
  // The run's gray is set before the glyph, whose black pen sets black inside it; the grestore puts the
  // gray back, so the black "b" after it sets black again.
  EXPECT_EQ(t.substr(begin - 18, 18), "32 64 div setgray\r");
  EXPECT_NE(drawn.find("0 64 div setgray\r"), std::string::npos) << drawn;
  EXPECT_EQ(t.substr(end + close.size(), 25), "0 64 div setgray\r(b) show") << t.substr(end);
  // The text goes on after the glyph in its own font.
  EXPECT_LT(t.find("(a) show\r"), begin);
  EXPECT_GT(t.find("(b) show\r"), end);

  // Rendered at 300 dpi, the glyph's ink lies within its box: from the pen point less the ascent to the
  // descent below the baseline, and within the advance after the "a". Without the glyph's block the
  // page has none of that ink.
  std::string withInk;
  ASSERT_EQ(RunGhostscript(t, "pbmraw", "ink-word", &withInk), 0);
  std::string without = t;
  without.erase(begin + open.size(), end - begin - open.size());
  std::string withoutInk;
  ASSERT_EQ(RunGhostscript(without, "pbmraw", "ink-word-none", &withoutInk), 0);
  const Ink a = ReadPBM(withInk);
  const Ink b = ReadPBM(withoutInk);
  ASSERT_EQ(a.black.size(), b.black.size());
  long left = 1 << 30, right = -1, top = 1 << 30, bottom = -1, added = 0;
  for (long k = 0; k < static_cast<long>(a.black.size()); ++k) {
    if (a.black[static_cast<size_t>(k)] == b.black[static_cast<size_t>(k)]) continue;
    const long x = k % a.width, y = k / a.width;
    ++added;
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  EXPECT_GT(added, 100);
  // In points: the strokes span 20 by 22 points (x 4 to 24, y 2 to 24 of the word's own ink), drawn
  // unscaled at its own size with a pen of 2.25 points; a point and a half of tolerance for the ends of
  // the strokes and the rasteriser.
  const double points = 300.0 / 72.0;
  const double width = static_cast<double>(right - left + 1) / points;
  const double height = static_cast<double>(bottom - top + 1) / points;
  EXPECT_NEAR(width, 20 + 2.25, 1.5) << width;
  EXPECT_NEAR(height, 22 + 2.25, 1.5) << height;
  EXPECT_LE(width, static_cast<double>(glyph.Advance()));
  EXPECT_LE(height, static_cast<double>(glyph.Ascent() + glyph.Descent()));
}

}  // namespace ps_printer_test
