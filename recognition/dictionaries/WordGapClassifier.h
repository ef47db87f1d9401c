// The word-gap classifier and the word output of the word segmenter: the line features and word
// distance, a radial-basis net with two outputs (no break, break) whose weights and cells are compiled
// in, the classification of a line's gaps and the writing of the line's words into the result block.
// Integer arithmetic only; every division truncates toward zero. Nothing here keeps state of its own.
#pragma once

#include <cstdint>

#include "recognition/dictionaries/WordSegmentationRecords.h"

constexpr int kWSInputs = 11;
constexpr int kWSOutputs = 2;
constexpr int kWSCellsPerOutput = 120;
constexpr long kWSConfidenceLimit = 100;
// A gap whose adjusted size reaches this share of the pitch (percent) is a break without the net.
constexpr long kWSSureBreakSize = 250;

// One classifier cell, 28 bytes: the radius factor r as two 16-bit halves (high first), eleven centres
// in whole units (one per projection, compared after multiplying by 256), and a word that is 0.
struct WSClassifierCell {
  uint16_t radius_high;
  uint16_t radius_low;
  int16_t center[kWSInputs];
  int16_t zero;
};
static_assert(sizeof(WSClassifierCell) == 28);

// The compiled tables: `rom_matrix[o][k][j]` weighs input j in projection k of output o (fixed 8.8);
// `rom_cell` holds 120 cells for output 0, then 120 for output 1; `EXP_TABL` holds 1001 values of
// 256 x e^(-i/200).
extern const int32_t rom_matrix[kWSOutputs][kWSInputs][kWSInputs];
extern const WSClassifierCell rom_cell[kWSOutputs * kWSCellsPerOutput];
extern const long rom_ncells[kWSOutputs];
constexpr int kEXPTableSize = 1001;
const int16_t* EXP_TABL();

// e^e for e in fixed 8.8: 0 below -5.0 (e < -1279), 256 from 0 on, else interpolated from the table.
long EXP(long e);
// The two outputs (fixed 8.8, 0..256) for eleven inputs; returns 1.
int Rget_answer(const long* inputs, long* outputs);
// The signed confidence of two outputs: -100 (clearly no break) .. 100 (clearly a break).
long WSConfidence(long output0, long output1);
// The classifier's signed confidence for one input vector.
long NeuroNetWS(const long* inputs);

// Computes the normalising pitch, the line's classifier inputs 0-6 and the word distance, stores them
// in the working data and returns the word distance.
long WS_GetWordDist(ws_data_type* data);
// The eleven inputs of gap `gap` of the line, after the level's scaling (needs WS_GetWordDist first).
void WSGapInputs(const ws_data_type* data, long gap, long* inputs);
// Classifies the gaps whose start lies right of threshold_x, fills the word pairs and returns the
// number of words.
long WS_SegmentWords(long threshold_x, ws_data_type* data);
// Writes the words of the current line into the result block: 0, or 1 when its buffer cannot be had.
int WordLineStrokes(ws_data_type* data, ws_results_type* results);
