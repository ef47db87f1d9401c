// The work-list loop of the object format readers.
#include "stores/GraphReading.h"

#include "base/Exceptions.h"
#include "objects/RefHandles.h"

// Reads a nested value in a loop: Begin yields a leaf or pushes a container, Accept gives a value
// to the innermost container, and Finish closes a container whose children are all read. ReadGraph
// empties both stacks first, so entries left by a read that threw do no harm.
Ref TGraphReader::ReadGraph() {
  fFrames.clear();
  fStack.Clear();
  Ref value = NILREF;
  bool complete = Begin(&value);
  return ContinueGraph(complete, value);
}

Ref TGraphReader::ContinueGraph(bool complete, Ref value) {
  for (;;) {
    for (;;) {
      if (!complete) {
        SFrame& frame = fFrames.back();
        // This loop does not advance next, so the overrides must.
        if (frame.next < frame.count) break;
        // Finish pops this frame, so the reference is not used afterwards.
        value = Finish();
      }
      Delivered(value);
      if (fFrames.empty()) return value;
      Accept(value);
      complete = false;
    }
    value = NILREF;
    complete = Begin(&value);
  }
}

void TGraphReader::Push(Ref object, uint8_t tag, long count, long position) {
  // The object goes first: if the stack is full this throws before a frame without an object
  // exists.
  fStack.Push(object);
  fFrames.push_back({tag, 0, count, position});
}

Ref TGraphReader::PopFrame() {
  fFrames.pop_back();
  // Copied out before Pop, which may overwrite the slot with NILREF.
  Ref object = fStack.Top();
  fStack.Pop();
  return object;
}

TGraphStack::~TGraphStack() {
  Release();
}

void TGraphStack::ReleaseHeld() {
  // The handles made are a prefix.
  for (RefHandle*& handle : fHandles) {
    if (handle == nullptr) break;
    DisposeRefHandle(handle);
    handle = nullptr;
  }
  fDeeper.reset();
}

Ref& TGraphStack::HandleRef(long i) {
  return fHandles[i]->ref;
}

void TGraphStack::Push(Ref object) {
  if (fCount >= kRefStackSlots) Throw(exOutOfStack, nullptr, nullptr);
  if (fCount < kHandleSlots) {
    RefHandle*& handle = fHandles[fCount];
    if (handle == nullptr)
      handle = AllocateRefHandle(object);
    else
      handle->ref = object;
  } else {
    if (fDeeper == nullptr) fDeeper = std::make_unique<TRefStack>();
    // The reference stack's slots up to its top are the ones the collector sees.
    fDeeper->top = fDeeper->base + (fCount - kHandleSlots);
    *fDeeper->top++ = object;
  }
  ++fCount;
}

void TGraphStack::Pop() {
  --fCount;
  if (fCount < kHandleSlots) {
    // A popped slot holds nothing alive.
    fHandles[fCount]->ref = NILREF;
  } else {
    // Popping the 34th container leaves fCount at 33 and top at base + 1.
    fDeeper->top = fDeeper->base + (fCount - kHandleSlots);
  }
}

void TGraphStack::Clear() {
  while (fCount > 0)
    Pop();
}
