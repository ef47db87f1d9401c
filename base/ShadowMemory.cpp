// Attaching to another task's shared memory and copying single bytes through it.
#include "base/ShadowMemory.h"

#include <algorithm>
#include <climits>

#include "base/BaseErrors.h"
#include "base/Buffer.h"

long AttachSharedMemory(TUSharedMem& memory, unsigned long sharedMemId, long& size) {
  // The object must be attached before the size query, which is put to that object.
  memory.CopyObject(sharedMemId);
  unsigned long reported = 0;
  long result = memory.GetSize(&reported);
  // The cap keeps a size above LONG_MAX from turning negative in the signed offset arithmetic of
  // the callers.
  size = result == noErr
             ? static_cast<long>(std::min<unsigned long>(reported, static_cast<unsigned long>(LONG_MAX)))
             : 0;
  return result;
}

int SharedByteAt(TUSharedMem& memory, long offset) {
  // A negative offset would become a huge unsigned one in the cast below.
  if (offset < 0) return kEndOfData;
  unsigned char byte = 0;
  unsigned long copied = 0;
  long result = memory.CopyFromShared(&copied, &byte, 1, static_cast<unsigned long>(offset));
  // The count is tested too: a successful call that copied nothing would otherwise pass off the
  // initial 0 as data.
  if (result != noErr || copied != 1) return kEndOfData;
  return byte;
}

int PutSharedByteAt(TUSharedMem& memory, int byte, long offset) {
  if (offset < 0) return kEndOfData;
  unsigned char value = static_cast<unsigned char>(byte);
  if (memory.CopyToShared(&value, 1, static_cast<unsigned long>(offset)) != noErr) return kEndOfData;
  // Answers the narrowed value, so storing -1 answers 255 and cannot be mistaken for a failure.
  return value;
}
