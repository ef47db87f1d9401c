// The display start-up of the command-line program and of an embedding host: graphics with the host
// screen driver, the script globals and functions that the views need, and the view system, all on
// the calling thread with no kernel tasks. Everything afterwards is driven by script calls.
#pragma once

class THostScreenDriver;

// The driver's resolution in dots per inch.
constexpr long kHostDisplayResolution = 100;
// How far the simulated clock moves when the views start: 60 seconds.
constexpr unsigned long kViewStartClockAdvance = 221184000;

// Graphics and a new host screen driver configured with width, height and depth (the driver keeps the
// smaller side as its width and flags a landscape screen) and bound as the screen. A driver of an
// earlier start is released once the new one is bound. Null, and nothing changed, when the driver
// refuses the size or depth (sides 1 to 32767; depth 1, 2, 4 or 8).
THostScreenDriver* HostStartDisplay(long width, long height, long depth);
// `HostStartDisplay`, then the view toolbox, the view system with the built-in root template, the
// system marked alive, stroke building and the host tablet, and the clock moved on by a minute. Null
// when the display did not start.
THostScreenDriver* HostStartViews(long width, long height, long depth);
// Fonts, the text natives, the host natives, and in `vars` (each only where it is not set yet):
// `vars` and `functions`, the font families, the user's configuration, the locales, `displayParams`;
// the system soup on the first store; then the host view functions.
void HostInitViewToolbox();
// The current host screen driver; null before any start.
THostScreenDriver* HostDisplay();
// Stops stroke building and the host tablet, and unbinds and releases the driver and the screen's
// frame buffer (for tests and an embedding host that stops the display); the view system must be shut
// down first.
void HostReleaseDisplay();
