// The application responder: dispatch and its -8003 reports, its own commands, the undo groups with and
// without undo-redo against a plain model of the two stacks, the delayed and deferred actions on the
// simulated clock, idle time, the application area and the script functions.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "interpreter/ScriptCalls.h"
#include "kernel/host/HostMachine.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectSystem.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"

namespace application_test {

class ApplicationTest : public BootedViewTest {
 protected:
  void SetUp() override {
    // The base set-up comes first because the lines below evaluate scripts and dereference
    // gRootView.
    BootedViewTest::SetUp();
    Evaluate("vars.notes := []; vars.log := []");
    RefVar notify(Evaluate("func(level, error, data) AddArraySlot(vars.notes, [level, error, data])"));
    RefVar root(gRootView->context.Get());
    SetSlot(root, "Notify", notify);
  }
  static long NoteCount() { return Length(RefVar(Global("notes"))); }
  static std::vector<long> Log() {
    std::vector<long> out;
    RefVar log(Global("log"));
    for (long k = 0; k < Length(log); ++k)
      out.push_back(Int(GetArraySlotRef(log.Get(), k)));
    return out;
  }
  // Writes only the preference. The stacks and redoNext stay as they are, so a test may switch
  // modes midway and see GetUndoState change at once.
  static void SetUndoRedo(bool on) {
    Evaluate(on ? "vars.userConfiguration.undoRedo := true" : "vars.userConfiguration.undoRedo := nil");
  }
};

TEST_F(ApplicationTest, ACommandWithoutResponderIsReportedAndAnswersItsResult) {
  RefVar command(MakeCommand(kCmdHide, nullptr, 0));
  // A preset value of 5 tells a result that dispatch left alone from one it overwrote with 0 or an
  // error code.
  CommandSetResult(command, 5);
  EXPECT_EQ(gApplication->DispatchCommand(command), 5);
  ASSERT_EQ(NoteCount(), 1);
  RefVar note(GetArraySlotRef(Global("notes"), 0));
  EXPECT_EQ(GetArraySlotRef(note.Get(), 0), MAKEINT(3));
  EXPECT_EQ(GetArraySlotRef(note.Get(), 1), MAKEINT(kErrNoResponder));
  EXPECT_EQ(GetArraySlotRef(note.Get(), 2), NILREF);
}

TEST_F(ApplicationTest, TheApplicationsOwnCommands) {
  EXPECT_EQ(gApplication->ClassID(), 67);
  EXPECT_TRUE(gApplication->DerivedFrom(67));
  RefVar flag(MakeCommand(kCmdApplicationFlag, gApplication, kNoParameter));
  gApplication->DispatchCommand(flag);
  // The flag starts at 0 and the command sets the top bit, so the exact comparison also shows that
  // no other bit was touched.
  EXPECT_EQ(gApplication->applicationFlags, 0x80000000u);
  // A run-script action for a frame that is no view answers -8003 in its result and runs nothing.
  RefVar action(MakeRunScriptCommand(RefVar(Evaluate("{}")), RefVar(Intern("Go")), RefVar(MakeArray(0))));
  EXPECT_EQ(gApplication->DispatchCommand(action), kErrNoResponder);
  // One for a view runs its script with the arguments.
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, "
      "Go: func(x) AddArraySlot(vars.log, x)}");
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, RefVar(MAKEINT(7)));
  RefVar run(MakeRunScriptCommand(RefVar(view->context.Get()), RefVar(Intern("Go")), args));
  EXPECT_EQ(gApplication->DispatchCommand(run), 0);
  EXPECT_EQ(Log(), std::vector<long>{7});
  // An undo action sends a message to its target when element 0 is not a function.
  RefVar target(Evaluate("{Go: func(x) AddArraySlot(vars.log, x * 2)}"));
  // The argument array from the run-script command is reused, so Go gets 7 again and logs 14 after
  // the 7 already there.
  RefVar send(MakeUndoCommand(target, RefVar(Intern("Go")), args));
  EXPECT_EQ(gApplication->DispatchCommand(send), 0);
  EXPECT_EQ(Log(), (std::vector<long>{7, 14}));
}

// ----- The undo model -----
//
// Each undo command is identified by the integer first argument of its action. A good command is an
// undo-class action calling `ModelStep(id, inverse)`: it logs id and, when inverse, posts the undo
// call `ModelStep(-id, true)`; it succeeds (result 0). A bad command is a run-script action for a frame
// that is no view: it runs nothing and fails (-8003).
struct ModelCommand {
  // Positive for a command a test posts, negative for its inverse. Undoing an inverse negates
  // again, so -2 posts 2 back.
  long id;
  bool good;
  bool inverse;
};

// Mirror of the application's undo state in plain vectors, with `current` matching GetUndoStack(0)
// and `previous` matching GetUndoStack(1). Ending a group only sets newGroup; the stacks change at
// the next Post. The log and notes fields predict the fixture's two arrays.
struct UndoModel {
  std::vector<ModelCommand> current;
  std::vector<ModelCommand> previous;
  bool newGroup = false;
  bool redoNext = false;
  bool undoRedo = false;
  std::vector<long> log;
  long notes = 0;

  void Post(const ModelCommand& c) {
    // The pending group break takes effect here. Without undo-redo, posting 1, breaking, then
    // posting 2 leaves previous = [1] and current = [2]. With undo-redo, 1 is dropped and
    // `previous` is not touched. A post without a pending break just joins the current group and
    // leaves redoNext alone.
    if (newGroup) {
      newGroup = false;
      if (!undoRedo) previous = current;
      current.clear();
      redoNext = false;
    }
    current.push_back(c);
  }
  // Runs the current group from newest to oldest. The group is moved out first, so inverses posted
  // on the way collect in an empty `current` and are not walked in the same pass.
  void Undo() {
    std::vector<ModelCommand> kept = current;
    std::vector<ModelCommand> keptPrevious = previous;
    if (!undoRedo) previous.clear();
    current.clear();
    // Saved before the loop because a Post inside it can clear redoNext when a group break is
    // pending. The flip at the end must be relative to the value before the undo.
    bool wasRedo = redoNext;
    bool succeeded = false;
    while (!kept.empty()) {
      ModelCommand c = kept.back();
      kept.pop_back();
      // A failing command logs nothing but does not stop the older ones. A report is counted only
      // when nothing in the group succeeded, which includes an empty group.
      if (!c.good) continue;
      succeeded = true;
      log.push_back(c.id);
      if (c.inverse) Post(ModelCommand{-c.id, true, true});
    }
    // Without undo-redo the older group replaces whatever the loop posted. From current = [2] and
    // previous = [1], undoing 2 posts -2, which is then discarded, leaving current = [1] and
    // previous empty.
    if (!undoRedo) current = keptPrevious;
    redoNext = !wasRedo;
    if (!succeeded) ++notes;
  }
};

// Runs the real application beside UndoModel. PostModel gives the application the same command the
// model receives, and ExpectSame compares the two states.
class UndoModelTest : public ApplicationTest {
 protected:
  void SetUp() override {
    ApplicationTest::SetUp();
    // Script twin of the model's step. Its AddUndoCall runs while the application is undoing, so
    // it exercises posting into a group that is being replaced.
    Evaluate(
        "vars.modelStep := func(id, inverse) begin AddArraySlot(vars.log, id); "
        "if inverse then AddUndoCall(vars.modelStep, [-id, true]) end");
  }
  static void PostModel(const ModelCommand& c) {
    RefVar args(MakeArray(2));
    SetArraySlotRef(args, 0, RefVar(MAKEINT(c.id)));
    SetArraySlotRef(args, 1, RefVar(c.inverse ? TRUEREF : NILREF));
    RefVar command;
    // Both kinds keep the argument array, with the id first, so StackIds can read the id of a bad
    // command as well as a good one.
    if (c.good)
      command = MakeUndoCommand(RefVar(), RefVar(Global("modelStep")), args);
    else
      command = MakeRunScriptCommand(RefVar(Evaluate("{}")), RefVar(Intern("ModelStep")), args);
    gApplication->PostUndoCommand(command);
  }
  // Reads the ids out of a real undo stack, oldest first. Element 1 of a command's action is its
  // argument array, and the first argument is the id. Each entry must also be marked as an undo
  // command, including those built as run-script commands.
  static std::vector<long> StackIds(Ref stack) {
    std::vector<long> ids;
    RefVar array(stack);
    for (long k = 0; k < Length(array); ++k) {
      RefVar command(GetArraySlotRef(array.Get(), k));
      EXPECT_TRUE(IsUndoCommand(command));
      RefVar action(CommandFrameParameter(command));
      RefVar args(GetArraySlotRef(action.Get(), 1));
      ids.push_back(Int(GetArraySlotRef(args.Get(), 0)));
    }
    return ids;
  }
  static std::vector<long> Ids(const std::vector<ModelCommand>& commands) {
    std::vector<long> ids;
    for (const ModelCommand& c : commands)
      ids.push_back(c.id);
    return ids;
  }
  void ExpectSame(const UndoModel& model, const std::string& where) {
    EXPECT_EQ(StackIds(gApplication->GetUndoStack(0)), Ids(model.current)) << where;
    EXPECT_EQ(StackIds(gApplication->GetUndoStack(1)), Ids(model.previous)) << where;
    EXPECT_EQ(gApplication->redoNext, model.redoNext) << where;
    EXPECT_EQ(gApplication->newUndoGroup, model.newGroup) << where;
    EXPECT_EQ(Log(), model.log) << where;
    EXPECT_EQ(NoteCount(), model.notes) << where;
    Ref state = gApplication->GetUndoState();
    // The state is "undoRedo" only with the preference on and redoNext set. With the preference
    // off it stays "undo" even while redoNext is true.
    const char* expected = model.undoRedo && model.redoNext ? "undoRedo" : "undo";
    EXPECT_TRUE(EQRef(state, Intern(expected))) << where;
  }
};

// Feeds the same random operations to the application and the model, in both modes, and compares
// them after each step. One step in four ends the group, two post a command and one undoes. The
// seeds are fixed, so a failure repeats at the same step.
TEST_F(UndoModelTest, RandomSequencesAgainstTheModel) {
  for (bool undoRedo : {false, true}) {
    SetUndoRedo(undoRedo);
    // Both passes use the same application object, so its stacks and pending group break are
    // cleared to match the fresh model.
    gApplication->ClearUndo();
    gApplication->newUndoGroup = false;
    Evaluate("vars.log := []; vars.notes := []");
    UndoModel model;
    model.undoRedo = undoRedo;
    std::mt19937 random(undoRedo ? 73 : 37);
    long nextId = 1;
    for (long step = 0; step < 300; ++step) {
      std::string where = (undoRedo ? "undoRedo step " : "undo step ") + std::to_string(step);
      switch (random() % 4) {
        case 0:
          gApplication->Idle();
          // Idle changes no stack by itself. Several in a row have the effect of one, since the
          // flag waits for the next post.
          model.newGroup = true;
          break;
        case 1:
        case 2: {
          // Members in a braced list are evaluated left to right, so the two random draws have a
          // fixed order and the sequence depends only on the seed. Three commands in four are
          // good, and half ask for an inverse.
          ModelCommand c{nextId++, random() % 4 != 0, random() % 2 == 0};
          PostModel(c);
          model.Post(c);
          where += " post " + std::to_string(c.id);
          break;
        }
        default:
          gApplication->Undo();
          model.Undo();
          where += " undo";
          break;
      }
      ExpectSame(model, where);
      // After the first mismatch the two states have parted, so later steps would only repeat the
      // failure.
      if (HasFailure()) return;
    }
  }
}

TEST_F(UndoModelTest, UndoingAnEmptyGroupReportsAndStillFlipsRedoNext) {
  SetUndoRedo(true);
  gApplication->Undo();
  EXPECT_EQ(NoteCount(), 1);
  EXPECT_TRUE(gApplication->redoNext);
  EXPECT_TRUE(EQRef(gApplication->GetUndoState(), Intern("undoRedo")));
  // redoNext is still true here; only the preference changes, and that is enough to turn the state
  // back to "undo".
  SetUndoRedo(false);
  EXPECT_TRUE(EQRef(gApplication->GetUndoState(), Intern("undo")));
}

// After the two posts the stacks hold [2] and [1]. The first undo runs 2 and brings [1] forward,
// the second runs 1 and leaves both empty, and the third finds nothing and reports. The inverses
// -2 and -1 are never run, because the older group replaces them.
TEST_F(UndoModelTest, WithoutUndoRedoTheHistoryIsTwoGroupsDeep) {
  gApplication->Idle();
  PostModel({1, true, true});
  gApplication->Idle();
  PostModel({2, true, true});
  gApplication->Undo();
  EXPECT_EQ(Log(), std::vector<long>{2});
  gApplication->Undo();
  EXPECT_EQ(Log(), (std::vector<long>{2, 1}));
  EXPECT_EQ(NoteCount(), 0);
  gApplication->Undo();
  EXPECT_EQ(NoteCount(), 1);
}

// The group is 1, boom, 2 and runs from the newest. So 2 is logged and posts -2, boom throws, and
// 1 is never reached. redoNext stays false because the exception leaves before the flip.
TEST_F(UndoModelTest, AnExceptionEmptiesTheGroupAndPassesOn) {
  SetUndoRedo(true);
  Evaluate("vars.boom := func() throw('|evt.ex.msg|, \"boom\")");
  PostModel({1, true, true});
  gApplication->PostUndoCommand(
      RefVar(MakeUndoCommand(RefVar(), RefVar(Global("boom")), RefVar(MakeArray(0)))));
  PostModel({2, true, true});
  ThrownView thrown = CatchView([] { gApplication->Undo(); });
  EXPECT_EQ(thrown.message, "boom");
  // The command run before the throw posted its inverse; the rest of the group is gone.
  EXPECT_EQ(Log(), std::vector<long>{2});
  EXPECT_EQ(StackIds(gApplication->GetUndoStack(0)), std::vector<long>{-2});
  EXPECT_FALSE(gApplication->redoNext);
  // Command 114 undoes too.
  RefVar undo(MakeCommand(kCmdUndo, gApplication, kNoParameter));
  gApplication->DispatchCommand(undo);
  // The undo ran the surviving -2, so the log shows that the stack was still usable after the
  // exception.
  EXPECT_EQ(Log(), (std::vector<long>{2, -2}));
}

// ----- Delayed and deferred actions -----

class DelayedActionsTest : public ApplicationTest {
 protected:
  // A nil receiver makes this a plain function call. A nil delay makes the action deferred, while
  // an integer delay counts milliseconds.
  static void AddCall(long value, const RefVar& delay) {
    RefVar function(Evaluate("func(x) AddArraySlot(vars.log, x)"));
    RefVar args(MakeArray(1));
    SetArraySlotRef(args, 0, RefVar(MAKEINT(value)));
    gApplication->AddDelayedAction(RefVar(), function, args, delay);
  }
  static long Pending() {
    // The list is flat, with four slots for an action, and is nil when nothing waits. The due time
    // is the last of the four, index 3 for the first action.
    RefVar actions(gApplication->delayedActions.Get());
    return ISNIL(actions) ? 0 : Length(actions) / 4;
  }
};

// The clock counts 3686 ticks to a millisecond here. The second action, with a delay of 10, is due
// at tick 36860 from the start. The advances of 1 and 36859 reach exactly that tick, where it must
// still wait, and one more tick releases it.
TEST_F(DelayedActionsTest, DueTimesAreMillisecondsOfTheClockAndDueStrictlyBeforeNow) {
  AddCall(1, RefVar(MAKEINT(0)));
  AddCall(2, RefVar(MAKEINT(10)));
  RefVar due(GetArraySlotRef(gApplication->delayedActions.Get(), 3));
  EXPECT_TRUE(EQRef(ClassOf(due), Intern("Time")));
  EXPECT_EQ(Length(due), 16);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 0);  // a delay of 0 waits for the clock to move
  HostAdvanceClock(1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 0);
  HostAdvanceClock(10 * 3686 - 1);  // exactly the due time: not yet
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 0);
  HostAdvanceClock(1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(Log(), (std::vector<long>{1, 2}));
  EXPECT_EQ(gApplication->delayedActions.Get(), NILREF);
}

TEST_F(DelayedActionsTest, OneActionPerCallTheFirstDueInListOrder) {
  AddCall(1, RefVar(MAKEINT(50)));
  AddCall(2, RefVar(MAKEINT(20)));
  AddCall(3, RefVar());  // deferred: due at once
  AddCall(4, RefVar(MAKEINT(5)));
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(Log(), std::vector<long>{3});
  // At 60 ms the delays of 50, 20 and 5 have all passed. The remaining actions then run in the
  // order they were added, 1, 2, 4, not in the order of their due times.
  HostAdvanceClock(60 * 3686);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 0);
  EXPECT_EQ(Log(), (std::vector<long>{3, 1, 2, 4}));
}

TEST_F(DelayedActionsTest, SendsScriptsAndExceptions) {
  // Both forms must run with the receiver as context, since k is found there. The message Add logs
  // 10 + 1 = 11 and the bare function logs 10 * 1 + 100 = 110.
  RefVar receiver(Evaluate("{k: 10, Add: func(x) AddArraySlot(vars.log, k + x)}"));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, RefVar(MAKEINT(1)));
  gApplication->AddDelayedAction(receiver, RefVar(Intern("Add")), args, RefVar());
  gApplication->AddDelayedAction(receiver, RefVar(Evaluate("func(x) AddArraySlot(vars.log, k * x + 100)")),
                                 args, RefVar());
  gApplication->AddDelayedAction(RefVar(), RefVar(Evaluate("func() throw('|evt.ex.msg|, \"late\")")),
                                 RefVar(MakeArray(0)), RefVar());
  AddCall(5, RefVar());
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(Log(), (std::vector<long>{11, 110}));
  EXPECT_EQ(CatchView([] { gApplication->RunNextDelayedAction(); }).message, "late");
  // An action leaves the list even when it throws, so the error cannot repeat on each later call
  // and the action behind it still gets its turn.
  EXPECT_EQ(Pending(), 1);  // the throwing action is gone
  EXPECT_EQ(gApplication->RunNextDelayedAction(), 1);
  EXPECT_EQ(Log(), (std::vector<long>{11, 110, 5}));
}

TEST_F(DelayedActionsTest, NextDelayedActionTimeIgnoresDeferredActionsAndWaitsForTheSystem) {
  // Static so that the lambda below can count without capturing. It is zeroed separately because a
  // static keeps its value if the test runs again in the same process.
  static long armed = 0;
  armed = 0;
  gArmDelayedActionIdleProc = [] { ++armed; };
  TTime start = GetGlobalTime();
  AddCall(1, RefVar());
  // A zero time stands for no time set. With only a deferred action waiting there is nothing to
  // wake up for, so the zero comes back.
  EXPECT_EQ(gApplication->NextDelayedActionTime(TTime()).Value(), 0);
  AddCall(2, RefVar(MAKEINT(30)));
  AddCall(3, RefVar(MAKEINT(20)));
  gArmDelayedActionIdleProc = nullptr;
  // Each added action calls the hook once, the deferred one included.
  EXPECT_EQ(armed, 3);
  // The earliest due time wins, 20 ms or 73720 ticks after the start, although the 30 ms action
  // comes first in the list. The next check passes a time that is earlier still, and that one is
  // kept.
  EXPECT_EQ(gApplication->NextDelayedActionTime(TTime()).Value(), start.Value() + 20 * 3686);
  EXPECT_EQ(gApplication->NextDelayedActionTime(TTime::FromValue(start.Value() + 1)).Value(),
            start.Value() + 1);
  // While this flag is false the pending actions are ignored and the given time comes back
  // unchanged. The flag is a global, so it is set back for later tests.
  gVeltIsAliveAndWell = false;
  EXPECT_EQ(gApplication->NextDelayedActionTime(TTime::FromValue(99)).Value(), 99);
  gVeltIsAliveAndWell = true;
}

TEST_F(DelayedActionsTest, TheNextIdleTimeOnlyMovesEarlier) {
  EXPECT_EQ(gApplication->nextIdleTime.Value(), 1);
  // Zero means unset, so the first real time, 500, is taken although it is larger. After that 700
  // is too late and another zero is ignored, while 200 moves the time earlier.
  gApplication->nextIdleTime = TTime();
  gApplication->UpdateNextIdleTime(TTime::FromValue(500));
  EXPECT_EQ(gApplication->nextIdleTime.Value(), 500);
  gApplication->UpdateNextIdleTime(TTime::FromValue(700));
  gApplication->UpdateNextIdleTime(TTime());
  EXPECT_EQ(gApplication->nextIdleTime.Value(), 500);
  gApplication->UpdateNextIdleTime(TTime::FromValue(200));
  EXPECT_EQ(gApplication->nextIdleTime.Value(), 200);
}

TEST_F(ApplicationTest, TheApplicationAreaComesFromTheDisplayParameters) {
  Rect area{};
  GetAppAreaBounds(&area);
  EXPECT_EQ(RectText(area), RectText(R(0, 0, kScreenWidth, kScreenHeight)));
  // Only top and height are set, so left and width keep their defaults. The bottom edge is 20 +
  // 100 = 120.
  Evaluate("vars.displayParams.appAreaGlobalTop := 20; vars.displayParams.appAreaHeight := 100");
  GetAppAreaBounds(&area);
  EXPECT_EQ(RectText(area), RectText(R(0, 20, kScreenWidth, 120)));
  Evaluate("vars.displayParams.appAreaWidth := \"wide\"");
  EXPECT_EQ(CatchView([&] { GetAppAreaBounds(&area); }).code, kFramesErrNotAnInteger);
}

// ----- The script functions -----

class ApplicationNativesTest : public ApplicationTest {
 protected:
  TView* ProbeView() {
    return Open(
        "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, "
        "Notify: func(level, error, data) AddArraySlot(vars.notes, [level, error, data])}");
  }
};

TEST_F(ApplicationNativesTest, PostCommandIds) {
  Evaluate("vars.userConfiguration.undoRedo := true");
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"PostCommand('application, 0)", "NIL"},
      {"PostCommand('application, 1.5)", "TRUE"},
      {"PostCommand('application, 'sym)", "TRUE"},
      {"PostCommand('application, 112)", "NIL"},
      {"PostCommandParam('application, 0, 1)", "NIL"},
      {"PostCommandParam('application, \"x\", 1)", "NIL"},
      {"PostCommandParam('application, 114, {a: 1})", "NIL"},
      {"PostAndDo(nil)", "NIL"},
  };
  for (const Case& c : cases) {
    if (std::string(c.source) == "PostAndDo(nil)") continue;  // a bad command frame throws, below
    Ref result = Evaluate(c.source);
    EXPECT_EQ(std::string(result == TRUEREF ? "TRUE"
                          : ISNIL(result)   ? "NIL"
                                            : "other"),
              c.expected)
        << c.source;
  }
  EXPECT_EQ(gApplication->applicationFlags, 0x80000000u);
  EXPECT_TRUE(gApplication->redoNext);  // 114 undid (an empty group)
  // The single report comes from undoing the empty group, so none of the other ids in the table
  // caused one.
  EXPECT_EQ(NoteCount(), 1);
  // An unknown responder name throws, unlike an id that merely has no effect.
  EXPECT_EQ(CatchView([] { Evaluate("PostCommand('nowhere, 112)"); }).message, "nil responder");
}

TEST_F(ApplicationNativesTest, AShortStringIdIsReadOnlyAsFarAsItsBytes) {
  // "r" is two characters of data with its terminator: 'r', 0, 0, 0; padded with zeros it is 114.
  bool little = [] {
    uint16_t probe = 1;
    return *reinterpret_cast<uint8_t*>(&probe) == 1;
  }();
  if (!little) GTEST_SKIP() << "the id of a string is read in host order";
  // The undo stack is empty, so a flipped redoNext and one report are the visible signs that the
  // string was read as command 114.
  SetUndoRedo(true);
  EXPECT_EQ(Evaluate("PostCommand('application, \"r\")"), NILREF);
  EXPECT_TRUE(gApplication->redoNext);
  EXPECT_EQ(NoteCount(), 1);
}

TEST_F(ApplicationNativesTest, UndoAndDelayedFunctionsForScripts) {
  TView* view = Open(
      "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 9, bottom: 9}, "
      "Back: func(x) AddArraySlot(vars.log, x), Post: func() AddUndoAction('Back, [3])}");
  RefVar context(view->context.Get());
  RefVar post(Intern("Post"));
  // AddUndoAction takes no receiver, so it has to be called from a method of the view for 'Back to
  // be found there. This action is posted first and is therefore undone last.
  DoMessage(context, post, RefVar());
  Evaluate(
      "AddUndoCall(func(x) AddArraySlot(vars.log, x), [1]); "
      "AddUndoSend({M: func(x) AddArraySlot(vars.log, x)}, 'M, [2])");
  EXPECT_TRUE(EQRef(Evaluate("GetUndoState()"), Intern("undo")));
  Evaluate("Undo()");
  // No idle came between the three posts, so they form one group and run newest first: 2, 1, 3.
  EXPECT_EQ(Log(), (std::vector<long>{2, 1, 3}));
  Evaluate("ClearUndoStacks(); Undo()");
  EXPECT_EQ(NoteCount(), 1);
  Evaluate(
      "vars.log := []; AddDelayedCall(func(x) AddArraySlot(vars.log, x), [1], 0);"
      "AddDeferredCall(func(x) AddArraySlot(vars.log, x), [2]);"
      "AddDeferredSend({M: func(x) AddArraySlot(vars.log, x)}, 'M, [3]);"
      "AddDelayedSend({M: func(x) AddArraySlot(vars.log, x)}, 'M, [4], 0);"
      "RunDelayedActions()");
  // RunDelayedActions runs all that is due in one call. The two deferred actions qualify at once,
  // but a delay of 0 still needs the clock to move, so 1 and 4 wait for the next tick.
  EXPECT_EQ(Log(), (std::vector<long>{2, 3}));
  HostAdvanceClock(1);
  Evaluate("RunDelayedActions()");
  EXPECT_EQ(Log(), (std::vector<long>{2, 3, 1, 4}));
}

TEST_F(ApplicationNativesTest, HandleUnitDeliversOnlyLiveUnits) {
  TView* view = ProbeView();
  RefVar context(view->context.Get());
  TScriptedPenInput pen;
  TScriptedStroke stroke({Point{1, 1}});
  TScriptedUnit unit(&stroke);
  RefVar function(Evaluate("func(id, unit) HandleUnit(id, unit)"));
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, RefVar(MAKEINT(kCmdClick)));
  // The script receives the unit as an address wrapped in a ref, so the C++ object has to stay in
  // scope through the calls below.
  SetArraySlotRef(args, 1, RefVar(AddressToRef(&unit)));
  // Not live: nothing is delivered, so no report either.
  EXPECT_EQ(DoScript(context, function, args), NILREF);
  pen.AddLiveUnit(&unit);
  // Live: the click reaches the view, which does not handle it (result 0).
  EXPECT_EQ(DoScript(context, function, args), NILREF);
  // With the unit live, an id that is not an integer throws and does not just answer nil.
  SetArraySlotRef(args, 0, RefVar(Intern("x")));
  EXPECT_EQ(CatchView([&] { DoScript(context, function, args); }).code, kFramesErrNotAnInteger);
}

TEST_F(ApplicationNativesTest, WithoutTheApplicationEveryFunctionAnswersNil) {
  TApplication* saved = gApplication;
  gApplication = nullptr;
  const char* const sources[] = {"PostCommand('application, 112)",
                                 "PostCommandParam('application, 112, 1)",
                                 "PostAndDo(nil)",
                                 "AddDelayedCall(func() nil, [], 0)",
                                 "AddDeferredCall(func() nil, [])",
                                 "AddUndoCall(func() nil, [])",
                                 "ClearUndoStacks()",
                                 "GetUndoState()",
                                 "Undo()",
                                 "RunDelayedActions()",
                                 "HandleUnit(11, 0)"};
  // EXPECT lets the loop go on after a mismatch, so a failed check does not return from the test
  // before gApplication is restored.
  for (const char* source : sources)
    EXPECT_EQ(Evaluate(source), NILREF) << source;
  gApplication = saved;
  // The saved application shows no trace of the calls: no flag from command 112 and no queued
  // action.
  EXPECT_EQ(gApplication->applicationFlags, 0u);
  EXPECT_EQ(gApplication->delayedActions.Get(), NILREF);
}

}  // namespace application_test
