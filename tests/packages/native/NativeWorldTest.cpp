// A native world without code: the stack-and-arena bounds, handle words for script references and
// their checks, the arena's cells and blocks, and stack-state tokens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/GarbageCollector.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/NativeWorld.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace native_world_test {

class NativeWorldTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
  }
};

// Runs body expecting a throw with the given message and standard-error text.
void ExpectThrow(const std::function<void()>& body, const char* message, const std::string& printed) {
  testing::internal::CaptureStderr();
  TExceptionHandler handler;
  Exception* caught = handler.Run(body);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), printed);
  ASSERT_NE(caught, nullptr);
  EXPECT_STREQ(ExceptionMessage(caught), message);
}

TEST_F(NativeWorldTest, TheStackEndsAt0x30100000) {
  TNativeWorld world;
  unsigned int value = 0;
  EXPECT_TRUE(world.Write32(0x30100000 - 4, 0x01020304));
  EXPECT_TRUE(world.Read32(0x30100000 - 4, &value));
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_FALSE(world.Read32(0x30100000 - 2, &value));
  EXPECT_FALSE(world.Write32(0x30100000 - 2, 0));
  unsigned short half = 0;
  EXPECT_TRUE(world.Read16(0x30100000 - 2, &half));
  EXPECT_EQ(half, 0x0304u);
  EXPECT_FALSE(world.Read32(0x2FFFFFFC, &value));
}

// A world's stack buffer is used again by a later world, which finds only zeros.
TEST_F(NativeWorldTest, ALaterWorldFindsItsStackZeroed) {
  const unsigned int addresses[] = {0x30000000, 0x30000010, 0x30080000, 0x300FFFFC};
  {
    TNativeWorld world;
    world.Alloc(16);
    world.Free(0x30000008);
    for (unsigned int address : addresses)
      ASSERT_TRUE(world.Write32(address, 0xFFFFFFFF));
  }
  for (int round = 0; round < 2; ++round) {
    TNativeWorld world;
    for (unsigned int address : addresses) {
      unsigned int value = 1;
      ASSERT_TRUE(world.Read32(address, &value));
      EXPECT_EQ(value, 0u) << std::hex << address;
    }
  }
}

TEST_F(NativeWorldTest, RefsBecomeHandleWordsAndBack) {
  TNativeWorld world;
  RefVar a(MakeString("a"));
  RefVar b(MakeArray(2));
  unsigned int wordA = world.ToARM(a);
  EXPECT_EQ(wordA, 0x40000009u);
  EXPECT_EQ(world.ToARM(a), wordA);
  unsigned int wordB = world.ToARM(b);
  EXPECT_EQ(wordB, 0x40000011u);
  EXPECT_EQ(world.ToARM(MAKEINT(-5)), static_cast<unsigned int>(MAKEINT(-5)));
  EXPECT_EQ(world.ToHost(static_cast<unsigned int>(MAKEINT(-5))), MAKEINT(-5));
  EXPECT_EQ(world.ToHost(wordB), b.Get());
  // A collection moves the objects; the handles follow them.
  GC();
  EXPECT_EQ(world.ToHost(wordA), a.Get());
  unsigned int refVar = world.NewRefVar(b);
  EXPECT_EQ(world.ArgRef(refVar), b.Get());
  // Many refs make the table grow; each keeps its word.
  RefVar kept(MakeArray(3000));
  unsigned int first = 0;
  for (long i = 0; i < 3000; ++i) {
    RefVar s(MakeString("x"));
    SetArraySlotRef(kept, i, s);
    unsigned int word = world.ToARM(s);
    if (i == 0) first = word;
    ASSERT_EQ(word, first + 8 * static_cast<unsigned int>(i));
  }
  EXPECT_EQ(world.ToARM(GetArraySlotRef(kept, 2999)), first + 8 * 2999);
  EXPECT_EQ(world.ToHost(first + 8 * 10), GetArraySlotRef(kept, 10));
  world.EndOfCalls();
  EXPECT_EQ(world.HandleCount(), 1u);
}

TEST_F(NativeWorldTest, WordsThatAreNoRefOfTheCallAreRefused) {
  TNativeWorld world;
  RefVar a(MakeString("a"));
  world.ToARM(a);
  for (unsigned int word : {0x40000001u, 0x40000011u, 0x4000000Du, 0x20000001u}) {
    char printed[64];
    std::snprintf(printed, sizeof printed, "[armcpu] %08x is not a ref of this call\n", word);
    ExpectThrow([&] { world.ToHost(word); }, "armcpu: a ref the ARM world does not know", printed);
  }
  ExpectThrow([&] { world.ArgRef(0x00000004); }, "armcpu: a bad RefVar",
              "[armcpu] 00000004 is not a RefVar\n");
}

TEST_F(NativeWorldTest, TheArena) {
  TNativeWorld world;
  unsigned int text = world.CString("abcdefgh");
  EXPECT_EQ(text, 0x30000000u);
  EXPECT_EQ(world.ArenaTop(), 0x30000010u);
  char buffer[6];
  EXPECT_TRUE(world.ReadCString(text, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "abcde");
  unsigned int block = world.Alloc(5);
  EXPECT_EQ(block, 0x30000018u);
  EXPECT_EQ(world.ArenaTop(), 0x30000020u);
  world.Free(text);  // not the last block
  EXPECT_EQ(world.ArenaTop(), 0x30000020u);
  world.Free(block);
  EXPECT_EQ(world.ArenaTop(), 0x30000010u);
  unsigned int cell = world.NewRefHandle(0x1234);
  world.DisposeRefHandle(cell);
  EXPECT_EQ(world.NewRefHandle(0x5678), cell);
  unsigned int value = 0;
  EXPECT_TRUE(world.Read32(cell, &value));
  EXPECT_EQ(value, 0x5678u);
  ExpectThrow([&] { world.Alloc(983040); }, "armcpu: the arena is full", "");
}

TEST_F(NativeWorldTest, BinaryWindowsArePagesBoundedByTheCurrentLength) {
  TNativeWorld world;
  RefVar text(MakeString("abcd"));  // 10 bytes of UTF-16 in host order
  RefVar data(AllocateBinary(RefVar(Intern("binary")), 5000));
  unsigned int window = world.MapData(text);
  EXPECT_EQ(window, 0x50000000u);
  EXPECT_EQ(world.MapData(text), window);
  EXPECT_EQ(world.MapData(data), 0x50002000u);
  unsigned short unit = 0;
  EXPECT_TRUE(world.Read16(window + 2, &unit));
  EXPECT_EQ(unit, 'b');  // swizzled into big-endian order
  unsigned int value = 1;
  EXPECT_TRUE(world.Read32(window + 4092, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(world.Write8(window + 10, 0x7F));
  EXPECT_TRUE(world.Read8(window + 10, reinterpret_cast<unsigned char*>(&value)));
  EXPECT_EQ(value & 0xFF, 0u);
  EXPECT_FALSE(world.Read8(window + 4096, reinterpret_cast<unsigned char*>(&value)));
  // The object shrinks during the call: the window follows its current length.
  EXPECT_TRUE(world.Write32(0x50002000 + 4000, 0x01020304));
  SetLength(data, 100);
  EXPECT_TRUE(world.Read32(0x50002000 + 4000, &value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(world.Write32(0x50002000 + 4000, 0x01020304));
  EXPECT_EQ(Length(data), 100);
  world.EndOfCalls();
  EXPECT_FALSE(world.Read32(window, &value));
}

TEST_F(NativeWorldTest, SlotsWindowsConvertEachSlot) {
  TNativeWorld world;
  RefVar array(MakeArray(2));
  SetArraySlotRef(array, 0, MAKEINT(7));
  unsigned int window = world.MapSlots(array);
  unsigned int value = 0;
  EXPECT_TRUE(world.Read32(window, &value));
  EXPECT_EQ(value, static_cast<unsigned int>(MAKEINT(7)));
  EXPECT_TRUE(world.Write32(window + 4, world.ToARM(array)));
  EXPECT_EQ(GetArraySlotRef(array, 1), array.Get());
  unsigned short half = 0;
  EXPECT_FALSE(world.Read16(window, &half));
  EXPECT_FALSE(world.Read32(window + 8, &value));
}

// Code in the arena copies a word; an address outside every area stops it with a data abort.
TEST_F(NativeWorldTest, ARMCodeRunsOnTheWorld) {
  TNativeWorld world;
  unsigned int code = world.Alloc(8);
  ASSERT_TRUE(world.Write32(code, 0xE5910000));      // ldr r0, [r1]
  ASSERT_TRUE(world.Write32(code + 4, 0xE5820000));  // str r0, [r2]
  unsigned int heapWord = ARMAlloc(4, true);
  ASSERT_TRUE(ARMWrite32(heapWord, 0xFEEDFACE));
  TARMCPU cpu(&world);
  cpu.regs[1] = heapWord;
  cpu.regs[2] = 0x300FFFF0;
  cpu.regs[15] = code;
  EXPECT_EQ(cpu.Run(code + 8, 100), kARMStopReturned);
  unsigned int value = 0;
  EXPECT_TRUE(world.Read32(0x300FFFF0, &value));
  EXPECT_EQ(value, 0xFEEDFACEu);
  cpu.regs[1] = 0x60000000;
  cpu.regs[15] = code;
  EXPECT_EQ(cpu.Run(code + 8, 100), kARMStopDataAbort);
  EXPECT_EQ(cpu.faultAddress, 0x60000000u);
  ARMFree(heapWord);
}

// A code binary without relocation data runs at 0x20000000 from a copy of its own in each world.
TEST_F(NativeWorldTest, CodeWithoutRelocationGetsACopyPerWorld) {
  RefVar code(AllocateBinary(RefVar(Intern("binary")), 8));
  const unsigned char bytes[8] = {0xE3, 0xA0, 0x00, 0x2A, 0xE1, 0xA0, 0xF0, 0x0E};  // mov r0, #42; mov pc, lr
  std::memcpy(BinaryData(code), bytes, sizeof bytes);
  TNativeWorld world(code);
  EXPECT_EQ(world.CodeBase(), 0x20000000u);
  unsigned int value = 0;
  EXPECT_TRUE(world.Read32(0x20000004, &value));
  EXPECT_EQ(value, 0xE1A0F00Eu);
  EXPECT_FALSE(world.Read32(0x20000006, &value));
  EXPECT_TRUE(world.Write32(0x20000000, 0xE3A00007));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(BinaryData(code))[3], 0x2A);
  EXPECT_TRUE(world.IsThisCode(code));
  RefVar same(AllocateBinary(RefVar(Intern("binary")), 8));
  std::memcpy(BinaryData(same), bytes, sizeof bytes);
  EXPECT_TRUE(world.IsThisCode(same));
  TNativeWorld other(code);
  EXPECT_TRUE(other.Read32(0x20000000, &value));
  EXPECT_EQ(value, 0xE3A0002Au);
  TARMCPU cpu(&world);
  cpu.regs[14] = 0x20000008;
  cpu.regs[15] = 0x20000000;
  EXPECT_EQ(cpu.Run(0x20000008, 100), kARMStopReturned);
  EXPECT_EQ(cpu.regs[0], 7u);
}

// Binaries without relocation all run at 0x20000000: a binary loaded after another, whose
// instructions ran there decoded, runs its own instructions, and the first runs its own again.
TEST_F(NativeWorldTest, CodeLoadedWhereOtherCodeRanRunsAsLoaded) {
  auto binary = [](unsigned char value) {
    RefVar code(AllocateBinary(RefVar(Intern("binary")), 12));
    const unsigned char bytes[12] = {0xE3, 0xA0, 0x10, 0x01,   // mov r1, #1
                                     0xE3, 0xA0, 0x00, value,  // mov r0, #value
                                     0xE1, 0xA0, 0xF0, 0x0E};  // mov pc, lr
    std::memcpy(BinaryData(code), bytes, sizeof bytes);
    return code;
  };
  RefVar first(binary(42)), second(binary(7));
  for (int round = 0; round < 2; round++) {
    for (const RefVar* code : {&first, &second}) {
      TNativeWorld world(*code);
      ASSERT_EQ(world.CodeBase(), 0x20000000u);
      TARMCPU cpu(&world);
      cpu.regs[14] = 0x2000000C;
      cpu.regs[15] = 0x20000000;
      EXPECT_EQ(cpu.Run(0x2000000C, 100), kARMStopReturned);
      EXPECT_EQ(cpu.regs[0], code == &first ? 42u : 7u);
    }
  }
}

TEST_F(NativeWorldTest, StackStateTokens) {
  TNativeWorld world;
  auto* first = reinterpret_cast<StackState*>(0x1000);
  auto* second = reinterpret_cast<StackState*>(0x2000);
  EXPECT_EQ(world.StackStateToken(first), 0x61000000u);
  EXPECT_EQ(world.StackStateToken(second), 0x61000010u);
  EXPECT_EQ(world.StackStateOf(0x61000010), second);
  EXPECT_EQ(world.StackStateOf(0x61000020), nullptr);
  EXPECT_EQ(world.StackStateOf(0x61000008), nullptr);
}

// Objects stored in a code binary: a symbol, an array of a symbol class that holds an integer and the
// symbol, a string whose UTF-16 is swapped into host order, a frame (refused), an array that holds
// itself, and an object that runs past the code's end.
TEST_F(NativeWorldTest, ObjectsInTheCodeBinary) {
  const unsigned char bytes[] = {
      0x00, 0x00, 0x18, 0x00, 0,    0,    0,    0,    0x00, 0x05, 0x55, 0x52,
      0,    0,    0,    0,                                                     // +0 symbol 'hello
      'h',  'e',  'l',  'l',  'o',  0,    0,    0,                             //
      0x00, 0x00, 0x14, 0x01, 0,    0,    0,    0,    0x20, 0x00, 0x00, 0x01,  // +24 array of class 'hello
      0x00, 0x00, 0x00, 0x1C, 0x20, 0x00, 0x00, 0x01,                          //   slots 7 and 'hello
      0x00, 0x00, 0x12, 0x00, 0,    0,    0,    0,    0x20, 0x00, 0x00, 0x41,  // +44 string "hi"
      0x00, 'h',  0x00, 'i',  0x00, 0x00, 0,    0,                             //
      0x00, 0x00, 0x17, 0x00, 0,    0,    0,    0,    0x00, 0x05, 0x55, 0x52,
      0,    0,    0,    0,                                                     // +64 symbol 'string
      's',  't',  'r',  'i',  'n',  'g',  0,    0,                             //
      0x00, 0x00, 0x0C, 0x03, 0,    0,    0,    0,    0x00, 0x00, 0x00, 0x02,  // +88 frame
      0x00, 0x00, 0x10, 0x01, 0,    0,    0,    0,    0x00, 0x00, 0x00, 0x02,  // +100 array holding itself
      0x20, 0x00, 0x00, 0x65,                                                  //
      0x00, 0x01, 0x00, 0x00, 0,    0,    0,    0,    0x00, 0x00, 0x00, 0x02,  // +116 runs off the end
  };
  RefVar code(AllocateBinary(RefVar(Intern("binary")), sizeof bytes));
  std::memcpy(BinaryData(code), bytes, sizeof bytes);
  TNativeWorld world(code);
  RefVar hello(world.ToHost(0x20000001));
  ASSERT_TRUE(IsSymbol(hello.Get()));
  EXPECT_STREQ(SymbolName(hello.Get()), "hello");
  EXPECT_EQ(world.ToHost(0x20000001), hello.Get());
  RefVar array(world.ToHost(0x20000019));
  ASSERT_TRUE(IsArray(array));
  EXPECT_EQ(ClassOf(array), hello.Get());
  EXPECT_EQ(GetArraySlotRef(array, 0), MAKEINT(7));
  EXPECT_EQ(GetArraySlotRef(array, 1), hello.Get());
  RefVar text(world.ToHost(0x2000002D));
  ASSERT_TRUE(IsString(text));
  EXPECT_TRUE(StrEqual(text, RefVar(MakeString("hi"))));
  RefVar itself(world.ToHost(0x20000065));
  EXPECT_EQ(GetArraySlotRef(itself, 0), itself.Get());
  ExpectThrow([&] { world.ToHost(0x20000059); }, "armcpu: a ref the ARM world does not know",
              "[armcpu] a frame at +0x58 of the code binary is not translated (NOT YET)\n");
  ExpectThrow([&] { world.ToHost(0x20000075); }, "armcpu: a ref the ARM world does not know",
              "[armcpu] an object at +0x74 of the code binary runs off its end\n");
  // Past the last 12 bytes of the code a word is no object of it.
  ExpectThrow([&] { world.ToHost(0x2000007D); }, "armcpu: a ref the ARM world does not know",
              "[armcpu] 2000007d is not a ref of this call\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(world.CodeObject(0x1FFFFFF0), kNoCodeObject);
  testing::internal::GetCapturedStderr();
  world.EndOfCalls();
  RefVar again(world.ToHost(0x20000019));
  EXPECT_NE(again.Get(), array.Get());
}

// Random bytes as a code binary, every word taken as an object's reference: each one becomes an
// object or the refusal, and nothing else happens (the fuzz target does the same at length).
TEST_F(NativeWorldTest, RandomCodeBinariesGiveObjectsOrRefusals) {
  std::mt19937 random(98);
  for (int seed = 0; seed < 60; ++seed) {
    std::vector<unsigned char> bytes(12 + random() % 244);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Headers of small sizes, classes and slots that point back into the code, and plain noise.
      switch (random() % 6) {
        case 0:
          bytes[i] = static_cast<unsigned char>(random() % 2 ? 0x20 : 0x00);
          break;
        case 1:
          bytes[i] = static_cast<unsigned char>((random() % 64) | 1);
          break;
        default:
          bytes[i] = static_cast<unsigned char>(random());
          break;
      }
    }
    RefVar code(AllocateBinary(RefVar(Intern("binary")), static_cast<long>(bytes.size())));
    std::memcpy(BinaryData(code), bytes.data(), bytes.size());
    TNativeWorld world(code);
    testing::internal::CaptureStderr();
    for (unsigned int offset = 0; offset + 12 <= bytes.size(); offset += 4) {
      TExceptionHandler handler;
      Exception* e = handler.Run([&] { world.ToHost(world.CodeBase() + offset + 1); });
      if (e != nullptr) {
        EXPECT_STREQ(ExceptionMessage(e), "armcpu: a ref the ARM world does not know");
      }
    }
    testing::internal::GetCapturedStderr();
    world.EndOfCalls();
  }
}

}  // namespace native_world_test
