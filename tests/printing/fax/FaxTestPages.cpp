/*
 * Makes random black-and-white pages and decodes T.4 coded ones through libspandsp, so that tests
 * can compare rows sent with rows read back. The decoder writes a temporary TIFF, which tifftopnm
 * turns into a raw PBM that is parsed into rows. Failures give an empty page rather than an error,
 * so callers must check the row count.
 */
#include "FaxTestPages.h"

#include <spandsp.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>

namespace FaxTestPages {

Page RandomPage(std::mt19937& random, int32_t bytesPerRow, int rows) {
  Page page;
  for (int r = 0; r < rows; ++r) {
    Bytes row(static_cast<size_t>(bytesPerRow), 0);
    const int32_t width = 8 * bytesPerRow;
    int32_t x = 0;
    bool black = random() % 2;
    while (x < width) {
      // About one run in four may reach 899 pixels, the rest at most 39, so lines mix long and
      // short codes; a run of 0 only flips the colour.
      int32_t run =
          random() % 4 == 0 ? static_cast<int32_t>(random() % 900) : static_cast<int32_t>(random() % 40);
      for (int32_t i = 0; i < run && x < width; ++i, ++x)
        if (black) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      black = !black;
    }
    page.push_back(row);
  }
  return page;
}

Page ReadTiffPage(const std::string& path) {
  Page page;
  FILE* pipe = popen(("tifftopnm -quiet '" + path + "' 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return page;
  std::string data;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    data.append(chunk, n);
  pclose(pipe);
  // "P4", width, height, one white space, then the rows.
  size_t at = 0;
  int fields[2] = {0, 0};
  auto skipSpace = [&] {
    while (at < data.size() && (isspace(static_cast<unsigned char>(data[at])) || data[at] == '#')) {
      if (data[at] == '#')
        while (at < data.size() && data[at] != '\n')
          ++at;
      else
        ++at;
    }
  };
  // Empty output, as when tifftopnm fails, also ends here.
  if (data.compare(0, 2, "P4") != 0) return page;
  at = 2;
  for (int& field : fields) {
    skipSpace();
    while (at < data.size() && isdigit(static_cast<unsigned char>(data[at])))
      field = field * 10 + (data[at++] - '0');
  }
  // Skips exactly one byte: skipSpace would also swallow leading row bytes such as 0x20.
  ++at;
  const size_t rowBytes = static_cast<size_t>((fields[0] + 7) / 8);
  for (int r = 0; r < fields[1] && at + rowBytes <= data.size(); ++r, at += rowBytes)
    page.emplace_back(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + rowBytes));
  return page;
}

Page DecodeWithSpandsp(const Bytes& coded, int32_t width, int* badRows) {
  char path[] = "/tmp/fax-page-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  t4_rx_state_t* rx = t4_rx_init(nullptr, path, T4_COMPRESSION_ITU_T4_1D);
  if (rx == nullptr) {
    std::remove(path);
    return {};
  }
  t4_rx_set_rx_encoding(rx, T4_COMPRESSION_ITU_T4_1D);
  t4_rx_set_image_width(rx, width);
  t4_rx_start_page(rx);
  t4_rx_put_chunk(rx, coded.data(), static_cast<int>(coded.size()));
  t4_stats_t stats;
  t4_rx_get_transfer_statistics(rx, &stats);
  // Stays untouched on the early returns above, so a caller's initial -1 survives.
  if (badRows != nullptr) *badRows = stats.bad_rows;
  // Ending the page and freeing the decoder completes the TIFF before it is read.
  t4_rx_end_page(rx);
  t4_rx_free(rx);
  Page page = ReadTiffPage(path);
  std::remove(path);
  return page;
}

}  // namespace FaxTestPages
