/*
 * Moves page data between the modem and the client in both directions. The receiver takes modem
 * blocks into two alternating buffers, feeds them through the decoder's ring and hands decoded
 * rows to a writer, counting lines and bad lines on the way. The sender encodes rows from a reader
 * into two line buffers, so that one can be filled while the other is in flight, and closes the
 * page with RTC. Neither side waits: each call goes as far as its data allows, and BlockReceived,
 * BlockSent or a timer carries it on. Allocate has to come first, then StartPage or StartPhaseC
 * for each page.
 */
#include "printing/fax/FaxPageData.h"

#include <algorithm>
#include <array>
#include <new>
#include <utility>

#include "base/Exceptions.h"

namespace {

// Empty lines (an EOL straight after an EOL) that make up RTC after the last line's EOL.
constexpr int kFaxEmptyLinesInRTC = 5;

// Each byte with bit 0 exchanged with bit 7, 1 with 6, 2 with 5 and 3 with 4.
constexpr auto kFaxBitReversed = [] {
  // Filled at compile time. For example 0x13 has bits 0, 1 and 4 set, which become 0x80, 0x40 and
  // 0x08, giving 0xC8.
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (byte & (1 << bit)) reversed |= 0x80 >> bit;
    table[static_cast<size_t>(byte)] = static_cast<uint8_t>(reversed);
  }
  return table;
}();

enum class EFaxLineKind { kWait, kGood, kBad, kRTC };

}  // namespace

// Bits per second times milliseconds, divided by 1000 and by 8 bits: 9600 at 20 ms gives 24 bytes.
// The division rounds down, so 14400 at 5 ms gives 9, and the product must fit 32 bits.
int32_t MinimumBytesPerLine(int32_t speed, int32_t scanTimeMs) {
  return speed * scanTimeMs / 8000;
}

int32_t EncodeFaxRow(const uint8_t* row, int32_t rowBytes, uint8_t* out, int32_t outCapacity,
                     int32_t bytesPerRow, int32_t leftOffset, int32_t minBytes) {
  // The page width goes to the encoder in pixels, hence the factor 8, while the other sizes are
  // bytes.
  const int32_t written = EncodeT4(row, rowBytes, out, outCapacity, 8 * bytesPerRow, leftOffset, minBytes);
  return written < 0 ? kFaxErrLineTooLong : written;
}

EFaxPageAnswer CopyQualityResponse(int32_t lines, int32_t badLines) {
  // A page without lines counts as good, which also keeps the division below from dividing by
  // zero.
  if (lines <= 0) return EFaxPageAnswer::kMCF;
  // Widened to 64 bits before multiplying. Of 1000 lines, 52 bad ones still give MCF, 53 give RTP
  // and 153 give RTN.
  const int64_t perMille = static_cast<int64_t>(badLines) * 1000 / lines;
  if (perMille < 53) return EFaxPageAnswer::kMCF;
  if (perMille < 153) return EFaxPageAnswer::kRTP;
  return EFaxPageAnswer::kRTN;
}

void TFaxPageReceiver::Allocate(int32_t bytesPerRow, int32_t ringSize) {
  fBytesPerRow = bytesPerRow;
  fRing.assign(static_cast<size_t>(ringSize), 0);
  fRow.assign(static_cast<size_t>(bytesPerRow), 0);
  fPreviousRow.assign(static_cast<size_t>(bytesPerRow), 0);
  // The decoder works directly in fRing's storage, so it must be set up again whenever the ring is
  // reassigned.
  fDecoder.Init(fRing.data(), ringSize);
}

void TFaxPageReceiver::StartPage() {
  for (Block& block : fBlocks) {
    block.count = 0;
    block.taken = 0;
    block.inFlight = false;
    block.ready = false;
  }
  // Both indexes start at the same block and flip after each one, which keeps decoding in the
  // order of arrival.
  fReceiveIndex = 0;
  fDecodeIndex = 0;
  fDecoder.Reset();
  fState = kDataArriving;
  fDataEnded = false;
  fFoundEOL = false;
  fSawRTC = false;
  fLines = 0;
  fBadLines = 0;
  fSinceFlush = 0;
  // A bad line repeats the previous row, so the first one of a page needs a blank row, not the end
  // of the last page.
  std::fill(fPreviousRow.begin(), fPreviousRow.end(), uint8_t{0});
}

uint8_t* TFaxPageReceiver::BlockToFill() {
  Block& block = fBlocks[fReceiveIndex];
  // Null tells the caller to hold off: the next block is still with the modem or not yet decoded,
  // or the data has ended. The other block is not offered instead, as that would break the order.
  if (fDataEnded || block.inFlight || block.ready) return nullptr;
  block.inFlight = true;
  return block.bytes.data();
}

void TFaxPageReceiver::BlockReceived(long result, int32_t count, bool dataEnded, bool bitsReversed) {
  // An overrun means data was lost, so it is charged as one bad line and weighs on the page's
  // quality.
  if (result == kFaxModemOverrun) {
    ++fLines;
    ++fBadLines;
  }
  Block& block = fBlocks[fReceiveIndex];
  block.inFlight = false;
  block.ready = true;
  // The count later bounds reads of the block, so a negative or oversized one must not get
  // through.
  block.count = std::clamp<int32_t>(count, 0, kFaxReceiveBlockSize);
  block.taken = 0;
  if (bitsReversed) {
    for (int32_t i = 0; i < block.count; ++i)
      block.bytes[static_cast<size_t>(i)] = kFaxBitReversed[block.bytes[static_cast<size_t>(i)]];
  }
  fReceiveIndex ^= 1;
  if (dataEnded) fDataEnded = true;
}

void TFaxPageReceiver::SetPendingGet(int32_t rows, RowWriter writer) {
  // Only records the request. DecodeLines serves it, over several calls if the rows arrive slowly.
  fRowsWanted = rows;
  fRowsWritten = 0;
  fGetPending = true;
  fGetDone = false;
  fGetPageEnded = false;
  fWriter = std::move(writer);
}

bool TFaxPageReceiver::FeedRing() {
  bool fed = false;
  for (;;) {
    Block& block = fBlocks[fDecodeIndex];
    if (!block.ready) break;
    const uint8_t* source = block.bytes.data() + block.taken;
    int32_t left = block.count - block.taken;
    int32_t appended = 0;
    fDecoder.AppendTo(&source, &left, &appended);
    fed = fed || appended > 0;
    // With room for 100 of 256 bytes, taken becomes 100 and the block stays ready; the next call
    // resumes at byte 100.
    block.taken = block.count - left;
    if (left > 0) break;  // the ring is full
    block.count = 0;
    block.taken = 0;
    block.ready = false;
    fDecodeIndex ^= 1;
  }
  // fDataEnded says the last block has arrived, but the state changes only once both blocks are in
  // the ring; otherwise their bytes would be left out.
  if (fDataEnded && !fBlocks[0].ready && !fBlocks[1].ready) fState = kDataEnded;
  return fed;
}

// Decodes one line from its start, held by a mark: while data still arrives, a line that runs out of data
// goes back to its start and waits for the next block (unless it already fills the whole ring, when it
// can only be a bad line); once the data has ended such a line is bad.
bool TFaxPageReceiver::DecodeNextLine(int& kind, int32_t& count) {
  fDecoder.MarkLineStart();
  int empties = 0;
  int result = 0;
  bool exhausted = false;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] {
    for (;;) {
      result = fDecoder.DoMHDecodeLine(fRow.data(), fBytesPerRow, count);
      // A result of 1 with no bytes is an empty line, a possible piece of RTC. Fewer than five in
      // a row are skipped, and the line after them decides the outcome.
      if (result != 1 || count != 0) break;
      if (++empties >= kFaxEmptyLinesInRTC) break;
    }
    // After a faulty line the decoder moves on to the next EOL so that the following line starts
    // in step.
    if (result == 0 && !fDecoder.SkipPastEOL()) exhausted = true;
  });
  if (e != nullptr) {
    // Running out of bits is expected and handled here; other exceptions go on to the caller.
    if (reinterpret_cast<intptr_t>(e->data) != kFaxBufferExhausted) handler.PassOn();
    exhausted = true;
    // The throw may leave result at 1 from an earlier empty line, which could pass for RTC below.
    result = 0;
  }
  if (exhausted && fState == kDataArriving && !fDecoder.LineFillsRing()) {
    fDecoder.ReturnToLineStart();
    fDecoder.DropLineStart();
    kind = static_cast<int>(EFaxLineKind::kWait);
    return false;
  }
  fDecoder.DropLineStart();
  if (result == 1 && count == 0)
    kind = static_cast<int>(EFaxLineKind::kRTC);
  else if (result == 1 && count == fBytesPerRow)
    kind = static_cast<int>(EFaxLineKind::kGood);
  else
    kind = static_cast<int>(EFaxLineKind::kBad);
  return true;
}

long TFaxPageReceiver::DecodeLines() {
  if (!fGetPending) return 0;
  // Without a ring no line can be decoded; the page data came before any DCS was accepted.
  if (fRing.empty()) return kFaxErrNotSupported;
  if (fState == kDataArriving && !fBlocks[fDecodeIndex].ready) return 0;
  while (fRowsWanted > 0) {
    // Repeated on each turn because every decoded line frees room in the ring for the rest of a
    // block.
    if (fState == kDataArriving) FeedRing();
    if (fState != kDataArriving && fDecoder.GetLength() == 0) {
      fState = kPageEnded;
      break;
    }
    // Whatever precedes the page's first EOL is not image data and is skipped.
    if (!fFoundEOL) {
      fDecoder.MarkLineStart();
      if (fDecoder.SkipPastEOL()) {
        fDecoder.DropLineStart();
        fFoundEOL = true;
        ++fLines;
        continue;
      }
      // Going back to the mark keeps the start of an EOL that is split between two blocks. When
      // the ring is full or the data has ended, the scanned bits are given up instead.
      if (fState == kDataArriving && !fDecoder.LineFillsRing()) {
        fDecoder.ReturnToLineStart();
        fDecoder.DropLineStart();
        return 0;
      }
      fDecoder.DropLineStart();
      continue;
    }
    int kind = 0;
    int32_t count = 0;
    // The get stays pending, and the next block's arrival lets a later call resume.
    if (!DecodeNextLine(kind, count)) return 0;
    // Anything decoded after RTC is thrown away until the data ends.
    if (fSawRTC) continue;
    if (kind == static_cast<int>(EFaxLineKind::kRTC)) {
      fSawRTC = true;
      if (fState == kDataEnded) {
        fState = kPageEnded;
        break;
      }
      continue;
    }
    if (kind == static_cast<int>(EFaxLineKind::kBad)) {
      ++fBadLines;
      // The previous row stands in for the damaged one, so the page keeps its length.
      std::copy(fPreviousRow.begin(), fPreviousRow.end(), fRow.begin());
    }
    ++fLines;
    if (!fWriter || !fWriter(fRow.data(), fBytesPerRow)) return kFaxErrOutOfMemory;
    ++fRowsWritten;
    if (++fSinceFlush >= kFaxRowsPerFlush && fState != kDataEnded) {
      fSinceFlush = 0;
      if (flushHook) {
        if (long error = flushHook()) return error;
      }
    }
    --fRowsWanted;
    // Makes this row the previous one without copying. It must follow the writer call, since fRow
    // then holds old contents.
    std::swap(fRow, fPreviousRow);
    if (progressInterval > 0 && fLines % progressInterval == 0 && progressHook) progressHook(fLines);
  }
  // A get for 10 rows on a page that ends after 7 completes with 7 written and the page-ended flag
  // set. If the tenth row is also the last, the flag comes with the next get.
  if (fRowsWanted > 0 && fState != kPageEnded) return 0;
  fGetDone = true;
  fGetPageEnded = fState == kPageEnded;
  fGetPending = false;
  fRowsWanted = 0;
  return 0;
}

long TFaxPageSender::Allocate(int32_t bytesPerRow, int32_t ringSize) {
  fBytesPerRow = bytesPerRow;
  fRingSize = ringSize;
  try {
    for (LineBuffer& buffer : fBuffers) {
      // A line may start at a count of up to ringSize and take ringSize more: with a ring of 1000,
      // a buffer at 1000 can still grow to 2000.
      buffer.bytes.assign(static_cast<size_t>(2 * ringSize), 0);
      buffer.count = 0;
      buffer.ready = false;
      buffer.inFlight = false;
    }
    fRow.assign(static_cast<size_t>(bytesPerRow), 0);
  } catch (const std::bad_alloc&) {
    // Drops whatever was allocated before the failure, so no half-built set of buffers remains.
    Free();
    return kFaxErrOutOfMemory;
  }
  fCurrent = 0;
  fPagesSent = 0;
  return 0;
}

void TFaxPageSender::Free() {
  // Buffers without bytes are passed over by BufferNextLine, so a later Put encodes nothing.
  for (LineBuffer& buffer : fBuffers)
    buffer = LineBuffer{};
  fRow.clear();
  fReader = nullptr;
  fRowsLeft = 0;
  fPhaseC = false;
}

void TFaxPageSender::SetBand(int32_t rows, int32_t bytesPerRow, int32_t leftOffset) {
  // Row width and offset are read for each row as it is encoded, so a change while rows are left
  // would also alter the rest of the current band.
  fBandRows = rows;
  fClientBytesPerRow = bytesPerRow;
  fLeftOffset = leftOffset;
}

void TFaxPageSender::SetMinScanLineTime(int32_t ms) {
  fMinScanLineTime = ms;
  // Ends the current wait at once: a line held back goes out now, and if the block is still in
  // flight the watchdog takes over. The new time applies from the next block.
  if (fPacingRunning) {
    fLink->KillTimer();
    PacingExpired();
  }
}

void TFaxPageSender::StartPhaseC(int32_t minBytesPerLine) {
  fMinBytesPerLine = minBytesPerLine;
  fPhaseC = true;
  fEndRequested = false;
  fLastPage = false;
  fRTCSent = false;
  fRTCHeld = false;
  fLineDue = false;
  fPacingRunning = false;
  fWatchdogRunning = false;
  // Rows put before phase C are already encoded in the buffers; this sends them.
  SendNextLine();
}

void TFaxPageSender::Put(RowReader reader) {
  fReader = std::move(reader);
  // The band size is fixed here, and the reader is kept until its last row is encoded.
  fRowsLeft = fBandRows;
  SendNextLine();
}

void TFaxPageSender::EndPage(bool last) {
  // If lines are still queued SendEOM does nothing, and this flag makes SendNextLine try again
  // after each round.
  fEndRequested = true;
  if (last) fLastPage = true;
  SendEOM();
}

void TFaxPageSender::Stop() {
  // Timers are not cancelled here; a pacing timer that fires later finds fPhaseC false and does
  // nothing.
  fPhaseC = false;
  fRTCHeld = false;
  fLineDue = false;
  fPacingRunning = false;
  fWatchdogRunning = false;
  for (LineBuffer& buffer : fBuffers) {
    buffer.count = 0;
    buffer.ready = false;
    buffer.inFlight = false;
  }
}

// One round of sending: the current buffer filled and sent, the other filled behind it, and the end of
// the page once both are drained.
void TFaxPageSender::SendNextLine() {
  // False means the link was told to abort, so the round must stop there.
  if (!BufferNextLine(fBuffers[fCurrent])) return;
  LineBuffer& current = fBuffers[fCurrent];
  if (current.ready && !current.inFlight && fPhaseC) PutMessage(false);
  if (!BufferNextLine(fBuffers[fCurrent ^ 1])) return;
  if (fEndRequested) SendEOM();
}

bool TFaxPageSender::BufferNextLine(LineBuffer& buffer) {
  // The link is still reading a buffer in flight, so it must not be added to.
  if (buffer.inFlight || buffer.bytes.empty()) return true;
  while (fRowsLeft > 0 && buffer.count <= fRingSize) {
    const int32_t rowBytes = std::min(fClientBytesPerRow, fBytesPerRow);
    if (!fReader || !fReader(fRow.data(), rowBytes)) {
      fRowsLeft = 0;
      fLink->Abort(kFaxErrOutOfMemory);
      return false;
    }
    // The buffer holds at most the ring size before a line, so a line of up to the ring size fits.
    const int32_t written = EncodeFaxRow(fRow.data(), rowBytes, buffer.bytes.data() + buffer.count, fRingSize,
                                         fBytesPerRow, fLeftOffset, fMinBytesPerLine);
    if (written < 0) {
      fRowsLeft = 0;
      fLink->Abort(kFaxErrLineTooLong);
      return false;
    }
    buffer.count += written;
    // PutDone reports that the band is encoded, not that it is sent, so the next band can come
    // early. The reader is cleared first; if PutDone led to a new Put, clearing it afterwards
    // would lose the new reader.
    if (--fRowsLeft == 0) {
      fReader = nullptr;
      fLink->PutDone();
    }
  }
  if (buffer.count > 0) buffer.ready = true;
  return true;
}

void TFaxPageSender::PutMessage(bool final) {
  // The next block must wait for the pacing timer, which sends it through PacingExpired.
  if (fLineDue) return;
  LineBuffer& current = fBuffers[fCurrent];
  current.inFlight = true;
  fLink->SendPageBlock(current.bytes.data(), current.count, final);
  // One timer runs at a time. With pacing on, the watchdog starts only if the pacing time runs out
  // before the block is sent.
  if (fMinScanLineTime > 0) {
    fPacingRunning = true;
    fLink->PostTimer(kFaxTimerPacing, fMinScanLineTime);
  } else {
    fWatchdogRunning = true;
    fLink->PostTimer(kFaxTimerPageWatchdog, kFaxPageWatchdogMs);
  }
}

// RTC closes the page once every line has gone out.
void TFaxPageSender::SendEOM() {
  // During a pacing wait the round that follows it comes back here.
  if (!fPhaseC || fLineDue) return;
  for (const LineBuffer& buffer : fBuffers)
    if (buffer.count > 0 || buffer.inFlight) return;
  if (fRTCHeld) return;
  // Held until the link sends it (at once when it is ready).
  fRTCHeld = true;
  if (fLink->EndOfPageReady()) SendRTC();
}

void TFaxPageSender::SendRTC() {
  fRTCHeld = false;
  if (!fPhaseC || fRTCSent) return;
  // SendEOM has found both buffers empty, so the current one is free to hold RTC from its start.
  LineBuffer& current = fBuffers[fCurrent];
  current.count = T4AddRTC(current.bytes.data());
  current.ready = true;
  fEndRequested = false;
  // Tells BlockSent that the next completion ends the page.
  fRTCSent = true;
  ++fPagesSent;
  PutMessage(true);
}

void TFaxPageSender::BlockSent(long result) {
  if (result != 0) {
    fLink->Abort(result);
    return;
  }
  if (fWatchdogRunning) {
    fWatchdogRunning = false;
    fLink->KillTimer();
  }
  // fCurrent names the block in flight until here; flipping it makes the buffer filled meanwhile
  // the next to go.
  LineBuffer& sent = fBuffers[fCurrent];
  sent.count = 0;
  sent.ready = false;
  sent.inFlight = false;
  fCurrent ^= 1;
  if (fRTCSent) {
    // The last block's pacing wait has nothing left to pace: it must not start the watchdog in phase D.
    if (fPacingRunning) fLink->KillTimer();
    Stop();
    fLink->PageDataSent();
    return;
  }
  // The block finished before its minimum time, so the next one is only marked as due.
  if (fPacingRunning) {
    fLineDue = true;
    return;
  }
  SendNextLine();
}

// With 20 ms pacing, a block sent after 12 ms sets fLineDue and the next goes out here at 20. A
// block that takes 30 ms gets the watchdog at 20, and BlockSent stops it at 30 and sends on
// directly.
void TFaxPageSender::PacingExpired() {
  fPacingRunning = false;
  if (!fPhaseC) return;
  if (fLineDue) {
    fLineDue = false;
    SendNextLine();
    return;
  }
  fWatchdogRunning = true;
  fLink->PostTimer(kFaxTimerPageWatchdog, kFaxPageWatchdogMs);
}
