// The scripted stroke, unit and waits of the view tests.
#include "tests/support/views/ScriptedPen.h"

#include <algorithm>

#include "kernel/RealClock.h"
#include "kernel/host/HostMachine.h"

namespace {

std::vector<const void*> gScriptedLiveUnits;

// Compares addresses alone and does not dereference them, and an address stays listed until the
// TScriptedPenInput goes.
bool ScriptedIsLiveUnit(const void* address) {
  return std::find(gScriptedLiveUnits.begin(), gScriptedLiveUnits.end(), address) != gScriptedLiveUnits.end();
}

void ScriptedWait(unsigned long ticks) {
  TScriptedPenInput::gTicksWaited += ticks;
  HostAdvanceClock(static_cast<unsigned long>(ticks * kTickUnits));
}

}  // namespace

unsigned long TScriptedPenInput::gTicksWaited = 0;

// With points A and B, the first poll answers A and moves fNext to 1, the second answers B and
// moves it to 2, which makes Done true; later polls repeat B.
Point TScriptedStroke::FinalPoint() {
  if (fPoints.empty()) return Point{0, 0};
  size_t index = fNext < fPoints.size() ? fNext : fPoints.size() - 1;
  if (fNext < fPoints.size()) ++fNext;
  return fPoints[index];
}

// The initialisers save the old services and hook before the body overwrites them.
TScriptedPenInput::TScriptedPenInput() : fSavedServices(gPenInputServices), fSavedWait(gHostWaitHook) {
  gPenInputServices.isLiveUnit = ScriptedIsLiveUnit;
  gHostWaitHook = ScriptedWait;
  gTicksWaited = 0;
}

TScriptedPenInput::~TScriptedPenInput() {
  gPenInputServices = fSavedServices;
  gHostWaitHook = fSavedWait;
  gScriptedLiveUnits.clear();
}

void TScriptedPenInput::AddLiveUnit(const void* unit) {
  gScriptedLiveUnits.push_back(unit);
}
