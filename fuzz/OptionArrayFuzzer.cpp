// Fuzzes option arrays built from a block that came from elsewhere, as a tool builds one from another
// task's shared memory or from a sub-array option: any bytes with any count either build nothing or
// build an array whose every option lies inside its block, which iterators, searches, inserts, removals
// and merges then walk without reading or writing outside it.
//
// Input: byte 0 is the count (signed), or 0x7F followed by an 8-byte count; byte 1 steers the
// changes; the rest is the packed block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "base/Memory.h"
#include "comms/tools/OptionArray.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Every option of the array lies inside its block, one after another.
void CheckInside(TOptionArray& array) {
  unsigned long used = 0;
  Check(TOptionArray::ValidPackedOptions(array.Block(), array.PackedSize(), array.GetArrayCount(), &used));
  Check(used == array.PackedSize());
}

const unsigned long kLabels[] = {OptionLabel("suba"), OptionLabel("sid "), 0, ~0ul};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  InitHostStandaloneHeap(4 * 1024 * 1024);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  long count = static_cast<int8_t>(data[0]);
  size_t at = 1;
  if (data[0] == 0x7F && size >= 10) {
    std::memcpy(&count, data + 1, sizeof count);
    at = 9;
  }
  unsigned steer = data[at++];
  size_t blockSize = size - at;
  // The block inside a sub-array option, in aligned storage.
  std::vector<unsigned long> storage((sizeof(TSubArrayOption) + blockSize) / sizeof(unsigned long) + 1);
  auto* sub = new (storage.data()) TSubArrayOption(blockSize, count);
  std::memcpy(sub->InnerBlock(), data + at, blockSize);

  TOptionArray array;
  long built = array.Init(sub);
  if (built != 0) {
    Check(array.GetArrayCount() == 0);
    return 0;
  }
  Check(array.GetArrayCount() == count);
  CheckInside(array);

  TOptionIterator whole(&array);
  TOptionIterator part(&array, steer & 3, (steer >> 2) & 7);
  long seen = 0;
  for (TOption* option = whole.FirstOption(); whole.More(); option = whole.NextOption()) {
    Check(option == array.OptionAt(whole.CurrentIndex()));
    ++seen;
  }
  Check(seen == count);
  for (unsigned long label : kLabels) {
    if (TOption* found = part.FindOption(label)) Check(found->fLabel == label);
  }
  // A sub-array inside is checked on the way in like the block itself.
  for (TOption* option = whole.FirstOption(); whole.More(); option = whole.NextOption()) {
    if (option->fLabel != OptionLabel("suba") || option->fLength < sizeof(long)) continue;
    TOptionArray inner;
    if (inner.Init(reinterpret_cast<TSubArrayOption*>(option)) == 0) CheckInside(inner);
  }
  // Changes walk the same options.
  if (steer & 0x20) Check(array.Merge(&array) == 0);
  if (count > 0 && (steer & 0x40)) Check(array.InsertOptionAt(steer & 7, array.OptionAt(count - 1)) == 0);
  if (steer & 0x80) Check(array.RemoveOptionAt((steer >> 3) & 3) == 0);
  if (steer & 0x10) Check(array.InsertSubArrayAt(1, &array) == 0);
  CheckInside(array);
  Check(part.CurrentOption() == (part.CurrentIndex() >= 0 ? array.OptionAt(part.CurrentIndex()) : nullptr));
  return 0;
}
