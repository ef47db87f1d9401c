// The stroke queue and the stroke builder. A ring of 64 stroke slots: the head slot holds the stroke
// being built, the tail slot the one last handed out. `RealStrokeTime` reads points from the tablet
// collector into the head stroke and classifies it point by point as a tap, a double tap, a
// press-and-hold, a press near the previous tap or an ordinary stroke, so that views can answer a tap
// or a press before pen-up.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "recognition/framework/Strokes.h"

constexpr unsigned long kStrokeQueueSize = 64;
// A stroke that starts this soon (ticks) after an ordinary stroke ended is ordinary from the start.
constexpr long kWritingGapTicks = 41;
// Queued strokes that nobody took for this long (ticks) are removed.
constexpr unsigned long kEgregiousStrokeTicks = 600;

extern long gHiliteDistance;     // pixels
extern long gMaxTapSize;         // pixels
extern long gDoubleTapDistance;  // pixels
extern long gDoubleTapInterval;  // ticks
extern Fixed gSamplesToTicks;    // 16.16 ticks per tablet sample
extern Fixed useStylus;          // 16.16; at least 1.0 switches the point collector on
extern FPoint gTabScale;

// The screen resolution (dots per inch) the distances scale by; null or answering false means the
// system information is not to be had, and 100 dpi is assumed.
extern bool (*gScreenResolutionHook)(long* horizontal, long* vertical);

struct StrokeHiliteState {
  FPoint point;
  long downTime;
  long upTime;
  uint8_t sizeExceeded;
  uint8_t noDoubleTap;
  uint8_t hiliteMoved;
  uint8_t reasons;
  long samples;
  long result;
};

// Results of the hilite state.
constexpr long kHiliteUndecided = 0;
constexpr long kHiliteTap = 1;
constexpr long kHilitePressAndHold = 2;
constexpr long kHiliteDoubleTap = 3;
constexpr long kHilitePressNear = 4;
constexpr long kHiliteOrdinary = 5;

extern StrokeHiliteState gPreviousHiliteState;
extern StrokeHiliteState gCurrentHiliteState;

void InitHiliteGlobals(StrokeHiliteState* state);
void InitHiliteState(TStroke* stroke, StrokeHiliteState* previous, StrokeHiliteState* current);
bool CheckHiliteState(TStroke* stroke, StrokeHiliteState* previous, StrokeHiliteState* current,
                      unsigned char final);

void StrokeInit();
void RealStrokeInit();
void StrokeReInit();
void SetupDistances();
void ClearStrokeBuf();
bool StrokeNext();
TStroke* StrokeGet();
bool StrokeTime();
long RealStrokeTime();
// Draws the stroke being written straight to the screen, from its first sample. A stroke whose
// samples and pen are those it was last drawn with, and whose ink nothing has covered since, is not
// drawn again: drawing the same points in the same pen would set no pixel that is not set already.
void InkStroke(TStroke* stroke);
void StrokeUpdate(FRect* area);
void UnbufferStroke(TStroke* stroke);
bool CheckStrokeQueueEvents(unsigned long time, long window);
bool ScanStrokeQueueEvents(unsigned long time, long window, unsigned char all);
bool AbandonedStroke(TStroke* stroke, unsigned long time);
bool NukeEgregiousStrokes(FRect* area);

// For tests and stroke central: the queue's state.
TStroke* StrokeQueueSlot(unsigned long index);
unsigned long StrokeQueueHead();
unsigned long StrokeQueueTail();
bool StrokeQueueCurrentValid();
bool StrokeQueuePenDown();
// Whether some queued stroke has samples and has not been handed out.
bool StrokeQueueWaiting();
