// The assembling test driver.
#include "tests/printing/AssemblingDriver.h"

#include <sstream>

#include "printing/PrintErrors.h"

namespace assembling_driver {

// Assembles the bands a dot printer sends into one page image, while answering the driver calls as
// a test has scripted them. The script, the log of calls and the page are all in the setting
// gSetting points to, so it must be set before a driver method runs. OpenPage sizes the page,
// ImageBand adds ink to it and ClosePage reports a cancelled job. Page converts to and from PBM,
// so that a result can be compared with a stored picture.
Setting* gSetting = nullptr;

const TClassInfo TAssemblingDriver::kClassInfo =
    MakeClassInfo<TAssemblingDriver>("TAssemblingDriver", "TDotPrinterDriver", kNoCapabilities, 0x00020000);
// Both infos name the same interface and differ in the last value, which lets MakeTestPrinter
// offer either version.
const TClassInfo TAssemblingDriver1::kClassInfo =
    MakeClassInfo<TAssemblingDriver1>("TAssemblingDriver1", "TDotPrinterDriver", kNoCapabilities, 0x00010000);

namespace {

// An exhausted script answers 0, so a test lists answers only up to the last one that matters: {0,
// -5} gives 0, -5 and then 0 from there on.
long Next(std::deque<long>& answers) {
  if (answers.empty()) return 0;
  long answer = answers.front();
  answers.pop_front();
  return answer;
}

// The answer is passed through so that callers can log and return in one expression. A zero answer
// leaves just the name, as in "Open"; another gives "Open -> -5".
long Log(const std::string& call, long answer) {
  gSetting->calls.push_back(answer != 0 ? call + " -> " + std::to_string(answer) : call);
  return answer;
}

}  // namespace

long Page::Ink() const {
  long ink = 0;
  for (uint8_t p : pixels)
    ink += p;
  return ink;
}

std::string Page::PBM() const {
  std::ostringstream out;
  out << "P1\n" << width << " " << height << "\n";
  for (long y = 0; y < height; ++y) {
    for (long x = 0; x < width; ++x)
      out << (At(x, y) != 0 ? '1' : '0');
    out << "\n";
  }
  return out.str();
}

Page Page::FromPBM(const std::string& data) {
  Page page;
  std::istringstream in(data);
  std::string magic;
  in >> magic;
  long w = 0;
  long h = 0;
  in >> w >> h;
  page.Reset(w, h);
  if (magic == "P1") {
    for (long k = 0; k < w * h; ++k) {
      // Extraction skips white space, so digits may be run together or spread over lines. If the
      // data ends early, c keeps its '0' and the remaining pixels are white.
      char c = '0';
      in >> c;
      page.pixels[static_cast<size_t>(k)] = c == '1' ? 1 : 0;
    }
  } else if (magic == "P4") {
    // Exactly one white-space byte separates the height from the packed rows; skipping more could
    // swallow pixel data.
    in.get();
    // Rows are padded to whole bytes: a width of 10 takes 2 bytes, and pixel 9 is bit 6 of the
    // second.
    const long rowBytes = (w + 7) / 8;
    std::string row(static_cast<size_t>(rowBytes), '\0');
    for (long y = 0; y < h; ++y) {
      in.read(row.data(), rowBytes);
      for (long x = 0; x < w; ++x)
        page.pixels[static_cast<size_t>(y * w + x)] = (static_cast<uint8_t>(row[x / 8]) >> (7 - x % 8)) & 1;
    }
  }
  return page;
}

std::string Page::FirstDifference(const Page& other) const {
  if (width != other.width || height != other.height)
    return "sizes " + std::to_string(width) + "x" + std::to_string(height) + " and " +
           std::to_string(other.width) + "x" + std::to_string(other.height);
  long count = 0;
  std::string first;
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x)
      if (At(x, y) != other.At(x, y)) {
        // The position is kept for the first difference in row order only, but the count goes on
        // to the end.
        if (count++ == 0) first = "at " + std::to_string(x) + "," + std::to_string(y);
      }
  return count == 0 ? "none" : first + " (" + std::to_string(count) + " pixels differ)";
}

long TAssemblingDriver::Open() {
  return Log("Open", Next(gSetting->open));
}

long TAssemblingDriver::Close() {
  return Log("Close", Next(gSetting->close));
}

long TAssemblingDriver::OpenPage() {
  // There is only one page, so a test of several pages must take each result before the next
  // OpenPage.
  gSetting->page.Reset(gSetting->info.pageWidth, gSetting->info.pageHeight);
  return Log("OpenPage", 0);
}

long TAssemblingDriver::ClosePage() {
  return Log("ClosePage", gSetting->cancelled ? kPrintErrCanceled : 0);
}

// The band's pixels inside the extent go to the page at their physical place; ink outside the extent
// is recorded as a call, so that a trimmed extent that lost ink shows.
long TAssemblingDriver::ImageBand(PixelMap* band, const Rect* extent) {
  Setting& s = *gSetting;
  const long number = s.bands++;
  s.extents.push_back(*extent);
  // The hook runs before the comparison below, so it can still choose this band as the one to
  // cancel.
  if (s.onImageBand) s.onImageBand();
  // A cancelled band leaves no ink on the page and uses up no scripted answer.
  if (number == s.cancelAtBand) {
    printer->DoUserAbort();
    s.cancelled = true;
    return Log("ImageBand", kPrintErrCanceled);
  }
  const Rect& bounds = band->bounds;
  const auto* bits = static_cast<const uint8_t*>(band->baseAddr);
  long outside = 0;
  for (long y = bounds.top; y < bounds.bottom; ++y) {
    for (long x = bounds.left; x < bounds.right; ++x) {
      const long column = x - bounds.left;
      // The leftmost pixel is the highest bit: column 10 is in byte 1 of its row, shifted down by
      // 5.
      const uint8_t bit = (bits[(y - bounds.top) * band->rowBytes + column / 8] >> (7 - column % 8)) & 1;
      const bool inside = y >= extent->top && y < extent->bottom && x >= extent->left && x < extent->right;
      if (!inside) {
        outside += bit;
        continue;
      }
      // Only ink is written, so a white pixel of an overlapping band erases nothing. Ink past the
      // page's right or bottom edge is dropped without a record.
      if (bit != 0 && x < s.page.width && y < s.page.height)
        s.page.pixels[static_cast<size_t>(y * s.page.width + x)] = 1;
    }
  }
  if (outside != 0) s.calls.push_back("ink outside the extent");
  // Unlike the other scripted answers this one is not logged, so ordinary bands do not fill the
  // list of calls.
  return Next(s.imageBand);
}

void TAssemblingDriver::CancelJob(unsigned char now) {
  gSetting->calls.push_back(now != 0 ? "CancelJob now" : "CancelJob gracefully");
}

void TAssemblingDriver::GetPageInfo(PrPageInfo* info) {
  *info = gSetting->info;
}

void TAssemblingDriver::GetBandPrefs(DotPrinterPrefs* prefs) {
  *prefs = gSetting->prefs;
}

long TAssemblingDriver::FaxEndPage(long pagesLeft) {
  return Log("FaxEndPage " + std::to_string(pagesLeft), Next(gSetting->endPage));
}

TDotPrinter* MakeTestPrinter(bool versionOne) {
  auto* printer = static_cast<TDotPrinter*>(NewProtocolFrom<TPrinter>(TDotPrinter::kClassInfo));
  printer->status = 0;
  printer->driver = static_cast<TDotPrinterDriver*>(
      versionOne ? NewProtocolFrom<TDotPrinterDriver>(TAssemblingDriver1::kClassInfo)
                 : NewProtocolFrom<TDotPrinterDriver>(TAssemblingDriver::kClassInfo));
  printer->connectRecord = new PrintConnect;
  printer->driver->connect = printer->connectRecord;
  // ImageBand needs this link back to the printer to abort the job.
  printer->driver->printer = printer;
  return printer;
}

}  // namespace assembling_driver
