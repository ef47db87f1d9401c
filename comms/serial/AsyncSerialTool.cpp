/*
 * Moves bytes between client buffers and a serial chip through a send ring and a receive ring. The
 * task side fills and empties the rings, while the interrupt handlers, or DMA where the chip has
 * it, work at the chip's end. Handlers report to the task by setting bits in fPending, which
 * IHReqHandler collects and filters by fEnabled. State shared by both sides is changed inside a
 * TSerialFIQSection or in a handler. AllocateBuffers has to come before TurnOnSerChip, which
 * starts receive DMA only if it was prepared there.
 */
#include "comms/serial/AsyncSerialTool.h"

#include <algorithm>
#include <cstring>

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "base/Exceptions.h"
#include "comms/serial/SerialFIQSection.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/UserTime.h"
#include "kernel/host/FIQTimer.h"
#include "kernel/host/HostMachine.h"

namespace async_serial_tool {

constexpr long kAsyncOptionDone = 0;
constexpr long kAsyncOptionFailed = -1;
constexpr long kAsyncOptionNotSettable = -3;
constexpr long kAsyncNoMemory = -10007;
constexpr long kAsyncPowerFailed = -10059;

constexpr unsigned long kAsyncDiscardLabel = OptionLabel("sdsc");
constexpr unsigned long kAsyncDTRLabel = OptionLabel("sdtr");
constexpr unsigned long kAsyncEventEnablesLabel = OptionLabel("sevt");
constexpr unsigned long kAsyncIOStatsLabel = OptionLabel("sios");
constexpr unsigned long kAsyncMiscLabel = OptionLabel("smsc");
constexpr unsigned long kAsyncInputFlowLabel = OptionLabel("iflc");
constexpr unsigned long kAsyncOutputFlowLabel = OptionLabel("oflc");
constexpr unsigned long kAsyncBuffersLabel = OptionLabel("sbuf");
constexpr unsigned long kAsyncBreakFramingLabel = OptionLabel("sbkf");

// DMA commands.
constexpr unsigned long kAsyncDMAStart = 1;
constexpr unsigned long kAsyncDMAStop = 2;
constexpr unsigned long kAsyncDMASuspend = 3;
constexpr unsigned long kAsyncRxDMAStart = 17;
constexpr unsigned long kAsyncRxDMASync = 20;

// Bits of the enabled word besides the serial events.
constexpr unsigned long kAsyncEnabledPutRunning = kPendingOutputDry;
// The running bits equal the pending bits they belong to, so masking fPending with fEnabled drops
// an input or output notice when no get or put is running.
constexpr unsigned long kAsyncEnabledGetRunning = kPendingInput;

// The chip and the timer call plain functions with an untyped owner. The trampolines turn that
// owner back into the tool, so it must be the tool's own address.
TAsyncSerTool* AsyncOwner(void* owner) {
  return static_cast<TAsyncSerTool*>(owner);
}
void AsyncTxBEmptyTrampoline(void* owner) {
  AsyncOwner(owner)->TxBEmptyInt();
}
void AsyncExtStatusTrampoline(void* owner) {
  AsyncOwner(owner)->ExtStatusInt();
}
void AsyncRxCAvailTrampoline(void* owner) {
  AsyncOwner(owner)->RxCAvailInt();
}
void AsyncRxCSpecialTrampoline(void* owner) {
  AsyncOwner(owner)->RxCSpecialInt();
}
void AsyncTxDMATrampoline(void* owner) {
  AsyncOwner(owner)->TxDMAInterrupt();
}
void AsyncRxDMATrampoline(void* owner, unsigned long errors) {
  AsyncOwner(owner)->RxMultiByteInterrupt(errors);
}
void AsyncCarrierTimerTrampoline(void* owner, unsigned long) {
  AsyncOwner(owner)->CarrierTimerInterrupt();
}

int64_t AsyncNowUnits() {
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
  // More than 100 CTS changes before fCTSWindowEnd count as a storm in ExtStatusInt. The window is
  // measured in the units of GetClock.
  fCTSLimit = 100;
  fCTSWindow = 3686400;
  fCTSWindowEnd = AsyncNowUnits() + static_cast<int64_t>(fCTSWindow);
  // A working copy of the configured delay, which SetInputSendForIntDelay can replace for a time
  // without losing the configured value.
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
  // Set before the first allocation, so that DeallocateBuffers frees what exists even if a later
  // step fails.
  fBuffersAllocated = 1;
  // Send DMA needs both feature bits and no veto in the options. The ring is then allocated in
  // mode 2 instead of 1.
  const bool txDMA =
      !fMisc.fNoTxDMA && (fFeatures & kSerFeatureTxDMA) != 0 && (fFeatures & kSerFeatureTxDMAMode2) != 0;
  const unsigned char rxMode =
      (!fMisc.fNoRxDMA && (fFeatures & kSerFeatureRxDMA) != 0 && (fFeatures & kSerFeatureRxDMAMode2) != 0)
          ? 2
          : 1;
  // The marker count is kept between 1 and 4096, so a request for 0 still gives one marker.
  const long markers = static_cast<long>(std::min<unsigned long>(fBufferSizes.fReceiveMarks, 4096));
  long result = fReceiveRing.Allocate(fBufferSizes.fReceiveSize, static_cast<int>(std::max<long>(markers, 1)),
                                      rxMode, 0);
  if (result == 0) result = fSendRing.Allocate(fBufferSizes.fSendSize, 0, txDMA ? 2 : 1, 0);
  if (result != 0) return kAsyncNoMemory;

  const unsigned long size = fBufferSizes.fReceiveSize;
  const unsigned long quarter = size / 4;
  // Input flow control stops the other side above the high mark and releases it below the low one.
  // A ring of 4096 gives 3584 and 3072; a ring of 1024 gives 768 and 256, since 768 - 256 is not
  // above 512.
  fHighWater = size > 2051 ? size - 512 : size - quarter;
  fLowWater = fHighWater - quarter > 512 ? fHighWater - 512 : quarter;

  if (!fMisc.fNoRxDMA && (fFeatures & kSerFeatureRxDMA) != 0) {
    // DMA states: 0 is not in use, 1 ready, 2 running, and 3, for sending only, suspended. If the
    // setup fails the state stays 0 and bytes move one at a time through the handlers.
    if (fChip->InitRxDMA(&fReceiveRing, fLowWater, AsyncRxDMATrampoline) == 0) fRxDMAState = 1;
  }
  if (txDMA && fChip->InitTxDMA(&fSendRing, AsyncTxDMATrampoline) == 0) fTxDMAState = 1;

  if (fCarrierTimer == nullptr) {
    InitFIQTimer();
    TFIQTimer* timers = GetFIQTimerObject();
    TSerialFIQSection section;
    if (timers != nullptr) fCarrierTimer = timers->AcquireFIQTimer(AsyncCarrierTimerTrampoline, this);
  }
  // Without the timer a delayed carrier loss could not be reported, so the allocation as a whole
  // counts as failed.
  if (fCarrierTimer == nullptr) return kAsyncNoMemory;
  return 0;
}

void TAsyncSerTool::DeallocateBuffers() {
  if (fBuffersAllocated) {
    // Interrupts are held off so that no handler uses a ring while it is being freed.
    TSerialFIQSection section;
    fSendRing.Deallocate();
    fReceiveRing.Deallocate();
  }
  fBuffersAllocated = 0;
  fRxDMAState = fTxDMAState = 0;
  if (fCarrierTimer != nullptr) {
    TSerialFIQSection section;
    if (TFIQTimer* timers = GetFIQTimerObject()) timers->ReleaseFIQTimer(fCarrierTimer);
    fCarrierTimer = nullptr;
  }
}

// ----- Turning on and off -----

void TAsyncSerTool::ReadStatus() {
  unsigned long status = fChip->GetSerialStatus();
  // ExtStatusInt adjusts the status in the same way. The two must stay alike, or comparing a new
  // status with fStatus would show changes that never happened.
  if ((fFeatures & kSerFeatureOptionsAndEvents) == 0) status = (status & ~0x12ul) ^ kSerialCTS;
  if (status != kSerialChipGone) fStatus = status & 0xFF;
}

// Turns on only the status interrupts somebody needs. CTS is also needed for hardware output flow
// control, even with no CTS event enabled, because its interrupt is what updates fStoppedByCTS.
void TAsyncSerTool::ConfigureStatusSources() {
  const unsigned long enables = fEventEnables.fEnables;
  fChip->SetIntSourceEnable(kSerialSourceCarrier,
                            (enables & (kSerialEventCarrierLost | kSerialEventCarrierDetected)) != 0);
  fChip->SetIntSourceEnable(kSerialSourceCTS, (enables & (kSerialEventCTSDropped | kSerialEventCTSRaised |
                                                          kSerialEventCTSStorm)) != 0 ||
                                                  fOutputFlow.fUseHardFlowControl != 0);
  // Takes the present line levels as the base for the next comparison in ExtStatusInt.
  ReadStatus();
}

void TAsyncSerTool::ConfigureModemInterrupts() {
  if (fChip == nullptr) return;
  TSerialFIQSection section;
  ConfigureStatusSources();
}

// Sets up the chip, powers it on and then takes the first flow control state from the lines.
// fChipOn becomes 1 only at the end, so a failure leaves the tool marked as off.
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
    // Exceptions under evt.ex become the power failure code; others go on to the next handler out.
    if (!Subexception(e->name, "evt.ex")) handler.PassOn();
    result = kAsyncPowerFailed;
  }
  if (result != 0) return result;
  {
    TSerialFIQSection section;
    fChip->Reconfigure();
    // With software flow control on output, each incoming byte must pass DataInObserver, which
    // receive DMA would bypass. DMA then stays ready but is not started.
    if (fOutputFlow.fUseSoftFlowControl == 0 && fRxDMAState == 1) {
      fChip->RxDMAControl(kAsyncRxDMAStart);
      fRxDMAState = 2;
    }
    // With send DMA the transmitter-empty interrupt serves only priority characters, and
    // ContinueOutputIH turns it on when one has to wait.
    if (fTxDMAState != 0) fChip->SetIntSourceEnable(kSerialSourceTxEmpty, false);
    ConfigureStatusSources();
    // The CTS interrupt reports changes only, so the starting state is read from the line.
    if (fOutputFlow.fUseHardFlowControl != 0) fStoppedByCTS = HSKiOn() ? 0 : 1;
    fStoppedByXOFF = 0;
  }
  // The transmit driver goes on now unless it is to wait for the first output. Even then, an
  // active carrier or CTS line turns it on at once if the matching gate option is set.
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
  // Back to ready, so that the next TurnOnSerChip starts receive DMA again.
  if (fRxDMAState == 2) fRxDMAState = 1;
  fChipOn = 0;
}

// ----- Pending work -----

void TAsyncSerTool::PostPending(unsigned long bits, unsigned long delay) {
  // kPendingRequest marks a request already on its way. Bits posted meanwhile join that request,
  // so only the first post sends one and only its delay counts. IHReqHandler clears the mark
  // together with the bits.
  bool send = false;
  {
    TSerialFIQSection section;
    fPending |= bits;
    if ((fPending & kPendingRequest) == 0) {
      fPending |= kPendingRequest;
      send = true;
    }
  }
  if (send) TSerTool::IHRequest(delay);
}

// Posts no bits of its own, but goes through PostPending so that a request is never doubled.
void TAsyncSerTool::IHRequest(unsigned long delay) {
  PostPending(0, delay);
}

void TAsyncSerTool::IHReqHandler() {
  // Reads and clears in one step, so a bit set by an interrupt in between is not lost.
  unsigned long pending = Swap(&fPending, 0);
  // Tested before the mask below, which would remove this bit. Get and put are completed with the
  // error before the tool turns off and aborts.
  if ((pending & kPendingChipGone) != 0) {
    if (fGetClientBuffer != nullptr) DoGetComplete(kSerErrChipGone, 0);
    if (fPutClientBuffer != nullptr) DoPutComplete(kSerErrChipGone);
    TurnOff();
    StartAbort(kSerErrChipGone);
    return;
  }
  // Drops notices that are out of date, such as input posted just before its get was completed.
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
  // An empty time means no event is waiting yet, so the time of the first one is kept.
  if (fEventTime == TTime()) fEventTime = GetGlobalTime();
  // Posts only if a bit is new. An event that is already waiting to be fetched is not announced
  // twice.
  if (fPendingSerialEvents != before) PostSerialEvent();
}

// ----- Output -----

bool TAsyncSerTool::OutputStopped() const {
  return (fOutputFlow.fUseSoftFlowControl != 0 && fStoppedByXOFF != 0) ||
         (fOutputFlow.fUseHardFlowControl != 0 && fStoppedByCTS != 0);
}

// Runs at the start of a put and again from TxDataSent each time the ring has run dry. When there
// is nothing more to copy, the earlier bytes have therefore left the ring and the put is complete.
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
  // Set before output starts, so that a ring that runs dry at once is still reported.
  fEnabled |= kAsyncEnabledPutRunning;
  if (!fStartOfPut) {
    ContinueOutputST();
    return;
  }
  // Break framing, the repeat count and the switch to sending belong to the first part of a put;
  // later refills skip them.
  fStartOfPut = 0;
  fRepeatsLeft = fBreakFraming.fRepeatCount;
  if (fTurnRound) fChip->ConfigureForOutput(true);
  StartOutputST();
}

long TAsyncSerTool::FillOutputBuffer() {
  if (fPutBytesLeft == 0 || fPutClientBuffer == nullptr) return kSerialFillDone;
  // A repeat replays the ring from its start, so an empty ring is rewound before the data goes in.
  if (fBreakFraming.fRepeatCount != 0) {
    TSerialFIQSection section;
    if (fSendRing.BufferCount() == 0) fSendRing.Reset();
  }
  unsigned long wanted = std::min(fPutBytesLeft, fSendRing.BufferSpace());
  // CopyIn counts this down to the bytes it did not take. With 300 bytes left and room for 200,
  // 200 are asked for, 0 remain, and fPutBytesLeft becomes 100.
  unsigned long count = wanted;
  {
    TSerialFIQSection section;
    fSendRing.CopyIn(fPutClientBuffer, count);
  }
  unsigned long copied = wanted - count;
  fPutBytesLeft -= copied;
  return copied != 0 ? 0 : kSerialFillDone;
}

void TAsyncSerTool::StartOutputST() {
  TSerialFIQSection section;
  DoBreakFraming();
  ContinueOutputIH();
}

// The task's way into ContinueOutputIH, which expects interrupts to be held off already. Handlers
// call that one directly.
void TAsyncSerTool::ContinueOutputST() {
  TSerialFIQSection section;
  ContinueOutputIH();
}

// Gives the chip as much as it will take now. A priority character goes out even while output is
// stopped, since it tells the other side about our input and not about our output.
void TAsyncSerTool::ContinueOutputIH() {
  if (fChip == nullptr || !fBuffersAllocated) return;
  if (OutputStopped() && fPriorityChar == 0) return;
  if (fTxDMAState != 0) {
    if (fPriorityChar != 0) {
      if (!fChip->TxBufEmpty()) {
        // The chip cannot take the byte yet. The empty interrupt calls back through TxBEmptyInt,
        // and the character stays in fPriorityChar until then.
        fChip->SetIntSourceEnable(kSerialSourceTxEmpty, true);
        return;
      }
      fChip->PutByte(static_cast<uint8_t>(fPriorityChar & fDataMask));
      fPriorityChar = 0;
      fChip->SetIntSourceEnable(kSerialSourceTxEmpty, false);
    }
    if (OutputStopped()) return;
    if (fSendRing.BufferCount() == 0) {
      if ((fEnabled & kAsyncEnabledPutRunning) != 0) PostPending(kPendingOutputDry, 0);
    } else if (fTxDMAState != 2) {
      // Reached in state 1 or 3, so this both starts DMA and resumes it after a suspension.
      fChip->SetIntSourceEnable(kSerialSourceTxEmpty, false);
      fChip->TxDMAControl(kAsyncDMAStart);
      fTxDMAState = 2;
    }
    return;
  }
  unsigned char byte;
  // Fills the chip as far as it goes; TxBEmptyInt carries on from there.
  while (fChip->TxBufEmpty() && GetNextOutChar(&byte))
    fChip->PutByte(byte);
}

// Supplies the next byte in order of rank: the priority character, then nothing while output is
// stopped, then the ring. When the ring is empty and repeats are left, the same data is played
// again.
bool TAsyncSerTool::GetNextOutChar(unsigned char* byte) {
  if (fPriorityChar != 0) {
    *byte = static_cast<unsigned char>(fPriorityChar & fDataMask);
    fPriorityChar = 0;
    return true;
  }
  if (OutputStopped()) return false;
  if (fSendRing.BufferCount() == 0 && fRepeatsLeft != 0) {
    // A repeat count of 2 sends the data three times, once from the put itself and twice from
    // here, with break framing before each.
    --fRepeatsLeft;
    fSendRing.ResetStart();
    DoBreakFraming();
  }
  if (fSendRing.GetNextByte(byte) == kCircleBufEmpty) {
    // Tells the task to refill the ring or complete the put, through TxDataSent.
    if ((fEnabled & kAsyncEnabledPutRunning) != 0) PostPending(kPendingOutputDry, 0);
    return false;
  }
  *byte = static_cast<unsigned char>(*byte & fDataMask);
  return true;
}

// Sends a break of fBreakLength and then waits for fPause; either may be 0 and is then left out.
// It waits inside the caller, which may be an interrupt handler.
void TAsyncSerTool::DoBreakFraming() {
  const unsigned long length = fBreakFraming.fBreakLength;
  if (length != 0) {
    if ((fFeatures & kSerFeaturePollAllSent) != 0) {
      TDelayTimer timer;
      // Gives the last bytes up to twice the break length to leave the chip, since a break that
      // starts earlier would cut into them. A chip that cannot report this gets the break at once.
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
    // Under DMA this interrupt only means that a waiting priority character may go now.
    fChip->ResetTxBEmpty();
    ContinueOutputIH();
    return;
  }
  unsigned char byte;
  if (!fBuffersAllocated || !GetNextOutChar(&byte)) {
    // With no byte to write, the interrupt is reset explicitly.
    fChip->ResetTxBEmpty();
    return;
  }
  fChip->PutByte(byte);
  while (fChip->TxBufEmpty() && GetNextOutChar(&byte))
    fChip->PutByte(byte);
}

void TAsyncSerTool::TxDMAInterrupt() {
  // Back to ready first, because ContinueOutputIH does not start DMA while the state is 2.
  fTxDMAState = 1;
  // The same replay as in GetNextOutChar, which is not used under DMA.
  if (fRepeatsLeft != 0 && fSendRing.BufferCount() == 0) {
    --fRepeatsLeft;
    fSendRing.ResetStart();
    DoBreakFraming();
  }
  ContinueOutputIH();
}

void TAsyncSerTool::TxDataSent() {
  // The ring is checked again because it may have been filled since the notice was posted.
  if (fPutClientBuffer != nullptr && fSendRing.BufferCount() == 0) DoOutput();
}

void TAsyncSerTool::DoPutComplete(long result) {
  fEnabled &= ~kAsyncEnabledPutRunning;
  if (fTurnRound && fChip != nullptr) fChip->ConfigureForOutput(false);
  unsigned long count =
      fPutClientBuffer != nullptr ? static_cast<unsigned long>(fPutClientBuffer->Position()) : 0;
  PutComplete(result, count);
}

// Empties the send ring and cancels the repeats left. The answer is the number of bytes that were
// still in the ring, which KillPut needs for its count.
unsigned long TAsyncSerTool::FlushOutputBytes() {
  TSerialFIQSection section;
  unsigned long count = fSendRing.BufferCount();
  if (fTxDMAState == 2 || fTxDMAState == 3) {
    fChip->TxDMAControl(kAsyncDMAStop);
    fTxDMAState = 1;
  }
  fSendRing.FlushBytes();
  fRepeatsLeft = 0;
  return count;
}

void TAsyncSerTool::KillPut() {
  unsigned long flushed = FlushOutputBytes();
  if (fPutClientBuffer != nullptr) {
    fEnabled &= ~kAsyncEnabledPutRunning;
    if (fTurnRound && fChip != nullptr) fChip->ConfigureForOutput(false);
    // The position counts bytes copied into the ring, sent or not. At position 300 with 120
    // flushed, 180 are reported; a result below zero is reported as 0.
    long position = fPutClientBuffer->Position() - static_cast<long>(flushed);
    PutComplete(kCommToolKilled, position > 0 ? static_cast<unsigned long>(position) : 0);
  }
  KillPutComplete(0);
}

void TAsyncSerTool::SuspendTxDMA() {
  if (fTxDMAState == 2) {
    fChip->TxDMAControl(kAsyncDMASuspend);
    fTxDMAState = 3;
  }
}

// Puts one byte ahead of the ring's data. DMA is suspended first so the byte can be written
// directly, and ContinueOutputIH then resumes DMA unless output is stopped.
void TAsyncSerTool::PutPriorityCharacter(unsigned char byte) {
  fPriorityChar = byte;
  SuspendTxDMA();
  ContinueOutputIH();
}

// ----- Input -----

void TAsyncSerTool::HandleCharIn(unsigned char byte, unsigned long errors) {
  byte = static_cast<unsigned char>(byte & fDataMask);
  // Flow control characters are used up here and never reach the client. A byte that came with
  // errors is not taken for one, but stored with its errors.
  if (errors == 0 && DataInObserver(byte)) return;
  if (!fBuffersAllocated) return;
  long stored = errors != 0 ? fReceiveRing.PutNextByte(byte, errors) : fReceiveRing.PutNextByte(byte);
  // The ring had no room. The loss is counted and a marker goes in, so that the reader gets an
  // error at that place instead of an unnoticed gap.
  if (stored != kCircleBufDone) {
    errors |= kSerialRingOverrun;
    fReceiveRing.PutEOM(kRingOverrunMarker);
  }
  if (errors != 0) UpdateStats(errors);
  if (fInputFlow.fUseHardFlowControl != 0 || fInputFlow.fUseSoftFlowControl != 0) DoInputFlowControl();
  // One waiting notice is enough for many bytes, and the delay lets more arrive before the task
  // runs.
  if ((fEnabled & kAsyncEnabledGetRunning) != 0 && (fPending & kPendingInput) == 0)
    PostPending(kPendingInput, fInputNotifyDelay);
}

// Answers true if the byte was XON or XOFF and has been acted on. XOFF has to suspend DMA
// explicitly, while output byte by byte stops by itself at the check in GetNextOutChar.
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

// Asks the other side to stop once the ring is above the high mark. The two flags keep the line
// and the XOFF from being used again for each further byte until AfterInputFlowControl takes them
// back.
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
  // A chip with a FIFO may hold more bytes behind this one, so it is emptied in the same
  // interrupt.
  if ((fFeatures & kSerFeatureRxFIFO) != 0) EmptyInFIFO();
}

void TAsyncSerTool::RxCSpecialInt() {
  if (fChip == nullptr) return;
  unsigned char byte = 0;
  unsigned long errors;
  if ((fFeatures & kSerFeatureRxFIFO) != 0) {
    errors = fChip->GetByteAndStatus(&byte);
  } else {
    // The status is taken before the byte, so that it is that byte's status and not the next
    // one's.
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

// DMA has already put the bytes into the ring, so only the bookkeeping of HandleCharIn is left:
// error counts, input flow control and the notice to the task.
void TAsyncSerTool::RxMultiByteInterrupt(unsigned long errors) {
  if (errors != 0) UpdateStats(errors);
  if (fInputFlow.fUseHardFlowControl != 0 || fInputFlow.fUseSoftFlowControl != 0) DoInputFlowControl();
  if ((fEnabled & kAsyncEnabledGetRunning) != 0 && (fPending & kPendingInput) == 0)
    PostPending(kPendingInput, fInputNotifyDelay);
}

// Brings the ring up to date with running DMA. Callers do this inside the section before they
// count, copy or flush.
void TAsyncSerTool::SyncInputBuffer() {
  if (fRxDMAState == 2 && fChip != nullptr) fChip->RxDMAControl(kAsyncRxDMASync);
}

void TAsyncSerTool::FlushInputBytes() {
  TSerialFIQSection section;
  SyncInputBuffer();
  fReceiveRing.FlushBytes();
}

long TAsyncSerTool::BytesAvailable(unsigned long& count) {
  TSerialFIQSection section;
  SyncInputBuffer();
  count = fReceiveRing.BufferCount();
  return 0;
}

// Serves the current get from the ring. Should completing one get bring in another, the loop goes
// on with that buffer, while fInputBusy turns nested calls away.
void TAsyncSerTool::DoInput() {
  if (fInputBusy) return;
  fInputBusy = 1;
  // An immediate get with threshold 0 does not wait: an empty ring completes it at once with
  // kSerErrNothingReceived.
  if (fGetImmediateFlag && fGetImmediateThreshold == 0) {
    unsigned long count;
    {
      TSerialFIQSection section;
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
    // Set before the ring is read, so that a byte arriving just after the copy still posts a
    // notice.
    fEnabled |= kAsyncEnabledGetRunning;
    unsigned long count = 0;
    long result;
    {
      TSerialFIQSection section;
      SyncInputBuffer();
      result = EmptyInputBuffer(&count);
    }
    if (result == kSerialFrameEnd) {
      DoGetComplete(0, 1);
    } else if (result == kSerialBufferFull) {
      DoGetComplete(0, 0);
    } else if (result == 0) {
      // Not enough data yet. The get stays marked as running and RxDataAvailable comes back here.
      break;
    } else {
      DoGetComplete(result, 0);
    }
  }
  AfterInputFlowControl();
  fInputBusy = 0;
}

// Undoes DoInputFlowControl once the ring is below the low mark. The gap between the marks
// prevents constant switching: a ring of 4096 stops above 3584 and is released only below 3072.
void TAsyncSerTool::AfterInputFlowControl() {
  if (fInputFlow.fUseHardFlowControl == 0 && fInputFlow.fUseSoftFlowControl == 0) return;
  TSerialFIQSection section;
  if (fReceiveRing.BufferCount() >= fLowWater) return;
  if (fHSKoLowered) {
    fHSKoLowered = 0;
    fChip->SetSerialOutputs(kSerialOutputHSKo);
  }
  if (fXOFFSent) {
    fXOFFSent = 0;
    // An XOFF still waiting to go out is overwritten by the XON. An XON already waiting is not
    // queued again.
    if (fPriorityChar != fInputFlow.fXonChar) PutPriorityCharacter(fInputFlow.fXonChar);
  }
}

// Copies what the ring has into the client buffer and tells DoInput how the get stands. CopyOut
// counts `room` down, so the difference from `asked` is the number of bytes moved.
long TAsyncSerTool::EmptyInputBuffer(unsigned long* count) {
  if (fGetClientBuffer == nullptr) return 0;
  unsigned long room = static_cast<unsigned long>(fGetClientBuffer->GetSize() - fGetClientBuffer->Position());
  unsigned long info = 0;
  unsigned long asked = room;
  long result = fReceiveRing.CopyOut(fGetClientBuffer, room, &info);
  unsigned long copied = asked - room;
  *count = copied;
  if (result == kCircleBufEndOfMessage) {
    // A frame end marker completes the get normally; another marker, such as the one for an
    // overrun, ends it with an error.
    if (info == kFrameEndMarker) return kSerialFrameEnd;
    return kSerErrReceiveError;
  }
  if (fGetImmediateFlag) {
    // The threshold shrinks with each part. With 10 wanted, 4 bytes leave 6 and the get waits; 7
    // more reach it and the get completes, although its buffer may have room left.
    const bool reached = fGetImmediateThreshold <= copied;
    fGetImmediateThreshold = reached ? 0 : fGetImmediateThreshold - copied;
    return reached ? kSerialBufferFull : 0;
  }
  return room == 0 ? kSerialBufferFull : 0;
}

void TAsyncSerTool::DoGetComplete(long result, unsigned char endOfFrame) {
  fEnabled &= ~kAsyncEnabledGetRunning;
  unsigned long count =
      fGetClientBuffer != nullptr ? static_cast<unsigned long>(fGetClientBuffer->Position()) : 0;
  GetComplete(result, endOfFrame, count);
}

// The get is completed first, with the count it had reached. The ring is then flushed, whether or
// not there was a get.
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
    // With no chip the handlers return early. The rest needs the task, so only a bit is posted and
    // IHReqHandler ends the get and put.
    fChip = nullptr;
    fFeatures = 0;
    PostPending(kPendingChipGone, 0);
    return;
  }
  if ((fFeatures & kSerFeatureOptionsAndEvents) == 0) status = (status & ~0x12ul) ^ kSerialCTS;
  fChip->ResetSerialStatus();
  status &= 0xFF;
  // Only lines that differ from the last status are acted on, which is why fStatus is replaced on
  // each interrupt.
  const unsigned long changed = status ^ fStatus;
  fStatus = status;
  unsigned long events = 0;
  if ((changed & kSerialCTS) != 0) {
    const bool high = HSKiOn();
    // Updated before ContinueOutputIH runs, which would otherwise still find output stopped.
    if (fOutputFlow.fUseHardFlowControl != 0) fStoppedByCTS = high ? 0 : 1;
    if (high)
      ContinueOutputIH();
    else
      SuspendTxDMA();
    // Every change is counted, but the limit matters only on chips with the storm check. With
    // limit 100 the 101st change looks at the clock: inside the window the CTS interrupt is turned
    // off and a storm is reported, later only a new window begins.
    if (++fCTSChanges > fCTSLimit && (fFeatures & kSerFeatureCTSStormCheck) != 0) {
      fCTSChanges = 0;
      const int64_t now = AsyncNowUnits();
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
      // The carrier is back, so a loss still being timed is called off.
      if (fEventEnables.fCarrierLossDelay != 0 && fCarrierTimer != nullptr) {
        if (TFIQTimer* timers = GetFIQTimerObject()) timers->ResetFIQTimer(fCarrierTimer);
      }
    } else if ((fEventEnables.fEnables & kSerialEventCarrierLost) != 0) {
      // Without a delay the loss is reported at once. Otherwise the timer starts and
      // CarrierTimerInterrupt reports the loss when it runs out, so a short dropout stays unseen.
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
  // Nothing is sent if the enabled events were already pending. The bits are set above, so
  // PostPending only has to see that a request is on its way.
  if (fPending != before) {
    if (fEventTime == TTime()) fEventTime = GetGlobalTime();
    PostPending(0, 0);
  }
}

// Reports the delayed carrier loss unless the event has been disabled since or is already pending.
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

// Answers the error counts since the last call and the present line levels. The counts start again
// from 0, so each error appears in one report.
void TAsyncSerTool::GetStats(TCMOSerialIOStats* option) {
  fStats.fCarrierDetect = GPiOn() ? 1 : 0;
  fStats.fCTS = HSKiOn() ? 1 : 0;
  option->CopyDataFrom(&fStats);
  ResetStats();
}

// ----- Flow control and event options -----

void TAsyncSerTool::SetInputFlowControl(const TCMOInputFlowControlParms* option) {
  // The old settings are saved because the copy below overwrites them.
  const unsigned char oldSoft = fInputFlow.fUseSoftFlowControl;
  const unsigned char oldHard = fInputFlow.fUseHardFlowControl;
  if (!fChipOn) {
    fInputFlow.CopyDataFrom(option);
    return;
  }
  TSerialFIQSection section;
  fInputFlow.CopyDataFrom(option);
  // The other side was told to stop and AfterInputFlowControl may no longer run, so the XON has to
  // go out now. The hardware line below is raised again for the same reason.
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
  // A separate copy lets each setting be compared with the one in force, so only real changes have
  // effects.
  incoming.CopyDataFrom(option);
  TSerialFIQSection section;
  fOutputFlow.fXonChar = incoming.fXonChar;
  fOutputFlow.fXoffChar = incoming.fXoffChar;
  if (incoming.fUseSoftFlowControl != fOutputFlow.fUseSoftFlowControl) {
    fOutputFlow.fUseSoftFlowControl = incoming.fUseSoftFlowControl;
    fStoppedByXOFF = 0;
    if (fRxDMAState != 0) {
      // Receive DMA gives way when software flow control comes on, because DataInObserver must see
      // the bytes, and it starts again when that goes off.
      if (fOutputFlow.fUseSoftFlowControl != 0 && fRxDMAState == 2) {
        fChip->RxDMAControl(kAsyncDMAStop);
        fRxDMAState = 1;
      } else if (fOutputFlow.fUseSoftFlowControl == 0) {
        fChip->RxDMAControl(kAsyncRxDMAStart);
        fRxDMAState = 2;
      }
    }
    // Sends on what an earlier XOFF was holding back.
    ContinueOutputIH();
  }
  if (incoming.fUseHardFlowControl != fOutputFlow.fUseHardFlowControl) {
    fOutputFlow.fUseHardFlowControl = incoming.fUseHardFlowControl;
    ConfigureStatusSources();
    if (fOutputFlow.fUseHardFlowControl != 0) {
      // Hardware control may come on while CTS is already low. No change interrupt would report
      // that, so the level is read here.
      fStoppedByCTS = HSKiOn() ? 0 : 1;
    } else {
      fStoppedByCTS = 0;
      ContinueOutputIH();
    }
  }
}

void TAsyncSerTool::SetEventEnables(const TCMOSerialEventEnables* option) {
  TSerialFIQSection section;
  fEventEnables.CopyDataFrom(option);
  // Replaces the event bits but keeps the running bits of a get or put in progress.
  fEnabled = (fEnabled & ~kSerialEventBits) | (fEventEnables.fEnables & kSerialEventBits);
  if (fChipOn && fChip != nullptr) ConfigureStatusSources();
}

// ----- Options -----

long TAsyncSerTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  const bool set = IsSetOpCode(opCode);
  const bool getDefault = opCode == kOptionOpGetDefault;
  // Answers a request from one of two sources: a newly built option for the defaults, or the
  // tool's own copy for the current values.
  auto answer = [&](const TOption& fresh, const TOption& copy) {
    option->CopyDataFrom(getDefault ? &fresh : &copy);
    return kAsyncOptionDone;
  };
  switch (label) {
    case kAsyncDiscardLabel: {
      // A discard is a command and not a setting, so only a required set is accepted, and only
      // while the chip is on. The first byte flushes input, the second output; a missing byte
      // flushes nothing.
      if (opCode != kOptionOpSetRequired || !fChipOn) return kAsyncOptionFailed;
      if (option->Length() >= 1 && option->Data()[0] != 0) FlushInputBytes();
      if (option->Length() >= 2 && option->Data()[1] != 0) FlushOutputBytes();
      return kAsyncOptionDone;
    }
    case kAsyncDTRLabel: {
      if (set) {
        if (!fChipOn || option->Length() < 1) return kAsyncOptionFailed;
        if (option->Data()[0] != 0)
          SetSerialOutputs(kSerialOutputDTR, 0);
        else
          SetSerialOutputs(0, kSerialOutputDTR);
        return kAsyncOptionDone;
      }
      TCMOSerialDTRControl value;
      // For the default, the value from the option's constructor stands.
      if (!getDefault) value.fDTRAsserted = (GetSerialOutputs() & kSerialOutputDTR) != 0 ? 1 : 0;
      option->CopyDataFrom(&value);
      return kAsyncOptionDone;
    }
    case kAsyncEventEnablesLabel: {
      if (set) {
        TCMOSerialEventEnables value;
        value.CopyDataFrom(option);
        SetEventEnables(&value);
        return kAsyncOptionDone;
      }
      return answer(TCMOSerialEventEnables(), fEventEnables);
    }
    case kAsyncIOStatsLabel: {
      if (set) return kAsyncOptionNotSettable;
      // Only the current values can be asked for, and asking resets the counts.
      if (opCode != kOptionOpGetCurrent) return kAsyncOptionFailed;
      TCMOSerialIOStats value;
      {
        // Held so that an error interrupt cannot add a count between the copy and the reset.
        TSerialFIQSection section;
        GetStats(&value);
      }
      option->CopyDataFrom(&value);
      return kAsyncOptionDone;
    }
    case kAsyncMiscLabel: {
      if (set) {
        fMisc.CopyDataFrom(option);
        fInputNotifyDelay = fMisc.fRxNotifyDelay;
        return kAsyncOptionDone;
      }
      return answer(TCMOSerialMiscConfig(), fMisc);
    }
    case kAsyncInputFlowLabel: {
      if (set) {
        TCMOInputFlowControlParms value;
        value.CopyDataFrom(option);
        SetInputFlowControl(&value);
        return kAsyncOptionDone;
      }
      return answer(TCMOInputFlowControlParms(), fInputFlow);
    }
    case kAsyncOutputFlowLabel: {
      if (set) {
        TCMOOutputFlowControlParms value;
        value.CopyDataFrom(option);
        SetOutputFlowControl(&value);
        return kAsyncOptionDone;
      }
      return answer(TCMOOutputFlowControlParms(), fOutputFlow);
    }
    case kAsyncBuffersLabel: {
      if (set) {
        // The rings are made with these sizes, so they can change only before AllocateBuffers or
        // after DeallocateBuffers.
        if (fBuffersAllocated) return kAsyncOptionFailed;
        TCMOSerialBuffers value;
        value.CopyDataFrom(option);
        // Rings of at least a few bytes and at most what one block may hold.
        if (value.fSendSize < 8 || value.fReceiveSize < 8 || value.fSendSize > 0x100000 ||
            value.fReceiveSize > 0x100000)
          return kAsyncOptionFailed;
        // Stored only after both sizes have passed, so a refused option leaves the old ones in
        // force.
        fBufferSizes = value;
        return kAsyncOptionDone;
      }
      return answer(TCMOSerialBuffers(), fBufferSizes);
    }
    case kAsyncBreakFramingLabel: {
      if (set) {
        fBreakFraming.CopyDataFrom(option);
        return kAsyncOptionDone;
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

// Adds the tool's own options at the end of the array and then the base class's. An insertion that
// fails ends the work with its error, and the options added before it stay in the array.
long TAsyncSerTool::AddCurrentOptions(TOptionArray* options) {
  long result = options->InsertOptionAt(options->GetArrayCount(), &fInputFlow);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &fOutputFlow);
  if (result == 0) result = options->InsertOptionAt(options->GetArrayCount(), &fBreakFraming);
  if (result != 0) return result;
  return TSerTool::AddCurrentOptions(options);
}

void TAsyncSerTool::GetChannelIntHandlers(SCCChannelInts* handlers) {
  handlers->fTxBEmptyInt = AsyncTxBEmptyTrampoline;
  handlers->fExtStatusInt = AsyncExtStatusTrampoline;
  handlers->fRxCAvailInt = AsyncRxCAvailTrampoline;
  handlers->fRxCSpecialInt = AsyncRxCSpecialTrampoline;
}

// ----- The service -----

constinit const TClassInfo TAsyncService::kClassInfo =
    MakeClassInfo<TAsyncService>("TAsyncService", "TCMService", "serv\0aser\0", 0x10000);

// Only begins the opening. The outcome comes later as an event, from which DoneStarting takes the
// result.
long TAsyncService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new TAsyncSerTool(serviceId);
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long TAsyncService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}
