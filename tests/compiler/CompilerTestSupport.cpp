// The compiler tests' fixture, printers and runners.
#include "tests/compiler/CompilerTestSupport.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"

long TKeepingOutput::Print(const char* format, ...) {
  char buffer[2048];
  va_list arguments;
  va_start(arguments, format);
  // At most 2047 characters and the final 0 fit, so longer output is kept cut off at that length.
  // The text piles up over calls until a test clears it.
  int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  text += buffer;
  return length;
}

// The heap must exist before InitSymbols, which creates symbols in it. SetUp has already made the
// built-in symbol block, which outlives the single heaps.
void CompilerTest::MakeHeap(long size) {
  gCurrentStackPos = 1;
  gHeap = new TObjectHeap(size);
  InitSymbols();
  gREPout = &fOutput;
}

// Undoes MakeHeap and may be called twice, the second call finding no heap. Roots, hooks, the
// symbol table and the offset cache are reset along with the heap, so that nothing from it carries
// over to the next one; gREPout is cleared because it points into the fixture, which is about to
// go.
void CompilerTest::DestroyHeap() {
  if (gHeap == nullptr) return;
  ClearGCRoots();
  ClearGCHooks();
  gSymbolTable = NILREF;
  delete gHeap;
  gHeap = nullptr;
  gREPout = nullptr;
  gCurrentStackPos = 1;
  FindOffsetCacheClear();
}

Ref MakeSource(const std::string& text) {
  std::u16string wide;
  // The unsigned type matters: byte 0xE9 becomes 0x00E9, where a signed char would be extended to
  // 0xFFE9. UTF-8 is not decoded, so a two-byte character gives two units.
  for (unsigned char c : text)
    wide.push_back(c);
  return MakeSource16(wide);
}

Ref MakeSource16(const std::u16string& text) {
  RefVar stringClass(Intern("string"));
  // The extra unit is the final 0, which c_str supplies to the copy: "1 + 2" has 5 units and takes
  // 12 bytes.
  long bytes = static_cast<long>((text.size() + 1) * sizeof(char16_t));
  Ref string = AllocateBinary(stringClass, bytes);
  std::memcpy(BinaryData(string), text.c_str(), static_cast<size_t>(bytes));
  return string;
}

namespace {

// The object must be a pointer, since its header is read. A frame has a map in objClass instead of
// a symbol, so it matches no name.
bool IsClass(Ref object, const char* name) {
  Ref objClass = ObjectPtr(object)->objClass;
  return IsSymbol(objClass) && symcmp(SymbolName(objClass), name) == 0;
}

std::string PrintString(Ref string) {
  std::string out = "\"";
  const uint16_t* units = reinterpret_cast<const uint16_t*>(BinaryData(string));
  long count = Length(string) / 2;
  for (long i = 0; i + 1 < count; ++i) {
    uint16_t c = units[i];
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    }
  }
  return out + "\"";
}

// A string's text, each unit as one byte.
std::string StringText(Ref string) {
  std::string out;
  const uint16_t* units = reinterpret_cast<const uint16_t*>(BinaryData(string));
  long count = Length(string) / 2;
  for (long i = 0; i + 1 < count; ++i)
    out += static_cast<char>(units[i]);
  return out;
}

// A frame's tags in slot order: the map chain's tags, root map first.
std::vector<Ref> FrameTags(Ref frame) {
  std::vector<Ref> maps;
  // Slot 0 of a map links to the map it extends, so the walk goes from the frame's own map to the
  // root, and the loop below reverses it. With a root map holding a and b and an extension holding
  // c, the result is a, b, c, and tag i names slot i of the frame.
  for (Ref map = ObjectPtr(frame)->objClass; IsArray(map); map = Slots(map)[0])
    maps.push_back(map);
  std::vector<Ref> tags;
  for (auto map = maps.rbegin(); map != maps.rend(); ++map) {
    for (long i = 1; i < Length(*map); ++i)
      tags.push_back(Slots(*map)[i]);
  }
  return tags;
}

// A node is a plain array with its kind, an integer, first and one, two, three or five parts after
// it. A list of nodes fails the test because its first element is itself an array.
bool IsNodeArray(Ref r) {
  if (!IsArray(r) || !IsClass(r, "array")) return false;
  long length = Length(r);
  if (length != 2 && length != 3 && length != 4 && length != 6) return false;
  Ref kind = Slots(r)[0];
  if (!ISINT(kind)) return false;
  long k = static_cast<long>(RINT(kind));
  return (k >= kFirstNamedToken && k <= kLastToken) ||
         std::strchr("&*+-/<>.[:", static_cast<int>(k)) != nullptr;
}

const char* KindName(long kind) {
  switch (kind) {
    case '&':
      return "&";
    case '*':
      return "*";
    case '+':
      return "+";
    case '-':
      return "-";
    case '/':
      return "/";
    case '<':
      return "<";
    case '>':
      return ">";
    case '.':
      return ".";
    case '[':
      return "[]";
    case ':':
      return ":";
    case tokenBEGIN:
      return "begin";
    case tokenFUNC:
      return "func";
    case tokenGLOBAL:
      return "global";
    case tokenCONSTANT:
      return "constant";
    case tokenIF:
      return "if";
    case tokenTRY:
      return "try";
    case tokenONEXCEPTION:
      return "onexception";
    case tokenBUILDARRAY:
      return "array";
    case tokenBUILDFRAME:
      return "frame";
    case tokenLOCAL:
      return "local";
    case tokenLOOP:
      return "loop";
    case tokenFOR:
      return "for";
    case tokenWHILE:
      return "while";
    case tokenREPEAT:
      return "repeat";
    case tokenCALL:
      return "call";
    case tokenINVOKE:
      return "invoke";
    case tokenFOREACH:
      return "foreach";
    case tokenRETURN:
      return "return";
    case tokenBREAK:
      return "break";
    case tokenASSIGN:
      return ":=";
    case tokenAND:
      return "and";
    case tokenOR:
      return "or";
    case tokenNOT:
      return "not";
    case tokenLEQ:
      return "<=";
    case tokenGEQ:
      return ">=";
    case tokenEQL:
      return "=";
    case tokenNEQ:
      return "<>";
    case tokenEXISTS:
      return "exists";
    case tokenAMPERAMPER:
      return "&&";
    case tokenDIV:
      return "div";
    case tokenMOD:
      return "mod";
    case tokenLSHIFT:
      return "<<";
    case tokenRSHIFT:
      return ">>";
    case tokenUMINUS:
      return "neg";
    case tokenSENDIFDEFINED:
      return ":?";
    default:
      return "?";
  }
}

// Declared ahead because Print and PrintElements call each other for nested values.
std::string Print(Ref r, bool asTree);

std::string PrintElements(Ref array, bool asTree) {
  std::string out = "[";
  if (!IsClass(array, "array")) {
    Ref objClass = ObjectPtr(array)->objClass;
    out += IsSymbol(objClass) ? SymbolName(objClass) : "?";
    out += ": ";
  }
  for (long i = 0; i < Length(array); ++i) {
    if (i > 0) out += ", ";
    out += Print(Slots(array)[i], asTree);
  }
  return out + "]";
}

// The order of the tests matters: nodes are recognized before ordinary arrays, and immediate
// values are dealt with before the code reads an object header, which only a pointer has.
std::string Print(Ref r, bool asTree) {
  if (asTree && IsNodeArray(r)) {
    long kind = static_cast<long>(RINT(Slots(r)[0]));
    if (kind == tokenSYMBOL) return Print(Slots(r)[1], false);
    // The constant is printed as a value, not as a tree, because a literal array can look like a
    // node: [43, 1] would come out as (+ 1), 43 being the code of '+'.
    if (kind == tokenCONST) return "'" + Print(Slots(r)[1], false);
    if (kind == tokenSELF) return "self";
    std::string out = "(";
    out += KindName(kind);
    for (long i = 1; i < Length(r); ++i)
      out += " " + Print(Slots(r)[i], true);
    return out + ")";
  }
  if (ISINT(r)) return std::to_string(RINT(r));
  if (r == NILREF) return "nil";
  if (r == TRUEREF) return "true";
  if (ISCHAR(r)) {
    uint16_t c = RCHAR(r);
    char text[16];
    if (c > 32 && c < 127) {
      std::snprintf(text, sizeof text, "$%c", static_cast<char>(c));
    } else {
      std::snprintf(text, sizeof text, "$\\u%04X", c);
    }
    return text;
  }
  if (ISMAGICPTR(r)) return "@" + std::to_string(MagicPointerNumber(r));
  if (!ISPTR(r)) return "?";
  if (IsSymbol(r)) return SymbolName(r);
  if (IsFrame(r)) {
    std::string out = "{";
    std::vector<Ref> tags = FrameTags(r);
    for (size_t i = 0; i < tags.size(); ++i) {
      if (i > 0) out += ", ";
      out += std::string(SymbolName(tags[i])) + ": " + Print(Slots(r)[i], asTree);
    }
    return out + "}";
  }
  if (IsArray(r)) return PrintElements(r, asTree);
  if (IsClass(r, "string")) return PrintString(r);
  if (IsClass(r, "real")) {
    // The shortest text that reads back as the same double.
    char text[40];
    // to_chars writes no final 0, so end.ptr marks where the text stops.
    std::to_chars_result end = std::to_chars(text, text + sizeof text, CDouble(RefVar(r)));
    std::string out(text, end.ptr);
    // Keeps reals apart from integers: 1 becomes "1.0", while text with a point, an exponent,
    // "inf" or "nan" is left alone.
    if (out.find_first_of(".eni") == std::string::npos) out += ".0";
    return out;
  }
  return "<binary>";
}

}  // namespace

std::string PrintValue(Ref value) {
  return Print(value, false);
}

std::string PrintTree(Ref tree) {
  return Print(tree, true);
}

// The exception's name decides what its data word is: a pointer to a frame reference, a C string,
// or the error code itself.
ParseOutcome DescribeException(Exception* e) {
  ParseOutcome outcome;
  outcome.thrown = true;
  outcome.name = e->name;
  if (Subexception(e->name, "type.ref")) {
    Ref frame = *static_cast<RefStruct*>(e->data);
    auto slot = [&](const char* name) -> Ref {
      RefVar tag(Intern(name));
      return GetFrameSlotRef(frame, tag);
    };
    outcome.errorCode = static_cast<long>(RINT(slot("errorCode")));
    RefVar tag(Intern("value"));
    // Asking for the slot first tells a missing value from one that is nil, which sets hasValue
    // and prints as "nil".
    if (FrameHasSlotRef(frame, tag)) {
      outcome.hasValue = true;
      Ref value = GetFrameSlotRef(frame, tag);
      // Symbols are binary objects as well, so they are excluded here and printed by name.
      outcome.value = IsBinary(value) && !IsSymbol(value) ? StringText(value) : PrintValue(value);
    }
    Ref filename = slot("filename");
    if (IsBinary(filename)) outcome.filename = StringText(filename);
    Ref line = slot("lineNumber");
    if (ISINT(line)) outcome.lineNumber = static_cast<long>(RINT(line));
  } else if (Subexception(e->name, exMsgException)) {
    outcome.message = static_cast<const char*>(e->data);
  } else {
    outcome.errorCode = static_cast<long>(reinterpret_cast<intptr_t>(e->data));
  }
  return outcome;
}

ParseOutcome ParseSource(const RefVar& source) {
  std::string tree;
  // The tree is turned into text inside the body, while the compiler still exists. If the parser
  // throws, that assignment is never reached and tree stays empty.
  ParseOutcome outcome = Catch([&] {
    TStringInputStream stream(source);
    TCompiler compiler(&stream, kCompileString);
    if (compiler.Parser() != 0) {
      tree = "<abandoned>";
      return;
    }
    tree = PrintTree(yyval);
  });
  outcome.tree = tree;
  return outcome;
}

ParseOutcome Parse(const std::string& text) {
  RefVar source(MakeSource(text));
  return ParseSource(source);
}

std::string Lex(const std::string& text, bool filtered) {
  // Declared outside the body so that the tokens read before an error are kept; the error is then
  // appended after "!", as its code and any message.
  std::string out;
  ParseOutcome outcome = Catch([&] {
    RefVar source(MakeSource(text));
    TStringInputStream stream(source);
    TCompiler compiler(&stream, kCompileString);
    for (;;) {
      int token = filtered ? compiler.GetToken() : compiler.yylex0();
      if (!out.empty()) out += " ";
      // Input can end in two ways: a negative token is written as "EOF", while kTokenEndOfInput is
      // written by its name and ends the loop below.
      if (token < 0) {
        out += "EOF";
        break;
      }
      out += TokenName(token);
      // Only these tokens are printed with yylval; for the others it may have nothing to do with
      // the token.
      if (token == tokenCONST || token == tokenSYMBOL || token == tokenINTEGER || token == tokenREAL ||
          token == tokenREFCONST) {
        out += ":" + PrintValue(yylval);
      }
      if (token == kTokenEndOfInput) break;
    }
  });
  if (outcome.thrown) out += " !" + std::to_string(outcome.errorCode) + outcome.message;
  return out;
}

std::string Repeat(const std::string& text, long n) {
  std::string out;
  for (long i = 0; i < n; ++i)
    out += text;
  return out;
}
