// The MNP tool, service 'mnps': the MNP reliable link over the framed serial tool. A link request
// exchange settles the link; then the client's bytes travel in numbered link transfer frames (LT),
// acknowledged by link acknowledgement frames (LA) that carry a credit, with resends from the oldest
// unacknowledged LT and optional class 5 or V.42bis compression. A link disconnect (LD) ends the link.
// Each connection has a control block with its rings and eight transmit descriptors; a one-second
// timer message on the tool's own port drives the countdowns.
#pragma once

#include "base/BufferSegment.h"
#include "comms/mnp/MNPClass5.h"
#include "comms/mnp/MNPFrames.h"
#include "comms/mnp/V42bis.h"
#include "comms/serial/FramedSerialTool.h"

constexpr unsigned long kMNPService = OptionLabel("mnps");

// 'mnpc': the offered compression types.
class TCMOMNPCompression : public TOption {
 public:
  TCMOMNPCompression();
  unsigned long fCompressionType;  // 0: word, 11
};
// 'mnpn': the speed limit offered in the link request.
class TCMOMNPSpeedNegotiation : public TOption {
 public:
  TCMOMNPSpeedNegotiation();
  unsigned long fRequestedSpeed;  // 0: word, 57600
};
// 'mnps': the link's statistics.
class TCMOMNPStatistics : public TOption {
 public:
  TCMOMNPStatistics();
  unsigned long fCounters[16];  // 0 .. 127: words
};
// 'eter': the line rate the timer tables use.
class TCMOMNPDataRate : public TOption {
 public:
  TCMOMNPDataRate();
  unsigned long fDataRate;  // 0: word, 2400
};
// 'mdct': short-form V.42bis offer, fixed-field frames, 256-byte data offer, window; maximum data size.
class TCMOMNPDebugConnect : public TOption {
 public:
  TCMOMNPDebugConnect();
  uint8_t fBytes[4];       // 0 .. 3: 0, 1, 1, 8
  unsigned long fMaxData;  // 8: word, 64
};
// 'mnpa': kept and reported only.
class TCMOMNPAllocate : public TOption {
 public:
  TCMOMNPAllocate();
  uint8_t fAllocate;  // 0: byte, 1
};

// The statistics' places.
enum MNPStatistic {
  kMNPStatAdaptiveSize,
  kMNPStatRetransInRow,
  kMNPStatLRsSent,
  kMNPStatLTsResent,
  kMNPStatDamagedFrames,
  kMNPStatNAcksSent,
  kMNPStatDamagedBytes,
  kMNPStatFramesReceived,
  kMNPStatFramesSent,
  kMNPStatLTBytesReceived,
  kMNPStatLTBytesSent,
  kMNPStatToCompressor,
  kMNPStatFromCompressor,
  kMNPStatToDecompressor,
  kMNPStatDelivered,
  kMNPStatFlushes,
};

// Tool flags (in the comm tool's state word).
constexpr unsigned long kMNPTimerArmed = 0x04000000;
constexpr unsigned long kMNPFrameSending = 0x08000000;
constexpr unsigned long kMNPAbortTimerArmed = 0x10000000;
constexpr unsigned long kMNPLDOwed = 0x20000000;
constexpr unsigned long kMNPReceivePosted = 0x40000000;
constexpr unsigned long kMNPHaveCCB = 0x80000000;

// Control block flags.
constexpr unsigned long kCCBAwaitingFirst = 0x1;
constexpr unsigned long kCCBAnswerer = 0x2;
constexpr unsigned long kCCBDuplicate = 0x4;
constexpr unsigned long kCCBLAReceived = 0x10;
constexpr unsigned long kCCBDataWaiting = 0x20;
constexpr unsigned long kCCBGetImmediate = 0x40;
constexpr unsigned long kCCBReceiveCancel = 0x1000;
constexpr unsigned long kCCBTransmitCancel = 0x2000;
constexpr unsigned long kCCBLRSending = 0x100000;
constexpr unsigned long kCCBPacking = 0x200000;
constexpr unsigned long kCCBLTSending = 0x800000;
constexpr unsigned long kCCBRetransmitting = 0x1000000;
constexpr unsigned long kCCBZeroCredit = 0x4000000;
constexpr unsigned long kCCBLAOwedNow = 0x8000000;
constexpr unsigned long kCCBLAOwedAfter = 0x10000000;
constexpr unsigned long kCCBLDReceived = 0x40000000;
constexpr unsigned long kCCBTimerFailed = 0x80000000;

// Timer kinds.
constexpr unsigned long kMNPTimerTick = 1;
constexpr unsigned long kMNPTimerTransmitAbort = 2;

using TMNPEncodeHook = void (*)(void* context, uint8_t byte);
using TMNPDecodeHook = long (*)(void* context, uint8_t byte);

// One LT's place: its header and data in a 266-byte area.
struct TXmitBufDscrptr {
  TXmitBufDscrptr* fNext = nullptr;
  TXmitBufDscrptr* fPrevious = nullptr;
  unsigned long fCount = 0;
  unsigned long fCapacity = 0;
  uint8_t fNS = 0;
  uint8_t fState = 0;  // 0 free, 1 filling, 2 full, 3 sent, 4 acknowledged while being resent
  uint8_t fRetransmitted = 0;
  CBufferSegment fSegment;
  CBufferList fList;
  uint8_t fArea[kMNPFrameArea] = {};
};

struct TMNP_CCB {
  long Init();

  unsigned long fFlags = 0;
  unsigned long fOptions = 0;  // 0x1 and 0x2 short-form V.42bis offer, 0x4 256-byte data offer
  uint8_t fLDMarker = 0;
  unsigned long fOffered = 0;
  TCompressVars* fV42 = nullptr;
  uint8_t fP0 = 3;
  uint8_t fP2 = 250;
  uint16_t fP1 = 1024;
  TMNPClass5Vars* fMNP5 = nullptr;
  void* fEncoderContext = nullptr;
  TMNPEncodeHook fEncoder = nullptr;
  TMNPEncodeHook fFlush = nullptr;
  void* fDecoderContext = nullptr;
  TMNPDecodeHook fDecoder = nullptr;
  unsigned long fSelected = 0;
  unsigned long fEncoderWorst = 1;
  unsigned long fDecoderWorst = 1;
  TCircleBuf fDecompressed;
  TCircleBuf fClientData;
  uint8_t fLDReason = kMNPReasonUser;
  uint8_t fLDUserCode = 0;
  uint8_t fWindow = 8;
  bool fFixedField = true;
  uint16_t fN401 = 64;
  uint16_t fFrameDataSize = 64;
  uint8_t fSendPhase = 1;
  TXmitBufDscrptr* fPending = nullptr;
  TXmitBufDscrptr* fSend = nullptr;
  TXmitBufDscrptr* fInFlight = nullptr;
  bool fFirstSend = false;
  uint8_t fSendLimit = 0;
  uint8_t fA = 1;
  uint8_t fS = 0;
  unsigned long fOutstanding = 0;
  unsigned long fSentOfLT = 0;
  CBufferList* fClientPut = nullptr;
  TXmitBufDscrptr* fFill = nullptr;
  TXmitBufDscrptr fDescriptors[8];
  uint8_t fControlArea[10] = {};
  CBufferSegment fControlSegment;
  CBufferList fControlList;
  unsigned long fHeaderLength = 2;
  // Receive side.
  uint8_t fVR = 0;
  unsigned long fAccepted = 0;
  CBufferList* fClientGet = nullptr;
  unsigned long fRequested = 0;
  unsigned long fStillToDeliver = 0;
  unsigned long fThreshold = 0;
  bool fDelivering = false;
  bool fDiscardTail = false;
  uint8_t fReceiveArea[kMNPFrameArea] = {};
  CBufferSegment fReceiveSegment;
  CBufferList fReceiveList;
  TCircleBuf fReceived;
  uint8_t fLastNk = 0;
  uint8_t fLastNr = 0;
  // Timer presets and countdowns, seconds.
  unsigned long fInactivityPreset = 0;
  unsigned long fAcceptorPreset = 0;
  unsigned long fRetransTimeout = 3;
  unsigned long fLATimer = 3;
  unsigned long fRetransCount = 0;
  unsigned long fAckCount = 0;
  unsigned long fWindowCount = 0;
  unsigned long fInactivityCount = 0;
  unsigned long fAcceptorCount = 0;
  unsigned long fNAckBackoff = 0;
  TCMOFramingParms fSavedFraming;
  TCMOMNPStatistics fStats;
  // The LA that asked for the resend under way counted it already: its last LT going out again does
  // not count it a second time.
  bool fResendCounted = false;
};

class TMNP : public TFramedAsyncSerTool {
 public:
  explicit TMNP(unsigned long serviceId = kMNPService);
  ~TMNP() override;

  const char* GetToolName() override { return "MNP Tool"; }
  unsigned long GetSizeOf() override { return sizeof *this; }
  long TaskConstructor() override;
  void TaskDestructor() override;
  void HandleRequest(TUMsgToken& token, unsigned long type) override;
  void DoControl(unsigned long code, unsigned long type) override;
  void ConnectStart() override;
  void ListenStart() override;
  void AcceptStart() override;
  long ReleaseStart() override;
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
  void GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) override;

  virtual void Disconnect();

  // What tests look at.
  const TMNP_CCB* ControlBlock() const { return fCCB; }

  // Termination steps.
  unsigned char CancelTimer();
  unsigned char CancelXmit();
  unsigned char CancelXmitAbortTimer();
  unsigned char XmitLD();
  unsigned char CancelRcv();
  unsigned char CleanupCCB();

  // The frame machinery.
  long OpenAlloc();
  void FreeCCB();
  long ConnectPreflight();
  void InitConnectParms();
  void ResetLink();
  void RcvInit();
  void SetTimer(unsigned long seconds, unsigned long kind);
  void HandleTickTimer();
  void HandleXmitAbortTimer();
  void SetXmitAbortTimer();
  void KillWrite();
  long DoCompressFile() { return 0; }
  unsigned long ReceiveCredit() const;
  void RcvFrame();
  void RcvStartBuffer();
  void GetBytesStart(CBufferList* buffer, bool immediate, unsigned long threshold);
  void XmitPostRequest(CBufferList* buffer, bool endOfFrame);
  void XmitLTContinue();
  void XmitInitBuffer(TXmitBufDscrptr* descriptor);
  void XmitNAck();
  void AckTimeOut();
  void WindowTimeOut();
  void InactiveTimeOut();
  void AcceptorTimeOut();
  void EnterConnectedState();
  void SetRetransTimer();
  void XmitLR();
  void RcvLR(unsigned long length);
  void RcvLD(unsigned long length);
  void XmitStartBuffer();
  void XmitBufferLT();
  void XmitLT();
  long XmitLA(unsigned long kind);
  void XmitFrameComplete(long result);
  void RcvFrameComplete(long result, unsigned char endOfFrame, unsigned long count);
  void RcvProcessFrame(unsigned long length);
  void RcvBrokenFrame();
  void RcvLT(unsigned long length);
  void RcvLA(unsigned long length);
  void ProcessLA();
  void RcvBuffer();
  void RetransTimeOut();
  void InitFrameBufs();
  static void MNPCompressOut(void* context, uint8_t byte);
  static void MNPNilFlush(void* context, uint8_t byte);
  static void MNPDecompressOut(void* context, uint8_t byte);
  static long MNPPassDecode(void* context, uint8_t byte);

 private:
  TMNPLinkParms OurParms() const;
  bool ApplyNegotiation(const TMNPNegotiation& negotiation, bool originator);
  void AnswerCompressionOption(unsigned long selected, bool ok);
  void ProtocolError();
  void FailLink(uint8_t reason, unsigned long eventValue, long error);
  void SetSendPoint(TXmitBufDscrptr* descriptor);
  TXmitBufDscrptr* DescriptorFor(uint8_t ns);
  void CompleteClientGet(unsigned long count);
  void ContinueTermination();
  bool Connecting() const { return (fConnectState & kToolSettingUp) != 0; }
  bool Connected() const { return (fConnectState & kToolConnected) != 0; }
  bool Terminating() const { return (fConnectState & kToolTerminating) != 0; }

  TCMOMNPCompression fCompression;
  unsigned long fLineRate = 2400;
  unsigned long fRateAtConnect = 2400;
  unsigned long fSpeedLimit = 0;
  unsigned long fNegotiatedSpeed = 0;
  TCMOMNPDebugConnect fLinkOption;
  unsigned long fInactivityTime = 0;
  unsigned long fAcceptorTime = 0;
  TMNP_CCB* fCCB = nullptr;
  uint8_t fAllocate = 1;
  TUAsyncMessage fTimerMessage;
  unsigned long fTimerBody[1] = {0};
  unsigned char fTermWaiting = 0;
};

class TMNPService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};

// Registers the MNP service's class record.
void RegisterMNPService();
