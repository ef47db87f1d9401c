// The asynchronous serial tool, service 'aser': a send ring and a receive ring between the client's
// buffers and the chip, moved by the chip's interrupt handlers (byte by byte, or by the chip's DMA),
// with software (XON/XOFF) and hardware (CTS/HSKo) flow control both ways, break framing of output,
// and line-status changes reported as serial events. The framed tool and MNP reuse its byte paths.
#pragma once

#include "base/CircleBuf.h"
#include "comms/manager/CommManager.h"
#include "comms/serial/SerialTool.h"
#include "comms/tools/OptionCatalogue.h"

struct FIQTimer;

constexpr unsigned long kAsyncSerialService = OptionLabel("aser");

constexpr long kSerErrNothingReceived = -16012;  // an immediate get with threshold 0 found nothing
constexpr long kSerErrReceiveError = -18003;     // the get reached a byte received with errors, or an overrun

// Receive-ring marker values besides the error bits of a byte.
constexpr unsigned long kRingOverrunMarker = 256;
constexpr unsigned long kFrameEndMarker = 1000;

// Results of the fill and empty routines.
constexpr long kSerialFillDone = 5;     // no client bytes were left to take
constexpr long kSerialBufferFull = 6;   // the client's buffer is full or the threshold was reached
constexpr long kSerialFrameEnd = 1000;  // a frame ended

// Pending-word bits.
constexpr unsigned long kPendingRequest = 0x80000000;
constexpr unsigned long kPendingInput = 0x40000000;
constexpr unsigned long kPendingOutputDry = 0x20000000;
constexpr unsigned long kPendingChipGone = 0x10000000;
constexpr unsigned long kSerialEventBits = 0xF7F;

// Serial events.
constexpr unsigned long kSerialEventBreakStarted = 0x001;
constexpr unsigned long kSerialEventBreakEnded = 0x002;
constexpr unsigned long kSerialEventCarrierLost = 0x004;
constexpr unsigned long kSerialEventCarrierDetected = 0x008;
constexpr unsigned long kSerialEventCTSDropped = 0x010;
constexpr unsigned long kSerialEventCTSRaised = 0x020;
constexpr unsigned long kSerialEventCTSStorm = 0x040;
constexpr unsigned long kSerialEventSecondInput = 0x100;

class TAsyncSerTool : public TSerTool {
 public:
  explicit TAsyncSerTool(unsigned long serviceId = kAsyncSerialService);
  ~TAsyncSerTool() override;

  const char* GetToolName() override { return "Async Serial Tool"; }
  unsigned long GetSizeOf() override { return sizeof *this; }
  long TaskConstructor() override;
  void TaskDestructor() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  long AddDefaultOptions(TOptionArray* options) override;
  long AddCurrentOptions(TOptionArray* options) override;
  void KillPut() override;
  void KillGet() override;

  long AllocateBuffers() override;
  void DeallocateBuffers() override;
  long TurnOnSerChip() override;
  void TurnOffSerChip() override;
  long BytesAvailable(unsigned long& count) override;
  void DoOutput() override;
  void DoInput() override;
  void GetChannelIntHandlers(SCCChannelInts* handlers) override;
  void IHRequest(unsigned long delay) override;
  void IHReqHandler() override;

  virtual void DoPutComplete(long result);
  virtual long FillOutputBuffer();
  virtual void DoGetComplete(long result, unsigned char endOfFrame);
  virtual long EmptyInputBuffer(unsigned long* count);
  virtual void TxDataSent();
  virtual void RxDataAvailable();
  virtual void SerialEvents(unsigned long events);
  virtual bool DataInObserver(unsigned char byte);
  virtual void SetInputSendForIntDelay(unsigned long delay);
  virtual void RestoreInputSendForIntDelay();

  void ConfigureModemInterrupts();
  bool HSKiOn() const { return (fStatus & kSerialCTS) != 0; }
  bool GPiOn() const { return (fStatus & kSerialCarrierDetect) != 0; }
  void SyncInputBuffer();
  void FlushInputBytes();
  unsigned long FlushOutputBytes();
  void ResetStats();
  void GetStats(TCMOSerialIOStats* option);
  void UpdateStats(unsigned long errors);
  void SetInputFlowControl(const TCMOInputFlowControlParms* option);
  void SetOutputFlowControl(const TCMOOutputFlowControlParms* option);
  void SetEventEnables(const TCMOSerialEventEnables* option);
  void ContinueOutputIH();
  void ContinueOutputST();
  void DoBreakFraming();
  void StartOutputST();
  bool OutputStopped() const;
  void SuspendTxDMA();
  bool GetNextOutChar(unsigned char* byte);
  void HandleCharIn(unsigned char byte, unsigned long errors);
  void DoInputFlowControl();
  void EmptyInFIFO();

  // Interrupt handlers (fast-interrupt level) and the DMA and timer callbacks.
  void TxBEmptyInt();
  void ExtStatusInt();
  void RxCAvailInt();
  void RxCSpecialInt();
  void TxDMAInterrupt();
  void RxMultiByteInterrupt(unsigned long errors);
  void CarrierTimerInterrupt();

  // What tests look at.
  unsigned long HighWater() const { return fHighWater; }
  unsigned long LowWater() const { return fLowWater; }
  unsigned long ReceiveCount() const { return fReceiveRing.BufferCount(); }

 protected:
  // Sets `bits` in the pending word and asks the task for service.
  void PostPending(unsigned long bits, unsigned long delay);
  void ReadStatus();
  void ConfigureStatusSources();
  void AfterInputFlowControl();
  void PutPriorityCharacter(unsigned char byte);

  TCircleBuf fSendRing;
  TCircleBuf fReceiveRing;
  TCMOSerialBuffers fBufferSizes;
  unsigned char fRxDMAState = 0;
  unsigned char fTxDMAState = 0;
  TCMOOutputFlowControlParms fOutputFlow;
  unsigned char fStoppedByCTS = 0;
  unsigned char fStoppedByXOFF = 0;
  TCMOInputFlowControlParms fInputFlow;
  unsigned char fHSKoLowered = 0;
  unsigned char fXOFFSent = 0;
  TCMOSerialIOStats fStats;
  TCMOBreakFraming fBreakFraming;
  TCMOSerialEventEnables fEventEnables;
  TCMOSerialMiscConfig fMisc;
  unsigned long fInputNotifyDelay = 73720;
  unsigned long fHighWater = 0;
  unsigned long fLowWater = 0;
  FIQTimer* fCarrierTimer = nullptr;
  unsigned long fPending = 0;
  unsigned long fEnabled = 0;
  unsigned long fCTSChanges = 0;
  unsigned long fCTSLimit = 100;
  unsigned long fCTSWindow = 3686400;
  int64_t fCTSWindowEnd = 0;
  unsigned char fPriorityChar = 0;
  unsigned char fInputBusy = 0;
  unsigned long fRepeatsLeft = 0;
};

// The service: makes the tool, starts and opens it.
class TAsyncService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};

// Registers the async and framed serial services' class records.
void RegisterSerialCommServices();
