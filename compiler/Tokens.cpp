// The table of token names that syntax-error messages use.
#include "compiler/Tokens.h"

namespace {

// Indexed by token number minus kFirstNamedToken, so the entries must keep the numeric order of
// the enum in Tokens.h: tokenSYMBOL, 259, is entry 2.
const char* const kNamedTokens[] = {
    "tokenOPTIONALEXPR",  "tokenCONST",     "tokenSYMBOL",      "tokenINTEGER",    "tokenREAL",
    "tokenREFCONST",      "tokenBEGIN",     "tokenEND",         "tokenFUNC",       "tokenNATIVE",
    "tokenGLOBAL",        "tokenGFUNCTION", "tokenCONSTANT",    "tokenIF",         "tokenTHEN",
    "tokenELSE",          "tokenTRY",       "tokenONEXCEPTION", "tokenBUILDARRAY", "tokenBUILDFRAME",
    "tokenLOCAL",         "tokenLOOP",      "tokenFOR",         "tokenTO",         "tokenBY",
    "tokenWHILE",         "tokenREPEAT",    "tokenUNTIL",       "tokenDO",         "tokenCALL",
    "tokenWITH",          "tokenINVOKE",    "tokenFOREACH",     "tokenIN",         "tokenDEEPLY",
    "tokenSELF",          "tokenINHERITED", "tokenRETURN",      "tokenBREAK",      "tokenKEEPGOING",
    "tokenASSIGN",        "tokenAND",       "tokenOR",          "tokenNOT",        "tokenLEQ",
    "tokenGEQ",           "tokenEQL",       "tokenNEQ",         "tokenEXISTS",     "tokenAMPERAMPER",
    "tokenDIV",           "tokenMOD",       "tokenLSHIFT",      "tokenRSHIFT",     "tokenUMINUS",
    "tokenSENDIFDEFINED",
};
// The range 257 to 312 needs 56 names. An added or dropped entry stops the build, but two swapped
// entries pass and would show only as wrong names in messages.
static_assert(sizeof kNamedTokens / sizeof kNamedTokens[0] == kLastToken - kFirstNamedToken + 1);

}  // namespace

// Any int gets an answer, never null, and it is a string literal that lasts as long as the
// program, so callers can format it directly and must not free it.
const char* TokenName(int token) {
  switch (token) {
    case kTokenEndOfInput:
      return "end-of-file";
    case '&':
      return "'&'";
    case '\'':
      return "'\\''";
    case '(':
      return "'('";
    case ')':
      return "')'";
    case '*':
      return "'*'";
    case '+':
      return "'+'";
    case ',':
      return "','";
    case '-':
      return "'-'";
    case '.':
      return "'.'";
    case '/':
      return "'/'";
    case ':':
      return "':'";
    case ';':
      return "';'";
    case '<':
      return "'<'";
    case '>':
      return "'>'";
    case '[':
      return "'['";
    case ']':
      return "']'";
    case '{':
      return "'{'";
    case '}':
      return "'}'";
    default:
      break;
  }
  // Both bounds are tested before indexing: 312 reads the last entry, 55, while negative numbers
  // and codes up to 256 without a case above get the fallback text.
  if (token >= kFirstNamedToken && token <= kLastToken) return kNamedTokens[token - kFirstNamedToken];
  return "illegal symbol";
}
