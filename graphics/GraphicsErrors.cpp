// The graphics exception.
#include "graphics/GraphicsErrors.h"

#include "base/Exceptions.h"

// Throws graphics errors with the code itself cast into the data pointer, and forwards error
// reports to an optional hook.
void ThrowGrafError(long code) {
  Throw(exGrafException, reinterpret_cast<void*>(code), nullptr);
}

void (*gErrorNotify)(long error, long level) = nullptr;

void ErrorNotify(long error, long level) {
  if (gErrorNotify != nullptr) gErrorNotify(error, level);
}
