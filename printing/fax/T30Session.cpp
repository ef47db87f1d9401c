/*
 * Runs a fax call as a state machine: a request to the link stores in fStep the step to continue
 * with, sets fModemBusy and returns, and ModemReply, KillReply or TimerExpired carries on from
 * there. PhaseADone must come first; control then passes from negotiation (phase B) to page data
 * (C) and the post-message exchange (D), and from there back to C for the next page or to B for a
 * new training. Handlers of received frames mostly note a decision in fPhaseBStep or fPhaseDStep,
 * which is acted on once the final frame is in. fExpected names the exchange that RetransCommand
 * repeats and fRetries how many repeats are left. Failures end in Abort, which kills what is
 * running, sends an owed DCN, hangs up and answers the client's open requests.
 */
#include "printing/fax/T30Session.h"

#include <algorithm>
#include <cstring>

namespace {

// Waits for a frame's carrier, in ms.
constexpr int32_t kT30FrameWaitMs = 3250;
constexpr int32_t kT30CommandWaitMs = 6700;
// A command that arrives damaged is listened for once more with this shorter wait: 6700 ms at
// first, then 4000 ms, since the waits for a command start with fRetries at 1.
constexpr int32_t kT30CommandRepeatWaitMs = 4000;
constexpr int32_t kT30TrainingWaitMs = 7000;
// Silences before a transmission, in ms.
constexpr int32_t kT30SilenceTSI = 110;
constexpr int32_t kT30SilenceRetrainTSI = 1;
constexpr int32_t kT30SilenceTraining = 72;
constexpr int32_t kT30SilenceShort = 10;
constexpr int32_t kT30SilencePostMessage = 55;
constexpr int32_t kT30SilenceConfirmation = 72;
constexpr int32_t kT30RepeatAfterBadFrame = 210;
constexpr int32_t kT30RepeatDISAfterBadFrame = 2200;
constexpr int32_t kT30RepeatPostMessage = 200;
// Holds back the next DIS after a refused DCS, because the sender still follows that DCS with its
// training check, which alone lasts 1.5 s.
constexpr int32_t kT30SilenceAfterInvalidDCS = 2500;
constexpr int32_t kT30RepeatAfterResponseTimer = 10;
// fDISRepeats is 1 for the first transmission and is raised before the comparison, so a second and
// a third transmission pass (2 and 3) and the next try, at 4, ends the session.
constexpr int kT30MostDISRepeats = 3;

// Frame kinds by FCF. Where the table accepts both values of the X bit the kind ignores it.
enum class ET30Frame {
  kUnknown,
  kDIS,
  kDTC,
  kCSI,
  kNSF,
  kCIG,
  kDCS,
  kTSI,
  kCFR,
  kFTT,
  kMPS,
  kEOP,
  kEOM,
  kMCF,
  kRTP,
  kRTN,
  kPIP,
  kPIN,
  kCRP,
  kDCN
};

// Matches in two passes: the first switch compares the whole octet, so its codes take precedence,
// and the second clears bit 0, so a code matches with that bit set or not. A new code whose bit 0
// is set has to go into the first switch, as it could not match in the second. The PRI forms of
// the post-message commands are folded into the plain ones.
ET30Frame T30FrameKind(uint8_t fcf) {
  switch (fcf) {
    case kFcfDIS:
      return ET30Frame::kDIS;
    case kFcfDTC:
      return ET30Frame::kDTC;
    case kFcfCSI:
      return ET30Frame::kCSI;
    case kFcfNSF:
      return ET30Frame::kNSF;
    case kFcfCIG:
      return ET30Frame::kCIG;
    default:
      break;
  }
  switch (fcf & 0xFE) {
    case kFcfDCS:
      return ET30Frame::kDCS;
    case kFcfTSI:
      return ET30Frame::kTSI;
    case kFcfCFR:
      return ET30Frame::kCFR;
    case kFcfFTT:
      return ET30Frame::kFTT;
    case kFcfMPS:
    case kFcfPRIMPS:
      return ET30Frame::kMPS;
    case kFcfEOP:
    case kFcfPRIEOP:
      return ET30Frame::kEOP;
    case kFcfEOM:
    case kFcfPRIEOM:
      return ET30Frame::kEOM;
    case kFcfMCF:
      return ET30Frame::kMCF;
    case kFcfRTP:
      return ET30Frame::kRTP;
    case kFcfRTN:
      return ET30Frame::kRTN;
    case kFcfPIP:
      return ET30Frame::kPIP;
    case kFcfPIN:
      return ET30Frame::kPIN;
    case kFcfCRP:
      return ET30Frame::kCRP;
    case kFcfDCN:
      return ET30Frame::kDCN;
    default:
      return ET30Frame::kUnknown;
  }
}

}  // namespace

// Writes the text backwards and pads the rest with spaces: "ABC" gives field[0] = 'C', field[1] =
// 'B', field[2] = 'A', then spaces. Longer text keeps its first kT30IdentificationSize characters.
// The text must be a terminated string, not null.
void SetIdentification(const char* text, uint8_t field[kT30IdentificationSize]) {
  const size_t length = std::min<size_t>(std::strlen(text), kT30IdentificationSize);
  std::memset(field, ' ', kT30IdentificationSize);
  for (size_t i = 0; i < length; ++i)
    field[i] = static_cast<uint8_t>(text[length - 1 - i]);
}

// The inverse of SetIdentification. Callers pass the frame's count less its three header octets,
// which can be negative for a very short frame; such a length, like others that do not fit, leaves
// an empty string.
void GetIdentification(const uint8_t* field, int32_t length, char out[kT30IdentificationSize + 1]) {
  out[0] = 0;
  if (length != 20 && length != 22) return;
  // A 22-byte field is the 20 characters and the frame's check sequence, which a class 1 modem hands
  // over with every frame: only the characters are read.
  int top = kT30IdentificationSize - 1;
  // The padding sits at the high end of the field, which is where reading starts, so it is dropped
  // here. A field of spaces brings top to -1 and yields an empty string; spaces at the low end,
  // after the text, are kept.
  while (top >= 0 && field[top] == ' ')
    --top;
  int n = 0;
  for (int i = top; i >= 0 && n < kT30IdentificationSize; --i)
    out[n++] = static_cast<char>(field[i]);
  out[n] = 0;
}

// The session acts as the link of its own page sender, which is how page blocks come to
// SendPageBlock. The outer link is called without a null check later, so it must be valid for as
// long as the session runs.
TT30Session::TT30Session(PT30SessionLink* link, TT30Station& station) : fLink(link), fStation(station) {
  fSender.SetLink(this);
}

// --- Requests ---------------------------------------------------------------------------------------

void TT30Session::SendFrame(uint8_t fcf, const uint8_t* info, int32_t infoLength, int32_t silenceMs,
                            bool final, EStep next) {
  // The frame is built in a member, so its bytes stay in place after the return while the send is
  // still running. The three header octets and infoLength must fit in it; info may be null when
  // infoLength is 0.
  fSendFrame[0] = kT30Address;
  fSendFrame[1] = final ? kT30ControlFinal : kT30Control;
  fSendFrame[2] = fcf;
  if (infoLength > 0) std::memcpy(fSendFrame + 3, info, static_cast<size_t>(infoLength));
  // The step and the busy mark are set before the link is called, so a reply given from within
  // that call already finds them.
  fStep = next;
  fModemBusy = true;
  fLink->SendFrame(fSendFrame, 3 + infoLength, silenceMs, final);
}

// The received frame lands in fFrame over the former one, so whatever is needed from a frame has
// to be taken before the next receive is requested.
void TT30Session::ReceiveFrame(int32_t waitMs, EStep next) {
  fStep = next;
  fModemBusy = true;
  fLink->ReceiveFrame(fFrame, kT30FrameBufferSize, waitMs);
}

// There is room for one timer: a new one takes over fTimerKind, and an expiry of the former kind
// is then ignored by TimerExpired.
void TT30Session::PostTimer(int kind, int32_t ms) {
  fTimerKind = kind;
  fLink->PostTimer(kind, ms);
}

void TT30Session::KillTimer() {
  if (fTimerKind == 0) return;
  fTimerKind = 0;
  fLink->KillTimer();
}

// Stops the timer only when it is of the given kind, so a handler that is done with its own timer
// leaves a different one running.
void TT30Session::StopTimer(int kind) {
  if (fTimerKind == kind) KillTimer();
}

// --- Replies ----------------------------------------------------------------------------------------

void TT30Session::ModemReply(long result, int32_t count, bool dataEnded) {
  fModemBusy = false;
  // The step is taken out and cleared before the dispatch, because the handlers below store the
  // next step in fStep; clearing it afterwards would lose that one. A reply without a request
  // finds kNone and does nothing.
  const EStep step = fStep;
  fStep = EStep::kNone;
  // During termination the replies to ordinary steps are dropped, including that of a command
  // being killed. Only the DCN and the hang-up are followed here; the rest continues through
  // KillReply or the timer.
  if (fTerminating) {
    if (step == EStep::kAfterDCN) {
      StopTimer(kFaxTimerDCN);
      // A DCN that our own kill ended continues when the kill's reply comes.
      if (result != kFaxErrKilled || fKill != EKill::kTerminate) ContinueTermination();
    } else if (step == EStep::kAfterHangUp) {
      ContinueTermination();
    }
    return;
  }
  switch (step) {
    case EStep::kNone:
      break;
    case EStep::kAfterCSI:
      if (result != 0) return RetransCommand(0);
      // The DIS is worked out again before each transmission, so a minimum scan line time set
      // meanwhile by SetMinScanLineTime is in it. A failed CSI is repeated from CSI on, before any
      // DIS has gone out.
      PrepareDIS(fStation.capabilities, fStation.enabledReceive & fStation.modemReceive,
                 fStation.minScanLineTime);
      SendFrame(kFcfDIS, fStation.capabilities.octets, 5, kT30SilenceShort, true, EStep::kAfterDIS);
      break;
    case EStep::kAfterDIS:
    case EStep::kAfterCIG:
      if (result != 0) return RetransCommand(0);
      // Step 9 means that a response is awaited and no frame has decided anything yet. The
      // response handlers test for it when a frame is not final.
      fPhaseBStep = 9;
      ReceiveFrame(kT30FrameWaitMs, EStep::kResponse);
      PostTimer(kFaxTimerResponse, kFaxResponseMs);
      break;
    case EStep::kFirstFrames:
      FirstFramesReply(result, count);
      break;
    case EStep::kAfterTSI:
      if (result != 0) return RetransCommand(0);
      SendFrame(static_cast<uint8_t>(kFcfDCS | X()), fSession.dcs.octets, fSession.dcs.length, 0, true,
                EStep::kAfterDCS);
      break;
    case EStep::kAfterDCS:
      if (result != 0) return RetransCommand(0);
      fPhaseBStep = 8;
      // SendData has no wrapper here that sets step and busy mark, so both are set by hand. The
      // buffer was sized for the current speed by SendTSIDCSAndTraining before TSI went out.
      fStep = EStep::kAfterTrainingCheck;
      fModemBusy = true;
      fLink->SendData(TrainingModulation(fSession.modulation), fTrainingBuffer.Data(), fTrainingBuffer.Size(),
                      kT30SilenceTraining, true);
      break;
    case EStep::kAfterTrainingCheck:
      // A training check that fails or stays unanswered is repeated as a whole, from TSI and DCS
      // on, since the receiver needs the DCS to know the modulation of the check.
      fExpected = EExpected::kDCS;
      if (result != 0) return RetransCommand(0);
      fPhaseBStep = 9;
      ReceiveFrame(kT30FrameWaitMs, EStep::kResponse);
      PostTimer(kFaxTimerResponse, kFaxResponseMs);
      break;
    case EStep::kResponse:
      ResponseReply(result, count);
      break;
    case EStep::kTrainingCheckData:
      TrainingCheckReply(result, count, dataEnded);
      break;
    case EStep::kAfterCFR:
      if (result != 0) return RetransCommand(kT30SilenceTraining);
      CFRReached();
      break;
    case EStep::kAfterFTT:
      if (result != 0) return RetransCommand(kT30SilenceTraining);
      WaitForCommand(3);
      break;
    case EStep::kCommand:
      CommandReply(result, count);
      break;
    case EStep::kPageBlockSent:
      fSender.BlockSent(result);
      break;
    case EStep::kPageBlockReceived:
      BlockReceived(result, count, dataEnded);
      break;
    case EStep::kAfterPostMessage:
      if (result != 0) return RetransCommand(0);
      fPhaseDStep = 3;
      ReceiveFrame(kT30FrameWaitMs, EStep::kPostMessageAnswer);
      PostTimer(kFaxTimerResponse, kFaxResponseMs);
      break;
    case EStep::kPostMessageAnswer:
      PostMessageReply(result, count);
      break;
    case EStep::kAfterConfirmation:
      ConfirmationSent(result);
      break;
    case EStep::kAfterDCN:
    case EStep::kAfterHangUp:
      break;
  }
}

// fKill tells why the command was killed: for termination, which goes on with its next step, or
// for a repeat after a missing response. An Abort while a modem command is out overwrites kRepeat
// with kTerminate, so nothing is repeated then.
void TT30Session::KillReply(long /*result*/) {
  const EKill kill = fKill;
  fKill = EKill::kNone;
  fModemBusy = false;
  if (fTerminating) {
    if (kill == EKill::kTerminate) ContinueTermination();
    return;
  }
  if (kill == EKill::kRepeat) RetransCommand(kT30RepeatAfterResponseTimer);
}

void TT30Session::TimerExpired(int kind) {
  if (kind != fTimerKind) return;  // a timer stopped meanwhile
  fTimerKind = 0;
  if (fTerminating) {
    if (kind == kFaxTimerDCN) {
      // DCN could not go out in time: kill its send; the hang-up still follows.
      fKill = EKill::kTerminate;
      if (!fModemBusy || !fLink->KillModemCommand()) {
        fKill = EKill::kNone;
        fModemBusy = false;
        ContinueTermination();
      }
    }
    return;
  }
  switch (kind) {
    case kFaxTimerT1:
      Abort(kFaxErrExchangeFailed);
      break;
    case kFaxTimerResponse:
      // The answer did not come: kill the receive and send the command again.
      fKill = EKill::kRepeat;
      // Without a running command, or when the link reports that it killed none, no kill reply is
      // waited for: the repeat starts right here.
      if (!fModemBusy || !fLink->KillModemCommand()) {
        fKill = EKill::kNone;
        fModemBusy = false;
        RetransCommand(kT30RepeatAfterResponseTimer);
      }
      break;
    case kFaxTimerPacing:
      fSender.PacingExpired();
      break;
    case kFaxTimerCommandAgain:
      // The client had not confirmed the page when the command came, so the sender's repetition is
      // listened for. fPostMessageReceived stays set: if nothing is heard but the client has
      // confirmed by then, CommandReply answers the earlier command.
      fExpected = EExpected::kCommand;
      fPhaseDStep = 7;
      fRetries = 1;
      ReceiveFrame(kT30CommandWaitMs, EStep::kCommand);
      break;
    case kFaxTimerPageWatchdog:
      Abort(kFaxErrPageNotConfirmed);
      break;
    default:
      break;
  }
}

// --- Phase B ----------------------------------------------------------------------------------------

void TT30Session::PhaseADone(bool caller, long result) {
  fCaller = caller;
  // fSending keeps what the station was set up to do, while fSendMark is the direction the
  // negotiation arrives at; TakeDIS may change it. Page data goes out only when both are set.
  fSending = fStation.transmit;
  fSendMark = fSending;
  fReceiveAllowed = fStation.receive;
  fRetries = 3;
  fTerminating = false;
  fReason = 0;
  fTerminationStep = 0;
  fConnected = false;
  fConnectPending = true;
  fPageStarted = false;
  fDCNOwed = false;
  fMCFSent = fRTPSent = fRTNSent = false;
  const int width = fStation.capabilities.WidthCode();
  // Code 0 gives 216 bytes (1728 dots), 1 gives 256 (2048) and 2 gives 304 (2432). The ring holds
  // five rows, so 1080 bytes for the narrowest. Code 3 leaves the session's sizes as they are.
  if (width < 3) {
    fSession.bytesPerRow = width == 0 ? 216 : width == 1 ? 256 : 304;
    fSession.ringSize = 5 * fSession.bytesPerRow;
  }
  if (result == 0 && fSending) result = fSender.Allocate(fSession.bytesPerRow, fSession.ringSize);
  if (result != 0) {
    // Clearing this first means a failure before phase B is reported by Terminated alone, without
    // ConnectDone. CompleteTermination is called directly, so neither a DCN nor a hang-up is sent
    // on this path.
    fConnectPending = false;
    fTerminating = true;
    fReason = result;
    CompleteTermination();
    return;
  }
  fOffHook = true;
  StartPhaseB();
}

// Also entered again after EOM, hence the reset of all that was received: an old DCS or
// post-message command must not count in the new negotiation. The caller listens first, limited by
// T1, while the answerer speaks first.
void TT30Session::StartPhaseB() {
  fPhase = EPhase::kB;
  fDCSReceived = fDISReceived = fNSFReceived = false;
  fPostMessageReceived = false;
  fDCSValid = false;
  fPostMessage = EPostMessage::kNone;
  if (fCaller) {
    fPhaseBStep = 1;
    ReceiveFrame(kT30FrameWaitMs, EStep::kFirstFrames);
    PostTimer(kFaxTimerT1, kFaxT1Ms);
  } else {
    fPhaseBStep = 2;
    // Five repeats on top of the first transmission, six in all, because RetransCommand counts
    // down before it sends.
    fRetries = 5;
    SendCSIAndDIS(0);
  }
}

void TT30Session::SendCSIAndDIS(int32_t silenceMs) {
  fExpected = EExpected::kDIS;
  fPhaseBStep = 2;
  SendFrame(kFcfCSI, fStation.identification, kT30IdentificationSize, silenceMs, false, EStep::kAfterCSI);
}

void TT30Session::SendTSIDCSAndTraining(int32_t silenceMs) {
  fExpected = EExpected::kDCS;
  fPhaseBStep = 4;
  // Done before TSI goes out, so an unknown speed or a lack of memory ends the session before a
  // training check is announced to the remote. The speed may have been lowered since the last
  // training.
  if (long error = fTrainingBuffer.Allocate(fSession.speed, false)) return Abort(error);
  SendFrame(static_cast<uint8_t>(kFcfTSI | X()), fStation.identification, kT30IdentificationSize, silenceMs,
            false, EStep::kAfterTSI);
}

void TT30Session::SendCIG(int32_t silenceMs) {
  fExpected = EExpected::kCIG;
  fPhaseBStep = 5;
  SendFrame(kFcfCIG, fStation.identification, kT30IdentificationSize, silenceMs, true, EStep::kAfterCIG);
}

// A remote DIS: the DCS is built when the remote can take this station's page and this station sends.
void TT30Session::TakeDIS() {
  fDISReceived = true;
  // Cleared for each DIS, so that one which does not suit the page cannot leave the DCS built from
  // an earlier DIS in force.
  fDCSBuilt = false;
  fRemoteDIS = TT30Capabilities{};
  // Three header octets precede the field. A frame of 8 octets gives 5, one with a trailing check
  // sequence (10) is cut to 5 as well, and a count below 3 gives 0. Octets that were not received
  // stay zero from the reset above.
  const int32_t infoLength = std::clamp<int32_t>(fFrameCount - 3, 0, 5);
  std::memcpy(fRemoteDIS.octets, fFrame + 3, static_cast<size_t>(infoLength));
  // Sending this station's page goes before fetching one: bit 9, the remote's document to
  // transmit, is looked at only when the page cannot be sent. If neither applies, fSendMark keeps
  // its value and fDCSBuilt stays false, which is what later stops a caller that wanted to send.
  if (RemoteCanReceive(fStation.capabilities, fRemoteDIS) && fSending) {
    BuildDCS(fStation.capabilities, fRemoteDIS, fStation.enabledTransmit & fStation.modemTransmit, fSession);
    fSendMark = true;
    fDCSBuilt = true;
  } else if (fRemoteDIS.Bit(9) && fReceiveAllowed) {
    fSendMark = false;
  }
}

void TT30Session::TakeDCS() {
  fDCSReceived = true;
  TT30Capabilities dcs{};
  const int32_t infoLength = std::clamp<int32_t>(fFrameCount - 3, 0, 5);
  std::memcpy(dcs.octets, fFrame + 3, static_cast<size_t>(infoLength));
  dcs.length = infoLength;
  fDCSValid = ValidateDCS(fStation.capabilities, dcs, fStation.modemReceive);
  // A refused DCS leaves the session parameters untouched. Step 2 has DIS sent again once the
  // final frame is in, and fInvalidDCS makes that DIS wait for the longer silence.
  if (!fDCSValid) {
    fInvalidDCS = true;
    fPhaseBStep = 2;
    return;
  }
  SetSessionParameters(dcs, fSession);
  if (fReceiveAllowed) fReceiver.Allocate(fSession.bytesPerRow, fSession.ringSize);
}

void TT30Session::FirstFramesReply(long result, int32_t count) {
  // Bad or missing frames before the remote has identified itself use up no repeat; the listening
  // goes on until T1 ends it.
  if (result == kFaxModemFrameCheck || result == kFaxModemFrameError || result == kFaxModemOtherCarrier ||
      result == kFaxModemError || result == kFaxModemNoCarrier) {
    ReceiveFrame(kT30FrameWaitMs, EStep::kFirstFrames);  // T1 keeps running
    return;
  }
  // A killed receive is followed up by the kill's own reply, so acting here as well would continue
  // twice.
  if (result == kFaxErrKilled) return;
  if (result != 0) return Abort(result);
  fFrameCount = count;
  const uint8_t fcf = fFrame[2];
  switch (T30FrameKind(fcf)) {
    case ET30Frame::kDIS:
      TakeDIS();
      break;
    case ET30Frame::kCSI:
      GetIdentification(fFrame + 3, count - 3, fRemoteId);
      break;
    case ET30Frame::kNSF:
      fNSFReceived = true;
      break;
    default:
      break;
  }
  if (fFrame[1] != kT30ControlFinal) {
    ReceiveFrame(kT30FrameWaitMs, EStep::kFirstFrames);
    return;
  }
  StopTimer(kFaxTimerT1);
  // Step 4 sends the page and step 5 polls for one. Without any DIS up to the final frame the step
  // is still 1 and the last branch below gives up.
  if (fDISReceived) fPhaseBStep = fSendMark ? 4 : 5;
  // A DIS was heard but does not suit the page. From here on the remote is taking part in the
  // exchange, so a DCN is owed to it when the session ends.
  if (fPhaseBStep == 4 && !fDCSBuilt) {
    fDCNOwed = true;
    return Abort(kFaxErrExchangeFailed);
  }
  if (fPhaseBStep == 5) {
    fDCNOwed = true;
    fRetries = 3;
    fDISRepeats = 1;
    SendCIG(kT30SilenceShort);
  } else if (fPhaseBStep == 4) {
    fDCNOwed = true;
    fRetries = 3;
    fDISRepeats = 1;
    fSession.trainingRetries = 1;
    SendTSIDCSAndTraining(kT30SilenceTSI);
  } else {
    Abort(kFaxErrBadSequence);
  }
}

void TT30Session::ResponseReply(long result, int32_t count) {
  if (result == kFaxErrKilled) return;
  if (result == kFaxModemFrameCheck || result == kFaxModemOtherCarrier) {
    StopTimer(kFaxTimerResponse);
    switch (fExpected) {
      case EExpected::kCIG:
        fPhaseBStep = 5;
        break;
      case EExpected::kDCS:
        fPhaseBStep = 4;
        break;
      case EExpected::kDIS:
        fPhaseBStep = 2;
        break;
      default:
        return Abort(kFaxErrNotSupported);
    }
    return RetransCommand(fExpected == EExpected::kDIS ? kT30RepeatDISAfterBadFrame
                                                       : kT30RepeatAfterBadFrame);
  }
  // Nothing usable was heard, so the command is repeated without an added silence, in contrast to
  // the damaged frames above. The step set here is replaced by the sending method that
  // RetransCommand chooses.
  if (result == kFaxModemNoCarrier || result == kFaxModemError || result == kFaxModemFrameError) {
    StopTimer(kFaxTimerResponse);
    fPhaseBStep = fCaller ? (fSendMark ? 4 : 5) : 2;
    return RetransCommand(0);
  }
  if (result != 0) return Abort(result);
  fFrameCount = count;
  if (fExpected == EExpected::kDIS)
    ProcessDISResponse();
  else
    ProcessDCSResponse();
}

// The caller's answer to DCS and the training check (or to CIG).
void TT30Session::ProcessDCSResponse() {
  // The frames only set the step; ActOnPhaseBStep acts after the final one. CSI and NSF leave it
  // at 9, so further frames may follow, whereas a deciding frame that is not marked final is a
  // sequence error.
  switch (T30FrameKind(fFrame[2])) {
    case ET30Frame::kFTT:
      fPhaseBStep = 10;
      break;
    case ET30Frame::kCRP:
      fPhaseBStep = 11;
      break;
    case ET30Frame::kCSI:
      GetIdentification(fFrame + 3, fFrameCount - 3, fRemoteId);
      break;
    case ET30Frame::kNSF:
      fNSFReceived = true;
      break;
    case ET30Frame::kDIS:
      TakeDIS();
      fPhaseBStep = fSendMark ? 4 : 5;
      break;
    case ET30Frame::kDCN:
      fPhaseBStep = 13;
      break;
    case ET30Frame::kCFR:
      fPhaseBStep = 14;
      break;
    default:
      break;
  }
  if (fFrame[1] != kT30ControlFinal) {
    if (fPhaseBStep != 9) return Abort(kFaxErrBadSequence);
    ReceiveFrame(kT30FrameWaitMs, EStep::kResponse);
    return;
  }
  StopTimer(kFaxTimerResponse);
  ActOnPhaseBStep();
}

// What follows a final frame by the step it left: a repeated DIS gets TSI, DCS and the training check
// again (or CIG), FTT a lower speed, CRP a repeat, DCN the end, CFR the connection. A DIS that does
// not suit this station's page ends the session (a DCN is owed) instead of sending a DCS that was never
// built.
void TT30Session::ActOnPhaseBStep() {
  switch (fPhaseBStep) {
    case 4:
      if (!fDCSBuilt) {
        fDCNOwed = true;
        return Abort(kFaxErrExchangeFailed);
      }
      if (++fDISRepeats > kT30MostDISRepeats) return Abort(kFaxErrExchangeFailed);
      fRetries = 3;
      fSession.trainingRetries = 1;
      SendTSIDCSAndTraining(kT30SilenceTSI);
      break;
    case 5:
      if (++fDISRepeats > kT30MostDISRepeats) return Abort(kFaxErrExchangeFailed);
      SendCIG(kT30SilenceShort);
      break;
    case 10:
      // Lowers the speed in fSession before TSI, DCS and the check go out again. trainingRetries
      // is not reset here as it is in step 4, because that count belongs to the fallback in
      // progress; fDISRepeats starts over, since this is a new round.
      if (long error = AdjustSpeedForFTT(fSession, fStation.enabledTransmit & fStation.modemTransmit))
        return Abort(error);
      fDISRepeats = 1;
      fRetries = 3;
      SendTSIDCSAndTraining(kT30SilenceTSI);
      break;
    case 11:
      // The repeat takes one from fRetries and sends whatever fExpected names, so a remote that
      // keeps answering CRP ends the session after the last repeat.
      fPhaseBStep = 4;
      RetransCommand(kT30RepeatAfterBadFrame);
      break;
    case 13:
      // The remote is leaving the line itself, so no DCN goes back.
      fDCNOwed = false;
      Abort(kFaxErrExchangeFailed);
      break;
    case 14:
      CFRReached();
      break;
    default:
      Abort(kFaxErrExchangeFailed);
      break;
  }
}

// The answerer's answer to CSI and DIS.
void TT30Session::ProcessDISResponse() {
  switch (T30FrameKind(fFrame[2])) {
    case ET30Frame::kCSI:
    case ET30Frame::kTSI:
      GetIdentification(fFrame + 3, fFrameCount - 3, fRemoteId);
      break;
    case ET30Frame::kFTT:
      fPhaseBStep = 10;
      break;
    case ET30Frame::kNSF:
      fNSFReceived = true;
      break;
    case ET30Frame::kCRP:
      fPhaseBStep = 11;
      break;
    case ET30Frame::kDIS:
      if (fCaller) {
        TakeDIS();
        fPhaseBStep = fSendMark ? 4 : 5;
      } else {
        fPhaseBStep = 2;  // the remote's own DIS collided with this one
      }
      break;
    case ET30Frame::kDTC:
      fPhaseBStep = 2;
      break;
    case ET30Frame::kCFR:
      fPhaseBStep = 14;
      break;
    case ET30Frame::kDCN:
      fPhaseBStep = 13;
      break;
    case ET30Frame::kDCS:
      TakeDCS();
      break;
    default:
      break;
  }
  if (fFrame[1] != kT30ControlFinal) {
    if (fPhaseBStep != 9) return Abort(kFaxErrBadSequence);
    ReceiveFrame(kT30FrameWaitMs, EStep::kResponse);
    return;
  }
  StopTimer(kFaxTimerResponse);
  // Comes before the switch because an accepted DCS leaves the step at 9, which would fall into
  // the default case and abort.
  if (fDCSReceived && !fSendMark && fDCSValid) return GetTrainingCheck();
  switch (fPhaseBStep) {
    case 2: {
      const int32_t silence = fInvalidDCS ? kT30SilenceAfterInvalidDCS : 0;
      fInvalidDCS = false;
      // The next response is judged by its own DCS, not by the refused one.
      fDCSReceived = false;
      SendCSIAndDIS(silence);
      break;
    }
    case 4:
    case 5:
    case 10:
    case 11:
    case 13:
    case 14:
      ActOnPhaseBStep();
      break;
    default:
      Abort(kFaxErrExchangeFailed);
      break;
  }
}

// --- The training check (answerer) --------------------------------------------------------------------

void TT30Session::GetTrainingCheck() {
  // Receives with the modulation that carries the check and into a buffer a quarter larger than
  // the check, so a somewhat long one still fits. Its outcome is CFR or FTT, both sent by
  // TrainingCheckReply.
  fPhaseBStep = 6;
  if (long error = fTrainingBuffer.Allocate(fSession.speed, true)) return Abort(error);
  // The judge adds up over the blocks of one check, so each check needs a new one.
  fJudge = TTrainingCheckJudge{};
  fStep = EStep::kTrainingCheckData;
  fModemBusy = true;
  fLink->ReceiveData(TrainingModulation(fSession.modulation), fTrainingBuffer.Data(), fTrainingBuffer.Size(),
                     kT30TrainingWaitMs);
}

void TT30Session::TrainingCheckReply(long result, int32_t count, bool dataEnded) {
  fRetries = 3;
  if (result != 0) {
    fPhaseBStep = 7;
    fExpected = EExpected::kFTT;
    SendFrame(kFcfFTT, nullptr, 0, kT30SilenceTraining, true, EStep::kAfterFTT);
    return;
  }
  fJudge.Add(fTrainingBuffer.Data(), std::clamp(count, 0, fTrainingBuffer.Size()));
  // The check may come in several blocks. The same buffer is filled again, since the judge keeps
  // the total and the zero run from one block to the next.
  if (!dataEnded) {
    fStep = EStep::kTrainingCheckData;
    fModemBusy = true;
    fLink->ReceiveData(TrainingModulation(fSession.modulation), fTrainingBuffer.Data(),
                       fTrainingBuffer.Size(), kT30TrainingWaitMs);
    return;
  }
  // At 14400 bit/s 1.5 s are 2700 bytes: roughly 2025 to 3375 bytes must have come, with at least
  // 1800 zero bytes in a row. A check that fails is answered by FTT, and the sender's next TSI and
  // DCS are awaited.
  if (!fJudge.Passes(fSession.speed)) {
    fPhaseBStep = 7;
    fExpected = EExpected::kFTT;
    SendFrame(kFcfFTT, nullptr, 0, kT30SilenceShort, true, EStep::kAfterFTT);
    return;
  }
  fReceivingPage = true;
  fPhaseBStep = 14;
  // The answerer's client learns of the connection before CFR goes out. CFRReached then finds
  // nothing pending and goes straight on to the page.
  if (fConnectPending && !fCaller) {
    fConnectPending = false;
    fConnected = true;
    fLink->ConnectDone(0);
  }
  fExpected = EExpected::kCFR;
  SendFrame(kFcfCFR, nullptr, 0, kT30SilenceShort, true, EStep::kAfterCFR);
}

// CFR sent or received: a caller's connect completes (its first page starts when the client asks);
// otherwise the page begins.
void TT30Session::CFRReached() {
  fPhaseBStep = 14;
  // The caller stops here in phase B at step 14, the state in which StartPage begins the first
  // page. After a later training the connect is no longer pending, so the page that StartPage
  // asked for begins at once.
  if (fConnectPending) {
    fConnectPending = false;
    fConnected = true;
    fLink->ConnectDone(0);
    if (fCaller) return;
  }
  StartPhaseC();
}

// Step 3 stands for a command awaited in phase B with nothing decided. The single repeat covers a
// damaged frame; silence is handled separately in CommandReply.
void TT30Session::WaitForCommand(int phaseBStep) {
  fPhaseBStep = phaseBStep;
  fExpected = EExpected::kCommand;
  fRetries = 1;
  ReceiveFrame(kT30CommandWaitMs, EStep::kCommand);
}

void TT30Session::CommandReply(long result, int32_t count) {
  if (result == kFaxErrKilled) return;
  if (result == kFaxModemFrameCheck || result == kFaxModemFrameError || result == kFaxModemOtherCarrier) {
    fExpected = EExpected::kCommand;
    return RetransCommand(0);
  }
  if (result == kFaxModemNoCarrier) {
    // The command came earlier and the client has confirmed the page since: answer it now.
    if (fPhase == EPhase::kD && fPostMessageReceived && fClientConfirmed) return ConfirmReceivedPage();
    // After EOM the sender may be waiting for a new DIS instead of sending a command, so silence
    // leads back to the start of phase B.
    if (fPostMessage == EPostMessage::kEOM) return StartPhaseB();
    return Abort(kFaxErrExchangeFailed);
  }
  if (result != 0) return Abort(result);
  fFrameCount = count;
  if (fPhase == EPhase::kD)
    ProcessPhaseDCommand();
  else
    ProcessPhaseBCommand();
}

// The answerer's command in phase B: after FTT, after RTP or RTN, or after EOM.
void TT30Session::ProcessPhaseBCommand() {
  const uint8_t fcf = fFrame[2];
  switch (T30FrameKind(fcf)) {
    case ET30Frame::kTSI:
      GetIdentification(fFrame + 3, fFrameCount - 3, fRemoteId);
      break;
    case ET30Frame::kCIG:
      break;
    case ET30Frame::kDIS:
    case ET30Frame::kDTC:
      fPhaseBStep = 2;
      break;
    case ET30Frame::kDCS:
      TakeDCS();
      break;
    default:
      // Frames without a case here end the exchange as a DCN does, with the exception of codes
      // 0x80 to 0x83, which leave the step alone.
      if (fcf < 0x80 || fcf >= 0x84) fPhaseBStep = 13;
      break;
  }
  if (fFrame[1] != kT30ControlFinal) {
    // With the step still 3, a further frame of the same command is expected, and each good frame
    // restores the one repeat.
    if (fPhaseBStep == 3) {
      fRetries = 1;
      ReceiveFrame(kT30CommandWaitMs, EStep::kCommand);
    } else if (fPhaseBStep == 9) {
      ReceiveFrame(kT30FrameWaitMs, EStep::kCommand);
    } else if (fPhaseBStep == 2 && fDCSReceived) {
      // An invalid DCS: the rest of its transmission is read before DIS goes out again.
      ReceiveFrame(kT30FrameWaitMs, EStep::kCommand);
    } else {
      Abort(kFaxErrBadSequence);
    }
    return;
  }
  if (fDCSReceived && fDCSValid && !fSendMark) return GetTrainingCheck();
  switch (fPhaseBStep) {
    case 13:
      fDCNOwed = false;
      Abort(kFaxErrExchangeFailed);
      break;
    case 2: {
      const int32_t silence = fInvalidDCS ? kT30SilenceAfterInvalidDCS : 0;
      fInvalidDCS = false;
      fDCSReceived = false;
      fRetries = 5;
      SendCSIAndDIS(silence);
      break;
    }
    default:
      Abort(kFaxErrExchangeFailed);
      break;
  }
}

// Sends the command whose answer is awaited again, while repeats are left.
void TT30Session::RetransCommand(int32_t delayMs) {
  // Counting down first means that fRetries = 3 allows three repeats, at 2, 1 and 0, and the next
  // call gives up. The count is shared by all stages of an exchange: a failed TSI, a failed DCS
  // and a missing response each take one.
  if (--fRetries >= 0) {
    switch (fExpected) {
      case EExpected::kCIG:
        return SendCIG(delayMs);
      case EExpected::kDCS:
        return SendTSIDCSAndTraining(delayMs);
      case EExpected::kDIS:
        return SendCSIAndDIS(delayMs);
      case EExpected::kCommand:
        // Nothing is sent for a command: the repeat is another, shorter listening, and delayMs is
        // not used.
        return ReceiveFrame(kT30CommandRepeatWaitMs, EStep::kCommand);
      case EExpected::kCFR:
        return SendFrame(kFcfCFR, nullptr, 0, delayMs, true, EStep::kAfterCFR);
      case EExpected::kFTT:
        return SendFrame(kFcfFTT, nullptr, 0, delayMs, true, EStep::kAfterFTT);
      case EExpected::kPostMessage:
        return SendPostMessage(delayMs);
      case EExpected::kConfirmation:
        return SendConfirmation(delayMs);
      case EExpected::kNone:
        break;
    }
    return Abort(kFaxErrExchangeFailed);
  }
  // An answerer that gives up on its DIS still says goodbye with a DCN before it hangs up.
  if (fExpected == EExpected::kDIS) fDCNOwed = true;
  if (fExpected == EExpected::kCommand && fPostMessage == EPostMessage::kEOM) return StartPhaseB();
  Abort(kFaxErrExchangeFailed);
}

// --- Phase C ----------------------------------------------------------------------------------------

void TT30Session::StartPhaseC() {
  fPhase = EPhase::kC;
  fPostMessage = EPostMessage::kNone;
  fPostMessageReceived = false;
  if (fSending && fSendMark) {
    // Worked out for each page, as a training in between may have lowered the speed and with it
    // the bytes that fill the minimum line time.
    fSender.StartPhaseC(MinimumBytesPerLine(fSession.speed, fSession.scanTimeMs));
    // The sender is started and fPageStarted set before the client hears of it, so a Put made from
    // within StartPageDone is accepted.
    if (fStartPagePending) {
      fStartPagePending = false;
      fPageStarted = true;
      fLink->StartPageDone(0);
    }
    return;
  }
  if (fReceiveAllowed && !fSendMark) {
    // The client's confirmation of the previous page is answered here, when the next page begins,
    // and not when MCF or its like was sent. With a new training in between it waits until that
    // has succeeded.
    if (fConfirmPending) {
      fConfirmPending = false;
      fLink->EndPageDone(0);
    }
    // Page data may follow a DCS that was never accepted here (the caller that polls): the rows are
    // those of this station's own width then.
    if (!fReceiver.Allocated()) fReceiver.Allocate(fSession.bytesPerRow, fSession.ringSize);
    fReceivingPage = true;
    fPageDataSeen = false;
    fClientConfirmed = false;
    // Set again for each page, so a changed interval takes effect with the next one. The hook
    // refers back to this session.
    fReceiver.progressInterval = fStation.progressInterval;
    fReceiver.progressHook = [this](int32_t lines) { fLink->Progress(lines); };
    fReceiver.StartPage();
    ReceiveNextBlock();
    return;
  }
  Abort(kFaxErrBadSequence);
}

void TT30Session::ReceiveNextBlock() {
  // May be called at any time: it does nothing while a modem command is out or outside phase C. A
  // null block means there is none free to fill; Decode calls again after taking lines, so the
  // receiving resumes then.
  if (fModemBusy || fPhase != EPhase::kC) return;
  uint8_t* block = fReceiver.BlockToFill();
  if (block == nullptr) return;
  fStep = EStep::kPageBlockReceived;
  fModemBusy = true;
  fLink->ReceiveData(fSession.modulation, block, kFaxReceiveBlockSize, fSession.receiveTimeoutMs);
}

void TT30Session::BlockReceived(long result, int32_t count, bool dataEnded) {
  if (result == kFaxModemNoCarrier || result == kFaxModemOtherCarrier) {
    fReceiver.BlockReceived(0, 0, false);  // the block comes back empty
    return NoPageData(result);
  }
  // An overrun does not end the session: the block is passed on with its result and the page
  // continues.
  if (result != 0 && result != kFaxModemOverrun) return Abort(result);
  fPageDataSeen = true;
  fReceiver.BlockReceived(result, count, dataEnded);
  // The next receive is requested before the lines are decoded, so that decoding does not delay
  // it; after the last block that is the receive for the sender's post-message command. The answer
  // marks are cleared only now because, until the new page has ended, MCF may still have to be
  // repeated for the former one.
  if (dataEnded) {
    fPageAwaitingConfirmation = true;
    fMCFSent = fRTPSent = fRTNSent = false;
    StartPhaseD();
  } else {
    ReceiveNextBlock();
  }
  Decode();
}

void TT30Session::Decode() {
  // Comparing the state before and after the decoding reports a Get once, in the call that fulfils
  // it; later calls find no pending Get.
  const bool wasPending = fReceiver.GetPending();
  if (long error = fReceiver.DecodeLines()) return Abort(error);
  if (wasPending && fReceiver.GetDone()) fLink->GetDone(fReceiver.GetPageEnded(), fReceiver.GetRowsWritten());
  if (!fTerminating) ReceiveNextBlock();
}

// The page data receive found no carrier or another one before any data.
void TT30Session::NoPageData(long result) {
  // Once data of the page has been seen, a lost carrier is a failure. Before that it can mean that
  // the sender did not hear the last answer.
  if (fPageDataSeen) return Abort(result);
  if (fMCFSent) {
    // The sender did not hear MCF and repeats its post-message command.
    fPhase = EPhase::kD;
    // fMCFSent is left set, so when the repeated command arrives ConfirmReceivedPage sends MCF
    // again without judging the page or asking the client a second time.
    fPostMessage = EPostMessage::kNone;
    fPhaseDStep = 7;
    fExpected = EExpected::kCommand;
    fRetries = 1;
    ReceiveFrame(kT30CommandWaitMs, EStep::kCommand);
    return;
  }
  if (fCaller) return Abort(kFaxErrNotSupported);
  // No MCF is outstanding, so the sender may have missed CFR and be starting again with its DCS.
  fPhase = EPhase::kB;
  WaitForCommand(3);
}

// --- Phase D ----------------------------------------------------------------------------------------

void TT30Session::StartPhaseD() {
  fPhase = EPhase::kD;
  if (fSending && fSendMark) {
    fPhaseDStep = 2;
    fRetries = 3;
    SendPostMessage(0);
    return;
  }
  fPostMessage = EPostMessage::kNone;
  fPostMessageReceived = false;
  fExpected = EExpected::kCommand;
  fPhaseDStep = 7;
  fRetries = 1;
  ReceiveFrame(kT30CommandWaitMs, EStep::kCommand);
}

void TT30Session::SendPostMessage(int32_t silenceMs) {
  fExpected = EExpected::kPostMessage;
  fPhaseDStep = 2;
  const uint8_t fcf = fSender.LastPage() ? kFcfEOP : kFcfMPS;
  // A silence of 0 stands for the normal 55 ms; RetransCommand passes its own delay for a repeat.
  SendFrame(static_cast<uint8_t>(fcf | X()), nullptr, 0, silenceMs ? silenceMs : kT30SilencePostMessage, true,
            EStep::kAfterPostMessage);
}

void TT30Session::PostMessageReply(long result, int32_t count) {
  if (result == kFaxErrKilled) return;
  if (result == kFaxModemNoCarrier || result == kFaxModemError || result == kFaxModemFrameError) {
    StopTimer(kFaxTimerResponse);
    fPhaseDStep = 1;
    return RetransCommand(kT30RepeatPostMessage);
  }
  if (result == kFaxModemOtherCarrier || result == kFaxModemFrameCheck) {
    StopTimer(kFaxTimerResponse);
    return RetransCommand(kT30RepeatAfterBadFrame);
  }
  if (result != 0) return Abort(result);
  fFrameCount = count;
  const ET30Frame kind = T30FrameKind(fFrame[2]);
  // Keeps the last recognised code over the frames of a response, since the next receive
  // overwrites fFrame. An unknown frame does not displace a known answer.
  if (kind != ET30Frame::kUnknown) fAnswer = fFrame[2];
  if (fFrame[1] != kT30ControlFinal) {
    if (fPhaseDStep != 3) return Abort(kFaxErrExchangeFailed);
    ReceiveFrame(kT30FrameWaitMs, EStep::kPostMessageAnswer);
    return;
  }
  StopTimer(kFaxTimerResponse);
  ProcessPostMessageAnswer();
}

void TT30Session::ProcessPostMessageAnswer() {
  const bool last = fSender.LastPage();
  auto endPage = [this](long result) {
    fEndPagePending = false;
    fLink->EndPageDone(result);
  };
  switch (T30FrameKind(fAnswer)) {
    case ET30Frame::kMCF:
      // The step is set before the client is told, because the client may call StartPage from
      // within EndPageDone. Step 9 lets the next page follow directly, 8 has StartPage train
      // first, and 6 admits no further page.
      fPhaseDStep = last ? 6 : 9;
      endPage(0);
      break;
    case ET30Frame::kRTP:
    case ET30Frame::kPIP:
      if (last) {
        fPhaseDStep = 6;
      } else {
        fPhaseDStep = 8;
        fRetries = 3;
        fDISRepeats = 1;
      }
      endPage(0);
      break;
    case ET30Frame::kRTN:
    case ET30Frame::kPIN:
      // The page was not accepted, but the session goes on at a lower speed. Step 8 is set even
      // after the last page, so the client can send it again; if no lower speed is left, Abort
      // answers the pending EndPage instead.
      if (long error = AdjustSpeedForFTT(fSession, fStation.enabledTransmit & fStation.modemTransmit))
        return Abort(error);
      fPhaseDStep = 8;
      fRetries = 3;
      fDISRepeats = 1;
      endPage(kFaxErrPageNotConfirmed);
      break;
    case ET30Frame::kCRP:
      RetransCommand(kT30RepeatAfterBadFrame);
      break;
    case ET30Frame::kDCN:
      fDCNOwed = false;
      fPhaseDStep = 11;
      Abort(kFaxErrExchangeFailed);
      break;
    default:
      fPhaseDStep = 11;
      Abort(kFaxErrExchangeFailed);
      break;
  }
}

// The receiver's post-message command.
void TT30Session::ProcessPhaseDCommand() {
  long error = 0;
  switch (T30FrameKind(fFrame[2])) {
    case ET30Frame::kEOP:
      fPostMessage = EPostMessage::kEOP;
      break;
    case ET30Frame::kMPS:
      fPostMessage = EPostMessage::kMPS;
      break;
    case ET30Frame::kEOM:
      fPostMessage = EPostMessage::kEOM;
      break;
    case ET30Frame::kCIG:
    case ET30Frame::kTSI:
    case ET30Frame::kDIS:
    case ET30Frame::kDTC:
    case ET30Frame::kDCS:
      error = kFaxErrNotSupported;
      break;
    default:
      error = kFaxErrExchangeFailed;
      break;
  }
  if (error == 0) {
    fPostMessageReceived = true;
    fPhaseDStep = 10;
  }
  if (fFrame[1] != kT30ControlFinal) return Abort(kFaxErrExchangeFailed);
  StopTimer(kFaxTimerResponse);
  if (error != 0) {
    // The DCN that ends a call after EOP also comes this way, through the default case: the page
    // was confirmed, so it is reported as done with 0 before the session terminates with
    // kFaxErrExchangeFailed.
    if (fConfirmPending) {
      fConfirmPending = false;
      fLink->EndPageDone(0);
    }
    fDCNOwed = false;
    fPhaseDStep = 11;
    return Abort(error);
  }
  if (fPageAwaitingConfirmation) {
    // The client is still taking the page: the sender repeats its command meanwhile.
    PostTimer(kFaxTimerCommandAgain, kFaxCommandAgainMs);
    return;
  }
  ConfirmReceivedPage();
}

// The command has come and the client has confirmed the page: MCF, RTP or RTN by the copy quality.
void TT30Session::ConfirmReceivedPage() {
  StopTimer(kFaxTimerCommandAgain);
  // A repeated command gets the same answer as before, with a fresh set of repeats.
  if (fMCFSent) {
    fRetries = 3;
    fExpected = EExpected::kConfirmation;
    SendConfirmation(kT30SilenceConfirmation);
    return;
  }
  // The client could not keep the page, so the session ends without a confirmation and the pending
  // EndPageDone carries the error.
  if (!fPageKept) return Abort(kFaxErrOutOfMemory);
  fLastPageReceived = fPostMessage == EPostMessage::kEOP;
  // Just one mark is set, as all three were cleared when the page data ended; SendConfirmation
  // reads them again for each repeat.
  switch (CopyQualityResponse(fReceiver.Lines(), fReceiver.BadLines())) {
    case EFaxPageAnswer::kMCF:
      fMCFSent = true;
      break;
    case EFaxPageAnswer::kRTP:
      fRTPSent = true;
      break;
    case EFaxPageAnswer::kRTN:
      fRTNSent = true;
      break;
  }
  fExpected = EExpected::kConfirmation;
  fRetries = 3;
  fFirstConfirmation = true;
  SendConfirmation(kT30SilenceConfirmation);
}

void TT30Session::SendConfirmation(int32_t silenceMs) {
  uint8_t fcf = fMCFSent ? kFcfMCF : fRTPSent ? kFcfRTP : kFcfRTN;
  if (fFirstConfirmation) fcf = static_cast<uint8_t>(fcf | X());
  fFirstConfirmation = false;
  SendFrame(fcf, nullptr, 0, silenceMs, true, EStep::kAfterConfirmation);
}

void TT30Session::ConfirmationSent(long result) {
  if (result != 0) return RetransCommand(kT30SilenceConfirmation);
  KillTimer();
  // MPS with MCF goes on to the next page, MPS with RTP or RTN waits for a new DCS, EOP with MCF
  // or RTP waits for DCN, EOP with RTN trains again, and EOM returns to phase B in any case.
  const bool retrain = fPostMessage == EPostMessage::kEOM ||
                       (fPostMessage == EPostMessage::kMPS && !fMCFSent) ||
                       (fPostMessage == EPostMessage::kEOP && fRTNSent);
  if (retrain) {
    if (fCaller) return Abort(kFaxErrNotSupported);
    fPhase = EPhase::kB;
    // Without this the next final frame could pass on the strength of the DCS used for the page
    // just received.
    fDCSReceived = false;
    fDCSValid = false;
    WaitForCommand(3);
    return;
  }
  if (fPostMessage == EPostMessage::kMPS) {
    fPostMessage = EPostMessage::kNone;
    StartPhaseC();
    return;
  }
  // EOP answered: the DCN that follows ends the session.
  fPhaseDStep = 7;
  fExpected = EExpected::kCommand;
  fRetries = 1;
  ReceiveFrame(kT30CommandWaitMs, EStep::kCommand);
}

// --- The client's requests --------------------------------------------------------------------------

long TT30Session::StartPage() {
  // A terminating session accepts the call and does nothing; its end is reported through
  // Terminated.
  if (fTerminating) return 0;
  if (!fConnected) return kFaxErrNotConnected;
  if (fPageStarted) return kFaxErrPageStarted;
  // Set before StartPhaseC, which looks for it to call StartPageDone. In the retraining case it
  // stays set until CFR arrives, so StartPageDone comes later.
  fStartPagePending = true;
  if (fPhase == EPhase::kB && fPhaseBStep == 14) {
    StartPhaseC();
    return 0;
  }
  if (fPhase == EPhase::kD && fPhaseDStep == 9) {
    StartPhaseC();
    return 0;
  }
  if (fPhase == EPhase::kD && fPhaseDStep == 8) {
    fPhase = EPhase::kB;
    fRetries = 3;
    fDISRepeats = 1;
    SendTSIDCSAndTraining(kT30SilenceRetrainTSI);
    return 0;
  }
  fStartPagePending = false;
  return kFaxErrNotServed;
}

long TT30Session::EndPage(bool last) {
  if (fTerminating) return 0;
  if (!fConnected) return kFaxErrNotConnected;
  if (!fPageStarted) return kFaxErrNoPage;
  // Both marks change before the sender is told, in case it finishes the page within the call.
  // EndPageDone follows when the remote has answered the post-message command.
  fPageStarted = false;
  fEndPagePending = true;
  fSender.EndPage(last);
  return 0;
}

long TT30Session::Put(int32_t rows, int32_t bytesPerRow, int32_t leftOffset,
                      TFaxPageSender::RowReader reader) {
  if (fTerminating) return 0;
  // Data without a page ends the whole session, unlike a misplaced StartPage or EndPage, which
  // just returns an error.
  if (!fPageStarted) {
    Abort(kFaxErrNoPage);
    return kFaxErrNoPage;
  }
  fSender.SetBand(rows, bytesPerRow, leftOffset);
  fSender.Put(std::move(reader));
  return 0;
}

long TT30Session::Get(int32_t rows, TFaxPageReceiver::RowWriter writer) {
  if (fTerminating) return 0;
  if (!fReceiveAllowed) return kFaxErrNoPage;
  fReceiver.SetPendingGet(rows, std::move(writer));
  // Lines already received may fulfil the request at once, in which case GetDone is called before
  // Get returns. Decoding can also free a block and so restart a stalled receive.
  Decode();
  return 0;
}

long TT30Session::ConfirmPage(bool kept) {
  if (fTerminating) return 0;
  if (!fPageAwaitingConfirmation || !fConnected) return kFaxErrNotConnected;
  // Order matters: the marks must be in place before ConfirmReceivedPage, which reads fPageKept.
  // The client's EndPageDone stays pending until the next page begins or the session ends.
  fPageAwaitingConfirmation = false;
  fClientConfirmed = true;
  fPageKept = kept;
  fConfirmPending = true;
  // The command is in and no receive is out: answer now. Otherwise the answer follows the command.
  if (fPostMessageReceived && !fModemBusy) ConfirmReceivedPage();
  return 0;
}

void TT30Session::SetMinScanLineTime(int32_t ms) {
  fStation.minScanLineTime = ms;
  // A terminating session sends no more page data: a pacing wait that the new time would cut short
  // must not send a block while the termination's own command (DCN, the hang-up) is out.
  if (fTerminating) fSender.Stop();
  fSender.SetMinScanLineTime(ms);
}

// --- Page data out ----------------------------------------------------------------------------------

void TT30Session::SendPageBlock(const uint8_t* bytes, int32_t count, bool final) {
  // The reply comes back to the sender through BlockSent, which decides about the next block.
  fStep = EStep::kPageBlockSent;
  fModemBusy = true;
  fLink->SendData(fSession.modulation, bytes, count, 0, final);
}

// --- Termination ------------------------------------------------------------------------------------

void TT30Session::Abort(long reason) {
  // The first reason stands; an Abort caused by the termination itself changes nothing.
  if (fTerminating) return;
  fTerminating = true;
  fReason = reason;
  fTerminationStep = 0;
  ContinueTermination();
}

// The four steps in order, each when its guard holds; a step that waits returns and is continued by
// the reply it waits for.
void TT30Session::ContinueTermination() {
  while (fTerminationStep < 4) {
    // The step is advanced before it runs, so a reply that re-enters this method continues with
    // the next step and repeats none.
    const int step = fTerminationStep++;
    switch (step) {
      case 0:
        KillTimer();
        break;
      case 1:
        // A modem command still out must end before DCN or the hang-up can be sent. When the kill
        // was accepted its reply continues; otherwise the loop goes on at once.
        if (fModemBusy) {
          fKill = EKill::kTerminate;
          if (fLink->KillModemCommand()) return;
          fKill = EKill::kNone;
          fModemBusy = false;
        }
        break;
      case 2:
        // The mark is cleared so that the DCN goes out once. The timer limits how long it may
        // take, so a stuck send cannot keep the line open.
        if (fDCNOwed) {
          fDCNOwed = false;
          fPhase = EPhase::kE;
          SendFrame(static_cast<uint8_t>(kFcfDCN | X()), nullptr, 0, kT30SilenceShort, true,
                    EStep::kAfterDCN);
          PostTimer(kFaxTimerDCN, kFaxDCNMs);
          return;
        }
        break;
      case 3:
        // Hanging up is due only after PhaseADone has succeeded, and its reply leads to the
        // completion.
        if (fOffHook) {
          fPhase = EPhase::kE;
          fOffHook = false;
          fStep = EStep::kAfterHangUp;
          fModemBusy = true;
          fLink->HangUp();
          return;
        }
        break;
      default:
        break;
    }
  }
  CompleteTermination();
}

void TT30Session::CompleteTermination() {
  fSender.Stop();
  fTrainingBuffer = TTrainingCheckBuffer{};
  fConnected = false;
  fPageStarted = false;
  fTerminationStep = 4;
  // Each request still open is answered with the reason, so the client is left waiting for none.
  // The marks are cleared before the calls in case the client calls back, and Terminated comes
  // last.
  if (fConnectPending) {
    fConnectPending = false;
    fLink->ConnectDone(fReason);
  }
  if (fStartPagePending) {
    fStartPagePending = false;
    fLink->StartPageDone(fReason);
  }
  if (fEndPagePending) {
    fEndPagePending = false;
    fLink->EndPageDone(fReason);
  }
  if (fConfirmPending) {
    fConfirmPending = false;
    fLink->EndPageDone(fReason);
  }
  fLink->Terminated(fReason);
}
