// The streaming endpoint client: a script endpoint client that also moves one whole object graph across
// its open endpoint in a single call, in the streamed object format, with an optional progress script.
#pragma once

#include "comms/scripting/FlattenTranslators.h"
#include "comms/scripting/ScriptEndpointClient.h"

// Reports the progress of one transfer to the options frame's `progressscript`.
class TStreamingCallBack : public PipeCallBack {
 public:
  TStreamingCallBack(const RefVar& receiver, unsigned char receiving)
      : fReceiver(receiver), fReceiving(receiving) {}
  ~TStreamingCallBack() override { fReceiver = NILREF; }
  // False (the transfer is abandoned) when the script answers NIL.
  bool Status(long received, long sent) override;

  RefStruct fReceiver;
  unsigned char fReceiving;
};

class TStreamingEndpointClient : public TNewScriptEndpointClient {
 public:
  TStreamingEndpointClient() = default;
  ~TStreamingEndpointClient() override;

  long ReadStreamParms(StreamRefParms* parms, unsigned char receiving, const RefVar& options, long total);
  Ref DoStreamIn(const RefVar& options, long* error);
  long DoStreamOut(const RefVar& data, const RefVar& options);

 private:
  TStreamingCallBack* fReceiveCallBack = nullptr;
  TStreamingCallBack* fSendCallBack = nullptr;
};

// Registers `CISNewInstantiate`, `CISNewInstantiateFromEndpoint`, `CISStreamIn` and `CISStreamOut`.
void RegisterStreamingEndpointNatives();
