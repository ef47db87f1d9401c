// The printer framework: the scaler's fixed-point arithmetic, the printer port, the connection record
// filled from a job's fields, the abort bytes, and giving up control with nothing to wait in.
#include <gtest/gtest.h>

#include "base/FixedMath.h"
#include "graphics/Regions.h"
#include "kernel/host/KernelErrors.h"
#include "objects/Symbols.h"
#include "printing/PrintErrors.h"
#include "tests/printing/AssemblingDriver.h"
#include "tests/support/views/ViewTestHost.h"

namespace printer_test {

using assembling_driver::MakeTestPrinter;
using assembling_driver::Setting;

// One device page and the screen page expected from it: width and height are in device dots, hRes
// and vRes in dots per inch, and the screen sizes in 72nds of an inch.
struct ScalerCase {
  long width, height, hRes, vRes;
  long screenWidth, screenHeight;
};

// The screen size is dots x 72 / resolution, rounded to the nearest whole unit: 1728 dots at 204
// dpi is 609.88, so 610, and 2200 at 196 is 808.16, so 808. The fax rows have different
// resolutions across and down, so a swap of the two axes would show.
TEST(SetScaler, ScreenPageAndScalesInFixedPoint) {
  const ScalerCase cases[] = {
      {2400, 3150, 300, 300, 576, 756},  // letter at 300 dpi: both scales 25/6
      {1728, 2200, 204, 196, 610, 808},  // a fax page at fine resolution
      {1728, 1100, 204, 98, 610, 808},   // and at standard resolution
      {3150, 2400, 300, 300, 756, 576},  // the same letter page turned
      {2480, 3508, 300, 300, 595, 842},  // A4 at 300 dpi
  };
  for (const ScalerCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Both resolutions are 16.16 fixed point, while the page size is whole dots with the height
    // before the width.
    const PrPageInfo info{static_cast<Fixed>(c.hRes << 16), static_cast<Fixed>(c.vRes << 16),
                          static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
    ScalerInfo scaler{};
    Rect screen{};
    SetScaler(&scaler, info, &screen);
    EXPECT_EQ(screen.right, c.screenWidth);
    EXPECT_EQ(screen.bottom, c.screenHeight);
    EXPECT_EQ(screen.top, 0);
    EXPECT_EQ(screen.left, 0);
    EXPECT_TRUE(EqualRect(&screen, &scaler.screenPage));
    EXPECT_EQ(scaler.devicePage.right, c.width);
    EXPECT_EQ(scaler.devicePage.bottom, c.height);
    // The scale is taken from the rounded screen size, not from the resolution over 72, so the
    // screen page fills the device page exactly: 1728 / 610 is about 2.8328, where 204 / 72 would
    // be 2.8333.
    EXPECT_EQ(scaler.hScale,
              FixedDivide(static_cast<Fixed>(c.width << 16), static_cast<Fixed>(c.screenWidth << 16)));
    EXPECT_EQ(scaler.vScale,
              FixedDivide(static_cast<Fixed>(c.height << 16), static_cast<Fixed>(c.screenHeight << 16)));
  }
  // 25/6 in 16.16, rounded.
  ScalerInfo scaler{};
  Rect screen{};
  SetScaler(&scaler, PrPageInfo{300 << 16, 300 << 16, 3150, 2400}, &screen);
  // 25/6 x 65536 is 273066.67, so truncating instead of rounding would give 273066.
  EXPECT_EQ(scaler.hScale, 273067);
  EXPECT_EQ(scaler.vScale, 273067);
}

// Points the test driver at a record owned by the fixture, so a test can read the calls its
// printer made.
class PrinterTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    assembling_driver::gSetting = &fSetting;
  }
  // The screen port is made current again before the base class tears down, and the global is
  // cleared because the record it points to dies with the fixture.
  void TearDown() override {
    SetPort(&fPort);
    assembling_driver::gSetting = nullptr;
    ViewTest::TearDown();
  }
  // New for each test, since the framework builds a fixture object per test, so the call list
  // starts empty.
  Setting fSetting;
};

TEST_F(PrinterTest, ThePortHasNoPixelsAndKnowsItsPrinter) {
  TDotPrinter* printer = MakeTestPrinter();
  printer->OpenPort(PrPageInfo{300 << 16, 300 << 16, 3150, 2400});
  GrafPort* port = printer->GetPort();
  EXPECT_EQ(port, printer->GetPrinterPort());
  // Opening the printer's port leaves the screen port current; drawing to the printer needs its
  // own SetPort.
  EXPECT_EQ(GetCurrentPort(), &fPort);
  EXPECT_EQ(port->portBits.baseAddr, nullptr);
  EXPECT_EQ(port->portBits.pixMapFlags, 0x40000001u);
  EXPECT_EQ(port->portBits.rowBytes, 0);
  // Rect order is top, left, bottom, right: 3150 dots at 300 dpi give 756 down and 2400 give 576
  // across.
  const Rect page{0, 0, 756, 576};
  EXPECT_TRUE(EqualRect(&port->portBits.bounds, &page));
  EXPECT_TRUE(EqualRect(&port->portRect, &page));
  EXPECT_TRUE(EqualRect(&(*port->visRgn)->rgnBBox, &page));
  // The clip region starts wide open, so at first only the visible region limits drawing to the
  // page.
  const Rect wide{-32767, -32767, 32767, 32767};
  EXPECT_TRUE(EqualRect(&(*port->clipRgn)->rgnBBox, &wide));
  // The owner pointer lies right after the port.
  EXPECT_EQ(static_cast<void*>(&printer->portOwner), static_cast<void*>(port + 1));
  EXPECT_EQ(PrinterOfPort(port), printer);
  printer->ClosePort();
  static_cast<TPrinter*>(printer)->Delete();
}

// The id must be a symbol inside a frame: 'A4 matches because symbols ignore case, but the string
// "a4" and a bare 'a4 in place of the frame fall back to letter, as do nil and a missing slot.
TEST_F(PrinterTest, PaperSizeIsA4OnlyForAnA4PageBoundsFrame) {
  struct Case {
    const char* fields;
    const char* paper;
  } cases[] = {
      {"{printerPageBounds: {id: 'a4}}", "a4"},
      {"{printerPageBounds: {id: 'A4, orientation: 'landscape}}", "a4"},
      {"{printerPageBounds: {id: 'letter}}", "letter"},
      {"{printerPageBounds: {id: \"a4\"}}", "letter"},
      {"{printerPageBounds: nil}", "letter"},
      {"{printerPageBounds: 'a4}", "letter"},
      {"{}", "letter"},
      {"nil", "letter"},
  };
  TDotPrinter* printer = MakeTestPrinter();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    PrintConnect connect;
    // Starts at 0 so that the 1 checked below must come from SetupConnect; the landscape row shows
    // that the orientation slot does not change it.
    connect.portrait = 0;
    RefVar fields(Evaluate(c.fields));
    printer->SetupConnect(&connect, fields);
    EXPECT_EQ(connect.version, 0x00010000);
    // The record holds the very same object as the job's fields, not a copy.
    EXPECT_EQ(connect.fields.Get(), fields.Get());
    EXPECT_TRUE(EQRef(connect.paperSize.Get(), Intern(c.paper)));
    EXPECT_EQ(connect.portrait, 1);
  }
  static_cast<TPrinter*>(printer)->Delete();
}

TEST_F(PrinterTest, AUserAbortCancelsOnceAndCountsOnlyWhenTheDriverReportsIt) {
  TDotPrinter* printer = MakeTestPrinter();
  EXPECT_FALSE(printer->CheckUserAbort());
  printer->DoUserAbort();
  printer->DoUserAbort();
  // Comparing the whole list shows that the second abort did not reach the driver and that
  // CheckUserAbort made no driver call either.
  EXPECT_EQ(fSetting.calls, std::vector<std::string>{"CancelJob now"});
  EXPECT_EQ(printer->abortRequested, 1);
  EXPECT_EQ(printer->abortHandled, 1);
  // The request alone does not count as an abort, even once it has been handled; the status must
  // first become kPrintErrCanceled.
  EXPECT_FALSE(printer->CheckUserAbort());
  printer->status = kPrintErrCanceled;
  EXPECT_TRUE(printer->CheckUserAbort());
  // A different error is not taken for a user abort, although both abort bytes are still set.
  printer->status = kPrintErrSetup;
  EXPECT_FALSE(printer->CheckUserAbort());
  static_cast<TPrinter*>(printer)->Delete();
}

TEST_F(PrinterTest, ControlWithNothingToWaitIn) {
  TDotPrinter* printer = MakeTestPrinter();
  // No fork world: the lock cannot be released, so nothing sleeps.
  PrReleaseControl(kPrinterRetryDelay, printer);
  // A null waitState means there is nothing to resume, which is the state the regain call below
  // starts from.
  EXPECT_EQ(printer->waitState, nullptr);
  // Nothing waits: regaining control does nothing.
  PrRegainControl(printer);
  EXPECT_EQ(printer->waitState, nullptr);
  PrintPatchpoint();
  static_cast<TPrinter*>(printer)->Delete();
}

}  // namespace printer_test
