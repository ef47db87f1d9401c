// The glue of the object system, each member reached through its jump-table slot as ARM code reaches
// it: arguments in r0-r3 and on the stack, the result in r0 and the return through lr. Tables of
// cases per group; references handed out survive collections between uses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Functions.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/StringNatives.h"
#include "objects/Symbols.h"
#include "packages/native/ARMAddressSpace.h"
#include "packages/native/ARMCardHandlers.h"
#include "packages/native/ARMProtocols.h"
#include "packages/native/ARMStores.h"
#include "packages/native/GlueTables.h"
#include "packages/native/NativeCalls.h"
#include "packages/native/NativeWorld.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "tests/packages/native/GlueTestFixture.h"

namespace glue_test {

using namespace glue_test_fixture;

class GlueTest : public GlueFixture<ObjectSystemTest> {
 protected:
  void SetUp() override {
    ObjectSystemTest::SetUp();
    InitObjects();
    MakeWorld();
  }
  void TearDown() override {
    DropWorld();
    ObjectSystemTest::TearDown();
  }

  // The exception the glue throws, or null.
  Exception* CallThrowing(TExceptionHandler& handler, const char* name,
                          std::initializer_list<unsigned int> args) {
    return handler.Run([&] { Call(name, args); });
  }
  unsigned int V(Ref ref) { return fWorld->NewRefVar(ref); }
  // A `RefVar` whose cell holds the word as it is.
  unsigned int RawV(unsigned int word) { return fWorld->NewRefHandle(fWorld->NewRefHandle(word)); }
  Ref Host(unsigned int word) { return fWorld->ToHost(word); }
  unsigned int Word(Ref ref) { return static_cast<unsigned int>(ref); }
};

// The rows as the rows' file lists them, to compare with the tables' rows entry by entry.
struct SListedPublicRow {
  unsigned int offset;
  const char* name;
  unsigned int romAddress;
};
constexpr SListedPublicRow kListedPublicRows[] = {
#define VELTOR_PUBLIC_ROW(offset, name, address) {offset, name, address},
#include "packages/native/GlueRows.inc"
#undef VELTOR_PUBLIC_ROW
};
struct SListedPrivateRow {
  unsigned int romAddress;
  const char* name;
};
constexpr SListedPrivateRow kListedPrivateRows[] = {
#define VELTOR_PRIVATE_ROW(address, name) {address, name},
#include "packages/native/GlueRows.inc"
#undef VELTOR_PRIVATE_ROW
};

TEST(GlueRows, EveryRowReadsTheSlotNameAndAddressItIsListedWith) {
  ASSERT_EQ(kPublicJumpTableCount, std::size(kListedPublicRows));
  for (size_t i = 0; i < kPublicJumpTableCount; ++i) {
    EXPECT_EQ(kPublicJumpTable[i].offset, kListedPublicRows[i].offset) << i;
    EXPECT_STREQ(kPublicJumpTable[i].Name(), kListedPublicRows[i].name) << i;
    EXPECT_EQ(kPublicJumpTable[i].romAddress, kListedPublicRows[i].romAddress) << i;
    EXPECT_EQ(PublicRowAtOffset(kListedPublicRows[i].offset), &kPublicJumpTable[i]) << i;
  }
  ASSERT_EQ(kPrivateJumpTableCount, std::size(kListedPrivateRows));
  for (size_t i = 0; i < kPrivateJumpTableCount; ++i) {
    EXPECT_EQ(kPrivateJumpTable[i].romAddress, kListedPrivateRows[i].romAddress) << i;
    EXPECT_STREQ(kPrivateJumpTable[i].Name(), kListedPrivateRows[i].name) << i;
    EXPECT_EQ(PrivateRowAt(kListedPrivateRows[i].romAddress), &kPrivateJumpTable[i]) << i;
  }
  EXPECT_STREQ(kPublicJumpTable[0].Name(), "VSSend with 0 arguments");
}

TEST_F(GlueTest, TheTablesHaveTheirShape) {
  InitGlue();
  for (size_t i = 0; i < kPublicJumpTableCount; ++i) {
    EXPECT_EQ(kPublicJumpTable[i].offset, 4 * i);
    EXPECT_GE(kPublicJumpTable[i].romAddress, kPrivateJumpTableBase);
    EXPECT_LT(kPublicJumpTable[i].romAddress, kPrivateJumpTableEnd);
  }
  for (size_t i = 1; i < kPrivateJumpTableCount; ++i)
    EXPECT_LT(kPrivateJumpTable[i - 1].romAddress, kPrivateJumpTable[i].romAddress);
  // Every public row has glue: built in, or registered by the installations of the native world,
  // but for the dictionaries' row, which the dictionary natives register when they start.
  InstallARMProtocols();
  InstallARMStores();
  InstallARMPSSManager();
  InstallARMCardHandlers();
  EXPECT_FALSE(PackageNativeCPUAnswers("FDisposeDictionary"));
  EXPECT_EQ(PackageNativeCPUEntryCount(), static_cast<long>(kPublicJumpTableCount) - 1);
  EXPECT_TRUE(PackageNativeCPUAnswers("VSSend with 2 arguments"));
  EXPECT_FALSE(PackageNativeCPUAnswers("no such function"));
  for (size_t i = 0; i < kPrivateJumpTableCount; ++i)
    EXPECT_EQ(PrivateRowAt(kPrivateJumpTable[i].romAddress), &kPrivateJumpTable[i]);
  EXPECT_EQ(PrivateRowAt(kPrivateJumpTable[0].romAddress + 4), nullptr);
}

TEST_F(GlueTest, ImmediatesAndTags) {
  struct Case {
    const char* name;
    std::initializer_list<unsigned int> args;
    unsigned int expected;
  };
  const Case cases[] = {
      {"MAKEIMMED", {3, 5}, 0x5E},
      {"MAKECHAR of a char", {0x141}, 0x416},
      {"MakeChar of an unsigned char", {0x41}, 0x416},
      {"MAKECHAR of an unsigned short", {0x20AC}, 0x20AC6},
      {"MAKEBOOLEAN", {0}, 2},
      {"MakeBoolean", {7}, 0x1A},
      {"MakeInt", {0xFFFFFFFF}, 0xFFFFFFFC},
      {"RCHAR", {0x20AC6}, 0x20AC},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.name, c.args), c.expected) << c.name;
  struct TagCase {
    unsigned int word;
    unsigned int isInt, isChar, isPtr, isMagic, isRealPtr;
  };
  const TagCase tags[] = {
      {0xFFFFFFFC, 1, 0, 0, 0, 0}, {0x416, 0, 1, 0, 0, 0}, {0x40000009, 0, 0, 1, 0, 1},
      {0x00000013, 0, 0, 1, 1, 0}, {0x1A, 0, 0, 0, 0, 0},
  };
  for (const TagCase& t : tags) {
    EXPECT_EQ(Call("IsInt of a RefVar", {RawV(t.word)}), t.isInt) << std::hex << t.word;
    EXPECT_EQ(Call("IsChar of a RefVar", {RawV(t.word)}), t.isChar) << std::hex << t.word;
    EXPECT_EQ(Call("IsPtr of a RefVar", {RawV(t.word)}), t.isPtr) << std::hex << t.word;
    EXPECT_EQ(Call("IsMagicPtr of a RefVar", {RawV(t.word)}), t.isMagic) << std::hex << t.word;
    EXPECT_EQ(Call("IsRealPtr of a RefVar", {RawV(t.word)}), t.isRealPtr) << std::hex << t.word;
  }
  EXPECT_EQ(Call("RefToInt", {RawV(0xFFFFFFFC)}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("RefToUniChar", {RawV(0x20AC6)}), 0x20ACu);
  for (const char* name : {"RefToInt", "RefToUniChar"}) {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, name, {RawV(std::strcmp(name, "RefToInt") == 0 ? 0x416 : 0x10)});
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(GetExceptionErr(e), std::strcmp(name, "RefToInt") == 0 ? -48406 : -48407);
  }
  // A tag test checks only that the RefVar can be read.
  TExceptionHandler handler;
  Exception* e = CallThrowing(handler, "IsInt of a RefVar", {0x60000000});
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ExceptionMessage(e), "armcpu: a bad RefVar");
}

TEST_F(GlueTest, NegativeIntegersAndUnknownWords) {
  RefVar array(MakeArray(1));
  unsigned int arrayWord = fWorld->ToARM(array);
  EXPECT_EQ(Call("SetArraySlotRef", {arrayWord, 0, 0xFFFFFFF8}), 0u);
  EXPECT_EQ(GetArraySlotRef(array, 0), MAKEINT(-2));
  testing::internal::CaptureStderr();
  TExceptionHandler handler;
  Exception* e = CallThrowing(handler, "Length", {0x40000001});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[armcpu] 40000001 is not a ref of this call\n");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(ExceptionMessage(e), "armcpu: a ref the ARM world does not know");
}

TEST_F(GlueTest, HandlesAndRefVars) {
  // A RefVar made in place, and one made in the ARM heap when `this` is 0.
  unsigned int place = fWorld->Alloc(8);
  EXPECT_EQ(Call("RefVar constructor from a ref", {place, 0x1C}), place);
  unsigned int cell = 0, word = 0;
  ASSERT_TRUE(fWorld->Read32(place, &cell));
  ASSERT_TRUE(fWorld->Read32(cell, &word));
  EXPECT_EQ(word, 0x1Cu);
  unsigned int made = Call("RefVar copy constructor", {0, place});
  EXPECT_GE(made, 0x80000000u);
  EXPECT_EQ(ARMSharedHeap().BlockSize(made), 8u);
  EXPECT_EQ(Call("RefVar conversion to a ref", {made}), 0x1Cu);
  EXPECT_EQ(Call("RefVar assignment of a ref", {made, 0x20}), made);
  EXPECT_EQ(Call("RefStruct conversion to a ref", {made}), 0x20u);
  EXPECT_EQ(Call("RefStruct assignment of a RefStruct", {place, made}), place);
  EXPECT_EQ(Call("RefVar conversion to a ref", {place}), 0x20u);
  EXPECT_EQ(Call("RefVar default constructor", {place}), place);
  EXPECT_EQ(Call("RefVar conversion to a ref", {place}), 2u);
  // The destructor frees `this` in the ARM heap when flags bit 0 asks; the cell goes back to the arena.
  ASSERT_TRUE(fWorld->Read32(made, &cell));
  EXPECT_EQ(Call("RefVar destructor", {made, 1}), made);
  EXPECT_EQ(ARMSharedHeap().BlockSize(made), 0u);
  EXPECT_EQ(Call("AllocateRefHandle", {0x44}), cell);
  EXPECT_EQ(Call("DisposeRefHandle", {cell}), 0u);
  EXPECT_EQ(Call("ClearRefHandles", {}), 0u);
  // A TObjectPtr of NIL throws after it has made its cell.
  unsigned int nil = RawV(2);
  unsigned int objectPtr = fWorld->Alloc(8);
  TExceptionHandler handler;
  Exception* e = CallThrowing(handler, "TObjectPtr constructor from a RefStruct", {objectPtr, nil});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(reinterpret_cast<long>(e->data), -48212);
  ASSERT_TRUE(fWorld->Read32(objectPtr, &cell));
  EXPECT_GE(cell, 0x30000000u);
}

Ref AddOne(const RefVar&, const RefVar& value) {
  return MAKEINT(RINT(value.Get()) + 1);
}
Ref Sum(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& c, const RefVar& d, const RefVar& e,
        const RefVar& f) {
  return MAKEINT(RINT(a.Get()) + 10 * RINT(b.Get()) + 100 * RINT(c.Get()) + 1000 * RINT(d.Get()) +
                 10000 * RINT(e.Get()) + 100000 * RINT(f.Get()));
}

TEST_F(GlueTest, SendsAndGlobalCalls) {
  RefVar frame(AllocateFrame());
  RefVar addOne(Intern("addOne"));
  RefVar sum(Intern("sum"));
  RefVar function(MakeCFunction(AddOne, 1, nullptr));
  SetFrameSlot(frame, addOne, function);
  function = MakeCFunction(Sum, 6, nullptr);
  SetFrameSlot(frame, sum, function);
  unsigned int receiver = V(frame), message = V(addOne);
  EXPECT_EQ(Call("VSSend with 1 argument", {receiver, message, V(MAKEINT(41))}), Word(MAKEINT(42)));
  // Six values: two in r2 and r3, four on the stack.
  EXPECT_EQ(Call("VSSend with 6 arguments", {receiver, V(sum), V(MAKEINT(1)), V(MAKEINT(2)), V(MAKEINT(3)),
                                             V(MAKEINT(4)), V(MAKEINT(5)), V(MAKEINT(6))}),
            Word(MAKEINT(654321)));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, MAKEINT(9));
  EXPECT_EQ(Call("VSSendWithArgArray", {receiver, message, V(args)}), Word(MAKEINT(10)));
  EXPECT_EQ(Call("VSSendIfDefined with 0 arguments", {receiver, V(Intern("nothing"))}), 2u);
  TExceptionHandler handler;
  Exception* e = CallThrowing(handler, "VSSend with 0 arguments", {receiver, V(Intern("nothing"))});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(GetExceptionErr(e), -48809);
  // A global function by name.
  RefVar global(Intern("ARMGlueAddOne"));
  RefVar globalFunction(MakeCFunction(AddOne, 1, nullptr));
  SetFrameSlot(RefVar(gFunctionFrame), global, globalFunction);
  EXPECT_EQ(Call("VSCallGlobalFn with 1 argument", {V(global), V(MAKEINT(1))}), Word(MAKEINT(2)));
}

TEST_F(GlueTest, ObjectsThroughRefVars) {
  unsigned int frame = Call("AllocateFrame", {});
  RefVar frameRef(Host(frame));
  unsigned int slot = V(Intern("x"));
  EXPECT_EQ(Call("SetFrameSlot", {V(frameRef), slot, V(MAKEINT(5))}), 0u);
  EXPECT_EQ(Call("GetFrameSlot", {V(frameRef), slot}), Word(MAKEINT(5)));
  EXPECT_EQ(Call("FrameHasSlot", {V(frameRef), slot}), 1u);
  EXPECT_EQ(Call("FrameHasPath", {V(frameRef), slot}), 1u);
  EXPECT_EQ(Call("RemoveSlot", {V(frameRef), slot}), 0u);
  EXPECT_EQ(Call("FrameHasSlot", {V(frameRef), slot}), 0u);
  EXPECT_EQ(Call("IsFrame", {V(frameRef)}), 1u);
  unsigned int array = Call("AllocateArray", {V(Intern("array")), 2});
  RefVar arrayRef(Host(array));
  EXPECT_EQ(Length(arrayRef), 2);
  EXPECT_EQ(Call("AddArraySlot", {V(arrayRef), V(MAKEINT(3))}), 0u);
  EXPECT_EQ(Call("Length of a RefVar", {V(arrayRef)}), 3u);
  EXPECT_EQ(Call("GetArraySlot", {V(arrayRef), 2}), Word(MAKEINT(3)));
  EXPECT_EQ(Call("ArrayPosition", {V(arrayRef), V(MAKEINT(3)), 0, V(NILREF)}), 2u);
  RefVar text(MakeString("hello world"));
  unsigned int textV = V(text);
  EXPECT_EQ(Call("StrBeginsWith", {textV, V(MakeString("hello"))}), 1u);
  EXPECT_EQ(Call("StrPosition", {textV, V(MakeString("world")), 0}), 6u);
  EXPECT_EQ(Call("StrUpcase", {textV}), 0u);
  RefVar piece(Host(Call("Substring", {textV, 6, 5})));
  RefVar expected(MakeString("WORLD"));
  EXPECT_TRUE(StrEqual(piece, expected));
  EXPECT_EQ(Call("IsString", {V(piece)}), 1u);
  EXPECT_EQ(Call("EQ", {V(Intern("abc")), V(Intern("ABC"))}), 1u);
  // Doubles travel high word first.
  RefVar real(MakeReal(1.5));
  EXPECT_EQ(Call("CoerceToDouble", {V(real)}), 0x3FF80000u);
  EXPECT_EQ(fCPU->regs[1], 0u);
  fCPU->regs[1] = 0;
  RefVar made(Host(Call("MakeReal", {0x40040000, 0})));
  EXPECT_EQ(CoerceToDouble(made), 2.5);
  EXPECT_EQ(Call("CoerceToInt", {V(made)}), 2u);
}

TEST_F(GlueTest, SymbolsAndStringsFromARMMemory) {
  std::string longName(300, 'a');
  unsigned int address = fWorld->CString(longName.c_str());
  RefVar symbol(Host(Call("Intern", {address})));
  EXPECT_EQ(std::strlen(SymbolName(symbol.Get())), 255u);
  RefVar string(Host(Call("MakeString of a C string", {fWorld->CString("text")})));
  EXPECT_TRUE(StrEqual(string, RefVar(MakeString("text"))));
  for (const char* name : {"Intern", "MakeSymbol", "MakeString of a C string"}) {
    TExceptionHandler handler;
    Exception* e = CallThrowing(handler, name, {0x60000000});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::string(ExceptionMessage(e)),
              std::string("armcpu: ") +
                  (std::strcmp(name, "MakeString of a C string") == 0 ? "MakeString" : name) +
                  " of a bad string");
  }
}

// A locked window shows the binary's bytes in place; the same binary locked twice shares one window,
// which goes after the second release.
TEST_F(GlueTest, LockedWindows) {
  RefVar binary(AllocateBinary(RefVar(Intern("binary")), 6));
  std::memcpy(BinaryData(binary), "abcdef", 6);
  unsigned int v = V(binary);
  unsigned int base = Call("LockedBinaryPtr", {v});
  EXPECT_GE(base, 0x58000000u);
  EXPECT_LT(base, 0x60000000u);
  EXPECT_EQ(Call("LockedBinaryPtr", {v}), base);
  unsigned char byte = 0;
  EXPECT_TRUE(fWorld->Read8(base + 1, &byte));
  EXPECT_EQ(byte, 'b');
  EXPECT_TRUE(fWorld->Write8(base + 2, 'Z'));
  EXPECT_EQ(BinaryData(binary)[2], 'Z');
  // The binary shrinks while it is locked: the window follows its current length.
  SetLength(binary, 2);
  EXPECT_TRUE(fWorld->Read8(base + 2, &byte));
  EXPECT_EQ(byte, 0);
  EXPECT_TRUE(fWorld->Write8(base + 3, 'Q'));
  EXPECT_EQ(Length(binary), 2);
  EXPECT_EQ(Call("UnlockRef of a RefVar", {v}), 0u);
  EXPECT_TRUE(fWorld->Read8(base, &byte));
  EXPECT_EQ(Call("UnlockRef", {fWorld->ToARM(binary)}), 0u);
  EXPECT_FALSE(fWorld->Read8(base, &byte));
  EXPECT_EQ(ARMLockedWindowCount(), 0u);
}

// Windows are placed only where no live window lies: when the range is used up they wrap to its start
// and skip the windows still there, and a full range is refused.
TEST(LockedWindowPlacement, NeverOverlapsALiveWindow) {
  constexpr unsigned int kStart = 0x58000000;
  constexpr uint64_t kRange = 0x8000000;
  struct Case {
    std::vector<ARMWindowExtent> live;
    unsigned int next;
    uint64_t span;
    unsigned int expected;
  };
  const Case cases[] = {
      {{}, kStart, 0x2000, kStart},
      {{{kStart, 0x2000}}, kStart + 0x2000, 0x2000, kStart + 0x2000},
      // The next place would pass the end: back to the start, past the live window there.
      {{{kStart, 0x2000}, {kStart + 0x7FFE000, 0x2000}}, kStart + 0x7FFF000, 0x2000, kStart + 0x2000},
      // A gap between live windows that is too small is skipped.
      {{{kStart, 0x2000}, {kStart + 0x3000, 0x2000}}, kStart, 0x2000, kStart + 0x5000},
      // The whole range is taken by a window that is still live.
      {{{kStart, kRange}}, kStart, 0x2000, 0},
      {{}, kStart, kRange + 0x1000, 0},
      {{}, kStart, kRange, kStart},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ARMPlaceLockedWindow(c.live, c.next, c.span), c.expected)
        << std::hex << c.next << " " << c.span;
}

// A glue that allocates heavily between two uses of handed-out references: the handles follow the
// objects through every collection.
TEST_F(GlueTest, HandedOutRefsSurviveCollections) {
  RefVar first(MakeString("first"));
  unsigned int firstWord = fWorld->ToARM(first);
  unsigned int binary = V(AllocateBinary(RefVar(Intern("binary")), 8));
  for (int i = 0; i < 20; ++i) {
    Call("SetLength", {binary, 100000});
    Call("SetLength", {binary, 8});
  }
  GC();
  RefVar back(Host(firstWord));
  EXPECT_EQ(back.Get(), first.Get());
  EXPECT_TRUE(StrEqual(back, RefVar(MakeString("first"))));
}

// Glue registered by name: a public name takes the slot; a name of the private table is reached at
// its private address; a name of neither joins the list all the same and answers false.
bool sRegisteredRan = false;
bool RegisteredGlueForTest(void*, ARMTrapContext& trap) {
  sRegisteredRan = true;
  trap.Return(trap.Arg(0) + 1);
  return true;
}

TEST_F(GlueTest, RegisteredGlue) {
  EXPECT_TRUE(ARMRegisterGlue("VccOff with a delay", RegisteredGlueForTest));
  EXPECT_FALSE(ARMRegisterGlue("a name of no table", RegisteredGlueForTest));
  const PrivateJumpRow* row = nullptr;
  for (size_t i = 0; i < kPrivateJumpTableCount; ++i)
    if (std::strcmp(kPrivateJumpTable[i].Name(), "VccOff with a delay") == 0) row = &kPrivateJumpTable[i];
  ASSERT_NE(row, nullptr);
  fCPU->regs[0] = 41;
  fCPU->regs[14] = kReturn;
  EXPECT_TRUE(fWorld->Trap(fCPU.get(), row->romAddress));
  EXPECT_TRUE(sRegisteredRan);
  EXPECT_EQ(fCPU->regs[0], 42u);
  // A private address that is a public row's ROM address runs that slot's glue.
  fCPU->regs[0] = 3;
  fCPU->regs[1] = 5;
  fCPU->regs[14] = kReturn;
  unsigned int slot = (SlotOf("MAKEIMMED") - kPublicJumpTableBase) / 4;
  EXPECT_TRUE(fWorld->Trap(fCPU.get(), kPublicJumpTable[slot].romAddress));
  EXPECT_EQ(fCPU->regs[0], 0x5Eu);
}

TEST_F(GlueTest, TheTraceShowsEachTrap) {
  int level = ARMTraceLevel();
  SetARMTraceLevel(2);
  testing::internal::CaptureStderr();
  Call("MAKEIMMED", {3, 5, 0, 0});
  TExceptionHandler handler;
  CallThrowing(handler, "Intern", {0x60000000});
  std::string printed = testing::internal::GetCapturedStderr();
  SetARMTraceLevel(level);
  EXPECT_EQ(printed,
            "[armcpu] MAKEIMMED(00000003, 00000005, 00000000, 00000000) -> 0000005e\n"
            "[armcpu] Intern(60000000, 00000005, 00000000, 00000000) -> threw evt.ex.msg\n");
}

TEST_F(GlueTest, UnansweredSlotsStop) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(fWorld->Trap(fCPU.get(), kPublicJumpTableBase + 4 * 2000));
  EXPECT_FALSE(fWorld->Trap(fCPU.get(), kPublicJumpTableBase + 2));
  EXPECT_FALSE(fWorld->Trap(fCPU.get(), 0x01B00000));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[armcpu] the ROM's ? (public jump table +0x1f40) is not answered (NOT YET)\n"
            "[armcpu] the ROM's ? (public jump table +0x2) is not answered (NOT YET)\n"
            "[armcpu] the ROM's ? (private jump table slot 01b00000) is not answered (NOT YET)\n");
  EXPECT_STREQ(fWorld->UnansweredName(), "?");
}

// Host traps and callbacks are reused for the same function.
bool HostTrapForTest(void* context, ARMTrapContext& trap) {
  trap.Return(*static_cast<unsigned int*>(context));
  return true;
}
Ref CallbackForTest(const RefVar&, const RefVar& a) {
  return MAKEINT(RINT(a.Get()) * 2);
}

TEST_F(GlueTest, HostTrapsAndCallbacks) {
  static unsigned int value = 77;
  unsigned int trap = ARMHostTrap(HostTrapForTest, &value, "HostTrapForTest");
  EXPECT_GE(trap, kARMHostTrapBase);
  EXPECT_EQ(ARMHostTrap(HostTrapForTest, &value, "HostTrapForTest"), trap);
  EXPECT_TRUE(fWorld->IsTrap(trap));
  fCPU->regs[14] = kReturn;
  EXPECT_TRUE(fWorld->Trap(fCPU.get(), trap));
  EXPECT_EQ(fCPU->regs[0], 77u);
  unsigned int callback = fWorld->HostCallback(reinterpret_cast<void*>(CallbackForTest), 1);
  EXPECT_EQ(callback, kARMCallbackBase);
  EXPECT_EQ(fWorld->HostCallback(reinterpret_cast<void*>(CallbackForTest), 1), callback);
  EXPECT_TRUE(fWorld->IsTrap(callback));
  EXPECT_FALSE(fWorld->IsTrap(callback + 4));
  fCPU->regs[0] = 0;
  fCPU->regs[1] = V(MAKEINT(21));
  fCPU->regs[14] = kReturn;
  EXPECT_TRUE(fWorld->Trap(fCPU.get(), callback));
  EXPECT_EQ(fCPU->regs[0], Word(MAKEINT(42)));
  EXPECT_EQ(fCPU->regs[15], kReturn);
}

// A host exception inside glue goes to the ARM code's innermost handler record: the run resumes at the
// record's resume address with r0 = 1 and the name and data at +96 and +100.
TEST_F(GlueTest, HostExceptionsReachARMHandlerRecords) {
  unsigned int record = fWorld->Alloc(112);
  for (unsigned int i = 0; i < 10; ++i)
    ASSERT_TRUE(fWorld->Write32(record + 8 + 4 * i, 0x100 + i));
  Call("AddExceptionHandler", {record});
  EXPECT_EQ(fWorld->HandlerCount(), 1u);
  fCPU->regs[0] = 0x60000000;
  fCPU->regs[14] = kReturn;
  EXPECT_TRUE(fWorld->Trap(fCPU.get(), SlotOf("Intern")));
  EXPECT_EQ(fCPU->regs[0], 1u);
  EXPECT_EQ(fCPU->regs[15], 0x109u);
  EXPECT_EQ(fCPU->regs[13], 0x108u);
  EXPECT_EQ(fCPU->regs[4], 0x100u);
  EXPECT_EQ(fCPU->regs[11], 0x107u);
  EXPECT_EQ(fWorld->HandlerCount(), 0u);
  unsigned int nameAddress = 0, data = 0;
  ASSERT_TRUE(fWorld->Read32(record + 96, &nameAddress));
  ASSERT_TRUE(fWorld->Read32(record + 100, &data));
  char text[64];
  ASSERT_TRUE(fWorld->ReadCString(nameAddress, text, sizeof text));
  EXPECT_STREQ(text, "evt.ex.msg");
  ASSERT_TRUE(fWorld->ReadCString(data, text, sizeof text));
  EXPECT_STREQ(text, "armcpu: Intern of a bad string");
  // A frames error carries a RefVar of its frame.
  Call("AddExceptionHandler", {record});
  fCPU->regs[0] = RawV(0x416);
  fCPU->regs[14] = kReturn;
  EXPECT_TRUE(fWorld->Trap(fCPU.get(), SlotOf("RefToInt")));
  ASSERT_TRUE(fWorld->Read32(record + 100, &data));
  RefVar frame(fWorld->ArgRef(data));
  EXPECT_EQ(GetFrameSlotRef(frame.Get(), RefVar(Intern("errorCode")).Get()), MAKEINT(-48406));
  // Exiting a record that was never added empties the stack.
  Call("AddExceptionHandler", {record});
  Call("ExitHandler", {0x1234});
  EXPECT_EQ(fWorld->HandlerCount(), 0u);
}

// An exception that ARM code throws reaches the host with its name, data or message.
TEST_F(GlueTest, ARMThrowsReachTheHost) {
  unsigned int name = fWorld->CString("evt.ex.fr.native");
  TExceptionHandler handler;
  Exception* e = CallThrowing(handler, "Throw", {name, 0xFFFFFFF9});
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.fr.native");
  EXPECT_EQ(reinterpret_cast<long>(e->data), -7);
  TExceptionHandler second;
  e = CallThrowing(second, "ThrowMsg", {fWorld->CString("from ARM")});
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex.msg");
  EXPECT_STREQ(ExceptionMessage(e), "from ARM");
  TExceptionHandler third;
  e = CallThrowing(third, "Throw", {0x60000000, 1});
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, "evt.ex");
}

}  // namespace glue_test
