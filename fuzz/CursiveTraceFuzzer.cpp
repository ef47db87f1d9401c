// Fuzzes the cursive trajectory analysis over any pen trace and control fields: `low_level` never
// faults, frees every block it takes, and on success leaves xr elements within the format's ranges,
// the start element first, a break and the terminator last, boxes that are those of their points and
// movable elements (points and bars) within one stroke each; the line stage leaves its mode (text or
// numbers) and confidences from its table.
//
// Input: 22 bytes of control fields (11 big-endian 16-bit values for the control block's offsets 4,
// 6, 144, 146, 172, 174, 182, 226, 228, 230 and 232; missing bytes read 0), then the trace, 4 bytes a
// point (x, y, big-endian 16-bit), at most 3303 points (one more than the analysis takes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveTrajectory.h"

namespace {

constexpr unsigned long kFieldOffsets[] = {4, 6, 144, 146, 172, 174, 182, 226, 228, 230, 232};
constexpr size_t kMostPoints = 3303;

void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckResult(const std::vector<PS_point_type>& trace, rc_type& rc, const xrdata_type& xrdata) {
  // The line stage ran in either mode: its mode is text or numbers, its confidences the table's.
  const unsigned mode = RCGetH(&rc, 148);
  Require(mode == 16 || mode == 32);
  for (unsigned long offset : {238UL, 240UL}) {
    const unsigned sure = RCGetH(&rc, offset);
    Require(sure == 0 || sure == 45 || sure == 50 || sure == 55 || sure == 75 || sure == 90);
  }
  if ((RCGetH(&rc, 144) & 0x40) != 0) {
    Require(xrdata.len == 0);
    return;
  }
  Require(xrdata.len >= 2 && xrdata.len < kXrMaxElements);
  const xrd_el_type* xrd = xrdata.xrd;
  Require(xrd[0].type == X_BRK);
  Require(X_IsBreak(&xrd[xrdata.len - 1]));
  Require(xrd[xrdata.len].type == X_NONE);
  const long n = static_cast<long>(trace.size());
  for (int64_t k = 0; k < xrdata.len; ++k) {
    const xrd_el_type& xr = xrd[k];
    Require(xr.type >= 1 && xr.type <= 63 && xr.penalty <= 18 && xr.height <= 15 && xr.shift <= 15 &&
            xr.orient <= 31 && xr.link <= 15 && xr.reserved == 0);
    const int16_t ibeg = XrIBeg(&xr), iend = XrIEnd(&xr);
    Require(ibeg >= 0 && ibeg <= iend && iend < n);
    // Movable types come only from points and bars, one piece of a stroke each.
    if (GetXrMovable(&xr)) {
      Require(xr.type == 52 || xr.type == 54 || xr.type == 58 || xr.type == 59);
      for (int16_t i = ibeg; i <= iend; ++i)
        Require(trace[i].y != kPenUp);
    }
    _RECT expected;
    GetBoxFromTrace(trace.data(), ibeg, iend, &expected);
    const _RECT box = XrBox(&xr);
    Require(box.left == expected.left && box.top == expected.top && box.right == expected.right &&
            box.bottom == expected.bottom);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitHostStandaloneHeap(8 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rc_type rc{};
  size_t at = 0;
  for (unsigned long offset : kFieldOffsets) {
    long value = 0;
    for (int b = 0; b < 2; ++b)
      value = value << 8 | (at < size ? data[at++] : 0);
    RCSetH(&rc, offset, value);
  }
  std::vector<PS_point_type> trace;
  while (at + 4 <= size && trace.size() < kMostPoints) {
    trace.push_back(PS_point_type{static_cast<int16_t>(data[at] << 8 | data[at + 1]),
                                  static_cast<int16_t>(data[at + 2] << 8 | data[at + 3])});
    at += 4;
  }
  // The analysis reads exactly as many points as the count says: the vector holds no more.
  RCSetH(&rc, kRCPointCount, static_cast<long>(trace.size()));
  std::vector<xrd_el_type> elements(kXrMaxElements);
  xrdata_type xrdata{0, kXrMaxElements, elements.data()};
  const long inUse = HWRMemoryBlocksInUse();
  const int result = trace.empty() ? 1 : low_level(trace.data(), &xrdata, &rc);
  Require(HWRMemoryBlocksInUse() == inUse);
  if (result == 0) {
    CheckResult(trace, rc, xrdata);
  } else if (trace.size() >= 3) {
    Require(xrdata.len == 0);
  }
  return 0;
}
