// A work block set up as `low_level` sets it up, over a trace given as points, for the tests of the
// single stages; and small builders of traces. The blocks are freed when the fixture goes.
#pragma once

#include <array>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include "recognition/cursive-trajectory/LineZones.h"
#include "recognition/cursive-trajectory/LowLevel.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/cursive-trajectory/Specl.h"

namespace WorkBlock {

inline PS_point_type PenUp() {
  return PS_point_type{0, -1};
}

// A trace of strokes, each a list of points, framed and parted by pen lifts.
inline std::vector<PS_point_type> Trace(std::initializer_list<std::vector<std::pair<int, int>>> strokes) {
  std::vector<PS_point_type> trace{PenUp()};
  for (const auto& stroke : strokes) {
    for (auto [x, y] : stroke)
      trace.push_back(PS_point_type{static_cast<int16_t>(x), static_cast<int16_t>(y)});
    trace.push_back(PenUp());
  }
  return trace;
}

// Stroke 0: a stem at x 100 from y 10100 down to 10200 (points 1..11, 10 apart). Stroke 1 (points
// 13..22): a bar from (80, 10140) to (120, 10140) across it, then the rest down to a lower turn at
// point 20 and back up-left to (110, 10170).
inline std::vector<PS_point_type> StemAndBar() {
  std::vector<std::pair<int, int>> stem;
  for (int k = 0; k <= 10; ++k)
    stem.push_back({100, 10100 + 10 * k});
  return Trace({stem,
                {{80, 10140},
                 {90, 10140},
                 {100, 10140},
                 {110, 10140},
                 {120, 10140},
                 {125, 10160},
                 {125, 10180},
                 {118, 10190},
                 {112, 10185},
                 {110, 10170}}});
}

class Block {
 public:
  // The index map of unchanged points, made once.
  static const std::array<int16_t, kLowBufferSize>& IdentityMap() {
    static const std::array<int16_t, kLowBufferSize> identity = [] {
      std::array<int16_t, kLowBufferSize> map{};
      for (int i = 0; i < kLowBufferSize; ++i)
        map[static_cast<size_t>(i)] = static_cast<int16_t>(i);
      return map;
    }();
    return identity;
  }

  explicit Block(std::vector<PS_point_type> trace) : trace_(std::move(trace)) {
    rc_ = rc_type{};
    RCSetH(&rc_, kRCPointCount, static_cast<long>(trace_.size()));
    ok_ = PrepareLowData(&low_, trace_.data(), &rc_, &block_) == 1;
    if (!ok_) return;
    SetXYToInitial(&low_);
    FillLowDataTrace(&low_, trace_.data());
    GetLowDataRect(&low_);
    // The index map starts as the identity, as after a filter over unchanged points (copied from one
    // made once: the random tests set up tens of thousands of blocks).
    const std::array<int16_t, kLowBufferSize>& identity = IdentityMap();
    std::memcpy(low_.buffers[2].buf, identity.data(), sizeof identity);
    std::memcpy(low_.buffers[3].buf, identity.data(), sizeof identity);
    InitSpecl(&low_, low_.len_specl_max);
  }
  ~Block() {
    low_dealloc(&block_);
    DeallocSpecl(&low_.specl);
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  bool ok() const { return ok_; }
  low_type* low() { return &low_; }
  rc_type* rc() { return &rc_; }
  std::vector<PS_point_type>& trace() { return trace_; }
  // The list's elements from the head's successor, in list order.
  std::vector<SPEC_TYPE*> List() {
    std::vector<SPEC_TYPE*> elements;
    for (SPEC_TYPE* e = low_.specl[0].next; e != nullptr && elements.size() < 1000; e = e->next)
      elements.push_back(e);
    return elements;
  }
  std::vector<uint8_t> Marks() {
    std::vector<uint8_t> marks;
    for (SPEC_TYPE* e : List())
      marks.push_back(e->mark);
    return marks;
  }

 private:
  std::vector<PS_point_type> trace_;
  rc_type rc_;
  low_type low_;
  int16_t* block_ = nullptr;
  bool ok_ = false;
};

// A block over a trace written on the line from kLineTop to kLineBottom, its thresholds set, with
// special elements added by mark and code, each with its height in the line (and a direction).
struct LineFixture {
  Block block;
  explicit LineFixture(std::vector<PS_point_type> trace) : block(std::move(trace)) {
    low_type* low = block.low();
    low->box = _RECT{0, kLineTop, 2000, kLineBottom};
    DefLineThresholds(low);
  }
  SPEC_TYPE* Add(uint8_t mark, uint8_t code, int16_t ibeg, int16_t iend, uint8_t dir = 0) {
    low_type* low = block.low();
    Mark(low, mark, code, 0, 0, ibeg, iend, static_cast<int16_t>((ibeg + iend) / 2), UNDEF);
    SPEC_TYPE* e = &low->specl[low->len_specl - 1];
    e->attr = static_cast<uint8_t>(dir | HeightInLine(low->y[(ibeg + iend) / 2], low));
    return e;
  }
  low_type* low() { return block.low(); }
};

}  // namespace WorkBlock
