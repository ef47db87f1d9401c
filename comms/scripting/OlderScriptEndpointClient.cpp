/*
 * Drives a communications endpoint on behalf of a script frame: data goes out as bytes or
 * flattened objects, and received bytes are cut into inputs and handed to scripts. Byte sends draw
 * on a credit that completions refund, and a sender short of credit blocks in Yield while the
 * world serves events. Received bytes gather in one buffer, where the current input spec decides
 * when an input is complete; PostInput then converts it, calls the script and installs the next
 * spec. Scripts can dispose of the client while it is running them, so a depth count defers the
 * deletion until the outermost event or idle call ends.
 */
#include "comms/scripting/OlderScriptEndpointClient.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/BigEndian.h"
#include "base/CharEncoding.h"
#include "base/Exceptions.h"
#include "base/Memory.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/scripting/ClientSlots.h"
#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/FrameTranslators.h"
#include "comms/scripting/ModemNavigator.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "comms/tools/OptionArray.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/HostByteOrder.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace older_endpoint_client {

// The frame form takes no more room at once for an announced length than this; the buffer grows as
// the bytes arrive, up to the length.
constexpr long kOlderFrameGrowthStep = 4096;
// DoInput converts at most fDiscardAfter bytes, so this limit keeps a streamed object whole. It
// must not serve as a buffer size; SetInputSpec allocates the frame form's buffer separately for
// that reason.
constexpr long kOlderFrameDiscardAfter = 0x7FFFFFFF;
// Arrays of output data nest no deeper than this; a deeper (or circular) nesting sends nothing more.
constexpr int kOlderMaxOutputNesting = 64;

Ref OlderClientOwnSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  return GetFrameSlotRef(frame.Get(), Intern(name));
}

// A slot that is missing or holds anything but an integer gives the fallback, so a spec with a
// wrong type in it is read as if the slot were absent.
long OlderClientIntegerSlot(const RefVar& frame, const char* name, long otherwise) {
  RefVar value(EndpointSlot(frame, name));
  return ISINT(value.Get()) ? static_cast<long>(RINT(value.Get())) : otherwise;
}

bool OlderClientSymbolIs(const RefVar& value, const char* name) {
  return IsSymbol(value) && EQRef(value.Get(), Intern(name));
}

// The characters of a string up to its terminator.
long OlderClientStringUnits(const RefVar& string) {
  // Length counts bytes. The unit count bounds the scan, so a string without a terminator is not
  // read past its end: 8 bytes holding "abc" and a terminator are 4 units and give 3.
  long units = Length(string) / static_cast<long>(sizeof(UniChar));
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
  long n = 0;
  while (n < units && characters[n] != 0)
    ++n;
  return n;
}

unsigned char OlderClientCharacterByte(UniChar character, long encoding) {
  unsigned char byte = 0;
  ConvertUnicodeCharacters(&character, &byte, static_cast<unsigned long>(encoding), 1);
  return byte;
}

// Runs in two passes: with a null buffer it only counts, with a buffer it writes the same bytes.
// Both passes must take the same branches, because DoOutput allocates from the first count. The
// array [65, "bc"] counts 1 + 2 = 3 bytes.
long OlderClientOutputOne(const RefVar& data, unsigned char* buffer, long encoding, int depth) {
  Ref value = data.Get();
  if (ISNIL(value)) return 0;
  if (ISINT(value)) {
    // Only the low eight bits go out: 300 is sent as 44 and -1 as 255.
    if (buffer != nullptr) buffer[0] = static_cast<unsigned char>(RINT(value) & 0xFF);
    return 1;
  }
  if (ISCHAR(value)) {
    if (buffer != nullptr) buffer[0] = OlderClientCharacterByte(RCHAR(value), encoding);
    return 1;
  }
  // Frames and the remaining immediate values add no bytes. DoOutputFrame is the way to send a
  // frame.
  if (!ISREALPTR(value) || IsFrame(data)) return 0;
  // Strings are taken before the plain binary case because their characters are converted to one
  // byte each and the terminator is left out.
  if (IsString(data)) {
    long n = OlderClientStringUnits(data);
    if (buffer != nullptr && n > 0)
      ConvertUnicodeCharacters(reinterpret_cast<const UniChar*>(BinaryData(value)), buffer,
                               static_cast<unsigned long>(encoding), n);
    return n;
  }
  if (IsArray(data)) {
    // The outermost array has depth 0, so 64 levels are walked. The cut falls at the same place in
    // both passes, which keeps count and bytes in step.
    if (depth >= kOlderMaxOutputNesting) return 0;
    long total = 0;
    long count = Length(data);
    for (long i = 0; i < count; ++i) {
      RefVar element(GetArraySlotRef(data.Get(), i));
      total +=
          OlderClientOutputOne(element, buffer != nullptr ? buffer + total : nullptr, encoding, depth + 1);
    }
    return total;
  }
  if (IsBinary(data)) {
    long n = Length(data);
    if (buffer != nullptr && n > 0) {
      // A class kept in host byte order (reals, shape data) goes out in the handheld's order; the guard
      // puts the heap's order back.
      TBinaryBytesAsROM deviceOrder(data);
      std::memcpy(buffer, BinaryData(data.Get()), static_cast<size_t>(n));
    }
    return n;
  }
  return 0;
}

// The error code travels in the data pointer itself, so a catcher must read the pointer's value
// and not follow it.
[[noreturn]] void OlderClientThrowOutOfMemory() {
  Throw("evt.ex.outofmem", reinterpret_cast<void*>(static_cast<intptr_t>(kSCErrNoMemory)), nullptr);
}

}  // namespace older_endpoint_client

using namespace older_endpoint_client;

void RegisterLiveOlderClient(TScriptEndpointClient* client) {
  RegisterClientObject(client, EClientKind::kOlderEndpointClient);
}

bool IsLiveOlderClient(const void* client) {
  return IsLiveClientObject(client, EClientKind::kOlderEndpointClient);
}

// The kind passed to GetClient is what the cast relies on; asking for another kind here would make
// the cast invalid.
TScriptEndpointClient* GetOlderClient(const RefVar& frame) {
  return static_cast<TScriptEndpointClient*>(GetClient(frame, EClientKind::kOlderEndpointClient));
}

TScriptEndpointClient::TScriptEndpointClient() = default;

// Deletes the endpoint unless ReleaseEndpoint has taken it first. The client leaves the live list
// before anything is torn down, so a lookup made during the teardown does not find it.
TScriptEndpointClient::~TScriptEndpointClient() {
  ForgetClientObject(this);
  if (fEndpoint != nullptr) {
    TEndpoint* endpoint = fEndpoint;
    fEndpoint = nullptr;
    endpoint->Delete();
  }
  if (fInputBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fInputBuffer));
  fInputBuffer = nullptr;
  // A deferred Dispose has already cleared this slot. Writing it again now could wipe out a value
  // that a script stored there in the meantime.
  if (IsFrame(fFrame) && fDisposeRequested == 0) {
    RefVar frame(fFrame.Get());
    SetFrameSlot(frame, RefVar(Intern("ciprivate")), RefVar(NILREF));
  }
  if (fUnflattenSource != nullptr) fUnflattenSource->Delete();
  if (fDataSource != nullptr) fDataSource->Delete();
  if (fFlattenSink != nullptr) fFlattenSink->Delete();
}

// The object may be gone when this returns, so a caller must not touch it afterwards.
void TScriptEndpointClient::Dispose() {
  ForgetClientObject(this);
  if (fScriptDepth > 0) {
    if (IsFrame(fFrame)) {
      RefVar frame(fFrame.Get());
      SetFrameSlot(frame, RefVar(Intern("ciprivate")), RefVar(NILREF));
    }
    // Without a spec, CheckForInput finds nothing and RcvComplete posts no further input, so the
    // dying client starts no new input scripts.
    fInputSpec = NILREF;
    fDisposeRequested = 1;
    // A script blocked in Yield has to wake, or the depth would not fall and the deletion would
    // not come.
    StopYielding();
    return;
  }
  delete this;
}

// True means the client has just been deleted, so the caller must use no member after it.
// AEHandlerProc and IdleProc therefore call it as their last act, once they have lowered the
// depth.
bool TScriptEndpointClient::FinishDeferredDispose() {
  if (fScriptDepth > 0 || fDisposeRequested == 0) return false;
  delete this;
  return true;
}

// Hands ownership to the caller; with the field cleared, the destructor leaves the endpoint alone.
TEndpoint* TScriptEndpointClient::ReleaseEndpoint() {
  TEndpoint* endpoint = fEndpoint;
  fEndpoint = nullptr;
  return endpoint;
}

long TScriptEndpointClient::InitScriptEndpointClient(const RefVar& frame, const RefVar& options,
                                                     TEndpoint* endpoint) {
  // Works in two modes. Without an endpoint it builds one from the options and returns the result
  // of opening it, leaving the input spec to DoConnect or DoListen. With an endpoint supplied it
  // goes straight to asynchronous mode and installs the frame's first spec.
  if (ISNIL(frame.Get())) ThrowMsg("nil endpoint passed to InitScriptEndpointClient");
  fFrame = frame;
  if (long error = fReceiveSegment.Init(kOlderReceiveSegmentSize)) return error;
  bool made = false;
  if (endpoint == nullptr) {
    TOptionArray array;
    if (array.Init() != 0) ThrowMsg("new TOptionArray failed");
    // Options passed by the caller win; the frame's own configOptions serve only when those are
    // nil.
    RefVar given(NOTNIL(options.Get()) ? options.Get() : EndpointSlot(frame, "configOptions"));
    if (ISNIL(given.Get())) return kSCErrNoOptions;
    if (long error = ConvertToOptionArray(given, &array)) return error;
    // The navigator gets the array before CMGetEndpoint does, since the endpoint is made from what
    // the array holds at that point.
    if (ContainsModemService(&array)) {
      if (long error = RunModemNavigator(&array)) return error;
    }
    if (CMGetEndpoint(&array, &endpoint, false) != 0 || endpoint == nullptr) ThrowMsg("new TEndpoint failed");
    made = true;
  }
  if (long error = TEndpointClient::Init(endpoint, kEndpointEventId, kEndpointEventClass)) {
    // Keeping the pointer even after a failed Init lets the destructor delete the endpoint.
    fEndpoint = endpoint;
    return error;
  }
  // The frame learns of the client only after Init has succeeded, so the earlier error returns
  // leave ciprivate untouched.
  RegisterLiveOlderClient(this);
  SetFrameSlot(frame, RefVar(Intern("ciprivate")), RefVar(ClientSlotValue(this)));
  RefVar encoding(EndpointSlot(frame, "encoding"));
  if (ISINT(encoding.Get())) fEncoding = static_cast<long>(RINT(encoding.Get()));
  InitIdler(0, kMilliseconds, 0, true);
  if (made) return endpoint->Open(reinterpret_cast<unsigned long>(this));
  endpoint->SetSync(0);
  SetInputSpec(RefVar(EndpointSlot(frame, "nextinputspec")));
  return 0;
}

// ----- Scripts and errors -----

void TScriptEndpointClient::SendFrameScript(const RefVar& receiver, const char* message, const RefVar& args) {
  // The destructor lowers the depth even when the script throws. A count left too high would put
  // off a requested disposal for good.
  struct Depth {
    long& depth;
    explicit Depth(long& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(fScriptDepth);
  DoMessage(receiver, RefVar(Intern(message)), args);
}

// Gives the error to the frame's ExceptionHandler as a frame with name and data, or throws when
// there is none. Callers must therefore finish their own bookkeeping first, as control may not
// come back.
void TScriptEndpointClient::DoException(long error) {
  RefVar frame(fFrame.Get());
  if (IsFrame(frame) && NOTNIL(EndpointSlot(frame, "ExceptionHandler"))) {
    RefVar exception(AllocateFrame());
    SetFrameSlot(exception, RefVar(Intern("name")), RefVar(Intern(exCommException)));
    SetFrameSlot(exception, RefVar(Intern("data")), RefVar(MAKEINT(error)));
    RefVar args(MakeArray(1));
    SetArraySlotRef(args.Get(), 0, exception.Get());
    SendFrameScript(frame, "ExceptionHandler", args);
    return;
  }
  Throw(exCommException, reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
}

// Folds two endpoint codes into one for scripts; other values, zero included, pass through
// unchanged.
long TScriptEndpointClient::TranslateError(long error) {
  return error == -16013 || error == -16005 ? -10039 : error;
}

// ----- Waiting -----

void TScriptEndpointClient::Yield() {
  // The wait state is made on first use: a client that never waits needs no port of its own.
  if (fWaitStateReady == 0) {
    if (long error = fWaitState.Init())
      Throw(exCommException, reinterpret_cast<void*>(static_cast<intptr_t>(error)), nullptr);
    fWaitStateReady = 1;
  }
  fWaiting = 1;
  // Events served during the wait may run scripts that call Dispose. The raised depth keeps this
  // object alive until Block has returned.
  ++fScriptDepth;
  long result = fWaitState.Block(0);
  --fScriptDepth;
  fWaiting = 0;
  // A wait that cannot block (no world serves events) ends at once; the caller's loop must not spin.
  if (result != 0) Throw(exCommException, reinterpret_cast<void*>(static_cast<intptr_t>(result)), nullptr);
}

void TScriptEndpointClient::StopYielding() {
  // Does nothing when no script waits. The senders retest their credit in a loop around Yield, so
  // a wake-up from an unrelated completion just costs them another pass.
  if (fWaiting != 0) fWaitState.Unblock();
}

// ----- Events -----

void TScriptEndpointClient::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  // The value from this hook goes back to the restore hook on each way out below, including the
  // two that pass an exception on.
  void* port = gEndpointSetScreenPortHook != nullptr ? gEndpointSetScreenPortHook() : nullptr;
  RefVar frame(fFrame.Get());
  // Holds off deletion while the event is handled; a Dispose called from a script is carried out
  // by the last line of this method.
  ++fScriptDepth;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        TEndpointClient::AEHandlerProc(token, size, event);
        if (gEndpointRedrawHook != nullptr) gEndpointRedrawHook();
      })) {
    // Exceptions outside the evt.ex family are not for scripts. Depth and port are put back by
    // hand first, because PassOn leaves this method.
    if (!Subexception(caught->name, "evt.ex")) {
      --fScriptDepth;
      if (gEndpointRestorePortHook != nullptr) gEndpointRestorePortHook(port);
      handler.PassOn();
    }
    // Allocation and a script follow, so the name and data are copied out of the handler's record
    // before either can run.
    Exception copy = *caught;
    if (IsFrame(frame) && NOTNIL(OlderClientOwnSlot(frame, "ExceptionHandler"))) {
      RefVar exception(AllocateFrame());
      SetFrameSlot(exception, RefVar(Intern("name")),
                   RefVar(Intern(copy.name != nullptr ? copy.name : "evt.ex")));
      Ref data = NILREF;
      // Only word data can be shown to a script as an integer; for other kinds the slot stays nil.
      if (ExceptionDataKind(copy.name) == EExceptionData::kWord)
        data = MAKEINT(static_cast<long>(reinterpret_cast<intptr_t>(copy.data)));
      SetFrameSlot(exception, RefVar(Intern("data")), RefVar(data));
      RefVar args(MakeArray(1));
      SetArraySlotRef(args.Get(), 0, exception.Get());
      // An exception raised by the script's own handler is passed on instead of being reported to
      // that handler again.
      TExceptionHandler inner;
      if (inner.Run([&] { DoMessage(frame, RefVar(Intern("ExceptionHandler")), args); }) != nullptr) {
        --fScriptDepth;
        if (gEndpointRestorePortHook != nullptr) gEndpointRestorePortHook(port);
        inner.PassOn();
      }
    } else if (gEndpointExceptionNotifyHook != nullptr) {
      gEndpointExceptionNotifyHook(&copy);
    }
  }
  --fScriptDepth;
  if (gEndpointRestorePortHook != nullptr) gEndpointRestorePortHook(port);
  FinishDeferredDispose();
}

// Passes the event to the script as an array of code and data. A frame without an eventHandler
// ignores it.
void TScriptEndpointClient::Default(TEndpointEvent* event) {
  RefVar frame(fFrame.Get());
  if (!IsFrame(frame) || ISNIL(EndpointSlot(frame, "eventHandler"))) return;
  RefVar args(MakeArray(2));
  SetArraySlotRef(args.Get(), 0, MAKEINT(event->fCode));
  SetArraySlotRef(args.Get(), 1, MAKEINT(event->fData));
  SendFrameScript(frame, "eventHandler", args);
}

void TScriptEndpointClient::SndComplete(TEndpointEvent* event) {
  auto* sent = static_cast<TSndCompleteEvent*>(event);
  // A segment comes from DoOutputFrame, which charges no credit, so none is returned. A plain
  // buffer comes from DoOutput, which allocated it and took its size off the credit.
  if (sent->fSegment != nullptr) {
    delete sent->fSegment;
    sent->fSegment = nullptr;
  } else {
    if (sent->fBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(sent->fBuffer));
    sent->fBuffer = nullptr;
    fOutputCredit += sent->fCount;
  }
  // The waiting script is woken before the error is reported, since DoException may throw and
  // would leave it blocked.
  StopYielding();
  if (event->fResult != 0) DoException(event->fResult);
}

void TScriptEndpointClient::OptMgmtComplete(TEndpointEvent* event) {
  StopYielding();
  if (event->fResult != 0) DoException(event->fResult);
}

void TScriptEndpointClient::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  ++fScriptDepth;
  // Runs on a throw from the partial script too. The depth must fall before the disposal check,
  // which refuses to delete while it is above zero.
  struct Leave {
    TScriptEndpointClient* client;
    ~Leave() {
      --client->fScriptDepth;
      client->FinishDeferredDispose();
    }
  } leave{this};
  // This handle keeps the spec in use even if the script installs another one during the call.
  RefVar spec(fInputSpec.Get());
  if (fHasNewData != 0 && IsFrame(spec) && NOTNIL(EndpointSlot(spec, "partialscript"))) {
    if (fBuffered > 0) {
      RefVar data(ConvertBlock(fInputBuffer, fBuffered));
      // Records how much the script is about to see, so that DoFlushPartial removes those bytes
      // and not ones that arrive later. Both fields are set before the call because the script may
      // change the input state.
      fPartialReported = fBuffered;
      fHasNewData = 0;
      RefVar args(MakeArray(2));
      SetArraySlotRef(args.Get(), 0, fFrame.Get());
      SetArraySlotRef(args.Get(), 1, data.Get());
      SendFrameScript(spec, "partialscript", args);
      if (gEndpointCheckDeferredHook != nullptr) gEndpointCheckDeferredHook();
    }
  }
  // Checked after the script has run: a disposal, a posted input or a new spec without a frequency
  // ends the polling.
  if (fDisposeRequested == 0 && fPosted == 0 && fPartialFrequency != 0)
    ResetIdle(static_cast<unsigned long>(fPartialFrequency), kMilliseconds);
}

// ----- Connection -----

Ref TScriptEndpointClient::DoState() {
  return fEndpoint != nullptr ? MAKEINT(fEndpoint->GetState()) : NILREF;
}

// Binds and connects in synchronous mode, so the result is known on return. Nil address or options
// reach the endpoint as null pointers, not as empty arrays.
long TScriptEndpointClient::DoConnect(const RefVar& address, const RefVar& options) {
  TOptionArray addressArray, optionArray;
  TOptionArray* addressOptions = nullptr;
  TOptionArray* connectOptions = nullptr;
  if (NOTNIL(address.Get())) {
    if (long error = addressArray.Init()) return error;
    if (long error = ConvertToOptionArray(address, &addressArray)) return error;
    addressOptions = &addressArray;
  }
  if (NOTNIL(options.Get())) {
    if (long error = optionArray.Init()) return error;
    if (long error = ConvertToOptionArray(options, &optionArray)) return error;
    connectOptions = &optionArray;
  }
  fEndpoint->SetSync(1);
  if (long error = fEndpoint->Bind(nullptr, nullptr, 0)) return TranslateError(error);
  if (long error = fEndpoint->Connect(addressOptions, connectOptions, nullptr, nullptr, 0)) {
    // Undoes the Bind above, so a failed connection does not leave the endpoint bound.
    fEndpoint->UnBind(0);
    return TranslateError(error);
  }
  // Asynchronous mode has to be back before the spec goes in, because SetInputSpec may start a
  // receive whose data is delivered through RcvComplete.
  fEndpoint->SetSync(0);
  SetInputSpec(RefVar(EndpointSlot(RefVar(fFrame.Get()), "nextinputspec")));
  return 0;
}

long TScriptEndpointClient::DoListen(const RefVar& options) {
  TOptionArray optionArray;
  TOptionArray* listenOptions = nullptr;
  if (NOTNIL(options.Get())) {
    if (long error = optionArray.Init()) return error;
    if (long error = ConvertToOptionArray(options, &optionArray)) return error;
    listenOptions = &optionArray;
  }
  fEndpoint->SetSync(1);
  if (long error = fEndpoint->Bind(nullptr, nullptr, 0)) return TranslateError(error);
  if (long error = fEndpoint->Listen(nullptr, listenOptions, nullptr, nullptr, 0))
    return TranslateError(error);
  // The endpoint accepts the connection onto itself, so no second endpoint is involved.
  if (long error = fEndpoint->Accept(fEndpoint, nullptr, nullptr, nullptr, 0, 0))
    return TranslateError(error);
  fEndpoint->SetSync(0);
  SetInputSpec(RefVar(EndpointSlot(RefVar(fFrame.Get()), "nextinputspec")));
  return 0;
}

long TScriptEndpointClient::DoAccept() {
  return fEndpoint->Accept(fEndpoint, nullptr, nullptr, nullptr, 0, 0);
}

long TScriptEndpointClient::DoReject() {
  return fEndpoint->Disconnect(nullptr, 0, 0);
}

// Waits for outstanding byte sends, then releases, unbinds and closes. The later steps run even if
// an earlier one fails, and the first error is returned: results of 0, -1 and -2 give -1.
long TScriptEndpointClient::DoRelease() {
  while (fOutputCredit < kOlderOutputCredit)
    Yield();
  fEndpoint->SetSync(1);
  long error = fEndpoint->Release(0);
  long unbind = fEndpoint->UnBind(0);
  long close = fEndpoint->Close();
  if (error == 0) error = unbind;
  if (error == 0) error = close;
  return error;
}

void TScriptEndpointClient::DoDisconnect() {
  if (fEndpoint->EasyClose() != 0) ThrowMsg("Endpoint EasyClose failed");
}

void TScriptEndpointClient::DoAbort() {
  if (fEndpoint->Abort() != 0) ThrowMsg("Endpoint Abort failed");
}

// ----- Output -----

long TScriptEndpointClient::DoOutputOne(const RefVar& data, unsigned char* buffer) {
  return OlderClientOutputOne(data, buffer, fEncoding, 0);
}

// Measures the data, waits for credit, then sends a private copy. Data that yields no bytes
// returns at once without a send, whatever the flags say.
long TScriptEndpointClient::DoOutput(const RefVar& data, const RefVar& flags) {
  long size = DoOutputOne(data, nullptr);
  if (size == 0) return 0;
  // A block larger than the whole credit may still go once nothing is outstanding, or it would
  // wait forever. With a credit of 1024, 3000 bytes are sent and leave -1976; with 100 left, a
  // 200-byte block waits.
  while (fOutputCredit < kOlderOutputCredit && fOutputCredit < size)
    Yield();
  auto* bytes = reinterpret_cast<unsigned char*>(NewPtr(static_cast<Size>(size + 1)));
  if (bytes == nullptr) return FailedMemoryError();
  DoOutputOne(data, bytes);
  // Without integer flags the data is marked as having more to follow, so it does not end a
  // packet.
  unsigned long sendFlags =
      ISINT(flags.Get()) ? static_cast<unsigned long>(RINT(flags.Get())) : kEndpointMore;
  long count = size;
  // A waiting endpoint is done with the bytes when the send returns, and reports no completion.
  bool sync = fEndpoint->IsSync();
  long error = fEndpoint->Snd(bytes, count, sendFlags, 0);
  // After an accepted asynchronous send the buffer belongs to the completion, and SndComplete
  // frees it. In the other cases no completion will, so it goes here.
  if (error != 0 || sync) DisposPtr(reinterpret_cast<Ptr>(bytes));
  if (error != 0) ThrowMsg("Endpoint snd failed");
  // Charged only when a completion will refund it; charging a synchronous send would shrink the
  // credit for good.
  if (!sync) fOutputCredit -= size;
  return 0;
}

// Sends an object in its streamed form behind a four-byte length. It waits until the byte credit
// is full but takes none of it, so DoOutputDone and DoFlushOutput do not see a frame still on its
// way.
long TScriptEndpointClient::DoOutputFrame(const RefVar& data, const RefVar& flags) {
  while (fOutputCredit < kOlderOutputCredit)
    Yield();
  if (fFlattenSink == nullptr) {
    fFlattenSink = MakeFrameSink("PFlattenPtr");
    if (fFlattenSink == nullptr) return FailedMemoryError();
  }
  FlattenPtrParms parms;
  parms.object = data;
  parms.useHandle = 0;
  // Reserves the four bytes at the front that the length word fills in below.
  parms.prefix = 4;
  Ptr block = reinterpret_cast<Ptr>(fFlattenSink->Translate(&parms, nullptr));
  if (block == nullptr) return 0;
  long size = static_cast<long>(GetPtrSize(block));
  if (size <= 4) {
    DisposPtr(block);
    return 0;
  }
  // The length is big-endian and leaves out its own four bytes: a 104-byte block announces 100.
  // TakeFrameLength on the receiving side reads it the same way.
  WriteBig32(reinterpret_cast<uint8_t*>(block), static_cast<uint32_t>(size - 4));
  auto* segment = new (std::nothrow) CBufferSegment;
  // The segment owns the block only once Init succeeds, which is why the block is freed separately
  // here and nowhere after.
  if (segment == nullptr || segment->Init(block, size, true) != 0) {
    delete segment;
    DisposPtr(block);
    return kSCErrNoMemory;
  }
  unsigned long sendFlags =
      ISINT(flags.Get()) ? static_cast<unsigned long>(RINT(flags.Get())) : kEndpointMore;
  bool sync = fEndpoint->IsSync();
  long error = fEndpoint->Snd(segment, sendFlags, 0);
  if (error != 0 || sync) delete segment;
  if (error != 0) ThrowMsg("Endpoint snd failed");
  return 0;
}

Ref TScriptEndpointClient::DoReadyForOutput(const RefVar& data) {
  long size = DoOutputOne(data, nullptr);
  // The same test as the wait in DoOutput, so a true answer means that sending this data now would
  // not block.
  return fOutputCredit < kOlderOutputCredit && fOutputCredit < size ? NILREF : TRUEREF;
}

Ref TScriptEndpointClient::DoOutputDone() {
  return fOutputCredit == kOlderOutputCredit ? TRUEREF : NILREF;
}

void TScriptEndpointClient::DoFlushOutput() {
  while (fOutputCredit < kOlderOutputCredit)
    Yield();
}

// ----- Input -----

bool TScriptEndpointClient::ResizeInputBuffer(long size) {
  // Replaces the buffer with one of at least 64 bytes. The new block is obtained before the old
  // one goes, so a failure leaves the held input as it was.
  if (size < kOlderBufferStep) size = kOlderBufferStep;
  auto* bytes = reinterpret_cast<unsigned char*>(NewPtr(static_cast<Size>(size)));
  if (bytes == nullptr) return false;
  // The bytes held stay; the newest when they do not all fit.
  long keep = std::min(fBuffered, size);
  if (keep > 0) std::memcpy(bytes, fInputBuffer + (fBuffered - keep), static_cast<size_t>(keep));
  long dropped = fBuffered - keep;
  if (fInputBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fInputBuffer));
  fInputBuffer = bytes;
  fInputCapacity = size;
  fBuffered = keep;
  // Posted and reported counts run from the front of the buffer, so they shrink with it. Going
  // from 300 held bytes to a size of 256 drops 44, and a posted count of 100 becomes 56.
  fPosted = std::max(0L, fPosted - dropped);
  fPartialReported = std::max(0L, fPartialReported - dropped);
  return true;
}

// Removes no more than is held. It leaves fPosted and fPartialReported alone; callers must adjust
// them.
void TScriptEndpointClient::RemoveFront(long count) {
  count = std::min(count, fBuffered);
  if (count <= 0) return;
  std::memmove(fInputBuffer, fInputBuffer + count, static_cast<size_t>(fBuffered - count));
  fBuffered -= count;
}

// The frame form's length word at the front of the buffer: a length below 1 announces nothing and is
// skipped, and the next four bytes are read as the length.
void TScriptEndpointClient::TakeFrameLength() {
  while (fFrameLengthPending != 0 && fBuffered >= 4) {
    // Read as signed, so a word with its top bit set is negative and is skipped like zero.
    long length = static_cast<int32_t>(ReadBig32(fInputBuffer));
    RemoveFront(4);
    if (length < 1) continue;
    fByteCount = length;
    fFrameLengthPending = 0;
    // An announced 1000000 with few bytes held asks for 4096 + 64 = 4160 bytes now, while an
    // announced 100 asks for 164. A large length alone thus claims little memory.
    long room = std::min<long>(length, std::max(fBuffered, kOlderFrameGrowthStep)) + kOlderBufferStep;
    if (room > fInputCapacity && !ResizeInputBuffer(room)) OlderClientThrowOutOfMemory();
  }
}

void TScriptEndpointClient::AppendByte(unsigned char byte) {
  if (fInputBuffer == nullptr && !ResizeInputBuffer(fDiscardAfter + kOlderBufferStep))
    OlderClientThrowOutOfMemory();
  if (fBuffered == fInputCapacity) {
    // The frame form grows toward its announced length; every other form drops its oldest bytes.
    long wanted = fFormFrame != 0 && fFrameLengthPending == 0 ? fByteCount + kOlderBufferStep : 0;
    if (wanted > fInputCapacity) {
      // With a capacity of 4160 and an announced 10000, the goal is 10064, reached through 8256.
      long grown = std::min(wanted, fInputCapacity + kOlderFrameGrowthStep);
      if (!ResizeInputBuffer(grown)) OlderClientThrowOutOfMemory();
    } else {
      // Dropping 64 bytes at a time means the buffer is shifted once per 64 arrivals, not for each
      // byte.
      RemoveFront(kOlderBufferStep);
      fPosted = std::max(0L, fPosted - kOlderBufferStep);
      fPartialReported = std::max(0L, fPartialReported - kOlderBufferStep);
    }
  }
  fInputBuffer[fBuffered++] = byte;
  // The fourth byte of the length word triggers this, and the word is gone from the buffer before
  // the object's first byte arrives.
  if (fFormFrame != 0 && fFrameLengthPending != 0) TakeFrameLength();
}

bool TScriptEndpointClient::CheckForInput() {
  // A posted input blocks further matching until DoInput or a new spec clears it, so its extent
  // stays fixed.
  if (ISNIL(fInputSpec.Get()) || fPosted != 0) return false;
  long found = 0;
  if (fFormFrame != 0) {
    if (fFrameLengthPending == 0 && fByteCount >= 1 && fBuffered >= fByteCount) found = fByteCount;
  } else {
    // The end character counts as part of the input. For a byte count of 3 and the end character
    // at index 4, the scan gives 5 and the last test cuts it to 3; at index 1 the result is 2.
    if (fHasEndCharacter != 0) {
      for (long i = 0; i < fBuffered; ++i) {
        if (fInputBuffer[i] == fEndCharacter) {
          found = i + 1;
          break;
        }
      }
    }
    if (found == 0 && fByteCount >= 1 && fBuffered >= fByteCount) found = fByteCount;
    // With both set, the first condition met ends the input.
    if (found > fByteCount && fByteCount >= 1 && fBuffered >= fByteCount) found = fByteCount;
  }
  if (found == 0) return false;
  // Set before PostInput because DoInput takes the extent of the input from it.
  fPosted = found;
  PostInput();
  return true;
}

// Installs the rules for the next input while keeping bytes already received, so data that came
// early still counts. Nil, or anything but a frame, switches input matching off.
void TScriptEndpointClient::SetInputSpec(const RefVar& spec) {
  if (ISNIL(spec.Get()) || !IsFrame(spec)) {
    fPosted = 0;
    fPartialFrequency = 0;
    fInputSpec = NILREF;
    fHasEndCharacter = 0;
    fByteCount = 0;
    fNullProxy = 0;
    fSevenBit = 0;
    fFormString = fFormFrame = fFormRaw = 0;
    fFrameLengthPending = 0;
    return;
  }
  fInputSpec = spec;
  fByteCount = OlderClientIntegerSlot(spec, "byteCount", 0);
  fReceiveFlags = OlderClientIntegerSlot(spec, "recvflags", 0);
  fNullProxy = OlderClientIntegerSlot(spec, "nullproxy", 0);
  fSevenBit = NOTNIL(EndpointSlot(spec, "sevenbit")) ? 1 : 0;
  RefVar discard(EndpointSlot(spec, "discardafter"));
  fDiscardAfter = ISINT(discard.Get()) ? static_cast<long>(RINT(discard.Get())) : kOlderDefaultDiscardAfter;
  // A negative limit would make the buffer smaller than nothing.
  if (fDiscardAfter < 0) fDiscardAfter = 0;
  RefVar end(EndpointSlot(spec, "endcharacter"));
  fHasEndCharacter = ISCHAR(end.Get()) ? 1 : 0;
  // Converted once with the client's encoding, because matching is done on raw received bytes.
  if (fHasEndCharacter != 0) fEndCharacter = OlderClientCharacterByte(RCHAR(end.Get()), fEncoding);
  fPartialFrequency = OlderClientIntegerSlot(spec, "partialfrequency", 0);
  // A form that is none of these three leaves the flags at 0, and ConvertBlock then gives an array
  // of integers.
  RefVar form(EndpointSlot(spec, "inputForm"));
  fFormString = OlderClientSymbolIs(form, "string") ? 1 : 0;
  fFormFrame = OlderClientSymbolIs(form, "frame") ? 1 : 0;
  fFormRaw = OlderClientSymbolIs(form, "raw") ? 1 : 0;
  fFrameLengthPending = 0;
  // The frame form overrides the spec's byteCount and discardafter, since the length comes from
  // the data itself.
  if (fFormFrame != 0) {
    fDiscardAfter = kOlderFrameDiscardAfter;
    fByteCount = 0;
    fFrameLengthPending = 1;
    if (fInputBuffer == nullptr && !ResizeInputBuffer(4 + kOlderBufferStep)) OlderClientThrowOutOfMemory();
    // The length word may already be among the bytes held from before.
    TakeFrameLength();
  } else if (!ResizeInputBuffer(fDiscardAfter + kOlderBufferStep)) {
    OlderClientThrowOutOfMemory();
  }
  fPosted = 0;
  fPartialReported = 0;
  fHasNewData = fBuffered > 0 ? 1 : 0;
  // Held bytes may satisfy the new spec at once. PostInput then installs the following one through
  // this same method, so several buffered inputs can be delivered in a chain.
  if (CheckForInput()) return;
  // One receive at a time. While RcvComplete is still reading its segment none may start, because
  // StartReceive resets that segment.
  if (fPosted == 0 && NOTNIL(fInputSpec.Get()) && fReceivePending == 0 && fDraining == 0) StartReceive();
  ArmIdler();
}

void TScriptEndpointClient::StartReceive() {
  if (fEndpoint == nullptr) return;
  fReceiveSegment.Reset();
  unsigned long flags = static_cast<unsigned long>(fReceiveFlags);
  // If Rcv fails the flag stays 0, so a later SetInputSpec can try again.
  if (fEndpoint->Rcv(&fReceiveSegment, 1, &flags, 0) == 0) fReceivePending = 1;
}

void TScriptEndpointClient::ArmIdler() {
  if (fPartialFrequency != 0)
    ResetIdle(static_cast<unsigned long>(fPartialFrequency), kMilliseconds);
  else
    StopIdle();
}

void TScriptEndpointClient::RcvComplete(TEndpointEvent* event) {
  auto* received = static_cast<TRcvCompleteEvent*>(event);
  // Cleared first, so a script run from the error path below can install a spec that starts a new
  // receive.
  fReceivePending = 0;
  if (event->fResult != 0) {
    DoException(event->fResult);
    if (fPosted != 0 || fDisposeRequested != 0) return;
  } else {
    // Tells SetInputSpec to leave the segment alone while the loop below reads it.
    fDraining = 1;
    if (fPosted == 0) fHasNewData = 1;
    CBufferSegment* segment = received->fSegment != nullptr ? received->fSegment : &fReceiveSegment;
    long count = segment->GetSize() - segment->Position();
    bool framed = (fReceiveFlags & kEndpointFramed) != 0;
    // On a framed link, a receive without the more flag carries the end of a packet.
    bool frameEnds = framed && (received->fFlags & kEndpointMore) == 0;
    for (long i = 0; i < count && fDisposeRequested == 0; ++i) {
      unsigned char byte = 0;
      if (segment->Getn(&byte, 1) != 1) break;
      // The proxy is put in before the seven-bit mask, so it is masked as well. With a proxy of 0,
      // nulls stay as they are.
      if (byte == 0) byte = static_cast<unsigned char>(fNullProxy);
      // Must come before the comparison with the end character: with sevenbit set, 0x8D matches an
      // end character of 0x0D.
      if (fSevenBit != 0) byte &= 0x7F;
      AppendByte(byte);
      // Bytes after a posted input, or with no spec in force, are still stored for a later spec to
      // examine.
      if (fPosted != 0 || ISNIL(fInputSpec.Get())) continue;
      bool complete = false;
      // Testing just the newest byte is enough, because CheckForInput examined the older ones when
      // the spec was installed.
      if (fFormFrame != 0)
        complete = fFrameLengthPending == 0 && fBuffered == fByteCount;
      else
        complete =
            (fByteCount >= 1 && fBuffered == fByteCount) || (fHasEndCharacter != 0 && byte == fEndCharacter);
      // The last byte of a packet ends the input even when neither the count nor the end character
      // has been met.
      if (!complete && frameEnds && i == count - 1) complete = fBuffered > 0;
      if (complete) {
        fPosted = fBuffered;
        // May install the next spec in mid-loop, so the remaining bytes of this segment are judged
        // by the new rules.
        PostInput();
      }
    }
    fDraining = 0;
    if (fPosted != 0 || fDisposeRequested != 0) return;
  }
  // SetInputSpec started no receive while the segment was being drained, so it is done here.
  if (NOTNIL(fInputSpec.Get()) && fReceivePending == 0) StartReceive();
}

void TScriptEndpointClient::PostInput() {
  RefVar spec(fInputSpec.Get());
  // Without an InputScript the input stays posted: DoInputAvailable then answers true and DoInput
  // fetches it.
  if (!IsFrame(spec) || ISNIL(EndpointSlot(spec, "InputScript"))) return;
  RefVar data(DoInput());
  // Bytes that convert to nil, such as a broken streamed object, are dropped without a script
  // call, and input goes on with the next spec.
  if (NOTNIL(data.Get())) {
    RefVar args(MakeArray(2));
    SetArraySlotRef(args.Get(), 0, fFrame.Get());
    SetArraySlotRef(args.Get(), 1, data.Get());
    SendFrameScript(spec, "InputScript", args);
  }
  if (fDisposeRequested != 0) return;
  // The slot is read after the script has run, so the script can choose the spec for the following
  // input.
  SetInputSpec(RefVar(EndpointSlot(RefVar(fFrame.Get()), "nextinputspec")));
}

Ref TScriptEndpointClient::ConvertBlock(const unsigned char* bytes, long length) {
  if (fFormString != 0) {
    auto* units = reinterpret_cast<UniChar*>(NewPtr(static_cast<Size>((length + 1) * sizeof(UniChar))));
    if (units == nullptr) OlderClientThrowOutOfMemory();
    if (length > 0) ConvertToUnicode(bytes, units, static_cast<unsigned long>(fEncoding), length);
    units[length] = 0;
    RefVar string;
    TExceptionHandler handler;
    // Making the string may throw, so the exception is held until the temporary characters have
    // been freed.
    Exception* caught = handler.Run([&] { string = MakeString(units, length); });
    DisposPtr(reinterpret_cast<Ptr>(units));
    if (caught != nullptr) handler.PassOn();
    return string.Get();
  }
  if (fFormFrame != 0) {
    // Made on first use and kept for later inputs; the destructor deletes it.
    if (fUnflattenSource == nullptr) {
      fUnflattenSource = MakeFrameSource("PUnFlattenPtr");
      if (fUnflattenSource == nullptr) return NILREF;
    }
    RefVar value;
    TExceptionHandler handler;
    if (Exception* caught = handler.Run([&] {
          UnFlattenPtrParms parms;
          parms.bytes = const_cast<unsigned char*>(bytes);
          parms.length = length;
          value = static_cast<Ref>(fUnflattenSource->Translate(&parms, nullptr));
        })) {
      // Received bytes that hold no streamed object give no input.
      if (!Subexception(caught->name, "evt.ex.fr") && !Subexception(caught->name, "evt.ex.pipe") &&
          !Subexception(caught->name, exTranslator))
        handler.PassOn();
      return NILREF;
    }
    return value.Get();
  }
  if (fFormRaw != 0) return ToObject(RefVar(NILREF), bytes, length);
  RefVar array(MakeArray(length));
  for (long i = 0; i < length; ++i)
    SetArraySlotRef(array.Get(), i, MAKEINT(bytes[i]));
  return array.Get();
}

Ref TScriptEndpointClient::DoInput() {
  if (fPosted == 0) return NILREF;
  // Keeps the newest bytes when the input exceeds the limit. With discardafter 10 and 30 bytes
  // posted, bytes 20 to 29 are converted and all 30 are removed.
  long n = std::min(fDiscardAfter, fPosted);
  // Conversion must come first: it reads the bytes about to be removed and the form flags about to
  // be cleared.
  RefVar data(ConvertBlock(fInputBuffer + (fPosted - n), n));
  RemoveFront(fPosted);
  fPosted = 0;
  fPartialFrequency = 0;
  fByteCount = 0;
  fHasEndCharacter = 0;
  fFormString = fFormFrame = fFormRaw = 0;
  fFrameLengthPending = 0;
  fNullProxy = 0;
  fSevenBit = 0;
  fPartialReported = 0;
  // A spec serves for one input; nothing more is matched until another is installed.
  fInputSpec = NILREF;
  return data.Get();
}

// Shows the bytes held so far without consuming them, and notes their number for DoFlushPartial.
Ref TScriptEndpointClient::DoPartial() {
  fPartialReported = fBuffered;
  if (fBuffered == 0) return NILREF;
  return ConvertBlock(fInputBuffer, fBuffered);
}

void TScriptEndpointClient::DoFlushPartial() {
  // Only what was last reported goes: after 20 reported bytes and 5 later arrivals, the 5 stay.
  RemoveFront(fPartialReported);
  fPosted = 0;
  fPartialReported = 0;
  fHasNewData = fBuffered > 0 ? 1 : 0;
  // The bytes that remain may already form a complete input, so they are tested again.
  CheckForInput();
}

void TScriptEndpointClient::DoFlushInput() {
  // Drops the held bytes only; the spec and a receive under way stay in force.
  fBuffered = 0;
  fPosted = 0;
  fPartialReported = 0;
  fHasNewData = 0;
}

Ref TScriptEndpointClient::DoInputAvailable() {
  return fPosted != 0 ? TRUEREF : NILREF;
}

Ref TScriptEndpointClient::DoBytesAvailable() {
  // Counts bytes that do not yet make up an input, unlike DoInputAvailable.
  return fBuffered > 0 ? TRUEREF : NILREF;
}
