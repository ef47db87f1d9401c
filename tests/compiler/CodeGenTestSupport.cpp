// The code generator tests' fixture and code-block listing.
#include "tests/compiler/CodeGenTestSupport.h"

#include <cstdio>

// Compiles script text inside the interpreter fixture and turns the resulting code block into text
// that a test can compare. CompileText and CompileError both parse under Catch, so an exception
// becomes an outcome; one returns the block, the other the outcome. Listing, Bytes and
// NestedFunction then read the block through SlotOf and LiteralAt, which answer nil for a missing
// piece. SetUp runs the base fixture first, then installs an empty constants frame and redirects
// printed output to fOutput; TearDown undoes this before the base fixture goes.
void CodeGenTest::SetUp() {
  InterpreterTest::SetUp();
  // The variable holds nil when it becomes a root, so a collection during AllocateFrame finds a
  // valid reference there.
  gConstantsFrame = NILREF;
  AddGCRoot(gConstantsFrame);
  gConstantsFrame = AllocateFrame();
  gREPout = &fOutput;
}

// These are globals that outlive the fixture: gREPout would otherwise point to a destroyed
// fOutput, and a switch set by one test would stay on for the next.
void CodeGenTest::TearDown() {
  gREPout = nullptr;
  gConstantsFrame = NILREF;
  gCompilerKivoConstants = false;
  gPrintLiteralsFlag = false;
  InterpreterTest::TearDown();
}

Ref CodeGenTest::CompileText(const std::string& text) {
  RefVar block;
  ParseOutcome outcome = Catch([&] {
    RefVar source(MakeSource(text));
    block = ParseString(source);
  });
  // An expectation does not stop the test, so after an exception the caller goes on with whatever
  // block held before parsing.
  EXPECT_FALSE(outcome.thrown) << text << ": " << outcome.name << " " << outcome.errorCode << " "
                               << outcome.value << outcome.message;
  return block;
}

ParseOutcome CodeGenTest::CompileError(const std::string& text) {
  return Catch([&] {
    RefVar source(MakeSource(text));
    ParseString(source);
  });
}

void CodeGenTest::SetGlobalVariable(const char* name, const RefVar& value) {
  RefVar globals(gVarFrame);
  SetSlot(globals, name, value);
}

void CodeGenTest::RemoveGlobalVariable(const char* name) {
  RefVar globals(gVarFrame);
  RefVar tag(Intern(name));
  RemoveSlot(globals, tag);
}

Ref SlotOf(Ref frame, const char* name) {
  // A non-frame gives nil instead of an error, so lookups can be chained on a result that may be
  // missing.
  if (!IsFrame(frame)) return NILREF;
  RefVar held(frame);
  RefVar tag(Intern(name));
  return GetFrameSlotRef(held, tag);
}

Ref LiteralAt(Ref codeBlock, long index) {
  Ref literals = SlotOf(codeBlock, "literals");
  // An index out of range gives nil, so a wrong operand shows up in a listing as nil instead of
  // reading past the array.
  if (!IsArray(literals) || index < 0 || index >= Length(literals)) return NILREF;
  return Slots(literals)[index];
}

namespace {

// The presence of an instructions slot decides; the frame's class is not looked at.
bool IsCodeBlock(Ref r) {
  RefVar held(r);
  RefVar tag(Intern("instructions"));
  return IsFrame(held) && FrameHasSlotRef(held, tag);
}

std::string ShowValue(Ref value) {
  if (IsCodeBlock(value)) return "<function>";
  return PrintValue(value);
}

// Indexed by the operand of kOpSimple: 0 is pop, 2 is return. Listing's check against 8 must stay
// equal to the number of names.
const char* const kSimpleNames[] = {"pop",           "dup",       "return",    "push-self",
                                    "set-lex-scope", "iter-next", "iter-done", "pop-handlers"};

const char* OpcodeName(unsigned opcode) {
  switch (opcode) {
    case kOpPush:
      return "push";
    case kOpPushConstant:
      return "push-constant";
    case kOpCall:
      return "call";
    case kOpInvoke:
      return "invoke";
    case kOpSend:
      return "send";
    case kOpSendIfDefined:
      return "send-if-defined";
    case kOpResend:
      return "resend";
    case kOpResendIfDefined:
      return "resend-if-defined";
    case kOpBranch:
      return "branch";
    case kOpBranchIfTrue:
      return "branch-t";
    case kOpBranchIfFalse:
      return "branch-f";
    case kOpFindVar:
      return "find-var";
    case kOpGetVar:
      return "get-var";
    case kOpMakeFrame:
      return "make-frame";
    case kOpMakeArray:
      return "make-array";
    case kOpGetPath:
      return "get-path";
    case kOpSetPath:
      return "set-path";
    case kOpSetVar:
      return "set-var";
    case kOpFindAndSetVar:
      return "set-find-var";
    case kOpIncrVar:
      return "incr-var";
    case kOpBranchIfLoopNotDone:
      return "branch-if-loop-not-done";
    case kOpFreqFunc:
      return "freq-func";
    case kOpNewHandlers:
      return "new-handlers";
    default:
      return "?";
  }
}

}  // namespace

// Walks the bytes from offset 0, taking one or three bytes per instruction. Offsets are not
// printed, so to check a branch target, add up the sizes of the instructions before it.
std::string Listing(Ref codeBlock) {
  if (!IsFrame(codeBlock)) return "<not a code block>";
  RefVar block(codeBlock);
  Ref instructions = SlotOf(block, "instructions");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(BinaryData(instructions));
  long length = Length(instructions);
  std::string out;
  for (long pc = 0; pc < length;) {
    unsigned opcode = bytes[pc] >> kOpcodeShift;
    long operand = bytes[pc] & kOperandMask;
    // The marker value in the operand field means that two more bytes hold the operand. If they
    // would run past the end, the byte is taken alone with the marker as its operand.
    if (operand == kLongOperand && pc + 2 < length) {
      // High byte first: 0x01 then 0x2C gives 300. The result is unsigned, from 0 to 65535.
      operand = (bytes[pc + 1] << 8) | bytes[pc + 2];
      pc += 3;
    } else {
      pc += 1;
    }
    if (!out.empty()) out += ", ";
    if (opcode == kOpSimple) {
      // For this opcode the operand selects the instruction itself, so no operand is printed after
      // the name.
      out += operand < 8 ? kSimpleNames[operand] : "?";
      continue;
    }
    out += OpcodeName(opcode);
    out += " ";
    switch (opcode) {
      case kOpPush:
      case kOpFindVar:
      case kOpFindAndSetVar:
        out += ShowValue(LiteralAt(block, operand));
        break;
      case kOpPushConstant:
        // The operand is a Ref cut to 16 bits and must be sign-extended, or negative integers
        // would print as large positive ones: 0xFFEC becomes -20, not 65516.
        out += ShowValue(static_cast<Ref>(static_cast<int16_t>(operand)));
        break;
      case kOpFreqFunc:
        out += operand < kFreqFuncCount ? gFreqFuncInfo[operand].name : "?";
        break;
      default:
        out += std::to_string(operand);
        break;
    }
  }
  return out;
}

std::string Bytes(Ref codeBlock) {
  if (!IsFrame(codeBlock)) return "<not a code block>";
  Ref instructions = SlotOf(codeBlock, "instructions");
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(BinaryData(instructions));
  std::string out;
  for (long i = 0; i < Length(instructions); ++i) {
    // Two hex digits and the terminating null need three characters.
    char text[4];
    std::snprintf(text, sizeof text, "%02X", bytes[i]);
    if (!out.empty()) out += " ";
    out += text;
  }
  return out;
}

// An index of zero or more returns that literal whatever it is; the check for a code block applies
// to the search alone.
Ref NestedFunction(Ref codeBlock, long index) {
  if (index >= 0) return LiteralAt(codeBlock, index);
  Ref literals = SlotOf(codeBlock, "literals");
  if (!IsArray(literals)) return NILREF;
  for (long i = 0; i < Length(literals); ++i) {
    if (IsCodeBlock(Slots(literals)[i])) return Slots(literals)[i];
  }
  return NILREF;
}
