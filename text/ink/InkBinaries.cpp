// Ink binaries and the ink-word trailer: class tests, packing and expanding the trailer, the trailer
// edits, measuring and shrinking stroke lists, and compressing them into ink. Nothing here reads a
// trailer from a binary too short to hold one.
#include "text/ink/InkBinaries.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/fonts/FontEngine.h"
#include "interpreter/Locale.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/WRecDomain.h"
#include "text/ink/InkCodecs.h"
#include "text/ink/InkErrors.h"
#include "text/ink/InkExpansion.h"

// Reads and rewrites the eight-byte trailer at the end of an ink word, and turns stroke lists into
// ink binaries. A trailer is copied out of the binary, unpacked into stored fields and sizes
// derived from them, and written back either by a full repack or by an edit of one field. Ink is
// made by measuring the strokes, shrinking them (ink words only), moving them to the ink origin
// and encoding them; for an ink word the trailer is then measured from the strokes as they lie at
// that moment. Scaling and moving therefore have to come before InkCompress, and both change the
// caller's strokes in place.
void ThrowInkError(long code) {
  if (code == kInkErrOutOfMemory) OutOfMemory();
  Throw(exRootException, reinterpret_cast<void*>(code), nullptr);
}

namespace {

constexpr unsigned long kTenBits = 0x3FF;

// Classes are compared by identity, which works because interning a name yields the one symbol for
// it. The binary test comes first, so other values are turned away before their class is asked
// for.
bool BinaryOfClass(Ref value, const char* name) {
  if (!IsBinary(value)) return false;
  RefVar cls(ClassOf(RefVar(value)));
  RefVar wanted(Intern(name));
  return EQRef(cls.Get(), wanted.Get());
}

// Builds the word byte by byte, so the trailer reads the same on any host byte order and needs no
// alignment. The casts come before the shifts so that a high first byte is not shifted into the
// sign of an int.
uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

void WriteWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w >> 24);
  p[1] = static_cast<uint8_t>(w >> 16);
  p[2] = static_cast<uint8_t>(w >> 8);
  p[3] = static_cast<uint8_t>(w);
}

// A 16.16 quotient of two whole numbers: 50 over 100 gives 0x8000. Both operands are shifted up by
// 16 first, so they have to fit in 16 signed bits, and b must not be zero; the callers here test a
// variable divisor before they call.
Fixed FixedRatio(long a, long b) {
  return FixedDivide(static_cast<Fixed>(a << 16), static_cast<Fixed>(b << 16));
}

// A preference's integer value, or the fallback when it is not an integer.
long IntegerPreference(const char* name, long fallback) {
  RefVar slot(Intern(name));
  Ref value = GetPreference(slot);
  return ISINT(value) ? static_cast<long>(RINT(value)) : fallback;
}

// A slot of a parameter frame: NIL when absent (or when params is no frame), its integer otherwise; a
// value of another kind throws the not-an-integer error.
bool IntegerParam(const RefVar& params, const char* name, long* value) {
  if (!IsFrame(params)) return false;
  RefVar tag(Intern(name));
  Ref v = GetFrameSlotRef(params.Get(), tag.Get());
  if (ISNIL(v)) return false;
  if (!ISINT(v)) _RINTError(v);
  *value = static_cast<long>(RINT(v));
  return true;
}

// Rewrites the trailer of a whole ink word through f(word0, word1).
template <typename Edit>
Ref EditTrailer(const RefVar& inkWord, Edit&& edit) {
  PackedInkWordInfo packed;
  if (!GetPackedInkWordInfo(inkWord, &packed)) return inkWord.Get();
  uint32_t w0 = ReadWord(packed.bytes);
  uint32_t w1 = ReadWord(packed.bytes + 4);
  // The edit changes only the bits of its own field, so the other fields go back exactly as they
  // were read.
  edit(w0, w1);
  WriteWord(packed.bytes, w0);
  WriteWord(packed.bytes + 4, w1);
  SetPackedInkWordInfo(inkWord, &packed);
  return inkWord.Get();
}

// The derivation runs in a fixed order: x-height gives the original font size, that and the scale
// give the current size, that gives the pen width, and the pen width enters the current extents.
// With x-height 20, width 100 and scale 0x8000, the sizes are 35 and 18, the pen is 4 and the
// current width is 4 + 50 = 54.
void ExpandTrailerWords(uint32_t w0, uint32_t w1, InkWordInfo* info) {
  info->origWidth = (w0 >> 22) & kTenBits;
  info->origAscent = (w0 >> 12) & kTenBits;
  info->origDescent = (w0 >> 2) & kTenBits;
  info->origPenSize = (w0 & 3) + 1;
  info->origXHeight = (w1 >> 22) & kTenBits;
  // The stored sixteen bits are the scale without its lowest eight, so 0x100 in the field comes
  // back as 0x10000 (1.0), and scales finer than 1/256 do not survive packing.
  info->scale = ((w1 >> 6) & 0xFFFF) << 8;
  info->fontFace = static_cast<unsigned long>(GetGfxFace(static_cast<long>(w1 & 0x3F)));
  const Fixed scale = static_cast<Fixed>(info->scale);
  info->origFontSize = static_cast<unsigned long>(GetInkWordFontSize(static_cast<long>(info->origXHeight)));
  info->curFontSize = static_cast<unsigned long>(InkScaleRound(static_cast<long>(info->origFontSize), scale));
  info->stdPenWidth = static_cast<unsigned long>(GetStdInkWordPenWidth(static_cast<long>(info->curFontSize)));
  info->curWidth = info->stdPenWidth +
                   static_cast<unsigned long>(InkScaleRound(static_cast<long>(info->origWidth), scale));
  // The height is rounded from the sum of ascent and descent, not added up from the rounded parts.
  // With both 5 at half scale it is pen + 5, while the current ascent is pen + 3 and the current
  // descent 3, so the parts need not add up to the height.
  info->curHeight = info->stdPenWidth + static_cast<unsigned long>(InkScaleRound(
                                            static_cast<long>(info->origAscent + info->origDescent), scale));
  info->curAscent = info->stdPenWidth +
                    static_cast<unsigned long>(InkScaleRound(static_cast<long>(info->origAscent), scale));
  info->curXHeight = static_cast<unsigned long>(InkScaleRound(static_cast<long>(info->origXHeight), scale));
  info->curDescent = static_cast<unsigned long>(InkScaleRound(static_cast<long>(info->origDescent), scale));
}

}  // namespace

bool IsInk(Ref value) {
  return IsRawInk(value) || IsInkWord(value);
}

// Raw ink is a codec stream without a trailer. Both classes are accepted on reading, but
// InkCompress makes only the newer one.
bool IsRawInk(Ref value) {
  return BinaryOfClass(value, "ink2") || IsOldRawInk(value);
}

bool IsOldRawInk(Ref value) {
  return BinaryOfClass(value, "ink");
}

bool IsWholeInkWord(Ref value) {
  return IsInkWord(value) && Length(value) >= kInkWordTrailerBytes;
}

// Keeps raw bits 0 to 3 and moves bits 4 and 5 up to 7 and 8: raw 0x15 becomes face 0x85.
// GetRawFace is the inverse.
long GetGfxFace(long raw) {
  return (raw & 15) | (((raw >> 4) & 3) << 7);
}

// Squeezes a face into the six bits the trailer has for it: 0x185 becomes 0x35. Face bits 4 to 6
// and those above 8 have no place there and are dropped.
long GetRawFace(long face) {
  return (face & 15) | (((face >> 7) & 3) << 4);
}

// The font size is 1.75 times the x-height (0x1C000 in 16.16), half rounded up: x-height 10 gives
// 17.5 and so 18. The largest x-height a trailer can hold, 1023, still gives a size that fits in
// 16 bits.
long GetInkWordFontSize(long xHeight) {
  const int64_t product = static_cast<int64_t>(FixedMultiply(static_cast<Fixed>(xHeight << 16), 0x1C000));
  return static_cast<int16_t>(static_cast<uint32_t>((product + 0x8000) >> 16));
}

// Integer division makes the pen relatively thinner as the size grows: size 11 gives 5, size 20
// gives 4, and anything above 40 gives 2. The test for small sizes also keeps a size of zero away
// from the division.
long GetStdInkWordPenWidth(long fontSize) {
  return fontSize < 11 ? 1 : 40 / fontSize + 2;
}

long InkScaleRound(long value, Fixed scale) {
  // The product is widened to 64 bits before the half is added, so the rounding cannot overflow.
  // Halves go upward for negative values too: -3 at scale 0x8000 is -1.5 and gives -1.
  const int64_t product = FixedMultiply(static_cast<Fixed>(value << 16), scale);
  return static_cast<long>((product + 0x8000) >> 16);
}

// Values too large for their field wrap instead of being clamped: a width of 1030 is stored as 6,
// and a pen size of 5 reads back as 1. Callers that need a limit have to apply it before packing.
void PackInkWordInfo(PackedInkWordInfo* packed, long width, long ascent, long descent, long xHeight,
                     Fixed scale, long face, long penSize) {
  const uint32_t w0 =
      (static_cast<uint32_t>(width) & kTenBits) << 22 | (static_cast<uint32_t>(ascent) & kTenBits) << 12 |
      (static_cast<uint32_t>(descent) & kTenBits) << 2 | (static_cast<uint32_t>(penSize - 1) & 3);
  const uint32_t w1 = (static_cast<uint32_t>(xHeight) & kTenBits) << 22 |
                      ((static_cast<uint32_t>(scale) >> 8) & 0xFFFF) << 6 |
                      (static_cast<uint32_t>(GetRawFace(face)) & 0x3F);
  WriteWord(packed->bytes, w0);
  WriteWord(packed->bytes + 4, w1);
}

void ExpandPackedInkWordInfo(const PackedInkWordInfo* packed, InkWordInfo* info) {
  ExpandTrailerWords(ReadWord(packed->bytes), ReadWord(packed->bytes + 4), info);
}

bool GetPackedInkWordInfo(const RefVar& inkWord, PackedInkWordInfo* packed) {
  if (!IsWholeInkWord(inkWord.Get())) {
    // The caller's trailer is cleared on failure, so it never holds leftover bytes, even if the
    // answer is ignored.
    std::memset(packed, 0, sizeof *packed);
    return false;
  }
  const long length = Length(inkWord);
  // The trailer is found from the end of the binary, because the codec stream in front of it can
  // have any length.
  std::memcpy(packed->bytes, BinaryData(inkWord.Get()) + length - kInkWordTrailerBytes, kInkWordTrailerBytes);
  return true;
}

bool SetPackedInkWordInfo(const RefVar& inkWord, const PackedInkWordInfo* packed) {
  if (!IsWholeInkWord(inkWord.Get())) return false;
  const long length = Length(inkWord);
  // Writes into the binary itself and allocates no new one, so every holder of this ink word sees
  // the new trailer.
  std::memcpy(BinaryData(inkWord.Get()) + length - kInkWordTrailerBytes, packed->bytes, kInkWordTrailerBytes);
  return true;
}

bool GetInkWordInfo(const RefVar& inkWord, InkWordInfo* info) {
  PackedInkWordInfo packed;
  if (!GetPackedInkWordInfo(inkWord, &packed)) {
    *info = InkWordInfo{};
    return false;
  }
  ExpandPackedInkWordInfo(&packed, info);
  return true;
}

// Starts from the stored fields, replaces those the parameters name and repacks the whole trailer.
// "scale" takes precedence, and "size" is not even looked at when it is present. With no
// parameters at all the repacked trailer equals the old one.
Ref SetInkWordFontParms(const RefVar& inkWord, const RefVar& params) {
  InkWordInfo info;
  if (!GetInkWordInfo(inkWord, &info)) return inkWord.Get();
  Fixed scale = static_cast<Fixed>(info.scale);
  long value = 0;
  if (IntegerParam(params, "scale", &value)) {
    // The parameter is a percentage: 150 gives 0x18000.
    scale = FixedRatio(value, 100);
  } else if (IntegerParam(params, "size", &value)) {
    // A trailer without an x-height has no font size to scale from: the scale stays.
    if (info.origFontSize != 0) scale = FixedRatio(value, static_cast<long>(info.origFontSize));
  }
  long face = static_cast<long>(info.fontFace);
  // Just the low four bits of the parameter are used, so giving a face clears bits 7 and 8, while
  // leaving it out keeps the stored face whole.
  if (IntegerParam(params, "face", &value)) face = value & 15;
  long pen = static_cast<long>(info.origPenSize);
  if (IntegerParam(params, "pensize", &value)) pen = value;
  // All parameters have been read by now, so one of the wrong kind throws before the ink word has
  // been changed.
  PackedInkWordInfo packed;
  PackInkWordInfo(&packed, static_cast<long>(info.origWidth), static_cast<long>(info.origAscent),
                  static_cast<long>(info.origDescent), static_cast<long>(info.origXHeight), scale, face, pen);
  SetPackedInkWordInfo(inkWord, &packed);
  return inkWord.Get();
}

// The size is turned into a scale relative to the font size that the x-height implies: with
// x-height 20 the original size is 35, so asking for 70 stores a scale of 2.0. An x-height of zero
// implies size zero, which cannot be divided by, and the word is left alone.
Ref SetInkWordFontSize(const RefVar& inkWord, long size) {
  InkWordInfo info;
  if (!GetInkWordInfo(inkWord, &info) || info.origFontSize == 0) return inkWord.Get();
  return SetInkWordScale(inkWord, FixedRatio(size, static_cast<long>(info.origFontSize)));
}

Ref SetInkWordPenSize(const RefVar& inkWord, long pen) {
  // The pen size is stored less one in the two lowest bits of word 0, so 1 to 4 are the sizes that
  // survive.
  return EditTrailer(
      inkWord, [pen](uint32_t& w0, uint32_t&) { w0 = (w0 & ~3u) | (static_cast<uint32_t>(pen - 1) & 3); });
}

Ref SetInkWordScale(const RefVar& inkWord, Fixed scale) {
  return EditTrailer(inkWord, [scale](uint32_t&, uint32_t& w1) {
    // The scale lies in bits 6 to 21 of word 1, between x-height and face. A scale of 0x18000
    // loses its low eight bits, becomes 0x180 and is placed as 0x6000.
    w1 = (w1 & ~(0xFFFFu << 6)) | ((static_cast<uint32_t>(scale) >> 8) & 0xFFFF) << 6;
  });
}

Ref SetInkWordFontFace(const RefVar& inkWord, long face) {
  return EditTrailer(inkWord, [face](uint32_t&, uint32_t& w1) {
    w1 = (w1 & ~0x3Fu) | (static_cast<uint32_t>(GetRawFace(face)) & 0x3F);
  });
}

// Replaces an implausible x-height by a share of the ascent. As the font size is derived from the
// x-height, it changes too at the next expansion: going from 30 to 22 takes the original size from
// 53 to 39.
Ref AdjustInkWordXHeight(const RefVar& inkWord, bool numbersExpected) {
  InkWordInfo info;
  if (!GetInkWordInfo(inkWord, &info)) return inkWord.Get();
  const long a = static_cast<long>(info.origAscent);
  const long d = static_cast<long>(info.origDescent);
  const long x = static_cast<long>(info.origXHeight);
  const long w = static_cast<long>(info.origWidth);
  long newX = x;
  if (numbersExpected) {
    // Applies when the x-height is at least 0.6 of the ascent and the descent at most about 0.2 of
    // the full height; the x-height then becomes 0.55 of the ascent. Ascent 40, descent 5 and
    // x-height 30 give ratios of 0.75 and 0.11, so the new value is 22. The zero tests protect the
    // two divisions.
    if (a != 0 && a + d != 0 && FixedRatio(x, a) >= 39323 && FixedRatio(d, a + d) <= 13106)
      newX = InkScaleRound(a, 36045);
  } else if (w != 0 && FixedRatio(a + d, w) >= 262145) {
    // Reached only when the word is more than four times as tall as it is wide; exactly four does
    // not count. Ascent 40, descent 10 and width 10 give a ratio of 5, and the x-height becomes
    // 0.4 of the ascent, 16.
    newX = InkScaleRound(a, 26214);
  }
  if (newX == x) return inkWord.Get();
  return EditTrailer(inkWord, [newX](uint32_t&, uint32_t& w1) {
    w1 = (w1 & ~(kTenBits << 22)) | (static_cast<uint32_t>(newX) & kTenBits) << 22;
  });
}

void UnionBounds(TStroke** strokes, Rect* rect) {
  *rect = Rect{-32768, -32768, -32768, -32768};
  // A null or empty list leaves all four sides at -32768, which a caller has to expect as the
  // answer for no strokes.
  if (strokes == nullptr) return;
  for (long i = 0; strokes[i] != nullptr; ++i) {
    Rect r;
    GetStrokeRect(strokes[i], &r);
    // Four sides of -32768 mean that no stroke has been taken in yet. The first box is copied
    // instead of united, since a union with the marker would stretch the result to that far
    // corner.
    if (rect->top == -32768 && rect->left == -32768 && rect->bottom == -32768 && rect->right == -32768) {
      *rect = r;
    } else {
      UnionRect(rect, &r, rect);
    }
  }
}

void InkBounds(TStroke** strokes, Rect* rect) {
  UnionBounds(strokes, rect);
  // A negative inset grows the box, here by two units on every side.
  InsetRect(rect, -2, -2);
}

void OffsetStrokes(TStroke** strokes, Fixed dh, Fixed dv) {
  if (strokes == nullptr) return;
  for (long i = 0; strokes[i] != nullptr; ++i)
    strokes[i]->Offset(dh, dv);
}

// Shrinks the strokes to fit 240 by 60, and never enlarges them. One factor serves both
// directions, the smaller of the two needed, so the shape is kept: 480 by 90 asks for 0.5 and
// 0.667, takes 0.5 and ends as 240 by 45.
void ScaleStrokesForInkWord(TStroke** strokes, Rect* bounds) {
  const long width = bounds->right - bounds->left;
  const long height = bounds->bottom - bounds->top;
  Fixed factor = 0;
  bool any = false;
  if (width > 240) {
    factor = FixedRatio(240, width);
    any = true;
  }
  if (height > 60) {
    const Fixed sy = FixedRatio(60, height);
    factor = any ? std::min(factor, sy) : sy;
    any = true;
  }
  if (!any) return;
  const Fixed left = static_cast<Fixed>(bounds->left << 16);
  const Fixed top = static_cast<Fixed>(bounds->top << 16);
  if (strokes != nullptr) {
    for (long i = 0; strokes[i] != nullptr; ++i) {
      const FRect& own = strokes[i]->fBounds;
      // Each stroke's box is scaled about the top-left of the whole group, not its own corner, so
      // the gaps between strokes shrink along with them. With the group at 0 and a factor of 0.5,
      // a stroke starting at 100 moves to 50.
      FRect target{left + FixedMultiply(own.left - left, factor), top + FixedMultiply(own.top - top, factor),
                   left + FixedMultiply(own.right - left, factor),
                   top + FixedMultiply(own.bottom - top, factor)};
      strokes[i]->Map(&target);
    }
  }
  // The new bounds are computed from the old size and not measured again from the strokes; the
  // top-left stays where it was.
  bounds->right = static_cast<int16_t>(bounds->left + InkScaleRound(width, factor));
  bounds->bottom = static_cast<int16_t>(bounds->top + InkScaleRound(height, factor));
}

void FindInkBaseline(TStroke** strokes, Point* points) {
  // An installed finder replaces the estimate entirely and has to fill all four points itself.
  if (gFindBaselineHook != nullptr) {
    gFindBaselineHook(strokes, points);
    return;
  }
  Rect r;
  UnionBounds(strokes, &r);
  const int16_t xLine = static_cast<int16_t>(r.top + (r.bottom - r.top) / 3);
  // Points are given vertical first. For bounds from 2 to 62 the x-line is at 2 + 60 / 3 = 22 and
  // the baseline at 62.
  points[0] = Point{xLine, r.left};
  points[1] = Point{xLine, r.right};
  points[2] = Point{r.bottom, r.left};
  points[3] = Point{r.bottom, r.right};
}

// Measures the strokes where they lie. The baseline's vertical position is used directly as the
// ascent, so the strokes should already be at the ink origin. With the estimated baseline and
// strokes from 2 to 62, the height is 62, the ascent 62, the descent 0 and the x-height 40.
void GetPackedInkWordInfoFromStrokes(TStroke** strokes, PackedInkWordInfo* packed) {
  Rect r;
  UnionBounds(strokes, &r);
  const long h = r.bottom - r.top + 2;
  Point points[4] = {};
  FindInkBaseline(strokes, points);
  const long ascent = std::min<long>((points[2].v + points[3].v) >> 1, h);
  long xLine = ((points[0].v + points[1].v) >> 1) - ascent;
  // The x-line normally lies above the baseline, which makes the difference negative; only the
  // distance matters.
  if (xLine < 0) xLine = -xLine;
  // An x-height above the ascent is cut to it, as a finder may place the lines freely.
  const long xHeight = std::min(xLine, ascent);
  const long descent = h - ascent;
  const long width = r.right - r.left + 2;
  RefVar scaling(Intern("inkWordScaling"));
  Ref percent = GetPreference(scaling);
  const Fixed scale =
      ISINT(percent) ? FixedDivide(static_cast<Fixed>(static_cast<uint32_t>(RINT(percent)) << 16), 100 << 16)
                     : 0;
  const long pen = IntegerPreference("userPenSize", 1);
  PackInkWordInfo(packed, width, ascent, descent, xHeight, scale, 0, pen);
}

Ref InkCompress(TStroke** strokes, bool asInkWord, long* error) {
  long code = kInkNoErr;
  Ref result = NILREF;
  TInkCodec* codec = InkCodecForWriting();
  if (codec == nullptr) {
    code = kInkErrNoCodec;
  } else {
    InkStrokeSource source;
    source.strokes = strokes;
    long length = 0;
    InkEncodeError why = InkEncodeError::kNone;
    // The codec pulls the points through QMCGetPointProc, which is handed the stroke list in
    // source. A null result comes with its reason in why.
    uint8_t* data = codec->Encode(QMCGetPointProc, &source, &length, &why);
    if (data == nullptr) {
      switch (why) {
        case InkEncodeError::kNoBook:
          code = kInkErrNoCodec;
          break;
        case InkEncodeError::kRefused:
          code = kInkErrNoStrokes;
          break;
        case InkEncodeError::kStartOutside:
        case InkEncodeError::kUncodable:
          code = kInkErrUncodable;
          break;
        // A stream that grew too large also ends here and is reported as out of memory, so
        // ThrowInkError treats it as a memory failure.
        default:
          code = kInkErrOutOfMemory;
          break;
      }
    } else {
      // The encoder's block is a new[] array that has to be freed here. Its bytes go into a vector
      // first because an ink word still needs its trailer appended.
      std::vector<uint8_t> bytes(data, data + length);
      delete[] data;
      if (asInkWord) {
        PackedInkWordInfo packed;
        GetPackedInkWordInfoFromStrokes(strokes, &packed);
        bytes.insert(bytes.end(), packed.bytes, packed.bytes + kInkWordTrailerBytes);
      }
      RefVar cls(Intern(asInkWord ? "inkWord" : "ink2"));
      result = ToObject(cls, bytes.data(), static_cast<long>(bytes.size()));
    }
  }
  if (error != nullptr) *error = code;
  return result;
}

namespace {

// Moves the strokes so that the union's top-left lies at (2, 2).
void MoveToInkOrigin(TStroke** strokes, const Rect& r) {
  // A left side of 10 gives an offset of -8. The move matters to the encoder, which cannot write a
  // first stroke that starts left of or above 0.
  OffsetStrokes(strokes, static_cast<Fixed>((2 - r.left) << 16), static_cast<Fixed>((2 - r.top) << 16));
}

}  // namespace

Ref TStrokesToInk(TStroke** strokes, Rect* bounds) {
  Rect r;
  UnionBounds(strokes, &r);
  // The caller's strokes stay moved afterwards, but r still holds their place from before, and
  // that is what bounds reports.
  MoveToInkOrigin(strokes, r);
  if (bounds != nullptr) {
    *bounds = r;
    InsetRect(bounds, -2, -2);
  }
  long error = 0;
  RefVar ink(InkCompress(strokes, false, &error));
  if (ISNIL(ink.Get())) ThrowInkError(error);
  return ink.Get();
}

Ref TStrokesToInkWord(TStroke** strokes, Rect* bounds) {
  Rect r;
  UnionBounds(strokes, &r);
  // Scaling updates r, and the move then uses the shrunken box. InkCompress comes last so that the
  // trailer describes the strokes in their final size and place.
  ScaleStrokesForInkWord(strokes, &r);
  MoveToInkOrigin(strokes, r);
  if (bounds != nullptr) {
    *bounds = r;
    InsetRect(bounds, -2, -2);
    // Room for the pen is added at the right and bottom only, on top of the two-unit margin.
    // Without an integer preference nothing is added.
    const long pen = IntegerPreference("userPenSize", 0);
    bounds->bottom = static_cast<int16_t>(bounds->bottom + pen);
    bounds->right = static_cast<int16_t>(bounds->right + pen);
  }
  long error = 0;
  RefVar ink(InkCompress(strokes, true, &error));
  if (ISNIL(ink.Get())) ThrowInkError(error);
  return ink.Get();
}

const uint8_t* InkData(const RefVar& ink, long* length) {
  *length = 0;
  // No class is checked beyond the ink-word test: any other binary is answered whole, with its
  // full length.
  if (!IsBinary(ink)) return nullptr;
  long n = Length(ink);
  if (IsInkWord(ink.Get())) {
    if (n < kInkWordTrailerBytes) return nullptr;
    n -= kInkWordTrailerBytes;
  }
  *length = n;
  return reinterpret_cast<const uint8_t*>(BinaryData(ink.Get()));
}

const uint8_t* GetInkWordAddrData(Ref ref) {
  // Only an address that the text layout marked as ink is read.
  const uint8_t* record = TInkFamilyMark::ItemOf(ref);
  if (record == nullptr) return nullptr;
  uint16_t count = 0;
  // The count is copied out instead of read through a pointer, so the record needs no particular
  // alignment.
  std::memcpy(&count, record, sizeof count);
  return count >= kInkWordTrailerBytes ? record + 2 : nullptr;
}

bool GetInkWordAddrInfo(Ref ref, InkWordInfo* info) {
  const uint8_t* content = GetInkWordAddrData(ref);
  if (content == nullptr) {
    *info = InkWordInfo{};
    return false;
  }
  uint16_t count = 0;
  // The count lies in the two bytes before the content. GetInkWordAddrData has already found it to
  // be at least eight, so the trailer's start cannot fall before the content: a count of 30 puts
  // it at offset 22.
  std::memcpy(&count, content - 2, sizeof count);
  PackedInkWordInfo packed;
  std::memcpy(packed.bytes, content + count - kInkWordTrailerBytes, kInkWordTrailerBytes);
  ExpandPackedInkWordInfo(&packed, info);
  return true;
}
