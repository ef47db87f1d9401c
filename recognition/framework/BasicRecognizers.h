// The built-in recognizers: clicks, click events (taps, double taps, presses), scrub gestures and
// strokes, and the handling that every word recognizer shares.
#pragma once

#include "recognition/framework/Recognizers.h"

class TUnitPublic;

class TClickRecognizer : public TRecognizer {
 public:
  unsigned long HandleUnit(PUnitPublic* unit) override;
};

class TEventRecognizer : public TRecognizer {
 public:
  unsigned long ID() override;
  unsigned long HandleUnit(PUnitPublic* unit) override;
};

class TScrubRecognizer : public TRecognizer {
 public:
  unsigned long HandleUnit(PUnitPublic* unit) override;
};

// Each makes its recognizer (with its domain on the controller where it has one) and appends it to
// the manager's list; false when it cannot be made or added (nothing is installed then).
bool InstallGestureRecognizer();
bool InstallEventRecognizer();
bool InstallStrokeRecognizer();
bool InstallClickRecognizer();

// The command for a word written as ink: 24 when the view under the word's strokes asks for ink
// words, 21 when it does not, 0 without strokes or a view.
unsigned long GetInkCommand(const RefVar& wordInfo);
unsigned long WordRecognizerHandleUnit(TRecognizer* recognizer, TUnitPublic* unit);

// The ink-word notification settings and state.
extern unsigned long gRecInkNotifyFlags;
extern unsigned long gLastInkWordWarning;
extern unsigned long gRecMemErrCount;
// Sets flags in a word info frame; null until word information is installed.
extern void (*gSetWordInfoFlagsHook)(const RefVar& wordInfo, long flags);
