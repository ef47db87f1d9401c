// Height zones and the writing slope. The slope's sums are kept in 32 bits: 16-bit sums wrap on long
// words with tall strokes and would give a wrong slope.
#include "recognition/cursive-trajectory/LineZones.h"

#include "recognition/cursive-trajectory/CursiveMemory.h"

namespace {

constexpr unsigned long kZonesLineModeOffset = 148;
constexpr uint16_t kZonesNumbersMode = 32;
constexpr int16_t kZonesOuterTop = 10054;
constexpr int16_t kZonesOuterBottom = 10294;

struct ZonesSums {
  long sx = 0;
  long sy = 0;
  long so = 0;
};

// One pass over the downstrokes (an upper extremum followed by a lower one). `steep` says which
// downstrokes count into Sx and Sy; the others add their dy to So.
template <typename Steep>
ZonesSums ZonesPass(const low_type* low, Steep steep) {
  ZonesSums sums;
  for (const SPEC_TYPE* e = low->specl[0].next; e != nullptr && e->next != nullptr; e = e->next) {
    const SPEC_TYPE* f = e->next;
    if (!(e->mark == 1 || e->mark == 2) || !(f->mark == 3 || f->mark == 4)) continue;
    const long a = e->iend, c = f->ibeg;
    const auto dy = static_cast<int16_t>(low->y[c] - low->y[a]);
    const auto dx = static_cast<int16_t>(low->x[a] - low->x[c]);
    if (steep(long{dy}, long{dx})) {
      sums.sy += dy;
      sums.sx += dx;
    } else {
      sums.so += dy;
    }
  }
  return sums;
}

long ZonesAbs(long v) {
  return v < 0 ? -v : v;
}

}  // namespace

void DefLineThresholds(low_type* low) {
  const long t = low->box.top, b = low->box.bottom;
  int16_t* h = low->hght;
  h[0] = static_cast<int16_t>(t < kZonesOuterTop ? (t + kZonesOuterTop) / 2 : kZonesOuterTop);
  const long d = kLineTop - h[0];
  h[1] = static_cast<int16_t>(kLineTop - (2 * d + 1) / 3);
  h[2] = static_cast<int16_t>(kLineTop - (d + 1) / 3);
  h[3] = static_cast<int16_t>(kLineTop - (d + 3) / 6);
  h[4] = 10152;
  h[5] = 10170;
  h[6] = 10179;
  h[7] = 10197;
  h[11] = static_cast<int16_t>(b > kZonesOuterBottom ? (b + kZonesOuterBottom) / 2 : kZonesOuterBottom);
  const long e = h[11] - kLineBottom;
  h[8] = static_cast<int16_t>(kLineBottom + (e + 3) / 6);
  h[9] = static_cast<int16_t>(kLineBottom + (e + 1) / 3);
  h[10] = static_cast<int16_t>(kLineBottom + (2 * e + 1) / 3);
  low->hght_max = 32767;
  if (RCGetH(low->rc, kZonesLineModeOffset) == kZonesNumbersMode) {
    low->thr_small = (2 * 40 + 1) / 3;
    low->thr_length = 200;
  } else {
    low->thr_small = 40;
    low->thr_length = 400;
  }
}

int16_t HeightInLine(int16_t y, low_type* low) {
  for (int z = 1; z <= 12; ++z)
    if (y <= low->hght[z - 1]) return static_cast<int16_t>(z);
  return 13;
}

int16_t measure_slope(low_type* low) {
  if (low->specl == nullptr || low->specl[0].next == nullptr || low->specl[0].next->next == nullptr) return 0;
  ZonesSums sums = ZonesPass(low, [](long dy, long dx) { return dy >= 1 && dy > 2 * ZonesAbs(dx); });
  if (3 * sums.sy < 4 * sums.so) {
    sums = ZonesPass(low, [](long dy, long dx) { return dy >= 1 && dy > ZonesAbs(dx); });
    if (3 * sums.sy < 4 * sums.so) sums = ZonesPass(low, [](long dy, long) { return dy >= 1; });
  }
  if (sums.sy == 0) return 0;
  long slope = sums.sx * 100 / sums.sy;
  if (slope > 32767) slope = 32767;
  if (slope < -32768) slope = -32768;
  return static_cast<int16_t>(slope);
}
