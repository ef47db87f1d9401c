// Random and common words drawn from the dictionaries, and their two natives. A word is grown from the
// trie's root one symbol at a time: the next-symbol string of the node reached gives the letters that
// may follow, one is drawn by weight and verified from that node, which also tells whether the word
// may end there.
#include "recognition/dictionaries/natives/RandomWords.h"

#include <algorithm>
#include <cstring>

#include "base/CharEncoding.h"
#include "base/Random.h"
#include "base/RomBugs.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/Objects.h"
#include "recognition/dictionaries/DictionaryList.h"
#include "recognition/framework/RecObjects.h"

// Words are drawn at two levels. CommonWord takes the first word that GetRandomWord completes
// within the length limits. RandomCommonWord has GetDistributedWord draw several, keep the one
// with the most letter pairs whose count is still 0, and count that word's pairs so that later
// calls favour other ones. This table is the state those later calls depend on: RandomCommonWord
// clears it when it first seeds the generator, and again whenever a call scores 0.
SLetterPairs gLetterPairs{};

namespace random_words_cpp {
namespace {

// The weights of the small letters a to z.
constexpr uint8_t kCharWeights[26] = {4, 2, 3, 3, 4, 2, 3, 4, 4, 2, 2, 3, 3,
                                      4, 4, 3, 2, 4, 4, 4, 3, 2, 2, 2, 3, 2};
constexpr long kOtherCharWeight = 2;
constexpr long kNotALetter = 26;
constexpr long kEndChance = 5;  // a word that longer words continue ends one time in five
constexpr long kEndDraw = 2;
constexpr uint8_t kPairsSeeded = 1;
constexpr uint8_t kPairCountLimit = 255;
constexpr long kNextSymbolRoom = 256;

// The verify results of one symbol.
constexpr int64_t kVerifyPrefix = 0;
constexpr int64_t kVerifyWordContinued = 1;
constexpr int64_t kVerifyWordEnds = 2;

bool IsSmall(long c) {
  return c >= 'a' && c <= 'z';
}
bool IsCapital(long c) {
  return c >= 'A' && c <= 'Z';
}

long NextRandom() {
  return VeltorRand();
}

// The number of the word's consecutive letter pairs whose count is 0.
long PairScore(const uint8_t* word) {
  long score = 0;
  // A pair that occurs twice scores twice: with every count at 0, "banana" gives 5 (ba, an, na,
  // an, na). The counts are only read here; AddLetterPairScore changes them.
  for (long k = 0; word[k] != 0 && word[k + 1] != 0; ++k) {
    long a = ShiftLetter(word[k]);
    long b = ShiftLetter(word[k + 1]);
    if (a < kNotALetter && b < kNotALetter && gLetterPairs.counts[a][b] == 0) ++score;
  }
  return score;
}

// One attempt: a complete word of the dictionary into `word` (room for maximum + 1 bytes), or false.
bool Attempt(ZerithDictionary dictionary, uint8_t* word, long maximum, uint64_t* attribute) {
  uint8_t symbols[kNextSymbolRoom];
  int64_t node = 0;
  long length = 0;
  word[0] = 0;
  for (;;) {
    ZerithAParmBlock* block = ZerithBlock(dictionary);
    symbols[0] = 0;
    block->word = symbols;
    block->node = node;
    if (CallZerithA(dictionary, kZerithNextString) != 0 || symbols[0] == 0) return false;
    // Capitals weigh 0 at the first position, so one can start a word only when the whole set
    // weighs 0 and index 0 is answered.
    long index = ChooseWeightedChar(symbols, length > 0);
    uint8_t c = symbols[index];
    // A 0 is the set's terminator, which the draw can answer. An apostrophe weighs 0 and so
    // arrives only as the first symbol of a set without weight.
    if (c == 0 || c == '\'') return false;
    // Tested before the store, so the terminator written at length + 1 stays within maximum + 1
    // bytes. A word that has maximum letters and has not ended fails here on the next turn.
    if (length >= maximum) return false;
    word[length] = c;
    word[length + 1] = 0;
    block = ZerithBlock(dictionary);
    block->word = word;
    block->index = length;
    block->node = node;
    int64_t result = CallZerithA(dictionary, kZerithVerify);
    block = ZerithBlock(dictionary);
    ++length;
    if (result == kVerifyWordEnds) {
      *attribute = block->attribute;
      return true;
    }
    if (result == kVerifyWordContinued && NextRandom() % kEndChance == kEndDraw) {
      *attribute = block->attribute;
      return true;
    }
    if (result != kVerifyPrefix && result != kVerifyWordContinued) return false;
    // The node reached by the verify call is where the next symbol string is read, so each turn
    // goes one symbol deeper.
    node = block->node;
  }
}

ZerithDictionary DictionaryOf(long id) {
  SDictListEntry* entry = FindDictionaryEntry(id);
  return entry != nullptr ? entry->dictionary : nullptr;
}

void ToUnicode(const uint8_t* word, UniChar* out, long room) {
  ConvertToUnicode(word, out, 1, room);
}

}  // namespace
}  // namespace random_words_cpp

namespace rwc = random_words_cpp;

long RangeRand(long low, long high) {
  if (high < low) return low;
  // Equal bounds still use up one random number; inverted bounds use none.
  return low + rwc::NextRandom() % (high - low + 1);
}

long ShiftLetter(long c) {
  // Both cases share an index, so "Th" and "th" fall on the same count. The answer 26 lies outside
  // the 26 by 26 table, and callers must test for it before indexing.
  if (rwc::IsSmall(c)) return c - 'a';
  if (rwc::IsCapital(c)) return c - 'A';
  return rwc::kNotALetter;
}

long GetCharWeight(long c, bool capitalsAllowed) {
  if (rwc::IsSmall(c)) return rwc::kCharWeights[c - 'a'];
  if (rwc::IsCapital(c)) return capitalsAllowed ? rwc::kCharWeights[c - 'A'] : 0;
  if (c == '\'') return 0;
  return rwc::kOtherCharWeight;
}

long ChooseWeightedChar(const uint8_t* set, bool capitalsAllowed) {
  if (set == nullptr || set[0] == 0) return 0;
  long total = 0;
  long length = 0;
  for (; set[length] != 0; ++length)
    total += GetCharWeight(set[length], capitalsAllowed);
  if (total == 0) return 0;
  // Because r starts at 1, a symbol of weight 0 is not picked: it leaves the sum as it was, so the
  // sum cannot first reach or pass r there.
  long r = rwc::NextRandom() % total + 1;
  long sum = 0;
  bool fixed = RomBugFixed();
  for (long k = 0; k < length; ++k) {
    sum += GetCharWeight(set[k], capitalsAllowed);
    // For the set "ab" the weights 4 and 2 give r from 1 to 6. With >=, 1 to 4 picks 'a' and 5 or
    // 6 picks 'b'. With >, 1 to 3 picks 'a', 4 or 5 picks 'b', and 6 picks neither.
    if (fixed ? sum >= r : sum > r) return k;
  }
  // Only the handheld's comparison gets here: it draws the set's terminating zero.
  return length;
}

void GetRandomWord(ZerithDictionary dictionary, UniChar* out, long minimum, long maximum) {
  maximum = std::min(maximum, kRandomWordLongest);
  out[0] = 0;
  if (dictionary == nullptr || maximum < 1) return;
  uint8_t word[kRandomWordLongest + 2];
  for (long attempt = 0; attempt < kRandomWordAttempts; ++attempt) {
    uint64_t attribute = 0;
    if (!rwc::Attempt(dictionary, word, maximum, &attribute)) continue;
    auto length = static_cast<long>(std::strlen(reinterpret_cast<const char*>(word)));
    // A word of the wrong length uses up an attempt like a failed walk, so a minimum above the
    // maximum runs through all attempts and leaves `out` empty.
    if (length < minimum || length > maximum) continue;
    rwc::ToUnicode(word, out, kRandomWordLongest);
    // Only the low byte of the attribute is compared, and only a plain a to z is raised; an
    // accented first letter stays as it is.
    if ((attribute & 0xFF) >= kRandomWordCapitalAttribute && out[0] >= 'a' && out[0] <= 'z')
      out[0] = static_cast<UniChar>(out[0] - 'a' + 'A');
    return;
  }
}

long GetDistributedWord(ZerithDictionary dictionary, UniChar* out, long maximum, long minimum) {
  long bestScore = 0;
  long bestLength = maximum;
  uint8_t best[kDistributedWordLongest + 1] = {};
  for (long draw = 0; draw < kDistributedWordDraws; ++draw) {
    UniChar candidate[kRandomWordLongest + 1];
    // GetRandomWord takes the minimum first, the reverse of this function's own order. The cap
    // keeps the narrow copy within its 12 bytes.
    GetRandomWord(dictionary, candidate, minimum, std::min(maximum, kDistributedWordLongest));
    uint8_t narrow[kDistributedWordLongest + 1];
    ConvertFromUnicode(candidate, narrow, 1, kDistributedWordLongest);
    long score = rwc::PairScore(narrow);
    auto length = static_cast<long>(std::strlen(reinterpret_cast<const char*>(narrow)));
    // On equal scores the shorter word wins, so length matters only between words that offer the
    // same number of new pairs.
    if (score > bestScore || (score == bestScore && length < bestLength)) {
      bestScore = score;
      bestLength = length;
      std::memcpy(best, narrow, sizeof best);
    }
    // A score of 5 or more ends the drawing early.
    if (bestScore > kDistributedWordEnough) break;
  }
  // Only the chosen word is counted; the rejected draws leave the table unchanged.
  AddLetterPairScore(best);
  rwc::ToUnicode(best, out, kDistributedWordLongest);
  return bestScore;
}

void CommonWord(UniChar* out, long minimum, long maximum) {
  GetRandomWord(rwc::DictionaryOf(kCommonWordsDictionaryId), out, minimum, maximum);
}

void RandomCommonWord(UniChar* out, long minimum, long maximum) {
  // The generator is seeded on the first call only. InitLetterPairs leaves the flag byte alone, so
  // clearing the counts later does not cause a new seeding.
  if ((gLetterPairs.flags & rwc::kPairsSeeded) == 0) {
    InitRandomWords();
    gLetterPairs.flags |= rwc::kPairsSeeded;
  }
  // A score of 0 means that no draw offered a new pair, so the counts start over and every pair is
  // new for the next call.
  if (GetDistributedWord(rwc::DictionaryOf(kRandomWordsDictionaryId), out, maximum, minimum) == 0)
    InitLetterPairs();
}

void InitRandomWords() {
  VeltorSrand(GetTicks());
  InitLetterPairs();
}

void InitLetterPairs() {
  std::memset(gLetterPairs.counts, 0, sizeof gLetterPairs.counts);
}

void HalveLetterPairs() {
  for (auto& row : gLetterPairs.counts)
    for (uint8_t& count : row)
      count = static_cast<uint8_t>(count >> 1);
}

void AddLetterPairScore(const uint8_t* word) {
  for (long k = 0; word[k] != 0 && word[k + 1] != 0; ++k) {
    long a = ShiftLetter(word[k]);
    long b = ShiftLetter(word[k + 1]);
    if (a == rwc::kNotALetter || b == rwc::kNotALetter) continue;
    // Halving as soon as a count reaches 255 keeps the bytes from wrapping to 0: 255 becomes 127.
    // It applies to the whole table, so pairs counted once return to 0 and are new again.
    if (++gLetterPairs.counts[a][b] == rwc::kPairCountLimit) HalveLetterPairs();
  }
}

long GetLetterPairScore(const uint8_t* word) {
  if (word == nullptr || word[0] == 0 || word[1] == 0) return 0;
  return rwc::PairScore(word);
}

// ----- Natives -----

Ref FGetRandomDictionaryWord(const RefVar&, const RefVar& minimum, const RefVar& maximum) {
  UniChar word[kRandomWordLongest + 1] = {};
  // The cap at 20 matches the buffer of 21 units. GetDistributedWord lowers it further to 11, so a
  // minimum above 11 gives an empty string.
  RandomCommonWord(word, IntegerArgument(minimum), std::min(IntegerArgument(maximum), kRandomWordLongest));
  return MakeString(word);
}

Ref FGetRandomWord(const RefVar&, const RefVar& minimum, const RefVar& maximum) {
  UniChar word[kRandomWordLongest + 1] = {};
  CommonWord(word, IntegerArgument(minimum), std::min(IntegerArgument(maximum), kRandomWordLongest));
  return MakeString(word);
}

void RegisterRandomWordNatives() {
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetRandomDictionaryWord__FRC6RefVarN21", FGetRandomDictionaryWord, 2},
      {"FGetRandomWord__FRC6RefVarN21", FGetRandomWord, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
