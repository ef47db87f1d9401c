// The keyboard view: a keyboard drawn on the screen from a key definition array. It scales the keys to
// its bounds, draws their frames and legends, follows the pen across the keys with hiliting and
// auto-repeat, and turns a key press into key commands for a receiving view, either as key codes through
// the soft key map or as text.
#pragma once

#include <cstdint>

#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextLayout.h"
#include "views/classes/KeyIterators.h"
#include "views/core/PenInput.h"
#include "views/core/Views.h"

constexpr long kKeyboardViewClass = 79;

// The masks' low bits that round a key unit down, indexed by the low three bits of an OR of key sizes:
// whole units keep any size, halves an even one, quarters a multiple of 4, eighths a multiple of 8.
constexpr uint8_t kCellRounding[8] = {7, 0, 4, 0, 6, 0, 4, 0};

// Timing of a held key: the first repeat, and the ones after it (milliseconds).
constexpr long kKeyFirstRepeatMilliseconds = 600;
constexpr long kKeyRepeatMilliseconds = 200;

class TKeyboardView : public TView {
 public:
  TKeyboardView();
  ~TKeyboardView() override;

  long ClassID() const override { return kKeyboardViewClass; }
  bool DerivedFrom(long classID) const override {
    return classID == kKeyboardViewClass || TView::DerivedFrom(classID);
  }
  long RealDoCommand(const RefVar& command) override;
  void Constructor(const RefVar& context, TView* parent) override;
  bool InsideView(Point& point) override;
  void RealDraw(Rect& area) override;

  // Follows the pen over the keys; false when the stroke did not start on a key.
  bool TrackStroke(PStrokePublic* stroke);
  // Presses a key; true when its result is a modifier key code (which fires once).
  bool DoKey(TVisKeyIterator& key);
  void HandleKeyPress(TVisKeyIterator& key, const RefVar& result);
  void PostKeypressCommands(const RefVar& result);
  void DrawKey(TVisKeyIterator& key, bool hilite, bool erase);
  void DrawKeyFrame(TVisKeyIterator& key, bool hilite, bool erase);

  // A legend or result for the keyboard's state: an array gives its element index, a function is run
  // first (with the view's context as receiver) and its result indexed when an array.
  Ref KeySlot(const RefVar& value, long index);
  Ref GetLegendRef(TRawKeyIterator& key);
  Ref GetResultRef(TRawKeyIterator& key);
  // The view that takes the keyboard's keys: the view named by key from frame, else the key view.
  static TView* GetKeyReceiver(const RefVar& frame, const RefVar& key);

  // The origin of the key layout (the view's top-left).
  Point KeyOrigin() const { return Point{viewBounds.top, viewBounds.left}; }

  // Fields, in order.
  int64_t keyArrayIndex = 0;
  bool resultsAreKeyCodes = false;
  RefStruct keyDefinitions;
  RefStruct keyReceiver;
  StyleRecord legendStyle;
  StyleRecord* legendStylePtr = nullptr;
  TextOptions legendOptions{};
  FontInfo legendInfo{};
  Rect unitRect{};
  bool keySound = false;

 private:
  bool fStyleMade = false;
};

void RegisterKeyboardViewClass();
