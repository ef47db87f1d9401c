// The debugging functions for scripts: a view's dump with its blinking, and the switches of slow and
// outlined drawing.
#pragma once

#include "objects/Objects.h"

// Times a dumped view blinks, and the ticks it stays on and off.
constexpr long kDumpBlinkCount = 8;
constexpr unsigned long kDumpBlinkTicks = 5;

// `DV(view)`: the designated view's dump on the read-eval-print output, then the view blinks; without
// a view a line says so. NIL.
Ref FDV(const RefVar& rcvr, const RefVar& view);
// `ViewAutopsy(value)`: an integer becomes the slow-motion delay; anything else switches outlined
// drawing and redraws the whole screen. NIL.
Ref FViewAutopsy(const RefVar& rcvr, const RefVar& value);
