// Sort tables and the comparison of text by them: the big-endian table format read in place, the cache
// of tables that the ROM and stores supply, the two-level table comparison, the table-free comparison,
// and the folding of text to its lowest-sorting form. Tables come from outside (ROM images, stores):
// the cache refuses a malformed one, so nothing here reads past a cached table's end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/UnicodeText.h"

// The character that stands for an ink word inside text.
constexpr UniChar kInkWordChar = 0xF700;

// A sort table, read in place and never changed. All fields are big-endian 16-bit values; offsets are
// in bytes from the table's start:
//
//   offset  0   2 bytes      table id, signed
//   offset  2   4 bytes      not read here (kept with the table)
//   offset  6   2 bytes      range count R, signed (0 or less: none); at most 6
//   offset  8   4 x R        ranges: first character, last character (inclusive)
//   offset 32   2 bytes      single-character entry count S, signed (0 or less: none)
//   offset 34   2 bytes      not read here
//   offset 36   2 bytes      ligature table offset, signed, counted from byte 68
//   offset 38   2 bytes      ligature entry count L
//   offset 40   2 bytes      lowest-sort table offset, signed, counted from byte 68
//   offset 42   2 bytes      lowest-sort entry count W
//   offset 44   24 bytes     not read here
//   offset 68   4 per char   projection entries of every character of every range, range after range:
//                            primary weight, secondary weight
//   then        6 x S        single-character entries in rising character order: character, primary
//                            weight, secondary weight
//   68 + lig.   8 x L        ligature entries: ligature, first and second expansion characters, the
//                            lowest-sorting character
//   68 + low.   2 x W        lowest-sort table: one character per primary weight 0 to W - 1
//
// The first range begins at character 0 and covers at least 0x00-0x7F, so a character below 0x80
// finds its entry at 68 + 4 x c. Primary weight 0 makes a character ignorable at the first level;
// 0xFFFF marks a ligature, which sorts as its two expansion characters.
//
// A `TSortingTable` is never constructed: its address is the first byte of a table that
// `IsWellFormed` accepted (every table in the cache is such a one).
class TSortingTable {
 public:
  TSortingTable() = delete;
  TSortingTable(const TSortingTable&) = delete;
  TSortingTable& operator=(const TSortingTable&) = delete;

  // Whether length bytes at bytes hold a table that can be read safely: the header fits, the ranges
  // are at most 6, rise (first <= last) and the first covers 0x00-0x7F, every part lies inside the
  // table's `CalcSize` and that size inside length. Sums are taken in 64 bits.
  static bool IsWellFormed(const void* bytes, size_t length);

  // The big-endian 16-bit value at a byte offset.
  static uint16_t Half(const TSortingTable* table, size_t offset) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(table) + offset;
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
  }

  int16_t Id() const { return static_cast<int16_t>(Half(this, kIdOffset)); }
  // 68 + 4 x (characters of the ranges) + 6 x S + 8 x L + 2 x W.
  size_t CalcSize() const;

  // The character's projection entry (primary weight, then secondary weight), or null when the table
  // has none for it.
  const uint8_t* GetProjectionEntry(UniChar c) const;
  // The character's ligature entry (ligature, expansion characters, lowest-sorting character), or null
  // when the ligature table has none for it.
  const uint8_t* GetLigatureEntry(UniChar c) const;
  // Replaces, in place, each of count characters by the lowest-sorting character of its primary
  // weight (a ligature by its entry's lowest-sorting character); others stay.
  void ConvertTextToLowestSort(UniChar* text, long count) const;

  // Field offsets and entry sizes of the format above.
  static constexpr size_t kIdOffset = 0;
  static constexpr size_t kRangeCountOffset = 6;
  static constexpr size_t kRangesOffset = 8;
  static constexpr long kMaxRanges = 6;
  static constexpr size_t kRangeSize = 4;
  static constexpr size_t kSingleCountOffset = 32;
  static constexpr size_t kLigatureOffsetOffset = 36;
  static constexpr size_t kLigatureCountOffset = 38;
  static constexpr size_t kLowestSortOffsetOffset = 40;
  static constexpr size_t kLowestSortCountOffset = 42;
  static constexpr size_t kHeaderSize = 68;
  static constexpr size_t kProjectionEntrySize = 4;
  static constexpr size_t kSingleEntrySize = 6;
  static constexpr size_t kLigatureEntrySize = 8;
  static constexpr size_t kLowestSortEntrySize = 2;
  static constexpr UniChar kDirectlyIndexedLimit = 0x80;

  static constexpr uint16_t kIgnorableWeight = 0;
  static constexpr uint16_t kLigatureWeight = 0xFFFF;

 private:
  const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this); }
  uint16_t Half(size_t offset) const { return Half(this, offset); }
  // The number of projection entries of the ranges (the single entries begin after them).
  long RangeCharacterCount() const;
};

// The table argument of `CompareUnicodeText` that stands for the cache's default table.
inline const TSortingTable* const kDefaultSortTable = reinterpret_cast<const TSortingTable*>(1);

// One slot of the cache.
struct SSortTableSlot {
  const TSortingTable* table;  // null when the slot is free
  uint8_t owned;               // release the table's block with DisposPtr when the use count falls to 0
  long useCount;
};

// The cache of sort tables, at most one per id. A table stays at its address while it is cached;
// comparisons read it there. Slots are always visited in order 0 to 4.
class TSortTables {
 public:
  static constexpr int kSlotCount = 5;

  // The slot whose table has the id, or null.
  SSortTableSlot* GetTableEntry(long id);
  // The table with the id (the default table for the default id), or null. When size is not null and
  // a table is found, its `CalcSize` is stored there; asking for the default id while there is no
  // default table and no cached table with that id stores 0.
  const TSortingTable* GetSortTable(long id, size_t* size);
  // Adds the table of length bytes with a use count of 1; it does not become the default. False when
  // the table is malformed or a table with its id is cached already: the cache is then unchanged and
  // the block stays the caller's. With all slots taken, throws "evt.ex.outofmem" with -10007. An owned
  // table's block (from NewPtr) is released by the cache.
  bool AddSortTable(const void* table, size_t length, bool owned);
  // Count a use of the table with the id up or down; nothing when no slot has the id. At 0 uses the
  // slot is freed (and the block released when owned); when that table was the default, there is no
  // default table any more and the default id becomes 0.
  void Subscribe(long id);
  void Unsubscribe(long id);
  // Makes the cached table with the id the default. Id 0 is accepted without a table (no default
  // table); any other id without a cached table is refused (false, nothing changed).
  bool SetDefaultTableId(long id);

  long DefaultTableId() const { return fDefaultTableId; }
  const TSortingTable* DefaultTable() const { return fDefaultTable; }

 private:
  SSortTableSlot fSlots[kSlotCount] = {};
  long fDefaultTableId = 0;
  const TSortingTable* fDefaultTable = nullptr;
};

extern TSortTables gSortTables;

// Decides the order of two ink words that meet during a comparison: index1 and index2 are their
// positions (from 0) in the texts as passed. Nonzero low 32 bits decide the comparison; 0 goes on.
using InkCompareProc = long (*)(long index1, long index2, void* refCon);

// Compares two texts of given lengths (no terminators needed): negative when the first sorts before
// the second, 0 when equal, positive after. table is a sort table, `kDefaultSortTable`, or null; with
// no table (or no default table) this is `OldCompareText` with strict as its exact flag. Without
// strict only the first level (primary weights) counts; with it, texts equal there are ordered by the
// secondary weights of their first differing characters. Allocates nothing.
int32_t CompareUnicodeText(const UniChar* text1, long length1, const UniChar* text2, long length2,
                           const TSortingTable* table, uint8_t strict, InkCompareProc inkCallback,
                           void* refCon);
// The table-free comparison: exact compares character codes; otherwise characters compare by their
// upper-case form without marks in encoding 1 (plain upper case before the character tables are
// installed).
int32_t OldCompareText(const UniChar* text1, long length1, const UniChar* text2, long length2, uint8_t exact,
                       InkCompareProc inkCallback, void* refCon);

// First-level comparison with the default table of two terminated strings, or of texts of given
// lengths.
int32_t CompareStringNoCase(const UniChar* a, const UniChar* b);
int32_t CompareTextNoCase(const UniChar* a, long lengthA, const UniChar* b, long lengthB);

// The host side of the script functions on the default table id. `GetSortID` answers the default
// table id (the script function answers nil for 0). `SetSortID` makes the table with the id the
// default (nil stands for id 0) and answers whether the default id now is id; an id that already is
// the default id answers true without a change.
long GetSortID();
bool SetSortID(long id);
