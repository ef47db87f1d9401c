// The print recognizer's character information: which characters exist and may be returned, their
// case, per-character measures, and the tuning constants of segmentation, search and word breaking,
// kept in one working block (`TesCI`) made from a compiled-in template while the engine is awake.
// Also the two operations that put a segment's net output in the context of its word.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"

struct TesSegment;

constexpr long kTesCharMeasureCount = 16;
constexpr long kTesCaseContexts = 12;
// The net's outputs, which CharInitialize reports.
constexpr long kTesNetOutputs = 134;
// How many best codes CharModifyProbs keeps.
constexpr long kTesBestChars = 10;
// Probabilities below this (about 0.003) are dropped.
constexpr long kTesSmallestProb = 196;

// Case flags.
constexpr uint8_t kTesUpperCase = 1;
constexpr uint8_t kTesLowerCase = 2;
constexpr uint8_t kTesDigit = 4;

// A 256-bit character set: bit (c & 31) of word (c >> 5).
struct TesCharSet {
  uint32_t words[8];
};
inline bool TesCharSetHas(const TesCharSet* set, unsigned c) {
  return ((set->words[(c >> 5) & 7] >> (c & 31)) & 1) != 0;
}

// The working block. Values are 16.16 unless stated.
struct TesCIBlock {
  const Fixed* const* char_measures;  // 16 tables of 256 values
  long char_measure_count;
  const TesCharSet* legal_net;  // the codes the net can produce
  const TesCharSet* legal_use;  // the codes that may be returned; the engine sets one per area
  const uint8_t* char_of_net_node;
  const uint8_t* char_to_net_node;
  const uint8_t* compound_part1;
  const uint8_t* compound_part2;
  const uint8_t* case_flags;
  const uint8_t* alt_case1;  // each letter's case partner
  const uint8_t* alt_case2;  // the plain capital of accented small vowels, n with tilde, y with diaeresis
  Fixed case_borrow_weight;
  Fixed height_weight;
  Fixed position_weight;
  Fixed geo_scale;
  Fixed min_stroke_size;
  Fixed gap_dist_min;
  Fixed word_back_min;
  Fixed gap_dist_ratio;
  Fixed join_dist_ratio;
  Fixed word_back_ratio;
  Fixed aspect_dot_limit;
  Fixed aspect_limit;
  Fixed join_overlap_high;
  Fixed join_overlap_cross;
  Fixed join_overlap_link;
  Fixed break_overlap_max;
  Fixed cross_end_fraction;
  Fixed cross_dist_max;
  Fixed net_cost_scale;
  uint16_t upper_ctx_costs[kTesCaseContexts];
  uint16_t lower_ctx_costs[kTesCaseContexts];
  uint16_t digit_ctx_costs[kTesCaseContexts];
  uint16_t stroke_cost_low;
  uint16_t stroke_cost_high;
  Fixed stroke_overlap_limit;
  Fixed stroke_overlap_slope;
  Fixed stroke_flag_factor;
};

// The working block while the engine is awake, null while it sleeps.
extern TesCIBlock* TesCI;
// The compiled-in template and its tables.
extern const TesCIBlock tesCI;
extern const TesCharSet tesCharLegalNet;
extern const TesCharSet tesCharLegalUse;
// The character of each net output (134 used), each code's own output (0 when none), and the two
// output characters a compound code is scored from (0 when not compound).
extern const uint8_t* const tesCharOfNetNode;
extern const uint8_t* const tesCharToNetNode;
extern const uint8_t* const tesCharCompoundPart1;
extern const uint8_t* const tesCharCompoundPart2;
extern const uint8_t tesCapHackCaseFlags[256];
extern const uint8_t tesCapHackAltCase1[256];
extern const uint8_t tesCapHackAltCase2[256];
// Per code: expected height relative to the word's size, then its spread (0: no height model).
struct TesCharHeightEntry {
  Fixed height;
  Fixed spread;
};
const TesCharHeightEntry* CharHeight();
// The measure tables by number (0..15).
const Fixed* TesCharParam(long table);

// Makes the working block from the template; the number of net outputs.
long CharInitialize(long);
// Releases an area's legal-use set and the block.
void RSfRcl();
// Replaces the block's legal-use set by a private one (owned by the block), releasing a previous one.
void TesCISetLegalUse(TesCharSet* set);

void CharGetAvgBoxBHW(TesSegment* const* segs, short n, int min_size, int ref_size, int width_scale,
                      int height_scale, short mode, int* base, int* height, int* width, int* base2,
                      int* max_height, int* max_width);
void CharModifyProbs(const FRect* box, short nstrokes, unsigned char has_dot, unsigned char cut_start,
                     unsigned char cut_end, int line_height, int, int, int, int, int ref_height,
                     int norm_height, int* size_probs, int base, int max_height, int max_width, int* probs);
