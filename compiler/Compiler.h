// The compiler object: one per source (a string, or a file read one top-level statement at a time).
// It owns the lexer's look-ahead, the parser's stacks and, during one compilation, the states of the
// functions being compiled; it generates their code and raises compile errors and warnings. The
// parser's globals are shared by all compilers, so compilations never overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/UnicodeText.h"
#include "compiler/InputStream.h"
#include "objects/Objects.h"

class TFunctionState;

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

  // The code block of the whole input (for a file: of its next top-level statement); NIL when the
  // parser gave up.
  Ref Compile();
  // The code block of the one function expression that the input must be.
  Ref CompileFunction();

  TInputStream* Stream() const { return fStream; }
  bool ReadsFile() const { return fKind == kCompileFile; }
  bool HasLookahead() const { return fHaveLookahead; }
  // The line on which the first token of the last compilation began (of its statement, for a file
  // read statement by statement), or -1 before any token was read.
  int64_t StatementLine() const { return fStatementLine; }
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

  // Emission into the current function (CodeEmitter.cpp).
  void Emit(unsigned opcode, long value);
  void EmitPush(const RefVar& value);
  void EmitPop();
  void EmitVarSet(const RefVar& name);
  void EmitVarGet(const RefVar& name);
  void EmitVarIncr(const RefVar& name);
  void EmitFuncall(const RefVar& name, long argumentCount);
  void EmitBranch(long target);
  long EmitPlaceholder();
  void EmitReturn();
  long CurPC() const;
  void Backpatch(long offset, unsigned opcode, long value);
  void AddLocals(const RefVar& names);
  // Makes a state, links it into the list of the compilation and makes it current.
  TFunctionState* NewFunctionState(const RefVar& arguments, TFunctionState* parent, long* counter);
  // Emits `return`, makes the code block, makes the parent current and answers the code block.
  Ref EndFunction();
  void BeginLoop();
  long AddLoopExit();
  void EndLoop();
  // A frequent-function index for a call of name with that many arguments, or -1.
  static long FreqFuncIndex(const RefVar& name, long argumentCount);

  // Code generation (CodeGenerator.cpp).
  void WalkForDeclarations(const RefVar& tree);
  void WalkForClosures(const RefVar& tree);
  long DeclarationWalker(const RefVar& node, long kind, const RefVar& a, const RefVar& b, const RefVar& c,
                         const RefVar& d, const RefVar& e);
  long ClosureWalker(const RefVar& node, long kind, const RefVar& a, const RefVar& b, const RefVar& c,
                     const RefVar& d, const RefVar& e);
  // Emits the node's code; answers whether it leaves one value on the stack (always when a value is
  // wanted).
  bool WalkForCode(const RefVar& node, bool forEffect);
  bool WalkAssignment(const RefVar& target, const RefVar& value, bool forEffect);
  // The part of a path still to be pushed (a symbol or a `pathExpr` array), or NIL.
  Ref WalkForPath(const RefVar& node, long& flag);
  // The number of values pushed for the pieces of a "&" or "&&" chain.
  long WalkForStringer(const RefVar& node);
  bool IsConstantExpr(const RefVar& node);
  Ref EvaluateConstantExpr(const RefVar& node);
  Ref Simplify(const RefVar& node) { return node.Get(); }

  TFunctionState* CurrentFunction() const { return fFunction; }
  // Deletes every function state of the compilation under way.
  void DeleteFunctionStates();
  // The compatibility level of the compilation under way: 0 or below keeps every variable in the
  // argument frame.
  long CompatibilityLevel() const { return fCompatibilityLevel; }
  // Whether the compilation under way keeps its variables' names for the debugger: unless the global
  // `dbgnovarnames` is set, or `dbgkeepvarnames` is there and NIL. Read when its first function is
  // begun; a compilation runs no script, so its every function would read the same.
  bool RetainVariableNames();

 private:
  // line: where the error is reported.
  [[noreturn]] void ThrowError(long code, const RefVar* value, int64_t line);
  int64_t ErrorLine() const;
  void SkipLineDirective();
  void ParserTrace(const char* format, ...);
  int GrowParserStacks();
  void HoldLookahead(int token);
  // `GetToken`'s filter itself.
  int NextFilteredToken();
  Ref CompileStatements(bool oneFunction);
  void WalkForEffect(const RefVar& node);
  void WarnIfNoEffect(long kind);
  void EmitMakeArray(long count);
  bool WalkIf(const RefVar& condition, const RefVar& thenBranch, const RefVar& elseBranch, bool forEffect);
  bool WalkAndOr(long kind, const RefVar& left, const RefVar& right, bool forEffect);
  bool WalkTry(const RefVar& body, const RefVar& handlers, bool forEffect);
  void WalkFor(const RefVar& variable, const RefVar& start, const RefVar& end, const RefVar& step,
               const RefVar& body);
  void WalkForeach(const std::string& base, const RefVar& verb, const RefVar& collection, const RefVar& body,
                   const RefVar& variables, const RefVar& deeply);
  void WalkExists(const RefVar& operand);
  void WalkSend(long kind, const RefVar& message, const RefVar& receiver, const RefVar& arguments);
  void PushConstantValue(const RefVar& name);
  void NoteVariable(const RefVar& name);
  void EmitSimple(unsigned instruction);
  void EmitPopHandlers();
  // The walks recurse as deep as the source nests: past the limit found when a compilation begins, a
  // compile error ends it before the host stack runs out.
  void FindStackLimit();
  void CheckStack();

  // Registers the collector roots shared by all compilers and builds the frequent-function names and
  // the constant-functions frame while any compiler lives.
  struct SharedTables {
    SharedTables();
    ~SharedTables();
  };
  struct StateStackDeleter {
    void operator()(uint16_t* states) const;
  };
  // Keeps `yyval` and `yylval` registered as collector roots while any compiler lives.
  struct ParserRoots {
    ParserRoots();
    ~ParserRoots();
  };

  ParserRoots fRoots;
  SharedTables fTables;
  TInputStream* fStream;
  long fKind;

  // The parser's stacks: the states in a host block, the values in a locked script array of class
  // `yaccStack` whose slots `fValueSlots` points at (renewed whenever the array is resized). Both
  // hold `fParserStackSize` entries.
  long fParserStackSize = kInitialParserStackSize;
  std::unique_ptr<RefStruct> fValueStack;
  Ref* fValueSlots = nullptr;
  std::unique_ptr<uint16_t, StateStackDeleter> fStateStack;

  // What the lexer answered for the identifiers this compiler has read, by their exact spelling (a
  // compilation runs no script, so a spelling reads the same token and symbol throughout): a table
  // indexed by a hash of the spelling, one entry a slot, the later spelling replacing the earlier.
  // The symbols are kept in a locked array, made at the first one, that the collector sees.
  // Spellings longer than `kNameCacheLongest` bytes are not kept.
  static constexpr int kNameCacheSize = 64;
  static constexpr long kNameCacheLongest = 24;
  struct SNameEntry {
    int token;
    Ref value;  // nil or true for `tokenCONST`
    char text[kNameCacheLongest];
  };
  // Answers whether name (of size bytes, 0-terminated) is kept, leaving its token in `yylval`'s way:
  // sets `yylval` for a symbol or a constant, as the full read does.
  bool FindName(const char* name, long size, uint32_t hash, int& token);
  void KeepName(const char* name, long size, uint32_t hash, int token);
  // Whether c is a letter (`IsAlphabet`), asked once a compiler for each ASCII character.
  bool IsLetter(UniChar c);
  uint8_t fNameSizes[kNameCacheSize] = {};  // 0: the entry is empty
  SNameEntry fNames[kNameCacheSize];
  std::unique_ptr<RefStruct> fNameSymbols;
  Ref* fNameSlots = nullptr;
  // `IsAlphabet`'s answers for the ASCII characters: 0 until asked, then 1 (no) or 2 (yes).
  uint8_t fLetterAnswers[128] = {};

  // The look-ahead token that the comma and semicolon filter read and holds.
  bool fHaveLookahead = false;
  int fLookaheadToken = 0;
  std::unique_ptr<RefStruct> fLookaheadValue;
  // Lines where tokens began: the one `yylex0` read last, the held look-ahead's, the one `GetToken`
  // answered last (where a syntax error is reported: the filter may have read further), and the first
  // token the current compilation read (-1 until it reads one).
  int64_t fTokenLine = 0;
  int64_t fLookaheadLine = 0;
  int64_t fAnsweredLine = 0;
  int64_t fStatementLine = -1;
  bool fStatementParsed = false;

  // The compilation under way: the current function, the list of every function state (linked
  // through their next fields), the function-number counter (null: functions are not numbered) and
  // the compatibility level read when it began.
  TFunctionState* fFunction = nullptr;
  TFunctionState* fFunctionList = nullptr;
  long* fFunctionCounter = nullptr;
  long fCompatibilityLevel = 1;
  bool fVariableNamesRead = false;
  bool fRetainVariableNames = true;
  uintptr_t fStackLimit = 0;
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
