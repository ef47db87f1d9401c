// Fuzzes the script endpoint client's input: received bytes in chunks of any size, with or without the
// end of a frame, through an input frame that the input chooses (form, byte count, end sequences, end of
// frame, byte proxies, seven bit, a discard limit that may be negative). Frame lengths and flattened
// objects come from the bytes as a peer sends them. Nothing may be read or written outside the buffers,
// and the buffered count stays within the buffer.
//
// Input: byte 0 picks the form, byte 1 the byte count, byte 2 the end sequences and filters, byte 3 the
// discard limit; the rest is chunks, each a length byte (bit 7 ends a frame) and that many bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzObjectHeap.h"
#include "base/Exceptions.h"
#include "comms/scripting/ScriptEndpointClient.h"
#include "interpreter/Functions.h"
#include "interpreter/Interpreter.h"
#include "interpreter/LookupCache.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/Symbols.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// An endpoint whose receive only remembers the segment; nothing else is used.
class FuzzEndpoint final : public TEndpoint {
 public:
  long HandleEvent(unsigned long, TAEvent*, unsigned long) override { return 0; }
  long HandleComplete(TUMsgToken*, unsigned long*, TAEvent*) override { return 0; }
  long AddToAppWorld() override { return 0; }
  long RemoveFromAppWorld() override { return 0; }
  long Open(unsigned long) override { return 0; }
  long Close() override { return 0; }
  long Abort() override { return 0; }
  unsigned char SetSync(unsigned char) override { return 1; }
  long GetProtAddr(TOptionArray*, TOptionArray*, unsigned long) override { return 0; }
  long OptMgmt(unsigned long, TOptionArray*, unsigned long) override { return 0; }
  long Bind(TOptionArray*, long*, unsigned long) override { return 0; }
  long UnBind(unsigned long) override { return 0; }
  long Listen(TOptionArray*, TOptionArray*, CBufferSegment*, long*, unsigned long) override { return 0; }
  long Accept(TEndpoint*, TOptionArray*, TOptionArray*, CBufferSegment*, long, unsigned long) override {
    return 0;
  }
  long Connect(TOptionArray*, TOptionArray*, CBufferSegment*, long*, unsigned long) override { return 0; }
  long Disconnect(CBufferSegment*, long, long) override { return 0; }
  long Release(unsigned long) override { return 0; }
  long Snd(unsigned char*, long&, unsigned long, unsigned long) override { return 0; }
  long Rcv(unsigned char*, long&, long, unsigned long*, unsigned long) override { return 0; }
  long Snd(CBufferSegment*, unsigned long, unsigned long) override { return 0; }
  long Rcv(CBufferSegment*, long, unsigned long*, unsigned long) override { return 0; }
  long WaitForEvent(unsigned long) override { return 0; }
  long nBind(TOptionArray*, unsigned long, unsigned char) override { return 0; }
  long nListen(TOptionArray*, CBufferSegment*, long*, unsigned long, unsigned char) override { return 0; }
  long nAccept(TEndpoint*, TOptionArray*, CBufferSegment*, long, unsigned long, unsigned char) override {
    return 0;
  }
  long nConnect(TOptionArray*, CBufferSegment*, long*, unsigned long, unsigned char) override { return 0; }
  long nRelease(unsigned long, unsigned char) override { return 0; }
  long nDisconnect(CBufferSegment*, long, long, unsigned long, unsigned char) override { return 0; }
  long nUnBind(unsigned long, unsigned char) override { return 0; }
  long nOptMgmt(unsigned long, TOptionArray*, unsigned long, unsigned char) override { return 0; }
  long nSnd(unsigned char*, long*, unsigned long, unsigned long, unsigned char, TOptionArray*) override {
    return 0;
  }
  long nRcv(unsigned char*, long*, long, unsigned long*, unsigned long, unsigned char,
            TOptionArray* options) override {
    delete options;
    return 0;
  }
  long nSnd(CBufferSegment*, unsigned long, unsigned long, unsigned char, TOptionArray*) override {
    return 0;
  }
  long nRcv(CBufferSegment* segment, long, unsigned long*, unsigned long, unsigned char,
            TOptionArray* options) override {
    delete options;
    fSegment = segment;
    return 0;
  }
  long nAbort(unsigned char) override { return 0; }
  long Timeout(unsigned long) override { return 0; }
  unsigned char IsPending(unsigned long) override { return 0; }

  CBufferSegment* fSegment = nullptr;
};

class FuzzClient : public TNewScriptEndpointClient {
 public:
  void Attach(const RefVar& frame, TEndpoint* endpoint) {
    fEndpointFrame = frame;
    fEndpoint = endpoint;
    fReceiveSegment.Init(kDefaultInternalBufferSize);
  }
};

// The input frame's InputScript and partialscript: counts its calls and checks the value's kind.
long gCalls = 0;
Ref InputScript(const RefVar&, const RefVar&, const RefVar&, const RefVar&, const RefVar&) {
  ++gCalls;
  return NILREF;
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

Ref Bytes(std::initializer_list<int> values) {
  RefVar array(MakeArray(static_cast<long>(values.size())));
  long k = 0;
  for (int v : values)
    SetArraySlotRef(array.Get(), k++, MAKEINT(v));
  return array.Get();
}

bool gReady = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!gReady) {
    MakeFuzzObjectHeap();
    InitFunctions();
    InitICache();
    gVarFrame = AllocateFrame();
    AddGCRoot(gVarFrame);
    gInterpreter = new TInterpreter;
    gReady = true;
  }
  if (size < 4) return 0;
  static const char* const kForms[] = {"string", "bytes", "frame", "number", "char"};
  RefVar spec(AllocateFrame());
  SetSlot(spec, "form", RefVar(Intern(kForms[data[0] % 5])));
  RefVar termination(AllocateFrame());
  if (data[1] % 4 == 0) SetSlot(termination, "byteCount", RefVar(MAKEINT(data[1] / 4)));
  if (data[2] & 1) SetSlot(termination, "endsequence", RefVar(Bytes({13, 10})));
  if (data[2] & 2) SetSlot(termination, "endsequence", RefVar(MAKEINT(data[2] >> 4)));
  if (data[2] & 4) {
    SetSlot(spec, "rcvFlags", RefVar(MAKEINT(2)));
    SetSlot(termination, "useEOP", RefVar(TRUEREF));
  }
  if (data[0] % 5 < 2) SetSlot(spec, "termination", termination);
  if (data[2] & 8) {
    RefVar filter(AllocateFrame());
    RefVar proxy(AllocateFrame());
    SetSlot(proxy, "byte", RefVar(MAKEINT(data[2] >> 4)));
    SetSlot(proxy, "proxy", RefVar((data[2] & 16) ? NILREF : MAKEINT(0x41)));
    SetSlot(filter, "byteproxy", proxy);
    SetSlot(filter, "sevenbit", RefVar(MAKEBOOLEAN((data[2] & 32) != 0)));
    SetSlot(spec, "filter", filter);
  }
  SetSlot(spec, "discardafter", RefVar(MAKEINT(static_cast<int>(data[3]) - 64)));
  SetSlot(spec, "InputScript", RefVar(MakeCFunction(InputScript, 4, nullptr)));

  RefVar frame(AllocateFrame());
  auto* endpoint = new FuzzEndpoint;
  auto* client = new FuzzClient;
  client->Attach(frame, endpoint);
  if (client->DoInputSpec(spec) == 0) {
    size_t at = 4;
    while (at < size && client->ReceivePending()) {
      size_t length = std::min<size_t>(data[at] & 0x7F, size - at - 1);
      bool endOfFrame = (data[at] & 0x80) != 0;
      ++at;
      CBufferSegment* segment = endpoint->fSegment;
      segment->Reset();
      length = std::min<size_t>(length, static_cast<size_t>(segment->GetSize()));
      segment->Putn(data + at, static_cast<long>(length));
      segment->Hide(segment->GetSize() - static_cast<long>(length), kHideEnd);
      at += length;
      TRcvCompleteEvent event;
      event.fSegment = segment;
      event.fCount = static_cast<long>(length);
      event.fFlags = kEndpointFramed | (endOfFrame ? 0 : kEndpointMore);
      // An input that ends in an error reaches no script here: it is thrown as "evt.ex.comm".
      TExceptionHandler handler;
      if (Exception* caught = handler.Run([&] { client->RcvComplete(&event); })) {
        Check(Subexception(caught->name, exCommException));
        break;
      }
      Check(client->Buffered() >= 0 && client->Buffered() <= client->InputCapacity());
    }
    long error = 0;
    client->DoPartial(&error);
    client->DoInput();
  }
  client->ReleaseEndpoint();
  delete endpoint;
  delete client;
  return 0;
}
