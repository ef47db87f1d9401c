// The side checks of the post-processing over the word's xr elements, its trace points and the
// letters' xr lists. Letters are named by their system codes, as the graph's matched letters and the
// answers hold them. Xr indices from the lists and point indices from the xrs are checked against the
// word's arrays before they are read; nothing here allocates.
#include "recognition/cursive-words/SideReasoning.h"

#include <algorithm>
#include <cstdlib>

#include "recognition/cursive-trajectory/CursiveCharacters.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-trajectory/LineGeometry.h"
#include "recognition/cursive-trajectory/TrajectoryFunctions.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"
#include "recognition/cursive-words/RuleFunctions.h"
#include "recognition/cursive-words/RuleInterpreter.h"
#include "recognition/cursive-words/SymbolPenalties.h"
#include "recognition/cursive-words/TrajectorySimplification.h"
#include "recognition/dictionaries/CursiveResources.h"

namespace side_reasoning_cpp {
namespace {

// The type and letter lists below end with a 0, which is where InList stops, so an entry placed
// after the 0 would not be found.
constexpr uint8_t kDotTypes[] = {52, 59, 0};
constexpr uint8_t kMarkTypes[] = {52, 58, 59, 0};
constexpr uint8_t kBarType[] = {54, 0};
// i, j, semicolon, colon, double quote, apostrophe and the accented letters that carry dots or accents.
constexpr uint8_t kDottedLetters[] = {0x69, 0x6A, 0x3B, 0x3A, 0x22, 0x27, 0x84, 0x85, 0x80, 0x81,
                                      0x82, 0x83, 0xA0, 0xA1, 0x87, 0x88, 0x89, 0x8A, 0x8D, 0x8E,
                                      0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98,
                                      0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F, 0x9D, 0};
// The letters above whose marks count twice.
constexpr uint8_t kTwiceDotted[] = {0x22, 0x84, 0x85, 0x80, 0x81, 0x82, 0x83, 0x95, 0x96, 0x9D, 0};
// The letters that need a mark: i, j, semicolon, colon and the accented letters.
constexpr uint8_t kMarkedLetters[] = {0x69, 0x6A, 0x3B, 0x3A, 0x84, 0x85, 0x80, 0x81, 0x82, 0x83, 0xA0, 0xA1,
                                      0x87, 0x88, 0x89, 0x8A, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94,
                                      0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9E, 0x9F, 0x9D, 0};

// Letters whose boxes are not compared with the previous letter's: apostrophe, double quote,
// semicolon, colon, comma, full stop, t, T, f and F.
constexpr uint8_t kBoxSkip[] = {0x27, 0x22, 0x3B, 0x3A, 0x2C, 0x2E, 0x74, 0x54, 0x66, 0x46, 0};
// The xr types that may carry an accent: 58, 52 and 59.
constexpr uint8_t kAccentTypes[] = {58, 52, 59, 0};

// Row of `kDiacrPresence` per letter of the diacritics letters, in their order. The rows of the
// diaeresis y and of the tilde n are given lowercase first (10 and 12) and capital second (11 and 13).
constexpr uint8_t kIndexDiacriticsLetter[50] = {0, 0, 2, 2, 2, 2, 4, 4, 6, 8, 8, 1, 1,  3,  3,  3,  5,
                                                5, 7, 9, 9, 1, 0, 1, 0, 7, 6, 9, 8, 11, 10, 13, 12, 1,
                                                0, 5, 4, 5, 4, 7, 6, 7, 6, 9, 8, 1, 0,  7,  6,  3};

// `languages` is a bit mask, ANDed with the value read at kRCLanguage. A mask of 0 marks a
// combination that does not exist and keeps it out of the competition in
// CheckDiacriticsDirections.
struct SPresence {
  uint16_t languages;
  uint16_t letter;
};
constexpr int kPresenceRows = 14;
// The codes written by AnalyseDiacriticsDirection are column numbers 0 to 6 of the table below.
// CheckDiacriticsDirections stops at the first code that is not below this count, so
// kDiacriticsEnd must stay outside that range.
constexpr int kDirections = 7;
// Per accented letter family (rows) and accent direction (columns: dot, two dots, circumflex, ring,
// acute, grave, tilde): the languages in which the letter so written exists, and the letter.
constexpr SPresence kDiacrPresence[kPresenceRows][kDirections] = {
    {{0, 0}, {10, 0x8A}, {12, 0x89}, {8, 0x8C}, {8, 0x87}, {4, 0x88}, {8, 0x8B}},
    {{0, 0}, {10, 0x80}, {12, 0xE5}, {8, 0x81}, {8, 0xE7}, {4, 0xCB}, {8, 0xCC}},
    {{0, 0}, {12, 0x91}, {12, 0x90}, {0, 0}, {12, 0x8E}, {12, 0x8F}, {0, 0}},
    {{0, 0}, {8, 0xE8}, {12, 0xE6}, {0, 0}, {12, 0x83}, {12, 0xE9}, {0, 0}},
    {{4, 0x69}, {12, 0x95}, {12, 0x94}, {0, 0}, {8, 0x92}, {8, 0x93}, {0, 0}},
    {{0, 0}, {12, 0xEC}, {12, 0xEB}, {0, 0}, {8, 0xEA}, {8, 0xED}, {0, 0}},
    {{0, 0}, {10, 0x9A}, {12, 0x99}, {0, 0}, {8, 0x97}, {8, 0x98}, {8, 0x9B}},
    {{0, 0}, {10, 0x85}, {12, 0xEF}, {0, 0}, {8, 0xEE}, {8, 0xF1}, {8, 0xCD}},
    {{0, 0}, {10, 0x9F}, {12, 0x9E}, {0, 0}, {8, 0x9C}, {12, 0x9D}, {0, 0}},
    {{0, 0}, {10, 0x86}, {12, 0xF3}, {0, 0}, {8, 0xF2}, {12, 0xF4}, {0, 0}},
    {{0, 0}, {8, 0xD8}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 0}, {8, 0xD9}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 0x96}},
    {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {8, 0x84}},
};

constexpr uint8_t kCross = 54;
constexpr uint8_t kDash = 58;
constexpr uint8_t kDotAbove = 59;
// The comparison is strict: four strong elements are still accepted, five are too many.
constexpr int kStrongLimit = 4;

// A null list counts as empty, and the value 0 is not found in any list because it is the end
// mark.
bool InList(const uint8_t* list, uint8_t value) {
  if (list == nullptr) return false;
  for (; *list != 0; ++list)
    if (*list == value) return true;
  return false;
}

// Type 52 counts as a mark here but not in EvaluateMissingCross, so the two tests are not
// interchangeable.
bool IsMarkType(uint8_t type) {
  return type == 52 || type == kCross || type == kDash || type == kDotAbove;
}

// True for an index that holds no element of the word (past its count, or the type-0 end).
bool XrEnd(const xrdata_type* xrdata, long k) {
  return xrdata == nullptr || k < 0 || k >= xrdata->len || xrdata->xrd[k].type == 0;
}

// Both limits belong to the band.
bool InBand(const SideTable& table, uint8_t height) {
  return height >= table.lowestHeight && height <= table.highestHeight;
}

// The xr of entry k of a letter's list when its kind is 1 or 3 and it lies in the word, else -1.
long EntryIndex(const POST_PARAMS* pp, long letter, long k) {
  // The upper bound is tested here so that callers can use a non-negative result directly as an
  // index into `xrd`.
  long index = FindXrIndex(pp->ppd, letter, k);
  return index >= 0 && pp->xrdata != nullptr && index < pp->xrdata->len ? index : -1;
}

// The smallest and largest xr index of the letters' list entries of kind 1 or 3; false when none.
bool ListRange(const POST_PARAMS* pp, long letter, long* lo, long* hi) {
  // Entries without a usable xr are skipped rather than ending the walk: indices 7, none, 5 and 9
  // give the range 5 to 9. `lo` and `hi` are not written when nothing is found, and `letter` must
  // be a valid index, since it is not checked here.
  bool any = false;
  for (long k = 0; k <= kAliasEntries; ++k) {
    if (pp->ppd[letter].entry[k].type == kAliasEnd) break;
    long index = EntryIndex(pp, letter, k);
    if (index < 0) continue;
    *lo = any ? std::min(*lo, index) : index;
    *hi = any ? std::max(*hi, index) : index;
    any = true;
  }
  return any;
}

// Widens a range the caller has already filled, and does not narrow it. The neighbour list ends at
// kPostNoLetter or after kPostNeighbours + 1 entries; neighbours outside the graph or without xrs
// leave the range as it is.
void GrowOver(const POST_PARAMS* pp, const uint16_t* letters, long* lo, long* hi) {
  for (int n = 0; n <= kPostNeighbours && letters[n] != kPostNoLetter; ++n) {
    if (pp->graph == nullptr || letters[n] >= pp->graph->size) continue;
    long l = 0;
    long h = 0;
    if (!ListRange(pp, letters[n], &l, &h)) continue;
    *lo = std::min(*lo, l);
    *hi = std::max(*hi, h);
  }
}

// Both ends are inclusive, so `last` must be strictly below the point count.
bool PointsUsable(const POST_PARAMS* pp, long first, long last) {
  return pp->x != nullptr && pp->y != nullptr && first >= 0 && first <= last && last < pp->n_points;
}

long Middle(long a, long b) {
  return (a + b) / 2;
}

// Writes the codes from the first byte and ends the list after them when there is room.
void Put(uint8_t codes[kDiacriticsCodes], std::initializer_list<uint8_t> list) {
  int k = 0;
  for (uint8_t c : list)
    if (k < kDiacriticsCodes) codes[k++] = c;
  // Entries after the end code keep their old values. A list that fills the array gets no end
  // code, so readers must also stop at kDiacriticsCodes.
  if (k < kDiacriticsCodes) codes[k] = kDiacriticsEnd;
}

int Sign(long v) {
  return (v > 0) - (v < 0);
}

}  // namespace
}  // namespace side_reasoning_cpp

using namespace side_reasoning_cpp;

const SideTable kXrToLetters0 = {kDotTypes, kDottedLetters, kTwiceDotted, 6, 15, 15};
// The third list holds xr types here, not letters as in the table above:
// EvaluateLetterUsingSideReasoning looks up the type of a matched xr in it.
const SideTable kLettersToXr = {kMarkTypes, kMarkedLetters, kBarType, 4, 4, 15};

// Compares the number of marks in the ink with the number the word's letters can explain, and
// charges only for surplus marks. Letters that lack their marks are the concern of
// EvaluateLetterUsingSideReasoning.
long EvaluateXrToLetters(const uint8_t* word, const xrdata_type* xrdata, const SideTable& table) {
  if (table.xrTypes == nullptr || table.xrTypes[0] == 0 || XrEnd(xrdata, 0)) return 0;
  long marks = 0;
  for (long k = 0; k < xrdata->len; ++k) {
    const xrd_el_type& xr = xrdata->xrd[k];
    if (InList(table.xrTypes, xr.type) && InBand(table, xr.height)) ++marks;
  }
  if (marks == 0) return 0;
  long explained = 0;
  for (int k = 0; k < kRecWordLength && word[k] != 0; ++k) {
    if (InList(table.letters, word[k])) ++explained;
    // The second list repeats letters of the first, so a letter found in both explains two marks.
    if (InList(table.secondLetters, word[k])) ++explained;
  }
  // A word with no dotted letter is charged from the first mark on. Otherwise one surplus mark is
  // tolerated: a word explaining one mark passes with two marks in the ink and is charged with
  // three.
  if (explained == 0) return -table.penalty;
  return marks - explained < 2 ? 0 : -table.penalty;
}

long EvaluateWordUsingSideReasoning(const uint8_t* word, const xrdata_type* xrdata) {
  return EvaluateXrToLetters(word, xrdata, kXrToLetters0);
}

// Charges a letter that needs a mark when none is found near it. The search goes from the letter's
// own matched xrs to the stretch of ink it shares with its neighbours, and last to the two xrs
// after it; the first hit returns 0.
long EvaluateLetterUsingSideReasoning(uint8_t c, POST_PARAMS* pp) {
  const SideTable& table = kLettersToXr;
  if (!InList(table.letters, c) || pp->ppd == nullptr || pp->xrdata == nullptr) return 0;
  const RWGAliasList& list = pp->ppd[pp->letter];
  for (long k = 0; k <= kAliasEntries && list.entry[k].type != kAliasEnd; ++k) {
    long index = EntryIndex(pp, pp->letter, k);
    // A crossbar matched inside the letter itself is accepted in place of the mark.
    if (list.entry[k].type == kAliasMatched && index >= 0 &&
        InList(table.secondLetters, pp->xrdata->xrd[index].type))
      return 0;
  }
  long ownLo = 0;
  long ownHi = 0;
  if (!ListRange(pp, pp->letter, &ownLo, &ownHi)) return 0;
  long lo = ownLo;
  long hi = ownHi;
  // The neighbours' xrs are included because a mark may be written before or after them. The
  // letter's own range is kept apart, since the last test and the size of the penalty depend on
  // it.
  if (pp->first_char == 0) GrowOver(pp, pp->prev_letters, &lo, &hi);
  if (pp->last_char == 0) GrowOver(pp, pp->next_letters, &lo, &hi);
  if (hi > kXrMaxElements - 1 || lo < 0 || lo > hi) return 0;
  // The search starts one xr early, so a mark just before the range counts too.
  for (long k = std::max(lo - 1, 0L); k <= hi && k < pp->xrdata->len; ++k) {
    const xrd_el_type& xr = pp->xrdata->xrd[k];
    if (InList(table.xrTypes, xr.type) && InBand(table, xr.height)) return 0;
  }
  if (pp->last_char == 0 && SmthAboveOrBelowAtNeededHeight(pp, ownHi, table)) return 0;
  // `d` is one less than the number of xrs the letter spans. Up to three xrs cost the whole
  // penalty; from four on it shrinks with the length, rounded to nearest. With a penalty of 4,
  // four xrs give (-16 - 2) / 4 = -4 and eight give (-16 - 4) / 8 = -2.
  long d = ownHi - ownLo;
  long p = table.penalty;
  if (d < 3) return -p;
  return (-4 * p - (d + 1) / 2) / (d + 1);
}

// Looks for a mark in the two xrs after `i`, which should be the last xr of the current letter,
// because the box compared is that of `pp->letter`. Both following xrs must exist, otherwise the
// answer is false.
bool SmthAboveOrBelowAtNeededHeight(POST_PARAMS* pp, long i, const SideTable& table) {
  const xrdata_type* xrdata = pp->xrdata;
  if (XrEnd(xrdata, i)) return false;
  // Leaves room for reading `i + 2` within kXrMaxElements.
  constexpr long kLastUsable = kXrMaxElements - 3;
  if (IsMarkType(xrdata->xrd[i].type)) {
    if (i < 1 || i > kLastUsable) return false;
    // When `i` is itself a mark, the xr before it must not be one.
    if (IsMarkType(xrdata->xrd[i - 1].type)) return false;
  } else if (i > kLastUsable) {
    return false;
  }
  if (XrEnd(xrdata, i + 1) || XrEnd(xrdata, i + 2)) return false;
  _RECT box{};
  int error = 0;
  if (!FindXrLetterBox(0, pp, &box, true, &error)) return false;
  if (i >= 1 && X_IsBreak(&xrdata->xrd[i])) {
    const xrd_el_type& before = xrdata->xrd[i - 1];
    bool tall = before.type == 15 || before.type == 16 || before.type == 18 || before.type == 35;
    // Y grows downwards, so this asks whether the element before the break reaches at least as
    // high as the letter's box.
    if (tall && XrBox(&before).top <= box.top) return true;
  }
  return BoxesXOverlapOK(pp, table, box, i + 1) || BoxesXOverlapOK(pp, table, box, i + 2);
}

// Tests the height and position of xr `j`, not its type. The box is taken from the trace points,
// so their range is checked first.
bool BoxesXOverlapOK(const POST_PARAMS* pp, const SideTable& table, const _RECT& box, long j) {
  if (XrEnd(pp->xrdata, j) || !InBand(table, pp->xrdata->xrd[j].height)) return false;
  const xrd_el_type* xr = &pp->xrdata->xrd[j];
  long first = XrIBeg(xr);
  long last = XrIEnd(xr);
  if (!PointsUsable(pp, first, last)) return false;
  _RECT mark{};
  GetTraceBox(pp->x, pp->y, first, last, &mark);
  long markMiddle = Middle(mark.left, mark.right);
  // Only the right edge matters here: a mark whose middle lies anywhere to the left of it is
  // accepted.
  if (markMiddle < box.right) return true;
  long across = std::labs(markMiddle - Middle(box.left, box.right));
  long down = std::labs(Middle(mark.top, mark.bottom) - Middle(box.top, box.bottom));
  // Further right, the sideways offset must be under half the vertical distance: an offset of 10
  // passes with a distance of 24 but not with 20.
  return across < down / 2;
}

// Compares the crosses, dashes and dots that the matched prototypes of the given nodes call for
// with those present in the ink. The nodes give a lower bound (`important`) and an upper bound
// (`expected`); a count between them costs nothing. The expectation covers only the given nodes,
// while the marks are counted over the whole word.
long EvaluateMissingCross(POST_PARAMS* pp, long first, long count) {
  if (pp->rc == nullptr || pp->graph == nullptr || pp->ppd == nullptr) return 0;
  auto* dti = static_cast<DTIHeader*>(pp->rc->dte);
  long expected = 0;
  long important = 0;
  for (long s = first; s < first + count && s < pp->graph->size; ++s) {
    if (s < 0 || pp->symbols[s].type != kRWSSymbol) continue;
    const RWS_type& node = pp->symbols[s];
    const uint8_t* record = nullptr;
    int index = GetSymDescriptor(node.realsym, node.nvar, &record, dti);
    if (index < 0 || record == nullptr) continue;
    const uint8_t* element = record + kPrototypeDescriptorSize;
    // The variants' elements lie one after another behind the descriptor, with their counts from
    // byte 4 on. For variant 2 with counts 5 and 7 before it, 12 elements are skipped.
    for (int v = 0; v < index; ++v)
      element += record[4 + v] * kPrototypeElementSize;
    const RWGAliasList& list = pp->ppd[s];
    bool listEnded = false;
    for (int k = 0; k < record[4 + index]; ++k, element += kPrototypeElementSize) {
      // The element's paired entry, while the list lasts.
      const RWGAlias* entry = nullptr;
      if (!listEnded && k <= kAliasEntries && list.entry[k].type != kAliasEnd) {
        entry = &list.entry[k];
      } else {
        // Once the end mark is met, later entries are no longer read, but the remaining prototype
        // elements are still counted.
        listEnded = true;
      }
      uint8_t type = element[0];
      if (type == kCross || type == kDash || type == kDotAbove) {
        ++expected;
        if (element[3] >= 3) ++important;
        continue;
      }
      // An element that is not a mark itself but may be matched by one raises only the upper
      // bound, and only when its matched xr really is a mark.
      bool acceptsCross = (element[31] >> 4) >= 4 || (element[33] & 0xCC) != 0;
      if (!acceptsCross || entry == nullptr || entry->type != kAliasMatched) continue;
      long xr = entry->xr;
      if (XrEnd(pp->xrdata, xr)) continue;
      uint8_t seen = pp->xrdata->xrd[xr].type;
      if (seen == kCross || seen == kDash || seen == kDotAbove) ++expected;
    }
  }
  if (expected == 0) return 0;
  if (pp->xrdata == nullptr || pp->xrdata->len < 1) return -std::min(2 * important, 6L);
  long present = 0;
  for (long k = 0; k < pp->xrdata->len; ++k) {
    uint8_t type = pp->xrdata->xrd[k].type;
    if (type == kCross || type == kDash || type == kDotAbove) ++present;
  }
  long missing = 0;
  // Each mark outside the bounds costs 2, up to 6 in total. With 1 important and 3 expected, no
  // marks give -2, one to three give 0, five give -4 and seven give -6.
  if (important > present) {
    missing = important - present;
  } else if (present > expected) {
    missing = present - expected;
  }
  return -std::min(2 * missing, 6L);
}

// Charges a letter whose box lies too far back over the previous letter's. The result is 0, -1 or
// -4, and 0 also when either box cannot be found.
long CalculateBoxes_Side_Result(uint8_t c, uint8_t previous, POST_PARAMS* pp) {
  if (InList(kBoxSkip, c) || (previous != kNoNeighbourChar && InList(kBoxSkip, previous))) return 0;
  _RECT own{};
  _RECT before{};
  int error = 0;
  if (!FindXrLetterBox(0, pp, &own, true, &error) || !FindXrLetterBox(-1, pp, &before, true, &error))
    return 0;
  long ownMiddle = Middle(own.left, own.right);
  long beforeWidth = before.right - before.left;
  // Without an overlap the letter is still examined if its middle lies more than about a quarter
  // of the previous width left of the previous middle. For a previous box from 100 to 140 that
  // means a middle below 110.
  if (xHardOverlapRect(&own, &before, 0) == 0 &&
      !(Middle(before.left, before.right) - (beforeWidth + 2) / 4 > ownMiddle))
    return 0;
  if (pp->graph != nullptr && pp->graph->type == kRWGList) {
    // The list needs its own end mark because TooManyStrongElems takes a terminated list, like
    // `prev_letters`. The charge is waived only if both letters have too many strong elements.
    uint16_t current[2] = {static_cast<uint16_t>(pp->letter), kPostNoLetter};
    if (TooManyStrongElems(pp, current) && TooManyStrongElems(pp, pp->prev_letters)) return 0;
  }
  long w = own.right - own.left;
  long h = own.bottom - own.top;
  if (w >= (2 * h + 1) / 3 && xHardOverlapRect(&own, &before, 1) != 0) return -4;
  // The full charge also applies when the middle has not passed two thirds of the previous box:
  // for 100 to 140, a middle of 127 or less. Beyond that, only letters at least about a third as
  // wide as high cost 1.
  if (before.left + (2 * beforeWidth + 1) / 3 >= ownMiddle) return -4;
  return w >= (h + 1) / 3 ? -1 : 0;
}

bool TooManyStrongElems(const POST_PARAMS* pp, const uint16_t* letters) {
  long first = 0;
  long last = 0;
  // A range that cannot be found counts as too many, which helps to waive the charge in
  // CalculateBoxes_Side_Result; an empty range does not.
  if (!FindIRangeOfCorrXRs(pp, letters, false, &first, &last)) return true;
  if (first > last) return false;
  int strong = 0;
  for (long k = first; k <= last && k < pp->xrdata->len; ++k)
    if (X_IsStrongElem(&pp->xrdata->xrd[k])) ++strong;
  return strong > kStrongLimit;
}

// Judges the shape of one mark, points `b` to `e`, and writes the directions it may stand for,
// likeliest first, as columns of kDiacrPresence. `marks` is the number of marks seen before it,
// and `codes` carries over between calls. Once `done` is set, later marks change nothing.
void AnalyseDiacriticsDirection(const int16_t* x, const int16_t* y, long b, long e, long h, long width,
                                long height, long marks, bool* done, uint8_t codes[kDiacriticsCodes]) {
  if (*done) return;
  auto finish = [&]() {
    // A second or later mark replaces the list with two dots alone, unless a shape has been
    // settled through `done`.
    if (marks > 0 && !*done) Put(codes, {1});
  };
  bool lowerFirst = y[b] >= y[e];
  long lower = lowerFirst ? b : e;
  long upper = lowerFirst ? e : b;
  // The sign tells which way the stroke leans from its lower to its upper end. With the lower end
  // at (10, 50) and the upper at (20, 30) the cosine is positive, so `a` is acute (4) and `g`
  // grave (5); leaning left swaps them. A large absolute value means a nearly level stroke.
  long c = cos_pointvect(x[lower], y[lower], x[upper], y[upper], 0, 0, 100, 0);
  uint8_t a = c >= 0 ? 4 : 5;
  uint8_t g = c >= 0 ? 5 : 4;
  // A mark is big when either side exceeds a quarter of `h`: with `h` 40, from 11 on. Small marks
  // are read as a dot first.
  bool big = h / 4 < width || h / 4 < height;
  if (e - b + 1 < 5) {
    // A big flat mark of fewer than five points adds no direction of its own.
    if (!(big && width > 2 * height)) {
      if (big) {
        Put(codes, {a, g, 0, 3, 1});
      } else {
        Put(codes, {0, a, g, 3, 1});
      }
    }
    return finish();
  }
  if (!big) {
    Put(codes, {0, a, g, 3, 1});
    return finish();
  }
  int16_t squareError = 0;
  int16_t lengthError = 0;
  long chord = 0;
  long s = ClosedSquare(x, y, b, e, &squareError);
  long l = LengthOfTraj(x, y, b, e, &chord, &lengthError);
  if (squareError == 2 || lengthError == 2) return finish();
  long k = std::labs(CurvFromSquare(x, y, b + 1, e));
  long f = iMostFarFromChord(x, y, b, e);
  long kf = CurvMeasure(x, y, b, e, f);
  long k1 = CurvMeasure(x, y, b, f, -1);
  long k2 = CurvMeasure(x, y, f, e, -1);
  // Four thirds of the length, rounded, so that `t > 2 * chord` asks for a trace over about one
  // and a half times its chord: length 60 and chord 30 give 80 against 60.
  long t = (4 * l + 1) / 3;
  long top = std::min(y[b], y[e]);
  long absC = std::labs(c);
  long absS = std::labs(s);
  auto ring = [&]() {
    // Only the first entry is written; the others keep what earlier marks left, or the end codes
    // set by the caller.
    codes[0] = 3;
    finish();
  };
  auto fallback = [&]() { Put(codes, {1, 3, a, g}); };
  // A strongly curved trace that encloses a large area for its length is settled as a ring, even
  // if another mark came before it.
  if (k >= 101 && t > 2 * chord && absS > 4 * l) {
    *done = true;
    return ring();
  }
  // A nearly straight stroke: level ones are tried as two dots first, sloping ones as acute or
  // grave.
  if (std::labs(kf) <= 1) {
    if (absC >= 91) {
      Put(codes, {1, a, g, 2});
    } else {
      Put(codes, {a, g, 0});
    }
    return finish();
  }
  // The farthest point from the chord lies above both ends, so the trace has a peak, which puts
  // the circumflex first in the next two cases.
  bool fAbove = y[f] < top;
  if (std::labs(k1) < 2 && std::labs(k2) < 2) {
    if (fAbove) {
      if (absC >= 91 && s >= 451) *done = true;
      // The second entry stays as it was.
      codes[0] = 2;
      codes[2] = 5 * chord < 2 * l ? 3 : 1;
      codes[3] = a;
      codes[4] = g;
      codes[5] = kDiacriticsEnd;
    } else if (5 * chord < 2 * l) {
      Put(codes, {3, 0, 1});
    } else if (absC > 80) {
      fallback();
    } else {
      Put(codes, {a, g, 0});
    }
  } else if (Sign(k1) == Sign(kf) && Sign(k2) == Sign(kf)) {
    if (5 * chord < 2 * l) return ring();
    if (fAbove) {
      Put(codes, {2, a, g, 0, static_cast<uint8_t>(absS > 2 * l && t > 2 * chord && k > 25 ? 3 : 1)});
    } else if (absC < 81) {
      Put(codes, {a, g, 0, 3});
    } else if (absS > 2 * l && t > 2 * chord && k >= 26) {
      Put(codes, {3, 1});
    } else {
      fallback();
    }
  } else {
    // The halves do not bend alike, so the tilde becomes possible. A peak more than a quarter of
    // `h` above both ends still favours the circumflex. The `h >= 1` tests keep a missing height
    // from satisfying these comparisons.
    long dy1 = y[b] - y[f];
    long dy2 = y[e] - y[f];
    if (h >= 1 && dy1 >= 1 && dy2 >= 1 && h < 4 * dy1 && 4 * dy2 > h) {
      Put(codes, {2, 1, 3, 6});
    } else if (h >= 1 && y[b] > y[e] && (h < 8 * dy1 || h < 8 * (y[f] - y[e]))) {
      Put(codes, {6, 1, 3});
    } else if (absS > 2 * l && t > 2 * chord && k >= 26) {
      Put(codes, {3, 1, 6});
    } else if (absS > 2 * l && t < 2 * chord) {
      Put(codes, {a, g, 1});
    } else {
      Put(codes, {1, 3, 6});
    }
  }
  finish();
}

// Checks whether the ink of the accent suits the accented letter. Returns false, with a penalty of
// 0, when the current letter is not a diacritics letter. Otherwise the directions preferred to the
// letter's own are tried with competing letters.
bool CheckDiacriticsDirections(POST_PARAMS* pp, const xrdata_type* xrdata, long* penalty) {
  *penalty = 0;
  if (pp->graph == nullptr || pp->letter < 0 || pp->letter >= pp->graph->size) return false;
  const RWS_type& node = pp->symbols[pp->letter];
  uint16_t letter = node.realsym;
  int index = DiacriticsLetterIndex(letter);
  if (index < 0) return false;
  uint8_t codes[kDiacriticsCodes];
  std::fill(codes, codes + kDiacriticsCodes, kDiacriticsEnd);
  long marks = 0;
  bool done = false;
  long h = pp->rc != nullptr ? static_cast<int16_t>(RCGetH(pp->rc, kRCPrevBase)) : 0;
  // The walk stays within the node's xrs and the word's end. A mark with unusable points is not
  // counted, so it does not turn the next one into a second dot.
  for (long k = node.xrd_beg; k < node.xrd_beg + node.xrd_len && !XrEnd(xrdata, k); ++k) {
    const xrd_el_type* xr = &xrdata->xrd[k];
    if (!InList(kAccentTypes, xr->type)) continue;
    long b = XrIBeg(xr);
    long e = XrIEnd(xr);
    if (!PointsUsable(pp, b, e)) continue;
    _RECT box = XrBox(xr);
    AnalyseDiacriticsDirection(pp->x, pp->y, b, e, h, box.right - box.left, box.bottom - box.top, marks,
                               &done, codes);
    ++marks;
  }
  const SPresence* row = kDiacrPresence[kIndexDiacriticsLetter[index]];
  uint16_t language = pp->rc != nullptr ? RCGetH(pp->rc, kRCLanguage) : 0;
  long most = 0;
  for (int n = 0; n < kDiacriticsCodes && codes[n] < kDirections; ++n) {
    int d = codes[n];
    // The codes are in order of preference, so the letter's own direction ends the search; if it
    // comes first, nothing is charged. A direction ahead of it is tried over the rows of all
    // families, not just this letter's.
    if (row[d].letter == letter) break;
    for (const auto& other : kDiacrPresence) {
      // Without `rc` the language is 0, so every row is skipped and the penalty stays 0.
      if ((other[d].languages & language) == 0) continue;
      int error = 0;
      most = std::max<long>(most, RetOneIfLettersCompeteForXRs(OSToRec(other[d].letter), 0, 0, &error, pp));
    }
  }
  *penalty += (most + 3) / 4;
  return true;
}
