// The read-eval-print loop's translators over the nub's rings: the framed protocol and plain text; the
// registration of every translator class and the loop's idle handler.
#include <cstdarg>
#include <cstring>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "comms/docking/Docker.h"
#include "compiler/CompilerEntry.h"
#include "graphics/GrafPorts.h"
#include "interpreter/ScriptCalls.h"
#include "objects/Objects.h"
#include "objects/RefHandles.h"
#include "objects/Symbols.h"
#include "packages/StorePackageNatives.h"
#include "stores/StreamedObjects.h"
#include "tool/ObjectPrinter.h"
#include "tool/REPFormat.h"
#include "tool/ReadEvalPrint.h"
#include "tool/StackTrace.h"
#include "tool/nub/KivoNub.h"

// Carries the read-eval-print loop's input and output over ring buffers, either as the nub's
// framed messages or as plain characters. The creation functions pack a settings record, obtain an
// instance by class name and hand it out only once its Init has succeeded. On the protocol side, a
// failed nub call or an exception caught while idling does not end the nub on the spot: it marks a
// shutdown that KivoRunPendingShutdown carries out later. KivoInit registers the classes and
// starts the idle handler, whose IdleProc runs one step of the loop and then sets its own timer
// again from REPTime.
constinit const TClassInfo PKivoInTranslator::kClassInfo =
    MakeClassInfo<PKivoInTranslator>("PKivoInTranslator", "PInTranslator");
constinit const TClassInfo PKivoOutTranslator::kClassInfo =
    MakeClassInfo<PKivoOutTranslator>("PKivoOutTranslator", "POutTranslator");
constinit const TClassInfo PSerialInTranslator::kClassInfo =
    MakeClassInfo<PSerialInTranslator>("PSerialInTranslator", "PInTranslator");
constinit const TClassInfo PSerialOutTranslator::kClassInfo =
    MakeClassInfo<PSerialOutTranslator>("PSerialOutTranslator", "POutTranslator");

// Null until KivoInit has a handler whose Init succeeded; ResetREPIdler does nothing while it is
// null.
TREPEventHandler* gREPEventHandler = nullptr;

namespace kivo_translators {

// The code travels in the exception's data pointer itself, so a catcher must read that pointer as
// a number and not follow it.
[[noreturn]] void ThrowTextTooLong() {
  Throw(exTranslatorException, reinterpret_cast<void*>(static_cast<intptr_t>(kKivoErrTextTooLong)), nullptr);
}

// Formats into the 1024-byte print buffer; answers the whole text's length, however much fitted.
long FormatPrint(char (&buffer)[kREPPrintBufferSize], const char* format, va_list arguments) {
  // The result can be larger than the buffer, so a caller has to check it before using it as a
  // copy count.
  return REPFormat(buffer, sizeof buffer, format, arguments);
}

// Shuts the nub down with the code, the way the translators do it: marked, carried out later.
void ShutdownFromTranslator(long code) {
  if (gKivoNub != nullptr) gKivoNub->MarkShutdown(code);
}

// Callers test this before they use gKivoNub: false means that the nub exists and no shutdown is
// pending.
bool NubQuiet() {
  return gKivoNub == nullptr || gKivoNub->ShutdownPending();
}

// The code an exception ends the nub with: its data when that is a negative word, else -1 (ended
// without a report).
long ExceptionCode(const Exception* exception) {
  // The kind is checked first because only a word may be read as a number. Data of -5 answers -5,
  // while data of 5 or 0 answers -1, so the result is always negative and callers can treat it as
  // a failure.
  if (exception == nullptr || ExceptionDataKind(exception->name) != EExceptionData::kWord) return -1;
  auto code = static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
  return code < 0 ? code : -1;
}

// With a registry the class is looked up by name. Without one only the fallback class can be made,
// and any other name gives null, which CreateTranslator turns into an error code.
template <typename Translator>
Translator* MakeTranslator(const char* interfaceName, const char* className, const TClassInfo& fallback) {
  if (gProtocolRegistry != nullptr) return NewProtocolByName<Translator>(interfaceName, className);
  if (std::strcmp(className, fallback.ImplementationName()) != 0) return nullptr;
  return NewProtocolFrom<Translator>(fallback);
}

// Takes over `made` on every path: it is either handed out through `out` or deleted here.
template <typename Translator, typename Out>
long CreateTranslator(Out** out, Translator* made, void* settings) {
  if (out == nullptr) {
    if (made != nullptr) made->Delete();
    return -1;
  }
  *out = nullptr;
  // A null instance means either that memory ran out or that the class could not be made; a
  // recorded memory error takes precedence over the general code.
  if (made == nullptr) return FailedMemoryError() != 0 ? FailedMemoryError() : -10007;
  long result = 0;
  TExceptionHandler handler;
  // An exception thrown by Init becomes a negative code, so it takes the same deleting path as a
  // nonzero result.
  if (Exception* caught = handler.Run([&] { result = made->Init(settings); })) result = ExceptionCode(caught);
  if (result != 0) {
    made->Delete();
    return result;
  }
  *out = made;
  return 0;
}

}  // namespace kivo_translators

using namespace kivo_translators;

// ----- Creation -----

long CreateKivoInTranslator(PInTranslator** out, const char* className, TTaskSafeRingBuffer* ring) {
  if (out == nullptr) return -1;
  // The record lives only for this call. Init copies its fields, but the ring is kept by pointer
  // and must outlive the translator.
  SKivoInSettings settings{ring, kKivoPause, kKivoTimeout};
  const char* name = className != nullptr ? className : "PKivoInTranslator";
  return CreateTranslator(
      out, MakeTranslator<PInTranslator>("PInTranslator", name, PKivoInTranslator::kClassInfo), &settings);
}

long CreateKivoOutTranslator(POutTranslator** out, const char* className, TTaskSafeRingBuffer* ring) {
  if (out == nullptr) return -1;
  SKivoOutSettings settings{ring, kKivoPause, kKivoTimeout, kKivoTextSize};
  const char* name = className != nullptr ? className : "PKivoOutTranslator";
  return CreateTranslator(
      out, MakeTranslator<POutTranslator>("POutTranslator", name, PKivoOutTranslator::kClassInfo), &settings);
}

// There is no class name to choose here; when a registry exists the class is found under its fixed
// name, so it has to be registered before this call.
long CreateSerialInTranslator(PInTranslator** out, TTaskSafeRingBuffer* ring) {
  if (out == nullptr) return -1;
  SSerialSettings settings{ring, kKivoSerialLineSize};
  return CreateTranslator(
      out,
      MakeTranslator<PInTranslator>("PInTranslator", "PSerialInTranslator", PSerialInTranslator::kClassInfo),
      &settings);
}

long CreateSerialOutTranslator(POutTranslator** out, TTaskSafeRingBuffer* ring) {
  if (out == nullptr) return -1;
  SSerialSettings settings{ring, kKivoSerialLineSize};
  return CreateTranslator(out,
                          MakeTranslator<POutTranslator>("POutTranslator", "PSerialOutTranslator",
                                                         PSerialOutTranslator::kClassInfo),
                          &settings);
}

// ----- The protocol's input -----

void PKivoInTranslator::New() {
  fRing = nullptr;
  fPause = kKivoPause;
  fTimeout = kKivoTimeout;
  fPipe = nullptr;
  fFrameAvailable = 0;
}

void PKivoInTranslator::Delete() {
  // Only the pipe is owned; the ring belongs to whoever passed it in the settings.
  delete fPipe;
  fPipe = nullptr;
}

long PKivoInTranslator::Init(void* settings) {
  const auto* record = static_cast<const SKivoInSettings*>(settings);
  if (record == nullptr || record->ring == nullptr) return -1;
  fRing = record->ring;
  fPause = record->pause;
  fTimeout = record->timeout;
  // Dropping the earlier pipe lets Init be called again without a leak; deleting null does
  // nothing.
  delete fPipe;
  fPipe = new TTaskSafeRingPipe;
  fPipe->Init(fRing, false, fPause, fTimeout);
  return 0;
}

// Runs at most one nub command per call. A negative result marks a shutdown, a positive one says
// that an object is waiting, and zero needs nothing more.
long PKivoInTranslator::Idle() {
  if (NubQuiet()) return kKivoIdleTime;
  TKivoNub* nub = gKivoNub;
  nub->Enter();
  // Exceptions are caught here so that Leave below always balances Enter.
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    // An error the task posted (the desktop went away) is seen even when no byte comes.
    fRing->CheckGetSignal();
    // While an object is waiting no further command is read, because the next bytes in the ring
    // belong to that object and ProduceFrame must take them first.
    if (fFrameAvailable == 0 && fRing->DataCount() > 0) {
      long result = nub->DoCommand();
      if (result < 0) {
        ShutdownFromTranslator(result);
      } else if (result > 0) {
        fFrameAvailable = 1;
      }
    }
  });
  if (caught != nullptr) ShutdownFromTranslator(ExceptionCode(caught));
  nub->Leave();
  return kKivoIdleTime;
}

Ref PKivoInTranslator::ProduceFrame(int) {
  // Cleared before reading, so that Idle can take commands again even if the reader throws.
  fFrameAvailable = 0;
  TObjectReader reader(*fPipe);
  // The RefVar keeps hold of the object while the result is sent; the bare Ref is taken out only
  // on return.
  RefVar object(reader.Read());
  if (gKivoNub != nullptr) {
    if (long result = gKivoNub->SendResult(0)) ShutdownFromTranslator(result);
  }
  return object.Get();
}

// Both words are big-endian: the bytes 0 0 0 5 0 0 1 0 give 5 and 256.
void PKivoInTranslator::ReadHeader(uint32_t* a, uint32_t* b) {
  uint8_t bytes[8];
  ReadData(bytes, sizeof bytes);
  *a = ReadBig32(bytes);
  *b = ReadBig32(bytes + 4);
}

void PKivoInTranslator::ReadData(void* buffer, long count) {
  if (count <= 0) return;
  fRing->GetnCompletely(static_cast<unsigned char*>(buffer), count, fPause, fTimeout);
}

// Asks the script function for the store, then lets NewPackage read the package straight from the
// pipe. The package id is not passed on; the caller gets only NewPackage's result.
long PKivoInTranslator::LoadPackage() {
  RefVar getStore(Intern("GetDefaultStore"));
  RefVar store(VSCallGlobalFn(getStore));
  unsigned long packageId = 0;
  return NewPackage(fPipe, store, &packageId);
}

// ----- The protocol's output -----

void PKivoOutTranslator::New() {
  fRing = nullptr;
  fPause = kKivoPause;
  fTimeout = kKivoTimeout;
  fText = nullptr;
  // With a size of 0, PrintText refuses even one character until Init has provided a buffer.
  fTextSize = 0;
  fPosition = 0;
  fRoom = 0;
  fPipe = nullptr;
}

void PKivoOutTranslator::Delete() {
  delete fPipe;
  fPipe = nullptr;
  // Text still in the buffer is discarded, not sent.
  if (fText != nullptr) DisposPtr(fText);
  fText = nullptr;
}

long PKivoOutTranslator::Init(void* settings) {
  const auto* record = static_cast<const SKivoOutSettings*>(settings);
  if (record == nullptr || record->ring == nullptr || record->textSize <= 0) return -1;
  fRing = record->ring;
  fPause = record->pause;
  fTimeout = record->timeout;
  if (fText != nullptr) DisposPtr(fText);
  fText = NewPtr(static_cast<Size>(record->textSize));
  if (fText == nullptr) return FailedMemoryError();
  fTextSize = record->textSize;
  fPosition = 0;
  // From here on fPosition + fRoom equals fTextSize; PrintText and FlushText both keep this true.
  fRoom = fTextSize;
  delete fPipe;
  fPipe = new TTaskSafeRingPipe;
  fPipe->Init(fRing, false, fPause, fTimeout);
  return 0;
}

void PKivoOutTranslator::FlushText() {
  if (fPosition == 0) return;
  long count = fPosition;
  // The buffer is emptied before anything is sent, so text whose sending fails, or that meets a
  // quiet nub, is dropped and not sent again later.
  fPosition = 0;
  fRoom = fTextSize;
  if (NubQuiet()) return;
  // The header announces the byte count, so it must go first, and without it the text must not
  // follow.
  if (long result = gKivoNub->SendTextHeader(count)) {
    ShutdownFromTranslator(result);
    return;
  }
  fRing->PutnCompletely(reinterpret_cast<const unsigned char*>(fText), count, fPause, fTimeout);
}

void PKivoOutTranslator::PrintText(const char* text, long length) {
  if (length > kKivoMaxPrint || length > fTextSize) ThrowTextTooLong();
  if (length <= 0) return;
  // Text is never split between two flushes. With a 100-byte buffer holding 90, a 20-byte text
  // first sends the 90, then lies at the start, leaving a position of 20 and room for 80.
  if (fRoom < length) FlushText();
  std::memcpy(fText + fPosition, text, static_cast<size_t>(length));
  fPosition += length;
  fRoom -= length;
  // A carriage return anywhere in the text sends the whole buffer, including what follows the
  // return; other text waits for more.
  if (std::memchr(text, 13, static_cast<size_t>(length)) != nullptr) FlushText();
}

long PKivoOutTranslator::Print(const char* format, ...) {
  char buffer[kREPPrintBufferSize];
  va_list arguments;
  va_start(arguments, format);
  long length = FormatPrint(buffer, format, arguments);
  va_end(arguments);
  PrintText(buffer, length);
  return length;
}

void PKivoOutTranslator::Putc(int character) {
  char c = static_cast<char>(character);
  PrintText(&c, 1);
}

void PKivoOutTranslator::ConsumeFrame(const RefVar& object, int depth, long indent) {
  // Note the order: PrintObjectAux takes the indent before the depth. The flush then sends output
  // that did not end in a carriage return.
  PrintObjectAux(object, indent, depth);
  FlushText();
}

void PKivoOutTranslator::SendHeader(uint32_t a, uint32_t b) {
  uint8_t bytes[8];
  WriteBig32(bytes, a);
  WriteBig32(bytes + 4, b);
  SendData(bytes, sizeof bytes);
}

// Writes straight to the ring, past the text buffer, so text still buffered goes out after this
// data.
void PKivoOutTranslator::SendData(const void* buffer, long count) {
  if (count <= 0) return;
  fRing->PutnCompletely(static_cast<const unsigned char*>(buffer), count, fPause, fTimeout);
}

// Sends the object's size as a big-endian word and then the object, so the size has to be asked of
// the writer before it writes.
void PKivoOutTranslator::ConsumeFrameReally(const RefVar& object) {
  TObjectWriter writer(object, *fPipe, 0);
  uint8_t size[4];
  WriteBig32(size, static_cast<uint32_t>(writer.Size()));
  SendData(size, sizeof size);
  writer.Write();
  FlushText();
}

// Sends the total, the name's length, the name, the object's size and the object. The total leaves
// out the two inner length words: a name of 3 letters counts 4 with its zero, and with a 20-byte
// object the total is 24.
void PKivoOutTranslator::ConsumeExceptionFrame(const RefVar& object, const char* name) {
  TObjectWriter writer(object, *fPipe, 0);
  auto nameLength = static_cast<uint32_t>(std::strlen(name) + 1);
  auto objectSize = static_cast<uint32_t>(writer.Size());
  uint8_t word[4];
  WriteBig32(word, objectSize + nameLength);
  SendData(word, 4);
  WriteBig32(word, nameLength);
  SendData(word, 4);
  SendData(name, nameLength);
  WriteBig32(word, objectSize);
  SendData(word, 4);
  writer.Write();
  FlushText();
}

// The break level is not passed on. Like the three notifications below, this does nothing when the
// nub is quiet and marks a shutdown on a nonzero result.
void PKivoOutTranslator::EnterBreakLoop(int) {
  if (NubQuiet()) return;
  if (long result = gKivoNub->EnterBreakLoop()) ShutdownFromTranslator(result);
}

void PKivoOutTranslator::ExitBreakLoop() {
  if (NubQuiet()) return;
  if (long result = gKivoNub->ExitBreakLoop()) ShutdownFromTranslator(result);
}

void PKivoOutTranslator::StackTrace(void* interpreter) {
  if (NubQuiet()) return;
  if (long result = KivoStackTrace(interpreter)) ShutdownFromTranslator(result);
}

void PKivoOutTranslator::ExceptionNotify(Exception* exception) {
  if (NubQuiet()) return;
  if (long result = gKivoNub->ExceptionNotify(exception)) ShutdownFromTranslator(result);
}

// ----- Plain text -----

namespace kivo_translators {

// Both plain-text translators take the ring and a line buffer of the given size from their settings.
long TakeSerialSettings(void* settings, TTaskSafeRingBuffer** ring, char** line, long* size) {
  const auto* record = static_cast<const SSerialSettings*>(settings);
  // A line needs at least 2 bytes, one character and its terminating zero.
  if (record == nullptr || record->ring == nullptr || record->lineSize < 2) return -1;
  *ring = record->ring;
  if (*line != nullptr) DisposPtr(*line);
  *line = NewPtr(static_cast<Size>(record->lineSize));
  // `*line` is already null here, so a later Delete does not free the old buffer a second time.
  if (*line == nullptr) return FailedMemoryError();
  *size = record->lineSize;
  return 0;
}

}  // namespace kivo_translators


void PSerialInTranslator::New() {
  fRing = nullptr;
  fLine = nullptr;
  fSize = 0;
}

void PSerialInTranslator::Delete() {
  if (fLine != nullptr) DisposPtr(fLine);
  fLine = nullptr;
}

long PSerialInTranslator::Init(void* settings) {
  return TakeSerialSettings(settings, &fRing, &fLine, &fSize);
}

// True from the first waiting byte, not from a whole line, so ProduceFrame may still have to wait
// for the rest.
bool PSerialInTranslator::FrameAvailable() {
  return fRing->DataCount() > 0;
}

Ref PSerialInTranslator::ProduceFrame(int) {
  long length = 0;
  // Leaves one byte for the zero. A line that fills the buffer ends without a line end, and the
  // rest stays in the ring for the next call.
  while (length < fSize - 1) {
    int c = fRing->GetCompletely(kKivoSerialPause, 0);
    if (c == 13 || c == 10) break;
    // Backspace or delete takes back one character and is ignored on an empty line: a, b, 8, c, 13
    // reads as "ac".
    if (c == 8 || c == 127) {
      if (length > 0) --length;
      continue;
    }
    fLine[length++] = static_cast<char>(c);
  }
  fLine[length] = 0;
  if (gREPout != nullptr) gREPout->Putc(13);
  RefVar source(MakeString(fLine));
  return ParseString(source);
}

void PSerialOutTranslator::New() {
  fRing = nullptr;
  fLine = nullptr;
  fSize = 0;
}

void PSerialOutTranslator::Delete() {
  if (fLine != nullptr) DisposPtr(fLine);
  fLine = nullptr;
}

long PSerialOutTranslator::Init(void* settings) {
  return TakeSerialSettings(settings, &fRing, &fLine, &fSize);
}

long PSerialOutTranslator::Print(const char* format, ...) {
  char buffer[kREPPrintBufferSize];
  va_list arguments;
  va_start(arguments, format);
  long length = FormatPrint(buffer, format, arguments);
  va_end(arguments);
  // The line buffer holds the text and its terminating zero.
  if (length > fSize - 1) ThrowTextTooLong();
  std::memcpy(fLine, buffer, static_cast<size_t>(length) + 1);
  // Goes character by character so that Putc can add a line feed after each carriage return: "a\r"
  // leaves as 97, 13, 10, while the returned length is still 2.
  for (long i = 0; i < length && fLine[i] != 0; ++i)
    Putc(static_cast<unsigned char>(fLine[i]));
  return length;
}

void PSerialOutTranslator::Putc(int character) {
  fRing->PutCompletely(character & 0xFF, kKivoSerialPause, 0);
  if (character == 13) fRing->PutCompletely(10, kKivoSerialPause, 0);
}

void PSerialOutTranslator::ConsumeFrame(const RefVar& object, int depth, long indent) {
  PrintObjectAux(object, indent, depth);
}

void PSerialOutTranslator::Prompt(int level) {
  // The level is padded to seven places, so level 1 prints six spaces, then "1 > ".
  Print("%7d > ", level);
}

void PSerialOutTranslator::Flush() {
  // An error the task posted (the line went away) ends the wait: nothing would drain the ring.
  while (fRing->DataCount() > 0) {
    fRing->CheckPutSignal();
    Sleep(kKivoSerialPause);
  }
}

void PSerialOutTranslator::EnterBreakLoop(int level) {
  Print("Entering break loop\r");
  Prompt(level);
  // Waits until the prompt has left the ring before the break loop goes on.
  Flush();
}

void PSerialOutTranslator::ExitBreakLoop() {
  Print("Exiting break loop\r");
}

void PSerialOutTranslator::StackTrace(void* interpreter) {
  REPStackTrace(interpreter);
}

void PSerialOutTranslator::ExceptionNotify(Exception* exception) {
  REPExceptionNotify(exception);
}

// ----- Registration and the loop's idle handler -----

void KivoInit() {
  // Without a registry nothing is registered, and MakeTranslator falls back on the class records
  // directly.
  if (gProtocolRegistry != nullptr) {
    PNullInTranslator::kClassInfo.Register();
    PNullOutTranslator::kClassInfo.Register();
    PStdioInTranslator::kClassInfo.Register();
    PStdioOutTranslator::kClassInfo.Register();
    PSerialInTranslator::kClassInfo.Register();
    PSerialOutTranslator::kClassInfo.Register();
    PKivoInTranslator::kClassInfo.Register();
    PKivoOutTranslator::kClassInfo.Register();
  }
  // A repeated call keeps the handler that is already running.
  if (gREPEventHandler != nullptr) return;
  auto* handler = new TREPEventHandler;
  if (handler->Init(KivoCode("rep "), kSystemEventClass) != 0) {
    delete handler;
    return;
  }
  handler->InitIdler(static_cast<unsigned long>(kKivoIdleTime), 0, false);
  // Published only after its idler is set up, so ResetREPIdler never meets a half-prepared
  // handler.
  gREPEventHandler = handler;
}

void ResetREPIdler() {
  long time = REPTime();
  if (gREPEventHandler == nullptr) return;
  if (time != 0) {
    gREPEventHandler->ResetIdle(static_cast<unsigned long>(time));
  } else {
    // Once the timer is stopped IdleProc no longer comes round to restart it; that takes another
    // call here with a nonzero REPTime.
    gREPEventHandler->StopIdle();
  }
}

void KivoREPStep() {
  REPIdle();
  if (gDockCheckForDeferredActionsHook != nullptr) gDockCheckForDeferredActionsHook();
  // Comes last, so that a shutdown marked during the two steps above is carried out after their
  // calls have returned.
  KivoRunPendingShutdown();
}

void TREPEventHandler::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  IncrementCurrentStackPos();
  GrafPort* saved = nullptr;
  if (gGfxRunning) {
    // The step may change the current port, so the caller's is kept and put back afterwards.
    GetPort(&saved);
    SetPort(&gGrafPort);
  }
  KivoREPStep();
  ResetREPIdler();
  // Catches a shutdown marked since the step's own check, without waiting for a next idle that may
  // not come if the timer was just stopped.
  KivoRunPendingShutdown();
  // Graphics may have started or stopped during the step, so both the flag and the saved port are
  // tested.
  if (gGfxRunning && saved != nullptr) SetPort(saved);
  DecrementCurrentStackPos();
  ClearRefHandles();
}
