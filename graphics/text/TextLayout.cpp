// Justification, flush and word breaks of one line of text. Break tables are outside data (locale
// bundles): every field, row and class is read through `BreakTable`, which refuses reads past the
// table's end, and a scan that cannot move forward ends instead of looping.
#include "graphics/text/TextLayout.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "base/CharEncoding.h"
#include "graphics/fonts/FontEngine.h"

namespace {

constexpr UniChar kBlank = 32;
constexpr UniChar kCarriageReturn = 13;

bool IsBlankOrReturn(UniChar c) {
  return c == kBlank || c == kCarriageReturn;
}

// The 32-bit sums of advances wrap as the handheld's do.
Fixed WrappingAdd(Fixed a, Fixed b) {
  return static_cast<Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// v / n for a count n >= 1, rounded half away from zero: FixedDivide(v, n x 1.0) in 64 bits, so that
// counts beyond 32767 cannot overflow the divisor.
Fixed DivideByCount(Fixed v, int64_t n) {
  const int64_t magnitude = std::llabs(static_cast<long long>(v));
  const int64_t q = ((magnitude * 2) / n + 1) >> 1;
  return static_cast<Fixed>(v < 0 ? -q : q);
}

// A break table, all fields big-endian, offsets from the table's start:
//
//   0   4  not read
//   4   2  offset of the class table: 256 signed bytes, the class of each 8-bit character
//   6   2  not read
//   8   2  offset of the backward state table
//  10   2  offset of the forward state table
//  12   2  backup limit (signed): a position below it starts the forward scan at the text's start
//
// A state table is addressed by state number: the 16-bit word at (table + state) is the offset, from
// the table, of the state's row, and the byte at (row + class) the next state. Bit 7 of that byte marks
// a break at the current character; the state continues as (byte & 0x7F); state 0 ends the scan.
class BreakTable {
 public:
  explicit BreakTable(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  std::optional<long> Word(int64_t at) const {
    if (at < 0 || at + 2 > static_cast<int64_t>(bytes_.size())) return std::nullopt;
    return (static_cast<long>(bytes_[at]) << 8) | bytes_[at + 1];
  }
  std::optional<long> SignedWord(int64_t at) const {
    const auto w = Word(at);
    if (!w) return std::nullopt;
    return static_cast<int16_t>(static_cast<uint16_t>(*w));
  }
  std::optional<long> Byte(int64_t at) const {
    if (at < 0 || at >= static_cast<int64_t>(bytes_.size())) return std::nullopt;
    return bytes_[at];
  }

  // The class of a character (0 past the end of the text).
  std::optional<long> ClassOf(const UniChar* text, long length, long index) const {
    if (index >= length) return 0;
    const auto classTable = Word(4);
    if (!classTable) return std::nullopt;
    const auto c = Byte(*classTable + A_CONST_CHAR(text[index]));
    if (!c) return std::nullopt;
    return static_cast<int8_t>(static_cast<uint8_t>(*c));
  }

  // The next-state byte for a state and a class in the state table at tableField's offset.
  std::optional<long> Step(int64_t tableField, long state, long characterClass) const {
    const auto table = Word(tableField);
    if (!table) return std::nullopt;
    const auto row = Word(*table + state);
    if (!row) return std::nullopt;
    return Byte(static_cast<int64_t>(*table) + *row + characterClass);
  }

 private:
  std::span<const uint8_t> bytes_;
};

constexpr int64_t kBackwardTableField = 8;
constexpr int64_t kForwardTableField = 10;
constexpr int64_t kBackupLimitField = 12;
constexpr long kStartState = 2;
constexpr long kBreakMark = 0x80;
constexpr long kStateMask = 0x7F;

void WordByBlanks(const UniChar* text, long length, long position, long* startOut, long* endOut) {
  long start = position;
  while (start > 0 && !IsBlankOrReturn(text[start - 1]))
    --start;
  long end = position;
  while (end < length && !IsBlankOrReturn(text[end]))
    ++end;
  *startOut = start;
  *endOut = end;
}

// Steps the backward table from the position towards the text's start; answers the break candidate.
long ScanBackward(const BreakTable& table, const UniChar* text, long length, long position) {
  long candidate = position;
  long state = kStartState;
  for (long index = position;; --index) {
    if (index == 0) return 0;  // the first character is the candidate, unclassified
    const auto characterClass = table.ClassOf(text, length, index);
    if (!characterClass) return candidate;
    const auto next = table.Step(kBackwardTableField, state, *characterClass);
    if (!next) return candidate;
    if (*next & kBreakMark) candidate = index;
    state = *next & kStateMask;
    if (state == 0) return candidate;
  }
}

// Steps the forward table from the candidate; answers the word's end and may move the candidate.
// A stop in state 0 whose recorded end does not lie beyond the candidate cannot advance: the word
// then runs to the end of the text, as when the table marks no break at all.
long ScanForward(const BreakTable& table, const UniChar* text, long length, long position, long* candidate) {
  long recordedEnd = 0;
  bool marked = false;
  long state = kStartState;
  long index = *candidate;
  while (index <= length) {
    const auto characterClass = table.ClassOf(text, length, index);
    if (!characterClass) break;
    const auto next = table.Step(kForwardTableField, state, *characterClass);
    if (!next) break;
    if (*next & kBreakMark) {
      recordedEnd = index;
      marked = true;
    }
    state = *next & kStateMask;
    if (state != 0) {
      ++index;
      continue;
    }
    if (recordedEnd > position) return recordedEnd;
    if (recordedEnd <= *candidate) return length;
    *candidate = recordedEnd;
    index = recordedEnd;
    state = kStartState;
  }
  return marked ? recordedEnd : length;
}

}  // namespace

long MeasureGlyphWidths(const UniChar* chars, long count, const StyleRecord* const* styles,
                        const int16_t* runLengths, TextOptions* options, TextLayout* layout, GrafPort* port,
                        Fixed xScale, Fixed yScale, uint32_t flags) {
  const Fixed limit = options ? options->width : 0;
  constexpr uint32_t kCondenseUntruncated = kTextCondenseFlag | kTextNoTruncateFlag;
  const bool truncate = limit != 0 && (flags & kCondenseUntruncated) != kCondenseUntruncated;
  layout->spaceCount = 0;
  if (options) options->measuredWidth = 0;
  if (count < 1) {
    layout->count = count;
    layout->totalWidth = 0;
    return count;
  }
  PixelMap* destination = port ? &port->portBits : nullptr;
  long fit = count;
  // The sums are held at the ends of the Fixed range rather than wrapped: text wider than 32,767
  // pixels stays too wide instead of turning negative.
  Fixed sum = 0;          // scaled advances, for the width test
  Fixed unscaledSum = 0;  // the advances as the fonts report them
  for (long run = 0, start = 0; start < count; ++run) {
    long length = count - start;
    if (runLengths) length = std::clamp<long>(runLengths[run], 0, length);
    const long end = start + length;
    FontEngineInfo info;
    const bool open = OpenFont(destination, styles[run], xScale, yScale, &info) != kFontOpenFailed;
    const Fixed scale = open ? info.xScale : kFixedOne;
    if (run <= count) layout->runScale[run] = scale;
    if (!open && truncate && sum > limit) fit = std::min(fit, start);
    for (long i = start; i < end; ++i) {
      layout->runIndex[i] = run;
      Fixed advance = 0;
      if (open) {
        info.getGlyphInfo(chars[i], 0, &info);
        advance = info.advance;
      }
      layout->widths[i] = advance;
      sum = SaturatingAdd(sum, scale == kFixedOne ? advance : FixedMultiply(advance, scale));
      if (truncate && i < fit && sum > limit) fit = i;
      unscaledSum = SaturatingAdd(unscaledSum, advance);
      layout->spaceCount += chars[i] == kBlank;
    }
    if (open) CloseFont(&info);
    start = end;
  }
  layout->count = count;
  layout->totalWidth = unscaledSum;
  if (options) options->measuredWidth = static_cast<uint32_t>(unscaledSum);
  return fit;
}

// The run scales hold count + 1 entries: a run numbered beyond them (after more empty runs than there
// are characters) was measured with no scale of its own and counts as unscaled, as the advance takes it.
Fixed LayoutCharScale(const TextLayout* layout, long i) {
  if (layout->runScale == nullptr || layout->runIndex == nullptr) return kFixedOne;
  const long run = layout->runIndex[i];
  return run >= 0 && run <= layout->count ? layout->runScale[run] : kFixedOne;
}

bool LayoutHasScaledRun(const TextLayout* layout, long count) {
  if (count < 1 || layout->runScale == nullptr || layout->runIndex == nullptr) return false;
  // Runs are numbered in order from 0: the last character's run is the last run.
  for (long run = 0; run <= layout->runIndex[count - 1] && run <= layout->count; ++run)
    if (layout->runScale[run] != kFixedOne) return true;
  return false;
}

Fixed LayoutLineWidth(const TextLayout* layout, long count) {
  if (!LayoutHasScaledRun(layout, count)) return layout->totalWidth;
  // Run by run, each run's sum times its scale, as the advance and the drawing take them.
  int64_t width = 0;
  for (long start = 0; start < count;) {
    const long run = layout->runIndex[start];
    long end = start;
    int64_t sum = 0;
    for (; end < count && layout->runIndex[end] == run; ++end)
      sum += layout->widths[end];
    const Fixed scale = LayoutCharScale(layout, start);
    width += scale == kFixedOne ? sum : FixedMultiply(ClampedFixed(sum), scale);
    start = end;
  }
  return ClampedFixed(width);
}

// The free width and the shares are device units: a run drawn from a strike of another size is measured
// and fitted scaled, so its line is justified scaled too, and a share added to the width of one of its
// characters is that share before the run's scale (the advance and the drawing apply the scale again).
Fixed JustifyText(const UniChar* chars, long count, const TextOptions* options, TextLayout* layout,
                  Fixed* justifyOut) {
  if (justifyOut) justifyOut[0] = justifyOut[1] = 0;
  if (!options || options->width == 0) return 0;
  const bool scaled = LayoutHasScaledRun(layout, count);
  // Widths from outside (pictures) may be any value: the arithmetic wraps as the measuring does.
  Fixed freeWidth = WrappingAdd(
      options->width, static_cast<Fixed>(0u - static_cast<uint32_t>(LayoutLineWidth(layout, count))));
  if (count >= 2 && options->justification != 0) {
    const Fixed extra =
        options->justification == kFixedOne ? freeWidth : FixedMultiply(freeWidth, options->justification);
    long blanks = 0;
    for (long i = 0; i < count; ++i)
      blanks += chars[i] == kBlank;
    Fixed perChar;
    Fixed perBlank;
    if (extra < 0) {
      perChar = perBlank = DivideByCount(extra, count - 1);
    } else {
      perChar = DivideByCount(extra, 8 * static_cast<int64_t>(blanks) + count - 1);
      perBlank = static_cast<Fixed>(9u * static_cast<uint32_t>(perChar));
    }
    if (justifyOut) {
      justifyOut[0] = perChar;
      justifyOut[1] = perBlank;
    }
    Fixed added = 0;
    for (long i = 0; i + 1 < count; ++i) {
      Fixed share = chars[i] == kBlank ? perBlank : perChar;
      const Fixed scale = LayoutCharScale(layout, i);
      if (scale != kFixedOne && scale != 0) share = FixedDivide(share, scale);
      layout->widths[i] = WrappingAdd(layout->widths[i], share);
      added = WrappingAdd(added, share);
    }
    layout->totalWidth = WrappingAdd(layout->totalWidth, scaled ? added : extra);
    freeWidth = WrappingAdd(freeWidth, static_cast<Fixed>(0u - static_cast<uint32_t>(extra)));
  }
  if (options->flush == 0) return 0;
  if (options->flush == kFixedOne) return freeWidth;
  return FixedMultiply(freeWidth, options->flush);
}

Fixed ConvertToGfxFlush(long code, Fixed* justificationOut) {
  *justificationOut = 0;
  switch (code & 3) {
    case kJustifyRight:
      return kFixedOne;
    case kJustifyCentre:
      return kFixedOne / 2;
    case kJustifyFull:
      *justificationOut = kFixedOne;
      return 0;
    default:
      return 0;
  }
}

void FindWordBreaks(const UniChar* text, long length, long offset, bool leadingEdge,
                    std::span<const uint8_t> breakTable, long* startOut, long* endOut) {
  if (!text || length <= 0) {
    *startOut = *endOut = 0;
    return;
  }
  long position = offset > 0 && !leadingEdge ? offset - 1 : offset;
  if (position < 0) position = 0;  // a negative offset from a caller means the first character
  if (position >= length) {
    *startOut = *endOut = length;
    return;
  }
  if (breakTable.empty()) {
    WordByBlanks(text, length, position, startOut, endOut);
    return;
  }
  const BreakTable table(breakTable);
  long candidate = 0;
  const auto backupLimit = table.SignedWord(kBackupLimitField);
  if (position > 0 && (position >= 32768 || (backupLimit && position >= *backupLimit)))
    candidate = ScanBackward(table, text, length, position);
  *endOut = ScanForward(table, text, length, position, &candidate);
  *startOut = candidate;
}

const UniChar* SkipUpToTwoSpacesAndCR(const UniChar* p, const UniChar* end) {
  if (p >= end) return p;
  if (*p == kBlank) {
    ++p;
    if (p < end && *p == kBlank) ++p;
  }
  if (p < end && *p == kCarriageReturn) ++p;
  return p;
}
