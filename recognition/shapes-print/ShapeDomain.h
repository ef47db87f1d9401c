// The general-shape domain and the shape recognizer. The domain chains finished strokes into shape
// units (at most 8 strokes end to end), closes a shape off when a stroke closes it or does not touch
// it, links its free ends to shapes already in the view, and classifies it when its delay runs out;
// the recognizer hands classified shapes to their view as command 17. Everything runs inside the
// controller's grouping and classification calls, one at a time: the globals here are scratch areas
// of that single thread.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/Recognizers.h"

class TGeneralShapeUnit;
class TRecognitionManager;

// Switches, each 1 from the start: beautification by equations runs; new shapes are linked to shapes
// already in the view. (Curves are switched by the framework's `gCurveFlag`.)
extern uint8_t gSymmetryFlag;
extern uint8_t gGravityFlag;
// Whether the shape being classified is closed (set by key-point extraction).
extern unsigned long gGSClosed;

// The command a classified shape posts to its view, and the services that switch the recognizer on.
constexpr unsigned long kShapeCommand = 17;
constexpr unsigned long kShapeServices = 0x10000;
constexpr unsigned char kShapeRecognizerFlags = 0x01;
constexpr unsigned long kShapeArbitrateTime = 1;
// A stroke still being drawn is examined for an early decision once it has this many samples.
constexpr long kShapePreGroupSamples = 50;
// Classified scores below this are no shape (unless the shape is a closed polygon).
constexpr long kShapeLowestScore = 300;

class TGeneralShapeDomain : public TDomain {
 public:
  // Registered with the controller; null when out of memory.
  static TGeneralShapeDomain* Make(TController* controller);
  long IGeneralShapeDomain(TController* controller);

  // Fits the waiting shape and hands it to arbitration.
  void Classify(TUnit* unit) override;
  // Takes a finished stroke unit: nonzero when taken, 0 when it must be offered again.
  long Group(TUnit* piece, dInfoRec* info) override;
  // With null: nonzero (the domain takes part in early decisions). With a stroke still being drawn:
  // nonzero when the waiting shapes were ended and need not wait for it.
  long PreGroup(TUnit* unit) override;
};

class TShapeRecognizer : public TRecognizer {
 public:
  // The command for the unit: 17, or 0 for a dot or no shape (the ink stays as it is).
  unsigned long HandleUnit(PUnitPublic* unit) override;
};

// Makes the domain on the manager's controller and appends the recognizer to its list.
void InstallShapeRecognizer(TRecognitionManager* manager);

// The score a classified shape keeps: below 300 it is no shape (10000) unless it is a closed polygon.
long ShapeScoreAfterClassification(long type, long score);
// What solving the equations left in the first value: 0x40000000 an upright rectangle, 0x80000000 an
// upright square (type and angle changed); anything else changes nothing.
void ApplySolvedShapeKind(uint32_t firstValue, long* type, long* angle);
