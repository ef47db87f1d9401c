// Recognizers: each binds one unit type to the rest of the system: the domain that makes its units,
// the command a winning unit sends to its view, the view input services that switch it on, and how
// its units are arbitrated. The recognition manager keeps them in a list in installation order;
// areas ask each in turn whether it is enabled for a view.
#pragma once

#include <cstdint>

#include "objects/Objects.h"
#include "recognition/framework/Domains.h"

class RefVar;
class PUnitPublic;
class TStrokeUnit;

class TRecognizer {
 public:
  TRecognizer() = default;
  TRecognizer(const TRecognizer&) = delete;
  TRecognizer& operator=(const TRecognizer&) = delete;
  virtual ~TRecognizer() = default;

  virtual void Init(TDomain* domain, unsigned long id, unsigned long command, unsigned char flags,
                    unsigned long arbitrateTime);
  virtual void InitServices(unsigned long possible, unsigned long enabled);
  virtual TDomain* Domain() { return fDomain; }
  virtual unsigned long ID() { return fID; }
  virtual unsigned long Command() { return fCommand; }
  virtual unsigned char Flags() { return fRecognizerFlags; }
  virtual bool TestFlags(unsigned char mask) { return (fRecognizerFlags & mask) != 0; }
  virtual unsigned long ServicesPossible() { return fServicesPossible; }
  virtual unsigned long ServicesEnabled() { return fServicesEnabled; }
  virtual long UnitConfidence(PUnitPublic* unit) { return 0; }
  virtual void Sleep() {}
  virtual void WakeUp() {}
  virtual unsigned long ArbitrateTime() { return fArbitrateTime; }
  virtual void BuildConfig(const RefVar& config, TView* view, unsigned long mask) {}
  // Adds the recognizer's type to the area's arbitration types when the configuration's `inputmask`
  // (inherited values count) shares a bit with the enabled services. A mask that is not an integer
  // throws the integer error.
  virtual long EnableArea(TRecArea* area, const RefVar& config);
  virtual long ConfigureArea(TRecArea* area, const RefVar& config) { return 0; }
  virtual unsigned long HandleUnit(PUnitPublic* unit) { return Command(); }
  virtual Ref GetLearningData(PUnitPublic* unit);
  virtual void DoLearning(const RefVar& data, long how) {}

  TDomain* fDomain = nullptr;
  unsigned long fID = 0;
  unsigned long fCommand = 0;
  uint8_t fRecognizerFlags = 0;
  unsigned long fArbitrateTime = 0;
  unsigned long fServicesPossible = 0;
  unsigned long fServicesEnabled = 0;
};

// The manager's recognizers, in installation order.
class TRecognizerList : public TArray {
 public:
  // Null when out of memory.
  static TRecognizerList* Make();
  long IRecognizerList();
  // Nonzero when the list cannot grow: the recognizer is then not in the list.
  long AddRecognizer(TRecognizer* recognizer);
  TRecognizer* GetRecognizer(unsigned long index);
  // The first recognizer whose ID is the type, or null.
  TRecognizer* FindRecognizer(unsigned long type);
};

// The recognition manager's list; null until the manager makes it.
extern TRecognizerList* gRecognizerList;

// The unit handler areas register for their arbitration types: the manager's current one, and the
// two it chooses between (unit handling's, and word replay's while a replay runs). Null until
// installed.
extern TUnitHandler gUnitHandler;
extern TUnitHandler gHandleUnitRoutine;
extern TUnitHandler gHandleReplayUnitRoutine;
// Sets the unit handler for new areas: the replay handler while a word replay runs, else unit
// handling's.
void ChooseUnitHandler();

// Every recognizer's `EnableArea` (`ConfigureArea`) in list order.
void SetUpArea(TRecArea* area, const RefVar& config);
void ConfigureArea(TRecArea* area, const RefVar& config);

// Whether the stroke is the only one being written: no other unclaimed stroke unit waits on the
// controller's piece list, and no stroke is queued within 255 ticks after its pen-up.
bool OnlyStrokeWritten(TStrokeUnit* unit);
