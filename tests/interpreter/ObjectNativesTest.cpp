// The object, slot, path and variable natives called directly: the order of their checks, their
// results and the error frames they throw; classes and host byte order; raw values and the refusal of
// values that name nothing; variables looked up from the receiver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interpreter/InterpreterErrors.h"
#include "interpreter/ObjectNatives.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/HostByteOrder.h"
#include "objects/MagicPointers.h"
#include "tests/interpreter/InterpreterTestSupport.h"
#include "tests/interpreter/NativeTestSupport.h"
#include "tests/objects/RichStringTestSupport.h"

namespace {

using string_test::Bytes;
using string_test::kInk;
using string_test::U;
using string_test::UString;

// Gives MakeCFunction an address for a function of three arguments after the receiver. The tests
// look at the function object built from it and do not run it.
Ref HostThree(const RefVar&, const RefVar&, const RefVar&, const RefVar&) {
  return NILREF;
}

// What a body threw, with one more slot of its error frame read (an index, a symbol).
struct Thrown {
  bool thrown = false;
  std::string name;
  long error = 0;
  // A bare Ref that no handle keeps up to date if objects move, so tests compare it before they
  // allocate again. It stays nil when the exception carries no frame.
  Ref slot = NILREF;
};
template <typename Body>
Thrown ThrownWithSlot(const char* slotName, Body&& body) {
  Thrown result;
  TExceptionHandler handler;
  // Run answers the exception that stopped the body, or null when the body finished, in which case
  // the result keeps its defaults.
  if (Exception* e = handler.Run(std::forward<Body>(body))) {
    result.thrown = true;
    result.name = e->name;
    result.error = FramesException(e);
    // The data is read as a Ref holder just for exceptions under "type.ref". For other names the
    // cast could misread whatever the data points to.
    if (Subexception(e->name, "type.ref"))
      result.slot = SlotNamed(*static_cast<RefStruct*>(e->data), slotName);
  }
  return result;
}

class ObjectNativesTest : public InterpreterTest {
 protected:
  void SetUp() override {
    InterpreterTest::SetUp();
    // A collection at each allocation moves or frees objects as early as possible, so a native
    // that keeps a bare Ref across an allocation fails here at once. It is also why the tests hold
    // their own objects in RefVars.
    gHeap->SetCollectOnEveryAllocation(true);
  }
  static Ref Symbol(const char* name) { return Intern(name); }
};

// Length, class and kind.

TEST_F(ObjectNativesTest, LengthAndSetLength) {
  RefVar array(MakeArray(3));
  RefVar string(MakeString("abc"));
  EXPECT_EQ(FLength(gNoRef, array), MAKEINT(3));
  // Length counts bytes for a binary: three characters and the terminator at two bytes each.
  EXPECT_EQ(FLength(gNoRef, string), MAKEINT(8));
  RefVar nil(NILREF);
  EXPECT_EQ(CatchError([&] { FLength(gNoRef, nil); }).error, kFramesErrNotAnObjectForLength);

  RefVar five(MAKEINT(5));
  ExpectAnswers(array, [&] { return FSetLength(gNoRef, array, five); });
  EXPECT_EQ(Length(array), 5);
  RefVar real(MakeReal(2.0));
  // A real is refused even when its value is whole, and the array keeps the length 5 set before.
  CaughtError caught = CatchError([&] { FSetLength(gNoRef, array, real); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  EXPECT_EQ(caught.value, real.Get());
  EXPECT_EQ(Length(array), 5);
}

// The answer is the storage kind and not the class, which is why a real, a string and a symbol all
// give "binary", while integers, characters, nil and true give "immediate".
TEST_F(ObjectNativesTest, PrimClassOfNamesTheKindOfEveryValue) {
  RefVar immediate(Symbol("immediate"));
  RefVar frame(AllocateFrame());
  RefVar array(MakeArray(1));
  RefVar real(MakeReal(1.5));
  RefVar string(MakeString("s"));
  RefVar symbol(Symbol("sym"));
  RefVar five(MAKEINT(5));
  RefVar character(MAKECHAR('c'));
  RefVar nil(NILREF);
  RefVar truth(TRUEREF);
  // The list holds pointers to the RefVars, so each pass reads the current value from its handle.
  for (const RefVar* value : {&five, &character, &nil, &truth}) {
    ExpectAnswers(immediate, [&] { return FPrimClassOf(gNoRef, *value); });
  }
  EXPECT_EQ(FPrimClassOf(gNoRef, frame), RSSYMframe);
  EXPECT_EQ(FPrimClassOf(gNoRef, array), RSSYMarray);
  for (const RefVar* value : {&real, &string, &symbol}) {
    EXPECT_EQ(FPrimClassOf(gNoRef, *value), RSSYMbinary);
  }
}

TEST_F(ObjectNativesTest, ClassesAndTheSubclassTests) {
  RefVar string(MakeString("s"));
  RefVar stringClass(RSSYMstring);
  RefVar dotted(Symbol("string.foo"));
  RefVar plain(Symbol("stringfoo"));
  EXPECT_EQ(FClassOf(gNoRef, string), RSSYMstring);
  EXPECT_EQ(FIsInstance(gNoRef, string, stringClass), TRUEREF);
  // The dot makes "string.foo" a subclass of "string". The next name shares the same first letters
  // without a dot and is not one.
  EXPECT_EQ(FIsSubclass(gNoRef, dotted, stringClass), TRUEREF);
  EXPECT_EQ(FIsSubclass(gNoRef, plain, stringClass), NILREF);
  RefVar five(MAKEINT(5));
  EXPECT_EQ(FClassOf(gNoRef, five), RSSYMint);

  RefVar frame(AllocateFrame());
  RefVar point(Symbol("point"));
  ExpectAnswers(frame, [&] { return FSetClass(gNoRef, frame, point); });
  ExpectAnswers(point, [&] { return FClassOf(gNoRef, frame); });
  // The class of a frame can be set until the frame is read-only. After that FSetClass throws.
  MakeReadOnly(frame);
  RefVar other(Symbol("other"));
  EXPECT_EQ(CatchError([&] { FSetClass(gNoRef, frame, other); }).error, kFramesErrReadOnly);
}

// "abc" and its terminator are eight bytes: one 64-bit unit for a real, four 16-bit units for text.
TEST_F(ObjectNativesTest, SetClassKeepsABinarysBytesInTheOrderOfItsKind) {
  RefVar text(string_test::MakePlain(u"abc"));
  RefVar real(RSSYMreal);
  // The bytes pass through the handheld's order on the way: the old kind's units are swapped back
  // first, then the new kind's are swapped. The expected bytes in this test are those of a
  // little-endian host.
  FSetClass(gNoRef, text, real);
  // The handheld's bytes 00 61 00 62 00 63 00 00 read as a big-endian real, held in host order.
  EXPECT_EQ(string_test::ObjectBytes(text), (Bytes{0, 0, 0x63, 0, 0x62, 0, 0x61, 0}));
  EXPECT_EQ(HostOrderOf(text), kHostOrderReal);
  RefVar stringClass(RSSYMstring);
  FSetClass(gNoRef, text, stringClass);
  // Going back to a text class restores the bytes the test began with, so the round trip loses
  // nothing.
  EXPECT_EQ(string_test::ObjectBytes(text), (Bytes{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));

  // Between classes of one kind the bytes stay; under a class without a kind they are left in the
  // handheld's order, and come back into host order with a text class again.
  RefVar textClass(Symbol("text"));
  FSetClass(gNoRef, text, textClass);
  EXPECT_EQ(string_test::ObjectBytes(text), (Bytes{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
  RefVar binaryClass(Symbol("someData"));
  FSetClass(gNoRef, text, binaryClass);
  EXPECT_EQ(string_test::ObjectBytes(text), (Bytes{0, 0x61, 0, 0x62, 0, 0x63, 0, 0}));
  FSetClass(gNoRef, text, stringClass);
  EXPECT_EQ(string_test::ObjectBytes(text), (Bytes{0x61, 0, 0x62, 0, 0x63, 0, 0, 0}));
}

// Copies, identity and raw values.

TEST_F(ObjectNativesTest, CopiesReachTheirDepths) {
  RefVar inner(MakeArray(1));
  RefVar outer(MakeArray(1));
  SetArraySlotRef(outer, 0, inner);
  // The shallow copy is a new array holding the same inner object. The deep and total copies below
  // have an inner array of their own.
  RefVar shallow(FClone(gNoRef, outer));
  EXPECT_NE(shallow.Get(), outer.Get());
  EXPECT_EQ(GetArraySlotRef(shallow, 0), inner.Get());
  RefVar deep(FDeepClone(gNoRef, outer));
  EXPECT_NE(GetArraySlotRef(deep, 0), inner.Get());
  RefVar total(FTotalClone(gNoRef, outer));
  EXPECT_NE(GetArraySlotRef(total, 0), inner.Get());
  // An object already in the heap is answered as it is, without a copy.
  ExpectAnswers(outer, [&] { return FEnsureInternal(gNoRef, outer); });

  RefVar replacement(MakeString("new"));
  EXPECT_EQ(FReplaceObject(gNoRef, inner, replacement), NILREF);
  // The old object forwards to the new one until a collection rewrites the slot.
  EXPECT_EQ(ObjectPtr(GetArraySlotRef(outer, 0)), ObjectPtr(replacement));
}

TEST_F(ObjectNativesTest, RefOfAndRefRoundTripImmediates) {
  RefVar truth(TRUEREF);
  RefVar nil(NILREF);
  // FRefOf answers a value's raw bits as an integer, 26 for true and 2 for nil, and FRef turns
  // such an integer back into the value.
  EXPECT_EQ(FRefOf(gNoRef, truth), MAKEINT(26));
  EXPECT_EQ(FRefOf(gNoRef, nil), MAKEINT(2));
  RefVar twentySix(MAKEINT(26));
  EXPECT_EQ(FRef(gNoRef, twentySix), TRUEREF);
  for (Ref value : {MAKEINT(5), MAKEINT(-5), MAKECHAR('A'), NILREF, TRUEREF, kSymbolClass}) {
    RefVar held(value);
    // The bits are held in a RefVar as an ordinary integer, so nothing follows them while they
    // wait to be turned back.
    RefVar bits(FRefOf(gNoRef, held));
    EXPECT_EQ(FRef(gNoRef, bits), value);
  }
  RefVar real(MakeReal(1.0));
  EXPECT_EQ(CatchError([&] { FRef(gNoRef, real); }).error, kFramesErrNotAnInteger);
}

// Integers whose bits would be a pointer or a magic pointer are refused unless they name something:
// a made-up pointer would fault the first time anything followed it.
TEST_F(ObjectNativesTest, RefRefusesValuesThatNameNothing) {
  // All four numbers end in the bits 01, as -7 does with 1001, and none is the start of an object.
  // The error carries the integer that was passed and not the value it would have become.
  for (long bits : {1L, 0x1001L, 0x7FFFFF1L, -7L}) {
    RefVar integer(MAKEINT(bits));
    CaughtError caught = CatchError([&] { FRef(gNoRef, integer); });
    EXPECT_EQ(caught.name, exFramesWithFrameData) << bits;
    EXPECT_EQ(caught.error, kFramesErrNotAnObject) << bits;
    EXPECT_EQ(caught.value, integer.Get());
  }
  RefVar magic(MAKEINT(MAKEMAGICPTR(9, 4000)));
  EXPECT_EQ(CatchError([&] { FRef(gNoRef, magic); }).error, kFramesErrBadMagicPointer);

  // Table 9 is given two entries, so index 1 names something and index 2 is the first one past the
  // end. Before this, the table had nothing to name for index 4000.
  Ref table[2] = {NILREF, TRUEREF};
  gMagicPointerTables[9] = table;
  gMagicPointerTableCounts[9] = 2;
  RefVar named(MAKEINT(MAKEMAGICPTR(9, 1)));
  // The answer is the magic pointer itself and not the true value it stands for, so FRef checks
  // the entry without following it.
  EXPECT_EQ(FRef(gNoRef, named), MAKEMAGICPTR(9, 1));
  RefVar beyond(MAKEINT(MAKEMAGICPTR(9, 2)));
  EXPECT_EQ(CatchError([&] { FRef(gNoRef, beyond); }).error, kFramesErrBadMagicPointer);
  // The table is a local array while the globals outlive the test, so they must be cleared before
  // it goes out of scope.
  gMagicPointerTables[9] = nullptr;
  gMagicPointerTableCounts[9] = 0;
}

TEST_F(ObjectNativesTest, LiveValuesAreObjectStartsOnly) {
  RefVar array(MakeArray(4));
  EXPECT_TRUE(IsLiveValue(array));
  // Adding 8 keeps the low tag bits, so the value still looks like a pointer. What rules it out is
  // that no object starts there.
  EXPECT_FALSE(IsLiveValue(array.Get() + 8));   // inside the object
  EXPECT_FALSE(IsLiveValue(array.Get() + 64));  // past it, in whatever lies there or free space
  // The handle block lies in the heap's memory but is no object, so being inside the heap is not
  // enough.
  EXPECT_FALSE(IsLiveValue(AddressPointerRef(gHeap->HandleBlock())));
  EXPECT_TRUE(IsLiveValue(RSSYMreal));  // a built-in symbol
  EXPECT_FALSE(IsLiveValue(RSSYMreal + 8));
  EXPECT_TRUE(IsLiveValue(MAKEINT(123)));
  EXPECT_TRUE(IsLiveValue(MAKECHAR(0xF700)));
  EXPECT_FALSE(IsLiveValue(array.Get() + 4));  // misaligned
}

TEST_F(ObjectNativesTest, CollectingAndLocking) {
  RefVar array(MakeArray(2));
  EXPECT_EQ(FGC(gNoRef), NILREF);
  // The array lives through the collection because a RefVar holds it, and its length is read
  // through the updated handle.
  EXPECT_EQ(Length(array), 2);
  EXPECT_EQ(FLock(gNoRef, array), NILREF);
  // Each lock adds one to the count in the header and each unlock takes one away. The pointer is
  // fetched afresh for each check.
  EXPECT_EQ(ObjectPtr(array)->LockCount(), 1u);
  EXPECT_EQ(FUnlock(gNoRef, array), NILREF);
  EXPECT_EQ(ObjectPtr(array)->LockCount(), 0u);
}

// Slots, paths and elements.

TEST_F(ObjectNativesTest, SlotsOfFrames) {
  RefVar frame(AllocateFrame());
  RefVar tag(Symbol("x"));
  RefVar value(MakeString("v"));
  EXPECT_EQ(FHasSlot(gNoRef, frame, tag), NILREF);
  // A missing slot reads as nil and does not throw, so FHasSlot is needed to tell it from a slot
  // holding nil.
  EXPECT_EQ(FGetSlot(gNoRef, frame, tag), NILREF);
  ExpectAnswers(value, [&] { return FSetSlot(gNoRef, frame, tag, value); });
  ExpectAnswers(value, [&] { return FGetSlot(gNoRef, frame, tag); });
  EXPECT_EQ(FHasSlot(gNoRef, frame, tag), TRUEREF);
  ExpectAnswers(frame, [&] { return FRemoveSlot(gNoRef, frame, tag); });
  EXPECT_EQ(FHasSlot(gNoRef, frame, tag), NILREF);
}

TEST_F(ObjectNativesTest, RemoveSlotTakesArrayElementsByIndex) {
  RefVar array(MakeArray(3));
  SetArraySlotRef(array, 1, MAKEINT(7));
  RefVar one(MAKEINT(1));
  // Removing index 1 from nil, 7, nil closes the gap and leaves two nils, so later elements move
  // down by one.
  ExpectAnswers(array, [&] { return FRemoveSlot(gNoRef, array, one); });
  EXPECT_EQ(Length(array), 2);
  EXPECT_EQ(GetArraySlotRef(array, 1), NILREF);

  RefVar symbol(Symbol("x"));
  // What counts as a valid key depends on the object: an array needs an integer where a frame
  // takes a symbol. A string is neither, and the second refusal names the object instead of the
  // key.
  CaughtError caught = CatchError([&] { FRemoveSlot(gNoRef, array, symbol); });
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  EXPECT_EQ(caught.value, symbol.Get());
  RefVar string(MakeString("s"));
  caught = CatchError([&] { FRemoveSlot(gNoRef, string, one); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAFrameOrArray);
  EXPECT_EQ(caught.value, string.Get());
}

TEST_F(ObjectNativesTest, Paths) {
  RefVar frame(AllocateFrame());
  RefVar path(MakeArray(2));
  // The class is what makes this plain array of two symbols a path, here a then b.
  SetClass(path, RSSYMpathexpr);
  RefVar a(Symbol("a"));
  RefVar b(Symbol("b"));
  SetArraySlotRef(path, 0, a);
  SetArraySlotRef(path, 1, b);
  RefVar one(MAKEINT(1));
  EXPECT_EQ(FHasPath(gNoRef, frame, path), NILREF);
  // The frame has no slot "a" yet, so setting the path creates the frame between and stores 1 in
  // its "b". The answer is nil, unlike FSetSlot, which answers the value.
  EXPECT_EQ(FSetPath(gNoRef, frame, path, one), NILREF);
  ExpectAnswers(one, [&] { return FGetPath(gNoRef, frame, path); });
  EXPECT_EQ(FHasPath(gNoRef, frame, path), TRUEREF);
  EXPECT_EQ(FIsPathExpr(gNoRef, path), TRUEREF);
}

TEST_F(ObjectNativesTest, ArefReadsElementsAndCharacters) {
  RefVar array(MakeArray(2));
  SetArraySlotRef(array, 1, MAKEINT(9));
  RefVar one(MAKEINT(1));
  RefVar three(MAKEINT(3));
  RefVar minusOne(MAKEINT(-1));
  EXPECT_EQ(FAref(gNoRef, array, one), MAKEINT(9));
  EXPECT_EQ(CatchError([&] { FAref(gNoRef, array, three); }).error, kFramesErrOutOfBounds);

  RefVar string(string_test::MakePlain(u"abc"));
  EXPECT_EQ(FAref(gNoRef, string, one), MAKECHAR('b'));
  for (const RefVar* index : {&three, &minusOne}) {
    // For "abc" the index 3 falls on the terminator, which is stored but is not an element, so it
    // is refused just as -1 is. The error frame holds the index that was passed.
    Thrown thrown = ThrownWithSlot("index", [&] { FAref(gNoRef, string, *index); });
    EXPECT_EQ(thrown.name, exFramesWithFrameData);
    EXPECT_EQ(thrown.error, kFramesErrOutOfBounds);
    EXPECT_EQ(thrown.slot, index->Get());
  }
  RefVar rich(string_test::MakeRich({'x', kInk}, {Bytes{1}}));
  // An ink word takes one place in the text and reads as the ink character. Index 2 is past the
  // two words even though the rich string stores more data after them.
  EXPECT_EQ(FAref(gNoRef, rich, one), MAKECHAR(kInk));
  RefVar two(MAKEINT(2));
  EXPECT_EQ(CatchError([&] { FAref(gNoRef, rich, two); }).error, kFramesErrOutOfBounds);

  RefVar frame(AllocateFrame());
  CaughtError caught = CatchError([&] { FAref(gNoRef, frame, one); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAnArrayOrString);
  EXPECT_EQ(caught.value, frame.Get());
  RefVar real(MakeReal(1.0));
  caught = CatchError([&] { FAref(gNoRef, frame, real); });  // the index is checked first
  EXPECT_EQ(caught.error, kFramesErrNotAnInteger);
  EXPECT_EQ(caught.value, real.Get());
  RefVar binary(string_test::MakeBinary({1, 2}, "binary"));
  RefVar five(MAKEINT(5));
  // A binary whose class is not a string is refused even though it has bytes to index, and so is
  // an integer.
  for (const RefVar* object : {&binary, &five}) {
    EXPECT_EQ(CatchError([&] { FAref(gNoRef, *object, one); }).error, kFramesErrNotAnArrayOrString);
  }
}

TEST_F(ObjectNativesTest, SetArefStoresElementsAndCharacters) {
  RefVar array(MakeArray(2));
  RefVar one(MAKEINT(1));
  RefVar value(MakeString("v"));
  ExpectAnswers(value, [&] { return FSetAref(gNoRef, array, one, value); });
  EXPECT_EQ(GetArraySlotRef(array, 1), value.Get());

  RefVar string(string_test::MakePlain(u"abc"));
  RefVar zed(MAKECHAR('z'));
  // FSetAref answers the value stored and not the object, for strings as for arrays.
  ExpectAnswers(zed, [&] { return FSetAref(gNoRef, string, one, zed); });
  EXPECT_EQ(string_test::ParseObject(string).text, U(u"azc"));

  RefVar ink(MAKECHAR(kInk));
  RefVar nul(MAKECHAR(0));
  RefVar wideNul(static_cast<Ref>((uint64_t{0x10000} << 4) | 6));  // its low 16 bits are 0
  // An ink character would need ink data that a bare character does not bring, and a zero would
  // end the text early. The wide one is refused by its low 16 bits, since a string unit holds no
  // more.
  for (const RefVar* character : {&ink, &nul, &wideNul}) {
    Thrown thrown = ThrownWithSlot("value", [&] { FSetAref(gNoRef, string, one, *character); });
    EXPECT_EQ(thrown.name, exInterpreterWithFrameData);
    EXPECT_EQ(thrown.error, kInterpErrBadStringCharacter);
    EXPECT_EQ(thrown.slot, character->Get());
  }
  // An integer is not taken as a character code, although 65 is the code of "A".
  RefVar sixtyFive(MAKEINT(65));
  CaughtError caught = CatchError([&] { FSetAref(gNoRef, string, one, sixtyFive); });
  EXPECT_EQ(caught.error, kFramesErrNotACharacter);
  RefVar three(MAKEINT(3));
  // Index 3 is the terminator of "azc", so a write there is refused. The text check after it shows
  // that none of the refusals changed the string.
  Thrown thrown = ThrownWithSlot("index", [&] { FSetAref(gNoRef, string, three, zed); });
  EXPECT_EQ(thrown.error, kFramesErrOutOfBounds);
  EXPECT_EQ(thrown.slot, MAKEINT(3));
  EXPECT_EQ(string_test::ParseObject(string).text, U(u"azc"));

  // A character over an ink word takes its place, and the word's ink goes with it.
  RefVar rich(string_test::MakeRich({'x', kInk, kInk}, {Bytes{1}, Bytes{2}}));
  // The first ink word at index 1 is replaced, so the data {1} must go and {2} must stay with the
  // remaining word. Leaving {1} would pair the second word with the wrong ink.
  FSetAref(gNoRef, rich, one, zed);
  string_test::Parsed parsed = string_test::ParseObject(rich);
  EXPECT_EQ(parsed.text, (UString{'x', 'z', kInk}));
  EXPECT_EQ(parsed.inks, (std::vector<Bytes>{{2}}));

  RefVar frame(AllocateFrame());
  EXPECT_EQ(CatchError([&] { FSetAref(gNoRef, frame, one, zed); }).error, kFramesErrNotAnArrayOrString);
  RefVar word(MakeString("w"));
  // The frame and the index are both wrong here, and the error is the index's, so the index is
  // checked before the object.
  EXPECT_EQ(CatchError([&] { FSetAref(gNoRef, frame, word, zed); }).error, kFramesErrNotAnInteger);
  MakeReadOnly(string);
  // Index and character are both valid here, so the read-only flag alone causes the refusal.
  EXPECT_EQ(CatchError([&] { FSetAref(gNoRef, string, one, zed); }).error, kFramesErrReadOnly);
}

TEST_F(ObjectNativesTest, ArraySlotsWeakArraysAndBinaries) {
  RefVar array(MakeArray(0));
  RefVar value(MAKEINT(4));
  ExpectAnswers(value, [&] { return FAddArraySlot(gNoRef, array, value); });
  EXPECT_EQ(Length(array), 1);

  RefVar three(MAKEINT(3));
  RefVar weak(FNewWeakArray(gNoRef, three));
  EXPECT_EQ(Length(weak), 3);
  EXPECT_EQ(GetArraySlotRef(weak, 2), NILREF);
  // The header holds a special class value for weak arrays, while FClassOf answers an ordinary
  // symbol for it. Both are checked because the two must stay in step.
  EXPECT_EQ(ObjectPtr(weak)->objClass, kWeakArrayClass);
  EXPECT_EQ(FClassOf(gNoRef, weak), RSSYM_weakarray);
  RefVar real(MakeReal(3.0));
  EXPECT_EQ(CatchError([&] { FNewWeakArray(gNoRef, real); }).error, kFramesErrNotAnInteger);

  RefVar dataClass(Symbol("data"));
  RefVar binary(FMakeBinary(gNoRef, three, dataClass));
  // A new binary is filled with zeros, and its length comes from the first argument. With the
  // arguments swapped, the class symbol is refused as a length.
  EXPECT_EQ(string_test::ObjectBytes(binary), (Bytes{0, 0, 0}));
  ExpectAnswers(dataClass, [&] { return FClassOf(gNoRef, binary); });
  EXPECT_EQ(CatchError([&] { FMakeBinary(gNoRef, dataClass, three); }).error, kFramesErrNotAnInteger);
}

// Type predicates: one row per value, one column per predicate.
TEST_F(ObjectNativesTest, TypePredicates) {
  using Predicate = Ref (*)(const RefVar&, const RefVar&);
  // The order here is the order of the characters in each row's string, so a predicate added or
  // moved means changing all the rows. For example, the integer's ones stand at columns 0, 7, 8
  // and 11: immediate, number, integer and path expression.
  const Predicate predicates[] = {FIsImmediate, FIsBinary,   FIsArray,         FIsFrame,   FIsString,
                                  FIsSymbol,    FIsFunction, FIsNumber,        FIsInteger, FIsReal,
                                  FIsCharacter, FIsPathExpr, FIsNativeFunction};
  RefVar five(MAKEINT(5));
  RefVar character(MAKECHAR('c'));
  RefVar nil(NILREF);
  RefVar real(MakeReal(1.0));
  RefVar string(MakeString("s"));
  RefVar symbol(Symbol("s"));
  RefVar frame(AllocateFrame());
  RefVar array(MakeArray(1));
  RefVar binary(string_test::MakeBinary({1}, "binary"));
  RefVar native(MakeCFunction(HostThree, 3, nullptr));
  RefVar codeBlock(Clone(gCodeBlockPrototype));
  RefVar path(MakeArray(1));
  SetClass(path, RSSYMpathexpr);
  struct Row {
    // A pointer to the handle rather than a bare Ref, so the row stays right if the object moves.
    const RefVar* value;
    const char* truths;  // one character per predicate: 1 true, 0 false
  };
  // Some values answer to more than one kind. A native function is an array as well as a function,
  // a code block is a frame as well as a function, and a symbol is a binary and also a path of one
  // step.
  const std::vector<Row> rows = {
      {&five, "1000000110010"},   {&character, "1000000000100"}, {&nil, "1000000000000"},
      {&real, "0100000101000"},   {&string, "0100100000000"},    {&symbol, "0100010000010"},
      {&frame, "0001000000000"},  {&array, "0010000000000"},     {&binary, "0100000000000"},
      {&native, "0010001000001"}, {&codeBlock, "0001001000000"}, {&path, "0010000000010"},
  };
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t p = 0; p < std::size(predicates); ++p) {
      bool expected = rows[r].truths[p] == '1';
      EXPECT_EQ(predicates[p](gNoRef, *rows[r].value), expected ? TRUEREF : NILREF)
          << "row " << r << ", predicate " << p;
    }
  }
  // A magic pointer is a kind of its own: it is not an immediate, although its bits are not the
  // address of an object.
  RefVar magic(MAKEMAGICPTR(0, 1));
  EXPECT_EQ(FIsMagicPtr(gNoRef, magic), TRUEREF);
  EXPECT_EQ(FIsImmediate(gNoRef, magic), NILREF);
  EXPECT_EQ(FIsMagicPtr(gNoRef, frame), NILREF);
}

TEST_F(ObjectNativesTest, ReadOnlyAndDirtyFlagsNeedAnObject) {
  RefVar array(MakeArray(1));
  EXPECT_EQ(FIsReadOnly(gNoRef, array), NILREF);
  ObjHeader* header = ObjectPtr(array);
  // The dirty flag is cleared by hand to give a known start, since building the array may have set
  // it. The header pointer is used at once, before anything can move the array.
  header->SetFlags(header->Flags() & ~kObjDirty);
  EXPECT_EQ(FIsDirty(gNoRef, array), NILREF);
  // Storing an element sets the dirty flag as a side effect, which the next check reads.
  SetArraySlotRef(array, 0, MAKEINT(1));
  EXPECT_EQ(FIsDirty(gNoRef, array), TRUEREF);
  MakeReadOnly(array);
  EXPECT_EQ(FIsReadOnly(gNoRef, array), TRUEREF);
  RefVar five(MAKEINT(5));
  // Both flags live in an object's header, so an integer, which has none, is refused instead of
  // answering nil.
  EXPECT_EQ(CatchError([&] { FIsReadOnly(gNoRef, five); }).error, kFramesErrNotAnObject);
  EXPECT_EQ(CatchError([&] { FIsDirty(gNoRef, five); }).error, kFramesErrNotAnObject);
}

// Variables and globals.

// A frame with an own slot, a prototype with a slot of its own and a parent with another.
class ObjectNativesVariablesTest : public ObjectNativesTest {
 protected:
  // Each frame is held in a RefVar while the chain is built, because SetSlot may allocate and so
  // move the frames made before. The answer is a bare Ref, which callers put in a RefVar at once.
  static Ref MakeChain() {
    RefVar proto(AllocateFrame());
    SetSlot(proto, "inherited", MAKEINT(1));
    RefVar parent(AllocateFrame());
    SetSlot(parent, "outer", MAKEINT(2));
    RefVar frame(AllocateFrame());
    SetSlot(frame, "_proto", proto);
    SetSlot(frame, "_parent", parent);
    SetSlot(frame, "own", MAKEINT(3));
    return frame;
  }
};

TEST_F(ObjectNativesVariablesTest, GetSetAndHasVariableFollowPrototypesAndParents) {
  RefVar frame(MakeChain());
  RefVar inherited(Symbol("inherited"));
  RefVar outer(Symbol("outer"));
  RefVar missing(Symbol("missing"));
  EXPECT_EQ(FGetVariable(gNoRef, frame, inherited), MAKEINT(1));
  EXPECT_EQ(FGetVariable(gNoRef, frame, outer), MAKEINT(2));
  // A variable found neither in the frame nor along its chain reads as nil, where FGetVar throws.
  EXPECT_EQ(FGetVariable(gNoRef, frame, missing), NILREF);
  EXPECT_EQ(FHasVariable(gNoRef, frame, outer), TRUEREF);
  EXPECT_EQ(FHasVariable(gNoRef, frame, missing), NILREF);
  RefVar nine(MAKEINT(9));
  // The write makes a slot in the frame itself, which then hides the prototype's. The prototype
  // still holds 1, so other frames that share it would not see the change.
  ExpectAnswers(nine, [&] { return FSetVariable(gNoRef, frame, inherited, nine); });
  EXPECT_EQ(FGetVariable(gNoRef, frame, inherited), MAKEINT(9));
  RefVar proto(SlotNamed(frame, "_proto"));
  EXPECT_EQ(SlotNamed(proto, "inherited"), MAKEINT(1));
}

TEST_F(ObjectNativesVariablesTest, TheReceiverIsWhereVarNativesLook) {
  RefVar frame(MakeChain());
  RefVar own(Symbol("own"));
  RefVar outer(Symbol("outer"));
  RefVar missing(Symbol("missing"));
  // The first argument is the receiver, which the other natives here are given as gNoRef. The
  // lookup starts from it and goes on to its parent for "outer".
  EXPECT_EQ(FGetVar(frame, own), MAKEINT(3));
  EXPECT_EQ(FGetVar(frame, outer), MAKEINT(2));
  // The error frame names the symbol that was not found, so the message can say which variable is
  // undefined.
  Thrown thrown = ThrownWithSlot("symbol", [&] { FGetVar(frame, missing); });
  EXPECT_EQ(thrown.name, exInterpreterWithFrameData);
  EXPECT_EQ(thrown.error, kInterpErrUndefinedVariable);
  EXPECT_EQ(thrown.slot, missing.Get());

  RefVar five(MAKEINT(5));
  // A name found nowhere becomes a slot of the receiver, and the answer is the symbol and not the
  // value stored.
  ExpectAnswers(missing, [&] { return FSetVar(frame, missing, five); });
  EXPECT_EQ(SlotNamed(frame, "missing"), MAKEINT(5));

  RefVar global(Symbol("someGlobal"));
  EXPECT_EQ(FHasVar(frame, own), TRUEREF);
  // Asked before the global exists, so the later true answers come from FSetGlobal and not from
  // something left over.
  EXPECT_EQ(FHasVar(frame, global), NILREF);
  RefVar nil(NILREF);
  EXPECT_EQ(FHasVar(nil, global), NILREF);
  ExpectAnswers(five, [&] { return FSetGlobal(gNoRef, global, five); });
  EXPECT_EQ(FHasVar(nil, global), TRUEREF);
  EXPECT_EQ(FHasVar(nil, own), NILREF);  // without a receiver only the globals count
  // With a receiver the globals are still searched, after its own chain has been found not to hold
  // the name.
  EXPECT_EQ(FHasVar(frame, global), TRUEREF);
  EXPECT_EQ(FGetGlobals(gNoRef), gVarFrame);
  EXPECT_EQ(SlotNamed(gVarFrame, "someGlobal"), MAKEINT(5));

  RefVar local(Symbol("local"));
  // The new local holds nil, so its slot must be tested for directly. Reading it could not tell it
  // from a missing one.
  EXPECT_EQ(FLocalVar(frame, local), NILREF);
  EXPECT_TRUE(FrameHasSlotRef(frame, local));
  // Declaring a local that already exists resets it: "own" held 3 and is nil afterwards.
  EXPECT_EQ(FLocalVar(frame, own), NILREF);
  EXPECT_EQ(SlotNamed(frame, "own"), NILREF);
}

TEST_F(ObjectNativesVariablesTest, DefGlobalFnNeedsAFunctionAndAnswersTheSymbol) {
  RefVar name(Symbol("myFunction"));
  RefVar notAFunction(MakeArray(1));
  CaughtError caught = CatchError([&] { FDefGlobalFn(gNoRef, name, notAFunction); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAFunction);
  EXPECT_EQ(caught.value, notAFunction.Get());
  // The type is checked before anything is stored, so a refused definition leaves the function
  // frame as it was.
  EXPECT_FALSE(FrameHasSlotRef(gFunctionFrame, name));

  RefVar function(MakeCFunction(HostThree, 3, nullptr));
  ExpectAnswers(name, [&] { return FDefGlobalFn(gNoRef, name, function); });
  // The function itself is stored under its name, not a copy. The argument count read next is the
  // 3 given to MakeCFunction.
  EXPECT_EQ(GetFrameSlotRef(gFunctionFrame, name), function.Get());
  EXPECT_EQ(FGetFunctionArgCount(gNoRef, function), MAKEINT(3));
  EXPECT_EQ(CatchError([&] { FGetFunctionArgCount(gNoRef, notAFunction); }).error, kFramesErrNotAFunction);
}

TEST_F(ObjectNativesVariablesTest, SiblingSlotsFollowPrototypesOnly) {
  RefVar frame(MakeChain());
  RefVar inherited(Symbol("inherited"));
  RefVar outer(Symbol("outer"));
  EXPECT_EQ(FGetSiblingSlot(gNoRef, frame, inherited), MAKEINT(1));
  // "outer" lives in the parent, which FGetVariable would reach. The sibling lookup stays on the
  // prototype side and answers nil.
  EXPECT_EQ(FGetSiblingSlot(gNoRef, frame, outer), NILREF);
  EXPECT_EQ(FHasSiblingSlot(gNoRef, frame, inherited), TRUEREF);
  EXPECT_EQ(FHasSiblingSlot(gNoRef, frame, outer), NILREF);
  RefVar nil(NILREF);
  // A nil context throws, and the error frame carries the symbol that was asked for. That differs
  // from a missing name in a real frame, which answers nil.
  Thrown thrown = ThrownWithSlot("symbol", [&] { FGetSiblingSlot(gNoRef, nil, outer); });
  EXPECT_EQ(thrown.name, exInterpreterWithFrameData);
  EXPECT_EQ(thrown.error, kInterpErrNilContext);
  EXPECT_EQ(thrown.slot, outer.Get());
}

// Symbols and characters.

TEST_F(ObjectNativesTest, SymbolsFromStringsAndBack) {
  RefVar text(MakeString("Hello"));
  RefVar symbol(FIntern(gNoRef, text));
  // Symbols ignore case, so "Hello" and "hello" give the same one. Its name keeps the spelling it
  // was first made with, as the next check shows.
  EXPECT_EQ(symbol.Get(), Intern("hello"));
  RefVar name(FSymbolName(gNoRef, symbol));
  EXPECT_TRUE(IsString(name));
  EXPECT_EQ(string_test::ParseObject(name).text, U(u"Hello"));
  // The name is a string of its own, so changing it would not change the text the symbol was made
  // from.
  EXPECT_NE(name.Get(), text.Get());

  RefVar five(MAKEINT(5));
  EXPECT_EQ(CatchError([&] { FIntern(gNoRef, five); }).error, kFramesErrNotAString);
  EXPECT_EQ(CatchError([&] { FSymbolName(gNoRef, text); }).error, kFramesErrNotASymbol);

  // A string without its terminator is read up to its end only.
  RefVar cut(string_test::MakeBinary({'a', 0, 'b', 0}, "string"));
  EXPECT_EQ(FIntern(gNoRef, cut), Intern("ab"));
}

TEST_F(ObjectNativesTest, CharactersAndTheirCodes) {
  RefVar sixtyFive(MAKEINT(65));
  RefVar a(FCHR(gNoRef, sixtyFive));
  EXPECT_EQ(a.Get(), MAKECHAR(65));
  EXPECT_EQ(FORD(gNoRef, a), MAKEINT(65));
  // 65601 is 0x10041. FCHR keeps the whole value in the character, while FORD answers its low 16
  // bits, 0x41 or 65, so the two are inverses just for codes that fit in 16 bits.
  RefVar wide(MAKEINT(65601));
  RefVar wideCharacter(FCHR(gNoRef, wide));
  EXPECT_EQ(wideCharacter.Get(), static_cast<Ref>((uint64_t{65601} << 4) | 6));
  EXPECT_EQ(FORD(gNoRef, wideCharacter), MAKEINT(65));
  RefVar minusOne(MAKEINT(-1));
  // A negative code keeps its low 32 bits, so -1 becomes 0xFFFFFFFF above the tag and does not
  // fill the upper half of the Ref.
  EXPECT_EQ(FCHR(gNoRef, minusOne), static_cast<Ref>((uint64_t{0xFFFFFFFF} << 4) | 6));

  // Neither native converts its own kind of answer: FCHR refuses a character and FORD refuses an
  // integer.
  EXPECT_EQ(CatchError([&] { FCHR(gNoRef, a); }).error, kFramesErrNotAnInteger);
  CaughtError caught = CatchError([&] { FORD(gNoRef, sixtyFive); });
  EXPECT_EQ(caught.error, kFramesErrNotACharacter);
  EXPECT_EQ(caught.value, sixtyFive.Get());
}

}  // namespace
