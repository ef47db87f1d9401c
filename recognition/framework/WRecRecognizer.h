// The recognizer of protocol word engines: it binds the word domain's unit type to the recognized-word
// command, asks the engine how confident it is of a unit, lets it sleep and wake with the choice of
// word recognizer, and configures each area's parameter block for the engine.
#pragma once

#include "recognition/framework/Recognizers.h"

class TWRecDomain;
class TRecognitionManager;

class TWRecRecognizer : public TRecognizer {
 public:
  long UnitConfidence(PUnitPublic* unit) override;
  void Sleep() override;
  void WakeUp() override;
  long ConfigureArea(TRecArea* area, const RefVar& config) override;
  unsigned long HandleUnit(PUnitPublic* unit) override;

  TWRecDomain* WRecDomain();
};

// The command of a recognized word.
constexpr unsigned long kRecognizedWordCommand = 18;
