// The picture player: reads a picture's opcode stream and draws each operation through the current
// port's own procedures, mapped from the picture's frame into a destination Rect. The port's whole
// state is saved before playback and restored after it. Pictures are outside input: every read stays
// inside the picture, every record is checked against its own sizes before it is used, and bad data
// ends playback quietly with what was drawn until then.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/RomBugs.h"
#include "graphics/Blitter.h"
#include "graphics/Colours.h"
#include "graphics/Pictures.h"
#include "graphics/RegionChecker.h"
#include "graphics/RowConverters.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/text/TextObjects.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"

// Plays a stored picture by running its opcodes one after another against the current port.
// DrawPicture saves the port, points the file-wide cursor gPlayback at the record and calls
// ParsePicCodes until it returns 0. That function reads one opcode and picks a handler by its
// range; the handler reads its operands through the GetPic readers, maps coordinates from frame to
// destination, and then draws or lets a hook take over. State opcodes leave their values in
// PicPlay or the port, where later opcodes find them. A failed read sets gPlayback.broken, so
// handlers test it before they use what they read.
PicHookProc* gPictureHooks = nullptr;

namespace {

constexpr long kScratchBytes = 64;
constexpr long kFamilyDataBit = 0x800000;
constexpr long kPicturePatternSide = 8;
constexpr long kMaxCoordinate = 32767;
constexpr long kGrayTableRounding = 16;

// The limits are whole numbers and the value is 16.16, so they are scaled in 64 bits before
// comparing. Both ends are included: with high 1, the value 0x10000 passes and 0x10001 does not.
bool FixedInRange(Fixed value, long low, long high) {
  return value >= static_cast<int64_t>(low) * kFixedOne && value <= static_cast<int64_t>(high) * kFixedOne;
}

// The picture being played and the next byte to read. Reads past the end deliver zeros and mark the
// playback broken, which ends it at the next check.
struct SPlayback {
  // Null while no picture is playing. Several length checks are skipped then, because there is no
  // known end to compare with.
  const uint8_t* base = nullptr;
  int64_t offset = 0;
  int64_t end = 0;
  // Once set it stays set for the rest of this playback, and StdGetPic then delivers only zeros.
  // Handlers can therefore read a group of fields and test the flag once afterwards.
  bool broken = false;
};
SPlayback gPlayback;

// Reports 0 once the playback is broken, so a positive length compared with it fails even if bytes
// are left.
int64_t Remaining() {
  return gPlayback.broken ? 0 : gPlayback.end - gPlayback.offset;
}

// The one gate for picture bytes: a port with its own getPicProc supplies them, otherwise
// StdGetPic does. The cursor advances only in StdGetPic, so a replacement that does not call it
// leaves offset and broken untouched.
void GetPicData(void* bytes, long n) {
  GrafPort* port = GetCurrentPort();
  if (port->grafProcs != nullptr && port->grafProcs->getPicProc != nullptr &&
      port->grafProcs->getPicProc != &StdGetPic) {
    port->grafProcs->getPicProc(bytes, n);
    return;
  }
  StdGetPic(bytes, n);
}

long GetPicUByte() {
  uint8_t b = 0;
  GetPicData(&b, 1);
  return b;
}

long GetPicSByte() {
  return static_cast<int8_t>(GetPicUByte());
}

// Words are stored high byte first and come back sign-extended. Callers that need an unsigned
// value cast the result: the bytes FF FE give -2 here and 65534 after a cast to uint16_t.
long GetPicWord() {
  uint8_t b[2] = {};
  GetPicData(b, 2);
  return static_cast<int16_t>(static_cast<uint16_t>(b[0] << 8 | b[1]));
}

// The first byte is widened before the shift, since moving a set top bit into an int would
// overflow. The result is signed; 32-bit lengths are cast to uint32_t by their readers.
long GetPicLong() {
  uint8_t b[4] = {};
  GetPicData(b, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
}

// Vertical comes before horizontal in the stream. The origin opcode and the short lines store
// horizontal first and therefore read their two values themselves.
Point GetPicPoint() {
  Point p;
  p.v = static_cast<int16_t>(GetPicWord());
  p.h = static_cast<int16_t>(GetPicWord());
  return p;
}

Rect GetPicRect() {
  Rect r;
  r.top = static_cast<int16_t>(GetPicWord());
  r.left = static_cast<int16_t>(GetPicWord());
  r.bottom = static_cast<int16_t>(GetPicWord());
  r.right = static_cast<int16_t>(GetPicWord());
  return r;
}

// Reads and drops n bytes; false (playback broken) when the picture does not hold them.
bool GetPicDiscard(int64_t n) {
  if (n < 0) {
    gPlayback.broken = true;
    return false;
  }
  // Tested before the loop so that a huge bad length fails at once rather than being read away in
  // small parts.
  if (gPlayback.base != nullptr && n > Remaining()) {
    gPlayback.broken = true;
    return false;
  }
  char scratch[kScratchBytes];
  // Skipped bytes still pass through GetPicData, so a port's own reader sees them too. For n of
  // 150 the parts are 64, 64 and 22 bytes.
  while (n > 0) {
    const long part = static_cast<long>(std::min<int64_t>(n, kScratchBytes));
    GetPicData(scratch, part);
    n -= part;
  }
  return !gPlayback.broken;
}

// Skips a reserved opcode's data: with readLength, a 16-bit (2) or 32-bit (4) length first.
bool GetPicResvOpcode(long length, bool readLength) {
  int64_t n = length;
  // The unsigned casts matter: a length word of FFFF means 65535 bytes to skip, where -1 would be
  // refused by GetPicDiscard.
  if (readLength) n = length == 2 ? static_cast<uint16_t>(GetPicWord()) : static_cast<uint32_t>(GetPicLong());
  return GetPicDiscard(n);
}

// A region or polygon record into a new handle: u16 stored size (10 + data), the box, the data. Null
// when it cannot be allocated or is not sound (regions by the region checker, polygons by their
// point count).
Handle GetPicHandle(bool region) {
  // The stored size counts its own two bytes and the 8-byte box, hence the minimum of 10.
  const long stored = static_cast<uint16_t>(GetPicWord());
  if (stored < 10 || gPlayback.broken) return nullptr;
  // The record in memory has one more header word than the stored one, set to zero below. A stored
  // size of 10 gives 12 bytes: size, zero, and the box in words 2 to 5.
  const long size = stored + 2;
  if (region && size > kMaxRgnSize) return nullptr;
  // Points take four bytes each, so whatever follows the polygon header must be a multiple of
  // four.
  if (!region && (size - kPolygonHeaderSize) % 4 != 0) return nullptr;
  // The size word has already been read, so two bytes fewer are still to come. Testing this before
  // NewHandle avoids allocating for data the picture does not hold.
  if (gPlayback.base != nullptr && stored - 2 > Remaining()) {
    gPlayback.broken = true;
    return nullptr;
  }
  Handle h = NewHandle(static_cast<Size>(size));
  if (h == nullptr) return nullptr;
  auto* words = reinterpret_cast<int16_t*>(*h);
  words[0] = static_cast<int16_t>(size);
  words[1] = 0;
  // Copied word by word because the stream is high byte first and the record needs native words.
  for (long k = 2; k < size / 2; ++k)
    words[k] = static_cast<int16_t>(GetPicWord());
  // The record is complete only now, so the region checker runs here. On failure the handle is
  // freed and the caller gets null, which ends playback in the clip, bits and shape handlers.
  if (gPlayback.broken || (region && !CheckRegionRecord(*h, size).empty())) {
    DisposHandle(h);
    return nullptr;
  }
  return h;
}

// The colour table into a gray table of 2^depth bytes: u32 seed, u16 flags, u16 entries - 1, then
// per entry u16 value and u16 red, green, blue. More entries than the depth holds are bad data.
bool GetPicGrayTable(long depth, uint8_t** table) {
  *table = nullptr;
  // The seed and the flags are not used, but they must be read to bring the cursor to the entry
  // count.
  GetPicLong();
  GetPicWord();
  // The stored number is one less than the count. Adding 1L after widening lets FFFF become 65536
  // rather than wrap to 0.
  const long count = static_cast<uint16_t>(GetPicWord()) + 1L;
  const long entries = 1L << depth;
  if (count > entries || gPlayback.broken) return false;
  // Cleared memory, because a table may hold fewer entries than the depth allows; gray values past
  // count stay 0.
  auto* gray = reinterpret_cast<uint8_t*>(NewPtrClear(static_cast<Size>(entries)));
  if (gray == nullptr) return false;
  // Rounded with a shift of 16 (not the depth) so that the grays the recorder writes, equal steps
  // from white, come back as the values they were recorded from.
  const long target = ColourScreen() ? 8 : depth;
  for (long i = 0; i < count; ++i) {
    // The entry's own value word is dropped: its position in the table decides which pixel value
    // it describes.
    GetPicWord();
    const long r = static_cast<uint16_t>(GetPicWord());
    const long g = static_cast<uint16_t>(GetPicWord());
    const long b = static_cast<uint16_t>(GetPicWord());
    gray[i] = static_cast<uint8_t>(RGBtoGray(r, g, b, kGrayTableRounding, target));
  }
  if (gPlayback.broken) {
    DisposPtr(reinterpret_cast<Ptr>(gray));
    return false;
  }
  *table = gray;
  // From here the caller owns the table and frees it with DisposPtr. On the false returns *table
  // stays null, so there is nothing to free.
  return true;
}

// The fields after rowBytes and bounds of a pixel-map record (36 bytes).
struct SPixMapRest {
  long packType;
  Fixed hRes;
  Fixed vRes;
  long pixelType;
  long pixelSize;
};

// Reads the fields in stored order, 36 bytes in total. The calls whose results are dropped keep
// the cursor in step; removing one would shift the fields after it.
SPixMapRest GetPixMapRest() {
  SPixMapRest rest{};
  GetPicWord();
  rest.packType = GetPicWord();
  GetPicLong();
  rest.hRes = GetPicLong();
  rest.vRes = GetPicLong();
  rest.pixelType = GetPicWord();
  rest.pixelSize = GetPicWord();
  GetPicWord();
  GetPicWord();
  GetPicLong();
  GetPicLong();
  GetPicLong();
  return rest;
}

// A nonzero pixel type means that pixels carry their colour themselves. A type of zero means they
// are indexes, and then a colour table follows the record.
bool DirectPixels(const SPixMapRest& rest) {
  return rest.pixelType != 0;
}

bool PixelSizeSupported(const SPixMapRest& rest) {
  const long size = rest.pixelSize;
  return DirectPixels(rest) ? size == 16 || size == 32 : size == 1 || size == 2 || size == 4 || size == 8;
}

// How one stored row is read: its bytes, whether packed, whether in 16-bit words.
struct SRowForm {
  long storedBytes;
  bool packed;
  bool words;
};

// The row form of a pixel map; false for a packing kind this reader does not know.
bool RowForm(long rowBytes, bool pixMap, const SPixMapRest& rest, bool unpackedOpcode, SRowForm* form) {
  // Starts from the plain case, a row stored at its full rowBytes. Rows shorter than
  // kPackedRowsFrom are stored unpacked even under the packing opcodes, and the unpacked opcodes
  // never pack.
  form->storedBytes = rowBytes;
  form->packed = !unpackedOpcode && rowBytes >= kPackedRowsFrom;
  form->words = false;
  if (!pixMap || !DirectPixels(rest)) return true;
  switch (rest.packType) {
    case 0:
      return true;
    case 1:
      form->packed = false;
      return true;
    case 2:
      // Pixels of four bytes are stored as three, without the unused one: a rowBytes of 32 is
      // stored as 24.
      form->storedBytes = rowBytes * 3 / 4;
      form->packed = false;
      return true;
    case 3:
      form->words = true;
      return true;
    case 4:
      // The unused component is left out here too, so 24 of 32 bytes are stored. Whether the row
      // is packed still depends on the full rowBytes.
      form->storedBytes = rowBytes * 3 / 4;
      return true;
    default:
      return false;
  }
}

// Reads one stored row into row (form.storedBytes bytes), or drops it when row is null.
bool GetPicRow(const SRowForm& form, long rowBytes, char* row, std::vector<char>& packed) {
  if (!form.packed) {
    if (row == nullptr) return GetPicDiscard(form.storedBytes);
    GetPicData(row, form.storedBytes);
    return !gPlayback.broken;
  }
  // A packed row starts with its byte count, in one byte for short rows and in two for those above
  // kByteCountRowsUpTo. It is read before the test for a null row, because skipping the row needs
  // it too.
  const long count = rowBytes > kByteCountRowsUpTo ? static_cast<uint16_t>(GetPicWord()) : GetPicUByte();
  if (row == nullptr) return GetPicDiscard(count);
  if (gPlayback.base != nullptr && count > Remaining()) {
    gPlayback.broken = true;
    return false;
  }
  // The caller passes the same vector for all rows of an image, so its storage is reused from row
  // to row.
  packed.resize(static_cast<size_t>(count));
  GetPicData(packed.data(), count);
  if (gPlayback.broken) return false;
  const char* from = packed.data();
  char* to = row;
  // The unpackers get the end of the packed bytes and the number of bytes wanted, so both the
  // input and the output are bounded. Their result decides whether the row counts as good.
  return form.words ? UnpackWords(&from, from + count, &to, form.storedBytes)
                    : UnpackBits(&from, from + count, &to, form.storedBytes);
}

// Builds the flag word of a PixelMap whose pixels are reached by pointer: the depth itself, plus
// how direct pixels are laid out and whether a gray table goes with them. Pack types matter only
// for direct pixels, since indexed ones are stored in one way.
unsigned long FlagsFor(long depth, bool pixMap, const SPixMapRest& rest, bool hasTable) {
  unsigned long flags = static_cast<unsigned long>(depth) | kPixMapPointerStorage;
  if (pixMap && DirectPixels(rest)) {
    if (rest.packType == 2) flags |= kPixMapNoPadPixels;
    if (rest.packType == 4) flags |= kPixMapPerComponentRows;
  }
  if (hasTable) flags |= kPixMapIndexedGray;
  return flags;
}

// Converts a pattern's pixels in place to 4-bit gray (2-bit stays 2-bit; 1-bit is left alone).
void ConvertPixPat(PixelMap* pattern) {
  const long depth = PixelMapDepth(pattern);
  if (depth == 1) return;
  const auto* table = static_cast<const unsigned char*>(pattern->grayTable);
  auto* bits = static_cast<char*>(GetPixelMapBits(pattern));
  const long rows = pattern->bounds.bottom - pattern->bounds.top;
  const long rowBytes = pattern->rowBytes;
  void (*convert)(char*, const unsigned char*, long) = nullptr;
  long newDepth = 4;
  switch (depth) {
    case 2:
      newDepth = 2;
      if (table != nullptr) convert = ConvertIndex2;
      break;
    case 4:
      if (table != nullptr) convert = ConvertIndex4;
      break;
    case 8:
      // An 8-bit pattern without a table has no grays to convert to, so it keeps its depth, rows
      // and flags.
      if (table == nullptr) return;
      convert = ConvertIndex8to4;
      break;
    case 16:
      convert = ConvertDirect16to4;
      break;
    default:
      convert = (pattern->pixMapFlags & kPixMapNoPadPixels)        ? ConvertDirectNoPad32to4
                : (pattern->pixMapFlags & kPixMapPerComponentRows) ? ConvertDirectComp32to4
                                                                   : ConvertDirect32to4;
      break;
  }
  // For the 8-pixel patterns built here, 8 bytes at depth 8, 16 at depth 16 and 32 at depth 32 all
  // shrink to 4.
  const long newRowBytes = rowBytes * newDepth / depth;
  // Works downwards so that a shrunken row lands on bytes already converted: with 8 bytes becoming
  // 4, row 1 moves from byte 8 to byte 4. Source and target may overlap, hence memmove.
  for (long y = 0; y < rows; ++y) {
    char* row = bits + y * rowBytes;
    if (convert != nullptr) convert(row, table, rowBytes);
    if (newRowBytes != rowBytes) std::memmove(bits + y * newRowBytes, row, static_cast<size_t>(newRowBytes));
  }
  pattern->rowBytes = static_cast<int16_t>(newRowBytes);
  // The layout and table flags described the old pixels and would mislead later users of the
  // pattern, so they go together with the old depth.
  pattern->pixMapFlags = (pattern->pixMapFlags & ~(kPixMapDepthMask | kPixMapNoPadPixels |
                                                   kPixMapPerComponentRows | kPixMapIndexedGray)) |
                         static_cast<unsigned long>(newDepth);
}

// A port whose flags mark its pixels as belonging to a device takes its depth from the screen;
// otherwise its own pixel map decides.
long PortDepth(GrafPort* port) {
  if (port->portBits.pixMapFlags & kPixMapDeviceKindBits) return PixelMapDepth(&gfxGlobals.screenBits);
  return PixelMapDepth(&port->portBits);
}

// A pixel pattern after its kind word; null (nothing more read for an unknown kind) when it cannot be
// made. Kind 1: the 1-bit approximation, u32 0, the pixel-map record, the colour table, the rows.
// Kind 2: the 1-bit pattern and red, green, blue.
PatternHandle GetPicPixPat(long kind) {
  if (kind == 2) {
    char rows[8];
    GetPicData(rows, 8);
    const long r = static_cast<uint16_t>(GetPicWord());
    const long g = static_cast<uint16_t>(GetPicWord());
    const long b = static_cast<uint16_t>(GetPicWord());
    // Tested before the pattern is made, since zeros from a failed read would otherwise pass for a
    // real pattern and colour.
    if (gPlayback.broken) return nullptr;
    const long depth = PortDepth(GetCurrentPort());
    return MakeSimpleGrayPattern(rows, RGBtoGray(r, g, b, depth, depth), 0);
  }
  if (kind != 1) return nullptr;
  GetPicDiscard(8 + 4);
  // The top two bits of the row word are flags and not part of the length.
  const long rowBytes = GetPicWord() & 0x3FFF;
  const Rect bounds = GetPicRect();
  const SPixMapRest rest = GetPixMapRest();
  if (gPlayback.broken || !PixelSizeSupported(rest)) return nullptr;
  const long width = long{bounds.right} - bounds.left;
  const long height = long{bounds.bottom} - bounds.top;
  // Patterns are 8 x 8 pixels in rows of one byte per bit of depth everywhere in graphics (and the
  // sampler divides by the bounds): other shapes are refused.
  if (width != kPicturePatternSide || height != kPicturePatternSide || rowBytes != rest.pixelSize)
    return nullptr;
  uint8_t* table = nullptr;
  // Only indexed pixels have a table in the stream. Asking for one with direct pixels would
  // consume row data.
  if (!DirectPixels(rest) && !GetPicGrayTable(rest.pixelSize, &table)) return nullptr;
  SRowForm form;
  if (!RowForm(rowBytes, true, rest, false, &form)) {
    DisposPtr(reinterpret_cast<Ptr>(table));
    return nullptr;
  }
  const long headerSize = static_cast<long>(sizeof(PixelMap));
  // Header and pixels share one block, with the pixels directly behind the header.
  Handle h = NewHandleClear(static_cast<Size>(headerSize + rowBytes * height));
  if (h == nullptr) {
    DisposPtr(reinterpret_cast<Ptr>(table));
    return nullptr;
  }
  auto pattern = reinterpret_cast<PatternHandle>(h);
  PixelMap* map = *pattern;
  // Holds an offset from the start of the block and not an address, so it stays right when the
  // handle moves. The storage flag set below has to agree with it.
  map->baseAddr = reinterpret_cast<void*>(headerSize);
  map->rowBytes = static_cast<int16_t>(rowBytes);
  map->bounds = bounds;
  map->pixMapFlags =
      (FlagsFor(rest.pixelSize, true, rest, false) & ~kPixMapStorageMask) | kPixMapOffsetStorage;
  // Turns the 16.16 resolutions into whole numbers, rounding halves up: 72.5 becomes 73. Point
  // lists vertical first, so vRes precedes hRes.
  map->deviceRes = Point{static_cast<int16_t>((rest.vRes + 0x8000) >> 16),
                         static_cast<int16_t>((rest.hRes + 0x8000) >> 16)};
  // Lent to the pattern for the conversion only; this function frees the table afterwards and
  // clears the field.
  map->grayTable = table;
  std::vector<char> packed;
  bool sound = true;
  for (long y = 0; y < height && sound; ++y)
    sound = GetPicRow(form, rowBytes, *h + headerSize + y * rowBytes, packed);
  // Has to run while the table still exists, because the converters look their grays up in it.
  if (sound) ConvertPixPat(*pattern);
  DisposPtr(reinterpret_cast<Ptr>(table));
  (*pattern)->grayTable = nullptr;
  if (!sound) {
    DisposHandle(h);
    return nullptr;
  }
  return pattern;
}

void ReplacePattern(PatternHandle* slot, PatternHandle pattern) {
  // Null means that no pattern could be made, and the old one stays in use. Otherwise the slot
  // takes ownership of the new pattern and the old one is given up.
  if (pattern == nullptr) return;
  DisposePattern(*slot);
  *slot = pattern;
}

void RecomputeClip(PicPlay* play, GrafPort* port) {
  // Before the first clip opcode there is nothing to map, so the port keeps the empty clip that
  // DrawPicture gave it.
  if (play->pictureClip == nullptr) return;
  RgnHandle mapped = NewRgn();
  if (mapped == nullptr) return;
  // A copy is mapped so that pictureClip stays in picture coordinates. The origin opcode moves the
  // frame later, and the clip must then be mapped anew from the unchanged original.
  CopyRgn(play->pictureClip, mapped);
  MapRgn(mapped, &play->frame, &play->destination);
  // Intersecting with the caller's clip keeps a picture from drawing outside the area the caller
  // allowed, whatever clip it carries.
  SectRgn(mapped, play->callerClip, port->clipRgn);
  DisposeRgn(mapped);
}

void CallHook(PicHookProc hook, long opcode, PicPlay* play, GrafPort* port) {
  if (hook != nullptr) hook(opcode, play, port);
}

// ---- state opcodes ----------------------------------------------------------------------------

bool StateOpcode(long op, PicPlay* play, GrafPort* port) {
  switch (op) {
    case kPicClip: {
      RgnHandle rgn = reinterpret_cast<RgnHandle>(GetPicHandle(true));
      if (rgn == nullptr) return false;
      // The old region is freed only once its replacement has been read and checked. PicPlay owns
      // the new one until the next clip or the end of playback.
      if (play->pictureClip != nullptr) DisposeRgn(play->pictureClip);
      play->pictureClip = rgn;
      RecomputeClip(play, port);
      return true;
    }
    case kPicBackPattern:
    case kPicPenPattern:
    case kPicFillPattern: {
      char rows[8];
      GetPicData(rows, 8);
      if (gPlayback.broken) return false;
      // A colour opcode read earlier leaves its gray pending, and the next 8-byte pattern is drawn
      // in it. A pending pen gray of zero selects the plain pattern.
      PatternHandle pattern = play->pendingPenGray != 0
                                  ? MakeSimpleGrayPattern(rows, play->pendingPenGray, play->pendingBackGray)
                                  : MakeSimplePattern(rows);
      // Pending grays serve one pattern only; without this reset, later patterns would take on the
      // same colour.
      play->pendingPenGray = play->pendingBackGray = 0;
      // Pen and fill patterns share the port's foreground slot, so the later of the two wins.
      ReplacePattern(op == kPicBackPattern ? &port->bgPat : &port->fgPat, pattern);
      return true;
    }
    case kPicTextFont:
      play->classicStyle.family = SearchFont(GetPicWord(), nullptr);
      return true;
    case kPicTextFace:
      play->classicStyle.face = GetPicUByte();
      return true;
    case kPicTextMode:
      play->textOptions.mode = play->classicOptions.mode = GetPicWord();
      return true;
    case kPicSpaceExtra:
      play->spaceExtra = GetPicLong();
      return true;
    case kPicPenSize: {
      // Pen sizes are scaled when they are read. The port then holds destination units, and
      // drawing code needs no further scaling.
      Point size = GetPicPoint();
      ScalePt(&size, &play->frame, &play->destination);
      port->pnSize = size;
      return true;
    }
    case kPicPenMode:
      port->pnMode = static_cast<int16_t>(GetPicWord());
      return true;
    case kPicOvalSize: {
      Point size = GetPicPoint();
      ScalePt(&size, &play->frame, &play->destination);
      play->ovalSize = size;
      return true;
    }
    case kPicOrigin: {
      // Horizontal comes first here, so GetPicPoint would swap the two.
      const long dh = GetPicWord();
      const long dv = GetPicWord();
      // Moving the frame changes the mapping of all later coordinates. After a dh of 10 on a frame
      // starting at 0, picture x 10 lands on the left edge of the destination, where 0 was before.
      // The clip depends on the same mapping and is therefore recomputed.
      OffsetRect(&play->frame, dh, dv);
      port->patOrigin.v = static_cast<int16_t>(port->patOrigin.v + dv);
      port->patOrigin.h = static_cast<int16_t>(port->patOrigin.h + dh);
      RecomputeClip(play, port);
      return true;
    }
    case kPicTextSize:
      play->classicStyle.size = static_cast<Fixed>(GetPicWord() * kFixedOne);
      return true;
    case 0x0E:
    case 0x0F:
      GetPicLong();
      return true;
    case kPicTextRatio: {
      const Point numerator = GetPicPoint();
      const Point denominator = GetPicPoint();
      // A zero denominator has no ratio, and the divisions below must not see it, so playback ends
      // here.
      if (denominator.h == 0 || denominator.v == 0) return false;
      // The ratio multiplies the picture's own scale and not the previous text scale, so repeated
      // ratios do not add up. With 3 over 2 and an hScale of 2.0 the text scale is 3.0.
      play->textHScale = FixedMultiply(play->hScale, FixedDivide(numerator.h, denominator.h));
      play->textVScale = FixedMultiply(play->vScale, FixedDivide(numerator.v, denominator.v));
      return true;
    }
    case kPicVersion: {
      // Version 1 is a single byte; other versions take a second one. The stored word makes
      // ReadOpcode switch to 16-bit opcodes, and a word other than kPicVersion2 ends playback.
      const long first = GetPicUByte();
      if (first == 1) return true;
      const long word = first << 8 | GetPicUByte();
      play->version = word;
      return word == kPicVersion2;
    }
    case kPicBackPixelPattern:
    case kPicPenPixelPattern:
    case kPicFillPixelPattern: {
      // A pattern that cannot be made leaves the old one in place and playback goes on. If the
      // cause was a short read, ParsePicCodes sees the broken flag and stops.
      PatternHandle pattern = GetPicPixPat(GetPicWord());
      ReplacePattern(op == kPicBackPixelPattern ? &port->bgPat : &port->fgPat, pattern);
      return true;
    }
    case 0x15:
    case 0x16:
      GetPicWord();
      return true;
    // Sets a solid gray at once and also remembers it for the next 8-byte pattern. Only 0x1B is
    // for the background; the other three go to the foreground.
    case 0x1A:
    case 0x1B:
    case 0x1D:
    case 0x1F: {
      const long r = static_cast<uint16_t>(GetPicWord());
      const long g = static_cast<uint16_t>(GetPicWord());
      const long b = static_cast<uint16_t>(GetPicWord());
      const long depth = PortDepth(port);
      const unsigned long gray = RGBtoGray(r, g, b, depth, depth);
      PatternHandle pattern = GetStdGrayPattern(r, g, b);
      // Without a pattern the colour has no effect at all: neither the port nor the pending gray
      // changes.
      if (pattern == nullptr) return true;
      if (op == 0x1B) {
        play->pendingBackGray = gray;
        ReplacePattern(&port->bgPat, pattern);
      } else {
        play->pendingPenGray = gray;
        ReplacePattern(&port->fgPat, pattern);
      }
      return true;
    }
    default:
      return true;
  }
}

// ---- text -------------------------------------------------------------------------------------

void GetPicTextOptions(TextOptions* options) {
  options->justification = GetPicLong();
  options->flush = GetPicLong();
  options->width = GetPicLong();
  options->spare = GetPicLong();
  options->mode = GetPicLong();
  options->measuredWidth = static_cast<uint32_t>(GetPicLong());
  // A seventh long that is read but not kept. The scanner is set to null because it does not come
  // from the stream.
  GetPicLong();
  options->scanner = nullptr;
}

void GetPicStyleWords(StyleRecord* style) {
  // Seven longs follow the family word, 32 bytes per style together with it. Two of them are
  // dropped, and colorKey and pattern get fixed values.
  style->size = GetPicLong();
  style->face = GetPicLong();
  GetPicLong();
  style->colorKey = 0;
  style->extra1 = GetPicLong();
  style->extra2 = GetPicLong();
  style->extra3 = GetPicLong();
  GetPicLong();
  style->pattern = nullptr;
}

// A family word: 0x800000 waits for its data; other words with bit 23 name nothing drawable.
using EFamily = EPicFamily;
EFamily GetPicFamily(StyleRecord* style) {
  const long word = GetPicLong();
  // This word has bit 23 set itself, so it must be tested before the general bit test, which would
  // turn it into a family that draws nothing.
  if (word == kPicFamilyAsData) {
    style->family = NILREF;
    return EFamily::kAwaitsData;
  }
  if (word & kFamilyDataBit) {
    style->family = NILREF;
    return EFamily::kNothing;
  }
  style->family = SearchFont(word, nullptr);
  return EFamily::kResolved;
}

// Forgets one text: its characters, runs and run styles. The single style, the text options and
// the flags stay, since later texts may build on them.
void TextCleanup(PicPlay* play) {
  play->textChars.clear();
  play->runStyles.clear();
  play->runFamilies.clear();
  play->runStyleIndex.clear();
  play->runLengths.clear();
  play->textPending = false;
}

void DrawPicText(PicPlay* play) {
  const long count = static_cast<long>(play->textChars.size());
  if (count == 0) return;
  std::vector<StyleRecord*> styles;
  const int16_t* runs = nullptr;
  if (play->textFlags & kTextFlagRuns) {
    if (play->runLengths.empty()) return;
    for (size_t k = 0; k < play->runLengths.size(); ++k) {
      // The index was checked against the number of styles when the runs were read, so it can be
      // used directly here.
      const long index = play->runStyleIndex[k];
      // A family whose data never came, or that names nothing, draws nothing.
      if (play->runFamilies[static_cast<size_t>(index)] != EPicFamily::kResolved) return;
      // Points into runStyles. The vector must not grow or be cleared before the text has been
      // drawn, and TextCleanup runs only afterwards.
      styles.push_back(&play->runStyles[static_cast<size_t>(index)]);
    }
    runs = play->runLengths.data();
  } else {
    if (play->styleFamily != EPicFamily::kResolved) return;
    styles.push_back(&play->style);
  }
  // A copy, because the width is scaled below and the stored options must stay in picture units
  // for the next text. A width of 100.0 in a frame 200 wide drawn 300 wide becomes 150.0.
  TextOptions options = play->textOptions;
  TextOptions* given = nullptr;
  if (play->textFlags & kTextFlagOptions) {
    if (options.width != 0)
      options.width =
          FixedMultiply(options.width, FixedDivide(long{play->destination.right} - play->destination.left,
                                                   long{play->frame.right} - play->frame.left));
    given = &options;
  }
  long h = NewText(play->textChars.data(), count, styles.data(), runs, &play->textOrigin, given);
  if (h == 0) return;
  // Frees the text on the way out even if drawing throws.
  struct TText {
    long h;
    ~TText() { DisposeText(h); }
  } text{h};
  CallDrawText(h, play->textHScale, play->textVScale);
}

void MapFPointInPlay(FPoint* p, const PicPlay* play) {
  MapFPoint(p, &play->frame, &play->destination);
}

// 0x81A0 to 0x81A4; false ends playback.
bool OwnTextOpcode(long op, PicPlay* play, PicHookProc hook, GrafPort* port) {
  const int64_t length = static_cast<uint32_t>(GetPicLong());
  // Checked before the opcode is looked at, so the handlers below may compare their counts with a
  // length that the picture really holds.
  if (gPlayback.broken || (gPlayback.base != nullptr && length > Remaining())) return false;
  switch (op) {
    case kPicTextOptions:
      if (length != kTextOptionsLength) return false;
      GetPicTextOptions(&play->textOptions);
      // The measured width stored in the picture is discarded.
      play->textOptions.measuredWidth = 0;
      // Widths and fractions that no drawing can have are bad data.
      return !gPlayback.broken && FixedInRange(play->textOptions.width, 0, kMaxCoordinate) &&
             FixedInRange(play->textOptions.justification, 0, 1) &&
             FixedInRange(play->textOptions.flush, 0, 1);
    case kPicTextStyle: {
      if (length != kTextStyleLength) return false;
      play->styleFamily = GetPicFamily(&play->style);
      GetPicStyleWords(&play->style);
      return !gPlayback.broken;
    }
    case kPicTextRuns: {
      const long runs = GetPicUByte();
      const long styles = GetPicUByte();
      // Two count bytes, 4 bytes per run and 32 per style: 3 runs and 2 styles need 78. Comparing
      // first means that the loops below read exactly the announced data.
      if (length != 32 * styles + 4 * runs + 2) return false;
      // Clears what is left of an earlier text, so the new runs and styles start from empty lists.
      TextCleanup(play);
      for (long k = 0; k < runs; ++k) {
        const long word = GetPicLong();
        // The style index is in the high half and the run length in the low 15 bits: 0x00010005 is
        // 5 characters in style 1. Masking keeps lengths from being negative, which the sum over
        // the runs depends on.
        const long index = (word >> 16) & 0xFFFF;
        if (index >= styles) return false;
        play->runStyleIndex.push_back(index);
        play->runLengths.push_back(static_cast<int16_t>(word & 0x7FFF));
      }
      play->runStyles.resize(static_cast<size_t>(styles));
      for (long k = 0; k < styles; ++k) {
        StyleRecord* style = &play->runStyles[static_cast<size_t>(k)];
        play->runFamilies.push_back(GetPicFamily(style));
        GetPicStyleWords(style);
      }
      return !gPlayback.broken;
    }
    case kPicTextChars: {
      const long count = static_cast<uint16_t>(GetPicWord());
      FPoint origin;
      origin.x = GetPicLong();
      origin.y = GetPicLong();
      const long flags = GetPicUByte();
      const long bytes = static_cast<uint16_t>(GetPicWord());
      // The 13 bytes are the count (2), the origin (8), the flags (1) and the byte length (2). Ten
      // characters thus need 20 bytes and a length of 33.
      if (length != bytes + 13 || bytes != 2 * count) return false;
      play->textChars.resize(static_cast<size_t>(count));
      for (long k = 0; k < count; ++k)
        play->textChars[static_cast<size_t>(k)] = static_cast<UniChar>(GetPicWord());
      if (gPlayback.broken) return false;
      MapFPointInPlay(&origin, play);
      // Checked after the mapping, because scaling can carry a modest stored position far outside
      // the range that coordinates can have.
      if (!FixedInRange(origin.x, -kMaxCoordinate, kMaxCoordinate) ||
          !FixedInRange(origin.y, -kMaxCoordinate, kMaxCoordinate))
        return false;
      play->textOrigin = origin;
      play->textFlags = flags;
      // Runs cover at most the characters given.
      if (flags & kTextFlagRuns) {
        long covered = 0;
        for (int16_t run : play->runLengths)
          covered += run;
        if (covered > count || play->runLengths.empty()) return false;
      }
      // Some families arrive in a following opcode. The text is kept and drawn there, because
      // drawing it now would find styles without a family.
      if (flags & kTextFlagFamilies) {
        play->textPending = true;
        return true;
      }
      if (hook != nullptr)
        hook(op, play, port);
      else
        DrawPicText(play);
      TextCleanup(play);
      return true;
    }
    case kPicTextFamilies: {
      const long count = static_cast<uint16_t>(GetPicWord());
      // Counts the bytes consumed: 2 for the count, then 2 plus the blob length for each blob. It
      // has to end exactly at length, or the record is refused.
      int64_t used = 2;
      // Each blob becomes an ink word that this playback owns, given in order to the styles whose
      // family came as data.
      std::vector<size_t> waiting;
      if (play->textFlags & kTextFlagRuns) {
        for (size_t k = 0; k < play->runStyles.size(); ++k) {
          if (play->runFamilies[k] == EPicFamily::kAwaitsData) waiting.push_back(k);
        }
      }
      bool single = !(play->textFlags & kTextFlagRuns);
      for (long k = 0; k < count; ++k) {
        const long blobLength = static_cast<uint16_t>(GetPicWord());
        used += 2 + blobLength;
        // All three tests come before the allocation, so a bad blob length cannot ask for more
        // memory than the picture has bytes.
        if (used > length || gPlayback.broken || blobLength > Remaining()) return false;
        RefVar ink(AllocateBinary(RefVar(Intern("inkWord")), blobLength));
        GetPicData(BinaryData(ink.Get()), blobLength);
        // With a single style only the first blob is used; further ones are read to keep the
        // cursor right and then dropped.
        if (single && k == 0 && play->styleFamily == EPicFamily::kAwaitsData) {
          play->style.family = ink;
          play->styleFamily = EPicFamily::kResolved;
        } else if (!single && static_cast<size_t>(k) < waiting.size()) {
          const size_t index = waiting[static_cast<size_t>(k)];
          play->runStyles[index].family = ink;
          play->runFamilies[index] = EPicFamily::kResolved;
        }
      }
      if (used != length || gPlayback.broken) return false;
      // Draws only if characters are waiting. Blobs without a waiting text are still read and
      // checked.
      if (play->textPending) {
        if (hook != nullptr)
          hook(op, play, port);
        else
          DrawPicText(play);
      }
      TextCleanup(play);
      // The single style waits for data again at its next text.
      if (single && play->styleFamily == EPicFamily::kResolved && IsInkWord(play->style.family.Get())) {
        play->style.family = NILREF;
        play->styleFamily = EPicFamily::kAwaitsData;
      }
      return true;
    }
    default:
      return GetPicDiscard(length);
  }
}

// Text in the older byte form. The location is absolute, or moved from the previous one by
// unsigned bytes horizontally, vertically or both. It stays in picture coordinates, so that the
// next relative move starts from the right place.
bool ClassicText(long op, PicPlay* play, PicHookProc hook, GrafPort* port) {
  switch (op) {
    case kPicText:
      play->textLocation = GetPicPoint();
      break;
    case 0x29:
      play->textLocation.h = static_cast<int16_t>(play->textLocation.h + GetPicUByte());
      break;
    case 0x2A:
      play->textLocation.v = static_cast<int16_t>(play->textLocation.v + GetPicUByte());
      break;
    default:
      play->textLocation.h = static_cast<int16_t>(play->textLocation.h + GetPicUByte());
      play->textLocation.v = static_cast<int16_t>(play->textLocation.v + GetPicUByte());
      break;
  }
  const long count = GetPicUByte();
  // An empty string still moves the location, which the next relative text needs.
  if (count == 0) return !gPlayback.broken;
  // The count is one byte, at most 255, which leaves room for the closing zero.
  char bytes[256];
  GetPicData(bytes, count);
  bytes[count] = 0;
  if (gPlayback.broken) return false;
  UniChar chars[256];
  ConvertToUnicode(bytes, chars, kClassicEncoding, count);
  long length = 0;
  // Converted characters are counted up to the first zero, so the length handed on may be smaller
  // than the byte count.
  while (length < count && chars[length] != 0)
    ++length;
  // Mapped in 16.16 so that a scaled position keeps its fraction; the hook gets the whole-number
  // version from MapPt instead.
  FPoint origin{play->textLocation.h * kFixedOne, play->textLocation.v * kFixedOne};
  MapFPointInPlay(&origin, play);
  if (hook != nullptr) {
    // Points at a buffer on the stack, so a hook may use it only during the call. It is cleared
    // right after.
    play->hookText = bytes;
    play->hookPoint = play->textLocation;
    MapPt(&play->hookPoint, &play->frame, &play->destination);
    hook(op, play, port);
    play->hookText = nullptr;
    return true;
  }
  if (length == 0) return true;
  StyleRecord* styles[1] = {&play->classicStyle};
  long h = NewText(chars, length, styles, nullptr, &origin, &play->classicOptions);
  // Text that cannot be made is passed over and playback goes on, since its data has been read in
  // full.
  if (h == 0) return true;
  CallDrawText(h, play->textHScale, play->textVScale);
  DisposeText(h);
  return true;
}

// ---- bits -------------------------------------------------------------------------------------

struct TPlayBuffers {
  // Owns what GetPicBits allocates, so its many early returns need no cleanup of their own. Null
  // members were not allocated and are skipped.
  uint8_t* table = nullptr;
  RgnHandle mask = nullptr;
  Ptr rows = nullptr;
  ~TPlayBuffers() {
    if (table != nullptr) DisposPtr(reinterpret_cast<Ptr>(table));
    if (mask != nullptr) DisposeRgn(mask);
    if (rows != nullptr) DisposPtr(rows);
  }
};

bool GetPicBits(long op, PicPlay* play, PicHookProc hook, GrafPort* port) {
  // The remaining opcodes of the 0x90 group are reserved. Their data begins with a 16-bit length
  // and is skipped.
  if (op != kPicBits && op != kPicBitsRgn && op != kPicPackBits && op != kPicPackBitsRgn &&
      op != kPicDirectBits && op != kPicDirectBitsRgn)
    return GetPicResvOpcode(2, true);
  // The direct forms begin with four more bytes, which are not used here.
  if (op == kPicDirectBits || op == kPicDirectBitsRgn) GetPicDiscard(4);
  TPlayBuffers buffers;
  const long rowWord = static_cast<uint16_t>(GetPicWord());
  const bool pixMap = (rowWord & kPixelMapFlag) != 0;
  const long rowBytes = rowWord & 0x3FFF;
  const Rect bounds = GetPicRect();
  SPixMapRest rest{};
  // A plain bitmap has no pixel-map record, so it keeps these defaults: one bit per pixel and
  // indexed.
  rest.pixelSize = 1;
  long depth = 1;
  if (pixMap) {
    rest = GetPixMapRest();
    if (gPlayback.broken || !PixelSizeSupported(rest)) return false;
    depth = rest.pixelSize;
    if (!DirectPixels(rest) && !GetPicGrayTable(depth, &buffers.table)) return false;
  }
  const bool unpackedOpcode = op == kPicBits || op == kPicBitsRgn;
  SRowForm form;
  if (!RowForm(rowBytes, pixMap, rest, unpackedOpcode, &form)) return false;
  const long width = long{bounds.right} - bounds.left;
  const long height = long{bounds.bottom} - bounds.top;
  // The row must be long enough for the width: 100 pixels of depth 4 are 400 bits and need at
  // least 50 bytes. Without this test, drawing could read past a row.
  if (width <= 0 || height <= 0 || rowBytes * 8 < width * depth) return false;
  Rect source = GetPicRect();
  Rect destination = GetPicRect();
  const long mode = GetPicWord();
  if (op == kPicBitsRgn || op == kPicPackBitsRgn || op == kPicDirectBitsRgn) {
    buffers.mask = reinterpret_cast<RgnHandle>(GetPicHandle(true));
    if (buffers.mask == nullptr) return false;
    MapRgn(buffers.mask, &play->frame, &play->destination);
  }
  if (gPlayback.broken) return false;
  // The source must lie inside the stored pixels.
  if (source.top < bounds.top || source.left < bounds.left || source.bottom > bounds.bottom ||
      source.right > bounds.right || source.bottom <= source.top || source.right <= source.left)
    return false;
  MapRect(&destination, &play->frame, &play->destination);
  const long dstHeight = long{destination.bottom} - destination.top;
  // Zero would be a divisor below. A height that is zero after mapping ends playback.
  if (dstHeight == 0) return false;
  Rect visible{};
  const Rect visBox = port->visRgn != nullptr ? (*port->visRgn)->rgnBBox : Rect{};
  const Rect clipBox = port->clipRgn != nullptr ? (*port->clipRgn)->rgnBBox : Rect{};
  // Only the part of the destination inside the boxes of the visible and clip regions can show, so
  // only the source rows behind it need memory.
  const bool seen = RSect(&visible, 3, &destination, &visBox, &clipBox);
  const long srcHeight = long{source.bottom} - source.top;
  long first = source.top;
  long end = source.top;
  if (seen && dstHeight > 0) {
    // Maps the visible edges back to source rows, with rounding. For a source of 0 to 100 drawn at
    // 0 to 200 with 50 to 150 visible, first is 5100 / 200 = 25 and end is 100 - 25 = 75, so 50
    // rows are kept.
    first = source.top + ((long{visible.top} - destination.top) * srcHeight + dstHeight / 2) / dstHeight;
    end =
        source.bottom - ((long{destination.bottom} - visible.bottom) * srcHeight + dstHeight / 2) / dstHeight;
    // Rounding must not lead outside the source or put end before first, because both become row
    // positions and a buffer size.
    first = std::clamp<long>(first, source.top, source.bottom);
    end = std::clamp<long>(end, first, source.bottom);
  }
  // Rounds rows up to a multiple of four bytes: 50 becomes 52. The largest possible rowBytes,
  // 0x3FFF, becomes 16384 and still fits the 16-bit field.
  const long paddedRowBytes = (rowBytes + 3) & ~3L;
  const long decoded = end - first;
  if (decoded > 0) {
    buffers.rows = NewPtrClear(static_cast<Size>(paddedRowBytes * decoded));
    if (buffers.rows == nullptr) OutOfMemory();
  }
  std::vector<char> packed;
  // Unwanted rows must be read too: the next opcode starts behind the last one, and packed rows
  // have no fixed length. They get a null row, which makes GetPicRow drop them.
  for (long y = bounds.top; y < bounds.bottom; ++y) {
    char* row = y >= first && y < end ? buffers.rows + (y - first) * paddedRowBytes : nullptr;
    if (!GetPicRow(form, rowBytes, row, packed)) return false;
  }
  // Nothing shows, but the data has been consumed, so playback carries on with the next opcode.
  if (decoded <= 0) return true;
  PixelMap map{};
  map.baseAddr = buffers.rows;
  map.rowBytes = static_cast<int16_t>(paddedRowBytes);
  // The map describes only the rows that were kept. Source and destination are cut to the same
  // rows below, or the image would be stretched or shifted.
  map.bounds = Rect{static_cast<int16_t>(first), bounds.left, static_cast<int16_t>(end), bounds.right};
  map.pixMapFlags = FlagsFor(depth, pixMap, rest, buffers.table != nullptr);
  map.deviceRes = Point{kDefaultDeviceRes, kDefaultDeviceRes};
  map.grayTable = buffers.table;
  source.top = static_cast<int16_t>(first);
  source.bottom = static_cast<int16_t>(end);
  destination.top = visible.top;
  destination.bottom = visible.bottom;
  if (hook != nullptr) {
    play->hookWord1 = mode;
    play->hookRect = destination;
    // The map and the mask live only until this function returns, so the hook must not keep them.
    // Both fields are cleared after the call.
    play->hookBits = &map;
    play->hookHandle = reinterpret_cast<Handle>(buffers.mask);
    hook(op, play, port);
    play->hookBits = nullptr;
    play->hookHandle = nullptr;
  } else {
    CallBits(&map, &source, &destination, mode, buffers.mask);
  }
  return true;
}

// ---- shapes, lines, comments, curves, paths ---------------------------------------------------

bool Shape(long op, PicPlay* play, PicHookProc hook, GrafPort* port) {
  // The low nibble holds the verb (0 to 4), with 8 added when the previous shape is used again;
  // the high nibble picks the kind of shape.
  const long low = op & 0x0F;
  const long group = op & 0xF0;
  const long verb = op & 7;
  if (group == kPicPoly || group == kPicRgn) {
    if (low > 4 && (low < 8 || low > 12)) return GetPicResvOpcode(2, true);
    Handle record = GetPicHandle(group == kPicRgn);
    if (record == nullptr) return false;
    if (group == kPicPoly)
      MapPoly(reinterpret_cast<Polygon**>(record), &play->frame, &play->destination);
    else
      MapRgn(reinterpret_cast<RgnHandle>(record), &play->frame, &play->destination);
    if (hook != nullptr) {
      // The hook sees the record already mapped to the destination. The player keeps ownership and
      // frees it below in either case.
      play->hookHandle = record;
      hook(op, play, port);
      play->hookHandle = nullptr;
    } else if (group == kPicPoly) {
      CallPoly(static_cast<uint8_t>(verb), reinterpret_cast<Polygon**>(record));
    } else {
      CallRgn(static_cast<uint8_t>(verb), reinterpret_cast<RgnHandle>(record));
    }
    DisposHandle(record);
    return true;
  }
  // Rects, rounded rects, ovals and arcs: the reserved forms carry 8 (12 for arcs) bytes or none.
  if (low > 4 && (low < 8 || low > 12)) {
    if (group == kPicArc) return GetPicDiscard(low < 8 ? 12 : 8);
    return GetPicDiscard(low < 8 ? 8 : 0);
  }
  // One rectangle is shared by rects, rounded rects, ovals and arcs, so an oval can reuse the one
  // a rect left behind. It stays in picture coordinates.
  if (!(low & kPicSameShape)) play->lastRect = GetPicRect();
  long startAngle = 0;
  long arcAngle = 0;
  // Arcs bring their angles even when they reuse the rectangle.
  if (group == kPicArc) {
    startAngle = GetPicWord();
    arcAngle = GetPicWord();
  }
  if (gPlayback.broken) return false;
  // A copy is mapped. Mapping lastRect itself would scale it again each time it is reused.
  Rect rect = play->lastRect;
  MapRect(&rect, &play->frame, &play->destination);
  if (hook != nullptr) {
    play->hookRect = rect;
    play->hookWord1 = startAngle;
    play->hookWord2 = arcAngle;
    hook(op, play, port);
    return true;
  }
  switch (group) {
    case kPicRect:
      CallRect(static_cast<uint8_t>(verb), &rect);
      break;
    case kPicRRect:
      // The oval size was scaled when its opcode was read, so it is passed on as it is.
      CallRRect(static_cast<uint8_t>(verb), &rect, play->ovalSize.h, play->ovalSize.v);
      break;
    case kPicOval:
      CallOval(static_cast<uint8_t>(verb), &rect);
      break;
    default:
      CallArc(static_cast<uint8_t>(verb), &rect, startAngle, arcAngle);
      break;
  }
  return true;
}

bool LineOpcode(long op, PicPlay* play, PicHookProc hook, GrafPort* port) {
  Point start = op == kPicLineFromEnd || op == kPicShortLineFromEnd ? play->lastLineEnd : GetPicPoint();
  Point end;
  if (op == kPicShortLine || op == kPicShortLineFromEnd) {
    // Signed bytes, horizontal first. From v 100, h 50 the bytes 05 FE lead to v 98, h 55.
    const long dh = GetPicSByte();
    const long dv = GetPicSByte();
    end = Point{static_cast<int16_t>(start.v + dv), static_cast<int16_t>(start.h + dh)};
  } else {
    end = GetPicPoint();
  }
  if (gPlayback.broken) return false;
  // Kept before the mapping below, because a following line that starts at this end must begin in
  // picture coordinates.
  play->lastLineEnd = end;
  MapPt(&start, &play->frame, &play->destination);
  MapPt(&end, &play->frame, &play->destination);
  // LineTo draws from the pen location, so the start is placed there first. A hook finds the start
  // in the port and the end in hookPoint.
  port->pnLoc = start;
  if (hook != nullptr) {
    play->hookPoint = end;
    hook(op, play, port);
    return true;
  }
  LineTo(end.h, end.v);
  return true;
}

bool Comment(long op, PicPlay* play, PicHookProc hook, GrafPort* port) {
  const long kind = GetPicWord();
  play->hookWord1 = kind;
  // Called when only the kind has been read. Here the hook does not replace the normal handling:
  // PicComment still gets the comment afterwards.
  CallHook(hook, op, play, port);
  if (op == kPicShortComment) {
    if (gPlayback.broken) return false;
    PicComment(static_cast<short>(kind), 0, nullptr);
    return true;
  }
  const long size = static_cast<uint16_t>(GetPicWord());
  if (gPlayback.broken || size > Remaining()) return false;
  // At least one byte is asked for, so that a long comment without data still has a real handle.
  Handle data = NewHandle(static_cast<Size>(std::max(size, 1L)));
  if (data == nullptr) return false;
  GetPicData(*data, size);
  if (!gPlayback.broken) PicComment(static_cast<short>(kind), static_cast<short>(size), data);
  // The data belongs to the player and is gone after the call; a comment procedure that wants to
  // keep it needs its own copy.
  DisposHandle(data);
  return !gPlayback.broken;
}

// The last curve stays in picture coordinates, for reuse by the forms without data. A hook
// therefore finds it unmapped in PicPlay, while drawing works on a mapped copy.
bool PlayCurve(PicPlay* play, long verb, bool same, long op, PicHookProc hook, GrafPort* port) {
  if (!same) {
    Fixed words[6];
    for (Fixed& word : words)
      word = GetPicLong();
    if (gPlayback.broken) return false;
    SetCurve(&play->lastCurve, FPoint{words[0], words[1]}, FPoint{words[2], words[3]},
             FPoint{words[4], words[5]});
  }
  if (hook != nullptr) {
    hook(op, play, port);
    return true;
  }
  curve mapped = play->lastCurve;
  MapCurve(&mapped, &play->frame, &play->destination);
  if (port->grafProcs != nullptr && port->grafProcs->curveProc != nullptr)
    port->grafProcs->curveProc(static_cast<uint8_t>(verb), &mapped);
  else
    StdCurve(static_cast<uint8_t>(verb), &mapped);
  return true;
}

bool PlayPaths(PicPlay* play, long verb, GrafPort* port) {
  const int64_t length = static_cast<uint32_t>(GetPicLong());
  // The length must be a nonzero multiple of four, because the record is turned into native 32-bit
  // words below.
  if (gPlayback.broken || length > Remaining() || length % 4 != 0 || length < 4) return false;
  Handle h = NewHandle(static_cast<Size>(length));
  if (h == nullptr) return false;
  GetPicData(*h, static_cast<long>(length));
  auto* words = reinterpret_cast<uint32_t*>(*h);
  for (int64_t k = 0; k < length / 4; ++k) {
    // Converts in place: the four bytes of a word are all read before the result is stored over
    // them.
    const auto* b = reinterpret_cast<const uint8_t*>(&words[k]);
    words[k] = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
  }
  auto outlines = reinterpret_cast<paths**>(h);
  // Checked only after the conversion, when the words have their real values, and before MapPaths,
  // which walks the record.
  const bool sound = !gPlayback.broken && PathsRecordSound(outlines);
  if (sound) {
    MapPaths(outlines, &play->frame, &play->destination);
    if (port->grafProcs != nullptr && port->grafProcs->pathsProc != nullptr)
      port->grafProcs->pathsProc(static_cast<uint8_t>(verb), outlines);
    else
      StdPaths(static_cast<uint8_t>(verb), outlines);
  }
  DisposHandle(h);
  return sound;
}

// The data length of a reserved opcode: 2 or 4 for a 16-bit or 32-bit length read first (negated),
// else the byte count.
long ReservedLength(long op) {
  // These carry two bytes per unit of the high byte: 0x0200 has 4 and 0x0C00 has 24.
  if (op >= 0x0101 && op <= 0x7FFF) return (op >> 8) * 2;
  // Negative results tell the caller to read a length of that many bytes first, so they cannot be
  // confused with plain byte counts.
  if ((op >= 0xD0 && op <= 0xFE) || op >= 0x8100) return -4;
  if ((op >= 0xB0 && op <= 0xCF) || op == 0x0100 || (op >= 0x8000 && op <= 0x80FF)) return 0;
  return -2;
}

long ReadOpcode(PicPlay* play) {
  if (play->version == 1) return GetPicUByte();
  // Wide opcodes start at even offsets, counted from the start of the record. If odd-sized data
  // ended at offset 37, the pad byte is skipped and the opcode is read at 38.
  if (gPlayback.base != nullptr ? (gPlayback.offset & 1) : false) GetPicUByte();
  return static_cast<uint16_t>(GetPicWord());
}

}  // namespace

// ---- the public face --------------------------------------------------------------------------

void StdGetPic(void* destination, long byteCount) {
  if (byteCount <= 0) return;
  auto* out = static_cast<uint8_t*>(destination);
  // A request is met in full or not at all. If too few bytes are left, the whole destination
  // becomes zero and the cursor stays where it is.
  if (gPlayback.base == nullptr || gPlayback.broken || byteCount > gPlayback.end - gPlayback.offset) {
    std::memset(out, 0, static_cast<size_t>(byteCount));
    gPlayback.broken = true;
    return;
  }
  std::memcpy(out, gPlayback.base + gPlayback.offset, static_cast<size_t>(byteCount));
  gPlayback.offset += byteCount;
}

PicHookProc LookupOpcodeEntry(long opcode, PicHookProc* table) {
  if (table == nullptr) return nullptr;
  // The table has 17 entries: 16 by the high nibble of a byte-sized opcode and a last one for the
  // wide opcodes. 0x31 uses entry 3 and 0x8088 entry 16.
  return table[opcode >= 0x100 ? 16 : (opcode >> 4) & 15];
}

bool ImpossibleToDraw(GrafPort* port) {
  // With no port the answer is false.
  if (port == nullptr) return false;
  return EmptyRgn(port->clipRgn) || port->pnMode == 23;
}

void PicComment(short kind, short dataSize, char** data) {
  GrafPort* port = GetCurrentPort();
  if (port->grafProcs != nullptr && port->grafProcs->commentProc != nullptr)
    port->grafProcs->commentProc(kind, dataSize, data);
  else
    StdComment(kind, dataSize, data);
}

void MapFPoint(FPoint* p, const Rect* from, const Rect* to) {
  const long fromWidth = long{from->right} - from->left;
  const long fromHeight = long{from->bottom} - from->top;
  // An empty side of from has no ratio; it counts as 1, so points are only shifted and there is no
  // division by zero. Mapping 0 to 100 onto 50 to 250 gives a ratio of 2 and takes 10.0 to 70.0.
  const Fixed h = fromWidth != 0 ? FixedDivide(long{to->right} - to->left, fromWidth) : kFixedOne;
  const Fixed v = fromHeight != 0 ? FixedDivide(long{to->bottom} - to->top, fromHeight) : kFixedOne;
  // Coordinates from pictures may be any value: the sums wrap like the 16.16 arithmetic elsewhere.
  auto map = [](Fixed value, long fromOrigin, Fixed ratio, long toOrigin) {
    // Computed unsigned because signed overflow is undefined in C++.
    const auto delta =
        static_cast<Fixed>(static_cast<uint32_t>(value) - static_cast<uint32_t>(fromOrigin * kFixedOne));
    return static_cast<Fixed>(static_cast<uint32_t>(FixedMultiply(delta, ratio)) +
                              static_cast<uint32_t>(toOrigin * kFixedOne));
  };
  p->x = map(p->x, from->left, h, to->left);
  p->y = map(p->y, from->top, v, to->top);
}

// Plays one opcode and returns 1 to go on or 0 to stop, be it at the end opcode, on bad data or on
// a failed read.
long ParsePicCodes(PicPlay* play, PicHookProc* table) {
  GrafPort* port = GetCurrentPort();
  const long op = ReadOpcode(play);
  if (gPlayback.broken) return 0;
  PicHookProc hook = LookupOpcodeEntry(op, table);
  if (op == kPicEnd) {
    CallHook(hook, kPicEnd, play, port);
    return 0;
  }
  bool go = true;
  if (op < 0x20) {
    // State opcodes call the hook twice, first with the negated opcode and then with the opcode
    // itself. The hook surrounds the change but does not replace it, unlike the hooks for most
    // drawing opcodes.
    CallHook(hook, -op, play, port);
    go = StateOpcode(op, play, port);
    CallHook(hook, op, play, port);
  } else if (op <= 0x23) {
    go = LineOpcode(op, play, hook, port);
  } else if (op >= 0x28 && op <= 0x2B) {
    go = ClassicText(op, play, hook, port);
  } else if (op >= 0x30 && op <= 0x8F) {
    go = Shape(op, play, hook, port);
  } else if (op >= 0x90 && op <= 0x9F) {
    go = GetPicBits(op, play, hook, port);
  } else if (op == kPicShortComment || op == kPicLongComment) {
    go = Comment(op, play, hook, port);
  } else if ((op >= kPicCurve && op <= kPicCurve + 4) ||
             (op >= kPicCurve + 8 && op <= kPicCurve + 12 && RomBugFixed()) ||
             (op >= 0x8088 && op <= 0x808C)) {
    go = PlayCurve(play, op & 7, (op & kPicSameShape) != 0, op, hook, port);
  } else if (op >= kPicPaths && op <= kPicPaths + 4) {
    go = PlayPaths(play, op & 7, port);
  } else if (op >= kPicTextOptions && op <= kPicTextFamilies) {
    go = OwnTextOpcode(op, play, hook, port);
  } else {
    // For this range a hook is told of the opcode before its data is skipped; other reserved
    // opcodes pass without a call.
    if (op >= 0xD0 && op <= 0xFE) CallHook(hook, op, play, port);
    const long length = ReservedLength(op);
    go = length < 0 ? GetPicResvOpcode(-length, true) : GetPicResvOpcode(length, false);
  }
  // The common check for short reads, so a handler may return true even if its last read failed.
  return go && !gPlayback.broken ? 1 : 0;
}

Ref DrawPicture(PicHandle picture, const Rect* destination, bool runHooks) {
  if (picture == nullptr) return NILREF;
  const int64_t size = static_cast<int64_t>(GetHandleSize(reinterpret_cast<Handle>(picture)));
  // Must come before PictureFrame, which reads the frame out of the record's header.
  if (size < kPictureHeaderSize) return NILREF;
  const Rect frame = PictureFrame(*picture);
  const long frameWidth = long{frame.right} - frame.left;
  const long frameHeight = long{frame.bottom} - frame.top;
  // Both sizes are divisors for the scales below.
  if (frameWidth == 0 || frameHeight == 0) return NILREF;
  // Scales are 16.16 ratios: a frame 200 wide drawn 300 wide gives 1.5.
  const Fixed hScale = FixedDivide(long{destination->right} - destination->left, frameWidth);
  const Fixed vScale = FixedDivide(long{destination->bottom} - destination->top, frameHeight);
  if (hScale < 0 || vScale < 0) return NILREF;
  GrafPort* port = GetCurrentPort();
  auto play = std::make_unique<PicPlay>();
  RefVar family(SearchFont(0, nullptr));
  // Text that comes before a font or size opcode is drawn with these defaults, family 0 at 12
  // points.
  MakeSimpleStyle(&play->style, family, 12 * kFixedOne, 0);
  MakeSimpleStyle(&play->classicStyle, family, 12 * kFixedOne, 0);
  play->frame = frame;
  play->destination = *destination;
  play->hScale = play->textHScale = hScale;
  play->vScale = play->textVScale = vScale;
  play->textOptions.mode = 1;
  play->table = runHooks ? gPictureHooks : nullptr;
  // The whole port is saved; playback starts with nothing visible until the clip opcode.
  const GrafPort saved = *port;
  RgnHandle playClip = NewRgn();
  if (playClip == nullptr) return NILREF;
  // Taken before the port gets its own clip. RecomputeClip intersects with it, and restoring the
  // saved port puts it back.
  play->callerClip = port->clipRgn;
  port->clipRgn = playClip;
  port->fgPat = GetStdPattern(kBlackPattern);
  port->bgPat = GetStdPattern(kWhitePattern);
  port->pnLoc = Point{0, 0};
  port->pnSize = Point{1, 1};
  port->pnMode = kPatternCopyMode;
  port->patOrigin = Point{0, 0};
  // Drawing procedures and hooks can start another picture while this one plays. The outer cursor
  // is kept so that its playback continues where it stopped.
  const SPlayback outer = gPlayback;
  // The picture stays put while it plays: drawing may allocate.
  const long lockState = GfxSafeLock(reinterpret_cast<Handle>(picture));
  // The first opcode follows the header, and offsets count from the start of the record, which the
  // even-offset rule in ReadOpcode relies on.
  gPlayback = SPlayback{reinterpret_cast<const uint8_t*>(*picture), kPictureHeaderSize, size, false};
  struct TRestore {
    GrafPort* port;
    const GrafPort& saved;
    PicPlay* play;
    RgnHandle playClip;
    PicHandle picture;
    long lockState;
    SPlayback outer;
    // Runs on normal return and when drawing throws. The patterns are compared and disposed while
    // the port still holds them; copying the saved port first would lose track of them.
    ~TRestore() {
      if (play->pictureClip != nullptr) DisposeRgn(play->pictureClip);
      DisposeRgn(playClip);
      if (port->fgPat != saved.fgPat) DisposePattern(port->fgPat);
      if (port->bgPat != saved.bgPat) DisposePattern(port->bgPat);
      *port = saved;
      gPlayback = outer;
      // Puts back the earlier state rather than simply unlocking, so a picture that was already
      // locked, for instance by an outer playback of itself, stays locked.
      HSetState(reinterpret_cast<Handle>(picture), lockState);
    }
  } restore{port, saved, play.get(), playClip, picture, lockState, outer};
  // The body is empty because ParsePicCodes does all the work and moves the cursor.
  while (ParsePicCodes(play.get(), play->table) != 0) {
  }
  // Hooks can leave a result in this slot of PicPlay; without hooks there is none to return.
  return runHooks ? play->results[3].Get() : NILREF;
}
