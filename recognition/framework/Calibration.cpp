/*
 * Calibrates the tablet from two sides. CalibrateInker and the script functions send requests to
 * the inker's port and read the answer from the same record. On the inker's side TInker::Calibrate
 * prepares the tablet and runs ReadCalibrationTargets, which shows a screen, has GetRawPoint wait
 * for a steady pen, fits both axes and tests them on a third target. GetRawPoint reaches the
 * screen through gCalibrationPort, which is set just while the rounds run. gInkerCalibrated
 * decides whether CheckTabletCalibration asks the inker first or calibrates at once.
 */
#include "recognition/framework/Calibration.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "base/Exceptions.h"
#include "graphics/GrafPorts.h"
#include "graphics/ScreenBridge.h"
#include "graphics/Shapes.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/ScriptCalls.h"
#include "kernel/NameServer.h"
#include "kernel/UserTasks.h"
#include "kernel/UserTime.h"
#include "kernel/host/KernelErrors.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "recognition/framework/CalibrationScreens.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/Inker.h"
#include "recognition/framework/RecConfig.h"
#include "views/core/RootView.h"

// Set by a successful CalibrateInker, by a saved calibration that loads, or by the start-up marker
// alone, which then keeps CheckTabletCalibration from calibrating unasked.
uint8_t gInkerCalibrated = 0;

const char* const kCalibrationScreens[3][6] = {
    {"Your Veltor device needs to be calibrated", "to the way you naturally hold a pen.",
     "Hold the Veltor pen on the center", "of the X in the corner above until it",
     "darkens and then lift the pen.", ""},
    {"Now repeat on the center of the X", "in the corner below.", "", "", "", ""},
    {"To confirm the pen is correctly", "aligned, hold the pen on the center", "of this last X.", "", "", ""},
};

namespace calibration_cpp {
namespace {

constexpr long kSteadySamples = 20;
// In raw tablet units, and exclusive: a spread of 24 is steady, 25 is not.
constexpr unsigned long kSteadySpread = 25;
constexpr unsigned long kWaitStep = 3686400;  // clock units: 1 second
constexpr unsigned long kPollSleep = 18430;   // clock units: 5 ms
constexpr long kCheckTolerance = 10;          // pixels
// At 3686400 clock units a second, 600 seconds make 2211840000, which still fits an unsigned
// 32-bit value.
constexpr unsigned long kMaxSleepSeconds = 600;
constexpr unsigned long kRawFieldMask = 0x3FFF;
constexpr uint8_t kCalibratedFlags[4] = {1, 1, 0, 0};
constexpr char kNoCalibrateMarker[] = "bootNoCalibrate";
constexpr unsigned long kPowerOffPending = 0x7070656E;  // 'ppen'

void PutBig(char* p, int32_t value) {
  auto v = static_cast<uint32_t>(value);
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

int32_t GetBig(const char* p) {
  // The step through uint8_t stops a byte of 0x80 or more from being sign-extended and spoiling
  // the bytes above it when char is signed.
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(p[i])); };
  return static_cast<int32_t>(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

InkerRequest Request(uint64_t command, uint64_t data) {
  InkerRequest request{};
  request.eventClass = 0x76656C74;  // 'velt'
  request.eventId = 0x696E6B72;     // 'inkr'
  request.command = command;
  request.data = data;
  return request;
}

// Maps a raw coordinate through an axis fit, rounded to whole pixels.
long MapRaw(long raw, int32_t scale, int32_t offset) {
  // The sum is made in 64 bits, and 0x8000 is one half in 16.16. Scale 0x8000 (0.5), offset 655360
  // (10.0) and raw 101 come to 60.5, which gives 61.
  int64_t v = static_cast<int64_t>(offset) + static_cast<int64_t>(scale) * raw;
  return static_cast<long>((v + 0x8000) >> 16);
}

// Calls a ROM function without arguments; nil when it is missing or fails.
Ref CallROMFunction(long index) {
  // Nil does not tell the cases apart: the function may be missing, may have thrown, or may have
  // returned nil itself.
  RefVar function(RecROMObject(index));
  if (ISNIL(function.Get())) return NILREF;
  Ref result = NILREF;
  TExceptionHandler handler;
  if (handler.Run([&] { result = DoBlock(function, RefVar(MakeArray(0))); }) != nullptr) return NILREF;
  return result;
}

// The answer of command 33 when the inker answers: positive means recalibration is needed.
bool AskRecalibration(long* answer) {
  // The result says whether the inker answered, not what it said; on false the caller's answer is
  // left as it was.
  if (InkerPort() == nullptr) return false;
  InkerRequest request = Request(kInkerRecalibrationNeeded, 0);
  if (InkerRPC(&request, kInkerRequestSize, nullptr) != 0) return false;
  *answer = static_cast<long>(static_cast<int64_t>(request.data));
  return true;
}

void DirtyRootView() {
  if (gRootView != nullptr) gRootView->Dirty(nullptr);
}

// The screen's port while calibration runs. Other tasks run while the procedure waits for the pen, and
// the current port is shared by every task, so the port is made current only around each drawing and
// the one before it put back at once. Without a screen nothing is drawn.
class TCalibrationPort {
 public:
  TCalibrationPort() {
    fDrawing = gfxGlobals.screenBits.baseAddr != nullptr;
    if (!fDrawing) return;
    // Opening a port also makes it the current one, so the port in use before is put back straight
    // away.
    GrafPort* previous = GetCurrentPort();
    OpenPort(&fPort);
    SetPort(previous);
  }
  ~TCalibrationPort() {
    if (!fDrawing) return;
    Draw([&] { EraseRect(&fPort.portRect); });
    ClosePort(&fPort);
  }
  TCalibrationPort(const TCalibrationPort&) = delete;
  TCalibrationPort& operator=(const TCalibrationPort&) = delete;

  // Without a drawing port the screen's own bounds still let the targets be laid out.
  Rect Bounds() const { return fDrawing ? fPort.portRect : gfxGlobals.screenBits.bounds; }

  template <typename Body>
  void Draw(Body&& body) {
    if (!fDrawing) return;
    GrafPort* previous = GetCurrentPort();
    SetPort(&fPort);
    body();
    SetPort(previous);
  }

 private:
  GrafPort fPort{};
  bool fDrawing = false;
};

// The port of the calibration in progress, for the reads of its targets; null between calibrations.
TCalibrationPort* gCalibrationPort = nullptr;

template <typename Body>
void DrawOnCalibrationScreen(Body&& body) {
  // GetRawPoint draws through this, so outside a calibration it still reads the pen and just draws
  // nothing.
  if (gCalibrationPort != nullptr) gCalibrationPort->Draw(body);
}

// The procedure's rounds on the screen's port: the three screens and their targets, the fit and its
// check on the third, repeated until the check passes; the screen is erased at the end in every case.
long ReadCalibrationTargets(TInker* inker, unsigned long limit, unsigned long o0, Calibration* calibration) {
  TCalibrationPort screen;
  // The pointer refers to a local object, so it must be null again before the return. Every way
  // out of the loop is a break for that reason; a return inside it would leave the pointer
  // dangling.
  gCalibrationPort = &screen;
  const Rect port = screen.Bounds();
  const CalibrationLayout layout = LayOutCalibration(port);
  const long x1 = layout.targets[0].h;
  const long y1 = layout.targets[0].v;
  const long x2 = layout.targets[1].h;
  const long y2 = layout.targets[1].v;
  const long t3x = layout.targets[2].h;
  const long t3y = layout.targets[2].v;
  auto show = [&](long which) { screen.Draw([&] { DrawCalibrationScreen(which, port, layout.textTop); }); };
  auto read = [&](unsigned long* rx, unsigned long* ry, long x, long y) {
    long result = inker->GetRawPoint(rx, ry, static_cast<short>(x), static_cast<short>(y), limit);
    // Flushed after each target, so that samples left over from one are not taken for the next.
    FlushTabletBuffer();
    return result;
  };
  auto fit = [](unsigned long ra, long sa, unsigned long rb, long sb, int32_t* scale, int32_t* offset) {
    FitCalibrationAxis(static_cast<long>(ra), sa, static_cast<long>(rb), sb, scale, offset);
  };
  long result = 0;
  for (;;) {
    unsigned long r1x = 0, r1y = 0, r2x = 0, r2y = 0, r3x = 0, r3y = 0;
    show(0);
    if ((result = read(&r1x, &r1y, x1, y1)) != 0) break;
    show(1);
    if ((result = read(&r2x, &r2y, x2, y2)) != 0) break;
    // Equal raw readings would make FitCalibrationAxis divide by zero, so one of them is moved by
    // a single unit.
    if (r2x == r1x) ++r2x;
    if (r2y == r1y) ++r2y;
    long orientation = 0;
    GetGrafInfo(kGrafInfoOrientation, &orientation);
    // Quarter turns since calibration began, brought into 0 to 3 because % keeps the sign in C++:
    // from 3 to 0 gives -3, then 1.
    long d = ((orientation - static_cast<long>(o0)) % 4 + 4) % 4;
    long expectX = t3x;
    long expectY = t3y;
    // The raw axes stay with the tablet while the screen turns, so odd turns fit raw x to screen
    // y, and a mirrored axis swaps its two readings. The third target lies 3/4 across and 1/4
    // down, and the expected point follows it. With corners (10, 10) and (310, 470) it is (235,
    // 125) for no turn, (125, 85) for one, (85, 355) for two and (355, 235) for three.
    switch (d) {
      case 0:
        fit(r1x, x1, r2x, x2, &calibration->xScale, &calibration->xOffset);
        fit(r1y, y1, r2y, y2, &calibration->yScale, &calibration->yOffset);
        break;
      case 1:
        fit(r1x, y1, r2x, y2, &calibration->xScale, &calibration->xOffset);
        fit(r2y, x1, r1y, x2, &calibration->yScale, &calibration->yOffset);
        expectX = y1 + (y2 - y1) / 4;
        expectY = x1 + (x2 - x1) / 4;
        break;
      case 2:
        fit(r2x, x1, r1x, x2, &calibration->xScale, &calibration->xOffset);
        fit(r2y, y1, r1y, y2, &calibration->yScale, &calibration->yOffset);
        expectX = x1 + (x2 - x1) / 4;
        expectY = y1 + 3 * (y2 - y1) / 4;
        break;
      default:
        fit(r2x, y1, r1x, y2, &calibration->xScale, &calibration->xOffset);
        fit(r1y, x1, r2y, x2, &calibration->yScale, &calibration->yOffset);
        expectX = y1 + 3 * (y2 - y1) / 4;
        expectY = t3x;
        break;
    }
    // The caller's record is filled before the check and also in rounds that fail, so it counts
    // only when the result is 0.
    std::copy(std::begin(kCalibratedFlags), std::end(kCalibratedFlags), calibration->flags);
    show(2);
    if ((result = read(&r3x, &r3y, t3x, t3y)) != 0) break;
    long mx = MapRaw(static_cast<long>(r3x), calibration->xScale, calibration->xOffset);
    long my = MapRaw(static_cast<long>(r3y), calibration->yScale, calibration->yOffset);
    // Both axes must be within 10 pixels, the limit included: an expected 235 accepts 225 to 245.
    // Otherwise the loop starts over with the first screen.
    if (std::labs(mx - expectX) <= kCheckTolerance && std::labs(my - expectY) <= kCheckTolerance) break;
  }
  gCalibrationPort = nullptr;
  return result;
}

}  // namespace
}  // namespace calibration_cpp

namespace clc = calibration_cpp;

Ref CalibrationToBinary(const Calibration& calibration) {
  RefVar binary(AllocateBinary(RefVar(MakeSymbol("calibration")), kCalibrationBinarySize));
  char* p = BinaryData(binary.Get());
  clc::PutBig(p, calibration.xScale);
  clc::PutBig(p + 4, calibration.yScale);
  clc::PutBig(p + 8, calibration.xOffset);
  clc::PutBig(p + 12, calibration.yOffset);
  std::copy(calibration.flags, calibration.flags + 4, p + 16);
  return binary;
}

bool CalibrationFromBinary(const RefVar& binary, Calibration* calibration) {
  // Tested before anything is stored, so a refused binary leaves the caller's record unchanged.
  if (!IsBinary(binary) || Length(binary) != kCalibrationBinarySize) return false;
  const char* p = BinaryData(binary.Get());
  calibration->xScale = clc::GetBig(p);
  calibration->yScale = clc::GetBig(p + 4);
  calibration->xOffset = clc::GetBig(p + 8);
  calibration->yOffset = clc::GetBig(p + 12);
  std::copy(p + 16, p + 20, calibration->flags);
  return true;
}

void FitCalibrationAxis(long rawA, long screenA, long rawB, long screenB, int32_t* scale, int32_t* offset) {
  // The two raw values must differ. Raw 1000 at screen 10 and raw 13000 at 310 give 19660800 /
  // 12000 = 1638 for the scale and 655360 - 1638000 = -982640 for the offset; MapRaw then takes
  // 13000 back to 310.
  int64_t span = static_cast<int64_t>(screenB - screenA) * 65536;
  int64_t raw = rawB - rawA;
  int64_t s = raw == -1 ? -span : span / raw;
  *scale = static_cast<int32_t>(s);
  *offset = static_cast<int32_t>(static_cast<int64_t>(screenA) * 65536 - s * rawA);
}

// ----- The inker's procedure -----

long TInker::GetRawPoint(unsigned long* rawX, unsigned long* rawY, short x, short y, unsigned long limit) {
  // Draws the target, then gathers samples until 20 in a row lie close together, inverts the
  // target as a sign to the user, and returns the point once the pen is lifted.
  clc::DrawOnCalibrationScreen([&] {
    DrawCalibrationHint(x, y);
    DrawCalibrationCross(x, y);
  });
  if (gInkerCalibrationTargetHook != nullptr) gInkerCalibrationTargetHook(x, y);
  unsigned long xs[clc::kSteadySamples + 1] = {};
  unsigned long ys[clc::kSteadySamples + 1] = {};
  long n = 0;
  unsigned long waited = 0;
  for (;;) {
    long px = 0;
    long py = 0;
    unsigned long kind = 0;
    unsigned char penUp = 1;
    long polled = PollTablet(&px, &py, &kind, &penUp);
    if (polled != 0) {
      if (GetTabletState() == 0) {
        unsigned long size = 0;
        uint64_t message[8] = {};
        TUMsgToken token;
        unsigned long type = 0;
        long result = GetMyPort()->Receive(&size, message, sizeof message, &token, &type, clc::kWaitStep);
        if (result == kOSErrTimedOut) {
          waited += clc::kWaitStep;
          // A limit of 0 waits without end. The test is strict and time counts in whole steps, so
          // a limit of three steps ends at the fourth timeout in a row.
          if (limit != 0 && waited > limit) return kCalibrationTimedOut;
          clc::DrawOnCalibrationScreen([&] { DrawCalibrationHint(x, y); });
        } else if (result == 0 && token.fReplyId != 0) {
          // The sender waits for a reply and must get one before the procedure gives up.
          token.ReplyRPC(nullptr, 0, 0);
          return kCalibrationInterrupted;
        } else {
          // Other traffic on the port starts the idle time afresh.
          waited = 0;
        }
      }
    } else if (penUp != 0) {
      // Lifting the pen early discards the samples; a full set is kept, since the lift is what
      // completes it.
      if (n != clc::kSteadySamples) n = 0;
    } else if (n < clc::kSteadySamples) {
      unsigned long sx = static_cast<unsigned long>(px >> 13) & clc::kRawFieldMask;
      unsigned long sy = static_cast<unsigned long>(py >> 13) & clc::kRawFieldMask;
      // Kept in order, so the first and last entries give the spread and the middle ones the
      // point. The axes are sorted apart, so equal indexes need not belong to one sample.
      InsertionSort(xs, static_cast<unsigned long>(n), sx);
      InsertionSort(ys, static_cast<unsigned long>(n), sy);
      ++n;
      if (n == clc::kSteadySamples) {
        bool steady = xs[n - 1] - xs[0] < clc::kSteadySpread && ys[n - 1] - ys[0] < clc::kSteadySpread;
        if (steady)
          clc::DrawOnCalibrationScreen([&] { InvertCalibrationTarget(x, y); });
        else
          n = 0;
      }
    }
    // Only a real pen-up sample ends the wait, not an empty poll. The middle values are weighted
    // 1:2:1 and each division drops its remainder: 1000, 1001 and 1003 give 250 + 500 + 250 =
    // 1000.
    if (n == clc::kSteadySamples && penUp != 0 && polled == 0) {
      *rawX = xs[9] / 4 + xs[10] / 2 + xs[11] / 4;
      *rawY = ys[9] / 4 + ys[10] / 2 + ys[11] / 4;
      return 0;
    }
    // Gives the other tasks time to run between polls.
    Sleep(clc::kPollSleep);
  }
}

long TInker::Calibrate(unsigned long limit) {
  // Power-off notices reach the inker's port while it waits for the pen, and end the wait.
  TSystemEvent powerOff(clc::kPowerOffPending);
  const unsigned long portId = GetMyPort()->GetId();
  const bool registered = powerOff.RegisterForSystemEvent(portId, 0, 0) == 0;
  unsigned long o0 = 0;
  SetDoingCalibration(1, &o0);
  // The polling state found here is put back at the end, whatever the result.
  unsigned char polling = GetTabletPolling();
  SetTabletPolling(1);
  Calibration calibration{};
  long result = clc::ReadCalibrationTargets(this, limit, o0, &calibration);
  if (registered) powerOff.UnRegisterForSystemEvent(portId);
  // A timeout or an interruption leaves the former calibration in force.
  if (result == 0) SetTabletCalibration(calibration);
  SetDoingCalibration(0, nullptr);
  SetTabletPolling(polling);
  return result;
}

// ----- Any task -----

long CalibrateInker() {
  Ref sleep = GetPreference(RefVar(Intern("SleepTime")));
  unsigned long limit = 0;
  if (ISINT(sleep)) {
    // 5000 seconds become 600. A negative value becomes 0, which, like a preference that is no
    // integer, means no time limit.
    int64_t seconds = std::clamp<int64_t>(RINT(sleep), 0, clc::kMaxSleepSeconds);
    limit = static_cast<unsigned long>(seconds) * kSeconds;
  }
  if (InkerPort() == nullptr) return kOSErrBadObject;
  InkerRequest request = clc::Request(kInkerCalibrate, limit);
  if (long result = InkerRPC(&request, kInkerRequestSize, nullptr)) return result;
  // A result from InkerRPC is the request's own failure; the procedure's comes in the low 32 bits,
  // read as signed so that codes such as -56101 survive.
  auto answer = static_cast<int32_t>(request.data & 0xFFFFFFFF);
  if (answer != 0) return answer;
  gInkerCalibrated = 1;
  clc::CallROMFunction(kROMIndex_savecalibration);
  return 0;
}

void LoadInkerCalibration() {
  if (!ISNIL(clc::CallROMFunction(kROMIndex_loadcalibration))) gInkerCalibrated = 1;
  // The marker is looked for after loading, so a saved calibration is still used; it only skips
  // the check that could start the procedure.
  if (std::FILE* marker = std::fopen(clc::kNoCalibrateMarker, "r")) {
    std::fclose(marker);
    gInkerCalibrated = 1;
    return;
  }
  CheckTabletCalibration();
}

// Without a calibration the procedure starts at once. With one it starts only on a positive
// answer, and an inker that does not answer counts as content.
void CheckTabletCalibration() {
  if (gInkerCalibrated != 0) {
    long answer = 0;
    if (!clc::AskRecalibration(&answer) || answer <= 0) return;
  }
  CalibrateInker();
  clc::DirtyRootView();
}

bool CheckTabletHWCalibration() {
  long answer = 0;
  return clc::AskRecalibration(&answer) && answer > 0;
}

// ----- Script functions -----

Ref FGetCalibration(const RefVar&) {
  if (InkerPort() == nullptr) return NILREF;
  InkerRequest request = clc::Request(kInkerGetCalibration, 0);
  unsigned long replySize = 0;
  // Only a reply of the longer size carries a calibration record.
  if (InkerRPC(&request, kInkerRequestSize, &replySize) != 0 || replySize != kInkerCalibrationRequestSize)
    return NILREF;
  return CalibrationToBinary(request.extra.calibration);
}

Ref FSetCalibration(const RefVar&, const RefVar& binary) {
  Calibration calibration{};
  if (!CalibrationFromBinary(binary, &calibration) || InkerPort() == nullptr) return NILREF;
  InkerRequest request = clc::Request(kInkerSetCalibration, 0);
  request.extra.calibration = calibration;
  // The longer request size is what takes the calibration along.
  InkerRPC(&request, kInkerCalibrationRequestSize, nullptr);
  return NILREF;
}

Ref FIsTabletCalibrationNeeded(const RefVar&) {
  long answer = 0;
  return clc::AskRecalibration(&answer) && answer > 0 ? TRUEREF : NILREF;
}

Ref FCalibrateTablet(const RefVar&) {
  // Tested first, so that the views are not redrawn when there is no inker.
  if (InkerPort() == nullptr) return NILREF;
  long result = CalibrateInker();
  clc::DirtyRootView();
  return result == 0 ? NILREF : MAKEINT(result);
}

void RegisterInkerNatives() {
  // Static, because the array is a template argument and needs a fixed address. The last number
  // counts the script arguments without the receiver.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetCalibration__FRC6RefVar", FGetCalibration, 0},
      {"FSetCalibration__FRC6RefVarT1", FSetCalibration, 1},
      {"FIsTabletCalibrationNeeded", FIsTabletCalibrationNeeded, 0},
      {"FCalibrateTablet__FRC6RefVar", FCalibrateTablet, 0},
  };
  RegisterNativeFunctions<kNatives>();
}
