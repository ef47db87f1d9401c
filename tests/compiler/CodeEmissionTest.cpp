// Code emission: the instruction encoding, the instruction chosen for each value and call, literals,
// where variables live, argument frames, numArgs, the debugger's names and the code block's slots.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/compiler/CodeGenTestSupport.h"

namespace {

class CodeEmissionTest : public CodeGenTest {
 protected:
  // The tags of a frame in slot order with their values: "_nextArgFrame: nil, _parent: 0, ...".
  static std::string Frame(Ref frame) { return PrintValue(frame); }
  static long NumArgs(Ref block) { return static_cast<long>(RINT(SlotOf(block, "numArgs"))); }
};

// The bytes of a whole code block: the value's push, then `return` (0x02).
TEST_F(CodeEmissionTest, PushEncodings) {
  struct Case {
    const char* source;
    const char* bytes;
  } cases[] = {
      {"nil", "22 02"},
      {"0", "20 02"},
      {"1", "24 02"},
      {"true", "27 00 1A 02"},
      {"-1", "27 FF FC 02"},
      {"8191", "27 7F FC 02"},   // the largest integer that push-constant carries
      {"-8192", "27 80 00 02"},  // the smallest
      {"8192", "18 02"},         // literal 0
      {"-8193", "18 02"},
      {"$a", "27 06 16 02"},
      {"$\\u07FF", "27 7F F6 02"},
      {"$\\u0800", "18 02"},
      {"@12", "27 00 33 02"},
      {"@4095", "27 3F FF 02"},  // the last magic pointer below 16384
      {"@4096", "18 02"},
      {"1.5", "18 02"},
      {"'sym", "18 02"},
      {"\"text\"", "18 02"},
  };
  for (const Case& c : cases) {
    RefVar block(CompileText(c.source));
    EXPECT_EQ(Bytes(block), c.bytes) << c.source;
  }
}

// Operands up to 6 sit in the opcode byte; 7 and up follow in two bytes, most significant first.
TEST_F(CodeEmissionTest, OperandForms) {
  RefVar six(CompileText("f(nil, nil, nil, nil, nil, nil)"));
  EXPECT_EQ(Bytes(six), "22 22 22 22 22 22 18 2E 02");
  RefVar seven(CompileText("f(nil, nil, nil, nil, nil, nil, nil)"));
  EXPECT_EQ(Bytes(seven), "22 22 22 22 22 22 22 18 2F 00 07 02");
  RefVar literals(CompileText("['a, 'b, 'c, 'd, 'e, 'f, 'g, 'h]"));
  EXPECT_EQ(Bytes(literals), "18 19 1A 1B 1C 1D 1E 1F 00 07 1F 00 08 8F 00 08 02");
}

// Branches are three bytes with absolute targets; pop-handlers is the long form 07 00 07.
TEST_F(CodeEmissionTest, BranchesAndPopHandlers) {
  RefVar block(CompileText("if x then y"));
  EXPECT_EQ(Bytes(block), "70 6F 00 08 71 5F 00 09 22 02");
  RefVar handlers(CompileText("try x onexception |evt.ex| do y"));
  EXPECT_EQ(Listing(handlers),
            "push evt.ex, push-constant 12, new-handlers 1, find-var x, pop-handlers, branch 16, "
            "find-var y, pop-handlers, return");
  EXPECT_EQ(Bytes(handlers), "18 27 00 30 C9 71 07 00 07 5F 00 10 72 07 00 07 02");
}

TEST_F(CodeEmissionTest, LiteralsAreShared) {
  struct Case {
    const char* source;
    long literalCount;
  } cases[] = {
      {"['a, 'a, 'b]", 3},           // a, b, array
      {"['a, '|A|]", 2},             // symbols equal by name
      {"[\"s\", \"s\"]", 3},         // two string objects
      {"[9000, 9000]", 2},           // one integer
      {"[@5000, @5000, @5001]", 3},  // magic pointers by identity
      {"[1.5, 1.5]", 3},             // two reals
      {"[f(), f(), x, x]", 3},       // f, x, array
  };
  for (const Case& c : cases) {
    RefVar block(CompileText(c.source));
    EXPECT_EQ(Length(SlotOf(block, "literals")), c.literalCount) << c.source;
  }
  RefVar none(CompileText("1"));
  EXPECT_EQ(SlotOf(none, "literals"), NILREF);
}

TEST_F(CodeEmissionTest, FrequentFunctions) {
  struct Case {
    const char* source;
    const char* listing;
  } cases[] = {
      {"length(x)", "find-var x, freq-func length, return"},
      {"LENGTH(x)", "find-var x, freq-func length, return"},
      {"length(x, y)", "find-var x, find-var y, push length, call 2, return"},
      {"bnot(x)", "find-var x, freq-func bnot, return"},
      {"bnot(x, y)", "find-var x, find-var y, push bnot, call 2, return"},
      {"a mod b", "find-var a, find-var b, push mod, call 2, return"},
      {"a << b", "find-var a, find-var b, push <<, call 2, return"},
      {"a >> b", "find-var a, find-var b, push >>, call 2, return"},
      {"negate(x)", "find-var x, push negate, call 1, return"},
  };
  for (const Case& c : cases) {
    RefVar block(CompileText(c.source));
    EXPECT_EQ(Listing(block), c.listing) << c.source;
  }
}

// Every row of the table is reached by its operator or by a call with its argument count.
TEST_F(CodeEmissionTest, EveryFrequentFunction) {
  const char* operators[][2] = {{"+", "a + b"},   {"-", "a - b"},           {"=", "a = b"},
                                {"not", "not a"}, {"<>", "a <> b"},         {"*", "a * b"},
                                {"/", "a / b"},   {"div", "a div b"},       {"<", "a < b"},
                                {">", "a > b"},   {">=", "a >= b"},         {"<=", "a <= b"},
                                {"aref", "a[b]"}, {"setAref", "a[b] := c"}, {"stringer", "a & b"}};
  for (long i = 0; i < kFreqFuncCount; ++i) {
    std::string name = gFreqFuncInfo[i].name;
    std::string source;
    for (const auto& op : operators) {
      if (name == op[0]) source = op[1];
    }
    if (source.empty()) {
      source = name + "(";
      for (long k = 0; k < gFreqFuncInfo[i].numArgs; ++k)
        source += k > 0 ? ", nil" : "nil";
      source += ")";
    }
    RefVar block(CompileText(source));
    std::string listing = Listing(block);
    std::string expected = "freq-func " + name + ", return";
    EXPECT_EQ(listing.substr(listing.size() - expected.size()), expected) << source << ": " << listing;
  }
}

TEST_F(CodeEmissionTest, ArgumentsAndLocalsOnTheStack) {
  RefVar block(CompileText("func(a, b) begin local x := 1, y; x + a end"));
  RefVar f(NestedFunction(block));
  EXPECT_EQ(Listing(block), "push <function>, return");
  EXPECT_EQ(Listing(f), "push-constant 1, set-var 5, get-var 5, get-var 3, freq-func +, return");
  EXPECT_EQ(NumArgs(f), 2 * 65536 + 2);
  EXPECT_EQ(SlotOf(f, "argFrame"), NILREF);
  EXPECT_EQ(SlotOf(f, "class"), kPlainCodeBlockClass);
  EXPECT_EQ(PrintValue(SlotOf(f, "DebuggerInfo")), "[dbg1: 0, a, b, x, y]");
}

// An argument that an inner function reads is copied into the argument frame at entry and reached
// by name from then on.
TEST_F(CodeEmissionTest, ClosedArgument) {
  RefVar block(CompileText("func(a) begin a := a + 1; func() a end"));
  RefVar outer(NestedFunction(block));
  RefVar inner(NestedFunction(outer));
  EXPECT_EQ(Listing(block), "push <function>, set-lex-scope, return");
  EXPECT_EQ(Listing(outer),
            "get-var 3, set-find-var a, find-var a, push-constant 1, freq-func +, set-find-var a, "
            "push <function>, set-lex-scope, return");
  EXPECT_EQ(Frame(SlotOf(outer, "argFrame")), "{_nextArgFrame: nil, _parent: 0, _implementor: 0, a: nil}");
  EXPECT_EQ(NumArgs(outer), 1);
  EXPECT_EQ(PrintValue(SlotOf(outer, "DebuggerInfo")), "[dbg1: 1, a, 1]");
  EXPECT_EQ(Listing(inner), "find-var a, return");
  EXPECT_EQ(Frame(SlotOf(inner, "argFrame")), "{_nextArgFrame: nil, _parent: 0, _implementor: 0}");
  EXPECT_EQ(PrintValue(SlotOf(inner, "DebuggerInfo")), "[dbg1: 1, a]");
}

TEST_F(CodeEmissionTest, ClosedLocal) {
  RefVar block(CompileText("func() begin local x := 1, y := 2; func() x := y end"));
  RefVar outer(NestedFunction(block));
  EXPECT_EQ(Listing(outer),
            "push-constant 1, set-find-var x, push-constant 2, set-find-var y, push <function>, "
            "set-lex-scope, return");
  EXPECT_EQ(Frame(SlotOf(outer, "argFrame")),
            "{_nextArgFrame: nil, _parent: 0, _implementor: 0, x: nil, y: nil}");
  EXPECT_EQ(NumArgs(outer), 0);
  RefVar inner(NestedFunction(outer));
  EXPECT_EQ(Listing(inner), "find-var y, set-find-var x, find-var x, return");
}

// The receiver and the implementor are captured only by functions that need them: the integer 0
// leaves them out.
TEST_F(CodeEmissionTest, ArgumentFrameReservedSlots) {
  struct Case {
    const char* source;
    const char* innerArgFrame;
    bool setLexScope;
  } cases[] = {
      {"func() func(b) b", "nil", false},
      {"func() func() self", "{_nextArgFrame: nil, _parent: nil, _implementor: 0}", true},
      {"func() func() y", "{_nextArgFrame: nil, _parent: nil, _implementor: 0}", true},
      {"func() func() inherited:m()", "{_nextArgFrame: nil, _parent: 0, _implementor: nil}", true},
      {"func() func() begin self; inherited:m() end", "{_nextArgFrame: nil, _parent: nil, _implementor: nil}",
       true},
  };
  for (const Case& c : cases) {
    RefVar block(CompileText(c.source));
    RefVar outer(NestedFunction(block));
    RefVar inner(NestedFunction(outer));
    EXPECT_EQ(Frame(SlotOf(inner, "argFrame")), c.innerArgFrame) << c.source;
    EXPECT_EQ(Listing(outer),
              c.setLexScope ? "push <function>, set-lex-scope, return" : "push <function>, return")
        << c.source;
  }
}

TEST_F(CodeEmissionTest, DebuggerNames) {
  struct Case {
    const char* source;
    const char* names;
  } cases[] = {
      {"func(a, b) begin local x, y; a end", "[dbg1: 0, a, b, x, y]"},
      {"func(a, b) begin local x; func() a end", "[dbg1: 1, a, 1, b, x]"},
      {"func() 1", "nil"},  // a lone count stays out
  };
  for (const Case& c : cases) {
    RefVar block(CompileText(c.source));
    RefVar f(NestedFunction(block));
    EXPECT_EQ(PrintValue(SlotOf(f, "DebuggerInfo")), c.names) << c.source;
  }
  // The enclosing functions' frame names follow the function's own.
  RefVar block(CompileText("func(a) begin local q; func(b) func() a + b + q end"));
  RefVar middle(NestedFunction(NestedFunction(block)));
  EXPECT_EQ(PrintValue(SlotOf(middle, "DebuggerInfo")), "[dbg1: 3, b, a, q, 1]");
}

TEST_F(CodeEmissionTest, VariableNamesSwitches) {
  RefVar plain(CompileText("1"));
  EXPECT_EQ(Length(plain), 6);  // the debug prototype
  RefVar value(TRUEREF);
  SetGlobalVariable("dbgnovarnames", value);
  RefVar noNames(CompileText("func(a) a"));
  EXPECT_EQ(Length(noNames), 5);
  EXPECT_EQ(Length(NestedFunction(noNames)), 5);
  value = NILREF;
  SetGlobalVariable("dbgnovarnames", value);
  EXPECT_EQ(Length(CompileText("1")), 6);

  RemoveGlobalVariable("dbgnovarnames");
  SetGlobalVariable("dbgkeepvarnames", value);
  EXPECT_EQ(Length(CompileText("1")), 5);
  value = TRUEREF;
  SetGlobalVariable("dbgkeepvarnames", value);
  EXPECT_EQ(Length(CompileText("1")), 6);
}

// At level 0 every variable lives in the argument frame and numArgs is the plain argument count.
TEST_F(CodeEmissionTest, CompatibilityLevelZero) {
  RefVar level(MAKEINT(0));
  SetGlobalVariable("compilercompatibility", level);
  RefVar block(CompileText("func(a) begin local x := a, a; func() x end"));
  RefVar f(NestedFunction(block));
  EXPECT_EQ(Listing(f), "get-var 3, set-var 4, push <function>, set-lex-scope, return");
  EXPECT_EQ(Frame(SlotOf(f, "argFrame")),
            "{_nextArgFrame: nil, _parent: nil, _implementor: nil, a: nil, x: nil}");
  EXPECT_EQ(NumArgs(f), 1);
  EXPECT_EQ(PrintValue(SlotOf(f, "class")), "CodeBlock");
  EXPECT_EQ(SlotOf(f, "DebuggerInfo"), NILREF);
  EXPECT_EQ(Frame(SlotOf(block, "argFrame")), "{_nextArgFrame: nil, _parent: nil, _implementor: nil}");

  // Anything but an integer is level 1.
  level = Intern("zero");
  SetGlobalVariable("compilercompatibility", level);
  RefVar compact(CompileText("func(a) a"));
  EXPECT_EQ(SlotOf(NestedFunction(compact), "class"), kPlainCodeBlockClass);
}

TEST_F(CodeEmissionTest, BreakOutsideALoop) {
  for (const char* source : {"break 1", "loop func() break 1", "while x do func() break"}) {
    ParseOutcome outcome = CompileError(source);
    EXPECT_EQ(outcome.name, "evt.ex.msg") << source;
    EXPECT_EQ(outcome.message, "BREAK statement outside a loop") << source;
  }
}

TEST_F(CodeEmissionTest, ForLoopIndexCannotBeClosedOver) {
  ParseOutcome outcome = CompileError("func() for i := 1 to 3 do x := func() i");
  EXPECT_EQ(outcome.errorCode, kCompErrSyntax);
  EXPECT_EQ(outcome.value, "can't close over a for-loop index variable");
}

// A local may not take the name of a constant in scope: the first declaration of a function is
// checked like every later one.
TEST_F(CodeEmissionTest, LocalNamedLikeAConstant) {
  // Top-level constants stay for later compilations, so each case has a name of its own.
  struct Case {
    const char* source;
    const char* name;
  } cases[] = {
      {"constant k1 := 1; local k1", "k1"},
      {"constant k2 := 1; local j; local k2", "k2"},
      {"constant k3 := 1; func() begin local k3; k3 end", "k3"},
      {"func() begin constant k4 := 1; func() begin local k4; nil end end", "k4"},
      {"constant k5 := 1; foreach k5 in x do nil", "k5"},
      {"constant k6 := 1; for k6 := 1 to 2 do nil", "k6"},
      {"local k7; constant k7 := 1", "k7"},
  };
  for (const Case& c : cases) {
    ParseOutcome outcome = CompileError(c.source);
    EXPECT_EQ(outcome.errorCode, kCompErrConstantAndLocal) << c.source;
    EXPECT_EQ(outcome.value, c.name) << c.source;
  }
  // A local of an inner function hides nothing: the same name in a sibling is fine.
  RefVar block(CompileText("func() begin local q; q end; func() begin constant q := 1; q end"));
  EXPECT_NE(block.Get(), NILREF);
}

TEST_F(CodeEmissionTest, LiteralPrintingSwitch) {
  gPrintLiteralsFlag = true;
  fOutput.text.clear();
  RefVar block(CompileText("'sym"));
  EXPECT_NE(fOutput.text.find("\r"), std::string::npos);
}

// The names of a function's variables as a frame would list them: in the order they were declared,
// and from as many as a frame's map sorts itself at (21) as symbols compare. The stack locals are
// numbered, and closed variables take argument-frame slots, in that order.
std::vector<std::string> SymbolOrder(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return SymbolCompare(Intern(a.c_str()), Intern(b.c_str())) < 0;
  });
  return names;
}

std::string JoinNames(const std::string& head, const std::vector<std::string>& names) {
  std::string text = head;
  for (const std::string& name : names)
    text += ", " + name;
  return text;
}

TEST_F(CodeEmissionTest, ManyVariablesAreNumberedInTheFrameOrder) {
  // With the argument, 20 names keep their order and 21 are sorted.
  for (int locals : {19, 20}) {
    std::vector<std::string> names;
    for (int k = locals - 1; k >= 0; --k)
      names.push_back("v" + std::to_string(k * 7 % locals) + "x");
    std::string source = "func(a) begin local " + JoinNames("", names).substr(2) + "; a end";
    RefVar f(NestedFunction(CompileText(source)));
    ASSERT_NE(SymbolOrder(names), names) << "names already in symbol order";
    std::vector<std::string> expected = locals + 1 >= 21 ? SymbolOrder(names) : names;
    EXPECT_EQ(PrintValue(SlotOf(f, "DebuggerInfo")), JoinNames("[dbg1: 0, a", expected) + "]") << source;
    EXPECT_EQ(NumArgs(f), locals * 65536 + 1);
  }
}

TEST_F(CodeEmissionTest, ManyClosedVariablesTakeFrameSlotsInTheFrameOrder) {
  std::vector<std::string> names;
  for (int k = 0; k < 24; ++k)
    names.push_back("w" + std::to_string((k * 5) % 24));
  // The inner function reads every fourth, which then live in the argument frame.
  std::vector<std::string> closed;
  std::string reads;
  for (size_t k = 0; k < names.size(); k += 4) {
    closed.push_back(names[k]);
    reads += (reads.empty() ? "" : " + ") + names[k];
  }
  std::string source = "func() begin local " + JoinNames("", names).substr(2) + "; func() " + reads + " end";
  RefVar f(NestedFunction(CompileText(source)));
  std::string frame = "{_nextArgFrame: nil, _parent: 0, _implementor: 0";
  for (const std::string& name : SymbolOrder(closed))
    frame += ", " + name + ": nil";
  EXPECT_EQ(Frame(SlotOf(f, "argFrame")), frame + "}");
  std::vector<std::string> stack;
  for (const std::string& name : SymbolOrder(names))
    if (std::find(closed.begin(), closed.end(), name) == closed.end()) stack.push_back(name);
  EXPECT_EQ(PrintValue(SlotOf(f, "DebuggerInfo")),
            JoinNames("[dbg1: " + std::to_string(closed.size()), SymbolOrder(closed)) + JoinNames("", stack) + "]");
}

// A nested function's constants reach those of every enclosing function, declared before or after it.
TEST_F(CodeEmissionTest, ConstantsOfEnclosingFunctions) {
  RefVar block(CompileText("func() begin constant K := 5; func() func() K end"));
  EXPECT_EQ(Listing(NestedFunction(NestedFunction(NestedFunction(block)))), "push-constant 5, return");
  block = CompileText("func() begin local f := func() K; constant K := 3; f end");
  EXPECT_EQ(Listing(NestedFunction(NestedFunction(block))), "push-constant 3, return");
  block = CompileText(
      "func() begin local f := func() func() begin constant J := 1; K + J end; constant K := 2; f end");
  EXPECT_EQ(Listing(NestedFunction(NestedFunction(NestedFunction(block)))),
            "push-constant 2, push-constant 1, freq-func +, return");
  // A nested function's frame of constants holds `_proto` already.
  ParseOutcome outcome = CompileError("func() func() begin constant _proto := 1; 2 end");
  EXPECT_TRUE(outcome.thrown);
  EXPECT_EQ(outcome.errorCode, -48607);
}

}  // namespace
