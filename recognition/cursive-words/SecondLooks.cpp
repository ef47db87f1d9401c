// The second looks over the digit answers. The list holds at most 30 answers and every chunk and stroke
// index is taken from the answers' own elements, which the chunk construction made; the two stroke
// tables are the only memory taken, each for its one step.
#include "recognition/cursive-words/SecondLooks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/DigitSearchS.h"
#include "recognition/cursive-words/NumberCorrections.h"
#include "recognition/cursive-words/NumberDecision.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace second_looks_cpp {
namespace {

// The last two decimal digits of a code are the symbol the steps below compare, so 1301 reads as 1
// and 1319 as 19. 1381 reads as 81, so it passes IsOne but not a test for symbol 1.
constexpr int32_t kOne = 1301;
constexpr int32_t kOneSecond = 1381;
constexpr int32_t kComma = 1319;
constexpr int32_t kSlash = 1316;
constexpr int32_t kOpening = 1310;
constexpr int32_t kClosing = 1311;
constexpr int32_t kLeftGuillemet = 1325;
constexpr int32_t kRightGuillemet = 1326;
constexpr int32_t kLetterB = 1330;
constexpr int32_t kLetterD = 1331;
constexpr int32_t kPlaceholder = 65535;
constexpr int32_t kAllStyles = 255;
// Size of the stroke marks that SevenAsClosing keeps on the stack; with more strokes that step
// does nothing.
constexpr long kMostSevenStrokes = 40;
constexpr long kMostEights = 5;

// The inputs shared by the steps. It holds pointers alone and frees nothing; lo is the one part
// that is written to, through its objects and LO_Add.
struct SLooks {
  LOBlock* lo;
  const tag_CHUNK* chunks;
  const int32_t* realInd;
  const tag_STK* strokes;
  long nStrokes;
  const tag_wapx_type* apx;
};

// One answer of the list with the chunks and strokes it spans.
struct SEntry {
  // Points into lo's objects, so a new code set here is seen by whoever holds the same object, and
  // copies of an entry share it.
  tag_LOWOBJ* obj;
  long chunks;      // distinct chunks
  long firstChunk;  // chunk indices
  long lastChunk;
  long stroke1;
  long stroke2;
};

// Deletion overwrites the code, after which Symbol no longer means anything; steps that delete and
// go on without Compact test this first.
bool Live(const SEntry& e) {
  return e.obj->code != kLowObjectDiscarded;
}
int32_t Symbol(const SEntry& e) {
  return e.obj->code % 100;
}
// y grows downwards, so bottom minus top is positive.
int32_t Height(const SEntry& e) {
  return e.obj->bottom - e.obj->top;
}
// The digit 0-9 a symbol code reads as, or -1.
int DigitOf(int32_t symbol) {
  uint8_t c = DigitChar(symbol);
  return c >= '0' && c <= '9' ? c - '0' : -1;
}
bool IsDigit(const SEntry& e) {
  return DigitOf(Symbol(e)) >= 0;
}
// Marks the object and leaves its box and point range as they were, so later lines may still read
// them. The entry stays in the list until Compact runs.
void Delete(SEntry& e) {
  e.obj->code = kLowObjectDiscarded;
}

// Fills an entry and is the guard for the unchecked stroke loops further on: it accepts an answer
// just when 0 <= stroke1 <= stroke2 < nStrokes. After false the entry may be half filled and must
// not be used.
bool Describe(const SLooks& s, tag_LOWOBJ* obj, SEntry* e) {
  e->obj = obj;
  if (!LO_GetEndChunks(s.lo, s.chunks, s.apx, s.realInd, obj, &e->firstChunk, &e->lastChunk, &e->chunks))
    return false;
  e->stroke1 = s.chunks[e->firstChunk].stroke;
  e->stroke2 = s.chunks[e->lastChunk].stroke;
  return e->stroke1 >= 0 && e->stroke2 >= e->stroke1 && e->stroke2 < s.nStrokes;
}

// Drops the deleted answers, keeping the order of the others.
long Compact(SEntry* list, long n) {
  // m never passes k, so packing in place overwrites no entry that is still to be read.
  long m = 0;
  for (long k = 0; k < n; ++k)
    if (Live(list[k])) list[m++] = list[k];
  return m;
}

const tag_CHUNK& FirstChunk(const SLooks& s, const SEntry& e) {
  return s.chunks[e.firstChunk];
}

int32_t Direction(const tag_wapx_type& a, const tag_wapx_type& b) {
  return GetDirection(a.x, a.y, b.x, b.y);
}

// Squared distance in 64 bits, so that neither the differences nor their squares overflow 32 bits.
int64_t Distance2(const tag_wapx_type& a, const tag_wapx_type& b) {
  int64_t dx = int64_t{a.x} - b.x;
  int64_t dy = int64_t{a.y} - b.y;
  return dx * dx + dy * dy;
}

// The number of chunks of a stroke, pen-up moves inside it not counted (a stroke holds none).
long StrokeChunks(const tag_STK& stroke) {
  return stroke.lastChunk - stroke.firstChunk + 1;
}

// ----- 2. Low ones become commas -----

bool IsOne(const SEntry& e) {
  return e.obj->code == kOne || e.obj->code == kOneSecond;
}

// Compares boxes with the neighbours in the list, so the list must already be in point order. The
// loop stops before the last answer, which has no right neighbour and gets its own test
// afterwards.
void LowOnes(const SLooks& s, SEntry* list, long n) {
  for (long k = 0; k + 1 < n; ++k) {
    SEntry& a = list[k];
    if (!IsOne(a)) continue;
    const tag_LOWOBJ& next = *list[k + 1].obj;
    int32_t h = Height(a);
    if (k > 0) {
      const tag_LOWOBJ& prev = *list[k - 1].obj;
      // The one must start more than two fifths down its neighbour: beside a digit from y 100 to
      // 200 its top must be below 140.
      bool belowPrev = 5 * (a.obj->top - prev.top) > 2 * (prev.bottom - prev.top);
      bool belowNext = 5 * (a.obj->top - next.top) > 2 * (next.bottom - next.top);
      if (belowPrev && belowNext && a.obj->bottom > prev.bottom && a.obj->bottom > next.bottom) {
        a.obj->code = kComma;
        continue;
      }
    }
    // With one neighbour alone the one must be under half its height and hang below its bottom by
    // more than a third of its own height. For a height of 30 beside a digit of 100, that is more
    // than 10.
    if (2 * h < next.bottom - next.top && h < 3 * (a.obj->bottom - next.bottom)) a.obj->code = kComma;
  }
  if (n < 2) return;
  SEntry& last = list[n - 1];
  const SEntry& digit = list[n - 2];
  // A last one becomes a comma only if it is a single chunk of the final stroke and follows a
  // digit; the test below also wants it to start under the digit's middle, end lower and be
  // shorter.
  if (last.obj->code != kOne || last.chunks != 1 || last.stroke1 != s.nStrokes - 1 || !IsDigit(digit)) return;
  const tag_LOWOBJ& d = *digit.obj;
  if (last.obj->top <= (d.top + d.bottom) / 2 || last.obj->bottom <= d.bottom ||
      Height(last) >= Height(digit))
    return;
  // The digit must own a chunk of the stroke just before the comma's; pen-up chunks do not count.
  bool before = false;
  for (long c = digit.firstChunk; c <= digit.lastChunk && !before; ++c)
    before = s.chunks[c].type != kChunkPenUp && s.chunks[c].stroke == s.nStrokes - 2;
  if (before) last.obj->code = kComma;
}

// ----- 3. Slanted ones become slashes -----

void SlantedOnes(const SLooks& s, SEntry* list, long n) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (a.obj->code != kOne || a.chunks != 1) continue;
    const tag_CHUNK& c = FirstChunk(s, a);
    if (c.subCls != kClassStraight + 1 || c.dir < 7 || c.dir > 11) continue;
    // Reference height: first the tallest other answer whose symbol is not among the listed ones.
    // The two fallbacks run only while m is negative and end at the first height they find, from
    // another answer and then from another stroke.
    int32_t m = -1;
    for (long j = 0; j < n; ++j) {
      int32_t symbol = Symbol(list[j]);
      if (j == k || symbol == 1 || symbol == 21 || symbol == 16 || symbol == 17 || symbol == 10 ||
          symbol == 11)
        continue;
      m = std::max(m, Height(list[j]));
    }
    for (long j = 0; m < 0 && j < n; ++j)
      if (j != k) m = std::max(m, Height(list[j]));
    for (long t = 0; m < 0 && t < s.nStrokes; ++t)
      if (t != c.stroke) m = std::max(m, s.strokes[t].height);
    // There is nothing to compare with, neither another answer nor another stroke, so the
    // direction alone decides.
    if (m < 0) {
      if (c.dir < 11) a.obj->code = kSlash;
      return;
    }
    // The needed height grows with dir. For m = 120, dir 7 needs more than 90, dir 8 needs 120,
    // dir 9 needs 150, dir 10 needs 160 and dir 11 needs 180.
    int32_t hc = c.height;
    bool slash = false;
    switch (c.dir) {
      case 7:
        slash = 4 * hc > 3 * m;
        break;
      case 8:
        slash = hc >= m;
        break;
      case 9:
        slash = 4 * (hc - m) >= m;
        break;
      case 10:
        slash = 3 * (hc - m) >= m;
        break;
      default:
        slash = 2 * (hc - m) >= m;
        break;
    }
    if (slash) a.obj->code = kSlash;
  }
}

// ----- 4. Commas that are dots -----

void CommasToDots(SEntry* list, long n) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (Symbol(a) != 19) continue;
    int32_t h = Height(a);
    if (k == 0) {
      // Subtracting 5 turns 1319 into 1314 and keeps the hundreds of the code.
      if (n > 1 && IsDigit(list[1]) && 10 * h < 3 * Height(list[1])) a.obj->code -= 5;
      continue;
    }
    int32_t smaller = -1;
    for (long j : {k - 1, k + 1}) {
      if (j >= n || !IsDigit(list[j])) continue;
      smaller = smaller < 0 ? Height(list[j]) : std::min(smaller, Height(list[j]));
    }
    // The smaller digit neighbour sets the limit of 30 percent: between digits of height 100 and
    // 80 the comma must be lower than 24.
    if (smaller >= 0 && 10 * h < 3 * smaller) a.obj->code -= 5;
  }
}

// ----- 5. Brackets from ones -----

bool StraightEnough(const SLooks& s, const SEntry& e) {
  const tag_CHUNK& c = FirstChunk(s, e);
  // The product is taken in 64 bits because 25 times arc2 may not fit in 32. Answers of several
  // chunks are never straight enough.
  return e.chunks == 1 && int64_t{c.chord2} > 25 * int64_t{c.arc2};
}

void BracketsFromOnes(const SLooks& s, SEntry* list, long n) {
  // pending means an opening bracket still waits for its closing one; remembered is the latest
  // symbol 81 seen since. Symbols 81, 5, 11 turn the first into 1310, while 10, 5, 11 changes
  // nothing.
  bool pending = false;
  long remembered = -1;
  for (long k = 0; k < n; ++k) {
    int32_t symbol = Symbol(list[k]);
    if (symbol == 10) {
      pending = true;
      remembered = -1;
    } else if (symbol == 81) {
      remembered = k;
    } else if (symbol == 11) {
      if (pending) {
        pending = false;
        // A closing bracket directly followed by an opening one does not turn the remembered
        // answer into a bracket.
        remembered = -1;
      } else if (remembered >= 0 && !(k + 1 < n && Symbol(list[k + 1]) == 10)) {
        list[remembered].obj->code = kOpening;
        remembered = -1;
      }
    }
  }
  // Any opening bracket, including one just made, may explain the closing ones, so they are turned
  // back into ones only when the list has none.
  for (long k = 0; k < n; ++k)
    if (Symbol(list[k]) == 10) return;
  if (n < 2) return;
  SEntry& first = list[0];
  const SEntry& second = list[1];
  // For a second answer of height 100 the bracket becomes a one if it rises less than 25 above it
  // and is lower than 130.
  if (Symbol(first) == 11 && StraightEnough(s, first) &&
      4 * (second.obj->top - first.obj->top) < Height(second) && 10 * Height(first) < 13 * Height(second))
    first.obj->code = kOne;
  bool passFourth = Symbol(list[0]) == 1 || Symbol(list[0]) == 16;
  for (long k = 1; k + 1 < n; ++k) {
    SEntry& a = list[k];
    if (Symbol(a) != 11 || !StraightEnough(s, a) || (k == 4 && passFourth)) continue;
    const tag_LOWOBJ& prev = *list[k - 1].obj;
    const tag_LOWOBJ& next = *list[k + 1].obj;
    // The same limits as for the first answer, measured from the higher top and the larger height
    // of the two neighbours. The last answer is not tested, so a closing bracket at the end stays.
    int32_t m = std::max(prev.bottom - prev.top, next.bottom - next.top);
    if (4 * (std::min(prev.top, next.top) - a.obj->top) < m && 10 * Height(a) < 13 * m) a.obj->code = kOne;
  }
}

// ----- 6. Eights from three arcs -----

long EightsFromArcs(const SLooks& s, SEntry* list, long n, tag_LOWOBJ** used) {
  // Gathers at most kMostEights live eights of the arc class. As each is used at most once, the
  // caller's array of the same size cannot overflow.
  tag_LOWOBJ* eights[kMostEights];
  long nEights = 0;
  for (long k = 0; k < s.lo->count && nEights < kMostEights; ++k) {
    tag_LOWOBJ& obj = s.lo->objects[k];
    if (obj.cls == kClassEightArcs && obj.code != kLowObjectDiscarded && obj.code % 100 == 8)
      eights[nEights++] = &obj;
  }
  bool taken[kMostEights] = {};
  long nUsed = 0;
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (Symbol(a) != 0 && Symbol(a) != 6) continue;
    for (long j = 0; j < nEights; ++j) {
      // The two point ranges must share at least two points: ranges 10-20 and 19-40 give 20 - 19 =
      // 1 and pass, 20-40 gives 0 and does not.
      if (taken[j] || std::min(a.obj->last, eights[j]->last) - std::max(a.obj->first, eights[j]->first) < 1)
        continue;
      SEntry eight{};
      // Described before anything is deleted, so an eight that cannot be described leaves the
      // answer in place.
      if (!Describe(s, eights[j], &eight)) continue;
      // Must come before the entry is replaced; afterwards a refers to the eight, and the eight
      // would be discarded instead.
      Delete(a);
      taken[j] = true;
      used[nUsed++] = eights[j];
      a = eight;
      break;
    }
  }
  return nUsed;
}

// ----- 7. Seven as closing bracket -----

void SevenAsClosing(const SLooks& s, SEntry* list, long n) {
  if (s.nStrokes > kMostSevenStrokes) return;
  bool marked[kMostSevenStrokes] = {};
  int32_t leftmost = 0;
  long open = -1;
  long close = -1;
  for (long k = 0; k < n; ++k) {
    const SEntry& a = list[k];
    // marked ends up holding the strokes that belong to some answer; the last loop looks at the
    // others.
    for (long t = a.stroke1; t <= a.stroke2; ++t)
      marked[t] = true;
    leftmost = k == 0 ? a.obj->left : std::min(leftmost, a.obj->left);
    int32_t symbol = Symbol(a);
    if (symbol == 11) {
      // A closing bracket that reaches right of an opening one already closes it, so the seven is
      // left alone. The branch below makes the same test when the opening bracket comes later in
      // the list.
      if (open >= 0 && a.obj->right > list[open].obj->left) return;
      close = k;
    } else if (symbol == 10) {
      if (close >= 0 && a.obj->left < list[close].obj->right) return;
      open = k;
    }
  }
  // The opening bracket must exist and start at the left edge of the whole answer list.
  if (open < 0 || list[open].obj->left != leftmost) return;
  long seven = -1;
  for (long k = 0; k < n && seven < 0; ++k)
    if (Symbol(list[k]) == 7 && list[k].chunks == 1) seven = k;
  if (seven < 0) return;
  int32_t h = Height(list[open]);
  for (long t = 0; t < s.nStrokes; ++t) {
    if (marked[t] || StrokeChunks(s.strokes[t]) != 1) continue;
    const tag_CHUNK& c = s.chunks[s.strokes[t].firstChunk];
    // A free downward arc taller than two thirds of the opening bracket could be the closing one
    // itself, so the seven stays. For a bracket of height 90 that is above 60.
    if (c.type == kChunkDown && c.subCls == kClassArc + 1 && 3 * c.height > 2 * h) return;
  }
  list[seven].obj->code = kClosing;
}

// ----- 8. Dashes that are crossbars -----

void DashesAsCrossbars(const SLooks& s, SEntry* list, long n) {
  if (s.nStrokes < 2) return;
  // One mark per stroke: 0 for no answer, 1 for an answer that is no dash, 2 + k for the dash at
  // list index k. The offset keeps index 0 apart from the other two values. If memory fails, the
  // dashes stay.
  auto* marks =
      static_cast<uint32_t*>(HWRMemoryAlloc(static_cast<unsigned long>(s.nStrokes) * sizeof(uint32_t)));
  if (marks == nullptr) return;
  std::memset(marks, 0, static_cast<size_t>(s.nStrokes) * sizeof(uint32_t));
  for (long k = 0; k < n; ++k)
    for (long t = list[k].stroke1; t <= list[k].stroke2; ++t)
      marks[t] = Symbol(list[k]) == 13 ? static_cast<uint32_t>(2 + k) : 1;
  for (long k = 0; k + 1 < s.nStrokes; ++k) {
    // Looks for a stroke no answer holds, directly followed by a stroke of a dash.
    if (marks[k] != 0 || marks[k + 1] < 2) continue;
    SEntry& dash = list[marks[k + 1] - 2];
    if (!Live(dash)) continue;
    const tag_STK& a = s.strokes[k];
    const tag_STK& d = s.strokes[k + 1];
    int32_t startX = s.chunks[d.firstChunk].xBeg;
    // The dash must sit high on that stroke and close to it. For a stroke from y 100 to 190, the
    // dash's bottom must be above 145, its middle above 130, and its gap over the top under 45.
    if (2 * a.width < 3 * a.height && d.bottom < (a.top + a.bottom) / 2 &&
        (d.top + d.bottom) / 2 < a.top + a.height / 3 && startX - a.right < d.width &&
        a.top - d.bottom < a.height / 2)
      Delete(dash);
  }
  HWRMemoryFree(marks);
}

// ----- 9. Threes with a kink -----

void KinkedThrees(const SLooks& s, SEntry* list, long n) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (Symbol(a) != 3) continue;
    const tag_CHUNK& c = FirstChunk(s, a);
    // The point count is checked here because the next lines read the first three points of the
    // chunk.
    if (!(c.cls == kClassComplex || (c.subCls == kClassTwoArcs + 2 && c.turnHead == 2)) ||
        c.last - c.first < 2)
      continue;
    const tag_wapx_type& p0 = s.apx[c.first];
    const tag_wapx_type& p1 = s.apx[c.first + 1];
    const tag_wapx_type& p2 = s.apx[c.first + 2];
    // The second point sticks out to the right of both neighbours, and the lines from it to them
    // nearly coincide, so the pen went out and straight back.
    if (p1.x > p0.x && p1.x > p2.x && GetAngleBetweenTwoDir(Direction(p1, p0), Direction(p1, p2)) < 1)
      Delete(a);
  }
}

// ----- 10. Guillemets -----

void Guillemets(SEntry* list, long n) {
  for (long k = 1; k < n; ++k) {
    SEntry& first = list[k - 1];
    SEntry& second = list[k];
    if (!Live(first)) continue;
    int32_t symbol = Symbol(second);
    if ((symbol != 23 && symbol != 24) || Symbol(first) != symbol) continue;
    tag_LOWOBJ& b = *second.obj;
    const tag_LOWOBJ& f = *first.obj;
    // The second object becomes the guillemet and takes over the start and box of the first. Its
    // symbol is now 25 or 26, so of three equal angles in a row the third stays single and goes on
    // to LoneAngles.
    b.code = symbol == 24 ? kLeftGuillemet : kRightGuillemet;
    b.first = f.first;
    b.firstPt = f.firstPt;
    b.left = std::min(b.left, f.left);
    b.top = std::min(b.top, f.top);
    b.right = std::max(b.right, f.right);
    b.bottom = std::max(b.bottom, f.bottom);
    // The entry must follow its widened object, since later steps mark strokes from stroke1 to
    // stroke2 and would otherwise take the first angle's stroke for a free one.
    second.firstChunk = first.firstChunk;
    second.stroke1 = first.stroke1;
    second.chunks += first.chunks;
    Delete(first);
  }
}

// ----- 11. Lone < and > -----

void LoneAngles(const SLooks& s, SEntry* list, long n) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (Symbol(a) != 23 && Symbol(a) != 24) continue;
    long t = a.stroke1;
    // Tests the strokes before and after the angle's first one. An overlap of a third of the
    // neighbour's width is enough: 30 for a width of 90.
    for (long other : {t - 1, t + 1}) {
      if (other < 0 || other >= s.nStrokes) continue;
      const tag_STK& o = s.strokes[other];
      if (3 * (std::min(o.right, a.obj->right) - std::max(o.left, a.obj->left)) >= o.width) {
        Delete(a);
        break;
      }
    }
  }
}

// ----- 12. Letter parts -----

void OnesAndZeros(const SLooks& s, SEntry* list, long n, const uint8_t* marked) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (!Live(a)) continue;
    if (Symbol(a) == 1 && a.chunks == 1) {
      const tag_CHUNK& c = FirstChunk(s, a);
      long t = c.stroke;
      // The stroke before must exist and belong to no answer; otherwise it cannot be the other
      // part of a letter.
      if (t <= 0 || marked[t - 1] != 0) continue;
      const tag_STK& p = s.strokes[t - 1];
      const tag_STK& own = s.strokes[t];
      const tag_CHUNK& pFirst = s.chunks[p.firstChunk];
      const tag_CHUNK& pLast = s.chunks[p.lastChunk];
      int32_t dir = GetDirection(pFirst.xBeg, pFirst.yBeg, pLast.xEnd, pLast.yEnd);
      // The free stroke must not lie far to the left, must end more than a fifth of the one's
      // height above its bottom, and must be shorter, have at most four chunks and run overall in
      // directions 13 to 16.
      if (p.left > (own.left + own.right) / 2 - c.height && 5 * (own.bottom - p.bottom) > c.height &&
          p.height < c.height && StrokeChunks(p) <= 4 && dir >= 13 && dir <= 16)
        Delete(a);
    } else if (Symbol(a) == 0) {
      long t = a.stroke1;
      const tag_STK& own = s.strokes[t];
      for (long other : {t - 1, t + 1}) {
        if (other < 0 || other >= s.nStrokes || marked[other] != 0) continue;
        const tag_STK& o = s.strokes[other];
        if (StrokeChunks(o) != 2 || s.chunks[o.firstChunk].subCls != kClassArc + 2 ||
            s.chunks[o.lastChunk].subCls != kClassArc + 2)
          continue;
        int32_t middle = (o.left + o.right) / 2;
        if (middle > own.left && middle < own.right && 3 * o.height > own.height) {
          Delete(a);
          // Deleting a zero ends the whole step, so answers after it are not tested.
          return;
        }
      }
    }
  }
}

void TwosOfShape502(const SLooks& s, SEntry* list, long n) {
  for (long k = 0; k + 1 < n; ++k) {
    SEntry& a = list[k];
    if (!Live(a) || Symbol(a) != 2 || a.chunks != 1) continue;
    const tag_CHUNK& c = FirstChunk(s, a);
    if (c.type != kChunkDown || c.subCls != kClassBent + 2) continue;
    // Moves the start to the second or third point while x keeps falling, so that a short lead-in
    // to the left does not count.
    const tag_wapx_type* p0 = &s.apx[c.first];
    if (c.last > c.first && s.apx[c.first + 1].x < p0->x) {
      p0 = &s.apx[c.first + 1];
      if (c.last > c.first + 1 && s.apx[c.first + 2].x < p0->x) p0 = &s.apx[c.first + 2];
    }
    // turnHead and turnTail are offsets from the two ends; the clamps keep both indices inside the
    // chunk.
    long f = std::min<long>(c.first + c.turnHead, c.last);
    long g = std::max<long>(c.last - c.turnTail, c.first);
    // The factor 9 on squares means a third in length: with 100 between f and the last point, a
    // distance of 30 deletes (8100 < 10000) and 34 does not (10404).
    if (9 * Distance2(s.apx[g], *p0) >= Distance2(s.apx[f], s.apx[c.last])) continue;
    Delete(a);
    SEntry& next = list[k + 1];
    // The next answer goes too if it starts on the very next stroke, is no zero and reaches below
    // the two by more than half the chunk's height.
    if (Live(next) && next.stroke1 == c.stroke + 1 && Symbol(next) != 0 &&
        c.height < 2 * (next.obj->bottom - a.obj->bottom))
      Delete(next);
  }
}

void TwosCrossed(const SLooks& s, SEntry* list, long n) {
  // A live two must stand before the last answer for the step to run; after that the last answer
  // is tested as well.
  bool twoBefore = false;
  for (long k = 0; k + 1 < n; ++k)
    twoBefore = twoBefore || (Live(list[k]) && Symbol(list[k]) == 2);
  if (!twoBefore) return;
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    if (!Live(a) || Symbol(a) != 2 || a.stroke1 + 1 >= s.nStrokes) continue;
    const tag_STK& next = s.strokes[a.stroke1 + 1];
    if (StrokeChunks(next) != 1) continue;
    const tag_CHUNK& c = s.chunks[next.firstChunk];
    // A following stroke that is one straight downward chunk and crosses the two's trace shows
    // that the two is part of another sign.
    if (c.type == kChunkDown && c.subCls == kClassStraight + 1 &&
        CheckQIntersec(s.apx, a.obj->first, a.obj->last, c.first, c.last) != 0)
      Delete(a);
  }
}

void LettersBAndD(const SLooks& s, SEntry* list, long n) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    int32_t symbol = Symbol(a);
    if (!Live(a) || (symbol != 11 && symbol != 3 && symbol != 7) || a.stroke1 != a.stroke2 || a.stroke1 <= 0)
      continue;
    const tag_STK& own = s.strokes[a.stroke1];
    const tag_STK& p = s.strokes[a.stroke1 - 1];
    const tag_CHUNK& x = s.chunks[p.firstChunk];
    if (x.type != kChunkDown || x.subCls != kClassStraight + 1 || x.dir < 10 || x.dir > 13 ||
        Height(a) >= 2 * x.height)
      continue;
    // The stem must be the whole stroke or have just one small chunk after it. For chord2 = 900
    // that chunk needs less than 100, or less than 225 when it turns by 10 or more.
    bool ends = x.next < 0;
    if (!ends) {
      const tag_CHUNK& y = s.chunks[x.next];
      ends = y.next < 0 && (y.chord2 < x.chord2 / 9 ||
                            (y.chord2 < x.chord2 / 4 && std::abs(GetAngleBetweenTwoDir(y.dir, x.dir)) >= 10));
    }
    if (!ends) continue;
    const tag_CHUNK& ownFirst = s.chunks[own.firstChunk];
    const tag_CHUNK& ownLast = s.chunks[own.lastChunk];
    const tag_wapx_type& right = s.apx[own.iRight];
    int32_t mx = (ownFirst.xBeg + ownLast.xEnd) / 2;
    int32_t my = (ownFirst.yBeg + ownLast.yEnd) / 2;
    // The stem must cut the line from the bowl's rightmost point to the midpoint between its ends,
    // which places it at the bowl's open side.
    if (CheckQIntersecXY(x.xBeg, x.yBeg, x.xEnd, x.yEnd, right.x, right.y, mx, my) == 0) continue;
    if (4 * (p.bottom - a.obj->bottom) > p.height) continue;
    // The letter is a new object that runs from the stem's first point to the answer's last. The
    // entry switches to it only if both the adding and the describing succeed; otherwise the old
    // answer stays.
    long added = LO_Add(s.lo, s.apx, kClassCandidate, x.first, a.obj->last,
                        symbol == 11 || symbol == 7 ? kLetterD : kLetterB, 0);
    SEntry letter{};
    if (added >= 0 && Describe(s, &s.lo->objects[added], &letter)) a = letter;
  }
}

void CrossedNinesAndFives(const SLooks& s, SEntry* list, long n, const uint8_t* marked) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    int d = DigitOf(Symbol(a));
    if (!Live(a) || (d != 9 && d != 5) || a.stroke1 != a.stroke2 || a.stroke1 + 1 >= s.nStrokes) continue;
    long t = a.stroke1 + 1;
    const tag_STK& o = s.strokes[t];
    if (marked[t] != 0 || o.height <= o.width) continue;
    int32_t middle = (a.obj->top + a.obj->bottom) / 2;
    const tag_wapx_type& top = s.apx[o.iTop];
    const tag_wapx_type& low = s.apx[o.iBottom];
    // The next stroke is reduced to the line between its top and lowest points; crossing the
    // middle line of the answer's box deletes the answer.
    if (CheckQIntersecXY(top.x, top.y, low.x, low.y, a.obj->left, middle, a.obj->right, middle) != 0)
      Delete(a);
  }
}

void LetterParts(const SLooks& s, SEntry* list, long n) {
  // The marks are set once, before the five steps, so strokes of an answer deleted by one step
  // still count as taken in the next. If memory fails, all five are skipped.
  auto* marked = static_cast<uint8_t*>(HWRMemoryAlloc(static_cast<unsigned long>(s.nStrokes)));
  if (marked == nullptr) return;
  std::memset(marked, 0, static_cast<size_t>(s.nStrokes));
  for (long k = 0; k < n; ++k)
    for (long t = list[k].stroke1; t <= list[k].stroke2; ++t)
      marked[t] = 1;
  OnesAndZeros(s, list, n, marked);
  TwosOfShape502(s, list, n);
  TwosCrossed(s, list, n);
  LettersBAndD(s, list, n);
  CrossedNinesAndFives(s, list, n, marked);
  HWRMemoryFree(marked);
}

// ----- 13. Writing style -----

int32_t Style(const SLooks& s, const SEntry& a, int d) {
  long tallest = -1;
  for (long c = a.firstChunk; c <= a.lastChunk; ++c)
    if (s.chunks[c].type != kChunkPenUp && (tallest < 0 || s.chunks[c].height > s.chunks[tallest].height))
      tallest = c;
  if (tallest < 0 || s.chunks[tallest].height <= 0) return kAllStyles;
  const tag_CHUNK& t = s.chunks[tallest];
  bool down = t.type == kChunkDown;
  bool oneStroke = a.stroke1 == a.stroke2;
  bool twoStrokes = a.stroke2 == a.stroke1 + 1;
  // The hundreds of the code above kClassCandidate; sevens and nines are told apart by it.
  int32_t tier = (a.obj->code - kClassCandidate) / 100;
  // The first chunk of shape 401 or 402 of a stroke, its own chunks only.
  auto firstArc = [&](long stroke) -> int32_t {
    const tag_STK& st = s.strokes[stroke];
    for (long c = std::max<long>(st.firstChunk, a.firstChunk); c <= std::min<long>(st.lastChunk, a.lastChunk);
         ++c)
      if (s.chunks[c].subCls == kClassArc + 1 || s.chunks[c].subCls == kClassArc + 2)
        return s.chunks[c].subCls;
    return 0;
  };
  switch (d) {
    case 0:
      if (oneStroke) {
        int32_t shape = firstArc(a.stroke1);
        return shape == kClassArc + 1 ? 2 : shape == kClassArc + 2 ? 1 : kAllStyles;
      }
      if (twoStrokes) {
        for (long st = a.stroke1; st <= a.stroke2; ++st) {
          // With two strokes the first one of more than one chunk decides; single-chunk strokes
          // are passed over.
          if (StrokeChunks(s.strokes[st]) <= 1) continue;
          int32_t shape = firstArc(st);
          return shape == kClassArc + 1 ? 8 : shape == kClassArc + 2 ? 4 : kAllStyles;
        }
      }
      return kAllStyles;
    case 1:
      return a.obj->code == kOne && a.obj->param == 8 ? 2 : 1;
    case 2: {
      const tag_CHUNK& last = s.chunks[a.lastChunk];
      if (tallest == a.lastChunk && last.subCls == kClassBent + 2) return 1;
      // realInd turns an order number back into a chunk index. It is read only when ord is above
      // 0, and the chunk found must still belong to this answer.
      long beforeLast = last.ord > 0 ? s.realInd[last.ord - 1] : -1;
      if (beforeLast >= a.firstChunk && tallest == beforeLast && last.subCls == kClassStraight + 1) return 1;
      return 6;
    }
    case 3:
      return kAllStyles;
    case 4:
      if (oneStroke) return down ? 1 : 4;
      if (twoStrokes) return s.strokes[a.stroke2].bottom <= s.strokes[a.stroke1].bottom ? 2 : 1;
      return kAllStyles;
    case 5:
    case 8:
      return twoStrokes ? 1 : oneStroke ? 2 : kAllStyles;
    case 6:
      return down ? 3 : 4;
    case 7:
      return tier <= 1 ? 1 : 6;
    case 9:
      if (tier == 0) return down ? 8 : 4;
      return down ? 3 : kAllStyles;
    default:
      return kAllStyles;
  }
}

void WritingStyle(const SLooks& s, SEntry* list, long n, const uint8_t* variants) {
  for (long k = 0; k < n; ++k) {
    SEntry& a = list[k];
    int d = DigitOf(Symbol(a));
    if (d < 0) continue;
    // One common bit keeps the digit: style 6 with variants 4 gives 4 and stays, with variants 1
    // it gives 0 and is deleted.
    if ((Style(s, a, d) & variants[d]) == 0) Delete(a);
  }
}

// ----- 15 and 16. Pieces and the final list -----

struct SPiece {
  tag_LOWOBJ* obj;
  long gap;
};

// n answers leave n + 1 gaps: gap g lies before answer g, and the box closes the first and the
// last. The list must be compacted, or a deleted answer would still bound a gap.
long PlacePieces(const SLooks& s, const SEntry* list, long n, const tag_BOX& box, SPiece* kept) {
  long nKept = 0;
  for (long k = 0; k < s.lo->count; ++k) {
    tag_LOWOBJ& piece = s.lo->objects[k];
    if (piece.cls != kClassPieces || piece.right < piece.left) continue;
    int32_t width = piece.right - piece.left;
    for (long g = 0; g <= n; ++g) {
      int32_t gapLeft = g == 0 ? box.left : list[g - 1].obj->right;
      int32_t gapRight = g == n ? box.right : list[g].obj->left;
      // A piece of zero width is tested by position, which avoids a division by zero. Otherwise
      // more than 60 percent must lie in the gap: a piece from 10 to 30 in a gap from 15 to 40
      // gives 15 * 100 / 20 = 75.
      bool inside =
          width == 0 ? piece.left > gapLeft && piece.left < gapRight
                     : (std::min(piece.right, gapRight) - std::max(piece.left, gapLeft)) * 100 / width > 60;
      if (!inside) continue;
      piece.code = static_cast<int32_t>(g);
      // The piece gets its gap number as code even when kept is full; it is then just not listed.
      if (nKept < kMostListedPieces) kept[nKept++] = SPiece{&piece, g};
      break;
    }
  }
  return nKept;
}

long FinalList(const SLooks& s, const SEntry* list, long n, const SPiece* kept, long nKept) {
  long added = 0;
  long next = 0;
  // Adds the pieces of gaps up to upTo before the answer that follows them. Pieces in gaps 0 and 1
  // with two answers give piece, answer, piece, answer; the last call with n takes those still
  // left.
  auto addPieces = [&](long upTo) {
    for (; next < nKept && kept[next].gap <= upTo; ++next)
      if (LO_Add(s.lo, s.apx, kClassFinalSymbols, kept[next].obj->first, kept[next].obj->last, kPlaceholder,
                 -1) >= 0)
        ++added;
  };
  for (long k = 0; k < n; ++k) {
    addPieces(k);
    const tag_LOWOBJ& a = *list[k].obj;
    if (LO_Add(s.lo, s.apx, kClassFinalSymbols, a.first, a.last, a.code, a.param) >= 0) ++added;
  }
  addPieces(n);
  return added;
}

}  // namespace
}  // namespace second_looks_cpp

using namespace second_looks_cpp;

long DigitsSecondLooks(LOBlock* lo, const tag_CHUNK* chunks, const int32_t* realInd, const tag_STK* strokes,
                       long nStrokes, const tag_wapx_type* apx, const uint8_t* variants, const tag_BOX& box) {
  if (lo == nullptr || chunks == nullptr || realInd == nullptr || strokes == nullptr || apx == nullptr)
    return 0;
  SLooks s{lo, chunks, realInd, strokes, nStrokes, apx};
  // 1. The answers in list order, then by their first point (equal keys keep their order).
  SEntry list[kMostSecondLookAnswers];
  long n = 0;
  for (long k = 0; k < lo->count && n < kMostSecondLookAnswers; ++k) {
    tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassCandidate || obj.code == kLowObjectDiscarded) continue;
    // n moves on only after a successful description, so a failed entry is overwritten by the next
    // one.
    if (Describe(s, &obj, &list[n])) ++n;
  }
  if (n == 0) return 0;
  for (long k = 1; k < n; ++k) {
    SEntry e = list[k];
    long j = k;
    for (; j > 0 && list[j - 1].obj->firstPt > e.obj->firstPt; --j)
      list[j] = list[j - 1];
    list[j] = e;
  }
  // The order matters: commas made from ones can still become dots, and the steps read neighbours
  // at k - 1 and k + 1, so Compact follows the steps that delete.
  LowOnes(s, list, n);
  SlantedOnes(s, list, n);
  CommasToDots(list, n);
  BracketsFromOnes(s, list, n);
  tag_LOWOBJ* usedEights[kMostEights];
  long nUsed = EightsFromArcs(s, list, n, usedEights);
  n = Compact(list, n);
  SevenAsClosing(s, list, n);
  DashesAsCrossbars(s, list, n);
  n = Compact(list, n);
  KinkedThrees(s, list, n);
  n = Compact(list, n);
  Guillemets(list, n);
  n = Compact(list, n);
  LoneAngles(s, list, n);
  n = Compact(list, n);
  LetterParts(s, list, n);
  n = Compact(list, n);
  WritingStyle(s, list, n, variants);
  n = Compact(list, n);
  // 14. Threes written as fives, twos and eights that are sixes and zeros.
  tag_LOWOBJ* objs[kMostSecondLookAnswers];
  // These two calls get bare objects. The entries point to the same ones, so any answer they
  // discard is dropped by the Compact that follows.
  for (long k = 0; k < n; ++k)
    objs[k] = list[k].obj;
  ThreeToFive(lo, chunks, apx, realInd, objs, n);
  RecognizeZCCW(lo, chunks, apx, realInd, objs, n);
  n = Compact(list, n);
  SPiece kept[kMostListedPieces];
  long nKept = PlacePieces(s, list, n, box, kept);
  long added = FinalList(s, list, n, kept, nKept);
  // An eight that took an answer's place is no live object of its class any more: the driver must not
  // insert it a second time.
  for (long k = 0; k < nUsed; ++k)
    usedEights[k]->code = kLowObjectDiscarded;
  return added;
}
