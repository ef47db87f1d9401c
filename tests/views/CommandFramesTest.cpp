// Command frames: making them from the ROM's prototype, the integer and address encoding of their
// slots with the ring of the last 256 addresses, index parameters and rectangles, the action commands,
// the stroke bundle of a unit command and the lookup of responders.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "objects/ArraySlots.h"
#include "objects/ObjectErrors.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"

namespace command_frames_test {

// Each test starts with an empty address ring and leaves the ring as it found it: an address stored
// by one test would otherwise make another's integer read back as that address.
class CommandFramesTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    // The ring is saved after the base SetUp, so whatever that stored in it is part of the copy.
    // Array and next index belong together: restoring one without the other would make the next
    // address overwrite the wrong entry.
    std::copy(std::begin(gAddressRefs), std::end(gAddressRefs), fSavedRing);
    fSavedNext = gNextAddressRef;
    std::fill(std::begin(gAddressRefs), std::end(gAddressRefs), Ref{0});
    gNextAddressRef = 0;
  }
  void TearDown() override {
    // The ring goes back before the base TearDown, so the teardown runs with the same ring
    // contents the base SetUp left behind.
    std::copy(std::begin(fSavedRing), std::end(fSavedRing), gAddressRefs);
    gNextAddressRef = fSavedNext;
    BootedViewTest::TearDown();
  }
  static Ref SlotOf(const RefVar& command, const char* name) {
    return GetFrameSlotRef(command.Get(), Intern(name));
  }

 private:
  Ref fSavedRing[kAddressRingSize] = {};
  unsigned long fSavedNext = 0;
};

TEST_F(CommandFramesTest, MakeCommandFillsIdReceiverAndParameterAndKeepsThePrototypesResult) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}");
  RefVar command(MakeCommand(kCmdShow, view, kNoParameter));
  EXPECT_EQ(SlotOf(command, "id"), MAKEINT(44));
  // 134217728 is 0x8000000, below the largest script integer 0x1FFFFFFF, so the no-parameter value
  // is stored as a plain integer and takes no entry in the ring.
  EXPECT_EQ(SlotOf(command, "parameter"), MAKEINT(134217728));
  EXPECT_EQ(CommandParameter(command), kNoParameter);
  EXPECT_EQ(SlotOf(command, "receiver"), view->context.Get());
  EXPECT_EQ(CommandReceiver(command), view);
  EXPECT_EQ(CommandResult(command), 0);
  EXPECT_FALSE(IsUndoCommand(command));
  // Every slot of the prototype is there, in its order.
  const char* const slots[] = {"id",   "receiver", "parameter",   "result",    "frameparameter", "params",
                               "undo", "text",     "correctInfo", "startTime", "endTime"};
  for (const char* name : slots)
    EXPECT_TRUE(FrameHasSlotRef(command, RefVar(Intern(name)))) << name;
}

TEST_F(CommandFramesTest, ReceiversOfTheApplicationAndOfNoResponder) {
  RefVar toApplication(MakeCommand(kCmdUndo, gApplication, 0));
  // The application is stored as a symbol where a view is stored as its context frame, so reading
  // the receiver has to tell the two forms apart, and NIL as a third.
  EXPECT_TRUE(EQRef(SlotOf(toApplication, "receiver"), Intern("application")));
  EXPECT_EQ(CommandReceiver(toApplication), gApplication);
  RefVar toNobody(MakeCommand(kCmdUndo, nullptr, 0));
  EXPECT_EQ(SlotOf(toNobody, "receiver"), NILREF);
  EXPECT_EQ(CommandReceiver(toNobody), nullptr);
  // A closed view is no responder.
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}");
  // The command is made while the view is still open. The receiver is looked up each time it is
  // asked for, so closing the view afterwards turns it into nullptr instead of leaving a stale
  // pointer.
  RefVar toClosed(MakeCommand(kCmdHide, view, 0));
  view->RemoveView();
  EXPECT_EQ(CommandReceiver(toClosed), nullptr);
}

TEST_F(CommandFramesTest, IntegersInTheScriptRangeAreStoredAsIntegersAndOthersAsAddresses) {
  struct Case {
    long value;
    bool integer;
  };
  // Script integers run from -0x20000000 to 0x1FFFFFFF, and the cases sit at both ends. The values
  // beyond are multiples of four, as an address kept in the bits of an integer reference needs its
  // two low bits clear; hence -0x20000004 and not -0x20000001.
  const Case cases[] = {{0, true},           {1, true},           {-1, true},          {0x1FFFFFFF, true},
                        {-0x20000000, true}, {0x20000000, false}, {-0x20000004, false}};
  RefVar command(MakeCommand(kCmdClick, nullptr, 0));
  for (const Case& c : cases) {
    // This is the index the next address will be written to, so after an address is stored its
    // entry must be found here.
    unsigned long before = gNextAddressRef;
    CommandSetParameter(command, c.value);
    Ref stored = SlotOf(command, "parameter");
    if (c.integer) {
      EXPECT_EQ(stored, MAKEINT(c.value)) << c.value;
      // A plain integer must not use up an entry, or ordinary commands would push out addresses
      // that are still needed.
      EXPECT_EQ(gNextAddressRef, before) << c.value;
    } else {
      EXPECT_EQ(stored, AddressToRef(reinterpret_cast<const void*>(c.value))) << c.value;
      EXPECT_EQ(gAddressRefs[before], stored) << c.value;
      // The index wraps to 0 after the last entry, so the oldest address is the one overwritten.
      EXPECT_EQ(gNextAddressRef, (before + 1) % kAddressRingSize) << c.value;
    }
    EXPECT_EQ(CommandParameter(command), c.value) << c.value;
  }
}

TEST_F(CommandFramesTest, AnAddressThatFitsIn32BitsDecodesAsAnIntegerOnceTheRingForgetsIt) {
  RefVar command(MakeCommand(kCmdClick, nullptr, 0));
  CommandSetResult(command, 0x20000000);
  RefVar high(MakeCommand(kCmdClick, nullptr, 0));
  // This value needs 33 bits, so unlike 0x20000000 it can't be mistaken for a 32-bit integer
  // reference.
  const long wide = static_cast<long>(0x123456780);
  CommandSetResult(high, wide);
  EXPECT_EQ(CommandResult(command), 0x20000000);
  // Each value is a different address outside the integer range, from 0x40000004 up in steps of
  // four, so one full round replaces every entry, including the two stored above.
  for (long k = 0; k < kAddressRingSize; ++k)
    EncodeCommandValue(0x40000000 + 4 * (k + 1));
  // With its entry gone, the stored reference is read as the integer it looks like: 0x20000000 >>
  // 2 is 0x8000000. The wide value still reads back whole, because it doesn't depend on the ring.
  EXPECT_EQ(CommandResult(command), 0x20000000 >> 2);
  EXPECT_EQ(CommandResult(high), wide);
  // The integer slots must hold integers.
  SetSlot(command, "result", RefVar());
  ThrownView thrown = CatchView([&] { CommandResult(command); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, kFramesErrNotAnInteger);
  SetSlot(command, "id", RefVar(MakeString("x")));
  EXPECT_EQ(CatchView([&] { CommandID(command); }).code, kFramesErrNotAnInteger);
}

TEST_F(CommandFramesTest, IndexParametersGrowTheParamsArrayWithNils) {
  RefVar command(MakeCommand(kCmdMove, nullptr, kNoParameter));
  // Reading an index that isn't there gives 0 and doesn't throw, so a caller can't tell a missing
  // parameter from a stored 0.
  EXPECT_EQ(CommandIndexParameter(command, 3), 0);
  RefVar three(MakeArray(3));
  for (long k = 0; k < 3; ++k)
    SetArraySlotRef(three, k, RefVar(MAKEINT(k + 1)));
  SetSlot(command, "params", three);
  EXPECT_EQ(CommandIndexParameter(command, 1), 2);
  // Index 3 is one past the end of the three elements, the nearest miss.
  EXPECT_EQ(CommandIndexParameter(command, 3), 0);
  CommandSetIndexParameter(command, 3, -7);
  // The array is fetched from the slot again, so the checks hold whether growing kept the old
  // array or put a new one in its place. Setting index 3 makes the length 4.
  RefVar params(SlotOf(command, "params"));
  EXPECT_EQ(Length(params), 4);
  EXPECT_EQ(CommandIndexParameter(command, 3), -7);
  // From nothing: a new array, the elements before the index NIL.
  RefVar fresh(MakeCommand(kCmdMove, nullptr, kNoParameter));
  CommandSetIndexFrame(fresh, 2, RefVar(Intern("x")));
  RefVar freshParams(SlotOf(fresh, "params"));
  ASSERT_EQ(Length(freshParams), 3);
  EXPECT_EQ(GetArraySlotRef(freshParams.Get(), 0), NILREF);
  EXPECT_EQ(CommandIndexParameter(fresh, 2), 0);  // not an integer
}

TEST_F(CommandFramesTest, RectanglesTravelInTwoIndexParameters) {
  // Tops and bottoms within 13 bits keep each packed word a script integer.
  const Rect cases[] = {R(1, 2, 3, 4), R(-5, -6, 7, 8), R(-32768, -8192, 32767, 8191), R(0, 0, 0, 0)};
  for (const Rect& r : cases) {
    RefVar command(MakeCommand(kCmdChangeBounds, nullptr, kNoParameter));
    // Index 2 takes top and left, index 3 bottom and right. In the extreme case the first word is
    // -8192 << 16, which is -0x20000000, plus 0x8000 for the left: just inside the script
    // integers.
    CommandSetIndexRect(command, 2, r);
    Rect back{};
    CommandIndexRect(command, 2, &back);
    EXPECT_EQ(RectText(back), RectText(r));
    // The top is the high half and the left the low half: top 2 and left 1 give 0x20001. The
    // uint16_t casts keep a negative left from spreading its sign over the top, and the mask drops
    // the sign extension of the long.
    EXPECT_EQ(
        static_cast<unsigned long>(CommandIndexParameter(command, 2)) & 0xFFFFFFFF,
        (static_cast<unsigned long>(static_cast<uint16_t>(r.top)) << 16) | static_cast<uint16_t>(r.left));
  }
}

TEST_F(CommandFramesTest, ActionCommandsCarryTheirArrayToTheApplication) {
  RefVar view(Evaluate("{a: 1}"));
  RefVar selector(Intern("DoIt"));
  RefVar args(MakeArray(1));
  RefVar run(MakeRunScriptCommand(view, selector, args));
  RefVar undo(MakeUndoCommand(view, selector, args));
  for (const RefVar* command : {&run, &undo}) {
    // An undo command has the same id as a run command; only the class of its array, checked after
    // the loop, sets it apart.
    EXPECT_EQ(CommandID(*command), kCmdRunAction);
    EXPECT_EQ(CommandReceiver(*command), gApplication);
    EXPECT_EQ(CommandParameter(*command), kNoParameter);
    RefVar array(CommandFrameParameter(*command));
    ASSERT_EQ(Length(array), 3);
    // The array's order is selector, arguments, view, while the two makers take the view first.
    EXPECT_EQ(GetArraySlotRef(array.Get(), 0), selector.Get());
    EXPECT_EQ(GetArraySlotRef(array.Get(), 1), args.Get());
    EXPECT_EQ(GetArraySlotRef(array.Get(), 2), view.Get());
  }
  EXPECT_TRUE(EQRef(ClassOf(RefVar(CommandFrameParameter(run))), Intern("Array")));
  EXPECT_TRUE(EQRef(ClassOf(RefVar(CommandFrameParameter(undo))), Intern("undo")));
}

TEST_F(CommandFramesTest, TheStrokeBundleComesFromALiveUnitOnly) {
  TScriptedPenInput pen;
  TScriptedStroke stroke({Point{1, 1}});
  TScriptedUnit unit(&stroke);
  unit.fStrokes = Evaluate("['strokes]");
  // The command carries the unit's address as its parameter, and the bundle is found through it
  // only while the unit is among the live ones.
  RefVar command(MakeCommand(kCmdInk, nullptr, reinterpret_cast<long>(&unit)));
  // Not yet live: the frame parameter (NIL) and nothing set.
  EXPECT_EQ(GetStrokeBundleFromCommand(command), NILREF);
  pen.AddLiveUnit(&unit);
  EXPECT_EQ(GetStrokeBundleFromCommand(command), unit.fStrokes.Get());
  // Asking for the bundle also writes to the command: the unit's strokes become its frame
  // parameter.
  EXPECT_EQ(CommandFrameParameter(command), unit.fStrokes.Get());
  // Word information, when there is some, is the bundle; the frame parameter stays.
  unit.fWordInfo = Evaluate("{words: ['a]}");
  // A value that is neither the strokes nor the word information shows whether the next call
  // overwrites the frame parameter.
  RefVar other(Evaluate("['given]"));
  CommandSetFrameParameter(command, other);
  EXPECT_EQ(GetStrokeBundleFromCommand(command), unit.fWordInfo.Get());
  EXPECT_EQ(SlotOf(command, "correctInfo"), unit.fWordInfo.Get());
  EXPECT_EQ(CommandFrameParameter(command), other.Get());
}

TEST_F(CommandFramesTest, ResponderLookups) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 10, bottom: 10}}");
  RefVar context(view->context.Get());
  // The symbol names the application whatever the context is; a NIL name means the view of the
  // context itself.
  EXPECT_EQ(GetResponder(context, RefVar(Intern("application"))), gApplication);
  EXPECT_EQ(GetResponder(context, RefVar()), view);
  RefVar plain(Evaluate("{}"));
  EXPECT_EQ(GetResponder(plain, RefVar()), nullptr);
  // The same lookup that gave nullptr above throws in this variant, so its callers need no null
  // check.
  ThrownView thrown = CatchView([&] { FailGetResponder(plain, RefVar()); });
  EXPECT_EQ(thrown.message, "nil responder");
}

}  // namespace command_frames_test

namespace command_frames_unbooted_test {

// Without the ROM's objects there is no prototype to clone.
class CommandFramesWithoutObjectsTest : public ViewTest {};

TEST_F(CommandFramesWithoutObjectsTest, MakingACommandFailsAsForAMissingFrame) {
  ThrownView thrown = CatchView([] { MakeCommand(kCmdShow, nullptr, 0); });
  EXPECT_TRUE(thrown.thrown);
  EXPECT_EQ(thrown.code, kFramesErrNotAFrame);
}

}  // namespace command_frames_unbooted_test
