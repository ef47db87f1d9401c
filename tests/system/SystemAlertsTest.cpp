// System alerts drawn without views: the primitives at depths 1, 2 and 4 with every write cut to the
// pixel map, placing, the glyph reader over the ROM's alert font and over damaged fonts, wrapped and
// centred text, dialog copies, and whole alerts on the host screen driver compared with the images
// kept in tests/system/images, their buttons tracked by pen samples.
#include "system/SystemAlerts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "graphics/Regions.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontEngine.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/TabletBuffer.h"
#include "system/AlertDrawing.h"
#include "tests/graphics/TestPixelMap.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/system/SystemTestScreen.h"

namespace system_alerts_test {
namespace {

Rect R(long top, long left, long bottom, long right) {
  return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
              static_cast<int16_t>(right)};
}

// The alerts draw into a test pixel map for as long as this lives.
class AlertScreenOn {
 public:
  explicit AlertScreenOn(TestPixelMap& map) : fSaved(gAlertScreenInfo) {
    gAlertScreenInfo.driver = nullptr;
    gAlertScreenInfo.pixelMap = *map.Map();
  }
  ~AlertScreenOn() { gAlertScreenInfo = fSaved; }
  AlertScreenOn(const AlertScreenOn&) = delete;
  AlertScreenOn& operator=(const AlertScreenOn&) = delete;

 private:
  TAlertScreenInfo fSaved;
};

// The map as text: '.' for a clear pixel, '#' for a fully set one, '?' for anything else.
std::string Picture(const TestPixelMap& map, long width, long height, long depth) {
  std::string text;
  uint32_t full = (1u << depth) - 1;
  for (long v = 0; v < height; ++v) {
    for (long h = 0; h < width; ++h) {
      uint32_t pixel = map.Get(h, v);
      text += pixel == 0 ? '.' : pixel == full ? '#' : '?';
    }
    text += '\n';
  }
  return text;
}

const std::string kBlank =
    "............\n............\n............\n............\n............\n............\n";

TEST(AlertPrimitives, LinesAtDepthsOneTwoAndFour) {
  for (long depth : {1L, 2L, 4L}) {
    TestPixelMap map(12, 6, depth);
    AlertScreenOn screen(map);
    AlertFastLine(Point{1, 2}, Point{1, 6}, kAlertSetPixels);
    // Rows and columns differ: the column at the smaller h, from the smaller to the larger v.
    AlertFastLine(Point{5, 9}, Point{2, 11}, kAlertSetPixels);
    DrawDLine(4, 5, 4, 1);
    AlertFastLine(Point{1, 4}, Point{1, 8}, kAlertInvertPixels);
    EXPECT_EQ(Picture(map, 12, 6, depth),
              "............\n"
              "..##...##...\n"
              ".........#..\n"
              ".........#..\n"
              ".#####...#..\n"
              ".........#..\n")
        << depth;
    PaintDRect(R(0, 0, 6, 12), kAlertClearPixels);
    EXPECT_EQ(Picture(map, 12, 6, depth), kBlank) << depth;
    FrameDRect(R(1, 1, 5, 6), kAlertSetPixels);
    InvertDRect(R(2, 2, 4, 5));
    EXPECT_EQ(Picture(map, 12, 6, depth),
              "............\n"
              ".#####......\n"
              ".#####......\n"
              ".#####......\n"
              ".#####......\n"
              "............\n")
        << depth;
    EraseDRect(R(2, 2, 4, 5));
    EXPECT_EQ(Picture(map, 12, 6, depth),
              "............\n"
              ".#####......\n"
              ".#...#......\n"
              ".#...#......\n"
              ".#####......\n"
              "............\n")
        << depth;
  }
}

TEST(AlertPrimitives, EveryWriteIsCutToThePixelMap) {
  TestPixelMap map(12, 6, 1);
  AlertScreenOn screen(map);
  // A frame wholly around the map draws nothing; lines reaching out of it stop at its edges.
  FrameDRect(R(-3, -3, 30, 40), kAlertSetPixels);
  EXPECT_EQ(Picture(map, 12, 6, 1), kBlank);
  DrawDLine(2, -100, 2, 100);
  DrawDLine(-100, 3, 100, 3);
  EXPECT_EQ(Picture(map, 12, 6, 1),
            "...#........\n"
            "...#........\n"
            "############\n"
            "...#........\n"
            "...#........\n"
            "...#........\n");
  PaintDRect(R(-5, -5, 100, 100), kAlertClearPixels);
  // A full glyph cell at the bottom right corner sets only what lies on the map.
  std::fill(std::begin(gAlertGlyphBuf), std::end(gAlertGlyphBuf), 0xFF);
  DrawDChar(4, 9, &gAlertGlyphPixMap);
  DrawDChar(-20, -20, &gAlertGlyphPixMap);
  EXPECT_EQ(Picture(map, 12, 6, 1),
            "............\n"
            "............\n"
            "............\n"
            "............\n"
            ".........###\n"
            ".........###\n");
  std::fill(std::begin(gAlertGlyphBuf), std::end(gAlertGlyphBuf), 0);
}

TEST(AlertPrimitives, GlyphCellsDrawOnlyAtDepthsOneTwoAndFour) {
  std::fill(std::begin(gAlertGlyphBuf), std::end(gAlertGlyphBuf), 0);
  gAlertGlyphBuf[0] = 0xA0;  // row 0: columns 0 and 2
  gAlertGlyphBuf[3] = 0x01;  // row 1: column 15
  for (long depth : {1L, 2L, 4L, 8L}) {
    TestPixelMap map(20, 3, depth);
    AlertScreenOn screen(map);
    DrawDChar(1, 2, &gAlertGlyphPixMap);
    std::string expected = depth == 8 ? "....................\n....................\n....................\n"
                                      : "....................\n"
                                        "..#.#...............\n"
                                        ".................#..\n";
    EXPECT_EQ(Picture(map, 20, 3, depth), expected) << depth;
  }
  std::fill(std::begin(gAlertGlyphBuf), std::end(gAlertGlyphBuf), 0);
}

TEST(AlertPrimitives, PointsOnTheTopOrLeftEdgeAreOutside) {
  const Rect rect = R(10, 20, 30, 40);
  const struct {
    long v, h;
    bool inside;
  } rows[] = {{11, 21, true}, {10, 25, false}, {15, 20, false},
              {29, 39, true}, {30, 25, false}, {15, 40, false}};
  for (const auto& row : rows)
    EXPECT_EQ(PtInDRect(row.v, row.h, rect), row.inside) << row.v << "," << row.h;
  Rect inset = rect;
  InsetDRect(&inset, 2, 3);
  EXPECT_EQ(inset.top, 12);
  EXPECT_EQ(inset.left, 23);
  EXPECT_EQ(inset.bottom, 28);
  EXPECT_EQ(inset.right, 37);
}

// A dialog of the test's own: one text, buttons as asked.
struct TestDialog : TAlertDialog {
  explicit TestDialog(const Rect& bounds, unsigned long buttons = 0) {
    fBounds = bounds;
    fTextItemCount = 1;
    fButtonCount = buttons;
    fTextItemsOffset = kAlertDialogHeaderSize;
    fButtonsOffset = kAlertDialogHeaderSize + sizeof(TAlertItem);
    fSize = kAlertDialogHeaderSize + (1 + buttons) * sizeof(TAlertItem);
    items[0] = TAlertItem{R(0, 0, 0, 0), nullptr, R(0, 0, 0, 0)};
    items[1] = items[2] = items[0];
  }
  TAlertItem items[3];
};

TEST(AlertPlacing, AQuarterDownOnAMultipleOfEightAndAMultipleOf32Wide) {
  TestPixelMap map(240, 320, 1);
  AlertScreenOn screen(map);
  TestDialog dialog(R(0, 0, 10, 50));
  TBCTabletBufferInit(nullptr);
  EXPECT_EQ(GetTabletPolling(), 0);
  EXPECT_EQ(dialog.DisplayAlert(), 0);
  EXPECT_EQ(GetTabletPolling(), 1);
  EXPECT_EQ(gDisplayRect.top, 80);
  EXPECT_EQ(gDisplayRect.left, 88);
  EXPECT_EQ(gDisplayRect.bottom, 96);
  EXPECT_EQ(gDisplayRect.right, 152);
  // The alert itself lies at its bounds in the pixel map: cleared and framed twice.
  EXPECT_EQ(map.Get(0, 0), 1u);
  EXPECT_EQ(map.Get(1, 1), 1u);
  EXPECT_EQ(map.Get(2, 2), 0u);
  EXPECT_EQ(map.Get(49, 9), 1u);
  dialog.RemoveAlert();
  EXPECT_EQ(GetTabletPolling(), 0);
  EXPECT_EQ(map.Get(0, 0), 0u);
  // A screen whose height is no multiple of 32.
  TestPixelMap tall(100, 300, 1);
  AlertScreenOn other(tall);
  TestDialog wide(R(0, 0, 17, 64));
  wide.DisplayAlert();
  EXPECT_EQ(gDisplayRect.top, 72);
  EXPECT_EQ(gDisplayRect.bottom, 96);
  EXPECT_EQ(gDisplayRect.left, 18);
  EXPECT_EQ(gDisplayRect.right, 82);
  wide.RemoveAlert();
}

// ----- With the ROM's objects: the alert font and the bounds frames -----

class AlertFontTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    // Graphics' standard patterns live as long as the process: made before the fixture counts blocks.
    InitGraf();
    ObjectSystemTest::SetUp();
    gObjectHeapSize = 4 * 1024 * 1024;
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    InitObjects();
    TBCTabletBufferInit(nullptr);
  }
  void TearDown() override {
    TBCTabletBufferInit(nullptr);
    gAlertPollWaitHook = nullptr;
    FlushFontCache();
    ObjectSystemTest::TearDown();
  }
  static Ref AlertFont() { return gMagicPointerTables[0][kROMIndex_alertfont]; }
  // Rows of the pixel map that hold a set pixel.
  static std::vector<long> InkedRows(const TestPixelMap& map, long width, long height) {
    std::vector<long> rows;
    for (long v = 0; v < height; ++v)
      for (long h = 0; h < width; ++h)
        if (map.Get(h, v) != 0) {
          rows.push_back(v);
          break;
        }
    return rows;
  }
};

std::vector<UniChar> Text(const char* text) {
  std::vector<UniChar> unicode;
  for (const char* c = text; *c != 0; ++c)
    unicode.push_back(static_cast<UniChar>(static_cast<unsigned char>(*c)));
  unicode.push_back(0);
  return unicode;
}

TEST_F(AlertFontTest, TheAlertFontsSmallestStrike) {
  TAlertGlyph glyphs;
  ASSERT_TRUE(glyphs.IsOpen());
  EXPECT_EQ(glyphs.GetAlertHeight(), 12);
  EXPECT_EQ(glyphs.GetAlertGlyphWidth('A'), 6);
  EXPECT_EQ(glyphs.GetAlertGlyph('A', &gAlertGlyphPixMap), 6);
  long bits = 0;
  for (uint8_t byte : gAlertGlyphBuf)
    bits += __builtin_popcount(byte);
  EXPECT_GT(bits, 10);
  // Rows past the cell's 16 are cut: glyphs of the 32-pixel strike fit the cell all the same.
  RefVar font(AlertFont());
  TAlertGlyph large(font, 32 << 16);
  ASSERT_TRUE(large.IsOpen());
  EXPECT_GT(large.GetAlertHeight(), 16);
  EXPECT_GT(large.GetAlertGlyph('W', &gAlertGlyphPixMap), 0);
  EXPECT_GT(large.Height() + (large.GetAlertHeight() - large.BearingY()), 16);
}

TEST_F(AlertFontTest, DamagedFontsDrawNothing) {
  RefVar font(AlertFont());
  long length = Length(font);
  const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(font.Get()));
  std::vector<uint8_t> copy(bytes, bytes + length);
  auto binary = [&](const std::vector<uint8_t>& data) {
    RefVar sfnt(Intern("sfnt"));
    return ToObject(sfnt, data.data(), static_cast<long>(data.size()));
  };
  // Cut short: no table lies within it.
  for (long size : {0L, 12L, 200L}) {
    RefVar cut(binary(std::vector<uint8_t>(copy.begin(), copy.begin() + size)));
    TAlertGlyph glyphs(cut, kAlertFontSize);
    EXPECT_FALSE(glyphs.IsOpen()) << size;
    EXPECT_EQ(glyphs.GetAlertGlyph('A', &gAlertGlyphPixMap), 0);
    for (uint8_t byte : gAlertGlyphBuf)
      EXPECT_EQ(byte, 0);
  }
  // The bitmap data table cut to nothing: every glyph's image lies outside it.
  size_t bdat = 0;
  size_t bdatLength = 0;
  ASSERT_TRUE(FindFontTable(copy.data(), copy.size(), FontTag("bdat"), &bdat, &bdatLength));
  uint16_t tables = static_cast<uint16_t>(copy[4] << 8 | copy[5]);
  for (uint16_t k = 0; k < tables; ++k) {
    uint8_t* record = copy.data() + 12 + 16 * k;
    if (FontTag("bdat") ==
        (uint32_t{record[0]} << 24 | uint32_t{record[1]} << 16 | uint32_t{record[2]} << 8 | record[3]))
      record[12] = record[13] = record[14] = 0, record[15] = 4;
  }
  RefVar damaged(binary(copy));
  TAlertGlyph glyphs(damaged, kAlertFontSize);
  ASSERT_TRUE(glyphs.IsOpen());
  EXPECT_EQ(glyphs.GetAlertGlyph('A', &gAlertGlyphPixMap), 0);
  for (uint8_t byte : gAlertGlyphBuf)
    EXPECT_EQ(byte, 0);
  // Not a binary at all.
  RefVar frame(AllocateFrame());
  TAlertGlyph none(frame, kAlertFontSize);
  EXPECT_FALSE(none.IsOpen());
}

TEST_F(AlertFontTest, WrappedTextBreaksAtSpacesAndCarriageReturns) {
  const struct {
    const char* text;
    long width;
    std::vector<long> lineTops;  // the rows lines start at (line height 12, 2 between)
  } rows[] = {
      // Fits: one line even with a carriage return in it.
      {"Go\rOn", 100, {0}},
      // The carriage return overflows the first line; at the start of the next it takes that line
      // alone (and has no picture).
      {"Alpha beta gamma\rdelta", 100, {0, 28}},
      // Glyphs are 6 wide: "Alpha", "beta", "gamma", "delta".
      {"Alpha beta gamma delta", 60, {0, 14, 28, 42}},
      // No break within the width: the characters before the one whose advance reached it.
      {"Abcdefghijklmnop", 36, {0, 14, 28, 42}},
  };
  for (const auto& row : rows) {
    TestPixelMap map(120, 60, 1);
    AlertScreenOn screen(map);
    std::vector<UniChar> text = Text(row.text);
    TAlertItem item{R(0, 0, 60, row.width), text.data(), R(0, 0, 0, 0)};
    item.DrawText(false);
    std::vector<long> inked = InkedRows(map, 120, 60);
    std::vector<long> tops;
    for (long v : inked)
      if (tops.empty() || v > tops.back() + 13) tops.push_back(v / 14 * 14);
    EXPECT_EQ(tops, row.lineTops) << row.text;
    for (long v = 0; v < 60; ++v)
      for (long h = row.width; h < 120; ++h)
        ASSERT_EQ(map.Get(h, v), 0u) << row.text << " wrote outside its item at " << h << "," << v;
  }
}

TEST_F(AlertFontTest, CentredTextAndEmptyItemsDrawWhatFits) {
  TestPixelMap map(120, 30, 1);
  AlertScreenOn screen(map);
  std::vector<UniChar> text = Text("OK");
  TAlertItem button{R(4, 10, 24, 70), text.data(), R(0, 0, 0, 0)};
  button.DrawButton();
  // The outline's cut corners, the inner frame and the text centred: "OK" is 12 pixels wide.
  EXPECT_EQ(map.Get(10, 4), 0u);
  EXPECT_EQ(map.Get(12, 4), 1u);
  EXPECT_EQ(map.Get(11, 5), 1u);
  EXPECT_EQ(map.Get(70, 14), 1u);
  long left = 120;
  long right = 0;
  for (long v = 7; v < 22; ++v)
    for (long h = 13; h < 68; ++h)
      if (map.Get(h, v) != 0) {
        left = std::min(left, h);
        right = std::max(right, h);
      }
  EXPECT_GE(left, 10 + (60 - 12) / 2);
  EXPECT_LE(right, 10 + (60 - 12) / 2 + 12);
  // Nothing for an empty text, no text or a zero width.
  PaintDRect(R(0, 0, 30, 120), kAlertClearPixels);
  std::vector<UniChar> empty = Text("");
  TAlertItem nothing[] = {{R(4, 10, 24, 70), empty.data(), R(0, 0, 0, 0)},
                          {R(4, 10, 24, 70), nullptr, R(0, 0, 0, 0)},
                          {R(4, 10, 24, 10), text.data(), R(0, 0, 0, 0)}};
  for (const TAlertItem& item : nothing) {
    if (item.bounds.right > item.bounds.left) item.DrawButton();
    item.DrawText(false);
    item.DrawText(true);
  }
  EXPECT_TRUE(InkedRows(map, 120, 30).empty());
}

TEST_F(AlertFontTest, DialogCopiesKeepTheirTextsAndRefuseBrokenBlocks) {
  std::vector<UniChar> text = Text("Card removed");
  std::vector<UniChar> button = Text("OK");
  TOSErrorAlertDialog dialog;
  dialog.Init(text.data(), button.data());
  EXPECT_EQ(dialog.fSize, 120u);
  EXPECT_EQ(dialog.fTextItemsOffset, 72u);
  EXPECT_EQ(dialog.fButtonsOffset, 96u);
  EXPECT_EQ(dialog.fBounds.right, 224);
  ASSERT_TRUE(AlertDialogIsWhole(&dialog));
  TAlertDialog* copy = CopyAlertDialog(&dialog);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(SameAlert(copy, &dialog));
  text[0] = 'X';
  EXPECT_FALSE(SameAlert(copy, &dialog));
  EXPECT_EQ(copy->TextItems()[0].text[0], 'C');
  EXPECT_EQ(copy->Buttons()[0].text[1], 'K');
  // Drawing fills the copy's hit rectangles; it is the same alert all the same.
  copy->Buttons()[0].hitRect = R(1, 2, 3, 4);
  text[0] = 'C';
  EXPECT_TRUE(SameAlert(copy, &dialog));
  DisposeAlertCopy(copy);

  TErasePersistentDataAlert erase;
  EXPECT_EQ(erase.fSize, 144u);
  EXPECT_FALSE(SameAlert(&erase, &dialog));
  const struct {
    const char* what;
    unsigned long size, textOffset, textCount, buttonOffset, buttonCount;
    bool whole;
  } blocks[] = {
      {"as made", 120, 72, 1, 96, 1, true},
      {"size below the header", 40, 72, 1, 96, 1, false},
      {"size 0", 0, 72, 1, 96, 1, false},
      {"buttons past the end", 119, 72, 1, 96, 1, false},
      {"items inside the header", 120, 8, 1, 96, 1, false},
      {"a huge count", 120, 72, 1, 96, 0x4000000000000000ul, false},
      {"an offset off the pointer boundary", 120, 73, 1, 96, 0, false},
      {"no items at all", 72, 0, 0, 0, 0, true},
  };
  for (const auto& block : blocks) {
    TOSErrorAlertDialog probe;
    probe.fSize = block.size;
    probe.fTextItemsOffset = block.textOffset;
    probe.fTextItemCount = block.textCount;
    probe.fButtonsOffset = block.buttonOffset;
    probe.fButtonCount = block.buttonCount;
    EXPECT_EQ(AlertDialogIsWhole(&probe), block.whole) << block.what;
  }
  EXPECT_FALSE(AlertDialogIsWhole(nullptr));
}

// ----- Whole alerts on the host screen -----

// One step of the pen as the alert's polls meet it.
struct PenStep {
  enum Kind { kDown, kUp, kSnapshot } kind;
  long x = 0;
  long y = 0;
};
std::deque<PenStep> gPen;
std::vector<std::string> gSnapshots;

class AlertImagesTest : public AlertFontTest {
 protected:
  void OpenScreen(long depth) {
    fScreen.Open(240, 320, depth);
    gAlertPollWaitHook = TakePenStep;
    gPen.clear();
    gSnapshots.clear();
    gScreen = fScreen.Driver();
  }
  void TearDown() override {
    fScreen.Close();
    gScreen = nullptr;
    AlertFontTest::TearDown();
  }
  // The display rectangle as a binary PGM (white 255).
  static std::string DisplayImage() {
    const Rect& r = gDisplayRect;
    std::string image =
        "P5\n" + std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top) + "\n255\n";
    for (long y = r.top; y < r.bottom; ++y)
      for (long x = r.left; x < r.right; ++x)
        image += static_cast<char>(255 - gScreen->Gray(x, y));
    return image;
  }
  static void TakePenStep() {
    if (gPen.empty()) {
      TBCInsertTabletSample(kSamplePenUp, 0);
      return;
    }
    PenStep step = gPen.front();
    gPen.pop_front();
    if (step.kind == PenStep::kSnapshot)
      gSnapshots.push_back(DisplayImage());
    else if (step.kind == PenStep::kDown)
      TBCInsertTabletSample(HostTabletSample(step.x, step.y, kHostTabletPenPressure), 0);
    else
      TBCInsertTabletSample(kSamplePenUp, 0);
  }
  static void ExpectImage(const std::string& actual, const char* name) {
    std::string path = std::string(VELTOR_SYSTEM_IMAGES) + "/" + name + ".pgm";
    if (std::getenv("VELTOR_WRITE_SYSTEM_IMAGES") != nullptr) {
      std::ofstream(path, std::ios::binary) << actual;
      return;
    }
    std::ifstream in(path, std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (expected != actual) {
      std::string kept = ::testing::TempDir() + name + ".actual.pgm";
      std::ofstream(kept, std::ios::binary) << actual;
      ADD_FAILURE() << name << " differs from " << path << "; the actual image is " << kept;
    }
  }

  static THostScreenDriver* gScreen;
  SystemTestScreen fScreen;
};
THostScreenDriver* AlertImagesTest::gScreen = nullptr;

TEST_F(AlertImagesTest, AnOSErrorAlertAtDepthOne) {
  OpenScreen(1);
  std::vector<UniChar> text = Text("The store could not be opened: the card is missing or damaged. (-10011)");
  std::vector<UniChar> okay = Text("Okay");
  TOSErrorAlertDialog dialog;
  dialog.Init(text.data(), okay.data());
  // The pen taps the button: inside its hit rectangle (the button moved by the display rectangle).
  gPen = {{PenStep::kSnapshot}, {PenStep::kDown, 180, 160}, {PenStep::kUp}};
  unsigned long button = 99;
  EXPECT_EQ(dialog.Alert(&button), 0);
  EXPECT_EQ(button, 0u);
  ASSERT_EQ(gSnapshots.size(), 1u);
  ExpectImage(gSnapshots[0], "os-error-alert");
  // Removed: the display rectangle shows white.
  for (char pixel : DisplayImage().substr(DisplayImage().size() - 224 * 96))
    ASSERT_EQ(static_cast<uint8_t>(pixel), 255);
}

TEST_F(AlertImagesTest, TheEraseAlertWithTwoButtonsAtDepthFour) {
  OpenScreen(4);
  std::vector<UniChar> text = Text("Erase everything on the internal store?\rThis cannot be undone.");
  std::vector<UniChar> erase = Text("Erase");
  std::vector<UniChar> keep = Text("Keep");
  TErasePersistentDataAlert dialog;
  dialog.Init(text.data(), erase.data(), keep.data());
  // Pressed on the second button, dragged out and released: no choice; then the second is tapped.
  gPen = {{PenStep::kSnapshot},
          {PenStep::kDown, 100, 160},
          {PenStep::kDown, 10, 10},
          {PenStep::kSnapshot},
          {PenStep::kUp},
          {PenStep::kDown, 100, 160},
          {PenStep::kUp}};
  unsigned long button = 99;
  dialog.Alert(&button);
  EXPECT_EQ(button, 1u);
  ASSERT_EQ(gSnapshots.size(), 2u);
  ExpectImage(gSnapshots[0], "erase-alert");
  // Leaving the button undid its inversion.
  EXPECT_EQ(gSnapshots[1], gSnapshots[0]);
}

TEST_F(AlertImagesTest, APressedButtonIsInvertedAtDepthTwo) {
  OpenScreen(2);
  std::vector<UniChar> text = Text("Battery low.");
  std::vector<UniChar> okay = Text("Okay");
  TOSErrorAlertDialog dialog;
  dialog.Init(text.data(), okay.data());
  gPen = {{PenStep::kDown, 180, 160}, {PenStep::kSnapshot}, {PenStep::kUp}};
  unsigned long button = 99;
  dialog.Alert(&button);
  EXPECT_EQ(button, 0u);
  ASSERT_EQ(gSnapshots.size(), 1u);
  ExpectImage(gSnapshots[0], "pressed-button");
}

TEST_F(AlertImagesTest, ReleasedOffEveryButtonChoosesNothing) {
  OpenScreen(1);
  std::vector<UniChar> text = Text("Hello");
  std::vector<UniChar> okay = Text("Okay");
  TOSErrorAlertDialog dialog;
  dialog.Init(text.data(), okay.data());
  dialog.DisplayAlert();
  gPen = {{PenStep::kDown, 5, 5}, {PenStep::kUp}};
  EXPECT_EQ(dialog.CheckButton(), kAlertNoButton);
  // Pen up at once: no choice.
  EXPECT_EQ(dialog.CheckButton(), kAlertNoButton);
  unsigned long button = 0;
  EXPECT_FALSE(dialog.CheckAlertDone(&button));
  EXPECT_EQ(button, kAlertNoButton);
  // A filter decides instead.
  static int calls;
  calls = 0;
  dialog.SetFilterProc(
      [](void* data, unsigned long chosen, void* filterData) {
        ++calls;
        return data == &calls && chosen == kAlertNoButton && filterData == nullptr;
      },
      &calls);
  EXPECT_TRUE(dialog.CheckAlertDone(&button));
  EXPECT_EQ(calls, 1);
  dialog.RemoveAlert();
}

TEST(OSErrorAlerts, ShowNothingAndAnswerNotImplemented) {
  const UniChar text[] = {'x', 0};
  EXPECT_EQ(OSErrorAlert("x"), -10005);
  EXPECT_EQ(OSErrorAlert(text), -10005);
  EXPECT_EQ(OSWarningAlert("x"), -10005);
  EXPECT_EQ(OSWarningAlert(text), -10005);
}

}  // namespace
}  // namespace system_alerts_test
