/*
 * Turns tablet samples into ink on the screen and answers the requests that other tasks send to
 * the inker. A pen-activity request or the idle timer enters the event handler, which runs the
 * tablet and calls LCDEntry; that loop lets Convert consume and annotate ring words and hands
 * points to DrawInk. DrawInk gathers nearby points into one batch and passes it through
 * TLiveInker, whose calls must run in the order reset, add points, start, lines, stop. The handler
 * finds the world's pen modes and ink rectangle through gInker. Client functions such as InkerRPC
 * and InkerBusyBoxSend build a request and send it through the port that InkerPort caches.
 */
#include "recognition/framework/Inker.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "base/Memory.h"
#include "graphics/BusyBox.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "kernel/GenericCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/StrokeQueue.h"
#include "views/core/PenInput.h"

TInker* gInker = nullptr;
TUPort* gTheInkerPort = nullptr;

namespace inker_cpp {
namespace {

constexpr uint64_t kVeltClass = 0x76656C74;  // 'velt'
constexpr uint64_t kInkerId = kInkerEventId;
constexpr unsigned long kInkerName = 0x696E6B72;
constexpr unsigned long kInkerStack = 6000;
constexpr unsigned long kPixelMapPointerFlag = 0x40000000;
constexpr long kLiveInkPixels = 4096;
// A square of this side holds 64 * 64 = 4096 pixels, exactly kLiveInkPixels, so the fallback
// rectangle fits the buffer at the depths DepthShift covers.
constexpr long kFallbackSide = 64;
constexpr long kMaxBatch = 80;
// With the low sides at the largest short and the high sides at the smallest, the first min and
// max against a real rectangle take that rectangle whole.
constexpr short kEmptyLow = 32767;
constexpr short kEmptyHigh = -32768;
constexpr long kBlitCopy = 1;

// The depth starts at 0, and callers treat a result of 0 or less as having no screen to draw on.
long ScreenDepth() {
  long depth = 0;
  GetGrafInfo(kGrafInfoDepth, &depth);
  return depth;
}

// Pixels per byte as a shift for a depth: 3 for 1 bit, 2 for 2, 1 for 4, 0 for 8 and deeper.
long DepthShift(long depth) {
  switch (depth) {
    case 1:
      return 3;
    case 2:
      return 2;
    case 4:
      return 1;
    default:
      return 0;
  }
}

// C++ remainders take the sign of the dividend, so a negative one is lifted into 0..step-1 to
// round towards minus infinity: -3 with step 8 gives r = 5 and the result -8, not 0.
long AlignDown(long value, long step) {
  if (step <= 1) return value;
  long r = value % step;
  if (r < 0) r += step;
  return value - r;
}

// Values already on a step stay put: 16 with step 8 becomes AlignDown(23) = 16, while 13 becomes
// AlignDown(20) = 16.
long AlignUp(long value, long step) {
  if (step <= 1) return value;
  return AlignDown(value + step - 1, step);
}

// Adding half a unit before the shift rounds 16.16 values to the nearest pixel, with halves going
// up: 2.5 gives 3 and -1.5 gives -1. Point takes the vertical value first, hence y before x.
Point Rounded(Fixed x, Fixed y) {
  return Point{static_cast<short>((y + 0x8000) >> 16), static_cast<short>((x + 0x8000) >> 16)};
}

// Value-initializing the request clears the union as well, so no stray stack bytes travel in a
// longer message.
InkerRequest MakeRequest(uint64_t command, uint64_t data) {
  InkerRequest request{};
  request.eventClass = kVeltClass;
  request.eventId = kInkerId;
  request.command = command;
  request.data = data;
  return request;
}

// The hook hands over a const rectangle, so the reply is written to a copy and the caller's
// rectangle stays as it was.
void InkerOffHookEntry(const Rect* inked) {
  Rect r = *inked;
  InkerOff(&r);
}

void InkerOffUnHobbledHookEntry(const Rect* inked) {
  Rect r = *inked;
  InkerOffUnHobbled(&r);
}

}  // namespace
}  // namespace inker_cpp

namespace ikc = inker_cpp;

// ----- Busy box -----

TBusyBox::TBusyBox(TTimerQueue* queue) : TTimerElement(queue, 0) {
  long depth = ikc::ScreenDepth();
  // A row of 32 pixels takes 32 * depth / 8 = 4 * depth bytes, for example 16 bytes at 4 bits per
  // pixel.
  fSave.rowBytes = static_cast<int16_t>(4 * depth);
  fSave.bounds = Rect{0, 0, 32, 32};
  fSave.pixMapFlags = static_cast<unsigned long>(depth) | ikc::kPixelMapPointerFlag;
  fSave.deviceRes = Point{72, 72};
}

TBusyBox::~TBusyBox() {
  // The timer element must leave its queue before the object goes, or the queue could still call
  // Timeout on freed memory.
  Cancel();
}

// The result follows the command and is not always the new state: cancelling returns 1 although
// the box ends hidden, and a command outside the cases returns its offset from kBusyBoxFirst.
long TBusyBox::DoCommand(long command) {
  switch (command) {
    case kBusyBoxShow:
      // Drawing is skipped when the box is already up, so fSave is not handed to a second show
      // before the matching hide.
      if (fState != 1 && ikc::ScreenDepth() > 0) GfxShowBusyBox(&fSave);
      fState = 1;
      return 1;
    case kBusyBoxHide:
      HideBusyBox();
      return 0;
    case kBusyBoxCancel:
    case kBusyBoxCancelToo:
      HideBusyBox();
      Cancel();
      return 1;
    case kBusyBoxPending:
      HideBusyBox();
      // A box that is up is taken down first, then the timer is primed. The state is set to -1
      // last because HideBusyBox has just set it to 0.
      Prime(kBusyBoxDelay);
      fState = -1;
      return -1;
    default:
      return command - static_cast<long>(kBusyBoxFirst);
  }
}

void TBusyBox::Timeout() {
  ShowBusyBox();
}

void TBusyBox::ShowBusyBox() {
  if (fState == 1) return;
  if (ikc::ScreenDepth() > 0) GfxShowBusyBox(&fSave);
  // The state becomes 1 even without a screen, so the state logic runs the same way; HideBusyBox
  // checks the depth again before it draws.
  fState = 1;
}

void TBusyBox::HideBusyBox() {
  // Only a box in state 1 is taken off the screen; in the pending state there is nothing drawn to
  // restore.
  if (fState == 1 && ikc::ScreenDepth() > 0) GfxHideBusyBox(&fSave);
  fState = 0;
}

// ----- Live inker -----

TLiveInker::~TLiveInker() {
  if (fBuffer != nullptr) DisposPtr(fBuffer);
}

// Returns 0, or -10007 when the buffer cannot be allocated. A buffer that already exists is kept,
// and the destructor releases it.
long TLiveInker::Init() {
  long depth = ikc::ScreenDepth();
  fDepthShift = ikc::DepthShift(depth);
  // The capacity is fixed in pixels and converted to bytes by the shift: 512 bytes at 1 bit per
  // pixel, 1024 at 2, 2048 at 4 and 4096 at 8.
  fBufferSize = ikc::kLiveInkPixels >> fDepthShift;
  if (fBuffer == nullptr) fBuffer = NewPtr(fBufferSize);
  if (fBuffer == nullptr) return -10007;
  fPixelMap.baseAddr = fBuffer;
  fPixelMap.pixMapFlags = static_cast<unsigned long>(depth) | ikc::kPixelMapPointerFlag;
  fPixelMap.deviceRes = Point{72, 72};
  ResetAccumulator();
  return 0;
}

void TLiveInker::ResetAccumulator() {
  fAccumulated = Rect{ikc::kEmptyLow, ikc::kEmptyLow, ikc::kEmptyHigh, ikc::kEmptyHigh};
  fCount = 0;
  // The host screen driver blits whole bytes across and single rows down.
  fHorizontalAlign = 1L << fDepthShift;
  // The step is the number of pixels in one byte, 8 at 1 bit and 1 at 8 bits; rows need no
  // rounding, so the vertical step is 1.
  fVerticalAlign = 1;
}

// Writes the aligned rectangle even when it answers false, and MapLCDExtent relies on its top left
// corner then. At 1 bit, left 13 and right 21 become 8 and 24; with 10 rows that is 160 pixels, or
// 20 bytes, which fits in 512. An inverted rectangle is refused.
bool TLiveInker::Aligned(const Rect& in, Rect* out) const {
  out->left = static_cast<short>(ikc::AlignDown(in.left, fHorizontalAlign));
  out->right = static_cast<short>(ikc::AlignUp(in.right, fHorizontalAlign));
  out->top = static_cast<short>(ikc::AlignDown(in.top, fVerticalAlign));
  out->bottom = static_cast<short>(ikc::AlignUp(in.bottom, fVerticalAlign));
  long width = static_cast<long>(out->right) - out->left;
  long height = static_cast<long>(out->bottom) - out->top;
  return width >= 0 && height >= 0 && ((width * height) >> fDepthShift) <= fBufferSize;
}

// Grows the batch rectangle by the pen square whose top left corner is the point. On refusal
// neither the rectangle nor the count changes, so the batch gathered so far can still be drawn and
// the point can open the next one.
bool TLiveInker::AddPoint(Point point, Point pen) {
  Rect square{point.v, point.h, static_cast<short>(point.v + pen.v), static_cast<short>(point.h + pen.h)};
  Rect grown{std::min(fAccumulated.top, square.top), std::min(fAccumulated.left, square.left),
             std::max(fAccumulated.bottom, square.bottom), std::max(fAccumulated.right, square.right)};
  bool inside = grown.top == fAccumulated.top && grown.left == fAccumulated.left &&
                grown.bottom == fAccumulated.bottom && grown.right == fAccumulated.right;
  if (!inside) {
    Rect aligned;
    // The first two points are accepted whatever their distance, because a batch needs two ends
    // for a line; this guarantees progress even when a single segment is too large. StartLiveInk
    // then falls back to a smaller rectangle.
    if (fCount >= 2 && !Aligned(grown, &aligned)) return false;
    fAccumulated = grown;
  }
  ++fCount;
  return true;
}

// False means that the rectangle did not fit and was replaced by a 64 by 64 one at the same
// aligned corner, so ink outside that square is not covered by this blit.
bool TLiveInker::MapLCDExtent(const Rect* in, Rect* out) {
  if (Aligned(*in, out)) return true;
  *out = Rect{out->top, out->left, static_cast<short>(out->top + ikc::kFallbackSide),
              static_cast<short>(out->left + ikc::kFallbackSide)};
  return false;
}

void TLiveInker::StartLiveInk() {
  Rect bounds;
  MapLCDExtent(&fAccumulated, &bounds);
  fPixelMap.bounds = bounds;
  // The row width comes from the aligned bounds before they are clipped to the screen. Clipping
  // can therefore leave spare bytes in a row but never makes a row too short.
  fPixelMap.rowBytes = static_cast<int16_t>((static_cast<long>(bounds.right) - bounds.left) >> fDepthShift);
  PixelMap screen{};
  GetGrafInfo(kGrafInfoPixelMap, &screen);
  fPixelMap.bounds.top = std::max(fPixelMap.bounds.top, screen.bounds.top);
  fPixelMap.bounds.left = std::max(fPixelMap.bounds.left, screen.bounds.left);
  fPixelMap.bounds.bottom = std::min(fPixelMap.bounds.bottom, screen.bounds.bottom);
  fPixelMap.bounds.right = std::min(fPixelMap.bounds.right, screen.bounds.right);
  long height = static_cast<long>(fPixelMap.bounds.bottom) - fPixelMap.bounds.top;
  // Clipping can turn the height negative when the ink lies wholly off the screen; the clamp makes
  // that 0 bytes and also keeps the clear within the buffer.
  long used = std::clamp<long>(height * fPixelMap.rowBytes, 0, fBufferSize);
  if (fBuffer != nullptr && used > 0) std::memset(fBuffer, 0, static_cast<size_t>(used));
}

void TLiveInker::InkLine(Point a, Point b, Point pen) {
  // Bounds that clipping left empty mean there is nothing to draw; StopLiveInk makes the same test
  // before its blit.
  if (fPixelMap.bounds.right <= fPixelMap.bounds.left || fPixelMap.bounds.bottom <= fPixelMap.bounds.top)
    return;
  Rect touched;
  InkerLine(a, b, &touched, pen, &fPixelMap);
}

void TLiveInker::StopLiveInk() {
  if (fPixelMap.bounds.right <= fPixelMap.bounds.left || fPixelMap.bounds.bottom <= fPixelMap.bounds.top)
    return;
  // The blit is bracketed by a block and an unblock of LCD activity, so both calls must stay
  // paired on every path past the test above.
  BlockLCDActivity(1);
  Rect r = fPixelMap.bounds;
  BlitToScreens(&fPixelMap, &r, &r, ikc::kBlitCopy);
  BlockLCDActivity(0);
}

// ----- The inker world -----

long TInker::MainConstructor() {
  // Steps run in dependency order: the base world, the global pointer, the progress message, the
  // tablet, then the handler with its busy box. A missing tablet driver is tolerated, so the task
  // still serves requests; other errors end the start here.
  if (long result = TAppWorld::MainConstructor()) return result;
  gInker = this;
  fAsyncMessage = new TUAsyncMessage;
  fAsyncMessage->Init(0);
  if (long result = IInker(); result != 0 && result != kTabletNoDriver) return result;
  fEventHandler = new TInkerEventHandler;
  fEventHandler->fBusyBox = new TBusyBox(GetTimerQueue());
  fEventHandler->Init(ikc::kInkerId, ikc::kVeltClass);
  fEventHandler->InitIdler(kInkerIdlePeriod, 0, 0);
  return 0;
}

void TInker::MainDestructor() {
  if (fEventHandler != nullptr) {
    // The busy box goes before the handler because the handler holds the only pointer to it here,
    // and its destructor cancels the timer. The base world is torn down last.
    delete fEventHandler->fBusyBox;
    fEventHandler->fBusyBox = nullptr;
    delete fEventHandler;
    fEventHandler = nullptr;
  }
  delete fAsyncMessage;
  fAsyncMessage = nullptr;
  if (gInker == this) gInker = nullptr;
  TAppWorld::MainDestructor();
}

long TInker::IInker() {
  // The ink buffer comes first, so an allocation failure returns before the tablet has been
  // initialized.
  if (long result = fLiveInker.Init()) return result;
  PixelMap screen{};
  GetGrafInfo(kGrafInfoPixelMap, &screen);
  Rect bounds = screen.bounds;
  unsigned char tablet = TabInitialize(bounds, GetMyPort());
  fCurrentPenMode = fNextPenMode = kInkerStartPenMode;
  // The progress message never changes after this: event class, event id, the id again as the
  // command, and zero data. SendVeltIdle sends the same four words each time.
  fProgress[0] = ikc::kVeltClass;
  fProgress[1] = ikc::kInkerId;
  fProgress[2] = ikc::kInkerId;
  fProgress[3] = 0;
  fState = kInkerReadPenUp;
  // -1 marks that there is no previous point, so the next point starts a line of its own.
  fLastX = -1;
  return tablet;
}

// Does nothing until both the view world's port and the message exist. The send does not wait for
// the receiver, and its payload is a member that outlasts this call.
void TInker::SendVeltIdle() {
  if (fViewWorldPort == nullptr || fAsyncMessage == nullptr) return;
  constexpr unsigned long kAsynchronous = 1;
  fViewWorldPort->SendGoo(fAsyncMessage->GetMsgId(), 0, fProgress, sizeof fProgress, 0, kAsynchronous, 1);
}

bool TInker::TestForCalibrationNeeded() {
  return TabletNeedsRecalibration();
}

// Consumes one record and leaves its kind in fState: four words for a pen up, two for a pen down,
// one for anything else. Annotations are written before IncInkerIndex, since their offsets count
// from the record's first word.
bool TInker::Convert() {
  if (InkerBufferEmpty()) return false;
  unsigned long word = GetInkerData();
  unsigned long kind = SampleKind(word);
  if (kind == kSamplePenUp) {
    fState = kInkerReadPenUp;
    // The pen-up record carries the stroke's pen mode above the low byte, and words 2 and 3 carry
    // the ink rectangle as top/left and bottom/right. Going through uint16_t stops a negative left
    // or right from spreading its sign over the other half.
    SetInkerData(static_cast<unsigned long>(fCurrentPenMode) << 8 | kSamplePenUp, 0);
    SetInkerData(static_cast<unsigned long>(static_cast<uint16_t>(fLiveInkRect.top)) << 16 |
                     static_cast<uint16_t>(fLiveInkRect.left),
                 2);
    SetInkerData(static_cast<unsigned long>(static_cast<uint16_t>(fLiveInkRect.bottom)) << 16 |
                     static_cast<uint16_t>(fLiveInkRect.right),
                 3);
    IncInkerIndex(4);
  } else if (kind == kSamplePenDown) {
    fState = kInkerReadPenDown;
    // A mode requested for the next stroke takes effect only here, so a stroke keeps its width
    // unless the current mode is changed directly. This also ends the effect of kInkerOff.
    fCurrentPenMode = fNextPenMode;
    IncInkerIndex(2);
  } else if (kind > kSampleLastPoint) {
    // A word of another kind is overwritten in the ring with kSampleNothing, so later readers of
    // the ring do not meet the original value.
    SetInkerData(kSampleNothing, 0);
    fState = kInkerReadOther;
    IncInkerIndex(1);
  } else {
    fCurrentX = SampleWordX(word);
    fCurrentY = SampleWordY(word);
    fPressure = static_cast<uint8_t>(kind);
    fState = kInkerReadPoint;
    IncInkerIndex(1);
  }
  return true;
}

// Drains the inker's part of the ring, drawing as it goes. View world progress is sent after each
// record except a pen down, and once more at the end, provided RealStrokeTime is not 0.
void TInker::LCDEntry() {
  while (Convert()) {
    if (fState == kInkerReadPenUp) {
      fLastX = -1;
    } else if (fState == kInkerReadPenDown) {
      fLastX = -1;
      fLiveInkRect = Rect{0, 0, 0, 0};
    } else if (fState == kInkerReadPoint && fCurrentPenMode != 0) {
      Point to = ikc::Rounded(fCurrentX, fCurrentY);
      // The first point of a stroke is its own predecessor, which draws a dot the size of the pen.
      // Later points that round to the same pixel draw nothing.
      Point from = fLastX == -1 ? to : ikc::Rounded(fLastX, fLastY);
      if (fLastX == -1 || from.h != to.h || from.v != to.v) {
        Rect drawn;
        DrawInk(from, to, &drawn, 0);
        // The rectangle reset at pen down is empty, so the first drawn one is copied; joining it
        // could pull in the corner at 0,0.
        if (fLiveInkRect.right <= fLiveInkRect.left)
          fLiveInkRect = drawn;
        else
          JoinRect(&fLiveInkRect, &drawn, &fLiveInkRect);
      }
    }
    if (fState == kInkerReadPoint) {
      // DrawInk may have consumed further points and moved fCurrentX and fCurrentY, so the
      // position is stored after drawing. It is also stored while the pen mode is 0, so ink
      // switched on within a stroke continues from the pen and not from an old point.
      fLastX = fCurrentX;
      fLastY = fCurrentY;
    }
    if (fState != kInkerReadPenDown && RealStrokeTime() != 0) SendVeltIdle();
  }
  if (fState != kInkerReadPenDown && RealStrokeTime() != 0) SendVeltIdle();
}

// Draws the segment and as many following ring points as fit one buffer, so several short lines
// cost one blit. The square pen's side is the current mode, and the covered rectangle is reported
// even without a screen.
void TInker::DrawInk(Point from, Point to, Rect* drawn, short) {
  short p = fCurrentPenMode;
  Point pen{p, p};
  Point kept[ikc::kMaxBatch + 2];
  long count = 0;
  fLiveInker.ResetAccumulator();
  fLiveInker.AddPoint(from, pen);
  kept[count++] = from;
  if (fLiveInker.AddPoint(to, pen)) {
    kept[count++] = to;
    // Peeks at each word and consumes it only after AddPoint has accepted it; a refused point or a
    // pen up stays in the ring for Convert. Points on the same pixel as the last one are consumed
    // but not stored. The loop runs only below 80 kept points, which stays within the array.
    while (!InkerBufferEmpty() && count < ikc::kMaxBatch) {
      unsigned long word = GetInkerData();
      if (!IsPointSample(word)) break;
      Point next = ikc::Rounded(SampleWordX(word), SampleWordY(word));
      if (!fLiveInker.AddPoint(next, pen)) break;
      IncInkerIndex(1);
      fCurrentX = SampleWordX(word);
      fCurrentY = SampleWordY(word);
      Point last = kept[count - 1];
      if (next.h != last.h || next.v != last.v) kept[count++] = next;
    }
  }
  *drawn = fLiveInker.fAccumulated;
  if (ikc::ScreenDepth() <= 0) return;
  fLiveInker.StartLiveInk();
  for (long i = 1; i < count; ++i)
    fLiveInker.InkLine(kept[i - 1], kept[i], pen);
  fLiveInker.StopLiveInk();
}

// Inserts one value into n already sorted ones, so the array needs room for n + 1. With 3, 7, 9
// and the value 5, the 9 and 7 move up and the result is 3, 5, 7, 9. Equal values are not moved.
void TInker::InsertionSort(unsigned long* array, unsigned long n, unsigned long value) {
  unsigned long i = n;
  while (i > 0 && array[i - 1] > value) {
    array[i] = array[i - 1];
    --i;
  }
  array[i] = value;
}

// ----- Event handling -----

TInkerEventHandler::~TInkerEventHandler() = default;

// Tablet states 8 and 9 count as quiet only when the caller passes bypassQuiet, which IdleProc
// does and the pen-activity request does not.
bool TInkerEventHandler::Quiet(bool pumped, bool bypassQuiet) {
  long state = GetTabletState();
  bool quietState = state == 0 || (bypassQuiet && (state == 8 || state == 9));
  return !pumped && gInker->fState == kInkerReadPenUp && TabletBufferEmpty() && quietState;
}

// Requests shorter than 32 bytes are ignored. Replies are written into the request itself and sent
// back from the same memory, so each branch reads its input before overwriting it.
void TInkerEventHandler::AEHandlerProc(TUMsgToken*, unsigned long* size, TAEvent* event) {
  auto* request = reinterpret_cast<InkerRequest*>(event);
  TInker* inker = gInker;
  if (inker == nullptr || *size < kInkerRequestSize) return;
  uint64_t command = request->command;
  if (command == kInkerPenActivity) {
    TabletIdle();
    bool pumped = gInkerHostIdleHook != nullptr && gInkerHostIdleHook();
    // With no samples yet, the idle timer takes over the polling; without it nothing here would
    // look at the tablet again until the next request.
    if (TabletBufferEmpty()) {
      StartIdle();
      return;
    }
    inker->LCDEntry();
    if (!Quiet(pumped, false)) StartIdle();
    return;
  }
  if (command == kInkerLCDEntry) {
    inker->LCDEntry();
    return;
  }
  if (command == kInkerCalibrate) {
    // The result is widened as a signed value first, so a negative one keeps its sign in the
    // 64-bit data word.
    request->data = static_cast<uint64_t>(
        static_cast<int64_t>(inker->Calibrate(static_cast<unsigned long>(request->data))));
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    SetReply(kInkerRequestSize, event);
    return;
  }
  if (command == kInkerOff) {
    uint8_t previous = inker->fCurrentPenMode;
    inker->fCurrentPenMode = 0;
    // Modes travel as command numbers: mode 2 is answered as 2 + 7 = 9, which is itself the
    // command that sets mode 2 again. The reply is 40 bytes, the 32-byte request plus the ink
    // rectangle.
    request->command = previous + kInkerOff;
    request->extra.inked = inker->fLiveInkRect;
    SetReply(kInkerOffReplySize, event);
    return;
  }
  if (command >= kInkerSetPenModeFirst && command <= kInkerSetPenModeLast) {
    uint8_t previous = inker->fCurrentPenMode;
    // Commands 8 to 11 become modes 1 to 4; mode 0 has its own command, kInkerOff.
    inker->fCurrentPenMode = static_cast<uint8_t>(command - kInkerOff);
    request->command = previous + kInkerOff;
    SetReply(kInkerRequestSize, event);
    return;
  }
  if (command >= kInkerSetNextPenModeFirst && command <= kInkerSetNextPenModeLast) {
    uint8_t previous = inker->fNextPenMode;
    // Commands 12 to 16 become modes 0 to 4, so here 0 can be chosen for the next stroke as well.
    inker->fNextPenMode = static_cast<uint8_t>(command - kInkerSetNextPenModeFirst);
    request->command = previous + kInkerSetNextPenModeFirst;
    SetReply(kInkerRequestSize, event);
    return;
  }
  if (command == kInkerGetPenMode || command == kInkerGetNextPenMode) {
    request->command = command == kInkerGetPenMode ? inker->fCurrentPenMode + kInkerOff
                                                   : inker->fNextPenMode + kInkerSetNextPenModeFirst;
    SetReply(kInkerRequestSize, event);
    return;
  }
  if (command == kInkerGetCalibration) {
    Calibration calibration{};
    GetTabletCalibration(&calibration);
    request->extra.calibration = calibration;
    // The calibration in force also goes to the kernel's record that survives a restart.
    SetTabletCalibrationData(calibration.xScale, calibration.xOffset, calibration.yScale,
                             calibration.yOffset);
    SetReply(kInkerCalibrationRequestSize, event);
    return;
  }
  if (command == kInkerSetCalibration) {
    // The calibration lies beyond the basic 32 bytes, so the longer size is checked before it is
    // read.
    if (*size >= kInkerCalibrationRequestSize) SetTabletCalibration(request->extra.calibration);
    return;
  }
  if (command == kInkerRecalibrationNeeded) {
    request->data = inker->TestForCalibrationNeeded() ? 1 : 0;
    SetReply(kInkerRequestSize, event);
    return;
  }
  if (command >= kBusyBoxFirst && command <= kBusyBoxLast && fBusyBox != nullptr) {
    fBusyBox->DoCommand(static_cast<long>(command));
    return;
  }
  // 29 (hobbling) and anything else: nothing.
}

// Each run does one round of tablet work and drawing, then asks for another unless the pen is
// quiet, so the timer stops by itself.
void TInkerEventHandler::IdleProc(TUMsgToken*, unsigned long*, TAEvent*) {
  TInker* inker = gInker;
  if (inker == nullptr) return;
  TabletIdle();
  bool pumped = gInkerHostIdleHook != nullptr && gInkerHostIdleHook();
  inker->LCDEntry();
  if (!Quiet(pumped, true)) StartIdle();
}

// ----- Requests -----

long StartInker(TUPort* viewWorldPort) {
  TInker inker;
  inker.SetVeltPort(viewWorldPort);
  long result = inker.Init(ikc::kInkerName, 1, ikc::kInkerStack);
  if (result != 0) return result;
  // The services and hooks are installed only after Init has succeeded, so a failed start leaves
  // them as they were.
  gPenInputServices.busyBoxSend = InkerBusyBoxSend;
  gInkerOffHook = ikc::InkerOffHookEntry;
  gInkerOffUnHobbledHook = ikc::InkerOffUnHobbledHookEntry;
  return 0;
}

// Only a successful lookup is cached; a failure returns null and the next call asks the name
// server again, so callers may run before the inker exists.
TUPort* InkerPort() {
  if (gTheInkerPort != nullptr) return gTheInkerPort;
  TUNameServer nameServer;
  unsigned long id = 0;
  unsigned long spec = 0;
  if (nameServer.Lookup("inkr", "TUPort", &id, &spec) != 0 || id == 0) return nullptr;
  gTheInkerPort = new TUPort(id);
  return gTheInkerPort;
}

// The reply overwrites the request, with room for a whole InkerRequest, so the caller must own a
// full structure even when it sends only 32 bytes. Returns -1 without a port, leaving replySize
// unset.
long InkerRPC(InkerRequest* request, unsigned long size, unsigned long* replySize) {
  TUPort* port = InkerPort();
  if (port == nullptr) return -1;
  unsigned long got = 0;
  long result = port->SendRPCGoo(kLocalOwnMessage, kLocalOwnReplyMemory, &got, request, size, 0, 0, 0,
                                 request, sizeof(InkerRequest));
  if (replySize != nullptr) *replySize = got;
  return result;
}

void InkerBusyBoxSend(long command) {
  TUPort* port = InkerPort();
  if (port == nullptr) return;
  InkerRequest request = ikc::MakeRequest(static_cast<uint64_t>(command), 0);
  port->SendGoo(kLocalOwnMessage, 0, &request, kInkerRequestSize, 0, 0, 0, kBusyBoxSendTimeout);
}

void HobbleTablet() {
  if (InkerPort() == nullptr) return;
  InkerRequest request = ikc::MakeRequest(kInkerHobble, 0);
  InkerRPC(&request, kInkerRequestSize, nullptr);
}

// The caller's rectangle is written only when the call succeeded and the reply was long enough to
// hold one; otherwise it keeps its old value.
void InkerOffUnHobbled(Rect* inked) {
  if (InkerPort() == nullptr) return;
  InkerRequest request = ikc::MakeRequest(kInkerOff, 0);
  unsigned long replySize = 0;
  if (InkerRPC(&request, kInkerRequestSize, &replySize) == 0 && replySize >= kInkerOffReplySize &&
      inked != nullptr)
    *inked = request.extra.inked;
}

// The hobble request goes out before the ink is switched off.
void InkerOff(Rect* inked) {
  HobbleTablet();
  InkerOffUnHobbled(inked);
}

// Calls the world directly in the caller's task instead of sending a request, and does nothing
// while gInker is null.
void InkThem() {
  if (gInker != nullptr) gInker->LCDEntry();
}

// ----- The stroke the builder fills -----

TSStroke* TSStroke::Make(unsigned long count) {
  auto* stroke = new TSStroke;
  if (stroke == nullptr) return nullptr;
  // A stroke that fails to initialize is released through IDispose, and the caller gets null.
  if (stroke->IStroke(count) != 0) {
    stroke->IDispose();
    return nullptr;
  }
  return stroke;
}

long TSStroke::AddPoint(TabPt* point) {
  // Emptiness is tested before the base class adds the point, since afterwards the count no longer
  // tells. If the base class refuses the point, the result is 1 and the remembered points stay
  // unchanged.
  bool first = Count() == 0;
  if (TStroke::AddPoint(point) != 0) return 1;
  Point at{static_cast<short>((point->y + 0x8000) >> 16), static_cast<short>((point->x + 0x8000) >> 16)};
  if (first && Count() > 0) fFirstPoint = at;
  // fDrawn guards the starting value of fLastDrawn: the first point sets it, and later points
  // leave it alone while the flag stays set.
  if (fDrawn == 0) {
    fLastDrawn = at;
    fDrawn = 1;
  }
  return 0;
}

// ----- Forwarders -----

void TabInit() {
  xTabInit();
}

void TabOn() {
  xTabOn();
}

bool GetTabPt(TabPt* point) {
  return xGetTabPt(point);
}

bool LastTabPt(const TabPt* point) {
  return xLastPoint(point);
}

unsigned long GetDownTime() {
  return xGetDownTime();
}

unsigned long GetUpTime() {
  return xGetUpTime();
}

void GetTabScale(FPoint* scale) {
  xGetTabScale(scale);
}

void InsertArmisticeSamples() {}
