// The script endpoint client: the host object behind a script's endpoint frame. It owns the endpoint,
// turns the script's option frames into option arrays and back, issues the endpoint's commands
// synchronously or asynchronously (an asynchronous completion calls the callback frame's
// `completionscript`), sends data by the output frame's form and keeps one receive posted while an input
// frame is installed, delivering complete inputs to its `InputScript`.
//
// The frame's `ciprivate` slot holds the client's address. Only addresses of live clients are ever
// used: `GetClient` checks the address against the registry of live clients, so a stale or made-up
// integer finds no client.
#pragma once

#include "base/BufferSegment.h"
#include "base/Exceptions.h"
#include "comms/endpoints/Endpoint.h"
#include "comms/scripting/FrameTranslators.h"
#include "objects/RefHandles.h"

// Error codes of script endpoints.
constexpr long kSCErrNoInputSpec = -54000;
constexpr long kSCErrNothingToRead = -54003;
constexpr long kSCErrBadEndSequence = -54005;
constexpr long kSCErrBadPartial = -54006;
constexpr long kSCErrBadTermination = -54007;
constexpr long kSCErrBadTarget = -54008;
constexpr long kSCErrBadFilter = -54009;
constexpr long kSCErrNoBinaryTarget = -54010;
constexpr long kSCErrReceivePending = -54012;
constexpr long kSCErrBadProxy = -54013;
constexpr long kSCErrNoClient = -54014;
constexpr long kSCErrNullProxy = -54016;
constexpr long kSCErrNoOptions = -26004;

// The buffer size of asynchronous receives when the frame gives none, and the step by which a full
// input buffer drops its oldest bytes.
constexpr long kDefaultInternalBufferSize = 512;
constexpr long kInputDropStep = 64;
constexpr long kDefaultDiscardAfter = 1024;
constexpr long kOptimizedReceiveSize = 512;

// Stand-ins for the view system and the system world, which lie above this library: each defaults to
// doing nothing (the exception notifier to a report on standard error).
// The graphics port: the current port is remembered and the screen's set before an event is delivered,
// and the remembered one restored after it.
extern void* (*gEndpointSetScreenPortHook)();
extern void (*gEndpointRestorePortHook)(void* port);
// Redraws what the scripts changed after an event.
extern void (*gEndpointRedrawHook)();
// Schedules deferred actions after a partial-data call.
extern void (*gEndpointCheckDeferredHook)();
// Tells the user of an exception that no script handled.
extern void (*gEndpointExceptionNotifyHook)(Exception* exception);

class TNewScriptEndpointClient : public TEndpointClient {
 public:
  TNewScriptEndpointClient();
  ~TNewScriptEndpointClient() override;

  // Binds the client to the frame and to a new endpoint made from the options (endpoint null) or to
  // the given one.
  long InitScriptEndpointClient(const RefVar& frame, const RefVar& options, TEndpoint* endpoint);

  long ConvertToOptionArray(const RefVar& frames, TOptionArray* array);
  long ConvertFromOptionArray(const RefVar& frames, TOptionArray* array);
  long PrepOptions(const RefVar& frames, TOptionArray** out);
  PFrameSource* GetScriptDataInXlator();
  PFrameSink* GetScriptDataOutXlator();
  // True (synchronous) for a NIL request frame or one whose `async` is NIL; stores a `reqTimeout`.
  unsigned char GetParms(const RefVar& spec, unsigned long* timeout);
  // What every command starts with: the client's endpoint, the request frame's time-out and sync, and the
  // options frames made into an option array (none when the frames are nil).
  long StartCommand(const RefVar& options, const RefVar& spec, unsigned long* timeout, unsigned char* sync,
                    TOptionArray** array);

  long DoBind(const RefVar& options, const RefVar& spec);
  long DoConnect(const RefVar& options, const RefVar& spec);
  long DoListen(const RefVar& options, const RefVar& spec);
  long DoAccept(const RefVar& options, const RefVar& spec);
  long DoOption(const RefVar& options, const RefVar& spec);
  long DoDisconnect(const RefVar& abortive, const RefVar& spec);
  long DoUnBind(const RefVar& spec);
  long DoAbort(const RefVar& spec);
  Ref DoState();

  void QueueOptions(const RefVar& options, const RefVar& spec);
  void QueueCallback(const RefVar& spec);
  void UnwindOptions();
  void UnwindCallback();

  void CommandComplete(long result, const RefVar& queue, const RefVar& options);
  void OptionCommandComplete(long result, const RefVar& queue, TOptionArray* array);
  void DoCompletion(long result, const RefVar& spec, const RefVar& options);
  void SendEndpointScript(const RefVar& endpointFrame, const RefVar& receiver, const RefVar& message,
                          const RefVar& arguments, unsigned char checkDeferred);
  void EndpointScriptException(const RefVar& endpointFrame, Exception* exception, const RefVar& debug,
                               unsigned char checkDeferred);

  // Output.
  long DoOutput(const RefVar& data, const RefVar& options, const RefVar& spec);
  long OutputFrame(const RefVar& data, unsigned char sync, unsigned long flags, unsigned long timeout,
                   TOptionArray* options);
  long OutputData(const RefVar& data, long form, unsigned char sync, unsigned long flags,
                  unsigned long timeout, TOptionArray* options);
  long OutputRaw(const RefVar& data, const RefVar& spec, unsigned char sync, unsigned long flags,
                 unsigned long timeout, TOptionArray* options);

  // Input.
  long DoInputSpec(const RefVar& spec);
  void ClearInputSpec();
  long ReadInputSlots();
  long ReadTarget(const RefVar& target);
  long ReadTermination(const RefVar& termination);
  long ReadFilter(const RefVar& filter);
  long AddEndArrayElement(const RefVar& element);
  long AddProxyFrame(const RefVar& frame);
  long AddProxyArrayElement(const RefVar& element, const RefVar& list);
  long InitInputBuffers();
  long PostReceive();
  long FilterRcvComplete(unsigned long flags);
  long RawRcvComplete(TRcvCompleteEvent* event);
  long CheckForInput(long count, unsigned char endOfFrame);
  long CheckEndArray(unsigned char* last);
  long PostInput(long count, long condition);
  Ref ParseInput(long form, long encoding, long length, unsigned char* bytes, const RefVar& target,
                 long* error);
  Ref GetPartialData(long* error);
  Ref DoPartial(long* error);
  long DoInput();
  void DoFlushInput();
  void DoFlushPartial();
  unsigned char CharacterToUByte(unsigned short character, long encoding);

  // The endpoint events.
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void Default(TEndpointEvent* event) override;
  void SndComplete(TEndpointEvent* event) override;
  void RcvComplete(TEndpointEvent* event) override;
  void OptMgmtComplete(TEndpointEvent* event) override;
  void ListenComplete(TEndpointEvent* event) override;
  void ConnectComplete(TEndpointEvent* event) override;
  void AcceptComplete(TEndpointEvent* event) override;
  void ReleaseComplete(TEndpointEvent* event) override;
  void DisconnectComplete(TEndpointEvent* event) override;
  void BindComplete(TEndpointEvent* event) override;
  void UnBindComplete(TEndpointEvent* event) override;
  void AbortComplete(TEndpointEvent* event) override;

  // Deletes the client, or, while one of its scripts or event deliveries runs, cuts it off from its frame
  // and scripts and deletes it when the outermost one returns. The caller has dealt with the endpoint.
  void Dispose();
  // Deletes a client whose disposal waited; true when it did.
  bool FinishDeferredDispose();

  // Leaves the endpoint to the caller: the client deletes none when it is destroyed.
  TEndpoint* ReleaseEndpoint();
  Ref EndpointFrame() const { return fEndpointFrame.Get(); }
  bool ReceivePending() const { return fReceivePending != 0; }
  long Buffered() const { return fBuffered; }
  long InputCapacity() const { return fInputCapacity; }
  long Encoding() const { return fEncoding; }

 protected:
  RefStruct fEndpointFrame;
  long fEncoding = 1;
  unsigned long fRcvFlags = 0;
  unsigned char fUseEOP = 0;
  RefStruct fOutputQueue;
  RefStruct fRequestQueue;
  RefStruct fAbortQueue;
  RefStruct fInputSpec;
  long fByteCount = 0;
  long fDiscardAfter = 0;
  RefStruct fEndSequences;
  unsigned char fAwaitingFrameLength = 0;
  unsigned long fInputTimeout = 0;
  long fPartialFrequency = 0;
  RefStruct fProxyBytes;
  RefStruct fProxyReplacements;
  unsigned char fSevenBit = 0;
  RefStruct fRcvOptions;
  long fRcvOptionsState = 2;
  unsigned char fTargetMode = 0;
  RefStruct fTarget;
  long fTargetOffset = 0;
  unsigned char fOptimize = 0;
  CBufferSegment fReceiveSegment;
  unsigned char* fInputBuffer = nullptr;
  long fInputCapacity = 0;
  long fBuffered = 0;
  unsigned char fNewData = 0;
  long fPartialMark = 0;
  unsigned char fReceivePending = 0;
  unsigned char fInRcvCompletion = 0;
  long fInputForm = kFormString;
  PFrameSink* fOptionSink = nullptr;
  PFrameSource* fOptionSource = nullptr;
  PFrameSink* fDataSink = nullptr;
  PFrameSource* fDataSource = nullptr;
  PFrameSink* fFlattenSink = nullptr;
  PFrameSource* fUnflattenSource = nullptr;
  TOptionArray* fBindOptions = nullptr;
  // Script calls and event deliveries under way, and a disposal waiting for them.
  long fScriptDepth = 0;
  unsigned char fDisposeRequested = 0;
  // The output under way had no bytes to send.
  unsigned char fSentNothing = 0;
  // The flags and size that the posted receive answers.
  unsigned long fReceiveFlags = 0;
  long fRawSize = 0;
  // The size of the event being delivered, so that a comm event's last word can be read.
  unsigned long fEventSize = 0;

 private:
  long OptionCommand(int which, const RefVar& options, const RefVar& spec);
  long GrowInputBuffer(long size);
  void ResetInputState();
};

// The client of a frame: the client its `ciprivate` names when that client is alive, else null.
TNewScriptEndpointClient* GetClient(const RefVar& frame);
// The endpoint of the frame's client, or null.
TEndpoint* GetClientEndpoint(const RefVar& frame);
// Registries: the live clients, and the endpoints handed to scripts (whose addresses scripts may give
// back to make a client over them).
void RegisterLiveClient(TNewScriptEndpointClient* client);
void ForgetLiveClient(TNewScriptEndpointClient* client);
bool IsLiveClient(const void* client);
void RegisterHandedEndpoint(TEndpoint* endpoint);
// Hands to a script the endpoint a client let go of: detached from its client handler, its requests
// aborted and registered as handed out. Its address as an integer, or NIL for none.
Ref HandOutEndpoint(TEndpoint* endpoint);
// True, and the endpoint forgotten, when the address is one handed out and not yet taken back.
bool TakeHandedEndpoint(const void* endpoint);
// A copy of option frames: each element of an array cloned, or the one frame cloned.
Ref CloneOptions(const RefVar& options);
// Slot reads with inherited lookup.
Ref EndpointSlot(const RefVar& frame, const char* name);
