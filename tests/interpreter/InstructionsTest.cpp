// Every instruction and frequent function, as one table of cases run through the slow loop, the fast
// loop and the fast loop with its ROM shortcuts. Each case names its result (or its error) once, and
// once more for the slow loop only where the two loops are meant to differ.
#include <gtest/gtest.h>

#include <functional>

#include "interpreter/ForEachLoop.h"
#include "kernel/KernelHost.h"
#include "objects/ArraySlots.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

// Assembles small bytecode blocks by hand, runs them in the interpreter and compares the printed
// result, or the name and code of the exception, with a known text. In the table tests RunTable
// builds a block for each combination of case, loop and collection mode, and Outcome turns its run
// into one string. The later tests use the same Run and Outcome but also read the counters of
// instructions, native calls and preemption points. Several tests drive global state (the selected
// loop, the breakpoint flag, collection at allocation, global variables), so a switch has to be
// set before the run it concerns and put back before the next.
constexpr const char* kBadInstruction = "! evt.ex.fr.intrp -48805";

// A case holds a builder rather than a finished block because some runs change their own literals:
// "set-path stores" writes 9 into the frame it was given, so a second run of the same block would
// not start from {a: {b: 5}}.
struct SCase {
  const char* name;
  std::function<Ref()> build;  // the code block to run at top level
  std::string expected;        // the printed result, or "! name code"
  // An empty string means that the slow loop is held to `expected` like the others. Get-path with
  // operand 2 is a case that fills it: the fast loops refuse the operand, while the slow loop
  // treats it like operand 1 and fails on the NIL object.
  std::string slowExpected;    // when not empty, the slow loop's own outcome
};

class InstructionsTest : public ExecutionTest {
 protected:
  // Runs the block and describes what came of it; the control stack must be back at its bottom.
  std::string Outcome(const RefVar& block) {
    // The text is set inside the handler's Run and replaced when that reports an exception, so a
    // failing block yields only the "! name code" form. Printing happens inside the handler too,
    // which means that an exception raised while printing is described in the same way.
    std::string outcome;
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] {
          RefVar result(Run(block));
          outcome = Printed(result);
        })) {
      outcome = std::string("! ") + e->name + " " + std::to_string(FramesException(e));
    }
    // One state is the bottom entry. A higher count would mean that a return or an unwinding
    // exception left an activation behind, which the result text alone would not show.
    EXPECT_EQ(gInterpreter->control.StateCount(), 1) << outcome;
    // A block abandoned by an exception can leave operands on the value stack. They are dropped
    // here so that the next block does not start on top of them.
    gInterpreter->values.Reset(-1);
    return outcome;
  }

  // A compact block of the assembled code with the literals and locals.
  Ref Block(const TAssembler& code, std::initializer_list<RefVar> literals = {}, long locals = 0) {
    // A block without literals gets NIL in its literals slot, not an empty array. The literals are
    // numbered from 0 in the order of the list, and that number is the operand of Push.
    RefVar literalArray(literals.size() == 0 ? NILREF : MakeLiterals(literals));
    return MakeCompactCodeBlock(code, literalArray, 0, locals);
  }
  Ref FrameBlock(const TAssembler& code, std::initializer_list<RefVar> literals = {}) {
    RefVar literalArray(literals.size() == 0 ? NILREF : MakeLiterals(literals));
    // The argument frame names no variables, so the block has the frame form but no variable 3.
    // The case that reads beyond a frame-form context depends on this.
    RefVar argFrame(MakeArgFrame(NILREF, NILREF, {}));
    return MakeFrameCodeBlock(code, literalArray, 0, argFrame);
  }
  static Ref Sym(const char* name) { return Intern(name); }
  // A method: a compact code block taking n arguments whose argument frame template uses the receiver
  // and the implementor.
  Ref Method(const TAssembler& code, long numArgs, std::initializer_list<RefVar> literals = {}) {
    RefVar literalArray(literals.size() == 0 ? NILREF : MakeLiterals(literals));
    // The 1 in both places is what marks receiver and implementor as used. The closure case
    // further down passes 0 in the same places for functions that need their surroundings but no
    // receiver.
    RefVar argFrame(MakeArgFrame(MAKEINT(1), MAKEINT(1), {}));
    return MakeCompactCodeBlock(code, literalArray, numArgs, 0, argFrame);
  }
  Ref MapOf(std::initializer_list<const char*> names) {
    // The tags are added in the order given, and make-frame hands its values out in that order:
    // with the names a and b, the values 1 and 2 give {a: 1, b: 2}.
    RefVar tags(MakeArray(0));
    for (const char* name : names) {
      RefVar tag(Intern(name));
      AddArraySlot(tags, tag);
    }
    return AllocateMapWithTags(gNoRef, tags);
  }

  // Each case in each loop, once as it is and once with a collection before every allocation, so that
  // a value held across an allocation outside a handle shows at once.
  void RunTable(const std::vector<SCase>& cases) {
    // The plain pass runs first, so a case that is simply wrong shows up there, and a case that
    // fails only in the second pass points at a reference that went stale during a collection.
    for (bool collecting : {false, true}) {
      for (ELoop loop : kAllLoops) {
        UseLoop(loop);
        for (const SCase& c : cases) {
          // Building anew for each run keeps the runs independent. The handle is needed because
          // the run itself can collect, and the block would otherwise be lost or moved while it is
          // in use.
          RefVar block(c.build());
          std::string expected =
              loop == ELoop::kSlow && !c.slowExpected.empty() ? c.slowExpected : c.expected;
          // Collection at allocation is switched on after the block is built and off before the
          // comparison, so it covers the run and the printing of the result but not the test's own
          // helpers.
          gHeap->SetCollectOnEveryAllocation(collecting);
          std::string outcome = Outcome(block);
          gHeap->SetCollectOnEveryAllocation(false);
          EXPECT_EQ(outcome, expected) << c.name << " in the " << LoopName(loop) << " loop"
                                       << (collecting ? ", collecting at every allocation" : "");
        }
      }
    }
  }
};


TEST_F(InstructionsTest, EveryInstructionGivesItsResultInEveryLoop) {
  using A = TAssembler;
  // An instruction byte has the opcode in its upper five bits and the operand in its lower three;
  // an operand of 7 means that the real one follows in two bytes, high byte first. So 0x22 is
  // opcode 4 with operand 2, and the closing 0x02 is opcode 0 with operand 2, the return.
  std::vector<SCase> cases = {
      // Constants and literals.
      {"0x22 pushes NIL",
       [&] {
         return Block(A().Bytes({0x22, 0x02}));
       },
       "nil", ""},
      {"0x24 pushes 1",
       [&] {
         // The operand is the reference itself, not the number: 4 is the integer 1 because an
         // integer sits above two tag bits that are zero.
         return Block(A().Bytes({0x24, 0x02}));
       },
       "1", ""},
      {"0x27 0x00 0x1A pushes TRUE",
       [&] {
         return Block(A().Bytes({0x27, 0x00, 0x1A, 0x02}));
       },
       "true", ""},
      {"0x27 0xFF 0xFC pushes -1",
       [&] {
         // The two operand bytes are sign-extended: 0xFFFC is -4, and without its two tag bits
         // that is -1. Read as unsigned, it would come out as 16383.
         return Block(A().Bytes({0x27, 0xFF, 0xFC, 0x02}));
       },
       "-1", ""},
      {"a pointer constant is refused",
       [&] {
         // Operand 1 has the tag of a pointer. An instruction stream cannot carry an object's
         // address, so the constant is refused before anything is pushed.
         return Block(A().Bytes({0x21, 0x02}));
       },
       kBadInstruction, ""},
      {"push a literal",
       [&] {
         return Block(A().Push(1).Return(), {MAKEINT(5), Sym("sym")});
       },
       "'sym", ""},
      {"push beyond the literals",
       [&] {
         // With two literals the valid numbers are 0 and 1, so 2 is the first one outside and
         // catches a bound that is off by one.
         return Block(A().Push(2).Return(), {MAKEINT(5), MAKEINT(6)});
       },
       kBadInstruction, ""},
      {"push a literal in the long form",
       [&] { return Block(A().EmitLong(kOpPush, 0).Return(), {MAKEINT(536870911)}); }, "536870911", ""},
      // Stack instructions.
      {"pop", [&] { return Block(A().PushInteger(1).PushInteger(2).Pop().Return()); }, "1", ""},
      {"dup", [&] { return Block(A().PushInteger(3).Dup().FreqFunc(kFreqAdd).Return()); }, "6", ""},
      {"pop of an empty stack", [&] { return Block(A().Pop().PushNil().Return()); }, kBadInstruction, ""},
      {"return of an empty stack", [&] { return Block(A().Return()); }, kBadInstruction, ""},
      {"running off the end", [&] { return Block(A().PushInteger(1)); }, kBadInstruction, ""},
      // Invalid encodings.
      {"opcode 1",
       [&] {
         // 0x08 is 1 shifted left by three bits, an opcode without an instruction. The return
         // behind it would also fail on the empty stack, with the same code.
         return Block(A().Bytes({0x08, 0x02}));
       },
       kBadInstruction, ""},
      {"opcode 2",
       [&] {
         return Block(A().Bytes({0x10, 0x02}));
       },
       kBadInstruction, ""},
      {"opcode 26",
       [&] {
         // 0xD0 is 26 times 8, so the operand is 0. NIL is pushed first so that a loop that
         // skipped the unknown opcode would reach the return and answer nil, not the expected
         // error.
         return Block(A().PushNil().Bytes({0xD0, 0x02}));
       },
       kBadInstruction, ""},
      {"opcode 31",
       [&] {
         // The low bits of 0xFF ask for the long form, so two operand bytes follow. They are
         // supplied to make the opcode, not a missing operand, the reason for the refusal.
         return Block(A().PushNil().Bytes({0xFF, 0x00, 0x00, 0x02}));
       },
       kBadInstruction, ""},
      {"opcode 0 long form with operand 3",
       [&] {
         // 0x07 is opcode 0 in the long form, and its operand is 3. The long form can carry small
         // operands as well, so the check has to be on the decoded value and not on the short
         // bits.
         return Block(A().PushNil().Bytes({0x07, 0x00, 0x03}));
       },
       kBadInstruction, ""},
      {"a long operand cut short",
       [&] {
         // 0x1F promises two operand bytes and only one is there. Reading the second would go past
         // the end of the instructions.
         return Block(A().Bytes({0x1F, 0x00}));
       },
       kBadInstruction, ""},
      // Branches.
      {"branch",
       [&] {
         // Label positions are filled in when Bind is reached, so a forward branch can be written
         // before its target exists. Whichever value is on top at the return tells whether the
         // push of 2 was jumped over.
         A a;
         auto l = a.NewLabel();
         a.PushInteger(1).Branch(l).PushInteger(2).Bind(l).Return();
         return Block(a);
       },
       "1", ""},
      {"branch-if-true on NIL falls through",
       [&] {
         A a;
         auto l = a.NewLabel();
         a.PushInteger(1).PushNil().BranchIfTrue(l).PushInteger(2).Bind(l).Return();
         return Block(a);
       },
       "2", ""},
      {"branch-if-true on 0 jumps",
       [&] {
         // Only NIL counts as false for a branch: the integer 0 jumps, so the 1 pushed first is
         // still on top.
         A a;
         auto l = a.NewLabel();
         a.PushInteger(1).PushInteger(0).BranchIfTrue(l).PushInteger(2).Bind(l).Return();
         return Block(a);
       },
       "1", ""},
      {"branch-if-false on NIL jumps",
       [&] {
         A a;
         auto l = a.NewLabel();
         a.PushInteger(1).PushNil().BranchIfFalse(l).PushInteger(2).Bind(l).Return();
         return Block(a);
       },
       "1", ""},
      {"a branch past the end", [&] { return Block(A().EmitLong(kOpBranch, 40).Return()); }, kBadInstruction,
       ""},
  };
  // branch-if-loop-not-done: inc index limit -> 1 when it jumps, 0 when it falls through.
  auto loop = [&](long inc, long index, long limit) {
    // The three values must be pushed as increment, index and limit. With a positive increment the
    // branch is taken while index <= limit, with a negative one while index >= limit, so 5 against
    // 5 jumps both ways while 6 with 1 and 4 with -1 fall through.
    A a;
    auto l = a.NewLabel();
    a.PushInteger(inc).PushInteger(index).PushInteger(limit).BranchIfLoopNotDone(l);
    a.PushInteger(0).Return().Bind(l).PushInteger(1).Return();
    return Block(a);
  };
  // An increment of 0 has an error of its own, since such a loop would not end. A limit that is no
  // integer is reported as a type error instead.
  std::vector<SCase> loops = {
      {"loop inc 1, index = limit", [&] { return loop(1, 5, 5); }, "1", ""},
      {"loop inc 1, index = limit + 1", [&] { return loop(1, 6, 5); }, "0", ""},
      {"loop inc -1, index = limit", [&] { return loop(-1, 5, 5); }, "1", ""},
      {"loop inc -1, index below limit", [&] { return loop(-1, 4, 5); }, "0", ""},
      {"loop inc 0", [&] { return loop(0, 1, 5); }, "! evt.ex.fr.intrp -48804", ""},
      {"loop with a NIL limit",
       [&] { return Block(A().PushInteger(1).PushInteger(1).PushNil().EmitLong(kOpBranchIfLoopNotDone, 0)); },
       "! evt.ex.fr.type;type.ref.frame -48406", ""},
  };
  // The builders capture `loop` and, below, `pathLiterals` by reference. Both are declared in the
  // test's own scope, so they are still alive when RunTable calls the builders at the end.
  cases.insert(cases.end(), loops.begin(), loops.end());
  // Variables are numbered from 3: arguments first, then locals. With one local, 3 is the last
  // valid number, which is why 0 is below the range and 9 beyond it.
  std::vector<SCase> variables = {
      {"set-var and get-var of a local",
       [&] { return Block(A().PushInteger(7).SetVar(3).GetVar(3).Return(), {}, 1); }, "7", ""},
      {"a local starts NIL", [&] { return Block(A().GetVar(4).Return(), {}, 2); }, "nil", ""},
      {"get-var beyond the stack", [&] { return Block(A().GetVar(9).Return(), {}, 1); }, kBadInstruction, ""},
      {"get-var below the stack", [&] { return Block(A().GetVar(0).Return(), {}, 1); }, kBadInstruction, ""},
      {"incr-var pushes the new value",
       [&] { return Block(A().PushInteger(5).SetVar(3).PushInteger(2).IncrVar(3).Return(), {}, 1); }, "7",
       ""},
      {"incr-var leaves the increment below",
       [&] { return Block(A().PushInteger(5).SetVar(3).PushInteger(2).IncrVar(3).Pop().Return(), {}, 1); },
       "2", ""},
      {"incr-var stores the sum",
       [&] {
         // Incr-var leaves two values on the stack, the increment and above it the new value,
         // ready for the loop branch. Both are popped here so that the 7 returned can only come
         // from the variable.
         return Block(A().PushInteger(5).SetVar(3).PushInteger(2).IncrVar(3).Pop().Pop().GetVar(3).Return(),
                      {}, 1);
       },
       "7", ""},
      {"incr-var sums in the full word, past the largest integer",
       [&] {
         // The start value is the largest integer, 2^29 - 1. The sum 536870912 is printed as it is
         // and not wrapped to -536870912 as the frequent function + would do; the end test of a
         // loop near the limit needs this.
         return Block(A().Push(0).SetVar(3).PushInteger(1).IncrVar(3).Return(), {MAKEINT(536870911)}, 1);
       },
       "536870912", ""},
      {"incr-var sums in the full word, below the smallest integer",
       [&] {
         return Block(A().Push(0).SetVar(3).PushInteger(-1).IncrVar(3).Return(), {MAKEINT(-536870912)}, 1);
       },
       "-536870913", ""},
      {"incr-var of NIL", [&] { return Block(A().PushInteger(1).IncrVar(3).Return(), {}, 1); },
       "! evt.ex.fr.type;type.ref.frame -48406", ""},
      {"set-var and get-var in a frame-form block",
       [&] {
         // In a frame-form block the variables are slots of the argument frame, so x is what
         // number 3 names here, and the count of locals plays no part.
         RefVar literals(MakeLiterals({MAKEINT(1)}));
         RefVar argFrame(MakeArgFrame(NILREF, NILREF, {"x"}));
         return MakeFrameCodeBlock(A().PushInteger(4).SetVar(3).GetVar(3).Return(), literals, 0, argFrame);
       },
       "4", ""},
      {"get-var beyond a frame-form context", [&] { return FrameBlock(A().GetVar(3).Return()); },
       kBadInstruction, ""},
      {"find-var of a global variable",
       [&] {
         // The variable is defined while the case is built, before the block runs, and the block
         // refers to it by symbol and not by position.
         DefineGlobalVariable("gv", MAKEINT(42));
         return Block(A().FindVar(0).Return(), {Sym("gv")});
       },
       "42", ""},
      {"find-var of an undefined variable", [&] { return Block(A().FindVar(0).Return(), {Sym("nowhere")}); },
       "! evt.ex.fr.intrp;type.ref.frame -48807", ""},
      {"find-and-set-var at top level makes a global",
       [&] { return Block(A().PushInteger(8).FindAndSetVar(0).FindVar(0).Return(), {Sym("madeHere")}); }, "8",
       ""},
      {"find-and-set-var in a frame-form block makes a local",
       [&] {
         // The template has no slot y. The assignment therefore has to add one to the running
         // function's own frame, and the find-var after it proves that the name can be found
         // again.
         RefVar literals(MakeLiterals({Sym("y")}));
         RefVar argFrame(MakeArgFrame(NILREF, NILREF, {}));
         return MakeFrameCodeBlock(A().PushInteger(3).FindAndSetVar(0).FindVar(0).Return(), literals, 0,
                                   argFrame);
       },
       "3", ""},
  };
  cases.insert(cases.end(), variables.begin(), variables.end());
  std::vector<SCase> objects = {
      {"make-frame",
       [&] {
         // The values go on the stack in slot order and the map goes on last. The operand is the
         // number of values.
         return Block(A().PushInteger(1).PushInteger(2).Push(0).MakeFrame(2).Return(), {MapOf({"a", "b"})});
       },
       "{a: 1, b: 2}", ""},
      {"make-frame with more values than the map",
       [&] {
         // Three values against a map of two tags: the third would have no slot, so the count is
         // checked before the frame is filled.
         return Block(A().PushInteger(1).PushInteger(2).PushInteger(3).Push(0).MakeFrame(3).Return(),
                      {MapOf({"a", "b"})});
       },
       kBadInstruction, ""},
      {"make-array",
       [&] { return Block(A().PushInteger(1).PushInteger(2).Push(0).MakeArray(2).Return(), {Sym("array")}); },
       "[1, 2]", ""},
      {"make-array of a size",
       [&] {
         // With this operand the instruction takes one integer below the class as the size and
         // fills the array with NIL, where an ordinary count takes that many values from the
         // stack.
         return Block(A().PushInteger(3).Push(0).MakeArray(kMakeArrayWithSize).Return(), {Sym("array")});
       },
       "[nil, nil, nil]", ""},
      {"make-array of a NIL size",
       [&] { return Block(A().PushNil().Push(0).MakeArray(kMakeArrayWithSize).Return(), {Sym("array")}); },
       "! evt.ex.fr.type;type.ref.frame -48406", ""},
  };
  cases.insert(cases.end(), objects.begin(), objects.end());
  // Paths: literal 0 the frame {a: {b: 5}}, literal 1 the path a.b.
  auto pathLiterals = [&](const TAssembler& code) {
    // The frames are made anew at each call because the set-path cases write into them. The path
    // is an array of class pathExpr with one symbol for each step, so a.b leads from the outer
    // frame to the inner one and then to 5.
    RefVar inner(MakeFrame({{"b", MAKEINT(5)}}));
    RefVar outer(MakeFrame({}));
    SetSlot(outer, "a", inner);
    RefVar pathClass(Intern("pathExpr"));
    RefVar path(AllocateArray(pathClass, 2));
    Slots(path)[0] = Intern("a");
    Ref b = Intern("b");
    Slots(path)[1] = b;
    return Block(code, {outer, path});
  };
  // Operand 0 lets a path through NIL answer NIL, and operand 1 makes it an error. The slow loop
  // takes 2 and 3 like 1, while the fast loops refuse them, hence the separate outcomes for those
  // two cases.
  std::vector<SCase> paths = {
      {"get-path", [&] { return pathLiterals(A().Push(0).Push(1).GetPath(1).Return()); }, "5", ""},
      {"get-path of NIL with 0", [&] { return pathLiterals(A().PushNil().Push(1).GetPath(0).Return()); },
       "nil", ""},
      {"get-path of NIL with 1", [&] { return pathLiterals(A().PushNil().Push(1).GetPath(1).Return()); },
       "! evt.ex.fr;type.ref.frame -48204", ""},
      {"get-path with operand 2", [&] { return pathLiterals(A().PushNil().Push(1).GetPath(2).Return()); },
       kBadInstruction, "! evt.ex.fr;type.ref.frame -48204"},
      {"set-path with 1 pushes the value",
       [&] { return pathLiterals(A().Push(0).Push(1).PushInteger(9).SetPath(1).Return()); }, "9", ""},
      {"set-path stores",
       [&] { return pathLiterals(A().Push(0).Push(1).PushInteger(9).SetPath(0).Push(0).Return()); },
       "{a: {b: 9}}", ""},
      {"set-path with operand 3",
       [&] { return pathLiterals(A().Push(0).Push(1).PushInteger(9).SetPath(3).Return()); }, kBadInstruction,
       "9"},
  };
  // The set-path case that returns the outer frame shows that the store went into the inner frame
  // in place: the literal pushed again afterwards prints with b as 9.
  cases.insert(cases.end(), paths.begin(), paths.end());
  RunTable(cases);
}

TEST_F(InstructionsTest, CallsAndSendsGiveTheirResultsInEveryLoop) {
  using A = TAssembler;
  // A frame whose method m(x) answers x + the receiver's slot k; its prototype has p() answering 7.
  auto receiverFrame = [&]() -> Ref {
    // The objects are held in handles throughout, as adding slots and making blocks both allocate.
    // The prototype is linked into the frame before its methods q and qq are added, which works
    // because the link refers to the same object.
    RefVar proto(MakeFrame({}));
    RefVar p(Method(A().PushInteger(7).Return(), 0));
    SetSlot(proto, "p", p);
    RefVar frame(MakeFrame({{"k", MAKEINT(10)}}));
    SetSlot(frame, "_proto", proto);
    // Variable 3 is the argument x. Self and the symbol k are then pushed for get-path, which
    // accepts a lone symbol as a path, so sending m with 4 gives 4 + 10 = 14.
    RefVar m(Method(A().GetVar(3).PushSelf().Push(0).GetPath(1).FreqFunc(kFreqAdd).Return(), 1, {Sym("k")}));
    SetSlot(frame, "m", m);
    // r() resends p to the prototype; q() resends from p's holder, which has no `_proto`.
    RefVar r(Method(A().Push(0).Resend(0).Return(), 0, {Sym("p")}));
    SetSlot(frame, "r", r);
    // Since q is found in the prototype, the resend starts from there and has nowhere to go. If
    // the search started from the receiver, it would find q again and call itself without end.
    RefVar q(Method(A().Push(0).Resend(0).Return(), 0, {Sym("q")}));
    SetSlot(proto, "q", q);
    RefVar qq(Method(A().Push(0).ResendIfDefined(0).Return(), 0, {Sym("qq")}));
    SetSlot(proto, "qq", qq);
    return frame;
  };
  // Operands come in a fixed order: the arguments, then the function or its name for a call or
  // invoke, and the arguments, the receiver and the message name for a send. A resend takes no
  // receiver because it keeps the current one.
  std::vector<SCase> cases = {
      {"call of a global native",
       [&] { return Block(A().PushInteger(1).PushInteger(2).Push(0).Call(2).Return(), {Sym("+")}); }, "3",
       ""},
      {"call of an undefined function",
       [&] { return Block(A().Push(0).Call(0).Return(), {Sym("undefinedFn")}); },
       "! evt.ex.fr.intrp;type.ref.frame -48808", ""},
      {"call with the wrong count",
       [&] { return Block(A().PushInteger(1).Push(0).Call(1).Return(), {Sym("+")}); },
       "! evt.ex.fr.intrp -48803", ""},
      {"invoke of a code block with an argument and locals",
       [&] {
         // One argument and two locals are variables 3, 4 and 5. The callee copies the argument to
         // its first local and multiplies that by itself, so 6 gives 36 only if the locals start
         // right after the argument.
         RefVar callee(MakeCompactCodeBlock(
             A().GetVar(3).SetVar(4).GetVar(4).GetVar(4).FreqFunc(kFreqMultiply).Return(), gNoRef, 1, 2));
         return Block(A().PushInteger(6).Push(0).Invoke(1).Return(), {callee});
       },
       "36", ""},
      {"the callee leaves only its result",
       [&] {
         // The callee has two arguments, three locals and a spare 1 on its stack when it returns.
         // The 5 pushed before the arguments then has to be directly below the result, and
         // make-array shows both: [5, 2].
         RefVar callee(MakeCompactCodeBlock(A().PushInteger(1).PushInteger(2).Return(), gNoRef, 2, 3));
         return Block(
             A().PushInteger(5).PushInteger(6).PushInteger(7).Push(0).Invoke(2).Push(1).MakeArray(2).Return(),
             {callee, Sym("array")});
       },
       "[5, 2]", ""},
      {"invoke of a frame-form block",
       [&] {
         RefVar argFrame(MakeArgFrame(NILREF, NILREF, {"x", "y"}));
         // The arguments are copied into the frame's slots in the order they were pushed, so x is
         // 9 and y is 4. A reversed copy would give -5.
         RefVar callee(MakeFrameCodeBlock(A().GetVar(3).GetVar(4).FreqFunc(kFreqSubtract).Return(), gNoRef, 2,
                                          argFrame));
         return Block(A().PushInteger(9).PushInteger(4).Push(0).Invoke(2).Return(), {callee});
       },
       "5", ""},
      {"invoke of something that is not a function",
       [&] { return Block(A().PushInteger(1).Invoke(0).Return()); }, "! evt.ex.fr.type;type.ref.frame -48411",
       ""},
      {"invoke with the wrong count",
       [&] {
         RefVar callee(MakeCompactCodeBlock(A().PushNil().Return(), gNoRef, 1, 0));
         return Block(A().Push(0).Invoke(0).Return(), {callee});
       },
       "! evt.ex.fr.intrp -48803", ""},
      {"send",
       [&] {
         RefVar frame(receiverFrame());
         return Block(A().PushInteger(4).Push(0).Push(1).Send(1).Return(), {frame, Sym("m")});
       },
       "14", ""},
      {"send finds the prototype's method",
       [&] {
         RefVar frame(receiverFrame());
         return Block(A().Push(0).Push(1).Send(0).Return(), {frame, Sym("p")});
       },
       "7", ""},
      {"send without an implementor",
       [&] {
         RefVar frame(receiverFrame());
         return Block(A().Push(0).Push(1).Send(0).Return(), {frame, Sym("none")});
       },
       "! evt.ex.fr.intrp;type.ref.frame -48809", ""},
      {"send-if-defined leaves one NIL",
       [&] {
         RefVar frame(receiverFrame());
         // Both arguments, the receiver and the message name are dropped although no method runs,
         // and one NIL takes their place. The 9 at the bottom makes a leftover visible: with one,
         // the array of two would not begin with 9.
         return Block(A().PushInteger(9)
                          .PushInteger(1)
                          .PushInteger(2)
                          .Push(0)
                          .Push(1)
                          .SendIfDefined(2)
                          .Push(2)
                          .MakeArray(2)
                          .Return(),
                      {frame, Sym("none"), Sym("array")});
       },
       "[9, nil]", ""},
      {"send-if-defined of a method",
       [&] {
         RefVar frame(receiverFrame());
         return Block(A().PushInteger(1).Push(0).Push(1).SendIfDefined(1).Return(), {frame, Sym("m")});
       },
       "11", ""},
      {"resend",
       [&] {
         RefVar frame(receiverFrame());
         return Block(A().Push(0).Push(1).Send(0).Return(), {frame, Sym("r")});
       },
       "7", ""},
      {"resend from a frame without _proto",
       [&] {
         RefVar frame(receiverFrame());
         return Block(A().Push(0).Push(1).Send(0).Return(), {frame, Sym("q")});
       },
       "! evt.ex.fr.intrp;type.ref.frame -48810", ""},
      {"resend-if-defined from a frame without _proto",
       [&] {
         // The method qq is itself found by the send. It is the resend inside it that finds
         // nothing, answers NIL and lets the method return it.
         RefVar frame(receiverFrame());
         return Block(A().Push(0).Push(1).Send(0).Return(), {frame, Sym("qq")});
       },
       "nil", ""},
      {"the loop that runs", [&] { return Block(A().Push(0).Call(0).Return(), {Sym("LoopKind")}); }, "1",
       "0"},
      {"a closure reads its defining function's variable",
       [&] {
         // outer(x) makes a closure over its argument frame and calls it; the closure reads x by name.
         RefVar innerLiterals(MakeLiterals({Sym("x")}));
         // The closure names x by symbol since it is no variable of its own. Set-lex-scope ties
         // the inner function to the frame of the running outer one; outer is in frame form so
         // that its argument lies in a frame that can be searched by name.
         RefVar innerFrame(MakeArgFrame(MAKEINT(0), MAKEINT(0), {}));
         RefVar inner(MakeCompactCodeBlock(A().FindVar(0).Return(), innerLiterals, 0, 0, innerFrame));
         RefVar outerFrame(MakeArgFrame(MAKEINT(0), MAKEINT(0), {"x"}));
         RefVar outerLiterals(MakeLiterals({inner}));
         RefVar outer(
             MakeFrameCodeBlock(A().Push(0).SetLexScope().Invoke(0).Return(), outerLiterals, 1, outerFrame));
         return Block(A().PushInteger(21).Push(0).Invoke(1).Return(), {outer});
       },
       "21", ""},
  };
  RunTable(cases);
}

// Calls and returns between compact code blocks at the edges of what the loops enter and leave at
// once: each must come out as the general way has it, in every loop.
TEST_F(InstructionsTest, CallsAndReturnsAtTheEdgesGiveTheGeneralOutcome) {
  using A = TAssembler;
  // A callee of the given count word (arguments in bits 0-15, locals above), its other slots plain.
  auto callee = [&](const TAssembler& code, Ref numArgs, const RefVar& literals = gNoRef) -> Ref {
    // The block is made with plain counts and its count word is then overwritten, which allows
    // values that the helper would not produce from an argument count and a local count.
    RefVar block(MakeCompactCodeBlock(code, literals, 0, 0));
    Slots(block)[kCodeBlockNumArgsSlot] = numArgs;
    return block;
  };
  std::vector<SCase> cases = {
      {"a count word with no argument bits that is negative",
       [&] {
         // -65536 has its low 16 bits clear, so it means no arguments, and the part above is
         // negative. That part must act as no locals, not as a huge count once it is read as
         // unsigned.
         RefVar f(callee(A().PushInteger(3).Return(), MAKEINT(-65536)));
         return Block(A().Push(0).Invoke(0).Return(), {f});
       },
       "3", ""},
      {"a count word of one argument and one local",
       [&] {
         // 0x10001 has 1 in the low 16 bits and 1 above them: the argument is variable 3, and the
         // local, variable 4, starts as NIL.
         RefVar f(callee(A().GetVar(3).GetVar(4).Push(0).MakeArray(2).Return(), MAKEINT(0x10001),
                         RefVar(MakeLiterals({Sym("array")}))));
         return Block(A().PushInteger(1).Push(0).Invoke(1).Return(), {f});
       },
       "[1, nil]", ""},
      {"a count word whose low byte alone is the count",
       [&] {
         // 0x101 stands for 257 arguments. A quick comparison of the low byte alone would take it
         // for 1 and enter the callee, so the whole field has to be compared.
         RefVar f(callee(A().PushInteger(3).Return(), MAKEINT(0x101)));
         return Block(A().PushInteger(1).Push(0).Invoke(1).Return(), {f});
       },
       "! evt.ex.fr.intrp -48803", ""},
      {"literals that are a frame",
       [&] {
         // A literal is fetched by slot number, and a frame has numbered slots as well, so literal
         // 0 is the value of a. A shortcut made for arrays must leave this case to the general
         // way.
         RefVar literals(MakeFrame({{"a", MAKEINT(5)}}));
         RefVar f(callee(A().Push(0).Return(), MAKEINT(0), literals));
         return Block(A().Push(0).Invoke(0).Return(), {f});
       },
       "5", ""},
      {"instructions that are no binary",
       [&] {
         RefVar f(callee(A().PushInteger(3).Return(), MAKEINT(0)));
         // The instructions slot now holds an array of two slots, which is no code to run. The
         // callee must be refused at entry, and Outcome also checks that no activation stays
         // behind.
         Slots(f)[kCodeBlockInstructionsSlot] = MakeArray(2);
         return Block(A().Push(0).Invoke(0).Return(), {f});
       },
       kBadInstruction, ""},
      {"a callee that pops its argument: the result's place is the top",
       [&] {
         // The stack is 1, 2, 3 and the 3 is the argument. The callee pops it, so the value at the
         // top is the caller's 2; the return puts a copy of that in the argument's place and
         // leaves the 2 where it was.
         RefVar f(callee(A().Pop().Return(), MAKEINT(1)));
         return Block(
             A().PushInteger(1).PushInteger(2).PushInteger(3).Push(0).Invoke(1).Push(1).MakeArray(3).Return(),
             {f, Sym("array")});
       },
       "[1, 2, 2]", ""},
      {"a callee that pops below its argument: the gap is filled with NIL",
       [&] {
         // Two pops remove the argument 3 and the caller's 2, so the result is 1. It still goes
         // into the argument's place, and the slot of the lost 2 between them becomes NIL so that
         // no stale value is seen there.
         RefVar f(callee(A().Pop().Pop().Return(), MAKEINT(1)));
         return Block(
             A().PushInteger(1).PushInteger(2).PushInteger(3).Push(0).Invoke(1).Push(1).MakeArray(3).Return(),
             {f, Sym("array")});
       },
       "[1, nil, 1]", ""},
      {"a count word that is no integer",
       [&] {
         // The count word is read before anything else can be decided about the call, and NIL in
         // it is a type error, not a wrong count.
         RefVar f(callee(A().PushInteger(3).Return(), NILREF));
         return Block(A().Push(0).Invoke(0).Return(), {f});
       },
       "! evt.ex.fr.type;type.ref.frame -48406", ""},
      {"methods read a slot of their receiver by name twice",
       [&] {
         // m has an argument frame (its reads start at its context), n has none (at the receiver).
         RefVar frame(MakeFrame({{"k", MAKEINT(10)}}));
         RefVar m(Method(A().FindVar(0).FindVar(0).FreqFunc(kFreqAdd).Return(), 0, {Sym("k")}));
         SetSlot(frame, "m", m);
         RefVar nLiterals(MakeLiterals({Sym("k")}));
         // Reading k twice covers both a first lookup and a repeated one, which may take a
         // remembered path. The difference 10 - 10 is 0 only if both give the same value, while
         // the sum of 20 in m checks the value itself.
         RefVar n(callee(A().FindVar(0).FindVar(0).FreqFunc(kFreqSubtract).Return(), MAKEINT(0), nLiterals));
         SetSlot(frame, "n", n);
         GC();  // the frame grew by moving: afterwards its references address it directly
         return Block(A().Push(0).Push(1).Send(0).Push(0).Push(2).Send(0).Push(3).MakeArray(2).Return(),
                      {frame, Sym("m"), Sym("n"), Sym("array")});
       },
       "[20, 0]", ""},
      {"a method reads a global variable by name twice: the receiver's miss is remembered",
       [&] {
         RefVar globals(gVarFrame);
         SetSlot(globals, "aGlobal", MAKEINT(7));
         RefVar frame(MakeFrame({{"k", MAKEINT(10)}}));
         RefVar literals(MakeLiterals({Sym("aGlobal")}));
         // The name is no slot of the receiver, so each lookup has to go on to the globals. The
         // second one must give 7 again even where the first miss was remembered, and 7 + 7 is 14.
         RefVar n(callee(A().FindVar(0).FindVar(0).FreqFunc(kFreqAdd).Return(), MAKEINT(0), literals));
         SetSlot(frame, "n", n);
         GC();
         return Block(A().Push(0).Push(1).Send(0).Return(), {frame, Sym("n")});
       },
       "14", ""},
  };
  RunTable(cases);
}

TEST_F(InstructionsTest, FrequentFunctionsGiveTheirResultsInEveryLoop) {
  using A = TAssembler;
  // The operands come from literals and not from immediate constants, so one helper serves
  // integers beyond the immediate range as well as reals, strings and symbols.
  auto binary = [&](long index, RefVar x, RefVar y) {
    return Block(A().Push(0).Push(1).FreqFunc(index).Return(), {x, y});
  };
  // Arithmetic on integers wraps to 30 bits: 536870911 + 1 becomes -536870912, and 2^28 times 4 is
  // 2^30, whose low 30 bits are 0. Division truncates, so -7 div 2 is -3 and not -4. Equality
  // compares numbers by value, even a real with an integer, but strings by identity, so two equal
  // texts answer nil.
  std::vector<SCase> cases = {
      {"+", [&] { return binary(kFreqAdd, MAKEINT(40), MAKEINT(2)); }, "42", ""},
      {"+ wraps", [&] { return binary(kFreqAdd, MAKEINT(536870911), MAKEINT(1)); }, "-536870912", ""},
      {"- wraps", [&] { return binary(kFreqSubtract, MAKEINT(-536870912), MAKEINT(1)); }, "536870911", ""},
      {"+ of a non-number", [&] { return binary(kFreqAdd, MAKEINT(1), Sym("x")); },
       "! evt.ex.fr.type;type.ref.frame -48404", ""},
      {"*", [&] { return binary(kFreqMultiply, MAKEINT(-6), MAKEINT(7)); }, "-42", ""},
      {"* wraps", [&] { return binary(kFreqMultiply, MAKEINT(1 << 28), MAKEINT(4)); }, "0", ""},
      {"div truncates toward zero", [&] { return binary(kFreqDiv, MAKEINT(-7), MAKEINT(2)); }, "-3", ""},
      {"div by zero", [&] { return binary(kFreqDiv, MAKEINT(7), MAKEINT(0)); }, "! evt.ex.div0 0", ""},
      {"div of the smallest by -1 wraps", [&] { return binary(kFreqDiv, MAKEINT(-536870912), MAKEINT(-1)); },
       "-536870912", ""},
      {"<", [&] { return binary(kFreqLessThan, MAKEINT(-1), MAKEINT(0)); }, "true", ""},
      {">", [&] { return binary(kFreqGreaterThan, MAKEINT(-1), MAKEINT(0)); }, "nil", ""},
      {">=", [&] { return binary(kFreqGreaterOrEqual, MAKEINT(3), MAKEINT(3)); }, "true", ""},
      {"<=", [&] { return binary(kFreqLessOrEqual, MAKEINT(4), MAKEINT(3)); }, "nil", ""},
      {"band", [&] { return binary(kFreqBitAnd, MAKEINT(12), MAKEINT(10)); }, "8", ""},
      {"bor", [&] { return binary(kFreqBitOr, MAKEINT(12), MAKEINT(-16)); }, "-4", ""},
      {"bnot", [&] { return Block(A().Push(0).FreqFunc(kFreqBitNot).Return(), {MAKEINT(5)}); }, "-6", ""},
      {"not NIL", [&] { return Block(A().PushNil().FreqFunc(kFreqNot).Return()); }, "true", ""},
      {"not 0", [&] { return Block(A().PushInteger(0).FreqFunc(kFreqNot).Return()); }, "nil", ""},
      {"= of integers", [&] { return binary(kFreqEqual, MAKEINT(3), MAKEINT(3)); }, "true", ""},
      {"<> of integers", [&] { return binary(kFreqNotEqual, MAKEINT(3), MAKEINT(3)); }, "nil", ""},
      {"= of an integer and a character", [&] { return binary(kFreqEqual, MAKEINT(65), MAKECHAR('A')); },
       "nil", ""},
      {"= of a real and an integer", [&] { return binary(kFreqEqual, MakeReal(3.0), MAKEINT(3)); }, "true",
       ""},
      {"= of two reals", [&] { return binary(kFreqEqual, MakeReal(0.5), MakeReal(0.5)); }, "true", ""},
      {"= of a real and a symbol", [&] { return binary(kFreqEqual, MakeReal(1.0), Sym("a")); }, "nil", ""},
      {"= of two strings is identity",
       [&] { return binary(kFreqEqual, MakeStringObject("a"), MakeStringObject("a")); }, "nil", ""},
      {"= of a symbol and itself", [&] { return binary(kFreqEqual, Sym("abc"), Sym("ABC")); }, "true", ""},
      {"length",
       [&] {
         // The length counts slots, whether or not they hold NIL.
         return Block(A().Push(0).FreqFunc(kFreqLength).Return(), {MakeArrayOf({NILREF, NILREF})});
       },
       "2", ""},
      {"clone", [&] { return Block(A().Push(0).FreqFunc(kFreqClone).Return(), {MakeArrayOf({MAKEINT(3)})}); },
       "[3]", ""},
      {"a frequent function that is not defined",
       [&] { return Block(A().PushInteger(1).FreqFunc(kFreqClassOf).Return()); },
       "! evt.ex.fr.type;type.ref.frame -48411", ""},
      {"freq-func 25", [&] { return Block(A().PushInteger(1).FreqFunc(25).Return()); },
       "! evt.ex.fr;type.ref.frame -48205", ""},
      // aref and setAref.
      {"aref of an array",
       [&] {
         // Index 1 is the last slot of this array. The next case uses the same index on an array
         // of one element, which is then the first position outside.
         return binary(kFreqAref, MakeArrayOf({MAKEINT(4), MAKEINT(5)}), MAKEINT(1));
       },
       "5", ""},
      {"aref beyond an array", [&] { return binary(kFreqAref, MakeArrayOf({MAKEINT(4)}), MAKEINT(1)); },
       "! evt.ex.fr;type.ref.frame -48205", ""},
      {"aref of a frame",
       [&] {
         // A frame has numbered slots inside, but aref must not reach them. The refusal is about
         // the kind of object and comes with the index still in range.
         return binary(kFreqAref, MakeFrame({{"a", NILREF}}), MAKEINT(0));
       },
       "! evt.ex.fr.type;type.ref.frame -48419", ""},
      {"aref with a NIL index", [&] { return binary(kFreqAref, MakeArrayOf({MAKEINT(4)}), NILREF); },
       "! evt.ex.fr.type;type.ref.frame -48406", ""},
      {"aref of a string", [&] { return binary(kFreqAref, MakeStringObject("abc"), MAKEINT(1)); }, "$b", ""},
      {"aref at a string's length in a compact block",
       [&] { return binary(kFreqAref, MakeStringObject("abc"), MAKEINT(3)); },
       "! evt.ex.fr;type.ref.frame -48205", ""},
      {"aref at a string's length in a frame-form block",
       [&] {
         // The text has three characters, so index 3 is its terminator. The frame-form block may
         // read it and gets character 0, while the compact block in the case above is refused. The
         // form of the running block decides, not the loop.
         RefVar s(MakeStringObject("abc"));
         return FrameBlock(A().Push(0).PushInteger(3).FreqFunc(kFreqAref).Return(), {s});
       },
       "$\\0", ""},
      {"aref of a symbol", [&] { return binary(kFreqAref, Sym("abc"), MAKEINT(0)); },
       "! evt.ex.fr.type;type.ref.frame -48419", ""},
      {"setAref of an array",
       [&] {
         RefVar array(MakeArrayOf({MAKEINT(4), MAKEINT(5)}));
         // SetAref leaves the stored value on the stack, so it is popped and the array is pushed
         // again to show that the object itself was changed.
         return Block(A().Push(0).PushInteger(0).PushInteger(9).FreqFunc(kFreqSetAref).Pop().Push(0).Return(),
                      {array});
       },
       "[9, 5]", ""},
      {"setAref answers the value",
       [&] {
         RefVar array(MakeArrayOf({MAKEINT(4)}));
         return Block(A().Push(0).PushInteger(0).PushInteger(9).FreqFunc(kFreqSetAref).Return(), {array});
       },
       "9", ""},
      {"setAref of a string",
       [&] {
         RefVar s(MakeStringObject("abc"));
         // The character comes from a literal because it is no integer. Index 1 of "abc" is the b,
         // which gives "aXc".
         return Block(A().Push(0).PushInteger(1).Push(1).FreqFunc(kFreqSetAref).Pop().Push(0).Return(),
                      {s, MAKECHAR('X')});
       },
       "\"aXc\"", ""},
      {"setAref of a non-character into a string",
       [&] {
         RefVar s(MakeStringObject("abc"));
         return Block(A().Push(0).PushInteger(1).PushInteger(1).FreqFunc(kFreqSetAref).Return(), {s});
       },
       "! evt.ex.fr.type;type.ref.frame -48407", ""},
      {"setAref of character 0 in a frame-form block cuts the text",
       [&] {
         RefVar s(MakeStringObject("abc"));
         // The 0 written at index 1 ends the text there, so it prints as "a". A compact block
         // refuses the same store, as the next case shows.
         return FrameBlock(A().Push(0).PushInteger(1).Push(1).FreqFunc(kFreqSetAref).Pop().Push(0).Return(),
                           {s, MAKECHAR(0)});
       },
       "\"a\"", ""},
      {"setAref of character 0 in a compact block",
       [&] {
         RefVar s(MakeStringObject("abc"));
         return Block(A().Push(0).PushInteger(1).Push(1).FreqFunc(kFreqSetAref).Return(), {s, MAKECHAR(0)});
       },
       "! evt.ex.fr.intrp;type.ref.frame -48815", ""},
      {"setAref of an ink word character",
       [&] {
         RefVar s(MakeStringObject("abc"));
         // In a compact block 0xF700 is refused with the same code as character 0: both have a
         // special meaning inside a text and cannot be stored as ordinary characters.
         return Block(A().Push(0).PushInteger(1).Push(1).FreqFunc(kFreqSetAref).Return(),
                      {s, MAKECHAR(0xF700)});
       },
       "! evt.ex.fr.intrp;type.ref.frame -48815", ""},
      {"setAref at a string's length in a frame-form block",
       [&] {
         RefVar s(MakeStringObject("abc"));
         // The terminator that a frame-form block may read must not be written: a store at index 3
         // would leave the text without its end.
         return FrameBlock(A().Push(0).PushInteger(3).Push(1).FreqFunc(kFreqSetAref).Return(),
                           {s, MAKECHAR('d')});
       },
       "! evt.ex.fr;type.ref.frame -48205", ""},
  };
  RunTable(cases);
}

// The integer paths of rows 7 to 16 are the fast loop's own; the slow loop calls the global functions.
TEST_F(InstructionsTest, TheSlowLoopCallsTheNativesThatTheFastLoopInlines) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // The counters are global and keep growing, so they start from 0 for each loop. Otherwise the
    // slow loop's call would be counted against the loops after it.
    for (long& calls : gFreqNativeCalls)
      calls = 0;
    RefVar block(Block(TAssembler()
                           .PushInteger(6)
                           .PushInteger(7)
                           .FreqFunc(kFreqMultiply)
                           .PushInteger(2)
                           .FreqFunc(kFreqAdd)
                           .Return()));
    // 6 * 7 + 2 is 44 in each loop; the counters are what tells the ways apart. The multiplication
    // reaches the native only in the slow loop, while the addition of two integers reaches it in
    // none.
    EXPECT_EQ(Run(block), MAKEINT(44));
    EXPECT_EQ(gFreqNativeCalls[kFreqMultiply], loop == ELoop::kSlow ? 1 : 0) << LoopName(loop);
    EXPECT_EQ(gFreqNativeCalls[kFreqAdd], 0) << LoopName(loop);
  }
}

// A foreach over an array summed through an iterator state made by hand (as `newiterator` makes it).
TEST_F(InstructionsTest, IterationInstructionsWalkAnArray) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // The state is made inside the loop because iter-next changes it as it goes. Run a second
    // time, the same state would already stand at the end of the array.
    RefVar array(MakeArrayOf({MAKEINT(1), MAKEINT(2), MAKEINT(4)}));
    RefVar stateClass(Intern("forEachState"));
    RefVar state(AllocateArray(stateClass, kForEachStateSlots));
    Slots(state)[kForEachObjectSlot] = array;
    // The index starts before the first element, since iter-next moves on before it fetches. The
    // iter-next ahead of the loop then brings element 0 and the value 1.
    Slots(state)[kForEachIndexSlot] = MAKEINT(-1);
    Slots(state)[kForEachLengthSlot] = MAKEINT(3);
    TAssembler a;
    auto top = a.NewLabel();
    auto done = a.NewLabel();
    // Variable 3 holds the state and variable 4 the sum. The first step is taken before `top` so
    // that an empty array would reach the test for the end without its value being added.
    a.Push(0).SetVar(3).PushInteger(0).SetVar(4).GetVar(3).IterNext();
    a.Bind(top).GetVar(3).IterDone().BranchIfTrue(done);
    // The current element is read from the state with aref, not from the array itself. The sum
    // goes 0, 1, 3, 7.
    a.GetVar(4).GetVar(3).PushInteger(kForEachValueSlot).FreqFunc(kFreqAref).FreqFunc(kFreqAdd).SetVar(4);
    a.GetVar(3).IterNext().Branch(top);
    a.Bind(done).GetVar(4).Return();
    RefVar block(Block(a, {state}, 2));
    EXPECT_EQ(Run(block), MAKEINT(7)) << LoopName(loop);
  }
}

// (2^29 - 1) + 1 wraps; the preemption counter counts every instruction in both loops.
TEST_F(InstructionsTest, BothLoopsCountInstructionsForPreemption) {
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // Push, push, pop and return are four instructions. The 2 is pushed just to be popped, which
    // makes the count differ from that of a block doing the same work the short way.
    RefVar block(Block(TAssembler().PushInteger(1).PushInteger(2).Pop().Return()));
    unsigned long before = gInterpreterPreemptCount;
    Run(block);
    EXPECT_EQ(gInterpreterPreemptCount - before, 4u) << LoopName(loop);
  }
}

// Switching tracing on between runs changes the loop, never the result.
TEST_F(InstructionsTest, TracingBetweenRunsKeepsTheResults) {
  UseLoop(ELoop::kFast);
  // One block is used for the three runs, so only the global variable differs. LoopKind answers 1
  // in the fast loop and 0 in the slow one and stands beside 6 * 7, which shows in a single array
  // that the loop changed and the product did not.
  RefVar block(Block(TAssembler()
                         .PushInteger(6)
                         .PushInteger(7)
                         .FreqFunc(kFreqMultiply)
                         .Push(0)
                         .Call(0)
                         .Push(1)
                         .MakeArray(2)
                         .Return(),
                     {Sym("LoopKind"), Sym("array")}));
  EXPECT_EQ(Printed(Run(block)), "[42, 1]");
  // The fast loop is still the one selected. The setting is looked at when a run starts, so this
  // run goes through the slow loop and the one after the next definition goes back.
  DefineGlobalVariable("trace", TRUEREF);
  EXPECT_EQ(Printed(Run(block)), "[42, 0]");
  DefineGlobalVariable("trace", NILREF);
  EXPECT_EQ(Printed(Run(block)), "[42, 1]");
}

// Compiled for-loops repeat two sequences that the loops may do at once: the step (get-var increment,
// incr-var index, get-var limit, branch-if-loop-not-done) and a sum or difference assigned to a
// variable. Whatever the values, each loop must give the outcome, and count the instructions, that
// the slow loop gives one instruction at a time (as it does while breakpoints are on).
TEST_F(InstructionsTest, LoopSequencesGiveWhatTheirInstructionsGiveOneByOne) {
  using A = TAssembler;
  // Variables from 3 + `first` on: sum, index, limit, increment; with `first` above 0 some operands
  // take the long form. `limitIsIndex` reads the limit from the index variable itself (which ends the
  // loop at once only when the step is no integer).
  struct SLoop {
    const char* name;
    Ref sum, start, limit, increment;
    long first;
    EFreqFunc operation;
    bool limitIsIndex;
  };
  auto build = [&](const SLoop& p) {
    // With `first` at 0 the variables are 3 to 6, the highest numbers that fit a short operand.
    // With 4 they are 7 to 10, which take the long form, so the sequences are longer in bytes but
    // not in instructions.
    long sum = 3 + p.first, index = sum + 1, limit = sum + 2, increment = sum + 3;
    A a;
    auto body = a.NewLabel();
    auto test = a.NewLabel();
    a.Push(1).SetVar(sum).Push(2).SetVar(index).Push(3).SetVar(limit).Push(4).SetVar(increment);
    // The loop is entered at its test with increment and index already on the stack, exactly what
    // incr-var leaves there after a step. A loop that is to run no times therefore ends before its
    // body.
    a.GetVar(increment).GetVar(index).Branch(test);
    a.Bind(body).GetVar(sum).GetVar(index).FreqFunc(p.operation).SetVar(sum);
    a.GetVar(increment).IncrVar(index);
    a.Bind(test).GetVar(p.limitIsIndex ? index : limit).BranchIfLoopNotDone(body);
    // The index is returned beside the sum, because a shortcut could add up correctly and still
    // leave the wrong final index. For 1 to 10 the pair is [55, 11].
    a.GetVar(sum).GetVar(index).Push(0).MakeArray(2).Return();
    RefVar arrayClass(Intern("array"));
    RefVar sumValue(p.sum), startValue(p.start), limitValue(p.limit), incrementValue(p.increment);
    // Four variables are needed above the `first` unused ones, so the number of locals is first +
    // 4.
    return Block(a, {arrayClass, sumValue, startValue, limitValue, incrementValue}, p.first + 4);
  };
  RefVar realHolder(MakeReal(0.5));
  std::vector<SLoop> loops = {
      {"1 to 10", MAKEINT(0), MAKEINT(1), MAKEINT(10), MAKEINT(1), 0, kFreqAdd, false},
      {"10 down to -3 by -2", MAKEINT(0), MAKEINT(10), MAKEINT(-3), MAKEINT(-2), 0, kFreqSubtract, false},
      {"once", MAKEINT(7), MAKEINT(1), MAKEINT(1), MAKEINT(3), 0, kFreqAdd, false},
      {"never", MAKEINT(7), MAKEINT(2), MAKEINT(1), MAKEINT(1), 0, kFreqAdd, false},
      {"long operands", MAKEINT(0), MAKEINT(1), MAKEINT(2000), MAKEINT(1), 4, kFreqAdd, false},
      {"a sum that wraps", MAKEINT((1L << 29) - 3), MAKEINT(1), MAKEINT(4), MAKEINT(1), 0, kFreqAdd, false},
      {"a real sum", realHolder.Get(), MAKEINT(1), MAKEINT(3), MAKEINT(1), 0, kFreqAdd, false},
      {"a limit that is no integer", MAKEINT(0), MAKEINT(1), NILREF, MAKEINT(1), 0, kFreqAdd, false},
      {"a step of 0", MAKEINT(0), MAKEINT(1), MAKEINT(5), MAKEINT(0), 0, kFreqAdd, false},
      {"an index that is no integer", MAKEINT(0), TRUEREF, MAKEINT(5), MAKEINT(1), 0, kFreqAdd, false},
      {"the limit is the index", MAKEINT(0), MAKEINT(1), MAKEINT(5), TRUEREF, 0, kFreqAdd, true},
      // An index that steps past the largest or smallest integer, or a step that jumps past the limit
      // near either end, ends the loop after its last index (the index never wraps).
      {"up to the largest integer", MAKEINT(0), MAKEINT(536870910), MAKEINT(536870911), MAKEINT(1), 0,
       kFreqAdd, false},
      {"up past the limit by a large step", MAKEINT(0), MAKEINT(0), MAKEINT(536870000), MAKEINT(300000000), 0,
       kFreqAdd, false},
      {"down to the smallest integer", MAKEINT(0), MAKEINT(-536870911), MAKEINT(-536870912), MAKEINT(-1), 0,
       kFreqSubtract, false},
      {"down past the limit by a large step", MAKEINT(0), MAKEINT(0), MAKEINT(-536870000),
       MAKEINT(-300000000), 0, kFreqSubtract, false},
      {"the largest step from the largest integer", MAKEINT(0), MAKEINT(536870911), MAKEINT(536870911),
       MAKEINT(536870911), 4, kFreqAdd, false},
  };
  struct SRun {
    std::string outcome;
    unsigned long counted;
  };
  // The count is taken as a difference, since the counter runs on over the whole program. Building
  // the block lies before the first reading, so only the run is measured.
  auto run = [&](const SLoop& p) {
    RefVar block(build(p));
    unsigned long before = gInterpreterPreemptCount;
    std::string outcome = Outcome(block);
    return SRun{outcome, gInterpreterPreemptCount - before};
  };
  for (const SLoop& p : loops) {
    UseLoop(ELoop::kSlow);
    // Breakpoints force the slow loop to take one instruction at a time, which gives the reference
    // for both text and count. The flag must be off again before the comparison, as otherwise the
    // slow loop's own shortcuts would go untested.
    gFramesBreakPointsEnabled = true;
    SRun expected = run(p);
    gFramesBreakPointsEnabled = false;
    for (ELoop loop : kAllLoops) {
      UseLoop(loop);
      SRun got = run(p);
      EXPECT_EQ(got.outcome, expected.outcome) << p.name << " in the " << LoopName(loop) << " loop";
      EXPECT_EQ(got.counted, expected.counted) << p.name << " in the " << LoopName(loop) << " loop";
    }
  }
  UseLoop(ELoop::kSlow);
  gFramesBreakPointsEnabled = true;
  // The comparisons above would also pass if the loops shared one mistake, so some outcomes are
  // fixed here. The number is the position in the list: entry 1 goes 10, 8 and so on down to -2,
  // which add up to 28, so subtracting gives -28 and the index stops at -4.
  EXPECT_EQ(run(loops[0]).outcome, "[55, 11]");
  EXPECT_EQ(run(loops[1]).outcome, "[-28, -4]");
  // The sum passes the largest integer: 2^29 - 3 + 10 is 2^29 + 7, which wraps to -2^29 + 7 =
  // -536870905. The index is not affected.
  EXPECT_EQ(run(loops[5]).outcome, "[-536870905, 5]");
  EXPECT_EQ(run(loops[6]).outcome, "[6.5, 4]");
  EXPECT_EQ(run(loops[7]).outcome, "! evt.ex.fr.type;type.ref.frame -48406");
  EXPECT_EQ(run(loops[8]).outcome, "! evt.ex.fr.intrp -48804");
  // The two indices add up to 1073741821, which wraps to -3. The index itself ends at 536870912,
  // one past the largest integer; had it wrapped it would be below the limit and the loop would go
  // on.
  EXPECT_EQ(run(loops[11]).outcome, "[-3, 536870912]");
  EXPECT_EQ(run(loops[12]).outcome, "[300000000, 600000000]");
  EXPECT_EQ(run(loops[13]).outcome, "[-1, -536870913]");
  EXPECT_EQ(run(loops[14]).outcome, "[300000000, -600000000]");
  // The step is as large as the index, so the index ends at 1073741822. That no longer fits an
  // integer object but does fit the full word in which the sum and the comparison are made.
  EXPECT_EQ(run(loops[15]).outcome, "[536870911, 1073741822]");
  gFramesBreakPointsEnabled = false;
}

// The same sequences cut short by the end of the instructions, or naming a variable outside the
// activation: every loop refuses them as the one-by-one run does, at the same instruction.
TEST_F(InstructionsTest, LoopSequencesCutShortOrOutOfRangeAreRefusedLikeTheirInstructions) {
  using A = TAssembler;
  // Variable 3 is 1, variable 4 is 5 and variable 5 is 1. In the steps below, 4 is the index and 5
  // the increment, and where the limit is also read from 4 it equals the index just stored, so the
  // branch is taken.
  auto setUp = [](A& a) { a.PushInteger(1).SetVar(3).PushInteger(5).SetVar(4).PushInteger(1).SetVar(5); };
  struct SCase {
    const char* name;
    std::function<void(A&)> tail;
  };
  // The bytes are put together by hand because the assembler would complete each instruction. A
  // long operand given this way announces two more bytes, which the cases then supply, shorten or
  // leave out.
  const uint8_t getVar5 = InstructionByte(kOpGetVar, 5);
  const uint8_t incrVar4 = InstructionByte(kOpIncrVar, 4);
  const uint8_t getVar4 = InstructionByte(kOpGetVar, 4);
  const uint8_t getVar3 = InstructionByte(kOpGetVar, 3);
  const uint8_t loopLong = InstructionByte(kOpBranchIfLoopNotDone, kLongOperand);
  const uint8_t add = InstructionByte(kOpFreqFunc, kFreqAdd);
  std::vector<SCase> cases = {
      {"a step whose branch lacks its operand",
       [&](A& a) {
         // The step is complete as far as its limit, so a loop that recognizes the sequence must
         // check that the branch's operand is present before it does the work at once.
         a.Bytes({getVar5, incrVar4, getVar4, loopLong});
       }},
      {"a step whose branch lacks a byte",
       [&](A& a) {
         a.Bytes({getVar5, incrVar4, getVar4, loopLong, 0});
       }},
      {"a step that branches past the end",
       [&](A& a) {
         a.Bytes({getVar5, incrVar4, getVar4, loopLong, 0, 60});
       }},
      // A short operand names at most variable 6, so variables farther up take the long form.
      {"a step naming a variable above the stack",
       [&](A& a) {
         a.Bytes({getVar5, InstructionByte(kOpIncrVar, kLongOperand), 0, 9, getVar4, loopLong, 0, 0, 0});
       }},
      // Variable 6 is the first above the stack (three arguments' slots and three variables).
      {"a step whose increment is above the stack",
       [&](A& a) {
         // The number has to be exactly 6. The check is needed before the value is pushed, as the
         // push itself puts something in that place and would make the variable seem to exist.
         a.Bytes({InstructionByte(kOpGetVar, 6), incrVar4, getVar4, loopLong, 0, 0, 0});
       }},
      {"a sum whose first operand is above the stack",
       [&](A& a) {
         a.Bytes({InstructionByte(kOpGetVar, 6), getVar4, add, InstructionByte(kOpSetVar, 3)})
             .GetVar(3)
             .Return();
       }},
      {"a sum stored above the stack",
       [&](A& a) {
         // The sum is valid and has been computed when the store to variable 9 is refused. The
         // instructions before the store must have been counted, just as in the one-by-one run.
         a.Bytes({getVar3, getVar4, add, InstructionByte(kOpSetVar, kLongOperand), 0, 9}).GetVar(3).Return();
       }},
      {"a sum ending the instructions",
       [&](A& a) {
         // The addition is complete, but no set-var follows it. A loop that looks ahead for the
         // store must not read past the end, and the run fails when the next instruction is
         // fetched.
         a.Bytes({getVar3, getVar4, add});
       }},
      {"a step with a short branch ending the instructions",
       [&](A& a) {
         // The limit is variable 3, which is 1, so the index of 6 is past it and the branch falls
         // through to the end of the instructions. If it were taken, its target 0 would start the
         // block again.
         a.Bytes({getVar5, incrVar4, getVar3, InstructionByte(kOpBranchIfLoopNotDone, 0)});
       }},
      {"a step that branches to the end",
       [&](A& a) {
         // The step takes six bytes: four instruction bytes and the two of the target. Its target
         // is therefore the position just behind the last byte, the first that is not valid, and
         // it is written high byte first.
         long end = a.Position() + 6;
         a.Bytes({getVar5, incrVar4, getVar4, loopLong, static_cast<uint8_t>(end >> 8),
                  static_cast<uint8_t>(end & 0xFF)});
       }},
  };
  for (const SCase& c : cases) {
    A a;
    setUp(a);
    c.tail(a);
    // Here one block can serve for all the runs, since it holds nothing but constants and its
    // variables begin anew with each activation.
    RefVar block(Block(a, {}, 3));
    UseLoop(ELoop::kSlow);
    gFramesBreakPointsEnabled = true;
    unsigned long before = gInterpreterPreemptCount;
    std::string expected = Outcome(block);
    unsigned long expectedCount = gInterpreterPreemptCount - before;
    gFramesBreakPointsEnabled = false;
    // Without this check the comparison would also be satisfied if a case ran to a normal result
    // in each loop and tested no refusal at all.
    EXPECT_NE(expected.find("-48805"), std::string::npos) << c.name << ": " << expected;
    for (ELoop loop : kAllLoops) {
      UseLoop(loop);
      before = gInterpreterPreemptCount;
      EXPECT_EQ(Outcome(block), expected) << c.name << " in the " << LoopName(loop) << " loop";
      // An equal count shows that the refusal came at the same instruction. A shortcut that gave
      // up too early or too late could still produce the same error text.
      EXPECT_EQ(gInterpreterPreemptCount - before, expectedCount)
          << c.name << " in the " << LoopName(loop) << " loop";
    }
  }
  UseLoop(ELoop::kSlow);
}

// A code block whose variables live in its argument frame runs the same sequences while the value
// stack below them is deep enough to hold variables of those numbers: the frame's are the ones used.
TEST_F(InstructionsTest, LoopSequencesUseTheVariablesOfAContextFrame) {
  using A = TAssembler;
  A a;
  // The twelve values of -5 make the value stack deep enough for numbers 3 to 6 to lie inside it.
  // A shortcut that looked for the variables there would find -5 and not the frame's slots, and
  // the sum would be wrong.
  for (int k = 0; k < 12; ++k)
    a.PushInteger(-5);
  auto body = a.NewLabel();
  auto test = a.NewLabel();
  // The numbers follow the names in the argument frame below: 3 is the sum, 4 the index, 5 the
  // limit and 6 the increment. Changing the order of one means changing the other.
  a.PushInteger(0).SetVar(3).PushInteger(1).SetVar(4).PushInteger(10).SetVar(5).PushInteger(1).SetVar(6);
  a.GetVar(6).GetVar(4).Branch(test);
  a.Bind(body).GetVar(3).GetVar(4).FreqFunc(kFreqAdd).SetVar(3);
  a.GetVar(6).IncrVar(4);
  a.Bind(test).GetVar(5).BranchIfLoopNotDone(body);
  a.GetVar(3).GetVar(4).Push(0).MakeArray(2).Return();
  RefVar literals(MakeLiterals({RefVar(Intern("array"))}));
  RefVar argFrame(MakeArgFrame(NILREF, NILREF, {"sum", "index", "limit", "increment"}));
  RefVar block(MakeFrameCodeBlock(a, literals, 0, argFrame));
  UseLoop(ELoop::kSlow);
  gFramesBreakPointsEnabled = true;
  unsigned long before = gInterpreterPreemptCount;
  // The reference run is checked against the fixed result as well, and the -5 values still under
  // the operands at the return must not show in it.
  EXPECT_EQ(Outcome(block), "[55, 11]");
  unsigned long expectedCount = gInterpreterPreemptCount - before;
  gFramesBreakPointsEnabled = false;
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    before = gInterpreterPreemptCount;
    EXPECT_EQ(Outcome(block), "[55, 11]") << LoopName(loop);
    EXPECT_EQ(gInterpreterPreemptCount - before, expectedCount) << LoopName(loop);
  }
  UseLoop(ELoop::kSlow);
}

// Every 1024th instruction is a preemption point, also when it falls inside one of the sequences
// that a loop does at once: loops of them run from each phase of the count, in every loop.
TEST_F(InstructionsTest, PreemptionPointsFallOnEvery1024thInstructionInsideLoopSequences) {
  using A = TAssembler;
  for (ELoop loop : kAllLoops) {
    UseLoop(loop);
    // A turn of the loop is eight instructions, so nine phases put the start at each position
    // within a turn, and the last repeats the first. The pushes before the loop do nothing but
    // move the count on.
    for (int phase = 0; phase < 9; ++phase) {
      A a;
      for (int k = 0; k < phase; ++k)
        a.PushInteger(k);
      auto body = a.NewLabel();
      auto test = a.NewLabel();
      a.PushInteger(0).SetVar(3).PushInteger(1).SetVar(4).PushInteger(300).SetVar(5).PushInteger(1).SetVar(6);
      a.GetVar(6).GetVar(4).Branch(test);
      // Subtracting 1 to 300 from 0 gives -(300 * 301 / 2) = -45150, the result expected in each
      // run.
      a.Bind(body).GetVar(3).GetVar(4).FreqFunc(kFreqSubtract).SetVar(3);
      a.GetVar(6).IncrVar(4);
      a.Bind(test).GetVar(5).BranchIfLoopNotDone(body);
      a.GetVar(3).Return();
      RefVar block(Block(a, {}, 4 + phase));
      for (int start = 0; start < 4; ++start) {
        // Runs of different lengths before this one shift where its preemption points fall.
        RefVar prefix(Block(A().PushInteger(0).Pop().PushInteger(start).Return()));
        // The prefix is four instructions long and runs `start` times, which moves the count on by
        // 0, 4, 8 or 12 before the block begins.
        for (int k = 0; k < start; ++k)
          Run(prefix);
        unsigned long count = gInterpreterPreemptCount;
        unsigned long points = gHostPreemptionPoints;
        EXPECT_EQ(Outcome(block), "-45150") << LoopName(loop);
        unsigned long counted = gInterpreterPreemptCount - count;
        // The 15 are eight instructions to set the variables, three to enter the loop, two for the
        // first test and two to return. Each of the 300 turns has four for the difference, two for
        // the step and two for the test.
        EXPECT_EQ(counted, 15u + phase + 8 * 300) << LoopName(loop) << " phase " << phase;
        // The shift by 10 divides by 1024, so the difference is the number of multiples of 1024
        // that the run passed. From 1000, for example, 2415 instructions lead to 3415, which
        // passes 1024, 2048 and 3072 and gives 3 - 0 = 3.
        EXPECT_EQ(gHostPreemptionPoints - points, (gInterpreterPreemptCount >> 10) - (count >> 10))
            << LoopName(loop) << " phase " << phase << " start " << start;
      }
    }
  }
  UseLoop(ELoop::kSlow);
}

}  // namespace
