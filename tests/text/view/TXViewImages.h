// The styled-text view tests' screen images: the screen's top-left corner as a PGM, compared with (or,
// with VELTOR_WRITE_VIEW_IMAGES, written to) the expected image of that name beside the tests; a
// differing image is kept in the test's temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"

inline void CompareScreenImage(const char* name, long width, long height) {
  std::string image = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  for (long v = 0; v < height; ++v)
    for (long h = 0; h < width; ++h)
      image.push_back(GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? '\0' : '\xFF');
  std::string path = std::string(VELTOR_TEXT_VIEW_IMAGES) + "/" + name + ".pgm";
  if (std::getenv("VELTOR_WRITE_VIEW_IMAGES") != nullptr) {
    std::ofstream(path, std::ios::binary) << image;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected != image) {
    std::string kept = ::testing::TempDir() + name + ".actual.pgm";
    std::ofstream(kept, std::ios::binary) << image;
    ADD_FAILURE() << name << " differs from " << path << "; the actual image is " << kept;
  }
}
