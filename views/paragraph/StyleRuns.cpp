/*
 * Keeps an array of (length, style) pairs in step with a text as characters are inserted, deleted
 * or restyled, and cuts style ranges out of it. Positions are found by adding up run lengths from
 * the start of the array. Edits that may change the number of runs work on a copy: ReadRuns takes
 * the pairs into a vector, a walk alters it, and WriteRuns puts the result back into the same
 * array. RunsInsert needs no copy, since it changes one length in place.
 * ExtractRichStringFromParaSlots joins a piece of text with the styles that GetStylesOfRange cuts
 * for it.
 */
#include "views/paragraph/StyleRuns.h"

#include <algorithm>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/ArrayNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "views/core/ViewInternal.h"

namespace {

// One run held while a walk rewrites the array: its length and its style (kept from the collector).
struct SRun {
  int64_t length;
  RefVar style;
};

// Clamps below at 0, then keeps the low 30 bits: -3 is stored as 0, and 0x40000000 would become 0
// too. Run sums hold only while lengths stay within kRunLengthMask.
Ref StoredLength(int64_t length) {
  return MAKEINT(std::max<int64_t>(length, 0) & kRunLengthMask);
}

void SetRunLength(const RefVar& styles, long run, int64_t length) {
  SetArraySlotRef(styles.Get(), 2 * run, StoredLength(length));
}

// Each length passes the integer check here, so a caller that reads first and writes afterwards
// throws on a bad array before it has changed anything.
std::vector<SRun> ReadRuns(const RefVar& styles) {
  long count = StyleRunCount(styles.Get());
  std::vector<SRun> runs;
  runs.reserve(static_cast<size_t>(count));
  for (long i = 0; i < count; ++i)
    runs.push_back(SRun{StyleRunLength(styles.Get(), i), RefVar(GetArraySlotRef(styles.Get(), 2 * i + 1))});
  return runs;
}

// Writes the runs over the array's pairs, growing or shrinking it at the end of its pairs so that a
// trailing odd element stays where it is; the array keeps its identity.
void WriteRuns(const RefVar& styles, const std::vector<SRun>& runs) {
  long pairs = StyleRunCount(styles.Get());
  long wanted = static_cast<long>(runs.size());
  // Slots are twice the pairs: going from 3 pairs to 1 removes 4 slots from index 2.
  if (wanted > pairs)
    ArrayGrowAt(styles, 2 * pairs, 2 * (wanted - pairs));
  else if (wanted < pairs)
    ArrayRemoveCount(styles, 2 * wanted, 2 * (pairs - wanted));
  // The vector holds its own references, so a style whose slot was just removed can still be
  // written.
  for (long i = 0; i < wanted; ++i) {
    SetArraySlotRef(styles.Get(), 2 * i, StoredLength(runs[static_cast<size_t>(i)].length));
    SetArraySlotRef(styles.Get(), 2 * i + 1, runs[static_cast<size_t>(i)].style.Get());
  }
}

// The error number travels in the exception's data pointer as an integer cast, not as an address,
// so a handler must cast it back.
[[noreturn]] void ThrowReadOnlyStyles() {
  Throw("evt.ex", reinterpret_cast<void*>(static_cast<intptr_t>(kParagraphErrReadOnlyStyles)), nullptr);
}

}  // namespace

// The integer division leaves an unpaired last slot out: 5 slots make 2 runs.
long StyleRunCount(Ref styles) {
  return IsArray(styles) ? Length(styles) / 2 : 0;
}

int64_t StyleRunLength(Ref styles, long run) {
  Ref length = GetArraySlotRef(styles, 2 * run);
  if (!ISINT(length)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(length));
  return std::max<int64_t>(RINT(length), 0);
}

int64_t TotalRunLength(const RefVar& styles) {
  int64_t total = 0;
  long count = StyleRunCount(styles.Get());
  for (long i = 0; i < count; ++i)
    total += StyleRunLength(styles.Get(), i);
  return total;
}

void RunsInsert(const RefVar& styles, int64_t offset, int64_t count) {
  long runs = StyleRunCount(styles.Get());
  if (count <= 0 || runs == 0) return;
  int64_t end = 0;
  for (long i = 0; i < runs; ++i) {
    int64_t length = StyleRunLength(styles.Get(), i);
    end += length;
    // The strict comparison gives a boundary to the run that starts there: with lengths 5, 3 an
    // insertion at 5 passes the first run (5 > 5 fails) and grows the second.
    if (end > offset) {
      SetRunLength(styles, i, length + count);
      return;
    }
  }
  SetRunLength(styles, runs - 1, StyleRunLength(styles.Get(), runs - 1) + count);
}

// Works on positions from before the deletion. With lengths 5, 3, 4, deleting 5 characters at 4
// covers 4 to 9: the first run loses 1, the second loses all 3 and is dropped, the third loses 1,
// which leaves 4, 3.
void RunsDelete(const RefVar& styles, int64_t offset, int64_t count) {
  if (count <= 0 || StyleRunCount(styles.Get()) == 0) return;
  std::vector<SRun> runs = ReadRuns(styles);
  std::vector<SRun> kept;
  kept.reserve(runs.size());
  int64_t start = 0;
  int64_t rangeEnd = offset + count;
  bool changed = false;
  for (SRun& run : runs) {
    int64_t end = start + run.length;
    if (start < rangeEnd) {
      // Zero or negative when the run and the range don't meet. A run that was already empty never
      // reaches 1, so it is kept.
      int64_t overlap = std::min(end, rangeEnd) - std::max(start, offset);
      if (overlap >= 1) {
        changed = true;
        run.length -= overlap;
        if (run.length <= 0) {
          // The next run starts at the old end, even though this run is gone; using the shortened
          // length would shift the rest of the walk.
          start = end;
          continue;
        }
      }
    }
    start = end;
    kept.push_back(std::move(run));
  }
  if (changed) WriteRuns(styles, kept);
}

// Checks all lengths first, so a type error or the read-only error comes before the first write.
// With lengths 5, -2, 3 and a text of 10, the total is 8, the negative run becomes 0 and the last
// run grows by 2, giving 5, 0, 5.
void CorrectAnyBadStyleRuns(const RefVar& styles, int64_t textLength) {
  long runs = StyleRunCount(styles.Get());
  if (runs == 0) return;
  bool negative = false;
  int64_t total = 0;
  for (long i = 0; i < runs; ++i) {
    Ref length = GetArraySlotRef(styles.Get(), 2 * i);
    if (!ISINT(length)) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, RefVar(length));
    if (RINT(length) < 0) negative = true;
    total += std::max<int64_t>(RINT(length), 0);
  }
  if (!negative && total == textLength) return;
  if (ObjectFlags(styles.Get()) & kObjReadOnly) ThrowReadOnlyStyles();
  if (negative) {
    for (long i = 0; i < runs; ++i)
      if (RINT(GetArraySlotRef(styles.Get(), 2 * i)) < 0) SetRunLength(styles, i, 0);
  }
  // An offset equal to the total lies past all runs, so RunsInsert falls through to the last one.
  // In the other case the deletion starts at the text's end and takes just the surplus.
  if (total < textLength)
    RunsInsert(styles, total, textLength - total);
  else if (total > textLength)
    RunsDelete(styles, textLength, total - textLength);
}

Ref GetStyleAtOffset(const RefVar& styles, int64_t offset, long* runIndex, int64_t* offsetInRun) {
  if (!IsArray(styles)) {
    if (runIndex != nullptr) *runIndex = 0;
    if (offsetInRun != nullptr) *offsetInRun = offset;
    return styles.Get();
  }
  long runs = StyleRunCount(styles.Get());
  if (runs == 0) return GetArraySlotRef(styles.Get(), 1);  // the out-of-bounds exception
  int64_t start = 0;
  long i = 0;
  int64_t length = 0;
  for (; i < runs; ++i) {
    length = StyleRunLength(styles.Get(), i);
    // An empty run can't satisfy this for an offset that the runs before it did not already cover,
    // so a character gets the style of a run that has characters.
    if (start + length > offset) break;
    start += length;
  }
  // No run reached past the offset. Here length still holds the last run's length from the final
  // pass of the loop.
  if (i == runs) {
    i = runs - 1;
    if (runIndex != nullptr) *runIndex = i;
    if (offsetInRun != nullptr) *offsetInRun = length;
    return GetArraySlotRef(styles.Get(), 2 * i + 1);
  }
  if (runIndex != nullptr) *runIndex = i;
  if (offsetInRun != nullptr) *offsetInRun = offset - start;
  return GetArraySlotRef(styles.Get(), 2 * i + 1);
}

long CountStylesForLength(const RefVar& styles, long firstRun, int64_t length) {
  if (!IsArray(styles)) return 1;
  long runs = StyleRunCount(styles.Get());
  if (firstRun < 0) firstRun = 0;
  if (firstRun >= runs) return 0;
  int64_t sum = 0;
  for (long k = firstRun; k < runs; ++k) {
    sum += StyleRunLength(styles.Get(), k);
    // A stretch that ends exactly on a boundary doesn't count the next run: with lengths 5, 3, a
    // length of 5 gives 1 and a length of 6 gives 2. A length of 0 gives 1.
    if (sum >= length) return k - firstRun + 1;
  }
  return runs - firstRun;
}

// With lengths 5, 3, 4, asking for 4 characters at 6 starts in the second run, 1 character in. The
// sums 3 and 7 are tested against 1 + 4, so two runs are taken, and their pieces come out as 2 and
// 2.
Ref GetStylesOfRange(const RefVar& styles, int64_t offset, int64_t length, bool copy) {
  offset = std::max<int64_t>(offset, 0);
  length = std::max<int64_t>(length, 0);
  if (!IsArray(styles)) {
    RefVar style(copy ? Clone(styles) : styles.Get());
    RefVar result(MakeArray(2));
    SetArraySlotRef(result.Get(), 0, StoredLength(length));
    SetArraySlotRef(result.Get(), 1, style.Get());
    return result.Get();
  }
  long first = 0;
  int64_t inRun = 0;
  // Throws for an array without runs, so the code below can count on at least one.
  GetStyleAtOffset(styles, offset, &first, &inRun);
  long runs = StyleRunCount(styles.Get());
  long count = runs - first;
  int64_t sum = 0;
  for (long k = first; k < runs; ++k) {
    sum += StyleRunLength(styles.Get(), k);
    // The sum starts at the beginning of the first run, so the part of that run before the offset
    // must be added to the length.
    if (sum >= inRun + length) {
      count = k - first + 1;
      break;
    }
  }
  RefVar result(MakeArray(2 * count));
  sum = 0;
  for (long j = 0; j < count; ++j) {
    int64_t runLength = StyleRunLength(styles.Get(), first + j);
    int64_t piece = j == 0 ? std::min(runLength - inRun, length) : runLength;
    sum += piece;
    // Trims the last piece to the length asked for. In the example above the pieces 2 and 4 add up
    // to 6, so the second loses 2.
    if (sum > length) piece -= sum - length;
    RefVar style(GetArraySlotRef(styles.Get(), 2 * (first + j) + 1));
    if (copy) style = Clone(style);
    SetArraySlotRef(result.Get(), 2 * j, StoredLength(piece));
    SetArraySlotRef(result.Get(), 2 * j + 1, style.Get());
  }
  return result.Get();
}

void SetStyleOfRange(const RefVar& styles, const RefVar& style, int64_t start, int64_t end) {
  start = std::max<int64_t>(start, 0);
  if (end <= start) return;
  int64_t total = TotalRunLength(styles);
  // With no characters in the runs there is nothing to cut the range to, so one run of the full
  // range replaces all pairs.
  if (StyleRunCount(styles.Get()) == 0 || total == 0) {
    WriteRuns(styles, {SRun{end - start, RefVar(style.Get())}});
    return;
  }
  // The range is cut to the runs: the walk below needs a run that ends at or after it.
  end = std::min(end, total);
  if (end <= start) return;
  std::vector<SRun> runs = ReadRuns(styles);
  size_t g = runs.size();          // the first pair the new run replaces
  size_t straddler = runs.size();  // a run that starts before start and ends after it
  int64_t straddlerStart = 0;
  int64_t runStart = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    int64_t runEnd = runStart + runs[i].length;
    // Settled once, at the first run that starts at or contains the range's start; later runs must
    // not move it.
    if (g == runs.size()) {
      if (runStart == start) {
        g = i;
      } else if (runStart < start && start < runEnd) {
        g = i + 1;
        straddler = i;
        straddlerStart = runStart;
      }
    }
    if (runEnd >= end) {
      auto at = [&runs](size_t index) { return runs.begin() + static_cast<long>(index); };
      if (runStart < start) {
        // The range lies inside this one run: it keeps its head, and its tail follows the new run.
        runs[i].length = start - runStart;
        // The tail goes in at the same index as the new run, which is inserted later and so pushes
        // the tail behind it. Lengths 5, 3 with the range 6 to 7 become 5, 1, 1, 1.
        if (runEnd > end) runs.insert(at(i + 1), SRun{runEnd - end, runs[i].style});
      } else {
        // The range crosses runs. With lengths 5, 3, 4 and the range 2 to 9, the first run is cut
        // to 2, the last keeps 3, the middle one is erased and a run of 7 goes between them; the
        // total stays 12.
        if (straddler != runs.size()) runs[straddler].length = start - straddlerStart;
        size_t removeEnd = i + 1;
        if (runEnd > end) {
          runs[i].length = runEnd - end;  // the run keeps its tail
          removeEnd = i;
        }
        runs.erase(at(g), at(removeEnd));
      }
      break;
    }
    runStart = runEnd;
  }
  runs.insert(runs.begin() + static_cast<long>(g), SRun{end - start, RefVar(style.Get())});
  WriteRuns(styles, runs);
}

void CompactStyleRuns(const RefVar& styles) {
  if (StyleRunCount(styles.Get()) < 2) return;
  std::vector<SRun> runs = ReadRuns(styles);
  std::vector<SRun> merged;
  merged.reserve(runs.size());
  size_t i = 0;
  while (i < runs.size()) {
    SRun run = runs[i];
    size_t j = i + 1;
    // Styles are compared by identity, so equal but separate font frames stay apart. Lengths 3, 0,
    // 2 with styles A, B, A become one run of 5 with A, since the empty run is absorbed on the
    // way.
    while (j < runs.size() && (EQRef(runs[j].style.Get(), run.style.Get()) || runs[j].length <= 0)) {
      run.length += runs[j].length;
      ++j;
    }
    merged.push_back(std::move(run));
    i = j;
  }
  if (merged.size() != runs.size()) WriteRuns(styles, merged);
}

bool StyleArrayContainsInk(const RefVar& styles) {
  if (!IsArray(styles) || Length(styles) < 2) return false;
  long count = Length(styles);
  for (long i = 1; i < count; i += 2)
    if (IsInkWord(GetArraySlotRef(styles.Get(), i))) return true;
  return false;
}

Ref SaveStylesAndTabStopsArrays(const RefVar& styles, const RefVar& tabs) {
  RefVar proto(ROMObjectAt(kROMIndex_canonicalstyles));
  RefVar saved(IsFrame(proto) ? Clone(proto) : AllocateFrame());
  // An empty styles array is not stored, so the slot stays as the cloned prototype has it.
  if (IsArray(styles) && Length(styles) > 0) SetFrameSlot(saved, RefVar(Intern("styles")), styles);
  if (NOTNIL(tabs.Get())) SetFrameSlot(saved, RefVar(Intern("tabs")), tabs);
  return saved.Get();
}

Ref ExtractStylesArray(const RefVar& saved) {
  // A saved value may be the styles array itself, without a frame around it; NIL passes through as
  // well.
  if (ISNIL(saved.Get()) || IsArray(saved)) return saved.Get();
  if (!IsFrame(saved)) return NILREF;
  return GetFrameSlotRef(saved.Get(), Intern("styles"));
}

Ref ExtractTabStopsArray(const RefVar& saved) {
  if (!IsFrame(saved)) return NILREF;
  return GetFrameSlotRef(saved.Get(), Intern("tabs"));
}

Ref ExtractCorrectInfo(const RefVar& saved) {
  if (!IsFrame(saved)) return NILREF;
  return GetFrameSlotRef(saved.Get(), Intern("correctInfo"));
}

Ref ExtractRichStringFromParaSlots(const RefVar& text, const RefVar& styles, int64_t offset, int64_t length) {
  int64_t textLength;
  {
    TRichString measured(text);
    textLength = measured.TextCount();
  }
  // A negative start or count names no characters.
  int64_t start = std::clamp<int64_t>(offset, 0, textLength);
  int64_t count = offset < 0 ? 0 : std::clamp<int64_t>(length, 0, textLength - start);
  // Two bytes for each character and two for the closing zero: 3 characters take 8 bytes.
  RefVar string(AllocateBinary(RefVar(RSSYMstring), 2 * count + 2));
  {
    // The text is opened again after the allocation, and both data pointers are taken only now,
    // with nothing allocated while they are in use.
    TRichString source(text);
    const UniChar* from = source.Data() + start;
    auto* to = reinterpret_cast<UniChar*>(BinaryData(string.Get()));
    std::copy(from, from + count, to);
    to[count] = 0;
  }
  // An empty array has to leave here, because GetStylesOfRange would throw on it.
  if (!IsArray(styles) || Length(styles) == 0) return string.Get();
  RefVar runs(GetStylesOfRange(styles, start, count, false));
  if (!StyleArrayContainsInk(runs)) return string.Get();
  return MakeRichString(string, runs);
}
