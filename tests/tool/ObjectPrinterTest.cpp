// The object printer on objects built directly: every kind of value, the limits that the REP's global
// variables set, the multi-line layout, cycles, errors while printing, and the helpers beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "tests/tool/ToolTestSupport.h"
#include "tool/ObjectPrinter.h"

namespace {

// Builds values directly and compares what the printer makes of them with the expected text, as
// Printed returns it or as Output collects it. Depth, length and layout come from the global
// variables printDepth, PrintLength, prettyPrint and printInstructions, which tests change between
// prints, so the order of steps within a test matters. Cycles are found through gPrintPrecedents,
// a table of the objects being printed. Output hands over the text written since its previous
// call, so tests call it once beforehand to discard older text. The last tests turn to the
// helpers: slot search, error templates and the disassembler.
class ObjectPrinterTest : public ToolTest {
 protected:
  static Ref Array(std::initializer_list<Ref> elements) {
    RefVar array(MakeArray(static_cast<long>(elements.size())));
    long k = 0;
    for (Ref element : elements)
      ObjectPtr(array)->Slots()[k++] = element;
    return array;
  }
  // The element comes in as a RefVar, which holds on to it while the array is being allocated.
  static Ref ArrayOf(const RefVar& element) {
    RefVar array(MakeArray(1));
    ObjectPtr(array)->Slots()[0] = element;
    return array;
  }
  static Ref String(const char* text) { return MakeString(text); }
  // Gives a Ref in the digits that the printer puts after '#' in its short form, so that expected
  // texts can name objects whose addresses differ from run to run.
  static std::string Hex(Ref r) {
    char text[32];
    std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(r));
    return text;
  }
};


TEST_F(ObjectPrinterTest, IntegersBooleansAndSpecialImmediates) {
  // The integers end at the limits of 30 bits, -2^29 and 2^29 - 1. Immediates that the printer has
  // no name for show their bits in hexadecimal: 0x12 gives #12.
  struct Case {
    Ref value;
    const char* printed;
  } cases[] = {
      {MAKEINT(0), "0"},
      {MAKEINT(-5), "-5"},
      {MAKEINT(536870911), "536870911"},
      {MAKEINT(-536870912), "-536870912"},
      {TRUEREF, "TRUE"},
      {NILREF, "NIL"},
      {kSymbolClass, "<symbol class>"},
      {kWeakArrayClass, "<weak array class>"},
      {kDeclawedRef, "<bad pkg ref>"},
      {0x12, "#12"},
      {kPlainCodeBlockClass, "#32"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printed(c.value), c.printed) << c.printed;
}

TEST_F(ObjectPrinterTest, CharactersPrintThemselvesOrTheirCodes) {
  struct Case {
    UniChar code;
    const char* printed;
  } cases[] = {
      {'A', "$A"},    {' ', "$ "},    {'\\', "$\\\\"},   {127, "$\\7F"},       {9, "$\\09"}, {13, "$\\0D"},
      {128, "$\\80"}, {255, "$\\FF"}, {256, "$\\u0100"}, {0x20AC, "$\\u20AC"}, {0, "$\\00"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Printed(MAKECHAR(c.code)), c.printed) << c.code;
}

TEST_F(ObjectPrinterTest, SymbolsAreBareWhenIdentifiersElseQuotedWithEscapes) {
  struct Case {
    const char* name;
    const char* printed;
  } cases[] = {
      {"foo", "foo"},
      {"_x9", "_x9"},
      {"Foo_Bar", "Foo_Bar"},
      {"a b", "|a b|"},
      {"1abc", "|1abc|"},
      {"\tx", "|\\tx|"},
      {"\rx", "|\\nx|"},
      {"\x01x", "|\\u01\\ux|"},
      {"\x01\t\r", "|\\u01090D|"},
      {"a|b\\c", "|a\\|b\\\\c|"},
      {"\xE9t\xE9", "|\\uE9\\ut\\uE9|"},
      {"x\x01|", "|x\\u01\\u\\||"},
      {"", "||"},
  };
  for (const Case& c : cases) {
    RefVar symbol(Intern(c.name));
    EXPECT_EQ(Printed(symbol), c.printed) << c.name;
  }
}

TEST_F(ObjectPrinterTest, RealsKeepSixDigitsAndTheirPoint) {
  // Six significant digits with trailing zeros kept: 2.0 has five after the point, and -0.25 has
  // six because the leading zero does not count.
  struct Case {
    double value;
    const char* printed;
  } cases[] = {{2.0, "2.00000"}, {1.5, "1.50000"}, {-0.25, "-0.250000"}, {1e10, "1.00000e+10"}};
  for (const Case& c : cases) {
    RefVar real(MakeReal(c.value));
    EXPECT_EQ(Printed(real), c.printed);
  }
}

TEST_F(ObjectPrinterTest, StringsPrintQuotedWithoutEscapes) {
  RefVar plain(String("say \"hi\"\\"));
  EXPECT_EQ(Printed(plain), "\"say \"hi\"\\\"");
  RefVar empty(String(""));
  EXPECT_EQ(Printed(empty), "\"\"");
  RefVar nohint(String("x"));
  RefVar nohintClass(Intern("string.nohint"));
  SetClass(nohint, nohintClass);
  EXPECT_EQ(Printed(nohint), "\"x\"");
  // A class that inherits from `string` through the inheritance frame counts too.
  RefVar stringClass(RSSYMstring);
  // In the inheritance frame a slot's name is a class and its value is the class above it, so this
  // makes `note` a kind of `string`.
  RefVar inheritance(MakeFrame({{"note", NILREF}}));
  SetSlot(inheritance, "note", stringClass);
  RefVar note(String("n"));
  RefVar noteClass(Intern("note"));
  SetClass(note, noteClass);
  // The inheritance frame is not installed yet, so the class is unknown as a string. The length
  // counts bytes: 'n' and the terminator are two 16-bit units.
  EXPECT_EQ(Printed(note), "<note, length 4>");
  gInheritanceFrame = inheritance;
  EXPECT_EQ(Printed(note), "\"n\"");
  // This variable outlives the test and has to be cleared, or `note` would go on counting as a
  // string.
  gInheritanceFrame = NILREF;
  // Longer than one conversion piece: printed whole, in pieces.
  std::string text(1100, 'q');
  // Different first and last characters make a lost or repeated end visible in the comparison.
  text[0] = 'a';
  text[1099] = 'z';
  RefVar longString(String(text.c_str()));
  EXPECT_EQ(Printed(longString), "\"" + text + "\"");
}

TEST_F(ObjectPrinterTest, AStringWithoutItsTerminatorIsReadNoFurtherThanItsEnd) {
  RefVar stringClass(RSSYMstring);
  // Six bytes hold exactly the three units stored below, with no room for a terminator, so the
  // length of the binary has to end the text.
  RefVar cut(AllocateBinary(stringClass, 6));
  UniChar* units = reinterpret_cast<UniChar*>(BinaryData(cut));
  units[0] = 'a';
  units[1] = 'b';
  units[2] = 'c';
  EXPECT_EQ(Printed(cut), "\"abc\"");
}

TEST_F(ObjectPrinterTest, OtherBinariesShowTheirClassAndLength) {
  RefVar fooClass(Intern("foo"));
  RefVar foo(AllocateBinary(fooClass, 5));
  EXPECT_EQ(Printed(foo), "<foo, length 5>");
  RefVar numberClass(MAKEINT(3));
  // The form that names the class by itself needs a symbol. Any other class is printed as a value
  // after the word "class", even when it is a frame.
  RefVar odd(AllocateBinary(numberClass, 4));
  EXPECT_EQ(Printed(odd), "<Binary, class 3, length 4>");
  RefVar frameClass(AllocateFrame());
  RefVar oddest(AllocateBinary(frameClass, 0));
  EXPECT_EQ(Printed(oddest), "<Binary, class {}, length 0>");
}

TEST_F(ObjectPrinterTest, InstructionsPrintDecodedWhenAsked) {
  // An instruction takes one byte or three: the branch in the middle is 0x5F with two operand
  // bytes, 0x00 0x10, which give 16. The 0x5F at the end has a single byte after it, so its
  // operand cannot be read.
  const unsigned char code[] = {0x18, 0x29, 0x02, 0x5F, 0x00, 0x10, 0x07, 0x00, 0x07, 0x0A, 0xC1, 0x5F, 0x00};
  RefVar instructionsClass(RSSYMinstructions);
  RefVar instructions(ToObject(instructionsClass, code, sizeof code));
  EXPECT_EQ(Printed(instructions), "<instructions, length 13>");
  SetGlobal("printInstructions", TRUEREF);
  // The last instruction is cut short and is not shown.
  EXPECT_EQ(Printed(instructions),
            "<Instrs: push 0, call 1, return, branch 16, pop-handlers, unary2, freq-func 1>");
  RefVar none(AllocateBinary(instructionsClass, 0));
  EXPECT_EQ(Printed(none), "<Instrs: >");
  // Instructions without a name of their own are shown in a general form with their operand and do
  // not stop the listing.
  const unsigned char odd[] = {0x07, 0x00, 0x09, 0xF9};
  RefVar strange(ToObject(instructionsClass, odd, sizeof odd));
  EXPECT_EQ(Printed(strange), "<Instrs: simple 9, op31 1>");
}

TEST_F(ObjectPrinterTest, ArraysWithAndWithoutAClass) {
  RefVar plain(Array({MAKEINT(1), MAKEINT(2), MAKEINT(3)}));
  EXPECT_EQ(Printed(plain), "[1, 2, 3]");
  RefVar empty(MakeArray(0));
  EXPECT_EQ(Printed(empty), "[]");
  RefVar fooClass(Intern("foo"));
  RefVar classed(AllocateArray(fooClass, 2));
  EXPECT_EQ(Printed(classed), "[foo: NIL, NIL]");
  RefVar numberClass(MAKEINT(5));
  RefVar numbered(AllocateArray(numberClass, 1));
  EXPECT_EQ(Printed(numbered), "[5: NIL]");
  // A class that is itself an aggregate is followed by a line break.
  RefVar frameClass(AllocateFrame());
  // The second argument of Printed is the indent. The new line starts at 3 columns, the indent of
  // 2 plus one for the opening bracket.
  RefVar framed(AllocateArray(frameClass, 1));
  EXPECT_EQ(Printed(framed, 2), "[{}: \n   NIL]");
}

TEST_F(ObjectPrinterTest, PathExpressionsPrintDottedWhateverTheDepth) {
  RefVar pathClass(RSSYMpathexpr);
  RefVar path(AllocateArray(pathClass, 2));
  RefVar a(Intern("a"));
  RefVar b(Intern("b"));
  ObjectPtr(path)->Slots()[0] = a;
  ObjectPtr(path)->Slots()[1] = b;
  EXPECT_EQ(Printed(path), "a.b");
  // The dotted form needs symbols throughout. With an integer among them the path is printed like
  // any other array with a class.
  ObjectPtr(path)->Slots()[1] = MAKEINT(1);
  EXPECT_EQ(Printed(path), "[pathExpr: a, 1]");
  // At depth 0 an ordinary array inside the holder would be cut to its short form, but a path
  // expression is still printed in full.
  SetGlobal("printDepth", MAKEINT(0));
  RefVar holder(ArrayOf(path));
  EXPECT_EQ(Printed(holder), "[[pathExpr: a, 1]]");
}

TEST_F(ObjectPrinterTest, PathExpressionsNestedBeyondThePrecedentsEndInTheShortForm) {
  // Twenty path expressions, each holding the next; the last holds the eighteenth, a cycle that
  // begins deeper than the precedent table reaches.
  RefVar pathClass(RSSYMpathexpr);
  // This array keeps the twenty objects reachable until they refer to one another.
  RefVar paths(MakeArray(20));
  for (int k = 0; k < 20; ++k) {
    RefVar path(AllocateArray(pathClass, 2));
    ObjectPtr(path)->Slots()[0] = MAKEINT(k);
    ObjectPtr(paths)->Slots()[k] = path;
  }
  auto path = [&](int k) { return ObjectPtr(paths)->Slots()[k]; };
  for (int k = 0; k < 19; ++k)
    ObjectPtr(path(k))->Slots()[1] = path(k + 1);
  // The cycle runs from index 17 to 19 and back. Printing stops at index 16, before reaching it,
  // so cycle detection has no part in ending this print.
  ObjectPtr(path(19))->Slots()[1] = path(17);
  RefVar first(path(0));
  std::string printed = Printed(first);
  std::string expected;
  // Indexes 0 to 15 fill the sixteen places of the table and are printed in full. The next one
  // gets the short form, and then the sixteen open brackets are closed.
  for (int k = 0; k < 16; ++k)
    expected += "[pathExpr: " + std::to_string(k) + ", ";
  expected += "[#" + Hex(path(16)) + "]" + std::string(16, ']');
  EXPECT_EQ(printed, expected);
}

TEST_F(ObjectPrinterTest, BinaryClassesNestedBeyondThePrecedentsEndInTheirReference) {
  // Twenty binaries, each the class of the one before; the last has the eighteenth as its class.
  RefVar binaries(MakeArray(20));
  for (int k = 19; k >= 0; --k) {
    // The class is left empty here and linked below, once each binary exists.
    RefVar binary(AllocateBinary(gNoRef, 1));
    ObjectPtr(binaries)->Slots()[k] = binary;
  }
  auto binary = [&](int k) { return ObjectPtr(binaries)->Slots()[k]; };
  for (int k = 0; k < 19; ++k)
    ObjectPtr(binary(k))->objClass = binary(k + 1);
  ObjectPtr(binary(19))->objClass = binary(17);
  RefVar first(binary(0));
  std::string expected;
  for (int k = 0; k < 16; ++k)
    expected += "<Binary, class ";
  // Past the sixteenth level the class is a bare reference without brackets; the endings of the
  // sixteen open binaries follow it.
  expected += "#" + Hex(binary(16));
  for (int k = 0; k < 16; ++k)
    expected += ", length 1>";
  EXPECT_EQ(Printed(first), expected);
}

TEST_F(ObjectPrinterTest, PrintLengthCutsAggregates) {
  RefVar array(Array({MAKEINT(1), MAKEINT(2), MAKEINT(3)}));
  // The limit counts elements, and the dots appear when something was left out: 3 of 3 prints
  // whole, and 0 leaves nothing but the dots. A negative number or NIL means no limit.
  struct Case {
    Ref limit;
    const char* printed;
  } cases[] = {{MAKEINT(2), "[1, 2, ...]"},
               {MAKEINT(0), "[...]"},
               {MAKEINT(3), "[1, 2, 3]"},
               {MAKEINT(-1), "[1, 2, 3]"},
               {NILREF, "[1, 2, 3]"}};
  for (const Case& c : cases) {
    SetGlobal("PrintLength", c.limit);
    EXPECT_EQ(Printed(array), c.printed);
  }
  // For a frame the limit counts slots, a name and its value together.
  SetGlobal("PrintLength", MAKEINT(1));
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}}));
  EXPECT_EQ(Printed(frame), "{a: 1, ...}");
}

TEST_F(ObjectPrinterTest, DepthsBeyondPrintDepthPrintTheShortForm) {
  RefVar innermost(Array({MAKEINT(1)}));
  RefVar level(innermost);
  // Four wrappers put the innermost array at depth 4, one past the depth of 3 that applies while
  // printDepth has not been set here.
  for (int k = 0; k < 4; ++k)
    level = ArrayOf(level);
  EXPECT_EQ(Printed(level), "[[[[[#" + Hex(innermost) + "]]]]]");
  RefVar frame(MakeFrame({{"x", MAKEINT(1)}}));
  RefVar deep(frame);
  for (int k = 0; k < 4; ++k)
    deep = ArrayOf(deep);
  // A frame that grew was moved: the printer follows the forwarding reference.
  EXPECT_EQ(Printed(deep), "[[[[{#" + Hex(ForwardReference(frame)) + "}]]]]");
  SetGlobal("printDepth", MAKEINT(4));
  EXPECT_EQ(Printed(level), "[[[[[1]]]]]");
  // With depth 0 the outermost array is still printed in full, and its element is already in the
  // short form.
  SetGlobal("printDepth", MAKEINT(0));
  EXPECT_EQ(Printed(level), "[[#" + Hex(ObjectPtr(level)->Slots()[0]) + "]]");
}

TEST_F(ObjectPrinterTest, PrintDepthAboveFifteenCountsAsFifteen) {
  RefVar level(MAKEINT(7));
  std::vector<Ref> levels;
  // Eighteen arrays reach depth 17, so the cut at depth 16 falls inside the value. Of the 17
  // brackets expected below, 16 belong to full arrays and the last opens the short form.
  for (int k = 0; k < 18; ++k)
    level = ArrayOf(level);
  SetGlobal("printDepth", MAKEINT(40));
  std::string printed = Printed(level);
  // Depths 0 to 15 print in full; the array at depth 16 prints short.
  EXPECT_EQ(printed.substr(0, 17), std::string(17, '['));
  EXPECT_EQ(printed[17], '#');
}

TEST_F(ObjectPrinterTest, CyclesPrintTheDepthOfTheirFirstAppearance) {
  RefVar frame(AllocateFrame());
  SetSlot(frame, "a", frame);
  EXPECT_EQ(Printed(frame), "{a: <0>}");
  RefVar inner(MakeArray(1));
  // The inner array holds itself and is first met at depth 1, inside the outer one, so its second
  // appearance prints as <1>.
  ObjectPtr(inner)->Slots()[0] = inner;
  RefVar outer(ArrayOf(inner));
  EXPECT_EQ(Printed(outer), "[[<1>]]");
  // The same object twice side by side is no cycle.
  RefVar shared(Array({MAKEINT(1)}));
  RefVar twice(MakeArray(2));
  ObjectPtr(twice)->Slots()[0] = shared;
  ObjectPtr(twice)->Slots()[1] = shared;
  SetGlobal("prettyPrint", NILREF);
  EXPECT_EQ(Printed(twice), "[[1], [1]]");
}

TEST_F(ObjectPrinterTest, PrettyPrintPutsAggregatesOfAggregatesOnePerLine) {
  RefVar numbers(MakeFrame({{"a", MAKEINT(1)}, {"b", MAKEINT(2)}}));
  EXPECT_EQ(Printed(numbers), "{a: 1, b: 2}");
  // The slots a and c are placeholders, so that the order of the slots is fixed before their
  // values are made.
  RefVar frame(MakeFrame({{"a", NILREF}, {"bb", MAKEINT(3)}, {"c", NILREF}}));
  RefVar pair(Array({MAKEINT(1), MAKEINT(2)}));
  SetSlot(frame, "a", pair);
  RefVar nested(MakeFrame({{"x", MAKEINT(9)}, {"y", NILREF}}));
  RefVar inner(Array({MAKEINT(4)}));
  SetSlot(nested, "y", inner);
  SetSlot(frame, "c", nested);
  // An aggregate breaks into lines when one of its elements is an aggregate, so [1, 2] stays on
  // one line. New lines start one column past the opening bracket: indent 4 gives 5, and the frame
  // after "c: {" starts its second line at 9.
  EXPECT_EQ(Printed(frame, 4), "{a: [1, 2], \n     bb: 3, \n     c: {x: 9, \n         y: [4]}}");
  RefVar list(Array({MAKEINT(1), NILREF}));
  ObjectPtr(list)->Slots()[1] = pair;
  EXPECT_EQ(Printed(list), "[1, \n [1, 2]]");
  SetGlobal("prettyPrint", NILREF);
  EXPECT_EQ(Printed(frame), "{a: [1, 2], bb: 3, c: {x: 9, y: [4]}}");
}

TEST_F(ObjectPrinterTest, ViewObjectAndFunctionPointerSlotsPrintInHexadecimal) {
  // The two slots are converted differently. viewCObject shows the integer's value, 31 as 0x1F,
  // while funcPtr shows the bits of the Ref, where the integer 2 is shifted left by two and reads
  // 0x8.
  RefVar frame(MakeFrame({{"viewCObject", MAKEINT(31)}, {"funcPtr", MAKEINT(2)}, {"other", MAKEINT(4)}}));
  EXPECT_EQ(Printed(frame), "{viewCObject: 0x1F, funcPtr: 0x8, other: 4}");
  // The hexadecimal form applies to integers; another value in such a slot prints as usual.
  RefVar notInteger(MakeFrame({{"viewCObject", TRUEREF}}));
  EXPECT_EQ(Printed(notInteger), "{viewCObject: TRUE}");
}

TEST_F(ObjectPrinterTest, FunctionsPrintAsASummaryWhilePrettyPrintIsSet) {
  RefVar native(MakeCFunction(FPrint, 1, "print"));
  EXPECT_EQ(Printed(native), "<native function, 1 arg(s) #" + Hex(native) + ">");
  RefVar codeBlock(AllocateArray(NILREF, kCodeBlockSlotCount));
  ObjectPtr(codeBlock)->Slots()[kCodeBlockClassSlot] = kPlainCodeBlockClass;
  // The slot packs two counts, arguments in the low 16 bits and locals above them: 3 * 65536 + 2 =
  // 196610, the number in the last expectation. The summary takes out the 2 alone.
  ObjectPtr(codeBlock)->Slots()[kCodeBlockNumArgsSlot] = MAKEINT(2 | (3 << kNumArgsLocalsShift));
  EXPECT_EQ(Printed(codeBlock), "<function, 2 arg(s) #" + Hex(codeBlock) + ">");
  // Without prettyPrint the block prints as the array it is, with its NIL class before the colon.
  SetGlobal("prettyPrint", NILREF);
  EXPECT_EQ(Printed(codeBlock), "[NIL: #32, NIL, NIL, NIL, 196610]");
}

TEST_F(ObjectPrinterTest, AFaultWhilePrintingShowsInPlaceAndPrintingGoesOn) {
  // This magic pointer cannot be resolved, so printing slot a raises an error while slot b is
  // sound.
  RefVar frame(MakeFrame({{"a", MAKEMAGICPTR(9, 4000)}, {"b", MAKEINT(2)}}));
  std::string printed = Printed(frame);
  // The message between the stars is left open; the first 8 and last 11 characters show that it
  // stands in the place of the value and that the next slot follows.
  EXPECT_EQ(printed.substr(0, 8), "{a: *** ") << printed;
  EXPECT_EQ(printed.substr(printed.size() - 11), " ***, b: 2}") << printed;

  SetGlobal("printDepth", RSSYMsymbol);
  RefVar array(Array({MAKEINT(1)}));
  EXPECT_EQ(Printed(array), "*** evt.ex.fr.type;type.ref.frame ***");
  // The depth is made valid again first, so that the second error can come from PrintLength alone.
  SetGlobal("printDepth", MAKEINT(3));
  SetGlobal("PrintLength", TRUEREF);
  EXPECT_EQ(Printed(array), "*** evt.ex.fr.type;type.ref.frame ***");
  // Integers and immediates read no limits.
  EXPECT_EQ(Printed(MAKEINT(4)), "4");
}

TEST_F(ObjectPrinterTest, AFailedPrintLeavesNoPrecedentBehind) {
  RefVar array(Array({MAKEINT(1)}));
  RefVar holder(ArrayOf(array));
  SetGlobal("PrintLength", RSSYMsymbol);
  Printed(holder);
  // An entry left in the table would make a later print take that object for one still being
  // printed, and show a depth such as <1> in its place.
  for (long k = 0; k < kPrintPrecedentsCount; ++k)
    EXPECT_EQ(ObjectPtr(gPrintPrecedents)->Slots()[k], NILREF);
  // The object that failed is not taken for a cycle afterwards.
  SetGlobal("PrintLength", NILREF);
  RefVar other(ArrayOf(array));
  RefVar both(ArrayOf(other));
  EXPECT_EQ(Printed(both), "[[[1]]]");
}

TEST_F(ObjectPrinterTest, PrintingSurvivesACollectionAtEveryAllocation) {
  // The unresolvable pointer in b takes the error path through the collections as well.
  RefVar frame(MakeFrame({{"a", NILREF}, {"b", MAKEMAGICPTR(9, 4000)}, {"c", NILREF}}));
  RefVar text(String("text"));
  SetSlot(frame, "a", text);
  RefVar list(Array({MAKEINT(1), MAKEINT(2)}));
  SetSlot(frame, "c", list);
  SetGlobal("prettyPrint", NILREF);
  // The reference text is printed before collections are forced; any object lost or moved
  // unnoticed in the second print would change it.
  std::string expected = Printed(frame);
  gHeap->SetCollectOnEveryAllocation(true);
  EXPECT_EQ(Printed(frame), expected);
  // Forced collection is switched off again before the heap is examined.
  gHeap->SetCollectOnEveryAllocation(false);
  ExpectSoundHeap();
}

TEST_F(ObjectPrinterTest, PrintAndDisplay) {
  RefVar text(String("hi"));
  Output();
  FPrint(gNoRef, text);
  EXPECT_EQ(Output(), "\"hi\"\n");
  // Display writes the same quoted text as print, without the line end.
  FDisplay(gNoRef, text);
  EXPECT_EQ(Output(), "\"hi\"");
}

TEST_F(ObjectPrinterTest, SafelyPrintStringPrintsLongTextsWhole) {
  std::vector<UniChar> text(700, 'w');
  text[699] = 'e';
  // The terminator is added by hand, because the function gets a bare pointer and no length. The
  // 'e' before it shows that the end of the text was reached.
  text.push_back(0);
  Output();
  SafelyPrintString(text.data());
  EXPECT_EQ(Output(), std::string(699, 'w') + "e");
  SafelyPrintString(nullptr);
  EXPECT_EQ(Output(), "");
}

TEST_F(ObjectPrinterTest, AggregatesAndTheirElements) {
  RefVar flat(Array({MAKEINT(1), TRUEREF}));
  RefVar text(String("s"));
  RefVar holder(Array({MAKEINT(1), NILREF}));
  ObjectPtr(holder)->Slots()[1] = flat;
  EXPECT_TRUE(IsAggregate(flat));
  EXPECT_FALSE(IsAggregate(text));
  EXPECT_FALSE(IsAggregate(RSSYMsymbol));
  EXPECT_FALSE(IsAggregate(MAKEINT(1)));
  EXPECT_FALSE(HasAggregateElements(flat, -1));
  EXPECT_TRUE(HasAggregateElements(holder, -1));
  // The second argument is how many elements to look at, and -1 means no limit. The aggregate is
  // the second element, so a limit of 2 finds it and a limit of 1 does not.
  EXPECT_TRUE(HasAggregateElements(holder, 2));
  EXPECT_FALSE(HasAggregateElements(holder, 1));
  EXPECT_FALSE(HasAggregateElements(text, -1));
}

TEST_F(ObjectPrinterTest, FindSlotNameFollowsThePrototypeChain) {
  RefVar value(String("v"));
  RefVar proto(MakeFrame({{"p", NILREF}}));
  SetSlot(proto, "p", value);
  RefVar frame(MakeFrame({{"a", MAKEINT(1)}, {"_proto", NILREF}}));
  SetSlot(frame, "_proto", proto);
  // The frame itself does not hold the value; the name comes from its prototype.
  RefVar name(FindSlotName(frame, value));
  EXPECT_TRUE(EQRef(name, Intern("p")));
  // Equal text in another object is not a match: the search compares identity.
  RefVar other(String("v"));
  EXPECT_EQ(FindSlotName(frame, other), NILREF);
  // A prototype chain that loops ends the search.
  SetSlot(proto, "_proto", frame);
  EXPECT_EQ(FindSlotName(frame, other), NILREF);
}

TEST_F(ObjectPrinterTest, ErrorMessageTemplatesPrintSlotsByName) {
  EXPECT_EQ(GetFramesErrorString(-48200), nullptr);
  RefVar frame(MakeFrame({{"value", MAKEINT(5)}, {"name", NILREF}}));
  RefVar name(Intern("foo"));
  SetSlot(frame, "name", name);
  Output();
  // A placeholder runs from the per cent sign to a full stop, and the stop is swallowed with it:
  // "%value. in" becomes "5 in". The signs in "100% %x" have no stop after them and are copied
  // unchanged.
  PrintFramesErrorMsg("Bad %value. in %name. at 100% %x", frame);
  EXPECT_EQ(Output(), "Bad 5 in foo at 100% %x");
}

TEST_F(ObjectPrinterTest, DisassembleListsAFrameFormCodeBlock) {
  RefVar foo(Intern("foo"));
  RefVar literals(ArrayOf(foo));
  // The first three slots are links, so the variable x has index 3, the number that get-var shows
  // beside its name.
  RefVar argFrame(
      MakeFrame({{"_nextArgFrame", NILREF}, {"_parent", NILREF}, {"_implementor", NILREF}, {"x", NILREF}}));
  // Offsets count bytes, so the three-byte instruction at 1 is followed by 4. Its operand 0x000C
  // is the integer 3 in the form of a Ref, 12 shifted right by two.
  RefVar block(MakeCodeBlock(gCodeBlockPrototype, {0x18, 0x27, 0x00, 0x0C, 0x7B, 0xC0, 0x2A, 0x02}, literals,
                             argFrame));
  Output();
  Disassemble(block);
  EXPECT_EQ(
      Output(),
      "   0: push foo\n   1: push-constant 3\n   4: get-var 3 [x]\n   5: freq-func 0 [+/2]\n   6: call 2\n"
      "   7: return\n");
}

TEST_F(ObjectPrinterTest, DisassembleNamesStackVariablesFromTheDebugArray) {
  RefVar debugClass(Intern("dbg1"));
  RefVar debug(AllocateArray(debugClass, 4));
  // The names follow this first element. In the listing variable 2 is a at index 1 and variable 3
  // is b at index 2; variable 5 would be at index 4, past the end, and prints without a name.
  ObjectPtr(debug)->Slots()[0] = MAKEINT(1);
  const char* names[] = {"a", "b", "c"};
  for (int k = 0; k < 3; ++k) {
    RefVar name(Intern(names[k]));
    SetArraySlotRef(debug, k + 1, name);
  }
  RefVar block(MakeCodeBlock(gDebugCodeBlockPrototype,
                             {0x7B, 0xA2, 0x7D, 0x21, 0xC7, 0x00, 0x63, 0x5F, 0x00, 0x00}, gNoRef, gNoRef));
  // Slot 0 gets the plain class and slot 5 the debug array, from which the listing takes the names
  // of the stack variables.
  SetArraySlotRef(block, 0, kPlainCodeBlockClass);
  SetArraySlotRef(block, 5, debug);
  Output();
  Disassemble(block);
  EXPECT_EQ(Output(),
            "   0: get-var 3 [b]\n   1: set-var 2 [a]\n   2: get-var 5\n   3: push-constant #1\n"
            "   4: freq-func 99\n   7: branch 0\n");
}

TEST_F(ObjectPrinterTest, DisassembleRefusesAnythingButACodeBlock) {
  RefVar frame(AllocateFrame());
  // Five slots are as many as a code block has, so the length alone does not make an array one:
  // slot 0 has to hold the class too.
  RefVar array(MakeArray(5));
  for (Ref value : {frame.Get(), array.Get(), MAKEINT(1), NILREF}) {
    RefVar object(value);
    Output();
    TExceptionHandler handler;
    Exception* caught = handler.Run([&] { Disassemble(object); });
    // The assertion ends the test here if nothing was raised, since the next lines read through
    // the pointer.
    ASSERT_NE(caught, nullptr);
    EXPECT_STREQ(caught->name, "evt.ex.msg");
    EXPECT_STREQ(static_cast<const char*>(caught->data), "not a codeblock");
  }
}

}  // namespace
