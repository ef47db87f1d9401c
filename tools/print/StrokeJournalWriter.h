// Writes version-2 stroke-journal files for the booted world's replays: pen strokes with their ticks,
// then a word section that labels the strokes of each word or shape. Nothing here reads a journal;
// the system's own reader (system/StrokeJournal.cpp) is the one that must accept what is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace print_corpus {

// File layout (big-endian):
//   0   2  0
//   2   2  version 2
//   4   2  the number of stroke records
//   6   2  the nominal sample rate (80 a second)
//   8   2  spare, 0
//  10  14  zero bytes
//  24      the stroke records: length (16 + 12 n), samples n, start tick, end tick, then per sample
//          x and y as 16.16 pixels in whole eighths, the pen flags 3 and a zero half-word
//          then 'WRPL', the number of labels and per label: the stroke count (2 bytes), the tag
//          (4 bytes), the characters (2 bytes) and the text as 2-byte characters, padded to 4 bytes.
// Ticks count sixtieths of a second; a stroke lasts n x 60 / 80 ticks (at least 1), and the next
// starts 12 ticks after it ends.
class StrokeJournalWriter {
 public:
  static constexpr uint32_t kRate = 80;
  static constexpr uint32_t kStrokeGapTicks = 12;

  // A pen stroke of 16.16 x, y pairs, begun at the current tick.
  void AddStroke(const std::vector<int32_t>& xy);
  // A stroke that lasts the given ticks, the next one starting `gapTicks` after it ends.
  void AddStroke(const std::vector<int32_t>& xy, uint32_t ticks, uint32_t gapTicks);
  // A stroke as a pen writes it: its samples, then the sample where the pen lifts, at its last point.
  // The replay hands a record's last sample to the tablet as the pen-up, so a record of the drawn
  // samples alone would reach the recognizers one point short.
  void AddPenStroke(const std::vector<int32_t>& xy);
  // A tap: the pen held still at one point (in pixels) for 6 ticks; the next stroke starts 12 ticks
  // after the tap went down, so two taps in a row make a double tap.
  void AddTap(double x, double y);
  // The pen stays up for that many more ticks.
  void Pause(uint32_t ticks) { tick_ += ticks; }
  // A label for the next `strokes` strokes of the word section.
  void AddLabel(uint32_t strokes, uint32_t tag, const std::string& text);
  uint32_t Tick() const { return tick_; }
  long Strokes() const { return strokes_; }

  std::vector<uint8_t> Bytes() const;
  bool Write(const std::string& path) const;

 private:
  std::vector<uint8_t> records_;
  std::vector<uint8_t> labels_;
  long strokes_ = 0;
  long labelCount_ = 0;
  uint32_t tick_ = 0;
};

constexpr uint32_t kWordLabelTag = 0x57524543;   // 'WREC'
constexpr uint32_t kShapeLabelTag = 0x47534850;  // 'GSHP'

}  // namespace print_corpus
