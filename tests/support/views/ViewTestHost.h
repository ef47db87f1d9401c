// The view test host: the object system started as the program starts it (with the compiler, without
// ROM objects), graphics with a small host screen, the view system with its root view, and templates
// compiled from VeltorScript source. Scripts reach views through two natives of the host: `CloseView`
// and `ViewDirty`, until the view functions for scripts exist.
#pragma once

#include <string>

#include "graphics/GrafPorts.h"
#include "graphics/HostScreenDriver.h"
#include "objects/REPOutput.h"
#include "tests/interpreter/StartupTestSupport.h"
#include "views/core/RootView.h"
#include "views/core/Views.h"

// An output translator that keeps what is printed.
class TViewTestOutput : public POutTranslator {
 public:
  long Print(const char* format, ...) override;
  std::string text;
};

class ViewTest : public ObjectSystemTest {
 protected:
  static constexpr long kScreenWidth = 240;
  static constexpr long kScreenHeight = 320;

  void SetUp() override;
  void TearDown() override;
  // Whether the test runs booted from the build's ROM objects (command frames need their prototype).
  virtual bool Booted() const { return false; }

  // The value of a VeltorScript expression.
  static Ref Evaluate(const char* source);
  // A template from source, held for the test's life.
  Ref Template(const char* source);
  // A view opened from a template's source under a parent (the root view by default).
  TView* Open(const char* source, TView* parent = nullptr);
  // A slot of a view's context frame, found by full variable lookup.
  static Ref Slot(TView* view, const char* name);
  static Ref Slot(const RefVar& frame, const char* name);
  static void SetSlot(const RefVar& frame, const char* name, const RefVar& value);
  static Rect R(long left, long top, long right, long bottom) {
    return Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                static_cast<int16_t>(right)};
  }
  // The union of the root view's dirty areas (a region the fixture keeps), and emptying them all.
  static RgnHandle DirtyRegion();
  static void ClearDirty();
  // A global variable of the script world (the tests' trace lists live there).
  static Ref Global(const char* name);
  static long Int(Ref value) { return ISINT(value) ? static_cast<long>(RINT(value)) : -999999; }

  GrafPort fPort;
  THostScreenDriver* fScreen = nullptr;
  TViewTestOutput fOutput;
  Ref fTemplates = NILREF;  // a root: every template a test made
};

// "l,t,r,b" of a rectangle, for messages.
std::string RectText(const Rect& r);
inline bool operator==(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

// What a block threw: the exception's name, its data word (or a "type.ref" frame's error code) and the
// text of a message exception.
struct ThrownView {
  bool thrown = false;
  std::string name;
  long code = 0;
  std::string message;
};
template <typename Body>
ThrownView CatchView(Body&& body) {
  ThrownView result;
  TExceptionHandler handler;
  if (Exception* e = handler.Run(body)) {
    result.thrown = true;
    result.name = e->name != nullptr ? e->name : "";
    const char* text = ExceptionMessage(e);
    if (text != nullptr)
      result.message = text;
    else
      result.code = FramesException(e);
  }
  return result;
}

// A view test booted from the build's ROM objects (command frames need their prototype), with `vars`
// naming the global variables and an empty user configuration, as the program's start-up gives them.
class BootedViewTest : public ViewTest {
 protected:
  bool Booted() const override { return true; }
  void SetUp() override;
};

// Registers the ROM's first font family as 'vesk in the global font registry (`fonts`), the family the
// text and paragraph tests name.
void RegisterROMFamilyAsVesk();
