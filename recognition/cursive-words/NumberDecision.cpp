// The number decision's helpers over the staff record and the answers' low objects. Every index read
// is one the chunk construction or a search made.
#include "recognition/cursive-words/NumberDecision.h"

#include <algorithm>
#include <cstdlib>

#include "base/RomBugs.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/DigitSearchL.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace number_decision_cpp {
namespace {

// Handed to LO_Add with a seven that has been widened over its crossing bar, to tell whether the
// bar was the stroke before or the one after.
constexpr int32_t kRuleCrossedBefore = 33;
constexpr int32_t kRuleCrossedAfter = 34;

struct SSpan {
  long firstChunk;  // chunk indices of the answer's first and last drawn chunks
  long lastChunk;
  long chunks;
};

bool AnswerSpan(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
                const tag_LOWOBJ* answer, SSpan* span) {
  return LO_GetEndChunks(lo, chunks, apx, realInd, answer, &span->firstChunk, &span->lastChunk,
                         &span->chunks);
}

int32_t Overlap(int32_t left1, int32_t right1, int32_t left2, int32_t right2) {
  return std::min(right1, right2) - std::max(left1, left2);
}

constexpr int32_t kPoundCode = 1570;
constexpr int32_t kDashSymbol = 13;

int32_t PointDirection(const tag_wapx_type* apx, long a, long b) {
  return GetDirection(apx[a].x, apx[a].y, apx[b].x, apx[b].y);
}

// The pound sign over the dash answer, when its body stands before it.
bool Pound(tag_CHUNK_STAFF* staff, const tag_LOWOBJ& dash) {
  const tag_CHUNK* chunks = staff->chunks;
  const tag_wapx_type* apx = staff->apx;
  // This is a place in drawing order, not a chunk index, so realInd has to translate it. Zero is
  // refused together with a failed lookup because the body must have been drawn before the dash.
  long i1 = LO_GetRealChunkInd(staff->lo, chunks, apx, &dash, 1);
  if (i1 <= 0) return false;
  bool lastDrawn = i1 == staff->nReal - 1;
  if (!lastDrawn && chunks[staff->realInd[i1]].stroke != 1) return false;
  const tag_CHUNK& before = chunks[staff->realInd[i1 - 1]];
  long si = before.stroke;
  const tag_STK& s = staff->strokes[si];
  long fi = s.firstChunk;
  const tag_CHUNK& f = chunks[fi];
  long ci = fi;
  // A first chunk that ends higher than it began is only a lead-in, so the stem is looked for in
  // the chunk after it.
  if (f.yEnd < f.yBeg) {
    if (f.next < 0) return false;
    ci = f.next;
  }
  // Two layouts pass: the dash is the last chunk drawn, with its body in whichever stroke comes
  // just before, or more ink follows and then the body must be stroke 0 and the dash stroke 1.
  if (si != 0 && !lastDrawn) return false;
  const tag_CHUNK& c = chunks[ci];
  if (c.first >= c.iBottom) return false;
  int32_t hc = c.height;
  // 1. The stem's start: the point before its largest step down.
  long k = -1;
  int32_t largest = 0;
  for (long e = c.first; e < c.iBottom; ++e) {
    int32_t step = apx[e + 1].y - apx[e].y;
    // Equal steps replace the earlier one, so the lowest of them on the way down becomes the
    // stem's start.
    if (step > 0 && step >= largest) {
      largest = step;
      k = e;
    }
  }
  if (k < 0) return false;
  // When the stem starts at the stroke's very first point there is no curve leading into it, and
  // the direction test is skipped.
  if (k != chunks[s.firstChunk].first) {
    int32_t d = PointDirection(apx, k, k + 1);
    constexpr uint8_t kEnds = kApxStrokeStart | kApxStrokeEnd;
    long kk = c.iTop < k && (apx[c.iTop].flags & kEnds) == 0 ? c.iTop : k;
    int32_t e = find_direct_backward(apx, kk, 0, 0, hc / 8);
    // The lead-in is turned by as much as the stem falls short of direction 12, so that one range,
    // 1 to 9, serves slanted stems too.
    if (d < 12 && direct_suits(e, 20, 7)) e += 12 - d;
    // The handheld took 23 off a direction past 23.
    if (e > 23) e -= RomBugFixed() ? 24 : 23;
    if (e < 1 || e > 9) return false;
  }
  // 2. The dash across the stem.
  int32_t dashMiddle = (dash.left + dash.right) / 2;
  int32_t bodyMiddle = (s.left + s.right) / 2;
  // Any one of four is enough: the dash's middle over the body short of its right quarter, the
  // body's middle over the dash past a margin at its left, or either one holding the other.
  bool across = (dashMiddle >= s.left && dashMiddle <= s.right - s.width / 4) ||
                (bodyMiddle >= dash.left + s.width / 4 && bodyMiddle <= dash.right) ||
                (dash.left <= s.left && s.right <= dash.right) ||
                (s.left <= dash.left && dash.right <= s.right);
  int32_t dashHeight = (dash.top + dash.bottom) / 2;
  // For a stem chunk 120 high with its top at 0, the dash's middle height must lie from 20 to 90.
  if (!across || dashHeight < c.top + hc / 6 || dashHeight > c.bottom - hc / 4) return false;
  // The last condition leaves at least two steps between c.first and before.last, so the search
  // for the base has at least one point to try.
  if (s.lastChunk - s.firstChunk + 1 > 4 || s.width < hc / 8 || c.first > before.last - 2) return false;
  // 3. The base: the run back from the end of the chunk before the dash to the point whose predecessor
  // lies right of it.
  long j = -1;
  for (long p = before.last - 1; p >= c.first + 1; --p) {
    if (apx[p - 1].x > apx[p].x) {
      j = p;
      break;
    }
  }
  if (j < 0) return false;
  int32_t high = apx[j].y;
  int32_t low = apx[j].y;
  for (long p = j; p <= before.last; ++p) {
    high = std::min(high, apx[p].y);
    low = std::max(low, apx[p].y);
  }
  int32_t r = low - high;
  // The dash must reach right of the midpoint between the stem's start and the body's left edge,
  // by at least a tenth of the drop from k to j.
  if ((apx[j].y - apx[k].y) / 10 > dash.right - (apx[k].x + s.left) / 2) return false;
  // The base has to be flat: its rise and fall may exceed its run to the right by an eighth of the
  // stem's height at most, and may itself be no more than about nine sixteenths of that height.
  if (r - (apx[before.last].x - apx[j].x) > hc / 8 || 2 * r - hc > hc / 8) return false;
  if (!direct_suits(PointDirection(apx, c.iTop, j), 8, 11)) return false;
  if (!direct_suits(PointDirection(apx, j, before.last), 15, 19)) return false;
  int32_t back = find_direct_backward(apx, j - 1, 0, 0, hc / 8);
  if (direct_suits(back, 13, 0)) return false;
  // Coming into the base from this side needs a hump: some point after j must lie above it, and
  // the stroke must end lower than the highest point of the base.
  if (direct_suits(back, 8, 12)) {
    bool rises = false;
    for (long p = j + 1; p <= before.last; ++p)
      if (apx[p].y < apx[j].y) rises = true;
    if (!rises || high >= apx[before.last].y) return false;
  }
  // The new answer runs from the body's first point to the dash's last. The dash answer stays live
  // beside it, so the choice between them is left open.
  LO_Add(staff->lo, apx, kClassCandidate, chunks[s.firstChunk].first, dash.last, kPoundCode, -1);
  return true;
}

}  // namespace
}  // namespace number_decision_cpp

using namespace number_decision_cpp;

// The result is 0 whether or not a sign was found; a find shows only as a new candidate in the
// block. Discarded answers and symbols other than the dash are passed over.
int FindPound(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  if (lo == nullptr || staff->chunks == nullptr || staff->realInd == nullptr) return 0;
  // The answers are read by index, so that the pound signs added on the way are not walked.
  long count = lo->count;
  for (long k = 0; k < count; ++k) {
    const tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassCandidate || obj.code == kLowObjectDiscarded || obj.code % 100 != kDashSymbol)
      continue;
    Pound(staff, obj);
  }
  return 0;
}

// Expects the symbol alone, code % 100: a full code such as 1303 falls to the default and gives 0,
// as does a symbol without a character. Variant symbols share one character, so 4, 41 and 44 all
// give '4'. The bytes above 0x7F are Mac OS Roman and would partly be other characters in Latin-1.
uint8_t DigitChar(int32_t code) {
  if (code >= 0 && code <= 9) return static_cast<uint8_t>('0' + code);
  switch (code) {
    case 10:
      return '(';
    case 11:
      return ')';
    case 12:
      return '+';
    case 13:
      return '-';
    case 14:
      return '.';
    case 15:
      return ':';
    case 16:
      return '/';
    case 17:
      return '%';
    case 18:
      return '=';
    case 19:
      return ',';
    case 20:
      return '@';
    case 21:
      return '$';
    case 22:
      return '\'';
    case 23:
      return '>';
    case 24:
      return '<';
    case 25:
      return 0xC7;  // the left guillemet
    case 26:
      return 0xC8;  // the right guillemet
    case 30:
      return 'B';
    case 31:
      return 'D';
    case 41:
    case 44:
      return '4';
    case 51:
      return '5';
    case 69:
      return 'x';
    case 70:
      return 0xA3;  // the pound sign
    case 71:
      return '#';
    case 72:
      return 0xB4;  // the yen sign
    case 81:
      return '1';
    case 91:
    case 99:
      return '9';
    default:
      return 0;
  }
}

// Returns 1 when the answer was discarded, which includes a seven replaced by a wider one, and 0
// when it stands. The symbol comes in as code, separate from answer->code, and symbols other than
// 7, 1, 2, 16 and 81 are left alone.
int PartOfLetters(LOBlock* lo, tag_LOWOBJ* answer, const tag_CHUNK* chunks, const tag_wapx_type* apx,
                  const int32_t* realInd, const tag_STK* strokes, long nStrokes, int32_t code) {
  SSpan span{};
  if (!AnswerSpan(lo, chunks, apx, realInd, answer, &span)) return 0;
  long s1 = chunks[span.firstChunk].stroke;
  long s2 = chunks[span.lastChunk].stroke;
  int32_t w = answer->right - answer->left;
  int32_t h = answer->bottom - answer->top;
  auto deleteAnswer = [&]() {
    answer->code = kLowObjectDiscarded;
    return 1;
  };
  if (code == 7) {
    auto crossing = [&](const tag_STK& bar) {
      int32_t middle = (bar.top + bar.bottom) / 2;
      int32_t over = Overlap(answer->left, answer->right, bar.left, bar.right);
      // A bar is clearly wider than high, has its middle in the middle half of the seven's height,
      // and shares more than half of its own or the seven's width.
      return 3 * bar.height / 2 < bar.width && middle > answer->top + h / 4 &&
             middle < answer->bottom - h / 4 && (2 * over > bar.width || 2 * over > w);
    };
    if (s1 > 0 && crossing(strokes[s1 - 1])) {
      // The wider seven is added before the old one is discarded, because it takes over
      // answer->code, which discarding overwrites.
      LO_Add(lo, apx, kClassCandidate, chunks[strokes[s1 - 1].firstChunk].first, answer->last, answer->code,
             kRuleCrossedBefore);
      return deleteAnswer();
    }
    if (s2 + 1 < nStrokes && crossing(strokes[s2 + 1])) {
      LO_Add(lo, apx, kClassCandidate, answer->first, chunks[strokes[s2 + 1].lastChunk].last, answer->code,
             kRuleCrossedAfter);
      return deleteAnswer();
    }
    return 0;
  }
  if (code != 1 && code != 2 && code != 16 && code != 81) return 0;
  if (code == 1) {
    for (long s : {s1 - 1, s2 + 1}) {
      if (s < 0 || s >= nStrokes) continue;
      const tag_STK& other = strokes[s];
      int32_t over = Overlap(answer->left, answer->right, other.left, other.right);
      bool covers = 2 * over > other.width || 2 * over > w;
      // An exactly upright 1 has no width, so its overlap is 0 at best and can never pass the test
      // above; its position is checked instead.
      bool holds = w == 0 && other.left <= answer->left && answer->left <= other.right;
      if (covers || holds) return deleteAnswer();
    }
  }
  int32_t t = w / 3;
  for (long s = 0; s < nStrokes; ++s) {
    if (s == s1 || (span.chunks >= 2 && s == s2)) continue;
    // For an answer spanning 0..30, t is 10 and another stroke from 5 to 25 covers its middle
    // third, which discards it. A 2 goes only when the other stroke also passes its right edge,
    // here 30.
    const tag_STK& other = strokes[s];
    if (other.left < answer->left + t && other.right > (code == 2 ? answer->right : answer->right - t))
      return deleteAnswer();
    // A 2 is judged by covering alone; the others go on to the crossing test, but only against
    // strokes that share some width with them.
    if (code == 2 || Overlap(answer->left, answer->right, other.left, other.right) <= 0) continue;
    for (long c = other.firstChunk; c <= other.lastChunk; ++c) {
      const tag_CHUNK& chunk = chunks[c];
      if (Overlap(answer->left, answer->right, chunk.left, chunk.right) <= 0) continue;
      // Each chunk is tried twice, by its end points and by its top and bottom points, since on a
      // curved chunk these can be different.
      if (CheckQIntersec(apx, answer->first, answer->last, chunk.first, chunk.last) != 0 ||
          CheckQIntersec(apx, answer->first, answer->last, chunk.iTop, chunk.iBottom) != 0)
        return deleteAnswer();
    }
  }
  return 0;
}

// Compares the strokes and chunks an answer uses with the make-up expected for its symbol. Symbols
// 23, 24, 70 and 72 pass unseen, and the remaining ones above 9 fail.
int UsualWay(const tag_CHUNK_STAFF* staff, const tag_LOWOBJ* answer) {
  int32_t code = answer->code % 100;
  if (code == 23 || code == 24 || code == 70 || code == 72) return 1;
  if (code > 9) return 0;
  SSpan span{};
  if (!AnswerSpan(staff->lo, staff->chunks, staff->apx, staff->realInd, answer, &span)) return 0;
  long s1 = staff->chunks[span.firstChunk].stroke;
  long s2 = staff->chunks[span.lastChunk].stroke;
  switch (code) {
    case 6:
    case 8:
    case 9:
      return s1 == s2 ? 1 : 0;
    case 4:
    case 5:
    case 0:
    case 1:
      // These count as usual only in two strokes drawn one straight after the other; the same
      // digit in a single stroke gives 0.
      return s2 == s1 + 1 ? 1 : 0;
    case 7:
      return span.chunks == 1 ? 1 : 0;
    case 2:
    case 3: {
      const tag_STK& stroke = staff->strokes[s1];
      return s1 == s2 && stroke.lastChunk - stroke.firstChunk + 1 <= 3 ? 1 : 0;
    }
    default:
      return 0;
  }
}

// Places stroke bi, a dash in the caller's use, against stroke ai: 1 when they share a column, 2
// when bi only sits at the side of ai, 0 when they are unrelated. The order of the arguments
// matters.
int StrokeBeside(const tag_CHUNK_STAFF* staff, long ai, long bi) {
  const tag_STK& a = staff->strokes[ai];
  const tag_STK& b = staff->strokes[bi];
  const tag_wapx_type* apx = staff->apx;
  if ((a.left <= b.left && b.right <= a.right) || (b.left <= a.left && a.right <= b.right)) return 1;
  if (std::min(a.right, b.right) < std::max(a.left, b.left)) {
    // Without shared width, b still belongs to a when it starts to the right, within the top
    // quarter of a's height, and close to a's highest point.
    bool beside = b.left > a.right && b.top < a.top + a.height / 4 && b.left - apx[a.iTop].x <= b.width / 4;
    return beside ? 2 : 0;
  }
  if (a.bottom < b.bottom) {
    int32_t x0 = apx[a.iBottom].x;
    // d is how far a's lowest point reaches into b from the side a stands on. With b at 0..40 and
    // a on the left, a lowest point at 15 gives 30 <= 40 and 2, while 25 gives 50 and 1.
    int32_t d = a.right > b.right ? b.right - x0 : x0 - b.left;
    return 2 * d <= b.width ? 2 : 1;
  }
  if (b.top < a.top) {
    int32_t x0 = apx[a.iTop].x;
    int32_t d = a.right < b.right ? x0 - b.left : b.right - x0;
    return 4 * d <= b.width ? 2 : 1;
  }
  // Here b lies within a's height, so a's chunks at that level are walked and the deepest reach
  // into b decides, with a quarter of b's width as the limit.
  int32_t d = 0;
  int32_t middle = (b.top + b.bottom) / 2;
  for (long c = a.firstChunk; c <= a.lastChunk; ++c) {
    const tag_CHUNK& chunk = staff->chunks[c];
    if (chunk.top > b.bottom || chunk.bottom < b.top) continue;
    if (Overlap(chunk.left, chunk.right, b.left, b.right) < 0) continue;
    bool spans = chunk.left <= b.left && chunk.right >= b.right;
    bool within = chunk.left > b.left && chunk.right < b.right;
    if (spans || within) {
      d = b.width;
      break;
    }
    // A slanted chunk may share width with b at some other height, so its x is taken at b's middle
    // height and counts only when it falls inside b.
    int32_t x = chunk.cls == kClassStraight ? x_in_line(apx[chunk.iTop].x, apx[chunk.iTop].y,
                                                        apx[chunk.iBottom].x, apx[chunk.iBottom].y, middle)
                                            : x_in_curve(apx, &chunk, middle);
    if (x > b.left && x < b.right) d = std::max(d, Overlap(chunk.left, chunk.right, b.left, b.right));
  }
  return 4 * d <= b.width ? 2 : 1;
}

// Writes last - first + 3 entries, a break mark of -1, -1 before and after the points, so trace
// needs that much room: points 10 to 14 take 7 entries. Coordinates are cut to 16 bits.
int ComposeTrace(const tag_wapx_type* apx, long first, long last, tag_WORD_TRACE* trace) {
  long n = 0;
  trace[n++] = tag_WORD_TRACE{-1, -1, 0};
  for (long k = first; k <= last; ++k)
    trace[n++] = tag_WORD_TRACE{static_cast<int16_t>(apx[k].x), static_cast<int16_t>(apx[k].y), 0};
  trace[n] = tag_WORD_TRACE{-1, -1, 0};
  return 1;
}

namespace number_decision_cpp {
namespace {

constexpr int32_t kClassFinal = 1900;

// Joins an answer with its place in the drawing. obj points into the block, so a discard made
// through it is seen by later readers of the block, while code is a copy of the symbol that a
// discard leaves unchanged.
struct SAnswer {
  tag_LOWOBJ* obj;
  int32_t code;
  long chunks;
  long firstChunk;  // chunk indices
  long lastChunk;
  long firstOrd;
  long lastOrd;
  long stroke1;
  long stroke2;
};

// The live final answers in reading order (at most the block's objects).
long FinalAnswers(tag_CHUNK_STAFF* staff, SAnswer* out) {
  LOBlock* lo = staff->lo;
  long n = 0;
  for (long k = 0; k < lo->count; ++k) {
    tag_LOWOBJ& obj = lo->objects[k];
    if (obj.cls != kClassFinal || obj.code == kLowObjectDiscarded) continue;
    SSpan span{};
    // An answer whose end chunks can't be found is left out of the count but not discarded.
    if (!AnswerSpan(lo, staff->chunks, staff->apx, staff->realInd, &obj, &span)) continue;
    SAnswer& a = out[n++];
    a.obj = &obj;
    a.code = obj.code % 100;
    a.chunks = span.chunks;
    a.firstChunk = span.firstChunk;
    a.lastChunk = span.lastChunk;
    a.firstOrd = staff->chunks[span.firstChunk].ord;
    a.lastOrd = staff->chunks[span.lastChunk].ord;
    a.stroke1 = staff->chunks[span.firstChunk].stroke;
    a.stroke2 = staff->chunks[span.lastChunk].stroke;
  }
  return n;
}

bool Live(const SAnswer& a) {
  // Asks the object itself, since the copied code still shows the old symbol after a discard.
  return a.obj->code != kLowObjectDiscarded;
}

}  // namespace
}  // namespace number_decision_cpp

// Decides whether the final answers make a number, 1, or more likely letters, 0. Signs of letters
// add up to a penalty p, and the higher it is, the more of the drawn chunks the digits must
// explain. The discards of step 1 remain even when the result is 0.
int SearchNumber(tag_CHUNK_STAFF* staff) {
  if (staff->lo == nullptr || staff->chunks == nullptr || staff->realInd == nullptr) return 0;
  const tag_CHUNK* chunks = staff->chunks;
  const tag_STK* strokes = staff->strokes;
  long nStrokes = staff->nStrokes;
  SAnswer answers[kLowObjects];
  long n = FinalAnswers(staff, answers);
  // 1. Dashes beside or in one column with a stroke.
  long crossings = 0;
  for (long k = 0; k < n; ++k) {
    if (!Live(answers[k]) || answers[k].code != kDashSymbol) continue;
    long s = answers[k].stroke2;
    long other = -1;
    int r = 0;
    // The stroke drawn before is asked first, then the one after, then the rest in order. The
    // search stops at the first related stroke, and other then names it.
    if (s > 0) {
      other = s - 1;
      r = StrokeBeside(staff, other, s);
    }
    if (r == 0 && s + 1 < nStrokes) {
      other = s + 1;
      r = StrokeBeside(staff, other, s);
    }
    for (long t = 0; r == 0 && t < nStrokes; ++t) {
      if (t == s - 1 || t == s || t == s + 1) continue;
      other = t;
      r = StrokeBeside(staff, t, s);
    }
    // A dash in a stroke's column takes down the answers that begin or end on that stroke as well
    // as itself; a dash merely beside a stroke goes alone.
    if (r == 1) {
      for (long m = 0; m < n; ++m)
        if (Live(answers[m]) && (answers[m].stroke1 == other || answers[m].stroke2 == other))
          answers[m].obj->code = kLowObjectDiscarded;
      ++crossings;
    }
    if (r != 0) answers[k].obj->code = kLowObjectDiscarded;
  }
  // 2. Evidence of letters: small strokes sitting on a tall chunk of the stroke before.
  long letters = 0;
  for (long k = 1; k < nStrokes; ++k) {
    const tag_STK& before = strokes[k - 1];
    const tag_STK& s = strokes[k];
    int32_t h = before.height;
    // With the stroke before at 0..80, this one must end no lower than 50, be at most 80 high and
    // at most 40 wide.
    if (s.bottom - (before.top + before.bottom) / 2 > h / 8 || s.height > h || 2 * s.width > h) continue;
    int32_t middle = (s.left + s.right) / 2;
    for (long c = before.firstChunk; c <= before.lastChunk; ++c) {
      const tag_CHUNK& chunk = chunks[c];
      if (chunk.height > 2 * s.height && chunk.left <= middle && middle <= chunk.right &&
          s.bottom < chunk.bottom) {
        ++letters;
        break;
      }
    }
  }
  for (long k = 0; k < n; ++k)
    if (Live(answers[k]) && answers[k].chunks >= 9) letters = 101;
  // 3. Counts.
  long digits = 0, digitChunks = 0, zeros = 0, zeroChunks = 0, others = 0, otherChunks = 0, removed = 0;
  long continuingSevens = 0, ones = 0, lastOneStroke = -1, singleFives = 0;
  long marks = 0, opening = 0, closing = 0, currency = 0;
  int32_t topFlag = 0, bottomFlag = 0, overlapFlag = 0, widthFlag = 0;
  int32_t tallest = 0, shortest = 0;
  bool havePrevious = false;
  int32_t previousTop = 0, previousBottom = 0, previousHeight = 0;
  const SAnswer* counted[2] = {nullptr, nullptr};
  long countedTotal = 0;
  for (long k = 0; k < n; ++k) {
    const SAnswer& a = answers[k];
    if (!Live(a)) continue;
    const tag_LOWOBJ& obj = *a.obj;
    int32_t height = obj.bottom - obj.top;
    int32_t width = obj.right - obj.left;
    // The count of chunks must match the run of places in drawing order, so a stroke with a gap in
    // it doesn't pass as single.
    bool singleStroke = a.stroke1 == a.stroke2 && a.lastOrd - a.firstOrd + 1 == a.chunks;
    bool digitLike = false;
    if (a.code == 0) {
      digitLike = true;
      // Zeros in one stroke are counted apart and join the digits only in step 5, if there are
      // enough of them.
      if (singleStroke) {
        ++zeros;
        zeroChunks += a.chunks;
      } else {
        ++digits;
        digitChunks += a.chunks;
      }
    } else if (a.code == 7) {
      // A seven whose stroke runs on past it is not counted as a digit; its chunks leave the
      // budget, but it still keeps a lone digit from being refused in step 6.
      if (chunks[a.lastChunk].next == -1) {
        ++digits;
        digitChunks += a.chunks;
        digitLike = true;
      } else {
        removed += a.chunks;
        ++continuingSevens;
      }
    } else if (a.code >= 1 && a.code <= 9) {
      ++digits;
      digitChunks += a.chunks;
      digitLike = true;
      if (a.code == 1) {
        ++ones;
        lastOneStroke = a.stroke2;
      }
      if (a.code == 5 && singleStroke) ++singleFives;
    } else if (a.code == 12 || a.code == 69) {
      removed += a.chunks;
    } else {
      ++others;
      otherChunks += a.chunks;
      if (a.code == 14 || a.code == 19) ++marks;
      if (a.code == 10) ++opening;
      if (a.code == 11) ++closing;
      // This adds up chunks, not answers, because step 6 moves the sum from the other symbols to
      // the digits.
      if (a.code == 70 || a.code == 17 || a.code == 21) currency += a.chunks;
    }
    if (!digitLike) continue;
    if (countedTotal < 2) counted[countedTotal] = &a;
    ++countedTotal;
    if (havePrevious) {
      int32_t m = std::max(height, previousHeight);
      int32_t bottomJump = std::abs(obj.bottom - previousBottom);
      int32_t topJump = std::abs(obj.top - previousTop);
      // With the taller digit 60 high, a jump of 31 gives 2, one of 21 gives 1 and one of 20
      // nothing. A flag once raised is not lowered by later digits.
      if (2 * bottomJump > m) {
        bottomFlag = 2;
      } else if (3 * bottomJump > m && bottomFlag == 0) {
        bottomFlag = 1;
      }
      if (2 * topJump > m) {
        topFlag = 2;
      } else if (3 * topJump > m && topFlag == 0) {
        topFlag = 1;
      }
      // Set when one digit reaches less than a third of the larger height into its neighbour's, as
      // when it stands almost wholly above or below it.
      if (3 * (obj.bottom - previousTop) < m || 3 * (previousBottom - obj.top) < m) overlapFlag = 1;
    }
    havePrevious = true;
    previousTop = obj.top;
    previousBottom = obj.bottom;
    previousHeight = height;
    tallest = countedTotal == 1 ? height : std::max(tallest, height);
    shortest = countedTotal == 1 ? height : std::min(shortest, height);
    if (widthFlag != 101) {
      // For a digit 40 high, a width of 101 lands here, 81 in the second case and 65 in the third,
      // where 130 - 120 = 10 > 8; 64 raises nothing.
      if (2 * (width - 2 * height) > height) {
        // The handheld never marked a wide digit as a letter here.
        widthFlag = RomBugFixed() ? 101 : 2;
      } else if (2 * height < width) {
        widthFlag = 2;
      } else if (widthFlag == 0 && 2 * width - 3 * height > width / 8) {
        widthFlag = 1;
      }
    }
  }
  int32_t heightFlag = tallest > 3 * shortest ? 2 : (tallest > 2 * shortest ? 1 : 0);
  bool brackets = opening > 0 || closing > 0;
  // One pair of brackets is allowed along with one further symbol; without brackets a single other
  // symbol is the limit.
  bool noExtras = (others < 2 && !brackets) || (others < 4 && opening == 1 && closing == 1);
  auto isSingle = [](const SAnswer* a) { return a != nullptr && a->stroke1 == a->stroke2; };
  auto isTallNine = [&](const SAnswer* a) {
    if (a == nullptr || a->code != 9) return false;
    int32_t height = a->obj->bottom - a->obj->top;
    for (long c = a->firstChunk; c <= a->firstChunk + 1 && c <= a->lastChunk; ++c)
      if (chunks[c].subCls == 501 && height - chunks[c].height < height / 8) return true;
    return false;
  };
  // 4. Pairs that are more likely letters.
  if (countedTotal == 1 && others == 1 && marks == 1 && nStrokes == 2) {
    const SAnswer& a = *counted[0];
    bool candidate = a.code == 1 || (a.code == 7 && isSingle(&a)) || (a.code == 2 && a.firstOrd == 0);
    const tag_STK& s0 = strokes[0];
    const tag_STK& s1 = strokes[1];
    int32_t h0 = s0.height;
    if (candidate && s1.height < h0) {
      int32_t gap = s1.left - s0.right;
      if (a.code == 1 && s1.top - a.obj->bottom > h0 / 8) {
        const tag_wapx_type* apx = staff->apx;
        const tag_CHUNK& stick = chunks[a.firstChunk];
        // A mark clearly below a slanted stick is measured against the stick's line carried down
        // to the mark's height, because the edges of the boxes would make the gap look wrong.
        int32_t x = x_in_line(apx[stick.iTop].x, apx[stick.iTop].y, apx[stick.iBottom].x,
                              apx[stick.iBottom].y, (s1.top + s1.bottom) / 2);
        int32_t byLine = x >= s1.left && x <= s1.right ? 0 : s1.left - x;
        gap = std::min(gap, byLine);
      }
      // With a first stroke 80 high, the pair stays a number if the mark starts more than 8 above
      // its foot or the gap is at least 10.
      if (!(s0.bottom - s1.top > h0 / 10 || gap >= h0 / 8)) widthFlag = 101;
    }
  }
  // A word of ones alone is refused as soon as their heights or feet differ markedly, or the
  // stroke before the last one is less than half as high as the tallest.
  if (ones >= 1 && ones <= 4 && ones == countedTotal && currency == 0 && noExtras) {
    bool tallBefore = lastOneStroke >= 3 && tallest > 2 * strokes[lastOneStroke - 1].height;
    if (heightFlag != 0 || bottomFlag != 0 || tallBefore) widthFlag = 101;
  }
  if (ones == 1 && countedTotal == 1 && closing == 1 && others == 1 && nStrokes == 2) {
    const tag_STK& s0 = strokes[0];
    const tag_STK& s1 = strokes[1];
    int32_t h0 = s0.height;
    int32_t h1 = s1.height;
    if (6 * (s1.left - s0.right) < h1) {
      bool reaches = 6 * (s0.top - s1.top) >= h1 && 6 * (s1.bottom - s0.bottom) >= h1;
      // For a bracket 60 high and less than 10 away, a 1 of at most 45 leaves it a bracket; a
      // taller one makes the pair letters.
      if (!(6 * (h1 - h0) >= h1 && (4 * (h1 - h0) >= h1 || reaches))) widthFlag = 101;
    }
  }
  if (countedTotal == 2 && noExtras) {
    const SAnswer* a = counted[0];
    const SAnswer* b = counted[1];
    auto pair = [&](auto first, auto second) { return (first(a) && second(b)) || (first(b) && second(a)); };
    auto zero = [&](const SAnswer* x) { return x->code == 0 && isSingle(x); };
    auto five = [&](const SAnswer* x) { return x->code == 5 && isSingle(x); };
    auto one = [&](const SAnswer* x) { return x->code == 1; };
    auto nine = [&](const SAnswer* x) { return isTallNine(x); };
    if ((pair(zero, five) && currency == 0) || ((pair(zero, nine) || pair(one, nine)) && currency == 0))
      widthFlag = 101;
  }
  if (ones == 0 && countedTotal == 2 && others == 0) {
    const SAnswer* a = counted[0];
    const SAnswer* b = counted[1];
    bool zeroSecond = b->code == 0 && isSingle(b);
    // A 6 before a single-stroke zero is doubted when their tops differ by more than a third of
    // the larger height, and a 9 in the same place when their bottoms do.
    if (a->code == 6 && a->firstOrd == 0 && zeroSecond && topFlag != 0) widthFlag = 101;
    if (a->code == 9 && a->firstOrd == 0 && zeroSecond && bottomFlag != 0) widthFlag = 101;
  }
  if (countedTotal == 1 && others == 0 && nStrokes == 2 && counted[0]->code == 9 &&
      counted[0]->firstOrd == 0) {
    int32_t height = counted[0]->obj->bottom - counted[0]->obj->top;
    const tag_STK& s0 = strokes[0];
    const tag_STK& s1 = strokes[1];
    // Refuses a lone 9 as high as its first stroke when the second is under two thirds of that
    // height and ends more than a third of it above the first's foot.
    if (height == s0.height && 2 * height > 3 * s1.height && 3 * (s0.bottom - s1.bottom) > height)
      widthFlag = 101;
  }
  // 5. Single-stroke zeros.
  if (zeros >= 5 && digits > 0) {
    digits += zeros;
    digitChunks += zeroChunks;
  } else {
    removed += zeroChunks;
  }
  letters += 2 * crossings;
  // 6. The decision.
  if (digits == 0) return 0;
  if (digits == 1 && others == 0 && zeros == 0 && continuingSevens == 0) return 0;
  long p = topFlag + bottomFlag + overlapFlag + letters + heightFlag + widthFlag;
  if (p > 100) return 0;
  if (currency > 0) {
    otherChunks -= currency;
    digitChunks += currency;
  }
  // budget is the chunks left for the digits to explain. share is ten times the mean chunks per
  // symbol and r roughly the symbols unaccounted for: budget 12, four digits and 9 chunks give
  // share 22 and r = 30 / 22 = 1.
  long budget = (staff->nReal - removed) - otherChunks;
  long share = digits + others > 0 ? 10 * (otherChunks + digitChunks) / (digits + others) : 0;
  long r = share != 0 ? 10 * (budget - digitChunks) / share : 0;
  // Single-stroke fives don't help reach the digit counts below. They are taken off only now,
  // because share needs the full number.
  digits -= singleFives;
  long a = 1;
  long b = 2;
  // In a short word without currency the digits must hold more than two thirds of the budget
  // instead of more than half.
  if (staff->nReal <= 15 && currency == 0) {
    a = 2;
    b = 3;
  }
  bool ratio = b * digitChunks > a * budget;
  bool last = otherChunks < digitChunks && budget == digitChunks;
  // Each step of the penalty asks for more: four digits are enough at 0, at 1 they also need r
  // below 3, at 2 r below 2. At 3 the digits must fill the budget exactly and outweigh the other
  // symbols, and from 4 up nothing passes.
  switch (p) {
    case 0:
      return digits > 3 || ratio ? 1 : 0;
    case 1:
      return digits > 4 || (digits > 3 && r < 3) || ratio ? 1 : 0;
    case 2:
      return digits > 4 || (digits > 3 && r < 2) || r == 0 || last ? 1 : 0;
    case 3:
      return last ? 1 : 0;
    default:
      return 0;
  }
}
