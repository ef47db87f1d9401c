// The tokens of VeltorScript: a punctuation character stands for itself, 0 ends the input and the
// other tokens have fixed numbers from 257. The numbers double as parse-tree node kinds, so they are
// part of the compiler's contract with the code generator; the grammar declares the same numbers.
#pragma once

enum : int {
  tokenOPTIONALEXPR = 257,  // never returned by the lexer: a precedence level of the grammar
  tokenCONST = 258,
  tokenSYMBOL = 259,
  tokenINTEGER = 260,
  tokenREAL = 261,
  tokenREFCONST = 262,
  tokenBEGIN = 263,
  tokenEND = 264,
  tokenFUNC = 265,
  tokenNATIVE = 266,
  tokenGLOBAL = 267,
  tokenGFUNCTION = 268,  // never returned by the lexer
  tokenCONSTANT = 269,
  tokenIF = 270,
  tokenTHEN = 271,
  tokenELSE = 272,
  tokenTRY = 273,
  tokenONEXCEPTION = 274,
  tokenBUILDARRAY = 275,  // never returned by the lexer: the node kind of [a, b]
  tokenBUILDFRAME = 276,  // never returned by the lexer: the node kind of {s: e}
  tokenLOCAL = 277,
  tokenLOOP = 278,
  tokenFOR = 279,
  tokenTO = 280,
  tokenBY = 281,
  tokenWHILE = 282,
  tokenREPEAT = 283,
  tokenUNTIL = 284,
  tokenDO = 285,
  tokenCALL = 286,
  tokenWITH = 287,
  tokenINVOKE = 288,  // never returned by the lexer: the node kind of call ... with (...)
  tokenFOREACH = 289,
  tokenIN = 290,
  tokenDEEPLY = 291,
  tokenSELF = 292,
  tokenINHERITED = 293,
  tokenRETURN = 294,
  tokenBREAK = 295,
  tokenKEEPGOING = 296,  // never returned by the lexer: a precedence level of the grammar
  tokenASSIGN = 297,
  tokenAND = 298,
  tokenOR = 299,
  tokenNOT = 300,
  tokenLEQ = 301,
  tokenGEQ = 302,
  tokenEQL = 303,
  tokenNEQ = 304,
  tokenEXISTS = 305,
  tokenAMPERAMPER = 306,
  tokenDIV = 307,
  tokenMOD = 308,
  tokenLSHIFT = 309,
  tokenRSHIFT = 310,
  tokenUMINUS = 311,  // never returned by the lexer: the node kind of unary minus
  tokenSENDIFDEFINED = 312,
};

constexpr int kTokenEndOfInput = 0;
constexpr int kFirstNamedToken = tokenOPTIONALEXPR;
constexpr int kLastToken = tokenSENDIFDEFINED;

// The name of a token in messages (the table `yyname`): "end-of-file" for 0, the quoted character
// for the punctuation the grammar uses, the token's name from 257 to 312, else "illegal symbol".
const char* TokenName(int token);
