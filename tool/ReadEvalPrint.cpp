// The read-eval-print loop over the current translators. One pass never lets an exception of the code
// it runs escape: the exception is reported through the output translator and the loop goes on.
#include "tool/ReadEvalPrint.h"

#include <cstdarg>
#include <memory>
#include <string>

#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "tool/ObjectPrinter.h"
#include "tool/REPFormat.h"
#include "tool/ToolErrors.h"
#include "tool/Translators.h"

Ref gREPContext = NILREF;
int gREPLevel = 0;
unsigned char* gBreakLoopDone = nullptr;

namespace {

// The print depth that `REPInit` sets.
constexpr long kDefaultPrintDepth = 3;

bool sContextIsRoot = false;

void SetGlobal(const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(gVarFrame, tag, value);
}

Ref GlobalVariable(const char* name) {
  if (!IsFrame(gVarFrame)) return NILREF;
  RefVar tag(Intern(name));
  return GetFrameSlotRef(gVarFrame, tag);
}

// Makes a translator and initialises it; a translator whose Init fails (or throws) is deleted and
// null is answered (the exception goes on).
template <typename Translator>
Translator* InitialisedTranslator(Translator* made, void* settings) {
  if (made == nullptr) return nullptr;
  TExceptionHandler handler;
  long error = 0;
  if (handler.Run([&] { error = made->Init(settings); }) != nullptr) {
    made->Delete();
    handler.PassOn();
  }
  if (error != 0) {
    made->Delete();
    return nullptr;
  }
  return made;
}

// Raises the stack position of reference handles for one pass and, however the pass ends, lowers it
// again and releases the handles made in it.
class TREPPassHandles {
 public:
  TREPPassHandles() { IncrementCurrentStackPos(); }
  ~TREPPassHandles() {
    DecrementCurrentStackPos();
    ClearRefHandles();
  }
  TREPPassHandles(const TREPPassHandles&) = delete;
  TREPPassHandles& operator=(const TREPPassHandles&) = delete;
};

// The text of a string object in encoding 1, read within its byte length.
std::string EightBitString(const RefVar& string) {
  std::string text;
  long units = Length(string) / static_cast<long>(sizeof(UniChar));
  const UniChar* data = reinterpret_cast<const UniChar*>(BinaryData(string));
  for (long k = 0; k < units && data[k] != 0; ++k)
    text.push_back(static_cast<char>(A_CONST_CHAR(data[k])));
  return text;
}

// A copy of an error frame without its `filename` and `lineNumber` slots: the report shows those two
// in its first line and the rest as a frame, and the thrown frame itself is left as the script has it.
Ref FrameWithoutPlace(const RefVar& frame, const RefVar& fileTag, const RefVar& lineTag) {
  RefVar copy(AllocateFrame());
  RefVar map(ObjectPtr(frame)->objClass);
  long count = Length(frame);
  for (long k = 0; k < count; ++k) {
    RefVar tag(GetTag(map, k));
    if (EQRef(tag, fileTag) || EQRef(tag, lineTag)) continue;
    RefVar value(ObjectPtr(frame)->Slots()[k]);
    SetFrameSlot(copy, tag, value);
  }
  return copy;
}

void ReportRefException(Exception* exception) {
  auto* data = static_cast<RefStruct*>(exception->data);
  RefVar value(data != nullptr ? data->Get() : NILREF);
  if (IsFrame(value)) {
    RefVar fileTag(Intern("filename"));
    RefVar lineTag(Intern("lineNumber"));
    RefVar file(GetFrameSlotRef(value, fileTag));
    RefVar line(GetFrameSlotRef(value, lineTag));
    // The place is shown only when it can be: a file name that is a string and a line that is an
    // integer. Any other frame is shown whole.
    if (NOTNIL(file) && NOTNIL(line) && IsString(file) && ISINT(line)) {
      std::string fileText = EightBitString(file);
      RefVar rest(FrameWithoutPlace(value, fileTag, lineTag));
      long n = gREPout->Print("    File \"%s\"; Line %ld !!! Exception: %s ", fileText.c_str(),
                              static_cast<long>(RINT(line)), exception->name);
      PrintObject(rest, n);
      gREPout->Print("\r");
      return;
    }
  }
  long n = gREPout->Print("    !!! Exception: %s ", exception->name);
  PrintObject(value, n);
  gREPout->Print("\r");
}

}  // namespace

void HostInitREP(std::FILE* output, std::FILE* input) {
  RegisterREPTranslators();

  if (gREPin != nullptr) gREPin->Delete();
  gREPin = nullptr;
  if (input != nullptr) {
    SStdioInSettings settings{input, 0, kREPLineBufferSize};
    gREPin = InitialisedTranslator(MakeInTranslator(PStdioInTranslator::kClassInfo), &settings);
  } else {
    gREPin = InitialisedTranslator(MakeInTranslator(PNullInTranslator::kClassInfo), nullptr);
  }

  if (gREPout != nullptr) gREPout->Delete();
  gREPout = nullptr;
  if (output != nullptr) {
    gREPout = InitialisedTranslator(MakeOutTranslator(PStdioOutTranslator::kClassInfo), &output);
  } else {
    gREPout = InitialisedTranslator(MakeOutTranslator(PNullOutTranslator::kClassInfo), nullptr);
  }

  REPInit();
}

void REPInit() {
  if (gREPin == nullptr || gREPout == nullptr) {
    Throw(exCompiler, reinterpret_cast<void*>(kREPErrNoTranslators), nullptr);
  }
  RefVar vars(gVarFrame);
  RefVar functions(gFunctionFrame);
  SetGlobal("Trace", NILREF);
  SetGlobal("vars", vars);
  SetGlobal("functions", functions);
  SetGlobal("printDepth", MAKEINT(kDefaultPrintDepth));
  SetGlobal("prettyPrint", TRUEREF);

  if (sContextIsRoot) RemoveGCRoot(gREPContext);
  gREPContext = gVarFrame;
  AddGCRoot(gREPContext);
  sContextIsRoot = true;
  gREPLevel = 0;

  gREPout->Print("\rWelcome to VeltorScript!\r\r");
  gREPout->Prompt(gREPLevel);
  gREPout->Flush();
}

void REPAcceptLine() {
  if (gREPin == nullptr || gREPout == nullptr) return;
  TREPPassHandles handles;
  TExceptionHandler handler;
  Exception* failed = handler.Run([] {
    if (!gREPin->FrameAvailable()) return;
    RefVar codeBlock(gREPin->ProduceFrame(0));
    if (NOTNIL(GlobalVariable("showCodeBlocks"))) gREPout->ConsumeFrame(codeBlock, 0, 0);
    if (NOTNIL(codeBlock)) {
      RefVar context(gREPContext);
      RefVar result(InterpretBlock(codeBlock, context));
      long n = gREPout->Print("#%-8lX ", static_cast<unsigned long>(result.Get()));
      gREPout->ConsumeFrame(result, 0, n);
      gREPout->Putc('\r');
    }
    gREPout->Prompt(gREPLevel);
    gREPout->Flush();
  });
  if (failed != nullptr) {
    gREPout->ExceptionNotify(failed);
    gREPout->Prompt(gREPLevel);
    gREPout->Flush();
  }
}

void REPIdle() {
  if (gREPin != nullptr) gREPin->Idle();
  if (gREPout != nullptr) gREPout->Idle();
  REPAcceptLine();
}

long REPTime() {
  if (gREPin == nullptr || gREPout == nullptr) return 0;
  long in = gREPin->Idle();
  long out = gREPout->Idle();
  if (in == 0) return out;
  if (out == 0) return in;
  return in < out ? in : out;
}

void REPprintf(const char* format, ...) {
  if (gREPout == nullptr) return;
  char buffer[kREPPrintBufferSize];
  va_list arguments;
  va_start(arguments, format);
  long length = REPFormat(buffer, sizeof buffer, format, arguments);
  va_end(arguments);
  if (length < kREPPrintBufferSize) {
    gREPout->Print("%s", buffer);
    return;
  }
  struct PtrDeleter {
    void operator()(char* p) const { DisposPtr(p); }
  };
  std::unique_ptr<char, PtrDeleter> text(NewPtr(static_cast<Size>(length) + 1));
  if (text == nullptr) {
    gREPout->Print("%s", buffer);
    return;
  }
  va_start(arguments, format);
  REPFormat(text.get(), length + 1, format, arguments);
  va_end(arguments);
  gREPout->Print("%s", text.get());
}

void REPflush() {
  if (gREPout != nullptr) gREPout->Flush();
}

void REPExceptionNotify(Exception* exception) {
  if (gREPout == nullptr) return;
  EExceptionData kind = ExceptionDataKind(exception->name);
  if (kind == EExceptionData::kRefStruct) {
    ReportRefException(exception);
  } else if (kind == EExceptionData::kMessage) {
    gREPout->Print("    !!! Exception: %s\r", ExceptionMessage(exception));
  } else {
    gREPout->Print("    !!! Exception: %s (%ld)\r", exception->name,
                   static_cast<long>(reinterpret_cast<intptr_t>(exception->data)));
  }
}
