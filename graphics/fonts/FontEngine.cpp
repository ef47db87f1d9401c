// The font engine and its cache of four opened styles. Font files are big-endian sfnt files in script
// binaries, read in place while locked. Nothing in a file is trusted: the table directory, the chosen
// cmap subtable, the strike and its index array, the widths tables and every glyph's index entry and
// image are checked against the binary's length before they are read, and the checks of the open are
// made again on every reopen from the cache. A font that fails them does not open; a glyph that fails
// them draws as glyph 0, or as nothing when glyph 0 fails too.
#include "graphics/fonts/FontEngine.h"

#include <cstring>

#include "base/RomBugs.h"
#include "graphics/GrafPorts.h"
#include "graphics/fonts/HostFonts.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Paths.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"

// Opens a style as a font record with metrics and glyph functions for the text code. OpenFont
// looks for the style, device flags and scales in four cache slots and reopens a hit through its
// reopen function. Otherwise SFNTOpenFont picks the face's binary, its cmap and a bitmap strike or
// widths tables, applies the face effects and copies the result to the slot. Table positions are
// kept as offsets from the file's start, so a record stays good when the binary moves. An open
// font holds a lock and owns its dataBox until CloseFont, while the cached copy has its own box
// and no lock. If a family fails, the system family is tried once.
long (*gInkOpenFont)(PixelMap* destination, const StyleRecord* style, const RefVar& family, Fixed hScale,
                     Fixed vScale, FontEngineInfo* info) = nullptr;

// Style table: {faceAdjust index, adjustment, extra advance} for face bits 0 to 6, then the underline
// offset, the two further underline values, and two bytes nobody reads.
const uint8_t kStyleTable[kStyleTableSize] = {80, 80, 0, 1, 1, 1,    8, 0, 0, 0, 0, 5, 1, 1,
                                              5,  2,  2, 0, 0, 0xFF, 0, 0, 1, 1, 1, 1, 0, 0};

namespace {

// sfnt layout (all big-endian).
//   offset table: ... numTables u16 at 4; table records of 16 bytes from 12: tag, checksum, offset, length
//   cmap: numTables u16 at 2; encoding records of 8 bytes from 4: platform u16, encoding u16, offset u32
//   bloc: numSizes u32 at 4; strike records of 48 bytes from 8 (fields at the offsets below)
//   bloc index subtable array: {first u16, last u16, additional offset u32} from the strike's array offset
//   bloc index subtable: indexFormat u16, imageFormat u16, imageDataOffset u32, then by format:
//     1: u32 offsets[last - first + 2]; 2: imageSize u32; 3: u16 offsets[last - first + 2]
//   bdat images: formats 1 (5-byte small metrics) and 6 (8-byte big metrics): height u8, width u8,
//     bearingX i8, bearingY i8, advance u8 [, three vertical bytes]; rows of (width + 7) / 8 bytes
constexpr size_t kTableDirectory = 12;
constexpr size_t kTableRecord = 16;
constexpr size_t kStrikeRecords = 8;
constexpr size_t kStrikeRecordSize = 48;
constexpr size_t kStrikeArrayOffset = 0;
constexpr size_t kStrikeSubtableCount = 8;
constexpr size_t kStrikeAscender = 16;
constexpr size_t kStrikeDescender = 17;
constexpr size_t kStrikeWidthMax = 18;
constexpr size_t kStrikeMinOriginSB = 22;
constexpr size_t kStrikeStartGlyph = 40;
constexpr size_t kStrikeEndGlyph = 42;
constexpr size_t kStrikePpemX = 44;
constexpr size_t kStrikeBitDepth = 46;
constexpr size_t kIndexArrayEntry = 8;
constexpr size_t kIndexSubtableHeader = 8;
constexpr size_t kSmallMetrics = 5;
constexpr size_t kBigMetrics = 8;
constexpr size_t kHheaSize = 36;
constexpr size_t kHeadSize = 46;
constexpr size_t kHstyPlain = 4;
constexpr size_t kHstyBits = 6;
constexpr long kFaceMask = 0x18F;
constexpr long kStyleRecordCount = 7;
constexpr Fixed kRaisedSizeFactor = 0xCCCD;
constexpr Fixed kUnmatchableSize = -kFixedOne;
constexpr unsigned long kUnmatchablePixMap = 0xFFFFFFFFul;
constexpr unsigned long kPostScriptDevice = 2;

uint32_t U8(const uint8_t* p) {
  return p[0];
}
int32_t I8(const uint8_t* p) {
  return static_cast<int8_t>(p[0]);
}
uint32_t U16(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 8 | p[1];
}
int32_t I16(const uint8_t* p) {
  return static_cast<int16_t>(U16(p));
}
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// True when count bytes at offset lie within limit (64-bit sums, so nothing wraps).
bool Fits(uint64_t offset, uint64_t count, uint64_t limit) {
  // The second test subtracts instead of adding, which cannot go below 0 once offset <= limit is
  // known. With a limit of 100, 10 bytes at 90 fit, 11 do not, and 0 bytes at exactly 100 do.
  return offset <= limit && count <= limit - offset;
}

Fixed Clamped(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(value);
}

Ref Slot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

// ---- cmap -------------------------------------------------------------------------------------

// The size a subtable needs before its lookup may run, or 0 for a format without a lookup.
size_t CmapNeeds(const uint8_t* subtable, size_t length) {
  // When length is too short even for the count field, the size returned is larger than length, so
  // the caller refuses the font without the field being read. In format 4 that field holds twice
  // the segment count: a value of 6 (3 segments) needs 16 + 4 * 6 = 40 bytes, the same 16 + 8 * 3
  // that MapFormat4 asks for.
  if (length < 2) return 0;
  switch (U16(subtable)) {
    case 0:
      return 6 + 256;
    case 2:
      return 2;
    case 4:
      return length < 8 ? 8 : 16 + 4 * static_cast<size_t>(U16(subtable + 6) & ~1u);
    case 6:
      return length < 10 ? 10 : 10 + 2 * static_cast<size_t>(U16(subtable + 8));
    default:
      return 0;
  }
}

// Picks the lookup by the subtable's format and answers 0 for a closed record, whose dataBase is
// null. The default case stands for format 6, because CheckFontRecord refuses a font whose format
// is not 0, 2, 4 or 6.
long MapOp(long code, const FontEngineInfo* info) {
  if (info->dataBase == nullptr) return 0;
  const uint8_t* subtable = info->dataBase + info->cmapSubtable;
  switch (U16(subtable)) {
    case 0:
      return MapFormat0(code, subtable, info->cmapLength);
    case 2:
      return MapFormat2(code, subtable, info->cmapLength);
    case 4:
      return MapFormat4(code, subtable, info->cmapLength);
    default:
      return MapFormat6(code, subtable, info->cmapLength);
  }
}

// ---- the checks of an open record ---------------------------------------------------------------

// Everything an open font reads without checking it again: the cmap subtable's fixed part and
// arrays, the strike record within `bloc`, the index array's start, `bdat` and `hmtx` within the file.
bool CheckFontRecord(const FontEngineInfo* info) {
  uint64_t length = info->dataLength;
  if (info->dataBase == nullptr || !Fits(info->cmapSubtable, info->cmapLength, length)) return false;
  size_t needs = CmapNeeds(info->dataBase + info->cmapSubtable, info->cmapLength);
  if (needs == 0 || needs > info->cmapLength) return false;
  // A strike offset of 0 marks a font that takes its widths from hmtx. Such a font needs at least
  // one metrics record, because WidthsGetGlyphInfo falls back on the last one without testing that
  // it exists.
  if (info->strike != 0) {
    if (!Fits(info->blocTable, info->blocLength, length)) return false;
    uint64_t blocEnd = info->blocTable + info->blocLength;
    if (info->strike < info->blocTable || !Fits(info->strike, kStrikeRecordSize, blocEnd)) return false;
    if (info->indexArray < info->blocTable || info->indexArray > blocEnd) return false;
    if (!Fits(info->bdatTable, info->bdatLength, length)) return false;
  } else {
    if (!Fits(info->hmtxTable, info->hmtxLength, length) || info->numberOfHMetrics < 1 ||
        4 * static_cast<uint64_t>(info->numberOfHMetrics) > info->hmtxLength)
      return false;
  }
  return true;
}

// ---- bitmap glyphs --------------------------------------------------------------------------------

// Finds glyph g's index entry and image in the strike; false when the strike does not cover it or
// when what covers it does not lie within the font.
bool LocateGlyph(FontEngineInfo* info, long g) {
  // The result fields are written on success alone, so a failed call leaves those of the previous
  // glyph in place. The caller has to try another glyph or clear them, as BitmapGetGlyphInfo does.
  const uint8_t* base = info->dataBase;
  const uint8_t* strike = base + info->strike;
  if (g < static_cast<long>(U16(strike + kStrikeStartGlyph)) ||
      g > static_cast<long>(U16(strike + kStrikeEndGlyph)))
    return false;
  uint64_t blocEnd = info->blocTable + info->blocLength;
  uint32_t count = U32(strike + kStrikeSubtableCount);
  for (uint32_t k = 0; k < count; ++k) {
    uint64_t entry = info->indexArray + uint64_t{k} * kIndexArrayEntry;
    if (!Fits(entry, kIndexArrayEntry, blocEnd)) return false;
    long first = static_cast<long>(U16(base + entry));
    long last = static_cast<long>(U16(base + entry + 2));
    // Entries are taken to be in rising glyph order. With ranges 10 to 20 and 30 to 40, glyph 25
    // passes the first and stops at the second, since no later range could cover it.
    if (first > g) return false;
    if (g > last) continue;
    uint64_t subtable = info->indexArray + U32(base + entry + 4);
    if (!Fits(subtable, kIndexSubtableHeader, blocEnd)) return false;
    uint32_t indexFormat = U16(base + subtable);
    long imageFormat = static_cast<long>(U16(base + subtable + 2));
    uint64_t imageData = U32(base + subtable + 4);
    uint64_t i = static_cast<uint64_t>(g - first);
    uint64_t offset = 0;
    uint64_t limit = info->bdatLength;  // the image's extent within bdat
    // These formats hold one offset more than there are glyphs, so glyph i runs from entry i to
    // entry i + 1 and both are read at once. In a format 3 subtable at 1000 whose range starts at
    // glyph 3, glyph 5 has i = 2 and reads the 2-byte offsets at 1012 and 1014.
    if (indexFormat == 1 || indexFormat == 3) {
      uint64_t step = indexFormat == 1 ? 4 : 2;
      uint64_t at = subtable + kIndexSubtableHeader + i * step;
      if (!Fits(at, 2 * step, blocEnd)) return false;
      offset = step == 4 ? U32(base + at) : U16(base + at);
      uint64_t next = step == 4 ? U32(base + at + 4) : U16(base + at + 2);
      if (next <= offset) return false;  // an empty image: the glyph is missing from the strike
      limit = imageData + next;
    } else if (indexFormat == 2) {
      if (!Fits(subtable + kIndexSubtableHeader, 4, blocEnd)) return false;
      uint64_t imageSize = U32(base + subtable + kIndexSubtableHeader);
      offset = imageSize * i;
      limit = imageData + offset + imageSize;
    }
    uint64_t image = imageData + offset;
    if (info->bdatTable == 0 || limit > info->bdatLength || image >= limit) return false;
    if (imageFormat == 1 || imageFormat == 6) {
      uint64_t metrics = imageFormat == 1 ? kSmallMetrics : kBigMetrics;
      if (!Fits(image, metrics, limit)) return false;
      const uint8_t* p = base + info->bdatTable + image;
      // Each row is padded to whole bytes, so height 9 and width 10 take 9 * 2 = 18 bytes after
      // the metrics. BitmapGetGlyph hands out a pointer to these rows without testing them again.
      uint64_t rows = U8(p) * uint64_t{(U8(p + 1) + 7) >> 3};
      if (!Fits(image + metrics, rows, limit)) return false;
    }
    info->glyphIndexSubtable = static_cast<size_t>(subtable);
    info->glyphImage = static_cast<size_t>(info->bdatTable + image);
    info->imageFormat = imageFormat;
    return true;
  }
  return false;
}

// A code of 0 means that glyph already holds a glyph index; another code goes through the cmap.
// The return value stays the mapped glyph even when glyph 0 is used in its place, and it is 0 when
// no code was given.
long BitmapGetGlyphInfo(long code, long glyph, FontEngineInfo* info) {
  long mapped = code != 0 ? info->map(code, info) : 0;
  if (code != 0) glyph = mapped;
  if (!LocateGlyph(info, glyph) && !LocateGlyph(info, 0)) {
    info->advance = 0;
    info->glyphIndexSubtable = 0;
    info->glyphImage = 0;
    info->imageFormat = 0;
    return mapped;
  }
  long advance = info->extraAdvance;
  if (info->imageFormat == 1 || info->imageFormat == 6)
    advance += static_cast<long>(U8(info->dataBase + info->glyphImage + 4));
  info->advance = Clamped(static_cast<int64_t>(advance) * kFixedOne);
  return mapped;
}

long BitmapGetGlyph(long code, long glyph, FontEngineInfo* info) {
  long mapped = BitmapGetGlyphInfo(code, glyph, info);
  if (info->glyphImage != 0 && (info->imageFormat == 1 || info->imageFormat == 6)) {
    const uint8_t* image = info->dataBase + info->glyphImage;
    info->height = static_cast<long>(U8(image));
    info->width = static_cast<long>(U8(image + 1));
    info->left = I8(image + 2);
    info->top = I8(image + 3);
    info->bits = image + (info->imageFormat == 1 ? kSmallMetrics : kBigMetrics);
    info->rowBytes = (info->width + 7) >> 3;
  } else {
    info->height = info->width = info->left = info->top = 0;
    info->bits = nullptr;
    info->rowBytes = 0;
  }
  info->top += info->baselineShift;
  return mapped;
}

// ---- widths fonts -------------------------------------------------------------------------------

long WidthsGetGlyphInfo(long code, long glyph, FontEngineInfo* info) {
  long mapped = code != 0 ? info->map(code, info) : 0;
  if (code != 0) glyph = mapped;
  // hmtx may have fewer records than the font has glyphs, and the last record then serves for the
  // rest: with 3 records, glyph 7 uses record 2. A negative glyph uses record 0.
  long record = glyph < info->numberOfHMetrics - 1 ? glyph : info->numberOfHMetrics - 1;
  if (record < 0) record = 0;
  long width = static_cast<long>(U16(info->dataBase + info->hmtxTable + 4 * static_cast<size_t>(record)));
  // widthsScale is pixels per font unit in Fixed. 12 pixels over 2048 units make 384, so a width
  // of 1024 units with no extra gives 393216, which is 6.0 pixels.
  info->advance = Clamped(static_cast<int64_t>(info->widthsScale) * (info->widthsExtra + width));
  return mapped;
}

long WidthsGetGlyph(long code, long glyph, FontEngineInfo* info) {
  long mapped = WidthsGetGlyphInfo(code, glyph, info);
  info->height = info->width = info->left = info->top = 0;
  info->bits = nullptr;
  info->rowBytes = 0;
  return mapped;
}

// ---- sfnt close and reopen -----------------------------------------------------------------------

// The cache record already holds every table position as an offset from the file's start, so closing
// only unlocks the binary; nothing is written back, so a record whose cache slot was flushed while it
// was open closes safely.
void SFNTClose(FontEngineInfo* info) {
  if (info->dataBox != nullptr && IsBinary(info->dataBox->Get())) UnlockRef(info->dataBox->Get());
  info->dataBase = nullptr;
}

// Copies the cached record over info and then puts info's own box back, since each record deletes
// its box. The address and length are read anew after locking, because the cache holds no lock and
// the binary may have moved or changed. On failure the lock is released and close is cleared, so a
// later CloseFont cannot unlock a second time.
long SFNTReopen(FontEngineInfo* info) {
  FontEngineInfo* cache = info->cacheRecord;
  if (cache == nullptr || cache->dataBox == nullptr) return kFontOpenFailed;
  RefVar binary(cache->dataBox->Get());
  if (!IsBinary(binary)) return kFontOpenFailed;
  RefStruct* box = info->dataBox;
  *info = *cache;
  info->dataBox = box;
  info->cacheRecord = cache;
  LockRef(binary.Get());
  info->dataBase = reinterpret_cast<const uint8_t*>(BinaryData(binary.Get()));
  info->dataLength = static_cast<size_t>(Length(binary));
  if (!CheckFontRecord(info)) {
    UnlockRef(binary.Get());
    info->dataBase = nullptr;
    info->close = nullptr;
    return kFontOpenFailed;
  }
  *box = binary;
  return info->result;
}

// ---- the cache -----------------------------------------------------------------------------------

constexpr long kFontCacheSlots = 4;

// One cached style. A null record marks a free slot; the slot owns record and style, and EmptySlot
// deletes both. The style, pixMapKey and the two scales form the key, while styleTable is good for
// tableHScale and tableVScale.
struct FontCacheSlot {
  FontEngineInfo* record = nullptr;
  unsigned long pixMapKey = kUnmatchablePixMap;
  StyleRecord* style = nullptr;
  Fixed vScale = 0;
  Fixed hScale = 0;
  uint8_t styleTable[kStyleTableSize] = {};
  Fixed tableHScale = kFixedOne;
  Fixed tableVScale = kFixedOne;
};

FontCacheSlot gFontCache[kFontCacheSlots];
long gCurrentFontSlot = 0;

void EmptySlot(FontCacheSlot* slot) {
  if (slot->record != nullptr) {
    ReleaseDataBox(slot->record);
    delete slot->record;
  }
  delete slot->style;
  *slot = FontCacheSlot{};
}

// Keeps the slot's record and style allocated but sets a size and device key that are meant to
// match no request, so the search passes over the slot until its turn comes to be filled again.
void MakeUnmatchable(FontCacheSlot* slot) {
  slot->style->size = kUnmatchableSize;
  slot->pixMapKey = kUnmatchablePixMap;
}

Ref SystemFamily() {
  RefVar symbol(Rsystemfont);
  return GetFontFamily(symbol);
}

TInkFamilyMark* gInkFamilyMarks = nullptr;

}  // namespace

TInkFamilyMark::TInkFamilyMark(Ref family, const uint8_t* item)
    : fFamily(family), fItem(item), fNext(gInkFamilyMarks) {
  gInkFamilyMarks = this;
}

// Walks by the address of the link, so the first mark and a later one are unlinked in the same
// way. Marks therefore need not go in the reverse order of their making.
TInkFamilyMark::~TInkFamilyMark() {
  for (TInkFamilyMark** link = &gInkFamilyMarks; *link != nullptr; link = &(*link)->fNext) {
    if (*link == this) {
      *link = fNext;
      break;
    }
  }
}

bool TInkFamilyMark::IsMarked(Ref family) {
  for (TInkFamilyMark* mark = gInkFamilyMarks; mark != nullptr; mark = mark->fNext) {
    if (mark->fFamily == family) return true;
  }
  return false;
}

const uint8_t* TInkFamilyMark::ItemOf(Ref family) {
  for (TInkFamilyMark* mark = gInkFamilyMarks; mark != nullptr; mark = mark->fNext) {
    if (mark->fFamily == family) return mark->fItem;
  }
  return nullptr;
}

void ResetEngineInfo(FontEngineInfo* info) {
  *info = FontEngineInfo{};
  info->dataBox = new RefStruct(NILREF);
}

void ReleaseDataBox(FontEngineInfo* info) {
  delete info->dataBox;
  info->dataBox = nullptr;
}

// ---- cmap lookups ---------------------------------------------------------------------------------

long MapFormat0(long code, const uint8_t* subtable, size_t length) {
  if (code < 0 || code > 255 || length < 6 + 256) return 0;
  return static_cast<long>(subtable[6 + code]);
}

long MapFormat2(long, const uint8_t*, size_t) {
  return 0;
}

// Format 4: segCountX2 u16 at 6; endCode[seg] from 14, a pad u16, startCode[seg], idDelta[seg],
// idRangeOffset[seg]; a non-zero idRangeOffset counts bytes from its own entry into the glyph array.
long MapFormat4(long code, const uint8_t* subtable, size_t length) {
  if (length < 8) return 0;
  // With 3 segments the end codes start at byte 14, the start codes at 22, the deltas at 28, the
  // range offsets at 34 and the glyph array at 40. The size test below covers everything before
  // the glyph array, which is tested per read.
  size_t segments = U16(subtable + 6) / 2;
  if (segments == 0 || 16 + 8 * segments > length) return 0;
  for (size_t k = 0; k < segments; ++k) {
    // End codes are taken to rise, so the first segment that ends at or after the code is the one
    // candidate. If it starts after the code, the code lies in a gap and maps to glyph 0.
    if (static_cast<long>(U16(subtable + 14 + 2 * k)) < code) continue;
    size_t startAt = 16 + 2 * segments + 2 * k;
    long start = static_cast<long>(U16(subtable + startAt));
    if (code < start) return 0;
    long delta = static_cast<long>(U16(subtable + startAt + 2 * segments));
    size_t rangeAt = startAt + 4 * segments;
    uint64_t rangeOffset = U16(subtable + rangeAt);
    // The sum is taken modulo 65536, which lets a delta stand for a step backwards: delta 0xFFE3
    // and code 0x41 give 0x10024, cut to glyph 0x24.
    if (rangeOffset == 0) return (delta + code) & 0xFFFF;
    uint64_t at = rangeAt + rangeOffset + 2 * static_cast<uint64_t>(code - start);
    if (!Fits(at, 2, length)) return 0;
    long glyph = static_cast<long>(U16(subtable + at));
    return glyph == 0 ? 0 : (delta + glyph) & 0xFFFF;
  }
  return 0;
}

long MapFormat6(long code, const uint8_t* subtable, size_t length) {
  if (length < 10) return 0;
  // A plain array for one run of codes: with first 32 and count 95, code 65 is entry 33 and is
  // read at byte 10 + 66 = 76.
  long first = static_cast<long>(U16(subtable + 6));
  long count = static_cast<long>(U16(subtable + 8));
  if (code < first || code >= first + count || !Fits(10 + 2 * static_cast<uint64_t>(code - first), 2, length))
    return 0;
  return static_cast<long>(U16(subtable + 10 + 2 * (code - first)));
}

// ---- tables --------------------------------------------------------------------------------------

bool FindFontTable(const uint8_t* font, size_t length, uint32_t tag, size_t* offset, size_t* tableLength) {
  // The directory is checked as a whole before the loop: 9 tables need 12 + 144 = 156 bytes. The
  // first record with the tag decides, so a table that does not lie within the file counts as
  // missing, and the outputs are left unset on failure.
  if (font == nullptr || length < kTableDirectory) return false;
  uint64_t count = U16(font + 4);
  if (!Fits(kTableDirectory, count * kTableRecord, length)) return false;
  for (uint64_t k = 0; k < count; ++k) {
    const uint8_t* record = font + kTableDirectory + k * kTableRecord;
    if (U32(record) != tag) continue;
    uint64_t at = U32(record + 8);
    uint64_t size = U32(record + 12);
    if (!Fits(at, size, length)) return false;
    *offset = static_cast<size_t>(at);
    *tableLength = static_cast<size_t>(size);
    return true;
  }
  return false;
}

// Returns the style table with its pixel amounts scaled. At 1:1 that is the constant table;
// otherwise the current cache slot's copy is reused while its two scales match and rebuilt when
// they do not. The result points into the slot or a static, so a later call may change what it
// holds.
const uint8_t* UpdateStyleTable(Fixed hScale, Fixed vScale) {
  if (hScale == kFixedOne && vScale == kFixedOne) return kStyleTable;
  static FontCacheSlot sScratch;  // when no slot is current (an open outside the cache)
  FontCacheSlot* slot =
      gFontCache[gCurrentFontSlot].record != nullptr ? &gFontCache[gCurrentFontSlot] : &sScratch;
  if (slot->tableHScale == hScale && slot->tableVScale == vScale) return slot->styleTable;
  uint8_t* table = slot->styleTable;
  std::memcpy(table, kStyleTable, kStyleTableSize);
  // Rounds to whole pixels: a scale of 1.5 is 0x18000, and adding 0x8000 gives 0x20000, so x is 2.
  auto x = static_cast<uint8_t>((static_cast<int64_t>(hScale) + 0x8000) >> 16);
  auto y = static_cast<uint8_t>((static_cast<int64_t>(vScale) + 0x8000) >> 16);
  auto sum = static_cast<uint32_t>(hScale) + static_cast<uint32_t>(vScale);
  table[3] = table[4] = table[12] = table[13] = table[22] = x;
  table[15] = table[16] = static_cast<uint8_t>(((uint64_t{sum | 1}) + 0x7FFF) >> 16);
  table[18] = table[21] = 0;
  table[19] = RomBugFixed() ? static_cast<uint8_t>(-x)
                            : static_cast<uint8_t>((static_cast<int64_t>(hScale) * 255 + 0x8000) >> 16);
  table[23] = table[25] = y;
  table[24] = static_cast<uint8_t>((static_cast<int64_t>(static_cast<int32_t>(sum) >> 1) + 0x8000) >> 16);
  slot->tableHScale = hScale;
  slot->tableVScale = vScale;
  return table;
}

// ---- choosing the face and the strike ----------------------------------------------------------------

Ref ChooseStrike(long face, const RefVar& family, long* provided) {
  struct Variant {
    const char* slot;
    long provides;
  };
  // provides tells which of the two low face bits the data already has. FindSFNT clears those, and
  // the rest are left for the face effects. Face 3 without boldItalicData falls to italicData with
  // provides 2, so bit 0 is still to be added.
  static const Variant kVariants[4][2] = {{{"plainData", 0}, {nullptr, 0}},
                                          {{"boldData", 1}, {nullptr, 0}},
                                          {{"italicData", 2}, {nullptr, 0}},
                                          {{"boldItalicData", 3}, {"italicData", 2}}};
  for (const Variant& variant : kVariants[face & 3]) {
    if (variant.slot == nullptr) break;
    Ref data = Slot(family, variant.slot);
    if (NOTNIL(data)) {
      *provided = variant.provides;
      return data;
    }
  }
  *provided = 0;
  return Slot(family, "plainData");
}

namespace {

// The strike record nearest the pixel size among the 1-bit ones, as an offset into the font; 0 when
// none (or when the strike records do not lie within the table).
size_t NearestStrike(const uint8_t* font, size_t bloc, size_t blocLength, long target) {
  if (blocLength < kStrikeRecords) return 0;
  uint64_t count = U32(font + bloc + 4);
  if (!Fits(kStrikeRecords, count * kStrikeRecordSize, blocLength)) return 0;
  size_t best = 0;
  long bestDistance = 0;
  for (uint64_t k = 0; k < count; ++k) {
    size_t record = bloc + kStrikeRecords + static_cast<size_t>(k) * kStrikeRecordSize;
    if (U8(font + record + kStrikeBitDepth) != 1) continue;
    long ppem = static_cast<long>(U8(font + record + kStrikePpemX));
    if (ppem == target) return record;
    long distance = ppem > target ? ppem - target : target - ppem;
    // Sizes are taken to rise, so the search ends once a strike is no nearer than the best one.
    // For strikes 9, 12 and 18 and a target of 13 the distances are 4, 1 and 5, and 12 is
    // returned. On a tie the earlier strike stays.
    if (best != 0 && distance >= bestDistance) break;
    best = record;
    bestDistance = distance;
  }
  return best;
}

// Whether the face variant has a strike of any depth whose ppemX is the pixel size.
bool HasExactStrike(const RefVar& family, long face, long target) {
  long provided = 0;
  RefVar binary(ChooseStrike(face, family, &provided));
  if (!IsBinary(binary)) return false;
  const auto* font = reinterpret_cast<const uint8_t*>(BinaryData(binary.Get()));
  size_t length = static_cast<size_t>(Length(binary));
  size_t bloc = 0;
  size_t blocLength = 0;
  if (!FindFontTable(font, length, FontTag("bloc"), &bloc, &blocLength) || blocLength < kStrikeRecords)
    return false;
  uint64_t count = U32(font + bloc + 4);
  if (!Fits(kStrikeRecords, count * kStrikeRecordSize, blocLength)) return false;
  for (uint64_t k = 0; k < count; ++k) {
    if (static_cast<long>(U8(font + bloc + kStrikeRecords + k * kStrikeRecordSize + kStrikePpemX)) == target)
      return true;
  }
  return false;
}

long RoundedPixels(Fixed size) {
  return static_cast<long>((static_cast<int64_t>(size) + 0x8000) >> 16);
}

// The cmap subtable whose platform is the family's encoding (the last such record).
bool ChooseCmap(FontEngineInfo* info, const RefVar& family) {
  size_t cmap = 0;
  size_t cmapLength = 0;
  if (!FindFontTable(info->dataBase, info->dataLength, FontTag("cmap"), &cmap, &cmapLength) || cmapLength < 4)
    return false;
  Ref encoding = Slot(family, "encoding");
  if (!ISINT(encoding)) return false;
  const uint8_t* table = info->dataBase + cmap;
  uint64_t count = U16(table + 2);
  if (!Fits(4, count * 8, cmapLength)) return false;
  bool found = false;
  uint64_t subtable = 0;
  for (uint64_t k = 0; k < count; ++k) {
    if (static_cast<int64_t>(U16(table + 4 + 8 * k)) == RINT(encoding)) {
      subtable = U32(table + 4 + 8 * k + 4);
      found = true;
    }
  }
  if (!found || subtable >= cmapLength) return false;
  info->cmapSubtable = cmap + static_cast<size_t>(subtable);
  // The length kept is what remains of the whole cmap table, not a length field of the subtable,
  // so it bounds the lookups by the table's end. A subtable at 100 in a table of 400 bytes gets
  // 300.
  info->cmapLength = cmapLength - static_cast<size_t>(subtable);
  info->map = MapOp;
  return true;
}

bool ChooseBitmapStrike(FontEngineInfo* info, size_t bloc, size_t blocLength, Fixed size) {
  size_t strike = NearestStrike(info->dataBase, bloc, blocLength, RoundedPixels(size));
  if (strike == 0) return false;
  const uint8_t* record = info->dataBase + strike;
  info->blocTable = bloc;
  info->blocLength = blocLength;
  info->strike = strike;
  info->indexArray = bloc + U32(record + kStrikeArrayOffset);
  // A missing bdat does not stop the open: the font keeps its strike metrics, and LocateGlyph
  // refuses each glyph because bdatTable is 0.
  if (!FindFontTable(info->dataBase, info->dataLength, FontTag("bdat"), &info->bdatTable,
                     &info->bdatLength)) {
    info->bdatTable = 0;
    info->bdatLength = 0;
  }
  info->getGlyphInfo = BitmapGetGlyphInfo;
  info->getGlyph = BitmapGetGlyph;
  info->ascent = I8(record + kStrikeAscender);
  info->descent = -I8(record + kStrikeDescender);
  info->leading = 0;
  info->widMax = static_cast<long>(U8(record + kStrikeWidthMax));
  info->reserved1 = info->reserved2 = 0;
  for (size_t k = 0; k < 4; ++k)
    info->strikeMetrics[k] = I8(record + kStrikeMinOriginSB + k);
  return true;
}

// The product is Fixed and is rounded to whole pixels: 1900 units at a scale of 384 make 729600,
// about 11.13, and the result is 11.
long RoundedUnits(long units, Fixed scale) {
  return static_cast<long>((static_cast<int64_t>(units) * scale + 0x8000) >> 16);
}

bool ChooseWidths(FontEngineInfo* info, Fixed size, long* face) {
  const uint8_t* base = info->dataBase;
  size_t hhea = 0, hheaLength = 0, head = 0, headLength = 0, hsty = 0, hstyLength = 0;
  if (!FindFontTable(base, info->dataLength, FontTag("hhea"), &hhea, &hheaLength) || hheaLength < kHheaSize ||
      !FindFontTable(base, info->dataLength, FontTag("head"), &head, &headLength) || headLength < kHeadSize ||
      !FindFontTable(base, info->dataLength, FontTag("hmtx"), &info->hmtxTable, &info->hmtxLength) ||
      !FindFontTable(base, info->dataLength, FontTag("hsty"), &hsty, &hstyLength) || hstyLength < kHstyBits)
    return false;
  long unitsPerEm = static_cast<long>(U16(base + head + 18));
  if (unitsPerEm == 0) return false;
  info->numberOfHMetrics = static_cast<long>(U16(base + hhea + 34));
  info->widthsScale = static_cast<Fixed>(size / unitsPerEm);
  // Face bits that the file's own style already has drop out, and each one left adds its amount
  // from hsty to the widths. With face 3 and a file style of 1, bit 1 is left and its amount is
  // read at 6 + 2 = 8. In both branches face ends as 0, so ApplyFaceEffects adds nothing for such
  // a font.
  long remaining = *face & ~static_cast<long>(U16(base + head + 44));
  if (remaining != 0) {
    long extra = 0;
    for (long k = 0; k < 16; ++k) {
      if ((remaining & (1L << k)) == 0) continue;
      size_t at = kHstyBits + 2 * static_cast<size_t>(k);
      if (at + 2 > hstyLength) return false;
      extra += I16(base + hsty + at);
    }
    info->widthsExtra = extra;
    *face = 0;
  } else {
    info->widthsExtra = I16(base + hsty + kHstyPlain);
    *face = remaining;
  }
  info->getGlyphInfo = WidthsGetGlyphInfo;
  info->getGlyph = WidthsGetGlyph;
  info->ascent = RoundedUnits(I16(base + hhea + 4), info->widthsScale);
  info->descent = -RoundedUnits(I16(base + hhea + 6), info->widthsScale);
  info->leading = RoundedUnits(I16(base + hhea + 8), info->widthsScale);
  info->widMax = RoundedUnits(static_cast<long>(U16(base + hhea + 10)), info->widthsScale);
  info->reserved1 = info->reserved2 = 0;
  for (long& metric : info->strikeMetrics)
    metric = 0;
  return true;
}

}  // namespace

size_t LocateEntry(Fixed size, const uint8_t* font, size_t length) {
  size_t bloc = 0;
  size_t blocLength = 0;
  if (!FindFontTable(font, length, FontTag("bloc"), &bloc, &blocLength)) return 0;
  return NearestStrike(font, bloc, blocLength, RoundedPixels(size));
}

// Returns the size of the data found, as Fixed: the strike's pixel size, or the size asked for
// when widths are used; 0 means failure. On success the binary stays locked and in info's box
// until SFNTClose, and on failure both are undone here. face comes back with the bits that effects
// must still supply. A file with a bloc table is not tried by widths, even when no strike in it
// will do.
Fixed FindSFNT(Fixed size, const RefVar& family, FontEngineInfo* info, long* face) {
  long provided = 0;
  RefVar binary(ChooseStrike(*face, family, &provided));
  *face = (*face & ~provided) & kFaceMask;
  if (!IsBinary(binary)) return 0;
  LockRef(binary.Get());
  *info->dataBox = binary;
  info->dataBase = reinterpret_cast<const uint8_t*>(BinaryData(binary.Get()));
  info->dataLength = static_cast<size_t>(Length(binary));
  Fixed found = 0;
  size_t bloc = 0;
  size_t blocLength = 0;
  if (ChooseCmap(info, family)) {
    if (FindFontTable(info->dataBase, info->dataLength, FontTag("bloc"), &bloc, &blocLength)) {
      if (ChooseBitmapStrike(info, bloc, blocLength, size))
        found = static_cast<Fixed>(U8(info->dataBase + info->strike + kStrikePpemX) << 16);
    } else if (ChooseWidths(info, size, face)) {
      found = size;
    }
  }
  if (found == 0 || !CheckFontRecord(info)) {
    UnlockRef(binary.Get());
    *info->dataBox = NILREF;
    info->dataBase = nullptr;
    return 0;
  }
  return found;
}

void ApplyFaceEffects(FontEngineInfo* info, long* face, Fixed hScale, Fixed vScale) {
  info->baselineShift = 0;
  if ((*face & (kFaceRaised | kFaceLowered)) != 0) {
    // The text moves by three eighths of the ascent: an ascent of 12 gives 36 >> 3 = 4. What the
    // ascent gains the descent loses, so the line height stays the same. The shift is kept in
    // baselineShift, which BitmapGetGlyph adds to each glyph's top.
    long shift = (3 * info->ascent) >> 3;
    if ((*face & kFaceLowered) != 0) shift = -shift;
    info->ascent += shift;
    info->descent -= shift;
    info->strikeMetrics[2] += shift;
    info->strikeMetrics[3] += shift;
    info->baselineShift = shift;
    *face &= ~(kFaceRaised | kFaceLowered);
  }
  for (long& adjust : info->faceAdjust)
    adjust = 0;
  info->extraAdvance = 0;
  info->reserved3 = 0;
  const uint8_t* table = UpdateStyleTable(hScale, vScale);
  for (long k = 0; k < kStyleRecordCount; ++k) {
    if ((*face & (1L << k)) == 0) continue;
    // The seven records of three bytes begin at byte 2, so face bit 6 uses bytes 20 to 22 and the
    // underline values follow at 23 to 25. The remainder keeps the index between 0 and 5.
    const uint8_t* record = table + 2 + 3 * k;
    info->faceAdjust[record[0] % 6] += static_cast<int8_t>(record[1]);
    info->extraAdvance += static_cast<int8_t>(record[2]);
  }
  if ((*face & kFaceUnderline) != 0) {
    info->faceAdjust[2] = table[23] - info->baselineShift;
    info->faceAdjust[3] = table[24];
    info->faceAdjust[4] = table[25];
  }
}

long SFNTOpenFont(PixelMap*, const StyleRecord* style, const RefVar& family, Fixed hScale, Fixed vScale,
                  FontEngineInfo* info) {
  Fixed size = FixedMultiply(style->size, hScale);
  long face = style->face;
  Fixed styleSize = style->size;
  bool exact = false;
  // Raised and lowered text uses about 0.8 of the size, so 12 becomes about 9.6, which no whole
  // strike size can equal. When the face has a strike at the full 12, exact turns scaling off and
  // the strike nearest to 9.6 is used as it is.
  if ((face & (kFaceRaised | kFaceLowered)) != 0) {
    exact = HasExactStrike(family, face, RoundedPixels(size));
    styleSize = FixedMultiply(styleSize, kRaisedSizeFactor);
    size = FixedMultiply(size, kRaisedSizeFactor);
  }
  Fixed strikeSize = FindSFNT(size, family, info, &face);
  if (strikeSize == 0) return kFontOpenFailed;
  unsigned long deviceBits = GetCurrentPort()->portBits.pixMapFlags & kPixMapDeviceKindBits;
  if (!exact && (strikeSize != size || deviceBits != 0 || hScale != vScale) && styleSize != 0) {
    // The scales make up for the strike's size: a style size of 14 with a strike of 12 has the
    // ratio 12 / 14, so at scale 1 both become 14 / 12, about 1.17. styleSize is the divisor,
    // hence the test against 0 above.
    Fixed ratio = FixedDivide(strikeSize, styleSize);
    info->xScale = FixedDivide(hScale, ratio);
    info->yScale = FixedDivide(vScale, ratio);
    info->result = kFontOpenScaled;
  } else {
    info->xScale = info->yScale = kFixedOne;
    info->result = kFontOpenAsIs;
  }
  ApplyFaceEffects(info, &face, hScale, vScale);
  info->reopen = SFNTReopen;
  info->close = SFNTClose;
  FontEngineInfo* cache = info->cacheRecord;
  if (cache != nullptr) {
    // The cache's box is saved across the copy, because each record deletes its own box and a
    // shared one would be freed twice. The address is cleared since the cache holds no lock;
    // SFNTReopen fetches a new one.
    RefStruct* box = cache->dataBox;
    *cache = *info;
    cache->dataBox = box;
    cache->cacheRecord = nullptr;
    cache->dataBase = nullptr;
    *box = info->dataBox->Get();
  }
  return info->result;
}

long OpenFont(PixelMap* destination, const StyleRecord* style, Fixed hScale, Fixed vScale,
              FontEngineInfo* info) {
  RefVar family(style->family.Get());
  if (ISNIL(family.Get())) family = SystemFamily();
  if (IsInkWord(family.Get()) || ISINT(family.Get())) {
    // An integer family is ink data's address: only the system's own text layout may hand one over.
    if (gInkOpenFont == nullptr || (ISINT(family.Get()) && !TInkFamilyMark::IsMarked(family.Get()))) {
      info->result = kFontOpenFailed;
      return kFontOpenFailed;
    }
    ResetEngineInfo(info);
    long result = gInkOpenFont(destination, style, family, hScale, vScale, info);
    if (result == kFontOpenFailed) {
      ReleaseDataBox(info);
      info->result = kFontOpenFailed;
    }
    return result;
  }
  unsigned long key = destination != nullptr ? destination->pixMapFlags : 0;
  // The first round uses the family asked for and the second the system's. A round that fails
  // releases its box, and ResetEngineInfo makes a new one at the start of the next.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) family = SystemFamily();
    ResetEngineInfo(info);
    if (IsHostFontFamily(family)) {
      long result = HostOpenFont(destination, style, family, hScale, vScale, info);
      if (result != kFontOpenFailed) return result;
      ReleaseDataBox(info);
      continue;
    }
    for (long k = 0; k < kFontCacheSlots; ++k) {
      FontCacheSlot& slot = gFontCache[k];
      if (slot.record == nullptr || !EqualStyle(slot.style, style) || slot.pixMapKey != key ||
          slot.hScale != hScale || slot.vScale != vScale)
        continue;
      info->cacheRecord = slot.record;
      long result = slot.record->reopen != nullptr ? slot.record->reopen(info) : kFontOpenFailed;
      if (result != kFontOpenFailed) {
        gCurrentFontSlot = k;
        return result;
      }
      // The file no longer passes its checks: forget the slot, and open afresh below.
      RefStruct* box = info->dataBox;
      *info = FontEngineInfo{};
      info->dataBox = box;
      EmptySlot(&slot);
    }
    long taken = -1;
    for (long k = 0; k < kFontCacheSlots && taken < 0; ++k) {
      if (gFontCache[k].record == nullptr) taken = k;
    }
    if (taken < 0) {
      // With the four slots in use, the one after the current slot gives way, so the font opened
      // last is not the one lost; after slot 3 comes slot 0. The old record is kept and
      // SFNTOpenFont writes over it.
      taken = (gCurrentFontSlot + 1) % kFontCacheSlots;
    } else {
      FontCacheSlot& fresh = gFontCache[taken];
      fresh.record = new FontEngineInfo{};
      ResetEngineInfo(fresh.record);
      fresh.style = new StyleRecord;
      fresh.style->size = kUnmatchableSize;
      std::memcpy(fresh.styleTable, kStyleTable, kStyleTableSize);
      fresh.tableHScale = fresh.tableVScale = kFixedOne;
    }
    FontCacheSlot& slot = gFontCache[taken];
    gCurrentFontSlot = taken;
    info->cacheRecord = slot.record;
    // The key holds the family asked for, even when the second round opens the system family in
    // its place. The next request for the same style then finds the system font in the cache in
    // its first round.
    slot.style->family = style->family;
    slot.style->size = style->size;
    slot.style->face = style->face;
    slot.style->colorKey = style->colorKey;
    slot.style->extra1 = style->extra1;
    slot.style->extra2 = style->extra2;
    slot.style->extra3 = style->extra3;
    slot.pixMapKey = key;
    slot.hScale = hScale;
    slot.vScale = vScale;
    Fixed h = hScale;
    Fixed v = vScale;
    RefVar opened(family);
    // For this device a family with a psName is replaced by the one found under that name in
    // psFonts, and an integer psScale multiplies both scales. If psFonts is no frame or psName no
    // symbol, opened is nil, the open below fails, and the system family gets its turn.
    if (destination != nullptr &&
        ((destination->pixMapFlags & kPixMapDeviceMask) >> 8) == kPostScriptDevice) {
      RefVar psName(Slot(family, "psName"));
      if (NOTNIL(psName.Get())) {
        Ref psScale = Slot(family, "psScale");
        if (ISINT(psScale)) {
          h = FixedMultiply(h, static_cast<Fixed>(RINT(psScale)));
          v = FixedMultiply(v, static_cast<Fixed>(RINT(psScale)));
        }
        RefVar globals(gVarFrame);
        RefVar psFonts(Slot(globals, "psFonts"));
        long found = 0;
        opened = IsFrame(psFonts) && IsSymbol(psName) ? ProtoVariable(psFonts, psName, &found) : NILREF;
      }
    }
    long result = SFNTOpenFont(destination, style, opened, h, v, info);
    if (result != kFontOpenFailed) return result;
    ReleaseDataBox(info);
    // The slot's key was filled in before the open was known to work. It is spoiled here, as a
    // later request for this style would otherwise match a record that was not written for it.
    MakeUnmatchable(&slot);
  }
  info->result = kFontOpenFailed;
  return kFontOpenFailed;
}

void CloseFont(FontEngineInfo* info) {
  // close runs first because SFNTClose finds the binary to unlock through the box that is deleted
  // next. With close and the box cleared, a second call does nothing.
  if (info->close != nullptr) info->close(info);
  ReleaseDataBox(info);
  info->close = nullptr;
}

// Families are tried in order, and the first one whose brixFontID equals a non-zero number or
// whose name matches is returned, so an early match by name comes before a later one by number.
// With neither given, or without a match, the answer is the system family.
Ref SearchFont(long number, const UniChar* name) {
  if (IsFrame(gVarFrame) && (number != 0 || name != nullptr)) {
    RefVar globals(gVarFrame);
    RefVar fonts(Slot(globals, "fonts"));
    if (IsFrame(fonts)) {
      long count = Length(fonts);
      for (long k = 0; k < count; ++k) {
        RefVar family(GetArraySlotRef(fonts.Get(), k));
        if (!IsFrame(family)) continue;
        if (number != 0) {
          Ref id = Slot(family, "brixFontID");
          if (ISINT(id) && RINT(id) == number) return family.Get();
        }
        if (name != nullptr) {
          RefVar familyName(Slot(family, "name"));
          if (!IsString(familyName)) continue;
          const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(familyName.Get()));
          long length = Length(familyName) / static_cast<long>(sizeof(UniChar));
          long i = 0;
          // Compares character by character, case included, and stays inside the stored string's
          // length. A match needs the closing 0 at the same place in both, so a name that is just
          // the beginning of the other is refused.
          while (i < length && characters[i] != 0 && characters[i] == name[i])
            ++i;
          if (i < length && characters[i] == 0 && name[i] == 0) return family.Get();
        }
      }
    }
  }
  return SystemFamily();
}

void FlushFontCache() {
  for (FontCacheSlot& slot : gFontCache)
    EmptySlot(&slot);
  gCurrentFontSlot = 0;
}

const FontEngineInfo* FontCacheRecord(long k) {
  // Gives null for an index outside 0 to 3 and for a free slot. The record still belongs to the
  // cache and is deleted when its slot is emptied.
  return k >= 0 && k < kFontCacheSlots ? gFontCache[k].record : nullptr;
}

long CurrentFontCacheSlot() {
  return gCurrentFontSlot;
}

void InitFonts() {}

void LoadFontTable() {}
