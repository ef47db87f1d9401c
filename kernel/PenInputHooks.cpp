// The pen tablet's hook for the system gestalt and the word the gestalt reports from it.
#include "kernel/PenInputHooks.h"

void (*gGestaltTabletResolution)(long* x, long* y) = nullptr;

uint64_t GestaltTabletResolutionWord() {
  if (gGestaltTabletResolution == nullptr) return 0;
  long x = 0;
  long y = 0;
  gGestaltTabletResolution(&x, &y);
  return static_cast<uint64_t>(static_cast<uint32_t>(x)) | static_cast<uint64_t>(static_cast<uint32_t>(y))
                                                               << 32;
}
