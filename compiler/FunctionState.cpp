// Function states: the instruction bytes and literals of a function under compilation, its variables
// and constants, where each variable lives (on the stack or in a heap argument frame), its loops, and
// the code block it becomes. Every operand is checked before it is written.
#include "compiler/FunctionState.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerEntry.h"
#include "compiler/CompilerErrors.h"
#include "interpreter/Functions.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterErrors.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/REPOutput.h"

bool gCompilerKivoConstants = false;
bool gPrintLiteralsFlag = false;

namespace {

constexpr long kInstructionsStep = 128;  // the instructions binary starts at and grows by this
constexpr long kLiteralsStep = 16;       // the literals array starts at and grows by this
constexpr long kShortOperandLimit = 6;   // operands up to this fit in the opcode byte
constexpr long kReservedArgFrameSlots = kArgFrameFirstArgumentSlot;
// `numArgs` of a compact code block: stack locals in the upper bits, arguments in the lower 16. The
// whole must stay a positive 30-bit integer.
constexpr long kNumArgsLocalsLimit = 8191;
// Up to this many names of arguments and locals, a function's variables are looked up one by one.
constexpr size_t kScannedNamesLimit = 8;
// Up to this many, the names are first compared by identity.
constexpr size_t kIdentityScanLimit = 32;

bool SameSymbol(Ref a, Ref b) {
  return EQRef(a, b);
}

// Whether the array (NIL counts as empty) holds the symbol.
bool ArrayHolds(Ref array, Ref name) {
  if (!IsArray(array)) return false;
  long count = Length(array);
  const Ref* slots = Slots(array);
  for (long i = 0; i < count; ++i) {
    if (SameSymbol(slots[i], name)) return true;
  }
  return false;
}

// A symbol's name with ASCII letters folded to lower case: symbols of one name compare equal without
// regard to ASCII case.
std::string FoldedName(Ref symbol) {
  if (!IsSymbol(symbol)) return std::string();
  std::string name = SymbolName(symbol);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// The same folded name, written into the caller's buffer when it fits (the view is then of the
// buffer) and into *longer otherwise.
std::string_view FoldedNameView(Ref symbol, char (&buffer)[64], std::string* longer) {
  if (!IsSymbol(symbol)) return std::string_view();
  const char* name = SymbolName(symbol);
  size_t length = std::strlen(name);
  char* out = buffer;
  if (length >= sizeof buffer) {
    longer->resize(length);
    out = longer->data();
  }
  for (size_t k = 0; k < length; ++k) {
    char c = name[k];
    out[k] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return std::string_view(out, length);
}

// True for a symbol that is a plain heap pointer (not forwarded, not a fault block), with its stored
// hash; *plain tells whether r was a plain heap pointer at all, symbol or not.
bool PlainSymbol(Ref r, uint32_t* hash, bool* plain = nullptr) {
  if (plain != nullptr) *plain = false;
  if (!ISPTR(r)) return false;
  ObjHeader* object = PointerRefAddress(r);
  if (object->Is(kObjForward) || object->objClass == kFaultBlockClass) return false;
  if (plain != nullptr) *plain = true;
  if (object->Kind() != kBinaryObject || object->objClass != kSymbolClass) return false;
  std::memcpy(hash, object->Data(), sizeof *hash);
  return true;
}

// The own slot of a frame, NIL when absent or when the frame is NIL.
Ref OwnSlot(Ref frame, Ref name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame, name);
}

}  // namespace

// ---- Loop states ---------------------------------------------------------------------------------

TLoopState::TLoopState(TFunctionState* function, std::unique_ptr<TLoopState> enclosing, long tryDepth)
    : fFunction(function), fTryDepth(tryDepth), fEnclosing(std::move(enclosing)) {}

void TLoopState::PatchExits(long target) {
  for (long offset : fExits)
    fFunction->Backpatch(offset, kOpBranch, target);
}

// ---- Construction -----------------------------------------------------------------------------

TFunctionState::TFunctionState(TCompiler* compiler, const RefVar& arguments, TFunctionState* parent,
                               long* counter)
    : fCompiler(compiler), fArguments(arguments), fParent(parent) {
  if (counter != nullptr) fFunctionNumber = (*counter)++;

  // A nested function's frame of constants is made when it is first needed (most have none).
  if (parent == nullptr) fConstants = gConstantsFrame;

  RefVar instructionsClass(RSSYMinstructions);
  fInstructions = AllocateBinary(instructionsClass, kInstructionsStep);
  RefVar literalsClass(RSSYMliterals);
  fLiterals = AllocateArray(literalsClass, kLiteralsStep);
  fDeclaredArgCount = Length(fArguments.Get());
  for (long i = 0; i < fDeclaredArgCount; ++i) {
    std::string folded = FoldedName(Slots(fArguments.Get())[i]);
    if (fArgumentNames.insert(folded).second) fArgumentList.push_back(std::move(folded));
  }

  // Variable names are kept for the debugger unless the global variables say otherwise.
  fRetainVariableNames = compiler->RetainVariableNames();
}

TFunctionState::~TFunctionState() = default;

bool TFunctionState::CompactLayout() const {
  return fCompiler->CompatibilityLevel() > 0;
}

// ---- Emission ---------------------------------------------------------------------------------

// An operand must fit 16 bits; `make-array` keeps 0xFFFF for its sized form (`EmitMakeArray` refuses
// constructors that large before they get here).
void TFunctionState::CheckOperand(unsigned opcode, long value) const {
  if (value >= 0 && value <= kMaxOperand) return;
  const char* message = kTooManyArgumentsMessage;
  switch (opcode) {
    case kOpPush:
    case kOpFindVar:
    case kOpFindAndSetVar:
      message = kTooManyLiteralsMessage;
      break;
    case kOpBranch:
    case kOpBranchIfTrue:
    case kOpBranchIfFalse:
    case kOpBranchIfLoopNotDone:
      message = kCodeTooLongMessage;
      break;
    case kOpGetVar:
    case kOpSetVar:
    case kOpIncrVar:
      message = kTooManyVariablesMessage;
      break;
    case kOpMakeArray:
    case kOpMakeFrame:
      message = kTooManyElementsMessage;
      break;
    case kOpNewHandlers:
      message = kTooManyHandlersMessage;
      break;
    default:
      break;
  }
  fCompiler->Error(kCompErrSyntax, RefVar(MakeString(message)));
}

void TFunctionState::Grow(long bytes) {
  long length = Length(fInstructions.Get());
  if (fPC + bytes <= length) return;
  SetLength(fInstructions, length + kInstructionsStep);
}

void TFunctionState::EmitOne(uint8_t byte) {
  Grow(1);
  reinterpret_cast<uint8_t*>(BinaryData(fInstructions.Get()))[fPC++] = byte;
}

void TFunctionState::EmitThree(unsigned opcode, long value) {
  CheckOperand(opcode, value);
  Grow(3);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(BinaryData(fInstructions.Get())) + fPC;
  bytes[0] = InstructionByte(static_cast<EOpcode>(opcode), kLongOperand);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value);
  fPC += 3;
}

void TFunctionState::Emit(unsigned opcode, long value) {
  CheckOperand(opcode, value);
  if (value <= kShortOperandLimit) {
    EmitOne(InstructionByte(static_cast<EOpcode>(opcode), static_cast<unsigned>(value)));
  } else {
    EmitThree(opcode, value);
  }
}

long TFunctionState::EmitPlaceholder() {
  long offset = fPC;
  EmitThree(kOpBranch, 0);
  return offset;
}

void TFunctionState::Backpatch(long offset, unsigned opcode, long value) {
  CheckOperand(opcode, value);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(BinaryData(fInstructions.Get())) + offset;
  bytes[0] = InstructionByte(static_cast<EOpcode>(opcode), kLongOperand);
  bytes[1] = static_cast<uint8_t>(value >> 8);
  bytes[2] = static_cast<uint8_t>(value);
}

// The first literal equal to the value: a magic pointer only as the identical reference, anything else
// by `EQRef` (identity, with equal-named symbols equal).
long TFunctionState::LitOffset(const RefVar& value) {
  Ref v = value.Get();
  if (!ISPTR(v)) {
    auto found = fWordLiterals.find(v);
    if (found != fWordLiterals.end()) return found->second;
  } else {
    const Ref* slots = Slots(fLiterals.Get());
    uint32_t valueHash;
    if (PlainSymbol(v, &valueHash)) {
      // A symbol equals only itself and symbols of its stored hash: another plain symbol of another
      // hash, or a plain object of another class, is passed over without the whole compare.
      for (long i : fObjectLiterals) {
        Ref literal = slots[i];
        if (literal == v) return i;
        uint32_t literalHash;
        bool plain;
        if (PlainSymbol(literal, &literalHash, &plain) ? literalHash != valueHash : plain) continue;
        if (EQRef(literal, v)) return i;
      }
      return AppendLiteral(value);
    }
    for (long i : fObjectLiterals) {
      if (EQRef(slots[i], v)) return i;
    }
  }
  return AppendLiteral(value);
}

long TFunctionState::AppendLiteral(const RefVar& value) {
  long length = Length(fLiterals.Get());
  if (fLiteralCount == length) SetLength(fLiterals, length + kLiteralsStep);
  Ref v = value.Get();
  Slots(fLiterals.Get())[fLiteralCount] = v;
  if (ISPTR(v)) {
    fObjectLiterals.push_back(fLiteralCount);
  } else {
    fWordLiterals.emplace(v, fLiteralCount);
  }
  return fLiteralCount++;
}

// ---- Variables and constants ------------------------------------------------------------------

// Every name is checked against the constants in scope, the first declaration of a function
// included, and a name already declared is not added twice.
void TFunctionState::AddLocals(const RefVar& names) {
  if (ISNIL(fLocals.Get())) {
    RefVar arrayClass(RSSYMarray);
    fLocals = AllocateArray(arrayClass, 0);
  }
  RefVar protoTag(RSSYM_proto);
  long count = Length(names.Get());
  for (long i = 0; i < count; ++i) {
    RefVar name(Slots(names.Get())[i]);
    if (!SameSymbol(name, protoTag)) {
      for (TFunctionState* f = this; f != nullptr; f = f->fParent) {
        if (f->IsLocalConstant(name)) fCompiler->Error(kCompErrConstantAndLocal, name);
        if (f->IsLocalVariable(name)) break;
      }
    }
    std::string folded = FoldedName(name);
    if (fLocalNames.insert(folded).second) {
      fLocalList.push_back(std::move(folded));
      AddArraySlot(fLocals, name);
    }
  }
}

bool TFunctionState::IsLocalVariable(const RefVar& name) const {
  if (fLocalNames.empty() && fArgumentNames.empty()) return false;
  // The parser's names are mostly the very symbols that were declared.
  Ref symbol = name.Get();
  if (fArgumentList.size() + fLocalList.size() <= kIdentityScanLimit) {
    const Ref* arguments = Slots(fArguments.Get());
    for (long i = 0; i < fDeclaredArgCount; ++i)
      if (arguments[i] == symbol) return true;
    // The locals' folded names are one for each of their symbols.
    if (!fLocalList.empty()) {
      const Ref* locals = Slots(fLocals.Get());
      for (size_t i = 0; i < fLocalList.size(); ++i)
        if (locals[i] == symbol) return true;
    }
  }
  char buffer[64];
  std::string longer;
  std::string_view folded = FoldedNameView(name.Get(), buffer, &longer);
  if (fLocalList.size() + fArgumentList.size() <= kScannedNamesLimit) {
    for (const std::string& local : fLocalList)
      if (local == folded) return true;
    for (const std::string& argument : fArgumentList)
      if (argument == folded) return true;
    return false;
  }
  return fLocalNames.find(folded) != fLocalNames.end() || fArgumentNames.find(folded) != fArgumentNames.end();
}

long TFunctionState::VariableIndex(const RefVar& name) const {
  if (CompactLayout()) {
    const SVarLocation* entry = FindVarLocation(name);
    return entry != nullptr && entry->place == EVarPlace::kInteger ? entry->value : -1;
  }
  if (!IsFrame(fArgFrame.Get())) ThrowBadTypeWithFrameData(kFramesErrNotAFrame, fArgFrame);
  return FrameSlotPosition(fArgFrame.Get(), name);
}

// A nested function's frame holds `_proto` (the enclosing function's frame) and its constants.
void TFunctionState::MakeConstantsFrame() {
  if (fParent == nullptr || NOTNIL(fConstants.Get())) return;
  fParent->MakeConstantsFrame();
  RefVar constants(AllocateFrame());
  RefVar protoTag(RSSYM_proto);
  RefVar enclosing(fParent->fConstants.Get());
  SetFrameSlot(constants, protoTag, enclosing);
  fConstants = constants;
}

bool TFunctionState::IsLocalConstant(const RefVar& name) const {
  // Not made yet, the frame would hold `_proto` alone.
  if (fParent != nullptr && ISNIL(fConstants.Get())) return SameSymbol(name, RefVar(RSSYM_proto));
  return IsFrame(fConstants.Get()) && FrameHasSlotRef(fConstants.Get(), name);
}

bool TFunctionState::IsConstant(const RefVar& name) const {
  RefVar protoTag(RSSYM_proto);
  if (SameSymbol(name, protoTag)) return false;
  for (const TFunctionState* f = this; f != nullptr; f = f->fParent) {
    if (f->IsLocalConstant(name)) return true;
    if (f->IsLocalVariable(name)) return false;
  }
  return false;
}

void TFunctionState::AddConstant(const RefVar& name, const RefVar& value) {
  if (IsLocalVariable(name)) fCompiler->Error(kCompErrConstantAndLocal, name);
  MakeConstantsFrame();
  SetFrameSlot(fConstants, name, value);
}

Ref TFunctionState::GetConstantValue(const RefVar& name, long* found) {
  if (fParent != nullptr && ISNIL(fConstants.Get())) {
    // Without a frame of its own, the function's constants are those of the nearest enclosing frame;
    // that is not so for `_proto` itself, nor where the outermost frame is missing.
    const TFunctionState* holder = fParent;
    while (holder->fParent != nullptr && ISNIL(holder->fConstants.Get()))
      holder = holder->fParent;
    if (!SameSymbol(name, RefVar(RSSYM_proto)) && NOTNIL(holder->fConstants.Get())) {
      return GetProtoVariable(holder->fConstants, name, found);
    }
    MakeConstantsFrame();
  }
  if (ISNIL(fConstants.Get())) ThrowExInterpreterWithSymbol(kInterpErrNilContext, name);
  return GetProtoVariable(fConstants, name, found);
}

bool TFunctionState::NoteVarReference(const RefVar& name) {
  if (IsLocalVariable(name)) {
    if (fVarLocationsMade) VarLocation(name, EVarSource::kOther, -1).place = EVarPlace::kClosed;
    return true;
  }
  if (fParent != nullptr && fParent->NoteVarReference(name)) {
    fUsesOuterVariables = true;
    return true;
  }
  return false;
}

void TFunctionState::NoteMsgEnvReference(int component) {
  for (TFunctionState* f = this; f != nullptr; f = f->fParent) {
    if (component == 0) {
      f->fNeedsReceiver = true;
    } else {
      f->fNeedsImplementor = true;
    }
  }
}

// ---- Storage of the variables -----------------------------------------------------------------

long TFunctionState::LocalCount() const {
  return IsArray(fLocals.Get()) ? Length(fLocals.Get()) : 0;
}

void TFunctionState::DeclarationsFinished() {
  fArgCount = Length(fArguments.Get());
  fLocalCount = LocalCount();
}

// ---- Where the variables live --------------------------------------------------------------

Ref TFunctionState::VarLocationSymbol(const SVarLocation& entry) const {
  switch (entry.source) {
    case EVarSource::kArgument:
      return Slots(fArguments.Get())[entry.index];
    case EVarSource::kLocal:
      return Slots(fLocals.Get())[entry.index];
    case EVarSource::kOther:
      break;
  }
  return Slots(fOtherVarNames.Get())[entry.index];
}

const TFunctionState::SVarLocation* TFunctionState::FindVarLocation(const RefVar& name) const {
  if (fVarLocations.empty()) return nullptr;
  // The parser's names are mostly the very symbols the entries were made of.
  Ref symbol = name.Get();
  if (fVarLocations.size() <= kIdentityScanLimit) {
    const Ref* sources[] = {Slots(fArguments.Get()), fLocalList.empty() ? nullptr : Slots(fLocals.Get()),
                            ISNIL(fOtherVarNames.Get()) ? nullptr : Slots(fOtherVarNames.Get())};
    for (const SVarLocation& entry : fVarLocations)
      if (sources[static_cast<int>(entry.source)][entry.index] == symbol) return &entry;
  }
  char buffer[64];
  std::string longer;
  std::string_view folded = FoldedNameView(name.Get(), buffer, &longer);
  if (fVarLocations.size() <= kIdentityScanLimit) {
    for (const SVarLocation& entry : fVarLocations)
      if (entry.folded == folded) return &entry;
    return nullptr;
  }
  auto found = fVarLocationIndex.find(folded);
  return found != fVarLocationIndex.end() ? &fVarLocations[found->second] : nullptr;
}

TFunctionState::SVarLocation* TFunctionState::FindVarLocation(const RefVar& name) {
  return const_cast<SVarLocation*>(static_cast<const TFunctionState*>(this)->FindVarLocation(name));
}

TFunctionState::SVarLocation& TFunctionState::VarLocation(const RefVar& name, EVarSource source, long index) {
  if (SVarLocation* entry = FindVarLocation(name)) return *entry;
  if (source == EVarSource::kOther) {
    if (ISNIL(fOtherVarNames.Get())) {
      RefVar arrayClass(RSSYMarray);
      fOtherVarNames = AllocateArray(arrayClass, 0);
    }
    index = Length(fOtherVarNames.Get());
    AddArraySlot(fOtherVarNames, name);
  }
  return AddVarLocation(FoldedName(name.Get()), source, index);
}

TFunctionState::SVarLocation& TFunctionState::AddVarLocation(std::string folded, EVarSource source, long index) {
  fVarLocations.push_back({std::move(folded), source, index, EVarPlace::kNothing, 0});
  if (fVarLocations.size() > kIdentityScanLimit) {
    // Indexed once the entries are too many to compare one by one.
    for (size_t k = fVarLocationIndex.size(); k < fVarLocations.size(); ++k)
      fVarLocationIndex.emplace(fVarLocations[k].folded, k);
  }
  return fVarLocations.back();
}

bool TFunctionState::VarLocated(const RefVar& name) const {
  const SVarLocation* entry = FindVarLocation(name);
  return entry != nullptr && entry->place == EVarPlace::kInteger;
}

std::vector<const TFunctionState::SVarLocation*> TFunctionState::ListedVarLocations() const {
  std::vector<const SVarLocation*> listed;
  listed.reserve(fVarLocations.size());
  for (const SVarLocation& entry : fVarLocations)
    listed.push_back(&entry);
  if (static_cast<long>(listed.size()) >= kMapSortThreshold) {
    std::sort(listed.begin(), listed.end(), [this](const SVarLocation* a, const SVarLocation* b) {
      return SymbolCompare(VarLocationSymbol(*a), VarLocationSymbol(*b)) < 0;
    });
  }
  return listed;
}

void TFunctionState::ComputeInitialVarLocs() {
  fVarLocationsMade = true;
  long locals = LocalCount();
  fVarLocations.reserve(static_cast<size_t>(fArgCount + locals));
  RefVar name;
  for (long i = 0; i < fArgCount; ++i) {
    name = Slots(fArguments.Get())[i];
    SVarLocation& entry = VarLocation(name, EVarSource::kArgument, i);
    entry.place = EVarPlace::kInteger;
    entry.value = 0;
  }
  // The locals' names are distinct and folded already (one for each element of the locals); only
  // those of an argument's name have an entry.
  for (long i = 0; i < locals; ++i) {
    const std::string& folded = fLocalList[static_cast<size_t>(i)];
    SVarLocation* entry = nullptr;
    if (fArgumentNames.find(folded) != fArgumentNames.end()) {
      name = Slots(fLocals.Get())[i];
      entry = FindVarLocation(name);
    }
    if (entry == nullptr) entry = &AddVarLocation(folded, EVarSource::kLocal, i);
    entry->place = EVarPlace::kInteger;
    entry->value = 0;
  }
}

void TFunctionState::CountVarReference(const RefVar& name) {
  SVarLocation& entry = VarLocation(name, EVarSource::kOther, -1);
  if (entry.place == EVarPlace::kInteger) {
    ++entry.value;
  } else if (entry.place == EVarPlace::kNothing) {
    entry.place = EVarPlace::kInteger;
    entry.value = 1;
  }
}

void TFunctionState::ComputeArgFrame() {
  RefVar arrayClass(RSSYMarray);
  // The three reserved tags, written into the array made for them.
  static_assert(kReservedArgFrameSlots == 3);
  RefVar tags(AllocateArray(arrayClass, kReservedArgFrameSlots));
  Ref* reserved = Slots(tags.Get());
  reserved[0] = RSSYM_nextargframe;
  reserved[1] = RSSYM_parent;
  reserved[2] = RSSYM_implementor;
  RefVar tag;

  if (!CompactLayout()) {
    // Every variable lives in the argument frame: the arguments, then the locals that are not also
    // arguments (one slot per name).
    for (long i = 0; i < fArgCount; ++i) {
      tag = Slots(fArguments.Get())[i];
      AddArraySlot(tags, tag);
    }
    long locals = LocalCount();
    for (long i = 0; i < locals; ++i) {
      tag = Slots(fLocals.Get())[i];
      if (!ArrayHolds(fArguments.Get(), tag)) AddArraySlot(tags, tag);
    }
    RefVar map(AllocateMapWithTags(gNoRef, tags));
    fArgFrame = AllocateFrameWithMap(map);
    fStackLocalCount = 0;
    return;
  }

  if (fArgCount > kMaxOperand) fCompiler->Error(kCompErrSyntax, RefVar(MakeString(kTooManyArgumentsMessage)));

  // Arguments that stay on the stack are placed after the locals are numbered.
  RefVar name;
  for (long i = 0; i < fArgCount; ++i) {
    name = Slots(fArguments.Get())[i];
    SVarLocation* entry = FindVarLocation(name);
    if (entry != nullptr && entry->place == EVarPlace::kInteger) entry->place = EVarPlace::kNothing;
  }

  // The locals in slot order: a counted one gets the next stack location, a closed one a slot of the
  // argument frame after the reserved three.
  long next = fArgCount + kReservedArgFrameSlots;
  for (const SVarLocation* listed : ListedVarLocations()) {
    SVarLocation& entry = *const_cast<SVarLocation*>(listed);
    if (entry.place == EVarPlace::kInteger) {
      entry.value = next++;
    } else if (entry.place == EVarPlace::kClosed) {
      name = VarLocationSymbol(entry);
      AddArraySlot(tags, name);
    }
  }

  for (long i = 0; i < fArgCount; ++i) {
    name = Slots(fArguments.Get())[i];
    SVarLocation* entry = FindVarLocation(name);
    if (entry == nullptr || entry->place == EVarPlace::kNothing) {
      SVarLocation& located = VarLocation(name, EVarSource::kArgument, i);
      located.place = EVarPlace::kInteger;
      located.value = i + kReservedArgFrameSlots;
    }
  }

  fStackLocalCount = next - (fArgCount + kReservedArgFrameSlots);
  if (fStackLocalCount > kNumArgsLocalsLimit) {
    fCompiler->Error(kCompErrSyntax, RefVar(MakeString(kTooManyVariablesMessage)));
  }

  bool nested = fParent != nullptr;
  bool anyClosed = Length(tags.Get()) > kReservedArgFrameSlots;
  if (!anyClosed && !(nested && (fNeedsReceiver || fNeedsImplementor || fUsesOuterVariables))) {
    fArgFrame = NILREF;
    return;
  }
  RefVar map(AllocateMapWithTags(gNoRef, tags));
  fArgFrame = AllocateFrameWithMap(map);
  if (nested) {
    // The integer 0 tells the closure maker to leave the receiver or implementor out.
    Ref* slots = Slots(fArgFrame.Get());
    if (!fNeedsReceiver) slots[kArgFrameParentSlot] = MAKEINT(0);
    if (!fNeedsImplementor) slots[kArgFrameImplementorSlot] = MAKEINT(0);
  }
}

void TFunctionState::CopyClosedArgs() {
  RefVar name;
  for (long i = 0; i < fArgCount; ++i) {
    name = Slots(fArguments.Get())[i];
    bool located = CompactLayout()
                       ? VarLocated(name)
                       : (IsFrame(fArgFrame.Get()) && FrameSlotPosition(fArgFrame.Get(), name) >= 0);
    if (located) continue;
    Emit(kOpGetVar, i + kReservedArgFrameSlots);
    Emit(kOpFindAndSetVar, LitOffset(name));
  }
}

void TFunctionState::WarnIfParent(const RefVar& name) {
  RefVar parentTag(RSSYM_parent);
  if (SameSymbol(name, parentTag)) fCompiler->Warning(kParentReferenceWarning);
}

// Every entry of the variable locations is of a variable of this function, and each of those has one
// once they are made: one look-up answers both whether the name is local and where it lives.
long TFunctionState::LocalIndex(const RefVar& name) const {
  if (CompactLayout() && fVarLocationsMade) {
    const SVarLocation* entry = FindVarLocation(name);
    return entry != nullptr && entry->place == EVarPlace::kInteger ? entry->value : -1;
  }
  return IsLocalVariable(name) ? VariableIndex(name) : -1;
}

void TFunctionState::EmitVarGet(const RefVar& name) {
  WarnIfParent(name);
  long index = LocalIndex(name);
  if (index >= 0) {
    Emit(kOpGetVar, index);
  } else {
    Emit(kOpFindVar, LitOffset(name));
  }
}

void TFunctionState::EmitVarSet(const RefVar& name) {
  WarnIfParent(name);
  long index = LocalIndex(name);
  if (index >= 0) {
    Emit(kOpSetVar, index);
  } else {
    Emit(kOpFindAndSetVar, LitOffset(name));
  }
}

void TFunctionState::EmitVarIncr(const RefVar& name) {
  long index = LocalIndex(name);
  if (index < 0) fCompiler->Error(kCompErrSyntax, RefVar(MakeString(kForLoopClosureMessage)));
  Emit(kOpIncrVar, index);
}

// ---- Loops -----------------------------------------------------------------------------------

void TFunctionState::BeginLoop() {
  fLoop = std::make_unique<TLoopState>(this, std::move(fLoop), fTryDepth);
}

long TFunctionState::AddLoopExit() {
  if (fLoop == nullptr) ThrowMsg(kBreakOutsideLoopMessage);
  // Left installed, a `try`'s handlers would catch a later throw of this function and run a handler
  // of a block that is over.
  for (long open = fTryDepth; open > fLoop->TryDepth(); --open)
    EmitThree(kOpSimple, kSimplePopHandlers);
  long offset = EmitPlaceholder();
  fLoop->AddExit(offset);
  return offset;
}

void TFunctionState::EndLoop() {
  fLoop->PatchExits(fPC);
  std::unique_ptr<TLoopState> enclosing = fLoop->ReleaseEnclosing();
  fLoop = std::move(enclosing);
}

// ---- The code block ---------------------------------------------------------------------------

long TFunctionState::CachedConstantLiteral(const RefVar& name) const {
  Ref index = OwnSlot(fConstantLiteralCache.Get(), name);
  return ISINT(index) ? static_cast<long>(RINT(index)) : -1;
}

void TFunctionState::CacheConstantLiteral(const RefVar& name, long index) {
  if (ISNIL(fConstantLiteralCache.Get())) fConstantLiteralCache = AllocateFrame();
  RefVar value(MAKEINT(index));
  SetFrameSlot(fConstantLiteralCache, name, value);
}

// The debugger's names (class `dbg1`): a count C, the C names of the argument-frame slots after the
// reserved three (this function's, then each enclosing function's outwards); then per argument its
// name, or for one kept in the argument frame the index of its name in the first part; then the
// names of the stack locals in location order.
Ref TFunctionState::DebugArray() const {
  RefVar debugClass(Intern("dbg1"));
  // Counted first and made at its size; nothing allocates while the names are written.
  long first = fArgCount + kReservedArgFrameSlots;
  // An argument frame's tags, as many as its map's chain holds.
  auto tagCount = [](const TFunctionState* f) {
    return ComputeMapSize(RefVar(ObjectPtr(f->fArgFrame.Get())->objClass));
  };
  long frameNames = 0;
  for (const TFunctionState* f = this; f != nullptr; f = f->fParent) {
    if (f->HasArgFrame()) frameNames += std::max(tagCount(f) - kReservedArgFrameSlots, 0L);
  }
  // The stack locals: every variable located past the arguments.
  std::vector<std::pair<long, const SVarLocation*>> locals;  // location, entry
  for (const SVarLocation& entry : fVarLocations) {
    if (entry.place == EVarPlace::kInteger && entry.value >= first) locals.emplace_back(entry.value, &entry);
  }
  std::sort(locals.begin(), locals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  long total = 1 + frameNames + fArgCount + static_cast<long>(locals.size());
  RefVar names(AllocateArray(debugClass, total));

  Ref* slots = Slots(names.Get());
  long next = 1;
  std::vector<SortedMapTag> tags;
  for (const TFunctionState* f = this; f != nullptr; f = f->fParent) {
    if (!f->HasArgFrame()) continue;
    tags.resize(static_cast<size_t>(tagCount(f)));
    long count = GetFrameMapTags(f->fArgFrame.Get(), tags.data(), 0);
    for (long i = kReservedArgFrameSlots; i < count; ++i)
      slots[next++] = tags[static_cast<size_t>(i)].tag;
  }
  slots = Slots(names.Get());
  slots[0] = MAKEINT(frameNames);

  for (long i = 0; i < fArgCount; ++i) {
    Ref name = Slots(fArguments.Get())[i];
    if (VarLocated(RefVar(name))) {
      slots[next++] = name;
      continue;
    }
    long index = 1;
    while (index <= frameNames && !SameSymbol(slots[index], name))
      ++index;
    slots[next++] = MAKEINT(index <= frameNames ? index : 0);
  }
  for (const auto& [location, entry] : locals)
    slots[next++] = VarLocationSymbol(*entry);
  DirtyObject(names.Get());
  return names;
}

namespace {

// Sets a slot of a fresh code block, found among its map's own tags by identity when the map is a
// single one, else as any slot is set.
void SetCodeBlockSlot(const RefVar& block, Ref tag, const RefVar& value) {
  ObjHeader* object = ObjectPtr(block.Get());
  ObjHeader* map = ObjectPtr(object->objClass);
  long count = UnsafeArrayLength(object);
  if (ISNIL(map->Slots()[0]) && UnsafeArrayLength(map) == count + 1) {
    for (long k = 0; k < count; ++k) {
      if (map->Slots()[1 + k] == tag) {
        object->Slots()[k] = value.Get();
        DirtyObject(block.Get());
        return;
      }
    }
  }
  RefVar tagVar(tag);
  SetFrameSlot(block, tagVar, value);
}

}  // namespace

Ref TFunctionState::MakeCodeBlock() {
  SetLength(fLiterals, fLiteralCount);
  SetLength(fInstructions, fPC);

  bool debug = fFunctionNumber >= 0 || fRetainVariableNames;
  RefVar prototype(debug ? gDebugCodeBlockPrototype : gCodeBlockPrototype);
  RefVar block(Clone(prototype));
  RefVar value;
  if (fFunctionNumber >= 0) {
    value = MAKEINT(fFunctionNumber);
    SetCodeBlockSlot(block, RSSYMdebuggerinfo, value);
  }

  SetCodeBlockSlot(block, RSSYMinstructions, fInstructions);
  value = fLiteralCount > 0 ? fLiterals.Get() : NILREF;
  SetCodeBlockSlot(block, RSSYMliterals, value);
  value =
      CompactLayout() ? MAKEINT((fStackLocalCount << kNumArgsLocalsShift) + fArgCount) : MAKEINT(fArgCount);
  SetCodeBlockSlot(block, RSSYMnumargs, value);
  if (CompactLayout()) {
    value = kPlainCodeBlockClass;
    SetCodeBlockSlot(block, RSSYMclass, value);
    if (fFunctionNumber < 0 && fRetainVariableNames) {
      value = DebugArray();
      if (Length(value.Get()) >= 2) SetCodeBlockSlot(block, RSSYMdebuggerinfo, value);
    }
  }
  SetCodeBlockSlot(block, RSSYMargframe, fArgFrame);

  if (gPrintLiteralsFlag && gREPout != nullptr) {
    value = fLiteralCount > 0 ? fLiterals.Get() : NILREF;
    PrintCompilerObject(value, 0);
    gREPout->Print("\r");
  }
  return block;
}
