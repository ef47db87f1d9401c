// Edit commands: typing grows one command that undoes and redoes as a whole, deletions reach back to the
// previous line, restyling a caret cannot be undone, moves undo themselves, `Execute` walks the states,
// a command that fails is dead and leaves the document as before the failed step; and a seeded model
// check of random edits with random undo and redo chains.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/text/engine/EngineRootFixture.h"
#include "text/engine/TXCommand.h"

namespace tx_command_test {

using namespace engine_root_fixture;

// The undo history as a view keeps it: commands done so far, the document after each, and the key
// command that is still growing.
class TEditor {
 public:
  // The document as it is before any command becomes entry 0. The list of states is therefore one
  // longer than the list of commands, and `fStates[fDone]` is what the document should be now.
  explicit TEditor(TEngineDoc& doc) : fDoc(doc) { fStates.push_back(doc.State()); }

  Dazidizivi& Root() { return fDoc.fRoot; }

  // The command must have been carried out already, since the document as it stands is recorded as
  // the state after it. Commands that were undone are dropped first, with their states and
  // selections, so a new edit ends the chance to redo. A selection of -1 means that `Expect` does
  // not compare it.
  void Push(std::unique_ptr<TXCommand> command, long undoStart = -1, long undoEnd = -1, long redoStart = -1,
            long redoEnd = -1) {
    fCommands.resize(fDone);
    fStates.resize(fDone + 1);
    fSelections.resize(fDone);
    fCommands.push_back(std::move(command));
    fSelections.push_back({undoStart, undoEnd, redoStart, redoEnd});
    fStates.push_back(fDoc.State());
    ++fDone;
  }

  // A text-changing key: added to the growing key command when it takes it, else a new one.
  void Key(unsigned short ch) {
    unsigned int flags = Root().GetKeyDownFlags(ch);
    if (!(flags & kTXKeyChangesText)) return;
    // Starting from this value sends the key to a new command when no key command can grow. One
    // can grow only while it is the last command done and nothing stands undone after it.
    long result = kTXKeyNeedsNewCommand;
    if (fTyping != nullptr && fDone == fCommands.size() && fCommands[fDone - 1].get() == fTyping)
      result = fTyping->NewKey(&ch, 1, 0, flags, nullptr);
    if (result == kTXKeyNeedsNewCommand) {
      // The first key is passed twice: `ITXKeyCommand` sets the command up for it and `NewKey`
      // carries it out. This has to happen before `Push`, which records the document with the key
      // already in it. The raw pointer is taken before ownership moves to the list.
      auto command = std::make_unique<TXKeyCommand>();
      unsigned char noUndo = 0;
      ASSERT_EQ(command->ITXKeyCommand(&Root(), &ch, 1, flags, &noUndo), 0);
      ASSERT_EQ(noUndo, 0);
      fTyping = command.get();
      command->NewKey(&ch, 1, 0, flags, nullptr);
      Push(std::move(command));
    } else {
      // The command took the key, so the state after it is overwritten instead of a new one being
      // added. Undo then leads back to before the first key and redo to after the last one.
      fStates[fDone] = fDoc.State();
    }
  }

  // `Execute` on a command that is done undoes it. Once `fDone` is lowered, `fStates[fDone]` is
  // the document before that command, and `fSelections[fDone]` belongs to the command itself.
  void Undo() {
    ASSERT_GT(fDone, 0u);
    ASSERT_EQ(fCommands[fDone - 1]->Execute(nullptr), 0);
    ASSERT_EQ(fCommands[fDone - 1]->State(), kTXCommandUndone);
    --fDone;
    SCOPED_TRACE("undo of a command of kind " + std::to_string(fCommands[fDone]->Kind()));
    Expect(fStates[fDone], fSelections[fDone][0], fSelections[fDone][1]);
  }
  // The counterpart of `Undo`: `Execute` on an undone command does it again. `fDone` is raised
  // first, so the state is at `fDone` but the selections of the command are at `fDone - 1`.
  void Redo() {
    ASSERT_LT(fDone, fCommands.size());
    ASSERT_EQ(fCommands[fDone]->Execute(nullptr), 0);
    ASSERT_EQ(fCommands[fDone]->State(), kTXCommandDone);
    ++fDone;
    SCOPED_TRACE("redo of a command of kind " + std::to_string(fCommands[fDone - 1]->Kind()));
    Expect(fStates[fDone], fSelections[fDone - 1][2], fSelections[fDone - 1][3]);
  }
  void Expect(const SDocState& expected, long selStart, long selEnd) {
    fDoc.CheckInvariants();
    SDocState now = fDoc.State();
    ASSERT_TRUE(now == expected) << Describe(now) << "\nexpected " << Describe(expected);
    // Key commands are pushed without selections, so for them this part is skipped and the
    // document alone is compared.
    if (selStart >= 0) {
      EXPECT_EQ(now.selStart, selStart);
      EXPECT_EQ(now.selEnd, selEnd);
    }
  }

  TEngineDoc& fDoc;
  std::vector<std::unique_ptr<TXCommand>> fCommands;
  std::vector<SDocState> fStates;
  // For each command the selection expected after undo, start and end, then the one expected after
  // redo.
  std::vector<std::array<long, 4>> fSelections;
  // The number of commands in force: those below this index are done, and those from it on are
  // undone and wait for a redo.
  size_t fDone = 0;
  // Not owned: the command belongs to `fCommands` and may have been dropped by `Push`. `Key`
  // therefore compares the pointer with the last command done before using it.
  TXKeyCommand* fTyping = nullptr;
};

class TXCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { fDoc = std::make_unique<TEngineDoc>(); }
  // The document is destroyed before the registries are torn down, so it does not outlive them.
  void TearDown() override {
    fDoc.reset();
    TEngineDoc::TearDownRegistries();
  }
  Dazidizivi& Root() { return fDoc->fRoot; }
  std::unique_ptr<TEngineDoc> fDoc;
};

TEST_F(TXCommandTest, TypingThreeCharactersUndoesAndRedoesAsOne) {
  ASSERT_EQ(fDoc->Insert(0, u"ab"), 0);
  fDoc->Select(1, 1);
  TEditor editor(*fDoc);
  for (char16_t c : std::u16string(u"xyz"))
    editor.Key(static_cast<unsigned short>(c));
  // The three keys grew one command, so a single undo takes all of them back and returns the caret
  // to 1, and a single redo puts it behind them at 1 + 3 = 4.
  ASSERT_EQ(editor.fCommands.size(), 1u);
  EXPECT_EQ(fDoc->State().chars, u"axyzb");
  editor.Undo();
  EXPECT_EQ(fDoc->State().chars, u"ab");
  EXPECT_EQ(fDoc->State().selStart, 1);
  editor.Redo();
  EXPECT_EQ(fDoc->State().chars, u"axyzb");
  EXPECT_EQ(fDoc->State().selStart, 4);
  EXPECT_EQ(fDoc->State().selEnd, 4);
}

TEST_F(TXCommandTest, BackspacingOverALineIsUndoneFromDataReachingBackToThePreviousLine) {
  ASSERT_EQ(fDoc->Insert(0, u"first\rsecond\rthird"), 0);
  fDoc->Select(13, 13);
  TEditor editor(*fDoc);
  // The caret is at 13, the start of "third". Seven backspaces remove the return at 12 and the six
  // letters of "second" and stop at offset 6, which is then both the start of the command's range
  // and its first deletion.
  for (int i = 0; i < 7; ++i)
    editor.Key(kTXBackspace);
  ASSERT_EQ(editor.fCommands.size(), 1u);
  EXPECT_EQ(fDoc->State().chars, u"first\rthird");
  auto* typing = static_cast<TXKeyCommand*>(editor.fCommands[0].get());
  EXPECT_EQ(typing->Range().start.offset, 6);
  EXPECT_EQ(typing->FirstDeletion().offset, 6);
  editor.Undo();
  EXPECT_EQ(fDoc->State().chars, u"first\rsecond\rthird");
  editor.Redo();
  EXPECT_EQ(fDoc->State().chars, u"first\rthird");
}

TEST_F(TXCommandTest, ABackspaceAtTheCommandsStartNeedsANewCommand) {
  ASSERT_EQ(fDoc->Insert(0, u"abcd"), 0);
  fDoc->Select(4, 4);
  TEditor editor(*fDoc);
  editor.Key('e');
  // This backspace takes back the "e" that the command itself typed, so the command still covers
  // it. The next one would remove the "d" at offset 3, before the command's start at 4, and needs
  // a command of its own.
  editor.Key(kTXBackspace);
  EXPECT_EQ(editor.fCommands.size(), 1u);
  editor.Key(kTXBackspace);
  EXPECT_EQ(editor.fCommands.size(), 2u);
  EXPECT_EQ(fDoc->State().chars, u"abc");
}

TEST_F(TXCommandTest, TypingACharacterAndDeletingItAgainLeavesTheCommandEmpty) {
  ASSERT_EQ(fDoc->Insert(0, u"ab"), 0);
  fDoc->Select(2, 2);
  TXKeyCommand command;
  unsigned short ch = 'c';
  ASSERT_EQ(command.ITXKeyCommand(&Root(), &ch, 1, Root().GetKeyDownFlags(ch), nullptr), 0);
  EXPECT_EQ(command.State(), kTXCommandDone);
  EXPECT_EQ(command.NewKey(&ch, 1, 0, Root().GetKeyDownFlags(ch), nullptr), 0);
  unsigned short backspace = kTXBackspace;
  // The result 1, unlike the 0 for the key before, says that the command has been emptied: the
  // typed character is gone again and there is nothing left to undo.
  EXPECT_EQ(command.NewKey(&backspace, 1, 0, Root().GetKeyDownFlags(backspace), nullptr), 1);
  EXPECT_EQ(fDoc->State().chars, u"ab");
}

TEST_F(TXCommandTest, RestylingACaretCannotBeUndone) {
  ASSERT_EQ(fDoc->Insert(0, u"abc"), 0);
  fDoc->Select(1, 1);
  TXEditCommand command;
  ASSERT_EQ(
      command.ITXEditCommand(&Root(), kTXCommandRuns, FontValues(8), 0, TXOffsetRange(1, 1, 0, 0), nullptr),
      0);
  // There are no characters in the range 1 to 1 to restyle, so nothing could be restored later.
  // `Execute` succeeds but leaves the command dead and the document unchanged; the font is kept in
  // the pending run, where the last check finds it.
  EXPECT_EQ(command.CanUndo(), 0);
  SDocState before = fDoc->State();
  EXPECT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(command.State(), kTXCommandDead);
  EXPECT_EQ(fDoc->State(), before);
  EXPECT_EQ(static_cast<TWidthRun*>(Root().UpdatePendingRun())->fFont, 8);
}

// A ruler change over a selection, or made at a caret (which changes the caret's paragraph), is undone
// and redone over whole paragraphs (restyling a caret, by contrast, changes no text and cannot be
// undone).
TEST_F(TXCommandTest, ARulerChangeIsUndoneAndRedoneOverWholeParagraphs) {
  // The range, and the ruler runs after the change: over "two" and "three", or over "two" alone.
  const long ranges[][3] = {{5, 9, 2}, {5, 5, 3}};
  for (const auto& r : ranges) {
    fDoc.reset();
    fDoc = std::make_unique<TEngineDoc>();
    ASSERT_EQ(fDoc->Insert(0, u"one\rtwo\rthree"), 0);
    TEditor editor(*fDoc);
    auto command = std::make_unique<TXEditCommand>();
    ASSERT_EQ(command->ITXEditCommand(&Root(), kTXCommandRulers, JustValues(2), 0,
                                      TXOffsetRange(r[0], r[1], 0, 0), nullptr),
              0);
    EXPECT_EQ(command->CanUndo(), 1) << r[1];
    ASSERT_EQ(command->Execute(nullptr), 0);
    EXPECT_EQ(command->State(), kTXCommandDone) << r[1];
    // Both selections are the range the command was given, not the whole paragraphs that the ruler
    // change reaches.
    editor.Push(std::move(command), r[0], r[1], r[0], r[1]);
    SDocState changed = fDoc->State();
    ASSERT_EQ(changed.rulers.size(), static_cast<size_t>(r[2])) << r[1];
    EXPECT_EQ(changed.rulers[0].end, 4) << r[1];
    EXPECT_EQ(changed.rulers[1].value, 2) << r[1];
    editor.Undo();
    EXPECT_EQ(fDoc->State().rulers.size(), 1u) << r[1];
    editor.Redo();
    EXPECT_EQ(fDoc->State().rulers, changed.rulers) << r[1];
  }
}

TEST_F(TXCommandTest, ExecutingThreeTimesDoesUndoesAndRedoesAMove) {
  ASSERT_EQ(fDoc->Insert(0, u"abcdef"), 0);
  TXMoveTextCommand command;
  // Moves "bc" to offset 5, before the "f". The offset counts in the text before the move: once
  // the two characters are taken out it becomes 5 - 2 = 3, so the moved text is selected from 3 to
  // 5.
  ASSERT_EQ(command.ITXMoveTextCommand(&Root(), TXOffsetRange(1, 3, 0, 0), {5, 0}, 0), 0);
  int changes = 0;
  ASSERT_EQ(command.Execute(&changes), 0);
  EXPECT_EQ(changes & (kTXEditActionEdited | kTXEditActionMoved), kTXEditActionEdited | kTXEditActionMoved);
  EXPECT_EQ(fDoc->State().chars, u"adebcf");
  EXPECT_EQ(fDoc->State().selStart, 3);
  EXPECT_EQ(fDoc->State().selEnd, 5);
  ASSERT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(fDoc->State().chars, u"abcdef");
  EXPECT_EQ(fDoc->State().selStart, 1);
  ASSERT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(fDoc->State().chars, u"adebcf");
  EXPECT_EQ(command.State(), kTXCommandDone);
}

TEST_F(TXCommandTest, ACopyIsUndoneByDeletingTheCopy) {
  ASSERT_EQ(fDoc->Insert(0, u"abcdef"), 0);
  TXMoveTextCommand command;
  // The last argument makes this a copy. "de" is inserted at 1 and the original shifts from 3 to
  // 5; undoing removes the copy, so the selection is back at 3.
  ASSERT_EQ(command.ITXMoveTextCommand(&Root(), TXOffsetRange(3, 5, 0, 0), {1, 0}, 1), 0);
  ASSERT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(fDoc->State().chars, u"adebcdef");
  ASSERT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(fDoc->State().chars, u"abcdef");
  EXPECT_EQ(fDoc->State().selStart, 3);
  ASSERT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(fDoc->State().chars, u"adebcdef");
}

// An undo whose replacement fails kills the command and leaves the document as it was before the undo.
TEST_F(TXCommandTest, ACommandThatFailsToUndoIsDeadAndChangesNothing) {
  ASSERT_EQ(fDoc->Insert(0, u"one\rtwo"), 0);
  std::u16string text = u"NEW\r";
  TXReplaceParams params;
  params.Set(reinterpret_cast<unsigned short*>(text.data()), static_cast<long>(text.size()));
  params.types = kTXImportText;
  TXReplaceTextCommand command;
  // The range takes "e", the return and "t", so the replacement joins and splits paragraphs:
  // "one\rtwo" becomes "onNEW\rwo". Undoing has to replace text again, which is where the failure
  // below strikes.
  ASSERT_EQ(command.ITXReplaceTextCommand(&Root(), TXOffsetRange(2, 5, 0, 0), &params, nullptr), 0);
  ASSERT_EQ(command.Execute(nullptr), 0);
  SDocState before = fDoc->State();
  fDoc->fChars->fFailReplace = true;
  EXPECT_EQ(command.Execute(nullptr), kTXErrOutOfMemory);
  fDoc->fChars->fFailReplace = false;
  EXPECT_EQ(command.State(), kTXCommandDead);
  EXPECT_EQ(fDoc->State(), before) << Describe(fDoc->State());
  fDoc->CheckInvariants();
  // Replacing would work again by now, but a dead command does nothing when executed and reports
  // no error.
  EXPECT_EQ(command.Execute(nullptr), 0);
  EXPECT_EQ(fDoc->State(), before);
}

// Random typing, backspacing, replacing, restyling, ruler changes, moves and copies, each followed at random
// by chains of undo and redo: after every step the document equals the one recorded after the same command,
// and undoing everything restores the start.
TEST_F(TXCommandTest, RandomEditsUndoAndRedoToTheRecordedDocuments) {
  std::mt19937 random(173);
  // Gives a number from 0 to n, both included, and 0 when n is negative. An offset picked this way
  // can therefore be the end of the text.
  auto pick = [&](long n) {
    return n <= 0 ? 0L : static_cast<long>(random() % static_cast<unsigned>(n + 1));
  };
  const char16_t alphabet[] = u"ab \r";
  for (int round = 0; round < 8; ++round) {
    // Moving text between paragraphs of different rulers takes its rulers along: moving it back does
    // not restore the paragraphs it left. So ruler changes and moves take turns by round.
    const bool rulerChanges = round % 2 == 1;
    fDoc = std::make_unique<TEngineDoc>();
    ASSERT_EQ(fDoc->Insert(0, u"the quick\rbrown fox"), 0);
    TEditor editor(*fDoc);
    // The replace commands are given pointers to these parameters, which in turn point into
    // `texts`. Both lists have to last as long as the commands can be undone and redone.
    std::vector<std::unique_ptr<TXReplaceParams>> params;
    std::vector<std::u16string> texts;
    // A short string keeps its characters inside the string object, so if the vector grew and
    // moved its strings, the pointers in `params` would be left dangling. A round has 60 steps and
    // adds at most one string in each, so the room for 200 is not exceeded.
    texts.reserve(200);
    for (int step = 0; step < 60; ++step) {
      long length = Root().TextLength();
      long a = pick(length);
      long b = a + pick(std::min(length - a, 8L));
      int op = static_cast<int>(random() % 6);
      if (op == 0) {
        // In about half of the cases the selection stays where the last step left it, so typing
        // can go on in the same key command.
        if (random() % 2) fDoc->Select(a, random() % 3 == 0 ? b : a);
        int keys = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < keys; ++k) {
          unsigned short ch = random() % 3 == 0 ? kTXBackspace : alphabet[random() % 4];
          editor.Key(ch);
          ASSERT_NO_FATAL_FAILURE(fDoc->CheckInvariants());
        }
      } else if (op == 1) {
        texts.emplace_back();
        for (long n = pick(4); n > 0; --n)
          texts.back() += alphabet[random() % 4];
        auto replace = std::make_unique<TXReplaceParams>();
        replace->Set(reinterpret_cast<unsigned short*>(texts.back().data()),
                     static_cast<long>(texts.back().size()));
        replace->types = kTXImportText;
        auto command = std::make_unique<TXReplaceTextCommand>();
        ASSERT_EQ(command->ITXReplaceTextCommand(&Root(), TXOffsetRange(a, b, 0, 0), replace.get(), nullptr),
                  0);
        ASSERT_EQ(command->Execute(nullptr), 0);
        long n = static_cast<long>(texts.back().size());
        params.push_back(std::move(replace));
        // Undoing selects the old text from a to b again, and redoing selects the n characters
        // that replaced it.
        editor.Push(std::move(command), a, b, a, a + n);
      } else if (op == 2 || op == 3) {
        if (a == b) continue;  // a caret's change cannot be undone
        auto command = std::make_unique<TXEditCommand>();
        // In rounds without ruler changes operation 3 restyles characters too, so it is not
        // wasted.
        bool runs = op == 2 || !rulerChanges;
        ASSERT_EQ(command->ITXEditCommand(
                      &Root(), runs ? kTXCommandRuns : kTXCommandRulers,
                      runs ? FontValues(6 + pick(2)) : JustValues(static_cast<unsigned char>(pick(3))), 0,
                      TXOffsetRange(a, b, 0, 0), nullptr),
                  0);
        ASSERT_EQ(command->Execute(nullptr), 0);
        ASSERT_EQ(command->State(), kTXCommandDone);
        editor.Push(std::move(command), a, b, a, b);
      } else if (op == 4) {
        if (a == b || rulerChanges) continue;
        long destination = pick(length);
        // A destination inside the moved text is shifted to its end, as text cannot be moved into
        // itself.
        if (destination > a && destination < b) destination = b;
        bool copy = random() % 2;
        long n = b - a;
        // Where the text will stand afterwards. A move to behind the source loses the n characters
        // taken out before it: 1 to 3 moved to 5 lands at 5 - 2 = 3. A copy takes nothing out and
        // stands at the destination.
        long insertion = copy || destination <= a ? destination : destination - n;
        long sourceAfterCopy = copy && a > destination ? a + n : a;
        auto command = std::make_unique<TXMoveTextCommand>();
        ASSERT_EQ(command->ITXMoveTextCommand(&Root(), TXOffsetRange(a, b, 0, 0), {destination, 0}, copy), 0);
        ASSERT_EQ(command->Execute(nullptr), 0);
        // A copy placed before the source pushes it up by n, and undoing brings it down again:
        // copying 3 to 5 to offset 1 puts the source at 5, and the undo selects it at 5 - 2 = 3.
        long undoStart = copy ? sourceAfterCopy - (sourceAfterCopy > destination ? n : 0) : a;
        editor.Push(std::move(command), undoStart, undoStart + n, insertion, insertion + n);
      } else {
        // Up to three undos and then up to three redos, so a chain can end in the middle of the
        // history, and the next edit then drops the commands left undone. A failed assertion ends
        // just the function it is in, so the calls are wrapped to stop the test as well.
        for (int k = static_cast<int>(random() % 4); k > 0 && editor.fDone > 0; --k)
          ASSERT_NO_FATAL_FAILURE(editor.Undo());
        for (int k = static_cast<int>(random() % 4); k > 0 && editor.fDone < editor.fCommands.size(); --k)
          ASSERT_NO_FATAL_FAILURE(editor.Redo());
      }
      ASSERT_NO_FATAL_FAILURE(fDoc->CheckInvariants()) << "round " << round << " step " << step;
      ASSERT_EQ(fDoc->State(), editor.fStates[editor.fDone]) << "round " << round << " step " << step;
    }
    while (editor.fDone > 0)
      ASSERT_NO_FATAL_FAILURE(editor.Undo()) << "round " << round;
    EXPECT_EQ(fDoc->State(), editor.fStates[0]);
    EXPECT_EQ(fDoc->State().chars, u"the quick\rbrown fox");
    // `params` and `texts` are declared after the editor and so are destroyed before it. Dropping
    // the commands here makes sure that none of them outlives the parameters it was given.
    editor.fCommands.clear();
  }
}

}  // namespace tx_command_test
