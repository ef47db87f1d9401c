// The PCL raster driver in a booted world, over the async serial tool on a pseudo-terminal pair: the
// test reads the pair's other side and checks the stream byte for byte. A small reader of the stream
// (the sequences the driver writes) turns it back into a page compared bit for bit with the bands, and
// the packed rows are decoded once more by netpbm's tifftopnm from a PackBits TIFF the test writes.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "comms/manager/CommManager.h"
#include "comms/serial/AsyncSerialTool.h"
#include "comms/serial/SerialChipRegistry.h"
#include "graphics/Pictures.h"
#include "kernel/host/HostMachine.h"
#include "objects/Objects.h"
#include "printing/DotPrinter.h"
#include "printing/PCLDriver.h"
#include "printing/PrintErrors.h"
#include "tests/comms/endpoints/ClientWorld.h"
#include "tests/support/PtySerialChip.h"
#include "tests/support/views/ViewTestHost.h"

namespace pcl_driver_test {

using Bytes = std::string;

const Bytes kEsc = "\x1B";

// What the pair's other side received, collected by a thread of the test.
class PeerReader {
 public:
  explicit PeerReader(int fd) : fFd(fd), fThread([this] { Run(); }) {}
  ~PeerReader() { Stop(); }
  void Stop() {
    if (!fThread.joinable()) return;
    fStop = true;
    fThread.join();
  }
  Bytes Take() {
    std::lock_guard<std::mutex> lock(fMutex);
    Bytes taken;
    taken.swap(fBytes);
    return taken;
  }

 private:
  void Run() {
    while (!fStop) {
      pollfd ready{fFd, POLLIN, 0};
      if (poll(&ready, 1, 5) <= 0) continue;
      char buffer[4096];
      ssize_t n = read(fFd, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(fMutex);
      fBytes.append(buffer, static_cast<size_t>(n));
    }
  }
  int fFd;
  std::atomic<bool> fStop{false};
  std::mutex fMutex;
  Bytes fBytes;
  std::thread fThread;
};

// A page of one-bit rows as the dot printer's bands hold it.
struct Page {
  long width = 0;
  long height = 0;
  long rowBytes = 0;
  std::vector<uint8_t> bits;
  Page(long w, long h) : width(w), height(h), rowBytes(BandRowBytes(w)) {
    bits.assign(static_cast<size_t>(rowBytes * h), 0);
  }
  uint8_t* Row(long y) { return bits.data() + y * rowBytes; }
  void Ink(long y, long x) { Row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8)); }
};

// The PCL raster bytes of a row: its first `rasterBytes` bytes.
Bytes RowBytes(Page& page, long y, long rasterBytes) {
  return Bytes(reinterpret_cast<const char*>(page.Row(y)), static_cast<size_t>(rasterBytes));
}

Bytes Packed(Page& page, long y, long rasterBytes) {
  std::vector<char> buffer(static_cast<size_t>(rasterBytes + 16));
  const char* source = reinterpret_cast<const char*>(page.Row(y));
  char* end = buffer.data();
  PackBits(&source, &end, rasterBytes);
  return Bytes(buffer.data(), end);
}

Bytes PageStart(bool a4) {
  return kEsc + "%-12345X" + kEsc + "E" + kEsc + "*t300R" + kEsc + (a4 ? "*r3324T" : "*r3150T") + kEsc +
         (a4 ? "*r2331S" : "*r2400S") + kEsc + "*r0A";
}
const Bytes kPageEnd = kEsc + "*rC" + kEsc + "E" + kEsc + "%-12345X";

// Reads a PCL raster stream back into rows: the page start, offsets, packed and plain rows, the page
// end. Answers false at anything else.
struct StreamPage {
  long width = 0;
  long height = 0;
  std::vector<Bytes> rows;  // rows[y]: the raster bytes sent for row y, empty when skipped
  std::vector<Bytes> packedRows;
};

bool ReadNumberCommand(const Bytes& s, size_t& at, const char* prefix, char end, long* value) {
  const size_t n = std::strlen(prefix);
  if (s.compare(at, n, prefix) != 0) return false;
  size_t p = at + n;
  long v = 0;
  size_t digits = 0;
  while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
    v = v * 10 + (s[p] - '0');
    ++p;
    ++digits;
  }
  if (digits == 0 || p >= s.size() || s[p] != end) return false;
  *value = v;
  at = p + 1;
  return true;
}

bool UnpackRow(const Bytes& packed, Bytes* row) {
  size_t i = 0;
  while (i < packed.size()) {
    const int8_t n = static_cast<int8_t>(packed[i++]);
    if (n >= 0) {
      if (i + static_cast<size_t>(n) + 1 > packed.size()) return false;
      row->append(packed, i, static_cast<size_t>(n) + 1);
      i += static_cast<size_t>(n) + 1;
    } else if (n != -128) {
      if (i >= packed.size()) return false;
      row->append(static_cast<size_t>(1 - n), packed[i++]);
    }
  }
  return true;
}

bool ReadStream(const Bytes& s, StreamPage* page) {
  size_t at = 0;
  const Bytes start = kEsc + "%-12345X" + kEsc + "E" + kEsc + "*t300R" + kEsc;
  if (s.compare(0, start.size(), start) != 0) return false;
  at = start.size();
  if (!ReadNumberCommand(s, at, "*r", 'T', &page->height)) return false;
  if (s.compare(at, 1, kEsc) != 0) return false;
  ++at;
  if (!ReadNumberCommand(s, at, "*r", 'S', &page->width)) return false;
  const Bytes mode = kEsc + "*r0A";
  if (s.compare(at, mode.size(), mode) != 0) return false;
  at += mode.size();
  long y = 0;
  while (at < s.size()) {
    if (s.compare(at, kPageEnd.size(), kPageEnd) == 0) return at + kPageEnd.size() == s.size();
    if (s[at] != kEsc[0]) return false;
    ++at;
    long value = 0;
    size_t mark = at;
    if (ReadNumberCommand(s, at, "*b", 'Y', &value)) {
      y += value;
      continue;
    }
    at = mark;
    const bool packed = s.compare(at, 4, "*b2m") == 0;
    if (!ReadNumberCommand(s, at, packed ? "*b2m" : "*b", 'W', &value)) return false;
    if (at + static_cast<size_t>(value) > s.size()) return false;
    Bytes data = s.substr(at, static_cast<size_t>(value));
    at += static_cast<size_t>(value);
    Bytes row;
    if (packed) {
      if (!UnpackRow(data, &row)) return false;
      page->packedRows.push_back(data);
    } else {
      row = data;
    }
    if (static_cast<long>(page->rows.size()) <= y) page->rows.resize(static_cast<size_t>(y + 1));
    page->rows[static_cast<size_t>(y)] = row;
    ++y;
  }
  return false;
}

// Runs the body in a booted client world whose external serial chip is a pty pair; the body gets the
// peer's reader and the chip.
void OnPty(const std::function<void(PeerReader&, pty_serial_chip::TPtySerialChip*)>& body) {
  static const std::function<void(PeerReader&, pty_serial_chip::TPtySerialChip*)>* gBody;
  gBody = &body;
  client_world::RunClient([](TAppWorld*) {
    KernelCheck(InitSerialChipRegistry() == 0, "registry");
    pty_serial_chip::TPtySerialChip* chip = pty_serial_chip::NewOpenedPtyChip(false);
    if (chip == nullptr) return;
    KernelCheck(GetSerialChipRegistry()->Register(chip, kHWLocExternalSerial) == 0, "registered");
    CMAddROMServices(RegisterSerialCommServices);
    KernelCheck(InitializeCommManager() == 0, "comm manager");
    {
      PeerReader reader(chip->PeerFd());
      (*gBody)(reader, chip);
    }
    GetSerialChipRegistry()->UnRegister(chip);
    chip->TProtocol::Delete();
  });
}

// A driver made from its class record with a job for the printer model on `paper`.
struct PCLJob {
  ThpPCL* driver = nullptr;
  PrintConnect connect;
  PCLJob(const char* paper, long model) {
    driver = static_cast<ThpPCL*>(NewProtocolFrom<TDotPrinterDriver>(ThpPCL::kClassInfo));
    RefVar printer(AllocateFrame());
    SetFrameSlot(printer, RefVar(Intern("prmodel")), RefVar(MAKEINT(model)));
    RefVar fields(AllocateFrame());
    SetFrameSlot(fields, RefVar(Intern("printer")), printer);
    connect.fields = fields;
    connect.paperSize = Intern(paper);
    driver->connect = &connect;
  }
  ~PCLJob() { static_cast<TProtocol*>(driver)->Delete(); }
  // Sends the page in bands of `bandRows` as the dot printer does, trimmed.
  void SendPage(Page& page, long bandRows = 50) {
    EXPECT_EQ(driver->OpenPage(), 0);
    for (long top = 0; top < page.height; top += bandRows) {
      PixelMap band{};
      band.baseAddr = page.Row(top);
      band.rowBytes = static_cast<int16_t>(page.rowBytes);
      const long bottom = std::min(top + bandRows, page.height);
      SetRect(&band.bounds, 0, static_cast<short>(top), static_cast<short>(page.width),
              static_cast<short>(bottom));
      Rect extent{};
      CalcMinBounds(&band, 0, &extent);
      driver->ImageBand(&band, &extent);
    }
    driver->ClosePage();
  }
};
// What the peer has got once `atLeast` bytes have come and the line has then been quiet a while.
// What the serial tool holds drains at the pace of the tool's task and of the reader's thread, which a
// loaded machine sets, and the world's clock runs ahead of the real one while the line is quiet, so a
// quiet while on that clock alone may pass before either has run (a page then read back short, or
// bytes sent past the page's end left unseen). The drain therefore lasts until the line has been quiet
// for twenty turns of the world's clock and for half a second of real time as well.
Bytes Drain(PeerReader& reader, size_t atLeast = 0) {
  using Clock = std::chrono::steady_clock;
  Bytes all;
  for (int turn = 0; turn < 4000 && all.size() < atLeast; ++turn) {
    all += reader.Take();
    if (all.size() < atLeast) Sleep(3686);
  }
  Clock::time_point quietSince = Clock::now();
  for (int turn = 0; turn < 200000; ++turn) {
    Sleep(3686);
    Bytes got = reader.Take();
    if (!got.empty()) {
      all += got;
      quietSince = Clock::now();
    } else if (turn >= 20 && Clock::now() - quietSince > std::chrono::milliseconds(500)) {
      break;
    }
  }
  return all;
}

class PCLDriverTest : public ViewTest {};

TEST_F(PCLDriverTest, InkInRows1000To1009SendsOneOffsetAndTenPackedRows) {
  OnPty([](PeerReader& reader, pty_serial_chip::TPtySerialChip*) {
    PCLJob job("letter", 0);
    ASSERT_EQ(job.driver->Open(), 0);
    EXPECT_EQ(job.driver->rasterRowBytes, 300);
    PrPageInfo info{};
    job.driver->GetPageInfo(&info);
    EXPECT_EQ(info.pageWidth, 2400);
    EXPECT_EQ(info.pageHeight, 3150);
    EXPECT_EQ(info.hRes, 300 << 16);
    Page page(2400, 3150);
    for (long y = 1000; y < 1010; ++y)
      for (long x = (y - 1000) * 17; x < 2400; x += 3 + (y % 4))
        page.Ink(y, x);
    job.SendPage(page);
    Bytes expected = PageStart(false) + kEsc + "*b1000Y";
    for (long y = 1000; y < 1010; ++y) {
      Bytes packed = Packed(page, y, 300);
      expected += kEsc + "*b2m" + std::to_string(packed.size()) + "W" + packed;
    }
    expected += kPageEnd;
    Bytes got = Drain(reader, expected.size());
    EXPECT_EQ(got, expected);
    EXPECT_EQ(job.driver->Close(), 0);
  });
}

TEST_F(PCLDriverTest, ThreeBlankBandsThenInkSendOneOffsetOfTheirSum) {
  OnPty([](PeerReader& reader, pty_serial_chip::TPtySerialChip*) {
    PCLJob job("letter", 0);
    ASSERT_EQ(job.driver->Open(), 0);
    Page page(2400, 3150);
    page.Ink(150, 5);
    job.SendPage(page);
    Bytes packed = Packed(page, 150, 300);
    Bytes expected = PageStart(false) + kEsc + "*b150Y" + kEsc + "*b2m" + std::to_string(packed.size()) +
                     "W" + packed + kPageEnd;
    EXPECT_EQ(Drain(reader, expected.size()), expected);
    EXPECT_EQ(job.driver->Close(), 0);
  });
}

// Without a packing buffer each inked row goes out as ESC "*b<n>W" and its n bytes.
void RowsGoOutWhole(const char* paper, long width, long height, long rasterBytes) {
  OnPty([&](PeerReader& reader, pty_serial_chip::TPtySerialChip*) {
    PCLJob job(paper, 0);
    ASSERT_EQ(job.driver->Open(), 0);
    DisposPtr(job.driver->packBuffer);
    job.driver->packBuffer = nullptr;
    Page page(width, height);
    for (long x = 0; x < width; x += 7) {
      page.Ink(60, x);
      page.Ink(61, width - 1 - x);
    }
    job.SendPage(page);
    const Bytes header = kEsc + "*b" + std::to_string(rasterBytes) + "W";
    Bytes expected = PageStart(paper[0] == 'a') + kEsc + "*b60Y" + header + RowBytes(page, 60, rasterBytes) +
                     header + RowBytes(page, 61, rasterBytes) + kPageEnd;
    EXPECT_EQ(Drain(reader, expected.size()), expected);
    EXPECT_EQ(job.driver->Close(), 0);
  });
}

TEST_F(PCLDriverTest, WithoutAPackingBufferLetterRowsGoOutWhole) {
  RowsGoOutWhole("letter", 2400, 3150, 300);
}

TEST_F(PCLDriverTest, WithoutAPackingBufferA4RowsGoOutWhole) {
  RowsGoOutWhole("a4", 2331, 3324, 292);
}

TEST_F(PCLDriverTest, CancellingTheRemainingBandsSendsOneOffsetEach) {
  OnPty([](PeerReader& reader, pty_serial_chip::TPtySerialChip*) {
    PCLJob job("letter", 0);
    ASSERT_EQ(job.driver->Open(), 0);
    job.driver->CancelJob(1);
    Page page(2400, 200);
    for (long y = 0; y < 200; ++y)
      page.Ink(y, y);
    job.SendPage(page);
    Bytes expected = PageStart(false);
    for (int band = 0; band < 4; ++band)
      expected += kEsc + "*b50Y";
    expected += kPageEnd;
    EXPECT_EQ(Drain(reader, expected.size()), expected);
    EXPECT_EQ(job.driver->FaxEndPage(3), 0);
    EXPECT_EQ(job.driver->Close(), 0);
  });
}

TEST_F(PCLDriverTest, ATimedOutSendEndsTheJobAndCloseSkipsItsGrace) {
  OnPty([](PeerReader& reader, pty_serial_chip::TPtySerialChip* chip) {
    PCLJob job("letter", 0);
    ASSERT_EQ(job.driver->Open(), 0);
    Page page(2400, 3150);
    for (long y = 0; y < 3150; y += 2)
      for (long x = 0; x < 2400; x += 3)
        page.Ink(y, x);
    EXPECT_EQ(job.driver->OpenPage(), 0);
    Drain(reader, PageStart(false).size());
    chip->HoldOutput(true);
    PixelMap band{};
    band.baseAddr = page.Row(0);
    band.rowBytes = static_cast<int16_t>(page.rowBytes);
    SetRect(&band.bounds, 0, 0, 2400, 3150);
    Rect extent = band.bounds;
    EXPECT_EQ(job.driver->ImageBand(&band, &extent), kPrintErrTimedOut);
    EXPECT_EQ(job.driver->driverStatus, kPrintErrTimedOut);
    chip->HoldOutput(false);
    Drain(reader);
    // Final: nothing more goes out, and the problem is not the user's to clear.
    EXPECT_EQ(job.driver->ImageBand(&band, &extent), kPrintErrTimedOut);
    EXPECT_EQ(job.driver->OpenPage(), kPrintErrTimedOut);
    EXPECT_EQ(job.driver->IsProblemResolved(), 1);
    EXPECT_EQ(Drain(reader, 0), "");
    Int64 before;
    GetClock(&before);
    EXPECT_EQ(job.driver->Close(), kPrintErrTimedOut);
    Int64 after;
    GetClock(&after);
    EXPECT_LT(Int64Value(after) - Int64Value(before), int64_t{kPCLCloseGrace});
  });
}

TEST_F(PCLDriverTest, CloseGivesThePrinterFiveSecondsAndCallsTheCloseHook) {
  OnPty([](PeerReader&, pty_serial_chip::TPtySerialChip*) {
    PCLJob job("letter", 0);
    ASSERT_EQ(job.driver->Open(), 0);
    static long gSeen;
    gSeen = -1;
    gPrinterCloseHook = [](ThpPCL*, long result) {
      gSeen = result;
      return -44001L;
    };
    Int64 before;
    GetClock(&before);
    EXPECT_EQ(job.driver->Close(), kPrintErrSetup);
    Int64 after;
    GetClock(&after);
    gPrinterCloseHook = nullptr;
    EXPECT_EQ(gSeen, 0);
    EXPECT_EQ(job.driver->driverStatus, kPrintErrSetup);
    EXPECT_GE(Int64Value(after) - Int64Value(before), int64_t{kPCLCloseGrace});
  });
}

TEST_F(PCLDriverTest, AnInfraredPrinterFindsNoServiceAndOpenFails) {
  OnPty([](PeerReader&, pty_serial_chip::TPtySerialChip*) {
    PCLJob job("letter", 1);
    EXPECT_EQ(job.driver->Open(), kPrintErrSetup);
    EXPECT_EQ(job.driver->driverStatus, kPrintErrSetup);
  });
}

TEST_F(PCLDriverTest, ProblemResolvedAnswersAndStatusMapping) {
  struct Case {
    long status;
    unsigned char pending;
    long answer;
    long after;
  };
  const Case cases[] = {
      {kPrintProblemCoverOpen, 0, 1, kPrintProblemCoverOpen},
      {kPrintProblemNoPaper, 0, 1, kPrintProblemNoPaper},
      {kPrintErrTimedOut, 0, 1, kPrintErrTimedOut},
      {kPrintErrUnknownState, 0, 1, kPrintErrUnknownState},
      {kPrintProblemPaperJam, 1, 1, kPrintProblemPaperJam},
      {kPrintProblemPaperJam, 0, 0, 0},
      {kPrintErrCanceled, 0, 0, 0},
      {0, 0, 1, 0},
  };
  PCLJob job("letter", 0);
  for (const Case& c : cases) {
    job.driver->driverStatus = c.status;
    job.driver->problemPending = c.pending;
    EXPECT_EQ(job.driver->IsProblemResolved(), c.answer) << c.status;
    EXPECT_EQ(job.driver->driverStatus, c.after) << c.status;
  }
  DotPrinterPrefs prefs{};
  job.driver->GetBandPrefs(&prefs);
  EXPECT_EQ(prefs.minBandLines, 25);
  EXPECT_EQ(prefs.bandLines, 50);
  EXPECT_EQ(prefs.doubleBuffer, 0);
  EXPECT_EQ(prefs.trimBands, 1);
  job.driver->driverStatus = 0;
  job.driver->CancelJob(0);
  EXPECT_EQ(job.driver->driverStatus, kPrintErrCanceled);
}

// Writes the packed rows as a one-strip PackBits TIFF of `width` x rows, big-endian.
std::string PackBitsTiff(long width, const std::vector<Bytes>& packedRows) {
  Bytes data;
  for (const Bytes& row : packedRows)
    data += row;
  auto put16 = [](Bytes& s, uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
  };
  auto put32 = [&](Bytes& s, uint32_t v) {
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
  };
  Bytes tiff = "MM";
  put16(tiff, 42);
  put32(tiff, 8);
  const uint16_t entries = 9;
  const uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  put16(tiff, entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(tiff, tag);
    put16(tiff, type);
    put32(tiff, 1);
    if (type == 3) {
      put16(tiff, value);
      put16(tiff, 0);
    } else {
      put32(tiff, value);
    }
  };
  const auto rows = static_cast<uint32_t>(packedRows.size());
  entry(256, 4, static_cast<uint32_t>(width));
  entry(257, 4, rows);
  entry(258, 3, 1);
  entry(259, 3, 32773);  // PackBits
  entry(262, 3, 0);      // white is zero
  entry(273, 4, dataOffset);
  entry(277, 3, 1);
  entry(278, 4, rows);
  entry(279, 4, static_cast<uint32_t>(data.size()));
  put32(tiff, 0);
  return tiff + data;
}

// A random page sent and read back by the test's stream reader bit for bit, its packed rows decoded
// once more by tifftopnm.
void RandomPageReadsBack(const char* paper, unsigned seed) {
  OnPty([&](PeerReader& reader, pty_serial_chip::TPtySerialChip*) {
    std::mt19937 random(seed);
    {
      const bool a4 = paper[0] == 'a';
      PCLJob job(paper, 0);
      ASSERT_EQ(job.driver->Open(), 0);
      const long width = a4 ? 2331 : 2400;
      const long height = a4 ? 3324 : 3150;
      Page page(width, height);
      // A few inked stretches of rows with runs and noise, the rest blank.
      for (int stretch = 0; stretch < 6; ++stretch) {
        const long top = static_cast<long>(random() % static_cast<unsigned>(height - 40));
        const long rows = 1 + static_cast<long>(random() % 30);
        for (long y = top; y < top + rows; ++y) {
          const long left = static_cast<long>(random() % static_cast<unsigned>(width));
          const long right = std::min(width, left + 1 + static_cast<long>(random() % 600));
          for (long x = left; x < right; ++x)
            if (random() % 3 != 0) page.Ink(y, x);
        }
      }
      job.SendPage(page);
      StreamPage read;
      ASSERT_TRUE(ReadStream(Drain(reader, 1), &read));
      EXPECT_EQ(read.width, width);
      EXPECT_EQ(read.height, height);
      const long rasterBytes = a4 ? 292 : 300;
      std::vector<Bytes> packedFull;
      long mismatches = 0;
      for (long y = 0; y < height; ++y) {
        Bytes sent = y < static_cast<long>(read.rows.size()) ? read.rows[static_cast<size_t>(y)] : Bytes();
        if (sent.empty()) sent.assign(static_cast<size_t>(rasterBytes), '\0');
        if (sent != RowBytes(page, y, rasterBytes)) ++mismatches;
      }
      EXPECT_EQ(mismatches, 0);
      EXPECT_EQ(job.driver->Close(), 0);
      // The packed rows alone, decoded by tifftopnm, are the inked rows of the page.
      std::vector<long> inked;
      for (long y = 0; y < static_cast<long>(read.rows.size()); ++y)
        if (!read.rows[static_cast<size_t>(y)].empty()) inked.push_back(y);
      ASSERT_EQ(inked.size(), read.packedRows.size());
      const std::string base = ::testing::TempDir() + "pcl-rows-" + std::to_string(getpid()) + "-" + paper;
      {
        std::ofstream out(base + ".tif", std::ios::binary);
        out << PackBitsTiff(rasterBytes * 8, read.packedRows);
      }
      ASSERT_EQ(std::system(("tifftopnm " + base + ".tif > " + base + ".pbm 2>/dev/null").c_str()), 0);
      std::ifstream in(base + ".pbm", std::ios::binary);
      std::string magic;
      long w = 0, h = 0;
      in >> magic >> w >> h;
      in.get();
      ASSERT_EQ(magic, "P4");
      ASSERT_EQ(h, static_cast<long>(inked.size()));
      for (size_t k = 0; k < inked.size(); ++k) {
        Bytes row(static_cast<size_t>((w + 7) / 8), '\0');
        in.read(row.data(), static_cast<std::streamsize>(row.size()));
        EXPECT_EQ(row.substr(0, static_cast<size_t>(rasterBytes)), RowBytes(page, inked[k], rasterBytes))
            << inked[k];
      }
      std::remove((base + ".tif").c_str());
      std::remove((base + ".pbm").c_str());
    }
  });
}

TEST_F(PCLDriverTest, ARandomLetterPageReadsBackBitForBitAndThroughTifftopnm) {
  RandomPageReadsBack("letter", 183);
}

TEST_F(PCLDriverTest, ARandomA4PageReadsBackBitForBitAndThroughTifftopnm) {
  RandomPageReadsBack("a4", 184);
}

}  // namespace pcl_driver_test
