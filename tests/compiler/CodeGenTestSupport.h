// What the code generator tests share: a fixture with the interpreter's globals that the compiler
// reads (code-block prototypes, global variables and constants, lookup caches), compiling helpers, and
// a listing of a code block's instructions that names each instruction and shows its operand.
#pragma once

#include <string>

#include "compiler/Compiler.h"
#include "compiler/CompilerEntry.h"
#include "compiler/FunctionState.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSetup.h"
#include "tests/compiler/CompilerTestSupport.h"
#include "tests/interpreter/InterpreterTestSupport.h"

class CodeGenTest : public InterpreterTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The code block of a source text; an exception fails the test.
  Ref CompileText(const std::string& text);
  // What compiling the text threw (thrown is false when it compiled).
  ParseOutcome CompileError(const std::string& text);
  // A global variable.
  void SetGlobalVariable(const char* name, const RefVar& value);
  void RemoveGlobalVariable(const char* name);

  TKeepingOutput fOutput;
};

// The slot of a frame by name.
Ref SlotOf(Ref frame, const char* name);
// The instructions, comma separated: "push-constant 5, freq-func +, return". Operands are shown as
// values (a literal, a pushed constant), names (frequent functions) or numbers (counts, locations,
// branch targets). A pushed function prints as <function>.
std::string Listing(Ref codeBlock);
// The instruction bytes in hexadecimal, space separated.
std::string Bytes(Ref codeBlock);
// The literal at an index of the code block's literals.
Ref LiteralAt(Ref codeBlock, long index);
// The nested function that the code block pushes as its literal at index (the first code block among
// its literals when index is negative).
Ref NestedFunction(Ref codeBlock, long index = -1);
