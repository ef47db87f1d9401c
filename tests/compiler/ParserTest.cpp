// The parser: the tree of every construct, the precedence levels, quoted literals, the errors with
// their messages, the warnings, statement-at-a-time parsing of files and the stacks' growth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/compiler/CompilerTestSupport.h"

using ParserTest = CompilerTest;

namespace {

struct TreeCase {
  const char* source;
  const char* tree;  // the statement array
};

void ExpectTrees(const TreeCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ParseOutcome o = Parse(cases[i].source);
    EXPECT_FALSE(o.thrown) << cases[i].source << ": " << o.errorCode << " " << o.value << o.message;
    EXPECT_EQ(o.tree, cases[i].tree) << cases[i].source;
  }
}

}  // namespace

TEST_F(ParserTest, ConstantsAndVariables) {
  const TreeCase cases[] = {
      {"", "[]"},          {"1", "['1]"},       {"nil", "['nil]"},
      {"TRUE", "['true]"}, {"1.5", "['1.5]"},   {"\"abc\"", "['\"abc\"]"},
      {"$a", "['$a]"},     {"@12", "['@12]"},   {"x", "[x]"},
      {"|a b|", "[a b]"},  {"self", "[self]"},  {"(1)", "['1]"},
      {"x; y", "[x, y]"},  {"x; y;", "[x, y]"},
  };
  ExpectTrees(cases, std::size(cases));
}

TEST_F(ParserTest, QuotedLiteralsAreBuiltWhileParsing) {
  const TreeCase cases[] = {
      {"'foo", "['foo]"},
      {"'-5", "['-5]"},
      {"'-1.5", "['-1.5]"},
      {"'1.5", "['1.5]"},
      {"'@3", "['@3]"},
      {"'\"s\"", "['\"s\"]"},
      {"'a.b.c", "['[pathExpr: a, b, c]]"},
      {"'a.b", "['[pathExpr: a, b]]"},
      {"'[sym: 1, 2]", "['[sym: 1, 2]]"},
      {"'[1, [2, a.b], {x: -3}]", "['[1, [2, [pathExpr: a, b]], {x: -3}]]"},
      {"'[]", "['[]]"},
      {"'{}", "['{}]"},
      {"'{a: b, c: \"d\"}", "['{a: b, c: \"d\"}]"},
      {"'[1, 2, ]", "['[1, 2]]"},
      {"'a.b.c.d", "['[pathExpr: a, b, c, d]]"},
  };
  ExpectTrees(cases, std::size(cases));
}

TEST_F(ParserTest, OperatorsAndPrecedence) {
  const TreeCase cases[] = {
      {"a + b * c", "[(+ a (* b c))]"},
      {"a - b - c", "[(- (- a b) c)]"},
      {"a * b / c div d mod e", "[(mod (div (/ (* a b) c) d) e)]"},
      {"a * b << c", "[(* a (<< b c))]"},
      {"a << b >> c", "[(>> (<< a b) c)]"},
      {"- a << b", "[(<< (neg a) b)]"},
      {"- a.b", "[(neg (. a 'b))]"},
      {"- - 1", "[(neg (neg '1))]"},
      {"a - -b", "[(- a (neg b))]"},
      {"a & b && c", "[(&& (& a b) c)]"},
      {"a & b + c", "[(& a (+ b c))]"},
      {"a < b & c", "[(< a (& b c))]"},
      {"a < b", "[(< a b)]"},
      {"a > b", "[(> a b)]"},
      {"a <= b", "[(<= a b)]"},
      {"a >= b", "[(>= a b)]"},
      {"a = b", "[(= a b)]"},
      {"a <> b", "[(<> a b)]"},
      {"a = b <> c", "[(<> (= a b) c)]"},
      {"a and b or c", "[(or (and a b) c)]"},
      {"a or b and c", "[(and (or a b) c)]"},
      {"a and b = c", "[(and a (= b c))]"},
      {"not a = b", "[(not (= a b))]"},
      {"not a and b", "[(and (not a) b)]"},
      {"not not a", "[(not (not a))]"},
      {"a + b := c", "[(+ a (:= b c))]"},
      {"x := y := 1", "[(:= x (:= y '1))]"},
      {"x := a + b", "[(:= x (+ a b))]"},
      {"a.b := 1", "[(:= (. a 'b) '1)]"},
      {"a[i] := 1", "[(:= ([] a i) '1)]"},
      {"a * b exists", "[(* a (exists b))]"},
      {"a.b exists", "[(exists (. a 'b))]"},
      {"a[1] exists", "[(exists ([] a '1))]"},
      {"- a exists", "[(neg (exists a))]"},
      {"x:m exists", "[(exists (: m x))]"},
      {":m exists", "[(exists (: m self))]"},
      {"a.b[c]:m()", "[(: m ([] (. a 'b) c) [])]"},
      {"a.(b + 1)", "[(. a (+ b '1))]"},
      {"a.b.c", "[(. (. a 'b) 'c)]"},
      {"a[b][c]", "[([] ([] a b) c)]"},
      {"f(x).y", "[(. (call f [x]) 'y)]"},
      {"x + if a then b else c + d", "[(+ x (if a b (+ c d)))]"},
      {"1 + 2 * 3 - 4 / 5", "[(- (+ '1 (* '2 '3)) (/ '4 '5))]"},
  };
  ExpectTrees(cases, std::size(cases));
}

TEST_F(ParserTest, CallsAndSends) {
  const TreeCase cases[] = {
      {"f()", "[(call f [])]"},
      {"f(1, 2)", "[(call f ['1, '2])]"},
      {"call f with (1)", "[(invoke f ['1])]"},
      {"call func (x) x with ()", "[(invoke (func [x] x nil [nil] nil) [])]"},
      {"x:m(1, 2)", "[(: m x ['1, '2])]"},
      {":m()", "[(: m self [])]"},
      {"inherited:m(1)", "[(: m nil ['1])]"},
      {"x:?m(1)", "[(:? m x ['1])]"},
      {":?m()", "[(:? m self [])]"},
      {"inherited:?m()", "[(:? m nil [])]"},
      {"x:m():n()", "[(: n (: m x []) [])]"},
  };
  ExpectTrees(cases, std::size(cases));
}

TEST_F(ParserTest, Statements) {
  const TreeCase cases[] = {
      {"begin x := 1; y end", "[(begin [(:= x '1), y])]"},
      {"begin end", "[(begin [])]"},
      {"begin x := 1; end", "[(begin [(:= x '1)])]"},
      {"if a then b", "[(if a b nil)]"},
      {"if a then b else c", "[(if a b c)]"},
      {"if a then b; else c", "[(if a b c)]"},
      {"if a then b else c + d", "[(if a b (+ c d))]"},
      {"if a then if b then c else d", "[(if a (if b c d) nil)]"},
      {"if a then x := 1 else 2", "[(if a (:= x '1) '2)]"},
      {"while a do b + 1", "[(while a (+ b '1))]"},
      {"repeat x until y", "[(repeat [x] y)]"},
      {"repeat x; until y", "[(repeat [x] y)]"},
      {"repeat x; y until z = 1", "[(repeat [x, y] (= z '1))]"},
      {"loop x + 1", "[(loop (+ x '1))]"},
      {"for i := 1 to 10 do x", "[(for i '1 '10 '1 x)]"},
      {"for i := a to b by 2 do x + 1", "[(for i a b '2 (+ x '1))]"},
      {"foreach x in f do x", "[(foreach map f x [x] nil)]"},
      {"foreach k, v deeply in f collect v", "[(foreach collect f v [k, v] true)]"},
      {"foreach k, v in f collect v", "[(foreach collect f v [k, v] nil)]"},
      {"foreach x in f COLLECT x + 1", "[(foreach collect f (+ x '1) [x] nil)]"},
      {"func (a, b) a + b", "[(func [a, b] (+ a b) nil [nil, nil] nil)]"},
      {"func () nil", "[(func [] 'nil nil [] nil)]"},
      {"func native (int a, b) a", "[(func [a, b] a true [int, nil] nil)]"},
      {"func + (a) a", "[(func [a] a true [nil] nil)]"},
      {"try x onexception |evt.ex| do y", "[(try (begin [x]) [(onexception evt.ex y)])]"},
      {"try x; y onexception a do b onexception c do d",
       "[(try (begin [x, y]) [(onexception a b), (onexception c d)])]"},
      {"try x; onexception a do b", "[(try (begin [x]) [(onexception a b)])]"},
      {"try (try x onexception a do b) onexception c do d",
       "[(try (begin [(try (begin [x]) [(onexception a b)])]) [(onexception c d)])]"},
      {"[1, 2]", "[(array ['1, '2])]"},
      {"[1, 2, ]", "[(array ['1, '2])]"},
      {"[]", "[(array [])]"},
      {"[sym: 1, 2]", "[(array [sym: '1, '2])]"},
      {"[sym:]", "[(array [sym: ])]"},
      {"{a: 1, b: x}", "[(frame {a: '1, b: x})]"},
      {"{a: 1, }", "[(frame {a: '1})]"},
      {"{}", "[(frame {})]"},
      {"local x", "[(local [x, nil] nil)]"},
      {"local x := 1, y", "[(local [x, '1, y, nil] nil)]"},
      {"local int x := 1, y := 2", "[(local [x, '1, y, '2] int)]"},
      {"local int x", "[(local [x, nil] int)]"},
      {"constant a := 1 + 1, b := 2", "[(constant [a, (+ '1 '1), b, '2])]"},
      {"constant a := x, b := '[1]", "[(constant [a, x, b, '[1]])]"},
      {"break", "[(break 'nil)]"},
      {"break x + 1", "[(break (+ x '1))]"},
      {"return", "[(return 'nil)]"},
      {"return x", "[(return x)]"},
      {"global g", "[(global g 'nil)]"},
      {"global g := 1 + 2", "[(global g (+ '1 '2))]"},
      {"global f(a) a", "[(call DefGlobalFn ['f, (func [a] a nil [nil] nil)])]"},
      {"func f(int a, b) a", "[(call DefGlobalFn ['f, (func [a, b] a nil [int, nil] nil)])]"},
      {"x := 1; global g; y", "[(:= x '1), (global g 'nil), y]"},
  };
  ExpectTrees(cases, std::size(cases));
}
