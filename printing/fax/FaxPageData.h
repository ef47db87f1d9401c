// Phase C's page data: the lines sent (T.4 one-dimensional lines of the session's width with the
// minimum scan line time's fill), and the received page collected in two alternating blocks, decoded
// line by line into the client's rows and counted for the copy quality answer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "comms/fax/T4LineCoding.h"
#include "printing/fax/FaxToolCodes.h"

constexpr int32_t kFaxReceiveBlockSize = 512;
constexpr int32_t kFaxRowsPerFlush = 51;

// Bytes each line must take at least: speed x minimum scan line time (ms) / 8000.
int32_t MinimumBytesPerLine(int32_t speed, int32_t scanTimeMs);

// Encodes one of the client's rows as a line of 8 x bytesPerRow pixels (the width that the DCS announced),
// the row placed leftOffset pixels in. Answers the bytes written, or -16004 when they do not fit.
int32_t EncodeFaxRow(const uint8_t* row, int32_t rowBytes, uint8_t* out, int32_t outCapacity,
                     int32_t bytesPerRow, int32_t leftOffset, int32_t minBytes);

enum class EFaxPageAnswer { kMCF, kRTP, kRTN };
// The answer to a received page from its lines and bad lines (per mille: below 53 MCF, below 153 RTP).
EFaxPageAnswer CopyQualityResponse(int32_t lines, int32_t badLines);

// What the sending side asks of its owner, which turns it into modem requests and the tool's one timer.
class PFaxPageSenderLink {
 public:
  virtual ~PFaxPageSenderLink() = default;
  // Hands a block to the modem as page data (no silence before it; final: wait for the modem's final
  // result after it). The block stays untouched until BlockSent.
  virtual void SendPageBlock(const uint8_t* bytes, int32_t count, bool final) = 0;
  virtual void PostTimer(int kind, int32_t ms) = 0;
  virtual void KillTimer() = 0;
  // The band of the pending put has been encoded.
  virtual void PutDone() = 0;
  // RTC has gone out: phase D begins.
  virtual void PageDataSent() = 0;
  // Both buffers have gone out and RTC is next: false holds it until SendRTC (a class 2.0 modem is told
  // first how the page ends).
  virtual bool EndOfPageReady() { return true; }
  virtual void Abort(long error) = 0;
};

// The sending side of a session's pages: the client's rows encoded as lines into two alternating
// buffers, one filled while the other is with the modem, paced by the minimum scan line time, the page
// closed by RTC.
class TFaxPageSender {
 public:
  // Reads the next row of the pending put into the buffer given; false on a short read.
  using RowReader = std::function<bool(uint8_t* row, int32_t bytes)>;

  // Phase A of a sending session: buffers of 2 x ring size bytes and a row of the session's width.
  long Allocate(int32_t bytesPerRow, int32_t ringSize);
  void Free();
  bool Allocated() const { return !fBuffers[0].bytes.empty(); }
  void SetLink(PFaxPageSenderLink* link) { fLink = link; }

  // Rows per band, bytes per row of the client's rows and the left offset in pixels ('fcsb').
  void SetBand(int32_t rows, int32_t bytesPerRow, int32_t leftOffset);
  // The pacing interval of sent blocks in ms ('fmsl', 0 for none). A pacing wait that runs ends now.
  void SetMinScanLineTime(int32_t ms);

  // Phase C of a sending page: lines take at least minBytesPerLine bytes; the first lines go out.
  void StartPhaseC(int32_t minBytesPerLine);
  // A put of one band.
  void Put(RowReader reader);
  // The end of the page: RTC goes out once both buffers have been sent. last: EOP rather than MPS.
  void EndPage(bool last);
  // RTC after a hold that EndOfPageReady asked for.
  void SendRTC();
  // The modem's reply to a page-data block.
  void BlockSent(long result);
  // The pacing timer (kind 11) ran out.
  void PacingExpired();
  // The sending stopped (phase D or termination): nothing is in flight any more.
  void Stop();

  bool LastPage() const { return fLastPage; }
  bool RTCSent() const { return fRTCSent; }
  int32_t PagesSent() const { return fPagesSent; }
  bool PutPending() const { return fRowsLeft > 0; }
  bool WatchdogRunning() const { return fWatchdogRunning; }
  bool PacingRunning() const { return fPacingRunning; }
  bool LineDue() const { return fLineDue; }

 private:
  struct LineBuffer {
    std::vector<uint8_t> bytes;
    int32_t count = 0;
    bool ready = false;
    bool inFlight = false;
  };
  void SendNextLine();
  // Encodes rows into a buffer until it holds more than the ring size; false after an abort.
  bool BufferNextLine(LineBuffer& buffer);
  void PutMessage(bool final);
  void SendEOM();

  PFaxPageSenderLink* fLink = nullptr;
  LineBuffer fBuffers[2];
  int fCurrent = 0;
  std::vector<uint8_t> fRow;
  int32_t fBytesPerRow = 216;
  int32_t fRingSize = 1080;
  int32_t fBandRows = 0;
  int32_t fClientBytesPerRow = 0;
  int32_t fLeftOffset = 0;
  int32_t fMinScanLineTime = 0;
  int32_t fMinBytesPerLine = 0;
  int32_t fRowsLeft = 0;
  RowReader fReader;
  bool fPhaseC = false;
  bool fEndRequested = false;
  bool fLastPage = false;
  bool fRTCSent = false;
  bool fRTCHeld = false;
  bool fLineDue = false;
  bool fPacingRunning = false;
  bool fWatchdogRunning = false;
  int32_t fPagesSent = 0;
};

// The receiving side of one page.
class TFaxPageReceiver {
 public:
  // Decode states.
  static constexpr int kDataArriving = 1;
  static constexpr int kDataEnded = 2;
  static constexpr int kPageEnded = 3;

  // Writes one row into the client's buffer; false when the write failed.
  using RowWriter = std::function<bool(const uint8_t* row, int32_t bytes)>;

  void Allocate(int32_t bytesPerRow, int32_t ringSize);
  bool Allocated() const { return !fRing.empty(); }
  // Start of phase C: counters and blocks back to block 0, the decoder rewound.
  void StartPage();

  // The block that the next modem request fills, or null when it is still in flight or not yet decoded.
  uint8_t* BlockToFill();
  // A block has come from the modem (result 0, or -18003 for an overrun that cost a line); dataEnded
  // when the carrier dropped. A class 2 modem hands over its bytes with their bits reversed.
  void BlockReceived(long result, int32_t count, bool dataEnded, bool bitsReversed = false);

  // A get from the client wanting `rows` rows, written through `writer`.
  void SetPendingGet(int32_t rows, RowWriter writer);
  bool GetPending() const { return fRowsWanted > 0 || fGetPending; }
  // Decodes what it can. 0, or an error that aborts the session. When the get is answered, `getDone` is
  // set with the page-ended indication.
  long DecodeLines();
  bool GetDone() const { return fGetDone; }
  bool GetPageEnded() const { return fGetPageEnded; }
  int32_t GetRowsWritten() const { return fRowsWritten; }

  // Every 51 rows written while data arrives; answers 0 or the flush's error.
  std::function<long()> flushHook;
  // Each line count that is a multiple of the progress interval.
  int32_t progressInterval = 0;
  std::function<void(int32_t lines)> progressHook;

  int State() const { return fState; }
  int32_t Lines() const { return fLines; }
  int32_t BadLines() const { return fBadLines; }
  bool PageDataEnded() const { return fDataEnded; }

 private:
  struct Block {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kFaxReceiveBlockSize);
    int32_t count = 0;
    int32_t taken = 0;
    bool inFlight = false;
    bool ready = false;
  };
  // Feeds the decoder's ring; false when it must wait for more data.
  bool FeedRing();
  // Decodes the next line into fRow; false when the line was cut by the end of the data so far and will
  // be decoded again from its start.
  bool DecodeNextLine(int& result, int32_t& count);

  Block fBlocks[2];
  int fReceiveIndex = 0;
  int fDecodeIndex = 0;
  std::vector<uint8_t> fRing;
  std::vector<uint8_t> fRow;
  std::vector<uint8_t> fPreviousRow;
  TT4FaxLine fDecoder;
  int32_t fBytesPerRow = 0;
  int fState = kDataArriving;
  bool fDataEnded = false;
  bool fFoundEOL = false;
  bool fSawRTC = false;
  int32_t fLines = 0;
  int32_t fBadLines = 0;
  int32_t fSinceFlush = 0;
  int32_t fRowsWanted = 0;
  int32_t fRowsWritten = 0;
  bool fGetPending = false;
  bool fGetDone = false;
  bool fGetPageEnded = false;
  RowWriter fWriter;
};
