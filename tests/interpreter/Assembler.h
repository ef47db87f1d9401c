// An assembler of the interpreter's instruction encoding for tests and benchmarks: named instructions,
// labels for branch targets and handler pcs, and raw bytes for the forms that no compiler emits.
#pragma once

#include <cstdint>
#include <vector>

#include "interpreter/Instructions.h"
#include "objects/Ref.h"

class TAssembler {
 public:
  struct Label {
    long id;
  };

  // One instruction: the short form for operands 0 to 6, else the long form.
  TAssembler& Emit(EOpcode op, long operand);
  // Always the long form (any operand 0 to 0xFFFF).
  TAssembler& EmitLong(EOpcode op, long operand);
  TAssembler& Bytes(std::initializer_list<uint8_t> bytes);

  TAssembler& Pop() { return Emit(kOpSimple, kSimplePop); }
  TAssembler& Dup() { return Emit(kOpSimple, kSimpleDup); }
  TAssembler& Return() { return Emit(kOpSimple, kSimpleReturn); }
  TAssembler& PushSelf() { return Emit(kOpSimple, kSimplePushSelf); }
  TAssembler& SetLexScope() { return Emit(kOpSimple, kSimpleSetLexScope); }
  TAssembler& IterNext() { return Emit(kOpSimple, kSimpleIterNext); }
  TAssembler& IterDone() { return Emit(kOpSimple, kSimpleIterDone); }
  TAssembler& PopHandlers() { return EmitLong(kOpSimple, kSimplePopHandlers); }
  TAssembler& Push(long literal) { return Emit(kOpPush, literal); }
  // A constant Ref: its word must fit a sign-extended 16-bit operand.
  TAssembler& PushConstant(Ref value);
  TAssembler& PushInteger(long value) { return PushConstant(MAKEINT(value)); }
  TAssembler& PushNil() { return PushConstant(NILREF); }
  TAssembler& PushTrue() { return PushConstant(TRUEREF); }
  // Pushes the integer pc of a label (a handler's pc for new-handlers).
  TAssembler& PushLabel(Label label);
  TAssembler& Call(long n) { return Emit(kOpCall, n); }
  TAssembler& Invoke(long n) { return Emit(kOpInvoke, n); }
  TAssembler& Send(long n) { return Emit(kOpSend, n); }
  TAssembler& SendIfDefined(long n) { return Emit(kOpSendIfDefined, n); }
  TAssembler& Resend(long n) { return Emit(kOpResend, n); }
  TAssembler& ResendIfDefined(long n) { return Emit(kOpResendIfDefined, n); }
  TAssembler& Branch(Label target) { return BranchTo(kOpBranch, target); }
  TAssembler& BranchIfTrue(Label target) { return BranchTo(kOpBranchIfTrue, target); }
  TAssembler& BranchIfFalse(Label target) { return BranchTo(kOpBranchIfFalse, target); }
  TAssembler& BranchIfLoopNotDone(Label target) { return BranchTo(kOpBranchIfLoopNotDone, target); }
  TAssembler& FindVar(long literal) { return Emit(kOpFindVar, literal); }
  TAssembler& GetVar(long n) { return Emit(kOpGetVar, n); }
  TAssembler& MakeFrame(long n) { return Emit(kOpMakeFrame, n); }
  TAssembler& MakeArray(long n) { return Emit(kOpMakeArray, n); }
  TAssembler& GetPath(long b) { return Emit(kOpGetPath, b); }
  TAssembler& SetPath(long b) { return Emit(kOpSetPath, b); }
  TAssembler& SetVar(long n) { return Emit(kOpSetVar, n); }
  TAssembler& FindAndSetVar(long literal) { return Emit(kOpFindAndSetVar, literal); }
  TAssembler& IncrVar(long n) { return Emit(kOpIncrVar, n); }
  TAssembler& FreqFunc(long index) { return Emit(kOpFreqFunc, index); }
  TAssembler& NewHandlers(long n) { return Emit(kOpNewHandlers, n); }

  Label NewLabel();
  TAssembler& Bind(Label label);
  long Position() const { return static_cast<long>(fBytes.size()); }

  // The bytes with every label reference filled in; every referenced label must be bound.
  std::vector<uint8_t> Code() const;

 private:
  TAssembler& BranchTo(EOpcode op, Label target);

  struct SFixup {
    long position;  // of the 16-bit operand
    long label;
    bool asInteger;  // the operand is the integer Ref of the label's pc
  };
  std::vector<uint8_t> fBytes;
  std::vector<long> fLabels;  // pc of each label, -1 while unbound
  std::vector<SFixup> fFixups;
};
