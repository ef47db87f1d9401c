// The arbiter: decides, per recognition area, which of the units competing for the same strokes win,
// and hands the winners to the handler routine the winning recognizer registered in the area. Units
// whose area asks for only one arbitrated type win at once; the others wait in the wait list until
// every stroke they cover is covered by a unit of each arbitrated type, and are then compared by the
// rule of the area's recognition case (scrubs, shapes, words). Losers and unclaimed winners are
// marked claimed and rejected; `CleanUp` frees what was claimed.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/StrokeDomains.h"

class TStdWordUnit;

// The class of the latest winner: 1 shape, 2 word, 3 calculation or column unit.
extern unsigned long gLastType;

// What the arbiter reads of shape units; every hook may be null (no shape recognizer installed),
// when the answer is 0.
struct ShapeUnitHooks {
  long (*measureFlag)(TSIUnit* unit);
  Fixed (*measureValue)(TSIUnit* unit);
  long (*generalShapeCount)(TSIUnit* unit);  // entries of the unit's general shape
  long (*avgLength)(TSIUnit* unit);
  // The beautified shape drawn as a new stroke (the caller disposes it), or null.
  TStroke* (*shapeAsStroke)(TSIUnit* unit);
};
extern ShapeUnitHooks gShapeUnitHooks;

// The arbiter's part of a saved recognition state.
struct ArbiterState {
  TDArray* queue;
  TDArray* waitList;
  TArray* gathered;
  TArray* winners;
  TDArray* strokeSet;
  TDArray* strokeCounts;
  TDArray* unitStrokes;
  uint32_t bytes;  // arbitrate now in the low byte, word replay in the next
  unsigned long recognitionCase;
};

class TStdArbiter : public TArbiter {
 public:
  // Registers itself with the controller; null when out of memory.
  static TStdArbiter* Make(TController* controller);
  long IArbiter(TController* controller);
  // Frees the seven arrays, then the arbiter.
  void Dispose() override;

  long QueueMatch(const BestMatch* match) override;
  bool QueueEmpty() override;
  void DoArbitration() override;
  void CleanUp() override;
  void ClearArrays() override;
  ArbiterState* SaveState(unsigned char* failed) override;
  void RestoreState(ArbiterState* state) override;

  bool WaitingForOtherUnits(TRecArea* area, BestMatch* entry);
  bool AllUnitsPresent(TRecArea* area, BestMatch* entry);
  bool GatherUnits(unsigned long count, unsigned char unmark, TArray* out);
  bool ArbitrateUnits(TRecArea* area);
  // 0, or -1 after an allocation failure (signalled).
  long ArbitrateGraphicsWords(TArray* gathered);
  void TraceArbitration(unsigned long recognitionCase);

  TController* fController = nullptr;
  TDArray* fQueue = nullptr;
  TDArray* fWaitList = nullptr;
  TArray* fGathered = nullptr;
  TArray* fWinners = nullptr;
  TDArray* fStrokeSet = nullptr;
  TDArray* fStrokeCounts = nullptr;
  TDArray* fUnitStrokes = nullptr;
  unsigned long fRecognitionCase = 0;

 private:
  void Mark(TUnit* unit);
  void EmptyLists();
  bool MakeArrays();
};

// The one arbiter; null until the recognition manager makes it.
extern TStdArbiter* gArbiter;

// Whether units of the type are of the class: the same type, or a member of the word class.
bool UnitInClass(unsigned long type, unsigned long unitClass);
// The scrub count plus 2 when some handler type is a shape plus 4 when some is a word.
unsigned long GetRecognitionCase(TRecArea* area);
bool ArbitrateEarly(BestMatch* entry);
// 0, or 1 when the winners list cannot grow.
long GetBestInterpretation(TArray* gathered, TArray* winners);
long ArbitrateWithScrubs(TArray* gathered, TArray* winners);
// 1 the shape won, 0 no decision, -1 the winners list cannot grow.
long ArbitrateByRules(TArray* gathered, TArray* winners, unsigned long, unsigned long shapeCount, unsigned long,
                      unsigned long wordCount);
long GetFirstWordIndex(TStdWordUnit* word);
unsigned long GetGraphicBiasedScore(TSIUnit* unit);
// 0, or 1 on a failure (null arguments, the set cannot grow).
long ArbiterGetUnitStrokes(TUnit* unit, TDArray* set);
long UnionStrokes(TDArray* strokeSet, TDArray* counts, unsigned long count, TDArray* unitStrokes,
                  unsigned long* remaining, unsigned long* last);
void SetCaseAndTime(TArray* winners, unsigned long time);
ArbiterState* SaveArbiterState(TStdArbiter* arbiter, unsigned char* failed);
void RestoreArbiterState(TStdArbiter* arbiter, ArbiterState* state);
// The score of the unit's best interpretation; 10000 when it has none.
long BestScore(TUnit* unit);

// Set by word replay: how it records a winner's recognition case and time. Null until installed.
extern void (*gSetReplayCaseAndTimeHook)(TUnit* unit, unsigned long recognitionCase, unsigned long time);
