// The stroke-journal writer of the corpus tools (StrokeJournalWriter.h).
#include "tools/print/StrokeJournalWriter.h"

#include <algorithm>
#include <cstdio>

namespace print_corpus {
namespace {

// Builds a stroke journal in memory and saves it. Strokes and labels are appended big-endian to
// two separate buffers, so their calls may be interleaved, while a running tick counter places
// each stroke in time. Bytes joins a header and both buffers without changing them, and Write
// saves the result.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}

}  // namespace

void StrokeJournalWriter::AddStroke(const std::vector<int32_t>& xy) {
  const uint32_t n = static_cast<uint32_t>(xy.size() / 2);
  // 100 samples last 100 * 60 / 80 = 75 ticks; a single sample would round down to 0, so it gets
  // 1.
  AddStroke(xy, std::max<uint32_t>(1, n * 60 / kRate), kStrokeGapTicks);
}

void StrokeJournalWriter::AddPenStroke(const std::vector<int32_t>& xy) {
  std::vector<int32_t> lifted = xy;
  // The point is copied from xy, not from lifted, whose own growth could invalidate the iterators;
  // an empty stroke has no point to repeat.
  if (xy.size() >= 2) lifted.insert(lifted.end(), xy.end() - 2, xy.end());
  AddStroke(lifted);
}

void StrokeJournalWriter::AddTap(double x, double y) {
  const auto fx = static_cast<int32_t>(x * 65536);
  const auto fy = static_cast<int32_t>(y * 65536);
  AddStroke({fx, fy, fx, fy, fx, fy}, 6, 6);
}

void StrokeJournalWriter::AddStroke(const std::vector<int32_t>& xy, uint32_t ticks, uint32_t gapTicks) {
  const uint32_t n = static_cast<uint32_t>(xy.size() / 2);
  const uint32_t end = tick_ + ticks;
  Put32(records_, 16 + 12 * n);
  Put32(records_, n);
  Put32(records_, tick_);
  Put32(records_, end);
  for (size_t i = 0; i + 1 < xy.size(); i += 2) {
    // The tablet keeps whole eighths of a pixel.
    Put32(records_, static_cast<uint32_t>((xy[i] + 4096) & ~8191));
    // Adding half of 8192 before clearing the low 13 bits rounds to the nearest eighth: 70000
    // becomes 73728, which is 1.125 pixels.
    Put32(records_, static_cast<uint32_t>((xy[i + 1] + 4096) & ~8191));
    Put16(records_, 3);
    Put16(records_, 0);
  }
  tick_ = end + gapTicks;
  ++strokes_;
}

void StrokeJournalWriter::AddLabel(uint32_t strokes, uint32_t tag, const std::string& text) {
  Put16(labels_, strokes);
  Put32(labels_, tag);
  Put16(labels_, static_cast<uint32_t>(text.size()));
  for (char c : text)
    Put16(labels_, static_cast<unsigned char>(c));
  // The label's head takes 8 bytes, so "pen" ends at 14 and this half-word brings it to 16.
  if (text.size() % 2 == 1) Put16(labels_, 0);
  ++labelCount_;
}

std::vector<uint8_t> StrokeJournalWriter::Bytes() const {
  std::vector<uint8_t> file;
  Put16(file, 0);
  Put16(file, 2);
  Put16(file, static_cast<uint32_t>(strokes_));
  Put16(file, kRate);
  Put16(file, 0);
  file.resize(24, 0);
  file.insert(file.end(), records_.begin(), records_.end());
  Put32(file, 0x5752504C);  // 'WRPL'
  Put32(file, static_cast<uint32_t>(labelCount_));
  file.insert(file.end(), labels_.begin(), labels_.end());
  return file;
}

bool StrokeJournalWriter::Write(const std::string& path) const {
  const std::vector<uint8_t> file = Bytes();
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Closing comes first so that it happens even after a short write; its result counts because
  // buffered bytes may fail to reach the file only now.
  return std::fclose(out) == 0 && written;
}

}  // namespace print_corpus
