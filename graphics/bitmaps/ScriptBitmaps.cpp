// Bitmaps for scripts: binding bitmap values to pixel maps, the stored pixel-map record, making
// bitmaps, pixel tests and descriptions, and the drawing of picture-like values. Every stored header
// is checked against its binary's length (sizes in 64 bits) before the pixel map points into it; a bad
// one throws the graphics error of the field that is wrong.
#include "graphics/bitmaps/ScriptBitmaps.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"
#include "graphics/BigEndian.h"
#include "graphics/Blitter.h"
#include "graphics/Colours.h"
#include "graphics/GrafPorts.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/Pictures.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "objects/Symbols.h"

// Turns script bitmap values into pixel maps that the drawing calls can use, and builds such
// values from scratch. A TPixelObj picks the binary that holds the pixels, locks it and checks its
// header; drawing, point tests and the info function each keep one on the stack while they use its
// map. GetFramBitmap must run before FramBitMapToPixMap, because it sets the depth and gray table
// that the second one reads. FMakeBitmap goes the other way: it checks sizes, allocates a binary
// and has the 28-byte header written by PixMapToPixels. Values that are neither pictures nor bit
// frames go to the shape hooks.
const SBitmapLargeBinaries* gBitmapLargeBinaries = nullptr;
void (*gPictureShapeDrawer)(const RefVar& value, const RefVar& style, Point offset) = nullptr;
void (*gPictureShapeBounds)(const RefVar& value, Rect* bounds) = nullptr;

namespace {

constexpr long kDefaultBitmapResolution = 72;
constexpr unsigned long kStoredOffsetStorage = 2;  // the two top bits of byte 16: rows at an offset
constexpr long kColourEntryBytes = 8;

void SetSlotOf(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// A binary's class, or a frame's own `class` slot (bitmap frames are clones that carry theirs).
bool OfClass(const RefVar& value, const char* name) {
  RefVar cls(Intern(name));
  if (IsBinary(value)) return IsInstance(value, cls);
  if (!IsFrame(value)) return false;
  return IsSubclassRef(SlotOf(value, "class"), cls.Get()) != 0;
}

bool KnownDepth(long depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 32;
}

// The rows that a header promises must lie in the bytes that follow it.
void CheckRows(long rowBytes, const Rect& bounds, long depth, int64_t available) {
  // The differences are taken in 64 bits because 16-bit edges can lie up to 65535 apart and the
  // products below must not wrap. A row must hold its pixels rounded up to whole bytes: 10 pixels
  // at depth 4 are 40 bits, so rowBytes 4 throws and 5 passes. An empty rectangle is accepted.
  const int64_t height = int64_t{bounds.bottom} - bounds.top;
  const int64_t width = int64_t{bounds.right} - bounds.left;
  if (height < 0) ThrowGrafError(kGrafErrBadBitmapHeight);
  if (width < 0) ThrowGrafError(kGrafErrBadBitmapWidth);
  if (!KnownDepth(depth)) ThrowGrafError(kGrafErrBadBitmapDepth);
  // Pixel maps hold rowBytes in 16 signed bits.
  if (rowBytes < 0 || rowBytes > 32767 || int64_t{rowBytes} * 8 < width * depth)
    ThrowGrafError(kGrafErrBadBitmapRowBytes);
  if (int64_t{rowBytes} * height > available) ThrowGrafError(kGrafErrBadBitmapHeight);
}

// A clone of the ROM's constant, or a new frame (of the class when given) without the ROM's objects.
Ref CloneOrNew(Ref constant, const char* cls) {
  RefVar rom(constant);
  if (IsFrame(rom)) return Clone(rom);
  RefVar frame(AllocateFrame());
  if (cls != nullptr) SetSlotOf(frame, "class", RefVar(Intern(cls)));
  return frame.Get();
}

long IntegerSlotArgument(const RefVar& frame, const char* name) {
  RefVar value(SlotOf(frame, name));
  return IntegerArgument(value);
}

}  // namespace

Ref SlotOf(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

// ---- the stored record ------------------------------------------------------------------------

void PixelsToPixMap(const uint8_t* record, long length, PixelMap* map) {
  // The length is tested first because each field below is read at a fixed place in these 28
  // bytes. The map ends up pointing into the record itself, so the binary has to stay locked for
  // as long as the map is used.
  if (length < kPixelsHeaderSize) ThrowGrafError(kGrafErrBadBitmapRowBytes);
  const uint32_t offset = ReadBig32(record);
  const long rowBytes = static_cast<uint16_t>(ReadBig16(record + 4));
  const Rect bounds = ReadBigRect(record + 8);
  const unsigned long flags = (static_cast<unsigned long>(record[16] & 0x3F) << 24) |
                              (static_cast<unsigned long>(record[17]) << 16) |
                              (static_cast<unsigned long>(record[18]) << 8) | record[19];
  const long depth = static_cast<long>(flags & kPixMapDepthMask);
  // An offset below 28 would place the rows on top of the header, and one beyond the length would
  // make the available count negative. An offset equal to the length passes and leaves 0 bytes,
  // which suits a bitmap without rows.
  if ((record[16] >> 6) != kStoredOffsetStorage || offset < kPixelsHeaderSize ||
      offset > static_cast<uint32_t>(length))
    ThrowGrafError(kGrafErrBadBitmapRowBytes);
  CheckRows(rowBytes, bounds, depth, length - static_cast<int64_t>(offset));
  map->baseAddr = const_cast<uint8_t*>(record) + offset;
  map->rowBytes = static_cast<int16_t>(rowBytes);
  map->bounds = bounds;
  map->pixMapFlags = flags | kPixMapPointerStorage;
  map->deviceRes =
      Point{static_cast<int16_t>(ReadBig16(record + 20)), static_cast<int16_t>(ReadBig16(record + 22))};
  map->grayTable = nullptr;
}

// Needs 28 writable bytes at record and copies no pixels: it writes 28 as the row offset, so the
// caller must have the rows start there. The base address and gray table are not stored, since
// addresses would not hold once the binary moved.
void PixMapToPixels(const PixelMap* map, uint8_t* record) {
  WriteBig32(record, kPixelsHeaderSize);
  WriteBig16(record + 4, map->rowBytes);
  WriteBig16(record + 6, 0);
  WriteBigRect(record + 8, map->bounds);
  WriteBig32(record + 16,
             static_cast<uint32_t>((map->pixMapFlags & ~kPixMapStorageMask) | kPixMapOffsetStorage));
  WriteBig16(record + 20, map->deviceRes.v);
  WriteBig16(record + 22, map->deviceRes.h);
  WriteBig32(record + 24, 0);
}

// With a store and the large-binary functions installed, the binary comes from allocate; otherwise
// it is an ordinary one whose rows are cleared here. 100 rows of 16 bytes take 1600 + 28 = 1628
// bytes. The caller must have checked the sizes, because size, rowBytes and the resolutions are
// narrowed below without a test.
Ref MakePixelsObject(const Rect& bounds, unsigned long flags, long rowBytes, long hRes, long vRes,
                     const RefVar& store, const RefVar& companderName, const RefVar& companderArgs) {
  const int64_t size = (int64_t{bounds.bottom} - bounds.top) * rowBytes + kPixelsHeaderSize;
  RefVar pixels;
  if (NOTNIL(store.Get()) && gBitmapLargeBinaries != nullptr && gBitmapLargeBinaries->allocate != nullptr) {
    pixels = gBitmapLargeBinaries->allocate(store, static_cast<long>(size), companderName, companderArgs);
  } else {
    pixels = AllocateBinary(RefVar(Intern("pixels")), static_cast<long>(size));
    std::memset(BinaryData(pixels.Get()) + kPixelsHeaderSize, 0,
                static_cast<size_t>(size - kPixelsHeaderSize));
  }
  PixelMap map{};
  map.rowBytes = static_cast<int16_t>(rowBytes);
  map.bounds = bounds;
  map.pixMapFlags = flags | kMadePixelsFlags;
  map.deviceRes = Point{static_cast<int16_t>(vRes), static_cast<int16_t>(hRes)};
  PixMapToPixels(&map, reinterpret_cast<uint8_t*>(BinaryData(pixels.Get())));
  return pixels.Get();
}

// ---- binding ----------------------------------------------------------------------------------

TPixelObj::TPixelObj() = default;

TPixelObj::~TPixelObj() {
  if (grayTable != nullptr) DisposPtr(reinterpret_cast<Ptr>(grayTable));
  if (locked) UnlockRef(value.Get());
  if (NOTNIL(maskValue.Get())) UnlockRef(maskValue.Get());
}

// The old binary is unlocked before value is replaced, since value is the record of which one was
// locked. locked is set before the header is checked, so that if a check throws, the destructor
// still knows there is a lock to release.
void TPixelObj::BindBinary(const RefVar& binary) {
  if (!IsBinary(binary)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, binary);
  if (locked) UnlockRef(value.Get());
  value = binary;
  LockRef(value.Get());
  locked = 1;
  // The class decides the layout. A pixels binary carries its depth in its own flags, while
  // another binary is read as the older 16-byte form, whose depth comes from the depth member: 1
  // unless GetFramBitmap has chosen another.
  if (OfClass(binary, "pixels"))
    PixelsToPixMap(reinterpret_cast<const uint8_t*>(BinaryData(binary.Get())), Length(binary), &pixMap);
  else
    FramBitMapToPixMap(binary, &pixMap);
  current = &pixMap;
}

void TPixelObj::FramBitMapToPixMap(const RefVar& bits, PixelMap* map) {
  if (!IsBinary(bits)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, bits);
  const long length = Length(bits);
  if (length < kBitsHeaderSize) ThrowGrafError(kGrafErrBadBitmapRowBytes);
  const auto* data = reinterpret_cast<const uint8_t*>(BinaryData(bits.Get()));
  const long rowBytes = static_cast<uint16_t>(ReadBig16(data + 4));
  const Rect bounds = ReadBigRect(data + 8);
  CheckRows(rowBytes, bounds, depth, length - kBitsHeaderSize);
  map->baseAddr = const_cast<uint8_t*>(data) + kBitsHeaderSize;
  map->rowBytes = static_cast<int16_t>(rowBytes);
  map->bounds = bounds;
  map->pixMapFlags = static_cast<unsigned long>(depth) | kPixMapPointerStorage;
  map->deviceRes = Point{kDefaultDeviceRes, kDefaultDeviceRes};
  map->grayTable = nullptr;
  if (grayTable != nullptr && map != &maskMap) {
    map->grayTable = grayTable;
    map->pixMapFlags |= kPixMapIndexedGray;
  }
}

// Returns the bits binary to draw and, as side effects, sets depth and may build grayTable.
// Without colordata it returns the bits slot and leaves depth alone. An entry equal to the port's
// depth ends the search; otherwise the shallowest deeper entry wins, and the deepest shallower one
// is used when none is deeper. For a port of depth 4, entries 1, 2, 8 and 16 give 8, and entries 1
// and 2 give 2.
Ref TPixelObj::GetFramBitmap() {
  RefVar colordata(SlotOf(frame, "colordata"));
  if (ISNIL(colordata.Get())) return SlotOf(frame, "bits");
  GrafPort* port = GetCurrentPort();
  const long target = port != nullptr ? PixelMapDepth(&port->portBits) : 1;
  RefVar chosen;
  if (IsArray(colordata)) {
    long best = 0;
    bool above = false;
    const long count = Length(colordata);
    for (long k = 0; k < count; ++k) {
      RefVar entry(GetArraySlotRef(colordata.Get(), k));
      const long d = IntegerSlotArgument(entry, "bitdepth");
      if (d == target) {
        chosen = entry;
        break;
      }
      if (d > target) {
        if (!above || d < best) {
          chosen = entry;
          best = d;
          above = true;
        }
      } else if (!above && (ISNIL(chosen.Get()) || d > best)) {
        chosen = entry;
        best = d;
      }
    }
  } else {
    chosen = colordata;
  }
  if (ISNIL(chosen.Get())) return NILREF;
  depth = IntegerSlotArgument(chosen, "bitdepth");
  // A gray table holds one byte per colour index: only the indexed depths have one.
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) ThrowGrafError(kGrafErrBadBitmapDepth);
  RefVar colortable(SlotOf(chosen, "colortable"));
  if (depth == 1 || ISNIL(colortable.Get())) return SlotOf(chosen, "cbits");
  if (grayTable != nullptr) {
    if (maskMap.grayTable == grayTable) maskMap.grayTable = nullptr;
    DisposPtr(reinterpret_cast<Ptr>(grayTable));
    grayTable = nullptr;
  }
  const long entries = 1L << depth;
  grayTable = reinterpret_cast<uint8_t*>(NewPtr(static_cast<Size>(entries)));
  if (grayTable == nullptr) OutOfMemory();
  PatternHandle pen = port != nullptr ? port->fgPat : nullptr;
  // The whole table is filled before the colours are read, because a colour table may be short: 64
  // bytes hold 8 entries, so at depth 4 the indexes 8 to 15 keep the first byte of the port's
  // fgPat, or 0 without one.
  const uint8_t fill = pen != nullptr ? PatternBits(pen)[0] : 0;
  std::memset(grayTable, fill, static_cast<size_t>(entries));
  if (!IsBinary(colortable)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, colortable);
  LockRef(colortable.Get());
  const auto* table = reinterpret_cast<const uint8_t*>(BinaryData(colortable.Get()));
  const long count = std::min(Length(colortable) / kColourEntryBytes, entries);
  const long targetDepth = ColourScreen() ? 8 : depth;
  for (long i = 0; i < count; ++i) {
    const uint8_t* entry = table + i * kColourEntryBytes;
    grayTable[i] = static_cast<uint8_t>(
        RGBtoGray(static_cast<uint16_t>(ReadBig16(entry + 2)), static_cast<uint16_t>(ReadBig16(entry + 4)),
                  static_cast<uint16_t>(ReadBig16(entry + 6)), depth, targetDepth));
  }
  UnlockRef(colortable.Get());
  return SlotOf(chosen, "cbits");
}

void TPixelObj::Init(const RefVar& given) {
  if (OfClass(given, "picture")) ThrowGrafError(kGrafErrPictureForBitmap);
  if (!IsFrame(given)) {
    BindBinary(given);
    return;
  }
  frame = given;
  RefVar data(SlotOf(given, "data"));
  if (OfClass(given, "bitmap") && ISNIL(SlotOf(given, "colordata")) && NOTNIL(data.Get()))
    BindBinary(data);
  else
    BindBinary(RefVar(GetFramBitmap()));
}

// The form for point tests, where a mask may answer alone. Data of class pixels wins over a mask
// slot; otherwise the mask is bound to maskMap, and when wantBits is false the work stops there
// with current still null. Users of this form must therefore test current and mask before they
// follow them.
void TPixelObj::Init(const RefVar& given, bool wantBits) {
  if (OfClass(given, "picture")) ThrowGrafError(kGrafErrPictureForBitmap);
  if (!IsFrame(given)) {
    Init(given);
    return;
  }
  frame = given;
  RefVar data(SlotOf(given, "data"));
  if (OfClass(data, "pixels")) {
    BindBinary(data);
    return;
  }
  RefVar maskBits(SlotOf(given, "mask"));
  if (NOTNIL(maskBits.Get())) {
    if (!IsBinary(maskBits)) ThrowBadTypeWithFrameData(kFramesErrNotABinary, maskBits);
    LockRef(maskBits.Get());
    maskValue = maskBits;
    // FramBitMapToPixMap takes the depth from the object, so it is set to 1 for the mask and put
    // back for the picture's own bits.
    const long savedDepth = depth;
    depth = 1;
    FramBitMapToPixMap(maskBits, &maskMap);
    depth = savedDepth;
    mask = &maskMap;
    if (!wantBits) return;
  }
  BindBinary(RefVar(GetFramBitmap()));
}

// ---- drawing ----------------------------------------------------------------------------------

void DrawBitmap(const RefVar& value, Rect* destination, long mode) {
  TPixelObj object;
  object.Init(value);
  const Rect& bounds = object.current->bounds;
  // A destination without width takes the bitmap's size from its own top left corner, and the
  // caller's rectangle is changed. With left 10, top 20 and a bitmap 30 wide and 40 high, right
  // becomes 40 and bottom 60.
  if (destination->left == destination->right) {
    destination->right = static_cast<int16_t>(destination->left + bounds.right - bounds.left);
    destination->bottom = static_cast<int16_t>(destination->top + bounds.bottom - bounds.top);
  }
  CopyBits(object.current, &GetCurrentPort()->portBits, &bounds, destination, mode, nullptr);
}

// Places a rectangle of r's size in the given frame; r's old position is lost. Bits 0-1 of just
// work across (0 left, 1 right, 2 centre, 3 stretch) and bits 2-3 work down (0 top, 1 centre, 2
// bottom, 3 stretch), so codes 1 and 2 differ between the two. For a 20 by 10 rectangle in a 100
// by 50 frame at 0, just 6 centres both ways: left 40, right 60, top 20, bottom 30.
void Justify(Rect* r, const Rect& given, long just) {
  Rect frame = given;
  if (frame.right == frame.left && frame.bottom == frame.top) {
    frame.right = static_cast<int16_t>(frame.left + r->right - r->left);
    frame.bottom = static_cast<int16_t>(frame.top + r->bottom - r->top);
  }
  const long width = long{r->right} - r->left;
  const long height = long{r->bottom} - r->top;
  const long frameWidth = long{frame.right} - frame.left;
  const long frameHeight = long{frame.bottom} - frame.top;
  long left = frame.left;
  long right = frame.left + width;
  switch (just & 3) {
    case 1:
      right = frame.right;
      left = right - width;
      break;
    case 2:
      // The clamp to 0 keeps a rectangle wider than the frame at the frame's left edge. Right
      // alignment has no clamp, so a width of 120 in a frame of 100 starts at -20.
      left = frame.left + std::max(0L, (frameWidth - width) / 2);
      right = left + width;
      break;
    case 3:
      right = frame.right;
      break;
    default:
      break;
  }
  long top = frame.top;
  long bottom = frame.top + height;
  switch ((just >> 2) & 3) {
    case 1:
      top = frame.top + std::max(0L, (frameHeight - height) / 2);
      bottom = top + height;
      break;
    case 2:
      bottom = frame.bottom;
      top = bottom - height;
      break;
    case 3:
      bottom = frame.bottom;
      break;
    default:
      break;
  }
  *r = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
            static_cast<int16_t>(right)};
}

// Sorts the value into three kinds: a picture binary, a frame with bits or colordata that is not
// of class bitmap, and everything else, which goes to gPictureShapeDrawer. The last two use mode;
// a picture binary is drawn without it.
void DrawPicture(const RefVar& value, const Rect& frame, long just, long mode) {
  if (IsBinary(value)) {
    if (!OfClass(value, "picture") || Length(value) < kPictureHeaderSize) return;
    LockRef(value.Get());
    // The two guards run in reverse order when the block ends, so the fake handle is disposed
    // while the data behind it is still locked.
    struct TUnlock {
      Ref r;
      ~TUnlock() { UnlockRef(r); }
    } unlock{value.Get()};
    char* data = BinaryData(value.Get());
    Handle fake = NewFakeHandle(data, static_cast<Size>(Length(value)));
    if (fake == nullptr) OutOfMemory();
    struct TDispose {
      Handle h;
      ~TDispose() { DisposHandle(h); }
    } dispose{fake};
    Rect r = PictureFrame(reinterpret_cast<const Picture*>(data));
    Justify(&r, frame, just);
    DrawPicture(reinterpret_cast<PicHandle>(fake), &r, false);
    return;
  }
  if (IsFrame(value) && !OfClass(value, "bitmap") &&
      (NOTNIL(SlotOf(value, "bits")) || NOTNIL(SlotOf(value, "colordata")))) {
    RefVar boundsFrame(SlotOf(value, "bounds"));
    Rect r{};
    if (!IsFrame(boundsFrame) || !FromObject(boundsFrame, r)) ThrowMsg("bad pictBounds frame");
    Justify(&r, frame, just);
    // With a mask, the mask's shape is first cleared from the destination with kModeBic and the
    // picture is then laid in with kModeOr, so the background outside the mask is kept. The order
    // matters, as a Bic afterwards would wipe out the picture.
    if (mode == kModePattern) {
      RefVar maskBits(SlotOf(value, "mask"));
      if (NOTNIL(maskBits.Get())) {
        Rect m = r;
        DrawBitmap(maskBits, &m, kModeBic);
      }
      DrawBitmap(value, &r, kModeOr);
    } else if (mode < 0) {
      // Only the mask is drawn; a frame without one has nothing to draw.
      RefVar maskBits(SlotOf(value, "mask"));
      if (NOTNIL(maskBits.Get())) DrawBitmap(maskBits, &r, -mode);
    } else {
      DrawBitmap(value, &r, mode);
    }
    return;
  }
  if (gPictureShapeDrawer == nullptr) return;
  Rect r = frame;
  // With a justification and a bounds hook, the shape's own bounds are justified and their corner
  // becomes the drawing offset. Otherwise the shape is drawn from the frame's top left corner.
  if (just != 0 && gPictureShapeBounds != nullptr) {
    gPictureShapeBounds(value, &r);
    Justify(&r, frame, just);
  }
  RefVar style(AllocateFrame());
  SetSlotOf(style, "transferMode", RefVar(MAKEINT(mode)));
  gPictureShapeDrawer(value, style, Point{r.top, r.left});
}

// ---- pixel tests and descriptions -------------------------------------------------------------

Ref PtInPicture(long x, long y, const RefVar& value, bool wantPixel) {
  TPixelObj object;
  object.Init(value, wantPixel);
  if (!wantPixel) {
    // When there is a mask it alone decides what counts as inside; current is null in that case
    // because Init stopped early.
    const PixelMap* map = object.mask != nullptr ? object.mask : object.current;
    return map != nullptr && PtInPixelMap(map, x, y) ? TRUEREF : NILREF;
  }
  if (object.mask != nullptr && PtInMask(object.mask, x, y) != 0) return MAKEINT(-1);
  return MAKEINT(object.current != nullptr ? PtInCPixelMap(object.current, x, y) : -1);
}

Ref FPtInPicture(const RefVar&, const RefVar& x, const RefVar& y, const RefVar& bitmap) {
  return PtInPicture(IntegerArgument(x), IntegerArgument(y), bitmap, false);
}

Ref FGetBitmapPixel(const RefVar&, const RefVar& x, const RefVar& y, const RefVar& bitmap) {
  return PtInPicture(IntegerArgument(x), IntegerArgument(y), bitmap, true);
}

Ref FGetBitmapInfo(const RefVar&, const RefVar& bitmap) {
  if (!IsFrame(bitmap)) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, bitmap);
  RefVar copy(Clone(bitmap));
  RefVar info(CloneOrNew(Rcanonicalbitmapinfo, nullptr));
  RefVar data(SlotOf(copy, "data"));
  if (NOTNIL(data.Get())) {
    const SBitmapLargeBinaries* large = gBitmapLargeBinaries;
    const bool isLarge = large != nullptr && IsBinary(data) && large->isLarge(data.Get());
    SetSlotOf(info, "store", RefVar(isLarge ? large->storeOf(data) : NILREF));
    SetSlotOf(info, "compandername", RefVar(isLarge ? large->companderNameOf(data) : NILREF));
    SetSlotOf(info, "companderdata", RefVar(isLarge ? large->companderArgsOf(data) : NILREF));
  }
  {
    TPixelObj object;
    object.Init(bitmap);
    const PixelMap* map = object.current;
    SetSlotOf(info, "bits", data);
    SetSlotOf(info, "bitsBounds", RefVar(ToObject(map->bounds)));
    SetSlotOf(info, "rowbytes", RefVar(MAKEINT(map->rowBytes)));
    SetSlotOf(info, "depth", RefVar(MAKEINT(PixelMapDepth(map))));
    // A pixels record names its row offset in its first four bytes, while the older form has its
    // rows at a fixed 16. Init has already checked this header, so the read stays in bounds.
    const long scanOffset =
        OfClass(object.value, "pixels")
            ? static_cast<long>(ReadBig32(reinterpret_cast<const uint8_t*>(BinaryData(object.value.Get()))))
            : kBitsHeaderSize;
    SetSlotOf(info, "scanOffset", RefVar(MAKEINT(scanOffset)));
    RefVar resolution(MakeArray(2));
    SetArraySlotRef(resolution.Get(), 0, MAKEINT(map->deviceRes.h));
    SetArraySlotRef(resolution.Get(), 1, MAKEINT(map->deviceRes.v));
    SetSlotOf(info, "resolution", resolution);
  }
  RefVar bounds(SlotOf(copy, "bounds"));
  Rect r{};
  if (IsBinary(bounds) && Length(bounds) >= static_cast<long>(sizeof(Rect))) {
    std::memcpy(&r, BinaryData(bounds.Get()), sizeof(Rect));
    SetSlotOf(info, "bounds", RefVar(ToObject(r)));
  } else if (IsFrame(bounds) && FromObject(bounds, r)) {
    SetSlotOf(info, "bounds", RefVar(ToObject(r)));
  }
  // These three are taken out so that the copy loop cannot put the bitmap's raw values over those
  // already in info. The slots that remain are copied last and do replace a slot of the same name.
  for (const char* name : {"class", "bounds", "data"})
    RemoveSlot(copy, RefVar(Intern(name)));
  RefVar tags(CollectFrameTags(copy));
  const long count = Length(tags);
  for (long k = 0; k < count; ++k) {
    RefVar tag(GetArraySlotRef(tags.Get(), k));
    SetFrameSlot(info, tag, RefVar(GetFrameSlotRef(copy.Get(), tag.Get())));
  }
  return info.Get();
}

// ---- making bitmaps ---------------------------------------------------------------------------

Ref FMakeBitmap(const RefVar&, const RefVar& widthArg, const RefVar& heightArg, const RefVar& options) {
  const long height = IntegerArgument(heightArg);
  if (height < 1 || height > 32767) ThrowGrafError(kGrafErrBadBitmapHeight);
  const long width = IntegerArgument(widthArg);
  if (width < 1 || width > 32767) ThrowGrafError(kGrafErrBadBitmapWidth);
  long depth = 1;
  // Rows are rounded up to 4 bytes at depth 1 and multiplied by the depth later: width 33 gives
  // (64 >> 3) & ~3 = 8, and depth 8 makes that 64. The result is a multiple of 4 that holds at
  // least the pixels of a row.
  long rowBytes = ((width + 31) >> 3) & ~3L;
  long hRes = kDefaultBitmapResolution;
  long vRes = kDefaultBitmapResolution;
  RefVar store;
  RefVar companderName;
  RefVar companderArgs;
  RefVar copy;
  // Reads an option and removes it from the clone, so what is left in copy at the end is the slots
  // this function did not use. The caller's own options frame stays as it was.
  auto take = [&](const char* name) {
    RefVar tag(Intern(name));
    RefVar value(GetFrameSlotRef(copy.Get(), tag.Get()));
    RemoveSlot(copy, tag);
    return value;
  };
  auto has = [&](const char* name) {
    RefVar tag(Intern(name));
    return FrameHasSlotRef(copy.Get(), tag.Get()) != 0;
  };
  if (IsFrame(options)) {
    copy = Clone(options);
    if (has("depth")) {
      depth = IntegerArgument(take("depth"));
      // Pixels of 1 to 32 bits, a power of two.
      if (depth < 1 || depth > 32 || (depth & (depth - 1)) != 0) ThrowGrafError(kGrafErrBadBitmapDepth);
      rowBytes *= depth;
    }
    // Must follow the depth step, since the smallest row allowed depends on it. For width 33 at
    // depth 8 the minimum is 64: 60 is too small, 66 is not a multiple of 4, and 68 is taken.
    if (has("rowbytes")) {
      const long given = IntegerArgument(take("rowbytes"));
      if (given % 4 != 0 || given < rowBytes || given > 32767) ThrowGrafError(kGrafErrBadBitmapRowBytes);
      rowBytes = given;
    }
    if (has("resolution")) {
      RefVar resolution(take("resolution"));
      if (IsArray(resolution) && Length(resolution) >= 2) {
        hRes = IntegerArgument(RefVar(GetArraySlotRef(resolution.Get(), 0)));
        vRes = IntegerArgument(RefVar(GetArraySlotRef(resolution.Get(), 1)));
      } else {
        hRes = vRes = IntegerArgument(resolution);
      }
    }
    if (has("store")) store = take("store");
    if (has("compandername")) {
      companderName = take("compandername");
      if (has("companderdata")) companderArgs = take("companderdata");
    }
  }
  // Without a rowbytes option the value has not been limited yet: width 32767 at depth 32 gives
  // 4096 * 32 = 131072.
  if (rowBytes > 32767) ThrowGrafError(kGrafErrBadBitmapRowBytes);
  // The rows of one binary: at most what a binary may hold.
  if (int64_t{rowBytes} * height + kPixelsHeaderSize > 0x7FFFFFF) ThrowGrafError(kGrafErrBadBitmapHeight);
  const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
  RefVar pixels(MakePixelsObject(bounds, static_cast<unsigned long>(depth), rowBytes, hRes, vRes, store,
                                 companderName, companderArgs));
  RefVar result(CloneOrNew(Rcanonicalbitmapshape, "bitmap"));
  RefVar boundsRect(AllocateBinary(RefVar(Intern("boundsRect")), static_cast<long>(sizeof(Rect))));
  std::memcpy(BinaryData(boundsRect.Get()), &bounds, sizeof(Rect));
  SetSlotOf(result, "bounds", boundsRect);
  SetSlotOf(result, "data", pixels);
  if (IsFrame(copy)) {
    RefVar tags(CollectFrameTags(copy));
    const long count = Length(tags);
    for (long k = 0; k < count; ++k) {
      RefVar tag(GetArraySlotRef(tags.Get(), k));
      SetFrameSlot(result, tag, RefVar(GetFrameSlotRef(copy.Get(), tag.Get())));
    }
  }
  return result.Get();
}

void RegisterPictureNatives() {
  // The number in each entry counts the script's arguments and leaves out the receiver, which is
  // the first parameter of each function.
  static constexpr SNativeRegistration kNatives[] = {
      {"FPtInPicture", FPtInPicture, 3},
      {"FGetBitmapPixel", FGetBitmapPixel, 3},
      {"FGetBitmapInfo", FGetBitmapInfo, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

void RegisterBitmapNatives() {
  // Comes first so that the large-binary functions are in place before a script can ask
  // FMakeBitmap for a bitmap on a store.
  InstallBitmapLargeBinaries();
  RegisterNativeFunction("FMakeBitmap", FMakeBitmap, 3);
  RegisterMungeBitmapNatives();
}
