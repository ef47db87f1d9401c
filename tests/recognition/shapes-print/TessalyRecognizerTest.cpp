// The print recognizer's binding in a framework test world: the 'WREC' domain makes the engine by
// name (through the host engine maker, as no class registry runs here), strokes become word units,
// a word end reads as "????" with score 990, a group is split where the engine says a word ends,
// units are read again, ink strokes are handed on as ink words with the 80-stroke limit, the baseline
// pass reads nothing, and the area settings come from configuration frames as a table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Protocols.h"
#include "graphics/Rectangles.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/framework/BasicRecognizers.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/WRecDomain.h"
#include "recognition/framework/WordUnits.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/TessalyEngine.h"
#include "recognition/shapes-print/TessalyRecognizer.h"
#include "recognition/shapes-print/TessalyTrace.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/recognition/shapes-print/PrintROMWorld.h"

namespace tessaly_recognizer_test {
namespace {

// Feeds made-up pen strokes through a real controller and word domain, then checks what the engine
// leaves in word units, in its own fields and in area settings. Most tests share one fixture,
// which builds controller, domain and engine afresh and puts the replaced globals back. Strokes go
// in through Group, Classify has the collected word read, and results are looked up in the
// controller's unit list. Ink strokes go to the recognizer directly and come out through a handler
// on gStrokeCentral. The configuration tests skip strokes and run a settings block through
// defaults, then configuration, and in one case on into the engine.
constexpr unsigned long kWordType = UnitTypeCode("WREC");

// Stands in for a lookup by class name: any name but "tessaly" gives null, and the one known name
// is built straight from its class info.
TWRecognizer* MakeTessaly(const char* name) {
  if (std::string(name) != "tessaly") return nullptr;
  return NewProtocolFrom<TWRecognizer>(TTesRecognizer::kClassInfo);
}

// The ink words handed on, as stroke counts.
std::vector<long> gInkWords;
// The unit array carries no length and ends with a null pointer, so the count comes from walking
// it. Nothing is disposed or kept here but the count.
void RecordInkWord(StrokeCentral*, TStrokeUnit** units) {
  long n = 0;
  while (units[n] != nullptr)
    ++n;
  gInkWords.push_back(n);
}

// Each test gets its own controller, domain and engine. The engine is reached through the globals
// gTesRecognizer and gWordRecog, which SetUp checks are filled once the domain exists.
class TessalyWorld : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ROMGrammar();  // the compiled-in set lives for the program
    ObjectSystemTest::SetUp();
    InitObjects();
    // The controller in place before the test is kept so that TearDown can put it back.
    fSaved = gController;
    fController = TController::Make();
    ASSERT_NE(fController, nullptr);
    gController = fController;
    // The hook has to be in place before MakeHostEngine, which asks it for the engine by the name
    // "tessaly".
    gNewHostWordEngineHook = MakeTessaly;
    // Moves the host clock on by 1000 sixtieths of a second, a little under 17 seconds, before the
    // engine is made.
    HostAdvanceClock(1000 * (kTimeUnitsPerSecond / 60));
    fDomain = TWRecDomain::MakeHostEngine(fController, kWordType, "tessaly", "Protocol-based Word-rec");
    ASSERT_NE(fDomain, nullptr);
    ASSERT_NE(gTesRecognizer, nullptr);
    ASSERT_NE(gWordRecog, nullptr);
    // The error counter is global and may not start at zero, so its present value is kept and
    // TearDown compares against that.
    fErrors = gRecMemErrCount;
  }
  // Takes the world down in dependency order: the test's own strokes, then the controller, whose
  // disposal must also take the recognizer with it, as the null check shows. The globals are put
  // back before the base class dismantles the object system.
  void TearDown() override {
    EXPECT_EQ(gRecMemErrCount, fErrors);  // the engine threw nothing
    for (TStrokeUnit* unit : fStrokes)
      unit->Dispose();
    fController->Dispose();
    EXPECT_EQ(gTesRecognizer, nullptr);
    TessalySleep();
    gController = fSaved;
    gNewHostWordEngineHook = nullptr;
    ObjectSystemTest::TearDown();
  }
  // A stroke unit of a straight stroke of n samples, or of none.
  TStrokeUnit* Stroke(double x, long n = 10, bool keep = true) {
    // Samples lie one pixel apart at height 20, in 16.16 fixed point. Stroke(20) therefore runs
    // from x 20 to x 29, and with n of 0 the list stays empty.
    std::vector<TabPt> points;
    for (long i = 0; i < n; ++i)
      points.push_back(
          TabPt{static_cast<Fixed>((x + static_cast<double>(i)) * 65536.0), 20 * kFixedOne, 1, 0});
    TStrokeUnit* unit = print_rom_world::StrokeUnitOf(points);
    TStroke* stroke = unit->fStroke;
    // Decides ownership. A kept unit belongs to the fixture and is disposed in TearDown; one that
    // is not kept is released by whoever it is handed to, so listing it here as well would dispose
    // it twice.
    if (keep) {
      fStrokes.push_back(unit);
    } else {
      // Ink handed on: already off the screen of this world, which has none.
      stroke->SetFlags(kStrokeInkOff);
    }
    return unit;
  }
  // Copies the controller's list as it stands at the call. The pointers are borrowed, and a split
  // or a new word changes the list, so tests call this again after such a step. The cast relies on
  // the list holding word units alone, which is so because the strokes come in through the word
  // domain.
  std::vector<TWRecUnit*> Words() {
    std::vector<TWRecUnit*> out;
    for (unsigned long i = 0; i < fController->fUnitList->Count(); ++i)
      out.push_back(static_cast<TWRecUnit*>(fController->fUnitList->GetUnit(static_cast<long>(i))));
    return out;
  }
  // Narrows each 16-bit character to a char, which is enough for the ASCII words used here. A
  // missing string becomes "(none)", so a failed lookup shows up as a readable mismatch instead of
  // a null access.
  std::string Word(TWRecUnit* unit, long index) {
    Handle text = gTesRecognizer->GetWordString(unit, index);
    if (text == nullptr) return "(none)";
    std::string out;
    for (const UniChar* c = reinterpret_cast<const UniChar*>(*text); *c != 0; ++c)
      out.push_back(static_cast<char>(*c));
    return out;
  }

  TController* fSaved = nullptr;
  TController* fController = nullptr;
  TWRecDomain* fDomain = nullptr;
  unsigned long fErrors = 0;
  std::vector<TStrokeUnit*> fStrokes;
};

TEST_F(TessalyWorld, StrokesBecomeAWordReadAsUnreadable) {
  // The strokes cover x 0 to 9 and x 20 to 29. That gap is not enough to start a second word, so
  // both land in the same unit.
  EXPECT_EQ(fDomain->Group(Stroke(0), nullptr), 1);
  EXPECT_EQ(fDomain->Group(Stroke(20), nullptr), 1);
  auto words = Words();
  ASSERT_EQ(words.size(), 1U);
  TWRecUnit* word = words[0];
  EXPECT_EQ(word->SubCount(), 2);
  EXPECT_EQ(gWordRecog->stroke_count, 2);
  fDomain->Classify(word);
  ASSERT_EQ(word->InterpretationCount(), 1);
  EXPECT_EQ(Word(word, 0), "????");
  EXPECT_EQ(gTesRecognizer->GetScore(word, 0), 990);
  EXPECT_EQ(gTesRecognizer->GetLabel(word, 0), 0);
  EXPECT_EQ(gTesLastConfidence, 990);
  // The score is a cost, lower being better. 990 lies above the confident range, which ends at
  // 899.
  EXPECT_EQ(gTesRecognizer->UnitConfidence(word), kTesNotConfident);
  // A unit that already has its words is left alone.
  gTesRecognizer->Classify(word);
  EXPECT_EQ(word->InterpretationCount(), 1);
}

TEST_F(TessalyWorld, AGroupIsSplitWhereTheEngineEndsAWord) {
  // These cover x 0 to 9, 20 to 29 and 60 to 69. Even with the wider second gap grouping keeps one
  // unit, so the split checked below comes from the engine's report and not from Group.
  TStrokeUnit* strokes[] = {Stroke(0), Stroke(20), Stroke(60)};
  for (TStrokeUnit* s : strokes)
    fDomain->Group(s, nullptr);
  auto before = Words();
  ASSERT_EQ(before.size(), 1U);
  TWRecUnit* group = before[0];
  // The engine reports a word of the first two strokes.
  char word[] = "ab";
  char* words[] = {word};
  unsigned short costs[] = {0};
  long data[] = {0};
  // The last two arguments are the number of strokes the word covers, 2, and the number of choices
  // offered, 1.
  TessalyCheckWords(words, costs, data, 2, 1);
  // True says that the old unit no longer stands, its three strokes having been shared out between
  // two new units.
  EXPECT_TRUE(gTesRecognizer->TestInvalidUnit(group));
  TWRecUnit* read = nullptr;
  TWRecUnit* rest = nullptr;
  // The list is fetched anew because the split added units. The old group may still be in it and
  // is passed over; of the other two, the one that already has an interpretation is the word read,
  // and the one without is the remainder.
  for (TWRecUnit* unit : Words()) {
    if (unit == group) continue;
    if (unit->InterpretationCount() > 0)
      read = unit;
    else
      rest = unit;
  }
  ASSERT_NE(read, nullptr);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(read->SubCount(), 2);
  EXPECT_EQ(read->GetSub(0), strokes[0]);
  EXPECT_EQ(read->GetSub(1), strokes[1]);
  EXPECT_EQ(Word(read, 0), "ab");
  // The score is the cost passed in with the word, here 0.
  EXPECT_EQ(gTesRecognizer->GetScore(read, 0), 0);
  EXPECT_EQ(rest->SubCount(), 1);
  EXPECT_EQ(rest->GetSub(0), strokes[2]);
}

TEST_F(TessalyWorld, AUnitIsReadAgainFromItsStrokes) {
  fDomain->Group(Stroke(0), nullptr);
  fDomain->Group(Stroke(20), nullptr);
  TWRecUnit* word = Words()[0];
  fDomain->Classify(word);
  ASSERT_EQ(word->InterpretationCount(), 1);
  fDomain->Reclassify(word);
  // Still one interpretation: the second reading replaces the first instead of being added beside
  // it.
  ASSERT_EQ(word->InterpretationCount(), 1);
  EXPECT_EQ(Word(word, 0), "????");
  EXPECT_EQ(gTesRecognizer->fReclassifyUnit, nullptr);
}

TEST_F(TessalyWorld, WordsWithNowhereToGoAreDropped) {
  char word[] = "cat";
  char* words[] = {word};
  unsigned short costs[] = {100};
  // With no strokes grouped there is no unit to take the word, so the call returns 0 and creates
  // none. The data argument may be null.
  EXPECT_EQ(TessalyCheckWords(words, costs, nullptr, 1, 1), 0);
  EXPECT_TRUE(Words().empty());
}

TEST_F(TessalyWorld, AStrokeWithoutSamplesJoinsTheWordButNotTheEngine) {
  fDomain->Group(Stroke(0), nullptr);
  fDomain->Group(Stroke(0, 0), nullptr);
  auto words = Words();
  ASSERT_EQ(words.size(), 1U);
  EXPECT_EQ(words[0]->SubCount(), 2);
  // The unit counts two strokes and the engine one, so a stroke's position in the unit need not
  // equal its position in the engine.
  EXPECT_EQ(gWordRecog->stroke_count, 1);
  fDomain->Classify(words[0]);
  EXPECT_EQ(Word(words[0], 0), "????");
}

TEST_F(TessalyWorld, InkStrokesAreHandedOnAsInkWordsEightyAtMost) {
  gStrokeCentral.InitFields();
  // Set after InitFields and cleared again before DoneFields, because gStrokeCentral is global and
  // would otherwise carry this test's handler into later ones.
  gStrokeCentral.fInkGroupHandler = RecordInkWord;
  gInkWords.clear();
  // The limit is passed with every stroke, and finishLast asks for the word to be closed on the
  // last one. The words are the stroke counts expected before any leftover is flushed.
  struct Case {
    const char* name;
    long strokes;
    unsigned long limit;
    bool finishLast;
    std::vector<long> words;
  } cases[] = {
      {"the limit", 3, 3, false, {3}},
      {"finished early", 2, 100, true, {2}},
      {"eighty whatever the limit", 81, 1000, false, {80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gInkWords.clear();
    // Strokes start 15 pixels apart and are 10 samples long. In the third case 81 are sent with a
    // limit of 1000, yet the word handed on holds 80, leaving the last stroke waiting.
    for (long i = 0; i < c.strokes; ++i) {
      bool last = i + 1 == c.strokes;
      // The units handed on are released by the ink grouping.
      gTesRecognizer->GroupInkStroke(Stroke(static_cast<double>(i * 15), 10, false), 5, c.limit,
                                     last && c.finishLast ? 1 : 0);
    }
    // Checked before the flush below, which would add a further word to the record.
    EXPECT_EQ(gInkWords, c.words);
    // A null stroke with the finishing argument set closes whatever is pending, so the next case
    // starts from an empty collection.
    if (gTesRecognizer->fInkCount != 0) {
      // Hand on what is left.
      gTesRecognizer->GroupInkStroke(nullptr, 5, c.limit, 1);
    }
    EXPECT_EQ(gTesRecognizer->fInkCount, 0UL);
    EXPECT_EQ(gTesRecognizer->fInkMode, 0);
    EXPECT_EQ(gWordRecog->classify_mode, 0);
  }
  gStrokeCentral.fInkGroupHandler = nullptr;
  gStrokeCentral.DoneFields();
}

TEST_F(TessalyWorld, InkSpacingBeyondNineIsKeptToNine) {
  gStrokeCentral.InitFields();
  gStrokeCentral.fInkGroupHandler = RecordInkWord;
  // One stroke stays under the limit of 5, so the ink word is still open when the spacing is read.
  // The null stroke afterwards closes it.
  gTesRecognizer->GroupInkStroke(Stroke(0, 10, false), 400, 5, 0);
  EXPECT_EQ(gWordRecog->word_spacing, 9);
  gTesRecognizer->GroupInkStroke(nullptr, 400, 5, 1);
  gStrokeCentral.fInkGroupHandler = nullptr;
  gStrokeCentral.DoneFields();
}

TEST_F(TessalyWorld, TheBaselinePassReadsNoWords) {
  TStrokeUnit* a = Stroke(0);
  TStrokeUnit* b = Stroke(20);
  TStroke* strokes[] = {a->fStroke, b->fStroke, nullptr};
  // An arbitrary marker: were the pass to read a word, the engine would overwrite this with that
  // word's score.
  gTesLastConfidence = 123;
  Point points[4] = {};
  gTesRecognizer->FindBaseline(strokes, points);
  EXPECT_EQ(gTesLastConfidence, 123);
  EXPECT_TRUE(Words().empty());
  EXPECT_EQ(gWordRecog->stroke_count, 0);
  EXPECT_EQ(gWordRecog->classify_mode, 0);
  // Flat strokes 29 pixels wide: top -1 (a stroke counts one unit taller than its bounds), left 0,
  // bottom 0, right 29, written t, l, t, b, l, b, l, t.
  EXPECT_EQ(points[1].v, -1);
  EXPECT_EQ(points[1].h, 0);
}

TEST_F(TessalyWorld, ConfidenceAndSymbols) {
  fDomain->Group(Stroke(0), nullptr);
  TWRecUnit* word = Words()[0];
  // The returned index names the new interpretation. Its score is then set on either side of the
  // boundary: 899 still counts as confident, 900 does not.
  long index = gTesRecognizer->AddWordInterpretation(word);
  gTesRecognizer->SetScore(word, index, 899);
  EXPECT_EQ(gTesRecognizer->UnitConfidence(word), kTesConfident);
  gTesRecognizer->SetScore(word, index, 900);
  EXPECT_EQ(gTesRecognizer->UnitConfidence(word), kTesNotConfident);
  // One buffer serves both lengths. With the end mark at index 71 the text has 71 letters and is
  // refused; moving the mark to 70 gives the longest accepted length.
  std::vector<unsigned short> text(72, 'a');
  text[71] = 0;
  EXPECT_EQ(gTesRecognizer->VerifyWordSymbols(text.data()), 0);  // 71 characters
  text[70] = 0;
  EXPECT_EQ(gTesRecognizer->VerifyWordSymbols(text.data()), 1);  // 70
  unsigned short empty[] = {0};
  // An empty text passes, while a space is refused even next to a legal letter.
  EXPECT_EQ(gTesRecognizer->VerifyWordSymbols(empty), 1);
  unsigned short space[] = {'a', ' ', 0};
  EXPECT_EQ(gTesRecognizer->VerifyWordSymbols(space), 0);
}

// ----- Area configuration -----

Handle gDictionaries[130];
// The hooks are plain functions and cannot capture a test's locals, so the current case's ids are
// passed through these globals. There is room for 16; the longest case uses 10.
long gCustomIds[16];
long gCustomCount = 0;
// Gives null for an id outside 0 to 129 and also for one inside whose slot was not filled, such as
// 99.
Handle Dictionary(long id) {
  return id >= 0 && id < 130 ? gDictionaries[id] : nullptr;
}
long CountCustoms(const RefVar&) {
  return gCustomCount;
}
// Does no range check, so the caller must keep the index below what CountCustoms returned.
long GetCustom(const RefVar&, long index) {
  return gCustomIds[index];
}

struct Slot {
  const char* name;
  Ref value;
};

TEST_F(TessalyWorld, ConfigurationFramesBecomeAreaSettings) {
  // Dictionaries of the word-list kind (type 1) by id, one of 16-bit symbols (type 2).
  for (long id : {31L, 50L, 51L, 52L, 53L, 54L, 55L, 56L}) {
    gDictionaries[id] = NewHandle(8);
    std::memset(*gDictionaries[id], 0, 8);
    (*gDictionaries[id])[1] = 1;
  }
  gDictionaries[57] = NewHandle(8);
  (*gDictionaries[57])[1] = 2;
  gTesDictionaryHandleHook = Dictionary;
  gTesCountCustomDictionariesHook = CountCustoms;
  gTesGetCustomDictionaryHook = GetCustom;
  struct Case {
    const char* name;
    // Bare Refs are enough because the values are integers or TRUEREF, which are immediate and not
    // heap objects that a collection could move.
    std::vector<std::pair<const char*, Ref>> slots;
    std::vector<long> customs;
    uint32_t flags;
    uint8_t spacing;
    uint8_t firstDict;
    uint8_t customCount;
    bool singleLetterDict;
  };
  // In the last case the ids are 57, 50, 51, 99, 52, 53, 54, 55. The first id, 57, is recorded as
  // first_dict_id but not listed, being of the 16-bit kind; 99 has no dictionary; 50 to 54 fill
  // the five places and 55 is left out.
  std::vector<Case> cases = {
      {"nothing: no word breaks, the single-letter dictionary", {}, {}, 0x2000, 5, 0, 0, true},
      {"a spacing", {{"letterSpaceCursiveOption", MAKEINT(3)}}, {}, 0, 3, 0, 0, true},
      {"a spacing beyond nine", {{"letterSpaceCursiveOption", MAKEINT(40)}}, {}, 0, 9, 0, 0, true},
      {"a negative spacing", {{"letterSpaceCursiveOption", MAKEINT(-4)}}, {}, 0, 0, 0, 0, true},
      {"mask bit 8 ends word breaking",
       {{"letterSpaceCursiveOption", MAKEINT(5)}, {"inputmask", MAKEINT(0x100)}},
       {},
       0x2000,
       5,
       0,
       0,
       true},
      {"mask bits to flags",
       {{"letterSpaceCursiveOption", MAKEINT(5)},
        {"inputmask", MAKEINT((1 << 13) | (1 << 18) | (1 << 19) | (1 << 20) | (1 << 23) | (1 << 12) |
                              (1 << 14) | (1 << 15) | (1 << 17) | (1 << 22) | (1 << 21))}},
       {},
       0x2 | 0x4 | 0x8 | 0x10 | 0x4000 | 0x20 | 0x40 | 0x200 | 0x100 | 0x80 | 0x400,
       5,
       0,
       0,
       true},
      {"single letters ignore the mask",
       {{"letterSpaceCursiveOption", MAKEINT(5)},
        {"inputmask", MAKEINT(1 << 13)},
        {"rcSingleLetters", TRUEREF}},
       {},
       0x1,
       5,
       40,
       0,
       false},
      {"kinds of dictionary",
       {{"letterSpaceCursiveOption", MAKEINT(5)}},
       {116, 0, 1, 8, 34, 100, 102, 103, 117, 118},
       0x10000 | 0x80 | 0x20 | 0x400 | 0x8 | 0x10 | 0x4 | 0x2 | 0x20000 | 0x8000,
       5,
       116,
       0,
       true},
      {"five word lists at most, never 16-bit ones",
       {{"letterSpaceCursiveOption", MAKEINT(5)}},
       {57, 50, 51, 99, 52, 53, 54, 55},
       0,
       5,
       57,
       5,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RefVar config(AllocateFrame());
    for (const auto& [name, value] : c.slots)
      SetFrameSlot(config, RefVar(Intern(name)), RefVar(value));
    // The globals must be filled before AreaInfoConfigure, which reads them back through the
    // hooks.
    gCustomCount = static_cast<long>(c.customs.size());
    for (size_t i = 0; i < c.customs.size(); ++i)
      gCustomIds[i] = c.customs[i];
    TessalyAreaInfo info{};
    // The recognizer expects a handle, a pointer to a pointer. The address of this local pointer
    // serves as one, so no heap block is needed.
    char* block = reinterpret_cast<char*>(&info);
    // Defaults come first because configuration changes just what the frame calls for: with no
    // spacing slot, the default of 5 remains.
    gTesRecognizer->AreaInfoFillDefaults(&block);
    gTesRecognizer->AreaInfoConfigure(&block, config);
    EXPECT_EQ(info.flags, c.flags);
    EXPECT_EQ(info.letter_spacing, c.spacing);
    EXPECT_EQ(info.first_dict_id, c.firstDict);
    EXPECT_EQ(info.custom_dict_count, c.customCount);
    EXPECT_EQ(info.single_letter_dict != nullptr, c.singleLetterDict);
    // The first and last places show that 57 and 99 were skipped without leaving holes.
    if (c.customCount == 5) {
      EXPECT_EQ(info.custom_dicts[0], gDictionaries[50]);
      EXPECT_EQ(info.custom_dicts[4], gDictionaries[54]);
    }
  }
  // The hooks go before the handles are disposed, so no lookup can reach a freed dictionary. The
  // table entries are then cleared for the same reason.
  gTesDictionaryHandleHook = nullptr;
  gTesCountCustomDictionariesHook = nullptr;
  gTesGetCustomDictionaryHook = nullptr;
  for (Handle& h : gDictionaries) {
    if (h != nullptr) DisposHandle(h);
    h = nullptr;
  }
}

TEST_F(TessalyWorld, GridsAndSymbolSetsFromTheConfiguration) {
  RefVar config(AllocateFrame());
  RefVar base(AllocateFrame());
  SetFrameSlot(base, RefVar(Intern("base")), RefVar(MAKEINT(120)));
  SetFrameSlot(base, RefVar(Intern("smallHeight")), RefVar(MAKEINT(14)));
  RefVar grid(AllocateFrame());
  SetFrameSlot(grid, RefVar(Intern("boxLeft")), RefVar(MAKEINT(10)));
  SetFrameSlot(grid, RefVar(Intern("boxRight")), RefVar(MAKEINT(40)));
  SetFrameSlot(grid, RefVar(Intern("xSpace")), RefVar(MAKEINT(32)));
  SetFrameSlot(grid, RefVar(Intern("boxTop")), RefVar(MAKEINT(90)));
  SetFrameSlot(grid, RefVar(Intern("boxBottom")), RefVar(MAKEINT(130)));
  SetFrameSlot(config, RefVar(Intern("rcBaseInfo")), base);
  SetFrameSlot(config, RefVar(Intern("rcGridInfo")), grid);
  SetFrameSlot(config, RefVar(Intern("SymbolSet")), RefVar(MakeString("abc")));
  SetFrameSlot(config, RefVar(Intern("RemoveSymbol")), RefVar(MakeString("b")));
  SetFrameSlot(config, RefVar(Intern("letterSpaceCursiveOption")), RefVar(MAKEINT(5)));
  TessalyAreaInfo info{};
  char* block = reinterpret_cast<char*>(&info);
  gTesRecognizer->AreaInfoFillDefaults(&block);
  gTesRecognizer->AreaInfoConfigure(&block, config);
  EXPECT_EQ(info.flags, 0x800U | 0x1000U);
  EXPECT_EQ(info.base_line, 120);
  EXPECT_EQ(info.small_height, 14);
  EXPECT_EQ(info.box_left, 10);
  EXPECT_EQ(info.box_right, 40);
  EXPECT_EQ(info.x_space, 32);
  EXPECT_EQ(info.box_top, 90);
  EXPECT_EQ(info.box_bottom, 130);
  // The grid frame has no slot for this, so it stays zero.
  EXPECT_EQ(info.y_space, 0);
  // The set holds one bit per character, 32 to a word. 'a' is 97, so word 3, bit 1; 'c' is 99, so
  // word 3, bit 3. Together they give 0xA, with the bit for 'b' taken out by RemoveSymbol.
  EXPECT_EQ(info.symbol_set[3], (1u << ('a' & 31)) | (1u << ('c' & 31)));
  EXPECT_EQ(info.symbol_set[0], 0U);
  // Applied: the grid, and the legal set narrowed to a and c.
  Handle handle = NewHandle(sizeof(TessalyAreaInfo));
  // The settings are copied byte for byte into a real handle, which is what AreaInfoSetParameters
  // is given.
  std::memcpy(*handle, &info, sizeof(info));
  info.first_dict_id = 0;
  gTesRecognizer->AreaInfoSetParameters(reinterpret_cast<char**>(handle));
  EXPECT_EQ(gWordRecog->box_left, 10);
  // The height comes from smallHeight, 14, and not from the 40 pixels between boxTop and
  // boxBottom.
  EXPECT_EQ(gWordRecog->box_height, 14);
  unsigned short ac[] = {'a', 'c', 0};
  unsigned short ab[] = {'a', 'b', 0};
  EXPECT_EQ(gTesRecognizer->VerifyWordSymbols(ac), 1);
  EXPECT_EQ(gTesRecognizer->VerifyWordSymbols(ab), 0);
  DisposHandle(handle);
}

TEST_F(TessalyWorld, DefaultsAndSizes) {
  EXPECT_EQ(gTesRecognizer->AreaInfoGetSize(), static_cast<long>(sizeof(TessalyAreaInfo)));
  TessalyAreaInfo info;
  // Filling the block with 0x77 first means a field that the defaults fail to write cannot pass by
  // happening to be zero.
  std::memset(&info, 0x77, sizeof(info));
  char* block = reinterpret_cast<char*>(&info);
  gTesRecognizer->AreaInfoFillDefaults(&block);
  EXPECT_EQ(info.flags, 0U);
  EXPECT_EQ(info.single_letter_dict, nullptr);
  // All bits set: by default the set excludes no character.
  for (uint32_t word : info.symbol_set)
    EXPECT_EQ(word, 0xFFFFFFFFU);
  for (const auto& pair : info.dict_map) {
    EXPECT_EQ(pair[0], -1);
    EXPECT_EQ(pair[1], 0);
  }
  EXPECT_EQ(info.letter_spacing, 5);
  EXPECT_EQ(info.custom_dict_count, 0);
  // Without a registry the class is not registered.
  TProtocol* saved = gProtocolRegistry;
  gProtocolRegistry = nullptr;
  RegisterTessalyWRec();
  gProtocolRegistry = saved;
}

// The trace lines, run with VELTOR_TRACE_TESSALY set.
class TessalyTrace : public TessalyWorld {
 protected:
  void SetUp() override {
    if (std::getenv("VELTOR_TRACE_TESSALY") == nullptr) GTEST_SKIP() << "VELTOR_TRACE_TESSALY is not set";
    TessalyWorld::SetUp();
  }
  // TearDown runs even when SetUp skipped the test. Without the same condition it would dispose a
  // controller that was not made.
  void TearDown() override {
    if (std::getenv("VELTOR_TRACE_TESSALY") != nullptr) TessalyWorld::TearDown();
  }
};

TEST_F(TessalyTrace, StrokesAndWordsWriteTheirLines) {
  EXPECT_TRUE(TessalyTraceOn());
  testing::internal::CaptureStderr();
  fDomain->Group(Stroke(0), nullptr);
  // Twelve samples instead of ten, so that the lines of the two strokes can be told apart.
  fDomain->Group(Stroke(20, 12), nullptr);
  fDomain->Classify(Words()[0]);
  char word[] = "cat";
  char* words[] = {word};
  unsigned short costs[] = {0};
  TessalyCheckWords(words, costs, nullptr, 1, 1);  // no word unit left to take it
  // The whole captured output is compared, so an extra, missing or reordered line fails. The last
  // two lines come from "cat", offered after the one unit had already been read.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tessaly: stroke of 10 points, a new word\n"
            "tessaly: stroke 0 x 0.0..9.0, decision 0, break 0.000\n"
            "tessaly: stroke of 12 points\n"
            "tessaly: stroke 1 x 20.0..31.0, decision 0, break 0.212\n"
            "tessaly: word end over 2 strokes\n"
            "tessaly: read 2 strokes as \"????\"/990\n"
            "tessaly: read 1 strokes as \"cat\"/0\n"
            "tessaly: no word unit for 1 choices, dropped\n");
}

// The counterpart of the test above: whether the variable is set decides which of the two runs and
// which is skipped. It needs no engine, so it uses no fixture.
TEST(TessalyTraceSwitch, WithoutTheVariableNothingIsWritten) {
  if (std::getenv("VELTOR_TRACE_TESSALY") != nullptr) GTEST_SKIP() << "VELTOR_TRACE_TESSALY is set";
  EXPECT_FALSE(TessalyTraceOn());
  testing::internal::CaptureStderr();
  TraceTessaly("tessaly: %d\n", 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tessaly_recognizer_test
