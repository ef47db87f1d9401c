// The digits driver and the cutting of a number into digit-sized groups. Objects are walked in the
// block's order, which is the order they were added in (nothing is given back during a word); the only
// memory taken is the per-stroke flags and the letter-part array the caller receives.
#include "recognition/cursive-words/DigitsDriver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/RomBugs.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchK.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/DigitSearchV.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/NumberDecision.h"
#include "recognition/cursive-words/NumberHeights.h"
#include "recognition/cursive-words/SecondLooks.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace digits_driver_cpp {
namespace {

// Turns a block of stroke objects into a reading of a number. Digits is the entry: the searches
// file candidates into staff->lo, Conflicts and CleanUp weed them, and Kind, Reading, StrokeUse
// and Rejected then work on the final symbols in that same block. The block is the shared state of
// these steps. An object is dropped by overwriting its code, so it keeps its place and class, and
// a walk that wants valid objects must test Live. The order matters: StrokeUse adds the letter
// parts that Rejected and the final result count.
constexpr int32_t kOpenBracket = 10;
constexpr int32_t kCloseBracket = 11;
constexpr int32_t kDot = 14;
constexpr int32_t kColon = 15;
constexpr int32_t kSlash = 16;
constexpr int32_t kHashSymbol = 71;
constexpr int32_t kClosingBelow = 1611;  // a ")" of the S search
constexpr int32_t kSecondNine = 1399;
constexpr int32_t kUsedStrokeParam = 4;
constexpr int32_t kLetterPartParam = 5;
constexpr int32_t kLastLetterPartParam = 6;
constexpr long kMostDiscardedInARow = 100;
constexpr long kMostReadSymbols = 23;
constexpr long kMostRejectedSymbols = 4;
constexpr long kMostBracketedSymbols = 5;

// A discarded object still matches its class, so a class test alone does not show that it counts.
bool Live(const tag_LOWOBJ& obj) {
  return obj.code != kLowObjectDiscarded;
}
// The last two digits of a code name the symbol and the hundreds tell its forms apart: 1611 and
// 1311 give the same character. Zero means there is no character to read.
uint8_t Char(const tag_LOWOBJ& obj) {
  return DigitChar(obj.code % 100);
}
// Accepts the four hundreds that start at the candidate class. A discarded code is tested
// separately with Live.
bool IsSymbolCode(int32_t code) {
  return code >= kClassCandidate && code < kClassCandidate + 400;
}

// The chunk indices of an object's first and last drawn chunks.
struct SDriverSpan {
  long chunks;
  long firstChunk;
  long lastChunk;
  long stroke1;
  long stroke2;
};

// False also when the strokes are out of order or out of range, so after true both stroke numbers
// can index the stroke array. On false the span may be partly filled and must not be used.
bool Span(const tag_CHUNK_STAFF* staff, const tag_LOWOBJ& obj, SDriverSpan* span) {
  if (!LO_GetEndChunks(staff->lo, staff->chunks, staff->apx, staff->realInd, &obj, &span->firstChunk,
                       &span->lastChunk, &span->chunks))
    return false;
  span->stroke1 = staff->chunks[span->firstChunk].stroke;
  span->stroke2 = staff->chunks[span->lastChunk].stroke;
  return span->stroke1 >= 0 && span->stroke1 <= span->stroke2 && span->stroke2 < staff->nStrokes;
}

// Discarded objects are counted too, so a count of one does not prove that the object is live.
long CountClass(const LOBlock* lo, int32_t cls) {
  long n = 0;
  for (long k = 0; k < lo->count; ++k)
    if (lo->objects[k].cls == cls) ++n;
  return n;
}

// High byte first, and only the low 16 bits are kept: 300 is stored as 1, 44.
void PutBigEndian(uint8_t* at, int32_t value) {
  at[0] = static_cast<uint8_t>(value >> 8);
  at[1] = static_cast<uint8_t>(value);
}

// ----- 2 and 3. Conflicts between candidates and their clean-up -----

void Conflicts(tag_CHUNK_STAFF* staff) {
  // Each live candidate in turn is compared with the others. A candidate met earlier in the block
  // gets the first say, so of two with equal ranges the earlier one normally survives.
  LOBlock* lo = staff->lo;
  long discardedInARow = 0;
  for (long k = 0; k < lo->count; ++k) {
    tag_LOWOBJ& c = lo->objects[k];
    if (c.cls != kClassCandidate) continue;
    if (!Live(c)) {
      // Objects of other classes neither count towards this run nor break it. The 101st discarded
      // candidate in succession ends the whole pass.
      if (++discardedInARow > kMostDiscardedInARow) return;
      continue;
    }
    discardedInARow = 0;
    int32_t s = c.code % 100;
    if (s == 1 || s == 2 || s == 7 || s == kSlash || s == kSymbolOneSecond || (c.code - 1616) % 100 == 0) {
      // A candidate taken for part of letters loses only its own turn: it discards nothing here,
      // but another candidate's turn can still discard it.
      if (PartOfLetters(lo, &c, staff->chunks, staff->apx, staff->realInd, staff->strokes, staff->nStrokes,
                        s) != 0)
        continue;
    }
    for (long j = 0; j < lo->count && Live(c); ++j) {
      tag_LOWOBJ& o = lo->objects[j];
      if (j == k || o.cls != kClassCandidate || !Live(o)) continue;
      // Containment includes equal ends. The second form of 9 is exempt and also survives the
      // overlap test below, since its overlap equals its own full length.
      if (o.first >= c.first && o.last <= c.last && o.code != kSecondNine) {
        if (o.code != kClosingBelow) {
          o.code = kLowObjectDiscarded;
          continue;
        }
        // A contained 1611 is decided by its container: a 5 discards it, while a 9 or 4 whose
        // first element has dirOut of at most 13 is discarded itself. With any other container
        // both stay.
        uint8_t decider = Char(c);
        if (decider == '5') {
          o.code = kLowObjectDiscarded;
          continue;
        }
        if ((decider == '9' || decider == '4') && staff->apx[c.first].dirOut <= 13) {
          c.code = kLowObjectDiscarded;
          break;
        }
      }
      // Only a true partial overlap goes on. Ranges sharing a single element give 0 and are left
      // alone. When c lies inside o the overlap is c's full length, so the pair waits for o's
      // turn.
      int32_t overlap = std::min(o.last, c.last) - std::max(o.first, c.first);
      if (overlap < 1 || overlap >= c.last - c.first || overlap >= o.last - o.first) continue;
      // For c = 10..20 and o = 15..30 the overlap is 5. Different symbols discard each other; if
      // both are the same symbol the shorter c goes. At equal length c goes as well.
      if (o.code % 100 != c.code % 100) {
        o.code = kLowObjectDiscarded;
        c.code = kLowObjectDiscarded;
      } else if (o.last - o.first < c.last - c.first) {
        o.code = kLowObjectDiscarded;
      } else {
        c.code = kLowObjectDiscarded;
      }
    }
  }
}

void CleanUp(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  for (long k = 0; k < lo->count; ++k) {
    tag_LOWOBJ& c = lo->objects[k];
    if (c.cls != kClassCandidate || !Live(c)) continue;
    // A one-chunk dot must not be wider than one and a half times its height: at height 4, width 6
    // stays (12 > 12 fails) and width 7 is discarded.
    if (c.code % 100 == kDot && LO_HowManyChunks(lo, &c) == 1 &&
        2 * (c.right - c.left) > 3 * (c.bottom - c.top)) {
      c.code = kLowObjectDiscarded;
      continue;
    }
    SDriverSpan span{};
    if (c.code == 1603 && Span(staff, c, &span) && staff->chunks[span.firstChunk].cls == kClassComplex &&
        staff->apx[c.first].dir >= 3 && staff->apx[c.first].dir <= 10)
      c.code = kLowObjectDiscarded;
  }
}

// ----- 5. The kind of the number -----

int BracketedNumber(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  const tag_LOWOBJ* symbols[kMostBracketedSymbols];
  long n = 0;
  long spanned = 0;
  long opening = 0;
  long closing = 0;
  // Without this flag the bracket counts stay zero, and the limit of one bracket of each kind
  // below never applies.
  bool counting = RomBugFixed();
  for (long k = 0; k < lo->count; ++k) {
    const tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassFinalSymbols || !Live(obj)) continue;
    int32_t s = obj.code % 100;
    uint8_t c = Char(obj);
    // A sixth live symbol, or anything other than a digit or a bracket, rules the form out at
    // once. The test comes before the store, which keeps the array within its five places.
    if (n == kMostBracketedSymbols || !((c >= '0' && c <= '9') || s == kOpenBracket || s == kCloseBracket))
      return 0;
    if (counting && s == kOpenBracket) ++opening;
    if (counting && s == kCloseBracket) ++closing;
    SDriverSpan span{};
    if (Span(staff, obj, &span)) spanned += span.stroke2 - span.stroke1 + 1;
    symbols[n++] = &obj;
  }
  // Three symbols are the least: two brackets with something between. Up to four strokes may lie
  // outside the symbols; a stroke shared by two symbols is counted twice.
  if (n < 3 || spanned + 4 < staff->nStrokes || opening >= 2 || closing >= 2) return 0;
  const tag_LOWOBJ& first = *symbols[0];
  const tag_LOWOBJ& last = *symbols[n - 1];
  if (first.code % 100 != kOpenBracket || last.code % 100 != kCloseBracket) return 0;
  int32_t w = (first.right - first.left) + (last.right - last.left);
  if (w <= 0) return 0;
  // Integer division, so the whole may be from 2 to just under 6 times as wide as the two brackets
  // together. With brackets 10 wide each, a total of 119 gives 5 and passes, 120 gives 6 and
  // fails.
  int32_t ratio = (last.right - first.left) / w;
  return ratio >= 2 && ratio <= 5 ? 1 : 0;
}

int Kind(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  long letterParts = CountClass(lo, kClassLetterParts);
  long finals = CountClass(lo, kClassFinalSymbols);
  tag_LOWOBJ* only = nullptr;
  for (long k = 0; k < lo->count && only == nullptr; ++k)
    if (lo->objects[k].cls == kClassFinalSymbols) only = &lo->objects[k];
  // In this mode a lone symbol is judged directly. Otherwise each live digit with a symbol number
  // up to 9 must pass UsualWay or is discarded, and SearchNumber runs only if at least one passed.
  // Other symbols are left as they are.
  if (staff->usualOnly != 0) {
    if (letterParts == 0 && finals == 1) return UsualWay(staff, only);
    bool passed = false;
    for (long k = 0; k < lo->count; ++k) {
      tag_LOWOBJ& obj = lo->objects[k];
      if (obj.cls != kClassFinalSymbols || !Live(obj) || obj.code % 100 > 9) continue;
      if (UsualWay(staff, &obj) != 0) {
        passed = true;
      } else {
        obj.code = kLowObjectDiscarded;
      }
    }
    return passed ? SearchNumber(staff) : 0;
  }
  if (BracketedNumber(staff) != 0) return 1;
  // The lone symbol must be live and take up every drawn chunk. Only then can it be a number by
  // itself, with kind 1 for a hash or kind 4 by UsualWay; otherwise SearchNumber decides.
  if (letterParts == 0 && finals == 1 && Live(*only) && LO_HowManyChunks(lo, only) == staff->nReal) {
    if (only->code % 100 == kHashSymbol) return 1;
    if (UsualWay(staff, only) != 0) return 4;
  }
  return SearchNumber(staff);
}

// ----- 6 and 7. The reading -----

long Reading(tag_CHUNK_STAFF* staff, int kind, tagNumBox* boxes) {
  LOBlock* lo = staff->lo;
  long n = 0;
  // Records follow block order, and the limit of 23 leaves room for the empty record that Digits
  // writes after them.
  for (long k = 0; k < lo->count && n < kMostReadSymbols; ++k) {
    const tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassFinalSymbols || !Live(obj) || !IsSymbolCode(obj.code)) continue;
    uint8_t ch = Char(obj);
    if (ch == 0) continue;
    tagNumBox& b = boxes[n++];
    b = tagNumBox{};
    b.ch = ch;
    b.box = tag_BOX{obj.left, obj.top, obj.right, obj.bottom};
    PutBigEndian(b.firstPt, obj.firstPt);
    PutBigEndian(b.lastPt, obj.lastPt);
    // The height is stored only for a slash and for these two forms of 1; in other records it
    // stays zero.
    if (ch == '/' || (ch == '1' && (obj.param == 111 || obj.param == 26)))
      PutBigEndian(b.h, obj.bottom - obj.top);
    SDriverSpan span{};
    // Bit 4 of the kind allows a second reading. An 8 drawn in one stroke also gets '&' when its
    // first chunk goes up and either runs leftward or is more than a third of the symbol's height.
    if ((kind & 4) != 0 && ch == '8' && Span(staff, obj, &span) && span.stroke1 == span.stroke2) {
      const tag_CHUNK& c = staff->chunks[span.firstChunk];
      if (c.type == kChunkUp && (c.xBeg > c.xEnd || obj.bottom - obj.top < 3 * c.height)) {
        b.alt = '&';
        staff->ampersand = 1;
      }
    }
  }
  return kind == 0 ? n : InsertSearchSymbols(staff, boxes, n);
}

// ----- 8. The strokes the symbols use and the letter parts -----

bool StrokeUse(tag_CHUNK_STAFF* staff, int kind) {
  // Marks each stroke that a symbol touches, then files used strokes one by one and joins
  // neighbouring unused strokes into letter parts. False means only that memory ran out.
  LOBlock* lo = staff->lo;
  long nStrokes = staff->nStrokes;
  if (nStrokes <= 0) return true;
  auto* used = static_cast<uint8_t*>(HWRMemoryAlloc(static_cast<unsigned long>(nStrokes)));
  if (used == nullptr) return false;
  std::memset(used, 0, static_cast<size_t>(nStrokes));
  for (long k = 0; k < lo->count; ++k) {
    const tag_LOWOBJ& obj = lo->objects[k];
    // Objects of the eight-arcs class count only for a nonzero kind, the same condition under
    // which Reading inserts them as symbols.
    if (!Live(obj) || !(obj.cls == kClassFinalSymbols || (kind != 0 && obj.cls == kClassEightArcs))) continue;
    SDriverSpan span{};
    if (!Span(staff, obj, &span)) continue;
    for (long c = span.firstChunk; c <= span.lastChunk; ++c)
      if (staff->chunks[c].type != kChunkPenUp) used[staff->chunks[c].stroke] = 1;
  }
  auto firstElement = [&](long s) { return staff->chunks[staff->strokes[s].firstChunk].first; };
  auto lastElement = [&](long s) { return staff->chunks[staff->strokes[s].lastChunk].last; };
  long lastRunStart = -1;
  // Walking backwards, the first unused stroke whose predecessor is used, or stroke 0, starts the
  // last run. With flags 1 0 0 1 0 that is stroke 4.
  for (long s = nStrokes - 1; s >= 0 && lastRunStart < 0; --s)
    if (used[s] == 0 && (s == 0 || used[s - 1] != 0)) lastRunStart = s;
  int32_t running = 0;
  for (long s = 0; s < nStrokes;) {
    if (used[s] != 0) {
      LO_Add(lo, staff->apx, kClassUsedStrokes, firstElement(s), lastElement(s), static_cast<int32_t>(s),
             kUsedStrokeParam);
      ++s;
      continue;
    }
    long end = s;
    while (end + 1 < nStrokes && used[end + 1] == 0)
      ++end;
    // With flags 1 0 0 1 0 strokes 1 and 2 become part 0 and stroke 4 becomes part 1, which alone
    // carries the last-part mark.
    LO_Add(lo, staff->apx, kClassLetterParts, firstElement(s), lastElement(end), running++,
           s == lastRunStart ? kLastLetterPartParam : kLetterPartParam);
    s = end + 1;
  }
  HWRMemoryFree(used);
  return true;
}

// ----- 10. Sequences that are more likely letters -----

bool Rejected(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  const tag_LOWOBJ* s[kMostRejectedSymbols];
  long n = 0;
  for (long k = 0; k < lo->count; ++k) {
    const tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassFinalSymbols || !Live(obj) || !IsSymbolCode(obj.code)) continue;
    // A longer sequence is never rejected here. This exit also keeps both the pointer array and
    // the text, with its closing zero, in bounds.
    if (n == kMostRejectedSymbols) return false;
    s[n++] = &obj;
  }
  long letterParts = CountClass(lo, kClassLetterParts);
  // Two dots whose first chunks follow each other.
  for (long k = 1; k < n; ++k) {
    SDriverSpan a{}, b{};
    if (Char(*s[k - 1]) == '.' && Char(*s[k]) == '.' && Span(staff, *s[k - 1], &a) &&
        Span(staff, *s[k], &b) && staff->chunks[b.firstChunk].ord == staff->chunks[a.firstChunk].ord + 1)
      return true;
  }
  char text[kMostRejectedSymbols + 1] = {};
  for (long k = 0; k < n; ++k)
    text[k] = static_cast<char>(Char(*s[k]));
  auto fiveInOneStroke = [&]() {
    for (long k = 0; k < n; ++k) {
      SDriverSpan span{};
      if (text[k] == '5' && Span(staff, *s[k], &span) && span.stroke1 == span.stroke2) return true;
    }
    return false;
  };
  auto is = [&](const char* sequence) { return std::strcmp(text, sequence) == 0; };
  if (is("15")) return letterParts == 0 && fiveInOneStroke();
  if (is(".7") || is("7-") || is("7.") || is("7--") || is("7-.") || is("7.-")) return true;
  if (is("91/") || is("9//")) return letterParts == 0;
  if (is("9/1")) {
    // The 1 counts as too tall for this sequence when it exceeds two thirds of the slash: with a
    // slash of 30, a height of 21 rejects (63 > 60) and 20 does not.
    int32_t h1 = s[1]->bottom - s[1]->top;
    int32_t h2 = s[2]->bottom - s[2]->top;
    return letterParts == 0 && 3 * h2 > 2 * h1;
  }
  if (is("995")) return letterParts == 1 && fiveInOneStroke();
  if (is("900")) return letterParts >= 1;
  if (is("9009") || is("9004")) return letterParts == 0;
  return false;
}

}  // namespace
}  // namespace digits_driver_cpp

using namespace digits_driver_cpp;

// Places live eight-arcs symbols among n records by their left edges and returns the new count.
// The records are expected from left to right, and the array must hold 23.
long InsertSearchSymbols(const tag_CHUNK_STAFF* staff, tagNumBox* boxes, long n) {
  const LOBlock* lo = staff->lo;
  for (long k = 0; k < lo->count && n < kMostReadSymbols; ++k) {
    const tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassEightArcs || !Live(obj)) continue;
    uint8_t ch = Char(obj);
    if (ch == 0) continue;
    long at = -1;
    if (n == 0 || obj.left < boxes[0].box.left) {
      at = 0;
    } else if (obj.left > boxes[n - 1].box.left) {
      at = n;
    } else {
      // Both comparisons are strict, so a symbol whose left edge equals that of a neighbouring
      // record finds no gap and is dropped.
      for (long j = 0; j + 1 < n && at < 0; ++j)
        if (boxes[j].box.left < obj.left && obj.left < boxes[j + 1].box.left) at = j + 1;
    }
    if (at < 0) continue;
    // The tail must move before the record is overwritten. As n is below 23 here, the last index
    // written is at most 22.
    std::memmove(&boxes[at + 1], &boxes[at], static_cast<size_t>(n - at) * sizeof(tagNumBox));
    ++n;
    // The record is made whole: its own trace points (the first and last of the chunks it was made
    // from), so that no symbol claims another's points, and nothing else.
    tagNumBox& b = boxes[at];
    b = tagNumBox{};
    b.ch = ch;
    b.box = tag_BOX{obj.left, obj.top, obj.right, obj.bottom};
    SDriverSpan span{};
    if (Span(staff, obj, &span)) {
      PutBigEndian(b.firstPt, staff->apx[staff->chunks[span.firstChunk].first].ind);
      PutBigEndian(b.lastPt, staff->apx[staff->chunks[span.lastChunk].last].ind);
    } else {
      PutBigEndian(b.firstPt, obj.firstPt);
      PutBigEndian(b.lastPt, obj.lastPt);
    }
  }
  return n;
}

// Walks the drawn chunks in order and gathers up to three stroke runs per group, which it files as
// pieces. Returns the number filed, or 0 when the needed arrays are absent.
long CutNumberInDigits(tag_CHUNK_STAFF* staff) {
  if (staff == nullptr || staff->lo == nullptr || staff->chunks == nullptr || staff->realInd == nullptr)
    return 0;
  const tag_CHUNK* chunks = staff->chunks;
  long groups = 0;
  long ord = 0;
  while (ord < staff->nReal) {
    long firstChunk = staff->realInd[ord];
    long lastChunk = firstChunk;
    long strokesIn = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    long firstStroke = -1;
    long secondStroke = -1;
    while (ord < staff->nReal && strokesIn < 3) {
      long c = staff->realInd[ord];
      long stroke = chunks[c].stroke;
      const tag_STK& r = staff->strokes[stroke];
      // The candidate runs from this chunk to the end of its stroke.
      long end = c;
      long count = 1;
      while (chunks[end].next >= 0 && chunks[chunks[end].next].type != kChunkPenUp) {
        end = chunks[end].next;
        ++count;
      }
      // The first run joins unconditionally, so each round of the outer loop moves ord forward and
      // the walk ends.
      bool joins = strokesIn == 0;
      if (!joins) {
        const tag_CHUNK& p = chunks[lastChunk];
        int32_t w = r.width;
        int32_t h = r.height;
        const tag_CHUNK& rc = chunks[c];
        int32_t half = staff->numHeight / 2;
        // The stroke must begin left of the group's right edge by more than two fifths of its own
        // width: with width 50 and the edge at 100, its left must be below 80.
        joins = right - r.left > 2 * w / 5;
        // A flat single chunk joins when its left end is near the start of the group's last chunk,
        // within half the stroke's diagonal. For 40 by 30 the squared limit is 2500 / 4 = 625, a
        // distance of 25. The 64-bit sums keep the squares from overflowing.
        if (!joins && count == 1 && h < w) {
          int32_t lx = rc.xBeg <= rc.xEnd ? rc.xBeg : rc.xEnd;
          int32_t ly = rc.xBeg <= rc.xEnd ? rc.yBeg : rc.yEnd;
          int64_t dx = int64_t{lx} - p.xBeg;
          int64_t dy = int64_t{ly} - p.yBeg;
          int64_t diagonal = int64_t{h} * h + int64_t{w} * w;
          joins = dx * dx + dy * dy < diagonal / 4;
        }
        // A tall narrow chunk joins when it reaches clearly below the group's last chunk and its
        // middle lies within a third of its height from that chunk's end.
        if (!joins && count == 1 && 2 * w < h && h > half && rc.bottom - p.bottom > h / 4 &&
            std::abs((rc.left + rc.right) / 2 - p.xEnd) < h / 3) {
          if (strokesIn == 1) {
            joins = true;
          } else {
            const tag_STK& first = staff->strokes[firstStroke];
            const tag_STK& second = staff->strokes[secondStroke];
            // As a third stroke it is refused only when all three hold: the first stroke ends at
            // about the same level, lower than the second, and wholly left of this chunk's end. It
            // then starts a group of its own.
            joins = std::abs(first.bottom - rc.bottom) >= staff->numHeight / 3 ||
                    first.bottom <= second.bottom || first.right >= rc.xEnd;
          }
        }
        if (!joins && count == 2 && 2 * w < h && h > half && r.bottom - p.bottom > h / 4 &&
            std::abs((r.left + r.right) / 2 - p.xEnd) < h / 3)
          joins = true;
        if (!joins && strokesIn == 1) {
          const tag_STK& first = staff->strokes[firstStroke];
          const tag_CHUNK& f = chunks[first.firstChunk];
          int64_t dx = int64_t{f.xBeg} - rc.xBeg;
          int64_t dy = int64_t{f.yBeg} - rc.yBeg;
          int64_t diagonal = int64_t{first.height} * first.height + int64_t{first.width} * first.width;
          // The group's only stroke is a short upright one near the top of the band, and the new
          // stroke starts beside it, within half that short stroke's diagonal.
          joins = first.firstChunk == first.lastChunk && f.subCls == kClassStraight + 1 &&
                  first.height < staff->numHeight / 2 &&
                  std::abs(first.top - staff->numTop) < staff->numHeight / 4 && first.height > first.width &&
                  std::abs(first.right - rc.xBeg) < first.width && dx * dx + dy * dy < diagonal / 4;
        }
      }
      if (!joins) break;
      if (strokesIn == 0) firstStroke = stroke;
      if (strokesIn == 1) secondStroke = stroke;
      right = strokesIn == 0 ? r.right : std::max(right, r.right);
      bottom = strokesIn == 0 ? r.bottom : std::max(bottom, r.bottom);
      ++strokesIn;
      lastChunk = end;
      // The next run starts after the last chunk taken, so no drawn chunk falls into two groups.
      ord = chunks[end].ord + 1;
    }
    if (LO_Add(staff->lo, staff->apx, kClassPieces, chunks[firstChunk].first, chunks[lastChunk].last, 0,
               -1) >= 0)
      ++groups;
  }
  return groups;
}

// The caller owns the array returned in pieces, which may be set even when the result is
// kNoNumber. Boxes may be null; otherwise it needs 24 records, 23 symbols and the empty one that
// ends them.
int Digits(tag_CHUNK_STAFF* staff, tag_BOX box, long strokeHeight, tagNumBox* boxes, int32_t** pieces,
           long* nPieces) {
  *pieces = nullptr;
  *nPieces = 0;
  if (staff == nullptr || staff->lo == nullptr || staff->chunks == nullptr || staff->realInd == nullptr ||
      staff->nReal <= 0)
    return kNoNumber;
  // 1. The band, the chunks' classes (ChunkConstruct filed them already: never twice), the loops and
  // every search in its order.
  DefHeightsForNumber(staff);
  bool filed = false;
  // One drawn chunk with an object index is enough to show that the classes are in the block
  // already.
  for (long k = 0; k < staff->nChunks && !filed; ++k)
    filed = staff->chunks[k].type != kChunkPenUp && staff->chunks[k].lo >= 0;
  if (!filed) ChunkPutClassesToLO(staff->lo, staff->apx, staff->chunks, staff->nChunks);
  GetCircles(staff);
  SearchDigit_L(staff);
  SearchDigit_K(staff);
  New_SearchDigit_V(staff, box, static_cast<int32_t>(strokeHeight));
  SearchDigit_S(staff);
  FindPound(staff);
  Check_4(staff);
  // 2 to 4.
  Conflicts(staff);
  CleanUp(staff);
  CutNumberInDigits(staff);
  DigitsSecondLooks(staff->lo, staff->chunks, staff->realInd, staff->strokes, staff->nStrokes, staff->apx,
                    staff->variants, box);
  // 5 to 7.
  int kind = Kind(staff);
  long n = boxes != nullptr ? Reading(staff, kind, boxes) : 0;
  if (boxes != nullptr) boxes[n] = tagNumBox{};
  // 8 to 12.
  if (!StrokeUse(staff, kind)) return kNoNumber;
  // Rejected counts letter parts, so it has to follow StrokeUse. Its verdict is held back until
  // the letter parts have been handed over.
  bool rejected = kind == 0 || Rejected(staff);
  LOBlock* lo = staff->lo;
  long parts = CountClass(lo, kClassLetterParts);
  if (parts > 0) {
    auto* out =
        static_cast<int32_t*>(HWRMemoryAlloc(static_cast<unsigned long>(2 * parts) * sizeof(int32_t)));
    if (out == nullptr) return kNoNumber;
    long m = 0;
    for (long k = 0; k < lo->count; ++k) {
      const tag_LOWOBJ& obj = lo->objects[k];
      if (obj.cls != kClassLetterParts) continue;
      // Each part takes two places, its first and last trace point; part 1 is at 2 and 3. The
      // block does not change after the count, so the array is filled exactly.
      out[2 * m] = obj.firstPt;
      out[2 * m + 1] = obj.lastPt;
      ++m;
    }
    *pieces = out;
    *nPieces = parts;
  }
  if (rejected) return kNoNumber;
  // A live colon among the final symbols denies the number, though the records and letter parts
  // are already filled in.
  for (long k = 0; k < lo->count; ++k)
    if (lo->objects[k].cls == kClassFinalSymbols && Live(lo->objects[k]) &&
        IsSymbolCode(lo->objects[k].code) && lo->objects[k].code % 100 == kColon)
      return kNoNumber;
  return parts > 0 ? kNumberWithLetters : kPureNumber;
}
