#include "comms/serial/FramedSerialTool.h"

#include "base/BaseErrors.h"
#include "base/BufferList.h"
#include "comms/tools/CommErrors.h"
#include "comms/tools/OptionArray.h"
#include "kernel/host/HostMachine.h"

namespace framed_serial_tool {

constexpr long kOptionDone = 0;
constexpr long kOptionFailed = -1;
constexpr long kOptionNotSettable = -3;
constexpr long kNoMemory = -10007;

constexpr unsigned long kFramingLabel = OptionLabel("fram");
constexpr unsigned long kFramingStatsLabel = OptionLabel("frst");

// Byte sources of the input machine.
constexpr long kByteTaken = 0;
constexpr long kByteMarked = 1;
constexpr long kNoByte = 2;

// Output states.
enum : unsigned long {
  kOutStart = 0,
  kOutData = 1,
  kOutEscapeAgain = 2,
  kOutEndEscape = 3,
  kOutEndChar = 4,
  kOutCRCLow = 5,
  kOutCRCHigh = 6,
  kOutDone = 7,
};

// Input states.
enum : unsigned long {
  kInHunt = 0,
  kInDLE = 1,
  kInSTX = 2,
  kInData = 3,
  kInEscape = 4,
  kInCRCLow = 5,
  kInCRCHigh = 6,
  kInDeliver = 7,
};

class TFIQSection {
 public:
  TFIQSection() { EnterFIQAtomic(); }
  ~TFIQSection() { ExitFIQAtomic(); }
  TFIQSection(const TFIQSection&) = delete;
  TFIQSection& operator=(const TFIQSection&) = delete;
};

}  // namespace framed_serial_tool

using namespace framed_serial_tool;

TCMOFramingParms::TCMOFramingParms() {
  Define(kFramingLabel, 5, kPlainOption, sizeof *this);
  fEscapeChar = kFrameDLE;
  fEOMChar = kFrameETX;
  fDoHeader = 1;
  fDoPutFCS = 1;
  fDoGetFCS = 1;
}

TCMOFramedAsyncStats::TCMOFramedAsyncStats() {
  Define(kFramingStatsLabel, 8, kPlainOption, sizeof *this);
  fPreHeaderByteCount = 0;
}

// ----- The input machine -----

void TFrameReceiver::Reset(TCircleBuf& frame) {
  fState = kInHunt;
  fLiteral = fHeld = 0;
  frame.Reset();
}

long TFrameReceiver::NextByte(TCircleBuf& input, unsigned char* byte) {
  if (fHeld) {
    fHeld = 0;
    *byte = fHeldByte;
    return kByteTaken;
  }
  unsigned long info = 0;
  long result = input.GetNextByte(byte, &info);
  if (result == kCircleBufEmpty) return kNoByte;
  if (result == kCircleBufEndOfMessage) return kByteMarked;
  return kByteTaken;
}

bool TFrameReceiver::CopyOut(TCircleBuf& frame, CBufferList* client) {
  if (frame.BufferCount() == 0) return true;
  if (client == nullptr) return false;
  long room = client->GetSize() - client->Position();
  if (room <= 0) return false;
  unsigned long count = static_cast<unsigned long>(room);
  frame.CopyOut(client, count, nullptr);
  return frame.BufferCount() == 0;
}

long TFrameReceiver::Run(TCircleBuf& input, TCircleBuf& frame, CBufferList* client,
                         const TCMOFramingParms& framing) {
  for (;;) {
    unsigned char byte = 0;
    long got = kByteTaken;
    if (fState != kInHunt && fState != kInDeliver) {
      got = NextByte(input, &byte);
      if (got == kNoByte) return 0;
    }
    if (got == kByteMarked) {
      Reset(frame);
      return kSerErrReceiveError;
    }
    switch (fState) {
      case kInHunt:
        fLiteral = fHeld = 0;
        fCRC.Reset();
        if (!framing.fDoHeader) {
          fState = kInData;
          break;
        }
        for (;;) {
          got = NextByte(input, &byte);
          if (got == kNoByte) return 0;
          if (got == kByteMarked) {
            Reset(frame);
            return kSerErrReceiveError;
          }
          if (byte == kFrameSYN) break;
          ++fDiscarded;
        }
        fState = kInDLE;
        break;
      case kInDLE:
        if (byte == kFrameDLE) {
          fState = kInSTX;
        } else {
          fDiscarded += 2;
          fState = kInHunt;
        }
        break;
      case kInSTX:
        if (byte == kFrameSTX) {
          fState = kInData;
        } else {
          fDiscarded += 3;
          fState = kInHunt;
        }
        break;
      case kInData:
        if (byte == framing.fEscapeChar && !fLiteral) {
          fState = kInEscape;
          break;
        }
        if (frame.BufferSpace() == 0) {
          // The frame ring is full: keep the byte for later and give the client what there is.
          fHeld = 1;
          fHeldByte = byte;
          if (!CopyOut(frame, client)) return kSerialBufferFull;
          break;
        }
        frame.PutNextByte(byte);
        if (framing.fDoGetFCS) fCRC.ComputeCRC(byte);
        fLiteral = 0;
        break;
      case kInEscape:
        if (byte == framing.fEOMChar) {
          if (framing.fDoGetFCS) {
            fCRC.ComputeCRC(byte);
            fState = kInCRCLow;
          } else {
            fState = kInDeliver;
          }
        } else if (byte == framing.fEscapeChar) {
          fHeld = 1;
          fHeldByte = byte;
          fLiteral = 1;
          fState = kInData;
        } else {
          fState = kInData;
        }
        break;
      case kInCRCLow:
      case kInCRCHigh: {
        const unsigned long shift = fState == kInCRCLow ? 0 : 8;
        if (byte != ((fCRC.value >> shift) & 0xFF)) {
          Reset(frame);
          return kSerErrBadFrameCRC;
        }
        fState = fState == kInCRCLow ? kInCRCHigh : kInDeliver;
        break;
      }
      case kInDeliver:
      default:
        if (!CopyOut(frame, client)) return kSerialBufferFull;
        fState = kInHunt;
        return kSerialFrameEnd;
    }
  }
}

// ----- The output machine -----

void TFrameSender::Reset(TCircleBuf& staging) {
  fState = kOutStart;
  fHeldCount = 0;
  staging.Reset();
}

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

bool TFrameSender::Emit(TCircleBuf& send, unsigned char byte) {
  if (fHeldCount == 0 && send.PutNextByte(byte) == kCircleBufDone) {
    fPlaced = true;
    return true;
  }
  if (fHeldCount < sizeof fHeld) fHeld[fHeldCount++] = byte;
  return false;
}

long TFrameSender::Run(TCircleBuf& send, TCircleBuf& staging, CBufferList* client, unsigned long& clientLeft,
                       bool endOfFrame, const TCMOFramingParms& framing) {
  fPlaced = false;
  const long done = kSerialFillDone;
  if (!FlushHeld(send)) return 0;
  for (;;) {
    switch (fState) {
      case kOutStart:
        if (clientLeft == 0 && staging.BufferCount() == 0 && (fClosedInPut || !endOfFrame))
          return fPlaced ? 0 : done;
        fCRC.Reset();
        if (framing.fDoHeader) {
          Emit(send, kFrameSYN);
          Emit(send, kFrameDLE);
          Emit(send, kFrameSTX);
        }
        fState = kOutData;
        break;
      case kOutData: {
        if (staging.BufferCount() == 0 && clientLeft > 0 && client != nullptr) {
          unsigned long count = clientLeft;
          staging.CopyIn(client, count);
          const unsigned long copied = clientLeft - count;
          if (copied == 0) return kSerErrCannotStage;
          clientLeft -= copied;
        }
        unsigned char byte = 0;
        if (staging.GetNextByte(&byte) == kCircleBufEmpty) {
          if (clientLeft > 0) return kSerErrCannotStage;
          if (!endOfFrame) return fPlaced ? 0 : done;
          fState = kOutEndEscape;
          break;
        }
        Emit(send, byte);
        if (framing.fDoPutFCS) fCRC.ComputeCRC(byte);
        if (byte == framing.fEscapeChar) fState = kOutEscapeAgain;
        break;
      }
      case kOutEscapeAgain:
        Emit(send, framing.fEscapeChar);
        fState = kOutData;
        break;
      case kOutEndEscape:
        Emit(send, framing.fEscapeChar);
        fState = kOutEndChar;
        break;
      case kOutEndChar:
        Emit(send, framing.fEOMChar);
        if (framing.fDoPutFCS) {
          fCRC.ComputeCRC(framing.fEOMChar);
          fState = kOutCRCLow;
        } else {
          fState = kOutDone;
        }
        break;
      case kOutCRCLow:
        Emit(send, static_cast<unsigned char>(fCRC.value & 0xFF));
        fState = kOutCRCHigh;
        break;
      case kOutCRCHigh:
        Emit(send, static_cast<unsigned char>((fCRC.value >> 8) & 0xFF));
        fState = kOutDone;
        break;
      case kOutDone:
      default:
        fState = kOutStart;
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

long TFramedAsyncSerTool::AllocateBuffers() {
  long result = TAsyncSerTool::AllocateBuffers();
  if (result != 0) return result;
  if (fFrameRing.Allocate(fFrameBufferSize) != 0 || fStagingRing.Allocate(fFrameBufferSize) != 0)
    return kNoMemory;
  return 0;
}

void TFramedAsyncSerTool::DeallocateBuffers() {
  TAsyncSerTool::DeallocateBuffers();
  fFrameRing.Deallocate();
  fStagingRing.Deallocate();
}

long TFramedAsyncSerTool::FillOutputBuffer() {
  if (!fPutFramedFlag) return TAsyncSerTool::FillOutputBuffer();
  if (fStartOfPut) fSender.StartPut();
  TFIQSection section;
  return fSender.Run(fSendRing, fStagingRing, fPutClientBuffer, fPutBytesLeft, fPutEOF != 0, fFraming);
}

long TFramedAsyncSerTool::EmptyInputBuffer(unsigned long* count) {
  if (!fGetFramedFlag) return TAsyncSerTool::EmptyInputBuffer(count);
  const long before = fGetClientBuffer != nullptr ? fGetClientBuffer->Position() : 0;
  long result = fReceiver.Run(fReceiveRing, fFrameRing, fGetClientBuffer, fFraming);
  *count =
      fGetClientBuffer != nullptr ? static_cast<unsigned long>(fGetClientBuffer->Position() - before) : 0;
  return result;
}

void TFramedAsyncSerTool::KillPut() {
  {
    TFIQSection section;
    fSender.Reset(fStagingRing);
  }
  TAsyncSerTool::KillPut();
}

void TFramedAsyncSerTool::KillGet() {
  {
    TFIQSection section;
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
  if (label == kFramingLabel) {
    if (opCode == kOptionOpSet || opCode == kOptionOpSetRequired) {
      TCMOFramingParms value = fFraming;
      value.CopyDataFrom(option);
      TFIQSection section;
      SetFramingCtl(&value);
      return kOptionDone;
    }
    if (opCode == kOptionOpGetDefault) {
      TCMOFramingParms fresh;
      option->CopyDataFrom(&fresh);
    } else {
      GetFramingCtl(static_cast<TCMOFramingParms*>(option));
    }
    return kOptionDone;
  }
  if (label == kFramingStatsLabel) {
    if (opCode == kOptionOpSet || opCode == kOptionOpSetRequired) return kOptionNotSettable;
    if (opCode == kOptionOpGetDefault) return kOptionFailed;
    {
      TFIQSection section;
      fFramingStats.fPreHeaderByteCount = fReceiver.fDiscarded;
    }
    option->CopyDataFrom(&fFramingStats);
    ResetFramingStats();
    return kOptionDone;
  }
  return TAsyncSerTool::ProcessOptionStart(option, label, opCode);
}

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
  auto* tool = new TFramedAsyncSerTool(serviceId);
  long result = StartCommTool(tool, serviceId, serviceInfo);
  delete tool;
  if (result != 0) return result;
  return OpenCommTool(serviceInfo->GetPortId(), options, this);
}

long TFramedAsyncService::DoneStarting(TAEvent* event, unsigned long size, TServiceInfo*) {
  if (size < sizeof(TCommToolReply)) return kCommToolUnknownRequest;
  return static_cast<TCommToolReply*>(event)->fResult;
}

void RegisterSerialCommServices() {
  TAsyncService::kClassInfo.Register();
  TFramedAsyncService::kClassInfo.Register();
}
