// The inker task: the world that serves pen input when the kernel's task world runs. It wakes when the
// tablet ring receives samples, annotates the ring's words for the stroke builder, draws live ink
// under the pen, runs the stroke builder and tells the view world that strokes progressed; it also
// keeps the live-ink pen modes, the busy box and the tablet calibration. Other tasks reach it only
// through its port: every request here does nothing when no inker runs.
#pragma once

#include <cstdint>

#include "graphics/PixelMaps.h"
#include "graphics/Rectangles.h"
#include "kernel/AppWorld.h"
#include "kernel/TimerQueue.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/TabletBuffer.h"

// An inker request (32 bytes; 52 with a calibration after the data word):
//   +0   event class 'velt'   +8 event id 'inkr'
//   +16  command (64 bits)    +24 data (64 bits)
//   +32  a `Calibration` (commands 22 and 23) or the live-ink rectangle (the reply of command 7)
struct InkerRequest {
  uint64_t eventClass;
  uint64_t eventId;
  uint64_t command;
  uint64_t data;
  union {
    Calibration calibration;
    Rect inked;
  } extra;
};
// The event id of inker requests and of the progress messages the inker sends to the view world
// (both of event class 'velt').
constexpr unsigned long kInkerEventId = 0x696E6B72;  // 'inkr'
constexpr unsigned long kInkerRequestSize = 32;
constexpr unsigned long kInkerCalibrationRequestSize = 52;
constexpr unsigned long kInkerOffReplySize = 40;

constexpr uint64_t kInkerPenActivity = 2;
constexpr uint64_t kInkerLCDEntry = 4;
constexpr uint64_t kInkerCalibrate = 5;
constexpr uint64_t kInkerOff = 7;
constexpr uint64_t kInkerSetPenModeFirst = 8;
constexpr uint64_t kInkerSetPenModeLast = 11;
constexpr uint64_t kInkerSetNextPenModeFirst = 12;
constexpr uint64_t kInkerSetNextPenModeLast = 16;
constexpr uint64_t kInkerGetPenMode = 20;
constexpr uint64_t kInkerGetNextPenMode = 21;
constexpr uint64_t kInkerGetCalibration = 22;
constexpr uint64_t kInkerSetCalibration = 23;
constexpr uint64_t kInkerHobble = 29;
constexpr uint64_t kInkerRecalibrationNeeded = 33;
constexpr uint64_t kBusyBoxFirst = 51;
constexpr uint64_t kBusyBoxShow = 51;
constexpr uint64_t kBusyBoxHide = 52;
constexpr uint64_t kBusyBoxCancel = 53;
constexpr uint64_t kBusyBoxPending = 54;
constexpr uint64_t kBusyBoxCancelToo = 55;
constexpr uint64_t kBusyBoxLast = 55;

constexpr unsigned long kInkerIdlePeriod = 50 * 3686;    // clock units: 50 ms
constexpr unsigned long kBusyBoxSendTimeout = 11059200;  // clock units: 3 s
constexpr unsigned long kBusyBoxDelay = 3686000;         // clock units: just under 1 s
constexpr uint8_t kInkerStartPenMode = 2;

// What the last ring word read by the inker was.
constexpr uint8_t kInkerReadPenDown = 0;
constexpr uint8_t kInkerReadOther = 1;
constexpr uint8_t kInkerReadPoint = 2;
constexpr uint8_t kInkerReadPenUp = 3;

class TInker;
extern TInker* gInker;
extern TUPort* gTheInkerPort;

// The busy indicator: shown at once, hidden, or shown when its timer falls due (state -1).
class TBusyBox : public TTimerElement {
 public:
  explicit TBusyBox(TTimerQueue* queue);
  ~TBusyBox() override;
  long DoCommand(long command);
  void Timeout() override;
  void ShowBusyBox();
  void HideBusyBox();

  PixelMap fSave{};
  long fState = 0;
};

// A private bit buffer of 4096 pixels through which live ink reaches the screen in small blits.
class TLiveInker {
 public:
  ~TLiveInker();
  long Init();
  void ResetAccumulator();
  bool AddPoint(Point point, Point pen);
  void StartLiveInk();
  void InkLine(Point a, Point b, Point pen);
  void StopLiveInk();
  bool MapLCDExtent(const Rect* in, Rect* out);

  char* fBuffer = nullptr;
  PixelMap fPixelMap{};
  Rect fAccumulated{};
  long fCount = 0;
  long fVerticalAlign = 1;
  long fHorizontalAlign = 1;
  long fBufferSize = 0;
  long fDepthShift = 0;

 private:
  // The rectangle aligned outwards; whether its pixels fit the buffer.
  bool Aligned(const Rect& in, Rect* out) const;
};

class TInkerEventHandler : public TAEventHandler {
 public:
  ~TInkerEventHandler() override;
  void AEHandlerProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;
  void AECompletionProc(TUMsgToken*, unsigned long*, TAEvent*) override {}
  void IdleProc(TUMsgToken* token, unsigned long* size, TAEvent* event) override;

  TBusyBox* fBusyBox = nullptr;

 private:
  // The idle timer stays off once the pen is quiet: nothing pumped, pen up read, ring empty, tablet
  // in one of the quiet states.
  bool Quiet(bool pumped, bool bypassQuiet);
};

class TInker : public TAppWorld {
 public:
  unsigned long GetSizeOf() override { return sizeof(TInker); }
  long MainConstructor() override;
  void MainDestructor() override;
  long IInker();

  void SetVeltPort(TUPort* port) { fViewWorldPort = port; }
  void SendVeltIdle();
  uint8_t GetCurrentPenMode() const { return fCurrentPenMode; }
  void SetCurrentPenMode(uint8_t mode) { fCurrentPenMode = mode; }
  uint8_t GetNextPenMode() const { return fNextPenMode; }
  void SetNextPenMode(uint8_t mode) { fNextPenMode = mode; }
  bool TestForCalibrationNeeded();
  void PresCalibrate() {}

  // Reads and annotates one ring word; false when the inker's part of the ring is empty.
  bool Convert();
  void LCDEntry();
  void DrawInk(Point from, Point to, Rect* drawn, short unused);
  long Calibrate(unsigned long limit);
  long GetRawPoint(unsigned long* rawX, unsigned long* rawY, short x, short y, unsigned long limit);
  static void InsertionSort(unsigned long* array, unsigned long n, unsigned long value);

  TInkerEventHandler* fEventHandler = nullptr;
  TUAsyncMessage* fAsyncMessage = nullptr;
  TUPort* fViewWorldPort = nullptr;
  Fixed fLastX = -1;
  Fixed fLastY = 0;
  Fixed fCurrentX = 0;
  Fixed fCurrentY = 0;
  uint8_t fCurrentPenMode = kInkerStartPenMode;
  uint8_t fNextPenMode = kInkerStartPenMode;
  uint8_t fPressure = 0;
  uint8_t fState = kInkerReadPenUp;
  Rect fLiveInkRect{};
  uint64_t fProgress[4] = {};
  TLiveInker fLiveInker;
};

// The stroke the stroke builder fills: it also remembers its first point and the last point drawn.
class TSStroke : public TStroke {
 public:
  static TSStroke* Make(unsigned long count);
  long AddPoint(TabPt* point) override;

  Point fFirstPoint{-1, -1};
  Point fLastDrawn{-1, -1};
  uint8_t fDrawn = 0;
};

// Starts the inker task, whose progress messages go to the view world's port.
long StartInker(TUPort* viewWorldPort);
// The inker's port, looked up once at the name server; null while no inker runs.
TUPort* InkerPort();
// Sends a request to the inker and waits for its reply; the send's error, else 0 with the reply.
long InkerRPC(InkerRequest* request, unsigned long size, unsigned long* replySize);

// The busy box request (commands 51-55) as views send it through their `BusyBoxSend`: a plain send
// that waits at most 3 seconds for the inker to take it.
void InkerBusyBoxSend(long command);
void HobbleTablet();
void InkerOffUnHobbled(Rect* inked);
void InkerOff(Rect* inked);
void InkThem();

// Forwarders for the recognizers.
void TabInit();
void TabOn();
bool GetTabPt(TabPt* point);
bool LastTabPt(const TabPt* point);
unsigned long GetDownTime();
unsigned long GetUpTime();
void GetTabScale(FPoint* scale);
void InsertArmisticeSamples();
