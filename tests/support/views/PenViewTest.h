// A view test on the script host with a 240 by 320 application area and a scripted pen: `Click` hands
// a view a click whose unit carries a scripted stroke, as the pen's recognizers would.
#pragma once

#include <utility>
#include <vector>

#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"

class PenViewTest : public ViewFunctionsHostTest {
 protected:
  void SetUp() override {
    ViewFunctionsHostTest::SetUp();
    Evaluate(
        "vars.displayParams := {appAreaGlobalLeft: 0, appAreaGlobalTop: 0, appAreaWidth: 240, "
        "appAreaHeight: 320, buttonBarPosition: 'bottom}");
    Evaluate("vars.trace := []");
    fPen = new TScriptedPenInput;
  }
  void TearDown() override {
    delete fPen;
    fPen = nullptr;
    ViewFunctionsHostTest::TearDown();
  }

  // Sends a click with a scripted stroke to a view; the command's result.
  long Click(TView* view, std::vector<Point> points) {
    TScriptedStroke stroke(std::move(points));
    TScriptedUnit unit(&stroke);
    fPen->AddLiveUnit(&unit);
    RefVar click(MakeCommand(kCmdClick, view, reinterpret_cast<long>(static_cast<PUnitPublic*>(&unit))));
    gApplication->DispatchCommand(click);
    return CommandResult(click);
  }

  TScriptedPenInput* fPen = nullptr;
};
