/*
 * A script's endpoint frame is tied here to a native endpoint. Commands turn option frames into an
 * option array and call the endpoint, either waiting for the answer or queueing the option frames
 * and the callback spec. Later an event arrives through AEHandlerProc, and the completion methods
 * take the oldest queued slots, write the answers back into the frames and send the completion
 * script. Queue order must therefore match completion order. Since scripts may dispose of the
 * client while it is calling them, fScriptDepth postpones the deletion until the outermost event
 * handler ends.
 */
#include "comms/scripting/ScriptEndpointClient.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <set>

#include "base/BaseErrors.h"
#include "base/CharEncoding.h"
#include "base/Memory.h"
#include "base/RomBugs.h"
#include "comms/endpoints/EndpointCreation.h"
#include "comms/scripting/ClientSlots.h"
#include "comms/scripting/ModemNavigator.h"
#include "comms/scripting/OptionTranslators.h"
#include "comms/scripting/ScriptDataTranslators.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/ScriptCalls.h"
#include "interpreter/VariableLookup.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace script_endpoint_client {

// The notify hook points here until it is replaced. The exception's data is printed as a number
// whatever kind it is, and a missing name as a question mark.
void DefaultExceptionNotify(Exception* exception) {
  std::fprintf(stderr, "    !!! Exception: %s (%ld)\n", exception->name != nullptr ? exception->name : "?",
               static_cast<long>(reinterpret_cast<intptr_t>(exception->data)));
}

std::mutex gRegistryLock;
// Addresses of endpoints given to scripts and not yet taken back. They are compared as plain
// addresses, and gRegistryLock guards the set.
std::set<const void*> gHandedEndpoints;

// The command kinds of the option commands.
enum EOptionCommand { kBind, kConnect, kListen, kAccept, kOption };

// Runs one option translation; a translator's error becomes the result, any other exception passes on.
template <typename Translate>
long RunOptionTranslation(Translate translate) {
  long error = 0;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run(translate)) {
    // Exceptions outside the translator family go on to the caller's handler, so they do not end
    // up as a result code.
    if (!Subexception(caught->name, exTranslator)) handler.PassOn();
    error = TranslatorExceptionCode(caught);
  }
  return error;
}

}  // namespace script_endpoint_client

// These hooks may be null and are tested before use. The port that the first one returns is handed
// to the restore hook once the event has been handled.
void* (*gEndpointSetScreenPortHook)() = nullptr;
void (*gEndpointRestorePortHook)(void* port) = nullptr;
void (*gEndpointRedrawHook)() = nullptr;
void (*gEndpointCheckDeferredHook)() = nullptr;
void (*gEndpointExceptionNotifyHook)(Exception* exception) = script_endpoint_client::DefaultExceptionNotify;

// ----- Registries -----

void RegisterLiveClient(TNewScriptEndpointClient* client) {
  RegisterClientObject(client, EClientKind::kEndpointClient);
}

void ForgetLiveClient(TNewScriptEndpointClient* client) {
  ForgetClientObject(client);
}

bool IsLiveClient(const void* client) {
  return IsLiveClientObject(client, EClientKind::kEndpointClient);
}

void RegisterHandedEndpoint(TEndpoint* endpoint) {
  std::lock_guard<std::mutex> lock(script_endpoint_client::gRegistryLock);
  script_endpoint_client::gHandedEndpoints.insert(endpoint);
}

// The endpoint is detached from its client handler and aborted before the script gets its address.
// Registering it lets TakeHandedEndpoint recognise that address when it comes back.
Ref HandOutEndpoint(TEndpoint* endpoint) {
  if (endpoint == nullptr) return NILREF;
  endpoint->SetClientHandler(0);
  endpoint->Abort();
  RegisterHandedEndpoint(endpoint);
  return AddressToRef(endpoint);
}

bool TakeHandedEndpoint(const void* endpoint) {
  std::lock_guard<std::mutex> lock(script_endpoint_client::gRegistryLock);
  // Erasing is both the test and the claim: the first call for an address answers true, and a
  // second one answers false unless the endpoint was handed out again.
  return script_endpoint_client::gHandedEndpoints.erase(endpoint) != 0;
}

Ref EndpointSlot(const RefVar& frame, const char* name) {
  // A value that is not a frame reads as NIL, so callers can look up slots in an optional spec
  // without testing it first.
  if (!IsFrame(frame)) return NILREF;
  RefVar symbol(Intern(name));
  long found = 0;
  return XGetVariable(frame, symbol, &found, false);
}

TNewScriptEndpointClient* GetClient(const RefVar& frame) {
  return static_cast<TNewScriptEndpointClient*>(GetClient(frame, EClientKind::kEndpointClient));
}

// Null means either that the frame has no client or that the client holds no endpoint, for
// instance after ReleaseEndpoint.
TEndpoint* GetClientEndpoint(const RefVar& frame) {
  TNewScriptEndpointClient* client = GetClient(frame);
  return client != nullptr ? client->GetEndpoint() : nullptr;
}

// For an array the elements are cloned as well as the array. Request answers are written into the
// option frames themselves, and with a plain copy of the array they would land in the caller's
// frames.
Ref CloneOptions(const RefVar& options) {
  if (IsArray(options)) {
    long count = Length(options);
    RefVar copy(Clone(options));
    for (long i = 0; i < count; ++i) {
      RefVar element(GetArraySlotRef(copy.Get(), i));
      RefVar cloned(Clone(element));
      SetArraySlotRef(copy.Get(), i, cloned.Get());
    }
    return copy.Get();
  }
  if (ISNIL(options.Get())) return NILREF;
  return Clone(options);
}

// ----- Construction and set-up -----

TNewScriptEndpointClient::TNewScriptEndpointClient() {
  // The queues are made before the client is registered, since commands append to them without
  // checking that they exist.
  fOutputQueue = MakeArray(0);
  fRequestQueue = MakeArray(0);
  fAbortQueue = MakeArray(0);
  RegisterLiveClient(this);
}

TNewScriptEndpointClient::~TNewScriptEndpointClient() {
  // The client leaves the registry first, so it can no longer be looked up as live while its parts
  // are being torn down.
  ForgetLiveClient(this);
  if (fEndpoint != nullptr) {
    TEndpoint* endpoint = fEndpoint;
    // The member is cleared before the endpoint is deleted, so nothing reached from Delete finds
    // the dying endpoint through this client.
    fEndpoint = nullptr;
    endpoint->Delete();
  }
  // Binaries still locked for sends or a receive that will never complete now are unlocked.
  RefVar queue(fOutputQueue.Get());
  // The output queue holds groups of three slots with the sent data first. A length of 6 visits
  // slots 0 and 3, and an incomplete group at the end is skipped.
  for (long i = 0; i + 2 < Length(queue); i += 3) {
    RefVar sent(GetArraySlotRef(queue.Get(), i));
    if (IsBinary(sent)) UnlockRef(sent.Get());
  }
  // The receive target is unlocked just when a receive into a target is still pending; in other
  // states no lock is taken to be outstanding.
  if (fReceivePending != 0 && fTargetMode != 0 && IsBinary(fTarget)) UnlockRef(fTarget.Get());
  if (fInputBuffer != nullptr) DisposPtr(reinterpret_cast<Ptr>(fInputBuffer));
  fInputBuffer = nullptr;
  // The script's frame can outlive the client, so its link is cleared rather than left holding the
  // address of a deleted object.
  if (IsFrame(fEndpointFrame)) {
    RefVar symbol(Intern("ciprivate"));
    SetFrameSlot(fEndpointFrame, symbol, RefVar(NILREF));
  }
  // This is not null when an asynchronous bind did not complete. It is freed after the endpoint,
  // which may write into it while the bind is pending.
  delete fBindOptions;
  for (PFrameSink* sink : {fOptionSink, fDataSink, fFlattenSink})
    if (sink != nullptr) sink->Delete();
  for (PFrameSource* source : {fOptionSource, fDataSource, fUnflattenSource})
    if (source != nullptr) source->Delete();
}

// Called from inside a script, this must not delete the object whose methods are still on the
// stack. The client is then cut off from its frame and registry at once, and the deletion is left
// to FinishDeferredDispose.
void TNewScriptEndpointClient::Dispose() {
  if (fScriptDepth > 0) {
    ForgetLiveClient(this);
    if (IsFrame(fEndpointFrame)) {
      RefVar symbol(Intern("ciprivate"));
      SetFrameSlot(fEndpointFrame, symbol, RefVar(NILREF));
    }
    ResetInputState();
    fDisposeRequested = 1;
    return;
  }
  delete this;
}

// True means that the client has been deleted. The caller must then return without touching a
// member.
bool TNewScriptEndpointClient::FinishDeferredDispose() {
  if (fScriptDepth > 0 || fDisposeRequested == 0) return false;
  delete this;
  return true;
}

// Ownership passes to the caller. The destructor finds a null endpoint and leaves the released one
// alone.
TEndpoint* TNewScriptEndpointClient::ReleaseEndpoint() {
  TEndpoint* endpoint = fEndpoint;
  fEndpoint = nullptr;
  return endpoint;
}

// Either adopts the endpoint passed in or asks the comm manager for one that fits the options. The
// frame is linked to the client only after the base class has accepted the endpoint.
long TNewScriptEndpointClient::InitScriptEndpointClient(const RefVar& frame, const RefVar& options,
                                                        TEndpoint* endpoint) {
  if (ISNIL(frame.Get())) return kSCErrNoClient;
  fEndpointFrame = frame;
  RefVar size(EndpointSlot(frame, "internalbuffersize"));
  long segmentSize = ISINT(size.Get()) ? static_cast<long>(RINT(size.Get())) : kDefaultInternalBufferSize;
  // A zero or negative size from the script falls back to the default, as does a slot that holds
  // no integer.
  if (segmentSize < 1) segmentSize = kDefaultInternalBufferSize;
  if (long result = fReceiveSegment.Init(segmentSize)) return result;
  bool made = false;
  if (endpoint == nullptr) {
    if (ISNIL(options.Get())) return kSCErrNoOptions;
    TOptionArray array;
    if (long result = array.Init()) return result;
    if (long result = ConvertToOptionArray(options, &array)) return result;
    // The navigator works on the converted array before the comm manager sees it. Its result is
    // ignored, so the endpoint is requested whatever it answers.
    if (UseModemNavigator() && ContainsModemService(&array)) (void)RunModemNavigator(&array);
    if (long result = CMGetEndpoint(&array, &endpoint, false)) return result;
    // The comm manager's answers go back into the script's option frames. If that fails, the new
    // endpoint belongs to nobody yet and has to be deleted here.
    if (long result = ConvertFromOptionArray(options, &array)) {
      endpoint->Delete();
      return result;
    }
    made = true;
  }
  if (long result = TEndpointClient::Init(endpoint, kEndpointEventId, kEndpointEventClass)) {
    // After a failed Init the endpoint is still recorded, so the client's destructor disposes of
    // it.
    fEndpoint = endpoint;
    return result;
  }
  RefVar ciprivate(Intern("ciprivate"));
  RefVar address(ClientSlotValue(this));
  SetFrameSlot(frame, ciprivate, address);
  RefVar encoding(EndpointSlot(frame, "encoding"));
  if (ISINT(encoding.Get())) fEncoding = static_cast<long>(RINT(encoding.Get()));
  // A result of -1 counts as a failure only when there is no idler either.
  if (InitIdler(0, kMilliseconds, 0, false) == -1 && GetIdler() == nullptr) return kSCErrNoMemory;
  // An endpoint created above still has to be opened, while one passed in by the caller is used as
  // it stands.
  if (made) return endpoint->Open(reinterpret_cast<unsigned long>(this));
  return 0;
}

// ----- Translators -----

PFrameSource* TNewScriptEndpointClient::GetScriptDataInXlator() {
  // Made on first use and kept until the destructor. A failure is thrown instead of returned, so
  // calls belong inside a handler such as RunOptionTranslation.
  if (fDataSource == nullptr) {
    fDataSource = MakeFrameSource("PScriptDataIn");
    if (fDataSource == nullptr) ThrowTranslatorError(FailedMemoryError());
  }
  return fDataSource;
}

PFrameSink* TNewScriptEndpointClient::GetScriptDataOutXlator() {
  if (fDataSink == nullptr) {
    fDataSink = MakeFrameSink("PScriptDataOut");
    if (fDataSink == nullptr) ThrowTranslatorError(FailedMemoryError());
  }
  return fDataSink;
}

// The option translator converts the frames and calls the data translator for their values.
// Failing to make the option translator returns a code directly; later translator errors are
// caught and returned as codes too.
long TNewScriptEndpointClient::ConvertToOptionArray(const RefVar& frames, TOptionArray* array) {
  if (fOptionSink == nullptr) {
    fOptionSink = MakeFrameSink("POptionDataOut");
    if (fOptionSink == nullptr) return FailedMemoryError();
  }
  return script_endpoint_client::RunOptionTranslation([&] {
    OptionDataParms parms;
    parms.options = array;
    parms.frames = frames;
    // Fetched inside the guarded call because it throws when the translator cannot be made;
    // outside, that exception would escape to the command's caller.
    parms.translator.sink = GetScriptDataOutXlator();
    fOptionSink->Translate(&parms, nullptr);
  });
}

// The counterpart of ConvertToOptionArray: it writes the results and values held in the array into
// the frames the array was built from. The array stays with the caller.
long TNewScriptEndpointClient::ConvertFromOptionArray(const RefVar& frames, TOptionArray* array) {
  if (fOptionSource == nullptr) {
    fOptionSource = MakeFrameSource("POptionDataIn");
    if (fOptionSource == nullptr) return FailedMemoryError();
  }
  return script_endpoint_client::RunOptionTranslation([&] {
    OptionDataParms parms;
    parms.options = array;
    parms.frames = frames;
    parms.translator.source = GetScriptDataInXlator();
    fOptionSource->Translate(&parms, nullptr);
  });
}

// On success the caller owns the array. On failure the array is already deleted and the out
// pointer stays null, so there is nothing to free.
long TNewScriptEndpointClient::PrepOptions(const RefVar& frames, TOptionArray** out) {
  *out = nullptr;
  auto* array = new (std::nothrow) TOptionArray;
  if (array == nullptr) return kSCErrNoMemory;
  long result = array->Init();
  if (result == 0) result = ConvertToOptionArray(frames, array);
  if (result != 0) {
    delete array;
    return result;
  }
  *out = array;
  return 0;
}

// Common opening of the option commands. NIL options leave the array null with a result of 0, so a
// caller must not take a null array for a failure.
long TNewScriptEndpointClient::StartCommand(const RefVar& options, const RefVar& spec, unsigned long* timeout,
                                            unsigned char* sync, TOptionArray** array) {
  *array = nullptr;
  if (fEndpoint == nullptr) return kSCErrNoClient;
  *timeout = 0;
  *sync = GetParms(spec, timeout);
  if (NOTNIL(options.Get())) return PrepOptions(options, array);
  return 0;
}

// Answers 1 for a synchronous request and 0 for an asynchronous one. Without a spec frame the
// request is synchronous and the timeout keeps the value the caller gave it.
unsigned char TNewScriptEndpointClient::GetParms(const RefVar& spec, unsigned long* timeout) {
  if (!IsFrame(spec)) return 1;
  RefVar requested(EndpointSlot(spec, "reqTimeout"));
  // The script gives milliseconds and the endpoint gets time units, so a reqTimeout of 500 becomes
  // 500 times kMilliseconds. Without an integer here the timeout is left as it was.
  if (ISINT(requested.Get()))
    *timeout = static_cast<unsigned long>(RINT(requested.Get())) * static_cast<unsigned long>(kMilliseconds);
  return ISNIL(EndpointSlot(spec, "async")) ? 1 : 0;
}

// ----- Commands -----

void TNewScriptEndpointClient::QueueOptions(const RefVar& options, const RefVar& spec) {
  // An option command takes two slots, frames before spec, and a plain command takes one. A bind
  // followed by a disconnect leaves frames, spec, spec; the completions must remove them in the
  // same order and number.
  AddArraySlot(fRequestQueue, options);
  AddArraySlot(fRequestQueue, spec);
}

void TNewScriptEndpointClient::QueueCallback(const RefVar& spec) {
  AddArraySlot(fRequestQueue, spec);
}

void TNewScriptEndpointClient::UnwindOptions() {
  long count = Length(fRequestQueue);
  // The slots are cut from the end, where the refused request was just added. Older requests at
  // the front keep their places for their own completions.
  if (count >= 2) SetLength(fRequestQueue, count - 2);
}

void TNewScriptEndpointClient::UnwindCallback() {
  long count = Length(fRequestQueue);
  if (count >= 1) SetLength(fRequestQueue, count - 1);
}

// Shared body of the option commands. Who frees the array depends on the outcome: it is freed here
// after a synchronous or refused request, and by the completion after an accepted asynchronous
// one.
long TNewScriptEndpointClient::OptionCommand(int which, const RefVar& options, const RefVar& spec) {
  using namespace script_endpoint_client;
  unsigned long timeout = 0;
  unsigned char sync = 1;
  TOptionArray* array = nullptr;
  if (long result = StartCommand(options, spec, &timeout, &sync, &array)) return result;
  // The other commands may run without options, but an option request has nothing to do. With NIL
  // options no array was made, so returning here leaks nothing.
  if (ISNIL(options.Get()) && which == kOption) return kSCErrBadOption;
  // Queued before the endpoint is called, so the slots are in place whenever the completion
  // arrives. A refusal takes them out again below.
  if (sync == 0) QueueOptions(options, spec);
  long result = 0;
  switch (which) {
    case kBind:
      result = fEndpoint->nBind(array, timeout, sync);
      break;
    case kConnect:
      result = fEndpoint->nConnect(array, nullptr, nullptr, timeout, sync);
      break;
    case kListen:
      result = fEndpoint->nListen(array, nullptr, nullptr, timeout, sync);
      break;
    case kAccept:
      // The endpoint accepts the connection on itself: it is passed as the accepting endpoint too.
      result = fEndpoint->nAccept(fEndpoint, array, nullptr, 0, timeout, sync);
      break;
    default:
      result = fEndpoint->nOptMgmt(kOptionOpProcess, array, timeout, sync);
      break;
  }
  // A synchronous request has its answers in the array by now. They are written to the script's
  // frames before the array goes, and an error in doing so becomes the command's result.
  if (result == 0 && sync != 0) {
    if (array != nullptr) result = ConvertFromOptionArray(options, array);
    delete array;
    return result;
  }
  if (result == 0) {
    // The array must outlive the call, because the endpoint writes answers into it. Connect and
    // option events bring theirs back in the event, but a bind's is kept here for BindComplete to
    // pick up.
    if (which == kBind) {
      delete fBindOptions;
      fBindOptions = array;
    }
    return 0;
  }
  delete array;
  if (sync == 0) UnwindOptions();
  return result;
}

long TNewScriptEndpointClient::DoBind(const RefVar& options, const RefVar& spec) {
  return OptionCommand(script_endpoint_client::kBind, options, spec);
}
long TNewScriptEndpointClient::DoConnect(const RefVar& options, const RefVar& spec) {
  return OptionCommand(script_endpoint_client::kConnect, options, spec);
}
long TNewScriptEndpointClient::DoListen(const RefVar& options, const RefVar& spec) {
  return OptionCommand(script_endpoint_client::kListen, options, spec);
}
long TNewScriptEndpointClient::DoAccept(const RefVar& options, const RefVar& spec) {
  return OptionCommand(script_endpoint_client::kAccept, options, spec);
}
long TNewScriptEndpointClient::DoOption(const RefVar& options, const RefVar& spec) {
  return OptionCommand(script_endpoint_client::kOption, options, spec);
}

long TNewScriptEndpointClient::DoDisconnect(const RefVar& abortive, const RefVar& spec) {
  if (fEndpoint == nullptr) return kSCErrNoClient;
  unsigned long timeout = 0;
  unsigned char sync = GetParms(spec, &timeout);
  if (sync == 0) QueueCallback(spec);
  // A non-NIL abortive argument disconnects at once, and NIL asks for a release. Both queue a
  // single spec, which their completions take with the same call.
  long result = NOTNIL(abortive.Get()) ? fEndpoint->nDisconnect(nullptr, 0, 0, timeout, sync)
                                       : fEndpoint->nRelease(timeout, sync);
  if (result != 0 && sync == 0) UnwindCallback();
  return result;
}

long TNewScriptEndpointClient::DoUnBind(const RefVar& spec) {
  if (fEndpoint == nullptr) return kSCErrNoClient;
  unsigned long timeout = 0;
  unsigned char sync = GetParms(spec, &timeout);
  if (sync == 0) QueueCallback(spec);
  long result = fEndpoint->nUnBind(timeout, sync);
  if (result != 0 && sync == 0) UnwindCallback();
  return result;
}

// Aborts have a queue of their own. In the request queue, an abort's completion would take the
// oldest slot, which may belong to a command still waiting for its answer.
long TNewScriptEndpointClient::DoAbort(const RefVar& spec) {
  if (fEndpoint == nullptr) return kSCErrNoClient;
  unsigned long timeout = 0;
  unsigned char sync = GetParms(spec, &timeout);
  AddArraySlot(fAbortQueue, spec);
  long result = fEndpoint->nAbort(sync);
  // A refused abort completes nothing: its request frame leaves the queue again.
  if (result != 0) SetLength(fAbortQueue, Length(fAbortQueue) - 1);
  return result;
}

Ref TNewScriptEndpointClient::DoState() {
  return fEndpoint != nullptr ? MAKEINT(fEndpoint->GetState()) : NILREF;
}

// ----- Completions -----

namespace script_endpoint_client {

// Takes the oldest slot of a queue; NIL when the queue is empty.
Ref TakeOldest(const RefVar& queue) {
  if (!IsArray(queue) || Length(queue) == 0) return NILREF;
  // The reference is held in a RefVar before the slot is removed, so the object stays reachable
  // after the queue has let go of it.
  RefVar oldest(GetArraySlotRef(queue.Get(), 0));
  ArrayRemoveCount(queue, 0, 1);
  return oldest.Get();
}

}  // namespace script_endpoint_client

// Takes ownership of the array. The frames are removed first and CommandComplete then removes the
// spec, matching the order in QueueOptions. This happens for failed requests too, or the queue
// would fall out of step.
void TNewScriptEndpointClient::OptionCommandComplete(long result, const RefVar& queue, TOptionArray* array) {
  RefVar frames(script_endpoint_client::TakeOldest(queue));
  if (result == 0 && array != nullptr && NOTNIL(frames.Get())) result = ConvertFromOptionArray(frames, array);
  delete array;
  CommandComplete(result, queue, frames);
}

void TNewScriptEndpointClient::CommandComplete(long result, const RefVar& queue, const RefVar& options) {
  RefVar spec(script_endpoint_client::TakeOldest(queue));
  DoCompletion(result, spec, options);
}

// A result is reported by the first way that applies: the spec's completion script, then the
// endpoint's ExceptionHandler, then a thrown exception. With no completion script, success is
// silent.
void TNewScriptEndpointClient::DoCompletion(long result, const RefVar& spec, const RefVar& options) {
  RefVar frame(fEndpointFrame.Get());
  if (IsFrame(spec) && NOTNIL(EndpointSlot(spec, "completionscript"))) {
    RefVar args(MakeArray(3));
    SetArraySlotRef(args.Get(), 0, frame.Get());
    SetArraySlotRef(args.Get(), 1, options.Get());
    // The script gets NIL for success and the error code otherwise, so it can test the argument
    // directly.
    SetArraySlotRef(args.Get(), 2, result != 0 ? MAKEINT(result) : NILREF);
    RefVar message(Intern("completionscript"));
    // The message goes to the spec, but the endpoint frame comes along because an exception in the
    // script is reported to that frame's handler.
    SendEndpointScript(frame, spec, message, args, 0);
    return;
  }
  if (result == 0) return;
  if (IsFrame(frame) && NOTNIL(EndpointSlot(frame, "ExceptionHandler"))) {
    RefVar exceptionFrame(AllocateFrame());
    SetFrameSlot(exceptionFrame, RefVar(Intern("name")), RefVar(Intern(exCommException)));
    SetFrameSlot(exceptionFrame, RefVar(Intern("data")), RefVar(MAKEINT(result)));
    SetFrameSlot(exceptionFrame, RefVar(Intern("debug")), RefVar(Intern("completionscript")));
    RefVar args(MakeArray(1));
    SetArraySlotRef(args.Get(), 0, exceptionFrame.Get());
    // Counted as a running script, so a handler that disposes of the client gets the deferred
    // form. The count is lowered on both paths, since a stray increment would keep the client from
    // being deleted.
    ++fScriptDepth;
    TExceptionHandler handler;
    if (handler.Run([&] { DoMessage(frame, RefVar(Intern("ExceptionHandler")), args); }) != nullptr) {
      --fScriptDepth;
      handler.PassOn();
    }
    --fScriptDepth;
    return;
  }
  // Nobody in the script wants the error, so it is thrown. Within an event, AEHandlerProc catches
  // it and reports it through the notify hook.
  Throw(exCommException, reinterpret_cast<void*>(static_cast<intptr_t>(result)), nullptr);
}

// Runs a script on behalf of the endpoint and keeps its "evt.ex" exceptions from reaching the
// event code; they go to EndpointScriptException instead.
void TNewScriptEndpointClient::SendEndpointScript(const RefVar& endpointFrame, const RefVar& receiver,
                                                  const RefVar& message, const RefVar& arguments,
                                                  unsigned char checkDeferred) {
  // The depth stays raised until the function returns, so it also covers the reporting of an
  // exception. Dispose called meanwhile marks the client instead of deleting it.
  struct Depth {
    long& depth;
    explicit Depth(long& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(fScriptDepth);
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { DoMessage(receiver, message, arguments); })) {
    if (!Subexception(caught->name, "evt.ex")) handler.PassOn();
    // Copied before reporting, because the reporting runs more script code under exception
    // handlers of its own.
    Exception copy = *caught;
    EndpointScriptException(endpointFrame, &copy, message, checkDeferred);
  }
}

// Offers the exception to the endpoint frame's ExceptionHandler as a frame, or to the notify hook
// when there is no such handler. An exception thrown by the handler itself is passed on.
void TNewScriptEndpointClient::EndpointScriptException(const RefVar& endpointFrame, Exception* exception,
                                                       const RefVar& debug, unsigned char checkDeferred) {
  if (IsFrame(endpointFrame) && NOTNIL(EndpointSlot(endpointFrame, "ExceptionHandler"))) {
    RefVar exceptionFrame(AllocateFrame());
    SetFrameSlot(exceptionFrame, RefVar(Intern("name")),
                 RefVar(Intern(exception->name != nullptr ? exception->name : "evt.ex")));
    Ref data = NILREF;
    // What the data pointer means depends on the exception's name: a word becomes an integer, and
    // a reference is unpacked to its object. Other kinds reach the script as NIL.
    if (ExceptionDataKind(exception->name) == EExceptionData::kWord)
      data = MAKEINT(static_cast<long>(reinterpret_cast<intptr_t>(exception->data)));
    else if (ExceptionDataKind(exception->name) == EExceptionData::kRefStruct && exception->data != nullptr)
      data = static_cast<RefStruct*>(exception->data)->Get();
    SetFrameSlot(exceptionFrame, RefVar(Intern("data")), RefVar(data));
    if (NOTNIL(debug.Get())) SetFrameSlot(exceptionFrame, RefVar(Intern("debug")), debug);
    RefVar args(MakeArray(1));
    SetArraySlotRef(args.Get(), 0, exceptionFrame.Get());
    ++fScriptDepth;
    TExceptionHandler handler;
    if (handler.Run([&] { DoMessage(endpointFrame, RefVar(Intern("ExceptionHandler")), args); }) != nullptr) {
      --fScriptDepth;
      handler.PassOn();
    }
    --fScriptDepth;
    // Reached only when the script's handler returned normally and the caller asked for the check.
    if (checkDeferred != 0 && gEndpointCheckDeferredHook != nullptr) gEndpointCheckDeferredHook();
    return;
  }
  if (gEndpointExceptionNotifyHook != nullptr) gEndpointExceptionNotifyHook(exception);
}

// ----- Events -----

void TNewScriptEndpointClient::AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) {
  void* port = gEndpointSetScreenPortHook != nullptr ? gEndpointSetScreenPortHook() : nullptr;
  // Kept for Default, which needs the size to find the word at the end of the event.
  fEventSize = size != nullptr ? *size : 0;
  RefVar frame(fEndpointFrame.Get());
  // Raised around the whole dispatch, so a script that disposes of the client leaves the object
  // valid until the last line here.
  ++fScriptDepth;
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] {
        TEndpointClient::AEHandlerProc(token, size, event);
        if (gEndpointRedrawHook != nullptr) gEndpointRedrawHook();
      })) {
    // An exception outside "evt.ex" is not handled here, but the depth and the screen port are put
    // back before it moves on.
    if (!Subexception(caught->name, "evt.ex")) {
      --fScriptDepth;
      if (gEndpointRestorePortHook != nullptr) gEndpointRestorePortHook(port);
      handler.PassOn();
    }
    Exception copy = *caught;
    EndpointScriptException(frame, &copy, RefVar(NILREF), 0);
  }
  --fScriptDepth;
  if (gEndpointRestorePortHook != nullptr) gEndpointRestorePortHook(port);
  // This must stay the last statement: it may delete the client, after which no member can be
  // read.
  FinishDeferredDispose();
}

// Events without a completion method of their own are described in a frame and sent to the
// script's eventHandler. Without such a slot they are dropped.
void TNewScriptEndpointClient::Default(TEndpointEvent* event) {
  RefVar frame(fEndpointFrame.Get());
  if (!IsFrame(frame) || ISNIL(EndpointSlot(frame, "eventHandler"))) return;
  // The tool's service id is the event's last word.
  unsigned long service = 0;
  // The word is read only if the event is long enough to hold it beyond the base record. Otherwise
  // the service stays 0 and the script gets an empty string.
  if (fEventSize >= sizeof(TEndpointEvent) + sizeof(unsigned long))
    service = *reinterpret_cast<const unsigned long*>(reinterpret_cast<const char*>(event) + fEventSize -
                                                      sizeof(unsigned long));
  UniChar text[5] = {0, 0, 0, 0, 0};
  long count = 0;
  // The bytes are taken from the most significant down, and a zero byte ends the text: 0x6D6F6400
  // gives "mod" with a count of 3.
  for (int shift = 24; shift >= 0; shift -= 8) {
    auto byte = static_cast<unsigned char>(service >> shift);
    if (byte == 0) break;
    text[count++] = ConvertToUnicode(static_cast<char>(byte));
  }
  RefVar eventFrame(AllocateFrame());
  SetFrameSlot(eventFrame, RefVar(Intern("eventCode")), RefVar(MAKEINT(event->fCode)));
  SetFrameSlot(eventFrame, RefVar(Intern("data")), RefVar(MAKEINT(event->fData)));
  SetFrameSlot(eventFrame, RefVar(Intern("serviceId")), RefVar(MakeString(text, count)));
  SetFrameSlot(eventFrame, RefVar(Intern("Time")),
               RefVar(MAKEINT(static_cast<long>(event->fTime.ConvertTo(kMilliseconds)))));
  RefVar args(MakeArray(1));
  SetArraySlotRef(args.Get(), 0, eventFrame.Get());
  SendEndpointScript(frame, frame, RefVar(Intern("eventHandler")), args, 0);
}

void TNewScriptEndpointClient::BindComplete(TEndpointEvent* event) {
  TOptionArray* array = fBindOptions;
  // Cleared before the completion script runs, since that script may start another asynchronous
  // bind, which stores its own array here.
  fBindOptions = nullptr;
  // The handheld's own ROM kept no options for an asynchronous bind, so none of its answers reached the
  // script's option frames. The array lives until here all the same: the endpoint wrote into it.
  if (!RomBugFixed()) {
    delete array;
    array = nullptr;
  }
  OptionCommandComplete(event->fResult, fRequestQueue, array);
}

// The address and the options are taken out of the event and its pointers cleared, so the event no
// longer refers to what is freed here. OptionCommandComplete deletes the options.
void TNewScriptEndpointClient::ConnectComplete(TEndpointEvent* event) {
  auto* connect = static_cast<TConnectCompleteEvent*>(event);
  delete connect->fAddress;
  connect->fAddress = nullptr;
  TOptionArray* array = connect->fOptions;
  connect->fOptions = nullptr;
  OptionCommandComplete(event->fResult, fRequestQueue, array);
}

// Listen and accept completions are read as the same event record as a connect, so their address
// and options are handled alike.
void TNewScriptEndpointClient::ListenComplete(TEndpointEvent* event) {
  ConnectComplete(event);
}

void TNewScriptEndpointClient::AcceptComplete(TEndpointEvent* event) {
  ConnectComplete(event);
}

// The array is the one OptionCommand handed over with the request. Its pointer is cleared in the
// event because the completion deletes it.
void TNewScriptEndpointClient::OptMgmtComplete(TEndpointEvent* event) {
  auto* management = static_cast<TOptMgmtCompleteEvent*>(event);
  TOptionArray* array = management->fOptions;
  management->fOptions = nullptr;
  OptionCommandComplete(event->fResult, fRequestQueue, array);
}

// A release queued a spec and no option frames, so one slot is taken and the script gets NIL for
// the options.
void TNewScriptEndpointClient::ReleaseComplete(TEndpointEvent* event) {
  CommandComplete(event->fResult, fRequestQueue, RefVar(NILREF));
}

void TNewScriptEndpointClient::DisconnectComplete(TEndpointEvent* event) {
  CommandComplete(event->fResult, fRequestQueue, RefVar(NILREF));
}

void TNewScriptEndpointClient::UnBindComplete(TEndpointEvent* event) {
  CommandComplete(event->fResult, fRequestQueue, RefVar(NILREF));
}

// Takes its spec from the abort queue that DoAbort fills, leaving the slots of other requests
// untouched.
void TNewScriptEndpointClient::AbortComplete(TEndpointEvent* event) {
  CommandComplete(event->fResult, fAbortQueue, RefVar(NILREF));
}
