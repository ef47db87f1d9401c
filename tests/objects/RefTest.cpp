// References and their tags, object headers, magic pointers, and the error numbers read back out of
// object exceptions.
#include <gtest/gtest.h>

#include "objects/MagicPointers.h"
#include "objects/ObjectSystem.h"
#include "objects/RomBugs.h"
#include "tests/objects/ObjectTestSupport.h"

// An integer is stored shifted left by two with tag 0, so 536870911 becomes 0x7FFFFFFC. Adding one
// sets the top bit of the 30 kept, and the value reads back as -536870912. In the last case bit 40
// falls away and 5 remains, encoded as 20.
TEST(RefEncoding, IntegersWrapAtThirtyBits) {
  struct Case {
    int64_t value;
    Ref ref;
    int64_t back;
  } cases[] = {
      {0, 0, 0},
      {-1, -4, -1},
      {536870911, 0x7FFFFFFC, 536870911},
      {-536870912, -0x80000000LL, -536870912},
      {536870912, -0x80000000LL, -536870912},  // only the low 30 bits survive
      {1LL << 40 | 5, 20, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MAKEINT(c.value), c.ref) << c.value;
    EXPECT_EQ(RINT(MAKEINT(c.value)), c.back) << c.value;
    EXPECT_TRUE(ISINT(MAKEINT(c.value)));
  }
}

TEST(RefEncoding, ImmediatesAndTags) {
  // A character is its code shifted left by four with the tag 6 in the low four bits, so 0x41
  // gives 0x416. TRUEREF, 0x1A, ends in 0xA and is therefore no character.
  EXPECT_EQ(MAKECHAR(0x41), 0x416);
  EXPECT_EQ(MAKECHAR(0x41) & 0xF, 6);
  EXPECT_TRUE(ISCHAR(MAKECHAR(0xFFFF)));
  EXPECT_EQ(RCHAR(MAKECHAR(0xFFFF)), 0xFFFF);
  EXPECT_FALSE(ISCHAR(TRUEREF));
  EXPECT_EQ(TRUEREF, 0x1A);
  EXPECT_EQ(MAKEBOOLEAN(false), NILREF);
  EXPECT_TRUE(ISIMMED(NILREF) && ISIMMED(kDeclawedRef) && ISIMMED(kSymbolClass));
  EXPECT_FALSE(ISREALPTR(NILREF));
  // 0x17 ends in the bits 11, the tag of a magic pointer. ISREALPTR accepts those along with
  // ordinary pointers, while ISPTR leaves them out, so code that needs an address in hand must ask
  // ISPTR.
  EXPECT_TRUE(ISREALPTR(0x17) && ISMAGICPTR(0x17) && !ISPTR(0x17));
}

TEST(RefEncoding, MagicPointersByTableAndIndex) {
  // A table spans 4096 entries and the number is tagged with 3: (0 x 4096 + 5) x 4 + 3 = 0x17, and
  // (1 x 4096 + 2) x 4 + 3 = 0x400B. Table 12 thus begins at 12 x 4096 = 49152.
  EXPECT_EQ(MAKEMAGICPTR(0, 5), 0x17);
  EXPECT_EQ(MAKEMAGICPTR(1, 2), 0x400B);
  EXPECT_EQ(MagicPointerTable(0x400B), 1);
  EXPECT_EQ(MagicPointerIndex(0x400B), 2);
  EXPECT_EQ(MagicPointerNumber(MAKEMAGICPTR(12, 0)), 49152);
}

class MagicPointerTest : public ObjectHeapTest {
 protected:
  // The tables point at arrays local to a test, and the other globals name objects in the test's
  // heap, so all are reset before the base class does its own teardown.
  void TearDown() override {
    for (long t = 0; t < kMagicPointerTableCount; ++t) {
      gMagicPointerTables[t] = nullptr;
      gMagicPointerTableCounts[t] = 0;
    }
    RemoveGCRoot(gVarFrame);
    gVarFrame = NILREF;
    gROMBuiltinFunctions = NILREF;
    ObjectHeapTest::TearDown();
  }
};

TEST_F(MagicPointerTest, ResolvesTheTablesAndRefusesWhatTheyLack) {
  gVarFrame = AllocateFrame();
  // The global is not a handle, so it has to be a registered root for its frame to be kept;
  // TearDown removes it.
  AddGCRoot(gVarFrame);
  RefVar target(AllocateArray(NILREF, 2));
  Ref table0[6] = {NILREF, NILREF, NILREF, NILREF, NILREF, target};
  gMagicPointerTables[0] = table0;
  gMagicPointerTableCounts[0] = 6;
  Ref table2[1] = {NILREF};
  gMagicPointerTables[2] = table2;
  gMagicPointerTableCounts[2] = 1;

  EXPECT_EQ(ObjectPtr(MAKEMAGICPTR(0, 5)), ObjectPtr(target));
  // Table 1 is not set up here. Its entries come from globals, index 1 from gVarFrame and index 2
  // from gROMBuiltinFunctions.
  EXPECT_EQ(ObjectPtr(MAKEMAGICPTR(1, 1)), ObjectPtr(gVarFrame));

  // For a bad magic pointer the reported value is its number, table x 4096 + index, so entry 3 of
  // table 1 gives 4099. The last case has its top bit set: its number is far out of range, and the
  // 30 bits that MAKEINT keeps are all zero. It must be refused and not taken for entry 0 of table
  // 0.
  struct Case {
    Ref magic;
    long error;
    Ref value;
  } cases[] = {
      {MAKEMAGICPTR(1, 2), kFramesErrNotAnObject, NILREF},  // gROMBuiltinFunctions is NIL
      {MAKEMAGICPTR(12, 0), kFramesErrBadMagicPointer, MAKEINT(49152)},
      {MAKEMAGICPTR(0, 6), kFramesErrBadMagicPointer, MAKEINT(6)},
      {MAKEMAGICPTR(1, 3), kFramesErrBadMagicPointer, MAKEINT(4099)},
      {MAKEMAGICPTR(2, 0), kFramesErrBadMagicPointer, MAKEINT(8192)},  // an entry left unfilled
      {static_cast<Ref>(0x8000000000000003ULL), kFramesErrBadMagicPointer,
       MAKEINT(static_cast<Ref>(0x8000000000000003ULL) >> 2)},
  };
  for (const Case& c : cases) {
    CaughtError caught = CatchError([&] { ObjectPtr(c.magic); });
    EXPECT_TRUE(caught.thrown);
    EXPECT_EQ(caught.name, exFramesWithFrameData);
    EXPECT_EQ(caught.error, c.error) << std::hex << c.magic;
    EXPECT_EQ(caught.value, c.value) << std::hex << c.magic;
  }

  // The pointer that failed above works once the global is set, so the earlier failure was not
  // remembered.
  gROMBuiltinFunctions = target;
  EXPECT_EQ(ObjectPtr(MAKEMAGICPTR(1, 2)), ObjectPtr(target));
}

TEST(ObjectHeaderLayout, SizesAndFlags) {
  // The first word holds the size above eight bits of flags, and the second holds the lock count
  // in its upper part. The size 29 is exact and rounds up to 32.
  ObjHeader header{(uint64_t{29} << 8) | kObjDirty, uint64_t{3} << kLockCountShift, NILREF};
  EXPECT_EQ(header.Size(), 29u);
  EXPECT_EQ(header.RoundedSize(), 32u);
  EXPECT_EQ(header.Flags(), kObjDirty);
  EXPECT_EQ(header.LockCount(), 3u);
  // 0x1820 is a size of 0x18, or 24 bytes, with flags 0x20: a forwarding object counts as a bare
  // header.
  EXPECT_EQ(kForwardingHeaderWord, 0x1820u);
  ObjHeader array{(uint64_t{48} << 8) | kObjSlotted, 0, NILREF};
  // The length follows from the size: (48 - 24) / 8 = 3 slots.
  EXPECT_EQ(UnsafeArrayLength(&array), 3);
  EXPECT_TRUE(array.IsArray());
}

using ObjectExceptionTest = ObjectHeapTest;

TEST_F(ObjectExceptionTest, GetExceptionErrReadsEachKindOfException) {
  // These exceptions carry a bare number in the data pointer. Out of memory falls back to -10007
  // when the number is 0, and a communications exception yields no number even though it holds
  // one.
  struct Case {
    const char* name;
    long data;
    long expected;
  } plain[] = {
      {exOutOfMemory, 0, -10007},
      {exOutOfMemory, kFramesErrOutOfObjectMemory, kFramesErrOutOfObjectMemory},
      {exCommException, -1234, kErrNoErrorNumber},
      {exMsgException, 77, 77},
  };
  for (const Case& c : plain) {
    Exception e{c.name, reinterpret_cast<void*>(c.data), nullptr};
    EXPECT_EQ(GetExceptionErr(&e), c.expected) << c.name;
  }

  TExceptionHandler handler;
  Exception* e = handler.Run([] { ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, MAKECHAR('x')); });
  ASSERT_NE(e, nullptr);
  // The part after the semicolon says that the data is a reference to a frame, so the error number
  // is found in the frame's slots and not in the data pointer itself.
  EXPECT_STREQ(e->name, "evt.ex.fr.type;type.ref.frame");
  EXPECT_EQ(GetExceptionErr(e), kFramesErrNotAnInteger);
  EXPECT_EQ(FramesException(e), kFramesErrNotAnInteger);
}

TEST_F(ObjectExceptionTest, TypeRefExceptionsWithoutAnErrorFrame) {
  // The order of the two reads matters for the last case: `*err` is already stored when
  // FramesException throws out of the lambda.
  auto read = [](const RefVar& value, long* err, long* frames) {
    TExceptionHandler handler;
    Exception* e = handler.Run([&] { ThrowRefException(exFramesWithFrameData, value); });
    ASSERT_NE(e, nullptr);
    *err = GetExceptionErr(e);
    *frames = FramesException(e);
  };
  long err, frames;
  read(MAKEINT(5), &err, &frames);
  EXPECT_EQ(err, kErrNoErrorNumber);
  EXPECT_EQ(frames, -1);
  RefVar array(AllocateArray(NILREF, 1));
  read(array, &err, &frames);
  EXPECT_EQ(err, kErrNoErrorNumber);
  EXPECT_EQ(frames, -1);
  RefVar frame(AllocateFrame());
  read(frame, &err, &frames);
  EXPECT_EQ(err, kErrNoErrorNumber);
  EXPECT_EQ(frames, -1);
  SetFrameSlot(frame, Intern("errorCode"), MAKECHAR('c'));
  // `err` still holds the result of the previous read, which is the same value, so it is cleared
  // to show that GetExceptionErr ran again.
  err = 0;
  CaughtError caught = CatchError([&] { read(frame, &err, &frames); });
  EXPECT_EQ(err, kErrNoErrorNumber);
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);  // FramesException insists on an integer
}

TEST_F(ObjectExceptionTest, StandardErrorFrames) {
  RefVar array(AllocateArray(NILREF, 2));
  TExceptionHandler handler;
  // The standard frame always has `errorCode`; this error adds the object as `value` and the
  // position as `index`.
  Exception* e = handler.Run([&] { ThrowOutOfBounds(array, 7); });
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->name, exFramesWithFrameData);
  // The exception's data is a RefStruct, and copying its reference into a RefVar gives the checks
  // a handle of their own.
  RefVar frame(static_cast<RefStruct*>(e->data)->Get());
  EXPECT_EQ(SlotNamed(frame, "errorCode"), MAKEINT(kFramesErrOutOfBounds));
  EXPECT_EQ(SlotNamed(frame, "value"), array.Get());
  EXPECT_EQ(SlotNamed(frame, "index"), MAKEINT(7));

  CaughtError symbol = CatchError([] { ThrowExInterpreterWithSymbol(-48811, Intern("foo")); });
  EXPECT_EQ(symbol.name, exInterpreterWithFrameData);
  EXPECT_EQ(symbol.error, -48811);

  CaughtError integer = CatchError([] { _RINTError(NILREF); });
  EXPECT_EQ(integer.name, exBadTypeWithFrameData);
  EXPECT_EQ(integer.error, kFramesErrNotAnInteger);
  CaughtError character = CatchError([] { _RCHARError(MAKEINT(1)); });
  EXPECT_EQ(character.error, kFramesErrNotACharacter);
  EXPECT_EQ(character.value, MAKEINT(1));
}

TEST_F(ObjectExceptionTest, ANameWithoutTypeRefIsRefused) {
  RefVar value(MAKEINT(3));
  // The refusal replaces the exception that was asked for. Its value is the rejected name as a
  // symbol, so the caller's own `value` is not passed on.
  CaughtError caught = CatchError([&] { ThrowRefException(exBadType, value); });
  EXPECT_EQ(caught.name, exFramesWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrBadExceptionName);
  ASSERT_TRUE(IsSymbol(caught.value));
  EXPECT_STREQ(SymbolName(caught.value), "evt.ex.fr.type");
  // This name does contain `type.ref` and is refused all the same, so that part alone is not
  // enough.
  CaughtError foreign = CatchError([&] { ThrowRefException("foo;type.ref", value); });
  EXPECT_EQ(foreign.error, kFramesErrBadExceptionName);
}

TEST_F(ObjectExceptionTest, HandlersCatchByPrefixAndReleaseTheFrameHandle) {
  long before = FreeHandles();
  int caughtByFrames = 0, caughtByType = 0;
  // The two passes take different routes. With `bad` 0 the error is not a type error, so the inner
  // handler passes it on and the outer one gets it. With `bad` 1 the inner handler deals with it,
  // Run returns null outside, and only `caughtByType` rises.
  for (int bad = 0; bad < 2; ++bad) {
    TExceptionHandler handler;
    Exception* e = handler.Run([&] {
      TExceptionHandler inner;
      if (Exception* x = inner.Run([&] {
            if (bad) {
              ThrowBadTypeWithFrameData(kFramesErrNotAFrame, NILREF);
            } else {
              ThrowExFramesWithBadValue(kFramesErrReadOnly, NILREF);
            }
          })) {
        if (!Subexception(x->name, exBadType)) inner.PassOn();
        ++caughtByType;
      }
    });
    if (e != nullptr && Subexception(e->name, exFrames)) ++caughtByFrames;
  }
  EXPECT_EQ(caughtByType, 1);
  EXPECT_EQ(caughtByFrames, 1);
  // Each exception held its frame through a handle; both are back once the handlers are gone,
  // whether or not the exception was passed on.
  EXPECT_EQ(FreeHandles(), before);
}

TEST(RomBugSwitch, ReadOnceFromTheEnvironment) {
  // Only the start of the text counts: unset, empty or beginning with '0' gives true, so "0
  // please" does too, while " 0" begins with a space and gives false.
  struct Case {
    const char* value;  // null: unset
    bool fixed;
  } cases[] = {{nullptr, true}, {"", true}, {"0", true}, {"0 please", true}, {"1", false}, {" 0", false}};
  for (const Case& c : cases) {
    // -1 marks the setting as not yet read, so the next query goes to the environment; without it
    // each case would see the answer of the first.
    RomBugFixedState() = -1;
    if (c.value == nullptr) {
      unsetenv("VELTOR_ROM_BUGS");
    } else {
      setenv("VELTOR_ROM_BUGS", c.value, 1);
    }
    EXPECT_EQ(FRomBugFixed(gNoRef), MAKEBOOLEAN(c.fixed)) << (c.value ? c.value : "(unset)");
    // Later changes of the environment change nothing.
    setenv("VELTOR_ROM_BUGS", c.fixed ? "1" : "0", 1);
    EXPECT_EQ(RomBugFixed(), c.fixed);
  }
  // Leave the variable unset and the setting unread, so that whatever runs next in this process
  // reads it afresh.
  unsetenv("VELTOR_ROM_BUGS");
  RomBugFixedState() = -1;
}
