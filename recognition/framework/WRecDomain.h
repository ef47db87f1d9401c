// Word recognition engines and the domain that hosts them. An engine is a protocol class of the
// interface "TWRecognizer" found by name, or a host engine made directly; it never touches the
// controller's lists or a unit's fields itself: its domain forwards grouping, classification and area
// configuration to it, catches every exception it throws (each counted as a recognition memory error
// and signalled to the controller), and offers it the services below on units and strokes.
#pragma once

#include "base/Memory.h"
#include "base/Protocols.h"
#include "base/UnicodeText.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/Units.h"

class RefVar;
class TSIUnit;
class TStrokeUnit;
class TWRecDomain;
class TWRecUnit;

constexpr unsigned long kWRecDomainFlag = 0x80000000;
constexpr unsigned long kWRecDelay = 120;  // ticks

class TWRecognizer : public TProtocol {
 public:
  // The named implementation (the interface's default for a null name) through the class registry;
  // null when none is registered or no registry runs.
  static TWRecognizer* New(const char* implementationName);

  // The engine's operations, in slot order.
  virtual void Initialize() = 0;
  virtual void Group(TStrokeUnit* stroke) = 0;
  virtual void Classify(TWRecUnit* unit) = 0;
  virtual void Reclassify(TWRecUnit* unit) = 0;
  virtual void FindBaseline(TStroke** strokes, Point* points) = 0;
  virtual void GroupInkStroke(TStrokeUnit* stroke, unsigned long a, unsigned long b, unsigned char c) = 0;
  virtual long AreaInfoGetSize() = 0;
  virtual void AreaInfoFillDefaults(char** block) = 0;
  virtual void AreaInfoConfigure(char** block, const RefVar& config) = 0;
  virtual void AreaInfoFreeDependents(char** block) = 0;
  virtual void AreaInfoSetParameters(char** block) = 0;
  virtual void UnitInfoFreePtr(char* info) = 0;
  virtual long VerifyWordSymbols(unsigned short* word) = 0;
  virtual long UnitConfidence(TWRecUnit* unit) = 0;
  virtual void Sleep() = 0;
  virtual void WakeUp() = 0;

  // ----- Services on the framework's units and strokes -----
  // A new word unit in the engine's domain holding the stroke unit as its first sub-unit, queued with
  // the controller; throws "evt.ex.abt" when out of memory.
  TWRecUnit* MakeNewGroupFromStroke(TStrokeUnit* stroke);
  // The last of the domain's units still waiting for their delay (found 1), or null (found 0); throws
  // "evt.ex.abt" when the list cannot be made.
  TWRecUnit* GetPartialGroup(unsigned char* found);
  void AddSub(TWRecUnit* unit, TStrokeUnit* stroke);
  void EndSubs(TWRecUnit* unit);
  void EndInkStrokeGroup(TStrokeUnit** strokes);
  void NewClassification(TWRecUnit* unit);
  void InvalidateUnit(TWRecUnit* unit);
  bool TestInvalidUnit(TWRecUnit* unit);
  void RejectUnit(TWRecUnit* unit);
  bool TestRejectedUnit(TWRecUnit* unit);
  bool TestClassifiedUnit(TWRecUnit* unit);
  long SubCount(TWRecUnit* unit);
  TUnit* GetSub(TWRecUnit* unit, long index);
  long AddWordInterpretation(TWRecUnit* unit);
  void SetCharWordString(TWRecUnit* unit, long index, const char* text);
  void SetWordString(TWRecUnit* unit, long index, const UniChar* text);
  Handle GetWordString(TWRecUnit* unit, long index);
  void SetLabel(TWRecUnit* unit, long index, long label);
  long GetLabel(TWRecUnit* unit, long index);
  void SetScore(TWRecUnit* unit, long index, long score);
  long GetScore(TWRecUnit* unit, long index);
  long InterpretationCount(TWRecUnit* unit);
  TStroke* StrokeUnitStroke(TStrokeUnit* stroke);
  long StrokeSize(TStrokeUnit* stroke);
  long StrokeSize(TStroke* stroke);
  SamplePt* GetSamplePtAddress(TStrokeUnit* stroke, long index);
  SamplePt* GetSamplePtAddress(TStroke* stroke, long index);
  Fixed StrokeSampleX(SamplePt* sample);
  Fixed StrokeSampleY(SamplePt* sample);
  unsigned long GetStartTime(TUnit* unit);
  unsigned long GetEndTime(TUnit* unit);
  unsigned long GetStartTime(TStroke* stroke);
  unsigned long GetEndTime(TStroke* stroke);
  char* UnitInfoGetPtr(TWRecUnit* unit);
  void UnitInfoSetPtr(TWRecUnit* unit, char* info);

  TWRecDomain* fDomain = nullptr;  // set by the hosting domain before `Initialize`
};

class TWRecDomain : public TDomain {
 public:
  // The domain of the default "TWRecognizer" implementation, registered with the controller; null
  // when none is registered or anything fails.
  static TWRecDomain* Make(TController* controller);
  long IWRecDomain(TController* controller);
  // The same for a host engine made by name (null until the host engines install their maker).
  static TWRecDomain* MakeHostEngine(TController* controller, unsigned long type, const char* engineName,
                                     const char* domainName);
  long IHostEngineDomain(TController* controller, unsigned long type, const char* engineName,
                         const char* domainName);

  void Dispose() override;
  void Classify(TUnit* unit) override;
  void Reclassify(TUnit* unit) override;
  long Group(TUnit* piece, dInfoRec* info) override;
  long DomainParameter(long id, unsigned long* out, Handle block) override;
  bool SetParameters(char** block) override;
  virtual void ConfigureArea(const RefVar& config, unsigned long block);

  void SignalMemoryError();
  long UnitConfidence(TSIUnit* unit);
  long VerifyWordSymbols(unsigned short* word);
  void UnitInfoFreePtr(char* info);
  void Sleep();
  void WakeUp();

  TWRecognizer* fEngine = nullptr;  // owned

 private:
  // Sets the engine's domain, initializes it and makes this a word-engine domain of stroke pieces.
  long Finish(TController* controller);
  template <typename Body>
  bool Guarded(Body&& body);
};

// The maker of host engines by name; null until the host engines install it.
extern TWRecognizer* (*gNewHostWordEngineHook)(const char* engineName);
// The baseline finder that word engines share (the x-height line's ends, then the baseline's, from a
// null-terminated stroke list); the cursive recognizer installs it, null until then.
extern long (*gFindBaselineHook)(TStroke** strokes, Point* points);
