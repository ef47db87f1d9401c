// Bitmaps whose pixels live on a store (large binaries, run where the class registry makes the
// companders): MakeBitmap's store and compander options, GetBitmapInfo's report of them, and the tiled
// quarter turns of fax pages against netpbm's pamflip with their progress percents.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "interpreter/Functions.h"
#include "soups/large-objects/LargeBinaries.h"
#include "tests/soups/large-objects/LargeObjectStoreFixture.h"
#include "tests/soups/large-objects/LargeObjectTestSupport.h"

namespace {

// Every percent the callback has received, in order. A C function used as a callback can't capture
// a local, so the log is global, and a test clears it just before each FMungeBitmap it wants to
// measure.
std::vector<long> gPercents;

// A percent that isn't an integer is logged as -1, a value in none of the expected lists, so a
// wrongly typed argument fails the comparison instead of being read as a number.
Ref RecordPercent(const RefVar&, const RefVar& percent) {
  gPercents.push_back(ISINT(percent.Get()) ? static_cast<long>(RINT(percent.Get())) : -1);
  return NILREF;
}

class BitmapStoresTest : public LargeObjectStoreFixture {
 protected:
  void SetUp() override {
    LargeObjectStoreFixture::SetUp();
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/bitmap-stores-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    fDirectory = name;
  }
  void TearDown() override {
    // The global is reset before the base fixture tears down, so that it doesn't outlast the world
    // this test ran in.
    gBitmapLargeBinaries = nullptr;
    std::system(("rm -rf " + fDirectory).c_str());
    LargeObjectStoreFixture::TearDown();
  }
  static bool HavePamflip() { return std::system("command -v pamflip >/dev/null 2>&1") == 0; }

  static Ref Slot(const RefVar& frame, const char* name) {
    return GetFrameSlotRef(frame.Get(), RefVar(Intern(name)).Get());
  }
  static Ref Options(std::initializer_list<std::pair<const char*, Ref>> slots) {
    RefVar options(AllocateFrame());
    for (const auto& [name, value] : slots)
      SetFrameSlot(options, RefVar(Intern(name)), RefVar(value));
    return options.Get();
  }
  // The rows of a 1-bit bitmap: rowBytes x height bytes after the record's header.
  static std::string Rows(const RefVar& bitmap) {
    RefVar data(Slot(bitmap, "data"));
    // The bytes are copied out, so the string keeps the rows as they were even if the bitmap is
    // turned afterwards.
    return std::string(BinaryData(data.Get()) + kPixelsHeaderSize,
                       static_cast<size_t>(Length(data) - kPixelsHeaderSize));
  }
  // What pamflip makes of rows of whole bytes (a raw PBM), as rows of whole bytes.
  std::string Pamflip(const std::string& rows, long width, long height, const char* option) {
    const std::string in = fDirectory + "/in.pbm";
    const std::string out = fDirectory + "/out.pbm";
    {
      // The inner scope closes the stream, and so flushes it, before pamflip opens the file.
      std::ofstream file(in, std::ios::binary);
      file << "P4\n" << width << " " << height << "\n" << rows;
    }
    // A failed run gives an empty string, which the caller's size check then rejects.
    if (std::system(("pamflip " + std::string(option) + " " + in + " > " + out).c_str()) != 0) return "";
    std::ifstream file(out, std::ios::binary);
    std::string magic;
    long w;
    long h;
    file >> magic >> w >> h;
    // Exactly one whitespace byte parts the header from the pixels. It is taken with get, because
    // skipping whitespace could also swallow leading pixel bytes such as 0x20 or 0x0A.
    file.get();
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  // Runs the body in a world with the class registry and the bitmaps' store paths; an exception that
  // leaves the body fails the test.
  static void RunWithStores(const std::function<void()>& body) {
    large_object_test::RunWithRegistry([&] {
      InstallBitmapLargeBinaries();
      TExceptionHandler handler;
      Exception* caught = handler.Run([&] { body(); });
      if (caught != nullptr)
        KernelTrace("threw %s (%ld)", caught->name, static_cast<long>(reinterpret_cast<intptr_t>(caught->data)));
    });
  }

  std::string fDirectory;
};

TEST_F(BitmapStoresTest, MakeBitmapKeepsPixelsOnTheStoreAndGetBitmapInfoReportsThem) {
  RunWithStores([&] {
    RefVar none;
    RefVar store(LOFrame());
    RefVar bitmap(FMakeBitmap(none, RefVar(MAKEINT(100)), RefVar(MAKEINT(50)), RefVar(Options({{"store", store.Get()}}))));
    RefVar data(Slot(bitmap, "data"));
    LO_CHECK(IsLargeBinary(data));
    // A row of 100 pixels needs 13 bytes and is padded to 16, so 50 rows take 800 bytes after the
    // 28-byte header.
    LO_CHECK_EQ(Length(data), 28 + 16 * 50);
    RefVar info(FGetBitmapInfo(none, bitmap));
    LO_CHECK(Slot(info, "store") == store.Get());
    LO_CHECK(Text(Slot(info, "compandername")) == "TPixelMapCompander");
    LO_CHECK(Slot(info, "companderdata") == NILREF);
    LO_CHECK(Slot(info, "rowbytes") == MAKEINT(16));
    // A pixel set on the store reads back.
    BinaryData(data.Get())[28 + 16 * 7 + 1] = static_cast<char>(0x40);
    // The byte written is the second of row 7, which covers x from 8 to 15, and 0x40 is its second
    // bit from the left, so x is 9. Its neighbour at 8 must stay clear.
    LO_CHECK(FGetBitmapPixel(none, RefVar(MAKEINT(9)), RefVar(MAKEINT(7)), bitmap) == MAKEINT(1));
    LO_CHECK(FGetBitmapPixel(none, RefVar(MAKEINT(8)), RefVar(MAKEINT(7)), bitmap) == MAKEINT(0));

    // A compander named, with its parameters.
    RefVar parameters(AllocateBinary(RefVar(Intern("binary")), 3));
    std::memcpy(BinaryData(parameters.Get()), "abc", 3);
    RefVar named(FMakeBitmap(none, RefVar(MAKEINT(8)), RefVar(MAKEINT(8)),
                             RefVar(Options({{"store", store.Get()},
                                             {"compandername", String("TSimpleStoreCompander")},
                                             {"companderdata", parameters.Get()}}))));
    RefVar namedInfo(FGetBitmapInfo(none, named));
    LO_CHECK(Text(Slot(namedInfo, "compandername")) == "TSimpleStoreCompander");
    RefVar kept(Slot(namedInfo, "companderdata"));
    // The type and length are tested first, so memcmp runs only on a binary of exactly three
    // bytes.
    LO_CHECK(IsBinary(kept) && Length(kept) == 3 && std::memcmp(BinaryData(kept.Get()), "abc", 3) == 0);

    // The half turn works where the pixels lie, on the store, reporting its eight parts.
    gPercents.clear();
    RefVar callback(MakeCFunction(RecordPercent, 1, nullptr));
    FMungeBitmap(none, bitmap, RefVar(Intern("rotate180")), RefVar(Options({{"callback", callback.Get()}})));
    // The same data object before and after shows that the half turn made no second binary, unlike
    // the quarter turns in the next test.
    LO_CHECK(Slot(bitmap, "data") == data.Get());
    // In a 100 x 50 bitmap the half turn takes (x, y) to (99 - x, 49 - y), so the pixel at (9, 7)
    // moves to (90, 42).
    LO_CHECK(FGetBitmapPixel(none, RefVar(MAKEINT(90)), RefVar(MAKEINT(42)), bitmap) == MAKEINT(1));
    LO_CHECK(FGetBitmapPixel(none, RefVar(MAKEINT(9)), RefVar(MAKEINT(7)), bitmap) == MAKEINT(0));
    // The steps are 13 percent, an eighth rounded up. Seven of them reach 91, and the last report
    // is 100 where an eighth step would give 104.
    LO_CHECK((gPercents == std::vector<long>{0, 13, 26, 39, 52, 65, 78, 91, 100}));

    // Without a store: an ordinary binary, and nothing to report.
    RefVar plain(FMakeBitmap(none, RefVar(MAKEINT(8)), RefVar(MAKEINT(8)), none));
    LO_CHECK(!IsLargeBinary(RefVar(Slot(plain, "data"))));
    RefVar plainInfo(FGetBitmapInfo(none, plain));
    LO_CHECK(Slot(plainInfo, "store") == NILREF);
    LO_CHECK(Slot(plainInfo, "compandername") == NILREF);
  });
}

TEST_F(BitmapStoresTest, FaxPagesOnAStoreTurnByTilesAsPamflipTurnsThem) {
  if (!HavePamflip()) GTEST_SKIP() << "netpbm is not installed";
  RunWithStores([&] {
    RefVar none;
    RefVar store(LOFrame());
    RefVar callback(MakeCFunction(RecordPercent, 1, nullptr));
    // The fixed seed gives the same pages on every run.
    std::mt19937 random(2304);
    struct Case {
      long height;
      const char* operation;
      const char* pamflip;
      std::vector<long> percents;
    };
    // For 1152 rows the list keeps 6, 17, 28, 39 and 50 and drops the entries between them; from
    // 56 on it equals the list for 2304 rows. 1146 rows fill 18 strips of 64 when rounded up, as
    // 1152 do, and so report the same percents.
    const Case cases[] = {
        {2304, "rotateright", "-cw", {0, 6, 11, 17, 22, 28, 33, 39, 44, 50, 56, 63, 70, 78, 85, 93, 100}},
        {1152, "rotateleft", "-ccw", {6, 17, 28, 39, 50, 56, 63, 70, 78, 85, 93, 100}},
        {1152, "rotateright", "-cw", {6, 17, 28, 39, 50, 56, 63, 70, 78, 85, 93, 100}},
        {2304, "rotateleft", "-ccw", {0, 6, 11, 17, 22, 28, 33, 39, 44, 50, 56, 63, 70, 78, 85, 93, 100}},
        // Heights that are not whole tiles land exactly within the new bounds.
        {1146, "rotateright", "-cw", {6, 17, 28, 39, 50, 56, 63, 70, 78, 85, 93, 100}},
        {1146, "rotateleft", "-ccw", {6, 17, 28, 39, 50, 56, 63, 70, 78, 85, 93, 100}},
    };
    for (const Case& c : cases) {
      // 1728 pixels are exactly 216 bytes, so the source rows carry no padding. The two
      // resolutions differ so that their exchange by a quarter turn can be seen.
      RefVar bitmap(FMakeBitmap(none, RefVar(MAKEINT(1728)), RefVar(MAKEINT(c.height)),
                                RefVar(Options({{"store", store.Get()},
                                                {"resolution", ArrayOf({MAKEINT(200), MAKEINT(196)})}}))));
      // A page mostly white, with marks of every kind of block.
      RefVar data(Slot(bitmap, "data"));
      char* rows = BinaryData(data.Get()) + kPixelsHeaderSize;
      for (long k = 0; k < 216 * c.height; ++k)
        rows[k] = static_cast<char>(random() % 4 == 0 ? random() : 0);
      // This has to come before FMungeBitmap, which puts a different binary in the data slot.
      const std::string expected = Pamflip(Rows(bitmap), 1728, c.height, c.pamflip);
      // Turned rows are padded to 64 pixels and pamflip's to 8, and the two agree for these
      // heights: 1146 gives 18 x 8 = 144 bytes one way and 143.25 rounded up to 144 the other.
      // That is what lets the rows be compared byte for byte below.
      LO_CHECK_EQ(static_cast<long>(expected.size()), (c.height + 63) / 64 * 8 * 1728);
      gPercents.clear();
      FMungeBitmap(none, bitmap, RefVar(Intern(c.operation)), RefVar(Options({{"callback", callback.Get()}})));
      RefVar turned(Slot(bitmap, "data"));
      // A quarter turn builds a new binary, which must again be a large one, on the same store and
      // with the same compander.
      LO_CHECK(IsLargeBinary(turned) && turned.Get() != data.Get());
      LO_CHECK(FGetBinaryStore(none, turned) == store.Get());
      LO_CHECK(Text(FGetBinaryCompander(none, turned)) == "TPixelMapCompander");
      // Whole bytes are compared, so at 1146 rows the six spare bits at the end of each turned row
      // count too.
      LO_CHECK(Rows(bitmap) == expected);
      LO_CHECK(gPercents == c.percents);
      RefVar info(FGetBitmapInfo(none, bitmap));
      LO_CHECK(Slot(info, "rowbytes") == MAKEINT((c.height + 63) / 64 * 8));
      RefVar resolution(Slot(info, "resolution"));
      LO_CHECK(GetArraySlotRef(resolution.Get(), 0) == MAKEINT(196));
      LO_CHECK(GetArraySlotRef(resolution.Get(), 1) == MAKEINT(200));
      RefVar bounds(Slot(info, "bounds"));
      // The bounds hold the exact old height, 1146 and not the padded 1152.
      LO_CHECK(Slot(bounds, "right") == MAKEINT(c.height));
      LO_CHECK(Slot(bounds, "bottom") == MAKEINT(1728));
    }
  });
}

}  // namespace
