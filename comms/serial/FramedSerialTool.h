// The framed asynchronous serial tool, service 'fser': on top of the async tool's byte stream, a framed
// put is sent as SYN DLE STX, the data with every escape byte doubled, the escape and end characters,
// and a CRC-16 of the data and the end character (low byte first); a framed get hunts for the start
// flag, unstuffs, checks the CRC and delivers exactly one frame with an end-of-frame mark. Both
// machines keep their state across requests, so a frame may span several puts and several gets.
#pragma once

#include "base/CRC16.h"
#include "comms/serial/AsyncSerialTool.h"

constexpr unsigned long kFramedAsyncSerialService = OptionLabel("fser");

constexpr long kSerErrBadFrameCRC = -18004;  // the frame's CRC did not match
constexpr long kSerErrCannotStage = -18005;  // client bytes could not be staged for output

constexpr unsigned char kFrameSYN = 0x16;
constexpr unsigned char kFrameDLE = 0x10;
constexpr unsigned char kFrameSTX = 0x02;
constexpr unsigned char kFrameETX = 0x03;
constexpr unsigned long kFrameBufferSize = 512;

// 'fram': escape and end characters and three switches.
class TCMOFramingParms : public TOption {
 public:
  TCMOFramingParms();
  uint8_t fEscapeChar;  // 0: 0x10
  uint8_t fEOMChar;     // 1: 0x03
  uint8_t fDoHeader;    // 2: 1
  uint8_t fDoPutFCS;    // 3: 1
  uint8_t fDoGetFCS;    // 4: 1
};

// 'frst': the bytes discarded while hunting for a start flag.
class TCMOFramedAsyncStats : public TOption {
 public:
  TCMOFramedAsyncStats();
  unsigned long fPreHeaderByteCount;  // 0: word
};

// The input machine: takes bytes from the receive ring, keeps the frame being received in the frame
// ring and hands it to the client's buffer. Results: 0 wait for more bytes, 6 the client's buffer is
// full (the frame continues), 1000 a whole frame was delivered, -18003 a marked byte, -18004 a CRC
// mismatch.
class TFrameReceiver {
 public:
  long Run(TCircleBuf& input, TCircleBuf& frame, CBufferList* client, const TCMOFramingParms& framing);
  void Reset(TCircleBuf& frame);

  unsigned long fState = 0;
  unsigned long fDiscarded = 0;

 private:
  // The next byte: the held one, or one from the ring. 0 done, 2 empty, 1 a marked byte.
  long NextByte(TCircleBuf& input, unsigned char* byte);
  // Copies the frame ring to the client: true when all of it went.
  static bool CopyOut(TCircleBuf& frame, CBufferList* client);

  TCRC16 fCRC;
  unsigned char fLiteral = 0;
  unsigned char fHeld = 0;
  unsigned char fHeldByte = 0;
};

// The output machine: moves client bytes through the staging ring into the send ring as a frame.
// Results: 0 bytes were placed, 5 the put is done, -18005 the client's bytes could not be staged.
class TFrameSender {
 public:
  long Run(TCircleBuf& send, TCircleBuf& staging, CBufferList* client, unsigned long& clientLeft,
           bool endOfFrame, const TCMOFramingParms& framing);
  void Reset(TCircleBuf& staging);
  // A new put begins.
  void StartPut() { fClosedInPut = 0; }

  unsigned long fState = 0;

 private:
  bool Emit(TCircleBuf& send, unsigned char byte);
  bool FlushHeld(TCircleBuf& send);

  TCRC16 fCRC;
  unsigned char fHeld[3] = {};
  unsigned char fHeldCount = 0;
  unsigned char fClosedInPut = 0;
  bool fPlaced = false;
};

class TFramedAsyncSerTool : public TAsyncSerTool {
 public:
  explicit TFramedAsyncSerTool(unsigned long serviceId = kFramedAsyncSerialService);
  ~TFramedAsyncSerTool() override;

  const char* GetToolName() override { return "Framed Async Serial Tool"; }
  unsigned long GetSizeOf() override { return sizeof *this; }
  long TaskConstructor() override;
  void TaskDestructor() override;
  long AllocateBuffers() override;
  void DeallocateBuffers() override;
  long ProcessOptionStart(TOption* option, unsigned long label, unsigned long opCode) override;
  long AddDefaultOptions(TOptionArray* options) override;
  long AddCurrentOptions(TOptionArray* options) override;
  void KillPut() override;
  void KillGet() override;
  long FillOutputBuffer() override;
  long EmptyInputBuffer(unsigned long* count) override;

  void SetFramingCtl(const TCMOFramingParms* option);
  void GetFramingCtl(TCMOFramingParms* option);
  void ResetFramingStats();

 protected:
  TFrameReceiver fReceiver;
  TFrameSender fSender;
  TCircleBuf fStagingRing;
  TCircleBuf fFrameRing;
  unsigned long fFrameBufferSize = kFrameBufferSize;
  TCMOFramingParms fFraming;
  TCMOFramedAsyncStats fFramingStats;
};

class TFramedAsyncService : public TCMService {
 public:
  static const TClassInfo kClassInfo;
  void New() {}
  void Delete() {}
  long Start(TOptionArray* options, unsigned long serviceId, TServiceInfo* serviceInfo) override;
  long DoneStarting(TAEvent* event, unsigned long size, TServiceInfo* serviceInfo) override;
};
