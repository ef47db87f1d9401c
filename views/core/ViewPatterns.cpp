// View patterns: pattern codes and pattern values to pen patterns. Nothing here keeps a pattern: what
// is made belongs to the caller.
#include "views/core/ViewPatterns.h"

#include <cstring>

#include "graphics/Colours.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "objects/Cloning.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

namespace {

constexpr long kPatternBytes = 8;

// The standard pattern of each code from 1 to 15; -1 draws nothing.
constexpr long kCodePatterns[16] = {
    -1, kWhitePattern, kLightGrayPattern, kGrayPattern, kDarkGrayPattern, kBlackPattern, -1, -1, -1, -1, -1,
    -1, kBlackPattern, kGrayPattern,      -1,           kGrayPattern};

long ScreenDepth() {
  long depth = 0;
  GetGrafInfo(kGrafInfoDepth, &depth);
  return depth != 0 ? depth : 1;
}

unsigned long GrayOfColour(long packed, long depth) {
  long r;
  long g;
  long b;
  UnpackRGBvalues(packed, &r, &g, &b);
  return RGBtoGray(r, g, b, depth, depth);
}

// The eight rows of a pattern value's bits into rows: a binary's first 8 bytes (false when it is
// shorter, which changes nothing), or a standard pattern's bits at depth 1.
bool BinaryRows(const RefVar& binary, char* rows) {
  if (Length(binary) < kPatternBytes) return false;
  std::memcpy(rows, BinaryData(binary.Get()), kPatternBytes);
  return true;
}

// The 1-bit rows of standard pattern index: a pixel is set where the pattern is not white.
void StandardRows(long index, char* rows) {
  PatternHandle pattern = GetStdPattern(index);
  long depth = PixelMapDepth(*pattern);
  for (long row = 0; row < kPatternBytes; ++row) {
    unsigned char bits = 0;
    for (long column = 0; column < kPatternBytes; ++column)
      if (PatternPixel(pattern, column, row, depth) != 0) bits |= static_cast<unsigned char>(0x80 >> column);
    rows[row] = static_cast<char>(bits);
  }
}

// A `ditherPattern` frame: its bits (the standard pattern of `pattern`, a binary's 8 bytes, or the
// gray pattern of the foreground when it has none) in the foreground and background grays. Null when
// a binary `pattern` is too short.
PatternHandle MakeDitherPattern(const RefVar& frame) {
  long depth = ScreenDepth();
  RefVar foreground(GetFrameSlotRef(frame, SymbolRef("foreground")));
  RefVar background(GetFrameSlotRef(frame, SymbolRef("background")));
  RefVar bits(GetFrameSlotRef(frame, SymbolRef("pattern")));
  unsigned long allOnes = depth >= 32 ? 0xFFFFFFFFul : (1ul << depth) - 1;
  unsigned long fg = ISINT(foreground.Get()) ? GrayOfColour(RINT(foreground.Get()), depth) : allOnes;
  unsigned long bg = ISINT(background.Get()) ? GrayOfColour(RINT(background.Get()), depth) : 0;
  char rows[kPatternBytes];
  if (ISNIL(bits.Get())) {
    long packed = ISINT(foreground.Get()) ? static_cast<long>(RINT(foreground.Get())) : 0;
    long r;
    long g;
    long b;
    UnpackRGBvalues(packed, &r, &g, &b);
    return GetStdGrayPattern(r, g, b);
  }
  if (ISINT(bits.Get())) {
    long p = static_cast<long>(RINT(bits.Get()));
    StandardRows(p >= 1 && p <= 5 ? p - 1 : kBlackPattern, rows);
  } else if (IsBinary(bits)) {
    if (!BinaryRows(bits, rows)) return nullptr;
  } else {
    StandardRows(kBlackPattern, rows);
  }
  return MakeSimpleGrayPattern(rows, fg, bg);
}

}  // namespace

bool SetPattern(long code) {
  if (code == kPatternCodeCustom) return true;
  if (code < 0 || code > 15 || kCodePatterns[code] < 0) return false;
  SetFgPattern(GetStdPattern(kCodePatterns[code]));
  return true;
}

bool GetPattern(const RefVar& value, bool* madeHere, PatternHandle* pattern, bool keep) {
  PatternHandle made = nullptr;
  Ref v = value.Get();
  if (ISINT(v)) {
    long n = static_cast<long>(RINT(v));
    if (n <= 0) return false;
    if ((n & kPackedColourMark) != 0) {
      long r;
      long g;
      long b;
      UnpackRGBvalues(n, &r, &g, &b);
      made = GetStdGrayPattern(r, g, b);
    } else {
      made = GetStdPattern(n - 1);
    }
  } else if (IsFrame(value)) {
    if (!IsInstance(value, RefVar(SymbolRef("ditherPattern")))) return keep;
    made = MakeDitherPattern(value);
    if (made == nullptr) return keep;
  } else if (IsBinary(value)) {
    if (IsInstance(value, RefVar(SymbolRef("grayPattern")))) {
      made = MakeGrayPattern(value);
    } else {
      char rows[kPatternBytes];
      if (!BinaryRows(value, rows)) return keep;
      made = MakeSimplePattern(rows);
    }
  } else {
    return keep;
  }
  if (made == nullptr) OutOfMemory();
  if (*madeHere) DisposePattern(*pattern);
  *pattern = made;
  *madeHere = true;
  return true;
}

bool TView::SetCustomPattern(const RefVar& slot, bool* madeHere) {
  RefVar value(GetVar(slot));
  if (ISNIL(value.Get())) return false;
  bool made = false;
  PatternHandle pattern = nullptr;
  if (!GetPattern(value, &made, &pattern, true)) return false;
  if (made) SetFgPattern(pattern);
  if (madeHere != nullptr) *madeHere = made && !IsStdPattern(pattern);
  return true;
}
