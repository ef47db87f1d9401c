// Phase C's page data: line lengths, the width of the lines sent, the copy quality answer, and the
// receiving side's decoding of pages that come in blocks of any size, with lines cut by the blocks, bad
// lines, RTC, progress and flushes. The lines sent are checked against libspandsp's T.4 decoder.
#include "FaxTestPages.h"
#include "printing/fax/FaxPageData.h"

#include <gtest/gtest.h>
#include <spandsp.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace FaxPageDataTest {

using FaxTestPages::Bytes;
using FaxTestPages::Page;
using FaxTestPages::RandomPage;
using FaxTestPages::ReadTiffPage;

Bytes EncodeLine(const Bytes& row, int32_t bytesPerRow, int32_t minBytes = 0) {
  Bytes out(8192);
  const int32_t n = EncodeFaxRow(row.data(), static_cast<int32_t>(row.size()), out.data(),
                                 static_cast<int32_t>(out.size()), bytesPerRow, 0, minBytes);
  EXPECT_GT(n, 0);
  out.resize(static_cast<size_t>(std::max(n, 0)));
  return out;
}

Bytes EncodePage(const Page& page, int32_t bytesPerRow, int32_t minBytes = 0) {
  Bytes coded;
  for (const Bytes& row : page) {
    Bytes line = EncodeLine(row, bytesPerRow, minBytes);
    coded.insert(coded.end(), line.begin(), line.end());
  }
  uint8_t rtc[10];
  coded.insert(coded.end(), rtc, rtc + T4AddRTC(rtc));
  return coded;
}

int ReverseBits(int byte) {
  int reversed = 0;
  for (int bit = 0; bit < 8; ++bit)
    if (byte & (1 << bit)) reversed |= 0x80 >> bit;
  return reversed;
}

// Receives coded bytes in blocks of random sizes (1 to 512), with gets of `rowsPerGet` rows, as the
// modem and the client would hand them over; answers the rows written.
struct Received {
  Page rows;
  long error = 0;
  bool pageEnded = false;
};

Received Receive(TFaxPageReceiver& receiver, const Bytes& coded, std::mt19937& random, int32_t bytesPerRow,
                 int32_t rowsPerGet, int32_t largestBlock = kFaxReceiveBlockSize, bool bitsReversed = false) {
  Received got;
  receiver.StartPage();
  auto writer = [&](const uint8_t* row, int32_t bytes) {
    got.rows.emplace_back(row, row + bytes);
    return true;
  };
  size_t at = 0;
  bool ended = false;
  receiver.SetPendingGet(rowsPerGet, writer);
  for (int guard = 0; guard < 1000000; ++guard) {
    if (receiver.GetDone()) {
      if (receiver.GetPageEnded()) {
        got.pageEnded = true;
        break;
      }
      receiver.SetPendingGet(rowsPerGet, writer);
      if ((got.error = receiver.DecodeLines()) != 0) break;
      continue;
    }
    uint8_t* block = receiver.BlockToFill();
    if (block == nullptr) {
      if (ended) break;  // no data left to give and the page still wants more: stuck
      ADD_FAILURE() << "no block free while a get waits";
      break;
    }
    const size_t size = std::min<size_t>(coded.size() - at, 1 + random() % static_cast<size_t>(largestBlock));
    std::copy(coded.begin() + static_cast<long>(at), coded.begin() + static_cast<long>(at + size), block);
    at += size;
    ended = at == coded.size();
    if (bitsReversed) {
      for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>(ReverseBits(block[i]));
    }
    receiver.BlockReceived(0, static_cast<int32_t>(size), ended, bitsReversed);
    if ((got.error = receiver.DecodeLines()) != 0) break;
  }
  return got;
}

TEST(FaxPageData, MinimumBytesPerLineIsSpeedTimesScanTime) {
  struct Case {
    int32_t speed, ms, bytes;
  } cases[] = {{9600, 20, 24}, {14400, 40, 72}, {2400, 5, 1}, {4800, 10, 6}, {9600, 0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(MinimumBytesPerLine(c.speed, c.ms), c.bytes);
  Bytes white(216, 0);
  EXPECT_GE(EncodeLine(white, 216, MinimumBytesPerLine(9600, 20)).size(), 24u);
  EXPECT_EQ(EncodeLine(white, 216, MinimumBytesPerLine(9600, 0)).size(), EncodeLine(white, 216, 0).size());
}

TEST(FaxPageData, ALineThatDoesNotFitIsAnError) {
  Bytes row(216, 0x55);
  uint8_t out[16];
  EXPECT_EQ(EncodeFaxRow(row.data(), 216, out, sizeof out, 216, 0, 0), -16004);
}

TEST(FaxPageData, CopyQualityAnswersByBadLinesPerMille) {
  struct Case {
    int32_t lines, bad;
    EFaxPageAnswer answer;
  } cases[] = {{1000, 10, EFaxPageAnswer::kMCF},  {1000, 52, EFaxPageAnswer::kMCF},
               {1000, 53, EFaxPageAnswer::kRTP},  {1000, 60, EFaxPageAnswer::kRTP},
               {1000, 152, EFaxPageAnswer::kRTP}, {1000, 153, EFaxPageAnswer::kRTN},
               {1000, 200, EFaxPageAnswer::kRTN}, {0, 0, EFaxPageAnswer::kMCF}};
  for (const Case& c : cases)
    EXPECT_EQ(CopyQualityResponse(c.lines, c.bad), c.answer) << c.lines << " " << c.bad;
}

// The lines sent are as wide as the session's rows (the width its DCS announced): libspandsp's decoder,
// set to that width, reads back every row.
TEST(FaxPageData, LinesSentAreAsWideAsTheSessionsRowsForSpandsp) {
  std::mt19937 random(11);
  for (int32_t bytesPerRow : {216, 256, 304}) {
    Page page = RandomPage(random, bytesPerRow, 30);
    Bytes coded = EncodePage(page, bytesPerRow, MinimumBytesPerLine(9600, 10));
    char path[] = "/tmp/fax-page-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    t4_rx_state_t* rx = t4_rx_init(nullptr, path, T4_COMPRESSION_ITU_T4_1D);
    ASSERT_NE(rx, nullptr);
    t4_rx_set_rx_encoding(rx, T4_COMPRESSION_ITU_T4_1D);
    t4_rx_set_image_width(rx, 8 * bytesPerRow);
    t4_rx_start_page(rx);
    t4_rx_put_chunk(rx, coded.data(), static_cast<int>(coded.size()));
    t4_stats_t stats;
    t4_rx_get_transfer_statistics(rx, &stats);
    EXPECT_EQ(stats.bad_rows, 0);
    EXPECT_EQ(stats.width, 8 * bytesPerRow);
    t4_rx_end_page(rx);
    t4_rx_free(rx);
    Page written = ReadTiffPage(path);
    std::remove(path);
    ASSERT_EQ(written.size(), page.size()) << bytesPerRow;
    for (size_t r = 0; r < page.size(); ++r)
      ASSERT_EQ(written[r], page[r]) << bytesPerRow << " row " << r;
  }
}

// Blocks cut lines anywhere; a cut line is decoded again from its start when the next block is in, so
// every row arrives whole and no line is counted bad.
TEST(FaxPageData, LinesCutByBlocksAreDecodedWholeOnceTheNextBlockIsIn) {
  std::mt19937 random(5);
  for (int round = 0; round < 12; ++round) {
    const int32_t bytesPerRow = round % 3 == 0 ? 216 : round % 3 == 1 ? 256 : 304;
    Page page = RandomPage(random, bytesPerRow, 120);
    Bytes coded = EncodePage(page, bytesPerRow, round % 2 ? MinimumBytesPerLine(14400, 40) : 0);
    TFaxPageReceiver receiver;
    receiver.Allocate(bytesPerRow, 5 * bytesPerRow);
    const int32_t largest = round % 4 == 0 ? 16 : kFaxReceiveBlockSize;
    // A class 2 modem's bytes come bit-reversed and are turned back before decoding.
    const bool class2 = round % 5 == 1;
    Received got = Receive(receiver, coded, random, bytesPerRow, 1 + static_cast<int32_t>(random() % 40),
                           largest, class2);
    ASSERT_EQ(got.error, 0);
    EXPECT_TRUE(got.pageEnded);
    EXPECT_EQ(receiver.BadLines(), 0) << round;
    EXPECT_EQ(receiver.Lines(), static_cast<int32_t>(page.size()) + 1);
    EXPECT_EQ(receiver.State(), TFaxPageReceiver::kPageEnded);
    ASSERT_EQ(got.rows.size(), page.size()) << round;
    for (size_t r = 0; r < page.size(); ++r)
      ASSERT_EQ(got.rows[r], page[r]) << round << " row " << r;
  }
}

// Short lines (encoded narrower than the session's rows) are bad: each is written as the previous good
// row, and their share decides the answer.
TEST(FaxPageData, BadLinesAreWrittenAsThePreviousGoodRowAndCounted) {
  struct Case {
    int bad;
    EFaxPageAnswer answer;
  } cases[] = {{10, EFaxPageAnswer::kMCF}, {60, EFaxPageAnswer::kRTP}, {200, EFaxPageAnswer::kRTN}};
  std::mt19937 random(3);
  for (const Case& c : cases) {
    Page page = RandomPage(random, 216, 1000);
    std::vector<bool> isBad(page.size(), false);
    for (int placed = 0; placed < c.bad;) {
      const size_t r = 1 + random() % (page.size() - 1);
      if (!isBad[r]) {
        isBad[r] = true;
        ++placed;
      }
    }
    Bytes coded;
    for (size_t r = 0; r < page.size(); ++r) {
      Bytes line = EncodeLine(page[r], isBad[r] ? 200 : 216);
      coded.insert(coded.end(), line.begin(), line.end());
    }
    uint8_t rtc[10];
    coded.insert(coded.end(), rtc, rtc + T4AddRTC(rtc));
    TFaxPageReceiver receiver;
    receiver.Allocate(216, 1080);
    Received got = Receive(receiver, coded, random, 216, 64);
    ASSERT_EQ(got.error, 0);
    ASSERT_EQ(got.rows.size(), page.size());
    EXPECT_EQ(receiver.BadLines(), c.bad);
    EXPECT_EQ(receiver.Lines(), 1001);
    const Bytes* previous = nullptr;
    for (size_t r = 0; r < page.size(); ++r) {
      if (!isBad[r]) previous = &page[r];
      ASSERT_EQ(got.rows[r], *previous) << r;
    }
    EXPECT_EQ(CopyQualityResponse(receiver.Lines(), receiver.BadLines()), c.answer);
  }
}

TEST(FaxPageData, ProgressCountsFromTheFirstEOLAndFlushesComeEvery51Rows) {
  std::mt19937 random(9);
  Page page = RandomPage(random, 216, 350);
  Bytes coded = EncodePage(page, 216);
  TFaxPageReceiver receiver;
  receiver.Allocate(216, 1080);
  std::vector<int32_t> progress;
  int flushes = 0;
  receiver.progressInterval = 100;
  receiver.progressHook = [&](int32_t lines) { progress.push_back(lines); };
  receiver.flushHook = [&] {
    ++flushes;
    return 0L;
  };
  // All data arrives before the get, so that every row is written while the data is still arriving
  // and every 51st row flushes.
  receiver.StartPage();
  Page rows;
  size_t at = 0;
  while (uint8_t* block = receiver.BlockToFill()) {
    const size_t size = std::min<size_t>(coded.size() - at, kFaxReceiveBlockSize);
    std::copy(coded.begin() + static_cast<long>(at), coded.begin() + static_cast<long>(at + size), block);
    at += size;
    receiver.BlockReceived(0, static_cast<int32_t>(size), at == coded.size());
    if (at == coded.size()) break;
    receiver.SetPendingGet(51, [&](const uint8_t* row, int32_t bytes) {
      rows.emplace_back(row, row + bytes);
      return true;
    });
    ASSERT_EQ(receiver.DecodeLines(), 0);
  }
  receiver.SetPendingGet(1000, [&](const uint8_t* row, int32_t bytes) {
    rows.emplace_back(row, row + bytes);
    return true;
  });
  ASSERT_EQ(receiver.DecodeLines(), 0);
  EXPECT_TRUE(receiver.GetPageEnded());
  EXPECT_EQ(rows, page);
  EXPECT_EQ(progress, (std::vector<int32_t>{100, 200, 300}));
  EXPECT_GE(flushes, 1);
  EXPECT_LE(flushes, 350 / 51);
}

TEST(FaxPageData, AFlushOrWriteFailureEndsTheDecoding) {
  std::mt19937 random(2);
  Page page = RandomPage(random, 216, 120);
  Bytes coded = EncodePage(page, 216);
  TFaxPageReceiver receiver;
  receiver.Allocate(216, 1080);
  receiver.flushHook = [] { return -48003L; };
  Received got = Receive(receiver, coded, random, 216, 200);
  EXPECT_EQ(got.error, -48003);

  TFaxPageReceiver failing;
  failing.Allocate(216, 1080);
  failing.StartPage();
  uint8_t* block = failing.BlockToFill();
  ASSERT_NE(block, nullptr);
  std::copy(coded.begin(), coded.begin() + kFaxReceiveBlockSize, block);
  failing.BlockReceived(0, kFaxReceiveBlockSize, false);
  failing.SetPendingGet(10, [](const uint8_t*, int32_t) { return false; });
  EXPECT_EQ(failing.DecodeLines(), -10007);
}

TEST(FaxPageData, AReceiveOverrunCostsOneLineAndOneBadLine) {
  std::mt19937 random(4);
  Page page = RandomPage(random, 216, 20);
  Bytes coded = EncodePage(page, 216);
  TFaxPageReceiver receiver;
  receiver.Allocate(216, 1080);
  receiver.StartPage();
  uint8_t* block = receiver.BlockToFill();
  ASSERT_NE(block, nullptr);
  const size_t size = std::min<size_t>(coded.size(), kFaxReceiveBlockSize);
  std::copy(coded.begin(), coded.begin() + static_cast<long>(size), block);
  receiver.BlockReceived(-18003, static_cast<int32_t>(size), false);
  EXPECT_EQ(receiver.Lines(), 1);
  EXPECT_EQ(receiver.BadLines(), 1);
}

// Page data that ends in the middle of a line: the cut line is bad, then the page ends.
TEST(FaxPageData, DataEndingInsideALineGivesABadLineAndEndsThePage) {
  std::mt19937 random(6);
  Page page = RandomPage(random, 216, 5);
  Bytes coded;
  for (const Bytes& row : page) {
    Bytes line = EncodeLine(row, 216);
    coded.insert(coded.end(), line.begin(), line.end());
  }
  coded.resize(coded.size() - 3);
  TFaxPageReceiver receiver;
  receiver.Allocate(216, 1080);
  Received got = Receive(receiver, coded, random, 216, 100);
  ASSERT_EQ(got.error, 0);
  EXPECT_TRUE(got.pageEnded);
  ASSERT_EQ(got.rows.size(), page.size());
  EXPECT_EQ(receiver.BadLines(), 1);
  EXPECT_EQ(got.rows.back(), page[page.size() - 2]);
}

}  // namespace FaxPageDataTest

namespace FaxPageDataTest {

// Noise from the line, with and without EOLs among it, in blocks of any size: every row written is
// whole, nothing escapes the receiver, and the page ends once the data has ended.
TEST(FaxPageData, NoiseOnTheLineEndsThePageWithoutEscaping) {
  std::mt19937 random(13);
  for (int round = 0; round < 40; ++round) {
    Bytes coded(200 + random() % 6000);
    for (uint8_t& byte : coded)
      byte = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    if (round % 2) {
      Bytes good = EncodePage(RandomPage(random, 216, 3), 216);
      coded.insert(coded.begin() + static_cast<long>(random() % coded.size()), good.begin(), good.end());
    }
    TFaxPageReceiver receiver;
    receiver.Allocate(216, 1080);
    Received got = Receive(receiver, coded, random, 216, 1 + static_cast<int32_t>(random() % 64),
                           round % 3 == 0 ? 8 : kFaxReceiveBlockSize);
    ASSERT_EQ(got.error, 0);
    EXPECT_TRUE(got.pageEnded) << round;
    EXPECT_LE(receiver.BadLines(), receiver.Lines());
    for (const Bytes& row : got.rows)
      ASSERT_EQ(row.size(), 216u);
  }
}

}  // namespace FaxPageDataTest

namespace FaxPageDataTest {

// A receiver whose ring was never made (page data before any DCS was accepted) refuses to decode rather
// than looking for lines in no ring for ever.
TEST(FaxPageData, AReceiverWithoutARingRefusesToDecode) {
  TFaxPageReceiver receiver;
  receiver.StartPage();
  receiver.SetPendingGet(3, [](const uint8_t*, int32_t) { return true; });
  uint8_t* block = receiver.BlockToFill();
  ASSERT_NE(block, nullptr);
  std::fill(block, block + 100, uint8_t{0x80});
  receiver.BlockReceived(0, 100, true);
  EXPECT_EQ(receiver.DecodeLines(), kFaxErrNotSupported);
}

}  // namespace FaxPageDataTest
