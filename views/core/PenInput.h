// What the view system uses of pen input, recognition and sound before those subsystems exist: the
// stroke and unit interfaces that tracking loops poll and unit commands carry, and the services that
// the recognition framework and the sound subsystem install. A service nobody installed does nothing.
#pragma once

#include "base/Memory.h"
#include "graphics/Rectangles.h"
#include "objects/Objects.h"

class TView;

// The stroke as the tablet fills it in while a call runs.
class PStrokePublic {
 public:
  virtual ~PStrokePublic() = default;
  virtual Point FirstPoint() = 0;
  virtual Point FinalPoint() = 0;  // the latest sample
  virtual bool Done() = 0;         // the pen is up
  virtual long Size() = 0;
  virtual Point GetPoint(long index) = 0;
  virtual void InkOff(bool erase) = 0;
};

// A recognized unit as views and scripts see it; its address travels in unit commands.
class PUnitPublic {
 public:
  virtual ~PUnitPublic() = default;
  virtual void Bounds(Rect* bounds) = 0;
  virtual PStrokePublic* Stroke() = 0;  // its first stroke
  virtual Ref Strokes() = 0;            // the strokes array of its word information
  virtual Ref WordInfo() = 0;           // its word information frame
  // What the edit view reads of a unit; a unit that has none of it keeps the defaults.
  // The bounds as the unit holds them (where its word was placed), else its integer bounds.
  virtual void HeldBounds(Rect* bounds) { Bounds(bounds); }
  // The best word: a handle on its 0-terminated UTF-16 text that the caller disposes; null for none.
  virtual Handle Word() { return nullptr; }
  virtual unsigned long StartTime() { return 0; }  // ticks
  virtual unsigned long EndTime() { return 0; }
  virtual unsigned long ContextID() { return 0; }
  // The beautified shape: a signed 16-bit byte size at byte 0, the bounds at byte 4 and 4-byte points
  // from byte 12; null for none. The unit keeps it.
  virtual Handle CleanShape() { return nullptr; }
  virtual long ShapeType() { return 0; }
  virtual long CaretType() { return 0; }
  virtual long GestureAngle() { return 0; }
  virtual Point GesturePoint(long) { return Point{kUnsetRectTop, 0}; }
  virtual unsigned long GetType() { return 0; }
  virtual long SubCount() { return 0; }
  virtual PUnitPublic* GetSub(long) { return nullptr; }
};

struct TPenInputServices {
  // Whether an address is a live unit of the recognition framework; without it no address is one.
  bool (*isLiveUnit)(const void* address);
  void (*busyBoxSend)(long code);  // 53, 55: hide the busy cursor; 54: show it again
  void (*ignoreClicks)(unsigned long ticks);
  // Limits recognition to a rectangle; throws "Can't nest modal bounds" when already limited.
  void (*enableModalRecognition)(const Rect& bounds);
  void (*disableModalRecognition)();
  void (*forgetClickView)(TView* view);  // the remembered click views stop naming the view
  // Whether an address is a live pseudo-synchronous wait state, and waking it.
  bool (*isLiveWaitState)(const void* address);
  void (*unblockWaitState)(void* address);
};
extern TPenInputServices gPenInputServices;

// Set when the root view closes its pop-up without opening another; the recognition framework clears
// it when it handles the next unit.
extern bool gInhibitPopup;

struct TViewSoundServices {
  void (*playSound)(const RefVar& sound);  // plays a sound frame on the global channel
  void (*clicker)();                       // the next pen click sound
};
extern TViewSoundServices gViewSoundServices;

// The unit at an address when it is a live one, else null.
PUnitPublic* LiveUnit(const void* address);

void BusyBoxSend(long code);
void FPlaySound(const RefVar& sound);
void FClicker();
