// What the readers of both object formats share: reading a graph with a work list instead of host
// recursion. Each container being read has an entry here and its object in a reference stack (which
// the collector updates), so a stream nests as deep as the reference stack holds (16,384 containers)
// on any host stack and throws "evt.ex.abt.stack" beyond; each value read goes to the innermost
// container. Also the leaf values whose bodies the two formats write alike.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interpreter/RefStack.h"
#include "objects/Ref.h"

struct RefHandle;

// The stack of containers that a reader or writer of either format works on, which the collector
// updates. It holds as many as a reference stack (16,384) and throws "evt.ex.abt.stack" beyond. The
// first few slots are reference handles, taken as the stack first grows that deep; a reference stack
// is made only for a graph nested deeper, so that a small object costs no stack block of its own.
class TGraphStack {
 public:
  TGraphStack() = default;
  ~TGraphStack();
  TGraphStack(const TGraphStack&) = delete;
  TGraphStack& operator=(const TGraphStack&) = delete;

  long Count() const { return fCount; }
  // "evt.ex.abt.stack" (nothing pushed) when the stack is full.
  void Push(Ref object);
  Ref& Top() { return At(fCount - 1); }
  Ref& At(long i) { return i < kHandleSlots ? HandleRef(i) : fDeeper->base[i - kHandleSlots]; }
  void Pop();
  void Clear();
  // Empties the stack and gives back every handle and the deeper stack it made, as a stack made
  // afresh has none: a stack kept between reads holds nothing of the heap meanwhile.
  void Release() {
    // Handles are made in order as the stack first reaches each slot: with no first one, none.
    if (fHandles[0] != nullptr || fDeeper != nullptr) ReleaseHeld();
    fCount = 0;
  }

 private:
  static constexpr long kHandleSlots = 32;
  Ref& HandleRef(long i);
  void ReleaseHeld();

  RefHandle* fHandles[kHandleSlots] = {};
  std::unique_ptr<TRefStack> fDeeper;
  long fCount = 0;
};

// A stack of plain records whose first few live inline, so that a shallow graph allocates nothing for
// them; deeper ones go on in a vector.
template <class Record, long kInline>
class TInlineStack {
 public:
  bool empty() const { return fCount == 0; }
  long size() const { return fCount; }
  Record& back() { return fCount <= kInline ? fInline[fCount - 1] : fMore.back(); }
  void push_back(const Record& record) {
    if (fCount < kInline)
      fInline[fCount] = record;
    else
      fMore.push_back(record);
    ++fCount;
  }
  void pop_back() {
    if (fCount > kInline) fMore.pop_back();
    --fCount;
  }
  void clear() {
    fMore.clear();
    fCount = 0;
  }

 private:
  Record fInline[kInline];
  std::vector<Record> fMore;
  long fCount = 0;
};

class TGraphReader {
 public:
  virtual ~TGraphReader() = default;

 protected:
  struct SFrame {
    uint8_t tag;
    long next;   // the next child to read
    long count;  // the children to read
    long position;
  };
  // Reads one whole value.
  Ref ReadGraph();
  // Goes on reading the value whose outer containers are on the stack already, from a child of the
  // innermost one that has just been begun: complete and value are what `Begin` answered for it.
  Ref ContinueGraph(bool complete, Ref value);
  // Pushes a container; "evt.ex.abt.stack" when the stack is full.
  void Push(Ref object, uint8_t tag, long count, long position = 0);
  Ref& TopObject() { return fStack.Top(); }
  // Reads a tag: true with a leaf's value, or false after pushing a container.
  virtual bool Begin(Ref* value) = 0;
  // Takes the next child of the innermost container.
  virtual void Accept(Ref value) = 0;
  // Completes the innermost container, pops it and answers it.
  virtual Ref Finish() = 0;
  // Sees every value read, before it is handed on.
  virtual void Delivered(Ref) {}
  // Pops the innermost container's entry and answers its object.
  Ref PopFrame();

  TGraphStack fStack;
  TInlineStack<SFrame, 8> fFrames;
};

// A character's tag (1 below U+0100, else 2) and body bytes; answers the body's length.
inline long CharacterBody(uint16_t code, uint8_t* tag, uint8_t* bytes) {
  if (code < 0x100) {
    *tag = 1;
    bytes[0] = static_cast<uint8_t>(code);
    return 1;
  }
  *tag = 2;
  bytes[0] = static_cast<uint8_t>(code >> 8);
  bytes[1] = static_cast<uint8_t>(code);
  return 2;
}

// The body of a character tag (1 or 2) from a pipe of either format.
template <class Pipe>
Ref ReadCharacterBody(Pipe& pipe, uint8_t tag) {
  unsigned char high = 0;
  unsigned char low = 0;
  if (tag == 2) pipe >> high;
  pipe >> low;
  return MAKECHAR(static_cast<uint16_t>(high << 8 | low));
}
