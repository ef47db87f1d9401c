// The orthographic learn array and the training of a confirmed word's letters from it. The array is
// read only through OrtoIsSound's promise: its counts lie within its capacities and its capacities
// within its size, so every entry and part read lies inside the block; point indices are checked
// against the trace before a point is read.
#include "recognition/cursive-words/OrthoLearning.h"

#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/OrthoDatabase.h"
#include "recognition/cursive-words/WordGraphRecords.h"

namespace {

// Inside a letter this type marks the xr whose covering pieces RemovePointAndSort throws out.
constexpr uint8_t kXrDotType = 52;     // the xr of a letter's dot
constexpr uint8_t kXrStrokeStart = 1;  // the break xr that begins a stroke
// The breaks count as entries: a letter with a single trace point gives break, point, break,
// break, which is 4 and just enough, while a letter whose pieces gave no point ends with 2.
constexpr int kMinTrainedEntries = 4;  // a letter's buffer with fewer entries is no shape

unsigned Get16(const uint8_t* at) {
  // The mask keeps counts and capacities unsigned: bytes FF FF read as 65535, not as -1.
  return static_cast<unsigned>(ReadBig16(at)) & 0xFFFF;
}

int EntryCapacity(const uint8_t* array) {
  return static_cast<int>(Get16(array + 8));
}
int PartCapacity(const uint8_t* array) {
  return static_cast<int>(Get16(array + 10));
}
int EntriesUsed(const uint8_t* array) {
  return static_cast<int>(Get16(array + 14));
}
int PartsUsed(const uint8_t* array) {
  return static_cast<int>(Get16(array + 16));
}
uint8_t* Entry(uint8_t* array, int i) {
  return array + kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(i);
}
const uint8_t* Entry(const uint8_t* array, int i) {
  return array + kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(i);
}
unsigned long PartArea(const uint8_t* array) {
  // Worked out from the entry capacity rather than read from bytes 4-7. With 128 entries the parts
  // begin at 24 + 512 = 536.
  return kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(EntryCapacity(array));
}

// An array with exactly these capacities, header filled, counts 0.
uint8_t* MakeArray(int entries, int parts) {
  const unsigned long size = kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(entries) +
                             kOrtoPartSize * static_cast<unsigned long>(parts);
  auto* array = static_cast<uint8_t*>(HWRMemoryAlloc(size));
  if (array == nullptr) return nullptr;
  // Zeroing sets the word, entry and part counts to 0 and leaves letter 0, the mark of an
  // unresolved entry, in each slot.
  std::memset(array, 0, size);
  WriteBig32(array, static_cast<uint32_t>(size));
  WriteBig32(array + 4,
             static_cast<uint32_t>(kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(entries)));
  WriteBig16(array + 8, entries);
  WriteBig16(array + 10, parts);
  return array;
}

const uint8_t* PieceBytes(const Part_of_letter* parts) {
  return reinterpret_cast<const uint8_t*>(parts);
}
uint8_t* PieceBytes(Part_of_letter* parts) {
  return reinterpret_cast<uint8_t*>(parts);
}
long PieceFirst(const uint8_t* piece) {
  return ReadBig16(piece);
}
long PieceLast(const uint8_t* piece) {
  return ReadBig16(piece + 2);
}

// The last xr of the run of letters (kind 1) that the node at i belongs to.
int WordLastXr(const RWG_type* graph, long i) {
  // The walk only goes forward, so i may be any letter of the run. The answer is inclusive: a last
  // letter with xrd_beg 10 and xrd_len 3 gives xr 12.
  long last = i;
  while (last + 1 < graph->size && graph->rws_mem[last + 1].type == kRWSSymbol)
    ++last;
  const RWS_type& node = graph->rws_mem[last];
  return node.xrd_beg + node.xrd_len - 1;
}

}  // namespace

unsigned long OrtoCalcSize(int entries, int parts) {
  if (entries < 0) entries = 0;
  // No part count means four parts for each entry: 10 entries take 24 + 40 + 160 = 224 bytes.
  if (parts <= 0) parts = 4 * entries;
  return kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(entries) +
         kOrtoPartSize * static_cast<unsigned long>(parts);
}

uint8_t* OrtoGetmem(int entries, int parts) {
  if (entries < 0 || entries > 0xFFFF) return nullptr;
  if (parts <= 0) parts = 4 * entries;
  // Both capacities must fit the 16-bit header fields. With the default of four parts for each
  // entry, 16383 entries are the most that pass, since 16384 would need 65536 parts.
  if (parts > 0xFFFF) return nullptr;
  return MakeArray(entries, parts);
}

// Takes over the array: it is released even when the smaller block cannot be allocated, so a
// caller may use only the returned pointer, which is then null.
uint8_t* OrtoResize(uint8_t* array) {
  if (array == nullptr) return nullptr;
  const int entries = EntriesUsed(array);
  const int parts = PartsUsed(array);
  // MakeArray is called directly because OrtoGetmem would turn 0 used parts into four for each
  // entry.
  uint8_t* trimmed = MakeArray(entries, parts);
  if (trimmed != nullptr) {
    // Bytes 12-17 are the word count and the two used counts. The capacities before them stay as
    // MakeArray set them, equal to the used counts.
    std::memcpy(trimmed + 12, array + 12, 6);
    std::memcpy(Entry(trimmed, 0), Entry(array, 0), kOrtoEntrySize * static_cast<unsigned long>(entries));
    // Each block's part area follows from its own entry capacity: with 5 of 128 entries used, the
    // parts move from offset 536 to offset 44.
    std::memcpy(trimmed + PartArea(trimmed), array + PartArea(array),
                kOrtoPartSize * static_cast<unsigned long>(parts));
  }
  OrtoDelete(array);
  return trimmed;
}

void OrtoDelete(uint8_t* array) {
  HWRMemoryFree(array);
}

unsigned long OrtoSize(const uint8_t* array) {
  return array == nullptr ? 0 : ReadBig32(array);
}

// Appends one entry with letter 0, to be resolved later by OrtoEntries. The symbol index must fit
// its byte; first and last are cut to a byte unchecked, so the caller must keep them within 0 to
// 255.
bool OrtoFasten(uint8_t* array, int symbol, int first, int last) {
  const int used = EntriesUsed(array);
  if (used >= EntryCapacity(array) || symbol < 0 || symbol > 0xFF) return false;
  uint8_t* entry = Entry(array, used);
  entry[0] = static_cast<uint8_t>(first);
  entry[1] = static_cast<uint8_t>(last);
  entry[2] = static_cast<uint8_t>(symbol);
  entry[3] = 0;
  WriteBig16(array + 14, used + 1);
  return true;
}

// Works in place on the pieces and lowers the count by those dropped, possibly to 0, so the caller
// has to look at the count again.
void RemovePointAndSort(const xrdata_type* xrdata, int first, int last, Part_of_letter* parts, short* count) {
  uint8_t* pieces = PieceBytes(parts);
  int n = *count;
  // A lone piece is never dropped, and a dot is sought only when the range has an inner xr, that
  // is at least three xrs. The test against len guards the read of xrs[last].
  if (n >= 2 && last - first + 1 > 2 && last < xrdata->len) {
    const xrd_el_type* xrs = xrdata->xrd;
    for (int i = first + 1; i <= last - 1; ++i) {
      if (xrs[i].type != kXrDotType) continue;
      // A dot next to a stroke start at either end of the range is passed over, and the search
      // goes on with the next xr.
      if (i == first + 1 && xrs[first].type == kXrStrokeStart) continue;
      if (i == last - 1 && xrs[last].type == kXrStrokeStart) continue;
      const long dotFirst = XrIBeg(&xrs[i]);
      const long dotLast = XrIEnd(&xrs[i]);
      int kept = 0;
      for (int p = 0; p < n; ++p) {
        const uint8_t* piece = pieces + kOrtoPartSize * p;
        // Only a piece that covers the dot's whole point range goes: for a dot at points 40 to 42
        // the piece 38 to 45 is dropped, the piece 41 to 60 stays.
        if (PieceFirst(piece) <= dotFirst && PieceLast(piece) >= dotLast) continue;
        // Until something has been dropped, source and target are the same slot, which memmove
        // allows and memcpy does not.
        std::memmove(pieces + kOrtoPartSize * kept, piece, kOrtoPartSize);
        ++kept;
      }
      n = kept;
      // Only the first dot that passes the tests is handled, even when no piece covered it.
      break;
    }
  }
  // Insertion sort by first point: equal firsts keep their order.
  for (int i = 1; i < n; ++i) {
    uint8_t held[kOrtoPartSize];
    std::memcpy(held, pieces + kOrtoPartSize * i, kOrtoPartSize);
    int j = i;
    while (j > 0 && PieceFirst(pieces + kOrtoPartSize * (j - 1)) > PieceFirst(held)) {
      std::memcpy(pieces + kOrtoPartSize * j, pieces + kOrtoPartSize * (j - 1), kOrtoPartSize);
      --j;
    }
    std::memcpy(pieces + kOrtoPartSize * j, held, kOrtoPartSize);
  }
  *count = static_cast<short>(n);
}

// Works in two passes. The first appends an entry for each letter and separator with its xr range
// in the first two bytes; the second has the linker turn each range into trace pieces and
// overwrites the range with part indices. A letter byte other than 0 tells that an entry has been
// converted.
bool OrtoEntries(int mode, uint8_t* array, const RWG_type* graph, xrdata_type* xrdata,
                 OrtoLetterLinker linker) {
  if (array == nullptr || graph == nullptr || graph->rws_mem == nullptr || xrdata == nullptr ||
      linker == nullptr) {
    return false;
  }
  int words = 0;
  for (long i = 0; i < graph->size; ++i) {
    const RWS_type& node = graph->rws_mem[i];
    if (node.type == kRWSSymbol) {
      // A word is counted at the first symbol of each run, before the test for letters and digits,
      // so a run of punctuation counts too.
      if (i == 0 || graph->rws_mem[i - 1].type != kRWSSymbol) ++words;
      // Other symbols get no entry and do not end the run, so the letters on either side of them
      // become neighbouring entries.
      if (!IsAlnum(node.sym)) continue;
      const int first = node.xrd_beg;
      const int last = (mode & kOrtoModeWordRange) != 0 ? WordLastXr(graph, i) : first + node.xrd_len - 1;
      if (last <= kOrtoLastXr && last >= first) OrtoFasten(array, static_cast<int>(i), first, last);
      continue;
    }
    // The range 1 to 0 is empty: the second pass skips it, its letter stays 0, and OrtoTraining
    // takes it as the end of a word.
    OrtoFasten(array, static_cast<int>(i), 1, 0);
    if (node.type == kRWSEnd) break;
  }
  WriteBig16(array + 12, words);

  const int used = EntriesUsed(array);
  const int capacity = PartCapacity(array);
  const unsigned long partArea = PartArea(array);
  for (int e = 0; e < used; ++e) {
    uint8_t* entry = Entry(array, e);
    const int first = entry[0];
    const int last = entry[1];
    // A converted entry holds part indices in these bytes, so reading them as xrs again would be
    // wrong.
    if (entry[3] != 0 || first > last) continue;
    alignas(4) uint8_t pieces[kOrtoPartSize * kOrtoMaxLetterParts] = {};
    short count = 0;
    // The range is checked against the trace's xrs before the linker sees it.
    const bool linked = last < xrdata->len && linker(xrdata->xrd, first, last, &count,
                                                     reinterpret_cast<Part_of_letter*>(pieces)) == 0;
    if (linked && count > 0 && count <= kOrtoMaxLetterParts) {
      RemovePointAndSort(xrdata, first, last, reinterpret_cast<Part_of_letter*>(pieces), &count);
    }
    // This also catches a count that fell to 0 when the dot's piece was dropped. The entry becomes
    // an empty range with letter 0.
    if (!linked || count <= 0 || count > kOrtoMaxLetterParts) {
      entry[0] = 1;
      entry[1] = 0;
      continue;
    }
    // The room is checked before any piece is written, so an overflow leaves the part area as it was.
    const int partsUsed = PartsUsed(array);
    // Part indices are stored in single bytes, so the last one may be at most 255: with 254 parts
    // used, two more fit and three do not.
    if (partsUsed + count > capacity || partsUsed + count - 1 > 0xFF) return false;
    std::memcpy(array + partArea + kOrtoPartSize * partsUsed, pieces,
                kOrtoPartSize * static_cast<unsigned long>(count));
    WriteBig16(array + 16, partsUsed + count);
    // Entries with the same xr range share one set of parts. The loop starts at e so that the
    // entry itself is converted too, and the test of the letter byte keeps part indices from being
    // compared as xrs.
    for (int later = e; later < used; ++later) {
      uint8_t* other = Entry(array, later);
      if (other[0] != first || other[1] != last || other[3] != 0) continue;
      other[0] = static_cast<uint8_t>(partsUsed);
      other[1] = static_cast<uint8_t>(partsUsed + count - 1);
      const RWS_type& node = graph->rws_mem[other[2]];
      if (node.type == kRWSSymbol) other[3] = node.sym;
    }
  }
  return true;
}

uint8_t* OrtoCreate(int mode, const RWG_type* graph, xrdata_type* xrdata, OrtoLetterLinker linker) {
  if (graph == nullptr || graph->rws_mem == nullptr || graph->size <= 0) return nullptr;
  // The array is built at the default capacities and cut to its used counts at the end, because
  // the number of parts is known only after linking.
  uint8_t* array = OrtoGetmem(kOrtoDefaultEntries, kOrtoDefaultParts);
  if (array == nullptr) return nullptr;
  if (!OrtoEntries(mode, array, graph, xrdata, linker)) {
    OrtoDelete(array);
    return nullptr;
  }
  return OrtoResize(array);
}

void ORCreateLearnInfo(xrdata_type* xrdata, const RWG_type* graph, OrtoLetterLinker linker, uint8_t** array,
                       long* size) {
  uint8_t* made = OrtoCreate(kOrtoModeLetters, graph, xrdata, linker);
  if (array != nullptr) {
    *array = made;
  } else {
    // Without a place to hand the array to, it is released here and the size is reported as 0.
    OrtoDelete(made);
    made = nullptr;
  }
  if (size != nullptr) *size = static_cast<long>(OrtoSize(made));
}

void ORLArrayDelete(uint8_t** array) {
  if (array == nullptr) return;
  OrtoDelete(*array);
  *array = nullptr;
}

int LearnPartsCopy(const PS_point_type* trace, long n, PS_point_type* points, const Part_of_letter* parts,
                   int count) {
  const uint8_t* pieces = PieceBytes(parts);
  int written = 0;
  for (int p = 0; p < count; ++p) {
    const long first = PieceFirst(pieces + kOrtoPartSize * p);
    const long last = PieceLast(pieces + kOrtoPartSize * p);
    // The whole piece is checked by its ends before a point is read. A return of 0 may leave
    // points already written in the buffer.
    if (first < 0 || last >= n) return 0;
    for (long i = first; i <= last; ++i) {
      if (written >= kOrtoLetterPoints) return 0;
      points[written++] = trace[i];
    }
    // The break needs room as well: one piece of 255 points fills the 256 entries exactly, one of
    // 256 points gives 0.
    if (written >= kOrtoLetterPoints) return 0;
    points[written++] = PS_point_type{0, -1};
  }
  return written;
}

// Covers only the header's sums and counts. The part indices in the entries and the point indices
// in the parts are left to OrtoTraining.
bool OrtoIsSound(const uint8_t* array, long size) {
  if (array == nullptr || size < static_cast<long>(kOrtoHeaderSize)) return false;
  const unsigned long total = ReadBig32(array);
  const int entries = EntryCapacity(array);
  const int parts = PartCapacity(array);
  // The stored total must match the capacities exactly, as 24 + 20 + 28 = 72 for 5 entries and 7
  // parts, but the block may be longer than that.
  const unsigned long expected = kOrtoHeaderSize + kOrtoEntrySize * static_cast<unsigned long>(entries) +
                                 kOrtoPartSize * static_cast<unsigned long>(parts);
  return total == expected && total <= static_cast<unsigned long>(size) && EntriesUsed(array) <= entries &&
         PartsUsed(array) <= parts;
}

// Finds the first run of letters that equals the word without regard to case, then hands each
// letter of the run to TrainTrajectory as a point list with breaks.
void OrtoTraining(const uint8_t* array, long arraySize, uint8_t* database, const unsigned char* word,
                  const PS_point_type* trace, long n) {
  if (!OrtoIsSound(array, arraySize) || database == nullptr || word == nullptr || trace == nullptr) return;
  const int used = EntriesUsed(array);
  const int partsUsed = PartsUsed(array);
  const unsigned long partArea = PartArea(array);
  // Past the last entry the answer is 0, like a separator, so a word may end where the array ends.
  auto letterAt = [&](int e) { return e < used ? ToLower(Entry(array, e)[3]) : 0; };
  int start = -1;
  int end = -1;
  for (int s = 0; s < used && start < 0; ++s) {
    // A match may begin only at the start of a run, so "cat" is not found inside "concat".
    if (Entry(array, s)[3] == 0 || (s > 0 && Entry(array, s - 1)[3] != 0)) continue;
    int e = s;
    for (int w = 0;; ++w) {
      const int c = ToLower(word[w]);
      if (letterAt(e) != c) break;
      // Word and run must end together: "cat" against the run "cats" meets s where the word has
      // its 0 and fails.
      if (c == 0) {
        start = s;
        end = e;
        break;
      }
      if (IsAlnum(word[w])) ++e;
    }
  }
  if (start < 0) return;
  auto* buffer = static_cast<PS_point_type*>(HWRMemoryAlloc(sizeof(PS_point_type) * kOrtoLetterPoints));
  if (buffer == nullptr) return;
  for (int e = start; e < end; ++e) {
    const uint8_t* entry = Entry(array, e);
    // The indices come from the block itself, so the last part is checked against the used count
    // before any part is read.
    if (entry[3] == 0 || entry[0] > entry[1] || entry[1] >= partsUsed) continue;
    int filled = 0;
    bool fits = true;
    buffer[filled++] = PS_point_type{0, -1};
    for (int p = entry[0]; p <= entry[1] && fits; ++p) {
      const uint8_t* piece = array + partArea + kOrtoPartSize * static_cast<unsigned long>(p);
      const long first = PieceFirst(piece);
      const long last = PieceLast(piece);
      if (first < 0 || last >= n) {
        fits = false;
        break;
      }
      bool gave = false;
      for (long i = first; i <= last; ++i) {
        // Pen lifts inside a piece are not copied; the piece gets one break at its end instead.
        if (trace[i].y < 0) continue;
        // The last slot is held back for the closing break, so filled is at most 255 when that
        // break is written.
        if (filled >= kOrtoLetterPoints - 1) {
          fits = false;
          break;
        }
        buffer[filled++] = trace[i];
        gave = true;
      }
      if (gave && fits) {
        if (filled >= kOrtoLetterPoints - 1) {
          fits = false;
          break;
        }
        buffer[filled++] = PS_point_type{0, -1};
      }
    }
    // A letter that is too long or points outside the trace is left out whole, and the letters
    // after it are still trained.
    if (!fits) continue;
    buffer[filled++] = PS_point_type{0, -1};
    // Capital and small forms are trained under the same lower-case letter.
    if (filled >= kMinTrainedEntries) TrainTrajectory(buffer, database, ToLower(entry[3]));
  }
  HWRMemoryFree(buffer);
}

void ORTraining(uint8_t* database, const PS_point_type* trace, long n, const unsigned char* word,
                const uint8_t* array, long arraySize) {
  if (database == nullptr || trace == nullptr || word == nullptr || word[0] == 0 || array == nullptr) return;
  OrtoTraining(array, arraySize, database, word, trace, n);
}
