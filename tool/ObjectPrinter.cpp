// The object printer. Every object is printed under an exception handler of its own, so a fault while
// printing one element (a bad `printDepth`, a reference that names nothing) prints "*** ... ***" in
// its place and the rest goes on. Objects are held in `RefVar`s and re-read by index, since an error
// thrown while printing may collect.
#include "tool/ObjectPrinter.h"

#include <cstdint>
#include <cstring>

#include "base/Exceptions.h"
#include "base/UTF8Codec.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSymbols.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/StringParams.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "tool/ObjectText.h"
#include "tool/Translators.h"
#include "tool/UTF8Text.h"
#include "views/core/RootView.h"

Ref gPrintPrecedents = NILREF;

namespace {

// Instruction encoding: the opcode group in the high five bits, the operand in the low three; an
// operand field of 7 means that a signed 16-bit operand follows, most significant byte first.
constexpr unsigned kOperandBits = 3;
constexpr unsigned kOperandMask = 7;
constexpr unsigned kLongOperand = 7;
constexpr long kGroupCount = 26;
constexpr long kFirstGroupWithOperandShown = 3;
// The groups whose operands the listing explains.
constexpr long kGroupPush = 3;
constexpr long kGroupPushConstant = 4;
constexpr long kGroupFindVar = 14;
constexpr long kGroupGetVar = 15;
constexpr long kGroupSetVar = 20;
constexpr long kGroupSetFindVar = 21;
constexpr long kGroupFreqFunc = 24;

// Slots of a code block by position, and the debug array that may follow them.
constexpr long kCodeBlockDebugSlot = 5;
constexpr long kCodeBlockSlotsWithDebug = 6;
// A stack location L has its name at debug index C + L - 2, C being the array's element 0.
constexpr long kDebugLocationBias = 2;

constexpr const char* kSimpleInstructionNames[] = {
    "pop", "dup", "return", "push-self", "set-lex-scope", "iter-next", "iter-done", "pop-handlers",
};
constexpr const char* kGroupNames[kGroupCount] = {
    nullptr,
    "unary2",
    "unary3",
    "push",
    "push-constant",
    "call",
    "invoke",
    "send",
    "send-if-defined",
    "resend",
    "resend-if-defined",
    "branch",
    "branch-t",
    "branch-f",
    "find-var",
    "get-var",
    "make-frame",
    "make-array",
    "get-path",
    "set-path",
    "set-var",
    "set-find-var",
    "incr-var",
    "branch-if-loop-not-done",
    "freq-func",
    "new-handlers",
};

// One decoded instruction.
struct SInstruction {
  long group;
  long operand;
  long length;  // 1 or 3 bytes; 0 when the binary ends inside it
};

SInstruction DecodeInstruction(const unsigned char* bytes, long available) {
  unsigned char first = bytes[0];
  SInstruction instruction{first >> kOperandBits, first & kOperandMask, 1};
  if (static_cast<unsigned>(instruction.operand) == kLongOperand) {
    if (available < 3) return {instruction.group, 0, 0};
    instruction.operand = static_cast<int16_t>(static_cast<uint16_t>(bytes[1] << 8 | bytes[2]));
    instruction.length = 3;
  }
  return instruction;
}

void PrintInstructionName(const SInstruction& instruction) {
  if (instruction.group == 0) {
    long count = static_cast<long>(std::size(kSimpleInstructionNames));
    if (instruction.operand >= 0 && instruction.operand < count) {
      gREPout->Print("%s", kSimpleInstructionNames[instruction.operand]);
    } else {
      gREPout->Print("simple %ld", instruction.operand);
    }
    return;
  }
  if (instruction.group < kGroupCount) {
    gREPout->Print("%s", kGroupNames[instruction.group]);
  } else {
    gREPout->Print("op%ld", instruction.group);
  }
  if (instruction.group >= kFirstGroupWithOperandShown) gREPout->Print(" %ld", instruction.operand);
}

// A global variable of the REP that steers printing.
Ref PrintVariable(const char* name) {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(gVarFrame, tag);
}

long IntegerOf(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// A pretty line break: a line end and column blanks.
void LineBreak(long column) {
  gREPout->Print("\r%*s", static_cast<int>(column), "");
}

bool IsPrintedIdentifierStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsPrintedIdentifierPart(unsigned char c) {
  return IsPrintedIdentifierStart(c) || (c >= '0' && c <= '9');
}

// DEL, the one control character above the printable ASCII ones.
constexpr unsigned kDeleteCharacter = 127;

// The command's text is UTF-8: count units of text (at most one more than a piece) are printed as UTF-8.
void PrintUnitsAsUTF8(const UniChar* text, long count) {
  char bytes[3 * (kSafePrintPiece + 1) + 1];
  UTF8OfUnits(text, count, bytes);
  gREPout->Print("%s", bytes);
}

// A printable byte inside "|...|": a backslash and "|" are escaped.
void PutQuotedByte(unsigned char c) {
  if (c == '\\') {
    gREPout->Print("\\\\");
  } else if (c == '|') {
    gREPout->Print("\\|");
  } else {
    gREPout->Print("%c", c);
  }
}

// A symbol: bare when its name is an identifier, else between bars with escapes. The name's
// well-formed UTF-8 sequences print as they are (the lexer reads them back to the same bytes); every
// other byte that is not printable ASCII switches to a hexadecimal mode ("\u" and two digits per byte)
// that the next printable character ends with another "\u".
void PrintSymbol(Ref symbol) {
  const unsigned char* name = reinterpret_cast<const unsigned char*>(SymbolName(symbol));
  bool identifier = IsPrintedIdentifierStart(name[0]);
  for (const unsigned char* p = name; identifier && *p != 0; ++p)
    identifier = IsPrintedIdentifierPart(*p);
  if (identifier) {
    gREPout->Print("%s", reinterpret_cast<const char*>(name));
    return;
  }
  gREPout->Print("|");
  bool hex = false;
  size_t length = std::strlen(reinterpret_cast<const char*>(name));
  for (size_t k = 0; k < length;) {
    unsigned char c = name[k];
    uint32_t character;
    long sequence = c >= 0x80 ? DecodeUTF8Sequence(name + k, length - k, &character) : 0;
    bool printable = (c >= 32 && c < kDeleteCharacter) || sequence > 0;
    if (hex && printable) {
      gREPout->Print("\\u");
      hex = false;
    }
    if (sequence > 0) {
      gREPout->Print("%.*s", static_cast<int>(sequence), reinterpret_cast<const char*>(name + k));
      k += static_cast<size_t>(sequence);
      continue;
    }
    ++k;
    if (hex) {
      gREPout->Print("%02X", c);
    } else if (printable) {
      PutQuotedByte(c);
    } else if (c == 13) {
      gREPout->Print("\\n");
    } else if (c == 9) {
      gREPout->Print("\\t");
    } else {
      gREPout->Print("\\u%02X", c);
      hex = true;
    }
  }
  gREPout->Print("|");
}

void PrintCharacter(Ref r) {
  unsigned c = RCHAR(r);
  if (c == '\\') {
    gREPout->Print("$\\\\");
  } else if (c >= 32 && c < kDeleteCharacter) {
    gREPout->Print("$%c", static_cast<int>(c));
  } else if (c <= 255) {
    gREPout->Print("$\\%02X", c);
  } else {
    gREPout->Print("$\\u%04X", c);
  }
}

void PrintImmediate(Ref r) {
  if (r == TRUEREF) {
    gREPout->Print("TRUE");
  } else if (r == NILREF) {
    gREPout->Print("NIL");
  } else if (ISCHAR(r)) {
    PrintCharacter(r);
  } else if (r == kSymbolClass) {
    gREPout->Print("<symbol class>");
  } else if (r == kWeakArrayClass) {
    gREPout->Print("<weak array class>");
  } else if (r == kDeclawedRef) {
    gREPout->Print("<bad pkg ref>");
  } else {
    gREPout->Print("#%lX", static_cast<unsigned long>(r));
  }
}

// The text of a string object, at most its byte length / 2 characters and up to its 0 character,
// in pieces that fit one conversion.
void PrintStringText(const RefVar& string) {
  long units = Length(string) / static_cast<long>(sizeof(UniChar));
  UniChar piece[kSafePrintPiece + 2];
  for (long k = 0; k < units;) {
    // Re-read each time: nothing here allocates, but the translator is outside code.
    const UniChar* text = reinterpret_cast<const UniChar*>(BinaryData(string));
    long count = 0;
    while (count < kSafePrintPiece && k + count < units && text[k + count] != 0) {
      piece[count] = text[k + count];
      ++count;
    }
    if (count == 0) break;
    // A surrogate pair is never split between two pieces.
    if (IsHighSurrogate(piece[count - 1]) && k + count < units && IsLowSurrogate(text[k + count])) {
      piece[count] = text[k + count];
      ++count;
    }
    PrintUnitsAsUTF8(piece, count);
    k += count;
  }
}

// The short form of an aggregate deeper than the depth limit.
void PrintShortForm(Ref r, char open, char close) {
  if (ISMAGICPTR(r)) {
    gREPout->Print("%c@%ld%c", open, static_cast<long>(MagicPointerNumber(r)), close);
  } else {
    gREPout->Print("%c#%lX%c", open, static_cast<unsigned long>(r), close);
  }
}

struct SPrintLimits {
  long depth;   // the deepest depth printed in full
  long length;  // elements per aggregate, negative for no limit
  bool pretty;
};

SPrintLimits ReadPrintLimits() {
  SPrintLimits limits;
  limits.depth = IntegerOf(PrintVariable("printDepth"));
  if (limits.depth > kPrintDepthCeiling) limits.depth = kPrintDepthCeiling;
  Ref length = PrintVariable("PrintLength");
  limits.length = ISNIL(length) ? -1 : IntegerOf(length);
  limits.pretty = NOTNIL(PrintVariable("prettyPrint"));
  return limits;
}

bool NameIs(Ref symbol, const char* name) {
  return IsSymbol(symbol) && symcmp(SymbolName(symbol), name) == 0;
}

void PrintFrame(const RefVar& frame, long indent, long depth, const SPrintLimits& limits) {
  long column = indent + gREPout->Print("{");
  bool multiLine = limits.pretty && HasAggregateElements(frame, limits.length);
  long count = Length(frame);
  RefVar map(ObjectPtr(frame)->objClass);
  for (long k = 0; k < count; ++k) {
    if (limits.length >= 0 && k == limits.length) {
      gREPout->Print("...");
      break;
    }
    RefVar tag(GetTag(map, k));
    RefVar value(ObjectPtr(frame)->Slots()[k]);
    const char* name = IsSymbol(tag) ? SymbolName(tag) : "?";
    if (NameIs(tag, "viewCObject") && ISINT(value)) {
      gREPout->Print("%s: 0x%lX", name, static_cast<unsigned long>(RINT(value)));
    } else if (NameIs(tag, "funcPtr")) {
      gREPout->Print("%s: 0x%lX", name, static_cast<unsigned long>(value.Get()));
    } else {
      long n = gREPout->Print("%s: ", name);
      PrintObjectAux(value, column + n, depth + 1);
    }
    if (k + 1 < count) {
      gREPout->Print(", ");
      if (multiLine) LineBreak(column);
    }
  }
  gREPout->Print("}");
}

bool HoldsOnlySymbols(const RefVar& array) {
  long count = Length(array);
  for (long k = 0; k < count; ++k) {
    if (!IsSymbol(ObjectPtr(array)->Slots()[k])) return false;
  }
  return true;
}

// A path expression: a.b.c when every element is a symbol, else [pathExpr: ...].
void PrintPathExpression(const RefVar& path, long indent, long depth) {
  long count = Length(path);
  if (HoldsOnlySymbols(path)) {
    for (long k = 0; k < count; ++k) {
      if (k > 0) gREPout->Print(".");
      RefVar element(ObjectPtr(path)->Slots()[k]);
      PrintObjectAux(element, indent, depth + 1);
    }
    return;
  }
  long column = indent + gREPout->Print("[pathExpr: ");
  for (long k = 0; k < count; ++k) {
    if (k > 0) gREPout->Print(", ");
    RefVar element(ObjectPtr(path)->Slots()[k]);
    PrintObjectAux(element, column, depth + 1);
  }
  gREPout->Print("]");
}

void PrintArray(const RefVar& array, long indent, long depth, const SPrintLimits& limits) {
  long column = indent + gREPout->Print("[");
  bool multiLine = limits.pretty && HasAggregateElements(array, limits.length);
  RefVar arrayClass(ObjectPtr(array)->objClass);
  if (IsSymbol(arrayClass)) {
    if (!EQRef(arrayClass, RSSYMarray)) {
      long n = gREPout->Print("%s: ", SymbolName(arrayClass));
      if (multiLine) {
        LineBreak(column);
      } else {
        column += n;
      }
    }
  } else {
    PrintObjectAux(arrayClass, column, depth + 1);
    if (IsAggregate(arrayClass)) {
      gREPout->Print(": ");
      LineBreak(column);
    } else {
      gREPout->Print(": ");
    }
  }
  long count = Length(array);
  for (long k = 0; k < count; ++k) {
    if (limits.length >= 0 && k == limits.length) {
      gREPout->Print("...");
      break;
    }
    RefVar element(ObjectPtr(array)->Slots()[k]);
    PrintObjectAux(element, column, depth + 1);
    if (k + 1 < count) {
      gREPout->Print(", ");
      if (multiLine) LineBreak(column);
    }
  }
  gREPout->Print("]");
}

void PrintBinary(const RefVar& binary, long indent, long depth) {
  ObjHeader* object = ObjectPtr(binary);
  if (object->objClass == kSymbolClass) {
    PrintSymbol(binary);
    return;
  }
  if (IsReal(binary)) {
    gREPout->Print("%#g", CDouble(binary));
    return;
  }
  RefVar binaryClass(object->objClass);
  if (EQRef(binaryClass, RSSYMinstructions) && NOTNIL(PrintVariable("printInstructions"))) {
    PrintInstructions(binary);
    return;
  }
  if (IsSymbol(binaryClass) && IsSubclassRef(binaryClass, RSSYMstring)) {
    gREPout->Print("\"");
    PrintStringText(binary);
    gREPout->Print("\"");
    return;
  }
  if (IsSymbol(binaryClass)) {
    gREPout->Print("<%s, length %d>", SymbolName(binaryClass), static_cast<int>(Length(binary)));
    return;
  }
  long n = gREPout->Print("<Binary, class ");
  // A class object prints whatever the depth; beyond the precedent table, where a cycle of classes
  // would no longer be seen, an object class is shown by its reference so that printing ends.
  if (depth + 1 >= kPrintPrecedentsCount && ISREALPTR(binaryClass)) {
    gREPout->Print("#%lX", static_cast<unsigned long>(binaryClass.Get()));
  } else {
    PrintObjectAux(binaryClass, indent + n, depth + 1);
  }
  gREPout->Print(", length %d>", static_cast<int>(Length(binary)));
}

// A function, shown as a summary while `prettyPrint` is set.
void PrintFunctionSummary(const RefVar& function) {
  gREPout->Print(IsNativeFunction(function) ? "<native function, " : "<function, ");
  gREPout->Print("%ld arg(s) #%lX>", GetFunctionArgCount(function),
                 static_cast<unsigned long>(function.Get()));
}

// A heap object: the cycle check, then the form of its kind. Answers after the object's precedent
// entry has been set back to NIL.
void PrintHeapObject(const RefVar& object, long indent, long depth) {
  Ref* precedents = ObjectPtr(gPrintPrecedents)->Slots();
  long checked = depth < kPrintPrecedentsCount ? depth : kPrintPrecedentsCount;
  for (long k = 0; k < checked; ++k) {
    if (precedents[k] == object.Get()) {
      gREPout->Print("<%d>", static_cast<int>(k));
      return;
    }
  }
  bool entered = depth < kPrintPrecedentsCount;
  if (entered) precedents[depth] = object;
  // The entry is cleared however printing ends, so that an object whose printing failed is neither
  // kept alive nor taken for a cycle later.
  struct SClearPrecedent {
    long depth;
    bool entered;
    ~SClearPrecedent() {
      if (entered && IsArray(gPrintPrecedents)) ObjectPtr(gPrintPrecedents)->Slots()[depth] = NILREF;
    }
  } clear{depth, entered};

  SPrintLimits limits = ReadPrintLimits();
  ObjHeader* header = ObjectPtr(object);
  if (header->IsSlotted()) {
    if (limits.pretty && IsFunction(object)) {
      PrintFunctionSummary(object);
    } else if (header->IsFrame()) {
      if (depth > limits.depth) {
        PrintShortForm(object, '{', '}');
      } else {
        PrintFrame(object, indent, depth, limits);
      }
    } else if (IsSymbol(header->objClass) && EQRef(header->objClass, RSSYMpathexpr)) {
      // Path expressions print whatever the depth; beyond the precedent table, where a cycle would no
      // longer be seen, one that holds more than symbols prints in the short form so that printing ends.
      if (depth >= kPrintPrecedentsCount && !HoldsOnlySymbols(object)) {
        PrintShortForm(object, '[', ']');
      } else {
        PrintPathExpression(object, indent, depth);
      }
    } else if (depth > limits.depth) {
      PrintShortForm(object, '[', ']');
    } else {
      PrintArray(object, indent, depth, limits);
    }
  } else {
    PrintBinary(object, indent, depth);
  }
}

// The script value that a printing error is shown by.
void PrintFailure(Exception* exception) {
  if (const char* message = ExceptionMessage(exception)) {
    gREPout->Print("*** %s ***", message);
  } else {
    gREPout->Print("*** %s ***", exception->name);
  }
}

// The operand of a variable access as the listing shows it: with the variable's name when it is
// known.
void PrintVariableOperand(long operand, const RefVar& argFrame, const RefVar& debug, bool frameForm) {
  if (frameForm && IsFrame(argFrame) && operand >= 0 && operand < Length(argFrame)) {
    RefVar map(ObjectPtr(argFrame)->objClass);
    RefVar tag(GetTag(map, operand));
    if (IsSymbol(tag)) {
      gREPout->Print("%ld [%s]", operand, SymbolName(tag));
      return;
    }
  }
  if (!frameForm && IsArray(debug) && Length(debug) > 0 && ISINT(GetArraySlotRef(debug, 0))) {
    long index = static_cast<long>(RINT(GetArraySlotRef(debug, 0))) + operand - kDebugLocationBias;
    if (index >= 0 && index < Length(debug)) {
      Ref name = GetArraySlotRef(debug, index);
      if (IsSymbol(name)) {
        gREPout->Print("%ld [%s]", operand, SymbolName(name));
        return;
      }
    }
  }
  gREPout->Print("%ld", operand);
}

void PrintForTrace(const RefVar& object, long indent) {
  PrintObject(object, indent);
}

}  // namespace

void InitPrinter() {
  if (NOTNIL(gPrintPrecedents)) RemoveGCRoot(gPrintPrecedents);
  gPrintPrecedents = AllocateArray(RSSYMarray, kPrintPrecedentsCount);
  AddGCRoot(gPrintPrecedents);
  if (gREPout == nullptr) CreateNullOutTranslator(&gREPout);
  gTracePrintObjectHook = PrintForTrace;
  gObjectTextHook = StringObject;
}

void PrintObject(const RefVar& object, long indent) {
  if (gREPout != nullptr) gREPout->ConsumeFrame(object, 0, indent);
}

void PrintObjectAux(const RefVar& object, long indent, long depth) {
  if (gREPout == nullptr) return;
  TExceptionHandler handler;
  Exception* failed = handler.Run([&] {
    RefVar r(ForwardReference(object.Get()));
    if (ISINT(r)) {
      gREPout->Print("%lld", static_cast<long long>(RINT(r)));
    } else if (ISIMMED(r)) {
      PrintImmediate(r);
    } else {
      PrintHeapObject(r, indent, depth);
    }
  });
  if (failed != nullptr) {
    if (!Subexception(failed->name, exRootException)) handler.PassOn();
    PrintFailure(failed);
  }
}

bool IsAggregate(Ref object) {
  if (!ISREALPTR(object)) return false;
  ObjHeader* header = QuietObjectPtr(object);
  return header != nullptr && header->IsSlotted();
}

bool HasAggregateElements(Ref object, long limit) {
  ObjHeader* header = QuietObjectPtr(object);
  if (header == nullptr || !header->IsSlotted()) return false;
  long count = UnsafeArrayLength(header);
  if (limit >= 0 && limit < count) count = limit;
  for (long k = 0; k < count; ++k) {
    if (IsAggregate(header->Slots()[k])) return true;
  }
  return false;
}

void SafelyPrintString(const UniChar* text) {
  if (gREPout == nullptr || text == nullptr) return;
  long length = Ustrlen(text);
  for (long k = 0; k < length;) {
    long count = length - k < kSafePrintPiece ? length - k : kSafePrintPiece;
    // A surrogate pair is never split between two pieces.
    if (IsHighSurrogate(text[k + count - 1]) && k + count < length && IsLowSurrogate(text[k + count]))
      ++count;
    PrintUnitsAsUTF8(text + k, count);
    k += count;
  }
}

void PrintInstructions(const RefVar& instructions) {
  gREPout->Print("<Instrs: ");
  long length = Length(instructions);
  for (long offset = 0; offset < length;) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(BinaryData(instructions));
    SInstruction instruction = DecodeInstruction(bytes + offset, length - offset);
    if (instruction.length == 0) break;
    if (offset > 0) gREPout->Print(", ");
    PrintInstructionName(instruction);
    offset += instruction.length;
  }
  gREPout->Print(">");
}

void Disassemble(const RefVar& codeBlock) {
  RefVar codeClass(ISREALPTR(codeBlock.Get()) ? ClassOf(codeBlock) : NILREF);
  bool frameForm = IsSameSymbol(codeClass, gSymCodeBlock);
  if (!frameForm && !EQRef(codeClass, RSSYM_function)) ThrowMsg("not a codeblock");
  if (!IsFrame(codeBlock) && !IsArray(codeBlock)) ThrowMsg("not a codeblock");
  RefVar instructions(GetArraySlotRef(codeBlock, kCodeBlockInstructionsSlot));
  RefVar literals(GetArraySlotRef(codeBlock, kCodeBlockLiteralsSlot));
  RefVar argFrame(GetArraySlotRef(codeBlock, kCodeBlockArgFrameSlot));
  RefVar debug;
  if (Length(codeBlock) >= kCodeBlockSlotsWithDebug) {
    RefVar info(GetArraySlotRef(codeBlock, kCodeBlockDebugSlot));
    if (IsArray(info) && IsSymbol(ObjectPtr(info)->objClass) &&
        symcmp(SymbolName(ObjectPtr(info)->objClass), "dbg1") == 0)
      debug = info;
  }
  if (!IsBinary(instructions)) ThrowMsg("not a codeblock");
  long length = Length(instructions);
  for (long offset = 0; offset < length;) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(BinaryData(instructions));
    SInstruction instruction = DecodeInstruction(bytes + offset, length - offset);
    if (instruction.length == 0) break;
    gREPout->Print("%4d: ", static_cast<int>(offset));
    if (instruction.group == 0 || instruction.group >= kGroupCount) {
      PrintInstructionName(instruction);
    } else {
      gREPout->Print("%s ", kGroupNames[instruction.group]);
      switch (instruction.group) {
        case kGroupPush:
        case kGroupFindVar:
        case kGroupSetFindVar: {
          RefVar literal(GetArraySlotRef(literals, instruction.operand));
          gREPout->ConsumeFrame(literal, 0, 0);
          break;
        }
        case kGroupPushConstant: {
          // The operand is a value word: an integer or an immediate. A word that would name an object
          // cannot come from the compiler and is shown, not followed.
          Ref value = static_cast<Ref>(instruction.operand);
          if (ISREALPTR(value)) {
            gREPout->Print("#%lX", static_cast<unsigned long>(value));
          } else {
            RefVar constant(value);
            gREPout->ConsumeFrame(constant, 0, 0);
          }
          break;
        }
        case kGroupGetVar:
        case kGroupSetVar:
          PrintVariableOperand(instruction.operand, argFrame, debug, frameForm);
          break;
        case kGroupFreqFunc:
          if (instruction.operand >= 0 && instruction.operand < kFreqFuncCount) {
            const FreqFuncInfo& function = gFreqFuncInfo[instruction.operand];
            gREPout->Print("%ld [%s/%ld]", instruction.operand, function.name, function.numArgs);
          } else {
            gREPout->Print("%ld", instruction.operand);
          }
          break;
        default:
          gREPout->Print("%ld", instruction.operand);
          break;
      }
    }
    gREPout->Print("\r");
    offset += instruction.length;
  }
}

Ref FindSlotName(const RefVar& frame, const RefVar& value) {
  RefVar level(frame);
  RefVar slow(frame);
  RefVar protoTag(RSSYM_proto);
  for (long steps = 0; IsFrame(level); ++steps) {
    // The values are read before their tags: a large map's newest tags go to their places first.
    SettleFrameMapTailOf(level.Get());
    long count = Length(level);
    RefVar map(ObjectPtr(level)->objClass);
    for (long k = 0; k < count; ++k) {
      if (ObjectPtr(level)->Slots()[k] == value.Get()) return GetTag(map, k);
    }
    level = GetFrameSlotRef(level, protoTag);
    // A prototype chain that loops is walked once: the slow walker meets the fast one.
    if ((steps & 1) != 0) slow = GetFrameSlotRef(slow, protoTag);
    if (level.Get() == slow.Get()) break;
  }
  return NILREF;
}

const char* GetFramesErrorString(long code) {
  return nullptr;
}

void PrintFramesErrorMsg(const char* messageTemplate, const RefVar& frame) {
  if (gREPout == nullptr) return;
  for (const char* p = messageTemplate; *p != 0; ++p) {
    const char* stop = *p == '%' ? std::strchr(p + 1, '.') : nullptr;
    if (stop == nullptr) {
      gREPout->Putc(static_cast<unsigned char>(*p));
      continue;
    }
    char name[256];
    size_t length = static_cast<size_t>(stop - (p + 1));
    if (length >= sizeof name) length = sizeof name - 1;
    std::memcpy(name, p + 1, length);
    name[length] = 0;
    RefVar tag(Intern(name));
    RefVar slot(GetFrameSlotRef(frame, tag));
    gREPout->ConsumeFrame(slot, 0, 0);
    p = stop;
  }
}

Ref FPrint(const RefVar& receiver, const RefVar& object) {
  if (gREPout != nullptr) {
    gREPout->ConsumeFrame(object, 0, 0);
    gREPout->Print("\r");
  }
  return NILREF;
}

Ref FDisplay(const RefVar& receiver, const RefVar& object) {
  if (gREPout != nullptr) gREPout->ConsumeFrame(object, 0, 0);
  return NILREF;
}

void RegisterPrinterNatives() {
  // The view system asks the printer for a value's text (`GetValue` of a slot as 'string, and the print
  // view's report of a job) through its hook: the printer lies above it.
  gViewHooks.printObject = SPrintObject;
  static constexpr SNativeRegistration kNatives[] = {
      {"FPrint", FPrint, 1},
      {"FDisplay", FDisplay, 1},
      {"FSPrintObject__FRC6RefVarT1", FSPrintObject, 1},
      {"FFramesStringer", FFramesStringer, 1},
      {"FEvalStringer", FEvalStringer, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
