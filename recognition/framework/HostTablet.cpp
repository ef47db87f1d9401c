// The host pen queue, the raw pen state and the host's tablet driver with its sampler. The queue is
// used only on the thread that runs the views; the raw state may be set from any thread. Every
// coordinate is clamped before it becomes a sample word, so no input lands on the opposite edge.
#include "recognition/framework/HostTablet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/HeapSetup.h"
#include "graphics/ScreenBridge.h"
#include "kernel/KernelHost.h"
#include "kernel/RealClock.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"

long (*gStrokeTimeHook)() = nullptr;
void (*gJournalAgentIdleHook)() = nullptr;
TUTask* gInkerTask = nullptr;
bool (*gInkerHostIdleHook)() = nullptr;
void (*gInkerCalibrationTargetHook)(short x, short y) = nullptr;
void (*gHostTabletTapHook)(long x, long y, bool down) = nullptr;

namespace {

constexpr long kPixelLimit = 2047;
constexpr long kEighthsPerPixel = 8;
// Host pixel positions are taken within this distance of the origin, so that eighths never overflow;
// anything beyond lands on the tablet's edge all the same.
constexpr long kHostPixelLimit = 1L << 40;
constexpr unsigned long kSettleSteps = 1000;
constexpr unsigned long kCalibrationTapHold = 500;
constexpr unsigned long kCalibrationTapSamples = 24;
constexpr uint8_t kDefaultCalibrationFlags[4] = {1, 1, 0, 0};
constexpr unsigned long kConvertedKind = 4;  // the pressure of every sampled point

// ----- The host pen queue -----
struct QueueEntry {
  unsigned long word;  // a sample word, or 13, 14, 15
  unsigned long time;
};
QueueEntry gQueue[kHostTabletQueueSize];
unsigned long gQueueHead = 0;
unsigned long gQueueTail = 0;
bool gPaced = false;

// ----- The raw pen state -----
std::atomic<bool> gTapPending{false};
std::atomic<bool> gRawDown{false};
std::atomic<bool> gTapActive{false};
std::atomic<bool> gAutoCalibrate{false};
std::atomic<TMainTabletDriver*> gCurrentDriver{nullptr};
std::atomic<long> gTapX{0};
std::atomic<long> gTapY{0};
std::atomic<unsigned long> gTapStartSamples{0};
std::atomic<unsigned long> gTapHold{0};
std::atomic<double> gSkewXOffset{0.0};
std::atomic<double> gSkewYOffset{0.0};
std::atomic<double> gSkewXFactor{1.0};
std::atomic<double> gSkewYFactor{1.0};
std::atomic<long> gRawX{0};
std::atomic<long> gRawY{0};
std::atomic<unsigned long> gPresses{0};
// Where the last press went down: the stroke's first sample, even when the pen has moved on before
// the sampler saw the press (a busy host can take a window's press and its first motions at once).
std::atomic<long> gPressX{0};
std::atomic<long> gPressY{0};
// Releases of the pen so far, and where the last one went up: a release and a new press between two
// samples (a busy host may run the sampler late) still end the stroke there.
std::atomic<unsigned long> gReleases{0};
std::atomic<long> gReleaseX{0};
std::atomic<long> gReleaseY{0};
// The releases the sampler has taken into account (the sampler's alone).
unsigned long gReleasesSampled = 0;
std::atomic<unsigned long> gTapMinimumSamples{0};
std::atomic<int64_t> gTapEnd{0};
std::atomic<int64_t> gTapLimit{0};
std::atomic<long> gTargetX{-1};
std::atomic<long> gTargetY{-1};
std::atomic<unsigned long> gShutDowns{0};

long Eighths(long pixels) {
  return std::clamp(pixels, -kHostPixelLimit, kHostPixelLimit) * kEighthsPerPixel;
}

bool InkerExists() {
  return gInkerTask != nullptr;
}

bool QueueEmpty() {
  return gQueueHead == gQueueTail;
}

// Appends an entry; a full queue drops it. Wakes the inker when the queue was empty before.
void Append(unsigned long word, unsigned long time) {
  unsigned long next = (gQueueHead + 1) % kHostTabletQueueSize;
  if (next == gQueueTail) return;
  bool wasEmpty = QueueEmpty();
  gQueue[gQueueHead] = QueueEntry{word, time};
  gQueueHead = next;
  if (InkerExists() && wasEmpty) TBCWakeUpInker(0);
}

QueueEntry Take() {
  QueueEntry entry = gQueue[gQueueTail];
  gQueueTail = (gQueueTail + 1) % kHostTabletQueueSize;
  return entry;
}

// Moves one entry into the ring, and the first point after a pen-down with it.
void PumpEntry(long (*insert)(unsigned long, unsigned long)) {
  QueueEntry entry = Take();
  if (SampleKind(entry.word) == kSampleNothing) return;
  insert(entry.word, entry.time);
  if (SampleKind(entry.word) == kSamplePenDown && !QueueEmpty()) {
    QueueEntry point = Take();
    if (SampleKind(point.word) != kSampleNothing) insert(point.word, point.time);
  }
}

long RunStrokeTimeHook() {
  return gStrokeTimeHook != nullptr ? gStrokeTimeHook() : 0;
}

bool InkerIdle() {
  if (QueueEmpty()) return false;
  PumpEntry(TBCInsertTabletSample);
  return !QueueEmpty();
}

void WaitHook(unsigned long ticks) {
  HostTabletWait(static_cast<long>(ticks));
}

int64_t Now() {
  Int64 now;
  GetClock(&now);
  return Int64Value(now);
}

unsigned long TicksOf(int64_t units) {
  return static_cast<unsigned long>(units / static_cast<int64_t>(kTimeUnitsPerTick)) & kTickTimeMask;
}

// A press that came and went between two runs still counts: it is yet to be sampled.
bool RawPenPressed() {
  return gRawDown.load() || gPresses.load() != 0 || gTapPending.load() || gTapActive.load();
}

// The sampler as a kernel interrupt source.
bool SampleDeadline(Int64* when) {
  TMainTabletDriver* driver = gCurrentDriver.load();
  if (driver == nullptr || driver->fState.load() == kTabletShutDown) return false;
  bool going = RawPenPressed() || driver->fPenReportedDown;
  if (!going) return false;
  *when = MakeInt64(driver->NextDeadline());
  return true;
}

void SampleDeliver() {
  if (TMainTabletDriver* driver = gCurrentDriver.load()) driver->Sample();
}

// A raw position in eighths of a pixel made a raw tablet coordinate through the skew.
long SkewedRaw(long eighths, double factor, double offset, long k) {
  double t = std::round(static_cast<double>(k) *
                        ((static_cast<double>(eighths) / kEighthsPerPixel) * factor + offset));
  if (!(t >= 0)) return 0;  // negative, or not a number
  if (t > kRawTabletLimit) return kRawTabletLimit;
  return static_cast<long>(t);
}

bool AllFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

void ReadSkewFromEnvironment() {
  const char* text = std::getenv("VELTOR_TABLET_SKEW");
  if (text == nullptr) return;
  double xOffset = 0;
  double yOffset = 0;
  double xFactor = 1;
  double yFactor = 1;
  if (std::sscanf(text, "%lf,%lf,%lf,%lf", &xOffset, &yOffset, &xFactor, &yFactor) != 4) return;
  HostTabletSetSkew(xOffset, yOffset, xFactor, yFactor);
}

}  // namespace

// ----- Start-up -----

long HostTabletFactor() {
  long larger = std::max(screenWidth, screenHeight);
  if (larger < 512) return 8;
  if (larger < 1024) return 4;
  if (larger < 2048) return 2;
  return 1;
}

unsigned long HostTabletSample(long x, long y, unsigned long pressure) {
  unsigned long h = static_cast<unsigned long>(std::clamp(x, 0L, kPixelLimit));
  unsigned long v = static_cast<unsigned long>(std::clamp(y, 0L, kPixelLimit));
  return h << 21 | v << 7 | (pressure & 7);
}

void HostTabletInit() {
  TBCTabletBufferInit(nullptr);
  // No press, tap or target from before start-up is left to sample.
  gRawDown = false;
  gPresses = 0;
  gReleasesSampled = gReleases.load();
  gTapPending = false;
  gTapActive = false;
  gTargetX = -1;
  gTargetY = -1;
  gQueueHead = gQueueTail = 0;
  gHostWaitHook = WaitHook;
  HostTabletRegisterDriver();
  if (gTabletDriver == nullptr) {
    TMainTabletDriver* driver = HostTabletMakeDriver();
    gTabletDriver = driver;
    if (driver != nullptr) {
      Rect bounds{0, 0, static_cast<int16_t>(screenHeight), static_cast<int16_t>(screenWidth)};
      driver->Init(bounds);
    }
  }
}

void HostTabletDone() {
  if (gTabletDriver != nullptr) gTabletDriver->Delete();
  gTabletDriver = nullptr;
  if (gHostWaitHook == WaitHook) gHostWaitHook = nullptr;
  gQueueHead = gQueueTail = 0;
  gRawDown = false;
  TBCTabletBufferInit(nullptr);
}

void HostTabletRegisterDriver() {
  if (gProtocolRegistry != nullptr) TMainTabletDriver::kClassInfo.Register();
  gInkerCalibrationTargetHook = HostTabletCalibrationTarget;
}

TMainTabletDriver* HostTabletMakeDriver() {
  return static_cast<TMainTabletDriver*>(NewProtocolFrom<TTabletDriver>(TMainTabletDriver::kClassInfo));
}

// ----- Direct insertion -----

void HostTabletPenDown(long x, long y, unsigned long time) {
  InsertTabletSample(kSamplePenDown, time);
  InsertTabletSample(HostTabletSample(x, y, kHostTabletPenPressure), 0);
}

void HostTabletPenMove(long x, long y, unsigned long pressure) {
  InsertTabletSample(HostTabletSample(x, y, pressure), 0);
}

void HostTabletPenUp(unsigned long time) {
  InsertTabletSample(kSamplePenUp, time);
}

// ----- Queued insertion -----

void HostTabletSetPaced(unsigned char paced) {
  gPaced = paced != 0;
}

void HostTabletQueuePenDown(long x, long y, unsigned long time) {
  if (InkerExists() && !gPaced) {
    HostTabletPenDown(x, y, time != 0 ? time : TabletTickTime());
    return;
  }
  Append(kSamplePenDown, time);
  Append(HostTabletSample(x, y, kHostTabletPenPressure), 0);
}

void HostTabletQueuePenMove(long x, long y, unsigned long pressure) {
  if (InkerExists() && !gPaced) {
    HostTabletPenMove(x, y, pressure);
    return;
  }
  Append(HostTabletSample(x, y, pressure), 0);
}

void HostTabletQueuePenUp(unsigned long time) {
  if (InkerExists() && !gPaced) {
    HostTabletPenUp(time != 0 ? time : TabletTickTime());
    return;
  }
  Append(kSamplePenUp, time);
}

void HostTabletQueueNothing() {
  Append(kSampleNothing, 0);
}

unsigned long HostTabletQueued() {
  return (gQueueHead + kHostTabletQueueSize - gQueueTail) % kHostTabletQueueSize;
}

bool HostTabletPump() {
  if (QueueEmpty()) return false;
  PumpEntry(InsertTabletSample);
  RunStrokeTimeHook();
  return true;
}

long HostTabletWait(long ticks) {
  for (long i = 0; i < ticks; ++i) {
    if (gJournalAgentIdleHook != nullptr) gJournalAgentIdleHook();
    HostTabletPump();
    HostAdvanceClock(kTimeUnitsPerTick);
  }
  return RunStrokeTimeHook();
}

void HostTabletSettle() {
  if (!InkerExists() || !gOSIsRunning || gCurrentTaskId == 0) return;
  for (unsigned long step = 0; step < kSettleSteps && !TabletBufferEmpty(); ++step)
    Sleep(kMilliseconds);
}

// ----- Raw input -----

bool HostTabletRawPenActive() {
  TMainTabletDriver* driver = gCurrentDriver.load();
  return RawPenPressed() || (driver != nullptr && driver->fPenReportedDown);
}

void HostTabletRawPenDown(long x, long y) {
  HostTabletRawPenDownFine(Eighths(x), Eighths(y));
}

void HostTabletRawPenDownFine(long x, long y) {
  gPressX = x;
  gPressY = y;
  gRawX = x;
  gRawY = y;
  gRawDown = true;
  gPresses.fetch_add(1);
  // The sampler is due from now on: a kernel asleep with nothing else due looks again at once, so the
  // stroke starts where the pen went down and loses none of its first samples.
  HostWakeIdleSleep();
}

void HostTabletRawPenMove(long x, long y) {
  HostTabletRawPenMoveFine(Eighths(x), Eighths(y));
}

void HostTabletRawPenMoveFine(long x, long y) {
  gRawX = x;
  gRawY = y;
}

void HostTabletRawPenUp() {
  gReleaseX = gRawX.load();
  gReleaseY = gRawY.load();
  // The pen is up before the release is counted: a sampler that sees the count and the pen still down
  // has seen a new press, not this release half made (which would end the stroke and start another
  // that the next sample ends at once).
  gRawDown = false;
  gReleases.fetch_add(1);
}

namespace {

void StartTap(long x, long y, unsigned long hold, unsigned long minimumSamples) {
  gTapX = x;
  gTapY = y;
  gTapHold = hold;
  gTapMinimumSamples = minimumSamples;
  gTapPending = true;
  if (TMainTabletDriver* driver = gCurrentDriver.load()) driver->SetNextDeadline(Now());
  HostWakeIdleSleep();
}

}  // namespace

void HostTabletRawTap(long x, long y, unsigned long holdMilliseconds) {
  StartTap(x, y, holdMilliseconds, 0);
}

void HostTabletCalibrationTarget(short x, short y) {
  gTargetX = x;
  gTargetY = y;
  if (gAutoCalibrate.load()) StartTap(x, y, kCalibrationTapHold, kCalibrationTapSamples);
}

bool HostTabletCalibrationTargetAt(long* x, long* y) {
  long targetX = gTargetX.load();
  if (targetX < 0) return false;
  *x = targetX;
  *y = gTargetY.load();
  return true;
}

void HostTabletAutoCalibrate(unsigned char on) {
  gAutoCalibrate = on != 0;
}

void HostTabletSetSkew(double xOffset, double yOffset, double xFactor, double yFactor) {
  // A value that is not a finite number would make every sample undefined: the skew is left alone.
  if (!AllFinite({xOffset, yOffset, xFactor, yFactor})) return;
  gSkewXOffset = xOffset;
  gSkewYOffset = yOffset;
  gSkewXFactor = xFactor;
  gSkewYFactor = yFactor;
}

TMainTabletDriver* HostTabletCurrentDriver() {
  return gCurrentDriver.load();
}

bool HostTabletBypassed() {
  TMainTabletDriver* driver = gCurrentDriver.load();
  return driver != nullptr && driver->fState.load() == kTabletBypassed;
}

bool HostTabletDriverBypassed() {
  return HostTabletBypassed();
}

long HostTabletDriverState() {
  TMainTabletDriver* driver = gCurrentDriver.load();
  return driver != nullptr ? driver->fState.load() : -1;
}

unsigned long HostTabletShutDowns() {
  return gShutDowns.load();
}

// ----- TMainTabletDriver -----

constinit const TClassInfo TMainTabletDriver::kClassInfo =
    MakeClassInfo<TMainTabletDriver>("TMainTabletDriver", "TTabletDriver");

void TMainTabletDriver::New() {
  long k = HostTabletFactor();
  Fixed scale = kFixedOne / static_cast<Fixed>(k);
  fCalibration = Calibration{scale, scale, 0, 0, {}};
  std::copy(std::begin(kDefaultCalibrationFlags), std::end(kDefaultCalibrationFlags), fCalibration.flags);
  fDoingCalibration = false;
  fState = kTabletIdle;
  fOrientation = 0;
  fSamplePeriod = kDefaultSamplePeriod;
  fBounds = Rect{0, 0, static_cast<int16_t>(screenHeight), static_cast<int16_t>(screenWidth)};
  fPenReportedDown = false;
  fNextDeadline = 0;
  ReadSkewFromEnvironment();
  gCurrentDriver = this;
}

void TMainTabletDriver::Delete() {
  TMainTabletDriver* self = this;
  gCurrentDriver.compare_exchange_strong(self, nullptr);
  if (gTabletDriver == this) gTabletDriver = nullptr;
  HostUnregisterInterruptSource(SampleDeadline, SampleDeliver);
}

long TMainTabletDriver::Init(const Rect& bounds) {
  fBounds = bounds;
  fState = kTabletIdle;
  HostRegisterInterruptSource(SampleDeadline, SampleDeliver);
  return 0;
}

void TMainTabletDriver::WakeUp() {
  long shutDown = kTabletShutDown;
  fState.compare_exchange_strong(shutDown, kTabletIdle);
}

long TMainTabletDriver::ShutDown() {
  if (fState.load() == kTabletShutDown) return 0;
  if (fPenReportedDown) {
    InsertTabletSample(kSamplePenUp, TicksOf(Now()));
    fPenReportedDown = false;
  }
  fState = kTabletShutDown;
  gShutDowns.fetch_add(1);
  return 0;
}

void TMainTabletDriver::SetDoingCalibration(unsigned char on, unsigned long* orientation) {
  fDoingCalibration = on != 0;
  if (orientation != nullptr) {
    long value = 0;
    GetGrafInfo(kGrafInfoOrientation, &value);
    *orientation = static_cast<unsigned long>(value);
  }
}

long TMainTabletDriver::GetTabletResolution(long* x, long* y) {
  long k = HostTabletFactor();
  long resolution = (800 / 8 * k) << 16;
  *x = resolution;
  *y = resolution;
  return 0;
}

long TMainTabletDriver::StartBypassTablet() {
  long state = fState.load();
  if (state != kTabletIdle && state != kTabletBypassed) return -1;
  fState = kTabletBypassed;
  return 0;
}

long TMainTabletDriver::StopBypassTablet() {
  long bypassed = kTabletBypassed;
  return fState.compare_exchange_strong(bypassed, kTabletIdle) ? 0 : -1;
}

unsigned long TMainTabletDriver::Convert(long x, long y) {
  constexpr unsigned long kRawMask = 4095;
  constexpr unsigned long kEighthsMask = 0x3FFF;
  if (fDoingCalibration.load())
    return (static_cast<unsigned long>(y) & kRawMask) << 4 |
           (static_cast<unsigned long>(x) & kRawMask) << 18 | kConvertedKind;
  x = std::clamp(x, 0L, kRawTabletLimit);
  y = std::clamp(y, 0L, kRawTabletLimit);
  int64_t h = static_cast<int64_t>(fCalibration.xOffset) + static_cast<int64_t>(fCalibration.xScale) * x;
  int64_t v = static_cast<int64_t>(fCalibration.yOffset) + static_cast<int64_t>(fCalibration.yScale) * y;
  // Within the screen's columns and below its top; both also within the 14 bits of a sample word.
  int64_t left = static_cast<int64_t>(fBounds.left) << 16;
  int64_t right = (static_cast<int64_t>(fBounds.right) - 1) << 16;
  h = std::max(left, std::min(h, right));
  v = std::max(v, static_cast<int64_t>(fBounds.top) << 16);
  unsigned long column = static_cast<unsigned long>(std::clamp<int64_t>(h >> 13, 0, kEighthsMask));
  unsigned long row = static_cast<unsigned long>(std::clamp<int64_t>(v >> 13, 0, kEighthsMask));
  return row << 4 | column << 18 | kConvertedKind;
}

void TMainTabletDriver::Sample() {
  int64_t now = Now();
  fNextDeadline = now + static_cast<int64_t>(fSamplePeriod);
  if (gTapPending.exchange(false)) {
    long x = gTapX.load();
    long y = gTapY.load();
    if (gHostTabletTapHook == nullptr) {
      HostTabletRawPenDown(x, y);
    } else {
      gHostTabletTapHook(x, y, true);
    }
    gTapActive = true;
    gTapStartSamples = TBCPolledPenDownSamples();
    gTapEnd = now + static_cast<int64_t>(gTapHold.load() * kTimeUnitsPerSecond / 1000);
    gTapLimit = now + static_cast<int64_t>(kTapLimitUnits);
  } else if (gTapActive.load() && now >= gTapEnd.load()) {
    bool tooFewSamples = TBCPolledPenDownSamples() - gTapStartSamples.load() < gTapMinimumSamples.load();
    if (!tooFewSamples || now >= gTapLimit.load()) {
      gTapActive = false;
      if (gHostTabletTapHook == nullptr)
        HostTabletRawPenUp();
      else
        gHostTabletTapHook(gTapX.load(), gTapY.load(), false);
    }
  }
  long state = fState.load();
  if (state == kTabletBypassed || state == kTabletShutDown) return;
  // The pen went up and down again since the last sample: the stroke ends where it went up, and the
  // new press starts a stroke of its own below, not a line joined to the last one.
  const unsigned long releases = gReleases.load();
  if (fPenReportedDown && releases != gReleasesSampled && gRawDown.load()) {
    long k = HostTabletFactor();
    TBCInsertTabletSample(Convert(SkewedRaw(gReleaseX.load(), gSkewXFactor.load(), gSkewXOffset.load(), k),
                                  SkewedRaw(gReleaseY.load(), gSkewYFactor.load(), gSkewYOffset.load(), k)),
                          0);
    TBCInsertTabletSample(kSamplePenUp, TicksOf(now));
    fPenReportedDown = false;
    fState = kTabletIdle;
  }
  gReleasesSampled = releases;
  bool pressSample = false;
  if ((gRawDown.load() || gPresses.load() != 0) && !fPenReportedDown) {
    TBCInsertTabletSample(kSamplePenDown, TicksOf(now));
    fPenReportedDown = true;
    fState = kTabletPenDown;
    TBCWakeUpInkerFromInterrupt(0);
    pressSample = gPresses.load() != 0;
  }
  if (fPenReportedDown) {
    long k = HostTabletFactor();
    long rawX = gRawX.load();
    long rawY = gRawY.load();
    bool movedOn = true;
    if (pressSample) {
      // The stroke starts where the press went down; a point the pen has moved to since follows it.
      long pressX = gPressX.load();
      long pressY = gPressY.load();
      TBCInsertTabletSample(Convert(SkewedRaw(pressX, gSkewXFactor.load(), gSkewXOffset.load(), k),
                                    SkewedRaw(pressY, gSkewYFactor.load(), gSkewYOffset.load(), k)),
                            0);
      movedOn = rawX != pressX || rawY != pressY;
    }
    if (movedOn) {
      long x = SkewedRaw(rawX, gSkewXFactor.load(), gSkewXOffset.load(), k);
      long y = SkewedRaw(rawY, gSkewYFactor.load(), gSkewYOffset.load(), k);
      TBCInsertTabletSample(Convert(x, y), 0);
    }
  }
  if (!gRawDown.load() && fPenReportedDown) {
    gPresses = 0;
    TBCInsertTabletSample(kSamplePenUp, TicksOf(now));
    fPenReportedDown = false;
    fState = kTabletIdle;
    TBCWakeUpInkerFromInterrupt(0);
  }
}

namespace {

[[maybe_unused]] const bool kInkerIdleHookInstalled = (gInkerHostIdleHook = InkerIdle, true);

}  // namespace
