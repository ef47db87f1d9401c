// Slots by position and path expressions: reading, setting and testing paths through frames, arrays and
// prototypes, the frames a set makes on the way, and the order in which errors are reported. Every
// allocation collects, so a value held outside a handle fails at once.
#include <gtest/gtest.h>

#include "objects/Paths.h"
#include "tests/objects/ObjectBuilders.h"

using ArraySlotsTest = CollectingHeapTest;
using PathsTest = CollectingHeapTest;

// Elements are read and written by position, on an array and then on a frame. The dirty flag is
// cleared by hand first, so that finding it set at the end can only come from the store and not
// from building the array.
TEST_F(ArraySlotsTest, ReadsWritesAndMarksDirty) {
  RefVar array(MakeIntArray({10, 20, 30}));
  ObjectPtr(array)->sizeAndFlags &= ~kObjDirty;
  EXPECT_EQ(GetArraySlotRef(array, 1), MAKEINT(20));
  SetArraySlotRef(array, 2, MAKEINT(33));
  EXPECT_EQ(GetArraySlotRef(array, 2), MAKEINT(33));
  EXPECT_TRUE(ObjectPtr(array)->Is(kObjDirty));

  // A frame's values are addressed by offset.
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", MAKEINT(1));
  SetSlot(frame, "b", MAKEINT(2));
  // The slots lie in the order they were added, so offset 0 is a and offset 1 is b. The store at
  // offset 0 below is then seen under the name a.
  EXPECT_EQ(GetArraySlotRef(frame, 1), MAKEINT(2));
  SetArraySlotRef(frame, 0, MAKEINT(5));
  EXPECT_EQ(SlotNamed(frame, "a"), MAKEINT(5));
}

TEST_F(ArraySlotsTest, OutOfBoundsCarriesTheObjectAndTheIndex) {
  RefVar array(MakeIntArray({1, 2, 3}));
  // With three elements, 3 is the first index past the end, -1 lies below the start and 100 is far
  // outside. The read is made twice for each index, once for the name, code and value of the error
  // and once for the index slot in its frame data.
  for (long index : {3L, -1L, 100L}) {
    CaughtError caught = CatchError([&] { GetArraySlotRef(array, index); });
    EXPECT_EQ(caught.name, exFramesWithFrameData);
    EXPECT_EQ(caught.error, kFramesErrOutOfBounds);
    EXPECT_EQ(caught.value, array.Get());
    EXPECT_EQ(CaughtSlot("index", [&] { GetArraySlotRef(array, index); }), MAKEINT(index));
  }
}

// The order of the checks shows in the middle case: index 2 on a read-only array of two breaks
// both the range rule and the read-only rule, and the range is what gets reported. The binary
// fails before its index matters.
TEST_F(ArraySlotsTest, SetReportsNotSlottedThenRangeThenReadOnly) {
  RefVar binary(AllocateBinary(NILREF, 8));
  RefVar array(MakeIntArray({1, 2}));
  MakeReadOnly(array);
  struct Case {
    const RefVar* object;
    long index;
    long error;
  } cases[] = {
      {&binary, 0, kFramesErrNotAnArray},
      {&array, 2, kFramesErrOutOfBounds},
      {&array, 0, kFramesErrReadOnly},
  };
  for (const Case& c : cases) {
    CaughtError caught = CatchError([&] { SetArraySlotRef(*c.object, c.index, MAKEINT(9)); });
    EXPECT_EQ(caught.error, c.error) << c.index;
    EXPECT_EQ(caught.value, c.object->Get());
  }
  // The refused store left the element as it was, and the read-only flag does not hinder reading.
  EXPECT_EQ(GetArraySlotRef(array, 0), MAKEINT(1));
  EXPECT_EQ(CatchError([&] { GetArraySlotRef(binary, 0); }).error, kFramesErrNotAnArray);
  // An integer is no heap object, so it gets another code than the binary, which is an object
  // without slots.
  EXPECT_EQ(CatchError([&] { GetArraySlotRef(MAKEINT(4), 0); }).error, kFramesErrNotAnObject);
}

TEST_F(ArraySlotsTest, AddArraySlotGrowsArraysOnly) {
  RefVar array(MakeIntArray({1}));
  RefVar value(AllocateFrame());
  AddArraySlot(array, value);
  ASSERT_EQ(Length(array), 2);
  // The value's handle is asked again after the growth, because growing allocates and the
  // collection may have moved the frame. The new slot must hold the frame's present place.
  EXPECT_EQ(GetArraySlotRef(array, 1), value.Get());

  RefVar frame(AllocateFrame());
  CaughtError caught = CatchError([&] { AddArraySlot(frame, value); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAnArray);

  RefVar readOnly(MakeIntArray({1, 2}));
  MakeReadOnly(readOnly);
  EXPECT_EQ(CatchError([&] { AddArraySlot(readOnly, value); }).error, kFramesErrReadOnly);
  // The refusal comes before any growth, so the length stays 2.
  EXPECT_EQ(Length(readOnly), 2);

  // An array outside the heap cannot grow either, read-only flag or not.
  THostObjects host;
  RefVar outside(host.Array(NILREF, {MAKEINT(1)}));
  EXPECT_EQ(CatchError([&] { AddArraySlot(outside, value); }).error, kFramesErrReadOnly);
}

TEST_F(ArraySlotsTest, ShrinkArrayMovesLaterSlotsDown) {
  RefVar array(MakeIntArray({0, 1, 2, 3}));
  EXPECT_EQ(Length(array), 4);  // the length is now cached
  // Taking index 1 out of {0, 1, 2, 3} leaves {0, 2, 3}: the later slots move down by one and keep
  // their order. Since the length was asked for before, a stale one would show here as 4.
  ShrinkArray(array, 1);
  ASSERT_EQ(Length(array), 3);
  EXPECT_EQ(GetArraySlotRef(array, 0), MAKEINT(0));
  EXPECT_EQ(GetArraySlotRef(array, 1), MAKEINT(2));
  EXPECT_EQ(GetArraySlotRef(array, 2), MAKEINT(3));
  // Index 2 is now the last slot, so nothing has to move. The same index lies outside the
  // remaining two and is refused the next time.
  ShrinkArray(array, 2);
  EXPECT_EQ(Length(array), 2);
  EXPECT_EQ(CatchError([&] { ShrinkArray(array, 2); }).error, kFramesErrOutOfBounds);
  ExpectSoundHeap();
}

TEST_F(PathsTest, IsPathExprTellsTheThreeForms) {
  // MakePath turns a string of digits into an index step and other strings into slot names, so
  // this path means element 0 of slot a.
  RefVar path(MakePath({"a", "0"}));
  RefVar array(MakeIntArray({1}));
  RefVar frame(AllocateFrame());
  RefVar symbol(Intern("a"));
  EXPECT_TRUE(IsPathExpr(MAKEINT(3)));
  EXPECT_TRUE(IsPathExpr(symbol));
  EXPECT_TRUE(IsPathExpr(path));
  // A plain array is no path even when its elements would do as steps; an integer by itself is
  // one, as checked above.
  EXPECT_FALSE(IsPathExpr(array));
  EXPECT_FALSE(IsPathExpr(frame));
  EXPECT_FALSE(IsPathExpr(NILREF));
  EXPECT_FALSE(IsPathExpr(MAKECHAR('a')));
}

TEST_F(PathsTest, IntegerPathsReadArraysAndRefuseFrames) {
  RefVar array(MakeIntArray({1, 2, 3}));
  EXPECT_EQ(GetFramePath(array, MAKEINT(2)), MAKEINT(3));
  // A path read outside the array answers nil, where GetArraySlotRef throws for the same kind of
  // index.
  EXPECT_EQ(GetFramePath(array, MAKEINT(5)), NILREF);
  EXPECT_EQ(GetFramePath(array, MAKEINT(-1)), NILREF);
  RefVar frame(AllocateFrame());
  // An index on something that is not an array throws instead of answering nil. The error carries
  // the path that failed, here the integer 0, and not the frame; a nil object is treated the same
  // way below.
  CaughtError caught = CatchError([&] { GetFramePath(frame, MAKEINT(0)); });
  EXPECT_EQ(caught.name, exFramesWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrPathFailed);
  EXPECT_EQ(caught.value, MAKEINT(0));
  caught = CatchError([&] { GetFramePath(NILREF, MAKEINT(1)); });
  EXPECT_EQ(caught.error, kFramesErrPathFailed);
  EXPECT_EQ(caught.value, MAKEINT(1));
}

TEST_F(PathsTest, PathExpressionsWalkFramesArraysAndPrototypes) {
  RefVar f(AllocateFrame());
  RefVar path(MakePath({"a", "2", "b"}));
  // f.a an array of two elements: the index lies outside it.
  RefVar two(MakeIntArray({1, 2}));
  // The index step is 2 and the array has elements 0 and 1, so the walk ends with nil before b is
  // looked for.
  SetSlot(f, "a", two);
  EXPECT_EQ(GetFramePath(f, path), NILREF);
  // f.a NIL: the walk answers NIL.
  SetSlot(f, "a", NILREF);
  EXPECT_EQ(GetFramePath(f, path), NILREF);

  // No slot a in f, but in its prototype: the walk goes on from the prototype's value.
  RefVar g(AllocateFrame());
  RefVar target(AllocateFrame());
  SetSlot(target, "b", MAKEINT(42));
  // With three elements the same path now succeeds: a is found in proto, element 2 is target, and
  // its slot b holds 42.
  RefVar three(MakeIntArray({0, 0, 0}));
  SetArraySlotRef(three, 2, target);
  RefVar proto(AllocateFrame());
  SetSlot(proto, "a", three);
  SetSlot(g, "_proto", proto);
  EXPECT_EQ(GetFramePath(g, path), MAKEINT(42));
  RefVar symbol(Intern("a"));
  // A lone symbol is looked up through the prototype too, and answers the very array stored there.
  EXPECT_EQ(GetFramePath(g, symbol), three.Get());
}

// FramePathIfPresent does in one call what FrameHasPath followed by GetFramePath does in two. The
// two calls serve as the reference for each case, so the table states no expected values of its
// own.
TEST_F(PathsTest, APathIfPresentAnswersAsHasPathAndGetPathTogether) {
  RefVar proto(AllocateFrame());
  SetSlot(proto, "inherited", MAKEINT(7));
  RefVar f(AllocateFrame());
  SetSlot(f, "_proto", proto);
  SetSlot(f, "own", MAKEINT(3));
  SetSlot(f, "empty", NILREF);
  RefVar inner(AllocateFrame());
  SetSlot(inner, "b", MAKEINT(42));
  RefVar list(MakeIntArray({1, 2}));
  SetArraySlotRef(list, 1, inner);
  SetSlot(f, "a", list);
  // Every object held in a handle: each allocation collects and may move them.
  RefVar own(Intern("own"));
  RefVar empty(Intern("empty"));
  RefVar inherited(Intern("inherited"));
  RefVar missing(Intern("missing"));
  RefVar nothing(NILREF);
  RefVar one(MAKEINT(1));
  RefVar four(MAKEINT(4));
  RefVar twoSteps(MakePath({"a", "1", "b"}));
  RefVar outside(MakePath({"a", "5"}));
  struct Case {
    const char* name;
    // The cases refer to the handles and not to copies of the Refs in them, which would go stale
    // when a collection moves an object.
    const RefVar& object;
    const RefVar& path;
  };
  const Case cases[] = {
      {"an own slot", f, own},
      {"a slot holding nil", f, empty},
      {"an inherited slot", f, inherited},
      {"a missing slot", f, missing},
      {"a nil object", nothing, own},
      {"an array for a symbol", list, own},
      {"an index", list, one},
      {"an index outside", list, four},
      {"a path expression", f, twoSteps},
      {"a path expression outside", f, outside},
  };
  for (const Case& c : cases) {
    const RefVar& object = c.object;
    const RefVar& path = c.path;
    const bool has = FrameHasPath(object, path);
    // The get is left out when there is no path, because it can throw where FrameHasPath merely
    // answers false, as it does for an index applied to a frame.
    RefVar expected(has ? GetFramePath(object, path) : NILREF);
    // The start value is one that no case expects, so a call that left it untouched would fail
    // even where the answer should be nil. It is a bare Ref and has to be compared before anything
    // allocates again.
    Ref value = TRUEREF;
    // The result alone tells a slot holding nil from a missing one: both give nil as the value,
    // but the first answers true.
    EXPECT_EQ(FramePathIfPresent(object, path, &value), has) << c.name;
    EXPECT_EQ(value, expected.Get()) << c.name;
  }
}

TEST_F(PathsTest, PathErrorsNameTheirCulprit) {
  RefVar f(AllocateFrame());
  RefVar array(MakeIntArray({7}));
  SetSlot(f, "a", array);
  RefVar badStep(MakePath({"a", "0"}));
  RefVar string(AllocateBinary(NILREF, 4));
  // MakePath takes strings and makes valid steps, so the bad one is put in afterwards: a binary is
  // neither an index nor a symbol. The error then names this element and not the whole path.
  SetArraySlotRef(badStep, 1, string);

  CaughtError caught = CatchError([&] { GetFramePath(f, badStep); });
  EXPECT_EQ(caught.error, kFramesErrBadPathElement);
  EXPECT_EQ(caught.value, string.Get());

  // An index applied to a frame: the whole path is the value.
  RefVar indexOnFrame(MakePath({"0"}));
  caught = CatchError([&] { GetFramePath(f, indexOnFrame); });
  EXPECT_EQ(caught.error, kFramesErrPathFailed);
  EXPECT_EQ(caught.value, indexOnFrame.Get());

  // A symbol step on something that is not a frame.
  RefVar symbolOnArray(MakePath({"a", "b"}));
  caught = CatchError([&] { GetFramePath(f, symbolOnArray); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAFrame);

  // Not a path at all.
  RefVar plain(MakeIntArray({0}));
  caught = CatchError([&] { GetFramePath(f, plain); });
  EXPECT_EQ(caught.name, exBadTypeWithFrameData);
  EXPECT_EQ(caught.error, kFramesErrNotAPathExpression);
  // Testing and setting refuse a plain array with the same code as reading does.
  EXPECT_EQ(CatchError([&] { FrameHasPath(f, plain); }).error, kFramesErrNotAPathExpression);
  EXPECT_EQ(CatchError([&] { SetFramePath(f, plain, NILREF); }).error, kFramesErrNotAPathExpression);
}

TEST_F(PathsTest, AnEmptyPathThrowsTheBareCodeInEveryOperation) {
  RefVar f(AllocateFrame());
  RefVar empty(MakePath({}));
  // An empty path is reported with the code itself in the exception's data and not with a frame
  // describing the error. The body therefore runs directly under a handler, and data is read as a
  // number.
  auto check = [&](auto&& body) {
    TExceptionHandler handler;
    Exception* e = handler.Run(body);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, exFrames);
    EXPECT_EQ(reinterpret_cast<intptr_t>(e->data), kFramesErrEmptyPath);
  };
  check([&] { GetFramePath(f, empty); });
  check([&] { SetFramePath(f, empty, NILREF); });
  check([&] { SetFramePathFor1XFunctions(f, empty, NILREF); });
  check([&] { FrameHasPath(f, empty); });
}

TEST_F(PathsTest, SetMakesMissingFramesButNoArrays) {
  RefVar f(AllocateFrame());
  RefVar ab(MakePath({"a", "b"}));
  // Slot a is missing and the step after it is a symbol, so a new frame is stored in a and b is
  // set in it.
  SetFramePath(f, ab, MAKEINT(1));
  RefVar made(SlotNamed(f, "a"));
  ASSERT_TRUE(IsFrame(made));
  EXPECT_EQ(SlotNamed(made, "b"), MAKEINT(1));
  EXPECT_EQ(GetFramePath(f, ab), MAKEINT(1));

  RefVar g(AllocateFrame());
  RefVar a0(MakePath({"a", "0"}));
  // The step after a is an index, which a new frame could not serve, and no array is made in its
  // place. The failure comes before g is touched, so it has no slot a afterwards.
  CaughtError caught = CatchError([&] { SetFramePath(g, a0, MAKEINT(1)); });
  EXPECT_EQ(caught.error, kFramesErrPathFailed);
  EXPECT_EQ(caught.value, a0.Get());
  RefVar a(Intern("a"));
  EXPECT_EQ(FrameHasSlotRef(g, a), 0);

  // Frames made before a failing step are kept.
  RefVar abcBad(MakePath({"x", "y", "0", "z"}));
  // Slot x is followed by a symbol and gets a frame; y is followed by index 0 and fails. The frame
  // in x is not taken back.
  EXPECT_EQ(CatchError([&] { SetFramePath(g, abcBad, MAKEINT(1)); }).error, kFramesErrPathFailed);
  EXPECT_TRUE(IsFrame(SlotNamed(g, "x")));
}

TEST_F(PathsTest, SetThroughNilFailsAndThroughReadOnlyPrototypeStoresThere) {
  RefVar f(AllocateFrame());
  SetSlot(f, "a", NILREF);
  RefVar ab(MakePath({"a", "b"}));
  // A slot that exists and holds nil is not treated as missing: no frame is made for it and the
  // set fails.
  EXPECT_EQ(CatchError([&] { SetFramePath(f, ab, MAKEINT(1)); }).error, kFramesErrPathFailed);

  RefVar g(AllocateFrame());
  RefVar inner(AllocateFrame());
  SetSlot(inner, "b", MAKEINT(0));
  RefVar proto(AllocateFrame());
  SetSlot(proto, "a", inner);
  MakeReadOnly(inner);
  MakeReadOnly(proto);
  SetSlot(g, "_proto", proto);
  // Slot a is found through the prototype, so the store is aimed at inner. The error names inner,
  // the object that refused, and neither g nor the path.
  CaughtError caught = CatchError([&] { SetFramePath(g, ab, MAKEINT(1)); });
  EXPECT_EQ(caught.error, kFramesErrReadOnly);
  EXPECT_EQ(caught.value, inner.Get());

  // A writable prototype takes the store.
  ObjectPtr(inner)->sizeAndFlags &= ~kObjReadOnly;
  // The flag on proto is still set and does no harm, since the store changes inner alone. No slot
  // a is made in g, as the last check shows.
  SetFramePath(g, ab, MAKEINT(2));
  EXPECT_EQ(SlotNamed(inner, "b"), MAKEINT(2));
  RefVar a(Intern("a"));
  EXPECT_EQ(FrameHasSlotRef(g, a), 0);
}

TEST_F(PathsTest, OneXSetReadsOwnSlotsOnly) {
  RefVar proto(AllocateFrame());
  RefVar inherited(AllocateFrame());
  SetSlot(proto, "a", inherited);
  RefVar f(AllocateFrame());
  SetSlot(f, "_proto", proto);
  RefVar ab(MakePath({"a", "b"}));
  // Unlike SetFramePath, this set does not follow _proto: slot a counts as missing in f, which
  // gets a new frame of its own, and the inherited frame stays without a slot b.
  SetFramePathFor1XFunctions(f, ab, MAKEINT(1));
  RefVar own(SlotNamed(f, "a"));
  ASSERT_TRUE(IsFrame(own));
  EXPECT_NE(own.Get(), inherited.Get());
  EXPECT_EQ(SlotNamed(own, "b"), MAKEINT(1));
  RefVar b(Intern("b"));
  EXPECT_EQ(FrameHasSlotRef(inherited, b), 0);
}

TEST_F(PathsTest, SetWalksArraysAndChecksTheirBounds) {
  RefVar f(AllocateFrame());
  RefVar array(MakeIntArray({0, 0}));
  RefVar inner(AllocateFrame());
  SetArraySlotRef(array, 1, inner);
  SetSlot(f, "list", array);
  RefVar deep(MakePath({"list", "1", "name"}));
  SetFramePath(f, deep, MAKEINT(5));
  EXPECT_EQ(SlotNamed(inner, "name"), MAKEINT(5));
  // When the index is the last step, the value goes into the array element itself.
  RefVar last(MakePath({"list", "0"}));
  SetFramePath(f, last, MAKEINT(9));
  EXPECT_EQ(GetArraySlotRef(array, 0), MAKEINT(9));

  RefVar outside(MakePath({"list", "2", "name"}));
  // An index outside throws when setting, both on the way and as the last step, while reading the
  // same path would answer nil. The array is the error's value, as with SetArraySlotRef.
  CaughtError caught = CatchError([&] { SetFramePath(f, outside, MAKEINT(1)); });
  EXPECT_EQ(caught.error, kFramesErrOutOfBounds);
  EXPECT_EQ(caught.value, array.Get());
  RefVar outsideLast(MakePath({"list", "2"}));
  EXPECT_EQ(CatchError([&] { SetFramePath(f, outsideLast, MAKEINT(1)); }).error, kFramesErrOutOfBounds);

  // The simple forms.
  SetFramePath(array, MAKEINT(0), MAKEINT(4));
  EXPECT_EQ(GetArraySlotRef(array, 0), MAKEINT(4));
  EXPECT_EQ(CatchError([&] { SetFramePath(f, MAKEINT(0), MAKEINT(4)); }).error, kFramesErrPathFailed);
  RefVar name(Intern("name"));
  SetFramePath(f, name, MAKEINT(3));
  EXPECT_EQ(SlotNamed(f, "name"), MAKEINT(3));
}

TEST_F(PathsTest, HasPathFindsSlotsThatHoldNil) {
  RefVar f(AllocateFrame());
  SetSlot(f, "a", NILREF);
  RefVar a(MakePath({"a"}));
  RefVar ab(MakePath({"a", "b"}));
  RefVar symbol(Intern("a"));
  RefVar missing(Intern("missing"));
  EXPECT_TRUE(FrameHasPath(f, a));
  EXPECT_TRUE(FrameHasPath(f, symbol));
  EXPECT_FALSE(FrameHasPath(f, missing));
  // Slot a exists but holds nil, so there is nothing to look for b in. The answer is false and not
  // an error.
  EXPECT_FALSE(FrameHasPath(f, ab));
  EXPECT_FALSE(FrameHasPath(NILREF, symbol));

  RefVar array(MakeIntArray({1, 2}));
  EXPECT_TRUE(FrameHasPath(array, MAKEINT(1)));
  EXPECT_FALSE(FrameHasPath(array, MAKEINT(-1)));
  EXPECT_FALSE(FrameHasPath(array, MAKEINT(2)));
  // An index on a frame and a symbol on an array are answered with false here, although
  // GetFramePath throws for an index on a frame.
  EXPECT_FALSE(FrameHasPath(f, MAKEINT(0)));
  EXPECT_FALSE(FrameHasPath(array, symbol));

  // Inherited slots count; a bad step throws only when it is reached.
  RefVar g(AllocateFrame());
  SetSlot(g, "_proto", f);
  EXPECT_TRUE(FrameHasPath(g, a));
  RefVar bad(MakePath({"missing", "0"}));
  RefVar string(AllocateBinary(NILREF, 2));
  SetArraySlotRef(bad, 1, string);
  // The walk ends at the missing slot, so the binary in the second step is never looked at.
  EXPECT_FALSE(FrameHasPath(g, bad));
  // With a as the first step the walk gets as far as the binary. It throws although a holds nil,
  // so the step is checked before the nil value can end the walk.
  SetArraySlotRef(bad, 0, symbol);
  EXPECT_EQ(CatchError([&] { FrameHasPath(g, bad); }).error, kFramesErrBadPathElement);
}

TEST_F(PathsTest, TheGlobalFunctionsFrameReadsThroughTheBuiltIns) {
  RefVar functions(AllocateFrame());
  // Each global is made a root as soon as it is set, because the next allocation collects and must
  // find and update it.
  gFunctionFrame = functions;
  AddGCRoot(gFunctionFrame);
  RefVar builtins(AllocateFrame());
  gROMBuiltinFunctions = builtins;
  AddGCRoot(gROMBuiltinFunctions);
  SetSlot(functions, "own", MAKEINT(1));
  SetSlot(builtins, "rom", MAKEINT(2));

  RefVar own(Intern("own"));
  RefVar rom(Intern("rom"));
  RefVar none(Intern("none"));
  EXPECT_EQ(GetFramePath(functions, own), MAKEINT(1));
  // The functions frame has no slot rom and no prototype, so the value can only come from the
  // built-ins frame. A path expression starting with rom is answered the same way below.
  EXPECT_EQ(GetFramePath(functions, rom), MAKEINT(2));
  EXPECT_EQ(GetFramePath(functions, none), NILREF);
  EXPECT_TRUE(FrameHasPath(functions, rom));
  EXPECT_FALSE(FrameHasPath(functions, none));
  RefVar path(MakePath({"rom"}));
  EXPECT_EQ(GetFramePath(functions, path), MAKEINT(2));
  EXPECT_TRUE(FrameHasPath(functions, path));
}

// The frames b and c are each other's prototypes, and a leads into that loop without being part of
// it. A search that merely watched for its starting frame would never end here.
TEST_F(PathsTest, APrototypeLoopEndsTheLookup) {
  RefVar a(AllocateFrame());
  RefVar b(AllocateFrame());
  RefVar c(AllocateFrame());
  SetSlot(a, "_proto", b);
  SetSlot(b, "_proto", c);
  SetSlot(c, "_proto", b);
  SetSlot(c, "found", MAKEINT(3));
  RefVar found(Intern("found"));
  RefVar missing(Intern("missing"));
  EXPECT_EQ(GetFramePath(a, found), MAKEINT(3));
  EXPECT_EQ(GetFramePath(a, missing), NILREF);
  EXPECT_FALSE(FrameHasPath(a, missing));
  RefVar self(AllocateFrame());
  // The shortest loop is a frame that is its own prototype. Asking for its class has to come to an
  // end as well, and gives the plain class frame.
  SetSlot(self, "_proto", self);
  EXPECT_FALSE(FrameHasPath(self, missing));
  RefVar cls(ClassOf(self));
  EXPECT_TRUE(IsNamedSymbol(cls, "frame"));
}

TEST_F(ArraySlotsTest, TheROMsObjectsAreReadOnly) {
  TSmallROM rom;
  RefVar array(rom.Array());
  RefVar frame(rom.Frame());
  RefVar value(MAKEINT(3));
  EXPECT_EQ(CatchError([&] { AddArraySlot(array, value); }).error, kFramesErrReadOnly);
  EXPECT_EQ(CatchError([&] { SetArraySlotRef(array, 0, value); }).error, kFramesErrReadOnly);
  EXPECT_EQ(GetArraySlotRef(array, 1), MAKEINT(2));
  RefVar path(MakePath({"x", "0"}));
  EXPECT_EQ(GetFramePath(frame, path), MAKEINT(1));
  EXPECT_TRUE(FrameHasPath(frame, path));
  // The path leads from the frame through x to element 0 of the array, so the array is the object
  // that refuses the store and the one the error names.
  CaughtError caught = CatchError([&] { SetFramePath(frame, path, value); });
  EXPECT_EQ(caught.error, kFramesErrReadOnly);
  EXPECT_EQ(caught.value, array.Get());
}
