// The shape recognizer's trace: lines on standard error while VELTOR_TRACE_SHAPES is set (to any
// value, even empty). The variable is read once, at the first trace point.
#pragma once

bool ShapeTraceOn();
// Writes the line (a printf format) when tracing is on.
void TraceShapes(const char* format, ...) __attribute__((format(printf, 1, 2)));
