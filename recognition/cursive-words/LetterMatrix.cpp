// The letter matching matrix over one work block: lines, the three moves of one prototype element, the
// variants of a letter, case alternatives, whole words with their band of columns from letter to
// letter, and, while tracing, the pool of step codes from which a word's layout is read back. Values
// are kept in 16 bits (clamped, never wrapped); every index into a line stays inside the block.
#include "recognition/cursive-words/LetterMatrix.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/BigEndian.h"
#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/dictionaries/LearningData.h"

// ----- The trace pool -----
//
// A first block with the pool's header, a store of the output line of every letter (letters x nxr
// values) and room for records; further blocks of 4080 bytes, ten blocks at most. Records are carved at
// 8-byte alignment; a record that does not fit the current block opens the next one.
constexpr int kTraceBlocks = 10;
constexpr long kTraceBlockSize = 4080;
constexpr long kTraceLetterRecord = 160;
constexpr long kTraceChoiceRecord = 256;
constexpr long kTraceVariantRecord = 96;

// The whole store of one traced word. It owns its blocks, and the line store and each trace record
// are only pointers into them, so nothing carved from a block is ever freed on its own.
struct SXrcmTracePool {
  uint8_t* block[kTraceBlocks];
  long blockSize[kTraceBlocks];
  int blocks;
  long used;       // in the current block
  int16_t* lines;  // letters x nxr
  long letters;
  void* letter[kXrcmMaxLetters];  // each letter's trace record
};

namespace letter_matrix_cpp {
namespace {

// One prototype element's trace: its column range and a step code per column of the range.
struct SElementTrace {
  uint8_t start;
  uint8_t end;
  uint8_t room;      // codes the record holds; a wider range keeps only its first columns
  uint8_t steps[1];  // end - start codes
};

// How one variant was counted. The element records sit in a single carve, record j at elements + j
// x stride, because their length depends on the number of columns counted and SElementTrace cannot
// be indexed as an ordinary array.
struct SVariantTrace {
  uint8_t symbol;
  uint8_t variant;
  uint8_t count;
  uint8_t spare;
  uint16_t stride;  // bytes from one element record to the next
  uint8_t* elements;
};
// Carves use the fixed record sizes and not sizeof, so a structure that outgrew its constant would
// write into the next record of the block. These assertions stop the build first.
static_assert(sizeof(SVariantTrace) <= kTraceVariantRecord);

// One case reading of a letter. An entry of variant stays null when that variant was not counted,
// and best_variant names, per output column, the variant whose path CreateLayout has to follow.
struct SChoiceTrace {
  uint8_t symbol;
  uint8_t start;
  uint8_t end;
  uint8_t spare;
  SVariantTrace* variant[kMaxVariants];
  uint8_t best_variant[kXrMaxElements];
};
static_assert(sizeof(SChoiceTrace) <= kTraceChoiceRecord);

struct SLetterTrace {
  SChoiceTrace* choice[2];
  uint8_t start;  // the letter's output range
  uint8_t end;
  uint8_t supplier[kXrMaxElements];  // which choice gave each column
};
static_assert(sizeof(SLetterTrace) <= kTraceLetterRecord);

constexpr long kElementHeader = offsetof(SElementTrace, steps);

// Rounds up to a multiple of 8, so that the next carve starts aligned for the pointers in the
// records: 13 gives 20, then 16, while 16 stays 16.
long TDwordAdvance(long size) {
  return (size + 7) & ~7L;
}

// Every record, and the line store too, lies inside the blocks, so freeing these ends all of them
// at once. The pointer is cleared so that xrmatr_dealloc, which comes here again, finds nothing
// left to free.
void TraceDealloc(xrcm_type* xrcm) {
  SXrcmTracePool* pool = xrcm->pool;
  if (pool == nullptr) return;
  for (int k = 0; k < pool->blocks; ++k)
    HWRMemoryFree(pool->block[k]);
  HWRMemoryFree(pool);
  xrcm->pool = nullptr;
}

// Opens the pool for a word of `letters` letters: 0, or 1 when memory is short.
int TraceAlloc(long letters, xrcm_type* xrcm) {
  TraceDealloc(xrcm);
  auto* pool = static_cast<SXrcmTracePool*>(HWRMemoryAlloc(sizeof(SXrcmTracePool)));
  if (pool == nullptr) return 1;
  std::memset(pool, 0, sizeof *pool);
  // The store of output lines is rounded up as well, because the first record follows it directly:
  // 5 letters of 13 columns take 130 bytes and reserve 136.
  long lineBytes = TDwordAdvance(letters * xrcm->nxr * static_cast<long>(sizeof(int16_t)));
  long size = lineBytes + kTraceBlockSize;
  pool->block[0] = static_cast<uint8_t*>(HWRMemoryAlloc(static_cast<unsigned long>(size)));
  if (pool->block[0] == nullptr) {
    HWRMemoryFree(pool);
    return 1;
  }
  std::memset(pool->block[0], 0, static_cast<size_t>(size));
  pool->blockSize[0] = size;
  pool->blocks = 1;
  pool->used = lineBytes;
  pool->lines = reinterpret_cast<int16_t*>(pool->block[0]);
  pool->letters = letters;
  xrcm->pool = pool;
  return 0;
}

// A zeroed record of size bytes, or null when it is larger than a block or ten blocks are in use.
void* TraceAddAlloc(long size, xrcm_type* xrcm) {
  SXrcmTracePool* pool = xrcm->pool;
  if (pool == nullptr || size <= 0) return nullptr;
  size = TDwordAdvance(size);
  // The rest of a block is given up once a record does not fit, and earlier blocks are not tried
  // again. With 4000 bytes used of 4080, a carve of 96 opens a new block.
  if (pool->used + size > pool->blockSize[pool->blocks - 1]) {
    if (pool->blocks == kTraceBlocks || size > kTraceBlockSize) return nullptr;
    auto* block = static_cast<uint8_t*>(HWRMemoryAlloc(kTraceBlockSize));
    if (block == nullptr) return nullptr;
    pool->block[pool->blocks] = block;
    pool->blockSize[pool->blocks] = kTraceBlockSize;
    ++pool->blocks;
    pool->used = 0;
  }
  uint8_t* record = pool->block[pool->blocks - 1] + pool->used;
  pool->used += size;
  // Later blocks come unfilled from the allocator, and readers depend on the zeros: a null variant
  // pointer means not counted, and step code 0 is no valid step, so CreateLayout fails on either
  // instead of following garbage.
  std::memset(record, 0, static_cast<size_t>(size));
  return record;
}

// The letter and case choice being traced.
SLetterTrace* gTraceLetter = nullptr;
// Both are null unless a traced word is being counted, and the counting methods test them to
// decide whether to record. Being shared by all blocks, they allow only one word to be counted at
// a time.
SChoiceTrace* gTraceChoice = nullptr;

int16_t Clamp16(long value) {
  return static_cast<int16_t>(std::clamp<long>(value, -32768, 32767));
}

bool IsBreakColumn(const xrcm_type* xrcm, long column) {
  return column >= 0 && column < xrcm->nxr && xrcm->break_ordinal[column] != 0;
}

// The charge for a letter boundary at this column: nothing when the match flag is off or a break
// lies here, else 4 points. A column outside the word counts as no break.
long OffBreak(const xrcm_type* xrcm, long column) {
  return (xrcm->match_flags & kMatchBreakBoundaries) != 0 && !IsBreakColumn(xrcm, column) ? kOffBreakPenalty
                                                                                          : 0;
}

void ClearLine(SXrcmLine* line) {
  std::memset(line->values, 0, sizeof line->values);
}

// The variant's elements and its count inside the record, or null when they pass the record's room.
const uint8_t* VariantElements(const uint8_t* record, long room, int variant, int* count) {
  // The elements of all variants follow the descriptor back to back, so a variant is found by
  // adding the counts of those before it, including variants that the caller skips. With counts 5
  // and 7, variant 2 starts 12 elements after the descriptor.
  long offset = kPrototypeDescriptorSize;
  for (int v = 0; v < variant; ++v)
    offset += record[4 + v] * kPrototypeElementSize;
  *count = record[4 + variant];
  if (*count > kMaxElementsPerVariant) return nullptr;
  if (offset + *count * kPrototypeElementSize > room) return nullptr;
  return record + offset;
}

// The level is kept to three bits, 0 to 7. The learned row replaces the record's own level only
// when the mode asks for it and the code has a row; otherwise the byte at 20 + variant decides.
int RestrictionLevel(const xrcm_type* xrcm, const uint8_t* record, int code, int variant) {
  if ((xrcm->flags & kXrcmLearnedLevels) != 0 && xrcm->learn != nullptr && code >= kLearnFirstCode &&
      code < kLearnFirstCode + kLearnRows)
    return xrcm->learn[(code - kLearnFirstCode) * kLearnRowSize + variant] & 7;
  return record[20 + variant] & 7;
}

bool CapitalizationOff(const xrcm_type* xrcm, int code, int variant) {
  if (xrcm->learn == nullptr || code < kLearnFirstCode || code >= kLearnFirstCode + kLearnRows) return false;
  long bit = (code - kLearnFirstCode) * kMaxVariants + variant;
  return ((xrcm->learn[kLearnCapsOffset + bit / 8] >> (bit % 8)) & 1) != 0;
}

// What CountSym overwrites and CountLetter still needs after counting the second case reading. The
// variant lines are left out, since their values have already been merged into the output line.
struct SSymbolResults {
  SXrcmLine out;
  long out_start;
  long out_end;
  uint8_t best_variant[kXrcmColumns];
  long best_column;
  long best_value;
  long best_score;
  long last_value;
};

void SaveResults(const xrcm_type* xrcm, SSymbolResults* saved) {
  saved->out = xrcm->out;
  saved->out_start = xrcm->out_start;
  saved->out_end = xrcm->out_end;
  std::memcpy(saved->best_variant, xrcm->best_variant, sizeof saved->best_variant);
  saved->best_column = xrcm->best_column;
  saved->best_value = xrcm->best_value;
  saved->best_score = xrcm->best_score;
  saved->last_value = xrcm->last_value;
}

void RestoreResults(xrcm_type* xrcm, const SSymbolResults& saved) {
  xrcm->out = saved.out;
  xrcm->out_start = saved.out_start;
  xrcm->out_end = saved.out_end;
  std::memcpy(xrcm->best_variant, saved.best_variant, sizeof saved.best_variant);
  xrcm->best_column = saved.best_column;
  xrcm->best_value = saved.best_value;
  xrcm->best_score = saved.best_score;
  xrcm->last_value = saved.last_value;
}

// The best end column of the output range: the later of equal scores 4 x OUT - column weight.
void FindBestEnd(xrcm_type* xrcm) {
  // When the range starts at 0, columns 0 and 1 are not tried as ends. With a width correction of
  // 0 each further column weighs 40, so an end one column later must bring 10 more points to draw
  // level, and a draw goes to the later one.
  long first = xrcm->out_start == 0 ? 2 : xrcm->out_start;
  // This fallback stands when no score reaches 0, for best_score starts there and is not lowered.
  // The clamp keeps the column inside a range shorter than the first column tried.
  xrcm->best_column = std::min(first, std::max<long>(xrcm->out_end - 1, 0));
  xrcm->best_score = 0;
  for (long c = first; c < xrcm->out_end; ++c) {
    long score = 4L * xrcm->out[c] - xrcm->column_weight[c];
    if (score >= xrcm->best_score) {
      xrcm->best_score = score;
      xrcm->best_column = c;
    }
  }
  xrcm->best_value = xrcm->out_end > xrcm->out_start ? xrcm->out[xrcm->best_column] : 0;
  xrcm->last_value =
      xrcm->out_end == xrcm->nxr && xrcm->out_end > xrcm->out_start ? xrcm->out[xrcm->nxr - 1] : 0;
}

void ClearResults(xrcm_type* xrcm) {
  xrcm->out_start = xrcm->out_end = 0;
  xrcm->best_column = xrcm->best_value = xrcm->best_score = xrcm->last_value = 0;
}

}  // namespace
}  // namespace letter_matrix_cpp

using namespace letter_matrix_cpp;

const uint8_t* MatrixLetterRecord(const DTIHeader* dti, int code, long* room) {
  *room = 0;
  if (dti == nullptr || code < 0 || code >= kPrototypeTableEntries) return nullptr;
  const uint8_t* table = dti->mainTable;
  long size = dti->mainSize;
  // The RAM table replaces a letter only where its own offset is not zero, so a partly filled
  // table leaves the other codes to the main one. Size and table must switch together, because the
  // offset is checked against the size.
  if (dti->ramTable != nullptr && 4L * code + 4 <= dti->ramSize && ReadBig32(dti->ramTable + 4 * code) != 0) {
    table = dti->ramTable;
    size = dti->ramSize;
  }
  if (table == nullptr || 4L * code + 4 > size) return nullptr;
  uint32_t offset = ReadBig32(table + 4 * code);
  if (offset == 0 || static_cast<int64_t>(offset) + kPrototypeDescriptorSize > size) return nullptr;
  const uint8_t* record = table + offset;
  if (record[0] == 0) return nullptr;
  *room = size - static_cast<long>(offset);
  return record;
}

// The element holds nibble tables: 64 type scores from byte 4, then four tables of 16 feature
// scores. Feature byte 5 reads the table at 60 and byte 6 the one at 52, so the tables do not
// follow the byte order. Five nibbles give at most 75.
int ElementCorrelation(const uint8_t* element, const xrcm_xr& xr) {
  const uint8_t* b = xr.bytes;
  int type = Nibble(element + 4, b[0] & 63);
  if (type == 0) return 0;
  if (static_cast<int8_t>(element[2]) < 0 && static_cast<int8_t>(b[1]) >= 0) return 0;
  return type + Nibble(element + 36, b[3] & 15) + Nibble(element + 44, b[4] & 15) +
         Nibble(element + 60, b[5] & 15) + Nibble(element + 52, b[6] & 15);
}

int xrmatr_alloc(rc_type* rc, const xrdata_type* xrd, xrcm_type** out) {
  *out = nullptr;
  // An empty word is refused here, so nxr is at least 1 in every block and columns such as nxr - 1
  // exist.
  if (xrd == nullptr || xrd->xrd == nullptr || xrd->len < 1) return 1;
  auto* xrcm = static_cast<xrcm_type*>(HWRMemoryAlloc(sizeof(xrcm_type)));
  if (xrcm == nullptr) return 1;
  std::memset(xrcm, 0, sizeof *xrcm);
  xrcm->nxr = std::min<long>(static_cast<long>(xrd->len), kXrMaxElements);
  xrcm->normaliser = xrcm->nxr * 10 - 10;
  long breaks = 0;
  for (long c = 0; c < xrcm->nxr; ++c) {
    std::memcpy(xrcm->xrs[c].bytes, &xrd->xrd[c], sizeof(xrcm_xr));
    uint8_t type = xrcm->xrs[c].bytes[0];
    // Column 0 gets no ordinal. Numbering starts at 1 because IsBreakColumn takes any nonzero
    // value for a break, and the cap at 255 keeps a long count from wrapping to 0 and losing one.
    if (c > 0 && type >= 1 && type <= 5)
      xrcm->break_ordinal[c] = static_cast<uint8_t>(std::min<long>(++breaks, 255));
  }
  if (rc != nullptr) {
    xrcm->symbol_flags = RCGetH(rc, kRCSymbolFlags);
    xrcm->match_flags = RCGetH(rc, kRCMatchFlags);
    xrcm->letter_set = RCGetH(rc, kRCLetterSet);
    xrcm->width_correction = RCGetH(rc, kRCWidthCorrection);
    xrcm->dti = static_cast<DTIHeader*>(rc->dte);
    if (xrcm->dti != nullptr) xrcm->learn = xrcm->dti->learnData;
    if (RCGetH(rc, kRCUseLearnInfo) != 0 && xrcm->learn != nullptr) xrcm->flags |= kXrcmLearnedLevels;
  }
  std::memset(xrcm->best_variant, kXrcmNoVariant, sizeof xrcm->best_variant);
  // This must follow the reading of the control block, which supplies the correction. The cast
  // makes the 16-bit field signed, so the correction may be negative.
  SetWWCLine(static_cast<int16_t>(xrcm->width_correction), xrcm);
  change_direction(0, xrcm);
  *out = xrcm;
  return 0;
}

void xrmatr_dealloc(xrcm_type** block) {
  if (block == nullptr || *block == nullptr) return;
  // The pool and the layout are reached only through the block, so they have to go before it.
  TraceDealloc(*block);
  FreeLayout(*block);
  HWRMemoryFree(*block);
  *block = nullptr;
}

void change_direction(long direction, xrcm_type* xrcm) {
  xrcm->direction = direction;
}

// The price of length used by FindBestEnd. With w = 0 column 3 weighs 120, with w = 10 it weighs
// 90, so a larger correction favours later ends.
void SetWWCLine(long w, xrcm_type* xrcm) {
  for (long c = 0; c < kXrcmColumns; ++c)
    xrcm->column_weight[c] = static_cast<int32_t>(c * (40 - w));
}

void SetInitialLine(long ncols, xrcm_type* xrcm) {
  ncols = std::clamp<long>(ncols, 0, xrcm->nxr);
  ClearLine(&xrcm->inp);
  long sum = 0;
  for (long c = 0; c < ncols; ++c) {
    if (c == 0) {
      xrcm->inp[0] = 100;
      continue;
    }
    sum += xrcm->xrs[c].bytes[2];
    // Starting later costs the skip penalties of all xrs passed: with penalties 6 and 8 the line
    // is 100, 94, 86. The off-break charge is taken from the column alone and is not added to the
    // running sum, so it does not carry over to later columns.
    xrcm->inp[c] = Clamp16(100 - sum - OffBreak(xrcm, c));
  }
  xrcm->inp_start = 0;
  xrcm->inp_end = ncols;
  xrcm->current_column = 0;
}

// Works as SetInitialLine does, but from a given value and column, and it leaves current_column as
// it was, which still limits where CountVar may start.
void SetInpLineByValue(long value, long start, long count, xrcm_type* xrcm) {
  ClearLine(&xrcm->inp);
  start = std::clamp<long>(start, 0, xrcm->nxr);
  long end = std::clamp<long>(start + std::max<long>(count, 0), start, xrcm->nxr);
  long sum = 0;
  for (long c = start; c < end; ++c) {
    if (c == start) {
      xrcm->inp[c] = Clamp16(value);
      continue;
    }
    sum += xrcm->xrs[c].bytes[2];
    xrcm->inp[c] = Clamp16(value - sum - OffBreak(xrcm, c));
  }
  xrcm->inp_start = start;
  xrcm->inp_end = end;
}

namespace letter_matrix_cpp {
namespace {

// The target is cleared before the copy, so values must not point into the same line;
// SetBandAfterLetter therefore goes through a buffer of its own.
void CopyIntoLine(const int16_t* values, long start, long count, SXrcmLine* line, long nxr, long* lineStart,
                  long* lineEnd) {
  ClearLine(line);
  start = std::clamp<long>(start, 0, nxr);
  long end = std::clamp<long>(start + std::max<long>(count, 0), start, nxr);
  for (long c = start; c < end; ++c)
    (*line)[c] = values[c - start];
  *lineStart = start;
  *lineEnd = end;
}

}  // namespace
}  // namespace letter_matrix_cpp

void SetInpLine(const int16_t* line, long start, long count, xrcm_type* xrcm) {
  CopyIntoLine(line, start, count, &xrcm->inp, xrcm->nxr, &xrcm->inp_start, &xrcm->inp_end);
}

void SetOutLine(const int16_t* line, long start, long count, xrcm_type* xrcm) {
  CopyIntoLine(line, start, count, &xrcm->out, xrcm->nxr, &xrcm->out_start, &xrcm->out_end);
}

void GetOutLine(int16_t* line, long start, long count, const xrcm_type* xrcm) {
  for (long k = 0; k < count; ++k) {
    long c = start + k;
    line[k] = c >= xrcm->out_start && c < xrcm->out_end ? xrcm->out[c] : 0;
  }
}

void MergeWithOutLine(const int16_t* line, long start, long count, xrcm_type* xrcm) {
  start = std::clamp<long>(start, 0, xrcm->nxr);
  long end = std::clamp<long>(start + std::max<long>(count, 0), start, xrcm->nxr);
  if (start >= end) return;
  long oldStart = xrcm->out_start;
  long oldEnd = xrcm->out_end;
  bool empty = oldStart >= oldEnd;
  long newStart = empty ? start : std::min(oldStart, start);
  long newEnd = empty ? end : std::max(oldEnd, end);
  // Columns between the two stretches belong to neither: 0.
  for (long c = newStart; c < newEnd; ++c) {
    bool inOld = !empty && c >= oldStart && c < oldEnd;
    bool inLine = c >= start && c < end;
    if (!inOld && !inLine) xrcm->out[c] = 0;
    if (!inLine) continue;
    int16_t given = line[c - start];
    // The larger value wins, and a tie stays with the line already in OUT. CountLetter repeats
    // exactly this test to carry the best variants over, so the two must change together.
    bool fromLine = !inOld || given > xrcm->out[c];
    if (fromLine) xrcm->out[c] = given;
    // 0 stands for the line passed in and 1 for the one already in OUT. That suits CountLetter,
    // which passes the first reading while OUT holds the second, and CreateLayout uses the value
    // to pick between the choices.
    if (gTraceLetter != nullptr && c < kXrMaxElements) gTraceLetter->supplier[c] = fromLine ? 0 : 1;
  }
  xrcm->out_start = newStart;
  xrcm->out_end = newEnd;
  xrcm->out[newEnd] = 0;
  if (newStart > 0) xrcm->out[newStart - 1] = 0;
}

void CountXrAsm(const uint8_t* element, long s, long e, const SXrcmLine& in, SXrcmLine* out,
                const xrcm_type* xrcm, uint8_t* steps) {
  s = std::clamp<long>(s, 0, xrcm->nxr);
  e = std::clamp<long>(e, s, xrcm->nxr);
  long elementSkip = element[3];
  // The column before s counts as 0 in both rows, whatever the line holds there, so no path enters
  // from left of the range.
  long inPrevious = 0;
  long outPrevious = 0;
  for (long c = s; c < e; ++c) {
    long inHere = in[c];  // read before OUT, which may be the same line, is written
    long h = outPrevious - xrcm->xrs[c].bytes[2];
    long v = inHere - elementSkip;
    // A match comes from the previous column of the previous row, costs 50 and earns the
    // correlation, so it gains at most 25. From 100 with a correlation of 60 it gives 110; against
    // an input of 94 less an element skip of 20, which is 74, the match is taken.
    long d = inPrevious - 50 + ElementCorrelation(element, xrcm->xrs[c]);
    long best = std::max({h, v, d});
    // The code has to name the move that gave the value. On ties the match yields to both skips,
    // and the element skip yields to the xr skip.
    if (steps != nullptr)
      steps[c - s] = d > h && d > v ? kStepMatched : (v > h ? kStepElementSkipped : kStepXrSkipped);
    (*out)[c] = Clamp16(best);
    outPrevious = (*out)[c];
    inPrevious = inHere;
  }
  (*out)[e] = 0;
}

void CountVar(const uint8_t* elements, int count, int variant, xrcm_type* xrcm, uint8_t* steps[]) {
  SXrcmLine* line = &xrcm->variant_lines[variant];
  long s = 0;
  long e = 0;
  // The start may not pass the column before the last letter's best end, so the next letter can
  // still use that end column for a match. After SetInitialLine the cap is 0 and every element
  // starts at column 0.
  long cap = std::max<long>(xrcm->current_column, 1) - 1;
  for (int j = 0; j < count; ++j) {
    // The first half of the elements share a start, then it moves on by one per element, while the
    // end grows by one from the first. With 6 elements and an input range of 4 to 9, the ranges
    // start at 4, 4, 4, 4, 5, 6 unless capped, and end at 10 up to 15 if the word is that long.
    s = std::min<long>(xrcm->inp_start + std::max(0, j - count / 2), cap);
    e = std::min<long>({xrcm->nxr, xrcm->inp_end + count, xrcm->inp_end + j + 1});
    s = std::clamp<long>(s, 0, xrcm->nxr);
    e = std::max(e, s);
    // Only the first element reads the letter's input; each later one reads the row before it from
    // the variant line and overwrites it in place.
    const SXrcmLine& in = j == 0 ? xrcm->inp : *line;
    uint8_t* elementSteps = nullptr;
    SElementTrace* record = nullptr;
    if (steps != nullptr && steps[j] != nullptr) {
      record = reinterpret_cast<SElementTrace*>(steps[j]);
      record->start = static_cast<uint8_t>(s);
      record->end = static_cast<uint8_t>(std::min<long>(e, s + record->room));
      elementSteps = record->end - record->start == e - s ? record->steps : nullptr;
    }
    CountXrAsm(elements + static_cast<long>(j) * kPrototypeElementSize, s, e, in, line, xrcm, elementSteps);
    // A range wider than its record is not kept at all: a layout through it fails.
    if (record != nullptr && elementSteps == nullptr) record->end = record->start;
  }
  // Only the last element's range is kept, as the line now holds that row and nothing else.
  xrcm->variant_range[variant][0] = static_cast<uint8_t>(s);
  xrcm->variant_range[variant][1] = static_cast<uint8_t>(e);
}

void MergeVarResults(const uint8_t* record, uint32_t tried, xrcm_type* xrcm) {
  long start = kXrMaxElements;
  long end = 0;
  for (int v = 0; v < kMaxVariants; ++v) {
    if ((tried >> v & 1) == 0 || xrcm->variant_range[v][0] >= xrcm->variant_range[v][1]) continue;
    start = std::min<long>(start, xrcm->variant_range[v][0]);
    end = std::max<long>(end, xrcm->variant_range[v][1]);
  }
  std::memset(xrcm->best_variant, kXrcmNoVariant, sizeof xrcm->best_variant);
  if (start >= end) {
    ClearLine(&xrcm->out);
    ClearResults(xrcm);
    return;
  }
  start = std::min<long>(start, kXrMaxElements);
  ClearLine(&xrcm->out);
  int code = OSToRec(xrcm->symbol);
  for (int v = 0; v < kMaxVariants; ++v) {
    long vs = xrcm->variant_range[v][0];
    long ve = xrcm->variant_range[v][1];
    if ((tried >> v & 1) == 0 || vs >= ve) continue;
    long level = RestrictionLevel(xrcm, record, code, v);
    for (long c = vs; c < ve; ++c) {
      // Each restriction level costs 2 points, so a variant at level 3 loses 6. OUT starts at 0
      // and the test is strict, so only positive values enter and a tie goes to the lower variant.
      // A column nobody fills keeps the no-variant mark, on which CreateLayout fails.
      long value = xrcm->variant_lines[v][c] - 2 * level;
      if (value > xrcm->out[c]) {
        xrcm->out[c] = Clamp16(value);
        xrcm->best_variant[c] = static_cast<uint8_t>(v);
      }
    }
  }
  xrcm->out_start = start;
  xrcm->out_end = end;
}

// Returns 1 for a code without a record or when trace room runs out. When every variant is
// filtered out it still returns 0 with an empty output range, which CountWord tests for
// separately.
int CountSym(xrcm_type* xrcm) {
  int code = OSToRec(xrcm->symbol);
  if (code < 32 || code > 161) return 1;
  long room = 0;
  const uint8_t* record = MatrixLetterRecord(xrcm->dti, code, &room);
  if (record == nullptr) return 1;
  int variants = std::min<int>(record[0], kMaxVariants);
  uint32_t tried = 0;
  for (int v = 0; v < kMaxVariants; ++v) {
    xrcm->variant_range[v][0] = xrcm->variant_range[v][1] = 0;
    if (v >= variants || record[4 + v] == 0) continue;
    // The high four bits of the variant's byte are the letter sets it belongs to. A byte of 0x30
    // passes for set bits 1 or 2 and fails for 4, and a letter set of 0 rejects every variant.
    if (((record[36 + v] >> 4) & (xrcm->letter_set & 15)) == 0) continue;
    if ((xrcm->variant_mask >> v & 1) != 0) continue;
    if ((record[36 + v] & 1) != 0 && (xrcm->flags & kXrcmLowerOfCapital) != 0) continue;
    if ((xrcm->flags & kXrcmRestrict) != 0 && RestrictionLevel(xrcm, record, code, v) == 7) continue;
    if ((xrcm->flags & kXrcmCapsBits) != 0 && CapitalizationOff(xrcm, code, v)) continue;
    int count = 0;
    const uint8_t* elements = VariantElements(record, room, v, &count);
    if (elements == nullptr) continue;
    uint8_t* steps[kMaxElementsPerVariant] = {};
    if (gTraceChoice != nullptr) {
      // The element records of the variant in one carve: each its range and a code per column.
      long room = xrcm->inp_end - xrcm->inp_start + count + 1;
      // The extra column in the room is needed because CountVar may start one column before the
      // input range: when the band begins at the best end column, the cap lies just left of it.
      // Without it the widest record would be dropped and the layout would fail.
      long stride = TDwordAdvance(kElementHeader + room);
      auto* trace = static_cast<SVariantTrace*>(TraceAddAlloc(kTraceVariantRecord, xrcm));
      auto* block = static_cast<uint8_t*>(trace != nullptr ? TraceAddAlloc(stride * count, xrcm) : nullptr);
      if (trace == nullptr || block == nullptr) return 1;
      trace->symbol = static_cast<uint8_t>(xrcm->symbol);
      trace->variant = static_cast<uint8_t>(v);
      trace->count = static_cast<uint8_t>(count);
      trace->stride = static_cast<uint16_t>(stride);
      trace->elements = block;
      gTraceChoice->variant[v] = trace;
      for (int j = 0; j < count; ++j) {
        steps[j] = block + j * stride;
        reinterpret_cast<SElementTrace*>(steps[j])->room = static_cast<uint8_t>(std::min<long>(room, 255));
      }
    }
    CountVar(elements, count, v, xrcm, gTraceChoice != nullptr ? steps : nullptr);
    tried |= 1u << v;
  }
  MergeVarResults(record, tried, xrcm);
  if (xrcm->out_start < xrcm->out_end) {
    // The charge is applied once to the merged line, after the variants have competed, and before
    // FindBestEnd so that it weighs in the choice of the end column.
    if ((xrcm->match_flags & kMatchBreakBoundaries) != 0)
      for (long c = xrcm->out_start; c < xrcm->out_end; ++c)
        if (!IsBreakColumn(xrcm, c)) xrcm->out[c] = Clamp16(xrcm->out[c] - kOffBreakPenalty);
    FindBestEnd(xrcm);
  }
  if (gTraceChoice != nullptr) {
    gTraceChoice->symbol = static_cast<uint8_t>(xrcm->symbol);
    gTraceChoice->start = static_cast<uint8_t>(xrcm->out_start);
    gTraceChoice->end = static_cast<uint8_t>(xrcm->out_end);
    std::memcpy(gTraceChoice->best_variant, xrcm->best_variant, sizeof gTraceChoice->best_variant);
  }
  return 0;
}

namespace letter_matrix_cpp {
namespace {

int CountChoice(xrcm_type* xrcm, int symbol, bool lowerOfCapital, int choice) {
  xrcm->symbol = symbol;
  if (lowerOfCapital) {
    xrcm->flags |= kXrcmLowerOfCapital;
  } else {
    xrcm->flags &= ~kXrcmLowerOfCapital;
  }
  gTraceChoice = nullptr;
  if (gTraceLetter != nullptr) {
    gTraceChoice = static_cast<SChoiceTrace*>(TraceAddAlloc(kTraceChoiceRecord, xrcm));
    if (gTraceChoice == nullptr) return 1;
    gTraceLetter->choice[choice] = gTraceChoice;
  }
  int result = CountSym(xrcm);
  gTraceChoice = nullptr;
  return result;
}

}  // namespace
}  // namespace letter_matrix_cpp

int CountLetter(xrcm_type* xrcm) {
  int letter = xrcm->symbol;
  uint32_t f = xrcm->case_flags;
  xrcm->flags &= ~(kXrcmCapsBits | kXrcmLowerOfCapital | kXrcmCaseAlternative);
  int alternative = 0;
  if (IsAlpha(letter)) {
    if (IsLower(letter) && (f & kCaseLowerAsCapital) != 0) {
      alternative = ToUpper(letter);
    } else if (IsUpper(letter) && (f & kCaseCapitalAsLower) != 0) {
      alternative = ToLower(letter);
    }
    if (alternative == letter) alternative = 0;
  }
  // The reading as written goes first when allowed. A lowercase a with both flags gives a, then A;
  // with only the capital flag A is the single reading; with neither nothing is left and the
  // letter fails.
  int first = (f & kCaseAsWritten) != 0 || !IsAlpha(letter) ? letter : alternative;
  int second = first == letter && alternative != 0 ? alternative : 0;
  if (first == 0) return 1;
  // The capitalization bits are honoured only when a single reading is tried and the search is not
  // counting.
  if (second != 0) {
    xrcm->flags |= kXrcmCaseAlternative;
  } else if (xrcm->learn != nullptr && (xrcm->flags & kXrcmSearch) == 0) {
    xrcm->flags |= kXrcmCapsBits;
  }
  bool firstLower = first != letter && IsLower(first);
  if (gTraceLetter != nullptr) gTraceLetter->choice[1] = nullptr;
  if (CountChoice(xrcm, first, firstLower, 0) != 0) {
    xrcm->symbol = letter;
    return 1;
  }
  xrcm->chosen_symbol = first;
  xrcm->margin = 0;
  if (gTraceLetter != nullptr) std::memset(gTraceLetter->supplier, 0, sizeof gTraceLetter->supplier);
  if (second != 0) {
    static SSymbolResults saved;  // the block is not reentrant; kept off the stack (over 4 KB)
    SaveResults(xrcm, &saved);
    int counted = CountChoice(xrcm, second, IsLower(second), 1);
    if (counted == 0 && xrcm->best_score > saved.best_score) {
      // The lead is stored plus one, so a lead of 12 becomes 13 and a draw, which the first
      // reading wins, becomes 1. That leaves 0 for a letter with no second reading or one that
      // could not be counted.
      long margin = xrcm->best_score - saved.best_score + 1;
      xrcm->chosen_symbol = second;
      xrcm->margin = static_cast<int>(std::min<long>(margin, 255));
      if (gTraceLetter != nullptr)
        for (long c = 0; c < kXrMaxElements; ++c)
          gTraceLetter->supplier[c] = 1;
      // The first reading's line, merged where it is better; its best variants come with it.
      int16_t line[kXrcmColumns];
      long count = saved.out_end - saved.out_start;
      for (long k = 0; k < count; ++k)
        line[k] = saved.out[saved.out_start + k];
      long oldStart = xrcm->out_start;
      long oldEnd = xrcm->out_end;
      // The merge overwrites the line, so this copy is what shows afterwards which columns the
      // first reading won.
      SXrcmLine before = xrcm->out;
      MergeWithOutLine(line, saved.out_start, count, xrcm);
      for (long c = saved.out_start; c < saved.out_end; ++c) {
        bool inOld = c >= oldStart && c < oldEnd;
        if (!inOld || saved.out[c] > before[c]) xrcm->best_variant[c] = saved.best_variant[c];
      }
    } else {
      long margin = counted == 0 ? saved.best_score - xrcm->best_score + 1 : 0;
      // When the second reading loses, nothing of it is merged; the supplier entries are still 0
      // from above, so a layout goes through the first choice alone.
      RestoreResults(xrcm, saved);
      xrcm->chosen_symbol = first;
      xrcm->margin = static_cast<int>(std::min<long>(margin, 255));
      if (gTraceLetter != nullptr) gTraceLetter->choice[1] = nullptr;
    }
  }
  xrcm->symbol = letter;
  if (gTraceLetter != nullptr) {
    gTraceLetter->start = static_cast<uint8_t>(xrcm->out_start);
    gTraceLetter->end = static_cast<uint8_t>(xrcm->out_end);
  }
  return 0;
}

namespace letter_matrix_cpp {
namespace {

// The next letter's input: a band of the output line around the best end column b.
void SetBandAfterLetter(xrcm_type* xrcm) {
  // The band reaches from the first column within 50 points of the best end to the last within 30,
  // and takes in two columns either side where the range allows. With 200 at b = 10, 155 first at
  // column 7 and 172 last at 14, columns 7 to 14 are passed on.
  long b = xrcm->best_column;
  long value = xrcm->out[b];
  long start = b;
  for (long c = xrcm->out_start; c < xrcm->out_end; ++c) {
    if (xrcm->out[c] >= value - 50) {
      start = c;
      break;
    }
  }
  if (xrcm->out_start < b - 2) start = std::min(start, b - 2);
  long end = std::min(b + 2, xrcm->out_end - 1) + 1;
  for (long c = xrcm->out_end - 1; c >= b + 3; --c) {
    if (xrcm->out[c] >= value - 30) {
      end = c + 1;
      break;
    }
  }
  int16_t band[kXrcmColumns];
  for (long c = start; c < end; ++c)
    band[c - start] = xrcm->out[c];
  SetInpLine(band, start, end - start, xrcm);
  xrcm->current_column = b;
}

// The case flags of letter i of a word by the word's case bits; 0 when no reading is allowed.
uint32_t WordLetterCase(int letter, long i, uint32_t caps) {
  // Signs and digits have no case, so the word's case bits cannot forbid them.
  if (!IsAlpha(letter)) return kCaseAsWritten;
  uint32_t f = 0;
  if ((caps & (i == 0 ? kWordFirstAsWritten : kWordOthersAsWritten)) != 0) f |= kCaseAsWritten;
  if (IsLower(letter) && (caps & (i == 0 ? kWordFirstAsCapital : kWordOthersAsCapital)) != 0)
    f |= kCaseLowerAsCapital;
  if (IsUpper(letter) && (caps & kWordCapitalsAsLower) != 0) f |= kCaseCapitalAsLower;
  return f;
}

void FillLetterWeights(xrcm_type* xrcm) {
  const SXrcmLayout* layout = xrcm->layout;
  const SXrcmTracePool* pool = xrcm->pool;
  if (layout == nullptr || pool == nullptr) return;
  long previous = 100;
  for (long k = 0; k < layout->letters && k < kXrcmMaxLetters; ++k) {
    const SXrcmLayoutLetter* letter = layout->letter[k];
    // The path's last column is where the letter ended, and its value includes all letters before
    // it, so the weight is the rise since the previous end. Ends at 130 and 165 give 30 and 35,
    // the first measured from the 100 that SetInitialLine puts in column 0.
    long column = letter->steps > 0 ? letter->step[letter->steps - 1].column : letter->end;
    long value = pool->lines[k * xrcm->nxr + std::clamp<long>(column, 0, xrcm->nxr - 1)];
    xrcm->letter_weights[k] = Clamp16(value - previous);
    previous = value;
  }
}

}  // namespace
}  // namespace letter_matrix_cpp

// Carries the score from letter to letter through the input line, without setting that line for
// the first one. The caller must set it before each word, because the call leaves the last
// letter's band there; word_masks is also read as it stands. An empty word or one over 23 letters
// gives 1.
int CountWord(const uint8_t* word, uint32_t caps, uint32_t mode, xrcm_type* xrcm) {
  long n = 0;
  while (n <= kXrcmMaxWord && word[n] != 0)
    ++n;
  if (n > kXrcmMaxWord || n == 0) return 1;
  uint32_t savedFlags = xrcm->flags;
  // The mode replaces the flags instead of adding to them, so learned levels switched on by
  // xrmatr_alloc do not apply here unless the mode names them too.
  xrcm->flags = mode;
  bool tracing = (mode & kXrcmTrace) != 0;
  FreeLayout(xrcm);
  int result = 0;
  if (tracing && TraceAlloc(n, xrcm) != 0) result = 1;
  std::memcpy(xrcm->word, word, static_cast<size_t>(n));
  xrcm->word[n] = 0;
  for (long i = 0; i < n && result == 0; ++i) {
    int letter = word[i];
    uint32_t f = WordLetterCase(letter, i, caps);
    if (f == 0) {
      result = 1;
      break;
    }
    xrcm->symbol = letter;
    xrcm->case_flags = f;
    xrcm->variant_mask = xrcm->word_masks[i];
    if (tracing) {
      gTraceLetter = static_cast<SLetterTrace*>(TraceAddAlloc(kTraceLetterRecord, xrcm));
      if (gTraceLetter == nullptr) {
        result = 1;
        break;
      }
      xrcm->pool->letter[i] = gTraceLetter;
    }
    if (CountLetter(xrcm) != 0 || xrcm->out_start >= xrcm->out_end) {
      result = 1;
      break;
    }
    // The full row is kept, with 0 outside the range, because the next letter overwrites OUT and
    // FillLetterWeights needs the value at the column the path finally takes.
    if (tracing) GetOutLine(xrcm->pool->lines + i * xrcm->nxr, 0, xrcm->nxr, xrcm);
    SetBandAfterLetter(xrcm);
  }
  // Cleared on failure too, otherwise a later CountLetter would write into a record of the freed
  // pool.
  gTraceLetter = nullptr;
  if (result == 0 && tracing) {
    if (CreateLayout(xrcm) != 0) {
      result = 1;
    } else {
      FillLetterWeights(xrcm);
    }
  }
  // The layout holds copies of the steps and no pointers into the pool, so it outlives the trace.
  if (tracing) TraceDealloc(xrcm);
  xrcm->flags = savedFlags;
  return result;
}

int CreateLayout(xrcm_type* xrcm) {
  FreeLayout(xrcm);
  SXrcmTracePool* pool = xrcm->pool;
  if (pool == nullptr || pool->letters <= 0) return 1;
  long letters = pool->letters;
  // Header and letter records share one allocation, which is why FreeLayout releases a single
  // pointer and why letter[k] must not be freed separately.
  unsigned long size = sizeof(SXrcmLayout) + static_cast<unsigned long>(letters) * sizeof(SXrcmLayoutLetter);
  auto* layout = static_cast<SXrcmLayout*>(HWRMemoryAlloc(size));
  if (layout == nullptr) return 1;
  std::memset(layout, 0, size);
  layout->size = layout->size2 = static_cast<long>(size);
  layout->letters = letters;
  auto* records = reinterpret_cast<SXrcmLayoutLetter*>(layout + 1);
  for (long k = 0; k < letters; ++k)
    layout->letter[k] = &records[k];
  xrcm->layout = layout;
  auto fail = [xrcm] {
    FreeLayout(xrcm);
    return 1;
  };
  auto* last = static_cast<const SLetterTrace*>(pool->letter[letters - 1]);
  if (last == nullptr) return fail();
  long end = xrcm->end_column != 0 ? xrcm->end_column : last->end - 1;
  for (long i = letters - 1; i >= 0; --i) {
    auto* trace = static_cast<const SLetterTrace*>(pool->letter[i]);
    if (trace == nullptr || end < trace->start || end >= trace->end || end >= kXrMaxElements) return fail();
    // The choice and then the variant are looked up at the end column, since neighbouring columns
    // may have been won by another case or variant.
    const SChoiceTrace* choice = trace->choice[trace->supplier[end] != 0 ? 1 : 0];
    if (choice == nullptr || end < choice->start || end >= choice->end) return fail();
    uint8_t v = choice->best_variant[end];
    if (v >= kMaxVariants || choice->variant[v] == nullptr) return fail();
    const SVariantTrace* variant = choice->variant[v];
    SXrcmLayoutStep reversed[kLayoutMaxSteps];
    long steps = 0;
    long j = variant->count - 1;
    long c = end;
    long limit = std::min<long>(xrcm->nxr + 12, kLayoutMaxSteps);
    while (j >= 0 && steps < limit) {
      auto* element = reinterpret_cast<const SElementTrace*>(variant->elements + j * variant->stride);
      if (c < element->start || c >= element->end) return fail();
      uint8_t code = element->steps[c - element->start];
      // Code 0 marks a step that was never recorded, so the walk stops rather than guess a
      // direction.
      if (code < kStepXrSkipped || code > kStepMatched) return fail();
      reversed[steps++] = SXrcmLayoutStep{static_cast<uint8_t>(c), static_cast<uint8_t>(j), code, 0};
      // The walk undoes the moves of CountXrAsm: a match goes back one element and one column, the
      // others only one of the two. From element 1 at column 7, match, xr skip, match leads
      // through columns 6 and 5 and ends at 4.
      if (code == kStepMatched) {
        --j;
        --c;
      } else if (code == kStepElementSkipped) {
        --j;
      } else {
        --c;
      }
    }
    SXrcmLayoutLetter* letter = layout->letter[i];
    letter->symbol = variant->symbol;
    letter->variant = v;
    letter->steps = static_cast<uint8_t>(steps);
    letter->start = static_cast<uint8_t>(std::max<long>(c, 0));
    letter->end = static_cast<uint8_t>(end);
    // The walk ran from the end of the letter to its start, so the steps are turned round into
    // writing order.
    for (long k = 0; k < steps; ++k)
      letter->step[k] = reversed[steps - 1 - k];
    // The column reached is the one whose input value the path began from, and that input was the
    // previous letter's output, so the previous letter's path ends there.
    end = std::max<long>(c, 0);
  }
  return 0;
}

void FreeLayout(xrcm_type* xrcm) {
  if (xrcm == nullptr || xrcm->layout == nullptr) return;
  HWRMemoryFree(xrcm->layout);
  xrcm->layout = nullptr;
}
