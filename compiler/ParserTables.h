// What the grammar's generated file (GrammarTables.cpp, built by GNU Bison from Grammar.y through
// ParserSkeleton.m4) gives the parser driver: the LALR(1) automaton's tables and the actions.
//
// The tables use Bison's packed layout. Terminals and nonterminals have internal symbol numbers
// (terminals first, `tokenCount` of them; 0 is the end of input, 1 the error token, 2 an undefined
// token); `translate` maps a token number to its terminal's symbol number.
//   pact[state]      the base in table/check of the state's actions, or `pactNinf` when the state
//                    only takes its default reduction.
//   table/check      the action on terminal t in state s is table[pact[s] + t] when
//                    check[pact[s] + t] == t: positive shifts to that state, negative reduces by the
//                    rule of that number, `tableNinf` is an error.
//   defact[state]    the default reduction's rule, 0 for none (an error).
//   pgoto/defgoto    the goto on nonterminal n (numbered from 0) from state s is table[pgoto[n] + s]
//                    when check[pgoto[n] + s] == s, else defgoto[n].
//   r1[rule], r2[rule]  the rule's left-hand symbol number and its length.
// Reaching `finalState` (by shifting the end of input) accepts.
#pragma once

#include "objects/Ref.h"

class TCompiler;

struct SParserTables {
  int finalState;
  int last;  // the last index of table and check
  int tokenCount;
  int maxTokenCode;  // translate has maxTokenCode + 1 entries
  int stateCount;
  int ruleCount;
  int pactNinf;
  int tableNinf;
  const int* translate;
  long translateCount;
  const int* pact;
  const int* defact;
  const int* pgoto;
  long nonterminalCount;
  const int* defgoto;
  const int* table;
  const int* check;
  const int* r1;
  const int* r2;
};

extern const SParserTables gParserTables;

// What an action tells the driver.
constexpr int kParserContinue = 0;
constexpr int kParserReturnNow = 1;  // return from `Parser` at once with 0 (a file's statement is done)

// Runs the action of a rule; yyvsp points at the value-stack slot of the rule's last symbol and
// `yyval` holds the value of its first (NIL for an empty rule).
int ParserReduceAction(TCompiler* compiler, int rule, Ref* yyvsp);
