// Random bytes given by a script as the orthographic learning data ("SetLearningData"), then jittered
// words recognized with the orthographic database in use and learnt from: the database's readers take
// the bytes as they come and nothing reads or writes outside it (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/LearningData.h"
#include "recognition/dictionaries/StrokeGrouping.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/dictionaries/natives/FlyLearning.h"
#include "recognition/dictionaries/natives/StrXrDomain.h"
#include "recognition/dictionaries/natives/WordRecognizer.h"
#include "recognition/dictionaries/natives/XrWordDomain.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecognitionManager.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"
#include "tests/recognition/dictionaries/CursiveDataTestSupport.h"

namespace learning_data_noise_test {
namespace {

// Random learning data is installed, and words are then taken through the whole path: stroke
// recognition, readings handed to a word unit, and learning from the result. The fixture supplies
// a small vocabulary in a chain and one controller with a stroke domain and a word domain, whose
// parameters the test sets anew for each seed. Recognition is called directly on the recorded
// traces, so the test itself frees the handles it gets back. What matters is that the readers
// survive any bytes; how well the words are recognized is hardly checked.
unsigned long* Arg(const void* pointer) {
  return reinterpret_cast<unsigned long*>(const_cast<void*>(pointer));
}

// A point with a negative y ends a stroke. The first point is left out, since no stroke comes
// before it: breaks at 0, 12 and 30 make two strokes.
int StrokesOf(const std::vector<PS_point_type>& trace) {
  int strokes = 0;
  for (size_t k = 1; k < trace.size(); ++k)
    if (trace[k].y < 0) ++strokes;
  return strokes;
}

class LearningDataNoise : public CursiveDataTestSupport::CursiveDataTest {
 protected:
  void SetUp() override {
    CursiveDataTest::SetUp();
    // Without the built data the domains stay null, which the test takes as its sign to skip and
    // the teardown has to allow for.
    if (!fBuilt.Read()) return;
    SetCursiveROMDataForTesting(&fBuilt.rom);
    fWords = WordTraces::Read(cursive_words_test::kCursiveResources + "/driver-traces.txt");
    fVocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const char* w : {"the", "and", "word", "line", "to", "be"})
      AddWord(fVocabulary, 0, w, 0);
    ZerithBlock(fVocabulary)->dictionaryId = 0;
    fChain = TDictChain::Make(0, -1);
    fChain->AddDictToChain(fVocabulary);
    gController = fController = TController::Make();
    fStrokeDomain = TStrXrDomain::Make(fController);
    fDomain = TXrWordDomain::Make(fController);
    // Both flags are global, so their values are kept here for the teardown to put back.
    fBig = gUseBigTrainingData;
    fSave = gSaveWordTrainingData;
    gUseBigTrainingData = true;
    gSaveWordTrainingData = true;
  }
  void TearDown() override {
    gUseBigTrainingData = fBig;
    gSaveWordTrainingData = fSave;
    // Users go before what they use: the controller first, then the chain, and last the dictionary
    // that the chain refers to. The null tests cover a set-up that stopped early.
    if (fController != nullptr) fController->Dispose();
    gController = nullptr;
    if (fChain != nullptr) fChain->Dispose();
    if (fVocabulary != nullptr) DisposDictionary(&fVocabulary);
    CursiveDataTest::TearDown();
  }

  // A member and not a local, because the address of its `rom` is handed over in the set-up and
  // must stay good for the whole test.
  cursive_words_test::SBuiltCursiveData fBuilt;
  std::vector<WordTraces::Word> fWords;
  ZerithDictionary fVocabulary = nullptr;
  TDictChain* fChain = nullptr;
  TController* fController = nullptr;
  TStrXrDomain* fStrokeDomain = nullptr;
  TXrWordDomain* fDomain = nullptr;
  bool fBig = false;
  bool fSave = false;
};

TEST_F(LearningDataNoise, RecognitionAndLearningRunOverRandomLearningData) {
  if (fDomain == nullptr || fWords.empty()) GTEST_SKIP() << "no letter prototypes or no word traces";
  // Fixed seeds make a failure repeatable, and the seed is printed when too few words are
  // recognized.
  for (uint32_t seed : {1u, 77u, 4242u}) {
    std::vector<uint8_t> noise(kLearningDataSize);
    uint32_t state = seed;
    for (uint8_t& byte : noise) {
      // The product wraps at 32 bits by design. From seed 1 the state becomes 1103527590; shifted
      // right by 16 that is 16838, whose low byte is 0xC6, the first byte of noise. The higher
      // bits are taken because the low bits of such a generator repeat after short periods.
      state = state * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(state >> 16);
    }
    RefVar nil(NILREF);
    FSetLearningData(nil, RefVar(CursiveDataTestSupport::MakeBinary(noise)));
    ASSERT_NE(LearningDataPtr(), nullptr);
    // The bytes must arrive unchanged; had they been rejected or replaced by defaults, the rest
    // would not test noise at all.
    ASSERT_EQ(std::memcmp(LearningDataPtr(), noise.data(), noise.size()), 0);

    XRWORDPARAM param{};
    ASSERT_EQ(XrWordParameter(1, nullptr, &param, 2), 0);
    // A null ends the list of chains.
    void* chains[2] = {fChain, nullptr};
    ASSERT_EQ(XrWordParameter(kXrWordSetChains, Arg(chains), &param), 0);
    ASSERT_EQ(XrWordParameter(kXrWordUseOrthography, nullptr, &param), 0);
    ASSERT_EQ(XrWordParameter(kXrWordTrainOrthography, nullptr, &param), 0);
    XrWordParameter(kXrWordLearningOn, nullptr, &param);
    // `SetParameters` wants a pointer to a pointer, as with a handle, so the address of a local
    // pointer serves for the block on the stack.
    char* block = reinterpret_cast<char*>(&param);
    fDomain->SetParameters(&block);
    STRXRPARAM strokes;
    InitStrXrParam(&strokes, 2, false);
    char* strokeBlock = reinterpret_cast<char*>(&strokes);
    fStrokeDomain->SetParameters(&strokeBlock);

    long recognized = 0;
    long words = 0;
    for (WordTraces::Word& w : fWords) {
      // Traces whose text has a space are passed over, and six words for each seed keep the run
      // short.
      if (w.text.find(' ') != std::string::npos || words == 6) continue;
      ++words;
      TStrXrUnit* stxr = TStrXrUnit::Make(fStrokeDomain, 3, nullptr);
      ASSERT_NE(stxr, nullptr);
      rc_type rc{};
      ASSERT_EQ(GCFillRecParmStruct(fStrokeDomain, stxr, &rc), 0);
      GCWordDescrType d{};
      GCGroupParmStruct group{};
      int count = StrokesOf(w.trace);
      for (int s = 0; s < count; ++s)
        GCSetStrokePresent(group.stroke_bits, s, true);
      d.first = 0;
      // Strokes are numbered from 0, so five strokes give 0 to 4. The field is a single byte and
      // the trace must hold at least one stroke, since a count of 0 would wrap to 255.
      d.last = static_cast<uint8_t>(count - 1);
      // The word stands alone, with no descriptor before or after it.
      d.prev = d.next = kGCNoDescriptor;
      // Success alone is not enough, as a call may return 0 and still leave no results.
      if (GCTryToRecognize(w.trace.data(), &d, &rc, &group) == 0 && d.rec_results != nullptr) {
        GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
        if (results != nullptr && GCWriteRW(stxr, results, 0) == 0) ++recognized;
        if (results != nullptr) GCUnlockRecResultsHandle(d.rec_results);
      }
      // Freed whether or not recognition succeeded, because results may be there in either case.
      if (d.rec_results != nullptr) HWRMemoryFreeHandle(d.rec_results);
      // The word's learning data (the orthographic training's samples) stay the caller's.
      if (d.learn_data != nullptr) HWRMemoryFreeHandle(d.learn_data);
      // Recognition was run by hand here, so the unit is marked as done before the word unit takes
      // it in.
      stxr->needs_work = false;
      TXrWordUnit* unit = TXrWordUnit::Make(fDomain, 4, nullptr);
      ASSERT_NE(unit, nullptr);
      ASSERT_EQ(unit->AddSub(stxr), 0);
      TakeReadings(fDomain, unit);
      if (unit->learn_handle != nullptr) {
        // The record only borrows the handle and the trace, so `unit` must not be disposed until
        // the learning call has returned.
        SXrWordLearningRecord record{unit->learn_handle, w.trace.data(), static_cast<long>(w.trace.size()),
                                     0};
        XrWordParameter(kXrWordLearn, Arg(&record), &param);
      }
      // The word unit goes before the stroke unit that was added to it.
      unit->Dispose();
      stxr->Dispose();
    }
    EXPECT_GT(words, 0);
    // One word out of six is enough, since noise in the orthographic data may spoil the others.
    EXPECT_GE(recognized, 1) << seed;
    XrWordParameter(3, nullptr, &param);
  }
}

}  // namespace
}  // namespace learning_data_noise_test
