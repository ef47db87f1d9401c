// Small pixel maps and patterns for blitter and screen tests: pixels in a vector, the record pointing
// at them (copies point at their own pixels), and pixel access in the map's own columns and rows.
#pragma once

#include <cstring>
#include <random>
#include <vector>

#include "base/Memory.h"
#include "graphics/PixelMaps.h"

// Owns its pixels, so the record from Map() is valid only while this object lives. Declaring a
// copy constructor suppresses the implicit move, so returning or storing by value copies the
// pixels at worst and never leaves a stale address.
class TestPixelMap {
 public:
  TestPixelMap(long width, long height, long depth) {
    // Rows are rounded up to whole 32-bit words: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 =
    // 2 words, 8 bytes. The result must fit the record's 16-bit field.
    long rowBytes = (width * depth + 31) / 32 * 4;
    fPixels.assign(static_cast<size_t>(rowBytes * height), 0);
    fMap.rowBytes = static_cast<int16_t>(rowBytes);
    fMap.bounds = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    fMap.pixMapFlags = kPixMapPointerStorage | static_cast<unsigned long>(depth);
    fMap.deviceRes = Point{72, 72};
    fMap.grayTable = nullptr;
    fMap.baseAddr = fPixels.data();
  }
  TestPixelMap(const TestPixelMap& other) : fPixels(other.fPixels), fMap(other.fMap) {
    fMap.baseAddr = fPixels.data();
  }
  TestPixelMap& operator=(const TestPixelMap&) = delete;
  // Compares every byte, including the padding after each row, but not the bounds or the depth.
  bool operator==(const TestPixelMap& other) const { return fPixels == other.fPixels; }

  PixelMap* Map() { return &fMap; }
  uint32_t Get(long h, long v) const { return static_cast<uint32_t>(GetPixel(&fMap, h, v)); }
  void Set(long h, long v, uint32_t value) { SetPixel(&fMap, h, v, value); }
  void Fill(uint32_t value) {
    for (long v = fMap.bounds.top; v < fMap.bounds.bottom; ++v)
      for (long h = fMap.bounds.left; h < fMap.bounds.right; ++h)
        Set(h, v, value);
  }
  // Fills the row padding too, so that together with == a stray write there is noticed.
  void Randomise(std::mt19937& random) {
    for (auto& byte : fPixels)
      byte = static_cast<uint8_t>(random());
  }

 private:
  std::vector<uint8_t> fPixels;
  PixelMap fMap{};
};

// An 8 x 8 pattern of one pixel value at depth.
class TestPattern {
 public:
  TestPattern(long depth, uint32_t value) {
    // One block holds the record and the pixels behind it: 8 rows of 8 pixels take depth bytes
    // each, 32 bytes in all at depth 4.
    fHandle =
        reinterpret_cast<PatternHandle>(NewHandleClear(sizeof(PixelMap) + static_cast<Size>(8 * depth)));
    PixelMap* map = *fHandle;
    // With offset storage baseAddr holds the distance from the record's start, not an address, so
    // it stays right if the block moves.
    map->baseAddr = reinterpret_cast<void*>(sizeof(PixelMap));
    map->rowBytes = static_cast<int16_t>(depth);
    map->bounds = Rect{0, 0, 8, 8};
    map->pixMapFlags = kPixMapOffsetStorage | static_cast<unsigned long>(depth);
    for (long v = 0; v < 8; ++v)
      for (long h = 0; h < 8; ++h)
        SetPixel(map, h, v, value);
  }
  // The handle has one owner; a copy would dispose of it twice, hence the deleted copy operations.
  ~TestPattern() { DisposHandle(reinterpret_cast<::Handle>(fHandle)); }
  TestPattern(const TestPattern&) = delete;
  TestPattern& operator=(const TestPattern&) = delete;

  PatternHandle Pattern() { return fHandle; }
  void Randomise(std::mt19937& random) {
    auto* bits = static_cast<uint8_t*>(GetPixelMapBits(*fHandle));
    for (long k = 0; k < (*fHandle)->rowBytes * 8; ++k)
      bits[k] = static_cast<uint8_t>(random());
  }

 private:
  PatternHandle fHandle;
};
