// The interpreter's recorded paths against the full way: random source programs (arithmetic, loops
// with every kind of bound, calls, recursion, sends, inheritance, exceptions, break out of try,
// closures) compiled and run once with the recorded paths on and once with them off, which must give
// the same result or exception, the same global variables afterwards and stacks left as they were.
// Then the changes that make a record stale, made while the code they touch runs: each gives the
// same result both ways, and the one it should.
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "interpreter/ArithmeticNatives.h"
#include "interpreter/CallerRecords.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/CodeGeneration.h"
#include "objects/FrameMaps.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "tests/compiler/CodeGenTestSupport.h"
#include "tests/interpreter/ExecutionTestSupport.h"

namespace pre_decoded_differential_test {

Ref ThrowWithCode(const RefVar&, const RefVar& code) {
  if (!ISINT(code.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAnInteger, code);
  ThrowBadTypeWithFrameData(RINT(code.Get()), code);
}

// The global function of a name (the ROM's GetGlobalFn is not there without its objects).
Ref FunctionNamed(const RefVar&, const RefVar& name) {
  return GetFrameSlotRef(gFunctionFrame, name.Get());
}

// Sets one breakpoint at a byte offset of a function's instructions and switches breakpoints on.
Ref BreakAt(const RefVar&, const RefVar& function, const RefVar& pc) {
  RefVar breakPoint(AllocateFrame());
  RefVar tag(Intern("programCounter"));
  SetFrameSlot(breakPoint, tag, pc);
  RefVar instructions(GetFrameSlotRef(function, Intern("instructions")));
  tag = Intern("instructions");
  SetFrameSlot(breakPoint, tag, instructions);
  RefVar list(MakeArray(1));
  Slots(list)[0] = breakPoint.Get();
  RefVar frame(AllocateFrame());
  tag = Intern("programCounter");
  SetFrameSlot(frame, tag, list);
  SetBreakPoints(frame);
  EnableBreakPoints(true);
  return NILREF;
}

Ref CollectNow(const RefVar&) {
  GC();
  return NILREF;
}

// Redefines two built-in operators at once: the natives of rows a and b of the frequent functions
// (both of the same argument count) change places, as a script that redefines the operators in their
// function objects would. Each swap is noted so that the outcome's end swaps them back.
std::vector<std::pair<long, long>> gSwappedRows;

void SwapRowNatives(long a, long b) {
  Ref firstNative = GetArraySlotRef(gFreqFuncs, a);
  Ref secondNative = GetArraySlotRef(gFreqFuncs, b);
  std::swap(Slots(firstNative)[kCFunctionPtrSlot], Slots(secondNative)[kCFunctionPtrSlot]);
  // Written in place, as the object layer's own writers tell it.
  DirtyObject(firstNative);
  DirtyObject(secondNative);
}

Ref SwapRows(const RefVar&, const RefVar& a, const RefVar& b) {
  long first = RINT(a.Get());
  long second = RINT(b.Get());
  SwapRowNatives(first, second);
  gSwappedRows.emplace_back(first, second);
  return NILREF;
}

// Puts a copy of the frequent functions' table in its place whose rows a and b hold each other's
// function objects, as start-up would make the table once the two operators' global functions had
// changed places; no collection runs. The outcome's end puts the first table back.
Ref gTableBeforeReplace = NILREF;

Ref ReplaceRows(const RefVar&, const RefVar& a, const RefVar& b) {
  RefVar table(gFreqFuncs);
  RefVar copy(Clone(table));
  std::swap(Slots(copy)[RINT(a.Get())], Slots(copy)[RINT(b.Get())]);
  if (ISNIL(gTableBeforeReplace)) gTableBeforeReplace = table.Get();
  ReplaceFreqFuncs(copy.Get());
  return NILREF;
}

// A printed form that shows no addresses: functions and other objects by their kind alone.
void PrintValue(std::string& out, Ref value, int depth) {
  if (ISINT(value) || ISNIL(value) || value == TRUEREF || ISCHAR(value) ||
      (ISREALPTR(value) && (IsSymbol(value) || IsReal(value) || IsString(value)))) {
    out += Printed(value);
  } else if (ISREALPTR(value) && IsFunction(value)) {
    out += "<function>";
  } else if (ISREALPTR(value) && depth < 5 && (IsArray(value) || IsFrame(value))) {
    RefVar object(value);
    bool frame = IsFrame(object);
    out += frame ? "{" : "[";
    for (long k = 0; k < Length(object); ++k) {
      if (k > 0) out += ", ";
      if (frame) {
        RefVar map(ObjectPtr(object)->objClass);
        out += SymbolName(GetTag(map, k));
        out += ": ";
      }
      PrintValue(out, Slots(object)[k], depth + 1);
    }
    out += frame ? "}" : "]";
  } else {
    out += "<object>";
  }
}

std::string Shown(Ref value) {
  std::string out;
  PrintValue(out, value, 0);
  return out;
}

// Random programs of the language's common shapes. Every loop is bounded and every call goes to a
// function of a higher number (or recurses on a falling count), so each program ends. With changes,
// statements also change what calls and sends reach while the code that makes them runs: the
// receiver's `_proto` and its prototypes' slots, global functions redefined (each new body again
// calls only functions of higher numbers) or added, method slots replaced, and collections that move
// code.
class TProgramMaker {
 public:
  explicit TProgramMaker(unsigned seed, bool changes = false) : fRandom(seed), fChanges(changes) {}

  std::string Program() {
    std::string text = "g0 := 0; g1 := 1; g2 := nil;\n";
    for (int k = kFunctions - 1; k >= 0; --k)
      text += Function(k);
    if (fChanges) {
      // Two prototypes the receiver's `_proto` switches between: the same methods, other results, and
      // one method only the second has.
      text +=
          "pa := {y: 2, m1: func(a) begin x := x + a; x end, m3: func(a) :m0(a) * y};\n"
          "pb := {y: 5, m1: func(a) x - a, m3: func(a) :m0(a) + y, m4: func(a) a * 3};\n"
          "o := {x: 1, m0: func(a) x + a, m2: func(n) if n < 1 then x else :m2(n - 1) + 1, _proto: pa};\n"
          "global rec(n) if n < 1 then 0 else rec(n - 1) + n;\n";
    } else {
      text +=
          "o := {x: 1, m0: func(a) x + a, m2: func(n) if n < 1 then x else :m2(n - 1) + 1,\n"
          "      _proto: {y: 2, m1: func(a) begin x := x + a; x end, m3: func(a) :m0(a) * y}};\n"
          "global rec(n) if n < 1 then 0 else rec(n - 1) + n;\n";
    }
    fFunction = -1;
    text += "begin local x := " + Small() + "; local y := " + Small() + "; local z := 0;\n";
    for (int k = 0; k < 4; ++k)
      text += "  " + Statement(0) + ";\n";
    text += "  " + Expression(0) + "\nend";
    return text;
  }

 private:
  static constexpr int kFunctions = 4;

  int Pick(int n) { return static_cast<int>(fRandom() % static_cast<unsigned>(n)); }
  std::string Small() { return std::to_string(Pick(21) - 10); }
  std::string Variable() {
    static const char* const kNames[] = {"x", "y", "z"};
    return kNames[Pick(3)];
  }

  std::string Function(int k) {
    fFunction = k;
    std::string text = "global f" + std::to_string(k) +
                       "(a, b) begin local x := a; local y := b; local z := " + Small() + ";\n";
    for (int s = 0; s < 2; ++s)
      text += "  " + Statement(1) + ";\n";
    text += "  " + Expression(1) + "\nend;\n";
    return text;
  }

  std::string Call(int depth) {
    int lowest = fFunction + 1;
    if (lowest >= kFunctions) return Variable();
    int k = lowest + Pick(kFunctions - lowest);
    return "f" + std::to_string(k) + "(" + Expression(depth + 1) + ", " + Expression(depth + 1) + ")";
  }

  std::string Expression(int depth) {
    if (depth > 2) return Pick(2) ? Variable() : Small();
    switch (Pick(17)) {
      case 0:
        return Small();
      case 15: {
        // Operands the operators' integer ways do not take: other kinds, a zero divisor.
        static const char* const kOdd[] = {"(X < \"s\")",    "(nil * X)", "(X div 0)", "(1.5 * X)",
                                           "(\"a\" band X)", "(X mod 0)", "($c > X)",  "(X <= 2.5)"};
        std::string text = kOdd[Pick(8)];
        text.replace(text.find('X'), 1, Expression(depth + 1));
        return text;
      }
      case 1:
      case 2:
        return Variable();
      case 3: {
        static const char* const kOps[] = {" + ", " - ", " * ", " div ", " mod "};
        return "(" + Expression(depth + 1) + kOps[Pick(5)] + Expression(depth + 1) + ")";
      }
      case 4: {
        static const char* const kTests[] = {" < ", " > ", " <= ", " >= ", " = ", " <> "};
        return "(if " + Expression(depth + 1) + kTests[Pick(6)] + Expression(depth + 1) + " then " +
               Expression(depth + 1) + " else " + Expression(depth + 1) + ")";
      }
      case 5:
      case 6:
        return Call(depth);
      case 7: {
        static const char* const kSends[] = {"o:m0(", "o:m1(", "o:m3(", "o:?m9("};
        int which = Pick(5);
        // The method only the second prototype has: an exception while the first is the receiver's.
        if (fChanges && which == 3 && Pick(2) == 0) return "o:?m4(" + Expression(depth + 1) + ")";
        if (which == 4) return "o:m2((" + Expression(depth + 1) + ") mod 6)";
        return kSends[which] + Expression(depth + 1) + ")";
      }
      case 8:
        return "(call func(a) a + " + Variable() + " with (" + Expression(depth + 1) + "))";
      case 9:
        return "(try " + Expression(depth + 1) + " onexception |evt.ex.fr| do " + Small() + ")";
      case 10:
        return "[" + Small() + ", " + Small() + ", " + Small() + "][(" + Expression(depth + 1) + ") mod 3]";
      case 11:
        return Pick(10) == 0 ? "ThrowCode(-48406)" : "g" + std::to_string(Pick(2));
      case 12:
        return "rec((" + Expression(depth + 1) + ") mod 12)";
      case 13:
        return "o.x";
      case 14: {
        // A closure that sees a variable of the function it was made in.
        return "(begin local k := " + Small() + "; local c := func(a) a * k + " + Variable() +
               "; call c with (" + Expression(depth + 1) + ") end)";
      }
      default:
        return "(" + Expression(depth + 1) + " + " + Expression(depth + 1) + ")";
    }
  }

  std::string Bound(int depth) {
    switch (Pick(6)) {
      case 0:
        return "(" + Variable() + " mod 7)";
      case 1:
        return "((" + Expression(depth + 1) + ") mod 9)";
      case 2:
        return Pick(8) == 0 ? "nil" : Small();
      default:
        return Small();
    }
  }

  // A change to what later calls and sends reach.
  std::string Change(int depth) {
    switch (Pick(8)) {
      case 0:
        return Pick(2) ? "o._proto := pb" : "o._proto := pa";
      case 1:
        return Pick(2) ? "pa.y := " + Small() : "pb.m3 := func(a) a - y";
      case 2:
        return Pick(2) ? "o.m0 := func(a) x * a" : "RemoveSlot(o, 'm0)";
      case 3:
        return "CollectNow()";
      case 4:
        // A new global function: the functions frame grows, and may move, under the calls that
        // remember where their functions lie in it.
        return "DefGlobalFn('h" + std::to_string(Pick(1000)) + ", func() " + Small() + ")";
      default: {
        // A global function redefined, a running one too (its callers then resume in code that is
        // no longer the function's). The new body again calls only functions of higher numbers, so
        // every call still goes upward and ends.
        int k = Pick(kFunctions);
        int running = fFunction;
        fFunction = k;
        std::string body = Expression(depth + 1);
        fFunction = running;
        return "DefGlobalFn('f" + std::to_string(k) +
               ", func(a, b) begin local x := a; local y := b; local z := " + Small() + "; " + body + " end)";
      }
    }
  }

  std::string Statement(int depth) {
    std::string v = Variable();
    int kinds = depth < 2 ? (fChanges ? 14 : 11) : 4;
    int kind = Pick(kinds);
    if (kind >= 11) return Change(depth);
    switch (kind) {
      case 0:
      case 1:
        return v + " := " + Expression(depth);
      case 2:
        return "g" + std::to_string(Pick(3)) + " := " + Expression(depth);
      case 3:
        return "o.x := " + Expression(depth);
      case 4: {
        static const char* const kSteps[] = {"", " by 2", " by -1", " by -3", " by 0"};
        int step = Pick(20) == 0 ? 4 : Pick(4);
        std::string index = "i" + std::to_string(depth);
        return "for " + index + " := " + Bound(depth) + " to " + Bound(depth) + kSteps[step] + " do " + v +
               " := " + v + " + " + index + " + " + Expression(depth + 1);
      }
      case 5: {
        std::string counter = "n" + std::to_string(depth);
        return "begin local " + counter + " := 0; while " + counter + " < " + std::to_string(Pick(6)) +
               " do begin " + counter + " := " + counter + " + 1; " + Statement(depth + 1) + " end end";
      }
      case 6:
        return "if " + Expression(depth) + " then " + Statement(depth + 1) + " else " + Statement(depth + 1);
      case 7:
        return "try begin " + Statement(depth + 1) + " end onexception |evt.ex| do " + v + " := " + Small();
      case 8: {
        // break out of try inside a loop.
        std::string index = "j" + std::to_string(depth);
        return v + " := for " + index + " := 1 to " + std::to_string(1 + Pick(6)) + " do begin try if " +
               index + " = " + std::to_string(1 + Pick(6)) + " then break " + Expression(depth + 1) +
               " else " + v + " := " + v + " + " + Expression(depth + 1) + " onexception |evt.ex| do nil end";
      }
      case 9:
        return "foreach e in [" + Small() + ", " + Small() + "] do " + v + " := " + v + " + e";
      default: {
        // Redefines two operators of the same argument count (*, div, <, >, >=, <=, band, bor).
        static const char* const kPairs[] = {"10, 11", "12, 13", "14, 15", "7, 9", "7, 14", "10, 13"};
        return "SwapRows(" + std::string(kPairs[Pick(6)]) + ")";
      }
    }
  }

  std::mt19937 fRandom;
  bool fChanges = false;
  int fFunction = -1;
};

class PreDecodedDifferentialTest : public ExecutionTest {
 protected:
  void SetUp() override {
    fWasOn = gPreDecodedPath;
    ExecutionTest::SetUp();
    gConstantsFrame = NILREF;
    AddGCRoot(gConstantsFrame);
    gConstantsFrame = AllocateFrame();
    RegisterBuiltinNatives();
    RegisterCompilerNatives();
    InstallHostNatives();
    DefineGlobalNative("ThrowCode", ThrowWithCode, 1);
    DefineGlobalNative("CollectNow", CollectNow, 0);
    DefineGlobalNative("Fn", FunctionNamed, 1);
    DefineGlobalNative("BreakAt", BreakAt, 2);
    DefineGlobalNative("SwapRows", SwapRows, 2);
    DefineGlobalNative("ReplaceRows", ReplaceRows, 2);
    InitFreqFuncs();
    AddGCRoot(gTableBeforeReplace);
  }
  void TearDown() override {
    EnableBreakPoints(false);
    {
      RefVar none;
      SetBreakPoints(none);
    }
    SetPreDecodedPath(fWasOn);
    RemoveGCRoot(gTableBeforeReplace);
    gTableBeforeReplace = NILREF;
    gConstantsFrame = NILREF;
    ExecutionTest::TearDown();
  }

  // The outcome of compiling and running the source in fresh globals: the result or the exception,
  // then the global variables.
  std::string Outcome(const std::string& text, bool recorded) {
    SetPreDecodedPath(recorded);
    EnableBreakPoints(false);
    RefVar none;
    SetBreakPoints(none);
    gConstantsFrame = AllocateFrame();
    gVarFrame = AllocateFrame();
    ICacheClear();
    std::string outcome;
    TExceptionHandler handler;
    Exception* e = handler.Run([&] {
      RefVar source(MakeSource(text));
      RefVar block(ParseString(source));
      RefVar value(InterpretBlock(block, gNoRef));
      outcome = Shown(value.Get());
    });
    if (e != nullptr) outcome = "! " + std::string(e->name) + " " + std::to_string(FramesException(e));
    // The operators redefined by the program are the built-in ones again.
    for (auto swapped = gSwappedRows.rbegin(); swapped != gSwappedRows.rend(); ++swapped)
      SwapRowNatives(swapped->first, swapped->second);
    gSwappedRows.clear();
    if (NOTNIL(gTableBeforeReplace)) {
      ReplaceFreqFuncs(gTableBeforeReplace);
      gTableBeforeReplace = NILREF;
    }
    outcome += " | " + Shown(gVarFrame);
    EXPECT_EQ(gInterpreter->control.StateCount(), 1) << text;
    ClearRefHandles();
    return outcome;
  }

  // Runs the source both ways: the outcomes are the same; answers it.
  std::string BothWays(const std::string& text) {
    std::string full = Outcome(text, false);
    std::string recorded = Outcome(text, true);
    EXPECT_EQ(recorded, full) << text;
    return recorded;
  }

  bool fWasOn = true;
};

// Ten blocks of a hundred programs, each block in a fresh heap.
// Blocks of a hundred programs, each block in a fresh heap: the block's programs give the same outcome
// both ways, and both kinds of ending are covered.
class PreDecodedRandomBlocks : public PreDecodedDifferentialTest, public testing::WithParamInterface<int> {
 protected:
  void RunBlock(unsigned firstSeed, bool changes) {
    int thrown = 0;
    unsigned first = firstSeed + 100 * static_cast<unsigned>(GetParam());
    for (unsigned seed = first; seed < first + 100; ++seed) {
      std::string outcome = BothWays(TProgramMaker(seed, changes).Program());
      if (outcome[0] == '!') ++thrown;
      if (HasFailure()) {
        ADD_FAILURE() << "seed " << seed;
        break;
      }
    }
    EXPECT_GT(thrown, 10);
    EXPECT_LT(thrown, 90);
  }
};

class PreDecodedRandomPrograms : public PreDecodedRandomBlocks {};

TEST_P(PreDecodedRandomPrograms, GiveTheSameOutcomeBothWays) {
  RunBlock(1, false);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PreDecodedRandomPrograms, testing::Range(0, 10));

// The same with changes between and during calls: `_proto` switched, prototypes' and methods' slots
// replaced or removed, global functions redefined, collections.
class PreDecodedRandomChanges : public PreDecodedRandomBlocks {};

TEST_P(PreDecodedRandomChanges, GiveTheSameOutcomeBothWays) {
  RunBlock(5001, true);
}

INSTANTIATE_TEST_SUITE_P(Blocks, PreDecodedRandomChanges, testing::Range(0, 10));

// The records are taken: a deep recursion returns through them (the same result both ways shows
// nothing of it, so the record of the outer activation is looked at).
TEST_F(PreDecodedDifferentialTest, CallsBetweenCompiledFunctionsAreRecorded) {
  ForgetCallerRecords();
  EXPECT_EQ(BothWays("global fib(n) if n < 2 then n else fib(n - 1) + fib(n - 2); fib(15)"),
            "610 | {constantfunctions: {}}");
  bool any = false;
  for (const SCallerRecord& record : gCallerRecords)
    any = any || record.lookupChanges != 0;
  EXPECT_TRUE(any);
}

// A record stands for its code block's slots while the lookup changes are the same, which needs the
// writes into function objects counted: making a record has them counted, whatever installed the
// object layer's write hook before (here nothing: a send, no call by name, no comparison).
TEST_F(PreDecodedDifferentialTest, MakingARecordHasWritesIntoFunctionsCounted) {
  ForgetCallerRecords();
  gObjectWriteHook = nullptr;
  EXPECT_EQ(Outcome("p := {run: func() 1}; p:run()", true),
            "1 | {constantfunctions: {}, p: {run: <function>}}");
  bool any = false;
  for (const SCallerRecord& record : gCallerRecords)
    any = any || record.lookupChanges != 0;
  EXPECT_TRUE(any);
  EXPECT_NE(gObjectWriteHook, nullptr);
}

struct SStaleCase {
  const char* what;
  const char* source;
  const char* outcome;
};

// Each change is made by a callee while its caller runs (or by the caller itself between calls),
// so the caller resumes after the change.
const SStaleCase kStaleCases[] = {
    {"a callee gives its caller other literals",
     "global outer() begin local r := inner(); r + 1 end;\n"
     "global inner() begin Fn('outer).literals := Clone(Fn('outer).literals); 1 end;\n"
     "outer()",
     "2 | {constantfunctions: {}}"},
    {"a collection moves the code block mid-loop",
     "global step(i) begin if i mod 50 = 0 then CollectNow(); i end;\n"
     "global run() begin local s := 0; for i := 1 to 200 do s := s + step(i) + Length([i]); s end;\n"
     "run()",
     "20300 | {constantfunctions: {}}"},
    {"a callee lengthens its caller's literals",
     "global grow() begin SetLength(Fn('lit).literals, Length(Fn('lit).literals) + 3); 5 end;\n"
     "global lit() begin local s := 0; for i := 1 to 4 do s := s + grow() + 1; s end;\n"
     "lit()",
     "24 | {constantfunctions: {}}"},
    {"a callee rewrites a byte of its caller's instructions",
     "global patch() begin local code := Fn('user).instructions; StuffByte(code, 0, ExtractByte(code, 0)); 2 "
     "end;\n"
     "global user() begin local s := 0; for i := 1 to 3 do s := s + patch(); s end;\n"
     "user()",
     "6 | {constantfunctions: {}}"},
    {"a callee changes a constant in its running caller's instructions",
     "global patch(i) begin if i = 2 then begin local code := Fn('user).instructions; local at := 0;\n"
     "  while not (ExtractByte(code, at) = 39 and ExtractWord(code, at + 1) = 4000) do at := at + 1;\n"
     "  StuffWord(code, at + 1, 4004) end; 0 end;\n"
     "global user() begin local s := 0; for i := 1 to 3 do s := s + patch(i) + 1000; s end;\n"
     "user()",
     "3002 | {constantfunctions: {}}"},
    {"a callee changes a literal of its running caller",
     "global relit(i) begin if i = 2 then begin local lits := Fn('tagger).literals;\n"
     "  for k := 0 to Length(lits) - 1 do if lits[k] = 'before then lits[k] := 'after end; 0 end;\n"
     "global tagger() begin local r := [nil, nil, nil]; for i := 1 to 3 do r[i - 1] := "
     "if relit(i) = 0 then 'before; r end;\n"
     "tagger()",
     "['before, 'after, 'after] | {constantfunctions: {}}"},
    {"a callee redefines < while its caller compares in a loop",
     "global cmp(i) begin if i = 3 then SwapRows(10, 11); 0 end;\n"
     "global count() begin local n := 0; for i := 1 to 6 do if i + cmp(i) < 4 then n := n + 1; n end;\n"
     "count()",
     "4 | {constantfunctions: {}}"},
    {"a callee swaps <= and >= while its caller compares a variable with a constant in a loop",
     "global cmp(i) begin if i = 3 then SwapRows(12, 13); 0 end;\n"
     "global count() begin local n := 0; for i := 1 to 6 do begin cmp(i); if i <= 4 then n := n + 1 end; n "
     "end;\n"
     "count()",
     "5 | {constantfunctions: {}}"},
    {"a callee puts another frequent functions' table in place while its caller compares in a loop",
     "global cmp(i) begin if i = 3 then ReplaceRows(10, 11); 0 end;\n"
     "global count() begin local n := 0; for i := 1 to 6 do if i + cmp(i) < 4 then n := n + 1; n end;\n"
     "count()",
     "4 | {constantfunctions: {}}"},
    {"a path instruction with an operand compiled code never holds reads as a plain path",
     "global pathy() begin local f := {x: 5}; f.x end;\n"
     "begin local code := Fn('pathy).instructions; local at := 0;\n"
     "  while ExtractByte(code, at) <> 145 do at := at + 1;\n"
     "  StuffByte(code, at, 146); pathy() end",
     "5 | {constantfunctions: {}}"},
    {"a callee replaces its running caller by another function",
     "global other() 100;\n"
     "global victim() begin local r := swap(); r + 1 end;\n"
     "global swap() begin ReplaceObject(Fn('victim), Clone(Fn('other))); 7 end;\n"
     "victim()",
     ""},
    {"a callee makes its running caller no code block, then gives it instructions with another constant",
     "global patch(i) begin if i = 1 then begin patched := Clone(Fn('user).instructions); local at := 0;\n"
     "  while not (ExtractByte(patched, at) = 39 and ExtractWord(patched, at + 1) = 4000) do at := at + 1;\n"
     "  StuffWord(patched, at + 1, 4004) end;\n"
     "  if i = 2 then begin Fn('user).class := 'notCode; Fn('user).instructions := patched end; 0 end;\n"
     "global user() begin local s := 0; for i := 1 to 3 do s := s + patch(i) + 1000; s end;\n"
     "patched := nil; user()",
     "3002 | {constantfunctions: {}, patched: <object>}"},
    {"a callee makes its caller no code block on a return its call linked, then gives it other instructions",
     "global patch(i) begin if i = 1 then begin patched := Clone(Fn('user).instructions); local at := 0;\n"
     "  while not (ExtractByte(patched, at) = 39 and ExtractWord(patched, at + 1) = 4000) do at := at + 1;\n"
     "  StuffWord(patched, at + 1, 4004) end;\n"
     "  if i = 3 then begin Fn('user).class := 'notCode; Fn('user).instructions := patched end; 0 end;\n"
     "global user() begin local s := 0; for i := 1 to 4 do s := s + patch(i) + 1000; s end;\n"
     "patched := nil; user()",
     "4002 | {constantfunctions: {}, patched: <object>}"},
    {"a callee gives its caller other instructions",
     "global host() begin local s := 0; for i := 1 to 3 do s := s + change(); s end;\n"
     "global change() begin Fn('host).instructions := Clone(Fn('host).instructions); 1 end;\n"
     "host()",
     "3 | {constantfunctions: {}}"},
    {"a callee redefines the function its caller calls by name in a loop",
     "global named(i) begin if i = 2 then DefGlobalFn('named, func(i) 100); i end;\n"
     "global byName() begin local s := 0; for i := 1 to 4 do s := s + named(i); s end;\n"
     "byName()",
     "203 | {constantfunctions: {}}"},
    {"a callee adds global functions while its caller calls by name in a loop",
     "global adder(i) begin if i = 2 then begin DefGlobalFn('extra1, func() 1); DefGlobalFn('extra2, func() "
     "2);\n"
     "  DefGlobalFn('extra3, func() 3); CollectNow() end; i end;\n"
     "global grower() begin local s := 0; for i := 1 to 4 do s := s + adder(i) + extra0(); s end;\n"
     "global extra0() 10;\n"
     "grower()",
     "50 | {constantfunctions: {}}"},
    {"a callee makes its caller's call by name name another function",
     "global one() 1;\nglobal two() 2;\n"
     "global rename(i) begin if i = 2 then begin local lits := Fn('renamed).literals;\n"
     "  for k := 0 to Length(lits) - 1 do if lits[k] = 'one then lits[k] := 'two end; 0 end;\n"
     "global renamed() begin local s := 0; for i := 1 to 3 do s := s + rename(i) + one(); s end;\n"
     "renamed()",
     "5 | {constantfunctions: {}}"},
    {"a breakpoint in a hot loop runs the break loop at every step",
     "global BreakLoop() begin hits := hits + 1; nil end;\n"
     "global inc(i) i + 1;\n"
     "global hot() begin local s := 0; for i := 1 to 50 do begin if i = 10 then BreakAt(Fn('inc), 0); s := "
     "s + inc(i) end; s end;\n"
     "hits := 0; hot()",
     "1325 | {constantfunctions: {}, hits: 41}"},
    {"a callee puts an instruction no compiler emits into its running caller's loop",
     "global spoil(i) begin if i = 2 then begin local code := Fn('spoilt).instructions; local at := 0;\n"
     "  while not (ExtractByte(code, at) = 39 and ExtractWord(code, at + 1) = 4000) do at := at + 1;\n"
     "  StuffByte(code, at, 8) end; 0 end;\n"
     "global spoilt() begin local s := 0; for i := 1 to 3 do s := s + spoil(i) + 1000; s end;\n"
     "spoilt()",
     "! evt.ex.fr.intrp -48805 | {constantfunctions: {}}"},
    {"a callee turns its running caller's loop into one that counts down",
     "global flip(j) begin if j = 2 then begin local code := Fn('flipped).instructions; local at := 0;\n"
     "  while not (ExtractByte(code, at) = 39 and ExtractWord(code, at + 1) = 4004) do at := at + 1;\n"
     "  StuffWord(code, at + 1, 65532) end; j end;\n"
     "global flipped() begin local s := 0;\n"
     "  for j := 1 to 3 do begin s := s + flip(j); for i := 2 to 0 by 1001 do s := s * 10 + i end; s end;\n"
     "flipped()",
     "3213210 | {constantfunctions: {}}"},
};

// Writes in place into an instructions binary or a literals array make every record stale at once;
// writes into other objects leave the records as they are.
TEST_F(PreDecodedDifferentialTest, WritesIntoCodeRaiseTheGeneration) {
  Outcome("global f(x) x + 1000 + Length(\"abc\"); f(1)", true);
  struct SWrite {
    const char* source;
    bool raises;
  };
  const SWrite kWrites[] = {
      {"StuffByte(Fn('f).instructions, 0, ExtractByte(Fn('f).instructions, 0))", true},
      {"StuffWord(Fn('f).instructions, 0, ExtractWord(Fn('f).instructions, 0))", true},
      {"Fn('f).literals[0] := Fn('f).literals[0]", true},
      {"SetClass(Fn('f).instructions, 'instructions)", true},
      {"StuffByte(plain, 0, 7)", false},
      {"plainArray[0] := 7", false},
  };
  for (const SWrite& w : kWrites) {
    SCOPED_TRACE(w.source);
    RefVar plain(AllocateBinary(RSSYMbinary, 4));
    RefVar plainArray(MakeArray(2));
    RefVar name(Intern("plain"));
    SetFrameSlot(gVarFrame, name, plain);
    name = Intern("plainArray");
    SetFrameSlot(gVarFrame, name, plainArray);
    RefVar block(ParseString(RefVar(MakeSource(w.source))));
    unsigned long before = gCodeGeneration;
    InterpretBlock(block, gNoRef);
    EXPECT_EQ(gCodeGeneration != before, w.raises);
  }
}

TEST_F(PreDecodedDifferentialTest, StaleRecordsAreNeverUsed) {
  for (const SStaleCase& c : kStaleCases) {
    SCOPED_TRACE(c.what);
    std::string outcome = BothWays(c.source);
    if (c.outcome[0] != 0) {
      EXPECT_EQ(outcome, c.outcome);
    }
  }
}

// The global name of a function, or NIL for one that no global names.
Ref GlobalNameOf(Ref function) {
  if (!ISREALPTR(gFunctionFrame) || !ISREALPTR(function)) return NILREF;
  RefVar frame(gFunctionFrame);
  // The values are read before their tags, so a large map's newest tags go to their places first.
  SettleFrameMapTailOf(frame.Get());
  RefVar map(ObjectPtr(frame)->objClass);
  for (long k = 0; k < Length(frame); ++k) {
    if (Slots(frame)[k] == function) return GetTag(map, k);
  }
  return NILREF;
}

// The six words of every activation state above the bottom one, as the debugging interface reads them
// (a function by its global name): what a stack trace taken at that moment would show.
Ref StateWords(const RefVar&) {
  TInterpreter* in = gInterpreter;
  long count = in->control.StateCount();
  RefVar states(MakeArray(count - 1));
  for (long i = 1; i < count; ++i) {
    RefVar words(MakeArray(kStateWords));
    for (long k = 0; k < kStateWords; ++k) {
      Ref word = in->control.StateAt(i)[k].Get();
      Slots(words)[k] = k == kStateFunction ? GlobalNameOf(word) : word;
    }
    Slots(states)[i - 1] = words.Get();
  }
  return states.Get();
}

// The state `back` states below the native's own: 1 is the function that called the native, 2 that
// function's caller.
RefVar* StateBack(const RefVar& back) {
  TInterpreter* in = gInterpreter;
  return in->control.StateAt(in->control.StateCount() - 1 - RINT(back.Get()));
}

// A debugger's changes to a waiting activation: its saved pc, its function.
Ref SetPCBack(const RefVar&, const RefVar& back, const RefVar& pc) {
  StateBack(back)[kStatePC] = pc;
  return NILREF;
}

Ref SetFunctionBack(const RefVar&, const RefVar& back, const RefVar& function) {
  StateBack(back)[kStateFunction] = function;
  return NILREF;
}

// The activations that quick calls push and pop against the full way: what the stacks hold whenever
// something looks, and the ways a waiting caller can change under a callee.
class PreDecodedActivationTest : public PreDecodedDifferentialTest {
 protected:
  void SetUp() override {
    PreDecodedDifferentialTest::SetUp();
    DefineGlobalNative("StateWords", StateWords, 0);
    DefineGlobalNative("SetPCBack", SetPCBack, 2);
    DefineGlobalNative("SetFunctionBack", SetFunctionBack, 2);
  }
};

const SStaleCase kActivationCases[] = {
    {"a native reads the states of quick calls and sends",
     "global leaf(a, b) begin local t := a * b; StateWords() end;\n"
     "global middle(n) begin local r := leaf(n, n + 1); r end;\n"
     "o := {m: func(n) middle(n), _proto: {p: func(n) :m(n + 1)}};\n"
     "global top() o:p(1);\n"
     "top()",
     ""},
    {"a native reads the states of a recursion on its way back",
     "global down(n) if n = 0 then StateWords() else begin local r := down(n - 1); r end;\n"
     "down(6)",
     ""},
    {"an exception unwinds many quick activations and other functions take their places",
     "global thrower(n) if n = 0 then ThrowCode(-48200) else 1 + thrower(n - 1);\n"
     "global after(n) if n = 0 then 0 else 1 + after(n - 1);\n"
     "global run() begin local r := try thrower(300) onexception |evt.ex| do -1; r + after(300) + "
     "after(200) end;\n"
     "run()",
     "499 | {constantfunctions: {}}"},
    {"what is no function is called where a quick call left a record",
     "global one() 1;\n"
     "global caller(f) begin local r := one(); r + call f with () end;\n"
     "[try caller(5) onexception |evt.ex| do 'caught, try caller([]) onexception |evt.ex| do 'caught,\n"
     " try caller({}) onexception |evt.ex| do 'caught, caller(Fn('one))]",
     "['caught, 'caught, 'caught, 2] | {constantfunctions: {}}"},
    {"a recursion reaches the last state the control stack holds",
     "global deep(n) if n = 0 then 0 else 1 + deep(n - 1);\n"
     "deep(2700) + deep(2700)",
     "5400 | {constantfunctions: {}}"},
    {"a recursion runs past the control stack's end",
     "global deep(n) if n = 0 then 0 else 1 + deep(n - 1);\n"
     "deep(2700); deep(3000)",
     ""},
    {"a collection moves every waiting caller of a recursion",
     "global moving(n) if n = 0 then begin CollectNow(); 0 end else Length([n, n]) + moving(n - 1);\n"
     "moving(400) + moving(400)",
     "1600 | {constantfunctions: {}}"},
    {"a callee redefines its running caller's global name",
     "global caller() begin local r := redefine(); r + 1 end;\n"
     "global redefine() begin DefGlobalFn('caller, func() 100); 5 end;\n"
     "[caller(), caller()]",
     "[6, 100] | {constantfunctions: {}}"},
    {"a callee changes the class of its running caller",
     "global victim() begin local r := declass(); r + 1 end;\n"
     "global declass() begin Fn('victim).class := 'other; 7 end;\n"
     "victim()",
     "8 | {constantfunctions: {}}"},
    {"a debugger moves a waiting caller's pc past its instructions",
     "global moved() begin local r := mover(); r + 1 end;\n"
     "global mover() begin SetPCBack(2, 100000); 3 end;\n"
     "moved()",
     ""},
    {"a debugger gives a waiting caller another function",
     "global original() begin local r := swapper(); r + 1 end;\n"
     "global swapper() begin SetFunctionBack(2, Clone(Fn('original))); 5 end;\n"
     "[original(), original()]",
     "[6, 6] | {constantfunctions: {}}"},
    // The same while the callee's state was pushed by a call its site remembers, which links its
    // return to the caller: the third call of each site is linked.
    {"a debugger moves the pc of a caller whose callee's return is linked",
     "global moved(i) begin local r := mover(i); r + 1 end;\n"
     "global mover(i) begin if i = 3 then SetPCBack(2, 100000); 3 end;\n"
     "global run() begin local s := 0; for i := 1 to 3 do s := s + moved(i); s end;\n"
     "run()",
     ""},
    {"a debugger moves a linked caller's pc back to its start",
     "global again(i) begin runs := runs + 1; local r := 10 * back(i); r + 1 end;\n"
     "global back(i) begin if i = 3 and not restarted then begin restarted := true; SetPCBack(2, 0) end; i "
     "end;\n"
     "global run() begin local s := [0, 0, 0, 0]; for i := 1 to 4 do s[i - 1] := again(i); s end;\n"
     "restarted := nil; runs := 0; run()",
     "[11, 21, 31, 41] | {constantfunctions: {}, restarted: true, runs: 5}"},
    {"a debugger gives a linked caller another function",
     "global original(i) begin local r := swapper(i); r + 1 end;\n"
     "global other(i) begin local r := swapper(i); r + 1000 end;\n"
     "global swapper(i) begin if i = 3 then SetFunctionBack(2, Fn('other)); 5 end;\n"
     "global run() begin local s := [0, 0, 0, 0]; for i := 1 to 4 do s[i - 1] := original(i); s end;\n"
     "run()",
     ""},
    {"a call another way pushes a state where a linked one was",
     "global f(i) i;\n"
     "global caller(g, i) begin local a := f(i); local b := call g with (i); a * 100 + b end;\n"
     "global run() begin local s := [0, 0, 0, 0]; local g := func(k) k + 50;\n"
     "  for i := 1 to 4 do s[i - 1] := caller(g, i); s end;\n"
     "run()",
     "[151, 252, 353, 454] | {constantfunctions: {}}"},
    {"a native's call pushes a state where a linked one was",
     "global leaf(i) i;\n"
     "global mid(i) begin local r := leaf(i); r + 1 end;\n"
     "global caller(g, i) begin local a := mid(i); local b := Apply(g, [i]); a * 100 + b end;\n"
     "global run() begin local s := [0, 0, 0, 0]; local g := func(k) begin local t := k; t + 50 end;\n"
     "  for i := 1 to 4 do s[i - 1] := caller(g, i); s end;\n"
     "run()",
     "[251, 352, 453, 554] | {constantfunctions: {}}"},
};

TEST_F(PreDecodedActivationTest, QuickActivationsLookAndEndAsTheFullWay) {
  for (const SStaleCase& c : kActivationCases) {
    SCOPED_TRACE(c.what);
    std::string outcome = BothWays(c.source);
    if (c.outcome[0] != 0) {
      EXPECT_EQ(outcome, c.outcome);
    }
  }
}

// The states a native reads show each activation's function, saved pc, receiver and stack base.
TEST_F(PreDecodedActivationTest, TheStatesOfQuickCallsHoldWhatTheFullWayWrites) {
  std::string outcome = BothWays(
      "global leaf(a) StateWords();\n"
      "global middle(n) begin local r := leaf(n); r end;\n"
      "o := {m: func(n) middle(n)};\n"
      "o:m(1)");
  // The method waiting with its receiver and implementor, middle waiting at its saved pc, leaf waiting
  // for the native, the native (whose pc is -1); each function's stack base marks its variables as
  // on the stack.
  EXPECT_NE(outcome.find("[3, nil, nil, {m: <function>}, {m: <function>}, -191], [3, 'middle, nil, nil, nil, "
                         "-127], [2, 'leaf, nil, nil, nil, 1], [-1, 'StateWords, nil, nil, nil, 256]]"),
            std::string::npos)
      << outcome;
}

// A quick return to a caller whose record does not hold any more makes the record afresh, and a later
// call at that place uses it.
TEST_F(PreDecodedActivationTest, ARecordIsMadeAgainAfterItsFunctionChanged) {
  ForgetCallerRecords();
  EXPECT_EQ(BothWays("global inner(n) n + 1;\n"
                     "global outer(n) begin local s := 0; for i := 1 to n do s := s + inner(i); s end;\n"
                     "outer(10) + outer(10)"),
            "130 | {constantfunctions: {}}");
  long held = 0;
  for (const SCallerRecord& record : gCallerRecords) {
    if (record.lookupChanges != 0) {
      ++held;
      EXPECT_EQ(&CallerRecordAt(gInterpreter->control.base, record.state), &record);
    }
  }
  EXPECT_GT(held, 0);
}

}  // namespace pre_decoded_differential_test
