// The calculator functions of the post-processing rules that measure trace points and xr elements
// (the functions of the context alone live with the interpreter). Each takes up to three values from a
// queue's stack, an error code to set and the context, and answers one number. Every point index and
// xr address from a stack is checked against the trace and the word's xr array first.
#pragma once

#include <cstdint>

#include "recognition/cursive-words/PostRules.h"

#define RULE_FUNCTION(name) int64_t name(int64_t a, int64_t b, int64_t c, int* error, POST_PARAMS* pp)
RULE_FUNCTION(CalculateCurvature);
RULE_FUNCTION(CalculateDistanceFromXrToLine);
RULE_FUNCTION(CalculateCurvatureOnPoints);
RULE_FUNCTION(CalculateILeftPointXr);
RULE_FUNCTION(CalculateIRightPointXr);
RULE_FUNCTION(CalculateIUpPointXr);
RULE_FUNCTION(CalculateIDownPointXr);
RULE_FUNCTION(CalculateDFromPointToLine);
RULE_FUNCTION(CalculateIBeakBetweenPoints);
RULE_FUNCTION(CalculateIBeakOnXR);
RULE_FUNCTION(CalculateSimplicityLine);
RULE_FUNCTION(CalculateNXrInterXr);
RULE_FUNCTION(CheckAfterNextBreak);
RULE_FUNCTION(CheckBeforeNextBreak);
RULE_FUNCTION(CalculateNStrongXrInterXr);
RULE_FUNCTION(CalculateILeftPointOnTrack);
RULE_FUNCTION(CalculateIRightPointOnTrack);
RULE_FUNCTION(CalculateIUpPointOnTrack);
RULE_FUNCTION(CalculateIDownPointOnTrack);
RULE_FUNCTION(CalculateDistBetweenXr);
RULE_FUNCTION(CalculateDist8BetwIPts);
RULE_FUNCTION(CalculateIfStrongElem);
RULE_FUNCTION(CalculateXrToXrSlope);
RULE_FUNCTION(CalculateClosedSquare);
RULE_FUNCTION(CalculateTriangleSquare);
RULE_FUNCTION(CalculateXofXrTop);
RULE_FUNCTION(CalculateXofXrBottom);
RULE_FUNCTION(CalculateYofXrLeft);
RULE_FUNCTION(CalculateYofXrRight);
RULE_FUNCTION(CalculateMostFarPt);
RULE_FUNCTION(CalculateBDShapeTip);
RULE_FUNCTION(CalculateClosestByY);
RULE_FUNCTION(SelfCrossingOfMinSquare);
RULE_FUNCTION(MaxWidthInFork);
RULE_FUNCTION(Calculate1stPointIndex);
RULE_FUNCTION(CalculateLastPointIndex);
RULE_FUNCTION(RetOneIfLettersCompeteForXRs);
RULE_FUNCTION(SameAsFrom_but_Fatal);
RULE_FUNCTION(CalculateLetterXLeft);
RULE_FUNCTION(CalculateLetterXRight);
RULE_FUNCTION(CalculateLetterYTop);
RULE_FUNCTION(CalculateLetterYBottom);
RULE_FUNCTION(ReturnZeroIfDoubleSkip);
RULE_FUNCTION(CalculateIfIsXrIDInLetter);
#undef RULE_FUNCTION

// The box of the current letter (w 0), its previous (-1) or next (1) letters, or the runs of xrs
// holding the three nearest strong xrs before (-2) or after (2) it; with the trajectory the trace
// between xrs may move the left edge. False with the error code set when there is none.
bool FindXrLetterBox(long w, POST_PARAMS* pp, _RECT* box, bool trajectory, int* error);
// The prototype correlation of an xr with element k of a letter's variant; -1 without that element.
long GetXrCorr(const xrd_el_type* xr, int letter, long variant, long k, const DTIHeader* prototypes);
// The first and last xr (indices) of the usable xrs of the letters (a list ended by 0xFFFF); with
// allTypes the marks (types 52, 54, 58, 59) count too. False when they have no span.
bool FindIRangeOfCorrXRs(const POST_PARAMS* pp, const uint16_t* letters, bool allTypes, long* first,
                         long* last);
