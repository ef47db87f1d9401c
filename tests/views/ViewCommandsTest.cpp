// The commands every view handles: input scripts and what passes to the parent, data added and removed
// with their undo commands, moves and scaling undone, hilites, commands to children, closing only live
// children, keys with their key commands and the caps-lock key, and the caret defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/ViewCommands.h"

namespace view_commands_test {

// Drives views with commands built by hand and checks what they leave behind in the view tree, on
// undo stack 0 of gApplication and in vars.trace, the script array to which the views' own scripts
// append. Commands go either through gApplication or straight to a view's RealDoCommand or
// HandleKeyEvent, whose return value then tells whether that view handled them. The trace is not
// emptied within a test, so each expected string also holds what earlier steps added. The key
// hooks and gHardCapsLock are globals that outlive a test, so TearDown puts them back before the
// base class takes its turn.
class ViewCommandsTest : public BootedViewTest {
 protected:
  void TearDown() override {
    gViewKeyHooks = TViewKeyHooks{};
    gHardCapsLock = false;
    ViewTest::TearDown();
  }
  // Joins the trace with single spaces: integers in decimal, symbols by name, anything else as
  // "?". An empty trace gives an empty string, so a test can also prove that no script ran.
  static std::string Trace() {
    std::string out;
    RefVar trace(Global("trace"));
    for (long k = 0; k < Length(trace); ++k) {
      Ref item = GetArraySlotRef(trace.Get(), k);
      if (!out.empty()) out += " ";
      out += ISINT(item) ? std::to_string(RINT(item)) : IsSymbol(item) ? SymbolName(item) : "?";
    }
    return out;
  }
  // Serves commands that need nothing beyond one integer parameter. Tests that add a frame or
  // indexed parameters build the command themselves, because those must be set before it is
  // dispatched.
  static long Dispatch(unsigned long id, TView* view, long parameter) {
    RefVar command(MakeCommand(id, view, parameter));
    return gApplication->DispatchCommand(command);
  }
};

// The flags 0x201 differ from the plain view's 1 by the bit 0x200, which decides whether a click
// runs the view's own viewClickScript.
constexpr const char* kParent =
    "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 100, bottom: 100},"
    " viewClickScript: func(unit) begin AddArraySlot(vars.trace, 'parent); true end}";

// The plain view has a click script too, but lacks the bit 0x200, so its click ends up at the
// parent and 'plain never appears in the trace.
TEST_F(ViewCommandsTest, ClicksGoToClickableViewsAndSkipStopsThem) {
  TView* parent = Open(kParent);
  TView* plain = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewClickScript: func(unit) AddArraySlot(vars.trace, 'plain)}",
      parent);
  TView* skipping = Open(
      "{viewClass: 74, viewFlags: 0x201, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewClickScript: func(unit) begin AddArraySlot(vars.trace, 'skip); 'skip end}",
      parent);
  EXPECT_EQ(Dispatch(kCmdClick, plain, 0x1000), 1);
  EXPECT_EQ(Trace(), "parent");
  // A script that returns 'skip ends the click: the dispatch gives 0 and the parent is not asked,
  // so the trace gains "skip" but no second "parent".
  EXPECT_EQ(Dispatch(kCmdClick, skipping, 0x1000), 0);
  EXPECT_EQ(Trace(), "parent skip");
}

TEST_F(ViewCommandsTest, GestureScriptsSwallowTheirExceptions) {
  // The script records the id before it throws, so the trace proves that it ran, while the result
  // 1 shows that the exception did not get out of the dispatch.
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewGestureScript: func(unit, id) begin AddArraySlot(vars.trace, id); throw('|evt.ex.msg|, \"no\") "
      "end}");
  gRootView->dropHilitesFirst = false;
  EXPECT_EQ(Dispatch(kCmdScrub, view, 0), 1);
  EXPECT_EQ(Dispatch(kCmdTapEvent, view, 0), 1);
  EXPECT_EQ(Trace(), "13 49");
}

TEST_F(ViewCommandsTest, AddedDataKeepsOrTakesItsIdAndUndoRemovesIt) {
  // Set before the first command, because the test calls Undo twice and expects the second call to
  // reverse the first.
  Evaluate("vars.userConfiguration.undoRedo := true");
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  RefVar data(Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 1, top: 1, right: 9, bottom: 9}}"));
  // With kNoParameter the new view keeps an id of its own; the later command passes 777 instead,
  // and the view can then be found under that number.
  RefVar add(MakeCommand(kCmdAddData, parent, kNoParameter));
  CommandSetFrameParameter(add, data);
  gApplication->DispatchCommand(add);
  ASSERT_EQ(parent->children->Count(), 1);
  auto* added = static_cast<TView*>(parent->children->At(0));
  // The command also carries the result back: after the dispatch its parameter holds the address
  // of the new view.
  EXPECT_EQ(CommandParameter(add), reinterpret_cast<long>(added));
  // The id is copied out now because the undo takes the view away, after which the pointer must
  // not be used. Later checks fetch the child from the parent again.
  long ownID = static_cast<long>(added->id);
  // The undo command removes it by its id, and undoing that adds it again with the same id.
  gApplication->Undo();
  EXPECT_EQ(parent->children->Count(), 0);
  ASSERT_EQ(Length(RefVar(gApplication->GetUndoStack(0))), 1);
  RefVar inverse(GetArraySlotRef(gApplication->GetUndoStack(0), 0));
  EXPECT_EQ(CommandID(inverse), kCmdAddData);
  EXPECT_EQ(CommandParameter(inverse), ownID);
  gApplication->Undo();
  ASSERT_EQ(parent->children->Count(), 1);
  EXPECT_EQ(static_cast<TView*>(parent->children->At(0))->id, ownID);
  // Another integer becomes the view's id.
  RefVar again(MakeCommand(kCmdAddData, parent, 777));
  CommandSetFrameParameter(again, data);
  gApplication->DispatchCommand(again);
  EXPECT_NE(parent->FindID(777), nullptr);
  // Removing an id that no child has does nothing.
  Dispatch(kCmdRemoveData, parent, 99999);
  // The two are the view brought back by the second undo and the one with id 777.
  EXPECT_EQ(parent->children->Count(), 2);
}

TEST_F(ViewCommandsTest, MovingAndUndoingBringsTheViewBack) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  TView* view =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 10, top: 20, right: 30, bottom: 40}}", parent);
  RefVar move(MakeCommand(kCmdMove, view, kNoParameter));
  // Index 0 is the horizontal offset and index 1 the vertical one: left 10 and right 30 become 15
  // and 35, top 20 and bottom 40 become 13 and 33.
  CommandSetIndexParameter(move, 0, 5);
  CommandSetIndexParameter(move, 1, -7);
  gApplication->DispatchCommand(move);
  EXPECT_EQ(RectText(view->viewBounds), RectText(R(15, 13, 35, 33)));
  // The inverse is addressed to the parent as a move of one of its children, not to the moved view
  // itself.
  RefVar undo(GetArraySlotRef(gApplication->GetUndoStack(0), 0));
  EXPECT_EQ(CommandID(undo), kCmdMoveChild);
  EXPECT_EQ(CommandReceiver(undo), parent);
  gApplication->Undo();
  EXPECT_EQ(RectText(view->viewBounds), RectText(R(10, 20, 30, 40)));
}

TEST_F(ViewCommandsTest, ChangingBoundsOfAProtectedViewDoesNothing) {
  // 0x81 adds the bit 0x80 to the flags 1 used elsewhere, and that bit is what blocks the change.
  TView* view =
      Open("{viewClass: 74, viewFlags: 0x81, viewBounds: {left: 10, top: 20, right: 30, bottom: 40}}");
  RefVar scale(MakeCommand(kCmdChangeBounds, view, kNoParameter));
  // The rectangle at index 0 repeats the present bounds and the one at index 2 gives the new ones.
  CommandSetIndexRect(scale, 0, R(10, 20, 30, 40));
  CommandSetIndexRect(scale, 2, R(0, 0, 60, 60));
  // The command still counts as handled although nothing changes, so the bounds and the empty undo
  // stack are the real evidence.
  EXPECT_EQ(view->RealDoCommand(scale), 1);
  EXPECT_EQ(RectText(view->viewBounds), RectText(R(10, 20, 30, 40)));
  EXPECT_EQ(Length(RefVar(gApplication->GetUndoStack(0))), 0);
}

TEST_F(ViewCommandsTest, HilitesAreAddedAndRemoved) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  EXPECT_FALSE(view->Hilited());
  RefVar hilite(MakeString("h"));
  RefVar add(MakeCommand(kCmdAddHilite, view, kNoParameter));
  // Adding expects the hilite wrapped in a frame under the slot "hilite", whereas removing takes
  // the hilite object itself.
  RefVar wrapped(AllocateFrame());
  SetSlot(wrapped, "hilite", hilite);
  CommandSetFrameParameter(add, wrapped);
  gApplication->DispatchCommand(add);
  RefVar hilites(Slot(view, "hilites"));
  ASSERT_EQ(Length(hilites), 1);
  // Compares references, so the array must hold the very same object and not an equal string.
  EXPECT_EQ(GetArraySlotRef(hilites.Get(), 0), hilite.Get());
  EXPECT_TRUE(view->Hilited());
  RefVar remove(MakeCommand(kCmdRemoveHilite, view, kNoParameter));
  CommandSetFrameParameter(remove, hilite);
  gApplication->DispatchCommand(remove);
  // The array fetched before the removal is measured again, so this also shows that the removal
  // changes it in place.
  EXPECT_EQ(Length(hilites), 0);
}

TEST_F(ViewCommandsTest, CommandsToChildrenAndToAChildById) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  const char* child =
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, n: %d,"
      " viewScrollUpScript: func() AddArraySlot(vars.trace, n)}";
  char source[256];
  std::vector<TView*> kids;
  // Each child gets its own n, so if the scroll scripts did run, the trace would read "1 2 3".
  for (int k = 1; k <= 3; ++k) {
    std::snprintf(source, sizeof source, child, k);
    kids.push_back(Open(source, parent));
  }
  RefVar all(MakeCommand(kCmdScrollUp, parent, kNoParameter));
  CommandSetID(all, kCmdToEveryChild);
  EXPECT_EQ(parent->RealDoCommand(all), 1);
  // 73 hands the command itself on: its id stays 73, which the children do not handle.
  EXPECT_EQ(Trace(), "");
  // The parameter is the id of the middle child, so only that one shifts, from left 0 to 3, and
  // its first sibling stays put.
  RefVar moveChild(MakeCommand(kCmdMoveChild, parent, static_cast<long>(kids[1]->id)));
  CommandSetIndexParameter(moveChild, 0, 3);
  gApplication->DispatchCommand(moveChild);
  EXPECT_EQ(kids[1]->viewBounds.left, 3);
  EXPECT_EQ(kids[0]->viewBounds.left, 0);
}

TEST_F(ViewCommandsTest, CloseTakesOnlyALiveChild) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  TView* other = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  TView* child =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}", parent);
  // Counted once all three views are open, so that any view closed by mistake shows up as a
  // difference.
  long live = LiveViewCount();
  // An integer that names no view, and a view that is not this one's child: nothing happens.
  auto close = [&](long parameter) {
    RefVar command(MakeCommand(kCmdClose, parent, parameter));
    return parent->RealDoCommand(command);
  };
  // The parameter is a view's address held in an integer. This one points at no view, so it has to
  // be compared with the children before anything reads through it.
  EXPECT_EQ(close(0x12345678), 1);
  EXPECT_EQ(close(reinterpret_cast<long>(other)), 1);
  EXPECT_EQ(LiveViewCount(), live);
  EXPECT_EQ(close(reinterpret_cast<long>(child)), 1);
  EXPECT_EQ(LiveViewCount(), live - 1);
  EXPECT_EQ(parent->children->Count(), 0);
}

TEST_F(ViewCommandsTest, OpenFindsOrBuildsTheChildAndShowsIt) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 100, bottom: 100}}");
  RefVar childTemplate(
      Template("{viewClass: 74, viewFlags: 0, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
               " viewShowScript: func() AddArraySlot(vars.trace, 'shown)}"));
  RefVar open(MakeCommand(kCmdOpen, parent, kNoParameter));
  CommandSetFrameParameter(open, childTemplate);
  gApplication->DispatchCommand(open);
  ASSERT_EQ(parent->children->Count(), 1);
  auto* child = static_cast<TView*>(parent->children->At(0));
  // The template starts with viewFlags 0, so the visible bit can only come from the open command.
  EXPECT_NE(child->viewFlags & vVisible, 0u);
  // Sending the same command again finds the child already built from this template, so no second
  // one appears.
  gApplication->DispatchCommand(open);
  EXPECT_EQ(parent->children->Count(), 1);
}

TEST_F(ViewCommandsTest, KeysRunKeyScriptsThenKeyCommands) {
  // For any character but $a the if has no else and yields nil, and the event then goes on to the
  // key commands.
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9},"
      " viewKeyDownScript: func(c, k) if c = $a then AddArraySlot(vars.trace, 'script) }");
  // Static so that the hook lambda can reach it without a capture, and cleared because it keeps
  // its contents if the test runs more than once in a process.
  static std::vector<std::string> sent;
  sent.clear();
  // The characters are taken as given, without translating their key codes.
  gViewKeyHooks.translateKey = nullptr;
  gViewKeyHooks.findKeyCommand = [](TView*, unsigned long character, unsigned long) -> Ref {
    if (character == 'b') {
      RefVar frame(AllocateFrame());
      SetFrameSlot(frame, RefVar(Intern("keyMessage")), RefVar(Intern("KeyB")));
      SetFrameSlot(frame, RefVar(Intern("modifiers")), RefVar(MAKEINT(0)));
      return frame.Get();
    }
    if (character == 'c') {
      RefVar frame(AllocateFrame());
      SetFrameSlot(frame, RefVar(Intern("keyMessage")), RefVar(Intern("KeyC")));
      // The 4 is the bit that lets a command repeat. KeyB has modifiers 0, so its repeat is
      // reported as handled but never sent.
      SetFrameSlot(frame, RefVar(Intern("modifiers")), RefVar(MAKEINT(4)));
      return frame.Get();
    }
    return NILREF;
  };
  gViewKeyHooks.sendKeyMessage = [](TView*, const RefVar& keyCommand) {
    // The "+" records that gInRepeatedKeyCommand was set at the moment of sending; by the end of
    // the test it must be 0 again.
    sent.push_back(std::string(SymbolName(GetFrameSlotRef(keyCommand.Get(), Intern("keyMessage")))) +
                   (gInRepeatedKeyCommand != 0 ? "+" : ""));
  };
  auto key = [&](unsigned long id, unsigned long character) {
    RefVar command(MakeCommand(id, view, static_cast<long>(character)));
    return view->HandleKeyEvent(command, id, nullptr);
  };
  EXPECT_TRUE(key(kCmdKeyDown, 'a'));
  EXPECT_EQ(Trace(), "script");
  EXPECT_TRUE(key(kCmdKeyDown, 'b'));
  EXPECT_TRUE(key(kCmdKeyRepeat, 'b'));  // swallowed: no repeat bit
  EXPECT_TRUE(key(kCmdKeyRepeat, 'c'));  // sent again
  EXPECT_FALSE(key(kCmdKeyUp, 'b'));
  EXPECT_FALSE(key(kCmdKeyDown, 'z'));
  EXPECT_EQ(sent, (std::vector<std::string>{"KeyB", "KeyC+"}));
  EXPECT_EQ(gInRepeatedKeyCommand, 0);
}

TEST_F(ViewCommandsTest, TheCapsLockKeyTellsTheInfoButtons) {
  TView* view = Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}}");
  Evaluate(
      "vars._infoButtons := [{SetCapsLock: func(on) AddArraySlot(vars.trace, if on then 'on else 'off)},"
      " {SetCapsLock: func(on) AddArraySlot(vars.trace, 'second)}]");
  gHardCapsLock = true;
  // The key code sits above the low 16 bits, which hold the character and are zero here.
  const long capsDown = static_cast<long>(kCapsLockKeyCode << 16);
  RefVar command(MakeCommand(kCmdKeyDown, view, capsDown));
  EXPECT_TRUE(view->HandleKeyEvent(command, kCmdKeyDown, nullptr));
  EXPECT_EQ(Trace(), "on second");
  // The same key with the bit 0x1000000 set is not handled, and the buttons are not told again.
  RefVar marked(MakeCommand(kCmdKeyDown, view, capsDown | 0x1000000));
  EXPECT_FALSE(view->HandleKeyEvent(marked, kCmdKeyDown, nullptr));
  EXPECT_EQ(Trace(), "on second");
}

TEST_F(ViewCommandsTest, CaretDefaultsAndTextFlags) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, textFlags: 0x9000}");
  Rect caret = R(1, 2, 3, 4);
  view->OffsetToCaret(0, &caret);
  // The default moves top and bottom to -32768, the lowest signed 16-bit value, and leaves left as
  // it was.
  EXPECT_EQ(caret.top, -32768);
  EXPECT_EQ(caret.bottom, -32768);
  EXPECT_EQ(caret.left, 1);
  // 0x9000 is 36864, beyond the signed 16-bit limit of 32767, so the value must not be narrowed on
  // the way out.
  EXPECT_EQ(view->TextFlags(), 0x9000);
  EXPECT_EQ(view->GetSelection(), NILREF);
  TView* plain = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, textFlags: 'x}");
  // A textFlags slot that holds a symbol instead of an integer counts as 0.
  EXPECT_EQ(plain->TextFlags(), 0);
}

}  // namespace view_commands_test
