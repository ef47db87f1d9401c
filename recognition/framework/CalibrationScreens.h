// What the calibration procedure shows: three screens of instructions under the system's picture, the
// crosses the pen is held on, the hint that points at each, and the darkening of a cross once the pen
// has held still on it. Drawing goes to the current port; without the ROM's pictures or font the
// screens show only what can be drawn. Nothing here throws.
#pragma once

#include "graphics/Rectangles.h"

// The targets and where the text of every screen starts, for a screen's port rectangle: T1 and T2 10
// pixels in from the top-left and bottom-right corners, T3 a quarter of the way down and three
// quarters across between them; the text from 45% of the height down.
struct CalibrationLayout {
  Point targets[3];
  long textTop;
};
CalibrationLayout LayOutCalibration(const Rect& port);

// Where a bitmap of the given bounds is drawn: the system picture moved 7 pixels right with its bottom
// edge at the text's top; the hint below and right of a target left of x = 50 (its top-left corner 14
// pixels from the target), else above and left of it (its bottom-right corner 14 pixels from it).
Rect CalibrationPictureRect(const Rect& bounds, long textTop);
Rect CalibrationHintRect(const Rect& bounds, short x, short y);
// The rectangle inverted when a cross darkens.
Rect CalibrationTargetRect(short x, short y);

// The line height of the screens' font (ascent + descent + leading); 0 without the ROM's font.
long CalibrationLineHeight();

// Erases the port and draws one screen (0 to 2): the picture and the screen's lines, line k (from 1)
// with its baseline k line heights below the text's top.
void DrawCalibrationScreen(long screen, const Rect& port, long textTop);
// The cross and its centre mark at (x, y), and the hint bitmap pointing at it.
void DrawCalibrationCross(short x, short y);
void DrawCalibrationHint(short x, short y);
void InvertCalibrationTarget(short x, short y);
