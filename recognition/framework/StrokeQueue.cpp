// The stroke queue and the stroke builder, with the tap classification that runs as points arrive.
#include "recognition/framework/StrokeQueue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/Blitter.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"

#include "recognition/framework/HostTablet.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/framework/Units.h"

// Builds strokes from tablet points and keeps them in a ring of slots. `StrokeTime` drains the
// tablet through `RealStrokeTime`, which appends points to the stroke at the head, classifies it
// as it grows and opens a new head slot at pen-up; the changed strokes are then inked. `StrokeGet`
// hands strokes out from the tail but leaves them in their slots, so a slot frees up only when its
// stroke is unbuffered, cleared or removed as too old. `RealStrokeInit` must run first, because it
// installs the hooks, makes the first stroke and scales the distances. The tap tests compare each
// stroke with the state of the one before it.
long gHiliteDistance = 4;
// Whole pixels, like the two distances around it. These initial values hold for 72 dpi;
// `SetupDistances` rescales them.
long gMaxTapSize = 6;
long gDoubleTapDistance = 6;
// In ticks, from the pen-up of a tap to the next pen-down. `SetupDistances` leaves it alone, since
// time does not depend on the screen.
long gDoubleTapInterval = 27;
// Ticks per sample in 16.16, used to estimate how long an unfinished stroke has lasted.
Fixed gSamplesToTicks = kFixedOne;
Fixed useStylus = kFixedOne;
FPoint gTabScale{8 * kFixedOne, 8 * kFixedOne};
bool (*gScreenResolutionHook)(long* horizontal, long* vertical) = nullptr;

StrokeHiliteState gPreviousHiliteState{};
StrokeHiliteState gCurrentHiliteState{};

namespace stroke_queue_cpp {

TStroke* gStrokeSlots[kStrokeQueueSize] = {};
// The head is the slot being written and the tail is the slot `StrokeGet` looks at first. Both
// wrap around the ring, so the head may have the smaller index.
uint16_t gStrokeHead = 0;
uint16_t gStrokeTail = 0;
// False while the head has no stroke to write to. Incoming points are then dropped until a pen-up
// lets `StrokeNext` try again.
bool gStrokeCurrentValid = false;
bool gStrokePenDown = false;

uint16_t NextIndex(uint16_t index) {
  return static_cast<uint16_t>((index + 1) % kStrokeQueueSize);
}

Fixed Pixels(long pixels) {
  return static_cast<Fixed>(pixels * kFixedOne);
}

bool HasSamples(const TStroke* stroke) {
  return stroke != nullptr && stroke->Count() > 0;
}

bool HandedOut(const TStroke* stroke) {
  return stroke->TestFlags(kStrokeHandedOut);
}

void SetClick(TStroke* stroke, StrokeHiliteState* state, long code, long result) {
  stroke->fClickEventCode = code;
  state->result = result;
}

void LastPoint(TStroke* stroke, FPoint* point) {
  stroke->GetFPoint(static_cast<long>(stroke->Count()) - 1, point);
}

// Whether a queued stroke qualifies for removal: nobody took it, it has samples, it is done and it
// went up before the limit.
bool Egregious(const TStroke* stroke, long limit) {
  return stroke != nullptr && !HandedOut(stroke) && HasSamples(stroke) && stroke->Done() &&
         stroke->fUpTime < limit;
}

// Empties the slot but moves neither head nor tail; the caller must do that. The stroke's bounds
// go into the area before it is disposed, because they are gone afterwards.
void Remove(uint16_t index, FRect* area, bool* first) {
  TStroke* stroke = gStrokeSlots[index];
  AddRect(&stroke->fBounds, area, *first ? 1 : 0);
  *first = false;
  stroke->UnsetFlags(kStrokeInQueue);
  stroke->Dispose();
  gStrokeSlots[index] = nullptr;
}

}  // namespace stroke_queue_cpp

using stroke_queue_cpp::gStrokeCurrentValid;
using stroke_queue_cpp::gStrokeHead;
using stroke_queue_cpp::gStrokePenDown;
using stroke_queue_cpp::gStrokeSlots;
using stroke_queue_cpp::gStrokeTail;

// ----- Tap classification -----

void InitHiliteGlobals(StrokeHiliteState* state) {
  state->result = kHiliteUndecided;
  state->sizeExceeded = 1;
  state->reasons = 3;
  state->downTime = 0;
  gPreviousHiliteState.upTime = 0;
}

void InitHiliteState(TStroke* stroke, StrokeHiliteState* previous, StrokeHiliteState* current) {
  // A previous stroke that ended undecided is neither a tap nor ordinary writing, so its state is
  // reset and cannot influence this one.
  if (previous->result == kHiliteUndecided && previous->reasons != 3) {
    previous->sizeExceeded = 1;
    previous->reasons = 3;
    previous->downTime = 0;
    previous->upTime = 0;
  }
  current->downTime = stroke->fDownTime;
  current->upTime = 0;
  stroke->GetFPoint(0, &current->point);
  // Counts the readings already ruled out, one each for `sizeExceeded`, `hiliteMoved` and
  // `noDoubleTap`. At 3 nothing but an ordinary stroke is left, so a flag and this count must
  // change together.
  current->reasons = 0;
  current->samples = 1;
  current->result = kHiliteUndecided;
  long gap = current->downTime - previous->upTime;
  if (previous->result != kHiliteTap) {
    current->noDoubleTap = 1;
    current->reasons = 1;
    // A stroke begun soon after ordinary writing counts as more writing. All three readings are
    // ruled out at once, so the first `CheckHiliteState` call makes even a quick dot an ordinary
    // stroke instead of a tap.
    if (previous->result == kHiliteOrdinary && gap < kWritingGapTicks) {
      current->sizeExceeded = 1;
      current->hiliteMoved = 1;
      current->reasons = 3;
      return;
    }
  } else if (gap >= gDoubleTapInterval) {
    // With the interval at 27, a pen-down 26 ticks after the tap can still become a double tap,
    // while one at 27 cannot.
    current->noDoubleTap = 1;
    current->reasons = 1;
  } else {
    current->noDoubleTap = 0;
  }
  current->sizeExceeded = 0;
  current->hiliteMoved = 0;
}

// Returns true only when a press-and-hold or a press near the previous tap has just been
// recognized. Taps and ordinary strokes return false and are read from the state or the stroke's
// click code. Once a result is set, later calls update only the up time and the sample count.
bool CheckHiliteState(TStroke* stroke, StrokeHiliteState* previous, StrokeHiliteState* current,
                      unsigned char final) {
  using stroke_queue_cpp::Pixels;
  using stroke_queue_cpp::SetClick;
  current->upTime = stroke->fUpTime;
  ++current->samples;
  if (current->result != kHiliteUndecided) return false;
  FPoint last;
  stroke_queue_cpp::LastPoint(stroke, &last);
  Fixed d = CheapDistPoint(&current->point, &last);
  if (current->hiliteMoved == 0) {
    // Two ways to hold: more than 90 samples within twice the distance, or more than 45 within the
    // distance itself. With a distance of 6 pixels, a pen resting 8 pixels from its start needs 91
    // samples, and one resting 3 pixels away needs 46.
    if (d < 2 * Pixels(gHiliteDistance) &&
        (current->samples > 90 || (current->samples > 45 && d < Pixels(gHiliteDistance)))) {
      SetClick(stroke, current, kClickPressAndHold, kHilitePressAndHold);
      return true;
    }
    if (d >= 2 * Pixels(gHiliteDistance)) {
      // This stays set, so a pen that wanders off and comes back can no longer become a hold.
      current->hiliteMoved = 1;
      ++current->reasons;
    }
  }
  if (current->sizeExceeded == 0 || current->noDoubleTap == 0) {
    // Both limits must hold: within the tap size and under 11 ticks. Before pen-up the up time is
    // an estimate from the sample count; the final call uses the tablet's own time.
    if (d <= Pixels(gMaxTapSize) && current->upTime - current->downTime < 11) {
      if (final == 0) {
        if (current->reasons == 3) SetClick(stroke, current, kClickStroke, kHiliteOrdinary);
        return false;
      }
      FPoint first{};
      stroke->GetFPoint(0, &first);
      // The tap's position becomes the middle between its first and last points, and the next
      // stroke's double-tap test measures from there.
      GetMidPoint(&first, &last, &current->point);
      if (current->noDoubleTap == 0 &&
          CheapDistPoint(&current->point, &previous->point) < Pixels(gDoubleTapDistance)) {
        SetClick(stroke, current, kClickDoubleTap, kHiliteDoubleTap);
      } else {
        SetClick(stroke, current, kClickTap, kHiliteTap);
      }
      return false;
    }
    if (current->sizeExceeded == 0) {
      current->sizeExceeded = 1;
      ++current->reasons;
    }
    if (current->noDoubleTap == 0) {
      current->noDoubleTap = 1;
      ++current->reasons;
      // The pen came down near a recent tap but stayed too long or moved too far for a second tap.
      // This is reported while the pen is still down; at the final call it is no longer
      // considered.
      if (final == 0 && stroke->fClickEventCode == kClickUndecided &&
          CheapDistPoint(&current->point, &previous->point) < Pixels(gDoubleTapDistance)) {
        SetClick(stroke, current, kClickNearPreviousTap, kHilitePressNear);
        return true;
      }
    }
  }
  if (current->reasons == 3) SetClick(stroke, current, kClickStroke, kHiliteOrdinary);
  return false;
}

// ----- The queue -----

void StrokeInit() {
  RealStrokeInit();
}

namespace stroke_queue_cpp {

long StrokeTimeStep() {
  return StrokeTime() ? 1 : 0;
}

// Something overwrote the screen's pixels in rect: the queued strokes whose ink was there are drawn
// again at their next inking.
void ForgetCoveredInk(const Rect* rect) {
  for (TStroke* stroke : gStrokeSlots) {
    if (stroke == nullptr || stroke->fInked.count == 0) continue;
    Rect common;
    if (SectRect(&stroke->fInked.area, rect, &common)) stroke->fInked = SStrokeInked{};
  }
}

}  // namespace stroke_queue_cpp

void RealStrokeInit() {
  gStrokeTimeHook = stroke_queue_cpp::StrokeTimeStep;
  gScreenCoveredHook = stroke_queue_cpp::ForgetCoveredInk;
  // Old pointers are dropped without disposal, and this must come before `StrokeReInit`, whose
  // clearing disposes every slot that is not null. To empty a queue in use, call `StrokeReInit`
  // alone.
  for (auto& slot : gStrokeSlots)
    slot = nullptr;
  StrokeReInit();
  InitHiliteGlobals(&gPreviousHiliteState);
  SetupDistances();
}

void StrokeReInit() {
  ClearStrokeBuf();
  gStrokeHead = 0;
  gStrokeTail = 0;
  gStrokePenDown = false;
  gStrokeSlots[0] = TStroke::Make(0);
  gStrokeCurrentValid = gStrokeSlots[0] != nullptr;
  if (gStrokeSlots[0] != nullptr) {
    gStrokeSlots[0]->Lock();
    gStrokeSlots[0]->SetFlags(kStrokeInQueue);
  }
  xTabInit();
  if (useStylus >= kFixedOne) xTabOn();
  gTabScale = FPoint{8 * kFixedOne, 8 * kFixedOne};
}

void SetupDistances() {
  long horizontal = 0;
  long vertical = 0;
  // Used when there is no hook or it answers false. The factor is then 100 / 72 = 1.39, which
  // gives a hilite distance of 6 and tap distances of 8 pixels.
  double dpi = 100;
  if (gScreenResolutionHook != nullptr && gScreenResolutionHook(&horizontal, &vertical)) {
    dpi = (static_cast<double>(horizontal) + static_cast<double>(vertical)) / 2;
  }
  double f = dpi / 72;
  gHiliteDistance = std::lround(4 * f);
  gMaxTapSize = std::lround(6 * f);
  gDoubleTapDistance = std::lround(6 * f);
  unsigned long period = GetSampleRate();
  // The sample rate arrives as a period, so a larger value means fewer samples. A period of 30720
  // gives 120 samples per second, hence half a tick per sample, 0x8000 in 16.16. A period of zero
  // falls back to one tick per sample.
  double samplesPerSecond = period == 0 ? 0 : 3686400.0 / static_cast<double>(period);
  gSamplesToTicks =
      samplesPerSecond == 0 ? kFixedOne : static_cast<Fixed>(std::lround(60 / samplesPerSecond * kFixedOne));
}

void ClearStrokeBuf() {
  for (auto& slot : gStrokeSlots) {
    if (slot != nullptr) {
      slot->UnsetFlags(kStrokeInQueue);
      slot->Dispose();
    }
    slot = nullptr;
  }
}

bool StrokeNext() {
  uint16_t next = stroke_queue_cpp::NextIndex(gStrokeHead);
  // The ring is full when the slot after the head is taken, even by a stroke already handed out.
  // The head then stays where it is and nothing is overwritten.
  if (gStrokeSlots[next] != nullptr) {
    gStrokeCurrentValid = false;
    return false;
  }
  TStroke* stroke = TStroke::Make(0);
  if (stroke == nullptr) {
    gStrokeCurrentValid = false;
    return false;
  }
  stroke->Lock();
  stroke->SetFlags(kStrokeInQueue);
  gStrokeSlots[next] = stroke;
  gStrokeHead = next;
  gStrokeCurrentValid = true;
  return true;
}

TStroke* StrokeGet() {
  StrokeTime();
  TStroke* stroke = gStrokeSlots[gStrokeTail];
  // The tail rests on the stroke last handed out and moves on at the next call, by one slot at
  // most and never past the head.
  if (stroke == nullptr || stroke_queue_cpp::HandedOut(stroke)) {
    if (gStrokeTail == gStrokeHead) return nullptr;
    gStrokeTail = stroke_queue_cpp::NextIndex(gStrokeTail);
    stroke = gStrokeSlots[gStrokeTail];
  }
  // There is no test for a finished stroke, so the caller may receive one that is still being
  // written.
  if (!stroke_queue_cpp::HasSamples(stroke) || stroke_queue_cpp::HandedOut(stroke)) return nullptr;
  stroke->SetFlags(kStrokeHandedOut);
  if (gDefaultInk == 0) stroke->SetFlags(kStrokeInkOff);
  return stroke;
}

bool StrokeTime() {
  // With an inker task present this function neither reads points nor inks.
  if (gInkerTask != nullptr) return false;
  // No inker annotates the samples: its index follows the writer.
  while (!InkerBufferEmpty())
    IncInkerIndex(1);
  uint16_t before = gStrokeHead;
  bool any = false;
  while (RealStrokeTime() != 0)
    any = true;
  // A pen-up in the loop moves the head, so both the stroke that was current before and the one
  // current now are inked.
  InkStroke(gStrokeSlots[before]);
  if (gStrokeHead != before) InkStroke(gStrokeSlots[gStrokeHead]);
  return any;
}

// Returns 0 when the tablet has no more points, 2 when the pen goes down with no stroke to hold
// its points, and 1 after a first point, a pen-up or a press recognized in mid-stroke. Other
// points are consumed without returning.
long RealStrokeTime() {
  for (;;) {
    TabPt point;
    if (!xGetTabPt(&point)) return 0;
    // The head's stroke may have been taken out of the queue while the pen was down; the rest of
    // its points must not reach an empty slot.
    if (gStrokeCurrentValid && gStrokeSlots[gStrokeHead] == nullptr) gStrokeCurrentValid = false;
    if (point.x == kEndOfStroke) {
      gStrokePenDown = false;
      unsigned long upTime = xGetUpTime();
      if (!gStrokeCurrentValid) {
        StrokeNext();
        continue;
      }
      TStroke* stroke = gStrokeSlots[gStrokeHead];
      stroke->fUpTime = static_cast<long>(upTime);
      CheckHiliteState(stroke, &gPreviousHiliteState, &gCurrentHiliteState, 1);
      // The finished stroke becomes the previous one, for the double-tap and writing-gap tests of
      // the next pen-down.
      gPreviousHiliteState = gCurrentHiliteState;
      gPreviousHiliteState.upTime = stroke->fUpTime;
      if (stroke->Count() == 0) {
        std::printf("<<<<nopointstroke\r");
        std::fflush(stdout);
        stroke->EndStroke();
      } else {
        StrokeNext();
        stroke->EndStroke();
      }
      return 1;
    }
    if (!gStrokeCurrentValid) {
      if (!gStrokePenDown) {
        xGetDownTime();
        gStrokePenDown = true;
        return 2;
      }
      continue;
    }
    TStroke* stroke = gStrokeSlots[gStrokeHead];
    bool first = !gStrokePenDown;
    gStrokePenDown = true;
    stroke->AddPoint(&point);
    if (!first) {
      // At half a tick per sample, 10 samples give 5 ticks, so the up time is the down time plus
      // 5. The 0x8000 rounds to the nearest tick.
      long ticks = FixedMultiply(static_cast<Fixed>(stroke->Count() * kFixedOne), gSamplesToTicks);
      stroke->fUpTime = stroke->fDownTime + ((ticks + 0x8000) >> 16);
      if (CheckHiliteState(stroke, &gPreviousHiliteState, &gCurrentHiliteState, 0)) return 1;
    } else {
      stroke->fDownTime = static_cast<long>(xGetDownTime());
      stroke->UnsetFlags(kStrokePenTipMask);
      stroke->SetFlags(static_cast<unsigned long>(gLastPenTip) << kStrokePenTipShift);
      // Must follow `AddPoint` and the setting of the down time, since it reads both the first
      // point and that time from the stroke.
      InitHiliteState(stroke, &gPreviousHiliteState, &gCurrentHiliteState);
      return 1;
    }
  }
}

namespace stroke_queue_cpp {

// The scratch map the stroke being written is drawn into before it goes to the screen: 1 bit deep,
// rows padded to 32 bits, as large as the screen; made again when the screen's size changes.
struct InkScratch {
  PixelMap map{};
  std::vector<uint32_t> bits;
  long width = 0;
  long height = 0;
};

PixelMap* ScratchMap() {
  static InkScratch scratch;
  if (screenWidth <= 0 || screenHeight <= 0) return nullptr;
  if (scratch.width != screenWidth || scratch.height != screenHeight) {
    // Rounded up to whole 32-bit words: a width of 320 needs 10 words, or 40 bytes a row, and 321
    // needs 11.
    long words = (screenWidth + 31) / 32;
    scratch.bits.assign(static_cast<size_t>(words * screenHeight), 0);
    scratch.width = screenWidth;
    scratch.height = screenHeight;
    scratch.map.rowBytes = static_cast<int16_t>(words * 4);
    SetRect(&scratch.map.bounds, 0, 0, screenWidth, screenHeight);
    scratch.map.pixMapFlags = kPixMapPointerStorage | 1;
    scratch.map.deviceRes = Point{72, 72};
    scratch.map.grayTable = nullptr;
  }
  scratch.map.baseAddr = scratch.bits.data();
  return &scratch.map;
}

void ClearScratchRows(PixelMap* map, const Rect& drawn) {
  // Ink may reach beyond the screen, so the rows are clamped to the map before memory is cleared.
  // Whole rows are cleared, whatever the width of the ink.
  long top = std::max<long>(drawn.top, 0);
  long bottom = std::min<long>(drawn.bottom, map->bounds.bottom);
  if (bottom <= top) return;
  auto* base = static_cast<char*>(map->baseAddr);
  std::memset(base + top * map->rowBytes, 0, static_cast<size_t>((bottom - top) * map->rowBytes));
}

// The nearest whole pixel, halves up.
int16_t PixelOf(Fixed value) {
  return static_cast<int16_t>((value + 0x8000) >> 16);
}

}  // namespace stroke_queue_cpp

void InkStroke(TStroke* stroke) {
  if (stroke == nullptr || stroke->Count() == 0 || stroke->TestFlags(kStrokeInkOff)) return;
  PixelMap* map = stroke_queue_cpp::ScratchMap();
  if (map == nullptr || !AcquireStroke(stroke)) return;
  int16_t tip = static_cast<int16_t>((stroke->Flags() & kStrokePenTipMask) >> kStrokePenTipShift);
  // Nothing was added since the last inking and the pen is the same, so the ink on the screen
  // still stands. `ForgetCoveredInk` resets the recorded count to 0, which fails this test and
  // forces a redraw.
  if (stroke->fInked.count == stroke->Count() && stroke->fInked.pen == tip) {
    ReleaseStroke();
    return;
  }
  stroke->Lock();
  Point pen{tip, tip};
  Rect area{0, 0, 0, 0};
  bool any = false;
  FPoint point{};
  stroke->GetFPoint(0, &point);
  Point previous{stroke_queue_cpp::PixelOf(point.y), stroke_queue_cpp::PixelOf(point.x)};
  for (long i = 1; i < static_cast<long>(stroke->Count()); ++i) {
    stroke->GetFPoint(i, &point);
    Point here{stroke_queue_cpp::PixelOf(point.y), stroke_queue_cpp::PixelOf(point.x)};
    // Samples that round to the same pixel add no line. A stroke that never leaves its first pixel
    // therefore draws nothing here.
    if (here.v == previous.v && here.h == previous.h) continue;
    Rect touched;
    InkerLine(previous, here, &touched, pen, map);
    if (!EmptyRect(&touched)) {
      if (any) {
        UnionRect(&area, &touched, &area);
      } else {
        area = touched;
      }
      any = true;
    }
    previous = here;
  }
  stroke->Unlock();
  ReleaseStroke();
  // Recorded before the blit: a screen update that covers the ink after this point forgets it again.
  stroke->fInked = SStrokeInked{stroke->Count(), tip, any ? area : Rect{0, 0, 0, 0}};
  if (!any) return;
  Rect source = area;
  Rect destination = area;
  BlitToScreens(map, &source, &destination, kModeOr);
  // The map is shared by all strokes, so ink left in it would be blitted along with the next
  // stroke that covers the same area.
  stroke_queue_cpp::ClearScratchRows(map, area);
}

void StrokeUpdate(FRect* area) {
  for (TStroke* stroke : gStrokeSlots) {
    if (!stroke_queue_cpp::HasSamples(stroke)) continue;
    FRect overlap;
    // Only strokes flagged as drawn after completion are limited to the area; the others are drawn
    // wherever they lie.
    if (!stroke->TestFlags(kStrokeDrawnAfterDone) || SectRectangle(&overlap, &stroke->fBounds, area))
      stroke->Draw();
  }
}

// Takes the stroke out of its slot without disposing it. If it was the head, `RealStrokeTime`
// finds the empty slot and stops writing.
void UnbufferStroke(TStroke* stroke) {
  for (auto& slot : gStrokeSlots) {
    if (slot != stroke) continue;
    // Out of the queue no covering reaches its record any more.
    stroke->fInked = SStrokeInked{};
    slot = nullptr;
  }
}

bool CheckStrokeQueueEvents(unsigned long time, long window) {
  return ScanStrokeQueueEvents(time, window, 0);
}

bool ScanStrokeQueueEvents(unsigned long time, long window, unsigned char all) {
  for (TStroke* stroke : gStrokeSlots) {
    if (!stroke_queue_cpp::HasSamples(stroke)) continue;
    if (all == 0 && stroke_queue_cpp::HandedOut(stroke)) continue;
    auto down = static_cast<unsigned long>(stroke->fDownTime);
    // Both ends are excluded: for time 100 and window 20, pen-downs from 101 to 119 count.
    if (down > time && down < time + static_cast<unsigned long>(window)) return true;
  }
  return false;
}

bool AbandonedStroke(TStroke* stroke, unsigned long time) {
  if (stroke == nullptr || stroke_queue_cpp::HandedOut(stroke) || !stroke_queue_cpp::HasSamples(stroke))
    return false;
  return stroke->Done() && static_cast<unsigned long>(stroke->fUpTime) < time;
}

// The area is written only when something is removed, so it has meaning only if the result is
// true.
bool NukeEgregiousStrokes(FRect* area) {
  long limit = static_cast<long>(GetTicks() - kEgregiousStrokeTicks);
  bool first = true;
  bool removed = false;
  uint16_t originalTail = gStrokeTail;
  uint16_t index = gStrokeTail;
  for (;;) {
    if (!stroke_queue_cpp::Egregious(gStrokeSlots[index], limit)) break;
    stroke_queue_cpp::Remove(index, area, &first);
    removed = true;
    // The tail follows onto the emptied slot, and `StrokeGet` steps on from there.
    gStrokeTail = index;
    if (index == gStrokeHead) {
      // The head's own stroke was removed, so a new one is needed for the next points.
      StrokeNext();
      break;
    }
    index = stroke_queue_cpp::NextIndex(index);
  }
  // The first loop stops at the first stroke that must stay. This one covers the slots behind the
  // original tail, and uses the head as it is now, possibly moved by `StrokeNext`.
  for (uint16_t i = stroke_queue_cpp::NextIndex(gStrokeHead); i != originalTail;
       i = stroke_queue_cpp::NextIndex(i)) {
    if (!stroke_queue_cpp::Egregious(gStrokeSlots[i], limit)) continue;
    stroke_queue_cpp::Remove(i, area, &first);
    removed = true;
  }
  return removed;
}

TStroke* StrokeQueueSlot(unsigned long index) {
  return index < kStrokeQueueSize ? gStrokeSlots[index] : nullptr;
}

unsigned long StrokeQueueHead() {
  return gStrokeHead;
}

unsigned long StrokeQueueTail() {
  return gStrokeTail;
}

bool StrokeQueueCurrentValid() {
  return gStrokeCurrentValid;
}

bool StrokeQueuePenDown() {
  return gStrokePenDown;
}

// Looks at every slot and, like `StrokeGet`, also counts a stroke still being written.
bool StrokeQueueWaiting() {
  for (TStroke* stroke : gStrokeSlots) {
    if (stroke_queue_cpp::HasSamples(stroke) && !stroke_queue_cpp::HandedOut(stroke)) return true;
  }
  return false;
}
