// The polygon view: the shape record and its kinds, angles on ovals, hilites made from positions on the
// shape, the points, vertex and pen commands with their undo, the kind check, bounds that follow the
// points, cutting pieces out and scrubbing, drag data, and drawings compared with expected images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/RomBugs.h"
#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "objects/FrameMaps.h"
#include "recognition/framework/Recognizers.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/Units.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/classes/EditViews.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/DragAndDrop.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/paragraph/PolygonTracing.h"
#include "views/paragraph/PolygonView.h"
#include "views/paragraph/ShapeNatives.h"

namespace polygon_view_test {

using Points = std::vector<Point>;

// Points are given vertical first, as in the Point record. Taking longs lets callers pass sums and
// loop arithmetic without a cast, but values outside 16 bits are cut down by the conversion.
Point P(long v, long h) {
  return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)};
}

// Points are compared as text, so a failed expectation prints whole outlines, vertical coordinate
// first: P(5, 10) reads "(5,10)".
std::string Text(const Points& points) {
  std::string out;
  for (const Point& p : points)
    out += "(" + std::to_string(p.v) + "," + std::to_string(p.h) + ")";
  return out;
}

// The order is top, left, bottom, right, the same as in a braced Rect, so "17,25,37,55" is 20 high
// and 30 wide.
std::string BoxText(const Rect& r) {
  return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
         std::to_string(r.right);
}

// The marker lies outside the 16-bit range of a stored count, so tests can still pass real but
// wrong counts such as -4 or 100 without hitting it.
constexpr long kCountOfPoints = -100000;

// A `polygonShape` binary of the kind and points (count as given, or the number of points).
Ref ShapeBinary(long kind, const Points& points, long count = kCountOfPoints) {
  // The size comes from the points really given, not from the count, so three points with a count
  // of 100 still make a 16-byte binary. That mismatch is what the reader tests need.
  RefVar binary(AllocateBinary(RefVar(Intern("polygonShape")), 4 + 4 * static_cast<long>(points.size())));
  char* bytes = BinaryData(binary.Get());
  // Kind and count are each two bytes at the front of the binary, and the points follow from byte
  // 4. The readers below rely on this layout.
  auto k = static_cast<uint16_t>(kind);
  auto c = static_cast<int16_t>(count == kCountOfPoints ? static_cast<long>(points.size()) : count);
  std::memcpy(bytes, &k, 2);
  std::memcpy(bytes + 2, &c, 2);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!points.empty()) std::memcpy(bytes + 4, points.data(), 4 * points.size());
  return binary.Get();
}

class PolygonViewTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // The class has to be registered before any polygon form is added. The edit view's corner is at
  // (0, 0), so positions in it and on the screen are the same numbers in the tests that use only
  // this view.
  void SetUp() override {
    ParagraphViewTest::SetUp();
    RegisterPolygonViewClass();
    fEdit = Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 200, bottom: 200}}");
    ASSERT_NE(fEdit, nullptr);
  }

  // A polygon view of the kind and points in the edit view; flags 0x209 calculate its bounds.
  TPolygonView* Shape(long kind, const Points& points, const Rect& bounds, long flags = 0x209, long pen = 1) {
    // The form is first made with pen 1 and its format is then replaced as a whole. The pen sits
    // in bits 8 to 11, so pen 3 gives 0x300 and the other format bits are zero.
    RefVar form(MakePolygonForm(points.data(), static_cast<long>(points.size()), kind, bounds, 1));
    SetSlot(form, "viewFlags", RefVar(MAKEINT(flags)));
    SetSlot(form, "viewFormat", RefVar(MAKEINT(pen << 8)));
    TView* view = fEdit->AddView(form);
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(view->DerivedFrom(kPolygonViewClass));
    return static_cast<TPolygonView*>(view);
  }
  // The polygon views among the edit view's children, in order.
  std::vector<TPolygonView*> Polygons() {
    // Children keep their order in the edit view, and tests depend on it: after a split they
    // expect the first remainder at index 0 and the second at index 1.
    std::vector<TPolygonView*> out;
    for (long i = 0; i < fEdit->children->Count(); ++i) {
      auto* child = static_cast<TView*>(fEdit->children->At(i));
      if (child->DerivedFrom(kPolygonViewClass)) out.push_back(static_cast<TPolygonView*>(child));
    }
    return out;
  }
  // The points are copied out, so a test can hold them across a command that changes or replaces
  // the view's binary.
  static Points ShapePoints(TPolygonView* view) {
    RefVar binary(view->Points());
    // The checked count is used instead of the stored one, so a binary that claims too many points
    // is not read past its end.
    long n = PolygonBinaryCount(binary);
    Points out(static_cast<size_t>(n));
    if (n > 0) std::memcpy(out.data(), BinaryData(binary.Get()) + 4, static_cast<size_t>(4 * n));
    return out;
  }
  // The points in the edit view's coordinates.
  static Points GlobalPoints(TPolygonView* view) {
    // Views cut from one shape each have their own corner. Adding it makes their outlines
    // comparable: (0,20) in a view at top 10, left 10 becomes (10,30).
    Points out = ShapePoints(view);
    for (Point& p : out)
      p = P(p.v + view->viewBounds.top, p.h + view->viewBounds.left);
    return out;
  }
  static long KindOf(const RefVar& binary) {
    uint16_t kind = 0;
    std::memcpy(&kind, BinaryData(binary.Get()), 2);
    return kind;
  }
  // The view's answer to a command, as the application's undo sees it.
  static long Dispatch(const RefVar& command) {
    gApplication->Idle();
    // The command goes to the receiver it was made for, so the view passed to MakeCommand decides
    // who handles it. An answer of 1 means taken and 0 means refused.
    auto* view = static_cast<TView*>(CommandReceiver(command));
    return view->RealDoCommand(command);
  }
  static void Undo() {
    gApplication->Idle();
    gApplication->Undo();
  }
  // The command replaces r points from index p with the inserted ones. For example, p 2 and r 0 on
  // a two-point shape appends, while p 1 and r 1 swaps the second point. Left at -1, i becomes the
  // true number of inserted points; a test can pass a larger one to claim points the command does
  // not carry.
  static Ref PointsCommand(TPolygonView* view, long p, long r, const Points& inserted, long k, long i = -1) {
    RefVar command(view->MakePointsCommand(kPolyCmdSetPoints, static_cast<long>(inserted.size())));
    // The room for the points was reserved by MakePointsCommand from the same size, so the copy
    // fills it exactly. With nothing to insert there is no source pointer to copy from.
    if (!inserted.empty())
      std::memcpy(BinaryData(CommandPoints(command)), inserted.data(), 4 * inserted.size());
    CommandSetIndexParameter(command, 0, p);
    CommandSetIndexParameter(command, 1, r);
    CommandSetIndexParameter(command, 2, i < 0 ? static_cast<long>(inserted.size()) : i);
    CommandSetIndexParameter(command, 3, k);
    return command.Get();
  }

  TView* fEdit = nullptr;
};

// ----- Shapes, kinds and angles -----

TEST_F(PolygonViewTest, KindsAreClosedCurvyAndCutAsTheTableSays) {
  // The character at position kind answers for that kind, so position 5 is '0' because kind 5 is
  // open.
  const char* closed = "1100101001111000";
  const char* curvy = "1110001100000110";
  // Pieces come out as kind 5, 7 or 13 only. Curvy kinds give 7 or 13 and the others give 5, and
  // all three results are open in the table above, since a cut piece has two ends.
  const long pieces[] = {13, 7, 7, 5, 5, 5, 7, 7, 5, 5, 5, 5, 5, 13, 7, 5};
  for (long kind = 0; kind < 16; ++kind) {
    PolygonShape shape{static_cast<uint16_t>(kind), 0};
    EXPECT_EQ(IsClosed(kind), closed[kind] == '1') << kind;
    EXPECT_EQ(shape.IsCurvy(), curvy[kind] == '1') << kind;
    EXPECT_EQ(PieceKind(kind), pieces[kind]) << kind;
    EXPECT_EQ(shape.IsOval(), kind == 0 || kind == 13) << kind;
  }
  // With no points there is nothing to measure, and the rectangle gets -32768 at the top and left
  // in place of real coordinates.
  PolygonShape empty{5, 0};
  Rect r{};
  empty.CalcBounds(&r);
  EXPECT_EQ(r.top, -32768);
  EXPECT_EQ(r.left, -32768);
}

TEST_F(PolygonViewTest, AnglesFollowTheOvalAndArcsNeverTurnForwards) {
  Rect r{0, 0, 100, 100};
  EXPECT_EQ(PtToAngle(&r, P(10, 50)), 0);    // above the centre
  EXPECT_EQ(PtToAngle(&r, P(50, 50)), 0);    // the centre
  EXPECT_EQ(PtToAngle(&r, P(90, 50)), 180);  // below
  // Both results start at -1, a value none of the three calls is expected to leave, so an answer
  // that was never written shows up.
  long start = -1;
  long arc = -1;
  CalcArcAngles(&r, P(50, 90), P(50, 90), &start, &arc);
  EXPECT_EQ(arc, 0);
  CalcArcAngles(&r, P(10, 50), P(50, 90), &start, &arc);
  // Going clockwise from the top to the right would be 90 degrees. The arc is taken the other way
  // round instead, 90 - 360 = -270, so its sign stays negative for either order of the end points.
  EXPECT_EQ(PtToAngle(&r, P(50, 90)) - PtToAngle(&r, P(10, 50)), 90);
  EXPECT_EQ(arc, -270);
  CalcArcAngles(&r, P(50, 90), P(10, 50), &start, &arc);
  EXPECT_EQ(arc, -90);
  // On a flat oval the angle is that of the point on the oval, not the geometric one.
  Rect flat{0, 0, 50, 200};
  // The corner is 25 up and 100 across from the centre of the flat oval. Measured against the
  // oval's own half height and half width, both offsets are equal, just as at the corner of the
  // square.
  EXPECT_EQ(PtToAngle(&flat, P(0, 200)), PtToAngle(&r, P(0, 100)));
  Point pt = P(13, 27);
  // A grid of zero in both directions means no grid, and the point stays where it is.
  AlignPtToGrid(&pt, P(0, 0));
  EXPECT_EQ(Text({pt}), "(13,27)");
  // With a grid of 10 each coordinate goes to the nearest multiple, so 13 drops to 10 and 27 rises
  // to 30.
  AlignPtToGrid(&pt, P(10, 10));
  EXPECT_EQ(Text({pt}), "(10,30)");
}

TEST_F(PolygonViewTest, ReadersTakeNoMorePointsThanTheBinaryHolds) {
  Points three{P(0, 0), P(5, 5), P(9, 0)};
  // The count is the stored one, limited to what the bytes can hold. Three points claimed as 100
  // stay 3, a negative count is 0, and so is anything too short for the four-byte header or not a
  // binary at all.
  EXPECT_EQ(PolygonBinaryCount(RefVar(ShapeBinary(5, three))), 3);
  EXPECT_EQ(PolygonBinaryCount(RefVar(ShapeBinary(5, three, 100))), 3);
  EXPECT_EQ(PolygonBinaryCount(RefVar(ShapeBinary(5, three, -4))), 0);
  EXPECT_EQ(PolygonBinaryCount(RefVar(AllocateBinary(RefVar(Intern("polygonShape")), 3))), 0);
  EXPECT_EQ(PolygonBinaryCount(RefVar(MAKEINT(3))), 0);
  // A view whose binary claims 1000 points draws, hilites and cuts only the three it has.
  TPolygonView* view = Shape(5, three, R(10, 10, 20, 16));
  // The binary is put straight into the data frame, past the commands that would settle its count,
  // so the claim of 1000 reaches every reader of the view.
  SetSlot(RefVar(view->DataFrame()), "points", RefVar(ShapeBinary(5, three, 1000)));
  EXPECT_EQ(view->Count(), 3);
  view->HiliteAll();
  ASSERT_NE(view->CurrentHilite(), nullptr);
  EXPECT_EQ(view->CurrentHilite()->piece->Count(), 3);
  Rect area = R(0, 0, 104, 54);
  // Drawing goes to the current port, so it is set first. The two draws have no expectation of
  // their own; they have to finish with only three points to read.
  SetPort(&fPort);
  view->RealDraw(area);
  view->DrawHilitedData();
}

TEST_F(PolygonViewTest, PenSizeComesFromTheFormatAndIsSetInItsFourBits) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 10)}, R(0, 0, 10, 10), 0x209, 3);
  EXPECT_EQ(view->GetPenSize(), 3);
  // The pen bits hold 15 here and the rest is 0x21. Setting pen 3 must give 0x0321: a plain OR
  // would leave the old pen bits, and a plain store would lose the 0x21.
  SetSlot(RefVar(view->DataFrame()), "viewFormat", RefVar(MAKEINT(0x0F21)));
  view->SetPenSize(3);
  EXPECT_EQ(Int(Slot(RefVar(view->DataFrame()), "viewFormat")), 0x0321);
  // The view keeps its own copy of the format beside the slot, and both have to change together.
  EXPECT_EQ(view->viewFormat, 0x0321u);
  // A format that is no integer has no pen bits to replace, so setting the pen throws.
  SetSlot(RefVar(view->DataFrame()), "viewFormat", RefVar(MakeString("x")));
  ThrownView thrown = CatchView([&] { view->SetPenSize(2); });
  EXPECT_TRUE(thrown.thrown);
}

// ----- Hilites -----

TEST_F(PolygonViewTest, LineHitRatiosMeasureAlongTheLongerAxis) {
  // The ratio is in 65536ths of the segment, so 50 of 100 pixels is 32768. The distance limit is
  // exclusive: 15 pixels off still hits with a limit of 16, and 16 pixels off misses.
  EXPECT_EQ(LineHitRatio(P(0, 50), P(0, 0), P(0, 100), 16), 32768);
  EXPECT_EQ(LineHitRatio(P(-15, 50), P(0, 0), P(0, 100), 16), 32768);
  EXPECT_EQ(LineHitRatio(P(-16, 50), P(0, 0), P(0, 100), 16), kPolyMiss);
  EXPECT_EQ(LineHitRatio(P(50, 0), P(0, 0), P(100, 0), 16), 32768);
  // A segment whose ends coincide has no length to measure along, so even a point right on it is a
  // miss.
  EXPECT_EQ(LineHitRatio(P(5, 5), P(5, 5), P(5, 5), 16), kPolyMiss);
  // Points beyond the ends are not misses. Ten pixels past a 100-pixel segment answers more than
  // 65536, so a caller that wants only the segment itself must check the range.
  EXPECT_GT(LineHitRatio(P(0, 110), P(0, 0), P(0, 100), 16), 65536);
  // A point ten pixels before the start also answers a positive number, so the sign does not tell
  // on which side of the start it lies.
  EXPECT_GT(LineHitRatio(P(0, -10), P(0, 0), P(0, 100), 16), 0);
  EXPECT_TRUE(LessOrEq(3, 100, 4, 100));
  // The lower index alone does not settle this comparison: 3 is below 4, yet 101 against 100 makes
  // the answer false.
  EXPECT_FALSE(LessOrEq(3, 101, 4, 100));
}

TEST_F(PolygonViewTest, HilitesAreNormalisedCutAndBounded) {
  Points ten;
  for (long i = 0; i < 10; ++i)
    ten.push_back(P(i * 3, i * 10));
  TPolygonView* view = Shape(5, ten, R(0, 0, 91, 28));
  // A start fraction runs from the start vertex to the next, and an end fraction runs from the
  // vertex before the end vertex up to it. A start at 2 plus 65535 is therefore vertex 3, and an
  // end at 5 with 0 is vertex 4, which is how the hilite stores them.
  view->MakeHilite(2, 65535, 5, 0);
  TPolygonHilite* hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->startIndex, 3);
  EXPECT_EQ(hilite->startFrac, 0);
  EXPECT_EQ(hilite->endIndex, 4);
  EXPECT_EQ(hilite->endFrac, 65536);
  EXPECT_EQ(Text(Points(hilite->piece->Points(), hilite->piece->Points() + hilite->piece->Count())),
            "(9,30)(12,40)");
  EXPECT_EQ(hilite->piece->kind, 5);
  // The piece bounds: 4 around, 4 more at the bottom and on the right.
  EXPECT_EQ(BoxText(hilite->bounds), "5,26,20,48");
  EXPECT_FALSE(view->IsCompletelyHilited(RefVar(view->FirstHilite())));
  EXPECT_EQ(view->ClickOptions(), kClickDrag | kClickDistort);

  TPolygonView* cut = Shape(7, {P(0, 0), P(10, 20), P(20, 20)}, R(100, 0, 120, 20));
  // Half of the way from (0,0) to (10,20) puts the first point of the piece at (5,10). The end at
  // vertex 2 with 65536 keeps that vertex whole.
  cut->MakeHilite(0, 32768, 2, 65536);
  hilite = cut->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(Text({hilite->piece->Points()[0]}), "(5,10)");
  EXPECT_EQ(hilite->piece->kind, 7);
  // Only one hilite at a time, and the first goes when another is made.
  cut->MakeHilite(0, 0, 1, 16384);
  EXPECT_EQ(Length(RefVar(cut->Hilites())), 1);
  hilite = cut->CurrentHilite();
  // A quarter of the way along the segment, the end cut back from the vertex (floor of the rest).
  EXPECT_EQ(Text({hilite->piece->Points()[1]}), "(3,6)");
}

TEST_F(PolygonViewTest, HiliteAllSelectsTheWholeShapeOrNothingWithoutPoints) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 0), P(10, 10), P(0, 10)}, R(0, 0, 10, 10));
  view->HiliteAll();
  TPolygonHilite* hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->piece->Count(), 4);
  EXPECT_EQ(hilite->piece->kind, 5);
  EXPECT_TRUE(view->IsCompletelyHilited(RefVar(view->FirstHilite())));
  EXPECT_EQ(view->ClickOptions(), 7);
  // The global holds the context of the view whose hilite changed last, which is how scripts can
  // find it.
  EXPECT_EQ(Global("lastPolyHiliteChanged"), view->context.Get());
  // A shape without points has nothing to select.
  TPolygonView* empty = Shape(15, {}, R(50, 50, 60, 60));
  empty->HiliteAll();
  EXPECT_EQ(empty->CurrentHilite(), nullptr);
}

TEST_F(PolygonViewTest, AVisibleStylePaletteFollowsEveryHiliteChange) {
  // The script counts its own calls in a global, so the test can see each SyncPenSize call without
  // looking into the palette.
  Evaluate("vars.synced := 0");
  TView* palette = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 150, top: 150, right: 160, bottom: 160}, "
      "SyncPenSize: func() vars.synced := vars.synced + 1}");
  // The palette is looked up through this slot of the root view's context; a view that is merely
  // open would not be told of changes.
  SetSlot(RefVar(gRootView->context.Get()), "stylePalette", RefVar(palette->context.Get()));
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 10)}, R(0, 0, 10, 10));
  view->HiliteAll();
  // The exact number of calls per change is left open. The test needs at least one on adding and
  // more after removing.
  long afterAdding = Int(Global("synced"));
  EXPECT_GE(afterAdding, 1);
  view->RemoveHilite(RefVar(view->FirstHilite()));
  EXPECT_GT(Int(Global("synced")), afterAdding);
  // A palette without the method is left alone.
  SetSlot(RefVar(gRootView->context.Get()), "stylePalette", RefVar(fEdit->context.Get()));
  view->HiliteAll();
  EXPECT_NE(view->CurrentHilite(), nullptr);
}

TEST_F(PolygonViewTest, RunsOnClosedShapesWrapWithoutRepeatingTheClosingPoint) {
  Points square{P(0, 0), P(0, 10), P(10, 10), P(10, 0), P(0, 0)};
  TPolygonView* view = Shape(4, square, R(0, 0, 10, 10));
  // On a closed shape the start may lie after the end. From vertex 3 the run goes through the
  // closing point, which equals vertex 0, and on to vertex 2, and that shared point appears once.
  view->MakeHilite(3, 0, 2, 65536);
  TPolygonHilite* hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(Text(Points(hilite->piece->Points(), hilite->piece->Points() + hilite->piece->Count())),
            "(10,0)(0,0)(0,10)(10,10)");
  EXPECT_EQ(hilite->piece->kind, 5);
}

TEST_F(PolygonViewTest, EnclosesFollowsStraightSegmentsAndCurvyBounds) {
  TPolygonView* view = Shape(5, {P(20, 0), P(20, 100)}, R(0, 0, 100, 40));
  view->HiliteAll();
  TPolygonHilite* hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  // The line lies at vertical 20. A point at 5 is 15 pixels away and counts, and one at 4 is 16
  // away and does not, the same exclusive limit as in the line hit test.
  EXPECT_TRUE(hilite->Encloses(P(5, 50)));
  EXPECT_FALSE(hilite->Encloses(P(4, 50)));
  TPolygonView* curve = Shape(7, {P(0, 0), P(10, 10), P(0, 20)}, R(0, 100, 20, 110));
  curve->HiliteAll();
  hilite = curve->CurrentHilite();
  // For curvy pieces the hilite's bounds decide. The points reach (10,20), so with 4 more around
  // and another 4 at the bottom and right the bounds end at 18 and 28. (13,23) is inside, and
  // (18,10) is on the excluded bottom edge.
  EXPECT_TRUE(hilite->Encloses(P(13, 23)));
  EXPECT_FALSE(hilite->Encloses(P(18, 10)));
  // A copy keeps the piece and the positions.
  THilite* copy = hilite->Clone();
  auto* polygonCopy = dynamic_cast<TPolygonHilite*>(copy);
  ASSERT_NE(polygonCopy, nullptr);
  EXPECT_EQ(polygonCopy->piece->Count(), 3);
  EXPECT_EQ(polygonCopy->endIndex, hilite->endIndex);
  // The copy needs a piece of its own, because it is deleted here while the original hilite lives
  // on in the view.
  EXPECT_NE(polygonCopy->piece, hilite->piece);
  delete copy;
}

TEST_F(PolygonViewTest, OuterBoundsCoverThePenAndTheHiliteBand) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 20)}, R(10, 10, 30, 20), 0x209, 3);
  Rect base{};
  view->TView::OuterBounds(&base);
  Rect outer{};
  view->OuterBounds(&outer);
  // The pen hangs below and to the right of each point, so pen 3 adds 3 to those two sides only.
  EXPECT_EQ(BoxText(outer), BoxText(Rect{base.top, base.left, static_cast<int16_t>(base.bottom + 3),
                                         static_cast<int16_t>(base.right + 3)}));
  view->HiliteAll();
  view->OuterBounds(&outer);
  // The hilite band adds 4 on every side on top of the pen, which makes 3 + 4 = 7 at the bottom
  // and right.
  EXPECT_EQ(BoxText(outer),
            BoxText(Rect{static_cast<int16_t>(base.top - 4), static_cast<int16_t>(base.left - 4),
                         static_cast<int16_t>(base.bottom + 7), static_cast<int16_t>(base.right + 7)}));
  // Drawn scaled, the view answers its bounds mapped to the destination and grown by the band.
  SetPort(&fPort);
  Rect scaled{};
  // The mapped bounds are 10,10,40,50 as top, left, bottom, right. Growing them by 4 gives
  // 6,6,44,54, and the pen adds nothing here.
  view->DrawScaledData(R(10, 10, 30, 20), R(10, 10, 50, 40), &scaled);
  EXPECT_EQ(BoxText(scaled), "6,6,44,54");
}

TEST_F(PolygonViewTest, APenSizeForAPieceMakesThePieceAViewOfItsOwn) {
  TPolygonView* view = Shape(5, {P(0, 0), P(0, 20), P(0, 40), P(0, 60)}, R(10, 10, 71, 11), 0x209, 1);
  // The run from vertex 1 to vertex 2 is (0,20) to (0,40) in the view, which is (10,30) to (10,50)
  // in the edit view. The new view must show the same place.
  view->MakeHilite(1, 0, 2, 65536);
  EXPECT_EQ(Dispatch(RefVar(MakeCommand(kPolyCmdPenSize, view, 3))), 1);
  std::vector<TPolygonView*> views = Polygons();
  // The total is not fixed, since what remains of the line may itself be in more than one view.
  // What counts is that exactly one view has the new pen and that the original keeps pen 1.
  ASSERT_GE(views.size(), 2u);
  long thick = 0;
  for (TPolygonView* v : views) {
    if (v->GetPenSize() != 3) continue;
    ++thick;
    EXPECT_EQ(Text(GlobalPoints(v)), "(10,30)(10,50)");
  }
  EXPECT_EQ(thick, 1);
  EXPECT_EQ(view->GetPenSize(), 1);
}

// ----- Commands -----

TEST_F(PolygonViewTest, PointsCommandsAppendAndUndoRestoresTheKind) {
  TPolygonView* view = Shape(8, {P(0, 0), P(10, 20)}, R(0, 0, 20, 10));
  // A kind of 0 in the command leaves the kind to the check. Three open points are no longer a
  // two-point line, so 8 becomes 5, and undo has to restore the kind along with the points.
  EXPECT_EQ(Dispatch(RefVar(PointsCommand(view, 2, 0, {P(20, 0)}, 0))), 1);
  EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(10,20)(20,0)");
  EXPECT_EQ(view->Kind(), 5);
  Undo();
  EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(10,20)");
  EXPECT_EQ(view->Kind(), 8);
  // k sets the kind less one.
  EXPECT_EQ(Dispatch(RefVar(PointsCommand(view, 1, 1, {P(4, 4)}, 6))), 1);
  EXPECT_EQ(view->Kind(), 5);
  EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(4,4)");
}

TEST_F(PolygonViewTest, PointsCommandsOutsideTheShapeOrItsPointsAreRefused) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 20), P(20, 0)}, R(0, 0, 20, 20));
  struct Case {
    long p, r, i;
  };
  // On three points the cases are a start before the shape, a start past its end (3 would still
  // append), 1 + 3 = 4 points to replace, a negative number to replace, and two points claimed
  // when only one is carried.
  for (const Case& c : {Case{-1, 0, 1}, Case{4, 0, 1}, Case{1, 3, 1}, Case{0, -1, 1}, Case{1, 1, 2}}) {
    RefVar command(PointsCommand(view, c.p, c.r, {P(4, 4)}, 0, c.i));
    gApplication->Idle();
    EXPECT_EQ(view->RealDoCommand(command), 0) << c.p << " " << c.r << " " << c.i;
    // A refusal has to come before any change, so the points are compared after each case.
    EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(10,20)(20,0)");
  }
}

TEST_F(PolygonViewTest, VertexCommandsMoveOneVertexAndRefuseOthers) {
  Points square{P(0, 0), P(0, 10), P(10, 10), P(10, 0), P(0, 0)};
  TPolygonView* view = Shape(11, square, R(20, 20, 31, 31));
  view->HiliteAll();
  RefVar command(MakeCommand(kPolyCmdMoveVertex, view, kNoParameter));
  CommandSetIndexParameter(command, 0, 2);
  // The new position is packed into one integer, vertical in the upper 16 bits and horizontal in
  // the lower, and is in the edit view's coordinates rather than the shape's.
  CommandSetIndexParameter(command, 1, (25 << 16) | 33);
  EXPECT_EQ(Dispatch(command), 1);
  EXPECT_EQ(Text(GlobalPoints(view)), "(20,20)(20,30)(25,33)(30,20)(20,20)");
  // With one corner pulled out the outline no longer keeps kind 11 and falls back to 4, which is
  // still closed. The piece of the existing hilite has to follow, or it would show the old shape.
  EXPECT_EQ(view->Kind(), 4);
  EXPECT_EQ(view->CurrentHilite()->piece->kind, 4);
  // The five points have indexes 0 to 4, so 5 is the first one past the end. Refused commands
  // leave the outline of the earlier move as it was.
  for (long j : {-1L, 5L, -100000L}) {
    RefVar bad(MakeCommand(kPolyCmdMoveVertex, view, kNoParameter));
    CommandSetIndexParameter(bad, 0, j);
    CommandSetIndexParameter(bad, 1, 0);
    EXPECT_EQ(view->RealDoCommand(bad), 0) << j;
  }
  EXPECT_EQ(Text(GlobalPoints(view)), "(20,20)(20,30)(25,33)(30,20)(20,20)");
}

TEST_F(PolygonViewTest, PenSizeCommandsTakeFourBitsAndUndoOnAWholeHilite) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 20)}, R(0, 0, 20, 10), 0x209, 1);
  // Only the low four bits of the parameter count: 0x7FF3 gives pen 3, and the upper bits must not
  // spill into the rest of the format.
  RefVar command(MakeCommand(kPolyCmdPenSize, view, 0x7FF3));
  EXPECT_EQ(Dispatch(command), 1);
  EXPECT_EQ(view->GetPenSize(), 1);  // no hilite: nothing happens
  view->HiliteAll();
  command = MakeCommand(kPolyCmdPenSize, view, 0x7FF3);
  EXPECT_EQ(Dispatch(command), 1);
  EXPECT_EQ(view->GetPenSize(), 3);
  EXPECT_EQ(Int(Slot(RefVar(view->DataFrame()), "viewFormat")) & ~0xF00, 0);
  EXPECT_EQ(view->CurrentHilite()->penSize, 3);
  Undo();
  EXPECT_EQ(view->GetPenSize(), 1);
}

TEST_F(PolygonViewTest, ValidatePolySettlesKindsByCountAndShape) {
  struct Case {
    long kind;
    long count;
    bool closedUp;
    bool fits;
    long expected;
  };
  // Kind 0 survives only with 25 points; with 24 it becomes 4 when closed and 5 when open. One
  // point gives 3, two give 8, and a closed outline of four gives 9. A closed kind whose ends do
  // not meet turns into its open one, 4 into 5 and 6 into 7, while 13 keeps its two points.
  for (const Case& c :
       {Case{0, 24, false, true, 5}, Case{0, 24, true, true, 4}, Case{0, 25, true, true, 0},
        Case{13, 2, false, true, 13}, Case{5, 2, false, true, 8}, Case{6, 7, false, true, 7},
        Case{5, 1, false, true, 3}, Case{5, 4, true, true, 9}, Case{11, 4, true, true, 9},
        Case{11, 6, true, true, 4}, Case{7, 5, false, false, 5}, Case{4, 6, false, true, 5}}) {
    Points points;
    // The pairs repeat only after 11 * 13 = 143 steps, so no generated outline closes by accident.
    // It is closed only when the first point is copied over the last.
    for (long i = 0; i < c.count; ++i)
      points.push_back(P((i * 7) % 11, (i * 5) % 13));
    if (c.closedUp && c.count > 1) points.back() = points.front();
    RefVar binary(ShapeBinary(c.kind, points));
    Rect box{kUnsetRectTop, kUnsetRectTop, 0, 0};
    for (const Point& p : points)
      UnionPt(&box, p);
    // The box is moved away from the points on purpose: only its size is compared with theirs, and
    // its position must not matter.
    OffsetRect(&box, 30, 40);
    // Five extra pixels of width make the box disagree with the points, which turns the curvy kind
    // 7 into 5.
    if (!c.fits) box.right = static_cast<int16_t>(box.right + 5);
    ValidatePoly(binary, box);
    EXPECT_EQ(KindOf(binary), c.expected) << c.kind << " " << c.count;
  }
  RefVar negative(ShapeBinary(5, {P(1, 1)}, -3));
  ValidatePoly(negative, Rect{0, 0, 1, 1});
  EXPECT_EQ(PolygonBinaryCount(negative), 0);
  // The counting function answers 0 for a negative count anyway, so the stored word is read
  // directly to see that the check has written 0 back.
  EXPECT_EQ(reinterpret_cast<int16_t*>(BinaryData(negative.Get()))[1], 0);
  RefVar none(ShapeBinary(5, {}));
  ValidatePoly(none, Rect{0, 0, 1, 1});
  EXPECT_EQ(KindOf(none), 15);
}

// ----- Bounds -----

TEST_F(PolygonViewTest, BoundsFollowThePointsWhenTheViewCalculatesThem) {
  TPolygonView* view = Shape(5, {P(10, 20), P(30, 50)}, R(5, 7, 100, 100));
  PolygonShape* shape = nullptr;
  // Twelve bytes are the four-byte header and two points. The shape pointer stays good for the
  // whole test because the vector is never resized; only the count is changed between calls.
  std::vector<char> bytes(12);
  shape = reinterpret_cast<PolygonShape*>(bytes.data());
  shape->kind = 5;
  shape->count = 2;
  shape->Points()[0] = P(10, 20);
  shape->Points()[1] = P(30, 50);
  view->UpdateBounds(shape);
  // The smallest coordinates, 10 and 20, move from the points into the bounds: top 7 + 10 = 17 and
  // left 5 + 20 = 25. The points then start at (0,0), and the outline stays in place on the
  // screen.
  EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(20,30)");
  EXPECT_EQ(BoxText(view->viewBounds), "17,25,37,55");
  // One point: a pixel.
  shape->count = 1;
  shape->Points()[0] = P(0, 0);
  view->UpdateBounds(shape);
  // A single point has no extent, so the bounds are made one pixel high and wide to keep them from
  // being empty.
  EXPECT_EQ(BoxText(view->viewBounds), "17,25,18,26");
  // No points: the bounds stay.
  shape->count = 0;
  view->UpdateBounds(shape);
  EXPECT_EQ(BoxText(view->viewBounds), "17,25,18,26");
  // Without calculated bounds nothing changes.
  TPolygonView* fixed = Shape(5, {P(10, 20), P(30, 50)}, R(5, 7, 100, 100), 0x201);
  shape->count = 2;
  fixed->UpdateBounds(shape);
  EXPECT_EQ(Text(ShapePoints(fixed)), "(10,20)(30,50)");
  EXPECT_EQ(BoxText(fixed->viewBounds), "7,5,100,100");
}

TEST_F(PolygonViewTest, ScalingMapsPointsArcBoundsAndHilites) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 20)}, R(10, 10, 30, 20));
  view->HiliteAll();
  // The width goes from 20 to 40 and the height from 10 to 30, so (10,20) becomes (30,40). The
  // hilite keeps points of its own, and they have to be scaled as well.
  view->Scale(R(10, 10, 30, 20), R(10, 10, 50, 40));
  EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(30,40)");
  EXPECT_EQ(BoxText(view->viewBounds), "10,10,40,50");
  EXPECT_EQ(Text({view->CurrentHilite()->piece->Points()[1]}), "(30,40)");
}

// ----- Removal and scrubbing -----

TEST_F(PolygonViewTest, DeletingTheWholeHiliteRemovesTheView) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 10), P(20, 0)}, R(0, 0, 20, 10));
  view->HiliteAll();
  view->DeleteHilited(RefVar(view->FirstHilite()));
  EXPECT_TRUE(Polygons().empty());
}

TEST_F(PolygonViewTest, DeletingAMiddlePieceSplitsAnOpenPolyline) {
  Points six;
  for (long i = 0; i < 6; ++i)
    six.push_back(P((i % 2) * 10, i * 10));
  TPolygonView* view = Shape(5, six, R(0, 0, 50, 10));
  // The cut starts halfway from (10,10) to (0,20), at (5,15), and ends halfway from (10,30) to
  // (0,40).
  view->MakeHilite(1, 32768, 4, 32768);
  view->DeleteHilited(RefVar(view->FirstHilite()));
  std::vector<TPolygonView*> views = Polygons();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(Text(GlobalPoints(views[0])), "(0,0)(10,10)(5,15)");
  // The second part starts at 36 and not 35. The end is cut back from the vertex at 40 by a little
  // under 5, which is floored to 4.
  EXPECT_EQ(Text(GlobalPoints(views[1])), "(5,36)(0,40)(10,50)");
  EXPECT_EQ(views[0]->CurrentHilite(), nullptr);
  Undo();  // the cut view gets its points back
  EXPECT_EQ(Text(GlobalPoints(views[0])), Text(six));
}

TEST_F(PolygonViewTest, DeletingAtTheEndsLeavesOneView) {
  Points four{P(0, 0), P(0, 10), P(0, 20), P(0, 30)};
  TPolygonView* head = Shape(5, four, R(0, 0, 30, 1));
  head->MakeHilite(0, 0, 2, 65536);
  head->DeleteHilited(RefVar(head->FirstHilite()));
  std::vector<TPolygonView*> views = Polygons();
  ASSERT_EQ(views.size(), 1u);
  // When the cut takes the start of the shape, the rest becomes a new view and the old one goes,
  // so pointers to the old view must not be used afterwards. It has two points left and so is kind
  // 8.
  EXPECT_NE(views[0], head);
  EXPECT_EQ(Text(GlobalPoints(views[0])), "(0,20)(0,30)");
  EXPECT_EQ(views[0]->Kind(), 8);

  TPolygonView* tail = views[0];
  TPolygonView* other = Shape(5, four, R(0, 50, 30, 51));
  other->MakeHilite(2, 0, 3, 65536);
  other->DeleteHilited(RefVar(other->FirstHilite()));
  views = Polygons();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0], tail);
  // When something is left before the cut, the old view keeps it and stays in the edit view, as it
  // does here with the first three points.
  EXPECT_EQ(views[1], other);
  EXPECT_EQ(Text(GlobalPoints(other)), "(50,0)(50,10)(50,20)");
}

TEST_F(PolygonViewTest, DeletingFromAClosedShapeLeavesTheRestOpen) {
  Points square{P(0, 0), P(0, 20), P(20, 20), P(20, 0), P(0, 0)};
  TPolygonView* view = Shape(4, square, R(0, 0, 20, 20));
  // An empty piece changes nothing.
  view->MakeHilite(1, 32768, 2, 32768);
  view->DeleteHilited(RefVar(view->FirstHilite()));
  ASSERT_EQ(Polygons().size(), 1u);
  EXPECT_EQ(Text(GlobalPoints(view)), Text(square));
  view->MakeHilite(1, 32768, 3, 32768);
  view->DeleteHilited(RefVar(view->FirstHilite()));
  std::vector<TPolygonView*> views = Polygons();
  ASSERT_EQ(views.size(), 1u);
  EXPECT_NE(views[0], view);
  // The piece from (10,20) over the corner (20,20) to (20,10) is taken out. What remains runs from
  // the end of the cut through the closing point, listed once, round to the start of the cut, in a
  // new view.
  EXPECT_EQ(Text(GlobalPoints(views[0])), "(20,10)(20,0)(0,0)(0,20)(10,20)");
  EXPECT_FALSE(IsClosed(views[0]->Kind()));
}

TEST_F(PolygonViewTest, ReadOnlyViewsOnlyLoseTheirHilite) {
  // The flags are 0x209 with the read-only bit, 2, added. Deleting then only clears the hilite and
  // keeps the points.
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 10), P(20, 0)}, R(0, 0, 20, 10), 0x20B);
  view->MakeHilite(0, 0, 1, 65536);
  view->DeleteHilited(RefVar(view->FirstHilite()));
  ASSERT_EQ(Polygons().size(), 1u);
  EXPECT_EQ(view->CurrentHilite(), nullptr);
  EXPECT_EQ(Text(ShapePoints(view)), "(0,0)(10,10)(20,0)");
}

TEST_F(PolygonViewTest, ScrubsCutOneRunAndRefuseTwoOrShortCurves) {
  Points line{P(0, 0), P(0, 40), P(0, 80), P(0, 120), P(0, 160)};
  TPolygonView* view = Shape(5, line, R(0, 20, 160, 21), 0x209);
  long start = 0;
  long end = 0;
  // The box spans 45 to 115 and touches the segments 40 to 80 and 80 to 120. The run is given in
  // whole segments, from vertex 1 to vertex 3, so the cut falls on vertices and not on the edges
  // of the box.
  EXPECT_TRUE(view->HitSegment(R(45, 10, 115, 30), &start, &end));
  EXPECT_EQ(start, 1);
  EXPECT_EQ(end, 3);
  // A box over the whole view answers the number passed in. For a box over a part, the last
  // argument decides: false answers 0 and leaves the line for the next call to cut, and true cuts
  // it and answers the number.
  EXPECT_EQ(view->HandleScrub(R(-10, 0, 200, 40), 5, nullptr, false), 5);
  EXPECT_EQ(view->HandleScrub(R(45, 10, 115, 30), 5, nullptr, false), 0);
  EXPECT_EQ(view->HandleScrub(R(45, 10, 115, 30), 3, nullptr, true), 3);
  std::vector<TPolygonView*> views = Polygons();
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(Text(GlobalPoints(views[0])), "(20,0)(20,40)");
  EXPECT_EQ(Text(GlobalPoints(views[1])), "(20,120)(20,160)");

  // A curve scrubbed over 30 pixels or less keeps its points.
  TPolygonView* curve = Shape(7, {P(0, 0), P(0, 10), P(0, 20), P(0, 100)}, R(0, 150, 100, 151));
  // This box is exactly 30 pixels wide, the largest size that still leaves a curve alone.
  EXPECT_EQ(curve->ScrubSegment(R(-5, 145, 25, 155), true), 0);
  EXPECT_EQ(Text(ShapePoints(curve)), "(0,0)(0,10)(0,20)(0,100)");
}

TEST_F(PolygonViewTest, ScrubsOfTwoSeparateRunsCutNothing) {
  TPolygonView* view = Shape(5, {P(0, 0), P(0, 10), P(40, 20), P(0, 30), P(0, 40)}, R(0, 0, 40, 40));
  long start = 0;
  long end = 0;
  // The first and the last segments, but not the middle ones.
  EXPECT_FALSE(view->HitSegment(R(-5, -5, 45, 5), &start, &end));
  // A start of -1 marks that there is no single run, so both the answer and the index tell the
  // caller not to cut.
  EXPECT_EQ(start, -1);
  EXPECT_EQ(view->ScrubSegment(R(-5, -5, 45, 5), true), 0);
  EXPECT_EQ(Polygons().size(), 1u);
}

// Random shapes with random hilites: what stays plus what was cut gives back the outline, every kind
// left passes the kind check unchanged, and undoing the cut restores the points exactly.
TEST_F(PolygonViewTest, RandomRemovalsKeepTheOutline) {
  // The fixed seed makes a failing round come back on the next run with the same standard library.
  std::mt19937 random(1234);
  auto uniform = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(random); };
  for (long round = 0; round < 150; ++round) {
    // Removing a view takes it out of the list, so index 0 is taken until none are left. Clearing
    // the undo keeps a later undo from reaching into an earlier round.
    while (fEdit->children->Count() > 0)
      static_cast<TView*>(fEdit->children->At(0))->RemoveView();
    gApplication->ClearUndo();
    bool closed = uniform(0, 1) == 1;
    long n = uniform(3, 9);
    Points points;
    for (long i = 0; i < n; ++i)
      points.push_back(P(uniform(0, 60), uniform(0, 60)));
    if (closed) points.push_back(points.front());
    long kind = closed ? 4 : 5;
    Rect box{kUnsetRectTop, kUnsetRectTop, 0, 0};
    for (const Point& p : points)
      UnionPt(&box, p);
    // The points are moved to start at (0,0), and the box's corner goes into the view's bounds
    // instead, since a shape's points are relative to its view.
    for (Point& p : points)
      p = P(p.v - box.top, p.h - box.left);
    TPolygonView* view =
        Shape(kind, points, R(box.left + 20, box.top + 20, box.right + 21, box.bottom + 21), 0x209);
    // The outline is saved before the cut, because the view may be gone afterwards.
    Points before = GlobalPoints(view);
    long last = static_cast<long>(points.size()) - 1;
    // The start index stops one before the last vertex and the end index begins at 1, because each
    // needs a segment after or before it. About a third of the fractions fall exactly on a vertex.
    long si = uniform(0, last - 1);
    long sf = uniform(0, 2) == 0 ? 0 : uniform(1, 65534);
    long ei = uniform(1, last);
    long ef = uniform(0, 2) == 0 ? 65536 : uniform(1, 65534);
    // An open shape cannot wrap, so its end must come after its start. With start 3 and end 1 the
    // two are swapped to 1 and 3, and the limits then keep at least one segment between them.
    // Closed shapes skip this, which also tests runs that wrap.
    if (!closed && !LessOrEq(si, sf, ei, ef))
      std::swap(si, ei), si = std::min(si, last - 1), ei = std::max(ei, si + 1);
    view->MakeHilite(si, sf, ei, ef);
    TPolygonHilite* hilite = view->CurrentHilite();
    ASSERT_NE(hilite, nullptr);
    // The piece is copied and moved into the edit view's coordinates now, because the deletion
    // below takes the hilite and perhaps the view with it.
    Points piece(hilite->piece->Points(), hilite->piece->Points() + hilite->piece->Count());
    for (Point& p : piece)
      p = P(p.v + view->viewBounds.top, p.h + view->viewBounds.left);
    bool whole = view->IsCompletelyHilited(RefVar(view->FirstHilite()));
    view->DeleteHilited(RefVar(view->FirstHilite()));
    std::vector<TPolygonView*> left = Polygons();
    // Each failure below prints the outline and the hilite positions, which are enough to repeat
    // that round by hand.
    SCOPED_TRACE("round " + std::to_string(round) + " " + Text(before) + " hilite " + std::to_string(si) +
                 "/" + std::to_string(sf) + " " + std::to_string(ei) + "/" + std::to_string(ef));
    if (whole) {
      EXPECT_TRUE(left.empty());
      continue;
    }
    for (TPolygonView* v : left) {
      // The check may rewrite the kind in the binary it is given, so it works on a copy and the
      // view's own points stay untouched.
      RefVar copy(Clone(RefVar(v->Points())));
      long own = KindOf(copy);
      ValidatePoly(copy, v->viewBounds);
      EXPECT_EQ(KindOf(copy), own);
    }
    // The outline: the cut view's points, then the piece, then the tail's, as one run of the shape.
    auto same = [](Point a, Point b) { return a.v == b.v && a.h == b.h; };
    // A point counts as on the outline when it is a vertex or lies within one pixel of a segment,
    // which allows for the rounding of cut points.
    auto onShape = [&](const Points& run) {
      for (const Point& p : run) {
        bool found = false;
        for (size_t k = 0; k + 1 < before.size() && !found; ++k) {
          Rect seg;
          Pt2Rect(before[k], before[k + 1], &seg);
          // A horizontal or vertical segment gives a rectangle without area, which holds no
          // points. Growing it by one on each side makes room for points on the line and at its
          // ends.
          InsetRect(&seg, -1, -1);
          found = same(p, before[k]) || same(p, before[k + 1]) ||
                  (PtInRect(p, &seg) && std::abs(DistanceFromLine(p, before[k], before[k + 1])) <= 1);
        }
        if (!found) return false;
      }
      return true;
    };
    EXPECT_TRUE(onShape(piece));
    long total = static_cast<long>(piece.size());
    for (TPolygonView* v : left) {
      Points run = GlobalPoints(v);
      EXPECT_TRUE(onShape(run)) << Text(run);
      total += static_cast<long>(run.size());
      // Each remainder meets the piece at one of its ends.
      EXPECT_TRUE(same(run.front(), piece.back()) || same(run.back(), piece.front()))
          << Text(run) << " piece " << Text(piece);
    }
    // Every vertex of the shape is in one of the runs (the closing one of a closed shape once).
    EXPECT_GE(total, static_cast<long>(before.size()) - (closed ? 1 : 0));
    // Undoing the cut brings the cut view's points back exactly when it stays.
    if (!left.empty() && left[0] == view) {
      Undo();
      EXPECT_EQ(Text(GlobalPoints(view)), Text(before));
    }
  }
}

// ----- Drag and drop -----

TEST_F(PolygonViewTest, DragItemsAreLabelledAndDropDataIsRelativeToThePiece) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 10), P(0, 20)}, R(30, 30, 50, 40));
  TDragInfo info(0L);
  EXPECT_TRUE(view->AddDragInfo(&info));
  ASSERT_EQ(info.Count(), 1);
  RefVar label(info.GetItemDragLabel(0));
  ASSERT_TRUE(IsString(label));
  EXPECT_EQ(paragraph_test_fixture::Chars(label.Get()), "Drawing");

  std::vector<Point> arcPoints;
  // The nine points climb from (20,0) to (4,40). The piece from index 4 to 8 therefore covers 4 to
  // 12 vertically and 20 to 40 horizontally, which are the bounds expected below.
  for (long i = 0; i <= 8; ++i)
    arcPoints.push_back(P(20 - i * 2, i * 5));
  TPolygonView* arc = Shape(13, arcPoints, R(100, 100, 141, 121));
  SetSlot(RefVar(arc->DataFrame()), "arcerbounds", RefVar(ToObject(Rect{0, 0, 40, 40})));
  arc->MakeHilite(4, 0, 8, 65536);
  RefVar data(arc->GetDropData(RefVar(Intern("polygon")), RefVar(NILREF)));
  ASSERT_TRUE(IsFrame(data));
  Rect bounds{};
  ASSERT_TRUE(FromObject(RefVar(Slot(data, "viewBounds")), bounds));
  EXPECT_EQ(BoxText(bounds), "4,20,12,40");
  Rect arcBounds{};
  ASSERT_TRUE(FromObject(RefVar(Slot(data, "arcerbounds")), arcBounds));
  // The arc's own rectangle moves by the corner of the piece: 0 - 4 = -4 and 0 - 20 = -20, so its
  // size stays 40 by 40 and the curve keeps its form.
  EXPECT_EQ(BoxText(arcBounds), "-4,-20,36,20");
  EXPECT_EQ(KindOf(RefVar(Slot(data, "points"))), 13);
}

// ----- Ink views -----

class PolygonInkTest : public PolygonViewTest {
 protected:
  // An ink view (a template without points) holding a small ink binary.
  TPolygonView* Ink(const Rect& bounds) {
    // The form is made from a null pointer and a count of zero, so the view has ink but no points,
    // and code that reads points must cope with an empty shape.
    RefVar form(MakePolygonForm(nullptr, 0, kPolyKindInk, bounds, 1));
    SetSlot(form, "viewFlags", RefVar(MAKEINT(0x209)));
    SetSlot(form, "ink", RefVar(AllocateBinary(RefVar(Intern("ink")), 16)));
    TView* view = fEdit->AddView(form);
    EXPECT_NE(view, nullptr);
    return static_cast<TPolygonView*>(view);
  }
};

TEST_F(PolygonInkTest, InkViewsAreSelectedAndDeletedWhole) {
  TPolygonView* view = Ink(R(10, 10, 50, 30));
  EXPECT_EQ(view->Kind(), kPolyKindInk);
  EXPECT_EQ(view->ClickOptions(), kClickDrag);
  view->HiliteAll();
  TPolygonHilite* hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->piece->Count(), 0);
  EXPECT_EQ(hilite->endFrac, 65535);
  // With no points to measure, the hilite covers the view itself: 20 by 40 pixels, with 4 more
  // around and another 4 at the bottom and right.
  EXPECT_EQ(BoxText(hilite->bounds), "-4,-4,28,48");
  EXPECT_TRUE(view->IsCompletelyHilited(RefVar(view->FirstHilite())));
  view->DeleteHilited(RefVar(view->FirstHilite()));
  EXPECT_TRUE(Polygons().empty());
}

TEST_F(PolygonInkTest, DraggedInkCarriesACopyOfTheInkAndScalingMovesOnlyTheBounds) {
  TPolygonView* view = Ink(R(10, 10, 110, 60));
  RefVar ink(view->GetProto(RefVar(Intern("ink"))));
  RefVar data(view->GetDropData(RefVar(Intern("ink")), RefVar(NILREF)));
  ASSERT_TRUE(IsFrame(data));
  RefVar copied(Slot(data, "ink"));
  EXPECT_TRUE(IsBinary(copied));
  // The ink has to be a different object of the same length, so that a later change to the dropped
  // view cannot reach the original.
  EXPECT_NE(copied.Get(), ink.Get());
  EXPECT_EQ(Length(copied), Length(ink));
  TDragInfo info(0L);
  view->AddDragInfo(&info);
  EXPECT_EQ(info.GetItemIndType(0, 0), Intern("ink"));
  view->Scale(R(10, 10, 110, 60), R(10, 10, 210, 60));
  // The width doubles from 100 to 200 and the height stays 50. Only the rectangle changes, since
  // there are no points to map.
  EXPECT_EQ(BoxText(view->viewBounds), "10,10,60,210");
}

TEST_F(PolygonInkTest, RecognizingInkNeedsInkAndAParentThatTakesText) {
  TPolygonView* shape = Shape(5, {P(0, 0), P(10, 10)}, R(0, 0, 10, 10));
  RefVar command(MakeCommand(kPolyCmdDoubleTap, shape, kNoParameter));
  // Without ink there is nothing to recognize, so a plain shape refuses both commands.
  EXPECT_EQ(shape->RealDoCommand(command), 0);
  command = MakeCommand(kPolyCmdRecognizeInk, shape, kNoParameter);
  EXPECT_EQ(shape->RealDoCommand(command), 0);
  TPolygonView* view = Ink(R(10, 10, 50, 30));
  command = MakeCommand(kPolyCmdDoubleTap, view, kNoParameter);
  // The ink view takes the double tap and reports 1 as its result, but the test's edit view has
  // only flag 1 set, and the ink ends up without a hilite.
  EXPECT_EQ(view->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  EXPECT_FALSE(view->Hilited());
}

// Taps, double taps, presses and gestures over ink or a shape are found for the edit view that holds
// it (the view under the pen taking clicks or gestures), so its area has the gestures and the click
// events, and the edit view hands them on to the child under the pen.
TEST_F(PolygonViewTest, InkAndShapeTemplatesLeaveThePenToTheirEditView) {
  TView* notepad =
      Open("{viewClass: 77, viewFlags: 0xA01, viewBounds: {left: 0, top: 0, right: 200, bottom: 200}}");
  ASSERT_NE(notepad, nullptr);
  RefVar ink(MakePolygonForm(nullptr, 0, kPolyKindInk, R(10, 10, 50, 30), 1));
  SetSlot(ink, "ink", RefVar(AllocateBinary(RefVar(Intern("ink")), 16)));
  Points points{P(60, 10), P(90, 60)};
  RefVar shape(MakePolygonForm(points.data(), 2, 8, R(60, 10, 90, 60), 1));
  // The flags are not set here, unlike in the helpers above, because the flags of the templates
  // themselves are under test.
  for (const RefVar& form : {ink, shape}) {
    TView* child = notepad->AddView(form);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->DerivedFrom(kPolygonViewClass));
    Point centre{static_cast<short>((child->viewBounds.top + child->viewBounds.bottom) / 2),
                 static_cast<short>((child->viewBounds.left + child->viewBounds.right) / 2)};
    // The search starts at the root and asks for the same point the child covers, so finding the
    // edit view shows that the child does not answer for clicks or gestures.
    EXPECT_EQ(gRootView->FindView(centre, vGesturesAllowed | vClickable), notepad);
  }
}

// Shape and ink templates are made with the pen asked for, 2 included (kept from the template) as
// every other size (written into the template).
TEST_F(PolygonViewTest, FormsAreDrawnWithThePenTheyAreMadeWith) {
  Points points{P(60, 10), P(90, 60)};
  for (long pen = 1; pen <= 4; ++pen) {
    RefVar ink(MakePolygonForm(nullptr, 0, kPolyKindInk, R(10, 10, 50, 30), pen));
    RefVar shape(MakePolygonForm(points.data(), 2, 8, R(60, 10, 90, 60), pen));
    for (const RefVar& form : {ink, shape}) {
      Ref format = GetFrameSlotRef(form.Get(), RefVar(Intern("viewFormat")).Get());
      ASSERT_TRUE(ISINT(format)) << pen;
      EXPECT_EQ((RINT(format) >> 8) & 15, pen);
    }
  }
}

TEST_F(PolygonViewTest, AHilitedPieceCopiedIntoAnotherEditViewIsSelectedWhole) {
  TPolygonView* view = Shape(5, {P(0, 0), P(10, 20), P(0, 40), P(10, 60)}, R(20, 30, 81, 41));
  view->MakeHilite(1, 0, 3, 65536);
  TView* other =
      Open("{viewClass: 77, viewFlags: 1, viewBounds: {left: 0, top: 100, right: 200, bottom: 200}}");
  TView* made = view->AddHilited(RefVar(view->FirstHilite()), other);
  ASSERT_NE(made, nullptr);
  ASSERT_TRUE(made->DerivedFrom(kPolygonViewClass));
  auto* copy = static_cast<TPolygonView*>(made);
  // The new view's bounds are those of the piece, whose points start at its corner.
  EXPECT_NE(copy->viewFlags & vCalculateBounds, 0u);
  // The piece starts 20 pixels into the old view, and that offset moves from the points to the
  // bounds, so (10,20) becomes (10,0).
  EXPECT_EQ(Text(ShapePoints(copy)), "(10,0)(0,20)(10,40)");
  // The piece lies at top 30 in the first edit view and keeps that place in the second, whose top
  // is at 100, which gives 130 on the screen.
  EXPECT_EQ(BoxText(copy->viewBounds), "130,40,140,80");
  EXPECT_EQ(Text(GlobalPoints(copy)), "(140,40)(130,60)(140,80)");
  EXPECT_EQ(copy->Kind(), 5);
  EXPECT_TRUE(copy->IsCompletelyHilited(RefVar(copy->FirstHilite())));
}

TEST_F(PolygonViewTest, TheHandheldsKindCheckOnlyCountsPoints) {
  // This state is shared by the whole program, so the old value is put back at the end. The
  // expectations in between do not stop the test, so that line is reached even when one fails.
  int32_t saved = RomBugFixedState();
  RomBugFixedState() = 0;
  Points points{P(0, 0), P(5, 9), P(10, 3), P(2, 8)};
  RefVar binary(ShapeBinary(7, points));
  // The box is 200 by 200 and does not fit the points. With the state at 0 the four points are
  // enough to keep kind 7, and with it at 1 the size is compared too and the kind becomes 5.
  ValidatePoly(binary, Rect{100, 100, 300, 300});
  EXPECT_EQ(KindOf(binary), 7);
  RomBugFixedState() = 1;
  ValidatePoly(binary, Rect{100, 100, 300, 300});
  EXPECT_EQ(KindOf(binary), 5);
  RomBugFixedState() = saved;
}

// ----- Traced strokes -----

// A stroke unit over the trace's points (screen coordinates), with its face for the views.
class TracedStroke {
 public:
  explicit TracedStroke(const Points& trace) {
    fStroke = TStroke::Make(0);
    for (const Point& p : trace) {
      // Samples are in fixed point with the horizontal coordinate first, the reverse of the order
      // in Point.
      TabPt sample{p.h * kFixedOne, p.v * kFixedOne, 4, 0};
      fStroke->AddPoint(&sample);
    }
    fStroke->EndStroke();
    fUnit = TStrokeUnit::Make(nullptr, 2, fStroke, nullptr);
    fFace = new TUnitPublic(fUnit);
  }
  // The face is deleted before the unit it was made over. The unit's type has to be read before
  // Dispose, because the unit may not be touched after it.
  ~TracedStroke() {
    delete fFace;
    // A unit that tracing turned into a shape no longer frees the stroke it was made with.
    bool owned = fUnit->fType == kStrokeUnitType;
    fUnit->Dispose();
    if (!owned) fStroke->Dispose();
  }
  // The object frees raw pointers in its destructor, so a copy would free them a second time.
  TracedStroke(const TracedStroke&) = delete;
  TracedStroke& operator=(const TracedStroke&) = delete;
  PUnitPublic* Unit() { return fFace; }
  TUnit* Raw() { return fUnit; }

 private:
  TStroke* fStroke = nullptr;
  TStrokeUnit* fUnit = nullptr;
  TUnitPublic* fFace = nullptr;
};

// The points of a stroke along a path of straight legs, one every pixel.
Points Along(const Points& corners) {
  Points out{corners.front()};
  for (size_t k = 1; k < corners.size(); ++k) {
    Point a = corners[k - 1];
    Point b = corners[k];
    // The longer of the two distances sets the number of steps, so neighbouring points are at most
    // one pixel apart in each direction. Two equal corners give no steps, and the division below
    // is never reached with zero.
    long steps = std::max(std::abs(b.v - a.v), std::abs(b.h - a.h));
    // Counting from 1 leaves out the start of each leg, which is already there as the end of the
    // one before, so corners are not doubled.
    for (long i = 1; i <= steps; ++i)
      out.push_back(P(a.v + (b.v - a.v) * i / steps, a.h + (b.h - a.h) * i / steps));
  }
  return out;
}

// A polygon view world in which strokes and shapes have recognizers (so that units have bounds), units
// may be handed to views in commands, and the edit view can be asked for the shapes around a unit.
class PolygonTracedTest : public PolygonViewTest {
 protected:
  void SetUp() override {
    PolygonViewTest::SetUp();
    // The program-wide tables are saved before they are changed, so that TearDown can give the
    // next test what it expects.
    fSavedServices = gEditViewServices;
    fSavedList = gRecognizerList;
    fSavedLive = gPenInputServices.isLiveUnit;
    gPenInputServices.isLiveUnit = IsLivePublicUnit;
    fList = TRecognizerList::Make();
    ASSERT_NE(fList, nullptr);
    for (unsigned long type : {kStrokeUnitType, kShapeUnitType}) {
      auto* recognizer = new TRecognizer;
      recognizer->Init(nullptr, type, type == kShapeUnitType ? kCmdShape : kCmdStroke, 0x08, 1);
      ASSERT_EQ(fList->AddRecognizer(recognizer), 0);
    }
    // The list is installed only after both recognizers are in it, so no lookup sees it half
    // filled.
    gRecognizerList = fList;
  }
  void TearDown() override {
    // The globals are put back before the list is freed, so nothing points at it any longer. The
    // recognizers are deleted one by one while the list can still hand them out.
    gPolygonContextUnitsHook = nullptr;
    gEditViewServices = fSavedServices;
    gPenInputServices.isLiveUnit = fSavedLive;
    gRecognizerList = fSavedList;
    for (unsigned long i = 0; i < fList->Count(); ++i)
      delete fList->GetRecognizer(i);
    fList->Dispose();
    PolygonViewTest::TearDown();
  }

  TEditViewServices fSavedServices{};
  TRecognizerList* fSavedList = nullptr;
  TRecognizerList* fList = nullptr;
  bool (*fSavedLive)(const void*) = nullptr;
};

TEST_F(PolygonTracedTest, AStrokeTracedAlongAViewSelectsTheTracedRun) {
  // An open polyline whose vertices lie at (20, 20), (20, 80) and (60, 80) on the screen.
  TPolygonView* view = Shape(5, {P(0, 0), P(0, 60), P(40, 60)}, R(20, 20, 81, 61));
  auto* edit = static_cast<TEditView*>(fEdit);
  // A stroke that strays 20 pixels from the outline selects nothing.
  TracedStroke astray(Along({P(40, 25), P(40, 60)}));
  edit->AddHiliter(astray.Unit());
  EXPECT_EQ(view->CurrentHilite(), nullptr);
  // A stroke that selects nothing has to stay a stroke, so that it can still be recognized as
  // something else.
  EXPECT_EQ(astray.Raw()->fType, kStrokeUnitType);
  // From 5 pixels along the first segment, round the corner, to the middle of the second: the start
  // snaps to the first vertex and the end to the midpoint.
  TracedStroke traced(Along({P(21, 25), P(21, 79), P(40, 79)}));
  edit->AddHiliter(traced.Unit());
  TPolygonHilite* hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->startIndex, 0);
  EXPECT_EQ(hilite->startFrac, 0);
  EXPECT_EQ(hilite->endIndex, 2);
  EXPECT_EQ(hilite->endFrac, 32768);
  EXPECT_EQ(Text(Points(hilite->piece->Points(), hilite->piece->Points() + hilite->piece->Count())),
            "(0,0)(0,60)(21,60)");  // the cut point is moved back from the vertex by the floor
  EXPECT_EQ(Global("lastPolyHiliteChanged"), view->context.Get());
  // The unit was made a shape for the search of the shapes around it, with its box grown by the slop.
  EXPECT_EQ(traced.Raw()->fType, kShapeUnitType);
  FRect box;
  traced.Raw()->GetBBox(&box);
  // The trace reaches as far left as 25 and as far up as 21. Growing the box by 6 gives 19 and 15.
  EXPECT_EQ(box.left, 19 * kFixedOne);
  EXPECT_EQ(box.top, 15 * kFixedOne);
  // Tracing on along the rest of the second segment extends the hilite to the end of the shape.
  TracedStroke more(Along({P(38, 79), P(60, 81)}));
  edit->AddHiliter(more.Unit());
  hilite = view->CurrentHilite();
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->startIndex, 0);
  EXPECT_EQ(hilite->endIndex, 2);
  EXPECT_EQ(hilite->endFrac, 65536);
  EXPECT_TRUE(view->IsCompletelyHilited(RefVar(view->FirstHilite())));
}

namespace {
// The functions installed below capture nothing, so what they see and record has to pass through
// these globals.
std::vector<long> gOfferedIds;
TView* gSkippedDuringSearch = nullptr;
TView* gContextEditView = nullptr;
}  // namespace

TEST_F(PolygonTracedTest, TheTracedViewIsLeftOutOfTheShapesAroundTheStroke) {
  TPolygonView* traced = Shape(5, {P(0, 0), P(0, 60), P(40, 60)}, R(20, 20, 81, 61));
  // A line crossing the traced view's second segment.
  TPolygonView* crossing = Shape(8, {P(0, 0), P(0, 30)}, R(65, 45, 96, 46));
  ASSERT_NE(gEditViewServices.skipView, nullptr);
  // No view may be skipped before tracing starts, and the same is checked at the end. One left
  // behind would be missing from later searches.
  EXPECT_EQ(gEditViewServices.skipView(), nullptr);
  gOfferedIds.clear();
  gSkippedDuringSearch = nullptr;
  gContextEditView = fEdit;
  gEditViewServices.getCommand = [](unsigned long type) -> long {
    return type == kShapeUnitType ? static_cast<long>(kCmdShape) : 0L;
  };
  gEditViewServices.contextGravity = [] { return 10L; };
  // The list and the shapes only have to be non-null here, so the address of the vector stands for
  // both, and adding a unit does nothing. What the test looks at are the recorded ids.
  gEditViewServices.newUnitList = []() -> void* { return &gOfferedIds; };
  gEditViewServices.makeGeneralShape = [](PUnitPublic*, const RefVar&, const Rect&, long id) -> void* {
    gOfferedIds.push_back(id);
    return &gOfferedIds;
  };
  gEditViewServices.addUnit = [](void*, void*) {};
  // The shapes around the stroke, as the shape recognizer asks the edit view for them.
  gPolygonContextUnitsHook = [](PUnitPublic* unit) -> TUnitList* {
    // The skipped view is read while the search is running, since it is set only for that time.
    gSkippedDuringSearch = gEditViewServices.skipView();
    RefVar command(MakeCommand(kCmdContextUnits, gContextEditView, reinterpret_cast<long>(unit)));
    gContextEditView->RealDoCommand(command);
    return nullptr;
  };
  TracedStroke stroke(Along({P(21, 25), P(21, 79), P(40, 79)}));
  static_cast<TEditView*>(fEdit)->AddHiliter(stroke.Unit());
  EXPECT_NE(traced->CurrentHilite(), nullptr);
  EXPECT_EQ(gSkippedDuringSearch, traced);
  // Both shapes lie near the stroke, so the traced one would be offered too if it were not
  // skipped.
  EXPECT_EQ(gOfferedIds, std::vector<long>{static_cast<long>(crossing->id)});
  EXPECT_EQ(gEditViewServices.skipView(), nullptr);
  EXPECT_EQ(gSkipView, nullptr);
}

// ----- Drawing -----

class PolygonDrawingTest : public PolygonViewTest {
 protected:
  void Clear() {
    Rect area = R(0, 0, 104, 54);
    // Earlier drawing may have left another port or pen behind, so both are set before the screen
    // area is erased.
    SetPort(&fPort);
    PenNormal();
    EraseRect(&area);
  }
};

TEST_F(PolygonDrawingTest, KindsAtEachPenSize) {
  for (long pen = 1; pen <= 4; ++pen) {
    Clear();
    Rect area = R(0, 0, 104, 54);
    struct Item {
      long kind;
      Points points;
      Rect bounds;
    };
    std::vector<Item> items{
        {5, {P(0, 0), P(20, 6), P(4, 14), P(16, 20)}, R(2, 2, 22, 22)},
        {4, {P(0, 10), P(20, 0), P(20, 20), P(0, 10)}, R(28, 2, 48, 22)},
        {8, {P(0, 0), P(20, 20)}, R(54, 2, 74, 22)},
        {7, {P(0, 0), P(4, 8), P(10, 12), P(16, 14), P(20, 20)}, R(80, 2, 100, 22)},
        {3, {P(0, 0)}, R(2, 30, 3, 31)},
        {9, {P(0, 0), P(16, 0), P(8, 20), P(0, 0)}, R(10, 30, 30, 46)},
        {6, {P(0, 8), P(8, 0), P(16, 8), P(8, 16), P(0, 8)}, R(40, 30, 56, 46)},
    };
    for (const Item& item : items) {
      // With 0x201 the bounds are not calculated, so each item stays in the place laid out for it.
      // The views of earlier pens are still children, but only the view just made is drawn.
      TPolygonView* view = Shape(item.kind, item.points, item.bounds, 0x201, pen);
      view->RealDraw(area);
    }
    paragraph_test_fixture::CompareScreen(("polygon-pen-" + std::to_string(pen)).c_str());
  }
}

TEST_F(PolygonDrawingTest, OvalsAndArcs) {
  Clear();
  Rect area = R(0, 0, 104, 54);
  // All 25 points are the same, so they can give no outline; the oval has to come from the view's
  // bounds. Their number matters, because the kind check keeps kind 0 only with 25.
  TPolygonView* oval = Shape(0, Points(25, P(0, 0)), R(4, 4, 44, 34), 0x201, 1);
  oval->RealDraw(area);
  TPolygonView* thick = Shape(0, Points(25, P(0, 0)), R(50, 4, 70, 50), 0x201, 3);
  // This rectangle is smaller than the view, so the image shows whether the oval follows it or the
  // view's bounds.
  SetSlot(RefVar(thick->DataFrame()), "arcerbounds", RefVar(ToObject(Rect{2, 2, 44, 18})));
  thick->RealDraw(area);
  TPolygonView* arc = Shape(13, {P(0, 15), P(15, 30)}, R(72, 10, 102, 40), 0x201, 2);
  arc->RealDraw(area);
  paragraph_test_fixture::CompareScreen("polygon-oval-arc");
}

// While the edit view scales a selection live, a cut piece is drawn through the same mapping as the
// whole shape, each cut segment clipped to its part of the whole segment: it puts on the screen only
// pixels of the whole shape's drawing.
TEST_F(PolygonDrawingTest, ACutPieceScaledLiveKeepsToTheWholeShapesPixels) {
  // The scaling is a global. Resetting it in a destructor also covers an early return from the
  // test, which would otherwise leave later drawings scaled.
  struct NoScaling {
    ~NoScaling() { gEditViewTransform = TEditViewTransform{}; }
  } reset;
  TPolygonView* view = Shape(5, {P(0, 0), P(15, 10), P(5, 25), P(20, 40)}, R(4, 3, 45, 24), 0x201, 1);
  // The mapping doubles both directions and adds 2, so horizontal 4 lands on 4 * 2 + 2 = 10.
  gEditViewTransform.from = R(0, 0, 50, 25);
  gEditViewTransform.to = R(2, 2, 102, 52);
  // The piece runs from the middle of the first segment to a quarter of the way along the last, so
  // both cut ends fall inside a segment and have to be clipped.
  view->MakeHilite(0, 32768, 3, 16384);
  Clear();
  view->DrawHilitedData();
  paragraph_test_fixture::CompareScreen("polygon-scaled-piece");
  // The pixels are saved row by row before the screen is cleared for the whole shape, so pixel (v,
  // h) is found again at v * 104 + h.
  std::vector<bool> piece;
  for (long v = 0; v < 54; ++v)
    for (long h = 0; h < 104; ++h)
      piece.push_back(GetPixel(&gfxGlobals.screenBits, h, v) != 0);
  Clear();
  Rect area = R(0, 0, 104, 54);
  view->RealDraw(area);
  long pieceOnly = 0;
  long wholeOnly = 0;
  long both = 0;
  for (long v = 0; v < 54; ++v)
    for (long h = 0; h < 104; ++h) {
      bool whole = GetPixel(&gfxGlobals.screenBits, h, v) != 0;
      bool cut = piece[static_cast<size_t>(v * 104 + h)];
      pieceOnly += cut && !whole ? 1 : 0;
      wholeOnly += whole && !cut ? 1 : 0;
      both += whole && cut ? 1 : 0;
    }
  EXPECT_EQ(pieceOnly, 0);
  // Without this an empty screen would pass, since a piece that draws nothing has no pixels
  // outside the shape either.
  EXPECT_GT(both, 40);
  // Half of the first segment and a quarter of the last are left out.
  EXPECT_GT(wholeOnly, 20);
}

TEST_F(PolygonDrawingTest, AHilitedCutPieceWithItsBandAndMarks) {
  Clear();
  TPolygonView* view = Shape(5, {P(0, 0), P(30, 20), P(10, 50), P(40, 80)}, R(10, 8, 91, 49), 0x201, 2);
  view->MakeHilite(0, 32768, 3, 32768);
  // The piece is drawn first and the hilites over it, once with each argument, so the image holds
  // the result of all three in this order.
  view->DrawHilitedData();
  view->DrawHilites(false);
  view->DrawHilites(true);
  paragraph_test_fixture::CompareScreen("polygon-hilited-piece");
  // Marks are not drawn on curvy pieces.
  Clear();
  TPolygonView* arc = Shape(13, {P(0, 15), P(15, 30)}, R(72, 10, 102, 40), 0x201, 2);
  arc->HiliteAll();
  arc->DrawHilites(true);
  for (long v = 0; v < 54; ++v)
    for (long h = 0; h < 104; ++h)
      ASSERT_EQ(GetPixel(&gfxGlobals.screenBits, h, v), 0) << h << "," << v;
}

}  // namespace polygon_view_test
