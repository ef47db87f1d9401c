// Fuzzes on-the-fly learning over a learning handle, which scripts can hand back byte for byte. The
// first byte picks the answer index, the rest are the handle's data. Learning must read nothing
// outside the handle, whatever its directory and entries say.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Memory.h"
#include "recognition/cursive-trajectory/CursiveMemory.h"
#include "recognition/cursive-trajectory/CursiveParameters.h"
#include "recognition/cursive-trajectory/LowTypes.h"
#include "recognition/dictionaries/natives/FlyLearning.h"

namespace {
bool gHeapReady = false;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gHeapReady) {
    InitHostStandaloneHeap(16 * 1024 * 1024);
    gHeapReady = true;
  }
  if (size == 0 || size > 65536) return 0;
  Handle handle = HWRMemoryAllocHandle(size - 1);
  if (handle == nullptr) return 0;
  if (size > 1) {
    auto* bytes = static_cast<uint8_t*>(HWRMemoryLockHandle(handle));
    std::memcpy(bytes, data + 1, size - 1);
    HWRMemoryUnlockHandle(handle);
  }
  static XRWORDPARAM param;
  InitXrWordParam(&param, 2);
  std::vector<PS_point_type> trace{{0, -1}, {10, 10}, {20, 20}, {30, 10}, {0, -1}};
  SXrWordLearningRecord record{handle, trace.data(), static_cast<long>(trace.size()), data[0] % 12};
  XRWDoLearning(&record, &param);
  HWRMemoryFreeHandle(handle);
  return 0;
}
