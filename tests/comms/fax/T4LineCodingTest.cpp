// One-dimensional fax coding: the encoder's and decoder's edge cases, and random pages checked pixel for
// pixel against netpbm's g3topbm and pbmtog3 and libtiff's fax2tiff, both directions.
#include "comms/fax/T4LineCoding.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exceptions.h"

namespace T4LineCodingTest {

constexpr int32_t kWidth = 1728;
constexpr int32_t kRowBytes = kWidth / 8;

using Bytes = std::vector<uint8_t>;
using Page = std::vector<Bytes>;

// Codes as the decoder sees them: a string of '0' and '1' in sending order.
std::string BitString(const uint8_t* bytes, int32_t count) {
  std::string bits;
  for (int32_t i = 0; i < count; ++i)
    for (int b = 0; b < 8; ++b)
      bits += (bytes[i] >> b) & 1 ? '1' : '0';
  return bits;
}

Bytes Encode(const Bytes& row, int32_t lineWidth = kWidth, int32_t leadingWhite = 0, int32_t minBytes = 0) {
  Bytes out(4096);
  int32_t n = EncodeT4(row.data(), static_cast<int32_t>(row.size()), out.data(),
                       static_cast<int32_t>(out.size()), lineWidth, leadingWhite, minBytes);
  EXPECT_GT(n, 0);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

Bytes EncodePage(const Page& page) {
  Bytes coded;
  for (const Bytes& row : page) {
    Bytes line = Encode(row);
    coded.insert(coded.end(), line.begin(), line.end());
  }
  uint8_t rtc[10];
  coded.insert(coded.end(), rtc, rtc + T4AddRTC(rtc));
  return coded;
}

// Decodes a whole page from coded bytes; stops at the first line that fails.
Page DecodePage(const Bytes& coded, int32_t widthBytes, size_t rows) {
  Bytes ring(coded.size() + 16);
  TT4FaxLine line;
  line.Init(ring.data(), static_cast<int32_t>(ring.size()));
  const uint8_t* source = coded.data();
  int32_t count = static_cast<int32_t>(coded.size());
  int32_t appended = 0;
  line.AppendTo(&source, &count, &appended);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(line.SkipPastEOL(), 1);
  Page page;
  for (size_t i = 0; i < rows; ++i) {
    Bytes row(static_cast<size_t>(widthBytes));
    int32_t written = 0;
    if (line.DecodeLine(row.data(), widthBytes, written, true) != 1) break;
    page.push_back(row);
  }
  return page;
}

// Random pages: random runs, all white, all black, alternating pixels, long runs across make-up codes.
Page RandomPage(std::mt19937& random, int kind, int rows) {
  Page page;
  for (int r = 0; r < rows; ++r) {
    Bytes row(kRowBytes, 0);
    int rowKind = kind == 4 ? static_cast<int>(random() % 4) : kind;
    switch (rowKind) {
      case 0: {  // random runs, short and long
        int x = 0;
        bool black = random() % 2;
        while (x < kWidth) {
          int run = random() % 3 == 0 ? static_cast<int>(random() % 1800) : static_cast<int>(random() % 70);
          for (int i = 0; i < run && x < kWidth; ++i, ++x)
            if (black) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
          black = !black;
        }
        break;
      }
      case 1:
        break;
      case 2:
        std::fill(row.begin(), row.end(), 0xFF);
        break;
      case 3:
        std::fill(row.begin(), row.end(), r % 2 ? 0x55 : 0xAA);
        break;
    }
    page.push_back(row);
  }
  return page;
}

class T4PeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v g3topbm >/dev/null && command -v pbmtog3 >/dev/null") != 0)
      GTEST_SKIP() << "netpbm is not installed";
    fDirectory = ::testing::TempDir() + "t4-" + std::to_string(getpid());
    ASSERT_EQ(std::system(("mkdir -p " + fDirectory).c_str()), 0);
  }
  void TearDown() override {
    if (!fDirectory.empty()) std::system(("rm -rf " + fDirectory).c_str());
  }
  std::string Path(const std::string& name) const { return fDirectory + "/" + name; }
  static void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Reads a raw PBM (P4) into rows.
  static Page ReadPBM(const std::string& path) {
    Bytes file = ReadFile(path);
    std::string text(file.begin(), file.end());
    std::istringstream header(text);
    std::string magic;
    int width = 0, height = 0;
    header >> magic >> width >> height;
    EXPECT_EQ(magic, "P4");
    size_t offset = static_cast<size_t>(header.tellg()) + 1;
    size_t rowBytes = static_cast<size_t>((width + 7) / 8);
    Page page;
    for (int r = 0; r < height && offset + rowBytes <= file.size(); ++r, offset += rowBytes)
      page.emplace_back(file.begin() + static_cast<long>(offset),
                        file.begin() + static_cast<long>(offset + rowBytes));
    return page;
  }
  static void WritePBM(const std::string& path, const Page& page) {
    std::string header = "P4\n" + std::to_string(kWidth) + " " + std::to_string(page.size()) + "\n";
    Bytes file(header.begin(), header.end());
    for (const Bytes& row : page)
      file.insert(file.end(), row.begin(), row.end());
    WriteFile(path, file);
  }
  std::string fDirectory;
};

TEST(T4Encoder, AllWhiteRowIsEOLMakeup1728TerminatingZeroAndFill) {
  Bytes row(kRowBytes, 0);
  Bytes out = Encode(row);
  // EOL (12) + white 1728 (9) + white 0 (8) = 29 bits: 4 bytes, then one fill byte.
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(BitString(out.data(), 4).substr(0, 29),
            "000000000001"
            "010011011"
            "00110101");
  EXPECT_EQ(out[4], 0);
}

TEST(T4Encoder, RowStartingBlackBeginsWithAWhiteRunOfZero) {
  Bytes row(kRowBytes, 0);
  row[0] = 0xC0;  // two black pixels, then white
  Bytes out = Encode(row);
  EXPECT_EQ(BitString(out.data(), static_cast<int32_t>(out.size())).substr(0, 12 + 8 + 2),
            "000000000001"
            "00110101"
            "11");
}

TEST(T4Encoder, FillIsAtLeastOneByteAndTopsUpToMinBytes) {
  Bytes row(kRowBytes, 0);
  EXPECT_EQ(Encode(row, kWidth, 0, 0).size(), 5u);
  EXPECT_EQ(Encode(row, kWidth, 0, 20).size(), 22u);  // 4 coded + 18 fill = minBytes + 2
}

TEST(T4Encoder, ShortOutputAnswersMinusOneAndWritesNothingBeyondIt) {
  Bytes row(kRowBytes, 0x5A);
  Bytes out(64, 0xEE);
  EXPECT_EQ(EncodeT4(row.data(), kRowBytes, out.data(), 32, kWidth, 0, 0), -1);
  for (size_t i = 32; i < out.size(); ++i)
    EXPECT_EQ(out[i], 0xEE);
  // Room for the codes but not for the fill.
  Bytes white(kRowBytes, 0);
  EXPECT_EQ(EncodeT4(white.data(), kRowBytes, out.data(), 4, kWidth, 0, 0), -1);
}

TEST(T4Encoder, RTCIsSixEOLsAndEightZeroBits) {
  uint8_t out[10];
  ASSERT_EQ(T4AddRTC(out), 10);
  std::string eols;
  for (int i = 0; i < 6; ++i)
    eols += "000000000001";
  EXPECT_EQ(BitString(out, 10), eols + "00000000");
}

TEST(T4Encoder, EveryRowDecodesToExactlyTheLineWidth) {
  // Rows wider than the line are clipped; lines wider than one make-up code keep every pixel; leading
  // white shifts the row.
  struct Case {
    int32_t lineWidth, rowBytes, leadingWhite;
    uint8_t fill;
  } cases[] = {
      {kWidth, 300, 0, 0xFF}, {kWidth, 216, 100, 0xF0}, {kWidth, 216, 2000, 0xFF}, {2048, 256, 0, 0x00},
      {4096, 512, 0, 0xFF},   {4096, 100, 8, 0x0F},     {kWidth, 0, 0, 0},         {3456, 432, 0, 0x00},
  };
  for (const Case& c : cases) {
    Bytes row(static_cast<size_t>(c.rowBytes), c.fill);
    Bytes out(8192);
    int32_t n = EncodeT4(row.data(), c.rowBytes, out.data(), 8192, c.lineWidth, c.leadingWhite, 0);
    ASSERT_GT(n, 0);
    out.resize(static_cast<size_t>(n));
    uint8_t eol[2] = {0x00, 0x80};  // the next line's EOL ends this one
    out.insert(out.end(), eol, eol + 2);
    Page decoded = DecodePage(out, c.lineWidth / 8, 1);
    ASSERT_EQ(decoded.size(), 1u) << c.lineWidth << " " << c.rowBytes << " " << c.leadingWhite;
    // The expected pixels: leading white, the row clipped, white to the end.
    for (int32_t x = 0; x < c.lineWidth; ++x) {
      int32_t rowX = x - c.leadingWhite;
      bool black = rowX >= 0 && rowX < 8 * c.rowBytes && ((c.fill >> (7 - rowX % 8)) & 1);
      bool decodedBlack = (decoded[0][static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
      ASSERT_EQ(decodedBlack, black) << "pixel " << x << " of case " << c.lineWidth << "/" << c.rowBytes;
    }
  }
}

TEST(T4FaxLine, FullRingAndZeroRunsCutToTwo) {
  uint8_t ring[8];
  TT4FaxLine line;
  line.Init(ring, 8);
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t* source = data;
  int32_t count = 8, appended = 0;
  EXPECT_EQ(line.AppendTo(&source, &count, &appended), 0);
  EXPECT_EQ(appended, 8);
  EXPECT_EQ(line.GetLength(), 8);

  line.Reset();
  uint8_t zeros[7] = {9, 0, 0, 0, 0, 0, 9};
  source = zeros;
  count = 7;
  EXPECT_EQ(line.AppendTo(&source, &count, &appended), 1);
  EXPECT_EQ(appended, 4);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(line.GetBits(8), 0x90u);  // bit 0 first: 9 reversed
  EXPECT_EQ(line.GetBits(16), 0u);
  EXPECT_EQ(line.GetBits(8), 0x90u);
}

int32_t ThrownCode(TT4FaxLine& line) {
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] { line.GetNextBit(); }))
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(e->data));
  return 0;
}

TEST(T4FaxLine, EmptyRingThrowsExhaustedEvenForTheFirstByteAndLosesNothingAppendedLater) {
  uint8_t ring[4] = {0xAA, 0xAA, 0xAA, 0xAA};  // stale bytes that must never be read
  TT4FaxLine line;
  line.Init(ring, 4);
  EXPECT_EQ(ThrownCode(line), kFaxBufferExhausted);
  uint8_t data[1] = {0x01};
  const uint8_t* source = data;
  int32_t count = 1, appended = 0;
  line.AppendTo(&source, &count, &appended);
  EXPECT_EQ(line.GetBits(8), 0x80u);
  EXPECT_EQ(ThrownCode(line), kFaxBufferExhausted);
  data[0] = 0x03;
  source = data;
  count = 1;
  line.AppendTo(&source, &count, &appended);
  EXPECT_EQ(line.GetLength(), 1);
  EXPECT_EQ(line.GetBits(8), 0xC0u);
}

TEST(T4FaxLine, SkipPastEOLFindsAnEOLAfterFillAndAnswersZeroWhenDry) {
  uint8_t ring[16];
  TT4FaxLine line;
  line.Init(ring, 16);
  uint8_t data[5] = {0xFF, 0x00, 0x00, 0x08, 0x01};  // ones, 16 + 3 zeros, a one bit
  const uint8_t* source = data;
  int32_t count = 5, appended = 0;
  line.AppendTo(&source, &count, &appended);
  EXPECT_EQ(line.SkipPastEOL(), 1);
  EXPECT_EQ(line.GetBits(4), 0u);  // the rest of 0x08: bits 4 to 7
  EXPECT_EQ(line.SkipPastEOL(), 0);
}

TEST(T4FaxLine, UpToSixEmptyLinesAreSkippedAndASeventhFails) {
  Bytes row(kRowBytes, 0);
  Bytes good = Encode(row);
  for (int empties : {6, 7}) {
    Bytes coded = {0x00, 0x80};  // first EOL
    // The coded line brings its own EOL: it ends the last empty line.
    for (int i = 0; i < empties - 1; ++i)
      coded.insert(coded.end(), {0x00, 0x80});
    coded.insert(coded.end(), good.begin(), good.end());
    coded.insert(coded.end(), {0x00, 0x80});
    Bytes ring(256);
    TT4FaxLine line;
    line.Init(ring.data(), 256);
    const uint8_t* source = coded.data();
    int32_t count = static_cast<int32_t>(coded.size()), appended = 0;
    line.AppendTo(&source, &count, &appended);
    ASSERT_EQ(line.SkipPastEOL(), 1);
    Bytes out(kRowBytes, 0xEE);
    int32_t written = -1;
    EXPECT_EQ(line.DecodeLine(out.data(), kRowBytes, written, true), empties == 6 ? 1 : 0) << empties;
    EXPECT_EQ(written, empties == 6 ? kRowBytes : 0);
  }
}

TEST(T4FaxLine, WidthZeroIsGoodAfterSevenEmptyLinesAndBadWhenARunArrives) {
  for (bool withRun : {false, true}) {
    Bytes coded = {0x00, 0x80};
    for (int i = 0; i < 7; ++i)
      coded.insert(coded.end(), {0x00, 0x80});
    if (withRun) coded = {0x00, 0x80, 0x0E, 0x00, 0x80};  // a white run of 2 (0111), then EOL
    Bytes ring(64);
    TT4FaxLine line;
    line.Init(ring.data(), 64);
    const uint8_t* source = coded.data();
    int32_t count = static_cast<int32_t>(coded.size()), appended = 0;
    line.AppendTo(&source, &count, &appended);
    ASSERT_EQ(line.SkipPastEOL(), 1);
    int32_t written = 0;
    EXPECT_EQ(line.DecodeLine(nullptr, 0, written, true), withRun ? 0 : 1);
  }
}

TEST(T4FaxLine, ExhaustionReachesTheCallerWithoutCatch) {
  Bytes coded = {0x00, 0x80, 0x0E};
  Bytes ring(16);
  TT4FaxLine line;
  line.Init(ring.data(), 16);
  const uint8_t* source = coded.data();
  int32_t count = 3, appended = 0;
  line.AppendTo(&source, &count, &appended);
  ASSERT_EQ(line.SkipPastEOL(), 1);
  Bytes out(kRowBytes);
  int32_t written = 0;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { line.DecodeLine(out.data(), kRowBytes, written, false); });
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), kFaxBufferExhausted);
}

TEST(T4FaxLine, MakeupWithoutTerminatingCodeFailsTheLineAndTheNextLineDecodes) {
  Bytes row(kRowBytes, 0);
  row[10] = 0x3C;
  Bytes good = Encode(row);
  // EOL, then white make-up 64 (11011) twice, then the next line.
  Bytes coded = {0x00, 0x80, 0x7B, 0x03};
  coded.insert(coded.end(), good.begin(), good.end());
  coded.insert(coded.end(), {0x00, 0x80});
  Bytes ring(512);
  TT4FaxLine line;
  line.Init(ring.data(), 512);
  const uint8_t* source = coded.data();
  int32_t count = static_cast<int32_t>(coded.size()), appended = 0;
  line.AppendTo(&source, &count, &appended);
  ASSERT_EQ(line.SkipPastEOL(), 1);
  Bytes out(kRowBytes);
  int32_t written = 0;
  EXPECT_EQ(line.DecodeLine(out.data(), kRowBytes, written, true), 0);
  EXPECT_EQ(line.DecodeLine(out.data(), kRowBytes, written, true), 1);
  EXPECT_EQ(out, row);
}

TEST(T4FaxLine, RingAroundTheEndDecodesLinesFedInPieces) {
  std::mt19937 random(7);
  Page page = RandomPage(random, 4, 40);
  Bytes coded = EncodePage(page);
  size_t longest = 0;
  for (const Bytes& row : page)
    longest = std::max(longest, Encode(row).size());
  // The ring holds a little over two lines, so it wraps many times over the page.
  Bytes ring(2 * longest + 7);
  TT4FaxLine line;
  line.Init(ring.data(), static_cast<int32_t>(ring.size()));
  size_t fed = 0;
  Page decoded;
  // Feed as much as fits; decode only once a whole line and the next EOL are in the ring (the test
  // knows where lines end because it made them).
  auto feed = [&] {
    const uint8_t* source = coded.data() + fed;
    int32_t count = static_cast<int32_t>(coded.size() - fed), appended = 0;
    line.AppendTo(&source, &count, &appended);
    fed = static_cast<size_t>(source - coded.data());
  };
  feed();
  ASSERT_EQ(line.SkipPastEOL(), 1);
  for (size_t r = 0; r < page.size(); ++r) {
    feed();
    Bytes out(kRowBytes);
    int32_t written = 0;
    ASSERT_EQ(line.DecodeLine(out.data(), kRowBytes, written, true), 1) << r;
    decoded.push_back(out);
  }
  EXPECT_EQ(decoded, page);
}

TEST_F(T4PeerTest, ProjectPagesDecodeWithG3ToPBMAndFax2TIFF) {
  std::mt19937 random(1728);
  bool haveTIFF = std::system("command -v fax2tiff >/dev/null && command -v tifftopnm >/dev/null") == 0;
  for (int kind = 0; kind <= 4; ++kind) {
    Page page = RandomPage(random, kind, 48);
    WriteFile(Path("page.g3"), EncodePage(page));
    ASSERT_EQ(
        std::system(
            ("g3topbm -reversebits " + Path("page.g3") + " > " + Path("page.pbm") + " 2>/dev/null").c_str()),
        0);
    Page decoded = ReadPBM(Path("page.pbm"));
    ASSERT_EQ(decoded.size(), page.size()) << "kind " << kind;
    EXPECT_TRUE(decoded == page) << "kind " << kind;
    // fax2tiff's decoder overflows its run buffer on lines of 1728 single-pixel runs and never returns,
    // so pages with alternating rows are checked with netpbm alone.
    if (!haveTIFF || kind >= 3) continue;
    ASSERT_EQ(std::system(("timeout 600 fax2tiff -1 -L -X 1728 -o " + Path("page.tif") + " " +
                           Path("page.g3") + " 2>/dev/null && tifftopnm " + Path("page.tif") + " > " +
                           Path("tiff.pbm") + " 2>/dev/null")
                              .c_str()),
              0);
    // fax2tiff counts the EOLs of the closing RTC as blank rows.
    Page viaTIFF = ReadPBM(Path("tiff.pbm"));
    ASSERT_GE(viaTIFF.size(), page.size()) << "kind " << kind;
    viaTIFF.resize(page.size());
    EXPECT_TRUE(viaTIFF == page) << "kind " << kind;
  }
}

TEST_F(T4PeerTest, PBMToG3PagesDecodeWithTheProject) {
  std::mt19937 random(216);
  for (int kind = 0; kind <= 4; ++kind) {
    Page page = RandomPage(random, kind, 48);
    WritePBM(Path("in.pbm"), page);
    ASSERT_EQ(
        std::system(
            ("pbmtog3 -reversebits " + Path("in.pbm") + " > " + Path("in.g3") + " 2>/dev/null").c_str()),
        0);
    Page decoded = DecodePage(ReadFile(Path("in.g3")), kRowBytes, page.size());
    ASSERT_EQ(decoded.size(), page.size()) << "kind " << kind;
    EXPECT_TRUE(decoded == page) << "kind " << kind;
  }
}

}  // namespace T4LineCodingTest

namespace T4LineCodingTest {

// A line cut off by the end of the data goes back to its start; while the mark is held appending stops
// short of the bytes already read, and once the rest is in the line decodes whole, also around the
// ring's end.
TEST(T4FaxLine, ALineCutOffReturnsToItsStartAndDecodesWholeWhenTheRestArrives) {
  std::mt19937 random(21);
  for (int round = 0; round < 20; ++round) {
    Page page = RandomPage(random, 4, 2);
    Bytes coded = EncodePage(page);
    const int32_t ringSize = 1100;
    Bytes ring(static_cast<size_t>(ringSize));
    TT4FaxLine line;
    line.Init(ring.data(), ringSize);
    // Move the ring's positions on so that the lines wrap around its end.
    Bytes filler(static_cast<size_t>(random() % ringSize), 0xFF);
    const uint8_t* source = filler.data();
    int32_t count = static_cast<int32_t>(filler.size()), appended = 0;
    line.AppendTo(&source, &count, &appended);
    for (size_t i = 0; i < filler.size(); ++i)
      line.GetBits(8);
    // Feed the coded page in pieces, decoding from the line's start each time until it succeeds.
    size_t at = 0;
    Page decoded;
    bool sawEOL = false;
    while (decoded.size() < page.size()) {
      const int32_t piece = static_cast<int32_t>(std::min<size_t>(coded.size() - at, 1 + random() % 24));
      source = coded.data() + at;
      count = piece;
      line.AppendTo(&source, &count, &appended);
      at += static_cast<size_t>(piece - count);
      ASSERT_LE(line.GetLength(), ringSize);
      for (;;) {
        line.MarkLineStart();
        if (!sawEOL) {
          if (!line.SkipPastEOL()) {
            line.ReturnToLineStart();
            break;
          }
          sawEOL = true;
          line.DropLineStart();
          continue;
        }
        Bytes row(kRowBytes);
        int32_t written = 0;
        TExceptionHandler handler;
        int result = 0;
        if (handler.Run([&] { result = line.DoMHDecodeLine(row.data(), kRowBytes, written); })) {
          ASSERT_FALSE(line.LineFillsRing());
          line.ReturnToLineStart();
          break;
        }
        line.DropLineStart();
        ASSERT_EQ(result, 1);
        ASSERT_EQ(written, kRowBytes);
        decoded.push_back(row);
        if (decoded.size() == page.size()) break;
      }
      ASSERT_TRUE(piece > 0 || decoded.size() == page.size()) << "stuck at " << at;
    }
    EXPECT_EQ(decoded, page) << round;
  }
}

}  // namespace T4LineCodingTest
