// The alert manager world in the booted kernel on the simulated clock: requests refused, duplicates
// ignored, the stack of alerts checked every 200 milliseconds, and the redraw request sent to the main
// world ('velt') once the last alert is gone. No screen: the alerts draw nothing here, their filters
// say when they are done.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/ScreenBridge.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"
#include "kernel/host/KernelErrors.h"
#include "system/SystemAlerts.h"
#include "tests/support/TaskBodies.h"

namespace alert_manager_test {
namespace {

void Trace(const std::string& text) {
  KernelTrace("%.3f %s: %s", static_cast<double>(ClockNow()) / kTimeUnitsPerSecond, CurrentTaskName().c_str(),
              text.c_str());
}

// Whether an alert is done, as its filter reports it; each report of done is traced.
struct FilterState {
  const char* name;
  bool done;
};

bool Filter(void* data, unsigned long, void*) {
  auto* state = static_cast<FilterState*>(data);
  if (state->done) Trace(std::string(state->name) + " done");
  return state->done;
}

// A dialog of one text and no buttons, done when its filter says so.
struct QuietDialog : TAlertDialog {
  QuietDialog(FilterState* state, const UniChar* words) {
    fBounds = Rect{0, 0, 40, 100};
    fTextItemCount = 1;
    fTextItemsOffset = kAlertDialogHeaderSize;
    fSize = kAlertDialogHeaderSize + sizeof(TAlertItem);
    text = TAlertItem{Rect{4, 4, 30, 90}, words, Rect{0, 0, 0, 0}};
    SetFilterProc(Filter, state);
  }
  TAlertItem text;
};

class RedrawHandler : public TAEventHandler {
 public:
  void AEHandlerProc(TUMsgToken*, unsigned long*, TAEvent* event) override {
    auto* redraw = static_cast<TAlertRedrawEvent*>(event);
    // The screen's bounds, whatever screen this process last had.
    PixelMap screen{};
    GetGrafInfo(kGrafInfoPixelMap, &screen);
    bool same = std::memcmp(&redraw->fBounds, &screen.bounds, sizeof(Rect)) == 0;
    Trace("redraw " + std::to_string(redraw->fCode == kAlertRedrawCode) + " " + std::to_string(same));
  }
};

class VeltWorld : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(VeltWorld); }
  long MainConstructor() override {
    if (long result = TAppWorld::MainConstructor()) return result;
    auto* handler = new RedrawHandler;
    return handler->Init(AEventCode("idle"), kSystemEventClass);
  }
};

long Show(TAlertDialog* dialog, long* result) {
  TUNameServer names;
  unsigned long port = 0;
  unsigned long spec = 0;
  if (long found = names.Lookup("alrt", "TUPort", &port, &spec)) return found;
  TUPort manager(port);
  TAlertEvent event;
  event.fDialog = dialog;
  unsigned long size = 0;
  long sent = manager.SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &size, &event, sizeof event, 0, 0, 0,
                                 &event, sizeof event);
  manager.DetachId();
  *result = event.fResult;
  return sent;
}

std::string Shown(TAlertDialog* dialog) {
  long result = 1;
  long sent = Show(dialog, &result);
  return "sent " + std::to_string(sent) + ", result " + std::to_string(result);
}

TEST(AlertManager, StacksAlertsAndAsksForARedrawWhenTheLastIsGone) {
  KernelWorldResult result = RunBootedTest([] {
    VeltWorld velt;
    ASSERT_EQ(velt.Init(AEventCode("velt"), true, 6000), 0);
    ASSERT_EQ(InitAlertManager(), 0);
    static const UniChar kFirst[] = {'O', 'n', 'e', 0};
    static const UniChar kSecond[] = {'T', 'w', 'o', 0};
    static FilterState first{"first", false};
    static FilterState second{"second", false};
    Trace("no dialog: " + Shown(nullptr));
    QuietDialog broken(&first, kFirst);
    broken.fSize = 16;
    Trace("cut short: " + Shown(&broken));
    broken.fSize = kAlertDialogHeaderSize;  // its text item lies past the end
    Trace("items outside: " + Shown(&broken));
    QuietDialog one(&first, kFirst);
    Trace("first: " + Shown(&one));
    // The same alert again while it is shown: ignored.
    QuietDialog again(&first, kFirst);
    Trace("first again: " + Shown(&again));
    QuietDialog two(&second, kSecond);
    Trace("second: " + Shown(&two));
    Sleep(kTimeUnitsPerSecond);
    second.done = true;
    Sleep(kTimeUnitsPerSecond);
    first.done = true;
    Sleep(kTimeUnitsPerSecond);
    Trace("over");
  });
  EXPECT_TRUE(WorldPassed(result));
  EXPECT_EQ(result.trace,
            (std::vector<std::string>{
                "main: main", "0.020 main: no dialog: sent 0, result -10006",
                "0.020 main: cut short: sent 0, result -10006",
                "0.020 main: items outside: sent 0, result -10006", "0.020 main: first: sent 0, result 0",
                "0.020 main: first again: sent 0, result 0", "0.020 main: second: sent 0, result 0",
                // Checked every 200 ms: the second goes, the first shows again and is checked at
                // once (not done yet); it is done once only, so its copy was not stacked twice.
                "1.220 alrt: second done", "2.220 alrt: first done",
                // The stack is empty: the main world is asked to redraw the screen.
                "2.220 velt: redraw 1 1", "3.020 main: over", "the run ended"}));
}

}  // namespace
}  // namespace alert_manager_test
