/*
 * Gives scripts their native functions for communication endpoints, event traces and address
 * names. An endpoint call finds the client object behind the receiver's frame, passes the command
 * to it and throws a result other than 0 as a communication exception. Clients are made through
 * one shared routine and live until one of the dispose calls, which differ in what becomes of the
 * endpoint. Trace objects are held by address in frame slots and checked against registries before
 * use. The registration functions at the end must run before scripts can reach any of this; one
 * also installs the hooks for receiving packages over an endpoint.
 */
#include "comms/scripting/ScriptEndpointNatives.h"

#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "base/CharEncoding.h"
#include "base/EventCollector.h"
#include "base/Memory.h"
#include "comms/endpoints/EndpointPipe.h"
#include "comms/endpoints/SerialEndpoint.h"
#include "comms/scripting/StreamingEndpointClient.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/Symbols.h"
#include "packages/EndpointPackages.h"

// The code travels in the exception's data pointer itself, so there is nothing allocated for a
// handler to free.
void ThrowCommCode(long code) {
  Throw(exCommException, reinterpret_cast<void*>(static_cast<intptr_t>(code)), nullptr);
}

// Takes over the client and deletes it on every failure. A given endpoint is taken out of the
// registry of handed-out endpoints first and put back if the client cannot be set up, so the
// script can try again with it. The options returned are the clone given to the client.
Ref InstantiateClient(TNewScriptEndpointClient* client, const RefVar& frame, const RefVar& options,
                      const RefVar* endpoint) {
  // The callers allocate without throwing, so running out of memory shows up here as a null
  // pointer.
  if (client == nullptr) ThrowCommCode(kSCErrNoMemory);
  TEndpoint* given = nullptr;
  if (endpoint != nullptr) {
    // Only an endpoint that was handed to scripts and not yet taken back is used.
    void* address = ISINT(endpoint->Get()) ? RefToAddress(endpoint->Get()) : nullptr;
    if (address == nullptr || !TakeHandedEndpoint(address)) {
      delete client;
      ThrowCommCode(kSCErrNoClient);
    }
    given = static_cast<TEndpoint*>(address);
  }
  RefVar copy(CloneOptions(options));
  long result = 0;
  TExceptionHandler handler;
  if (Exception* caught =
          handler.Run([&] { result = client->InitScriptEndpointClient(frame, copy, given); })) {
    (void)caught;
    if (given != nullptr) {
      // Detached before the client is deleted, because the endpoint goes back to the script and
      // must outlive it.
      client->ReleaseEndpoint();
      RegisterHandedEndpoint(given);
    }
    delete client;
    handler.PassOn();
  }
  if (result != 0) {
    if (given != nullptr) {
      client->ReleaseEndpoint();
      RegisterHandedEndpoint(given);
    }
    delete client;
    ThrowCommCode(result);
  }
  return copy.Get();
}

// Copies the part before the first colon: "abc:def" gives "abc", and a string without a colon is
// returned up to its first null or its end.
Ref ExtractNameFromNetAddress(const RefVar& address) {
  long units = Length(address) / static_cast<long>(sizeof(UniChar));
  const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(address.Get()));
  long count = 0;
  while (count < units && characters[count] != 0 && characters[count] != ':')
    ++count;
  std::vector<UniChar> copy(characters, characters + count);
  return MakeString(copy.data(), count);
}

namespace script_endpoint_natives {

// For calls that need a live client. The dispose and state functions use GetClient directly
// instead, because for them a missing client is no error.
TNewScriptEndpointClient* Client(const RefVar& frame) {
  TNewScriptEndpointClient* client = GetClient(frame);
  if (client == nullptr) ThrowCommCode(kSCErrNoClient);
  return client;
}

void Check(long result) {
  if (result != 0) ThrowCommCode(result);
}

// Leaves the frame without a reference to the client just disposed of.
void ClearClientSlot(const RefVar& frame) {
  if (!IsFrame(frame)) return;
  RefVar symbol(Intern("ciprivate"));
  SetFrameSlot(frame, symbol, RefVar(NILREF));
}

Ref FCINewInstantiate(const RefVar&, const RefVar& frame, const RefVar& options) {
  return InstantiateClient(new (std::nothrow) TNewScriptEndpointClient, frame, options, nullptr);
}

Ref FCINewInstantiateFromEndpoint(const RefVar&, const RefVar& frame, const RefVar& options,
                                  const RefVar& endpoint) {
  return InstantiateClient(new (std::nothrow) TNewScriptEndpointClient, frame, options, &endpoint);
}

// Deletes both endpoint and client. The endpoint is taken out of the client first, so the client
// no longer holds it when it is disposed of. Calling this again on the same frame just returns
// nil.
Ref FCINewDispose(const RefVar& rcvr) {
  TNewScriptEndpointClient* client = GetClient(rcvr);
  if (client == nullptr) {
    ClearClientSlot(rcvr);
    return NILREF;
  }
  if (TEndpoint* endpoint = client->ReleaseEndpoint()) endpoint->Delete();
  client->Dispose();
  ClearClientSlot(rcvr);
  return NILREF;
}

// Works for serial endpoints alone. With another kind the error is thrown before anything is
// released, so client and endpoint stay usable as they were.
Ref FCINewDisposeLeavingTool(const RefVar& rcvr) {
  TNewScriptEndpointClient* client = GetClient(rcvr);
  if (client == nullptr) {
    ClearClientSlot(rcvr);
    return NILREF;
  }
  if (TEndpoint* endpoint = client->GetEndpoint()) {
    auto* serial = dynamic_cast<TSerialEndpoint*>(endpoint);
    Check(serial != nullptr ? serial->DeleteLeavingTool() : kEndpointErrNotOffered);
    // The endpoint is gone by now, so the client must drop its pointer before it is disposed of.
    client->ReleaseEndpoint();
  }
  client->Dispose();
  ClearClientSlot(rcvr);
  return NILREF;
}

// The client goes but the endpoint lives on. The value returned can be given to
// CINewInstantiateFromEndpoint, which builds a new client around it.
Ref FCINewDisposeLeavingTEndpoint(const RefVar& rcvr) {
  TNewScriptEndpointClient* client = GetClient(rcvr);
  if (client == nullptr) {
    ClearClientSlot(rcvr);
    return NILREF;
  }
  TEndpoint* endpoint = client->ReleaseEndpoint();
  client->Dispose();
  ClearClientSlot(rcvr);
  return HandOutEndpoint(endpoint);
}

// The command works on a clone of the options, which is returned to the script. An error is thrown
// instead, so the script gets the clone on success alone.
Ref FCINewOption(const RefVar& rcvr, const RefVar& options, const RefVar& spec) {
  TNewScriptEndpointClient* client = Client(rcvr);
  RefVar copy(CloneOptions(options));
  Check(client->DoOption(copy, spec));
  return copy.Get();
}

Ref FCINewState(const RefVar& rcvr) {
  TNewScriptEndpointClient* client = GetClient(rcvr);
  return client != nullptr ? client->DoState() : NILREF;
}

// Without a client, or with an endpoint that is not serial, the call is ignored and nil returned.
Ref FCINewSetState(const RefVar& rcvr, const RefVar& state) {
  TNewScriptEndpointClient* client = GetClient(rcvr);
  if (client == nullptr) return NILREF;
  auto* serial = dynamic_cast<TSerialEndpoint*>(client->GetEndpoint());
  if (serial != nullptr) serial->SetState(CoerceToInt(state));
  return NILREF;
}

// Common body of bind, connect, listen and accept, with the client's method fixed at compile time.
template <long (TNewScriptEndpointClient::*Command)(const RefVar&, const RefVar&)>
Ref OptionCommand(const RefVar& rcvr, const RefVar& options, const RefVar& spec) {
  TNewScriptEndpointClient* client = Client(rcvr);
  RefVar copy(CloneOptions(options));
  Check((client->*Command)(copy, spec));
  return copy.Get();
}

Ref FCINewBind(const RefVar& rcvr, const RefVar& options, const RefVar& spec) {
  return OptionCommand<&TNewScriptEndpointClient::DoBind>(rcvr, options, spec);
}
Ref FCINewConnect(const RefVar& rcvr, const RefVar& options, const RefVar& spec) {
  return OptionCommand<&TNewScriptEndpointClient::DoConnect>(rcvr, options, spec);
}
Ref FCINewListen(const RefVar& rcvr, const RefVar& options, const RefVar& spec) {
  return OptionCommand<&TNewScriptEndpointClient::DoListen>(rcvr, options, spec);
}
Ref FCINewAccept(const RefVar& rcvr, const RefVar& options, const RefVar& spec) {
  return OptionCommand<&TNewScriptEndpointClient::DoAccept>(rcvr, options, spec);
}

Ref FCINewDisconnect(const RefVar& rcvr, const RefVar& abortive, const RefVar& spec) {
  Check(Client(rcvr)->DoDisconnect(abortive, spec));
  return NILREF;
}

Ref FCINewUnBind(const RefVar& rcvr, const RefVar& spec) {
  Check(Client(rcvr)->DoUnBind(spec));
  return NILREF;
}

Ref FCINewAbort(const RefVar& rcvr, const RefVar& spec) {
  Check(Client(rcvr)->DoAbort(spec));
  return NILREF;
}

Ref FCINewOutput(const RefVar& rcvr, const RefVar& data, const RefVar& options, const RefVar& spec) {
  TNewScriptEndpointClient* client = Client(rcvr);
  RefVar copy(CloneOptions(options));
  long result = client->DoOutput(data, copy, spec);
  // A script called during the output may have asked for the client's disposal, which is carried
  // out here once the call is over. In that case the result is no longer reported, and the client
  // must not be used again.
  if (!client->FinishDeferredDispose()) Check(result);
  return copy.Get();
}

Ref FCINewSetInputSpec(const RefVar& rcvr, const RefVar& spec) {
  TNewScriptEndpointClient* client = Client(rcvr);
  // Leftover bytes can call the InputScript from within this call, so a put-off disposal is dealt
  // with here as in FCINewOutput.
  long result = client->DoInputSpec(spec);
  if (!client->FinishDeferredDispose()) Check(result);
  return NILREF;
}

Ref FCINewInput(const RefVar& rcvr) {
  TNewScriptEndpointClient* client = Client(rcvr);
  long result = client->DoInput();
  if (!client->FinishDeferredDispose()) Check(result);
  return NILREF;
}

Ref FCINewPartial(const RefVar& rcvr) {
  long error = 0;
  RefVar value(Client(rcvr)->DoPartial(&error));
  Check(error);
  return value.Get();
}

Ref FCINewFlushPartial(const RefVar& rcvr) {
  Client(rcvr)->DoFlushPartial();
  return NILREF;
}

Ref FCINewFlushInput(const RefVar& rcvr) {
  Client(rcvr)->DoFlushInput();
  return NILREF;
}

// Any value other than the symbols sync and async asks about requests of both kinds. Without an
// endpoint the answer is false.
Ref FCIRequestsPending(const RefVar& rcvr, const RefVar& which) {
  TNewScriptEndpointClient* client = Client(rcvr);
  unsigned long kind = kEndpointAnyPending;
  if (IsSymbol(which) && EQRef(which.Get(), Intern("sync"))) kind = kEndpointSyncPending;
  if (IsSymbol(which) && EQRef(which.Get(), Intern("async"))) kind = kEndpointAsyncPending;
  TEndpoint* endpoint = client->GetEndpoint();
  return MAKEBOOLEAN(endpoint != nullptr && endpoint->IsPending(kind) != 0);
}

// An array gives an array of the same length in which elements that are not strings become nil, so
// positions still correspond. Any other value gives nil.
Ref FGetNames(const RefVar&, const RefVar& addresses) {
  if (IsString(addresses)) return ExtractNameFromNetAddress(addresses);
  if (IsArray(addresses)) {
    long count = Length(addresses);
    RefVar names(MakeArray(count));
    for (long i = 0; i < count; ++i) {
      RefVar element(GetArraySlotRef(addresses.Get(), i));
      RefVar name(IsString(element) ? ExtractNameFromNetAddress(element) : NILREF);
      SetArraySlotRef(names.Get(), i, name.Get());
    }
    return names.Get();
  }
  return NILREF;
}

// ----- Comm traces -----

// The collectors and description tables made for scripts: only these addresses are ever used again.
std::set<const void*> gCollectors;
std::set<const void*> gTraceTables;

// The description table: a count, then that many pairs.
struct STraceTable {
  long count;
  EventTraceCauseDesc pairs[1];
};

// The caller owns the text and frees it with DisposPtr. A value that is not a string gives an
// empty text; null means there was no memory.
char* EightBitCopy(const RefVar& string) {
  long units = IsString(string) ? Length(string) / static_cast<long>(sizeof(UniChar)) : 0;
  const auto* characters = units > 0 ? reinterpret_cast<const UniChar*>(BinaryData(string.Get())) : nullptr;
  long count = 0;
  while (count < units && characters[count] != 0)
    ++count;
  char* text = NewPtr(static_cast<Size>(count + 1));
  if (text == nullptr) return nullptr;
  if (count > 0) ConvertUnicodeCharacters(characters, text, 1, count);
  text[count] = 0;
  return text;
}

// Frees the names up to count, then the table. This also works for a half-built table, because
// FCFInstantiate raises count only after a pair is complete.
void FreeTable(STraceTable* table) {
  if (table == nullptr) return;
  for (long i = 0; i < table->count; ++i)
    DisposPtr(const_cast<char*>(table->pairs[i].name));
  DisposPtr(reinterpret_cast<Ptr>(table));
}

// Turns a slot's integer back into a pointer, but returns null unless the address is in the
// registry, so a changed or outdated slot value is not followed.
template <typename T>
T* RegisteredAddress(const RefVar& frame, const char* slot, const std::set<const void*>& registry) {
  RefVar value(EndpointSlot(frame, slot));
  if (!ISINT(value.Get())) return nullptr;
  void* address = RefToAddress(value.Get());
  return registry.count(address) != 0 ? static_cast<T*>(address) : nullptr;
}

// Builds a description table from the trace elements and a collector that uses it, and stores both
// addresses in the frame. If memory or the collector is lacking, everything made so far is freed,
// the slots are not set and nil is returned.
Ref FCFInstantiate(const RefVar& rcvr) {
  if (!IsFrame(rcvr)) return NILREF;
  char* name = EightBitCopy(RefVar(EndpointSlot(rcvr, "name")));
  RefVar elements(EndpointSlot(rcvr, "traceElements"));
  long total = IsArray(elements) ? Length(elements) : 0;
  // Cleared memory matters here: count must start at 0 for the loop and for FreeTable.
  auto* table = reinterpret_cast<STraceTable*>(
      NewPtrClear(static_cast<Size>(sizeof(STraceTable) + sizeof(EventTraceCauseDesc) * (total + 1))));
  bool failed = name == nullptr || table == nullptr;
  for (long i = 0; i < total && !failed; ++i) {
    RefVar element(GetArraySlotRef(elements.Get(), i));
    RefVar trace(IsFrame(element) ? EndpointSlot(element, "Trace") : NILREF);
    if (ISNIL(trace.Get())) continue;
    char* text = EightBitCopy(trace);
    if (text == nullptr) {
      failed = true;
      break;
    }
    // The code is the element's index in the script's array, not its place in the table. If
    // elements 0 and 2 have a Trace and 1 does not, the table holds two pairs with codes 0 and 2.
    table->pairs[table->count].code = i;
    table->pairs[table->count].name = text;
    ++table->count;
  }
  TEventCollector* collector = nullptr;
  if (!failed) {
    collector = TEventCollector::New("THistoryCollector");
    // If no collector can be made by name, one is made directly from the class built in here.
    if (collector == nullptr) collector = NewProtocolFrom<TEventCollector>(THistoryCollector::kClassInfo);
  }
  if (collector == nullptr) {
    if (name != nullptr) DisposPtr(name);
    FreeTable(table);
    return NILREF;
  }
  collector->Init(4, "\t%bd %bx", name, 128, 0);
  collector->AddDescriptions(table->pairs, static_cast<int>(table->count));
  gCollectors.insert(collector);
  // The table is kept as long as the collector and freed by FCFDispose, while the name is freed
  // below, once Init has had it.
  gTraceTables.insert(table);
  SetFrameSlot(rcvr, RefVar(Intern("privateeventcollector")), RefVar(AddressToRef(collector)));
  SetFrameSlot(rcvr, RefVar(Intern("privatetraceevents")), RefVar(AddressToRef(table)));
  DisposPtr(name);
  return NILREF;
}

// Packs one trace entry into 32 bits: the code in the top byte, the value in the next, the lower
// 16 bits 0. Code 3 with the integer 65 gives 0x03410000. Integers are cut to 8 bits, nil counts
// as 0 and a value of any other unsupported type as 255.
Ref FCFRecord(const RefVar& rcvr, const RefVar& code, const RefVar& value) {
  auto* collector = RegisteredAddress<TEventCollector>(rcvr, "privateeventcollector", gCollectors);
  if (collector == nullptr || !ISINT(code.Get())) return NILREF;
  Ref word = value.Get();
  unsigned long byte = 255;
  if (ISCHAR(word)) {
    UniChar character = RCHAR(word);
    unsigned char converted = 0;
    ConvertUnicodeCharacters(&character, &converted, 1, 1);
    byte = converted;
  } else if (ISNIL(word)) {
    byte = 0;
  } else if (ISINT(word)) {
    byte = static_cast<unsigned long>(RINT(word)) & 0xFF;
  }
  unsigned long entry = (static_cast<unsigned long>(RINT(code.Get())) & 0xFF) << 24 | byte << 16;
  collector->Add(entry);
  return NILREF;
}

// Both addresses are looked up before the slots are cleared, as the slots are the way to find
// them. The collector is deleted before the table that describes its entries. A second call finds
// nil in the slots and does nothing.
Ref FCFDispose(const RefVar& rcvr) {
  if (!IsFrame(rcvr)) return NILREF;
  auto* collector = RegisteredAddress<TEventCollector>(rcvr, "privateeventcollector", gCollectors);
  auto* table = RegisteredAddress<STraceTable>(rcvr, "privatetraceevents", gTraceTables);
  SetFrameSlot(rcvr, RefVar(Intern("privateeventcollector")), RefVar(NILREF));
  SetFrameSlot(rcvr, RefVar(Intern("privatetraceevents")), RefVar(NILREF));
  if (collector != nullptr) {
    gCollectors.erase(collector);
    collector->Delete();
  }
  if (table != nullptr) {
    gTraceTables.erase(table);
    FreeTable(table);
  }
  return NILREF;
}

// ----- Packages received over a script endpoint -----
// The package manager reads a package straight from a script endpoint through these: the endpoint
// behind the script frame, and a pipe over it that waits for every byte (no time-out: a script stops a
// stalled transfer by aborting its endpoint).

void* PackageClientEndpoint(const RefVar& endpoint) {
  return GetClientEndpoint(endpoint);
}

// Returns null if there is no memory for the pipe. The one buffer size is used for both
// directions.
CPipe* NewPackageEndpointPipe(void* clientEndpoint, long bufferSize) {
  auto* pipe = new (std::nothrow) TEndpointPipe;
  if (pipe == nullptr) return nullptr;
  pipe->Init(static_cast<TEndpoint*>(clientEndpoint), bufferSize, bufferSize, 0, 0, nullptr);
  return pipe;
}

// The package loader hands back the pipe it was given; one that is no endpoint pipe is left alone.
void PackagePipeAddToAppWorld(CPipe* pipe) {
  if (auto* endpointPipe = dynamic_cast<TEndpointPipe*>(pipe)) endpointPipe->AddToAppWorld();
}

void PackagePipeRemoveFromAppWorld(CPipe* pipe) {
  if (auto* endpointPipe = dynamic_cast<TEndpointPipe*>(pipe)) endpointPipe->RemoveFromAppWorld();
}

}  // namespace script_endpoint_natives

// Installs the package hooks and the endpoint functions. The number in each entry counts the
// arguments without the receiver: CINewOutput has 3, while its function takes four parameters. The
// table is static because it is passed as a template argument, which needs an object with a fixed
// address.
void RegisterCommsNatives() {
  using namespace script_endpoint_natives;
  gClientEndpointProc = PackageClientEndpoint;
  gNewEndpointPipeProc = NewPackageEndpointPipe;
  gEndpointPipeAddToAppWorld = PackagePipeAddToAppWorld;
  gEndpointPipeRemoveFromAppWorld = PackagePipeRemoveFromAppWorld;
  RegisterStreamingEndpointNatives();
  static constexpr SNativeRegistration kNatives[] = {
      {"CINewInstantiate", FCINewInstantiate, 2},
      {"CINewInstantiateFromEndpoint", FCINewInstantiateFromEndpoint, 3},
      {"CINewDispose", FCINewDispose, 0},
      {"CINewDisposeLeavingTool", FCINewDisposeLeavingTool, 0},
      {"CINewDisposeLeavingTEndpoint", FCINewDisposeLeavingTEndpoint, 0},
      {"CINewOption", FCINewOption, 2},
      {"CINewState", FCINewState, 0},
      {"CINewSetState", FCINewSetState, 1},
      {"CINewBind", FCINewBind, 2},
      {"CINewConnect", FCINewConnect, 2},
      {"CINewListen", FCINewListen, 2},
      {"CINewAccept", FCINewAccept, 2},
      {"CINewDisconnect", FCINewDisconnect, 2},
      {"CINewUnBind", FCINewUnBind, 1},
      {"CINewAbort", FCINewAbort, 1},
      {"CINewOutput", FCINewOutput, 3},
      {"CINewSetInputSpec", FCINewSetInputSpec, 1},
      {"CINewInput", FCINewInput, 0},
      {"CINewPartial", FCINewPartial, 0},
      {"CINewFlushPartial", FCINewFlushPartial, 0},
      {"CINewFlushInput", FCINewFlushInput, 0},
      {"CIRequestsPending", FCIRequestsPending, 1},
  };
  RegisterNativeFunctions<kNatives>();
}

// Registers FGetNames by itself under the exact name given here, with one argument besides the
// receiver.
void RegisterCorlaTalkNatives() {
  RegisterNativeFunction("FGetNames__FRC6RefVarT1", script_endpoint_natives::FGetNames, 1);
}

// Registers the trace functions apart from the endpoint ones, so either set can be installed
// without the other.
void RegisterCommTraceCollectorNatives() {
  using namespace script_endpoint_natives;
  static constexpr SNativeRegistration kNatives[] = {
      {"CFInstantiate", FCFInstantiate, 0},
      {"CFRecord", FCFRecord, 2},
      {"CFDispose", FCFDispose, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
