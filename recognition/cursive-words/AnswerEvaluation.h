// Answer evaluation: when the word's outcome is uncertain, every letter of the word graph is scored by
// the post-processing rules and the scores move the letters' penalties and the answers' weights;
// answers whose digits do not stand on one line are penalised. Graphs of words (kinds 1 and 4) and of
// alternatives (kind 2) are evaluated, and the side checks of letters and answers join the scores.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/PostRules.h"

struct rc_type;

// Handheld offsets of the control-block fields the evaluation reads.
constexpr unsigned long kRCScoreLetters = 175;  // a byte
constexpr unsigned long kRCPostMinimumWeight = 256;
constexpr unsigned long kRCPostMaximumLead = 258;
constexpr unsigned long kRCLowFlags = 144;

// 1 when letters were scored or an answer changed, else 0.
int EvaluateAndSortAnswers(rec_w_type* answers, rc_type* rc, const xrdata_type* xrdata, RWG_type* graph);
int EvaluateAnswers(POST_PARAMS* pp, rec_w_type* answers, long minimumWeight, long maximumLead,
                    bool* changed);
// The rules' score of the context's current letter: positive when they confirm it, 0 for a space.
int64_t EvaluateCharQuality(POST_PARAMS* pp);
// True with a penalty of 2 to 6 when the answer's digits do not lie on one line.
bool CheckDigitsLine(const rec_w_type* answer, const xrdata_type* xrdata, long* penalty);
