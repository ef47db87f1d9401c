// The fixture the paragraph view's tests share: a booted view system with the paragraph class joined
// and the ROM's first font family as 'vesk in the font registry.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_test_fixture {

inline std::string Bounds(long left, long top, long right, long bottom) {
  return "{left: " + std::to_string(left) + ", top: " + std::to_string(top) +
         ", right: " + std::to_string(right) + ", bottom: " + std::to_string(bottom) + "}";
}

// The screen's top-left 104 by 54 pixels as a PGM, compared with (or, with VELTOR_WRITE_VIEW_IMAGES,
// written to) the expected image of that name.
inline void CompareScreen(const char* name) {
  std::string image = "P5\n104 54\n255\n";
  for (long v = 0; v < 54; ++v)
    for (long h = 0; h < 104; ++h)
      image.push_back(GetPixel(&gfxGlobals.screenBits, h, v) != 0 ? '\0' : '\xFF');
  std::string path = std::string(VELTOR_PARAGRAPH_IMAGES) + "/" + name + ".pgm";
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

// A paragraph's characters as ASCII: '@' for an inserted item (an ink word), '|' for a return.
inline std::string Chars(Ref string) {
  std::string out;
  if (!IsString(string)) return "<not a string>";
  const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(string));
  for (long i = 0; chars[i] != 0; ++i)
    out += chars[i] == 0xF701 ? '@' : chars[i] == 13 ? '|' : static_cast<char>(chars[i]);
  return out;
}

class ParagraphViewTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    RegisterParagraphViewClass();
    RegisterROMFamilyAsVesk();
  }
  // The template of a paragraph of text in 'vesk at size 10, with more slots as given.
  static std::string ParagraphSource(const std::string& text, long left, long top, long right, long bottom,
                                     const std::string& extra) {
    return "{viewClass: 81, viewFlags: 1, text: \"" + text +
           "\", viewFont: {family: 'vesk, face: 0, size: 10}, viewBounds: " +
           Bounds(left, top, right, bottom) + extra + "}";
  }
  // A paragraph of text at (0, 0)-(220, 200), its caches made.
  TParagraphView* Paragraph(const std::string& text, const std::string& extra = "", TView* parent = nullptr) {
    auto* view =
        static_cast<TParagraphView*>(Open(ParagraphSource(text, 0, 0, 220, 200, extra).c_str(), parent));
    view->CreateAllCaches();
    return view;
  }
};

}  // namespace paragraph_test_fixture
