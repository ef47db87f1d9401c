// The invariants every successful analysis keeps in its xr elements, shared by the tests and the fuzz
// target: elements within the format's ranges, the start element first, a break and the terminator
// last, ranges inside the trace and boxes those of their points.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-trajectory/TrajectoryGeometry.h"
#include "recognition/cursive-trajectory/XrElements.h"

namespace CursiveInvariants {

inline void Check(const std::vector<PS_point_type>& trace, rc_type& rc, const xrdata_type& xrdata) {
  bool baselineOnly = (RCGetH(&rc, 144) & 0x40) != 0;
  if (baselineOnly) {
    EXPECT_EQ(xrdata.len, 0);
    return;
  }
  ASSERT_GE(xrdata.len, 2);
  ASSERT_LT(xrdata.len, std::min<int64_t>(xrdata.size, kXrMaxElements));
  const xrd_el_type* xrd = xrdata.xrd;
  EXPECT_EQ(xrd[0].type, X_BRK);
  EXPECT_TRUE(X_IsBreak(&xrd[xrdata.len - 1]));
  EXPECT_EQ(xrd[xrdata.len].type, X_NONE);
  long n = static_cast<int16_t>(RCGetH(&rc, kRCPointCount));
  for (int64_t k = 0; k < xrdata.len; ++k) {
    const xrd_el_type& xr = xrd[k];
    EXPECT_GE(xr.type, 1);
    EXPECT_LE(xr.type, 63);
    EXPECT_LE(xr.penalty, 18);
    EXPECT_LE(xr.height, 15);
    EXPECT_LE(xr.shift, 15);
    EXPECT_LE(xr.orient, 31);
    EXPECT_LE(xr.link, 15);
    EXPECT_EQ(xr.reserved, 0);
    int16_t ibeg = XrIBeg(&xr), iend = XrIEnd(&xr);
    EXPECT_GE(ibeg, 0);
    EXPECT_LE(ibeg, iend);
    EXPECT_LT(iend, n);
    if (ibeg < 0 || iend >= n || ibeg > iend) continue;
    // The movable types come only from points and bars, each made of one piece of a stroke: a
    // movable element's points never run across a pen lift.
    if (GetXrMovable(&xr)) {
      EXPECT_TRUE(xr.type == 52 || xr.type == 54 || xr.type == 58 || xr.type == 59) << int(xr.type);
      for (int16_t i = ibeg; i <= iend; ++i)
        EXPECT_NE(trace[i].y, kPenUp) << "movable element " << k << " of type " << int(xr.type);
    }
    _RECT expected;
    GetBoxFromTrace(trace.data(), ibeg, iend, &expected);
    _RECT box = XrBox(&xr);
    EXPECT_EQ(box.left, expected.left);
    EXPECT_EQ(box.top, expected.top);
    EXPECT_EQ(box.right, expected.right);
    EXPECT_EQ(box.bottom, expected.bottom);
  }
}

}  // namespace CursiveInvariants
