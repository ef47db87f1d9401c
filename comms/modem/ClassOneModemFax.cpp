// The class-one modem tool's fax data path: HDLC frames and page data sent and received as packets
// for the fax tool's control requests, the fill that keeps a class 1 modem fed while page data is late,
// class 2 page reception and the class 2 commands.
#include <algorithm>
#include <cstring>
#include <new>

#include "comms/modem/ClassOneModem.h"
#include "comms/serial/FramedSerialTool.h"
#include "comms/tools/CommErrors.h"
#include "kernel/host/KernelErrors.h"

namespace {

// Packet steps.
constexpr unsigned long kC1fStepSilence = 2;
constexpr unsigned long kC1fStepTransmitCommand = 4;
constexpr unsigned long kC1fStepReceiveCommand = 5;
constexpr unsigned long kC1fStepPut = 6;
constexpr unsigned long kC1fStepLastFrameResult = 7;
constexpr unsigned long kC1fStepGet = 8;
constexpr unsigned long kC1fStepHDLCResult = 9;
// C1PktContinue answers this step itself, before it looks at the result, so C1PktStep has no case
// for it.
constexpr unsigned long kC1fStepAbort = 10;
constexpr unsigned long kC1fStepPageResult = 11;

constexpr uint8_t kC1fDC1 = 0x11;
constexpr uint8_t kC1fDC2 = 0x12;

// Input notification delays.
constexpr unsigned long kC1fPageInputDelay = 184300;  // 50 ms

}  // namespace

// ----- The request -----

unsigned long TClassOneModem::RequestWord(size_t offset) const {
  // The offset counts bytes, not words. A word beyond the end of a short record reads as 0,
  // because TakeRequest clears fRequest before it copies.
  unsigned long value = 0;
  std::memcpy(&value, fRequest + offset, sizeof value);
  return value;
}

// The list pointer is stored at byte 48 of the request. A null pointer is replaced by fEmptyList,
// so the framed put and get are handed a list in either case.
CBufferList* TClassOneModem::RequestBuffer() {
  CBufferList* buffer = nullptr;
  std::memcpy(&buffer, fRequest + 48, sizeof buffer);
  return buffer != nullptr ? buffer : &fEmptyList;
}

// Copies the request from the receive area; a shorter record leaves the missing words 0.
bool TClassOneModem::TakeRequest() {
  std::memset(fRequest, 0, sizeof fRequest);
  // The announced size is cut twice, to the size of fRequest and to the size of fReceiveArea, so
  // the copy stays inside both whichever is the smaller.
  const size_t size = std::min<size_t>(fChannels[kCommToolControlChannel].fRequestSize, sizeof fRequest);
  std::memcpy(fRequest, fReceiveArea, std::min(size, sizeof fReceiveArea));
  fFaxControl = RequestCode();
  return true;
}

// fFaxControl is cleared before CompleteRequest, so code reached from the completion already finds
// no fax control open.
void TClassOneModem::AnswerRequest(long result) {
  fFaxControl = 0;
  fCmdReply.fResult = result;
  CompleteRequest(kCommToolControlChannel, result, fCmdReply);
}

// Takes the line from the client's get and put channels for the length of a frame or page. If
// either channel is serving a request it changes nothing and returns busy, so the caller has
// nothing to undo and only answers the error.
long TClassOneModem::BlockGetAndPutChannel() {
  if (fChannels[kCommToolGetChannel].fBusy != 0 || fChannels[kCommToolPutChannel].fBusy != 0)
    return kModemErrBusyNow;
  SetChannelFilter(kCommToolGetRequestType | kCommToolPutRequestType, 0);
  fPktBlocked = 1;
  return 0;
}

void TClassOneModem::UnblockGetAndPutChannel() {
  fPktBlocked = 0;
  // A channel serving a request keeps its filter bit off until that request ends.
  if (fChannels[kCommToolGetChannel].fBusy == 0) SetChannelFilter(kCommToolGetRequestType, 1);
  if (fChannels[kCommToolPutChannel].fBusy == 0) SetChannelFilter(kCommToolPutRequestType, 1);
}

// ----- Dispatch -----

void TClassOneModem::DoControl(unsigned long code, unsigned long type) {
  // The test relies on the fax codes lying between kModemTransmitHDLC and kModemClass2Last. A new
  // fax code outside that range would go to TMNP and leave fCurrentControlCode as it was.
  if (code < kModemTransmitHDLC || code > kModemClass2Last) {
    TMNP::DoControl(code, type);
    return;
  }
  fCurrentControlCode = code;
  switch (code) {
    case kModemTransmitHDLC:
    case kModemTransmitPage:
      DoTransPkt();
      return;
    case kModemReceiveHDLC:
    case kModemReceivePage:
      DoRecvPkt();
      return;
    case kModemClass2ReceivePage:
      C2ModemRecvPgData();
      return;
    default:
      C2DoCommand(code);
      return;
  }
}

// ----- Packets -----

void TClassOneModem::C1PktComplete(long result) {
  // While kModemPktDataPhase is set, more packets of the same frame or page are to come, so the
  // client's channels stay blocked between them. Code that ends a frame must clear the flag before
  // it calls this method.
  if ((fModemFlags & kModemPktDataPhase) == 0 && fPktBlocked != 0) UnblockGetAndPutChannel();
  // The receive flag is read before it is cleared. A reception reports fPktEndOfFrame in fData[0],
  // which tells the caller whether it has to ask for the rest.
  const bool reception = (fModemFlags & kModemPktReceive) != 0;
  fModemFlags &= ~(kModemPktTransmit | kModemPktReceive);
  if (reception) fCmdReply.fData[0] = fPktEndOfFrame;
  AnswerRequest(result);
}

void TClassOneModem::DoTransPkt() {
  if (ShouldAbort(0, 0) != 0) return;
  if (!IsConnected()) {
    AnswerRequest(kModemErrCarrierLost);
    return;
  }
  TakeRequest();
  fModemFlags |= kModemPktTransmit;
  // A transmission ends any reception that was read in parts. Without this, the next receive
  // request would take itself for the continuation of an old frame and send no receive command.
  fModemFlags &= ~kModemPktContinues;
  // In the data phase the modem is already taking data, so the packet goes straight to the line. A
  // class 2 page needs no command here either: C2DoCommand has sent its +FDT.
  if ((fModemFlags & kModemPktDataPhase) != 0 || Class2()) {
    C1PktPutBytes();
    return;
  }
  // Nothing was blocked, so the transmit flag is taken back by hand and the request is answered
  // directly.
  if (long result = BlockGetAndPutChannel()) {
    fModemFlags &= ~kModemPktTransmit;
    AnswerRequest(result);
    return;
  }
  // After answering, a class 1 modem is already sending carrier, so the first frame goes out
  // without a transmit command. The flag works once and is exchanged for kModemCarrierKept.
  if ((fModemFlags & kModemFaxAnswered) != 0) {
    fModemFlags &= ~kModemFaxAnswered;
    fModemFlags |= kModemCarrierKept;
    C1PktPutBytes();
    return;
  }
  // The previous frame ended with CONNECT instead of OK (see kC1fStepLastFrameResult), so the
  // modem already waits for this one. Neither silence nor a command may come between them.
  if ((fModemFlags & kModemCarrierKept) != 0) {
    C1PktPutBytes();
    return;
  }
  // In a transmit request byte 56 holds the silence before the command; receive requests carry
  // their watchdog in the same place. With 0 the command is written at once.
  const unsigned long silence = RequestWord(56);
  if (silence == 0) {
    C1PktTransCmd();
    return;
  }
  fPacketStep = kC1fStepSilence;
  if (long result = PostTimer(kModemTimerSilence, silence)) C1PktComplete(result);
}

void TClassOneModem::C1PktTransCmd() {
  if (fCmdReply.fResultCode == kRspText) {
    C1PktComplete(kModemErrErrorResponse);
    return;
  }
  // The step is set before the command is written, so that the response finds the right case in
  // C1PktStep.
  fPacketStep = kC1fStepTransmitCommand;
  const unsigned long code = RequestCode();
  long command = 0;
  if (code == kModemTransmitHDLC) {
    command = kCmdFTH;
  } else if (code == kModemTransmitPage) {
    command = kCmdFTM;
  } else {
    C1PktComplete(kModemErrBadControl);
    return;
  }
  if (long result = BeginModemCommand(command)) C1PktComplete(result);
}

// Flow control is turned on only for the direction in use, the other one gets default parameters.
// A locked port speed selects hard flow control, an unlocked one soft.
void TClassOneModem::SetPacketFlowControl(bool sending) {
  TCMOOutputFlowControlParms out;
  TCMOInputFlowControlParms in;
  const bool hard = (fModemFlags & kModemLockedSpeed) != 0;
  if (sending) {
    (hard ? out.fUseHardFlowControl : out.fUseSoftFlowControl) = 1;
  } else {
    (hard ? in.fUseHardFlowControl : in.fUseSoftFlowControl) = 1;
  }
  SetOutputFlowControl(&out);
  SetInputFlowControl(&in);
}

// Sends one packet of a frame or page. The first packet sets flow control, starts the fill for a
// class 1 page and opens the data phase; later packets skip this because kModemPktDataPhase is
// set.
void TClassOneModem::C1PktPutBytes() {
  const unsigned long code = RequestCode();
  if ((fModemFlags & kModemPktDataPhase) == 0) {
    SetPacketFlowControl(true);
    // The fill belongs to class 1 page data: a class 2 modem paces the page itself.
    if (code == kModemTransmitPage && !Class2()) {
      if (long result = ZeroStuffingInit()) {
        C1PktComplete(result);
        return;
      }
    }
    // Set only after the fill has its buffer: if that allocation fails, the data phase is still
    // closed and C1PktComplete gives the channels back.
    fModemFlags |= kModemCarrierKept | kModemPktDataPhase;
  }
  // Real data goes before fill. A fill put under way is killed, and kModemFillKilling keeps
  // ZeroStuffingPutComplete from starting another meanwhile. kModemFillDataPut then holds the fill
  // back until the data put has ended.
  if ((fZSState & kModemFillActive) != 0) {
    if ((fZSState & kModemFillPut) != 0) {
      fZSState |= kModemFillKilling;
      TFramedAsyncSerTool::KillPut();
      fZSState &= ~kModemFillKilling;
    }
    fZSState |= kModemFillDataPut;
  }
  // The line takes one put at a time (a class 2 page does not block the client's channels).
  if (fPutClientBuffer != nullptr) {
    fPacketStep = 0;
    C1PktComplete(kModemErrBusyNow);
    return;
  }
  fPacketStep = kC1fStepPut;
  // Byte 64 marks the last packet of the frame or page. It ends the frame here, and C1PktStep
  // tests it again when the put completes.
  TSerTool::PutFramedBytes(RequestBuffer(), fRequest[64]);
}

// Common start of the class 1 and class 2 receptions. After a false return the caller must do
// nothing more with the request.
bool TClassOneModem::BeginPacketReception() {
  if (ShouldAbort(0, 0) != 0) return false;
  if (!IsConnected()) {
    AnswerRequest(kModemErrCarrierLost);
    return false;
  }
  if (long result = BlockGetAndPutChannel()) {
    AnswerRequest(result);
    return false;
  }
  TakeRequest();
  // Receiving gives up a carrier kept from sending, so the next transmission has to send its
  // command again.
  fModemFlags = (fModemFlags & ~kModemCarrierKept) | kModemPktReceive;
  fPktEndOfFrame = 0;
  return true;
}

void TClassOneModem::DoRecvPkt() {
  if (!BeginPacketReception()) return;
  // After dialling, a class 1 modem goes into HDLC reception by itself, so the first receive
  // request reads at once. A receive command here would break off the frame that is arriving.
  if ((fModemFlags & kModemFaxOriginated) != 0) {
    fModemFlags &= ~(kModemCarrierKept | kModemFaxOriginated);
    C1PktGetBytes();
    return;
  }
  if ((fModemFlags & kModemPktContinues) != 0) {
    C1PktGetBytes();
    return;
  }
  fPacketStep = kC1fStepReceiveCommand;
  const unsigned long code = RequestCode();
  long command = 0;
  if (code == kModemReceiveHDLC) {
    command = kCmdFRH;
  } else if (code == kModemReceivePage) {
    command = kCmdFRM;
  } else {
    C1PktComplete(kModemErrBadControl);
    return;
  }
  if (long result = BeginModemCommand(command)) C1PktComplete(result);
}

void TClassOneModem::C1PktGetBytes() {
  const unsigned long code = RequestCode();
  if ((fModemFlags & kModemPktContinues) == 0) SetPacketFlowControl(false);
  long result = 0;
  if (code == kModemReceiveHDLC) {
    result = PostTimer(kModemTimerHDLCWatchdog, 3000);
  } else {
    // A watchdog of 0 ms would end the reception before any byte: 0 means none.
    const unsigned long watchdog = RequestWord(56);
    if (watchdog != 0) result = PostTimer(kModemTimerDataWatchdog, watchdog);
    SetInputSendForIntDelay(kC1fPageInputDelay);
  }
  // The line takes one get at a time. A watchdog may already be running at this point, which is
  // why the failure path aborts the timer before it answers.
  if (result == 0 && fGetClientBuffer != nullptr) result = kModemErrBusyNow;
  if (result != 0) {
    AbortTimer();
    C1PktComplete(result);
    return;
  }
  fPacketStep = kC1fStepGet;
  TSerTool::GetFramedBytes(RequestBuffer());
}

// The error of a response where another was expected: its own, or -24005.
namespace {
long C1fUnexpected(long code) {
  const long error = CheckForErrorResult(code);
  return error != 0 ? error : kModemErrErrorResponse;
}
}  // namespace

// The result line after a frame or page: OK gives `okResult`, NO CARRIER `noCarrierResult`, ERROR a
// failed frame check, any other line its error or -24005.
void TClassOneModem::C1PktResult(long code, long okResult, long noCarrierResult) {
  long result = 0;
  if (code == kRspOK) {
    result = okResult;
  } else if (code == kRspNoCarrier) {
    result = noCarrierResult;
  } else if (code == kRspError) {
    result = kModemErrFrameCheck;
  } else {
    result = C1fUnexpected(code);
  }
  C1PktComplete(result);
}

void TClassOneModem::C1PktContinue(long result) {
  // C1PktAbort kills puts, gets and commands, and their completions can arrive here. They are
  // dropped, so that only the abort itself ends the request.
  if ((fModemFlags & kModemPktAborting) != 0) return;
  if (fPacketStep == kC1fStepAbort) {
    fPacketStep = 0;
    // The flag tells a client's kill from an abort for another reason: the first gives
    // kModemErrKilled, the second kModemErrNoCarrier. The packet request is answered before the
    // kill request.
    const bool killed = (fModemFlags & kModemPktKilled) != 0;
    fModemFlags &= ~(kModemPktKilled | kModemPktNoData);
    C1PktComplete(killed ? kModemErrKilled : kModemErrNoCarrier);
    if (killed) KillRequestComplete(kCommToolControlRequestType, result);
    return;
  }
  if (result != 0) {
    const unsigned long code = RequestCode();
    // A receive error in a page closes only the data phase. A missing response gets a more exact
    // error and leaves the flags alone. Any other error also drops the kept carrier and the
    // continuation, so the next packet starts with a new command.
    if (result == kSerErrReceiveError && (code == kModemTransmitPage || code == kModemReceivePage)) {
      fModemFlags &= ~kModemPktDataPhase;
    } else if (result == kModemErrNoResponse) {
      result =
          fPacketStep == kC1fStepGet && code == kModemReceiveHDLC ? kModemErrNoHDLC : kModemErrErrorResponse;
    } else {
      fModemFlags &= ~(kModemCarrierKept | kModemPktDataPhase | kModemPktContinues);
    }
    SetInputSendForIntDelay(InputDelay3ms());
    AbortTimer();
    // The page failed: no fill follows it.
    ZeroStuffingDeinit();
    fPacketStep = 0;
    C1PktComplete(result);
    return;
  }
  C1PktStep(fCmdReply.fResultCode);
}

// Takes the packet on from the step that has just succeeded. Where a branch ends the request,
// fPacketStep is settled before C1PktComplete, so a step set by a following request is not
// overwritten.
void TClassOneModem::C1PktStep(long code) {
  const unsigned long control = RequestCode();
  switch (fPacketStep) {
    case kC1fStepTransmitCommand:
      if (code == kRspConnect) {
        C1PktPutBytes();
        return;
      }
      fPacketStep = 0;
      C1PktComplete(C1fUnexpected(code));
      return;
    case kC1fStepReceiveCommand:
      if (code == kRspConnect) {
        C1PktGetBytes();
        return;
      }
      fPacketStep = 0;
      C1PktComplete(C1fUnexpected(code));
      return;
    case kC1fStepPut: {
      const bool last = fRequest[64] != 0;
      if (last) ZeroStuffingDeinit();
      // After the last class 1 packet the modem still has to send what it has buffered before it
      // answers, hence the long wait of 15 seconds. Other packets are complete as soon as their
      // put is.
      if (last && !Class2()) {
        fPacketStep = kC1fStepLastFrameResult;
        fModemFlags &= ~kModemPktDataPhase;
        fResponseTimeout = 15000;
        GetCommandResult(true);
        return;
      }
      fPacketStep = 0;
      C1PktComplete(0);
      return;
    }
    case kC1fStepLastFrameResult:
      fPacketStep = 0;
      if (code == kRspOK) {
        fModemFlags &= ~kModemCarrierKept;
        C1PktComplete(0);
      } else if (code == kRspConnect) {
        fModemFlags |= kModemCarrierKept;
        C1PktComplete(0);
      } else {
        C1PktComplete(C1fUnexpected(code));
      }
      return;
    case kC1fStepGet:
      AbortTimer();
      if (control == kModemClass2ReceivePage) {
        fPacketStep = 0;
        if (fPktEndOfFrame != 0) {
          fModemFlags &= ~kModemPktContinues;
          SetInputSendForIntDelay(InputDelay3ms());
        } else {
          fModemFlags |= kModemPktContinues;
        }
        C1PktComplete(0);
        return;
      }
      if (control == kModemReceivePage) SetInputSendForIntDelay(InputDelay3ms());
      if (fPktEndOfFrame == 0) {
        // The caller asks again for the rest of the frame or page.
        fModemFlags |= kModemPktContinues;
        fPacketStep = 0;
        C1PktComplete(0);
        return;
      }
      fModemFlags &= ~kModemPktContinues;
      fPacketStep = control == kModemReceiveHDLC ? kC1fStepHDLCResult : kC1fStepPageResult;
      fResponseTimeout = 3000;
      GetCommandResult(true);
      return;
    case kC1fStepHDLCResult:
      fPacketStep = 0;
      C1PktResult(code, 0, kModemErrNoHDLC);
      return;
    case kC1fStepPageResult:
      fPacketStep = 0;
      // NO CARRIER counts as success for a page, since a class 1 modem reports the end of page
      // carrier that way. After an HDLC frame the same line means that no frame came.
      C1PktResult(code, 0, 0);
      return;
    default:
      fPacketStep = 0;
      C1PktComplete(kModemErrBadControl);
      return;
  }
}

// Breaks off a packet and brings the modem back to command state. The fill goes first, so it
// cannot put more bytes. The answer to the closing bare AT then ends the request in C1PktContinue.
void TClassOneModem::C1PktAbort() {
  fModemFlags |= kModemPktAborting;
  ZeroStuffingDeinit();
  AbortCommand();
  if (fPutClientBuffer != nullptr) {
    TFramedAsyncSerTool::KillPut();
  } else if (fGetClientBuffer != nullptr) {
    TFramedAsyncSerTool::KillGet();
    SetInputSendForIntDelay(InputDelay3ms());
  }
  FlowControlOff();
  fModemFlags &= ~(kModemCarrierKept | kModemPktAborting | kModemPktDataPhase | kModemPktContinues);
  // Set after kModemPktAborting has been cleared; with that flag still on, C1PktContinue would
  // drop the answer to the AT and the request would stay open.
  fPacketStep = kC1fStepAbort;
  fResponseTimeout = fS->settings.responseTimeout;
  if (long result = BeginModemCommand(kCmdBareAT)) {
    fPacketStep = 0;
    const bool killed = (fModemFlags & kModemPktKilled) != 0;
    fModemFlags &= ~(kModemPktKilled | kModemPktNoData);
    C1PktComplete(kModemErrKilled);
    if (killed) KillRequestComplete(kCommToolControlRequestType, result);
  }
}

// Stops the packet puts and gets and the fill before the line is used for other commands (a hang-up):
// the request itself is left for the termination to answer.
void TClassOneModem::StopFaxDataPath() {
  if ((fModemFlags & (kModemPktTransmit | kModemPktReceive | kModemPktDataPhase)) == 0 && fZSState == 0 &&
      fControlBytePut == 0)
    return;
  fModemFlags |= kModemPktAborting;
  ZeroStuffingDeinit();
  // A put of fCommandList or a get into fResponseList belongs to the command path, not to the
  // packets, and is left running.
  if (fPutClientBuffer != nullptr && fPutClientBuffer != &fCommandList) TFramedAsyncSerTool::KillPut();
  if (fGetClientBuffer != nullptr && fGetClientBuffer != &fResponseList) TFramedAsyncSerTool::KillGet();
  fControlBytePut = 0;
  fPacketStep = 0;
  fModemFlags &= ~(kModemPktAborting | kModemCarrierKept | kModemPktDataPhase | kModemPktContinues);
}

// ----- Class 2 -----

void TClassOneModem::WriteControlByte(uint8_t byte) {
  // The byte is dropped when a put is under way. It is kept in a member because the put can
  // outlast this call.
  if (fPutClientBuffer != nullptr) return;
  fControlByte = byte;
  fControlByteSegment.Init(&fControlByte, 1);
  fControlByteList.Seek(0, kSeekFromStart);
  fControlBytePut = 1;
  TSerTool::PutBytes(&fControlByteList);
}

// Starts a class 2 page with DC2, the character that tells the modem to begin sending, then leaves
// it 200 ms before the get is set up. A continued page skips both and goes straight to the get.
void TClassOneModem::C2ModemRecvPgData() {
  if (!BeginPacketReception()) return;
  if ((fModemFlags & kModemPktContinues) != 0) {
    C2PktGetBytesSetupCont();
    return;
  }
  TCMOOutputFlowControlParms out;
  TCMOInputFlowControlParms in;
  if ((fModemFlags & kModemLockedSpeed) != 0) {
    in.fUseHardFlowControl = 1;
  } else {
    in.fUseSoftFlowControl = 1;
  }
  SetOutputFlowControl(&out);
  SetInputFlowControl(&in);
  SetInputSendForIntDelay(kC1fPageInputDelay);
  WriteControlByte(kC1fDC2);
  if (long result = PostTimer(kModemTimerPageStart, 200)) C1PktComplete(result);
}

// The second half of the page-reception start: DC1 when the modem has not begun, then the get.
void TClassOneModem::C2PktGetBytesSetupCont() {
  if ((fModemFlags & kModemPktContinues) == 0) {
    // Two waiting bytes or fewer count as not begun and bring the DC1; with three or more the page
    // is taken to be arriving.
    unsigned long waiting = 0;
    BytesAvailable(waiting);
    if (waiting < 3) WriteControlByte(kC1fDC1);
  }
  const unsigned long watchdog = RequestWord(56);
  if (watchdog != 0) {
    if (long result = PostTimer(kModemTimerDataWatchdog, watchdog)) {
      C1PktComplete(result);
      return;
    }
  }
  fPacketStep = kC1fStepGet;
  TSerTool::GetFramedBytes(RequestBuffer());
}

void TClassOneModem::C2DoCommand(unsigned long code) {
  TakeRequest();
  // One command at a time: a dialogue or a query that runs keeps the line.
  if (fDialogue != kNoDialogue || (fModemFlags & (kModemWriting | kModemReading | kModemQuerying)) != 0) {
    AnswerRequest(kModemErrBusyNow);
    return;
  }
  // The client's channels are blocked before the command is written, so no client data can slip in
  // ahead of the page. FaxCommandComplete opens them again on CONNECT.
  if (code == kModemClass2CodeOffset + 45) {  // +FDT: the page data follows its CONNECT
    if (long result = BlockGetAndPutChannel()) {
      AnswerRequest(result);
      return;
    }
  }
  const unsigned long timeout = RequestWord(32);
  fResponseTimeout = timeout != 0 ? timeout : fS->settings.responseTimeout;
  long result = 0;
  if (code == kModemReadResponse) {
    GetCommandResult(true);
    return;
  }
  if (code >= kModemClass2First && code <= kModemClass2Last)
    result = BeginModemCommand(static_cast<long>(code - kModemClass2CodeOffset));
  else
    result = kModemErrErrorResponse;
  if (result != 0) {
    if (fPktBlocked != 0) UnblockGetAndPutChannel();
    AnswerRequest(result);
  }
}

// A class 2 command, or a response read for the fax tool, ended.
void TClassOneModem::FaxCommandComplete(long error) {
  if (error == 0 && fCmdReply.fResultCode == kRspConnect && fPktBlocked != 0) UnblockGetAndPutChannel();
  AnswerRequest(error);
}

// ----- Zero stuffing -----

long TClassOneModem::ZeroStuffingInit() {
  delete[] fZSBuffer;
  fZSBuffer = nullptr;
  fZSBytesPerSecond = ZeroStuffBytesPerSecond(GetModBaudRate(RequestWord(40)));
  fZSFillSize = ZeroStuffFillSize(fZSBytesPerSecond);
  fZSBuffer = new (std::nothrow) uint8_t[fZSFillSize]();
  if (fZSBuffer == nullptr) return kOSErrNoMemory;
  fZSSegment.Init(fZSBuffer, static_cast<long>(fZSFillSize));
  fZSList.Seek(0, kSeekFromStart);
  // A zero start time means that the fill clock is not running yet; the first ZeroStuffing call
  // sets it.
  fZSStart = TTime();
  fZSSent = 0;
  fZSState = kModemFillActive;
  TCommTool::SetTimer(static_cast<unsigned long>(ModemMilliseconds(100)));
  return 0;
}

void TClassOneModem::ZeroStuffing() {
  if ((fZSState & kModemFillActive) == 0 || (fZSState & (kModemFillDataPut | kModemFillPut)) != 0) return;
  if (fPutClientBuffer != nullptr || fZSBuffer == nullptr) return;
  const TTime now = GetGlobalTime();
  if (fZSStart.Value() == 0) fZSStart = now;
  const int64_t units = (now - fZSStart).Value();
  // There are 36864 time units in 10 ms: 368640 units give 100 ms, and the added 100 make 200. The
  // addition covers the time until the next 100 ms tick. A clock that went backwards counts as 0.
  const unsigned long elapsedMs = static_cast<unsigned long>(std::max<int64_t>(units, 0) * 10 / 36864) + 100;
  const unsigned long fill = ZeroStuffDue(elapsedMs, fZSBytesPerSecond, fZSSent, fZSFillSize);
  if (fill == 0) return;
  fZSPutSize = std::min(fill, fZSFillSize);
  fZSSegment.Init(fZSBuffer, static_cast<long>(fZSPutSize));
  fZSList.Seek(0, kSeekFromStart);
  fZSState |= kModemFillPut;
  TSerTool::PutFramedBytes(&fZSList, 0);
}

void TClassOneModem::ZeroStuffingPutComplete(long result, unsigned long count) {
  // Cleared first, because both ZeroStuffing and C1PktPutBytes refuse to start while a put seems
  // to be under way.
  fPutClientBuffer = nullptr;
  // Read before C1PktContinue, which may answer the request; a following request would overwrite
  // fRequest.
  const bool last = fRequest[64] != 0;
  if ((fZSState & kModemFillPut) != 0) {
    fZSSent += count;
    fZSState &= ~(kModemFillDataPut | kModemFillPut);
    if ((fZSState & kModemFillKilling) == 0 && !last) ZeroStuffing();
    return;
  }
  // The data put: the fill clock restarts after each data buffer.
  fZSStart = TTime();
  fZSSent = 0;
  fZSState &= ~(kModemFillDataPut | kModemFillPut);
  C1PktContinue(result);
  if ((fZSState & kModemFillKilling) == 0 && !last) ZeroStuffing();
}

void TClassOneModem::ZeroStuffingDeinit() {
  // Only the fill's own put is killed, never a data put. The kill has to come before the buffer is
  // freed, since the put reads from it.
  if ((fZSState & kModemFillPut) != 0 && fPutClientBuffer == &fZSList) {
    fZSState |= kModemFillKilling;
    TFramedAsyncSerTool::KillPut();
  }
  fZSState = 0;
  TCommTool::SetTimer(0);
  delete[] fZSBuffer;
  fZSBuffer = nullptr;
}

// The tick drives the fill when no put completion does. With no fill active ZeroStuffing returns
// at once, so other ticks pass straight to TMNP.
void TClassOneModem::HandleTimerTick() {
  ZeroStuffing();
  TMNP::HandleTimerTick();
}
