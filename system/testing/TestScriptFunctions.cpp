// The test script functions and the world side of the test agent: the script event handler and the
// test script parts. Without an agent (as in the command-line program) the reporting functions print
// their texts instead and the others do nothing.
#include "system/testing/TestScriptFunctions.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/BaseErrors.h"
#include "base/CharEncoding.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/NameServer.h"
#include "kernel/host/TaskGlobals.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/REPOutput.h"
#include "system/DebugFunctions.h"
#include "system/StrokeJournal.h"
#include "system/testing/TestAgent.h"
#include "system/testing/TestHooks.h"

// Scripts call the F functions here, which act through the global reporter, and script events ask
// this world to run a test or to answer for a local manager. Activation starts the agent, creates
// the event and part handlers if the agent was not yet running, and sends a connect block;
// deactivation sends a quit status and removes handlers and reporter. A run event copies its texts
// into the reporter, sends a started status, runs the script and then reports the finish. The
// installed part's frame and gTestWillExit are shared by the part handler, RunTestScriptPart and
// the exit functions.
RefStruct* gTestMgrAppContext = nullptr;
RefStruct* gTestScriptPartFrame = nullptr;
// While true, the finish is reported as soon as the part's testScript returns. A script that goes
// on working after that clears it through FTestWillCallExit; its frame then stays installed and
// FTestExit reports the finish.
bool gTestWillExit = false;
TVeltTestScriptEventHandler* gVeltTestScriptHandler = nullptr;
TtspsPart* gtspsPartHandler = nullptr;
void (*gTestReleasePartFrameHook)() = nullptr;

namespace test_script_functions {

constexpr long kMaxParameterWords = 10;
constexpr long kTextLimit = 255;

// A script string in 8 bits, at most limit characters; empty for anything else.
std::string EightBit(const RefVar& string, long limit = kTextLimit) {
  if (!IsString(string)) return std::string();
  std::string out(static_cast<size_t>(limit) + 1, '\0');
  ConvertFromUnicode(GetCString(string), out.data(), kSystemEncoding, limit);
  // The buffer was made limit + 1 bytes long and zeroed; cutting it at the first NUL makes the
  // size match the converted text.
  out.resize(std::strlen(out.c_str()));
  return out;
}

// text must not be null. The wide buffer has one zero element more than the text, which ends the
// string for MakeString.
Ref StringOf(const char* text) {
  const long length = static_cast<long>(std::strlen(text));
  std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
  ConvertToUnicode(text, reinterpret_cast<UniChar*>(wide.data()), kSystemEncoding, length);
  return MakeString(reinterpret_cast<const UniChar*>(wide.c_str()));
}

void PrintText(const RefVar& text) {
  if (gREPout == nullptr) return;
  gREPout->ConsumeFrame(text, 0, 0);
  gREPout->Print("\r");
}

// Clearing the pointer makes repeated calls harmless; an install, the end of a run and the hook
// all come through here.
void ReleasePartFrame() {
  delete gTestScriptPartFrame;
  gTestScriptPartFrame = nullptr;
}

void SendStatusText(unsigned long status, const char* text) {
  // The length includes the NUL, so a text of up to 239 characters arrives terminated.
  if (gTestReporter != nullptr)
    gTestReporter->AgentReportStatusBytes(status, text, static_cast<long>(std::strlen(text)) + 1);
}

// The local manager's data file: `testMgrReadDataFile` with [name, id, size], its binary copied.
long ReadFromLocalManager(const char* name, long id, unsigned long requested, unsigned long* size,
                          char** data) {
  if (gTestMgrAppContext == nullptr) return -1;
  RefVar manager(gTestMgrAppContext->Get());
  RefVar args(MakeArray(3));
  RefVar nameString(StringOf(name));
  SetArraySlotRef(args, 0, nameString);
  SetArraySlotRef(args, 1, MAKEINT(id));
  SetArraySlotRef(args, 2, MAKEINT(static_cast<long>(requested)));
  RefVar binary(DoMessage(manager, RefVar(Intern("testMgrReadDataFile")), args));
  // Any answer but a binary object counts as a failure. On failure size and data stay untouched;
  // TestReadDataFile has already set them to 0 and null.
  if (!IsBinary(binary)) return -1;
  const long length = Length(binary);
  auto* block = new (std::nothrow) char[static_cast<size_t>(length) + 20];
  if (block == nullptr) return kOSErrOutOfMemory;
  std::memcpy(block, BinaryData(binary), static_cast<size_t>(length));
  // The 20 spare bytes are zeroed so that the data can be read as text; they are not counted in
  // size.
  std::memset(block + length, 0, 20);
  *size = static_cast<unsigned long>(length);
  *data = block;
  return 0;
}

// Copies an event's two texts into the global reporter's name and argument strings.
void CopyTexts(const TTestScriptEvent* event) {
  if (gTestReporter == nullptr) return;
  // The precision stops the read at the end of the event's field even if it has no NUL, and
  // snprintf terminates the copy. A first text that fills all 96 bytes loses its last character;
  // the second always fits.
  std::snprintf(gTestReporter->fName, sizeof gTestReporter->fName, "%.*s",
                static_cast<int>(sizeof event->fFirst), event->fFirst);
  std::snprintf(gTestReporter->fArguments, sizeof gTestReporter->fArguments, "%.*s",
                static_cast<int>(sizeof event->fSecond), event->fSecond);
}

void SendManager(const char* message) {
  if (gTestMgrAppContext == nullptr) return;
  RefVar manager(gTestMgrAppContext->Get());
  DoMessage(manager, RefVar(Intern(message)), RefVar(NILREF));
}

Ref ReadFile(const RefVar& name, const RefVar& id, const RefVar& size, bool asText) {
  if (gTestReporter == nullptr) return NILREF;
  // The name may be a file path, so it gets a limit of 1023 in place of the usual 255 characters.
  const std::string path = EightBit(name, 1023);
  // A size that is not an integer is passed on as a request for 0 bytes.
  unsigned long length = ISINT(size.Get()) ? static_cast<unsigned long>(RINT(size.Get())) : 0;
  char* data = nullptr;
  if (gTestReporter->TestReadDataFile(path.c_str(), IntegerArgument(id), &length, &data) != 0 ||
      data == nullptr)
    return NILREF;
  RefVar result;
  if (asText) {
    // A block from an agent's reply need not end in a NUL, so the text is first bounded by length.
    // StringOf then stops at the first NUL inside it.
    std::string text(data, length);
    result = StringOf(text.c_str());
  } else {
    result = ToObject(RefVar(Intern("foo")), data, static_cast<long>(length));
  }
  delete[] data;
  return result;
}

}  // namespace test_script_functions

using namespace test_script_functions;

// ----- Parts and events -----

long TtspsPart::InstallFrame(const RefVar& partFrame, const PartId&, SourceType, PartInfo*) {
  // One part frame is held at a time, so a newly installed part replaces the one before it.
  ReleasePartFrame();
  gTestScriptPartFrame = new RefStruct(partFrame);
  return 0;
}

long TtspsPart::RemoveFrame(const RefVar&, const PartId&, unsigned long) {
  // Removing the part does not drop its frame; a finished run, a new install or the hook does
  // that.
  return 0;
}

// Sends testScript to the installed part's frame and turns a script exception into an agent error
// line. The frame is dropped at the end unless the script announced a later exit.
void RunTestScriptPart() {
  if (gTestScriptPartFrame == nullptr) return;
  // This separate reference keeps the frame usable if gTestScriptPartFrame is released while the
  // script runs.
  RefVar frame(gTestScriptPartFrame->Get());
  // This is set before the message is sent, so that a FTestWillCallExit inside the script is what
  // counts afterwards.
  gTestWillExit = true;
  RefVar tag(Intern("testscript"));
  if (!IsFrame(frame) || !FrameHasSlotRef(frame, tag)) {
    if (gTestReporter != nullptr) gTestReporter->AgentReportError("Cannot find testscript slot", "", 0);
  } else {
    TExceptionHandler handler;
    if (Exception* e = handler.Run([&] { DoMessage(frame, RefVar(Intern("testScript")), RefVar(NILREF)); })) {
      // Only exceptions under "evt.ex" are treated as a failed script; others go on to the next
      // handler.
      if (!Subexception(e->name, "evt.ex")) handler.PassOn();
      // A script that failed cannot be relied on to call FTestExit, so an earlier
      // FTestWillCallExit is overridden: the frame is released and the caller reports the finish.
      gTestWillExit = true;
      std::string name = "(unknown)";
      long code = 0;
      // The data is a RefStruct only for "type.ref" exceptions. For others it is not touched, and
      // the line says "(unknown)" with code 0.
      if (Subexception(e->name, "type.ref") && e->data != nullptr) {
        RefVar data(static_cast<RefStruct*>(e->data)->Get());
        if (IsFrame(data)) {
          Ref errorCode = GetFrameSlotRef(data, RefVar(Intern("errorcode")));
          code = ISINT(errorCode) ? static_cast<long>(RINT(errorCode)) : 0;
          Ref symbol = GetFrameSlotRef(data, RefVar(Intern("symbol")));
          if (IsSymbol(symbol)) name = SymbolName(symbol);
        }
      }
      ClearRefHandles();
      if (gTestReporter != nullptr)
        gTestReporter->AgentReportError("Test script failed!! ", name.c_str(), code);
    }
  }
  if (gTestWillExit) ReleasePartFrame();
}

namespace test_script_functions {

// The screen port made current for the time of one script event, and the caller's port put back.
class TScreenPortScope {
 public:
  TScreenPortScope() {
    GetPort(&fSaved);
    SetPort(&gGrafPort);
  }
  ~TScreenPortScope() { SetPort(fSaved); }
  // A copy would restore the saved port a second time, so copying is ruled out.
  TScreenPortScope(const TScreenPortScope&) = delete;
  TScreenPortScope& operator=(const TScreenPortScope&) = delete;

 private:
  GrafPort* fSaved = nullptr;
};

}  // namespace test_script_functions

void TVeltTestScriptEventHandler::AEHandlerProc(TUMsgToken* token, unsigned long*, TAEvent* anEvent) {
  // The reply is deferred before any case runs; the data file case later answers through the token
  // itself.
  DeferReply();
  TScreenPortScope screen;
  auto* event = static_cast<TTestScriptEvent*>(anEvent);
  switch (event->fKind) {
    case kScriptRunSource:
      if (event->fSource != nullptr) {
        CopyTexts(event);
        if (gTestReporter != nullptr)
          gTestReporter->AgentReportStatus(kStatusFrameStarted, gTestReporter->fName);
        RefVar source(StringOf(event->fSource));
        TExceptionHandler handler;
        // An exception in parsing or running the source stops here, so the source is still freed
        // and the finished status still sent.
        handler.Run([&] {
          RefVar block(ParseString(source));
          InterpretBlock(block, RefVar(NILREF));
        });
        // The event hands over the source block, which must come from new[]; the pointer is
        // cleared so that it cannot be used again.
        delete[] event->fSource;
        event->fSource = nullptr;
        if (gTestReporter != nullptr)
          gTestReporter->AgentReportStatus(kStatusFrameFinished, gTestReporter->fName);
      }
      break;
    case kScriptRunPart:
      CopyTexts(event);
      if (gTestReporter != nullptr)
        gTestReporter->AgentReportStatus(kStatusFrameStarted, gTestReporter->fName);
      RunTestScriptPart();
      // If the script cleared the flag, the finish is left to FTestExit.
      if (gTestWillExit && gTestReporter != nullptr)
        gTestReporter->AgentReportStatus(kStatusFrameFinished, gTestReporter->fName);
      break;
    case kScriptReportCase:
      CopyTexts(event);
      if (gTestReporter != nullptr)
        gTestReporter->AgentReportStatus(kStatusCaseReported, gTestReporter->fName);
      break;
    case kScriptCaseDone:
      SendManager("testMgrCaseDoneScript");
      break;
    case kScriptFrameDone:
      SendManager("testMgrFrameDoneScript");
      break;
    case kScriptDataFile: {
      char second[sizeof event->fSecond + 1];
      // The field may be full with no NUL, and sscanf needs one, so the text is copied into a
      // buffer one byte longer; the name below is treated the same way.
      std::memcpy(second, event->fSecond, sizeof event->fSecond);
      second[sizeof event->fSecond] = 0;
      long id = 0, size = 0, spare = 0;
      // Numbers absent from the text keep their 0: "5 100" gives id 5, size 100 and spare 0.
      std::sscanf(second, "%ld %ld %ld", &id, &size, &spare);
      char name[sizeof event->fFirst + 1];
      std::memcpy(name, event->fFirst, sizeof event->fFirst);
      name[sizeof event->fFirst] = 0;
      TTestDataFileReply reply;
      unsigned long length = 0;
      char* data = nullptr;
      reply.result = ReadFromLocalManager(name, id, static_cast<unsigned long>(size), &length, &data);
      if (reply.result == 0) {
        reply.size = length;
        // The block's address travels in the reply and its receiver frees it, so it is not deleted
        // here.
        reply.data = data;
      } else {
        // The requester sees -1 for every failure, out of memory included.
        reply.result = -1;
      }
      if (token != nullptr) token->ReplyRPC(&reply, sizeof reply, 0);
      break;
    }
    default:
      break;
  }
}

// ----- Argument words -----

Ref TestParameterArray(const char* name, const char* arguments) {
  RefVar result(MakeArray(0));
  RefVar first(StringOf(name));
  AddArraySlot(result, first);
  const size_t length = std::strlen(arguments);
  // A length with this bit set, such as 40000, yields the name alone.
  if ((length & 0x8000) != 0) return result;
  const char* p = arguments;
  for (long words = 0; words < kMaxParameterWords;) {
    while (*p == ' ')
      ++p;
    if (*p == 0) break;
    std::string word;
    if (*p == '\'' || *p == '"') {
      const char mark = *p++;
      while (*p != 0 && *p != mark)
        word += *p++;
      // A quote left open takes the rest of the text. A mark inside a word is an ordinary
      // character, and text right after a closing mark starts a new word.
      if (*p == mark) ++p;
    } else {
      while (*p != 0 && *p != ' ')
        word += *p++;
    }
    RefVar string(StringOf(word.c_str()));
    AddArraySlot(result, string);
    ++words;
  }
  return result;
}

// ----- Script functions -----

Ref FActivateTestAgent(const RefVar& receiver, const RefVar& managerName, const RefVar& clientName) {
  if (!IsString(managerName)) return NILREF;
  TUNameServer names;
  unsigned long port = 0, spec = 0;
  // This has to be asked before InitTestAgent, which registers the name if it is missing. Outside
  // a task the lookup is skipped.
  const bool wasRunning =
      gCurrentTaskId != 0 && names.Lookup("tagt", "TUPort", &port, &spec) == 0 && port != 0;
  InitTestAgent();
  if (gTestReporter == nullptr) return NILREF;
  if (!wasRunning) {
    gVeltTestScriptHandler = new TVeltTestScriptEventHandler;
    gVeltTestScriptHandler->Init(kTestScriptEventId, kSystemEventClass);
    gtspsPartHandler = new TtspsPart;
    if (gtspsPartHandler->Init(kTestScriptPartType) != 0) return NILREF;
  }
  const UniChar* manager = GetCString(managerName);
  // The name "*" alone makes the receiver of this call the manager; data files for the global
  // reporter are then read from it through the hook.
  const bool local = manager[0] == '*' && manager[1] == 0;
  if (local) {
    delete gTestMgrAppContext;
    gTestMgrAppContext = new RefStruct(receiver);
    gTestLocalManagerReadHook = ReadFromLocalManager;
  }
  gTestReleasePartFrameHook = ReleasePartFrame;
  // The connect block: task id, manager context, manager name from 16, client name from 82.
  char block[kTestEventTextSize] = {};
  const unsigned long task = gCurrentTaskId;
  std::memcpy(block, &task, sizeof task);
  const uintptr_t context = local ? reinterpret_cast<uintptr_t>(gTestMgrAppContext) : 0;
  std::memcpy(block + 8, &context, sizeof context);
  auto putName = [&](const UniChar* name, long offset, long end) {
    long at = offset;
    // The test for 4 free bytes keeps 2 for the terminator, which is already zero in the block.
    // From 16 to 82 that leaves 32 characters, the last at 78; from 82 to 240 it leaves 78, the
    // last at 236.
    for (; name != nullptr && *name != 0 && at + 4 <= end; ++name, at += 2)
      std::memcpy(block + at, name, 2);
  };
  putName(manager, kConnectManagerNameOffset, kConnectClientNameOffset);
  static const UniChar kStar[] = {'*', 0};
  putName(IsString(clientName) ? GetCString(clientName) : kStar, kConnectClientNameOffset,
          kTestEventTextSize);
  // The whole block is sent, since the names stand at fixed offsets with zero bytes between them.
  gTestReporter->AgentReportStatusBytes(kStatusConnect, block, kTestEventTextSize);
  return NILREF;
}

Ref FDeactivateTestAgent(const RefVar&) {
  delete gTestMgrAppContext;
  gTestMgrAppContext = nullptr;
  gTestLocalManagerReadHook = nullptr;
  delete gtspsPartHandler;
  gtspsPartHandler = nullptr;
  delete gVeltTestScriptHandler;
  gVeltTestScriptHandler = nullptr;
  if (gTestReporter != nullptr) {
    // The quit status needs the reporter, so it goes out before the reporter is deleted.
    gTestReporter->AgentReportStatus(kStatusQuit);
    delete gTestReporter;
    gTestReporter = nullptr;
    // This second global pointer has to be cleared along with the first, or it would still point
    // at the deleted reporter.
    gTestReporterForVelt = nullptr;
  }
  JournalStopReplay();
  return NILREF;
}

Ref FTestGetParameterString(const RefVar&) {
  // Without a reporter the script gets an empty string, not nil.
  if (gTestReporter == nullptr) return StringOf("");
  return StringOf(gTestReporter->fArguments);
}

Ref FTestGetParameterArray(const RefVar&) {
  if (gTestReporter == nullptr) return MakeArray(0);
  return TestParameterArray(gTestReporter->fName, gTestReporter->fArguments);
}

Ref FTestReportError(const RefVar&, const RefVar& text) {
  if (gTestReporter == nullptr) {
    PrintText(text);
    return NILREF;
  }
  // A value that is not a string is reported as an empty text; a long string is cut to 255
  // characters here and to 200 in the reporter.
  gTestReporter->TestReportError(EightBit(text).c_str(), nullptr, 0);
  return NILREF;
}

Ref FTestReportMessage(const RefVar&, const RefVar& text) {
  if (gTestReporter == nullptr) {
    PrintText(text);
    return NILREF;
  }
  gTestReporter->TestReportMessage(EightBit(text).c_str(), nullptr);
  return NILREF;
}

Ref FStdioOn(const RefVar&) {
  StdioOn();
  return NILREF;
}

Ref FStdioOff(const RefVar&) {
  StdioOff();
  return NILREF;
}

Ref FTestReadTextFile(const RefVar&, const RefVar& name, const RefVar& id, const RefVar& size) {
  return ReadFile(name, id, size, true);
}

Ref FTestReadDataFile(const RefVar&, const RefVar& name, const RefVar& id, const RefVar& size) {
  return ReadFile(name, id, size, false);
}

Ref FTestFlushReportQueue(const RefVar&) {
  if (gTestReporter != nullptr) gTestReporter->TestFlushReportQueue();
  return NILREF;
}

Ref FTestMSetParameterString(const RefVar&, const RefVar& which, const RefVar& first, const RefVar& second) {
  const long number = IntegerArgument(which);
  std::string a = EightBit(first);
  std::string b = EightBit(second);
  // Spaces inside the strings would blur the borders of "%ld %s %s", so they become byte 1: for 3,
  // "my test" and "a b", the only spaces left are the two between the fields.
  ReplaceSpacesInString(a.data(), kSpacePlaceholder);
  ReplaceSpacesInString(b.data(), kSpacePlaceholder);
  char text[kTestEventTextSize * 3];
  std::snprintf(text, sizeof text, "%ld %s %s", number, a.c_str(), b.c_str());
  // The text is cut to 239 characters so that its NUL still fits in the event's 240 bytes; the
  // clamp in SendToTestAgent would otherwise drop the NUL.
  text[kTestEventTextSize - 1] = 0;
  SendStatusText(kStatusNameAndArguments, text);
  return NILREF;
}

Ref FTestWillCallExit(const RefVar&) {
  gTestWillExit = false;
  return NILREF;
}

Ref FTestExit(const RefVar&) {
  // Without a part frame no finish is sent from here; a test run from source text has its finish
  // reported by the event handler.
  if (gTestScriptPartFrame != nullptr && gTestReporter != nullptr)
    gTestReporter->AgentReportStatus(kStatusFrameFinished, gTestReporter->fName);
  JournalStopReplay();
  return NILREF;
}

Ref FTestMStartTestFrame(const RefVar&, const RefVar& name, const RefVar& second) {
  // An integer as second argument means options: only its low 8 bits are sent, so 257 becomes "1"
  // and -1 becomes "255". The name is ignored and no frame is started.
  if (ISINT(second.Get())) {
    char text[16];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(RINT(second.Get())) & 0xFF);
    SendStatusText(kStatusCaseOptions, text);
    return NILREF;
  }
  if (gTestReporter == nullptr) return NILREF;
  const std::string frameName = EightBit(name);
  gTestReporter->AgentReportStatus(kStatusFrameStarted, frameName.c_str());
  // An installed part runs to its return within this call, between the started and finished
  // statuses.
  if (gTestScriptPartFrame != nullptr) RunTestScriptPart();
  if (gTestWillExit && gTestReporter != nullptr)
    gTestReporter->AgentReportStatus(kStatusFrameFinished, frameName.c_str());
  return NILREF;
}

Ref FTestMStartTestCase(const RefVar&, const RefVar& flag) {
  // Only nil gives "0"; any other value, the integer 0 included, gives "1".
  SendStatusText(kStatusCaseOptions, ISNIL(flag.Get()) ? "0" : "1");
  return NILREF;
}

Ref FTestMGetReportMsg(const RefVar&) {
  std::string text;
  // Each call removes the oldest line, so a script can poll until it gets nil. An empty line comes
  // back as an empty string, which is not nil.
  if (gTestAgentMessageQueue == nullptr || !gTestAgentMessageQueue->Take(&text)) return NILREF;
  return StringOf(text.c_str());
}

Ref FTestMDropConnection(const RefVar&) {
  if (gTestReporter != nullptr) gTestReporter->AgentReportStatus(kStatusDropConnection);
  return NILREF;
}

void RegisterTestAgentNatives() {
  RegisterSerialDebuggerNatives();
  InstallReplayReporterHook();
  // The number is the argument count without the receiver: FTestReadTextFile takes four references
  // and is listed with 3. Keep it in step with the function's signature. The table is static
  // because its address serves as a template argument below.
  static constexpr SNativeRegistration kNatives[] = {
      {"FActivateTestAgent", FActivateTestAgent, 2},
      {"FDeactivateTestAgent", FDeactivateTestAgent, 0},
      {"FTestGetParameterString", FTestGetParameterString, 0},
      {"FTestGetParameterArray", FTestGetParameterArray, 0},
      {"FTestReportError", FTestReportError, 1},
      {"FTestReportMessage", FTestReportMessage, 1},
      {"FStdioOn", FStdioOn, 0},
      {"FStdioOff", FStdioOff, 0},
      {"FTestReadTextFile", FTestReadTextFile, 3},
      {"FTestReadDataFile", FTestReadDataFile, 3},
      {"FTestFlushReportQueue", FTestFlushReportQueue, 0},
      {"FTestMSetParameterString", FTestMSetParameterString, 3},
      {"FTestWillCallExit", FTestWillCallExit, 0},
      {"FTestExit", FTestExit, 0},
      {"FTestMStartTestFrame", FTestMStartTestFrame, 2},
      {"FTestMStartTestCase", FTestMStartTestCase, 1},
      {"FTestMGetReportMsg", FTestMGetReportMsg, 0},
      {"FTestMDropConnection", FTestMDropConnection, 0},
  };
  RegisterNativeFunctions<kNatives>();
  RegisterDebugFunctionNatives();
}
