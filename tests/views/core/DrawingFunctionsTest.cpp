// The drawing functions: polygons (well-formed, too short and with lying size words) with the
// receiver's pen, inverted rectangles, pictures at a point, one cell of a bitmap strip, drawing
// messages clipped to a view with the caret hidden, gray shrinking into a 4-bit port with the user's
// gray levels put back however it ends, the lines of an expando view, and the text and coordinate
// routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ViewFunctionsHost.h"
#include "views/core/DrawingFunctions.h"

namespace drawing_functions_test {

class DrawingFunctionsTest : public ViewFunctionsHostTest {
 protected:
  // A view at (10, 10) to (50, 50), known to scripts as `vars.v`.
  TView* View(const std::string& slots = "") {
    TView* view = Open(
        ("{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 10, right: 50, bottom: 50}" + slots + "}")
            .c_str());
    SetSlot(RefVar(gVarFrame), "v", RefVar(Frame(view)));
    return view;
  }
  static bool Black(long h, long v) { return GetPixel(&gfxGlobals.screenBits, h, v) != 0; }
  static void Clear() {
    Rect all = R(0, 0, kScreenWidth, kScreenHeight);
    EraseRect(&all);
  }
  // A polygon binary of points (v, h) whose size word says size (the true size when 0), with extra bytes.
  static Ref Polygon(const std::vector<Point>& points, long size = 0, long extra = 0) {
    long length = kPolygonHeaderSize + 4 * static_cast<long>(points.size()) + extra;
    RefVar binary(AllocateBinary(RefVar(Intern("polygonShape")), length));
    auto* words = reinterpret_cast<int16_t*>(BinaryData(binary.Get()));
    words[0] = static_cast<int16_t>(size != 0 ? size : length - extra);
    for (size_t k = 0; k < points.size(); ++k) {
      words[6 + 2 * k] = points[k].v;
      words[7 + 2 * k] = points[k].h;
    }
    return binary.Get();
  }
};

// A 1-bit bitmap frame of width by height whose pixel (x, y) is black when the script test says so.
std::string BitmapSource(long width, long height, const std::string& test) {
  return "call func() begin local w := " + std::to_string(width) + "; local h := " + std::to_string(height) +
         "; local rowBytes := ((w + 31) div 32) * 4; local bits := MakeBinary(16 + rowBytes * h, 'bits); "
         "for i := 0 to Length(bits) - 1 do StuffByte(bits, i, 0); "
         "StuffByte(bits, 5, rowBytes); StuffByte(bits, 12, h div 256); StuffByte(bits, 13, h mod 256); "
         "StuffByte(bits, 14, w div 256); StuffByte(bits, 15, w mod 256); "
         "for y := 0 to h - 1 do for x := 0 to w - 1 do if " +
         test +
         " then StuffByte(bits, 16 + y * rowBytes + x div 8, "
         "ExtractByte(bits, 16 + y * rowBytes + x div 8) + [128, 64, 32, 16, 8, 4, 2, 1][x mod 8]); "
         "{bounds: {left: 0, top: 0, right: w, bottom: h}, bits: bits} end with ()";
}

TEST_F(DrawingFunctionsTest, PolygonsAreDrawnWithTheReceiversPenAndMalformedOnesAreSkipped) {
  View(", drawPenSizeY: 2");
  Clear();
  RefVar polygons(MakeArray(0));
  AddArraySlot(polygons, RefVar(Polygon({{0, 0}, {0, 20}, {20, 20}})));  // two lines
  AddArraySlot(polygons, RefVar(Polygon({{30, 0}})));                    // one point: nothing
  AddArraySlot(polygons, RefVar(Polygon({{25, 0}, {25, 30}}, 8)));       // size word below one point
  AddArraySlot(polygons, RefVar(Polygon({{27, 0}, {27, 30}}, 400)));     // size word past the binary
  AddArraySlot(polygons, RefVar(Polygon({{35, 0}, {35, 5}}, 0, 8)));     // a longer binary is fine
  AddArraySlot(polygons, RefVar(MAKEINT(3)));                            // not a binary
  SetSlot(RefVar(gVarFrame), "p", polygons);
  Evaluate("vars.v:DrawPolygons(vars.p)");
  EXPECT_TRUE(Black(10, 10));
  EXPECT_TRUE(Black(30, 10));
  EXPECT_TRUE(Black(30, 11));  // two pixels high
  EXPECT_TRUE(Black(30, 30));
  EXPECT_FALSE(Black(9, 10));
  EXPECT_FALSE(Black(10, 40));
  EXPECT_FALSE(Black(20, 35));
  EXPECT_FALSE(Black(20, 37));
  EXPECT_TRUE(Black(12, 45));
  // The pen is the port's again afterwards.
  PenState pen{};
  GetPenState(&pen);
  EXPECT_EQ(pen.pnSize.v, 1);
  EXPECT_EQ(CatchView([] { Evaluate("{m: GetRoot().DrawPolygons}:m([])"); }).message, "nil view");
}

TEST_F(DrawingFunctionsTest, InvertRectAndCopyBitsWorkInLocalCoordinates) {
  View();
  Clear();
  Evaluate("vars.v:InvertRect(0, 0, 4, 4)");
  EXPECT_TRUE(Black(10, 10));
  EXPECT_TRUE(Black(13, 13));
  EXPECT_FALSE(Black(14, 14));
  Evaluate("vars.v:InvertRect(0, 0, 4, 4)");
  EXPECT_FALSE(Black(10, 10));
  Evaluate(("vars.b := " + BitmapSource(4, 4, "x = y")).c_str());
  Evaluate("vars.v:CopyBits(vars.b, 2, 3, nil)");
  EXPECT_TRUE(Black(12, 13));
  EXPECT_TRUE(Black(15, 16));
  EXPECT_FALSE(Black(13, 13));
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:CopyBits(vars.b, \"2\", 3, 0)"); }).message,
            "param not an integer");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:CopyBits(vars.b, 2, nil, 0)"); }).message,
            "param not an integer");
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:InvertRect(0, 0, 'x, 4)"); }).code, -48406);
  EXPECT_EQ(CatchView([] { Evaluate("{m: GetRoot().InvertRect}:m(0, 0, 4, 4)"); }).message, "nil view");
}

TEST_F(DrawingFunctionsTest, DrawXBitmapCopiesOneCellOfTheStrip) {
  View();
  Evaluate(("vars.strip := " + BitmapSource(64, 2, "x = 33 or x = 40 or x = 20")).c_str());
  struct Case {
    long index;
    std::vector<long> black;  // columns of the cell, relative to the destination
  };
  for (const Case& c : {Case{2, {1, 8}}, Case{1, {4}}, Case{0, {}}, Case{3, {}}}) {
    Clear();
    Evaluate(("vars.v:DrawXBitmap({left: 0, top: 0, right: 16, bottom: 2}, vars.strip, " +
              std::to_string(c.index) + ", 0)")
                 .c_str());
    for (long x = 0; x < 16; ++x) {
      bool expected = std::find(c.black.begin(), c.black.end(), x) != c.black.end();
      EXPECT_EQ(Black(10 + x, 10), expected) << "cell " << c.index << " column " << x;
    }
  }
  // A negative index draws nothing; bad bounds are -8801.
  Clear();
  EXPECT_TRUE(
      ISNIL(Evaluate("vars.v:DrawXBitmap({left: 0, top: 0, right: 16, bottom: 2}, vars.strip, -1, 0)")));
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:DrawXBitmap('none, vars.strip, 0, 0)"); }).code, -8801);
}

TEST_F(DrawingFunctionsTest, DoDrawingClipsToTheViewHidesTheCaretAndPutsEverythingBack) {
  View(
      ", paint: func(n) begin :InvertRect(-10, -10, 60, 60); n + 1 end, fail: func() begin "
      ":InvertRect(-10, -10, 60, 60); Throw('|evt.ex.msg|, \"stop\") end");
  Clear();
  GrafPort* port = GetCurrentPort();
  RgnHandle before = NewRgn();
  CopyRgn(port->visRgn, before);
  long hidden = gRootView->caretHideCount;
  EXPECT_EQ(Int(Evaluate("vars.v:DoDrawing('paint, [41])")), 42);
  EXPECT_TRUE(Black(10, 10));
  EXPECT_TRUE(Black(49, 49));
  EXPECT_FALSE(Black(9, 9));
  EXPECT_FALSE(Black(50, 50));
  EXPECT_TRUE(EqualRgn(port->visRgn, before));
  EXPECT_EQ(CatchView([] { Evaluate("vars.v:DoDrawing('fail, [])"); }).message, "stop");
  EXPECT_TRUE(EqualRgn(port->visRgn, before));
  EXPECT_EQ(gRootView->caretHideCount, hidden);
  // A hidden view is not drawn into and its message is not sent.
  Evaluate("vars.v:Hide()");
  EXPECT_TRUE(ISNIL(Evaluate("vars.v:DoDrawing('paint, [1])")));
  DisposeRgn(before);
}

// A 4-bit port of 16 by 16 pixels, current while it lives.
class TGrayPort {
 public:
  TGrayPort() {
    GetPort(&fSaved);
    OpenPort(&fPort);
    fPort.portBits.baseAddr = fPixels.data();
    fPort.portBits.rowBytes = 8;
    fPort.portBits.bounds = Rect{0, 0, 16, 16};
    fPort.portBits.pixMapFlags = kPixMapPointerStorage | 4;
    fPort.portRect = fPort.portBits.bounds;
    RectRgn(fPort.visRgn, &fPort.portRect);
    SetPort(&fPort);
  }
  ~TGrayPort() {
    SetPort(fSaved);
    ClosePort(&fPort);
  }
  TGrayPort(const TGrayPort&) = delete;
  TGrayPort& operator=(const TGrayPort&) = delete;
  unsigned long Pixel(long h, long v) const { return GetPixel(&fPort.portBits, h, v); }

 private:
  GrafPort fPort{};
  GrafPort* fSaved = nullptr;
  std::vector<uint8_t> fPixels = std::vector<uint8_t>(8 * 16, 0);
};

TEST_F(DrawingFunctionsTest, GrayShrinkDrawsGrayAndPutsTheUsersLevelsBackHoweverItEnds) {
  Evaluate("vars.userConfiguration.grayLevels := 'mine");
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 4, bottom: 4}, shrink: func(b, o) "
      "GrayShrink(b, o)}");
  SetSlot(RefVar(gVarFrame), "g", RefVar(Frame(view)));
  Evaluate(("vars.black := " + BitmapSource(8, 8, "true")).c_str());
  {
    TGrayPort port;
    ThrownView plain = CatchView([] { Evaluate("vars.g:shrink(vars.black, {})"); });
    EXPECT_FALSE(plain.thrown) << plain.name << " " << plain.code << " " << plain.message;
    EXPECT_EQ(port.Pixel(0, 0), 15u);
    EXPECT_EQ(port.Pixel(3, 3), 15u);
    EXPECT_EQ(port.Pixel(4, 4), 0u);
    // Levels of the options stand in for the user's while it draws; bad ones stop the drawing where the
    // gray shrinker reads them (it is not registered here): either way the user's come back.
    CatchView([] { Evaluate("vars.g:shrink(vars.black, {grayLevels: ['a, 'b, 'c]})"); });
    EXPECT_TRUE(EQRef(GetPreference(RefVar(Intern("grayLevels"))), Intern("mine")));
    Evaluate("vars.g:shrink(vars.black, {grayLevels: [100, 200, 300]})");
    EXPECT_TRUE(EQRef(GetPreference(RefVar(Intern("grayLevels"))), Intern("mine")));
    // A transform's rectangle, in local coordinates.
    Evaluate("vars.g:shrink(vars.black, {transform: ['scale, {left: 8, top: 8, right: 12, bottom: 12}]})");
    EXPECT_EQ(port.Pixel(8, 8), 15u);
    EXPECT_EQ(port.Pixel(12, 12), 0u);
  }
  for (const char* transform : {"[1, {left: 0, top: 0, right: 2, bottom: 2}]", "['s, 'none]", "'x", "['s]"})
    EXPECT_EQ(CatchView([&] {
                Evaluate(("vars.g:shrink(vars.black, {transform: " + std::string(transform) + "})").c_str());
              }).code,
              -8810)
        << transform;
}

TEST_F(DrawingFunctionsTest, ExpandoDrawsLabelsAndValuesAndSkipsTheSplitLine) {
  Evaluate(
      "vars.trace := []; vars.line := func(label, value) {setup1: func(t) begin AddArraySlot(vars.trace, "
      "label); label end, setup2: func(t) begin AddArraySlot(vars.trace, t); value end}");
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 100, right: 200, bottom: 200}, lineIndent: "
      "12, "
      "numLines: 3, split: 1, indent: 60, lineHeight: 16, insertHeight: 30, empty: \"none\", target: 'tgt, "
      "labelStyle: 10240, textStyle: 10240, draw: func() DrawExpando()}");
  SetSlot(RefVar(gVarFrame), "x", RefVar(Frame(view)));
  Evaluate(
      "vars.x.lines := [call vars.line with (\"Name\", \"Ann\"), call vars.line with (\"Skip\", \"x\"), "
      "call vars.line with (\"Phone\", \"\")]");
  Clear();
  Evaluate("vars.x:draw()");
  EXPECT_EQ(Trace(), "? tgt ? tgt");
  Evaluate("vars.trace := []");
  auto inked = [](long left, long top, long right, long bottom) {
    for (long v = top; v < bottom; ++v)
      for (long h = left; h < right; ++h)
        if (Black(h, v)) return true;
    return false;
  };
  EXPECT_TRUE(inked(0, 100, 60, 113));    // the first label, above its baseline
  EXPECT_TRUE(inked(60, 100, 200, 113));  // its value
  EXPECT_TRUE(inked(0, 140, 60, 158));    // the third line, after the split's 30 and one line
  EXPECT_TRUE(inked(60, 140, 200, 158));  // "none" for its empty value
  EXPECT_FALSE(inked(0, 114, 200, 138));  // nothing where the split is
  EXPECT_EQ(CatchView([] { Evaluate("{}:?DrawExpando(); DrawExpando()"); }).message, "nil view");
}

TEST_F(DrawingFunctionsTest, TruncateTextCutsToTheFirstLineAndTheWidth) {
  RefVar font(MAKEINT(0 | 10 << 10));
  TStyleFromSpec style(font);
  struct Case {
    std::u16string text;
    long width;
    long expected;  // -1: cut with an ellipsis
  };
  const Case cases[] = {{u"abc", 1000, 3},
                        {u"", 10, 0},
                        {u"\rabc", 1000, 0},
                        {u"ab\ncd", 1000, 2},
                        {u"abcdefghijklmnopqrstuvwxyz", 40, -1},
                        {u"abcdef", 1, 1}};
  for (const Case& c : cases) {
    std::vector<UniChar> chars(c.text.begin(), c.text.end());
    chars.push_back(0);
    long length = TruncateText(chars.data(), static_cast<long>(c.text.size()), c.width, style.Get());
    // A text that begins with a line break is left as it is.
    if (c.text.empty() || c.text[0] != u'\r') {
      EXPECT_EQ(chars[static_cast<size_t>(length)], 0);
    }
    if (c.expected >= 0) {
      EXPECT_EQ(length, c.expected);
      continue;
    }
    EXPECT_GT(length, 1);
    EXPECT_EQ(chars[static_cast<size_t>(length - 1)], kEllipsisChar);
    EXPECT_LT(MeasureOnce(chars.data(), length, style.Get()), c.width);
  }
}

TEST_F(DrawingFunctionsTest, ToGlobalCoordinatesAddsTheViewsCornerWhereAsked) {
  TView* view = View();
  int16_t left = 1, top = 2, bottom = 4;
  EXPECT_EQ(ToGlobalCoordinates(RefVar(Frame(view)), &left, &top, nullptr, &bottom), view);
  EXPECT_EQ(left, 11);
  EXPECT_EQ(top, 12);
  EXPECT_EQ(bottom, 14);
  EXPECT_EQ(CatchView([] {
              ToGlobalCoordinates(RefVar(AllocateFrame()), nullptr, nullptr, nullptr, nullptr);
            }).message,
            "nil view");
}

}  // namespace drawing_functions_test
