// Key commands: finding the binding for a keystroke in one array and along a key chain (exact matches,
// the most modifier bits, nearer views winning ties, `none` and chains that come back on themselves),
// sending key messages, adding and blocking bindings, gathering them, and grouping them for the key help.
#include <gtest/gtest.h>

#include <string>

#include "objects/ArraySlots.h"
#include "tests/objects/ObjectBuilders.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/KeyCommands.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/ViewCommands.h"

namespace key_commands_test {

// Opens small views from script source, gives them `_keyCommands` arrays, and checks which binding
// the key command functions pick, add, block or group. Lookups start in one array and then follow
// the key chain, which goes through `_nextKeyView` where that names an open view and otherwise
// through the parent. The fixture's helpers turn binding frames into message names, so
// expectations compare plain strings. The modifier constants are single bits that the script
// sources write out as hex: 0x2000000 is kCmd, 0x4000000 is kShift, and 0x6000000 is both.
constexpr unsigned long kCmd = 1UL << 25;
constexpr unsigned long kShift = 1UL << 26;
constexpr unsigned long kOption = 1UL << 28;

class KeyCommandsTest : public BootedViewTest {
 protected:
  // Keeps two outcomes apart: "none" means no binding frame was found, while "nil" means a frame
  // was found whose keyMessage is not a symbol, as with a blocked key.
  static std::string Message(Ref command) {
    if (!IsFrame(command)) return "none";
    RefVar frame(command);
    Ref message = Slot(frame, "keyMessage");
    return IsSymbol(message) ? SymbolName(message) : "nil";
  }
  // Joins the names in array order with single spaces, so one string comparison checks both the
  // content and the order. An empty array gives an empty string.
  static std::string Messages(Ref array) {
    std::string out;
    for (long k = 0; k < Length(array); ++k) {
      if (!out.empty()) out += " ";
      out += Message(GetArraySlotRef(array, k));
    }
    return out;
  }
  // With null `commands` the `_keyCommands` slot is left out of the template altogether, so the
  // view starts with no bindings of its own. Without a parent argument, null is passed on to Open.
  TView* Plain(const char* commands, TView* parent = nullptr) {
    std::string source = "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50}";
    if (commands != nullptr) source += std::string(", _keyCommands: ") + commands;
    source += "}";
    return Open(source.c_str(), parent);
  }
};

// A binding is a candidate only when its modifier bits are all held. The score is the number of
// those bits, and a match is exact when no other modifier is held.
TEST_F(KeyCommandsTest, FindInArrayPrefersExactThenMostModifiersThenFirst) {
  // The nil element is skipped but still takes up index 2, so $d is found at index 3 and the two
  // $e bindings sit at 4 and 5.
  RefVar commands(
      Evaluate("[{char: $c, modifiers: 0x2000000, keyMessage: 'cmdC},"
               " {char: $c, modifiers: 0x6000000, keyMessage: 'cmdShiftC},"
               " nil,"
               " {char: $d, modifiers: nil, keyMessage: 'plainD},"
               " {char: $e, modifiers: 0x2000004, keyMessage: 'cmdE},"
               " {char: $e, modifiers: 0x4000000, keyMessage: 'shiftE}]"));
  struct Case {
    unsigned long character;
    unsigned long modifiers;
    long index;
    long score;
    bool exact;
  };
  // For 'c' with kCmd | kOption, binding 0 needs only kCmd and scores 1, but the spare option bit
  // makes it inexact; binding 1 is out because shift is not held. For 'd', nil modifiers count as
  // no bits, so the score is 0: exact with nothing held, partial with kCmd.
  const Case cases[] = {
      {'c', kCmd, 0, 1, true},
      {'c', kCmd | kShift, 1, 2, true},
      {'c', kCmd | kOption, 0, 1, false},
      {'c', 0, -1, -1, false},
      {'d', 0, 3, 0, true},
      {'d', kCmd, 3, 0, false},
      {'e', kCmd | kShift, 4, 1, false},  // two of one bit: the first wins
      {'e', kCmd, 4, 1, true},            // the repeat bit is not a modifier
      {0x10063, kCmd, 0, 1, true},        // only the low 16 bits of the character count
      {'z', kCmd, -1, -1, false},
  };
  for (const Case& c : cases) {
    // Both start at values that the no-match rows do not expect, so those rows prove that the
    // function writes -1 and false itself when it finds nothing.
    long score = 99;
    bool exact = true;
    EXPECT_EQ(FindKeyCommandInArray(commands, c.character, c.modifiers, &score, &exact), c.index)
        << c.character << " " << c.modifiers;
    EXPECT_EQ(score, c.score) << c.character << " " << c.modifiers;
    EXPECT_EQ(exact, c.exact) << c.character << " " << c.modifiers;
  }
}

// A `char` must be a character, not its integer code, and `modifiers` must be an integer or nil.
// Other types throw instead of being passed over as a non-match.
TEST_F(KeyCommandsTest, FindInArrayRefusesBadCharactersAndModifiers) {
  RefVar badChar(Evaluate("[{char: 99, modifiers: nil, keyMessage: 'x}]"));
  RefVar badModifiers(Evaluate("[{char: $c, modifiers: 'cmd, keyMessage: 'x}]"));
  long score = 0;
  bool exact = false;
  EXPECT_TRUE(CatchView([&] { FindKeyCommandInArray(badChar, 'c', 0, &score, &exact); }).thrown);
  EXPECT_TRUE(CatchView([&] { FindKeyCommandInArray(badModifiers, 'c', 0, &score, &exact); }).thrown);
}

TEST_F(KeyCommandsTest, FindAlongTheChain) {
  TView* parent = Plain(
      "[{char: $c, modifiers: 0x4000000, keyMessage: 'farShift},"
      " {char: $x, modifiers: 0x6000000, keyMessage: 'farExact}, {char: $q, keyMessage: 'farQ}]");
  TView* child = Plain(
      "[{char: $c, modifiers: 0x2000000, keyMessage: 'nearCmd}, {char: $x, modifiers: nil, keyMessage: "
      "'nearX}]",
      parent);
  // Shares the parent with `child`, so 'q' would be found there if the chain went on. Setting
  // `_nextKeyView` to the symbol `none` is what cuts it off.
  TView* stopper = Plain("[{char: $s, keyMessage: 'stop}]", parent);
  RefVar stopperContext(stopper->context.Get());
  SetSlot(stopperContext, "_nextKeyView", RefVar(Intern("none")));
  struct Case {
    TView* view;
    unsigned long character;
    unsigned long modifiers;
    const char* message;
  };
  // With command and shift held, 'c' scores 1 in both views, so the nearer wins. For 'x' the near
  // binding has no modifiers and scores 0, while the parent's matches both bits. With only option
  // held the parent's 'x' is no candidate, because its bits are not down, and the near one is
  // used.
  const Case cases[] = {
      {child, 'c', kCmd | kShift, "nearCmd"},   // equal partial scores: the nearer view wins
      {child, 'c', kShift, "farShift"},         // exact in the parent
      {child, 'x', kCmd | kShift, "farExact"},  // an exact match farther away beats a partial one
      {child, 'x', kOption, "nearX"},
      {child, 'q', 0, "farQ"},
      {child, 'z', 0, "none"},
      {stopper, 's', 0, "stop"},
      {stopper, 'q', 0, "none"},  // `none` ends the chain before the parent
  };
  for (const Case& c : cases)
    EXPECT_EQ(Message(FindKeyCommand(c.view, c.character, c.modifiers)), c.message) << c.character;
  EXPECT_EQ(NextKeyCommandView(child), parent);
  EXPECT_EQ(NextKeyCommandView(stopper), nullptr);
  EXPECT_EQ(NextKeyCommandView(gRootView), nullptr);
}

TEST_F(KeyCommandsTest, ChainsThatComeBackEndEveryWalk) {
  TView* parent = Plain("[{char: $p, keyMessage: 'parentP}]");
  TView* self = Plain("[{char: $a, keyMessage: 'selfA}]", parent);
  TView* first = Plain("[{char: $b, keyMessage: 'firstB}, {char: $m, keyMessage: 'shared}]", parent);
  TView* second = Plain("[{char: $c, keyMessage: 'secondC}, {char: $m, keyMessage: 'shared}]", parent);
  RefVar selfContext(self->context.Get());
  RefVar firstContext(first->context.Get());
  RefVar secondContext(second->context.Get());
  // Builds a loop of one view and a loop of two. Because `_nextKeyView` takes the place of the
  // parent link, none of the three chains leads to `parent`.
  SetSlot(selfContext, "_nextKeyView", selfContext);
  SetSlot(firstContext, "_nextKeyView", secondContext);
  SetSlot(secondContext, "_nextKeyView", firstContext);
  RefVar shared(Intern("shared"));
  RefVar missing(Intern("missing"));
  // Looks for things no view in the loop has, which forces each walk all the way round. A walk
  // that did not notice its return to a visited view would never finish here.
  for (TView* view : {self, first, second}) {
    EXPECT_EQ(Message(FindKeyCommand(view, 'z', 0)), "none");
    EXPECT_EQ(Message(FindKeyCommand(view, 'p', 0)), "none");  // the parent is never reached
    EXPECT_TRUE(ISNIL(SendKeyMessage(view, missing)));
    EXPECT_TRUE(ISNIL(MatchKeyMessage(view, missing, 0)));
    EXPECT_TRUE(ISNIL(MatchKeyMessage(view, missing, 1)));
  }
  EXPECT_EQ(Message(FindKeyCommand(first, 'c', 0)), "secondC");
  EXPECT_EQ(Message(FindKeyCommand(second, 'b', 0)), "firstB");
  // Mode 2 collects a match from both views, one visit each, starting with the view passed in.
  EXPECT_EQ(Messages(MatchKeyMessage(first, shared, 2)), "shared shared");
  // Both views bind $m to 'shared, yet the gathered list holds it once, at the place of the nearer
  // view's binding.
  EXPECT_EQ(Messages(GatherKeyCommands(first)), "firstB shared secondC");
  EXPECT_EQ(Messages(GatherKeyCommands(self)), "selfA");
}

// The handler lives in the parent but is passed the view where the search began. Only the child's
// template has the tag 'child, so that answer shows which view arrived as `v` and that the
// script's result is handed back.
TEST_F(KeyCommandsTest, SendKeyMessageRunsTheFirstHandlerWithTheStartingView) {
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50},"
      " DoIt: func(v) v.tag}");
  TView* child =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, tag: 'child}",
           parent);
  RefVar message(Intern("DoIt"));
  Ref answer = SendKeyMessage(child, message);
  ASSERT_TRUE(IsSymbol(answer));
  EXPECT_EQ(std::string(SymbolName(answer)), "child");
  RefVar missing(Intern("Missing"));
  EXPECT_TRUE(ISNIL(SendKeyMessage(child, missing)));
}

// Mode 0 gives the first binding of the message, mode 1 the first whose display character is
// visible, and mode 2 an array of every one along the chain.
TEST_F(KeyCommandsTest, MatchKeyMessageModes) {
  TView* parent = Plain("[{char: $m, modifiers: 0x2000000, keyMessage: 'm}]");
  // Character 8 is a control character without a showChar, so mode 1 skips it. 0xF722 is not
  // visible either, but its showChar $n is.
  TView* child = Plain(
      "[{char: $\\u0008, keyMessage: 'm}, {char: $\\uF722, showChar: $n, keyMessage: 'm}, {char: $o, "
      "keyMessage: 'o}]",
      parent);
  RefVar m(Intern("m"));
  RefVar first(MatchKeyMessage(child, m, 0));
  RefVar visible(MatchKeyMessage(child, m, 1));
  EXPECT_EQ(RCHAR(Slot(first, "char")), 8);
  EXPECT_EQ(RCHAR(Slot(visible, "char")), 0xF722);  // its shown character is visible
  // Two from the child and one from the parent; the 'o binding is left out.
  EXPECT_EQ(Length(MatchKeyMessage(child, m, 2)), 3);
  // A null view is accepted: the collecting mode still returns an array, an empty one, while mode
  // 0 returns nil.
  EXPECT_EQ(Length(MatchKeyMessage(nullptr, m, 2)), 0);
  EXPECT_TRUE(ISNIL(MatchKeyMessage(nullptr, m, 0)));
}

TEST_F(KeyCommandsTest, AddKeyCommandsCopyWhatTheyMayNotChange) {
  RefVar command(Evaluate("{char: $a, keyMessage: 'added}"));
  RefVar fresh(Evaluate("{}"));
  AddKeyCommand(fresh, command);
  EXPECT_EQ(Messages(Slot(fresh, "_keyCommands")), "added");

  RefVar proto(Evaluate("{_keyCommands: [{char: $b, keyMessage: 'fromProto}]}"));
  RefVar inherited(Slot(proto, "_keyCommands"));
  // Being read-only, the inherited array cannot be extended in place. The child has to get an
  // array of its own, with the new command ahead of the inherited ones, and the proto's array must
  // stay as it was.
  MakeReadOnly(inherited.Get());
  RefVar child(Evaluate("{}"));
  SetSlot(child, "_proto", proto);
  AddKeyCommand(child, command);
  EXPECT_EQ(Messages(Slot(child, "_keyCommands")), "added fromProto");
  EXPECT_EQ(Messages(inherited.Get()), "fromProto");

  RefVar many(Evaluate("[{char: $c, keyMessage: 'c1}, {char: $d, keyMessage: 'd1}]"));
  RefVar other(Evaluate("{}"));
  SetSlot(other, "_proto", proto);
  AddKeyCommands(other, many);
  // The added commands go in front as a block and keep their order.
  EXPECT_EQ(Messages(Slot(other, "_keyCommands")), "c1 d1 fromProto");
  RefVar bare(Evaluate("{}"));
  AddKeyCommands(bare, many);
  // Compares references, not contents: with no bindings to merge, the frame holds the caller's
  // very array, so the two share it afterwards.
  EXPECT_EQ(Slot(bare, "_keyCommands"), many.Get());
}

// Blocking leaves the parent's bindings alone. It gives the child bindings for the same keys
// without a message symbol, and being nearer, these are found first.
TEST_F(KeyCommandsTest, BlockingShadowsEveryBindingOfTheMessage) {
  TView* parent = Plain(
      "[{char: $k, modifiers: 0x2000000, keyMessage: 'kill}, {char: $j, keyMessage: 'kill},"
      " {char: $l, keyMessage: 'keep}]");
  TView* child = Plain(nullptr, parent);
  RefVar kill(Intern("kill"));
  EXPECT_EQ(Message(FindKeyCommand(child, 'k', kCmd)), "kill");
  BlockKeyCommand(child, kill);
  RefVar own(Slot(RefVar(child->context.Get()), "_keyCommands"));
  ASSERT_EQ(Length(own), 2);
  // The blockers stand in the reverse of the parent's order, $j before $k.
  EXPECT_EQ(RCHAR(Slot(RefVar(GetArraySlotRef(own.Get(), 0)), "char")), 'j');
  EXPECT_EQ(RCHAR(Slot(RefVar(GetArraySlotRef(own.Get(), 1)), "char")), 'k');
  // "nil" rather than "none" shows that the search stopped at the blocker instead of running off
  // the chain.
  EXPECT_EQ(Message(FindKeyCommand(child, 'k', kCmd)), "nil");
  EXPECT_EQ(Message(FindKeyCommand(child, 'j', 0)), "nil");
  EXPECT_EQ(Message(FindKeyCommand(child, 'l', 0)), "keep");
  RefVar nothing(Intern("nothing"));
  // A message with no binding on the chain adds no blockers, so the length stays 2.
  BlockKeyCommand(child, nothing);
  EXPECT_EQ(Length(Slot(RefVar(child->context.Get()), "_keyCommands")), 2);
}

TEST_F(KeyCommandsTest, CategoriesAreSortedWithOtherLast) {
  RefVar commands(
      Evaluate("[{char: $z, name: \"Zap\", category: \"Edit\", keyMessage: 'z},"
               " {char: $a, name: \"Again\", keyMessage: 'a},"
               " {char: $c, name: \"Copy\", category: \"Edit\", keyMessage: 'c},"
               " {char: $q, name: \"Quit\", category: \"App\", keyMessage: 'q},"
               " {char: $h, keyMessage: 'unnamed},"
               " {char: $\\u0009, name: \"Tab\", category: \"App\", keyMessage: 'tab},"
               " {char: $\\uF721, name: \"Fn\", keyMessage: 'fn},"
               " {char: $b, name: \"Back\", keyMessage: 'b},"
               " {char: $y, name: \"Yank\", category: \"Zed\", keyMessage: 'y}]"));
  RefVar groups(CategorizeKeyCommands(commands));
  std::string out;
  for (long k = 0; k < Length(groups); ++k) {
    RefVar group(GetArraySlotRef(groups.Get(), k));
    out += "[";
    out += Messages(Slot(group, "keyCommands"));
    out += "]";
  }
  // Groups are ordered by category and commands by name within them, so Copy comes before Zap.
  // Three commands drop out: 'unnamed has no name, and the tab and 0xF721 bindings have no visible
  // character to show. Again and Back have no category and go into "Other", which comes after
  // "Zed" despite the alphabet.
  EXPECT_EQ(out, "[q][c z][y][a b]");
  RefVar last(GetArraySlotRef(groups.Get(), Length(groups) - 1));
  RefVar other(MakeString("Other"));
  EXPECT_TRUE(StringsSame(RefVar(Slot(last, "category")), other));
  RefVar first(GetArraySlotRef(groups.Get(), 0));
  EXPECT_FALSE(StringsSame(RefVar(Slot(first, "category")), other));
}

// Control characters, 127 and the function key characters up to 0xF72F cannot be shown; 0xF730 is
// the first visible one after them. The display character is showChar if present, otherwise char,
// and 0 when that cannot be shown.
TEST_F(KeyCommandsTest, DisplayCharactersAndVisibility) {
  EXPECT_TRUE(UserVisibleChar(' '));
  EXPECT_TRUE(UserVisibleChar(0xE9));
  EXPECT_FALSE(UserVisibleChar(31));
  EXPECT_FALSE(UserVisibleChar(127));
  EXPECT_FALSE(UserVisibleChar(0xF721));
  EXPECT_FALSE(UserVisibleChar(0xF72F));
  EXPECT_TRUE(UserVisibleChar(0xF730));
  EXPECT_EQ(GetDisplayCmdChar(RefVar(Evaluate("{char: $a, showChar: $B}"))), 'B');
  EXPECT_EQ(GetDisplayCmdChar(RefVar(Evaluate("{char: $a}"))), 'a');
  EXPECT_EQ(GetDisplayCmdChar(RefVar(Evaluate("{char: $\\u001B}"))), 0u);
}

TEST_F(KeyCommandsTest, KeyDownsFireCommandsThroughTheViewsKeyHandling) {
  Evaluate("vars.trace := []");
  TView* parent = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, bottom: 50},"
      " _keyCommands: [{char: $s, modifiers: 0x2000000, keyMessage: 'Save}],"
      " Save: func(v) AddArraySlot(vars.trace, v.tag)}");
  TView* child =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, tag: 'child}",
           parent);
  ASSERT_NE(gViewKeyHooks.findKeyCommand, nullptr);
  EXPECT_EQ(Message(gViewKeyHooks.findKeyCommand(child, 's', kCmd)), "Save");
  // The hooks work as a pair: the frame returned by the lookup is what the send hook takes, and it
  // gets the message from there. The binding and the Save script are both in the parent, while the
  // trace records the child as the argument.
  RefVar command(gViewKeyHooks.findKeyCommand(child, 's', kCmd));
  gViewKeyHooks.sendKeyMessage(child, command);
  RefVar trace(Global("trace"));
  ASSERT_EQ(Length(trace), 1);
  EXPECT_EQ(std::string(SymbolName(GetArraySlotRef(trace.Get(), 0))), "child");
}

}  // namespace key_commands_test

namespace key_commands_test {

TEST_F(KeyCommandsTest, KeyStringScriptsTakeThePostedTextAsTheirArgument) {
  Evaluate("vars.log := []");
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewKeyStringScript: func(s) begin AddArraySlot(vars.log, s); true end}");
  // The command is made without a parameter and the text is attached as its frame parameter, which
  // is where dispatch finds the script's argument.
  RefVar command(MakeCommand(kCmdKeyString, view, kNoParameter));
  RefVar text(MakeString("hi"));
  CommandSetFrameParameter(command, text);
  gApplication->DispatchCommand(command);
  RefVar log(Global("log"));
  ASSERT_EQ(Length(log), 1);
  // Checks identity: the script receives the posted string object itself, not a copy with equal
  // text.
  EXPECT_EQ(GetArraySlotRef(log.Get(), 0), text.Get());
}

}  // namespace key_commands_test

namespace key_commands_test {

TEST_F(KeyCommandsTest, ANextKeyViewThatIsNotOpenPassesTheChainToTheParent) {
  TView* parent = Plain("[{char: $p, keyMessage: 'parentP}]");
  TView* child = Plain(nullptr, parent);
  RefVar childContext(child->context.Get());
  // The slot holds a bare template frame with no open view behind it. Unlike `none`, this does not
  // end the chain; the parent is used as if the slot were not set.
  SetSlot(childContext, "_nextKeyView", RefVar(Evaluate("{viewClass: 74}")));
  EXPECT_EQ(NextKeyCommandView(child), parent);
  EXPECT_EQ(Message(FindKeyCommand(child, 'p', 0)), "parentP");
}

}  // namespace key_commands_test
