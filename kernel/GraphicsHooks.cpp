// The graphics' hook for the system gestalt and the words the gestalt reports from it.
#include "kernel/GraphicsHooks.h"

void (*gGestaltGrafInfo)(unsigned long which, void* info) = nullptr;

SGestaltGraphicsWords GestaltGraphicsWords() {
  SGestaltGraphicsWords words;
  if (gGestaltGrafInfo == nullptr) return words;
  SGestaltDisplayInfo display;
  gGestaltGrafInfo(kGestaltGrafDisplay, &display);
  words.fWidth = display.fWidth;
  words.fHeight = display.fHeight;
  words.fDepth = display.fDepth;
  gGestaltGrafInfo(kGestaltGrafWord, &words.fGrafWord);
  return words;
}
