// Appends into a variable (`s := s & e`), which the pre-decoded loop makes into the string the
// variable holds while nothing else can hold it, against the full way (the recorded paths off, every
// append a new string from `Stringer`): random programs of appends mixed with copies of the string
// into other variables, writes into it and its copies, `SetLength`, `Clone`, `StrMunger`, class
// changes, identity and text comparisons, calls that append into their own variables, appends nested
// inside appends and collections between, which must give the same strings, identities, classes and
// instruction counts both ways.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "interpreter/CallerRecords.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/StringBuilding.h"
#include "objects/GarbageCollector.h"
#include "objects/ObjectHeap.h"
#include "tests/tool/ToolTestSupport.h"

namespace string_appends_test {

Ref CollectNow(const RefVar&) {
  gHeap->GC();
  return NILREF;
}

// A printed form of the outcome: integers, NIL and TRUE, symbols, strings by their units and arrays.
void Show(std::string& out, Ref value, int depth) {
  if (ISINT(value)) {
    out += std::to_string(RINT(value));
  } else if (ISNIL(value)) {
    out += "nil";
  } else if (value == TRUEREF) {
    out += "true";
  } else if (ISREALPTR(value) && IsSymbol(value)) {
    out += "'";
    out += SymbolName(value);
  } else if (ISREALPTR(value) && IsString(value)) {
    const UniChar* units = reinterpret_cast<const UniChar*>(BinaryData(value));
    out += "\"";
    for (long k = 0; k < Length(value) / 2; ++k)
      out += units[k] >= 32 && units[k] < 127 ? std::string(1, static_cast<char>(units[k]))
                                              : "<" + std::to_string(units[k]) + ">";
    out += "\"";
  } else if (ISREALPTR(value) && IsArray(value) && depth < 3) {
    out += "[";
    for (long k = 0; k < Length(value); ++k) {
      if (k > 0) out += ", ";
      Show(out, GetArraySlotRef(value, k), depth + 1);
    }
    out += "]";
  } else {
    out += "<object>";
  }
}

// Watch(on): something watches the interpreter (an accurate stack trace), so that the bytecode loops
// run what follows until Watch(nil).
Ref Watch(const RefVar&, const RefVar& on) {
  gAccurateStackTrace = NOTNIL(on.Get());
  gInterpreter->SetFastLoopFlag();
  return NILREF;
}

// Random programs over two locals s and t and a global function that appends into its own local.
class TAppendProgramMaker {
 public:
  explicit TAppendProgramMaker(unsigned seed) : fRandom(seed) {}

  std::string Program() {
    std::string text =
        "global grow(n) begin local u := \"\"; for k := 1 to n do u := u & \"g\"; u end;\n"
        "begin local s := " +
        Start() + "; local t := " + Start() + "; local r := [];\n";
    for (int k = 0; k < 3 + Pick(4); ++k)
      text += "  " + Statement(0) + ";\n";
    text += "  [s, t, s = t, StrEqual(s, t), ClassOf(s), ClassOf(t), Length(s), Length(t), r]\nend";
    return text;
  }

 private:
  int Pick(int n) { return static_cast<int>(fRandom() % static_cast<unsigned>(n)); }

  std::string Start() {
    static const char* const kStarts[] = {"\"\"", "\"ab\"", "Clone(\"q\")", "grow(2)"};
    return kStarts[Pick(4)];
  }

  // A piece of an append: texts and characters the appends take in place, and values they leave to
  // `Stringer` (numbers, symbols, the variables themselves).
  std::string Piece(int depth) {
    switch (Pick(14)) {
      case 0:
        return "\"\"";
      case 1:
        return "$z";
      case 2:
        return "Length(t)";
      case 3:
        return "'sym";
      // The variables themselves only outside loops, so that no string doubles at every step.
      case 4:
        return depth < 1 ? "t" : "\"t\"";
      case 5:
        return depth < 1 ? "s" : "\"s\"";
      case 6:
        return "grow(2)";
      case 7:
        return depth < 1 ? "(begin s := s & \"n\"; \"m\" end)" : "\"m\"";
      case 8:
        return "1.5";
      case 9:
        return "Clone(\"cl\")";
      default:
        return "\"xy\"";
    }
  }

  std::string Append(const std::string& into, int depth) {
    std::string text = into + " := " + into;
    int pieces = 1 + Pick(3);
    for (int k = 0; k < pieces; ++k)
      text += (Pick(4) == 0 ? " && " : " & ") + Piece(depth);
    return text;
  }

  std::string Statement(int depth) {
    int kinds = depth < 2 ? 16 : 6;
    switch (Pick(kinds)) {
      case 0:
      case 1:
      case 2:
        return Append("s", depth);
      case 3:
        return Append("t", depth);
      case 4:
        return "t := s";
      case 5:
        return "s := t";
      case 6:
        return "SetLength(s, Min(Length(s), " + std::to_string(2 * Pick(6)) + "))";
      case 7:
        return "s := Clone(s)";
      case 8:
        return "if Length(s) > 2 then StrMunger(s, 0, 1, \"MM\", 0, nil)";
      case 9:
        return "if Length(t) > 2 then t[0] := $W";
      case 10:
        return "CollectNow()";
      case 11:
        return "AddArraySlot(r, s)";
      case 12:
        return "if Length(s) > 3 then SetClass(s, '|string.other|)";
      case 13:
        return "r := [s = t, Length(s)]";
      default: {
        std::string body = Statement(depth + 1) + "; " + Statement(depth + 1);
        return "for i := 1 to " + std::to_string(Pick(12)) + " do begin " + body + " end";
      }
    }
  }

  std::mt19937 fRandom;
};

class StringAppendsTest : public ScriptToolTest {
 protected:
  void SetUp() override {
    fWasOn = gPreDecodedPath;
    ScriptToolTest::SetUp();
    RefVar native(MakeCFunction(reinterpret_cast<void*>(CollectNow), 0, nullptr));
    RefVar frame(gFunctionFrame);
    RefVar tag(Intern("CollectNow"));
    SetFrameSlot(frame, tag, native);
    native = MakeCFunction(reinterpret_cast<void*>(Watch), 1, nullptr);
    tag = Intern("Watch");
    SetFrameSlot(frame, tag, native);
  }
  void TearDown() override {
    gAccurateStackTrace = false;
    SetPreDecodedPath(fWasOn);
    ScriptToolTest::TearDown();
  }

  struct SOutcome {
    std::string printed;
    unsigned long counted = 0;
  };

  SOutcome Outcome(const std::string& text, bool recorded) {
    SetPreDecodedPath(recorded);
    gVarFrame = AllocateFrame();
    SOutcome outcome;
    TExceptionHandler handler;
    Exception* e = handler.Run([&] {
      unsigned long before = gInterpreterPreemptCount;
      RefVar value(Run(text.c_str()));
      outcome.counted = gInterpreterPreemptCount - before;
      Show(outcome.printed, value.Get(), 0);
    });
    if (e != nullptr)
      outcome.printed = "! " + std::string(e->name) + " " + std::to_string(FramesException(e));
    EXPECT_EQ(gInterpreter->control.StateCount(), 1) << text;
    ClearRefHandles();
    return outcome;
  }

  bool fWasOn = true;
};

TEST_F(StringAppendsTest, RandomAppendProgramsGiveTheSameStringsAndCountsBothWays) {
  int thrown = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::string text = TAppendProgramMaker(seed).Program();
    SOutcome full = Outcome(text, false);
    SOutcome recorded = Outcome(text, true);
    EXPECT_EQ(recorded.printed, full.printed) << "seed " << seed << "\n" << text;
    EXPECT_EQ(recorded.counted, full.counted) << "seed " << seed << "\n" << text;
    if (full.printed[0] == '!') ++thrown;
    if (HasFailure()) break;
  }
  EXPECT_LT(thrown, 40);
}

// The appends of a loop grow the one string they made instead of leaving a copy behind at every
// step: the same text, with far fewer collections than the full way's copies need.
TEST_F(StringAppendsTest, AnAppendingLoopGrowsTheStringItMade) {
  const char* source =
      "begin local s := \"\"; for i := 1 to 3000 do s := s & \"ab\" & $c; "
      "[StrLen(s), Substr(s, 0, 6), Substr(s, 8991, 9)] end";
  unsigned long collections[2] = {};
  for (bool recorded : {false, true}) {
    SetPreDecodedPath(recorded);
    unsigned long before = gHeapGeneration;
    RefVar value(Run(source));
    collections[recorded ? 1 : 0] = gHeapGeneration - before;
    EXPECT_EQ(Printed(value), "[9000, \"abcabc\", \"abcabcabc\"]") << recorded;
  }
  EXPECT_GT(collections[0], 2u);
  EXPECT_LT(collections[1] * 2, collections[0]);
}

// A copy of the string taken between appends keeps its text, and a write into either is seen only
// by that one: the appends stopped owning the string when the copy was taken.
TEST_F(StringAppendsTest, ACopyTakenBetweenAppendsKeepsItsText) {
  for (bool recorded : {false, true}) {
    SetPreDecodedPath(recorded);
    RefVar value(
        Run("begin local s := \"\"; local t; for i := 1 to 6 do begin s := s & \"x\"; "
            "if i = 3 then t := s end; t[0] := $T; [s, t, s = t] end"));
    EXPECT_EQ(Printed(value), "[\"xxxxxx\", \"Txx\", NIL]") << recorded;
  }
}

// A copy taken while the bytecode loops run the activation (something watched it for a while) is
// a copy all the same: the appends after it make a new string.
TEST_F(StringAppendsTest, ACopyTakenWhileTheBytecodeLoopsRunKeepsItsText) {
  SetPreDecodedPath(true);
  RefVar value(
      Run("global nop() nil;\n"
          "begin local s := \"\"; local t; for i := 1 to 6 do begin s := s & \"x\"; "
          "if i = 3 then begin Watch(true); t := s; Watch(nil); nop() end end; t[0] := $T; [s, t] end"));
  std::string shown;
  Show(shown, value.Get(), 0);
  EXPECT_EQ(shown, "[\"xxxxxx<0>\", \"Txx<0>\"]");
}

// A string returned from the variable its appends were made into is the caller's: a later call
// appending into it as its argument makes a new string, even though the return is joined to the
// get-var before it.
TEST_F(StringAppendsTest, AStringReturnedFromItsAppendsIsTheCallers) {
  for (bool recorded : {false, true}) {
    SetPreDecodedPath(recorded);
    RefVar value(
        Run("global addX(s) begin s := s & \"x\"; s end;\n"
            "begin local a := addX(\"a\"); local b := addX(a); [a, b, a = b] end"));
    EXPECT_EQ(Printed(value), "[\"ax\", \"axx\", NIL]") << recorded;
  }
}

}  // namespace string_appends_test
