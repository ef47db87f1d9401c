// The blitter. `BlitPixels` has two paths that must give identical pixels: a per-pixel reference path
// (`GfxSlowBlitter`) and the default byte path, which forms each row of source bytes in the
// destination's bit alignment, ANDs the region masks into a row mask and combines whole bytes.
// Neither path allocates: the caller hands in a work buffer of 8 bytes per pixel of the clip's width.
#include "graphics/Blitter.h"

#include <algorithm>
#include <cstring>

#include "graphics/Pictures.h"
#include "graphics/ScreenBridge.h"

namespace {

bool IsBlitDepth(long depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

uint32_t DepthMask(long depth) {
  return (1u << depth) - 1;
}

// A source pixel of depth ds as a pixel of depth dd.
uint32_t ConvertPixel(uint32_t s, long ds, long dd) {
  if (ds == dd || s == 0) return s;
  if (ds == 1) return DepthMask(dd);
  if (dd == 1) return 1;
  return ds < dd ? s << (dd - ds) : s >> (ds - dd);
}

uint32_t CombinePixel(long operation, uint32_t d, uint32_t s, long depth) {
  switch (operation) {
    case kModeCopy:
      return s;
    case kModeOr:
      return depth == 1 ? (d | s) : (s != 0 ? s : d);
    case kModeXor:
      return d ^ s;
    default:
      return d & ~s;
  }
}

// Pixel `column` of a row of packed pixels (depth 1..8), most significant bits first.
uint32_t PackedRowPixel(const uint8_t* row, long column, long depth) {
  long bit = column * depth;
  return (row[bit >> 3] >> (8 - depth - (bit & 7))) & DepthMask(depth);
}

bool InWalker(const RgnState* walker, long h) {
  if (h < walker->left || h >= walker->right) return false;
  long bit = (h - walker->origin) * walker->depth;
  return ((walker->mask[bit >> 5] >> (31 - (bit & 31))) & 1) != 0;
}

// What both paths share: the checked and narrowed arguments of one call.
struct BlitJob {
  PixelMap* src;
  PixelMap* dst;
  PixelMap** pattern;
  Rect clip;
  long dh;  // source column minus destination column
  long dv;
  long operation;
  bool invert;
  long sourceDepth;
  long depth;
  bool fromPattern;
  bool bottomUp;
};

// False when nothing is to be drawn. Beyond the documented checks, the clip is kept inside the
// destination's bounds and, when pixels come from a map, inside the part of the clip that the source's
// bounds cover, so that no pixel outside either map is read or written.
bool PrepareBlit(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, const Rect* clip,
                 long mode, PixelMap** pattern, long* buffer, BlitJob* job) {
  if (buffer == nullptr || dst == nullptr || clip->right - clip->left < 1 || clip->top >= clip->bottom)
    return false;
  job->depth = PixelMapDepth(dst);
  if (!IsBlitDepth(job->depth) || GetPixelMapBits(dst) == nullptr || dst->rowBytes <= 0) return false;
  bool fromPattern = (mode & kModePattern) != 0;
  if (fromPattern) {
    if (pattern == nullptr || *pattern == nullptr) return false;
    job->sourceDepth = job->depth;
  } else {
    if (src == nullptr || GetPixelMapBits(src) == nullptr || src->rowBytes <= 0) return false;
    job->sourceDepth = PixelMapDepth(src);
    if (!IsBlitDepth(job->sourceDepth)) return false;
  }
  job->fromPattern = fromPattern;
  job->src = src;
  job->dst = dst;
  job->pattern = pattern;
  job->dh = srcRect->left - dstRect->left;
  job->dv = srcRect->top - dstRect->top;
  job->operation = mode & kModeOperationMask;
  job->invert = (mode & kModeInvertSource) != 0;
  if (!SectRect(clip, &dst->bounds, &job->clip)) return false;
  if (!fromPattern) {
    Rect covered = src->bounds;
    OffsetRect(&covered, -job->dh, -job->dv);
    if (!SectRect(&job->clip, &covered, &job->clip)) return false;
  }
  job->bottomUp = !fromPattern && GetPixelMapBits(src) == GetPixelMapBits(dst) && srcRect->top < dstRect->top;
  return true;
}

// Brings every walker to row v; true when some mask changed.
bool SeekWalkers(RgnState** masks, long maskCount, long v) {
  bool changed = false;
  for (long k = 0; k < maskCount; ++k)
    changed |= SeekRgn(masks[k], v) != 0;
  return changed;
}

// The source value of destination pixel (h, v), inverted as the mode asks.
uint32_t SourcePixel(const BlitJob& job, long h, long v) {
  uint32_t s = job.fromPattern
                   ? static_cast<uint32_t>(PatternPixel(job.pattern, h, v, job.depth))
                   : ConvertPixel(static_cast<uint32_t>(GetPixel(job.src, h + job.dh, v + job.dv)),
                                  job.sourceDepth, job.depth);
  return job.invert ? s ^ DepthMask(job.depth) : s;
}

// The reference path: the definition, one pixel at a time. The whole source row is read into the
// work buffer before the row is written.
void SlowBlit(const BlitJob& job, RgnState** masks, long maskCount, long* buffer) {
  long width = job.clip.right - job.clip.left;
  auto* values = reinterpret_cast<uint32_t*>(buffer);
  long rows = job.clip.bottom - job.clip.top;
  for (long n = 0; n < rows; ++n) {
    long v = job.bottomUp ? job.clip.bottom - 1 - n : job.clip.top + n;
    SeekWalkers(masks, maskCount, v);
    for (long x = 0; x < width; ++x)
      values[x] = SourcePixel(job, job.clip.left + x, v);
    for (long x = 0; x < width; ++x) {
      long h = job.clip.left + x;
      bool inside = true;
      for (long k = 0; inside && k < maskCount; ++k)
        inside = InWalker(masks[k], h);
      if (!inside) continue;
      uint32_t d = static_cast<uint32_t>(GetPixel(job.dst, h, v));
      SetPixel(job.dst, h, v, CombinePixel(job.operation, d, values[x], job.depth));
    }
  }
}

// The byte path's view of one call: the destination bytes that clip's rows span and their edges.
struct ByteRow {
  long firstByte;    // from the start of a destination row
  long count;        // bytes spanned
  long alignedLeft;  // the column of the first spanned byte's first pixel
  long pixelsPerByte;
  uint8_t leftEdge;   // bits of the first byte inside clip
  uint8_t rightEdge;  // bits of the last byte inside clip
};

ByteRow SpanOf(const BlitJob& job) {
  ByteRow row;
  long leftBit = (job.clip.left - job.dst->bounds.left) * job.depth;
  long rightBit = (job.clip.right - job.dst->bounds.left) * job.depth;
  row.firstByte = leftBit >> 3;
  row.count = ((rightBit - 1) >> 3) - row.firstByte + 1;
  row.pixelsPerByte = 8 / job.depth;
  row.alignedLeft = job.dst->bounds.left + row.firstByte * row.pixelsPerByte;
  row.leftEdge = static_cast<uint8_t>(0xFF >> (leftBit & 7));
  row.rightEdge = static_cast<uint8_t>(0xFF << ((8 - (rightBit & 7)) & 7));
  return row;
}

// The source bytes of row v in the destination's alignment.
// Repeats the first `period` bytes of out over its n bytes.
void Replicate(uint8_t* out, long period, long n) {
  for (long filled = period; filled < n; filled *= 2)
    std::memcpy(out + filled, out, static_cast<size_t>(std::min(filled, n - filled)));
}

// The bytes of one pattern row in the destination's alignment: a pattern row repeats every 8
// pixels, that is every `depth` bytes, so every eight bytes. For each row of the pattern: its first
// `depth` bytes (the period), the eight bytes from the span's first byte and from its second, and
// whether all eight are one value. Rows of an 8 x 8 pattern are kept once formed.
struct PatternRow {
  uint8_t period[8];
  uint8_t block[8];
  uint8_t middle[8];
  bool uniform;
};

struct PatternRows {
  PatternRow rows[8];
  bool formed[8] = {};
  long originV = GetCurrentPort()->patOrigin.v;
};

const PatternRow& PatternRowAt(const BlitJob& job, const ByteRow& span, long v, PatternRows* rows) {
  const PixelMap* pattern = *job.pattern;
  long height = pattern->bounds.bottom - pattern->bounds.top;
  long width = pattern->bounds.right - pattern->bounds.left;
  long key = -1;
  if (height == 8 && width == 8) {
    key = (v + rows->originV) & 7;
    if (rows->formed[key]) return rows->rows[key];
  }
  PatternRow& row = rows->rows[key >= 0 ? key : 0];
  // The period is `depth` bytes of 8 / depth pixels each: eight pixels at every depth.
  unsigned long pixels[8];
  PatternRowPixels(job.pattern, span.alignedLeft, v, job.depth, 8, pixels);
  for (long k = 0; k < job.depth; ++k) {
    uint32_t byte = 0;
    for (long j = 0; j < span.pixelsPerByte; ++j)
      byte = byte << job.depth | static_cast<uint32_t>(pixels[k * span.pixelsPerByte + j]);
    row.period[k] = static_cast<uint8_t>(job.invert ? ~byte : byte);
  }
  // The depth divides eight, so the block from the second byte on is the block turned by one.
  for (long k = 0, p = 0; k < 8; ++k) {
    row.block[k] = row.period[p];
    if (++p == job.depth) p = 0;
  }
  row.uniform = true;
  for (long k = 0; k < 8; ++k) {
    row.middle[k] = row.block[(k + 1) & 7];
    row.uniform &= row.block[k] == row.block[0];
  }
  if (key >= 0) rows->formed[key] = true;
  return row;
}

// The source bytes of row v in the destination's alignment.
void FormSourceRow(const BlitJob& job, const ByteRow& span, long v, uint8_t* out, PatternRows* patternRows) {
  long n = span.count;
  if (job.fromPattern) {
    std::memcpy(out, PatternRowAt(job, span, v, patternRows).period,
                static_cast<size_t>(std::min(job.depth, n)));
    Replicate(out, job.depth, n);
    return;
  }
  const PixelMap* src = job.src;
  const auto* row =
      static_cast<const uint8_t*>(GetPixelMapBits(src)) + (v + job.dv - src->bounds.top) * src->rowBytes;
  if (job.sourceDepth == job.depth) {
    long rowBytes = src->rowBytes;
    long bit = (span.alignedLeft + job.dh - src->bounds.left) * job.depth;
    long first = bit >= 0 ? bit >> 3 : -((7 - bit) >> 3);
    long shift = bit - first * 8;
    auto at = [&](long i) -> uint32_t { return i >= 0 && i < rowBytes ? row[i] : 0; };
    // Bytes k whose two source bytes both lie in the row are read without checks.
    long safeFirst = std::clamp<long>(-first, 0, n);
    long safeEnd = std::clamp<long>(rowBytes - 1 - first, safeFirst, n);
    if (shift == 0) {
      for (long k = 0; k < safeFirst; ++k)
        out[k] = static_cast<uint8_t>(at(first + k));
      std::memcpy(out + safeFirst, row + first + safeFirst, static_cast<size_t>(safeEnd - safeFirst));
      for (long k = safeEnd; k < n; ++k)
        out[k] = static_cast<uint8_t>(at(first + k));
    } else {
      for (long k = 0; k < safeFirst; ++k)
        out[k] = static_cast<uint8_t>(at(first + k) << shift | at(first + k + 1) >> (8 - shift));
      const uint8_t* p = row + first;
      for (long k = safeFirst; k < safeEnd; ++k)
        out[k] = static_cast<uint8_t>(p[k] << shift | p[k + 1] >> (8 - shift));
      for (long k = safeEnd; k < n; ++k)
        out[k] = static_cast<uint8_t>(at(first + k) << shift | at(first + k + 1) >> (8 - shift));
    }
  } else {
    // Depth conversion goes pixel by pixel; only pixels inside clip are read.
    long column = span.alignedLeft;
    for (long k = 0; k < n; ++k) {
      uint32_t byte = 0;
      for (long j = 0; j < span.pixelsPerByte; ++j, ++column) {
        uint32_t s = 0;
        if (column >= job.clip.left && column < job.clip.right)
          s = ConvertPixel(PackedRowPixel(row, column + job.dh - src->bounds.left, job.sourceDepth),
                           job.sourceDepth, job.depth);
        byte = byte << job.depth | s;
      }
      out[k] = static_cast<uint8_t>(byte);
    }
  }
  if (job.invert) {
    for (long k = 0; k < n; ++k)
      out[k] = static_cast<uint8_t>(~out[k]);
  }
}

// Byte idx of a walker's mask stream (its words hold the stream most significant bit first); bytes
// outside the stream read as 0.
inline uint32_t WalkerStreamByte(const RgnState* walker, long idx) {
  if (idx < 0 || idx >= 4 * (walker->lastWord + 1)) return 0;
  return (walker->mask[idx >> 2] >> (24 - 8 * (idx & 3))) & 0xFF;
}

// ANDs n bytes of a walker's mask stream from bit position bit into out: a byte at a time from the
// words, shifted when the position is not on a byte boundary.
void AndWalkerBytes(const RgnState* walker, long bit, uint8_t* out, long n) {
  long first = bit >= 0 ? bit >> 3 : -((7 - bit) >> 3);
  long shift = bit - first * 8;
  long streamBytes = 4 * (walker->lastWord + 1);
  // Bytes k whose stream bytes (first + k and, when shifted, the next) all lie in the stream.
  long safeFirst = std::clamp<long>(-first, 0, n);
  long safeEnd = std::clamp<long>(streamBytes - (shift != 0 ? 1 : 0) - first, safeFirst, n);
  auto checked = [&](long k) {
    uint32_t high = WalkerStreamByte(walker, first + k);
    if (shift == 0) return high;
    return (high << shift | WalkerStreamByte(walker, first + k + 1) >> (8 - shift)) & 0xFF;
  };
  for (long k = 0; k < safeFirst; ++k)
    out[k] &= static_cast<uint8_t>(checked(k));
  const uint32_t* words = walker->mask;
  auto at = [&](long idx) { return (words[idx >> 2] >> (24 - 8 * (idx & 3))) & 0xFF; };
  auto shifted = [&](long k) {
    long idx = first + k;
    if (shift == 0) return at(idx);
    return (at(idx) << shift | at(idx + 1) >> (8 - shift)) & 0xFF;
  };
  long k = safeFirst;
  for (; k < safeEnd && ((first + k) & 3) != 0; ++k)
    out[k] &= static_cast<uint8_t>(shifted(k));
  // Four bytes at a time from a word and the next: the stream's bits from the shift on.
  for (; k + 4 <= safeEnd; k += 4) {
    long word = (first + k) >> 2;
    uint64_t pair = static_cast<uint64_t>(words[word]) << 32;
    if (shift != 0) pair |= words[word + 1];
    auto bits = static_cast<uint32_t>(pair >> (32 - shift));
    uint8_t bytes[4] = {static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16),
                        static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    uint32_t current;
    uint32_t stream;
    std::memcpy(&current, out + k, 4);
    std::memcpy(&stream, bytes, 4);
    current &= stream;
    std::memcpy(out + k, &current, 4);
  }
  for (; k < safeEnd; ++k)
    out[k] &= static_cast<uint8_t>(shifted(k));
  for (; k < n; ++k)
    out[k] &= static_cast<uint8_t>(checked(k));
}

// The row mask: the edges ANDed with every walker's mask.
void FormRowMask(const BlitJob& job, const ByteRow& span, RgnState** masks, long maskCount, uint8_t* out) {
  long n = span.count;
  std::memset(out, 0xFF, static_cast<size_t>(n));
  for (long m = 0; m < maskCount; ++m) {
    const RgnState* walker = masks[m];
    if (walker->depth == job.depth) {
      AndWalkerBytes(walker, (span.alignedLeft - walker->origin) * job.depth, out, n);
    } else {
      long column = span.alignedLeft;
      for (long k = 0; k < n; ++k) {
        for (long j = 0; j < span.pixelsPerByte; ++j, ++column) {
          if (!InWalker(walker, column))
            out[k] &= static_cast<uint8_t>(~(DepthMask(job.depth) << (8 - job.depth * (j + 1))));
        }
      }
    }
  }
  out[0] &= span.leftEdge;
  out[n - 1] &= span.rightEdge;
}

// One operation on eight bytes at once: d combined with s where m has bits. Or sets bits at depth 1;
// at greater depths (with a table) it copies the pixels of s that are not white, which nonWhite holds.
template <long kOperation>
inline uint64_t Combine64(uint64_t d, uint64_t s, uint64_t m, uint64_t nonWhite, bool table) {
  if constexpr (kOperation == kModeCopy) {
    return d ^ ((d ^ s) & m);
  } else if constexpr (kOperation == kModeOr) {
    if (!table) return d | (s & m);
    m &= nonWhite;
    return d ^ ((d ^ s) & m);
  } else if constexpr (kOperation == kModeXor) {
    return d ^ (s & m);
  } else {
    return d & ~(s & m);
  }
}

inline uint64_t Load64(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

inline void Store64(uint8_t* p, uint64_t value) {
  std::memcpy(p, &value, sizeof value);
}

// The eight bytes of nonWhite for eight source bytes; all ones where there is no table (depth 1, where
// Or sets bits).
inline uint64_t NonWhite64(const uint8_t* s, const uint8_t* nonWhite) {
  if (nonWhite == nullptr) return ~uint64_t{0};
  uint8_t bytes[8];
  for (long k = 0; k < 8; ++k)
    bytes[k] = nonWhite[s[k]];
  return Load64(bytes);
}

// Combines n source bytes into the destination under a mask (null: every bit). The source is n bytes,
// or with `periodic` the same eight bytes over and over. Eight bytes go at a time; under a mask, eight
// bytes without a mask bit are skipped.
template <long kOperation, bool kPeriodic>
void CombineBytes(uint8_t* d, const uint8_t* s, const uint8_t* mask, long n, const uint8_t* nonWhite) {
  if constexpr (kOperation == kModeCopy && !kPeriodic) {
    if (mask == nullptr) {
      // The source never overlaps the destination's bytes unless it is the same row, which goes
      // through the work buffer; memmove costs nothing more.
      std::memmove(d, s, static_cast<size_t>(n));
      return;
    }
  }
  uint64_t periodic = kPeriodic ? Load64(s) : 0;
  uint64_t periodicNonWhite = kPeriodic && kOperation == kModeOr ? NonWhite64(s, nonWhite) : 0;
  long k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t m = mask != nullptr ? Load64(mask + k) : ~uint64_t{0};
    if (m == 0) continue;
    uint64_t sv = kPeriodic ? periodic : Load64(s + k);
    uint64_t nw = 0;
    if constexpr (kOperation == kModeOr) nw = kPeriodic ? periodicNonWhite : NonWhite64(s + k, nonWhite);
    Store64(d + k, Combine64<kOperation>(Load64(d + k), sv, m, nw, nonWhite != nullptr));
  }
  for (; k < n; ++k) {
    uint64_t m = mask != nullptr ? mask[k] : 0xFF;
    uint64_t sv = kPeriodic ? s[k & 7] : s[k];
    uint64_t nw = nonWhite != nullptr ? nonWhite[sv] : 0xFF;
    d[k] = static_cast<uint8_t>(Combine64<kOperation>(d[k], sv, m, nw, nonWhite != nullptr));
  }
}

template <bool kPeriodic>
void Combine(long operation, uint8_t* d, const uint8_t* s, const uint8_t* mask, long n,
             const uint8_t* nonWhite) {
  switch (operation) {
    case kModeCopy:
      return CombineBytes<kModeCopy, kPeriodic>(d, s, mask, n, nonWhite);
    case kModeOr:
      return CombineBytes<kModeOr, kPeriodic>(d, s, mask, n, nonWhite);
    case kModeXor:
      return CombineBytes<kModeXor, kPeriodic>(d, s, mask, n, nonWhite);
    default:
      return CombineBytes<kModeBic, kPeriodic>(d, s, mask, n, nonWhite);
  }
}

// The source bytes of row v straight from the source map, when they need no shifting, conversion or
// inverting and do not overlap the destination bytes d; else null.
const uint8_t* DirectSourceRow(const BlitJob& job, const ByteRow& span, long v, const uint8_t* d) {
  if (job.fromPattern || job.invert || job.sourceDepth != job.depth) return nullptr;
  const PixelMap* src = job.src;
  long bit = (span.alignedLeft + job.dh - src->bounds.left) * job.depth;
  if ((bit & 7) != 0 || bit < 0 || (bit >> 3) + span.count > src->rowBytes) return nullptr;
  const uint8_t* row = static_cast<const uint8_t*>(GetPixelMapBits(src)) +
                       (v + job.dv - src->bounds.top) * src->rowBytes + (bit >> 3);
  // Compared as addresses: the two maps may share their pixels.
  auto from = reinterpret_cast<uintptr_t>(row);
  auto to = reinterpret_cast<uintptr_t>(d);
  if (from < to + static_cast<uintptr_t>(span.count) && to < from + static_cast<uintptr_t>(span.count))
    return nullptr;
  return row;
}

// One byte value copied into n bytes where the mask has bits, eight bytes at a time: a region's mask
// is mostly runs of all or nothing, which need no blending.
void CopyByteUnderMask(uint8_t* d, uint8_t value, const uint8_t* mask, long n) {
  uint64_t value64 = 0x0101010101010101u * value;
  long k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t m = Load64(mask + k);
    if (m == 0) continue;
    if (m == ~uint64_t{0}) {
      Store64(d + k, value64);
    } else {
      uint64_t dv = Load64(d + k);
      Store64(d + k, dv ^ ((dv ^ value64) & m));
    }
  }
  for (; k < n; ++k)
    d[k] = static_cast<uint8_t>(d[k] ^ ((d[k] ^ value) & mask[k]));
}

// A copy over whole rows of a map whose rows lie end to end, with no mask: one fill of a solid
// pattern, or one move of source rows that lie end to end in the same alignment (a move, so that a
// scroll within one map is right in either direction). False when the rows must go one at a time.
bool CopyWholeRows(const BlitJob& job, const ByteRow& span, PatternRows* patternRows) {
  const PixelMap* dst = job.dst;
  long n = span.count;
  if (job.operation != kModeCopy || span.firstByte != 0 || n != dst->rowBytes || span.leftEdge != 0xFF ||
      span.rightEdge != 0xFF)
    return false;
  long rows = job.clip.bottom - job.clip.top;
  auto* first = static_cast<uint8_t*>(GetPixelMapBits(dst)) + (job.clip.top - dst->bounds.top) * n;
  auto bytes = static_cast<size_t>(rows * n);
  if (job.fromPattern) {
    const PixelMap* pattern = *job.pattern;
    if (pattern->bounds.bottom - pattern->bounds.top != 8 ||
        pattern->bounds.right - pattern->bounds.left != 8)
      return false;
    const PatternRow& top = PatternRowAt(job, span, job.clip.top, patternRows);
    for (long r = 0; r < std::min(rows, 8L); ++r) {
      const PatternRow& row = PatternRowAt(job, span, job.clip.top + r, patternRows);
      if (!row.uniform || row.block[0] != top.block[0]) return false;
    }
    std::memset(first, top.block[0], bytes);
    return true;
  }
  const PixelMap* src = job.src;
  if (job.invert || job.sourceDepth != job.depth || src->rowBytes != n ||
      (span.alignedLeft + job.dh - src->bounds.left) * job.depth != 0)
    return false;
  const auto* from =
      static_cast<const uint8_t*>(GetPixelMapBits(src)) + (job.clip.top + job.dv - src->bounds.top) * n;
  std::memmove(first, from, bytes);
  return true;
}

void ByteBlit(const BlitJob& job, RgnState** masks, long maskCount, long* buffer) {
  ByteRow span = SpanOf(job);
  long n = span.count;
  auto* sourceRow = reinterpret_cast<uint8_t*>(buffer);
  uint8_t* rowMask = sourceRow + n;
  const uint8_t* nonWhite = job.operation == kModeOr ? NonWhiteMaskTable(job.depth) : nullptr;
  auto* dstBits = static_cast<uint8_t*>(GetPixelMapBits(job.dst));
  const PixelMap* dst = job.dst;
  // The single byte of a one-byte span carries both edges.
  uint8_t edges[2] = {span.leftEdge, span.rightEdge};
  if (n == 1) edges[0] &= span.rightEdge;
  PatternRows patternRows;
  if (maskCount == 0 && CopyWholeRows(job, span, &patternRows)) return;
  long rows = job.clip.bottom - job.clip.top;
  for (long r = 0; r < rows; ++r) {
    long v = job.bottomUp ? job.clip.bottom - 1 - r : job.clip.top + r;
    bool changed = SeekWalkers(masks, maskCount, v);
    if (maskCount > 0 && (changed || r == 0)) FormRowMask(job, span, masks, maskCount, rowMask);
    uint8_t* d = dstBits + (v - dst->bounds.top) * dst->rowBytes + span.firstByte;
    if (job.fromPattern) {
      // A pattern row repeats every eight bytes: combined from one block, with no row formed.
      const PatternRow& row = PatternRowAt(job, span, v, &patternRows);
      if (maskCount > 0 && job.operation == kModeCopy && row.uniform) {
        CopyByteUnderMask(d, row.block[0], rowMask, n);
      } else if (maskCount > 0 || n == 1) {
        Combine<true>(job.operation, d, row.block, maskCount > 0 ? rowMask : edges, n, nonWhite);
      } else {
        Combine<false>(job.operation, d, row.block, edges, 1, nonWhite);
        if (job.operation == kModeCopy && row.uniform)
          std::memset(d + 1, row.block[0], static_cast<size_t>(n - 2));
        else
          Combine<true>(job.operation, d + 1, row.middle, nullptr, n - 2, nonWhite);
        Combine<false>(job.operation, d + n - 1, row.block + ((n - 1) & 7), edges + 1, 1, nonWhite);
      }
      continue;
    }
    const uint8_t* s = DirectSourceRow(job, span, v, d);
    if (s == nullptr) {
      FormSourceRow(job, span, v, sourceRow, &patternRows);
      s = sourceRow;
    }
    if (maskCount > 0) {
      Combine<false>(job.operation, d, s, rowMask, n, nonWhite);
    } else if (n == 1) {
      Combine<false>(job.operation, d, s, edges, 1, nonWhite);
    } else {
      Combine<false>(job.operation, d, s, edges, 1, nonWhite);
      Combine<false>(job.operation, d + 1, s + 1, nullptr, n - 2, nonWhite);
      Combine<false>(job.operation, d + n - 1, s + n - 1, edges + 1, 1, nonWhite);
    }
  }
}

// The region's box; a null handle reads as the empty region.
Rect RgnBox(RgnHandle rgn) {
  return rgn != nullptr && *rgn != nullptr ? (*rgn)->rgnBBox : Rect{0, 0, 0, 0};
}

// A work buffer of 8 bytes a pixel: the caller's local one up to 1024 pixels, else a temporary block.
class TBlitBuffer {
 public:
  explicit TBlitBuffer(long width)
      : fBuffer(width <= kLocalBlitWidth
                    ? fLocal
                    : reinterpret_cast<long*>(GfxNewTempPtr(width * kBlitBytesPerPixel))) {}
  ~TBlitBuffer() {
    if (fBuffer != fLocal) GfxDisposeTempPtr(reinterpret_cast<Ptr>(fBuffer));
  }
  TBlitBuffer(const TBlitBuffer&) = delete;
  TBlitBuffer& operator=(const TBlitBuffer&) = delete;
  long* Get() const { return fBuffer; }

 private:
  long fLocal[kLocalBlitWidth * kBlitBytesPerPixel / sizeof(long)];
  long* fBuffer;
};

}  // namespace

const uint8_t* NonWhiteMaskTable(long depth) {
  struct Tables {
    uint8_t bytes[3][256];
    Tables() {
      const long depths[3] = {2, 4, 8};
      for (long t = 0; t < 3; ++t) {
        long d = depths[t];
        for (long value = 0; value < 256; ++value) {
          uint32_t mask = 0;
          for (long shift = 0; shift < 8; shift += d) {
            uint32_t field = DepthMask(d) << shift;
            if ((value & field) != 0) mask |= field;
          }
          bytes[t][value] = static_cast<uint8_t>(mask);
        }
      }
    }
  };
  static const Tables tables;
  switch (depth) {
    case 2:
      return tables.bytes[0];
    case 4:
      return tables.bytes[1];
    case 8:
      return tables.bytes[2];
    default:
      return nullptr;
  }
}

void BlitPixels(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, const Rect* clip,
                long mode, PixelMap** pattern, RgnState** masks, long maskCount, long* buffer) {
  BlitJob job;
  if (!PrepareBlit(src, dst, srcRect, dstRect, clip, mode, pattern, buffer, &job)) return;
  if (GfxSlowBlitter())
    SlowBlit(job, masks, maskCount, buffer);
  else
    ByteBlit(job, masks, maskCount, buffer);
}

void BitBlt(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, long mode,
            PixelMap** pattern) {
  long width = dstRect->right - dstRect->left;
  if (width < 1) return;
  TBlitBuffer buffer(width);
  BlitPixels(src, dst, srcRect, dstRect, dstRect, mode, pattern, nullptr, 0, buffer.Get());
}

void RgnBlt(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, long mode,
            PixelMap** pattern, RgnHandle rgnA, RgnHandle rgnB, RgnHandle rgnC) {
  if (mode < 0) return;
  Rect clip;
  Rect boxA = RgnBox(rgnA);
  Rect boxB = RgnBox(rgnB);
  Rect boxC = RgnBox(rgnC);
  if (!RSect(&clip, 5, &dst->bounds, dstRect, &boxA, &boxB, &boxC)) return;
  RgnHandle regions[3] = {rgnA, rgnB, rgnC};
  bool marked[3];
  for (long k = 0; k < 3; ++k)
    marked[k] = !IsRectRgn(*regions[k]);
  if (marked[1] && !marked[0] && !marked[2]) {
    long trimmed = TrimRect(rgnB, &clip);
    if (trimmed < 0) return;
    if (trimmed == 0) marked[1] = false;
  }
  long width = clip.right - clip.left;
  TBlitBuffer buffer(width);
  if (buffer.Get() == nullptr) return;

  // A mask for each marked region, sized at the current port's depth. When one cannot be had nothing
  // is drawn: leaving the region out would let the drawing escape it.
  long portDepth = PixelMapDepth(&GetCurrentPort()->portBits);
  if (portDepth < 1 || portDepth > 32) portDepth = 1;
  long maskBytes = ((width * portDepth / 8) & ~3L) + 8;
  RgnState states[3];
  RgnState* walkers[3];
  uint32_t* maskBuffers[3] = {};
  long lockStates[3] = {};
  long count = 0;
  bool complete = true;
  for (long k = 0; k < 3 && complete; ++k) {
    if (!marked[k]) continue;
    maskBuffers[k] = reinterpret_cast<uint32_t*>(GfxNewTempPtr(maskBytes));
    complete = maskBuffers[k] != nullptr;
  }
  if (complete) {
    for (long k = 0; k < 3; ++k) {
      if (!marked[k]) continue;
      lockStates[k] = GfxSafeLock(reinterpret_cast<Handle>(regions[k]));
      InitRgn(*regions[k], &states[k], clip.left, clip.right, clip.left, maskBuffers[k]);
      walkers[count++] = &states[k];
    }
    GfxStartDrawing(dst, &clip);
    if (count == 0) {
      Rect moved = *srcRect;
      OffsetRect(&moved, clip.left - dstRect->left, clip.top - dstRect->top);
      BlitPixels(src, dst, &moved, &clip, &clip, mode, pattern, nullptr, 0, buffer.Get());
    } else {
      BlitPixels(src, dst, srcRect, dstRect, &clip, mode, pattern, walkers, count, buffer.Get());
    }
    GfxStopDrawing(dst, &clip);
    for (long k = 0; k < 3; ++k) {
      if (marked[k]) HSetState(reinterpret_cast<Handle>(regions[k]), lockStates[k]);
    }
  }
  for (uint32_t* mask : maskBuffers)
    GfxDisposeTempPtr(reinterpret_cast<Ptr>(mask));
}

void StdBits(PixelMap* src, Rect* srcRect, Rect* dstRect, long mode, RgnHandle mask) {
  PicRecordBits(src, srcRect, dstRect, mode, mask);
  GrafPort* port = GetCurrentPort();
  if (port->pnVis < 0) return;
  StretchBits(src, &port->portBits, srcRect, dstRect, mode, port->visRgn, port->clipRgn,
              mask != nullptr ? mask : wideHandle);
}

void CallBits(PixelMap* src, const Rect* srcRect, const Rect* dstRect, long mode, RgnHandle mask) {
  GrafPort* port = GetCurrentPort();
  auto bitsProc = port->grafProcs != nullptr && port->grafProcs->bitsProc != nullptr
                      ? port->grafProcs->bitsProc
                      : &StdBits;
  bitsProc(src, const_cast<Rect*>(srcRect), const_cast<Rect*>(dstRect), mode, mask);
}

void CopyBits(PixelMap* src, PixelMap* dst, const Rect* srcRect, const Rect* dstRect, long mode,
              RgnHandle mask) {
  GrafPort* port = GetCurrentPort();
  const PixelMap& portBits = port->portBits;
  if (GetPixelMapBits(dst) == GetPixelMapBits(&portBits) && dst->bounds.top == portBits.bounds.top &&
      dst->bounds.left == portBits.bounds.left) {
    CallBits(src, srcRect, dstRect, mode, mask);
    return;
  }
  StretchBits(src, dst, srcRect, dstRect, mode, wideHandle, wideHandle, mask != nullptr ? mask : wideHandle);
}

void PushVerb(long verb, long* mode, PixelMap*** pattern) {
  GrafPort* port = GetCurrentPort();
  switch (verb) {
    case kVerbErase:
      *mode = kModePattern;
      *pattern = port->bgPat;
      return;
    case kVerbInvert:
      *mode = kPatternXorMode;
      *pattern = GetStdPattern(kBlackPattern);
      return;
    case kVerbFill:
      *mode = kModePattern;
      *pattern = port->fgPat;
      return;
    default:
      *mode = port->pnMode;
      *pattern = port->fgPat;
      return;
  }
}
