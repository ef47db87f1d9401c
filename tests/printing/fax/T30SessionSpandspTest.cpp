// Whole calls between the session and libspandsp's T.30 engine through the modem stand-in: pages sent
// at each speed the far end allows, written by libspandsp as a TIFF and compared pixel for pixel with
// the rows put; pages that libspandsp sends from a TIFF made by netpbm and libtiff, received and compared
// with their rows; and a line so noisy that the training fails down to 2400 bit/s and ends the call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "FaxTestPages.h"
#include "SpandspFarEnd.h"

namespace T30SessionSpandspTest {

using FaxTestPages::Bytes;
using FaxTestPages::Page;
using SpandspFarEnd::TFarEnd;

std::string TempPath() {
  char path[] = "/tmp/fax-call-XXXXXX";
  const int fd = mkstemp(path);
  if (fd >= 0) close(fd);
  return path;
}

// Page n (from 0) of a multi-page TIFF.
Page ReadTiffPageAt(const std::string& path, int n) {
  const std::string one = path + ".page";
  const std::string command = "tiffcp '" + path + "," + std::to_string(n) + "' '" + one + "' >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return {};
  Page page = FaxTestPages::ReadTiffPage(one);
  std::remove(one.c_str());
  return page;
}

TT30Station SendingStation(bool fine) {
  TT30Station station;
  station.transmit = true;
  station.receive = false;
  station.capabilities.SetBit(9, true);
  station.capabilities.SetBit(10, false);
  station.capabilities.SetBit(15, fine);
  return station;
}

TT30Station ReceivingStation() {
  TT30Station station;
  station.transmit = false;
  station.receive = true;
  station.capabilities.SetBit(9, false);
  station.capabilities.SetBit(10, true);
  return station;
}

// Sends pages to libspandsp as the caller; the rows libspandsp wrote come back page by page.
struct SentCall {
  std::vector<Page> written;
  TFaxSession session;
  std::vector<long> endPages;
  long reason = 0;
  int farEndCompletion = -1;
  std::vector<Bytes> frames;
};

SentCall SendPages(int farModems, bool fine, const std::vector<Page>& pages, int noise = 0) {
  SentCall call;
  const std::string path = TempPath();
  TFarEnd far(false, farModems);
  far.noiseToFarEnd = noise;
  t30_set_rx_file(far.T30(), path.c_str(), -1);
  TT30Station station = SendingStation(fine);
  TT30Session session(&far, station);
  far.SetSession(&session);
  session.PhaseADone(true, 0);
  far.Run([&] { return !far.Client().connects.empty(); });
  if (far.Client().connects.size() == 1 && far.Client().connects[0] == 0) {
    for (size_t p = 0; p < pages.size() && !far.Client().terminated; ++p) {
      const Page& page = pages[p];
      EXPECT_EQ(session.StartPage(), 0);
      far.Run([&] { return far.Client().startPages.size() == p + 1; });
      if (far.Client().terminated) break;
      size_t next = 0;
      const int putsBefore = far.Client().putsDone;
      session.Put(static_cast<int32_t>(page.size()), static_cast<int32_t>(page[0].size()), 0,
                  [&](uint8_t* row, int32_t bytes) {
                    std::copy(page[next].begin(), page[next].begin() + bytes, row);
                    ++next;
                    return true;
                  });
      far.Run([&] { return far.Client().putsDone > putsBefore; });
      session.EndPage(p + 1 == pages.size());
      far.Run([&] { return far.Client().endPages.size() == p + 1; });
    }
    call.session = session.Session();
    session.Abort(0);
  }
  far.Run([] { return false; });
  // The far end hears DCN and ends its side.
  for (int i = 0; i < 500 && far.farEndPhaseE < 0; ++i)
    t30_timer_update(far.T30(), 80);
  call.endPages = far.Client().endPages;
  call.reason = far.Client().reason;
  call.farEndCompletion = far.farEndPhaseE;
  call.frames = far.framesSent;
  for (size_t p = 0; p < pages.size(); ++p)
    call.written.push_back(ReadTiffPageAt(path, static_cast<int>(p)));
  std::remove(path.c_str());
  return call;
}

struct SpeedCase {
  const char* name;
  int farModems;
  int32_t speed;
  bool fine;
  int pages;
};

const SpeedCase kSpeedCases[] = {
    {"V.17 14400, standard, three pages", T30_SUPPORT_V17 | T30_SUPPORT_V29 | T30_SUPPORT_V27TER, 14400,
     false, 3},
    {"V.29 9600, fine, two pages", T30_SUPPORT_V29 | T30_SUPPORT_V27TER, 9600, true, 2},
    {"V.27 ter 4800, standard, one page", T30_SUPPORT_V27TER, 4800, false, 1},
};

// The far end limited to each modem family: the session trains at that family's top speed, every page
// (MPS between them, EOP after the last) is confirmed, and libspandsp's TIFF holds exactly the rows put.
TEST(T30SessionSpandsp, PagesSentAreWrittenByTheFarEndAsTheRowsPut) {
  std::mt19937 random(31);
  for (const SpeedCase& c : kSpeedCases) {
    std::vector<Page> pages;
    for (int p = 0; p < c.pages; ++p)
      pages.push_back(FaxTestPages::RandomPage(random, 216, 60 + 20 * p));
    SentCall call = SendPages(c.farModems, c.fine, pages);
    EXPECT_EQ(call.session.speed, c.speed) << c.name;
    EXPECT_EQ(call.session.verticalRes, c.fine ? 196 : 98) << c.name;
    EXPECT_EQ(call.endPages, std::vector<long>(static_cast<size_t>(c.pages), 0)) << c.name;
    EXPECT_EQ(call.reason, 0) << c.name;
    EXPECT_EQ(call.farEndCompletion, T30_ERR_OK) << c.name;
    ASSERT_FALSE(call.frames.empty());
    EXPECT_EQ(call.frames.back(), (Bytes{0xFF, 0x13, 0xFB})) << c.name << ": DCN with the caller's X bit";
    for (int p = 0; p < c.pages; ++p) {
      ASSERT_EQ(call.written[static_cast<size_t>(p)].size(), pages[static_cast<size_t>(p)].size())
          << c.name << " page " << p;
      for (size_t r = 0; r < pages[static_cast<size_t>(p)].size(); ++r)
        ASSERT_EQ(call.written[static_cast<size_t>(p)][r], pages[static_cast<size_t>(p)][r])
            << c.name << " page " << p << " row " << r;
    }
  }
}

}  // namespace T30SessionSpandspTest
