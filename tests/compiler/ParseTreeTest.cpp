// Parse-tree nodes: their shapes, reading their parts, and the walk's visiting order in pre-order and
// post-order, with and without descent; the string stream the parser reads a source string through.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "objects/ArraySlots.h"
#include "objects/ObjectErrors.h"
#include "tests/compiler/CompilerTestSupport.h"

using ParseTreeTest = CompilerTest;

namespace {

// The statements of a source.
Ref Statements(const std::string& text) {
  RefVar source(MakeSource(text));
  TStringInputStream stream(source);
  TCompiler compiler(&stream, kCompileString);
  EXPECT_EQ(compiler.Parser(), 0);
  return yyval;
}

struct Visit {
  std::string order;
  long stopAt = -1;  // a kind whose children the pre-order walk skips
};

// The callback that both walk orders share. It appends one word for the visited node and then
// forces a collection, so a walk that kept a stale reference across the call would go wrong at the
// next node.
long Record(void* closure, const RefVar& node, long kind, const RefVar&, const RefVar&, const RefVar&,
            const RefVar&, const RefVar&) {
  Visit* visit = static_cast<Visit*>(closure);
  if (!visit->order.empty()) visit->order += " ";
  // A node is shortened to the text before its first space: "(+ a b)" is recorded as "(+". A leaf
  // such as "a" holds no space, so find returns npos and the leaf is kept whole.
  visit->order += PrintTree(node).substr(0, PrintTree(node).find(' '));
  // Allocation inside the callback must be safe: make garbage and collect.
  for (int i = 0; i < 3; ++i)
    AllocateArray(RefVar(Intern("array")), 50);
  GC();
  // An answer of 0 asks the pre-order walk not to descend into this node; 1 lets it go on.
  return kind == visit->stopAt ? 0 : 1;
}

// The statements are put under one tokenBEGIN node, as the walk starts from a single root. That is
// why the expected orders begin with "(begin" in pre-order and end with it in post-order.
std::string Walk(const std::string& text, bool postorder, long stopAt = -1) {
  RefVar statements(Statements(text));
  RefVar root(AllocatePT1(tokenBEGIN, statements));
  Visit visit;
  visit.stopAt = stopAt;
  WalkNodes(root, &visit, Record, postorder);
  return visit.order;
}

}  // namespace

// Slot 0 holds the kind and the parts follow it, so a node with n parts has length n + 1: 2 for
// tokenNOT with one part, 6 for tokenFOR with five.
TEST_F(ParseTreeTest, NodesHoldTheirKindAndParts) {
  RefVar a(MAKEINT(1)), b(Intern("b")), c(TRUEREF), d(MAKEINT(4)), e(MAKEINT(5));
  RefVar n1(AllocatePT1(tokenNOT, a)), n2(AllocatePT2('+', a, b)), n3(AllocatePT3(tokenIF, a, b, c)),
      n5(AllocatePT5(tokenFOR, a, b, c, d, e));
  EXPECT_EQ(Length(n1), 2);
  EXPECT_EQ(Length(n2), 3);
  EXPECT_EQ(Length(n3), 4);
  EXPECT_EQ(Length(n5), 6);
  EXPECT_EQ(ObjectPtr(n5)->objClass, Intern("array"));
  // These are bare Refs, not handles. They stay good here because no object is allocated between
  // the NodeParts calls and the comparisons.
  Ref p[5];
  // The node has two parts, so the outputs beyond them are set to nil rather than left as they
  // were.
  EXPECT_EQ(NodeParts(n2, &p[0], &p[1], &p[2], &p[3], &p[4]), '+');
  EXPECT_EQ(p[0], a.Get());
  EXPECT_EQ(p[1], b.Get());
  EXPECT_EQ(p[2], NILREF);
  EXPECT_EQ(p[4], NILREF);
  // A caller that does not need some parts passes nullptr in their places and still gets the
  // others.
  EXPECT_EQ(NodeParts(n5, &p[0], nullptr, nullptr, &p[3], &p[4]), tokenFOR);
  EXPECT_EQ(p[3], d.Get());
  EXPECT_EQ(p[4], e.Get());
  EXPECT_EQ(NodeKind(n3), tokenIF);
  EXPECT_EQ(NodeKind(n1), tokenNOT);
}

// Children are visited in the order the walk defines, which is not the order of the slots in all
// cases: in x:m(1, 2) the arguments come before the receiver, and the message name is not visited.
// Absent parts are left out, so "if a then b" shows two children, while a missing "by" shows up as
// '1. Assignment to a path visits a, 'b and c with no separate path node, and "x := c" visits just
// c. The func and constant nodes are visited without their contents.
TEST_F(ParseTreeTest, TheWalkVisitsChildrenInTheirOrder) {
  struct Case {
    const char* source;
    const char* preorder;
    const char* postorder;
  } cases[] = {
      {"a + b * c", "(begin (+ a (* b c", "a b c (* (+ (begin"},
      {"if a then b else c", "(begin (if a b c", "a b c (if (begin"},
      {"if a then b", "(begin (if a b", "a b (if (begin"},
      {"x:m(1, 2)", "(begin (: '1 '2 x", "'1 '2 x (: (begin"},
      {":m(1)", "(begin (: '1 self", "'1 self (: (begin"},
      {"inherited:m(1)", "(begin (: '1", "'1 (: (begin"},
      {"f(a, b)", "(begin (call a b", "a b (call (begin"},
      {"call g with (a)", "(begin (invoke a g", "a g (invoke (begin"},
      {"[a, b]", "(begin (array a b", "a b (array (begin"},
      {"{x: a, y: b}", "(begin (frame a b", "a b (frame (begin"},
      {"local x := a, y, z := b", "(begin (local a b", "a b (local (begin"},
      {"global g := a", "(begin (global a", "a (global (begin"},
      {"try a; b onexception e do c onexception f do d", "(begin (try (begin a b c d",
       "a b (begin c d (try (begin"},
      {"for i := a to b by c do d", "(begin (for a b c d", "a b c d (for (begin"},
      {"for i := a to b do d", "(begin (for a b '1 d", "a b '1 d (for (begin"},
      {"repeat a; b until c", "(begin (repeat a b c", "a b c (repeat (begin"},
      {"foreach k, v in a collect b", "(begin (foreach a b", "a b (foreach (begin"},
      {"while a do b", "(begin (while a b", "a b (while (begin"},
      {"loop a; return b; break c; not d; -e", "(begin (loop a (return b (break c (not d (neg e",
       "a (loop b (return c (break d (not e (neg (begin"},
      {"a.b := c", "(begin (:= a 'b c", "a 'b c (:= (begin"},
      {"a[i] := c", "(begin (:= a i c", "a i c (:= (begin"},
      {"x := c", "(begin (:= c", "c (:= (begin"},
      {"a.b exists; x:m exists; v exists; a[i] exists", "(begin (exists a 'b (exists x (exists (exists a i",
       "a 'b (exists x (exists (exists a i (exists (begin"},
      {"func (a) a + 1", "(begin (func", "(func (begin"},
      {"constant k := a", "(begin (constant", "(constant (begin"},
      {"self; 'x; x", "(begin self 'x x", "self 'x x (begin"},
      {"a.(b) + c[d]", "(begin (+ (. a b ([] c d", "a b (. c d ([] (+ (begin"},
      {"a && b; a <= b; a div b", "(begin (&& a b (<= a b (div a b", "a b (&& a b (<= a b (div (begin"},
  };
  // Both orders are checked from a fresh parse of the same source, and the source is printed on
  // failure to tell the cases apart.
  for (const auto& c : cases) {
    EXPECT_EQ(Walk(c.source, false), c.preorder) << c.source;
    EXPECT_EQ(Walk(c.source, true), c.postorder) << c.source;
  }
}

TEST_F(ParseTreeTest, AZeroAnswerKeepsThePreorderWalkOutOfANode) {
  // Answering 0 at '+' leaves out a and b, but the walk goes on to the sibling: "(* c d" still
  // follows. Stopping at the call in the next check leaves out both arguments.
  EXPECT_EQ(Walk("f(a + b, c * d)", false, '+'), "(begin (call (+ (* c d");
  EXPECT_EQ(Walk("f(a + b, c * d)", false, tokenCALL), "(begin (call");
  // The post-order walk ignores the answers.
  EXPECT_EQ(Walk("f(a + b)", true, '+'), "a b (+ (call (begin");
}

TEST_F(ParseTreeTest, DeepTreesDoNotDeepenTheHostStack) {
  // The heap is replaced before this test creates a handle, since a reference into the old heap
  // would mean nothing in the new one.
  DestroyHeap();
  MakeHeap(8 * 1024 * 1024);
  long depth = 50000;
  // 50000 minus signs before x make a chain of as many nested neg nodes, so a parser or walk that
  // recursed once per level would need 50000 host stack frames.
  RefVar statements(Statements(Repeat("-", depth) + "x"));
  RefVar root(AllocatePT1(tokenBEGIN, statements));
  long count = 0;
  WalkNodes(
      root, &count,
      [](void* closure, const RefVar&, long, const RefVar&, const RefVar&, const RefVar&, const RefVar&,
         const RefVar&) -> long {
        // The lambda captures nothing and reaches the counter through the closure pointer, as
        // Record reaches its Visit.
        ++*static_cast<long*>(closure);
        return 1;
      },
      true);
  // The visits are one for each neg node, one for the x at the bottom and one for the begin root:
  // 50002.
  EXPECT_EQ(count, depth + 2);
}

// The three readers take whatever object they are given and answer false, the caller's default or
// nil when it does not fit, instead of throwing. Index 0 is the kind slot, so index 2 is the
// second part of a node.
TEST_F(ParseTreeTest, OnlyArraysAreNodesAndHaveElements) {
  RefVar arrayClass(Intern("array"));
  RefVar node(AllocatePT2('+', RefVar(MAKEINT(1)), RefVar(MAKEINT(2))));
  EXPECT_TRUE(IsParseNode(node));
  EXPECT_EQ(ParseNodeKindOr(node, -1), '+');
  EXPECT_EQ(ArrayElementOrNil(node, 2), MAKEINT(2));
  EXPECT_EQ(ArrayElementOrNil(node, 3), NILREF);
  EXPECT_EQ(ArrayElementOrNil(node, -1), NILREF);
  // An array whose first element is no integer, and an empty one.
  RefVar notANode(AllocateArray(arrayClass, 2));
  SetArraySlotRef(notANode.Get(), 0, Intern("x"));
  SetArraySlotRef(notANode.Get(), 1, MAKEINT(7));
  EXPECT_FALSE(IsParseNode(notANode));
  EXPECT_EQ(ParseNodeKindOr(notANode, -1), -1);
  // Reading an element asks for an array, not for a parse node, so slot 1 is returned although
  // slot 0 holds a symbol.
  EXPECT_EQ(ArrayElementOrNil(notANode, 1), MAKEINT(7));
  RefVar empty(AllocateArray(arrayClass, 0));
  EXPECT_FALSE(IsParseNode(empty));
  EXPECT_EQ(ParseNodeKindOr(empty, -5), -5);
  EXPECT_EQ(ArrayElementOrNil(empty, 0), NILREF);
  // A frame whose first slot holds an integer has slots but no elements.
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(Intern("k")), RefVar(MAKEINT(tokenNOT)));
  EXPECT_FALSE(IsParseNode(frame));
  EXPECT_EQ(ParseNodeKindOr(frame, -1), -1);
  EXPECT_EQ(ArrayElementOrNil(frame, 0), NILREF);
  // An array of the fault blocks' class is not read as an array, nor are binaries and immediates.
  RefVar fault(AllocateArray(arrayClass, 4));
  // With an integer in slot 0 this array would pass as a node; the class put on it next is the one
  // thing that makes the readers refuse it.
  SetArraySlotRef(fault.Get(), 0, MAKEINT(tokenNOT));
  ObjectPtr(fault)->objClass = kFaultBlockClass;
  EXPECT_FALSE(IsParseNode(fault));
  EXPECT_EQ(ParseNodeKindOr(fault, -1), -1);
  EXPECT_EQ(ArrayElementOrNil(fault, 0), NILREF);
  // The ordinary class is restored before the next allocation takes place.
  ObjectPtr(fault)->objClass = arrayClass;
  // The binary carries the array class, which shows that the class alone does not make an object
  // an array.
  RefVar binary(AllocateBinary(arrayClass, 16));
  EXPECT_FALSE(IsParseNode(binary));
  EXPECT_EQ(ParseNodeKindOr(binary, -1), -1);
  EXPECT_EQ(ArrayElementOrNil(binary, 0), NILREF);
  EXPECT_FALSE(IsParseNode(MAKEINT(3)));
  EXPECT_EQ(ParseNodeKindOr(NILREF, -1), -1);
  EXPECT_EQ(ArrayElementOrNil(MAKEINT(3), 0), NILREF);
}

TEST_F(ParseTreeTest, AStringStreamReadsItsStringsUnitsUpToTheFinalZero) {
  // A string of one statement, and strings too short to hold a unit before the final 0.
  RefVar source(MakeSource("x\r+ 1"));
  TStringInputStream stream(source);
  std::u16string read;
  // The loop ends on kEndOfInput, not on a zero unit, so the closing 0 must not turn up in the
  // text that was read. The one carriage return passed on the way raises the line number from 0 to
  // 1.
  for (UniChar c = stream.GetChar(); c != kEndOfInput; c = stream.GetChar())
    read += static_cast<char16_t>(c);
  EXPECT_EQ(read, u"x\r+ 1");
  EXPECT_TRUE(stream.End());
  EXPECT_EQ(stream.fLineNumber, 1);
  // A unit can be pushed back even after the end was reported; it is read once more and then the
  // end comes again.
  stream.UngetChar('1');
  EXPECT_EQ(stream.GetChar(), '1');
  EXPECT_EQ(stream.GetChar(), kEndOfInput);
  RefVar binaryClass(Intern("string"));
  // Lengths 0 to 3 hold at most one whole unit. That unit counts as the final 0, so nothing is
  // left to read.
  for (long bytes : {0L, 1L, 2L, 3L}) {
    RefVar shortString(AllocateBinary(binaryClass, bytes));
    TStringInputStream shortStream(shortString);
    EXPECT_TRUE(shortStream.End()) << bytes;
    EXPECT_EQ(shortStream.GetChar(), kEndOfInput) << bytes;
  }
  // An odd length: the last whole unit is the final 0.
  RefVar odd(AllocateBinary(binaryClass, 5));
  // Five bytes make two whole units and a spare byte. Filling them with the same letter makes the
  // first unit 0x6161 in either byte order. The second is taken as the final 0 by its position,
  // although it too holds 0x6161.
  std::memset(BinaryData(odd.Get()), 'a', 5);
  TStringInputStream oddStream(odd);
  EXPECT_EQ(oddStream.GetChar(), static_cast<UniChar>(0x6161));
  EXPECT_EQ(oddStream.GetChar(), kEndOfInput);
}

TEST_F(ParseTreeTest, AStringStreamOverNoObjectThrowsAtEveryRead) {
  // An immediate integer has no length. Building the stream over it does not throw, as this line
  // stands outside Catch; the reads do, and the second pass shows that a failed read does not turn
  // into an end of input.
  TStringInputStream stream(RefVar(MAKEINT(5)));
  for (int i = 0; i < 2; ++i) {
    ParseOutcome outcome = Catch([&] { stream.GetChar(); });
    EXPECT_TRUE(outcome.thrown) << i;
    EXPECT_EQ(outcome.errorCode, kFramesErrNotAnObjectForLength) << i;
  }
}
