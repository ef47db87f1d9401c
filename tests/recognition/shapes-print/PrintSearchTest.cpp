// The print word search on probability lattices built here (segments with chosen strokes, boxes and
// 256 probabilities, no net) over small dictionaries: tries made with the dictionary engine, lists
// written as bytes. The tests pin the costs, the beam's limits and order, the N-best list, word breaks
// and their callbacks, the dictionary walk over damaged data, and a randomised check of the best
// reading against an exhaustive enumeration of the readings a one-slice grammar allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "recognition/dictionaries/DictionaryEngine.h"
#include "recognition/dictionaries/DictionaryWords.h"
#include "recognition/dictionaries/TrieFormat.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintLangNodes.h"
#include "recognition/shapes-print/PrintSearch.h"
#include "recognition/shapes-print/PrintSegment.h"

namespace print_search_test {
namespace {

using Bytes = std::vector<uint8_t>;
// One in 16.16 fixed point. Probabilities, overlaps and coordinates all use this unit, so kOne / 4
// is a probability of 0.25 in one place and a quarter overlap in another.
constexpr int kOne = 65536;

// A dictionary block as the search reads it: a 4-byte length in host order, then the bytes.
Bytes Block(const Bytes& data) {
  // The length counts the data alone, not its own four bytes, so byte i of the data lies at index
  // 4 + i of the block.
  Bytes block(4 + data.size());
  const auto length = static_cast<uint32_t>(data.size());
  std::memcpy(block.data(), &length, 4);
  std::copy(data.begin(), data.end(), block.begin() + 4);
  return block;
}

// Builds the trie with the dictionary engine and copies its bytes out before the dictionary is
// disposed, so the block returned no longer depends on the engine's memory.
Bytes TrieOf(const std::vector<std::string>& words) {
  ZerithDictionary dictionary = NewDictionary(kZerithTrie8, 0);
  for (const std::string& word : words)
    AddWord(dictionary, 0, word.c_str(), 0);
  const ZerithAParmBlock* block = ZerithBlock(dictionary);
  Bytes data(block->data, block->dataEnd);
  DisposDictionary(&dictionary);
  return Block(data);
}

// A list dictionary of one self-looping state: any string of the symbols, each a word.
Bytes LoopingListOf(const std::string& symbols) {
  Bytes data = {0x61, 0x01, 0x00, 0x07, 0x05, 0x00, 0x02};
  data.insert(data.end(), symbols.begin(), symbols.end());
  // The zero ends the symbol string. The walk over a string without one has its own case in the
  // damaged data test.
  data.push_back(0);
  return Block(data);
}

// A slice holds its dictionary as a plain integer and owns nothing, so the Bytes passed here must
// outlive the grammar and must not be resized while it is in use.
uintptr_t Address(const Bytes& block) {
  return reinterpret_cast<uintptr_t>(block.data());
}

// The net cost of a probability as the search takes it.
long NetCost(int p) {
  // The encoded probability is scaled by 52428 / 65536, just under 0.8, and the shift drops the
  // fraction. Zero takes the impossible cost without being encoded; kOne comes out as 0, which is
  // why many tests use it to keep the net out of their sums.
  return p == 0 ? kTesImpossibleCost : (ArProbEncode(p) * 52428) >> 16;
}

// The defaults give a slice that costs nothing to start or end in, so a test names only the fields
// it is about.
struct SliceSpec {
  uintptr_t dict = 0;
  uint16_t start = 0;
  uint16_t end = 0;
  uint8_t flags = 0;
  int8_t slice_class = -1;
};

using Specs = std::vector<SliceSpec>;

// A grammar of plain slices; transitions are added with Join.
struct Grammar {
  // Sized once in the constructor and never grown, because pointers and next hold addresses of its
  // elements. A copy of a Grammar would still point into the slices of the one it was copied from.
  std::vector<BiGSlice> slices;
  std::vector<BiGSlice*> pointers;
  // Entry i of next[s] is priced by entry i of costs[s]; Join appends to both to keep them
  // parallel.
  std::vector<std::vector<BiGSlice*>> next;
  std::vector<std::vector<uint16_t>> costs;
  BiGrammar grammar{};

  explicit Grammar(const Specs& specs) : slices(specs.size()), next(specs.size()), costs(specs.size()) {
    for (size_t i = 0; i < specs.size(); ++i) {
      BiGSlice& s = slices[i];
      s = BiGSlice{};
      s.name = "test";
      s.dict = specs[i].dict;
      s.start_cost = specs[i].start;
      s.end_cost = specs[i].end;
      s.flags[0] = specs[i].flags;
      s.slice_class = specs[i].slice_class;
      pointers.push_back(&s);
    }
    grammar.name = "Test";
    grammar.kind = kGrammarKindOther;
    grammar.count = static_cast<long>(slices.size());
    grammar.capacity = grammar.count;
    grammar.slices = pointers.data();
  }
  // Appending may move the inner vectors, so the slice's raw pointers and counts are set again
  // after each addition. Joining a slice to itself is allowed and makes a loop.
  void Join(size_t from, size_t to, uint16_t cost) {
    next[from].push_back(&slices[to]);
    costs[from].push_back(cost);
    slices[from].next = next[from].data();
    slices[from].costs = costs[from].data();
    slices[from].count = static_cast<long>(next[from].size());
    slices[from].capacity = slices[from].count;
  }
  const BiGrammar* Of() const { return &grammar; }
};

// One segment of a lattice with its probabilities.
struct Piece {
  // The segment covers strokes first to first + strokes - 1. Characters left out of probs get
  // probability 0 in Run.
  long first;
  long strokes;
  std::map<unsigned char, int> probs;
  int overlap = 0;
  // The probability that a new word begins at this segment, so a break falls before it, not after.
  Fixed word_break = 0;
};

// Segments in lattice order (by first stroke, then as given) with their keys and ranks.
struct Lattice {
  // Parallel to pieces once those are sorted: segs[j] is built from pieces[j], and Run hands both
  // to the search under the same j.
  std::vector<TesSegment> segs;
  std::vector<Piece> pieces;
  long strokes = 0;

  explicit Lattice(std::vector<Piece> given) : pieces(std::move(given)) {
    // The sort must come before the ranks and keys below, which count positions in sorted order.
    // It is stable so that segments sharing a first stroke keep the order in which the test gave
    // them.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const Piece& a, const Piece& b) { return a.first < b.first; });
    for (const Piece& p : pieces)
      strokes = std::max(strokes, p.first + p.strokes);
    segs.resize(pieces.size());
    for (size_t j = 0; j < pieces.size(); ++j) {
      const Piece& p = pieces[j];
      TesSegment& s = segs[j];
      s = TesSegment{};
      s.first = static_cast<int16_t>(p.first);
      s.nstrokes = static_cast<int16_t>(p.strokes);
      // The rank, from 1, among the segments that start at the same stroke. First strokes 0, 0, 1,
      // 2 give ranks 1, 2, 1, 1.
      s.back = 1;
      for (size_t k = 0; k < j; ++k)
        if (pieces[k].first == p.first) ++s.back;
      // Finds the index of the last segment that starts no later than this one's last stroke. The
      // segments that can follow begin just after it.
      long mark = -1;
      for (const Piece& q : pieces)
        if (q.first <= p.first + p.strokes - 1) ++mark;
      // The key is the distance from j to that index. With (first, strokes) of (0,1), (0,2),
      // (1,2), (2,1), segment 1 ends at stroke 1, so mark is 2 and the key is 1: its follower is
      // segment 1 + 1 + 1 = 3, which starts at stroke 2.
      s.key = static_cast<int16_t>(mark - static_cast<long>(j));
      // A stroke takes 20 units across, with the last 4 of the segment left as a gap. One stroke
      // gives a box 16 wide and 20 high, two strokes one 36 wide.
      s.bounds = FRect{static_cast<Fixed>(p.first * 20 * kOne), -20 * kOne,
                       static_cast<Fixed>((p.first + p.strokes) * 20 * kOne - 4 * kOne), 0};
      s.min_extent = 16 * kOne;
      s.word_break = p.word_break;
    }
  }

  // Runs the search over the lattice; answers whether the beam never filled.
  bool Run(const BiGrammar* grammar, const std::map<unsigned char, int>& sizes = {}) {
    // Run leaves the word open, so a test can inspect the columns and the best list before it
    // calls EndWord.
    bool roomy = true;
    SearchBeginWord(grammar);
    for (size_t j = 0; j < segs.size(); ++j) {
      std::vector<int> probs(256, 0);
      // Characters without a given size probability get kOne, which adds no size cost.
      std::vector<int> sizeProbs(256, kOne);
      for (const auto& [c, p] : pieces[j].probs)
        probs[c] = p;
      for (const auto& [c, p] : sizes)
        sizeProbs[c] = p;
      // Segments must go in by ascending index, and only the last one carries the flag that says
      // the lattice is complete.
      SearchProcessSegment(grammar, probs.data(), sizeProbs.data(), static_cast<long>(j), &segs[j],
                           pieces[j].overlap, j + 1 == segs.size(), nullptr);
      // Column 0 is that of the segment just processed. A full column may have dropped a reading,
      // so its result can no longer be held against an exhaustive one.
      if (gSearchColumns[0]->count >= MaxBestNodes) roomy = false;
    }
    return roomy;
  }
};

struct Reading {
  std::string text;
  unsigned short score;
};

// Lists up to max readings, best first. A nonzero final adds the end costs, which can change the
// order as well as the scores. The search hands back pointers, and the strings are copied here so
// the result stands on its own.
std::vector<Reading> Best(long max, unsigned char final) {
  std::vector<char*> words(static_cast<size_t>(max));
  std::vector<unsigned short> scores(static_cast<size_t>(max));
  const long n = SearchBestWords(words.data(), scores.data(), nullptr, max, final);
  std::vector<Reading> out;
  for (long i = 0; i < n; ++i)
    out.push_back({words[static_cast<size_t>(i)], scores[static_cast<size_t>(i)]});
  return out;
}

// The raw total of the best reading, without the normaliser that goes into the scores from Best.
// Tests that pin exact costs use this, and those that use scores compare differences.
int BestTotal(unsigned char final) {
  // Each reading takes three longs, so this has room for a full column.
  long triples[3 * MaxBestNodes];
  int norm = 0;
  int best = 0;
  SearchFindBest(triples, &norm, &best, MaxBestNodes, final, 0);
  return best;
}

struct Delivery {
  std::vector<std::string> words;
  std::vector<unsigned short> scores;
  long strokes;
};
// Collect is a plain function and the tests pass no recogniser to it, so it gathers its calls
// here. EndWord clears the list first, which keeps one word's deliveries from showing up in the
// next.
std::vector<Delivery> gDeliveries;

// Copies the words and scores out of the caller's arrays. A call with count 0 is still recorded,
// with empty lists, so a test can tell it from no call at all.
void Collect(WordRecog*, char** words, unsigned short* scores, long*, long strokes, long count) {
  Delivery d{{}, {}, strokes};
  for (long i = 0; i < count; ++i) {
    d.words.emplace_back(words[i]);
    d.scores.push_back(scores[i]);
  }
  gDeliveries.push_back(d);
}

// Closes the word opened in Run and returns one entry per callback, in the order they came. The
// arrays are work space lent to the search, with room for ten words.
std::vector<Delivery> EndWord(const BiGrammar* grammar, long strokes) {
  gDeliveries.clear();
  char* words[10] = {};
  unsigned short scores[10] = {};
  long values[10] = {};
  SearchEndWord(grammar, strokes, Collect, nullptr, words, scores, values, 10);
  return gDeliveries;
}

class PrintSearch : public testing::Test {
 protected:
  void SetUp() override {
    CharInitialize(0);
    // The geometric context is judged in a test of its own; elsewhere it stays out of the sums.
    fGeoScale = TesCI->geo_scale;
    TesCI->geo_scale = 0;
  }
  void TearDown() override {
    // The null check after this runs for each test, so a test that leaves word tails behind after
    // the globals are freed fails here, whatever it was checking.
    SearchDeallocateGlobals();
    EXPECT_EQ(wordTails, nullptr);
    LEquiesant();
    GeoCQuiesence();
    RSfRcl();
  }
  // The geometric scale as found after CharInitialize, kept so that the geometric test can put it
  // back.
  Fixed fGeoScale = 0;
};

TEST_F(PrintSearch, TheBestReadingFollowsTheNetWithinTheDictionary) {
  Bytes trie = TrieOf({"cat", "cot", "dog"});
  Grammar g(Specs{{Address(trie)}});
  // The probabilities are about 0.9, 0.6, 0.4 and 0.1. The products are 0.9 x 0.6 x 0.9 for cat,
  // 0.9 x 0.4 x 0.9 for cot and 0.1 x 0.4 x 0.1 for dog, and the costs follow that order. Mixed
  // strings such as "cag" have no path in the trie.
  Lattice lattice({{0, 1, {{'c', 58982}, {'d', 6554}}},
                   {1, 1, {{'a', 39322}, {'o', 26214}}},
                   {2, 1, {{'t', 58982}, {'g', 6554}}}});
  ASSERT_TRUE(lattice.Run(g.Of()));
  std::vector<Reading> best = Best(3, 1);
  ASSERT_EQ(best.size(), 3u);
  EXPECT_EQ(best[0].text, "cat");
  EXPECT_EQ(best[1].text, "cot");
  EXPECT_EQ(best[2].text, "dog");
  const long cat = NetCost(58982) + NetCost(39322) + NetCost(58982);
  const long cot = NetCost(58982) + NetCost(26214) + NetCost(58982);
  EXPECT_EQ(BestTotal(1), cat);
  // Scores are relative to the best plus the smallest normaliser.
  EXPECT_EQ(best[1].score - best[0].score, cot - cat);
  std::vector<Delivery> sent = EndWord(g.Of(), 3);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].strokes, 3);
  EXPECT_EQ(sent[0].words, (std::vector<std::string>{"cat", "cot", "dog"}));
}

TEST_F(PrintSearch, ExtraStrokesCostLessAsTheyOverlap) {
  Bytes trie = TrieOf({"a"});
  Grammar g(Specs{{Address(trie)}});
  // Each stroke after the first costs 322, less twice the overlap's share of it, down to 0. A
  // quarter overlap takes off half, leaving 161; from half an overlap on, the extra stroke is
  // free; three strokes without overlap cost 2 x 322 = 644.
  struct Case {
    long strokes;
    int overlap;
    int cost;
  } cases[] = {{1, 0, 0},        {2, 0, 322},          {2, kOne / 4, 161},
               {2, kOne / 2, 0}, {2, 3 * kOne / 4, 0}, {3, 0, 644}};
  for (const Case& c : cases) {
    // At kOne the letter itself costs nothing, so the total is the cost of the extra strokes
    // alone.
    Lattice lattice({{0, c.strokes, {{'a', kOne}}, c.overlap}});
    lattice.Run(g.Of());
    EXPECT_EQ(BestTotal(1), c.cost) << c.strokes << " strokes, overlap " << c.overlap;
    EndWord(g.Of(), c.strokes);
  }
}

TEST_F(PrintSearch, AReadingInsideADictionaryWordCosts1497MoreAtTheEnd) {
  Bytes trie = TrieOf({"ab", "x"});
  Grammar g(Specs{{Address(trie)}});
  // The cheaper letter 'a' is only the beginning of "ab", while the dearer 'x' is a whole word.
  // Without end costs 'a' wins at 0; with them it pays 1497 and falls behind 'x'.
  Lattice lattice({{0, 1, {{'a', kOne}, {'x', kOne / 2}}}});
  lattice.Run(g.Of());
  EXPECT_EQ(BestTotal(0), 0);
  std::vector<Reading> final = Best(2, 1);
  ASSERT_EQ(final.size(), 2u);
  EXPECT_EQ(final[0].text, "x");
  EXPECT_EQ(final[1].text, "a");
  EXPECT_EQ(BestTotal(1), NetCost(kOne / 2));
  EXPECT_EQ(final[1].score - final[0].score, 1497 - NetCost(kOne / 2));
  EndWord(g.Of(), 1);
}

// The end costs unsort a column's totals: a full list still looks at the column's later nodes.
TEST_F(PrintSearch, TheFinalSelectionFindsAWordEndBehindCheaperUnfinishedReadings) {
  Bytes trie = TrieOf({"bge", "f", "klh"});
  Grammar g(Specs{{Address(trie)}});
  // The probabilities are about 0.72 for 'b', 0.28 for 'k' and 0.19 for 'f', so 'f' stands last in
  // the column. It is also the only whole word of the three. A selection that stopped once its one
  // or two places were taken would never reach it. The overlap has no effect on a single stroke.
  Lattice lattice({{0, 1, {{'b', 47273}, {'f', 12672}, {'k', 18270}}, 3 * kOne / 4}});
  lattice.Run(g.Of());
  char out[36];
  GetBestPath(out, 1);
  EXPECT_STREQ(out, "f");
  EXPECT_EQ(BestTotal(1), NetCost(12672));
  std::vector<Reading> best = Best(2, 1);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_EQ(best[0].text, "f");
  EXPECT_EQ(best[1].text, "b");
  EndWord(g.Of(), 1);
}

TEST_F(PrintSearch, AColumnHoldsAtMost27NodesAndEqualScoresKeepTheirArrivalOrder) {
  std::vector<std::string> letters;
  for (char c = 'a'; c <= 'z'; ++c)
    letters.emplace_back(1, c);
  for (char c = 'A'; c <= 'D'; ++c)
    letters.emplace_back(1, c);
  Bytes trie = TrieOf(letters);
  Grammar g(Specs{{Address(trie)}});
  // Thirty letters, all equally likely: the first 27 to arrive (the trie's order) stay.
  Piece equal{0, 1, {}};
  for (const std::string& l : letters)
    equal.probs[static_cast<unsigned char>(l[0])] = kOne / 4;
  Lattice lattice({equal});
  EXPECT_FALSE(lattice.Run(g.Of()));
  ASSERT_EQ(gSearchColumns[0]->count, MaxBestNodes);
  // Reads the node store by slot rather than the column's sorted pointers, to show which
  // characters stayed. Four capitals and 'a' to 'w' make 27, so 'x', 'y' and 'z' were turned away.
  std::string kept;
  for (long i = 0; i < MaxBestNodes; ++i)
    kept += static_cast<char>(gSearchBest[i].ch);
  // The trie's symbols ascend: the capitals come first.
  EXPECT_EQ(kept, "ABCDabcdefghijklmnopqrstuvw");
  // In the N-best list a newcomer with an equal total goes first.
  std::vector<Reading> best = Best(3, 1);
  ASSERT_EQ(best.size(), 3u);
  // 'A', 'B' and 'C' fill the three places, each going in ahead of the one before. Once the list
  // is full an equal total no longer gets in, or it would read "DCB".
  EXPECT_EQ(best[0].text + best[1].text + best[2].text, "CBA");
  EndWord(g.Of(), 1);
  // Differing costs: the 27 cheapest stay, whatever their order of arrival.
  Piece graded{0, 1, {}};
  // The steps run from 'a' at 65536 down to 'z' at 15536, then 'A' at 13536 and 'D' at 7536. The
  // trie brings the capitals first, so 'B', 'C' and 'D' enter the column early and must be pushed
  // out by cheaper letters that arrive later.
  for (size_t i = 0; i < letters.size(); ++i)
    graded.probs[static_cast<unsigned char>(letters[i][0])] = kOne - static_cast<int>(i) * 2000;
  Lattice second({graded});
  second.Run(g.Of());
  std::set<char> held;
  for (long i = 0; i < gSearchColumns[0]->count; ++i)
    held.insert(static_cast<char>(gSearchBest[i].ch));
  EXPECT_EQ(held.size(), 27u);
  EXPECT_EQ(held.count('B') + held.count('C') + held.count('D'), 0u);
  for (long i = 1; i < gSearchColumns[0]->count; ++i)
    EXPECT_LE(gSearchColumns[0]->nodes[i - 1]->score, gSearchColumns[0]->nodes[i]->score);
  EndWord(g.Of(), 1);
}

TEST_F(PrintSearch, AStringReachedTwiceIsListedOnceWithTheLowerTotal) {
  Bytes trie = TrieOf({"ab"});
  Grammar g(Specs{{Address(trie)}});
  // "ab" as (stroke 0)(strokes 1-2) and as (strokes 0-1)(stroke 2).
  Lattice lattice({{0, 1, {{'a', kOne / 2}}},
                   {0, 2, {{'a', kOne}}, kOne},
                   {1, 2, {{'b', kOne}}, kOne},
                   {2, 1, {{'b', kOne}}}});
  // The first split pays for 'a' at one half; the second costs 0, since a full overlap makes the
  // extra stroke free. Both spell "ab", so the list must merge them and keep the 0.
  lattice.Run(g.Of());
  std::vector<Reading> best = Best(5, 1);
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].text, "ab");
  EXPECT_EQ(BestTotal(1), 0);
  EndWord(g.Of(), 3);
}

TEST_F(PrintSearch, AWordBreakDeliversEachWordEarliestFirstWithItsOwnStrokes) {
  Bytes trie = TrieOf({"ab", "cd"});
  Grammar g(Specs{{Address(trie)}});
  // "abcd" is not in the trie, so the one way through all four segments is to end "ab" and start
  // "cd" at the third, where the break has probability one half. The letters cost nothing, which
  // leaves 346 as the price of the break.
  Lattice lattice({{0, 1, {{'a', kOne}}},
                   {1, 1, {{'b', kOne}}},
                   {2, 1, {{'c', kOne}}, 0, kOne / 2},
                   {3, 1, {{'d', kOne}}}});
  lattice.Run(g.Of());
  // The whole string names the earlier word with its break mark.
  std::vector<Reading> best = Best(1, 1);
  ASSERT_EQ(best.size(), 1u);
  // The literal is split after the mark because a hex escape takes in as many hex digits as
  // follow, and 'c' and 'd' are hex digits.
  EXPECT_EQ(best[0].text,
            "ab\xA5"
            "cd");
  EXPECT_EQ(BestTotal(1), 346);
  std::vector<Delivery> sent = EndWord(g.Of(), 4);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].words, std::vector<std::string>{"ab"});
  // Each delivery carries the stroke count of its own word: the 4 strokes passed in come back as 2
  // and 2, not as a running total.
  EXPECT_EQ(sent[0].strokes, 2);
  EXPECT_EQ(sent[1].words, std::vector<std::string>{"cd"});
  EXPECT_EQ(sent[1].strokes, 2);
}

TEST_F(PrintSearch, NoReadingStillCallsBackOnceWithoutWords) {
  Bytes trie = TrieOf({"a"});
  Grammar g(Specs{{Address(trie)}});
  Lattice lattice({{0, 1, {{'z', kOne}}}});
  lattice.Run(g.Of());
  EXPECT_EQ(gSearchColumns[0]->count, 0);
  // Filled beforehand so the check shows that GetBestPath writes an empty string when there is no
  // reading, rather than leaving the buffer alone.
  char out[36] = "x";
  GetBestPath(out, 1);
  EXPECT_STREQ(out, "");
  std::vector<Delivery> sent = EndWord(g.Of(), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].strokes, 1);
  EXPECT_TRUE(sent[0].words.empty());
}

TEST_F(PrintSearch, ASegmentWithoutCharactersLeavesAnEmptyColumn) {
  Bytes trie = TrieOf({"a"});
  Grammar g(Specs{{Address(trie)}});
  Lattice lattice({{0, 1, {}}});
  lattice.Run(g.Of());
  EXPECT_EQ(gSearchColumns[0]->count, 0);
  // An empty column reports 32766, the same number that the next test uses as a start cost to bar
  // a slice.
  EXPECT_EQ(gSearchColumns[0]->base, 32766u);
  EndWord(g.Of(), 1);
}

TEST_F(PrintSearch, StartEndAndTransitionCostsJoinSlices) {
  Bytes words = TrieOf({"ab"});
  Bytes digits = LoopingListOf("0123456789");
  Grammar g(Specs{{Address(words), 100, 0}, {Address(digits), 32766, 50}});
  g.Join(0, 1, 700);
  // '1' is as likely as 'a' at the first stroke, so only the digit slice's start cost keeps it
  // from opening a reading.
  Lattice lattice({{0, 1, {{'a', kOne}, {'1', kOne}}}, {1, 1, {{'b', kOne}}}, {2, 1, {{'7', kOne}}}});
  lattice.Run(g.Of());
  std::vector<Reading> best = Best(3, 1);
  ASSERT_FALSE(best.empty());
  EXPECT_EQ(best[0].text, "ab7");
  // A word cannot start in the digit slice (start cost 32766).
  for (const Reading& r : best)
    EXPECT_NE(r.text[0], '1');
  // The letters are free, so the total is the start of the word slice, the move to the digit slice
  // and the end of the digit slice. The digit slice's own start cost does not count when it is
  // reached by a transition.
  EXPECT_EQ(BestTotal(1), 100 + 700 + 50);
  EndWord(g.Of(), 3);
}

TEST_F(PrintSearch, CasePartnersAreReadWhereTheSliceAllowsThem) {
  Bytes trie = TrieOf({"cat"});
  struct Case {
    uint8_t flags;
    const char* best;
  } cases[] = {{0, ""}, {kSliceLowerCaseBorrow, "Cat"}, {kSliceUpperCaseBorrow, ""}};
  for (const Case& c : cases) {
    Grammar g(Specs{{Address(trie), 0, 0, c.flags}});
    Lattice lattice({{0, 1, {{'C', kOne}}}, {1, 1, {{'a', kOne}}}, {2, 1, {{'t', kOne}}}});
    lattice.Run(g.Of());
    char out[36];
    GetBestPath(out, 1);
    EXPECT_STREQ(out, c.best) << int{c.flags};
    EndWord(g.Of(), 3);
  }
}

TEST_F(PrintSearch, TheSizeCostCountsAtAWordStartOnly) {
  Bytes trie = TrieOf({"aa"});
  Grammar g(Specs{{Address(trie)}});
  Lattice lattice({{0, 1, {{'a', kOne}}}, {1, 1, {{'a', kOne}}}});
  lattice.Run(g.Of(), {{'a', kOne / 2}});
  // Both letters have size probability one half, yet the cost appears once. It is a quarter of the
  // plain encoded probability, without the scaling that NetCost applies.
  EXPECT_EQ(BestTotal(1), ArProbEncode(kOne / 2) / 4);
  EndWord(g.Of(), 2);
}

TEST_F(PrintSearch, TheGeometricPenaltyCountsInFullAfterACharacterAndAQuarterAtTheStart) {
  TesCI->geo_scale = fGeoScale;
  Bytes trie = TrieOf({"ag"});
  Grammar g(Specs{{Address(trie)}});
  Lattice lattice({{0, 1, {{'a', kOne}}}, {1, 1, {{'g', kOne}}}});
  // Moves the 'g' to the right of its usual place and makes it reach 20 units below the 'a', so
  // that the pair draws a penalty above zero. With the default boxes the test could not count on
  // one.
  lattice.segs[1].bounds = FRect{25 * kOne, -20 * kOne, 45 * kOne, 20 * kOne};
  lattice.Run(g.Of());
  const int total = BestTotal(1);
  EndWord(g.Of(), 2);
  // Empties the cache the search has filled, so the penalties below are computed afresh rather
  // than read back from it.
  GeoContextClearCache();
  const long first = GeoContextPenalty(0, nullptr, 'a', &lattice.segs[0], 0) / 4;
  GeoContextClearCache();
  const long second = GeoContextPenalty('a', &lattice.segs[0], 'g', &lattice.segs[1], 0);
  EXPECT_GT(second, 0);
  EXPECT_EQ(total, first + second);
}

TEST_F(PrintSearch, CaseContextsFollowTheCharacterBefore) {
  Bytes trie = TrieOf({"Ab", "AB", "a'", "1x", "b"});
  Grammar g(Specs{{Address(trie)}});
  // Of the two-letter strings only "Ab" and "AB" are in the trie, so the last column holds one
  // node for 'b' and one for 'B', and the map keyed by last character loses nothing.
  Lattice lattice({{0, 1, {{'A', kOne}, {'a', kOne}, {'1', kOne}}}, {1, 1, {{'B', kOne}, {'b', kOne}}}});
  lattice.Run(g.Of());
  std::map<char, long> contexts;
  const SearchColumn* col = gSearchColumns[0];
  for (long i = 0; i < col->count; ++i) {
    const SearchNode* n = col->nodes[i];
    const WordTail* t = WordTailAt(n->tail);
    ASSERT_NE(t, nullptr);
    // The 5 stands for a state other than the root; only the root state brings the extra 6 checked
    // below.
    contexts[static_cast<char>(t->ch)] = CapHackDetermineContext(n, 5);
    // A slice just entered adds 6.
    EXPECT_EQ(CapHackDetermineContext(n, kLangRootState), CapHackDetermineContext(n, 5) + 6);
  }
  EXPECT_EQ(contexts['b'], 1);  // lower case
  EXPECT_EQ(contexts['B'], 2);  // a capital after a capital
  // Each new segment moves the earlier columns back by one, so after two segments the first one's
  // column is at index 1.
  const SearchColumn* firstColumn = gSearchColumns[1];
  std::map<char, long> starts;
  for (long i = 0; i < firstColumn->count; ++i) {
    const SearchNode* n = firstColumn->nodes[i];
    starts[static_cast<char>(WordTailAt(n->tail)->ch)] = CapHackDetermineContext(n, 5);
  }
  EXPECT_EQ(starts['A'], 3);  // a capital with nothing before it
  EXPECT_EQ(starts['1'], 5);  // a digit
  EndWord(g.Of(), 2);
}

TEST_F(PrintSearch, ClassQuotasKeepReadingsOfAScarceClass) {
  std::vector<std::string> letters;
  for (char c = 'a'; c <= 'z'; ++c)
    letters.emplace_back(1, c);
  letters.emplace_back("A");
  letters.emplace_back("B");
  Bytes common = TrieOf(letters);
  Bytes symbols = LoopingListOf("#");
  Grammar g(Specs{{Address(common)}, {Address(symbols), 1000, 0, kSliceClassQuota, 0}});
  // Keeps one place in the column for class 0, the class of the '#' slice.
  g.grammar.class_quota[0] = 1;
  Piece piece{0, 1, {}};
  for (const std::string& l : letters)
    piece.probs[static_cast<unsigned char>(l[0])] = kOne;
  piece.probs['#'] = kOne;
  // The 28 letters cost nothing and would fill the 27 places alone. By cost the '#' would be the
  // first to go, and the quota must make a letter give way instead.
  Lattice lattice({piece});
  lattice.Run(g.Of());
  const SearchColumn* col = gSearchColumns[0];
  EXPECT_EQ(col->count, MaxBestNodes);
  EXPECT_EQ(col->class_counts[0], 1);
  bool hasSymbol = false;
  for (long i = 0; i < col->count; ++i)
    hasSymbol = hasSymbol || WordTailAt(col->nodes[i]->tail)->ch == '#';
  // The symbol costs 1000 more than every letter, yet holds its place under its quota.
  EXPECT_TRUE(hasSymbol);
  EndWord(g.Of(), 1);
}

TEST_F(PrintSearch, GrammarsOfTheEngineReadTheirDictionaries) {
  Bytes words = TrieOf({"dog", "do"});
  Bytes numbers = LoopingListOf("0123456789");
  Bytes punctuation = LoopingListOf(".!?");
  const BiGrammars* rom = ROMGrammar();
  // The rival characters '9' and 'd' are as likely as the right ones, so the choice rests on the
  // grammar and its dictionaries and not on the net.
  struct Case {
    long grammar;
    std::vector<Piece> pieces;
    const char* best;
  } cases[] = {
      {kGrammarGeneral,
       {{0, 1, {{'d', kOne}}}, {1, 1, {{'o', kOne}}}, {2, 1, {{'g', kOne}, {'9', kOne}}}},
       "dog"},
      {kGrammarNumbers, {{0, 1, {{'4', kOne}, {'d', kOne}}}, {1, 1, {{'2', kOne}}}}, "42"},
      {kGrammarPhone, {{0, 1, {{'5', kOne}}}, {1, 1, {{'5', kOne}}}, {2, 1, {{'5', kOne}}}}, "555"},
  };
  for (Case& c : cases) {
    // The dictionaries are bound on a clone, which must live until EndWord has run because the
    // search is handed the grammar again there.
    BiGrammar* grammar = BiGrammarClone(rom->list[c.grammar]);
    for (long i = 0; i < grammar->count; ++i) {
      BiGSlice* slice = grammar->slices[i];
      const std::string name = slice->name != nullptr ? slice->name : "";
      // Slices are matched by name, and those the test does not name get dictionary 0, so only the
      // word, number and end punctuation lists have anything to read.
      slice->dict = name == "SharedAttrCommon"                                           ? Address(words)
                    : name == "numbers" || name == "WorldPhone" || name == "PhoneR_US_C" ? Address(numbers)
                    : name == "endpunct" ? Address(punctuation)
                                         : 0;
    }
    Lattice lattice(c.pieces);
    lattice.Run(grammar);
    char out[36];
    GetBestPath(out, 1);
    EXPECT_STREQ(out, c.best) << rom->list[c.grammar]->name;
    EndWord(grammar, lattice.strokes);
    BiGrammarDestroy(grammar);
  }
}

// The dictionary walk over damaged bytes: offsets, right pointers and strings that leave the data
// give no further transitions, and no state gives more than 261.
TEST_F(PrintSearch, TheDictionaryWalkNeverLeavesTheData) {
  struct Case {
    const char* name;
    // Damaged data may still give some transitions: those read before the damage count. The
    // unterminated string, for example, gives its two symbols and stops at the end of the data.
    Bytes data;
    long state;
    long count;
  } cases[] = {
      {"a list string offset past the end", {0x61, 0x01, 0x40, 0x00, 0x05, 0x00, 0x02}, 2, 0},
      {"an unterminated list string", {0x61, 0x01, 0x00, 0x07, 0x04, 0x00, 0x02, 'a', 'b'}, 2, 2},
      {"a list record cut short", {0x61, 0x01, 0x00, 0x05, 0x00, 0x00}, 2, 0},
      {"a list walk running off the end", {0x61, 0x01, 0x00, 0x05, 0x03, 'a', 0}, 2, 1},
      {"a trie right pointer past the end", {0x61, 0x07, 'a', 0x7F, 'b', 0x30}, 2, 1},
      {"a trie extension cut short", {0x61, 0x07, 'a', 0xC0, 0x00}, 2, 0},
      {"a state past the end", {0x61, 0x07, 'a', 0x30}, 0x1000, 0},
      {"an unknown type", {0x61, 0x04, 'a', 0x30}, 2, 0},
      {"a word end without continuation", {0x61, 0x07, 'a', 0x30}, 0x80000000L, 0},
  };
  for (const Case& c : cases) {
    Bytes block = Block(c.data);
    EXPECT_EQ(LELangNodeNumOut(Address(block), c.state), c.count) << c.name;
    // The walk leaves its transitions in LELTranCache and LELTranSymbols, which the next walk
    // overwrites, so they are checked before another state is asked for.
    for (long i = 0; i < c.count; ++i) {
      LELangNextState(Address(block), LELTranCache[i]);
      // The walk keeps each transition's symbol as the symbol lookup answers it.
      EXPECT_EQ(LELTranSymbols[i], LELangSymbol(Address(block), LELTranCache[i])) << c.name;
    }
  }
  // A list state with 300 symbols gives 261.
  Bytes many = {0x61, 0x01, 0x00, 0x05, 0x07};
  // The symbols repeat after 26 letters, and the limit still comes out at 261, so it counts
  // transitions and not distinct characters.
  for (int i = 0; i < 300; ++i)
    many.push_back(static_cast<uint8_t>('a' + i % 26));
  many.push_back(0);
  Bytes block = Block(many);
  EXPECT_EQ(LELangNodeNumOut(Address(block), 2), 261);
  // A sound trie: the root's siblings, then a child's.
  Bytes trie = TrieOf({"ab", "b", "c"});
  const long n = LELangNodeNumOut(Address(trie), 2);
  ASSERT_EQ(n, 3);
  std::string symbols;
  std::string kept;
  for (long i = 0; i < n; ++i) {
    symbols += static_cast<char>(LELangSymbol(Address(trie), LELTranCache[i]));
    kept += static_cast<char>(LELTranSymbols[i]);
  }
  EXPECT_EQ(symbols, "abc");
  EXPECT_EQ(kept, "abc");
  // Symbols ascend, so entry 0 is 'a'. The state is taken now because the walk below refills the
  // cache. "a" alone is not a word here, hence the clear word end bit.
  const long afterA = LELangNextState(Address(trie), LELTranCache[0]);
  EXPECT_EQ(afterA & kLangWordEnd, 0);
  ASSERT_EQ(LELangNodeNumOut(Address(trie), afterA), 1);
  EXPECT_EQ(LELangSymbol(Address(trie), LELTranCache[0]), 'b');
  // 'b' completes "ab" and nothing follows it, so the next state is the word end bit with no
  // position beside it.
  EXPECT_EQ(LELangNextState(Address(trie), LELTranCache[0]), kLangWordEnd);
}

// The search's cache of walks answers what the walk answers, until it is told to forget: a dictionary
// changed in place is read afresh only then (the search forgets at each word's start).
TEST_F(PrintSearch, CachedWalksAnswerAsTheWalkUntilForgotten) {
  Bytes trie = TrieOf({"ab", "b", "c"});
  // Starts from an empty cache, since a block of an earlier test may have had the same address.
  // The first pass below then fills the cache and the second is answered from it.
  LELangForgetCachedWalks();
  const uint64_t* entries = nullptr;
  const uint8_t* symbols = nullptr;
  for (int pass = 0; pass < 2; ++pass) {
    const long n = LELangCachedNumOut(Address(trie), 2, &entries, &symbols);
    ASSERT_EQ(n, LELangNodeNumOut(Address(trie), 2));
    for (long i = 0; i < n; ++i) {
      EXPECT_EQ(entries[i], LELTranCache[i]);
      EXPECT_EQ(symbols[i], LELTranSymbols[i]);
    }
  }
  Bytes list = Block({0x61, 0x01, 0x00, 0x05, 0x07, 'x', 'y', 0});
  EXPECT_EQ(LELangCachedNumOut(Address(list), 2, &entries, &symbols), 2);
  EXPECT_EQ(std::string(symbols, symbols + 2), "xy");
  // The same address holding other bytes.
  list[4 + 5] = 'z';
  EXPECT_EQ(LELangCachedNumOut(Address(list), 2, &entries, &symbols), 2);
  // The old symbol is the expected answer here: the cache goes by address and state and does not
  // notice changed bytes.
  EXPECT_EQ(symbols[0], 'x');
  LELangForgetCachedWalks();
  EXPECT_EQ(LELangCachedNumOut(Address(list), 2, &entries, &symbols), 2);
  EXPECT_EQ(symbols[0], 'z');
}

// Random bytes bound as a custom dictionary of either kind: the search reads them and ends.
TEST_F(PrintSearch, RandomDictionaryBytesAreSearchedWithoutLeavingThem) {
  // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(1440);
  for (int round = 0; round < 300; ++round) {
    Bytes data(2 + random() % 40);
    for (uint8_t& b : data)
      b = static_cast<uint8_t>(random());
    data[0] = 0x61;
    // The low bits choose a list (1) or a trie (7), as in the blocks above; the two bits from bit
    // 4 vary between 0 and 2.
    data[1] = static_cast<uint8_t>((random() % 2 == 0 ? 1 : 7) | ((random() % 3) << 4));
    Bytes block = Block(data);
    Grammar g(Specs{{Address(block)}});
    // The slice leads back to itself, so the search can also start the damaged dictionary again
    // after a word end.
    g.Join(0, 0, 100);
    Piece piece{0, 1, {}};
    // All characters but 0 get a nonzero probability, from 1097 to 25735, so whatever symbol the
    // random bytes yield can be read.
    for (int c = 1; c < 256; ++c)
      piece.probs[static_cast<unsigned char>(c)] = 1000 + (c * 97) % 60000;
    std::vector<Piece> pieces;
    for (long first = 0; first < 3; ++first) {
      piece.first = first;
      pieces.push_back(piece);
    }
    Lattice lattice(pieces);
    lattice.Run(g.Of());
    std::vector<Delivery> sent = EndWord(g.Of(), 3);
    // Even a dictionary that reads nothing brings one callback, so an empty list means that
    // EndWord did not report.
    ASSERT_FALSE(sent.empty());
    for (const Delivery& d : sent)
      for (const std::string& w : d.words)
        EXPECT_LT(w.size(), 36u);
  }
}

// Exhaustive readings of a lattice under a one-slice grammar: every segmentation and every character
// choice whose string leads into the dictionary; the cost as the search sums it.
struct ModelBest {
  // Starts at the impossible cost, so a model that found no reading keeps its strings empty.
  long cost = kTesImpossibleCost;
  // All the strings that tie for the lowest cost; the search may answer with any one of them.
  std::set<std::string> strings;
};

// Extends text by one segment and one character at a time, from the given stroke to the end of the
// lattice. Strings that begin no dictionary word are cut at once, which keeps the enumeration
// small without losing a reading.
void Enumerate(const Lattice& lattice, const std::set<std::string>& words,
               const std::set<std::string>& prefixes, long stroke, const std::string& text, long cost,
               ModelBest* best) {
  if (stroke == lattice.strokes) {
    if (text.empty()) return;
    // A string that is only the beginning of a word pays the end cost, as the search charges it
    // when asked for final readings.
    long total = cost + (words.count(text) != 0 ? 0 : kSearchEndCost);
    if (total >= kTesImpossibleCost) return;
    if (total < best->cost) {
      best->cost = total;
      best->strings.clear();
    }
    if (total == best->cost) best->strings.insert(text);
    return;
  }
  for (const Piece& p : lattice.pieces) {
    if (p.first != stroke) continue;
    // The share of the character cost that an extra stroke repeats: 1 without overlap, one half at
    // a quarter overlap, 0 from half an overlap on. It is 64 bits wide so that the products below
    // do not overflow.
    int64_t g = std::clamp<int64_t>(kOne - 2 * static_cast<int64_t>(p.overlap), 0, kOne);
    long segmentCost = 0;
    if (p.overlap <= tesCI.stroke_overlap_limit)
      segmentCost =
          322 - ((322 * static_cast<int64_t>(FixedMultiply(p.overlap, tesCI.stroke_overlap_slope))) >> 16);
    // A one-stroke segment has no extra strokes, so its cost becomes 0 here whatever its overlap.
    segmentCost *= p.strokes - 1;
    for (const auto& [c, prob] : p.probs) {
      std::string next = text + static_cast<char>(c);
      if (prefixes.count(next) == 0) continue;
      const long a = NetCost(prob);
      // Two strokes without overlap double the character's cost; at a quarter overlap they make it
      // one and a half times as much. The shift comes after the multiplication by the stroke
      // count, since rounding earlier could differ by one from the search's total.
      const long charCost = a + static_cast<long>(((p.strokes - 1) * (g * a)) >> 16);
      Enumerate(lattice, words, prefixes, stroke + p.strokes, next, cost + charCost + segmentCost, best);
    }
  }
}

TEST_F(PrintSearch, TheBestReadingMatchesAnExhaustiveEnumeration) {
  std::mt19937 random(144);
  const std::string pool = "abcdefghijkl";
  long compared = 0;
  long readable = 0;
  for (int round = 0; round < 2000; ++round) {
    std::set<std::string> words;
    const int wordCount = 3 + static_cast<int>(random() % 6);
    for (int w = 0; w < wordCount; ++w) {
      // Three to eight words of one to four letters. Drawing from only twelve letters makes shared
      // prefixes and matches with the lattice common, and the set drops repeated words.
      std::string word;
      const int length = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < length; ++i)
        word += pool[random() % pool.size()];
      words.insert(word);
    }
    std::set<std::string> prefixes;
    for (const std::string& w : words)
      for (size_t i = 1; i <= w.size(); ++i)
        prefixes.insert(w.substr(0, i));
    Bytes trie = TrieOf(std::vector<std::string>(words.begin(), words.end()));
    Grammar g(Specs{{Address(trie)}});
    const long strokes = 1 + static_cast<long>(random() % 4);
    std::vector<Piece> pieces;
    // Every stroke starts a one-stroke segment, as segmentation always makes one; two-stroke segments
    // are added while there are fewer than six.
    for (long first = 0; first < strokes; ++first) {
      for (long width = 1; width <= std::min<long>(2, strokes - first); ++width) {
        // Counts the segments made so far plus the strokes still to be served, so the total stays
        // within six. With four strokes and two-stroke segments at 0 and 1, stroke 2 finds 5 + 2 =
        // 7 and gets none.
        if (width > 1 && (random() % 2 == 0 || pieces.size() + static_cast<size_t>(strokes - first) > 6))
          continue;
        Piece p{first, width, {}};
        // One overlap for each case of the cost: the full charge, half of it, and none.
        const int options[] = {0, kOne / 4, 3 * kOne / 4};
        p.overlap = options[random() % 3];
        const int chars = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < chars; ++i)
          p.probs[static_cast<unsigned char>(pool[random() % pool.size()])] =
              3000 + static_cast<int>(random() % 62000);
        pieces.push_back(p);
      }
    }
    Lattice lattice(pieces);
    const bool roomy = lattice.Run(g.Of());
    ModelBest model;
    Enumerate(lattice, words, prefixes, 0, "", 0, &model);
    // Three longs suffice because only one reading is asked for.
    long triples[3];
    int norm = 0;
    int bestTotal = 0;
    const long n = SearchFindBest(triples, &norm, &bestTotal, 1, 1, 0);
    char out[36];
    GetBestPath(out, 1);
    // When a column filled, the search may rightly have dropped what the enumeration finds, so
    // such rounds are left out of the comparison.
    if (roomy) {
      ++compared;
      if (model.strings.empty()) {
        EXPECT_EQ(n, 0) << "round " << round << " read " << out << " total " << bestTotal << " strokes "
                        << strokes << " pieces " << pieces.size() << " col0 key "
                        << int{gSearchColumns[0]->key};
      } else {
        ASSERT_EQ(n, 1) << "round " << round;
        EXPECT_EQ(bestTotal, model.cost) << "round " << round;
        // Equal totals may be settled either way, so any of the cheapest strings is accepted,
        // while the total itself must match exactly.
        EXPECT_EQ(model.strings.count(out), 1u) << "round " << round << " read " << out;
        ++readable;
      }
    }
    EndWord(g.Of(), strokes);
  }
  // Guards against the test passing on skipped or empty rounds: of 2000, more than 1500 must be
  // compared and more than 400 must have a reading.
  EXPECT_GT(compared, 1500);
  EXPECT_GT(readable, 400);
}

}  // namespace
}  // namespace print_search_test
