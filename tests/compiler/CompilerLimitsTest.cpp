// Functions that outgrow the instruction encoding's 16-bit operands, and sources nested deeper than the
// host stack allows, end in a compile error instead of wrong code or a crash.
#include <pthread.h>

#include <functional>

#include "tests/compiler/CodeGenTestSupport.h"

namespace {

// These sources are large: the heap is too.
class CompilerLimitsTest : public CodeGenTest {
 protected:
  static constexpr long kLargeHeapSize = 24 * 1024 * 1024;
  void SetUp() override {
    ObjectHeapTest::SetUp();
    RemakeHeap(kLargeHeapSize);
    InitFunctions();
    InitICache();
    gVarFrame = AllocateFrame();
    AddGCRoot(gVarFrame);
    gInterpreter = new TInterpreter;
    gConstantsFrame = NILREF;
    AddGCRoot(gConstantsFrame);
    gConstantsFrame = AllocateFrame();
    gREPout = &fOutput;
  }

  // "[first, first + 1, ...]" with count elements.
  static std::string Integers(long first, long count) {
    std::string text = "[";
    for (long i = 0; i < count; ++i) {
      if (i > 0) text += ",";
      text += std::to_string(first + i);
    }
    return text + "]";
  }
  // "[nil, nil, ...]" with count elements.
  static std::string Nils(long count) {
    std::string text = "[";
    for (long i = 0; i < count; ++i)
      text += i > 0 ? ",nil" : "nil";
    return text + "]";
  }
  // Runs body on a thread of its own with a small stack, while this one waits.
  static void RunOnSmallStack(const std::function<void()>& body) {
    constexpr size_t kStackSize = 512 * 1024;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackSize);
    pthread_t thread;
    auto entry = [](void* argument) -> void* {
      (*static_cast<const std::function<void()>*>(argument))();
      return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
  }
  static bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
  }
  void ExpectTooBig(const std::string& source, const char* message) {
    ParseOutcome outcome = CompileError(source);
    EXPECT_EQ(outcome.errorCode, kCompErrSyntax);
    EXPECT_EQ(outcome.value, message);
  }
};

// 65535 is the operand of make-array's sized form: a constructor of that many elements would be read
// as one. The tree is built here: parsing a list that long takes a while.
TEST_F(CompilerLimitsTest, ArrayConstructorSize) {
  auto compileNils = [&](long count, RefVar& block) {
    return Catch([&] {
      RefVar source(MakeSource(""));
      TStringInputStream stream(source);
      TCompiler compiler(&stream, kCompileString);
      RefVar arrayClass(Intern("array"));
      RefVar elements(AllocateArray(arrayClass, count));
      RefVar nilNode(AllocatePT1(tokenCONST, gNoRef));
      for (long i = 0; i < count; ++i)
        Slots(elements)[i] = nilNode;
      RefVar node(AllocatePT1(tokenBUILDARRAY, elements));
      RefVar noArguments(AllocateArray(arrayClass, 0));
      compiler.NewFunctionState(noArguments, nullptr, nullptr);
      compiler.WalkForDeclarations(node);
      compiler.WalkForClosures(node);
      compiler.WalkForCode(node, false);
      block = compiler.EndFunction();
    });
  };
  RefVar block;
  ParseOutcome outcome = compileNils(65534, block);
  EXPECT_FALSE(outcome.thrown);
  EXPECT_TRUE(EndsWith(Listing(block), "push array, make-array 65534, return"));
  outcome = compileNils(65535, block);
  EXPECT_EQ(outcome.errorCode, kCompErrSyntax);
  EXPECT_EQ(outcome.value, kTooManyElementsMessage);
}

TEST_F(CompilerLimitsTest, LiteralCount) {
  // 8192 and up are literals: 32 constructors of 2000 distinct integers and the class `array` fit; 1536
  // more make 65537, one past the last index an operand can name.
  std::string source;
  for (long i = 0; i < 32; ++i)
    source += Integers(8192 + 2000 * i, 2000) + ";";
  RefVar block(CompileText(source));
  EXPECT_EQ(Length(SlotOf(block, "literals")), 64001);
  ExpectTooBig(source + Integers(8192 + 2000 * 32, 1536), kTooManyLiteralsMessage);
}

TEST_F(CompilerLimitsTest, CodeLength) {
  // Each nil is one byte of code: a branch past 70000 bytes has no 16-bit target.
  std::string arrays;
  for (long i = 0; i < 35; ++i)
    arrays += Nils(2000) + ";";
  ExpectTooBig("if x then begin " + arrays + " end", kCodeTooLongMessage);
  // Straight code may be longer than a branch can reach.
  RefVar block(CompileText(arrays));
  EXPECT_GT(Length(SlotOf(block, "instructions")), 65535);
}

// numArgs holds the stack locals above 16 bits of arguments in a 30-bit integer.
TEST_F(CompilerLimitsTest, StackLocals) {
  std::string names;
  for (long i = 0; i < 8192; ++i)
    names += (i > 0 ? ",v" : "v") + std::to_string(i);
  ExpectTooBig("func() begin local " + names + "; nil end", kTooManyVariablesMessage);
  names = names.substr(0, names.rfind(','));
  RefVar block(CompileText("func() begin local " + names + "; nil end"));
  EXPECT_EQ(RINT(SlotOf(NestedFunction(block), "numArgs")), 8191L * 65536);
}

// The walks refuse a source nested deeper than the stack of the thread that compiles it allows.
TEST_F(CompilerLimitsTest, DeepNesting) {
  const std::string minus(20000, '-');
  std::string nestedCalls;
  for (long i = 0; i < 20000; ++i)
    nestedCalls += "f(";
  nestedCalls += "1" + std::string(20000, ')');
  for (const std::string& source : {minus + "x", minus + "1", nestedCalls, "x" + Repeat(".(y)", 20000),
                                    "func() " + Repeat("func() ", 20000) + "1"}) {
    ParseOutcome outcome;
    RunOnSmallStack([&] { outcome = CompileError(source); });
    EXPECT_EQ(outcome.errorCode, kCompErrSyntax) << source.substr(0, 20);
    EXPECT_EQ(outcome.value, kNestedTooDeeplyMessage) << source.substr(0, 20);
  }
  // Moderately deep sources compile.
  RefVar block;
  RunOnSmallStack([&] { block = CompileText(minus.substr(0, 200) + "1"); });
  EXPECT_EQ(Listing(block), "push-constant 1, return");
}

}  // namespace
