// The class-one modem tool, service 'mods': drives a Hayes-compatible modem on a serial chip with AT
// commands. At bind it identifies the modem; at connect or listen it configures it, dials or waits for
// rings and answers; once connected the data goes straight through the serial tool or through the
// tool's own MNP link, which it inherits; at disconnect it hangs up. Telephony options drive a voice
// line. Every dialogue runs one command at a time through the command engine here: the command is
// written after the inter-command delay, its response read one byte per get under a single timer.
#pragma once

#include "comms/mnp/MNPTool.h"
#include "comms/modem/ModemDialogues.h"
#include "comms/modem/ModemEngine.h"
#include "comms/tools/ModemOptions.h"

constexpr unsigned long kModemService = OptionLabel("mods");

// Connect-state bits of the modem tool.
constexpr unsigned long kModemDialogueActive = 0x1000;
constexpr unsigned long kModemMNPNegotiating = 0x4000;

// Modem flags beyond those the dialogues keep: the fax data path.
constexpr uint64_t kModemPktTransmit = 1ull << 18;    // a packet transmission runs
constexpr uint64_t kModemPktReceive = 1ull << 19;     // a packet reception runs
constexpr uint64_t kModemCarrierKept = 1ull << 20;    // the next transmission needs no command
constexpr uint64_t kModemPktAborting = 1ull << 21;    // a packet abort runs
constexpr uint64_t kModemFaxOriginated = 1ull << 22;  // the first reception needs no command
constexpr uint64_t kModemPktDataPhase = 1ull << 23;   // channels blocked, carrier on
constexpr uint64_t kModemPktKilled = 1ull << 28;      // a kill arrived during a packet transfer
constexpr uint64_t kModemPktNoData = 1ull << 29;      // the transfer was aborted for lack of data
constexpr uint64_t kModemFaxAnswered = 1ull << 30;    // the first transmission needs no command
constexpr uint64_t kModemPktContinues = 1ull << 31;   // the reception continues a frame or page

// Timer kinds.
constexpr unsigned long kModemTimerResponse = 1;
constexpr unsigned long kModemTimerResetPause = 2;
constexpr unsigned long kModemTimerDelay = 3;
constexpr unsigned long kModemTimerHDLCWatchdog = 5;
constexpr unsigned long kModemTimerDataWatchdog = 6;
constexpr unsigned long kModemTimerListen = 7;
constexpr unsigned long kModemTimerSilence = 8;
constexpr unsigned long kModemTimerPowerOn = 9;
constexpr unsigned long kModemTimerPageStart = 10;

// Zero-stuffing state bits.
constexpr unsigned long kModemFillActive = 1ul << 0;
constexpr unsigned long kModemFillKilling = 1ul << 1;
constexpr unsigned long kModemFillDataPut = 1ul << 2;
constexpr unsigned long kModemFillPut = 1ul << 3;

// Control codes of the fax tool.
constexpr unsigned long kModemTransmitHDLC = 276;
constexpr unsigned long kModemTransmitPage = 277;
constexpr unsigned long kModemReceiveHDLC = 278;
constexpr unsigned long kModemReceivePage = 279;
constexpr unsigned long kModemReadResponse = 280;
constexpr unsigned long kModemClass2ReceivePage = 281;
constexpr unsigned long kModemClass2First = 282;
constexpr unsigned long kModemClass2Last = 354;
constexpr unsigned long kModemClass2CodeOffset = 250;

// Errors of the tool.
constexpr long kModemErrKilled = -16005;
constexpr long kModemErrCarrierLost = -16009;
constexpr long kModemErrBusyNow = -16003;
constexpr long kModemErrNothingToKill = -16002;
constexpr long kModemErrNoEvent = -16016;
constexpr long kModemErrBadControl = -16006;
constexpr long kModemErrFrameCheck = -18004;

// Clock units of a millisecond (3,686,400 a second).
constexpr int64_t ModemMilliseconds(unsigned long ms) {
  return static_cast<int64_t>(ms) * 36864 / 10;
}

// The answer to a fax tool's command: the result code of the last response and its data.
class TClassOneModemCmdReply : public TCommToolReply {
 public:
  TClassOneModemCmdReply() : TCommToolReply(80) {}
  long fResultCode = 0;
  uint8_t fData[kModemReplyDataSize] = {};
};
static_assert(sizeof(TClassOneModemCmdReply) == 80);

// A fax tool's control request: the control request and six argument words.
class TClassOneModemControlRequest : public TCommToolControlRequest {
 public:
  explicit TClassOneModemControlRequest(unsigned long code = kModemTransmitHDLC)
      : TCommToolControlRequest(code) {}
  unsigned long fUnused = 0;
  unsigned long fTimeout = 0;   // ms, for 280 and the class 2 commands; 0: the profile's
  unsigned long fArgument = 0;  // the modulation bit, or argument characters from here on
  CBufferList* fBuffer = nullptr;
  unsigned long fValue = 0;  // ms: silence, +FRH wait, watchdog, +FTS time
  unsigned char fEndFlag = 0;
  unsigned char fPad[7] = {};
};
static_assert(sizeof(TClassOneModemControlRequest) == kModemRequestSize);

class TClassOneModem : public TMNP {
 public:
  explicit TClassOneModem(unsigned long serviceId = kModemService);
  ~TClassOneModem() override;

  const char* GetToolName() override { return "Class One Modem"; }
  unsigned long GetSizeOf() override { return sizeof *this; }
  long TaskConstructor() override;
  void TaskDestructor() override;
  void HandleRequest(TUMsgToken& token, unsigned long type) override;
  void DoKillControl(unsigned long type) override;
  void GetCommEvent() override;
  long PostCommEvent(TCommToolGetEventReply& event, long result) override;
  long OpenStart(TOptionArray* options) override;
  void ConnectStart() override;
  void ConnectComplete(long result) override;
  void ListenStart() override;
  void AcceptStart() override;
  void AcceptComplete(long result) override;
  long ReleaseStart() override;
  void BindStart() override;
  void BindComplete(long result) override;
  void UnbindStart() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  void PutBytes(CBufferList* buffer) override;
  void PutFramedBytes(CBufferList* buffer, unsigned char endOfFrame) override;
  void PutComplete(long result, unsigned long count) override;
  void KillPut() override;
  void KillPutComplete(long result) override;
  void GetBytes(CBufferList* buffer) override;
  void GetFramedBytes(CBufferList* buffer) override;
  void GetBytesImmediate(CBufferList* buffer, unsigned long threshold) override;
  void GetComplete(long result, unsigned char endOfFrame, unsigned long count) override;
  void KillGet() override;
  void KillGetComplete(long result) override;
  void HandleTimerTick() override;
  void DoControl(unsigned long code, unsigned long type) override;
  void ResArbReleaseStart(unsigned char* name, unsigned char* type) override;
  void ResArbClaimNotification(unsigned char* name, unsigned char* type) override;
  void TerminateComplete() override;
  void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) override;
  virtual unsigned long GetToolCapabilities() { return 0; }

  // The command engine.
  long BeginModemCommand(long code);
  long PrepareCommand(long code);
  void PutCommand();
  void PutEscapeCmd();
  void GetCommandResult(bool withTimeout);
  void AbortCommand();
  void TimeOutCmdResult();
  void ModemCommandComplete(long error);

  // Timers: one at a time.
  long PostTimer(unsigned long kind, unsigned long ms);
  void AbortTimer();

  // Termination steps.
  unsigned char HangUp();
  unsigned char CancelMNPConnect();

  // The fax data path.
  void DoTransPkt();
  void DoRecvPkt();
  void C2ModemRecvPgData();
  // The start shared by both receptions: the request taken, the channels blocked and the receive begun;
  // false when the request was answered instead (aborting, no carrier, channels busy).
  bool BeginPacketReception();
  void C2DoCommand(unsigned long code);
  void C1PktContinue(long result);
  void C1PktAbort();
  long BlockGetAndPutChannel();
  void UnblockGetAndPutChannel();
  long ZeroStuffingInit();
  void ZeroStuffing();
  void ZeroStuffingDeinit();
  void StopFaxDataPath();

  // Telephony.
  long ProcessTAPICommand(long code);
  long PostTapiEvent();

  // What tests look at.
  uint64_t ModemFlags() const { return fModemFlags; }
  long ModemKind() const { return fKind; }
  unsigned long ConnectSpeed() const { return fConnectSpeed; }
  unsigned long PortSpeed() const { return fPortSpeed; }
  unsigned long ErrorCorrectionInUse() const { return fECInUse; }
  unsigned long TimerKind() const { return (fModemFlags & kModemTimerPosted) != 0 ? fTimerKind : 0; }

 private:
  enum Dialogue { kNoDialogue, kIdentifying, kConnecting, kHangingUp, kTelephony };

  bool Bound() const { return (fConnectState & kToolBound) != 0; }
  bool IsConnected() const { return (fConnectState & kToolConnected) != 0; }
  bool Listening() const { return (fConnectState & kToolListening) != 0; }
  bool TelephonyMode() const { return fTaps.telephonyEnabled != 0 && fTaps.telephonyActive != 0; }
  bool Bypass() const { return fPrefs.bypassModem != 0; }
  bool FaxConnection() const { return fConnectType.faxConnection != 0; }
  unsigned long InputDelay3ms() const { return static_cast<unsigned long>(ModemMilliseconds(3)); }

  void SetModemProfile();
  void ResetSerialDrvr(unsigned long speed);
  void FlowControlOff();
  void SendCarrierDetectOption();
  void SetSpeakerVolume(bool on);
  void StartResponseGet();
  void WriteCommand();
  void PutCommandComplete(long result);
  void GetCommandResultComplete(long result);
  void Perform(const ModemAction& action);
  void IdentificationStep(const ModemAction& action);
  void IdentificationComplete(long result);
  void StartConnectDialogue();
  void ConnectStep(const ModemAction& action);
  void CompleteConnectOrListen(long result);
  void CallComplete();
  void AdjustForConnectSpeed();
  void HangUpStep(const ModemAction& action);
  void HangUpEnd();
  void TelephonyStep();
  long InitPhoneNumberInfo(TOptionArray* options);
  void PowerOnRestart();
  void RestoreDelayAfterConnect();
  ModemOutcome Outcome() const;
  ModemCommandArgs Args() const;
  void CompleteTelephonyOption(long result);
  unsigned long RequestWord(size_t offset) const;
  unsigned long RequestCode() const { return RequestWord(16); }
  CBufferList* RequestBuffer();
  bool TakeRequest();
  void AnswerRequest(long result);
  void C1PktComplete(long result);
  void C1PktTransCmd();
  void C1PktPutBytes();
  void C1PktGetBytes();
  // Sets the line's flow control for a packet's data: hardware while the speed is locked, else
  // software, on the side that carries the data (`sending`: output, else input); the other side none.
  void SetPacketFlowControl(bool sending);
  void C1PktStep(long code);
  void C1PktResult(long code, long okResult, long noCarrierResult);
  void C2PktGetBytesSetupCont();
  void FaxCommandComplete(long error);
  void WriteControlByte(uint8_t byte);
  void ZeroStuffingPutComplete(long result, unsigned long count);
  bool Class2() const {
    return fClass.serviceClass == kServiceClass2 || fClass.serviceClass == kServiceClass20;
  }
  long AnswerQuery(TOption* option, unsigned long label);
  long StartQuery(TOption* option, unsigned long label);
  void QueryContinue();
  void QueryEnd(long result, bool mask);
  long SendQueryCommand(long code);

  // The dialogues and the modem's settings hold strings: they live in a block the task makes, since the
  // tool object is copied into its task byte for byte.
  struct DialogueState {
    ModemIdentification ident;
    ModemConnectDialogue connect;
    ModemHangUp hangUp;
    ModemSettings settings = UnknownModemSettings();
  };

  uint64_t fModemFlags = kModemDataMode;
  Dialogue fDialogue = kNoDialogue;
  DialogueState* fS = nullptr;
  long fLastResult = 0;
  TTime fLastCommandTime;
  TTime fListenStart;
  TClassOneModemCmdReply fCmdReply;
  ModemParsedRsp fParsed;
  ModemLineReader fReader;
  char fLastLine[257] = {};
  ModemCommandLine fCommand;
  CBufferSegment fCommandSegment;
  CBufferList fCommandList;
  unsigned long fPortSpeed = 19200;
  unsigned long fConnectSpeed = 0;
  unsigned long fResponseTimeout = 2000;
  long fKind = kModemKindUnknown;
  TCMOModemProfile fProfile;
  unsigned long fRequestedEC = 7;
  unsigned long fECInUse = 0;
  TCMOModemDialing fDialing;
  TCMOModemPrefs fPrefs;
  TCMOModemConnectType fConnectType;
  TCMOModemVoiceSupport fVoice;
  TCMOModemFaxEnabledCaps fFaxEnabled;
  TCMOModemFaxClass fClass;
  TCMOModemFaxClass fSavedClass;
  TCMOModemFaxClass1Cap fClass1;
  TCMOTAPIService fTaps;
  TCMOTAPISpeaker fTasp;
  unsigned long fPendingEvent = 0;
  unsigned long fListenTime = 120;
  unsigned char fReleasing = 0;
  unsigned char fHCode = 0;
  unsigned char fPowerOnPending = 0;
  unsigned char fHangUpInTermination = 0;
  unsigned long fSRegister = 0;
  unsigned long fSValue = 0;
  char fNumber[kMaxPhoneNumberLength] = {};
  unsigned long fNumberCount = 0;
  unsigned long fTelephonyLabel = 0;
  unsigned long fTimerKind = 0;
  TUAsyncMessage fModemTimer;
  unsigned long fTimerBody[1] = {0};
  uint8_t fResponseByte = 0;
  CBufferSegment fResponseSegment;
  CBufferList fResponseList;
  unsigned long fClass2Status = 0;
  // The capability query under way: its option, label and step, the list being read, and the words it
  // fills (classes, then transmit data, transmit HDLC, receive data and receive HDLC).
  TOption* fQueryOption = nullptr;
  unsigned long fQueryLabel = 0;
  unsigned long fQueryStep = 0;
  unsigned long fQueryWords[5] = {};
  unsigned long fQueryClass = 0;
  unsigned char fQueryKilled = 0;
  unsigned long fOneShotDelay = 0;
  // The fax data path: the copy of the request being served (its code in `fFaxControl`, 0 when none),
  // the packet step, the end-of-frame mark of the last reception, a single control byte being written,
  // and an empty list standing in for a request without a buffer.
  alignas(8) uint8_t fRequest[kModemRequestSize] = {};
  unsigned long fFaxControl = 0;
  unsigned long fPacketStep = 0;
  uint8_t fPktEndOfFrame = 0;
  unsigned char fPktBlocked = 0;
  uint8_t fControlByte = 0;
  unsigned char fControlBytePut = 0;
  CBufferSegment fControlByteSegment;
  CBufferList fControlByteList;
  CBufferList fEmptyList;
  // Zero stuffing: its state bits, the start of the fill clock, bytes per second, fill bytes sent,
  // the fill buffer and the size of the fill put running.
  unsigned long fZSState = 0;
  TTime fZSStart;
  unsigned long fZSBytesPerSecond = 0;
  unsigned long fZSSent = 0;
  unsigned long fZSFillSize = 0;
  unsigned long fZSPutSize = 0;
  uint8_t* fZSBuffer = nullptr;
  CBufferSegment fZSSegment;
  CBufferList fZSList;
};

class TModemService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};

// Registers the modem service's class record (the embedding host hands it to the comm manager).
void RegisterModemService();
