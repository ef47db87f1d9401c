// The print view against a recording printer engine registered in the class registry (a fixture of
// the tests, not of the system): the engine's calls in order, status and progress messages with their
// 26-point steps, landscape progress, cancelling, pages repeated on -22005 from the engine (opening a
// page again leaves the page counters alone), no engine, engine names too long for their buffers,
// problems resolved or dismissed, and the commands the view answers. The jobs run in kernel tasks of
// a child process, where the class registry runs.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "base/ClassRegistry.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/support/TaskBodies.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/classes/PrintView.h"
#include "views/core/CommandFrames.h"

namespace print_view_test {

// What the engine answers, call by call (0 once a queue is empty), and what it did.
struct Script {
  // Answers are taken from the front, so a list such as {-22005} makes the first call fail and
  // later ones succeed with 0.
  std::deque<long> openPage, closePage, close, endPage, resolved;
  long constructor = 0;
  // Number of bands in a page. It must be at least 1, because SetBand divides by it.
  long bands = 4;
  long width = 60;
  long height = 100;
  std::vector<std::string> calls;
};
// Points at a Script on the stack of the running task. The engine's methods use it without a
// check, so it must be set before an engine is created and stay valid until after its Delete.
Script* gScript = nullptr;

long Next(std::deque<long>& queue) {
  if (queue.empty()) return 0;
  long value = queue.front();
  queue.pop_front();
  return value;
}

class TRecordingPrinter : public TPrinter {
 public:
  static const TClassInfo kClassInfo;
  // OpenPort makes the new port current, so the caller's port is saved and put back. SetBand comes
  // after both OpenPort and portRect because it reads the page rectangle and fills the port's
  // visRgn.
  void New() {
    GrafPort* saved = GetCurrentPort();
    OpenPort(&fPort);
    // Rect takes top, left, bottom, right, which is why height comes before width.
    fPort.portRect = Rect{0, 0, static_cast<int16_t>(gScript->height), static_cast<int16_t>(gScript->width)};
    SetBand();
    SetPort(saved);
  }
  void Delete() {
    gScript->calls.push_back("Delete");
    ClosePort(&fPort);
  }
  long Constructor(char* driverName) override {
    gScript->calls.push_back(std::string("Constructor ") + driverName);
    return gScript->constructor;
  }
  long Open(const RefVar&) override { return Log("Open", 0); }
  long Close() override { return Log("Close", Next(gScript->close)); }
  // The band goes back to the first one before the scripted answer is given, so a page opened
  // again after an error starts from its beginning.
  long OpenPage() override {
    fBand = 0;
    SetBand();
    return Log("OpenPage", Next(gScript->openPage));
  }
  long ClosePage() override { return Log("ClosePage", Next(gScript->closePage)); }
  // Answers 1 while another band remains: with 4 bands that is three times 1, then 0; with 1 band
  // it is 0 at once. It is not logged, so bands leave no trace in the expected call lists.
  long RepeatPage() override {
    if (++fBand >= gScript->bands) return 0;
    SetBand();
    return 1;
  }
  long CancelJob(unsigned char) override { return Log("CancelJob", 0); }
  long IsProblemResolved() override { return Log("IsProblemResolved", Next(gScript->resolved)); }
  // Stores the direction without recomputing the band; the next OpenPage applies it. A caller
  // therefore has to set the orientation before opening the page.
  void SetPortraitOrientation(unsigned char on) override {
    gScript->calls.push_back(on != 0 ? "Portrait" : "Landscape");
    fPortrait = on != 0;
  }
  long FaxEndPage(long pagesLeft) override {
    return Log("FaxEndPage " + std::to_string(pagesLeft), Next(gScript->endPage));
  }
  GrafPort* GetPort() override { return &fPort; }
  void DoUserAbort() override { gScript->calls.push_back("DoUserAbort"); }

 private:
  // Records a nonzero answer with the call, as in "OpenPage -> -22005", and a plain name for 0,
  // then passes the answer through.
  long Log(const std::string& call, long answer) {
    gScript->calls.push_back(answer != 0 ? call + " -> " + std::to_string(answer) : call);
    return answer;
  }
  // The band: a horizontal slice of the page in portrait, a vertical one in landscape.
  void SetBand() {
    const Rect& page = fPort.portRect;
    Rect band = page;
    if (fPortrait) {
      // Multiplying before dividing makes neighbouring bands share an edge and the last one end at
      // the page's edge, even when the size does not divide evenly. With height 100 and 4 bands,
      // band 1 runs from 100 x 1 / 4 = 25 to 100 x 2 / 4 = 50.
      band.top = static_cast<int16_t>(page.top + (page.bottom - page.top) * fBand / gScript->bands);
      band.bottom = static_cast<int16_t>(page.top + (page.bottom - page.top) * (fBand + 1) / gScript->bands);
    } else {
      band.left = static_cast<int16_t>(page.left + (page.right - page.left) * fBand / gScript->bands);
      band.right = static_cast<int16_t>(page.left + (page.right - page.left) * (fBand + 1) / gScript->bands);
    }
    RectRgn(fPort.visRgn, &band);
  }

  GrafPort fPort{};
  long fBand = 0;
  bool fPortrait = true;
};

// The first name has to match imagingName in the print fields, since the engine is looked up by
// it.
const TClassInfo TRecordingPrinter::kClassInfo =
    MakeClassInfo<TRecordingPrinter>("TRecordingPrinter", "TPrinter");

class PrintViewTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    Evaluate(
        "vars.log := []; GetRoot().printJobs := {status: nil, "
        "SetStatus: func(s, d) AddArraySlot(vars.log, s), "
        "SetPrintProgress: func(p, pct) AddArraySlot(vars.log, p * 1000 + pct)}; "
        "vars.fields := {category: 'printJobs, pageCount: 2, "
        "printer: {driverName: \"TDriver\", imagingName: \"TRecordingPrinter\"}, "
        "printerPageBounds: {orientation: 'portrait}}");
  }
  // Runs a print job in a kernel task with the recording engine registered, and checks there what
  // the engine was asked, what the status target heard and the job's error.
  void Job(const std::string& slots, const std::function<void(Script&)>& prepare, const std::string& calls,
           const std::string& heard, long expectedError) {
    EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
      // The registry has to be running in this task before the engine can be registered, and both
      // must happen before the command asks for an engine.
      StartupProtocolRegistry();
      TRecordingPrinter::kClassInfo.Register();
      Script script;
      gScript = &script;
      prepare(script);
      // The test's own slots come after the default printNextPageScript, so a test can replace
      // that script by giving the slot again.
      TView* view =
          Open(("{viewClass: 94, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 60, bottom: 100}, "
                "fields: vars.fields, printNextPageScript: func() true, " +
                slots + "}")
                   .c_str());
      RefVar command(MakeCommand(kCmdPrint, view, 0));
      // The command counts as handled even when the job fails; the failure is read from the error
      // slot of the fields below.
      EXPECT_EQ(view->RealDoCommand(command), 1);
      std::string text;
      for (const std::string& call : script.calls)
        text += (text.empty() ? "" : ", ") + call;
      EXPECT_EQ(text, calls);
      std::string log;
      RefVar entries(Evaluate("vars.log"));
      for (long k = 0; k < Length(entries); ++k) {
        Ref entry = GetArraySlotRef(entries, k);
        log += (k > 0 ? " " : "") +
               (ISINT(entry) ? std::to_string(RINT(entry)) : std::string(SymbolName(entry)));
      }
      EXPECT_EQ(log, heard);
      EXPECT_EQ(Int(Evaluate("vars.fields.error")), expectedError);
      gScript = nullptr;
    }})));
  }
};

// FaxEndPage gets the number of pages still to come: 1 after the first of two, 0 after the last.
constexpr const char* kTwoPages =
    "Constructor TDriver, Open, Portrait, OpenPage, ClosePage, FaxEndPage 1, Portrait, OpenPage, ClosePage, "
    "FaxEndPage 0, Close, Delete";
constexpr const char* kTwoPagesHeard =
    "connecting preparing 1000 1025 1050 1075 1100 1100 2000 2025 2050 2075 2100 2100 Disconnecting idle";

TEST_F(PrintViewTest, TwoPagesInOrderWithTheirProgress) {
  Job(
      "", [](Script&) {}, kTwoPages, kTwoPagesHeard, -999999);
}

TEST_F(PrintViewTest, ALandscapeJobMeasuresProgressOnTheWidth) {
  Evaluate("vars.fields.printerPageBounds.orientation := 'landscape; vars.fields.pageCount := 1");
  Job(
      "", [](Script& s) { s.bands = 2; },
      "Constructor TDriver, Open, Landscape, OpenPage, ClosePage, FaxEndPage 0, Close, Delete",
      "connecting preparing 1000 1025 1050 1075 1100 1100 Disconnecting idle", -999999);
}

// The status is already 'Canceling when the job starts. The first page is still opened, closed and
// ended, but progress jumps from 1000 to 1100 without the steps between, and the second page is
// not opened.
TEST_F(PrintViewTest, CancellingStopsTheBandsAndClosesTheJob) {
  Evaluate("GetRoot().printJobs.status := 'Canceling");
  Job(
      "", [](Script&) {},
      "Constructor TDriver, Open, Portrait, OpenPage, ClosePage, FaxEndPage 1, Close, Delete",
      "connecting preparing 1000 1100 Disconnecting idle", -44004);
}

TEST_F(PrintViewTest, ARepeatedOpeningLeavesThePageCountersAlone) {
  // The failed opening is not paired with a ClosePage. Page 1 is announced a second time, hence
  // 1000 twice, and FaxEndPage still counts 0 pages left.
  Evaluate("vars.fields.pageCount := 1");
  Job(
      "", [](Script& s) { s.openPage = {-22005}; },
      "Constructor TDriver, Open, Portrait, OpenPage -> -22005, Portrait, OpenPage, ClosePage, FaxEndPage 0, "
      "Close, Delete",
      "connecting preparing 1000 1000 1025 1050 1075 1100 1100 Disconnecting idle", -999999);
}

TEST_F(PrintViewTest, AClosingThatAsksAgainRepeatsThePageTwiceAtMost) {
  Evaluate("vars.fields.pageCount := 1");
  Job(
      "",
      [](Script& s) {
        s.bands = 1;
        // Three failures use up the first attempt and both repeats, so the job then closes with
        // -22005 as its error.
        s.closePage = {-22005, -22005, -22005};
      },
      "Constructor TDriver, Open, Portrait, OpenPage, ClosePage -> -22005, FaxEndPage 0, Portrait, OpenPage, "
      "ClosePage -> -22005, FaxEndPage 0, Portrait, OpenPage, ClosePage -> -22005, FaxEndPage 0, Close, "
      "Delete",
      "connecting preparing 1000 1050 1100 1100 1000 1050 1100 1100 1000 1050 1100 1100 Disconnecting idle",
      -22005);
}

// With no engine made there is nothing to disconnect, so the status goes straight from connecting
// to idle. Jobs append to the log in their child process, so each of the three expects just its
// own entries.
TEST_F(PrintViewTest, NoEngineAndNamesTooLong) {
  Evaluate("vars.fields.printer.imagingName := \"TNoSuchPrinter\"");
  Job(
      "", [](Script&) {}, "", "connecting idle", -44002);
  std::string longName(300, 'T');
  Evaluate(("vars.fields.printer.imagingName := \"" + longName + "\"").c_str());
  Job(
      "", [](Script&) {}, "", "connecting idle", -44002);
  Evaluate("vars.fields.printer.imagingName := \"TRecordingPrinter\"");
  // A failing Constructor leads to Delete without Open or Close, and the job reports -44002
  // instead of the engine's -1.
  Job(
      "", [](Script& s) { s.constructor = -1; }, "Constructor TDriver, Delete", "connecting idle", -44002);
}

// The script runs between pages, so page 1 is complete before it throws. The engine is still
// closed and deleted, and the exception does not leave RealDoCommand.
TEST_F(PrintViewTest, AnExceptionInAPageScriptEndsTheJobWithItsError) {
  Job(
      "printNextPageScript: func() Throw('|evt.ex.msg|, \"stop\")", [](Script&) {},
      "Constructor TDriver, Open, Portrait, OpenPage, ClosePage, FaxEndPage 1, Close, Delete",
      "connecting preparing 1000 1025 1050 1075 1100 1100 Disconnecting idle", -44001);
}

TEST_F(PrintViewTest, NoStatusTargetIsAnError) {
  Evaluate("vars.fields.category := 'nobody");
  EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
    TView* view = Open(
        "{viewClass: 94, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 60, bottom: 100}, "
        "fields: vars.fields}");
    RefVar command(MakeCommand(kCmdPrint, view, 0));
    // Without a target to report to, the exception reaches the caller instead of ending up in the
    // error slot.
    ThrownView thrown = CatchView([&] { view->RealDoCommand(command); });
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.name, "evt.ex");
  }})));
}

TEST_F(PrintViewTest, ShowIsIgnoredAndOtherCommandsPassOn) {
  TView* view = Open("{viewClass: 94, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 60, bottom: 100}}");
  RefVar show(MakeCommand(kCmdShow, view, 0));
  EXPECT_EQ(view->RealDoCommand(show), 1);
  EXPECT_EQ(view->viewFlags & vVisible, 0u);
  RefVar other(MakeCommand(kCmdScrollUp, view, 0));
  // The class's own handler is called directly to see its 0, the answer for a command it leaves to
  // others.
  EXPECT_EQ(static_cast<TPrintView*>(view)->ROMRealDoCommand(other), 0);
  RefVar cancel(MakeCommand(kCmdCancelPrint, view, 0));
  EXPECT_EQ(view->RealDoCommand(cancel), 1);
}

TEST_F(PrintViewTest, ProblemsResolvedOrDismissed) {
  Evaluate(
      "GetRoot().printProblem := {viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 10, "
      "bottom: 10}, _parent: GetRoot()}");
  EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
    StartupProtocolRegistry();
    TRecordingPrinter::kClassInfo.Register();
    Script script;
    gScript = &script;
    // The engine is created by name, as the interface TPrinter with the registered implementation.
    auto* printer = static_cast<TPrinter*>(NewByName("TPrinter", "TRecordingPrinter"));
    ASSERT_NE(printer, nullptr);
    // Resolved at once: not timed out.
    script.resolved = {0};
    EXPECT_FALSE(HandleProblem(RefVar(), printer, -1, 3686, 1));
    EXPECT_EQ(Int(Evaluate("GetRoot().printProblem.error")), -1);
    EXPECT_EQ(Evaluate("GetRoot().printProblem.retryAllowed"), TRUEREF);
    // Dismissed by the user with the problem fixed, and without.
    Evaluate("GetRoot().printProblem.userDismissed := true; GetRoot().printProblem.fixed := true");
    // The answer 1 keeps the problem open, so the outcome depends on the dialog's slots. It must
    // be queued again for the second call, because an empty queue answers 0, which means resolved.
    script.resolved = {1};
    EXPECT_FALSE(HandleProblem(RefVar(), printer, -2, 3686, 0));
    Evaluate("GetRoot().printProblem.fixed := nil");
    script.resolved = {1};
    EXPECT_TRUE(HandleProblem(RefVar(), printer, -2, 3686, 0));
    // Delete logs through gScript, so it has to run before the pointer is cleared.
    printer->Delete();
    gScript = nullptr;
  }})));
}

}  // namespace print_view_test
