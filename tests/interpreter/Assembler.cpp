// Encoding instructions: opcode << 3 | B, with a big-endian 16-bit operand after B = 7. Branches to
// labels always take the long form, so that a label's position is known before its target is.
#include "tests/interpreter/Assembler.h"

#include <cassert>

// A negative operand also goes to EmitLong, where the assertion rejects it.
TAssembler& TAssembler::Emit(EOpcode op, long operand) {
  if (operand >= 0 && operand < static_cast<long>(kLongOperand)) {
    fBytes.push_back(InstructionByte(op, static_cast<unsigned>(operand)));
    return *this;
  }
  return EmitLong(op, operand);
}

TAssembler& TAssembler::EmitLong(EOpcode op, long operand) {
  assert(operand >= 0 && operand <= kMaxOperand);
  fBytes.push_back(InstructionByte(op, kLongOperand));
  fBytes.push_back(static_cast<uint8_t>(operand >> 8));
  fBytes.push_back(static_cast<uint8_t>(operand));
  return *this;
}

TAssembler& TAssembler::Bytes(std::initializer_list<uint8_t> bytes) {
  fBytes.insert(fBytes.end(), bytes);
  return *this;
}

TAssembler& TAssembler::PushConstant(Ref value) {
  // The Ref's word itself is the operand, so small non-negative words fit the short form.
  if (value >= 0 && value < static_cast<Ref>(kLongOperand)) return Emit(kOpPushConstant, value);
  assert(value >= INT16_MIN && value <= INT16_MAX);
  // A negative word is stored as its low 16 bits, so -4 becomes FFFC, and sign extension restores
  // it.
  return EmitLong(kOpPushConstant, static_cast<long>(static_cast<uint16_t>(value)));
}

TAssembler& TAssembler::PushLabel(Label label) {
  EmitLong(kOpPushConstant, 0);
  // The operand's two bytes were just written, so they start at Position() - 2. The zero there is
  // a placeholder until Code() fills it in.
  fFixups.push_back({Position() - 2, label.id, true});
  return *this;
}

TAssembler::Label TAssembler::NewLabel() {
  // The label's id is its index in fLabels.
  fLabels.push_back(-1);
  return {static_cast<long>(fLabels.size()) - 1};
}

TAssembler& TAssembler::Bind(Label label) {
  fLabels[label.id] = Position();
  return *this;
}

TAssembler& TAssembler::BranchTo(EOpcode op, Label target) {
  EmitLong(op, 0);
  fFixups.push_back({Position() - 2, target.id, false});
  return *this;
}

std::vector<uint8_t> TAssembler::Code() const {
  // Patching a copy leaves the placeholders and fixups as they are, so more can be emitted and
  // Code() called again.
  std::vector<uint8_t> code = fBytes;
  for (const SFixup& fixup : fFixups) {
    long pc = fLabels[fixup.label];
    assert(pc >= 0);
    // PushLabel needs the pc as an integer Ref, while a branch takes the plain pc.
    long operand = fixup.asInteger ? static_cast<long>(static_cast<uint16_t>(MAKEINT(pc))) : pc;
    code[fixup.position] = static_cast<uint8_t>(operand >> 8);
    code[fixup.position + 1] = static_cast<uint8_t>(operand);
  }
  return code;
}
