// Shapes: the makers, bounds, hit testing and finding, the in-place verbs, style frames applied while
// drawing, shape lists drawn into bitmaps (compared with expected images), pictures turned back into
// shapes, and shape binaries that are too short or lists that hold themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include "graphics/GfxScaler.h"
#include "graphics/Rectangles.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"
#include "views/paragraph/StyleSave.h"

namespace shapes_test {

// Tests for shape objects, most of them built by evaluating script source. Some results are read
// back as raw 16-bit words or bounds strings, others are drawn into one-off bitmaps and compared
// pixel by pixel, with a stored image or with a second drawing. Error cases run inside a catcher
// and are checked by the code or message thrown. The script natives are set up before each test
// body, because the sources call them by name. Vertical values come before horizontal ones in the
// stored words, while script arguments give x before y.
class ShapesTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  void SetUp() override {
    ParagraphViewTest::SetUp();
    RegisterShapeNatives();
    InstallHostNatives();
  }
  static Ref Eval(const std::string& source) { return Evaluate(source.c_str()); }
  // Order is top, left, bottom, right, the same as the stored words of a rectangle, so both kinds
  // of expected string read alike.
  static std::string RectString(const Rect& r) {
    return std::to_string(r.top) + "," + std::to_string(r.left) + "," + std::to_string(r.bottom) + "," +
           std::to_string(r.right);
  }
  static std::string BoundsOf(const RefVar& shape) {
    Rect r{};
    ShapeBounds(shape, &r);
    return RectString(r);
  }
  // Steps by byte offset, two bytes to a word. An odd last byte is left out, and a binary shorter
  // than two bytes gives an empty string.
  static std::string Words(const RefVar& binary) {
    std::string out;
    for (long i = 0; i + 1 < Length(binary); i += 2) {
      if (!out.empty()) out += " ";
      out += std::to_string(ReadShapeWord(BinaryData(binary.Get()), i));
    }
    return out;
  }
  static Ref Bitmap(long w, long h) {
    RefVar nil(NILREF);
    return FMakeBitmap(nil, RefVar(MAKEINT(w)), RefVar(MAKEINT(h)), nil);
  }
  static long Pixel(const RefVar& bitmap, long x, long y) {
    Ref v = FGetBitmapPixel(RefVar(NILREF), RefVar(MAKEINT(x)), RefVar(MAKEINT(y)), bitmap);
    // A result that is not an integer becomes -1. Image treats every non-zero value as set, so
    // such a pixel comes out black, not as an error.
    return ISINT(v) ? static_cast<long>(RINT(v)) : -1;
  }
  // Builds a binary PGM in memory, row by row from the top. Set pixels become byte 0 (black) and
  // clear ones 255 (white), so any depth of colour is lost. The size must match the one the bitmap
  // was made with.
  static std::string Image(const RefVar& bitmap, long w, long h) {
    std::string image = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x)
        image.push_back(Pixel(bitmap, x, y) != 0 ? '\0' : '\xFF');
    return image;
  }
  // Draws the shape list (from source) into a w by h bitmap and compares it with the expected image.
  static void CompareDrawing(const char* name, const std::string& source, long w, long h) {
    RefVar shape(Eval(source));
    RefVar bitmap(Bitmap(w, h));
    FDrawIntoBitmap(RefVar(NILREF), shape, RefVar(NILREF), bitmap);
    std::string image = Image(bitmap, w, h);
    std::string path = std::string(VELTOR_PARAGRAPH_IMAGES) + "/" + name + ".pgm";
    // With the variable set, even to an empty value, the expected image is overwritten and nothing
    // is compared, so the test passes whatever was drawn. Look at the new images before keeping
    // them.
    if (std::getenv("VELTOR_WRITE_VIEW_IMAGES") != nullptr) {
      std::ofstream(path, std::ios::binary) << image;
      return;
    }
    // A missing file reads as an empty string, which can't equal an image with a header, so it is
    // reported as a difference.
    std::ifstream in(path, std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected != image) {
      // The actual image is kept for viewing. The failure is non-fatal, so later drawings in the
      // same test are still compared.
      std::string kept = ::testing::TempDir() + name + ".actual.pgm";
      std::ofstream(kept, std::ios::binary) << image;
      ADD_FAILURE() << name << " differs from " << path << "; the actual image is " << kept;
    }
  }
  // Gives 0 when nothing is thrown, so comparing with 0 means "must succeed".
  static long GrafCode(const std::function<void()>& body) {
    ThrownView thrown = CatchView(body);
    return thrown.thrown ? thrown.code : 0;
  }
};

TEST_F(ShapesTest, MakersStoreTheirWordsModulo65536) {
  RefVar line(Eval("MakeLine(5, 6, 7, 8)"));
  EXPECT_EQ(Words(line), "6 5 8 7");
  EXPECT_EQ(SymbolName(ClassOf(line)), std::string("line"));
  // 65537 modulo 65536 is 1, which is the left value and so the second word. The -1 reads back as
  // -1 because words are read as signed.
  RefVar rect(Eval("MakeRect(65537, -1, 10, 20)"));
  EXPECT_EQ(Words(rect), "-1 1 20 10");
  EXPECT_EQ(Words(RefVar(Eval("MakeRoundRect(1, 2, 3, 4, 5)"))), "2 1 4 3 5 0");
  EXPECT_EQ(Words(RefVar(Eval("MakeWedge(1, 2, 3, 4, 90, -45)"))), "2 1 4 3 90 -45");
  EXPECT_EQ(GrafCode([] { Eval("MakeOval(1, 2, \"x\", 4)"); }), -48406);
}

TEST_F(ShapesTest, PolygonsHoldClosedBoundsAndRefuseTooManyPoints) {
  // The unpaired 7 is dropped, leaving points (10, 20) and (30, 5). The ten words are the byte
  // size 20, a zero word, the bounds 5 10 20 30, then each point as y, x.
  RefVar poly(Eval("MakePolygon([10, 20, 30, 5, 7])"));
  RefVar data(ShapeSlot(poly, "data"));
  EXPECT_EQ(Words(data), "20 0 5 10 20 30 20 10 5 30");
  // The stored bounds end at 20 and 30, on the outermost points. ShapeBounds answers one more at
  // the bottom and right, so those points lie inside.
  EXPECT_EQ(BoundsOf(poly), "5,10,21,31");
  EXPECT_EQ(Words(RefVar(ShapeSlot(RefVar(Eval("MakePolygon([])")), "data"))), "12 0 0 0 0 0");
  // 16,381 points would wrap the 16-bit size: the object system's range error.
  EXPECT_EQ(GrafCode([] { Eval("begin local a := Array(2 * 16381, 1); MakePolygon(a) end"); }), -48205);
  // The count 20000 is refused although the array holds no coordinates at all.
  EXPECT_EQ(GrafCode([] { Eval("ArrayToPoints([3, 20000])"); }), -48205);
}

TEST_F(ShapesTest, PointsConvertBothWaysAndShortBinariesGiveOnlyWhatTheyHold) {
  // The first two elements stay in place and each x, y pair is swapped: 1, 2, 3, 4 is stored as 2
  // 1 4 3. PointsToArray swaps them back, so element 5 is 4 again.
  RefVar points(Eval("ArrayToPoints([3, 2, 1, 2, 3, 4])"));
  EXPECT_EQ(Words(points), "3 2 2 1 4 3");
  RefVar back(FPointsToArray(RefVar(NILREF), points));
  EXPECT_EQ(Length(back), 6);
  EXPECT_EQ(RINT(GetArraySlotRef(back.Get(), 5)), 4);
  // A count of 9 in a binary holding one point: one point is read.
  RefVar shortOne(Eval("begin local b := ArrayToPoints([3, 1, 7, 8]); b end"));
  // Offset 2 is in bytes, so this overwrites the second word, the count. The binary keeps its 8
  // bytes, and the result has 4 elements: two leading values and one pair.
  WriteShapeWord(BinaryData(shortOne.Get()), 2, 9);
  RefVar array(FPointsToArray(RefVar(NILREF), shortOne));
  EXPECT_EQ(Length(array), 4);
  RefVar made(Eval("nil"));
  EXPECT_EQ(GrafCode([&] { made = Eval("MakeShape(ArrayToPoints([10, 2, 1, 2, 9, 4]))"); }), 0);
  EXPECT_EQ(Words(made), "2 1 4 9");
  ThrownView thrown = CatchView([] { Eval("PointsToArray(\"x\")"); });
  EXPECT_EQ(thrown.message, "not a polygonShape");
}

TEST_F(ShapesTest, BoundsNormaliseLinesAndRefuseValuesThatAreNotShapes) {
  // The ends are given right to left, so they are swapped. A level line has no height, so the
  // bottom moves from 10 to 11 to keep the box from being empty. The sloping line below has both
  // extents and is not widened.
  EXPECT_EQ(BoundsOf(RefVar(Eval("MakeLine(20, 10, 5, 10)"))), "10,5,11,20");
  EXPECT_EQ(BoundsOf(RefVar(Eval("MakeLine(0, 10, 10, 0)"))), "0,0,10,10");
  EXPECT_EQ(BoundsOf(RefVar(Eval("[]"))), "0,0,0,0");
  struct Bad {
    const char* source;
  };
  // Strings relabelled with shape classes, a plain integer, and frames whose data is a relabelled
  // string. The class alone must not be enough: measuring and drawing both have to refuse each
  // value with the same code.
  for (Bad bad : {Bad{"SetClass(\"a\", 'rectangle)"}, Bad{"SetClass(\"abcd\", 'wedge)"}, Bad{"42"},
                  Bad{"{class: 'polygon, data: SetClass(\"\\u0040\\u0000\", 'polygonData)}"},
                  Bad{"{class: 'region, data: SetClass(\"abcdefghijkl\", 'regionData)}"}}) {
    RefVar value(Eval(bad.source));
    EXPECT_EQ(GrafCode([&] {
                Rect r{};
                ShapeBounds(value, &r);
              }),
              kGrafErrNotAShape)
        << bad.source;
    RefVar bitmap(Bitmap(8, 8));
    EXPECT_EQ(GrafCode([&] { FDrawIntoBitmap(RefVar(NILREF), value, RefVar(NILREF), bitmap); }),
              kGrafErrNotAShape)
        << bad.source;
  }
  // A list that holds itself is no shape either.
  RefVar looped(Eval("begin local a := [MakeRect(0, 0, 1, 1)]; AddArraySlot(a, a); a end"));
  // Walking this list by plain recursion would never end, so both measuring and moving must give
  // the error.
  EXPECT_EQ(GrafCode([&] {
              Rect r{};
              ShapeBounds(looped, &r);
            }),
            kGrafErrNotAShape);
  EXPECT_EQ(GrafCode([&] { FOffsetShape(RefVar(NILREF), looped, RefVar(MAKEINT(1)), RefVar(MAKEINT(1))); }),
            kGrafErrNotAShape);
}

// Quarters run clockwise from the top: 0 is top right, 90 bottom right, 180 bottom left, 270 top
// left. A start of -30 gives the same box as 0.
TEST_F(ShapesTest, WedgeBoxTakesTheQuarterOfTheStartAngle) {
  struct Case {
    long start;
    const char* box;
  };
  for (Case c : {Case{-30, "0,50,50,100"}, Case{0, "0,50,50,100"}, Case{90, "50,50,100,100"},
                 Case{180, "50,0,100,50"}, Case{270, "0,0,50,50"}}) {
    // WedgeBox shrinks the rectangle in place, so each case needs a fresh one.
    Rect r{0, 0, 100, 100};
    WedgeBox(&r, c.start, 0);
    EXPECT_EQ(RectString(r), c.box) << c.start;
  }
}

TEST_F(ShapesTest, HitShapeFollowsLinesAndAnswersThePath) {
  EXPECT_EQ(Eval("HitShape(MakeLine(0, 100, 100, 0), 50, 50)"), TRUEREF);
  // The point (10, 10) is inside the line's bounds but far from the line itself, so a bounds check
  // alone would wrongly report a hit.
  EXPECT_EQ(Eval("HitShape(MakeLine(0, 100, 100, 0), 10, 10)"), NILREF);
  RefVar path(
      Eval("HitShape([MakeRect(0, 0, 10, 10), [MakeRect(20, 0, 30, 10), MakeRect(40, 0, 50, 10)]], 45, 5)"));
  ASSERT_TRUE(IsArray(path));
  EXPECT_EQ(Length(path), 2);
  // Indexes count from 0 at each level: 1 picks the inner list, then 1 picks the rectangle from 40
  // to 50. A lone shape answers true instead of a path.
  EXPECT_EQ(RINT(GetArraySlotRef(path.Get(), 0)), 1);
  EXPECT_EQ(RINT(GetArraySlotRef(path.Get(), 1)), 1);
  EXPECT_EQ(Eval("HitShape(MakeOval(0, 0, 20, 20), 10, 10)"), TRUEREF);
  // Within the bounds but outside the curve: 9 across and 9 down from the centre gives 81 + 81 =
  // 162, over the squared radius of 100.
  EXPECT_EQ(Eval("HitShape(MakeOval(0, 0, 20, 20), 1, 1)"), NILREF);
}

TEST_F(ShapesTest, FindShapeMeasuresDistancesAndHandles) {
  // Three units from the left edge is near enough to be found. The middle, 50 from every edge, is
  // not, so FindShape measures to the outline where HitShape also accepts the inside of an oval.
  RefVar found(Eval("FindShape(MakeRect(0, 0, 100, 100), 3, 50, nil)"));
  ASSERT_TRUE(IsFrame(found));
  EXPECT_EQ(GetFrameSlotRef(found.Get(), Intern("vertex")), NILREF);
  EXPECT_EQ(GetFrameSlotRef(found.Get(), Intern("path")), TRUEREF);
  EXPECT_EQ(Eval("FindShape(MakeRect(0, 0, 100, 100), 50, 50, nil)"), NILREF);
  // With a selection frame given, a point near a corner also answers which handle it is near, here
  // 0. Without one the vertex slot is nil.
  RefVar handle(Eval("FindShape(MakeRect(0, 0, 100, 100), 1, 1, {selection: 4})"));
  ASSERT_TRUE(IsFrame(handle));
  EXPECT_EQ(GetFrameSlotRef(handle.Get(), Intern("vertex")), MAKEINT(0));
  RefVar nested(
      Eval("FindShape([MakeRect(0, 0, 10, 10), [MakeRect(20, 0, 30, 10), MakeRect(40, 0, 50, 10)]], "
           "40, 5, nil)"));
  ASSERT_TRUE(IsFrame(nested));
  RefVar p(GetFrameSlotRef(nested.Get(), Intern("path")));
  ASSERT_TRUE(IsArray(p));
  EXPECT_EQ(RINT(GetArraySlotRef(p.Get(), 0)), 1);
  EXPECT_EQ(RINT(GetArraySlotRef(p.Get(), 1)), 1);
  // Ties go to the later shape.
  RefVar tie(Eval("FindShape([MakeRect(0, 0, 10, 10), MakeRect(0, 0, 10, 10)], 0, 5, nil)"));
  RefVar tp(GetFrameSlotRef(tie.Get(), Intern("path")));
  ASSERT_TRUE(IsArray(tp));
  EXPECT_EQ(RINT(GetArraySlotRef(tp.Get(), 0)), 1);
  EXPECT_EQ(Eval("FindShape(MakeRect(0, 0, 10, 10), 300, 300, nil)"), NILREF);
}

TEST_F(ShapesTest, VerbsMoveScaleAndTurnInPlace) {
  // The turn is about the centre (10, 5). A box 20 wide and 10 high becomes 10 wide and 20 high,
  // so top and bottom are -5 and 15, left and right 5 and 15.
  EXPECT_EQ(Words(RefVar(Eval("MungeShape(MakeRect(0, 0, 20, 10), 'rotateright, nil)"))), "-5 5 15 15");
  EXPECT_EQ(GrafCode([] { Eval("MungeShape(MakeRect(0, 0, 20, 10), 'spin, nil)"); }), -8802);
  EXPECT_EQ(Words(RefVar(
                Eval("ScaleShape(MakeRect(0, 0, 10, 10), nil, {left: 0, top: 0, right: 40, bottom: 20})"))),
            "0 0 20 40");
  EXPECT_EQ(Words(RefVar(Eval("OffsetShape(MakeLine(1, 2, 3, 4), 10, 20)"))), "22 11 24 13");
  // A value that is no shape comes back unchanged here, unlike the list holding itself, which
  // raises an error.
  EXPECT_EQ(Eval("OffsetShape(42, 0, 0)"), MAKEINT(42));
  // The flip is about the middle of the whole list, x = 20, not of each shape, so the rectangle at
  // 0 to 10 lands at 30 to 40.
  RefVar list(Eval("MungeShape([MakeRect(0, 0, 10, 10), MakeRect(30, 0, 40, 10)], 'fliphorizontal, nil)"));
  EXPECT_EQ(Words(RefVar(GetArraySlotRef(list.Get(), 0))), "0 30 10 40");
  RefVar poly(Eval("MungeShape(MakePolygon([0, 0, 10, 0, 10, 10]), 'flipvertical, nil)"));
  EXPECT_EQ(BoundsOf(poly), "0,0,11,11");
  RefVar info(Eval("GetShapeInfo(MakeLine(1, 2, 3, 4))"));
  RefVar start(GetFrameSlotRef(info.Get(), Intern("start")));
  EXPECT_EQ(GetFrameSlotRef(start.Get(), Intern("x")), MAKEINT(1));
  EXPECT_EQ(GetFrameSlotRef(start.Get(), Intern("y")), MAKEINT(2));
}

TEST_F(ShapesTest, StyleSaveAppliesPensModesAndKeepsTheSameFrame) {
  // Locals are destroyed in reverse order, so the pen saver outlives the style objects whose
  // SetStyle calls change the current port.
  TPenStateSaver pen;
  TStyleSave ss;
  TStyleLevel level(&ss);
  RefVar style(Eval("{pensize: -3, transferMode: 8}"));
  EXPECT_EQ(ss.SetStyle(style, Point{0, 0}, 0), 1);
  // A negative pen size is held at 0. In the array form below each axis is limited separately: [2,
  // -1] gives 2 across and 0 down.
  EXPECT_EQ(GetCurrentPort()->pnSize.h, 0);
  // The port's mode is not the slot's number: slot 8 gives 9 and slot 0 gives 8. The saved
  // transferMode keeps the slot's own value.
  EXPECT_EQ(GetCurrentPort()->pnMode, 9);
  EXPECT_EQ(ss.transferMode, 8);
  EXPECT_EQ(ss.SetStyle(style, Point{0, 0}, 0), 1);
  RefVar other(Eval("{pensize: [2, -1], transferMode: 0, fillPattern: 5, penPattern: 0}"));
  ss.SetStyle(other, Point{0, 0}, 0);
  EXPECT_EQ(GetCurrentPort()->pnSize.h, 2);
  EXPECT_EQ(GetCurrentPort()->pnSize.v, 0);
  EXPECT_EQ(GetCurrentPort()->pnMode, 8);
  EXPECT_EQ(ss.filled, 1);
  EXPECT_EQ(ss.framed, 0);
  // Hit testing reads no pen pattern: the outline stays visible.
  RefVar hit(Eval("{penPattern: 0, font: 12}"));
  ss.SetStyle(hit, Point{0, 0}, kStyleHitTesting);
  EXPECT_EQ(ss.framed, 1);
  // A fourth frame takes the round-robin entry.
  ss.SetStyle(RefVar(Eval("{a: 1}")), Point{0, 0}, 0);
  ss.SetStyle(RefVar(Eval("{b: 1}")), Point{0, 0}, 0);
  // The frames set so far are style, other, hit, {a: 1} and {b: 1}. Setting style twice adds no
  // sixth one. The fourth and fifth each take an entry, which leaves the counter at 2.
  EXPECT_EQ(ss.cacheNext, 2);
  // A transform of [0, 0] starts no scaling.
  ss.SetStyle(RefVar(Eval("{transform: [0, 0]}")), Point{0, 0}, 0);
  EXPECT_EQ(ss.scaleDepth, 0);
}

TEST_F(ShapesTest, ShapeListsDrawIntoBitmaps) {
  CompareDrawing(
      "shapes-classes",
      "[MakeRect(2, 2, 20, 14), {fillPattern: 5}, MakeOval(24, 2, 44, 14), "
      "{penPattern: 5, pensize: 2}, MakeRoundRect(48, 2, 70, 14, 8), MakeLine(2, 18, 70, 30), "
      "{fillPattern: 3}, MakeWedge(2, 20, 30, 46, 90, 180), MakePolygon([34, 34, 60, 20, 66, 46, 34, 34])]",
      72, 48);
  // Covers both transform forms: a plain offset, and a pair of rectangles that maps 0 to 10 onto
  // 40 to 70 across (three times) and 30 to 45 down (one and a half times). The inner lists put
  // style frames at different depths from the clipping of the outer list.
  CompareDrawing(
      "shapes-clip-transform",
      "[[{transform: [40, 4], fillPattern: 5}, MakeOval(0, 0, 24, 24)], "
      "[{transform: [{left: 0, top: 0, right: 10, bottom: 10}, {left: 40, top: 30, right: 70, bottom: 45}]}, "
      "MakeRect(0, 0, 10, 10), MakeLine(0, 0, 10, 10)], "
      "{clipping: MakeRect(0, 0, 30, 30), fillPattern: 5}, MakeOval(0, 0, 60, 40), "
      "[{clipping: MakeOval(0, 20, 20, 40), fillPattern: 2}, MakeRect(0, 0, 40, 40)], "
      "{fillPattern: 5, transferMode: 2}, MakeRect(10, 10, 50, 20)]",
      72, 48);
  CompareDrawing("shapes-text",
                 "[{font: {family: 'vesk, face: 0, size: 10}}, MakeTextBox(\"one two three\", 2, 2, 40, 40), "
                 "{font: {family: 'vesk, face: 0, size: 10}, justification: 'right, penPattern: 5}, "
                 "MakeText(\"right\", 0, 30, 70, 44), MakeRect(0, 30, 70, 46)]",
                 72, 48);
}

TEST_F(ShapesTest, PicturesTurnBackIntoTheShapesTheyRecorded) {
  // The seed is fixed, but uniform_int_distribution may map the same numbers differently in
  // another standard library. The failure messages therefore print the whole list.
  std::mt19937 random(20261215);
  for (int round = 0; round < 12; ++round) {
    std::string list = "[";
    for (int k = 0; k < 6; ++k) {
      auto n = [&](int lo, int hi) {
        return std::to_string(std::uniform_int_distribution<int>(lo, hi)(random));
      };
      // Kinds 2 to 4 add no style frame, so about three shapes in five are drawn under whatever
      // style came before them.
      long kind = std::uniform_int_distribution<int>(0, 4)(random);
      if (kind == 0) list += "{fillPattern: 5}, ";
      // The explicit nil fill turns off a fill pattern left on by an earlier frame.
      if (kind == 1) list += "{fillPattern: nil, penPattern: 5, pensize: " + n(1, 3) + "}, ";
      std::string l = n(0, 30);
      std::string t = n(0, 20);
      // Sizes are at least 4, so no shape is empty, and the largest right and bottom are 60 and
      // 40, inside the 64 by 48 bitmap.
      std::string r = std::to_string(std::stoi(l) + std::stoi(n(4, 30)));
      std::string b = std::to_string(std::stoi(t) + std::stoi(n(4, 20)));
      switch (std::uniform_int_distribution<int>(0, 3)(random)) {
        case 0:
          list += "MakeRect(" + l + ", " + t + ", " + r + ", " + b + "), ";
          break;
        case 1:
          list += "MakeOval(" + l + ", " + t + ", " + r + ", " + b + "), ";
          break;
        case 2:
          list += "MakeLine(" + l + ", " + t + ", " + r + ", " + b + "), ";
          break;
        default:
          list += "MakeRoundRect(" + l + ", " + t + ", " + r + ", " + b + ", 6), ";
          break;
      }
    }
    // Every earlier entry ends with a comma, so this fixed rectangle also closes the list
    // properly.
    list += "MakeRect(0, 0, 64, 48)]";
    RefVar shapes(Eval(list));
    RefVar direct(Bitmap(64, 48));
    FDrawIntoBitmap(RefVar(NILREF), shapes, RefVar(NILREF), direct);
    RefVar pict(FMakePict(RefVar(NILREF), shapes, RefVar(NILREF)));
    RefVar back(FPictToShape(RefVar(NILREF), RefVar(ShapeSlot(pict, "data")), RefVar(NILREF)));
    ASSERT_TRUE(IsArray(back)) << list;
    RefVar replayed(Bitmap(64, 48));
    FDrawIntoBitmap(RefVar(NILREF), back, RefVar(NILREF), replayed);
    // Pixels are compared, not the lists, since the conversion may merge or join entries and still
    // draw the same.
    EXPECT_EQ(Image(direct, 64, 48), Image(replayed, 64, 48)) << list;
  }
}

TEST_F(ShapesTest, PictToShapeMergesVerbsAndJoinsLines) {
  RefVar pict(Eval("MakePict([{fillPattern: 5}, MakeOval(0, 0, 20, 20)], nil)"));
  RefVar back(FPictToShape(RefVar(NILREF), RefVar(ShapeSlot(pict, "data")), RefVar(NILREF)));
  ASSERT_TRUE(IsArray(back));
  // The filled and outlined oval comes back as one style frame and one shape. Both patterns sit in
  // that frame, not in two ovals drawn one over the other.
  EXPECT_EQ(Length(back), 2);
  RefVar style(GetArraySlotRef(back.Get(), 0));
  EXPECT_NE(GetFrameSlotRef(style.Get(), Intern("fillPattern")), NILREF);
  EXPECT_NE(GetFrameSlotRef(style.Get(), Intern("penPattern")), NILREF);
  RefVar lines(
      Eval("MakePict([MakeLine(0, 0, 10, 0), MakeLine(10, 0, 10, 10), MakeLine(10, 10, 0, 10)], nil)"));
  RefVar joined(FPictToShape(RefVar(NILREF), RefVar(ShapeSlot(lines, "data")), RefVar(NILREF)));
  ASSERT_TRUE(IsArray(joined));
  // Each line starts where the one before ends, so the three become a single polygon after one
  // style frame.
  EXPECT_EQ(Length(joined), 2);
  EXPECT_EQ(ShapeKindOf(RefVar(GetArraySlotRef(joined.Get(), 1))), EShapeKind::kPolygon);
  // Only the version and the end opcode: an empty list.
  RefVar empty(
      Eval("begin local b := MakeBinary(16, 'picture); "
           "foreach i, v in [0, 16, 0, 0, 0, 0, 0, 10, 0, 10, 0, 0x11, 2, 0xFF, 0, 0xFF] do "
           "StuffByte(b, i, v); b end"));
  RefVar none(FPictToShape(RefVar(NILREF), empty, RefVar(NILREF)));
  ASSERT_TRUE(IsArray(none));
  EXPECT_EQ(Length(none), 0);
}

TEST_F(ShapesTest, AnimatedStrokesStopAtRecordsThatDoNotFit) {
  EXPECT_EQ(CatchView([] { Eval("AnimateSimpleStroke(\"x\", 3, nil)"); }).message, "bad stroke dest");
  // A record claiming 1000 moves in a binary of a few bytes, and an empty source: nothing drawn, no fault.
  EXPECT_FALSE(
      CatchView([] {
        // The count 1000 is at offset 8 of a 20-byte binary, so at most 8 bytes follow it.
        // Trusting the count would read far past the end.
        Eval(
            "begin local b := MakeBinary(20, 'binary); StuffWord(b, 4, 10); StuffWord(b, 6, 10); "
            "StuffLong(b, 8, 1000); AnimateSimpleStroke(b, {left: 0, top: 0, right: 10, bottom: 10}, nil) "
            "end");
      }).thrown);
  EXPECT_EQ(CatchView([] { Eval("MakeTextLines(\"a b\", 3, nil, 10)"); }).code, -8801);
}

}  // namespace shapes_test
