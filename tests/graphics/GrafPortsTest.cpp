// Ports and the pen: start-up, opening and closing ports, the current and global port, the origin,
// clipping, the pen state and the procedure table.
#include <gtest/gtest.h>

#include "graphics/GrafPorts.h"
#include "graphics/RegionChecker.h"

namespace {

// Checks what a port holds from opening to closing and how the calls that work on the current port
// change it. The fixture starts the graphics system, describes a screen and opens a port on it,
// which also makes that port current. Calls such as SetOrigin, ClipRect and PenSize take no port
// and act on the current one, so a test that switches to a local port has to switch back before
// that port goes out of scope. The pattern tests also depend on who owns a pattern: standard ones
// are shared, others belong to the port.
class GrafPortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitGraf();
    // A portrait screen 320 wide and 480 high, as the screen bridge would describe it.
    gfxGlobals.screenBits.bounds = Rect{0, 0, 480, 320};
    // The low bits hold the depth, here 4. Bounds and flags must be in place before OpenPort,
    // which takes them over into the new port.
    gfxGlobals.screenBits.pixMapFlags = kPixMapPointerStorage | 4;
    OpenPort(&fPort);
  }
  void TearDown() override {
    ClosePort(&fPort);
    // ClosePort leaves the closed port current, so null is set to fall back to gGrafPort before
    // fPort is destroyed.
    SetPort(nullptr);
  }
  GrafPort fPort;
};

TEST(GraphicsStartup, InitGraf) {
  InitGraf();
  EXPECT_TRUE(gGfxRunning);
  EXPECT_EQ(GetRandSeed(), 1u);
  Rect wide{-32767, -32767, 32767, 32767};
  EXPECT_TRUE(EqualRect(&(*wideHandle)->rgnBBox, &wide));
  EXPECT_EQ(CheckRegion(wideHandle), "");
  const PixelMap& screen = gfxGlobals.screenBits;
  EXPECT_EQ(screen.baseAddr, nullptr);
  EXPECT_EQ(screen.rowBytes, 0);
  EXPECT_EQ(screen.pixMapFlags, 0x40000001u);
  EXPECT_EQ(GetCurrentPort(), &gGrafPort);
  // The global port starts with a wide open clip but an empty visible region, unlike a port from
  // OpenPort, which sees the whole screen.
  EXPECT_TRUE(IsWideOpenRgn(gGrafPort.clipRgn));
  EXPECT_TRUE(EmptyRgn(gGrafPort.visRgn));
  EXPECT_EQ(gGrafPort.grafProcs, nullptr);
  for (long k = 0; k < kStdPatternCount; ++k)
    EXPECT_NE(stdPatterns[k], nullptr);
}

TEST_F(GrafPortsTest, OpenPortDefaults) {
  EXPECT_EQ(GetCurrentPort(), &fPort);
  EXPECT_TRUE(IsWideOpenRgn(fPort.clipRgn));
  // Only the clip is wide open; the visible region is the screen's rectangle and so limits drawing
  // to it.
  EXPECT_FALSE(IsWideOpenRgn(fPort.visRgn));
  Rect screen{0, 0, 480, 320};
  EXPECT_TRUE(EqualRect(&(*fPort.visRgn)->rgnBBox, &screen));
  EXPECT_TRUE(EqualRect(&fPort.portRect, &screen));
  EXPECT_EQ(fPort.portBits.pixMapFlags, kPixMapPointerStorage | 4);
  // Compares handles, not contents: a new port borrows the shared standard patterns.
  EXPECT_EQ(fPort.fgPat, GetStdPattern(kBlackPattern));
  EXPECT_EQ(fPort.bgPat, GetStdPattern(kWhitePattern));
  EXPECT_EQ(fPort.pnSize.h, 1);
  EXPECT_EQ(fPort.pnSize.v, 1);
  EXPECT_EQ(fPort.pnMode, 8);
  EXPECT_EQ(fPort.pnVis, 0);
  EXPECT_EQ(fPort.picSave, nullptr);
  RgnHandle clip = NewRgn();
  // GetClip fills a region supplied by the caller, who must create it first and dispose of it
  // afterwards.
  GetClip(clip);
  EXPECT_TRUE(IsWideOpenRgn(clip));
  DisposeRgn(clip);
}

TEST_F(GrafPortsTest, CurrentAndGlobalPorts) {
  // Null does not leave the system without a port; it selects gGrafPort.
  SetPort(nullptr);
  GrafPort* port = nullptr;
  GetPort(&port);
  EXPECT_EQ(port, &gGrafPort);
  SetPort(&fPort);
  GetPort(&port);
  EXPECT_EQ(port, &fPort);
  GrafPort other;
  OpenPort(&other);
  EXPECT_EQ(GetCurrentPort(), &other);
  ClosePort(&other);  // does not change the current port
  EXPECT_EQ(GetCurrentPort(), &other);
  // The closed local port is still current here and is about to go out of scope.
  SetPort(&fPort);
}

TEST_F(GrafPortsTest, SetOriginMovesEverythingButTheClip) {
  Rect before = fPort.portRect;
  // The origin is already at 0, 0, so nothing may move.
  SetOrigin(0, 0);
  EXPECT_TRUE(EqualRect(&fPort.portRect, &before));
  Rect clip{5, 5, 50, 50};
  ClipRect(&clip);
  SetOrigin(10, 20);
  // The arguments are horizontal, then vertical, so top and bottom gain 20 and left and right gain
  // 10.
  Rect moved{20, 10, 500, 330};
  EXPECT_TRUE(EqualRect(&fPort.portRect, &moved));
  EXPECT_TRUE(EqualRect(&(*fPort.visRgn)->rgnBBox, &moved));
  EXPECT_TRUE(EqualRect(&fPort.portBits.bounds, &moved));
  // The clip keeps its numbers while the coordinates under it shift, so it now covers another part
  // of the screen. A caller who wants the same part has to set the clip again.
  EXPECT_TRUE(EqualRect(&(*fPort.clipRgn)->rgnBBox, &clip));
}

TEST_F(GrafPortsTest, ThePen) {
  HidePen();
  HidePen();
  ShowPen();
  // Hiding and showing are counted: two hides and one show leave -1, so each hide needs its own
  // show.
  EXPECT_EQ(fPort.pnVis, -1);
  MoveTo(10, 20);
  Move(1, -2);
  Point location;
  GetPen(&location);
  EXPECT_EQ(location.h, 11);
  EXPECT_EQ(location.v, 18);
  PenSize(3, 4);
  PenMode(11);
  SetFgPattern(GetStdPattern(kGrayPattern));
  PenState state;
  GetPenState(&state);
  EXPECT_EQ(state.pnSize.h, 3);
  EXPECT_EQ(state.pnSize.v, 4);
  EXPECT_EQ(state.pnMode, 11);
  EXPECT_EQ(state.pnPat, GetStdPattern(kGrayPattern));
  // Resets size, mode and pattern but leaves the position and the hide count alone.
  PenNormal();
  EXPECT_EQ(fPort.pnSize.h, 1);
  EXPECT_EQ(fPort.pnMode, 8);
  EXPECT_EQ(fPort.fgPat, GetStdPattern(kBlackPattern));
  EXPECT_EQ(fPort.pnLoc.h, 11);  // untouched
  EXPECT_EQ(fPort.pnVis, -1);
  SetPenState(&state);
  EXPECT_EQ(GetFgPattern(), GetStdPattern(kGrayPattern));
  EXPECT_EQ(fPort.pnLoc.v, 18);
  // A pattern of the port's own is freed by DisposeFgPattern and by ClosePort.
  SetFgPattern(MakeSimplePattern(1, 2, 3, 4, 5, 6, 7, 8));
  // The port falls back to the shared black pattern, so it is not left with a freed handle.
  DisposeFgPattern();
  EXPECT_EQ(GetFgPattern(), GetStdPattern(kBlackPattern));
  // The copy has a handle of its own, which the port still holds at the end of the test and which
  // TearDown's ClosePort releases.
  SetBgPattern(CopyPattern(GetStdPattern(kGrayPattern)));
  EXPECT_NE(GetBgPattern(), GetStdPattern(kGrayPattern));
}

TEST_F(GrafPortsTest, ClosingAPortOfStandardPatternsFreesOnlyItsRegions) {
  GrafPort port;
  // Taken before OpenPort, so the count includes whatever opening allocates and closing must give
  // back.
  Size before = gHandlesUsed;
  OpenPort(&port);
  ClosePort(&port);
  EXPECT_EQ(gHandlesUsed, before);
  // The shared pattern must still have its data, as other ports use the same handle.
  EXPECT_NE(*GetStdPattern(kBlackPattern), nullptr);
  SetPort(&fPort);
}

TEST_F(GrafPortsTest, APortWithoutRegionsNeverWritesThroughThem) {
  GrafPort port = fPort;
  // Only the copy's fields are cleared; fPort keeps its regions for TearDown.
  port.visRgn = nullptr;
  port.clipRgn = nullptr;
  SetPort(&port);
  SetOrigin(5, 5);
  Rect clip{0, 0, 10, 10};
  ClipRect(&clip);
  RgnHandle rgn = NewRgn();
  SetRectRgn(rgn, 1, 1, 2, 2);
  SetClip(rgn);
  GetClip(rgn);
  // The region held a 1 by 1 rectangle before, so an empty result shows that GetClip clears it
  // when the port has no clip.
  EXPECT_TRUE(EmptyRgn(rgn));
  DisposeRgn(rgn);
  // Nothing is compared afterwards; the point is that the call returns with both handles null.
  InitPortRgns(&port);
  SetPort(&fPort);
}

TEST_F(GrafPortsTest, TheProcedureTable) {
  // Ties the table's size to the fourteen comparisons below, so an added entry stops the build
  // until this test is extended.
  static_assert(sizeof(GfxProcs) == 14 * sizeof(void*));
  // Starting from zeros makes an entry that SetStdProcs leaves out show up as null.
  GfxProcs procs{};
  SetStdProcs(&procs);
  EXPECT_EQ(procs.arcProc, &StdArc);
  EXPECT_EQ(procs.bitsProc, &StdBits);
  EXPECT_EQ(procs.curveProc, &StdCurve);
  EXPECT_EQ(procs.getPicProc, &StdGetPic);
  EXPECT_EQ(procs.lineProc, &StdLine);
  EXPECT_EQ(procs.ovalProc, &StdOval);
  EXPECT_EQ(procs.pathsProc, &StdPaths);
  EXPECT_EQ(procs.commentProc, &StdComment);
  EXPECT_EQ(procs.polyProc, &StdPoly);
  EXPECT_EQ(procs.putPicProc, &StdPutPic);
  EXPECT_EQ(procs.rectProc, &StdRect);
  EXPECT_EQ(procs.rgnProc, &StdRgn);
  EXPECT_EQ(procs.rRectProc, &StdRRect);
  EXPECT_EQ(procs.textProc, &StdText);
}

}  // namespace
