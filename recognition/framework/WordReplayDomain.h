// The word replay's recognition side: the replay unit that stands for one label's strokes, the domain
// that groups played strokes into them by the labels' stroke counts, the recognizer that puts the
// domain into text and shape areas while a replay runs, and the area handler that turns each decision
// into statistics lines. Nothing here throws; a unit that cannot be made leaves its stroke waiting.
#pragma once

#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/Units.h"

class TRecognitionManager;

// The replay domain's delay in ticks: a replay unit waits for its strokes until the label's count is
// reached or a later word begins.
constexpr unsigned long kWordReplayDelay = 255;
// The input-mask bits for which the replay recognizer joins an area: the text services and shapes.
constexpr unsigned long kWordReplayServices = 0x17FF000;

// One label's strokes. Its one interpretation (label 0, score 9999) only lets it take part in
// arbitration; the statistics read the expected type and text.
class TWordReplayUnit : public TSIUnit {
 public:
  static TWordReplayUnit* Make(TDomain* domain, unsigned long level, TAreaList* areas,
                               unsigned long expectedType, const UniChar* text);
  // 0, or 1 when the text's handle or the interpretation cannot be made. Counts one more unit made and
  // alive.
  long IWordReplayUnit(TDomain* domain, unsigned long level, TAreaList* areas, unsigned long expectedType,
                       const UniChar* text);
  // Frees the text; one live replay unit less.
  void IDispose() override;

  // The expected text (at most 64 characters, ended by 0), or an empty text.
  const UniChar* ExpectedText() const;

  unsigned long fExpectedType = 0;
  Handle fExpectedText = nullptr;
  unsigned long fRecCase = 0;
  unsigned long fReplayTime = 0;
  long fWordIndex = -1;
  long fExpectedStrokeCount = 0;

 protected:
  TWordReplayUnit() = default;
};

class TWordReplayDomain : public TDomain {
 public:
  // Made and registered with the controller; the replay state points at it. Null when out of memory.
  static TWordReplayDomain* Make(TController* controller);
  long IWordReplayDomain(TController* controller);
  // The replay state forgets it.
  void Dispose() override;

  // Puts the stroke into the replay unit of its label; 1 when the stroke is taken or belongs to no
  // label, 0 when a unit cannot be made.
  long Group(TUnit* piece, dInfoRec* info) override;
  void Classify(TUnit* unit) override;
};

class TWordReplayRecognizer : public TRecognizer {
 public:
  // Only while a replay runs, and only for areas that take text or shapes.
  long EnableArea(TRecArea* area, const RefVar& config) override;
};

// Makes the replay domain and appends its recognizer to the manager's list; installs the replay's
// area handler and its arbiter hook. Does nothing without a controller or a list.
void InstallWordReplayRecognizer(TRecognitionManager* manager);

// The area handler during a replay: with more than one winner the statistics are written (standard
// output switched on meanwhile) and arbitration is asked for again at once. Always 1.
long HandleReplayUnit(TArray* winners);

// How the replay switches the system world's standard output on and off while it writes statistics;
// null until the system world installs them, when nothing is switched.
struct TReplayStdioHooks {
  void (*on)();
  void (*off)();
};
extern TReplayStdioHooks gReplayStdioHooks;
