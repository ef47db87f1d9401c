// The interpreter object: its control stack of activation states, its value stack, and the registers
// that the execution loops keep for the running activation. Host code reads the running activation's
// receiver and implementor through it and brackets script work with captured stack states.
#pragma once

#include <cstring>

#include "interpreter/CallerRecords.h"
#include "interpreter/RefStack.h"
#include "objects/InterpreterHooks.h"

struct Exception;
struct StackState;

// Set by the debugging functions when complete stack traces are wanted: keeps the fast loop off.
extern bool gAccurateStackTrace;
// Breakpoints: NIL or a frame holding the array of breakpoint frames (a root once set), and the switch.
extern Ref gFramesBreakPoints;
extern bool gFramesBreakPointsEnabled;
// The ROM's frame from which an activation without a context gets one when it assigns a variable.
extern Ref Rcanonicalfakecontext;

// Flags of `CallPlainCodeBlock` and `CallCodeBlock`.
constexpr long kCallFlagSend = 1;      // entered by a message send: the state holds receiver and implementor
constexpr long kCallFlagTopLevel = 2;  // a top-level activation entered from host code

// The most arguments a host function takes, and the most the package-native fallback takes.
constexpr long kMaxHostFunctionArguments = 6;
constexpr long kMaxFallbackArguments = 8;

class TInterpreter {
 public:
  // Pushes the bottom state (all NIL, pc 0) and links the interpreter into `gInterpreterList`; the
  // creator sets the id. Throws "evt.ex.outofmem" when a stack cannot be had.
  TInterpreter();
  ~TInterpreter();
  TInterpreter(const TInterpreter&) = delete;
  TInterpreter& operator=(const TInterpreter&) = delete;

  // The value stack. Positions count from 0 at the bottom; -1 is empty. Peek and Set count down from
  // the top (0 is the top value).
  void PushValue(const RefVar& v) {
    if (values.top == values.limit) ThrowStackFull();
    *values.top++ = v.Get();
  }
  void PushValue(Ref v) {
    if (values.top == values.limit) ThrowStackFull();
    *values.top++ = v;
  }
  Ref PopValue() { return *--values.top; }
  Ref PeekValue(long i) const { return values.top[-1 - i]; }
  void SetValue(long i, Ref v) { values.top[-1 - i] = v; }
  long ValuePosition() const { return values.Count() - 1; }

  // The control stack's words, the same way.
  Ref PeekControl(long i) const { return control.top[-1 - i]; }
  void SetControl(long i, Ref v) { control.top[-1 - i] = v; }
  long ControlPosition() const { return control.Count() - 1; }

  // The current activation.
  Ref GetReceiver() const { return state[kStateReceiver].Get(); }
  Ref GetImplementor() const { return state[kStateImplementor].Get(); }
  bool IsSend() const { return isSend != 0; }
  void SetCallEnv() { isSend = 0; }
  void SetSendEnv(const RefVar& receiver, const RefVar& implementor);

  // Calls, sends and returns. The arguments are already on the value stack, first deepest. `Call` and
  // `Send` answer true when the call completed (a native ran; its result replaced the arguments) and
  // false when they entered a code-block activation, which the loops must go on to run.
  bool Call(const RefVar& f, long n);
  bool Send(const RefVar& receiver, const RefVar& implementor, const RefVar& f, long n);
  // Enters a code block that takes no arguments as a top-level activation (the second argument is not
  // used). The caller's pc is not saved: top-level activations return to host code.
  void TopLevelCall(const RefVar& codeBlock, const RefVar& ignored);
  // Enter a function in the state that the caller has just pushed (flags: `kCallFlag...`).
  void CallPlainCodeBlock(const RefVar& f, long n, long flags);
  void CallCodeBlock(const RefVar& f, long n, long flags);
  void CallPlainCFunction(const RefVar& f, long n);
  void CallCFunction(const RefVar& f, long n, bool isFrame);
  Ref CallPackageNative(const RefVar& code, unsigned long offset, long n);
  // Calls a host function (or the one bound to a ROM native reference below 2^25) with the current
  // state's receiver and the n top values.
  Ref CallCFuncPtr(void* funcPtr, long n);
  // Leaves the current activation; a compact code block's result replaces its variables.
  void Return(FramesProfilingKind kind);
  // Drops the handler records made by activations that are no longer on the control stack.
  void PopHandlers();
  // The method for a send and its implementor (FindImplementor); NIL with ifDefined when none.
  Ref SetupSend(const RefVar& receiver, const RefVar& msg, bool ifDefined, RefVar& implementor);
  // The method for an inherited send, searched from the `_proto` of the implementor given.
  Ref SetupResend(const RefVar& msg, bool ifDefined, RefVar& implementor);

  // Running. `Run` runs the activation that the caller has just entered to its return, handing
  // exceptions to the script's handlers; an exception that none takes leaves it with the stacks as
  // they were before the activation was entered.
  void Run();
  bool HandleException(Exception* e, long stopPosition, StackState& entry);
  // The frame a script handler sees: {name, message | data | error}.
  Ref TranslateException(Exception* e);
  // The exception frame of the newest handler record that is running its handler, or NIL.
  Ref ExceptionBeingHandled();
  // The two execution loops: each answers true when the activation that `Run` started has returned,
  // false when the other loop is to take over.
  bool SlowRun(long stopPosition);
  bool FastRun(long stopPosition);
  void AlternatingLoops(long stopPosition);
  // Asks the read-eval-print output to print this interpreter's activations.
  void StackTrace();

  // Register load from the current state's function; `SetFastLoopFlag` recomputes fastLoop (and
  // movableCodeFast) alone.
  void SetFlags();
  void SetFastLoopFlag() {
    bool unobserved = !gAccurateStackTrace && traceLevel == 0 && !gFramesBreakPointsEnabled;
    bool unwatched = unobserved && !FramesProfilingActive();
    fastLoop = unwatched && instructionsStable;
    movableCodeFast = unwatched && !instructionsStable && gPreDecodedPath;
    heapCodeFast = unobserved && gPreDecodedPath;
    heapCodeFlags[3] = heapCodeFast;
  }
  // The four activation flags as a quick call or return into code in the object heap sets them, at
  // once: `heapCodeFlags` holds them in their order.
  void SetHeapCodeFlags() { std::memcpy(&instructionsStable, heapCodeFlags, sizeof heapCodeFlags); }
  // Whether the fast loop runs the current activation (with its shortcuts or without).
  bool RunsFast() const { return (fastLoop | movableCodeFast) != 0; }
  // Points the state register at the top state (after the control stack was cut or pushed).
  void SetCurrentState() { state = control.TopState(); }
  // Pops the current state and resumes the one below: pc from its word 0, registers loaded unless it
  // is a native activation or the bottom state.
  void LeaveState();

  TInterpreter* next = nullptr;  // the next interpreter in `gInterpreterList`
  long id = 0;                   // 0 for the global interpreter
  TIntrpStack control;
  TRefStructStack values;
  RefHandle* handlers = nullptr;      // the newest script exception handler record, NIL when none
  long handlersControlPosition = 0;   // control position of the newest handler when it was made
  RefHandle* literals = nullptr;      // literals of the running function
  RefHandle* instructions = nullptr;  // instructions binary of the running function
  RefVar* state = nullptr;            // the views of the current (top) activation state
  long pc = 0;                        // byte offset of the next instruction; -1 while a native runs
  long stackBase = 0;                 // the base of the current state
  // The running activation's flags, side by side, so that a quick call or return writes them at once
  // (`SetHeapCodeFlags`).
  bool instructionsStable = false;    // the instructions are locked or read-only: they cannot move
  bool localsOnStack = false;         // flag 4 of the current state
  unsigned char fastLoop = 0;         // the fast loop may run, with its shortcuts
  unsigned char movableCodeFast = 0;  // the fast loop runs code that can move, without them
  // movableCodeFast for code in the object heap entered by a quick call or return (which never run
  // while calls are profiled): kept by `SetFastLoopFlag`.
  unsigned char heapCodeFast = 0;
  unsigned char isSend = 0;  // the current activation was entered by a message send
  // instructionsStable, localsOnStack, fastLoop and movableCodeFast for code in the object heap entered
  // by a quick call or return: kept by `SetFastLoopFlag`.
  unsigned char heapCodeFlags[4] = {0, 1, 0, 0};
  long traceIndent = 0;                     // indentation of trace lines, in characters
  unsigned char traceSlots = 0;             // trace slot reads and writes
  unsigned char traceCalls = 0;             // trace calls and returns
  RefHandle* traceSlotFilter = nullptr;     // NIL or the only slot name to trace
  RefHandle* traceNameFilter = nullptr;     // NIL or the only function name to trace
  RefHandle* traceContextFilter = nullptr;  // NIL or the frame whose activations alone are traced
  long traceNameDepth = 0;                  // nesting count inside the filtered function
  long traceLevel = 0;                      // 0 off, 1 functions, 2 normal, 3 full

 private:
  [[noreturn]] static void ThrowStackFull();
  void ProfileHook(const RefVar& callee, FramesProfilingKind kind);
  void DisposeHandles();
};

// What `GetStackStateBlock` captures of the global interpreter.
struct StackState {
  long controlPosition;
  long valuePosition;
  RefHandle* handlers;  // the handler chain; a host handle (stack position 0)
  long traceIndent;
};

extern TInterpreter* gInterpreter;
extern TInterpreter* gInterpreterList;

// Recomputes the loop flags of every interpreter after a switch that they watch (breakpoints, the
// debug mode, the recorded paths) was changed.
void WatchersChanged();

// Whether an instructions binary with these object flags stays where it is (the register load's
// instructionsStable): locked, or read-only outside the object heap.
bool InstructionsCannotMove(Ref code, uint64_t flags);

TInterpreter* GetGInterpreter();
long GetCurrentInterpreterID();
// The first interpreter in the list with that id, or null.
TInterpreter* GetTInterpreter(long id);

// Capturing and restoring the global interpreter's depth around host code that catches exceptions of
// script calls of its own. `ResetStack` only cuts stacks that are deeper now than when captured.
StackState* GetStackStateBlock();
void ResetStack(const StackState& captured);
void DisposeStackStateBlock(StackState* captured);
// The same capture into a state the caller keeps (as `Run` does on its own stack), and its release.
void CaptureStackState(StackState* captured);
void ReleaseStackState(StackState* captured);
