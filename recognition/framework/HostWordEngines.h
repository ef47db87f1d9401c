// Host word engines: word engines registered under the interface "THostWordEngine" (so the protocol
// word engine's look-up never finds them), each with a row of `kWordEngines`, a unit type of its own
// and a value of the preference `hostWordEngine`. The only engine is the unistroke recognizer. Every
// function answers nil or false when the registry, the engine, its domain or the recognizer list is
// missing; nothing here throws.
#pragma once

#include <cstdint>

#include "objects/Objects.h"
#include "recognition/framework/WRecRecognizer.h"

class TRecognitionManager;
class TWRecognizer;

struct HostWordEngineRow {
  unsigned long unitType;
  long choice;  // the value of the preference `hostWordEngine` that selects the engine
  const char* implementationName;
  const char* displayText;
  const char* domainName;
  unsigned long reserved;
  void (*registerEngine)();
  Ref (*example)();
};

extern const HostWordEngineRow kWordEngines[1];

// The value of `hostWordEngine` that selects the unistroke engine.
constexpr long kUnistrokeEngineChoice = 8;

// The recognizer of a host engine: a word recognizer whose units may be typed keys.
class THostWRecRecognizer : public TWRecRecognizer {
 public:
  unsigned long HandleUnit(PUnitPublic* unit) override;
};

// Registers the engines' class records and installs the framework's hooks on them; nothing without a
// protocol registry.
void RegisterHostWordEngines();
// An instance of the named "THostWordEngine" implementation with its New run; null without a registry
// or when either fails.
TWRecognizer* NewHostWordEngine(const char* implementationName);
void InstallHostWordEngines(TRecognitionManager* manager);
const HostWordEngineRow* HostWordEngineByType(unsigned long type);
const HostWordEngineRow* HostWordEngineByChoice(long choice);
bool IsHostWordEngineType(unsigned long type);
TDomain* HostWordEngineDomainInUse();
Ref HostWordEngineSlot();
// Makes the host engine the active word recognizer when the user chose it.
bool SetUpHostEngine();
// Frames describing the installed host engines (`text`, `value`, `type`, `example`).
Ref FHostWordEngines(const RefVar& rcvr);
