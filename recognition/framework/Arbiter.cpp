/*
 * Decides which recognizer units win the same ink and hands the winners to their handlers. Matches
 * enter through QueueMatch, and DoArbitration takes them in order: a match with a clear shape may
 * go ahead at once, a match needing no comparison wins directly, and the others stay on the wait
 * list until the strokes are covered by enough competing units. GatherUnits collects that group,
 * ArbitrateUnits picks winners by recognition case, and the first winner's handler receives the
 * winners' array. Claimed units stay in the controller's lists until CleanUp removes them. Scores
 * are penalties throughout, so the lowest wins.
 */
#include "recognition/framework/Arbiter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/RomBugs.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/WordUnits.h"

// Class of the latest winner: 1 for a shape, 2 for a word, 3 for a calculator or column unit.
// Winners of other classes leave the old value standing.
unsigned long gLastType = 0;
// Each hook is tested before its call, and an absent one counts as 0, or, for measureValue,
// switches its early test off. Arbitration therefore runs without the shape recognizer's
// measurements.
ShapeUnitHooks gShapeUnitHooks{};
TStdArbiter* gArbiter = nullptr;
void (*gSetReplayCaseAndTimeHook)(TUnit* unit, unsigned long recognitionCase, unsigned long time) = nullptr;

namespace arbiter_cpp {
namespace {

constexpr unsigned long kMarkFlags = kUnitClaimed | kUnitRejected;  // 0x40400000
// This limit and the next are fixed point numbers with 16 fraction bits, so they compare directly
// with measure values and box sides.
constexpr Fixed kEarlyMeasureLimit = 5 * kFixedOne;
constexpr Fixed kEarlyBoxMinimum = 25 * kFixedOne;
constexpr unsigned long kIgnoredWordLabel = 40;

// Copies the entry out, so the result stays valid when the array later grows or moves. An index
// without an entry gives a zeroed match, whose null unit the loops test for.
BestMatch MatchAt(TArray* array, unsigned long index) {
  BestMatch match{};
  if (const char* entry = array->GetEntry(index)) std::memcpy(&match, entry, sizeof match);
  return match;
}

TUnit* UnitAt(TArray* array, unsigned long index) {
  return MatchAt(array, index).unit;
}

// 0, or 1 when the array cannot grow.
long Append(TArray* array, const BestMatch& match) {
  char* entry = array->AddEntry();
  if (entry == nullptr) return 1;
  std::memcpy(entry, &match, sizeof match);
  return 0;
}

unsigned long NumberAt(TArray* array, unsigned long index) {
  unsigned long value = 0;
  if (const char* entry = array->GetEntry(index)) std::memcpy(&value, entry, sizeof value);
  return value;
}

void SetNumberAt(TArray* array, unsigned long index, unsigned long value) {
  array->SetEntry(index, reinterpret_cast<const char*>(&value));
}

bool IsClass(TUnit* unit, unsigned long unitClass) {
  return unit != nullptr && UnitInClass(unit->fType, unitClass);
}

// Null for a null unit as well as for one that carries no interpretations interface, so callers
// need one test only.
TSIUnit* AsSI(TUnit* unit) {
  return dynamic_cast<TSIUnit*>(unit);
}

TStrokeUnit* FirstSubStroke(TUnit* unit) {
  TSIUnit* si = AsSI(unit);
  if (si == nullptr || si->SubCount() < 1) return nullptr;
  return dynamic_cast<TStrokeUnit*>(si->GetSub(0));
}

bool OnlyStrokeOfFirstSub(TUnit* unit) {
  TStrokeUnit* stroke = FirstSubStroke(unit);
  return stroke != nullptr && OnlyStrokeWritten(stroke);
}

long MeasureFlag(TSIUnit* unit) {
  return gShapeUnitHooks.measureFlag != nullptr ? gShapeUnitHooks.measureFlag(unit) : 0;
}

long Label0(TSIUnit* unit) {
  return unit != nullptr && unit->InterpretationCount() > 0 ? unit->GetLabel(0) : kNoLabel;
}

long Score0(TSIUnit* unit) {
  return unit != nullptr && unit->InterpretationCount() > 0 ? unit->GetScore(0) : kNoScore;
}

// The length of the word's string of the interpretation: -1 when it has none (nil).
long WordStringLength(TStdWordUnit* word, long index, UniChar* first) {
  *first = 0;
  // A negative index is accepted because GetFirstWordIndex returns -1 when it finds nothing;
  // `first` is already 0 by then.
  if (index < 0) return -1;
  Handle text = word->GetString(index);
  if (text == nullptr || *text == nullptr) return -1;
  long capacity = SizeOfHandle(text) / static_cast<long>(sizeof(UniChar));
  const auto* chars = reinterpret_cast<const UniChar*>(*text);
  long n = 0;
  // The handle's size bounds the scan, so a string that lacks its terminating zero ends at the
  // last whole character.
  while (n < capacity && chars[n] != 0)
    ++n;
  if (n > 0) *first = chars[0];
  return n;
}

bool TraceWanted() {
  // The environment is read on the first call only; changing the variable later in the same run
  // has no effect.
  static const bool sWanted = std::getenv("VELTOR_TRACE_ARBITER") != nullptr;
  return sWanted;
}

void TraceUnits(TArray* list) {
  for (unsigned long i = 0; i < list->Count(); ++i) {
    TUnit* unit = UnitAt(list, i);
    if (unit == nullptr) continue;
    unsigned long type = unit->fType;
    // The type is a four-character code, printed from its high byte down.
    std::fprintf(stderr, " '%c%c%c%c'/%ld", static_cast<int>((type >> 24) & 0xFF),
                 static_cast<int>((type >> 16) & 0xFF), static_cast<int>((type >> 8) & 0xFF),
                 static_cast<int>(type & 0xFF), BestScore(unit));
  }
}

void NoteWinnerClass(TUnit* unit) {
  if (IsClass(unit, kWordClass))
    gLastType = 2;
  else if (IsClass(unit, kShapeUnitType))
    gLastType = 1;
  else if (IsClass(unit, kCalculatorUnitType) || IsClass(unit, kColumnUnitType))
    gLastType = 3;
}

}  // namespace
}  // namespace arbiter_cpp

using namespace arbiter_cpp;

// ----- Free functions -----

bool UnitInClass(unsigned long type, unsigned long unitClass) {
  return type == unitClass || TDomain::TypeInClass(type, unitClass);
}

// A unit without a best interpretation or without scores gets kNoScore, which
// GetBestInterpretation's strict comparison can never choose.
long BestScore(TUnit* unit) {
  if (unit == nullptr) return kNoScore;
  long best = unit->GetBestInterpretation();
  TSIUnit* si = AsSI(unit);
  if (best < 0 || si == nullptr) return kNoScore;
  return si->GetScore(best);
}

// Sums the area's arbitration types into one number: 1 for each edge list type, 2 once if there is
// a shape type, 4 once if there is a word type. One edge list, a shape and a word type give 1 + 2
// + 4 = 7, which ArbitrateUnits then switches on.
unsigned long GetRecognitionCase(TRecArea* area) {
  if (area == nullptr || area->fArbitrationTypes == nullptr) return 0;
  unsigned long scrubs = 0;
  bool shape = false;
  bool word = false;
  TTypeAssoc* types = area->fArbitrationTypes;
  for (unsigned long i = 0; i < types->Count(); ++i) {
    Assoc* assoc = types->GetAssoc(i);
    if (assoc == nullptr) continue;
    if (UnitInClass(assoc->type, kEdgeListUnitType)) ++scrubs;
    if (UnitInClass(assoc->type, kShapeUnitType)) shape = true;
    if (UnitInClass(assoc->type, kWordClass)) word = true;
  }
  return scrubs + (shape ? 2 : 0) + (word ? 4 : 0);
}

// Tells whether a unit is distinct enough to be offered to its handler before its competitors
// arrive. An edge list qualifies when its first sub-unit is the only stroke written; a shape must
// pass the tests on its measure, or on its label, points and box. Words and other types have to
// wait.
bool ArbitrateEarly(BestMatch* entry) {
  TUnit* unit = entry->unit;
  if (unit == nullptr) return false;
  if (IsClass(unit, kEdgeListUnitType)) {
    const bool early = OnlyStrokeOfFirstSub(unit);
    if (early && TraceWanted())
      std::fprintf(stderr, "arbiter: early edge list label %ld\n", Label0(AsSI(unit)));
    return early;
  }
  if (unit->fType != kShapeUnitType) return false;
  TSIUnit* shape = AsSI(unit);
  if (shape == nullptr) return false;
  // This route skips the label and box tests, so even a small shape can go early if its measure is
  // below 5.0 and it consists of the only stroke written.
  if (MeasureFlag(shape) == 1 && gShapeUnitHooks.measureValue != nullptr &&
      gShapeUnitHooks.measureValue(shape) < kEarlyMeasureLimit && OnlyStrokeOfFirstSub(unit)) {
    if (TraceWanted()) std::fprintf(stderr, "arbiter: early shape by its measure\n");
    gLastType = 1;
    return true;
  }
  if (shape->InterpretationCount() <= 0) return false;
  bool made = shape->TestFlags(kUnitShapeMade);
  long label = shape->GetLabel(0);
  long points = gShapeUnitHooks.generalShapeCount != nullptr ? gShapeUnitHooks.generalShapeCount(shape) : 0;
  long limit;
  // Picks the largest point count allowed for the label, where 0 turns the point test off. A label
  // 10 shape that is not made passes with any count, while a label 4 shape that is not made passes
  // with 5 points and fails with 6. Labels outside these groups qualify only when made.
  if (label >= 9 && label <= 12) {
    limit = made ? 20 : 0;
  } else if (label == 0 || label == 1) {
    limit = made ? 20 : 0;
    // Labels 0 and 1 use a fixed count in place of the hook's, so the limit of 20 cannot stop
    // them.
    points = 4;
  } else if (label == 4 || label == 6) {
    limit = made ? 20 : 5;
  } else {
    if (!made) return false;
    limit = 20;
  }
  if (limit != 0 && points > limit) return false;
  FRect box;
  shape->GetBBox(&box);
  if (TraceWanted())
    std::fprintf(stderr, "arbiter: early shape label %ld made %d box %.3f x %.3f pixels\n", label,
                 made ? 1 : 0, (box.right - box.left) / 65536.0, (box.bottom - box.top) / 65536.0);
  // Both sides must reach 25 pixels; a shape 40 wide and 20 high still waits for the other
  // recognizers.
  if (box.right - box.left < kEarlyBoxMinimum || box.bottom - box.top < kEarlyBoxMinimum) return false;
  gLastType = 1;
  return true;
}

// Appends the single unit with the lowest score. The comparison is strict, so the earlier unit
// keeps a tie, and if no unit has a usable score nothing is appended and the result is still 0.
long GetBestInterpretation(TArray* gathered, TArray* winners) {
  gathered->Lock();
  long bestIndex = -1;
  long bestScore = kNoScore;
  for (unsigned long i = 0; i < gathered->Count(); ++i) {
    long score = BestScore(UnitAt(gathered, i));
    if (score < bestScore) {
      bestScore = score;
      bestIndex = static_cast<long>(i);
    }
  }
  long result = 0;
  if (bestIndex >= 0) result = Append(winners, MatchAt(gathered, static_cast<unsigned long>(bestIndex)));
  gathered->Unlock();
  return result;
}

// Lets every unit that is neither edge list, replay unit nor rejected win together, without
// comparing scores. The edge lists stay behind in `gathered`, and gLastType ends up describing the
// last classified winner.
long ArbitrateWithScrubs(TArray* gathered, TArray* winners) {
  for (unsigned long i = 0; i < gathered->Count(); ++i) {
    BestMatch match = MatchAt(gathered, i);
    TUnit* unit = match.unit;
    if (unit == nullptr || IsClass(unit, kEdgeListUnitType) || IsClass(unit, kWordReplayUnitType) ||
        unit->TestFlags(kUnitRejected))
      continue;
    if (Append(winners, match) != 0) return 1;
    NoteWinnerClass(unit);
  }
  return 0;
}

// Lowers the penalty of shapes labelled 9 to 12 as their average length grows, which favours them
// against words. An average of 10 gives 3090 >> 10 = 3, so a score of 600 becomes 200; averages
// from 30 up share the divisor 9, and those below 7 keep the score as it is.
unsigned long GetGraphicBiasedScore(TSIUnit* unit) {
  long label = Label0(unit);
  long score = Score0(unit);
  if (label < 9 || label > 12) return static_cast<unsigned long>(score);
  long average = gShapeUnitHooks.avgLength != nullptr ? gShapeUnitHooks.avgLength(unit) : 0;
  long divisor = average < 7 ? 1 : ((average < 30 ? average : 30) * 309) >> 10;
  return static_cast<unsigned long>(score / divisor);
}

// Skips interpretations carrying the ignored label, so the letter test in ArbitrateByRules looks
// at the first answer that counts. A null word, or one with ignored labels only, gives -1.
long GetFirstWordIndex(TStdWordUnit* word) {
  if (word == nullptr) return -1;
  long count = word->InterpretationCount();
  for (long i = 0; i < count; ++i)
    if (word->GetLabel(i) != static_cast<long>(kIgnoredWordLabel)) return i;
  return -1;
}

// Settles the one-shape, one-word contest where averages would be too coarse. 1 means the shape
// was appended as winner, 0 leaves the decision to the score averages, and -1 reports a failed
// append. The word never wins here; it can only be left to the averages.
long ArbitrateByRules(TArray* gathered, TArray* winners, unsigned long, unsigned long shapeCount, unsigned long,
                      unsigned long wordCount) {
  if (shapeCount != 1 || wordCount != 1) return 0;
  long shapeIndex = -1;
  TSIUnit* shape = nullptr;
  TUnit* wordUnit = nullptr;
  for (unsigned long i = 0; i < gathered->Count(); ++i) {
    TUnit* unit = UnitAt(gathered, i);
    if (IsClass(unit, kShapeUnitType)) {
      shape = AsSI(unit);
      shapeIndex = static_cast<long>(i);
    } else if (IsClass(unit, kWordClass)) {
      wordUnit = unit;
    }
  }
  if (shape == nullptr || wordUnit == nullptr) return 0;
  // A rejected competitor makes the rules inapplicable; the averages then count it with kNoScore.
  if (shape->TestFlags(kUnitRejected) || wordUnit->TestFlags(kUnitRejected)) return 0;
  long label = Label0(shape);
  // A measure flag of 1 decides for the shape outright, as do labels 10 to 12 while gCurveFlag is
  // set. The word's text and size are not looked at then.
  bool shapeWins = MeasureFlag(shape) == 1 || (label >= 10 && label <= 12 && gCurveFlag != 0);
  auto* word = dynamic_cast<TStdWordUnit*>(wordUnit);
  if (!shapeWins && word != nullptr && word->InterpretationCount() > 0) {
    UniChar first = 0;
    long length = WordStringLength(word, 0, &first);
    UniChar wordFirst = 0;
    WordStringLength(word, GetFirstWordIndex(word), &wordFirst);
    Fixed limit = (wordFirst == 'A' || wordFirst == 'I' || wordFirst == 'a') && label >= 4 && label <= 7
                      ? 35 * kFixedOne
                      : 30 * kFixedOne;
    FRect box;
    word->GetBBox(&box);
    if (length < 0)
      shapeWins = label == 8;
    else if (length == 1)
      shapeWins = box.right - box.left > limit || box.bottom - box.top > limit;
    else if (length > 1)
      shapeWins = label == 8;
  }
  if (!shapeWins) return 0;
  if (Append(winners, MatchAt(gathered, static_cast<unsigned long>(shapeIndex))) != 0) return -1;
  gLastType = 1;
  return 1;
}

// Walks down the sub-units and adds the number of each stroke it reaches to `set`, kept ascending
// and without duplicates. It does not clear the set first, so callers must do that between units.
// 1 means a null argument or a failed insertion; a unit that is no stroke and has no sub-units
// adds nothing.
long ArbiterGetUnitStrokes(TUnit* unit, TDArray* set) {
  if (unit == nullptr || set == nullptr) return 1;
  if (unit->fType == kStrokeUnitType) {
    unsigned long stroke = unit->fFirstStroke;
    unsigned long place = 0;
    while (place < set->Count() && NumberAt(set, place) < stroke)
      ++place;
    if (place < set->Count() && NumberAt(set, place) == stroke) return 0;
    return set->InsertEntry(place, reinterpret_cast<const char*>(&stroke)) < 0 ? 1 : 0;
  }
  TSIUnit* si = AsSI(unit);
  if (si == nullptr) return 0;
  long subs = si->SubCount();
  for (long i = 0; i < subs; ++i)
    if (ArbiterGetUnitStrokes(si->GetSub(i), set) != 0) return 1;
  return 0;
}

// Merges one unit's strokes into the group. `counts` runs parallel to `strokeSet` and says how
// many more units must cover each stroke; `remaining` is the number of strokes whose counter is
// above 0. With count 2, strokes 4 and 5 at 2 each and a unit holding 5 and 6, stroke 5 drops to
// 1, stroke 6 enters at 2, `remaining` rises from 2 to 3 and `last` becomes 6.
long UnionStrokes(TDArray* strokeSet, TDArray* counts, unsigned long count, TDArray* unitStrokes,
                  unsigned long* remaining, unsigned long* last) {
  // Both sets are ascending, so `place` never moves back and one pass over each is enough.
  unsigned long place = 0;
  for (unsigned long i = 0; i < unitStrokes->Count(); ++i) {
    unsigned long stroke = NumberAt(unitStrokes, i);
    while (place < strokeSet->Count() && NumberAt(strokeSet, place) < stroke)
      ++place;
    if (place < strokeSet->Count() && NumberAt(strokeSet, place) == stroke) {
      unsigned long counter = NumberAt(counts, place);
      // A stroke already covered often enough stays at 0.
      if (counter > 0) {
        SetNumberAt(counts, place, counter - 1);
        if (counter == 1) --*remaining;
      }
    } else {
      bool beyond = place == strokeSet->Count();
      if (strokeSet->InsertEntry(place, reinterpret_cast<const char*>(&stroke)) < 0) return 1;
      // A new stroke starts with the full count, because the unit bringing it is its first cover
      // just as the base unit was for the original strokes.
      if (counts->InsertEntry(place, reinterpret_cast<const char*>(&count)) < 0) {
        // The stroke is taken out again so that the two arrays keep the same length and indices
        // still match.
        strokeSet->Delete(place);
        return 1;
      }
      ++*remaining;
      if (beyond) *last = stroke;
    }
    ++place;
  }
  return 0;
}

// Passes the recognition case and time to the replay units at the head of the winners. It stops at
// the first unit of another type, so it relies on ArbitrateUnits placing replay units first. The
// case is computed once and kept until the arbiter's state is reset or restored.
void SetCaseAndTime(TArray* winners, unsigned long time) {
  TStdArbiter* arbiter = gArbiter;
  if (arbiter == nullptr || winners == nullptr || winners->Count() == 0) return;
  TUnit* first = UnitAt(winners, 0);
  if (arbiter->fRecognitionCase == 0 && first != nullptr && first->fType == kWordReplayUnitType)
    arbiter->fRecognitionCase = GetRecognitionCase(first->GetArea());
  for (unsigned long i = 0; i < winners->Count(); ++i) {
    TUnit* unit = UnitAt(winners, i);
    if (unit == nullptr || unit->fType != kWordReplayUnitType) break;
    // Only the first replay unit receives the time; later ones get 0.
    if (gSetReplayCaseAndTimeHook != nullptr)
      gSetReplayCaseAndTimeHook(unit, arbiter->fRecognitionCase, i == 0 ? time : 0);
  }
}

// Sets the current state aside and gives the arbiter empty arrays, so that a nested arbitration
// can run. If the state block cannot be allocated, the result is null and the arbiter is
// unchanged. If the new arrays fail, `failed` is set but the block is still returned, and it must
// go to RestoreArbiterState to bring the old arrays back.
ArbiterState* SaveArbiterState(TStdArbiter* arbiter, unsigned char* failed) {
  *failed = 0;
  auto* state = static_cast<ArbiterState*>(std::malloc(sizeof(ArbiterState)));
  if (state == nullptr) {
    *failed = 1;
    return nullptr;
  }
  *state = ArbiterState{arbiter->fQueue,       arbiter->fWaitList,
                        arbiter->fGathered,    arbiter->fWinners,
                        arbiter->fStrokeSet,   arbiter->fStrokeCounts,
                        arbiter->fUnitStrokes, static_cast<uint32_t>(arbiter->fArbitrateNow | arbiter->fWordReplay << 8),
                        arbiter->fRecognitionCase};
  // The block owns the old arrays from here on. The fields are cleared before IArbiter, which
  // overwrites them without disposing anything.
  arbiter->fQueue = arbiter->fWaitList = arbiter->fStrokeSet = arbiter->fStrokeCounts = arbiter->fUnitStrokes =
      nullptr;
  arbiter->fGathered = arbiter->fWinners = nullptr;
  arbiter->fArbitrateNow = arbiter->fWordReplay = 0;
  arbiter->fRecognitionCase = 0;
  if (arbiter->IArbiter(arbiter->fController) != 0) *failed = 1;
  return state;
}

// Disposes the arrays of the nested run, puts the saved ones back and frees the block, so a block
// can be restored only once. Null entries are skipped because the nested IArbiter may have failed
// halfway.
void RestoreArbiterState(TStdArbiter* arbiter, ArbiterState* state) {
  if (state == nullptr) return;
  for (TArray* array : {static_cast<TArray*>(arbiter->fQueue), static_cast<TArray*>(arbiter->fWaitList),
                        arbiter->fGathered, arbiter->fWinners, static_cast<TArray*>(arbiter->fStrokeSet),
                        static_cast<TArray*>(arbiter->fStrokeCounts), static_cast<TArray*>(arbiter->fUnitStrokes)})
    if (array != nullptr) array->Dispose();
  arbiter->fQueue = state->queue;
  arbiter->fWaitList = state->waitList;
  arbiter->fGathered = state->gathered;
  arbiter->fWinners = state->winners;
  arbiter->fStrokeSet = state->strokeSet;
  arbiter->fStrokeCounts = state->strokeCounts;
  arbiter->fUnitStrokes = state->unitStrokes;
  // The two flags share one word: arbitrate-now in the low byte and word replay in the next, so
  // 0x0100 means replay only.
  arbiter->fArbitrateNow = static_cast<uint8_t>(state->bytes & 0xFF);
  arbiter->fWordReplay = static_cast<uint8_t>((state->bytes >> 8) & 0xFF);
  arbiter->fRecognitionCase = state->recognitionCase;
  std::free(state);
}

// ----- TStdArbiter -----

TArbiter* TArbiter::Make(TController* controller) {
  return TStdArbiter::Make(controller);
}

TStdArbiter* TStdArbiter::Make(TController* controller) {
  auto* arbiter = new TStdArbiter;
  if (arbiter == nullptr) return nullptr;
  if (arbiter->IArbiter(controller) != 0) {
    // Dispose accepts a partly built arbiter, since it tests each array. Registration comes
    // afterwards, so the controller never receives one that failed to initialise.
    arbiter->Dispose();
    return nullptr;
  }
  if (controller != nullptr) controller->RegisterArbiter(arbiter);
  return arbiter;
}

// Creates the arrays and resets the flags. Existing arrays must have been disposed or detached
// before the call, as the pointers are simply replaced.
long TStdArbiter::IArbiter(TController* controller) {
  fController = controller;
  fQueue = TDArray::Make(sizeof(BestMatch), 0);
  fWaitList = TDArray::Make(sizeof(BestMatch), 0);
  fGathered = TArray::Make(sizeof(BestMatch), 0);
  fWinners = TArray::Make(sizeof(BestMatch), 0);
  fStrokeSet = TDArray::Make(sizeof(unsigned long), 0);
  fStrokeCounts = TDArray::Make(sizeof(unsigned long), 0);
  fUnitStrokes = TDArray::Make(sizeof(unsigned long), 0);
  fArbitrateNow = fWordReplay = 0;
  fRecognitionCase = 0;
  return MakeArrays() ? 0 : -1;
}

// Allocates nothing; it reports whether all seven arrays exist, and other methods use it as their
// guard.
bool TStdArbiter::MakeArrays() {
  return fQueue != nullptr && fWaitList != nullptr && fGathered != nullptr && fWinners != nullptr &&
         fStrokeSet != nullptr && fStrokeCounts != nullptr && fUnitStrokes != nullptr;
}

void TStdArbiter::Dispose() {
  for (TArray* array : {static_cast<TArray*>(fQueue), static_cast<TArray*>(fWaitList), fGathered, fWinners,
                        static_cast<TArray*>(fStrokeSet), static_cast<TArray*>(fStrokeCounts),
                        static_cast<TArray*>(fUnitStrokes)})
    if (array != nullptr) array->Dispose();
  fQueue = fWaitList = fStrokeSet = fStrokeCounts = fUnitStrokes = nullptr;
  fGathered = fWinners = nullptr;
  // The controller's and the global pointer are withdrawn only if they still refer to this object,
  // so a replacement arbiter stays registered.
  if (fController != nullptr && fController->fArbiter == this) fController->RegisterArbiter(nullptr);
  if (gArbiter == this) gArbiter = nullptr;
  TRecObject::Dispose();
}

long TStdArbiter::QueueMatch(const BestMatch* match) {
  if (fQueue == nullptr) return 1;
  return Append(fQueue, *match);
}

bool TStdArbiter::QueueEmpty() {
  return fQueue == nullptr || fQueue->Count() == 0;
}

// Passes the claimed and rejected bits together, the treatment for units that lost or that nobody
// took.
void TStdArbiter::Mark(TUnit* unit) {
  fController->MarkUnits(unit, kMarkFlags);
}

void TStdArbiter::EmptyLists() {
  fGathered->Clear();
  fWinners->Clear();
}

// Works through the queue once and empties it; matches that must wait live on in fWaitList. Each
// entry starts with empty gathered and winner lists, so each path that moves on to the next entry
// clears them first. An allocation failure signals the controller and leaves the loop at once.
void TStdArbiter::DoArbitration() {
  if (!MakeArrays() || fQueue->Count() == 0) return;
  bool handled = false;
  for (unsigned long i = 0; i < fQueue->Count(); ++i) {
    BestMatch entry = MatchAt(fQueue, i);
    TUnit* unit = entry.unit;
    // A handler called for an earlier entry may have claimed this unit already.
    if (unit == nullptr || unit->TestFlags(kUnitClaimed)) continue;
    TRecArea* area = unit->GetArea();
    if (area == nullptr) {
      fController->SignalMemoryError();
      return;
    }
    unsigned long n = area->fArbitratedTypes;
    bool rejected = unit->TestFlags(kUnitRejected);
    // An area with exactly one arbitrated type has no competitors, so its matches skip the waiting
    // and win directly unless rejected.
    if (entry.arbitration != 0 && n != 1) {
      if (!rejected && ArbitrateEarly(&entry)) {
        if (Append(fWinners, entry) != 0) {
          fController->SignalMemoryError();
          return;
        }
        fController->SetFlags(kControllerBusy);
        // The early handler is offered the unit only while nothing in this pass has been handled.
        // Later candidates, and units their handler did not claim, continue on the normal route
        // below.
        if (!handled) {
          long result = entry.assoc.handler != nullptr ? entry.assoc.handler(fWinners) : 0;
          handled = (result & 0xFF) != 0;
        }
        // The trial entry must go before normal arbitration, which appends its own winners to the
        // same list.
        fWinners->Clear();
        fController->UnsetFlags(kControllerBusy);
        if (unit->TestFlags(kUnitClaimed)) {
          EmptyLists();
          handled = true;
          continue;
        }
      }
      // Gathering may have stopped with part of the group in fGathered, so the lists are emptied;
      // the next attempt collects the group afresh from the wait list.
      if (WaitingForOtherUnits(area, &entry)) {
        EmptyLists();
        continue;
      }
      if (!ArbitrateUnits(area)) {
        handled = true;
        EmptyLists();
        continue;
      }
    } else if (rejected) {
      Mark(unit);
      handled = true;
      EmptyLists();
      continue;
    } else if (Append(fWinners, entry) != 0) {
      fController->SignalMemoryError();
      return;
    }

    // Dispatch to the first winner's handler.
    BestMatch first = MatchAt(fWinners, 0);
    // At least one winner exists here: either ArbitrateUnits succeeded or the entry itself was
    // appended. The controller is kept busy for the length of the handler call.
    fController->SetFlags(kControllerBusy);
    if (fWordReplay != 0) SetCaseAndTime(fWinners, 0);
    if (first.assoc.handler != nullptr) first.assoc.handler(fWinners);
    fController->UnsetFlags(kControllerBusy);
    for (unsigned long w = 0; w < fWinners->Count(); ++w) {
      BestMatch winner = MatchAt(fWinners, w);
      // Winners the handler left unclaimed are marked here, so that they do not compete again.
      // Those with another arbitration value than 1 stay available.
      if (winner.unit == nullptr || winner.arbitration != 1 || winner.unit->TestFlags(kUnitClaimed)) continue;
      // An unclaimed edge list is passed over unless its type is the only one arbitrated in the
      // area.
      if (n != 1 && IsClass(winner.unit, kEdgeListUnitType)) continue;
      Mark(winner.unit);
    }
    if (n == 0 && first.unit != nullptr && IsClass(first.unit, kClickUnitType) &&
        !first.unit->TestFlags(kUnitClaimed))
      Mark(first.unit);
    for (unsigned long g = 0; g < fGathered->Count(); ++g) {
      TUnit* gathered = UnitAt(fGathered, g);
      if (gathered == nullptr || gathered->TestFlags(kUnitClaimed)) continue;
      // RomBugFixed chooses what is marked for a gathered unit nobody claimed: that unit itself,
      // or otherwise the first winner when n is 0 and the queued unit in other cases.
      if (RomBugFixed())
        Mark(gathered);
      else
        Mark(n == 0 ? first.unit : unit);
    }
    handled = true;
    EmptyLists();
  }
  if (handled) fController->fCleanupDeadline = GetTicks();
  fGathered->Clear();
  fWinners->Clear();
  fQueue->Clear();
  // Replay removes claimed units immediately; in normal running this method only sets the cleanup
  // deadline to the current tick.
  if (fWordReplay != 0 && handled) CleanUp();
}

// Adds the match to the wait list and tests whether its group is complete. The group is built
// around the first unclaimed unit at the area's top domain level, which need not be the match just
// added; without such a unit the wait goes on. False means either a complete group or an error
// already signalled to the controller.
bool TStdArbiter::WaitingForOtherUnits(TRecArea* area, BestMatch* entry) {
  if (Append(fWaitList, *entry) != 0) {
    fController->SignalMemoryError();
    return false;
  }
  long found = -1;
  for (unsigned long i = 0; i < fWaitList->Count(); ++i) {
    TUnit* unit = UnitAt(fWaitList, i);
    if (unit != nullptr && !unit->TestFlags(kUnitClaimed) && unit->fLevel == area->fTopDomainLevel) {
      found = static_cast<long>(i);
      break;
    }
  }
  if (found < 0) return true;
  bool hadError = fController->ControllerError();
  fWaitList->Lock();
  BestMatch base = MatchAt(fWaitList, static_cast<unsigned long>(found));
  bool present = AllUnitsPresent(area, &base);
  fWaitList->Unlock();
  // Only an error raised during this gathering counts; one that was pending before must not be
  // mistaken for a failure here.
  if (!hadError && fController->ControllerError()) return false;
  return !present;
}

// Seeds the group with the base unit and its strokes, then lets GatherUnits add the rest. True is
// also the answer after a failure, so the caller has to check the controller's error state.
bool TStdArbiter::AllUnitsPresent(TRecArea* area, BestMatch* entry) {
  if (fWaitList->Count() < 2) return false;
  TUnit* unit = entry->unit;
  // The flag keeps GatherUnits from finding the base unit on the wait list and adding it a second
  // time.
  unit->SetFlags(kUnitArbitrated);
  if (Append(fGathered, *entry) != 0 || ArbiterGetUnitStrokes(unit, fStrokeSet) != 0) {
    fController->SignalMemoryError();
    fStrokeSet->Clear();
    unit->UnsetFlags(kUnitArbitrated);
    return true;
  }
  unsigned long n = area->fArbitratedTypes;
  // The base already covers each of its strokes once, so with n arbitrated types n - 1 further
  // covers are needed: 2 for an area with three types.
  bool result = GatherUnits(n > 0 ? n - 1 : 0, 1, fGathered);
  fStrokeSet->Clear();
  unit->UnsetFlags(kUnitArbitrated);
  return result;
}

// Appends waiting units that overlap the group's stroke range until each stroke has been covered
// `count` more times. The result is true only when no stroke is left open; `out` then holds the
// group, otherwise a part of it.
bool TStdArbiter::GatherUnits(unsigned long count, unsigned char unmark, TArray* out) {
  fStrokeCounts->Clear();
  unsigned long strokes = fStrokeSet->Count();
  for (unsigned long i = 0; i < strokes; ++i) {
    if (fStrokeCounts->InsertEntry(i, reinterpret_cast<const char*>(&count)) < 0) {
      fStrokeCounts->Clear();
      fController->SignalMemoryError();
      return false;
    }
  }
  unsigned long remaining = strokes;
  unsigned long first = strokes > 0 ? NumberAt(fStrokeSet, 0) : 0;
  unsigned long last = strokes > 0 ? NumberAt(fStrokeSet, strokes - 1) : 0;
  bool failed = false;
  bool complete = false;
  bool gatheredSome = true;
  // One pass may not be enough: a unit that adds a later stroke raises `last`, and units skipped
  // earlier as out of range can then belong. The loop ends when a pass adds nothing.
  while (gatheredSome && !complete && !failed) {
    gatheredSome = false;
    for (unsigned long i = 0; i < fWaitList->Count(); ++i) {
      BestMatch match = MatchAt(fWaitList, i);
      TUnit* unit = match.unit;
      if (unit == nullptr || unit->TestFlags(kUnitClaimed | kUnitArbitrated)) continue;
      // A quick test on stroke numbers: with a range of 4 to 6, a unit spanning 7 to 9 is passed
      // over, and one spanning 6 to 8 is taken.
      if (unit->fLastStroke < first || unit->fFirstStroke > last) continue;
      unit->SetFlags(kUnitArbitrated);
      if (ArbiterGetUnitStrokes(unit, fUnitStrokes) != 0 ||
          UnionStrokes(fStrokeSet, fStrokeCounts, count, fUnitStrokes, &remaining, &last) != 0 ||
          Append(out, match) != 0) {
        failed = true;
        break;
      }
      gatheredSome = true;
      if (remaining == 0) {
        complete = true;
        break;
      }
      // ArbiterGetUnitStrokes adds to the set, so the strokes of this unit must not remain for the
      // next.
      fUnitStrokes->Clear();
    }
    if (remaining == 0) complete = true;
  }
  // The flag served only to prevent double gathering; clearing it lets the units be gathered again
  // at the next attempt.
  if (unmark != 0 && !failed)
    for (unsigned long i = 0; i < fWaitList->Count(); ++i)
      if (TUnit* unit = UnitAt(fWaitList, i)) unit->UnsetFlags(kUnitArbitrated);
  fUnitStrokes->Clear();
  fStrokeCounts->Clear();
  if (failed) {
    fController->SignalMemoryError();
    return false;
  }
  return remaining == 0;
}

// Moves the winners of fGathered to fWinners. False means that nothing won or memory ran out; in
// the first case the gathered units have been marked, so they will not be arbitrated again.
bool TStdArbiter::ArbitrateUnits(TRecArea* area) {
  bool failed = false;
  // Replay units go in first because dispatch uses the first winner's handler and SetCaseAndTime
  // reads only the head of the list.
  if (fWordReplay != 0)
    for (unsigned long i = 0; i < fGathered->Count() && !failed; ++i)
      if (IsClass(UnitAt(fGathered, i), kWordReplayUnitType))
        failed = Append(fWinners, MatchAt(fGathered, i)) != 0;
  unsigned long recognitionCase = GetRecognitionCase(area);
  if (!failed) {
    // The case selects the contest: the powers of two take the best score, one more than those
    // from 2 up lets everything but the edge lists win, and 6 and 7 weigh shapes against words.
    // Other sums choose no winner.
    switch (recognitionCase) {
      case 0:
      case 1:
      case 2:
      case 4:
      case 8:
      case 16:
        failed = GetBestInterpretation(fGathered, fWinners) != 0;
        break;
      case 3:
      case 5:
      case 9:
      case 17:
        failed = ArbitrateWithScrubs(fGathered, fWinners) != 0;
        break;
      case 6:
      case 7:
        failed = ArbitrateGraphicsWords(fGathered) != 0;
        break;
      default:
        break;
    }
  }
  // In replay the losers follow the winners in the list, without edge lists, so the handler sees
  // the alternatives too. The flag set on the winners keeps them from being appended twice.
  if (!failed && fWordReplay != 0) {
    for (unsigned long i = 0; i < fWinners->Count(); ++i)
      if (TUnit* unit = UnitAt(fWinners, i)) unit->SetFlags(kUnitArbitrated);
    for (unsigned long i = 0; i < fGathered->Count() && !failed; ++i) {
      TUnit* unit = UnitAt(fGathered, i);
      if (unit == nullptr || unit->TestFlags(kUnitArbitrated) || IsClass(unit, kEdgeListUnitType) ||
          IsClass(unit, kWordReplayUnitType))
        continue;
      failed = Append(fWinners, MatchAt(fGathered, i)) != 0;
    }
  }
  if (failed) {
    fController->SignalMemoryError();
    return false;
  }
  TraceArbitration(recognitionCase);
  if (fWinners->Count() > 0) return true;
  for (unsigned long i = 0; i < fGathered->Count(); ++i)
    if (TUnit* unit = UnitAt(fGathered, i)) Mark(unit);
  return false;
}

void TStdArbiter::TraceArbitration(unsigned long recognitionCase) {
  if (!TraceWanted()) return;
  std::fprintf(stderr, "[arbiter] case %ld: gathered", static_cast<long>(recognitionCase));
  TraceUnits(fGathered);
  std::fputs("; won", stderr);
  TraceUnits(fWinners);
  std::fputc('\n', stderr);
}

// Compares the average penalty of the words with that of the shapes and lets the better class win,
// unless ArbitrateByRules decides first. With one word at 300 and shapes at 200 and 500, the
// shapes average 350 and the word wins. If everything is rejected there is no winner, and the
// result is still 0.
long TStdArbiter::ArbitrateGraphicsWords(TArray* gathered) {
  unsigned long words = 0;
  unsigned long shapes = 0;
  uint32_t wordSum = 0;
  uint32_t shapeSum = 0;
  bool anyUnrejected = false;
  for (unsigned long i = 0; i < gathered->Count(); ++i) {
    TUnit* unit = UnitAt(gathered, i);
    if (unit == nullptr) continue;
    bool rejected = unit->TestFlags(kUnitRejected);
    if (IsClass(unit, kWordClass)) {
      ++words;
      // A rejected unit stays in the average with kNoScore, so it weighs against its own class.
      wordSum += static_cast<uint32_t>(rejected ? kNoScore : Score0(AsSI(unit)));
    } else if (IsClass(unit, kShapeUnitType)) {
      ++shapes;
      shapeSum += static_cast<uint32_t>(rejected ? kNoScore : GetGraphicBiasedScore(AsSI(unit)));
    } else {
      continue;
    }
    if (!rejected) anyUnrejected = true;
  }
  uint32_t wordAverage = words > 0 ? wordSum / static_cast<uint32_t>(words) : 0;
  uint32_t shapeAverage = shapes > 0 ? shapeSum / static_cast<uint32_t>(shapes) : 0;
  if (!anyUnrejected) return 0;
  long rules = ArbitrateByRules(gathered, fWinners, 0, shapes, 0, words);
  if (rules < 0) return -1;
  if (rules == 1) return 0;
  // On equal averages the shapes win.
  unsigned long winningClass = wordAverage < shapeAverage ? kWordClass : kShapeUnitType;
  for (unsigned long i = 0; i < gathered->Count(); ++i) {
    TUnit* unit = UnitAt(gathered, i);
    if (!IsClass(unit, winningClass)) continue;
    if (Append(fWinners, MatchAt(gathered, i)) != 0) return -1;
  }
  gLastType = winningClass == kWordClass ? 2 : 1;
  return 0;
}

// Removes the claimed units from the wait list and the controller's lists. Sub-units that nobody
// claimed are regrouped before their parents are deleted, since they can still become part of
// other units.
void TStdArbiter::CleanUp() {
  if (!MakeArrays()) return;
  // The wait list comes first, while the flags of the units about to be deleted can still be read.
  // This and the deleting loops run backwards, so a removal does not shift entries yet to be
  // visited.
  for (unsigned long i = fWaitList->Count(); i-- > 0;) {
    TUnit* unit = UnitAt(fWaitList, i);
    if (unit == nullptr || unit->TestFlags(kUnitClaimed)) fWaitList->Delete(i);
  }
  TUnitList* units = fController->fUnitList;
  TUnitList* pieces = fController->fPieceList;
  for (unsigned long i = 0; i < units->Count(); ++i) {
    TUnit* unit = units->GetUnit(static_cast<long>(i));
    if (unit != nullptr && unit->TestFlags(kUnitClaimed) && !unit->TestFlags(kUnitInvalid))
      fController->RegroupUnclaimedSubs(unit);
  }
  for (unsigned long i = 0; i < pieces->Count(); ++i) {
    TUnit* unit = pieces->GetUnit(static_cast<long>(i));
    if (unit != nullptr && unit->TestFlags(kUnitClaimed) && !fController->ClickInProgress(unit) &&
        !unit->TestFlags(kUnitInvalid))
      fController->RegroupUnclaimedSubs(unit);
  }
  for (long i = static_cast<long>(units->Count()) - 1; i >= 0; --i) {
    TUnit* unit = units->GetUnit(i);
    if (unit == nullptr || !unit->TestFlags(kUnitClaimed)) continue;
    // The group queue has to let go of the unit before it is deleted.
    fController->CleanGroupQ(unit);
    fController->DeleteUnit(i);
  }
  for (long i = static_cast<long>(pieces->Count()) - 1; i >= 0; --i) {
    TUnit* unit = pieces->GetUnit(i);
    // A piece whose click is still in progress survives although claimed; a later cleanup can take
    // it.
    if (unit == nullptr || !unit->TestFlags(kUnitClaimed) || fController->ClickInProgress(unit)) continue;
    fController->CleanGroupQ(unit);
    // Only strokes that are rejected as well as claimed are reported as expired, and this happens
    // before deletion because the callback receives the unit.
    if (unit->fType == kStrokeUnitType && unit->TestFlags(kUnitRejected) && fController->fExpireStroke != nullptr)
      fController->fExpireStroke(unit);
    fController->DeletePiece(i);
  }
  for (TArray* array : {static_cast<TArray*>(fQueue), static_cast<TArray*>(fWaitList), fGathered, fWinners,
                        static_cast<TArray*>(fStrokeSet), static_cast<TArray*>(fStrokeCounts),
                        static_cast<TArray*>(fUnitStrokes)})
    array->Compact();
}

// Empties the lists and then gives back their spare room. The units the entries pointed to are
// left alone.
void TStdArbiter::ClearArrays() {
  if (!MakeArrays()) return;
  for (TArray* array : {static_cast<TArray*>(fQueue), static_cast<TArray*>(fWaitList), fGathered, fWinners,
                        static_cast<TArray*>(fStrokeSet), static_cast<TArray*>(fStrokeCounts),
                        static_cast<TArray*>(fUnitStrokes)}) {
    array->Clear();
    array->Compact();
  }
}

ArbiterState* TStdArbiter::SaveState(unsigned char* failed) {
  return SaveArbiterState(this, failed);
}

void TStdArbiter::RestoreState(ArbiterState* state) {
  RestoreArbiterState(this, state);
}
