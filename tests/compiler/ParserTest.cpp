// The parser: the tree of every construct, the precedence levels, quoted literals, the errors with
// their messages, the warnings, statement-at-a-time parsing of files and the stacks' growth.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/compiler/CompilerTestSupport.h"

using ParserTest = CompilerTest;

namespace parser_test {
namespace {

// One source and the printed form of the statement array it must parse to. Comparing text lets a
// whole tree be checked in one line.
struct TreeCase {
  const char* source;
  const char* tree;  // the statement array
};

// Parses the sources one after another and goes on after a mismatch, so one run shows the failing
// cases together. A source that throws prints its error code, value and message, which tell more
// than the tree mismatch alone.
void ExpectTrees(const TreeCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    ParseOutcome o = Parse(cases[i].source);
    EXPECT_FALSE(o.thrown) << cases[i].source << ": " << o.errorCode << " " << o.value << o.message;
    EXPECT_EQ(o.tree, cases[i].tree) << cases[i].source;
  }
}

}  // namespace

// In the printed trees a leading quote marks a constant, so 1 prints as '1 while the variable x
// prints bare. An empty source gives an empty statement array, a closing semicolon adds no
// statement, parentheses leave no node behind, and reserved words are matched in either case, as
// TRUE shows.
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

// A quoted literal becomes one finished constant, so a single quote stands before the whole value
// and none inside it. The minus belongs to the number here: '-5 is the constant -5, while an
// unquoted minus builds a neg node. Dotted names turn into an array of class pathExpr, also when
// nested in a literal, and a trailing comma adds no element.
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

// Some levels differ from those of C. Shifts bind tighter than multiplication, so a * b << c
// groups as a * (b << c), and unary minus binds tighter than shifts. The operators "and" and "or"
// share one level and group from the left: a or b and c is (a or b) and c. The word "not" takes in
// a comparison but stops before "and".
TEST_F(ParserTest, OperatorsAndPrecedence) {
  // Assignment binds to the variable just before it and groups from the right, so a + b := c
  // assigns c to b and then adds. The postfix "exists" binds tighter than unary minus and
  // multiplication. An "if" used as an operand takes in what follows its else: in x + if a then b
  // else c + d, the last addition belongs to the else branch.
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

// A send prints its message first, then the receiver, then the argument array. A missing receiver
// becomes self, and inherited is stored as a nil receiver. The "?" forms differ just in the node
// kind, ":?" in place of ":". A plain call keeps the function's name, while "call ... with" builds
// an invoke node whose function may be an expression, such as a func.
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

// Parts the source leaves out are filled in by the parser: a for without "by" steps by '1, and
// break, return and global without a value get 'nil. A missing else and the initial value of a
// bare local are stored as plain nil instead. The body of a try is wrapped in a begin node even if
// it is one statement, and an else belongs to the nearest if.
TEST_F(ParserTest, Statements) {
  // Local and constant lists alternate names and values, so "local x := 1, y" gives [x, '1, y,
  // nil], and one type follows for the whole list. A func node holds its argument names, body,
  // native flag, argument types (nil where none was written) and a last slot that is nil here.
  // Both "global f(a) a" and "func f(a) a" become a call of DefGlobalFn with the quoted name and
  // the func.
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

namespace {

// What can start an expression, as the parser lists it after a token that needs one.
const char* const kExpressionStarts =
    "'\\'', '(', '-', ':', '[', '{', tokenCONST, tokenSYMBOL, tokenINTEGER, tokenREAL, tokenREFCONST, "
    "tokenBEGIN, tokenFUNC, tokenCONSTANT, tokenIF, tokenTRY, tokenLOCAL, tokenLOOP, tokenFOR, tokenWHILE, "
    "tokenREPEAT, tokenCALL, tokenFOREACH, tokenSELF, tokenINHERITED, tokenRETURN, tokenBREAK, tokenNOT, "
    "tokenSENDIFDEFINED";
// What may follow a complete top-level expression.
const char* const kAfterTopLevelExpression =
    "end-of-file, '&', '*', '+', '-', '.', '/', ':', ';', '<', '>', '[', tokenAND, tokenOR, tokenLEQ, "
    "tokenGEQ, tokenEQL, tokenNEQ, tokenAMPERAMPER, tokenDIV, tokenMOD, tokenLSHIFT, tokenRSHIFT, "
    "tokenSENDIFDEFINED";

// A source that parsed without an error yields its tree here, so a failed comparison shows what
// was accepted instead of an empty string.
std::string ErrorText(const ParseOutcome& o) {
  if (!o.thrown) return "no error: " + o.tree;
  return o.value;
}

}  // namespace

// The message names the token that was read and then the tokens the parser could have taken in
// that state. Symbols, integers and reals also show their value, as in tokenSYMBOL "x" or
// tokenREAL 1.50000. A foreach without do or collect has a message of its own but reports the same
// error code.
TEST_F(ParserTest, SyntaxErrorsNameTheTokenReadAndTheTokensWanted) {
  struct Case {
    const char* source;
    std::string text;
  } cases[] = {
      {"f(1, )", std::string("syntax error--read ')', but wanted ") + kExpressionStarts},
      {"()", std::string("syntax error--read ')', but wanted ") + kExpressionStarts},
      {"1 +", std::string("syntax error--read end-of-file, but wanted ") + kExpressionStarts},
      {"x + global y", std::string("syntax error--read tokenGLOBAL, but wanted ") + kExpressionStarts},
      {"begin x; ; end", std::string("syntax error--read ';', but wanted ") + kExpressionStarts},
      {"x:m", "syntax error--read end-of-file, but wanted '(', tokenEXISTS"},
      {"'{a: 'b}",
       "syntax error--read '\\'', but wanted '-', '[', '{', tokenCONST, tokenSYMBOL, tokenINTEGER, "
       "tokenREAL, "
       "tokenREFCONST"},
      {"1 := 2", std::string("syntax error--read tokenASSIGN, but wanted ") + kAfterTopLevelExpression},
      {"3 x", std::string("syntax error--read tokenSYMBOL \"x\", but wanted ") + kAfterTopLevelExpression},
      {"1.5 1", std::string("syntax error--read tokenINTEGER 1, but wanted ") + kAfterTopLevelExpression},
      {"1 1.5", std::string("syntax error--read tokenREAL 1.50000, but wanted ") + kAfterTopLevelExpression},
      {"foreach x in f gather x", "FOREACH requires DO or COLLECT"},
      {"foreach x in f do", std::string("syntax error--read end-of-file, but wanted ") + kExpressionStarts},
      {"try try x onexception a do b",
       "syntax error--read end-of-file, but wanted '&', '*', '+', '-', '.', '/', ':', ';', '<', '>', '[', "
       "tokenEND, tokenONEXCEPTION, tokenUNTIL, tokenAND, tokenOR, tokenLEQ, tokenGEQ, tokenEQL, tokenNEQ, "
       "tokenAMPERAMPER, tokenDIV, tokenMOD, tokenLSHIFT, tokenRSHIFT, tokenSENDIFDEFINED"},
      {"constant a := 1, b := x",
       "syntax error--read tokenSYMBOL \"x\", but wanted '\\'', tokenCONST, "
       "tokenINTEGER, tokenREAL, tokenREFCONST"},
      {"f(x",
       "syntax error--read end-of-file, but wanted '&', ')', '*', '+', ',', '-', '.', '/', ':', '<', "
       "'>', '[', ']', tokenAND, tokenOR, tokenLEQ, tokenGEQ, tokenEQL, tokenNEQ, tokenAMPERAMPER, "
       "tokenDIV, tokenMOD, tokenLSHIFT, tokenRSHIFT, tokenSENDIFDEFINED"},
  };
  for (const Case& c : cases) {
    ParseOutcome o = Parse(c.source);
    EXPECT_EQ(o.name, "evt.ex.fr.comp;type.ref.frame") << c.source;
    EXPECT_EQ(o.errorCode, kCompErrSyntax) << c.source;
    EXPECT_EQ(ErrorText(o), c.text) << c.source;
    EXPECT_EQ(o.filename, "") << c.source;
    EXPECT_EQ(o.lineNumber, 0) << c.source;
  }
}

TEST_F(ParserTest, WhatOnlySomeFormsAllow) {
  // Only variables, paths and element accesses are assigned; calls need a symbol; global
  // declarations and named functions stand only at the top; a func's body is one expression.
  const char* errors[] = {"f() := 1",
                          "(a) := 1",
                          "(f)(1)",
                          "1(2)",
                          "x + func f() 1",
                          "begin global g end",
                          "[global g]",
                          "a.b(1)",
                          "x:m + 1",
                          "inherited:m",
                          "inherited:m exists",
                          "foreach x, y, z in f do x",
                          "for i := 1 do x",
                          "local",
                          "local 1",
                          "global 1",
                          "x.1",
                          "'x.'y",
                          "'-a",
                          "'(1)",
                          "repeat x",
                          "while x",
                          "if x",
                          "try x",
                          "[x:",
                          "{a}",
                          "{a: 1 b: 2}",
                          "func (a, ) a",
                          "func (a b c) a"};
  // Just the error code is compared, as the wanted list differs from source to source. If one of
  // them is accepted by mistake, its tree is printed.
  for (const char* source : errors) {
    ParseOutcome o = Parse(source);
    EXPECT_EQ(o.errorCode, kCompErrSyntax) << source << " gave " << o.tree;
  }
}

TEST_F(ParserTest, ErrorsReportTheLineAndFileOfTheStream) {
  ParseOutcome o = Parse("x\r\r  )");
  EXPECT_EQ(o.lineNumber, 2);
  // A string stream counts carriage returns only.
  o = Parse("x\n\n  )");
  EXPECT_EQ(o.lineNumber, 0);
  // The number in the directive is that of the line after it: the return that ends the directive
  // does not raise 10 to 11.
  o = Parse("#line 10 \"foo\"\r)");
  EXPECT_EQ(o.lineNumber, 10);
  EXPECT_EQ(o.filename, "foo");
  o = Parse("x;\r#line 7 \"bar.vs\"\r\ry +");
  EXPECT_EQ(o.lineNumber, 8);
  EXPECT_EQ(o.filename, "bar.vs");
}

// The message as its rules make it in a 512-byte buffer: ", " only while at most 508 bytes are used,
// a name only while fewer than 511, and nothing past byte 511.
std::string BoundedMessage(const std::string& head, const std::vector<std::string>& names) {
  std::string text = head.substr(0, 511);
  for (size_t i = 0; i < names.size(); ++i) {
    // The separator and the name are tested apart, which matters near the limit. At 508 characters
    // ", " still goes in, making 510, and the name adds one character. At 509 the separator is
    // left out and the name's first two characters follow directly.
    if (i > 0 && text.size() <= 508) text += ", ";
    if (text.size() < 511) text += names[i];
    text = text.substr(0, 511);
  }
  return text;
}

TEST_F(ParserTest, ErrorMessagesStayInsideTheirBuffer) {
  // The token's value and the names wanted fill more than the buffer: the text stops at 511
  // characters, cut inside a name if need be, and never runs past the buffer.
  std::vector<std::string> wanted;
  std::string list = kAfterTopLevelExpression;
  for (size_t start = 0; start < list.size();) {
    // Takes the wanted list apart at its ", " separators. For the last name no separator is found,
    // so the list's end stands in for it, and the step of 2 beyond that ends the loop.
    size_t comma = list.find(", ", start);
    if (comma == std::string::npos) comma = list.size();
    wanted.push_back(list.substr(start, comma - start));
    start = comma + 2;
  }
  // The length of the symbol is moved one character at a time, so the message's end falls at many
  // different places in the buffer.
  for (long length = 150; length <= 254; ++length) {
    std::string name = Repeat("q", length);
    // The symbol is written plain and between bars. The bars are not part of the name, so both
    // shapes must give the same message.
    for (const char* shape : {"3 %s", "3 |%s|"}) {
      // The longest source is "3 |", 254 letters and a closing bar, 258 characters, which fits
      // with room to spare.
      char source[600];
      std::snprintf(source, sizeof source, shape, name.c_str());
      ParseOutcome o = Parse(source);
      EXPECT_EQ(o.errorCode, kCompErrSyntax);
      std::string head = "syntax error--read tokenSYMBOL \"" + name + "\", but wanted ";
      EXPECT_EQ(o.value, BoundedMessage(head, wanted)) << length;
      EXPECT_LE(o.value.size(), 511u);
    }
  }
}

// A repeated argument or local stays in the tree and is merely reported, while a repeated frame
// slot is merged: the later value wins but the slot keeps its first place, so '{a: 1, b: 2, a: 3}
// prints as {a: 3, b: 2}. Names are compared without regard to case, as A repeats a. A local named
// like an argument gives no warning.
TEST_F(ParserTest, DuplicateNamesWarnAndParsingGoesOn) {
  struct Case {
    const char* source;
    const char* tree;
    const char* warnings;
  } cases[] = {
      {"func (a, a) 1", "[(func [a, a] '1 nil [nil, nil] nil)]",
       "File \"\"; Line 0 ### Warning: Duplicate argument name: a\r\r"},
      {"func (int a, b, A) 1", "[(func [a, b, a] '1 nil [int, nil, nil] nil)]",
       "File \"\"; Line 0 ### Warning: Duplicate argument name: a\r\r"},
      {"local x, y, x := 1", "[(local [x, nil, y, nil, x, '1] nil)]",
       "File \"\"; Line 0 ### Warning: Duplicate variable name: x\r\r"},
      {"local int x := 1, x", "[(local [x, '1, x, nil] int)]",
       "File \"\"; Line 0 ### Warning: Duplicate variable name: x\r\r"},
      {"\r{a: 1, a: 2}", "[(frame {a: '2})]", "File \"\"; Line 1 ### Warning: duplicate slot name: a\r"},
      {"'{a: 1, b: 2, a: 3}", "['{a: 3, b: 2}]", "File \"\"; Line 0 ### Warning: duplicate slot name: a\r"},
      {"func (a, b) local b", "[(func [a, b] (local [b, nil] nil) nil [nil, nil] nil)]", ""},
  };
  for (const Case& c : cases) {
    // The output collects text across parses, so it is emptied first; otherwise the warnings of
    // the case before would be compared too.
    fOutput.text.clear();
    ParseOutcome o = Parse(c.source);
    EXPECT_FALSE(o.thrown) << c.source;
    EXPECT_EQ(o.tree, c.tree) << c.source;
    EXPECT_EQ(fOutput.text, c.warnings) << c.source;
  }
}

namespace {

// A host file holding text, read from the start.
FILE* FileOf(const std::string& text) {
  // The temporary file has no name to clean up and is removed when it is closed, which is left to
  // the caller.
  FILE* file = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), file);
  // The C library requires a repositioning call between writing a stream and reading it; this one
  // also sets the position to the start.
  std::rewind(file);
  return file;
}

}  // namespace

// With kCompileFile a call of Parser stops after one top-level statement, and the next call goes
// on from there with the same compiler and stream. The results are collected as text because yyval
// is replaced by the next parse.
TEST_F(ParserTest, AFileIsParsedOneTopLevelStatementAtATime) {
  struct Case {
    const char* text;
    std::vector<std::string> statements;  // one parse's result each
  } cases[] = {
      {"x := 1; x + 1", {"[(:= x '1)]", "[(+ x '1)]"}},
      {"x := 1; y", {"[(:= x '1)]", "[y]"}},
      {"x := 1;\ny;\n", {"[(:= x '1)]", "[y]"}},
      {"begin a; b end; f(1, 2); 'c", {"[(begin [a, b])]", "[(call f ['1, '2])]", "['c]"}},
      {"x", {"[x]"}},
      {"", {"[]"}},
      {"global g := 1; func f() g;",
       {"[(global g '1)]", "[(call DefGlobalFn ['f, (func [] g nil [] nil)])]"}},
  };
  for (const Case& c : cases) {
    // The file is opened and closed outside Catch, so it is closed even when the parse throws.
    FILE* file = FileOf(c.text);
    std::vector<std::string> parsed;
    ParseOutcome o = Catch([&] {
      TStdioInputStream stream(file, "source.vs");
      TCompiler compiler(&stream, kCompileFile);
      // The body runs before the test so that an empty file still gives its one result, "[]". The
      // end of the stream is not enough to stop on: the compiler may hold a token it has read
      // ahead, and leaving then would lose the statement that token starts.
      do {
        ASSERT_EQ(compiler.Parser(), 0);
        parsed.push_back(PrintTree(yyval));
      } while (!stream.End() || compiler.HasLookahead());
    });
    std::fclose(file);
    EXPECT_FALSE(o.thrown) << c.text << ": " << o.value;
    EXPECT_EQ(parsed, c.statements) << c.text;
  }
}

TEST_F(ParserTest, AnErrorInAFileNamesTheFileAndLine) {
  FILE* file = FileOf("x := 1;\ny := 2;\r\nz := ) ;\n");
  std::vector<std::string> parsed;
  ParseOutcome o = Catch([&] {
    TStdioInputStream stream(file, "three.vs");
    TCompiler compiler(&stream, kCompileFile);
    // The loop has no exit of its own; the syntax error in the third statement ends it. The vector
    // lives outside the lambda, so the two statements parsed before the error can still be
    // checked.
    for (;;) {
      compiler.Parser();
      parsed.push_back(PrintTree(yyval));
    }
  });
  std::fclose(file);
  EXPECT_EQ(parsed, (std::vector<std::string>{"[(:= x '1)]", "[(:= y '2)]"}));
  EXPECT_EQ(o.errorCode, kCompErrSyntax);
  EXPECT_EQ(o.filename, "three.vs");
  EXPECT_EQ(o.lineNumber, 3);
}

TEST_F(ParserTest, DeepNestingEnlargesTheStacks) {
  // The stacks start at 64 entries, so 63, 64 and 65 lie around the first enlargement, and 200 and
  // 1000 need several in one parse. Three shapes are tried because they build different trees:
  // parentheses leave no node, minus signs build a chain of neg nodes and brackets nest arrays.
  for (long depth : {10L, 63L, 64L, 65L, 200L, 1000L}) {
    ParseOutcome o = Parse(Repeat("(", depth) + "1" + Repeat(")", depth));
    EXPECT_EQ(o.tree, "['1]") << depth;
    o = Parse(Repeat("- ", depth) + "x");
    EXPECT_EQ(o.tree, "[" + Repeat("(neg ", depth) + "x" + Repeat(")", depth) + "]") << depth;
    o = Parse(Repeat("[", depth) + Repeat("]", depth));
    std::string expected = "(array [])";
    // The expected text is built from the inside out. It starts with the innermost empty array, so
    // depth 1 needs no wrapping and depth 3 is wrapped twice.
    for (long i = 1; i < depth; ++i)
      expected = "(array [" + expected + "])";
    EXPECT_EQ(o.tree, "[" + expected + "]") << depth;
  }
}

// When the stack cannot be lengthened, the failure reaches the caller as an ordinary syntax error
// with its own opening words, not as a memory error.
TEST_F(ParserTest, AStackThatCannotGrowIsASyntaxError) {
  // A small heap: the value stack soon cannot be lengthened.
  DestroyHeap();
  MakeHeap(64 * 1024);
  // The parentheses are left open, but that does not matter: the stack gives out while they are
  // still being read, as the '(' in the message shows.
  ParseOutcome o = Parse(Repeat("(", 8000) + "1");
  EXPECT_EQ(o.errorCode, kCompErrSyntax);
  // The 38 characters compared end inside the word "wanted", so the check does not depend on the
  // list of tokens that follows.
  EXPECT_EQ(o.value.substr(0, 38), "yacc stack overflow--read '(', but wan");
}

TEST_F(ParserTest, TreesSurviveCollectionsWhileTheyAreBuilt) {
  // A small heap and a long input: the parse collects many times while values sit on the stack.
  DestroyHeap();
  MakeHeap(128 * 1024);
  long collections = 0;
  // The heap calls this function at collections and passes the counter's address, which is also
  // the key for removing it. The count proves further down that collections really took place,
  // without which the test would show nothing.
  GCRegister(&collections, [](void* count) { ++*static_cast<long*>(count); });
  std::string source = "[";
  std::string expected = "[(array [";
  // Entry 0 reads {a0: "s0", b: [0, 'x.y0]}. The names and strings are numbered, so an object lost
  // or mixed up in a collection changes the printed tree. The source keeps the comma after its
  // last entry, which the grammar allows, while the expected text puts commas just between
  // entries.
  for (int i = 0; i < 200; ++i) {
    std::string n = std::to_string(i);
    source += "{a" + n + ": \"s" + n + "\", b: [" + n + ", 'x.y" + n + "]}, ";
    if (i > 0) expected += ", ";
    expected += "(frame {a" + n + ": '\"s" + n + "\", b: (array ['" + n + ", '[pathExpr: x, y" + n + "]])})";
  }
  source += "]";
  expected += "])]";
  ParseOutcome o = Parse(source);
  EXPECT_FALSE(o.thrown) << o.value << o.errorCode;
  EXPECT_GT(collections, 0);
  // The strings are compared inside EXPECT_TRUE, so a failure prints the length instead of two
  // very long texts.
  EXPECT_TRUE(o.tree == expected) << o.tree.size() << " characters printed";
  // The counter is a local variable, so it must be taken off the heap's list before the function
  // returns, or a later collection would write to a dead address.
  GCUnregister(&collections);
}

// The quarter is a whole-number division: 64 + 16 is 80, 80 + 20 is 100, 100 + 25 is 125, then 125
// + 31 is 156, 156 + 39 is 195 and 195 + 48 is 243.
TEST_F(ParserTest, TheStacksGrowByAQuarterAndKeepTheirSize) {
  // Sizes 64, 80, 100, 125, 156, ...: each parse leaves the stacks as large as its deepest nesting
  // needed, and the next parse of the same compiler starts from there.
  std::vector<long> sizes;
  ParseOutcome o = Catch([&] {
    FILE* file = std::tmpfile();
    std::string text;
    // The depths run 1, 8, 15 and so on up to 197. Steps of 7 are smaller than the smallest
    // enlargement, 16, so no size is jumped over between two statements.
    for (long depth = 1; depth <= 200; depth += 7)
      text += Repeat("(", depth) + "1" + Repeat(")", depth) + ";\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    TStdioInputStream stream(file, "deep");
    TCompiler compiler(&stream, kCompileFile);
    do {
      EXPECT_EQ(compiler.Parser(), 0);
      EXPECT_EQ(PrintTree(yyval), "['1]");
      // A size is noted when it differs from the one before, so the list shows the changes and not
      // one entry per statement. A stack that shrank between parses would add extra entries and
      // fail the comparison.
      if (sizes.empty() || sizes.back() != compiler.ParserStackSize())
        sizes.push_back(compiler.ParserStackSize());
    } while (!stream.End() || compiler.HasLookahead());
    std::fclose(file);
  });
  EXPECT_FALSE(o.thrown);
  EXPECT_EQ(sizes, (std::vector<long>{64, 80, 100, 125, 156, 195, 243}));
}

TEST_F(ParserTest, TheErrorFrameHoldsItsSlotsInOrder) {
  std::string frame;
  RefVar source(MakeSource("\r)"));
  Catch([&] {
    TStringInputStream stream(source);
    TCompiler compiler(&stream, kCompileString);
    // An inner handler is used to reach the exception itself. Its data points to the error frame,
    // which is printed right here, while the exception is being handled, and kept as text for the
    // checks after Catch.
    TExceptionHandler inner;
    if (Exception* e = inner.Run([&] { compiler.Parser(); })) {
      frame = PrintValue(*static_cast<RefStruct*>(e->data));
      EXPECT_STREQ(e->name, "evt.ex.fr.comp;type.ref.frame");
    }
  });
  std::string start = "{errorCode: -48601, value: \"syntax error--read ')', but wanted ";
  std::string end = "\", filename: \"\", lineNumber: 1}";
  EXPECT_EQ(frame.substr(0, start.size()), start);
  // This stops the test if the text is too short, since the subtraction on the next line is
  // unsigned and would wrap to a huge position.
  ASSERT_GE(frame.size(), end.size());
  EXPECT_EQ(frame.substr(frame.size() - end.size()), end);
  // An error without a value has no value slot.
  Catch([&] {
    RefVar empty(MakeSource(""));
    TStringInputStream stream(empty);
    TCompiler compiler(&stream, kCompileString);
    TExceptionHandler inner;
    // Error is called directly, before anything is read, so the line is 0 and there is no value to
    // pass. The frame then goes from errorCode straight to filename instead of holding a nil slot.
    if (Exception* e = inner.Run([&] { compiler.Error(kCompErrBadExists); })) {
      frame = PrintValue(*static_cast<RefStruct*>(e->data));
    }
  });
  EXPECT_EQ(frame, "{errorCode: -48604, filename: \"\", lineNumber: 0}");
}

TEST_F(ParserTest, TheDebugSwitchTracesTheParsersMoves) {
  // The switch is a global that outlasts the parse, so it is set back at once; left on, it would
  // add trace lines to the output of later parses.
  yydebug = 1;
  ParseOutcome o = Parse("1");
  yydebug = 0;
  EXPECT_EQ(o.tree, "['1]");
  // The trace gives a token's number and its name. For shifts and reductions just the fixed words
  // are looked for, as the state and rule numbers depend on the grammar's tables.
  EXPECT_NE(fOutput.text.find("yydebug: state 0, reading 260 (tokenINTEGER)\r"), std::string::npos)
      << fOutput.text;
  EXPECT_NE(fOutput.text.find("yydebug: state 0, shifting to state "), std::string::npos);
  EXPECT_NE(fOutput.text.find(", reducing by rule "), std::string::npos);
  EXPECT_NE(fOutput.text.find("reading 0 (end-of-file)\r"), std::string::npos);
  fOutput.text.clear();
  // The same source with the switch off must write nothing, which shows that the text found above
  // came from the trace.
  Parse("1");
  EXPECT_EQ(fOutput.text, "");
}

TEST_F(ParserTest, EveryConstructSurvivesACollectionAtEveryAllocation) {
  // With a collection at every allocation, a value held anywhere but in a handle, a root or the value
  // stack would be stale at once.
  const TreeCase cases[] = {
      {"x := f(1, \"s\", 1.5, $a, @2, 'a.b.c, '[k: -1, -2.5, {p: q}]) + y.z[3]:m(4) + (:n exists)",
       "[(:= x (+ (+ (call f ['1, '\"s\", '1.5, '$a, '@2, '[pathExpr: a, b, c], '[k: -1, -2.5, {p: q}]]) "
       "(: m ([] (. y 'z) '3) ['4])) (exists (: n self))))]"},
      {"func (int a, b, a) begin local x := a, y; return {s: x, t: [Kind: y], s: 2} end; global g := :?m()",
       "[(func [a, b, a] (begin [(local [x, a, y, nil] nil), (return (frame {s: '2, t: (array [Kind: "
       "y])}))]) nil "
       "[int, nil, nil] nil), (global g (:? m self []))]"},
      {"foreach k, v deeply in c collect if k then v else -v; try for i := 1 to 2 by 3 do while a do loop "
       "break 1 "
       "onexception |e.x| do repeat inherited:m() until call g with (constant c := 1)",
       "[(foreach collect c (if k v (neg v)) [k, v] true), (try (begin [(for i '1 '2 '3 (while a (loop "
       "(break "
       "'1))))]) [(onexception e.x (repeat [(: m nil [])] (invoke g [(constant [c, '1])])))])]"},
      {"foreach x in c do if x then return; for i := 1 to n do :?m(i, -i); o:?m(not a, b exists); "
       "inherited:?m(); :m(); func (a) (a.(b) << 2) >> 1; global h(x) x; local int z := 3; [s: ]",
       "[(foreach map c (if x (return 'nil) nil) [x] nil), (for i '1 n '1 (:? m self [i, (neg i)])), "
       "(:? m o [(not a), (exists b)]), (:? m nil []), (: m self []), (func [a] (>> (<< (. a b) '2) '1) "
       "nil [nil] nil), (call DefGlobalFn ['h, (func [x] x nil [nil] nil)]), (local [z, '3] int), "
       "(array [s: ])]"},
  };
  // The setting covers the parses and the printing of their trees, and it is turned off at the end
  // of the test.
  gHeap->SetCollectOnEveryAllocation(true);
  for (const TreeCase& c : cases) {
    ParseOutcome o = Parse(c.source);
    EXPECT_FALSE(o.thrown) << c.source << ": " << o.errorCode << " " << o.value;
    EXPECT_EQ(o.tree, c.tree) << c.source;
  }
  // The error paths allocate too, for the message and the error frame, so they are run under the
  // same setting. Here the input ends where an argument is due.
  ParseOutcome o = Parse("f(1, ");
  EXPECT_EQ(o.errorCode, kCompErrSyntax);
  // G is no hexadecimal digit, and the error's value is that character.
  o = Parse("\"\\u00G1\"");
  EXPECT_EQ(o.value, "$G");
  // The number is 2 to the 30th and is reported back as the error's value. The statement before it
  // has already been built when the error is raised.
  o = Parse("x; 1073741824");
  EXPECT_EQ(o.value, "1073741824");
  // A warning allocates in the middle of building a frame, so the merged slot and the exact
  // warning text are checked as well.
  fOutput.text.clear();
  o = Parse("{a: 1, a: 2}");
  EXPECT_EQ(o.tree, "[(frame {a: '2})]");
  EXPECT_EQ(fOutput.text, "File \"\"; Line 0 ### Warning: duplicate slot name: a\r");
  gHeap->SetCollectOnEveryAllocation(false);
}

}  // namespace parser_test
