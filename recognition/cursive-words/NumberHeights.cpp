// The number's band from its stroke boxes and the loops among its chunks. The box list is the
// strokes' (at most 99); every chunk and element index read is one the chunk construction made.
#include "recognition/cursive-words/NumberHeights.h"

#include <algorithm>
#include <cstdlib>

#include "base/RomBugs.h"
#include "recognition/cursive-words/ChunkConstruction.h"
#include "recognition/cursive-words/LowObjects.h"
#include "recognition/cursive-words/WordTraceApproximation.h"

namespace number_heights_cpp {
namespace {

// The box array on the stack has this fixed size, and DefHeightsForNumber cuts the stroke count to
// it. Strokes past the hundredth have no part in the band.
constexpr long kMostBoxes = 100;

int32_t BoxHeight(const tag_BOX& b) {
  return b.bottom - b.top;
}

void Unite(tag_BOX* into, const tag_BOX& b) {
  into->left = std::min(into->left, b.left);
  into->top = std::min(into->top, b.top);
  into->right = std::max(into->right, b.right);
  into->bottom = std::max(into->bottom, b.bottom);
}

// Later boxes slide down in order, so index k then holds the next box. Callers look at k again
// instead of advancing.
void RemoveBox(tag_BOX* boxes, long* n, long k) {
  for (long m = k; m + 1 < *n; ++m)
    boxes[m] = boxes[m + 1];
  --*n;
}

// For a band of 100 to 200 the quarter is 25: y up to 125 is upper, 126 to 174 middle, 175 on
// lower. Points outside the band fall in the nearer outer zone.
int32_t Zone(int32_t y, int32_t top, int32_t bottom) {
  int32_t q = (bottom - top) / 4;
  if (y <= top + q) return kZoneUpper;
  if (y < bottom - q) return kZoneMiddle;
  return kZoneLower;
}

// The band (top, bottom) that applies at abscissa x.
void BandAt(const tag_BOX* boxes, long n, const tag_CHUNK_STAFF* staff, int32_t x, int32_t* top,
            int32_t* bottom) {
  *top = staff->numTop;
  *bottom = staff->numBottom;
  if (n == 0) return;
  if (x < boxes[0].left) {
    *top = boxes[0].top;
    *bottom = boxes[0].bottom;
    return;
  }
  if (x > boxes[n - 1].right) {
    *top = boxes[n - 1].top;
    *bottom = boxes[n - 1].bottom;
    return;
  }
  // The first box holding x decides. An x in a gap between boxes matches none and keeps the
  // averaged numTop and numBottom set above.
  for (long k = 0; k < n; ++k) {
    if (x < boxes[k].left || x > boxes[k].right) continue;
    *top = boxes[k].top;
    *bottom = boxes[k].bottom;
    // Where two neighbours overlap at x their bands are averaged: 100 to 200 and 120 to 240 give
    // 110 to 220.
    if (k + 1 < n && x >= boxes[k + 1].left && x <= boxes[k + 1].right) {
      *top = (boxes[k].top + boxes[k + 1].top) / 2;
      *bottom = (boxes[k].bottom + boxes[k + 1].bottom) / 2;
    }
    return;
  }
}

int64_t Distance2(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  // The products are widened to 64 bits. Callers compare squares, which avoids a square root.
  return int64_t{x1 - x0} * (x1 - x0) + int64_t{y1 - y0} * (y1 - y0);
}

// An element's direction as the loop's turn sum reads it.
int32_t LoopDirection(const tag_wapx_type* apx, long e, long first, long last) {
  bool sharp = (apx[e].flags & kApxSharpCorner) != 0;
  // The ends are settled before the sharp corner case, because that case reads the elements on
  // both sides and must stay inside the loop.
  if (e == first) return sharp ? apx[e].dir >> 8 : apx[e].dir;
  if (e == last) return GetDirection(apx[e - 1].x, apx[e - 1].y, apx[e].x, apx[e].y);
  if (sharp) return GetDirection(apx[e - 1].x, apx[e - 1].y, apx[e + 1].x, apx[e + 1].y);
  return apx[e].dir;
}

bool RunsLeftward(int32_t direction) {
  return direct_suits(direction, 4, 8);
}

bool Drawn(const tag_CHUNK& c) {
  return c.type != kChunkPenUp;
}

// True when the loop of chunks c (index k) and d is refused by one of the shapes that are no loop.
bool Refused(const tag_CHUNK_STAFF* staff, long k, long loopFirst, long loopLast, int32_t h) {
  const tag_CHUNK* chunks = staff->chunks;
  const tag_wapx_type* apx = staff->apx;
  const tag_CHUNK& c = chunks[k];
  const tag_CHUNK& d = chunks[k + 1];
  tag_BOX loop{};
  GetBox(apx, loopFirst, loopLast, &loop);
  int32_t width = loop.right - loop.left;
  // The loop is refused when d ends to the right of c's start by two thirds of the width or more:
  // 60 of 90 is enough.
  if (3 * (d.xEnd - c.xBeg) >= 2 * width) return true;
  if (direct_suits(d.dir, 17, 20) &&
      GetAngleBetweenTwoDir(d.dir, GetDirection(c.xEnd, c.yEnd, c.xBeg, c.yBeg)) > 3)
    return true;
  bool level = std::abs(c.yBeg - d.yEnd) <= h / 4;
  // An end gap over half of h refuses the loop, as 51 does for h = 100 (10404 > 10000), unless the
  // ends are level and have crossed. The gap is taken between the extended ends, while level uses
  // the ends of c and d themselves.
  if (4 * Distance2(apx[loopFirst].x, apx[loopFirst].y, apx[loopLast].x, apx[loopLast].y) > int64_t{h} * h &&
      !(level && c.xBeg > d.xEnd))
    return true;
  // d may be the last chunk; e is then null, and each test below checks for that before reading
  // it.
  const tag_CHUNK* e = d.next >= 0 && d.next < staff->nChunks ? &chunks[d.next] : nullptr;
  if (e != nullptr && e->yEnd > d.yBeg && e->left < loop.left) return true;
  if (level && 7 * (d.xEnd - apx[loopFirst].x) > 3 * width) {
    // Unless d turns on clockwise by more than a step where it goes on.
    int32_t incoming = GetDirection(apx[d.last - 1 >= d.first ? d.last - 1 : d.first].x,
                                    apx[d.last - 1 >= d.first ? d.last - 1 : d.first].y, d.xEnd, d.yEnd);
    bool turnsOn = e != nullptr && GetAngleBetweenTwoDir(incoming, apx[d.last].dirOut) < -1;
    if (!turnsOn) return true;
  }
  int32_t descent = c.yEnd - c.yBeg;
  if (k + 3 < staff->nChunks && e != nullptr && e->type == kChunkDown && e->next >= 0 &&
      e->next < staff->nChunks) {
    const tag_CHUNK& f = chunks[e->next];
    if (f.type == kChunkUp) {
      bool roundBelow = e->subCls == 402 && f.subCls == 402 && std::abs(c.yEnd - e->yEnd) <= h / 3 &&
                        3 * f.height > 2 * descent && f.last > f.first && apx[f.last].x < apx[f.last - 1].x;
      // The straight chunk below must be between two thirds and four thirds as tall as c: 41 to 79
      // for a descent of 60.
      bool stickBelow = e->cls == kClassStraight && 3 * e->height > 2 * descent &&
                        3 * e->height < 4 * descent && f.subCls == 401 && 3 * f.height > 2 * descent;
      if (roundBelow || stickBelow) return true;
    }
  }
  // This refuses a nearly straight c that a straight d retraces: their heights differ by less than
  // h / 3 and d runs within one direction step of c reversed.
  if (k + 2 < staff->nChunks && 16 * int64_t{c.arc2} < c.chord2 &&
      std::abs(descent - (d.yBeg - d.yEnd)) < h / 3 && d.cls == kClassStraight && e != nullptr &&
      e->subCls == 401 &&
      std::abs(GetAngleBetweenTwoDir(GetDirection(c.xEnd, c.yEnd, c.xBeg, c.yBeg), d.dir)) < 2)
    return true;
  return false;
}

}  // namespace
}  // namespace number_heights_cpp

using namespace number_heights_cpp;

void DefHeightsForNumber(tag_CHUNK_STAFF* staff) {
  // Zeros are set before any early return. With numHeight 0 the size test in GetCircles can't
  // pass, so no loop is filed.
  staff->numHeight = staff->numTop = staff->numBottom = 0;
  long n = std::min(staff->nStrokes, kMostBoxes);
  if (n <= 0 || staff->strokes == nullptr) return;
  tag_BOX boxes[kMostBoxes];
  for (long k = 0; k < n; ++k) {
    const tag_STK& s = staff->strokes[k];
    boxes[k] = tag_BOX{s.left, s.top, s.right, s.bottom};
  }
  // Boxes that overlap much are one piece. (The handheld merged none.)
  if (RomBugFixed()) {
    long i = 1;
    while (i < n) {
      const tag_BOX& before = boxes[i - 1];
      // With a previous box 60 high, an overlap of 21 merges and 20 does not. The index stays put
      // after a merge, so the grown box is tested against the next one.
      if (boxes[i].left <= before.right && 3 * std::abs(before.right - boxes[i].left) > BoxHeight(before)) {
        Unite(&boxes[i - 1], boxes[i]);
        RemoveBox(boxes, &n, i);
      } else {
        ++i;
      }
    }
  }
  int64_t heightSum = 0;
  int32_t highest = 0;
  int64_t gapSum = 0;
  for (long k = 0; k < n; ++k) {
    heightSum += BoxHeight(boxes[k]);
    highest = std::max(highest, BoxHeight(boxes[k]));
    // Overlapping neighbours count as a gap of 0, so they can't cancel real gaps in the mean.
    if (k > 0) gapSum += std::max(0, boxes[k].left - boxes[k - 1].right);
  }
  int64_t meanHeight = heightSum / n;
  int64_t meanGap = n > 1 ? gapSum / (n - 1) : 0;
  // Small pieces join their nearer neighbour or leave the statistics.
  long k = 0;
  // The highest and mean values were fixed before this loop and are not updated as boxes are
  // joined or dropped.
  while (k < n) {
    int32_t h = BoxHeight(boxes[k]);
    // With a highest box of 90, a height of 22 is dropped (90 > 88) and 23 is not, provided it is
    // also below the mean.
    if (highest > 4 * h && h < meanHeight) {
      RemoveBox(boxes, &n, k);
      continue;
    }
    // A lone box must stop here: the neighbour choice below would otherwise pick index 1, which
    // does not exist.
    if ((highest <= 2 * h && h >= meanHeight) || n == 1) {
      ++k;
      continue;
    }
    long other = k == 0 ? 1 : k + 1 == n ? k - 1 : -1;
    int32_t gapAfter = k + 1 < n ? boxes[k + 1].left - boxes[k].right : 0;
    int32_t gapBefore = k > 0 ? boxes[k].left - boxes[k - 1].right : 0;
    // An inner box goes to the side with the smaller gap; on a tie it takes the following box.
    if (other < 0) other = gapBefore < gapAfter ? k - 1 : k + 1;
    int32_t gap = other > k ? gapAfter : gapBefore;
    const tag_BOX& neighbour = boxes[other];
    int32_t nh = BoxHeight(neighbour);
    // The neighbour spans this box when its top and bottom reach beyond the box's by no more than
    // a third of the neighbour's height. Such a box stays on its own.
    bool spans = neighbour.bottom - boxes[k].bottom <= nh / 3 && boxes[k].top - neighbour.top <= nh / 3;
    if (gap >= meanGap || spans) {
      ++k;
      continue;
    }
    // Uniting must come first, since the removal shifts indices. When the neighbour was the
    // following box, it slides into k, and the grown box is examined again.
    Unite(&boxes[other], boxes[k]);
    RemoveBox(boxes, &n, k);
    if (other < k) k = other + 1;
  }
  if (n == 0) return;
  int64_t topSum = 0;
  int64_t bottomSum = 0;
  for (long m = 0; m < n; ++m) {
    topSum += boxes[m].top;
    bottomSum += boxes[m].bottom;
  }
  // These averages must be stored before the zone loop, because BandAt falls back on them.
  staff->numTop = static_cast<int32_t>(topSum / n);
  staff->numBottom = static_cast<int32_t>(bottomSum / n);
  staff->numHeight = staff->numBottom - staff->numTop;
  for (long c = 0; c < staff->nChunks; ++c) {
    tag_CHUNK& chunk = staff->chunks[c];
    if (!Drawn(chunk)) continue;
    int32_t top = 0;
    int32_t bottom = 0;
    // zoneBeg is written only for a chunk without a predecessor; zoneEnd is written for every
    // drawn chunk.
    if (chunk.prev == -1) {
      BandAt(boxes, n, staff, chunk.xBeg, &top, &bottom);
      chunk.zoneBeg = Zone(chunk.yBeg, top, bottom);
    }
    BandAt(boxes, n, staff, chunk.xEnd, &top, &bottom);
    chunk.zoneEnd = Zone(chunk.yEnd, top, bottom);
  }
}

// DefHeightsForNumber must run first, since numHeight sets the accepted loop size. The result is 1
// whether or not loops were found; they are seen in the low objects and in each chunk's link.
int GetCircles(tag_CHUNK_STAFF* staff) {
  if (staff->nChunks < 2 || staff->chunks == nullptr || staff->apx == nullptr) return 1;
  tag_CHUNK* chunks = staff->chunks;
  const tag_wapx_type* apx = staff->apx;
  int32_t n = staff->numHeight;
  for (long k = 0; k + 1 < staff->nChunks; ++k) {
    tag_CHUNK& c = chunks[k];
    const tag_CHUNK& d = chunks[k + 1];
    if (c.type != kChunkDown || c.next != k + 1 || d.type != kChunkUp || c.subCls != 402) continue;
    if (d.subCls != 402 && d.cls != kClassStraight) continue;
    int32_t h = std::max(c.yEnd - c.yBeg, d.yBeg - d.yEnd);
    // The taller side of the pair must be between two thirds and four thirds of the number's
    // height: 61 to 119 for a height of 90.
    if (!(2 * n / 3 < h && h < 4 * n / 3)) continue;
    long first = c.first;
    long last = d.last;
    // Signed direction changes are summed element by element, positive for counter-clockwise, so
    // wiggles cancel and only the net turn counts.
    long turn = 0;
    for (long e = first; e < last; ++e)
      turn +=
          GetAngleBetweenTwoDir(LoopDirection(apx, e, first, last), LoopDirection(apx, e + 1, first, last));
    int32_t startDirection = LoopDirection(apx, first, first, last);
    if (c.prev >= 0 && Drawn(chunks[c.prev])) {
      const tag_CHUNK& b = chunks[c.prev];
      int32_t lastSegment =
          b.last > b.first ? GetDirection(apx[b.last - 1].x, apx[b.last - 1].y, b.xEnd, b.yEnd) : b.dir;
      // A predecessor that starts further right and is round or straight joins the loop whole.
      // Otherwise only its last segment may join, if it runs leftward.
      if (b.xBeg > c.xBeg && (b.subCls == 402 || b.cls == kClassStraight)) {
        first = b.first;
        turn += GetAngleBetweenTwoDir(b.dir, startDirection);
      } else if (RunsLeftward(lastSegment) && c.first > 0) {
        first = c.first - 1;
        turn += GetAngleBetweenTwoDir(lastSegment, startDirection);
      }
    }
    if (d.next >= 0 && d.next < staff->nChunks && Drawn(chunks[d.next])) {
      const tag_CHUNK& e = chunks[d.next];
      int32_t endDirection = LoopDirection(apx, d.last, c.first, d.last);
      int32_t into = GetAngleBetweenTwoDir(endDirection, e.dir);
      // The following chunk closes the loop only if it runs leftward, ends above c's foot and does
      // not turn back clockwise.
      if (RunsLeftward(e.dir) && e.yEnd < c.yEnd && into >= 0) {
        last = e.last;
        turn += into;
      }
    }
    tag_BOX loop{};
    GetBox(apx, first, last, &loop);
    int32_t width = loop.right - loop.left;
    int32_t height = loop.bottom - loop.top;
    // The loop is open when the gap between c's start and d's end is at least a fifth of h: 20 for
    // h = 100. An open loop needs a turn of 17 and a width under one and a half heights, a closed
    // one only a turn of 12.
    bool open = 25 * Distance2(c.xBeg, c.yBeg, d.xEnd, d.yEnd) >= int64_t{h} * h;
    if (open ? (turn < 17 || 2 * width >= 3 * height) : turn < 12) continue;
    if (Refused(staff, k, first, last, h)) continue;
    long index = LO_Add(staff->lo, apx, kClassLoop, first, last, 0, -1);
    // A failed add leaves the chunk's link as it was.
    if (index >= 0) c.link = static_cast<int32_t>(index);
  }
  return 1;
}
