// Finding variables and methods along a frame's chains and assigning variables. A name x looked up
// from a frame F is searched in F and its `_proto` chain, then in F's `_parent` P and P's `_proto`
// chain, then P's `_parent`, and so on; a running function's lexical scopes (`_nextArgFrame`) come
// before all of them. The X forms answer from the lookup caches and are the interpreter's own.
#pragma once

#include "objects/Ref.h"

class RefVar;

// Finds a walk along `_proto`, `_parent` or `_nextArgFrame` links that has come back to a frame it
// passed, so that a chain a script made loop (`x._proto := x`) ends instead of being walked for ever.
// `Looped` is given each frame of the walk in turn; each is compared with the frame met at the last
// power-of-two step (Brent's method), which finds any loop within a few rounds of it at the cost of
// one comparison a step. TFrame is `Ref` in walks that never allocate and `RefVar` in walks that may
// (a frame held as a bare word would go stale when the collector moves it).
template <typename TFrame>
class TChainLoopCheck {
 public:
  bool Looped(Ref frame) {
    if (fMarked && frame == static_cast<Ref>(fMark)) return true;
    if (++fSteps >= fPower) {
      fMark = frame;
      fMarked = true;
      fPower *= 2;
      fSteps = 0;
    }
    return false;
  }

 private:
  TFrame fMark{};
  bool fMarked = false;
  unsigned long fSteps = 0;
  unsigned long fPower = 1;
};

// The interpreter error -48812 with the name that was being looked up along a chain that loops.
[[noreturn]] void ThrowInheritanceLoop(Ref name);

// Flags of `SetVariableOrGlobal`.
constexpr long kSetVarLexical = 1;         // search the lexical chain first
constexpr long kSetVarExistingGlobal = 2;  // store into an existing global variable
constexpr long kSetVarCreateLocal = 4;     // not found: create the slot in the context frame
constexpr long kSetVarCreateGlobal = 8;    // not found (and no 4): create a global variable

// The interpreter's variable read: the value (found 1) or NIL (found 0). NIL context: not found.
Ref XGetVariable(const RefVar& context, const RefVar& name, long* found, bool lexical);
// The same search without caches, traced; a NIL frame throws the interpreter error -48811.
Ref GetVariable(const RefVar& frame, const RefVar& name, long* found, bool lexical);
// The name along the frame's `_proto` chain only (the frame included); NIL frame: -48811.
Ref GetProtoVariable(const RefVar& frame, const RefVar& name, long* found);

// The implementor of a message along the receiver chain: true with impl and value set; false with
// value NIL. impl and value may be null.
bool XFindImplementor(const RefVar& receiver, const RefVar& name, RefVar* impl, RefVar* value);
Ref FindImplementor(const RefVar& receiver, const RefVar& name);
// Along the chain that begins at the frame's `_proto` (the frame itself is not searched).
bool XFindProtoImplementor(const RefVar& frame, const RefVar& name, RefVar* impl, RefVar* value);
// The holder along the frame's own `_proto` chain (the frame included), or NIL.
Ref FindProtoImplementor(const RefVar& frame, const RefVar& name);

// Assigns along the receiver chain: in place in a frame that has the slot itself, as a new own slot
// of the level whose prototype has it, else a new slot of frame. Always 1. Read-only frames refuse
// with the bad-value exception -48214.
long SetVariable(const RefVar& frame, const RefVar& name, const RefVar& value);
// 1 when stored, 0 when nothing was stored; see the flags above.
long SetVariableOrGlobal(const RefVar& context, const RefVar& name, const RefVar& value, long flags);
long SetVariableOrGlobal(const RefVar& context, const RefVar& name, const RefVar& value, long, long);
