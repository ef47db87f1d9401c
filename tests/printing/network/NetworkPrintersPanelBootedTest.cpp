// The network printers panel in a booted world with the display, as an embedding host runs it: the
// build's ROM objects, the internal store, the views on a 240 by 320 one-bit screen, then printer
// installation's panel. The ROM's own preferences functions serve it (GetAppPrefs keeps the panel's
// preferences in the system soup, RegPrefs lists its item, SetUserConfig sets the user's printers),
// and the panel and the trust slip are drawn from the ROM's slip, text list, text button and
// preferences item and compared with the expected images kept beside the tests.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "interpreter/StringParams.h"
#include "objects/ROMConstants.h"
#include "printing/network/HostDNSSD.h"
#include "printing/network/IPPClient.h"
#include "printing/network/PrinterInstallation.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "soups/CursorNatives.h"
#include "soups/StoreFrames.h"
#include "soups/UnionSoups.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/printing/network/ScriptValues.h"
#include "tests/soups/SoupLayerTestSupport.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/support/views/DisplayTeardown.h"
#include "tool/DisplayStartup.h"
#include "tool/HostViewFunctions.h"
#include "tool/ObjectPrinter.h"
#include "tool/ReadEvalPrint.h"
#include "tool/Translators.h"
#include "views/core/RootView.h"

namespace network_printers_panel_booted_test {
namespace {

class NetworkPrintersPanelBooted : public ObjectSystemTest {
 protected:
  void SetUp() override {
    InitGraf();
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    gParseStringHook = ParseString;
    // The text of values (the & operator's Stringer) and Print, which the embedding host supplies.
    RegisterPrinterNatives();
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    // The object printer gives numbers their text (NumberStr).
    gREPout = nullptr;
    InitPrinter();
    // A store in memory, registered as the mounted internal store: the display's start-up makes its
    // system soup.
    InitQueries();
    AddGCRoot(fStoreFrame);
    fStore = MakeHostStore();
    fStore->Format();
    fStoreFrame = RegisterTStore(fStore.get());
    ASSERT_NE(HostStartViews(240, 320, 1), nullptr);
    HostDNSSDForget();
    HostSetIPPPrinter("");
    started_ = script_values::InstallPanelFindingThreePrinters();
  }
  void TearDown() override {
    HostDNSSDForget();
    TakeDownTestDisplay();
    gObjectTextHook = nullptr;
    if (gREPout != nullptr) gREPout->Delete();
    gREPout = nullptr;
    gTracePrintObjectHook = nullptr;
    gPrintPrecedents = NILREF;
    DoneDictionaries();
    RemoveDictionaryHooks();
    ForgetSoupLayer(fStore.get());
    fStoreFrame = NILREF;
    fStore.reset();
    ObjectSystemTest::TearDown();
  }
  static Ref Run(const std::string& source) { return script_values::Run(source); }
  static std::string Print(const std::string& source) { return script_values::Print(source); }

  // The screen as a PGM, compared with the expected image of that name; a differing screen is kept
  // beside the test's temporary files.
  static void ExpectScreen(const std::string& name) {
    const std::string actual = ::testing::TempDir() + name + ".actual.pgm";
    std::remove(actual.c_str());
    Run("RefreshViews(); ScreenSnapshot(\"" + actual + "\")");
    std::ifstream a(actual, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(a)), std::istreambuf_iterator<char>());
    std::ifstream e(std::string(VELTOR_NETWORK_PRINTERS_IMAGES) + "/" + name + ".pgm", std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(e)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(got.empty()) << actual;
    EXPECT_TRUE(got == expected) << name << ": the screen differs; it is kept as " << actual;
    if (got == expected) std::remove(actual.c_str());
  }

  std::string started_;
  HostStorePtr fStore;
  Ref fStoreFrame = NILREF;
};

TEST_F(NetworkPrintersPanelBooted, StartsWithTheROMsFunctionsAndListsItsItemInThePreferences) {
  EXPECT_EQ(started_, "");
  EXPECT_EQ(Print("foreach tag, item in prefsItems collect tag"), "['NetworkPrinters:host]");
  EXPECT_EQ(Print("prefsItems.|NetworkPrinters:host|.overview"), "\"Network Printers\"");
  EXPECT_EQ(Print("AvailablePrinters"), "[]");
  // Nothing added yet: no preferences entry is made by looking.
  EXPECT_EQ(Print("GetAppPrefs('|NetworkPrinters:host|, nil)"), "nil");
}

TEST_F(NetworkPrintersPanelBooted, AddingKeepsThePrinterInTheSystemSoupAndMakesItCurrent) {
  Run("|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[1], 'postScript); "
      "|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[0], 'pcl); "
      "|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[1], 'postScript)");
  // The entry of the system soup, found again by its tag.
  EXPECT_EQ(
      Print(
          "local s := GetUnionSoup(\"System\"); "
          "local e := Query(s, {type: 'index, indexPath: 'tag, beginKey: \"NetworkPrinters:host\"}):Entry(); "
          "[e.tag, foreach p in e.printers collect p.name]"),
      "[\"NetworkPrinters:host\", [\"Hall (PostScript)\", \"Office (HP PCL)\"]]");
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect p.name"),
            "[\"Hall (PostScript)\", \"Office (HP PCL)\"]");
  EXPECT_EQ(Print("foreach p in userConfiguration.printers collect p.printerName"),
            "[\"Hall (PostScript)\", \"Office (HP PCL)\"]");
  EXPECT_EQ(Print("GetUserConfig('currentPrinter).printerName"), "\"Hall (PostScript)\"");
  // Removing the current printer makes the other recent one current.
  Run("|NetworkPrinters:host|:RemovePrinter(\"Hall (PostScript)\")");
  EXPECT_EQ(Print("GetUserConfig('currentPrinter).printerName"), "\"Office (HP PCL)\"");
  EXPECT_EQ(Print("foreach p in GetAppPrefs('|NetworkPrinters:host|, nil).printers collect p.name"),
            "[\"Office (HP PCL)\"]");
  // Removing the last recent one falls back on the current printer of the ROM's default user
  // configuration (magic pointer 285, the preferences start-up gives the user's configuration), which
  // names none.
  Run("|NetworkPrinters:host|:RemovePrinter(\"Office (HP PCL)\")");
  EXPECT_EQ(Print("[GetUserConfig('currentPrinter), @285 = @40.userConfiguration, @285.locale]"),
            "[nil, true, \"U.S.\"]");
  Run("|NetworkPrinters:host|:AddPrinter(HostFoundPrinters()[0], 'pcl)");
  // Pins live in the same entry.
  Run("|NetworkPrinters:host|:Pin(\"Office\", \"AA:BB\")");
  EXPECT_EQ(
      Print("[GetAppPrefs('|NetworkPrinters:host|, nil).pins, (|NetworkPrinters:host|:PinFor(\"Office\"))]"),
      "[[{place: \"Office\", fingerprint: \"AA:BB\"}], \"AA:BB\"]");
  EXPECT_EQ(Print("FlushUserConfig()"), "nil");
}

// The panel opened from its preferences item: the found printers' rows, one picked and added.
TEST_F(NetworkPrintersPanelBooted, ThePanelListsTheFoundPrintersAndAddsThePickedOne) {
  Run("panel := BuildContext(prefsItems.|NetworkPrinters:host|); panel:Open()");
  EXPECT_EQ(Print("foreach child in panel:ChildViewFrames() collect child.listItems"),
            "[nil, nil, nil, [\"Office - PostScript\", \"Office - HP PCL\", \"Hall - PostScript\", \"Attic "
            "- PostScript\"], nil, nil, nil, nil]");
  ExpectScreen("panel");
  // A tap on the second row picks it; Add adds it.
  Run("local list := nil; foreach child in panel:ChildViewFrames() do if child.listItems then list := child; "
      "list:ChooseRow(1); panel:AddSelected()");
  EXPECT_EQ(Print("panel.chosenRow"), "1");
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect p.name"), "[\"Office (HP PCL)\"]");
  ExpectScreen("panel-added");
}

// The pen on the opened panel: a tap on a row picks it, a tap on Add adds it, a tap on Remove removes
// it again.
TEST_F(NetworkPrintersPanelBooted, TapsOnARowAndOnTheButtonsAddAndRemoveThatPrinter) {
  Run("panel := BuildContext(prefsItems.|NetworkPrinters:host|); panel:Open(); RefreshViews()");
  const std::string tap = "IdleStrokes(); FinishRecognizing(); RefreshViews()";
  // The third row, Hall in PostScript: rows of 13 from 42.
  Run("PenDown(40, 74); PenUp(); " + tap);
  EXPECT_EQ(Print("panel.chosenRow"), "2");
  Run("PenDown(115, 133); PenUp(); " + tap);
  EXPECT_EQ(Print("foreach p in AvailablePrinters collect p.name"), "[\"Hall (PostScript)\"]");
  EXPECT_EQ(Print("GetUserConfig('currentPrinter).printerName"), "\"Hall (PostScript)\"");
  Run("PenDown(74, 74); PenUp(); " + tap);
  Run("PenDown(179, 133); PenUp(); " + tap);
  EXPECT_EQ(Print("[AvailablePrinters, panel.chosenRow, GetAppPrefs('|NetworkPrinters:host|, nil).printers]"),
            "[[], nil, []]");
}

TEST_F(NetworkPrintersPanelBooted, TheTrustSlipAsksAboutAnUnknownCertificate) {
  Run("slip := |NetworkPrinters:host|:AskTrust(\"Office\", \"ipps://10.0.0.5/\", \"AA:BB:CC\", nil)");
  EXPECT_EQ(Print("slip.viewCObject <> nil"), "true");
  ExpectScreen("trust-slip");
  // A tap on Trust, at the slip's bottom right (the slip is centred across the screen: 250 wide from
  // -5, 110 to 310).
  Run("PenDown(207, 292); PenUp(); IdleStrokes(); FinishRecognizing(); RefreshViews()");
  EXPECT_EQ(Print("[slip.answer, slip.viewCObject]"), "['trust, nil]");
  // A changed certificate's slip, and a tap on Cancel.
  Run("slip := |NetworkPrinters:host|:AskTrust(\"Office\", \"ipps://10.0.0.5/\", \"DD\", \"AA:BB:CC\"); "
      "RefreshViews(); PenDown(139, 292); PenUp(); IdleStrokes(); FinishRecognizing(); RefreshViews()");
  EXPECT_EQ(Print("[slip.title, slip.answer, slip.viewCObject]"), "[\"Certificate changed\", 'cancel, nil]");
}

}  // namespace
}  // namespace network_printers_panel_booted_test
