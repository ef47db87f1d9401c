// What the kernel uses of the graphics: the display's description for the system gestalt. The hook is
// null until the graphics install it; the kernel never reaches the graphics otherwise.
#pragma once

#include <cstdint>

// The display as the graphics describe it to the gestalt.
struct SGestaltDisplayInfo {
  uint16_t fWidth = 0;   // pixels
  uint16_t fHeight = 0;  // pixels
  uint8_t fDepth = 0;    // bits per pixel
};

// What `gGestaltGrafInfo` is asked to fill: the display's description (an `SGestaltDisplayInfo`), or
// the graphics' own gestalt word (an unsigned long).
constexpr unsigned long kGestaltGrafDisplay = 0;
constexpr unsigned long kGestaltGrafWord = 1;
extern void (*gGestaltGrafInfo)(unsigned long which, void* info);

// The graphics' four words of the system gestalt (words 5, 6, 8 and 9 of selector 0x1000003): the
// display's width and height, the graphics' word and the display's depth; all 0 while no hook is
// installed.
struct SGestaltGraphicsWords {
  unsigned long fWidth = 0;
  unsigned long fHeight = 0;
  unsigned long fGrafWord = 0;
  unsigned long fDepth = 0;
};
SGestaltGraphicsWords GestaltGraphicsWords();
