// The installed cursive recognizer driven by the controller: jittered words written as strokes into an
// area that the recognizer configured from a view's frame become 'XRWR' units through the controller's
// idle passes on the simulated clock, each word one unit holding all of its strokes, every word read
// with the area's block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordGraphRecords.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/DictionaryNatives.h"
#include "recognition/dictionaries/natives/ScriptDictionaries.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"

namespace word_recognizer_run_test {
namespace {

using CursiveDataTestSupport::CursiveDataTest;

// What the test saw of each word unit the controller took classified.
struct SSeenWord {
  long strokes;       // the strokes of its 'STXR' unit
  std::string first;  // its first answer
};
std::vector<SSeenWord> gSeen;
TWordRecognizer* gRecognizer = nullptr;

// Whether the word domain held the letter prototypes of the area's block as each 'STXR' unit was
// classified (its words were read with that domain's control block).
std::vector<bool> gGroupsReadWithPrototypes;

// A word unit's record as the correction info keeps it, made as the unit is handed over: its type, its
// ink as a stroke bundle, its guesses with their positions, its recognizer's learning data and the
// flags of a recorded unit (learning pending).
struct SRecordedWord {
  RefVar info;
  std::vector<std::string> guesses;
  bool fromROM = false;  // made as the framework makes it, from the ROM's word info prototypes
};
SRecordedWord* gRecord = nullptr;

constexpr unsigned long kRCMaxAnswerDistance = 26;

// Answer i of a word unit as 8-bit text ("" for none).
std::string AnswerText(TXrWordUnit* unit, long i) {
  std::string answer;
  if (Handle text = unit->GetString(i))
    for (auto* c = reinterpret_cast<const UniChar*>(*text); *c != 0; ++c)
      answer.push_back(static_cast<char>(*c));
  return answer;
}

void RecordWord(TUnit* unit, SRecordedWord* record) {
  TUnitPublic unitPublic(unit);
  if (record->fromROM) {
    RefVar info(MakeWordInfo(&unitPublic));
    RefVar words(GetFrameSlotRef(info.Get(), Intern("words")));
    for (long i = 0; IsArray(words.Get()) && i < Length(words.Get()); ++i) {
      RefVar word(GetNthWord(info, i));
      std::string guess;
      if (IsString(word.Get()))
        for (auto* c = reinterpret_cast<const UniChar*>(BinaryData(word.Get())); *c != 0; ++c)
          guess.push_back(static_cast<char>(*c));
      record->guesses.push_back(guess);
    }
    // Recording the word into a view marks its learning pending.
    SetWordInfoFlags(info, kWordInfoLearnPending | kWordInfoRecorded);
    record->info = info;
    return;
  }
  RefVar info(AllocateFrame());
  SetFrameSlot(info, RefVar(Intern("unitID")), RefVar(EncodeUnitID(&unitPublic)));
  TUnitList* strokes = unit->GetAllStrokes();
  RefVar bundle(AllocateFrame());
  RefVar list(MakeArray(0));
  for (long i = 0; strokes != nullptr && i < static_cast<long>(strokes->Count()); ++i)
    if (TStroke* stroke = strokes->GetUnit(i)->GetStroke(0))
      AddArraySlot(list, RefVar(MakeStrokeRef(stroke)));
  if (strokes != nullptr) strokes->Dispose();
  SetFrameSlot(bundle, RefVar(Intern("strokes")), list);
  SetFrameSlot(info, RefVar(Intern("strokes")), bundle);
  RefVar words(MakeArray(0));
  auto* xrw = dynamic_cast<TXrWordUnit*>(unit);
  for (long i = 0; xrw != nullptr && i < xrw->InterpretationCount(); ++i) {
    std::string guess = AnswerText(xrw, i);
    record->guesses.push_back(guess);
    RefVar interp(AllocateFrame());
    SetFrameSlot(interp, RefVar(Intern("word")), RefVar(MakeString(guess.c_str())));
    SetFrameSlot(interp, RefVar(Intern("index")), RefVar(MAKEINT(i)));
    AddArraySlot(words, interp);
  }
  SetFrameSlot(info, RefVar(Intern("words")), words);
  SetFrameSlot(info, RefVar(Intern("unitData")), RefVar(gRecognizer->GetLearningData(&unitPublic)));
  SetFrameSlot(info, RefVar(Intern("flags")), RefVar(MAKEINT(3)));
  record->info = info;
}

void SeeUnit(TUnit* unit) {
  if (unit->fType == kCursiveWordUnitType && gRecord != nullptr && ISNIL(gRecord->info.Get()))
    RecordWord(unit, gRecord);
  if (unit->fType == kCursiveStrokeGroupUnitType) {
    auto* words = dynamic_cast<TXrWordDomain*>(gController->GetTypedDomain(kCursiveWordUnitType));
    gGroupsReadWithPrototypes.push_back(words != nullptr && words->fRC.dte != nullptr);
  }
  if (unit->fType != kCursiveWordUnitType) return;
  auto* word = dynamic_cast<TSIUnit*>(unit);
  auto* group = word != nullptr && word->SubCount() > 0 ? dynamic_cast<TSIUnit*>(word->GetSub(0)) : nullptr;
  auto* xrw = dynamic_cast<TXrWordUnit*>(unit);
  std::string first = xrw != nullptr && xrw->InterpretationCount() > 0 ? AnswerText(xrw, 0) : "";
  gSeen.push_back(
      {group != nullptr && group->fType == kCursiveStrokeGroupUnitType ? group->SubCount() : -1, first});
}

// The host clock's units in a tick (1/60 second), rounded up.
constexpr unsigned long kUnitsPerTick = 3687;

TRecArea* gArea = nullptr;

// Every unit hits the test's area; a word unit is seen as the controller takes it classified.
unsigned long HitTheArea(TUnit* unit, TAreaList* areas) {
  if (gArea != nullptr && areas->Count() == 0) areas->AddArea(gArea);
  SeeUnit(unit);
  return 0;
}

void ExpireNothing(TUnit*) {}

class WordRecognizerRun : public CursiveDataTest {
 protected:
  void SetUp() override {
    CursiveDataTest::SetUp();
    using cursive_words_test::ReadCursiveResource;
    fHeader = ReadCursiveResource("dte-header.bin");
    fMain = ReadCursiveResource("dte-main.bin");
    fTrigrams = ReadCursiveResource("dte-trigrams.bin");
    fRules = ReadCursiveResource("ppd-main.bin");
    fWords = WordTraces::Read(cursive_words_test::kCursiveResources + "/driver-traces.txt");
    if (fMain.size() <= static_cast<size_t>(kQuilDataHeaderSize) || fHeader.size() < 4 || fWords.empty())
      return;
    auto after = [](const std::vector<uint8_t>& v) { return v.data() + kQuilDataHeaderSize; };
    auto size = [](const std::vector<uint8_t>& v) {
      return static_cast<long>(v.size()) - kQuilDataHeaderSize;
    };
    fROM = SCursiveROMData{after(fHeader),   size(fHeader),   after(fMain),  size(fMain),
                           after(fTrigrams), size(fTrigrams), after(fRules), size(fRules)};
    SetCursiveROMDataForTesting(&fROM);
    RefVar configuration(AllocateFrame());
    SetFrameSlot(RefVar(gVarFrame), RefVar(Intern("userConfiguration")), configuration);
    fSelection = gLetterSetSelection;
    fSavingTrainingData = gSaveWordTrainingData;
    SetLetterSet(2);
    fRealClock = HostUsesRealClock();
    HostUseRealClock(false);

    // The recognition manager's parts with the stroke domain and the installed recognizer.
    gController = gRecognition.fController = TController::Make();
    gStrokeDomain = TStrokeDomain::Make(gRecognition.fController);
    fArbiter = TStdArbiter::Make(gRecognition.fController);
    gRecognition.fController->SetHitTestRoutine(HitTheArea);
    gRecognition.fController->SetExpireStrokeRoutine(ExpireNothing);
    gRecognizerList = gRecognition.fRecognizers = TRecognizerList::Make();
    InstallWordRecognizer(&gRecognition);
    gRecognizer =
        static_cast<TWordRecognizer*>(gRecognition.fRecognizers->FindRecognizer(kCursiveWordUnitType));
    SetWordRecognizer(kCursiveWordUnitType);

    fVocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const char* w : {"the", "and", "word", "line", "to", "be", "she", "he", "tide", "lime", "lino"})
      AddWord(fVocabulary, 0, w, 0);
    ZerithBlock(fVocabulary)->dictionaryId = 0;
    fChain = TDictChain::Make(0, -1);
    fChain->AddDictToChain(fVocabulary);
    gSeen.clear();
    gGroupsReadWithPrototypes.clear();
  }
  void TearDown() override {
    gSeen.clear();
    if (fArea != nullptr) fArea->Dispose();
    if (gRecognition.fRecognizers != nullptr) {
      for (unsigned long i = 0; i < gRecognition.fRecognizers->Count(); ++i)
        delete gRecognition.fRecognizers->GetRecognizer(i);
      gRecognition.fRecognizers->Dispose();
    }
    gRecognizerList = gRecognition.fRecognizers = nullptr;
    gRecognizer = nullptr;
    gArea = nullptr;
    if (gRecognition.fController != nullptr) {
      gRecognition.fController->RegisterArbiter(nullptr);
      if (fArbiter != nullptr) fArbiter->Dispose();
      gRecognition.fController->Dispose();
    }
    gController = gRecognition.fController = nullptr;
    gStrokeDomain = nullptr;
    if (fChain != nullptr) fChain->Dispose();
    if (fVocabulary != nullptr) DisposDictionary(&fVocabulary);
    if (fScriptDictionaries) {
      DisposeScriptDictionaries();
      DoneDictionaries();
    }
    gLetterSetSelection = fSelection;
    gSaveWordTrainingData = fSavingTrainingData;
    HostUseRealClock(fRealClock);
    CursiveDataTest::TearDown();
  }
  bool HaveData() const { return fROM.main != nullptr && gRecognizer != nullptr; }

  // The test's area, enabled and configured by the recognizer from a view's frame.
  void ConfigureAreaFrom(const RefVar& config) {
    fArea = TRecArea::Make(0, 0);
    ASSERT_NE(fArea, nullptr);
    ASSERT_EQ(gRecognizer->EnableArea(fArea, config), 0);
    gRecognition.fController->BuildGTypes(fArea);
    gRecognizer->ConfigureArea(fArea, config);
    gArea = fArea;
  }

  // An area configured by the recognizer from a text view's frame, the area given the test's
  // vocabulary afterwards (no dictionaries are open here). Its word block was configured without any
  // chain, so its vocabulary search is off and the words find no reading; the units still come.
  void ConfigureTextArea() {
    RefVar config(AllocateFrame());
    SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(MAKEINT(0x1000)));
    ConfigureAreaFrom(config);
    // The area owns its chains from here.
    fArea->fExtensions[0] = fChain;
    fChain = nullptr;
  }

  // An area configured by the recognizer from a text view's frame that names a script's word
  // dictionary of the main type holding the test's words: the word block takes its chains as the area
  // is configured.
  // With a letter spacing option (0-9) the frame sets it, so that the strokes of a unit are split into
  // words; without, every unit is one word.
  void ConfigureTextAreaWithDictionary(long letterSpacing = -1) {
    RefVar dictionary(AllocateFrame());
    FZerithNew(dictionary, RefVar(MAKEINT(kZerithTrie8 | kZerithModifiable)), RefVar(MAKEINT(1)));
    for (const char* w :
         {"the", "and", "word", "line", "to", "be", "she", "he", "tide", "lime", "lino", "worm"})
      FZerithAddWord(dictionary, RefVar(MakeString(w)), RefVar(MAKEINT(0)));
    SetFrameSlot(dictionary, RefVar(Intern("dictType")), RefVar(MAKEINT(0)));
    Ref id = FAddDictionary(RefVar(NILREF), dictionary, RefVar(Intern("custom")));
    ASSERT_TRUE(ISINT(id));
    fScriptDictionaries = true;
    RefVar config(AllocateFrame());
    SetFrameSlot(config, RefVar(Intern("inputmask")), RefVar(MAKEINT(0x1000)));
    SetFrameSlot(config, RefVar(Intern("dictionaries")), RefVar(id));
    SetFrameSlot(config, RefVar(Intern("inhibitSymbolsDictionary")), RefVar(TRUEREF));
    if (letterSpacing >= 0)
      SetFrameSlot(config, RefVar(Intern("letterSpaceCursiveOption")), RefVar(MAKEINT(letterSpacing)));
    ConfigureAreaFrom(config);
    ASSERT_NE(fArea->fExtensions[0], nullptr);
    // With a main chain at configuration the block keeps its vocabulary search (a block configured
    // without any chain has it cleared, and chains given later do not turn it back on).
    char** block = fArea->GetInfoFor(kCursiveWordUnitType, false);
    ASSERT_NE(block, nullptr);
    EXPECT_NE(RCGetH(&reinterpret_cast<XRWORDPARAM*>(*block)->rc, kRCSearchFlags) & kSearchVocabulary, 0);
  }

  // Writes "line" into an area that keeps word training data and every answer within 100 of the best,
  // recording its word unit as the correction info would: "line" first, "lino" second.
  void RecordLine(SRecordedWord* record) {
    gSaveWordTrainingData = true;
    ConfigureTextAreaWithDictionary();
    ASSERT_FALSE(HasFatalFailure());
    char** block = fArea->GetInfoFor(kCursiveWordUnitType, false);
    ASSERT_NE(block, nullptr);
    RCSetH(&reinterpret_cast<XRWORDPARAM*>(*block)->rc, kRCMaxAnswerDistance, 100);
    const WordTraces::Word* line = Written("line", 0);
    ASSERT_NE(line, nullptr);
    gRecord = record;
    Run(*line);
    gRecord = nullptr;
    ASSERT_FALSE(ISNIL(record->info.Get()));
    ASSERT_GE(record->guesses.size(), 2u);
    EXPECT_EQ(record->guesses[0], "line");
    ASSERT_EQ(record->guesses[1], "lino");
    EXPECT_EQ(UnitID(record->info), kCursiveWordUnitType);
  }

  const WordTraces::Word* Written(const std::string& text, size_t jitter) {
    for (const WordTraces::Word& w : fWords)
      if (w.text == text && jitter-- == 0) return &w;
    return nullptr;
  }

  static long StrokeCount(const WordTraces::Word& word) {
    long count = 0;
    for (size_t k = 1; k < word.trace.size(); ++k)
      if (word.trace[k].y < 0 && word.trace[k - 1].y >= 0) ++count;
    return count;
  }

  // The word's strokes as the pen gives them (screen pixels in 16.16, eight tablet units a pixel),
  // moved right by `shift` tablet units.
  void Strokes(const WordTraces::Word& word, long shift, TArray* into) {
    TStroke* stroke = nullptr;
    for (size_t k = 1; k < word.trace.size(); ++k) {
      const PS_point_type& p = word.trace[k];
      if (p.y < 0) {
        if (stroke != nullptr) {
          stroke->EndStroke();
          std::memcpy(into->AddEntry(), &stroke, sizeof stroke);
        }
        stroke = nullptr;
        continue;
      }
      if (stroke == nullptr) stroke = TStroke::Make(0);
      TabPt tab{static_cast<Fixed>(((p.x + shift) << 16) / 8), static_cast<Fixed>((p.y << 16) / 8), 0, 0};
      stroke->AddPoint(&tab);
    }
    if (stroke != nullptr) stroke->Dispose();
  }

  // Hands the strokes of one written word to the controller, as written a while ago, and runs its idle
  // passes until the word's unit has been handed over (or, as a hang guard, a bounded number of them).
  void Run(const WordTraces::Word& word) {
    TArray* strokes = TArray::Make(sizeof(TStroke*), 0);
    Strokes(word, 0, strokes);
    TController* controller = gRecognition.fController;
    unsigned long start = GetTicks();
    for (unsigned long i = 0; i < strokes->Count(); ++i) {
      TStroke* stroke;
      std::memcpy(&stroke, strokes->GetEntry(i), sizeof stroke);
      TStrokeUnit* unit = TStrokeUnit::Make(gStrokeDomain, 2, stroke, nullptr);
      ASSERT_NE(unit, nullptr);
      unit->fStartTime = start + i * 10;
      unit->fDuration = 8;
      controller->NewClassification(unit);  // the unit holds the stroke from here
    }
    strokes->Dispose();
    // The simulated clock moves a tick between passes, so that the domains' delays run out.
    size_t before = gSeen.size();
    for (long pass = 0; pass < 10000 && gSeen.size() == before; ++pass) {
      controller->Idle();
      HostAdvanceClock(kUnitsPerTick);
    }
  }

  // Writes the test's words that have traces, each through the controller's idle passes, checking
  // that each becomes one word unit holding all its strokes: how many were written and how many came
  // with the written word first.
  void WriteWords(long* written, long* right) {
    *written = *right = 0;
    for (const char* text : {"word", "line", "the", "and", "tide"}) {
      const WordTraces::Word* word = Written(text, 0);
      if (word == nullptr) continue;
      size_t before = gSeen.size();
      Run(*word);
      ++*written;
      ASSERT_EQ(gSeen.size(), before + 1) << text;
      EXPECT_EQ(gSeen.back().strokes, StrokeCount(*word)) << text;
      if (gSeen.back().first == text) ++*right;
    }
  }

  std::vector<uint8_t> fHeader, fMain, fTrigrams, fRules;
  SCursiveROMData fROM{};
  std::vector<WordTraces::Word> fWords;
  ZerithDictionary fVocabulary = nullptr;
  TDictChain* fChain = nullptr;
  TRecArea* fArea = nullptr;
  TStdArbiter* fArbiter = nullptr;
  unsigned long fSelection = 2;
  bool fSavingTrainingData = false;
  bool fRealClock = true;
  bool fScriptDictionaries = false;
};

TEST_F(WordRecognizerRun, JitteredWordsReachWordUnitsThroughTheControllersIdlePasses) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  ConfigureTextArea();
  long written = 0;
  long right = 0;
  WriteWords(&written, &right);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_GT(written, 0);
  // The first word of the area too: the word domain takes the area's block before the strokes' words
  // are read, not only once a word unit of the area is grouped.
  EXPECT_EQ(gGroupsReadWithPrototypes, std::vector<bool>(static_cast<size_t>(written), true));
}

TEST_F(WordRecognizerRun, AViewsDictionaryReadsTheWrittenWordsFirstThroughTheControllersIdlePasses) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  ConfigureTextAreaWithDictionary();
  long written = 0;
  long right = 0;
  WriteWords(&written, &right);
  ASSERT_FALSE(HasFatalFailure());
  std::printf("area words: %ld read, %ld with the written word first\n", written, right);
  ASSERT_GT(written, 0);
  EXPECT_GE(right * 100, written * 70);
}

// What the synchronous recognition handed to its unit routine: every unit's type and, for a word
// unit, its answers in order.
struct SHandedUnit {
  unsigned long type;
  std::vector<std::string> answers;
};
std::vector<SHandedUnit> gHanded;

unsigned long TakeHandedUnit(TUnit* unit, unsigned long data) {
  SHandedUnit handed{unit->fType, {}};
  auto* xrw = dynamic_cast<TXrWordUnit*>(unit);
  for (long i = 0; xrw != nullptr && i < xrw->InterpretationCount(); ++i)
    handed.answers.push_back(AnswerText(xrw, i));
  gHanded.push_back(handed);
  return data;
}

// Re-recognition: the strokes of written words handed to the controller at once, in an area that
// the recognizer configured from a text view's frame, with line-at-a-time writing off and on.
class RecognizingInArea : public WordRecognizerRun, public ::testing::WithParamInterface<bool> {
 protected:
  // Recognizes the words' strokes (the second word moved right of the first) in the area.
  void Recognize(const std::vector<const WordTraces::Word*>& words) {
    HostAdvanceClock(kUnitsPerTick * 600);
    TArray* strokes = TArray::Make(sizeof(TStroke*), 0);
    long shift = 0;
    for (const WordTraces::Word* word : words) {
      Strokes(*word, shift, strokes);
      shift += 3000;
    }
    gHanded.clear();
    gRecognition.fController->RecognizeInArea(strokes, fArea, TakeHandedUnit, 5);
    for (unsigned long i = 0; i < strokes->Count(); ++i) {
      TStroke* stroke;
      std::memcpy(&stroke, strokes->GetEntry(i), sizeof stroke);
      stroke->Dispose();
    }
    strokes->Dispose();
  }
  void SetUp() override {
    WordRecognizerRun::SetUp();
    if (GetParam())
      SetFrameSlot(RefVar(GetFrameSlotRef(gVarFrame, Intern("userConfiguration"))),
                   RefVar(Intern("lineAtATime")), RefVar(TRUEREF));
  }
  void TearDown() override {
    gHanded.clear();
    WordRecognizerRun::TearDown();
  }
};

// A word's strokes come back as the area's word unit with its answers, the written word first; no
// stroke is handed over on its own.
TEST_P(RecognizingInArea, AWordsStrokesComeBackAsTheWordWithItsAnswers) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  ConfigureTextAreaWithDictionary();
  ASSERT_FALSE(HasFatalFailure());
  const WordTraces::Word* line = Written("line", 0);
  ASSERT_NE(line, nullptr);
  Recognize({line});
  ASSERT_EQ(gHanded.size(), 1u);
  EXPECT_EQ(gHanded[0].type, kCursiveWordUnitType);
  ASSERT_FALSE(gHanded[0].answers.empty());
  EXPECT_EQ(gHanded[0].answers[0], "line");
}

// With the view's letter spacing the strokes of two words are split into the two words, each handed
// over with its answers.
TEST_P(RecognizingInArea, TwoWordsStrokesComeBackAsTwoWordsInOrder) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  ConfigureTextAreaWithDictionary(4);
  ASSERT_FALSE(HasFatalFailure());
  const WordTraces::Word* line = Written("line", 0);
  const WordTraces::Word* word = Written("word", 0);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(word, nullptr);
  Recognize({line, word});
  ASSERT_EQ(gHanded.size(), 2u);
  for (const SHandedUnit& handed : gHanded) {
    EXPECT_EQ(handed.type, kCursiveWordUnitType);
    EXPECT_FALSE(handed.answers.empty());
  }
  if (gHanded[0].answers.empty() || gHanded[1].answers.empty()) return;
  EXPECT_EQ(gHanded[0].answers[0], "line");
  EXPECT_EQ(gHanded[1].answers[0], "word");
}

INSTANTIATE_TEST_SUITE_P(LineAtATime, RecognizingInArea, ::testing::Bool());

// The learning data of the current letter-set selection, as the recognizer keeps them.
std::vector<uint8_t> LetterWeights() {
  const uint8_t* data = LetterWeightDataPtr();
  long size = SizeOfLetterWeightData();
  return data != nullptr ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>{};
}

// The age counters of every variant a letter has a byte for (16 a letter from code 32).
std::vector<int> AgeCounters(const std::vector<uint8_t>& weights, char letter) {
  std::vector<int> counters;
  for (int v = 0; v < 16; ++v)
    counters.push_back(weights[static_cast<size_t>((letter - 32) * 16 + v)] >> 3);
  return counters;
}

// The user picks the second guess of a cursive word from its correction pop-up: the word's record
// passes the choice to the recognizer that made it, whose learning moves the counters of the chosen
// word's letter variants (the variant it used counted as just used, the others a word older), leaves
// the letters it lacks, and the record's learning is done.
TEST_F(WordRecognizerRun, ChoosingTheSecondGuessOfAWordTeachesTheRecognizerTheChosenWordsLetters) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  SRecordedWord record;
  RecordLine(&record);
  ASSERT_FALSE(HasFatalFailure());
  RefVar unitData(GetFrameSlotRef(record.info.Get(), Intern("unitData")));
  ASSERT_TRUE(IsBinary(unitData.Get()));
  // The learning data are the word's learning handle from its entry count on, holding the answers.
  const uint8_t* answers = nullptr;
  long answersSize = 0;
  EXPECT_EQ(LHFindEntry(BinaryData(unitData.Get()), Length(unitData.Get()), kLearnAnswersTag,
                        kLearnVersionTag, 0, &answers, &answersSize),
            0);
  EXPECT_GE(answersSize, 2 * static_cast<long>(sizeof(rec_w_type)));
  std::vector<uint8_t> before = LetterWeights();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(ISNIL(FGetLetterWeights(RefVar(NILREF))));

  DoEntryLearning(record.info, 1);
  EXPECT_FALSE(TestWordInfoFlags(record.info, kWordInfoLearnPending));
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(record.info.Get(), Intern("unitData"))));
  std::vector<uint8_t> after = LetterWeights();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  for (char letter : std::string("lino")) {
    std::vector<int> was = AgeCounters(before, letter);
    std::vector<int> now = AgeCounters(after, letter);
    for (size_t v = 0; v < was.size(); ++v) {
      if (now[v] != 0) {
        EXPECT_EQ(now[v], std::min(was[v] + 1, 31)) << letter << v;
      }
    }
  }
  // The letters with more than one variant have a variant that the chosen word did not use.
  for (char letter : std::string("in")) {
    std::vector<int> now = AgeCounters(after, letter);
    EXPECT_EQ(std::count(now.begin(), now.end(), 1), 1 + (letter == 'n')) << letter;
  }
  EXPECT_EQ(AgeCounters(after, 'e'), AgeCounters(before, 'e'));
  // The weights now differ from the defaults, so the letter-weight native answers them.
  EXPECT_FALSE(ISNIL(FGetLetterWeights(RefVar(NILREF))));
  // Learnt once: choosing again passes nothing more to the recognizer.
  DoEntryLearning(record.info, 1);
  EXPECT_EQ(LetterWeights(), after);
}

// The installed recognizer's run booted from the ROM objects, so that a word's record is made as the
// framework makes it.
class BootedWordRecognizerRun : public WordRecognizerRun {
 protected:
  const char* ROMObjectsFile() const override { return VELTOR_ROMSRC_OBJECTS_FILE; }
};

// The framework's record of a recognized cursive word keeps the word's learning data (while the user
// keeps word training data) with its ink and its guesses in the recognizer's order; the learning of the
// second guess reaches the recognizer through the record.
TEST_F(BootedWordRecognizerRun, ARecognizedWordsRecordTakesItsLearningDataToTheRecognizer) {
  if (!HaveData()) GTEST_SKIP() << "no letter prototypes or no word traces";
  SRecordedWord record;
  record.fromROM = true;
  RecordLine(&record);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(IsFrame(GetFrameSlotRef(record.info.Get(), Intern("strokes"))));
  EXPECT_TRUE(IsBinary(GetFrameSlotRef(record.info.Get(), Intern("unitData"))));
  std::vector<uint8_t> before = LetterWeights();
  DoEntryLearning(record.info, 1);
  EXPECT_FALSE(TestWordInfoFlags(record.info, kWordInfoLearnPending));
  EXPECT_TRUE(ISNIL(GetFrameSlotRef(record.info.Get(), Intern("unitData"))));
  std::vector<uint8_t> after = LetterWeights();
  EXPECT_NE(after, before);
  std::vector<int> i = AgeCounters(after, 'i');
  EXPECT_EQ(std::count(i.begin(), i.end(), 1), 1);
  EXPECT_EQ(AgeCounters(after, 'e'), AgeCounters(before, 'e'));
}

}  // namespace
}  // namespace word_recognizer_run_test
