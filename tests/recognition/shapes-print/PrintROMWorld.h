// Test support for printed words read over the build's ROM: a fixture that imports the ROM objects
// with their dictionary rows and binds them through the print recognizer's dictionary hooks, and the
// stroke units the tablet would make of written points.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "objects/ObjectFiles.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tools/print/PrintCorpus.h"

namespace print_rom_world {

// The ROM's rows bound for the print engine, and the corpus's futural font (skipped without it).
class PrintROMTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    if (!print_corpus::ReadHersheyFont(std::string(VELTOR_HERSHEY_FONTS) + "/futural.jhf", &fFont))
      GTEST_SKIP() << "no hershey-fonts-data";
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 2 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    InitROMDictionaryData();
    InstallPrintDictionaryHooks();
  }
  void TearDown() override {
    if (fFont.glyphs.empty()) return;
    RemovePrintDictionaryHooks();
    for (const uint8_t*& row : gROMDictionaryData)
      row = nullptr;
    ObjectSystemTest::TearDown();
  }
  print_corpus::Font fFont;
};

// A finished stroke unit of the points, sampled at the current tick.
inline TStrokeUnit* StrokeUnitOf(const std::vector<TabPt>& points) {
  TStroke* stroke = TStroke::Make(0);
  for (TabPt point : points)
    stroke->AddPoint(&point);
  stroke->UpdateBBox();
  stroke->fDownTime = static_cast<long>(GetTicks());
  stroke->fUpTime = stroke->fDownTime + 5;
  stroke->SetFlags(kStrokeDone);
  TStrokeUnit* unit = TStrokeUnit::Make(nullptr, 2, stroke, nullptr);
  unit->fStartTime = GetTicks();
  return unit;
}

}  // namespace print_rom_world
