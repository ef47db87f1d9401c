// Key events and key translation: a key from the host keyboard, or from a keyboard drawn on the
// screen, is recorded in its key map, translated through the locale's keyboard mapping (with dead
// keys) and posted to the view that takes keys as a command frame. All of it runs on the view thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/Events.h"
#include "kernel/UserTime.h"
#include "objects/Objects.h"

class TView;
class TResponder;

// ----- Events -----

constexpr unsigned long kVeltEventClass = AEventCode("velt");
constexpr unsigned long kVeltEventId = AEventCode("idle");
constexpr unsigned long kKeyboardEventKind = AEventCode("keyb");

// Key event types (and the command ids they are posted as).
constexpr long kKeyUpEvent = 31;
constexpr long kKeyDownEvent = 32;
constexpr long kKeyboardConnectEvent = 33;
constexpr long kKeyBatchEvent = 34;
constexpr long kKeyRepeatEvent = 35;
constexpr long kKeyEventBytes = 16;

// An application event of the view world.
class TVeltEvent : public TAEvent {
 public:
  explicit TVeltEvent(unsigned long kind) : fKind(kind) {
    fEventClass = kVeltEventClass;
    fEventID = kVeltEventId;
  }
  unsigned long fKind;
};

class KeyboardEvent : public TVeltEvent {
 public:
  KeyboardEvent(long type, long data) : TVeltEvent(kKeyboardEventKind), fType(type), fData(data) {}

  long fType;
  long fWord = 1;
  long fData;  // the key code; for type 33 whether a keyboard is now connected
  long fKeyCount = 0;
  uint8_t fKeys[kKeyEventBytes] = {};  // type 34: the code in bits 0-6, bit 7 set for a key going down
};

// ----- Key codes -----

constexpr unsigned long kAlwaysCommandKeyCode = 53;
constexpr unsigned long kCommandKeyCode = 55;
constexpr unsigned long kOptionKeyCode = 58;
constexpr unsigned long kControlKeyCode = 59;
constexpr unsigned long kSecondShiftKeyCode = 60;
constexpr unsigned long kSecondOptionKeyCode = 61;
constexpr unsigned long kKeyMapCodes = 256;
constexpr unsigned long kTranslatedKeyCodes = 128;
constexpr UniChar kFirstFunctionKeyCharacter = 0xF721;
constexpr UniChar kLastFunctionKeyCharacter = 0xF72F;
constexpr UniChar kEscapeKeyCharacter = 27;

// The keyboard that `KeyIn` reads for the hardware (any other view, or null, means the soft map).
TView* const kHardwareKeyboard = reinterpret_cast<TView*>(-1);

// ----- Key state -----

extern uint8_t gHardKeyMap[kKeyMapCodes / 8];
extern uint8_t gSoftKeyMap[kKeyMapCodes / 8];
extern int64_t gHardKeyDeadState;
extern int64_t gSoftKeyDeadState;
extern bool gHardCapsLock;  // kept with the views' key handling
extern bool gSoftCapsLock;
extern uint64_t gTrueModifiers;
extern bool gKeyHelpOpen;
extern TTime gTickleTime;

// The 27 characters of key codes 96-122 for a function key that translates to 0x10.
extern const UniChar kFunctionKeyCharacters[27];

// ----- The keyboard mapping -----

// A view over a keyboard mapping binary (big-endian): the table selector, the character tables and the
// dead-key records. Counts and lengths are checked against the bytes: a mapping too short for what its
// counts say translates nothing.
class TKeyMapping {
 public:
  TKeyMapping(const uint8_t* bytes, size_t size);
  bool Valid() const { return fValid; }
  long TableCount() const { return fTables; }
  // The signed table number for a modifier word (0-31).
  long TableFor(unsigned long modifiers) const;
  // Byte code of table t, 0 outside the tables or the codes.
  uint8_t Character(long table, unsigned long code) const;
  // Whether offset is where one of the dead-key records begins.
  bool IsRecord(int64_t offset) const;
  // The first record for the key code and table, or 0.
  int64_t FindRecord(unsigned long code, long table) const;
  // A byte of the mapping, 0 outside it.
  uint8_t Byte(int64_t offset) const;

 private:
  const uint8_t* fBytes;
  size_t fSize;
  bool fValid;
  long fTables;
  int64_t fRecordsStart;
  long fRecords;  // the count of whole records the bytes hold
};

// The installed mapping: the `mapping` binary of the locale's `Keyboard` frame, NIL when there is none.
Ref KeyboardMapping();

// The character a key gives through the installed mapping, with the modifier word and a dead state that
// it may change (only when down). 0 without a mapping.
UniChar TranslateKey(unsigned long keyCode, bool down, unsigned long modifiers, int64_t& deadState);
// The same over a given mapping binary.
UniChar TranslateKeyWith(const TKeyMapping& mapping, unsigned long keyCode, bool down,
                         unsigned long modifiers, int64_t& deadState);

// ----- Keys -----

unsigned long Modifiers(bool hard);
UniChar KeyIn(unsigned long keyCode, bool down, TView* view);
UniChar KeyLabel(unsigned long keyCode, bool hard);
bool KeyDown(unsigned long keyCode, bool hard);
void ClearHardKeymap();
bool IsCommandKeyDown();
bool IsCommandKeyCode(unsigned long keyCode);
bool IsModifierKeyCode(unsigned long keyCode);
bool IsFunctionKeyCharacter(unsigned long character);
bool IsCommandKeystroke(unsigned long character, unsigned long commandValue);
bool KeyIsPrintable(unsigned long character, TView* view);
bool KeyCanBeHandled(unsigned long character);

// ----- Posting keys to views -----

void HandleKeyEvent(KeyboardEvent* event);
// A batch of key bytes from a script: a binary, a string or an array of integers; count is limited to
// the keys the value holds.
void HandleKeyEvents(const RefVar& keys, long count);
// A batch of the event's own key bytes.
void HandleKeyEvents(const uint8_t* keys, long count);
TView* GetPostingView(bool command);
void DoKeyEvent(TResponder* view, long type, unsigned long keyCode);
void PostKeyString(TView* view, const UniChar* text, long length);
void PostKeyString(TView* view, const RefVar& string);
void PostKeyDownUp(UniChar character, TView* view);

// Sends a message along a view's key chain; the key-command code installs the full walk. By default
// the view and its ancestors are asked in turn.
extern Ref (*gSendKeyMessage)(TView* view, const RefVar& message);

// Installs the key translation into the views' key handling.
void InstallKeyEventHooks();
