// The graphics exception.
#include "graphics/GraphicsErrors.h"

#include "base/Exceptions.h"

void ThrowGrafError(long code) {
  Throw(exGrafException, reinterpret_cast<void*>(code), nullptr);
}
