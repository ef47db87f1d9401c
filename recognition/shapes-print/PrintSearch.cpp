// The print word search. Costs are 16-bit (floor(-500 ln p), 32766 impossible) and added; each column
// keeps its best node's absolute cost in `base` and its nodes' costs relative to it. Column c always
// holds the beam of the segment processed c steps ago; node records are allocated once and only the
// pointers to them move, so a back-pointer to a node of an older column stays valid until that column
// is recycled 37 steps later.
#include "recognition/shapes-print/PrintSearch.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "recognition/shapes-print/PrintCharInfo.h"
#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintGeoContext.h"
#include "recognition/shapes-print/PrintGrammars.h"
#include "recognition/shapes-print/PrintLangNodes.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintStrokes.h"

// Runs a beam search that reads a run of pen segments as dictionary words, adding net, grammar,
// letter-case and geometric costs. SearchBeginWord seeds column 0 with one empty node,
// SearchProcessSegment then shifts the columns and extends earlier nodes into column 0 for one
// segment, and SearchEndWord picks the finished readings, sends them to the callback and drops
// their tails. The calls must come in that order. The beam, the cost tables and the current
// grammar are shared globals, so just one word can be in progress at a time.
SearchColumn* gSearchColumns[kSearchColumns] = {};
// Runs parallel to the nodes of the column being built: entry i belongs to nodes[i]. Code that
// moves a node there must move its entry too, or StoreFinalPaths joins a character to the wrong
// predecessor.
SearchBackPointer* gSearchBest = nullptr;
const BiGrammar* gSearchGrammar = nullptr;
bool gSearchAllocated = false;
// Per character: the scaled net cost in A and a quarter of the size cost in B.
// SearchProcessSegment fills both before the Viterbi step reads them.
uint16_t* gSearchScratchA = nullptr;
uint16_t* gSearchScratchB = nullptr;
// Per dictionary symbol, the permission bit that a slice's flags must contain before the symbol's
// variants are tried.
uint8_t* gSearchScratch = nullptr;
// The text buffers that the returned word pointers refer to; the next call that returns words
// overwrites them.
char** gSearchReturnCache = nullptr;
long gSearchReturnCacheSize = 0;
// Stands in as the predecessor when a new word starts after a remembered word list. It is global
// because back-pointers to it are still followed in StoreFinalPaths.
SearchNode gSearchWordListNode = {};

namespace {

constexpr long kSearchImpossible = kTesImpossibleCost;
constexpr long kSearchNoWords = 0;
constexpr uint8_t kSearchPermitUpper = 2;
constexpr uint8_t kSearchPermitLower = 1;
// Added to a case context when the reading is at the root of a dictionary, so a context of 6 or
// more means that a new dictionary word starts after earlier text.
constexpr long kSearchFreshContext = 6;

// Per dictionary symbol of the segment being read: whether the symbol, its case partner or its base
// letter has a net cost below impossible. A transition whose symbol has none registers nothing, so it
// is passed over before its variants are costed.
bool gSearchLive[256] = {};

// The node blocks, one per column, and the block of all columns.
SearchNode** gSearchNodeBlocks = nullptr;
SearchColumn* gSearchColumnBlock = nullptr;

long SearchStrokeCount(const TesSegment* seg) {
  return seg->strokes != nullptr ? seg->strokes->count : seg->nstrokes;
}

long SearchMin(long a, long b) {
  return a < b ? a : b;
}

// The quota class of a node's slice, or -1 when the slice does not count against a quota.
long SearchClassOf(const BiGSlice* slice) {
  if (slice == nullptr || (slice->flags[0] & kSliceClassQuota) == 0) return -1;
  if (slice->slice_class < 0 || slice->slice_class >= kGrammarQuotaClasses) return -1;
  // Classes outside the table count as no class, so a result of 0 or more can index class_counts
  // and class_quota directly.
  return slice->slice_class;
}

long SearchQuota(long k) {
  return gSearchGrammar != nullptr ? gSearchGrammar->class_quota[k] : 0;
}

// A class exactly at its quota still counts as within it and keeps its protection, while
// SearchVictim lets a new reading claim a place only below the quota.
bool SearchWithinQuota(const SearchColumn* col, long k) {
  return col->class_counts[k] <= SearchQuota(k);
}

// Leaves the nodes' tails alone. GCBestNodes goes by `count`, so it has to release them before the
// count is cleared here.
void SearchEmptyColumn(SearchColumn* col) {
  col->count = 0;
  std::memset(col->class_counts, 0, sizeof(col->class_counts));
}

// Moves the node at pos to the column's last used position; the nodes after it move up with their
// back-pointers.
void SearchMoveToEnd(SearchColumn* col, long pos) {
  // The removed record is reused in the last place, so `nodes` keeps every record exactly once and
  // the rest of the column stays in score order.
  SearchNode* node = col->nodes[pos];
  const SearchBackPointer bp = gSearchBest[pos];
  const long last = col->count - 1;
  for (long i = pos; i < last; ++i) {
    col->nodes[i] = col->nodes[i + 1];
    gSearchBest[i] = gSearchBest[i + 1];
  }
  col->nodes[last] = node;
  gSearchBest[last] = bp;
}

// The position of the node a full column gives up for a new reading of class k, or -1 to reject it.
long SearchVictim(SearchColumn* col, long k, long score) {
  long pos = col->count - 1;
  // A class below its quota gets a place whatever the score. The victim is the worst node that has
  // no class or whose class is over its quota; if there is none, the search ends at position 0.
  if (k >= 0 && col->class_counts[k] < SearchQuota(k)) {
    long vk = SearchClassOf(col->nodes[pos]->slice);
    if (vk >= 0 && SearchWithinQuota(col, vk)) {
      for (--pos; pos > 0; --pos) {
        vk = SearchClassOf(col->nodes[pos]->slice);
        if (vk < 0 || !SearchWithinQuota(col, vk)) break;
      }
      if (pos < 0) pos = 0;
      vk = SearchClassOf(col->nodes[pos]->slice);
    }
    if (vk >= 0 && col->class_counts[vk] > 0) --col->class_counts[vk];
    return pos;
  }
  long vk = SearchClassOf(col->nodes[pos]->slice);
  // The plain beam rule: against a last node without a class, the new reading must be strictly
  // cheaper.
  if (vk < 0) return score >= col->nodes[pos]->score ? -1 : pos;
  if (vk != k) {
    // Walks up past nodes protected by their quota. It stops at a node without a class, which is
    // compared on score at once, at a class over its quota, or at the new reading's own class.
    while (SearchWithinQuota(col, vk) && pos > 0) {
      const long before = SearchClassOf(col->nodes[pos - 1]->slice);
      if (before < 0) return score < col->nodes[pos - 1]->score ? pos - 1 : -1;
      --pos;
      vk = before;
      if (vk == k) break;
    }
  }
  if (score >= col->nodes[pos]->score) return -1;
  if (col->class_counts[vk] > 0) --col->class_counts[vk];
  return pos;
}

// The (possibly temporary) score-raised node and its state for one extension round.
struct SearchRound {
  const BiGSlice* slice;
  long state;
  long score;
};

bool SearchIsLower(unsigned char c) {
  return (TesCI->case_flags[c] & kTesLowerCase) != 0;
}
bool SearchIsUpper(unsigned char c) {
  return (TesCI->case_flags[c] & kTesUpperCase) != 0;
}
bool SearchIsDigit(unsigned char c) {
  return (TesCI->case_flags[c] & kTesDigit) != 0;
}

// The geometric cost of x read in seg after the reading of node.
long SearchGeoCost(const SearchNode* node, unsigned char x, TesSegment* seg) {
  const uint16_t tail = node->tail;
  // At the very start there is no earlier character or segment to compare with, so the penalty is
  // taken without them and at a quarter of its weight.
  if (tail == kWordTailNone) return GeoContextPenalty(0, nullptr, x, seg, 0) / 4;
  if (WordTailIsList(tail)) {
    const WordList* list = WordListAt(tail);
    unsigned char previous = 0;
    if (list != nullptr && list->count > 0) {
      // After a word break the neighbour is the last character of the list's first reading, which
      // is its cheapest. The penalty again counts for a quarter.
      const WordTail* last = WordTailAt(list->tails[0]);
      if (last != nullptr) previous = last->ch;
    }
    return GeoContextPenalty(previous, node->segment, x, seg, 1) / 4;
  }
  const WordTail* t = WordTailAt(tail);
  return GeoContextPenalty(t != nullptr ? t->ch : 0, node->segment, x, seg, 0);
}

// The cost of one variant x of dictionary symbol s, or -1 when it is dropped.
long SearchVariantCost(const SearchNode* node, const SearchRound& round, long base, unsigned char x,
                       bool variant, long ctx, TesSegment* seg, int overlap) {
  const long a = gSearchScratchA[x];
  if (a > kSearchImpossible - 1) return -1;
  const BiGSlice* slice = round.slice;
  const uint8_t flags = slice->flags[0];
  const bool fresh = ctx == 0 || ctx >= kSearchFreshContext;
  // Sets how much of the net cost each stroke beyond the first adds again. It falls as the overlap
  // grows and is zero once the overlap reaches half of kTesCertain; a single stroke adds nothing.
  int64_t g = kTesCertain - 2 * static_cast<int64_t>(overlap);
  g = std::clamp<int64_t>(g, 0, kTesCertain);
  int64_t cost = round.score + base + a + (((SearchStrokeCount(seg) - 1) * (g * a)) >> 16);
  cost += slice->char_cost;
  const bool ownCosts = (flags & kSliceOwnCaseCosts) != 0;
  const bool startCase = (flags & kSliceWordStartCase) != 0;
  // At the first character of a slice without kSliceWordStartCase, the slice's own case cost is
  // not charged.
  const bool spared = !startCase && fresh;
  // The slice's own case cost takes the place of the context cost; the two are never added
  // together.
  if ((flags & kSliceCaseContext) != 0) {
    if (SearchIsLower(x)) {
      if (variant && ownCosts) {
        if (!spared) cost += slice->lower_cost;
      } else {
        cost += TesCI->lower_ctx_costs[ctx];
      }
    } else if (SearchIsUpper(x)) {
      if (!variant && ownCosts) {
        if (!spared) cost += slice->upper_cost;
      } else {
        cost += TesCI->upper_ctx_costs[ctx];
      }
    } else if (SearchIsDigit(x)) {
      cost += TesCI->digit_ctx_costs[ctx];
    }
  }
  if (fresh && (variant || !ownCosts || !startCase)) {
    if (SearchIsLower(x))
      cost += slice->first_lower_cost;
    else if (SearchIsUpper(x))
      cost += slice->first_upper_cost;
  }
  cost += SearchGeoCost(node, x, seg);
  // The size cost counts just for the first character of a word, where no earlier character of the
  // same word exists.
  if (node->tail == kWordTailNone || WordTailIsList(node->tail)) cost += gSearchScratchB[x];
  // The sum is kept in 64 bits and refused from kSearchImpossible up, so an accepted cost fits the
  // node's 16-bit score.
  return cost < kSearchImpossible ? static_cast<long>(cost) : -1;
}

void SearchReleaseWords(SearchColumn* col) {
  if (col->words != nullptr) WordListDeleteRef(col->words);
  // The column holds one reference to its list; clearing the pointer keeps a second call from
  // dropping that reference again.
  col->words = nullptr;
}

char* SearchReturnBuffer(long i) {
  return i < gSearchReturnCacheSize ? gSearchReturnCache[i] : nullptr;
}

void SearchReleaseReturnCache() {
  if (gSearchReturnCache != nullptr) {
    for (long i = 0; i < gSearchReturnCacheSize; ++i)
      TesFree(gSearchReturnCache[i]);
    TesFree(gSearchReturnCache);
  }
  gSearchReturnCache = nullptr;
  gSearchReturnCacheSize = 0;
}

// The word list that the reading of tail continues: the first list on its chain, or null.
const WordList* SearchListBefore(uint16_t tail) {
  // The step limit is the number of tails that can exist, so a damaged chain cannot loop for ever.
  for (long steps = 0; steps <= kWordTailMaxTables * kWordTailTableSize; ++steps) {
    // Ids from kWordListBase up end the chain: such an id is either a word list or a marker
    // without one.
    if (tail >= kWordListBase) return WordTailIsList(tail) ? WordListAt(tail) : nullptr;
    const WordTail* t = WordTailAt(tail);
    if (t == nullptr) return nullptr;
    tail = t->prev;
  }
  return nullptr;
}

}  // namespace

void SearchDeallocateGlobals() {
  if (!gSearchAllocated) return;
  // Cleared first, so a repeated call returns at once.
  gSearchAllocated = false;
  if (gSearchNodeBlocks != nullptr) {
    for (long c = 0; c < kSearchColumns; ++c)
      TesFree(gSearchNodeBlocks[c]);
    TesFree(gSearchNodeBlocks);
  }
  gSearchNodeBlocks = nullptr;
  TesFree(gSearchBest);
  gSearchBest = nullptr;
  TesFree(gSearchColumnBlock);
  gSearchColumnBlock = nullptr;
  // These point into the column block freed just above.
  for (SearchColumn*& col : gSearchColumns)
    col = nullptr;
  TesFree(gSearchScratchA);
  TesFree(gSearchScratchB);
  TesFree(gSearchScratch);
  gSearchScratchA = nullptr;
  gSearchScratchB = nullptr;
  gSearchScratch = nullptr;
  SearchReleaseReturnCache();
  WordTailDeallocateGlobals();
}

void SearchAllocateGlobals() {
  if (gSearchAllocated) return;
  // Set before anything is allocated, because SearchDeallocateGlobals returns at once while the
  // flag is false. If an allocation below throws, the Releaser needs that call to free what was
  // already made.
  gSearchAllocated = true;
  struct Releaser {
    bool done = false;
    ~Releaser() {
      if (!done) SearchDeallocateGlobals();
    }
  } releaser;
  gSearchNodeBlocks =
      static_cast<SearchNode**>(TesAllocate(kSearchColumns * static_cast<long>(sizeof(SearchNode*))));
  // Zeroed before the blocks are made, so a teardown half-way through sees null for the columns
  // not yet reached.
  std::memset(gSearchNodeBlocks, 0, kSearchColumns * sizeof(SearchNode*));
  gSearchBest = static_cast<SearchBackPointer*>(
      TesAllocate(MaxBestNodes * static_cast<long>(sizeof(SearchBackPointer))));
  std::memset(gSearchBest, 0, MaxBestNodes * sizeof(SearchBackPointer));
  gSearchColumnBlock =
      static_cast<SearchColumn*>(TesAllocate(kSearchColumns * static_cast<long>(sizeof(SearchColumn))));
  std::memset(gSearchColumnBlock, 0, kSearchColumns * sizeof(SearchColumn));
  for (long c = 0; c < kSearchColumns; ++c) {
    gSearchColumns[c] = &gSearchColumnBlock[c];
    gSearchNodeBlocks[c] =
        static_cast<SearchNode*>(TesAllocate(MaxBestNodes * static_cast<long>(sizeof(SearchNode))));
    for (long i = 0; i < MaxBestNodes; ++i) {
      gSearchNodeBlocks[c][i] = SearchNode{nullptr, 0, 0, kWordTailNone, nullptr};
      // The starting order only; registration later swaps these pointers, so nodes[i] need not
      // stay record i of its block.
      gSearchColumns[c]->nodes[i] = &gSearchNodeBlocks[c][i];
    }
  }
  gSearchScratchA = static_cast<uint16_t*>(TesAllocate(256 * sizeof(uint16_t)));
  gSearchScratchB = static_cast<uint16_t*>(TesAllocate(256 * sizeof(uint16_t)));
  gSearchScratch = static_cast<uint8_t*>(TesAllocate(256));
  releaser.done = true;
}

void SearchAllocateReturnCache(long n) {
  // The cache never shrinks, and growing replaces it whole, so word pointers handed out earlier
  // end there. The calls from SearchBestWords and SearchSendWords both ask for MaxBestNodes.
  if (gSearchReturnCacheSize >= n) return;
  SearchReleaseReturnCache();
  struct Releaser {
    long made = 0;
    bool done = false;
    ~Releaser() {
      if (!done) SearchReleaseReturnCache();
    }
  } releaser;
  gSearchReturnCache = static_cast<char**>(TesAllocate(n * static_cast<long>(sizeof(char*))));
  std::memset(gSearchReturnCache, 0, static_cast<size_t>(n) * sizeof(char*));
  // Set once the slots are zeroed and before they are filled, so that a failed allocation in the
  // loop still releases the buffers already made.
  gSearchReturnCacheSize = n;
  for (long i = 0; i < n; ++i) {
    gSearchReturnCache[i] = static_cast<char*>(TesAllocate(kSearchReturnLength));
    gSearchReturnCache[i][0] = 0;
  }
  releaser.done = true;
}

void GCBestNodes(SearchColumn* col) {
  SearchReleaseWords(col);
  for (long i = 0; i < col->count; ++i) {
    WordTailDeleteRef(col->nodes[i]->tail);
    // With the tail reset, a second pass over the same column does not drop the reference again.
    col->nodes[i]->tail = kWordTailNone;
  }
}

void SearchBeginWord(const BiGrammar* grammar) {
  gSearchGrammar = grammar;
  SearchAllocateGlobals();
  // Dictionaries may have changed since the last word.
  LELangForgetCachedWalks();
  // All lists go at once, so the columns' `words` are simply nulled below. Releasing them one by
  // one afterwards would touch lists that are already gone.
  WordListFreeAll();
  for (SearchColumn* col : gSearchColumns) {
    SearchEmptyColumn(col);
    col->words = nullptr;
    col->key = 0;
    col->back = 0;
    col->base = kSearchImpossible;
    col->norm = kSearchImpossible;
  }
  SearchColumn* first = gSearchColumns[0];
  first->base = 0;
  first->norm = 0;
  // The seed: one reading of cost 0 with no slice and no tail. Its null slice makes
  // SearchDoVStepFromNode try every slice of the grammar.
  first->count = 1;
  *first->nodes[0] = SearchNode{nullptr, 0, 0, kWordTailNone, nullptr};
}

void ShiftNetValues() {
  // The oldest column becomes the new column 0. Only pointers rotate, so nodes keep their
  // addresses and segment back-references stay usable.
  SearchColumn* recycled = gSearchColumns[kSearchColumns - 1];
  for (long c = kSearchColumns - 1; c > 0; --c)
    gSearchColumns[c] = gSearchColumns[c - 1];
  gSearchColumns[0] = recycled;
  // Must come before SearchEmptyColumn, since it needs the old count to find the tails to release.
  GCBestNodes(recycled);
  SearchEmptyColumn(recycled);
}

long CapHackDetermineContext(const SearchNode* node, long state) {
  const uint16_t id = node->tail;
  if (id == kWordTailNone || WordTailIsList(id)) return 0;
  const WordTail* tail = WordTailAt(id);
  if (tail == nullptr) return 0;
  const long h = state == kLangRootState ? kSearchFreshContext : 0;
  const unsigned char c = tail->ch;
  // Looks back within the same word only; a word list or the start counts as no earlier character.
  const WordTail* before =
      WordTailIsList(tail->prev) || tail->prev == kWordTailNone ? nullptr : WordTailAt(tail->prev);
  const bool hasP = before != nullptr;
  const unsigned char p = hasP ? before->ch : 0;
  // The contexts are 1 after a lower-case letter, 2 after two capitals, 3 after a single capital,
  // 4 after other characters and 5 after a digit. After "aB" the result is 3, or 9 at the root of
  // a dictionary.
  if (SearchIsLower(c)) return h + 1;
  if (SearchIsDigit(c)) return h + 5;
  if (SearchIsUpper(c)) return h + (hasP && SearchIsUpper(p) ? 2 : 3);
  // An apostrophe after a lower-case letter keeps the lower-case context, so in "don't" the t is
  // still judged as following lower case.
  return h + (c == '\'' && hasP && SearchIsLower(p) ? 1 : 4);
}

SearchNode* RegisterNewPath(SearchStep* step, long score, long state) {
  SearchColumn* col = step->column;
  const long k = SearchClassOf(step->slice);
  long pos;
  if (col->count < MaxBestNodes) {
    pos = col->count++;
  } else {
    // SearchVictim has already taken the victim out of its class count, so the new reading can be
    // counted below as usual.
    pos = SearchVictim(col, k, score);
    if (pos < 0) return nullptr;
    SearchMoveToEnd(col, pos);
    pos = col->count - 1;
  }
  SearchNode* node = col->nodes[pos];
  node->slice = step->slice;
  node->state = state;
  node->score = static_cast<uint16_t>(score);
  node->segment = step->segment;
  // The node's tail is not set here. A reading may still be pushed out of the beam, so
  // StoreFinalPaths builds tails for the survivors alone.
  gSearchBest[pos] = SearchBackPointer{step->from, step->ch};
  if (k >= 0) ++col->class_counts[k];
  // Insertion into ascending order, with node and back-pointer moving together. A new 30 after 10,
  // 40, 70 swaps twice to give 10, 30, 40, 70; on a tie the earlier reading stays ahead.
  while (pos > 0 && col->nodes[pos - 1]->score > score) {
    std::swap(col->nodes[pos - 1], col->nodes[pos]);
    std::swap(gSearchBest[pos - 1], gSearchBest[pos]);
    --pos;
  }
  if (score < step->best) step->best = static_cast<uint16_t>(score);
  return node;
}

void SearchDoVStepFromNode(SearchNode* node, long base, TesSegment* seg, int overlap, SearchStep* step) {
  const BiGrammar* grammar = gSearchGrammar;
  long t;
  // The number of slices that can be entered from here: all of the grammar's from a node without a
  // slice, the successors of the current slice at a word end, and none in the middle of a word.
  if (node->slice == nullptr)
    t = grammar->count;
  else if ((node->state & kLangWordEnd) != 0)
    t = node->slice->count;
  else
    t = 0;
  if (t < 0) return;
  // Rounds below t enter another slice at its dictionary's root; the extra round k == t goes on in
  // the present slice at no grammar cost.
  for (long k = 0; k <= t; ++k) {
    SearchRound round{node->slice, node->state, node->score};
    if (k < t) {
      const BiGSlice* target;
      long cost;
      if (node->slice == nullptr) {
        target = grammar->slices[k];
        cost = target->start_cost;
        if (cost > kSearchImpossible - 1 || target->dict == 0) continue;
      } else {
        target = node->slice->next[k];
        cost = node->slice->costs[k];
        if (target == nullptr || target->dict == 0) continue;
      }
      round = SearchRound{target, kLangRootState, node->score + cost};
    } else if (node->slice == nullptr) {
      continue;
    }
    // Drops the round before any dictionary lookup when the path cost alone already reaches the
    // impossible cost.
    if (round.score >= kSearchImpossible - base) continue;
    const long ctx = CapHackDetermineContext(node, round.state);
    const uintptr_t dict = round.slice->dict;
    const uint64_t* entries = nullptr;
    const uint8_t* symbols = nullptr;
    const long n = LELangCachedNumOut(dict, round.state, &entries, &symbols);
    step->slice = round.slice;
    const uint8_t flags = round.slice->flags[0];
    for (long e = 0; e < n; ++e) {
      const unsigned char s = symbols[e];
      if (!gSearchLive[s]) continue;
      const uint64_t entry = entries[e];
      long next = -1;
      // The symbol as the dictionary has it comes first, then its two alternatives, where 0 means
      // that there is none. The alternatives also need a permission bit shared by the slice's
      // flags and gSearchScratch.
      const unsigned char variants[3] = {s, TesCI->alt_case1[s], TesCI->alt_case2[s]};
      const bool permitted = (flags & gSearchScratch[s]) != 0;
      for (long v = 0; v < 3; ++v) {
        const unsigned char x = variants[v];
        if (v > 0 && (!permitted || x == 0)) continue;
        if (v == 2 && (flags & kSliceClassQuota) != 0) continue;
        const long cost = SearchVariantCost(node, round, base, x, v > 0, ctx, seg, overlap);
        if (cost < 0) continue;
        // The next state depends on the dictionary entry and not on the variant, so it is looked
        // up once, and only when some variant is kept.
        if (next == -1) next = LELangNextState(dict, entry);
        step->ch = x;
        RegisterNewPath(step, cost, next);
      }
    }
  }
}

void StoreFinalPaths(SearchColumn* col, uint16_t best) {
  for (long i = 0; i < col->count; ++i) {
    SearchNode* node = col->nodes[i];
    // Scores become relative to the column's best: with a best of 1200, scores of 1200 and 1350
    // become 0 and 150.
    node->score = static_cast<uint16_t>(node->score - best);
    // Has to run while gSearchBest still matches this column and the predecessors still hold their
    // tails, that is before the next shift.
    node->tail = WordTailTake(gSearchBest[i].ch, gSearchBest[i].prev->tail);
  }
}

void SearchDoViterbStep(long index, TesSegment* seg, int overlap) {
  SearchColumn* col = gSearchColumns[0];
  SearchEmptyColumn(col);
  SearchStep step{nullptr, seg, nullptr, 0, col, static_cast<uint16_t>(kSearchImpossible)};
  const long back = seg->back;
  // Reaches back no further than the columns filled in this word plus the seed. At index 0 the
  // limit is 2, so just column 1, which holds the seed, can be used.
  const long limit = SearchMin(index + 2, kSearchColumns);
  bool predecessor[kSearchColumns] = {};
  int64_t minBase = kSearchImpossible;
  int64_t minNorm = kSearchImpossible;
  for (long c = std::max(back, 1L); c < limit; ++c) {
    const SearchColumn* p = gSearchColumns[c];
    // A column is a predecessor when its distance equals its own key plus this segment's `back`;
    // other columns hold segments that do not join up with this one.
    if (c != p->key + back) continue;
    predecessor[c] = true;
    minBase = std::min<int64_t>(minBase, static_cast<int64_t>(p->base));
    minNorm = std::min<int64_t>(minNorm, static_cast<int64_t>(p->norm));
  }
  if (index == 0) {
    minBase = 0;
    minNorm = 0;
  }
  // Adds to the normaliser that SearchProcessSegment stored in the column just before this call.
  col->norm += static_cast<uint64_t>(minNorm);
  bool any = false;
  for (long c = 0; c < 256; ++c)
    any = any || gSearchScratchA[c] < kSearchImpossible;
  col->key = static_cast<uint8_t>(seg->key);
  col->back = static_cast<uint8_t>(seg->back);
  if (!any) {
    // No character is possible, so the column stays empty, but its key, back and norm are set for
    // later steps that examine it.
    col->base = kSearchImpossible;
    return;
  }
  // The cost of a segment's extra strokes falls as its strokes overlap more.
  const long low = TesCI->stroke_cost_low;
  const long high = TesCI->stroke_cost_high;
  long p = high;
  if (overlap <= TesCI->stroke_overlap_limit)
    p = low -
        ((static_cast<int64_t>(low - high) * FixedMultiply(overlap, TesCI->stroke_overlap_slope)) >> 16);
  // All readings of the segment share this cost, so it goes into the column's base and not into
  // the node scores. A single stroke costs nothing.
  const long segmentCost = ((SearchStrokeCount(seg) - 1) * p) & 0xFFFF;
  for (long c = 0; c < 256; ++c) {
    const bool partner = gSearchScratchA[TesCI->alt_case1[c]] < kSearchImpossible ||
                         gSearchScratchA[TesCI->alt_case2[c]] < kSearchImpossible;
    const uint8_t flags = TesCI->case_flags[c];
    gSearchScratch[c] = !partner                       ? 0
                        : (flags & kTesUpperCase) != 0 ? kSearchPermitUpper
                        : (flags & kTesLowerCase) != 0 ? kSearchPermitLower
                                                       : 0;
  }
  int64_t extra = 0;
  // SearchProcessSegment stores the list on the then newest column before shifting, so a segment
  // finds it exactly `back` columns away.
  SearchColumn* listColumn = back >= 1 && back < kSearchColumns ? gSearchColumns[back] : nullptr;
  if (listColumn != nullptr && listColumn->words != nullptr && seg->word_break > 0) {
    WordList* words = listColumn->words;
    // The null slice lets a new word start in any slice of the grammar, and the cost of the word
    // break is the starting score.
    gSearchWordListNode = SearchNode{
        nullptr, 0, static_cast<uint16_t>(SearchMin(ArProbEncode(seg->word_break), kSearchImpossible)),
        WordListId(words), words->segment};
    step.from = &gSearchWordListNode;
    const int64_t best = words->best;
    // Both kinds of path are measured from the smaller of the two bases. With minBase 900 and a
    // list best of 700, the list starts at 0, minBase then drops to 700, and a predecessor of base
    // 900 gets 200 plus `extra`.
    SearchDoVStepFromNode(&gSearchWordListNode, static_cast<long>(best - std::min(minBase, best)), seg,
                          overlap, &step);
    GeoContextClearCache();
    minBase = std::min(minBase, best);
    // The cost of there being no word break here, paid by the paths that carry on the current
    // word.
    extra = SearchMin(ArProbEncode(kTesCertain - seg->word_break), kSearchImpossible);
  }
  for (long c = 1; c < limit; ++c) {
    if (!predecessor[c]) continue;
    SearchColumn* p = gSearchColumns[c];
    const int64_t relative = static_cast<int64_t>(p->base) - minBase + extra;
    if (relative > kSearchImpossible - 1) continue;
    for (long i = 0; i < p->count; ++i) {
      step.from = p->nodes[i];
      SearchDoVStepFromNode(p->nodes[i], static_cast<long>(relative), seg, overlap, &step);
    }
  }
  // Puts back what was taken out of the scores: a minBase of 700, a segment cost of 50 and a best
  // score of 120 give a base of 870. StoreFinalPaths then subtracts the same 120 from the nodes.
  col->base = col->count > 0 ? static_cast<uint64_t>(minBase + segmentCost + step.best) : kSearchImpossible;
  StoreFinalPaths(col, step.best);
}

long SearchFindBest(long* triples, int* normOut, int* bestOut, long max, unsigned char final, int) {
  // Keeps the result within `list`; the caller's `triples` must have room for three values per
  // reading.
  max = SearchMin(max, MaxBestNodes);
  struct Entry {
    long column;
    long node;
    int64_t total;
  };
  Entry list[MaxBestNodes];
  long n = 0;
  int64_t base0 = kSearchImpossible;
  int64_t norm0 = kSearchImpossible;
  auto eligible = [final](long c) {
    const SearchColumn* col = gSearchColumns[c];
    // A final selection takes only columns whose distance equals their key; an interim one also
    // takes nearer columns.
    return col->count > 0 && (final != 0 ? c == col->key : c <= col->key);
  };
  for (long c = 0; c < kSearchColumns; ++c) {
    if (!eligible(c)) continue;
    // Node scores are relative to their own column, so the columns can be compared only after
    // their bases are measured from a common smallest one.
    base0 = std::min<int64_t>(base0, static_cast<int64_t>(gSearchColumns[c]->base));
    norm0 = std::min<int64_t>(norm0, static_cast<int64_t>(gSearchColumns[c]->norm));
  }
  for (long c = 0; c < kSearchColumns && max > 0; ++c) {
    if (!eligible(c)) continue;
    const SearchColumn* col = gSearchColumns[c];
    const int64_t relative = static_cast<int64_t>(col->base) - base0;
    if (relative >= kSearchImpossible) continue;
    for (long i = 0; i < col->count; ++i) {
      const SearchNode* node = col->nodes[i];
      if (node->score >= kSearchImpossible - relative) continue;
      int64_t total = node->score + relative;
      if (final != 0) {
        // Finishing costs the slice's end cost, plus kSearchEndCost when the dictionary state is
        // not a word end. The sum is capped so that the total does not pass kSearchImpossible.
        int64_t end = (node->slice != nullptr ? node->slice->end_cost : 0) +
                      ((node->state & kLangWordEnd) != 0 ? 0 : kSearchEndCost);
        total += std::min<int64_t>(kSearchImpossible - total, end);
      }
      // A full list takes no node whose total is no better than its last. Scores ascend within a
      // column, but the end costs of the final selection can make a later node cheaper, so only this
      // node is passed over, never the rest of the column.
      if (n == max && list[n - 1].total <= total) continue;
      bool skip = false;
      for (long j = 0; j < n; ++j) {
        const SearchNode* other = gSearchColumns[list[j].column]->nodes[list[j].node];
        // The same text can be reached through different slices or segments. Just the cheaper
        // reading is kept, so the list holds at most one match and the loop can stop at it.
        if (WordTailCompare(other->tail, node->tail) != 0) continue;
        if (list[j].total <= total) {
          skip = true;
        } else {
          std::memmove(&list[j], &list[j + 1], static_cast<size_t>(n - j - 1) * sizeof(Entry));
          --n;
        }
        break;
      }
      if (skip) continue;
      long at = 0;
      while (at < n && list[at].total < total)
        ++at;
      if (at >= max) continue;
      // A full list loses its last entry. With 10, 20, 40 and room for three, a total of 15 goes
      // to place 1, 20 moves to place 2 and 40 is dropped.
      const long moved = (n == max ? n - 1 : n) - at;
      if (moved > 0) std::memmove(&list[at + 1], &list[at], static_cast<size_t>(moved) * sizeof(Entry));
      list[at] = Entry{c, i, total};
      if (n < max) ++n;
    }
  }
  const int64_t smallest = n > 0 ? list[0].total : 0;
  for (long j = 0; j < n; ++j) {
    triples[3 * j] = list[j].column;
    triples[3 * j + 1] = list[j].node;
    // The costs returned are relative to the cheapest reading, so the first is 0; bestOut carries
    // the absolute cost.
    triples[3 * j + 2] = static_cast<long>(list[j].total - smallest);
  }
  if (normOut != nullptr) *normOut = static_cast<int>(norm0);
  if (bestOut != nullptr)
    *bestOut = n > 0 ? static_cast<int>(smallest + base0) : static_cast<int>(kSearchImpossible);
  return n;
}

void SearchCheckHashHit(char**, long) {
  // The trigger table is empty: no word is ever replaced.
}

long SearchBestWords(char** words, unsigned short* scores, long* values, long max, unsigned char final) {
  if (!gSearchAllocated) return 0;
  long triples[3 * MaxBestNodes];
  int norm = 0;
  int best = 0;
  const long n = SearchFindBest(triples, &norm, &best, SearchMin(max, MaxBestNodes), final, 0);
  if (words != nullptr) SearchAllocateReturnCache(MaxBestNodes);
  for (long j = 0; j < n; ++j) {
    const SearchNode* node = gSearchColumns[triples[3 * j]]->nodes[triples[3 * j + 1]];
    if (words != nullptr) {
      // Points into the shared return cache, so the caller must copy a word it wants to keep
      // beyond the next call.
      words[j] = SearchReturnBuffer(j);
      WordTailSprint(node->tail, reinterpret_cast<unsigned char*>(words[j]), kSearchReturnLength);
    }
    if (scores != nullptr)
      scores[j] = static_cast<unsigned short>(SearchMin(triples[3 * j + 2] + norm, kSearchImpossible));
    if (values != nullptr) values[j] = node->slice != nullptr ? static_cast<long>(node->slice->dict) : 0;
  }
  if (final != 0 && n > 0 && words != nullptr) SearchCheckHashHit(words, n);
  return n;
}

// `out` needs room for kSearchReturnLength bytes; it becomes an empty string when there is no
// reading.
void GetBestPath(char* out, unsigned char final) {
  if (out == nullptr) return;
  out[0] = 0;
  if (!gSearchAllocated) return;
  long triples[3];
  if (SearchFindBest(triples, nullptr, nullptr, 1, final, 0) == 0) return;
  const SearchNode* node = gSearchColumns[triples[0]]->nodes[triples[1]];
  WordTailSprint(node->tail, reinterpret_cast<unsigned char*>(out), kSearchReturnLength);
}

void SearchSegwordRememberNBest(SearchColumn* col, long start) {
  // The old list goes first, so a column without finished readings ends with no list instead of an
  // outdated one.
  SearchReleaseWords(col);
  long triples[3 * kSearchBreakWords];
  int norm = 0;
  int best = 0;
  const long n = SearchFindBest(triples, &norm, &best, kSearchBreakWords, 1, 0);
  if (n == 0) return;
  WordList* list = WordListTake();
  list->next_start = static_cast<uint8_t>(start);
  list->count = static_cast<uint8_t>(n);
  list->best = static_cast<uint32_t>(best);
  list->norm = static_cast<uint32_t>(norm);
  // The segment of the best reading becomes the geometric neighbour of the next word's first
  // character.
  list->segment = gSearchColumns[triples[0]]->nodes[triples[1]]->segment;
  for (long j = 0; j < n; ++j) {
    const SearchNode* node = gSearchColumns[triples[3 * j]]->nodes[triples[3 * j + 1]];
    list->tails[j] = node->tail;
    // The list needs its own reference, because GCBestNodes drops the node's one when that column
    // is recycled.
    WordTailAddRef(node->tail);
    list->scores[j] = static_cast<uint16_t>(SearchMin(triples[3 * j + 2], kSearchImpossible));
    list->states[j] = node->state;
  }
  col->words = list;
}

void SearchSendWords(WordList* list, long strokes, SearchCallback callback, WordRecog* ctx, char** words,
                     unsigned short* scores, long* values, long max) {
  // No reading was found at all, so the callback gets the full stroke count and no words.
  if (list == nullptr) {
    callback(ctx, words, scores, values, strokes, kSearchNoWords);
    return;
  }
  if (list->count == 0) {
    callback(ctx, words, scores, values, list->next_start, kSearchNoWords);
    return;
  }
  const WordList* before = SearchListBefore(list->tails[0]);
  long count = list->next_start;
  int64_t offset = list->norm;
  if (before != nullptr) {
    // The earlier words are sent first, so the callback sees them in writing order. The buffers
    // are shared by all these calls, so the callback must copy what it needs before it returns.
    SearchSendWords(const_cast<WordList*>(before), strokes, callback, ctx, words, scores, values, max);
    // next_start counts strokes from the beginning of the ink, so the difference is this word's
    // share: 7 after an earlier 4 gives 3 strokes.
    count = list->next_start - before->next_start;
    offset = static_cast<int64_t>(list->norm) - before->norm;
  }
  SearchAllocateReturnCache(MaxBestNodes);
  const long room = SearchMin(MaxBestNodes, max);
  long n = 0;
  for (long j = 0; j < list->count && n < room; ++j) {
    // Readings that continue another list would not fit the earlier words already sent, so they
    // are left out.
    if (SearchListBefore(list->tails[j]) != before) continue;
    if (words != nullptr) {
      words[n] = SearchReturnBuffer(n);
      WordTailSprint2(list->tails[j], reinterpret_cast<unsigned char*>(words[n]), kSearchReturnLength);
    }
    if (scores != nullptr)
      scores[n] =
          static_cast<unsigned short>(std::clamp<int64_t>(offset + list->scores[j], 0, kSearchImpossible));
    if (values != nullptr) values[n] = list->states[j];
    ++n;
  }
  if (n > 0 && words != nullptr) SearchCheckHashHit(words, n);
  callback(ctx, words, scores, values, count, n);
}

void SearchProcessSegment(const BiGrammar* grammar, int* probs, int* sizeProbs, long index, TesSegment* seg,
                          int overlap, unsigned char, char* bestOut) {
  gSearchGrammar = grammar;
  int64_t total = 0;
  for (long c = 0; c < 256; ++c) {
    gSearchScratchB[c] = static_cast<uint16_t>(ArProbEncode(sizeProbs[c]) / 4);
    if (probs[c] == 0) {
      gSearchScratchA[c] = kSearchImpossible;
      continue;
    }
    // The scaled cost is shifted, not rounded, and kept to 16 bits.
    const long a = ((static_cast<int64_t>(ArProbEncode(probs[c])) * TesCI->net_cost_scale) >> 16) & 0xFFFF;
    gSearchScratchA[c] = static_cast<uint16_t>(a);
    // Adds the scaled costs up again as probabilities. A cost of 0 counts as certain, lower costs
    // are looked up at half their value, and those from 2048 up add nothing.
    if (a == 0)
      total += kTesCertain;
    else if (a < 2048)
      total += ArProbDecodeLu[a >> 1];
  }
  // The sum is capped at certainty before it is encoded; the result is this segment's part of the
  // column norm.
  const long normaliser = ArProbEncode(static_cast<int>(std::min<int64_t>(total, kTesCertain)));
  for (long c = 0; c < 256; ++c) {
    const unsigned char partner = TesCI->alt_case1[c];
    const unsigned char base = TesCI->alt_case2[c];
    gSearchLive[c] = gSearchScratchA[c] < kSearchImpossible ||
                     (partner != 0 && gSearchScratchA[partner] < kSearchImpossible) ||
                     (base != 0 && gSearchScratchA[base] < kSearchImpossible);
  }
  // Must come before the shift, while column 0 still belongs to the previous segment. The words
  // ending there are remembered as a possible place for a word break.
  if (seg->first >= 1 && seg->back == 1) SearchSegwordRememberNBest(gSearchColumns[0], seg->first);
  ShiftNetValues();
  // Set after the shift, which brings the recycled column to the front, and before the Viterbi
  // step, which adds the predecessors' norm to it.
  gSearchColumns[0]->norm = static_cast<uint64_t>(normaliser);
  SearchDoViterbStep(index, seg, overlap);
  if (bestOut != nullptr) GetBestPath(bestOut, 0);
}

void SearchEndWord(const BiGrammar* grammar, long strokes, SearchCallback callback, WordRecog* ctx,
                   char** words, unsigned short* scores, long* values, long max) {
  gSearchGrammar = grammar;
  if (!gSearchAllocated) {
    callback(ctx, words, scores, values, strokes, kSearchNoWords);
    return;
  }
  // The destructor does the clean-up after the words have been sent, and also when the callback
  // throws. The tails must live until then, because SearchSendWords reads them for its text.
  struct Release {
    ~Release() {
      for (SearchColumn* col : gSearchColumns)
        if (col != nullptr) GCBestNodes(col);
      GeoContextClearCache();
      WordTailDeallocateGlobals();
    }
  } release;
  SearchSegwordRememberNBest(gSearchColumns[0], strokes);
  // When no reading was finished, `words` is null and the callback still gets one call, with no
  // words.
  SearchSendWords(gSearchColumns[0]->words, strokes, callback, ctx, words, scores, values, max);
}
