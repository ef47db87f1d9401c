// The parser driver: runs the grammar's LALR(1) tables (GrammarTables.cpp, generated from Grammar.y)
// over a stack of states and a value stack that is a locked script array, so that the trees under
// construction are seen by every collection. Also the syntax-error message, which names the token
// read and every token the current state would have accepted.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerErrors.h"
#include "compiler/ParserTables.h"
#include "compiler/Tokens.h"
#include "objects/REPOutput.h"

int yychar = -1;
int yynerrs = 0;
int yyerrflag = 0;
int yydebug = 0;

namespace {

constexpr int kNoToken = -1;  // yychar when no look-ahead token has been read
constexpr long kErrorTextSize = 512;

// The internal symbol number of a token; tokens the grammar does not know are the undefined symbol.
constexpr int kUndefinedSymbol = 2;
int TokenSymbol(int token) {
  const SParserTables& t = gParserTables;
  if (token < 0 || token >= t.translateCount) return kUndefinedSymbol;
  return t.translate[token];
}

// The state's action on a terminal symbol from its packed row: a shift (positive state), a
// reduction (negative rule), `tableNinf` for an explicit error, or 0 when the row has no entry.
int RowAction(int state, int symbol) {
  const SParserTables& t = gParserTables;
  int base = t.pact[state];
  if (base == t.pactNinf) return 0;
  int index = base + symbol;
  if (index < 0 || index > t.last || t.check[index] != symbol) return 0;
  return t.table[index];
}

// The state reached from `state` on the left-hand side of `rule`.
int GotoState(int state, int rule) {
  const SParserTables& t = gParserTables;
  int nonterminal = t.r1[rule] - t.tokenCount;
  int index = t.pgoto[nonterminal] + state;
  if (index >= 0 && index <= t.last && t.check[index] == state) return t.table[index];
  return t.defgoto[nonterminal];
}

// Appends text to a 0-terminated buffer of `size` bytes, truncating it to fit.
void AppendBounded(char* buffer, long size, const char* text) {
  long used = static_cast<long>(std::strlen(buffer));
  if (used >= size - 1) return;
  long room = size - 1 - used;
  long length = static_cast<long>(std::strlen(text));
  if (length > room) length = room;
  std::memcpy(buffer + used, text, static_cast<size_t>(length));
  buffer[used + length] = 0;
}

int gCurrentState = 0;  // yystate: the state on top of the stack

}  // namespace

// Callers test `yydebug` first, so that nothing is formatted or looked up while no trace is wanted.
void TCompiler::ParserTrace(const char* format, ...) {
  if (yydebug == 0 || gREPout == nullptr) return;
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  gREPout->Print("%s", line);
}

int TCompiler::Parser() {
  const SParserTables& t = gParserTables;
  yynerrs = 0;
  yyerrflag = 0;
  yychar = kNoToken;
  // The stacks are reset, not remade: they keep the size they grew to.
  uint16_t* states = fStateStack.get();
  long top = 0;  // index of the top entry of both stacks
  states[0] = 0;
  fValueSlots[0] = NILREF;
  int state = 0;

  // Pushes a state and its value, enlarging both stacks first when the state stack is full.
  auto push = [&](int newState, Ref value) {
    gCurrentState = state;
    if (top >= fParserStackSize - 1) {
      RefVar held(value);
      if (ParserStackOverflow() != 0) SyntaxError("yacc stack overflow");
      value = held;
      states = fStateStack.get();
    }
    ++top;
    states[top] = static_cast<uint16_t>(newState);
    fValueSlots[top] = value;
    state = newState;
  };

  for (;;) {
    gCurrentState = state;
    int rule;
    if (t.pact[state] == t.pactNinf) {
      // The state's only move is its default reduction: no token is read.
      rule = t.defact[state];
      if (rule == 0) SyntaxError("syntax error");
    } else {
      if (yychar < 0) {
        yychar = GetToken();
        if (yychar < 0) yychar = kTokenEndOfInput;
        if (yydebug != 0)
          ParserTrace("yydebug: state %d, reading %d (%s)\r", state, yychar, TokenName(yychar));
      }
      int action = RowAction(state, TokenSymbol(yychar));
      if (action > 0) {
        if (yydebug != 0) ParserTrace("yydebug: state %d, shifting to state %d\r", state, action);
        push(action, yylval);
        yychar = kNoToken;
        if (yyerrflag > 0) --yyerrflag;
        if (state == t.finalState) return 0;
        continue;
      }
      if (action == 0) {
        rule = t.defact[state];
      } else if (action == t.tableNinf) {
        rule = 0;
      } else {
        rule = -action;
      }
      if (rule == 0) {
        ++yynerrs;
        SyntaxError("syntax error");
      }
    }

    // Reduce: the action sees the rule's symbols on the stack; then they are replaced by the goto
    // state and the rule's value.
    if (yydebug != 0) ParserTrace("yydebug: state %d, reducing by rule %d\r", state, rule);
    int length = t.r2[rule];
    yyval = length > 0 ? fValueSlots[top + 1 - length] : NILREF;
    if (ParserReduceAction(this, rule, &fValueSlots[top]) == kParserReturnNow) return 0;
    top -= length;
    int from = states[top];
    int to = GotoState(from, rule);
    if (yydebug != 0) ParserTrace("yydebug: after reduction, shifting from state %d to state %d\r", from, to);
    state = from;
    push(to, yyval);
  }
}

int TCompiler::ParserStackOverflow() {
  return GrowParserStacks();
}

// Enlarges both stacks to (size * 5) / 4 entries: the states are copied into a new block, the value
// stack array is unlocked, lengthened and locked again. An "evt.ex" exception on the way leaves the
// stacks as they were and answers failure.
int TCompiler::GrowParserStacks() {
  long newSize = (fParserStackSize * 5) / 4;
  uint16_t* states = reinterpret_cast<uint16_t*>(NewPtr(static_cast<Size>(newSize) * sizeof(uint16_t)));
  if (states == nullptr) return 1;
  std::memcpy(states, fStateStack.get(), static_cast<size_t>(fParserStackSize) * sizeof(uint16_t));
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    UnlockRef(fValueStack->Get());
    SetLength(*fValueStack, newSize);
  });
  LockRef(fValueStack->Get());
  fValueSlots = Slots(fValueStack->Get());
  if (caught != nullptr) {
    DisposPtr(reinterpret_cast<Ptr>(states));
    if (!Subexception(caught->name, exRootException)) handler.PassOn();
    return 1;
  }
  fStateStack.reset(states);
  fParserStackSize = newSize;
  return 0;
}

// Reported at the line of the token at fault, not where the comma and semicolon filter stopped reading.
void TCompiler::SyntaxError(const char* message) {
  if (yychar < 0) {
    RefVar value(MakeString(message));
    ThrowError(kCompErrSyntax, &value, fAnsweredLine);
  }

  char valueText[300] = "";
  if (yychar == tokenREAL) {
    std::snprintf(valueText, sizeof valueText, " %#g", CDouble(RefVar(yylval)));
  } else if (yychar == tokenINTEGER) {
    std::snprintf(valueText, sizeof valueText, " %ld", static_cast<long>(RINT(yylval)));
  } else if (yychar == tokenSYMBOL) {
    std::snprintf(valueText, sizeof valueText, " \"%s\"", SymbolName(yylval));
  }
  char text[kErrorTextSize];
  std::snprintf(text, sizeof text, "%s--read %s%s, but wanted ", message, TokenName(yychar), valueText);

  // Every token on which the current state shifts or makes a reduction of its own. A separator is
  // added only while at most 508 bytes are used and a name only while fewer than 511, and neither
  // ever runs past the buffer's end.
  const SParserTables& table = gParserTables;
  bool first = true;
  for (int token = 0; token <= kLastToken; ++token) {
    int symbol = TokenSymbol(token);
    if (symbol == kUndefinedSymbol || token > table.maxTokenCode) continue;
    int action = RowAction(gCurrentState, symbol);
    if (action == 0 || action == table.tableNinf) continue;
    if (!first && static_cast<long>(std::strlen(text)) <= kErrorTextSize - 4) {
      AppendBounded(text, kErrorTextSize, ", ");
    }
    if (static_cast<long>(std::strlen(text)) < kErrorTextSize - 1)
      AppendBounded(text, kErrorTextSize, TokenName(token));
    first = false;
  }
  RefVar value(MakeString(text));
  ThrowError(kCompErrSyntax, &value, fAnsweredLine);
}
