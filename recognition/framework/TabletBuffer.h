// The tablet sample ring, its polling mode, the point collector that feeds the stroke builder, and
// the tablet driver interface with the free functions that forward to the current driver.
//
// The ring has one writer (the driver's sampler, or host code feeding it) and two readers in order,
// the inker and the stroke builder; each index is written by one party only and insertion checks for
// room against the slowest reader, so no lock is taken. A multi-word record is written whole or not
// at all.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/FixedMath.h"
#include "base/Protocols.h"
#include "graphics/Rectangles.h"
#include "recognition/framework/Strokes.h"

class TUPort;

// ----- Sample words -----
//
// A sample word (kept in a 64-bit slot, 32 bits meaningful):
//   bits 0-3    kind: 0-7 a point whose pressure is the kind, 13 pen-down, 14 pen-up, 15 nothing
//               (8-12 are not produced and count as nothing)
//   bits 4-17   y in eighths of a pixel
//   bits 18-31  x in eighths of a pixel
//
// Records in the ring:
//   point     the sample word
//   pen-down  13, its time in ticks
//   pen-up    14, its time, 0x14000000, the time again (the inker rewrites words 1 and 3)
//   nothing   15
constexpr unsigned long kSampleKindMask = 0xF;
constexpr unsigned long kSampleLastPoint = 7;
constexpr unsigned long kSamplePenDown = 13;
constexpr unsigned long kSamplePenUp = 14;
constexpr unsigned long kSampleNothing = 15;
constexpr unsigned long kPenUpThirdWord = 0x14000000;
constexpr unsigned long kTickTimeMask = 0x7FFFFFFF;  // times are ticks in 31 bits

constexpr unsigned long kTabletRingSize = 250;

// Results.
constexpr long kTabletBufferFull = -56006;
constexpr long kTabletNoNewSample = -56007;
constexpr unsigned char kTabletNoDriver = 235;

inline unsigned long SampleKind(unsigned long word) {
  return word & kSampleKindMask;
}
inline bool IsPointSample(unsigned long word) {
  return SampleKind(word) <= kSampleLastPoint;
}
// A point word's coordinates as 16.16 pixels.
inline Fixed SampleWordX(unsigned long word) {
  return static_cast<Fixed>((word >> 5) & 0x7FFE000);
}
inline Fixed SampleWordY(unsigned long word) {
  return static_cast<Fixed>((word << 9) & 0x7FFE000);
}

// ----- The ring -----
extern unsigned long gTabletRing[kTabletRingSize];
extern std::atomic<unsigned long> gTabData;             // the writer: next slot to write
extern std::atomic<unsigned long> gTabletInkerIndex;    // next slot the inker reads
extern std::atomic<unsigned long> gTabletStrokerIndex;  // next slot the point collector reads

long TBCInsertTabletSample(unsigned long word, unsigned long time);
long InsertTabletSample(unsigned long word, unsigned long time);
void TBCWakeUpInker(unsigned long delayMilliseconds);
void TBCWakeUpInkerFromInterrupt(unsigned long delayMilliseconds);
void TBCTabletBufferInit(TUPort* inkerPort);
// Ticks of the kernel clock in 31 bits, the time of a record inserted with time 0.
unsigned long TabletTickTime();

bool TabletBufferEmpty();
void FlushTabletBuffer();
bool InkerBufferEmpty();
void FlushInkerBuffer();
unsigned long GetInkerData();
void SetInkerData(unsigned long word);
void SetInkerData(unsigned long word, unsigned long n);
void IncInkerIndex(unsigned long n);
bool StrokerBufferEmpty();
unsigned long GetStrokerData();
unsigned long GetStrokerData(unsigned long n);
void IncStrokerIndex(unsigned long n);
// The same under the names of the ring's own module.
bool TBCTabletBufferEmpty();
void TBCFlushTabletBuffer();
bool TBCInkerBufferEmpty();
void TBCFlushInkerBuffer();
unsigned long TBCGetInkerData();
void TBCSetInkerData(unsigned long word);
void TBCSetInkerData(unsigned long word, unsigned long n);
void TBCIncInkerIndex(unsigned long n);
bool TBCStrokerBufferEmpty();
unsigned long TBCGetStrokerData();
unsigned long TBCGetStrokerData(unsigned long n);
void TBCIncStrokerIndex(unsigned long n);

// ----- Polling -----
void SetTabletPolling(unsigned char on);
unsigned char GetTabletPolling();
long PollTablet(long* x, long* y, unsigned long* kind, unsigned char* penUp);
long TBCPollTablet(long* x, long* y, unsigned long* kind, unsigned char* penUp);
unsigned long TBCPolledPenDownSamples();

// ----- The point collector -----
// States: waiting for a pen-down, pen-down read without a point yet, inside a stroke.
constexpr long kCollectorWaiting = 3;
constexpr long kCollectorDown = 6;
constexpr long kCollectorInStroke = 4;
// The x of the point that ends a stroke.
constexpr Fixed kEndOfStroke = -1;

void xTabInit();
void xTabOn();
bool xGetTabPt(TabPt* point);
bool xLastPoint(const TabPt* point);
unsigned long xGetDownTime();
unsigned long xGetUpTime();
void xGetTabScale(FPoint* scale);
long CollectorState();
void SetCollectorState(long state);  // for start-up and tests: 3 waits for a pen-down

// ----- Calibration -----
// A tablet coordinate t maps to offset + scale x t. The script form is a binary of 20 bytes: the four
// numbers as big-endian 16.16 (x scale, y scale, x offset, y offset), then the four flag bytes.
struct Calibration {
  int32_t xScale;
  int32_t yScale;
  int32_t xOffset;
  int32_t yOffset;
  uint8_t flags[4];
};
static_assert(sizeof(Calibration) == 20);

// ----- The tablet driver interface -----
class TTabletDriver : public TProtocol {
 public:
  static TTabletDriver* New(const char* implementationName);

  virtual long Init(const Rect& bounds) = 0;
  virtual void WakeUp() = 0;
  virtual long ShutDown() = 0;
  virtual void TabletIdle() = 0;
  virtual unsigned long GetSampleRate() = 0;
  virtual void SetSampleRate(unsigned long period) = 0;
  virtual void GetTabletCalibration(Calibration* calibration) = 0;
  virtual void SetTabletCalibration(const Calibration& calibration) = 0;
  virtual void SetDoingCalibration(unsigned char on, unsigned long* orientation) = 0;
  virtual long GetTabletResolution(long* x, long* y) = 0;
  virtual void TabSetOrientation(long orientation) = 0;
  virtual long GetTabletState() = 0;
  virtual long GetFingerInputState(unsigned char* state) = 0;
  virtual long SetFingerInputState(unsigned char state) = 0;
  virtual long RecalibrateTabletAfterRotate() = 0;
  virtual bool TabletNeedsRecalibration() = 0;
  virtual long StartBypassTablet() = 0;
  virtual long StopBypassTablet() = 0;
  virtual long ReturnTabletToConsciousness(unsigned long, unsigned long, unsigned long) = 0;
};

extern TTabletDriver* gTabletDriver;

// What forwarders answer without a driver.
constexpr unsigned long kDefaultSamplePeriod = 46080;  // clock units: 12.5 ms
constexpr long kDefaultTabletResolution = 800 << 16;   // 800.0 dots per inch

unsigned char TabInitialize(const Rect& bounds, TUPort* inkerPort);
void TabBoot();
long TabWakeUp();
long TabShutDown();
long TabletIdle();
unsigned long GetSampleRate();
long SetSampleRate(unsigned long period);
long GetTabletCalibration(Calibration* calibration);
long SetTabletCalibration(const Calibration& calibration);
long SetDoingCalibration(unsigned char on, unsigned long* orientation);
long GetTabletResolution(long* x, long* y);
long TabSetOrientation(long orientation);
long GetTabletState();
bool TabletNeedsRecalibration();
long StartBypassTablet();
long StopBypassTablet();
