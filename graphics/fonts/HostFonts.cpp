// Host fonts: publishing a provider's families in the `fonts` registry, and the engine that opens them.
// Faces live in a table of eight entries (a temporary entry when all eight are in use); each keeps 256
// glyph slots of clipped 1-bit images. All of it runs on the drawing thread, unlocked.
#include "graphics/fonts/HostFonts.h"

#include <cstring>
#include <new>

#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"

namespace {

// Makes a host provider's fonts usable as ordinary font families. Publishing builds a family frame
// for each accepted name, puts it in the registry and remembers its symbol, so that removal
// touches nothing else. When the engine opens such a family, HostOpenFont picks a style and pixel
// size, finds or opens a face entry, and fills the engine record with callbacks that fetch glyphs
// through that entry. Open counts tie the two halves together: an entry may be reused or freed
// only when no engine record holds it. A glyph the provider cannot render comes from the system
// font.
THostFontProvider* gHostFontProvider = nullptr;
HostFaceEntry* gHostFaces[kHostFaceTableSize] = {};
// A running counter stamped into an entry at each use; the smallest stamp marks the least recently
// used face.
unsigned long gHostFaceUse = 0;
RefStruct* gAddedHostFamilies = nullptr;  // the symbols this file put into the registry; null: NIL

// About 0.8 in 16.16, applied to raised and lowered text: 20 points are rendered at 16 pixels.
constexpr Fixed kHostRaisedSizeFactor = 0xCCCD;
constexpr long kLargestPixelSize = 1023;
constexpr long kCoverageThreshold = 128;
constexpr UniChar kReplacementCharacter = 0xFFFD;

Ref HostFontSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

void SetHostFontSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

Ref FontsFrame() {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar globals(gVarFrame);
  return HostFontSlot(globals, "fonts");
}

// Accepts 1 to kHostFontNameLength printable ASCII characters without a bar or backslash. The
// later steps rely on this: the narrowing to char in AppendSymbolName loses nothing, and the
// symbol fits its fixed buffer.
bool ValidName(const UniChar* name) {
  long length = 0;
  for (; name[length] != 0; ++length) {
    UniChar c = name[length];
    if (length >= kHostFontNameLength || c < 32 || c > 126 || c == '|' || c == '\\') return false;
  }
  return length > 0;
}

// Case counts. At most kHostFontNameLength characters are compared, so names equal that far are
// the same even without a terminator.
bool SameName(const UniChar* a, const UniChar* b) {
  long k = 0;
  while (k < kHostFontNameLength && a[k] != 0 && a[k] == b[k])
    ++k;
  return k == kHostFontNameLength || a[k] == b[k];
}

// UTF-8 to 16-bit characters: lead bytes of 0xF0 and above start 4-byte sequences, 0xE0-0xEF 3-byte,
// other bytes with the top bit 2-byte; a sequence cut short keeps the bits read so far; code points
// above 0xFFFF become 0xFFFD. One character more than a name may hold is kept, so that a name too long
// is refused rather than cut to another family's name.
void FromUTF8(const char* text, size_t length, UniChar* out) {
  // The output needs room for kHostFontNameLength + 2 characters, counting the extra one and the
  // terminator. Bytes C3 A9 decode as 3 << 6 | 0x29 = 0xE9, which ValidName then refuses because
  // it is above 126.
  long used = 0;
  size_t i = 0;
  while (i < length && used <= kHostFontNameLength) {
    auto lead = static_cast<uint8_t>(text[i++]);
    uint32_t point = lead;
    int more = 0;
    if (lead >= 0xF0) {
      point = lead & 0x07;
      more = 3;
    } else if (lead >= 0xE0) {
      point = lead & 0x0F;
      more = 2;
    } else if (lead & 0x80) {
      point = lead & 0x1F;
      more = 1;
    }
    for (; more > 0 && i < length; --more)
      point = point << 6 | (static_cast<uint8_t>(text[i++]) & 0x3F);
    out[used++] = point > 0xFFFF ? kReplacementCharacter : static_cast<UniChar>(point);
  }
  out[used] = 0;
}

void AppendSymbolName(const UniChar* name, char* out) {
  long k = 0;
  for (; name[k] != 0; ++k)
    out[k] = static_cast<char>(name[k]);
  // The suffix and its terminator need six bytes beyond the name. It gives host families symbols
  // of their own: "Mono" is published as Mono.host.
  std::strcpy(out + k, ".host");
}

// Publishes one family; 1 when it was added.
long AddHostFamily(const UniChar* name) {
  // Relies on AddHostFontFamilies having checked the provider and the registry and set up the list
  // of added symbols.
  THostFontProvider* provider = gHostFontProvider;
  if (!provider->HasFamily(name) || provider->AvailableStyles(name) == 0) return 0;
  RefVar family(MakeHostFontFamily(name));
  if (ISNIL(family.Get())) return 0;
  RefVar fonts(FontsFrame());
  RefVar symbol(HostFontSlot(family, "screenSym"));
  // An existing registration wins, so a name listed twice, or added by an earlier call, counts as
  // 0 and is not recorded a second time.
  if (FrameHasSlotRef(fonts.Get(), symbol.Get())) return 0;
  SetFrameSlot(fonts, symbol, family);
  RefVar list(gAddedHostFamilies->Get());
  AddArraySlot(list, symbol);
  return 1;
}

void FreeGlyphs(HostFaceEntry* entry) {
  for (HostGlyphSlot& slot : entry->slots) {
    delete[] slot.bits;
    slot = HostGlyphSlot{};
  }
}

void DropFallback(HostFaceEntry* entry) {
  // The fallback is closed before its cache record goes, because it points to that record through
  // cacheRecord. Clearing fallbackTried at the end lets the entry's next face try again.
  if (entry->fallback != nullptr) {
    CloseFont(entry->fallback);
    delete entry->fallback;
  }
  if (entry->fallbackCache != nullptr) {
    ReleaseDataBox(entry->fallbackCache);
    delete entry->fallbackCache;
  }
  entry->fallback = nullptr;
  entry->fallbackCache = nullptr;
  entry->fallbackTried = 0;
}

// Empties the entry but keeps its memory, so that FindOrOpenEntry can put another face in the same
// table place.
void DropFace(HostFaceEntry* entry) {
  FreeGlyphs(entry);
  DropFallback(entry);
  if (entry->face != nullptr) entry->face->Release();
  entry->face = nullptr;
}

void FreeEntry(HostFaceEntry* entry) {
  DropFace(entry);
  delete entry;
}

bool InTable(const HostFaceEntry* entry) {
  for (HostFaceEntry* place : gHostFaces) {
    if (place == entry) return true;
  }
  return false;
}

// Keeps a rendered glyph, clipped to the face's limits, as a 1-bit image. Column c of the source lies
// at x = left + c and is kept when minLeft <= x and x + 1 <= (advance in pixels) - rightPad; row r
// spans top - r - 1 to top - r above the baseline and is kept when it lies within minBottom..maxTop.
void KeepGlyph(const HostFaceEntry* entry, HostGlyphSlot* slot, long width, long height, long left, long top,
               Fixed advance, long bitsPerPixel, long rowBytes, const uint8_t* pixels) {
  // The advance is stored and the image cleared before any check, so each early return leaves a
  // blank glyph that still moves the pen.
  slot->advance = advance;
  slot->width = slot->height = slot->left = slot->top = slot->rowBytes = 0;
  slot->bits = nullptr;
  if (pixels == nullptr || width <= 0 || height <= 0 || (bitsPerPixel != 1 && bitsPerPixel != 8)) return;
  // A row too short for the claimed width would be read past its end, so such an image is kept as
  // blank.
  if (static_cast<int64_t>(rowBytes) * 8 < static_cast<int64_t>(width) * bitsPerPixel) return;
  // The right pad is negative, so the limit lies beyond the advance. With an advance of 10.5
  // pixels, rounded to 11, and a pad of -6, columns up to x = 17 are kept.
  long limit = static_cast<long>((static_cast<int64_t>(advance) + 0x8000) >> 16) - entry->rightPad;
  long c0 = entry->minLeft - left > 0 ? entry->minLeft - left : 0;
  long c1 = limit - left < width ? limit - left : width;
  // With top 30, height 40, maxTop 28 and minBottom -8, r0 is 2 and r1 is 38: 36 rows remain,
  // reaching from 28 above the baseline to 8 below it.
  long r0 = top - entry->maxTop > 0 ? top - entry->maxTop : 0;
  long r1 = top - entry->minBottom < height ? top - entry->minBottom : height;
  if (c1 <= c0 || r1 <= r0) return;
  long columns = c1 - c0;
  long rows = r1 - r0;
  long stride = (columns + 7) >> 3;
  // The buffer starts zeroed because the loop only sets bits. If it cannot be allocated, the glyph
  // stays blank with its advance.
  auto* bits = new (std::nothrow) uint8_t[static_cast<size_t>(stride * rows)]();
  if (bits == nullptr) return;
  for (long r = 0; r < rows; ++r) {
    const uint8_t* source = pixels + (r0 + r) * rowBytes;
    for (long c = 0; c < columns; ++c) {
      long x = c0 + c;
      bool on =
          bitsPerPixel == 1 ? (source[x >> 3] & (0x80 >> (x & 7))) != 0 : source[x] >= kCoverageThreshold;
      if (on) bits[r * stride + (c >> 3)] |= static_cast<uint8_t>(0x80 >> (c & 7));
    }
  }
  slot->bits = bits;
  slot->width = columns;
  slot->height = rows;
  // The origin moves with the cropped edges, so the remaining pixels land where they would have in
  // the full image.
  slot->left = left + c0;
  slot->top = top - r0;
  slot->rowBytes = stride;
}

void OpenFallback(HostFaceEntry* entry) {
  // Set before anything can fail, so a system font that will not open is tried once per face and
  // not again for each missing glyph.
  entry->fallbackTried = 1;
  RefVar symbol(Rsystemfont);
  RefVar family(GetFontFamily(symbol));
  auto* fallback = new (std::nothrow) FontEngineInfo{};
  auto* cache = new (std::nothrow) FontEngineInfo{};
  if (fallback == nullptr || cache == nullptr) {
    delete fallback;
    delete cache;
    return;
  }
  ResetEngineInfo(fallback);
  ResetEngineInfo(cache);
  fallback->cacheRecord = cache;
  StyleRecord style;
  bool bold = entry->style == kHostBold || entry->style == kHostBoldItalic;
  // The pixel height is passed as the size with both scales at one, so the substitute glyphs match
  // the face's size. Only bold is carried over from the style.
  MakeSimpleStyle(&style, family, static_cast<Fixed>(entry->pixelHeight << 16), bold ? kFaceBold : 0);
  // After a failed open there is no font to close, so just the two data boxes are released before
  // the records are deleted.
  if (SFNTOpenFont(nullptr, &style, family, kFixedOne, kFixedOne, fallback) == kFontOpenFailed) {
    ReleaseDataBox(fallback);
    ReleaseDataBox(cache);
    delete fallback;
    delete cache;
    return;
  }
  entry->fallback = fallback;
  entry->fallbackCache = cache;
}

HostGlyphSlot* GlyphSlot(HostFaceEntry* entry, long code) {
  // The low byte of the code picks the slot, so 0x0041 and 0x0141 share slot 0x41 and push each
  // other out. An image pointer taken from a slot therefore lasts only until another code with
  // that low byte is asked for.
  HostGlyphSlot* slot = &entry->slots[code & 0xFF];
  if (slot->valid && slot->code == code) return slot;
  delete[] slot->bits;
  *slot = HostGlyphSlot{};
  // Marked valid before rendering, so a glyph that neither font supplies is cached as blank and
  // not requested again while it holds the slot.
  slot->valid = 1;
  slot->code = static_cast<uint16_t>(code);
  HostGlyphImage image{};
  if (entry->face->RenderGlyph(code, 1, &image)) {
    KeepGlyph(entry, slot, image.width, image.height, image.left, image.top, image.advance,
              image.bitsPerPixel, image.rowBytes, image.pixels);
    return slot;
  }
  if (!entry->fallbackTried) OpenFallback(entry);
  if (entry->fallback != nullptr) {
    FontEngineInfo* fallback = entry->fallback;
    fallback->getGlyph(code, 0, fallback);
    // KeepGlyph copies the pixels, so the slot does not depend on the fallback's own buffers.
    KeepGlyph(entry, slot, fallback->width, fallback->height, fallback->left, fallback->top,
              fallback->advance, 1, fallback->rowBytes, fallback->bits);
  }
  return slot;
}

// The slot's advance plus the style's extra pixels, kept within 32 bits.
Fixed HostAdvance(const HostGlyphSlot* slot, const FontEngineInfo* info) {
  // The sum is made in 64 bits so that the clamp sees the true value. An advance of 8.5 pixels
  // plus one extra pixel goes from 0x88000 to 0x98000.
  int64_t advance = static_cast<int64_t>(slot->advance) + static_cast<int64_t>(info->extraAdvance) * kFixedOne;
  return advance > INT32_MAX ? INT32_MAX : advance < INT32_MIN ? INT32_MIN : static_cast<Fixed>(advance);
}

long HostMap(long code, const FontEngineInfo*) {
  return code;
}

long HostGetGlyphInfo(long code, long glyph, FontEngineInfo* info) {
  // Character codes serve as glyph numbers here, as HostMap returns its input. Code 0 means that
  // the glyph argument carries the character.
  long c = (code != 0 ? code : glyph) & 0xFFFF;
  HostGlyphSlot* slot = GlyphSlot(info->hostFace, c);
  info->advance = HostAdvance(slot, info);
  return code;
}

long HostGetGlyph(long code, long glyph, FontEngineInfo* info) {
  long c = (code != 0 ? code : glyph) & 0xFFFF;
  HostGlyphSlot* slot = GlyphSlot(info->hostFace, c);
  info->advance = HostAdvance(slot, info);
  info->height = slot->height;
  info->width = slot->width;
  info->left = slot->left;
  info->top = slot->top + info->baselineShift;
  // The pixels are lent, not copied: they still belong to the slot, and the caller must not free
  // them.
  info->bits = slot->bits;
  info->rowBytes = slot->rowBytes;
  return code;
}

void HostCloseFont(FontEngineInfo* info) {
  HostFaceEntry* entry = info->hostFace;
  // The link is cleared first, so closing the same record twice lowers the count only once.
  info->hostFace = nullptr;
  if (entry == nullptr) return;
  --entry->openCount;
  // Entries in the table stay as a cache at count zero; a temporary one has no other owner and is
  // freed with its last close.
  if (entry->openCount <= 0 && !InTable(entry)) FreeEntry(entry);
}

// The host style for the requested face bits 0-1: the first available in the order of its row.
long ChooseHostStyle(long requested, long available) {
  // Rows are indexed by the requested bold and italic bits. If bold italic (3) is asked for and
  // only regular exists, the search passes bold italic and italic and settles on regular; -1 means
  // the family has no style at all.
  static const long kOrder[4][4] = {{kHostRegular, kHostBold, kHostItalic, kHostBoldItalic},
                                    {kHostBold, kHostRegular, kHostItalic, kHostBoldItalic},
                                    {kHostItalic, kHostRegular, kHostBold, kHostBoldItalic},
                                    {kHostBoldItalic, kHostItalic, kHostRegular, kHostBold}};
  for (long style : kOrder[requested & 3]) {
    if (available & (1L << style)) return style;
  }
  return -1;
}

HostFaceEntry* FindOrOpenEntry(const UniChar* name, long style, long pixels) {
  // A hit needs the same name, style and pixel size. On a miss the new face goes to an empty
  // place, else to the least recently used entry that nobody has open, else to a temporary entry
  // outside the table.
  for (HostFaceEntry* entry : gHostFaces) {
    if (entry != nullptr && entry->face != nullptr && entry->style == style && entry->pixelWidth == pixels &&
        entry->pixelHeight == pixels && SameName(entry->name, name)) {
      entry->lastUse = ++gHostFaceUse;
      return entry;
    }
  }
  long place = -1;
  for (long k = 0; k < kHostFaceTableSize && place < 0; ++k) {
    if (gHostFaces[k] == nullptr) place = k;
  }
  if (place < 0) {
    for (long k = 0; k < kHostFaceTableSize; ++k) {
      // No null test is needed: this loop runs only when the one above found every place filled.
      if (gHostFaces[k]->openCount == 0 && (place < 0 || gHostFaces[k]->lastUse < gHostFaces[place]->lastUse))
        place = k;
    }
  }
  // The new face is opened before the old one is dropped, so a failed open leaves the cached entry
  // intact.
  THostFontFace* face = gHostFontProvider->OpenFace(name, style, pixels, pixels);
  if (face == nullptr) return nullptr;
  HostFaceEntry* entry = place >= 0 ? gHostFaces[place] : nullptr;
  if (entry == nullptr) {
    entry = new (std::nothrow) HostFaceEntry{};
    if (entry == nullptr) {
      face->Release();
      return nullptr;
    }
    if (place >= 0) gHostFaces[place] = entry;
  } else {
    DropFace(entry);
  }
  long k = 0;
  for (; k < kHostFontNameLength && name[k] != 0; ++k)
    entry->name[k] = name[k];
  entry->name[k] = 0;
  entry->style = style;
  entry->pixelWidth = entry->pixelHeight = pixels;
  entry->face = face;
  entry->lastUse = ++gHostFaceUse;
  entry->openCount = 0;
  face->GetMetrics(entry->metrics);
  long* m = entry->metrics;
  long highest = m[0] > m[4] ? m[0] : m[4];
  // These limits bound every glyph image of the face. At 20 pixels with m[0] = 18 and m[4] = 45
  // the highest value is 45, cut to 2 x 20 = 40; the bottom is held to -40 and the left edge to
  // -20 in the same way.
  entry->maxTop = highest < 2 * pixels ? highest : 2 * pixels;
  long lowest = m[5] < -m[1] ? m[5] : -m[1];
  entry->minBottom = lowest > -2 * pixels ? lowest : -2 * pixels;
  long leftmost = m[6] < 0 ? m[6] : 0;
  entry->minLeft = leftmost > -pixels ? leftmost : -pixels;
  // Lets ink run past the advance by a quarter of the size plus one pixel: at 20 pixels the pad is
  // -6.
  entry->rightPad = -(pixels >> 2) - 1;
  return entry;
}

}  // namespace

void SetHostFontProvider(THostFontProvider* provider) {
  // Flushed first, so unopened faces are released while the provider they came from is still the
  // current one.
  FlushHostFontCache();
  gHostFontProvider = provider;
}

THostFontProvider* HostFontProvider() {
  return gHostFontProvider;
}

Ref MakeHostFontFamily(const UniChar* name) {
  if (name == nullptr || !ValidName(name)) return NILREF;
  char symbolName[kHostFontNameBuffer + 8];
  AppendSymbolName(name, symbolName);
  RefVar family(AllocateFrame());
  RefVar text(MakeString(name));
  SetHostFontSlot(family, "name", text);
  // Encoding 0 makes FontRefToCharSize report two bytes per character for this frame.
  SetHostFontSlot(family, "encoding", MAKEINT(0));
  SetHostFontSlot(family, "brixFontID", MAKEINT(0));
  RefVar symbol(Intern(symbolName));
  SetHostFontSlot(family, "screenSym", symbol);
  // The slot that marks a host family: IsHostFontFamily tests it, and HostOpenFont reads the
  // provider's name from it.
  SetHostFontSlot(family, "hostFont", text);
  RefVar sizes(MakeArray(0));
  for (long size : {9, 10, 12, 14, 18, 24})
    AddArraySlot(sizes, MAKEINT(size));
  SetHostFontSlot(family, "userSizes", sizes);
  SetHostFontSlot(family, "usable", TRUEREF);
  return family.Get();
}

bool IsHostFontFamily(const RefVar& family) {
  return IsFrame(family) && IsString(HostFontSlot(family, "hostFont"));
}

// A null list publishes the provider's defaults, "*" everything it can enumerate, and other text
// is read as names separated by commas. Returns how many families were newly added; without a
// provider or a registry frame it does nothing.
long AddHostFontFamilies(const char* list) {
  if (gHostFontProvider == nullptr || !IsFrame(FontsFrame())) return 0;
  if (gAddedHostFamilies == nullptr) gAddedHostFamilies = new RefStruct(NILREF);
  // The list is kept from one call to the next, so removal covers the families of all calls since
  // the last removal.
  if (!IsArray(gAddedHostFamilies->Get())) *gAddedHostFamilies = MakeArray(0);
  UniChar name[kHostFontNameBuffer + 1];
  long added = 0;
  if (list == nullptr) {
    const char* const* defaults = gHostFontProvider->DefaultFamilies();
    for (; defaults != nullptr && *defaults != nullptr; ++defaults) {
      FromUTF8(*defaults, std::strlen(*defaults), name);
      added += AddHostFamily(name);
    }
  } else if (std::strcmp(list, "*") == 0) {
    long count = gHostFontProvider->CountFamilies();
    for (long k = 0; k < count; ++k) {
      UniChar buffer[kHostFontNameBuffer] = {};
      if (gHostFontProvider->FamilyName(k, buffer, kHostFontNameBuffer)) {
        // Terminated here whatever the provider wrote, because the name is next read up to its
        // zero.
        buffer[kHostFontNameBuffer - 1] = 0;
        added += AddHostFamily(buffer);
      }
    }
  } else {
    const char* item = list;
    while (true) {
      const char* end = std::strchr(item, ',');
      size_t length = end != nullptr ? static_cast<size_t>(end - item) : std::strlen(item);
      size_t first = 0;
      // Spaces are trimmed at both ends only, and empty items are skipped: " Mono ,,Old Serif"
      // yields "Mono" and "Old Serif".
      while (first < length && item[first] == ' ')
        ++first;
      while (length > first && item[length - 1] == ' ')
        --length;
      if (length > first) {
        FromUTF8(item + first, length - first, name);
        added += AddHostFamily(name);
      }
      if (end == nullptr) break;
      item = end + 1;
    }
  }
  return added;
}

void RemoveHostFontFamilies() {
  if (gAddedHostFamilies != nullptr && IsArray(gAddedHostFamilies->Get())) {
    RefVar list(gAddedHostFamilies->Get());
    RefVar fonts(FontsFrame());
    if (IsFrame(fonts)) {
      long count = Length(list);
      for (long k = 0; k < count; ++k) {
        RefVar symbol(GetArraySlotRef(list.Get(), k));
        RemoveSlot(fonts, symbol);
      }
    }
  }
  delete gAddedHostFamilies;
  gAddedHostFamilies = nullptr;
  FlushFontCache();
  // This flush frees only entries whose open count is zero, so it comes last, after the font
  // engine has flushed its own cache.
  FlushHostFontCache();
}

bool HostFontFamiliesAdded() {
  return gAddedHostFamilies != nullptr && IsArray(gAddedHostFamilies->Get()) &&
         Length(gAddedHostFamilies->Get()) > 0;
}

void FlushHostFontCache() {
  // The loop variable is a reference to the table place, so the null written below empties the
  // place itself. Entries still open are skipped because engine records point to them.
  for (HostFaceEntry*& entry : gHostFaces) {
    if (entry != nullptr && entry->openCount < 1) {
      FreeEntry(entry);
      entry = nullptr;
    }
  }
}

const HostFaceEntry* HostFaceAt(long i) {
  return i >= 0 && i < kHostFaceTableSize ? gHostFaces[i] : nullptr;
}

long HostOpenFont(PixelMap*, const StyleRecord* style, const RefVar& family, Fixed hScale, Fixed vScale,
                  FontEngineInfo* info) {
  if (gHostFontProvider == nullptr) return kFontOpenFailed;
  RefVar hostName(HostFontSlot(family, "hostFont"));
  if (!IsString(hostName)) return kFontOpenFailed;
  UniChar name[kHostFontNameBuffer] = {};
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(hostName.Get()));
  long length = Length(hostName) / static_cast<long>(sizeof(UniChar));
  // The name is copied out of the string object before the provider is called. The buffer starts
  // zeroed and the copy stops at kHostFontNameLength, so it stays terminated.
  for (long k = 0; k < length && k < kHostFontNameLength && characters[k] != 0; ++k)
    name[k] = characters[k];
  long available = gHostFontProvider->AvailableStyles(name);
  long chosen = ChooseHostStyle(style->face, available);
  if (chosen < 0) return kFontOpenFailed;
  // Bits the chosen host style already provides are removed, leaving ApplyFaceEffects only the
  // rest: bold italic on a family that has just bold leaves italic to be added.
  long face = style->face & ~chosen;
  Fixed size = style->size;
  if ((face & (kFaceRaised | kFaceLowered)) != 0) size = FixedMultiply(size, kHostRaisedSizeFactor);
  long result = kFontOpenAsIs;
  // An equal scale is folded into the size, so 12 points at 2 x 2 are rendered crisply at 24
  // pixels with a reported scale of one. At 2 x 1 the face is opened at 12 pixels and the scales
  // are handed back for the caller to apply.
  if (hScale == vScale) {
    size = FixedMultiply(size, hScale);
    info->xScale = info->yScale = kFixedOne;
  } else {
    result = kFontOpenScaled;
    info->xScale = hScale;
    info->yScale = vScale;
  }
  long pixels = static_cast<long>((static_cast<int64_t>(size) + 0x8000) >> 16);
  pixels = pixels < 1 ? 1 : pixels > kLargestPixelSize ? kLargestPixelSize : pixels;
  HostFaceEntry* entry = FindOrOpenEntry(name, chosen, pixels);
  if (entry == nullptr) return kFontOpenFailed;
  // Counted only once nothing more can fail; HostCloseFont takes the count back.
  ++entry->openCount;
  info->hostFace = entry;
  info->ascent = entry->metrics[0];
  info->descent = entry->metrics[1];
  info->leading = entry->metrics[2];
  info->widMax = entry->metrics[3];
  info->reserved1 = info->reserved2 = 0;
  info->strikeMetrics[0] = entry->minLeft;
  info->strikeMetrics[1] = entry->rightPad;
  info->strikeMetrics[2] = entry->maxTop;
  info->strikeMetrics[3] = entry->minBottom;
  // Keeps just the six face bits that have a meaning: 0xF for bold, italic, underline and widen,
  // and 0x180 for raised and lowered.
  face &= 0x18F;
  ApplyFaceEffects(info, &face, hScale, vScale);
  info->map = HostMap;
  info->getGlyphInfo = HostGetGlyphInfo;
  info->getGlyph = HostGetGlyph;
  info->close = HostCloseFont;
  info->reopen = nullptr;
  info->result = result;
  return result;
}

Ref FHostFontFamilies(const RefVar&) {
  if (gHostFontProvider == nullptr) return NILREF;
  RefVar names(MakeArray(0));
  long count = gHostFontProvider->CountFamilies();
  for (long k = 0; k < count; ++k) {
    UniChar buffer[kHostFontNameBuffer] = {};
    if (!gHostFontProvider->FamilyName(k, buffer, kHostFontNameBuffer)) continue;
    buffer[kHostFontNameBuffer - 1] = 0;
    // Names that publishing would refuse are left out, so a script is not offered a family it
    // cannot add.
    if (!ValidName(buffer)) continue;
    RefVar text(MakeString(buffer));
    AddArraySlot(names, text);
  }
  return names.Get();
}

Ref FHostFontsAdded(const RefVar&) {
  if (gAddedHostFamilies == nullptr || !IsArray(gAddedHostFamilies->Get())) return MakeArray(0);
  RefVar list(gAddedHostFamilies->Get());
  // A clone is returned so that a script changing the array cannot alter the list
  // RemoveHostFontFamilies works from.
  return Clone(list);
}

void RegisterHostFontNatives() {
  // The function frame must already exist, since both natives are stored as slots in it.
  RefVar functions(gFunctionFrame);
  RefVar families(MakeCFunction(FHostFontFamilies, 0, nullptr));
  SetHostFontSlot(functions, "HostFontFamilies", families);
  RefVar added(MakeCFunction(FHostFontsAdded, 0, nullptr));
  SetHostFontSlot(functions, "HostFontsAdded", added);
}
