// The fixture of the engine's run, ruler and container tests: the view test host booted from the build's
// ROM objects, the ROM's first font family registered as 'vesk and made the user's font (10 points), and
// the engine's registries holding a text run, a graphics run and an advanced ruler, in that order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/fonts/FontSpecs.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/ViewTestHost.h"
#include "text/engine/TXGraphicsRun.h"
#include "text/engine/TXRegistries.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXVeltTextRun.h"

namespace engine_view_fixture {

class EngineViewTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RegisterROMFamilyAsVesk();
    Evaluate("vars.userConfiguration.userFont := {family: 'vesk, face: 0, size: 10}");
    TXStartRegistries();
    gRegisteredRuns->Add(new TXVeltTextRun);
    gRegisteredRuns->Add(new TXVeltGraphicsRun);
    gRegisteredRulers->Add(new TXAdvancedRuler);
  }
  void TearDown() override {
    TXDisposeRegistries();
    TXDisposeLineBreakTable();
    BootedViewTest::TearDown();
  }

  static Ref Font(const char* family, long size, long face) {
    RefVar spec(AllocateFrame());
    SetSlot(spec, "family", RefVar(Intern(family)));
    SetSlot(spec, "size", RefVar(MAKEINT(size)));
    SetSlot(spec, "face", RefVar(MAKEINT(face)));
    return spec.Get();
  }
  static TXVeltTextRun* TextRun(const char* family, long size, long face) {
    auto* run = new TXVeltTextRun;
    RefVar spec(Font(family, size, face));
    run->SetVSObject(spec);
    return run;
  }
};

inline std::vector<unsigned short> Units(const std::string& text) {
  return std::vector<unsigned short>(text.begin(), text.end());
}

}  // namespace engine_view_fixture
