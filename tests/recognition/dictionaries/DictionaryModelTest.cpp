// A seeded randomised model check of the engine: adds, deletes, prefix deletes and changes of
// attribute on tries of 1- and 2-byte symbols and attribute sizes 0 to 4, against a sorted map. After
// every step the data must be the bytes that an independent writer makes of the map (so every
// invariant of the format holds and the bytes depend only on the words), the checker must accept them,
// and verify must answer as the map says for the word the step edited and a few random strings, with
// their next-symbol sets. Every few steps and after the last, verify of every word, the root's
// next-symbol set and the enumeration must answer as the map says too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "base/RomBugs.h"
#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "tests/recognition/dictionaries/DictionaryTestSupport.h"

using namespace DictionaryTestSupport;

namespace DictionaryModelTest {

struct SConfiguration {
  uint8_t type;
  long attributeSize;
};

class TModelCheck {
 public:
  TModelCheck(SConfiguration configuration, uint32_t seed)
      : fType(configuration.type),
        fAttributeSize(configuration.attributeSize),
        fKind(static_cast<uint8_t>(configuration.type | (configuration.attributeSize << 4))),
        fWidth(ZerithCharSizeOf(configuration.type)),
        fRandom(seed),
        fWriter(fKind) {
    fDictionary = NewDictionary(fType, fAttributeSize);
    // Low bytes differ, so that the enumeration (which writes only low bytes) names each word once;
    // two symbols lie below 256, so that changes of attribute (8-bit words) reach some words.
    if (fWidth == 2)
      fAlphabet = {0x0061, 0x00E9, 0x0162, 0x3063, 0xFF64, 0x01FF};
    else
      fAlphabet = {'a', 'b', 'c', 'd', 0xE9, 0xFF};
  }
  ~TModelCheck() { DisposDictionary(&fDictionary); }

  // The whole answer check costs a verify of every word and two enumerations, far more than a step;
  // since the bytes, which are all that the answers read, are pinned after every step, it runs every
  // kWholeCheckEvery steps and after the last (the whole check after every step was most of the
  // dictionaries tests' time under the sanitizers).
  static constexpr long kWholeCheckEvery = 8;

  void Run(long steps) {
    for (long step = 0; step < steps; step++) {
      Symbols edited = Step();
      Check(edited, step % kWholeCheckEvery == kWholeCheckEvery - 1 || step == steps - 1);
      if (::testing::Test::HasFailure()) {
        ADD_FAILURE() << "step " << step << " of type " << int(fType) << " attribute size " << fAttributeSize;
        return;
      }
    }
    // The run reached tries large enough for every right-pointer class.
    EXPECT_GT(fLargest, 4096u);
    EXPECT_GT(fMostWords, 150u);
  }

 private:
  uint64_t AttributeMask() const {
    return fAttributeSize == 0 ? 0 : fAttributeSize >= 8 ? ~0ull : (1ull << (8 * fAttributeSize)) - 1;
  }
  uint64_t Stored(uint64_t attribute) const {
    if (fAttributeSize == 0) return fType == kZerithTrie8Capital ? 0x80 : 0;
    return attribute & AttributeMask();
  }

  Symbols RandomWord() {
    // Mostly short words over a small alphabet (long shared prefixes), some long ones for the wider
    // right-pointer classes, and often an extension or a prefix of a word already there.
    std::uniform_int_distribution<int> pick(0, 9);
    Symbols word;
    if (!fModel.empty() && pick(fRandom) < 4) {
      auto at = fModel.begin();
      std::advance(at, std::uniform_int_distribution<size_t>(0, fModel.size() - 1)(fRandom));
      word = at->first;
      if (pick(fRandom) < 5 && word.size() > 1)
        word.resize(std::uniform_int_distribution<size_t>(1, word.size() - 1)(fRandom));
      else
        word.push_back(fAlphabet[pick(fRandom) % fAlphabet.size()]);
    } else {
      size_t length = pick(fRandom) < 3 ? std::uniform_int_distribution<size_t>(20, 63)(fRandom)
                                         : std::uniform_int_distribution<size_t>(1, 7)(fRandom);
      for (size_t i = 0; i < length; i++)
        word.push_back(fAlphabet[std::uniform_int_distribution<size_t>(0, fAlphabet.size() - 1)(fRandom)]);
    }
    if (word.size() > static_cast<size_t>(kZerithMaxEditSymbols)) word.resize(kZerithMaxEditSymbols);
    return word;
  }

  // One random edit; returns the word it was made with.
  Symbols Step() {
    int what = std::uniform_int_distribution<int>(0, 99)(fRandom);
    // Grow to a few hundred words, then hover there.
    int addShare = fModel.size() < 300 ? 65 : 40;
    Symbols word = RandomWord();
    if (what < addShare) {
      uint64_t attribute = fRandom();
      attribute = (attribute << 32) | fRandom();
      int64_t result = Add(fDictionary, word, attribute);
      auto found = fModel.find(word);
      if (found != fModel.end()) {
        EXPECT_EQ(result, kEditUnchanged);
        EXPECT_EQ(ZerithBlock(fDictionary)->attribute, Stored(found->second));
      } else {
        EXPECT_EQ(result, kEditDone);
        fModel[word] = Stored(attribute);
      }
    } else if (what < addShare + 20) {
      int64_t result = Delete(fDictionary, word, kDeleteWord);
      EXPECT_EQ(result, fModel.erase(word) ? kEditDone : kEditUnchanged);
    } else if (what < addShare + 25) {
      bool any = false;
      for (auto at = fModel.lower_bound(word); at != fModel.end() && at->first.size() >= word.size() &&
                                                std::equal(word.begin(), word.end(), at->first.begin());) {
        at = fModel.erase(at);
        any = true;
      }
      EXPECT_EQ(Delete(fDictionary, word, kDeletePrefix), any ? kEditDone : kEditUnchanged);
    } else {
      bool narrow = true;
      for (uint16_t c : word)
        narrow = narrow && c < 256;
      if (!narrow) return word;
      uint64_t attribute = fRandom();
      int64_t result = ChangeAttribute(fDictionary, word, attribute);
      auto found = fModel.find(word);
      if (fAttributeSize == 0)
        EXPECT_EQ(result, kEditUnchanged);
      else if (fModel.empty() || found == fModel.end())
        EXPECT_EQ(result, kEditFailed);
      else {
        EXPECT_EQ(result, kEditDone);
        found->second = Stored(attribute);
      }
    }
    return word;
  }

  // `edited` is the word of the step just made; `whole` asks for the whole answer check.
  void Check(const Symbols& edited, bool whole) {
    Bytes bytes = DataOf(fDictionary);
    ASSERT_EQ(bytes, fWriter.Encode(fModel));
    fLargest = std::max(fLargest, bytes.size());
    fMostWords = std::max(fMostWords, fModel.size());
    ASSERT_TRUE(CheckTrieData(bytes.data(), bytes.size()));
    EXPECT_GE(ZerithBlock(fDictionary)->allocatedSize, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(GetHandleSize(ZerithBlock(fDictionary)->dataHandle),
              static_cast<Size>(ZerithBlock(fDictionary)->allocatedSize));
    // Verify of the edited word and of a few random strings (mostly words, their prefixes and
    // extensions, and strings that are not there).
    for (int i = 0; i <= 10; i++) {
      Symbols word = i == 0 ? edited : RandomWord();
      SVerify v = Verify(fDictionary, word);
      std::set<uint16_t> following = Following(word);
      bool isWord = fModel.count(word) != 0;
      int64_t expected = isWord ? (following.empty() ? kVerifyWordOnly : kVerifyWordAndPrefix)
                                : following.empty() ? kVerifyNotThere : kVerifyPrefix;
      EXPECT_EQ(v.result, expected);
      // Next-symbol set below the word's node, when it is on a path.
      if (expected == kVerifyPrefix || expected == kVerifyWordAndPrefix) CheckNextSet(v.node, word);
      if (isWord) {
        EXPECT_EQ(v.attribute, fModel.at(word));
      }
    }
    if (!whole) return;
    // Verify of every word.
    for (const auto& [word, attribute] : fModel) {
      SVerify v = Verify(fDictionary, word);
      std::set<uint16_t> following = Following(word);
      EXPECT_EQ(v.result, following.empty() ? kVerifyWordOnly : kVerifyWordAndPrefix);
      EXPECT_EQ(v.attribute, attribute);
      EXPECT_EQ(v.next, following.size() == 1 ? *following.begin() : -1);
    }
    CheckNextSet(0, {});
    // The enumeration, forward and backward, in unsigned symbol order.
    std::vector<std::string> expected;
    for (const auto& [word, attribute] : fModel) {
      std::string text;
      for (uint16_t c : word)
        text.push_back(static_cast<char>(c & 0xFF));
      expected.push_back(text);
    }
    EXPECT_EQ(EnumerateAll(fDictionary, false), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(EnumerateAll(fDictionary, true), expected);
  }

  // The symbols that extend `prefix` to a word or a longer prefix of the model.
  std::set<uint16_t> Following(const Symbols& prefix) const {
    std::set<uint16_t> following;
    for (auto at = fModel.upper_bound(prefix); at != fModel.end(); ++at) {
      const Symbols& word = at->first;
      if (word.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), word.begin())) break;
      following.insert(word[prefix.size()]);
    }
    return following;
  }

  void CheckNextSet(int64_t node, const Symbols& prefix) {
    std::vector<SReported> reported = NextSet(fDictionary, node);
    std::vector<SReported> expected;
    uint64_t carried = fAttributeSize == 0 && fType == kZerithTrie8Capital ? 0x80 : 0;
    for (uint16_t symbol : Following(prefix)) {
      Symbols word = prefix;
      word.push_back(symbol);
      auto found = fModel.find(word);
      uint32_t state = 0;
      if (found != fModel.end()) {
        state |= kZerithStateWordEnd;
        carried = found->second;
      }
      if (Following(word).empty()) state |= kZerithStateLeaf;
      expected.push_back({fWidth == 2 ? StoredSymbol16(symbol) : symbol, state, carried});
    }
    ASSERT_EQ(reported.size(), expected.size());
    for (size_t i = 0; i < reported.size(); i++) {
      EXPECT_EQ(reported[i].symbol, expected[i].symbol);
      EXPECT_EQ(reported[i].state & ~kZerithStateNode, expected[i].state);
      EXPECT_EQ(reported[i].attribute, expected[i].attribute);
    }
  }

  uint8_t fType;
  long fAttributeSize;
  uint8_t fKind;
  long fWidth;
  std::mt19937 fRandom;
  TCanonicalTrie fWriter;
  ZerithDictionary fDictionary = nullptr;
  std::vector<uint16_t> fAlphabet;
  WordMap fModel;
  size_t fLargest = 0;
  size_t fMostWords = 0;
};

}  // namespace DictionaryModelTest

using namespace DictionaryModelTest;

class DictionaryModel : public ::testing::TestWithParam<SConfiguration> {};

TEST_P(DictionaryModel, RandomEditsAgreeWithASortedMapAndTheCanonicalBytes) {
  if (!RomBugFixed()) GTEST_SKIP() << "the model is of the corrected engine";
  const SConfiguration configuration = GetParam();
  TModelCheck check(configuration, 20261216u + configuration.type * 16u + static_cast<uint32_t>(configuration.attributeSize));
  check.Run(900);
}

INSTANTIATE_TEST_SUITE_P(TrieKinds, DictionaryModel,
                         ::testing::Values(SConfiguration{kZerithTrie8, 0}, SConfiguration{kZerithTrie8, 1},
                                           SConfiguration{kZerithTrie8, 2}, SConfiguration{kZerithTrie8, 3},
                                           SConfiguration{kZerithTrie8, 4}, SConfiguration{kZerithTrie16, 0},
                                           SConfiguration{kZerithTrie16, 1}, SConfiguration{kZerithTrie16, 2},
                                           SConfiguration{kZerithTrie16, 3}, SConfiguration{kZerithTrie16, 4},
                                           SConfiguration{kZerithTrie8Capital, 0},
                                           SConfiguration{kZerithTrie8Capital, 1}));
