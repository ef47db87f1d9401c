// The ink-word glyph and the font engine procedures of the ink-word font. An open ink-word font owns
// one glyph object and at most one glyph bitmap at a time; a font spec that is not an ink word (or a
// marked ink record) opens nothing and makes the parameter hooks answer false.
#include "text/ink/InkWordFont.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/CurveDrawing.h"
#include "graphics/Curves.h"
#include "graphics/GrafPorts.h"
#include "graphics/Regions.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/fonts/FontSpecs.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "text/ink/InkExpansion.h"

namespace {

// Presents an ink word to the font engine as a font. InkOpenFont measures the ink through a
// TInkWordGlyph, keeps it in the engine's info record and fills in the procedures the engine calls
// next: character to glyph, metrics, bitmap and close. ReadMetrics derives scale, pen and extents,
// and DrawAt relies on them to replay the ink's codec data into the current port, as paths or as
// pixels. InkGetGlyph supplies a temporary bitmap port for that drawing, and the state lives until
// InkCloseFont.
constexpr long kSpaceCharacter = 32;
// Lies apart from glyph 0, which stands for the ink itself.
constexpr long kSpaceGlyph = 0xFFFF;
constexpr Fixed kSpaceFraction = 13107;   // 0.2
constexpr Fixed kRaisedFraction = 52429;  // 0.8
constexpr int64_t kMaxGlyphBitmapBytes = 4 << 20;
// Keeps the style bits 0x18F and bit 31, the request for the ink's own pen. Since the other bits
// are dropped, the result cannot be -1, which ReadMetrics would take as a request for the ink's
// own face.
constexpr long kInkFontFaceMask = static_cast<long>(0x8000018Ful);

// What an open ink-word font keeps.
struct InkFontState {
  // Both pointers are owned and released by InkCloseFont; the struct has no destructor to do it.
  TInkWordGlyph* glyph = nullptr;
  Ptr bitmap = nullptr;
};

InkFontState* StateOf(const FontEngineInfo* info) {
  return static_cast<InkFontState*>(info->inkFont);
}

// Asked when the glyph is measured and again when it is drawn, each time about the port current at
// that moment.
bool DrawsAsPaths() {
  GrafPort* port = GetCurrentPort();
  return port != nullptr && (port->portBits.pixMapFlags & kPixMapDeviceKindBits) != 0;
}

// The codec data of the glyph's ink: the binary's bytes, or those of the marked record.
std::vector<uint8_t> GlyphInkData(Ref ink) {
  // The bytes are copied out in both cases, so drawing holds no pointer into the object.
  if (IsBinary(ink)) {
    RefVar held(ink);
    long length = 0;
    const uint8_t* data = InkData(held, &length);
    if (data == nullptr || length <= 0) return {};
    return std::vector<uint8_t>(data, data + length);
  }
  const uint8_t* content = GetInkWordAddrData(ink);
  if (content == nullptr) return {};
  // The record's length is a 16-bit count just before its content. It is read with memcpy because
  // the address need not be aligned, and the trailer is cut off since it holds measures, not codec
  // data.
  uint16_t count = 0;
  std::memcpy(&count, content - 2, sizeof count);
  return std::vector<uint8_t>(content, content + count - kInkWordTrailerBytes);
}

bool IsInkWordSpec(const RefVar& spec) {
  return IsWholeInkWord(spec.Get()) || (ISINT(spec.Get()) && GetInkWordAddrData(spec.Get()) != nullptr);
}

// Clamps to the 16-bit range of a Rect: 40000 becomes 32767 instead of turning negative.
int16_t Coordinate(long v) {
  return static_cast<int16_t>(std::clamp<long>(v, INT16_MIN, INT16_MAX));
}

// Rounds 16.16 to the nearest integer, halves upwards: 2.5 gives 3 and -2.5 gives -2. The 64-bit
// sum cannot overflow near the largest value.
long GlyphRound(Fixed v) {
  return static_cast<long>((static_cast<int64_t>(v) + 0x8000) >> 16);
}

// A space is known by its character code, or by its glyph number when the code is 0.
bool IsSpace(long code, long glyph) {
  return code == kSpaceCharacter || (code == 0 && glyph == kSpaceGlyph);
}

}  // namespace

TInkBitmapPort::TInkBitmapPort(Ptr bits, long rowBytes, long rows, long width) {
  fMap.baseAddr = bits;
  fMap.rowBytes = static_cast<int16_t>(rowBytes);
  fMap.bounds = Rect{0, 0, static_cast<int16_t>(rows), static_cast<int16_t>(width)};
  fMap.pixMapFlags = 1 | kPixMapPointerStorage;
  // The caller's port must be read first, because OpenPort makes the new port current.
  GetPort(&fSaved);
  OpenPort(&fPort);
  SetPortBits(&fMap);
  fPort.portRect = fMap.bounds;
  // The visible region and the clip are both set to the bitmap's rectangle, which confines drawing
  // to the caller's bits.
  if (fPort.visRgn != nullptr) RectRgn(fPort.visRgn, &fMap.bounds);
  ClipRect(&fMap.bounds);
}

TInkBitmapPort::~TInkBitmapPort() {
  // The saved port becomes current before this one is closed, so the current port is never a
  // closed one.
  SetPort(fSaved);
  ClosePort(&fPort);
}

// A size or face of -1 means the ink's own and is replaced during measuring. A call from a
// constructor does not reach a derived class's override of ReadMetrics.
TInkWordGlyph::TInkWordGlyph(const RefVar& ink, long size, long face) : fInk(ink), fFace(face), fSize(size) {
  ReadMetrics();
}

void TInkWordGlyph::ReadMetrics() {
  // 1.
  const Ref ink = fInk.Get();
  fValid = IsBinary(ink) ? GetInkWordInfo(fInk, &fInfo) : GetInkWordAddrInfo(ink, &fInfo);
  // 2.
  if (fSize == -1 || fSize == -2) fSize = static_cast<long>(fInfo.curFontSize);
  if (fFace == -1) fFace = static_cast<long>(fInfo.fontFace);
  const bool ownPen =
      (static_cast<unsigned long>(fFace) & static_cast<unsigned long>(kInkGlyphOwnPenFace)) != 0;
  // At another size the measures are recomputed from the original ink. With original size 24 and
  // requested size 12 the scale is 0.5, so an original ascent of 30 becomes 15.
  if (fSize != static_cast<long>(fInfo.curFontSize)) {
    // 3. A trailer without a font size keeps its own scale.
    fScale = fInfo.origFontSize != 0
                 ? FixedDivide(static_cast<Fixed>(fSize << 16), static_cast<Fixed>(fInfo.origFontSize << 16))
                 : static_cast<Fixed>(fInfo.scale);
    // The ink's own pen scales against the current size, not the original: pen 3 at current size
    // 18 becomes 2 at size 12. It never drops below one pixel.
    if (ownPen) {
      fPen =
          fInfo.curFontSize != 0
              ? std::max<long>(1, GlyphRound(FixedDivide(static_cast<Fixed>(fInfo.origPenSize * fSize << 16),
                                                         static_cast<Fixed>(fInfo.curFontSize << 16))))
              : static_cast<long>(fInfo.origPenSize);
    } else {
      fPen = GetStdInkWordPenWidth(fSize);
    }
    fAscent = InkScaleRound(static_cast<long>(fInfo.origAscent), fScale);
    fDescent = InkScaleRound(static_cast<long>(fInfo.origDescent), fScale);
  } else {
    // 4.
    fScale = static_cast<Fixed>(fInfo.scale);
    // At the current size the stored measures are used as they are, without a second rounding.
    fAscent = static_cast<long>(fInfo.curAscent);
    fDescent = static_cast<long>(fInfo.curDescent);
    fPen = ownPen ? static_cast<long>(fInfo.origPenSize) : static_cast<long>(fInfo.stdPenWidth);
  }
  // 5. A stored trailer may hold the widest ink at the largest scale: the products saturate, and the
  // advance is summed in 64 bits.
  fGap = FixedMultiply(FixedDivide(static_cast<Fixed>(fInfo.origFontSize << 16), 10 << 16), fScale);
  // The gap, a tenth of the original font size at the drawn scale, stands on both sides. Width 100
  // at 0.5 with size 24 gives 50 + 2 × 1.2 = 52.4, an advance of 52.
  const int64_t inkWidth = FixedMultiply(static_cast<Fixed>(fInfo.origWidth << 16), fScale);
  fAdvance = static_cast<long>((inkWidth + 2 * static_cast<int64_t>(fGap) + 0x8000) >> 16);
  // 6. Printers draw finer.
  if (DrawsAsPaths()) fPen = std::max<long>(1, fPen / 2);
}

void TInkWordGlyph::DrawAt(long h, long v) {
  if (!fValid) return;
  // The pen hangs right of and below its point, so the rectangle leaves room for it. At (0, 15)
  // with ascent 15, descent 5, pen 2, gap 1 and advance 52, it runs from left 1, top 0 to right
  // 49, bottom 18.
  const long gap = GlyphRound(fGap);
  // A glyph beyond the coordinate range is held at its edges, never wrapped round.
  const Rect dest{Coordinate(v - fAscent), Coordinate(h + gap), Coordinate(v + fDescent - fPen),
                  Coordinate(h + fAdvance - fPen - gap)};
  const FRect destF{static_cast<Fixed>(dest.left << 16), static_cast<Fixed>(dest.top << 16),
                    static_cast<Fixed>(dest.right << 16), static_cast<Fixed>(dest.bottom << 16)};
  std::vector<uint8_t> data = GlyphInkData(fInk.Get());
  const long length = static_cast<long>(data.size());
  const Fixed width = static_cast<Fixed>(fInfo.origWidth << 16);
  const Fixed height = static_cast<Fixed>((fInfo.origAscent + fInfo.origDescent) << 16);
  // At its original size the ink needs a position alone; at other sizes it is mapped from its
  // original box into the rectangle.
  const bool unscaled = fSize == static_cast<long>(fInfo.origFontSize);
  // The pen belongs to the current port, so the caller's settings are put back after drawing.
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  PenSize(fPen, fPen);
  if (DrawsAsPaths()) {
    paths*** list = nullptr;
    if (unscaled) {
      list = CSMakePathsGroup(data.data(), length, destF.left, destF.top);
    } else if (width != 0 && height != 0) {
      list = CSMakePathsGroupInRect(data.data(), length, width, height, &destF);
    }
    if (list != nullptr) {
      for (long i = 0; list[i] != nullptr; ++i)
        FramePaths(list[i]);
    }
    DisposeInkPaths(list);
  } else {
    const bool live = InkMayDrawLive(&dest);
    if (unscaled) {
      CSDraw(data.data(), length, fPen, destF.left, destF.top, live);
    } else {
      InkDrawInFRect(data.data(), length, fPen, width, height, &destF, live);
    }
  }
  SetPenState(&saved);
}

Ref TInkWordGlyph::SetFontParms(const RefVar& params) {
  // Ink given as a marked record is not changed, just measured again.
  if (IsBinary(fInk.Get())) {
    RefVar changed(SetInkWordFontParms(fInk, params));
    fInk = changed;
  }
  // Resetting both to -1 makes ReadMetrics take the new values from the ink; otherwise the old
  // size would count as a request and rescale the word.
  fSize = -1;
  fFace = -1;
  ReadMetrics();
  return fInk.Get();
}

long InkOpenFont(PixelMap*, const StyleRecord* style, const RefVar& fontSpec, Fixed scaleX, Fixed scaleY,
                 FontEngineInfo* info) {
  if (!IsInkWordSpec(fontSpec)) return kFontOpenFailed;
  // 1.
  Fixed size = FixedMultiply(style->size, scaleX);
  // Raised or lowered text is measured at 0.8 of its size: 20 becomes about 16.
  if ((style->face & (kFaceRaised | kFaceLowered)) != 0) size = FixedMultiply(size, kRaisedFraction);
  // 2.
  auto* state = new InkFontState;
  state->glyph = new TInkWordGlyph(fontSpec, GlyphRound(size), style->face & kInkFontFaceMask);
  info->inkFont = state;
  info->ascent = state->glyph->Ascent();
  info->descent = state->glyph->Descent();
  info->strikeMetrics[2] = info->ascent;
  info->strikeMetrics[3] = -info->descent;
  info->xScale = kFixedOne;
  // The horizontal scale is already part of the size, so just the ratio remains: scaleX 1 and
  // scaleY 2 give 2.0. A zero scaleX is caught before it could divide.
  info->yScale = scaleX == scaleY || scaleX == 0 ? kFixedOne : FixedDivide(scaleY, scaleX);
  // 3. and 4.: the raised or lowered shift, then the style table's effects of bits 0-3.
  long face = style->face & 0x18F;
  ApplyFaceEffects(info, &face, scaleX, scaleY);
  // 5.
  info->reopen = InkReopenFont;
  info->map = InkCharToGlyph;
  info->getGlyphInfo = InkGetGlyphInfo;
  info->getGlyph = InkGetGlyph;
  info->close = InkCloseFont;
  info->result = kFontOpenAsIs;
  return kFontOpenAsIs;
}

long InkReopenFont(FontEngineInfo*) {
  return 0;
}

// Apart from the space, each character maps to glyph 0, so the ink appears whatever the code is.
long InkCharToGlyph(long code, const FontEngineInfo*) {
  return code == kSpaceCharacter ? kSpaceGlyph : 0;
}

long InkGetGlyphInfo(long code, long glyph, FontEngineInfo* info) {
  InkFontState* state = StateOf(info);
  if (IsSpace(code, glyph) || state == nullptr) {
    // A space is a fifth of the line's height: ascent 15 and descent 5 give about 4 pixels.
    info->advance = FixedMultiply(static_cast<Fixed>((info->ascent + info->descent) << 16), kSpaceFraction);
  } else {
    info->advance = static_cast<Fixed>(state->glyph->Advance() << 16);
  }
  return glyph;
}

long InkGetGlyph(long code, long glyph, FontEngineInfo* info) {
  InkFontState* state = StateOf(info);
  // The advance is set first and the bitmap fields are cleared, so a space or an empty glyph
  // returns early with a valid advance and no bits.
  InkGetGlyphInfo(code, glyph, info);
  info->bits = nullptr;
  info->height = info->width = info->left = info->top = 0;
  info->rowBytes = 0;
  if (IsSpace(code, glyph) || state == nullptr) return glyph;
  TInkWordGlyph* g = state->glyph;
  const long rows = g->Ascent() + g->Descent();
  const long advance = g->Advance();
  if (rows <= 0 || advance <= 0) return glyph;
  // Rows are padded to whole 32-bit words: an advance of 52 gives 83 >> 3 = 10, masked to 8 bytes.
  const long rowBytes = ((advance + 31) >> 3) & ~3L;
  // A trailer may ask for any scale below 256: a glyph beyond any screen gets no bitmap.
  if (static_cast<int64_t>(rowBytes) * rows > kMaxGlyphBitmapBytes) OutOfMemory();
  // The bits handed out by the previous call end here. The pointer is cleared at once, so a failed
  // allocation below cannot leave InkCloseFont a freed block to dispose again.
  if (state->bitmap != nullptr) {
    GfxDisposeTempPtr(state->bitmap);
    state->bitmap = nullptr;
  }
  Ptr bits = GfxNewTempPtr(rowBytes * rows);
  if (bits == nullptr) OutOfMemory();
  // Drawing marks just the ink, so the background has to be cleared beforehand.
  std::memset(bits, 0, static_cast<size_t>(rowBytes * rows));
  state->bitmap = bits;
  {
    TInkBitmapPort port(bits, rowBytes, rows, advance);
    // Putting the baseline at the ascent makes the glyph's top fall on row 0. The port's scope
    // ends right after, which restores the caller's port.
    g->DrawAt(0, g->Ascent());
  }
  info->bits = reinterpret_cast<const uint8_t*>(bits);
  info->rowBytes = rowBytes;
  info->height = rows;
  info->width = advance;
  info->left = 0;
  info->top = info->ascent + info->baselineShift;
  return glyph;
}

void InkCloseFont(FontEngineInfo* info) {
  InkFontState* state = StateOf(info);
  if (state == nullptr) return;
  if (state->bitmap != nullptr) GfxDisposeTempPtr(state->bitmap);
  delete state->glyph;
  delete state;
  // Clearing the field makes a second close return at the null check.
  info->inkFont = nullptr;
}

bool InkWordFontParms(const RefVar& fontSpec, long* size, long* face) {
  if (!IsInkWordSpec(fontSpec)) return false;
  // The -1 arguments avoid imposing a size or face, and the answers are read from the ink's stored
  // information.
  TInkWordGlyph glyph(fontSpec, -1, -1);
  *size = static_cast<long>(glyph.Info().curFontSize);
  *face = static_cast<long>(glyph.Info().fontFace);
  return true;
}

bool InkWordSetFontParms(const RefVar& fontSpec, const RefVar& params, Ref* result) {
  // Stricter than the query above: a marked record can be measured but is refused here, and the
  // result is left unwritten.
  if (!IsWholeInkWord(fontSpec.Get())) return false;
  *result = SetInkWordFontParms(fontSpec, params);
  return true;
}
