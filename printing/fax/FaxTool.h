// The fax tool, service 'faxs': a comm tool that runs a T.30 fax session over the class 1 modem tool.
// At open it starts the modem service named among the open options; at bind it asks the modem for its
// fax classes and class 1 modulations; connect (send) and listen (receive) take the line through the
// modem tool and hand the call to the session, whose requests become modem requests on the modem
// tool's port. Everything the tool keeps beyond plain words lives in a block made in its task, since
// the tool object is copied into its task byte for byte.
#pragma once

#include "base/BufferList.h"
#include "base/BufferSegment.h"
#include "comms/manager/CommManager.h"
#include "comms/modem/ClassOneModem.h"
#include "comms/serial/FramedSerialTool.h"
#include "comms/tools/CommTool.h"
#include "printing/fax/Class2Session.h"
#include "printing/fax/FaxOptions.h"
#include "printing/fax/T30Session.h"

// Reference constants of the replies that reach the tool.
constexpr unsigned long kFaxRefModemCommand = 1;
constexpr unsigned long kFaxRefKillTerminating = 4;
constexpr unsigned long kFaxRefKillRepeat = 10;
constexpr unsigned long kFaxRefKillClient = 14;

// The progress event's code and the receive size asked of the serial line when receiving is allowed.
constexpr unsigned long kFaxProgressEvent = 6;
constexpr unsigned long kFaxSerialReceiveSize = 11264;

// Fax classes as the modem reports them in 'mfsq'.
constexpr unsigned long kFaxClass1 = 2;
constexpr unsigned long kFaxClass2 = 4;
constexpr unsigned long kFaxClass20 = 8;

struct TFaxToolState;

class TFaxTool : public TCommTool, private PClass2SessionLink, private PFaxPageControl {
 public:
  enum class EPhase { kA, kB, kC, kD, kE, kBinding, kUnbinding, kClass2 };

  explicit TFaxTool(unsigned long serviceId = kFaxService);
  ~TFaxTool() override;

  unsigned long GetSizeOf() override { return sizeof *this; }
  long TaskConstructor() override;
  void TaskDestructor() override;
  const char* GetToolName() override { return "Fax Tool"; }
  void HandleRequest(TUMsgToken& token, unsigned long type) override;
  void HandleReply(unsigned long refCon, unsigned long type) override;
  void DoKillControl(unsigned long type) override;
  void GetCommEvent() override;
  long OpenStart(TOptionArray* options) override;
  void CloseComplete(long result) override;
  void ConnectStart() override;
  void ListenStart() override;
  void AcceptStart() override;
  void BindStart() override;
  void UnbindStart() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  unsigned long ForwardOptions() override { return fModemPort; }
  long ProcessPutBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  long ProcessGetBytesOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void PutComplete(long result, unsigned long count) override;
  void KillPut() override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void GetComplete(long result, unsigned char endOfFrame, unsigned long count) override;
  void KillGet() override;
  void TerminateComplete() override;
  void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) override;
  virtual long Init();

  // Posts the pending count of received lines as a progress event: -16016 with none pending.
  long PostFaxEvent();
  // The termination step: the session cancels its timer and modem command, sends DCN when owed and
  // hangs up. True when it is over at once, false when the session reports its end later.
  bool TerminateSessionStep();

  // What tests look at.
  unsigned long FaxClass() const { return fFaxClass; }
  EPhase Phase() const { return fPhase; }
  unsigned long ModemPort() const { return fModemPort; }
  bool Class2() const { return fFaxClass == kFaxClass2 || fFaxClass == kFaxClass20; }

 private:
  // PT30SessionLink.
  void SendFrame(const uint8_t* frame, int32_t size, int32_t silenceMs, bool final) override;
  void SendData(uint32_t modulation, const uint8_t* bytes, int32_t count, int32_t silenceMs,
                bool final) override;
  void ReceiveFrame(uint8_t* buffer, int32_t capacity, int32_t waitMs) override;
  void ReceiveData(uint32_t modulation, uint8_t* buffer, int32_t capacity, int32_t waitMs) override;
  void HangUp() override;
  bool KillModemCommand() override;
  void PostTimer(int kind, int32_t ms) override;
  void KillTimer() override;
  void ConnectDone(long result) override;
  void StartPageDone(long result) override;
  void EndPageDone(long result) override;
  void PutDone() override;
  void GetDone(bool pageEnded, int32_t rowsWritten) override;
  void Progress(int32_t lines) override;
  void Terminated(long reason) override;

  // PClass2SessionLink.
  void SendCommand(unsigned long code, const char* argument, int32_t length, int32_t timeoutMs) override;
  void SendFramingRequest(bool lastPage) override;
  void BeginPhaseA(bool caller) override { StartPhaseA(caller); }
  void ReportSession(const TFaxSession& session, int lengthCode, const char* remoteId) override;
  // A modem request of a session that could not be sent.
  void SessionRequestFailed(long result);
  void StartClass2(bool caller);

  // PFaxPageControl.
  long StartPage() override;
  long EndPage(bool last) override;
  long ConfirmPage(bool kept) override;
  bool Receiving() const override;
  void MinScanLineTimeChanged(int32_t ms) override;

  // Modem requests: one outstanding at a time.
  long SendModemCommand(unsigned long code, unsigned long argument, CBufferList* buffer, unsigned long value,
                        bool final, unsigned long timeout = 0);
  long SendModemRequest(void* request, unsigned long size);
  long SendOptionRequest(const unsigned long* labels, const unsigned long* opCodes, int count);
  long SendKill(unsigned long refCon);
  void ModemCommandReply();
  void BindStep(long result);
  void CompleteBind(long result);
  long FoundOption(unsigned long label, TOption** option);
  void StartPhaseA(bool caller);
  void PhaseAReply(long result);
  void EndPhaseA(long result);
  void FillSessionInfo(const TFaxSession& session, int lengthCode, const char* remoteId, bool class2);

  TFaxToolState* fS = nullptr;
  unsigned long fModemPort = 0;
  unsigned long fFaxClass = 0;
  EPhase fPhase = EPhase::kA;
  // The bind step after a failure, while the modem tool is unbound again.
  static constexpr int kBindStepUndo = 100;
  int fBindStep = 0;
  long fBindError = 0;
  unsigned char fModemBusy = 0;
  unsigned char fKillOutstanding = 0;
  unsigned char fTimerRunning = 0;
  unsigned char fCaller = 0;
  unsigned char fListening = 0;
  unsigned char fAccepting = 0;
  unsigned char fSbufAdded = 0;
  unsigned char fSessionLive = 0;
  unsigned char fPutPending = 0;
  unsigned char fGetPending = 0;
  unsigned char fInTermStep = 0;
  unsigned char fPhaseAActive = 0;
  unsigned char fTermKillWait = 0;
  int fTimerKind = 0;
  unsigned long fPendingProgress = 0;
  TUAsyncMessage fModemMessage;
  TUAsyncMessage fKillMessage;
  TUAsyncMessage fTimerMessage;
  unsigned long fTimerBody[1] = {0};
};

// The service 'faxs': starts a fax tool and opens it with the client's options.
class TFaxService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};

void RegisterFaxService();
