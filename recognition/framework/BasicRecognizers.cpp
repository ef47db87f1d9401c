/*
 * Turns pen units into command numbers: each HandleUnit returns a command, or 0 when the unit
 * calls for none. The click recognizer notes the view under a click in gRecognition and the event
 * recognizer compares the last two views, so it relies on the clicks having been handled first.
 * The event and scrub recognizers hold back while MoreStrokesComing says that a larger gesture may
 * be on its way. The install functions build the recognizers through one shared helper, and
 * WordRecognizerHandleUnit asks GetInkCommand for the command of a word that stays ink.
 */
#include "recognition/framework/BasicRecognizers.h"

#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/RealClock.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeDomains.h"
#include "recognition/framework/StrokeQueue.h"
#include "recognition/framework/UnitPublic.h"
#include "views/core/RootView.h"

// Bit 0x01 lets the memory error count be cleared, 0x04 turns on the ink word warning and 0x08
// makes its argument true instead of nil.
unsigned long gRecInkNotifyFlags = 0;
unsigned long gLastInkWordWarning = 0;
unsigned long gRecMemErrCount = 0;
void (*gSetWordInfoFlagsHook)(const RefVar& wordInfo, long flags) = nullptr;

namespace basic_recognizers_cpp {
namespace {

constexpr unsigned long kGestureWindow = 255;  // ticks after a pen-up in which a stroke may follow
constexpr long kScrubAfterInkTicks = 30;       // ticks
constexpr long kScrubSettle = 20;              // ticks

TUnitPublic* Face(PUnitPublic* unit) {
  return static_cast<TUnitPublic*>(unit);
}

// A gesture may still be coming: another unclaimed stroke unit waits, or stroke central has a stroke
// queued soon after the pen-up of the unit's first stroke.
bool MoreStrokesComing(TUnit* unit) {
  if (gController == nullptr) return false;
  TUnit* stroke = gController->GetIndexedStroke(unit->fFirstStroke);
  TUnitList* pieces = gController->fPieceList;
  for (long i = 0; pieces != nullptr && i < static_cast<long>(pieces->Count()); ++i) {
    TUnit* other = pieces->GetUnit(i);
    // The unit's own stroke is skipped, since otherwise a unit could be held back by itself.
    if (other != nullptr && other != stroke && other->fType == kStrokeUnitType && !other->TestFlags(kUnitClaimed))
      return true;
  }
  if (stroke != nullptr)
    if (TStroke* s = stroke->GetStroke(0))
      if (CheckStrokeQueueEvents(static_cast<unsigned long>(s->fUpTime), kGestureWindow)) return true;
  return false;
}

// A bounds frame's four integer slots; false when one is missing or not an integer.
bool ReadBounds(const RefVar& frame, Rect* r) {
  // On false r may be partly filled, because each slot is stored as it is read; use it only after
  // true.
  if (!IsFrame(frame)) return false;
  short* fields[] = {&r->top, &r->left, &r->bottom, &r->right};
  const char* names[] = {"top", "left", "bottom", "right"};
  for (int i = 0; i < 4; ++i) {
    Ref value = GetFrameSlotRef(frame.Get(), Intern(names[i]));
    if (!ISINT(value)) return false;
    *fields[i] = static_cast<short>(RINT(value));
  }
  return true;
}

template <typename T>
bool Install(TDomain* domain, unsigned long id, unsigned long command, unsigned char flags, unsigned long arbitrate,
             unsigned long services) {
  if (gRecognizerList == nullptr) return false;
  // The recognizer is owned here until AddRecognizer answers 0, so a refusal must delete it.
  auto* recognizer = new T;
  recognizer->Init(domain, id, command, flags, arbitrate);
  recognizer->InitServices(services, services);
  if (gRecognizerList->AddRecognizer(recognizer) != 0) {
    delete recognizer;
    return false;
  }
  return true;
}

}  // namespace
}  // namespace basic_recognizers_cpp

using namespace basic_recognizers_cpp;

unsigned long TClickRecognizer::HandleUnit(PUnitPublic* unit) {
  unsigned long command = Command();
  TView* view = Face(unit)->FindView(ServicesEnabled());
  // The shift comes before the tests below, so a refused click still counts as the last one when
  // TEventRecognizer compares views.
  gRecognition.fPreviousClickView = gRecognition.fLastClickView;
  gRecognition.fLastClickView = view;
  if (!OtherViewInUse(view) && gRecognition.fIgnoreClicksUntil == 0) return command;
  if (ClicksOnlyArea(Face(unit)->fUnit)) gRecognition.fClickSwallowed = 1;
  return 0;
}

unsigned long TEventRecognizer::ID() {
  return kClickEventUnitType;
}

unsigned long TEventRecognizer::HandleUnit(PUnitPublic* unit) {
  TUnit* u = Face(unit)->fUnit;
  if (MoreStrokesComing(u)) return 0;
  auto* events = dynamic_cast<TClickEventUnit*>(u);
  // A unit of another class gets -1 and falls to the default, giving no command. Codes 3 and 5
  // need both clicks in one view: code 3 after clicks in two different views returns 0.
  long code = events != nullptr ? events->Event() : -1;
  bool sameView = gRecognition.fPreviousClickView == gRecognition.fLastClickView;
  switch (code) {
    case 2:
      return 49;
    case 3:
      return sameView ? 50 : 0;
    case 4:
      return 52;
    case 5:
      return sameView ? 55 : 0;
    default:
      return 0;
  }
}

unsigned long TScrubRecognizer::HandleUnit(PUnitPublic* unit) {
  TUnitPublic* face = Face(unit);
  TUnit* u = face->fUnit;
  TStroke* stroke = u->GetStroke(0);
  // A stroke begun too soon after the one before it is no gesture: with that pen-up at tick 1000,
  // a pen-down at 1030 is refused and one at 1031 goes on.
  if (stroke != nullptr && gRecognition.fLastUnit != 0 &&
      stroke->fDownTime <= stroke->fPreviousUpTime + kScrubAfterInkTicks)
    return 0;
  auto* si = dynamic_cast<TSIUnit*>(u);
  long label = si != nullptr && si->InterpretationCount() > 0 ? si->GetLabel(0) : kNoLabel;
  // Let the pen settle: a stroke that follows within 20 ticks makes this part of a larger gesture.
  if (stroke != nullptr) {
    // With the pen up at tick 500 and the time now 508, due is 520 and the wait is 12 ticks.
    long due = stroke->fUpTime + kScrubSettle;
    long now = static_cast<long>(GetTicks());
    if (due > now) Wait(static_cast<unsigned long>(due - now));
  }
  // Asked after the wait, so that a stroke that arrived meanwhile is seen.
  if (MoreStrokesComing(u)) return 0;
  if (face->IsTap()) return 49;
  switch (label) {
    case 1:
      return 13;
    case 2:
    case 3:
    case 5:
    case 6:
      return 15;
    case 4:
      return 16;
    default:
      return 0;
  }
}

bool InstallGestureRecognizer() {
  if (gController == nullptr) return false;
  TEdgeListDomain* domain = TEdgeListDomain::Make(gController);
  if (domain == nullptr) return false;
  gEdgeListDomain = domain;
  return Install<TScrubRecognizer>(domain, domain->fUnitType, 13, 0x02, 1, vGesturesAllowed);
}

bool InstallEventRecognizer() {
  return Install<TEventRecognizer>(nullptr, kClickEventUnitType, 49, 0x0A, 0, vGesturesAllowed);
}

bool InstallStrokeRecognizer() {
  if (gController == nullptr) return false;
  TStrokeDomain* domain = TStrokeDomain::Make(gController);
  if (domain == nullptr) return false;
  gStrokeDomain = domain;
  return Install<TRecognizer>(domain, domain->fUnitType, 12, 0x0A, 1, vStrokesAllowed);
}

bool InstallClickRecognizer() {
  return Install<TClickRecognizer>(nullptr, kClickUnitType, 11, 0x0A, 2, vClickable);
}

unsigned long GetInkCommand(const RefVar& wordInfo) {
  if (!IsFrame(wordInfo)) return 0;
  RefVar strokes(GetFrameSlotRef(wordInfo.Get(), Intern("strokes")));
  if (!IsFrame(strokes)) return 0;
  RefVar bounds(GetFrameSlotRef(strokes.Get(), Intern("bounds")));
  Rect r;
  if (!ReadBounds(bounds, &r) || gRootView == nullptr) return 0;
  // Point takes the vertical value first: top 10, left 40, bottom 30 and right 100 give 20 down
  // and 70 across.
  Point center{static_cast<short>((r.top + r.bottom) / 2), static_cast<short>((r.left + r.right) / 2)};
  TView* view = gRootView->FindView(center, vAnythingAllowed);
  if (view == nullptr) return 0;
  RefVar config(BuildRecConfig(view, view->viewFlags & 0x1FFFF00));
  // A configuration that is no frame counts like a nil slot, and the answer is then 21.
  Ref ink = IsFrame(config) ? GetFrameSlotRef(config.Get(), Intern("doInkWordRecognition")) : NILREF;
  return ISNIL(ink) ? 21 : 24;
}

unsigned long WordRecognizerHandleUnit(TRecognizer* recognizer, TUnitPublic* unit) {
  unsigned long command = recognizer->Command();
  unit->SetWordBase();
  if (unit->IsTap()) {
    command = 49;
  } else if (recognizer->UnitConfidence(unit) == 2) {
    RefVar info(unit->WordInfo());
    if (gSetWordInfoFlagsHook != nullptr) gSetWordInfoFlagsHook(info, 8);
    command = GetInkCommand(info);
    // Dividing by 1440 gives a day number. The day is noted below even when no script function of
    // that name exists, so the lookup is not repeated until the next day.
    unsigned long today = RealClock() / 1440;
    if ((gRecInkNotifyFlags & 0x04) != 0 && today > gLastInkWordWarning) {
      RefVar argument((gRecInkNotifyFlags & 0x08) != 0 ? TRUEREF : NILREF);
      RefVar name(Intern("RecognitionInkWordWarning"));
      if (NOTNIL(VSGetGlobalFn(name))) VSCallGlobalFn(name, argument);
      gLastInkWordWarning = today;
    }
  }
  if (gRecMemErrCount != 0 && (gRecInkNotifyFlags & 0x01) != 0) {
    // A preference that is no integer counts as day 0. The count is cleared when the noted day is
    // today and kept otherwise.
    Ref last = GetPreference(RefVar(Intern("lastRecMemWarning")));
    long day = ISINT(last) ? RINT(last) : 0;
    if (day == static_cast<long>(RealClock() / 1440)) gRecMemErrCount = 0;
  }
  return command;
}
