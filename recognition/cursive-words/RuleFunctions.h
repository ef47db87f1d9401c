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
#undef RULE_FUNCTION
