// Fuzzes the styled-text engine's reader of container streams: any bytes as a stream, the container's
// base at an offset the first byte chooses. Every value the table names is focused, its characters
// copied out and its objects read: a table may name at most three values, a value must lie inside the
// stream, and no object is ever taken from the bytes (the stream was not written by this process), so
// every object read is refused.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzReader.h"
#include "base/Memory.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXRuler.h"
#include "text/engine/TXRun.h"
#include "text/engine/TXStream.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    return true;
  }();
  (void)started;
  FuzzReader in{data, size};
  long base = in.Byte() % 8;
  TXHandleStream stream;
  Check(stream.WriteBytes(data + in.at, static_cast<long>(size - in.at)) == 0);
  long streamSize = 0;
  stream.GetSize(&streamSize);
  stream.SetPosition(std::min(base, streamSize));
  TXLocalContainer container(&stream);
  container.GetAvailTypes();
  for (unsigned long type : {kTXTextType, kTXRunKind, kTXRulerKind}) {
    if (container.FocusOnValue(type) != 0) continue;
    long bytes = 0;
    Check(container.GetValueSize(&bytes) == 0);
    Check(bytes >= 0 && bytes <= streamSize);
    if (type == kTXTextType) {
      TXTextDescriptor source;
      Check(container.AcquireTextDescriptor(&source) == 0);
      std::vector<unsigned short> text(static_cast<size_t>(source.count) + 1);
      TXTextDescriptor target;
      target.Set(text.data(), source.count);
      Check(source.CopyTo(&target, source.count) == 0);
      container.ReleaseTextDescriptor(&source);
      continue;
    }
    long count = 0;
    Check(container.GetCountObjects(&count) == 0);
    for (long i = 0; i < count && i < 64; ++i) {
      TXAttrObject* object = nullptr;
      long length = 0;
      unsigned char owned = 0;
      long result = container.ReadObject(i, &object, &length, &owned);
      Check(result != 0 && object == nullptr);
      if (result == kTXErrShortRead) break;
    }
  }
  return 0;
}
