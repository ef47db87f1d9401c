// The stroke journal's recorder and replay. The replay keeps a private host-order copy of the stroke it
// plays and releases its samples at the recording's pace, one call per tablet tick; nothing here takes a
// lock (recording runs in stroke building, replay in the host tablet's wait, both on the pen's thread).
#include "system/StrokeJournal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/BaseErrors.h"
#include "base/CharEncoding.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Objects.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/StrokeCentral.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/TabletBuffer.h"
#include "recognition/framework/WordReplay.h"
#include "recognition/framework/WordReplayDomain.h"
#include "stores/BigEndian.h"
#include "system/WordReplayHooks.h"
#include "views/core/Application.h"

// Turns finished pen strokes into journal records sent to a script, and feeds recorded or computed
// strokes back as tablet sample words. The replay functions refuse to start unless
// gJournallingState is idle; they check their input, set up the one global JournalReplayHandler
// and set the state to replaying. From then on the idle step JournalAgentIdle does the work: it
// moves the words that are due from the handler to gJournalTablet, and sets the state back to idle
// once the handler is no longer busy. The word replay reads its labels from the same file and
// starts before the strokes do. InstallJournalHooks connects the recorder and the idle step to
// their callers.
TJournalTablet gJournalTablet = {InsertTabletSample, StartBypassTablet, StopBypassTablet};
JournalReplayHandler* gJournalReplayHandler = nullptr;
long gStdioOffCount = 1;
void* gTestReporterForVelt = nullptr;
TWordReplayHooks gWordReplayHooks = {};

namespace stroke_journal {

constexpr unsigned long kPenDownWord = 13;
constexpr unsigned long kPenUpWord = 14;
// Counts from zero, so samples 0 to 59 keep the recorded pace even in a slow stroke.
constexpr long kSlowIndex = 60;          // from this sample on a slow stroke plays one per 3 ticks
constexpr long kSlowTicksPerSample = 3;  //
constexpr long kSlowRateMargin = 8;      // a stroke is slow when its rate is this far below nominal
// One more than kSlowIndex, so a stroke marked slow has at least one sample to play at the slow
// pace.
constexpr long kSlowMinimumSamples = 61;
// Equal to kSlowIndex: when such a line is judged slow, the hold plays at the proportional pace
// and the moving points that follow come one per 3 ticks.
constexpr long kLineHoldSamples = 60;  // a styled long line holds its start point this long
constexpr uint16_t kSynthesisedSpareWord = 20;
// Both the size of the label array that FJournalReplayWords allocates and the limit
// ReadWordSection keeps to; the two must stay equal or the reader could write past the array.
constexpr long kMaxWordEntries = 1000;
constexpr long kMaxPathCharacters = 1023;
constexpr uint32_t kWordSectionMark = 0x5752504C;  // 'WRPL'
// The longest synthetic line record in samples (its length must fit a 32-bit field).
constexpr int64_t kMaxLineSamples = (0x7FFFFFFF - kJournalRecordHeaderSize) / 4;
// A synthetic line's ends lie where a tablet sample word can place a whole pixel (11 bits each way),
// and its rate fits the replay's 16-bit nominal rate: so no line takes more than a few thousand samples.
constexpr int64_t kMaxLineCoordinate = 2047;
constexpr int64_t kMaxLineRate = 0xFFFF;

// What recording keeps between strokes.
struct JournalRecordStuff {
  RefStruct receiver;
  RefStruct selector;
  // The first recorded stroke's pen-down time, subtracted from the times in every record so that
  // the first one starts at tick 0.
  long origin = 0;
  // Zero makes the next stroke set the origin.
  long strokes = 0;
  long version = 1;
};
JournalRecordStuff* gJournalRecordStuff = nullptr;

long Now() {
  return static_cast<long>(Ticks());
}

// A whole-pixel point of the given kind as a tablet sample word.
unsigned long PointWord(long h, long v, unsigned long kind) {
  // Whole pixels of h start at bit 21 and of v at bit 7, with the kind in the low 4 bits. For
  // example h 10, v 20, kind 4 gives 20971520 + 2560 + 4 = 20974084.
  return static_cast<uint32_t>((static_cast<uint32_t>(h) << 21) + (static_cast<uint32_t>(v) << 7) + kind);
}

long SampleSize(long version) {
  return version == 2 ? kJournalV2SampleSize : kJournalV1SampleSize;
}

Ref IntResult(long result) {
  return MAKEINT(result);
}

// Replaces the global handler, which also drops any stroke the old one still held. The pointer is
// cleared before the allocation so that it can't be left pointing at the deleted handler if that
// throws.
JournalReplayHandler* NewHandler() {
  delete gJournalReplayHandler;
  gJournalReplayHandler = nullptr;
  gJournalReplayHandler = new JournalReplayHandler;
  return gJournalReplayHandler;
}

}  // namespace stroke_journal

using namespace stroke_journal;

// ----- The replay handler -----

JournalReplayHandler::JournalReplayHandler() = default;

JournalReplayHandler::~JournalReplayHandler() {
  DropStroke();
}

// Ends the current stroke but leaves fBusy and the file position alone; the next
// GetNextTabletSample call decides whether another stroke follows or the replay is over.
void JournalReplayHandler::DropStroke() {
  delete[] fSamples;
  fSamples = nullptr;
  fCurrent = false;
}

// fVersion, fNominalRate, fStrokeCount and fStrokeNumber must be set before the call, because the
// sample layout, the slow test and the base tick depend on them. The handler's stroke fields are
// left unchanged on failure.
long JournalReplayHandler::PlayAStroke(const uint8_t* record, long available, long h, long v,
                                       bool inHostOrder) {
  if (fCurrent) return kJournalBusy;
  if (record == nullptr || available < kJournalRecordHeaderSize) return kJournalBadFile;
  uint32_t header[4];
  if (inHostOrder) {
    std::memcpy(header, record, sizeof header);
  } else {
    for (int k = 0; k < 4; ++k)
      header[k] = GetBigEndian32(record + 4 * k);
  }
  // The length is an unsigned 32-bit field. Held in 64 bits, a huge value fails the comparison
  // with available instead of turning negative where long is 32 bits.
  const int64_t length = header[0];
  if (length < kJournalRecordHeaderSize || length > available) return kJournalBadFile;
  // Only the samples that lie wholly inside the record are played; the stroke ends with them.
  const long size = SampleSize(fVersion);
  const int64_t inside = (length - kJournalRecordHeaderSize) / size;
  // The smaller of the stated count and what fits. A version 1 record of 3 samples from the
  // recorder is 36 bytes long, so (36 - 16) / 4 = 5 would fit, but only 3 are played and the 8
  // spare bytes stay out.
  const long count = static_cast<long>(std::min<int64_t>(header[1], inside));
  const long words = fVersion == 2 ? 3 * count : count;
  uint32_t* samples = nullptr;
  if (words > 0) {
    samples = new (std::nothrow) uint32_t[static_cast<size_t>(words)];
    if (samples == nullptr) return kOSErrOutOfMemory;
  }
  const uint8_t* p = record + kJournalRecordHeaderSize;
  for (long i = 0; i < count; ++i, p += size) {
    if (fVersion == 2) {
      uint32_t x, y;
      uint16_t flags;
      if (inHostOrder) {
        std::memcpy(&x, p, 4);
        std::memcpy(&y, p + 4, 4);
        std::memcpy(&flags, p + 8, 2);
      } else {
        x = GetBigEndian32(p);
        y = GetBigEndian32(p + 4);
        flags = GetBigEndian16(p + 8);
      }
      // Moves the point by whole pixels in 16.16 form: h = 3 adds 0x30000. The unsigned sum wraps,
      // so a negative offset subtracts.
      samples[3 * i] = x + (static_cast<uint32_t>(h) << 16);
      samples[3 * i + 1] = y + (static_cast<uint32_t>(v) << 16);
      samples[3 * i + 2] = flags;
    } else {
      uint32_t word;
      if (inHostOrder)
        std::memcpy(&word, p, 4);
      else
        word = GetBigEndian32(p);
      // The same shift for a packed word, with the offsets placed at the bits where PointWord puts
      // whole pixels.
      samples[i] = word + (static_cast<uint32_t>(v) << 7) + (static_cast<uint32_t>(h) << 21);
    }
  }
  fSamples = samples;
  fCurrent = true;
  // Only the first stroke sets the base tick. Later strokes of a file add their own start ticks to
  // it, so the recorded gaps between strokes are kept. The lead depends on how many strokes the
  // file holds, not on how many are to be played.
  if (fStrokeNumber == 1)
    fBaseTick = static_cast<unsigned long>(Now()) + (fStrokeCount > 1 ? kJournalFileLeadTicks : 0);
  // Start and end are read as signed, so the difference below can be negative and is then raised
  // to 0.
  const long start = static_cast<int32_t>(header[2]);
  const long end = static_cast<int32_t>(header[3]);
  fStartTick = fBaseTick + static_cast<unsigned long>(start);
  // A record whose end comes before its start plays at once, as one of no duration.
  fDuration = std::max(end - start, 0L);
  fSampleCount = count;
  fNextIndex = 0;
  fSamplesDue = 0;
  // Samples per 60 ticks. With 100 samples in 90 ticks the rate is 66; against a nominal rate of
  // 80 the limit is 72, so the stroke is slow. Against 70 the limit is 62 and it is not.
  const long rate = fDuration != 0 ? static_cast<long>(static_cast<int64_t>(count) * 60 / fDuration) : 0;
  fSlow = count >= kSlowMinimumSamples && rate < static_cast<long>(fNominalRate) - kSlowRateMargin;
  return 0;
}

unsigned long JournalReplayHandler::SampleWord(long index) const {
  if (fVersion == 2)
    return JournalV2Word(fSamples[3 * index], fSamples[3 * index + 1],
                         static_cast<uint16_t>(fSamples[3 * index + 2]));
  return fSamples[index];
}

// Expects fFile to be set already. It also rewinds the walk: with the offset just past the header
// and a record length of 0, the first GetNextStroke lands on the first record.
bool JournalReplayHandler::ParseStrokeFileHeader() {
  if (!IsBinary(fFile)) return false;
  const long size = Length(fFile);
  if (size < kJournalHeaderSize) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(BinaryData(fFile));
  const uint16_t version = GetBigEndian16(data + 2);
  if (version != 1 && version != 2) return false;
  fVersion = version;
  fStrokeCount = GetBigEndian16(data + 4);
  fNominalRate = GetBigEndian16(data + 6);
  fSpareWord = GetBigEndian16(data + 8);
  fRecordOffset = kJournalHeaderSize;
  fRecordLength = 0;
  fStrokeNumber = 0;
  return true;
}

// Must follow ParseStrokeFileHeader, which supplies fStrokeCount. A count outside 1 to
// fStrokeCount means the whole file: for a file of 5 strokes, both 0 and 9 give 5.
void JournalReplayHandler::SetStrokesToPlay(long n) {
  fStrokesToPlay = n > 0 && n <= fStrokeCount ? static_cast<uint16_t>(n) : fStrokeCount;
}

// Moves to the next record of the file and starts it; false (a bad file) when the record does not lie
// inside the file or is shorter than its header.
bool JournalReplayHandler::GetNextStroke() {
  if (!IsBinary(fFile)) return false;
  const int64_t size = Length(fFile);
  // The end of the previous record is the start of this one. The 64-bit sum keeps a large length
  // from overflowing before it is checked.
  const int64_t offset = static_cast<int64_t>(fRecordOffset) + fRecordLength;
  if (offset + kJournalRecordHeaderSize > size) return false;
  const auto* data = reinterpret_cast<const uint8_t*>(BinaryData(fFile));
  const int64_t length = GetBigEndian32(data + offset);
  if (length < kJournalRecordHeaderSize || offset + length > size) return false;
  fRecordOffset = static_cast<long>(offset);
  fRecordLength = static_cast<long>(length);
  // Counted before the stroke starts, because PlayAStroke takes number 1 as the sign to set the
  // base tick.
  ++fStrokeNumber;
  return PlayAStroke(data + offset, static_cast<long>(size - offset), fHOffset, fVOffset, false) == 0;
}

// Releases at most one word per call and returns 0 when none is due yet, when an empty stroke was
// dropped or when the replay has ended, so a caller must look at fBusy to tell waiting from
// finished. The word is written only when 1 is returned.
long JournalReplayHandler::GetNextTabletSample(unsigned long* word) {
  fFirstOfStroke = false;
  if (!fCurrent) {
    if (fFilePlaying && fStrokeNumber < fStrokesToPlay && GetNextStroke()) {
      // started the next stroke
    } else {
      // Reached after the last stroke and also when the next record can't be started, so a bad
      // record ends the replay here.
      fFilePlaying = false;
      fBusy = false;
      return 0;
    }
  }
  // An empty stroke has no word to release, not even a pen-up. A later call moves on to the next
  // stroke.
  if (fSampleCount == 0) {
    DropStroke();
    return 0;
  }
  const long now = Now();
  if (now < static_cast<long>(fStartTick)) return 0;
  // The number due is worked out again only once the earlier batch is used up, so several calls
  // within one tick can release a whole batch.
  if (fSamplesDue <= fNextIndex) {
    if (fSlow && fNextIndex >= kSlowIndex) {
      // Due samples now depend on the time since fSlowMark and no longer on the duration. With the
      // mark at tick 1000 and now at 1009, 9 / 3 + 61 = 64, so samples 60 to 63 may go.
      fSamplesDue = (now - static_cast<long>(fSlowMark)) / kSlowTicksPerSample + kSlowMinimumSamples;
    } else {
      // While sample 59 is still waiting, each call moves the mark to the present, so the slow
      // pace is measured from the moment that sample goes out.
      if (fSlow && fNextIndex == kSlowIndex - 1) fSlowMark = static_cast<unsigned long>(now);
      // The share of samples equals the share of time passed: 40 samples over 20 ticks give 40 * 5
      // / 20 = 10 due after 5 ticks. At the start tick itself the result is 0, unless the duration
      // is 0, which makes all of them due at once.
      fSamplesDue = fDuration != 0 ? static_cast<long>(static_cast<int64_t>(fSampleCount) *
                                                       (now - static_cast<long>(fStartTick)) / fDuration)
                                   : fSampleCount;
    }
  }
  if (fNextIndex >= fSamplesDue) return 0;
  unsigned long produced = SampleWord(fNextIndex);
  fFirstOfStroke = fNextIndex == 0;
  ++fNextIndex;
  // Sets the mark when a batch runs past this index without the recalculation above; otherwise the
  // slow pace would start from a stale tick.
  if (fSlow && fNextIndex == kSlowIndex - 1) fSlowMark = static_cast<unsigned long>(now);
  // The last sample's slot carries the pen-up word in place of its point, so a stroke of one
  // sample gives only a pen-up. fFirstOfStroke is still true in that case, and the caller adds the
  // pen-down.
  if (fNextIndex >= fSampleCount) {
    produced = kPenUpWord;
    DropStroke();
  }
  *word = produced;
  return 1;
}

// ----- Host operations -----

namespace {

// A replay is pen activity: the views idle soon. Later, the inker's progress messages wake them at
// each stroke's start and end, and stroke central keeps them idling while a stroke is written.
void WakeViews() {
  if (gApplication == nullptr) return;
  gApplication->UpdateNextIdleTime(GetGlobalTime());
  if (gArmDelayedActionIdleProc != nullptr) gArmDelayedActionIdleProc();
}

void BeginReplaying() {
  gJournallingState = kJournalReplaying;
  WakeViews();
}

}  // namespace

// Takes out every word due now, not just one. Before the first word of the replay it starts the
// tablet bypass, and before the first word of each stroke it inserts a pen-down, which the handler
// doesn't produce for a stroke's start.
void JournalInsertTabletSamople() {
  JournalReplayHandler* handler = gJournalReplayHandler;
  if (handler == nullptr) return;
  unsigned long word = 0;
  while (handler->GetNextTabletSample(&word) == 1) {
    if (handler->fFirstOfStroke) {
      if (handler->fStrokeNumber == 1 && gJournalTablet.startBypass() != 0) continue;
      if (gJournalTablet.insertSample(kPenDownWord, 0) != 0) continue;
    }
    // A zero word uses up its turn in the pacing but is not inserted; this is how a double tap's
    // pause is made.
    if (word != 0) gJournalTablet.insertSample(word, 0);
  }
}

// Does nothing outside a replay. After the last pen-up the loop asks the handler once more, which
// clears fBusy, so the state can return to idle in the same call.
void JournalAgentIdle() {
  if (gJournallingState != kJournalReplaying) return;
  JournalInsertTabletSamople();
  if (gJournalReplayHandler == nullptr || !gJournalReplayHandler->IsJournalReplayBusy())
    gJournallingState = kJournalIdle;
}

// Ends a replay at any point. Deleting the handler frees the stroke it was playing, and the
// strokes left in its file are not played.
void JournalStopReplay() {
  gJournalTablet.stopBypass();
  gJournallingState = kJournalIdle;
  delete gJournalReplayHandler;
  gJournalReplayHandler = nullptr;
}

bool IsJournalReplayBusy() {
  return gJournalReplayHandler != nullptr && gJournalReplayHandler->IsJournalReplayBusy();
}

void StdioOn() {
  --gStdioOffCount;
}

void StdioOff() {
  ++gStdioOffCount;
}

// Record layout as the recorder writes it: the 16-byte header, the samples, and for version 1 the 8
// spare bytes that make the length 28 + (n - 1) x 4 (zero).
void JournalRecordAStroke(TStroke* stroke) {
  JournalRecordStuff* stuff = gJournalRecordStuff;
  if (gJournallingState != kJournalRecording || stuff == nullptr || stroke == nullptr) return;
  if (stuff->version != 1 && stuff->version != 2) return;
  const long n = static_cast<long>(stroke->Count());
  const long size = SampleSize(stuff->version);
  // For version 2 this is exactly the header and the samples: 3 samples give 28 + 2 * 12 = 52 = 16
  // + 36.
  const long length = 28 + (n - 1) * size;
  if (stuff->strokes == 0) stuff->origin = stroke->fDownTime;
  ++stuff->strokes;
  RefVar fooClass(Intern("foo"));
  RefVar binary(AllocateBinary(fooClass, length));
  auto* p = reinterpret_cast<uint8_t*>(BinaryData(binary));
  std::memset(p, 0, static_cast<size_t>(length));
  PutBigEndian32(p, static_cast<uint32_t>(length));
  PutBigEndian32(p + 4, static_cast<uint32_t>(n));
  PutBigEndian32(p + 8, static_cast<uint32_t>(stroke->fDownTime - stuff->origin));
  PutBigEndian32(p + 12, static_cast<uint32_t>(stroke->fUpTime - stuff->origin));
  for (long i = 0; i < n; ++i) {
    TabPt point{0, 0, 0, 0};
    stroke->GetTabPt(i, &point);
    uint8_t* sample = p + kJournalRecordHeaderSize + i * size;
    if (stuff->version == 2) {
      PutBigEndian32(sample, static_cast<uint32_t>(point.x));
      PutBigEndian32(sample + 4, static_cast<uint32_t>(point.y));
      // Replay reads these 4 bits back from offset 8 as the kind in the tablet word; the two bytes
      // at offset 10 are stored but not read back by it.
      PutBigEndian16(sample + 8, static_cast<uint16_t>(point.pressure & 15));
      PutBigEndian16(sample + 10, point.flags);
    } else {
      PutBigEndian32(sample, JournalV2Word(static_cast<uint32_t>(point.x), static_cast<uint32_t>(point.y),
                                           static_cast<uint16_t>(point.pressure & 15)));
    }
  }
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, binary);
  SetArraySlotRef(args, 1, MAKEINT(length));
  // Copied out first because the script may stop recording from inside the message, which deletes
  // the block behind stuff. For the same reason stuff must not be used after the send.
  RefVar receiver(stuff->receiver);
  RefVar selector(stuff->selector);
  DoMessage(receiver, selector, args);
}

// ----- Script functions -----

Ref FJournalStartRecord(const RefVar& receiver, const RefVar& selector, const RefVar& version) {
  const long v = IntegerArgument(version);
  if (gJournalRecordStuff == nullptr) gJournalRecordStuff = new JournalRecordStuff;
  gJournalRecordStuff->receiver = receiver;
  gJournalRecordStuff->selector = selector;
  gJournalRecordStuff->strokes = 0;
  gJournalRecordStuff->origin = 0;
  gJournalRecordStuff->version = v;
  gJournallingState = kJournalRecording;
  return IntResult(0);
}

Ref FJournalStopRecord(const RefVar&) {
  gJournallingState = kJournalIdle;
  delete gJournalRecordStuff;
  gJournalRecordStuff = nullptr;
  return IntResult(0);
}

Ref FJournalReplayAStroke(const RefVar&, const RefVar& record, const RefVar& h, const RefVar& v,
                          const RefVar& version, const RefVar& rate, const RefVar& word) {
  if (gJournallingState != kJournalIdle) return IntResult(kJournalBusy);
  const long hOffset = IntegerArgument(h);
  const long vOffset = IntegerArgument(v);
  const long form = IntegerArgument(version);
  const long nominal = IntegerArgument(rate);
  // The spare word is optional: anything but an integer counts as 0.
  const long spare = ISINT(word.Get()) ? static_cast<long>(RINT(word.Get())) : 0;
  if (!IsBinary(record) || (form != 1 && form != 2)) return IntResult(kJournalBadFile);
  JournalReplayHandler* handler = NewHandler();
  handler->fStrokeCount = 1;
  handler->fStrokesToPlay = 1;
  handler->fVersion = static_cast<uint16_t>(form);
  handler->fNominalRate = static_cast<uint16_t>(nominal);
  handler->fSpareWord = static_cast<uint16_t>(spare);
  // Number 1 makes PlayAStroke set the base tick and makes the first word start the bypass. With a
  // stroke count of 1 there is no lead time.
  handler->fStrokeNumber = 1;
  handler->fHOffset = hOffset;
  handler->fVOffset = vOffset;
  const long result = handler->PlayAStroke(reinterpret_cast<const uint8_t*>(BinaryData(record)),
                                           Length(record), hOffset, vOffset, false);
  // The handler stays in place but is not marked busy, and the state is still idle, so a later
  // replay can start.
  if (result != 0) return IntResult(result);
  handler->fBusy = true;
  BeginReplaying();
  return IntResult(0);
}

// A synthetic stroke: a straight line of points, a tap held at its start point for a styled long line,
// or a double tap (the points, pen up, a pause, pen down, the points again) for a styled short one.
Ref FJournalReplayALine(const RefVar&, const RefVar& hStartRef, const RefVar& vStartRef,
                        const RefVar& hEndRef, const RefVar& vEndRef, const RefVar& style,
                        const RefVar& rateRef) {
  if (gJournallingState != kJournalIdle) return IntResult(kJournalBusy);
  const int64_t hStart = IntegerArgument(hStartRef);
  const int64_t vStart = IntegerArgument(vStartRef);
  const int64_t hEnd = IntegerArgument(hEndRef);
  const int64_t vEnd = IntegerArgument(vEndRef);
  const int64_t rate = IntegerArgument(rateRef);
  if (rate < 0 || rate > kMaxLineRate) return IntResult(kJournalBadFile);
  for (int64_t coordinate : {hStart, vStart, hEnd, vEnd})
    if (coordinate < 0 || coordinate > kMaxLineCoordinate) return IntResult(kJournalBadFile);
  const int64_t dh = hEnd - hStart;
  const int64_t dv = vEnd - vStart;
  const bool isShort = std::llabs(dh) < 4 && std::llabs(dv) < 4;
  const bool styled = style.Get() != NILREF;
  const bool plain = isShort || !styled;
  const bool doubleTap = styled && isShort;
  // One step per 2 pixels for a plain line and one per 8 for a styled long one. A distance that
  // gives no steps, such as a tap on one spot, gets 10 so that the pen stays down for a while.
  int64_t steps = std::max(std::llabs(dh), std::llabs(dv)) >> (plain ? 1 : 3);
  if (steps == 0) steps = 10;
  // The pause is 9 ticks' worth of samples: 9 at a rate of 60.
  const int64_t pause = rate * 9 / 60;
  int64_t samples = steps + 1;
  if (doubleTap)
    samples = pause + 2 * (steps + 1) + 2;
  else if (!plain)
    samples += kLineHoldSamples;
  // Checked before the buffer is sized. A double tap on one spot at rate 60 needs 9 + 2 * 11 + 2 =
  // 33 samples, which must match the words written below.
  if (samples <= 0 || samples > kMaxLineSamples) return IntResult(kJournalBadFile);
  int64_t end;
  if (plain) {
    // The time the samples take at the given rate: 51 samples at 60 give 51 ticks, so the end is
    // 56. A rate of 0, or one so high that the quotient is 0, leaves a duration of 1 tick.
    const int64_t quotient = rate != 0 ? samples * 60 / rate : 0;
    end = quotient != 0 ? 5 + quotient : 6;
  } else {
    // 3600 / rate is the time of the 60 held samples, and each step takes 3 ticks. For 100 pixels
    // at rate 60, 12 steps give 5 + 60 + 36 = 101; the 73 samples then average 45 per 60 ticks,
    // below 52, so the stroke plays as slow.
    end = 5 + (rate != 0 ? 3600 / rate : 0) + 3 * steps;
    if (end == 5) end = 6;
  }

  JournalReplayHandler* handler = gJournalReplayHandler;
  if (handler == nullptr) handler = NewHandler();
  // The handler may be reused, so an old stroke has to go or PlayAStroke would answer busy.
  // Clearing fFilePlaying below keeps it from carrying on with the old file after the line.
  handler->DropStroke();
  handler->fBusy = true;
  handler->fFilePlaying = false;
  const size_t words = static_cast<size_t>(4 + samples);
  auto* record = new (std::nothrow) uint32_t[words];
  if (record == nullptr) {
    handler->fBusy = false;
    return IntResult(kOSErrOutOfMemory);
  }
  record[0] = static_cast<uint32_t>(samples * 4 + kJournalRecordHeaderSize);
  record[1] = static_cast<uint32_t>(samples);
  record[2] = 5;
  record[3] = static_cast<uint32_t>(end);
  uint32_t* out = record + 4;
  if (!plain)
    for (long k = 0; k < kLineHoldSamples; ++k)
      *out++ = PointWord(static_cast<long>(hStart), static_cast<long>(vStart), 4);
  // Writes steps + 1 words: evenly spaced points from the start, then the exact end point, so
  // rounding in the division can't move the end.
  auto line = [&] {
    for (int64_t i = 0; i < steps; ++i)
      *out++ = PointWord(static_cast<long>(hStart + i * dh / steps),
                         static_cast<long>(vStart + i * dv / steps), 4);
    *out++ = PointWord(static_cast<long>(hEnd), static_cast<long>(vEnd), 4);
  };
  line();
  if (doubleTap) {
    *out++ = kPenUpWord;
    for (int64_t k = 0; k < pause; ++k)
      *out++ = 0;
    *out++ = kPenDownWord;
    line();
  }
  handler->fStrokeCount = 1;
  handler->fStrokesToPlay = 1;
  handler->fStrokeNumber = 1;
  handler->fVersion = 1;
  handler->fNominalRate = static_cast<uint16_t>(rate);
  handler->fSpareWord = kSynthesisedSpareWord;
  // The offsets must be 0, since PlayAStroke adds them to each word: the zero words of the pause
  // and the pen words would otherwise turn into something else.
  handler->fHOffset = 0;
  handler->fVOffset = 0;
  const long result = handler->PlayAStroke(reinterpret_cast<const uint8_t*>(record),
                                           static_cast<long>(words * 4), 0, 0, true);
  // PlayAStroke has made its own copy, so the record can go whether it succeeded or not.
  delete[] record;
  if (result != 0) {
    handler->fBusy = false;
    return IntResult(result);
  }
  BeginReplaying();
  return IntResult(0);
}

Ref FJournalReplayStrokes(const RefVar&, const RefVar& file, const RefVar& h, const RefVar& v,
                          const RefVar& count) {
  // Only the file header is read here. Records are opened one at a time as the idle step reaches
  // them, so a damaged record later in the file ends the replay early without changing this
  // result.
  if (gJournallingState != kJournalIdle) return IntResult(kJournalBusy);
  const long hOffset = IntegerArgument(h);
  const long vOffset = IntegerArgument(v);
  const long strokes = ISINT(count.Get()) ? static_cast<long>(RINT(count.Get())) : 0;
  if (!IsBinary(file)) return IntResult(kJournalBadFile);
  JournalReplayHandler* handler = NewHandler();
  handler->fFile = file;
  if (!handler->ParseStrokeFileHeader()) {
    delete handler;
    gJournalReplayHandler = nullptr;
    return IntResult(kJournalBadFile);
  }
  handler->SetStrokesToPlay(strokes);
  handler->fHOffset = hOffset;
  handler->fVOffset = vOffset;
  handler->fBusy = true;
  handler->fFilePlaying = true;
  BeginReplaying();
  return IntResult(0);
}

Ref FJournalReplayBusy(const RefVar&) {
  return MakeTruth(IsJournalReplayBusy());
}

Ref FStartBypassTablet(const RefVar&) {
  return IntResult(gJournalTablet.startBypass());
}

Ref FStopBypassTablet(const RefVar&) {
  return IntResult(gJournalTablet.stopBypass());
}

Ref FInsertTabletSample(const RefVar&, const RefVar& h, const RefVar& v, const RefVar& kind,
                        const RefVar& time) {
  // Each value is cut to its field before packing: 11 bits for h, 14 for v and 4 for the kind. An
  // h of 2049 becomes 1 instead of spilling over.
  const unsigned long word = ((static_cast<unsigned long>(IntegerArgument(h)) & 2047) << 21) |
                             ((static_cast<unsigned long>(IntegerArgument(v)) & 16383) << 7) |
                             (static_cast<unsigned long>(IntegerArgument(kind)) & 15);
  const long result = gJournalTablet.insertSample(word, static_cast<unsigned long>(IntegerArgument(time)));
  WakeViews();  // the views read the sample at their next idle
  return IntResult(result);
}

// ----- The word replay -----

long WordReplayStart(const ReplayLabel* labels, long count) {
  // Until InstallJournalHooks fills the table, a start fails with the memory error, and the calls
  // below do nothing or answer false or 0.
  return gWordReplayHooks.start != nullptr ? gWordReplayHooks.start(labels, count) : kOSErrOutOfMemory;
}
void WordReplayStop() {
  if (gWordReplayHooks.stop != nullptr) gWordReplayHooks.stop();
}
bool WordReplayBusy() {
  return gWordReplayHooks.busy != nullptr && gWordReplayHooks.busy();
}
long WordReplayMade() {
  return gWordReplayHooks.made != nullptr ? gWordReplayHooks.made() : 0;
}
void ExportReporter(void* reporter) {
  if (gWordReplayHooks.exportReporter != nullptr) gWordReplayHooks.exportReporter(reporter);
}

namespace stroke_journal {

// The whole file at an 8-bit path as a binary of class `foo`, or NIL.
Ref ReadJournalFile(const RefVar& path) {
  UniChar* characters = GetCString(path);
  char name[kMaxPathCharacters + 1];
  ConvertFromUnicode(characters, name, kSystemEncoding, kMaxPathCharacters);
  FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return NILREF;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // A failed seek or ftell leaves size at -1, which the lower limit rejects along with files too
  // short for a journal header. The seek back to the start is needed before reading.
  if (size < kJournalHeaderSize || size > 0x7FFFFFF || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return NILREF;
  }
  RefVar binary(AllocateBinary(RefVar(Intern("foo")), size));
  const size_t read = std::fread(BinaryData(binary), 1, static_cast<size_t>(size), file);
  std::fclose(file);
  return read == static_cast<size_t>(size) ? binary.Get() : NILREF;
}

// Reads the word section after the file's stroke records into labels; the number of labels, or -3.
long ReadWordSection(const uint8_t* data, int64_t size, ReplayLabel* labels) {
  if (size < kJournalHeaderSize) return kJournalBadFile;
  const long strokes = GetBigEndian16(data + 4);
  int64_t offset = kJournalHeaderSize;
  // Steps over the stroke records by their lengths to find the section. If the file ends early,
  // the loop stops and the mark test below rejects it.
  for (long k = 0; k < strokes && offset + 4 <= size; ++k) {
    const int64_t length = GetBigEndian32(data + offset);
    if (length < kJournalRecordHeaderSize || offset + length > size) return kJournalBadFile;
    offset += length;
  }
  if (offset + 8 > size || GetBigEndian32(data + offset) != kWordSectionMark) return kJournalBadFile;
  const int64_t entries = GetBigEndian32(data + offset + 4);
  if (entries == 0) return kJournalBadFile;
  offset += 8;
  const long taken = static_cast<long>(std::min<int64_t>(entries, kMaxWordEntries));
  for (long k = 0; k < taken; ++k) {
    if (offset + 8 > size) return kJournalBadFile;
    const uint16_t strokeCount = GetBigEndian16(data + offset);
    const uint32_t tag = GetBigEndian32(data + offset + 2);
    const long characters = GetBigEndian16(data + offset + 6);
    // 8 bytes of fixed fields, then 2 bytes per character rounded up to a multiple of 4: 5
    // characters take 10 bytes, padded to 12, so the entry is 20 long.
    const int64_t entryLength = 8 + ((2 * static_cast<int64_t>(characters) + 3) & ~int64_t{3});
    if (offset + entryLength > size) return kJournalBadFile;
    ReplayLabel& label = labels[k];
    label.type = tag;
    label.strokeCount = strokeCount;
    // Text beyond 63 characters is cut to leave room for the closing zero, but offset still moves
    // by the full entry length so that the next entry is found.
    const long kept = std::min(characters, 63L);
    for (long c = 0; c < kept; ++c)
      label.text[c] = GetBigEndian16(data + offset + 8 + 2 * c);
    label.text[kept] = 0;
    offset += entryLength;
  }
  return taken;
}

}  // namespace stroke_journal

// Accepts a file binary or a path string. An unreadable path gives NIL, which fails the binary
// test and is reported as a bad file.
Ref FJournalReplayWords(const RefVar& receiver, const RefVar& fileRef, const RefVar& h, const RefVar& v) {
  if (gJournallingState != kJournalIdle) return IntResult(kJournalBusy);
  if (gTestReporterForVelt == nullptr) return IntResult(kJournalNoReporter);
  RefVar file(fileRef);
  if (IsString(file)) file = ReadJournalFile(file);
  if (!IsBinary(file)) return IntResult(kJournalBadFile);
  auto* labels = new (std::nothrow) ReplayLabel[kMaxWordEntries];
  if (labels == nullptr) return IntResult(kOSErrOutOfMemory);
  const long count =
      ReadWordSection(reinterpret_cast<const uint8_t*>(BinaryData(file)), Length(file), labels);
  if (count < 0) {
    delete[] labels;
    return IntResult(count);
  }
  // The reporter is handed over before the word replay starts, and the word replay starts before
  // any stroke is queued. The NIL count in the last call plays all the strokes of the file.
  ExportReporter(gTestReporterForVelt);
  const long result = WordReplayStart(labels, count);
  delete[] labels;
  if (result != 0) return IntResult(result);
  return FJournalReplayStrokes(receiver, file, h, v, RefVar(NILREF));
}

// Also true while recording, since the state is then not idle. The word replay is asked separately
// because it can still be busy after the last stroke.
Ref FJournalReplayWordsBusy(const RefVar&) {
  return MakeTruth(gJournallingState != kJournalIdle || IsJournalReplayBusy() || WordReplayBusy());
}

Ref FJournalStopReplayWords(const RefVar&) {
  WordReplayStop();
  return IntResult(WordReplayMade());
}

// ----- Registration -----

void InstallJournalHooks() {
  gStrokeCentralHooks.journalRecordAStroke = JournalRecordAStroke;
  gJournalAgentIdleHook = JournalAgentIdle;
  gWordReplayHooks = {StartWordReplay, StopWordReplay, WordReplayIsBusy, WordReplayWordsMade,
                      ExportReplayReporter};
  gReplayStdioHooks = {StdioOn, StdioOff};
}

void RegisterJournalNatives() {
  // The number is the count of script arguments and leaves out the receiver, which each function
  // takes first. The table is static because it is passed as a template argument.
  static constexpr SNativeRegistration kNatives[] = {
      {"FJournalStartRecord", FJournalStartRecord, 2},
      {"FJournalStopRecord", FJournalStopRecord, 0},
      {"FJournalReplayAStroke", FJournalReplayAStroke, 6},
      {"FJournalReplayALine", FJournalReplayALine, 6},
      {"FJournalReplayStrokes", FJournalReplayStrokes, 4},
      {"FJournalReplayBusy", FJournalReplayBusy, 0},
      {"FStartBypassTablet", FStartBypassTablet, 0},
      {"FStopBypassTablet", FStopBypassTablet, 0},
      {"FInsertTabletSample", FInsertTabletSample, 4},
  };
  RegisterNativeFunctions<kNatives>();
  InstallJournalHooks();
}

// Adds the word replay functions to the global function frame under names without the leading F;
// they are not in the table that RegisterJournalNatives registers.
void InstallJournalHostNatives() {
  RefVar functions(GetGFunctionFrame());
  auto define = [&](const char* name, RefVar function) {
    SetFrameSlot(functions, RefVar(Intern(name)), function);
  };
  define("JournalReplayWords", MakeCFunction(FJournalReplayWords, 3, nullptr));
  define("JournalReplayWordsBusy", MakeCFunction(FJournalReplayWordsBusy, 0, nullptr));
  define("JournalStopReplayWords", MakeCFunction(FJournalStopReplayWords, 0, nullptr));
}
