// The busy indicator: a 32 x 32 picture at the top centre of the screen, handed straight to the
// driver and taken away by handing the driver the frame buffer's own pixels. The frame buffer, the
// dirty rectangle and the screen lock are never touched.
#pragma once

#include "graphics/PixelMaps.h"

// Shows the indicator through `box`, a pixel map the caller prepared at the screen's depth (32 x 32,
// rowBytes 4 x depth, pointer storage): its bounds and pixels are set here.
void GfxShowBusyBox(PixelMap* box);
// Takes it away again; `box` is the pixel map last shown.
void GfxHideBusyBox(PixelMap* box);
