// Printed words end to end in a framework test world: the protocol class registry runs, the print
// recognizer's implementation is registered by name and the 'WREC' domain makes it as the default word
// recognizer; held-out writers' strokes arrive as stroke units, as the tablet makes them, and become
// word units whose interpretations are the words read with the ROM's dictionaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Protocols.h"
#include "kernel/host/HostMachine.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WordUnits.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/TessalyRecognizer.h"
#include "recognition/shapes-print/dictionaries/PrintDictionaryHooks.h"
#include "tests/recognition/shapes-print/PrintROMWorld.h"
#include "tests/support/TaskBodies.h"
#include "tools/print/PrintCorpus.h"

void StartupProtocolRegistry();

namespace print_words_world_test {
namespace {

class PrintWordsWorld : public print_rom_world::PrintROMTest {
 protected:
  void SetUp() override {
    PrintROMTest::SetUp();
    ROMGrammar();
  }
};

// A stroke unit of written points (16.16 x, y pairs).
TStrokeUnit* StrokeUnit(const std::vector<int32_t>& xy) {
  std::vector<TabPt> points;
  for (size_t i = 0; i + 1 < xy.size(); i += 2)
    points.push_back(TabPt{xy[i], xy[i + 1], 1, 0});
  return print_rom_world::StrokeUnitOf(points);
}

std::string WordOf(TWRecUnit* unit) {
  Handle text = gTesRecognizer->GetWordString(unit, 0);
  if (text == nullptr) return "(none)";
  std::string out;
  for (const UniChar* c = reinterpret_cast<const UniChar*>(*text); *c != 0; ++c)
    out.push_back(static_cast<char>(*c));
  return out;
}

TEST_F(PrintWordsWorld, ALineWrittenAsStrokeUnitsBecomesOneWordUnitPerWord) {
  const std::vector<std::string> line = {"the", "pen", "reads"};
  const print_corpus::Writer writer = print_corpus::MakeWriter(9002);
  const print_corpus::Written written = print_corpus::DrawText(fFont, writer, "the pen reads", 7, 20, 100);
  EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
    StartupProtocolRegistry();
    RegisterTessalyWRec();
    TController* saved = gController;
    TController* controller = TController::Make();
    ASSERT_NE(controller, nullptr);
    gController = controller;
    HostAdvanceClock(1000 * (kTimeUnitsPerSecond / 60));
    // The registry's one "TWRecognizer" implementation is the print recognizer.
    TWRecDomain* domain = TWRecDomain::Make(controller);
    ASSERT_NE(domain, nullptr);
    ASSERT_NE(gTesRecognizer, nullptr);
    // The area of a paragraph that breaks words at the default letter spacing, as its configuration
    // frame gives it.
    RefVar config(AllocateFrame());
    SetFrameSlot(config, RefVar(Intern("letterSpaceCursiveOption")), RefVar(MAKEINT(5)));
    Handle area = NewHandle(gTesRecognizer->AreaInfoGetSize());
    ASSERT_NE(area, nullptr);
    gTesRecognizer->AreaInfoFillDefaults(reinterpret_cast<char**>(area));
    gTesRecognizer->AreaInfoConfigure(reinterpret_cast<char**>(area), config);
    gTesRecognizer->AreaInfoSetParameters(reinterpret_cast<char**>(area));
    std::vector<TStrokeUnit*> units;
    for (const auto& xy : written.strokes) {
      units.push_back(StrokeUnit(xy));
      domain->Group(units.back(), nullptr);
    }
    // The end of writing: the word still being grouped is classified.
    for (unsigned long i = 0; i < controller->fUnitList->Count(); ++i) {
      auto* unit = static_cast<TWRecUnit*>(controller->fUnitList->GetUnit(static_cast<long>(i)));
      if (unit->InterpretationCount() == 0 && !gTesRecognizer->TestInvalidUnit(unit)) domain->Classify(unit);
    }
    std::vector<std::string> read;
    std::vector<long> strokes;
    for (unsigned long i = 0; i < controller->fUnitList->Count(); ++i) {
      auto* unit = static_cast<TWRecUnit*>(controller->fUnitList->GetUnit(static_cast<long>(i)));
      if (unit->InterpretationCount() == 0 || gTesRecognizer->TestInvalidUnit(unit)) continue;
      read.push_back(WordOf(unit));
      strokes.push_back(unit->SubCount());
    }
    EXPECT_EQ(read, line);
    // Each word unit holds the pen strokes of its word.
    std::vector<long> expected(line.size(), 0);
    for (size_t owner : written.owner)
      ++expected[owner < 4 ? 0 : owner < 8 ? 1 : 2];
    EXPECT_EQ(strokes, expected);
    controller->Dispose();
    for (TStrokeUnit* unit : units)
      unit->Dispose();
    gController = saved;
    DisposHandle(area);
    TessalySleep();
  }})));
}

}  // namespace
}  // namespace print_words_world_test
