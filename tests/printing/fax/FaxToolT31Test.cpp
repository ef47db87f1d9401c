// The fax tool over a class 1 modem end to end: the class-one modem tool drives libspandsp's T.31 modem
// emulation on the far side of a pseudo-terminal pair, whose line goes to libspandsp's T.30 fax
// machine, in real time. Pages the tool sends are written by the far machine as a TIFF and read back
// through netpbm's tifftopnm; pages the far machine sends come from a TIFF made with pbmtog3 and
// fax2tiff and are compared with the rows the tool hands over.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "printing/fax/FaxOptions.h"
#include "printing/fax/FaxTool.h"
#include "tests/comms/serial/SerialToolClient.h"
#include "tests/printing/fax/FaxTestPages.h"
#include "tests/printing/fax/FaxToolWorld.h"
#include "tests/printing/fax/SpandspFarEnd.h"
#include "tests/printing/fax/SpandspT31Line.h"

namespace FaxToolT31Test {
namespace {

using namespace serial_tool_client;
using namespace fax_tool_world;
using FaxTestPages::Page;

spandsp_t31::SFarMachine gMachine;
spandsp_t31::TT31Line* gT31 = nullptr;

SLine T31Line() {
  return {[](int fd) {
            gT31 = new spandsp_t31::TT31Line(gMachine);
            gT31->Start(fd);
          },
          [] {
            gT31->Stop();
            delete gT31;
            gT31 = nullptr;
          },
          [] { return true; }};
}

std::string TempPath(const char* name) {
  return "/tmp/fax-t31-" + std::to_string(getpid()) + "-" + name;
}

struct SSent {
  long connect = 1;
  unsigned long info[5] = {};
  std::vector<long> ends;
  long disconnect = 1;
  int farEnd = -1;
  int farPages = 0;
};
SSent gSent;
std::vector<Page> gPages;

// Dials, sends each page of gPages as one band (more pages follow, then the last) and disconnects;
// then waits for the far machine to end its side of the call.
void SendPages(World& w) {
  gSent = SSent();
  ASSERT_EQ(w.bindResult, 0);
  CallOptions options(true);
  auto* connect = w.client->Send("connect", options.Request(), kCommToolControlRequestType);
  w.client->Drain(60000);
  gSent.connect = ResultOf(connect);
  std::memcpy(gSent.info, &options.Info()->horizontalResolution, sizeof gSent.info);
  if (gSent.connect == 0) {
    Transfers transfers;
    for (size_t k = 0; k < gPages.size(); ++k) {
      TCMOFaxConfigSendBand band;
      band.rowsInBand = gPages[k].size();
      band.bytesPerRow = 216;
      EXPECT_EQ(Manage(*w.client, &band, "fcsb", kOptionOpSet), 0);
      TCMOFaxStartPage start;
      Manage(*w.client, &start, "fsgp", kOptionOpSet);
      if (start.fExtensionError != 0) break;
      FaxTestPages::Bytes rows;
      for (const FaxTestPages::Bytes& row : gPages[k])
        rows.insert(rows.end(), row.begin(), row.end());
      transfers.Put(*w.client, "put", rows);
      w.client->Drain(60000);
      TCMOFaxEndMessage end;
      end.lastPage = k + 1 == gPages.size() ? 1 : 0;
      Manage(*w.client, &end, "feom", kOptionOpSet);
      gSent.ends.push_back(static_cast<long>(end.fExtensionError));
      if (end.fExtensionError != 0) break;
    }
  }
  auto* disconnect = w.client->Control("disconnect", kCommToolDisconnect);
  w.client->Drain(60000);
  gSent.disconnect = ResultOf(disconnect);
  // Hang detector only: the far machine ends its call a few seconds after the tool's DCN.
  for (int turn = 0; turn < 600 && gT31->PhaseE() < 0; ++turn)
    Sleep(3686 * 100);
  gSent.farEnd = gT31->PhaseE();
  gSent.farPages = gT31->Pages();
}

TEST(FaxToolT31, TwoPagesGoToTheFarMachineOverAClassOneModem) {
  std::mt19937 random(31);
  gPages = {FaxTestPages::RandomPage(random, 216, 60), FaxTestPages::RandomPage(random, 216, 40)};
  gMachine = spandsp_t31::SFarMachine{};
  gMachine.receiveFile = TempPath("received.tif");
  std::remove(gMachine.receiveFile.c_str());
  RunFaxToolOnLine(T31Line(), [](World& w) {
    SendPages(w);
    EXPECT_EQ(gSent.connect, 0);
    EXPECT_EQ(gSent.ends, (std::vector<long>{0, 0}));
    EXPECT_EQ(gSent.disconnect, 0);
    EXPECT_EQ(gSent.farEnd, T30_ERR_OK);
    EXPECT_EQ(gSent.farPages, 2);
  });
  // tifftopnm reads the first page of the file.
  const Page received = FaxTestPages::ReadTiffPage(gMachine.receiveFile);
  EXPECT_EQ(received, gPages[0]);
  std::remove(gMachine.receiveFile.c_str());
}

// The far machine calls and sends a page made with pbmtog3 and fax2tiff: the tool, listening with
// receiving allowed, answers the modem's ring, accepts, and hands the page over in framed gets until
// its frame ends; the page is confirmed as kept and the last, and the far machine's call ends well.
TEST(FaxToolT31, APageFromTheFarMachineIsReceivedOverAClassOneModem) {
  std::mt19937 random(32);
  const std::vector<FaxTestPages::Bytes> rows = FaxTestPages::RandomPage(random, 216, 48);
  gMachine = spandsp_t31::SFarMachine{};
  gMachine.calls = true;
  gMachine.sendFile = TempPath("send.tif");
  static std::vector<FaxTestPages::Bytes> gTiffRows;
  ASSERT_TRUE(SpandspFarEnd::MakeTiff(rows, 1728, false, gMachine.sendFile, &gTiffRows));
  ASSERT_FALSE(gTiffRows.empty());
  RunFaxToolOnLine(T31Line(),
                   [](World& w) {
                     ReceivePage(
                         w, [](World&) { gT31->Ring(); }, 15);
                     for (int turn = 0; turn < 600 && gT31->PhaseE() < 0; ++turn)
                       Sleep(3686 * 100);
                     EXPECT_EQ(gReceived.listen, 0);
                     EXPECT_TRUE(gReceived.pageEnded);
                     EXPECT_TRUE(gReceived.rows == gTiffRows) << gReceived.rows.size() << " rows";
                     EXPECT_EQ(gReceived.confirm, 0);
                     EXPECT_EQ(gReceived.lastPage, 1);
                     EXPECT_EQ(gT31->PhaseE(), T30_ERR_OK);
                     EXPECT_EQ(gT31->Pages(), 1);
                   },
                   {.receiving = true});
  std::remove(gMachine.sendFile.c_str());
}

}  // namespace
}  // namespace FaxToolT31Test
