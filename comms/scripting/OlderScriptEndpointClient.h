// The first generation of script endpoint client: a script's endpoint frame driving an endpoint with
// error codes as integers, option frames converted by the client itself, output throttled by a credit
// of 1024 outstanding bytes, and input cut by a byte count, one end character or the end of a framed
// packet, after which the frame's `nextinputspec` is installed.
#pragma once

#include <cstdint>

#include "base/BufferSegment.h"
#include "comms/endpoints/Endpoint.h"
#include "kernel/AppWorld.h"
#include "objects/RefHandles.h"

class TOption;
class TOptionArray;
class PFrameSource;
class PFrameSink;

constexpr long kOlderOutputCredit = 1024;
constexpr long kOlderDefaultDiscardAfter = 1024;
constexpr long kOlderReceiveSegmentSize = 512;
constexpr long kOlderBufferStep = 64;
// What a failed allocation of the client answers to scripts.
constexpr long kOlderNoClientMemory = -7000;

class TScriptEndpointClient : public TEndpointClient {
 public:
  TScriptEndpointClient();
  ~TScriptEndpointClient() override;

  long InitScriptEndpointClient(const RefVar& frame, const RefVar& options, TEndpoint* endpoint);

  // Option frames to options and back.
  static long ConvertToOptionArray(const RefVar& spec, TOptionArray* array);
  static TOption* ConvertToOption(const RefVar& frame);
  static TOption* ConvertToAddressParms(const RefVar& frame);
  static TOption* ConvertToSerialIOParms(const RefVar& frame);
  static TOption* ConvertToFlowControlParms(const RefVar& frame, bool input);
  static TOption* ConvertToModemDialingOption(const RefVar& frame);
  static TOption* ConvertToServiceOption(unsigned long id);
  static TOption* OptionFromDeviceData(TOption* option);
  static bool IsRawBinary(const RefVar& value);
  static Ref ConvertFromOptionArray(TOptionArray* array);
  static Ref ConvertFromOption(TOption* option);
  long DoSetOptions(const RefVar& options);
  Ref DoGetOptions(const RefVar& options);
  Ref DoGetOption(const RefVar&) { return NILREF; }

  // Connection.
  long DoConnect(const RefVar& address, const RefVar& options);
  long DoListen(const RefVar& options);
  long DoAccept();
  long DoReject();
  long DoRelease();
  void DoDisconnect();
  void DoAbort();
  Ref DoState();
  Ref DoCaller() { return NILREF; }
  static long TranslateError(long error);

  // Output.
  long DoOutput(const RefVar& data, const RefVar& flags);
  long DoOutputOne(const RefVar& data, unsigned char* buffer);
  long DoOutputFrame(const RefVar& data, const RefVar& flags);
  Ref DoReadyForOutput(const RefVar& data);
  Ref DoOutputDone();
  void DoFlushOutput();

  // Input.
  void SetInputSpec(const RefVar& spec);
  void DoInputSpec(const RefVar& spec) { SetInputSpec(spec); }
  Ref DoInput();
  Ref DoPartial();
  void DoFlushPartial();
  void DoFlushInput();
  Ref DoInputAvailable();
  Ref DoBytesAvailable();
  // Looks for a complete input in the bytes held; posts it and answers true when there is one.
  bool CheckForInput();
  void PostInput();
  Ref ConvertBlock(const unsigned char* bytes, long length);
  void DoException(long error);

  // Events.
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void Default(TEndpointEvent* event) override;
  void SndComplete(TEndpointEvent* event) override;
  void RcvComplete(TEndpointEvent* event) override;
  void OptMgmtComplete(TEndpointEvent* event) override;

  // Blocks the script while the world serves events, until a completion ends the wait.
  void Yield();
  void StopYielding();

  // Deletes the client, or, while one of its scripts runs, cuts it off from its frame and deletes it
  // when the outermost one returns. The caller has dealt with the endpoint.
  void Dispose();
  bool FinishDeferredDispose();
  TEndpoint* ReleaseEndpoint();

  // For tests.
  long OutputCredit() const { return fOutputCredit; }
  long Buffered() const { return fBuffered; }
  long InputCapacity() const { return fInputCapacity; }
  long Posted() const { return fPosted; }
  bool ReceivePending() const { return fReceivePending != 0; }
  CBufferSegment* ReceiveSegment() { return &fReceiveSegment; }

 protected:
  void StartReceive();
  void ArmIdler();
  bool ResizeInputBuffer(long size);
  void AppendByte(unsigned char byte);
  void TakeFrameLength();
  void RemoveFront(long count);
  void SendFrameScript(const RefVar& receiver, const char* message, const RefVar& args);

  unsigned char fWaiting = 0;
  TPseudoSyncState fWaitState;
  unsigned char fWaitStateReady = 0;
  RefStruct fFrame;
  long fOutputCredit = kOlderOutputCredit;
  long fEncoding = 1;
  long fReceiveFlags = 0;
  RefStruct fInputSpec;
  long fByteCount = 0;
  long fDiscardAfter = kOlderDefaultDiscardAfter;
  unsigned char fHasEndCharacter = 0;
  unsigned char fEndCharacter = 0;
  unsigned char fFormString = 0;
  unsigned char fFormFrame = 0;
  unsigned char fFormRaw = 0;
  unsigned char fFrameLengthPending = 0;
  CBufferSegment fReceiveSegment;
  unsigned char* fInputBuffer = nullptr;
  long fInputCapacity = 0;
  long fBuffered = 0;
  long fPosted = 0;
  long fPartialFrequency = 0;
  long fPartialReported = 0;
  unsigned char fHasNewData = 0;
  unsigned char fReceivePending = 0;
  unsigned char fDraining = 0;
  long fNullProxy = 0;
  unsigned char fSevenBit = 0;
  // Script calls under way, and a disposal waiting for them.
  long fScriptDepth = 0;
  unsigned char fDisposeRequested = 0;
  PFrameSource* fUnflattenSource = nullptr;
  PFrameSource* fDataSource = nullptr;
  PFrameSink* fFlattenSink = nullptr;
};

// The older client of a frame: the client its `ciprivate` names while that client lives, else null.
TScriptEndpointClient* GetOlderClient(const RefVar& frame);
bool IsLiveOlderClient(const void* client);
// Enters a client set up on its frame among the live ones (the set-up does it).
void RegisterLiveOlderClient(TScriptEndpointClient* client);

// Registers the older client's script functions.
void RegisterScriptEndpointNatives();
