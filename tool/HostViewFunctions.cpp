// The host view functions for scripts. Each reads the current host screen driver and does nothing
// while there is none.
#include "tool/HostViewFunctions.h"

#include <cstring>

#include "graphics/HostScreenDriver.h"
#include "graphics/ScreenBridge.h"
#include "host/HostGPSFunctions.h"
#include "host/HostInterconnect.h"
#include "host/HostWifi.h"
#include "interpreter/Functions.h"
#include "interpreter/NativeArguments.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectExceptions.h"
#include "objects/ObjectSystem.h"
#include "objects/Objects.h"
#include "recognition/framework/HostTablet.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/StrokeCentral.h"
#include "system/StrokeJournal.h"
#include "tool/DisplayStartup.h"
#include "tool/HostCellularFunctions.h"
#include "tool/HostMeshFunctions.h"
#include "tool/ObjectPrinter.h"
#include "tool/Pending.h"
#include "tool/UTF8Text.h"
#include "views/classes/KeyEvents.h"

namespace {

// The ticks of a journal replay that one idle call plays: about 18 minutes of the simulated clock, more
// than the slowest synthetic line takes (a 2,047-pixel line at one sample a second).
constexpr long kMaxReplayTicksPerIdle = 65536;

// A snapshot's name is at most this many characters.
constexpr long kMaxSnapshotNameUnits = 1023;
constexpr long kSnapshotSuffixLength = 4;

// The pixel at (x, y) when both are integers inside the displayed area.
bool ScreenPoint(const RefVar& x, const RefVar& y, long* h, long* v) {
  THostScreenDriver* driver = HostDisplay();
  if (driver == nullptr || !ISINT(x.Get()) || !ISINT(y.Get())) return false;
  int64_t px = RINT(x.Get());
  int64_t py = RINT(y.Get());
  if (px < 0 || py < 0 || px >= driver->Width() || py >= driver->Height()) return false;
  *h = static_cast<long>(px);
  *v = static_cast<long>(py);
  return true;
}

void Define(const char* name, void* function, long numArgs) {
  RefVar native(MakeCFunction(function, numArgs, nullptr));
  RefVar functions(gFunctionFrame);
  RefVar tag(Intern(name));
  SetFrameSlot(functions, tag, native);
}

}  // namespace

Ref FKeyEvent(const RefVar&, const RefVar& keyCode, const RefVar& down) {
  if (!ISINT(keyCode.Get())) _RINTError(keyCode.Get());
  KeyboardEvent event(NOTNIL(down.Get()) ? kKeyDownEvent : kKeyUpEvent,
                      static_cast<long>(RINT(keyCode.Get())));
  HandleKeyEvent(&event);
  return NILREF;
}

Ref FKeyboardConnect(const RefVar&, const RefVar& connected) {
  KeyboardEvent event(kKeyboardConnectEvent, NOTNIL(connected.Get()) ? 1 : 0);
  HandleKeyEvent(&event);
  return NILREF;
}

Ref FScreenSnapshot(const RefVar&, const RefVar& path) {
  THostScreenDriver* driver = HostDisplay();
  if (driver == nullptr || !IsString(path)) return NILREF;
  // The name in UTF-8, up to its first NUL and at most 1023 characters.
  const UniChar* text = GetCString(path);
  long units = Length(path) / static_cast<long>(sizeof(UniChar));
  long count = 0;
  while (count < units && count < kMaxSnapshotNameUnits && text[count] != 0)
    ++count;
  char name[kMaxSnapshotNameUnits * 3 + 1];
  UTF8OfUnits(text, count, name);
  UpdateHardwareScreen();
  auto endsWith = [&](const char* suffix) {
    if (count <= kSnapshotSuffixLength) return false;
    for (long k = 0; k < kSnapshotSuffixLength; ++k)
      if (text[count - kSnapshotSuffixLength + k] != static_cast<UniChar>(suffix[k])) return false;
    return true;
  };
  long written;
  if (endsWith(".pbm"))
    written = driver->WritePBM(name);
  else if (endsWith(".ppm"))
    written = driver->WritePPM(name);
  else
    written = driver->WritePGM(name);
  return written != 0 ? TRUEREF : NILREF;
}

Ref FScreenPixel(const RefVar&, const RefVar& x, const RefVar& y) {
  long h;
  long v;
  if (!ScreenPoint(x, y, &h, &v)) return NILREF;
  UpdateHardwareScreen();
  return MAKEINT(255 - HostDisplay()->Gray(h, v));
}

Ref FScreenColour(const RefVar&, const RefVar& x, const RefVar& y) {
  long h;
  long v;
  if (!ScreenPoint(x, y, &h, &v)) return NILREF;
  UpdateHardwareScreen();
  return MAKEINT(HostDisplay()->Colour(h, v));
}

Ref FScreenWidth(const RefVar&) {
  return MAKEINT(screenWidth);
}

Ref FScreenHeight(const RefVar&) {
  return MAKEINT(screenHeight);
}

Ref FDisasm(const RefVar&, const RefVar& codeBlock) {
  Disassemble(codeBlock);
  return NILREF;
}

Ref FPenDown(const RefVar&, const RefVar& x, const RefVar& y) {
  long h = IntegerArgument(x);
  HostTabletQueuePenDown(h, IntegerArgument(y), 0);
  return NILREF;
}

Ref FPenMove(const RefVar&, const RefVar& x, const RefVar& y) {
  long h = IntegerArgument(x);
  HostTabletQueuePenMove(h, IntegerArgument(y), 3);
  return NILREF;
}

Ref FPenUp(const RefVar&) {
  HostTabletQueuePenUp(0);
  return NILREF;
}

// One idle pass of recognition, or of stroke building alone while no recognition manager runs.
void IdleRecognition() {
  if (gRecognition.fMode != 0)
    gRecognition.Idle();
  else
    IdleStrokes();
}

// Plays a stroke journal replay on the simulated clock: each tick releases the samples due by then
// into the tablet sample ring and builds strokes of them, and recognition routes a finished stroke to
// the views. A synthetic line ends well within one call; a journal file whose times lie further apart
// goes on at the next call.
namespace {
void PumpJournalReplay() {
  for (long tick = 0; tick < kMaxReplayTicksPerIdle && gJournallingState == kJournalReplaying; ++tick) {
    HostTabletWait(1);
    IdleRecognition();
  }
}
}  // namespace

Ref FIdleStrokes(const RefVar&) {
  PumpJournalReplay();
  while (HostTabletQueued() > 0) {
    if (!HostTabletPump()) break;
    IdleRecognition();
  }
  HostTabletSettle();
  IdleRecognition();
  return NILREF;
}

Ref FPacePen(const RefVar&, const RefVar& on) {
  HostTabletSetPaced(NOTNIL(on.Get()) ? 1 : 0);
  return NILREF;
}

Ref FHostTabletTap(const RefVar&, const RefVar& x, const RefVar& y, const RefVar& milliseconds) {
  long h = IntegerArgument(x);
  long v = IntegerArgument(y);
  HostTabletRawTap(h, v, static_cast<unsigned long>(IntegerArgument(milliseconds)));
  return NILREF;
}

Ref FHostTabletSkew(const RefVar&, const RefVar& a, const RefVar& b, const RefVar& c, const RefVar& d) {
  HostTabletSetSkew(CoerceToDouble(a), CoerceToDouble(b), CoerceToDouble(c), CoerceToDouble(d));
  return NILREF;
}

Ref FHostTabletAutoCalibrate(const RefVar&, const RefVar& on) {
  HostTabletAutoCalibrate(NOTNIL(on.Get()) ? 1 : 0);
  return NILREF;
}

Ref FHostTabletShutDowns(const RefVar&) {
  return MAKEINT(static_cast<long>(HostTabletShutDowns()));
}

Ref FHostTabletCalibrationTarget(const RefVar&) {
  long x = 0;
  long y = 0;
  if (!HostTabletCalibrationTargetAt(&x, &y)) return NILREF;
  RefVar target(MakeArray(2));
  SetArraySlotRef(target.Get(), 0, MAKEINT(x));
  SetArraySlotRef(target.Get(), 1, MAKEINT(y));
  return target.Get();
}

void HostRegisterViewFunctions() {
  Define("KeyEvent", reinterpret_cast<void*>(FKeyEvent), 2);
  Define("KeyboardConnect", reinterpret_cast<void*>(FKeyboardConnect), 1);
  Define("ScreenSnapshot", reinterpret_cast<void*>(FScreenSnapshot), 1);
  Define("Disasm", reinterpret_cast<void*>(FDisasm), 1);
  Define("ScreenPixel", reinterpret_cast<void*>(FScreenPixel), 2);
  Define("ScreenColour", reinterpret_cast<void*>(FScreenColour), 2);
  Define("ScreenWidth", reinterpret_cast<void*>(FScreenWidth), 0);
  Define("ScreenHeight", reinterpret_cast<void*>(FScreenHeight), 0);
  Define("PenDown", reinterpret_cast<void*>(FPenDown), 2);
  Define("PenMove", reinterpret_cast<void*>(FPenMove), 2);
  Define("PenUp", reinterpret_cast<void*>(FPenUp), 0);
  Define("IdleStrokes", reinterpret_cast<void*>(FIdleStrokes), 0);
  Define("PacePen", reinterpret_cast<void*>(FPacePen), 1);
  Define("HostTabletTap", reinterpret_cast<void*>(FHostTabletTap), 3);
  Define("HostTabletSkew", reinterpret_cast<void*>(FHostTabletSkew), 4);
  Define("HostTabletAutoCalibrate", reinterpret_cast<void*>(FHostTabletAutoCalibrate), 1);
  Define("HostTabletShutDowns", reinterpret_cast<void*>(FHostTabletShutDowns), 0);
  Define("HostTabletCalibrationTarget", reinterpret_cast<void*>(FHostTabletCalibrationTarget), 0);
  // Then the host services' own script functions. The card functions are defined whatever the display,
  // with the card natives (RegisterAllNatives).
  HostRegisterInterconnectFunctions();
  HostRegisterWifiFunctions();
  HostRegisterCellularFunctions();
  HostRegisterMeshFunctions();
  HostRegisterGPSFunctions();
}
