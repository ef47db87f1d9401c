// Key translation over a small hand-made mapping (tables, dead keys, function keys and mappings that
// lie about their sizes), the key maps with their paired modifier keys and caps lock, and keys posted
// to views as command frames: single events, batches and key strings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "objects/ArraySlots.h"
#include "tests/support/views/ViewTestHost.h"
#include "views/classes/KeyEvents.h"
#include "views/core/CommandFrames.h"

namespace key_events_test {

// Tables: 0 plain, 1 shift (and caps lock), 2 option. Option-e (code 2) and option-g (code 5) are dead
// keys; code 3 ('x') has no completion; codes 120 and 122 give 0x10 (function keys).
constexpr long kTables = 3;
constexpr int64_t kAcuteRecord = 260 + 128 * kTables + 2;
constexpr int64_t kGraveRecord = kAcuteRecord + 2 * 2 + 6;

void PutBE16(std::vector<uint8_t>& bytes, size_t at, long value) {
  bytes[at] = static_cast<uint8_t>((value >> 8) & 0xFF);
  bytes[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

std::vector<uint8_t> Mapping() {
  std::vector<uint8_t> bytes(260 + 128 * kTables, 0);
  for (unsigned long modifiers = 0; modifiers < 32; ++modifiers) {
    long table = 0;
    if ((modifiers & 0x6) != 0) table = 1;  // shift or caps lock
    if ((modifiers & 0x8) != 0) table = 2;  // option
    bytes[2 + modifiers] = static_cast<uint8_t>(table);
  }
  PutBE16(bytes, 258, kTables);
  auto set = [&](long table, long code, char c) {
    bytes[260 + 128 * table + code] = static_cast<uint8_t>(c);
  };
  const char plain[] = "asexbg1";
  const char shifted[] = "ASEXBG!";
  for (long code = 0; code < 7; ++code) {
    set(0, code, plain[code]);
    set(1, code, shifted[code]);
    set(2, code, plain[code]);
  }
  set(2, 2, 0);
  set(2, 5, 0);
  for (long table = 0; table < kTables; ++table) {
    set(table, 120, 0x10);
    set(table, 122, 0x10);
    set(table, 123, 0x10);
  }
  auto push = [&](std::initializer_list<uint8_t> more) { bytes.insert(bytes.end(), more); };
  push({0, 2});  // two records
  push({2, 2, 0, 2, 'a', 'A', 'e', 'E', 0, '\''});
  push({2, 5, 0, 1, 'a', 'Q', 0, '`'});
  return bytes;
}

class KeyTranslationTest : public ::testing::Test {};

TEST_F(KeyTranslationTest, TablesAreChosenByTheModifierWord) {
  std::vector<uint8_t> bytes = Mapping();
  TKeyMapping mapping(bytes.data(), bytes.size());
  ASSERT_TRUE(mapping.Valid());
  const struct {
    unsigned long code, modifiers;
    UniChar expected;
  } rows[] = {{0, 0, 'a'},      {0, 2, 'A'},      {0, 4, 'A'},    {6, 2, '!'}, {1, 1, 's'},
              {1, 8, 's'},      {3, 0, 'x'},      {50, 0, 0},  // no character in the table
              {122, 0, 0xF721}, {120, 0, 0xF722}, {123, 0, 0x10}, {128, 0, 0}, {255, 0, 0}};
  for (const auto& row : rows) {
    int64_t dead = 0;
    EXPECT_EQ(TranslateKeyWith(mapping, row.code, true, row.modifiers, dead), row.expected)
        << row.code << " " << row.modifiers;
    EXPECT_EQ(dead, 0);
  }
}

TEST_F(KeyTranslationTest, DeadKeysCompleteDropOrRepeatTheirAccent) {
  std::vector<uint8_t> bytes = Mapping();
  TKeyMapping mapping(bytes.data(), bytes.size());
  // Each step: key code, down, modifiers, the character and the dead state after it. A dead key going
  // down gives the completion of its record's first pair (key events hold it back while it waits).
  struct Step {
    unsigned long code;
    bool down;
    unsigned long modifiers;
    UniChar ch;
    int64_t dead;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"completion",
       {{2, true, 8, 'A', kAcuteRecord}, {2, false, 8, '\'', kAcuteRecord}, {0, true, 0, 'A', 0}}},
      {"release keeps the accent",
       {{2, true, 8, 'A', kAcuteRecord}, {0, false, 0, 'A', kAcuteRecord}, {2, true, 0, 'E', 0}}},
      {"no completion", {{2, true, 8, 'A', kAcuteRecord}, {3, true, 0, 'x', 0}}},
      {"same dead key twice", {{2, true, 8, 'A', kAcuteRecord}, {2, true, 8, '\'', 0}}},
      {"another dead key",
       {{2, true, 8, 'A', kAcuteRecord}, {5, true, 8, 'Q', kGraveRecord}, {0, true, 0, 'Q', 0}}},
  };
  for (const auto& c : cases) {
    int64_t dead = 0;
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& step = c.steps[k];
      EXPECT_EQ(TranslateKeyWith(mapping, step.code, step.down, step.modifiers, dead), step.ch)
          << c.name << " " << k;
      EXPECT_EQ(dead, step.dead) << c.name << " " << k;
    }
  }
}

TEST_F(KeyTranslationTest, OutOfRangeValuesAndShortMappingsTranslateNothing) {
  std::vector<uint8_t> bytes = Mapping();
  {
    // A dead state that is not where a record begins counts as none.
    TKeyMapping mapping(bytes.data(), bytes.size());
    for (int64_t state : {kAcuteRecord + 1, int64_t{3}, int64_t{-5}, int64_t{1} << 40}) {
      int64_t dead = state;
      EXPECT_EQ(TranslateKeyWith(mapping, 0, true, 0, dead), 'a') << state;
      EXPECT_EQ(dead, 0) << state;
      // Also for a key that translates to nothing.
      dead = state;
      EXPECT_EQ(TranslateKeyWith(mapping, 200, true, 0, dead), 0) << state;
      EXPECT_EQ(dead, 0) << state;
    }
    // A waiting accent stays over a key beyond the tables.
    int64_t dead = kAcuteRecord;
    EXPECT_EQ(TranslateKeyWith(mapping, 200, true, 0, dead), 0);
    EXPECT_EQ(dead, kAcuteRecord);
  }
  {
    // A table selector naming a table the mapping lacks.
    std::vector<uint8_t> wrong = bytes;
    wrong[2] = 7;
    wrong[3] = 0xFF;  // -1
    TKeyMapping mapping(wrong.data(), wrong.size());
    int64_t dead = 0;
    EXPECT_EQ(TranslateKeyWith(mapping, 0, true, 0, dead), 0);
    EXPECT_EQ(TranslateKeyWith(mapping, 0, true, 1, dead), 0);
    EXPECT_EQ(TranslateKeyWith(mapping, 0, true, 2, dead), 'A');
  }
  {
    // More tables than the bytes hold, and a record count beyond the records.
    std::vector<uint8_t> lying = bytes;
    PutBE16(lying, 258, 40);
    TKeyMapping mapping(lying.data(), lying.size());
    EXPECT_FALSE(mapping.Valid());
    int64_t dead = 0;
    EXPECT_EQ(TranslateKeyWith(mapping, 0, true, 0, dead), 0);
    std::vector<uint8_t> extra = bytes;
    PutBE16(extra, static_cast<size_t>(kAcuteRecord - 2), 9);
    extra.resize(extra.size() - 1);  // the second record is cut short
    TKeyMapping cut(extra.data(), extra.size());
    EXPECT_TRUE(cut.IsRecord(kAcuteRecord));
    EXPECT_FALSE(cut.IsRecord(kGraveRecord));
    EXPECT_EQ(TranslateKeyWith(cut, 5, true, 8, dead), 0);
    EXPECT_EQ(dead, 0);
    for (size_t size : {size_t{0}, size_t{100}, size_t{259}, size_t{300}}) {
      TKeyMapping shortMap(bytes.data(), size);
      EXPECT_EQ(TranslateKeyWith(shortMap, 0, true, 0, dead), 0) << size;
    }
  }
  {
    // A record whose pairs run to the end of the binary without a closing pair.
    std::vector<uint8_t> open = bytes;
    open.resize(static_cast<size_t>(kGraveRecord));
    PutBE16(open, static_cast<size_t>(kAcuteRecord - 2), 1);
    open[static_cast<size_t>(kAcuteRecord) + 2] = 0;
    open[static_cast<size_t>(kAcuteRecord) + 3] = 1;  // one pair: 6 + 2 = 8 bytes
    open.resize(static_cast<size_t>(kAcuteRecord) + 8);
    open[open.size() - 2] = 'z';  // the closing pair is not closing
    TKeyMapping mapping(open.data(), open.size());
    int64_t dead = kAcuteRecord;
    EXPECT_EQ(TranslateKeyWith(mapping, 1, true, 0, dead), 's');
    EXPECT_EQ(dead, 0);
  }
}

// ----- The key maps through the installed mapping -----

void InstallMapping(const std::vector<uint8_t>& bytes) {
  RefVar binary(AllocateBinary(RefVar(Intern("binary")), static_cast<long>(bytes.size())));
  std::memcpy(BinaryData(binary.Get()), bytes.data(), bytes.size());
  RefVar keyboard(AllocateFrame());
  SetFrameSlot(keyboard, RefVar(Intern("mapping")), binary);
  RefVar international(AllocateFrame());
  SetFrameSlot(international, RefVar(Intern("Keyboard")), keyboard);
  RefVar vars(gVarFrame);
  SetFrameSlot(vars, RefVar(Intern("international")), international);
}

class KeyMapTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    InstallMapping(Mapping());
    ClearKeyStates();
  }
  void TearDown() override {
    // A dead key left pending would hold back the keys of the tests that come after.
    ClearKeyStates();
    ViewTest::TearDown();
  }
  static void ClearKeyStates() {
    ClearHardKeymap();
    std::memset(gSoftKeyMap, 0, sizeof gSoftKeyMap);
    gSoftKeyDeadState = 0;
    gSoftCapsLock = false;
  }
};

TEST_F(KeyMapTest, PairedModifierKeysCountAsOne) {
  EXPECT_EQ(KeyIn(56, true, kHardwareKeyboard), 0);
  EXPECT_EQ(KeyIn(60, true, kHardwareKeyboard), 0);
  EXPECT_EQ(gTrueModifiers, 3u);
  EXPECT_EQ(KeyIn(0, true, kHardwareKeyboard), 'A');
  EXPECT_EQ(KeyIn(0, false, kHardwareKeyboard), 'A');
  // Releasing the second shift key while the first is held changes nothing.
  EXPECT_EQ(KeyIn(60, false, kHardwareKeyboard), 0);
  EXPECT_TRUE(KeyDown(56, true));
  EXPECT_EQ(Modifiers(true), 2u);
  EXPECT_EQ(gTrueModifiers, 1u);
  EXPECT_EQ(KeyIn(56, false, kHardwareKeyboard), 0);
  EXPECT_FALSE(KeyDown(56, true));
  EXPECT_EQ(KeyIn(0, true, kHardwareKeyboard), 'a');
  // The second option key is option.
  KeyIn(61, true, kHardwareKeyboard);
  EXPECT_TRUE(KeyDown(58, true));
  EXPECT_FALSE(KeyDown(61, true));
  EXPECT_EQ(Modifiers(true), 8u);
  // The soft map counts 60 as 56 without touching the physical keys.
  uint64_t physical = gTrueModifiers;
  KeyIn(60, true, nullptr);
  EXPECT_TRUE(KeyDown(56, false));
  EXPECT_EQ(gTrueModifiers, physical);
}

TEST_F(KeyMapTest, CapsLockTogglesOnPressesOnly) {
  const struct {
    bool down;
    bool lockAfter;
  } steps[] = {{true, true}, {false, true}, {true, false}, {false, false}, {true, true}};
  for (const auto& step : steps) {
    KeyIn(57, step.down, kHardwareKeyboard);
    EXPECT_EQ(gHardCapsLock, step.lockAfter);
    EXPECT_EQ(KeyDown(57, true), step.lockAfter);
  }
  EXPECT_EQ(KeyIn(1, true, kHardwareKeyboard), 'S');
  EXPECT_EQ(KeyLabel(1, true), 'S');
  EXPECT_FALSE(gSoftCapsLock);
  EXPECT_EQ(KeyLabel(1, false), 's');
  ClearHardKeymap();
  EXPECT_FALSE(gHardCapsLock);
  EXPECT_EQ(Modifiers(true), 0u);
}

TEST_F(KeyMapTest, ADeadKeyGivesNothingUntilItsCompletion) {
  KeyIn(58, true, kHardwareKeyboard);
  EXPECT_EQ(KeyIn(2, true, kHardwareKeyboard), 0);
  EXPECT_EQ(gHardKeyDeadState, kAcuteRecord);
  // The label of a key shows its completion and does not use up the accent.
  EXPECT_EQ(KeyLabel(0, true), 'A');
  KeyIn(2, false, kHardwareKeyboard);
  KeyIn(58, false, kHardwareKeyboard);
  EXPECT_EQ(KeyLabel(0, true), 'A');
  EXPECT_EQ(gHardKeyDeadState, kAcuteRecord);
  EXPECT_EQ(KeyIn(0, true, kHardwareKeyboard), 'A');
  EXPECT_EQ(gHardKeyDeadState, 0);
  // A soft dead key holds back the hardware keyboard's characters too.
  KeyIn(58, true, nullptr);
  EXPECT_EQ(KeyIn(2, true, nullptr), 0);
  EXPECT_EQ(KeyIn(1, true, kHardwareKeyboard), 0);
}

TEST_F(KeyMapTest, CodesBeyondTheMapsChangeNothing) {
  uint8_t before[sizeof gHardKeyMap];
  std::memcpy(before, gHardKeyMap, sizeof before);
  for (unsigned long code : {256ul, 300ul, 0xFFFFFFFFul}) {
    EXPECT_EQ(KeyIn(code, true, kHardwareKeyboard), 0) << code;
    EXPECT_FALSE(KeyDown(code, true));
  }
  EXPECT_EQ(std::memcmp(before, gHardKeyMap, sizeof before), 0);
  // Codes 128-255 are kept in the map but translate to nothing.
  EXPECT_EQ(KeyIn(200, true, kHardwareKeyboard), 0);
  EXPECT_TRUE(KeyDown(200, true));
}

TEST_F(KeyMapTest, WithoutAMappingKeysTranslateToNothing) {
  RefVar vars(gVarFrame);
  SetFrameSlot(vars, RefVar(Intern("international")), RefVar(NILREF));
  EXPECT_EQ(KeyIn(0, true, kHardwareKeyboard), 0);
  int64_t dead = 0;
  EXPECT_EQ(TranslateKey(122, true, 0, dead), 0);
}

TEST_F(KeyMapTest, CharacterTests) {
  EXPECT_TRUE(IsCommandKeystroke(27, 0));
  EXPECT_TRUE(IsCommandKeystroke(0xF721, 0));
  EXPECT_TRUE(IsCommandKeystroke(0xF72F, 0));
  EXPECT_FALSE(IsCommandKeystroke(0xF730, 0));
  EXPECT_TRUE(IsCommandKeystroke('a', 1ul << 25));
  EXPECT_FALSE(IsCommandKeystroke('a', 1ul << 24));
  EXPECT_FALSE(KeyIsPrintable('a', nullptr));
  EXPECT_TRUE(KeyCanBeHandled(3));
  EXPECT_TRUE(KeyCanBeHandled(28));
  EXPECT_FALSE(KeyCanBeHandled(27));
  EXPECT_FALSE(KeyCanBeHandled(10));
  EXPECT_TRUE(IsCommandKeyCode(53));
  EXPECT_TRUE(IsCommandKeyCode(122));
  EXPECT_FALSE(IsCommandKeyCode(120));
  EXPECT_FALSE(IsCommandKeyCode(55));
  for (unsigned long code = 54; code <= 60; ++code)
    EXPECT_EQ(IsModifierKeyCode(code), code >= 55 && code <= 59) << code;
}

// ----- Keys posted to views -----

std::vector<std::string> gPosted;

// A view that records the key commands it is sent.
class TKeyProbeView : public TView {
 public:
  bool HandleKeyEvent(const RefVar& command, unsigned long id, unsigned char* isCommandKey) override {
    std::string entry = name + ":" + std::to_string(id);
    if (id == kKeyBatchEvent) {
      RefVar text(CommandFrameParameter(command));
      entry += " \"";
      for (const UniChar* p = GetCString(text); *p != 0; ++p)
        entry += static_cast<char>(*p);
      entry += "\"";
    } else {
      auto parameter = static_cast<unsigned long>(CommandParameter(command));
      entry += " " + std::to_string(parameter & 0xFFFF) + "/" + std::to_string((parameter >> 16) & 0xFF) +
               "/" + std::to_string(parameter >> 25);
    }
    gPosted.push_back(entry);
    return true;
  }
  std::string name;
};

class KeyPostingTest : public BootedViewTest {
 protected:
  void SetUp() override {
    BootedViewTest::SetUp();
    InstallMapping(Mapping());
    ClearHardKeymap();
    gPosted.clear();
    gKeyboardConnected = true;
  }
  void TearDown() override {
    ClearHardKeymap();
    gKeyboardConnected = false;
    BootedViewTest::TearDown();
  }
  TKeyProbeView* Probe(const char* name, const char* extra = "") {
    std::string source = std::string(
                             "{viewClass: 74, viewFlags: 1, viewBounds: {left: 0, top: 0, right: 50, "
                             "bottom: 50}") +
                         extra + "}";
    RefVar viewTemplate(Template(source.c_str()));
    auto* view = new TKeyProbeView;
    view->name = name;
    view->Constructor(RefVar(TView::BuildContext(viewTemplate, true)), gRootView);
    return view;
  }
  static void String(TView* view, const char* text) {
    std::vector<UniChar> units;
    for (const char* p = text; *p != 0; ++p)
      units.push_back(static_cast<UniChar>(static_cast<unsigned char>(*p)));
    PostKeyString(view, units.data(), static_cast<long>(units.size()));
  }
};

TEST_F(KeyPostingTest, AKeyEventIsTranslatedAndPostedWithItsCodeAndModifiers) {
  TKeyProbeView* view = Probe("v");
  gRootView->keyView = view;
  // A keyboard connecting is no user activity; a key is.
  gTickleTime = TTime::FromValue(-5);
  KeyboardEvent connect(kKeyboardConnectEvent, 1);
  HandleKeyEvent(&connect);
  EXPECT_EQ(gTickleTime.Value(), -5);
  TTime before = GetGlobalTime();
  KeyboardEvent shift(kKeyDownEvent, 56);
  HandleKeyEvent(&shift);
  KeyboardEvent down(kKeyDownEvent, 1);
  HandleKeyEvent(&down);
  KeyboardEvent up(kKeyUpEvent, 1);
  HandleKeyEvent(&up);
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:32 0/56/2", "v:32 83/1/2", "v:31 83/1/2"}));
  EXPECT_FALSE(gTickleTime < before);
  gRootView->keyView = nullptr;
}

TEST_F(KeyPostingTest, ABatchPostsTextUntilTheCommandKeyThenEveryKeyAlone) {
  TKeyProbeView* view = Probe("v");
  gRootView->keyView = view;
  // a down, a up, command down, s down, s up, command up.
  const uint8_t keys[] = {0x80, 0x00, 0x80 | 55, 0x81, 0x01, 55};
  HandleKeyEvents(keys, 6);
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:34 \"a\"", "v:32 0/55/1", "v:32 115/1/1", "v:31 115/1/1",
                                               "v:31 0/55/0"}));
  // A script's batch is read only as far as it holds keys.
  gPosted.clear();
  RefVar array(MakeArray(2));
  SetArraySlotRef(array, 0, RefVar(MAKEINT(0x80)));
  SetArraySlotRef(array, 1, RefVar(MAKEINT(0x81)));
  HandleKeyEvents(array, 1000);
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:34 \"as\""}));
  gPosted.clear();
  HandleKeyEvents(RefVar(MAKEINT(12345)), 4);  // no bytes read from an address
  EXPECT_TRUE(gPosted.empty());
  gRootView->keyView = nullptr;
}

TEST_F(KeyPostingTest, APopUpTakesKeysUnlessItLetsThemThrough) {
  TKeyProbeView* view = Probe("v");
  TKeyProbeView* popup = Probe("p");
  TKeyProbeView* through = Probe("t", ", allowKeysThrough: true");
  gRootView->keyView = view;
  gRootView->popupView = popup;
  EXPECT_EQ(GetPostingView(false), popup);
  EXPECT_EQ(GetPostingView(true), popup);
  gRootView->popupView = through;
  EXPECT_EQ(GetPostingView(false), view);
  // Without a hardware keyboard the pop-up is not asked.
  gRootView->popupView = popup;
  gKeyboardConnected = false;
  EXPECT_EQ(GetPostingView(false), view);
  gKeyboardConnected = true;
  gRootView->popupView = nullptr;
  gRootView->keyView = nullptr;
}

TEST_F(KeyPostingTest, ABatchEventReadsNoMoreThanItsOwnBytes) {
  TKeyProbeView* view = Probe("v");
  gRootView->keyView = view;
  KeyboardEvent batch(kKeyBatchEvent, 0);
  batch.fKeyCount = 1000;
  for (long k = 0; k < kKeyEventBytes; ++k)
    batch.fKeys[k] = static_cast<uint8_t>(k % 2 == 0 ? 0x80 : 0x00);  // a down, a up, ...
  HandleKeyEvent(&batch);
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:34 \"aaaaaaaa\""}));
  gRootView->keyView = nullptr;
}

TEST_F(KeyPostingTest, AKeyStringPostsRunsAndSendsOtherCharactersDownAndUp) {
  TKeyProbeView* view = Probe("v");
  gRootView->keyView = view;
  String(view, "ab\r");
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:34 \"ab\"", "v:32 13/0/0", "v:31 13/0/0"}));
  gPosted.clear();
  String(view, "xy");
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:34 \"xy\""}));
  gPosted.clear();
  String(view,
         "\x1b"
         "c");
  EXPECT_EQ(gPosted, (std::vector<std::string>{"v:32 27/0/0", "v:31 27/0/0", "v:34 \"c\""}));
  gPosted.clear();
  String(nullptr, "abc");
  String(view, "");
  EXPECT_TRUE(gPosted.empty());
  gRootView->keyView = nullptr;
}

}  // namespace key_events_test
