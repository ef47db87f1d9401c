// The print recognizer's character information: the compiled-in template and its tables, the working
// block's life, the word's size statistics and the adjustment of a segment's character probabilities
// by case, size and stroke cuts.
//
// The measure tables 0 to 13 and the height model hold values fitted on synthetic writers by
// tools/print/fit-measures.py (PrintMeasureTables.inc) for every legal code, except the rows the
// recognizer has always carried (a, g, l, A, 1 and the full stop; for the heights also b, x, the comma
// and the hyphen), which are kept as they are, and the row of the boxed input's cell (code 0x1F), set
// from the corpus's cells. The cut factors (tables 14 and 15) hold the rows of a,
// g, l, A, 1 and the full stop, and 1.0 elsewhere.
#include "recognition/shapes-print/PrintCharInfo.h"

#include <array>
#include <cstring>

#include "recognition/shapes-print/PrintCosts.h"
#include "recognition/shapes-print/PrintSegment.h"
#include "recognition/shapes-print/PrintStrokes.h"

TesCIBlock* TesCI = nullptr;

namespace {

// A decimal value as 16.16, truncated as the template's constants are.
constexpr Fixed CharFixed(double v) {
  return static_cast<Fixed>(v * 65536.0);
}

constexpr Fixed kCharOne = kFixedOne;

using CharMeasureTable = std::array<Fixed, 256>;

struct CharCut {
  unsigned char code;
  double at_start;
  double at_end;
};
constexpr CharCut kCharCuts[] = {
    {'a', 0.9, 0.9}, {'g', 0.9, 0.9}, {'l', 0.9, 0.9}, {'A', 0.3, 0.8}, {'1', 0.1, 0.1}, {'.', 0.0, 0.0},
};

// One code's measures P0 .. P13.
struct CharMeasureRow {
  unsigned char code;
  double p[14];
};

struct CharHeightRow {
  unsigned char code;
  double height;
  double spread;
};

#include "tools/print/PrintMeasureTables.inc"

// The factors for segments holding a fragment cut at its start or end: the fitted ones, then the rows
// the recognizer has always carried; 1.0 for the other codes.
constexpr CharMeasureTable CharCutTable(bool atEnd) {
  CharMeasureTable table{};
  for (Fixed& v : table)
    v = kCharOne;
  for (const CharCut& cut : kCharFittedCuts)
    table[cut.code] = CharFixed(atEnd ? cut.at_end : cut.at_start);
  for (const CharCut& cut : kCharCuts)
    table[cut.code] = CharFixed(atEnd ? cut.at_end : cut.at_start);
  return table;
}

// The rows the recognizer has always carried; they take precedence over the fitted ones.
constexpr CharMeasureRow kCharKnownMeasures[] = {
    {'a',
     {0.011, 0.475, 0.521, 0.166, 0.220, 0.564, 0.345, 13.160, 12.502, 8.772, 6.025, 6.370, 9.010, 6.803}},
    {'g',
     {-0.625, 1.119, 0.572, 0.131, 0.212, 1.124, 0.412, 8.929, 12.197, 6.579, 4.808, 6.173, 6.211, 5.848}},
    {'l',
     {0.029, 0.925, 0.263, 0.232, 0.171, 0.929, 0.205, 12.823, 9.709, 5.465, 6.135, 5.952, 6.803, 5.319}},
    {'A',
     {-0.031, 0.962, 0.696, 0.186, 0.254, 0.967, 0.466, 9.901, 8.621, 7.576, 5.435, 5.747, 5.952, 6.494}},
    {'1',
     {0.055, 0.728, 0.227, 0.283, 0.256, 0.725, 0.347, 12.347, 12.347, 5.882, 6.061, 6.098, 7.576, 6.803}},
    {'.',
     {0.058, 0.082, 0.068, 0.263, 0.350, 0.098, 0.224, 13.334, 13.334, 13.334, 5.848, 6.135, 12.502, 7.519}},
};

// The cell of boxed input, code 0x1F, which stands beside the letter in the geometric context test.
// It is the cell the print corpus's characters are written in: capitals 0.65 to 0.85 of its height
// (their mean reciprocal 1.341), the baseline 0.08 to 0.22 of the height above its bottom and its
// width 0.7 to 1.0 of the height, in the measures' units (a capital 0.925 tall): lower edge -0.186,
// height 1.240, width 1.054. Its weights are the largest, so that the letter's own weights count; the
// spacing and extent measures are not used for it (the cell's segment has no stroke extent).
constexpr CharMeasureRow kCharCellMeasures = {
    0x1F, {-0.186, 1.240, 1.054, 0.0, 0.0, 0.0, 0.0, 13.334, 13.334, 13.334, 13.334, 13.334, 13.334, 13.334}};

constexpr CharMeasureTable CharMeasureTableOf(long k) {
  CharMeasureTable table{};
  for (const CharMeasureRow& row : kCharFittedMeasures)
    table[row.code] = CharFixed(row.p[k]);
  for (const CharMeasureRow& row : kCharKnownMeasures)
    table[row.code] = CharFixed(row.p[k]);
  table[kCharCellMeasures.code] = CharFixed(kCharCellMeasures.p[k]);
  return table;
}

constexpr CharMeasureTable kCharParam0 = CharMeasureTableOf(0);
constexpr CharMeasureTable kCharParam1 = CharMeasureTableOf(1);
constexpr CharMeasureTable kCharParam2 = CharMeasureTableOf(2);
constexpr CharMeasureTable kCharParam3 = CharMeasureTableOf(3);
constexpr CharMeasureTable kCharParam4 = CharMeasureTableOf(4);
constexpr CharMeasureTable kCharParam5 = CharMeasureTableOf(5);
constexpr CharMeasureTable kCharParam6 = CharMeasureTableOf(6);
constexpr CharMeasureTable kCharParam7 = CharMeasureTableOf(7);
constexpr CharMeasureTable kCharParam8 = CharMeasureTableOf(8);
constexpr CharMeasureTable kCharParam9 = CharMeasureTableOf(9);
constexpr CharMeasureTable kCharParam10 = CharMeasureTableOf(10);
constexpr CharMeasureTable kCharParam11 = CharMeasureTableOf(11);
constexpr CharMeasureTable kCharParam12 = CharMeasureTableOf(12);
constexpr CharMeasureTable kCharParam13 = CharMeasureTableOf(13);
constexpr CharMeasureTable kCharParam14 = CharCutTable(false);
constexpr CharMeasureTable kCharParam15 = CharCutTable(true);

constexpr const Fixed* kCharMeasures[kTesCharMeasureCount] = {
    kCharParam0.data(),  kCharParam1.data(),  kCharParam2.data(),  kCharParam3.data(),
    kCharParam4.data(),  kCharParam5.data(),  kCharParam6.data(),  kCharParam7.data(),
    kCharParam8.data(),  kCharParam9.data(),  kCharParam10.data(), kCharParam11.data(),
    kCharParam12.data(), kCharParam13.data(), kCharParam14.data(), kCharParam15.data(),
};

constexpr CharHeightRow kCharHeightRows[] = {
    {'a', 0.549, 0.121}, {'b', 1.037, 0.193}, {'g', 1.165, 0.243}, {'l', 1.015, 0.18},  {'x', 0.725, 0.157},
    {'A', 1.01, 0.19},   {'1', 0.825, 0.167}, {'.', 0.135, 0.08},  {',', 0.485, 0.154}, {'-', 0.115, 0.051},
};

constexpr std::array<TesCharHeightEntry, 256> CharHeightTable() {
  std::array<TesCharHeightEntry, 256> table{};
  for (const CharHeightRow& row : kCharFittedHeights)
    table[row.code] = TesCharHeightEntry{CharFixed(row.height), CharFixed(row.spread)};
  for (const CharHeightRow& row : kCharHeightRows)
    table[row.code] = TesCharHeightEntry{CharFixed(row.height), CharFixed(row.spread)};
  return table;
}
constexpr std::array<TesCharHeightEntry, 256> kCharHeights = CharHeightTable();

// The characters of the net's 134 outputs: 0x21 to 0x7E without the double quote and with the
// code 0xA1 (the degree sign) in place of 'o' (the two are drawn alike), then the accented letters,
// symbols and the six marks (last).
constexpr std::array<uint8_t, 41> kCharExtraOutputs = {
    0xA3, 0xB4, 0xA2, 0xBB, 0xBC, 0xA7, 0xA4, 0xA6, 0xC7, 0xC8, 0xC0, 0xC1, 0x8D, 0x82,
    0xCE, 0xCF, 0xAE, 0xBE, 0xAF, 0xBF, 0xE3, 0x8C, 0x91, 0x95, 0x96, 0x9B, 0x9F, 0xD8,
    0xE7, 0xE9, 0xED, 0x84, 0xF1, 0xF4, 0xD9, 0xAB, 0xFA, 0xF6, 0xAC, 0xF7, 0xFB,
};

constexpr std::array<uint8_t, 256> CharOfNetNodeTable() {
  std::array<uint8_t, 256> table{};
  long n = 0;
  for (unsigned c = 0x21; c <= 0x7E; ++c)
    if (c != 0x22) table[static_cast<size_t>(n++)] = static_cast<uint8_t>(c == 0x6F ? 0xA1 : c);
  for (uint8_t c : kCharExtraOutputs)
    table[static_cast<size_t>(n++)] = c;
  return table;
}
constexpr std::array<uint8_t, 256> kCharOfNetNode = CharOfNetNodeTable();

constexpr std::array<uint8_t, 256> CharToNetNodeTable() {
  std::array<uint8_t, 256> table{};
  for (long i = 0; i < kTesNetOutputs; ++i)
    table[kCharOfNetNode[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
  return table;
}
constexpr std::array<uint8_t, 256> kCharToNetNode = CharToNetNodeTable();

// The codes scored from a base output and a mark output (code, base, mark); the last four take one
// output for both parts.
struct CharCompound {
  uint8_t code;
  uint8_t part1;
  uint8_t part2;
};
constexpr CharCompound kCharCompounds[] = {
    {0x87, 0x8C, 0xAB}, {0x8A, 0x8C, 0xAC}, {0x89, 0x8C, 0xF6}, {0x8B, 0x8C, 0xF7}, {0x88, 0x8C, 0xFA},
    {0x8C, 0x8C, 0xFB}, {0x8E, 0x91, 0xAB}, {0x91, 0x91, 0xAC}, {0x90, 0x91, 0xF6}, {0x8F, 0x91, 0xFA},
    {0x92, 0x95, 0xAB}, {0x95, 0x95, 0xAC}, {0x94, 0x95, 0xF6}, {0x93, 0x95, 0xFA}, {0x97, 0x9B, 0xAB},
    {0x9A, 0x9B, 0xAC}, {0x99, 0x9B, 0xF6}, {0x9B, 0x9B, 0xF7}, {0x98, 0x9B, 0xFA}, {0x9C, 0x9F, 0xAB},
    {0x9F, 0x9F, 0xAC}, {0x9E, 0x9F, 0xF6}, {0x9D, 0x9F, 0xFA}, {0xE7, 0xE7, 0xAB}, {0x80, 0xE7, 0xAC},
    {0xE5, 0xE7, 0xF6}, {0xCC, 0xE7, 0xF7}, {0xCB, 0xE7, 0xFA}, {0x81, 0xE7, 0xFB}, {0x83, 0xE9, 0xAB},
    {0xE8, 0xE9, 0xAC}, {0xE6, 0xE9, 0xF6}, {0xE9, 0xE9, 0xFA}, {0xEA, 0xED, 0xAB}, {0xEC, 0xED, 0xAC},
    {0xEB, 0xED, 0xF6}, {0xED, 0xED, 0xFA}, {0xEE, 0xF1, 0xAB}, {0x85, 0xF1, 0xAC}, {0xEF, 0xF1, 0xF6},
    {0xCD, 0xF1, 0xF7}, {0xF1, 0xF1, 0xFA}, {0xF2, 0xF4, 0xAB}, {0x86, 0xF4, 0xAC}, {0xF3, 0xF4, 0xF6},
    {0xF4, 0xF4, 0xFA}, {0x84, 0x84, 0xF7}, {0x96, 0x96, 0xF7}, {0xD8, 0xD8, 0xAC}, {0xD9, 0xD9, 0xAC},
    {0x22, 0xE3, 0xE3}, {0xE3, 0xE3, 0xE3}, {0x6F, 0xA1, 0xA1}, {0xA1, 0xA1, 0xA1},
};

constexpr std::array<uint8_t, 256> CharCompoundTable(bool second) {
  std::array<uint8_t, 256> table{};
  for (const CharCompound& c : kCharCompounds)
    table[c.code] = second ? c.part2 : c.part1;
  return table;
}
constexpr std::array<uint8_t, 256> kCharCompoundPart1 = CharCompoundTable(false);
constexpr std::array<uint8_t, 256> kCharCompoundPart2 = CharCompoundTable(true);

constexpr TesCharSet CharLegalNetSet() {
  TesCharSet set{};
  for (long i = 0; i < kTesNetOutputs; ++i) {
    unsigned c = kCharOfNetNode[static_cast<size_t>(i)];
    set.words[c >> 5] |= 1u << (c & 31);
  }
  return set;
}

Fixed CharSquareRoot(Fixed v) {
  if (v <= 0) return 0;
  return static_cast<Fixed>((FractSquareRoot(static_cast<uint32_t>(v)) + 64) >> 7);
}

Fixed CharLarger(Fixed a, Fixed b) {
  return a > b ? a : b;
}

// max(0, 1 - v^2)
Fixed CharBell(Fixed v) {
  Fixed r = kCharOne - FixedMultiply(v, v);
  return r > 0 ? r : 0;
}

const TesCIBlock* CharBlock() {
  return TesCI != nullptr ? TesCI : &tesCI;
}

}  // namespace

// The compiled-in legal-use set: no control characters, no space, no 127.
constexpr TesCharSet kCharLegalUseWords = {
    {0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0xD810C0DE, 0x0300F983, 0x001EFFE8}};
constinit const TesCharSet tesCharLegalUse = kCharLegalUseWords;
// The codes the net has an output for.
constinit const TesCharSet tesCharLegalNet = CharLegalNetSet();
const uint8_t* const tesCharOfNetNode = kCharOfNetNode.data();
const uint8_t* const tesCharToNetNode = kCharToNetNode.data();
const uint8_t* const tesCharCompoundPart1 = kCharCompoundPart1.data();
const uint8_t* const tesCharCompoundPart2 = kCharCompoundPart2.data();

const TesCharHeightEntry* CharHeight() {
  return kCharHeights.data();
}

const Fixed* TesCharParam(long table) {
  if (table < 0 || table >= kTesCharMeasureCount) return nullptr;
  return kCharMeasures[table];
}

constinit const TesCIBlock tesCI = {
    kCharMeasures,
    kTesCharMeasureCount,
    &tesCharLegalNet,
    &tesCharLegalUse,
    kCharOfNetNode.data(),
    kCharToNetNode.data(),
    kCharCompoundPart1.data(),
    kCharCompoundPart2.data(),
    tesCapHackCaseFlags,
    tesCapHackAltCase1,
    tesCapHackAltCase2,
    13107,  // case_borrow_weight 0.2
    17039,  // height_weight 0.26
    0,      // position_weight
    20 * kCharOne,
    CharFixed(4.5),
    4 * kCharOne,
    15 * kCharOne,
    kCharOne / 2,
    6553,    // join_dist_ratio 0.1
    176947,  // word_back_ratio 2.7
    CharFixed(1.5),
    CharFixed(1.75),
    45875,  // join_overlap_high 0.7
    42598,  // join_overlap_cross 0.65
    44236,  // join_overlap_link 0.675
    kCharOne / 2,
    19660,  // cross_end_fraction 0.3
    3 * kCharOne,
    52428,  // net_cost_scale 0.8
    {0, 1151, 0, 81, 178, 178, 0, 255, 0, 81, 178, 178},
    {0, 0, 1151, 0, 178, 178, 0, 0, 458, 0, 178, 178},
    {0, 178, 178, 178, 0, 0, 0, 178, 178, 178, 0, 0},
    322,
    0,
    kCharOne / 2,
    2 * kCharOne,
    kCharOne,
};

long CharInitialize(long) {
  RSfRcl();
  auto* block = static_cast<TesCIBlock*>(TesAllocate(sizeof(TesCIBlock)));
  std::memcpy(block, &tesCI, sizeof(TesCIBlock));
  TesCI = block;
  return kTesNetOutputs;
}

void TesCISetLegalUse(TesCharSet* set) {
  if (TesCI == nullptr) {
    TesFree(set);
    return;
  }
  if (TesCI->legal_use != &tesCharLegalUse) TesFree(const_cast<TesCharSet*>(TesCI->legal_use));
  TesCI->legal_use = set != nullptr ? set : &tesCharLegalUse;
}

void RSfRcl() {
  if (TesCI == nullptr) return;
  TesCISetLegalUse(nullptr);
  TesFree(TesCI);
  TesCI = nullptr;
}

void CharGetAvgBoxBHW(TesSegment* const* segs, short n, int min_size, int ref_size, int width_scale,
                      int height_scale, short mode, int* base, int* height, int* width, int* base2,
                      int* max_height, int* max_width) {
  int64_t baseSum = 0;
  int64_t heightSum = 0;
  int64_t widthSum = 0;
  long baseCount = 0;
  long heightCount = 0;
  long widthCount = 0;
  Fixed maxHeight = 2 * min_size;
  Fixed maxWidth = min_size;
  Fixed top = n > 0 ? segs[0]->bounds.top : 0;
  const Fixed limit = FixedMultiply(26214, ref_size);  // 0.4 x ref_size
  for (long i = 0; i < n; ++i) {
    const TesSegment* seg = segs[i];
    Fixed h = seg->bounds.bottom - seg->bounds.top + kCharOne;
    Fixed w = seg->bounds.right - seg->bounds.left + kCharOne;
    if (static_cast<long>(seg->has_dot) < seg->nstrokes) {
      baseSum += seg->bounds.bottom;
      ++baseCount;
      if (h > limit) {
        heightSum += h;
        ++heightCount;
      }
      if (w > limit) {
        widthSum += w;
        ++widthCount;
      }
    }
    if (h > maxHeight) maxHeight = h;
    if (w > maxWidth) maxWidth = w;
    if (seg->bounds.top < top) top = seg->bounds.top;
  }
  Fixed b = baseCount > 0 ? static_cast<Fixed>(baseSum / baseCount) : (n > 0 ? segs[0]->bounds.bottom : 0);
  Fixed meanWidth = widthCount > 0 ? static_cast<Fixed>(widthSum / widthCount) : 0;
  Fixed hgt;
  if (heightCount > 0) {
    hgt = static_cast<Fixed>(heightSum / heightCount);
  } else if (widthCount > 0) {
    hgt = CharLarger(2 * meanWidth, 2 * min_size);
  } else {
    hgt = 3 * min_size;
  }
  Fixed wid = widthCount > 0 ? meanWidth : hgt / 2;
  if (width_scale != 0) maxWidth = FixedMultiply(maxWidth, width_scale);
  // The three candidates all read the tallest segment's height, not each other.
  if (mode < 2) {
    Fixed byWidth = FixedMultiply(117964, maxWidth);
    Fixed bySpan = maxWidth + FixedMultiply(kCharOne / 4, b - top + maxHeight);
    maxHeight = CharLarger(maxHeight, CharLarger(byWidth, bySpan));
  } else if (mode == 2) {
    Fixed byWidth = FixedMultiply(CharFixed(1.5), maxWidth);
    Fixed bySpan = FixedMultiply(21823, 2 * maxWidth - top + b + maxHeight);
    maxHeight = CharLarger(maxHeight, CharLarger(byWidth, bySpan));
  }
  if (height_scale != 0) maxHeight = FixedMultiply(maxHeight, height_scale);
  *base = b;
  *base2 = b;
  *height = hgt;
  *width = wid;
  *max_height = maxHeight;
  *max_width = maxWidth;
}

void CharModifyProbs(const FRect* box, short, unsigned char, unsigned char cut_start, unsigned char cut_end,
                     int line_height, int, int, int, int, int ref_height, int norm_height, int* size_probs,
                     int base, int max_height, int max_width, int* probs) {
  const TesCIBlock* ci = CharBlock();
  const Fixed hb = box->bottom - box->top + kCharOne;
  const bool fitHeight = line_height >= 1 && ci->height_weight != 0;

  // 1. The segment's height relative to the word's.
  Fixed r = 0;
  if (fitHeight) {
    Fixed t = FixedDivide(line_height, ref_height);
    Fixed s;
    if (FixedMultiply(CharFixed(1.25), line_height) >= ref_height) {
      s = FixedMultiply(hb, CharSquareRoot(t));
    } else if (FixedMultiply(CharFixed(1.5), line_height) >= ref_height) {
      Fixed q = CharSquareRoot(t);
      Fixed a = (FixedDivide(kCharOne, t) - CharFixed(1.25)) * 4;
      s = FixedMultiply(hb, FixedMultiply(a, t - q) + q);
    } else {
      s = hb == ref_height ? line_height : FixedMultiply(hb, t);
    }
    r = FixedDivide(s, norm_height);
  }

  // 2. A small letter borrows from its capital when that reads better.
  if (ci->case_borrow_weight != 0)
    for (long c = 0; c < 256; ++c) {
      if ((ci->case_flags[c] & kTesLowerCase) == 0) continue;
      unsigned partner = ci->alt_case1[c];
      if (partner != 0 && probs[partner] > probs[c])
        probs[c] += FixedMultiply(ci->case_borrow_weight, probs[partner] - probs[c]);
    }

  Fixed rp = 0;
  Fixed rh = 0;
  Fixed rw = 0;
  if (ci->position_weight != 0) {
    rp = FixedDivide(base - box->bottom, max_height);
    rh = FixedDivide(hb, max_height);
    rw = FixedDivide(box->right - box->left + kCharOne, max_width);
  }

  // 3. Each code in turn, then the best ten.
  int bestCodes[kTesBestChars];
  int bestValues[kTesBestChars];
  long bestCount = 0;
  for (long c = 0; c < 256; ++c) {
    Fixed p = probs[c];
    if (!TesCharSetHas(ci->legal_use, static_cast<unsigned>(c)) || p < kTesSmallestProb) p = 0;
    if (ci->position_weight != 0) {
      Fixed a = rp - ci->char_measures[0][c];
      Fixed b = rh - ci->char_measures[1][c];
      Fixed d = rw - ci->char_measures[2][c];
      Fixed fit = FixedMultiply(FixedMultiply(CharBell(a), CharBell(b)), CharBell(d));
      p = FixedMultiply(p, kCharOne - FixedMultiply(ci->position_weight, kCharOne - fit));
    }
    if (cut_start != 0) p = FixedMultiply(p, ci->char_measures[14][c]);
    if (cut_end != 0) p = FixedMultiply(p, ci->char_measures[15][c]);
    if (cut_start != 0 || cut_end != 0) p = FixedMultiply(p, ci->stroke_flag_factor);
    Fixed sizeProb = kCharOne;
    const TesCharHeightEntry& model = kCharHeights[static_cast<size_t>(c)];
    if (fitHeight && model.spread != 0) {
      Fixed d = r - model.height;
      Fixed sigma = FixedDivide(model.spread, ci->height_weight);
      uint8_t kind = ci->case_flags[c];
      // Capitals and digits may stand taller than expected, small letters shorter.
      if ((((kind & (kTesUpperCase | kTesDigit)) != 0) && d > 0) || ((kind & kTesLowerCase) != 0 && d < 0))
        sigma = FixedMultiply(sigma, CharFixed(1.5));
      Fixed ratio = FixedDivide(FixedMultiply(d, d), FixedMultiply(sigma, sigma));
      int64_t cost = (250 * static_cast<int64_t>(ratio)) >> 16;
      if (cost >= kTesLargestDecodedCost || cost < 0) {
        sizeProb = 0;
      } else if (cost == 0) {
        sizeProb = kCharOne;
      } else {
        sizeProb = static_cast<Fixed>(ArProbDecodeLu[cost >> 3]);
      }
      p = FixedMultiply(p, sizeProb);
    }
    if (size_probs != nullptr) size_probs[c] = sizeProb;
    if (p < kTesSmallestProb) continue;
    if (bestCount == kTesBestChars && bestValues[kTesBestChars - 1] >= p) continue;
    long at = 0;
    while (at < bestCount && bestValues[at] >= p)
      ++at;
    long last = bestCount < kTesBestChars ? bestCount : kTesBestChars - 1;
    for (long k = last; k > at; --k) {
      bestValues[k] = bestValues[k - 1];
      bestCodes[k] = bestCodes[k - 1];
    }
    bestValues[at] = p;
    bestCodes[at] = static_cast<int>(c);
    if (bestCount < kTesBestChars) ++bestCount;
  }

  // 4. Only the best survive.
  std::memset(probs, 0, 256 * sizeof(int));
  for (long k = 0; k < bestCount; ++k)
    probs[bestCodes[k]] = bestValues[k];
}
