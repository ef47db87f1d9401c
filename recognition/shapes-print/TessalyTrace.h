// The print recognizer's trace: lines on standard error while VELTOR_TRACE_TESSALY is set (to any
// value, even empty). The variable is read once, at the first trace point.
#pragma once

bool TessalyTraceOn();
// Writes the text (a printf format) when tracing is on.
void TraceTessaly(const char* format, ...) __attribute__((format(printf, 1, 2)));
