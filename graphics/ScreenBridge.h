// The screen bridge: binds graphics to one screen driver, builds the screen pixel map and its frame
// buffer, and brings what primitives draw into the screen's pixels to the driver. Only the direct mode
// exists here (one thread, two counters in place of the screen semaphores): the task mode and the
// drawing-sequence brackets come with the screen update task.
#pragma once

#include "graphics/ScreenDriver.h"

extern TScreenDriver* gTheScreen;
extern long screenWidth;
extern long screenHeight;
extern Rect gScreenDirtyRect;     // screen pixel coordinates; empty when nothing is pending
extern long gScreenDrawingDepth;  // open brackets
extern long gLCDBlocked;          // outstanding blocks of screen updates

// Binds the made and configured driver: sets it up and powers it, builds the screen pixel map (with a
// zeroed frame buffer when it has none) and points the current port at it.
void InitScreen(TScreenDriver* driver);
// The bracket around one primitive that writes into pixelMap (null: the current port's pixels).
// Answers 1 when that is the screen.
long GfxStartDrawing(PixelMap* pixelMap, Rect* rect);
// Adds rect (in pixelMap's frame; null: nothing) to the dirty rectangle; the outermost bracket sends
// the dirty rectangle, cut to the screen, to the driver.
void GfxStopDrawing(PixelMap* pixelMap, Rect* rect);
