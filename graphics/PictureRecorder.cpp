// The picture recorder: opening and closing a picture on the current port, the writers of the opcode
// stream, the state that a drawing verb needs, and what each standard procedure records. Everything
// goes through the port's `putPicProc`; the standard one appends to the picture and turns a failed
// allocation into the 10-byte failed picture instead of throwing. The format is drawn in Pictures.h;
// each record's layout is drawn above its writer.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "graphics/BigEndian.h"
#include "graphics/Blitter.h"
#include "graphics/Colours.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/TextObjects.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"

namespace {

constexpr long kTextModeDefault = 1;
constexpr long kPenModeDefault = 8;
constexpr Fixed kDefaultTextSize = 12 * kFixedOne;
constexpr uint8_t kColourTableSeed[4] = {0x00, 0x61, 0x63, 0x73};
constexpr long kClassicTextMax = 255;

PicSaveState* SaveState(GrafPort* port) {
  return port->picSave != nullptr ? reinterpret_cast<PicSaveState*>(*port->picSave) : nullptr;
}

PicSaveState* CurrentSave() {
  GrafPort* port = GetCurrentPort();
  return port != nullptr ? SaveState(port) : nullptr;
}

void (*CustomPutPic(GrafPort* port))(const void*, long) {
  if (port->grafProcs == nullptr) return nullptr;
  auto proc = port->grafProcs->putPicProc;
  return proc == &StdPutPic ? nullptr : proc;
}

// Holds a relocatable block still while the picture, which may move blocks as it grows, is written
// from it.
class TKeepStill {
 public:
  explicit TKeepStill(Handle h) : fHandle(h), fState(h != nullptr ? GfxSafeLock(h) : 0) {}
  ~TKeepStill() {
    if (fHandle != nullptr) HSetState(fHandle, fState);
  }
  TKeepStill(const TKeepStill&) = delete;
  TKeepStill& operator=(const TKeepStill&) = delete;

 private:
  Handle fHandle;
  long fState;
};

// The picture's own pattern copy: standard patterns are shared, others copied (null without memory).
PatternHandle KeepPattern(PatternHandle pattern) {
  return IsStdPattern(pattern) ? pattern : CopyPattern(pattern);
}

void ReplaceRecordedPattern(PatternHandle* recorded, PatternHandle pattern) {
  DisposePattern(*recorded);
  *recorded = KeepPattern(pattern);
}

// Writes a 1-bit pattern opcode (depth 1 or a solid depth-2 or depth-4 pattern), a pixel pattern
// (other depth-2 and depth-4 patterns), or nothing (other depths).
void PutPatternChange(PatternHandle pattern, long plainOp, long pixelOp) {
  TKeepStill still(reinterpret_cast<Handle>(pattern));
  const long depth = PixelMapDepth(*pattern);
  if (depth == 1 || ((depth == 2 || depth == 4) && BlackOrWhitePat(pattern) != 0)) {
    PutPicOpcode(plainOp);
    PutPicData(PatternBits(pattern), 8);
  } else if (depth == 2 || depth == 4) {
    PutPicOpcode(pixelOp);
    PutPixPat(*pattern);
  }
}

void PutPenPattern(PicSaveState* state, GrafPort* port) {
  if (port->fgPat == nullptr || EqualPat(port->fgPat, state->penPattern)) return;
  PutPicPat(port->fgPat);
  ReplaceRecordedPattern(&state->penPattern, port->fgPat);
}

void PutPenModeAndPattern(PicSaveState* state, GrafPort* port) {
  if (port->pnMode != state->penMode) {
    PutPicOpcode(kPicPenMode);
    PutPicWord(port->pnMode);
    state->penMode = port->pnMode;
  }
  PutPenPattern(state, port);
}

// The fixed 8.8 form of a 16.16 value: its middle 16 bits.
long Fixed88(Fixed value) {
  return (value >> 8) & 0xFFFF;
}

void FreeState(Handle stateHandle) {
  auto* state = reinterpret_cast<PicSaveState*>(*stateHandle);
  state->~PicSaveState();
  DisposHandle(stateHandle);
}

}  // namespace

Rect PictureFrame(const Picture* picture) {
  return ReadBigRect(picture->picFrame);
}

// ---- opening and closing ----------------------------------------------------------------------

PicHandle OpenPicture(const Rect* frame, bool classicText) {
  StyleRecord style;
  RefVar family(SearchFont(0, nullptr));
  MakeSimpleStyle(&style, family, kDefaultTextSize, 0);
  GrafPort* port = GetCurrentPort();
  if (port == nullptr || port->picSave != nullptr) return nullptr;
  HidePen();
  Handle stateHandle = NewHandleClear(sizeof(PicSaveState));
  if (stateHandle == nullptr) return nullptr;
  HLock(stateHandle);
  auto* state = new (*stateHandle) PicSaveState{};
  state->clip = NewRgn();
  state->picture = reinterpret_cast<PicHandle>(NewHandle(kPictureGrowStep));
  if (state->clip == nullptr || state->picture == nullptr) {
    if (state->clip != nullptr) DisposeRgn(state->clip);
    if (state->picture != nullptr) DisposHandle(reinterpret_cast<Handle>(state->picture));
    FreeState(stateHandle);
    return nullptr;
  }
  state->capacity = kPictureGrowStep;
  state->size = kPictureHeaderSize;
  state->penPattern = GetStdPattern(kBlackPattern);
  state->backPattern = GetStdPattern(kWhitePattern);
  state->textHScale = state->textVScale = kFixedOne;
  state->penSize = Point{1, 1};
  state->penMode = kPenModeDefault;
  state->origin = Point{port->portRect.top, port->portRect.left};
  state->classicText = classicText ? 1 : 0;
  state->mode = kTextModeDefault;
  state->style = style;
  auto* header = reinterpret_cast<uint8_t*>(*state->picture);
  WriteBig16(header, kPictureHeaderSize);
  WriteBigRect(header + 2, *frame);
  port->picSave = stateHandle;
  PutPicOpcode(kPicVersion);
  PutPicWord(kPicVersion2);
  return state->picture;
}

void ClosePicture() {
  GrafPort* port = GetCurrentPort();
  PicSaveState* state = port != nullptr ? SaveState(port) : nullptr;
  if (state == nullptr) return;
  PutPicOpcode(kPicEnd);
  if (state->size != 0)
    SetHandleSize(reinterpret_cast<Handle>(state->picture), static_cast<Size>(state->size));
  DisposeRgn(state->clip);
  DisposePattern(state->penPattern);
  DisposePattern(state->backPattern);
  Handle stateHandle = port->picSave;
  port->picSave = nullptr;
  FreeState(stateHandle);
  ShowPen();
}

void KillPicture(PicHandle picture) {
  if (picture != nullptr) DisposHandle(reinterpret_cast<Handle>(picture));
}

bool CheckPic() {
  GrafPort* port = GetCurrentPort();
  PicSaveState* state = port != nullptr ? SaveState(port) : nullptr;
  if (state == nullptr || port->pnVis < -1) return false;
  const Point origin{port->portRect.top, port->portRect.left};
  if (origin.h != state->origin.h || origin.v != state->origin.v) {
    PutPicOpcode(kPicOrigin);
    PutPicWord(origin.h - state->origin.h);
    PutPicWord(origin.v - state->origin.v);
    state->origin = origin;
  }
  if (!EqualRgn(port->clipRgn, state->clip)) {
    PutPicOpcode(kPicClip);
    PutPicRgn(reinterpret_cast<Handle>(port->clipRgn));
    CopyRgn(port->clipRgn, state->clip);
  }
  return true;
}

// ---- writers ----------------------------------------------------------------------------------

void StdPutPic(const void* data, long byteCount) {
  PicSaveState* state = CurrentSave();
  if (state == nullptr || state->size == 0 || byteCount <= 0) return;
  const int64_t newSize = state->size + byteCount;
  Handle picture = reinterpret_cast<Handle>(state->picture);
  if (newSize > state->capacity) {
    // Growing may move the block the bytes come from: they are copied out first.
    const auto* from = static_cast<const uint8_t*>(data);
    std::vector<uint8_t> copy(from, from + byteCount);
    data = copy.data();
    if (SetHandleSize(picture, static_cast<Size>(newSize + kPictureGrowStep)) != 0) {
      // Out of memory: the failed picture is its header alone, size 0xFFFF and an all-zero frame.
      state->size = 0;
      SetHandleSize(picture, kPictureHeaderSize);
      std::memset(*picture, 0, kPictureHeaderSize);
      WriteBig16(reinterpret_cast<uint8_t*>(*picture), 0xFFFF);
      return;
    }
    state->capacity = newSize + kPictureGrowStep;
    auto* grown = reinterpret_cast<uint8_t*>(*picture);
    WriteBig16(grown, static_cast<long>(newSize & 0xFFFF));
    std::memcpy(grown + state->size, copy.data(), static_cast<size_t>(byteCount));
    state->size = newSize;
    return;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(*picture);
  WriteBig16(bytes, static_cast<long>(newSize & 0xFFFF));
  std::memcpy(bytes + state->size, data, static_cast<size_t>(byteCount));
  state->size = newSize;
}

void PutPicData(const void* bytes, long n) {
  GrafPort* port = GetCurrentPort();
  PicSaveState* state = SaveState(port);
  if (state == nullptr || n <= 0) return;
  if (auto proc = CustomPutPic(port)) {
    proc(bytes, n);
    if (state->size != 0) state->size += n;
    return;
  }
  StdPutPic(bytes, n);
}

void PutPicByte(long value) {
  const uint8_t byte = static_cast<uint8_t>(value);
  PutPicData(&byte, 1);
}

void PutPicWord(long value) {
  uint8_t bytes[2];
  WriteBig16(bytes, value);
  PutPicData(bytes, 2);
}

void PutPicLong(long value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  PutPicData(bytes, 4);
}

void PutPicOpcode(long op) {
  PicSaveState* state = CurrentSave();
  if (state == nullptr) return;
  if (state->size & 1) PutPicByte(0);
  PutPicWord(op);
}

void PutPicPoint(Point point) {
  PutPicWord(point.v);
  PutPicWord(point.h);
}

void PutPicRect(long op, const Rect* rect) {
  PicSaveState* state = CurrentSave();
  if (state == nullptr) return;
  if (EqualRect(rect, &state->rect)) {
    PutPicOpcode(op + kPicSameShape);
    return;
  }
  state->rect = *rect;
  PutPicOpcode(op);
  uint8_t bytes[8];
  WriteBigRect(bytes, *rect);
  PutPicData(bytes, 8);
}

// A region or polygon record: u16 size (the in-memory size - 2), the bounding Rect, then the
// record's words from in-memory offset 12, each big-endian.
void PutPicRgn(Handle record) {
  TKeepStill still(record);
  const auto* memory = reinterpret_cast<const uint16_t*>(*record);
  const long size = memory[0];
  const long available = static_cast<long>(GetHandleSize(record));
  const long words = (std::min(size, available) - kRectRgnSize) / 2;
  PutPicWord(size - 2);
  const auto* box = reinterpret_cast<const int16_t*>(*record + 4);
  for (long k = 0; k < 4; ++k)
    PutPicWord(box[k]);
  for (long k = 0; k < words; ++k)
    PutPicWord(reinterpret_cast<const int16_t*>(*record + kRectRgnSize)[k]);
}

void PutPicCurve(long op, const curve* segment) {
  PicSaveState* state = CurrentSave();
  if (state == nullptr) return;
  if (EqualCurve(segment, &state->lastCurve)) {
    PutPicOpcode(op + kPicSameShape);
    return;
  }
  state->lastCurve = *segment;
  PutPicOpcode(op);
  const Fixed words[6] = {segment->start.x,   segment->start.y, segment->control.x,
                          segment->control.y, segment->end.x,   segment->end.y};
  for (Fixed word : words)
    PutPicLong(word);
}

void PutPicPaths(paths** outlines) {
  TKeepStill still(reinterpret_cast<Handle>(outlines));
  const long size = static_cast<long>(GetHandleSize(reinterpret_cast<Handle>(outlines))) & ~3L;
  PutPicLong(size);
  const auto* words = reinterpret_cast<const int32_t*>(*outlines);
  for (long k = 0; k < size / 4; ++k)
    PutPicLong(words[k]);
}

void PutPicPat(PatternHandle pattern) {
  PutPatternChange(pattern, kPicPenPattern, kPicFillPixelPattern);
}

// A pixel pattern of kind 1: u16 kind, the 8-byte 1-bit approximation, u32 0, the pixel-map record,
// the colour table, then depth x 8 bytes of pixels unpacked.
void PutPixPat(PixelMap* pattern) {
  PutPicWord(1);
  PutPat1Data(pattern);
  PutPicLong(0);
  PutPixMap(pattern);
  PutColorTable(PixelMapDepth(pattern));
  PutPixData(pattern);
}

void PutPat1Data(PixelMap* pattern) {
  const long depth = PixelMapDepth(pattern);
  uint8_t rows[8] = {};
  for (long v = 0; v < 8; ++v) {
    for (long h = 0; h < 8; ++h) {
      if (GetPixel(pattern, pattern->bounds.left + h, pattern->bounds.top + v) != 0)
        rows[v] |= static_cast<uint8_t>(0x80 >> h);
    }
  }
  if (depth == 1) std::memcpy(rows, GetPixelMapBits(pattern), 8);
  PutPicData(rows, 8);
}

// The pixel-map record (46 bytes): rowBytes | 0x8000, bounds, version 0, packing kind 0, packed size
// 0, resolutions (16.16), pixel kind 0 (indexed; 16 direct at 16 and 32 bits), pixel size, component
// count 1 (3 direct), component size, plane bytes 0, colour table 0, reserved 0.
void PutPixMap(PixelMap* map) {
  const long depth = PixelMapDepth(map);
  PutPicWord(map->rowBytes | kPixelMapFlag);
  uint8_t bounds[8];
  WriteBigRect(bounds, map->bounds);
  PutPicData(bounds, 8);
  PutPicWord(0);
  PutPicWord(0);
  PutPicLong(0);
  PutPicLong((map->deviceRes.h != 0 ? map->deviceRes.h : kDefaultDeviceRes) * kFixedOne);
  PutPicLong((map->deviceRes.v != 0 ? map->deviceRes.v : kDefaultDeviceRes) * kFixedOne);
  // Pixels of 16 and 32 bits are direct colour: three components of 5 or 8 bits.
  const bool direct = depth > 8;
  PutPicWord(direct ? kDirectPixelKind : 0);
  PutPicWord(depth);
  PutPicWord(direct ? 3 : 1);
  PutPicWord(direct ? (depth == 16 ? 5 : 8) : depth);
  PutPicLong(0);
  PutPicLong(0);
  PutPicLong(0);
}

// The colour table: the seed 0x00616373, u16 0, u16 entries - 1, then per entry u16 index and u16
// red, green, blue: from the gray table when there is one, else grays from white down in equal steps.
// None at depth 1.
void PutColourEntries(long depth, const uint8_t* grayTable) {
  if (depth <= 1 || depth > 8) return;
  const long last = (1L << depth) - 1;
  PutPicData(kColourTableSeed, 4);
  PutPicWord(0);
  PutPicWord(last);
  const long step = 65535 / last;
  for (long i = 0; i <= last; ++i) {
    long r = 65535 - i * step;
    long g = r;
    long b = r;
    if (grayTable != nullptr) GrayToRGB(grayTable[i], &r, &g, &b, depth);
    PutPicWord(i);
    PutPicWord(r);
    PutPicWord(g);
    PutPicWord(b);
  }
}

void PutColorTable(long depth) {
  PutColourEntries(depth, nullptr);
}

void PutGrayTable(PixelMap* map) {
  PutColourEntries(PixelMapDepth(map), static_cast<const uint8_t*>(map->grayTable));
}

void PutPixData(PixelMap* pattern) {
  PutPicData(GetPixelMapBits(pattern), PixelMapDepth(pattern) * 8);
}

bool EqualPat(PatternHandle a, PatternHandle b) {
  if (a == b) return true;
  if (a == nullptr || b == nullptr) return false;
  const PixelMap* x = *a;
  const PixelMap* y = *b;
  const long height = x->bounds.bottom - x->bounds.top;
  if (x->rowBytes != y->rowBytes || PixelMapDepth(x) != PixelMapDepth(y) ||
      x->bounds.right - x->bounds.left != y->bounds.right - y->bounds.left ||
      height != y->bounds.bottom - y->bounds.top)
    return false;
  return std::memcmp(GetPixelMapBits(x), GetPixelMapBits(y), static_cast<size_t>(x->rowBytes * height)) == 0;
}

// ---- pen state for a verb ---------------------------------------------------------------------

void PutPicVerb(long verb) {
  GrafPort* port = GetCurrentPort();
  PicSaveState* state = SaveState(port);
  if (state == nullptr) return;
  switch (verb) {
    case kVerbFrame:
      if (port->pnSize.h != state->penSize.h || port->pnSize.v != state->penSize.v) {
        PutPicOpcode(kPicPenSize);
        PutPicPoint(port->pnSize);
        state->penSize = port->pnSize;
      }
      PutPenModeAndPattern(state, port);
      return;
    case kVerbPaint:
      PutPenModeAndPattern(state, port);
      return;
    case kVerbFill:
      PutPenPattern(state, port);
      return;
    case kVerbErase:
      if (port->bgPat == nullptr || EqualPat(port->bgPat, state->backPattern)) return;
      PutPatternChange(port->bgPat, kPicBackPattern, kPicBackPixelPattern);
      ReplaceRecordedPattern(&state->backPattern, port->bgPat);
      return;
    default:
      return;
  }
}

// ---- what the standard procedures record ------------------------------------------------------

void PicRecordRect(long verb, const Rect* rect) {
  if (!CheckPic()) return;
  PutPicVerb(verb);
  PutPicRect(kPicRect + verb, rect);
}

void PicRecordRRect(long verb, const Rect* rect, long ovalWidth, long ovalHeight) {
  if (!CheckPic()) return;
  PutPicVerb(verb);
  PicSaveState* state = CurrentSave();
  const Point corner{static_cast<int16_t>(ovalHeight), static_cast<int16_t>(ovalWidth)};
  if (corner.h != state->ovalSize.h || corner.v != state->ovalSize.v) {
    PutPicOpcode(kPicOvalSize);
    PutPicPoint(corner);
    state->ovalSize = corner;
  }
  PutPicRect(kPicRRect + verb, rect);
}

void PicRecordOval(long verb, const Rect* rect) {
  if (!CheckPic()) return;
  PutPicVerb(verb);
  PutPicRect(kPicOval + verb, rect);
}

void PicRecordArc(long verb, const Rect* rect, long startAngle, long arcAngle) {
  if (!CheckPic()) return;
  PutPicVerb(verb);
  PutPicRect(kPicArc + verb, rect);
  PutPicWord(startAngle);
  PutPicWord(arcAngle);
}

void PicRecordPoly(long verb, Handle poly) {
  if (poly == nullptr || !CheckPic()) return;
  PutPicVerb(verb);
  PutPicOpcode(kPicPoly + verb);
  PutPicRgn(poly);
}

void PicRecordRgn(long verb, RgnHandle rgn) {
  if (rgn == nullptr || !CheckPic()) return;
  PutPicVerb(verb);
  PutPicOpcode(kPicRgn + verb);
  PutPicRgn(reinterpret_cast<Handle>(rgn));
}

void PicRecordLine(Point end) {
  if (!CheckPic()) return;
  PutPicVerb(kVerbFrame);
  GrafPort* port = GetCurrentPort();
  PicSaveState* state = CurrentSave();
  const Point start = port->pnLoc;
  const long dh = long{end.h} - start.h;
  const long dv = long{end.v} - start.v;
  const bool fromEnd = start.h == state->lineEnd.h && start.v == state->lineEnd.v;
  const bool isShort = dh >= -128 && dh <= 127 && dv >= -128 && dv <= 127;
  PutPicOpcode(kPicLine + (fromEnd ? 1 : 0) + (isShort ? 2 : 0));
  if (!fromEnd) PutPicPoint(start);
  if (isShort) {
    PutPicByte(dh);
    PutPicByte(dv);
  } else {
    PutPicPoint(end);
  }
  state->lineEnd = end;
}

void PicRecordCurve(long verb, const curve* segment) {
  if (!CheckPic()) return;
  PutPicVerb(verb);
  PutPicCurve(kPicCurve + verb, segment);
}

void PicRecordPaths(long verb, paths** outlines) {
  if (outlines == nullptr || !CheckPic()) return;
  PutPicVerb(verb);
  PutPicOpcode(kPicPaths + verb);
  PutPicPaths(outlines);
}

// Bits: opcode 0x90/0x91 (0x98/0x99 for rows of 8 bytes or more), then u16 rowBytes (bit 15 set and
// the rest of the pixel-map record and its colour table at depths above 1) and the bounds, the source
// and destination Rects, u16 mode, the mask region for 0x91/0x99, and the rows: unpacked when shorter
// than 8 bytes, else each a count (a byte up to 250 row bytes, else a u16) and its PackBits data.
void PicRecordBits(PixelMap* src, const Rect* srcRect, const Rect* dstRect, long mode, RgnHandle mask) {
  const long depth = PixelMapDepth(src);
  // Indexed depths and direct 16- and 32-bit pixels have a recorded form.
  if (depth < 1 || (depth > 8 && depth != 16 && depth != 32) || !CheckPic()) return;
  const Rect& bounds = src->bounds;
  const long pixelsPerByte = depth >= 8 ? 1 : 8 / depth;
  Rect area = bounds;
  if (srcRect->top > bounds.top) area.top = srcRect->top;
  if (srcRect->bottom < bounds.bottom) area.bottom = srcRect->bottom;
  if (srcRect->left > bounds.left)
    area.left =
        static_cast<int16_t>(bounds.left + (srcRect->left - bounds.left) / pixelsPerByte * pixelsPerByte);
  const long right = area.left + ((long{srcRect->right} - area.left + 7) & ~7L);
  if (right <= bounds.right) area.right = static_cast<int16_t>(right);
  const long width = long{area.right} - area.left;
  const long height = long{area.bottom} - area.top;
  if (width <= 0 || height <= 0) return;
  const long rowBytes = (width * depth + 15) / 16 * 2;
  const bool packed = rowBytes >= kPackedRowsFrom;
  const bool masked = mask != nullptr;
  PutPicOpcode(packed ? (masked ? kPicPackBitsRgn : kPicPackBits) : (masked ? kPicBitsRgn : kPicBits));
  PixelMap recorded = *src;
  recorded.rowBytes = static_cast<int16_t>(rowBytes);
  recorded.bounds = area;
  if (depth == 1) {
    PutPicWord(rowBytes);
    uint8_t bytes[8];
    WriteBigRect(bytes, area);
    PutPicData(bytes, 8);
  } else {
    PutPixMap(&recorded);
    PutGrayTable(&recorded);
  }
  uint8_t rects[16];
  WriteBigRect(rects, *srcRect);
  WriteBigRect(rects + 8, *dstRect);
  PutPicData(rects, 16);
  PutPicWord(mode);
  if (masked) PutPicRgn(reinterpret_cast<Handle>(mask));
  // The row buffer holds one recorded row (zero past the source's own row) and its packed form.
  const long packedMax = rowBytes + (rowBytes + 127) / 128;
  Ptr buffer = NewPtr(static_cast<Size>(rowBytes + packedMax));
  if (buffer == nullptr) OutOfMemory();
  const long firstByte = (long{area.left} - bounds.left) * depth / 8;
  const long available = std::max(0L, std::min<long>(rowBytes, src->rowBytes - firstByte));
  for (long y = area.top; y < area.bottom; ++y) {
    std::memset(buffer, 0, static_cast<size_t>(rowBytes));
    // The pixels may live in a block that moves while the picture grows: found again each row.
    const auto* pixels = static_cast<const uint8_t*>(GetPixelMapBits(src));
    std::memcpy(buffer, pixels + (y - bounds.top) * src->rowBytes + firstByte,
                static_cast<size_t>(available));
    if (!packed) {
      PutPicData(buffer, rowBytes);
      continue;
    }
    const char* in = buffer;
    char* out = buffer + rowBytes;
    PackBits(&in, &out, rowBytes);
    const long count = out - (buffer + rowBytes);
    if (rowBytes > kByteCountRowsUpTo)
      PutPicWord(count);
    else
      PutPicByte(count);
    PutPicData(buffer + rowBytes, count);
  }
  DisposPtr(buffer);
}

// ---- comments ---------------------------------------------------------------------------------

void StdComment(short kind, short dataSize, char** data) {
  if (CurrentSave() == nullptr) return;
  if (dataSize <= 0 || data == nullptr) {
    PutPicOpcode(kPicShortComment);
    PutPicWord(kind);
    return;
  }
  TKeepStill still(data);
  PutPicOpcode(kPicLongComment);
  PutPicWord(kind);
  PutPicWord(dataSize);
  PutPicData(*data, dataSize);
}

// ---- text -------------------------------------------------------------------------------------

long DefaultScanner(const void* base, long index, long count, long elementSize, void** out) {
  if (index < 0) return 0;
  *out = const_cast<char*>(static_cast<const char*>(base)) + index * elementSize;
  return count;
}

long PicFamilyWord(Ref family) {
  // Ink words: a binary, or the address of an ink item that the text layout hands out as an integer.
  if (IsInkWord(family) || (ISINT(family) && TInkFamilyMark::ItemOf(family) != nullptr)) return kPicFamilyAsData;
  if (!IsFrame(family)) return 0;
  RefVar frame(family);
  RefVar tag(Intern("brixFontID"));
  Ref id = GetFrameSlotRef(frame.Get(), tag.Get());
  return ISINT(id) ? static_cast<long>(RINT(id)) : 0;
}

void PutPicStyleWords(const StyleRecord* style) {
  PutPicLong(style->size);
  PutPicLong(style->face);
  PutPicLong(style->colorKey);
  PutPicLong(style->extra1);
  PutPicLong(style->extra2);
  PutPicLong(style->extra3);
  PutPicLong(static_cast<long>(reinterpret_cast<uintptr_t>(style->pattern)));
}

namespace {

// The runs of a text as the layout walks them: lengths until they cover the characters or one is not
// positive, at most 255 (the run count is a byte).
long TextRuns(const TextObject* object, long* characters) {
  if (object->runLengths == nullptr) {
    *characters = object->length;
    return 1;
  }
  long covered = 0;
  long runs = 0;
  while (runs < 255) {
    const long length = object->runLengths[runs];
    if (length <= 0) break;
    covered += length;
    ++runs;
    if (covered >= object->length) break;
  }
  *characters = std::min(covered, object->length);
  return runs;
}

void PutTextClassic(const TextObject* object, const UniChar* chars, long count) {
  const StyleRecord* style = object->styles[0];
  RefVar family(style->family.Get());
  RefVar tag(Intern("brixFontID"));
  RefVar id(IsFrame(family) ? GetFrameSlotRef(family.Get(), tag.Get()) : NILREF);
  if (!ISINT(id.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, id);
  PutPicOpcode(kPicTextFont);
  PutPicWord(static_cast<long>(RINT(id.Get())));
  PutPicOpcode(kPicTextSize);
  PutPicWord((style->size + 0x8000) >> 16);
  PutPicOpcode(kPicTextFace);
  PutPicByte(style->face);
  PutPicOpcode(kPicText);
  PutPicWord(RoundFixedCoordinate(object->origin.y));
  PutPicWord(RoundFixedCoordinate(object->origin.x));
  const long n = std::min(count, kClassicTextMax);
  Ptr bytes = NewPtr(static_cast<Size>(n + 1));
  if (bytes == nullptr) OutOfMemory();
  ConvertFromUnicode(chars, bytes, kClassicEncoding, n);
  // The conversion stops at a 0 character: the count is what it made.
  const long made = static_cast<long>(std::strlen(bytes));
  PutPicByte(made);
  PutPicData(bytes, made);
  DisposPtr(bytes);
}

// The bytes of a family carried as data: an ink word's binary, or the ink item an integer family
// stands for (its 16-bit length, then the bytes).
long FamilyBlob(Ref family, const char** bytes) {
  if (ISINT(family)) {
    const auto* item = reinterpret_cast<const char*>(TInkFamilyMark::ItemOf(family));
    uint16_t length;
    std::memcpy(&length, item, sizeof length);
    *bytes = item + sizeof length;
    return length;
  }
  *bytes = BinaryData(family);
  return std::min(Length(family), 0xFFFFL);
}

void PutFamilyBlob(Ref family) {
  const char* bytes;
  const long length = FamilyBlob(family, &bytes);
  PutPicWord(length);
  PutPicData(bytes, length);
}

void PutTextOwn(PicSaveState* state, const TextObject* object, const UniChar* chars, long count, long runs,
                Fixed hScale, Fixed vScale) {
  if (hScale != state->textHScale || vScale != state->textVScale) {
    PutPicOpcode(kPicTextRatio);
    PutPicWord(Fixed88(vScale));
    PutPicWord(Fixed88(hScale));
    PutPicData("\x01\x00\x01\x00", 4);
    state->textHScale = hScale;
    state->textVScale = vScale;
  }
  long flags = 0;
  if (const TextOptions* options = object->options) {
    flags |= kTextFlagOptions;
    if (options->justification == state->justification && options->flush == state->flush &&
        options->width == state->width && options->spare == state->spare) {
      if (options->mode != state->mode) {
        PutPicOpcode(kPicTextMode);
        PutPicWord(options->mode);
        state->mode = options->mode;
      }
    } else {
      PutPicOpcode(kPicTextOptions);
      PutPicLong(kTextOptionsLength);
      PutPicLong(options->justification);
      PutPicLong(options->flush);
      PutPicLong(options->width);
      PutPicLong(options->spare);
      PutPicLong(options->mode);
      PutPicLong(static_cast<long>(options->measuredWidth));
      PutPicLong(0);
      state->justification = options->justification;
      state->flush = options->flush;
      state->width = options->width;
      state->spare = options->spare;
      state->mode = options->mode;
      state->measuredWidth = options->measuredWidth;
    }
  }
  // The families carried as data, in run order.
  Ref blobs[255];
  long blobCount = 0;
  if (object->runLengths != nullptr) {
    flags |= kTextFlagRuns;
    PutPicOpcode(kPicTextRuns);
    PutPicLong(2 + 4 * runs + kTextStyleLength * runs);
    PutPicByte(runs);
    PutPicByte(runs);
    for (long k = 0; k < runs; ++k)
      PutPicLong(k << 16 | (object->runLengths[k] & 0xFFFF));
    for (long k = 0; k < runs; ++k) {
      const StyleRecord* style = object->styles[k];
      const long word = PicFamilyWord(style->family.Get());
      if (word == kPicFamilyAsData) blobs[blobCount++] = style->family.Get();
      PutPicLong(word);
      PutPicStyleWords(style);
    }
  } else {
    const StyleRecord* style = object->styles[0];
    if (!EqualStyle(style, &state->style)) {
      const long word = PicFamilyWord(style->family.Get());
      PutPicOpcode(kPicTextStyle);
      PutPicLong(kTextStyleLength);
      PutPicLong(word);
      PutPicStyleWords(style);
      state->style = *style;
      state->style.pattern = nullptr;
      if (word == kPicFamilyAsData) {
        blobs[blobCount++] = style->family.Get();
        state->style.family = NILREF;
      }
    }
  }
  if (blobCount > 0) flags |= kTextFlagFamilies;
  PutPicOpcode(kPicTextChars);
  PutPicLong(13 + 2 * count);
  PutPicWord(count);
  PutPicLong(object->origin.x);
  PutPicLong(object->origin.y);
  PutPicByte(flags);
  PutPicWord(2 * count);
  for (long k = 0; k < count; ++k)
    PutPicWord(chars[k]);
  if (blobCount > 0) {
    long length = 2;
    for (long k = 0; k < blobCount; ++k) {
      const char* bytes;
      length += 2 + FamilyBlob(blobs[k], &bytes);
    }
    PutPicOpcode(kPicTextFamilies);
    PutPicLong(length);
    PutPicWord(blobCount);
    for (long k = 0; k < blobCount; ++k)
      PutFamilyBlob(blobs[k]);
  }
}

}  // namespace

void DoPutText(long h, Fixed hScale, Fixed vScale) {
  if (h == 0 || TextOf(h)->length <= 0 || !CheckPic()) return;
  PicSaveState* state = CurrentSave();
  const bool isHandle = (TextOf(h)->flags & kTextIsHandle) != 0;
  const long lockState = isHandle ? GfxSafeLock(reinterpret_cast<Handle>(h)) : 0;
  struct TRestore {
    bool handle;
    long h;
    long state;
    ~TRestore() {
      if (handle) HSetState(reinterpret_cast<Handle>(h), state);
    }
  } restore{isHandle, h, lockState};
  const TextObject* object = TextOf(h);
  if (object->styles == nullptr || object->styles[0] == nullptr) return;
  long characters = 0;
  const long runs = TextRuns(object, &characters);
  // 0x81A3 counts its bytes in 16 bits: longer texts are recorded up to that limit.
  const long count = std::min(characters, kPicMaxTextChars);
  if (count <= 0) return;
  TTextObjectChars access(object);
  if (state->classicText)
    PutTextClassic(object, access.Chars(), count);
  else
    PutTextOwn(state, object, access.Chars(), count, runs, hScale, vScale);
}
