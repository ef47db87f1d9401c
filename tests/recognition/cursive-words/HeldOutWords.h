// A held-out corpus for the word recognition driver and its reading: words of the Debian word lists
// drawn by frequency tier, numbers, dates, times and amounts, written at run time by the prototype
// tool's trace mode with seeds the prototypes and the tests never used, then read through
// `GCTryToRecognize` with the dictionaries (a vocabulary of the word lists; for numbers the ROM's
// lexicons of dates, times, numbers and money), with free symbols and triads alone, or with the
// dictionaries and no post-processing rules. Used by bench/CursiveWordsBench.cpp (the whole corpus) and by
// the tests (a small slice of it).
#pragma once

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-words/AnswerEvaluation.h"
#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/NumberPipeline.h"
#include "recognition/cursive-words/VocabularySearch.h"
#include "recognition/cursive-words/WordDriver.h"
#include "recognition/cursive-words/WordTraces.h"
#include "recognition/dictionaries/CursiveResources.h"
#include "recognition/dictionaries/DictionaryChains.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/cursive-trajectory/WordTraces.h"
#include "tests/recognition/cursive-words/CursiveWordsTestSupport.h"

namespace held_out_words {

#ifdef VELTOR_DICTIONARY_ROWS_DIRECTORY
inline const std::string kRows = VELTOR_DICTIONARY_ROWS_DIRECTORY;
#else
inline const std::string kRows;
#endif
// The ROM's lexicons that correct numbers: dates, times, plain numbers and money.
inline const char* const kNumberLexicons[] = {"gLex8date", "gLex8time", "gLex8numbers", "gLex8money"};

#ifdef VELTOR_CURSIVE_PROTOTYPES_TOOL
inline const std::string kTool = VELTOR_CURSIVE_PROTOTYPES_TOOL;
#else
inline const std::string kTool;
#endif
inline const std::string kGlyphDirectory = "/usr/share/hershey-fonts";
// The glyphs the numbers are written in. The script glyphs' digits are shaded figures with their thick
// parts drawn again beside the stroke (a 2 of four strokes, a 5 of five): no hand writes them so, and the
// number recognizer, which reads a digit from one or two strokes, takes none of them. The cursive glyphs
// write each digit as a hand does.
inline const char* const kNumberGlyphs = "cursive.jhf";

// The seeds of the held-out writing: the prototypes are drawn with seeds 1000 to 1255 and the tests'
// traces with 159 to 163.
constexpr uint32_t kScriptsSeed = 7301;
constexpr uint32_t kCursiveSeed = 7302;
constexpr uint32_t kNumbersSeed = 7303;
// The words the tests' traces write, left out of the corpus.
inline const std::set<std::string> kTestWords = {"the", "and", "word", "line", "to", "be"};

// The word lists by frequency tier: the small list's words are the commonest (tier 1), the middle
// list's others tier 2, the large list's others tier 3.
inline const char* const kTierLists[] = {"/usr/share/dict/american-english-small",
                                         "/usr/share/dict/american-english",
                                         "/usr/share/dict/american-english-large"};

struct STieredWords {
  std::vector<std::string> tiers[3];  // words of 2 to 12 small letters, first seen in that tier
};

inline STieredWords ReadTieredWords(int tierCount) {
  STieredWords words;
  std::set<std::string> seen;
  for (int tier = 0; tier < tierCount; ++tier) {
    std::ifstream in(kTierLists[tier]);
    std::string w;
    while (std::getline(in, w)) {
      if (w.size() < 2 || w.size() > 12) continue;
      if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; })) continue;
      if (seen.insert(w).second) words.tiers[tier].push_back(w);
    }
  }
  return words;
}

// `count` different words, each drawn from tier 1, 2 or 3 with weights 3, 2 and 1 (of the tiers that
// have words), none of the tests' words.
inline std::vector<std::string> DrawWords(const STieredWords& words, size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int> weights;
  for (int tier = 0; tier < 3; ++tier)
    weights.push_back(words.tiers[tier].empty() ? 0 : 3 - tier);
  if (std::all_of(weights.begin(), weights.end(), [](int w) { return w == 0; })) return {};
  std::discrete_distribution<int> pickTier(weights.begin(), weights.end());
  std::set<std::string> taken = kTestWords;
  std::vector<std::string> out;
  while (out.size() < count) {
    const std::vector<std::string>& tier = words.tiers[pickTier(random)];
    const std::string& w = tier[random() % tier.size()];
    if (taken.insert(w).second) out.push_back(w);
  }
  return out;
}

// Numbers, dates, times and amounts as people write them.
inline std::vector<std::string> DrawNumbers(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  auto n = [&random](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  std::vector<std::string> out;
  while (out.size() < count) {
    switch (out.size() % 6) {
      case 0:
        out.push_back(std::to_string(n(0, 99)));
        break;
      case 1:
        out.push_back(std::to_string(n(100, 9999)));
        break;
      case 2: {
        // Drawn one by one: the operands of one expression are evaluated in an order compilers choose.
        int month = n(1, 12);
        int day = n(1, 28);
        int year = n(10, 99);
        out.push_back(std::to_string(month) + "/" + std::to_string(day) + "/" + std::to_string(year));
        break;
      }
      case 3: {
        int m = n(0, 59);
        out.push_back(std::to_string(n(1, 12)) + ":" + (m < 10 ? "0" : "") + std::to_string(m));
        break;
      }
      case 4:
        out.push_back("$" + std::to_string(n(1, 500)));
        break;
      default:
        out.push_back(std::to_string(n(1, 99)) + "%");
        break;
    }
  }
  return out;
}

// The texts written once each in the glyphs of `font` (a file of kGlyphDirectory) by the prototype
// tool's trace mode, whose writers write a "1" as a hand does (a down stroke, for some of them after a
// short lead-in), not with the glyphs' serif, unless `handOnes` is false; empty when the tool or the
// glyphs are missing.
inline std::vector<WordTraces::Word> Write(const std::string& font, const std::vector<std::string>& texts,
                                           uint32_t seed, bool handOnes = true) {
  std::string glyphs = kGlyphDirectory + "/" + font;
  if (kTool.empty() || texts.empty() || access(glyphs.c_str(), R_OK) != 0) return {};
  char path[] = "/tmp/held-out-words-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  std::string command = "'" + kTool + "' --traces " + (handOnes ? "--hand-ones '" : "'") + glyphs + "' " +
                        path + " " + std::to_string(seed) + " 1";
  for (const std::string& t : texts)
    command += " '" + t + "'";  // the texts hold no quote
  std::vector<WordTraces::Word> words;
  if (std::system(command.c_str()) == 0) words = WordTraces::Read(path);
  unlink(path);
  return words;
}

enum class EMode { kDictionaries, kFreeSymbols, kNoRules };
inline const char* ModeName(EMode mode) {
  switch (mode) {
    case EMode::kDictionaries:
      return "with the dictionaries";
    case EMode::kFreeSymbols:
      return "free symbols with triads";
    case EMode::kNoRules:
      return "dictionaries, no rules";
  }
  return "";
}

// The kinds of the numbers' corpus, by the text's shape.
enum class ENumberKind { kPlain, kAmount, kDate, kTime, kPercent };
inline constexpr int kNumberKinds = 5;
inline const char* KindName(ENumberKind kind) {
  switch (kind) {
    case ENumberKind::kPlain:
      return "plain numbers";
    case ENumberKind::kAmount:
      return "amounts";
    case ENumberKind::kDate:
      return "dates";
    case ENumberKind::kTime:
      return "times";
    case ENumberKind::kPercent:
      return "percents";
  }
  return "";
}
inline ENumberKind KindOf(const std::string& text) {
  if (text.find('$') != std::string::npos) return ENumberKind::kAmount;
  if (text.find('/') != std::string::npos) return ENumberKind::kDate;
  if (text.find(':') != std::string::npos) return ENumberKind::kTime;
  if (text.find('%') != std::string::npos) return ENumberKind::kPercent;
  return ENumberKind::kPlain;
}

// A text not read first: its first answer ("-" for none, or the driver's error), and up to five answers
// each with its weight, "word (weight)" apart by spaces (the first answer again when there are none).
struct SMiss {
  std::string text;
  std::string answer;
  std::string answers;
};

struct SFigures {
  long words = 0;
  long top1 = 0;
  long top5 = 0;
  std::vector<double> milliseconds;  // per word
  // Per kind of number (numbers only): the texts read and those read first.
  long kindWords[kNumberKinds] = {};
  long kindTop1[kNumberKinds] = {};
  // The texts not read first, in the order read.
  std::vector<SMiss> misses;
  double Percent(long n) const {
    return words == 0 ? 0 : 100.0 * static_cast<double>(n) / static_cast<double>(words);
  }
  double Quantile(double q) const {
    if (milliseconds.empty()) return 0;
    std::vector<double> t = milliseconds;
    std::sort(t.begin(), t.end());
    return t[std::min(t.size() - 1, static_cast<size_t>(q * static_cast<double>(t.size())))];
  }
};

// The reader: the cursive data of the build (letter prototypes, triads, rules) and a vocabulary chain
// of the given words. Not ready when a binary is missing or refused.
class TReader {
 public:
  // `rules`, when given, names a rules binary (as tools/cursive/rules.py writes it) read in place of the
  // build's.
  explicit TReader(const std::vector<std::string>& vocabulary, const std::string& rules = std::string()) {
    std::vector<uint8_t> given;
    if (!rules.empty()) {
      std::ifstream in(rules, std::ios::binary);
      given.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (!fData.Read(rules.empty() ? nullptr : &given)) return;
    SetCursiveROMDataForTesting(&fData.rom);
    if (ReadDteResource(nullptr, 0, &fDte, &fTriads, true) != 0) return;
    fVocabulary = NewDictionary(kZerithTrie8 | kZerithModifiable, 1);
    for (const std::string& w : vocabulary)
      AddWord(fVocabulary, 0, w.c_str(), 0);
    ZerithBlock(fVocabulary)->dictionaryId = 0;
    fChain = TDictChain::Make(0, -1);
    fChain->AddDictToChain(fVocabulary);
    fLexicalChain = TDictChain::Make(0, -1);
    for (const char* name : kNumberLexicons) {
      ZerithDictionary lexicon = Lexicon(name);
      if (lexicon == nullptr) continue;
      fLexicons.push_back(lexicon);
      fLexicalChain->AddDictToChain(lexicon);
    }
    fVoc = HWRMemoryAllocHandle(sizeof(SVocabulary));
    auto* voc = static_cast<SVocabulary*>(HWRMemoryLockHandle(fVoc));
    *voc = SVocabulary{};
    voc->mainChains[0] = fChain;
    HWRMemoryUnlockHandle(fVoc);
    fReady = true;
  }
  ~TReader() {
    HWRMemoryFreeHandle(fVoc);
    if (fChain != nullptr) fChain->Dispose();
    if (fLexicalChain != nullptr) fLexicalChain->Dispose();
    for (ZerithDictionary& d : fLexicons)
      DisposDictionary(&d);
    if (fVocabulary != nullptr) DisposDictionary(&fVocabulary);
    if (fTriads != nullptr) triads_unload(&fTriads);
    if (fDte != nullptr) dti_unload(&fDte);
    SetCursiveROMDataForTesting(nullptr);
  }
  TReader(const TReader&) = delete;
  TReader& operator=(const TReader&) = delete;

  bool Ready() const { return fReady; }
  // The number of the ROM's number lexicons found (none when the dictionary rows were not built).
  size_t Lexicons() const { return fLexicons.size(); }

  // Reads every word in the mode; numbers turns the number recognizer on, whose dictionaries are the
  // number lexicons (the lexical database).
  SFigures Read(const std::vector<WordTraces::Word>& words, EMode mode, bool numbers) {
    SFigures figures;
    // Without rules the prototype header holds no rules header while the words are read: the answers
    // are taken from the word graph as the search left them.
    auto* dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(fDte));
    Handle rules = dti->rulesHandle;
    if (mode == EMode::kNoRules) dti->rulesHandle = nullptr;
    HWRMemoryUnlockHandle(fDte);
    for (const WordTraces::Word& w : words) {
      std::vector<PS_point_type> trace = w.trace;
      rc_type rc{};
      SetRCDefaults(&rc, 2);
      uint16_t search = mode == EMode::kFreeSymbols ? kSearchFreeSymbols | kSearchTriads : kSearchVocabulary;
      if (numbers) search |= kSearchFreeSymbols;
      if (numbers && mode != EMode::kFreeSymbols && !fLexicons.empty()) {
        search |= kSearchLexical;
        rc.lex_chain = fLexicalChain;
      }
      RCSetH(&rc, kRCSearchFlags, search);
      // Free symbols of words are small letters; numbers keep the default classes (digits and signs).
      if (!numbers) RCSetH(&rc, kRCCharClasses, 1);
      RCSetH(&rc, kRCBeamWidth, 99);
      RCSetH(&rc, kRCTrimDistance, 150);
      RCSetH(&rc, kRCLowFlags, 0x10);
      // The words' domain copies its parameters' score_letters (1 unless a script turns it off) into
      // every word's control block: without it the letters are never scored by the rules.
      *RCByte(&rc, kRCScoreLetters) = 1;
      if (numbers) {
        *RCByte(&rc, kRCNumbersOn) = 1;
        RCSetH(&rc, kRCUseLearnInfo, 0);
      }
      rc.dte = fDte;
      rc.triads = fTriads;
      rc.voc[0] = mode == EMode::kFreeSymbols ? nullptr : fVoc;
      GCWordDescrType d{};
      GCGroupParmStruct group{};
      int strokes = 0;
      for (size_t k = 1; k < trace.size(); ++k)
        if (trace[k].y < 0) ++strokes;
      if (strokes == 0) continue;
      for (int s = 0; s < strokes; ++s)
        GCSetStrokePresent(group.stroke_bits, s, true);
      d.first = 0;
      d.last = static_cast<uint8_t>(strokes - 1);
      d.prev = d.next = kGCNoDescriptor;
      auto start = std::chrono::steady_clock::now();
      long result = GCTryToRecognize(trace.data(), &d, &rc, &group);
      auto end = std::chrono::steady_clock::now();
      ++figures.words;
      figures.milliseconds.push_back(std::chrono::duration<double, std::milli>(end - start).count());
      GCRecResults* results = result == 0 ? GCLockRecResultsHandle(d.rec_results) : nullptr;
      bool first = false;
      std::string answer = result == 0 ? "-" : std::to_string(result);
      std::string answers;
      if (results != nullptr) {
        if (results->num_answers > 0) answer = reinterpret_cast<const char*>(results->answers[0].word);
        bool found = false;
        for (int k = 0; k < std::min<int>(5, results->num_answers); ++k) {
          const rec_w_type& given = results->answers[k];
          const char* word = reinterpret_cast<const char*>(given.word);
          if (!answers.empty()) answers += " ";
          answers += std::string(word) + " (" + std::to_string(RecWordWeight(&given)) + ")";
          if (found || w.text != word) continue;
          found = true;
          ++figures.top5;
          first = k == 0;
        }
        GCUnlockRecResultsHandle(d.rec_results);
      }
      if (first) ++figures.top1;
      if (!first) figures.misses.push_back({w.text, answer, answers.empty() ? answer : answers});
      if (numbers) {
        const auto kind = static_cast<size_t>(KindOf(w.text));
        ++figures.kindWords[kind];
        if (first) ++figures.kindTop1[kind];
      }
      HWRMemoryFreeHandle(d.rec_results);
      HWRMemoryFreeHandle(d.learn_data);
    }
    dti = static_cast<DTIHeader*>(HWRMemoryLockHandle(fDte));
    dti->rulesHandle = rules;
    HWRMemoryUnlockHandle(fDte);
    return figures;
  }

 private:
  static ZerithDictionary Lexicon(const char* name) {
    return kRows.empty() ? nullptr : cursive_words_test::ReadDictionaryRow(kRows + "/" + name + ".bin");
  }

  cursive_words_test::SBuiltCursiveData fData;
  Handle fDte = nullptr;
  Handle fTriads = nullptr;
  ZerithDictionary fVocabulary = nullptr;
  TDictChain* fChain = nullptr;
  std::vector<ZerithDictionary> fLexicons;
  TDictChain* fLexicalChain = nullptr;
  Handle fVoc = nullptr;
  bool fReady = false;
};

}  // namespace held_out_words
