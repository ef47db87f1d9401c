// The compiler's entry points: a compilation from parse to code block, the string and file front
// ends, the script function `Compile`, and the tables that every compiler shares. A compilation's
// function states are deleted however it ends.
#include "compiler/CompilerEntry.h"

#include <cstdio>

#include "base/Exceptions.h"
#include "compiler/Compiler.h"
#include "compiler/CompilerErrors.h"
#include "compiler/FunctionState.h"
#include "compiler/InputStream.h"
#include "compiler/ParseTree.h"
#include "compiler/Tokens.h"
#include "interpreter/Instructions.h"
#include "interpreter/InterpreterSetup.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ObjectSystem.h"
#include "objects/REPOutput.h"

Ref gConstantFunctions = NILREF;

namespace {

long gSharedTableUsers = 0;

// The global `constantfunctions`, made an empty frame when it is NIL.
void TakeConstantFunctions() {
  if (!IsFrame(gVarFrame)) return;
  RefVar name(Intern("constantfunctions"));
  RefVar frame(GetFrameSlotRef(gVarFrame, name));
  if (ISNIL(frame.Get())) {
    frame = AllocateFrame();
    RefVar globals(gVarFrame);
    SetFrameSlot(globals, name, frame);
  }
  gConstantFunctions = frame;
}

void ReleaseSharedTables() {
  RemoveGCRoot(gConstantFunctions);
  gConstantFunctions = NILREF;
}

// Deletes a compilation's function states when it ends, by return or by exception.
class TFunctionStatesOwner {
 public:
  explicit TFunctionStatesOwner(TCompiler* compiler) : fCompiler(compiler) {}
  ~TFunctionStatesOwner() { fCompiler->DeleteFunctionStates(); }
  TFunctionStatesOwner(const TFunctionStatesOwner&) = delete;
  TFunctionStatesOwner& operator=(const TFunctionStatesOwner&) = delete;

 private:
  TCompiler* fCompiler;
};

// The level of the global `compilercompatibility`: its integer, else 1.
long ReadCompatibilityLevel() {
  if (!IsFrame(gVarFrame)) return 1;
  RefVar name(Intern("compilercompatibility"));
  Ref level = GetFrameSlotRef(gVarFrame, name);
  return ISINT(level) ? static_cast<long>(RINT(level)) : 1;
}

}  // namespace

// The tables exist while any compiler does: made by the outermost one, released with it.
TCompiler::SharedTables::SharedTables() {
  if (gSharedTableUsers++ > 0) return;
  gConstantFunctions = NILREF;
  AddGCRoot(gConstantFunctions);
  try {
    TakeConstantFunctions();
  } catch (...) {
    ReleaseSharedTables();
    --gSharedTableUsers;
    throw;
  }
}

TCompiler::SharedTables::~SharedTables() {
  if (--gSharedTableUsers == 0) ReleaseSharedTables();
}

// ---- Compiling --------------------------------------------------------------------------------

Ref TCompiler::Compile() {
  return CompileStatements(false);
}

Ref TCompiler::CompileFunction() {
  return CompileStatements(true);
}

Ref TCompiler::CompileStatements(bool oneFunction) {
  DeleteFunctionStates();
  fStatementLine = -1;
  fStatementParsed = false;
  fFunctionCounter = nullptr;
  int failed = Parser();
  fStatementParsed = true;
  RefVar statements(yyval);
  RefVar arrayClass(RSSYMarray);
  RefVar sequence;
  if (!oneFunction) sequence = AllocatePT1(tokenBEGIN, statements);
  yyval = NILREF;
  yylval = NILREF;
  if (failed != 0) return NILREF;

  RefVar function;
  if (oneFunction) {
    if (!IsArray(statements.Get()) || Length(statements.Get()) != 1) ThrowMsg(kNotOneFunctionMessage);
    function = Slots(statements.Get())[0];
    if (!IsArray(function.Get()) || NodeKind(function.Get()) != tokenFUNC) ThrowMsg(kNotOneFunctionMessage);
  }

  fCompatibilityLevel = ReadCompatibilityLevel();
  fVariableNamesRead = false;
  FindStackLimit();
  TFunctionStatesOwner owner(this);

  RefVar body;
  RefVar arguments;
  if (oneFunction) {
    arguments = Slots(function.Get())[1];
    body = Slots(function.Get())[2];
  } else {
    arguments = AllocateArray(arrayClass, 0);
    body = sequence;
  }
  NewFunctionState(arguments, nullptr, fFunctionCounter);
  WalkForDeclarations(body);
  WalkForClosures(body);
  if (!oneFunction) {
    long count = Length(statements.Get());
    if (count > 0 && IsArray(Slots(statements.Get())[count - 1]) &&
        NodeKind(Slots(statements.Get())[count - 1]) == tokenEQL) {
      Warning(kEqualAtTopLevelWarning);
    }
  }
  fFunction->CopyClosedArgs();
  WalkForCode(body, false);
  RefVar block(EndFunction());
  return block;
}

bool TCompiler::RetainVariableNames() {
  if (fVariableNamesRead) return fRetainVariableNames;
  fRetainVariableNames = true;
  if (IsFrame(gVarFrame)) {
    RefVar noNames(Intern("dbgnovarnames"));
    RefVar keepNames(Intern("dbgkeepvarnames"));
    if (FrameHasSlotRef(gVarFrame, noNames)) {
      fRetainVariableNames = ISNIL(GetFrameSlotRef(gVarFrame, noNames));
    } else if (FrameHasSlotRef(gVarFrame, keepNames)) {
      fRetainVariableNames = NOTNIL(GetFrameSlotRef(gVarFrame, keepNames));
    }
  }
  fVariableNamesRead = true;
  return fRetainVariableNames;
}

// ---- Front ends -------------------------------------------------------------------------------

Ref ParseString(const RefVar& source) {
  TStringInputStream stream(source);
  TCompiler compiler(&stream, kCompileString);
  RefVar block(compiler.Compile());
  return block;
}

Ref CompileFunctionString(const RefVar& source) {
  TStringInputStream stream(source);
  TCompiler compiler(&stream, kCompileString);
  RefVar block(compiler.CompileFunction());
  return block;
}

void ThrowExCompilerWithBadValue(long code, const RefVar& value) {
  RefVar frame(AllocateFrame());
  RefVar tag(RSSYMerrorcode);
  RefVar slot(MAKEINT(code));
  SetFrameSlot(frame, tag, slot);
  tag = RSSYMvalue;
  SetFrameSlot(frame, tag, value);
  ThrowRefException(exCompilerWithFrameData, frame);
}

Ref FCompile(const RefVar&, const RefVar& source) {
  return ParseString(source);
}

void RegisterCompilerNatives() {
  RegisterNativeFunction("FCompile", FCompile, 1);
}

void PrintCompilerObject(const RefVar& object, long indent) {
  if (gREPout != nullptr) gREPout->ConsumeFrame(object, 0, indent);
}

namespace {

// Whether a global variable holds something other than NIL.
bool GlobalSwitch(const char* name) {
  if (!IsFrame(gVarFrame)) return false;
  RefVar tag(Intern(name));
  return NOTNIL(GetFrameSlotRef(gVarFrame, tag));
}

// A compile or run error of a file's statement names the file and the line when it does not already:
// for a run error the line where the statement began.
void AddSourcePosition(Exception* e, TInputStream& stream, int64_t line) {
  if (ExceptionDataKind(e->name) != EExceptionData::kRefStruct || e->data == nullptr) return;
  RefVar frame(static_cast<RefStruct*>(e->data)->Get());
  if (!IsFrame(frame.Get())) return;
  RefVar tag(Intern("filename"));
  if (NOTNIL(GetFrameSlotRef(frame.Get(), tag))) return;
  RefVar value(MakeString(stream.GetFilename()));
  SetFrameSlot(frame, tag, value);
  tag = Intern("lineNumber");
  value = MAKEINT(line);
  SetFrameSlot(frame, tag, value);
}

// Reads past white space and NUL characters up to the next statement. A NUL ends a file's statement
// like the end of the input, so a run of them would otherwise cost a whole compilation each; answers
// whether one was passed (each would have given an empty statement, whose result is NIL).
bool SkipEmptyStatements(TInputStream& stream) {
  constexpr UniChar kNul = 0, kTab = 9, kLineFeed = 10, kCarriageReturn = 13, kSpace = 32;
  bool passed = false;
  for (;;) {
    UniChar c = stream.GetChar();
    if (c == kNul) {
      passed = true;
    } else if (c != kTab && c != kLineFeed && c != kCarriageReturn && c != kSpace) {
      stream.UngetChar(c);
      return passed;
    }
  }
}

// Closes the file when ParseFile ends, however it ends.
class TFileCloser {
 public:
  explicit TFileCloser(FILE* file) : fFile(file) {}
  ~TFileCloser() { std::fclose(fFile); }
  TFileCloser(const TFileCloser&) = delete;
  TFileCloser& operator=(const TFileCloser&) = delete;

 private:
  FILE* fFile;
};

}  // namespace

Ref ParseFile(const char* path, bool* failed) {
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) ThrowMsg(kCantOpenFileMessage);
  TFileCloser closer(file);
  TStdioInputStream stream(file, path);
  TCompiler compiler(&stream, kCompileFile);
  RefVar result;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    if (stream.End()) return;
    do {
      RefVar block(compiler.Compile());
      if (GlobalSwitch("showCodeBlocks") && gREPout != nullptr) {
        gREPout->Print("(#%lX) ", static_cast<unsigned long>(block.Get()));
        PrintCompilerObject(block, 0);
        gREPout->Print("\r");
      }
      RefVar globals(gVarFrame);
      result = NOTNIL(block.Get()) ? InterpretBlock(block, globals) : NILREF;
      if (GlobalSwitch("showLoadResults") && gREPout != nullptr) {
        gREPout->Print("[#%-6lX] ", static_cast<unsigned long>(result.Get()));
        PrintCompilerObject(result, 0);
        gREPout->Print("\r");
      }
      if (!compiler.HasLookahead() && SkipEmptyStatements(stream)) result = NILREF;
    } while (!stream.End() || compiler.HasLookahead());
  });
  if (e != nullptr) {
    AddSourcePosition(e, stream,
                      compiler.StatementLine() >= 0 ? compiler.StatementLine() : stream.fLineNumber);
    if (gREPout != nullptr) gREPout->ExceptionNotify(e);
    if (failed != nullptr) *failed = true;
  }
  return result;
}
