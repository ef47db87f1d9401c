// The encoding table, the two table-driven converters, the installation of encodings and character
// tables, and the conversions that fall back to the simple rules while no tables are on. Nothing here
// allocates; tables are read only within the lengths checked when they were installed.
#include "base/CharEncoding.h"

#include <algorithm>
#include <cstring>

#include "base/Exceptions.h"

SUnicodeEncoding gUnicode[kEncodingSlots];
uint8_t gUnicodeInited = 0;
uint8_t gHasUnicode = 0;
unsigned long gEncodingCount = 0;

const uint8_t* gCharClass = nullptr;
const uint8_t* gTypeList = nullptr;
const int8_t* gUpperList = nullptr;
const int8_t* gLowerList = nullptr;
const int8_t* gUpperNoMarkList = nullptr;
const int8_t* gNoMarkList = nullptr;
const uint8_t* gASCIIBreakTable = nullptr;
const uint8_t* gASCIItoUnicodeTable = nullptr;

namespace {

constexpr size_t kContiguousEntries = 256;
constexpr uint16_t kLastEndCode = 0xFFFF;
constexpr uint8_t kFirstNonASCIIByte = 128;

uint16_t ReadBigEndian16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The simple rules used while no table applies: bytes widen to the character of the same value;
// characters below 128 narrow to the same byte and every other character becomes 26.
void WidenBytes(const uint8_t* src, UniChar* dst, long count) {
  long i = 0;
  for (; i < count && src[i] != 0; ++i)
    dst[i] = src[i];
  dst[i] = 0;
}

void NarrowToASCII(const UniChar* src, uint8_t* dst, long count) {
  long i = 0;
  for (; i < count && src[i] != 0; ++i)
    dst[i] = src[i] < kFirstNonASCIIByte ? static_cast<uint8_t>(src[i]) : kNoByteForChar;
  dst[i] = 0;
}

// The entry of an encoding when table-driven conversion is on and the encoding lies in the table.
const SUnicodeEncoding* ActiveEncoding(unsigned long encoding) {
  if (gUnicodeInited == 0 || encoding >= kEncodingSlots) return nullptr;
  return &gUnicode[encoding];
}

// The byte of c through a format-4 mapping record, or 26 when c has none.
uint8_t SegmentedByte(const TEncodingMap* map, UniChar c) {
  // Binary search for the first segment whose end code is at least c; the last end code is 0xFFFF,
  // so one always exists (checked by `GetMappingInfo`).
  uint32_t low = 0, high = map->count;
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (ReadBigEndian16(map->endCodes + 2 * middle) < c)
      low = middle + 1;
    else
      high = middle;
  }
  if (low >= map->count) return kNoByteForChar;
  if (c < ReadBigEndian16(map->startCodes + 2 * low)) return kNoByteForChar;
  uint16_t index = static_cast<uint16_t>(c + ReadBigEndian16(map->deltas + 2 * low));
  // A delta that points past the byte array gives no byte rather than a read past the table.
  if (index >= map->byteCount) return kNoByteForChar;
  return map->table[index];
}

}  // namespace

void ConvertToUnicodeFunc_Contiguous8(const void* source, void* destination, const TEncodingMap* map,
                                      long count) {
  auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<UniChar*>(destination);
  if (map == nullptr || map->table == nullptr) return WidenBytes(src, dst, count);
  long i = 0;
  for (; i < count && src[i] != 0; ++i)
    dst[i] = ReadBigEndian16(map->table + 2 * src[i]);
  dst[i] = 0;
}

void ConvertFromUnicodeFunc_Segmented16(const void* source, void* destination, const TEncodingMap* map,
                                        long count) {
  auto* src = static_cast<const UniChar*>(source);
  auto* dst = static_cast<uint8_t*>(destination);
  if (map == nullptr || map->table == nullptr || map->count == 0) return NarrowToASCII(src, dst, count);
  long i = 0;
  for (; i < count && src[i] != 0; ++i)
    dst[i] = SegmentedByte(map, src[i]);
  dst[i] = 0;
}

bool GetMappingInfo(const void* table, size_t length, TEncodingMap* map, CharEncodingConverter* converter) {
  *map = TEncodingMap{};
  *converter = nullptr;
  if (table == nullptr || length < kEncodingTableHeaderSize) return false;
  auto* bytes = static_cast<const uint8_t*>(table);
  TEncodingMap filled{};
  filled.format = ReadBigEndian16(bytes);
  filled.header2 = ReadBigEndian16(bytes + 2);
  filled.header4 = ReadBigEndian16(bytes + 4);
  filled.count = ReadBigEndian16(bytes + 6);
  const uint8_t* body = bytes + kEncodingTableHeaderSize;
  size_t bodyLength = length - kEncodingTableHeaderSize;

  if (filled.format == kEncodingFormatContiguous8) {
    if (bodyLength < 2 * kContiguousEntries) return false;
    filled.table = body;
    *map = filled;
    *converter = ConvertToUnicodeFunc_Contiguous8;
    return true;
  }
  if (filled.format == kEncodingFormatSegmented16) {
    uint64_t segments = filled.count;
    uint64_t arrays = 3 * 2 * segments;
    if (segments == 0 || bodyLength < arrays) return false;
    filled.endCodes = body;
    filled.startCodes = body + 2 * segments;
    filled.deltas = body + 4 * segments;
    filled.table = body + arrays;
    filled.byteCount = static_cast<uint32_t>(std::min<uint64_t>(bodyLength - arrays, UINT32_MAX));
    // The segment search relies on rising end codes and a final 0xFFFF.
    for (uint64_t i = 1; i < segments; ++i) {
      if (ReadBigEndian16(filled.endCodes + 2 * i) < ReadBigEndian16(filled.endCodes + 2 * (i - 1)))
        return false;
    }
    if (ReadBigEndian16(filled.endCodes + 2 * (segments - 1)) != kLastEndCode) return false;
    *map = filled;
    *converter = ConvertFromUnicodeFunc_Segmented16;
    return true;
  }
  return false;
}

void InstallCharEncoding(unsigned long encoding, TEncodingMap* fromMap, TEncodingMap* toMap,
                         CharEncodingConverter fromConverter, CharEncodingConverter toConverter) {
  if (encoding >= kEncodingSlots || fromConverter == nullptr || toConverter == nullptr) return;
  gUnicode[encoding] = SUnicodeEncoding{fromMap, fromConverter, toMap, toConverter};
  ++gEncodingCount;
}

bool InstallCharTables(std::span<const uint8_t> charClass, std::span<const uint8_t> typeList,
                       std::span<const int8_t> upper, std::span<const int8_t> lower,
                       std::span<const int8_t> upperNoMark, std::span<const int8_t> noMark,
                       std::span<const uint8_t> asciiBreak) {
  if (charClass.size() < kContiguousEntries) return false;
  // Every class number in use must index every delta table.
  size_t classes = size_t{*std::max_element(charClass.begin(), charClass.begin() + kContiguousEntries)} + 1;
  for (std::span<const int8_t> deltas : {upper, lower, upperNoMark, noMark}) {
    if (deltas.size() < classes) return false;
  }
  if (!asciiBreak.empty() && asciiBreak.size() < kContiguousEntries) return false;

  gCharClass = charClass.data();
  gTypeList = typeList.empty() ? nullptr : typeList.data();
  gUpperList = upper.data();
  gLowerList = lower.data();
  gUpperNoMarkList = upperNoMark.data();
  gNoMarkList = noMark.data();
  gASCIIBreakTable = asciiBreak.empty() ? nullptr : asciiBreak.data();
  const TEncodingMap* systemToUnicode = gUnicode[kSystemEncoding].toMap;
  gASCIItoUnicodeTable = systemToUnicode != nullptr && systemToUnicode->format == kEncodingFormatContiguous8
                             ? systemToUnicode->table
                             : nullptr;
  gUnicodeInited = 1;
  gHasUnicode = 1;
  return true;
}

void ConvertToUnicode(const void* src, UniChar* dst, unsigned long encoding, long count) {
  const SUnicodeEncoding* entry = ActiveEncoding(encoding);
  // An encoding that is not installed converts by the simple rules rather than leaving dst as it was.
  if (entry == nullptr || entry->toConverter == nullptr)
    return WidenBytes(static_cast<const uint8_t*>(src), dst, count);
  entry->toConverter(src, dst, entry->toMap, count);
}

void ConvertFromUnicode(const UniChar* src, void* dst, unsigned long encoding, long count) {
  const SUnicodeEncoding* entry = ActiveEncoding(encoding);
  if (entry == nullptr || entry->fromConverter == nullptr)
    return NarrowToASCII(src, static_cast<uint8_t*>(dst), count);
  entry->fromConverter(src, dst, entry->fromMap, count);
}

UniChar U_CONST_CHAR(unsigned char c) {
  const uint8_t source[2] = {c, 0};
  UniChar result[2];
  ConvertToUnicode(source, result, kSystemEncoding, 1);
  return result[0];
}

UniChar ConvertToUnicode(char c) {
  return U_CONST_CHAR(static_cast<unsigned char>(c));
}

uint8_t A_CONST_CHAR(UniChar u) {
  const UniChar source[2] = {u, 0};
  uint8_t result[2];
  ConvertFromUnicode(source, result, kSystemEncoding, 1);
  return result[0];
}

bool ConvertUnicodeChar(const UniChar* src, void* dst, unsigned long encoding) {
  ConvertFromUnicode(src, dst, encoding, 1);
  return src[0] != 0;
}

void ConvertUnicodeCharacters(const UniChar* src, void* dst, unsigned long encoding, long count) {
  if (count <= 0) return;
  auto* out = static_cast<uint8_t*>(dst);
  if (encoding == 0) {
    std::memcpy(out, src, static_cast<size_t>(count));
    return;
  }
  for (long i = 0; i < count; ++i) {
    uint8_t converted[2];
    ConvertUnicodeChar(src + i, converted, encoding);
    out[i] = converted[0];
  }
}

bool IsFirstByteOf2Byte(uint8_t byte, unsigned long encoding) {
  // Encodings 1 to 3 are single-byte sets.
  constexpr unsigned long kFirstSingleByteSet = 1, kLastSingleByteSet = 3;
  // The lead bytes of the double-byte set.
  constexpr uint8_t kLeadFirst = 0x81, kLeadLast = 0x9F, kUpperLeadFirst = 0xE0, kUpperLeadLast = 0xFB;
  if (encoding >= kFirstSingleByteSet && encoding <= kLastSingleByteSet) return false;
  if (encoding == kDoubleByteEncoding)
    return (byte >= kLeadFirst && byte <= kLeadLast) || (byte >= kUpperLeadFirst && byte <= kUpperLeadLast);
  ThrowMsg(kUnknownCharEncodingMessage);
}
