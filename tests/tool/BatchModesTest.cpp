// The record modes: the comparison of functions with its verdicts and reasons, records with
// constants, and the round trip of the program itself against a built-objects file whose functions
// are the compiler's own output, some of them altered.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/FunctionState.h"
#include "interpreter/InterpreterSetup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "tests/support/ObjectFileWriter.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/BatchModes.h"

namespace {

// Checks how script functions are compared, compiled from records and matched against a file of
// built objects. The fixture makes small code blocks by hand, and CompareCode answers a verdict
// while leaving its reason in the global gWhy, which has to be emptied between comparisons because
// an earlier reason is kept. Record compilation puts a record's constants in gConstantsFrame,
// which the fixture makes anew for each test. The last two tests work through files: one runs the
// whole program in a shell on objects written by the serialiser below, the other calls the record
// compiler directly and compares its outputs.
class BatchModesTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The order matters: a root must hold a valid reference once it is registered, and allocating
    // the frame may collect, so the variable is nil first, then rooted, then filled.
    gConstantsFrame = NILREF;
    AddGCRoot(gConstantsFrame);
    gConstantsFrame = AllocateFrame();
    gWhy[0] = 0;
  }
  void TearDown() override {
    gConstantsFrame = NILREF;
    // The round-trip test turns this on; resetting it here also covers a test that an ASSERT ends
    // early.
    gCompilerKivoConstants = false;
    ToolTest::TearDown();
  }

  // The block has five slots and a numArgs of 0, which the slot count and argument count checks
  // further down rely on.
  static Ref Block(const std::vector<unsigned char>& code, const RefVar& literals = RefVar(NILREF),
                   const RefVar& argFrame = RefVar(NILREF)) {
    // As the compiler makes them: of the plain code-block class.
    RefVar block(MakeCodeBlock(gCodeBlockPrototype, code, literals, argFrame));
    SetArraySlotRef(block, 0, kPlainCodeBlockClass);
    return block;
  }
  static Ref Literals(std::initializer_list<Ref> elements) {
    RefVar literalsClass(Intern("literals"));
    RefVar array(AllocateArray(literalsClass, static_cast<long>(elements.size())));
    long k = 0;
    for (Ref element : elements)
      ObjectPtr(array)->Slots()[k++] = element;
    return array;
  }
  // Joins verdict and reason into one string, so that a table row can pin both. No verdict becomes
  // "same", and "same|" therefore also says that no reason was written.
  static std::string Compare(const RefVar& ours, const RefVar& roms) {
    gWhy[0] = 0;
    const char* verdict = CompareCode(ours, roms, "");
    return std::string(verdict != nullptr ? verdict : "same") + "|" + gWhy;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// Writes host objects as the handheld's object run: children before the objects that hold them.
class TRunSerialiser {
 public:
  explicit TRunSerialiser(uint32_t base) : fRun(base) {}
  // Answers the 32-bit word by which the run refers to the object, writing whatever it refers to
  // first by calling itself. Nothing records what has been written, so an object other than a
  // symbol is written again for each reference to it, and the graph must not contain a cycle.
  uint32_t Put(Ref r) {
    // An immediate needs no object in the run, only narrowing to the run's word size; the integer
    // 1 is 0x4.
    if (!ISPTR(r)) return static_cast<uint32_t>(r);
    RefVar object(r);
    // Symbols have to be caught before the general case, since they are binary objects themselves
    // and would otherwise be written as plain bytes.
    if (IsSymbol(object)) return fRun.AddSymbol(SymbolName(r));
    ObjHeader* header = ObjectPtr(r);
    if (header->IsFrame()) {
      RefVar tags(CollectFrameTags(object));
      std::vector<uint32_t> tagRefs, slots;
      for (long k = 0; k < Length(tags); ++k)
        tagRefs.push_back(Put(GetArraySlotRef(tags, k)));
      for (long k = 0; k < Length(object); ++k)
        slots.push_back(Put(GetArraySlotRef(object, k)));
      return fRun.AddFrame(fRun.AddMap(tagRefs), slots);
    }
    // Only arrays and binaries get here; a frame carries a map of its tags instead of a class and
    // has already returned.
    uint32_t objectClass = Put(header->objClass);
    if (header->IsArray()) {
      std::vector<uint32_t> slots;
      for (long k = 0; k < Length(object); ++k)
        slots.push_back(Put(GetArraySlotRef(object, k)));
      return fRun.AddArray(objectClass, slots);
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(BinaryData(r));
    if (IsString(object)) {
      // The length is in bytes and includes the terminating null: "ab" takes 6 bytes, and 6 / 2 -
      // 1 gives 2 characters.
      std::u16string text(reinterpret_cast<const char16_t*>(bytes),
                          static_cast<size_t>(Length(object)) / 2 - 1);
      return fRun.AddString(objectClass, text);
    }
    return fRun.AddBinary(objectClass, Bytes(bytes, bytes + Length(object)));
  }
  TObjectRunWriter& Run() { return fRun; }

 private:
  TObjectRunWriter fRun;
};


TEST_F(BatchModesTest, CodeBlocksAreSlottedObjectsOfTheCodeBlockClass) {
  RefVar block(Block({0x7b, 0x02}));
  EXPECT_TRUE(IsCodeBlock(block));
  RefVar frame(MakeFrame({{"class", kPlainCodeBlockClass}, {"a", NILREF}, {"b", NILREF}, {"c", NILREF}}));
  EXPECT_FALSE(IsCodeBlock(frame));  // 4 slots
  // The fifth slot tips the answer: the right class is not enough for an object with fewer slots
  // than a code block has.
  SetSlot(frame, "d", RefVar(NILREF));
  EXPECT_TRUE(IsCodeBlock(frame));
  // Now the slot count fits but the class does not, so both conditions are needed.
  SetSlot(frame, "class", RefVar(MAKEINT(1)));
  EXPECT_FALSE(IsCodeBlock(frame));
  EXPECT_FALSE(IsCodeBlock(RefVar(kPlainCodeBlockClass)));
  EXPECT_FALSE(IsCodeBlock(RefVar(MakeString("abcdefghijklmnop"))));
}

TEST_F(BatchModesTest, VerdictsAndReasonsInTheirOrder) {
  RefVar symbolA(Intern("a"));
  RefVar symbolB(Intern("b"));
  RefVar argsA(MakeFrame({{"_nextArgFrame", NILREF}, {"x", MAKEINT(1)}}));
  RefVar argsB(MakeFrame({{"_nextArgFrame", NILREF}, {"x", MAKEINT(2)}}));
  RefVar argsC(MakeFrame({{"_nextArgFrame", NILREF}, {"y", MAKEINT(1)}}));
  RefVar argsD(MakeFrame({{"_nextArgFrame", NILREF}}));
  RefVar base(Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), symbolA})), argsA));
  RefVar inner(Block({7, 2}));
  RefVar innerChanged(Block({7, 3}));
  RefVar withInner(Block({1}, RefVar(Literals({inner}))));
  RefVar withInnerChanged(Block({1}, RefVar(Literals({innerChanged}))));
  RefVar string(MakeString("ab"));
  RefVar otherString(MakeString("ac"));
  RefVar withString(Block({1}, RefVar(Literals({string}))));
  RefVar withOtherString(Block({1}, RefVar(Literals({otherString}))));
  RefVar withArray(Block({1}, RefVar(Literals({Literals({MAKEINT(1)})}))));

  // The two rows with other instructions also lack base's literals and argument frame, yet answer
  // "instructions", so those are compared first. {1, 2, 3, 4} against {1, 2, 3} differs first at
  // 3, where the shorter one ends. Integers appear as raw words, 1 as 0x4 and 2 as 0x8, and
  // symbols by name. A function among the literals is compared as code in turn, and its reason is
  // prefixed with the path to it.
  struct Case {
    Ref ours, roms;
    const char* expected;
  } cases[] = {
      {base, base, "same|"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), symbolA})), argsA), "same|"},
      {base, MAKEINT(3), "shape|: not a function"},
      {argsA, base, "shape|: not a function"},
      {base, Block({1, 2, 3, 5}),
       "instructions| instructions (4 bytes, the ROM's 4; first difference at 3): differ"},
      {base, Block({1, 2, 3}),
       "instructions| instructions (4 bytes, the ROM's 3; first difference at 3): differ"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(2), symbolA})), argsA),
       "literals| literals[0]: 0x4, the ROM's 0x8"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), symbolB})), argsA),
       "literals| literals[1]: a, the ROM's b"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), string})), argsA),
       "literals| literals[1]: a, the ROM's (not a symbol)"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1)})), argsA),
       "literals| literals: 2 slots, the ROM's 1"},
      {withString, withOtherString, "literals| literals[0]: the bytes differ"},
      {withString, withArray, "literals| literals[0]: a different kind of object"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), symbolA})), argsB),
       "argFrame| argFrame.x: 0x4, the ROM's 0x8"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), symbolA})), argsC),
       "argFrame| argFrame tag 1: x, the ROM's y"},
      {base, Block({1, 2, 3, 4}, RefVar(Literals({MAKEINT(1), symbolA})), argsD),
       "argFrame| argFrame: frames of different sizes"},
      {withInner, withInnerChanged,
       "literals| literals[0] (a function) instructions (2 bytes, the ROM's 2; first difference at 1): "
       "differ"},
  };
  for (const Case& c : cases) {
    RefVar ours(c.ours);
    RefVar roms(c.roms);
    EXPECT_EQ(Compare(ours, roms), c.expected) << c.expected;
  }

  // The slot count, then the debugger information, then the argument count.
  RefVar debugClass(Intern("dbg1"));
  RefVar debug(AllocateArray(debugClass, 1));
  // The slot is added to a clone, so base keeps its five slots for the comparisons that follow.
  RefVar withDebug(Clone(base));
  SetSlot(withDebug, "DebuggerInfo", debug);
  EXPECT_EQ(Compare(withDebug, base), "shape| 6 slots, the ROM's 5 (DebuggerInfo): differ");
  RefVar otherDebug(Clone(withDebug));
  RefVar debugArray(AllocateArray(debugClass, 2));
  // Both sides now have six slots, so the comparison gets past the slot count and stops at the
  // debugger arrays, of lengths 1 and 2.
  SetSlot(otherDebug, "DebuggerInfo", debugArray);
  EXPECT_EQ(Compare(withDebug, otherDebug), "DebuggerInfo| DebuggerInfo: 1 slots, the ROM's 2");
  RefVar moreArgs(Clone(base));
  SetSlot(moreArgs, "numArgs", RefVar(MAKEINT(2)));
  EXPECT_EQ(Compare(base, moreArgs), "numArgs| numArgs 0, the ROM's 2: differ");

  // The first reason stays.
  std::snprintf(gWhy, sizeof gWhy, "earlier");
  RefVar changed(Block({9}));
  EXPECT_STREQ(CompareCode(base, changed, "f"), "instructions");
  EXPECT_STREQ(gWhy, "earlier");
  gWhy[0] = 0;
  EXPECT_FALSE(Same(symbolA, symbolB, "here"));
  EXPECT_STREQ(gWhy, "here: a, the ROM's b");
}

TEST_F(BatchModesTest, AComparisonOfCyclesOnBothSidesEnds) {
  RefVar a(MakeFrame({{"x", NILREF}}));
  SetSlot(a, "x", a);
  RefVar b(MakeFrame({{"x", NILREF}}));
  SetSlot(b, "x", b);
  // No slot ever shows a difference, but the answer is false: the comparison gives up on endless
  // nesting and does not take it for equality.
  EXPECT_FALSE(Same(a, b, "p"));
  // The reason names the path, p.x.x..., cut at the reason's 511 characters.
  EXPECT_EQ(std::string(gWhy).substr(0, 6), "p.x.x.");
  // The buffer's size counts the terminating null, so a full reason is one character shorter.
  EXPECT_EQ(std::strlen(gWhy), static_cast<size_t>(kWhySize - 1));
}

TEST_F(BatchModesTest, ARecordsConstantsAreItsOwn) {
  RefVar names(MakeArray(0));
  // The second constant's function uses the first, so constants can build on those above them. The
  // main part then gives 2 + 40, and the array passed in has gathered both names.
  RefVar result(CompileRecord("@@const kTwo\n 2\n@@const kF\nfunc(y) y * kTwo\n@@main\nkTwo + 40\n", names));
  EXPECT_EQ(result.Get(), MAKEINT(42));
  ASSERT_EQ(Length(names), 2);
  EXPECT_TRUE(IsFunction(RefVar(SlotNamed(gConstantsFrame, "kF"))));
  EXPECT_EQ(SlotNamed(gConstantsFrame, "kTwo"), MAKEINT(2));
  // A record without any heading is main code as a whole, and white space before it does no harm.
  RefVar function(CompileRecord("  \n\tfunc(a) a", names));
  EXPECT_TRUE(IsCodeBlock(function));
  // The unknown heading @@other is refused with an exception.
  CaughtError caught = CatchError([&] { CompileRecord("@@const kA\n1\n@@other\n", names); });
  EXPECT_EQ(caught.name, "evt.ex.msg");
}

TEST_F(BatchModesTest, KeepNamesSetsTheGlobalVariable) {
  // The variable has the opposite sense to the argument: false sets it to true, and true leaves it
  // reading as nil.
  KeepNames(false);
  EXPECT_EQ(SlotNamed(gVarFrame, "dbgNoVarNames"), TRUEREF);
  KeepNames(true);
  EXPECT_EQ(SlotNamed(gVarFrame, "dbgNoVarNames"), NILREF);
}

// The program's round trip against functions that the compiler made here, written into a
// built-objects file at known addresses: one the same, one with its last instruction byte changed, one
// with another literal, one made without the debugger information that ours carries.
TEST_F(BatchModesTest, TheRoundTripOfTheProgram) {
  gCompilerKivoConstants = true;
  RefVar names(MakeArray(0));
  // Names are switched off before the functions are compiled, so these have no DebuggerInfo slot.
  // The record for the last one carries the word names, which gives the program's version a sixth
  // slot and the shape verdict.
  KeepNames(false);
  RefVar same(CompileRecord("func(x) x + 1\n", names));
  RefVar lastByte(CompileRecord("func(x) x - 1\n", names));
  RefVar literal(CompileRecord("func() 'apple\n", names));
  RefVar plain(CompileRecord("func(a, b) a * b\n", names));

  RefVar changed(Clone(lastByte));
  // Clone copies one level only, so the instructions need a clone of their own; without it, the
  // flipped bit would also change lastByte.
  RefVar instructions(Clone(RefVar(GetArraySlotRef(changed, 1))));
  BinaryData(instructions)[Length(instructions) - 1] ^= 0x01;
  SetArraySlotRef(changed, 1, instructions);
  RefVar otherLiteral(CompileRecord("func() 'pear\n", names));

  // What Put answers for each function is written into the records below as its address, and the
  // program finds the object in the file by it.
  TRunSerialiser serialiser(0x100000);
  uint32_t sameAt = serialiser.Put(same);
  uint32_t changedAt = serialiser.Put(changed);
  uint32_t literalAt = serialiser.Put(otherLiteral);
  uint32_t plainAt = serialiser.Put(plain);
  BuiltObjectsContents contents;
  contents.base = serialiser.Run().Base();
  contents.run = serialiser.Run().Run();
  contents.stamp = "0000000000000000";
  std::string directory = ::testing::TempDir() + "roundtrip-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p " + directory).c_str()), 0);
  ASSERT_TRUE(WriteFileBytes(directory + "/objects.bin", WriteBuiltObjects(contents)));

  char records[1024];
  // The headings vary on purpose: with and without 0x, and once with carriage returns. Record 0x5
  // compiles to something that is no function, 0x6 does not compile, and 0x7 compiles but has no
  // function at its address. The last record has no @@end, gets no output line and is not counted,
  // hence 7 functions and not 8.
  std::snprintf(records, sizeof records,
                "@@ %#x\nfunc(x) x + 1\n@@end\n"
                "@@ %#x\r\nfunc(x) x - 1\r\n@@end\r\n"
                "@@ %x\nfunc() 'apple\n@@end\n"
                "@@ %#x names\nfunc(a, b) a * b\n@@end\n"
                "@@ 0x5\nnil\n@@end\n"
                "@@ 0x6\nfunc(\n@@end\n"
                "@@ 0x7\nfunc() 1\n@@end\n"
                "@@ 0x8\nfunc() 1\n",
                sameAt, changedAt, literalAt, plainAt);
  std::ofstream(directory + "/records.txt") << records;

  // Changing directory first lets the command use plain file names. The program must exit with 0
  // even though six of the seven records fail.
  std::string command = "cd " + directory +
                        " && rm -f dump.txt && VSROUNDTRIP_DUMP=dump.txt " VELTORSCRIPT_PROGRAM
                        " --objects objects.bin --roundtrip records.txt out.txt >stdout.txt 2>stderr.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);

  // The compile error's code is the compiler's; only its presence is pinned here.
  std::string output = ReadFile(directory + "/out.txt");
  char expected[2048];
  // Only the last byte was altered, so the first difference is at the length less one.
  std::snprintf(
      expected, sizeof expected,
      "%#x OK\n"
      "%#x FAIL instructions  instructions (%ld bytes, the ROM's %ld; first difference at %ld): differ\n"
      "%#x FAIL literals  literals[0]: apple, the ROM's pear\n"
      "%#x FAIL shape  6 slots, the ROM's 5 (DebuggerInfo): differ\n"
      "0x5 FAIL compile no function came of it\n",
      sameAt, changedAt, Length(instructions), Length(instructions), Length(instructions) - 1, literalAt,
      plainAt);
  EXPECT_EQ(output.substr(0, std::strlen(expected)), expected);
  // The 48 characters end with the minus sign of the error code, so its digits are left out of the
  // check.
  EXPECT_EQ(output.substr(std::strlen(expected)).substr(0, 48),
            "0x6 FAIL compile evt.ex.fr.comp;type.ref.frame -");
  // Takes everything from the 0x7 line to the end of the output, which also proves that nothing
  // follows it for 0x8.
  EXPECT_EQ(output.substr(output.find("\n0x7") + 1), "0x7 FAIL shape : not a function\n");
  EXPECT_EQ(ReadFile(directory + "/stderr.txt"),
            "[host] no indexes for the Names soup: the ROM's objects are not in\n"
            "veltorscript: 1 of 7 functions round-trip\n");
  EXPECT_EQ(ReadFile(directory + "/stdout.txt"), "\nWelcome to VeltorScript!\n\n");

  std::string dump = ReadFile(directory + "/dump.txt");
  std::string ours, roms;
  // The array holds the altered bytes, which are the ROM's side; flipping the last bit back gives
  // ours. The dump has this one function only, as no other record fails on its instructions.
  for (long k = 0; k < Length(instructions); ++k) {
    char pair[3];
    unsigned char byte = static_cast<unsigned char>(BinaryData(instructions)[k]);
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
    roms += pair;
    std::snprintf(pair, sizeof pair, "%02x",
                  static_cast<unsigned>(k + 1 == Length(instructions) ? byte ^ 1 : byte));
    ours += pair;
  }
  EXPECT_EQ(dump, "(the function)\nours " + ours + "\nrom  " + roms + "\n");
  std::system(("rm -rf " + directory).c_str());
}

// Many records (a collection runs after the 200th), and the same records again with a collection at
// every allocation: the notation must not change.
TEST_F(BatchModesTest, CompilingRecordsHoldsItsValuesAcrossCollections) {
  std::string directory = ::testing::TempDir() + "records-" + std::to_string(getpid());
  ASSERT_EQ(std::system(("mkdir -p " + directory).c_str()), 0);
  auto records = [](int count) {
    std::string text;
    for (int k = 0; k < count; ++k) {
      char record[160];
      // Even records redefine the same constant with their own number, which works only if
      // constants do not outlive their record. Odd ones are plain data with a string, a real and
      // an array.
      if (k % 2 == 0) {
        std::snprintf(record, sizeof record, "@@ %x\n@@const kK\n%d\n@@main\nfunc(a) a + kK + %d\n@@end\n", k,
                      k, k);
      } else {
        std::snprintf(record, sizeof record, "@@ %x\n{n: %d, s: \"v%d\", r: %d.5, l: ['a, \"b\"]}\n@@end\n",
                      k, k, k, k);
      }
      text += record;
    }
    return text;
  };
  std::ofstream(directory + "/many.txt") << records(205);
  std::ofstream(directory + "/few.txt") << records(12);
  ASSERT_EQ(RunCompileRecords((directory + "/many.txt").c_str(), (directory + "/many.out").c_str()), 0);
  std::string many = ReadFile(directory + "/many.out");
  EXPECT_EQ(many.rfind("@@ 0\n{class: #32, instructions: ", 0), 0u);
  // The 205 records run from 0 to 204, so the last is 0xcc, an even one and thus a function, and
  // 0xcb before it is the frame made with 203. The very first heading reads 0 without a prefix.
  EXPECT_NE(many.find("@@ 0xcc\n{class: #32"), std::string::npos);
  EXPECT_NE(
      many.find("@@ 0xcb\n{n: 203, s: string('|string|, \"v203\"), r: real('|real|, 203.5), l: [|array|: 'a, "
                "string('|string|, \"b\")]}\n@@end\n"),
      std::string::npos);
  EXPECT_EQ(Length(gConstantsFrame), 0);  // every record's constants went with it

  gHeap->SetCollectOnEveryAllocation(true);
  // The status is kept and checked only after the switch is off again, so a failed check cannot
  // leave it on for later tests.
  int status = RunCompileRecords((directory + "/few.txt").c_str(), (directory + "/few.out").c_str());
  gHeap->SetCollectOnEveryAllocation(false);
  EXPECT_EQ(status, 0);
  std::string few = ReadFile(directory + "/few.out");
  // The short run's records are the first 12 of the long run, so its output must be an exact
  // beginning of the other, and the next character must open a new record.
  EXPECT_EQ(few, many.substr(0, few.size()));
  EXPECT_EQ(many[few.size()], '@');
  std::system(("rm -rf " + directory).c_str());
}

}  // namespace
