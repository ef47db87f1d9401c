// The link codecs against their Debian peers: V.42bis compress and decompress of 10 MB of mixed text
// (N2 1024, N7 250) against libspandsp's, and T.4 one-dimensional encode and decode of 100 pages of
// 1728 x 2200 pixels against libtiff's Group 3 codec in memory. Prints the times and the ratios
// (project / peer); it measures and asserts nothing beyond the round trips being exact.
#include <tiffio.h>
#include <tiffio.hxx>

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessTime.h"
#include "base/Memory.h"
#include "comms/fax/T4LineCoding.h"
#include "comms/mnp/V42bis.h"

// spandsp's headers need telephony.h first.
extern "C" {
#include <spandsp/telephony.h>

#include <spandsp/async.h>

#include <spandsp/v42bis.h>
}

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kProgram = "link_codecs_bench";

// The project's codec takes one context for both of its output callbacks, so the buffer named at
// V42InitCompress decides where coded or decoded bytes land.
void Append(void* context, uint8_t byte) {
  static_cast<Bytes*>(context)->push_back(byte);
}

void AppendMessage(void* context, const uint8_t* message, int length) {
  auto* out = static_cast<Bytes*>(context);
  out->insert(out->end(), message, message + length);
}

// The fixed seed gives the same bytes on each run. One draw in 40 adds 16 random bytes and the
// others add a word, 5.25 bytes on average, so about 7% of the text is hard to compress.
Bytes MixedText(size_t size) {
  static const char* kWords[] = {"the ",     "modem ", "link ",  "sends ", "names ", "and ",
                                 "numbers ", "over ",  "lines ", "\n",     "1997 ",  "dock ",
                                 "store ",   "soup ",  "entry ", "frame "};
  std::mt19937 random(10);
  Bytes text;
  text.reserve(size);
  while (text.size() < size) {
    if (random() % 40 == 0) {
      for (int i = 0; i < 16; ++i)
        text.push_back(static_cast<uint8_t>(random()));
    } else {
      const char* word = kWords[random() % 16];
      while (*word)
        text.push_back(static_cast<uint8_t>(*word++));
    }
  }
  // The last append can overshoot by up to 15 bytes, when a random run starts one byte short of
  // size.
  text.resize(size);
  return text;
}

void BenchV42bis() {
  Bytes text = MixedText(10 * 1024 * 1024);
  Bytes coded, decoded;
  // Reserving ahead keeps buffer growth out of the timed loops; the peer's buffers get the same
  // treatment.
  coded.reserve(text.size());
  decoded.reserve(text.size());
  TCompressVars* vars = nullptr;
  RequireOrExit(kProgram, V42CreateCompressVars(&vars) == 0, "no memory");
  V42InitCompress(vars, kV42BothDirections, 1024, 250, Append, Append, &coded);
  double start = ProcessSeconds();
  for (uint8_t byte : text)
    BTEncode(vars, byte);
  // The encoder may still hold an unfinished match, so the flush must come before coded is read,
  // and it counts towards the time.
  BTFlush(vars);
  double ownCompress = ProcessSeconds() - start;
  // Starting again points the output at decoded and resets the state. The decoder rebuilds the
  // dictionary from the codes, so it needs the same 1024 code words and string limit of 250 as the
  // encoder.
  V42InitCompress(vars, kV42BothDirections, 1024, 250, Append, Append, &decoded);
  start = ProcessSeconds();
  for (uint8_t byte : coded)
    BTDecode(vars, byte);
  double ownDecompress = ProcessSeconds() - start;
  RequireOrExit(kProgram, decoded == text, "the project's V.42bis round trip differs");
  V42DisposeCompressVars(vars);

  Bytes peerCoded, peerDecoded;
  peerCoded.reserve(text.size());
  peerDecoded.reserve(text.size());
  // One spandsp state serves both directions with a sink for each, so it isn't set up again
  // between the passes. The null first argument makes the library allocate the state, which
  // v42bis_free releases.
  v42bis_state_t* peer = v42bis_init(nullptr, V42BIS_P0_BOTH_DIRECTIONS, 1024, 250, AppendMessage, &peerCoded,
                                     1024, AppendMessage, &peerDecoded, 1024);
  start = ProcessSeconds();
  v42bis_compress(peer, text.data(), static_cast<int>(text.size()));
  v42bis_compress_flush(peer);
  double peerCompress = ProcessSeconds() - start;
  start = ProcessSeconds();
  v42bis_decompress(peer, peerCoded.data(), static_cast<int>(peerCoded.size()));
  v42bis_decompress_flush(peer);
  double peerDecompress = ProcessSeconds() - start;
  RequireOrExit(kProgram, peerDecoded == text, "spandsp's V.42bis round trip differs");
  v42bis_free(peer);

  // Ratios are project over peer: 0.6 s against 0.5 s prints 1.20x, so above 1 the project is
  // slower.
  std::printf("V.42bis 10 MB mixed text: sizes %zu (project) %zu (spandsp)\n", coded.size(),
              peerCoded.size());
  std::printf("  compress   %.3f s vs %.3f s  ratio %.2fx\n", ownCompress, peerCompress,
              ownCompress / peerCompress);
  std::printf("  decompress %.3f s vs %.3f s  ratio %.2fx\n", ownDecompress, peerDecompress,
              ownDecompress / peerDecompress);
}

constexpr int kWidth = 1728;
constexpr int kRowBytes = kWidth / 8;
constexpr int kRows = 2200;
constexpr int kPages = 100;

// A page like typed text: white with short black runs in bands.
std::vector<Bytes> TextPage() {
  std::mt19937 random(1728);
  std::vector<Bytes> page;
  for (int r = 0; r < kRows; ++r) {
    Bytes row(kRowBytes, 0);
    // Of every 40 rows the first 14 carry ink, which makes 55 x 14 = 770 inked rows and 1430 blank
    // ones.
    if ((r / 20) % 2 == 0 && r % 20 < 14) {
      for (int x = 100; x < kWidth - 100;) {
        // Black runs are 1 to 6 pixels and the white gaps after them 2 to 13.
        int black = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < black && x < kWidth; ++i, ++x)
          row[static_cast<size_t>(x / 8)] |= 0x80 >> (x % 8);
        x += 2 + static_cast<int>(random() % 12);
      }
    }
    page.push_back(row);
  }
  return page;
}

void BenchT4() {
  std::vector<Bytes> page = TextPage();
  Bytes coded;
  coded.reserve(8 * 1024 * 1024);
  uint8_t line[4096];
  double start = ProcessSeconds();
  for (int p = 0; p < kPages; ++p) {
    // Clearing keeps the capacity, and after the loop coded holds just the last page, which the
    // decode loop then reads 100 times.
    coded.clear();
    for (const Bytes& row : page) {
      int32_t n = EncodeT4(row.data(), kRowBytes, line, sizeof line, kWidth, 0, 0);
      coded.insert(coded.end(), line, line + n);
    }
    // The return-to-control sequence ends the page; line is free for reuse because the last row
    // has already been copied out.
    int32_t n = T4AddRTC(line);
    coded.insert(coded.end(), line, line + n);
  }
  double ownEncode = ProcessSeconds() - start;
  // The ring has room for a whole coded page, since each page goes in with a single AppendTo.
  Bytes ring(coded.size() + 16);
  Bytes row(kRowBytes);
  TT4FaxLine reader;
  reader.Init(ring.data(), static_cast<int32_t>(ring.size()));
  int good = 0;
  start = ProcessSeconds();
  for (int p = 0; p < kPages; ++p) {
    reader.Reset();
    const uint8_t* source = coded.data();
    int32_t count = static_cast<int32_t>(coded.size()), appended = 0;
    reader.AppendTo(&source, &count, &appended);
    reader.SkipPastEOL();
    for (int r = 0; r < kRows; ++r) {
      int32_t written = 0;
      // The results are summed and must reach 100 x 2200 = 220000.
      good += reader.DecodeLine(row.data(), kRowBytes, written, true);
    }
  }
  double ownDecode = ProcessSeconds() - start;
  RequireOrExit(kProgram, good == kPages * kRows && row == page.back(),
                "the project's T.4 round trip differs");

  std::string tiffBytes;
  start = ProcessSeconds();
  for (int p = 0; p < kPages; ++p) {
    std::ostringstream stream;
    TIFF* tiff = TIFFStreamOpen("page", static_cast<std::ostream*>(&stream));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kRows);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX3);
    // Zero options select plain one-dimensional coding without fill bits, to match the project's
    // encoder.
    TIFFSetField(tiff, TIFFTAG_GROUP3OPTIONS, 0);
    // Zero bits are white, as in the rows TextPage builds.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // The whole page forms one strip.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRows);
    for (int r = 0; r < kRows; ++r)
      TIFFWriteScanline(tiff, page[static_cast<size_t>(r)].data(), static_cast<uint32_t>(r), 0);
    // Closing writes out the pending strip and the directory, so the string must be taken
    // afterwards.
    TIFFClose(tiff);
    tiffBytes = stream.str();
  }
  double peerEncode = ProcessSeconds() - start;
  bool same = true;
  start = ProcessSeconds();
  for (int p = 0; p < kPages; ++p) {
    std::istringstream stream(tiffBytes);
    TIFF* tiff = TIFFStreamOpen("page", static_cast<std::istream*>(&stream));
    for (int r = 0; r < kRows; ++r) {
      TIFFReadScanline(tiff, row.data(), static_cast<uint32_t>(r), 0);
      // Comparing on the first pass alone keeps the check's cost to a hundredth of the timed rows.
      if (p == 0) same = same && row == page[static_cast<size_t>(r)];
    }
    TIFFClose(tiff);
  }
  double peerDecode = ProcessSeconds() - start;
  RequireOrExit(kProgram, same, "libtiff's round trip differs");

  // The libtiff size includes the TIFF header and directory, while the project's is the bare coded
  // page.
  std::printf("T.4 100 pages of 1728 x 2200: %zu bytes a page (project) %zu (libtiff file)\n", coded.size(),
              tiffBytes.size());
  std::printf("  encode %.3f s vs %.3f s  ratio %.2fx\n", ownEncode, peerEncode, ownEncode / peerEncode);
  std::printf("  decode %.3f s vs %.3f s  ratio %.2fx\n", ownDecode, peerDecode, ownDecode / peerDecode);
}

}  // namespace

int main() {
  InitHostStandaloneHeap(64 * 1024 * 1024);
  // A null handler silences libtiff's warnings, so they don't mix with the figures.
  TIFFSetWarningHandler(nullptr);
  BenchV42bis();
  BenchT4();
  return 0;
}
