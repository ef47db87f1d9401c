// The print recognizer's trace switch and its lines.
#include "recognition/shapes-print/TessalyTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

bool TessalyTraceOn() {
  // -1 until the first trace point reads the environment.
  static int on = -1;
  if (on < 0) on = std::getenv("VELTOR_TRACE_TESSALY") != nullptr ? 1 : 0;
  return on == 1;
}

void TraceTessaly(const char* format, ...) {
  if (!TessalyTraceOn()) return;
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fflush(stderr);
}
