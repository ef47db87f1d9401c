// Sort tables read in place, their cache, and the comparisons of text by a table and without one.
// The comparisons keep all their state in two cursors on the stack and allocate nothing; they read
// only tables that `TSortingTable::IsWellFormed` accepted.
#include "objects/SortTables.h"

#include <algorithm>
#include <climits>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "base/RomBugs.h"

TSortTables gSortTables;

// ---------------------------------------------------------------------------------------------------
// The table format

namespace {

// A comparison result from a difference of two lengths or codes, kept in 32 bits with its sign.
int32_t ClampResult(long difference) {
  return static_cast<int32_t>(std::clamp<long>(difference, INT32_MIN, INT32_MAX));
}

uint16_t ReadHalf(const uint8_t* p, size_t offset) {
  return static_cast<uint16_t>(p[offset] << 8 | p[offset + 1]);
}

}  // namespace

bool TSortingTable::IsWellFormed(const void* bytes, size_t length) {
  if (bytes == nullptr || length < kHeaderSize) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);

  // Ranges: 1 to 6 of them, each rising; the first covers the directly indexed characters.
  int16_t ranges = static_cast<int16_t>(ReadHalf(p, kRangeCountOffset));
  if (ranges < 1 || ranges > kMaxRanges) return false;
  uint64_t rangeCharacters = 0;
  for (int16_t i = 0; i < ranges; ++i) {
    uint16_t first = ReadHalf(p, kRangesOffset + kRangeSize * i);
    uint16_t last = ReadHalf(p, kRangesOffset + kRangeSize * i + 2);
    if (last < first) return false;
    rangeCharacters += uint64_t{last} - first + 1;
  }
  if (ReadHalf(p, kRangesOffset) != 0 || ReadHalf(p, kRangesOffset + 2) < kDirectlyIndexedLimit - 1)
    return false;

  int16_t singles = static_cast<int16_t>(ReadHalf(p, kSingleCountOffset));
  uint64_t singleCount = singles > 0 ? static_cast<uint64_t>(singles) : 0;
  uint64_t ligatureCount = ReadHalf(p, kLigatureCountOffset);
  uint64_t lowestCount = ReadHalf(p, kLowestSortCountOffset);

  uint64_t size = kHeaderSize + kProjectionEntrySize * rangeCharacters + kSingleEntrySize * singleCount +
                  kLigatureEntrySize * ligatureCount + kLowestSortEntrySize * lowestCount;
  if (size > length) return false;

  // The ligature and lowest-sort tables lie after the header and inside the table's size, so that a
  // copy of `CalcSize` bytes (what a store saves) is a whole table again.
  auto fits = [&](size_t offsetField, uint64_t count, uint64_t entrySize) {
    if (count == 0) return true;
    int16_t offset = static_cast<int16_t>(ReadHalf(p, offsetField));
    if (offset < 0) return false;
    return kHeaderSize + static_cast<uint64_t>(offset) + count * entrySize <= size;
  };
  return fits(kLigatureOffsetOffset, ligatureCount, kLigatureEntrySize) &&
         fits(kLowestSortOffsetOffset, lowestCount, kLowestSortEntrySize);
}

long TSortingTable::RangeCharacterCount() const {
  long ranges = std::min<long>(static_cast<int16_t>(Half(kRangeCountOffset)), kMaxRanges);
  long count = 0;
  for (long i = 0; i < ranges; ++i)
    count += long{Half(kRangesOffset + kRangeSize * i + 2)} - Half(kRangesOffset + kRangeSize * i) + 1;
  return count;
}

size_t TSortingTable::CalcSize() const {
  int16_t singles = static_cast<int16_t>(Half(kSingleCountOffset));
  return kHeaderSize + kProjectionEntrySize * static_cast<size_t>(RangeCharacterCount()) +
         kSingleEntrySize * static_cast<size_t>(singles > 0 ? singles : 0) +
         kLigatureEntrySize * Half(kLigatureCountOffset) +
         kLowestSortEntrySize * Half(kLowestSortCountOffset);
}

const uint8_t* TSortingTable::GetProjectionEntry(UniChar c) const {
  if (c < kDirectlyIndexedLimit) return Bytes() + kHeaderSize + kProjectionEntrySize * c;

  long ranges = std::min<long>(static_cast<int16_t>(Half(kRangeCountOffset)), kMaxRanges);
  long before = 0;  // entries of the earlier ranges
  for (long i = 0; i < ranges; ++i) {
    UniChar first = Half(kRangesOffset + kRangeSize * i);
    UniChar last = Half(kRangesOffset + kRangeSize * i + 2);
    if (first <= c && c <= last) return Bytes() + kHeaderSize + kProjectionEntrySize * (before + (c - first));
    before += long{last} - first + 1;
  }

  long singles = static_cast<int16_t>(Half(kSingleCountOffset));
  size_t singlesStart = kHeaderSize + kProjectionEntrySize * before;
  long low = 0;
  long high = singles - 1;
  while (low <= high) {
    long middle = low + (high - low) / 2;
    size_t entry = singlesStart + kSingleEntrySize * middle;
    UniChar character = Half(entry);
    if (character < c) {
      low = middle + 1;
    } else if (character > c) {
      high = middle - 1;
    } else {
      return Bytes() + entry + 2;
    }
  }
  return nullptr;
}

const uint8_t* TSortingTable::GetLigatureEntry(UniChar c) const {
  long count = Half(kLigatureCountOffset);
  if (count == 0) return nullptr;
  size_t start = kHeaderSize + static_cast<size_t>(static_cast<int16_t>(Half(kLigatureOffsetOffset)));
  for (long i = 0; i < count; ++i) {
    size_t entry = start + kLigatureEntrySize * i;
    if (Half(entry) == c) return Bytes() + entry;
  }
  return nullptr;
}

void TSortingTable::ConvertTextToLowestSort(UniChar* text, long count) const {
  long lowestCount = Half(kLowestSortCountOffset);
  size_t lowestStart = kHeaderSize + static_cast<size_t>(static_cast<int16_t>(Half(kLowestSortOffsetOffset)));
  for (long i = 0; i < count; ++i) {
    const uint8_t* entry = GetProjectionEntry(text[i]);
    if (entry == nullptr) continue;
    uint16_t primary = ReadHalf(entry, 0);
    if (primary == kLigatureWeight) {
      // A ligature without an entry in the ligature table stays as it is.
      if (const uint8_t* ligature = GetLigatureEntry(text[i])) text[i] = ReadHalf(ligature, 6);
    } else if (primary < lowestCount) {
      text[i] = Half(lowestStart + kLowestSortEntrySize * primary);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// The cache

SSortTableSlot* TSortTables::GetTableEntry(long id) {
  for (SSortTableSlot& slot : fSlots)
    if (slot.table != nullptr && slot.table->Id() == id) return &slot;
  return nullptr;
}

const TSortingTable* TSortTables::GetSortTable(long id, size_t* size) {
  const TSortingTable* table = nullptr;
  if (id == fDefaultTableId && fDefaultTable != nullptr) {
    table = fDefaultTable;
  } else if (SSortTableSlot* slot = GetTableEntry(id)) {
    // Also for the default id while there is no default table: a cached table with id 0 must stay
    // reachable although id 0 also means "no default".
    table = slot->table;
  } else {
    if (id == fDefaultTableId && size != nullptr) *size = 0;
    return nullptr;
  }
  if (size != nullptr) *size = table->CalcSize();
  return table;
}

bool TSortTables::AddSortTable(const void* table, size_t length, bool owned) {
  if (!TSortingTable::IsWellFormed(table, length)) return false;
  const TSortingTable* sortTable = static_cast<const TSortingTable*>(table);
  // The default table always sits in a slot, so looking at the slots covers the default id too.
  if (GetTableEntry(sortTable->Id()) != nullptr) return false;
  for (SSortTableSlot& slot : fSlots) {
    if (slot.table == nullptr) {
      slot = {sortTable, static_cast<uint8_t>(owned ? 1 : 0), 1};
      return true;
    }
  }
  OutOfMemory();
}

void TSortTables::Subscribe(long id) {
  if (SSortTableSlot* slot = GetTableEntry(id)) ++slot->useCount;
}

void TSortTables::Unsubscribe(long id) {
  SSortTableSlot* slot = GetTableEntry(id);
  if (slot == nullptr || --slot->useCount != 0) return;
  const TSortingTable* table = slot->table;
  bool owned = slot->owned != 0;
  *slot = {};
  // The default table must never point at a released block.
  if (table == fDefaultTable) {
    fDefaultTable = nullptr;
    fDefaultTableId = 0;
  }
  if (owned) DisposPtr(reinterpret_cast<Ptr>(const_cast<TSortingTable*>(table)));
}

bool TSortTables::SetDefaultTableId(long id) {
  if (id == fDefaultTableId) return fDefaultTable != nullptr || id == 0;
  if (SSortTableSlot* slot = GetTableEntry(id)) {
    fDefaultTableId = id;
    fDefaultTable = slot->table;
    return true;
  }
  if (id != 0) return false;
  fDefaultTableId = 0;
  fDefaultTable = nullptr;
  return true;
}

long GetSortID() {
  return gSortTables.DefaultTableId();
}

bool SetSortID(long id) {
  if (id == gSortTables.DefaultTableId()) return true;
  return gSortTables.SetDefaultTableId(id);
}

// ---------------------------------------------------------------------------------------------------
// Comparison by a table

namespace {

// One text's cursor during a table comparison.
class TStringToSort {
 public:
  TStringToSort(const UniChar* text, long length, const TSortingTable* table)
      : fTable(table), fText(text), fRemaining(length), fLength(length) {}

  // Clears the ignorable flag; makes the pending character current (clearing it), else reads the next
  // text character. False when there is neither.
  bool Fetch() {
    fIgnorable = 0;
    if (fPending != 0) {
      fCurrent = fPending;
      fPending = 0;
      return true;
    }
    if (fRemaining <= 0) return false;
    fCurrent = *fText++;
    --fRemaining;
    return true;
  }

  // The current character's primary weight, or its own code when the table does not know it. A
  // ligature becomes its first expansion character, with the second pending. Unless afterFirst, the
  // character becomes the second-order character (and a ligature sets the ligature flag).
  uint16_t Project(bool afterFirst) {
    const uint8_t* entry = fTable->GetProjectionEntry(fCurrent);
    if (entry == nullptr) return fCurrent;
    uint16_t primary = ReadHalf(entry, 0);
    if (primary == TSortingTable::kLigatureWeight) {
      // A chain of ligatures that does not end within L expansions loops: it stops there, and the
      // character it reached sorts by its own code, as does a ligature without an entry.
      long expansionsLeft = TSortingTable::Half(fTable, TSortingTable::kLigatureCountOffset);
      do {
        const uint8_t* ligature = fTable->GetLigatureEntry(fCurrent);
        if (ligature == nullptr || expansionsLeft-- == 0) return fCurrent;
        fCurrent = ReadHalf(ligature, 2);
        fPending = ReadHalf(ligature, 4);
        if (!afterFirst) fLigature = 1;
        entry = fTable->GetProjectionEntry(fCurrent);
        if (entry == nullptr) return fCurrent;
        primary = ReadHalf(entry, 0);
      } while (primary == TSortingTable::kLigatureWeight);
    }
    fIgnorable = primary == TSortingTable::kIgnorableWeight;
    if (!afterFirst) fSecondOrder = fCurrent;
    return primary;
  }

  // The secondary weight of the second-order character, or the character itself without an entry.
  uint16_t SecondOrderProject() const {
    const uint8_t* entry = fTable->GetProjectionEntry(fSecondOrder);
    return entry != nullptr ? ReadHalf(entry, 2) : fSecondOrder;
  }

  UniChar Current() const { return fCurrent; }
  bool Ignorable() const { return fIgnorable != 0; }
  uint8_t Ligature() const { return fLigature; }
  // The position in the text of the character read last.
  long Position() const { return fLength - fRemaining - 1; }

 private:
  const TSortingTable* fTable;
  const UniChar* fText;
  long fRemaining;
  long fLength;
  UniChar fCurrent = 0;
  UniChar fPending = 0;
  UniChar fSecondOrder = 0;
  uint8_t fLigature = 0;
  uint8_t fIgnorable = 0;
};

int32_t CalcSecondOrderResult(const TStringToSort& a, const TStringToSort& b) {
  uint16_t w1 = a.SecondOrderProject();
  uint16_t w2 = b.SecondOrderProject();
  if (w1 != w2) return w1 > w2 ? 1 : -1;
  return int32_t{a.Ligature()} - b.Ligature();
}

// Whether a text that goes on after the other ended holds anything that counts at the first level:
// its current character (and pending one), then the rest, ligatures expanded.
bool HasWeightLeft(TStringToSort& rest) {
  do {
    if (rest.Project(true) != TSortingTable::kIgnorableWeight) return true;
  } while (rest.Fetch());
  return false;
}

}  // namespace

int32_t CompareUnicodeText(const UniChar* text1, long length1, const UniChar* text2, long length2,
                           const TSortingTable* table, uint8_t strict, InkCompareProc inkCallback,
                           void* refCon) {
  if (table == kDefaultSortTable) table = gSortTables.DefaultTable();
  if (table == nullptr) return OldCompareText(text1, length1, text2, length2, strict, inkCallback, refCon);
  if (length1 == 0 || length2 == 0) return ClampResult(length1 - length2);

  TStringToSort s1(text1, length1, table);
  TStringToSort s2(text2, length2, table);
  bool differed = false;
  bool hold1 = false;
  bool hold2 = false;
  bool has1;
  bool has2;
  for (;;) {
    has1 = hold1 || s1.Fetch();
    has2 = hold2 || s2.Fetch();
    if (!has2 || !has1) break;

    UniChar c1 = s1.Current();
    UniChar c2 = s2.Current();
    if (inkCallback != nullptr && (c1 == kInkWordChar || c2 == kInkWordChar)) {
      if (c1 != c2) return c1 == kInkWordChar ? 1 : -1;
      if (int32_t result = static_cast<int32_t>(inkCallback(s1.Position(), s2.Position(), refCon)))
        return result;
      hold1 = hold2 = false;
      continue;
    }
    if (c1 == c2) {
      hold1 = hold2 = false;
      continue;
    }

    uint16_t w1 = s1.Project(differed);
    uint16_t w2 = s2.Project(differed);
    differed = true;
    if (w1 != w2 && !s1.Ignorable() && !s2.Ignorable()) return w1 > w2 ? 1 : -1;
    // Exactly one side ignorable: that side moves on while the other keeps its character.
    hold1 = w1 != w2 && !s1.Ignorable();
    hold2 = w1 != w2 && !s2.Ignorable();
  }

  if (!has1 && !has2) return strict && differed ? CalcSecondOrderResult(s1, s2) : 0;

  // One text goes on; it sorts after unless all it has left is ignorable after a difference.
  TStringToSort& longer = has1 ? s1 : s2;
  int32_t longerAfter = has1 ? 1 : -1;
  if (!differed || HasWeightLeft(longer)) return longerAfter;
  return strict ? CalcSecondOrderResult(s1, s2) : 0;
}

// ---------------------------------------------------------------------------------------------------
// Comparison without a table

namespace {

// The key by which a character compares when not exact: its upper-case form without marks as a byte
// of encoding 1; a character without such a byte keys by its own code.
long FoldedKey(UniChar c) {
  uint8_t byte = c < 0x80 ? static_cast<uint8_t>(c) : A_CONST_CHAR(c);
  if (byte == kNoByteForChar) return RomBugFixed() ? long{c} : long{c & 0xFF};
  return static_cast<uint8_t>(byte + gUpperNoMarkList[gCharClass[byte]]);
}

}  // namespace

int32_t OldCompareText(const UniChar* text1, long length1, const UniChar* text2, long length2, uint8_t exact,
                       InkCompareProc inkCallback, void* refCon) {
  long n = std::min(length1, length2);
  for (long i = 0; i < n; ++i) {
    UniChar c1 = text1[i];
    UniChar c2 = text2[i];
    if (inkCallback != nullptr && (c1 == kInkWordChar || c2 == kInkWordChar)) {
      if (c1 != c2) return c1 == kInkWordChar ? 1 : -1;
      if (int32_t result = static_cast<int32_t>(inkCallback(i, i, refCon))) return result;
      continue;
    }
    long difference;
    if (exact) {
      difference = long{c1} - c2;
    } else if (!gUnicodeInited || gCharClass == nullptr || gUpperNoMarkList == nullptr) {
      difference = long{UToUpper(c1)} - UToUpper(c2);
    } else {
      difference = FoldedKey(c1) - FoldedKey(c2);
    }
    if (difference != 0) return ClampResult(difference);
  }
  return ClampResult(length1 - length2);
}

int32_t CompareStringNoCase(const UniChar* a, const UniChar* b) {
  return CompareUnicodeText(a, Ustrlen(a), b, Ustrlen(b), kDefaultSortTable, 0, nullptr, nullptr);
}

int32_t CompareTextNoCase(const UniChar* a, long lengthA, const UniChar* b, long lengthB) {
  return CompareUnicodeText(a, lengthA, b, lengthB, kDefaultSortTable, 0, nullptr, nullptr);
}
