// Printed words end to end in a framework test world: the protocol class registry runs, the print
// recognizer's implementation is registered by name and the 'WREC' domain makes it as the default word
// recognizer; held-out writers' strokes arrive as stroke units, as the tablet makes them, and become
// word units whose interpretations are the words read with the ROM's dictionaries.
#include <gtest/gtest.h>

#include <functional>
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

// What one written text became: each read word unit's best word, its pen strokes and its scores.
struct WorldReading {
  std::vector<std::string> words;
  std::vector<long> strokes;
  std::vector<long> scores;
};

// Writes the text in an area of the configuration's dictionaries (none: 0) in a world of its own,
// whose tasks run apart from the test (the check runs there too), and checks the word units read.
void ReadInWorld(const print_corpus::Written& written, long dictionaries,
                 const std::function<void(const WorldReading&)>& check) {
  EXPECT_TRUE(WorldPassed(RunInTasks({[&] {
    WorldReading out;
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
    // A text view allows words (input mask bit 22); a field of numbers names the numbers dictionary.
    if (dictionaries != 0)
      SetFrameSlot(config, RefVar(Intern("dictionaries")), RefVar(MAKEINT(dictionaries)));
    else
      SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(MAKEINT(1L << 22)));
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
    for (unsigned long i = 0; i < controller->fUnitList->Count(); ++i) {
      auto* unit = static_cast<TWRecUnit*>(controller->fUnitList->GetUnit(static_cast<long>(i)));
      if (unit->InterpretationCount() == 0 || gTesRecognizer->TestInvalidUnit(unit)) continue;
      out.words.push_back(WordOf(unit));
      out.strokes.push_back(unit->SubCount());
      for (long k = 0; k < unit->InterpretationCount(); ++k)
        out.scores.push_back(gTesRecognizer->GetScore(unit, k));
    }
    check(out);
    controller->Dispose();
    for (TStrokeUnit* unit : units)
      unit->Dispose();
    gController = saved;
    DisposHandle(area);
    TessalySleep();
  }})));
}

TEST_F(PrintWordsWorld, WrittenTextBecomesOneWordUnitPerWordWithItsPenStrokes) {
  struct Case {
    const char* what;
    std::vector<std::string> words;
    long dictionaries;  // of the area's configuration
    uint32_t writer;
  };
  const Case cases[] = {
      {"a line of words", {"the", "pen", "reads"}, 0, 9002},
      {"a capitalised word", {"Paris"}, 0, 9001},
      {"a number in an area of numbers", {"2718"}, 117, 9001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    std::vector<size_t> wordOf;
    for (size_t w = 0; w < c.words.size(); ++w) {
      if (w > 0) {
        text += ' ';
        wordOf.push_back(w);
      }
      text += c.words[w];
      wordOf.insert(wordOf.end(), c.words[w].size(), w);
    }
    const print_corpus::Written written =
        print_corpus::DrawText(fFont, print_corpus::MakeWriter(c.writer), text, 7, 20, 100);
    std::vector<long> expected(c.words.size(), 0);
    for (size_t owner : written.owner)
      ++expected[wordOf[owner]];
    ReadInWorld(written, c.dictionaries, [&](const WorldReading& r) {
      EXPECT_EQ(r.words, c.words) << c.what;
      // Each word unit holds the pen strokes of its word; every choice scores 0 to 1000.
      EXPECT_EQ(r.strokes, expected) << c.what;
      EXPECT_FALSE(r.scores.empty()) << c.what;
      for (long score : r.scores) {
        EXPECT_GE(score, 0) << c.what;
        EXPECT_LE(score, 1000) << c.what;
      }
    });
  }
}

}  // namespace
}  // namespace print_words_world_test
