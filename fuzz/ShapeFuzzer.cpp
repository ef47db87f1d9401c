// Fuzzes the shape core over shape values built from any bytes: binaries of every shape class (of any
// length), polygon and region frames over any data, nested lists (one holding itself), and style frames
// with pens, modes, patterns, clipping shapes and transforms. Each value goes through bounds, drawing
// into a 4-bit port, hit testing, finding and the in-place verbs; errors are caught, faults are not.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "interpreter/ObjectStartup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"
#include "views/paragraph/StyleSave.h"

namespace {

GrafPort* gPort = nullptr;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  bool Done() const { return at >= size; }
};

Ref Binary(Reader& in, const char* cls, long length) {
  RefVar binary(AllocateBinary(RefVar(Intern(cls)), length));
  char* bytes = BinaryData(binary.Get());
  for (long i = 0; i < length; ++i)
    bytes[i] = static_cast<char>(in.Byte());
  return binary.Get();
}

void Slot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}

Ref SmallInt(Reader& in) {
  return MAKEINT(static_cast<int8_t>(in.Byte()));
}

Ref Shape(Reader& in, int depth) {
  if (in.Done() || depth > 6) return NILREF;
  static const char* kClasses[] = {"rectangle", "oval", "roundRectangle", "line", "wedge"};
  uint8_t op = in.Byte();
  switch (op % 14) {
    case 0:
      return NILREF;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: {
      // The figures' words keep within +-16383: the oval stepper of graphics overflows its 16.16 edges
      // for ovals that reach x = 32767, a fault of graphics that its own fuzzing covers, not this one.
      RefVar binary(Binary(in, kClasses[op % 14 - 1], in.Byte() % 16));
      char* bytes = BinaryData(binary.Get());
      for (long i = 1; i < Length(binary); i += 2)
        bytes[i] = static_cast<char>(static_cast<int8_t>(bytes[i]) / 2);
      return binary.Get();
    }
    case 6:
    case 7: {
      RefVar frame(AllocateFrame());
      bool poly = op % 14 == 6;
      Slot(frame, "class", RefVar(Intern(poly ? "polygon" : "region")));
      Slot(frame, "data", RefVar(Binary(in, poly ? "polygonData" : "regionData", in.Byte() % 64)));
      return frame.Get();
    }
    case 8: {
      RefVar style(AllocateFrame());
      uint8_t which = in.Byte();
      if (which & 1) Slot(style, "pensize", RefVar(SmallInt(in)));
      if (which & 2) Slot(style, "transferMode", RefVar(MAKEINT(in.Byte() % 24)));
      if (which & 4) Slot(style, "fillPattern", RefVar(MAKEINT(in.Byte() % 7)));
      if (which & 8) Slot(style, "penPattern", RefVar(MAKEINT(in.Byte() % 7)));
      if (which & 16) Slot(style, "selection", RefVar(MAKEINT(in.Byte() % 12)));
      if (which & 32) {
        RefVar pair(MakeArray(2));
        SetArraySlotRef(pair.Get(), 0, SmallInt(in));
        SetArraySlotRef(pair.Get(), 1, SmallInt(in));
        Slot(style, "transform", pair);
      }
      if (which & 64) Slot(style, "clipping", RefVar(Shape(in, depth + 1)));
      return style.Get();
    }
    case 9: {
      long count = in.Byte() % 6;
      RefVar list(MakeArray(0));
      for (long i = 0; i < count; ++i)
        AddArraySlot(list, RefVar(Shape(in, depth + 1)));
      return list.Get();
    }
    case 10: {
      RefVar list(MakeArray(0));
      AddArraySlot(list, RefVar(Shape(in, depth + 1)));
      AddArraySlot(list, list);
      return list.Get();
    }
    case 11:
    case 12: {
      RefVar frame(AllocateFrame());
      Slot(frame, "class", RefVar(Intern(op % 14 == 11 ? "TextBox" : "picture")));
      Slot(frame, "bounds", RefVar(Binary(in, "boundsRect", in.Byte() % 10)));
      Slot(frame, "data", RefVar(Binary(in, "picture", in.Byte() % 48)));
      return frame.Get();
    }
    default:
      return SmallInt(in);
  }
}

template <typename Body>
void Try(Body&& body) {
  TExceptionHandler handler;
  handler.Run(body);
}

}  // namespace

// The object system with its interpreter (style frames are read along `_proto`), graphics, and a 4-bit
// off-screen port of 64 x 48 pixels made current.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  constexpr long kWidth = 64;
  constexpr long kHeight = 48;
  constexpr long kDepth = 4;
  static uint8_t pixels[kWidth * kDepth / 8 * kHeight];
  static GrafPort port;
  InitHostStandaloneHeap(64 * 1024 * 1024);
  InitROMSymbols();
  gObjectHeapSize = 4 * 1024 * 1024;
  InitObjects();
  InitGraf();
  OpenPort(&port);
  PixelMap bits{};
  bits.baseAddr = pixels;
  bits.rowBytes = kWidth * kDepth / 8;
  bits.bounds = Rect{0, 0, kHeight, kWidth};
  bits.pixMapFlags = kPixMapPointerStorage | kDepth;
  bits.deviceRes = Point{72, 72};
  SetPortBits(&bits);
  port.portRect = bits.bounds;
  RectRgn(port.visRgn, &port.portRect);
  gPort = &port;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SetPort(gPort);
  Reader in{data, size};
  RefVar shape;
  Try([&] { shape = Shape(in, 0); });
  RefVar style;
  Try([&] { style = Shape(in, 5); });
  Point at{static_cast<int16_t>(in.Byte() % 48), static_cast<int16_t>(in.Byte() % 64)};
  RefVar nil(NILREF);
  Try([&] {
    Rect r{};
    ShapeBounds(shape, &r);
  });
  Try([&] { DrawShape(shape, style, Point{2, 3}); });
  Try([&] {
    RefVar path(MakeArray(0));
    HitShape(shape, at, path);
  });
  Try([&] { FFindShape(nil, shape, RefVar(MAKEINT(at.h)), RefVar(MAKEINT(at.v)), style); });
  Try([&] { FOffsetShape(nil, shape, RefVar(MAKEINT(3)), RefVar(MAKEINT(-2))); });
  Try([&] { FMungeShape(nil, shape, RefVar(Intern("rotateright")), style); });
  Try([&] {
    RefVar dst(ToObject(Rect{0, 0, 20, 30}));
    FScaleShape(nil, shape, nil, dst);
  });
  Try([&] { DrawShape(shape, nil, Point{0, 0}); });
  return 0;
}
