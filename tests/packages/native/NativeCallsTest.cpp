// Native functions of a test package run on the CPU: the functions are assembled by the cross tools
// and call the system through the glue slots, as a package's code does. Also the host-initiated calls
// and the fallback through which the interpreter runs package natives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "interpreter/PackageNatives.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "tests/interpreter/StartupTestSupport.h"

namespace native_calls_test {

// Loads a prebuilt image of ARM functions and checks their results, exceptions and printed
// messages against the host's object system. SetUp reads the image and its symbol list, Code
// copies the image into a new binary object, and Run finds a function's offset by name and starts
// it with a nil receiver. Tests that need the image begin with REQUIRE_PROGRAM. The last two tests
// instead write instruction words into memory from ARMAlloc and enter them through ARMCall. Where
// a run must fail, a TExceptionHandler catches the exception, and some tests also compare the
// whole standard-error text.
class NativeCallsTest : public ObjectSystemTest {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
#ifdef VELTOR_GLUE_PROGRAMS_DIR
    // A file that cannot be opened yields no characters, so fBytes stays empty and HaveProgram
    // answers false, just as when the directory is not defined at build time.
    std::ifstream bytes(VELTOR_GLUE_PROGRAMS_DIR "/glue-programs.bin", std::ios::binary);
    fBytes.assign(std::istreambuf_iterator<char>(bytes), std::istreambuf_iterator<char>());
    std::ifstream symbols(VELTOR_GLUE_PROGRAMS_DIR "/glue-programs.syms");
    std::string line;
    while (std::getline(symbols, line)) {
      std::istringstream fields(line);
      unsigned long address = 0;
      std::string kind, name;
      // Offsets, not addresses, are kept: a line "20000010 T add_ints" gives fEntries["add_ints"]
      // = 0x10. A line that does not parse, has another kind or lies below 0x20000000 is passed
      // over.
      if (fields >> std::hex >> address >> kind >> name && kind == "T" && address >= 0x20000000)
        fEntries[name] = address - 0x20000000;
    }
#endif
  }

  bool HaveProgram() const {
    return !fBytes.empty();
  }
  Ref Code() {
    RefVar code(AllocateBinary(RefVar(Intern("binary")), static_cast<long>(fBytes.size())));
    std::memcpy(BinaryData(code), fBytes.data(), fBytes.size());
    return code.Get();
  }
  Ref Run(const char* function, std::initializer_list<Ref> args) {
    // A misspelt name has to be reported here, because the fEntries[function] below would quietly
    // insert offset 0 for it.
    EXPECT_EQ(fEntries.count(function), 1u) << function;
    RefVar code(Code());
    std::vector<RefVar> values(args.begin(), args.end());
    // The pointers refer to the elements of values, so values must not grow or shrink until the
    // run is over.
    std::vector<const RefVar*> pointers;
    for (auto& v : values)
      pointers.push_back(&v);
    RefVar self(NILREF);
    return RunPackageNativeOnCPU(code, fEntries[function], self, static_cast<long>(values.size()),
                                 pointers.data());
  }

  std::vector<unsigned char> fBytes;
  std::map<std::string, unsigned long> fEntries;
};

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would not leave the test body.
#define REQUIRE_PROGRAM() \
  if (!HaveProgram()) GTEST_SKIP() << "the ARM cross tools are not installed: no glue programs"

TEST_F(NativeCallsTest, IntegersFramesAndArrays) {
  REQUIRE_PROGRAM();
  EXPECT_EQ(Run("add_ints", {MAKEINT(40), MAKEINT(2)}), MAKEINT(42));
  EXPECT_EQ(Run("add_ints", {MAKEINT(-5), MAKEINT(2)}), MAKEINT(-3));
  // Registers r0 to r3 hold at most four arguments, so the fifth has to be fetched from the stack.
  EXPECT_EQ(Run("fifth", {MAKEINT(1), MAKEINT(2), MAKEINT(3), MAKEINT(4), MAKEINT(5)}), MAKEINT(5));
  RefVar slot(Intern("answer"));
  RefVar frame(Run("make_frame", {slot.Get(), MAKEINT(42)}));
  ASSERT_TRUE(IsFrame(frame));
  EXPECT_EQ(GetFrameSlotRef(frame.Get(), slot.Get()), MAKEINT(42));
  RefVar array(Run("make_array", {MAKEINT(5)}));
  ASSERT_TRUE(IsArray(array));
  ASSERT_EQ(Length(array), 5);
  for (long i = 0; i < 5; ++i)
    EXPECT_EQ(GetArraySlotRef(array, i), MAKEINT(i));
  RefVar symbol(Run("code_symbol", {}));
  ASSERT_TRUE(IsSymbol(symbol.Get()));
  EXPECT_STREQ(SymbolName(symbol.Get()), "codeSym");
}

// The weight of 100 makes the argument order visible: 12 and 34 give 1234, while swapped arguments
// would give 3412. The first parameter is the receiver and is not used.
Ref Concatenate(const RefVar&, const RefVar& a, const RefVar& b) {
  return MAKEINT(RINT(a.Get()) * 100 + RINT(b.Get()));
}

// ARM code using the interpreter's jump buffers, the container classes and the C library's formatting.
TEST_F(NativeCallsTest, JumpBuffersListsAndFormatting) {
  REQUIRE_PROGRAM();
  InstallARMProtocols();
  EXPECT_EQ(Run("jumps", {}), MAKEINT(7));  // r4 is 3 again, as setjmp saved it
  EXPECT_EQ(Run("list_sum", {MAKEINT(10)}), MAKEINT(55));
  EXPECT_EQ(Run("list_sum", {MAKEINT(0)}), MAKEINT(0));
  // The first number is printed as signed decimal and the second as hexadecimal, so 255 must come
  // back as "ff".
  RefVar text(Run("format_pair", {MAKEINT(-12), MAKEINT(255)}));
  ASSERT_TRUE(IsString(text));
  EXPECT_TRUE(StrEqual(text, RefVar(MakeString("-12/ff"))));
}

TEST_F(NativeCallsTest, SendsAndCollections) {
  REQUIRE_PROGRAM();
  RefVar receiver(AllocateFrame());
  RefVar message(Intern("join"));
  // The count of 2 leaves out the receiver, which Concatenate takes as an additional first
  // parameter.
  RefVar function(MakeCFunction(Concatenate, 2, nullptr));
  SetFrameSlot(receiver, message, function);
  EXPECT_EQ(Run("send2", {receiver.Get(), message.Get(), MAKEINT(12), MAKEINT(34)}), MAKEINT(1234));
  RefVar array(MakeArray(1));
  RefVar text(MakeString("kept"));
  SetArraySlotRef(array, 0, text);
  RefVar binary(AllocateBinary(RefVar(Intern("binary")), 8));
  RefVar back(Run("churn", {array.Get(), binary.Get()}));
  // This compares identity, not text, so an equal copy of "kept" would fail. Both sides are read
  // from RefVars after the run, so the check still holds if a collection has moved the string.
  EXPECT_EQ(back.Get(), text.Get());
  EXPECT_EQ(Length(binary), 8);
}

TEST_F(NativeCallsTest, ExceptionsBothWays) {
  REQUIRE_PROGRAM();
  // Here the exception is caught inside the ARM function, which returns its message as a string.
  // In the two runs that follow, the exception leaves the ARM code and reaches the host's handler.
  RefVar message(Run("caught", {}));
  ASSERT_TRUE(IsString(message));
  EXPECT_TRUE(StrEqual(message, RefVar(MakeString("armcpu: Intern of a bad string"))));
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { Run("throw_message", {}); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.msg");
  EXPECT_STREQ(ExceptionMessage(e), "thrown by ARM code");
  TExceptionHandler second;
  e = second.Run([&] { Run("throw_frames", {MAKEINT(-48001)}); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.fr");
  // The data pointer carries the number itself, so it is cast and not dereferenced. The argument
  // went in as MAKEINT(-48001) and arrives here as the plain integer.
  EXPECT_EQ(reinterpret_cast<long>(e->data), -48001);
}

TEST_F(NativeCallsTest, RunsThatDoNotEnd) {
  REQUIRE_PROGRAM();
  struct Case {
    const char* function;
    const char* printed;
  };
  char stray[128];
  // The expected line is built from the function's entry, because that moves whenever the image is
  // linked differently. With an entry at offset 0x40 it would name native +0x40 and pc 20000044,
  // the second instruction.
  std::snprintf(stray, sizeof stray, "[armcpu] native +%#lx stopped (4) at pc %08x, address 60000000\n",
                fEntries["stray"], static_cast<unsigned int>(0x20000000 + fEntries["stray"] + 4));
  const Case cases[] = {
      {"unanswered", "[armcpu] the ROM's ? (public jump table +0x1f40) is not answered (NOT YET)\n"},
      {"stray", stray},
  };
  for (const Case& c : cases) {
    // Each case captures its own output, and the comparison is for equality, so a further line
    // printed during the run fails the test too.
    testing::internal::CaptureStderr();
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { Run(c.function, {}); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.printed) << c.function;
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(ExceptionMessage(e), "armcpu: the native function did not run to its end");
  }
  TExceptionHandler handler;
  std::vector<Ref> many(16, MAKEINT(0));
  // Run takes a function name and an initializer list, so a vector of 16 arguments has to go to
  // RunPackageNativeOnCPU directly. Offset 0 stands for no particular function, since the count
  // alone should bring the refusal.
  Exception* e = handler.Run([&] {
    RefVar code(Code());
    std::vector<RefVar> values(many.begin(), many.end());
    std::vector<const RefVar*> pointers;
    for (auto& v : values)
      pointers.push_back(&v);
    RunPackageNativeOnCPU(code, 0, RefVar(NILREF), 16, pointers.data());
  });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ExceptionMessage(e), "armcpu: too many arguments");
}

// The interpreter runs a package native without a host re-expression through the fallback.
TEST_F(NativeCallsTest, TheFallbackRunsPackageNatives) {
  REQUIRE_PROGRAM();
  InstallPackageNativeCPU();
  PackageNativeFallback fallback = GetPackageNativeFallback();
  ASSERT_NE(fallback, nullptr);
  RefVar code(Code());
  RefVar a(MAKEINT(3)), b(MAKEINT(4)), self(NILREF);
  const RefVar* args[] = {&a, &b};
  EXPECT_EQ(fallback(code, fEntries["add_ints"], self, 2, args), MAKEINT(7));
  // The fallback is shared by the whole process, so it is taken out again to keep it from reaching
  // later tests.
  SetPackageNativeFallback(nullptr);
}

// Host code calls ARM code on the task's own world; the references of the calls end with the
// outermost one.
TEST_F(NativeCallsTest, HostInitiatedCalls) {
  unsigned int code = ARMAlloc(16, true);
  ASSERT_NE(code, 0u);
  ASSERT_TRUE(ARMWrite32(code, 0xE0800001));       // add r0, r0, r1
  ASSERT_TRUE(ARMWrite32(code + 4, 0xE59D1004));   // ldr r1, [sp, #4]
  ASSERT_TRUE(ARMWrite32(code + 8, 0xE0800001));   // add r0, r0, r1
  ASSERT_TRUE(ARMWrite32(code + 12, 0xE1A0F00E));  // mov pc, lr
  // The first four values go to r0 to r3, 50 to [sp] and 600 to [sp, #4]. The code adds r0, r1 and
  // the last of them: 1 + 2 + 600 = 603, which a wrong stack offset would change.
  const unsigned int args[] = {1, 2, 3, 4, 50, 600};
  EXPECT_EQ(ARMCall(code, args, 6), 603u);
  testing::internal::CaptureStderr();
  TExceptionHandler handler;
  // The jump target itself cannot be fetched, so pc and address are the same in the message,
  // unlike in the stray case, where an instruction of the function was running.
  Exception* e = handler.Run([&] { ARMCall(0x60000000, args, 0); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] call 60000000 stopped (3) at pc 60000000, address 60000000\n");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ExceptionMessage(e), "armcpu: the ARM code did not run to its end");
  ARMFree(code);
}

// A host trap that calls ARM code again: the nested call's stack starts 256 bytes below the outer
// call's, on the same world.
bool NestedCall(void* context, ARMTrapContext& trap) {
  // The context points to the variable holding the callee's address, so that address is read when
  // the trap fires. The nested call's result becomes the result the outer ARM code sees.
  trap.Return(ARMCall(*static_cast<unsigned int*>(context), nullptr, 0));
  return true;
}

TEST_F(NativeCallsTest, NestedHostInitiatedCalls) {
  // The trap is given the address of this variable; static storage keeps that address valid after
  // the test body has ended.
  static unsigned int inner = 0;
  inner = ARMAlloc(8, true);
  ASSERT_TRUE(ARMWrite32(inner, 0xE1A0000D));      // mov r0, sp
  ASSERT_TRUE(ARMWrite32(inner + 4, 0xE1A0F00E));  // mov pc, lr
  unsigned int outer = ARMAlloc(24, true);
  // The return address is saved in r4 because the next instruction overwrites lr. Reading pc gives
  // the instruction's address plus 8, so lr becomes outer + 12, where the code returns through r4.
  // For the same reason the load at outer + 8 reads outer + 16 + 4 = outer + 20, the word that
  // holds the trap's address.
  ASSERT_TRUE(ARMWrite32(outer, 0xE1A0400E));       // mov r4, lr
  ASSERT_TRUE(ARMWrite32(outer + 4, 0xE1A0E00F));   // mov lr, pc
  ASSERT_TRUE(ARMWrite32(outer + 8, 0xE59FF004));   // ldr pc, [pc, #4]
  ASSERT_TRUE(ARMWrite32(outer + 12, 0xE1A0F004));  // mov pc, r4
  ASSERT_TRUE(ARMWrite32(outer + 20, ARMHostTrap(NestedCall, &inner, "NestedCall")));
  // The inner code returns its own sp. The outer code does not move the stack, so the expected
  // value is 0x300FFFF0 - 0x100 = 0x300FFEF0.
  EXPECT_EQ(ARMCall(outer, nullptr, 0), 0x300FFFF0u - 256);
  ARMFree(outer);
  ARMFree(inner);
}

}  // namespace native_calls_test
