// Fuzzes the word recognition driver over any pen trace and settings, with the build's letter
// prototypes, triads and rules (none when they were not drawn), a small vocabulary, and as the lexical
// database a plain word dictionary of symbols and the ROM's number lexicons (none when the rows were
// not built): `GCTryToRecognize` never faults, gives back every block but the results and learning
// data it hands the descriptor, leaves no trace or mark pointer in the control block, and writes
// results whose answers are terminated words within the list, with a split record exactly when it
// gives one a length.
//
// Input: the seeds of the trajectory analysis's fuzz target. Its 22 bytes of control fields are read
// here as the driver's settings (all zero: the dictionaries with free letters, one word of every
// stroke):
//   0      search flags: 0 vocabulary and free symbols, else the byte's low five bits
//   1      bit 0 the number recognizer on, bit 1 the three-point trace, bit 2 learned variants used,
//          bit 3 digits and signs allowed beside letters
//   2      learning handle flags (0: the default)
//   3-4    the multi-word gap, big-endian (0: the default)
//   5      the word's first stroke, 6 the strokes left out after its last, 7-8 two further strokes
//          after the last (0: none), each taken modulo the strokes there are
//   9-21   unused
// then the trace, 4 bytes a point (x, y, big-endian 16-bit; a negative x or y lifts the pen), at most
// 3303 points.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/NumberPipeline.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace {

constexpr size_t kFieldBytes = 22;
constexpr size_t kMostPoints = 3303;
constexpr long kMostStrokes = 64;
constexpr uint16_t kSearchFlagsFuzzed = 0x1F;

void Require(bool condition) {
  if (!condition) std::abort();
}

#ifdef VELTOR_DICTIONARY_ROWS_DIRECTORY
const std::string kRows = VELTOR_DICTIONARY_ROWS_DIRECTORY;
#else
const std::string kRows;
#endif

// The recognizer's data, made once: the build's cursive binaries, the prototype and triads handles, a
// vocabulary of a few words in one chain and, in another, a word dictionary of symbols (chained by its
// type as the symbols dictionary is; the lexical search passes over it) and the lexicons of dates,
// times, numbers and money.
struct SData {
  cursive_words_test::SBuiltCursiveData built;
  Handle dte = nullptr;
  Handle triads = nullptr;
  ZerithDictionary vocabulary = nullptr;
  ZerithDictionary symbols = nullptr;
  TDictChain* chain = nullptr;
  TDictChain* lexical = nullptr;
  std::vector<ZerithDictionary> lexicons;
  Handle voc = nullptr;
};
SData* gData = nullptr;

void MakeData() {
  gData = new SData;
  if (gData->built.Read()) {
    SetCursiveROMDataForTesting(&gData->built.rom);
    if (ReadDteResource(nullptr, 0, &gData->dte, &gData->triads, true) != 0) {
      gData->dte = nullptr;
      gData->triads = nullptr;
    }
  }
  gData->vocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  for (const char* w : {"the", "and", "word", "line", "to", "be", "12", "305", "1987"})
    AddWord(gData->vocabulary, 0, w, 0);
  ZerithBlock(gData->vocabulary)->dictionaryId = 0;
  gData->chain = TDictChain::Make(0, -1);
  gData->chain->AddDictToChain(gData->vocabulary);
  gData->symbols = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
  for (const char* w : {".", ",", "-", "$", "%", "a"})
    AddWord(gData->symbols, 0, w, 1);
  ZerithBlock(gData->symbols)->dictionaryId = 40;
  gData->lexical = TDictChain::Make(0, -1);
  gData->lexical->AddDictToChain(gData->symbols);
  for (const char* name : {"gLex8date", "gLex8time", "gLex8numbers", "gLex8money"}) {
    ZerithDictionary lexicon =
        kRows.empty() ? nullptr : cursive_words_test::ReadDictionaryRow(kRows + "/" + name + ".bin");
    if (lexicon == nullptr) continue;
    gData->lexical->AddDictToChain(lexicon);
    gData->lexicons.push_back(lexicon);
  }
  gData->voc = HWRMemoryAllocHandle(sizeof(SVocabulary));
  auto* voc = static_cast<SVocabulary*>(HWRMemoryLockHandle(gData->voc));
  *voc = SVocabulary{};
  voc->mainChains[0] = gData->chain;
  HWRMemoryUnlockHandle(gData->voc);
}

void CheckResults(const GCWordDescrType& d) {
  Require(d.rec_results != nullptr);
  GCRecResults* results = GCLockRecResultsHandle(d.rec_results);
  Require(results != nullptr);
  Require(results->num_answers <= kRecWordsInList);
  Require(results->num_answers == 0 || results->answers != nullptr);
  for (int k = 0; k < results->num_answers; ++k) {
    const uint8_t* word = results->answers[k].word;
    Require(std::find(word, word + kRecWordLength + 1, 0) != word + kRecWordLength + 1);
  }
  Require((results->split_record == nullptr) == (results->split_length == 0));
  GCUnlockRecResultsHandle(d.rec_results);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  MakeData();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t field[kFieldBytes] = {};
  std::memcpy(field, data, std::min(size, kFieldBytes));
  // The trace as the grouping hands it over: a leading pen lift, each stroke closed by one, no empty
  // stroke.
  std::vector<PS_point_type> trace = {{0, -1}};
  long strokes = 0;
  bool open = false;
  for (size_t at = kFieldBytes; at + 4 <= size && trace.size() < kMostPoints; at += 4) {
    auto x = static_cast<int16_t>(data[at] << 8 | data[at + 1]);
    auto y = static_cast<int16_t>(data[at + 2] << 8 | data[at + 3]);
    if (x < 0 || y < 0) {
      if (open) trace.push_back({0, -1});
      open = false;
      continue;
    }
    if (!open && strokes == kMostStrokes) break;
    if (!open) ++strokes;
    open = true;
    trace.push_back({x, y});
  }
  if (open) trace.push_back({0, -1});
  if (strokes == 0) return 0;

  rc_type rc{};
  SetRCDefaults(&rc, 2);
  uint16_t search = field[0] == 0 ? kSearchVocabulary | kSearchFreeSymbols : field[0] & kSearchFlagsFuzzed;
  RCSetH(&rc, kRCSearchFlags, search);
  RCSetH(&rc, kRCCharClasses, (field[1] & 8) != 0 ? kNumberCharClasses : 1);
  if ((field[1] & 1) != 0) *RCByte(&rc, kRCNumbersOn) = 1;
  RCSetH(&rc, kRCThreePointTrace, (field[1] & 2) != 0 ? 1 : 0);
  RCSetH(&rc, kRCUseLearnInfo, (field[1] & 4) != 0 ? 1 : 0);
  if (field[2] != 0) RCSetH(&rc, kRCLearnHandleFlags, field[2]);
  long gap = field[3] << 8 | field[4];
  if (gap != 0) RCSetH(&rc, kRCMultiwordGap, gap);
  RCSetH(&rc, kRCBeamWidth, 10);
  RCSetH(&rc, kRCTrimDistance, 150);
  RCSetH(&rc, kRCLowFlags, 0x10);
  rc.dte = gData->dte;
  rc.triads = gData->triads;
  rc.voc[0] = gData->voc;
  rc.lex_chain = gData->lexical;

  GCGroupParmStruct group{};
  for (long s = 0; s < strokes; ++s)
    GCSetStrokePresent(group.stroke_bits, s, true);
  GCWordDescrType d{};
  d.first = static_cast<uint8_t>(field[5] % strokes);
  d.last = static_cast<uint8_t>(strokes - 1 - field[6] % (strokes - d.first));
  // Further strokes lie after the run and after each other, as the grouping gives them.
  long extras = 0;
  long previous = d.last;
  for (int k = 0; k < 2; ++k) {
    long after = strokes - 1 - previous;
    if (field[7 + k] == 0 || after <= 0) continue;
    previous += 1 + field[7 + k] % after;
    d.extra[extras++] = static_cast<uint8_t>(previous);
  }
  d.prev = d.next = kGCNoDescriptor;

  const long blocks = HWRMemoryBlocksInUse();
  long result = GCTryToRecognize(trace.data(), &d, &rc, &group);
  Require(result != -6);
  Require(rc.trace == nullptr && rc.multiword_marks == nullptr);
  if (result == 0) CheckResults(d);
  HWRMemoryFreeHandle(d.rec_results);
  HWRMemoryFreeHandle(d.learn_data);
  Require(HWRMemoryBlocksInUse() == blocks);
  return 0;
}
