// Stroke central and the stand-in ink grouper.
#include "recognition/framework/StrokeCentral.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/RealClock.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/TabletBuffer.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"

TStrokeCentralHooks gStrokeCentralHooks{};
long gJournallingState = 0;
long gRecognitionLetterSpacing = 0;
long gRecognitionMemoryErrors = 0;
unsigned long gInkNotifyFlags = 0;
StrokeCentral gStrokeCentral;

namespace stroke_central_cpp {

int64_t Now() {
  return GetGlobalTime().Value();
}

// The stand-in grouper's state: the waiting units in arrival order, as pointers in a handle.
long QueueLength(Handle groupData) {
  return groupData == nullptr ? 0 : SizeOfHandle(groupData) / static_cast<long>(sizeof(TStrokeUnit*));
}

TStrokeUnit** QueueCopy(Handle groupData) {
  long count = QueueLength(groupData);
  auto* units = new TStrokeUnit*[static_cast<size_t>(count) + 1];
  if (count > 0) std::memcpy(units, *groupData, static_cast<size_t>(count) * sizeof(TStrokeUnit*));
  units[count] = nullptr;
  return units;
}

long StandInGrouper(StrokeCentral* central, TStrokeUnit* unit, long, unsigned char final, Handle* groupData) {
  if (unit != nullptr) {
    if (*groupData == nullptr) {
      *groupData = MakeHandle(0);
      if (*groupData == nullptr) return -1;
    }
    long count = QueueLength(*groupData);
    if (ResizeHandle(*groupData, (count + 1) * static_cast<long>(sizeof unit)) != 0) return -1;
    std::memcpy(*(*groupData) + count * static_cast<long>(sizeof unit), &unit, sizeof unit);
  }
  if (final != 0 && QueueLength(*groupData) > 0) {
    TStrokeUnit** units = QueueCopy(*groupData);
    DeleteHandle(*groupData);
    *groupData = nullptr;
    struct Owner {
      TStrokeUnit** units;
      ~Owner() { delete[] units; }
    } owner{units};
    central->IGCompressGroup(units);
  }
  return 0;
}

// Turns a stroke's ink off; redraw false only marks the screen dirty.
void InkOff(TStroke* stroke, bool redraw) {
  if (stroke == nullptr) return;
  TStrokePublic face(stroke, false);
  face.InkOff(redraw ? 1 : 0);
}

void ReleaseDeferred(RefStruct*& deferred) {
  delete deferred;
  deferred = nullptr;
}

// Whether anything is left that could still end a stroke whose pen is down.
bool StrokeWillEnd() {
  return gInkerTask != nullptr || HostTabletQueued() != 0 || !TabletBufferEmpty() || HostTabletRawPenActive();
}

// Sends a group of expired units to the view under the first of them as an ink (or ink-word)
// command with their stroke bundle, and shows the area; then the daily memory warning.
void SendInk(TStrokeUnit** units) {
  const TStrokeCentralHooks& hooks = gStrokeCentralHooks;
  if (units[0] == nullptr || hooks.findView == nullptr) return;
  TView* view = hooks.findView(units[0], vAnythingAllowed);
  if (view == nullptr) return;
  bool inkWords = hooks.inkWordRecognition != nullptr && hooks.inkWordRecognition(view);
  if (hooks.strokeBundle != nullptr) {
    Rect bounds{};
    RefVar bundle(hooks.strokeBundle(units, &bounds));
    RefVar command(MakeCommand(inkWords ? kCmdInkWord : kCmdInk, view, kNoParameter));
    CommandSetFrameParameter(command, bundle);
    if (gApplication != nullptr) gApplication->DispatchCommand(command);
    AdjustForInk(&bounds);
    if (gRootView != nullptr) gRootView->SmartInvalidate(bounds);
  }
  WarnOfRecognitionMemory();
}

}  // namespace stroke_central_cpp

InkGrouperProc gInkGrouperHook = stroke_central_cpp::StandInGrouper;
InkGrouperQueueProc gInkGrouperQueueHook = stroke_central_cpp::QueueCopy;

long IGGroupAndCompressStrokes(StrokeCentral* central, TStrokeUnit* unit, long letterSpacing,
                               unsigned char final, Handle* groupData) {
  InkGrouperProc grouper = gInkGrouperHook != nullptr ? gInkGrouperHook : stroke_central_cpp::StandInGrouper;
  return grouper(central, unit, letterSpacing, final, groupData);
}

void IGCompressGroup(unsigned long refCon, TStrokeUnit** units) {
  reinterpret_cast<StrokeCentral*>(refCon)->IGCompressGroup(units);
}

unsigned long IGGetCompressBufSize(unsigned long) {
  return kCompressBufSize;
}

void WRecEndInkStrokeGroup(TStrokeUnit** units) {
  gStrokeCentral.IGCompressGroup(units);
}

// ----- Fields -----

StrokeCentral::~StrokeCentral() {
  DoneFields();
}

void StrokeCentral::InitFields() {
  static_cast<StrokeCentralFields&>(*this) = StrokeCentralFields{};
  fExpiredList = TUnitList::Make();
  fDeferredStrokes = new RefStruct(MakeArray(0));
}

void StrokeCentral::DoneFields() {
  if (fExpiredList != nullptr) fExpiredList->Dispose();
  fExpiredList = nullptr;
  stroke_central_cpp::ReleaseDeferred(fDeferredStrokes);
  DeleteHandle(fGroupData);
  fGroupData = nullptr;
}

StrokeCentral* StrokeCentral::New() {
  auto* central = new StrokeCentral;
  central->InitFields();
  return central;
}

void StrokeCentral::Init() {
  InitFields();
  StrokeInit();
  xTabOn();  // the collector is on whatever the stylus setting
}

void StrokeCentralInit() {
  // A second start frees what the first one made, the queued strokes with it.
  if (gStrokeCentral.fExpiredList != nullptr) StrokeCentralDone();
  gPenInputServices.isLiveUnit = IsLivePublicUnit;
  gStrokeCentral.Init();
}

void StrokeCentralDone() {
  gStrokeCentral.DoneFields();
  static_cast<StrokeCentralFields&>(gStrokeCentral) = StrokeCentralFields{};
  ClearStrokeBuf();
  gStrokeTimeHook = nullptr;
  if (gPenInputServices.isLiveUnit == IsLivePublicUnit) gPenInputServices.isLiveUnit = nullptr;
}

// ----- Following strokes -----

bool StrokeCentralPenActive() {
  return gStrokeCentral.CurrentStroke() != nullptr || StrokeQueueWaiting() || StrokeQueuePenDown() ||
         HostTabletQueued() != 0 || !TabletBufferEmpty() || HostTabletRawPenActive();
}

void IdleStrokes() {
  if (gStrokeCentral.fInIdle) {
    StrokeTime();
    return;
  }
  gStrokeCentral.fInIdle = true;
  struct Leave {
    ~Leave() { gStrokeCentral.fInIdle = false; }
  } leave;
  gStrokeCentral.IdleStrokes();
}

void StrokeCentral::IdleStrokes() {
  if (fBlockCount > 0 && ++fBlockedIdles >= kMaxBlockedIdles) {
    fBlockCount = 0;
    fBlockedIdles = 0;
  }
  const TStrokeCentralHooks& hooks = gStrokeCentralHooks;
  for (;;) {
    StrokeTime();
    ReleaseAbandonedClick();
    bool busy = hooks.checkBusy != nullptr && hooks.checkBusy();
    if (!busy && CurrentStroke() == nullptr) {
      if (fBlockCount > 0) return;
      if (TStroke* stroke = StrokeGet()) {
        StartNewStroke(stroke);
        fCurrentClick = TClickUnit::Make(gRootDomain, 1, stroke, nullptr);
        if (fCurrentClick != nullptr) {
          fCurrentClick->SetFlags(kUnitClickInProgress);
          if (hooks.newClassification != nullptr) {
            hooks.newClassification(fCurrentClick);
            if (hooks.isExternallyArbitrated != nullptr && hooks.isExternallyArbitrated(fCurrentClick) &&
                hooks.handleUnit != nullptr) {
              hooks.handleUnit(fCurrentClick);
            }
          }
        }
      }
    }
    TStroke* stroke = CurrentStroke();
    if (stroke == nullptr) return;
    IdleCurrentStroke();
    long code = stroke->fClickEventCode;
    if (fCurrentClick != nullptr && !fCurrentClick->TestFlags(kUnitClaimed) && code >= kClickTap &&
        code <= kClickNearPreviousTap) {
      if (TClickEventUnit* event = TClickEventUnit::Make(gRootDomain, 1, nullptr)) {
        event->AddSub(fCurrentClick);
        if (stroke->fClickEventCode == code) event->ClearEvent();
        if (hooks.newClassification != nullptr) {
          hooks.newClassification(event);
        } else {
          event->Dispose();  // its click unit stays with stroke central
        }
      }
    }
    if (!stroke->Done()) return;
    if (gJournallingState != 0 && hooks.journalRecordAStroke != nullptr) hooks.journalRecordAStroke(stroke);
    TClickUnit* click = fCurrentClick;
    DoneCurrentStroke();
    // Without a controller nobody classifies the click: it is finished here.
    if (hooks.newClassification == nullptr && click != nullptr) click->Dispose();
    if (hooks.triggerRecognition != nullptr) hooks.triggerRecognition();
  }
}

// A handler that took the current stroke's click (its ink turned off) stops stroke central from
// following the stroke, so the stroke is never finished here. Once the pen is up the click is no
// longer in progress: left marked, it would stay on the controller's piece list for good, holding its
// view's recognition area, and every later tap on another view would be refused as if that view were
// still being written in.
void StrokeCentral::ReleaseAbandonedClick() {
  if (fCurrentValid || fCurrentClick == nullptr) return;
  if (fCurrentStroke != nullptr && !fCurrentStroke->Done()) return;
  fCurrentClick->UnsetFlags(kUnitClickInProgress);
  fCurrentClick = nullptr;
  // The controller's next cleanup drops it.
  if (gStrokeCentralHooks.triggerRecognition != nullptr) gStrokeCentralHooks.triggerRecognition();
}

void StrokeCentral::StartNewStroke(TStroke* stroke) {
  fCurrentValid = true;
  fCurrentStroke = stroke;
  stroke->fPreviousDownTime = fLastDownTime;
  stroke->fPreviousUpTime = fLastUpTime;
  fLastDownTime = stroke->fDownTime;
}

void StrokeCentral::IdleCurrentStroke() {
  if (fCurrentClick != nullptr && fCurrentStroke != nullptr)
    UnfixRect(&fCurrentStroke->fBounds, &fCurrentClick->fBounds);
}

void StrokeCentral::DoneCurrentStroke() {
  if (fCurrentStroke != nullptr) {
    fLastDownTime = fCurrentStroke->fDownTime;
    fLastUpTime = fCurrentStroke->fUpTime;
  }
  fCurrentValid = false;
  fCurrentStroke = nullptr;
  if (fCurrentClick != nullptr) fCurrentClick->UnsetFlags(kUnitClickInProgress);
  fCurrentClick = nullptr;
  // With ink waiting in the grouper, a finished stroke means the writer is still at it: the pending
  // groups wait half a second past this pen-up too. Closing them at once would make each expired
  // stroke a group of its own, since strokes expire one by one while the next ones are written; the
  // grouper itself ends a word where the writing leaves a gap.
  int64_t now = stroke_central_cpp::Now();
  if (fGroupData != nullptr && fCompressTime != 0)
    fCompressTime = std::max(fCompressTime, now + kCompressDelayUnits);
  else
    fCompressTime = now;
}

void StrokeCentral::UnblockStrokes() {
  if (fBlockCount > 0) --fBlockCount;
}

bool StrokeCentral::FlushStrokes() {
  StrokeTime();
  if (!StrokeQueueWaiting()) return false;
  while (TStroke* stroke = StrokeGet()) {
    TClickUnit* click = TClickUnit::Make(gRootDomain, 1, stroke, nullptr);
    if (click == nullptr) break;
    click->SetFlags(kUnitClickInProgress);
    TStrokePublic face(stroke, false);
    face.InkOff(1);
    face.Invalidate();
    // Wait for the pen to come up, unless nothing is left that could lift it: then the stroke stays
    // for a later idle.
    bool abandoned = false;
    while (!stroke->Done()) {
      StrokeTime();
      if (stroke->Done()) break;
      if (!stroke_central_cpp::StrokeWillEnd()) {
        abandoned = true;
        break;
      }
      Wait(1);
    }
    if (abandoned) {
      click->fStroke = nullptr;  // the stroke stays in its slot
      stroke->UnsetFlags(kStrokeHandedOut);
      click->Dispose();
      break;
    }
    click->Dispose();
  }
  return true;
}

void StrokeCentral::AddDeferredStroke(const RefVar& stroke, long time1, long time2) {
  if (fDeferredStrokes == nullptr) return;
  AddArraySlot(*fDeferredStrokes, stroke);
  AddArraySlot(*fDeferredStrokes, RefVar(MAKEINT(time1)));
  AddArraySlot(*fDeferredStrokes, RefVar(MAKEINT(time2)));
}

// ----- Expired strokes -----

void StrokeCentral::UpdateStroke(TStrokeUnit* unit, FRect* area) {
  if (unit == nullptr || unit->fStroke == nullptr) return;
  Rect bounds = unit->fBounds;
  AdjustForInk(&bounds);
  FRect grown;
  FixRect(&grown, &bounds);
  FRect overlap;
  TStroke* stroke = unit->fStroke;
  if (stroke->TestFlags(kStrokeDrawnAfterDone) && !SectRectangle(&overlap, &grown, area)) return;
  stroke->Draw();
}

void StrokeCentral::UpdateStrokesInList(TUnitList* list, FRect* area) {
  if (list == nullptr) return;
  for (long i = 0; i < static_cast<long>(list->Count()); ++i) {
    UpdateStroke(static_cast<TStrokeUnit*>(list->GetUnit(i)), area);
  }
}

void StrokeCentral::UpdateCompressGroup(FRect* area) {
  UpdateStrokesInList(fExpiredList, area);
  if (fGroupData == nullptr || gInkGrouperQueueHook == nullptr) return;
  TStrokeUnit** units = gInkGrouperQueueHook(fGroupData);
  for (TStrokeUnit** unit = units; *unit != nullptr; ++unit)
    UpdateStroke(*unit, area);
  delete[] units;
}

void StrokeCentral::AddExpiredStroke(TStrokeUnit* unit) {
  unit->Clone();
  IGGroupAndCompressStrokes(this, unit, gRecognitionLetterSpacing, 0, &fGroupData);
  fCompressTime = stroke_central_cpp::Now() + kCompressDelayUnits;
}

void StrokeCentral::DropGroupedUnits() {
  if (fGroupData == nullptr) return;
  if (gInkGrouperQueueHook != nullptr) {
    TStrokeUnit** units = gInkGrouperQueueHook(fGroupData);
    for (TStrokeUnit** unit = units; unit != nullptr && *unit != nullptr; ++unit)
      (*unit)->Dispose();
    delete[] units;
  }
  DeleteHandle(fGroupData);
  fGroupData = nullptr;
}

void StrokeCentral::IdleCompress() {
  if (CurrentStroke() != nullptr || fCompressTime == 0 || stroke_central_cpp::Now() < fCompressTime) return;
  ExpireAll();
}

void StrokeCentral::ExpireAll() {
  if (fGroupData != nullptr)
    IGGroupAndCompressStrokes(this, nullptr, gRecognitionLetterSpacing, 1, &fGroupData);
  if (fExpiredList == nullptr || fExpiredList->Count() == 0) fCompressTime = 0;
}

void StrokeCentral::IGCompressGroup(TStrokeUnit** units) {
  long count = 0;
  for (TStrokeUnit** unit = units; *unit != nullptr; ++unit) {
    if (fExpiredList != nullptr && fExpiredList->AddUnit(*unit) != 0) break;
    ++count;
  }
  fGroupCount = count;
  CompressGroup();
}

void StrokeCentral::CompressGroup() {
  long count = fGroupCount;
  auto* units = new TStrokeUnit*[static_cast<size_t>(count) + 1];
  for (long i = 0; i < count; ++i)
    units[i] = static_cast<TStrokeUnit*>(fExpiredList->GetUnit(i));
  units[count] = nullptr;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    for (long i = 0; i < count; ++i)
      stroke_central_cpp::InkOff(units[i]->fStroke, false);
    ExpireGroup(units);
  });
  for (long i = 0; i < count; ++i) {
    TStrokeUnit* unit = units[i];
    fExpiredList->SetEntry(static_cast<unsigned long>(i), reinterpret_cast<const char*>(&units[count]));
    unit->Dispose();
  }
  delete[] units;
  if (count > 0) fExpiredList->DeleteEntries(0, static_cast<unsigned long>(count));
  fExpiredList->Compact();
  fGroupCount = 0;
  if (caught != nullptr) handler.PassOn();
}

void StrokeCentral::ExpireGroup(TStrokeUnit** units) {
  if (fInkGroupHandler != nullptr) {
    fInkGroupHandler(this, units);
    return;
  }
  const TStrokeCentralHooks& hooks = gStrokeCentralHooks;
  if (hooks.wordReplaying == nullptr || !hooks.wordReplaying()) {
    // Exceptions of the views' event family are reported and recognition goes on; others go up.
    TExceptionHandler handler;
    if (Exception* exception = handler.Run([&] { stroke_central_cpp::SendInk(units); })) {
      if (!Subexception(exception->name, "evt.ex")) handler.PassOn();
      std::fprintf(stderr, "Exception %s while making ink\n", exception->name);
    }
  }
  if (gRootView != nullptr) gRootView->Update();
  if (hooks.lastUnitBecameInk != nullptr) hooks.lastUnitBecameInk();
}

void WarnOfRecognitionMemory() {
  if (gRecognitionMemoryErrors == 0 || (gInkNotifyFlags & 1) == 0) return;
  TExceptionHandler handler;
  if (Exception* exception = handler.Run([&] {
        long today = static_cast<long>(RealClock() / 1440);
        RefVar slot(Intern("lastRecMemWarning"));
        Ref last = GetPreference(slot);
        long lastDay = ISINT(last) ? static_cast<long>(RINT(last)) : 0;
        if (lastDay < today) {
          RefVar argument((gInkNotifyFlags & 2) != 0 ? NILREF : TRUEREF);
          VSCallGlobalFn(RefVar(Intern("RecognitionMemoryWarning")), argument);
          SetPreference(slot, RefVar(MAKEINT(today)));
        }
      })) {
    if (!Subexception(exception->name, "evt.ex")) handler.PassOn();
    std::fprintf(stderr, "Exception %s in the recognition memory warning\n", exception->name);
  }
  gRecognitionMemoryErrors = 0;
}

// ----- Nested recognition -----

StrokeCentralState* StrokeCentral::SaveRecognitionState(unsigned char* failed) {
  *failed = 0;
  auto* state = new StrokeCentralState;
  state->fields = static_cast<const StrokeCentralFields&>(*this);
  InitFields();
  return state;
}

void StrokeCentral::RestoreRecognitionState(StrokeCentralState* state) {
  if (state == nullptr) return;
  if (fCurrentClick != nullptr) fCurrentClick->UnsetFlags(kUnitClickInProgress);
  DoneFields();
  static_cast<StrokeCentralFields&>(*this) = state->fields;
  delete state;
}
