// The sending side of phase C: the client's bands encoded into two alternating buffers, each block
// handed to the modem while the other fills, the pacing wait and the page-data watchdog, RTC after the
// last block. Pages sent are decoded by libspandsp's T.4 decoder and compared pixel for pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "FaxTestPages.h"
#include "printing/fax/FaxPageData.h"

namespace FaxPageSenderTest {

using FaxTestPages::Bytes;
using FaxTestPages::Page;

// The modem and the tool's timer as the sender sees them: blocks are kept until the test answers them.
struct RecordingLink : PFaxPageSenderLink {
  struct Block {
    Bytes bytes;
    bool final;
  };
  std::vector<Block> blocks;
  bool inFlight = false;
  int timerKind = 0;
  int32_t timerMs = 0;
  std::vector<int> timersPosted;
  int putsDone = 0;
  bool pageDataSent = false;
  long abortError = 0;

  void SendPageBlock(const uint8_t* bytes, int32_t count, bool final) override {
    EXPECT_FALSE(inFlight) << "two blocks with the modem at once";
    inFlight = true;
    blocks.push_back({Bytes(bytes, bytes + count), final});
  }
  void PostTimer(int kind, int32_t ms) override {
    timerKind = kind;
    timerMs = ms;
    timersPosted.push_back(kind);
  }
  void KillTimer() override { timerKind = 0; }
  void PutDone() override { ++putsDone; }
  void PageDataSent() override { pageDataSent = true; }
  void Abort(long error) override { abortError = error; }

  Bytes Coded() const {
    Bytes all;
    for (const Block& block : blocks)
      all.insert(all.end(), block.bytes.begin(), block.bytes.end());
    return all;
  }
};

// The client's row as the session's row: white before the left offset, clipped at the session's width.
Bytes Placed(const Bytes& row, int32_t sessionBytes, int32_t leftOffset) {
  Bytes placed(static_cast<size_t>(sessionBytes), 0);
  for (int32_t x = 0; x < 8 * static_cast<int32_t>(row.size()); ++x) {
    const int32_t to = x + leftOffset;
    if (to >= 8 * sessionBytes) break;
    if (row[static_cast<size_t>(x / 8)] & (0x80 >> (x % 8)))
      placed[static_cast<size_t>(to / 8)] |= static_cast<uint8_t>(0x80 >> (to % 8));
  }
  return placed;
}

// Sends a page in bands, answering blocks and pacing waits in a seeded random order; answers the link.
void SendPage(TFaxPageSender& sender, RecordingLink& link, const Page& page, int32_t bandRows, bool last,
              std::mt19937& random) {
  size_t next = 0;
  auto reader = [&](uint8_t* row, int32_t bytes) {
    if (next >= page.size()) return false;
    std::copy(page[next].begin(), page[next].begin() + bytes, row);
    ++next;
    return true;
  };
  auto answerSome = [&] {
    for (int i = 0; i < 3; ++i) {
      if (link.timerKind == kFaxTimerPacing && (!link.inFlight || random() % 2)) {
        link.timerKind = 0;
        sender.PacingExpired();
      } else if (link.inFlight && random() % 3 != 0) {
        link.inFlight = false;
        sender.BlockSent(0);
      }
    }
  };
  size_t banded = 0;
  while (banded < page.size()) {
    const int32_t rows = std::min<int32_t>(bandRows, static_cast<int32_t>(page.size() - banded));
    sender.SetBand(rows, static_cast<int32_t>(page[0].size()), 0);
    const int before = link.putsDone;
    sender.Put(reader);
    banded += static_cast<size_t>(rows);
    for (int guard = 0; link.putsDone == before && guard < 10000; ++guard)
      answerSome();
    ASSERT_EQ(link.putsDone, before + 1);
  }
  sender.EndPage(last);
  for (int guard = 0; !link.pageDataSent && link.abortError == 0 && guard < 10000; ++guard) {
    if (link.timerKind == kFaxTimerPacing) {
      link.timerKind = 0;
      sender.PacingExpired();
    }
    if (link.inFlight) {
      link.inFlight = false;
      sender.BlockSent(0);
    }
  }
}

// Pages of each width, put in bands of any size, with and without pacing and line fill, decode in
// libspandsp to exactly the rows put; only the last block is final, and it is RTC.
TEST(FaxPageSender, PagesSentDecodeInSpandspToTheRowsPut) {
  std::mt19937 random(21);
  for (int round = 0; round < 6; ++round) {
    const int32_t bytesPerRow = round % 3 == 0 ? 216 : round % 3 == 1 ? 256 : 304;
    Page page = FaxTestPages::RandomPage(random, bytesPerRow, 90 + static_cast<int>(random() % 60));
    TFaxPageSender sender;
    RecordingLink link;
    sender.SetLink(&link);
    ASSERT_EQ(sender.Allocate(bytesPerRow, 5 * bytesPerRow), 0);
    sender.SetMinScanLineTime(round % 2 ? 20 : 0);
    sender.StartPhaseC(round % 2 ? MinimumBytesPerLine(9600, 20) : 0);
    SendPage(sender, link, page, 1 + static_cast<int32_t>(random() % 50), round == 5, random);
    ASSERT_EQ(link.abortError, 0);
    ASSERT_TRUE(link.pageDataSent);
    EXPECT_EQ(sender.PagesSent(), 1);
    EXPECT_EQ(sender.LastPage(), round == 5);
    ASSERT_GE(link.blocks.size(), 2u);
    for (size_t b = 0; b + 1 < link.blocks.size(); ++b)
      EXPECT_FALSE(link.blocks[b].final) << b;
    uint8_t rtc[10];
    T4AddRTC(rtc);
    EXPECT_TRUE(link.blocks.back().final);
    EXPECT_EQ(link.blocks.back().bytes, Bytes(rtc, rtc + 10));
    int bad = -1;
    Page decoded = FaxTestPages::DecodeWithSpandsp(link.Coded(), 8 * bytesPerRow, &bad);
    EXPECT_EQ(bad, 0);
    ASSERT_EQ(decoded.size(), page.size()) << round;
    for (size_t r = 0; r < page.size(); ++r)
      ASSERT_EQ(decoded[r], page[r]) << round << " row " << r;
  }
}

// Rows narrower than the session's, placed after a left offset, come out white around them.
TEST(FaxPageSender, NarrowRowsArePlacedAtTheLeftOffset) {
  std::mt19937 random(4);
  Page page = FaxTestPages::RandomPage(random, 100, 40);
  TFaxPageSender sender;
  RecordingLink link;
  sender.SetLink(&link);
  ASSERT_EQ(sender.Allocate(256, 1280), 0);
  sender.StartPhaseC(0);
  size_t next = 0;
  sender.SetBand(40, 100, 37);
  sender.Put([&](uint8_t* row, int32_t bytes) {
    std::copy(page[next].begin(), page[next].begin() + bytes, row);
    ++next;
    return true;
  });
  EXPECT_EQ(link.putsDone, 1);
  sender.EndPage(true);
  while (link.inFlight && !link.pageDataSent) {
    link.inFlight = false;
    sender.BlockSent(0);
  }
  ASSERT_TRUE(link.pageDataSent);
  Page decoded = FaxTestPages::DecodeWithSpandsp(link.Coded(), 2048, nullptr);
  ASSERT_EQ(decoded.size(), page.size());
  for (size_t r = 0; r < page.size(); ++r)
    ASSERT_EQ(decoded[r], Placed(page[r], 256, 37)) << r;
}

// A page that fits one buffer: the put completes at the first fill, and RTC waits until that block has
// gone out.
TEST(FaxPageSender, RTCWaitsUntilTheLastBlockHasGoneOut) {
  TFaxPageSender sender;
  RecordingLink link;
  sender.SetLink(&link);
  ASSERT_EQ(sender.Allocate(216, 1080), 0);
  sender.StartPhaseC(0);
  EXPECT_TRUE(link.blocks.empty());
  sender.SetBand(3, 216, 0);
  sender.Put([](uint8_t* row, int32_t bytes) {
    std::fill(row, row + bytes, 0);
    return true;
  });
  EXPECT_EQ(link.putsDone, 1);
  ASSERT_EQ(link.blocks.size(), 1u);
  EXPECT_EQ(link.timerKind, kFaxTimerPageWatchdog);
  EXPECT_EQ(link.timerMs, kFaxPageWatchdogMs);
  sender.EndPage(false);
  EXPECT_EQ(link.blocks.size(), 1u);
  EXPECT_FALSE(sender.RTCSent());
  link.inFlight = false;
  sender.BlockSent(0);
  ASSERT_EQ(link.blocks.size(), 2u);
  EXPECT_TRUE(sender.RTCSent());
  EXPECT_TRUE(link.blocks[1].final);
  EXPECT_FALSE(link.pageDataSent);
  link.inFlight = false;
  sender.BlockSent(0);
  EXPECT_TRUE(link.pageDataSent);
  EXPECT_EQ(link.timerKind, 0);
}

// Each line takes at least speed x scan time / 8000 bytes: 24 at 9600 bit/s and 20 ms; none are
// filled at 0 ms.
TEST(FaxPageSender, LinesTakeTheMinimumBytesOfTheScanTime) {
  struct Case {
    int32_t minBytes;
    bool filled;
  } cases[] = {{MinimumBytesPerLine(9600, 20), true}, {MinimumBytesPerLine(9600, 0), false}};
  EXPECT_EQ(cases[0].minBytes, 24);
  for (const Case& c : cases) {
    TFaxPageSender sender;
    RecordingLink link;
    sender.SetLink(&link);
    ASSERT_EQ(sender.Allocate(216, 1080), 0);
    sender.StartPhaseC(c.minBytes);
    sender.SetBand(10, 216, 0);
    sender.Put([](uint8_t* row, int32_t bytes) {
      std::fill(row, row + bytes, 0);
      return true;
    });
    sender.EndPage(true);
    while (link.inFlight && !link.pageDataSent) {
      link.inFlight = false;
      sender.BlockSent(0);
    }
    const size_t lineBytes = link.Coded().size() - 10;
    if (c.filled)
      EXPECT_GE(lineBytes, 10u * 24);
    else
      EXPECT_LT(lineBytes, 10u * 10);
    EXPECT_EQ(FaxTestPages::DecodeWithSpandsp(link.Coded(), 1728, nullptr).size(), 10u);
  }
}

// With a minimum scan line time a block that completes early waits for the pacing timer; one that is
// still out when the pacing ends starts the 15-second watchdog, which its completion stops.
TEST(FaxPageSender, PacingHoldsTheNextBlockAndALateBlockStartsTheWatchdog) {
  TFaxPageSender sender;
  RecordingLink link;
  sender.SetLink(&link);
  ASSERT_EQ(sender.Allocate(216, 1080), 0);
  sender.SetMinScanLineTime(40);
  sender.StartPhaseC(0);
  sender.SetBand(400, 216, 0);
  std::mt19937 random(8);
  Page page = FaxTestPages::RandomPage(random, 216, 400);
  size_t next = 0;
  sender.Put([&](uint8_t* row, int32_t bytes) {
    std::copy(page[next].begin(), page[next].begin() + bytes, row);
    ++next;
    return true;
  });
  ASSERT_EQ(link.blocks.size(), 1u);
  EXPECT_EQ(link.timerKind, kFaxTimerPacing);
  EXPECT_EQ(link.timerMs, 40);
  // Early completion: nothing goes out until the pacing ends.
  link.inFlight = false;
  sender.BlockSent(0);
  EXPECT_TRUE(sender.LineDue());
  EXPECT_EQ(link.blocks.size(), 1u);
  link.timerKind = 0;
  sender.PacingExpired();
  ASSERT_EQ(link.blocks.size(), 2u);
  EXPECT_EQ(link.timerKind, kFaxTimerPacing);
  // Late completion: the pacing ends first and the watchdog starts.
  link.timerKind = 0;
  sender.PacingExpired();
  EXPECT_EQ(link.timerKind, kFaxTimerPageWatchdog);
  EXPECT_TRUE(sender.WatchdogRunning());
  link.inFlight = false;
  sender.BlockSent(0);
  EXPECT_FALSE(sender.WatchdogRunning());
  ASSERT_EQ(link.blocks.size(), 3u);
  EXPECT_EQ(link.timerKind, kFaxTimerPacing);
  // A new scan line time ends a running pacing wait at once.
  link.inFlight = false;
  sender.BlockSent(0);
  EXPECT_TRUE(sender.LineDue());
  sender.SetMinScanLineTime(0);
  EXPECT_EQ(link.blocks.size(), 4u);
  EXPECT_EQ(link.timerKind, kFaxTimerPageWatchdog);
}

// A short read of the client's rows aborts with -10007; a failed block aborts with the modem's error.
TEST(FaxPageSender, AShortReadOrAFailedBlockAborts) {
  TFaxPageSender sender;
  RecordingLink link;
  sender.SetLink(&link);
  ASSERT_EQ(sender.Allocate(216, 1080), 0);
  sender.StartPhaseC(0);
  sender.SetBand(5, 216, 0);
  int given = 0;
  sender.Put([&](uint8_t* row, int32_t bytes) {
    std::fill(row, row + bytes, 0);
    return ++given <= 2;
  });
  EXPECT_EQ(link.abortError, kFaxErrOutOfMemory);
  EXPECT_EQ(link.putsDone, 0);

  TFaxPageSender other;
  RecordingLink otherLink;
  other.SetLink(&otherLink);
  ASSERT_EQ(other.Allocate(216, 1080), 0);
  other.StartPhaseC(0);
  other.SetBand(1, 216, 0);
  other.Put([](uint8_t* row, int32_t bytes) {
    std::fill(row, row + bytes, 0xF0);
    return true;
  });
  other.BlockSent(kFaxModemNoCarrier);
  EXPECT_EQ(otherLink.abortError, kFaxModemNoCarrier);
}

}  // namespace FaxPageSenderTest
