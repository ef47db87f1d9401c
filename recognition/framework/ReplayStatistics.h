// The replay's statistics: for each replay unit of a decision, what was expected (its label) against
// what the real recognizers made of the same strokes, gathered into a `ReplayMetrics` record and
// printed as one line. Faults in the winners list are reported in words and never stop the replay.
#pragma once

#include "recognition/framework/Units.h"
#include "recognition/framework/WordReplay.h"

class TStdWordUnit;
class TUnitList;
class TWordReplayUnit;

// Writes the statistics lines of one decision: replay units first, then the real units.
void WriteTapStats(TArray* winners);

// Whether the replay unit's label is a control string ("**..."); when it is, the string is acted on.
bool IsControlUnit(TWordReplayUnit* unit);

// What `GetCorrespondingUnits` finds of one type for a replay unit's strokes.
struct CorrespondingUnits {
  bool gathered = false;          // one of them carries `kUnitArbitrated`
  long extraSplits = 0;           // how many begin after the first stroke
  bool cover = false;             // together they reach the last stroke
  long lowestFirst = 0x7FFFFFFF;  // running minimum of their first strokes
  long highestLast = -1;          // running maximum of their last strokes
  unsigned long outside = 0;      // 1: they begin after the first stroke; 2: they end after the last
};
// Copies the winners of the type whose first stroke lies in [first, last] into out; the number copied,
// or -1 when out cannot grow.
long GetCorrespondingUnits(long first, long last, unsigned long type, TArray* winners, TUnitList* out,
                           CorrespondingUnits* found);

void GatherExpectedMetrics(TWordReplayUnit* unit, ReplayMetrics* metrics);
void GatherWordsMetrics(TWordReplayUnit* unit, TArray* winners, ReplayMetrics* metrics);
void GatherGraphicsMetrics(TWordReplayUnit* unit, TArray* winners, ReplayMetrics* metrics);
void GatherWordsGraphicsMetrics(TWordReplayUnit* unit, TArray* winners, ReplayMetrics* metrics);
// The word part alone and the shape part alone: the found units' count and mean score, and the one
// unit's own values.
void GatherWordMetrics(TUnitList* units, ReplayMetrics* metrics);
void GatherShapeMetrics(TUnitList* units, ReplayMetrics* metrics);
void GatherWordScoreTime(TUnitList* units, ReplayMetrics* metrics);
void GatherShapeScoreTime(TUnitList* units, ReplayMetrics* metrics);
void GatherRealWordMetrics(TStdWordUnit* unit, ReplayMetrics* metrics);
void GatherRealShapeMetrics(TSIUnit* unit, ReplayMetrics* metrics);

// Lets the cursive recognizer learn the unit's word as the simulated user would have corrected it:
// nothing unless learning is on; see the learning rates of the control strings.
void MaybeDoLearning(TStdWordUnit* unit, unsigned long position);
