// The network printers panel's methods in a script world, started as the installation starts it: the
// printer frames it makes, adding (twice, and a third printer), removing the current printer, the
// certificate pins, the trust slip's messages, the rows and the icon. The ROM's RegPrefs and
// SetUserConfig serve it; this world mounts no store, so GetAppPrefs (an entry per application, made
// from the default) and EntryChange stand in for the system soup's, BuildContext for the view
// system's, and Stringer (which the & operator calls) for the command's object printer; the globals
// AvailablePrinters and userConfiguration start empty, and `vars` names the globals.
// (NetworkPrintersPanelBootedTest runs the panel with all of the system's own.)
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "base/Exceptions.h"
#include "compiler/CompilerEntry.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ObjectStartup.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectFiles.h"
#include "objects/ObjectIterator.h"
#include "objects/Symbols.h"
#include "printing/PCLDriver.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/IPPClient.h"
#include "printing/network/PrinterInstallation.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/printing/network/ScriptValues.h"

namespace network_printers_panel_test {
namespace {

class NetworkPrintersPanel : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    // The ROM's objects: its global functions and the default user configuration among them.
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    InitScriptGlobals();
    HostDNSSDForget();
    HostSetIPPPrinter("");
    // `vars`, as the display's start-up names the globals.
    RefVar globals(gVarFrame);
    SetFrameSlot(globals, RefVar(Intern("vars")), globals);
    Run("AvailablePrinters := []; userConfiguration := {}; appPrefs := {}; changes := 0");
    Define("GetAppPrefs",
           "func(app, default) begin if not appPrefs.(app) then appPrefs.(app) := default; "
           "appPrefs.(app) end");
    Define("EntryChange", "func(entry) changes := changes + 1");
    Run("printed := []");
    Define("Print", "func(text) AddArraySlot(printed, text)");
    // String concatenation's function, which the command's object printer supplies.
    Define("Stringer",
           "func(pieces) begin local s := \"\"; foreach p in pieces do s := StrConcat(s, p); s end");
    Define("BuildContext", "func(template) {_proto: template, opened: nil, Open: func() opened := true}");
    // Stringer is one of the interpreter's frequent functions: it is seen once they are filled again.
    InitFreqFuncs();
    started_ = script_values::InstallPanelFindingThreePrinters();
  }
  void TearDown() override {
    HostDNSSDForget();
    // The functions defined here went into the tail of the ROM's large functions frame: settled now,
    // while the ROM's symbols are still there (the fixture's shut-down frees them first).
    SettleFrameMapTailOf(gFunctionFrame);
    SettleFrameMapTailOf(gVarFrame);
    ObjectSystemTest::TearDown();
  }
  void Define(const char* name, const char* source) {
    RefVar function(Run(source));
    SetFrameSlot(RefVar(gFunctionFrame), RefVar(Intern(name)), function);
  }
  static Ref Run(const std::string& source) { return script_values::Run(source); }
  static std::string Print(const std::string& source) { return script_values::Print(source); }
  std::string started_;
};

TEST_F(NetworkPrintersPanel, StartsAsTheInstallationStartsItAndRegistersItsPreferencesItem) {
  EXPECT_EQ(started_, "");
  EXPECT_EQ(Print("foreach tag, item in prefsItems collect tag"), "['NetworkPrinters:host]");
  EXPECT_EQ(Print("prefsItems.|NetworkPrinters:host|.overview"), "\"Network Printers\"");
  EXPECT_EQ(Print("prefsItems.|NetworkPrinters:host|.icon.bounds"),
            "{left: 0, top: 0, right: 16, bottom: 12}");
  // The panel's slots in order (symbols are compared without case: 'Pin may be spelled as first interned).
  std::string tags = Print("foreach tag, value in |NetworkPrinters:host| collect tag");
  for (char& c : tags)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(tags,
            "['kappsymbol, 'printerframe, 'offer, 'addprinter, 'removeprinter, 'pinfor, 'pin, 'asktrust, "
            "'trustslip, 'added, 'restore, 'rows, 'makeicon, 'panel, 'start]");
}

TEST_F(NetworkPrintersPanel, TheIconIsAOneBitPrinterOfSixteenByTwelve) {
  EXPECT_EQ(Print("ClassOf(|NetworkPrinters:host|:MakeIcon().bits)"), "'bits");
  EXPECT_EQ(
      Print("local b := |NetworkPrinters:host|:MakeIcon().bits; foreach i in [0, 5, 13, 15, 16, 17, 18, "
            "19, 28, 29, 36, 37, 60, 61, 63] collect ExtractByte(b, i)"),
      "[0, 4, 12, 16, 15, 240, 0, 0, 127, 254, 64, 98, 0, 0, 0]");
  EXPECT_EQ(Print("Length(|NetworkPrinters:host|:MakeIcon().bits)"), "64");
}

TEST_F(NetworkPrintersPanel, PrinterFramesForEachLanguage) {
  EXPECT_EQ(
      Print("|NetworkPrinters:host|:PrinterFrame({name: \"Hall\", uri: \"ipp://10.0.0.6/\"}, 'postScript)"),
      "{name: \"Hall (PostScript)\", driverName: \"THostIPPPSDriver\", imagingName: \"TPSPrinter\", type: "
      "'serialSym, prModel: nil, printerPageBounds: {eightByEleven: {bottom: 775, right: 576}, a4: "
      "{bottom: 797, right: 559}}, printableOrigin: {top: 8, left: 8}, hostService: \"Hall\", hostURI: "
      "\"ipp://10.0.0.6/\"}");
  EXPECT_EQ(
      Print("|NetworkPrinters:host|:PrinterFrame({name: \"Hall\", uri: \"ipp://10.0.0.6/\"}, 'pcl)"),
      "{name: \"Hall (HP PCL)\", driverName: \"ThpPCL\", imagingName: \"TDotPrinter\", type: 'serialSym, "
      "prModel: 100, printerPageBounds: {eightByEleven: {bottom: 756, right: 576}, a4: {bottom: 797, right: "
      "559}}, printableOrigin: {top: 14, left: 18}, hostService: \"Hall\", hostURI: \"ipp://10.0.0.6/\"}");
}

TEST_F(NetworkPrintersPanel, AddingAgainKeepsOnePrinterAndTheTwoMostRecent) {
  const std::string office = "HostFoundPrinters()[0]";
  const std::string hall = "HostFoundPrinters()[1]";
  const std::string attic = "HostFoundPrinters()[2]";
  Run("|NetworkPrinters:host|:AddPrinter(" + hall + ", 'postScript)");
  // The second time from another address: one kept printer, its URI updated, one offered.
  Run("local moved := Clone(" + office +
      "); moved.uri := \"ipp://10.0.0.9/ipp/print\"; "
      "|NetworkPrinters:host|:AddPrinter(" +
      office +
      ", 'postScript); "
      "|NetworkPrinters:host|:AddPrinter(moved, 'postScript)");
  EXPECT_EQ(Print("foreach p in appPrefs.|NetworkPrinters:host|.printers collect [p.name, p.hostURI]"),
            "[[\"Hall (PostScript)\", \"ipp://10.0.0.6/ipp/print\"], [\"Office (PostScript)\", "
            "\"ipp://10.0.0.9/ipp/print\"]]");
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect p.name"),
            "[\"Hall (PostScript)\", \"Office (PostScript)\"]");
  EXPECT_EQ(Print("foreach p in userConfiguration.printers collect p.printerName"),
            "[\"Office (PostScript)\", \"Hall (PostScript)\"]");
  EXPECT_EQ(
      Print("[userConfiguration.currentPrinter.printerName, userConfiguration.currentPrinter.printerType]"),
      "[\"Office (PostScript)\", 'serialSym]");
  // A third printer: only the two most recent stay.
  Run("|NetworkPrinters:host|:AddPrinter(" + attic + ", 'postScript)");
  EXPECT_EQ(Print("foreach p in userConfiguration.printers collect p.printerName"),
            "[\"Attic (PostScript)\", \"Office (PostScript)\"]");
  EXPECT_EQ(Print("changes"), "4");
}

TEST_F(NetworkPrintersPanel, RemovingTheCurrentPrinterMakesTheOtherRecentOneCurrent) {
  Run("|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[1], 'postScript); "
      "|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[0], 'pcl)");
  Run("|NetworkPrinters:host|:RemovePrinter(\"Office (HP PCL)\")");
  EXPECT_EQ(Print("printed"), "[\"network printers: removed Office (HP PCL)\"]");
  EXPECT_EQ(Print("userConfiguration.currentPrinter.printerName"), "\"Hall (PostScript)\"");
  EXPECT_EQ(Print("foreach p in userConfiguration.printers collect p.printerName"),
            "[\"Hall (PostScript)\"]");
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect p.name"), "[\"Hall (PostScript)\"]");
  EXPECT_EQ(Print("foreach p in appPrefs.|NetworkPrinters:host|.printers collect p.name"),
            "[\"Hall (PostScript)\"]");
  EXPECT_EQ(Print("|NetworkPrinters:host|:Added(\"Office (HP PCL)\")"), "nil");
  // The last one: the default user configuration's printer (none in this system's defaults).
  Run("|NetworkPrinters:host|:RemovePrinter(\"Hall (PostScript)\")");
  EXPECT_EQ(Print("[userConfiguration.currentPrinter, userConfiguration.printers]"), "[nil, []]");
}

TEST_F(NetworkPrintersPanel, RowsListEachLanguageAndMarkWhatWasAdded) {
  Run("|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[1], 'postScript); "
      "|NetworkPrinters:host|:AddPrinter({name: \"Gone\", uri: \"ipp://10.0.0.99/\"}, 'postScript)");
  EXPECT_EQ(
      Print("foreach row in |NetworkPrinters:host|:Rows() collect row.text"),
      "[\"Office - PostScript\", \"Office - HP PCL\", \"Hall - PostScript (added)\", \"Attic - PostScript\", "
      "\"Gone (PostScript) (added, not found)\"]");
  EXPECT_EQ(Print("foreach row in |NetworkPrinters:host|:Rows() collect row.kind"),
            "['postScript, 'pcl, 'postScript, 'postScript, nil]");
}

TEST_F(NetworkPrintersPanel, PinsKeepOneFingerprintAPlace) {
  EXPECT_EQ(Print("|NetworkPrinters:host|:PinFor(\"Hall\")"), "nil");
  Run("|NetworkPrinters:host|:Pin(\"Hall\", \"AA:BB\"); |NetworkPrinters:host|:Pin(\"Office\", \"CC\"); "
      "|NetworkPrinters:host|:Pin(\"Hall\", \"DD:EE\")");
  // (A message send first in an array literal would read as the array's class: they are parenthesised.)
  EXPECT_EQ(Print("[(|NetworkPrinters:host|:PinFor(\"Hall\")), (|NetworkPrinters:host|:PinFor(\"Office\")), "
                  "(|NetworkPrinters:host|:PinFor(\"Attic\"))]"),
            "[\"DD:EE\", \"CC\", nil]");
  EXPECT_EQ(Print("appPrefs.|NetworkPrinters:host|.pins"),
            "[{place: \"Hall\", fingerprint: \"DD:EE\"}, {place: \"Office\", fingerprint: \"CC\"}]");
}

TEST_F(NetworkPrintersPanel, TheTrustSlipAsksAboutAnUnknownOrAChangedCertificate) {
  EXPECT_EQ(
      Print("local s := |NetworkPrinters:host|:AskTrust(nil, \"ipps://10.0.0.5/\", \"AA\", nil); "
            "[s.title, s.message, s.opened]"),
      "[\"Unknown certificate\", \"The printer (ipps://10.0.0.5/) has a certificate this Veltor does not "
      "know:\rAA\rTrust it?\", true]");
  EXPECT_EQ(
      Print("local s := |NetworkPrinters:host|:AskTrust(\"Hall\", \"ipps://10.0.0.6/\", \"BB\", \"AA\"); "
            "[s.title, s.message]"),
      "[\"Certificate changed\", \"The certificate of Hall has changed. It was\rAA\rand is now\rBB\rTrust "
      "the new certificate?\"]");
  EXPECT_EQ(Print("local s := |NetworkPrinters:host|:AskTrust(nil, \"ipps://10.0.0.6/\", \"BB\", \"AA\"); "
                  "s.message"),
            "\"The certificate of ipps://10.0.0.6/ has changed. It was\rAA\rand is now\rBB\rTrust the new "
            "certificate?\"");
  // The slip's answer is what its buttons reply; replying closes it (this world has no views: a
  // stand-in of its Close records it).
  EXPECT_EQ(Print("local s := {_proto: |NetworkPrinters:host|.trustSlip, closed: nil, "
                  "Close: func() closed := true}; s:Reply('trust); "
                  "[s.answer, s.closed]"),
            "['trust, true]");
}

TEST_F(NetworkPrintersPanel, APrinterAddedInAnEarlierRunIsOfferedAgainAtStart) {
  Run("|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[2], 'postScript); AvailablePrinters := []");
  Run("|NetworkPrinters:host|:Start()");
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect [p.name, p.hostService]"),
            "[[\"Attic (PostScript)\", \"Attic\"]]");
}

// The preferences item's own methods over a stand-in of its view: its children (the list and the status
// line), the view functions it calls (SetValue, AddDelayedCall, the root's Notify) recording what they
// were asked (this world has no views).
TEST_F(NetworkPrintersPanel, TheItemRefreshesItsListAndAddsAndRemovesThePickedRow) {
  Run("notified := []; delayed := []; "
      "item := Clone(|NetworkPrinters:host|.panel); "
      "item.viewCObject := true; "
      "item.list := {listItems: [], redone: 0, RedoChildren: func() redone := redone + 1}; "
      "item.status := {statusText: true, text: \"\"}; "
      "item.ChildViewFrames := func() [list, status]");
  Define("SetValue", "func(view, slot, value) view.(slot) := value");
  Define("AddDelayedCall", "func(function, args, delay) AddArraySlot(delayed, delay)");
  Define("GetRoot", "func() {Notify: func(level, title, text) AddArraySlot(notified, [level, title, text])}");
  // NumberStr needs the ROM's locale: one digit is all this test counts.
  Define("NumberStr", "func(n) [\"0\", \"1\", \"2\", \"3\", \"4\", \"5\", \"6\", \"7\", \"8\", \"9\"][n]");
  Run("item:Refresh(0)");
  EXPECT_EQ(Print("item.list.listItems"),
            "[\"Office - PostScript\", \"Office - HP PCL\", \"Hall - PostScript\", \"Attic - PostScript\"]");
  EXPECT_EQ(Print("[item.list.redone, item.status.text, delayed]"), "[1, \"4 way(s) to print found.\", []]");
  // Add without a row picked: a notice and nothing added.
  Run("item:AddSelected()");
  EXPECT_EQ(Print("notified"),
            "[[3, \"Network Printers\", \"Pick a printer the network has in the list first.\"]]");
  EXPECT_EQ(Print("AvailablePrinters"), "[]");
  // The second row: Office in HP PCL.
  Run("item.chosenRow := 1; item:AddSelected()");
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect p.name"), "[\"Office (HP PCL)\"]");
  EXPECT_EQ(Print("printed"),
            "[\"network printers: added Office (HP PCL) at ipp://10.0.0.5:631/ipp/print\"]");
  EXPECT_EQ(Print("[item.list.listItems[1], item.status.text]"),
            "[\"Office - HP PCL (added)\", \"Added Office (HP PCL)\"]");
  // Remove needs an added row: Hall is not; Office is.
  Run("item.chosenRow := 2; item:RemoveSelected()");
  EXPECT_EQ(Print("notified[1]"),
            "[3, \"Network Printers\", \"Pick a printer that has been added in the list first.\"]");
  Run("item.chosenRow := 1; item:RemoveSelected()");
  EXPECT_EQ(Print("[AvailablePrinters, item.chosenRow, item.status.text, item.list.listItems[1]]"),
            "[[], nil, \"Removed Office (HP PCL)\", \"Office - HP PCL\"]");
}

// Without the system's preferences functions the panel does not start, and says so.
class NetworkPrintersPanelAlone : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
};

TEST_F(NetworkPrintersPanelAlone, APanelThatCannotStartIsReportedOnStandardError) {
  testing::internal::CaptureStderr();
  HostInstallNetworkPrinters();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("[host] the Network Printers panel did not start: ", 0), 0u) << said;
}

}  // namespace
}  // namespace network_printers_panel_test
