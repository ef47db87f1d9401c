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

constexpr int32_t kRuleCrossedBefore = 33;
constexpr int32_t kRuleCrossedAfter = 34;

struct SSpan {
  long firstChunk;  // chunk indices of the answer's first and last drawn chunks
  long lastChunk;
  long chunks;
};

bool AnswerSpan(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
                const tag_LOWOBJ* answer, SSpan* span) {
  span->chunks = LO_HowManyChunks(lo, answer);
  if (span->chunks < 1) return false;
  long o1 = LO_GetRealChunkInd(lo, chunks, apx, answer, 1);
  long o2 = LO_GetRealChunkInd(lo, chunks, apx, answer, span->chunks);
  if (o1 < 0 || o2 < 0) return false;
  span->firstChunk = realInd[o1];
  span->lastChunk = realInd[o2];
  return true;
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
  if (f.yEnd < f.yBeg) {
    if (f.next < 0) return false;
    ci = f.next;
  }
  if (si != 0 && !lastDrawn) return false;
  const tag_CHUNK& c = chunks[ci];
  if (c.first >= c.iBottom) return false;
  int32_t hc = c.height;
  // 1. The stem's start: the point before its largest step down.
  long k = -1;
  int32_t largest = 0;
  for (long e = c.first; e < c.iBottom; ++e) {
    int32_t step = apx[e + 1].y - apx[e].y;
    if (step > 0 && step >= largest) {
      largest = step;
      k = e;
    }
  }
  if (k < 0) return false;
  if (k != chunks[s.firstChunk].first) {
    int32_t d = PointDirection(apx, k, k + 1);
    constexpr uint8_t kEnds = kApxStrokeStart | kApxStrokeEnd;
    long kk = c.iTop < k && (apx[c.iTop].flags & kEnds) == 0 ? c.iTop : k;
    int32_t e = find_direct_backward(apx, kk, 0, 0, hc / 8);
    if (d < 12 && direct_suits(e, 20, 7)) e += 12 - d;
    // The handheld took 23 off a direction past 23.
    if (e > 23) e -= RomBugFixed() ? 24 : 23;
    if (e < 1 || e > 9) return false;
  }
  // 2. The dash across the stem.
  int32_t dashMiddle = (dash.left + dash.right) / 2;
  int32_t bodyMiddle = (s.left + s.right) / 2;
  bool across = (dashMiddle >= s.left && dashMiddle <= s.right - s.width / 4) ||
                (bodyMiddle >= dash.left + s.width / 4 && bodyMiddle <= dash.right) ||
                (dash.left <= s.left && s.right <= dash.right) ||
                (s.left <= dash.left && dash.right <= s.right);
  int32_t dashHeight = (dash.top + dash.bottom) / 2;
  if (!across || dashHeight < c.top + hc / 6 || dashHeight > c.bottom - hc / 4) return false;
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
  if ((apx[j].y - apx[k].y) / 10 > dash.right - (apx[k].x + s.left) / 2) return false;
  if (r - (apx[before.last].x - apx[j].x) > hc / 8 || 2 * r - hc > hc / 8) return false;
  if (!direct_suits(PointDirection(apx, c.iTop, j), 8, 11)) return false;
  if (!direct_suits(PointDirection(apx, j, before.last), 15, 19)) return false;
  int32_t back = find_direct_backward(apx, j - 1, 0, 0, hc / 8);
  if (direct_suits(back, 13, 0)) return false;
  if (direct_suits(back, 8, 12)) {
    bool rises = false;
    for (long p = j + 1; p <= before.last; ++p)
      if (apx[p].y < apx[j].y) rises = true;
    if (!rises || high >= apx[before.last].y) return false;
  }
  LO_Add(staff->lo, apx, kClassCandidate, chunks[s.firstChunk].first, dash.last, kPoundCode, -1);
  return true;
}

}  // namespace
}  // namespace number_decision_cpp

using namespace number_decision_cpp;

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
      return 3 * bar.height / 2 < bar.width && middle > answer->top + h / 4 &&
             middle < answer->bottom - h / 4 && (2 * over > bar.width || 2 * over > w);
    };
    if (s1 > 0 && crossing(strokes[s1 - 1])) {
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
      bool holds = w == 0 && other.left <= answer->left && answer->left <= other.right;
      if (covers || holds) return deleteAnswer();
    }
  }
  int32_t t = w / 3;
  for (long s = 0; s < nStrokes; ++s) {
    if (s == s1 || (span.chunks >= 2 && s == s2)) continue;
    const tag_STK& other = strokes[s];
    if (other.left < answer->left + t && other.right > (code == 2 ? answer->right : answer->right - t))
      return deleteAnswer();
    if (code == 2 || Overlap(answer->left, answer->right, other.left, other.right) <= 0) continue;
    for (long c = other.firstChunk; c <= other.lastChunk; ++c) {
      const tag_CHUNK& chunk = chunks[c];
      if (Overlap(answer->left, answer->right, chunk.left, chunk.right) <= 0) continue;
      if (CheckQIntersec(apx, answer->first, answer->last, chunk.first, chunk.last) != 0 ||
          CheckQIntersec(apx, answer->first, answer->last, chunk.iTop, chunk.iBottom) != 0)
        return deleteAnswer();
    }
  }
  return 0;
}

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

int StrokeBeside(const tag_CHUNK_STAFF* staff, long ai, long bi) {
  const tag_STK& a = staff->strokes[ai];
  const tag_STK& b = staff->strokes[bi];
  const tag_wapx_type* apx = staff->apx;
  if ((a.left <= b.left && b.right <= a.right) || (b.left <= a.left && a.right <= b.right)) return 1;
  if (std::min(a.right, b.right) < std::max(a.left, b.left)) {
    bool beside = b.left > a.right && b.top < a.top + a.height / 4 && b.left - apx[a.iTop].x <= b.width / 4;
    return beside ? 2 : 0;
  }
  if (a.bottom < b.bottom) {
    int32_t x0 = apx[a.iBottom].x;
    int32_t d = a.right > b.right ? b.right - x0 : x0 - b.left;
    return 2 * d <= b.width ? 2 : 1;
  }
  if (b.top < a.top) {
    int32_t x0 = apx[a.iTop].x;
    int32_t d = a.right < b.right ? x0 - b.left : b.right - x0;
    return 4 * d <= b.width ? 2 : 1;
  }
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
    int32_t x = chunk.cls == kClassStraight ? x_in_line(apx[chunk.iTop].x, apx[chunk.iTop].y,
                                                        apx[chunk.iBottom].x, apx[chunk.iBottom].y, middle)
                                            : x_in_curve(apx, &chunk, middle);
    if (x > b.left && x < b.right) d = std::max(d, Overlap(chunk.left, chunk.right, b.left, b.right));
  }
  return 4 * d <= b.width ? 2 : 1;
}

int ComposeTrace(const tag_wapx_type* apx, long first, long last, tag_WORD_TRACE* trace) {
  long n = 0;
  trace[n++] = tag_WORD_TRACE{-1, -1, 0};
  for (long k = first; k <= last; ++k)
    trace[n++] = tag_WORD_TRACE{static_cast<int16_t>(apx[k].x), static_cast<int16_t>(apx[k].y), 0};
  trace[n] = tag_WORD_TRACE{-1, -1, 0};
  return 1;
}
