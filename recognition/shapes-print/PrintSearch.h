// The print word search: a beam search over the segment hypotheses of a word that joins the net's
// character costs with a grammar's slices and dictionaries, letter-case context and the geometric
// context between neighbouring characters. Every segment boundary keeps a sorted beam of at most
// `MaxBestNodes` partial readings; the strings are chains of word tails. All state is global and the
// search is driven from the recognition idle processing only: `SearchBeginWord`, one
// `SearchProcessSegment` per segment in segment order, `SearchEndWord`. Nothing in the search loop
// allocates.
#pragma once

#include <cstdint>

#include "recognition/shapes-print/PrintWordTails.h"

struct BiGrammar;
struct BiGSlice;
struct TesSegment;
struct WordRecog;

constexpr long MaxBestNodes = 27;
constexpr long kSearchColumns = 37;
constexpr long kSearchColumnRoom = 30;
constexpr long kSearchReturnLength = 36;
// Added in the final selection to a reading that stops inside a dictionary word.
constexpr long kSearchEndCost = 1497;
// Readings remembered at a word break.
constexpr long kSearchBreakWords = 10;
static_assert(MaxBestNodes <= kSearchColumnRoom);

struct SearchNode {
  const BiGSlice* slice;  // null until a slice is entered
  long state;             // dictionary state (PrintLangNodes.h)
  uint16_t score;         // relative to the column's best
  uint16_t tail;          // the reading's string; 0xFFFF none
  TesSegment* segment;    // the segment of its last character
};

struct SearchColumn {
  SearchNode* nodes[kSearchColumnRoom];  // the first count in use, by ascending score
  uint8_t count;
  uint8_t key;
  uint8_t back;
  uint8_t class_counts[10];
  uint64_t base;    // absolute cost of the best node; 32766 empty
  uint64_t norm;    // accumulated normaliser cost
  WordList* words;  // the best words when a break was hypothesised here
};

struct SearchBackPointer {
  SearchNode* prev;
  unsigned char ch;
};

struct SearchStep {
  SearchNode* from;
  TesSegment* segment;
  const BiGSlice* slice;
  unsigned char ch;
  SearchColumn* column;
  uint16_t best;
};

using SearchCallback = void (*)(WordRecog* ctx, char** words, unsigned short* scores, long* values,
                                long strokes, long count);

extern SearchColumn* gSearchColumns[kSearchColumns];
extern SearchBackPointer* gSearchBest;
extern const BiGrammar* gSearchGrammar;
extern bool gSearchAllocated;
extern uint16_t* gSearchScratchA;
extern uint16_t* gSearchScratchB;
extern uint8_t* gSearchScratch;
extern char** gSearchReturnCache;
extern long gSearchReturnCacheSize;
extern SearchNode gSearchWordListNode;

void SearchAllocateGlobals();
void SearchDeallocateGlobals();
void SearchAllocateReturnCache(long n);
void SearchBeginWord(const BiGrammar* grammar);
void SearchProcessSegment(const BiGrammar* grammar, int* probs, int* sizeProbs, long index, TesSegment* seg,
                          int overlap, unsigned char isLast, char* bestOut);
void SearchEndWord(const BiGrammar* grammar, long strokes, SearchCallback callback, WordRecog* ctx,
                   char** words, unsigned short* scores, long* values, long max);
long SearchBestWords(char** words, unsigned short* scores, long* values, long max, unsigned char final);
void GetBestPath(char* out, unsigned char final);
// The N best readings as (column, node, score relative to the best) triples; norm_out the smallest
// normaliser, best_out the best absolute total (32766 when none).
long SearchFindBest(long* triples, int* normOut, int* bestOut, long max, unsigned char final, int);
void GCBestNodes(SearchColumn* column);

// The steps, open for tests.
void ShiftNetValues();
void SearchDoViterbStep(long index, TesSegment* seg, int overlap);
void SearchDoVStepFromNode(SearchNode* node, long base, TesSegment* seg, int overlap, SearchStep* step);
SearchNode* RegisterNewPath(SearchStep* step, long score, long state);
void StoreFinalPaths(SearchColumn* column, uint16_t best);
void SearchSegwordRememberNBest(SearchColumn* column, long start);
void SearchSendWords(WordList* list, long strokes, SearchCallback callback, WordRecog* ctx, char** words,
                     unsigned short* scores, long* values, long max);
long CapHackDetermineContext(const SearchNode* node, long state);
// The word check on the first delivered word; its trigger table is empty, so it changes nothing.
void SearchCheckHashHit(char** words, long count);
