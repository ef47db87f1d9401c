/*
 * Runs an error-correcting link over a framed serial tool. Client bytes go through an encoder into
 * a ring of eight numbered descriptors and out as LTs; data from arriving LTs wait in a receive
 * buffer and pass through a decoder into the client's get. Each transmit completion chooses the
 * next frame, and each handled receive posts the next one. Both directions share the control block
 * fCCB, which holds the sequence numbers, credit, buffers and one-second countdowns.
 * ConnectPreflight must build it before the first frame, and an ordered list of termination steps
 * sends the LD and frees it.
 */
#include "comms/mnp/MNPTool.h"

#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "comms/serial/SerialFIQSection.h"
#include "comms/tools/CommErrors.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"

namespace {

constexpr long kMNPOptionDone = 0;
constexpr long kMNPOptionFailed = -1;
constexpr long kMNPOptionNotSettable = -3;
// World-time units in one second. SetTimer multiplies by it, so 3 seconds become 11059200 units.
constexpr unsigned long kMNPClockPerSecond = 3686400;
// Compared with the count of resend passes in a row, which goes back to 0 as soon as an LA
// acknowledges something new.
constexpr unsigned long kMNPRetransLimit = 11;
// Counts the first request too, since XmitLR raises the counter for each one it posts.
constexpr unsigned long kMNPMostLinkRequests = 4;
// Room kept in a descriptor for what a flush may still add.
constexpr unsigned long kMNPFlushReserve = 8;
// States of a termination step that waits: posting its frame, and finished while posting.
constexpr unsigned char kTermPosting = 2;
// fTermWaiting holds 0 when no step waits and 1 when a step has returned and waits for its
// completion. XmitLD sets the posting value, and ContinueTermination turns it into this one.
constexpr unsigned char kTermDoneWhilePosting = 3;

// An option too short to hold a word reads as 0.
unsigned long OptionWord(const TOption* option) {
  unsigned long value = 0;
  if (option->Length() >= sizeof value) std::memcpy(&value, option->Data(), sizeof value);
  return value;
}

// An option too short to hold a word is left as the client sent it.
void SetOptionWord(TOption* option, unsigned long value) {
  if (option->Length() >= sizeof value) std::memcpy(option->Data(), &value, sizeof value);
}

// Link events on standard error when VELTOR_TRACE_MNP is set: the process, the world's time in
// milliseconds, then the event.
bool MNPTraceOn() {
  // The environment is looked at once, on the first call; a later change of the variable has no
  // effect.
  static const bool on = std::getenv("VELTOR_TRACE_MNP") != nullptr;
  return on;
}

void MNPTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void MNPTrace(const char* format, ...) {
  if (!MNPTraceOn()) return;
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  static FILE* out = nullptr;
  if (out == nullptr) {
    const char* path = std::getenv("VELTOR_TRACE_MNP");
    // A value that starts with a slash is a path, and the process id is added so that two
    // processes do not write over each other's trace. Another value, or a file that cannot be
    // opened, sends the trace to standard error.
    if (path[0] == '/') {
      char name[300];
      std::snprintf(name, sizeof name, "%s.%d", path, static_cast<int>(getpid()));
      out = std::fopen(name, "w");
    }
    if (out == nullptr) out = stderr;
  }
  // The clock runs at 3686400 units a second, which is 3686.4 a millisecond; dividing by 3686
  // still prints one second as 1000.
  std::fprintf(out, "[mnp %d %lld] %s\n", static_cast<int>(getpid()),
               static_cast<long long>(GetGlobalTime().Value() / 3686), line);
}

// Copies the data of a newly built option, so the adaptive size goes back to 196 and not to 0.
void ResetStatistics(TCMOMNPStatistics& stats) {
  TCMOMNPStatistics fresh;
  stats.CopyDataFrom(&fresh);
}

}  // namespace

// ----- Options -----

TCMOMNPCompression::TCMOMNPCompression() {
  Define(OptionLabel("mnpc"), 8, kPlainOption, sizeof *this);
  fCompressionType = kMNPCompressNone | kMNPCompressClass5 | kMNPCompressV42bis;
}

TCMOMNPSpeedNegotiation::TCMOMNPSpeedNegotiation() {
  Define(OptionLabel("mnpn"), 8, kPlainOption, sizeof *this);
  // What a request for the default reports. The tool itself starts with a limit of 0, which means
  // no speed is offered.
  fRequestedSpeed = 57600;
}

TCMOMNPStatistics::TCMOMNPStatistics() {
  Define(OptionLabel("mnps"), 128, kPlainOption, sizeof *this);
  std::fill(std::begin(fCounters), std::end(fCounters), 0ul);
  // Above the 129 step in XmitInitBuffer, so a new link starts with full-size LTs. Three cuts of
  // 24 with no growth between them give 124, which limits new LTs to 128 bytes.
  fCounters[kMNPStatAdaptiveSize] = 196;
}

TCMOMNPDataRate::TCMOMNPDataRate() {
  Define(OptionLabel("eter"), 8, kPlainOption, sizeof *this);
  fDataRate = 2400;
}

TCMOMNPDebugConnect::TCMOMNPDebugConnect() {
  // InitConnectParms reads these as: byte 0 the short form, byte 1 fixed-field frames, byte 2 the
  // 256-byte offer, byte 3 the window. fMaxData becomes N401.
  Define(OptionLabel("mdct"), 16, kPlainOption, sizeof *this);
  fBytes[0] = 0;
  fBytes[1] = 1;
  fBytes[2] = 1;
  fBytes[3] = 8;
  fMaxData = 64;
}

TCMOMNPAllocate::TCMOMNPAllocate() {
  Define(OptionLabel("mnpa"), 8, kPlainOption, sizeof *this);
  fAllocate = 1;
}

// ----- The control block -----

long TMNP_CCB::Init() {
  // Links the descriptors into a ring in both directions; adding 7 modulo 8 steps back by one, so
  // descriptor 0 is preceded by 7. Sequence numbers are handed out along this ring.
  for (size_t i = 0; i < 8; ++i) {
    TXmitBufDscrptr& d = fDescriptors[i];
    d.fNext = &fDescriptors[(i + 1) % 8];
    d.fPrevious = &fDescriptors[(i + 7) % 8];
    if (d.fSegment.Init(d.fArea, kMNPFrameArea) != 0 || d.fList.Init(false) != 0 ||
        d.fList.Insert(&d.fSegment) != 0)
      return kOSErrNoMemory;
  }
  // LAs and LDs have their own area, so sending one takes no descriptor from the ring and
  // overwrites no LT that may have to be sent again.
  if (fControlSegment.Init(fControlArea, sizeof fControlArea) != 0 || fControlList.Init(false) != 0 ||
      fControlList.Insert(&fControlSegment) != 0)
    return kOSErrNoMemory;
  if (fReceiveSegment.Init(fReceiveArea, kMNPFrameArea) != 0 || fReceiveList.Init(false) != 0 ||
      fReceiveList.Insert(&fReceiveSegment) != 0)
    return kOSErrNoMemory;
  return 0;
}

namespace {

// Accepts a null pointer and a block that was only partly set up, which is how OpenAlloc uses it
// after a failure.
void ReleaseCCB(TMNP_CCB* ccb) {
  if (ccb == nullptr) return;
  if (ccb->fV42 != nullptr) V42DisposeCompressVars(ccb->fV42);
  if (ccb->fMNP5 != nullptr) MNPC5Close(ccb->fMNP5);
  // The lists are emptied before the delete because the segments they refer to are members of the
  // same block.
  for (TXmitBufDscrptr& d : ccb->fDescriptors)
    d.fList.RemoveAll();
  ccb->fControlList.RemoveAll();
  ccb->fReceiveList.RemoveAll();
  ccb->fDecompressed.Deallocate();
  ccb->fClientData.Deallocate();
  ccb->fReceived.Deallocate();
  delete ccb;
}

// Shows `length` bytes of `area` from `offset` through a descriptor's or the control block's list.
void Expose(CBufferSegment& segment, CBufferList& list, uint8_t* area, long size, long offset, long length) {
  // Moves the visible part of the area without copying data. The list is rewound so that the next
  // transfer starts at the new offset and not where the last one stopped.
  segment.Init(area, size, false, offset, length);
  list.Seek(0, kSeekFromStart);
}

}  // namespace

// ----- The tool -----

TMNP::TMNP(unsigned long serviceId) : TFramedAsyncSerTool(serviceId) {}

TMNP::~TMNP() = default;

long TMNP::TaskConstructor() {
  long result = TFramedAsyncSerTool::TaskConstructor();
  if (result != 0) return result;
  fLineRate = 2400;
  fCCB = nullptr;
  fSpeedLimit = 0;
  fNegotiatedSpeed = 0;
  fAllocate = 1;
  fTermWaiting = 0;
  fBufferSizes.fReceiveSize = 1024;
  fFrameBufferSize = 260;
  return fTimerMessage.Init(0);
}

void TMNP::TaskDestructor() {
  // The timer goes before the block, because a tick counts down fields of that block. FreeCCB then
  // covers a block that termination did not release.
  if (fTimerMessage.GetMsgId() != 0) fTimerMessage.Abort();
  FreeCCB();
  TFramedAsyncSerTool::TaskDestructor();
}

void TMNP::HandleRequest(TUMsgToken& token, unsigned long type) {
  // An id of 0 counts as no match, so a request without an id is not taken for the timer's.
  if (token.GetMsgId() == 0 || token.GetMsgId() != fTimerMessage.GetMsgId()) {
    TFramedAsyncSerTool::HandleRequest(token, type);
    return;
  }
  unsigned long kind = 0;
  if (fReceivedSize >= sizeof kind) std::memcpy(&kind, fReceiveArea, sizeof kind);
  // The reply comes before the handler, since HandleTickTimer sends the same message again for the
  // next second.
  token.ReplyRPC(nullptr, 0, 0);
  if (kind == kMNPTimerTick) {
    // Cleared first, because HandleTickTimer sets the bit again when it arms the next tick, and
    // termination uses it to know that a tick is pending.
    fConnectState &= ~kMNPTimerArmed;
    HandleTickTimer();
  } else if (kind == kMNPTimerTransmitAbort) {
    HandleXmitAbortTimer();
  }
}

void TMNP::DoControl(unsigned long code, unsigned long type) {
  if (code == 257) {
    fControlReply.fResult = kCommToolNotSupported;
    CompleteRequest(kCommToolControlChannel, kCommToolNotSupported, fControlReply);
    return;
  }
  // Answered as done without passing the request on, so a client's power request changes nothing
  // on the line.
  if (code == kSerialControlPower) {
    fControlReply.fResult = 0;
    CompleteRequest(kCommToolControlChannel, 0, fControlReply);
    return;
  }
  if (code == kCommToolDisconnect) {
    fCurrentControlCode = code;
    Disconnect();
    return;
  }
  TFramedAsyncSerTool::DoControl(code, type);
}

void TMNP::Disconnect() {
  // Set before the base class starts the termination, since XmitLD builds the LD from this field.
  // When a termination is already under way its own reason is kept.
  if ((fConnectState & (kToolSettingUp | kToolConnected)) != 0 && !Terminating() && fCCB != nullptr)
    fCCB->fLDReason = kMNPReasonUser;
  TCommTool::Disconnect();
}

// ----- Options -----

long TMNP::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  // Each option below handles three cases: a set stores the client's value, a request for the
  // default answers from a newly built option or a constant, and anything else reports the current
  // value.
  const bool set = IsSetOpCode(opCode);
  const bool getDefault = opCode == kOptionOpGetDefault;
  if (label == OptionLabel("mnpc")) {
    if (set) {
      // Has no effect on a link already set up: OpenAlloc copies the type into the control block
      // when the next connection starts.
      fCompression.CopyDataFrom(option);
    } else if (getDefault) {
      TCMOMNPCompression fresh;
      option->CopyDataFrom(&fresh);
    } else {
      option->CopyDataFrom(&fCompression);
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("mnpn")) {
    if (set) {
      fSpeedLimit = OptionWord(option);
    } else if (getDefault) {
      TCMOMNPSpeedNegotiation fresh;
      option->CopyDataFrom(&fresh);
    } else {
      SetOptionWord(option, fSpeedLimit);
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("mnps")) {
    if (getDefault) {
      TCMOMNPStatistics fresh;
      option->CopyDataFrom(&fresh);
      return kMNPOptionDone;
    }
    // The counters live in the control block, so without a connection there is nothing to read or
    // set.
    if (fCCB == nullptr) return kMNPOptionFailed;
    if (set) {
      fCCB->fStats.CopyDataFrom(option);
    } else {
      option->CopyDataFrom(&fCCB->fStats);
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("eter")) {
    if (set) {
      fLineRate = OptionWord(option);
    } else {
      SetOptionWord(option, getDefault ? 2400 : fLineRate);
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("mdct")) {
    if (set) {
      // The settings are read when a connection is prepared, so a set is refused once the link is
      // up.
      if (Connected()) return kMNPOptionFailed;
      fLinkOption.CopyDataFrom(option);
      return kMNPOptionDone;
    }
    if (getDefault) {
      TCMOMNPDebugConnect fresh;
      option->CopyDataFrom(&fresh);
      return kMNPOptionDone;
    }
    if (fCCB == nullptr) return kMNPOptionFailed;
    TCMOMNPDebugConnect current;
    // Reports what the control block holds now, which after a negotiation is what was agreed and
    // may differ from what the client last set.
    current.fBytes[0] = (fCCB->fOptions & 0x2) != 0 ? 1 : 0;
    current.fBytes[1] = fCCB->fFixedField ? 1 : 0;
    current.fBytes[2] = (fCCB->fOptions & 0x4) != 0 ? 1 : 0;
    current.fBytes[3] = fCCB->fWindow;
    current.fMaxData = fCCB->fN401;
    option->CopyDataFrom(&current);
    return kMNPOptionDone;
  }
  if (label == OptionLabel("mnpa")) {
    if (set) {
      if (option->Length() >= 1) fAllocate = option->Data()[0];
    } else if (option->Length() >= 1) {
      option->Data()[0] = getDefault ? 1 : fAllocate;
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("citr")) {
    if (set) {
      fInactivityTime = OptionWord(option);
      // Changes the preset and leaves the running count alone; the next frame received loads the
      // new value.
      if (fCCB != nullptr) fCCB->fInactivityPreset = fInactivityTime;
    } else if (getDefault) {
      TCMOIdleTimer fresh;
      option->CopyDataFrom(&fresh);
    } else {
      SetOptionWord(option, fInactivityTime);
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("cltr")) {
    if (set) {
      fAcceptorTime = OptionWord(option);
      if (fCCB != nullptr) {
        fCCB->fAcceptorPreset = fAcceptorTime;
        // A running count restarts with the new time. A count of 0 means the timer is off, and
        // setting the option must not start it.
        if (fCCB->fAcceptorCount != 0) fCCB->fAcceptorCount = fAcceptorTime;
      }
    } else if (getDefault) {
      TCMOListenTimer fresh;
      option->CopyDataFrom(&fresh);
    } else {
      SetOptionWord(option, fAcceptorTime);
    }
    return kMNPOptionDone;
  }
  if (label == OptionLabel("sbav")) {
    if (set) return kMNPOptionNotSettable;
    // Counts bytes accepted from LTs but not yet decoded, so with compression the client may get
    // more bytes than this number.
    SetOptionWord(option, Connected() && fCCB != nullptr ? fCCB->fReceived.BufferCount() : 0);
    return kMNPOptionDone;
  }
  if (label == OptionLabel("sdsc")) return kMNPOptionFailed;
  return TFramedAsyncSerTool::ProcessOptionStart(option, label, opCode);
}

// ----- The control block and getting a connection ready -----

long TMNP::OpenAlloc() {
  auto* ccb = new (std::nothrow) TMNP_CCB;
  if (ccb == nullptr) return kOSErrNoMemory;
  long result = ccb->Init();
  ccb->fOffered = fCompression.fCompressionType;
  // A coder is created just for the types offered. ApplyNegotiation checks that the coder exists
  // before it accepts a selection that needs it.
  if (result == 0 && (ccb->fOffered & kMNPCompressV42bis) != 0) result = V42CreateCompressVars(&ccb->fV42);
  if (result == 0 && (ccb->fOffered & kMNPCompressClass5) != 0) result = MNPC5Open(&ccb->fMNP5);
  // The receive buffer holds 2080 bytes, eight LTs of 260, so an empty buffer can grant the full
  // window at the largest frame size.
  if (result == 0 && (ccb->fReceived.Allocate(2080) != 0 || ccb->fDecompressed.Allocate(770) != 0 ||
                      ccb->fClientData.Allocate(260) != 0))
    result = kOSErrNoMemory;
  if (result != 0) {
    ReleaseCCB(ccb);
    return result;
  }
  ccb->fInactivityPreset = fInactivityTime;
  ccb->fAcceptorPreset = fAcceptorTime;
  // Stored once everything has succeeded, so after a failure fCCB stays null and callers can test
  // it to see whether there is anything to clean up.
  fCCB = ccb;
  return 0;
}

void TMNP::FreeCCB() {
  ReleaseCCB(fCCB);
  fCCB = nullptr;
}

long TMNP::ConnectPreflight() {
  if (long result = TurnOn()) return result;
  if (long result = OpenAlloc()) return result;
  // Set as soon as the block exists, so that termination knows it has a block to release.
  fConnectState |= kMNPHaveCCB;
  {
    TSerialFIQSection section;
    // The client's framing must be saved before the standard one replaces it; CleanupCCB puts it
    // back from this copy.
    fCCB->fSavedFraming.CopyDataFrom(&fFraming);
    TCMOFramingParms standard;
    fFraming.CopyDataFrom(&standard);
    fSender.Reset(fStagingRing);
    fReceiver.Reset(fFrameRing);
  }
  // The order counts: ResetLink works out the send limit from the window set here, and RcvInit
  // comes last because it posts the first receive.
  InitConnectParms();
  ResetLink();
  RcvInit();
  return 0;
}

void TMNP::InitConnectParms() {
  TMNP_CCB* ccb = fCCB;
  // The window is bounded by the eight descriptors and the data size by their areas.
  ccb->fWindow = static_cast<uint8_t>(std::clamp<unsigned>(fLinkOption.fBytes[3], 1, 8));
  ccb->fFixedField = fLinkOption.fBytes[1] != 0;
  ccb->fN401 = static_cast<uint16_t>(std::clamp<unsigned long>(fLinkOption.fMaxData, 1, kMNPMostFrameData));
  ccb->fOptions = fLinkOption.fBytes[2] != 0 ? 0x4 : 0;
  // The short form sets both low bits, of which OurParms reads 0x1 and the 'mdct' option reports
  // 0x2. It also lowers P2 from 250 to 32.
  if (fLinkOption.fBytes[0] != 0) {
    ccb->fOptions |= 0x3;
    ccb->fP2 = 32;
  } else {
    ccb->fP2 = 250;
  }
  ccb->fP0 = 3;
  ccb->fP1 = 1024;
  ccb->fFlags = 0;
  ResetStatistics(ccb->fStats);
  ccb->fFrameDataSize = ccb->fN401;
  ccb->fSendPhase = 1;
  // Until a negotiation picks a compression, bytes pass straight through in both directions, one
  // byte out for each byte in, hence the worst cases of 1 below.
  ccb->fEncoder = MNPCompressOut;
  ccb->fEncoderContext = this;
  ccb->fFlush = MNPNilFlush;
  ccb->fDecoder = MNPPassDecode;
  ccb->fDecoderContext = this;
  ccb->fSelected = ccb->fOffered;
  ccb->fEncoderWorst = ccb->fDecoderWorst = 1;
  ccb->fRetransTimeout = 3;
  // Seconds between LAs on a quiet link: 7 at 1200 or below, 3 at higher rates.
  ccb->fLATimer = fLineRate < 1201 ? 7 : 3;
  ccb->fStats.fCounters[kMNPStatLRsSent] = 0;
  ccb->fLDReason = kMNPReasonUser;
  // Kept so that an answerer can go back to this rate before it repeats its link request.
  fRateAtConnect = fLineRate;
  fNegotiatedSpeed = 0;
}

void TMNP::ResetLink() {
  TMNP_CCB* ccb = fCCB;
  // fA is the oldest number not yet acknowledged and fS the last one sent, so fS - fA is 255 in
  // eight bits when nothing is unacknowledged; ProcessLA tests for that. fSendLimit is the first
  // number that may not go: with a window of 8 it is 9, and LTs 1 to 8 may be sent.
  ccb->fA = 1;
  ccb->fS = 0;
  ccb->fSendLimit = static_cast<uint8_t>(ccb->fWindow + 1);
  ccb->fOutstanding = 0;
  // Starts at descriptor 1 because XmitInitBuffer numbers an LT one above its predecessor:
  // descriptor 0 holds 0, so the first LT gets 1. Descriptor 0's area is also where link requests
  // are built.
  ccb->fSend = ccb->fFill = &ccb->fDescriptors[1];
  ccb->fPending = ccb->fInFlight = nullptr;
  for (TXmitBufDscrptr& d : ccb->fDescriptors) {
    d.fNS = 0;
    // States: 0 free, 1 being filled, 2 closed and waiting to go, 3 sent and waiting for its
    // acknowledgement, 4 acknowledged while still on the line.
    d.fState = 0;
    d.fRetransmitted = 0;
    d.fCount = 0;
  }
  ccb->fVR = 0;
  ccb->fAccepted = 0;
  // A count of 0 is a stopped timer; HandleTickTimer passes over it.
  ccb->fRetransCount = ccb->fAckCount = ccb->fWindowCount = ccb->fInactivityCount = ccb->fAcceptorCount = 0;
  ccb->fStats.fCounters[kMNPStatRetransInRow] = 0;
  ccb->fStats.fCounters[kMNPStatLRsSent] = 0;
  if (Connected()) {
    ccb->fInactivityCount = ccb->fInactivityPreset;
    if (ccb->fWindow >= 2) ccb->fWindowCount = ccb->fLATimer;
  } else if (Connecting() && (ccb->fFlags & kCCBAnswerer) != 0) {
    ccb->fAcceptorCount = ccb->fAcceptorPreset;
  }
}

void TMNP::RcvInit() {
  fCCB->fNAckBackoff = 0;
  fCCB->fReceived.Reset();
  fCCB->fDiscardTail = false;
  FlushInputBytes();
  if (!Terminating()) RcvFrame();
}

// ----- Timers -----

void TMNP::SetTimer(unsigned long seconds, unsigned long kind) {
  // One message serves both the tick and the transmit-abort timer, so setting either cancels the
  // one that is pending.
  if (fTimerMessage.GetMsgId() != 0) fTimerMessage.Abort();
  fTimerBody[0] = kind;
  TTime when = GetGlobalTime() + TTime::FromValue(static_cast<int64_t>(seconds) * kMNPClockPerSecond);
  long result = fToolPort.SendGoo(fTimerMessage.GetMsgId(), fTimerMessage.GetReplyMemId(), fTimerBody,
                                  sizeof fTimerBody, 0, kSendAsync, 0, 0, &when);
  if (result == 0) {
    if (kind == kMNPTimerTick) fConnectState |= kMNPTimerArmed;
    return;
  }
  // Without a timer no time-out could ever end the link, so a failure to set one ends the
  // connection.
  if (fCCB != nullptr) fCCB->fFlags |= kCCBTimerFailed;
  StartAbort(result);
}

void TMNP::SetXmitAbortTimer() {
  fConnectState |= kMNPAbortTimerArmed;
  SetTimer(fCCB != nullptr ? fCCB->fRetransTimeout : 3, kMNPTimerTransmitAbort);
}

void TMNP::HandleXmitAbortTimer() {
  // Ignores a timer that fires after CancelXmitAbortTimer has cleared the bit.
  if ((fConnectState & kMNPAbortTimerArmed) == 0) return;
  fConnectState &= ~kMNPAbortTimerArmed;
  // The frame that did not finish in time is given up, and the termination step waiting for it
  // goes on.
  KillWrite();
  ContinueTermination();
}

void TMNP::KillWrite() {
  // Tells KillPutComplete that the tool asked for this kill, so that the client is not told of a
  // kill it did not request.
  if (fCCB != nullptr) fCCB->fFlags |= kCCBTransmitCancel;
  TFramedAsyncSerTool::KillPut();
}

void TMNP::HandleTickTimer() {
  if (ShouldAbort(0, 0) || fCCB == nullptr) return;
  // The handlers below may start an abort while this method still uses the control block, so they
  // run between HoldAbort and AllowAbort.
  HoldAbort();
  TMNP_CCB* ccb = fCCB;
  MNPTrace("tick retrans %lu ack %lu window %lu inactivity %lu acceptor %lu", ccb->fRetransCount,
           ccb->fAckCount, ccb->fWindowCount, ccb->fInactivityCount, ccb->fAcceptorCount);
  // A count of 3 runs out on the third tick. Each test after this one checks Terminating first,
  // because an earlier handler may have failed the link.
  if (ccb->fRetransCount != 0 && --ccb->fRetransCount == 0) RetransTimeOut();
  if (!Terminating() && ccb->fAckCount != 0 && --ccb->fAckCount == 0) AckTimeOut();
  if (!Terminating() && ccb->fWindowCount != 0 && --ccb->fWindowCount == 0) WindowTimeOut();
  if (!Terminating() && ccb->fInactivityCount != 0 && --ccb->fInactivityCount == 0) InactiveTimeOut();
  if (!Terminating() && ccb->fAcceptorCount != 0 && --ccb->fAcceptorCount == 0) AcceptorTimeOut();
  // The next tick is armed here, so the ticks stop by themselves once a termination begins.
  if (!Terminating()) SetTimer(1, kMNPTimerTick);
  AllowAbort();
}

void TMNP::AckTimeOut() {
  if (Connected()) XmitLA(kCCBLAOwedNow);
}

void TMNP::WindowTimeOut() {
  // Repeats the current N(R) and credit on a quiet link, so that the loss of an earlier LA does
  // not leave the other side waiting. XmitLA loads the count again when the LA goes out.
  if (Connected()) XmitLA(kCCBLAOwedNow);
}

void TMNP::InactiveTimeOut() {
  FailLink(kMNPReasonInactivity, 12, kMNPErrLinkFailed);
}

void TMNP::AcceptorTimeOut() {
  FailLink(kMNPReasonUser, 18, kMNPErrNoLinkRequest);
}

void TMNP::FailLink(uint8_t reason, unsigned long eventValue, long error) {
  MNPTrace("link fails: reason %u, event %lu, error %ld", reason, eventValue, error);
  if (fCCB != nullptr) fCCB->fLDReason = reason;
  // The first cause is the one reported; a later failure does not replace its event value.
  if (fDisconnectValue == 0) fDisconnectValue = eventValue;
  StartAbort(error);
}

void TMNP::ProtocolError() {
  FailLink(kMNPReasonProtocol, 14, kMNPErrLinkFailed);
}

// ----- Termination -----

namespace {

unsigned char MNPCancelTimer(TCommTool* tool) {
  // The step table holds plain function pointers that take a TCommTool. The cast holds because
  // GetNextTermProc of a TMNP hands these functions out.
  return static_cast<TMNP*>(tool)->CancelTimer();
}
unsigned char MNPCancelXmit(TCommTool* tool) {
  return static_cast<TMNP*>(tool)->CancelXmit();
}
unsigned char MNPCancelXmitAbortTimer(TCommTool* tool) {
  return static_cast<TMNP*>(tool)->CancelXmitAbortTimer();
}
unsigned char MNPXmitLD(TCommTool* tool) {
  return static_cast<TMNP*>(tool)->XmitLD();
}
unsigned char MNPCancelRcv(TCommTool* tool) {
  return static_cast<TMNP*>(tool)->CancelRcv();
}
unsigned char MNPCleanupCCB(TCommTool* tool) {
  return static_cast<TMNP*>(tool)->CleanupCCB();
}

}  // namespace

// The order matters. The tick stops first, because it shares its message with the abort timer; a
// frame on the line is dealt with before the LD is posted; and the block is freed after the steps
// that use it. The abort timer's cancel step comes again after each step that may arm it. A step
// answers 1 when it is finished and 0 when it waits for ContinueTermination.
void TMNP::GetNextTermProc(unsigned long index, unsigned long& mask, CommToolTermProc& proc) {
  static constexpr struct {
    unsigned long mask;
    CommToolTermProc proc;
  } kSteps[] = {{kMNPTimerArmed, MNPCancelTimer},
                {kMNPFrameSending, MNPCancelXmit},
                {kMNPAbortTimerArmed, MNPCancelXmitAbortTimer},
                {kMNPLDOwed, MNPXmitLD},
                {kMNPAbortTimerArmed, MNPCancelXmitAbortTimer},
                {kMNPReceivePosted, MNPCancelRcv},
                {kMNPHaveCCB, MNPCleanupCCB},
                {kMNPAbortTimerArmed, MNPCancelXmitAbortTimer}};
  if (index < sizeof kSteps / sizeof kSteps[0]) {
    mask = kSteps[index].mask;
    proc = kSteps[index].proc;
    return;
  }
  TFramedAsyncSerTool::GetNextTermProc(index, mask, proc);
}

void TMNP::ContinueTermination() {
  // The completion came while XmitLD was still inside its put. This leaves a mark, and XmitLD
  // reads it and answers 1.
  if (fTermWaiting == kTermPosting) {
    fTermWaiting = kTermDoneWhilePosting;
    return;
  }
  if (fTermWaiting != 1) return;
  // Cleared before the call, because the steps run from there may start a wait of their own.
  fTermWaiting = 0;
  TerminateConnection();
}

unsigned char TMNP::CancelTimer() {
  if (fTimerMessage.GetMsgId() != 0) fTimerMessage.Abort();
  fConnectState &= ~kMNPTimerArmed;
  return 1;
}

unsigned char TMNP::CancelXmit() {
  // The other side has already left, so there is no point in letting the frame finish.
  if (fCCB != nullptr && (fCCB->fFlags & kCCBLDReceived) != 0) {
    KillWrite();
    fConnectState &= ~kMNPFrameSending;
    return 1;
  }
  // Limits how long termination waits for the frame on the line. If there is none, the next step
  // in the table cancels the timer again.
  SetXmitAbortTimer();
  if ((fConnectState & kMNPFrameSending) == 0) return 1;
  fTermWaiting = 1;
  return 0;
}

unsigned char TMNP::CancelXmitAbortTimer() {
  // Clearing the bit also makes HandleXmitAbortTimer ignore a timer that still arrives.
  fConnectState &= ~kMNPAbortTimerArmed;
  if (fTimerMessage.GetMsgId() != 0) fTimerMessage.Abort();
  return 1;
}

unsigned char TMNP::XmitLD() {
  // An LD is not answered with another LD.
  if (fCCB == nullptr || (fCCB->fFlags & kCCBLDReceived) != 0) {
    fConnectState &= ~kMNPLDOwed;
    return 1;
  }
  TMNP_CCB* ccb = fCCB;
  // Lets XmitFrameComplete recognise this completion as the LD's and go on with the termination
  // whether or not the put succeeded.
  ccb->fLDMarker = 1;
  BuildMNPLinkDisconnect(ccb->fLDReason, ccb->fLDUserCode, ccb->fControlArea);
  Expose(ccb->fControlSegment, ccb->fControlList, ccb->fControlArea, sizeof ccb->fControlArea, 0, kMNPLDSize);
  SetXmitAbortTimer();
  // A completion that comes before the put returns must not run the later steps from inside this one.
  fTermWaiting = kTermPosting;
  XmitPostRequest(&ccb->fControlList, true);
  if (fTermWaiting == kTermDoneWhilePosting) {
    fTermWaiting = 0;
    return 1;
  }
  fTermWaiting = 1;
  return 0;
}

unsigned char TMNP::CancelRcv() {
  if (fCCB != nullptr) fCCB->fFlags |= kCCBReceiveCancel;
  TFramedAsyncSerTool::KillGet();
  fConnectState &= ~kMNPReceivePosted;
  return 1;
}

unsigned char TMNP::CleanupCCB() {
  fConnectState &= ~kMNPHaveCCB;
  if (fCCB != nullptr) {
    // The framing is restored before FreeCCB, because the saved copy is in the block.
    TSerialFIQSection section;
    fFraming.CopyDataFrom(&fCCB->fSavedFraming);
  }
  FreeCCB();
  return 1;
}

void TMNP::KillPutComplete(long result) {
  // A kill the tool began itself ends here; without the flag the completion belongs to the client
  // and goes on to the base class.
  if (fCCB != nullptr && (fCCB->fFlags & kCCBTransmitCancel) != 0) {
    fCCB->fFlags &= ~kCCBTransmitCancel;
    return;
  }
  TFramedAsyncSerTool::KillPutComplete(result);
}

void TMNP::KillGetComplete(long result) {
  if (fCCB != nullptr && (fCCB->fFlags & kCCBReceiveCancel) != 0) {
    fCCB->fFlags &= ~kCCBReceiveCancel;
    return;
  }
  TFramedAsyncSerTool::KillGetComplete(result);
}

long TMNP::ReleaseStart() {
  // Answering 0 here with a block present means the release is waiting. ProcessLA calls again
  // after an LA that acknowledges LTs while a release is pending.
  if (fCCB == nullptr) return TFramedAsyncSerTool::ReleaseStart();
  if (Terminating()) return 0;
  // A new LT that never got a byte holds nothing to send and never goes out (see XmitLT): waiting for
  // it would wait for ever. One is left at the send point when the acknowledgement that frees a full
  // ring also completes the last put, whose bytes had all been packed.
  const TXmitBufDscrptr* send = fCCB->fSend;
  // State 4 needs no more sending, since its LT is already acknowledged.
  const bool sendInUse = send->fState != 0 && send->fState != 4 && !(send->fState == 1 && send->fCount == 0);
  if (fChannels[kCommToolPutChannel].fBusy != 0 || fCCB->fOutstanding != 0 || sendInUse) return 0;
  StartAbort(kCommToolTerminated);
  return 0;
}

// ----- Link establishment -----

void TMNP::ConnectStart() {
  if (long result = ConnectPreflight()) {
    if (fCCB != nullptr) CleanupCCB();
    ConnectComplete(result);
    return;
  }
  HoldAbort();
  // Loaded here as well as in XmitLR, which returns early when a frame is on the line; the
  // time-out then tries the request again.
  fCCB->fRetransCount = fCCB->fRetransTimeout;
  XmitLR();
  SetTimer(1, kMNPTimerTick);
  AllowAbort();
}

void TMNP::ListenStart() {
  if (long result = ConnectPreflight()) {
    if (fCCB != nullptr) CleanupCCB();
    ListenComplete(result);
    return;
  }
  fCCB->fFlags |= kCCBAnswerer;
  // ConnectPreflight clears the flags before it calls ResetLink, so ResetLink does not see an
  // answerer, and the acceptor time has to be loaded here.
  fCCB->fAcceptorCount = fCCB->fAcceptorPreset;
  SetTimer(1, kMNPTimerTick);
}

void TMNP::AcceptStart() {
  if (fCCB == nullptr) {
    AcceptComplete(kCommToolNotConnected);
    return;
  }
  HoldAbort();
  fCCB->fRetransCount = fCCB->fRetransTimeout;
  // The answerer counts as connected once the first LT or LA arrives after its own link request.
  // Another LR in this state means ours did not get through, and RcvLR repeats it.
  fCCB->fFlags |= kCCBAwaitingFirst;
  XmitLR();
  AllowAbort();
}

TMNPLinkParms TMNP::OurParms() const {
  const TMNP_CCB* ccb = fCCB;
  TMNPLinkParms parms;
  parms.window = ccb->fWindow;
  parms.fixedField = ccb->fFixedField;
  parms.offer256 = (ccb->fOptions & 0x4) != 0;
  parms.shortForm = (ccb->fOptions & 0x1) != 0;
  parms.maxData = ccb->fN401;
  parms.compression = ccb->fOffered;
  parms.p0 = ccb->fP0;
  parms.p1 = ccb->fP1;
  parms.p2 = ccb->fP2;
  // An originator offers the client's limit; an answerer's own request carries the speed that was
  // negotiated.
  parms.speed = (ccb->fFlags & kCCBAnswerer) != 0 ? fNegotiatedSpeed : fSpeedLimit;
  return parms;
}

void TMNP::XmitLR() {
  if (!Connecting() || (fConnectState & kMNPFrameSending) != 0 || fCCB == nullptr) return;
  TMNP_CCB* ccb = fCCB;
  // Borrows descriptor 0's area, since no LT is sent before the link is connected. InitFrameBufs
  // writes the LT header over it afterwards.
  TXmitBufDscrptr& d = ccb->fDescriptors[0];
  const size_t length = BuildMNPLinkRequest(OurParms(), d.fArea);
  Expose(d.fSegment, d.fList, d.fArea, kMNPFrameArea, 0, static_cast<long>(length));
  ccb->fFlags |= kCCBLRSending;
  ++ccb->fStats.fCounters[kMNPStatLRsSent];
  MNPTrace("LR out (%lu)", ccb->fStats.fCounters[kMNPStatLRsSent]);
  ccb->fRetransCount = ccb->fRetransTimeout;
  XmitPostRequest(&d.fList, true);
}

// Writes the result into each 'mnpc' option of the pending control request, so that the client
// learns which compression was chosen.
void TMNP::AnswerCompressionOption(unsigned long selected, bool ok) {
  TOptionArray* options = fControlOptions.fOptions;
  if (options == nullptr) return;
  for (long k = 0; k < options->GetArrayCount(); ++k) {
    TOption* option = options->OptionAt(k);
    if (option == nullptr || option->Label() != OptionLabel("mnpc")) continue;
    SetOptionWord(option, selected);
    option->SetStatus(ok ? 0xFF : 0);
  }
}

// Puts a negotiation's result into the control block and installs the coders. It answers false
// when the negotiation failed or a selected coder is missing or cannot start, and the LD reason is
// then set to negotiation.
bool TMNP::ApplyNegotiation(const TMNPNegotiation& n, bool originator) {
  TMNP_CCB* ccb = fCCB;
  bool ok = n.ok;
  if (ok) {
    ccb->fWindow = std::clamp<uint8_t>(n.window, 1, 8);
    ccb->fN401 = n.maxData;
    ccb->fFrameDataSize = std::min<uint16_t>(n.frameDataSize, kMNPMostFrameData);
    ccb->fFixedField = n.fixedField;
    ccb->fOptions = (n.offer256 ? 0x4 : 0) | (n.shortForm ? 0x3 : 0);
    ccb->fP0 = n.p0;
    ccb->fP1 = n.p1;
    ccb->fP2 = n.p2;
    // The window may have changed, so the limit is worked out again: with fA at 1 and a window of
    // 4 it is 5, and LTs 1 to 4 may go.
    ccb->fSendLimit = static_cast<uint8_t>(ccb->fA + ccb->fWindow);
    ccb->fStats.fCounters[kMNPStatAdaptiveSize] = n.offer256 ? 196 : ccb->fFrameDataSize;
    fNegotiatedSpeed = n.speed;
    ccb->fSelected = n.selected;
    // Goes back to pass-through first. An answerer may negotiate a repeated request, and no coder
    // from the earlier round may stay installed.
    ccb->fEncoder = MNPCompressOut;
    ccb->fEncoderContext = this;
    ccb->fFlush = MNPNilFlush;
    ccb->fDecoder = MNPPassDecode;
    ccb->fDecoderContext = this;
    ccb->fEncoderWorst = ccb->fDecoderWorst = 1;
    if (n.selected == kMNPCompressClass5) {
      if (ccb->fMNP5 == nullptr) {
        ok = false;
      } else {
        MNPC5Init(ccb->fMNP5, MNPCompressOut, MNPDecompressOut, this);
        ccb->fEncoder = MNPC5CompressHook;
        ccb->fFlush = MNPC5FlushHook;
        ccb->fEncoderContext = ccb->fDecoderContext = ccb->fMNP5;
        ccb->fDecoder = MNPC5DecompressHook;
        // The most bytes one input byte can produce. XmitBufferLT uses the encoder's figure to
        // stop before the last free descriptor overflows, and RcvBuffer uses the decoder's to
        // empty its buffer in time.
        ccb->fEncoderWorst = 3;
        ccb->fDecoderWorst = 250;
      }
    } else if (n.selected == kMNPCompressV42bis) {
      if (ccb->fV42 == nullptr || V42InitCompress(ccb->fV42, n.v42Direction, n.p1, n.p2, MNPCompressOut,
                                                  MNPDecompressOut, this) != 0) {
        ok = false;
      } else {
        // The two directions are set separately: with encode only or decode only, the other one
        // stays pass-through.
        if (n.v42Direction != kV42DecodeOnly) {
          ccb->fEncoder = V42EncodeHook;
          ccb->fFlush = V42FlushHook;
          ccb->fEncoderContext = ccb->fV42;
          ccb->fEncoderWorst = 6;
        }
        if (n.v42Direction != kV42EncodeOnly) {
          ccb->fDecoder = V42DecodeHook;
          ccb->fDecoderContext = ccb->fV42;
          // One V.42bis code can stand for a string of up to P2 bytes.
          ccb->fDecoderWorst = n.p2;
        }
      }
    }
    // The answerer's own link request announces what it chose.
    if (!originator) ccb->fOffered = n.selected;
  }
  AnswerCompressionOption(n.selected, ok);
  if (!ok) {
    ccb->fLDReason = kMNPReasonNegotiation;
    return false;
  }
  fConnectInfo.fBytes[0] = 1;
  fConnectInfo.fBytes[1] = 1;
  fConnectInfo.fBytes[2] = 0;
  const bool compressed = n.selected == kMNPCompressClass5 || n.selected == kMNPCompressV42bis;
  // With compression the reported rate is half as much again, so a 9600 line reports 14400.
  fConnectInfo.fSecond = compressed ? fLineRate * 3 / 2 : fLineRate;
  return true;
}

void TMNP::RcvLR(unsigned long length) {
  TMNP_CCB* ccb = fCCB;
  if (Connected()) {
    // The other side repeats its request because it has not yet seen our LA; the LA sent here is
    // also what lets an answerer enter the connected state.
    XmitNAck();
    return;
  }
  if (!Connecting()) return;
  if ((ccb->fFlags & kCCBAnswerer) == 0) {
    const TMNPNegotiation n = NegotiateMNPLinkRequest(ccb->fReceiveArea, length, OurParms(), true);
    if (!ApplyNegotiation(n, true)) {
      FailLink(kMNPReasonNegotiation, 20, kMNPErrNegotiation);
      return;
    }
    // The speed changes before EnterConnectedState, which works out the retransmission time from
    // the line rate.
    if (fNegotiatedSpeed != 0) fLineRate = ChangeSpeed(fNegotiatedSpeed);
    EnterConnectedState();
    XmitLA(kCCBLAOwedNow);
    return;
  }
  if ((ccb->fFlags & kCCBAwaitingFirst) != 0) {
    // Uses the time-out path so that the repeat counts towards the limit of four link requests.
    RetransTimeOut();
    return;
  }
  // A repeated request before the client accepted is negotiated again and answers nothing new.
  const bool listening =
      fChannels[kCommToolControlChannel].fBusy != 0 && fCurrentControlCode == kCommToolListen;
  // A request has arrived, so the wait for one is over.
  ccb->fAcceptorCount = 0;
  const TMNPNegotiation n = NegotiateMNPLinkRequest(ccb->fReceiveArea, length, OurParms(), false);
  if (!ApplyNegotiation(n, false)) {
    FailLink(kMNPReasonNegotiation, 20, kMNPErrNegotiation);
    return;
  }
  if (listening) ListenComplete(0);
}

void TMNP::EnterConnectedState() {
  TMNP_CCB* ccb = fCCB;
  MNPTrace("connected");
  ccb->fRetransCount = 0;
  ccb->fStats.fCounters[kMNPStatLRsSent] = 0;
  ccb->fInactivityCount = ccb->fInactivityPreset;
  if (ccb->fWindow >= 2) ccb->fWindowCount = ccb->fLATimer;
  // Must come before any LT: it sets the header length and replaces the link request left in
  // descriptor 0.
  InitFrameBufs();
  SetRetransTimer();
  if ((ccb->fFlags & kCCBAnswerer) != 0) {
    ccb->fFlags &= ~(kCCBAwaitingFirst | kCCBAnswerer);
    AcceptComplete(0);
  } else {
    ConnectComplete(0);
  }
}

void TMNP::SetRetransTimer() {
  // Sets the period alone; the running count takes it up the next time it is loaded.
  fCCB->fRetransTimeout = MNPRetransmissionSeconds(fLineRate, fCCB->fWindow, fCCB->fFrameDataSize);
}

void TMNP::RcvLD(unsigned long length) {
  TMNP_CCB* ccb = fCCB;
  uint8_t reason = 0, userCode = 0;
  if (!ReadMNPLinkDisconnect(ccb->fReceiveArea, length, reason, userCode)) {
    ProtocolError();
    return;
  }
  MNPTrace("LD in: reason %u", reason);
  // Makes CancelXmit drop the frame on the line and XmitLD send nothing.
  ccb->fFlags |= kCCBLDReceived;
  ccb->fLDReason = reason;
  ccb->fLDUserCode = userCode;
  if (fDisconnectValue != 0) {
    StartAbort(kMNPErrLinkFailed);
    return;
  }
  long error = 0;
  unsigned long value = 0;
  MNPLinkDisconnectResult(reason, error, value);
  fDisconnectValue = value;
  StartAbort(error);
}

// Before the link is up this repeats the link request; afterwards it goes back to the oldest
// unacknowledged LT. If nothing is heard, requests go out about 3 seconds apart, and the attempt
// fails about 12 seconds after the first.
void TMNP::RetransTimeOut() {
  TMNP_CCB* ccb = fCCB;
  if (!Connected()) {
    if (ccb->fStats.fCounters[kMNPStatLRsSent] >= kMNPMostLinkRequests) {
      FailLink(kMNPReasonNoAnswer, 17, kMNPErrNoAnswer);
      return;
    }
    // The other side may not have seen our request and so may still be at the old rate.
    // XmitFrameComplete switches to the negotiated speed again once the repeat has gone.
    if ((ccb->fFlags & kCCBAnswerer) != 0 && fNegotiatedSpeed != 0) fLineRate = ChangeSpeed(fRateAtConnect);
    XmitLR();
    // XmitLR sends nothing and loads no count while a frame is on the line; without this the
    // retries would stop.
    if (ccb->fRetransCount == 0) ccb->fRetransCount = ccb->fRetransTimeout;
    return;
  }
  MNPTrace("resend time-out: a %u s %u in a row %lu", ccb->fA, ccb->fS,
           ccb->fStats.fCounters[kMNPStatRetransInRow]);
  if (ccb->fStats.fCounters[kMNPStatRetransInRow] >= kMNPRetransLimit) {
    FailLink(kMNPReasonRetransmissions, 11, kMNPErrLinkFailed);
    return;
  }
  TXmitBufDscrptr* oldest = DescriptorFor(ccb->fA);
  if (oldest == nullptr) return;
  SetSendPoint(oldest);
  ccb->fFlags |= kCCBRetransmitting;
  // Lets XmitLT count this pass when it reaches the last LT sent. ProcessLA sets the flag when it
  // has already counted the pass itself.
  ccb->fResendCounted = false;
  // A resend suggests a noisy line, so later LTs get smaller. The size stops falling once it is
  // below 33.
  if (ccb->fStats.fCounters[kMNPStatAdaptiveSize] >= 33) ccb->fStats.fCounters[kMNPStatAdaptiveSize] -= 24;
  XmitLT();
}

// ----- Frames out -----

void TMNP::XmitPostRequest(CBufferList* buffer, bool endOfFrame) {
  // Set before the put, because the completion can come before the put returns, and PutComplete
  // uses this bit to tell link frames from other puts.
  fConnectState |= kMNPFrameSending;
  // Names the base class to go past this class's own PutFramedBytes, which refuses framed data
  // from clients.
  TSerTool::PutFramedBytes(buffer, endOfFrame ? 1 : 0);
}

void TMNP::InitFrameBufs() {
  TMNP_CCB* ccb = fCCB;
  // Does not count N(S), which stands right after the header; the data start at fHeaderLength + 1.
  ccb->fHeaderLength = ccb->fFixedField ? 2 : 4;
  for (TXmitBufDscrptr& d : ccb->fDescriptors)
    BuildMNPTransferHeader(ccb->fFixedField, 0, d.fArea);
}

void TMNP::XmitInitBuffer(TXmitBufDscrptr* d) {
  TMNP_CCB* ccb = fCCB;
  d->fCount = 0;
  // The ring is filled in order, so one above the predecessor is the next number; 255 is followed
  // by 0.
  d->fNS = static_cast<uint8_t>(d->fPrevious->fNS + 1);
  d->fState = 1;
  d->fRetransmitted = 0;
  unsigned long capacity = ccb->fFrameDataSize;
  if (ccb->fFixedField) {
    unsigned long& adaptive = ccb->fStats.fCounters[kMNPStatAdaptiveSize];
    // Each new LT raises the size by one and each resend pass takes off 24. A size of 124 becomes
    // 125 here and gives 128-byte LTs until it has grown back to 129.
    if (adaptive < ccb->fFrameDataSize) ++adaptive;
    if (adaptive < 33) {
      capacity = 32;
    } else if (adaptive < 65) {
      capacity = 64;
    } else if (adaptive < 129) {
      capacity = 128;
    }
    capacity = std::min<unsigned long>(capacity, ccb->fFrameDataSize);
  }
  // Keeps header, N(S) and data inside the 266-byte area: 263 bytes fit with a fixed-field header
  // and 261 with the longer one.
  d->fCapacity = std::min<unsigned long>(capacity, kMNPFrameArea - ccb->fHeaderLength - 1);
}

void TMNP::XmitStartBuffer() {
  TMNP_CCB* ccb = fCCB;
  // The encoder's output can start an LT whose completion leads back here; the packing flag keeps
  // XmitBufferLT from being entered a second time.
  if (ccb == nullptr || (ccb->fFlags & kCCBPacking) != 0) return;
  if (ccb->fClientPut == nullptr && ccb->fClientData.BufferCount() == 0) return;
  ccb->fFlags |= kCCBPacking;
  if (ccb->fFill->fState == 0) XmitInitBuffer(ccb->fFill);
  XmitBufferLT();
  // Whatever the packing left at the send point goes out now if the line and the window allow.
  if (fCCB != nullptr) XmitLT();
}

// Feeds client bytes to the encoder one at a time until the ring is full or the data run out. Data
// are copied from the client's put into fClientData when that is empty.
void TMNP::XmitBufferLT() {
  TMNP_CCB* ccb = fCCB;
  for (;;) {
    TXmitBufDscrptr* fill = ccb->fFill;
    // The next descriptor still holds an unacknowledged LT, so the ring is full; ProcessLA starts
    // the packing again when it frees one.
    if (fill->fState >= 2) break;
    const unsigned long room = fill->fCapacity - fill->fCount;
    // The following descriptor is in use, so output could not run over into it. With Class 5,
    // packing stops here when fewer than 3 + 8 = 11 bytes are left.
    if (fill->fState == 1 && fill->fNext->fState != 0 && room < ccb->fEncoderWorst + kMNPFlushReserve) break;
    unsigned char byte = 0;
    if (ccb->fClientData.GetNextByte(&byte) == 0) {
      ++ccb->fStats.fCounters[kMNPStatToCompressor];
      ccb->fEncoder(ccb->fEncoderContext, byte);
      if (Terminating()) break;
      continue;
    }
    if (ccb->fClientPut == nullptr) {
      ++ccb->fStats.fCounters[kMNPStatFlushes];
      // No more client data: the encoder must give out what it holds back, or the end of the
      // client's message would stay here until the next put.
      ccb->fFlush(ccb->fEncoderContext, 0);
      break;
    }
    unsigned long wanted = ccb->fClientData.BufferSpace();
    unsigned long left = wanted;
    ccb->fClientData.CopyIn(ccb->fClientPut, left);
    if (left == wanted) {
      CBufferList* put = ccb->fClientPut;
      // Cleared before the completion, because the client may post its next put from there.
      // PutBytes then finds packing under way, and this loop takes up the new buffer; if none
      // came, the next round flushes.
      ccb->fClientPut = nullptr;
      TCommTool::PutComplete(0, static_cast<unsigned long>(put->GetSize()));
      if (fCCB == nullptr) return;
    }
  }
  ccb->fFlags &= ~kCCBPacking;
}

void TMNP::MNPCompressOut(void* context, uint8_t byte) {
  auto* tool = static_cast<TMNP*>(context);
  TMNP_CCB* ccb = tool->fCCB;
  if (ccb == nullptr) return;
  ++ccb->fStats.fCounters[kMNPStatFromCompressor];
  TXmitBufDscrptr* fill = ccb->fFill;
  const bool fresh = fill->fState == 0;
  if (fresh) tool->XmitInitBuffer(fill);
  if (fill->fState != 1) {
    // Never reached: packing stops while a descriptor lacks room for the coder's output.
    tool->ProtocolError();
    return;
  }
  // With fixed-field frames N(S) is at index 2 and the first data byte at index 3.
  fill->fArea[ccb->fHeaderLength + 1 + fill->fCount++] = byte;
  if (fill->fCount >= fill->fCapacity) {
    fill->fState = 2;
    ccb->fFill = fill->fNext;
  }
  // A fresh LT is offered to the line only once it holds its first byte: its header may go out and
  // complete at once, and the data that follow it are whatever the descriptor holds by then, after
  // which it takes no more.
  if (fresh) tool->XmitLT();
}

// Pass-through holds no bytes back, so there is nothing to flush.
void TMNP::MNPNilFlush(void*, uint8_t) {}

void TMNP::MNPDecompressOut(void* context, uint8_t byte) {
  auto* tool = static_cast<TMNP*>(context);
  if (tool->fCCB != nullptr) tool->fCCB->fDecompressed.PutNextByte(byte);
}

long TMNP::MNPPassDecode(void* context, uint8_t byte) {
  MNPDecompressOut(context, byte);
  return 0;
}

void TMNP::XmitLT() {
  TMNP_CCB* ccb = fCCB;
  if (ccb == nullptr || (fConnectState & kMNPFrameSending) != 0 || !Connected()) return;
  TXmitBufDscrptr* d = ccb->fSend;
  if (d->fState == 0 || d->fState == 4) return;
  // A new LT waits for its first byte: its data go out with whatever the descriptor holds once the
  // header has gone, and an empty one would spend a sequence number on nothing.
  if (d->fState == 1 && d->fCount == 0) return;
  if (d->fState == 1 || d->fState == 2) {
    // Limit minus oldest is how many LTs may be unacknowledged, and it holds across the wrap: with
    // a limit of 2 and oldest 250 it is 8.
    if (ccb->fOutstanding >= static_cast<uint8_t>(ccb->fSendLimit - ccb->fA)) return;
    ++ccb->fOutstanding;
    ccb->fFirstSend = true;
  } else {
    // The LT at the send point has been sent and waits for its acknowledgement; it goes again just
    // while a resend is under way.
    if ((ccb->fFlags & kCCBRetransmitting) == 0) return;
    const uint8_t beyond = static_cast<uint8_t>(d->fNS - ccb->fSendLimit);
    if (beyond >= 1 && beyond <= 7) return;
    d->fRetransmitted = 1;
    ++ccb->fStats.fCounters[kMNPStatLTsResent];
    // A resend pass is counted once, when it reaches the last LT sent, and not once for each LT.
    if (d->fNS == ccb->fS) {
      if (!ccb->fResendCounted) ++ccb->fStats.fCounters[kMNPStatRetransInRow];
      ccb->fResendCounted = false;
    }
    ccb->fFirstSend = false;
  }
  MNPTrace("LT out: ns %u %s, a %u s %u outstanding %lu", d->fNS, ccb->fFirstSend ? "first" : "again",
           ccb->fA, ccb->fS, ccb->fOutstanding);
  ccb->fFlags |= kCCBLTSending;
  ccb->fInFlight = d;
  ccb->fSentOfLT = 0;
  d->fArea[ccb->fHeaderLength] = d->fNS;
  // Shows the header and N(S) alone and leaves the frame open; the data follow from XmitLTContinue
  // when this part has gone.
  Expose(d->fSegment, d->fList, d->fArea, kMNPFrameArea, 0, static_cast<long>(ccb->fHeaderLength + 1));
  ccb->fSendPhase = 2;
  // A running count is left alone, so it goes on measuring for the older LTs.
  if (ccb->fRetransCount == 0) ccb->fRetransCount = ccb->fRetransTimeout;
  XmitPostRequest(&d->fList, false);
}

void TMNP::XmitLTContinue() {
  TMNP_CCB* ccb = fCCB;
  TXmitBufDscrptr* d = ccb->fInFlight;
  const unsigned long offset = ccb->fHeaderLength + 1 + ccb->fSentOfLT;
  const unsigned long length = d->fCount - ccb->fSentOfLT;
  ccb->fSentOfLT = d->fCount;
  if (d->fState == 1) {
    // Closes a descriptor that was still being filled. Bytes added after this point would miss the
    // frame, so the encoder moves to the next descriptor.
    d->fState = 2;
    if (ccb->fFill == d) ccb->fFill = d->fNext;
  }
  ccb->fSendPhase = 3;
  Expose(d->fSegment, d->fList, d->fArea, kMNPFrameArea, static_cast<long>(offset),
         static_cast<long>(length));
  XmitPostRequest(&d->fList, true);
}

// Answers 1 when the LA was posted. While another frame is on the line it answers 0 and records in
// `kind` whether the LA goes before or after the next LT.
long TMNP::XmitLA(unsigned long kind) {
  TMNP_CCB* ccb = fCCB;
  if ((fConnectState & kMNPFrameSending) != 0) {
    MNPTrace("LA owed");
    ccb->fFlags |= kind;
    return 0;
  }
  // One LA settles both kinds of debt, since it reports the latest N(R).
  ccb->fFlags &= ~(kCCBLAOwedNow | kCCBLAOwedAfter);
  ccb->fAckCount = 0;
  if (ccb->fWindow >= 2) ccb->fWindowCount = std::max(ccb->fLATimer, ccb->fNAckBackoff);
  ccb->fAccepted = 0;
  const unsigned long credit = ReceiveCredit();
  if (credit == 0) {
    // Remembered so that RcvBuffer sends a new LA when room comes back; the other side must not
    // send before then.
    ccb->fFlags |= kCCBZeroCredit;
  } else {
    ccb->fFlags &= ~kCCBZeroCredit;
  }
  const size_t length =
      BuildMNPAcknowledge(ccb->fFixedField, ccb->fVR, static_cast<uint8_t>(credit), ccb->fControlArea);
  Expose(ccb->fControlSegment, ccb->fControlList, ccb->fControlArea, sizeof ccb->fControlArea, 0,
         static_cast<long>(length));
  MNPTrace("LA out: nr %u credit %lu", ccb->fVR, credit);
  XmitPostRequest(&ccb->fControlList, true);
  return 1;
}

unsigned long TMNP::ReceiveCredit() const {
  const TMNP_CCB* ccb = fCCB;
  // With 1480 bytes free and LTs of 260 there is room for 5 whole frames. The lower bound of 1
  // keeps the division from dividing by zero.
  const unsigned long frames = ccb->fReceived.BufferSpace() / std::max<unsigned long>(ccb->fFrameDataSize, 1);
  return std::min<unsigned long>(frames, ccb->fWindow);
}

void TMNP::PutComplete(long result, unsigned long count) {
  if ((fConnectState & kMNPFrameSending) == 0 || fCCB == nullptr) {
    TFramedAsyncSerTool::PutComplete(result, count);
    return;
  }
  fPutClientBuffer = nullptr;
  HoldAbort();
  XmitFrameComplete(result);
  AllowAbort();
}

void TMNP::XmitFrameComplete(long result) {
  TMNP_CCB* ccb = fCCB;
  if (ccb->fLDMarker != 0) {
    ccb->fLDMarker = 0;
    fConnectState &= ~(kMNPFrameSending | kMNPLDOwed);
    if (result == 0) ++ccb->fStats.fCounters[kMNPStatFramesSent];
    ContinueTermination();
    return;
  }
  // An LT header went out: its data follow in the same frame.
  if (result == 0 && (ccb->fFlags & kCCBLTSending) != 0 && ccb->fSendPhase == 2) {
    // Cleared for the moment, since the header's put is over; XmitLTContinue sets it again for the
    // data.
    fConnectState &= ~kMNPFrameSending;
    XmitLTContinue();
    return;
  }
  if (result == 0) ++ccb->fStats.fCounters[kMNPStatFramesSent];
  if (ShouldAbort(kMNPFrameSending, result)) {
    ccb->fFlags &= ~(kCCBLTSending | kCCBLRSending);
    ccb->fSendPhase = 1;
    ContinueTermination();
    return;
  }
  bool fromPending = false;
  if ((ccb->fFlags & kCCBLTSending) != 0) {
    ccb->fSendPhase = 1;
    ccb->fFlags &= ~kCCBLTSending;
    TXmitBufDscrptr* d = ccb->fInFlight;
    MNPTrace("LT sent: ns %u", d->fNS);
    ccb->fInFlight = nullptr;
    // An LT acknowledged while it was on the line is free now; any other waits for its
    // acknowledgement.
    d->fState = d->fState == 4 ? 0 : 3;
    if (ccb->fFirstSend) {
      ccb->fS = static_cast<uint8_t>(ccb->fS + 1);
      ccb->fStats.fCounters[kMNPStatLTBytesSent] += d->fCount;
    } else if (d->fNS == ccb->fS && ccb->fPending == nullptr) {
      // The resend has reached the last LT sent and no other send point is waiting, so sending
      // goes back to new LTs.
      ccb->fFlags &= ~kCCBRetransmitting;
    }
    // A send point set on this LT while its first transmission was on the line (an acknowledgement
    // that ended a retransmission points just past the LTs the peer has) lies behind it now: sending
    // resumes after it, or the acknowledged LT would hold the send point and nothing more would go.
    if (ccb->fPending == d && ccb->fFirstSend) ccb->fPending = d->fNext;
    fromPending = ccb->fPending != nullptr;
    ccb->fSend = fromPending ? ccb->fPending : d->fNext;
    ccb->fPending = nullptr;
  }
  if ((ccb->fFlags & kCCBLRSending) != 0) {
    ccb->fFlags &= ~kCCBLRSending;
    // The link request had to go out at the old rate, so the answerer changes speed once it is
    // complete.
    if ((ccb->fFlags & kCCBAnswerer) != 0 && fNegotiatedSpeed != 0) fLineRate = ChangeSpeed(fNegotiatedSpeed);
  }
  // The order gives the line first to an urgent LA, then to an LT, then to an LA that may wait. If
  // an earlier one takes the line, the later ones stay owed.
  if ((ccb->fFlags & kCCBLAOwedNow) != 0) XmitLA(kCCBLAOwedNow);
  if (Connected()) {
    if (fromPending && (ccb->fFlags & kCCBRetransmitting) == 0) XmitStartBuffer();
    XmitLT();
  }
  if ((ccb->fFlags & kCCBLAOwedAfter) != 0) XmitLA(kCCBLAOwedAfter);
}

// ----- Frames in -----

void TMNP::RcvFrame() {
  TMNP_CCB* ccb = fCCB;
  if (ccb == nullptr || Terminating()) return;
  Expose(ccb->fReceiveSegment, ccb->fReceiveList, ccb->fReceiveArea, kMNPFrameArea, 0, kMNPFrameArea);
  fConnectState |= kMNPReceivePosted;
  TSerTool::GetFramedBytes(&ccb->fReceiveList);
}

void TMNP::GetComplete(long result, unsigned char endOfFrame, unsigned long count) {
  // The buffer's address tells the link's own receive from any other get.
  if (fCCB == nullptr || fGetClientBuffer != &fCCB->fReceiveList) {
    TFramedAsyncSerTool::GetComplete(result, endOfFrame, count);
    return;
  }
  fGetClientBuffer = nullptr;
  HoldAbort();
  RcvFrameComplete(result, endOfFrame, count);
  AllowAbort();
}

void TMNP::RcvFrameComplete(long result, unsigned char endOfFrame, unsigned long count) {
  TMNP_CCB* ccb = fCCB;
  fConnectState &= ~kMNPReceivePosted;
  if (ccb->fDiscardTail) {
    // The rest of a frame too long for the buffer: dropped up to its end.
    if (endOfFrame != 0 || result != 0) ccb->fDiscardTail = false;
    if (result == 0 || result == kSerErrBadFrameCRC || result == kSerErrReceiveError) {
      RcvFrame();
      return;
    }
  }
  bool damaged = false;
  if (result == kSerErrBadFrameCRC) {
    damaged = true;
  } else if (result == kSerErrReceiveError) {
    ++ccb->fStats.fCounters[kMNPStatDamagedBytes];
    damaged = true;
  } else if (result == 0 && endOfFrame == 0) {
    // The buffer filled before the frame ended. It counts as damaged, and the rest is thrown away
    // so that it is not read as a new frame.
    ccb->fDiscardTail = true;
    damaged = true;
  } else if (result != 0) {
    // No new receive is posted after any other error.
    ShouldAbort(0, result);
    return;
  }
  if (damaged) {
    MNPTrace("damaged frame: %ld", result);
    ++ccb->fStats.fCounters[kMNPStatDamagedFrames];
    RcvBrokenFrame();
  } else {
    RcvProcessFrame(std::min<unsigned long>(count, kMNPFrameArea));
  }
  if (Terminating() || fCCB == nullptr) return;
  // The next receive reuses the same area, so the frame must be finished with by now. RcvLA has
  // therefore copied N(R) and the credit, and ProcessLA works from those.
  RcvFrame();
  if ((ccb->fFlags & kCCBLAReceived) != 0) {
    ccb->fFlags &= ~kCCBLAReceived;
    ProcessLA();
  }
  if (!Terminating() && (ccb->fFlags & kCCBDataWaiting) != 0 && !ccb->fDelivering) RcvBuffer();
}

void TMNP::RcvBrokenFrame() {
  TMNP_CCB* ccb = fCCB;
  if (Connected()) {
    XmitNAck();
    return;
  }
  // An answerer stays quiet and waits for the other side to repeat its request; an originator
  // sends its own again.
  if (!Connecting() || (ccb->fFlags & kCCBAnswerer) != 0) return;
  if (ccb->fStats.fCounters[kMNPStatLRsSent] < kMNPMostLinkRequests) {
    XmitLR();
  } else {
    FailLink(kMNPReasonRetransmissions, 17, kMNPErrNoAnswer);
  }
}

void TMNP::RcvProcessFrame(unsigned long length) {
  TMNP_CCB* ccb = fCCB;
  ++ccb->fStats.fCounters[kMNPStatFramesReceived];
  ccb->fInactivityCount = ccb->fInactivityPreset;
  // From the first frame on there is someone to tell, so a later termination owes an LD. An
  // attempt that heard nothing sends none.
  if (Connecting()) fConnectState |= kMNPLDOwed;
  // Each kind's reader checks the LI against the frame: a link request that fails it fails negotiation.
  if (length < 2) {
    ProtocolError();
    return;
  }
  if (ccb->fReceiveArea[1] != kMNPFrameLT && ccb->fReceiveArea[1] != kMNPFrameLA)
    MNPTrace("frame in: type %u, %lu bytes", ccb->fReceiveArea[1], length);
  switch (ccb->fReceiveArea[1]) {
    case kMNPFrameLR:
      RcvLR(length);
      break;
    case kMNPFrameLD:
      RcvLD(length);
      break;
    case kMNPFrameLT:
      RcvLT(length);
      break;
    case kMNPFrameLA:
      RcvLA(length);
      break;
    case kMNPFrameLN:
    case kMNPFrameLNA:
      break;
    default:
      ProtocolError();
      break;
  }
}

// Asks for a resend by repeating the last N(R), less and less often. With a time-out of 3, the
// first goes at once, the next waits 1 second, then 2, then 4, and after that 6, which is twice
// the time-out. A new LT in order resets this.
void TMNP::XmitNAck() {
  TMNP_CCB* ccb = fCCB;
  MNPTrace("NAck: back-off %lu ack %lu", ccb->fNAckBackoff, ccb->fAckCount);
  if (ccb->fNAckBackoff == 0) {
    ++ccb->fStats.fCounters[kMNPStatNAcksSent];
    ccb->fNAckBackoff = ccb->fRetransTimeout < 8 ? 1 : ccb->fRetransTimeout / 8;
    XmitLA(kCCBLAOwedNow);
  } else if (ccb->fAckCount == 0) {
    ccb->fAckCount = ccb->fNAckBackoff;
    ++ccb->fStats.fCounters[kMNPStatNAcksSent];
    ccb->fNAckBackoff = std::min(ccb->fNAckBackoff * 2, ccb->fRetransTimeout * 2);
  }
}

void TMNP::RcvLT(unsigned long length) {
  TMNP_CCB* ccb = fCCB;
  if (!Connected()) {
    if ((ccb->fFlags & kCCBAnswerer) == 0 || (ccb->fFlags & kCCBAwaitingFirst) == 0) return;
    EnterConnectedState();
    if (!Connected()) return;
  }
  uint8_t ns = 0;
  size_t offset = 0;
  if (!ReadMNPTransfer(ccb->fReceiveArea, length, ccb->fFixedField, ns, offset)) {
    ProtocolError();
    return;
  }
  const unsigned long dataLength = length - offset;
  MNPTrace("LT in: ns %u vr %u, %lu bytes", ns, ccb->fVR, dataLength);
  if (ns == static_cast<uint8_t>(ccb->fVR + 1)) {
    if (dataLength > ccb->fFrameDataSize) {
      ProtocolError();
      return;
    }
    // No room for a whole LT: it is dropped without advancing fVR, so the other side must send it
    // again. Past this test the copy into fReceived below has enough space.
    if (ReceiveCredit() == 0) {
      XmitNAck();
      return;
    }
    ccb->fFlags &= ~kCCBDuplicate;
    ccb->fVR = ns;
    ++ccb->fAccepted;
    if (ccb->fNAckBackoff != 0) {
      ccb->fNAckBackoff = 0;
      if (ccb->fWindow >= 2) ccb->fWindowCount = ccb->fLATimer;
    }
    ccb->fStats.fCounters[kMNPStatLTBytesReceived] += dataLength;
    unsigned long left = dataLength;
    ccb->fReceived.CopyIn(ccb->fReceiveArea + offset, left, false, 0);
    // With a window of 8, the first three LTs after an LA may wait for theirs and the fourth asks
    // for it at once. A wait arises when the line is busy, and fAckCount then limits it. With a
    // window of 1 each LT is acknowledged at once.
    if (ccb->fAccepted < ccb->fWindow / 2u) {
      if (XmitLA(kCCBLAOwedAfter) == 0 && ccb->fAckCount == 0)
        ccb->fAckCount = std::max<unsigned long>(ccb->fRetransTimeout / 2, 1);
    } else {
      XmitLA(kCCBLAOwedNow);
    }
    ccb->fFlags |= kCCBDataWaiting;
    return;
  }
  // The first repeat of the last LT is ignored, since its LA may still be on the way. A second
  // one, or a number out of order, gets a NAck.
  if (ns == ccb->fVR && (ccb->fFlags & kCCBDuplicate) == 0) {
    ccb->fFlags |= kCCBDuplicate;
    return;
  }
  ccb->fFlags &= ~kCCBDuplicate;
  XmitNAck();
}

void TMNP::RcvLA(unsigned long length) {
  TMNP_CCB* ccb = fCCB;
  if (!Connected()) {
    if ((ccb->fFlags & kCCBAnswerer) == 0 || (ccb->fFlags & kCCBAwaitingFirst) == 0) return;
    EnterConnectedState();
    if (!Connected()) return;
    XmitLT();
  }
  uint8_t nr = 0, credit = 0;
  if (!ReadMNPAcknowledge(ccb->fReceiveArea, length, ccb->fFixedField, nr, credit)) {
    ProtocolError();
    return;
  }
  MNPTrace("LA in: nr %u credit %u", nr, credit);
  // Just stored; ProcessLA does the work after the next receive has been posted.
  ccb->fLastNr = nr;
  // A credit above the window would let more LTs out than the descriptors hold.
  ccb->fLastNk = std::min(credit, ccb->fWindow);
  ccb->fFlags |= kCCBLAReceived;
}

TXmitBufDscrptr* TMNP::DescriptorFor(uint8_t ns) {
  // A free descriptor keeps its old number, so the state has to be checked as well.
  for (TXmitBufDscrptr& d : fCCB->fDescriptors)
    if (d.fState != 0 && d.fNS == ns) return &d;
  return nullptr;
}

void TMNP::SetSendPoint(TXmitBufDscrptr* d) {
  // The LT on the line still owns fSend, so the new point waits in fPending until
  // XmitFrameComplete takes it over.
  if ((fCCB->fFlags & kCCBLTSending) != 0) {
    fCCB->fPending = d;
  } else {
    fCCB->fSend = d;
  }
}

void TMNP::ProcessLA() {
  TMNP_CCB* ccb = fCCB;
  const uint8_t r = ccb->fLastNr;
  const uint8_t a = ccb->fA;
  // How many LTs this LA acknowledges, modulo 256: with a at 254 and r at 1 it is 4, for LTs 254,
  // 255, 0 and 1.
  const uint8_t n = static_cast<uint8_t>(r + 1 - a);
  bool acknowledged = false;
  // Nothing is unacknowledged when the difference is 255, so the LA then just brings a new credit.
  if (static_cast<uint8_t>(ccb->fS - a) != 255) {
    // Either nothing new is acknowledged while LTs are outstanding, or N(R) lies past the last LT
    // sent. Both are taken as a request to resend from the oldest.
    if (static_cast<uint8_t>(r + 1) == a || n > static_cast<uint8_t>(ccb->fS - a + 1)) {
      TXmitBufDscrptr* oldest = DescriptorFor(a);
      if (oldest == nullptr) return;
      // A resend is under way and has moved past the oldest LT, so this LA does not start it over.
      if ((ccb->fFlags & kCCBRetransmitting) != 0 && oldest != ccb->fPending && oldest != ccb->fSend) return;
      unsigned long& inRow = ccb->fStats.fCounters[kMNPStatRetransInRow];
      ++inRow;
      ccb->fResendCounted = true;
      MNPTrace("LA asks a resend: nr %u a %u s %u in a row %lu", r, a, ccb->fS, inRow);
      if (inRow >= kMNPRetransLimit) {
        FailLink(kMNPReasonRetransmissions, 11, kMNPErrLinkFailed);
        return;
      }
      // Cleared so that XmitLT starts a full period for the resend.
      ccb->fRetransCount = 0;
      SetSendPoint(oldest);
      ccb->fFlags |= kCCBRetransmitting;
      if (ccb->fStats.fCounters[kMNPStatAdaptiveSize] >= 33)
        ccb->fStats.fCounters[kMNPStatAdaptiveSize] -= 24;
      XmitLT();
    } else {
      if ((ccb->fFlags & kCCBRetransmitting) != 0) {
        TXmitBufDscrptr* point = ccb->fPending != nullptr ? ccb->fPending : ccb->fSend;
        // The send point is on an LT just acknowledged, so it moves past r. With a at 5, r at 7
        // and n at 3, a point at 6 gives 1, which is below 3, and moves to the descriptor after 7.
        if (static_cast<uint8_t>(point->fNS - a) < n) {
          TXmitBufDscrptr* last = DescriptorFor(r);
          if (last != nullptr) SetSendPoint(last->fNext);
        }
        if (r == ccb->fS) ccb->fFlags &= ~kCCBRetransmitting;
      }
      for (TXmitBufDscrptr& d : ccb->fDescriptors) {
        if (d.fState == 0 || static_cast<uint8_t>(d.fNS - a) >= n) continue;
        const bool onLine = (ccb->fFlags & kCCBLTSending) != 0 && &d == ccb->fInFlight;
        // The area of an LT on the line is still being read, so it is not freed for new data until
        // its completion.
        d.fState = onLine ? 4 : 0;
        d.fRetransmitted = 0;
      }
      ccb->fA = static_cast<uint8_t>(r + 1);
      ccb->fOutstanding = ccb->fOutstanding > n ? ccb->fOutstanding - n : 0;
      // The LTs still outstanding get a full new period; with none left the timer stops.
      ccb->fRetransCount = ccb->fOutstanding != 0 ? ccb->fRetransTimeout : 0;
      ccb->fStats.fCounters[kMNPStatRetransInRow] = 0;
      ccb->fResendCounted = false;
      acknowledged = true;
      if ((fConnectState & kToolReleasePending) != 0) {
        if (long started = ReleaseStart(); started != 0) ReleaseComplete(started);
        if (Terminating()) return;
      }
    }
  }
  // The credit counts from the new oldest number: after an N(R) of 7 with a credit of 8 the limit
  // is 16, and LTs 8 to 15 may go.
  ccb->fSendLimit = static_cast<uint8_t>(ccb->fA + ccb->fLastNk);
  if (ccb->fLastNk > 0 && ccb->fSend->fState != 0 && (fConnectState & kMNPFrameSending) == 0) XmitLT();
  if (acknowledged) XmitStartBuffer();
}

// ----- Client data -----

void TMNP::PutBytes(CBufferList* buffer) {
  if (buffer->GetSize() == 0) {
    TCommTool::PutComplete(0, 0);
    return;
  }
  if (Terminating() || fCCB == nullptr) return;
  // Just the pointer is kept, so the client's buffer must stay valid until PutComplete.
  fCCB->fClientPut = buffer;
  buffer->Seek(0, kSeekFromStart);
  HoldAbort();
  XmitStartBuffer();
  AllowAbort();
}

void TMNP::PutFramedBytes(CBufferList*, unsigned char) {
  TCommTool::PutComplete(kCommToolNotSupported, 0);
}

void TMNP::KillPut() {
  if (fCCB != nullptr && fCCB->fClientPut != nullptr) {
    CBufferList* put = fCCB->fClientPut;
    fCCB->fClientPut = nullptr;
    // Reports how many bytes were taken from the buffer. Those are already in the link's own
    // buffers and may still be sent.
    TCommTool::PutComplete(kCommToolKilled, static_cast<unsigned long>(put->Position()));
  }
  KillPutComplete(0);
}

void TMNP::GetBytes(CBufferList* buffer) {
  GetBytesStart(buffer, false, 0);
}

void TMNP::GetBytesImmediate(CBufferList* buffer, unsigned long threshold) {
  GetBytesStart(buffer, true, threshold);
}

void TMNP::GetFramedBytes(CBufferList*) {
  TCommTool::GetComplete(kCommToolNotSupported, 0, 0);
}

void TMNP::GetBytesStart(CBufferList* buffer, bool immediate, unsigned long threshold) {
  const long size = buffer->GetSize();
  if (size == 0) {
    TCommTool::GetComplete(0, 0, 0);
    return;
  }
  if (Terminating() || fCCB == nullptr) return;
  TMNP_CCB* ccb = fCCB;
  buffer->Seek(0, kSeekFromStart);
  ccb->fClientGet = buffer;
  ccb->fRequested = ccb->fStillToDeliver = static_cast<unsigned long>(size);
  ccb->fThreshold = threshold;
  if (immediate) {
    ccb->fFlags |= kCCBGetImmediate;
  } else {
    ccb->fFlags &= ~kCCBGetImmediate;
  }
  HoldAbort();
  RcvStartBuffer();
  AllowAbort();
}

void TMNP::RcvStartBuffer() {
  // fDelivering keeps RcvBuffer from being entered again while it runs.
  if (fCCB != nullptr && !fCCB->fDelivering && fCCB->fClientGet != nullptr) RcvBuffer();
}

void TMNP::CompleteClientGet(unsigned long count) {
  TMNP_CCB* ccb = fCCB;
  CBufferList* get = ccb->fClientGet;
  ccb->fClientGet = nullptr;
  ccb->fStats.fCounters[kMNPStatDelivered] += count;
  const long room = get->GetSize() - get->Position();
  // Hides the unfilled end, so that the buffer's size shows just the bytes delivered.
  if (room > 0) get->Hide(room, kHideEnd);
  TCommTool::GetComplete(0, 0, count);
}

// Decodes received bytes until the client's get is satisfied or the input runs out. Decoded bytes
// the get did not need stay in fDecompressed for the next one.
void TMNP::RcvBuffer() {
  TMNP_CCB* ccb = fCCB;
  ccb->fDelivering = true;
  while (ccb->fClientGet != nullptr) {
    CBufferList* get = ccb->fClientGet;
    const unsigned long held = ccb->fDecompressed.BufferCount();
    if (held >= ccb->fStillToDeliver) {
      unsigned long left = ccb->fStillToDeliver;
      ccb->fDecompressed.CopyOut(get, left, nullptr);
      ccb->fStillToDeliver = left;
      CompleteClientGet(ccb->fRequested - left);
      break;
    }
    // Makes room before the next byte is decoded. With a worst case of 250 in the 770-byte buffer,
    // it is emptied to the client once about 520 bytes are held.
    if (ccb->fDecompressed.BufferSpace() <= ccb->fDecoderWorst && held != 0) {
      unsigned long left = held;
      ccb->fDecompressed.CopyOut(get, left, nullptr);
      ccb->fStillToDeliver -= held - left;
    }
    unsigned char byte = 0;
    if (ccb->fReceived.GetNextByte(&byte) != 0) {
      ccb->fFlags &= ~kCCBDataWaiting;
      const unsigned long delivered = ccb->fRequested - ccb->fStillToDeliver;
      // The input has run out. An immediate get completes if it has its threshold, and with a
      // threshold of 0 even with no bytes; an ordinary get stays posted for the next LT.
      if ((ccb->fFlags & kCCBGetImmediate) != 0 &&
          delivered + ccb->fDecompressed.BufferCount() >= ccb->fThreshold) {
        unsigned long left = ccb->fDecompressed.BufferCount();
        const unsigned long asked = left;
        ccb->fDecompressed.CopyOut(get, left, nullptr);
        ccb->fStillToDeliver -= asked - left;
        CompleteClientGet(ccb->fRequested - ccb->fStillToDeliver);
      }
      break;
    }
    ++ccb->fStats.fCounters[kMNPStatToDecompressor];
    // The LT was accepted when it arrived, so it cannot be asked for again, and a decoding error
    // has to end the link.
    if (ccb->fDecoder(ccb->fDecoderContext, byte) != 0) {
      ccb->fDelivering = false;
      ProtocolError();
      return;
    }
  }
  ccb->fDelivering = false;
  if (fCCB == nullptr || Terminating()) return;
  // Reading has made room after an LA with no credit; the other side must be told, or it would go
  // on waiting.
  if ((ccb->fFlags & kCCBZeroCredit) != 0 && Connected() && ReceiveCredit() > 0) XmitLA(kCCBLAOwedNow);
}

void TMNP::KillGet() {
  if (fCCB != nullptr && fCCB->fClientGet != nullptr) {
    CBufferList* get = fCCB->fClientGet;
    fCCB->fClientGet = nullptr;
    // Counts the bytes already copied to the client; what is decoded but not yet copied stays for
    // the next get.
    TCommTool::GetComplete(kCommToolKilled, 0, static_cast<unsigned long>(get->Position()));
  }
  KillGetComplete(0);
}

// ----- The service -----

constinit const TClassInfo TMNPService::kClassInfo =
    MakeClassInfo<TMNPService>("TMNPService", "TCMService", "serv\0mnps\0", 0x10000);

long TMNPService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  auto* tool = new TMNP(serviceId);
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long TMNPService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  // The tool reports the outcome of its open in this event, which is turned into the service's
  // result here.
  return CommToolOpenResult(event, size);
}

void RegisterMNPService() {
  TMNPService::kClassInfo.Register();
}
