// The host pen tablet: a queue of pen samples that lets callers pace their input into the tablet
// sample ring, and `TMainTabletDriver`, whose sampler runs as a simulated interrupt source and turns
// the raw pen state (which an embedding host's input thread may set at any time) into sample words.
// The raw pen state is the only thing shared with other threads; every field of it is atomic, and
// positions are stored before the pen goes down.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/host/HostMachine.h"
#include "recognition/framework/TabletBuffer.h"

class TUTask;

// ----- Hooks into the rest of pen input -----
// The stroke builder's step; null (and answering 0) until it is installed.
extern long (*gStrokeTimeHook)();
// The stroke journal's replay step, run per tick of a host wait; null until installed.
extern void (*gJournalAgentIdleHook)();
// The inker task; null while there is none (as in the command-line program).
extern TUTask* gInkerTask;
// The inker's host idle step, installed at load time: moves queued input into the ring and answers
// whether more waits.
extern bool (*gInkerHostIdleHook)();
// Shows a calibration target at a screen point; the host tablet installs its own.
extern void (*gInkerCalibrationTargetHook)(short x, short y);
// An embedding host's simulated tap: called with down true to press at (x, y), false to release.
// Without it the sampler presses the raw pen itself.
extern void (*gHostTabletTapHook)(long x, long y, bool down);

// ----- The host pen queue -----
constexpr unsigned long kHostTabletQueueSize = 4096;
constexpr long kHostTabletPenPressure = 3;  // the kind of a pen-down's first point

// A point word from whole pixels, each clamped to 0..2047.
unsigned long HostTabletSample(long x, long y, unsigned long pressure);

void HostTabletInit();
// Stops the host tablet: its driver is deleted, the wait no longer pumps it and the sample ring is
// emptied.
void HostTabletDone();
void HostTabletRegisterDriver();
class TMainTabletDriver;
TMainTabletDriver* HostTabletMakeDriver();

void HostTabletPenDown(long x, long y, unsigned long time);
void HostTabletPenMove(long x, long y, unsigned long pressure);
void HostTabletPenUp(unsigned long time);

void HostTabletSetPaced(unsigned char paced);
void HostTabletQueuePenDown(long x, long y, unsigned long time);
void HostTabletQueuePenMove(long x, long y, unsigned long pressure);
void HostTabletQueuePenUp(unsigned long time);
void HostTabletQueueNothing();
unsigned long HostTabletQueued();
bool HostTabletPump();
long HostTabletWait(long ticks);
void HostTabletSettle();

// ----- Raw input from an embedding host (any thread) -----
void HostTabletRawPenDown(long x, long y);
void HostTabletRawPenDownFine(long x, long y);
void HostTabletRawPenMove(long x, long y);
void HostTabletRawPenMoveFine(long x, long y);
void HostTabletRawPenUp();
// Whether the raw pen is down or a press is yet to be sampled.
bool HostTabletRawPenActive();
void HostTabletRawTap(long x, long y, unsigned long holdMilliseconds);
void HostTabletCalibrationTarget(short x, short y);
bool HostTabletCalibrationTargetAt(long* x, long* y);
void HostTabletAutoCalibrate(unsigned char on);
void HostTabletSetSkew(double xOffset, double yOffset, double xFactor, double yFactor);
bool HostTabletBypassed();
bool HostTabletDriverBypassed();
long HostTabletDriverState();
unsigned long HostTabletShutDowns();

// ----- The host's tablet driver -----
constexpr long kTabletIdle = 0;
constexpr long kTabletPenDown = 1;
constexpr long kTabletBypassed = 8;
constexpr long kTabletShutDown = 9;

// Raw tablet coordinates run 0 to 4095 (host pixels times the tablet factor).
constexpr long kRawTabletLimit = 4095;
// A simulated tap ends 10 seconds after it began whatever its minimum samples.
constexpr uint64_t kTapLimitUnits = 10 * kTimeUnitsPerSecond;

// Raw tablet units per host pixel by the screen's larger dimension: 8 below 512, 4 below 1024, 2 below
// 2048, else 1.
long HostTabletFactor();

class TMainTabletDriver : public TTabletDriver {
 public:
  static const TClassInfo kClassInfo;

  void New();
  void Delete();

  long Init(const Rect& bounds) override;
  void WakeUp() override;
  long ShutDown() override;
  void TabletIdle() override {}
  unsigned long GetSampleRate() override { return fSamplePeriod; }
  void SetSampleRate(unsigned long period) override { fSamplePeriod = period; }
  void GetTabletCalibration(Calibration* calibration) override { *calibration = fCalibration; }
  void SetTabletCalibration(const Calibration& calibration) override { fCalibration = calibration; }
  void SetDoingCalibration(unsigned char on, unsigned long* orientation) override;
  long GetTabletResolution(long* x, long* y) override;
  void TabSetOrientation(long orientation) override { fOrientation = orientation; }
  long GetTabletState() override { return fState.load(); }
  long GetFingerInputState(unsigned char*) override { return 0; }
  long SetFingerInputState(unsigned char) override { return 0; }
  long RecalibrateTabletAfterRotate() override { return 0; }
  bool TabletNeedsRecalibration() override { return false; }
  long StartBypassTablet() override;
  long StopBypassTablet() override;
  long ReturnTabletToConsciousness(unsigned long, unsigned long, unsigned long) override { return 0; }

  // The sample word of a raw tablet coordinate.
  unsigned long Convert(long x, long y);
  // One run of the sampler.
  void Sample();
  int64_t NextDeadline() const { return fNextDeadline.load(); }
  void SetNextDeadline(int64_t when) { fNextDeadline = when; }

  Calibration fCalibration{};
  std::atomic<bool> fDoingCalibration{false};
  std::atomic<long> fState{kTabletIdle};
  long fOrientation = 0;
  unsigned long fSamplePeriod = kDefaultSamplePeriod;
  Rect fBounds{0, 0, 0, 0};
  std::atomic<bool> fPenReportedDown{false};
  std::atomic<int64_t> fNextDeadline{0};
};

// The current host driver (null when none).
TMainTabletDriver* HostTabletCurrentDriver();
