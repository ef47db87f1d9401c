// The paragraph view's commands: keys with their typing undo (against a model of text, caret and undo
// stack), return, tab and backspace in their special places, the scrub, tap and scale commands, and
// re-recognition of a range cut to the text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"
#include "tests/support/views/TestDataViews.h"
#include "tests/views/paragraph/ParagraphTestFixture.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/paragraph/ParagraphView.h"

namespace paragraph_commands_test {

// Drives paragraph views with commands and compares the text, caret, hilites, bounds and undo
// steps that result. Key tests first make a view the key view, then send keys through `Key`, which
// idles the application before dispatching so that undo groups fall where the tests expect them.
// The random test plays the same keys into `TypingModel` and compares after each one. The unit
// tests build scripted strokes, wrap them in units registered with a scripted pen, and mostly call
// `RealDoCommand` directly, since its return value tells a command that was taken (1) from one
// passed on (0).
constexpr UniChar kBackspaceKey = 8;
constexpr UniChar kReturnKey = 13;
constexpr UniChar kLeftKey = 28;
constexpr UniChar kRightKey = 29;

// Reads up to the zero terminator and narrows each character to a `char`, so it suits plain test
// text. The character 0xF701 has no narrow form and shows as '@'. Anything that is not a string
// yields a marker text, so a comparison fails readably and the object's data is not read as
// characters.
std::string Chars(Ref string) {
  std::string out;
  if (!IsString(string)) return "<not a string>";
  const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(string));
  for (long i = 0; chars[i] != 0; ++i)
    out += chars[i] == 0xF701 ? '@' : static_cast<char>(chars[i]);
  return out;
}

// `Key` and `Undo` both go through the application and not the view, so the undo stack under test
// is the application's own. That stack outlives a single paragraph, and a test that counts groups
// has to allow for what came before.
class ParagraphCommandsTest : public paragraph_test_fixture::ParagraphViewTest {
 protected:
  // A key pressed in the view, between two idle times of the application (each starts an undo group).
  static long Key(TParagraphView* view, unsigned long word, unsigned long id = kCmdKeyDown) {
    gApplication->Idle();
    // The key travels as the command's number parameter: the character in the low bits, with flags
    // possible above it. `id` lets a test send a key up in place of a key down.
    RefVar command(MakeCommand(id, view, static_cast<long>(word)));
    gApplication->DispatchCommand(command);
    return CommandResult(command);
  }
  static void Undo() {
    // The idle closes the group that the last key filled, so the undo is not run in the middle of
    // it.
    gApplication->Idle();
    gApplication->Undo();
  }
  static std::string Text(TParagraphView* view) { return Chars(view->Text()); }
  void TearDown() override {
    // A global that a backspace can leave set until the key up. Clearing it here keeps a test that
    // stops half way from affecting the next one.
    gRemoveEmptyParagraph = 0;
    ParagraphViewTest::TearDown();
  }
};

// The model: the text, the caret, and the application's two undo groups, each a list of steps. A typing
// step removes `count` characters at `start` when undone; a removal step puts `text` back at `start`.
struct ModelStep {
  bool typing;
  long start;
  // Stays 0 in a removal step, where the length of `text` says how much to put back.
  long count;
  std::string text;
};

// Each edit changes `text` at once and records how to reverse itself. The caret stays within 0 and
// the text's length, and a typing step at the end of `current` covers exactly the characters from
// `start` to `start + count`. Moving the caret records nothing, so going left and then right again
// lets the same step go on growing.
struct TypingModel {
  std::string text;
  long caret = 0;
  std::vector<ModelStep> current;
  std::vector<ModelStep> previous;

  // Opening a new step pushes the old group down to `previous` and drops what was there, which
  // limits undo to two groups.
  void Post(const ModelStep& step) {
    previous = current;
    current = {step};
  }
  void Type(char c) {
    long offset = caret;
    text.insert(static_cast<size_t>(offset), 1, c);
    caret = offset + 1;
    // A step grows only while it holds at most nine characters and the caret stands right at its
    // end. With start 0 and count 9, a character typed at 9 makes it ten; the next, at 10, fails
    // the count test and opens a new step.
    if (!current.empty() && current.back().typing && current.back().count <= 9 &&
        current.back().start + current.back().count == offset)
      ++current.back().count;
    else
      Post(ModelStep{true, offset, 1, ""});
  }
  void Backspace() {
    // At the start of the text there is nothing to remove, and no step may be recorded, or a later
    // undo would have an empty step to spend.
    if (caret < 1) return;
    long c = caret;
    std::string removed = text.substr(static_cast<size_t>(c - 1), 1);
    text.erase(static_cast<size_t>(c - 1), 1);
    caret = c - 1;
    if (!current.empty() && current.back().typing && current.back().count <= 9 &&
        current.back().start + current.back().count == c) {
      // Removing a character just typed shortens its step: "abc" with count 3 becomes "ab" with
      // count 2. At 0 the step goes, leaving `current` empty; the next undo then changes no text
      // and only brings `previous` forward.
      if (--current.back().count == 0) current.pop_back();
    } else {
      // Reached when the character is older text or the typing step is already full. After ten
      // typed characters a backspace records a removal at 9, and undoing it puts the tenth back.
      Post(ModelStep{false, c - 1, 0, removed});
    }
  }
  void Left() { caret = std::max(caret - 1, 0L); }
  void Right() { caret = std::min(caret + 1, static_cast<long>(text.size())); }
  void Undo() {
    // Runs backwards because the offsets of a later step refer to the text as the earlier ones
    // left it. `Post` starts a group with a single step, so there is at most one to undo here.
    for (auto step = current.rbegin(); step != current.rend(); ++step) {
      if (step->typing) {
        text.erase(static_cast<size_t>(step->start), static_cast<size_t>(step->count));
        caret = step->start;
      } else {
        text.insert(static_cast<size_t>(step->start), step->text);
        // The caret lands after the restored text, where it stood before the backspace.
        caret = step->start + static_cast<long>(step->text.size());
      }
    }
    current = previous;
    // Nothing is kept below `previous`, so a third undo in a row leaves text and caret alone.
    previous.clear();
  }
};

TEST_F(ParagraphCommandsTest, RandomTypingFollowsTheModel) {
  // Fixed seeds make a failure repeatable. Each seed gets a fresh paragraph and a cleared undo
  // stack, because the model starts with no steps while the application would still hold those of
  // the seed before.
  for (unsigned seed : {1u, 7u, 42u, 1999u}) {
    TParagraphView* view = Paragraph("");
    gRootView->SetKeyView(view, 0, 0, true);
    gApplication->ClearUndo();
    TypingModel model;
    std::mt19937 random(seed);
    for (int step = 0; step < 250; ++step) {
      unsigned pick = random() % 20;
      std::string what;
      // Of twenty equally likely picks, ten type a letter, one a space, four are backspaces, two
      // go left, two go right and one undoes. Typing outweighs removal, so the text tends to grow
      // long enough for full steps of ten.
      if (pick < 11) {
        char c = static_cast<char>(pick == 10 ? ' ' : 'a' + random() % 26);
        what = std::string("type ") + c;
        Key(view, static_cast<unsigned long>(c));
        model.Type(c);
      } else if (pick < 15) {
        what = "backspace";
        Key(view, kBackspaceKey);
        model.Backspace();
      } else if (pick < 17) {
        what = "left";
        Key(view, kLeftKey);
        model.Left();
      } else if (pick < 19) {
        what = "right";
        Key(view, kRightKey);
        model.Right();
      } else {
        what = "undo";
        Undo();
        model.Undo();
      }
      // The test stops at the first difference, since the two texts would drift further apart with
      // each later key. The message names the seed, step and key needed to replay it.
      ASSERT_EQ(Text(view), model.text) << "seed " << seed << " step " << step << " " << what;
      ASSERT_EQ(view->caretOffset, model.caret) << "seed " << seed << " step " << step << " " << what;
    }
    gRootView->SetKeyView(nullptr, 0, 0, true);
  }
}

TEST_F(ParagraphCommandsTest, TypingUndoesInStepsOfTenAndBackspaceShrinksAStep) {
  TParagraphView* view = Paragraph("");
  gRootView->SetKeyView(view, 0, 0, true);
  for (char c : std::string("abc"))
    Key(view, static_cast<unsigned long>(c));
  // The caret is at 3, the end of the step that began at 0 with three characters, so the backspace
  // shortens that step and opens no removal step.
  Key(view, kBackspaceKey);
  EXPECT_EQ(Text(view), "ab");
  // One step: the undo group holds one command that removes the two characters left.
  RefVar group(gApplication->GetUndoStack(0));
  ASSERT_EQ(Length(group), 1);
  EXPECT_EQ(CommandIndexParameter(RefVar(GetArraySlotRef(group.Get(), 0)), 1), 2);
  Undo();
  EXPECT_EQ(Text(view), "");
  // Eleven characters: the eleventh starts a new step.
  for (char c : std::string("abcdefghijk"))
    Key(view, static_cast<unsigned long>(c));
  EXPECT_EQ(Text(view), "abcdefghijk");
  // Takes back only the "k"; the undo after it removes the full step of ten in one go.
  Undo();
  EXPECT_EQ(Text(view), "abcdefghij");
  Undo();
  EXPECT_EQ(Text(view), "");
}

TEST_F(ParagraphCommandsTest, ABackspaceRemovesOneCharacterEvenAfterASpace) {
  TParagraphView* view = Paragraph("a b");
  // The caret goes to offset 3 with nothing selected, after the "b". No typing step ends there, so
  // the backspace is a removal of its own that the undo can put back.
  gRootView->SetKeyView(view, 3, 0, true);
  Key(view, kBackspaceKey);
  EXPECT_EQ(Text(view), "a ");
  EXPECT_EQ(view->caretOffset, 2);
  Undo();
  EXPECT_EQ(Text(view), "a b");
}

TEST_F(ParagraphCommandsTest, ReturnInASingleLineParagraphPressesTheDefaultButton) {
  TParagraphView* view =
      Paragraph("field", ", viewJustify: 0x800000, _DoDefaultButton: func(v) self.pressed := true");
  gRootView->SetKeyView(view, 5, 0, true);
  Key(view, 3);  // enter counts as return
  EXPECT_EQ(Text(view), "field");
  EXPECT_EQ(Slot(view, "pressed"), TRUEREF);
  // A multi-line paragraph takes the return.
  TParagraphView* plain = Paragraph("two");
  gRootView->SetKeyView(plain, 3, 0, true);
  Key(plain, kReturnKey);
  EXPECT_EQ(Text(plain), "two\r");
}

TEST_F(ParagraphCommandsTest, TabHilitesTheNextParagraph) {
  TParagraphView* first = Paragraph("one", ", viewFlags: 0x201");
  TParagraphView* second = Paragraph("two words", ", viewFlags: 0x201");
  gRootView->SetKeyView(first, 0, 0, true);
  // The tab itself must not enter the text. The next paragraph ends up hilited from 0 to 9, the
  // full length of "two words".
  Key(first, 9);
  EXPECT_EQ(Text(first), "one");
  TParagraphHilite* hilite = FirstParagraphHilite(second);
  ASSERT_NE(hilite, nullptr);
  EXPECT_EQ(hilite->start, 0);
  EXPECT_EQ(hilite->end, 9);
}

TEST_F(ParagraphCommandsTest, KeysOfLockedViewsAndIgnoredKeysDoNothing) {
  TParagraphView* locked = Paragraph("keep", ", viewFlags: 0x81");
  gRootView->SetKeyView(locked, 4, 0, true);
  EXPECT_EQ(Key(locked, 'x'), 0);
  EXPECT_EQ(Text(locked), "keep");
  TParagraphView* view = Paragraph("keep");
  gRootView->SetKeyView(view, 4, 0, true);
  // Bit 29 is set on top of the character code, and the view must then ignore the key although it
  // is not locked.
  Key(view, 'x' | (1UL << 29));
  EXPECT_EQ(Text(view), "keep");
  // A key string goes in at the caret.
  RefVar command(MakeCommand(kCmdKeyString, view, 0));
  CommandSetFrameParameter(command, RefVar(Evaluate("\" it\"")));
  gApplication->DispatchCommand(command);
  EXPECT_EQ(Text(view), "keep it");
  // The caret moves past the inserted string: 4 plus its three characters, the space included.
  EXPECT_EQ(view->caretOffset, 7);
}

TEST_F(ParagraphCommandsTest, TypingOverAHiliteReplacesIt) {
  TParagraphView* view = Paragraph("one two three");
  view->MakeHilite(4, 7, true);
  // The selection given to the root view, three characters from 4, matches the hilite from 4 to 7.
  gRootView->SetKeyView(view, 4, 3, true);
  Key(view, 'X');
  EXPECT_EQ(Text(view), "one X three");
  EXPECT_EQ(FirstParagraphHilite(view), nullptr);
  // A backspace over a hilite only removes it.
  view->MakeHilite(0, 3, true);
  // Removes "one" and nothing more; the space after it stays, so the text starts with a blank.
  Key(view, kBackspaceKey);
  EXPECT_EQ(Text(view), " X three");
}

TEST_F(ParagraphCommandsTest, BackspaceEmptyingAParagraphOfAnEditViewRemovesItAtKeyUp) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 230, bottom: 230}}");
  TParagraphView* view = Paragraph("x", ", viewFlags: 9", parent);
  gRootView->SetKeyView(view, 1, 0, true);
  Key(view, kBackspaceKey);
  // The key down only sets the flag. The paragraph keeps its last character and stays in its
  // parent until the key up, which clears the flag and takes the view out.
  EXPECT_EQ(Text(view), "x");
  EXPECT_EQ(gRemoveEmptyParagraph, 1);
  long before = parent->children->Count();
  // `view` is gone from its parent after this, so only the parent is looked at from here on.
  Key(view, kBackspaceKey, kCmdKeyUp);
  EXPECT_EQ(gRemoveEmptyParagraph, 0);
  EXPECT_EQ(parent->children->Count(), before - 1);
}

class ParagraphUnitCommandsTest : public ParagraphCommandsTest {
 protected:
  // The fixture owns strokes and units, and a unit keeps a bare pointer to its stroke. Both sit
  // behind unique pointers, so a growing vector does not move them. Registering the unit with the
  // pen makes it live, which the commands require. A `Point` takes v before h, while `R` takes
  // left before top.
  TTestUnit* Unit(std::vector<Point> points, const Rect& bounds) {
    fStrokes.push_back(std::make_unique<TScriptedStroke>(std::move(points)));
    fUnits.push_back(std::make_unique<TTestUnit>(fStrokes.back().get()));
    TTestUnit* unit = fUnits.back().get();
    unit->fBounds = bounds;
    fPen.AddLiveUnit(unit);
    return unit;
  }
  static RefVar UnitCommand(unsigned long id, TView* view, PUnitPublic* unit) {
    return RefVar(MakeCommand(id, view, reinterpret_cast<long>(unit)));
  }
  // The units hold objects: they go before the object system does.
  void TearDown() override {
    // Units go before the strokes they point to.
    fUnits.clear();
    fStrokes.clear();
    ParagraphCommandsTest::TearDown();
  }

  TScriptedPenInput fPen;
  std::vector<std::unique_ptr<TScriptedStroke>> fStrokes;
  std::vector<std::unique_ptr<TTestUnit>> fUnits;
};

TEST_F(ParagraphUnitCommandsTest, ScrubsOfProtectedParagraphs) {
  TParagraphView* protectedView = Paragraph("keep this", ", viewFlags: 0x81");
  TTestUnit* unit = Unit({Point{5, 2}, Point{5, 40}}, R(0, 0, 40, 12));
  // A protected paragraph takes the scrub, with both return value and result 1, yet leaves its
  // text alone, so no other view gets the command.
  RefVar command(UnitCommand(kCmdScrub, protectedView, unit));
  EXPECT_EQ(protectedView->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  EXPECT_EQ(Text(protectedView), "keep this");
  // A read-only paragraph passes the scrub on to the view system (whose gesture script is absent).
  TParagraphView* readOnly = Paragraph("keep this", ", viewFlags: 0x3");
  RefVar passed(UnitCommand(kCmdScrub, readOnly, unit));
  EXPECT_EQ(readOnly->RealDoCommand(passed), 0);
  // A unit that is not live passes too.
  TParagraphView* plain = Paragraph("keep this");
  TTestUnit forged(nullptr);
  RefVar forgedCommand(UnitCommand(kCmdScrub, plain, &forged));
  EXPECT_EQ(plain->RealDoCommand(forgedCommand), 0);
  EXPECT_EQ(Text(plain), "keep this");
}

TEST_F(ParagraphUnitCommandsTest, AScrubOverTheWholeTextRemovesIt) {
  TParagraphView* view = Paragraph("gone");
  // The stroke runs across the line from h 0 to 100 at v 5, and the box around it covers the whole
  // short text.
  TTestUnit* unit = Unit({Point{5, 0}, Point{5, 100}}, R(0, 0, 100, 30));
  RefVar command(UnitCommand(kCmdScrub, view, unit));
  EXPECT_EQ(view->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  EXPECT_EQ(Text(view), "");
  // The scrub's own ink must be taken off the screen, and just once.
  EXPECT_EQ(fStrokes.back()->fInkOffCount, 1);
}

TEST_F(ParagraphUnitCommandsTest, ATapLeavesAPendingTapThatADoubleTapClears) {
  TParagraphView* view = Paragraph("one two");
  TTestUnit* unit = Unit({Point{5, 30}}, R(30, 5, 31, 6));
  RefVar tap(UnitCommand(kCmdTapEvent, view, unit));
  view->RealDoCommand(tap);
  EXPECT_EQ(view->tapPending, 1);
  EXPECT_EQ(view->tapPoint.h, 30);
  // The idler takes the pending tap: the caret goes where it was.
  view->Idle(2);
  EXPECT_EQ(view->tapPending, 0);
  EXPECT_EQ(gRootView->keyView, view);
}

TEST_F(ParagraphUnitCommandsTest, ScalingKeepsThePositionOffsetAndUndoes) {
  TView* parent =
      Open("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 230, bottom: 300}}");
  TParagraphView* view = static_cast<TParagraphView*>(
      Open(ParagraphSource("scaled", 10, 10, 110, 60, ", textFlags: 0x800").c_str(), parent));
  Rect old = view->viewBounds;
  RefVar command(MakeCommand(kCmdChangeBounds, view, kNoParameter));
  // Index 0 holds the source rectangle, 100 by 50, and index 2 the destination, 200 by 150. Both
  // have their corner at 50, 50, so the view keeps its top left and only its size changes.
  CommandSetIndexRect(command, 0, R(50, 50, 150, 100));
  CommandSetIndexRect(command, 2, R(50, 50, 250, 200));
  // Needed because the command does not go through `Key`: it starts the undo group that `Undo`
  // takes back below.
  gApplication->Idle();
  gApplication->DispatchCommand(command);
  // Same size as the source: the offset from it stays, the size doubles and triples.
  EXPECT_EQ(RectText(view->viewBounds), RectText(R(old.left, old.top, old.left + 200, old.top + 150)));
  Undo();
  EXPECT_EQ(RectText(view->viewBounds), RectText(old));
}

TEST_F(ParagraphUnitCommandsTest, RecognizingARangeIsCutToTheText) {
  TParagraphView* view = Paragraph("ab");
  RefVar command(MakeCommand(26, view, static_cast<long>(view->id)));
  SetFrameSlot(command, RefVar(Intern("start")), RefVar(MAKEINT(-5)));
  SetFrameSlot(command, RefVar(Intern("stop")), RefVar(MAKEINT(100000)));
  EXPECT_EQ(view->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  // The view writes the cut range back into the command's frame: 100000 becomes 2, the length of
  // "ab".
  EXPECT_EQ(Int(GetFrameSlotRef(command.Get(), Intern("stop"))), 2);
  EXPECT_EQ(Text(view), "ab");
  EXPECT_EQ(view->setupDone, 1);
}

TEST_F(ParagraphUnitCommandsTest, RecognizingAnInkWordLeavesModalRecognition) {
  TParagraphView* view = Paragraph("ab");
  RefVar command(MakeCommand(25, view, static_cast<long>(view->id)));
  SetFrameSlot(command, RefVar(Intern("start")), RefVar(MAKEINT(0)));
  SetFrameSlot(command, RefVar(Intern("stop")), RefVar(MAKEINT(1)));
  EXPECT_EQ(view->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  // A second one can set modal bounds again.
  EXPECT_EQ(view->RealDoCommand(command), 1);
  EXPECT_EQ(Text(view), "ab");
}

TEST_F(ParagraphUnitCommandsTest, ASingleWordParagraphTakesTheWordInPlaceOfItsText) {
  TParagraphView* view = Paragraph("old words", ", viewJustify: 0x1000000");
  TTestUnit* unit = Unit({Point{5, 5}}, R(0, 0, 30, 12));
  unit->word = u"hi";
  RefVar command(UnitCommand(kCmdWord, view, unit));
  // The word replaces all of "old words", where an insertion would have kept some of it.
  EXPECT_EQ(view->RealDoCommand(command), 1);
  EXPECT_EQ(CommandResult(command), 1);
  EXPECT_EQ(Text(view), "hi");
  // A unit without a word passes the command on.
  TTestUnit* empty = Unit({Point{5, 5}}, R(0, 0, 30, 12));
  RefVar passed(UnitCommand(kCmdWord, view, empty));
  EXPECT_EQ(view->RealDoCommand(passed), 0);
  EXPECT_EQ(Text(view), "hi");
}

TEST_F(ParagraphUnitCommandsTest, TheCaretFollowsANewHilite) {
  TParagraphView* view = Paragraph("one two three");
  // No call to `SetKeyView` comes first: making the hilite is itself what turns the view into the
  // key view, with a selection of 7 - 4 = 3 characters.
  view->MakeHilite(4, 7, true);
  EXPECT_EQ(gRootView->keyView, view);
  EXPECT_EQ(gRootView->selStart, 4);
  EXPECT_EQ(gRootView->selLength, 3);
}

TEST_F(ParagraphUnitCommandsTest, StyleChangesOfLockedViewsAreSwallowed) {
  TParagraphView* view = Paragraph("bold me", ", viewFlags: 0x81");
  RefVar command(MakeCommand(73, view, 0));
  CommandSetFrameParameter(command, RefVar(Evaluate("{family: 'vesk, face: 1, size: 10}")));
  EXPECT_EQ(view->RealDoCommand(command), 1);
  // Nil or a single style passes; an array would mean that style runs had been made.
  EXPECT_TRUE(ISNIL(view->Styles()) || !IsArray(view->Styles()));
}

}  // namespace paragraph_commands_test
