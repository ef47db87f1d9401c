// The lexer: every token form and its value, white space and comments, line directives, the comma
// and semicolon filter, and every lexical error with its code, value and line.
#include <gtest/gtest.h>

#include <string>

#include "objects/GarbageCollector.h"
#include "tests/compiler/CompilerTestSupport.h"

using LexerTest = CompilerTest;

namespace {

// A source text and the tokens expected from it, as Lex prints them: separated by spaces, with a
// value after a colon where the token has one, and ending in EOF. The source is a plain C string,
// so a text with a 0 character in it cannot be a case here.
struct LexCase {
  const char* source;
  const char* tokens;
};

// The filtered flag goes straight to Lex and selects whether the comma and semicolon filter runs.
// The source is added to a failure message, since the loop index alone would not tell which case
// broke.
void ExpectTokens(const LexCase* cases, size_t count, bool filtered) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(Lex(cases[i].source, filtered), cases[i].tokens) << cases[i].source;
  }
}

struct ErrorCase {
  std::string source;
  long code;
  const char* value;  // printed; nullptr when the error has none
  // The sources are strings, whose line count starts at 0 and rises with a carriage return.
  long line;
};

// Parses each source and compares the error it raises with the expected code, value and line. The
// presence of a value is checked on its own, so an error that carries an unexpected value fails
// too, and a null expectation is never compared as text.
void ExpectErrors(const ErrorCase* cases, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const ErrorCase& c = cases[i];
    ParseOutcome o = Parse(c.source);
    EXPECT_EQ(o.name, "evt.ex.fr.comp;type.ref.frame") << c.source;
    EXPECT_EQ(o.errorCode, c.code) << c.source;
    EXPECT_EQ(o.hasValue, c.value != nullptr) << c.source;
    if (c.value != nullptr) {
      EXPECT_EQ(o.value, c.value) << c.source;
    }
    EXPECT_EQ(o.lineNumber, c.line) << c.source;
  }
}

}  // namespace

TEST_F(LexerTest, OperatorsAndPunctuation) {
  // The longest operator wins from the left: "<<=" is "<<" and then "=", and ":::=" gives two
  // single colons before ":=". A slash is a division sign unless a second slash or a star follows
  // it.
  const LexCase cases[] = {
      {"> >= >> < << <= <> = & && : := :?",
       "'>' tokenGEQ tokenRSHIFT '<' tokenLSHIFT tokenLEQ tokenNEQ tokenEQL '&' tokenAMPERAMPER ':' "
       "tokenASSIGN "
       "tokenSENDIFDEFINED EOF"},
      {"+-*/()'.[],;{}", "'+' '-' '*' '/' '(' ')' '\\'' '.' '[' ']' ',' ';' '{' '}' EOF"},
      {"a:=b", "tokenSYMBOL:a tokenASSIGN tokenSYMBOL:b EOF"},
      {"x<>y>=z", "tokenSYMBOL:x tokenNEQ tokenSYMBOL:y tokenGEQ tokenSYMBOL:z EOF"},
      {"a/b", "tokenSYMBOL:a '/' tokenSYMBOL:b EOF"},
      {"<<=", "tokenLSHIFT tokenEQL EOF"},
      {":::=", "':' ':' tokenASSIGN EOF"},
      {"", "EOF"},
      {" \t\r\n ", "EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
  // The character 0 ends the input as token 0.
  EXPECT_EQ(Lex(std::string("a\0b", 3)), "tokenSYMBOL:a end-of-file");
}

TEST_F(LexerTest, CommentsAndWhiteSpace) {
  const LexCase cases[] = {
      {"a // to the end\rb", "tokenSYMBOL:a tokenSYMBOL:b EOF"},
      {"a // to the end\nb", "tokenSYMBOL:a tokenSYMBOL:b EOF"},
      {"a // to the end", "tokenSYMBOL:a EOF"},
      {"a /* x\r y */ b", "tokenSYMBOL:a tokenSYMBOL:b EOF"},
      {"a /* /* not nested */ b */", "tokenSYMBOL:a tokenSYMBOL:b '*' '/' EOF"},
      {"a /*/ b */ c", "tokenSYMBOL:a tokenSYMBOL:c EOF"},
      {"a /* never closed", "tokenSYMBOL:a EOF"},
      {"a /**/b", "tokenSYMBOL:a tokenSYMBOL:b EOF"},
      {"a /***/ b", "tokenSYMBOL:a tokenSYMBOL:b EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
}

TEST_F(LexerTest, ReservedWordsIgnoreCase) {
  const char* words[] = {"and",  "begin",  "break", "by",          "call",      "constant", "deeply",
                         "do",   "div",    "else",  "end",         "exists",    "for",      "foreach",
                         "func", "global", "if",    "in",          "inherited", "local",    "loop",
                         "mod",  "native", "not",   "onexception", "or",        "repeat",   "return",
                         "self", "then",   "to",    "try",         "until",     "while",    "with"};
  // This table runs parallel to words: entry i is the token of word i, so a word must be added at
  // the same place in both.
  const int tokens[] = {tokenAND,         tokenBEGIN,   tokenBREAK,  tokenBY,     tokenCALL,   tokenCONSTANT,
                        tokenDEEPLY,      tokenDO,      tokenDIV,    tokenELSE,   tokenEND,    tokenEXISTS,
                        tokenFOR,         tokenFOREACH, tokenFUNC,   tokenGLOBAL, tokenIF,     tokenIN,
                        tokenINHERITED,   tokenLOCAL,   tokenLOOP,   tokenMOD,    tokenNATIVE, tokenNOT,
                        tokenONEXCEPTION, tokenOR,      tokenREPEAT, tokenRETURN, tokenSELF,   tokenTHEN,
                        tokenTO,          tokenTRY,     tokenUNTIL,  tokenWHILE,  tokenWITH};
  // Catches a word added to one table and not the other, which would pair words with the wrong
  // tokens or read past the end.
  static_assert(std::size(words) == 35 && std::size(tokens) == 35);
  for (size_t i = 0; i < std::size(words); ++i) {
    EXPECT_EQ(TCompiler::ReservedWordToken(words[i]), tokens[i]) << words[i];
    std::string upper = words[i];
    // The shift to upper case holds because the words are made of the letters a to z alone.
    for (char& c : upper)
      c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(TCompiler::ReservedWordToken(upper.c_str()), tokens[i]) << upper;
    EXPECT_EQ(Lex(upper), std::string(TokenName(tokens[i])) + " EOF");
  }
  // The result 0 means the name is not reserved. A longer name that begins with a reserved word is
  // not one, and nil is missing from the table because the lexer returns it as a constant, as the
  // cases below show.
  EXPECT_EQ(TCompiler::ReservedWordToken("ends"), 0);
  EXPECT_EQ(TCompiler::ReservedWordToken("nil"), 0);
  const LexCase cases[] = {
      {"nil Nil NIL true True TRUE",
       "tokenCONST:nil tokenCONST:nil tokenCONST:nil tokenCONST:true "
       "tokenCONST:true tokenCONST:true EOF"},
      {"BEGIN Begin", "tokenBEGIN tokenBEGIN EOF"},
      {"nil2 beginx _end", "tokenSYMBOL:nil2 tokenSYMBOL:beginx tokenSYMBOL:_end EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
}

TEST_F(LexerTest, SymbolsAndQuotedSymbols) {
  const LexCase cases[] = {
      {"abc _x a_1 Zed", "tokenSYMBOL:abc tokenSYMBOL:_x tokenSYMBOL:a_1 tokenSYMBOL:Zed EOF"},
      {"Foo foo", "tokenSYMBOL:Foo tokenSYMBOL:Foo EOF"},
      {"|a b|", "tokenSYMBOL:a b EOF"},
      {"|x\\u41\\u|", "tokenSYMBOL:xA EOF"},
      {"|x\\u4142\\uy|", "tokenSYMBOL:xABy EOF"},
      {"|x\\u41|", "tokenSYMBOL:xA EOF"},
      // A hexadecimal group is a byte of the name, whatever character its value is.
      {"|x\\uE9C3A9|", "tokenSYMBOL:x\xE9\xC3\xA9 EOF"},
      {"|a\\|b|", "tokenSYMBOL:a|b EOF"},
      {"|a\\\\b|", "tokenSYMBOL:a\\b EOF"},
      {"|evt.ex.fr|", "tokenSYMBOL:evt.ex.fr EOF"},
      {"|2 x|+1", "tokenSYMBOL:2 x '+' tokenINTEGER:1 EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
  // Identifiers hold up to 254 characters; the 255th is too many.
  EXPECT_EQ(Lex(Repeat("k", 254)), "tokenSYMBOL:" + Repeat("k", 254) + " EOF");
  // A name that is too long raises a plain message and not the compile error frame that
  // ExpectErrors looks for, which is why it is checked here by hand.
  ParseOutcome o = Parse(Repeat("k", 255));
  EXPECT_EQ(o.name, "evt.ex.msg");
  EXPECT_EQ(o.message, "Symbol too big");
  // A quoted symbol keeps its first 256 characters.
  EXPECT_EQ(Lex("|" + Repeat("q", 300) + "|"), "tokenSYMBOL:" + Repeat("q", 256) + " EOF");
}

TEST_F(LexerTest, NumbersCharactersAndMagicPointers) {
  const LexCase cases[] = {
      {"0 7 536870911", "tokenINTEGER:0 tokenINTEGER:7 tokenINTEGER:536870911 EOF"},
      // Decimal literals are 30-bit patterns too: from 2^29 up they wrap to the negative integers.
      {"536870912 1073741823", "tokenINTEGER:-536870912 tokenINTEGER:-1 EOF"},
      // Hexadecimal literals are 30-bit patterns: from 0x20000000 up they are the negative integers.
      {"0x1F 0x1FFFFFFF 0x", "tokenINTEGER:31 tokenINTEGER:536870911 tokenINTEGER:0 EOF"},
      {"0X3FFFFFFF 0x20000000", "tokenINTEGER:-1 tokenINTEGER:-536870912 EOF"},
      {"0xfg", "tokenINTEGER:15 tokenSYMBOL:g EOF"},
      {"007", "tokenINTEGER:7 EOF"},
      {"1. 1.5 1.5e-3 2.5E+2 1.e2 3.0e",
       "tokenREAL:1.0 tokenREAL:1.5 tokenREAL:0.0015 tokenREAL:250.0 "
       "tokenREAL:100.0 tokenREAL:3.0 EOF"},
      {"1e3", "tokenINTEGER:1 tokenSYMBOL:e3 EOF"},
      {"1.0e-999", "tokenREAL:0.0 EOF"},
      {"1.5.2", "tokenREAL:1.5 '.' tokenINTEGER:2 EOF"},
      {"x.1", "tokenSYMBOL:x '.' tokenINTEGER:1 EOF"},
      {"-5", "'-' tokenINTEGER:5 EOF"},
      {"$a $$ $  $\\\\ $\\n $\\N $\\t $\\T",
       "tokenCONST:$a tokenCONST:$$ tokenCONST:$\\u0020 tokenCONST:$\\ "
       "tokenCONST:$\\u000D tokenCONST:$\\u000D tokenCONST:$\\u0009 "
       "tokenCONST:$\\u0009 EOF"},
      {"$\\41 $\\7e $\\u263A $\\U00e9",
       "tokenCONST:$A tokenCONST:$~ tokenCONST:$\\u263A tokenCONST:$\\u00E9 EOF"},
      {"$\\41x", "tokenCONST:$A tokenSYMBOL:x EOF"},
      {"@0 @12 @4096x", "tokenREFCONST:@0 tokenREFCONST:@12 tokenREFCONST:@4096 tokenSYMBOL:x EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
}

TEST_F(LexerTest, Strings) {
  const LexCase cases[] = {
      {"\"abc\"", "tokenCONST:\"abc\" EOF"},
      {"\"\"", "tokenCONST:\"\" EOF"},
      {"\"a\\nb\\tc\\\"d\\\\e\\qf\"", "tokenCONST:\"a\\u000Db\\u0009c\\u0022d\\u005Ceqf\" EOF"},
      {"\"a\" \"b\"", "tokenCONST:\"ab\" EOF"},
      {"\"a\"\r\n\t`` `\"b\" \"c\"", "tokenCONST:\"abc\" EOF"},
      {"\"a\" x", "tokenCONST:\"a\" tokenSYMBOL:x EOF"},
      {"\"a\"`x", "tokenCONST:\"a\" tokenSYMBOL:x EOF"},
      {"\"x\\u00410042\\uy\"", "tokenCONST:\"xABy\" EOF"},
      {"\"x\\u0041\" \"0042\\uy\"", "tokenCONST:\"xABy\" EOF"},
      {"\"\\u263A\"", "tokenCONST:\"\\u263A\" EOF"},
      {"\"a\rb\"", "tokenCONST:\"a\\u000Db\" EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
  // The string holds the units and a final 0, nothing more.
  ParseOutcome o = Catch([&] {
    RefVar source(MakeSource("\"ab\""));
    TStringInputStream stream(source);
    TCompiler compiler(&stream, kCompileString);
    ASSERT_EQ(compiler.yylex0(), tokenCONST);
    // Two units and the final 0 at two bytes each: 3 * 2 = 6.
    EXPECT_EQ(Length(yylval), 6);
    EXPECT_EQ(ObjectPtr(yylval)->objClass, Intern("string"));
  });
  EXPECT_FALSE(o.thrown);
  // Long texts grow the buffer.
  EXPECT_EQ(Lex("\"" + Repeat("0123456789", 100) + "\""),
            "tokenCONST:\"" + Repeat("0123456789", 100) + "\" EOF");
}

TEST_F(LexerTest, ANameReadAgainReadsAsTheFirstTime) {
  // Each spelling is read again after other names, reserved words and constants: the same token and
  // value every time, a symbol spelled as it was first interned.
  const LexCase cases[] = {
      {"foo if foo nil foo true foo NIL Foo FOO begin foo nil true",
       "tokenSYMBOL:foo tokenIF tokenSYMBOL:foo tokenCONST:nil tokenSYMBOL:foo tokenCONST:true "
       "tokenSYMBOL:foo tokenCONST:nil tokenSYMBOL:foo tokenSYMBOL:foo tokenBEGIN tokenSYMBOL:foo "
       "tokenCONST:nil tokenCONST:true EOF"},
      // Two names of one length whose spellings take the same entry, read in turn.
      {"qar qbb qar qbb qar", "tokenSYMBOL:qar tokenSYMBOL:qbb tokenSYMBOL:qar tokenSYMBOL:qbb tokenSYMBOL:qar EOF"},
      // Names longer than those kept, and names that differ only past the kept length.
      {"abcdefghijklmnopqrstuvwxyz1 abcdefghijklmnopqrstuvwxyz2 abcdefghijklmnopqrstuvwxyz1",
       "tokenSYMBOL:abcdefghijklmnopqrstuvwxyz1 tokenSYMBOL:abcdefghijklmnopqrstuvwxyz2 "
       "tokenSYMBOL:abcdefghijklmnopqrstuvwxyz1 EOF"},
  };
  ExpectTokens(cases, std::size(cases), false);
  // Between the two reads of a name the token's symbol is held by nothing else, and a collection runs.
  // A reserved word leaves the value of the token before it, read for the first time or again.
  ParseOutcome o = Catch([] {
    // The name comes twice with another token between, and the reserved word twice in a row, so
    // both a first and a repeated reading are covered for each.
    RefVar source(MakeSource("zqxjkv + zqxjkv then then"));
    TStringInputStream stream(source);
    TCompiler compiler(&stream, kCompileString);
    ASSERT_EQ(compiler.yylex0(), tokenSYMBOL);
    // Drops the reference that yylval held to the symbol, so that the collection below does not
    // find it there.
    yylval = NILREF;
    // Nothing keeps these arrays, so they are garbage at once and the collection has more than the
    // symbol to reclaim.
    for (int i = 0; i < 3; ++i)
      AllocateArray(RefVar(Intern("array")), 50);
    GC();
    ASSERT_EQ(compiler.yylex0(), '+');
    ASSERT_EQ(compiler.yylex0(), tokenSYMBOL);
    EXPECT_EQ(PrintValue(yylval), "zqxjkv");
    // Comparing with a fresh Intern checks identity and not just spelling: the token must be the
    // symbol that the table holds now, not a stale reference from before the collection.
    EXPECT_EQ(yylval, Intern("zqxjkv"));
    // The first round reads the reserved word for the first time, the second reads it again;
    // neither may touch yylval.
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(compiler.yylex0(), tokenTHEN);
      EXPECT_EQ(yylval, Intern("zqxjkv"));
    }
  });
  EXPECT_FALSE(o.thrown);
}

TEST_F(LexerTest, SixteenBitSourceCharacters) {
  // Symbol names hold the UTF-8 of their characters; strings and characters keep all 16 bits.
  RefVar source(MakeSource16(u"\u00e9t\u00e9 := \"\u263A\" + $\u00fc + '|\u263A\U0001F600|"));
  ParseOutcome o = ParseSource(source);
  EXPECT_FALSE(o.thrown);
  // In the symbol name U+00E9 becomes the bytes C3 A9, and the surrogate pair of U+1F600 is joined
  // into the single four-byte sequence F0 9F 98 80, not encoded half by half. The string and the
  // character print their units as escapes.
  EXPECT_EQ(o.tree,
            "[(:= \xC3\xA9t\xC3\xA9 (+ (+ '\"\\u263A\" '$\\u00FC) '\xE2\x98\xBA\xF0\x9F\x98\x80))]");
}

TEST_F(LexerTest, TheFilterDropsTrailingCommasAndSemicolons) {
  // A comma is dropped before "]" and "}" but stays before ")". A semicolon is dropped before end,
  // else, until, onexception, the closing brackets, a comma and the end of the input. The choice
  // needs the token after the separator, and the last case checks that a token read ahead keeps
  // its own value. Two separators in a row both stay, even where a single one would go, as in "a;;
  // end".
  const LexCase cases[] = {
      {"[1, ]", "'[' tokenINTEGER:1 ']' EOF"},
      {"{a: 1, }", "'{' tokenSYMBOL:a ':' tokenINTEGER:1 '}' EOF"},
      {"f(1, )", "tokenSYMBOL:f '(' tokenINTEGER:1 ',' ')' EOF"},
      {"a, b", "tokenSYMBOL:a ',' tokenSYMBOL:b EOF"},
      {"a; end", "tokenSYMBOL:a tokenEND EOF"},
      {"a; else", "tokenSYMBOL:a tokenELSE EOF"},
      {"a; until", "tokenSYMBOL:a tokenUNTIL EOF"},
      {"a; onexception", "tokenSYMBOL:a tokenONEXCEPTION EOF"},
      {"a; )", "tokenSYMBOL:a ')' EOF"},
      {"a; ,", "tokenSYMBOL:a ',' EOF"},
      {"a; ]", "tokenSYMBOL:a ']' EOF"},
      {"a; }", "tokenSYMBOL:a '}' EOF"},
      {"a;", "tokenSYMBOL:a EOF"},
      {"a; b", "tokenSYMBOL:a ';' tokenSYMBOL:b EOF"},
      {"a;; end", "tokenSYMBOL:a ';' ';' tokenEND EOF"},
      {"a, , ]", "tokenSYMBOL:a ',' ',' ']' EOF"},
      {"x, 12; 1.5", "tokenSYMBOL:x ',' tokenINTEGER:12 ';' tokenREAL:1.5 EOF"},
  };
  ExpectTokens(cases, std::size(cases), true);
}

TEST_F(LexerTest, LineDirectives) {
  // The stray ")" is there to cause a syntax error, whose line number and file name show what the
  // directive set. The number belongs to the line after the directive, so the carriage return that
  // ends the directive does not add to it.
  ParseOutcome o = Parse("#line 10 \"foo\"\r)");
  EXPECT_EQ(o.lineNumber, 10);
  EXPECT_EQ(o.filename, "foo");
  // The directive replaces the count that the first line had built up. The line after it is 1, and
  // the empty line in between puts the ")" on 2.
  o = Parse("a;\r#line 1 \"x.vs\" b\r\r)");
  EXPECT_EQ(o.lineNumber, 2);
  EXPECT_EQ(o.filename, "x.vs");
  o = Parse("#line 5 \"" + Repeat("n", 255) + "\"\r)");
  EXPECT_EQ(o.filename, Repeat("n", 255));
  EXPECT_EQ(o.lineNumber, 5);
  // What follows the file name on the same line is read as ordinary source.
  EXPECT_EQ(Lex("#line 3 \"f\" a"), "tokenSYMBOL:a EOF");
}

TEST_F(LexerTest, EveryLexicalError) {
  // An unterminated text is reported on the line where the input ends, not where the text began:
  // "\r\"a\rb" gives 2. Hexadecimal digits must fill whole groups before the run closes, and other
  // escapes are refused inside one. A directive takes exactly one space before its number and
  // needs one before the name, which has 1 to 255 characters. For a number out of range the value
  // is its source text. A real that is too large is an error, though one that is too small reads
  // as 0.0.
  const ErrorCase cases[] = {
      {"\"abc", kCompErrUnterminated, nullptr, 0},
      {"|abc", kCompErrUnterminated, nullptr, 0},
      {"\"abc\\", kCompErrUnterminated, nullptr, 0},
      {"\r\"a\rb", kCompErrUnterminated, nullptr, 2},
      {"\"\\u004\\u\"", kCompErrHexGroupBroken, nullptr, 0},
      {"\"\\u004\"", kCompErrHexGroupBroken, nullptr, 0},
      {"|\\u4|", kCompErrHexGroupBroken, nullptr, 0},
      {"\"\\u0041\\n\"", kCompErrEscapeInHex, nullptr, 0},
      {"\"\\u0041\\\\\"", kCompErrEscapeInHex, nullptr, 0},
      {"\"\\u00G1\"", kCompErrNotHexDigit, "$G", 0},
      {"\"\\u00 1\"", kCompErrNotHexDigit, "$\\u0020", 0},
      {"|\\u4x|", kCompErrNotHexDigit, "$x", 0},
      {"#lane 1 \"f\"", kCompErrLineDirectiveWord, nullptr, 0},
      {"#lin 1 \"f\"", kCompErrLineDirectiveWord, nullptr, 0},
      {"#line1 \"f\"", kCompErrLineDirectiveWord, nullptr, 0},
      {"#line  1 \"f\"", kCompErrLineDirectiveNumber, nullptr, 0},
      {"#line x \"f\"", kCompErrLineDirectiveNumber, nullptr, 0},
      {"#line 99999999999999999999 \"f\"", kCompErrLineDirectiveNumber, nullptr, 0},
      {"#line 3\"f\"", kCompErrLineDirectiveName, nullptr, 0},
      {"#line 3 f", kCompErrLineDirectiveName, nullptr, 0},
      {"#line 3 \"\"", kCompErrLineDirectiveName, nullptr, 0},
      {"#line 3 \"abc", kCompErrLineDirectiveName, nullptr, 0},
      {"#line 3 \"" + Repeat("n", 256) + "\"", kCompErrLineDirectiveName, nullptr, 0},
      {"$\\uZZ", kCompErrCharUnicode, nullptr, 0},
      {"$\\u12", kCompErrCharUnicode, nullptr, 0},
      {"$\\g", kCompErrCharHex, nullptr, 0},
      {"$\\4g", kCompErrCharHex, nullptr, 0},
      {"$\\", kCompErrCharHex, nullptr, 0},
      {"a ? b", kCompErrBadCharacter, "$?", 0},
      {"\r`", kCompErrBadCharacter, "$`", 1},
      {"!", kCompErrBadCharacter, "$!", 0},
      // A literal of 2^30 or more does not fit the 30 bits of an integer, decimal or hexadecimal.
      {"1073741824", kCompErrIntegerTooBig, "1073741824", 0},
      {"0x40000000", kCompErrIntegerTooBig, "0x40000000", 0},
      {"99999999999999999999999", kCompErrIntegerTooBig, "99999999999999999999999", 0},
      {"0xFFFFFFFFFFFFFFFFFFFF", kCompErrIntegerTooBig, "0xFFFFFFFFFFFFFFFFFFFF", 0},
      {"1.0e999", kCompErrRealOverflow, "1.0e999", 0},
      {Repeat("1", 256), kCompErrNumberTooLong, nullptr, 0},
      {Repeat("1", 200) + "." + Repeat("2", 55), kCompErrNumberTooLong, nullptr, 0},
      {"1." + Repeat("0", 250) + "e+123", kCompErrNumberTooLong, nullptr, 0},
      {"0x" + Repeat("0", 254), kCompErrNumberTooLong, nullptr, 0},
      {"#x", kCompErrBadDirective, nullptr, 0},
      {"#", kCompErrBadDirective, nullptr, 0},
      {"@x", kCompErrBadMagicPointer, nullptr, 0},
      {"@", kCompErrBadMagicPointer, nullptr, 0},
  };
  // The number texts that are too long count their prefix, point and exponent: 200 + 1 + 55 is
  // 256, and "0x" with 254 zeros is 256 as well, one past the limit.
  ExpectErrors(cases, std::size(cases));
  // 255 characters of number text are still a number.
  EXPECT_EQ(Lex(Repeat("0", 255)), "tokenINTEGER:0 EOF");
  // The point counts towards the limit: 2 + 253 is exactly 255.
  EXPECT_EQ(Lex("1." + Repeat("0", 253)), "tokenREAL:1.0 EOF");
}
