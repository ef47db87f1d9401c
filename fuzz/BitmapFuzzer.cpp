// Fuzzes the bitmap readers: any bytes become a pixels record, a bits binary, a mask and a colordata
// entry (its depth and colour table from the bytes too); each bitmap value is then drawn into a 4-bit
// off-screen port, tested pixel by pixel, described and munged. Bad headers must end in the graphics
// error of their field, never in a read or write outside the binaries.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "fuzz/FuzzPort.h"
#include "graphics/GrafPorts.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "objects/FrameMaps.h"
#include "objects/Symbols.h"

namespace {

GrafPort* gPort = nullptr;

Ref Binary(const char* cls, const uint8_t* bytes, size_t length) {
  RefVar binary(AllocateBinary(RefVar(Intern(cls)), static_cast<long>(length)));
  std::memcpy(BinaryData(binary.Get()), bytes, length);
  return binary.Get();
}

void Set(const RefVar& frame, const char* slot, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(slot)), value);
}

// Runs one operation; graphics and type errors are expected answers to bad input.
template <typename Body>
void Try(Body body) {
  TExceptionHandler handler;
  handler.Run(body);
}

void Exercise(const RefVar& bitmap) {
  Rect destination{2, 3, 2, 3};
  Try([&] { DrawBitmap(bitmap, &destination, 1); });
  Try([&] { DrawPicture(bitmap, gPort->portRect, 5, 8); });
  Try([&] { DrawPicture(bitmap, Rect{0, 0, 0, 0}, 0, -1); });
  for (long y = -1; y < 5; ++y)
    for (long x = -1; x < 9; ++x) {
      Try([&] { PtInPicture(x, y, bitmap, true); });
      Try([&] { PtInPicture(x, y, bitmap, false); });
    }
  if (IsFrame(bitmap)) Try([&] { FGetBitmapInfo(RefVar(), bitmap); });
  for (const char* operation : {"fliphorizontal", "flipvertical", "rotate180", "rotateright", "rotateleft"})
    Try([&] { FMungeBitmap(RefVar(), bitmap, RefVar(Intern(operation)), RefVar()); });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPort = MakeFuzzPort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  SetPort(gPort);
  // The first byte splits the rest between the record and the other binaries; the second is the
  // colordata entry's depth.
  const size_t split = 4 + data[0] * (size - 4) / 256;
  const long depth = data[1] & 0x3F;
  const uint8_t* rest = data + 4;
  const size_t restSize = size - 4;
  const size_t first = split - 4;
  {
    RefVar pixels(Binary("pixels", rest, first));
    Exercise(pixels);
    RefVar frame(AllocateFrame());
    Set(frame, "class", RefVar(Intern("bitmap")));
    Set(frame, "data", pixels);
    RefVar bounds(Binary("boundsRect", rest, restSize < 8 ? restSize : 8));
    Set(frame, "bounds", bounds);
    Exercise(frame);
  }
  {
    const uint8_t* other = rest + first;
    const size_t otherSize = restSize - first;
    const size_t half = otherSize / 2;
    RefVar frame(AllocateFrame());
    Set(frame, "bits", RefVar(Binary("bits", other, half)));
    Set(frame, "mask", RefVar(Binary("bits", other + half, otherSize - half)));
    RefVar boundsFrame(
        ToObject(Rect{0, 0, static_cast<int16_t>(data[2] & 15), static_cast<int16_t>(data[3] & 15)}));
    Set(frame, "bounds", boundsFrame);
    Exercise(frame);
    RefVar entry(AllocateFrame());
    Set(entry, "bitdepth", RefVar(MAKEINT(depth)));
    Set(entry, "cbits", RefVar(Binary("bits", other, half)));
    Set(entry, "colortable", RefVar(Binary("binary", other + half, otherSize - half)));
    Set(frame, "colordata", entry);
    Exercise(frame);
  }
  return 0;
}
