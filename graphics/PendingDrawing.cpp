// TEMPORARY stand-ins for the standard drawing procedures that the blitter, shape drawing, pictures
// and text bring: until each lands, its slot of the procedure table draws and records nothing. Each
// goes when the real one lands.
#include "graphics/GrafPorts.h"

void StdArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle) {}
void StdCurve(uint8_t verb, curve* segment) {}
void StdGetPic(void* destination, long byteCount) {}
void StdLine(Point end) {}
void StdOval(uint8_t verb, Rect* rect) {}
void StdPaths(uint8_t verb, paths** outlines) {}
void StdComment(short kind, short dataSize, char** data) {}
void StdPoly(uint8_t verb, Polygon** polygon) {}
void StdPutPic(const void* data, long byteCount) {}
void StdRect(uint8_t verb, Rect* rect) {}
void StdRgn(uint8_t verb, RgnHandle rgn) {}
void StdRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight) {}
void StdText(long textObject, int first, int second) {}
