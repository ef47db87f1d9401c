// The tree's global functions two ways in one booted system: as the build's ROM objects hold them and
// each compiled from its own source, as start-up without ROM objects makes them.
#include <cstdio>
#include <string>

#include "compiler/CompilerEntry.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/ScriptSourceBuiltins.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectFiles.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace {

// A value as a program can look at it, the ROM's references to other objects followed: the same text
// for a ROM object and for its copy made from source.
std::string Shape(Ref value, int depth) {
  if (depth > 12) return "...";
  char word[32];
  if (!ISPTR(value) && !ISMAGICPTR(value)) {
    std::snprintf(word, sizeof word, "#%llx", static_cast<unsigned long long>(value));
    return word;
  }
  RefVar held(value);
  if (IsSymbol(held)) return std::string("'") + SymbolName(held.Get());
  std::string shape = Shape(ClassOf(held), depth + 1);
  if (IsBinary(held)) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(BinaryData(held.Get()));
    for (long i = 0; i < Length(held); ++i) {
      std::snprintf(word, sizeof word, " %02x", bytes[i]);
      shape += word;
    }
    return shape;
  }
  if (IsFrame(held)) {
    RefVar tags(CollectFrameTags(held));
    shape += "{";
    for (long i = 0; i < Length(tags); ++i) {
      Ref tag = Slots(tags.Get())[i];
      // The ROM's functions are built without the debugger's names of their variables.
      if (symcmp(SymbolName(tag), "DebuggerInfo") == 0) continue;
      shape +=
          std::string(SymbolName(tag)) + ": " + Shape(GetFrameSlotRef(held.Get(), tag), depth + 1) + ", ";
    }
    return shape + "}";
  }
  shape += "[";
  for (long i = 0; i < Length(held); ++i)
    shape += Shape(Slots(held.Get())[i], depth + 1) + ", ";
  return shape + "]";
}

// Whether the function's instructions push a magic pointer as a constant.
bool PushesAMagicPointer(const RefVar& function) {
  RefVar instructions(Slots(function.Get())[kCodeBlockInstructionsSlot]);
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(BinaryData(instructions.Get()));
  long length = Length(instructions);
  for (long at = 0; at < length;) {
    unsigned opcode = bytes[at] >> kOpcodeShift;
    if ((bytes[at] & kOperandMask) != kLongOperand) {
      ++at;
      continue;
    }
    if (at + 2 >= length) break;
    Ref operand = (static_cast<Ref>(bytes[at + 1]) << 8) | bytes[at + 2];
    if (opcode == kOpPushConstant && ISMAGICPTR(operand)) return true;
    at += 3;
  }
  return false;
}

class ROMGlobalFunctionsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    ASSERT_EQ(ImportBuiltObjectsFromFile(VELTOR_ROMSRC_OBJECTS_FILE), 0) << VELTOR_ROMSRC_OBJECTS_FILE;
    gParseStringHook = ParseString;
    InitObjects();
  }
  void TearDown() override {
    gParseStringHook = nullptr;
    ObjectSystemTest::TearDown();
  }
};

TEST_F(ROMGlobalFunctionsTest, EachGlobalFunctionCompiledFromItsSourceIsTheROMs) {
  long count = 0;
  long reaching = 0;
  for (const ScriptFunctionEntry* entry = gROMTreeSlotSources; entry->name != nullptr; ++entry) {
    RefVar name(Intern(entry->name));
    RefVar fromROM(GetFrameSlotRef(gFunctionFrame, name.Get()));
    ASSERT_TRUE(IsFunction(fromROM)) << entry->name;
    RefVar fromSource(CompileScriptFunction(entry->source));
    EXPECT_EQ(GetFunctionArgCount(fromSource), GetFunctionArgCount(fromROM)) << entry->name;
    EXPECT_EQ(ClassOf(fromSource), ClassOf(fromROM)) << entry->name;
    ++count;
    // A function that reaches another tree object pushes it as a magic pointer in the ROM, where its
    // source has the object written out in place as a literal: only those differ in their code.
    if (PushesAMagicPointer(fromROM)) {
      ++reaching;
      continue;
    }
    EXPECT_EQ(Shape(fromSource.Get(), 0), Shape(fromROM.Get(), 0)) << entry->name;
  }
  EXPECT_EQ(count, Length(RefVar(Rgfunky)));
  EXPECT_LT(reaching, count / 4);
}

}  // namespace
