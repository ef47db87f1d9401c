// The digit search L over the class-500 objects of subclass 501, stage by stage (dollar sign; seven
// and two; five with a bar stroke; nine and four; three, five or nine; the upward body of a five),
// the top-bar search of a five and the check of open fours. Every chunk, stroke and element index read
// is one the chunk construction made; divisions truncate toward zero.
#include "recognition/cursive-words/DigitSearchL.h"

#include <algorithm>
#include <cstdlib>

#include "base/RomBugs.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace digit_search_l_cpp {
namespace {

// Sorts chunks of subclass 501 into a dollar sign or one of the digits 7, 2, 5, 9, 4 and 3,
// judging by proportions and directions. SearchDigit_L walks the bent low objects, finds the chunk
// behind each and hands it to the stages in a fixed order until one returns kDone, which ends the
// search for that chunk with or without a candidate. BarBeside is the bar test that the later five
// stages reach through FiveWithBar. Check_4 works on the candidate class instead, and discards
// open fours that are too tall or share drawn chunks with other candidates.
constexpr int32_t kBodySubclass = 501;
// The remainder by 100 is 41, so Check_4 does not count an open four as a digit when it averages
// digit heights.
constexpr int32_t kOpenFour = 1541;
constexpr int32_t kIgnoredInCheck = 1324;
constexpr int32_t kSymbol3 = 3;
constexpr int32_t kSymbol4 = 4;
constexpr int32_t kSymbol5 = 5;
constexpr int32_t kSymbol7 = 7;
constexpr int32_t kSymbol2 = 2;
constexpr int32_t kSymbol9 = 9;
constexpr int32_t kSymbol1 = 1;

// kDone means no later stage may look at the chunk, even when nothing was added; kPass hands it
// on. Returning the wrong one either hides a symbol from later stages or lets two stages answer
// for one chunk.
enum class Outcome { kPass, kDone };

struct SSearch {
  tag_CHUNK_STAFF* staff;
  const tag_wapx_type* apx;
  tag_CHUNK* chunks;
  int32_t n;  // the number's height
};

// A link of -1 and an index outside the staff both come back as null, so the stages test a missing
// neighbour in one way.
const tag_CHUNK* Before(const SSearch& s, const tag_CHUNK& c) {
  return c.prev >= 0 && c.prev < s.staff->nChunks ? &s.chunks[c.prev] : nullptr;
}

const tag_CHUNK* After(const SSearch& s, const tag_CHUNK& c) {
  return c.next >= 0 && c.next < s.staff->nChunks ? &s.chunks[c.next] : nullptr;
}

bool Sharp(const tag_wapx_type& e) {
  return (e.flags & kApxSharpCorner) != 0;
}

bool StrokeEnd(const tag_wapx_type& e) {
  return (e.flags & kApxStrokeEnd) != 0;
}

bool HasOutgoing(const tag_wapx_type& e) {
  return (e.dir >> 8) != 0;
}

// Both ends are inclusive: chunks 4 to 6 make 3.
long StrokeChunks(const tag_STK& s) {
  return s.lastChunk - s.firstChunk + 1;
}

// Adds in tier 1, so symbol 7 gets the code 1300 + 100 + 7 = 1407. Check_4 gets the symbol back as
// the remainder by 100.
long Candidate(const SSearch& s, long first, long last, int32_t symbol, int32_t param) {
  return LO_Add(s.staff->lo, s.apx, kClassCandidate, first, last, CandidateCode(1, symbol), param);
}

// Stage A, the dollar sign: the S body crossed by a stick of its own stroke.
Outcome Dollar(const SSearch& s, const tag_CHUNK& c, long strokeIndex) {
  // Looks up to two strokes either way for one or two sticks crossing the body, then demands that
  // body and sticks form an unbroken run of strokes at an end of the number.
  const tag_CHUNK_STAFF* staff = s.staff;
  const tag_STK& body = staff->strokes[strokeIndex];
  int32_t h = c.height;
  int32_t width = body.width;
  int32_t height = body.height;
  // The body has to be among the first three or the last three strokes. With 8 strokes, 3 and 4
  // are turned away.
  if (!(strokeIndex <= 2 || strokeIndex >= staff->nStrokes - 3)) return Outcome::kPass;
  if (s.n > 4 * height || 2 * width > 3 * height || !direct_suits(c.dir, 8, 15) || StrokeChunks(body) > 3)
    return Outcome::kPass;
  // A piece before the body must open the stroke and stay small: for h = 80 its height may reach
  // 53 and its width 60, since 3 * 60 / 2 - 80 = 10 is not above 80 / 8.
  if (const tag_CHUNK* b = Before(s, c)) {
    if (b->prev != -1 || 2 * h < 3 * b->height || 3 * b->width / 2 - h > h / 8) return Outcome::kPass;
  }
  if (const tag_CHUNK* a = After(s, c)) {
    if (a->next != -1 || 2 * h < 3 * a->height) return Outcome::kPass;
    // With RomBugFixed the width limit is the one used for the piece before. Otherwise it applies
    // only to chunks less than 8 units tall, because h / 8 has to be 0.
    bool wide = RomBugFixed() ? 3 * a->width / 2 - h > h / 8 : h / 8 == 0 && 2 * h < 3 * a->width;
    if (wide) return Outcome::kPass;
  }
  const brack_type& firstBracket = staff->brackets[c.firstBr];
  // d is how far the first bracket ends above the chunk's bottom. For h = 60, d under 10 fails, 10
  // to 14 needs an arc as second bracket, and 15 or more passes either way.
  int32_t d = c.bottom - s.apx[firstBracket.last].y;
  bool secondArc = c.lastBr > c.firstBr && staff->brackets[c.firstBr + 1].type == kBracketArc;
  if (h > 6 * d || (h > 4 * d && !secondArc)) return Outcome::kPass;
  long crossing[2] = {-1, -1};
  long crossings = 0;
  long side = -1;
  const tag_CHUNK* stickOfCrossing = nullptr;
  for (long t = strokeIndex - 2; t <= strokeIndex + 2 && crossings < 2; ++t) {
    if (t == strokeIndex || t < 0 || t >= staff->nStrokes) continue;
    const tag_STK& other = staff->strokes[t];
    if (StrokeChunks(other) > 3) continue;
    bool inside = (other.left > body.left && other.left < body.right) ||
                  (other.right > body.left && other.right < body.right);
    if (!inside) continue;
    // The stick is the stroke's first chunk when that goes down, otherwise the second. A first
    // chunk skipped this way becomes the lead, and a chunk after a leading stick becomes the tail.
    const tag_CHUNK& first = s.chunks[other.firstChunk];
    const tag_CHUNK* stick = nullptr;
    const tag_CHUNK* lead = nullptr;
    const tag_CHUNK* tail = nullptr;
    if (first.type == kChunkDown) {
      stick = &first;
      tail = other.lastChunk > other.firstChunk ? &s.chunks[other.firstChunk + 1] : nullptr;
    } else if (other.lastChunk > other.firstChunk && s.chunks[other.firstChunk + 1].type == kChunkDown) {
      stick = &s.chunks[other.firstChunk + 1];
      lead = &first;
    }
    if (stick == nullptr) continue;
    int32_t ht = other.height;
    // The stick must make up nearly the whole stroke: with ht = 100 its height is at least 90.
    if (stick->width - stick->height > ht / 6 || ht - stick->height > ht / 10) continue;
    // A missing piece passes. One taller than a sixth of the stroke, up to a third, passes only if
    // it is straight and the corner element has something in dir above the low byte.
    auto pieceOk = [&](const tag_CHUNK* piece, const tag_wapx_type& corner) {
      if (piece == nullptr) return true;
      if (piece->width > ht / 6 || piece->height > ht / 3) return false;
      return piece->height <= ht / 6 || (piece->cls == kClassStraight && HasOutgoing(corner));
    };
    if (!pieceOk(lead, s.apx[stick->first]) || !pieceOk(tail, s.apx[stick->last])) continue;
    // An arc counts as a stick only when it is flat enough. The product is taken in 64 bits so
    // that a large arc2 cannot overflow.
    if (!(stick->cls == kClassStraight ||
          (stick->cls == kClassArc && stick->chord2 >= 9 * int64_t{stick->arc2})))
      continue;
    int32_t x = x_in_curve(s.apx, stick, (body.top + body.bottom) / 2);
    // x is where the stick stands at the body's middle height. A stick leaning out past an edge
    // may be off by a sixth of the body's height, but one drawn before the body gets no such
    // margin on the left.
    if ((other.right > body.right && x > body.right + height / 6) ||
        (other.left < body.left && x < body.left - height / 6) ||
        (t < strokeIndex && other.left < body.left && x < body.left))
      continue;
    if (2 * height > 3 * other.height || body.bottom - other.bottom > height / 3 ||
        other.top - body.top > height / 3)
      continue;
    const tag_wapx_type& top = s.apx[other.iTop];
    const tag_wapx_type& bottom = s.apx[other.iBottom];
    // A stick near an edge whose top-to-bottom line misses the body chunk is no crossing. If it
    // still stands inside the body it is remembered, since it may fill the gap between the body
    // and a true crossing.
    bool nearEdge = std::abs(x - body.left) <= width / 4 || std::abs(x - body.right) <= width / 4;
    if (nearEdge && cross_with_line(s.apx, &c, top.x, top.y, bottom.x, bottom.y) == 0) {
      if (x > body.left && x < body.right) side = t;
      continue;
    }
    crossing[crossings++] = t;
    stickOfCrossing = stick;
  }
  long runFirst = 0;
  long runLast = 0;
  if (crossings == 2) {
    // Three different stroke indexes spanning exactly 2 are consecutive, so no foreign stroke gets
    // swallowed by the candidate's range.
    runFirst = std::min({strokeIndex, crossing[0], crossing[1]});
    runLast = std::max({strokeIndex, crossing[0], crossing[1]});
    if (runLast - runFirst != 2) return Outcome::kPass;
  } else if (crossings == 1) {
    // With one crossing the strokes must be neighbours, or two apart with the side stick between:
    // body 1, crossing 3 and side 2 give min(3, 1) + 1 = 2.
    long apart = std::labs(crossing[0] - strokeIndex);
    bool sideBetween = apart == 2 && side >= 0 && side == std::min(crossing[0], strokeIndex) + 1;
    if (apart != 1 && !sideBetween) return Outcome::kPass;
    runFirst = std::min(crossing[0], strokeIndex);
    runLast = std::max(crossing[0], strokeIndex);
  } else {
    return Outcome::kPass;
  }
  if (runFirst != 0 && runLast != staff->nStrokes - 1) return Outcome::kPass;
  const tag_CHUNK& firstChunk = s.chunks[staff->strokes[runFirst].firstChunk];
  const tag_CHUNK& lastChunk = s.chunks[staff->strokes[runLast].lastChunk];
  // Here one chunk separates body and stick. If the stick reaches well below the body, and the
  // body's tail run starts at its second element far below its beginning, the shape is left to the
  // later stages.
  if (staff->strokes[runLast].lastChunk - staff->strokes[runFirst].firstChunk == 2 &&
      firstChunk.subCls == kBodySubclass && lastChunk.subCls == 301 && firstChunk.type == kChunkDown &&
      lastChunk.type == kChunkDown && stickOfCrossing != nullptr) {
    const tag_CHUNK& stick = lastChunk;
    long tailElement = firstChunk.last - firstChunk.turnTail;
    if (stick.bottom - firstChunk.bottom > stick.height / 4 && firstChunk.dir >= 11 &&
        tailElement == firstChunk.first + 1 && s.apx[tailElement].y - firstChunk.yBeg > stick.height / 3)
      return Outcome::kPass;
  }
  Candidate(s, firstChunk.first, lastChunk.last, kSymbolDollar, 1);
  return Outcome::kDone;
}

// Stage B, seven and two.
Outcome SevenTwo(const SSearch& s, const tag_CHUNK& c) {
  // Looks for a flat top ending at element e, followed by a long stem to the bottom. What follows
  // the stem decides between 7 and 2.
  const tag_wapx_type* apx = s.apx;
  int32_t h = c.height;
  const tag_CHUNK* after = After(s, c);
  // Returning kDone here also shuts out the later stages: a chunk under half the number's height
  // can only have become a dollar sign.
  if (s.n > 2 * h) return Outcome::kDone;
  if (after != nullptr && 3 * after->height - h > h / 6) return Outcome::kDone;
  long head = c.first + c.turnHead;
  long e = head;
  bool moved = false;
  // When the stroke still runs on in the top's direction at the end of the head run, the corner is
  // taken one element later, but not when that would be the chunk's last element.
  if (direct_suits(apx[head].dirOut, 13, 18) && head != c.last - 1 && head < c.last) {
    e = head + 1;
    moved = true;
  }
  int32_t depth = 0;
  int32_t deepest = 0;
  // When e comes no later than the top point, the depth is measured from the chunk's start and
  // deepest stays 0. Otherwise it is measured from the top, and one earlier element, or two after
  // a move, is checked for a sag, not going back before c.first.
  if (e <= c.iTop) {
    depth = std::abs(apx[e].y - c.yBeg);
  } else {
    depth = apx[e].y - c.top;
    deepest = depth;
    for (long k = e - 1; k >= e - (moved ? 2 : 1) && k >= c.first; --k)
      deepest = std::max(deepest, apx[k].y - c.top);
  }
  if (c.iBottom - e > 2) return Outcome::kPass;
  int32_t across = e <= c.iLeft ? apx[e].x - c.xBeg : apx[e].x - c.left;
  // The top may sag by two thirds of its length at most: 30 across allows a depth of 20.
  if (3 * depth > 2 * across || h < 4 * deepest) return Outcome::kPass;
  if (!direct_suits(GetDirection(c.xBeg, c.yBeg, apx[e].x, apx[e].y), 15, 19)) return Outcome::kPass;
  long first = c.first;
  if (const tag_CHUNK* b = Before(s, c)) {
    if (b->prev != -1 || 2 * b->height - h > h / 8) return Outcome::kPass;
    first = b->first;
  }
  // The top must reach at least h / 5 to the right and the stem must hold more than half the
  // height: for h = 80 that is 16 across and 45 down.
  if (apx[e].x - c.xBeg < h / 5 || 2 * (c.bottom - apx[e].y) - h < h / 8) return Outcome::kPass;
  if (after == nullptr) {
    Candidate(s, first, c.last, kSymbol7, 1);
    return Outcome::kDone;
  }
  const tag_CHUNK& n = *after;
  if (n.subCls == 401 || (n.cls == kClassStraight && n.width > n.height)) {
    // A base line that ends the stroke more than h / 4 to the right of the stem's end makes a 2.
    // The next test allows one more chunk after the base.
    if (n.next == -1 && n.xEnd - c.xEnd > h / 4 && h > 2 * n.height) {
      Candidate(s, first, n.last, kSymbol2, 1);
      return Outcome::kDone;
    }
    if (const tag_CHUNK* m = After(s, n)) {
      if (m->next == -1 && h >= 2 * m->height && m->xEnd - c.xEnd > h / 4 && h > 2 * n.height) {
        Candidate(s, first, m->last, kSymbol2, 1);
        return Outcome::kDone;
      }
    }
  }
  // A hook of at most a quarter of the height and a sixth in width still leaves a 7.
  if (n.next == -1 && h >= 4 * n.height && h >= 6 * n.width) {
    Candidate(s, first, n.last, kSymbol7, 1);
    return Outcome::kDone;
  }
  return Outcome::kPass;
}

// Stage C, a five whose top bar is a stroke of its own beside the body's stroke.
Outcome FiveWithBarStroke(const SSearch& s, const tag_CHUNK& c, long strokeIndex) {
  // Judges only the bar and its place against the body's top point, not the body's own shape,
  // which is why it comes after the seven and the two.
  const tag_CHUNK_STAFF* staff = s.staff;
  const tag_STK& body = staff->strokes[strokeIndex];
  int32_t height = body.height;
  int32_t xt = s.apx[body.iTop].x;
  // The following stroke is tried before the preceding one, and the first that fits is taken.
  for (long t : {strokeIndex + 1, strokeIndex - 1}) {
    if (t < 0 || t >= staff->nStrokes) continue;
    const tag_STK& bar = staff->strokes[t];
    long chunks = StrokeChunks(bar);
    if (bar.height > bar.width || chunks > 3 || 2 * bar.height - height > height / 8) continue;
    if (chunks == 3) {
      int32_t middle = s.chunks[bar.firstChunk + 1].width;
      if (middle < s.chunks[bar.firstChunk].width || middle < s.chunks[bar.lastChunk].width) continue;
    }
    // The bar has to begin within height / 5 of the body's top point, or that point has to lie
    // over the bar's left half.
    bool atTop = std::abs(bar.left - xt) <= height / 5 || (xt >= bar.left && xt <= bar.left + bar.width / 2);
    if (!atTop || std::abs(s.apx[bar.iLeft].y - body.top) > height / 5 || bar.bottom - body.top > height / 5)
      continue;
    int32_t h = c.height;
    // The range must run in drawing order. With the bar last, a piece before the body is included
    // if it is at most 2/5 of h (20 of 50); with the bar first, a piece after the body is included
    // if it is at most half of h.
    if (t > strokeIndex) {
      const tag_CHUNK* b = Before(s, c);
      long first = b != nullptr && 2 * h >= 5 * b->height ? b->first : c.first;
      Candidate(s, first, s.chunks[bar.lastChunk].last, kSymbol5, 2);
    } else {
      const tag_CHUNK* a = After(s, c);
      long last = a != nullptr && h >= 2 * a->height ? a->last : c.last;
      Candidate(s, s.chunks[bar.firstChunk].first, last, kSymbol5, 2);
    }
    return Outcome::kDone;
  }
  return Outcome::kPass;
}

// Stage D, nine and four.
Outcome NineFour(const SSearch& s, const tag_CHUNK& c, long strokeIndex) {
  // p ends the head run and q starts the tail run. The part below p is taken as the stem of a nine
  // or four, and the way the chunk begins then picks the digit.
  const tag_wapx_type* apx = s.apx;
  const tag_CHUNK_STAFF* staff = s.staff;
  int32_t h = c.height;
  const tag_CHUNK* after = After(s, c);
  const tag_CHUNK* before = Before(s, c);
  if (after != nullptr && (after->width > h / 4 || after->height > h / 4)) return Outcome::kPass;
  long p = c.first + c.turnHead;
  long q = c.last - c.turnTail;
  int32_t g = c.bottom - apx[p].y;
  long steps = c.iBottom - p;
  // The bottom point must come one or two elements after p, so the stem is nearly a single line.
  if (apx[p].y - apx[q].y > apx[p].x - apx[q].x || (steps != 1 && steps != 2)) return Outcome::kPass;
  // g, the stem's height, must lie between h / 4 and 7/8 of h: 20 to 70 for h = 80.
  if (2 * std::abs(apx[p].x - c.xEnd) > 3 * g || g < h / 4 || g > 3 * h / 4 + h / 8) return Outcome::kPass;
  if (steps == 2 && 3 * (c.bottom - apx[p + 1].y) < 2 * g && apx[p + 1].x - apx[c.iBottom].x > g / 4)
    return Outcome::kPass;
  const tag_wapx_type& bottom = apx[c.iBottom];
  // A bottom that is neither a stroke end nor a corner, and whose outgoing direction lies in 2 to
  // 8, is a curve running on rather than a stem's foot.
  if (!StrokeEnd(bottom) && !Sharp(bottom) && direct_suits(bottom.dirOut, 2, 8)) return Outcome::kPass;
  const tag_STK& stroke = staff->strokes[strokeIndex];
  // This subtraction gives the chunk's place within its stroke, and needs c to be a reference into
  // the staff's chunk array; a copy would break it.
  long place = &c - s.chunks - stroke.firstChunk;
  if (place > 2) return Outcome::kPass;
  if (place > 0) {
    if (c.right - s.chunks[stroke.firstChunk].left > h) return Outcome::kPass;
    if (before != nullptr && c.yEnd + apx[p].y < 2 * before->bottom) return Outcome::kPass;
  }
  long first = before != nullptr ? before->first : c.first;
  long last = after != nullptr ? after->last : c.last;
  // The piece before reaches back over the chunk's start, which closes the loop of a 9. Where the
  // joint has no corner, the slightest overlap is enough.
  if (before != nullptr &&
      (before->right - c.xBeg > h / 6 || (!Sharp(apx[c.first]) && before->right - c.xBeg > 0))) {
    Candidate(s, first, last, kSymbol9, 1);
    return Outcome::kDone;
  }
  // With a curved first bracket, the direction from the start to a point about h / 6 further on
  // decides: 0 to 8 gives 9, 9 to 15 gives 4, anything else passes. A straight beginning falls
  // through to 4.
  const brack_type& firstBracket = staff->brackets[c.firstBr];
  if (firstBracket.type != kBracketStraight && c.last - c.first - c.turnTail != 1) {
    long r = take_next_point(apx, firstBracket.last + 1, c.first, 0, 0, h / 6);
    if (r < 0) return Outcome::kPass;
    int32_t direction = GetDirection(c.xBeg, c.yBeg, apx[r].x, apx[r].y);
    if (direct_suits(direction, 0, 8)) {
      Candidate(s, first, last, kSymbol9, 1);
      return Outcome::kDone;
    }
    if (direct_suits(direction, 9, 15)) {
      Candidate(s, first, last, kSymbol4, 1);
      return Outcome::kDone;
    }
    return Outcome::kPass;
  }
  Candidate(s, first, last, kSymbol4, 1);
  return Outcome::kDone;
}

// A five's bar in the stroke after (then before) the body's: true with the candidate written.
bool FiveWithBar(const SSearch& s, const tag_CHUNK& c, long strokeIndex, long first, long last) {
  // first and last bound the body's part. The end on the bar's side is replaced by the bar's own,
  // so the candidate covers both strokes. False means that nothing was added and the caller must
  // decide alone.
  const tag_CHUNK_STAFF* staff = s.staff;
  const tag_STK& body = staff->strokes[strokeIndex];
  for (long t : {strokeIndex + 1, strokeIndex - 1}) {
    if (t < 0 || t >= staff->nStrokes) continue;
    const tag_STK& bar = staff->strokes[t];
    if (BarBeside(staff, c.last, c.turnTail, &body, &bar) == 0) continue;
    if (t > strokeIndex) {
      Candidate(s, first, s.chunks[bar.lastChunk].last, kSymbol5, 3);
    } else {
      Candidate(s, s.chunks[bar.firstChunk].first, last, kSymbol5, 3);
    }
    return true;
  }
  return false;
}

// Stage E, three, five or nine.
Outcome ThreeFiveNine(const SSearch& s, const tag_CHUNK& c, long strokeIndex) {
  // Starts from a guess of 5 or 9 taken from the corner at k, lets the piece before the chunk
  // change it, and adds a candidate only after the pieces on both sides have passed.
  const tag_wapx_type* apx = s.apx;
  const tag_CHUNK_STAFF* staff = s.staff;
  int32_t h = c.height;
  long tail = c.last - c.turnTail;
  long head = c.first + c.turnHead;
  // f is the height of the lower belly, from the tail run's start to the bottom. Under a third of
  // the chunk there is no belly to work with.
  int32_t f = c.bottom - apx[tail].y;
  if (f < h / 3) return Outcome::kDone;
  long k = head;
  if (head == tail && direct_suits(apx[head].dirOut, 17, 19) && head < c.last) k = head + 1;
  int32_t kind = Sharp(apx[k]) && c.bottom - apx[k].y > h / 3 ? kSymbol9 : kSymbol5;
  if (h - f < h / 8 && (kind == kSymbol9 || c.xBeg - apx[tail].x < h / 3)) return Outcome::kDone;
  long first = c.first;
  long last = c.last;
  const tag_CHUNK* b = Before(s, c);
  if (b != nullptr) {
    if (b->height > h / 2 + h / 8 || b->width > h / 2 + h / 8 || b->prev != -1) return Outcome::kDone;
    int32_t turn = distance_between_directions(b->dir, apx[c.first].dirOut);
    bool level = turn < 11 || (turn == 11 && b->dir >= 19 && apx[c.first].dirOut + 12 > b->dir);
    // A leading piece that is wider than tall, starts clearly left of the chunk and joins it by a
    // limited turn is the upper bow of a 3. This overrides either earlier guess.
    if (direct_suits(b->dir, 17, 21) && (b->cls == kClassStraight || b->subCls == 401) &&
        b->width > b->height && c.xBeg - b->xBeg > h / 5 && level)
      kind = kSymbol3;
    if (kind == kSymbol5) {
      // The leading piece starts close to k or to its left and is not far above it, so the top may
      // be closed. That is a 9 only if the piece is of subclass 402 and the tail start is not far
      // to its right; otherwise the chunk is dropped.
      if (b->xBeg - apx[k].x < h / 6 && apx[k].y - b->yBeg < h / 6) {
        if (b->subCls == 402 && apx[tail].x - b->xBeg <= h / 5) {
          kind = kSymbol9;
        } else {
          return Outcome::kDone;
        }
      }
    }
    if (kind == kSymbol5) {
      if (direct_suits(b->dir, 17, 23) &&
          (b->width > h / 2 || b->height > h / 2 || (turn < 11 && (b->width > h / 8 || b->height > h / 8))))
        return Outcome::kDone;
      if (b->xBeg - b->xEnd <= b->height && b->height > h / 4) return Outcome::kDone;
      if (b->xBeg > b->xEnd && b->width > h / 4) return Outcome::kDone;
    }
    first = b->first;
  }
  if (const tag_CHUNK* n = After(s, c)) {
    // A piece after the belly must end the stroke and stay modest: for h = 80, at most 50 tall and
    // 60 wide. It must also stay at least h / 4 below the piece before, if there is one.
    if (n->height > h / 2 + h / 8 || 4 * n->width > 3 * h || n->next != -1 || n->xEnd - n->xBeg > h / 4 ||
        (b != nullptr && n->top - b->bottom < h / 4))
      return Outcome::kDone;
    last = n->last;
  }
  if (kind == kSymbol3 || kind == kSymbol9) {
    Candidate(s, first, last, kind, 1);
    return Outcome::kDone;
  }
  // A separate bar settles the five at once. Without one, the beginning of the chunk has to pass
  // the two vetoes below.
  if (FiveWithBar(s, c, strokeIndex, first, last)) return Outcome::kDone;
  const brack_type& firstBracket = staff->brackets[c.firstBr];
  long bracketEnd = firstBracket.last;
  // The test bracketEnd > c.first stands before the reads at bracketEnd - 1, so the index stays
  // inside the chunk.
  bool hooked = c.xBeg < apx[c.first + 1].x && apx[bracketEnd].x - c.xBeg > h / 8 && bracketEnd > c.first &&
                apx[bracketEnd].dirOut > apx[bracketEnd - 1].dirOut - 12;
  bool downFromTop = c.first == c.iTop && b == nullptr && direct_suits(apx[c.first].dirOut, 10, 14);
  if (hooked || downFromTop) return Outcome::kDone;
  Candidate(s, first, last, kSymbol5, 3);
  return Outcome::kDone;
}

// The upward body of a five.
Outcome UpwardFive(const SSearch& s, const tag_CHUNK& c, long strokeIndex) {
  // The body is drawn from the bottom up, so its last leg has to be the five's top bar.
  // SearchDigit_L ignores the outcome and runs no other stage on such a chunk.
  const tag_wapx_type* apx = s.apx;
  int32_t h = c.height;
  if (s.n > 2 * h) return Outcome::kDone;
  for (const tag_CHUNK* piece : {After(s, c), Before(s, c)}) {
    if (piece == nullptr) continue;
    bool endsStroke = piece == After(s, c) ? piece->next == -1 : piece->prev == -1;
    if (!endsStroke || h < 6 * piece->height || h < 4 * piece->width) return Outcome::kDone;
  }
  long to = c.last;
  long from = c.last - 1;
  // A last leg shorter than h / 8 in both directions is taken as a hook, and the leg before it is
  // judged instead.
  if (from > c.first && std::abs(apx[to].x - apx[from].x) < h / 8 &&
      std::abs(apx[to].y - apx[from].y) < h / 8) {
    to = from;
    from = from - 1;
  }
  if (from < c.first) return Outcome::kDone;
  // The bar must be wider than h / 8 + h / 4, that is more than 30 for h = 80.
  if (!direct_suits(GetDirection(apx[to].x, apx[to].y, apx[from].x, apx[from].y), 5, 7) ||
      std::abs(apx[to].x - apx[from].x) <= h / 8 + h / 4)
    return Outcome::kDone;
  const tag_STK& stroke = s.staff->strokes[strokeIndex];
  long first = s.chunks[stroke.firstChunk].first;
  long last = s.chunks[stroke.lastChunk].last;
  if (!FiveWithBar(s, c, strokeIndex, first, last)) Candidate(s, first, last, kSymbol5, 3);
  return Outcome::kDone;
}

// A linear search for the chunk whose lo field holds this object's index; -1 when no chunk refers
// to it.
long ChunkOfObject(const tag_CHUNK_STAFF* staff, long object) {
  for (long k = 0; k < staff->nChunks; ++k)
    if (staff->chunks[k].lo == object) return k;
  return -1;
}

// The range of drawn-chunk ordinals of a low object.
bool Ordinals(const tag_CHUNK_STAFF* staff, const tag_LOWOBJ* obj, long* lo, long* hi) {
  long count = LO_HowManyChunks(staff->lo, obj);
  // Chunks of an object are numbered from 1, so 1 and count give its first and last. On false the
  // outputs must not be used, as either may be negative.
  if (count < 1) return false;
  *lo = LO_GetRealChunkInd(staff->lo, staff->chunks, staff->apx, obj, 1);
  *hi = LO_GetRealChunkInd(staff->lo, staff->chunks, staff->apx, obj, count);
  return *lo >= 0 && *hi >= 0;
}

}  // namespace
}  // namespace digit_search_l_cpp

using namespace digit_search_l_cpp;

// Returns 1 in every case, also with nothing to search. It does not switch the work class back, so
// kClassBent is still selected at the end.
int SearchDigit_L(tag_CHUNK_STAFF* staff) {
  if (staff->lo == nullptr || staff->chunks == nullptr) return 1;
  SSearch s{staff, staff->apx, staff->chunks, staff->numHeight};
  LO_SetWorkClass(staff->lo, kClassBent);
  tag_LOWOBJ* obj = nullptr;
  for (int more = LO_PickFirst(staff->lo, &obj); more != 0; more = LO_PickNext(staff->lo, &obj)) {
    if (obj->code != kBodySubclass) continue;
    long index = ChunkOfObject(staff, obj - staff->lo->objects);
    if (index < 0) continue;
    const tag_CHUNK& c = staff->chunks[index];
    // The stages index strokes and brackets with these values unchecked, so bad ones have to be
    // stopped here.
    if (c.stroke < 0 || c.stroke >= staff->nStrokes || c.firstBr < 0) continue;
    long stroke = c.stroke;
    if (c.type == kChunkUp) {
      UpwardFive(s, c, stroke);
      continue;
    }
    // The dollar sign goes first because it accepts a body down to a quarter of the number's
    // height, while SevenTwo ends the search for chunks under half of it.
    if (Dollar(s, c, stroke) == Outcome::kDone) continue;
    if (SevenTwo(s, c) == Outcome::kDone) continue;
    if (FiveWithBarStroke(s, c, stroke) == Outcome::kDone) continue;
    if (NineFour(s, c, stroke) == Outcome::kDone) continue;
    ThreeFiveNine(s, c, stroke);
  }
  return 1;
}

int BarBeside(const tag_CHUNK_STAFF* staff, long bodyLast, long tailLen, const tag_STK* body,
              const tag_STK* bar) {
  const tag_wapx_type* apx = staff->apx;
  // The bar must lie wholly above a line an eighth of the height below the body's centre: for a
  // body from 0 to 80 that line is at 50.
  int32_t middle = (body->top + body->bottom) / 2 + body->height / 8;
  if (body->height < 2 * bar->height || bar->bottom > middle || bar->top > middle) return 0;
  const tag_CHUNK& firstChunk = staff->chunks[bar->firstChunk];
  long chunks = StrokeChunks(*bar);
  // Doubts add 10 each and a low-lying bar adds 100. Only 101 or more leads to the last test, so a
  // low bar alone or all the small doubts together still pass.
  int score = 3 * bar->height > 2 * bar->width || 3 * bar->height > body->height ? 10 : 0;
  if (chunks > 1 || firstChunk.cls != kClassStraight) score += 10;
  if (bar->bottom - body->top > body->height / 4) score += 100;
  int32_t xt = apx[body->iTop].x;
  int32_t m = std::max(bar->width, body->width);
  if (bar->left >= xt) {
    // by is how far the bar starts to the right of the body's top point. For m = 60, 21 to 30 adds
    // a doubt, 31 to 60 is allowed only when the bar ends the staff, and more is refused.
    int32_t by = bar->left - xt;
    if (2 * by > m) {
      if (bar->lastChunk != staff->nChunks - 1 || by > m) return 0;
      score += 10;
    } else if (3 * by > m) {
      score += 10;
    }
  } else if (xt > bar->right) {
    return 0;
  }
  if (score < 101) return 1;
  // For a doubtful bar the left edge has to be less than m / 2 to the right of the point where the
  // body's tail run starts.
  long tail = std::max(bodyLast - tailLen, 0L);
  return 2 * (firstChunk.left - apx[tail].x) < m ? 1 : 0;
}

// Works in two passes: the first gathers the open fours and the mean height of the digits, the
// second compares each four with the other candidates. Objects are dropped by changing their code,
// so the stored indexes stay valid.
void Check_4(tag_CHUNK_STAFF* staff) {
  LOBlock* lo = staff->lo;
  if (lo == nullptr) return;
  int32_t saved = LO_GetWorkClassID(lo);
  LO_SetWorkClass(lo, kClassCandidate);
  constexpr int kMostFours = 9;
  long fours[kMostFours];
  int count = 0;
  int64_t heightSum = 0;
  long digits = 0;
  tag_LOWOBJ* obj = nullptr;
  for (int more = LO_PickFirst(lo, &obj); more != 0; more = LO_PickNext(lo, &obj)) {
    if (obj->code == kLowObjectDiscarded) continue;
    if (obj->code == kOpenFour) {
      // The table holds nine. A tenth open four ends the gathering, and what comes after it
      // neither enters the mean nor gets checked.
      if (count == kMostFours) break;
      fours[count++] = obj - lo->objects;
    }
    int32_t symbol = obj->code % 100;
    if (symbol >= 0 && symbol <= 9) {
      heightSum += obj->bottom - obj->top;
      ++digits;
    }
  }
  // With no digit found the mean is 0, which switches off the height test below instead of
  // discarding every four.
  int32_t h4 = digits > 0 ? static_cast<int32_t>(heightSum / digits) : 0;
  for (int k = 0; k < count; ++k) {
    tag_LOWOBJ& four = lo->objects[fours[k]];
    if (four.code == kLowObjectDiscarded) continue;
    if (h4 != 0 && four.bottom - four.top > 2 * h4) {
      four.code = kLowObjectDiscarded;
      continue;
    }
    long lo4 = 0;
    long hi4 = 0;
    if (!Ordinals(staff, &four, &lo4, &hi4)) continue;
    for (int more = LO_PickFirst(lo, &obj); more != 0; more = LO_PickNext(lo, &obj)) {
      if (obj == &four || obj->code == kLowObjectDiscarded || obj->code == kIgnoredInCheck ||
          obj->code == kOpenFour)
        continue;
      long first = 0;
      long last = 0;
      // Ranges of drawn chunks are compared inclusively: a four over 3 to 5 meets a candidate over
      // 5 to 6, but not one over 6 to 7.
      if (!Ordinals(staff, obj, &first, &last) || first > hi4 || last < lo4) continue;
      int32_t symbol = obj->code % 100;
      // A 1 sharing chunks with the four does not count against it, and neither does a slash lower
      // than 5/4 of the mean height (under 50 for a mean of 40).
      if (symbol == kSymbol1) continue;
      if (symbol == kSymbolSlash && obj->bottom - obj->top < h4 + h4 / 4) continue;
      four.code = kLowObjectDiscarded;
      break;
    }
  }
  if (saved != 0) {
    LO_SetWorkClass(lo, saved);
  } else {
    *ClassRecord(lo, kClassCandidate) = lo->work;
    // No class was selected on entry, so the work record is first copied back to the candidate
    // class and then cleared. Clearing it first would store an empty record.
    lo->work = SLowObjectClass{};
    lo->workClass = 0;
  }
}
