// Function objects: the forms told apart by slot 0, argument counts, native function objects and
// their host addresses, native entries, closures and the code-block prototypes.
#include <gtest/gtest.h>

#include <vector>

#include "interpreter/InterpreterErrors.h"
#include "tests/interpreter/InterpreterTestSupport.h"

namespace {

// Checks how function objects are recognised, counted, wrapped and entered, using objects built
// slot by slot beside those from MakeCFunction. HostOne only lends its address, which the tests
// wrap and expect back; it is not called here. MakeArrayOf builds the array forms, whose slot 0
// decides what they are, while the frame forms come from MakeFrame or from clones of the
// code-block prototype. Two tests collect on every allocation to bring out stale references, and
// switch that off again before they end.
Ref HostOne(const RefVar&, const RefVar& a) {
  return a;
}

// The values are raw Refs held across an allocation, so callers pass only immediates such as
// integers, NIL and the class constants. A pointer object has to be stored into its slot
// afterwards.
Ref MakeArrayOf(std::initializer_list<Ref> slots) {
  Ref array = AllocateArray(gNoRef, static_cast<long>(slots.size()));
  long k = 0;
  for (Ref value : slots)
    Slots(array)[k++] = value;
  return array;
}

}  // namespace

using FunctionsTest = InterpreterTest;

TEST_F(FunctionsTest, FormsAreToldApartBySlotZero) {
  RefVar compact(MakeArrayOf({kPlainCodeBlockClass, NILREF, NILREF, NILREF, MAKEINT(0)}));
  RefVar plain(MakeCFunction(HostOne, 1, nullptr));
  RefVar packageArray(MakeArrayOf({kBinCFunctionClass, NILREF, MAKEINT(1), NILREF, MAKEINT(0)}));
  RefVar frameBlock(gHeap->Clone(RefVar(gCodeBlockPrototype)));
  RefVar packageFrame(MakeFrame({{"class", NILREF}, {"code", NILREF}, {"numArgs", MAKEINT(2)}}));
  SetSlot(packageFrame, "class", RefVar(Intern("BINCFUNCTION")));  // symbols compare ignoring case
  // The code-block class is this array's own class here, not its slot 0. With no slot 0 to read,
  // it is not a function.
  RefVar emptyWithClass(AllocateArray(RefVar(kPlainCodeBlockClass), 0));
  // A `class` slot alone does not make a function; here it holds an integer instead of a symbol.
  RefVar otherFrame(MakeFrame({{"class", MAKEINT(1)}}));
  RefVar binary(AllocateBinary(gNoRef, 8));
  struct Case {
    const RefVar& value;
    EFunctionForm form;
    bool native;
  } cases[] = {
      {compact, EFunctionForm::kCompactCodeBlock, false},
      {plain, EFunctionForm::kPlainNative, true},
      {packageArray, EFunctionForm::kPackageNativeArray, true},
      {frameBlock, EFunctionForm::kFrameCodeBlock, false},
      {packageFrame, EFunctionForm::kPackageNativeFrame, true},
      {emptyWithClass, EFunctionForm::kNotAFunction, false},
      {otherFrame, EFunctionForm::kNotAFunction, false},
      {binary, EFunctionForm::kNotAFunction, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FunctionForm(c.value), c.form);
    EXPECT_EQ(IsFunction(c.value), c.form != EFunctionForm::kNotAFunction);
    EXPECT_EQ(IsNativeFunction(c.value), c.native);
  }
  // The class constant marks a function only inside slot 0; by itself it is just another
  // immediate.
  for (Ref immediate : {NILREF, TRUEREF, MAKEINT(0x32), MAKECHAR('a'), kPlainCodeBlockClass})
    EXPECT_FALSE(IsFunction(immediate));
}

TEST_F(FunctionsTest, ArgumentCountsOfEveryForm) {
  // The count word holds 3 locals above bit 16 and 2 arguments below, 196610 in all. Only the low
  // part, 2, may come back as the argument count.
  RefVar compact(MakeArrayOf({kPlainCodeBlockClass, NILREF, NILREF, NILREF, MAKEINT((3 << 16) | 2)}));
  RefVar plain(MakeCFunction(HostOne, 1, nullptr));
  RefVar packageArray(MakeArrayOf({kBinCFunctionClass, NILREF, MAKEINT(4), NILREF, MAKEINT(0)}));
  RefVar packageFrame(MakeFrame({{"class", NILREF}, {"numArgs", MAKEINT(5)}}));
  SetSlot(packageFrame, "class", RefVar(Intern("binCFunction")));
  RefVar frameBlock(gHeap->Clone(RefVar(gCodeBlockPrototype)));
  Slots(frameBlock)[kCodeBlockNumArgsSlot] = MAKEINT(3);
  EXPECT_EQ(GetFunctionArgCount(compact), 2);
  EXPECT_EQ(GetFunctionArgCount(plain), 1);
  EXPECT_EQ(GetFunctionArgCount(packageArray), 4);
  EXPECT_EQ(GetFunctionArgCount(packageFrame), 5);
  EXPECT_EQ(GetFunctionArgCount(frameBlock), 3);

  RefVar notAFunction(MakeArrayOf({MAKEINT(1)}));
  CaughtError caught = CatchError([&] { GetFunctionArgCount(notAFunction); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAFunction);
  // Slot 0 still marks a code block, so the complaint is about the count and not about the form.
  Slots(compact)[kCodeBlockNumArgsSlot] = NILREF;
  EXPECT_EQ(CatchError([&] { GetFunctionArgCount(compact); }).error, kFramesErrNotAnInteger);
}

TEST_F(FunctionsTest, NativeFunctionObjectsKeepTheirHostAddressThroughCollections) {
  gHeap->SetCollectOnEveryAllocation(true);
  RefVar native(MakeCFunction(HostOne, (1L << 32) | 3, "ignored"));
  ASSERT_EQ(Length(native), 3);  // documentation strings are off
  const Ref* slots = Slots(native);
  EXPECT_EQ(slots[0], kPlainCFunctionClass);
  EXPECT_TRUE(ISINT(slots[kCFunctionPtrSlot]));  // the collector reads the address word as an integer
  EXPECT_FALSE(IsROMNativeReference(slots[kCFunctionPtrSlot]));
  EXPECT_EQ(slots[kCFunctionNumArgsSlot], MAKEINT(3));  // the count truncated to 32 bits
  // Each of these allocations collects, so the function object may have moved by now. The address
  // is therefore read through Slots(native) again and not through the older slots pointer.
  for (int k = 0; k < 3; ++k)
    RefVar garbage(AllocateArray(gNoRef, 10));
  EXPECT_EQ(HostFunctionAddress(Slots(native)[kCFunctionPtrSlot]), reinterpret_cast<void*>(HostOne));
  gHeap->SetCollectOnEveryAllocation(false);
  ExpectSoundHeap();

  gUseCFunctionDocStrings = true;
  RefVar documented(MakeCFunction(HostOne, 1, "hi"));
  // The documentation string adds a fourth slot to the three of a plain native.
  ASSERT_EQ(Length(documented), 4);
  RefVar doc(Slots(documented)[kCFunctionDocSlot]);
  // Three units of two bytes: the two letters and a terminating zero.
  ASSERT_EQ(Length(doc), 6);
  const uint16_t* text = reinterpret_cast<const uint16_t*>(BinaryData(doc));
  EXPECT_EQ(text[0], 'h');
  EXPECT_EQ(text[1], 'i');
  EXPECT_EQ(text[2], 0);
}

TEST_F(FunctionsTest, HostAddressesOfAnyAlignmentReadAsIntegers) {
  // The addresses end in 1, 3 and 2, so their low bits differ. The stored word must read as an
  // integer for each of them and still give back the exact address.
  for (uintptr_t address : {uintptr_t{0x555555554001}, uintptr_t{0x7ffff7a0c003}, uintptr_t{0x800002}}) {
    Ref word = HostFunctionWord(reinterpret_cast<void*>(address));
    EXPECT_TRUE(ISINT(word));
    EXPECT_FALSE(IsROMNativeReference(word));
    EXPECT_EQ(HostFunctionAddress(word), reinterpret_cast<void*>(address));
  }
  EXPECT_TRUE(IsROMNativeReference(0x1FFFFFC));
  EXPECT_EQ(HostFunctionAddress(0x1234), reinterpret_cast<void*>(0x1234));
}

// Every host address a native function object was made for counts as the system's, however many were
// made (the table of them grows past its first size) and for any count; others do not.
TEST_F(FunctionsTest, EveryWrappedHostFunctionCountsAsTheSystems) {
  // Supplies distinct addresses that are never called. Even offsets are wrapped and odd ones are
  // left for the negative checks; 9000 pairs need 18000 bytes. Being static, the array keeps its
  // addresses from being reused after they have been recorded.
  static char places[20000];
  constexpr long kWrapped = 9000;
  for (long k = 0; k < kWrapped; ++k)
    MakeCFunction(&places[2 * k], k % 3, nullptr);
  // Asks with a count of 2 although the functions were wrapped with 0, 1 or 2, since the count
  // must not matter.
  for (long k = 0; k < kWrapped; ++k)
    EXPECT_TRUE(IsSystemHostFunction(&places[2 * k], 2)) << k;
  for (long k = 0; k < kWrapped; ++k)
    EXPECT_FALSE(IsSystemHostFunction(&places[2 * k + 1], 1)) << k;
  EXPECT_FALSE(IsSystemHostFunction(nullptr, 0));
}

// Functions wrapped a batch at a time count as the system's as those wrapped one by one do, nulls in a
// batch are passed over, and one function wrapped again and again is still found among many others.
TEST_F(FunctionsTest, BatchWrappedHostFunctionsCountAsTheSystems) {
  static char places[12000];
  constexpr long kBatch = 3000;
  std::vector<void*> functions(kBatch);
  std::vector<long> counts(kBatch);
  for (long k = 0; k < kBatch; ++k) {
    // Nulls fall at k = 3, 10, 17 and so on, scattered among real addresses. Their function
    // objects are still made with the right count, as checked below, but the null addresses are
    // not looked up.
    functions[k] = k % 7 == 3 ? nullptr : &places[2 * k];
    counts[k] = k % 4;
  }
  RefVar natives(AllocateArray(NILREF, kBatch));
  MakeCFunctions(functions.data(), counts.data(), kBatch, natives, nullptr);
  // Wraps one address 9000 times, which must neither hide it nor push out the addresses of the
  // batch. Its offset, 6001, lies beyond those the batch uses.
  for (long k = 0; k < 3 * kBatch; ++k)
    MakeCFunction(&places[2 * kBatch + 1], 1, nullptr);
  for (long k = 0; k < kBatch; ++k) {
    ASSERT_EQ(Slots(Slots(natives)[k])[kCFunctionNumArgsSlot], MAKEINT(k % 4)) << k;
    if (functions[k] != nullptr) {
      EXPECT_TRUE(IsSystemHostFunction(functions[k], 0)) << k;
    }
    EXPECT_FALSE(IsSystemHostFunction(&places[2 * k + 1], 0)) << k;
  }
  EXPECT_TRUE(IsSystemHostFunction(&places[2 * kBatch + 1], 1));
  // Offset 6003 was never wrapped, though it lies close to one that was.
  EXPECT_FALSE(IsSystemHostFunction(&places[2 * kBatch + 3], 1));
}

TEST_F(FunctionsTest, NativeEntriesCheckTheCountAndRefusePackageCode) {
  RefVar plain(MakeCFunction(HostOne, 1, nullptr));
  // Starts as TRUE so that the check for NIL below shows that NativeEntry cleared it through the
  // handle.
  RefVar out(TRUEREF);
  RefHandle* handle = out.Handle();
  EXPECT_EQ(NativeEntry(plain, 1, &handle), reinterpret_cast<void*>(HostOne));
  EXPECT_EQ(out.Get(), NILREF);

  CaughtError wrongCount = CatchError([&] { NativeEntry(plain, 2, &handle); });
  EXPECT_EQ(wrongCount.name, exInterpreter);
  EXPECT_EQ(wrongCount.error, kInterpErrWrongArgCount);

  RefVar package(MakeArrayOf({kBinCFunctionClass, NILREF, MAKEINT(1), NILREF, MAKEINT(0)}));
  // Refusing package code also writes a line to stderr. The capture surrounds just this call, so
  // the text can be compared exactly.
  testing::internal::CaptureStderr();
  CaughtError refused = CatchError([&] { NativeEntry(package, 1, &handle); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[frames] a native (ARM) function (class 00000232)\n");
  EXPECT_EQ(refused.name, exInterpreter);
  EXPECT_EQ(refused.error, kInterpErrNoHostFunction);

  RefVar compact(MakeArrayOf({kPlainCodeBlockClass, NILREF, NILREF, NILREF, MAKEINT(0)}));
  // A code block is not an error here: the null result says that there is no host function to
  // call.
  EXPECT_EQ(NativeEntry(compact, 0, &handle), nullptr);
}

TEST_F(FunctionsTest, ClosuresCaptureOnlyWhatTheTemplateUses) {
  gHeap->SetCollectOnEveryAllocation(true);
  // An integer 0 in `_parent` or `_implementor` marks a value the function does not use, and
  // SetLexScope then leaves it out of the closure.
  RefVar unused(
      MakeFrame({{"_nextArgFrame", NILREF}, {"_parent", MAKEINT(0)}, {"_implementor", MAKEINT(0)}}));
  RefVar function(MakeArrayOf({kPlainCodeBlockClass, NILREF, NILREF, NILREF, MAKEINT(0)}));
  // Stored after the array is made, because MakeArrayOf would hold the frame as a raw Ref while it
  // allocates.
  Slots(function)[kCodeBlockArgFrameSlot] = unused;
  RefVar receiver(MakeFrame({{"r", MAKEINT(1)}}));
  RefVar implementor(MakeFrame({{"i", MAKEINT(2)}}));
  RefVar enclosing(MakeFrame({{"e", MAKEINT(3)}}));

  // There is no enclosing frame and neither marker is set, so the closure needs no argument frame.
  // It is still a new block.
  RefVar noEnvironment(SetLexScope(function, gNoRef, receiver, implementor));
  EXPECT_NE(noEnvironment.Get(), function.Get());
  EXPECT_EQ(Slots(noEnvironment)[kCodeBlockArgFrameSlot], NILREF);
  EXPECT_EQ(Slots(function)[kCodeBlockArgFrameSlot], unused.Get());  // the template stays

  // An enclosing frame is reason enough for an argument frame, but the unused receiver and
  // implementor become NIL in it and are not captured.
  RefVar nested(SetLexScope(function, enclosing, receiver, implementor));
  RefVar argFrame(Slots(nested)[kCodeBlockArgFrameSlot]);
  ASSERT_TRUE(IsFrame(argFrame));
  EXPECT_EQ(Slots(argFrame)[kArgFrameNextArgFrameSlot], enclosing.Get());
  EXPECT_EQ(Slots(argFrame)[kArgFrameParentSlot], NILREF);
  EXPECT_EQ(Slots(argFrame)[kArgFrameImplementorSlot], NILREF);

  // Changes the template's own frame, which function still refers to, so the next closure captures
  // the receiver but not the implementor.
  Slots(unused)[kArgFrameParentSlot] = TRUEREF;  // the function uses its receiver
  RefVar method(SetLexScope(function, gNoRef, receiver, implementor));
  RefVar methodFrame(Slots(method)[kCodeBlockArgFrameSlot]);
  ASSERT_TRUE(IsFrame(methodFrame));
  EXPECT_EQ(Slots(methodFrame)[kArgFrameParentSlot], receiver.Get());
  EXPECT_EQ(Slots(methodFrame)[kArgFrameImplementorSlot], NILREF);
  gHeap->SetCollectOnEveryAllocation(false);

  // A template without an argument frame has nowhere to keep an environment, so the function
  // itself comes back, uncopied, even with an enclosing frame.
  Slots(function)[kCodeBlockArgFrameSlot] = NILREF;
  EXPECT_EQ(SetLexScope(function, enclosing, receiver, implementor), function.Get());
}

TEST_F(FunctionsTest, CodeBlockPrototypesNameTheirSlots) {
  // The order is the slot order that code relies on when it indexes by number. Only the debug
  // prototype has the sixth slot.
  const char* names[] = {"class", "instructions", "literals", "argFrame", "numArgs", "DebuggerInfo"};
  for (bool debug : {false, true}) {
    RefVar prototype(debug ? gDebugCodeBlockPrototype : gCodeBlockPrototype);
    ASSERT_EQ(Length(prototype), debug ? 6 : 5);
    EXPECT_EQ(Slots(prototype)[0], Intern("CodeBlock"));
    for (long k = 0; k < Length(prototype); ++k) {
      RefVar tag(Intern(names[k]));
      EXPECT_EQ(FindOffset(ObjectPtr(prototype)->objClass, tag), k) << names[k];
    }
    // The map's class word holds its flags; shared must be the only one set, since clones of the
    // prototype use the same map.
    EXPECT_EQ(ObjectPtr(ObjectPtr(prototype)->objClass)->objClass, MAKEINT(kMapShared));
  }
  EXPECT_TRUE(IsFrame(gFunctionFrame));
  // This fixture is the plain InterpreterTest, so none of the natives that ExecutionTest defines
  // are present.
  EXPECT_EQ(Length(gFunctionFrame), 0);
}
