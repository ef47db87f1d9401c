// Fuzzes the strokes-to-xrs domain's grouping over any strokes and any order of the framework's calls:
// strokes pre-grouped while written or not, each the last the controller has seen or not, boxed input
// or none, one-word mode or none, and rests of the pen that classify the pending units. Grouping never
// faults and frees every block it takes, and no stroke ends in two units: each is held by exactly one
// unit that is not finished, except a stroke without points, which the domain does not take. No letter
// prototypes are loaded, so every word fails recognition and is written as a unit without readings.
//
// Input: a settings byte (bit 0 one-word mode, bit 1 a box grid of 40-pixel columns, bits 2-5 the
// letter spacing), then strokes: an operation byte (bit 0 pre-group first, bit 1 the last stroke the
// controller has seen, bit 2 a rest of the pen after it), a point count byte (at most 63 points), then
// that many points of two bytes each, added to the stroke's start, which moves right with every stroke
// by the input's next byte. At most 300 strokes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzReader.h"
#include "base/Memory.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/StrXrGrouping.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Strokes.h"

namespace {

constexpr long kMostStrokes = 300;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::vector<TStrXrUnit*> Units(TController* controller) {
  std::vector<TStrXrUnit*> units;
  for (TUnitList* list : {controller->fUnitList, controller->fPieceList})
    for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
      auto* unit = dynamic_cast<TStrXrUnit*>(list->GetUnit(i));
      if (unit == nullptr || unit->TestFlags(kStrXrUnitFinished)) continue;
      if (std::find(units.begin(), units.end(), unit) == units.end()) units.push_back(unit);
    }
  return units;
}

// The pen rests: the controller classifies the units that wait on its unit list.
void Rest(TStrXrDomain* domain, TController* controller) {
  std::vector<TStrXrUnit*> waiting;
  for (long i = 0; i < static_cast<long>(controller->fUnitList->Count()); ++i) {
    auto* unit = dynamic_cast<TStrXrUnit*>(controller->fUnitList->GetUnit(i));
    if (unit != nullptr && unit->needs_work && !unit->TestFlags(kStrXrUnitFinished | kUnitClassified))
      waiting.push_back(unit);
  }
  for (TStrXrUnit* unit : waiting)
    domain->Classify(unit);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(16 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzReader in{data, size};
  TController* controller = TController::Make();
  Require(controller != nullptr);
  TStrXrDomain* domain = TStrXrDomain::Make(controller);
  TXrWordDomain* words = TXrWordDomain::Make(controller);
  Require(domain != nullptr && words != nullptr);
  STRXRPARAM param{};
  InitStrXrParam(&param, 2, false);
  uint8_t settings = in.Byte();
  if ((settings & 1) != 0) StrXrParameter(kStrXrSetOneWord, nullptr, &param);
  if ((settings & 2) != 0) {
    int32_t grid[4] = {10 << 16, 0, 50 << 16, 0};
    StrXrParameter(kStrXrSetGrid, reinterpret_cast<unsigned long*>(grid), &param);
  }
  StrXrParameter(kStrXrSetSpacing,
                 reinterpret_cast<unsigned long*>(static_cast<uintptr_t>((settings >> 2) % 10)), &param);
  char* block = reinterpret_cast<char*>(&param);
  domain->SetParameters(&block);

  std::vector<TStrokeUnit*> strokes;
  long start = 0;
  while (!in.Done() && static_cast<long>(strokes.size()) < kMostStrokes) {
    uint8_t operation = in.Byte();
    long points = in.Byte() & 63;
    start = (start + in.Byte()) % 900;
    TStroke* stroke = TStroke::Make(0);
    Require(stroke != nullptr);
    for (long k = 0; k < points; ++k) {
      long x = start + in.Byte() % 100;
      long y = 20 + in.Byte() % 100;
      TabPt tab{static_cast<Fixed>(x << 16), static_cast<Fixed>(y << 16), 0, 0};
      stroke->AddPoint(&tab);
    }
    stroke->EndStroke();
    TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
    Require(unit != nullptr);
    strokes.push_back(unit);
    if ((operation & 1) != 0) domain->PreGroup(unit);
    if ((operation & 2) != 0) unit->fFirstStroke = unit->fLastStroke = controller->fStrokeCounter++;
    domain->Group(unit, nullptr);
    if ((operation & 4) != 0) Rest(domain, controller);
  }
  for (int round = 0; round < 4; ++round)
    Rest(domain, controller);

  std::vector<int> held(strokes.size(), 0);
  for (TStrXrUnit* unit : Units(controller))
    for (long s = 0; s < unit->SubCount(); ++s) {
      auto at = std::find(strokes.begin(), strokes.end(), unit->GetSub(s));
      Require(at != strokes.end());
      ++held[static_cast<size_t>(at - strokes.begin())];
    }
  for (size_t k = 0; k < strokes.size(); ++k)
    Require(held[k] == (strokes[k]->GetStroke(0)->Count() > 0 ? 1 : 0));

  controller->Dispose();
  for (TStrokeUnit* unit : strokes)
    unit->Dispose();
  return 0;
}
