// The print recognizer's binding to the recognition framework: `TTesRecognizer`, the word engine that
// the protocol word domain 'WREC' makes by the interface name "TWRecognizer". It turns the framework's
// strokes into engine strokes, feeds them to the engine one by one, reads each area's configuration
// into a settings block, and turns the engine's word choices into word interpretations. Every failure
// of the engine leaves as "evt.ex.abt", which the domain catches.
#pragma once

#include <cstdint>

#include "recognition/framework/WRecDomain.h"

struct FPoint;

constexpr unsigned long kTesInkStrokeLimit = 80;
// Longest word VerifyWordSymbols checks, and the characters it converts.
constexpr long kTesVerifyLongestWord = 70;
constexpr long kTesVerifyConverted = 80;
// A best score from this one up is doubtful.
constexpr long kTesDoubtfulScore = 900;
constexpr long kTesConfident = 0;
constexpr long kTesNotConfident = 2;
// The system-information gestalt that reports the screen's resolutions.
constexpr unsigned long kTesSystemInfoSelector = 0x01000003;

class TTesRecognizer : public TWRecognizer {
 public:
  static const TClassInfo kClassInfo;

  TTesRecognizer* New();
  void Delete();

  void Initialize() override;
  void Group(TStrokeUnit* stroke) override;
  void Classify(TWRecUnit* unit) override;
  void Reclassify(TWRecUnit* unit) override;
  void FindBaseline(TStroke** strokes, Point* points) override;
  void GroupInkStroke(TStrokeUnit* stroke, unsigned long spacing, unsigned long limit,
                      unsigned char finish) override;
  long AreaInfoGetSize() override;
  void AreaInfoFillDefaults(char** block) override;
  void AreaInfoConfigure(char** block, const RefVar& config) override;
  void AreaInfoFreeDependents(char** block) override;
  void AreaInfoSetParameters(char** block) override;
  void UnitInfoFreePtr(char* info) override;
  long VerifyWordSymbols(unsigned short* word) override;
  long UnitConfidence(TWRecUnit* unit) override;
  void Sleep() override;
  void WakeUp() override;

  // The stroke's samples as a block of 16.16 points (null for a stroke without samples); the count.
  unsigned long AllocateAndConvertStrokeForTessaly(TStroke* stroke, FPoint** points);
  unsigned long AllocateAndConvertStrokeForTessaly(TStrokeUnit* stroke, FPoint** points);
  void AddTessalyWordsToInterpretation(TWRecUnit* unit, unsigned long count, char** words,
                                       unsigned short* scores);
  // The engine's results: word choices for the first `strokes` strokes it was given.
  long CheckWords(char** words, unsigned short* scores, unsigned long strokes, unsigned long count);

  TWRecUnit* fReclassifyUnit = nullptr;
  unsigned long fLabel = 0;
  uint8_t fInkMode = 0;
  unsigned long fInkCount = 0;
  TStrokeUnit* fInkStrokes[kTesInkStrokeLimit + 1] = {};

 private:
  // Converts the stroke and gives it to the engine; a stroke without samples is not given (the engine
  // would take it for a word end).
  void ClassifyStroke(TStroke* stroke, unsigned long start, unsigned long end);
};

// The one instance, while it lives.
extern TTesRecognizer* gTesRecognizer;

// The engine's results callback.
long TesRecCheckWords(char** words, unsigned short* scores, unsigned long strokes, unsigned long count);

// Registers the print recognizer with the protocol class registry; nothing when no registry runs.
void RegisterTessalyWRec();
