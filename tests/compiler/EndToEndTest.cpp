// Source compiled and run with the interpreter and the built-in natives: a table of programs and their
// results covering every construct, run at the default compatibility level (variables on the stack
// where they can be) in both execution loops and at level 0 (every variable in the argument frame);
// and files compiled and run one statement at a time.
#include <cstdio>
#include <string>

#include "interpreter/ArithmeticNatives.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "tests/compiler/CodeGenTestSupport.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace {

// A stand-in for the text joiner of the object texts, which compiled code calls for "&" and "&&" and
// which no library registers yet; and a function that throws.
Ref IntegerOf(const RefVar& value) {
  if (!ISINT(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, value);
  return value.Get();
}
Ref Stringer(const RefVar&, const RefVar& pieces) {
  std::string text;
  for (long i = 0; i < Length(pieces); ++i) {
    Ref piece = Slots(pieces)[i];
    if (ISINT(piece)) {
      text += std::to_string(RINT(piece));
    } else if (ISCHAR(piece)) {
      text += static_cast<char>(RCHAR(piece));
    } else if (IsSymbol(piece)) {
      text += SymbolName(piece);
    } else if (IsString(piece)) {
      const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(piece));
      for (long k = 0; units[k] != 0; ++k)
        text += static_cast<char>(units[k]);
    }
  }
  return MakeString(text.c_str());
}
Ref Throw1(const RefVar&, const RefVar& code) {
  ThrowBadTypeWithFrameData(RINT(IntegerOf(code)), code);
}

class EndToEndTest : public ExecutionTest {
 protected:
  void SetUp() override {
    ExecutionTest::SetUp();
    gConstantsFrame = NILREF;
    AddGCRoot(gConstantsFrame);
    gConstantsFrame = AllocateFrame();
    // The built-in natives and Compile replace the execution tests' counting stand-ins.
    RegisterBuiltinNatives();
    RegisterCompilerNatives();
    InstallHostNatives();
    DefineGlobalNative("Stringer", Stringer, 1);
    DefineGlobalNative("ThrowCode", Throw1, 1);
    InitFreqFuncs();
  }
  void TearDown() override {
    gConstantsFrame = NILREF;
    ExecutionTest::TearDown();
  }

  static void LockInstructions(const RefVar& block, const RefVar& locked) {
    RefVar instructions(SlotOf(block, "instructions"));
    LockRef(instructions);
    AddArraySlot(locked, instructions);
    RefVar literals(SlotOf(block, "literals"));
    if (!IsArray(literals.Get())) return;
    RefVar literal;
    for (long i = 0; i < Length(literals); ++i) {
      literal = Slots(literals)[i];
      if (IsFrame(literal) && IsFunction(literal)) LockInstructions(literal, locked);
    }
  }

  // Fresh global variables and constants for the next program.
  void RemakeForProgram() {
    gConstantsFrame = AllocateFrame();
    gVarFrame = AllocateFrame();
    ICacheClear();
  }

  // The printed result of compiling and running the source, or "!" and the error code (or the
  // exception name) of what it threw.
  // With fast, the instructions of the code block and of every function it holds are locked, which
  // lets the fast loop run them.
  std::string Eval(const std::string& text, bool fast = false) {
    std::string result;
    RefVar locked(MakeArray(0));
    TExceptionHandler handler;
    Exception* e = handler.Run([&] {
      RefVar source(MakeSource(text));
      RefVar block(ParseString(source));
      if (fast) LockInstructions(block, locked);
      RefVar value(InterpretBlock(block, gNoRef));
      result = Printed(value);
    });
    for (long i = 0; i < Length(locked); ++i)
      UnlockRef(Slots(locked)[i]);
    if (e != nullptr) {
      long code = FramesException(e);
      result = "!" + (code != 0 && code != -1 ? std::to_string(code) : std::string(e->name));
    }
    ClearRefHandles();
    return result;
  }
};

struct Program {
  const char* source;
  const char* result;
};

// Each program runs in a fresh heap at both compatibility levels; global constants stay within one
// program.
const Program kPrograms[] = {
    // Arithmetic, at the edges of the 30-bit integers and of push-constant.
    {"1 + 2", "3"},
    {"2 + 3 * 4", "14"},
    {"(2 + 3) * 4", "20"},
    {"7 div 2", "3"},
    {"7 mod 3", "1"},
    {"1 << 4", "16"},
    {"256 >> 4", "16"},
    {"band(12, 10)", "8"},
    {"bor(12, 10)", "14"},
    {"bnot(0)", "-1"},
    {"8191 + 1", "8192"},
    {"8192 - 1", "8191"},
    {"-8192 - 1", "-8193"},
    {"536870911", "536870911"},
    {"536870911 + 1", "-536870912"},
    {"-536870911 - 1", "-536870912"},
    {"-536870911 - 2", "536870911"},
    {"0x1FFFFFFF", "536870911"},
    {"0x20000000", "-536870912"},
    {"-0x20000000", "-536870912"},
    {"-(3 * 4)", "-12"},
    {"1 < 2", "true"},
    {"2 <= 1", "nil"},
    {"3 = 3", "true"},
    {"3 <> 3", "nil"},
    {"not nil", "true"},
    {"local x := 4; -x", "-4"},
    {"1.5 + 1 = 2.5", "true"},
    {"7 / 2 = 3.5", "true"},
    {"constant r := -1.5; r + 2 = 0.5", "true"},
    {"-1.5 < 0", "true"},
    // Variables.
    {"local x := 5; x * x", "25"},
    {"x := 3; x + 1", "4"},
    {"begin local a := 1, b := 2; a + b end", "3"},
    {"global gg := 5; gg", "5"},
    {"global gh; gh exists", "true"},
    {"local y; y", "nil"},
    // Conditionals and boolean operators.
    {"if nil then 1 else 2", "2"},
    {"if 1 then 2", "2"},
    {"if nil then 1", "nil"},
    {"if 1 then 2; 3", "3"},
    {"nil and 1", "nil"},
    {"1 and 2", "2"},
    {"nil or 3", "3"},
    {"1 or 2", "true"},
    // Functions and closures.
    {"call func(a, b) a - b with (10, 3)", "7"},
    {"local f := func(n) n * 2; call f with (21)", "42"},
    {"local make := func(n) func(m) n + m; local add5 := call make with (5); call add5 with (10)", "15"},
    {"local mk := func() begin local c := 0; func() c := c + 1 end; local k := call mk with (); "
     "call k with (); call k with (); call k with ()",
     "3"},
    {"local g := func(a) begin local h := func() a; a := a + 1; call h with () end; call g with (1)", "2"},
    {"call (call (call func(a) func(b) func(c) a * 100 + b * 10 + c with (1)) with (2)) with (3)", "123"},
    {"func fact(n) if n <= 1 then 1 else n * fact(n - 1); fact(10)", "3628800"},
    {"call func() return 7 with ()", "7"},
    {"return 3; 4", "3"},
    {"call func(a) begin local b := a * 2; local c := func() b + a; call c with () end with (4)", "12"},
    // Sends and inheritance.
    {"local o := {x: 2, m: func(y) self.x + y}; o:m(3)", "5"},
    {"local p := {base: 10, get: func() base}; local c := {_proto: p}; c:get()", "10"},
    {"local p := {m: func() 1}; local c := {_proto: p, m: func() inherited:m() + 10}; c:m()", "11"},
    {"local par := {v: 7}; local ch := {_parent: par, get: func() v}; ch:get()", "7"},
    {"local o := {}; o:?nothing()", "nil"},
    {"local o := {n: 1, inc: func() n := n + 1}; o:inc(); o:inc(); o.n", "3"},
    {"local o := {a: func() :b() + 1, b: func() 41}; o:a()", "42"},
    {"local o := {m: func(a, b) a - b}; o:m(9, 4)", "5"},
    {"local o := {k: 3, m: func() func() k}; call o:m() with ()", "3"},
    // Loops and their values.
    {"local s := 0; for i := 1 to 10 do s := s + i; s", "55"},
    {"for i := 1 to 10 by 3 do nil", "nil"},
    {"for i := 10 to 1 by -1 do if i = 5 then break i * 100", "500"},
    {"local t := 0; for i := 1 to 3 do for j := 1 to 3 do t := t + i * j; t", "36"},
    {"local i := 0; while i < 5 do i := i + 1; i", "5"},
    {"local i := 0; while i < 5 do i := i + 1", "nil"},
    {"local i := 0; while true do begin i := i + 1; if i = 3 then break i end", "3"},
    {"local i := 0; repeat i := i + 2 until i >= 7; i", "8"},
    {"repeat break 9 until nil", "9"},
    {"local n := 0; loop begin n := n + 1; if n = 4 then break n * 2 end", "8"},
    {"loop break", "nil"},
    // foreach.
    {"local s := 0; foreach v in [1, 2, 3] do s := s + v; s", "6"},
    {"foreach v in [1, 2, 3] do nil", "nil"},
    {"foreach v in [1, 2, 3] collect v * v", "[1, 4, 9]"},
    {"foreach k, v in {a: 1, b: 2} collect k", "['a, 'b]"},
    {"foreach i, v in [10, 20] collect i + v", "[10, 21]"},
    {"foreach v in [1, 2, 3] do if v = 2 then break v * 10", "20"},
    {"foreach v in [1, 2, 3] collect if v = 2 then break 'stop else v", "'stop"},
    {"local p := {b: 2}; local f := {_proto: p, a: 1}; foreach k, v deeply in f collect k", "['a, 'b]"},
    {"local p := {b: 2}; local f := {_proto: p, a: 1}; foreach k, v in f collect k", "['_proto, 'a]"},
    {"foreach v in [] collect v", "[]"},
    {"local s := 0; foreach v in [1, 2] do foreach w in [10, 20] do s := s + v * w; s", "90"},
    {"local fs := foreach v in [1, 2, 3] collect func() v; call fs[1] with ()", "3"},
    // Nested loops over the same variable names keep iterators of their own.
    {"local s := 0; foreach v in [1, 2] do foreach v in [10, 20] do s := s + v; s", "60"},
    {"foreach x in [1, 2] collect foreach x in [3, 4] collect x", "[[3, 4], [3, 4]]"},
    {"foreach k, v in [1, 2] collect foreach k, v in [3] collect foreach k, v in [5, 6] collect k",
     "[[[0, 1]], [[0, 1]]]"},
    {"local n := 0; foreach v in [1, 2] do n := n + 1; foreach v in [3, 4, 5] do n := n + 1; n", "5"},
    {"loop try break 4 onexception |evt.ex| do 5", "4"},
    // try and onexception.
    {"try 5 onexception |evt.ex| do 6", "5"},
    {"try ThrowCode(-48406) onexception |evt.ex.fr| do 'caught", "'caught"},
    {"try [][1] onexception |evt.ex.fr.type| do 1 onexception |evt.ex.fr| do 2", "2"},
    {"1 + try 2 onexception |evt.ex| do 3", "3"},
    {"local f := func() ThrowCode(-48406); try call f with () onexception |evt.ex.fr.type| do 'inner",
     "'inner"},
    {"try (try ThrowCode(-48406) onexception |evt.ex.msg| do 1) onexception |evt.ex| do 2", "2"},
    {"ThrowCode(-48406)", "!-48406"},
    {"local r := try ThrowCode(-48406) onexception |evt.ex| do 7; r + 1", "8"},
    // Paths.
    {"local o := {a: {b: {c: 5}}}; o.a.b.c", "5"},
    {"local o := {a: {b: 1}}; o.a.b := 9; o.a.b", "9"},
    {"local o := {a: [10, 20]}; o.a[1]", "20"},
    {"local o := {x: {y: 3}}; local k := 'x; o.(k).y", "3"},
    {"local o := {}; o.p := 4; o.p", "4"},
    {"local o := {}; o.q := 7", "7"},
    {"local o := {a: [1, {z: 8}]}; o.a.(1).z", "8"},
    {"{a: 1, b: 2}.b", "2"},
    // exists.
    {"local o := {a: 1}; o.a exists", "true"},
    {"local o := {a: 1}; o.b exists", "nil"},
    {"x1 := 1; x1 exists", "true"},
    {"zz9 exists", "nil"},
    {"local o := {m: 1}; o:m exists", "true"},
    {"local o := {m: 1}; o:n exists", "nil"},
    // Constants.
    {"constant c1 := 6; c1 * 7", "42"},
    {"constant c2 := -3; -c2", "3"},
    {"constant c3 := 'sym; c3", "'sym"},
    {"call func() begin constant z := 4; z end with ()", "4"},
    {"constant c4 := 2; call func() begin constant c5 := c4 + 0; c5 end with ()", "!-48609"},
    {"constant c6 := 5; c6 := 1", "!-48603"},
    // Arrays, frames, strings.
    {"[1, 2, 3][1]", "2"},
    {"local a := [1, 2]; a[0] := 5; a", "[5, 2]"},
    {"ClassOf([sym: 1])", "'sym"},
    {"length([1, 2, 3])", "3"},
    {"\"a\" & \"b\"", "\"ab\""},
    {"\"a\" && 1 & $c", "\"a 1c\""},
    {"{a: 1, b: [2]}", "{a: 1, b: [2]}"},
    {"", "nil"},
};

TEST_F(EndToEndTest, ProgramsAtLevelOne) {
  for (const Program& p : kPrograms) {
    RemakeForProgram();
    EXPECT_EQ(Eval(p.source), p.result) << p.source;
  }
}

TEST_F(EndToEndTest, ProgramsInTheFastLoop) {
  for (const Program& p : kPrograms) {
    RemakeForProgram();
    EXPECT_EQ(Eval(p.source, true), p.result) << p.source;
  }
}

// The locked code really runs in the fast loop, the unlocked in the slow one.
TEST_F(EndToEndTest, LoopChoice) {
  EXPECT_EQ(Eval("LoopKind()"), "0");
  EXPECT_EQ(Eval("LoopKind()", true), "1");
  EXPECT_EQ(Eval("call func() LoopKind() with ()", true), "1");
}

TEST_F(EndToEndTest, ProgramsAtLevelZero) {
  for (const Program& p : kPrograms) {
    RemakeForProgram();
    RefVar level(MAKEINT(0));
    DefineGlobalVariable("compilercompatibility", level);
    EXPECT_EQ(Eval(p.source), p.result) << p.source;
  }
}

// `Compile` is bound to the native table: a script compiles and runs source text.
TEST_F(EndToEndTest, ScriptFunctionCompile) {
  EXPECT_EQ(Eval("call Compile(\"6 * 7\") with ()"), "42");
  EXPECT_EQ(Eval("Compile(\"1 +\")"), "!-48601");
}

// ---- Files -------------------------------------------------------------------------------------

// An output that also keeps the last exception it was told of.
class TFileOutput : public TTraceOutput {
 public:
  void ExceptionNotify(Exception* exception) override {
    ++notifications;
    last = DescribeException(exception);
  }
  ParseOutcome last;
};

class ParseFileTest : public EndToEndTest {
 protected:
  void SetUp() override {
    EndToEndTest::SetUp();
    gREPout = &fFileOutput;
  }
  void TearDown() override {
    for (const std::string& path : fPaths)
      std::remove(path.c_str());
    EndToEndTest::TearDown();
  }

  // A new file holding the text.
  std::string WriteFile(const std::string& text) {
    char path[] = "/tmp/veltor-parsefile-XXXXXX";
    int descriptor = mkstemp(path);
    EXPECT_GE(descriptor, 0);
    FILE* file = fdopen(descriptor, "w");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    fPaths.push_back(path);
    return path;
  }
  std::string Run(const std::string& text) {
    std::string path = WriteFile(text);
    RefVar result(ParseFile(path.c_str()));
    return Printed(result);
  }
  std::string Global(const char* name) {
    RefVar tag(Intern(name));
    return FrameHasSlotRef(gVarFrame, tag) ? Printed(GetFrameSlotRef(gVarFrame, tag)) : "absent";
  }

  TFileOutput fFileOutput;
  std::vector<std::string> fPaths;
};

TEST_F(ParseFileTest, StatementsRunInOrder) {
  EXPECT_EQ(Run("x := 1; x + 1"), "2");
  EXPECT_EQ(Run("n := 1;\nn := n + 1;\nn"), "2");  // the last token ends the file
  EXPECT_EQ(Run("n := 5;\n"), "5");
  EXPECT_EQ(Run("a := 3;\nfunc twice(v) v * 2;\ntwice(a)\n"), "6");
  EXPECT_EQ(Run(""), "nil");
  EXPECT_EQ(Run("// only a comment\n"), "nil");
  EXPECT_EQ(fFileOutput.notifications, 0);
  // Each statement is compiled on its own: a local of one is not seen by the next.
  EXPECT_EQ(Run("local b := 3;\nb"), "nil");
  EXPECT_EQ(fFileOutput.notifications, 1);
  EXPECT_EQ(fFileOutput.last.errorCode, -48807);
}

TEST_F(ParseFileTest, CompileErrorStopsTheFile) {
  std::string path = WriteFile("a1 := 1;\nb1 := 2;\nc1 := ;\nd1 := 4;\n");
  RefVar result(ParseFile(path.c_str()));
  EXPECT_EQ(Printed(result), "2");  // the last statement run
  EXPECT_EQ(Global("a1"), "1");
  EXPECT_EQ(Global("b1"), "2");
  EXPECT_EQ(Global("d1"), "absent");
  EXPECT_EQ(fFileOutput.notifications, 1);
  EXPECT_EQ(fFileOutput.last.errorCode, kCompErrSyntax);
  EXPECT_EQ(fFileOutput.last.filename, path);
  // The line of the token at fault, although the filter read the token after it.
  EXPECT_EQ(fFileOutput.last.lineNumber, 3);
}

// Each statement of a file reads the variable-name switches as it is compiled: a statement that sets
// one changes the functions of the statements after it, in the same file.
TEST_F(ParseFileTest, EachStatementReadsTheVariableNameSwitchesAfresh) {
  std::string path = WriteFile("f1 := func(a) a;\ndbgnovarnames := true;\nf2 := func(a) a;\n"
                               "dbgnovarnames := nil;\nf3 := func(a) a;\n");
  ParseFile(path.c_str());
  EXPECT_EQ(fFileOutput.notifications, 0);
  EXPECT_EQ(Length(GetFrameSlotRef(gVarFrame, Intern("f1"))), 6);
  EXPECT_EQ(Length(GetFrameSlotRef(gVarFrame, Intern("f2"))), 5);
  EXPECT_EQ(Length(GetFrameSlotRef(gVarFrame, Intern("f3"))), 6);
}

// An error raised while a statement runs gets the file and line added.
TEST_F(ParseFileTest, RunErrorGetsThePosition) {
  std::string path = WriteFile("z := 1;\nThrowCode(-48406);\nz := 2");
  ParseFile(path.c_str());
  EXPECT_EQ(Global("z"), "1");
  EXPECT_EQ(fFileOutput.notifications, 1);
  EXPECT_EQ(fFileOutput.last.name, "evt.ex.fr.type;type.ref.frame");
  EXPECT_EQ(fFileOutput.last.errorCode, -48406);
  EXPECT_EQ(fFileOutput.last.filename, path);
  EXPECT_EQ(fFileOutput.last.lineNumber, 2);
}

TEST_F(ParseFileTest, ShowCodeBlocksAndResults) {
  RefVar on(TRUEREF);
  DefineGlobalVariable("showLoadResults", on);
  fFileOutput.text.clear();
  Run("3 + 4");
  char expected[64];
  std::snprintf(expected, sizeof expected, "[#%-6lX] 7\n", static_cast<unsigned long>(MAKEINT(7)));
  EXPECT_EQ(fFileOutput.text, expected);

  DefineGlobalVariable("showCodeBlocks", on);
  fFileOutput.text.clear();
  Run("nil");
  EXPECT_EQ(fFileOutput.text.substr(0, 2), "(#");
  EXPECT_NE(fFileOutput.text.find(") {class: "), std::string::npos);  // the code block, in the short form
}

TEST_F(ParseFileTest, MissingFile) {
  ParseOutcome outcome = Catch([&] { ParseFile("/tmp/veltor-no-such-directory/none.vs"); });
  EXPECT_EQ(outcome.name, "evt.ex.msg");
  EXPECT_EQ(outcome.message, "couldn't open file");
}

}  // namespace
