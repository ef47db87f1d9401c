// What the scaled drawing tests share: transforms made from two rectangles, rectangles compared, a
// port fixture that ends any scaling a test left behind, and the bytes of a picture recorded on a
// fresh canvas clipped to itself.
#pragma once

#include "graphics/GfxScaler.h"
#include "graphics/Pictures.h"
#include "tests/graphics/PictureTestSupport.h"
#include "tests/graphics/ShapeTestSupport.h"

inline bool SameRect(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

inline TTransform TransformOf(Rect src, Rect dst) {
  TTransform t;
  t.Setup(&src, &dst, 0);
  return t;
}

class ScalerPortTest : public ShapePortTest {
 protected:
  void TearDown() override {
    while (TGfxScaler::gScale != nullptr)
      TGfxScaler::StopScaling();
    TGfxScaler::gForcedScaling = 0;
    fPort.grafProcs = nullptr;
    ShapePortTest::TearDown();
  }

  // The picture of what draw() draws on a size x size canvas; empty when none could be opened.
  template <typename Draw>
  Bytes RecordPicture(long size, Draw draw) {
    Canvas(size, size);
    ClipRect(&fPort.portRect);
    const Rect frame = fPort.portRect;
    PicHandle picture = OpenPicture(&frame, false);
    if (picture == nullptr) return Bytes{};
    draw();
    ClosePicture();
    const Bytes bytes = PictureBytes(picture);
    KillPicture(picture);
    return bytes;
  }
};
