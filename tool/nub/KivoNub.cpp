// The nub: its protocol with the desktop, the listener's start and stop, package download and removal,
// the shutdown, and the script functions that start and stop it.
#include "tool/nub/KivoNub.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/BigEndian.h"
#include "base/Memory.h"
#include "base/UnicodeText.h"
#include "comms/docking/EzEndpointPipe.h"
#include "comms/manager/CommManager.h"
#include "comms/tools/OptionArray.h"
#include "graphics/GraphicsErrors.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VSDebugAPI.h"
#include "kernel/GenericCalls.h"
#include "kernel/UserTasks.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/PackageClient.h"
#include "tool/ReadEvalPrint.h"
#include "tool/StackTrace.h"
#include "tool/nub/KivoWire.h"

// Links the script system to a desktop through a separate task, with which the nub shares an input
// and an output ring. A message opens with two magic words and then its command word. `CreateNub`
// sets the global nub and starts the task; `StartListener` puts the nub's translators in place of
// the global ones and shakes hands, and `DoCommand` then serves one command a call. The destructor
// undoes this in order: translators, task, rings. A nub whose own code is running is not deleted
// but marked, and `KivoRunPendingShutdown` ends it later.
TKivoNub* gKivoNub = nullptr;

namespace kivo_nub {

// The wait for the task to go: 250 looks, 20 ms apart.
constexpr int kTaskGoneLooks = 250;
// Times count 3686400 units to the second, as in `SetTimeouts`; 73720 is just under 20 ms, so 250
// looks last about 5 seconds.
constexpr unsigned long kTaskGonePause = 73720;
// How long the kill event may take to be taken.
constexpr unsigned long kKillSendTimeout = 5 * 3686400UL;
// The pause after a download.
constexpr unsigned long kDownloadPause = 368600;
// Class names are at most this many characters.
constexpr long kMaxClassName = 63;

// The data pointer itself is the number and is not followed. -1 stands both for no exception and
// for data of another kind.
long ExceptionData(const Exception* exception) {
  if (exception == nullptr || ExceptionDataKind(exception->name) != EExceptionData::kWord) return -1;
  return static_cast<long>(reinterpret_cast<intptr_t>(exception->data));
}

// A failure as a negative code: exceptions whose data is no negative word end the nub without a report.
long FailureCode(const Exception* exception) {
  // Data of -8 gives -8, while 0 or 5 gives -1, so a caught exception cannot pass for success.
  long code = ExceptionData(exception);
  return code < 0 ? code : -1;
}

// Turns an exception thrown by `body` into a negative code, so that callers handle one kind of
// failure. What `body` returns is passed on unchanged.
template <typename Body>
long Guarded(Body body) {
  TExceptionHandler handler;
  long result = 0;
  if (Exception* caught = handler.Run([&] { result = body(); })) return FailureCode(caught);
  return result;
}

// A string object's text in the system encoding, at most kMaxClassName characters.
std::string ClassNameOf(const RefVar& name) {
  std::string text;
  if (!IsString(name)) return text;
  // The byte length limits the loop as well as the 0 unit, so a string without its terminator is
  // not read past its end. Another kind of object gives an empty name.
  const auto* units = reinterpret_cast<const UniChar*>(BinaryData(name.Get()));
  long count = Length(name) / static_cast<long>(sizeof(UniChar));
  // Units up to 0xFF are kept as one byte, so 0xE9 stays 0xE9; 0x20AC becomes '?'.
  for (long i = 0; i < count && units[i] != 0 && static_cast<long>(text.size()) < kMaxClassName; ++i)
    text.push_back(static_cast<char>(units[i] < 0x100 ? units[i] : '?'));
  return text;
}

// Tells the user of an error through the view system's notice; without one, on standard error.
void Notify(long code) {
  if (gErrorNotify != nullptr) {
    ErrorNotify(code, 3);
  } else {
    std::fprintf(stderr, "error %ld\n", code);
  }
}

void ReportError(long code) {
  // Silent for success, for a cancelled connection and for -1, which is also what `FailureCode`
  // gives when an exception carries no negative word.
  if (code != 0 && code != -1 && code != kKivoErrCancelled) Notify(code);
}

}  // namespace kivo_nub

using namespace kivo_nub;

// ----- Life -----

long TKivoNub::Init(TOptionArray* open, TOptionArray* bind, TOptionArray* connect, const char* inClassName,
                    const char* outClassName, bool plainText) {
  // The rings come first because both the task and the translators are given them. An early return
  // leaves what was made in the fields, for the destructor to clear up.
  fInputRing = new TTaskSafeRingBuffer;
  if (long result = fInputRing->Init(kKivoRingSize, false)) return result;
  fOutputRing = new TTaskSafeRingBuffer;
  if (long result = fOutputRing->Init(kKivoRingSize, false)) return result;

  TKivoTask task;
  task.fOutputRing = fOutputRing;
  task.fInputRing = fInputRing;
  task.fSendSize = kKivoRingSize;
  task.fReceiveSize = kKivoRingSize;
  task.fOpenOptions = open;
  task.fBindOptions = bind;
  task.fConnectOptions = connect;
  if (long result = task.Init(kKivoTaskName, 1, kKivoTaskStack)) return result;
  // Set before the port is looked up: if the lookup fails, the destructor knows that a task may be
  // using the rings and does not free them.
  fTaskStarted = true;
  if (long result = GetOSPortFromName(kKivoTaskName, &fTaskPort)) return result;
  fPortKnown = true;

  if (plainText) {
    // With `fProtocol` false, `StartListener` skips the handshake and `StopListener` sends no
    // 'term'.
    fProtocol = false;
    if (long result = CreateSerialInTranslator(&fOwnIn, fInputRing)) return result;
    return CreateSerialOutTranslator(&fOwnOut, fOutputRing);
  }
  if (long result = CreateKivoInTranslator(&fOwnIn, inClassName, fInputRing)) return result;
  if (long result = CreateKivoOutTranslator(&fOwnOut, outClassName, fOutputRing)) return result;
  fProtocol = true;
  fProtocolIn = dynamic_cast<PKivoInTranslator*>(fOwnIn);
  fProtocolOut = dynamic_cast<PKivoOutTranslator*>(fOwnOut);
  // Another implementation named by the caller must still speak the protocol.
  if (fProtocolIn == nullptr || fProtocolOut == nullptr) return kKivoErrBadConnection;
  return 0;
}

TKivoNub::~TKivoNub() {
  // The former translators go back before the nub's own are deleted, so that the globals never
  // point at deleted objects. Without a `StartListener` call there is nothing to restore.
  if (fSaved) {
    gREPin = fSavedIn;
    gREPout = fSavedOut;
    fSaved = false;
    ResetREPIdler();
  }
  // When no task was started, nobody else can hold the rings and they can be freed at once.
  bool taskGone = !fTaskStarted;
  if (fPortKnown) {
    // A task waiting to put received bytes into the full input ring (which nobody reads any more)
    // stops waiting; then it takes the kill.
    // What the output ring still holds (the last result, 'term') is given a bounded time to go out.
    for (int look = 0; look < kTaskGoneLooks && fOutputRing != nullptr && fOutputRing->DataCount() > 0;
         ++look)
      Sleep(kTaskGonePause);
    if (fInputRing != nullptr) fInputRing->SetPutSignal(kKivoErrNubGone);
    TKillEvent kill;
    // The send may block for up to 5 seconds, so the world's mutex is released for that time and
    // taken again afterwards. In a world of another kind the cast gives null and there is no mutex
    // to handle.
    TAppWorld* world = dynamic_cast<TAppWorld*>(GetForkWorld());
    if (world != nullptr) world->ReleaseMutex();
    fTaskPort.SendGoo(kLocalOwnMessage, 0, &kill, sizeof kill, 0, 0, 0, kKillSendTimeout);
    if (world != nullptr) world->AcquireMutex();
    fTaskPort.DetachId();
    fPortKnown = false;
    // The task counts as gone once its name can no longer be found. If the name outlasts the
    // looks, `taskGone` stays false and the rings are kept.
    for (int look = 0; look < kTaskGoneLooks; ++look) {
      TUPort port;
      if (GetOSPortFromName(kKivoTaskName, &port) != 0) {
        taskGone = true;
        break;
      }
      port.DetachId();
      Sleep(kTaskGonePause);
    }
  }
  // The translators were made on the rings, so they go before the rings do.
  if (fOwnIn != nullptr) fOwnIn->Delete();
  if (fOwnOut != nullptr) fOwnOut->Delete();
  fOwnIn = nullptr;
  fOwnOut = nullptr;
  fProtocolIn = nullptr;
  fProtocolOut = nullptr;
  // Rings that a task still running may touch are left to it rather than freed under it.
  if (taskGone) {
    delete fInputRing;
    delete fOutputRing;
  }
  fInputRing = nullptr;
  fOutputRing = nullptr;
}

void TKivoNub::MarkShutdown(long code) {
  // The first code wins: a later mark, such as the 0 from `Listener`, does not hide an earlier
  // error.
  if (fShutdownPending) return;
  fShutdownPending = true;
  fShutdownCode = code;
}

void TKivoNub::SetTimeouts(uint32_t seconds) {
  // The cast comes before the product, so the multiplication is done in unsigned long: 30 seconds
  // give 110592000.
  unsigned long timeout = static_cast<unsigned long>(seconds) * 3686400UL;
  if (fProtocolIn != nullptr) fProtocolIn->SetTimeout(timeout);
  if (fProtocolOut != nullptr) fProtocolOut->SetTimeout(timeout);
}

// ----- Listening -----

long TKivoNub::StartListener() {
  // Saved once only; a second start would otherwise save the nub's own translators as the former
  // ones.
  if (!fSaved) {
    fSavedIn = gREPin;
    fSavedOut = gREPout;
    fSaved = true;
  }
  // The switch comes before the handshake and is not undone here if that fails; deleting the nub
  // restores the old pair.
  gREPin = fOwnIn;
  gREPout = fOwnOut;
  ResetREPIdler();
  if (!fProtocol) return 0;
  return Guarded([this] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    fProtocolOut->SendCommand(KivoCode("cnnt"), 0);
    // The request must go out before the wait for 'okln', or the other side would have nothing to
    // answer.
    fProtocolOut->Flush();
    uint32_t word = 0;
    uint32_t length = 0;
    if (long result = ReadCommand(&word, &length)) return result;
    if (word != KivoCode("okln") || length != 0) return kKivoErrBadHeader;
    // Set only after the right answer, so a failed handshake leads to no 'term' from
    // `StopListener`.
    fConnected = true;
    // 0L and not 0, because the returns of a lambda must all deduce to the same type.
    return 0L;
  });
}

// Says goodbye only. The translators stay switched and the task keeps running until the nub is
// deleted.
long TKivoNub::StopListener() {
  long result = 0;
  if (fProtocol && fConnected && fProtocolOut != nullptr) {
    // Said once: a later stop of the same nub sends nothing more.
    fConnected = false;
    result = Guarded([this] {
      fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
      fProtocolOut->SendCommand(KivoCode("term"), 0);
      fProtocolOut->Flush();
      return 0L;
    });
  }
  return result;
}

// ----- Commands -----

long TKivoNub::ReadCommand(uint32_t* word, uint32_t* length) {
  if (fProtocolIn == nullptr) return kKivoErrBadHeader;
  uint32_t a = 0;
  uint32_t b = 0;
  // The same call reads both pairs: the magic words, then the command and its length. With wrong
  // magic words, `word` and `length` are left as they were. Exceptions pass through, which is why
  // the callers use `Guarded`.
  fProtocolIn->ReadHeader(&a, &b);
  if (a != kKivoMagic1 || b != kKivoMagic2) return kKivoErrBadHeader;
  fProtocolIn->ReadHeader(word, length);
  return 0;
}

// Answers 0 when a command was served and its reply sent, 1 for 'lscb', and a negative code when
// the session ends or something fails.
long TKivoNub::DoCommand() {
  uint32_t word = 0;
  uint32_t length = 0;
  if (long result = Guarded([&] { return ReadCommand(&word, &length); })) return result;
  switch (word) {
    case KivoCode("term"):
      // The desktop ended the session, so `StopListener` must not send 'term' back. The -1 is a
      // code that `ReportError` keeps quiet about.
      fConnected = false;
      return -1;
    case KivoCode("stou"): {
      uint8_t seconds[4];
      fProtocolIn->ReadData(seconds, 4);
      // The seconds arrive high byte first: 00 00 00 1E is 30. The new timeouts already hold for
      // the reply.
      SetTimeouts(ReadBig32(seconds));
      return SendResult(0);
    }
    case KivoCode("pkgX"):
      DeletePackage(length);
      return SendResult(0);
    case KivoCode("code"):
      return HandleCodeBlock(length);
    case KivoCode("lscb"):
      return 1;
    case KivoCode("pkg "): {
      long result = fProtocolIn->LoadPackage();
      // The desktop hears the outcome of the load first; if that reply cannot be sent, its error
      // is answered in place of the load's.
      if (long sent = SendResult(result)) return sent;
      return result;
    }
    default:
      // The data of an unknown command is left unread, so the error is returned even when the
      // reply went out well.
      SendResult(kKivoErrBadHeader);
      return kKivoErrBadHeader;
  }
}

long TKivoNub::HandleCodeBlock(uint32_t length) {
  // An exception from the block itself is caught here too. As nothing has been sent by then, the
  // desktop gets no 'code' reply and the caller gets the failure code.
  return Guarded([&] {
    uint8_t unused[4];
    // These four bytes stand before the block and must be taken off, or `ProduceFrame` would start
    // in the wrong place.
    fProtocolIn->ReadData(unused, 4);
    RefVar block(fProtocolIn->ProduceFrame(0));
    RefVar context(gREPContext);
    RefVar result(InterpretBlock(block, context));
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    // `length` plays no part in the reading; the reply repeats the request's value.
    fProtocolOut->SendCommand(KivoCode("code"), length);
    fProtocolOut->ConsumeFrameReally(result);
    return 0L;
  });
}

long TKivoNub::DeletePackage(uint32_t length) {
  // The name is read whole, so that the stream stays in step, but only as much of it as a package name
  // can hold is kept; it ends at its zero or at the message's end, whichever comes first.
  uint8_t raw[(kPackageNameCharacters + 1) * 2] = {};
  uint8_t chunk[64];
  long offset = 0;
  while (offset < static_cast<long>(length)) {
    // A length of 150 is read as 64, 64 and 22 bytes.
    long n = std::min<long>(static_cast<long>(sizeof chunk), static_cast<long>(length) - offset);
    fProtocolIn->ReadData(chunk, n);
    for (long i = 0; i < n; ++i)
      if (offset + i < static_cast<long>(sizeof raw)) raw[offset + i] = chunk[i];
    offset += n;
  }
  UniChar name[kPackageNameCharacters + 1] = {};
  // When `length` exceeds `raw`, the third argument below tells `KivoPackageName` that the name
  // was cut.
  const long kept = std::min<long>(static_cast<long>(length), static_cast<long>(sizeof raw));
  // A name longer than any package's matches none.
  if (!KivoPackageName(raw, kept, static_cast<long>(length) > kept, name, kPackageNameCharacters + 1))
    return 0;
  unsigned long found = 0;
  bool any = false;
  TPMIterator walk;
  if (walk.Init() == 0) {
    while (walk.More()) {
      // The first package with this name is taken, and its id is copied out before the walk ends.
      if (Ustrcmp(walk.fName, name) == 0) {
        found = walk.fPackageId;
        any = true;
        break;
      }
      if (walk.NextPackage() != 0) break;
    }
  }
  // The walk holds the package semaphore: it ends before the removal, which may need it.
  walk.Done();
  if (any) {
    TExceptionHandler handler;
    // The result of `Run` is dropped: an exception from the script function goes no further, and
    // the method answers 0 whether the package was removed, was not found or could not be removed.
    handler.Run([&] {
      RefVar remove(Intern("RemovePackage"));
      RefVar id(MAKEINT(static_cast<long>(found)));
      VSCallGlobalFn(remove, id);
    });
  }
  return 0;
}

// Asks for a package and then serves what the desktop sends first, such as removals and timeouts,
// until 'pkg ' arrives. Unlike in `DoCommand`, those steps get no reply of their own; one result
// at the end covers the whole download.
long TKivoNub::DownloadPackage() {
  long result = Guarded([this] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    fProtocolOut->SendCommand(KivoCode("dpkg"), 0);
    fProtocolOut->Flush();
    uint32_t word = 0;
    uint32_t length = 0;
    if (long error = ReadCommand(&word, &length)) return error;
    for (;;) {
      switch (word) {
        case KivoCode("pkgX"):
          DeletePackage(length);
          break;
        case KivoCode("stou"): {
          uint8_t seconds[4];
          fProtocolIn->ReadData(seconds, 4);
          SetTimeouts(ReadBig32(seconds));
          break;
        }
        case KivoCode("pkg "):
          return fProtocolIn->LoadPackage();
        default:
          SendResult(kKivoErrBadHeader);
          return kKivoErrBadHeader;
      }
      if (long error = ReadCommand(&word, &length)) return error;
    }
  });
  // After an unknown command this result has already been sent, and after wrong magic words the
  // stream is out of step, so nothing more is sent.
  if (result == kKivoErrBadHeader) return result;
  // Whether this reply gets through does not matter to the caller, who is given the outcome of the
  // download.
  SendResult(result);
  return result;
}

// ----- Sending -----

long TKivoNub::SendResult(long code) {
  if (fProtocolOut == nullptr) return kKivoErrBadHeader;
  return Guarded([&] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    fProtocolOut->SendCommand(KivoCode("rslt"), 4);
    uint8_t value[4];
    // A negative code travels as its 32-bit two's complement: -1 is sent as FF FF FF FF.
    WriteBig32(value, static_cast<uint32_t>(code));
    fProtocolOut->SendData(value, 4);
    fProtocolOut->Flush();
    return 0L;
  });
}

// Announces the text only. The caller must send exactly `count` bytes next, and flush, since
// neither is done here.
long TKivoNub::SendTextHeader(long count) {
  if (fProtocolOut == nullptr) return kKivoErrBadHeader;
  return Guarded([&] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    fProtocolOut->SendCommand(KivoCode("text"), static_cast<uint32_t>(count));
    return 0L;
  });
}

long TKivoNub::SendRef(uint32_t word, const RefVar& object) {
  if (fProtocolOut == nullptr) return kKivoErrBadHeader;
  return Guarded([&] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    uint8_t bytes[4];
    WriteBig32(bytes, word);
    // The command word goes out as plain data, without the length that `SendCommand` takes;
    // `ConsumeFrameReally` writes what follows it.
    fProtocolOut->SendData(bytes, 4);
    fProtocolOut->ConsumeFrameReally(object);
    return 0L;
  });
}

long TKivoNub::EnterBreakLoop() {
  // A nub without the protocol has no one to tell, which counts as success here, while
  // `SendResult` and `SendRef` answer an error.
  if (fProtocolOut == nullptr) return 0;
  return Guarded([this] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    fProtocolOut->SendCommand(KivoCode("eext"), 0);
    fProtocolOut->Flush();
    return 0L;
  });
}

long TKivoNub::ExitBreakLoop() {
  if (fProtocolOut == nullptr) return 0;
  return Guarded([this] {
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    fProtocolOut->SendCommand(KivoCode("bext"), 0);
    fProtocolOut->Flush();
    return 0L;
  });
}

long TKivoNub::ExceptionNotify(Exception* exception) {
  if (fProtocolOut == nullptr || exception == nullptr) return 0;
  return Guarded([&] {
    const char* name = exception->name != nullptr ? exception->name : "";
    // The lengths include the NUL, so a missing name is sent as one 0 byte with length 1.
    auto nameLength = static_cast<uint32_t>(std::strlen(name) + 1);
    uint8_t word[4];
    fProtocolOut->SendHeader(kKivoMagic1, kKivoMagic2);
    // What the data holds is decided by the name as everywhere else: a frame under "type.ref" is never
    // read as text, even when the name is also under "evt.ex.msg".
    EExceptionData kind = ExceptionDataKind(name);
    if (kind == EExceptionData::kMessage) {
      const char* message = ExceptionMessage(exception);
      if (message == nullptr) message = "";
      auto messageLength = static_cast<uint32_t>(std::strlen(message) + 1);
      // The announced length covers the two texts, not the length word before each. The name
      // "evt.ex.msg" (11 with its NUL) and the message "no" (3) announce 14.
      fProtocolOut->SendCommand(KivoCode("estr"), nameLength + messageLength);
      WriteBig32(word, nameLength);
      fProtocolOut->SendData(word, 4);
      fProtocolOut->SendData(name, nameLength);
      WriteBig32(word, messageLength);
      fProtocolOut->SendData(word, 4);
      fProtocolOut->SendData(message, messageLength);
    } else if (kind == EExceptionData::kWord) {
      // Here the 4 counts the error word at the end; the length word before the name is again left
      // out.
      fProtocolOut->SendCommand(KivoCode("eerr"), nameLength + 4);
      WriteBig32(word, nameLength);
      fProtocolOut->SendData(word, 4);
      fProtocolOut->SendData(name, nameLength);
      WriteBig32(word, static_cast<uint32_t>(reinterpret_cast<intptr_t>(exception->data)));
      fProtocolOut->SendData(word, 4);
    } else {
      // In this case the data points to a `RefStruct`; a null pointer is sent as NIL.
      auto* data = static_cast<RefStruct*>(exception->data);
      RefVar frame(data != nullptr ? data->Get() : NILREF);
      WriteBig32(word, KivoCode("eref"));
      fProtocolOut->SendData(word, 4);
      fProtocolOut->ConsumeExceptionFrame(frame, name);
    }
    fProtocolOut->Flush();
    return 0L;
  });
}

long KivoStackTrace(void* interpreter) {
  if (gKivoNub == nullptr || interpreter == nullptr) return 0;
  return Guarded([&] {
    TVSDebugAPI api(static_cast<TInterpreter*>(interpreter));
    long count = api.NumStackFrames();
    RefVar frames(MakeArray(count));
    for (long i = 0; i < count; ++i) {
      RefVar info(KivoStackFrameInfo(&api, i));
      // The array is filled from its end: of three frames, frame 0 goes to slot 2 and frame 2 to
      // slot 0.
      SetArraySlotRef(frames.Get(), count - 1 - i, info.Get());
    }
    return gKivoNub->SendRef(KivoCode("fstk"), frames);
  });
}

// ----- Making and ending the nub -----

long CreateNub(const RefVar& connection, const RefVar& plainText, const RefVar& inClassName,
               const RefVar& outClassName) {
  // The global is set at once and stays set on failure, so the caller must delete the nub then
  // too. There must be no nub yet, or the old one would be lost.
  gKivoNub = new TKivoNub;
  std::string inName = "PKivoInTranslator";
  std::string outName = "PKivoOutTranslator";
  // Both names must be given; if either is NIL, both defaults are used.
  if (NOTNIL(inClassName.Get()) && NOTNIL(outClassName.Get())) {
    inName = ClassNameOf(inClassName);
    outName = ClassNameOf(outClassName);
  }
  TOptionArray* open = nullptr;
  TOptionArray* bind = nullptr;
  TOptionArray* connect = nullptr;
  // Captures the pointers by reference, so it deletes whatever they hold when it is called; those
  // still null do no harm.
  auto dropOptions = [&] {
    delete open;
    delete bind;
    delete connect;
    open = bind = connect = nullptr;
  };
  long result = 0;
  // A connection that is no integer is converted to options, and an exception on the way becomes a
  // negative code. An integer selects one of the ready-made sets below.
  if (!ISINT(connection.Get())) {
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] { EzConvertOptions(connection, &open, &bind, &connect); }))
      result = FailureCode(caught);
  } else {
    open = new TOptionArray;
    result = open->Init();
    long type = RINT(connection.Get());
    if (result == 0) {
      switch (type) {
        case 0:
          result = EzSerialOptions(open, nullptr, 0, 0);
          break;
        case 1:
        case 2:
          result = kKivoErrBadConnection;
          break;
        case 3:
          result = EzMNPSerialOptions(open, nullptr);
          if (result == 0) {
            connect = new TOptionArray;
            result = connect->Init();
            if (result == 0) result = EzMNPConnectOptions(connect, nullptr);
          }
          break;
        default:
          break;
      }
    }
  }
  // A string is refused as the plain-text flag; other values that are not NIL turn plain text on.
  if (result == 0 && IsString(plainText)) result = kKivoErrBadConnection;
  if (result != 0) {
    dropOptions();
    return result;
  }
  result = gKivoNub->Init(open, bind, connect, inName.c_str(), outName.c_str(), NOTNIL(plainText.Get()));
  // Options that the task has taken over are no longer this function's to delete; a second delete
  // would corrupt the heap.
  if (result != 0 && !gKivoNub->TaskOwnsOptions()) dropOptions();
  return result;
}

void KivoShutdown(long code) {
  if (gKivoNub != nullptr) {
    if (gKivoNub->IsBusy()) {
      // The nub's own code is on the stack: the shutdown waits until it returns.
      gKivoNub->MarkShutdown(code);
      return;
    }
    // The global is cleared before the delete, which may sleep and release the world's mutex: code
    // that runs meanwhile finds no nub rather than a half-deleted one.
    TKivoNub* nub = gKivoNub;
    nub->StopListener();
    gKivoNub = nullptr;
    delete nub;
  }
  // Reached without a nub as well, so the error is still reported; a postponed shutdown reports
  // its code when it finally runs.
  ReportError(code);
}

void KivoRunPendingShutdown() {
  // Does nothing until a shutdown is marked and the nub is idle, so it can be called repeatedly.
  if (gKivoNub == nullptr || !gKivoNub->ShutdownPending() || gKivoNub->IsBusy()) return;
  KivoShutdown(gKivoNub->PendingCode());
}

// ----- Script functions -----

namespace kivo_nub {

// Sends no 'term'; a caller that wants a proper goodbye calls `StopListener` first.
void DeleteNub() {
  TKivoNub* nub = gKivoNub;
  gKivoNub = nullptr;
  delete nub;
}

Ref Listener(const RefVar& enable, const RefVar& connection, const RefVar& plainText,
             const RefVar& inClassName, const RefVar& outClassName) {
  long result = 0;
  if (NOTNIL(enable.Get())) {
    // Only one nub can exist: starting a second answers -1 and leaves the first alone, as does
    // stopping when there is none.
    if (gKivoNub != nullptr) return MAKEINT(-1);
    result = CreateNub(connection, plainText, inClassName, outClassName);
    if (result == 0) result = gKivoNub->StartListener();
    // A failed start falls through to `DeleteNub`, which clears away the partly built nub and
    // restores the translators.
    if (result == 0) return MAKEINT(0);
  } else {
    if (gKivoNub == nullptr) return MAKEINT(-1);
    result = gKivoNub->StopListener();
    if (result != 0 && result != kKivoErrCancelled) Notify(result);
    if (gKivoNub->IsBusy()) {
      // Called from a command the nub is running: it goes once that command returns.
      gKivoNub->MarkShutdown(0);
      return MAKEINT(result);
    }
  }
  DeleteNub();
  return MAKEINT(result);
}

Ref Download(const RefVar& connection, const RefVar& plainText, const RefVar& inClassName,
             const RefVar& outClassName) {
  // Stays -1 when a nub already exists: that nub is neither used nor deleted.
  long result = -1;
  bool made = false;
  if (gKivoNub == nullptr) {
    made = true;
    result = CreateNub(connection, plainText, inClassName, outClassName);
    if (result == 0) result = gKivoNub->DownloadPackage();
  }
  // About a tenth of a second, spent while the nub and its task still exist, so that output can go
  // on leaving the ring.
  Sleep(kDownloadPause);
  if (made) DeleteNub();
  return MAKEINT(result);
}

}  // namespace kivo_nub

Ref FKivoListener(const RefVar&, const RefVar& enable, const RefVar& connection, const RefVar& plainText,
                  const RefVar& inClassName, const RefVar& outClassName) {
  return Listener(enable, connection, plainText, inClassName, outClassName);
}

Ref FKivoDownload(const RefVar&, const RefVar& connection, const RefVar& plainText, const RefVar& inClassName,
                  const RefVar& outClassName) {
  return Download(connection, plainText, inClassName, outClassName);
}

Ref FKivoSend(const RefVar&, const RefVar& object) {
  if (gKivoNub == nullptr) return MAKEINT(-1);
  // A nub without the protocol makes `SendRef` answer `kKivoErrBadHeader`, which the script
  // receives as an integer.
  return MAKEINT(gKivoNub->SendRef(KivoCode("fobj"), object));
}

Ref FKivoAlive(const RefVar&) {
  return gKivoNub != nullptr ? TRUEREF : NILREF;
}

Ref FSetupTetheredListener(const RefVar&, const RefVar& enable, const RefVar& connection,
                           const RefVar& plainText) {
  // NIL for both class names makes `CreateNub` use the default translators.
  RefVar none;
  return Listener(enable, connection, plainText, none, none);
}

Ref FpkgDownload(const RefVar&, const RefVar& connection, const RefVar& plainText) {
  RefVar none;
  return Download(connection, plainText, none, none);
}

void RegisterKivoNatives() {
  // The counts leave out the unnamed first parameter: `FKivoListener` takes six references and is
  // registered with 5. The table is static because its address serves as a template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FKivoListener", FKivoListener, 5},
      {"FKivoDownload", FKivoDownload, 4},
      {"FKivoSend", FKivoSend, 1},
      {"FKivoAlive", FKivoAlive, 0},
      {"FSetupTetheredListener", FSetupTetheredListener, 3},
      {"FpkgDownload", FpkgDownload, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
