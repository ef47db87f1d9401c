// The keyboard view: key units scaled to the bounds with their rounding, hit tests that miss the gaps
// between keys, keys resolved by the key array index, tracking with scripted strokes on the simulated
// clock (pen-up firing, 600/200 ms repeats, modifier keys firing once, keys without repeat), sticky
// modifiers through the US mapping, text results posted key by key, the beep without a receiver, and
// what the view draws at two sizes against the PBM images in tests/views/images/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "graphics/PixelMaps.h"
#include "graphics/ScreenBridge.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "tests/support/views/ScriptedPen.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/KeyEvents.h"
#include "views/classes/KeyboardView.h"
#include "views/core/CommandFrames.h"

namespace keyboard_view_test {

std::vector<std::string> gPosted;

// A view that records the key commands it is sent: id, character, key code and modifiers.
class TKeyRecorderView : public TView {
 public:
  bool HandleKeyEvent(const RefVar& command, unsigned long id, unsigned char*) override {
    auto parameter = static_cast<unsigned long>(CommandParameter(command));
    gPosted.push_back(std::to_string(id) + " " + std::to_string(parameter & 0xFFFF) + "/" +
                      std::to_string((parameter >> 16) & 0xFF) + "/" +
                      std::to_string((parameter >> 24) & 0x3F));
    return true;
  }
};

void InstallUSMapping() {
  std::ifstream file(VELTOR_US_KEYBOARD_MAPPING, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  RefVar binary(AllocateBinary(RefVar(Intern("binary")), static_cast<long>(bytes.size())));
  std::memcpy(BinaryData(binary.Get()), bytes.data(), bytes.size());
  RefVar keyboard(AllocateFrame());
  SetFrameSlot(keyboard, RefVar(Intern("mapping")), binary);
  RefVar international(AllocateFrame());
  SetFrameSlot(international, RefVar(Intern("Keyboard")), keyboard);
  RefVar vars(gVarFrame);
  SetFrameSlot(vars, RefVar(Intern("international")), international);
}

void ClearSoftKeys() {
  std::memset(gSoftKeyMap, 0, sizeof gSoftKeyMap);
  gSoftKeyDeadState = 0;
  gSoftCapsLock = false;
}

// A held stroke that notes the ticks waited so far whenever a key has fired (the key-press script
// counts in `vars.fired`) since its last poll.
class TTickStroke : public TScriptedStroke {
 public:
  using TScriptedStroke::TScriptedStroke;
  Point FinalPoint() override {
    Note();
    return TScriptedStroke::FinalPoint();
  }
  void Note() {
    Ref fired = GetFrameSlotRef(gVarFrame, Intern("fired"));
    for (long now = ISINT(fired) ? static_cast<long>(RINT(fired)) : 0; fLastFired < now; ++fLastFired) {
      if (!fTicks.empty()) fTicks += " ";
      fTicks += std::to_string(TScriptedPenInput::gTicksWaited);
    }
  }
  long fLastFired = 0;
  std::string fTicks;
};

class KeyboardViewTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    Evaluate("vars.userConfiguration.userFont := 10 << 10");
    InstallUSMapping();
    ClearSoftKeys();
    gPosted.clear();
    fPen = new TScriptedPenInput;
  }
  void TearDown() override {
    delete fPen;
    ClearSoftKeys();
    if (gRootView != nullptr) gRootView->keyView = nullptr;
    BootedViewTest::TearDown();
  }

  TKeyboardView* Keyboard(const std::string& slots) {
    TView* view = Open(("{viewClass: 79, viewFlags: 0x201, " + slots + "}").c_str());
    EXPECT_EQ(view->ClassID(), kKeyboardViewClass);
    return static_cast<TKeyboardView*>(view);
  }
  TKeyRecorderView* Receiver() {
    RefVar viewTemplate(
        Template("{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 200, right: 50, bottom: 250}}"));
    auto* view = new TKeyRecorderView;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), gRootView);
    gRootView->keyView = view;
    return view;
  }
  // A stroke that stays at p for the given number of polls.
  static TScriptedStroke Hold(Point p, size_t polls) { return TScriptedStroke(std::vector<Point>(polls, p)); }
  static Point P(long h, long v) { return Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}; }
  // Starts counting the keys fired, and the clock's ticks.
  static void StartCounting() {
    Evaluate("vars.fired := 0; vars.pressed := []");
    TScriptedPenInput::gTicksWaited = 0;
  }

  TScriptedPenInput* fPen = nullptr;
};

// A row of ten keys of the given formats with results 0-9.
std::string Row(const std::vector<long>& formats) {
  std::string row = "[8, 8";
  for (size_t k = 0; k < formats.size(); ++k)
    row += ", \"" + std::to_string(k) + "\", " + std::to_string(k) + ", " + std::to_string(formats[k]);
  return row + "]";
}

TEST_F(KeyboardViewTest, TheKeyUnitIsScaledToTheBoundsAndRounded) {
  const struct {
    const char* name;
    long width, height;
    std::vector<std::vector<long>> rows;
    long unitWidth, unitHeight;
  } cases[] = {
      {"ten whole keys", 160, 40, {std::vector<long>(10, 0x0808)}, 16, 40},
      // 160 x 8 / 84 = 15, rounded down to even by the key and a half.
      {"a key and a half",
       160,
       40,
       {{0x0C08, 0x0808, 0x0808, 0x0808, 0x0808, 0x0808, 0x0808, 0x0808, 0x0808, 0x0808}},
       14,
       40},
      // 100 x 8 / 18 = 44, a multiple of 4 by the quarter key.
      {"quarter keys", 100, 30, {{0x0A08, 0x0808}}, 44, 30},
      // 99 x 8 / 17 = 46, a multiple of 8 by the odd eighths.
      {"eighths", 99, 30, {{0x0908, 0x0808}}, 40, 30},
      // Two rows of advance 8: 45 x 8 / 16 = 22; a half-height key makes it even.
      {"two rows", 80, 45, {{0x0808, 0x0808}, {0x0804}}, 40, 22},
      {"odd heights", 80, 45, {{0x0808, 0x0808}, {0x0803}}, 40, 16},
  };
  for (const auto& c : cases) {
    std::string definitions = "[";
    for (size_t r = 0; r < c.rows.size(); ++r)
      definitions += (r > 0 ? ", " : "") + Row(c.rows[r]);
    definitions += "]";
    TKeyboardView* view =
        Keyboard("viewBounds: {left: 0, top: 0, right: " + std::to_string(c.width) +
                 ", bottom: " + std::to_string(c.height) + "}, keyDefinitions: " + definitions);
    EXPECT_EQ(view->unitRect.right, c.unitWidth) << c.name;
    EXPECT_EQ(view->unitRect.bottom, c.unitHeight) << c.name;
    EXPECT_EQ(view->unitRect.top, 0) << c.name;
    EXPECT_EQ(view->unitRect.left, 0) << c.name;
    view->RemoveView();
  }
  // Nothing to lay out: a unit of nothing.
  TKeyboardView* empty = Keyboard("viewBounds: {left: 0, top: 0, right: 50, bottom: 50}, keyDefinitions: []");
  EXPECT_EQ(empty->unitRect.right, 0);
  EXPECT_EQ(empty->unitRect.bottom, 0);
}

TEST_F(KeyboardViewTest, HitsFallOnKeysOnlyAndKeysResolveByTheArrayIndex) {
  // Keys inset by 2 pixels leave 4-pixel gaps; the third key is hidden.
  const long inset = 2 << 25;
  TKeyboardView* view = Keyboard(
      "viewBounds: {left: 10, top: 10, right: 90, bottom: 30}, keyArrayIndex: 1, "
      "keyDefinitions: [[8, 8, [\"a\", \"b\"], ['x, 'y], " +
      std::to_string(0x0808 | inset) + ", nil, func() ['p, 'q], " + std::to_string(0x0808 | inset) +
      ", \"h\", 'h, " + std::to_string(0x0808 | inset | (1 << 29)) + ", 7, 'seven, " +
      std::to_string(0x0808 | inset) + "]]");
  EXPECT_EQ(view->unitRect.right, 20);
  const struct {
    long h, v;
    bool inside;
  } hits[] = {{12, 12, true},  {20, 20, true},  {27, 20, true},  {28, 20, false},
              {31, 20, false}, {32, 20, true},  {55, 20, false}, {75, 20, true},
              {5, 20, false},  {12, 11, false}, {89, 20, false}, {87, 27, true}};
  for (const auto& hit : hits) {
    Point p = P(hit.h, hit.v);
    EXPECT_EQ(view->InsideView(p), hit.inside) << hit.h << "," << hit.v;
  }
  TVisKeyIterator key(view->keyDefinitions, view->unitRect, view->KeyOrigin());
  auto text = [](Ref value) {
    if (IsSymbol(value)) return std::string(SymbolName(value));
    if (IsString(value)) return std::string(1, static_cast<char>(GetCString(RefVar(value))[0]));
    if (ISINT(value)) return std::to_string(RINT(value));
    return std::string("?");
  };
  std::vector<std::string> seen;
  for (bool done = key.done; !done; done = key.Next())
    seen.push_back(text(view->GetLegendRef(key)) + ":" + text(view->GetResultRef(key)));
  EXPECT_EQ(seen, (std::vector<std::string>{"b:y", "q:q", "h:h", "7:seven"}));
}

std::string TrackingKeyboard(const std::string& extra) {
  // Two keys of 20 x 20: 'a hilites, 'b does not.
  return "viewBounds: {left: 0, top: 0, right: 40, bottom: 20}, "
         "keyDefinitions: [[8, 8, \"a\", 'a, " +
         std::to_string(0x0808 | (1 << 28) | (1 << 23)) + ", \"b\", 'b, " +
         std::to_string(0x0808 | (1 << 23)) +
         "]], keyPressScript: func(r) begin vars.fired := vars.fired + 1; AddArraySlot(vars.pressed, r) end" +
         extra;
}

TEST_F(KeyboardViewTest, AKeyFiresOnPenUpOrRepeatsWhileHeld) {
  TKeyboardView* view = Keyboard(TrackingKeyboard(""));
  const struct {
    const char* name;
    size_t polls;
    const char* fires;
  } cases[] = {
      {"a tap", 1, "0"},
      {"held under 600 ms", 30, "29"},
      // Held one second: at 600 ms (36 ticks), 800 (48) and 1000 (60), and not again on pen-up.
      {"held just under a second", 60, "36 48"},
      {"held a second", 62, "36 48 60"},
  };
  for (const auto& c : cases) {
    StartCounting();
    TTickStroke stroke(std::vector<Point>(c.polls, P(5, 5)));
    EXPECT_TRUE(view->TrackStroke(&stroke)) << c.name;
    stroke.Note();
    EXPECT_EQ(stroke.fTicks, c.fires) << c.name;
    EXPECT_EQ(stroke.fInkOffCount, 1) << c.name;
  }
  // A stroke that starts between keys, or off them, is not the keyboard's.
  TScriptedStroke off = Hold(P(60, 5), 3);
  EXPECT_FALSE(view->TrackStroke(&off));
}

TEST_F(KeyboardViewTest, MovingToAnotherKeyFiresTheOneUnderThePenUp) {
  TKeyboardView* view = Keyboard(TrackingKeyboard(""));
  StartCounting();
  std::vector<Point> points(20, P(5, 5));
  points.insert(points.end(), 5, P(25, 5));
  TScriptedStroke stroke(points);
  EXPECT_TRUE(view->TrackStroke(&stroke));
  RefVar pressed(Global("pressed"));
  ASSERT_EQ(Length(pressed), 1);
  EXPECT_TRUE(EQRef(GetArraySlotRef(pressed.Get(), 0), Intern("b")));
  // Off every key at pen-up: nothing fires.
  Evaluate("vars.pressed := []");
  std::vector<Point> away(3, P(5, 5));
  away.push_back(P(5, 40));
  TScriptedStroke leaving(away);
  EXPECT_TRUE(view->TrackStroke(&leaving));
  EXPECT_EQ(Length(RefVar(Global("pressed"))), 0);
}

TEST_F(KeyboardViewTest, AKeyWithoutRepeatFiresAtOnce) {
  TKeyboardView* view = Keyboard(TrackingKeyboard(", _noRepeat: true"));
  StartCounting();
  TTickStroke stroke(std::vector<Point>(80, P(25, 5)));
  EXPECT_TRUE(view->TrackStroke(&stroke));
  stroke.Note();
  EXPECT_EQ(stroke.fTicks, "0");
  EXPECT_FALSE(stroke.Done());
}

// A stroke that notes, at each poll, whether a pixel of the screen is black.
class TPixelProbeStroke : public TScriptedStroke {
 public:
  TPixelProbeStroke(std::vector<Point> points, Point probe)
      : TScriptedStroke(std::move(points)), fProbe(probe) {}
  Point FinalPoint() override {
    fSeen += GetPixel(&gfxGlobals.screenBits, fProbe.h, fProbe.v) != 0 ? '#' : '.';
    return TScriptedStroke::FinalPoint();
  }
  Point fProbe;
  std::string fSeen;
};

TEST_F(KeyboardViewTest, AKeyThatHilitesIsInvertedWhileThePenIsOnIt) {
  TKeyboardView* view = Keyboard(TrackingKeyboard(""));
  gRootView->Update();
  StartCounting();
  // Over 'a (which hilites) for three polls, then 'b (which does not) for three; the probe looks at a
  // corner of 'a inside its frame, away from the legend.
  std::vector<Point> points(3, P(5, 5));
  points.insert(points.end(), 3, P(25, 5));
  TPixelProbeStroke stroke(points, P(3, 16));
  EXPECT_TRUE(view->TrackStroke(&stroke));
  EXPECT_EQ(stroke.fSeen, ".###..");
  EXPECT_EQ(GetPixel(&gfxGlobals.screenBits, 3, 16), 0u);
  TPixelProbeStroke other(std::vector<Point>(3, P(25, 5)), P(23, 16));
  EXPECT_TRUE(view->TrackStroke(&other));
  EXPECT_EQ(other.fSeen, "...");
}

TEST_F(KeyboardViewTest, StickyShiftChangesTheNextKeyThenLetsGo) {
  TKeyRecorderView* receiver = Receiver();
  (void)receiver;
  // Shift (56), a (0) and caps lock (57) with results as key codes.
  TKeyboardView* view = Keyboard(
      "viewBounds: {left: 0, top: 0, right: 60, bottom: 20}, keyResultsAreKeycodes: true, "
      "keyDefinitions: [[8, 8, \"shift\", 56, 0x0808, 0, 0, 0x0808, \"caps\", 57, 0x0808]]");
  auto tap = [&](long h) {
    TScriptedStroke stroke = Hold(P(h, 5), 1);
    EXPECT_TRUE(view->TrackStroke(&stroke));
  };
  const unsigned long fromScreen = 1;  // bit 24
  tap(5);                              // shift goes down and stays
  EXPECT_TRUE(KeyDown(56, false));
  EXPECT_TRUE(gPosted.empty());
  tap(25);  // 'A' with the shift bit (2 << 25), then shift lets go
  EXPECT_EQ(gPosted, (std::vector<std::string>{"32 65/0/" + std::to_string(fromScreen | 2 << 1),
                                               "31 65/0/" + std::to_string(fromScreen | 2 << 1)}));
  EXPECT_FALSE(KeyDown(56, false));
  gPosted.clear();
  tap(25);
  EXPECT_EQ(gPosted, (std::vector<std::string>{"32 97/0/1", "31 97/0/1"}));
  // Shift tapped twice is up again.
  tap(5);
  tap(5);
  EXPECT_FALSE(KeyDown(56, false));
  // Caps lock holds until tapped again, and lets shift go.
  tap(5);
  tap(45);
  EXPECT_TRUE(gSoftCapsLock);
  EXPECT_FALSE(KeyDown(56, false));
  gPosted.clear();
  tap(25);
  tap(25);
  EXPECT_EQ(gPosted.size(), 4u);
  EXPECT_EQ(gPosted[0].substr(0, 6), "32 65/");
  EXPECT_EQ(gPosted[2].substr(0, 6), "32 65/");
  tap(45);
  EXPECT_FALSE(gSoftCapsLock);
}

TEST_F(KeyboardViewTest, AModifierKeyFiresOnceWhenHeld) {
  Receiver();
  TKeyboardView* view = Keyboard(
      "viewBounds: {left: 0, top: 0, right: 40, bottom: 20}, keyResultsAreKeycodes: true, "
      "keyDefinitions: [[8, 8, \"opt\", 58, 0x0808, 0, 0, 0x0808]]");
  TScriptedStroke stroke = Hold(P(5, 5), 90);
  EXPECT_TRUE(view->TrackStroke(&stroke));
  EXPECT_TRUE(KeyDown(58, false));  // fired once: a second firing would have let it go
  EXPECT_FALSE(stroke.Done());
}

TEST_F(KeyboardViewTest, TextResultsArePostedKeyByKeyAndNoReceiverBeeps) {
  Receiver();
  TKeyboardView* view = Keyboard(
      "viewBounds: {left: 0, top: 0, right: 40, bottom: 20}, "
      "keyDefinitions: [[8, 8, \"ab\", \"ab\", 0x0808, nil, 42, 0x0808]]");
  TScriptedStroke first = Hold(P(5, 5), 1);
  EXPECT_TRUE(view->TrackStroke(&first));
  TScriptedStroke second = Hold(P(25, 5), 1);
  EXPECT_TRUE(view->TrackStroke(&second));
  EXPECT_EQ(gPosted, (std::vector<std::string>{"32 97/0/0", "31 97/0/0", "32 98/0/0", "31 98/0/0",
                                               "32 52/0/0", "31 52/0/0", "32 50/0/0", "31 50/0/0"}));
  // A key-code keyboard with no view to take its keys beeps.
  gRootView->keyView = nullptr;
  gPosted.clear();
  Evaluate("vars.beeps := 0");
  SetSlot(RefVar(gRootView->context.Get()), "SysBeep",
          RefVar(Evaluate("func() vars.beeps := vars.beeps + 1")));
  TKeyboardView* codes = Keyboard(
      "viewBounds: {left: 0, top: 40, right: 20, bottom: 60}, keyResultsAreKeycodes: true, "
      "keyReceiverView: 'nothingHere, keyDefinitions: [[8, 8, 0, 0, 0x0808]]");
  TScriptedStroke third = Hold(P(5, 45), 1);
  EXPECT_TRUE(codes->TrackStroke(&third));
  EXPECT_TRUE(gPosted.empty());
  EXPECT_EQ(Int(Global("beeps")), 1);
}

TEST_F(KeyboardViewTest, AKeyPressScriptTakesTheKey) {
  Receiver();
  const char* keyboard =
      "viewBounds: {left: 0, top: 0, right: 20, bottom: 20}, keyDefinitions: [[8, 8, \"x\", \"x\", 0x0808]], "
      "keyPressScript: func(r) vars.answer";
  const struct {
    const char* name;
    const char* extra;
    const char* answer;
    size_t posted;
  } cases[] = {
      {"a script takes the key", "", "nil", 0},
      {"with the feature, a nil answer passes it on", ", velt_feature: true", "nil", 2},
      {"with the feature, an answer takes it", ", velt_feature: true", "true", 0},
  };
  for (const auto& c : cases) {
    gPosted.clear();
    Evaluate((std::string("vars.answer := ") + c.answer).c_str());
    TKeyboardView* view = Keyboard(std::string(keyboard) + c.extra);
    TScriptedStroke stroke = Hold(P(5, 5), 1);
    EXPECT_TRUE(view->TrackStroke(&stroke)) << c.name;
    EXPECT_EQ(gPosted.size(), c.posted) << c.name;
    view->RemoveView();
  }
}

TEST_F(KeyboardViewTest, AClickOnAKeyIsTheKeyboardsAndElsewhereItIsNot) {
  Receiver();
  TKeyboardView* view = Keyboard(
      "viewBounds: {left: 0, top: 0, right: 20, bottom: 20}, keyDefinitions: [[8, 8, \"x\", \"x\", 0x0808]]");
  TScriptedStroke stroke = Hold(P(5, 5), 1);
  TScriptedUnit unit(&stroke);
  fPen->AddLiveUnit(&unit);
  RefVar click(MakeCommand(kCmdClick, view, reinterpret_cast<long>(static_cast<PUnitPublic*>(&unit))));
  EXPECT_EQ(view->RealDoCommand(click), 1);
  EXPECT_EQ(CommandResult(click), 1);
  EXPECT_EQ(gPosted.size(), 2u);
}

// ----- Images -----

// The screen's top-left corner as a binary PBM.
std::string ScreenImage(long width, long height) {
  std::string image = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  for (long v = 0; v < height; ++v) {
    for (long h = 0; h < width; h += 8) {
      unsigned char byte = 0;
      for (long k = 0; k < 8 && h + k < width; ++k)
        if (GetPixel(&gfxGlobals.screenBits, h + k, v) != 0) byte |= static_cast<unsigned char>(0x80 >> k);
      image.push_back(static_cast<char>(byte));
    }
  }
  return image;
}

TEST_F(KeyboardViewTest, KeyboardsDrawAsTheirImages) {
  bool write = std::getenv("VELTOR_WRITE_VIEW_IMAGES") != nullptr;
  // Frames of widths 1 and 2, round corners, an inset key, an open-sided key, a hidden key, a hilited
  // result, a character, a number, a key-code legend through the mapping, and a blank key.
  const std::string definitions =
      "[[8, 8, \"Q\", 'q, 0x00900808, $w, 'w, 0x00900808, 42, 'n, 0x01100808, \"hid\", 'h, " +
      std::to_string(0x20900808) +
      ", \"E\", 'e, 0x02900808],"
      " [8, 8, \"shift\", 'shift, 0x00800C08, nil, 'sp, 0x00A01408, {}, 'blank, 0x00800808],"
      " [8, 8, \"open\", 'o, 0x00810C08, \"R\", 'r, 0x00800808]]";
  const struct {
    const char* name;
    long width, height;
  } sizes[] = {{"keyboard-small", 96, 48}, {"keyboard-large", 160, 72}};
  for (const auto& size : sizes) {
    TKeyboardView* view =
        Keyboard("viewFormat: 0x1, viewBounds: {left: 0, top: 0, right: " + std::to_string(size.width) +
                 ", bottom: " + std::to_string(size.height) +
                 "}, keyHighlightKeys: ['e], keyDefinitions: " + definitions);
    gRootView->Dirty(nullptr);
    gRootView->Update(nullptr);
    std::string actual = ScreenImage(size.width + 8, size.height + 8);
    std::string path = std::string(VELTOR_VIEW_IMAGES) + "/" + size.name + ".pbm";
    if (write) {
      std::ofstream(path, std::ios::binary) << actual;
    } else {
      std::ifstream in(path, std::ios::binary);
      std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (expected != actual) {
        std::string kept = ::testing::TempDir() + size.name + ".actual.pbm";
        std::ofstream(kept, std::ios::binary) << actual;
        ADD_FAILURE() << size.name << " differs from " << path << "; the actual image is " << kept;
      }
    }
    view->RemoveView();
    gRootView->Update(nullptr);
  }
}

}  // namespace keyboard_view_test
