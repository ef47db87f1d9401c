// What views draw, pixel for pixel: scenes of a few views drawn by an update of the whole screen and
// compared with the PBM images kept in tests/views/images/ (a scene's image is its name). A scene that
// differs leaves its actual image in the test's temporary directory. With VELTOR_WRITE_VIEW_IMAGES set
// the test writes the images instead of comparing them (for a deliberate change of the drawing).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/ScreenBridge.h"
#include "tests/support/views/ViewTestHost.h"

namespace {

constexpr long kSceneWidth = 64;
constexpr long kSceneHeight = 48;

// The key view's default button and caret slip, as the key view would answer them.
TView* gButton = nullptr;
TView* gSlip = nullptr;

class ViewImagesTest : public ViewTest {
 protected:
  // The scene's rectangle of the screen as a binary PBM.
  static std::string SceneImage() {
    std::string image = "P4\n" + std::to_string(kSceneWidth) + " " + std::to_string(kSceneHeight) + "\n";
    for (long v = 0; v < kSceneHeight; ++v) {
      for (long h = 0; h < kSceneWidth; h += 8) {
        unsigned char byte = 0;
        for (long k = 0; k < 8; ++k)
          if (GetPixel(&gfxGlobals.screenBits, h + k, v) != 0) byte |= static_cast<unsigned char>(0x80 >> k);
        image.push_back(static_cast<char>(byte));
      }
    }
    return image;
  }
};

struct Scene {
  const char* name;
  std::vector<const char*> views;  // templates; "child:" opens under the view before it
  long button = -1;                // the default button's index, or -1
  long slip = -1;                  // the caret slip's index, or -1
};

const Scene kScenes[] = {
    {"fills-frames-shadows",
     {"{viewFlags: 1, viewFormat: 0x5, viewBounds: {left: 2, top: 2, right: 14, bottom: 14}}",
      "{viewFlags: 1, viewFormat: 0x3, viewBounds: {left: 18, top: 2, right: 30, bottom: 14}}",
      "{viewFlags: 1, viewFormat: 0x10251, viewBounds: {left: 37, top: 3, right: 49, bottom: 13}}",
      "{viewFlags: 1, viewFormat: 0x3000152, viewBounds: {left: 2, top: 20, right: 30, bottom: 44}}",
      "{viewFlags: 1, viewFormat: 0x80154, viewBounds: {left: 36, top: 20, right: 58, bottom: 42}}"}},
    {"lines-and-grids",
     {"{viewFlags: 1, viewFormat: 0x5150, viewLineSpacing: 4, viewBounds: {left: 2, top: 2, right: 30, "
      "bottom: "
      "22}}",
      "{viewFlags: 1, viewFormat: 0x3150, viewLineSpacing: 5, viewOriginY: 2, viewBounds: {left: 34, top: 2, "
      "right: 62, bottom: 22}}",
      "{viewFlags: 1, viewFormat: 0x5150, viewLineSpacing: 4, viewgrid: 'squaregrid, viewBounds: {left: 2, "
      "top: "
      "26, right: 62, bottom: 46}}"}},
    {"slips-and-default-button",
     {"{viewFlags: 1, viewFormat: 0x1F1, viewBounds: {left: 4, top: 4, right: 28, bottom: 20}}",
      "{viewFlags: 1, viewFormat: 0x1F1, viewBounds: {left: 36, top: 4, right: 60, bottom: 20}}",
      "{viewFlags: 1, viewFormat: 0x1151, viewBounds: {left: 10, top: 30, right: 54, bottom: 40}}"},
     2,
     1},
    {"pattern-forms",
     {"{viewFlags: 1, viewFormat: 0xE, viewFillPattern: 3, viewBounds: {left: 0, top: 0, right: 16, bottom: "
      "16}}",
      "{viewFlags: 1, viewFormat: 0xE, viewFillPattern: 0x10808080, viewBounds: {left: 16, top: 0, right: "
      "32, "
      "bottom: 16}}",
      "{viewFlags: 1, viewFormat: 0xE, viewFillPattern: call func() begin local b := MakeBinary(8, 'binary); "
      "for "
      "i := 0 to 7 do StuffByte(b, i, if i mod 2 = 0 then 0xF0 else 0x0F); b end with (), viewBounds: {left: "
      "32, "
      "top: 0, right: 48, bottom: 16}}",
      "{viewFlags: 1, viewFormat: 0xE, viewFillPattern: {class: 'ditherPattern, pattern: 2}, viewBounds: "
      "{left: "
      "48, top: 0, right: 64, bottom: 16}}",
      "{viewFlags: 1, viewFormat: 0xE, viewFillPattern: {class: 'ditherPattern, foreground: 0x10000000}, "
      "viewBounds: {left: 0, top: 16, right: 16, bottom: 32}}",
      "{viewFlags: 1, viewFormat: 0x2E1, viewFramePattern: 4, viewBounds: {left: 20, top: 20, right: 44, "
      "bottom: "
      "28}}",
      "{viewFlags: 1, viewFormat: 0xE000, viewlinepattern: 5, viewLineSpacing: 3, viewBounds: {left: 48, "
      "top: "
      "16, right: 64, bottom: 32}}",
      "{viewFlags: 1, viewFormat: 0x6, viewBounds: {left: 0, top: 32, right: 64, bottom: 48}}"}},
    {"clipping-and-siblings",
     {"{viewFlags: 0x21, viewFormat: 0x150, viewBounds: {left: 4, top: 4, right: 30, bottom: 30}}",
      "child:{viewFlags: 1, viewFormat: 0x5, viewBounds: {left: 10, top: 10, right: 60, bottom: 60}}",
      "{viewFlags: 1, viewFormat: 0x3, viewBounds: {left: 34, top: 4, right: 60, bottom: 30}}",
      "{viewFlags: 1, viewFormat: 0x1151, viewBounds: {left: 44, top: 14, right: 62, bottom: 44}}"}},
};

TEST_F(ViewImagesTest, ScenesDrawAsTheirImages) {
  bool write = std::getenv("VELTOR_WRITE_VIEW_IMAGES") != nullptr;
  for (const Scene& scene : kScenes) {
    std::vector<TView*> views;
    for (const char* source : scene.views) {
      std::string text = source;
      TView* parent = nullptr;
      if (text.rfind("child:", 0) == 0) {
        text = text.substr(6);
        parent = views.back();
      }
      text.insert(1, "viewClass: 74, ");
      views.push_back(Open(text.c_str(), parent));
    }
    gButton = scene.button >= 0 ? views[static_cast<size_t>(scene.button)] : nullptr;
    gSlip = scene.slip >= 0 ? views[static_cast<size_t>(scene.slip)] : nullptr;
    gViewHooks.findDefaultButtonAndCaretSlip = [](TView** button, TView** slip) {
      *button = gButton;
      *slip = gSlip;
    };
    if (gButton != nullptr) {
      // A top-level view's regions follow its outer bounds, which the default button's rings grow.
      gRootView->defaultButton = gButton;
      gButton->Clipper()->UpdateRegions(gButton);
      gRootView->ViewVisibleChanged(gButton, false);
    }
    gRootView->Update(nullptr);
    gRootView->Dirty(nullptr);
    gRootView->Update(nullptr);
    std::string actual = SceneImage();
    std::string path = VELTOR_VIEW_IMAGES;
    path += '/';
    path += scene.name;
    path += ".pbm";
    if (write) {
      std::ofstream(path, std::ios::binary) << actual;
    } else {
      std::ifstream in(path, std::ios::binary);
      std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (expected != actual) {
        std::string kept = ::testing::TempDir() + scene.name + ".actual.pbm";
        std::ofstream(kept, std::ios::binary) << actual;
        ADD_FAILURE() << scene.name << " differs from " << path << "; the actual image is " << kept;
      }
    }
    gViewHooks.findDefaultButtonAndCaretSlip = nullptr;
    gButton = gSlip = nullptr;
    for (auto it = views.rbegin(); it != views.rend(); ++it)
      if (IsLiveView(*it) && IsRootView((*it)->parent)) (*it)->RemoveView();
    gRootView->Update(nullptr);
  }
}

}  // namespace
