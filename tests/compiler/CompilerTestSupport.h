// What the compiler tests share: a fixture with a fresh object heap for each test and an output
// translator that keeps the warnings, source strings from 8- or 16-bit text, a compact printer of
// parse trees and literal values, and runners that parse or lex a source and report the result or
// the error it threw.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerErrors.h"
#include "compiler/InputStream.h"
#include "compiler/ParseTree.h"
#include "compiler/Tokens.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"

// An output translator that keeps what is printed.
class TKeepingOutput : public POutTranslator {
 public:
  void Print(const char* format, ...) override;
  std::string text;
};

class CompilerTest : public ::testing::Test {
 protected:
  static constexpr long kDefaultHeapSize = 1024 * 1024;

  void SetUp() override {
    // The block of built-in symbols is made once per process and kept for its life.
    InitROMSymbols();
    MakeHeap(kDefaultHeapSize);
  }
  void TearDown() override { DestroyHeap(); }
  void MakeHeap(long size);
  void DestroyHeap();

  TKeepingOutput fOutput;
};

// A string object of the source text: bytes widened to 16 bits, or 16-bit units, and a final 0.
Ref MakeSource(const std::string& text);
Ref MakeSource16(const std::u16string& text);

// Literal values: integers, reals ("1.5", "1.0"), nil, true, characters ("$a", "$\u000D"), symbols
// (their names), strings in double quotes (other than printable ASCII as \uXXXX), magic pointers
// ("@12"), arrays ("[1, 2]", "[cls: 1]" when the class is not `array`) and frames ("{a: 1}").
std::string PrintValue(Ref value);
// Trees: a variable is its name, a constant "'" and its value, self "self", any other node
// "(kind part ...)" with every part it has, the kind by its operator or a short name ("neg" for
// unary minus, "[]" element access, "array" and "frame" constructors, "invoke" for call...with).
// Lists of nodes print as arrays of nodes.
std::string PrintTree(Ref tree);

// The outcome of a compile step: the printed result, or the error thrown.
struct ParseOutcome {
  std::string tree;  // the statements as a list of trees, when no exception was thrown
  bool thrown = false;
  std::string name;    // the exception's name
  long errorCode = 0;  // a compile error's errorCode, or the data word of other exceptions
  std::string value;   // a compile error's value printed (a string without quotes), "" when none
  bool hasValue = false;
  std::string filename;  // a compile error's filename slot
  long lineNumber = -1;  // a compile error's lineNumber slot
  std::string message;   // the text of an "evt.ex.msg" exception
};

// Parses the whole source (a string compiler) and prints the statement array.
ParseOutcome ParseSource(const RefVar& source);
ParseOutcome Parse(const std::string& text);
// Runs body and reports what it threw the way `Parse` does; tree is left empty.
template <typename Body>
ParseOutcome Catch(Body&& body);
ParseOutcome DescribeException(Exception* e);

// The raw tokens of a source (`yylex0`, or `GetToken` through the filter) as "name" or
// "name:value", space-separated, up to and including the end of input.
std::string Lex(const std::string& text, bool filtered = false);

template <typename Body>
ParseOutcome Catch(Body&& body) {
  TExceptionHandler handler;
  if (Exception* e = handler.Run(std::forward<Body>(body))) return DescribeException(e);
  return ParseOutcome{};
}

// Source text for tests that need many tokens: the string repeated n times.
std::string Repeat(const std::string& text, long n);
