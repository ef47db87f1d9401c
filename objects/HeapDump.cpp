// The heap census printed after a verbose collection: block counts and sizes by kind, lock
// consistency, fragmentation and the handle table. It reads the heap and reports what it finds as text;
// it never changes or allocates anything.
#include <cstdint>

#include "objects/ObjectHeap.h"
#include "objects/REPOutput.h"
#include "objects/RefHandles.h"

namespace {

struct Census {
  long total = 0;
  long freeTotal = 0;
  long largestFree = 0;
  long locked = 0;
  long internalFragmentation = 0;
  long binaryBytes = 0;
  long binaryCount = 0;
  long frameBytes = 0;
  long frameCount = 0;
  long unsharedMapEstimate = 0;
  long arrayBytes = 0;
  long arrayCount = 0;
  long symbolBytes = 0;
  long mapBytes = 0;
  long scripts = 0;
  long scriptBytes = 0;
  long bytecodeBytes = 0;
  long literalBytes = 0;
  long literalEstimate = 0;
  long contextFrameBytes = 0;
};

}  // namespace

void TObjectHeap::Zodod() {
  POutTranslator* out = gREPout;
  if (out == nullptr) return;
  Census c;
  for (uintptr_t address = fHeapStart; address < fHeapEnd;) {
    auto* block = reinterpret_cast<ObjHeader*>(address);
    long size = static_cast<long>(block->RoundedSize());
    if (size == 0 || address + static_cast<uintptr_t>(size) > fHeapEnd) {
      out->Print("%08llX wacko size %X!\r", static_cast<unsigned long long>(address),
                 static_cast<unsigned>(size));
      break;
    }
    if (block->Is(kObjFree)) {
      c.freeTotal += size;
      if (size > c.largestFree) c.largestFree = size;
    } else {
      unsigned count = block->LockCount();
      if (block->Is(kObjLocked)) {
        if (count != 0) {
          out->Print("%08llX locked (count %d)\r", static_cast<unsigned long long>(address),
                     static_cast<int>(count));
          c.locked += size;
        } else {
          out->Print("%08llX has lock bit with zero count!\r", static_cast<unsigned long long>(address));
        }
      } else if (count != 0) {
        out->Print("%08llX lock bit clear with count %d!\r", static_cast<unsigned long long>(address),
                   static_cast<int>(count));
      }
      if (block->IsFrame()) {
        c.frameBytes += size;
        ++c.frameCount;
        c.unsharedMapEstimate += UnsafeArrayLength(block) * 8 + 32;
      } else if (block->IsSlotted()) {
        c.arrayBytes += size;
        ++c.arrayCount;
        if (ISINT(block->objClass) && address != fHandleBlock) c.mapBytes += size;
      } else if (!block->Is(kObjForward)) {
        c.binaryBytes += size;
        ++c.binaryCount;
        if (block->objClass == kSymbolClass) c.symbolBytes += size;
      }
      c.internalFragmentation += size - static_cast<long>(block->Size());
    }
    c.total += size;
    address += static_cast<uintptr_t>(size);
  }

  long total = c.total > 0 ? c.total : 1;
  out->Print("total %d, free %d, largest %d, locked %d, int frag %d, ext frag %d\r",
             static_cast<int>(c.total), static_cast<int>(c.freeTotal), static_cast<int>(c.largestFree),
             static_cast<int>(c.locked), static_cast<int>(c.internalFragmentation * 1000 / total),
             static_cast<int>((c.freeTotal - c.largestFree) * 1000 / total));
  out->Print("%d scripts: %d bytecode, p:%d/v:%d literals, grand total %d\r", static_cast<int>(c.scripts),
             static_cast<int>(c.bytecodeBytes), static_cast<int>(c.literalBytes),
             static_cast<int>(c.literalEstimate),
             static_cast<int>(c.scriptBytes + c.literalBytes + c.bytecodeBytes));
  out->Print("frames %d(%d)maps p:%d/v:%d\r", static_cast<int>(c.frameBytes), static_cast<int>(c.frameCount),
             static_cast<int>(c.mapBytes), static_cast<int>(c.unsharedMapEstimate));
  out->Print("symbols %d, binaries %d(%d)\r", static_cast<int>(c.symbolBytes),
             static_cast<int>(c.binaryBytes), static_cast<int>(c.binaryCount));
  out->Print("arrays %d(%d), contextframes %d\r", static_cast<int>(c.arrayBytes),
             static_cast<int>(c.arrayCount), static_cast<int>(c.contextFrameBytes));
  long heapSize = static_cast<long>(fHeapEnd - fHeapStart);
  if (c.total != heapSize) out->Print("*** total size should be %X\r", static_cast<unsigned>(heapSize));

  // The handle table: follow the free chain, stopping if it runs longer than the table.
  long entries = HandleCount();
  long freeEntries = 0;
  for (long k = fFreeHandleHead; k >= 0 && k < entries;) {
    if (++freeEntries > entries) {
      out->Print("***OT free list corrupted");
      freeEntries = entries + 1;
      break;
    }
    k = static_cast<long>(RINT(HandleEntry(k)->ref));
  }
  out->Print("OT: ");
  out->Print("%ld used, %ld handles", entries - freeEntries, entries);
  out->Print("\r");
}
