// The older script endpoint client's script functions: results as script values (nil for success, an
// integer code for failure), -1 or nil where the frame has no client.
#include <algorithm>
#include <new>
#include <vector>

#include "base/RomBugs.h"
#include "comms/scripting/OlderScriptEndpointClient.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "comms/tools/OptionArray.h"
#include "interpreter/NativeBinding.h"
#include "kernel/AppWorld.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"

namespace older_endpoint_natives {

// Every script blocked in `CIStartCCL`, each woken by the next `CIStopCCL`.
std::vector<TPseudoSyncState*> gOlderCCLWaiters;

// Nil already means success in the functions that report an error code, so a missing client needs
// an integer of its own there. The functions that answer a value use nil instead.
const Ref kOlderNoClient = MAKEINT(-1);

// Zero becomes nil and any other code is passed on as an integer, so a script can test the result
// for nil alone.
Ref OlderResult(long error) {
  return error != 0 ? MAKEINT(error) : NILREF;
}

// The slot is set to nil rather than removed. A receiver that is not a frame is left alone, so the
// dispose functions can call this without checking first.
void OlderClearClientSlot(const RefVar& frame) {
  if (IsFrame(frame)) SetFrameSlot(frame, RefVar(Intern("ciprivate")), RefVar(NILREF));
}

// A null `endpoint` pointer means the caller offers none. Otherwise the value must be an integer
// address held in the handed-out registry. The endpoint leaves that registry on being taken, and
// each failure path after that registers it again, so a script can try once more with the same
// address.
Ref OlderInstantiate(const RefVar& frame, const RefVar& options, const RefVar* endpoint) {
  TEndpoint* given = nullptr;
  if (endpoint != nullptr) {
    // Only an endpoint handed to scripts and not yet taken back is used.
    void* address = ISINT(endpoint->Get()) ? RefToAddress(endpoint->Get()) : nullptr;
    // A value that is not an integer gives a null address and never reaches the registry. Taking
    // the endpoint here, before the client is made, keeps two clients from being given the same
    // one.
    if (address == nullptr || !TakeHandedEndpoint(address)) return MAKEINT(kSCErrNoClient);
    given = static_cast<TEndpoint*>(address);
  }
  auto* client = new (std::nothrow) TScriptEndpointClient;
  if (client == nullptr) {
    // No client has seen the endpoint yet, so registering it again is all the undoing needed.
    if (given != nullptr) RegisterHandedEndpoint(given);
    return MAKEINT(kOlderNoClientMemory);
  }
  long result = 0;
  // The init call can throw as well as return an error. Running it under a handler lets the
  // half-made client be deleted before the exception goes on to the caller.
  TExceptionHandler handler;
  if (handler.Run([&] { result = client->InitScriptEndpointClient(frame, options, given); }) != nullptr) {
    if (given != nullptr) {
      // The client lets go of the endpoint before it is deleted, so that the address registered on
      // the next line does not belong to a client about to disappear.
      client->ReleaseEndpoint();
      RegisterHandedEndpoint(given);
    }
    delete client;
    handler.PassOn();
  }
  // The same undoing as for an exception, but here the code goes back to the script as an integer.
  // On success the client is kept and the answer is nil.
  if (result != 0) {
    if (given != nullptr) {
      client->ReleaseEndpoint();
      RegisterHandedEndpoint(given);
    }
    delete client;
  }
  return OlderResult(result);
}

// The client is made for the `frame` argument; the receiver is not used.
Ref FCIInstantiate(const RefVar&, const RefVar& frame, const RefVar& options) {
  return OlderInstantiate(frame, options, nullptr);
}

// Adopts an endpoint that an earlier client gave up, as CIDisposeLeavingTEndpoint does. The
// address works for one successful call, since taking it removes it from the registry.
Ref FCIInstantiateFromEndpoint(const RefVar&, const RefVar& frame, const RefVar& options,
                               const RefVar& endpoint) {
  return OlderInstantiate(frame, options, &endpoint);
}

// The client is looked up without asking for an endpoint, so one that has already lost its
// endpoint can still be disposed. The slot is cleared in either case, and the answer is nil even
// when there was nothing to dispose.
Ref FCIDispose(const RefVar& rcvr) {
  if (TScriptEndpointClient* client = GetOlderClient(rcvr)) client->Dispose();
  OlderClearClientSlot(rcvr);
  return NILREF;
}

// Answers the address under which the endpoint was handed out, or nil when the frame has no
// client. That address is what CIInstantiateFromEndpoint expects, so the script must keep it to
// use the endpoint again.
Ref FCIDisposeLeavingTEndpoint(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  if (client == nullptr) {
    OlderClearClientSlot(rcvr);
    return NILREF;
  }
  // The endpoint is detached and its requests aborted before the client goes: until the tool has ended
  // an outstanding receive, it still fills the client's receive segment.
  const Ref address = HandOutEndpoint(client->ReleaseEndpoint());
  client->Dispose();
  OlderClearClientSlot(rcvr);
  return address;
}

// The client and its endpoint, or null.
TScriptEndpointClient* OlderLive(const RefVar& frame) {
  // Functions that go straight to `GetEndpoint()` depend on the second test, as they use the
  // pointer unchecked. Functions that only need the client call GetOlderClient instead.
  TScriptEndpointClient* client = GetOlderClient(frame);
  return client != nullptr && client->GetEndpoint() != nullptr ? client : nullptr;
}

Ref FCISetOptions(const RefVar& rcvr, const RefVar& options) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoSetOptions(options)) : kOlderNoClient;
}

Ref FCIGetOptions(const RefVar& rcvr, const RefVar& options) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  // Nil stands both for a missing client and for a failed request, because DoGetOptions itself
  // answers nil on an error.
  return client != nullptr ? client->DoGetOptions(options) : NILREF;
}

Ref FCIState(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? client->DoState() : NILREF;
}

Ref FCIConnect(const RefVar& rcvr, const RefVar& address, const RefVar& options) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoConnect(address, options)) : kOlderNoClient;
}

Ref FCIListen(const RefVar& rcvr, const RefVar& options) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoListen(options)) : kOlderNoClient;
}

Ref FCICaller(const RefVar&) {
  return NILREF;
}

Ref FCIAccept(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoAccept()) : kOlderNoClient;
}

Ref FCIReject(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoReject()) : kOlderNoClient;
}

Ref FCIRelease(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoRelease()) : kOlderNoClient;
}

Ref FCIDisconnect(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  if (client == nullptr) return kOlderNoClient;
  // This call gives no result to pass on, so nil tells the script only that a client was there and
  // the request was made. Abort and the two flush functions follow the same rule.
  client->DoDisconnect();
  return NILREF;
}

Ref FCIAbort(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  if (client == nullptr) return kOlderNoClient;
  client->DoAbort();
  return NILREF;
}

Ref FCIOutput(const RefVar& rcvr, const RefVar& data, const RefVar& flags) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoOutput(data, flags)) : kOlderNoClient;
}

Ref FCIFlushOutput(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  if (client == nullptr) return kOlderNoClient;
  client->DoFlushOutput();
  return NILREF;
}

Ref FCIOutputFrame(const RefVar& rcvr, const RefVar& data, const RefVar& flags) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->DoOutputFrame(data, flags)) : kOlderNoClient;
}

Ref FCISetInputSpec(const RefVar& rcvr, const RefVar& spec) {
  if (TScriptEndpointClient* client = GetOlderClient(rcvr)) {
    client->SetInputSpec(spec);
    // When the deferred dispose finishes here, the function leaves at once and the frame's slot is
    // not written. The client must not be used after this call answers true.
    if (client->FinishDeferredDispose()) return NILREF;
  }
  // The spec is recorded in the frame even when there is no client.
  if (IsFrame(rcvr)) SetFrameSlot(rcvr, RefVar(Intern("nextinputspec")), spec);
  return NILREF;
}

Ref FCIInput(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  return client != nullptr ? client->DoInput() : NILREF;
}

Ref FCIFlushPartial(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  if (client == nullptr) return kOlderNoClient;
  client->DoFlushPartial();
  // This must stay the last use of the client, since a dispose put off during the flush may be
  // carried out here. Its answer is ignored because nothing follows that depends on it.
  client->FinishDeferredDispose();
  return NILREF;
}

Ref FCIFlushInput(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  if (client == nullptr) return kOlderNoClient;
  client->DoFlushInput();
  return NILREF;
}

Ref FCIInputAvailable(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  return client != nullptr ? client->DoInputAvailable() : NILREF;
}

Ref FCIPartial(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  return client != nullptr ? client->DoPartial() : NILREF;
}

Ref FCIReadyForOutput(const RefVar& rcvr, const RefVar& data) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  return client != nullptr ? client->DoReadyForOutput(data) : NILREF;
}

Ref FCIOutputDone(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  return client != nullptr ? client->DoOutputDone() : NILREF;
}

Ref FCIBytesAvailable(const RefVar& rcvr) {
  TScriptEndpointClient* client = GetOlderClient(rcvr);
  return client != nullptr ? client->DoBytesAvailable() : NILREF;
}

// Blocks the calling script until CIStopCCL runs. The state lives on this function's stack and the
// shared list holds only its address, so the address must be out of the list before the function
// returns.
Ref FCIStartCCL(const RefVar&) {
  TPseudoSyncState state;
  // If the state cannot be set up the script goes on at once, with the same nil it gets after a
  // normal wake.
  if (state.Init() != 0) return NILREF;
  gOlderCCLWaiters.push_back(&state);
  state.Block(0);
  // After CIStopCCL the list no longer holds this state and nothing is erased. The line matters
  // when the block ends in some other way, where a pointer to a dead stack object would stay
  // behind. Comparing addresses leaves other waiters in place.
  gOlderCCLWaiters.erase(std::remove(gOlderCCLWaiters.begin(), gOlderCCLWaiters.end(), &state),
                         gOlderCCLWaiters.end());
  return NILREF;
}

// A stop with no waiter is not remembered: a script that starts afterwards blocks until the next
// stop.
Ref FCIStopCCL(const RefVar&) {
  // Every waiter wakes: a second start does not strand the first.
  std::vector<TPseudoSyncState*> waiters;
  // The list is emptied before anyone is woken. A woken script may erase from the shared list or
  // start waiting again, and neither may disturb the loop below; a new waiter stays listed for the
  // next stop.
  waiters.swap(gOlderCCLWaiters);
  for (TPseudoSyncState* state : waiters)
    state->Unblock();
  return NILREF;
}

Ref FCISetSync(const RefVar& rcvr, const RefVar& flag) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  if (client == nullptr) return NILREF;
  // Any value but nil turns the mode on, so the integer 0 does too. The answer is true when
  // SetSync gives a nonzero result, and nil otherwise or without a client.
  return client->GetEndpoint()->SetSync(NOTNIL(flag.Get()) ? 1 : 0) != 0 ? TRUEREF : NILREF;
}

// This and the other CIJust functions call the endpoint directly and pass by the client's own Do
// methods, so whatever those methods add to a request does not happen here.
Ref FCIJustBind(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->GetEndpoint()->Bind(nullptr, nullptr, 0)) : kOlderNoClient;
}

Ref FCIJustUnBind(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->GetEndpoint()->UnBind(0)) : kOlderNoClient;
}

Ref FCIJustListen(const RefVar& rcvr, const RefVar& options) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  if (client == nullptr) return kOlderNoClient;
  TOptionArray array;
  // Stays null when the options are nil, so the endpoint is given no array at all rather than an
  // empty one.
  TOptionArray* listen = nullptr;
  if (NOTNIL(options.Get())) {
    if (long error = array.Init()) return MAKEINT(error);
    // A conversion error goes back to the script before the endpoint has been asked for anything.
    if (long error = TScriptEndpointClient::ConvertToOptionArray(options, &array)) return MAKEINT(error);
    listen = &array;
  }
  // The handheld's own ROM passed the options in the address place.
  if (!RomBugFixed()) return OlderResult(client->GetEndpoint()->Listen(listen, nullptr, nullptr, nullptr, 0));
  return OlderResult(client->GetEndpoint()->Listen(nullptr, listen, nullptr, nullptr, 0));
}

Ref FCIJustConnect(const RefVar& rcvr, const RefVar& address, const RefVar& options) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  if (client == nullptr) return kOlderNoClient;
  // Address and options are converted separately, and a nil one leaves its pointer null. The
  // address comes first, so its error is the one reported when both would fail.
  TOptionArray addressArray, optionArray;
  TOptionArray* addressOptions = nullptr;
  TOptionArray* connectOptions = nullptr;
  if (NOTNIL(address.Get())) {
    if (long error = addressArray.Init()) return MAKEINT(error);
    if (long error = TScriptEndpointClient::ConvertToOptionArray(address, &addressArray))
      return MAKEINT(error);
    addressOptions = &addressArray;
  }
  if (NOTNIL(options.Get())) {
    if (long error = optionArray.Init()) return MAKEINT(error);
    if (long error = TScriptEndpointClient::ConvertToOptionArray(options, &optionArray))
      return MAKEINT(error);
    connectOptions = &optionArray;
  }
  return OlderResult(client->GetEndpoint()->Connect(addressOptions, connectOptions, nullptr, nullptr, 0));
}

Ref FCIJustDisconnect(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->GetEndpoint()->Disconnect(nullptr, 0, 0)) : kOlderNoClient;
}

Ref FCIJustRelease(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->GetEndpoint()->Release(0)) : kOlderNoClient;
}

Ref FCIJustOpen(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  // The endpoint is opened with the client's own address, passed as an integer.
  return client != nullptr ? OlderResult(client->GetEndpoint()->Open(reinterpret_cast<unsigned long>(client)))
                           : kOlderNoClient;
}

// Only the endpoint is closed. The client object and the frame's slot stay, so the script still
// has to dispose the client.
Ref FCIJustClose(const RefVar& rcvr) {
  TScriptEndpointClient* client = OlderLive(rcvr);
  return client != nullptr ? OlderResult(client->GetEndpoint()->Close()) : kOlderNoClient;
}

}  // namespace older_endpoint_natives

void RegisterScriptEndpointNatives() {
  using namespace older_endpoint_natives;
  // The number in each row counts the script's arguments without the receiver: FCIInstantiate
  // takes three parameters and is listed with 2. It must change along with the function's
  // signature. The table is static because it is used as a template argument, which needs an
  // object with static storage.
  static constexpr SNativeRegistration kNatives[] = {
      {"CIInstantiate", FCIInstantiate, 2},
      {"CIInstantiateFromEndpoint", FCIInstantiateFromEndpoint, 3},
      {"CIDispose", FCIDispose, 0},
      {"CIDisposeLeavingTEndpoint", FCIDisposeLeavingTEndpoint, 0},
      {"CISetOptions", FCISetOptions, 1},
      {"CIGetOptions", FCIGetOptions, 1},
      {"CIState", FCIState, 0},
      {"CIConnect", FCIConnect, 2},
      {"CIListen", FCIListen, 1},
      {"CICaller", FCICaller, 0},
      {"CIAccept", FCIAccept, 0},
      {"CIReject", FCIReject, 0},
      {"CIRelease", FCIRelease, 0},
      {"CIDisconnect", FCIDisconnect, 0},
      {"CIAbort", FCIAbort, 0},
      {"CIOutput", FCIOutput, 2},
      {"CIFlushOutput", FCIFlushOutput, 0},
      {"CIOutputFrame", FCIOutputFrame, 2},
      {"CISetInputSpec", FCISetInputSpec, 1},
      {"CIInput", FCIInput, 0},
      {"CIFlushPartial", FCIFlushPartial, 0},
      {"CIFlushInput", FCIFlushInput, 0},
      {"CIInputAvailable", FCIInputAvailable, 0},
      {"CIPartial", FCIPartial, 0},
      {"CIReadyForOutput", FCIReadyForOutput, 1},
      {"CIOutputDone", FCIOutputDone, 0},
      {"CIBytesAvailable", FCIBytesAvailable, 0},
      {"CIStartCCL", FCIStartCCL, 0},
      {"CIStopCCL", FCIStopCCL, 0},
      {"CISetSync", FCISetSync, 1},
      {"CIJustBind", FCIJustBind, 0},
      {"CIJustUnBind", FCIJustUnBind, 0},
      {"CIJustListen", FCIJustListen, 1},
      {"CIJustConnect", FCIJustConnect, 2},
      {"CIJustDisconnect", FCIJustDisconnect, 0},
      {"CIJustRelease", FCIJustRelease, 0},
      {"CIJustOpen", FCIJustOpen, 0},
      {"CIJustClose", FCIJustClose, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
