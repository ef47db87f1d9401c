#include "comms/serial/AsyncSerialTool.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/Exceptions.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/UserTime.h"
#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"

namespace async_serial_tool {

constexpr long kOptionDone = 0;
constexpr long kOptionFailed = -1;
constexpr long kOptionNotSettable = -3;
constexpr long kNoMemory = -10007;
constexpr long kPowerFailed = -10059;

constexpr unsigned long kDiscardLabel = OptionLabel("sdsc");
constexpr unsigned long kDTRLabel = OptionLabel("sdtr");
constexpr unsigned long kEventEnablesLabel = OptionLabel("sevt");
constexpr unsigned long kIOStatsLabel = OptionLabel("sios");
constexpr unsigned long kMiscLabel = OptionLabel("smsc");
constexpr unsigned long kInputFlowLabel = OptionLabel("iflc");
constexpr unsigned long kOutputFlowLabel = OptionLabel("oflc");
constexpr unsigned long kBuffersLabel = OptionLabel("sbuf");
constexpr unsigned long kBreakFramingLabel = OptionLabel("sbkf");

// DMA commands.
constexpr unsigned long kDMAStart = 1;
constexpr unsigned long kDMAStop = 2;
constexpr unsigned long kDMASuspend = 3;
constexpr unsigned long kRxDMAStart = 17;
constexpr unsigned long kRxDMASync = 20;

// Bits of the enabled word besides the serial events.
constexpr unsigned long kEnabledPutRunning = kPendingOutputDry;
constexpr unsigned long kEnabledGetRunning = kPendingInput;

bool IsSetOp(unsigned long opCode) {
  return opCode == kOptionOpSet || opCode == kOptionOpSetRequired;
}

class TFIQSection {
 public:
  TFIQSection() { EnterFIQAtomic(); }
  ~TFIQSection() { ExitFIQAtomic(); }
  TFIQSection(const TFIQSection&) = delete;
  TFIQSection& operator=(const TFIQSection&) = delete;
};

TAsyncSerTool* Owner(void* owner) {
  return static_cast<TAsyncSerTool*>(owner);
}
void TxBEmptyTrampoline(void* owner) {
  Owner(owner)->TxBEmptyInt();
}
void ExtStatusTrampoline(void* owner) {
  Owner(owner)->ExtStatusInt();
}
void RxCAvailTrampoline(void* owner) {
  Owner(owner)->RxCAvailInt();
}
void RxCSpecialTrampoline(void* owner) {
  Owner(owner)->RxCSpecialInt();
}
void TxDMATrampoline(void* owner) {
  Owner(owner)->TxDMAInterrupt();
}
void RxDMATrampoline(void* owner, unsigned long errors) {
  Owner(owner)->RxMultiByteInterrupt(errors);
}
void CarrierTimerTrampoline(void* owner, unsigned long) {
  Owner(owner)->CarrierTimerInterrupt();
}

int64_t NowUnits() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

}  // namespace async_serial_tool

using namespace async_serial_tool;

TAsyncSerTool::TAsyncSerTool(unsigned long serviceId) : TSerTool(serviceId) {}

TAsyncSerTool::~TAsyncSerTool() {
  fSendRing.Deallocate();
  fReceiveRing.Deallocate();
}

long TAsyncSerTool::TaskConstructor() {
  long result = TSerTool::TaskConstructor();
  if (result != 0) return result;
  fCarrierTimer = nullptr;
  fInputBusy = 0;
  fPriorityChar = 0;
  fRxDMAState = fTxDMAState = 0;
  fPending = fEnabled = 0;
  fCTSChanges = 0;
  fCTSLimit = 100;
  fCTSWindow = 3686400;
  fCTSWindowEnd = NowUnits() + static_cast<int64_t>(fCTSWindow);
  fInputNotifyDelay = fMisc.fRxNotifyDelay;
  return 0;
}

void TAsyncSerTool::TaskDestructor() {
  TSerTool::TaskDestructor();
}

// ----- Buffers -----

long TAsyncSerTool::AllocateBuffers() {
  if ((fFeatures & kSerFeatureOptionsAndEvents) != 0) {
    long result = fChip->SetSerialMode(fTurnRound ? 4 : 0);
    if (result != 0) return result;
  }
  fBuffersAllocated = 1;
  const bool txDMA =
      !fMisc.fNoTxDMA && (fFeatures & kSerFeatureTxDMA) != 0 && (fFeatures & kSerFeatureTxDMAMode2) != 0;
  const unsigned char rxMode =
      (!fMisc.fNoRxDMA && (fFeatures & kSerFeatureRxDMA) != 0 && (fFeatures & kSerFeatureRxDMAMode2) != 0)
          ? 2
          : 1;
  const long markers = static_cast<long>(std::min<unsigned long>(fBufferSizes.fReceiveMarks, 4096));
  long result = fReceiveRing.Allocate(fBufferSizes.fReceiveSize, static_cast<int>(std::max<long>(markers, 1)),
                                      rxMode, 0);
  if (result == 0) result = fSendRing.Allocate(fBufferSizes.fSendSize, 0, txDMA ? 2 : 1, 0);
  if (result != 0) return kNoMemory;

  const unsigned long size = fBufferSizes.fReceiveSize;
  const unsigned long quarter = size / 4;
  fHighWater = size > 2051 ? size - 512 : size - quarter;
  fLowWater = fHighWater - quarter > 512 ? fHighWater - 512 : quarter;

  if (!fMisc.fNoRxDMA && (fFeatures & kSerFeatureRxDMA) != 0) {
    if (fChip->InitRxDMA(&fReceiveRing, fLowWater, RxDMATrampoline) == 0) fRxDMAState = 1;
  }
  if (txDMA && fChip->InitTxDMA(&fSendRing, TxDMATrampoline) == 0) fTxDMAState = 1;

  if (fCarrierTimer == nullptr) {
    InitFIQTimer();
    TFIQTimer* timers = GetFIQTimerObject();
    TFIQSection section;
    if (timers != nullptr) fCarrierTimer = timers->AcquireFIQTimer(CarrierTimerTrampoline, this);
  }
  if (fCarrierTimer == nullptr) return kNoMemory;
  return 0;
}

void TAsyncSerTool::DeallocateBuffers() {
  if (fBuffersAllocated) {
    TFIQSection section;
    fSendRing.Deallocate();
    fReceiveRing.Deallocate();
  }
  fBuffersAllocated = 0;
  fRxDMAState = fTxDMAState = 0;
  if (fCarrierTimer != nullptr) {
    TFIQSection section;
    if (TFIQTimer* timers = GetFIQTimerObject()) timers->ReleaseFIQTimer(fCarrierTimer);
    fCarrierTimer = nullptr;
  }
}

// ----- Turning on and off -----

void TAsyncSerTool::ReadStatus() {
  unsigned long status = fChip->GetSerialStatus();
  if ((fFeatures & kSerFeatureOptionsAndEvents) == 0) status = (status & ~0x12ul) ^ kSerialCTS;
  if (status != kSerialChipGone) fStatus = status & 0xFF;
}

void TAsyncSerTool::ConfigureStatusSources() {
  const unsigned long enables = fEventEnables.fEnables;
  fChip->SetIntSourceEnable(kSerialSourceCarrier,
                            (enables & (kSerialEventCarrierLost | kSerialEventCarrierDetected)) != 0);
  fChip->SetIntSourceEnable(kSerialSourceCTS, (enables & (kSerialEventCTSDropped | kSerialEventCTSRaised |
                                                          kSerialEventCTSStorm)) != 0 ||
                                                  fOutputFlow.fUseHardFlowControl != 0);
  ReadStatus();
}

void TAsyncSerTool::ConfigureModemInterrupts() {
  if (fChip == nullptr) return;
  TFIQSection section;
  ConfigureStatusSources();
}

long TAsyncSerTool::TurnOnSerChip() {
  fChipOn = 0;
  fChip->SetIOParms(&fIOParms);
  long result = 0;
  TExceptionHandler handler;
  if (Exception* e = handler.Run([&] {
        if (fBreakFraming.fHighSpeedClock != 0 && (fFeatures & kSerFeatureOptionsAndEvents) != 0) {
          THMOHiSpeedClockOption clock;
          clock.fHighSpeedClock = fBreakFraming.fHighSpeedClock;
          fChip->ProcessOption(&clock);
        }
        fChip->PowerOn();
      })) {
    if (!Subexception(e->name, "evt.ex")) handler.PassOn();
    result = kPowerFailed;
  }
  if (result != 0) return result;
  {
    TFIQSection section;
    fChip->Reconfigure();
    if (fOutputFlow.fUseSoftFlowControl == 0 && fRxDMAState == 1) {
      fChip->RxDMAControl(kRxDMAStart);
      fRxDMAState = 2;
    }
    if (fTxDMAState != 0) fChip->SetIntSourceEnable(kSerialSourceTxEmpty, false);
    ConfigureStatusSources();
    if (fOutputFlow.fUseHardFlowControl != 0) fStoppedByCTS = HSKiOn() ? 0 : 1;
    fStoppedByXOFF = 0;
  }
  bool enable = fMisc.fTxdOnFirstOutput == 0 || (fMisc.fGateOnCarrierDetect != 0 && GPiOn());
  if (fMisc.fGateOnCTS != 0) enable = enable || HSKiOn();
  if (enable) SetTxDTransceiverEnable(true);
  fChipOn = 1;
  return 0;
}

void TAsyncSerTool::TurnOffSerChip() {
  if (!fChipOn) return;
  // A chip that went away is not touched again.
  if (fChip != nullptr) fChip->PowerOff();
  if (fRxDMAState == 2) fRxDMAState = 1;
  fChipOn = 0;
}

// ----- Pending work -----

void TAsyncSerTool::PostPending(unsigned long bits, unsigned long delay) {
  bool send = false;
  {
    TFIQSection section;
    fPending |= bits;
    if ((fPending & kPendingRequest) == 0) {
      fPending |= kPendingRequest;
      send = true;
    }
  }
  if (send) TSerTool::IHRequest(delay);
}

void TAsyncSerTool::IHRequest(unsigned long delay) {
  PostPending(0, delay);
}

void TAsyncSerTool::IHReqHandler() {
  unsigned long pending = Swap(&fPending, 0);
  if ((pending & kPendingChipGone) != 0) {
    if (fGetClientBuffer != nullptr) DoGetComplete(kSerErrChipGone, 0);
    if (fPutClientBuffer != nullptr) DoPutComplete(kSerErrChipGone);
    TurnOff();
    StartAbort(kSerErrChipGone);
    return;
  }
  pending &= fEnabled;
  if ((pending & kPendingOutputDry) != 0) TxDataSent();
  if ((pending & kPendingInput) != 0) RxDataAvailable();
  if ((pending & kSerialEventBits) != 0) SerialEvents(pending & kSerialEventBits);
}

void TAsyncSerTool::SerialEvents(unsigned long events) {
  events &= fEventEnables.fEnables;
  if (events == 0) return;
  const unsigned long before = fPendingSerialEvents;
  fPendingSerialEvents |= events;
  if (fEventTime == TTime()) fEventTime = GetGlobalTime();
  if (fPendingSerialEvents != before) PostSerialEvent();
}

// ----- Output -----

bool TAsyncSerTool::OutputStopped() const {
  return (fOutputFlow.fUseSoftFlowControl != 0 && fStoppedByXOFF != 0) ||
         (fOutputFlow.fUseHardFlowControl != 0 && fStoppedByCTS != 0);
}

void TAsyncSerTool::DoOutput() {
  if (fMisc.fTxdOnFirstOutput != 0) {
    SetTxDTransceiverEnable(true);
    fMisc.fTxdOnFirstOutput = 0;
  }
  long result = FillOutputBuffer();
  if (result == kSerialFillDone) {
    DoPutComplete(0);
    return;
  }
  if (result != 0) {
    DoPutComplete(result);
    return;
  }
  fEnabled |= kEnabledPutRunning;
  if (!fStartOfPut) {
    ContinueOutputST();
    return;
  }
  fStartOfPut = 0;
  fRepeatsLeft = fBreakFraming.fRepeatCount;
  if (fTurnRound) fChip->ConfigureForOutput(true);
  StartOutputST();
}

long TAsyncSerTool::FillOutputBuffer() {
  if (fPutBytesLeft == 0 || fPutClientBuffer == nullptr) return kSerialFillDone;
  if (fBreakFraming.fRepeatCount != 0) {
    TFIQSection section;
    if (fSendRing.BufferCount() == 0) fSendRing.Reset();
  }
  unsigned long wanted = std::min(fPutBytesLeft, fSendRing.BufferSpace());
  unsigned long count = wanted;
  {
    TFIQSection section;
    fSendRing.CopyIn(fPutClientBuffer, count);
  }
  unsigned long copied = wanted - count;
  fPutBytesLeft -= copied;
  return copied != 0 ? 0 : kSerialFillDone;
}

void TAsyncSerTool::StartOutputST() {
  TFIQSection section;
  DoBreakFraming();
  ContinueOutputIH();
}

void TAsyncSerTool::ContinueOutputST() {
  TFIQSection section;
  ContinueOutputIH();
}

void TAsyncSerTool::ContinueOutputIH() {
  if (fChip == nullptr || !fBuffersAllocated) return;
  if (OutputStopped() && fPriorityChar == 0) return;
  if (fTxDMAState != 0) {
    if (fPriorityChar != 0) {
      if (!fChip->TxBufEmpty()) {
        fChip->SetIntSourceEnable(kSerialSourceTxEmpty, true);
        return;
      }
      fChip->PutByte(static_cast<uint8_t>(fPriorityChar & fDataMask));
      fPriorityChar = 0;
      fChip->SetIntSourceEnable(kSerialSourceTxEmpty, false);
    }
    if (OutputStopped()) return;
    if (fSendRing.BufferCount() == 0) {
      if ((fEnabled & kEnabledPutRunning) != 0) PostPending(kPendingOutputDry, 0);
    } else if (fTxDMAState != 2) {
      fChip->SetIntSourceEnable(kSerialSourceTxEmpty, false);
      fChip->TxDMAControl(kDMAStart);
      fTxDMAState = 2;
    }
    return;
  }
  unsigned char byte;
  while (fChip->TxBufEmpty() && GetNextOutChar(&byte))
    fChip->PutByte(byte);
}

bool TAsyncSerTool::GetNextOutChar(unsigned char* byte) {
  if (fPriorityChar != 0) {
    *byte = static_cast<unsigned char>(fPriorityChar & fDataMask);
    fPriorityChar = 0;
    return true;
  }
  if (OutputStopped()) return false;
  if (fSendRing.BufferCount() == 0 && fRepeatsLeft != 0) {
    --fRepeatsLeft;
    fSendRing.ResetStart();
    DoBreakFraming();
  }
  if (fSendRing.GetNextByte(byte) == kCircleBufEmpty) {
    if ((fEnabled & kEnabledPutRunning) != 0) PostPending(kPendingOutputDry, 0);
    return false;
  }
  *byte = static_cast<unsigned char>(*byte & fDataMask);
  return true;
}

void TAsyncSerTool::DoBreakFraming() {
  const unsigned long length = fBreakFraming.fBreakLength;
  if (length != 0) {
    if ((fFeatures & kSerFeaturePollAllSent) != 0) {
      TDelayTimer timer;
      timer.ResetTimeOut(2 * length);
      // The wait moves on in small steps so that a simulated clock advances too.
      while (!fChip->AllSent() && !timer.TimedOut())
        ShortTimerDelay(std::min<unsigned long>(length, 64));
    }
    fChip->SetBreak(true);
    ShortTimerDelay(length);
    fChip->SetBreak(false);
  }
  if (fBreakFraming.fPause != 0) ShortTimerDelay(fBreakFraming.fPause);
}

void TAsyncSerTool::TxBEmptyInt() {
  if (fChip == nullptr) return;
  if (fTxDMAState != 0) {
    fChip->ResetTxBEmpty();
    ContinueOutputIH();
    return;
  }
  unsigned char byte;
  if (!fBuffersAllocated || !GetNextOutChar(&byte)) {
    fChip->ResetTxBEmpty();
    return;
  }
  fChip->PutByte(byte);
  while (fChip->TxBufEmpty() && GetNextOutChar(&byte))
    fChip->PutByte(byte);
}

void TAsyncSerTool::TxDMAInterrupt() {
  fTxDMAState = 1;
  if (fRepeatsLeft != 0 && fSendRing.BufferCount() == 0) {
    --fRepeatsLeft;
    fSendRing.ResetStart();
    DoBreakFraming();
  }
  ContinueOutputIH();
}

void TAsyncSerTool::TxDataSent() {
  if (fPutClientBuffer != nullptr && fSendRing.BufferCount() == 0) DoOutput();
}

void TAsyncSerTool::DoPutComplete(long result) {
  fEnabled &= ~kEnabledPutRunning;
  if (fTurnRound && fChip != nullptr) fChip->ConfigureForOutput(false);
  unsigned long count =
      fPutClientBuffer != nullptr ? static_cast<unsigned long>(fPutClientBuffer->Position()) : 0;
  PutComplete(result, count);
}

unsigned long TAsyncSerTool::FlushOutputBytes() {
  TFIQSection section;
  unsigned long count = fSendRing.BufferCount();
  if (fTxDMAState == 2 || fTxDMAState == 3) {
    fChip->TxDMAControl(kDMAStop);
    fTxDMAState = 1;
  }
  fSendRing.FlushBytes();
  fRepeatsLeft = 0;
  return count;
}

void TAsyncSerTool::KillPut() {
  unsigned long flushed = FlushOutputBytes();
  if (fPutClientBuffer != nullptr) {
    fEnabled &= ~kEnabledPutRunning;
    if (fTurnRound && fChip != nullptr) fChip->ConfigureForOutput(false);
    long position = fPutClientBuffer->Position() - static_cast<long>(flushed);
    PutComplete(kCommToolKilled, position > 0 ? static_cast<unsigned long>(position) : 0);
  }
  KillPutComplete(0);
}

void TAsyncSerTool::SuspendTxDMA() {
  if (fTxDMAState == 2) {
    fChip->TxDMAControl(kDMASuspend);
    fTxDMAState = 3;
  }
}

void TAsyncSerTool::PutPriorityCharacter(unsigned char byte) {
  fPriorityChar = byte;
  SuspendTxDMA();
  ContinueOutputIH();
}

// ----- Input -----

void TAsyncSerTool::HandleCharIn(unsigned char byte, unsigned long errors) {
  byte = static_cast<unsigned char>(byte & fDataMask);
  if (errors == 0 && DataInObserver(byte)) return;
  if (!fBuffersAllocated) return;
  long stored = errors != 0 ? fReceiveRing.PutNextByte(byte, errors) : fReceiveRing.PutNextByte(byte);
  if (stored != kCircleBufDone) {
    errors |= kSerialRingOverrun;
    fReceiveRing.PutEOM(kRingOverrunMarker);
  }
  if (errors != 0) UpdateStats(errors);
  if (fInputFlow.fUseHardFlowControl != 0 || fInputFlow.fUseSoftFlowControl != 0) DoInputFlowControl();
  if ((fEnabled & kEnabledGetRunning) != 0 && (fPending & kPendingInput) == 0)
    PostPending(kPendingInput, fInputNotifyDelay);
}

bool TAsyncSerTool::DataInObserver(unsigned char byte) {
  if (fOutputFlow.fUseSoftFlowControl == 0) return false;
  if (byte == fOutputFlow.fXonChar) {
    fStoppedByXOFF = 0;
    ContinueOutputIH();
    return true;
  }
  if (byte == fOutputFlow.fXoffChar) {
    fStoppedByXOFF = 1;
    SuspendTxDMA();
    return true;
  }
  return false;
}

void TAsyncSerTool::DoInputFlowControl() {
  if (fReceiveRing.BufferCount() <= fHighWater) return;
  if (fInputFlow.fUseHardFlowControl != 0 && !fHSKoLowered) {
    fHSKoLowered = 1;
    fChip->ClearSerialOutputs(kSerialOutputHSKo);
  }
  if (fInputFlow.fUseSoftFlowControl != 0 && !fXOFFSent) {
    fXOFFSent = 1;
    PutPriorityCharacter(fInputFlow.fXoffChar);
  }
}

void TAsyncSerTool::RxCAvailInt() {
  if (fChip == nullptr) return;
  HandleCharIn(fChip->GetByte(), 0);
  if ((fFeatures & kSerFeatureRxFIFO) != 0) EmptyInFIFO();
}

void TAsyncSerTool::RxCSpecialInt() {
  if (fChip == nullptr) return;
  unsigned char byte = 0;
  unsigned long errors;
  if ((fFeatures & kSerFeatureRxFIFO) != 0) {
    errors = fChip->GetByteAndStatus(&byte);
  } else {
    errors = fChip->GetRxErrorStatus();
    byte = fChip->GetByte();
  }
  HandleCharIn(byte, errors & 0xFF);
}

void TAsyncSerTool::EmptyInFIFO() {
  while (fChip != nullptr && fChip->RxBufFull()) {
    unsigned char byte = 0;
    unsigned long errors = fChip->GetByteAndStatus(&byte);
    HandleCharIn(byte, errors & 0xFF);
  }
}

void TAsyncSerTool::RxMultiByteInterrupt(unsigned long errors) {
  if (errors != 0) UpdateStats(errors);
  if (fInputFlow.fUseHardFlowControl != 0 || fInputFlow.fUseSoftFlowControl != 0) DoInputFlowControl();
  if ((fEnabled & kEnabledGetRunning) != 0 && (fPending & kPendingInput) == 0)
    PostPending(kPendingInput, fInputNotifyDelay);
}

void TAsyncSerTool::SyncInputBuffer() {
  if (fRxDMAState == 2 && fChip != nullptr) fChip->RxDMAControl(kRxDMASync);
}

void TAsyncSerTool::FlushInputBytes() {
  TFIQSection section;
  SyncInputBuffer();
  fReceiveRing.FlushBytes();
}

long TAsyncSerTool::BytesAvailable(unsigned long& count) {
  TFIQSection section;
  SyncInputBuffer();
  count = fReceiveRing.BufferCount();
  return 0;
}

void TAsyncSerTool::DoInput() {
  if (fInputBusy) return;
  fInputBusy = 1;
  if (fGetImmediateFlag && fGetImmediateThreshold == 0) {
    unsigned long count;
    {
      TFIQSection section;
      SyncInputBuffer();
      count = fReceiveRing.BufferCount();
    }
    if (count == 0) {
      DoGetComplete(kSerErrNothingReceived, 0);
      fInputBusy = 0;
      return;
    }
  }
  while (fGetClientBuffer != nullptr) {
    fEnabled |= kEnabledGetRunning;
    unsigned long count = 0;
    long result;
    {
      TFIQSection section;
      SyncInputBuffer();
      result = EmptyInputBuffer(&count);
    }
    if (result == kSerialFrameEnd) {
      DoGetComplete(0, 1);
    } else if (result == kSerialBufferFull) {
      DoGetComplete(0, 0);
    } else if (result == 0) {
      break;
    } else {
      DoGetComplete(result, 0);
    }
  }
  AfterInputFlowControl();
  fInputBusy = 0;
}

void TAsyncSerTool::AfterInputFlowControl() {
  if (fInputFlow.fUseHardFlowControl == 0 && fInputFlow.fUseSoftFlowControl == 0) return;
  TFIQSection section;
  if (fReceiveRing.BufferCount() >= fLowWater) return;
  if (fHSKoLowered) {
    fHSKoLowered = 0;
    fChip->SetSerialOutputs(kSerialOutputHSKo);
  }
  if (fXOFFSent) {
    fXOFFSent = 0;
    if (fPriorityChar != fInputFlow.fXonChar) PutPriorityCharacter(fInputFlow.fXonChar);
  }
}

long TAsyncSerTool::EmptyInputBuffer(unsigned long* count) {
  if (fGetClientBuffer == nullptr) return 0;
  unsigned long room = static_cast<unsigned long>(fGetClientBuffer->GetSize() - fGetClientBuffer->Position());
  unsigned long info = 0;
  unsigned long asked = room;
  long result = fReceiveRing.CopyOut(fGetClientBuffer, room, &info);
  unsigned long copied = asked - room;
  *count = copied;
  if (result == kCircleBufEndOfMessage) {
    if (info == kFrameEndMarker) return kSerialFrameEnd;
    return kSerErrReceiveError;
  }
  if (fGetImmediateFlag) {
    const bool reached = fGetImmediateThreshold <= copied;
    fGetImmediateThreshold = reached ? 0 : fGetImmediateThreshold - copied;
    return reached ? kSerialBufferFull : 0;
  }
  return room == 0 ? kSerialBufferFull : 0;
}

void TAsyncSerTool::DoGetComplete(long result, unsigned char endOfFrame) {
  fEnabled &= ~kEnabledGetRunning;
  unsigned long count =
      fGetClientBuffer != nullptr ? static_cast<unsigned long>(fGetClientBuffer->Position()) : 0;
  GetComplete(result, endOfFrame, count);
}

void TAsyncSerTool::KillGet() {
  if (fGetClientBuffer != nullptr) DoGetComplete(kCommToolKilled, 0);
  FlushInputBytes();
  KillGetComplete(0);
}

void TAsyncSerTool::RxDataAvailable() {
  if (fGetClientBuffer != nullptr) DoInput();
}

void TAsyncSerTool::SetInputSendForIntDelay(unsigned long delay) {
  fInputNotifyDelay = delay;
}

void TAsyncSerTool::RestoreInputSendForIntDelay() {
  fInputNotifyDelay = fMisc.fRxNotifyDelay;
}

// ----- Status changes -----

void TAsyncSerTool::ExtStatusInt() {
  if (fChip == nullptr) return;
  unsigned long status = fChip->GetSerialStatus();
  if (status == kSerialChipGone) {
    fChip = nullptr;
    fFeatures = 0;
    PostPending(kPendingChipGone, 0);
    return;
  }
  if ((fFeatures & kSerFeatureOptionsAndEvents) == 0) status = (status & ~0x12ul) ^ kSerialCTS;
  fChip->ResetSerialStatus();
  status &= 0xFF;
  const unsigned long changed = status ^ fStatus;
  fStatus = status;
  unsigned long events = 0;
  if ((changed & kSerialCTS) != 0) {
    const bool high = HSKiOn();
    if (fOutputFlow.fUseHardFlowControl != 0) fStoppedByCTS = high ? 0 : 1;
    if (high)
      ContinueOutputIH();
    else
      SuspendTxDMA();
    if (++fCTSChanges > fCTSLimit && (fFeatures & kSerFeatureCTSStormCheck) != 0) {
      fCTSChanges = 0;
      const int64_t now = NowUnits();
      if (now <= fCTSWindowEnd) {
        fChip->SetIntSourceEnable(kSerialSourceCTS, false);
        events |= kSerialEventCTSStorm;
      }
      fCTSWindowEnd = now + static_cast<int64_t>(fCTSWindow);
    }
    events |= high ? kSerialEventCTSRaised : kSerialEventCTSDropped;
  }
  if ((changed & kSerialCarrierDetect) != 0) {
    if (GPiOn()) {
      events |= kSerialEventCarrierDetected;
      if (fEventEnables.fCarrierLossDelay != 0 && fCarrierTimer != nullptr) {
        if (TFIQTimer* timers = GetFIQTimerObject()) timers->ResetFIQTimer(fCarrierTimer);
      }
    } else if ((fEventEnables.fEnables & kSerialEventCarrierLost) != 0) {
      if (fEventEnables.fCarrierLossDelay == 0) {
        events |= kSerialEventCarrierLost;
      } else if (fCarrierTimer != nullptr) {
        if (TFIQTimer* timers = GetFIQTimerObject())
          timers->SetFIQTimer(fCarrierTimer, fEventEnables.fCarrierLossDelay, 0);
      }
    }
  }
  if ((changed & kSerialBreak) != 0)
    events |= (status & kSerialBreak) != 0 ? kSerialEventBreakStarted : kSerialEventBreakEnded;
  if ((changed & kSerialSecondInput) != 0) events |= kSerialEventSecondInput;
  const unsigned long before = fPending;
  fPending |= fEnabled & events;
  if (fPending != before) {
    if (fEventTime == TTime()) fEventTime = GetGlobalTime();
    PostPending(0, 0);
  }
}

void TAsyncSerTool::CarrierTimerInterrupt() {
  if ((fEnabled & kSerialEventCarrierLost) == 0 || (fPending & kSerialEventCarrierLost) != 0) return;
  if (fEventTime == TTime()) fEventTime = GetGlobalTime();
  PostPending(kSerialEventCarrierLost, 0);
}

// ----- Statistics -----

void TAsyncSerTool::UpdateStats(unsigned long errors) {
  if ((errors & kSerialParityError) != 0) ++fStats.fParityErrors;
  if ((errors & kSerialFramingError) != 0) ++fStats.fFramingErrors;
  if ((errors & kSerialRingOverrun) != 0) ++fStats.fSoftOverruns;
  if ((errors & kSerialChipOverrun) != 0) ++fStats.fHardOverruns;
}

void TAsyncSerTool::ResetStats() {
  fStats.fParityErrors = fStats.fFramingErrors = fStats.fSoftOverruns = fStats.fHardOverruns = 0;
}

void TAsyncSerTool::GetStats(TCMOSerialIOStats* option) {
  fStats.fCarrierDetect = GPiOn() ? 1 : 0;
  fStats.fCTS = HSKiOn() ? 1 : 0;
  option->CopyDataFrom(&fStats);
  ResetStats();
}

// ----- Flow control and event options -----

void TAsyncSerTool::SetInputFlowControl(const TCMOInputFlowControlParms* option) {
  const unsigned char oldSoft = fInputFlow.fUseSoftFlowControl;
  const unsigned char oldHard = fInputFlow.fUseHardFlowControl;
  if (!fChipOn) {
    fInputFlow.CopyDataFrom(option);
    return;
  }
  TFIQSection section;
  fInputFlow.CopyDataFrom(option);
  if (oldSoft != 0 && fInputFlow.fUseSoftFlowControl == 0 && fXOFFSent) {
    fXOFFSent = 0;
    if (fPriorityChar != fInputFlow.fXonChar) PutPriorityCharacter(fInputFlow.fXonChar);
  }
  if (oldHard != 0 && fInputFlow.fUseHardFlowControl == 0) {
    fHSKoLowered = 0;
    fChip->SetSerialOutputs(kSerialOutputHSKo);
  }
}

void TAsyncSerTool::SetOutputFlowControl(const TCMOOutputFlowControlParms* option) {
  if (!fChipOn) {
    fOutputFlow.CopyDataFrom(option);
    return;
  }
  TCMOOutputFlowControlParms incoming;
  incoming.CopyDataFrom(option);
  TFIQSection section;
  fOutputFlow.fXonChar = incoming.fXonChar;
  fOutputFlow.fXoffChar = incoming.fXoffChar;
  if (incoming.fUseSoftFlowControl != fOutputFlow.fUseSoftFlowControl) {
    fOutputFlow.fUseSoftFlowControl = incoming.fUseSoftFlowControl;
    fStoppedByXOFF = 0;
    if (fRxDMAState != 0) {
      if (fOutputFlow.fUseSoftFlowControl != 0 && fRxDMAState == 2) {
        fChip->RxDMAControl(kDMAStop);
        fRxDMAState = 1;
      } else if (fOutputFlow.fUseSoftFlowControl == 0) {
        fChip->RxDMAControl(kRxDMAStart);
        fRxDMAState = 2;
      }
    }
    ContinueOutputIH();
  }
  if (incoming.fUseHardFlowControl != fOutputFlow.fUseHardFlowControl) {
    fOutputFlow.fUseHardFlowControl = incoming.fUseHardFlowControl;
    ConfigureStatusSources();
    if (fOutputFlow.fUseHardFlowControl != 0) {
      fStoppedByCTS = HSKiOn() ? 0 : 1;
    } else {
      fStoppedByCTS = 0;
      ContinueOutputIH();
    }
  }
}

void TAsyncSerTool::SetEventEnables(const TCMOSerialEventEnables* option) {
  TFIQSection section;
  fEventEnables.CopyDataFrom(option);
  fEnabled = (fEnabled & ~kSerialEventBits) | (fEventEnables.fEnables & kSerialEventBits);
  if (fChipOn && fChip != nullptr) ConfigureStatusSources();
}

// ----- Options -----

long TAsyncSerTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOp(opCode);
  const bool getDefault = opCode == kOptionOpGetDefault;
  auto answer = [&](const TOption& fresh, const TOption& copy) {
    option->CopyDataFrom(getDefault ? &fresh : &copy);
    return kOptionDone;
  };
  switch (label) {
    case kDiscardLabel: {
      if (opCode != kOptionOpSetRequired || !fChipOn) return kOptionFailed;
      if (option->Length() >= 1 && option->Data()[0] != 0) FlushInputBytes();
      if (option->Length() >= 2 && option->Data()[1] != 0) FlushOutputBytes();
      return kOptionDone;
    }
    case kDTRLabel: {
      if (set) {
        if (!fChipOn || option->Length() < 1) return kOptionFailed;
        if (option->Data()[0] != 0)
          SetSerialOutputs(kSerialOutputDTR, 0);
        else
          SetSerialOutputs(0, kSerialOutputDTR);
        return kOptionDone;
      }
      TCMOSerialDTRControl value;
      if (!getDefault) value.fDTRAsserted = (GetSerialOutputs() & kSerialOutputDTR) != 0 ? 1 : 0;
      option->CopyDataFrom(&value);
      return kOptionDone;
    }
    case kEventEnablesLabel: {
      if (set) {
        TCMOSerialEventEnables value;
        value.CopyDataFrom(option);
        SetEventEnables(&value);
        return kOptionDone;
      }
      return answer(TCMOSerialEventEnables(), fEventEnables);
    }
    case kIOStatsLabel: {
      if (set) return kOptionNotSettable;
      if (opCode != kOptionOpGetCurrent) return kOptionFailed;
      TCMOSerialIOStats value;
      {
        TFIQSection section;
        GetStats(&value);
      }
      option->CopyDataFrom(&value);
      return kOptionDone;
    }
    case kMiscLabel: {
      if (set) {
        fMisc.CopyDataFrom(option);
        fInputNotifyDelay = fMisc.fRxNotifyDelay;
        return kOptionDone;
      }
      return answer(TCMOSerialMiscConfig(), fMisc);
    }
    case kInputFlowLabel: {
      if (set) {
        TCMOInputFlowControlParms value;
        value.CopyDataFrom(option);
        SetInputFlowControl(&value);
        return kOptionDone;
      }
      return answer(TCMOInputFlowControlParms(), fInputFlow);
    }
    case kOutputFlowLabel: {
      if (set) {
        TCMOOutputFlowControlParms value;
        value.CopyDataFrom(option);
        SetOutputFlowControl(&value);
        return kOptionDone;
      }
      return answer(TCMOOutputFlowControlParms(), fOutputFlow);
    }
    case kBuffersLabel: {
      if (set) {
        if (fBuffersAllocated) return kOptionFailed;
        TCMOSerialBuffers value;
        value.CopyDataFrom(option);
        // Rings of at least a few bytes and at most what one block may hold.
        if (value.fSendSize < 8 || value.fReceiveSize < 8 || value.fSendSize > 0x100000 ||
            value.fReceiveSize > 0x100000)
          return kOptionFailed;
        fBufferSizes = value;
        return kOptionDone;
      }
      return answer(TCMOSerialBuffers(), fBufferSizes);
    }
    case kBreakFramingLabel: {
      if (set) {
        fBreakFraming.CopyDataFrom(option);
        return kOptionDone;
      }
      return answer(TCMOBreakFraming(), fBreakFraming);
    }
    default:
      return TSerTool::ProcessOptionStart(option, label, opCode);
  }
}

long TAsyncSerTool::AddDefaultOptions(TOptionArray* options) {
  TCMOInputFlowControlParms input;
  TCMOOutputFlowControlParms output;
  long result = options->InsertOptionAt(options->GetArrayCount(), &input);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &output);
  if (result != 0) return result;
  return TSerTool::AddDefaultOptions(options);
}

long TAsyncSerTool::AddCurrentOptions(TOptionArray* options) {
  long result = options->InsertOptionAt(options->GetArrayCount(), &fInputFlow);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &fOutputFlow);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &fBreakFraming);
  if (result != 0) return result;
  return TSerTool::AddCurrentOptions(options);
}

void TAsyncSerTool::GetChannelIntHandlers(SCCChannelInts* handlers) {
  handlers->fTxBEmptyInt = TxBEmptyTrampoline;
  handlers->fExtStatusInt = ExtStatusTrampoline;
  handlers->fRxCAvailInt = RxCAvailTrampoline;
  handlers->fRxCSpecialInt = RxCSpecialTrampoline;
}

// ----- The service -----

constinit const TClassInfo TAsyncService::kClassInfo =
    MakeClassInfo<TAsyncService>("TAsyncService", "TCMService", "serv\0aser\0", 0x10000);

long TAsyncService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new TAsyncSerTool(serviceId);
  long result = StartCommTool(tool, serviceId, serviceInfo);
  delete tool;
  if (result != 0) return result;
  return OpenCommTool(serviceInfo->GetPortId(), options, this);
}

long TAsyncService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  if (size < sizeof(TCommToolReply)) return kCommToolUnknownRequest;
  return static_cast<TCommToolReply*>(event)->fResult;
}
