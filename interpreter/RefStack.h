// The interpreter's two stacks: fixed blocks of Refs outside the object heap that the collector scans
// and updates through its do-it-yourself hooks. Pushing never allocates. A `TRefStructStack` also
// keeps, for every slot, a view: an entry holding the slot's address, which is laid out exactly like a
// `RefVar`, so host functions receive stack slots as `RefVar const&` without taking ref handles.
#pragma once

#include "objects/Ref.h"
#include "objects/RefHandles.h"

constexpr long kRefStackBytes = 131072;
constexpr long kRefStackSlots = kRefStackBytes / static_cast<long>(sizeof(Ref));  // 16384

// An activation state: six words on the control stack.
constexpr long kStateWords = 6;
constexpr long kMaxStates = kRefStackSlots / kStateWords;  // 2730
constexpr long kStatePC = 0;           // integer: the saved pc; -1 for a native activation
constexpr long kStateFunction = 1;     // the function being run
constexpr long kStateContext = 2;      // the argument frame (a clone), or NIL
constexpr long kStateImplementor = 3;  // the frame in which the method was found
constexpr long kStateReceiver = 4;     // self
constexpr long kStateStackBase = 5;    // raw word: (base << 8) | flags, a 32-bit signed quantity

// Flags of the stack-base word. Both leave the word's tag at 0, so the collector reads it as an
// integer.
constexpr long kStackBaseLocalsOnStack = 4;  // a compact code block: variables on the value stack
constexpr long kStackBaseTopLevel = 8;       // a top-level activation entered from host code
constexpr long kStackBaseShift = 8;

constexpr Ref MakeStackBaseWord(long base, long flags) {
  return static_cast<Ref>(static_cast<int32_t>(static_cast<uint32_t>((base << kStackBaseShift) | flags)));
}
constexpr long StackBaseOf(Ref word) {
  return static_cast<long>(static_cast<int32_t>(word) >> kStackBaseShift);
}
constexpr long StackBaseFlags(Ref word) {
  return static_cast<long>(word & 0xFF);
}

// A stack of Refs: 16384 slots from `NewPtr`, registered with the collector.
class TRefStack {
 public:
  TRefStack() : TRefStack(0) {}
  ~TRefStack();
  TRefStack(const TRefStack&) = delete;
  TRefStack& operator=(const TRefStack&) = delete;

  long Count() const { return static_cast<long>(top - base); }
  // Cuts the stack to position + 1 slots when it is deeper; never grows it.
  void Reset(long position) {
    if (Count() > position + 1) top = base + position + 1;
  }
  // "evt.ex.abt.stack" (nothing pushed) when n more slots do not fit.
  void PushNILs(long n);

  Ref* top;    // the next free slot
  Ref* base;   // the first slot
  Ref* limit;  // base + 16384

 protected:
  // The slots' block holds `extraBytes` more after the slots, for a derived stack's own use.
  explicit TRefStack(long extraBytes);

 private:
  static void Mark(void* stack);
  static void Update(void* stack);
};

// A `TRefStack` with a view of every slot. The views lie in the slots' block, after the slots: one
// block of the heap instead of two (each block a heap grows for writes its headers on pages of
// their own).
class TRefStructStack : public TRefStack {
 public:
  TRefStructStack();

  // Writes the views of every slot up to the top. View entries never go stale: slots never move.
  void Fill() {
    Ref** end = views + Count();
    for (Ref** entry = viewsFilled; entry < end; ++entry)
      *entry = base + (entry - views);
    if (end > viewsFilled) viewsFilled = end;
  }
  // Slot i (0 the deepest) as a `RefVar`; the views must be filled up to it.
  RefVar& View(long i) { return *reinterpret_cast<RefVar*>(views + i); }
  RefVar* ViewsAt(long i) { return reinterpret_cast<RefVar*>(views + i); }

  Ref** views;        // entry i holds the address of slot i
  Ref** viewsFilled;  // the end of the entries already written
};

// The control stack: activation states of six words. A state is handed out as its views, so word k of
// a state `s` is the `RefVar` s[k].
class TIntrpStack : public TRefStructStack {
 public:
  // Pushes a state of six NILs and answers its views; "evt.ex.abt.stack" when it does not fit.
  RefVar* NewState();
  // Pushes a copy of the top state (the same limit test).
  RefVar* DupState();
  // Pops one state; answers the views of the state now on top, or null when none is left.
  RefVar* PrevState();
  // The views of state i (0 the oldest), for a reader or writer of any state's words: it raises the
  // lookup changes, so that no return link stands for a state written through them.
  RefVar* StateAt(long i);
  // The views of the top state, for the interpreter's own state register.
  RefVar* TopState() {
    Fill();
    return ViewsAt(Count() - kStateWords);
  }
  long StateCount() const { return Count() / kStateWords; }
};

// The memory a stack occupies, for a host that asks: the slots, and the written views. Both answer
// flag unchanged.
unsigned char TRefStackReleaseProc(void* stack, unsigned long* start, unsigned long* end, unsigned char flag);
unsigned char TRefStructStackReleaseProc(void* stack, unsigned long* start, unsigned long* end,
                                         unsigned char flag);
