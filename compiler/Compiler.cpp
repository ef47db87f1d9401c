// The compiler object's life (its parser stacks and look-ahead) and the way it reports compile
// errors and warnings.
#include "compiler/Compiler.h"

#include "base/Exceptions.h"
#include "base/Memory.h"
#include "compiler/CompilerErrors.h"
#include "compiler/FunctionState.h"
#include "objects/REPOutput.h"

Ref yylval = NILREF;
Ref yyval = NILREF;

namespace {

long gLiveCompilers = 0;

}  // namespace

TCompiler::ParserRoots::ParserRoots() {
  if (gLiveCompilers++ == 0) {
    yylval = NILREF;
    yyval = NILREF;
    AddGCRoot(yylval);
    AddGCRoot(yyval);
  }
}

TCompiler::ParserRoots::~ParserRoots() {
  if (--gLiveCompilers == 0) {
    RemoveGCRoot(yyval);
    RemoveGCRoot(yylval);
    yylval = NILREF;
    yyval = NILREF;
  }
}

void TCompiler::StateStackDeleter::operator()(uint16_t* states) const {
  DisposPtr(reinterpret_cast<Ptr>(states));
}

TCompiler::TCompiler(TInputStream* stream, long kind) : fStream(stream), fKind(kind) {
  fLookaheadValue = std::make_unique<RefStruct>(NILREF);
  uint16_t* states = reinterpret_cast<uint16_t*>(NewPtr(kInitialParserStackSize * sizeof(uint16_t)));
  if (states == nullptr) OutOfMemory();
  fStateStack.reset(states);
  RefVar stackClass(Intern("yaccStack"));
  fValueStack = std::make_unique<RefStruct>(AllocateArray(stackClass, kInitialParserStackSize));
  // The parser keeps a direct pointer into the value stack's slots: it must not move.
  LockRef(fValueStack->Get());
  fValueSlots = Slots(fValueStack->Get());
}

TCompiler::~TCompiler() {
  DeleteFunctionStates();
  UnlockRef(fValueStack->Get());
  if (fNameSymbols) UnlockRef(fNameSymbols->Get());
}

void TCompiler::DeleteFunctionStates() {
  TFunctionState* state = fFunctionList;
  fFunctionList = nullptr;
  fFunction = nullptr;
  while (state != nullptr) {
    TFunctionState* next = state->Next();
    delete state;
    state = next;
  }
}

void TCompiler::Error(long code) {
  ThrowError(code, nullptr, ErrorLine());
}

void TCompiler::Error(long code, const RefVar& value) {
  ThrowError(code, &value, ErrorLine());
}

// While the source is read, the line being read; once the statement is parsed (the reader may be
// lines past it), the line where it began.
int64_t TCompiler::ErrorLine() const {
  return fStatementParsed && fStatementLine >= 0 ? fStatementLine : fStream->fLineNumber;
}

void TCompiler::ThrowError(long code, const RefVar* value, int64_t line) {
  RefVar frame(AllocateFrame());
  SetFrameSlot(frame, RefVar(RSSYMerrorcode), RefVar(MAKEINT(code)));
  if (value != nullptr) SetFrameSlot(frame, RefVar(RSSYMvalue), *value);
  SetFrameSlot(frame, RefVar(Intern("filename")), RefVar(MakeString(fStream->GetFilename())));
  SetFrameSlot(frame, RefVar(Intern("lineNumber")), RefVar(MAKEINT(line)));
  ThrowRefException(exCompilerWithFrameData, frame);
}

void TCompiler::Warning(const char* text) {
  if (gREPout == nullptr) return;
  gREPout->Print(kWarningFormat, fStream->GetFilename(), static_cast<int>(ErrorLine()), text);
}
