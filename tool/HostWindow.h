// The desktop window of `--world --window`: an SDL2 window that shows the host screen driver's shown
// pixels, each as a square of zoom x zoom window pixels, feeds the left mouse button and its motion to
// the tablet as the pen, the keyboard to the world as keys, and turns a close (or SIGINT) into a press of
// the power switch. The window runs on a thread of its own; nothing outside the tool sees SDL.
#pragma once

// The zoom of a window for a screen of that size when none is asked for.
constexpr long kDefaultWindowZoom = 2;
constexpr long kMaxWindowZoom = 16;

// How the window ended the program.
constexpr int kWindowExitNoDisplay = 2;

// Opens the window for a screen of width x height pixels, zoom times larger (0: the default), the zoom
// lowered until the window fits the desktop; installs the screen hook, the pen and the keys. Answers
// false, after saying why on standard error, when there is no display server or no window can be made.
bool HostWindowOpen(long width, long height, long zoom);
// The zoom the open window uses (0 before it is open).
long HostWindowZoom();
