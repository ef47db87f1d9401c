// The three-to-five and six corrections over candidate objects. Every element index is taken from the
// objects' chunks, which the chunk construction made; nothing is allocated.
#include "recognition/cursive-words/NumberCorrections.h"

#include <cstdint>

#include "base/RomBugs.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace number_corrections_cpp {
namespace {

// The last two digits of a code name the symbol, so 1303, 1403 and so on all pass as a 3, while a
// correction writes the 1300 form whatever hundreds the object came with.
constexpr int32_t kThreeCode = 1303;
constexpr int32_t kFiveCode = 1305;
constexpr int32_t kSixCode = 1306;
constexpr int32_t kZeroCode = 1300;

// The chunk indices of the object's first and last drawn chunks, or false.
bool EndChunks(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
               const tag_LOWOBJ* obj, long* c1, long* c2, long* ord1, long* ord2) {
  long count = LO_HowManyChunks(lo, obj);
  if (count < 1) return false;
  *ord1 = LO_GetRealChunkInd(lo, chunks, apx, obj, 1);
  *ord2 = LO_GetRealChunkInd(lo, chunks, apx, obj, count);
  if (*ord1 < 0 || *ord2 < 0) return false;
  *c1 = realInd[*ord1];
  *c2 = realInd[*ord2];
  return true;
}

int32_t Toward(const tag_wapx_type* apx, long from, long to) {
  return GetDirection(apx[from].x, apx[from].y, apx[to].x, apx[to].y);
}

// The side (-1, 0, 1) of point p of the directed line a -> b.
int Side(const tag_wapx_type& a, const tag_wapx_type& b, const tag_wapx_type& p) {
  // The products are taken in 64 bits. With a = (0, 0), b = (10, 0) and p = (5, 3) the value is 10
  // * 3 - 5 * 0 = 30, so the side is 1; a point on the line gives 0.
  int64_t v = (int64_t{b.x} - a.x) * (int64_t{p.y} - a.y) - (int64_t{p.x} - a.x) * (int64_t{b.y} - a.y);
  return (v > 0) - (v < 0);
}

int64_t Distance2(const tag_wapx_type& a, int32_t x, int32_t y) {
  return (int64_t{a.x} - x) * (a.x - x) + (int64_t{a.y} - y) * (a.y - y);
}

}  // namespace
}  // namespace number_corrections_cpp

using namespace number_corrections_cpp;

int ThreeToFive(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
                tag_LOWOBJ** objs, long n) {
  if (n == 0) return 0;
  // The handheld kept a bulge and a waist for the objects after that have none of their own.
  long keptBulge = -1;
  long keptWaist = -1;
  for (long k = 0; k < n; ++k) {
    tag_LOWOBJ* obj = objs[k];
    if (obj == nullptr || obj->code == kLowObjectDiscarded || obj->code < kThreeCode ||
        (obj->code - kThreeCode) % 100 != 0)
      continue;
    long c1 = 0, c2 = 0, o1 = 0, o2 = 0;
    if (!EndChunks(lo, chunks, apx, realInd, obj, &c1, &c2, &o1, &o2)) continue;
    long e1 = chunks[c1].first;
    long e2 = chunks[c2].last - 1;
    long bulge = -1;
    // Both comparisons are strict, so a flat right edge is no bulge, and e stops one short of the
    // last point because the test reads e + 1.
    for (long e = e1 + 1; e <= e2 && bulge < 0; ++e)
      if (apx[e].x > apx[e - 1].x && apx[e].x > apx[e + 1].x) bulge = e;
    // A bulge kept from an earlier object moves the start of the waist search there, while its end
    // stays at this object's e2.
    if (bulge < 0 && !RomBugFixed()) bulge = keptBulge;
    if (bulge < 0) continue;
    long waist = -1;
    for (long e = bulge + 1; e <= e2 && waist < 0; ++e)
      if (apx[e].x < apx[e - 1].x && apx[e].x < apx[e + 1].x) waist = e;
    if (waist < 0 && !RomBugFixed()) waist = keptWaist;
    if (waist < 0) continue;
    keptBulge = bulge;
    keptWaist = waist;
    int32_t waistTurn = GetAngleBetweenTwoDir(Toward(apx, waist, waist + 1), Toward(apx, waist, waist - 1));
    if (waistTurn < 5) continue;  // at least 3, and 5 for a change
    int32_t t = GetAngleBetweenTwoDir(Toward(apx, bulge, bulge - 1), Toward(apx, bulge, bulge + 1));
    bool left = apx[waist].x < apx[e1].x;
    // A fold of 0 is enough alone, and 1 also needs the waist left of the start. At 2 the start
    // must lie the same way from the bulge as the next point. Anything wider stays a 3.
    if (t <= 1) {
      if (t < 1 || left) obj->code = kFiveCode;
    } else if (t == 2 && bulge != e1 + 1) {
      if (left && GetAngleBetweenTwoDir(Toward(apx, bulge, e1), Toward(apx, bulge, bulge + 1)) < 1)
        obj->code = kFiveCode;
    }
  }
  return 1;
}

int RecognizeZCCW(LOBlock* lo, const tag_CHUNK* chunks, const tag_wapx_type* apx, const int32_t* realInd,
                  tag_LOWOBJ** objs, long n) {
  for (long k = 0; k < n; ++k) {
    tag_LOWOBJ* obj = objs[k];
    if (obj == nullptr || obj->code == kLowObjectDiscarded) continue;
    long i1 = 0, i2 = 0, o1 = 0, o2 = 0;
    if (!EndChunks(lo, chunks, apx, realInd, obj, &i1, &i2, &o1, &o2) || o2 != o1 + 1) continue;
    const tag_CHUNK& c1 = chunks[i1];
    const tag_CHUNK& c2 = chunks[i2];
    // The two chunks must make up a whole stroke, linked to each other with nothing before or
    // after them.
    if (c1.next != i2 || c1.type != kChunkDown || c1.subCls != 502 || c2.subCls != 402 || c1.prev != -1 ||
        c2.next != -1)
      continue;
    int32_t wd = c2.right - c1.left;
    // This test comes before the symbol is looked at, so it makes a 6 of an object with any live
    // code.
    if (3 * (c2.right - c2.xBeg) > wd && 3 * (c2.right - c2.xEnd) > wd && c1.iLeft != c1.first &&
        c1.height > 2 * c2.height) {
      obj->code = kSixCode;
      continue;
    }
    int32_t symbol = obj->code % 100;
    if (symbol == 2) {
      // With a second chunk 50 high, a width of 71 gives 497 < 500 and a 6, while 72 gives 504 and
      // stays a 2.
      if (7 * wd < 10 * c2.height) obj->code = kSixCode;
      continue;
    }
    if (symbol != 8 || 3 * c2.height <= 2 * c1.height) continue;
    const tag_wapx_type& a = apx[c2.iRight];
    const tag_wapx_type& z = apx[c2.last];
    const tag_wapx_type& p = apx[c1.last - c1.turnTail];
    const tag_wapx_type& q = apx[c1.first + c1.turnHead];
    // An 8 needs the segments a-z and p-q to cross, and two ends on one side of the other line
    // rule that out. An end exactly on the line gives 0 and goes on to the last test.
    if (Side(a, z, p) * Side(a, z, q) > 0 || Side(p, q, a) * Side(p, q, z) > 0) {
      obj->code = kZeroCode;
      continue;
    }
    int32_t kk = p.x - c2.xEnd;
    // Squares at 9 to 4 compare distances at 3 to 2 without roots: 30 to the start against 40 to p
    // gives 8100 > 6400 and passes.
    if (9 * Distance2(z, c1.xBeg, c1.yBeg) > 4 * Distance2(z, p.x, p.y) && kk >= 1 && c2.right - q.x > 3 * kk)
      obj->code = kZeroCode;
  }
  return 1;
}
