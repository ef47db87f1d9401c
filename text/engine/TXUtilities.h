// The engine's small shared utilities: five-entry pools of scratch objects, the pointing-device
// interface that clicks are tracked through, 64-bit rectangles and points, value clamping, the display's
// clipping, invalidation and scrolling on the current graphics port, and the hit rules of runs that
// cannot be split. Nothing here throws.
#pragma once

#include "base/FixedMath.h"
#include "graphics/Regions.h"
#include "objects/Ref.h"
#include "text/engine/TXArray.h"
#include "text/engine/TXOffsetRange.h"

// A pool of five reusable objects; a request beyond five gets an object of its own, destroyed when done.
class TXTempReferences {
 public:
  static constexpr int kPoolSize = 5;
  virtual ~TXTempReferences() = default;
  virtual void* CreateNewReference() = 0;
  virtual void FreeReference(void* object) = 0;

  void* Get();
  void Done(void* object);
  bool IsPooled(const void* object) const;

 protected:
  // Destroys the pooled objects; the derived class calls it from its destructor.
  void FreeAll();

 private:
  struct Entry {
    void* object = nullptr;
    bool inUse = false;
  };
  Entry fEntries[kPoolSize];
};

class TXTempRegions : public TXTempReferences {
 public:
  ~TXTempRegions() override { FreeAll(); }
  void* CreateNewReference() override { return NewRgn(); }
  void FreeReference(void* object) override { DisposeRgn(static_cast<RgnHandle>(object)); }
  RgnHandle GetRegion() { return static_cast<RgnHandle>(Get()); }
};

// Arrays of 32-byte elements with growth step 2: the display's temporary line lists.
class TXTempLines : public TXTempReferences {
 public:
  ~TXTempLines() override { FreeAll(); }
  void* CreateNewReference() override { return new TXArray(32, 2); }
  void FreeReference(void* object) override { delete static_cast<TXArray*>(object); }
};

// The region pool of the clipping operations; made when the engine starts (null until then, when the
// operations make and dispose of their scratch regions themselves).
extern TXTempRegions* gTXTempRegions;
// A clone of the ROM's frame of that name (a new empty frame without one), and the ROM's object of that
// name itself (NIL without one).
Ref TXCloneROMFrame(const char* name);
Ref TXROMObject(const char* name);
// A scratch region from the pool (a new one before the engine starts), and giving it back.
RgnHandle TXTakeScratchRegion();
void TXGiveBackScratchRegion(RgnHandle rgn);

class TXPointingDevice {
 public:
  virtual Point FirstLocation() = 0;
  virtual Point CurrentLocation() = 0;
  virtual bool IsStillDown() = 0;
  virtual long GetDoubleClickTime() = 0;
  virtual ~TXPointingDevice() = default;
};

struct TXLongPoint {
  long v = 0;
  long h = 0;
};

struct TXLongRect {
  long top = 0;
  long left = 0;
  long bottom = 0;
  long right = 0;

  void Offset(long h, long v);
  // The intersection; whether it is non-empty.
  bool Sect(const TXLongRect& other, TXLongRect* result) const;
  // Edges included.
  bool IsPointInside(const TXLongPoint& point) const;
};

// min when v is not above min, else the smaller of v and max.
long TXClipValue(long v, long min, long max);
// Adds delta to count 64-bit values `stride` bytes apart.
void TXAddToArrayElements(long delta, char* base, long count, int stride);
void TXAddToLongArray(long delta, long* values, long count);

// Narrows the current port's clip to r (the old clip copied into savedClip for the caller to restore);
// r becomes the new clip's bounds. 0, with the clip as it was, when nothing of r is visible.
int TXClipFurther(Rect* r, RgnHandle savedClip);
// r becomes its intersection with the visible part's bounds; whether that is non-empty.
int TXCalcClipRect(Rect* r);
// When r meets the region (the port's clip when null) the root view marks r dirty; whether it met.
int TXInvalSectRect(Rect* r, RgnHandle rgn);
// Scrolls r's pixels by (dh, dv), the uncovered area going to update; whether that is non-empty.
int TXScrollRect(const Rect& r, long dh, long dv, RgnHandle update, unsigned char extend);

// The line layout's description of one piece of a line: its characters, their count and two 16.16
// widths whose sum is the piece's full width.
struct TXLineRunDisplayInfo {
  const unsigned short* chars = nullptr;
  long length = 0;
  Fixed width = 0;
  Fixed extraWidth = 0;
};

// Runs that cannot be split (graphics): the caret stands before or after the whole run.
Fixed TXIndivisibleCharToPixel(const TXLineRunDisplayInfo& info, long offset);
void TXIndivisiblePixelToChar(const TXLineRunDisplayInfo& info, int pixel, TXOffsetRange* range);
