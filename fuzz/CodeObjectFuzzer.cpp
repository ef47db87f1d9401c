// Fuzzes the translation of objects stored in a package's code binary: any bytes as the code, every
// word-aligned offset taken as an object's reference. Each one becomes a script object or the
// system's "armcpu: " exception; nothing may crash, loop or exhaust the host stack.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "fuzz/FuzzObjectHeap.h"
#include "objects/GarbageCollector.h"
#include "packages/native/NativeWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool made = false;
  if (!made) {
    MakeFuzzObjectHeap();
    // The translation reports every refused object on standard error; the fuzzer's own output and the
    // sanitizers' reports do not go through this stream.
    stderr = std::fopen("/dev/null", "w");
    made = true;
  }
  if (size < 12 || size > 4096) return 0;
  TExceptionHandler outer;
  outer.Run([&] {
    RefVar code(AllocateBinary(RefVar(Intern("binary")), static_cast<long>(size)));
    std::memcpy(BinaryData(code), data, size);
    TNativeWorld world(code);
    for (size_t offset = 0; offset + 12 <= size; offset += 4) {
      TExceptionHandler handler;
      handler.Run([&] { world.ToHost(world.CodeBase() + static_cast<unsigned int>(offset) + 1); });
    }
    world.EndOfCalls();
  });
  GC();
  return 0;
}
