// The work-list loop of the object format readers.
#include "stores/GraphReading.h"

#include "base/Exceptions.h"

Ref TGraphReader::ReadGraph() {
  fFrames.clear();
  fStack.Reset(-1);
  for (;;) {
    Ref value = NILREF;
    bool complete = Begin(&value);
    for (;;) {
      if (!complete) {
        SFrame& frame = fFrames.back();
        if (frame.next < frame.count) break;
        value = Finish();
      }
      Delivered(value);
      if (fFrames.empty()) return value;
      Accept(value);
      complete = false;
    }
  }
}

void TGraphReader::Push(Ref object, uint8_t tag, long count, long position) {
  if (fStack.top >= fStack.limit) Throw(exOutOfStack, nullptr, nullptr);
  *fStack.top++ = object;
  fFrames.push_back({tag, 0, count, position});
}

Ref TGraphReader::PopFrame() {
  fFrames.pop_back();
  return *--fStack.top;
}
