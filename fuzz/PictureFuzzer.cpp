// Fuzzes the picture player over any bytes: the picture lies in a block of exactly its size, so the
// sanitizer sees any read beyond it; playback goes into a 4-bit off-screen port that records what it
// plays, and the recorded picture must play again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzPort.h"
#include "graphics/GrafPorts.h"
#include "graphics/Pictures.h"

namespace {

GrafPort* gPort = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPort = MakeFuzzPort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* copy = std::malloc(size == 0 ? 1 : size);
  std::memcpy(copy, data, size);
  auto picture = reinterpret_cast<PicHandle>(NewFakeHandle(copy, size));
  if (picture != nullptr) {
    SetPort(gPort);
    const Rect frame = gPort->portRect;
    PicHandle again = OpenPicture(&frame, false);
    const Rect destination{3, -2, 40, 70};
    DrawPicture(picture, &destination, false);
    ClosePicture();
    DisposHandle(reinterpret_cast<Handle>(picture));
    if (again != nullptr) {
      DrawPicture(again, &frame, false);
      KillPicture(again);
    }
  }
  std::free(copy);
  return 0;
}
