// The object interface: allocation wrappers, raw access, lengths and their cache, addresses, bounds
// frames, strings, reals and number conversion, and the type tests that never throw.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

#include "objects/MagicPointers.h"
#include "tests/objects/ObjectTestSupport.h"

namespace {

// A binary of a class named by a string (interned first).
Ref BinaryOfClass(const char* className, long length) {
  // The class symbol is held in a RefVar while AllocateBinary runs, because an allocation can
  // collect and move objects.
  RefVar cls(Intern(className));
  return AllocateBinary(cls, length);
}

}  // namespace

using ObjectInterfaceTest = ObjectHeapTest;

TEST_F(ObjectInterfaceTest, AllocationWrappersMakeTheKindsAsked) {
  RefVar array(MakeArray(3));
  EXPECT_EQ(Object(array)->objClass, RSSYMarray);
  EXPECT_EQ(Length(array), 3);
  for (long k = 0; k < 3; ++k)
    EXPECT_EQ(Slots(array)[k], NILREF);
  RefVar binary(AllocateBinary(RSSYMbinary, 5));
  // Size counts the 24-byte header and the exact data length, 24 + 5 = 29; rounding up to a
  // multiple of eight is left to RoundedSize.
  EXPECT_EQ(Object(binary)->Size(), 29u);
  for (long k = 0; k < 5; ++k)
    EXPECT_EQ(BinaryData(binary)[k], 0);
  EXPECT_EQ(ObjectFlags(binary), kBinaryObject);
  EXPECT_EQ(ObjectFlags(array), kArrayObject);
  RefVar frame(AllocateFrame());
  EXPECT_EQ(ObjectFlags(frame), kFrameObject);
  EXPECT_EQ(Length(frame), 0);
  EXPECT_EQ(Length(Object(frame)->objClass), 1);  // a map's length is its tag count plus 1

  // Only arrays and frames have slots. A refused call throws a frame exception that carries both
  // the error number and the offending reference, which CatchError hands back as `value`.
  CaughtError caught = CatchError([&] { Slots(binary); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAnArray);
  EXPECT_EQ(caught.value, binary.Get());
  caught = CatchError([] { MakeArray(-1); });
  EXPECT_EQ(caught.error, kFramesErrNegativeSize);
}

TEST_F(ObjectInterfaceTest, BytesGoIntoBinariesAndComeBackOutUpToTheCapacity) {
  const char bytes[] = "0123456789";
  RefVar binary(ToObject(RSSYMbinary, bytes, 10));
  EXPECT_EQ(Length(binary), 10);
  EXPECT_EQ(std::memcmp(BinaryData(binary), bytes, 10), 0);
  char buffer[16] = {};
  long length = 0;
  // The capacity limits only what is copied. Four of the ten bytes arrive, while `length` still
  // reports the full 10, so a caller can tell that its buffer was too small. The buffer was zeroed
  // beforehand, which is what ends "0123" here, as FromObject copies bytes and no terminator.
  EXPECT_EQ(FromObject(binary, buffer, &length, 4), 1);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(std::string(buffer), "0123");
  // Clear the first four digits so that the next check can't pass on bytes left from the call
  // before.
  std::memset(buffer, 0, sizeof buffer);
  EXPECT_EQ(FromObject(binary, buffer, &length, 16), 1);
  EXPECT_EQ(std::string(buffer), "0123456789");
  // A negative capacity is no error: the call still succeeds and reports the length.
  EXPECT_EQ(FromObject(binary, buffer, &length, -3), 1);
  EXPECT_EQ(length, 10);

  // Bytes that lie in the heap itself are read before the new binary can move them.
  gHeap->SetCollectOnEveryAllocation(true);
  RefVar copy(ToObject(RSSYMbinary, BinaryData(binary), 10));
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(std::memcmp(BinaryData(copy), bytes, 10), 0);
  // A null source is accepted when the length is zero, and it makes an object with no data.
  RefVar empty(ToObject(RSSYMbinary, nullptr, 0));
  EXPECT_EQ(Length(empty), 0);
}

TEST_F(ObjectInterfaceTest, LengthIsCachedUntilALengthChanges) {
  // NIL and integers have no length. The exception's value is the reference itself, so the handler
  // sees exactly what was passed.
  CaughtError caught = CatchError([] { Length(NILREF); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAnObjectForLength);
  EXPECT_EQ(caught.value, NILREF);
  caught = CatchError([] { Length(MAKEINT(12)); });
  EXPECT_EQ(caught.error, kFramesErrNotAnObjectForLength);
  EXPECT_EQ(caught.value, MAKEINT(12));

  RefVar empty(MakeString(""));
  // Lengths are in bytes, and an empty string still holds its two-byte terminator.
  EXPECT_EQ(Length(empty), 2);
  RefVar array(MakeArray(4));
  EXPECT_EQ(Length(array), 4);
  // Length remembers its last answer in one entry, keyed by the reference. The checks that follow
  // depend on this entry being filled for `array`.
  EXPECT_EQ(gCacheLengthObj, array.Get());
  EXPECT_EQ(gCacheLengthLen, 4);
  // The cache now says 4 for this very reference, so SetLength has to drop or update the entry;
  // otherwise the next Length would still answer 4. Slots gained by growing start as NIL.
  SetLength(array, 9);
  EXPECT_EQ(Length(array), 9);
  EXPECT_EQ(Slots(array)[8], NILREF);
  SetLength(array, 2);
  EXPECT_EQ(Length(array), 2);
  GC();
  // A collection may move objects, after which an old reference could name something else, so the
  // entry is emptied. Zero is the integer 0 and so can't match an object's reference.
  EXPECT_EQ(gCacheLengthObj, 0);
  EXPECT_EQ(Length(array), 2);
}

TEST_F(ObjectInterfaceTest, AddressesTravelAsIntegersAndTheStackIsKnown) {
  // The alignment leaves the low two address bits clear, so the round trip gives back exactly this
  // address. Static storage keeps the block off the stack for the OnStack check below.
  alignas(8) static char block[16];
  Ref r = AddressToRef(block);
  EXPECT_TRUE(ISINT(r));
  EXPECT_EQ(RefToAddress(r), block);
  // An integer reference needs its low two bits for the tag, so an address loses them: `block + 3`
  // becomes the same reference as `block`. Only addresses that are multiples of four survive the
  // trip.
  EXPECT_EQ(AddressToRef(block + 3), r);
  CaughtError caught = CatchError([] { RefToAddress(NILREF); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  int local = 0;
  EXPECT_TRUE(OnStack(&local));
  EXPECT_FALSE(OnStack(block));
  EXPECT_FALSE(OnStack(Object(gSymbolTable)));
}

TEST_F(ObjectInterfaceTest, ALockedBinaryKeepsItsDataAddress) {
  // This is allocated ahead of the binary so that freeing it leaves a gap, which a collection
  // could close by moving the binary if the lock didn't pin it.
  RefVar garbage(AllocateBinary(NILREF, 100));
  RefVar binary(ToObject(RSSYMbinary, "abc", 4));
  // The raw pointer is good only while the lock is held. LockedBinaryPtr takes the lock, and the
  // caller has to give it back with UnlockRef.
  char* data = LockedBinaryPtr(binary);
  EXPECT_TRUE(Object(binary)->Is(kObjLocked));
  garbage = NILREF;
  GC();
  EXPECT_EQ(BinaryData(binary), data);
  EXPECT_STREQ(data, "abc");
  UnlockRef(binary);
  EXPECT_FALSE(Object(binary)->Is(kObjLocked));
}

TEST_F(ObjectInterfaceTest, BoundsFramesConvertToAndFromRectangles) {
  // The fields are in the order top, left, bottom, right. The value -32768 is the lowest that 16
  // bits can hold, so it shows that the sign survives in both directions.
  Rect rect{-10, 20, 300, -32768};
  RefVar frame(ToObject(rect));
  ASSERT_TRUE(IsFrame(frame));
  EXPECT_EQ(Length(frame), 4);
  // Without the ROM's canonical rectangle, the frame has its shape: top, left, bottom, right.
  const char* order[] = {"top", "left", "bottom", "right"};
  // A frame keeps its map in the class field, and the map lists the tags in slot order, so reading
  // the tags one by one reveals the order in which the slots were laid out.
  RefVar map(Object(frame)->objClass);
  for (long k = 0; k < 4; ++k)
    EXPECT_STREQ(SymbolName(GetTag(map, k)), order[k]);
  EXPECT_EQ(SlotNamed(frame, "top"), MAKEINT(-10));
  EXPECT_EQ(SlotNamed(frame, "right"), MAKEINT(-32768));
  Rect back{};
  EXPECT_TRUE(FromObject(frame, back));
  EXPECT_EQ(back.top, -10);
  EXPECT_EQ(back.left, 20);
  EXPECT_EQ(back.bottom, 300);
  EXPECT_EQ(back.right, -32768);

  // SetBoundsRect on a fresh frame adds left, top, right, bottom in that order.
  RefVar fresh(AllocateFrame());
  EXPECT_EQ(SetBoundsRect(fresh, rect), fresh.Get());
  RefVar freshMap(Object(fresh)->objClass);
  const char* added[] = {"left", "top", "right", "bottom"};
  for (long k = 0; k < 4; ++k)
    EXPECT_STREQ(SymbolName(GetTag(freshMap, k)), added[k]);

  // Reading stops at the first slot that is missing or not an integer; only the low 16 bits count.
  RefVar partial(AllocateFrame());
  // The integer is wider than a coordinate: 0x12345 keeps only 0x2345 when it is read into the
  // 16-bit field.
  SetFrameSlot(partial, RSSYMtop, MAKEINT(0x12345));
  SetFrameSlot(partial, RSSYMleft, NILREF);
  SetFrameSlot(partial, RSSYMbottom, MAKEINT(1));
  // Distinct starting values show which fields were written. The slots are read as top, left,
  // bottom, right, so the NIL in `left` ends the read after `top`; `bottom` stays 3 although its
  // slot holds 1.
  Rect out{1, 2, 3, 4};
  EXPECT_FALSE(FromObject(partial, out));
  EXPECT_EQ(out.top, 0x2345);
  EXPECT_EQ(out.left, 2);
  EXPECT_EQ(out.bottom, 3);
  // With `left` repaired the read gets through `bottom` and ends at the absent `right`. A false
  // result can therefore leave the rectangle partly updated.
  SetFrameSlot(partial, RSSYMleft, MAKEINT(-1));
  EXPECT_FALSE(FromObject(partial, out));  // no `right`
  EXPECT_EQ(out.left, -1);
  EXPECT_EQ(out.bottom, 1);
  EXPECT_EQ(out.right, 4);

  // The two refusals differ: NIL is not an object at all, while an array is an object of the wrong
  // kind and is reported along with the error.
  CaughtError caught = CatchError([&] { FromObject(NILREF, out); });
  EXPECT_EQ(caught.error, kFramesErrNotAnObject);
  RefVar array(MakeArray(1));
  caught = CatchError([&] { FromObject(array, out); });
  EXPECT_EQ(caught.error, kFramesErrNotAFrame);
  EXPECT_EQ(caught.value, array.Get());
}

TEST_F(ObjectInterfaceTest, ABoundsFrameIsACloneOfTheCanonicalRectangleWhenThereIsOne) {
  RefVar canonical(AllocateFrame());
  SetFrameSlot(canonical, RSSYMtop, MAKEINT(0));
  SetFrameSlot(canonical, RSSYMleft, MAKEINT(0));
  SetFrameSlot(canonical, RSSYMbottom, MAKEINT(0));
  SetFrameSlot(canonical, RSSYMright, MAKEINT(0));
  RefVar extra(Intern("extra"));
  // A frame built from scratch would have just the four bounds slots, so finding this fifth one in
  // the result proves that it was cloned.
  SetFrameSlot(canonical, extra, MAKEINT(99));
  Rcanonicalrect = canonical;
  RefVar frame(ToObject(Rect{1, 2, 3, 4}));
  // Unset the global as soon as the call is done: it outlives this test, and the four-slot layout
  // checked in the test above appears only while it is NIL.
  Rcanonicalrect = NILREF;
  EXPECT_EQ(Object(frame)->objClass, Object(canonical)->objClass);  // the clone shares the map
  EXPECT_EQ(GetFrameSlotRef(frame, extra), MAKEINT(99));
  EXPECT_EQ(SlotNamed(frame, "bottom"), MAKEINT(3));
  // The map is shared but the slots are not, so writing bounds into the clone leaves the canonical
  // frame at zero.
  EXPECT_EQ(SlotNamed(canonical, "bottom"), MAKEINT(0));
}

TEST_F(ObjectInterfaceTest, StringsWidenBytesAndCountTheirTerminator) {
  // The byte has its high bit set. Widening must treat it as unsigned, giving 0x00E9; sign
  // extension would give 0xFFE9. The length is one character plus the terminator, 2 x 2 = 4 bytes.
  RefVar accented(MakeString("\xE9"));
  EXPECT_EQ(Length(accented), 4);
  EXPECT_EQ(GetCString(accented)[0], 0x00E9);
  EXPECT_EQ(GetCString(accented)[1], 0);
  EXPECT_EQ(Object(accented)->objClass, RSSYMstring);
  const UniChar text[] = {'h', 0x263A, 'i', 0};
  RefVar wide(MakeString(text));
  EXPECT_EQ(Length(wide), 8);
  EXPECT_EQ(CString(wide)[1], 0x263A);
  // An explicit count of zero ignores the text and leaves only the terminator, two bytes.
  RefVar none(MakeString(text, 0));
  EXPECT_EQ(Length(none), 2);
  EXPECT_EQ(GetCString(none)[0], 0);
  // The count excludes the terminator, which MakeString adds itself: (2 + 1) x 2 = 6 bytes. Index
  // 2 holds zero and not the source's 'i'.
  RefVar two(MakeString(text, 2));
  EXPECT_EQ(Length(two), 6);
  EXPECT_EQ(GetCString(two)[2], 0);
  CaughtError caught = CatchError([&] { MakeString(text, -1); });
  EXPECT_EQ(caught.error, kFramesErrNegativeSize);

  RefVar array(MakeArray(1));
  caught = CatchError([&] { GetCString(array); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAString);
  EXPECT_EQ(caught.value, array.Get());
  caught = CatchError([&] { CString(MAKEINT(3)); });
  EXPECT_EQ(caught.error, kFramesErrNotAString);
}

TEST_F(ObjectInterfaceTest, AsciiStringsHoldHalfTheBytesAndStopAtTheEnd) {
  RefVar string(MakeString("Hello"));
  // The source takes 12 bytes, six 16-bit units with the terminator, and each unit becomes one
  // byte, hence 6.
  RefVar ascii(ASCIIString(string));
  EXPECT_EQ(Object(ascii)->objClass, RSSYMasciistring);
  EXPECT_EQ(Length(ascii), 6);
  EXPECT_STREQ(BinaryData(ascii), "Hello");

  // A string whose terminator is missing is converted no further than its own bytes.
  RefVar unterminated(AllocateBinary(RSSYMstring, 4));
  reinterpret_cast<UniChar*>(BinaryData(unterminated))[0] = 'a';
  reinterpret_cast<UniChar*>(BinaryData(unterminated))[1] = 'b';
  RefVar short1(ASCIIString(unterminated));
  EXPECT_EQ(Length(short1), 2);
  EXPECT_STREQ(BinaryData(short1), "a");
  // With no source bytes the result has none either, not even a terminator, so its data must not
  // be read as a C string.
  RefVar emptyBinary(AllocateBinary(RSSYMstring, 0));
  RefVar nothing(ASCIIString(emptyBinary));
  EXPECT_EQ(Length(nothing), 0);
  CaughtError caught = CatchError([] { ASCIIString(NILREF); });
  EXPECT_EQ(caught.error, kFramesErrNotAString);
}

TEST_F(ObjectInterfaceTest, RealsAndNumberConversion) {
  RefVar real(MakeReal(-2.7));
  EXPECT_EQ(Object(real)->objClass, RSSYMreal);
  EXPECT_EQ(Length(real), 8);
  EXPECT_EQ(CDouble(real), -2.7);
  // Conversion drops the fraction toward zero, so -2.7 gives -2 and not the -3 that rounding down
  // would give.
  EXPECT_EQ(CoerceToInt(real), -2);
  EXPECT_EQ(CoerceToInt(MAKEINT(5)), 5);
  EXPECT_EQ(CoerceToDouble(MAKEINT(-7)), -7.0);
  EXPECT_EQ(CoerceToDouble(real), -2.7);
  // Converting a double that doesn't fit a long is undefined in C++, so CoerceToInt has to handle
  // such values before the cast: too large or too small goes to the nearest limit, and NaN gives
  // 0.
  RefVar big(MakeReal(1e300));
  EXPECT_EQ(CoerceToInt(big), LONG_MAX);
  RefVar small(MakeReal(-1e300));
  EXPECT_EQ(CoerceToInt(small), LONG_MIN);
  RefVar nan(MakeReal(std::nan("")));
  EXPECT_EQ(CoerceToInt(nan), 0);

  RefVar string(MakeString("5"));
  struct Case {
    Ref value;
    long error;  // of CoerceToInt and CoerceToDouble
  } cases[] = {
      {string, kFramesErrNotANumber}, {NILREF, kFramesErrNotANumber}, {MAKECHAR('5'), kFramesErrNotANumber}};
  for (const Case& c : cases) {
    EXPECT_EQ(CatchError([&] { CoerceToInt(c.value); }).error, c.error);
    EXPECT_EQ(CatchError([&] { CoerceToDouble(c.value); }).error, c.error);
    // CDouble reads reals and nothing else, so it reports "not a real" where the two coercions,
    // which also take integers, report "not a number".
    CaughtError caught = CatchError([&] { CDouble(c.value); });
    EXPECT_EQ(caught.error, kFramesErrNotAReal);
    EXPECT_EQ(caught.value, c.value);
  }
  EXPECT_EQ(CatchError([] { CDouble(MAKEINT(1)); }).error, kFramesErrNotAReal);
  // A binary of class real too short to hold a double is no real to read.
  RefVar stunted(AllocateBinary(RSSYMreal, 4));
  EXPECT_TRUE(ISREAL(stunted));
  EXPECT_EQ(CatchError([&] { CDouble(stunted); }).error, kFramesErrNotAReal);
  EXPECT_EQ(CatchError([&] { CoerceToInt(stunted); }).error, kFramesErrNotAReal);
}

TEST_F(ObjectInterfaceTest, TypeTestsAnswerForEveryKindOfValueAndNeverThrow) {
  RefVar frame(AllocateFrame());
  RefVar array(MakeArray(2));
  RefVar binary(AllocateBinary(RSSYMbinary, 2));
  RefVar string(MakeString("s"));
  // These four classes probe the string test: "string" followed by a dot counts whatever comes
  // after, even nothing, and case is ignored. "stringfoo" lacks the dot and is a plain binary.
  RefVar nohint(BinaryOfClass("string.nohint", 2));
  RefVar deeper(BinaryOfClass("STRING.a.b", 2));
  RefVar stringfoo(BinaryOfClass("stringfoo", 2));
  RefVar bare(BinaryOfClass("string.", 2));
  RefVar classless(AllocateBinary(NILREF, 2));
  RefVar real(MakeReal(1.5));
  // Reals have no such subclasses: eight bytes of data don't help when the class is not exactly
  // `real`.
  RefVar subreal(BinaryOfClass("real.big", 8));
  RefVar symbol(Intern("sym"));
  // The class alone doesn't make a fault block. With four slots the object answers as a frame, but
  // with three it remains an ordinary array.
  RefVar fault(AllocateArray(kFaultBlockClass, 4));
  RefVar shortFault(AllocateArray(kFaultBlockClass, 3));
  RefVar cobject(AllocateCObjectBinary(nullptr, nullptr, nullptr, nullptr));
  // A replaced object: its old `Ref` reaches the replacement.
  RefVar replaced(MakeArray(1));
  RefVar replacement(AllocateFrame());
  ReplaceObjectRef(replaced, replacement);
  Ref table[] = {frame.Get(), real.Get()};
  // Table 0 gets two entries, so index 0 resolves to the frame, index 1 to the real, and index 2
  // lies just past the end.
  gMagicPointerTables[0] = table;
  gMagicPointerTableCounts[0] = 2;

  // The columns depend on each other: a value is at most one of frame, array and binary; strings
  // and reals are binaries as well; and a number is a real or an integer.
  struct Case {
    const char* what;
    Ref value;
    bool frame, array, binary, string, real, number;
  } cases[] = {
      {"NIL", NILREF, false, false, false, false, false, false},
      {"TRUE", TRUEREF, false, false, false, false, false, false},
      {"integer", MAKEINT(-3), false, false, false, false, false, true},
      {"character", MAKECHAR('x'), false, false, false, false, false, false},
      {"declawed", kDeclawedRef, false, false, false, false, false, false},
      {"frame", frame, true, false, false, false, false, false},
      {"array", array, false, true, false, false, false, false},
      {"binary", binary, false, false, true, false, false, false},
      {"string", string, false, false, true, true, false, false},
      {"string.nohint", nohint, false, false, true, true, false, false},
      {"STRING.a.b", deeper, false, false, true, true, false, false},
      {"stringfoo", stringfoo, false, false, true, false, false, false},
      {"string.", bare, false, false, true, true, false, false},
      {"no class", classless, false, false, true, false, false, false},
      {"real", real, false, false, true, false, true, true},
      {"real.big", subreal, false, false, true, false, false, false},
      {"symbol", symbol, false, false, true, false, false, false},
      {"fault block", fault, true, false, false, false, false, false},
      {"short fault class", shortFault, false, true, false, false, false, false},
      {"C object", cobject, false, false, true, false, false, false},
      {"replaced", replaced, true, false, false, false, false, false},
      {"magic frame", MAKEMAGICPTR(0, 0), true, false, false, false, false, false},
      {"magic real", MAKEMAGICPTR(0, 1), false, false, true, false, true, true},
      {"magic beyond its table", MAKEMAGICPTR(0, 2), false, false, false, false, false, false},
      {"magic of no table", MAKEMAGICPTR(12, 0), false, false, false, false, false, false},
      {"magic vars, unset", MAKEMAGICPTR(1, 1), false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    // The checks run inside CatchError so that a throwing type test is reported against its row by
    // the last check, and the remaining rows still run.
    CaughtError caught = CatchError([&] {
      EXPECT_EQ(IsFrame(c.value), c.frame) << c.what;
      EXPECT_EQ(IsArray(c.value), c.array) << c.what;
      EXPECT_EQ(IsBinary(c.value), c.binary) << c.what;
      EXPECT_EQ(IsString(c.value), c.string) << c.what;
      EXPECT_EQ(ISREAL(c.value), c.real) << c.what;
      EXPECT_EQ(IsReal(c.value), c.real) << c.what;
      EXPECT_EQ(IsNumber(c.value), c.number) << c.what;
    });
    EXPECT_FALSE(caught.thrown) << c.what;
  }
  // The table is a local array, so the global must let go of it before the function returns.
  gMagicPointerTables[0] = nullptr;
  gMagicPointerTableCounts[0] = 0;
}
