// The compiler object: one per source (a string, or a file read one top-level statement at a time).
// It owns the lexer's look-ahead and the parser's stacks, and raises compile errors and warnings.
// The parser's globals are shared by all compilers, so compilations never overlap.
#pragma once

#include <cstdint>
#include <memory>

#include "base/UnicodeText.h"
#include "compiler/InputStream.h"
#include "objects/Objects.h"

// What a compiler reads.
constexpr long kCompileString = 0;
constexpr long kCompileFile = 1;  // the parser returns after every top-level statement

constexpr long kInitialParserStackSize = 64;

class TCompiler {
 public:
  // The stream stays the caller's. Makes the parser's stacks: 64 states and a value stack of 64
  // slots, locked in the object heap while the compiler lives.
  TCompiler(TInputStream* stream, long kind);
  ~TCompiler();
  TCompiler(const TCompiler&) = delete;
  TCompiler& operator=(const TCompiler&) = delete;

  TInputStream* Stream() const { return fStream; }
  bool ReadsFile() const { return fKind == kCompileFile; }
  bool HasLookahead() const { return fHaveLookahead; }
  long ParserStackSize() const { return fParserStackSize; }

  // Lexer (Lexer.cpp). `GetToken` is the comma and semicolon filter over `yylex0`; both leave the
  // token's value in `yylval`. `yylex0` answers -1 at the end of the input.
  int GetToken();
  int yylex0();
  static int ReservedWordToken(const char* name);
  // The 16-bit characters of a quoted string or symbol, 0-terminated, in a block from `malloc` that
  // the caller frees; length receives its size in bytes, the terminator included.
  UniChar* GetCharsUntil(UniChar terminator, bool isString, long& length);
  int GetNumber(UniChar firstDigit);

  // Parser (Parser.cpp). 0 when the input (for a file: the next statement) was accepted, 1 when the
  // parse was abandoned; the array of statements is left in `yyval`.
  int Parser();
  [[noreturn]] void SyntaxError(const char* message);
  int ParserStackOverflow();

  // Errors and warnings. `Error` throws "evt.ex.fr.comp;type.ref.frame" with a frame of errorCode,
  // value (when given), filename and lineNumber. `Warning` prints the warning line and goes on.
  [[noreturn]] void Error(long code);
  [[noreturn]] void Error(long code, const RefVar& value);
  void Warning(const char* text);

 private:
  [[noreturn]] void ThrowError(long code, const RefVar* value);
  void SkipLineDirective();
  void ParserTrace(const char* format, ...);
  int GrowParserStacks();
  void HoldLookahead(int token);

  struct StateStackDeleter {
    void operator()(uint16_t* states) const;
  };
  // Keeps `yyval` and `yylval` registered as collector roots while any compiler lives.
  struct ParserRoots {
    ParserRoots();
    ~ParserRoots();
  };

  ParserRoots fRoots;
  TInputStream* fStream;
  long fKind;

  // The parser's stacks: the states in a host block, the values in a locked script array of class
  // `yaccStack` whose slots `fValueSlots` points at (renewed whenever the array is resized). Both
  // hold `fParserStackSize` entries.
  long fParserStackSize = kInitialParserStackSize;
  std::unique_ptr<RefStruct> fValueStack;
  Ref* fValueSlots = nullptr;
  std::unique_ptr<uint16_t, StateStackDeleter> fStateStack;

  // The look-ahead token that the comma and semicolon filter read and holds.
  bool fHaveLookahead = false;
  int fLookaheadToken = 0;
  std::unique_ptr<RefStruct> fLookaheadValue;
};

// The parser's globals. `yylval` is the value of the token just read, `yyval` the value of the last
// reduction (after a parse, the array of statements); both are collector roots while any compiler
// lives. `yydebug`, when nonzero, traces the parser's moves through the read-eval-print output.
extern Ref yylval;
extern Ref yyval;
extern int yychar;
extern int yynerrs;
extern int yyerrflag;
extern int yydebug;
