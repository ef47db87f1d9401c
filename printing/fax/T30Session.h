// The T.30 procedure over a class 1 modem: phases B to E for the calling (sending) and the answering
// (receiving) station, as a machine that sends one modem request at a time and continues on its reply.
// It never touches the modem itself: every request, timer and client completion goes through its link,
// which the fax tool turns into requests to the modem tool, its one timer and the client's replies.
#pragma once

#include <cstdint>
#include <functional>

#include "printing/fax/FaxPageData.h"
#include "printing/fax/T30Capabilities.h"

// A control frame as the modem tool sends and receives it (no check sequence):
//
//   offset 0   address, always 0xFF
//   offset 1   control: 0x03, or 0x13 for the last frame of a transmission
//   offset 2   FCF: the frame's kind; its low bit is the X bit where both values are accepted
//   offset 3.. information: a 20-byte identification, capability octets, or nothing
constexpr uint8_t kT30Address = 0xFF;
constexpr uint8_t kT30Control = 0x03;
constexpr uint8_t kT30ControlFinal = 0x13;
constexpr int32_t kT30FrameBufferSize = 262;
constexpr int32_t kT30IdentificationSize = 20;

// FCFs as sent (X bit clear).
constexpr uint8_t kFcfDIS = 0x80;
constexpr uint8_t kFcfDTC = 0x81;
constexpr uint8_t kFcfCSI = 0x40;
constexpr uint8_t kFcfNSF = 0x20;
constexpr uint8_t kFcfCIG = 0x41;
constexpr uint8_t kFcfDCS = 0x82;
constexpr uint8_t kFcfTSI = 0x42;
constexpr uint8_t kFcfCFR = 0x84;
constexpr uint8_t kFcfFTT = 0x44;
constexpr uint8_t kFcfMPS = 0x4E;
constexpr uint8_t kFcfEOP = 0x2E;
constexpr uint8_t kFcfEOM = 0x8E;
constexpr uint8_t kFcfMCF = 0x8C;
constexpr uint8_t kFcfRTP = 0xCC;
constexpr uint8_t kFcfRTN = 0x4C;
constexpr uint8_t kFcfPIP = 0xAC;
constexpr uint8_t kFcfPIN = 0x2C;
constexpr uint8_t kFcfCRP = 0x1A;
constexpr uint8_t kFcfDCN = 0xFA;
constexpr uint8_t kFcfPRIMPS = 0x5E;
constexpr uint8_t kFcfPRIEOP = 0x3E;
constexpr uint8_t kFcfPRIEOM = 0x9E;

// The identification field: the characters reversed, last first, padded with spaces to 20 bytes.
void SetIdentification(const char* text, uint8_t field[kT30IdentificationSize]);
// The text of a received identification field; only fields of 20 or 22 bytes are read, others give "".
void GetIdentification(const uint8_t* field, int32_t length, char out[kT30IdentificationSize + 1]);

// What the session asks of the fax tool.
class PT30SessionLink {
 public:
  virtual ~PT30SessionLink() = default;
  // Modem requests: one is outstanding at a time and its reply comes back through ModemReply.
  virtual void SendFrame(const uint8_t* frame, int32_t size, int32_t silenceMs, bool final) = 0;
  virtual void SendData(uint32_t modulation, const uint8_t* bytes, int32_t count, int32_t silenceMs,
                        bool final) = 0;
  virtual void ReceiveFrame(uint8_t* buffer, int32_t capacity, int32_t waitMs) = 0;
  virtual void ReceiveData(uint32_t modulation, uint8_t* buffer, int32_t capacity, int32_t waitMs) = 0;
  virtual void HangUp() = 0;
  // Kills the outstanding request; its reply (killed) and then KillReply follow. False when the kill
  // cannot be sent.
  virtual bool KillModemCommand() = 0;
  // The tool's one timer; its expiry comes back through TimerExpired.
  virtual void PostTimer(int kind, int32_t ms) = 0;
  virtual void KillTimer() = 0;
  // The client's requests completing.
  virtual void ConnectDone(long result) = 0;
  virtual void StartPageDone(long result) = 0;
  virtual void EndPageDone(long result) = 0;
  virtual void PutDone() = 0;
  virtual void GetDone(bool pageEnded, int32_t rowsWritten) = 0;
  virtual void Progress(int32_t lines) = 0;
  // The session has ended (the termination's four steps are done) with its reason.
  virtual void Terminated(long reason) = 0;
};

// What the station brings to a session: its options and the modem's abilities.
struct TT30Station {
  TT30Capabilities capabilities = DefaultLocalCapabilities();
  uint8_t identification[kT30IdentificationSize] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  bool transmit = true;  // 'fdir'
  bool receive = false;
  int32_t minScanLineTime = 0;   // 'fmsl'
  int32_t progressInterval = 0;  // 'fepe'
  // Enabled ('mfec') and modem ('mf1c') data modulations.
  uint32_t enabledTransmit = 0x1FFE;
  uint32_t enabledReceive = 0x1FFE;
  uint32_t modemTransmit = 0x1FFE;
  uint32_t modemReceive = 0x1FFE;
};

class TT30Session : private PFaxPageSenderLink {
 public:
  enum class EPhase { kA, kB, kC, kD, kE };

  TT30Session(PT30SessionLink* link, TT30Station& station);

  // Phase A has connected (caller) or answered: the session begins. An error aborts.
  void PhaseADone(bool caller, long result);

  // The reply to the outstanding modem request: for a frame the bytes are in the buffer given, for data
  // `count` bytes; dataEnded when the carrier dropped.
  void ModemReply(long result, int32_t count, bool dataEnded);
  // The reply to a kill sent through KillModemCommand.
  void KillReply(long result);
  void TimerExpired(int kind);

  // The client's requests.
  long StartPage();
  long EndPage(bool last);
  long Put(int32_t rows, int32_t bytesPerRow, int32_t leftOffset, TFaxPageSender::RowReader reader);
  long Get(int32_t rows, TFaxPageReceiver::RowWriter writer);
  // The client's confirmation of a received page ('feom'): kept says that it stored the page.
  long ConfirmPage(bool kept);
  // 'fmsl' changed during the session.
  void SetMinScanLineTime(int32_t ms);
  // Ends the session with a reason (a kill, an error of the tool); the first reason holds.
  void Abort(long reason) override;

  // What the tool reports to the client ('fsif', 'frid', the last-page byte of 'feom').
  const TFaxSession& Session() const { return fSession; }
  const char* RemoteIdentification() const { return fRemoteId; }
  bool LastPageReceived() const { return fLastPageReceived; }
  bool Terminating() const { return fTerminating; }
  bool Connected() const { return fConnected; }
  EPhase Phase() const { return fPhase; }
  int PhaseBStep() const { return fPhaseBStep; }
  int PhaseDStep() const { return fPhaseDStep; }
  bool DCNOwed() const { return fDCNOwed; }
  int32_t PagesSent() const { return fSender.PagesSent(); }
  const TFaxPageReceiver& Receiver() const { return fReceiver; }

 private:
  // What the reply of the outstanding request continues with.
  enum class EStep {
    kNone,
    kAfterCSI,
    kAfterDIS,
    kFirstFrames,
    kAfterTSI,
    kAfterDCS,
    kAfterTrainingCheck,
    kAfterCIG,
    kResponse,
    kTrainingCheckData,
    kAfterCFR,
    kAfterFTT,
    kCommand,
    kPageBlockSent,
    kPageBlockReceived,
    kAfterPostMessage,
    kPostMessageAnswer,
    kAfterConfirmation,
    kAfterDCN,
    kAfterHangUp,
  };
  enum class EExpected { kNone, kCIG, kDCS, kDIS, kCommand, kCFR, kFTT, kPostMessage, kConfirmation };
  enum class EPostMessage { kNone, kEOM, kEOP, kMPS };
  enum class EKill { kNone, kRepeat, kTerminate };

  // Requests.
  void SendFrame(uint8_t fcf, const uint8_t* info, int32_t infoLength, int32_t silenceMs, bool final,
                 EStep next);
  void ReceiveFrame(int32_t waitMs, EStep next);
  uint8_t X() const { return fCaller ? 1 : 0; }
  void PostTimer(int kind, int32_t ms) override;
  void KillTimer() override;
  void StopTimer(int kind);

  // Phase B.
  void StartPhaseB();
  void SendCSIAndDIS(int32_t silenceMs);
  void SendTSIDCSAndTraining(int32_t silenceMs);
  void SendCIG(int32_t silenceMs);
  void TakeDIS();
  void TakeDCS();
  void FirstFramesReply(long result, int32_t count);
  void ResponseReply(long result, int32_t count);
  void ProcessDCSResponse();
  void ProcessDISResponse();
  void ActOnPhaseBStep();
  void GetTrainingCheck();
  void TrainingCheckReply(long result, int32_t count, bool dataEnded);
  void CommandReply(long result, int32_t count);
  void ProcessPhaseBCommand();
  void RetransCommand(int32_t delayMs);
  void WaitForCommand(int phaseBStep);
  void CFRReached();

  // Phases C and D.
  void StartPhaseC();
  void ReceiveNextBlock();
  void BlockReceived(long result, int32_t count, bool dataEnded);
  void Decode();
  void NoPageData(long result);
  void StartPhaseD();
  void SendPostMessage(int32_t silenceMs);
  void PostMessageReply(long result, int32_t count);
  void ProcessPostMessageAnswer();
  void ProcessPhaseDCommand();
  void ConfirmReceivedPage();
  void SendConfirmation(int32_t silenceMs);
  void ConfirmationSent(long result);

  // The page sender's link.
  void SendPageBlock(const uint8_t* bytes, int32_t count, bool final) override;
  void PutDone() override { fLink->PutDone(); }
  void PageDataSent() override { StartPhaseD(); }

  // Termination: cancel the timer, cancel the modem command, DCN when owed, hang up.
  void ContinueTermination();
  void CompleteTermination();

  PT30SessionLink* fLink;
  TT30Station& fStation;
  TFaxSession fSession;
  TT30Capabilities fRemoteDIS;
  TFaxPageSender fSender;
  TFaxPageReceiver fReceiver;
  TTrainingCheckBuffer fTrainingBuffer;
  TTrainingCheckJudge fJudge;
  uint8_t fFrame[kT30FrameBufferSize] = {};
  int32_t fFrameCount = 0;
  uint8_t fSendFrame[3 + kT30IdentificationSize + 8] = {};
  char fRemoteId[kT30IdentificationSize + 1] = {};

  EPhase fPhase = EPhase::kA;
  EStep fStep = EStep::kNone;
  EExpected fExpected = EExpected::kNone;
  EPostMessage fPostMessage = EPostMessage::kNone;
  EKill fKill = EKill::kNone;
  int fPhaseBStep = 1;
  int fPhaseDStep = 1;
  int fRetries = 3;
  int fDISRepeats = 1;
  int fTimerKind = 0;
  bool fModemBusy = false;
  bool fCaller = false;
  bool fSending = false;
  bool fReceiveAllowed = false;
  bool fSendMark = false;
  bool fOffHook = false;
  bool fConnected = false;
  bool fConnectPending = false;
  bool fDISReceived = false;
  bool fDCSBuilt = false;
  bool fDCSReceived = false;
  bool fDCSValid = false;
  bool fNSFReceived = false;
  bool fInvalidDCS = false;
  bool fDCNOwed = false;
  bool fPageStarted = false;
  bool fStartPagePending = false;
  bool fEndPagePending = false;
  bool fConfirmPending = false;
  bool fPageAwaitingConfirmation = false;
  bool fClientConfirmed = false;
  bool fPageKept = false;
  bool fPostMessageReceived = false;
  bool fPageDataSeen = false;
  bool fReceivingPage = false;
  bool fMCFSent = false;
  bool fRTPSent = false;
  bool fRTNSent = false;
  bool fLastPageReceived = false;
  bool fTerminating = false;
  long fReason = 0;
  int fTerminationStep = 0;
  bool fFirstConfirmation = false;
  uint8_t fAnswer = 0;  // the FCF (X bit clear) of the answer to a post-message command
};
