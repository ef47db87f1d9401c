// The code walk of every node kind, constants folded at compile time, the compile errors of code
// generation and the warnings printed for statements without effect.
#include "tests/compiler/CodeGenTestSupport.h"

namespace {

// Compiles short script texts and compares what the compiler produced with tables of expected
// listings, error codes or warnings. Most tests loop over rows of source and expectation: the
// source goes through CompileText or CompileError, and the block is printed by Listing or its
// slots are read directly. Functions in the source are reached with NestedFunction, since the
// outer block merely pushes them as literals. Global constants declared by one compilation stay
// known to later ones in the same test, so the order of rows and statements matters where
// constants are used.
class CodeGenerationTest : public CodeGenTest {};

// The listing must match exactly, including the final return and the branch targets, so a change
// in the size of one instruction shows up in the targets after it.
struct ListingCase {
  const char* source;
  const char* listing;
};

TEST_F(CodeGenerationTest, NodeKinds) {
  // Branch targets are byte offsets. In "a and b", find-var a is at 0, branch-f at 1 to 3,
  // find-var b at 4, branch at 5 to 7, the nil at 8 and return at 9: a false a jumps to the nil, a
  // true one leaves b and skips it. Arguments and locals are numbered from 3, in the order they
  // are created, with the hidden locals of a loop after its visible ones: "for i" keeps i in 3,
  // the limit in 4 and the step in 5.
  const ListingCase cases[] = {
      {"", "push-constant nil, return"},
      {"self", "push-self, return"},
      {"x := 1", "push-constant 1, set-find-var x, find-var x, return"},
      {"x := 1; 2", "push-constant 1, set-find-var x, push-constant 2, return"},
      {"local x := 1; x", "push-constant 1, set-var 3, get-var 3, return"},
      {"local x", "push-constant nil, return"},
      {"global g := 3", "push g, push-constant 3, push SetGlobal, call 2, return"},
      {"global h", "push h, push-constant nil, push SetGlobal, call 2, return"},
      {"func f(x) x", "push f, push <function>, push DefGlobalFn, call 2, return"},
      {"call f with (1, 2)", "push-constant 1, push-constant 2, find-var f, invoke 2, return"},
      {"f()", "push f, call 0, return"},
      {"[1, 2]", "push-constant 1, push-constant 2, push array, make-array 2, return"},
      {"[sym: 1, 2]", "push-constant 1, push-constant 2, push sym, make-array 2, return"},
      {"[]", "push array, make-array 0, return"},
      {"{a: 1, b: 2}", "push-constant 1, push-constant 2, push [?: nil, a, b], make-frame 2, return"},
      {"{}", "push [?: nil], make-frame 0, return"},
      {"a[1]", "find-var a, push-constant 1, freq-func aref, return"},
      {"a[1] := 2", "find-var a, push-constant 1, push-constant 2, freq-func setAref, return"},
      {"not x", "find-var x, freq-func not, return"},
      {"-x", "find-var x, push negate, call 1, return"},
      {"-5", "push-constant -5, return"},
      {"- -5", "push-constant 5, return"},
      {"-1.5", "push -1.5, return"},
      {"a & b && c",
       "find-var a, find-var b, push \" \", find-var c, push array, make-array 4, freq-func stringer, "
       "return"},
      {"a and b", "find-var a, branch-f 8, find-var b, branch 9, push-constant nil, return"},
      {"a or b", "find-var a, branch-t 8, find-var b, branch 11, push-constant true, return"},
      {"a and b; 1", "find-var a, branch-f 6, find-var b, pop, push-constant 1, return"},
      {"if x then y", "find-var x, branch-f 8, find-var y, branch 9, push-constant nil, return"},
      {"if x then y; 1", "find-var x, branch-f 6, find-var y, pop, push-constant 1, return"},
      {"if x then y else z", "find-var x, branch-f 8, find-var y, branch 9, find-var z, return"},
      {"if x then y else z; 1",
       "find-var x, branch-f 9, find-var y, pop, branch 11, find-var z, pop, push-constant 1, return"},
      {"loop break 3", "push-constant 3, branch 10, pop, branch 0, return"},
      {"while x do y", "branch 5, find-var y, pop, find-var x, branch-t 3, push-constant nil, return"},
      {"repeat x; y until z",
       "find-var x, pop, find-var y, pop, find-var z, branch-f 0, push-constant nil, return"},
      {"for i := 1 to 10 do x := i",
       "push-constant 1, set-var 3, push-constant 10, set-var 4, push-constant 1, set-var 5, get-var 5, "
       "get-var 3, branch 17, get-var 3, set-find-var x, get-var 5, incr-var 3, get-var 4, "
       "branch-if-loop-not-done 13, push-constant nil, return"},
      {"for i := 1 to 10 by 2 do break i",
       "push-constant 1, set-var 3, push-constant 10, set-var 4, push-constant 2, set-var 5, get-var 5, "
       "get-var 3, branch 22, get-var 3, branch 27, pop, get-var 5, incr-var 3, get-var 4, "
       "branch-if-loop-not-done 15, push-constant nil, return"},
      {"foreach v deeply in f do v",
       "find-var f, push-constant true, freq-func newiterator, set-var 4, branch 19, get-var 4, "
       "push-constant 1, freq-func aref, set-var 3, get-var 3, pop, get-var 4, iter-next, get-var 4, "
       "iter-done, branch-f 11, push-constant nil, push-constant nil, set-var 4, return"},
      {"foreach key, val in f collect key",
       "find-var f, push-constant nil, freq-func newiterator, set-var 5, get-var 5, push-constant 5, "
       "freq-func aref, push array, make-array 65535, set-var 7, push-constant 0, set-var 6, branch 44, "
       "get-var 5, push-constant 1, freq-func aref, set-var 4, get-var 5, push-constant 0, freq-func aref, "
       "set-var 3, get-var 7, get-var 6, get-var 3, freq-func setAref, pop, push-constant 1, incr-var 6, "
       "pop, pop, get-var 5, iter-next, get-var 5, iter-done, branch-f 23, branch 57, set-var 7, pop, pop, "
       "get-var 7, push-constant nil, set-var 7, push-constant nil, set-var 5, return"},
      {"return 5", "push-constant 5, return, return"},
      {"a.b", "find-var a, push b, get-path 1, return"},
      {"a.b.c", "find-var a, push [pathExpr: b, c], get-path 1, return"},
      {"a.b.c.d", "find-var a, push [pathExpr: b, c, d], get-path 1, return"},
      {"a.(x).b", "find-var a, find-var x, get-path 1, push b, get-path 0, return"},
      {"a.(x).(y)", "find-var a, find-var x, get-path 1, find-var y, get-path 0, return"},
      {"a.(1)", "find-var a, push-constant 1, get-path 1, return"},
      {"a.b := 1", "find-var a, push b, push-constant 1, set-path 1, return"},
      {"a.b.c := 1; 2",
       "find-var a, push [pathExpr: b, c], push-constant 1, set-path 0, push-constant 2, return"},
      {"a.(x).b := 1", "find-var a, find-var x, get-path 1, push b, push-constant 1, set-path 1, return"},
      {"x exists", "push x, push hasVar, call 1, return"},
      {"a.b exists", "find-var a, push b, freq-func hasPath, return"},
      {"x.y.z exists", "find-var x, push [pathExpr: y, z], freq-func hasPath, return"},
      {"a.(x).b exists", "find-var a, find-var x, get-path 0, push b, freq-func hasPath, return"},
      {":m exists", "push-self, push m, push hasVariable, call 2, return"},
      {"obj:m exists", "find-var obj, push m, push hasVariable, call 2, return"},
      {"x:m(1)", "push-constant 1, find-var x, push m, send 1, return"},
      {":m()", "push-self, push m, send 0, return"},
      {"x:?m(1, 2)", "push-constant 1, push-constant 2, find-var x, push m, send-if-defined 2, return"},
      {"inherited:m()", "push m, resend 0, return"},
      {"inherited:?m(1)", "push-constant 1, push m, resend-if-defined 1, return"},
      {"try x onexception |evt.ex.fr| do y onexception |evt.ex| do z",
       "push evt.ex.fr, push-constant 16, push evt.ex, push-constant 20, new-handlers 2, find-var x, "
       "pop-handlers, branch 24, find-var y, branch 21, find-var z, pop-handlers, return"},
      {"try x; 1 onexception |evt.ex| do y",
       "push evt.ex, push-constant 14, new-handlers 1, find-var x, pop, push-constant 1, pop-handlers, "
       "branch 18, find-var y, pop-handlers, return"},
  };
  for (const ListingCase& c : cases) {
    RefVar block(CompileText(c.source));
    // The source is the failure message, because all rows share this one expectation.
    EXPECT_EQ(Listing(block), c.listing) << c.source;
  }
}

// Statements of a sequence other than the last are walked for effect: constants, constant
// declarations, unused functions and the values of if, try and and/or are not pushed at all.
TEST_F(CodeGenerationTest, ForEffect) {
  // In the try row the integer 13 pushed before new-handlers is the offset of the handler. The
  // body is at 5 and 6, its pop-handlers at 7 to 9 and the branch at 10 to 12, so the handler's
  // find-var y is at 13. It ends with its own pop-handlers at 15 to 17, and the body's branch goes
  // to 18 to skip it: each path removes the handlers once.
  const ListingCase cases[] = {
      {"1; 2", "push-constant 2, return"},
      {"func (a) a + 1; 2", "push-constant 2, return"},
      {"constant e1 := 1; 2", "push-constant 2, return"},
      {"local y := 1; 2", "push-constant 1, set-var 3, push-constant 2, return"},
      {"x; 2", "find-var x, pop, push-constant 2, return"},
      {"try x onexception |evt.ex| do y; 2",
       "push evt.ex, push-constant 13, new-handlers 1, find-var x, pop, pop-handlers, branch 18, find-var y, "
       "pop, pop-handlers, push-constant 2, return"},
      {"begin x; y end; 2", "find-var x, pop, find-var y, pop, push-constant 2, return"},
  };
  for (const ListingCase& c : cases) {
    RefVar block(CompileText(c.source));
    EXPECT_EQ(Listing(block), c.listing) << c.source;
  }
}

// A `break` leaves a collecting foreach with its value: the result array and index under it go.
TEST_F(CodeGenerationTest, BreakOutOfCollect) {
  RefVar block(CompileText("foreach x in f collect break 5"));
  // At the break the stack holds the result array, the index and the value 5. The branch goes to
  // 49, where set-var 6 stores 5 over the saved result and two pops drop the index and the array.
  // A loop that runs out branches from 46 to 52 instead, past that cleanup, with its result still
  // in 6. Both paths meet at 52, which pushes variable 6 as the value of the loop and then sets
  // the hidden result and iterator to nil.
  EXPECT_EQ(
      Listing(block),
      "find-var f, push-constant nil, freq-func newiterator, set-var 4, get-var 4, push-constant 5, "
      "freq-func aref, push array, make-array 65535, set-var 6, push-constant 0, set-var 5, branch 41, "
      "get-var 4, push-constant 1, freq-func aref, set-var 3, get-var 6, get-var 5, push-constant 5, "
      "branch 49, freq-func setAref, pop, push-constant 1, incr-var 5, pop, pop, get-var 4, iter-next, "
      "get-var 4, iter-done, branch-f 21, branch 52, set-var 6, pop, pop, get-var 6, push-constant nil, "
      "set-var 6, push-constant nil, set-var 4, return");
}

// Loops one after the other share their hidden locals; a loop nested in another over the same names
// gets its own, so that the inner iterator does not replace the outer one.
TEST_F(CodeGenerationTest, ForeachHiddenLocals) {
  // A hidden local is named after the loop variable. A number is added when enclosing loops of the
  // same function use that variable, and it counts them: the third nested loop over v gets
  // v|2|iter. The variable v itself stays shared. A loop over w in between does not count, so the
  // inner collecting loop gets v|1|iter, v|1|index and v|1|result. The last row shows that a
  // nested function starts afresh and adds nothing to the outer function's list.
  struct Case {
    const char* source;
    const char* names;
  } cases[] = {
      {"func() begin foreach v in a do nil; foreach v in b do nil end", "[dbg1: 0, v, v|iter]"},
      {"func() foreach v in a do foreach v in b do nil", "[dbg1: 0, v, v|iter, v|1|iter]"},
      {"func() foreach v in a do foreach w in b do foreach v in c collect v",
       "[dbg1: 0, v, v|iter, w, w|iter, v|1|iter, v|1|index, v|1|result]"},
      {"func() foreach v in a do foreach v in b do foreach v in c do nil",
       "[dbg1: 0, v, v|iter, v|1|iter, v|2|iter]"},
      {"func() foreach v in a do func() foreach v in b do nil", "[dbg1: 0, v, v|iter]"},
  };
  for (const Case& c : cases) {
    RefVar block(CompileText(c.source));
    // The loops are in a function, so the names are read from that function's block and not from
    // the block of the whole text.
    EXPECT_EQ(PrintValue(SlotOf(NestedFunction(block), "DebuggerInfo")), c.names) << c.source;
  }
}

TEST_F(CodeGenerationTest, Constants) {
  // The rows depend on their order: k is declared as 5 in the first one, and the later -k and
  // "constant m := -k" fold to -5 because it is still known. A declaration emits no code; a use
  // emits the value, as push-constant for small integers and as a literal for reals and magic
  // pointers.
  const ListingCase cases[] = {
      {"constant k := 5; k + 1", "push-constant 5, push-constant 1, freq-func +, return"},
      {"constant m := -k; m", "push-constant -5, return"},
      {"constant r := -1.5; r", "push -1.5, return"},
      {"constant p := @5000; p", "push @5000, return"},
      {"constant c2 := 10, c3 := 'sym; [c2, c3]",
       "push-constant 10, push sym, push array, make-array 2, return"},
      {"-k", "push-constant -5, return"},
      {"func() begin constant z := 7; z end", "push <function>, set-lex-scope, return"},
  };
  for (const ListingCase& c : cases) {
    RefVar block(CompileText(c.source));
    EXPECT_EQ(Listing(block), c.listing) << c.source;
  }
  // A constant of a function is its own: folded there, unknown outside it.
  RefVar block(CompileText("func() begin constant z2 := 7; func() z2 end"));
  // The first step reaches the outer function, the second the function inside it, where z2 is used
  // but not declared.
  RefVar inner(NestedFunction(NestedFunction(block)));
  EXPECT_EQ(Listing(inner), "push-constant 7, return");
  // Had the declaration leaked into the global constants, this would list push-constant 7 instead
  // of a lookup at run time.
  RefVar outside(CompileText("z2"));
  EXPECT_EQ(Listing(outside), "find-var z2, return");
}

TEST_F(CodeGenerationTest, ConstantErrors) {
  RefVar globalValue(MAKEINT(1));
  // Both the variable gvar and the constant k must exist before the table runs; the rows that
  // clash with them would otherwise compile.
  SetGlobalVariable("gvar", globalValue);
  CompileText("constant k := 5");
  // An empty value means that the error carries none. "1 + 2" is refused as a constant's value
  // although both operands are constants: negation is folded, addition is not.
  struct Case {
    const char* source;
    long code;
    const char* value;
  } cases[] = {
      {"k := 3", kCompErrAssignToConstant, "k"},
      {"func() k := 3", kCompErrAssignToConstant, "k"},
      {"constant k := 6", kCompErrConstantTwice, "k"},  // a later compilation
      {"constant kk := 1, kk := 2", kCompErrConstantTwice, "kk"},
      {"constant gvar := 1", kCompErrGlobalAndConstant, "gvar"},
      {"global k := 1", kCompErrGlobalAndConstant, "k"},
      {"constant s := x", kCompErrNotConstant, ""},
      {"constant s := 1 + 2", kCompErrNotConstant, ""},
      {"obj[1] exists", kCompErrBadExists, ""},
  };
  for (const Case& c : cases) {
    ParseOutcome outcome = CompileError(c.source);
    EXPECT_EQ(outcome.name, "evt.ex.fr.comp;type.ref.frame") << c.source;
    EXPECT_EQ(outcome.errorCode, c.code) << c.source;
    EXPECT_EQ(outcome.value, c.value) << c.source;
    // Checked apart from the text, since an absent value and an empty one would both compare equal
    // to the empty string.
    EXPECT_EQ(outcome.hasValue, *c.value != 0) << c.source;
  }
  // Only numbers negate.
  for (const char* source : {"constant n := -\"abc\"", "-'a", "constant n2 := -nil"}) {
    // The failure comes while compiling, because negation of a constant is done then, in a plain
    // expression such as -'a as well as in a declaration. It is therefore reported as a type
    // error, not as a compiler error like those in the table.
    ParseOutcome outcome = CompileError(source);
    EXPECT_EQ(outcome.name, "evt.ex.fr.type;type.ref.frame") << source;
    EXPECT_EQ(outcome.errorCode, kFramesErrNotANumber) << source;
  }
  // A global constant inside a function may be declared again there.
  RefVar block(CompileText("func() begin constant k := 9; k end"));
  // The global k is still 5 here, so 9 shows that the function's own constant is found first. The
  // same declaration at top level is the constant-twice error in the table.
  EXPECT_EQ(Listing(NestedFunction(block)), "push-constant 9, return");
}

// Calls WalkForPath directly with a node that is not a path, instead of going through a source
// text.
TEST_F(CodeGenerationTest, PathNodeExpected) {
  ParseOutcome outcome = Catch([&] {
    // The text is empty because the node below is built by hand; the stream is there because the
    // compiler is constructed on one.
    RefVar source(MakeSource(""));
    TStringInputStream stream(source);
    TCompiler compiler(&stream, kCompileString);
    RefVar arrayClass(Intern("array"));
    RefVar noArguments(AllocateArray(arrayClass, 0));
    // The walk generates code for a current function, so one without arguments is opened first.
    compiler.NewFunctionState(noArguments, nullptr, nullptr);
    RefVar name(Intern("x"));
    RefVar node(AllocatePT1(tokenSYMBOL, name));
    long flag = 1;
    compiler.WalkForPath(node, flag);
  });
  EXPECT_EQ(outcome.errorCode, kCompErrPathExpected);
  // The error carries the refused node itself: the token tokenSYMBOL, printed as 259, and the
  // symbol x.
  EXPECT_EQ(outcome.value, "[259, x]");
}

TEST_F(CodeGenerationTest, Warnings) {
  // A null warning means that nothing may be printed: variables, path reads, calls and sends may
  // stand as statements without a complaint. The wording for a stray = depends on the place: at
  // top level it warns even as the last statement, as in "x = 2", while inside begin and end the
  // message is the one about no effect.
  struct Case {
    const char* source;
    const char* warning;
  } cases[] = {
      {"x := 1; x = 2", "= at top level...did you mean := ?"},
      {"begin x = 2; 3 end", "= with no effect...did you mean := ?"},
      {"func (a) a + 1; 2", "Statement has no effect"},
      {"a + b; 2", "Statement has no effect"},
      {"a[1]; 2", "Statement has no effect"},
      {"[1]; 2", "Statement has no effect"},
      {"a & b; 2", "Statement has no effect"},
      {"x exists; 2", "Statement has no effect"},
      {"a and b; 2", "Statement has no effect"},
      {"if a && b then 1", "&& used in IF statement...did you mean AND?"},
      {"_parent", "References to the variable \"_parent\" have undefined behavior"},
      {"_parent := 1; 2", "References to the variable \"_parent\" have undefined behavior"},
      {"x; y.z; f(); :m(); 2", nullptr},
      {"x = 2", "= at top level...did you mean := ?"},
  };
  for (const Case& c : cases) {
    // Output accumulates in fOutput, so without this each row would also see the warnings of the
    // rows before it.
    fOutput.text.clear();
    CompileText(c.source);
    std::string expected;
    if (c.warning != nullptr) expected = std::string("File \"\"; Line 0 ### Warning: ") + c.warning + "\r";
    // Comparing the whole text also checks that a warning is printed once and that no other comes
    // with it.
    EXPECT_EQ(fOutput.text, expected) << c.source;
  }
}

// With the batch modes' switch, a global constant holding a magic pointer is pushed as a literal of
// its own, once per function, instead of by value.
TEST_F(CodeGenerationTest, KivoConstants) {
  // Declared while the switch is off; it is the later compilation, which uses the constants, that
  // runs with it on.
  CompileText("constant kp := @5000, kq := @5000, kn := 7");
  gCompilerKivoConstants = true;
  RefVar block(CompileText("[kp, kq, kp, kn]"));
  EXPECT_EQ(Listing(block),
            "push @5000, push @5000, push @5000, push-constant 7, push array, make-array 4, return");
  // The three are one literal for both uses of kp, one for kq although its value is equal, and the
  // symbol array. The 7 is an immediate operand and takes no literal.
  EXPECT_EQ(Length(SlotOf(block, "literals")), 3);
  // The constant does not make a function need its receiver.
  RefVar closure(CompileText("func() kp"));
  // A nil argFrame means that the function keeps no link to its surroundings, which a variable
  // lookup or a use of self could require.
  EXPECT_EQ(SlotOf(NestedFunction(closure), "argFrame"), NILREF);
  gCompilerKivoConstants = false;
  RefVar shared(CompileText("[kp, kq]"));
  // With the switch off the two constants are pushed by value and share one @5000, which leaves
  // two literals with array. The test turns the switch off itself to compare both modes within one
  // fixture.
  EXPECT_EQ(Length(SlotOf(shared, "literals")), 2);
}

// A local or argument is found by its name whatever the case of its ASCII letters, a long name (longer
// than the compiler's buffer for folded names) as a short one; a function with no variables finds none.
TEST_F(CodeGenerationTest, VariablesAreFoundByTheirFoldedNamesLongOrShort) {
  const std::string shortName = "Total";
  // Gives 75 characters: one letter, 70 times b and four more, with capitals at the start and near
  // the end so that folding matters at both.
  const std::string longName = "A" + std::string(70, 'b') + "Tail";
  auto upper = [](std::string name) {
    for (char& c : name)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
  };
  for (const std::string& name : {shortName, longName}) {
    // Declared as Total and read as TOTAL, for example. Reading it with get-var 3 proves the
    // match; a miss would list find-var with the upper-case name.
    RefVar local(CompileText("func() begin local " + name + " := 5; " + upper(name) + " end"));
    EXPECT_EQ(Listing(NestedFunction(local)), "push-constant 5, set-var 3, get-var 3, return") << name;
    RefVar argument(CompileText("func(" + name + ") " + upper(name)));
    EXPECT_EQ(Listing(NestedFunction(argument)), "get-var 3, return") << name;
  }
  // There is no argument or local to match, so the name is left for a lookup at run time and is
  // printed as written.
  RefVar none(CompileText("func() " + longName));
  EXPECT_EQ(Listing(NestedFunction(none)), "find-var " + longName + ", return");
}

// The same with a few variables and with many: an argument, the first local and the last are found
// in another case, and a name of none of them is not.
TEST_F(CodeGenerationTest, VariablesAreFoundAmongFewOrMany) {
  // With a count of 3 the declaration reads "loc0 := 0, loc1 := 1, loc2 := 2", so each local's
  // initial value identifies it in the listing.
  for (int count : {3, 20}) {
    std::string locals;
    for (int i = 0; i < count; ++i)
      locals += (i > 0 ? ", " : "") + std::string("loc") + std::to_string(i) + " := " + std::to_string(i);
    std::string last = "LOC" + std::to_string(count - 1);
    // The references are in upper case while the declarations are not; "other" is declared nowhere
    // and must stay a find-var.
    RefVar block(CompileText("func(Arg) begin local " + locals + "; [ARG, LOC0, " + last + ", other] end"));
    std::string listing = Listing(NestedFunction(block));
    // Where each local lives is what its initialization sets.
    auto place = [&](int i) {
      std::string set = "push-constant " + std::to_string(i) + ", set-var ";
      size_t at = listing.find(set);
      // A missing initialization gives "?", which cannot occur as a location, so the expectation
      // below fails and prints the listing.
      if (at == std::string::npos) return std::string("?");
      at += set.size();
      return listing.substr(at, listing.find(',', at) - at);
    };
    // The argument is at 3 for either count. The four reads must follow one another in this order,
    // which ties each name to its own location.
    EXPECT_NE(listing.find("get-var 3, get-var " + place(0) + ", get-var " + place(count - 1) + ", find-var other"),
              std::string::npos)
        << count << ": " << listing;
  }
}

// A symbol is one literal of a function whatever the case it is written in; symbols of another name
// that share its stored hash (the same letters in another order) and a string of its name are literals
// of their own.
TEST_F(CodeGenerationTest, SymbolLiteralsAreSharedByNameOnly) {
  // Nine elements need six literals, and the array class is the seventh. 'FOO reuses Foo, 'BA
  // reuses ba and 'aB reuses ab, each listed in the spelling that came first. The pairs ab and ba,
  // and Foo and oFo, have the same letters in another order and stay apart. The string "ab"
  // appears twice among the literals because equal strings are not merged.
  RefVar block(CompileText("func() ['Foo, 'ab, \"ab\", 'ba, 'FOO, 'BA, 'aB, \"ab\", 'oFo]"));
  RefVar function(NestedFunction(block));
  EXPECT_EQ(PrintValue(SlotOf(function, "literals")), "[literals: Foo, ab, \"ab\", ba, \"ab\", oFo, array]");
  EXPECT_EQ(Listing(function),
            "push Foo, push ab, push \"ab\", push ba, push Foo, push ba, push ab, push \"ab\", push oFo, "
            "push array, make-array 9, return");
}

}  // namespace
