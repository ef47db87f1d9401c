// The base of every comm tool: a task world of its own that owns a registered port, receives the
// request records of CommToolRequests.h on it, sorts them into seven channels by request kind and
// serves at most one request per channel at a time. The generic code keeps the connection state,
// walks the options of each request, runs aborts and terminations and answers the clients; derived
// tools provide the transfers and override the start/complete pairs they need.
//
// The object is copied byte for byte into its task before `TaskConstructor` runs, so every member is
// plain data or a pointer made only after the copy.
#pragma once

#include "base/BufferList.h"
#include "base/Memory.h"
#include "base/ShadowBufferSegment.h"
#include "comms/tools/CommToolRequests.h"
#include "comms/tools/OptionCatalogue.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTasks.h"

// Connection state bits.
constexpr unsigned long kToolSettingUp = 0x001;
constexpr unsigned long kToolConnected = 0x002;
constexpr unsigned long kToolTerminating = 0x004;
constexpr unsigned long kToolReleasePending = 0x008;
constexpr unsigned long kToolClosing = 0x010;
constexpr unsigned long kToolDisconnecting = 0x020;
constexpr unsigned long kToolListening = 0x040;
constexpr unsigned long kToolTermStepsRunning = 0x080;
constexpr unsigned long kToolBound = 0x100;
// The bits a finished termination clears.
constexpr unsigned long kToolTerminationClears = 0x0C7;

// Flags of a `TCommToolOptionInfo`.
constexpr unsigned long kOptionInfoIterator = 0x01;
constexpr unsigned long kOptionInfoLeftOver = 0x02;
constexpr unsigned long kOptionInfoOwnsArray = 0x04;
constexpr unsigned long kOptionInfoForwarded = 0x08;
constexpr unsigned long kOptionInfoForwardMade = 0x10;
constexpr unsigned long kOptionInfoShared = 0x20;

// Option handler results besides 0 and errors: not this tool's option, and finished later.
constexpr long kOptionHandlerNotMine = -6;
constexpr long kOptionHandlerPending = 1;

constexpr unsigned long kCommToolDefaultHeapSize = 50000;
constexpr unsigned long kCommToolStackSize = 6000;
constexpr unsigned long kCommToolPriority = 13;
// The event code of a comm event that tells of an ended connection.
constexpr unsigned long kCommToolDisconnectEvent = 2;

class TCommTool;

// Finds the port registered in the name server with the service id's four characters as both name
// and type; answers the name server's error when there is none.
long GetToolPort(unsigned long serviceId, unsigned long& port);

// A termination step: nonzero when it finished at once, zero when it goes on and the tool calls
// `TerminateConnection` again when done.
using CommToolTermProc = unsigned char (*)(TCommTool* tool);
unsigned char NoTerminationProc(TCommTool* tool);

struct TCommToolChannelRecord {
  unsigned char fBusy = 0;
  unsigned long fRequestSize = 0;
  TUMsgToken fToken;
};

class TCommTool : public TUTaskWorld {
 public:
  explicit TCommTool(unsigned long serviceId, unsigned long heapSize = kCommToolDefaultHeapSize);
  ~TCommTool() override;

  long TaskConstructor() override;
  void TaskDestructor() override;
  void TaskMain() override;

  virtual const char* GetToolName() = 0;
  virtual void HandleInternalEvent() {}
  virtual void HandleRequest(TUMsgToken& token, unsigned long type);
  virtual void HandleReply(unsigned long refCon, unsigned long type);
  virtual void HandleTimerTick() {}
  virtual void DoControl(unsigned long code, unsigned long type);
  virtual void DoKillControl(unsigned long type);
  virtual void DoStatus(unsigned long kind, unsigned long type);
  virtual void GetCommEvent();
  virtual void DoKillGetCommEvent();
  virtual long PostCommEvent(TCommToolGetEventReply& event, long result);
  virtual long OpenStart(TOptionArray* options);
  virtual long OpenComplete();
  virtual unsigned char Close();
  virtual void CloseComplete(long result);
  virtual void ConnectStart();
  virtual void ConnectComplete(long result);
  virtual void ListenStart();
  virtual void ListenComplete(long result);
  virtual void AcceptStart();
  virtual void AcceptComplete(long result);
  virtual void DisconnectComplete(long result);
  virtual long ReleaseStart();
  virtual void ReleaseComplete(long result);
  virtual void BindStart();
  virtual void BindComplete(long result);
  virtual void UnbindStart();
  virtual void UnbindComplete(long result);
  virtual void GetProtAddr();
  virtual void OptionMgmt(TCommToolOptionMgmtRequest* request);
  virtual void OptionMgmtComplete(long result);
  virtual void ProcessOptions(TCommToolOptionInfo* info);
  // An option array on its own is not processed: options reach a tool through a request's record.
  void ProcessOptions(TOptionArray*) {}
  virtual void ProcessOptionsContinue(TCommToolOptionInfo* info);
  virtual void ProcessOptionsComplete(long result, TCommToolOptionInfo* info);
  virtual long ProcessOptionsCleanUp(long result, TCommToolOptionInfo* info);
  virtual void ProcessCommOptionComplete(long result, TCommToolOptionInfo* info);
  virtual long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode);
  virtual void ProcessOptionComplete(long result);
  virtual void ProcessOption(TOption*, unsigned long, unsigned long) {}
  virtual unsigned long ForwardOptions();
  virtual long AddDefaultOptions(TOptionArray*) { return 0; }
  virtual long AddCurrentOptions(TOptionArray*) { return 0; }
  virtual long ProcessPutBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode);
  virtual void ProcessPutBytesOptionComplete(long result);
  virtual long ProcessGetBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode);
  virtual void ProcessGetBytesOptionComplete(long result);
  virtual void PutBytes(CBufferList* buffer) = 0;
  virtual void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) = 0;
  virtual void PutComplete(long result, unsigned long count);
  virtual void KillPut() = 0;
  virtual void KillPutComplete(long result);
  virtual void GetBytes(CBufferList* buffer) = 0;
  virtual void GetFramedBytes(CBufferList* buffer) = 0;
  virtual void GetBytesImmediate(CBufferList* buffer, unsigned long threshold);
  virtual void GetComplete(long result, unsigned char endOfFrame, unsigned long count);
  virtual void KillGet() = 0;
  virtual void KillGetComplete(long result);
  virtual void PrepGetRequest();
  virtual void GetOptionsComplete(long result);
  virtual void PrepPutRequest();
  virtual void PutOptionsComplete(long result);
  virtual void ResArbRelease(unsigned char* name, unsigned char* type);
  virtual void ResArbReleaseStart(unsigned char* name, unsigned char* type);
  virtual void ResArbReleaseComplete(long result);
  virtual void ResArbClaimNotification(unsigned char* name, unsigned char* type);
  virtual void TerminateConnection();
  virtual void TerminateComplete();
  virtual void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc);
  virtual void SetChannelFilter(unsigned long kind, unsigned char on);

  // Answering requests.
  long CompleteRequest(TUMsgToken& token, long result);
  long CompleteRequest(TUMsgToken& token, long result, TCommToolReply& reply);
  long CompleteRequest(long channel, long result);
  long CompleteRequest(long channel, long result, TCommToolReply& reply);
  long FlushChannel(unsigned long kind, long result);
  static long RequestTypeToChannelNumber(unsigned long kind);

  // Aborts.
  long StartAbort(long reason);
  unsigned char ShouldAbort(unsigned long bitsToClear, long reason);
  void HoldAbort();
  void AllowAbort();
  void KillRequestComplete(unsigned long kinds, long error);

  // The steps of each control request, for derived tools that serve one directly, and the
  // continuations that follow the options of a connect, listen, accept or bind.
  void Open();
  void Connect();
  void Listen();
  void Accept();
  void Disconnect();
  void Release();
  void Bind();
  void Unbind();
  void ConnectOptionsComplete(long result);
  void ListenOptionsComplete(long result);
  void AcceptOptionsComplete(long result);
  void BindOptionsComplete(long result);
  long CopyBackConnectPB(long result);

  void ProcessControlOptions(unsigned char shared, TCommToolOptions options, long count);
  void OpenContinue();
  long ConnectCheck();
  // Copies the low 32 bits of the state word into the status request's shared memory, when it names
  // one.
  long GetConnectState();
  long InitAsyncRPCMsg(TUAsyncMessage& message, unsigned long refCon);
  long CreatePort(unsigned long serviceId, TUPort& port);
  void UnRegisterPort();

  unsigned long ConnectState() const { return fConnectState; }
  unsigned long ServiceId() const { return fServiceId; }
  TUPort& ToolPort() { return fToolPort; }

 protected:
  void SetTimer(unsigned long period) {
    fTimerPeriod = period;
    fTimeRemaining = period;
  }

  // Connection state.
  unsigned long fConnectState = 0;
  unsigned long fTermIndex = 0;
  unsigned long fTermMask = 0;
  long fAbortReason = 0;
  unsigned long fDisconnectValue = 0;
  unsigned long fAbortHoldCount = 0;
  TCMOCTConnectInfo fConnectInfo;
  // Receive area.
  unsigned long fReceivedSize = 0;
  alignas(8) unsigned char fReceiveArea[128] = {};
  TUPort fToolPort;
  TCommToolChannelRecord fChannels[kCommToolChannelCount];
  // Connect data of the running connect, listen or accept.
  void* fConnectData = nullptr;
  long fConnectValue = 0;
  unsigned char fConnectDataShadow = 0;
  TCMOTransportInfo fTransportInfo;
  unsigned long fPendingKill = 0;
  TCommToolOptionInfo fControlOptions;
  TCommToolOptionInfo fGetOptions;
  TCommToolOptionInfo fPutOptions;
  // Get and put settings.
  CBufferList* fGetBuffer = nullptr;
  unsigned char fGetImmediate = 0;
  unsigned char fGetFramed = 0;
  unsigned long fGetThreshold = 0;
  CBufferList* fPutBuffer = nullptr;
  unsigned char fPutFramed = 0;
  unsigned char fPutEndOfFrame = 0;
  unsigned char fPassiveClaim = 0;
  unsigned char fPassiveState = 0;
  unsigned char fKillingBind = 0;
  unsigned long fCurrentControlCode = 0;
  TCommToolGetEventReply fCommEvent;
  long fKillError = 0;
  unsigned char fExit = 0;
  unsigned char fPortRegistered = 0;
  unsigned long fServiceId;
  unsigned long fChannelFilter = 0xFFFFFFFF;
  // Option forwarding.
  TCommToolOptionMgmtRequest* fForwardRequest = nullptr;
  TUAsyncMessage* fForwardMessage = nullptr;
  TCommToolReply* fForwardReply = nullptr;
  // Buffer lists over a client's shared memory.
  CBufferList* fGetList = nullptr;
  CBufferList* fPutList = nullptr;
  CShadowBufferSegment fGetShadow;
  CShadowBufferSegment fPutShadow;
  Heap fSavedHeap = nullptr;
  Heap fToolHeap = nullptr;
  unsigned long fHeapSize;
  unsigned long fTimerPeriod = 0;
  unsigned long fTimeRemaining = 0;

 private:
  void DispatchChannel(long channel, unsigned long kind, unsigned long type);
  void DoKill();
  void StartConnection(bool listen);
  long ImportConnectPB();
  void OpenOptionsComplete(long result);
  void AnswerControl(long result);
  void AnswerConnect(long result);
  void AnswerOpen(long result, unsigned long port);
  void ContinueOptionOwner(long result, TCommToolOptionInfo* info);
  void AnswerConnectInfo();
  void RefuseTransfer(long channel, long result);
  void ContinuePendingRelease();
};
