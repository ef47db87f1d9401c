// The vocabulary-guided search: a beam search over the letter boundaries (locations) of one word's xr
// elements. Every partial answer at a location is extended by the symbols its source allows next
// (dictionary words grown symbol by symbol, free symbols, punctuation), each scored by the letter
// matching matrix from the location to every later location it reaches, and kept in that location's
// table when it is good enough; the answers at the last location become the word graph. Nothing is
// allocated inside the per-location loop.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/LetterMatrix.h"
#include "recognition/cursive-words/SymbolSets.h"
#include "recognition/cursive-words/WordGraphRecords.h"

struct rc_type;

// Handheld offsets of the control-block fields the search reads.
constexpr unsigned long kRCRecMode = 0;
constexpr unsigned long kRCSearchFlags = 8;
constexpr unsigned long kRCLocationsMode = 14;
constexpr unsigned long kRCBeamWidth = 16;
constexpr unsigned long kRCTrimDistance = 20;
constexpr unsigned long kRCMinAnswerWeight = 22;
constexpr unsigned long kRCMaxAnswerDistance = 26;
constexpr unsigned long kRCCompareWord = 192;  // 24 bytes

// `search_flags` bits.
constexpr uint16_t kSearchVocabulary = 1;
constexpr uint16_t kSearchFreeSymbols = 2;
constexpr uint16_t kSearchTriads = 4;
constexpr uint16_t kSearchLexical = 8;

constexpr int kXrlvMaxLocations = kXrMaxElements;
constexpr int kXrlvMaxBeam = 100;
constexpr int kXrlvCacheColumns = 16;
constexpr int kXrlvFirstCode = 32;
constexpr int kXrlvLastCode = 162;
constexpr int kXrlvLocationReach = 17;  // the xrs after a location in which the window counts locations
constexpr int kXrlvStringMax = 22;      // a record's string stops growing here

// A candidate record (copied whole when it is extended).
struct xrlv_var_data_type {
  uint8_t sym;
  uint8_t st;           // the location it was developed from
  uint8_t parent_rank;  // in that location's sort order
  uint8_t sym_class;    // 0 none yet, 1-6
  uint8_t height_penalty;
  uint8_t pos_size_penalty;  // position low nibble, size high nibble
  uint8_t class_length_penalty;
  uint8_t boundary_word_penalty;
  uint8_t nvar;
  uint8_t nwords;
  uint8_t raw_gain;
  uint8_t weight[2];  // signed, big-endian
  uint8_t source;
  uint8_t len;
  uint8_t word_len;  // letters of the current word
  uint8_t flags;     // bit 0 no word-end bonus, bit 7 first letter a capital of a lowercase letter
  uint8_t word_state;
  uint8_t word_end_attr;
  uint8_t dict_mask;
  uint32_t dict_node;
  uint8_t word[kRecWordLength + 1];
  int8_t sym_weights[kRecWordLength + 1];
  uint8_t sym_spans[kRecWordLength + 1];  // locations spanned (low nibble), variant (high nibble)
};

long XrlvWeight(const xrlv_var_data_type* record);
void SetXrlvWeight(xrlv_var_data_type* record, long weight);

struct SXrlvTable {
  int32_t best;
  int32_t threshold;
  int32_t next_slot;
  int32_t offers;
  int32_t count;
  xrlv_var_data_type* records;
};

struct SXrlvCacheEntry {
  uint8_t flags;  // 1 counted at this location, 2 no further use here, 4 counted but too wide to keep
  uint8_t first;
  uint8_t end;
  uint8_t value[kXrlvCacheColumns];
  uint8_t variant[kXrlvCacheColumns];
};
constexpr uint8_t kCacheCounted = 1;
constexpr uint8_t kCacheUseless = 2;
constexpr uint8_t kCacheUncached = 4;

struct SXrlvAnswer {
  long weight;
  long index;
  long flag;
};

struct xrlv_data_type {
  xrcm_type* xrcm;
  const xrdata_type* xrd;
  rc_type* rc;
  int16_t* x;
  int16_t* y;
  long npoints;

  long nloc;
  uint8_t loc_xr[kXrlvMaxLocations];
  uint8_t xr_loc[kXrlvMaxLocations];

  long window;
  SXrlvTable* tables;  // window tables; location k uses tables[k % window] while it is live
  xrlv_var_data_type* table_records;
  long beam;
  long trim;
  long normaliser;

  uint16_t search_flags;
  uint16_t char_classes;
  uint16_t symbol_flags;

  lex_data_type lex;
  SSymbolEntry charset[kCharsetListSize];
  long charset_count;
  SSymbolEntry leading[kPunctuationListSize];
  long leading_count;
  SSymbolEntry ending[kPunctuationListSize];
  long ending_count;

  // Candidates of the last call (with room for the capitals appended after a set).
  fw_buf_type set;
  SSymbolEntry candidates[2 * kSymbolSetSize];
  long set_count;
  uint8_t set_source;
  uint8_t set_mask;
  uint32_t set_node;
  bool set_valid;

  SXrlvCacheEntry cache[kXrlvLastCode - kXrlvFirstCode + 1];
  long order[kXrlvMaxBeam];
  long order_count;
  SXrlvAnswer answers[kXrlvMaxBeam];
  xrlv_var_data_type answer_records[kXrlvMaxBeam];
  long answer_count;
};

int XrlvAlloc(xrlv_data_type** out, const xrdata_type* xrd, rc_type* rc);
void XrlvDealloc(xrlv_data_type** block);
int XrlvSetLocations(xrlv_data_type* xrlv, long first_last_only);
void XrlvFreeSomePos(xrlv_data_type* xrlv);

// The candidates for a record by its source, in `xrlv->candidates`; their number.
long XrlvGetNextSymbols(xrlv_var_data_type* record, long capitals, xrlv_data_type* xrlv);
long XrlvGetCharset(xrlv_data_type* xrlv);

int XrlvSortXrlvPos(long location, xrlv_data_type* xrlv);
int XrlvTrimXrlvPos(long location, xrlv_data_type* xrlv);
int XrlvGuessFutureGws(long location, xrlv_data_type* xrlv);
int XrlvDevelopPos(long location, xrlv_data_type* xrlv);
int XrlvDevelopCell(long location, bool capitals, long extra, xrlv_var_data_type* record,
                    xrlv_data_type* xrlv);
void XrlvCheckDictCap(xrlv_var_data_type* record, xrlv_data_type* xrlv);
void XrlvApplyWordEndInfo(xrlv_var_data_type* record, long location, xrlv_data_type* xrlv);
int XrlvSortAns(xrlv_data_type* xrlv);
int XrlvCleanAns(xrlv_data_type* xrlv);
// The table of a location while it is live, or null.
SXrlvTable* XrlvTable(long location, xrlv_data_type* xrlv);

int xrlv(const xrdata_type* xrd, RWG_type* rwg, rc_type* rc);
int xrw_algs(const xrdata_type* xrd, rec_w_type* answers, RWG_type* rwg, rc_type* rc);

// The class transition penalties, previous x 7 + next.
extern const uint8_t kXrlvClassPenalty[49];
