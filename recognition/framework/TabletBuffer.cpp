// The tablet sample ring, polling, the point collector and the forwarders to the tablet driver. The
// collector never reads a word the inker has not passed: a record is taken only once all of its
// words lie behind the inker index.
#include "recognition/framework/TabletBuffer.h"

#include <cstring>

#include "base/LatencyTrace.h"
#include "kernel/KernelHost.h"
#include "kernel/PenInputHooks.h"
#include "kernel/Ports.h"
#include "kernel/RealClock.h"
#include "kernel/UserPorts.h"
#include "kernel/UserTime.h"

unsigned long gTabletRing[kTabletRingSize];
// All three indexes start equal, which reads as an empty ring. Equal indexes cannot also mean a
// full ring, because RoomFor keeps one slot unused: at most 249 of the 250 slots hold words.
std::atomic<unsigned long> gTabData{0};
std::atomic<unsigned long> gTabletInkerIndex{0};
std::atomic<unsigned long> gTabletStrokerIndex{0};
TTabletDriver* gTabletDriver = nullptr;

namespace {

unsigned long Ahead(unsigned long index, unsigned long n) {
  return (index + n) % kTabletRingSize;
}

// The words between a reader and the index ahead of it.
unsigned long Available(unsigned long reader, unsigned long ahead) {
  // Adding the ring size first keeps the unsigned difference from wrapping below zero. With the
  // reader at 248 and the index ahead at 2, (2 + 250 - 248) % 250 gives 4.
  return (ahead + kTabletRingSize - reader) % kTabletRingSize;
}

// The wake-up message the inker receives: event class and id (8 bytes each), then two words.
struct InkerWakeUp {
  uint64_t eventClass;
  uint64_t eventId;
  uint64_t word2;
  uint64_t word3;
};
static_assert(sizeof(InkerWakeUp) == 32);
constexpr uint64_t kEventClassVelt = 0x76656C74;  // 'velt'
constexpr uint64_t kEventIdInker = 0x696E6B72;    // 'inkr'
constexpr uint64_t kWakeUpWord = 2;
constexpr unsigned long kWakeUpMessageType = 1;
constexpr unsigned long kSendAsynchronous = 1;

// Polled state.
std::atomic<bool> gPolling{false};
std::atomic<bool> gPenDown{false};
std::atomic<bool> gNewSample{false};
// Holds just the latest word, so a sample not polled before the next one arrives is overwritten.
std::atomic<unsigned long> gLastSample{0};
std::atomic<unsigned long> gPolledPenDownSamples{0};

TUPort* gInkerPort = nullptr;
// One buffer serves all sends; TBCTabletBufferInit allocates it once and keeps it across later
// calls.
InkerWakeUp* gWakeUpMessage = nullptr;
TUAsyncMessage* gWakeUpAsync = nullptr;

// The point collector.
bool gCollectorOn = false;
long gCollectorState = kCollectorWaiting;
unsigned long gCollectorDownTime = 0;
unsigned long gCollectorUpTime = 0;

unsigned long TimeOrNow(unsigned long time) {
  return time != 0 ? time : TabletTickTime();
}

// Polling counterpart of the ring insertion; the ring is not touched. A pen-down does not raise
// the new-sample flag, the first point after it does. A pen-up raises the flag only if the pen was
// down, so a repeated pen-up adds nothing.
long InsertPolled(unsigned long word) {
  unsigned long kind = SampleKind(word);
  if (kind == kSampleNothing) return 0;
  gLastSample = word;
  if (kind == kSamplePenDown) {
    gPenDown = true;
  } else if (kind <= kSampleLastPoint) {
    gNewSample = true;
    gPenDown = true;
  } else if (kind == kSamplePenUp) {
    // The next poll sees the pen go up.
    if (gPenDown.exchange(false)) gNewSample = true;
  }
  return 0;
}

// The stroker's slot is none of the n slots after the writer.
bool RoomFor(unsigned long writer, unsigned long n) {
  // The acquire pairs with the release in TBCIncStrokerIndex: a slot counts as free only once the
  // collector has finished reading it.
  unsigned long stroker = gTabletStrokerIndex.load(std::memory_order_acquire);
  // The writer's index will end on writer + n, and landing on the stroker would make a full ring
  // look empty, so that slot is tested too. With the writer at 248 and n = 4 the slots tested are
  // 249, 0, 1 and 2.
  for (unsigned long i = 1; i <= n; ++i)
    if (Ahead(writer, i) == stroker) return false;
  return true;
}

// Does nothing until TBCTabletBufferInit has supplied a port and built the message. A delay of 0
// passes no due time; otherwise the due time is absolute, the present plus the delay converted to
// clock units.
void SendWakeUp(bool fromInterrupt, unsigned long delayMilliseconds) {
  if (gInkerPort == nullptr || gWakeUpMessage == nullptr) return;
  gWakeUpMessage->word2 = kWakeUpWord;
  unsigned long messageId = gWakeUpAsync != nullptr ? gWakeUpAsync->GetMsgId() : 0;
  unsigned long replyId = gWakeUpAsync != nullptr ? gWakeUpAsync->GetReplyMemId() : 0;
  unsigned long delayUnits = delayMilliseconds * kMilliseconds;
  if (fromInterrupt) {
    Int64 now;
    GetClock(&now);
    Int64 due = MakeInt64(Int64Value(now) + static_cast<int64_t>(delayUnits));
    SendForInterrupt(gInkerPort->GetId(), messageId, replyId, gWakeUpMessage, sizeof(InkerWakeUp),
                     kWakeUpMessageType, 0, delayMilliseconds != 0 ? &due : nullptr, true);
    return;
  }
  TTime due = TimeFromNow(delayUnits);
  gInkerPort->SendGoo(messageId, replyId, gWakeUpMessage, sizeof(InkerWakeUp), kWakeUpMessageType,
                      kSendAsynchronous, 1, 0, delayMilliseconds != 0 ? &due : nullptr);
}

}  // namespace

unsigned long TabletTickTime() {
  return Ticks() & kTickTimeMask;
}

// Must be called by the ring's one writer. The record is built in a local array, checked for room,
// copied and then published, so a refused record leaves ring and index untouched. A time of 0 is
// replaced by the current tick time; one-word records ignore the time.
long TBCInsertTabletSample(unsigned long word, unsigned long time) {
  if (gPolling) return InsertPolled(word);
  // Relaxed order is enough here, since no reader stores to this index.
  unsigned long writer = gTabData.load(std::memory_order_relaxed);
  unsigned long kind = SampleKind(word);
  unsigned long words[4] = {word, 0, 0, 0};
  unsigned long length = 1;
  if (kind == kSamplePenUp) {
    // Taken once, so that both time words of the pen-up record agree.
    unsigned long when = TimeOrNow(time);
    words[1] = when;
    words[2] = kPenUpThirdWord;
    words[3] = when;
    length = 4;
  } else if (kind == kSamplePenDown) {
    words[1] = TimeOrNow(time);
    length = 2;
  }
  if (!RoomFor(writer, length)) return kTabletBufferFull;
  for (unsigned long i = 0; i < length; ++i)
    gTabletRing[Ahead(writer, i)] = words[i];
  // Published after the copy and with release order, so a reader that acquires this index finds
  // the whole record in place. Storing it earlier would expose stale slots.
  gTabData.store(Ahead(writer, length), std::memory_order_release);
  if (kind == kSamplePenUp) LatencyTracePenUp(words[1]);
  return 0;
}

// The wake-up goes out even when the sample was refused, so a full ring still calls the inker to
// move on, which lets the collector free slots. TBCInsertTabletSample leaves the waking to its
// caller.
long InsertTabletSample(unsigned long word, unsigned long time) {
  long result = TBCInsertTabletSample(word, time);
  SendWakeUp(false, 0);
  return result;
}

void TBCWakeUpInker(unsigned long delayMilliseconds) {
  SendWakeUp(false, delayMilliseconds);
}

void TBCWakeUpInkerFromInterrupt(unsigned long delayMilliseconds) {
  SendWakeUp(true, delayMilliseconds);
}

// May be called again: the port is replaced each time, while the message and the async object are
// created once and reused. The async object is made only when there is a port to send to.
void TBCTabletBufferInit(TUPort* inkerPort) {
  gInkerPort = inkerPort;
  if (gWakeUpMessage == nullptr) {
    gWakeUpMessage = new InkerWakeUp{kEventClassVelt, kEventIdInker, kWakeUpWord, 0};
  }
  if (inkerPort != nullptr && gWakeUpAsync == nullptr) {
    gWakeUpAsync = new TUAsyncMessage;
    gWakeUpAsync->Init(0);
  }
  // Moving both readers to the writer empties the ring; the old words stay in their slots unread.
  unsigned long writer = gTabData.load();
  gTabletInkerIndex = writer;
  gTabletStrokerIndex = writer;
  gPolling = false;
  gPenDown = false;
  gNewSample = false;
  gLastSample = 0;
}

// ----- Ring access -----

bool TBCTabletBufferEmpty() {
  unsigned long writer = gTabData.load(std::memory_order_acquire);
  return gTabletInkerIndex.load() == writer && gTabletStrokerIndex.load() == writer;
}

void TBCFlushTabletBuffer() {
  unsigned long writer = gTabData.load(std::memory_order_acquire);
  // The inker moves first so that the stroker is not ahead of it in between. With the stroker at
  // 10 and the inker still at 4, Available would count (4 + 250 - 10) % 250 = 244 words.
  gTabletInkerIndex = writer;
  gTabletStrokerIndex = writer;
}

bool TBCInkerBufferEmpty() {
  return gTabletInkerIndex.load() == gTabData.load(std::memory_order_acquire);
}

// Moves the stroker up to the inker: words the inker has passed but the collector has not read are
// dropped, while words still ahead of the inker stay.
void TBCFlushInkerBuffer() {
  gTabletStrokerIndex = gTabletInkerIndex.load();
}

// Does not check for an empty ring; the caller must test TBCInkerBufferEmpty first or it gets a
// leftover word.
unsigned long TBCGetInkerData() {
  return gTabletRing[gTabletInkerIndex.load()];
}

// Overwrites in place, which is how the inker changes a record before passing it on. It must
// happen before TBCIncInkerIndex, after which the collector may already be reading the slot.
void TBCSetInkerData(unsigned long word) {
  gTabletRing[gTabletInkerIndex.load()] = word;
}

void TBCSetInkerData(unsigned long word, unsigned long n) {
  gTabletRing[Ahead(gTabletInkerIndex.load(), n)] = word;
}

// The release hands the passed words, with any rewriting, to the collector. Nothing stops the
// index from overtaking the writer, so n must not exceed the words available.
void TBCIncInkerIndex(unsigned long n) {
  gTabletInkerIndex.store(Ahead(gTabletInkerIndex.load(), n), std::memory_order_release);
}

bool TBCStrokerBufferEmpty() {
  return gTabletStrokerIndex.load() == gTabletInkerIndex.load(std::memory_order_acquire);
}

unsigned long TBCGetStrokerData() {
  return gTabletRing[gTabletStrokerIndex.load()];
}

unsigned long TBCGetStrokerData(unsigned long n) {
  return gTabletRing[Ahead(gTabletStrokerIndex.load(), n)];
}

// Frees n slots for the writer; anything still needed from them must be read before this call.
void TBCIncStrokerIndex(unsigned long n) {
  gTabletStrokerIndex.store(Ahead(gTabletStrokerIndex.load(), n), std::memory_order_release);
}

bool TabletBufferEmpty() {
  return TBCTabletBufferEmpty();
}
void FlushTabletBuffer() {
  TBCFlushTabletBuffer();
}
bool InkerBufferEmpty() {
  return TBCInkerBufferEmpty();
}
void FlushInkerBuffer() {
  TBCFlushInkerBuffer();
}
unsigned long GetInkerData() {
  return TBCGetInkerData();
}
void SetInkerData(unsigned long word) {
  TBCSetInkerData(word);
}
void SetInkerData(unsigned long word, unsigned long n) {
  TBCSetInkerData(word, n);
}
void IncInkerIndex(unsigned long n) {
  TBCIncInkerIndex(n);
}
bool StrokerBufferEmpty() {
  return TBCStrokerBufferEmpty();
}
unsigned long GetStrokerData() {
  return TBCGetStrokerData();
}
unsigned long GetStrokerData(unsigned long n) {
  return TBCGetStrokerData(n);
}
void IncStrokerIndex(unsigned long n) {
  TBCIncStrokerIndex(n);
}

// ----- Polling -----

void SetTabletPolling(unsigned char on) {
  gPolling = on != 0;
  gNewSample = false;
}

unsigned char GetTabletPolling() {
  return gPolling ? 1 : 0;
}

// The outputs are filled even when the result is kTabletNoNewSample, and null pointers are
// skipped. Reading consumes the flag: a second poll without a new sample returns
// kTabletNoNewSample with the same values.
long TBCPollTablet(long* x, long* y, unsigned long* kind, unsigned char* penUp) {
  unsigned long word = gLastSample.load();
  if (x != nullptr) *x = SampleWordX(word);
  if (y != nullptr) *y = SampleWordY(word);
  if (kind != nullptr) *kind = SampleKind(word);
  bool down = gPenDown.load();
  if (penUp != nullptr) *penUp = down ? 0 : 1;
  if (!gNewSample.exchange(false)) return kTabletNoNewSample;
  if (down) gPolledPenDownSamples.fetch_add(1);
  return 0;
}

long PollTablet(long* x, long* y, unsigned long* kind, unsigned char* penUp) {
  // The word, the pen state and the flag are separate loads; the atomic section holds them
  // together as one snapshot.
  EnterAtomic();
  long result = TBCPollTablet(x, y, kind, penUp);
  ExitAtomic();
  return result;
}

unsigned long TBCPolledPenDownSamples() {
  return gPolledPenDownSamples.load();
}

// ----- The point collector -----

void xTabInit() {
  // Only the saved times are cleared; the collector state and ring indexes stay as they are.
  gCollectorDownTime = 0;
  gCollectorUpTime = 0;
}

void xTabOn() {
  xTabInit();
  gCollectorOn = true;
}

long CollectorState() {
  return gCollectorState;
}

void SetCollectorState(long state) {
  gCollectorState = state;
}

// Returns true with a point or with the end marker, false when more words are needed. For
// pen-down, point, pen-up the first call takes the pen-down and returns the point, the second
// returns x = kEndOfStroke, and the third returns false. Since the state lives outside the call, a
// stroke can be collected over many calls.
bool xGetTabPt(TabPt* point) {
  for (;;) {
    unsigned long stroker = gTabletStrokerIndex.load();
    unsigned long available = Available(stroker, gTabletInkerIndex.load(std::memory_order_acquire));
    if (available == 0) return false;
    unsigned long word = gTabletRing[stroker];
    unsigned long kind = SampleKind(word);
    // Kinds 8 to 12 and 15 are one word long and are stepped over in any state.
    if (kind == kSampleNothing || (kind > kSampleLastPoint && kind < kSamplePenDown)) {
      TBCIncStrokerIndex(1);
      continue;
    }
    if (kind <= kSampleLastPoint) {
      if (gCollectorState == kCollectorWaiting) {
        // A point outside any stroke (its pen-down was refused): dropped.
        TBCIncStrokerIndex(1);
        continue;
      }
      *point = TabPt{SampleWordX(word), SampleWordY(word), static_cast<uint16_t>(kind), 0};
      TBCIncStrokerIndex(1);
      gCollectorState = kCollectorInStroke;
      return true;
    }
    // A pen-down or pen-up record: taken only when it lies wholly behind the inker.
    unsigned long length = kind == kSamplePenDown ? 2 : 4;
    // Nothing is consumed and the state is kept, so the next call meets the same record again once
    // the inker has passed the rest of it.
    if (available < length) return false;
    unsigned long time = gTabletRing[Ahead(stroker, 1)];
    if (gCollectorState == kCollectorWaiting) {
      // A pen-up while waiting belongs to no stroke and is skipped whole; skipping one word would
      // make its time word be read as a sample.
      TBCIncStrokerIndex(length);
      if (kind == kSamplePenDown) {
        gCollectorDownTime = time;
        gCollectorState = kCollectorDown;
      }
      continue;
    }
    if (gCollectorState == kCollectorDown) {
      // No point since the pen-down: no stroke. A pen-up is passed over; a second pen-down is read
      // again in the waiting state and starts the stroke.
      gCollectorState = kCollectorWaiting;
      if (kind == kSamplePenUp) TBCIncStrokerIndex(length);
      continue;
    }
    // Inside a stroke, a pen-up ends it. So does a pen-down (the stroke's pen-up found the ring
    // full): it is left in place to start the next stroke.
    *point = TabPt{kEndOfStroke, 0, 0, 0};
    // If a pen-down ends the stroke, its time serves as the up time, as the stroke has no pen-up
    // record.
    gCollectorUpTime = time;
    if (kind == kSamplePenUp) TBCIncStrokerIndex(length);
    gCollectorState = kCollectorWaiting;
    return true;
  }
}

bool xLastPoint(const TabPt* point) {
  return point->x == kEndOfStroke;
}

// Reading clears the time, so a second call before the next pen-down returns 0.
unsigned long xGetDownTime() {
  unsigned long time = gCollectorDownTime;
  gCollectorDownTime = 0;
  return time;
}

unsigned long xGetUpTime() {
  unsigned long time = gCollectorUpTime;
  gCollectorUpTime = 0;
  return time;
}

// Both factors are 8.0, undoing the eighths of the sample words: an x field of 20 is 2.5 pixels
// from SampleWordX, and 2.5 x 8 is 20 again.
void xGetTabScale(FPoint* scale) {
  *scale = FPoint{8 * kFixedOne, 8 * kFixedOne};
}

// ----- The tablet driver -----

TTabletDriver* TTabletDriver::New(const char* implementationName) {
  return NewProtocolByName<TTabletDriver>("TTabletDriver", implementationName);
}

unsigned char TabInitialize(const Rect& bounds, TUPort* inkerPort) {
  // The ring and port are set up before the driver's Init, so samples inserted from there on meet
  // valid indexes.
  TBCTabletBufferInit(inkerPort);
  TProtocol* part = NewByName("TTabletDriver", "TMainTabletDriver");
  if (part == nullptr) {
    // Fallback when the main driver cannot be made. This route only allocates the instance, so
    // GlueNew is called separately.
    part = AllocInstanceByName("TTabletDriver", "TResistiveTablet");
    if (part != nullptr) part->GlueNew();
  }
  gTabletDriver = ProtocolCast<TTabletDriver>(part);
  if (gTabletDriver == nullptr) return kTabletNoDriver;
  return static_cast<unsigned char>(gTabletDriver->Init(bounds) & 0xFF);
}

void TabBoot() {
  EnterAtomic();
  ExitAtomic();
}

long TabWakeUp() {
  if (gTabletDriver != nullptr) gTabletDriver->WakeUp();
  return 0;
}

long TabShutDown() {
  return gTabletDriver != nullptr ? gTabletDriver->ShutDown() : 0;
}

long TabletIdle() {
  return 0;
}

unsigned long GetSampleRate() {
  // The value is a period in clock units, so a larger number means fewer samples.
  return gTabletDriver != nullptr ? gTabletDriver->GetSampleRate() : kDefaultSamplePeriod;
}

long SetSampleRate(unsigned long period) {
  if (gTabletDriver != nullptr) gTabletDriver->SetSampleRate(period);
  return 0;
}

// Without a driver the result is still 0 and the structure is left untouched, so the caller should
// fill it beforehand.
long GetTabletCalibration(Calibration* calibration) {
  if (gTabletDriver != nullptr) gTabletDriver->GetTabletCalibration(calibration);
  return 0;
}

long SetTabletCalibration(const Calibration& calibration) {
  if (gTabletDriver != nullptr) gTabletDriver->SetTabletCalibration(calibration);
  return 0;
}

long SetDoingCalibration(unsigned char on, unsigned long* orientation) {
  if (gTabletDriver != nullptr) gTabletDriver->SetDoingCalibration(on, orientation);
  return 0;
}

// Without a driver both pointers are written unconditionally and must not be null.
long GetTabletResolution(long* x, long* y) {
  if (gTabletDriver != nullptr) return gTabletDriver->GetTabletResolution(x, y);
  *x = kDefaultTabletResolution;
  *y = kDefaultTabletResolution;
  return 0;
}

long TabSetOrientation(long orientation) {
  if (gTabletDriver != nullptr) gTabletDriver->TabSetOrientation(orientation);
  return 0;
}

long GetTabletState() {
  return gTabletDriver != nullptr ? gTabletDriver->GetTabletState() : 0;
}

bool TabletNeedsRecalibration() {
  return gTabletDriver != nullptr && gTabletDriver->TabletNeedsRecalibration();
}

// Unlike the setters above, this reports a missing driver, as -1.
long StartBypassTablet() {
  return gTabletDriver != nullptr ? gTabletDriver->StartBypassTablet() : -1;
}

long StopBypassTablet() {
  return gTabletDriver != nullptr ? gTabletDriver->StopBypassTablet() : -1;
}

namespace {

// The system gestalt asks the tablet for its resolution from load time on.
void GestaltTabletResolution(long* x, long* y) {
  GetTabletResolution(x, y);
}

// The initialiser matters for its assignment, which sets the hook during static initialisation.
// Until TabInitialize has found a driver, the hook answers the 800.0 default.
[[maybe_unused]] const bool kGestaltHookInstalled =
    (gGestaltTabletResolution = GestaltTabletResolution, true);

}  // namespace
