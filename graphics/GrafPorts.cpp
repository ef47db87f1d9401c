// Graphics start-up, ports and the pen, and the small graphics services beside them: the random
// generator, the temporary buffer and the slow-blitter switch. A port whose regions could not be made
// holds null handles, which the region operations read as empty regions and never write through.
#include "graphics/GrafPorts.h"

#include <cstdlib>

#include "base/Memory.h"
#include "graphics/GrayShrink.h"
#include "graphics/Shapes.h"

namespace {

// Holds the current port and gives the rest of graphics its drawing state. InitGraf comes first:
// it prepares the wide-open region, the standard patterns and a blank screen record, then opens
// the global port from them. The pen, clip and pattern calls act on whatever GetCurrentPort
// answers, so SetPort decides which port they change. The random generator, temporary buffer and
// blitter switch do not depend on a port.
constexpr long kWideOpenEdge = 32767;
constexpr unsigned long kEmptyScreenFlags = kPixMapPointerStorage | 1;
constexpr long kTempBufferSize = 1024;
char* const kInvalidTempBuffer = reinterpret_cast<char*>(-1024);

// Every field from fgPat on cleared, then the pen of a new port.
void ResetPen(GrafPort* port) {
  // Old handles are overwritten, not disposed, because OpenPort may pass a record that was never
  // filled in. A port that already owns patterns should go through ClosePort first.
  port->grafProcs = nullptr;
  port->picSave = nullptr;
  port->rgnSave = nullptr;
  port->polySave = nullptr;
  port->patOrigin = Point{0, 0};
  port->pnLoc = Point{0, 0};
  port->fgPat = GetStdPattern(kBlackPattern);
  port->bgPat = GetStdPattern(kWhitePattern);
  port->pnSize = Point{1, 1};
  port->pnMode = kPatternCopyMode;
  port->pnVis = 0;
}

}  // namespace

GfxGlobals gfxGlobals = {};
RgnHandle wideHandle = nullptr;
GrafPort gGrafPort = {};
GrafPort* gCurrentPort = nullptr;
bool gGfxRunning = false;

void InitGraf() {
  gfxGlobals = GfxGlobals{};
  gfxGlobals.randSeed = 1;
  // The region is made once and reused by later start-ups.
  if (wideHandle == nullptr) wideHandle = NewRgn();
  SetRectRgn(wideHandle, -kWideOpenEdge, -kWideOpenEdge, kWideOpenEdge, kWideOpenEdge);
  ForgetArcRegions();
  // Picture compression is set up after the screen's record, once that part of the system exists.
  MakeStdPatterns();
  // The record is still blank when the global port copies it below; ports initialised later take
  // whatever screenBits holds by then.
  PixelMap& screen = gfxGlobals.screenBits;
  screen = PixelMap{};
  screen.pixMapFlags = kEmptyScreenFlags;
  // A second start-up makes the global port afresh; its old regions go first.
  if (gGfxRunning) ClosePort(&gGrafPort);
  // The gray-shrink class is registered once, at the first start-up.
  if (!gGfxRunning) RegisterGrayShrink();
  // This needs the patterns and wideHandle made above: ResetPen fetches the first and InitPortRgns
  // copies the second. gGfxRunning is set afterwards so that the two tests above still see the
  // earlier state.
  OpenPort(&gGrafPort);
  gGfxRunning = true;
}

void OpenPort(GrafPort* port) {
  // Both regions must exist before InitPort, which fills them but does not make them.
  port->visRgn = NewRgn();
  port->clipRgn = NewRgn();
  InitPort(port);
}

// Resets a port whose regions are already made, and leaves it as the current port.
void InitPort(GrafPort* port) {
  ResetPen(port);
  port->portBits = gfxGlobals.screenBits;
  port->portRect = gfxGlobals.screenBits.bounds;
  InitPortRgns(port);
  SetPort(port);
}

void InitPortRgns(GrafPort* port) {
  RectRgn(port->visRgn, &gfxGlobals.screenBits.bounds);
  CopyRgn(wideHandle, port->clipRgn);
}

// The current-port pointer is not changed, so a caller closing the current port must select
// another before drawing.
void ClosePort(GrafPort* port) {
  DisposeRgn(port->visRgn);
  DisposeRgn(port->clipRgn);
  port->visRgn = nullptr;
  port->clipRgn = nullptr;
  DisposePattern(port->fgPat);
  DisposePattern(port->bgPat);
  port->fgPat = nullptr;
  port->bgPat = nullptr;
}

void SetPort(GrafPort* port) {
  gCurrentPort = port;
}

void GetPort(GrafPort** port) {
  *port = GetCurrentPort();
}

GrafPort* GetCurrentPort() {
  // SetPort(nullptr) therefore selects the global port.
  return gCurrentPort != nullptr ? gCurrentPort : &gGrafPort;
}

void SetPortBits(const PixelMap* bits) {
  GetCurrentPort()->portBits = *bits;
}

// Renumbers the port's coordinates without moving it over the pixels: bounds, portRect and visRgn
// shift by the same amount. From an origin of 0, 0, SetOrigin(10, 20) makes the port's top left
// pixel h = 10, v = 20. The pen location keeps its numbers, as the clip does.
void SetOrigin(long h, long v) {
  GrafPort* port = GetCurrentPort();
  if (v == port->portRect.top && h == port->portRect.left) return;
  long dh = h - port->portRect.left;
  long dv = v - port->portRect.top;
  OffsetRect(&port->portBits.bounds, dh, dv);
  OffsetRect(&port->portRect, dh, dv);
  // The clip region stays in local coordinates.
  OffsetRgn(port->visRgn, dh, dv);
}

// The port keeps its own region and takes only the shape, so the caller still owns rgn.
void SetClip(RgnHandle rgn) {
  CopyRgn(rgn, GetCurrentPort()->clipRgn);
}

void GetClip(RgnHandle rgn) {
  CopyRgn(GetCurrentPort()->clipRgn, rgn);
}

void ClipRect(const Rect* rect) {
  RectRgn(GetCurrentPort()->clipRgn, rect);
}

// Hiding is counted: two calls need two ShowPen calls before pnVis is back at 0.
void HidePen() {
  --GetCurrentPort()->pnVis;
}

void ShowPen() {
  ++GetCurrentPort()->pnVis;
}

void GetPen(Point* location) {
  *location = GetCurrentPort()->pnLoc;
}

void GetPenState(PenState* state) {
  const GrafPort* port = GetCurrentPort();
  *state = PenState{port->pnLoc, port->pnSize, port->pnMode, port->fgPat};
}

// Visibility is not part of the state. The saved pattern handle must still be valid when it is put
// back.
void SetPenState(const PenState* state) {
  GrafPort* port = GetCurrentPort();
  port->pnLoc = state->pnLoc;
  port->pnSize = state->pnSize;
  port->pnMode = state->pnMode;
  port->fgPat = state->pnPat;
}

void PenSize(long width, long height) {
  SetPt(&GetCurrentPort()->pnSize, width, height);
}

void PenMode(long mode) {
  GetCurrentPort()->pnMode = static_cast<int16_t>(mode);
}

// The pen's location and visibility stay as they are, and the replaced pattern is not disposed.
void PenNormal() {
  GrafPort* port = GetCurrentPort();
  port->pnSize = Point{1, 1};
  port->pnMode = kPatternCopyMode;
  port->fgPat = GetStdPattern(kBlackPattern);
}

void MoveTo(long h, long v) {
  SetPt(&GetCurrentPort()->pnLoc, h, v);
}

void Move(long dh, long dv) {
  Point& location = GetCurrentPort()->pnLoc;
  SetPt(&location, location.h + dh, location.v + dv);
}

PatternHandle GetFgPattern() {
  return GetCurrentPort()->fgPat;
}

PatternHandle GetBgPattern() {
  return GetCurrentPort()->bgPat;
}

// The old handle is not disposed, so its owner must keep track of it. ClosePort later disposes
// whichever handle is installed.
void SetFgPattern(PatternHandle pattern) {
  GetCurrentPort()->fgPat = pattern;
}

void SetBgPattern(PatternHandle pattern) {
  GetCurrentPort()->bgPat = pattern;
}

void DisposeFgPattern() {
  GrafPort* port = GetCurrentPort();
  DisposePattern(port->fgPat);
  // Black goes in at once so that the port does not keep a disposed handle.
  port->fgPat = GetStdPattern(kBlackPattern);
}

// The order must match the fields of GfxProcs. Slots such as oval and rect have the same type, so
// swapping them would still compile.
void SetStdProcs(GfxProcs* procs) {
  *procs = GfxProcs{StdArc,     StdBits, StdCurve,  StdGetPic, StdLine, StdOval,  StdPaths,
                    StdComment, StdPoly, StdPutPic, StdRect,   StdRgn,  StdRRect, StdText};
}

long Random() {
  // Only the low 32 bits of the seed are used; the sum stored below can carry past them.
  auto seed = static_cast<uint32_t>(gfxGlobals.randSeed);
  uint32_t a = (seed & 0xFFFF) * 16807u;
  uint32_t b = (seed >> 16) * 16807u + (a >> 16);
  // From seed 1, a is 16807 and b is 0, so c is 0x800041A8, whose low half is the result 16808.
  uint32_t c = (b >> 15) + (a & 0xFFFF) + 0x80000001u;
  gfxGlobals.randSeed = uint64_t{c} + (uint64_t{b & 0x7FFF} << 16);
  auto result = static_cast<int16_t>(c);
  // Dropping -32768 keeps the magnitude within 32767, so Rand's absolute value fits 16 bits.
  return result == -32768 ? 0 : result;
}

long Rand(long n) {
  long value = std::labs(Random());
  // Zero is handled apart because % by zero is undefined. From seed 1, Rand(10) gives 16808 % 10 =
  // 8.
  return n == 0 ? value : value % n;
}

uint64_t GetRandSeed() {
  return gfxGlobals.randSeed;
}

void SetRandSeed(uint64_t seed) {
  gfxGlobals.randSeed = seed;
}

char* AllocNewTempBuf() {
  return NewPtr(kTempBufferSize);
}

void DeleteNewTempBuf(char* buffer) {
  // The marker is not an allocated block and must not reach DisposPtr.
  if (buffer != nullptr && buffer != kInvalidTempBuffer) DisposPtr(buffer);
}

namespace {

bool sSlowBlitterKnown = false;
bool sSlowBlitter = false;

}  // namespace

bool GfxSlowBlitter() {
  // The environment is read once, at the first question; "0" and "01" both mean off, "1" and "yes"
  // mean on.
  if (!sSlowBlitterKnown) {
    const char* setting = std::getenv("VELTOR_GFX_SLOW");
    sSlowBlitter = setting != nullptr && setting[0] != 0 && setting[0] != '0';
    sSlowBlitterKnown = true;
  }
  return sSlowBlitter;
}

void SetGfxSlowBlitter(bool slow) {
  sSlowBlitter = slow;
  // Marking the value known keeps a later GfxSlowBlitter from replacing the host's choice with the
  // environment's.
  sSlowBlitterKnown = true;
}
