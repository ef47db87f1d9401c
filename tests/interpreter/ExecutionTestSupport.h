// What the tests of running code share: code blocks built from assembled instructions, the frequent
// functions as small integer natives that count their calls, an output translator that prints objects
// in a short form, and the choice of execution loop (the fast loop runs only over locked
// instructions; with the heap standing in for the ROM's object area its shortcuts apply as well).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "interpreter/Instructions.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/ScriptExceptions.h"
#include "interpreter/Trace.h"
#include "tests/interpreter/Assembler.h"
#include "tests/interpreter/InterpreterTestSupport.h"

enum class ELoop {
  kSlow,     // instructions that may move: the slow loop
  kFast,     // locked instructions: the fast loop
  kFastROM,  // locked, and the whole heap counts as the ROM's object area: the fast loop's shortcuts
};
const char* LoopName(ELoop loop);
constexpr ELoop kAllLoops[] = {ELoop::kSlow, ELoop::kFast, ELoop::kFastROM};

// A short printed form: 12, 2.5, nil, true, $a, 'sym, "text", [1, 2], {a: 1}, #<hex> for anything else.
std::string Printed(Ref value);

// An output translator that keeps the text and prints objects in the short form.
class TTraceOutput : public POutTranslator {
 public:
  long Print(const char* format, ...) override;
  void ConsumeFrame(const RefVar& object, int flags, long depth) override;
  void ExceptionNotify(Exception* exception) override;
  std::string text;
  long notifications = 0;
};

// Calls of the frequent-function natives, by table index.
extern long gFreqNativeCalls[kFreqFuncCount];

// Defines a global function that runs a host function.
void DefineGlobalNative(const char* name, void* function, long numArgs);
template <typename Function>
void DefineGlobalNative(const char* name, Function* function, long numArgs) {
  DefineGlobalNative(name, reinterpret_cast<void*>(function), numArgs);
}
void DefineGlobalFunction(const char* name, const RefVar& function);
void DefineGlobalVariable(const char* name, const RefVar& value);

// An array of class `literals` holding the values in order.
Ref MakeLiterals(std::initializer_list<RefVar> values);
// An array of class `array`.
Ref MakeArrayOf(std::initializer_list<RefVar> values);
// An argument frame {_nextArgFrame: NIL, _parent, _implementor, then the variables (NIL)}.
Ref MakeArgFrame(Ref parent, Ref implementor, std::initializer_list<const char*> variables);
Ref MakeStringObject(const char* text);

class ExecutionTest : public InterpreterTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Code blocks. Each instructions binary is remembered, so that the loop choice reaches it.
  Ref MakeCompactCodeBlock(const TAssembler& code, const RefVar& literals, long numArgs = 0,
                           long numLocals = 0, const RefVar& argFrame = gNoRef);
  Ref MakeFrameCodeBlock(const TAssembler& code, const RefVar& literals, long numArgs,
                         const RefVar& argFrame);
  Ref MakeInstructions(const std::vector<uint8_t>& code);

  // Locks or unlocks every instructions binary made so far, and sets the ROM area for kFastROM.
  void UseLoop(ELoop loop);

  // Runs a code block at top level.
  Ref Run(const RefVar& codeBlock) { return InterpretBlock(codeBlock, gNoRef); }

  TTraceOutput fOutput;
  Ref fInstructionBinaries = NILREF;  // a root: an array of every instructions binary made
  ELoop fLoop = ELoop::kSlow;
};
