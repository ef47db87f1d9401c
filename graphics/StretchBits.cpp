// The stretched blit: copies a rectangle of one pixel map into a rectangle of another of any size and
// depth, one source row at a time through four stages chosen once per call (converter, combiner,
// horizontal scaler, word blitter) under a clip mask of the destination rectangle, its bounds and up
// to three regions. Same-size copies of one depth go to `RgnBlt`, marked 1-bit shrinks into 4 bits to
// the gray shrink made by name.
//
// What this copy never does: read outside the source's pixel data or its own buffers (words beyond
// read as 0), read before the source's bounds (a source rectangle is cut to them on the top and left),
// write outside the clip, or touch a destination it cannot scale into (depths other than 1, 2, 4, 8).
#include <algorithm>
#include <cstring>

#include "base/FixedMath.h"
#include "base/RomBugs.h"
#include "graphics/Blitter.h"
#include "graphics/Colours.h"
#include "graphics/MaskSlabs.h"
#include "graphics/PixelMapAntialias.h"
#include "graphics/RowCombiners.h"
#include "graphics/RowConverters.h"
#include "graphics/RowScalers.h"
#include "graphics/ScreenBridge.h"
#include "graphics/WordBlitters.h"

namespace {

constexpr long kRegionCount = 3;
constexpr long kWalkerFlags[kRegionCount] = {kMaskWalkerVis, kMaskWalkerClip, kMaskWalkerMask};
constexpr long kKeyDepthFactor = 100;
constexpr long kWorkingDepthOfDirect = 4;
constexpr long kColourDepth = 8;

long Signed16(long value) {
  return static_cast<int16_t>(value);
}

// How a source row's pixels lie: packed words (1 to 16 bits, and 32 bits with a pad byte), three bytes
// a pixel, or three planes of bytes.
enum class Layout { kWords, kNoPad, kPlanes };

struct SScalerFamily {
  long key;
  RowScaleProc unscaled;
  RowScaleProc stretch;
  RowScaleProc shrink;
};

// The scaler of a converted source depth E into a destination depth D, by the key E x 100 + D.
const SScalerFamily* FamilyOf(long key) {
  static const SScalerFamily families[] = {
      {101, Unscaled, Stretch, Shrink},
      {102, Unscaled1to2, Stretch1to2, Shrink1to2},
      {104, Unscaled1to4, Stretch1to4, Shrink1to4},
      {108, WidenFrom4(Unscaled1to4), WidenFrom4(Stretch1to4), WidenFrom4(Shrink1to4)},
      {201, Unscaled2to1, Stretch2to1, Shrink2to1},
      {202, Unscaled, Stretch2to2, Shrink2to2},
      {204, Unscaled2to4, Stretch2to4, Shrink2to4},
      {208, WidenFrom4(Unscaled2to4), WidenFrom4(Stretch2to4), WidenFrom4(Shrink2to4)},
      {401, Unscaled4to1, Stretch4to1, Shrink4to1},
      {402, Unscaled4to2, Stretch4to2, Shrink4to2},
      {404, Unscaled, Stretch4to4, Shrink4to4},
      {408, WidenFrom4(Unscaled), WidenFrom4(Stretch4to4), WidenFrom4(Shrink4to4)},
      {801, Unscaled8to1, Stretch8to1, Shrink8to1},
      {802, Unscaled8to2, Stretch8to2, Shrink8to2},
      {804, Unscaled8to4, Stretch8to4, Shrink8to4},
      {808, Unscaled8to8, Stretch8to8, Shrink8to8},
  };
  for (const SScalerFamily& family : families) {
    if (family.key == key) return &family;
  }
  return nullptr;
}

struct SStages {
  RowConvertProc convert;
  RowCombineProc combine;
  RowScaleProc scale;
  int fraction;
  WordBlitProc blit;
};

// The colour converter of a source drawn into the 8-bit colour screen; null for the normal path.
RowConvertProc ColourConverter(long depth, unsigned long flags) {
  bool indexed = (flags & kPixMapIndexed) != 0;
  switch (depth) {
    case 1:
      return indexed ? ConvertIndex1to8 : nullptr;
    case 2:
      return indexed ? ConvertIndex2to8 : nullptr;
    case 4:
      return indexed ? ConvertIndex4to8 : nullptr;
    case 16:
      return ConvertDirect16to8;
    case 32:
      if ((flags & kPixMapDirectComp) != 0) return ConvertDirectComp32to8;
      if ((flags & kPixMapDirectNoPad) != 0) return ConvertDirectNoPad32to8;
      return ConvertDirect32to8;
    default:
      return nullptr;
  }
}

void Pair(SStages* stages, RowConvertProc convert, RowCombineProc combine) {
  stages->convert = convert;
  stages->combine = combine;
}

// The converter and combiner of the normal path; false for a source depth it cannot read.
bool NormalStages(long depth, unsigned long flags, SStages* stages) {
  bool indexed = (flags & kPixMapIndexed) != 0;
  switch (depth) {
    case 1:
      Pair(stages, NoConversion, CombineIndex1);
      return true;
    case 2:
      Pair(stages, indexed ? ConvertIndex2 : NoConversion, indexed ? CombineIndex2 : CombineTones2);
      return true;
    case 4:
      Pair(stages, indexed ? ConvertIndex4 : NoConversion, indexed ? CombineIndex4 : CombineTones4);
      return true;
    case 8:
      Pair(stages, indexed ? ConvertIndex8 : NoConversion, indexed ? CombineIndex8 : CombineTones8);
      return true;
    case 16:
      Pair(stages, ConvertDirect16to4, CombineDirect16to4);
      return true;
    case 32:
      if ((flags & kPixMapDirectComp) != 0)
        Pair(stages, ConvertDirectComp32to4, CombineDirectComp32to4);
      else if ((flags & kPixMapDirectNoPad) != 0)
        Pair(stages, ConvertDirectNoPad32to4, CombineDirectNoPad32to4);
      else
        Pair(stages, ConvertDirect32to4, CombineDirect32to4);
      return true;
    default:
      return false;
  }
}

// The scaler by the working depth of the converted row and the direction, with its fraction.
void ChooseScaler(long workingDepth, long dstDepth, long srcW, long dstW, SStages* stages) {
  stages->scale = NotDrawn;
  stages->fraction = 0;
  if (srcW < 1 || dstW < 1) return;
  const SScalerFamily* family = FamilyOf(workingDepth * kKeyDepthFactor + dstDepth);
  if (family == nullptr) return;
  if (srcW == dstW) {
    stages->scale = family->unscaled;
    // The handheld's ROM doubled every bit of an unscaled 2-bit row into 4 and 8 bits.
    if (!RomBugFixed() && family->key == 204) stages->scale = Unscaled1to2;
    if (!RomBugFixed() && family->key == 208) stages->scale = WidenFrom4(Unscaled1to2);
    return;
  }
  stages->scale = srcW < dstW ? family->stretch : family->shrink;
  Fixed ratio = FixedDivide(static_cast<Fixed>(std::min(srcW, dstW) << 16),
                            static_cast<Fixed>(std::max(srcW, dstW) << 16));
  stages->fraction = ratio & 0xFFFF;
}

WordBlitProc BlitterOf(long mode, long dstDepth) {
  switch (mode & kModeOperationMask) {
    case kModeCopy:
      return BlitModeCopy;
    case kModeOr:
      return dstDepth == 8   ? BlitModeOr8
             : dstDepth == 4 ? BlitModeOr4
             : dstDepth == 2 ? BlitModeOr2
                             : BlitModeOr;
    case kModeXor:
      return BlitModeXor;
    default:
      return BlitModeBic;
  }
}

Rect BoxOf(RgnHandle rgn) {
  return rgn != nullptr && *rgn != nullptr ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
}

// Cuts the part of the source rectangle above and left of the source's bounds, and the destination
// rectangle in proportion; false when nothing is left.
bool CutSourceToBounds(const PixelMap* src, Rect* srcRect, Rect* dstRect) {
  long srcW = Signed16(srcRect->right - srcRect->left);
  long srcH = Signed16(srcRect->bottom - srcRect->top);
  long dstW = Signed16(dstRect->right - dstRect->left);
  long dstH = Signed16(dstRect->bottom - dstRect->top);
  if (srcRect->left < src->bounds.left) {
    long cut = src->bounds.left - srcRect->left;
    if (cut >= srcW) return false;
    dstRect->left = static_cast<int16_t>(dstRect->left + (cut * dstW + srcW / 2) / srcW);
    srcRect->left = src->bounds.left;
  }
  if (srcRect->top < src->bounds.top) {
    long cut = src->bounds.top - srcRect->top;
    if (cut >= srcH) return false;
    dstRect->top = static_cast<int16_t>(dstRect->top + (cut * dstH + srcH / 2) / srcH);
    srcRect->top = src->bounds.top;
  }
  return true;
}

// The buffers, walkers and region locks of one call, released in one fixed order.
struct SWork {
  char* sourceRow = nullptr;
  char* scaledRow = nullptr;
  char* mask = nullptr;
  char* staging = nullptr;
  char* edgeRow = nullptr;
  char* regionRows[kRegionCount] = {};
  long lockStates[kRegionCount] = {};
  RgnHandle regions[kRegionCount] = {};
  RgnState walkers[kRegionCount];
  long maskFlags = 0;

  char* Take(long bytes) {
    char* block = GfxNewTempPtr(bytes);
    if (block != nullptr) std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
  }
  void Release() {
    for (long k = 0; k < kRegionCount; ++k) {
      if ((maskFlags & kWalkerFlags[k]) == 0) continue;
      HSetState(reinterpret_cast<Handle>(regions[k]), lockStates[k]);
      GfxDisposeTempPtr(regionRows[k]);
    }
    GfxDisposeTempPtr(mask);
    GfxDisposeTempPtr(scaledRow);
    GfxDisposeTempPtr(sourceRow);
    GfxDisposeTempPtr(staging);
    GfxDisposeTempPtr(edgeRow);
  }
};

// Where the source pixels come from and how a row is read.
struct SSource {
  const uint8_t* end;  // the end of the whole pixel data
  Layout layout;
  long x0;           // the first visible pixel, counted from the row's start
  long firstOffset;  // its byte offset in the row (of its word, for packed rows)
  long planeLength;  // the bytes of one plane of a row in planes
  uint32_t shift;    // the bit offset of the first pixel in its word
  long fetchLastWord;
  long srcW;
};

// Copies n bytes from `from` into `to`; bytes at or past end read as 0.
void CopyBefore(uint8_t* to, const uint8_t* from, long n, const uint8_t* end) {
  long inside = std::clamp<long>(end - from, 0, n);
  std::memcpy(to, from, static_cast<size_t>(inside));
  std::memset(to + inside, 0, static_cast<size_t>(n - inside));
}

// The row's pixels rearranged as the converters and combiners read them from their first pixel:
// three bytes a pixel, or three planes of srcW bytes.
void GatherRow(const SSource& source, const uint8_t* first, uint8_t* to) {
  if (source.layout == Layout::kNoPad) {
    CopyBefore(to, first, 4 * source.srcW, source.end);
    return;
  }
  const uint8_t* rowStart = first - source.x0;
  for (long plane = 0; plane < 3; ++plane)
    CopyBefore(to + plane * source.srcW, rowStart + plane * source.planeLength + source.x0, source.srcW,
               source.end);
}

// Fetches the row whose first visible pixel lies in the word (or byte) at `first`, realigned so that
// that pixel is at bit 31 of word 0.
void FetchRow(const SSource& source, const uint8_t* first, uint8_t* row) {
  if (source.layout != Layout::kWords) {
    GatherRow(source, first, row);
    return;
  }
  long last = source.fetchLastWord;
  uint32_t s = source.shift;
  bool whole = first + 4 * (last + 2) <= source.end;
  auto load = [&](long i) {
    return whole ? LoadRowWord(first + 4 * i) : LoadRowWordBefore(first + 4 * i, source.end);
  };
  if (s == 0) {
    if (whole) {
      std::memcpy(row, first, static_cast<size_t>(4 * (last + 1)));
      return;
    }
    for (long i = 0; i <= last; ++i)
      StoreRowWord(row + 4 * i, load(i));
    return;
  }
  uint32_t next = load(0);
  for (long i = 0; i <= last; ++i) {
    uint32_t word = next;
    next = load(i + 1);
    StoreRowWord(row + 4 * i, word << s | next >> (32 - s));
  }
}

// The cursor for a combiner over the row at `first`: straight into the pixel map when everything the
// combiner reads lies inside the pixel data and in its layout, else into a copy.
unsigned int* CursorFor(const SSource& source, long depth, const uint8_t* first, uint8_t* staging) {
  if (source.layout != Layout::kWords) {
    GatherRow(source, first, staging);
    return reinterpret_cast<unsigned int*>(staging + 4);
  }
  long words =
      depth == 32 ? source.fetchLastWord + 1 : source.fetchLastWord + 1 + (source.shift != 0 ? 1 : 0);
  if (first + 4 * words <= source.end)
    return reinterpret_cast<unsigned int*>(const_cast<uint8_t*>(first) + 4);
  CopyBefore(staging, first, 4 * words, source.end);
  return reinterpret_cast<unsigned int*>(staging + 4);
}

// Blits one row whose words may reach past the end of the destination's pixel data (rows of a byte
// count that is not a multiple of 4): such a row is blitted in a copy, and only the bytes inside the
// data are written back. The bytes past the end hold no pixel of the clip, so the mask leaves them.
void BlitRowInside(WordBlitProc blit, unsigned int* mask, unsigned int* scaledRow, uint8_t* dst, int lastWord,
                   int shift, int invert, const uint8_t* dstEnd, uint8_t* edgeRow) {
  long bytes = 4 * (static_cast<long>(lastWord) + 1);
  if (dst + bytes <= dstEnd) {
    blit(mask, scaledRow, reinterpret_cast<unsigned int*>(dst), lastWord, shift, invert);
    return;
  }
  CopyBefore(edgeRow, dst, bytes, dstEnd);
  blit(mask, scaledRow, reinterpret_cast<unsigned int*>(edgeRow), lastWord, shift, invert);
  std::memcpy(dst, edgeRow, static_cast<size_t>(std::clamp<long>(dstEnd - dst, 0, bytes)));
}

bool TryGrayShrink(PixelMap* srcBits, PixelMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                   RgnHandle visRgn, RgnHandle clipRgn, RgnHandle maskRgn) {
  TProtocol* part = NewByName(kPixelMapAntialiasInterface, kGrayShrinkImplementation);
  if (part == nullptr) return false;
  ProtocolCast<TPixelMapAntialias>(part)->GrayShrink(srcBits, dstBits, srcRect, dstRect, visRgn, clipRgn,
                                                     maskRgn);
  part->GlueDelete();
  return true;
}

}  // namespace

void StretchBits(PixelMap* srcBits, PixelMap* dstBits, const Rect* srcRect, const Rect* dstRect, long mode,
                 RgnHandle visRgn, RgnHandle clipRgn, RgnHandle maskRgn) {
  Rect sr = *srcRect;
  Rect dr = *dstRect;
  long srcW = Signed16(sr.right - sr.left);
  long srcH = Signed16(sr.bottom - sr.top);
  long dstW = Signed16(dr.right - dr.left);
  long dstH = Signed16(dr.bottom - dr.top);
  unsigned long srcFlags = srcBits->pixMapFlags;
  long srcDepth = static_cast<long>(srcFlags & kPixMapDepthMask);
  long dstDepth = PixelMapDepth(dstBits);
  unsigned char* table = BlitTable(srcBits);

  // 1. Same size and depth: the region blitter.
  if (dstH == srcH && dstW == srcW && srcDepth <= 15 && srcDepth == dstDepth && table == nullptr) {
    RgnBlt(srcBits, dstBits, srcRect, dstRect, mode & 7, nullptr, visRgn, clipRgn, maskRgn);
    return;
  }
  // 2. A marked 1-bit source shrunk both ways into 4 bits: gray, when an implementation can be made.
  if (dstDepth == 4 && srcDepth == 1 && (srcFlags & kPixMapAntialias) != 0 && dstH < srcH && dstW < srcW &&
      TryGrayShrink(srcBits, dstBits, srcRect, dstRect, visRgn, clipRgn, maskRgn))
    return;

  // Nothing to read from or write into, or no scaler into the destination: nothing is drawn.
  auto* srcBase = static_cast<const uint8_t*>(GetPixelMapBits(srcBits));
  auto* dstBase = static_cast<uint8_t*>(GetPixelMapBits(dstBits));
  if (srcBase == nullptr || dstBase == nullptr || srcBits->rowBytes <= 0 || dstBits->rowBytes <= 0) return;
  if (dstDepth != 1 && dstDepth != 2 && dstDepth != 4 && dstDepth != 8) return;
  if (sr.left < srcBits->bounds.left || sr.top < srcBits->bounds.top) {
    if (!CutSourceToBounds(srcBits, &sr, &dr)) return;
    srcW = Signed16(sr.right - sr.left);
    srcH = Signed16(sr.bottom - sr.top);
    dstW = Signed16(dr.right - dr.left);
    dstH = Signed16(dr.bottom - dr.top);
  }
  // A destination wider than 16-bit coordinates measure has a width that reads as negative: no scaler
  // takes it, and the row buffers would be sized from it, so nothing is drawn.
  if (dstW < 1) return;

  // 3-5. The stages.
  SStages stages{};
  RowConvertProc colour =
      dstDepth == kColourDepth && ColourScreen() ? ColourConverter(srcDepth, srcFlags) : nullptr;
  long workingDepth;
  if (colour != nullptr) {
    stages.convert = colour;
    stages.combine = KeepFirstRow;
    workingDepth = kColourDepth;
  } else {
    if (!NormalStages(srcDepth, srcFlags, &stages)) return;
    workingDepth = srcDepth >= 16 ? kWorkingDepthOfDirect : srcDepth;
  }
  ChooseScaler(workingDepth, dstDepth, srcW, dstW, &stages);

  // 6. The clip.
  Rect clip;
  Rect boxes[kRegionCount] = {BoxOf(visRgn), BoxOf(clipRgn), BoxOf(maskRgn)};
  if (!RSect(&clip, 5, &dr, &dstBits->bounds, &boxes[0], &boxes[1], &boxes[2])) return;
  long srcLog2 = kDepthLog2[srcDepth];
  long dstLog2 = kDepthLog2[dstDepth];
  const Rect& dstBounds = dstBits->bounds;
  long alignedLeft =
      dstBounds.left + ((clip.left - dstBounds.left) & ~static_cast<long>(kDepthPixelsPerWordMask[dstDepth]));
  long maskLastWord = ((clip.right - alignedLeft) << dstLog2) >> 5;

  // 7. The buffers, zero-filled; a walker for each region that is not rectangular.
  long sourceRowBytes = 4 * ((std::max(srcW - 1, -1L) << srcLog2) >> 5) + 8;
  if (colour != nullptr && srcDepth < 8)
    sourceRowBytes = std::max(sourceRowBytes, ((std::max(srcW, 1L) - 1) & ~3L) + 8);
  long scaledWords = (((dstW - 1) << dstLog2) >> 5) + (1L << dstLog2);
  long maskBytes = 4 * maskLastWord + (8L << dstLog2);
  SWork work;
  work.sourceRow = work.Take(sourceRowBytes);
  work.scaledRow = work.Take(4 * (scaledWords + (1L << dstLog2)));
  work.mask = work.Take(maskBytes);
  work.edgeRow = work.Take(maskBytes);
  bool complete = work.sourceRow != nullptr && work.scaledRow != nullptr && work.mask != nullptr &&
                  work.edgeRow != nullptr;
  if (complete && stages.combine != KeepFirstRow) {
    work.staging = work.Take(sourceRowBytes);
    complete = work.staging != nullptr;
  }
  RgnHandle regions[kRegionCount] = {visRgn, clipRgn, maskRgn};
  for (long k = 0; k < kRegionCount && complete; ++k) {
    if (regions[k] == nullptr || *regions[k] == nullptr || IsRectRgn(*regions[k])) continue;
    work.regionRows[k] = work.Take(maskBytes);
    if (work.regionRows[k] == nullptr) {
      complete = false;
      break;
    }
    work.regions[k] = regions[k];
    work.lockStates[k] = GfxSafeLock(reinterpret_cast<Handle>(regions[k]));
    InitRgnAtDepth(*regions[k], &work.walkers[k], clip.left, clip.right, alignedLeft,
                   reinterpret_cast<uint32_t*>(work.regionRows[k]), dstDepth);
    work.maskFlags += kWalkerFlags[k];
  }
  if (!complete) {
    work.Release();
    return;
  }
  if (work.maskFlags == 0) XorSlab(work.mask, clip.left - alignedLeft, clip.right - alignedLeft, dstDepth);

  // 8. The blitter.
  stages.blit = BlitterOf(mode, dstDepth);
  int invert = (mode & kModeInvertSource) != 0 ? -1 : 0;
  BoundedRowScaleProc scale = BoundedScaler(stages.scale);

  // 9. Where the source starts: the first visible pixel after a left clip, rounded to the nearest.
  long skip = 0;
  if (dr.left < clip.left) {
    long c = clip.left - dr.left;
    skip = stages.fraction == 0 ? c
                                : Signed16((FixedMultiply(static_cast<Fixed>(c << 16),
                                                          FixedDivide(static_cast<Fixed>(srcW << 16),
                                                                      static_cast<Fixed>(dstW << 16))) +
                                            0x8000) >>
                                           16);
  }
  SSource source{};
  source.end = srcBase + static_cast<long>(srcBits->bounds.bottom - srcBits->bounds.top) * srcBits->rowBytes;
  source.layout = srcDepth != 32                         ? Layout::kWords
                  : (srcFlags & kPixMapDirectComp) != 0  ? Layout::kPlanes
                  : (srcFlags & kPixMapDirectNoPad) != 0 ? Layout::kNoPad
                                                         : Layout::kWords;
  source.x0 = sr.left - srcBits->bounds.left + skip;
  source.srcW = srcW;
  source.planeLength = srcBits->bounds.right - srcBits->bounds.left;
  source.shift = static_cast<uint32_t>((source.x0 & kDepthPixelsPerWordMask[srcDepth]) << srcLog2);
  source.fetchLastWord = ((srcW - 1) << srcLog2) >> 5;
  source.firstOffset = source.layout == Layout::kNoPad ? 3 * source.x0
                       : source.layout == Layout::kPlanes
                           ? source.x0
                           : 4 * (source.x0 >> kDepthPixelsPerWordShift[srcDepth]);
  const uint8_t* p =
      srcBase + static_cast<long>(sr.top - srcBits->bounds.top) * srcBits->rowBytes + source.firstOffset;

  // 10. Where the destination starts.
  uint8_t* dstWord = dstBase + static_cast<long>(clip.top - dstBounds.top) * dstBits->rowBytes +
                     4 * ((clip.left - dstBounds.left) >> kDepthPixelsPerWordShift[dstDepth]);
  const uint8_t* dstEnd = dstBase + static_cast<long>(dstBounds.bottom - dstBounds.top) * dstBits->rowBytes;
  int blitShift = static_cast<int>((clip.left - alignedLeft) << dstLog2);
  auto* sourceRow = reinterpret_cast<unsigned int*>(work.sourceRow);
  auto* sourceRowEnd = sourceRow + sourceRowBytes / 4;
  auto* scaledRow = reinterpret_cast<unsigned int*>(work.scaledRow);
  auto* mask = reinterpret_cast<unsigned int*>(work.mask);

  // 11-12. The row loop inside the drawing bracket.
  GfxStartDrawing(dstBits, &clip);
  long y = dr.top;
  long err = -(srcH >> 1);
  long srcRowBytes = srcBits->rowBytes;
  bool drawing = p < source.end;
  while (drawing) {
    FetchRow(source, p, reinterpret_cast<uint8_t*>(work.sourceRow));
    stages.convert(work.sourceRow, table, sourceRowBytes);
    p += srcRowBytes;
    err += dstH;
    for (; err <= 0 && p < source.end; p += srcRowBytes, err += dstH) {
      if (stages.combine == KeepFirstRow || source.fetchLastWord < 0) continue;
      unsigned int* cursor = CursorFor(source, srcDepth, p, reinterpret_cast<uint8_t*>(work.staging));
      stages.combine(work.sourceRow, &cursor, static_cast<int>(source.fetchLastWord), source.shift,
                     32 - source.shift, table);
    }
    scale(sourceRow, sourceRowEnd, scaledRow, scaledRow + scaledWords, stages.fraction);
    do {
      if (y >= clip.top) {
        MSeekMask(y, work.maskFlags, mask, maskLastWord, &work.walkers[0], &work.walkers[1],
                  &work.walkers[2]);
        BlitRowInside(stages.blit, mask, scaledRow, dstWord, static_cast<int>(maskLastWord), blitShift,
                      invert, dstEnd, reinterpret_cast<uint8_t*>(work.edgeRow));
        dstWord += dstBits->rowBytes;
      }
      if (++y >= clip.bottom) drawing = false;
      err -= srcH;
    } while (drawing && err >= 0);
    if (p >= source.end) drawing = false;
  }
  GfxStopDrawing(dstBits, &clip);

  // 13. Release.
  work.Release();
}
