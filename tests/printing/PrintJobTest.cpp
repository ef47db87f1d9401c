// Print jobs end to end in a booted world with the view system: the print view makes the dot printer
// by name (registered by InitPrintDrivers) with the assembling test driver, and draws a page of views
// made from script templates into the printer's port band by band; the assembled page is checked
// where the views are and blank elsewhere. Also the protocol's failures: a busy connection, a cancel
// during a band, an exception inside a page, and a driver of version 1.
#include <gtest/gtest.h>

#include <string>

#include "base/ClassRegistry.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextObjects.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "printing/PrintErrors.h"
#include "tests/printing/AssemblingDriver.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/PrintView.h"
#include "views/core/CommandFrames.h"

namespace print_job_test {

using namespace assembling_driver;

// The page: a gray view framed two pixels wide in black, a black view and a line of text, at screen
// coordinates inside the test screen.
constexpr const char* kPageViews =
    "stepChildren: [{viewClass: 74, viewFlags: 1, viewFormat: 0x253, "
    "viewBounds: {left: 20, top: 20, right: 200, bottom: 120}}, "
    "{viewClass: 74, viewFlags: 1, viewFormat: 0x5, viewBounds: {left: 40, top: 140, right: 200, bottom: "
    "200}}, "
    "{viewClass: 98, viewFlags: 1, text: \"Printed page\", "
    "viewFont: {family: 'vesk, face: 0, size: 9}, viewBounds: {left: 20, top: 220, right: 220, bottom: "
    "250}}]";

// The ink of a device rectangle of a page, as a fraction.
double InkIn(const Page& page, long left, long top, long right, long bottom) {
  long ink = 0;
  for (long y = top; y < bottom; ++y)
    for (long x = left; x < right; ++x)
      ink += page.At(x, y);
  return static_cast<double>(ink) / static_cast<double>((right - left) * (bottom - top));
}

class PrintJobTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    RegisterROMFamilyAsVesk();
    Evaluate(
        "vars.log := []; GetRoot().printJobs := {status: nil, "
        "SetStatus: func(s, d) AddArraySlot(vars.log, s), "
        "SetPrintProgress: func(p, pct) nil}; "
        "vars.fields := {category: 'printJobs, pageCount: 1, "
        "printer: {driverName: \"TAssemblingDriver\", imagingName: \"TDotPrinter\"}, "
        "printerPageBounds: {orientation: 'portrait}}");
  }
  // Runs a print job of the page in the booted world; `check` sees the driver's record and the job's
  // error there.
  void Job(const std::string& slots, const std::function<void(Setting&)>& prepare,
           const std::function<void(Setting&, long)>& check) {
    EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
      InitPrintDrivers();
      TAssemblingDriver::kClassInfo.Register();
      TAssemblingDriver1::kClassInfo.Register();
      Setting setting;
      setting.prefs = DotPrinterPrefs{25, 400, 1, 1};
      gSetting = &setting;
      prepare(setting);
      TView* view =
          Open(("{viewClass: 94, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 240, bottom: 320}, "
                "fields: vars.fields, printNextPageScript: func() true, " +
                slots + "}")
                   .c_str());
      RefVar command(MakeCommand(kCmdPrint, view, 0));
      EXPECT_EQ(view->RealDoCommand(command), 1);
      check(setting, Int(Evaluate("vars.fields.error")));
      gSetting = nullptr;
    })));
  }
  static long Count(const Setting& s, const std::string& call) {
    return static_cast<long>(std::count(s.calls.begin(), s.calls.end(), call));
  }
};

TEST_F(PrintJobTest, TheDotPrinterIsRegisteredByName) {
  EXPECT_TRUE(WorldPassed(RunBootedTest([&] {
    InitPrintDrivers();
    EXPECT_EQ(TDotPrinter::kClassInfo.Version(), 0x00020000u);
    TProtocol* printer = NewByName("TPrinter", "TDotPrinter");
    ASSERT_NE(printer, nullptr);
    auto* dot = static_cast<TPrinter*>(printer);
    // No such driver: the printer stays without one.
    EXPECT_EQ(dot->Constructor(const_cast<char*>("TNoSuchDriver")), kPrintErrNoDriver);
    dot->Delete();
  })));
}

TEST_F(PrintJobTest, AScriptPageIsPrintedWhereItsViewsAre) {
  Job(
      kPageViews, [](Setting&) {},
      [](Setting& s, long error) {
        EXPECT_EQ(error, -999999);  // no error: the slot is nil
        const Page& page = s.page;
        ASSERT_EQ(page.width, 2400);
        ASSERT_EQ(page.height, 3150);
        // The black view: screen 40..200 x 140..200 is device 167..833 x 583..833.
        EXPECT_EQ(InkIn(page, 170, 590, 830, 830), 1.0);
        // The gray view's inside is about half inked; its black frame is solid.
        const double gray = InkIn(page, 100, 100, 800, 480);
        EXPECT_GT(gray, 0.3);
        EXPECT_LT(gray, 0.7);
        EXPECT_EQ(InkIn(page, 76, 100, 82, 480), 1.0);
        // The text has ink in its view (screen 20..220 x 220..250), and nothing is printed between or
        // beyond the views.
        EXPECT_GT(InkIn(page, 84, 917, 917, 1042), 0.01);
        EXPECT_EQ(InkIn(page, 0, 833, 2400, 917), 0.0);
        EXPECT_EQ(InkIn(page, 0, 510, 2400, 575), 0.0);
        EXPECT_EQ(InkIn(page, 0, 1060, 2400, 3150), 0.0);
        EXPECT_EQ(InkIn(page, 1000, 0, 2400, 3150), 0.0);
        EXPECT_EQ(s.calls.front(), "Open");
        EXPECT_EQ(Count(s, "OpenPage"), 1);
        EXPECT_EQ(Count(s, "ClosePage"), 1);
        EXPECT_EQ(Count(s, "FaxEndPage 0"), 1);
        EXPECT_EQ(s.calls.back(), "Close");
        EXPECT_EQ(s.bands, 8);
      });
}

TEST_F(PrintJobTest, ALandscapePageIsTurned) {
  Evaluate("vars.fields.printerPageBounds.orientation := 'landscape");
  Job(
      kPageViews, [](Setting&) {},
      [](Setting& s, long error) {
        EXPECT_EQ(error, -999999);
        const Page& page = s.page;
        ASSERT_EQ(page.width, 2400);
        // The black view at landscape x 167..833, y 583..833 lies at physical rows 167..833 and
        // columns 2400 - 833 .. 2400 - 583.
        EXPECT_EQ(InkIn(page, 1570, 170, 1815, 830), 1.0);
        EXPECT_EQ(InkIn(page, 0, 1100, 2400, 3150), 0.0);
      });
}

TEST_F(PrintJobTest, ABusyConnectionIsTriedAgain) {
  Job(
      kPageViews,
      [](Setting& s) {
        s.open = {kPrintErrBusy, kPrintErrBusy};
      },
      [](Setting& s, long error) {
        EXPECT_EQ(error, -999999);
        ASSERT_GE(s.calls.size(), 3u);
        EXPECT_EQ(s.calls[0], "Open -> -44003");
        EXPECT_EQ(s.calls[1], "Open -> -44003");
        EXPECT_EQ(s.calls[2], "Open");
        EXPECT_GT(s.page.Ink(), 0);
      });
}

TEST_F(PrintJobTest, ACancelDuringABandCancelsTheDriverOnce) {
  Job(
      kPageViews, [](Setting& s) { s.cancelAtBand = 2; },
      [](Setting& s, long error) {
        EXPECT_EQ(error, kPrintErrCanceled);
        EXPECT_EQ(Count(s, "CancelJob now"), 1);
        EXPECT_EQ(s.bands, 3);
        EXPECT_EQ(Count(s, "ClosePage -> -44004"), 1);
        EXPECT_EQ(s.calls.back(), "Close");
      });
}

// An exception thrown while a page is drawn (here by the driver as the second band goes out) still
// closes the page before the job ends.
TEST_F(PrintJobTest, AnExceptionInsideAPageStillClosesThePage) {
  Job(
      kPageViews,
      [](Setting& s) {
        s.onImageBand = [&s] {
          if (s.bands == 2) Throw(exRootException, nullptr, nullptr);
        };
      },
      [](Setting& s, long error) {
        EXPECT_EQ(error, kPrintErrSetup);
        EXPECT_EQ(s.bands, 2);
        EXPECT_EQ(Count(s, "ClosePage"), 1);
        EXPECT_EQ(Count(s, "FaxEndPage 0"), 1);
        EXPECT_EQ(s.calls.back(), "Close");
      });
}

// A driver whose Close asks for the last page again (a fax receiver refused it) gets the page once
// more through the same printer port and bands, and the next Close ends the job.
TEST_F(PrintJobTest, ACloseThatAsksForTheLastPageAgainPrintsItOnceMore) {
  Job(
      kPageViews, [](Setting& s) { s.close = {kPrintFaxPageAgain}; },
      [](Setting& s, long error) {
        EXPECT_EQ(error, -999999);
        EXPECT_EQ(Count(s, "OpenPage"), 2);
        EXPECT_EQ(Count(s, "Close -> -22005"), 1);
        EXPECT_EQ(s.calls.back(), "Close");
        EXPECT_EQ(s.bands, 16);
        EXPECT_GT(s.page.Ink(), 0);
      });
}

TEST_F(PrintJobTest, ADriverOfVersionOneNeverSeesFaxEndPage) {
  Evaluate("vars.fields.printer.driverName := \"TAssemblingDriver1\"; vars.fields.pageCount := 2");
  Job(
      kPageViews, [](Setting&) {},
      [](Setting& s, long error) {
        EXPECT_EQ(error, -999999);
        EXPECT_EQ(Count(s, "OpenPage"), 2);
        EXPECT_EQ(Count(s, "FaxEndPage 1") + Count(s, "FaxEndPage 0"), 0);
      });
}

}  // namespace print_job_test

namespace print_job_test {

// Text drawn through the printer port is scaled to device dots (origin, scales, the options' line
// width) and condensed; the text object's origin and options are as they were afterwards, and measuring
// through the printer port answers in screen coordinates as on the screen.
TEST_F(PrintJobTest, TextIsDrawnAtDeviceResolutionAndMeasuredAtScreenResolution) {
  Setting setting;
  gSetting = &setting;
  setting.prefs = DotPrinterPrefs{25, 3150, 0, 0};
  TDotPrinter* printer = MakeTestPrinter();
  RefVar fields(AllocateFrame());
  ASSERT_EQ(printer->Open(fields), 0);
  ASSERT_EQ(printer->OpenPage(), 0);
  RefVar list(GetROMFontList());
  StyleRecord style{};
  MakeSimpleStyle(&style, RefVar(GetArraySlotRef(list, 0)), 12 << 16, 0);
  StyleRecord* styles[1] = {&style};
  const UniChar chars[] = {'P', 'r', 'i', 'n', 't', 0};
  TextOptions options{};
  options.width = 100 << 16;
  const FPoint origin{30 << 16, 40 << 16};
  const long h = NewText(chars, 5, styles, nullptr, &origin, &options);
  FPoint onScreen{};
  CharToPoint(h, 3, &onScreen);
  SetPort(printer->GetPort());
  FPoint onPrinter{};
  CharToPoint(h, 3, &onPrinter);
  EXPECT_EQ(onPrinter.x, onScreen.x);
  EXPECT_EQ(onPrinter.y, onScreen.y);
  DrawTextObj(h);
  EXPECT_EQ(TextOf(h)->origin.x, origin.x);
  EXPECT_EQ(TextOf(h)->origin.y, origin.y);
  EXPECT_EQ(options.width, 100 << 16);
  EXPECT_NE(TextOf(h)->flags & kTextCondenseFlag, 0u);
  DisposeText(h);
  while (printer->RepeatPage() != 0) {
  }
  printer->ClosePage();
  printer->Close();
  SetPort(&fPort);
  static_cast<TPrinter*>(printer)->Delete();
  // The text lies at the device place of its screen origin: baseline 40 x 25/6 = 167, from x 125.
  const Page& page = setting.page;
  long left = 10000, top = 10000, bottom = 0;
  for (long y = 0; y < 400; ++y)
    for (long x = 0; x < 800; ++x)
      if (page.At(x, y) != 0) {
        left = std::min(left, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  EXPECT_GE(left, 120);
  EXPECT_LE(left, 140);
  EXPECT_LT(top, 167);
  EXPECT_GT(top, 167 - 60);
  EXPECT_LE(bottom, 167 + 20);
  gSetting = nullptr;
}

}  // namespace print_job_test
