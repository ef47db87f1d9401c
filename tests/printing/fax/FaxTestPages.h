// Pages for the fax tests: random rows of runs, and the rows of a TIFF page that libspandsp wrote, read
// back through netpbm's tifftopnm.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace FaxTestPages {

using Bytes = std::vector<uint8_t>;
using Page = std::vector<Bytes>;

// Rows of random black and white runs, some of them long.
Page RandomPage(std::mt19937& random, int32_t bytesPerRow, int rows);
// The rows of a one-page TIFF file (empty when it cannot be read).
Page ReadTiffPage(const std::string& path);
// Decodes one-dimensional coded page data of a width with libspandsp's T.4 decoder; the rows it wrote,
// and its count of bad rows.
Page DecodeWithSpandsp(const Bytes& coded, int32_t width, int* badRows);

}  // namespace FaxTestPages
