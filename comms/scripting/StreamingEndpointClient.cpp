/*
 * Streams one object in or out over an open endpoint within a single call and registers the script
 * functions for it. ReadStreamParms turns the options frame into translator parameters and, if
 * there is a progress script, leaves a callback in the client's field for that direction.
 * DoStreamIn and DoStreamOut then run a translator made for this one transfer and delete it before
 * they leave. They report failures as codes, which the script functions throw. The callback is
 * released when the transfer ends.
 */
#include "comms/scripting/StreamingEndpointClient.h"

#include <new>

#include "base/BaseErrors.h"
#include "base/Memory.h"
#include "comms/scripting/ScriptEndpointNatives.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/UserTime.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

// Passes the script the bytes done and the total, with NIL in place of -1, which stands for
// unknown. A send that has moved 512 of 2048 bytes passes 512 and 2048. Without a receiver frame
// the transfer simply goes on.
bool TStreamingCallBack::Status(long received, long sent) {
  if (!IsFrame(fReceiver)) return true;
  long done = fReceiving != 0 ? received : sent;
  long total = fReceiving != 0 ? fDone : fTotal;
  RefVar args(MakeArray(2));
  SetArraySlotRef(args.Get(), 0, done == -1 ? NILREF : MAKEINT(done));
  SetArraySlotRef(args.Get(), 1, total == -1 ? NILREF : MAKEINT(total));
  RefVar answer(DoMessage(fReceiver, RefVar(Intern("progressscript")), args));
  return NOTNIL(answer.Get());
}

TStreamingEndpointClient::~TStreamingEndpointClient() {
  delete fReceiveCallBack;
  delete fSendCallBack;
}

// Fills the parameters with defaults first, so options that are no frame mean no timeout, no
// framing, no store and no progress script. The only form accepted besides none is the symbol
// frame.
long TStreamingEndpointClient::ReadStreamParms(StreamRefParms* parms, unsigned char receiving,
                                               const RefVar& options, long total) {
  ClearInputSpec();
  parms->object = NILREF;
  parms->endpoint = fEndpoint;
  parms->timeout = 0;
  parms->framing = 0;
  if (!IsFrame(options)) return 0;
  RefVar form(EndpointSlot(options, "form"));
  if (NOTNIL(form.Get()) && !(IsSymbol(form) && EQRef(form.Get(), Intern("frame")))) return kSCErrBadForm;
  if (receiving != 0) {
    RefVar target(EndpointSlot(options, "target"));
    // On the way in, `object` carries the target's store to the translator. On the way out,
    // DoStreamOut puts the data there.
    if (IsFrame(target)) parms->object = EndpointSlot(target, "store");
  }
  RefVar timeout(EndpointSlot(options, "reqTimeout"));
  if (ISINT(timeout.Get()))
    parms->timeout =
        static_cast<unsigned long>(RINT(timeout.Get())) * static_cast<unsigned long>(kMilliseconds);
  RefVar flags(EndpointSlot(options, receiving != 0 ? "rcvFlags" : "sendFlags"));
  if (ISINT(flags.Get()) && (RINT(flags.Get()) & kEndpointFramed) != 0) parms->framing = 1;
  if (NOTNIL(EndpointSlot(options, "progressscript"))) {
    // The new callback is made before the old one is deleted, so running out of memory leaves the
    // field as it was.
    auto* callback = new (std::nothrow) TStreamingCallBack(options, receiving);
    if (callback == nullptr) return kSCErrNoMemory;
    if (receiving != 0) {
      delete fReceiveCallBack;
      fReceiveCallBack = callback;
    } else {
      // Only a sender can know its total beforehand.
      callback->fTotal = total;
      delete fSendCallBack;
      fSendCallBack = callback;
    }
  }
  return 0;
}

namespace streaming_endpoint_client {

// Deletes a callback and clears its pointer whichever way the transfer leaves.
struct CallBackRelease {
  // Refers to the client's field, not to a copy of its value, because ReadStreamParms sets the
  // callback only after this object is made.
  TStreamingCallBack*& callback;
  ~CallBackRelease() {
    delete callback;
    callback = nullptr;
  }
};

}  // namespace streaming_endpoint_client

// Answers the object read, or NIL with a code in `*error`. It refuses to start while a receive is
// pending, since both would take bytes from the same endpoint.
Ref TStreamingEndpointClient::DoStreamIn(const RefVar& options, long* error) {
  *error = 0;
  if (ISNIL(options.Get())) {
    *error = kSCErrNothingToRead;
    return NILREF;
  }
  if (ReceivePending()) {
    *error = kSCErrReceivePending;
    return NILREF;
  }
  if (fEndpoint == nullptr) {
    *error = kSCErrNoClient;
    return NILREF;
  }
  streaming_endpoint_client::CallBackRelease release{fReceiveCallBack};
  StreamRefParms parms;
  if ((*error = ReadStreamParms(&parms, 1, options, -1)) != 0) return NILREF;
  PFrameSource* source = MakeFrameSource("PStreamInRef");
  if (source == nullptr) {
    OSErr memory = MemError();
    *error = memory != noErr ? memory : kSCErrNoMemory;
    return NILREF;
  }
  RefVar result;
  TExceptionHandler handler;
  if (Exception* caught =
          handler.Run([&] { result = static_cast<Ref>(source->Translate(&parms, fReceiveCallBack)); })) {
    // The source goes before PassOn, which does not come back here.
    source->Delete();
    if (!Subexception(caught->name, exTranslator)) handler.PassOn();
    *error = TranslatorExceptionCode(caught);
    return NILREF;
  }
  source->Delete();
  return result.Get();
}

long TStreamingEndpointClient::DoStreamOut(const RefVar& data, const RefVar& options) {
  if (ISNIL(data.Get())) return kSCErrNothing;
  if (fEndpoint == nullptr) return kSCErrNoClient;
  streaming_endpoint_client::CallBackRelease release{fSendCallBack};
  StreamRefParms parms;
  // A value that is no pointer object, such as an integer, has no length, so its total is -1 and
  // the script sees NIL.
  if (long error = ReadStreamParms(&parms, 0, options, ISPTR(data.Get()) ? Length(data) : -1)) return error;
  // Set only now because ReadStreamParms resets `object` to NIL.
  parms.object = data;
  PFrameSink* sink = MakeFrameSink("PStreamOutRef");
  if (sink == nullptr) {
    OSErr memory = MemError();
    return memory != noErr ? memory : kSCErrNoMemory;
  }
  TExceptionHandler handler;
  if (Exception* caught = handler.Run([&] { sink->Translate(&parms, fSendCallBack); })) {
    sink->Delete();
    if (!Subexception(caught->name, exTranslator)) handler.PassOn();
    return TranslatorExceptionCode(caught);
  }
  sink->Delete();
  return 0;
}

// ----- Script functions -----

namespace streaming_endpoint_client {

// The cast gives null both for no client and for a client of another class. Either way this
// throws, so callers may use the answer unchecked.
TStreamingEndpointClient* StreamingClient(const RefVar& frame) {
  TNewScriptEndpointClient* client = GetClient(frame);
  auto* streaming = dynamic_cast<TStreamingEndpointClient*>(client);
  if (streaming == nullptr) ThrowCommCode(kSCErrNoClient);
  return streaming;
}

Ref FCISNewInstantiate(const RefVar&, const RefVar& frame, const RefVar& options) {
  return InstantiateClient(new (std::nothrow) TStreamingEndpointClient, frame, options, nullptr);
}

Ref FCISNewInstantiateFromEndpoint(const RefVar&, const RefVar& frame, const RefVar& options,
                                   const RefVar& endpoint) {
  return InstantiateClient(new (std::nothrow) TStreamingEndpointClient, frame, options, &endpoint);
}

Ref FCISStreamIn(const RefVar& rcvr, const RefVar& options) {
  long error = 0;
  RefVar result(StreamingClient(rcvr)->DoStreamIn(options, &error));
  if (error != 0) ThrowCommCode(error);
  return result.Get();
}

Ref FCISStreamOut(const RefVar& rcvr, const RefVar& data, const RefVar& options) {
  if (long error = StreamingClient(rcvr)->DoStreamOut(data, options)) ThrowCommCode(error);
  return NILREF;
}

}  // namespace streaming_endpoint_client

void RegisterStreamingEndpointNatives() {
  using namespace streaming_endpoint_client;
  // The numbers count the arguments without the receiver: CISStreamOut takes data and options,
  // hence 2.
  static constexpr SNativeRegistration kNatives[] = {
      {"CISNewInstantiate", FCISNewInstantiate, 2},
      {"CISNewInstantiateFromEndpoint", FCISNewInstantiateFromEndpoint, 3},
      {"CISStreamIn", FCISStreamIn, 1},
      {"CISStreamOut", FCISStreamOut, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
