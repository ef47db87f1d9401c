// Graphics ports and the pen: the drawing environment that every drawing operation works on (the
// current port), the table of replaceable drawing procedures, graphics start-up and the graphics
// globals. All of graphics runs on one thread at a time; nothing here is locked.
#pragma once

#include <cstdint>

#include "base/FixedMath.h"
#include "graphics/PixelMaps.h"
#include "graphics/Regions.h"

// Records of other parts of graphics that the procedure table passes on.
struct curve;
struct paths;
struct Polygon;

// The fourteen drawing procedures, in slot order. A null slot, or a port without a table, means the
// standard procedure of the slot.
struct GfxProcs {
  void (*arcProc)(uint8_t verb, Rect* rect, long startAngle, long arcAngle);
  void (*bitsProc)(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask);
  void (*curveProc)(uint8_t verb, curve* segment);
  void (*getPicProc)(void* destination, long byteCount);
  void (*lineProc)(Point end);
  void (*ovalProc)(uint8_t verb, Rect* rect);
  void (*pathsProc)(uint8_t verb, paths** outlines);
  void (*commentProc)(short kind, short dataSize, char** data);
  void (*polyProc)(uint8_t verb, Polygon** polygon);
  void (*putPicProc)(const void* data, long byteCount);
  void (*rectProc)(uint8_t verb, Rect* rect);
  void (*rgnProc)(uint8_t verb, RgnHandle rgn);
  void (*rRectProc)(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight);
  long (*textProc)(long textObject, Fixed xScale, Fixed yScale);  // answers the operation's result
};

struct GrafPort {
  PixelMap portBits;
  Rect portRect;
  RgnHandle visRgn;
  RgnHandle clipRgn;
  PatternHandle fgPat;
  PatternHandle bgPat;
  Point pnLoc;
  Point pnSize;  // v is the height, h the width
  int16_t pnMode;
  int16_t pnVis;  // 0 visible, negative hidden
  GfxProcs* grafProcs;
  Handle picSave;
  Handle rgnSave;
  Handle polySave;
  Point patOrigin;  // added to device coordinates before a pattern is sampled
};

// What `GetPenState` and `SetPenState` copy; the pattern handle is shared.
struct PenState {
  Point pnLoc;
  Point pnSize;
  int16_t pnMode;
  PatternHandle pnPat;
};

constexpr int16_t kPatternCopyMode = 8;

// The graphics globals.
struct GfxGlobals {
  uint64_t randSeed;
  PixelMap screenBits;
};
extern GfxGlobals gfxGlobals;
extern RgnHandle wideHandle;
extern GrafPort gGrafPort;
extern GrafPort* gCurrentPort;
extern bool gGfxRunning;

void InitGraf();
void OpenPort(GrafPort* port);
void InitPort(GrafPort* port);
void InitPortRgns(GrafPort* port);
void ClosePort(GrafPort* port);
void SetPort(GrafPort* port);
void GetPort(GrafPort** port);
GrafPort* GetCurrentPort();
void SetPortBits(const PixelMap* bits);
void SetOrigin(long h, long v);
void SetClip(RgnHandle rgn);
void GetClip(RgnHandle rgn);
void ClipRect(const Rect* rect);

void HidePen();
void ShowPen();
void GetPen(Point* location);
void GetPenState(PenState* state);
void SetPenState(const PenState* state);
void PenSize(long width, long height);
void PenMode(long mode);
void PenNormal();
void MoveTo(long h, long v);
void Move(long dh, long dv);
PatternHandle GetFgPattern();
PatternHandle GetBgPattern();
void SetFgPattern(PatternHandle pattern);
void SetBgPattern(PatternHandle pattern);
void DisposeFgPattern();
void SetStdProcs(GfxProcs* procs);

// The standard drawing procedures of the fourteen slots.
void StdArc(uint8_t verb, Rect* rect, long startAngle, long arcAngle);
void StdBits(PixelMap* source, Rect* sourceRect, Rect* destinationRect, long mode, RgnHandle mask);
void StdCurve(uint8_t verb, curve* segment);
void StdGetPic(void* destination, long byteCount);
void StdLine(Point end);
void StdOval(uint8_t verb, Rect* rect);
void StdPaths(uint8_t verb, paths** outlines);
void StdComment(short kind, short dataSize, char** data);
void StdPoly(uint8_t verb, Polygon** polygon);
void StdPutPic(const void* data, long byteCount);
void StdRect(uint8_t verb, Rect* rect);
void StdRgn(uint8_t verb, RgnHandle rgn);
void StdRRect(uint8_t verb, Rect* rect, long ovalWidth, long ovalHeight);
long StdText(long textObject, Fixed xScale, Fixed yScale);

// The graphics random generator (a 16-bit signed result; 16808, -16832, -23029 from the seed 1).
long Random();
long Rand(long n);  // |Random()| mod n; n = 0 gives |Random()|
uint64_t GetRandSeed();
void SetRandSeed(uint64_t seed);

// The per-fork temporary buffer of 1024 bytes; the value -1024 marks an invalidated one.
char* AllocNewTempBuf();
void DeleteNewTempBuf(char* buffer);

// Whether the blitter takes its per-pixel path: VELTOR_GFX_SLOW (set, non-empty, not beginning with
// "0") unless a host said otherwise.
bool GfxSlowBlitter();
void SetGfxSlowBlitter(bool slow);
