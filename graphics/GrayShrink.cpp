// The gray shrink. Source rows are counted in groups, one group per destination row (groups centred
// on the destination rows by an error term starting at -(srcH >> 1)); a row function brings each
// count row to the destination's width and turns it into 4-bit gray pixels through the level table;
// the gray row is then copied into the destination under the clip mask.
//
// Up to N = 255 black pixels a cell the counts are bytes and go through the level table. Above that a
// byte would wrap (an all-black cell drawn white) and the table would grow with N, so the counts are
// 32-bit and each cell finds its level from the band lengths.
#include "graphics/GrayShrink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/FixedMath.h"
#include "base/Memory.h"
#include "graphics/BlitRows.h"
#include "graphics/GrayLevels.h"
#include "graphics/MaskSlabs.h"
#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "graphics/ScreenBridge.h"

constinit const TClassInfo TGrayShrink::kClassInfo =
    MakeClassInfo<TGrayShrink>(kGrayShrinkImplementation, kPixelMapAntialiasInterface, kNoCapabilities,
                               kClassVersion1);

namespace {

constexpr long kShrinkRegionCount = 3;
constexpr long kShrinkWalkerFlags[kShrinkRegionCount] = {kMaskWalkerVis, kMaskWalkerClip, kMaskWalkerMask};
constexpr long kGrayDepth = 4;
constexpr long kByteCountLimit = 255;

long ShrinkSigned16(long value) {
  return static_cast<int16_t>(value);
}

Rect ShrinkBoxOf(RgnHandle rgn) {
  return rgn != nullptr && *rgn != nullptr ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
}

// The buffers, walkers and region locks of one call, released in one fixed order.
struct GWork {
  char* counts = nullptr;
  char* gray = nullptr;
  char* levels = nullptr;
  char* mask = nullptr;
  char* regionRows[kShrinkRegionCount] = {};
  long lockStates[kShrinkRegionCount] = {};
  RgnHandle regions[kShrinkRegionCount] = {};
  RgnState walkers[kShrinkRegionCount];
  long maskFlags = 0;

  static char* Take(long bytes, bool zero) {
    char* block = GfxNewTempPtr(bytes);
    if (block != nullptr && zero) std::memset(block, 0, static_cast<size_t>(bytes));
    return block;
  }
  ~GWork() {
    for (long k = kShrinkRegionCount - 1; k >= 0; --k) {
      if ((maskFlags & kShrinkWalkerFlags[k]) == 0) continue;
      HSetState(reinterpret_cast<Handle>(regions[k]), lockStates[k]);
      GfxDisposeTempPtr(regionRows[k]);
    }
    GfxDisposeTempPtr(mask);
    GfxDisposeTempPtr(levels);
    GfxDisposeTempPtr(gray);
    GfxDisposeTempPtr(counts);
  }
};

// The source as counted: its first row, its rows and columns within the bounds.
struct GSource {
  const uint8_t* base;
  long rowBytes;
  long rows;     // rows of pixel data
  long columns;  // columns within the bounds
  long x0;       // the first counted column, from bounds.left (may be negative)
  long srcW;
};

// Adds 1 to counts[k] for every black pixel of source row `row` in columns x0 + k, k < srcW. Pixels
// outside the source's bounds count as white; white words are passed over at once.
template <typename Count>
void CountRow(const GSource& source, long row, Count* counts) {
  if (row < 0 || row >= source.rows) return;
  const long first = std::max(source.x0, 0L);
  const long end = std::min(source.x0 + source.srcW, source.columns);
  if (first >= end) return;
  const uint8_t* line = source.base + row * source.rowBytes;
  const uint8_t* lineEnd = line + source.rowBytes;
  for (long wordStart = first & ~31L; wordStart < end; wordStart += 32) {
    uint32_t word = LoadRowWordBefore(line + wordStart / 8, lineEnd);
    if (wordStart < first) word &= ShiftRight(0xFFFFFFFFu, static_cast<uint32_t>(first - wordStart));
    if (end - wordStart < 32) word &= ~ShiftRight(0xFFFFFFFFu, static_cast<uint32_t>(end - wordStart));
    while (word != 0) {
      const int bit = __builtin_clz(word);
      ++counts[wordStart + bit - source.x0];
      word &= ~(0x80000000u >> bit);
    }
  }
}

// The wide counterpart of the row functions: the same columns go into the same pixels, each sum finds
// its level from the bands.
void WideGrayRow(const uint32_t* counts, long srcW, uint8_t* gray, long dstW, const GrayBands& bands,
                 long fraction) {
  std::memset(gray, 0, static_cast<size_t>((dstW + 1) / 2));
  auto put = [&](long j, uint64_t sum) {
    const int level = GrayLevelOfCount(bands, static_cast<int64_t>(sum));
    gray[j / 2] = static_cast<uint8_t>(gray[j / 2] | ((j & 1) == 0 ? level << 4 : level));
  };
  if (srcW == dstW) {
    for (long j = 0; j < dstW; ++j) put(j, counts[j]);
  } else if (srcW > dstW) {
    long phase = fraction >> 1;
    uint64_t sum = 0;
    long j = 0;
    for (long k = 0; k < srcW && j < dstW; ++k) {
      sum += counts[k];
      phase += fraction;
      if (phase >= 65536) {
        phase -= 65536;
        put(j++, sum);
        sum = 0;
      }
    }
    for (; j < dstW; sum = 0) put(j++, sum);
  } else {
    long phase = fraction >> 1;
    long k = 0;
    for (long j = 0; j < dstW; ++j) {
      put(j, k < srcW ? counts[k] : 0);
      phase += fraction;
      if (phase >= 65536) {
        phase -= 65536;
        ++k;
      }
    }
  }
}

// One destination row: words 0 to lastWord of the gray row, shifted right by `shift` bits, go into the
// destination under the mask. Bytes at or past `dstEnd` (the end of the pixel data) are not touched.
void CopyUnderMask(const uint8_t* gray, const uint32_t* mask, uint8_t* dst, const uint8_t* dstEnd, long lastWord,
                   int shift) {
  uint32_t previous = 0;
  for (long i = 0; i <= lastWord; ++i) {
    const uint32_t word = LoadRowWord(gray + 4 * i);
    const uint32_t g = shift == 0 ? word : ShiftLeft(previous, static_cast<uint32_t>(32 - shift)) | (word >> shift);
    previous = word;
    uint8_t* at = dst + 4 * i;
    const uint32_t value = (g & mask[i]) | (LoadRowWordBefore(at, dstEnd) & ~mask[i]);
    if (dstEnd - at >= 4) {
      StoreRowWord(at, value);
    } else {
      for (long b = 0; b < dstEnd - at; ++b) at[b] = static_cast<uint8_t>(value >> (24 - 8 * b));
    }
  }
}

}  // namespace

void TGrayShrink::GrayShrink(PixelMap* srcBits, PixelMap* dstBits, const Rect* srcRect, const Rect* dstRect,
                             RgnHandle visRgn, RgnHandle clipRgn, RgnHandle maskRgn) {
  GfxPatchpoint();
  const long srcW = ShrinkSigned16(srcRect->right - srcRect->left);
  const long srcH = ShrinkSigned16(srcRect->bottom - srcRect->top);
  const long dstW = ShrinkSigned16(dstRect->right - dstRect->left);
  const long dstH = ShrinkSigned16(dstRect->bottom - dstRect->top);
  auto* srcBase = static_cast<const uint8_t*>(GetPixelMapBits(srcBits));
  auto* dstBase = static_cast<uint8_t*>(GetPixelMapBits(dstBits));
  if (srcW <= 0 || srcH <= 0 || srcBase == nullptr || dstBase == nullptr) return;
  if (srcBits->rowBytes <= 0 || dstBits->rowBytes <= 0) return;
  if (PixelMapDepth(srcBits) != 1 || PixelMapDepth(dstBits) != kGrayDepth) return;

  // 1. The clip.
  Rect clip;
  Rect boxes[kShrinkRegionCount] = {ShrinkBoxOf(visRgn), ShrinkBoxOf(clipRgn), ShrinkBoxOf(maskRgn)};
  if (!RSect(&clip, 5, dstRect, &dstBits->bounds, &boxes[0], &boxes[1], &boxes[2])) return;

  // 2. The row function and fraction; the most black pixels a cell can receive.
  GrayRowProc rowProc = ConvertToGray;
  long fraction = 0;
  if (dstW < srcW) {
    rowProc = HorizGrayShrink;
    fraction = FixedDivide(static_cast<Fixed>(dstW << 16), static_cast<Fixed>(srcW << 16)) & 0xFFFF;
  } else if (dstW > srcW) {
    rowProc = HorizGrayStretch;
    fraction = FixedDivide(static_cast<Fixed>(srcW << 16), static_cast<Fixed>(dstW << 16)) & 0xFFFF;
  }
  const int64_t kx = std::max<int64_t>((srcW + dstW - 1) / dstW, 1);
  const int64_t ky = std::max<int64_t>((srcH + dstH - 1) / dstH, 1);
  const int64_t n = kx * ky;
  const bool wide = n > kByteCountLimit;

  // 3-4. The count row, the gray row and the level table (the bands alone for wide counts).
  GWork work;
  const long countBytes = (wide ? 4 : 1) * (2 * srcW + 8);
  work.counts = GWork::Take(countBytes, true);
  if (work.counts == nullptr) return;
  work.gray = GWork::Take(2 * dstW + 8, true);
  if (work.gray == nullptr) return;
  if (!wide) {
    work.levels = GWork::Take(kByteCountLimit + 1, false);
    if (work.levels == nullptr) return;
  }
  const GrayBands bands = GrayLevelBands(n);
  if (!wide) FillGrayLevels(bands, reinterpret_cast<unsigned char*>(work.levels));

  // 5-6. The mask and the region walkers, built at the destination's depth.
  const Rect& dstBounds = dstBits->bounds;
  const long dstLog2 = kDepthLog2[kGrayDepth];
  const long alignedLeft =
      dstBounds.left + ((clip.left - dstBounds.left) & ~static_cast<long>(kDepthPixelsPerWordMask[kGrayDepth]));
  const long maskLastWord = ((clip.right - alignedLeft) << dstLog2) >> 5;
  const long maskBytes = 4 * maskLastWord + (8L << dstLog2);
  work.mask = GWork::Take(maskBytes, true);
  if (work.mask == nullptr) return;
  RgnHandle regions[kShrinkRegionCount] = {visRgn, clipRgn, maskRgn};
  for (long k = 0; k < kShrinkRegionCount; ++k) {
    if (regions[k] == nullptr || *regions[k] == nullptr || IsRectRgn(*regions[k])) continue;
    work.regionRows[k] = GWork::Take(maskBytes, true);
    if (work.regionRows[k] == nullptr) return;
    work.regions[k] = regions[k];
    work.lockStates[k] = GfxSafeLock(reinterpret_cast<Handle>(regions[k]));
    InitRgnAtDepth(*regions[k], &work.walkers[k], clip.left, clip.right, alignedLeft,
                   reinterpret_cast<uint32_t*>(work.regionRows[k]), kGrayDepth);
    work.maskFlags += kShrinkWalkerFlags[k];
  }
  if (work.maskFlags == 0) XorSlab(work.mask, clip.left - alignedLeft, clip.right - alignedLeft, kGrayDepth);

  // 7. The source: the first counted column after a left clip, rounded to the nearest.
  long skip = 0;
  if (dstRect->left < clip.left) {
    const long c = clip.left - dstRect->left;
    skip = fraction == 0 ? c
                         : ShrinkSigned16((FixedMultiply(static_cast<Fixed>(c << 16),
                                                         FixedDivide(static_cast<Fixed>(srcW << 16),
                                                                     static_cast<Fixed>(dstW << 16))) +
                                           0x8000) >>
                                          16);
  }
  const Rect& srcBounds = srcBits->bounds;
  GSource source{srcBase,
                 srcBits->rowBytes,
                 std::max<long>(srcBounds.bottom - srcBounds.top, 0),
                 std::min<long>(std::max<long>(srcBounds.right - srcBounds.left, 0), 8L * srcBits->rowBytes),
                 srcRect->left - srcBounds.left + skip,
                 srcW};
  long row = srcRect->top - srcBounds.top;

  // 8. The destination.
  uint8_t* dstWord = dstBase + static_cast<long>(clip.top - dstBounds.top) * dstBits->rowBytes +
                     4 * ((clip.left - dstBounds.left) >> kDepthPixelsPerWordShift[kGrayDepth]);
  const int blitShift =
      static_cast<int>(((clip.left - dstBounds.left) & kDepthPixelsPerWordMask[kGrayDepth]) << dstLog2);
  const long lastWord = ((clip.right - alignedLeft) & kDepthPixelsPerWordMask[kGrayDepth]) != 0
                            ? maskLastWord
                            : maskLastWord - 1;
  const uint8_t* dstEnd = dstBase + static_cast<long>(dstBounds.bottom - dstBounds.top) * dstBits->rowBytes;
  auto* mask = reinterpret_cast<uint32_t*>(work.mask);
  auto* grayRow = reinterpret_cast<uint8_t*>(work.gray);

  // 9-11. The row loop inside the drawing bracket.
  GfxStartDrawing(dstBits, &clip);
  long y = dstRect->top;
  long err = ShrinkSigned16(-(srcH >> 1));
  bool drawing = row < source.rows && y < clip.bottom;
  while (drawing) {
    if (wide) {
      std::fill_n(reinterpret_cast<uint32_t*>(work.counts), srcW, 0u);
    } else {
      std::fill_n(work.counts, srcW, '\0');
    }
    do {
      if (wide) {
        CountRow(source, row, reinterpret_cast<uint32_t*>(work.counts));
      } else {
        CountRow(source, row, reinterpret_cast<uint8_t*>(work.counts));
      }
      ++row;
      err += dstH;
    } while (err <= 0 && row < source.rows);
    if (wide) {
      WideGrayRow(reinterpret_cast<uint32_t*>(work.counts), srcW, grayRow, dstW, bands, fraction);
    } else {
      rowProc(work.counts, work.gray, work.counts + srcW, work.gray + dstW, work.levels, fraction);
    }
    do {
      if (y >= clip.top) {
        if (work.maskFlags != 0)
          MSeekMask(y, work.maskFlags, mask, maskLastWord, &work.walkers[0], &work.walkers[1],
                    &work.walkers[2]);
        if (lastWord >= 0) CopyUnderMask(grayRow, mask, dstWord, dstEnd, lastWord, blitShift);
        dstWord += dstBits->rowBytes;
      }
      if (++y >= clip.bottom) drawing = false;
      err -= srcH;
    } while (drawing && err >= 0);
    if (row >= source.rows) drawing = false;
  }
  GfxStopDrawing(dstBits, &clip);
}

void GfxPatchpoint() {}

void RegisterGrayShrink() {
  if (gProtocolRegistry != nullptr) TGrayShrink::kClassInfo.Register();
}
