// Pictures for tests: the bytes of a recorded picture, and a builder of hand-made opcode streams
// (big-endian words and longs, Rects as top, left, bottom, right).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "graphics/Pictures.h"

using Bytes = std::vector<uint8_t>;

inline Bytes PictureBytes(PicHandle picture) {
  const auto* data = reinterpret_cast<const uint8_t*>(*picture);
  return Bytes(data, data + GetHandleSize(reinterpret_cast<Handle>(picture)));
}

class TStream {
 public:
  TStream& B(long value) {
    fBytes.push_back(static_cast<uint8_t>(value));
    return *this;
  }
  TStream& W(long value) { return B(value >> 8).B(value); }
  TStream& L(long value) { return W(value >> 16).W(value); }
  TStream& R(long top, long left, long bottom, long right) { return W(top).W(left).W(bottom).W(right); }
  TStream& Op(long op) {
    if (fBytes.size() % 2 != 0) B(0);
    return W(op);
  }
  TStream& Raw(std::initializer_list<long> bytes) {
    for (long b : bytes)
      B(b);
    return *this;
  }
  // A picture header with the size of the whole stream (set by `Picture`) and the frame.
  static TStream Header(long top, long left, long bottom, long right) {
    TStream s;
    s.W(0).R(top, left, bottom, right);
    return s;
  }
  // The version-2 start that the recorder writes.
  TStream& Version2() { return Op(kPicVersion).W(kPicVersion2); }
  Bytes Done() {
    Bytes bytes = fBytes;
    bytes[0] = static_cast<uint8_t>(bytes.size() >> 8);
    bytes[1] = static_cast<uint8_t>(bytes.size());
    return bytes;
  }
  // The stream as a picture handle that the caller frees with `KillPicture`.
  PicHandle Picture() {
    Bytes bytes = Done();
    Handle h = NewHandle(bytes.size());
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<uint8_t*>(*h));
    return reinterpret_cast<PicHandle>(h);
  }

 private:
  Bytes fBytes;
};
