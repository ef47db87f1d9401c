// The unistroke recognizer: a host word engine that reads every single stroke as one character of a
// fixed alphabet of 42 one-stroke shapes (letters, space, backspace, return, shift and digits). A
// stroke is resampled to 40 points, normalized and compared point by point with each template; the
// matching never allocates and reads at most 1000 samples of a stroke.
#pragma once

#include <cstdint>

#include "objects/Objects.h"
#include "recognition/framework/WRecDomain.h"

constexpr long kUnistrokePoints = 40;
constexpr long kUnistrokeTemplateCount = 42;
constexpr long kUnistrokeMaxPathPoints = 400;
constexpr long kUnistrokeMaxSamples = 1000;
constexpr long kUnistrokeMatches = 4;
// A unit whose best score is this or more stays ink.
constexpr long kUnistrokeInkScore = 160;

// The special characters of the alphabet.
constexpr uint16_t kUnistrokeSpace = 32;
constexpr uint16_t kUnistrokeBackspace = 8;
constexpr uint16_t kUnistrokeReturn = 13;
constexpr uint16_t kUnistrokeShift = 14;

// The label of every interpretation: the unit types keys.
constexpr unsigned long kTypeLabel = UnitTypeCode("TYPE");

// A resampled stroke: 40 x values, then 40 y values.
struct Shape {
  double x[kUnistrokePoints];
  double y[kUnistrokePoints];
};

struct UnistrokeMatch {
  uint16_t character;
  long score;  // lower is better: the mean distance times 1000, rounded
};

enum UnistrokeMode : long { kUnistrokeLetters = 0, kUnistrokeDigits = 1 };

enum UnistrokeShiftState : long { kShiftNone = 0, kShiftOnce = 1, kShiftCapsLock = 2 };

// The matches of the stroke given as interleaved x, y (count points), best first, one per character;
// the number written (0 to maxMatches).
long UnistrokeClassify(const double* points, long count, UnistrokeMode mode, UnistrokeMatch* out,
                       long maxMatches);
// 40 points evenly spaced along the path of count interleaved points.
void Resample(const double* points, long count, Shape* shape);
// The first template of the character and digit flag, resampled and scaled, as interleaved x, y;
// the number of points written (at most min(maxPoints, 40); 0 without such a template).
long UnistrokeTemplatePath(unsigned short character, unsigned char digit, double scale, double* out,
                           long maxPoints);
// Example writing for the user interface: per example word an array of frames with `points` and
// `width`, one per character.
Ref UnistrokeExample();
// Registers the engine's class record with the protocol registry; nothing without one.
void RegisterUnistrokeRecognizer();

class TUnistrokeRecognizer : public TWRecognizer {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete();

  void Initialize() override;
  void Group(TStrokeUnit* stroke) override;
  void Classify(TWRecUnit* unit) override;
  void Reclassify(TWRecUnit* unit) override;
  void FindBaseline(TStroke** strokes, Point* points) override;
  void GroupInkStroke(TStrokeUnit* stroke, unsigned long a, unsigned long b, unsigned char c) override;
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

  // Classifies the unit's first stroke and adds its interpretations; with classify set the shift state
  // advances by the best match.
  void Read(TWRecUnit* unit, unsigned char classify);

  long fShiftState = kShiftNone;
  uint8_t fDigitMode = 0;
};
