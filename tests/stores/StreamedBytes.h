// The streamed form of an object as bytes, for tests that hand streamed objects to a reader (package
// parts, wires, files).
#pragma once

#include <cstdint>
#include <vector>

#include "base/PtrPipe.h"
#include "objects/RefHandles.h"
#include "stores/StreamedObjects.h"

inline std::vector<uint8_t> StreamedBytes(const RefVar& object) {
  CPtrPipe sizer;
  TObjectWriter measure(object, sizer, 0);
  std::vector<uint8_t> bytes(static_cast<size_t>(measure.Size()));
  CPtrPipe pipe;
  pipe.Init(bytes.data(), static_cast<long>(bytes.size()));
  TObjectWriter writer(object, pipe, 0);
  writer.Write();
  return bytes;
}
