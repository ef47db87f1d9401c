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
  far.FinishFarEnd();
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

// A document of pages made by netpbm and libtiff for libspandsp to send; the rows of each page as libtiff
// reads them.
std::string MakeDocument(const std::vector<Page>& pages, bool fine, std::vector<Page>* tiffPages) {
  const std::string path = TempPath();
  std::string command = "tiffcp";
  std::vector<std::string> parts;
  for (const Page& page : pages) {
    const std::string part = TempPath();
    Page rows;
    EXPECT_TRUE(SpandspFarEnd::MakeTiff(page, 1728, fine, part, &rows));
    tiffPages->push_back(rows);
    parts.push_back(part);
    command += " '" + part + "'";
  }
  command += " '" + path + "' >/dev/null 2>&1";
  EXPECT_EQ(system(command.c_str()), 0);
  for (const std::string& part : parts)
    std::remove(part.c_str());
  return path;
}

// Receives what libspandsp sends as the caller; the rows of each page as the client got them.
struct ReceivedCall {
  std::vector<Page> pages;
  TFaxSession session;
  std::vector<long> connects;
  long reason = 0;
  bool lastPage = false;
  int farEndCompletion = -1;
  std::vector<int32_t> badLines;
  std::vector<Bytes> frames;
};

ReceivedCall ReceivePages(int farModems, const std::string& document, int noise = 0) {
  ReceivedCall call;
  TFarEnd far(true, farModems);
  far.noiseFromFarEnd = noise;
  t30_set_tx_file(far.T30(), document.c_str(), -1, -1);
  TT30Station station = ReceivingStation();
  TT30Session session(&far, station);
  far.SetSession(&session);
  session.PhaseADone(false, 0);
  far.Run([&] { return !far.Client().connects.empty(); });
  call.connects = far.Client().connects;
  if (call.connects.size() == 1 && call.connects[0] == 0) {
    call.session = session.Session();
    for (int p = 0; p < 10 && !far.Client().terminated; ++p) {
      Page page;
      auto writer = [&](const uint8_t* row, int32_t bytes) {
        page.emplace_back(row, row + bytes);
        return true;
      };
      bool ended = false;
      while (!ended && !far.Client().terminated) {
        const int before = far.Client().getsDone;
        EXPECT_EQ(session.Get(64, writer), 0);
        far.Run([&] { return far.Client().getsDone > before; });
        ended = far.Client().getsDone > before && far.Client().lastGetPageEnded;
      }
      if (!ended) break;
      call.pages.push_back(page);
      call.badLines.push_back(session.Receiver().BadLines());
      const size_t confirmed = far.Client().endPages.size();
      EXPECT_EQ(session.ConfirmPage(true), 0);
      far.Run([&] { return far.Client().endPages.size() > confirmed; });
      if (session.LastPageReceived()) break;
    }
    call.lastPage = session.LastPageReceived();
  }
  far.Run([] { return false; });
  far.FinishFarEnd();
  call.reason = far.Client().reason;
  call.farEndCompletion = far.farEndPhaseE;
  call.frames = far.framesSent;
  return call;
}

// Pages that libspandsp sends, limited to each modem family, arrive as the rows of the TIFF it read;
// the call ends with libspandsp's DCN after EOP, which the session reports as -22001.
TEST(T30SessionSpandsp, PagesReceivedFromTheFarEndAreTheRowsOfItsDocument) {
  std::mt19937 random(41);
  for (const SpeedCase& c : kSpeedCases) {
    std::vector<Page> pages;
    for (int p = 0; p < c.pages; ++p)
      pages.push_back(FaxTestPages::RandomPage(random, 216, 50 + 30 * p));
    std::vector<Page> tiffPages;
    const std::string document = MakeDocument(pages, c.fine, &tiffPages);
    ReceivedCall call = ReceivePages(c.farModems, document);
    std::remove(document.c_str());
    EXPECT_EQ(call.connects, std::vector<long>{0}) << c.name;
    EXPECT_EQ(call.session.speed, c.speed) << c.name;
    EXPECT_EQ(call.session.verticalRes, c.fine ? 196 : 98) << c.name;
    EXPECT_TRUE(call.lastPage) << c.name;
    EXPECT_EQ(call.reason, kFaxErrExchangeFailed) << c.name;
    EXPECT_EQ(call.farEndCompletion, T30_ERR_OK) << c.name;
    ASSERT_EQ(call.pages.size(), pages.size()) << c.name;
    for (size_t p = 0; p < pages.size(); ++p) {
      EXPECT_EQ(call.badLines[p], 0) << c.name << " page " << p;
      ASSERT_EQ(call.pages[p].size(), tiffPages[p].size()) << c.name << " page " << p;
      for (size_t r = 0; r < tiffPages[p].size(); ++r)
        ASSERT_EQ(call.pages[p][r], tiffPages[p][r]) << c.name << " page " << p << " row " << r;
    }
  }
}

// The DCS rate codes of the DCS frames the session sent, in order.
std::vector<int> DCSRates(const std::vector<Bytes>& frames) {
  std::vector<int> rates;
  for (const Bytes& frame : frames)
    if (frame.size() >= 5 && (frame[2] & 0xFE) == kFcfDCS) rates.push_back((frame[4] >> 2) & 0xF);
  return rates;
}

// A line so noisy that no training check gets through: the far end answers FTT each time, the session
// steps down from V.17 14400 to 2400 bit/s, tries 2400 three times and gives up with -22006, sending DCN
// before it hangs up.
TEST(T30SessionSpandsp, TrainingThatFailsDownTo2400EndsTheCallWith22006) {
  const std::string path = TempPath();
  TFarEnd far(false, T30_SUPPORT_V17 | T30_SUPPORT_V29 | T30_SUPPORT_V27TER);
  far.noiseToFarEnd = 200;
  t30_set_rx_file(far.T30(), path.c_str(), -1);
  TT30Station station = SendingStation(false);
  TT30Session session(&far, station);
  far.SetSession(&session);
  session.PhaseADone(true, 0);
  far.Run([] { return false; });
  std::remove(path.c_str());
  EXPECT_EQ(far.Client().connects, std::vector<long>{kFaxErrTrainingFailed});
  EXPECT_EQ(far.Client().reason, kFaxErrTrainingFailed);
  EXPECT_EQ(DCSRates(far.framesSent), (std::vector<int>{8, 10, 1, 3, 2, 0, 0, 0}));
  ASSERT_FALSE(far.framesSent.empty());
  EXPECT_EQ(far.framesSent.back(), (Bytes{0xFF, 0x13, 0xFB}));
}

// Noise on the page data only: the far end rejects the page with RTN, the session reports -22005 for it
// and lowers its speed; when the client starts the page again the session retrains with TSI, DCS at
// 12000 bit/s and a training check. (This libspandsp takes no DCS after its own RTN and ends the call
// with DCN, which the session reports as -22001; the resent page is covered by the scripted exchanges.)
TEST(T30SessionSpandsp, APageRejectedWithRTNIsReportedAndRetrainedSlower) {
  std::mt19937 random(51);
  const Page page = FaxTestPages::RandomPage(random, 216, 120);
  const std::string path = TempPath();
  TFarEnd far(false, T30_SUPPORT_V17 | T30_SUPPORT_V29 | T30_SUPPORT_V27TER);
  far.noiseToFarEnd = 30;
  far.noiseOnTrainingCheck = false;
  t30_set_rx_file(far.T30(), path.c_str(), -1);
  TT30Station station = SendingStation(false);
  TT30Session session(&far, station);
  far.SetSession(&session);
  session.PhaseADone(true, 0);
  far.Run([&] { return !far.Client().connects.empty(); });
  ASSERT_EQ(far.Client().connects, std::vector<long>{0});
  ASSERT_EQ(session.StartPage(), 0);
  far.Run([&] { return !far.Client().startPages.empty(); });
  size_t next = 0;
  session.Put(static_cast<int32_t>(page.size()), 216, 0, [&](uint8_t* row, int32_t bytes) {
    std::copy(page[next].begin(), page[next].begin() + bytes, row);
    ++next;
    return true;
  });
  far.Run([&] { return far.Client().putsDone > 0; });
  session.EndPage(true);
  far.Run([&] { return !far.Client().endPages.empty(); });
  EXPECT_EQ(far.Client().endPages, std::vector<long>{kFaxErrPageNotConfirmed});
  EXPECT_EQ(session.Session().speed, 12000);
  ASSERT_EQ(session.StartPage(), 0);
  far.Run([] { return false; });
  far.FinishFarEnd();
  std::remove(path.c_str());
  EXPECT_EQ(DCSRates(far.framesSent), (std::vector<int>{8, 10}));
  // The far end's DCN answered the retraining: no DCN is owed, so DCS is the last frame sent.
  ASSERT_GE(far.framesSent.size(), 2u);
  EXPECT_EQ(far.framesSent[far.framesSent.size() - 2][2], kFcfTSI | 1);
  EXPECT_EQ(far.framesSent.back()[2], kFcfDCS | 1);
  EXPECT_EQ(far.Client().reason, kFaxErrExchangeFailed);
}

}  // namespace T30SessionSpandspTest
