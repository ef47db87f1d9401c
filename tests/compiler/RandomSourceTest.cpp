// Random source texts, from random bytes and from random runs of the language's own tokens: every
// one parses or ends in the compiler's own error, never anything else.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/compiler/CompilerTestSupport.h"

using RandomSourceTest = CompilerTest;

namespace {

// Feeds generated text to `Parse` and accepts two outcomes: a normal return, or an exception of
// one of two known kinds. One generator joins raw bytes, which mostly tries the reading of
// characters; the other joins whole tokens, which gets further into the grammar. Both hand each
// text to one checking function, which parses it and prints the text when a check fails. The
// generators have fixed seeds, so a failing text comes up again on the next run.
void ExpectParsesOrFailsCleanly(const std::string& source) {
  ParseOutcome o = Parse(source);
  if (!o.thrown) return;
  // This kind is known by its message, not by a number, so it returns before the error code checks
  // below.
  if (o.name == "evt.ex.msg") {
    EXPECT_TRUE(o.message == "Symbol too big") << source;
    return;
  }
  EXPECT_EQ(o.name, "evt.ex.fr.comp;type.ref.frame") << source;
  // Together the two bounds admit the 28 codes from -48628 to -48601, both ends included.
  EXPECT_LE(o.errorCode, -48601) << source;
  EXPECT_GE(o.errorCode, -48628) << source;
}

}  // namespace

TEST_F(RandomSourceTest, RandomBytes) {
  std::mt19937 random(20261213);
  for (int i = 0; i < 2000; ++i) {
    std::string source;
    // The length runs from 0 to 39, so the empty text is tried too.
    long length = random() % 40;
    for (long k = 0; k < length; ++k)
      source += static_cast<char>(random() % 256);
    ExpectParsesOrFailsCleanly(source);
  }
}

TEST_F(RandomSourceTest, RandomTokens) {
  const char* pieces[] = {"x",
                          "f",
                          "1",
                          "1.5",
                          "\"s\"",
                          "$a",
                          "'",
                          "@3",
                          "nil",
                          "+",
                          "-",
                          "*",
                          "/",
                          "div",
                          "mod",
                          "<<",
                          ">>",
                          "&",
                          "&&",
                          "<",
                          "<=",
                          "=",
                          "<>",
                          "and",
                          "or",
                          "not",
                          ":=",
                          ".",
                          "[",
                          "]",
                          "{",
                          "}",
                          "(",
                          ")",
                          ",",
                          ";",
                          ":",
                          ":?",
                          "exists",
                          "if",
                          "then",
                          "else",
                          "begin",
                          "end",
                          "func",
                          "native",
                          "global",
                          "local",
                          "constant",
                          "for",
                          "to",
                          "by",
                          "do",
                          "while",
                          "repeat",
                          "until",
                          "loop",
                          "foreach",
                          "in",
                          "deeply",
                          "collect",
                          "try",
                          "onexception",
                          "call",
                          "with",
                          "self",
                          "inherited",
                          "return",
                          "break",
                          "|q r|",
                          "#line 2 \"g\"\r"};
  std::mt19937 random(5);
  // Counts the texts that parse. Without it the test would also pass if the parser refused every
  // text.
  long accepted = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string source;
    long length = 1 + random() % 12;
    for (long k = 0; k < length; ++k) {
      source += pieces[random() % std::size(pieces)];
      // The space keeps neighbouring pieces apart: "<" followed by "=" stays two tokens and does
      // not become "<=".
      source += " ";
    }
    // Each text is parsed twice, here for the count and again inside the check.
    ParseOutcome o = Parse(source);
    if (!o.thrown) ++accepted;
    ExpectParsesOrFailsCleanly(source);
  }
  EXPECT_GT(accepted, 0);
}
