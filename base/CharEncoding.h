// Conversion between `UniChar` text and the 8-bit character sets ("encodings") whose tables the ROM
// supplies, and the installation of those tables and of the character tables that case folding uses.
// Everything works before installation too, by simple rules. Tables come from outside: a malformed
// one is refused when it is installed, and nothing here ever reads past a table's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/UnicodeText.h"

// Encoding numbers. Slots 0 to 4 can hold an installed encoding; encoding 1 is the system's standard
// 8-bit set, through which every single-character conversion and every fold works. Encoding 6 is a
// double-byte set known only to `IsFirstByteOf2Byte`.
constexpr unsigned long kEncodingSlots = 5;
constexpr unsigned long kSystemEncoding = 1;
constexpr unsigned long kDoubleByteEncoding = 6;

// The byte that stands for a character with no byte in the target encoding.
constexpr uint8_t kNoByteForChar = 26;

inline constexpr const char* kUnknownCharEncodingMessage = "Unknown character encoding";

// A character-encoding table, one direction of one encoding, all fields big-endian:
//
//   offset 0  2 bytes  format: 0 (to Unicode, 8-bit contiguous) or 4 (from Unicode, segmented)
//   offset 2  2 bytes  header word, kept
//   offset 4  2 bytes  header word, kept
//   offset 6  2 bytes  count: format 4 the number of segments n; format 0 kept
//   offset 8  body
//
//   format 0 body: 256 16-bit Unicode values, indexed by the byte.
//   format 4 body: n 16-bit end codes, n 16-bit start codes, n 16-bit deltas, then the byte array.
//     Segments rise by end code and the last end code is 0xFFFF. A character c lies in the first
//     segment i with c <= end[i]; when c >= start[i] its byte is bytes[(c + delta[i]) mod 65536],
//     otherwise it has none.
constexpr uint16_t kEncodingFormatContiguous8 = 0;
constexpr uint16_t kEncodingFormatSegmented16 = 4;
constexpr size_t kEncodingTableHeaderSize = 8;

// The mapping record filled from a table by `GetMappingInfo`. The pointers point into the table,
// which the caller keeps for as long as the record is installed; they address big-endian data.
struct TEncodingMap {
  uint32_t format;
  uint32_t header2;
  uint32_t header4;
  uint32_t count;
  const uint8_t* table;  // format 0: the 256 Unicode values; format 4: the byte array
  const uint8_t* startCodes;
  const uint8_t* endCodes;
  const uint8_t* deltas;
  uint32_t byteCount;  // format 4: the length of the byte array
};

// A converter: (source, destination, mapping record, count). From-Unicode converters read `UniChar`
// text and write bytes; to-Unicode converters read bytes and write `UniChar` text. Both convert at
// most count units, stop at a 0 unit and terminate the destination (which holds count + 1 units).
using CharEncodingConverter = void (*)(const void* source, void* destination, const TEncodingMap* map,
                                       long count);

void ConvertToUnicodeFunc_Contiguous8(const void* source, void* destination, const TEncodingMap* map,
                                      long count);
void ConvertFromUnicodeFunc_Segmented16(const void* source, void* destination, const TEncodingMap* map,
                                        long count);

// One entry of the encoding table; an entry whose converter is null is not installed.
struct SUnicodeEncoding {
  TEncodingMap* fromMap;
  CharEncodingConverter fromConverter;
  TEncodingMap* toMap;
  CharEncodingConverter toConverter;
};

extern SUnicodeEncoding gUnicode[kEncodingSlots];
extern uint8_t gUnicodeInited;  // the character tables are installed: table-driven conversion is on
extern uint8_t gHasUnicode;     // set with gUnicodeInited; tells shut-down there is something to release
extern unsigned long gEncodingCount;

// The character tables, indexed by bytes of encoding 1 (`gCharClass`, `gASCIIBreakTable`) or by class
// number (the signed deltas to add modulo 256 for upper case, lower case, upper case without marks,
// and no marks). `gTypeList` is kept for others. `gASCIItoUnicodeTable` is encoding 1's 256-entry
// to-Unicode table (big-endian), null when that encoding has none.
extern const uint8_t* gCharClass;
extern const uint8_t* gTypeList;
extern const int8_t* gUpperList;
extern const int8_t* gLowerList;
extern const int8_t* gUpperNoMarkList;
extern const int8_t* gNoMarkList;
extern const uint8_t* gASCIIBreakTable;
extern const uint8_t* gASCIItoUnicodeTable;

// Fills map from the table's length bytes and answers its converter: format 0 gives
// `ConvertToUnicodeFunc_Contiguous8`, format 4 `ConvertFromUnicodeFunc_Segmented16`. A table of
// another format, or one too short for its body, with segments out of order, without the final
// 0xFFFF segment or mapping characters past its byte array, is refused: map is cleared, converter set
// to null and the answer is false.
bool GetMappingInfo(const void* table, size_t length, TEncodingMap* map, CharEncodingConverter* converter);

// Stores the four words into the encoding's entry and counts it; ignored when encoding is 5 or more
// or either converter is missing.
void InstallCharEncoding(unsigned long encoding, TEncodingMap* fromMap, TEncodingMap* toMap,
                         CharEncodingConverter fromConverter, CharEncodingConverter toConverter);

// Installs the seven character tables and turns table-driven conversion and folding on. The class
// table must hold 256 entries, each delta table an entry for every class number that the class table
// uses, and the break table (empty when the ROM has none) 256 entries; otherwise nothing is installed
// and the answer is false. The tables stay the caller's memory and must live as long as installed.
bool InstallCharTables(std::span<const uint8_t> charClass, std::span<const uint8_t> typeList,
                       std::span<const int8_t> upper, std::span<const int8_t> lower,
                       std::span<const int8_t> upperNoMark, std::span<const int8_t> noMark,
                       std::span<const uint8_t> asciiBreak);

// Converts at most count bytes of src, stopping at a 0 byte, and terminates dst (count + 1 units).
void ConvertToUnicode(const void* src, UniChar* dst, unsigned long encoding, long count);
// Converts at most count characters of src, stopping at a 0 character, and terminates dst (count + 1
// bytes). A character with no byte becomes 26.
void ConvertFromUnicode(const UniChar* src, void* dst, unsigned long encoding, long count);

// One byte of encoding 1 as a `UniChar`.
UniChar ConvertToUnicode(char c);
UniChar U_CONST_CHAR(unsigned char c);
// One `UniChar` as a byte of encoding 1; 26 when it has none.
uint8_t A_CONST_CHAR(UniChar u);

// Converts the character at src into dst (one byte and a 0); answers whether it was not 0.
bool ConvertUnicodeChar(const UniChar* src, void* dst, unsigned long encoding);
// Converts count characters, one byte each, without a terminator; encoding 0 copies count bytes from
// src unchanged. The first count characters must hold no 0 character.
void ConvertUnicodeCharacters(const UniChar* src, void* dst, unsigned long encoding, long count);

// Whether byte begins a two-byte character: false for encodings 1 to 3; for encoding 6 true for
// 0x81-0x9F and 0xE0-0xFB. Any other encoding throws "Unknown character encoding" as a message.
bool IsFirstByteOf2Byte(uint8_t byte, unsigned long encoding);
