// Word replay: recorded words played back through recognition while the expected word of every label
// is known, with the statistics lines written to the test reporter and, when asked, to a file; and
// the control strings ("**" labels) that switch learning, test fields, locales and ink scaling between
// parts of a test. Nothing here throws: every fault is reported in words and the replay goes on.
#pragma once

#include <cstdint>

#include "base/UnicodeText.h"
#include "objects/Objects.h"

// A label, one per word of a replay: the expected unit type (a journal's word tag: 'WREC', 'XRWR' or
// 'FRML' for words, 'GSHP' for shapes), the number of strokes that make the word, and its text (64
// characters; the text need not end with 0 within them, so readers stop at 64).
struct ReplayLabel {
  unsigned long type;
  unsigned long strokeCount;
  UniChar text[64];
};
constexpr long kReplayLabelTextSize = 64;
constexpr long kReplayControlLimit = 100;

class TDomain;

// The replay's state: the labels' copy, the counts, and the replay domain (null until the replay
// recognizer is installed, and again once the controller disposes it).
struct WordReplayState {
  uint16_t firstStroke = 0;
  long wordsMade = 0;
  long liveUnits = 0;
  ReplayLabel* labels = nullptr;
  long labelCount = 0;
  TDomain* domain = nullptr;
};
extern WordReplayState gWordReplay;

// The test state that control strings change.
extern char gTestName[100];
extern uint8_t gLearningOn;
extern uint8_t gLearnCorrector;
extern long gCorrectRate;
extern uint8_t gTestDeferredRecognition;
extern uint8_t gTestCorrectorRecognition;
extern uint8_t CompleteTapFile;
extern uint8_t gTestScaling;
extern long gScaleFactor;  // 16.16, 65536 = 1.0
extern uint8_t TestConfigAdded;
extern long gNumStrokesTallied;
extern long gNumWordsTallied;
extern long gNumStrokesInFile;
extern long gNumWordsInFile;

// The reporter of the system world's test agent and how its channel 2 is written; both null until the
// test agent installs them.
extern void* gReplayReporter;
extern void (*gReplayReporterPrintHook)(void* reporter, long channel, const char* text);
void ExportReplayReporter(void* reporter);

// Copies the labels and starts the replay from the controller's next stroke: 0, or -10007 without a
// controller, its arbiter and the replay domain, for a negative count, or when the copy cannot be
// made (no labels then).
long StartWordReplay(const ReplayLabel* labels, long count);
void StopWordReplay();
bool WordReplayIsBusy();
long WordReplayWordsMade();
// The label a stroke belongs to, counting strokes from the replay's first: the first label at which
// the running sum of stroke counts exceeds the offset; -1 past the last.
long ReplayWordIndex(unsigned long strokeOffset);

// ----- Statistics output -----
// "%s"-style output to the reporter's channel 2 and the statistics file (`VELTOR_REPLAY_STATS`,
// appended, carriage returns written as line feeds, flushed after each text).
void ReporterPrintf(const char* format, const char* argument);
bool ReplayStatsToFile(const char* text);
void PrintToStats(const char* text);
void PrintError(const char* text);

// What one statistics line prints.
struct ReplayMetrics {
  long recognitionCase;
  long correct;
  char expectedKind;
  char recognizedKind;
  long kindsEqual;
  long replayTime;
  // Words.
  long wordUnits;
  long expectedLength;
  UniChar expectedWord[64];
  long interpretations;
  long strokes;
  long width;
  long height;
  UniChar bestWord[64];
  long bestScore;
  long positions[8];
  long time1;
  long time2;
  long wordFlags;
  // Shapes.
  long shapeUnits;
  UniChar expectedLabel[64];
  long shapeInterpretations;
  long shapeStrokes;
  long shapeWidth;
  long shapeHeight;
  UniChar recognizedLabel[64];
  long labelsEqual;
  long shapeScore;
  long shapeTime1;
  long shapeTime2;
  // Not printed: the replay unit's strokes, the expected word's length, and the expected word's
  // places among the found unit's interpretations (999 when it is not there).
  long firstStroke;
  long lastStroke;
  long expectedStrokes;
  long wordLength;
  long exactPosition;
  long togglePosition;
  long wordCorrect;
  long shapeCorrect;
};
// The statistics line of the metrics (at most 500 bytes) as `PrintMetrics` writes it.
long FormatMetrics(const ReplayMetrics& metrics, char* line, long size);
void PrintMetrics(ReplayMetrics* metrics);

// ----- Control strings -----
// A text that starts with "**" (at most 64 characters are read).
bool IsControlText(const UniChar* text);
// Acts on a control text of fewer than 100 characters; a longer one is refused with its errors. True.
bool HandleControlText(const UniChar* text);
bool HandleControlString(const UniChar* text);
// The ink scale factor (16.16) for e = -9 to 9 steps of a quarter power of two.
long ReplayScaleFactor(long e);
void SetTestName(const char* name);
void SetLocale5(const char* name, UniChar digit);
void SetLocale4(const char* name, UniChar digit);
void AddTestConfig(unsigned long index);
void RemoveTestConfig();

void InitUnitTimingGlobals();
void InitReplayStats();
