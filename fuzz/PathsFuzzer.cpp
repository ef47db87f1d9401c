// Fuzzes the operations on paths records, which come from pictures and from ink: whatever the words,
// a record whose counts do not fit its handle is left unchanged and bounded as empty, and a sound one
// is walked segment by segment without reading outside its handle.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/Memory.h"
#include "graphics/Curves.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto** h = reinterpret_cast<paths**>(NewHandle(size));
  if (h == nullptr) return 0;
  std::memcpy(*h, data, size);
  const bool sound = PathsRecordSound(h);
  Rect bounds;
  GetPathsBounds(h, &bounds);
  Rect src{0, 0, 7, 3};
  Rect dst{-5, 2, 40, 9};
  OffsetPaths(h, 0x18000, -0x10000);
  ScalePaths(h, 0x20000, 0x8000);
  MapPaths(h, &src, &dst);
  if (!sound) {
    Check(std::memcmp(*h, data, size) == 0);
    Check(bounds.top == 32767 && bounds.left == 32767);
  } else {
    HLock(reinterpret_cast<Handle>(h));
    path* p = reinterpret_cast<path*>(&(*h)->pathCount + 1);
    for (int32_t k = 0; k < (*h)->pathCount; ++k) {
      pathWalker walker;
      InitPathWalker(&walker, p);
      long segments = 0;
      while (NextPathSegment(&walker))
        ++segments;
      Check(segments <= p->pointCount);
      p = NextPath(p);
    }
    Check(reinterpret_cast<char*>(p) <= reinterpret_cast<char*>(*h) + size);
  }
  DisposHandle(reinterpret_cast<Handle>(h));
  return 0;
}
