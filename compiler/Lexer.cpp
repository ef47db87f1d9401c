// The lexer: source characters to tokens, with white space and comments skipped and line directives
// obeyed, and the comma and semicolon filter that the parser reads through. Scanning works on
// characters alone; the few functions at the top make the token values (symbols, strings,
// characters, numbers) and the error values.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/CharCase.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/UTF8Codec.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerErrors.h"
#include "compiler/Tokens.h"

#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace {

constexpr UniChar kTab = 9;
constexpr UniChar kLineFeed = 10;
constexpr UniChar kCarriageReturn = 13;
constexpr UniChar kSpace = 32;
constexpr UniChar kBackslash = '\\';
constexpr UniChar kDoubleQuote = '"';
constexpr UniChar kBackquote = '`';

// Identifiers hold at most this many characters; the next one is "Symbol too big".
constexpr long kMaxIdentifierLength = 254;
// A number's text holds at most this many characters (-48625 beyond).
constexpr long kMaxNumberLength = 255;
// Integer literals are read as 30-bit patterns, decimal and hexadecimal alike: a literal of 2^30 or
// more is refused, and one from 2^29 up stands for the negative integer of the same bits, as every
// integer result wraps within 30 bits.
constexpr uint64_t kIntegerLiteralLimit = uint64_t{1} << 30;

// The integer of a 30-bit pattern.
Ref IntegerValue(uint64_t bits) {
  return MAKEINT(static_cast<int64_t>(bits));
}
// Quoted symbols keep the first 256 characters of their text.
constexpr long kMaxQuotedSymbolLength = 256;
// The buffer of a quoted text starts at 128 bytes and doubles whenever 4 or fewer are free, so that a
// long literal costs time in proportion to its length.
constexpr long kCharsBufferStart = 128;
constexpr long kCharsBufferSlack = 4;
// A hexadecimal group: four digits in a string, two in a symbol; two after "$\", four after "$\u".
constexpr int kStringHexGroup = 4;
constexpr int kSymbolHexGroup = 2;

// Symbol names made from source text are UTF-8. In a quoted symbol a hexadecimal group stands for a
// byte of the name rather than a character: `GetCharsUntil` marks such a byte by adding this mark, a
// lone low surrogate that no decoded source text holds.
constexpr UniChar kEscapedSymbolByte = 0xDC00;

// Writes the name bytes of one character of a symbol: an escaped byte as itself, any other character
// as UTF-8. Answers the count.
long AppendSymbolChar(UniChar c, char* out) {
  // Nearly every character of a name is ASCII, which UTF-8 writes as itself.
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if ((c & 0xFF00) == kEscapedSymbolByte) {
    out[0] = static_cast<char>(c & 0xFF);
    return 1;
  }
  return EncodeUTF8(c, reinterpret_cast<unsigned char*>(out));
}

struct SReservedWord {
  const char* word;
  int token;
};

// Searched in this order; a word matches an identifier whatever the case of its ASCII letters.
constexpr SReservedWord gReservedWords[] = {
    {"and", tokenAND},
    {"begin", tokenBEGIN},
    {"break", tokenBREAK},
    {"by", tokenBY},
    {"call", tokenCALL},
    {"constant", tokenCONSTANT},
    {"deeply", tokenDEEPLY},
    {"do", tokenDO},
    {"div", tokenDIV},
    {"else", tokenELSE},
    {"end", tokenEND},
    {"exists", tokenEXISTS},
    {"for", tokenFOR},
    {"foreach", tokenFOREACH},
    {"func", tokenFUNC},
    {"global", tokenGLOBAL},
    {"if", tokenIF},
    {"in", tokenIN},
    {"inherited", tokenINHERITED},
    {"local", tokenLOCAL},
    {"loop", tokenLOOP},
    {"mod", tokenMOD},
    {"native", tokenNATIVE},
    {"not", tokenNOT},
    {"onexception", tokenONEXCEPTION},
    {"or", tokenOR},
    {"repeat", tokenREPEAT},
    {"return", tokenRETURN},
    {"self", tokenSELF},
    {"then", tokenTHEN},
    {"to", tokenTO},
    {"try", tokenTRY},
    {"until", tokenUNTIL},
    {"while", tokenWHILE},
    {"with", tokenWITH},
};
static_assert(sizeof gReservedWords / sizeof gReservedWords[0] == 35);
constexpr long kReservedWordCount = sizeof gReservedWords / sizeof gReservedWords[0];

// The words grouped by first letter: those of the letter 'a' + k are [starts[k], starts[k + 1]).
struct SReservedWordStarts {
  unsigned char starts[27];
};
constexpr SReservedWordStarts MakeReservedWordStarts() {
  SReservedWordStarts result{};
  long word = 0;
  for (long letter = 0; letter < 26; ++letter) {
    result.starts[letter] = static_cast<unsigned char>(word);
    while (word < kReservedWordCount && gReservedWords[word].word[0] == 'a' + letter)
      ++word;
  }
  result.starts[26] = static_cast<unsigned char>(word);
  return result;
}
constexpr SReservedWordStarts kReservedWordStarts = MakeReservedWordStarts();
// Every word is lower case and the table keeps each first letter's words together.
static_assert(kReservedWordStarts.starts[26] == kReservedWordCount);

bool IsWhite(UniChar c) {
  return c == kTab || c == kSpace || c == kLineFeed || c == kCarriageReturn;
}

// The value of a hexadecimal digit (0-9, a-f, A-F), or -1.
int HexValue(UniChar c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDecimalDigit(UniChar c) {
  return c >= '0' && c <= '9';
}

// Token values.

Ref CharacterValue(UniChar c) {
  return MAKECHAR(c);
}

// The magic pointer with index n: n * 4 + 3, computed without overflow (only the low bits of an
// absurdly long index survive, and such a pointer names nothing).
Ref MagicPointerValue(uint64_t n) {
  return static_cast<Ref>((n << 2) | kTagMagicPointer);
}

// A `string` object of exactly `bytes` bytes: the 16-bit units and the final 0 unit.
Ref SourceStringValue(const UniChar* units, long bytes) {
  Ref string = AllocateBinary(RefVar(RSSYMstring), bytes);
  std::memcpy(BinaryData(string), units, static_cast<size_t>(bytes));
  return string;
}

// Converts a number's text as a double in the C locale, whatever locale the host has set.
double ConvertReal(const char* text) {
#if defined(__APPLE__) || defined(__GLIBC__)
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (cLocale != static_cast<locale_t>(0)) return strtod_l(text, nullptr, cLocale);
#endif
  return std::strtod(text, nullptr);
}

// A malloc'ed block freed when it goes out of scope unless released.
struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

// The text of a number, at most 255 characters.
class TNumberText {
 public:
  explicit TNumberText(TCompiler* compiler) : fCompiler(compiler) {}
  void Add(UniChar c) {
    if (fLength >= kMaxNumberLength) fCompiler->Error(kCompErrNumberTooLong);
    fText[fLength++] = static_cast<char>(c);
    fText[fLength] = 0;
  }
  const char* Text() const { return fText; }
  long Length() const { return fLength; }

 private:
  TCompiler* fCompiler;
  char fText[kMaxNumberLength + 1] = {0};
  long fLength = 0;
};

// The hash of a spelling that picks its entry among the compiler's names (FNV-1a over its bytes).
uint32_t NameHash(const char* name, long size) {
  uint32_t hash = 2166136261u;
  for (long i = 0; i < size; ++i) {
    hash ^= static_cast<unsigned char>(name[i]);
    hash *= 16777619u;
  }
  return hash;
}

long NameSlot(uint32_t hash, long entries) {
  return static_cast<long>((hash ^ (hash >> 16)) & static_cast<uint32_t>(entries - 1));
}

}  // namespace

bool TCompiler::IsLetter(UniChar c) {
  if (c >= 128) return IsAlphabet(c);
  uint8_t& answer = fLetterAnswers[c];
  if (answer == 0) answer = IsAlphabet(c) ? 2 : 1;
  return answer == 2;
}

bool TCompiler::FindName(const char* name, long size, uint32_t hash, int& token) {
  if (size > kNameCacheLongest) return false;
  long slot = NameSlot(hash, kNameCacheSize);
  if (fNameSizes[slot] != size) return false;
  const SNameEntry& entry = fNames[slot];
  if (std::memcmp(entry.text, name, static_cast<size_t>(size)) != 0) return false;
  token = entry.token;
  // A reserved word leaves the value of the token before it, as it does when read in full.
  if (token == tokenSYMBOL)
    yylval = fNameSlots[slot];
  else if (token == tokenCONST)
    yylval = entry.value;
  return true;
}

void TCompiler::KeepName(const char* name, long size, uint32_t hash, int token) {
  if (size > kNameCacheLongest) return;
  long slot = NameSlot(hash, kNameCacheSize);
  if (token == tokenSYMBOL && !fNameSymbols) {
    // The symbol is in `yylval`, a collector root, while the array is made.
    fNameSymbols = std::make_unique<RefStruct>(MakeArray(kNameCacheSize));
    LockRef(fNameSymbols->Get());
    fNameSlots = Slots(fNameSymbols->Get());
  }
  SNameEntry& entry = fNames[slot];
  entry.token = token;
  entry.value = token == tokenCONST ? yylval : NILREF;
  std::memcpy(entry.text, name, static_cast<size_t>(size));
  fNameSizes[slot] = static_cast<uint8_t>(size);
  // An entry that held a symbol before lets the collector have it.
  if (fNameSlots != nullptr) fNameSlots[slot] = token == tokenSYMBOL ? yylval : NILREF;
}

int TCompiler::ReservedWordToken(const char* name) {
  // Every identifier is looked up here, so only the words that begin with its first letter (folded as
  // `symcmp` folds ASCII letters) are compared.
  char first = name[0];
  if (first >= 'A' && first <= 'Z') first = static_cast<char>(first - 'A' + 'a');
  if (first < 'a' || first > 'z') return 0;
  long letter = first - 'a';
  // The words are in lower case: each of the name's characters is folded as `symcmp` folds it and
  // compared in place, the first difference ending the word's compare.
  for (long k = kReservedWordStarts.starts[letter]; k < kReservedWordStarts.starts[letter + 1]; ++k) {
    const char* word = gReservedWords[k].word;
    long i = 1;
    for (;; ++i) {
      char c = name[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != word[i] || c == 0) break;
    }
    if (name[i] == 0 && word[i] == 0) return gReservedWords[k].token;
  }
  return 0;
}

// The comma and semicolon filter: a comma before "]" or "}" is dropped, and so is a semicolon before
// the end of the input, ")", ",", "]", "}", end, else, onexception or until. The token read to decide
// is held as the look-ahead when it is kept.
int TCompiler::GetToken() {
  int token = NextFilteredToken();
  if (fStatementLine < 0) fStatementLine = fAnsweredLine;
  return token;
}

int TCompiler::NextFilteredToken() {
  if (fHaveLookahead) {
    yylval = fLookaheadValue->Get();
    *fLookaheadValue = NILREF;
    fHaveLookahead = false;
    fAnsweredLine = fLookaheadLine;
    return fLookaheadToken;
  }
  int token = yylex0();
  fAnsweredLine = fTokenLine;
  if (token == ',') {
    int next = yylex0();
    if (next == ']' || next == '}') {
      fAnsweredLine = fTokenLine;
      return next;
    }
    HoldLookahead(next);
    return ',';
  }
  if (token == ';') {
    int next = yylex0();
    switch (next) {
      case -1:
      case kTokenEndOfInput:
      case ')':
      case ',':
      case ']':
      case '}':
      case tokenEND:
      case tokenELSE:
      case tokenONEXCEPTION:
      case tokenUNTIL:
        fAnsweredLine = fTokenLine;
        return next;
      default:
        HoldLookahead(next);
        return ';';
    }
  }
  return token;
}

void TCompiler::HoldLookahead(int token) {
  fLookaheadToken = token;
  fLookaheadLine = fTokenLine;
  *fLookaheadValue = yylval;
  fHaveLookahead = true;
}

int TCompiler::yylex0() {
  TInputStream* in = fStream;
  for (;;) {
    UniChar c = in->GetChar();
    while (IsWhite(c))
      c = in->GetChar();
    fTokenLine = in->fLineNumber;
    if (c == kEndOfInput) return -1;

    if (c == '/') {
      UniChar next = in->GetChar();
      if (next == '/') {
        do {
          c = in->GetChar();
        } while (c != kLineFeed && c != kCarriageReturn && c != kEndOfInput);
        continue;
      }
      if (next == '*') {
        // Comments do not nest; the end of the input ends one quietly.
        UniChar previous = 0;
        for (;;) {
          c = in->GetChar();
          if (c == kEndOfInput || (previous == '*' && c == '/')) break;
          previous = c;
        }
        continue;
      }
      in->UngetChar(next);
      return '/';
    }

    if (c == '|') {
      long length;
      std::unique_ptr<UniChar, FreeDeleter> text(GetCharsUntil('|', false, length));
      char name[kUTF8MaxSequence * kMaxQuotedSymbolLength + 1];
      const UniChar* chars = text.get();
      long size = 0;
      for (long k = 0; k < kMaxQuotedSymbolLength && chars[k] != 0; ++k) {
        if (IsHighSurrogate(chars[k]) && IsLowSurrogate(chars[k + 1]) && k + 1 < kMaxQuotedSymbolLength) {
          size += EncodeUTF8(JoinSurrogates(chars[k], chars[k + 1]),
                             reinterpret_cast<unsigned char*>(name) + size);
          ++k;
        } else {
          size += AppendSymbolChar(chars[k], name + size);
        }
      }
      name[size] = 0;
      yylval = Intern(name);
      return tokenSYMBOL;
    }

    if (IsLetter(c) || c == '_') {
      char name[kUTF8MaxSequence * kMaxIdentifierLength + 1];
      long length = 0;
      long size = 0;
      do {
        if (length >= kMaxIdentifierLength) ThrowMsg(kSymbolTooBigMessage);
        ++length;
        size += AppendSymbolChar(c, name + size);
        c = in->GetChar();
      } while (c != kEndOfInput && (IsLetter(c) || IsDecimalDigit(c) || c == '_'));
      in->UngetChar(c);
      name[size] = 0;
      uint32_t hash = NameHash(name, size);
      int token;
      if (FindName(name, size, hash, token)) return token;
      // Only a name that begins with an n or a t (either case, as `symcmp` folds) can be nil or true.
      char first = static_cast<char>(name[0] | 0x20);
      if (first == 'n' && symcmp(name, "nil") == 0) {
        yylval = NILREF;
        token = tokenCONST;
      } else if (first == 't' && symcmp(name, "true") == 0) {
        yylval = TRUEREF;
        token = tokenCONST;
      } else if ((token = ReservedWordToken(name)) == 0) {
        yylval = Intern(name);
        token = tokenSYMBOL;
      }
      KeepName(name, size, hash, token);
      return token;
    }

    if (IsDecimalDigit(c)) return GetNumber(c);

    if (c == '#') {
      SkipLineDirective();
      continue;
    }

    switch (c) {
      case '>': {
        UniChar next = in->GetChar();
        if (next == '=') return tokenGEQ;
        if (next == '>') return tokenRSHIFT;
        in->UngetChar(next);
        return '>';
      }
      case '<': {
        UniChar next = in->GetChar();
        if (next == '<') return tokenLSHIFT;
        if (next == '=') return tokenLEQ;
        if (next == '>') return tokenNEQ;
        in->UngetChar(next);
        return '<';
      }
      case '=':
        return tokenEQL;
      case '&': {
        UniChar next = in->GetChar();
        if (next == '&') return tokenAMPERAMPER;
        in->UngetChar(next);
        return '&';
      }
      case ':': {
        UniChar next = in->GetChar();
        if (next == '=') return tokenASSIGN;
        if (next == '?') return tokenSENDIFDEFINED;
        in->UngetChar(next);
        return ':';
      }
      case '@': {
        c = in->GetChar();
        if (!IsDecimalDigit(c)) Error(kCompErrBadMagicPointer);
        uint64_t n = 0;
        do {
          n = n * 10 + (c - '0');
          c = in->GetChar();
        } while (IsDecimalDigit(c));
        in->UngetChar(c);
        yylval = MagicPointerValue(n);
        return tokenREFCONST;
      }
      case kDoubleQuote: {
        long length;
        std::unique_ptr<UniChar, FreeDeleter> text(GetCharsUntil(kDoubleQuote, true, length));
        yylval = SourceStringValue(text.get(), length);
        return tokenCONST;
      }
      case '$': {
        c = in->GetChar();
        if (c != kBackslash) {
          yylval = CharacterValue(c);
          return tokenCONST;
        }
        c = in->GetChar();
        UniChar code;
        if (c == kBackslash) {
          code = kBackslash;
        } else if (c == 'n' || c == 'N') {
          code = kCarriageReturn;
        } else if (c == 't' || c == 'T') {
          code = kTab;
        } else if (c == 'u' || c == 'U') {
          code = 0;
          for (int i = 0; i < kStringHexGroup; ++i) {
            int digit = HexValue(in->GetChar());
            if (digit < 0) Error(kCompErrCharUnicode);
            code = static_cast<UniChar>(code * 16 + digit);
          }
        } else {
          // Two hexadecimal digits, this character being the first.
          int high = HexValue(c);
          if (high < 0) Error(kCompErrCharHex);
          int low = HexValue(in->GetChar());
          if (low < 0) Error(kCompErrCharHex);
          code = static_cast<UniChar>(high * 16 + low);
        }
        yylval = CharacterValue(code);
        return tokenCONST;
      }
      case '+':
      case '-':
      case '*':
      case '(':
      case ')':
      case '\'':
      case '.':
      case '[':
      case ']':
      case ',':
      case ';':
      case '{':
      case '}':
        return c;
      case 0:
        return kTokenEndOfInput;
      default:
        Error(kCompErrBadCharacter, RefVar(CharacterValue(c)));
    }
  }
}

// "#line <number> "<file name>"": the next line becomes that line of that file.
void TCompiler::SkipLineDirective() {
  TInputStream* in = fStream;
  if (in->GetChar() != 'l') Error(kCompErrBadDirective);
  for (const char* expected = "ine "; *expected != 0; ++expected) {
    if (in->GetChar() != static_cast<UniChar>(*expected)) Error(kCompErrLineDirectiveWord);
  }
  UniChar c = in->GetChar();
  if (!IsDecimalDigit(c)) Error(kCompErrLineDirectiveNumber);
  // A line number too large for the counter is no line number.
  int64_t line = 0;
  do {
    if (line > (INT64_MAX - 9) / 10) Error(kCompErrLineDirectiveNumber);
    line = line * 10 + (c - '0');
    c = in->GetChar();
  } while (IsDecimalDigit(c));
  if (c != kSpace) Error(kCompErrLineDirectiveName);
  if (in->GetChar() != kDoubleQuote) Error(kCompErrLineDirectiveName);
  char name[kMaxFilenameLength + 1];
  long length = 0;
  for (;;) {
    c = in->GetChar();
    if (c == kEndOfInput) Error(kCompErrLineDirectiveName);
    if (c == kDoubleQuote) break;
    if (length >= kMaxFilenameLength) Error(kCompErrLineDirectiveName);
    name[length++] = static_cast<char>(A_CONST_CHAR(c));
  }
  if (length == 0) Error(kCompErrLineDirectiveName);
  name[length] = 0;
  // The directive's own line end brings the count to the number given.
  in->fLineNumber = line - 1;
  in->SetFilename(name);
}

UniChar* TCompiler::GetCharsUntil(UniChar terminator, bool isString, long& length) {
  TInputStream* in = fStream;
  const int groupSize = isString ? kStringHexGroup : kSymbolHexGroup;
  long capacity = kCharsBufferStart;
  std::unique_ptr<UniChar, FreeDeleter> buffer(static_cast<UniChar*>(std::malloc(capacity)));
  if (!buffer) ThrowMsg(kNoBufferSpaceMessage);
  long count = 0;  // characters gathered
  bool hexMode = false;
  int groupDigits = 0;  // digits of the current hexadecimal group read so far
  UniChar groupValue = 0;

  auto add = [&](UniChar c) {
    if (capacity - count * static_cast<long>(sizeof(UniChar)) <= kCharsBufferSlack) {
      UniChar* larger = static_cast<UniChar*>(std::malloc(static_cast<size_t>(capacity) * 2));
      if (larger == nullptr) {
        buffer.reset();
        ThrowMsg(kNoBufferSpaceMessage);
      }
      std::memcpy(larger, buffer.get(), count * sizeof(UniChar));
      buffer.reset(larger);
      capacity *= 2;
    }
    buffer.get()[count++] = c;
  };
  // Errors free the buffer before they are raised.
  auto fail = [&](long code, const UniChar* offending) {
    buffer.reset();
    if (offending != nullptr) Error(code, RefVar(CharacterValue(*offending)));
    Error(code);
  };

  for (;;) {
    UniChar c = in->GetChar();
    if (c == kEndOfInput) fail(kCompErrUnterminated, nullptr);
    if (c == kBackslash) {
      c = in->GetChar();
      if (c == kEndOfInput) fail(kCompErrUnterminated, nullptr);
      if (c == 'u' || c == 'U') {
        if (groupDigits != 0) fail(kCompErrHexGroupBroken, nullptr);
        hexMode = !hexMode;
        continue;
      }
      if (hexMode) fail(kCompErrEscapeInHex, nullptr);
      if (c == 'n' || c == 'N') {
        add(kCarriageReturn);
      } else if (c == 't' || c == 'T') {
        add(kTab);
      } else {
        add(c);
      }
      continue;
    }
    if (c == terminator) {
      if (groupDigits != 0) fail(kCompErrHexGroupBroken, nullptr);
      if (!isString) break;
      // Adjacent string literals join: white space and backquotes may stand between them.
      do {
        c = in->GetChar();
      } while (IsWhite(c) || c == kBackquote);
      if (c == kDoubleQuote) continue;
      in->UngetChar(c);
      break;
    }
    if (hexMode) {
      int digit = HexValue(c);
      if (digit < 0) fail(kCompErrNotHexDigit, &c);
      groupValue = static_cast<UniChar>(groupValue * 16 + digit);
      if (++groupDigits == groupSize) {
        add(isString ? groupValue : static_cast<UniChar>(kEscapedSymbolByte | groupValue));
        groupDigits = 0;
        groupValue = 0;
      }
      continue;
    }
    add(c);
  }
  add(0);
  length = count * static_cast<long>(sizeof(UniChar));
  return buffer.release();
}

int TCompiler::GetNumber(UniChar first) {
  TInputStream* in = fStream;
  TNumberText text(this);
  text.Add(first);
  UniChar c = in->GetChar();

  if (first == '0' && (c == 'x' || c == 'X')) {
    text.Add(c);
    uint64_t value = 0;
    for (c = in->GetChar(); HexValue(c) >= 0; c = in->GetChar()) {
      text.Add(c);
      if (value < kIntegerLiteralLimit) value = value * 16 + HexValue(c);
    }
    in->UngetChar(c);
    if (value >= kIntegerLiteralLimit) Error(kCompErrIntegerTooBig, RefVar(MakeString(text.Text())));
    yylval = IntegerValue(value);
    return tokenINTEGER;
  }

  uint64_t value = first - '0';
  for (; IsDecimalDigit(c); c = in->GetChar()) {
    text.Add(c);
    if (value < kIntegerLiteralLimit) value = value * 10 + (c - '0');
  }
  if (c != '.') {
    in->UngetChar(c);
    if (value >= kIntegerLiteralLimit) Error(kCompErrIntegerTooBig, RefVar(MakeString(text.Text())));
    yylval = IntegerValue(value);
    return tokenINTEGER;
  }

  // A real: the fraction, then an exponent (recognised only after a ".").
  text.Add(c);
  for (c = in->GetChar(); IsDecimalDigit(c); c = in->GetChar())
    text.Add(c);
  if (c == 'e' || c == 'E') {
    text.Add(c);
    c = in->GetChar();
    if (c == '+' || c == '-') {
      text.Add(c);
      c = in->GetChar();
    }
    for (; IsDecimalDigit(c); c = in->GetChar())
      text.Add(c);
  }
  in->UngetChar(c);
  double real = ConvertReal(text.Text());
  if (std::isinf(real)) Error(kCompErrRealOverflow, RefVar(MakeString(text.Text())));
  yylval = MakeReal(real);
  return tokenREAL;
}
