// A debugger's view of one stopped interpreter: its activations by frame number (0 the outermost),
// their functions, program counters, receivers and implementors, and where each one's arguments,
// locals and temporaries lie. It reads the stacks without locking, so the interpreter must not run
// meanwhile (a break loop, an exception report, or the interpreter's own thread).
//
// Where a frame's values lie depends on its function:
//   compact code block   value-stack entries from the stack start on: arguments, then locals
//   native function      its argument count of value-stack entries beginning three below the stack start
//   frame code block     the slots of the context frame after its three bookkeeping slots
// The stack start is the base recorded in the activation's stack-base word plus 3.
#pragma once

#include "objects/Ref.h"

class RefVar;
class TInterpreter;

class TVSDebugAPI {
 public:
  explicit TVSDebugAPI(TInterpreter* interpreter) : fInterpreter(interpreter) {}

  bool AccurateStack() const;
  // Activations above the interpreter's bottom state.
  long NumStackFrames() const;
  // The six words of frame n's activation; n outside 0 .. NumStackFrames() - 1 throws -48219 with n.
  RefVar* StackFrameAt(long n) const;

  Ref Function(long n) const;
  void SetFunction(long n, const RefVar& function);
  // The program counter, or -1 when the activation holds none (a native).
  long PC(long n) const;
  void SetPC(long n, long pc);
  Ref Receiver(long n) const;
  void SetReceiver(long n, const RefVar& receiver);
  Ref Implementor(long n) const;
  void SetImplementor(long n, const RefVar& implementor);

  // A new array of the frame's argument and local values, in order.
  Ref Locals(long n) const;
  // Value i of the frame; i outside 0 .. count - 1 throws -48219 with i.
  Ref GetVar(long n, long i) const;
  void SetVar(long n, long i, const RefVar& value);
  // A variable by name, from the frame's context as the interpreter finds it; a NIL context or a name
  // that cannot be found (or set) throws -48807 with the name.
  Ref FindVar(long n, const RefVar& name) const;
  void SetFindVar(long n, const RefVar& name, const RefVar& value);

  // The value-stack index where frame n's own values begin; for n = NumStackFrames(), the index of the
  // topmost value.
  long StackStart(long n) const;
  long NumTemps(long n) const;
  Ref TempValue(long n, long i) const;
  void SetTempValue(long n, long i, const RefVar& value);
  // Returning from a frame is not supported: throws "evt.ex.fr" with -48215.
  [[noreturn]] void Return(long n, const RefVar& value);

 private:
  // Where frame n's values lie: on the value stack from *first (context null), or in the context
  // frame's slots from *first; *count values.
  void ValuePlace(long n, long* first, long* count, RefVar* context) const;
  long TempPosition(long n, long i) const;

  TInterpreter* fInterpreter;
};

TVSDebugAPI* NewVSDebugAPI(TInterpreter* interpreter);
void DeleteVSDebugAPI(TVSDebugAPI* api);

// The number of a function's values: arguments and locals of a compact code block, the argument count
// of a native, -1 for a frame code block (whose values are in its context frame).
long FunctionStackSize(const RefVar& function);

// The interpreter operations of a debugger on frame numbers given as integer references (others throw
// the integer error): a variable given as an integer is an index, anything else a name.
Ref GetLocalFromStack(TInterpreter* interpreter, const RefVar& frame, const RefVar& variable);
void SetLocalOnStack(TInterpreter* interpreter, const RefVar& frame, const RefVar& variable, const RefVar& value);
Ref GetSelfFromStack(TInterpreter* interpreter, const RefVar& frame);
