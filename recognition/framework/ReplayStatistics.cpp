// The replay's statistics: each replay unit of a decision is compared with the real units that won
// beside it. Units correspond to a replay unit when their first stroke lies within its strokes; they
// are correct when together they cover exactly those strokes in one piece.
#include "recognition/framework/ReplayStatistics.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "base/IntegerString.h"
#include "base/Random.h"
#include "recognition/framework/Arbiter.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "recognition/framework/WordReplayDomain.h"
#include "recognition/framework/WordUnits.h"

namespace replay_statistics_cpp {
namespace {

// Measures how well recognition did on replayed ink and prints one set of metrics per replay unit.
// `WriteTapStats` walks the winners; for each replay unit `GatherExpectedMetrics` resets the
// metrics and fills in what was expected, then the unit's recognition case selects word gathering,
// shape gathering or both. These find the matching winners through `GetCorrespondingUnits`, judge
// their stroke coverage, and read details from a lone covering unit. The order matters, because
// the reset wipes the whole structure and the later comparisons need the expected text. Word
// gathering can also trigger learning, so it changes recognizer state as well as the tallies.
constexpr long kUnsetCount = -1;
// Larger than the thresholds it is tested against, so a word that was not found fails `e < 3` and
// `e < 5` without a special case.
constexpr long kNoPosition = 999;
constexpr unsigned long kWordsCorrectFlag = 0x100000;
// These two are bits combined in `outside`; zero means that neither edge is off.
constexpr unsigned long kBeginsAfterFirst = 1;
constexpr unsigned long kEndsAfterLast = 2;
constexpr unsigned long kFormulaUnitTypeCode = 0x46524D4C;  // 'FRML'

TUnit* WinnerAt(TArray* winners, unsigned long index) {
  // The match starts zeroed, so a null entry answers a null unit, which the callers test for.
  BestMatch match{};
  if (const char* entry = winners->GetEntry(index)) std::memcpy(&match, entry, sizeof match);
  return match.unit;
}

// The four characters of a type, most significant first, for "%4.4s".
void TypeChars(unsigned long type, char out[5]) {
  // The shifts run 24, 16, 8, 0, which puts the most significant byte first whatever the machine's
  // byte order.
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>((type >> (24 - 8 * i)) & 0xFF);
  out[4] = 0;
}

// Copies at most 64 characters of the text into a metrics field, the rest zero.
void SetField(UniChar field[kReplayLabelTextSize], const UniChar* text) {
  // A null text gives an all-zero field. A text of 64 characters or more fills the field and
  // leaves no terminating zero, so readers must stop at the field size as `SameText` and
  // `FieldLength` do.
  long n = 0;
  for (; text != nullptr && n < kReplayLabelTextSize && text[n] != 0; ++n)
    field[n] = text[n];
  for (; n < kReplayLabelTextSize; ++n)
    field[n] = 0;
}

void SetStar(UniChar field[kReplayLabelTextSize]) {
  static constexpr UniChar kStar[2] = {'*', 0};
  SetField(field, kStar);
}

// Whether two texts read the same over at most 64 characters.
bool SameText(const UniChar* a, const UniChar* b) {
  for (long i = 0; i < kReplayLabelTextSize; ++i) {
    if (a[i] != b[i]) return false;
    // Both texts end here, since the characters were just found equal; nothing after the
    // terminator is compared.
    if (a[i] == 0) return true;
  }
  return true;
}

long FieldLength(const UniChar* text) {
  long n = 0;
  while (n < kReplayLabelTextSize && text[n] != 0)
    ++n;
  return n;
}

long Width(const TUnit* unit) {
  return static_cast<long>(unit->fBounds.right) - unit->fBounds.left;
}

long Height(const TUnit* unit) {
  return static_cast<long>(unit->fBounds.bottom) - unit->fBounds.top;
}

// The word of a word unit's interpretation, as a 64-character field; empty when it has none.
void WordOf(TStdWordUnit* unit, long index, UniChar out[kReplayLabelTextSize]) {
  // A negative index, as `GetBestInterpretation` may answer, skips the lookup and ends as an empty
  // field.
  Handle text = index >= 0 ? unit->GetString(index) : nullptr;
  SetField(out, text != nullptr ? reinterpret_cast<const UniChar*>(*text) : nullptr);
}

// The units of one kind for the replay unit: how many were found and whether they are correct.
struct KindResult {
  // Stays 0 when nothing was found and also when the unit list could not grow.
  long count = 0;
  bool correct = false;
  bool gatheredAndCovering = false;
  // At least one of the units carries `kUnitArbitrated`, whether or not they cover the strokes.
  bool gathered = false;
  TUnit* single = nullptr;  // the one covering unit, when exactly one was found
  unsigned long outside = 0;
};

KindResult Correspond(const ReplayMetrics* metrics, unsigned long type, TArray* winners, TUnitList* out) {
  KindResult result;
  CorrespondingUnits found;
  result.count = GetCorrespondingUnits(metrics->firstStroke, metrics->lastStroke, type, winners, out, &found);
  // A failed gathering is reported as no units, with all the verdicts left false.
  if (result.count < 0) {
    result.count = 0;
    return result;
  }
  result.outside = found.outside;
  result.gathered = found.gathered;
  // For replay strokes 3 to 6, one unit 3-6 is correct. Units 3-4 and 5-6 cover the strokes, but
  // the second counts as an extra split; a unit 3-7 covers them too, but ends after the last
  // stroke. Neither case is correct.
  result.correct = found.outside == 0 && found.extraSplits == 0 && found.cover;
  result.gatheredAndCovering = found.gathered && found.cover;
  if (result.count == 1 && found.cover) result.single = out->GetUnit(0);
  return result;
}

// The word part: counts, the one unit's values, the positions and the flags.
void GatherWordPart(TArray* winners, ReplayMetrics* metrics, KindResult* result) {
  TUnitList* units = TUnitList::Make();
  // Without a list the metrics keep their reset values, so the word counts as not correct.
  if (units == nullptr) return;
  *result = Correspond(metrics, gWordID, winners, units);
  metrics->wordCorrect = result->correct ? 1 : 0;
  ++gNumWordsTallied;
  // Must come before the single unit's values: this stores the mean score in `bestScore`, and
  // `GatherRealWordMetrics` then replaces it with the score of the best interpretation.
  GatherWordScoreTime(units, metrics);
  // The cast relies on `Correspond` having selected units by `gWordID`, so the unit is one of the
  // active word recognizer's; ID 0 means there is no such recognizer.
  if (result->single != nullptr && gWordID != 0)
    GatherRealWordMetrics(static_cast<TStdWordUnit*>(result->single), metrics);
  // Weaker than `wordCorrect`: units 3-4 and 5-6 for strokes 3 to 6 set this flag, although the
  // split makes the word incorrect.
  if (result->outside == 0) metrics->wordFlags |= static_cast<long>(kWordsCorrectFlag);
  if (metrics->expectedKind == 'W' && result->correct) {
    const long e = metrics->exactPosition;
    const long t = metrics->togglePosition;
    // Even places are for the exact match, odd ones for the match that forgives the first letter's
    // case. With the exact word at 2 and the toggled one at 0, the flags are 0, 1, 1, 1, 1, 1, 1,
    // 1. The last pair asks whether the word was found at all.
    const long flags[8] = {e == 0, t == 0, e < 3, t < 3, e < 5, t < 5, e < kNoPosition, t < kNoPosition};
    for (int i = 0; i < 8; ++i)
      metrics->positions[i] = flags[i];
    // Left at -1 unless an expected word was matched correctly, which keeps the lengths of missed
    // words apart.
    metrics->expectedLength = metrics->wordLength;
  }
  units->Dispose();
}

void GatherShapePart(TArray* winners, ReplayMetrics* metrics, KindResult* result) {
  TUnitList* units = TUnitList::Make();
  if (units == nullptr) return;
  *result = Correspond(metrics, kShapeUnitType, winners, units);
  metrics->shapeCorrect = result->correct ? 1 : 0;
  GatherShapeScoreTime(units, metrics);
  if (result->single != nullptr) {
    // A unit of the shape type that is not a `TSIUnit` is passed over, and its detail fields stay
    // unset.
    if (TSIUnit* shape = dynamic_cast<TSIUnit*>(result->single)) GatherRealShapeMetrics(shape, metrics);
  }
  units->Dispose();
}

// Correct is that of the expected kind's units.
void SetCorrect(ReplayMetrics* metrics) {
  // An expected kind of '?' matches neither branch and is never correct.
  if (metrics->expectedKind == 'W')
    metrics->correct = metrics->wordCorrect;
  else if (metrics->expectedKind == 'G')
    metrics->correct = metrics->shapeCorrect;
  else
    metrics->correct = 0;
}

}  // namespace
}  // namespace replay_statistics_cpp

namespace rsc = replay_statistics_cpp;

// Expects the replay units at the front of the winners, with the real units behind them. Winners
// in another order are reported but still measured: in the order replay, word, replay, the third
// entry prints the out-of-order message and then gets its metrics like the first.
void WriteTapStats(TArray* winners) {
  if (gReplayReporter == nullptr) {
    PrintError("WriteTapStats:  NULL stats channel (gSFPtr or gReplayReporter).");
    return;
  }
  if (winners == nullptr || winners->Count() == 0) {
    PrintError("No WordReplayUnit(s) found in bestList in WriteTapStats()");
    return;
  }
  // The test also carries out the control text, and the decision then adds nothing to the
  // statistics. Just the first winner is tested this way.
  TUnit* first = rsc::WinnerAt(winners, 0);
  if (first != nullptr && first->fType == kWordReplayUnitType &&
      IsControlUnit(static_cast<TWordReplayUnit*>(first)))
    return;
  bool replaySeen = false;
  bool otherSeen = false;
  for (unsigned long i = 0; i < winners->Count(); ++i) {
    TUnit* unit = rsc::WinnerAt(winners, i);
    if (unit == nullptr) continue;
    if (unit->fType != kWordReplayUnitType) {
      // Real units after a replay unit are normal and pass silently; the message is for those that
      // come before the first one.
      if (!replaySeen) {
        char type[5];
        rsc::TypeChars(unit->fType, type);
        char message[128];
        std::snprintf(message, sizeof message,
                      "INVALID UNIT in bestList in WriteTapStats(): type = %4.4s.  Expected WRPL.\r", type);
        PrintError(message);
      }
      otherSeen = true;
      continue;
    }
    if (otherSeen) PrintError("Found out-of-order WordReplayUnit in bestList in WriteTapStats()");
    replaySeen = true;
    auto* replay = static_cast<TWordReplayUnit*>(unit);
    ReplayMetrics metrics;
    GatherExpectedMetrics(replay, &metrics);
    gNumStrokesTallied += replay->SubCount();
    // Cases 2 and 3 look for shapes, 4 and 5 for words, 6 and 7 for both. An unknown case still
    // prints its metrics below, with the recognized side at its reset values.
    switch (replay->fRecCase) {
      case 2:
      case 3:
        GatherGraphicsMetrics(replay, winners, &metrics);
        break;
      case 4:
      case 5:
        GatherWordsMetrics(replay, winners, &metrics);
        break;
      case 6:
      case 7:
        GatherWordsGraphicsMetrics(replay, winners, &metrics);
        break;
      default: {
        char line[96];
        std::snprintf(line, sizeof line, "%lu fRecCase not recognized.  No metrics gathered:\r",
                      replay->fRecCase);
        PrintToStats(line);
        break;
      }
    }
    // The reset values '?' and '$' differ, so a unit with no known expectation and nothing
    // recognized does not count as a match.
    metrics.kindsEqual = metrics.expectedKind == metrics.recognizedKind ? 1 : 0;
    PrintMetrics(&metrics);
  }
  if (!replaySeen) PrintError("No WordReplayUnit(s) found in bestList in WriteTapStats()");
}

// Appends to `out` without clearing it, so the caller passes an empty list. Answers the number of
// units found, or -1 when the list cannot grow, in which case `found` is incomplete.
long GetCorrespondingUnits(long first, long last, unsigned long type, TArray* winners, TUnitList* out,
                           CorrespondingUnits* found) {
  *found = CorrespondingUnits{};
  long count = 0;
  for (unsigned long i = 0; winners != nullptr && i < winners->Count(); ++i) {
    TUnit* unit = rsc::WinnerAt(winners, i);
    if (unit == nullptr || unit->fType != type) continue;
    const long unitFirst = unit->fFirstStroke;
    const long unitLast = unit->fLastStroke;
    // The first stroke alone decides. For strokes 3 to 6, a unit 2-4 is left out despite the
    // overlap, while 6-9 is taken and later marked as ending after the last stroke.
    if (unitFirst < first || unitFirst > last) continue;
    if (out->AddUnit(unit) != 0) return -1;
    ++count;
    if (unit->TestFlags(kUnitArbitrated)) found->gathered = true;
    // Counts the units that do not start at the first stroke, so a lone unit 4-6 for strokes 3 to
    // 6 counts here too.
    if (unitFirst > first) ++found->extraSplits;
    found->lowestFirst = std::min(found->lowestFirst, unitFirst);
    found->highestLast = std::max(found->highestLast, unitLast);
  }
  if (count == 0) return 0;
  // The filter above lets no unit start before `first`, so a late start is the one way this edge
  // can be off.
  if (found->lowestFirst > first) found->outside |= rsc::kBeginsAfterFirst;
  if (found->highestLast > last) found->outside |= rsc::kEndsAfterLast;
  // Looks at the far end alone: units 3-3 and 6-6 cover 3 to 6 despite the gap. The extra split
  // keeps `Correspond` from calling them correct.
  found->cover = found->highestLast >= last;
  if (!found->cover) {
    char name[5];
    rsc::TypeChars(type, name);
    char message[128];
    std::snprintf(message, sizeof message,
                  "INSUFFICIENT UNITS FOUND OF TYPE %4.4s to cover strokes %d to %d\r", name,
                  static_cast<int>(first), static_cast<int>(last));
    PrintError(message);
  }
  return count;
}

// More than a question: a true answer has already handled the control text, so asking twice
// handles it twice.
bool IsControlUnit(TWordReplayUnit* unit) {
  if (unit == nullptr || unit->fType != kWordReplayUnitType || !IsControlText(unit->ExpectedText()))
    return false;
  HandleControlText(unit->ExpectedText());
  return true;
}

void GatherExpectedMetrics(TWordReplayUnit* unit, ReplayMetrics* metrics) {
  // Clears the structure as raw bytes, so its members must stay plain data. It also means this has
  // to run before the other gatherers.
  std::memset(metrics, 0, sizeof *metrics);
  metrics->expectedKind = '?';
  metrics->recognizedKind = '$';
  rsc::SetStar(metrics->expectedWord);
  rsc::SetStar(metrics->bestWord);
  rsc::SetStar(metrics->expectedLabel);
  rsc::SetStar(metrics->recognizedLabel);
  // With -1 as the start value, the printed metrics can tell a count that was never taken from a
  // real 0.
  for (long* count :
       {&metrics->wordUnits, &metrics->expectedLength, &metrics->interpretations, &metrics->strokes,
        &metrics->width, &metrics->height, &metrics->bestScore, &metrics->shapeUnits,
        &metrics->shapeInterpretations, &metrics->shapeStrokes, &metrics->shapeWidth, &metrics->shapeHeight,
        &metrics->labelsEqual, &metrics->shapeScore, &metrics->wordLength})
    *count = rsc::kUnsetCount;
  for (long& position : metrics->positions)
    position = rsc::kUnsetCount;
  metrics->exactPosition = metrics->togglePosition = rsc::kNoPosition;
  metrics->recognitionCase = static_cast<long>(unit->fRecCase);
  metrics->replayTime = static_cast<long>(unit->fReplayTime);
  metrics->expectedStrokes = unit->SubCount();
  metrics->firstStroke = unit->fFirstStroke;
  metrics->lastStroke = unit->fLastStroke;
  const unsigned long type = unit->fExpectedType;
  if (type == kShapeUnitType) {
    metrics->expectedKind = 'G';
    // Kept as text, because `GatherRealShapeMetrics` turns the recognized label number into text
    // before comparing.
    rsc::SetField(metrics->expectedLabel, unit->ExpectedText());
  } else if (type == kWRecUnitType || type == kCursiveWordUnitType || type == rsc::kFormulaUnitTypeCode) {
    metrics->expectedKind = 'W';
    rsc::SetField(metrics->expectedWord, unit->ExpectedText());
    metrics->wordLength = rsc::FieldLength(metrics->expectedWord);
  } else {
    char name[5];
    rsc::TypeChars(type, name);
    std::printf("GatherExpectedMetrics: unsupported expected->fType 0x%08X (%4.4s)\n",
                static_cast<unsigned>(type), name);
    std::fflush(stdout);
  }
}

void GatherWordsMetrics(TWordReplayUnit*, TArray* winners, ReplayMetrics* metrics) {
  rsc::KindResult words;
  rsc::GatherWordPart(winners, metrics, &words);
  if (words.gatheredAndCovering) metrics->recognizedKind = 'W';
  // Taken from the words whatever kind was expected, unlike `SetCorrect`, which goes by the
  // expected kind.
  metrics->correct = metrics->wordCorrect;
}

void GatherGraphicsMetrics(TWordReplayUnit*, TArray* winners, ReplayMetrics* metrics) {
  rsc::KindResult shapes;
  rsc::GatherShapePart(winners, metrics, &shapes);
  // Needs an arbitrated shape but no full coverage, so the kind can be 'G' while `correct` is 0.
  if (shapes.gathered) metrics->recognizedKind = 'G';
  metrics->correct = metrics->shapeCorrect;
}

void GatherWordsGraphicsMetrics(TWordReplayUnit*, TArray* winners, ReplayMetrics* metrics) {
  rsc::KindResult words;
  rsc::KindResult shapes;
  rsc::GatherWordPart(winners, metrics, &words);
  rsc::GatherShapePart(winners, metrics, &shapes);
  // A kind is named when its units cover the strokes and the other kind has no arbitrated unit. If
  // both have one, the kind stays '$' and cannot equal the expected one.
  if (words.gatheredAndCovering && !shapes.gathered)
    metrics->recognizedKind = 'W';
  else if (shapes.gatheredAndCovering && !words.gathered)
    metrics->recognizedKind = 'G';
  rsc::SetCorrect(metrics);
}

void GatherWordMetrics(TUnitList* units, ReplayMetrics* metrics) {
  GatherWordScoreTime(units, metrics);
  // Goes by the list alone: a lone unit is read in detail even if it does not cover the replay's
  // strokes, which `GatherWordPart` would require.
  if (units->Count() == 1) GatherRealWordMetrics(static_cast<TStdWordUnit*>(units->GetUnit(0)), metrics);
}

void GatherShapeMetrics(TUnitList* units, ReplayMetrics* metrics) {
  GatherShapeScoreTime(units, metrics);
  if (units->Count() == 1) {
    if (auto* shape = dynamic_cast<TSIUnit*>(units->GetUnit(0))) GatherRealShapeMetrics(shape, metrics);
  }
}

namespace replay_statistics_cpp {
namespace {

// The number of units and their mean best score (10000 for a unit without interpretations).
void CountAndMeanScore(TUnitList* units, long* count, long* score) {
  const long n = static_cast<long>(units->Count());
  *count = n;
  // Leaves the score as it was, normally -1, and avoids dividing by zero.
  if (n == 0) return;
  // The mean is cut to a whole number: 100 and 201 give 150. One unit without interpretations
  // weighs heavily: 200 and 10000 give 5100.
  long total = 0;
  for (long i = 0; i < n; ++i)
    total += BestScore(units->GetUnit(i));
  *score = total / n;
}

}  // namespace
}  // namespace replay_statistics_cpp

void GatherWordScoreTime(TUnitList* units, ReplayMetrics* metrics) {
  rsc::CountAndMeanScore(units, &metrics->wordUnits, &metrics->bestScore);
}

void GatherShapeScoreTime(TUnitList* units, ReplayMetrics* metrics) {
  rsc::CountAndMeanScore(units, &metrics->shapeUnits, &metrics->shapeScore);
}

void GatherRealWordMetrics(TStdWordUnit* unit, ReplayMetrics* metrics) {
  const long count = unit->InterpretationCount();
  // A rejected unit reports 0 interpretations, yet the loop below still searches all of them for
  // the expected word.
  metrics->interpretations = unit->TestFlags(kUnitRejected) ? 0 : count;
  const long best = unit->GetBestInterpretation();
  rsc::WordOf(unit, best, metrics->bestWord);
  metrics->bestScore = best >= 0 ? unit->GetScore(best) : kNoScore;
  metrics->strokes = unit->CountStrokes();
  metrics->width = rsc::Width(unit);
  metrics->height = rsc::Height(unit);
  metrics->exactPosition = metrics->togglePosition = rsc::kNoPosition;
  // Positions are the first matching index in the unit's own order, not relative to `best`.
  for (long i = 0; i < count; ++i) {
    UniChar word[kReplayLabelTextSize];
    rsc::WordOf(unit, i, word);
    const bool same = rsc::SameText(word, metrics->expectedWord);
    if (same && metrics->exactPosition == rsc::kNoPosition) metrics->exactPosition = i;
    bool toggled = false;
    // Case is forgiven for the first interpretation alone. Expecting "Dog" with "dog" at 0 and
    // "Dog" at 1 gives an exact position of 1 and a toggle position of 0. `same` is settled before
    // the letter is changed in the local copy.
    if (i == 0 && !same && word[0] != 0) {
      word[0] = ToggleCase(word[0]);
      toggled = rsc::SameText(word, metrics->expectedWord);
    }
    if ((same || toggled) && metrics->togglePosition == rsc::kNoPosition) metrics->togglePosition = i;
  }
  // Has to follow the loop, which finds the position; a word that was not found passes 999.
  MaybeDoLearning(unit, static_cast<unsigned long>(metrics->exactPosition));
}

void GatherRealShapeMetrics(TSIUnit* unit, ReplayMetrics* metrics) {
  metrics->shapeInterpretations = unit->InterpretationCount();
  metrics->shapeStrokes = unit->CountStrokes();
  metrics->shapeWidth = rsc::Width(unit);
  metrics->shapeHeight = rsc::Height(unit);
  // Without interpretations the recognized label stays "*", and the mean score set earlier is
  // kept.
  if (metrics->shapeInterpretations > 0) {
    UniChar label[kIntegerStringLength];
    IntegerString(unit->GetLabel(0), label);
    rsc::SetField(metrics->recognizedLabel, label);
    metrics->shapeScore = unit->GetScore(0);
  }
  metrics->labelsEqual = rsc::SameText(metrics->recognizedLabel, metrics->expectedLabel) ? 1 : 0;
}

// Plays the user's part after a replayed word. Position 0 is learned as it stands; a later
// position is first put to chance, and is then learned as a correction, learned as position 0, or
// dropped.
void MaybeDoLearning(TStdWordUnit* unit, unsigned long position) {
  if (gLearningOn == 0 || unit == nullptr) return;
  if (position > 0) {
    // With a rate of 70, draws 0 to 69 go on to the correction test and 70 to 99 accept the first
    // interpretation, even if the expected word was not found at all. On the correction path,
    // positions 1 to 4 are learned if `gLearnCorrector` is set, and 999 is dropped.
    if (VeltorRand() % 100 >= gCorrectRate)
      position = 0;  // the simulated user let the word stand
    else if (position > 4 || gLearnCorrector == 0)
      return;
  }
  // Only the cursive recognizer learns from replays; without it there is nothing to build the word
  // information for.
  TRecognizerList* list = gRecognition.fRecognizers;
  if (list == nullptr || list->FindRecognizer(kCursiveWordUnitType) == nullptr) return;
  // A failure to learn is the recognizer's own affair: the replay goes on.
  TExceptionHandler handler;
  handler.Run([&] {
    // The wrapper is local to this call, so the word information is built and handed to the
    // recognizer while it still exists.
    TUnitPublic face(unit);
    RefVar info(MakeWordInfo(&face));
    gRecognition.DoIndexedLearning(kCursiveWordUnitType, info, position);
  });
}
