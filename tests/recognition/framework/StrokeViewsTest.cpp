// Strokes where they meet the object system and the screen: arrays loaded from saved binaries, the
// ink rectangle grown by the user's pen size, drawing with the inker's line, and the three ways
// erased ink reaches the screen.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/ScreenBridge.h"
#include "objects/ArraySlots.h"
#include "recognition/framework/Strokes.h"
#include "tests/support/views/ViewTestHost.h"

namespace {

// Runs stroke and array code inside the view test host and checks what comes out: loaded array
// fields, screen bits, dirty areas and logged redraw calls. The fixture stores a pen size of 2
// before each test and puts the default redraw hooks back after it, so a test may install its own.
// Strokes are built from pixel points and disposed by hand, unless a TStrokePublic made with true
// owns them. The recording hooks log into globals, which the ink-off test clears first and then
// reads back in call order.
Fixed Fix(double v) {
  return static_cast<Fixed>(v * 65536.0);
}

class StrokeViews : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    // SetPenSize stores through gVarFrame, so it follows the base set-up. The rectangle numbers in
    // the tests rest on this size.
    SetPenSize(Ref(MAKEINT(2)));
  }
  // The hooks are globals and outlive the fixture object: left in place, a recording hook from one
  // test would catch the redraws of the next.
  void TearDown() override {
    DefaultInkRedrawHooks();
    gInkerOffHook = nullptr;
    gInkerOffUnHobbledHook = nullptr;
    ViewTest::TearDown();
  }
  // Replaces the whole userConfiguration frame with one holding just this slot. It takes a plain
  // Ref so that a test can also store something that is no integer.
  static void SetPenSize(Ref size) {
    RefVar configuration(AllocateFrame());
    SetSlot(configuration, "userPenSize", RefVar(size));
    RefVar vars(gVarFrame);
    SetSlot(vars, "userConfiguration", configuration);
  }
  static Ref Binary(const std::vector<unsigned char>& bytes) {
    RefVar binaryClass(Intern("binary"));
    RefVar binary(AllocateBinary(binaryClass, static_cast<long>(bytes.size())));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!bytes.empty()) std::memcpy(BinaryData(binary.Get()), bytes.data(), bytes.size());
    return binary.Get();
  }
  static Ref ArrayOf(std::initializer_list<Ref> values) {
    RefVar array(MakeArray(0));
    for (Ref value : values)
      AddArraySlot(array, RefVar(value));
    return array.Get();
  }
  // With end false the stroke stays unfinished: InkOff then goes to the inker hooks, and Draw
  // leaves kStrokeDrawnAfterDone clear.
  static TStroke* StrokeOf(std::initializer_list<std::pair<double, double>> points, bool end = true) {
    TStroke* stroke = TStroke::Make(0);
    for (auto [x, y] : points) {
      TabPt point{Fix(x), Fix(y), 3, 0};
      stroke->AddPoint(&point);
    }
    if (end) stroke->EndStroke();
    return stroke;
  }
};

// Which redraw path ran, and with what rectangle.
std::vector<std::string> gRedraws;
Rect gLastRedraw;
std::vector<std::string> gInkerCalls;

void Record(const char* what, const Rect* rect) {
  gRedraws.emplace_back(what);
  gLastRedraw = *rect;
}


TEST_F(StrokeViews, LoadFromSoupReadsTheBigEndianHeaderAndCopiesTheBody) {
  // Three 32-bit words, high byte first: entry size 4, count 2, growth step 9. The body must hold
  // 4 * 2 = 8 bytes.
  RefVar headers(ArrayOf({Binary({0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 9}), Binary({0, 0, 0, 4, 0, 0, 0, 1})}));
  RefVar bodies(ArrayOf({Binary({1, 2, 3, 4, 5, 6, 7, 8}), Binary({1, 2, 3, 4})}));
  TArray* array = TArray::Make(2, 0);
  EXPECT_EQ(array->LoadFromSoup(headers, bodies, 0), 1);
  EXPECT_EQ(array->EntrySize(), 4u);
  EXPECT_EQ(array->Count(), 2u);
  EXPECT_EQ(array->GrowthStep(), 9u);
  EXPECT_EQ(array->FreeCount(), 0u);
  // The escapes are octal, so \10 is 8: entry 1 is bytes 5 to 8 of the body.
  EXPECT_EQ(std::memcmp(array->GetEntry(1), "\5\6\7\10", 4), 0);
  array->Dispose();
}

TEST_F(StrokeViews, LoadFromSoupLeavesTheArrayAloneForABadHeader) {
  struct Case {
    const char* what;
    std::vector<unsigned char> header;
    std::vector<unsigned char> body;
  };
  // Each row breaks one condition. In the last, 0x40000000 * 4 is 2^32, which wraps to 0 in 32
  // bits and would then seem to fit the 4-byte body.
  const Case cases[] = {
      {"short header", {0, 0, 0, 4, 0, 0, 0, 1}, {1, 2, 3, 4}},
      {"entry size 0", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 6}, {1, 2, 3, 4}},
      {"count beyond the body", {0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 6}, {1, 2, 3, 4}},
      {"product past 32 bits", {0x40, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 6}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    RefVar headers(ArrayOf({Binary(c.header)}));
    RefVar bodies(ArrayOf({Binary(c.body)}));
    TArray* array = TArray::Make(2, 3);
    // Comparing the handle itself shows that a refused load has not swapped the storage, besides
    // keeping size and count.
    Handle data = array->Data();
    EXPECT_EQ(array->LoadFromSoup(headers, bodies, 0), 0) << c.what;
    EXPECT_EQ(array->Data(), data) << c.what;
    EXPECT_EQ(array->EntrySize(), 2u) << c.what;
    EXPECT_EQ(array->Count(), 3u) << c.what;
    array->Dispose();
  }
  // Not arrays, an index beyond them, elements that are not binaries.
  TArray* array = TArray::Make(2, 3);
  RefVar good(ArrayOf({Binary({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 6})}));
  RefVar body(ArrayOf({Binary({1})}));
  EXPECT_EQ(array->LoadFromSoup(RefVar(MAKEINT(3)), body, 0), 0);
  EXPECT_EQ(array->LoadFromSoup(good, body, 1), 0);
  EXPECT_EQ(array->LoadFromSoup(good, RefVar(ArrayOf({MAKEINT(1)})), 0), 0);
  EXPECT_EQ(array->Count(), 3u);
  array->Dispose();
}

TEST_F(StrokeViews, AdjustForInkGrowsByThePenSize) {
  // The fields run top, left, bottom, right. With pen size 2, top and left move out by 1, bottom
  // and right by 3.
  Rect rect{10, 20, 30, 40};
  AdjustForInk(&rect);
  EXPECT_EQ(rect.top, 9);
  EXPECT_EQ(rect.left, 19);
  EXPECT_EQ(rect.bottom, 33);
  EXPECT_EQ(rect.right, 43);
  // A symbol in place of the integer pen size makes AdjustForInk throw.
  RefVar text(Intern("wide"));
  SetPenSize(text.Get());
  ThrownView thrown = CatchView([&] { AdjustForInk(&rect); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, -48406);
}

TEST_F(StrokeViews, DrawInksTheSegmentsWithThePenTip) {
  gLastPenTip = 1;
  // The path runs right along y = 10 to x = 20, then down to y = 14. So (15,10) and (20,12) lie on
  // it, while (15,12) lies inside the corner.
  TStroke* stroke = StrokeOf({{10, 10}, {10.2, 10.2}, {20, 10}, {20, 14}});
  stroke->Draw();
  EXPECT_TRUE(stroke->TestFlags(kStrokeDrawn));
  EXPECT_TRUE(stroke->TestFlags(kStrokeDrawnAfterDone));
  PixelMap& screen = gfxGlobals.screenBits;
  auto pixel = [&](int h, int v) {
    // One bit per pixel, leftmost in the high bit: h = 15 is byte 1, shift 7 - 7 = 0.
    const auto* row = static_cast<const unsigned char*>(screen.baseAddr) + v * screen.rowBytes;
    return (row[h / 8] >> (7 - h % 8)) & 1;
  };
  EXPECT_EQ(pixel(15, 10), 1);
  EXPECT_EQ(pixel(20, 12), 1);
  EXPECT_EQ(pixel(15, 12), 0);
  stroke->Dispose();

  // Ink off, or one sample: nothing drawn, but marked drawn.
  TStroke* one = StrokeOf({{100, 100}}, false);
  one->Draw();
  EXPECT_TRUE(one->TestFlags(kStrokeDrawn));
  EXPECT_FALSE(one->TestFlags(kStrokeDrawnAfterDone));
  EXPECT_EQ(pixel(100, 100), 0);
  one->Dispose();
}

TEST_F(StrokeViews, InkOffTakesOneOfThreeRedrawPathsOnce) {
  gInkRedrawHooks =
      TInkRedrawHooks{[](const Rect* r) { Record("screen", r); }, [](const Rect* r) { Record("refresh", r); },
                      [](const Rect* r) { Record("invalidate", r); }};
  gInkerOffHook = [](const Rect*) { gInkerCalls.emplace_back("hobbled"); };
  gInkerOffUnHobbledHook = [](const Rect*) { gInkerCalls.emplace_back("unhobbled"); };
  gRedraws.clear();
  gInkerCalls.clear();

  TStroke* drawn = StrokeOf({{10, 10}, {20, 20}});
  drawn->Draw();
  TStrokePublic a(drawn, true);
  // Drawn ink with argument 1 is invalidated. The same argument on a stroke never drawn refreshes
  // instead, and argument 0 goes to the screen path.
  a.InkOff(1);
  a.InkOff(1);  // already off: nothing
  EXPECT_TRUE(drawn->TestFlags(kStrokeInkOff));
  Rect inked;
  a.GetInkedRect(&inked);
  EXPECT_EQ(inked.left, 9);
  EXPECT_EQ(inked.top, 9);
  EXPECT_EQ(inked.right, 20 + 1 + 2);
  EXPECT_EQ(inked.bottom, 20 + 1 + 2);

  TStrokePublic b(StrokeOf({{10, 10}, {20, 20}}), true);  // never drawn
  b.InkOff(1);
  TStrokePublic c(StrokeOf({{10, 10}, {20, 20}}), true);
  c.InkOff(0);
  EXPECT_EQ(gRedraws, (std::vector<std::string>{"invalidate", "refresh", "screen"}));
  EXPECT_TRUE(gInkerCalls.empty());  // finished strokes have no live ink

  TStrokePublic live(StrokeOf({{10, 10}, {20, 20}}, false), true);
  // An unfinished stroke also calls an inker hook: a second argument of 0 picks the unhobbled one,
  // leaving it out the hobbled one.
  live.InkOff(0, 0);
  TStrokePublic live2(StrokeOf({{10, 10}, {20, 20}}, false), true);
  live2.InkOff(0);
  EXPECT_EQ(gInkerCalls, (std::vector<std::string>{"unhobbled", "hobbled"}));

  gRedraws.clear();
  c.Invalidate();  // ink off: nothing
  TStrokePublic d(StrokeOf({{1, 1}, {2, 2}}), true);
  d.Invalidate();
  EXPECT_EQ(gRedraws, (std::vector<std::string>{"invalidate"}));
}

TEST_F(StrokeViews, TheDefaultRedrawPathsReachTheScreenAndTheRootView) {
  TStrokePublic a(StrokeOf({{10, 10}, {20, 20}}), true);
  SetEmptyRect(&gScreenDirtyRect);
  a.InkOff(0);
  EXPECT_FALSE(EmptyRect(&gScreenDirtyRect));
  TStroke* drawn = StrokeOf({{30, 30}, {40, 40}});
  drawn->Draw();
  TStrokePublic b(drawn, true);
  // Cleared after Draw, so that what the region holds afterwards comes from InkOff alone.
  ClearDirty();
  b.InkOff(1);
  EXPECT_FALSE(EmptyRgn(DirtyRegion()));
  TStrokePublic c(StrokeOf({{50, 50}, {60, 60}}), true);
  c.InkOff(1);  // an empty drawing pass over the screen
}

}  // namespace
