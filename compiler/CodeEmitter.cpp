// The compiler's emitters: each writes into the current function state. Here too are the rules that
// choose an instruction for a value (an immediate operand or a literal) and for a call (the frequent
// functions by table index, every other function by name).
#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerErrors.h"
#include "compiler/FunctionState.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSetup.h"
#include "objects/Symbols.h"

void TCompiler::Emit(unsigned opcode, long value) {
  fFunction->Emit(opcode, value);
}

void TCompiler::EmitPush(const RefVar& value) {
  Ref v = value.Get();
  if (FitsPushConstant(v)) {
    fFunction->Emit(kOpPushConstant, static_cast<long>(v & kLowSixteenBits));
  } else {
    fFunction->Emit(kOpPush, fFunction->LitOffset(value));
  }
}

void TCompiler::EmitPop() {
  fFunction->EmitOne(InstructionByte(kOpSimple, kSimplePop));
}

void TCompiler::EmitReturn() {
  fFunction->EmitOne(InstructionByte(kOpSimple, kSimpleReturn));
}

void TCompiler::EmitVarSet(const RefVar& name) {
  fFunction->EmitVarSet(name);
}

void TCompiler::EmitVarGet(const RefVar& name) {
  fFunction->EmitVarGet(name);
}

void TCompiler::EmitVarIncr(const RefVar& name) {
  fFunction->EmitVarIncr(name);
}

long TCompiler::FreqFuncIndex(const RefVar& name, long argumentCount) {
  // The rows' names are distinct; a name matches as symbols do, by its letters with case folded.
  Ref symbol = name.Get();
  if (!IsSymbol(symbol)) return -1;
  const char* text = SymbolName(symbol);
  for (long index = 0; index < kFreqFuncCount; ++index) {
    if (symcmp(gFreqFuncInfo[index].name, text) == 0)
      return gFreqFuncInfo[index].numArgs == argumentCount ? index : -1;
  }
  return -1;
}

void TCompiler::EmitFuncall(const RefVar& name, long argumentCount) {
  long index = FreqFuncIndex(name, argumentCount);
  if (index >= 0) {
    fFunction->Emit(kOpFreqFunc, index);
    return;
  }
  EmitPush(name);
  fFunction->Emit(kOpCall, argumentCount);
}

void TCompiler::EmitBranch(long target) {
  fFunction->EmitThree(kOpBranch, target);
}

long TCompiler::EmitPlaceholder() {
  return fFunction->EmitPlaceholder();
}

long TCompiler::CurPC() const {
  return fFunction->CurPC();
}

void TCompiler::Backpatch(long offset, unsigned opcode, long value) {
  fFunction->Backpatch(offset, opcode, value);
}

void TCompiler::AddLocals(const RefVar& names) {
  fFunction->AddLocals(names);
}

TFunctionState* TCompiler::NewFunctionState(const RefVar& arguments, TFunctionState* parent, long* counter) {
  TFunctionState* state = new TFunctionState(this, arguments, parent, counter);
  state->SetNext(fFunctionList);
  fFunctionList = state;
  fFunction = state;
  return state;
}

Ref TCompiler::EndFunction() {
  EmitReturn();
  RefVar block(fFunction->MakeCodeBlock());
  fFunction = fFunction->Parent();
  return block;
}

void TCompiler::BeginLoop() {
  fFunction->BeginLoop();
}

long TCompiler::AddLoopExit() {
  return fFunction->AddLoopExit();
}

void TCompiler::EndLoop() {
  fFunction->EndLoop();
}
