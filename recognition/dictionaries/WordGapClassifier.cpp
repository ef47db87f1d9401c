// The word-gap classifier and the word output. The net's cells are trained from synthetic ink lines
// by tools/segmentation/ and compiled in from its table; everything else is integer arithmetic on the
// segmenter's working data. The only allocation is the per-word stroke buffer of `WordLineStrokes`,
// freed before it returns.
#include "recognition/dictionaries/WordGapClassifier.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/FixedMath.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"

const int32_t rom_matrix[kWSOutputs][kWSInputs][kWSInputs] = {
    {
        {160, -39, -14, -1, -46, -3, -50, -16, -16, 26, 14},
        {-41, 266, -7, 0, -8, 0, 11, 2, 32, 9, 24},
        {-14, -5, 233, 1, -22, -4, 7, 1, -62, -22, -2},
        {-1, 0, 1, 256, 0, 0, 1, 0, -5, -2, -3},
        {-40, -6, -21, 0, 234, -8, -41, -3, 9, -5, 40},
        {-4, -3, -3, 0, -13, 245, -5, -2, 27, 9, 11},
        {-52, 12, 4, 1, -49, -1, 286, 4, 31, 12, 5},
        {-16, 3, 0, 0, -2, 0, 5, 257, 5, -3, 11},
        {-11, 34, -58, -5, 9, 26, 34, 6, 270, 9, -43},
        {29, 5, -12, -1, -10, 6, 13, -3, 10, 214, 17},
        {0, 8, 11, 0, 22, -3, 1, 8, -46, -10, 85},
    },
    {
        {261, -13, -9, -3, 3, 19, -29, -10, -4, -14, -8},
        {-13, 260, 12, 1, 2, -6, 11, 10, 13, 4, 7},
        {-10, 13, 267, 2, 1, 10, 43, 5, -5, -5, 2},
        {-3, 1, 2, 256, 0, -1, 4, 1, -2, 0, -1},
        {3, 2, 0, 0, 332, -8, -28, 3, 0, 17, 11},
        {19, -7, 9, -1, -8, 289, 10, -1, 13, -2, 3},
        {-28, 11, 41, 3, -27, 11, 304, 16, 7, -9, 4},
        {-10, 10, 4, 1, 3, -1, 17, 259, -1, 2, 5},
        {-4, 12, -4, -2, -1, 13, 8, -1, 274, -19, -29},
        {-14, 4, -3, 0, 14, -2, -7, 3, -21, 210, -15},
        {-8, 7, 4, 0, 9, 2, 6, 5, -31, -15, 221},
    },
};

// The trained cells (written by tools/segmentation/train_word_gaps.py; do not edit by hand).
const WSClassifierCell rom_cell[kWSOutputs * kWSCellsPerOutput] = {
#include "tools/segmentation/WordGapCells.inc"
};

const long rom_ncells[kWSOutputs] = {kWSCellsPerOutput, kWSCellsPerOutput};

namespace {

// Percent of the pitch that bounds the word distance at each level (0 and 6: no bound).
constexpr uint8_t kMinDist[11] = {0, 40, 60, 80, 100, 120, 0, 150, 180, 200, 240};
constexpr uint8_t kMaxDist[11] = {0, 50, 70, 90, 110, 130, 0, 160, 190, 210, 255};

constexpr long kEXPLowest = -1280;  // e at or below this gives 0
constexpr long kOne = 256;          // 1.0 in fixed 8.8
constexpr long kIgnoreFactor = 1280;

struct EXPTable {
  int16_t values[kEXPTableSize];
  EXPTable() {
    for (int i = 0; i < kEXPTableSize - 1; ++i) {
      values[i] = static_cast<int16_t>(std::floor(256.0L * std::exp(-static_cast<long double>(i) / 200.0L)));
    }
    values[kEXPTableSize - 1] = 0;
  }
};

int32_t To32(long long v) {
  return static_cast<int32_t>(WSClamp(static_cast<long>(v), INT32_MIN, INT32_MAX));
}

long CellRadius(const WSClassifierCell& cell) {
  return (static_cast<long>(cell.radius_high) << 16) | cell.radius_low;
}

}  // namespace

const int16_t* EXP_TABL() {
  static const EXPTable sTable;
  return sTable.values;
}

long EXP(long e) {
  if (e <= kEXPLowest) return 0;
  if (e >= 0) return kOne;
  long t = -200 * e;
  long i = t / 256;
  long f = (t % 256) & 248;
  const int16_t* table = EXP_TABL();
  return FixMul32(static_cast<int32_t>(kOne - f), table[i]) + FixMul32(static_cast<int32_t>(f), table[i + 1]);
}

int Rget_answer(const long* inputs, long* outputs) {
  for (int o = 0; o < kWSOutputs; ++o) {
    long long p[kWSInputs];
    for (int k = 0; k < kWSInputs; ++k) {
      long long sum = 0;
      for (int j = 0; j < kWSInputs; ++j)
        sum += static_cast<long long>(rom_matrix[o][k][j]) * inputs[j];
      p[k] = sum;
    }
    long accumulator = kOne;
    const WSClassifierCell* cells = rom_cell + o * kWSCellsPerOutput;
    for (long c = 0; c < rom_ncells[o]; ++c) {
      const WSClassifierCell& cell = cells[c];
      long r = CellRadius(cell);
      long long bound = static_cast<long long>(kIgnoreFactor) * r;
      long long d = 0;
      bool ignored = false;
      for (int k = 0; k < kWSInputs; ++k) {
        int32_t diff = To32(p[k] - 256LL * cell.center[k]);
        d += FixMul32(diff, diff);
        if (d > bound) {
          ignored = true;
          break;
        }
      }
      if (ignored) continue;
      long v = r >= 1 ? EXP(-static_cast<long>(d / r)) : 0;
      accumulator = FixMul32(static_cast<int32_t>(accumulator), static_cast<int32_t>(kOne - v));
    }
    outputs[o] = kOne - accumulator;
  }
  return 1;
}

long WSConfidence(long output0, long output1) {
  long u0 = (output0 * 100) >> 8;
  long u1 = (output1 * 100) >> 8;
  long q = std::min(5 * std::labs(u1 - u0), kWSConfidenceLimit) * (u1 >= u0 ? u1 : -u0);
  return q / 100;
}

long NeuroNetWS(const long* inputs) {
  long outputs[kWSOutputs];
  Rget_answer(inputs, outputs);
  return WSConfidence(outputs[0], outputs[1]);
}

long WS_GetWordDist(ws_data_type* data) {
  long pitch = std::max(WSMeanWithAverage(data->pitch, data->avg_pitch), 1L);
  long letter = WSMeanWithAverage(data->letter_width, data->avg_letter_width);
  long air = data->air;
  long small_count = 0, small_sum = 0, big_count = 0, big_sum = 0;
  if (data->num_gaps >= 3) {
    for (long i = 1; i < data->num_gaps - 1; ++i) {
      long s = data->gaps[i].size;
      if (s < pitch) {
        ++small_count;
        small_sum += std::max(s, pitch / 8);
      } else if (s > (air / 2) * pitch / 100 + pitch) {
        ++big_count;
        big_sum += std::min(s, 3 * pitch);
      }
    }
  }
  long small_mean = small_count > 0 ? small_sum / small_count : 0;
  long big_mean = big_count > 0 ? big_sum / big_count : 0;
  long* in = data->line_inputs;
  in[0] = small_mean * 100 / pitch;
  in[1] = small_count;
  in[2] = big_mean * 100 / pitch;
  in[3] = big_count;
  in[4] = air;
  in[5] = letter * 100 / pitch;
  if (big_count == 0) in[5] = std::min(in[5], 80L);
  in[6] = data->line_peaks;
  data->norm_pitch = pitch;

  long peaks = data->line_peaks;
  long base = (peaks + small_count * air > 100) ? in[0] : air - small_count + peaks;
  long distance = (base + (peaks < 10 ? 110 : 79)) * pitch / 100;
  distance = WSClamp(distance, pitch - pitch / 4, 3 * pitch);
  if (data->prev_peaks + data->line_peaks < 6) {
    distance = std::max(distance, data->start_height + data->start_height / 4);
  }
  long level = data->level;
  if (level != 0 && level != 6 && level >= 0 && level <= 10) {
    long lo = pitch * kMinDist[level] / 100;
    long hi = pitch * kMaxDist[level] / 100;
    if (lo != 0) distance = std::max(distance, lo);
    if (hi != 0) distance = std::min(distance, hi);
  }
  data->word_dist = distance;
  return distance;
}

void WSGapInputs(const ws_data_type* data, long gap, long* inputs) {
  long pitch = std::max(data->norm_pitch, 1L);
  for (int i = 0; i < kWSLineInputs; ++i)
    inputs[i] = data->line_inputs[i];
  const ws_gap_type& g = data->gaps[gap];
  inputs[7] = gap;
  inputs[8] = g.adjusted_size * 100L / pitch;
  inputs[9] = g.empty_width * 100L / pitch;
  inputs[10] = g.full_width * 100L / pitch;
  if (data->level != 0 && data->level != 6) {
    for (int i = 8; i <= 10; ++i)
      inputs[i] += (6 - data->level) * inputs[i] / 4;
  }
}

long WS_SegmentWords(long threshold_x, ws_data_type* data) {
  data->num_pairs = 0;
  if (data->num_gaps < 2) return 0;
  long previous = 0;
  for (long i = 1; i < data->num_gaps; ++i) {
    ws_gap_type& gap = data->gaps[i];
    bool closes = false;
    if (gap.start <= threshold_x) {
      gap.confidence = 0;
      continue;
    }
    if (i == data->num_gaps - 1) {
      closes = true;
    } else {
      long inputs[kWSInputs];
      WSGapInputs(data, i, inputs);
      long confidence = NeuroNetWS(inputs);
      if (inputs[8] < 0) {
        gap.confidence = -kWSConfidenceLimit;
      } else if (inputs[8] < kWSSureBreakSize) {
        closes = confidence >= 1 && confidence > data->break_threshold;
        gap.confidence = static_cast<int8_t>(closes ? 0 : confidence);
      } else if (data->break_threshold < kWSConfidenceLimit) {
        closes = true;
      } else {
        gap.confidence = static_cast<int8_t>(kWSConfidenceLimit);
      }
    }
    if (closes) {
      gap.confidence = 0;
      if (data->num_pairs < kWSStrokeBoxes) {
        data->pairs[data->num_pairs].left = static_cast<int16_t>(previous);
        data->pairs[data->num_pairs].right = static_cast<int16_t>(i);
        ++data->num_pairs;
      }
      previous = i;
    }
  }
  return data->num_pairs;
}

namespace {

// One stroke of a word being written: its number and the confidence (0..200) of the gap inside the
// word after it.
struct WordStroke {
  uint8_t stroke;
  uint8_t confidence;
};

// A word's strokes in the per-word buffer: room for every stroke of a line.
struct WordStrokeList {
  WordStroke* strokes;
  long count;
};

long StretchStart(const ws_data_type* data, long k, bool first_edge) {
  if (first_edge) return data->line_xmin;
  const ws_gap_type& g = data->gaps[data->pairs[k].left];
  return g.center + g.size / 4;
}

long StretchEnd(const ws_data_type* data, long k, bool last_edge) {
  if (last_edge) return data->line_xmax;
  const ws_gap_type& g = data->gaps[data->pairs[k].right];
  return g.center + g.size / 4;
}

long StretchOverlap(long start, long end, const ws_stroke_box_type& box) {
  return std::min<long>(end, box.right) - std::max<long>(start, box.left);
}

void RemoveStroke(WordStrokeList& word, long at) {
  for (long i = at; i + 1 < word.count; ++i)
    word.strokes[i] = word.strokes[i + 1];
  --word.count;
}

// Strokes found in two neighbouring words stay with the word whose stretch they overlap more (the
// left one on a tie). Taking a stroke from the left word changes what the earlier pairs compare, so
// the walk starts again from the first pair; at most `passes` walks are made.
void ResolveSharedStrokes(const ws_data_type* data, WordStrokeList* words, long count, long passes) {
  for (long pass = 0; pass < passes; ++pass) {
    bool restart = false;
    for (long k = 0; k + 1 < count && !restart; ++k) {
      WordStrokeList& left = words[k];
      WordStrokeList& right = words[k + 1];
      long left_start = StretchStart(data, k, false), left_end = StretchEnd(data, k, false);
      long right_start = StretchStart(data, k + 1, false), right_end = StretchEnd(data, k + 1, false);
      for (long i = 0; i < left.count && !restart; ++i) {
        uint8_t stroke = left.strokes[i].stroke;
        for (long j = 0; j < right.count; ++j) {
          if (right.strokes[j].stroke != stroke) continue;
          const ws_stroke_box_type& box = data->boxes[stroke - data->line_first_stroke];
          if (StretchOverlap(right_start, right_end, box) > StretchOverlap(left_start, left_end, box)) {
            RemoveStroke(left, i);
            restart = true;
          } else {
            RemoveStroke(right, j);
          }
          break;
        }
      }
    }
    if (!restart) return;
  }
}

bool ListHasStroke(const uint8_t* list, long count, long stroke) {
  for (long i = 0; i < count; ++i) {
    if (list[i] == stroke) return true;
  }
  return false;
}

// Whether the line ends with a flat hyphen: walking left from the line's right end, one cell of
// density 4 among cells of density 1 over a run between h/2 and 2h long that starts more than a
// letter width right of the last word's start.
bool EndsWithHyphen(const ws_data_type* data, const ws_word_entry_type& last_word, long letter) {
  if (data->prev_width <= 2 * data->prev_height) return false;
  long first_cell = data->line_xmin / 4;
  long cell = data->line_xmax / 4 - 1;
  if (cell >= kWSHistogramCells) cell = kWSHistogramCells - 1;
  while (cell >= first_cell && cell >= 0 && (data->hist[cell] & kWSDensityMask) == 0)
    --cell;
  if (cell < first_cell || cell < 0) return false;
  long e = cell * 4;
  long heavy = 0;
  while (cell > first_cell) {
    long density = data->hist[cell] & kWSDensityMask;
    if (density == 0) break;
    if (density == 4) {
      if (++heavy == 2) break;
    } else if (density != 1) {
      return false;
    }
    --cell;
  }
  if (heavy != 1) return false;
  long s = cell * 4;
  long h = data->line_height;
  return last_word.start_x < s - letter && h / 2 < e - s && e - s < 2 * h;
}

}  // namespace

int WordLineStrokes(ws_data_type* data, ws_results_type* results) {
  long air = WSMeanWithAverage(data->air, data->avg_air);
  long letter = WSMeanWithAverage(data->letter_width, data->avg_letter_width);
  long distance = std::max(WS_GetWordDist(data), 1L);
  ws_word_entry_type* records = results->words;

  // Frozen words of this line keep their records and strokes; the new words follow them.
  long first_record = data->line_first_word;
  long frozen = 0;
  uint8_t frozen_strokes[kWSMaxStrokes];
  long frozen_count = 0;
  long threshold_x = data->line_xmin;
  while (first_record + frozen < data->words_written &&
         (records[first_record + frozen].flags & kWSWordFrozen) != 0) {
    const ws_word_entry_type& word = records[first_record + frozen];
    for (long i = 0; i < word.count && word.first + i < kWSMaxStrokes && frozen_count < kWSMaxStrokes; ++i) {
      frozen_strokes[frozen_count++] = results->strokes[word.first + i];
    }
    threshold_x = word.end_x;
    ++frozen;
  }

  long count = WS_SegmentWords(threshold_x, data);
  long slots = std::max(count, 1L);
  auto* buffer = static_cast<WordStroke*>(HWRMemoryAlloc(slots * kWSStrokeBoxes * sizeof(WordStroke)));
  auto* words = static_cast<WordStrokeList*>(HWRMemoryAlloc(slots * sizeof(WordStrokeList)));
  if (buffer == nullptr || words == nullptr) {
    HWRMemoryFree(buffer);
    HWRMemoryFree(words);
    return 1;
  }
  for (long k = 0; k < slots; ++k)
    words[k] = {buffer + k * kWSStrokeBoxes, 0};

  // The line's strokes: every box of the line, less the stroke that began the next line, the stroke
  // shown but not counted and the frozen strokes.
  long last_index = data->line_strokes;
  if (data->mode == kWSModeNewLine || (data->status & kWSStatusNoStroke) != 0) --last_index;
  last_index = std::min(last_index, kWSStrokeBoxes - 1);
  for (long k = 0; k < count; ++k) {
    long left_gap = data->pairs[k].left, right_gap = data->pairs[k].right;
    long start = StretchStart(data, k, k == 0);
    long end = StretchEnd(data, k, k == count - 1);
    for (long j = 0; j <= last_index; ++j) {
      long stroke = data->line_first_stroke + j;
      if (stroke >= kWSMaxStrokes || ListHasStroke(frozen_strokes, frozen_count, stroke)) continue;
      const ws_stroke_box_type& box = data->boxes[j];
      bool inside = (box.left >= start && box.left <= end) || (box.right >= start && box.right <= end) ||
                    (box.left <= start && box.right >= end);
      if (!inside) continue;
      long m = (box.core_end + box.right + 1) / 2;
      long confidence = 0;
      for (long g = left_gap + 1; g < right_gap; ++g) {
        const ws_gap_type& gap = data->gaps[g];
        if (gap.start <= m && m < gap.start + gap.full_width) {
          confidence = gap.size != 0 ? kWSConfidenceLimit + gap.confidence : 0;
          break;
        }
      }
      WordStrokeList& word = words[k];
      word.strokes[word.count++] = {static_cast<uint8_t>(stroke), static_cast<uint8_t>(confidence)};
    }
  }

  // The records of the new words are made aside first: before words without strokes are dropped
  // there may be more of them than the caller's records have room for (one more than its strokes).
  long base = first_record + frozen;
  long written = std::min(count, kWSStrokeBoxes - base);
  if (written < 0) written = 0;
  ws_word_entry_type made[kWSStrokeBoxes];
  long many_peaks = data->prev_peaks + data->line_peaks > 8 ? kWSWordManyPeaks : 0;
  for (long k = 0; k < written; ++k) {
    const ws_gap_type& left = data->gaps[data->pairs[k].left];
    const ws_gap_type& right = data->gaps[data->pairs[k].right];
    long start = StretchStart(data, k, k == 0);
    long end = StretchEnd(data, k, k == count - 1);
    ws_word_entry_type& word = made[k];
    std::memset(&word, 0, sizeof(word));
    long flags = many_peaks;
    if (data->mode != kWSModeInterval) flags |= kWSWordFinal;
    if (base + k == data->line_first_word && data->line_space_gesture != 0) flags |= kWSWordSpaceGesture;
    word.flags = static_cast<uint8_t>(flags);
    word.line = static_cast<uint8_t>(data->line_no);
    word.word_no = static_cast<uint8_t>(frozen + k + 1);
    word.gap_after =
        k == count - 1 ? 100 : static_cast<uint8_t>(std::min(100L, (right.size / (2 * distance)) * 100));
    word.air = static_cast<uint8_t>(WSClamp(air, 0, 255));
    word.slant = static_cast<int8_t>(WSClamp(data->slant, -127, 127));
    long column = WSClamp((end + std::max(start, threshold_x)) / 32, 0, kWSCurveColumns - 1);
    word.middle_y = data->curve[column];
    word.line_height = static_cast<int16_t>(data->line_height);
    word.start_x = static_cast<int16_t>(left.center + left.size / 2);
    word.end_x = static_cast<int16_t>(right.center - right.size / 2);
    word.letter_width = static_cast<int16_t>(letter);
  }

  ResolveSharedStrokes(data, words, written, std::min(kWSMaxStrokes, last_index + 1));

  long at = data->line_first_stroke + frozen_count;
  for (long k = 0; k < written; ++k) {
    ws_word_entry_type& word = made[k];
    word.first = static_cast<uint8_t>(std::min(at, kWSMaxStrokes - 1));
    long n = 0;
    for (long i = 0; i < words[k].count && at < kWSMaxStrokes; ++i, ++at, ++n) {
      results->strokes[at] = words[k].strokes[i].stroke;
      results->sure[at] = static_cast<int8_t>(words[k].strokes[i].confidence - kWSConfidenceLimit);
    }
    word.count = static_cast<uint8_t>(n);
  }

  // Words near the growing end of the line wait for a later call.
  long kept = written;
  if (data->hold_back_dist > 0) {
    for (long k = 0; k < written; ++k) {
      if (data->gaps[data->pairs[k].right].center > data->line_xmax - data->hold_back_dist) {
        kept = k;
        break;
      }
    }
  }
  // Words without strokes go; each kept word holds a stroke of its own, so the kept records fit.
  long out = 0;
  for (long k = 0; k < kept; ++k) {
    if (made[k].count == 0) continue;
    records[base + out] = made[k];
    ++out;
  }
  // Records that earlier calls wrote beyond the new end are cleared, so that the records stop there.
  long end_record = base + out;
  for (long r = end_record; r < data->words_written; ++r)
    std::memset(&records[r], 0, sizeof(records[r]));

  if (data->mode == kWSModeNewLine && out > 0 && EndsWithHyphen(data, records[end_record - 1], letter)) {
    records[end_record - 1].flags |= kWSWordHyphen;
  }

  results->num_words = static_cast<uint8_t>(end_record);
  results->line_first_word = static_cast<uint8_t>(base);
  results->line_first_stroke =
      static_cast<uint8_t>(std::min(data->line_first_stroke + frozen_count, kWSMaxStrokes - 1));
  data->words_written = end_record;
  HWRMemoryFree(words);
  HWRMemoryFree(buffer);
  return 0;
}
