// Stroke central: takes strokes from the stroke queue, makes a click unit for each and hands it to
// the controller, follows the stroke until it is done, and turns strokes that no recognizer claimed
// (expired strokes) into ink: the ink grouper gathers them into groups, and each group is sent to the
// view under it as an ink or ink-word command.
#pragma once

#include <cstdint>

#include "objects/RefHandles.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/Units.h"

class TView;

class StrokeCentral;

// Clock units of the pause after the last expired stroke before its group is compressed (0.5 s).
constexpr int64_t kCompressDelayUnits = 1843000;
// A block of strokes outlives at most this many idle calls.
constexpr long kMaxBlockedIdles = 10;
// The buffer size the ink grouper asks of stroke central.
constexpr unsigned long kCompressBufSize = 40;

// What stroke central calls of the controller, the unit handler, the arbiter, the public unit view,
// recognition configurations, stroke bundles, the recognition manager and the stroke journal,
// installed by those parts. A null entry stands for a part not present: without a controller a
// followed stroke's click unit is finished without classification; without a view finder or a
// stroke bundle maker an expired group makes no ink command and only has its ink turned off.
struct TStrokeCentralHooks {
  void (*newClassification)(TUnit* unit);
  bool (*checkBusy)();
  bool (*isExternallyArbitrated)(TUnit* unit);
  // Hands an externally arbitrated unit on at once, as the one entry of a list of best matches.
  void (*handleUnit)(TUnit* unit);
  void (*triggerRecognition)();
  // Whether a word replay is running (expired strokes then make no ink).
  bool (*wordReplaying)();
  // The view under the unit that has any of the mask's view flags, or null.
  TView* (*findView)(TStrokeUnit* unit, unsigned long mask);
  // Whether the view's recognition configuration asks for ink words (`doInkWordRecognition`).
  bool (*inkWordRecognition)(TView* view);
  // The stroke bundle frame of a null-terminated group of units; its bounds go to bounds.
  Ref (*strokeBundle)(TStrokeUnit** units, Rect* bounds);
  // Tells the recognition manager that the last unit became ink.
  void (*lastUnitBecameInk)();
  void (*journalRecordAStroke)(TStroke* stroke);
};
extern TStrokeCentralHooks gStrokeCentralHooks;
// Whether the stroke journal is recording (its state word; 1 while recording, 0 when off).
extern long gJournallingState;

// The ink grouper: groups expired stroke units into words and calls `IGCompressGroup` for each group
// it closes; final closes every pending group. Installed by the grouper; the stand-in below keeps the
// units in arrival order and hands them all over as one group on the final call.
using InkGrouperProc = long (*)(StrokeCentral* central, TStrokeUnit* unit, long letterSpacing,
                                unsigned char final, Handle* groupData);
extern InkGrouperProc gInkGrouperHook;
// The units waiting in the grouper's state (a null-terminated copy the caller frees with `delete[]`).
using InkGrouperQueueProc = TStrokeUnit** (*)(Handle groupData);
extern InkGrouperQueueProc gInkGrouperQueueHook;
extern long gRecognitionLetterSpacing;

long IGGroupAndCompressStrokes(StrokeCentral* central, TStrokeUnit* unit, long letterSpacing,
                               unsigned char final, Handle* groupData);
void IGCompressGroup(unsigned long refCon, TStrokeUnit** units);
unsigned long IGGetCompressBufSize(unsigned long refCon);
void WRecEndInkStrokeGroup(TStrokeUnit** units);

// Recognition memory errors counted since the last warning, and the ink-notify flags: bit 0 asks for
// the daily memory warning, bit 1 passes nil to it instead of true.
extern long gRecognitionMemoryErrors;
extern unsigned long gInkNotifyFlags;
// The daily warning after recognition memory errors: calls `RecognitionMemoryWarning` once a day.
void WarnOfRecognitionMemory();

// Stroke central's fields, in order; a saved recognition state is a copy of them.
struct StrokeCentralFields {
  bool fCurrentValid = false;
  TStroke* fCurrentStroke = nullptr;
  TClickUnit* fCurrentClick = nullptr;
  long fLastDownTime = 0;
  long fLastUpTime = 0;
  long fBlockCount = 0;
  long fBlockedIdles = 0;
  RefStruct* fDeferredStrokes = nullptr;  // an array of triples (stroke, time, time)
  long fGroupCount = 0;
  TUnitList* fExpiredList = nullptr;
  int64_t fCompressTime = 0;  // clock units; 0 when nothing is pending
  Handle fGroupData = nullptr;
  bool fInIdle = false;
};

struct StrokeCentralState {
  StrokeCentralFields fields;
};

class StrokeCentral : public StrokeCentralFields {
 public:
  StrokeCentral() = default;
  ~StrokeCentral();
  StrokeCentral(const StrokeCentral&) = delete;
  StrokeCentral& operator=(const StrokeCentral&) = delete;

  // A stroke central of its own (for a recognition run apart from the global one), its fields ready.
  static StrokeCentral* New();
  void Init();
  void InitFields();
  void DoneFields();

  void IdleStrokes();
  void StartNewStroke(TStroke* stroke);
  void IdleCurrentStroke();
  void DoneCurrentStroke();
  TStroke* CurrentStroke() const { return fCurrentValid ? fCurrentStroke : nullptr; }
  void InvalidateCurrentStroke() { fCurrentValid = false; }
  // Ends the in-progress mark of the click of a stroke no longer followed once its pen is up.
  void ReleaseAbandonedClick();
  void BlockStrokes() { ++fBlockCount; }
  void UnblockStrokes();
  bool FlushStrokes();
  void AddDeferredStroke(const RefVar& stroke, long time1, long time2);
  void UpdateStroke(TStrokeUnit* unit, FRect* area);
  void UpdateStrokesInList(TUnitList* list, FRect* area);
  void UpdateCompressGroup(FRect* area);
  void AddExpiredStroke(TStrokeUnit* unit);
  void IdleCompress();
  void ExpireAll();
  // Drops stroke central's hold on the expired units waiting in the grouper, without making ink of
  // them (recognition is being taken down).
  void DropGroupedUnits();
  void IGCompressGroup(TStrokeUnit** units);
  void CompressGroup();
  void ExpireGroup(TStrokeUnit** units);
  StrokeCentralState* SaveRecognitionState(unsigned char* failed);
  void RestoreRecognitionState(StrokeCentralState* state);

  // A stroke central of a recognition run of its own hands each closed group of units to this handler
  // instead of making ink of it; the reference is the handler's.
  void (*fInkGroupHandler)(StrokeCentral* central, TStrokeUnit** units) = nullptr;
  void* fInkGroupReference = nullptr;
};

// The global stroke central.
extern StrokeCentral gStrokeCentral;

// Runs the global stroke central's idle step unless it is already running (then only `StrokeTime`).
void IdleStrokes();
// Whether pen input is on its way to stroke central: a stroke in hand or queued, the pen down, or
// samples waiting in the host queue or the tablet buffer. While it is, the views must idle soon.
bool StrokeCentralPenActive();
// Makes stroke central ready: its fields, the stroke queue, the tablet, and the view system's
// live-unit check. A second call starts afresh.
void StrokeCentralInit();
// Ends stroke central before the object world goes: its fields and every queued stroke are freed.
void StrokeCentralDone();
