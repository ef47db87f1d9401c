// Off-screen bitmaps, their drawing ports and the drag capture of a view.
#include "views/classes/Bits.h"

#include <cstdint>
#include <limits>

#include "base/Memory.h"
#include "graphics/Blitter.h"
#include "graphics/ScreenBridge.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace offscreen_bits {

constexpr long kCopyMode = 0;
constexpr long kXorMode = 2;
constexpr long kOutOfMemoryError = -10007;

// Pixel bytes of a map: row bytes times its height, 0 when either is not positive.
size_t PixelBytes(const PixelMap& map) {
  long height = map.bounds.bottom - map.bounds.top;
  if (height <= 0 || map.rowBytes <= 0) return 0;
  return static_cast<size_t>(height) * static_cast<size_t>(map.rowBytes);
}

// Row bytes for the rectangle, or 0 when they do not fit the map's 16-bit field.
long RowBytesFor(const Rect& bounds, long depth) {
  long width = static_cast<long>(bounds.right) - bounds.left;
  if (width <= 0) return 0;
  // Rows are rounded up to whole 32-bit words: 33 pixels at depth 1 give (31 + 33) >> 3 = 8 bytes.
  // A count above 32767 becomes 0, so the narrowing to int16_t in ClearPixelMap can't wrap.
  long rowBytes = BitsRowBytes(width, depth);
  return rowBytes <= std::numeric_limits<int16_t>::max() ? rowBytes : 0;
}

// Describes the map without pixels. baseAddr stays null until the caller has allocated them, and
// TBits::Cleanup takes a null baseAddr to mean that there is nothing to free. A rowBytes of 0 is
// stored as it is and makes PixelBytes answer 0.
void ClearPixelMap(PixelMap* map, const Rect& bounds, long depth, long rowBytes) {
  map->baseAddr = nullptr;
  map->rowBytes = static_cast<int16_t>(rowBytes);
  map->bounds = bounds;
  map->pixMapFlags = static_cast<unsigned long>(depth) & kPixMapDepthMask;  // handle storage
  map->deviceRes = Point{kDefaultDeviceRes, kDefaultDeviceRes};
  map->grayTable = nullptr;
}

}  // namespace offscreen_bits

long CurrentBitsDepth() {
  // Starting from 0 means that a GetGrafInfo that leaves the value alone also falls through to the
  // port's depth.
  long depth = 0;
  GetGrafInfo(kGrafInfoDepth, &depth);
  if (depth == 0) depth = PixelMapDepth(&GetCurrentPort()->portBits);
  return depth;
}

// The map is filled in even when the answer is false, with baseAddr null. On success the caller
// owns the locked handle in baseAddr.
bool InitBitMap(PixelMap* map, const Rect& bounds, long depth, long resolution1, long resolution2) {
  long rowBytes = offscreen_bits::RowBytesFor(bounds, depth);
  offscreen_bits::ClearPixelMap(map, bounds, depth, rowBytes);
  // Point lists v before h, so resolution1 becomes the horizontal value and resolution2 the
  // vertical one.
  map->deviceRes = Point{static_cast<int16_t>(resolution2), static_cast<int16_t>(resolution1)};
  size_t size = offscreen_bits::PixelBytes(*map);
  if (size == 0) return false;
  Handle pixels = NewHandle(size);
  if (pixels == nullptr) return false;
  HLock(pixels);
  map->baseAddr = pixels;
  return true;
}

// ----- The drawing port -----

void TBitsPort::Constructor(TBits* bits, Point origin, bool clear) {
  fBits = bits;
  // The current port has to be remembered before InitPort replaces it; the destructor goes back to
  // it.
  GetPort(&fSavedPort);
  auto* port = reinterpret_cast<GrafPort*>(NewPtrClear(sizeof(GrafPort)));
  RgnHandle vis = NewRgn();
  RgnHandle clip = NewRgn();
  // fPort is still null on this path, so when BeginDrawing deletes the object after the throw, the
  // destructor frees nothing a second time.
  if (port == nullptr || vis == nullptr || clip == nullptr) {
    DisposeRgn(vis);
    DisposeRgn(clip);
    DisposPtr(reinterpret_cast<Ptr>(port));
    ::SetPort(fSavedPort);
    OutOfMemory();
  }
  port->visRgn = vis;
  port->clipRgn = clip;
  InitPort(port);  // makes it current
  fPort = port;
  // SetPortBits and SetOrigin act on the current port, so they must come after InitPort.
  SetPortBits(&bits->fPixelMap);
  port->portRect = bits->fPixelMap.bounds;
  RectRgn(port->visRgn, &bits->fPixelMap.bounds);
  if (clear) {
    size_t size = bits->PixelSize();
    if (void* pixels = bits->Pixels(); pixels != nullptr && size > 0) ZeroBytes(pixels, size);
  }
  SetOrigin(origin.h, origin.v);
}

// A null fPort means that Constructor failed and cleaned up after itself. Otherwise the remembered
// port becomes current before this one is closed, so the current port isn't left pointing at freed
// memory.
TBitsPort::~TBitsPort() {
  if (fPort == nullptr) return;
  ::SetPort(fSavedPort);
  ClosePort(fPort);
  DisposPtr(reinterpret_cast<Ptr>(fPort));
  fPort = nullptr;
}

// ----- Bitmaps -----

TBits::TBits() : fPixelMap{}, fPort(nullptr), fHasContents(false), fOwnsPixels(true) {}

TBits::~TBits() {
  Cleanup();
}

size_t TBits::InitBitMap(const Rect& bounds, PixelMap* map) {
  long depth = CurrentBitsDepth();
  offscreen_bits::ClearPixelMap(map, bounds, depth, offscreen_bits::RowBytesFor(bounds, depth));
  return offscreen_bits::PixelBytes(*map);
}

// Cleanup lets go of pixels from an earlier use and clears fOwnsPixels, which is why the flag is
// set again after it. Whichever test fails, baseAddr is null afterwards, so CopyFromScreen and
// Draw do nothing.
bool TBits::Constructor(const Rect& bounds) {
  Cleanup();
  fHasContents = false;
  fOwnsPixels = true;
  if (EmptyRect(&bounds)) return false;
  size_t size = InitBitMap(bounds, &fPixelMap);
  if (size == 0) return false;
  Handle pixels = NewHandle(size);
  if (pixels == nullptr) return false;
  // The handle stays locked while the bitmap owns it, so addresses taken from it hold until
  // Cleanup.
  HLock(pixels);
  fPixelMap.baseAddr = pixels;
  return true;
}

// Copies the map record but not the pixels, which must outlive this object. fHasContents starts
// false, so a BeginDrawing before the first copy or draw zeroes the caller's pixels.
void TBits::Constructor(const PixelMap& map) {
  Cleanup();
  fPixelMap = map;
  fHasContents = false;
  fOwnsPixels = false;
}

// Repeated calls are harmless, since a null baseAddr ends the method at once. Drawing has to end
// before the pixels are freed: the port points at them, and in slow motion EndDrawing still copies
// into them.
void TBits::Cleanup() {
  if (fPixelMap.baseAddr == nullptr) return;
  EndDrawing();
  if (fOwnsPixels && (fPixelMap.pixMapFlags & kPixMapStorageMask) == kPixMapHandleStorage)
    DisposHandle(static_cast<Handle>(fPixelMap.baseAddr));
  fOwnsPixels = false;
  fPixelMap.baseAddr = nullptr;
}

size_t TBits::PixelSize() const {
  return offscreen_bits::PixelBytes(fPixelMap);
}

// The first call opens a port, zeroing the pixels if the bitmap has no contents yet. A further
// call before EndDrawing just makes that port current again and moves its origin, leaving the
// pixels alone.
void TBits::BeginDrawing(Point origin) {
  if (fPort != nullptr) {
    ::SetPort(fPort->fPort);
    SetOrigin(origin.h, origin.v);
  } else {
    auto* port = new TBitsPort;
    TExceptionHandler handler;
    // The port isn't in fPort until its Constructor has succeeded, so a throw has to delete it
    // here before the exception goes on.
    if (handler.Run([&] { port->Constructor(this, origin, !fHasContents); }) != nullptr) {
      delete port;
      handler.PassOn();
    }
    fPort = port;
  }
  if (gSlowMotion) ::SetPort(fPort->fSavedPort);
}

void TBits::EndDrawing() {
  // Copied before the port is deleted, because the source is whichever port is current and
  // deleting changes that.
  if (gSlowMotion && fPixelMap.baseAddr != nullptr) {
    CopyBits(&GetCurrentPort()->portBits, &fPixelMap, &fPixelMap.bounds, &fPixelMap.bounds,
             offscreen_bits::kCopyMode, nullptr);
    fHasContents = true;
  }
  if (fPort != nullptr) {
    delete fPort;  // makes the remembered port current
    fPort = nullptr;
  }
}

// SetPort and RestorePort switch between the bitmap's port and the one that was current before
// BeginDrawing, without closing anything. Both do nothing when no port is open.
void TBits::SetPort() {
  if (fPort != nullptr) ::SetPort(fPort->fPort);
}

void TBits::RestorePort() {
  if (fPort != nullptr) ::SetPort(fPort->fSavedPort);
}

void TBits::CopyFromScreen(const Rect& src, const Rect& dst, long mode, RgnHandle mask) {
  if (fPixelMap.baseAddr == nullptr) return;
  CopyBits(&GetCurrentPort()->portBits, &fPixelMap, &src, &dst, mode, mask);
  // Tells the next BeginDrawing to keep the pixels instead of zeroing them.
  fHasContents = true;
}

void TBits::Draw(const Rect& src, const Rect& dst, long mode, RgnHandle mask) {
  if (fPixelMap.baseAddr == nullptr) return;
  CopyBits(&fPixelMap, &GetCurrentPort()->portBits, &src, &dst, mode, mask);
  fHasContents = true;
}

void TBits::Draw(const Rect& dst, long mode, RgnHandle mask) {
  Rect src = fPixelMap.bounds;
  Draw(src, dst, mode, mask);
}

void TBits::CopyIntoBitmap(PixelMap* map, long mode, RgnHandle mask) {
  if (fPixelMap.baseAddr == nullptr || map == nullptr) return;
  CopyBits(&fPixelMap, map, &fPixelMap.bounds, &map->bounds, mode, mask);
}

void* TBits::Fill(unsigned long value) {
  auto* pixels = static_cast<uint8_t*>(Pixels());
  size_t size = PixelSize();
  if (pixels == nullptr) return nullptr;
  // For 0x11223344, byte 0 gets 0x11, byte 3 gets 0x44 and byte 4 starts over with 0x11. In a map
  // whose rows are whole 32-bit words, each row therefore begins with the same byte.
  for (size_t i = 0; i < size; ++i)
    pixels[i] = static_cast<uint8_t>((value >> (24 - 8 * (i % 4))) & 0xFF);
  return pixels;
}

// ----- Drag capture -----

DragBits::DragBits(TView* view, const Rect* bounds, bool flag) {
  Constructor(view, bounds, flag);
}

void DragBits::Constructor(TView* view, const Rect* bounds, bool flag) {
  RgnHandle kept = *this;
  if (kept == nullptr) OutOfMemory();
  GrafPort* port = GetCurrentPort();
  // GetClip must come before ClipRect, which overwrites the port's clip.
  GetClip(kept);
  fClipPort = port;
  ClipRect(&port->portRect);
  // From here on an exception runs DisposeDragBits, which needs the kept clip and fClipPort, so
  // both are set first.
  fHandler.emplace(DisposeDragBits, this);
  fHandlerInstalled = true;

  Rect r = bounds != nullptr ? *bounds : port->portRect;
  // With the rectangle's corner as origin, the views go on drawing in the port's own coordinates.
  Point origin{r.top, r.left};
  if (!fImage.Constructor(r))
    Throw(exOutOfMemory, reinterpret_cast<void*>(offscreen_bits::kOutOfMemoryError), nullptr);
  fImage.BeginDrawing(origin);
  view->DrawDragData(r);
  fImage.RestorePort();

  if (!fBackground.Constructor(r))
    Throw(exOutOfMemory, reinterpret_cast<void*>(offscreen_bits::kOutOfMemoryError), nullptr);
  fBackground.BeginDrawing(origin);
  // CopyFromScreen reads the current port, so the earlier port must be current again or the bitmap
  // would be copied onto itself.
  fBackground.RestorePort();
  fBackground.CopyFromScreen(r, r, offscreen_bits::kCopyMode, nullptr);

  // A clipboard view keeps the plain screen copy as its background.
  if ((view->viewFlags & vClipboard) != 0) return;

  fBackground.SetPort();
  GrafPort* backPort = GetCurrentPort();
  TRegionVar clip;
  GetClip(clip);
  ClipRect(&r);
  // A view that answers true has drawn the background itself. Otherwise the root view redraws the
  // rectangle with hiliting off.
  if (!view->DrawDragBackground(r, flag)) {
    bool savedDontDraw = gDontDrawHilites;
    gDontDrawHilites = true;
    TExceptionHandler handler;
    // Run hands back the exception, so the hiliting flag and the clip are put back before it goes
    // on.
    Exception* thrown = handler.Run([&] { gRootView->Draw(r, false); });
    gDontDrawHilites = savedDontDraw;
    if (thrown != nullptr) {
      SetClip(clip);
      handler.PassOn();
    }
    if (!flag) {
      RgnHandle savedVis = view->SetupVisRgn();
      // XOR clears the pixels where the background matches the image: 3 ^ 3 = 0.
      fImage.Draw(r, offscreen_bits::kXorMode, nullptr);
      if (savedVis != nullptr) {
        CopyRgn(savedVis, backPort->visRgn);
        DisposeRgn(savedVis);
      }
    }
  }
  ::SetPort(backPort);
  // SetClip acts on the current port, and the drawing above may have changed it, so the
  // background's port is made current first.
  SetClip(clip);
  fBackground.RestorePort();
}

// Can run twice, as the cleanup routine after an exception and again from the destructor.
// fHandlerInstalled lets the clip be restored once, and Cleanup does nothing on a bitmap already
// emptied.
void DragBits::DisposeDragBits(void* data) {
  auto* self = static_cast<DragBits*>(data);
  if (self->fHandlerInstalled) {
    self->fHandlerInstalled = false;
    self->fHandler->Remove();
    // The kept clip goes back to the port it came from, whichever port an exception left current.
    CopyRgn(*self, self->fClipPort->clipRgn);
  }
  self->fBackground.Cleanup();
  self->fImage.Cleanup();
}

DragBits::~DragBits() {
  DisposeDragBits(this);
  fHandler.reset();
}
