/*
 * Adds framing to the async tool's byte stream through two resumable state machines. On output,
 * client bytes pass through a staging ring into the send ring with flag, escapes, end mark and CRC
 * added; on input, bytes from the receive ring are stripped of these and gathered in a frame ring
 * before they reach the client's buffer. The tool's overrides choose between these machines and
 * the plain async path by the framed flag of each request. State, CRC and held bytes live in the
 * machines, so a run that stops for lack of data or space resumes where it stopped, and a kill has
 * to reset them.
 */
#include "comms/serial/FramedSerialTool.h"

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "comms/serial/SerialFIQSection.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"

namespace framed_serial_tool {

// Results of ProcessOptionStart for the two options handled here.
constexpr long kFramedOptionDone = 0;
constexpr long kFramedOptionFailed = -1;
constexpr long kFramedOptionNotSettable = -3;
constexpr long kFramedNoMemory = -10007;

constexpr unsigned long kFramedFramingLabel = OptionLabel("fram");
constexpr unsigned long kFramedFramingStatsLabel = OptionLabel("frst");

// Byte sources of the input machine.
constexpr long kFramedByteTaken = 0;
constexpr long kFramedByteMarked = 1;
constexpr long kFramedNoByte = 2;

// Output states.
enum : unsigned long {
  // The start state must keep the value 0, because the header and TaskConstructor set fState to a
  // bare 0. The same goes for the input machine's hunt state.
  kFramedOutStart = 0,
  kFramedOutData = 1,
  kFramedOutEscapeAgain = 2,
  kFramedOutEndEscape = 3,
  kFramedOutEndChar = 4,
  kFramedOutCRCLow = 5,
  kFramedOutCRCHigh = 6,
  kFramedOutDone = 7,
};

// Input states.
enum : unsigned long {
  kFramedInHunt = 0,
  kFramedInDLE = 1,
  kFramedInSTX = 2,
  kFramedInData = 3,
  kFramedInEscape = 4,
  kFramedInCRCLow = 5,
  kFramedInCRCHigh = 6,
  kFramedInDeliver = 7,
};

}  // namespace framed_serial_tool

using namespace framed_serial_tool;

TCMOFramingParms::TCMOFramingParms() {
  // The data length 5 covers the five one-byte fields and has to grow with them.
  Define(kFramedFramingLabel, 5, kPlainOption, sizeof *this);
  fEscapeChar = kFrameDLE;
  fEOMChar = kFrameETX;
  fDoHeader = 1;
  fDoPutFCS = 1;
  fDoGetFCS = 1;
}

TCMOFramedAsyncStats::TCMOFramedAsyncStats() {
  Define(kFramedFramingStatsLabel, 8, kPlainOption, sizeof *this);
  fPreHeaderByteCount = 0;
}

// ----- The input machine -----

void TFrameReceiver::Reset(TCircleBuf& frame) {
  // Drops the partial frame along with its pending byte. fDiscarded is left alone, so the count
  // survives errors and kills until ResetFramingStats.
  fState = kFramedInHunt;
  fLiteral = fHeld = 0;
  frame.Reset();
}

long TFrameReceiver::NextByte(TCircleBuf& input, unsigned char* byte) {
  // A held byte goes first, since it was taken from the ring before whatever is there now.
  if (fHeld) {
    fHeld = 0;
    *byte = fHeldByte;
    return kFramedByteTaken;
  }
  unsigned long info = 0;
  long result = input.GetNextByte(byte, &info);
  if (result == kCircleBufEmpty) return kFramedNoByte;
  if (result == kCircleBufEndOfMessage) return kFramedByteMarked;
  return kFramedByteTaken;
}

// Empties as much of the frame ring as the client has room for. With 300 bytes in the ring and
// room for 200, 100 stay behind and the result is false. An empty ring gives true even without a
// client buffer, so an empty frame can still be delivered.
bool TFrameReceiver::CopyOut(TCircleBuf& frame, CBufferList* client) {
  if (frame.BufferCount() == 0) return true;
  if (client == nullptr) return false;
  long room = client->GetSize() - client->Position();
  if (room <= 0) return false;
  unsigned long count = static_cast<unsigned long>(room);
  frame.CopyOut(client, count, nullptr);
  return frame.BufferCount() == 0;
}

// Takes one byte per turn and acts on it by state, until bytes run out, the client's buffer fills,
// an error occurs or a frame ends. Since fState is kept on return, the next call carries on in the
// middle of a frame.
long TFrameReceiver::Run(TCircleBuf& input, TCircleBuf& frame, CBufferList* client,
                         const TCMOFramingParms& framing) {
  for (;;) {
    unsigned char byte = 0;
    long got = kFramedByteTaken;
    // Hunting reads its own bytes, and delivery must not read at all: the next byte already
    // belongs to the following frame.
    if (fState != kFramedInHunt && fState != kFramedInDeliver) {
      got = NextByte(input, &byte);
      if (got == kFramedNoByte) return 0;
    }
    if (got == kFramedByteMarked) {
      // A marked byte spoils the whole frame, so the machine goes back to hunting instead of
      // resuming.
      Reset(frame);
      return kSerErrReceiveError;
    }
    switch (fState) {
      case kFramedInHunt:
        fLiteral = fHeld = 0;
        fCRC.Reset();
        // Without a header there is no flag to look for, and the next byte counts as data.
        if (!framing.fDoHeader) {
          fState = kFramedInData;
          break;
        }
        for (;;) {
          got = NextByte(input, &byte);
          if (got == kFramedNoByte) return 0;
          if (got == kFramedByteMarked) {
            Reset(frame);
            return kSerErrReceiveError;
          }
          if (byte == kFrameSYN) break;
          // Only bytes ahead of a SYN are counted here. The SYN itself is added later if the flag
          // turns out to be false.
          ++fDiscarded;
        }
        fState = kFramedInDLE;
        break;
      case kFramedInDLE:
        if (byte == kFrameDLE) {
          fState = kFramedInSTX;
        } else {
          // The SYN and the byte that was not DLE are both lost, hence 2; a failure one state
          // later adds 3.
          fDiscarded += 2;
          fState = kFramedInHunt;
        }
        break;
      case kFramedInSTX:
        if (byte == kFrameSTX) {
          fState = kFramedInData;
        } else {
          fDiscarded += 3;
          fState = kFramedInHunt;
        }
        break;
      case kFramedInData:
        // fLiteral marks the second byte of a doubled escape, which is data and must not open
        // another escape sequence.
        if (byte == framing.fEscapeChar && !fLiteral) {
          fState = kFramedInEscape;
          break;
        }
        if (frame.BufferSpace() == 0) {
          // The frame ring is full: keep the byte for later and give the client what there is.
          fHeld = 1;
          fHeldByte = byte;
          // When everything went out, the loop reads the held byte again and now finds space.
          // Otherwise it stays held for the next call, and fLiteral stays set with it.
          if (!CopyOut(frame, client)) return kSerialBufferFull;
          break;
        }
        frame.PutNextByte(byte);
        if (framing.fDoGetFCS) fCRC.ComputeCRC(byte);
        fLiteral = 0;
        break;
      case kFramedInEscape:
        if (byte == framing.fEOMChar) {
          if (framing.fDoGetFCS) {
            // The end character is part of the CRC, but the escape before it is not;
            // TFrameSender::Run counts the same way.
            fCRC.ComputeCRC(byte);
            fState = kFramedInCRCLow;
          } else {
            fState = kFramedInDeliver;
          }
        } else if (byte == framing.fEscapeChar) {
          // A doubled escape stands for one data byte. It is handed back through fHeld so that the
          // data state stores it and adds it to the CRC once.
          fHeld = 1;
          fHeldByte = byte;
          fLiteral = 1;
          fState = kFramedInData;
        } else {
          fState = kFramedInData;
        }
        break;
      case kFramedInCRCLow:
      case kFramedInCRCHigh: {
        // The low byte comes first: for a CRC of 0x1234 the expected bytes are 0x34, then 0x12.
        const unsigned long shift = fState == kFramedInCRCLow ? 0 : 8;
        if (byte != ((fCRC.value >> shift) & 0xFF)) {
          // Only what is still in the frame ring can be dropped. Parts of a long frame that were
          // copied out earlier remain in the client's buffer.
          Reset(frame);
          return kSerErrBadFrameCRC;
        }
        fState = fState == kFramedInCRCLow ? kFramedInCRCHigh : kFramedInDeliver;
        break;
      }
      case kFramedInDeliver:
      default:
        // If the client's buffer fills here, the state stays at delivery and the next get receives
        // the rest before the frame end is reported.
        if (!CopyOut(frame, client)) return kSerialBufferFull;
        fState = kFramedInHunt;
        return kSerialFrameEnd;
    }
  }
}

// ----- The output machine -----

void TFrameSender::Reset(TCircleBuf& staging) {
  fState = kFramedOutStart;
  fHeldCount = 0;
  staging.Reset();
}

// Sends the held bytes in order and moves the unsent ones to the front. If one of three fits, the
// other two shift to places 0 and 1 and the result is false.
bool TFrameSender::FlushHeld(TCircleBuf& send) {
  unsigned char taken = 0;
  while (taken < fHeldCount && send.PutNextByte(fHeld[taken]) == kCircleBufDone) {
    ++taken;
    fPlaced = true;
  }
  for (unsigned char i = taken; i < fHeldCount; ++i)
    fHeld[i - taken] = fHeld[i];
  fHeldCount = static_cast<unsigned char>(fHeldCount - taken);
  return fHeldCount == 0;
}

// Once one byte is held, later ones must be held too, or they would overtake it. Callers ignore
// the result: a held byte counts as sent, so state and CRC move on. Three places suffice because
// Run starts with none held and the longest burst between its checks is the three-byte flag.
bool TFrameSender::Emit(TCircleBuf& send, unsigned char byte) {
  if (fHeldCount == 0 && send.PutNextByte(byte) == kCircleBufDone) {
    fPlaced = true;
    return true;
  }
  if (fHeldCount < sizeof fHeld) fHeld[fHeldCount++] = byte;
  return false;
}

// Data 0x41 0x10 with default framing goes out as 16 10 02 41 10 10 10 03 and two CRC bytes, the
// CRC covering 41 10 03. The done result is given only by a call that placed nothing; a call that
// placed bytes returns 0 first.
long TFrameSender::Run(TCircleBuf& send, TCircleBuf& staging, CBufferList* client, unsigned long& clientLeft,
                       bool endOfFrame, const TCMOFramingParms& framing) {
  fPlaced = false;
  const long done = kSerialFillDone;
  if (!FlushHeld(send)) return 0;
  for (;;) {
    switch (fState) {
      case kFramedOutStart:
        // An end-of-frame put without data still sends an empty frame, but only once: fClosedInPut
        // stops a second one after the frame is closed.
        if (clientLeft == 0 && staging.BufferCount() == 0 && (fClosedInPut || !endOfFrame))
          return fPlaced ? 0 : done;
        fCRC.Reset();
        if (framing.fDoHeader) {
          Emit(send, kFrameSYN);
          Emit(send, kFrameDLE);
          Emit(send, kFrameSTX);
        }
        fState = kFramedOutData;
        break;
      case kFramedOutData: {
        if (staging.BufferCount() == 0 && clientLeft > 0 && client != nullptr) {
          unsigned long count = clientLeft;
          // CopyIn leaves in count what it did not copy, so the difference is what was staged.
          // Zero progress is an error, as the loop could not advance.
          staging.CopyIn(client, count);
          const unsigned long copied = clientLeft - count;
          if (copied == 0) return kSerErrCannotStage;
          clientLeft -= copied;
        }
        unsigned char byte = 0;
        if (staging.GetNextByte(&byte) == kCircleBufEmpty) {
          if (clientLeft > 0) return kSerErrCannotStage;
          // Without an end of frame the state stays at data, and the next put continues the same
          // frame with no new header.
          if (!endOfFrame) return fPlaced ? 0 : done;
          fState = kFramedOutEndEscape;
          break;
        }
        Emit(send, byte);
        if (framing.fDoPutFCS) fCRC.ComputeCRC(byte);
        // The second escape goes out in a state of its own and is left out of the CRC, matching
        // the receiver, which counts the pair once.
        if (byte == framing.fEscapeChar) fState = kFramedOutEscapeAgain;
        break;
      }
      case kFramedOutEscapeAgain:
        Emit(send, framing.fEscapeChar);
        fState = kFramedOutData;
        break;
      case kFramedOutEndEscape:
        Emit(send, framing.fEscapeChar);
        fState = kFramedOutEndChar;
        break;
      case kFramedOutEndChar:
        Emit(send, framing.fEOMChar);
        if (framing.fDoPutFCS) {
          fCRC.ComputeCRC(framing.fEOMChar);
          fState = kFramedOutCRCLow;
        } else {
          fState = kFramedOutDone;
        }
        break;
      case kFramedOutCRCLow:
        Emit(send, static_cast<unsigned char>(fCRC.value & 0xFF));
        fState = kFramedOutCRCHigh;
        break;
      case kFramedOutCRCHigh:
        Emit(send, static_cast<unsigned char>((fCRC.value >> 8) & 0xFF));
        fState = kFramedOutDone;
        break;
      case kFramedOutDone:
      default:
        fState = kFramedOutStart;
        fClosedInPut = 1;
        if (clientLeft == 0) return fPlaced || fHeldCount != 0 ? 0 : done;
        break;
    }
    // The send ring is full: the rest waits until it runs dry.
    if (fHeldCount != 0) return 0;
  }
}

// ----- The tool -----

TFramedAsyncSerTool::TFramedAsyncSerTool(unsigned long serviceId) : TAsyncSerTool(serviceId) {}

TFramedAsyncSerTool::~TFramedAsyncSerTool() {
  fStagingRing.Deallocate();
  fFrameRing.Deallocate();
}

// The machines are put in their start states only after the base class succeeds; its error is
// passed on unchanged.
long TFramedAsyncSerTool::TaskConstructor() {
  long result = TAsyncSerTool::TaskConstructor();
  if (result != 0) return result;
  fReceiver.fState = 0;
  fSender.fState = 0;
  fFrameBufferSize = kFrameBufferSize;
  fTransportInfo.fSecond = 56;
  return 0;
}

void TFramedAsyncSerTool::TaskDestructor() {
  TAsyncSerTool::TaskDestructor();
}

// A failure of either ring gives the same memory error, and whatever was allocated before it is
// not released here.
long TFramedAsyncSerTool::AllocateBuffers() {
  long result = TAsyncSerTool::AllocateBuffers();
  if (result != 0) return result;
  if (fFrameRing.Allocate(fFrameBufferSize) != 0 || fStagingRing.Allocate(fFrameBufferSize) != 0)
    return kFramedNoMemory;
  return 0;
}

void TFramedAsyncSerTool::DeallocateBuffers() {
  TAsyncSerTool::DeallocateBuffers();
  fFrameRing.Deallocate();
  fStagingRing.Deallocate();
}

long TFramedAsyncSerTool::FillOutputBuffer() {
  if (!fPutFramedFlag) return TAsyncSerTool::FillOutputBuffer();
  // Clears the closed mark once per put, so this put may end a frame of its own.
  if (fStartOfPut) fSender.StartPut();
  // The section lasts until return and so covers the whole run of the output machine.
  TSerialFIQSection section;
  return fSender.Run(fSendRing, fStagingRing, fPutClientBuffer, fPutBytesLeft, fPutEOF != 0, fFraming);
}

long TFramedAsyncSerTool::EmptyInputBuffer(unsigned long* count) {
  if (!fGetFramedFlag) return TAsyncSerTool::EmptyInputBuffer(count);
  // The machine reports no byte count, so it is taken from how far the client's position moved:
  // from 100 to 140 gives 40. Without a client buffer the count is 0.
  const long before = fGetClientBuffer != nullptr ? fGetClientBuffer->Position() : 0;
  long result = fReceiver.Run(fReceiveRing, fFrameRing, fGetClientBuffer, fFraming);
  *count =
      fGetClientBuffer != nullptr ? static_cast<unsigned long>(fGetClientBuffer->Position() - before) : 0;
  return result;
}

void TFramedAsyncSerTool::KillPut() {
  {
    // The inner block ends the section before the base class is called. After the reset, held and
    // staged bytes are gone and the next framed put begins with a new start flag.
    TSerialFIQSection section;
    fSender.Reset(fStagingRing);
  }
  TAsyncSerTool::KillPut();
}

void TFramedAsyncSerTool::KillGet() {
  {
    TSerialFIQSection section;
    fReceiver.Reset(fFrameRing);
  }
  TAsyncSerTool::KillGet();
}

void TFramedAsyncSerTool::SetFramingCtl(const TCMOFramingParms* option) {
  fFraming.CopyDataFrom(option);
}

void TFramedAsyncSerTool::GetFramingCtl(TCMOFramingParms* option) {
  option->CopyDataFrom(&fFraming);
}

void TFramedAsyncSerTool::ResetFramingStats() {
  fReceiver.fDiscarded = 0;
  fFramingStats.fPreHeaderByteCount = 0;
}

long TFramedAsyncSerTool::ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) {
  if (label == kFramedFramingLabel) {
    if (IsSetOpCode(opCode)) {
      // The new values are assembled in a local copy first, so the section need only cover the
      // final copy into fFraming, which the machines read.
      TCMOFramingParms value = fFraming;
      value.CopyDataFrom(option);
      TSerialFIQSection section;
      SetFramingCtl(&value);
      return kFramedOptionDone;
    }
    if (opCode == kOptionOpGetDefault) {
      // The defaults come from a newly built option, not from the current settings.
      TCMOFramingParms fresh;
      option->CopyDataFrom(&fresh);
    } else {
      GetFramingCtl(static_cast<TCMOFramingParms*>(option));
    }
    return kFramedOptionDone;
  }
  // The statistics can only be read as current values; setting them or asking for defaults is
  // refused. A read also clears the count, so a second read with no traffic between gives 0.
  if (label == kFramedFramingStatsLabel) {
    if (IsSetOpCode(opCode)) return kFramedOptionNotSettable;
    if (opCode == kOptionOpGetDefault) return kFramedOptionFailed;
    {
      TSerialFIQSection section;
      fFramingStats.fPreHeaderByteCount = fReceiver.fDiscarded;
    }
    option->CopyDataFrom(&fFramingStats);
    ResetFramingStats();
    return kFramedOptionDone;
  }
  return TAsyncSerTool::ProcessOptionStart(option, label, opCode);
}

// The framing option is appended first and the base class adds its own after it. If the insertion
// fails, the base class is not called.
long TFramedAsyncSerTool::AddDefaultOptions(TOptionArray* options) {
  TCMOFramingParms fresh;
  long result = options->InsertOptionAt(options->GetArrayCount(), &fresh);
  if (result != 0) return result;
  return TAsyncSerTool::AddDefaultOptions(options);
}

long TFramedAsyncSerTool::AddCurrentOptions(TOptionArray* options) {
  long result = options->InsertOptionAt(options->GetArrayCount(), &fFraming);
  if (result != 0) return result;
  return TAsyncSerTool::AddCurrentOptions(options);
}

// ----- The service -----

constinit const TClassInfo TFramedAsyncService::kClassInfo =
    MakeClassInfo<TFramedAsyncService>("TFramedAsyncService", "TCMService", "serv\0fser\0", 0x10000);

long TFramedAsyncService::Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) {
  // The tool gets the requested service ID, not the constructor's default of 'fser'.
  auto* tool = new TFramedAsyncSerTool(serviceId);
  return StartAndOpenCommTool(tool, serviceId, serviceInfo, options, this);
}

long TFramedAsyncService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  return CommToolOpenResult(event, size);
}

void RegisterSerialCommServices() {
  TAsyncService::kClassInfo.Register();
  TFramedAsyncService::kClassInfo.Register();
}
