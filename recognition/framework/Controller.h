// The controller: recognition's scheduler. It has no thread of its own; the recognition manager calls
// `Idle` from the view world's idle time. Classified units (clicks, strokes, words, shapes) go on the
// piece list and are offered through the group queue to the domains that group them and through the
// arbiter's queue to the recognizers that want them; grouped units wait on the unit list for their
// domain's delay and are then classified. Each stage has a deadline in ticks; kNoDeadline means none.
// Allocation failures set the error flag; the next `Idle` then cleans up everything except the click
// in progress and the stroke units it offers to the expire-stroke routine.
#pragma once

#include <cstdint>

#include "recognition/framework/Domains.h"
#include "recognition/framework/Units.h"

constexpr unsigned long kNoDeadline = 0xFFFFFFFF;

// Controller flags.
constexpr unsigned long kControllerError = 0x10000000;
constexpr unsigned long kControllerBusy = 0x40000000;
constexpr unsigned long kControllerSynchronous = 0x08000000;

// Units bit that the controller's stages skip as a matter of course, besides claimed and invalid.
constexpr unsigned long kUnitHeld = 0x20000000;

// A click's stroke needs this many samples before a pre-grouping domain is asked about it.
constexpr long kPreGroupSamples = 50;
// Stroke units that expire while the piece list holds this many units are marked expired.
constexpr unsigned long kExpireMarkCount = 51;

struct ArbiterState;

// One piece waiting to be offered to a grouping domain.
struct GroupRequest {
  TUnit* unit;  // null once `CleanGroupQ` cleared it
  TDomain* domain;
  dInfoRec* info;
  char** parameters;  // the area's block for the domain
};

// One unit offered to arbitration: the unit, a zero word, the arbitration kind, and the area's
// association for the unit's type.
struct BestMatch {
  TUnit* unit;
  unsigned long zero;
  unsigned long arbitration;
  Assoc assoc;
};

// The arbiter as the controller drives it: a queue of best matches, the arbitration and clean-up
// passes, and its part of a saved recognition state. The arbiter proper derives from it and registers
// itself with `TController::RegisterArbiter`.
class TArbiter : public TRecObject {
 public:
  // The standard arbiter, registered with the controller; null when out of memory.
  static TArbiter* Make(TController* controller);
  // 0, or 1 when the queue cannot grow.
  virtual long QueueMatch(const BestMatch* match) = 0;
  virtual bool QueueEmpty() = 0;
  virtual void DoArbitration() = 0;
  virtual void CleanUp() = 0;
  // Empties and compacts every array it keeps.
  virtual void ClearArrays() = 0;
  virtual ArbiterState* SaveState(unsigned char* failed) = 0;
  virtual void RestoreState(ArbiterState* state) = 0;

  uint8_t fWordReplay = 0;    // a word replay is running
  uint8_t fArbitrateNow = 0;  // arbitration is wanted at the next idle
};

using THitTestRoutine = unsigned long (*)(TUnit* unit, TAreaList* areas);
using TExpireStrokeRoutine = void (*)(TUnit* unit);
using TUnitRoutine = unsigned long (*)(TUnit* unit, unsigned long data);

// The whole scheduling state set aside by `SaveRecognitionState`.
struct ControllerState {
  unsigned long flags;
  TUnitList* pieceList;
  TUnitList* unitList;
  TDArray* groupQueue;
  unsigned long classifyDeadline;
  unsigned long groupDeadline;
  unsigned long arbitrationDeadline;
  unsigned long cleanupDeadline;
  ArbiterState* arbiterState;
  uint32_t saveFailed;
};

class TController : public TRecObject {
 public:
  // Null when out of memory.
  static TController* Make();
  long IController();
  // Disposes both unit lists with their units, every registered domain, the domain list and the
  // group queue, then the controller.
  void Dispose() override;

  void RegisterDomain(TDomain* domain);
  void RegisterArbiter(TArbiter* arbiter) { fArbiter = arbiter; }
  TDomain* GetTypedDomain(unsigned long type);
  // Gives every domain its grouping level, from the stroke domains (2) upward.
  void Initialize();
  void SetHitTestRoutine(THitTestRoutine routine) { fHitTest = routine; }
  void SetExpireStrokeRoutine(TExpireStrokeRoutine routine) { fExpireStroke = routine; }

  // 0, or 1 after an allocation failure (signalled).
  unsigned long NewClassification(TUnit* unit);
  void NewGroup(TUnit* unit);
  unsigned long QueuePiece(TUnit* unit, TRecArea* area);
  TUnitList* GetUList(TDomain* domain, unsigned long type, unsigned long withFlags,
                      unsigned long withoutFlags);
  TUnitList* GetDelayList(TDomain* domain, unsigned long type);
  void TimeOut(unsigned long type);
  void MarkUnits(TUnit* unit, unsigned long flags);
  void RegroupUnclaimedSubs(TUnit* unit);
  void RegroupSub(TUnit* unit, TUnit* sub);
  void DeletePiece(long index);
  void DeleteUnit(long index);
  void CleanGroupQ(TUnit* unit);
  bool IsExternallyArbitrated(TUnit* unit);

  // Runs the due stages; the milliseconds until it wants to be called again (see `NextIdleTime`).
  long Idle();
  // -1 when nothing is scheduled, 0 when a stage is due now, else the milliseconds to the earliest
  // deadline.
  long NextIdleTime();
  void TriggerRecognition();
  void SignalMemoryError();
  bool ControllerError() const { return TestFlags(kControllerError); }
  bool CheckBusy() const { return TestFlags(kControllerBusy); }
  unsigned long DoGroup();
  unsigned long DoClassify();
  void DoArbitration();
  void CleanUp();
  void CleanupAfterError();
  void CleanUpUnits(unsigned char all);
  void ClearArbiter();
  void ClearController();
  bool NoEventsWithinDelay(TUnit* unit, unsigned long unused = 0);
  // Lowers the classify deadline to the tick (units call it as their delays change).
  void LowerClassifyDeadline(unsigned long tick);

  TUnit* GetIndexedStroke(unsigned long n);
  TUnit* GetClickInProgress();
  bool ClickInProgress(TUnit* unit);
  bool IsLastCompleteStroke(TUnit* unit);
  static bool AreStrokesAfterUnit(TUnit* unit);
  static bool UnitsHitSameArea(TUnit* a, TUnit* b);

  void BuildGTypes(TRecArea* area);
  void ClassifyInArea(TUnit* unit, TRecArea* area);
  void RecognizeInArea(TArray* strokes, TRecArea* area, TUnitRoutine unitRoutine, unsigned long data);
  void UpdateInk(FRect* rect);
  void CleanupStrayInk(FRect* rect);
  void ExpireAllStrokes();

  TUnitList* fPieceList = nullptr;
  TUnitList* fUnitList = nullptr;
  TArray* fDomainList = nullptr;   // of TDomain*
  TDArray* fGroupQueue = nullptr;  // of GroupRequest
  TArbiter* fArbiter = nullptr;
  uint16_t fStrokeCounter = 0;
  unsigned long fClassifyDeadline = kNoDeadline;
  unsigned long fGroupDeadline = kNoDeadline;
  unsigned long fArbitrationDeadline = kNoDeadline;
  unsigned long fCleanupDeadline = kNoDeadline;
  THitTestRoutine fHitTest = nullptr;
  TExpireStrokeRoutine fExpireStroke = nullptr;
  uint8_t fSynchronousRecognition = 0;
  unsigned long fStrokesExpected = 0;
  unsigned long fStrokesHandled = 0;
  unsigned long fRoutineData = 0;
  TRecArea* fSynchronousArea = nullptr;
  THitTestRoutine fSavedHitTest = nullptr;
  TExpireStrokeRoutine fSavedExpireStroke = nullptr;
  TUnitRoutine fUnitRoutine = nullptr;

 private:
  long DomainCount();
  TDomain* DomainAt(long index);
  GroupRequest RequestAt(unsigned long index);
  long AppendRequest(const GroupRequest& request);
  void HandleAreaSwitched(TDomain* domain, char** block, unsigned long type);
  void ClassifyUnit(TUnit* unit, bool* noArea);
  void MarkContaining(TUnitList* list, TUnitList* from, TUnitList* next, unsigned long flags);
};

// Every registered domain with a nonzero delay gets the new one.
void SetDomainDelays(TController* controller, unsigned long delay);
ControllerState* SaveRecognitionState(TController* controller, unsigned char* failed);
void RestoreRecognitionState(TController* controller, ControllerState* state);

// The tick at which the last synchronously recognized word ended.
extern unsigned long gLastWordEndTime;

// How synchronous recognition makes a stroke unit for a finished stroke; null until the shape
// recognizer installs it, when a 'STRK' unit of level 2 in `gStrokeDomain` is made. The unit takes
// its own reference on the stroke.
extern TUnit* (*gMakeStrokeUnitHook)(TStroke* stroke, TArray* areas, long context);

// Points stroke central's controller hooks at `gController`.
void InstallControllerHooks();
