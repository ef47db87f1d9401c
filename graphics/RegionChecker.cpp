// The structural checker of region records: every read is bounded by the bytes available.
#include "graphics/RegionChecker.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

// Validates a region record, answering an empty string when it is well formed and otherwise a text
// for the first problem found. `CheckRegion` passes the handle's block and its size to
// `CheckRegionRecord`, which checks the header, then walks the scan data: rows of a y, ascending
// x's and `kRgnEnd`, with one more `kRgnEnd` after the last row. Totals gathered on the walk are
// then compared with the box.
std::string Describe(const char* what, long offset) {
  return std::string(what) + " at byte " + std::to_string(offset);
}

}  // namespace

std::string CheckRegionRecord(const void* record, long available) {
  if (available < kRectRgnSize) return "record shorter than 12 bytes";
  Region header;
  std::memcpy(&header, record, sizeof header);
  long size = header.rgnSize;
  if (size > kMaxRgnSize) return "rgnSize above 32767";
  if (size < kRectRgnSize) return "rgnSize below 12";
  // Must come before the scan data is copied, since that copy trusts `size`.
  if (size > available) return "rgnSize larger than the block";
  if (size % 2 != 0) return "odd rgnSize";
  const Rect& box = header.rgnBBox;
  if (size == kRectRgnSize) {
    if (EmptyRect(&box) && !(box.top == 0 && box.left == 0 && box.bottom == 0 && box.right == 0))
      return "empty rectangular region whose box is not 0,0,0,0";
    return "";
  }
  long words = (size - kRectRgnSize) / 2;
  std::vector<int16_t> data(static_cast<size_t>(words));
  std::memcpy(data.data(), static_cast<const char*>(record) + kRectRgnSize, static_cast<size_t>(words * 2));
  long k = 0;
  // Word 0 is at byte 12. Callers pass k - 1 to name the word just read, because `k` has already
  // moved on.
  auto offset = [&](long index) { return kRectRgnSize + 2 * index; };
  long rows = 0;
  long points = 0;
  long firstY = 0;
  long lastY = 0;
  long previousY = 0;
  long minX = 0;
  long maxX = 0;
  std::map<int16_t, long> columns;
  while (true) {
    if (k >= words) return Describe("scan data runs past rgnSize", offset(k));
    int16_t y = data[static_cast<size_t>(k++)];
    if (y == kRgnEnd) break;
    if (rows > 0 && y <= previousY) return Describe("row y not ascending", offset(k - 1));
    if (rows == 0) firstY = y;
    previousY = lastY = y;
    ++rows;
    long count = 0;
    long previousX = 0;
    while (true) {
      if (k >= words) return Describe("row runs past rgnSize", offset(k));
      int16_t x = data[static_cast<size_t>(k++)];
      if (x == kRgnEnd) break;
      if (count > 0 && x <= previousX) return Describe("x not strictly ascending", offset(k - 1));
      if (points == 0 || x < minX) minX = x;
      if (points == 0 || x > maxX) maxX = x;
      previousX = x;
      ++count;
      ++points;
      // Flips the column between open and closed. Rows 0: 0 20, 10: 10 20 and 20: 0 10 touch each
      // x twice, so all end closed.
      columns[x] ^= 1;
    }
    if (count == 0) return Describe("empty row", offset(k - 1));
    if (count % 2 != 0) return Describe("odd number of x's in row", offset(k - 1));
  }
  if (k != words) return Describe("bytes after the final terminator", offset(k));
  // With no rows the first and last y and the x range were never set, so this precedes the box
  // comparison.
  if (rows < 2) return "scan form with fewer than two rows";
  for (const auto& [x, open] : columns) {
    if (open != 0) return "column " + std::to_string(x) + " not closed by the last row";
  }
  if (box.top != firstY || box.bottom != lastY || box.left != minX || box.right != maxX)
    return "box does not match the scan data";
  // Every row has at least two x's, so four points are two rows, and closed columns make their x's
  // equal: one rectangle, which belongs in the 12-byte form.
  if (points == 4) return "a single rectangle in the scan form";
  return "";
}

std::string CheckRegion(RgnHandle rgn) {
  if (rgn == nullptr) return "null handle";
  return CheckRegionRecord(*rgn, static_cast<long>(GetHandleSize(reinterpret_cast<Handle>(rgn))));
}
