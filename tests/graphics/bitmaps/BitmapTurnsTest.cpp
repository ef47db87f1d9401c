// Turning and mirroring bitmaps: every operation against netpbm's pamflip on random bitmaps of each
// depth (padded rows among them, PGM for the deeper ones), fax pages in ordinary binaries, the
// round trips, and the unknown operation.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/GraphicsErrors.h"
#include "graphics/bitmaps/BitmapTiles.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "tests/graphics/PortTestSupport.h"
#include "tests/support/HeapChecker.h"

namespace {

// Checks turns by comparing pixel values rather than stored bytes, so row padding never enters the
// comparison. Make builds a random bitmap, Pixels reads it out through TPixelObj and GetPixel, and
// Pamflip sends those values through netpbm as text files in a temporary directory. A test takes
// Pixels and Pamflip's answer first, then calls FMungeBitmap, which changes the bitmap it is
// given, and reads Pixels again.
class BitmapTurnsTest : public PortObjectTest {
 protected:
  void SetUp() override {
    PortObjectTest::SetUp();
    char name[] = "/tmp/bitmap-turns-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    fDirectory = name;
  }
  void TearDown() override {
    std::system(("rm -rf " + fDirectory).c_str());
    PortObjectTest::TearDown();
  }
  static bool HavePamflip() { return std::system("command -v pamflip >/dev/null 2>&1") == 0; }

  // A bitmap of the size and depth (rowbytes given when not 0) whose rows, padding and all, are random.
  Ref Make(long width, long height, long depth, long rowBytes, std::mt19937& random) {
    RefVar options(AllocateFrame());
    SetFrameSlot(options, RefVar(Intern("depth")), RefVar(MAKEINT(depth)));
    // Without the slot FMakeBitmap picks the row length itself.
    if (rowBytes != 0) SetFrameSlot(options, RefVar(Intern("rowbytes")), RefVar(MAKEINT(rowBytes)));
    RefVar bitmap(FMakeBitmap(RefVar(), RefVar(MAKEINT(width)), RefVar(MAKEINT(height)), options));
    RefVar data(GetFrameSlotRef(bitmap.Get(), RefVar(Intern("data")).Get()));
    char* bytes = BinaryData(data.Get());
    // The fill starts after the header, which must stay valid for Pixels to read the bitmap.
    // Random padding makes a turn that pulls padding into the image show up as wrong pixels.
    for (long k = kPixelsHeaderSize; k < Length(data); ++k)
      bytes[k] = static_cast<char>(random());
    return bitmap.Get();
  }
  // The pixels within the bounds, row by row.
  static std::vector<unsigned long> Pixels(const RefVar& bitmap, long* width, long* height) {
    TPixelObj object;
    object.Init(bitmap);
    const PixelMap* map = object.current;
    *width = map->bounds.right - map->bounds.left;
    *height = map->bounds.bottom - map->bounds.top;
    std::vector<unsigned long> pixels;
    pixels.reserve(static_cast<size_t>(*width * *height));
    // x and y count from 0 and are shifted by the bounds' corner, so the result doesn't depend on
    // where the bounds start.
    for (long y = 0; y < *height; ++y)
      for (long x = 0; x < *width; ++x)
        pixels.push_back(GetPixel(map, map->bounds.left + x, map->bounds.top + y));
    return pixels;
  }
  // What pamflip makes of the pixels: a PBM at depth 1 (1 is black, as here), else a PGM whose gray
  // is the pixel value.
  std::vector<unsigned long> Pamflip(const std::vector<unsigned long>& pixels, long width, long height,
                                     long depth, const char* option, long* outWidth, long* outHeight) {
    const std::string in = fDirectory + "/in.pnm";
    const std::string out = fDirectory + "/out.pnm";
    {
      std::ofstream file(in, std::ios::binary);
      if (depth == 1) {
        file << "P1\n" << width << " " << height << "\n";
        for (unsigned long p : pixels)
          file << p << " ";
      } else {
        // The third number is the largest gray, 3 at depth 2 and 255 at depth 8, so pixel values
        // pass through unscaled.
        file << "P2\n" << width << " " << height << "\n" << ((1L << depth) - 1) << "\n";
        for (unsigned long p : pixels)
          file << p << " ";
      }
    }
    // pnmtoplainpnm turns the result into text, so the parser below needs to know only P1 and P2.
    EXPECT_EQ(
        std::system(("pamflip " + std::string(option) + " " + in + " | pnmtoplainpnm > " + out).c_str()), 0);
    std::ifstream file(out);
    std::string magic;
    file >> magic >> *outWidth >> *outHeight;
    // Only a PGM has this number. Left unread, it would be taken for the first pixel.
    if (magic == "P2") {
      long maxval;
      file >> maxval;
    }
    std::vector<unsigned long> result;
    result.reserve(static_cast<size_t>(*outWidth * *outHeight));
    if (magic == "P1") {
      // Plain PBM digits may run together.
      char c;
      // Digits are read one character at a time, since reading numbers would take a run such as
      // 0110 for a single value.
      while (file >> c)
        if (c == '0' || c == '1') result.push_back(static_cast<unsigned long>(c - '0'));
    } else {
      unsigned long v;
      while (file >> v)
        result.push_back(v);
    }
    return result;
  }

  std::string fDirectory;
};

struct Operation {
  const char* symbol;
  const char* pamflip;
};
// Each script operation with the pamflip option that does the same; right is clockwise.
const Operation kOperations[] = {
    {"fliphorizontal", "-lr"}, {"flipvertical", "-tb"}, {"rotateright", "-cw"},
    {"rotateleft", "-ccw"},    {"rotate180", "-r180"},
};

TEST_F(BitmapTurnsTest, EveryOperationAgreesWithPamflipOnRandomBitmaps) {
  if (!HavePamflip()) GTEST_SKIP() << "netpbm is not installed";
  std::mt19937 random(54);
  struct Shape {
    long width, height, depth, rowBytes;
  };
  // The row lengths given exceed the need: 37 pixels take 5 bytes of 12, and 33 take 5 of 40.
  // Without one, 32 pixels fill 4 bytes exactly, while 13 pixels at depth 4 end in the middle of a
  // byte.
  const Shape shapes[] = {{10, 3, 1, 0}, {37, 11, 1, 12}, {100, 7, 1, 16}, {33, 5, 1, 40},
                          {9, 6, 2, 0},  {13, 4, 4, 0},   {7, 9, 8, 36},   {32, 3, 1, 0}};
  for (const Shape& shape : shapes) {
    for (const Operation& operation : kOperations) {
      // Each operation gets a fresh bitmap, so an error in one can't carry over into the next.
      RefVar bitmap(Make(shape.width, shape.height, shape.depth, shape.rowBytes, random));
      long width;
      long height;
      const std::vector<unsigned long> before = Pixels(bitmap, &width, &height);
      long expectedWidth;
      long expectedHeight;
      const std::vector<unsigned long> expected =
          Pamflip(before, width, height, shape.depth, operation.pamflip, &expectedWidth, &expectedHeight);
      FMungeBitmap(RefVar(), bitmap, RefVar(Intern(operation.symbol)), RefVar());
      long afterWidth;
      long afterHeight;
      // This call also fills in the two sizes checked next. They need their own checks because the
      // list of pixels has the same length for 10 x 3 as for 3 x 10.
      EXPECT_EQ(Pixels(bitmap, &afterWidth, &afterHeight), expected)
          << operation.symbol << " of " << shape.width << " x " << shape.height << " at depth "
          << shape.depth;
      EXPECT_EQ(afterWidth, expectedWidth);
      EXPECT_EQ(afterHeight, expectedHeight);
    }
  }
}

TEST_F(BitmapTurnsTest, FaxPagesInOrdinaryBinariesTurnInMemory) {
  if (!HavePamflip()) GTEST_SKIP() << "netpbm is not installed";
  // Two pages of half a megabyte each at a time.
  DestroyHeap();
  // A page of 2304 rows takes 2304 x 216 = 497664 bytes, and turned it takes 1728 x 288, the same.
  // The heap is replaced before the first bitmap is made, as objects in the old one are lost with
  // it.
  MakeHeap(4 * 1024 * 1024);
  std::mt19937 random(1728);
  for (long height : {1152L, 2304L}) {
    RefVar bitmap(Make(1728, height, 1, 0, random));
    long width;
    long rows;
    const std::vector<unsigned long> before = Pixels(bitmap, &width, &rows);
    long w;
    long h;
    const std::vector<unsigned long> expected = Pamflip(before, width, rows, 1, "-cw", &w, &h);
    // The mixed case is deliberate input: the operation must be recognised however its symbol is
    // written.
    FMungeBitmap(RefVar(), bitmap, RefVar(Intern("rotateRight")), RefVar());
    EXPECT_EQ(Pixels(bitmap, &width, &rows), expected) << height;
    EXPECT_EQ(width, height);
    EXPECT_EQ(rows, 1728);
  }
}

TEST_F(BitmapTurnsTest, RoundTripsGiveThePixelsBack) {
  std::mt19937 random(7);
  RefVar bitmap(Make(23, 9, 1, 8, random));
  long width;
  long height;
  const std::vector<unsigned long> start = Pixels(bitmap, &width, &height);
  RefVar right(Intern("ROTATERIGHT"));
  // Four quarter turns make a full one, passing through 9 x 23 twice. The 23 pixels use 3 of the 8
  // row bytes, so padding is present throughout.
  for (long k = 0; k < 4; ++k)
    FMungeBitmap(RefVar(), bitmap, right, RefVar());
  EXPECT_EQ(Pixels(bitmap, &width, &height), start);
  // Each of these undoes itself. The same bitmap serves all three, since every pair leaves it as
  // it began.
  for (const char* twice : {"rotate180", "fliphorizontal", "flipvertical"}) {
    FMungeBitmap(RefVar(), bitmap, RefVar(Intern(twice)), RefVar());
    FMungeBitmap(RefVar(), bitmap, RefVar(Intern(twice)), RefVar());
    EXPECT_EQ(Pixels(bitmap, &width, &height), start) << twice;
  }
}

TEST_F(BitmapTurnsTest, AnUnknownOperationThrows) {
  std::mt19937 random(7);
  RefVar bitmap(Make(8, 8, 1, 0, random));
  // One symbol that names no operation, and one value that isn't a symbol at all; both must give
  // the same error.
  for (Ref operation : {Intern("spin"), MAKEINT(3)}) {
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { FMungeBitmap(RefVar(), bitmap, RefVar(operation), RefVar()); });
    ASSERT_NE(caught, nullptr);
    EXPECT_EQ(reinterpret_cast<long>(caught->data), kGrafErrUnknownBitmapOperation);
  }
}

std::vector<std::pair<long, long>> gNotified;
// Stands in for gErrorNotify and keeps each error with its level, so the test can check both the
// values and how often it was called.
void RecordNotify(long error, long level) {
  gNotified.emplace_back(error, level);
}

TEST_F(BitmapTurnsTest, TileBuffersThatCannotBeHadAreFreedReportedAndThrown) {
  // Only the geometry is filled in: 1728 pixels across at one bit make the 216 row bytes.
  PixelMap page{};
  page.rowBytes = 216;
  page.bounds = Rect{0, 0, 2304, 1728};
  page.deviceRes = Point{196, 196};
  RefVar noOptions;
  for (bool notify : {false, true}) {
    gNotified.clear();
    gErrorNotify = notify ? RecordNotify : nullptr;
    // A strip of 36 tiles of 64 x 64 one-bit pixels needs 36 x 512 = 18432 bytes, more than this
    // heap of 8 KB can give.
    TScratchHeap scratch(8 * 1024, 8 * 1024);
    const Size freeBefore = TotalFreeInHeap(scratch.heap());
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { TTile tile(&page, noOptions); });
    ASSERT_NE(caught, nullptr);
    EXPECT_STREQ(caught->name, exOutOfMemory);
    EXPECT_EQ(reinterpret_cast<long>(caught->data), -10007);
    // Equal free space shows that buffers obtained before the failure were given back.
    EXPECT_EQ(TotalFreeInHeap(scratch.heap()), freeBefore);
    using Notes = std::vector<std::pair<long, long>>;
    // The hook gets one report, whose number differs from the one thrown; without a hook the
    // exception is the same and nothing is noted.
    const Notes expected = notify ? Notes{{-7000, 3}} : Notes{};
    EXPECT_EQ(gNotified, expected);
  }
  // The hook is global and must not stay set for the tests that follow.
  gErrorNotify = nullptr;
  // With room enough: one buffer per tile of a 64-row strip, either way.
  TTile tile(&page, noOptions);
  // 1728 / 64 is exactly 27, so the last tile is whole, and its 64 pixels make two 32-bit longs.
  // The buffers must serve the longer strip of the two directions: 27 tiles across the page, or
  // 2304 / 64 = 36 along it.
  EXPECT_EQ(tile.tilesAcross, 27);
  EXPECT_EQ(tile.bufferCount, 36);
  EXPECT_EQ(tile.lastTileLongs, 2);
  page.deviceRes = Point{98, 204};
  TTile standard(&page, noOptions);
  EXPECT_EQ(standard.bufferCount, 36);  // 2304 rows turn into strips of 36 tiles
  // 1152 rows make only 18 tiles, so the 27 across the page now set the number of buffers.
  page.bounds.bottom = 1152;
  TTile half(&page, noOptions);
  EXPECT_EQ(half.bufferCount, 27);
}

}  // namespace
