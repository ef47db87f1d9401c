// Bitmaps for scripts: the stored record made and read, every header check with its error, bits
// binaries with masks and the colordata choice, Justify, DrawBitmap and the drawing of picture-like
// values.
#include <gtest/gtest.h>

#include <cstring>

#include "base/Exceptions.h"
#include "graphics/Blitter.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/Pictures.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/graphics/ShapeTestSupport.h"

namespace {

class ScriptBitmapsTest : public ShapePortTest {
 protected:
  static void Set(const RefVar& frame, const char* slot, const RefVar& value) {
    SetFrameSlot(frame, RefVar(Intern(slot)), value);
  }
  static Ref Get(const RefVar& frame, const char* slot) {
    return GetFrameSlotRef(frame.Get(), RefVar(Intern(slot)).Get());
  }
  // A binary of the class holding the bytes.
  static Ref Binary(const char* cls, std::initializer_list<int> bytes) {
    RefVar binary(AllocateBinary(RefVar(Intern(cls)), static_cast<long>(bytes.size())));
    long k = 0;
    for (int b : bytes)
      BinaryData(binary.Get())[k++] = static_cast<char>(b);
    return binary.Get();
  }
  // A bits binary of a 1-bit w x h image with one row byte per row.
  static Ref Bits(long width, long height, std::initializer_list<int> rows) {
    RefVar binary(AllocateBinary(RefVar(Intern("bits")), kBitsHeaderSize + static_cast<long>(rows.size())));
    auto* data = reinterpret_cast<uint8_t*>(BinaryData(binary.Get()));
    std::memset(data, 0, kBitsHeaderSize);
    data[5] = 1;
    data[13] = static_cast<uint8_t>(height);
    data[15] = static_cast<uint8_t>(width);
    long k = kBitsHeaderSize;
    for (int r : rows)
      data[k++] = static_cast<uint8_t>(r);
    return binary.Get();
  }
  static long GrafError(const std::function<void()>& body) {
    TExceptionHandler handler;
    Exception* caught = handler.Run(body);
    if (caught == nullptr) return 0;
    if (!Subexception(caught->name, exGrafException)) return 1;
    return reinterpret_cast<long>(caught->data);
  }
};

TEST_F(ScriptBitmapsTest, MakeBitmapWritesTheStoredRecord) {
  RefVar bitmap(FMakeBitmap(RefVar(), RefVar(MAKEINT(100)), RefVar(MAKEINT(50)), RefVar()));
  RefVar data(Get(bitmap, "data"));
  ASSERT_EQ(Length(data), 28 + 800);
  const auto* header = reinterpret_cast<const uint8_t*>(BinaryData(data.Get()));
  const uint8_t expected[28] = {0, 0,   0,    28, 0,    16, 0, 0,  0, 0,  0, 0, 0, 50,
                                0, 100, 0x80, 0,  0x10, 1,  0, 72, 0, 72, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(header, expected, 28), 0);
  PixelMap map;
  PixelsToPixMap(header, Length(data), &map);
  EXPECT_EQ(map.rowBytes, 16);
  EXPECT_EQ(map.pixMapFlags, kPixMapPointerStorage | 0x1001u);
  uint8_t back[28];
  PixMapToPixels(&map, back);
  EXPECT_EQ(std::memcmp(back, expected, 28), 0);
  RefVar bounds(Get(bitmap, "bounds"));
  Rect r;
  std::memcpy(&r, BinaryData(bounds.Get()), sizeof r);
  const Rect made{0, 0, 50, 100};
  EXPECT_TRUE(EqualRect(&r, &made));
}

TEST_F(ScriptBitmapsTest, StoredHeadersAreCheckedAgainstTheirLengths) {
  // Each case edits a good 8 x 2 record (rowBytes 4, rows of 8 bytes) and expects its error.
  struct Case {
    long at;
    std::initializer_list<int> bytes;
    long cut;  // bytes removed from the end
    long error;
  };
  const Case cases[] = {
      {0, {}, 0, 0},
      {0, {}, 1, kGrafErrBadBitmapHeight},               // rows past the end
      {0, {}, 20, kGrafErrBadBitmapRowBytes},            // shorter than the header
      {0, {0, 0, 0, 27}, 0, kGrafErrBadBitmapRowBytes},  // rows inside the header
      {0, {0, 0, 1, 0}, 0, kGrafErrBadBitmapRowBytes},   // rows past the end
      {12, {0xFF, 0xFF}, 0, kGrafErrBadBitmapHeight},    // bottom above top
      {14, {0xFF, 0xFF}, 0, kGrafErrBadBitmapWidth},     // right left of left
      {19, {3}, 0, kGrafErrBadBitmapDepth},
      {4, {0, 0}, 0, kGrafErrBadBitmapRowBytes},   // rows too short for the width
      {16, {0x40}, 0, kGrafErrBadBitmapRowBytes},  // rows not at an offset
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> record = {0, 0, 0,    28, 0,    4, 0, 0,  0, 0,  0, 0, 0, 2,
                                   0, 8, 0x80, 0,  0x10, 1, 0, 72, 0, 72, 0, 0, 0, 0};
    record.resize(36, 0xAA);
    long k = c.at;
    for (int b : c.bytes)
      record[static_cast<size_t>(k++)] = static_cast<uint8_t>(b);
    record.resize(record.size() - static_cast<size_t>(c.cut));
    PixelMap map;
    EXPECT_EQ(GrafError([&] { PixelsToPixMap(record.data(), static_cast<long>(record.size()), &map); }),
              c.error)
        << "case at " << c.at << " cut " << c.cut;
  }
}

TEST_F(ScriptBitmapsTest, BitsBinariesMasksAndTheirChecks) {
  RefVar frame(AllocateFrame());
  Set(frame, "bits", RefVar(Bits(8, 2, {0xF0, 0x0F})));
  Set(frame, "mask", RefVar(Bits(8, 2, {0xFF, 0x00})));
  EXPECT_EQ(PtInPicture(0, 0, frame, true), MAKEINT(1));
  EXPECT_EQ(PtInPicture(7, 0, frame, true), MAKEINT(0));
  EXPECT_EQ(PtInPicture(7, 1, frame, true), MAKEINT(-1));  // masked off
  EXPECT_EQ(PtInPicture(7, 1, frame, false), NILREF);      // the mask decides
  EXPECT_EQ(PtInPicture(7, 0, frame, false), TRUEREF);
  EXPECT_EQ(PtInPicture(8, 0, frame, true), MAKEINT(-1));
  // A bits binary whose rows run past its end, and one shorter than its header.
  Set(frame, "bits", RefVar(Bits(8, 3, {0xF0, 0x0F})));
  EXPECT_EQ(GrafError([&] { PtInPicture(0, 0, frame, true); }), kGrafErrBadBitmapHeight);
  Set(frame, "bits", RefVar(Binary("bits", {0, 0, 0, 0})));
  EXPECT_EQ(GrafError([&] { PtInPicture(0, 0, frame, true); }), kGrafErrBadBitmapRowBytes);
  Set(frame, "mask", RefVar(Bits(8, 9, {0xFF})));
  EXPECT_EQ(GrafError([&] { PtInPicture(0, 0, frame, false); }), kGrafErrBadBitmapHeight);
  // A picture is not a bitmap.
  RefVar picture(Binary("picture", {0, 10, 0, 0, 0, 0, 0, 1, 0, 1}));
  EXPECT_EQ(GrafError([&] { PtInPicture(0, 0, picture, true); }), kGrafErrPictureForBitmap);
}

TEST_F(ScriptBitmapsTest, ColordataChoosesTheDepthForThePort) {
  // Entries of depths 1, 4 and 8, each a 1 x 1 image whose pixel tells which was chosen.
  RefVar colordata(MakeArray(0));
  for (long depth : {1L, 4L, 8L}) {
    RefVar entry(AllocateFrame());
    Set(entry, "bitdepth", RefVar(MAKEINT(depth)));
    RefVar cbits(Bits(1, 1, {static_cast<int>(depth == 1 ? 0x80 : depth == 4 ? 0x40 : 0x08)}));
    Set(entry, "cbits", cbits);
    AddArraySlot(colordata, entry);
  }
  RefVar frame(AllocateFrame());
  Set(frame, "colordata", colordata);
  struct Case {
    long portDepth;
    long chosen;
  };
  for (Case c : {Case{2, 4}, Case{8, 8}, Case{16, 8}, Case{1, 1}}) {
    Depth(c.portDepth);
    TPixelObj object;
    object.Init(frame);
    EXPECT_EQ(object.depth, c.chosen) << c.portDepth;
  }
  Depth(1);
  // A depth without a gray table of its own size.
  RefVar odd(AllocateFrame());
  Set(odd, "bitdepth", RefVar(MAKEINT(3)));
  Set(odd, "colortable", RefVar(Binary("binary", {0, 0, 0, 0, 0, 0, 0, 0})));
  Set(odd, "cbits", RefVar(Bits(1, 1, {0})));
  Set(frame, "colordata", odd);
  EXPECT_EQ(GrafError([&] {
              TPixelObj object;
              object.Init(frame);
            }),
            kGrafErrBadBitmapDepth);
}

TEST_F(ScriptBitmapsTest, JustifyPlacesAndStretches) {
  const Rect frame{0, 0, 100, 100};
  struct Case {
    long just;
    Rect expected;
  };
  const Case cases[] = {
      {0, {0, 0, 10, 20}},       {1, {0, 80, 10, 100}},           {2, {0, 40, 10, 60}},
      {3, {0, 0, 10, 100}},      {2 | 2 << 2, {90, 40, 100, 60}}, {1 << 2, {45, 0, 55, 20}},
      {3 << 2, {0, 0, 100, 20}},
  };
  for (const Case& c : cases) {
    Rect r{5, 5, 15, 25};
    Justify(&r, frame, c.just);
    EXPECT_TRUE(EqualRect(&r, &c.expected)) << c.just;
  }
  // Larger than the frame: centring aligns to the top-left; an empty frame takes r's size.
  Rect big{0, 0, 200, 300};
  Justify(&big, frame, 2 | 1 << 2);
  const Rect same{0, 0, 200, 300};
  EXPECT_TRUE(EqualRect(&big, &same));
  Rect r{5, 5, 15, 25};
  Justify(&r, Rect{7, 3, 7, 3}, 0);
  const Rect placed{7, 3, 17, 23};
  EXPECT_TRUE(EqualRect(&r, &placed));
}

TEST_F(ScriptBitmapsTest, PictureLikeValuesDraw) {
  // A bitmap frame drawn at its own size at the frame's corner, then with mode -1 its mask alone.
  RefVar frame(AllocateFrame());
  Set(frame, "bits", RefVar(Bits(4, 2, {0xF0, 0x90})));
  Set(frame, "mask", RefVar(Bits(4, 2, {0x60, 0x60})));
  RefVar bounds(ToObject(Rect{0, 0, 2, 4}));
  Set(frame, "bounds", bounds);
  Canvas(6, 4);
  DrawPicture(frame, Rect{1, 1, 1, 1}, 0, kModeCopy);
  EXPECT_EQ(Art(), Rows({"......", ".####.", ".#..#.", "......"}));
  Canvas(6, 4);
  DrawPicture(frame, Rect{1, 1, 1, 1}, 0, -kModeOr);
  EXPECT_EQ(Art(), Rows({"......", "..##..", "..##..", "......"}));
  // Mode 8: the mask clears, then the bits are or'ed.
  Canvas(6, 4).Fill(1);
  DrawPicture(frame, Rect{1, 1, 1, 1}, 0, kModePattern);
  EXPECT_EQ(Art(), Rows({"######", "######", "##..##", "######"}));
  // A frame whose bounds are not a Rect.
  Set(frame, "bounds", RefVar(MAKEINT(3)));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] { DrawPicture(frame, Rect{0, 0, 4, 4}, 0, kModeCopy); });
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(ExceptionMessage(caught), "bad pictBounds frame");
}

TEST_F(ScriptBitmapsTest, PictureBinariesPlayJustifiedIntoTheFrame) {
  Canvas(8, 8);
  ClipRect(&fPort.portRect);
  const Rect pictureFrame{0, 0, 2, 2};
  PicHandle picture = OpenPicture(&pictureFrame, false);
  PaintRect(&pictureFrame);
  ClosePicture();
  const long size = static_cast<long>(GetHandleSize(reinterpret_cast<Handle>(picture)));
  RefVar binary(AllocateBinary(RefVar(Intern("picture")), size));
  std::memcpy(BinaryData(binary.Get()), *picture, static_cast<size_t>(size));
  KillPicture(picture);
  Canvas(8, 8);
  DrawPicture(binary, Rect{0, 0, 8, 8}, 1 | 2 << 2, kModeCopy);  // right and bottom
  EXPECT_EQ(Art(), Rows({"........", "........", "........", "........", "........", "........", "......##",
                         "......##"}));
  // A binary of another class draws nothing.
  Canvas(8, 8);
  SetClass(binary, RefVar(Intern("binary")));
  DrawPicture(binary, Rect{0, 0, 8, 8}, 0, kModeCopy);
  EXPECT_EQ(Art().find('#'), std::string::npos);
}

}  // namespace
