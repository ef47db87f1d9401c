// Key events and key translation.
#include "views/classes/KeyEvents.h"

#include <string>

#include "base/CharEncoding.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectSystem.h"
#include "views/classes/KeyCommands.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/Views.h"

// Turns key codes into characters and posts them to views as commands. HandleKeyEvent sends a
// single key to DoKeyEvent and a batch to HandleBatch; both record the key through KeyIn, which
// translates it with the installed mapping, and plain text from batches is gathered and posted
// through PostKeyString. The hardware and soft keyboards keep separate key maps, dead-key states
// and caps locks. Modifiers are read back from those maps, so presses and releases must reach
// KeyIn in the order they happened.
uint8_t gHardKeyMap[kKeyMapCodes / 8] = {};
uint8_t gSoftKeyMap[kKeyMapCodes / 8] = {};
// Byte offset in the mapping of the dead-key record awaiting its next key, or 0 for none. No
// record can begin at 0, because the selectors and tables come first.
int64_t gHardKeyDeadState = 0;
int64_t gSoftKeyDeadState = 0;
bool gSoftCapsLock = false;
// Tells the two shift keys and the two option keys apart, which gHardKeyMap cannot do because
// KeyIn stores both of a pair under one code.
uint64_t gTrueModifiers = 0;
// Set when a repeating command key opens the key help, so that the next event of another kind
// closes it.
bool gKeyHelpOpen = false;
// Time of the latest event passed to HandleKeyEvent, connection events excepted.
TTime gTickleTime;

// Indexed by key code minus 96: code 96 gives 0xF725 and code 122, at index 26, gives 0xF721.
// Entries of 0x10 leave the character the tables already produce.
const UniChar kFunctionKeyCharacters[27] = {0xF725, 0xF726, 0xF727, 0xF723, 0xF728, 0xF729, 0x10,
                                            0xF72B, 0x10,   0xF72D, 0x10,   0xF72E, 0x10,   0xF72A,
                                            0x10,   0xF72C, 0x10,   0xF72F, 0x10,   0x10,   0x10,
                                            0x10,   0xF724, 0x10,   0xF722, 0x10,   0xF721};

namespace key_events {

// The mapping holds 256 selector bytes from offset 2, a 16-bit table count at 258, the tables from
// 260, then a record count and the dead-key records.
constexpr long kSelectorOffset = 2;
constexpr long kTableCountOffset = 258;
constexpr long kTablesOffset = 260;
constexpr long kTableSize = 128;
// A record opens with its table number, its key code and a 16-bit count of pairs.
constexpr long kRecordHeader = 4;
constexpr unsigned long kModifierMask = 0x1F;
constexpr unsigned long kFirstFunctionKeyCode = 96;
constexpr unsigned long kLastFunctionKeyCode = 123;
constexpr UniChar kFunctionKeyTableCharacter = 0x10;
constexpr unsigned long kParagraphView = 81;
constexpr long kTextFlagKeysOneByOne = 0x400;

// The fourteen function-key codes posted as command keys.
constexpr unsigned long kCommandFunctionKeys[] = {96,  97,  98,  99,  100, 101, 103,
                                                  105, 107, 109, 111, 113, 118, 122};

// gTrueModifiers bits of the physical modifier keys.
constexpr uint64_t kShiftBit = 1;
constexpr uint64_t kSecondShiftBit = 2;
constexpr uint64_t kOptionBit = 4;
constexpr uint64_t kSecondOptionBit = 8;

long BigEndian16(const uint8_t* p) {
  // The result is signed, so 0xFFFF reads as -1; the mapping's constructor relies on this to
  // reject such counts.
  return static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
}

bool MapBit(const uint8_t* map, unsigned long code) {
  // Code 57 is bit 1 of byte 7. A code beyond the map reads as not pressed.
  return code < kKeyMapCodes && (map[code >> 3] & (1u << (code & 7))) != 0;
}

void SetMapBit(uint8_t* map, unsigned long code, bool on) {
  if (code >= kKeyMapCodes) return;
  if (on)
    map[code >> 3] = static_cast<uint8_t>(map[code >> 3] | (1u << (code & 7)));
  else
    map[code >> 3] = static_cast<uint8_t>(map[code >> 3] & ~(1u << (code & 7)));
}

// Packs the held modifiers into a small word: the command key is bit 0, kShiftKeyCode bit 1, the
// next code bit 2, and so on. DoKeyEvent shifts this word left by 25, which puts it where key
// commands keep their modifiers.
unsigned long ModifiersOf(const uint8_t* map) {
  unsigned long word = MapBit(map, kCommandKeyCode) ? 1 : 0;
  for (unsigned long code = kShiftKeyCode; code <= kControlKeyCode; ++code)
    if (MapBit(map, code)) word |= 1ul << (code - kShiftKeyCode + 1);
  return word;
}

// A locked view of the installed mapping for the length of a translation.
class TLockedMapping {
 public:
  TLockedMapping() : fBinary(KeyboardMapping()) {
    // Without a binary the pointer stays null and the size 0, which makes an invalid mapping that
    // translates keys to nothing.
    if (IsBinary(fBinary)) {
      fBytes = reinterpret_cast<const uint8_t*>(LockedBinaryPtr(fBinary));
      fSize = static_cast<size_t>(Length(fBinary));
      fLocked = true;
    }
  }
  ~TLockedMapping() {
    if (fLocked) UnlockRef(fBinary);
  }
  // A copy would unlock the same binary a second time, so copying is ruled out.
  TLockedMapping(const TLockedMapping&) = delete;
  TLockedMapping& operator=(const TLockedMapping&) = delete;
  // The result points into the locked bytes and must not outlive this object.
  TKeyMapping Mapping() const { return TKeyMapping(fBytes, fSize); }

 private:
  RefVar fBinary;
  const uint8_t* fBytes = nullptr;
  size_t fSize = 0;
  bool fLocked = false;
};

TView* RootOr(TView* view) {
  return view != nullptr && IsLiveView(view) ? view : gRootView;
}

Ref DispatchTo(TResponder* receiver, long id, long parameter) {
  RefVar command(MakeCommand(static_cast<unsigned long>(id), receiver, parameter));
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
  // The command is returned even when there is no application to dispatch it.
  return command.Get();
}

// Whether a character goes into a key string as it is.
bool Ordinary(UniChar ch, TView* view) {
  if (ch == kEscapeKeyCharacter || IsFunctionKeyCharacter(ch)) return false;
  // Tab and return are text only in paragraph views; elsewhere they have to arrive as key presses.
  if (ch == 9 || ch == 13) return view != nullptr && view->DerivedFrom(kParagraphView);
  return ch >= 32;
}

void PostKeyRun(TView* view, const UniChar* text, long length) {
  RefVar string(MakeString(text, length));
  RefVar command(MakeCommand(kKeyBatchEvent, view, kNoParameter));
  CommandSetFrameParameter(command, string);
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

bool CommandKeyFor(unsigned long code, bool down) {
  // This is asked before KeyIn updates the map, so releasing the command key still counts as a
  // command while the map shows it down.
  return code == kAlwaysCommandKeyCode || (code == kCommandKeyCode && down) || IsCommandKeyDown() ||
         IsCommandKeyCode(code);
}

// The key bytes of a batch: the event's own bytes, or the bytes of a script value. Reads never go past
// the keys the batch holds.
class TKeyBatch {
 public:
  TKeyBatch(const uint8_t* bytes, long count) : fBytes(bytes), fCount(count > 0 ? count : 0) {}
  TKeyBatch(const RefVar& keys, long count) : fKeys(keys) {
    long available = 0;
    if (IsArray(keys))
      available = Length(keys);
    else if (IsBinary(keys))
      available = Length(keys);
    // A count above what the value holds is cut down: 10 asked of a 4-element array gives 4.
    fCount = count < 0 ? 0 : (count < available ? count : available);
  }
  long Count() const { return fCount; }
  uint8_t Key(long n) const {
    if (n < 0 || n >= fCount) return 0;
    if (fBytes != nullptr) return fBytes[n];
    if (IsArray(fKeys)) {
      Ref key = GetArraySlotRef(fKeys.Get(), n);
      // An array element that is no integer reads as 0, which HandleBatch takes as the release of
      // code 0.
      return ISINT(key) ? static_cast<uint8_t>(RINT(key) & 0xFF) : 0;
    }
    return static_cast<uint8_t>(BinaryData(fKeys.Get())[n]);
  }

 private:
  const uint8_t* fBytes = nullptr;
  RefVar fKeys;
  long fCount = 0;
};

// Collects the characters of a batch into one string until a command key appears, then sends the
// rest key by key. For the keys a, b, command, c the text "ab" is posted first, followed by
// separate events for command and c.
void HandleBatch(const TKeyBatch& batch) {
  long count = batch.Count();
  TView* plain = GetPostingView(false);
  if (plain != nullptr && (plain->TextFlags() & kTextFlagKeysOneByOne) != 0) {
    for (long n = 0; n < count; ++n) {
      uint8_t key = batch.Key(n);
      // The low seven bits are the key code and the top bit means down: 0x81 is code 1 pressed,
      // 0x01 is code 1 released.
      unsigned long code = key & 0x7F;
      bool down = (key & 0x80) != 0;
      // The posting view is looked up again for each key, because handling one key may change
      // where the next belongs.
      DoKeyEvent(GetPostingView(CommandKeyFor(code, down)), down ? kKeyDownEvent : kKeyUpEvent, code);
    }
    return;
  }
  std::u16string text;
  bool latch = false;
  for (long n = 0; n < count; ++n) {
    uint8_t key = batch.Key(n);
    unsigned long code = key & 0x7F;
    bool down = (key & 0x80) != 0;
    // The latch stays on to the end of the batch, even after the command key is released.
    if (!latch && ((down && (code == kCommandKeyCode || code == kAlwaysCommandKeyCode)) ||
                   IsCommandKeyDown() || IsCommandKeyCode(code)))
      latch = true;
    if (latch) {
      // Text gathered so far goes out before the command key, or the view would see the keys out
      // of order.
      if (!text.empty()) {
        PostKeyString(GetPostingView(false), reinterpret_cast<const UniChar*>(text.data()),
                      static_cast<long>(text.size()));
        text.clear();
      }
      DoKeyEvent(GetPostingView(true), down ? kKeyDownEvent : kKeyUpEvent, code);
    } else {
      // Releases pass through KeyIn too, since the key map and the modifiers depend on them; only
      // presses add text.
      UniChar ch = KeyIn(code, down, kHardwareKeyboard);
      if (down && ch != 0) text.push_back(static_cast<char16_t>(ch));
    }
  }
  if (!text.empty())
    PostKeyString(GetPostingView(false), reinterpret_cast<const UniChar*>(text.data()),
                  static_cast<long>(text.size()));
}

Ref SendAlongParents(TView* view, const RefVar& message) {
  if (view == nullptr) return NILREF;
  for (TView* v = view;; v = v->parent) {
    long found = 0;
    RefVar context(v->context.Get());
    GetProtoVariable(context, message, &found);
    if (found != 0) {
      RefVar args(MakeArray(1));
      SetArraySlotRef(args, 0, RefVar(view->context.Get()));
      return v->RunScript(message, args, false);
    }
    // The root is itself asked for the message before the search gives up.
    if (v->parent == nullptr || IsRootView(v)) return NILREF;
  }
}

}  // namespace key_events

// Follows parents only until InstallKeyCommandHooks puts SendKeyMessage in its place.
Ref (*gSendKeyMessage)(TView* view, const RefVar& message) = key_events::SendAlongParents;

// ----- The mapping -----

TKeyMapping::TKeyMapping(const uint8_t* bytes, size_t size)
    : fBytes(bytes),
      fSize(bytes != nullptr ? size : 0),
      fValid(false),
      fTables(0),
      fRecordsStart(0),
      fRecords(0) {
  using namespace key_events;
  if (fSize < static_cast<size_t>(kTablesOffset)) return;
  long tables = BigEndian16(fBytes + kTableCountOffset);
  if (tables < 0) return;
  // Two tables put the record count at 260 + 2 * 128 = 516 and the first record at 518.
  int64_t countAt = kTablesOffset + static_cast<int64_t>(tables) * kTableSize;
  if (static_cast<size_t>(countAt) + 2 > fSize) return;
  fTables = tables;
  fRecordsStart = countAt + 2;
  long records = BigEndian16(fBytes + countAt);
  // Only whole records inside the bytes count.
  int64_t at = fRecordsStart;
  for (long k = 0; k < records; ++k) {
    if (static_cast<size_t>(at) + kRecordHeader > fSize) break;
    long pairs = BigEndian16(fBytes + at + 2);
    if (pairs < 0) break;
    // A record takes 4 bytes of header, 2 for each pair and 2 for the closing pair, so three pairs
    // make 12 bytes.
    int64_t length = 2 * static_cast<int64_t>(pairs) + 6;
    if (static_cast<size_t>(at + length) > fSize) break;
    ++fRecords;
    at += length;
  }
  // A damaged record only ends the count, so the character tables stay usable without the records
  // behind it.
  fValid = true;
}

long TKeyMapping::TableFor(unsigned long modifiers) const {
  if (!fValid) return -1;
  // The selector byte is signed, so values from 0x80 up come out negative, which callers treat as
  // no table.
  return static_cast<int8_t>(fBytes[key_events::kSelectorOffset + (modifiers & key_events::kModifierMask)]);
}

uint8_t TKeyMapping::Character(long table, unsigned long code) const {
  if (!fValid || table < 0 || table >= fTables || code >= kTranslatedKeyCodes) return 0;
  return fBytes[key_events::kTablesOffset + table * key_events::kTableSize + static_cast<long>(code)];
}

// Walks the records from the first, so an offset that falls inside a record is refused.
bool TKeyMapping::IsRecord(int64_t offset) const {
  int64_t at = fRecordsStart;
  for (long k = 0; k < fRecords; ++k) {
    if (at == offset) return true;
    at += 2 * key_events::BigEndian16(fBytes + at + 2) + 6;
  }
  return false;
}

int64_t TKeyMapping::FindRecord(unsigned long code, long table) const {
  int64_t at = fRecordsStart;
  for (long k = 0; k < fRecords; ++k) {
    // Byte 0 of a record is its table and byte 1 its key code; both must match, so one key can be
    // dead under some modifiers and not under others.
    if (fBytes[at + 1] == code && fBytes[at] == static_cast<uint8_t>(table)) return at;
    at += 2 * key_events::BigEndian16(fBytes + at + 2) + 6;
  }
  // 0 is free to mean none, as the first record can begin no earlier than offset 262.
  return 0;
}

uint8_t TKeyMapping::Byte(int64_t offset) const {
  return offset >= 0 && static_cast<size_t>(offset) < fSize ? fBytes[offset] : 0;
}

Ref KeyboardMapping() {
  RefVar international(IntlResources());
  if (!IsFrame(international)) return NILREF;
  long found = 0;
  RefVar keyboard(GetProtoVariable(international, RefVar(Intern("Keyboard")), &found));
  if (!IsFrame(keyboard)) return NILREF;
  RefVar tag(Intern("mapping"));
  return GetFrameSlotRef(keyboard, tag);
}

// Looks the key up in the table its modifiers select, then applies any dead key. Pressing a dead
// key whose record begins at 518 sets deadState to 518; the next press whose byte equals a pair's
// base returns that pair's second byte and sets deadState back to 0. Releases are translated the
// same way but never change a valid state.
UniChar TranslateKeyWith(const TKeyMapping& mapping, unsigned long keyCode, bool down,
                         unsigned long modifiers, int64_t& deadState) {
  using namespace key_events;
  uint8_t c = 0;
  // A state that is not where a record of this mapping begins counts as none.
  if (deadState != 0 && !mapping.IsRecord(deadState)) deadState = 0;
  long table = mapping.TableFor(modifiers);
  // A code beyond the tables, or a selector naming a table the mapping lacks, translates to nothing.
  if (keyCode < kTranslatedKeyCodes && mapping.Valid() && table >= 0 && table < mapping.TableCount()) {
    c = mapping.Character(table, keyCode);
    if (deadState != 0) {
      int64_t record = deadState;
      int64_t pair = record + kRecordHeader;
      // The pairs are searched up to the closing one (base 0); past the binary's end reads 0.
      for (;;) {
        uint8_t base = mapping.Byte(pair);
        if (base == 0) break;
        if (base == c) break;
        pair += 2;
      }
      uint8_t base = mapping.Byte(pair);
      if (base != 0) {
        c = mapping.Byte(pair + 1);
        // The composed character uses up the dead key.
        if (down) deadState = 0;
      } else if (c != 0) {
        // A character the dead key cannot combine with is returned unchanged, and the pending dead
        // key is discarded.
        if (down) deadState = 0;
      } else if (mapping.Byte(record + 1) == keyCode) {
        // The same dead key pressed twice gives the second byte of the closing pair.
        c = mapping.Byte(pair + 1);
        if (down) deadState = 0;
      }
    }
    // A table byte of 0 marks either a dead key, which has a record, or a key with no character.
    if (c == 0) {
      int64_t record = mapping.FindRecord(keyCode, table);
      if (record != 0) {
        if (down) deadState = record;
        // KeyIn hides this character while the dead key is pending, but KeyLabel returns it, so
        // the key still has a label.
        c = mapping.Byte(record + 5);
      }
    }
  }
  UniChar u = c != 0 ? ConvertToUnicode(static_cast<char>(c)) : 0;
  // The tables give function keys one shared character, replaced here by one per key: code 97
  // becomes 0xF726. Code 123 lies past the array and keeps 0x10.
  if (keyCode >= kFirstFunctionKeyCode && keyCode <= kLastFunctionKeyCode && u == kFunctionKeyTableCharacter)
    u = keyCode <= 122 ? kFunctionKeyCharacters[keyCode - kFirstFunctionKeyCode] : kFunctionKeyTableCharacter;
  return u;
}

UniChar TranslateKey(unsigned long keyCode, bool down, unsigned long modifiers, int64_t& deadState) {
  // The lock lasts for this one translation, so the mapping is fetched afresh for each key.
  key_events::TLockedMapping locked;
  return TranslateKeyWith(locked.Mapping(), keyCode, down, modifiers, deadState);
}

// ----- Keys -----

unsigned long Modifiers(bool hard) {
  return key_events::ModifiersOf(hard ? gHardKeyMap : gSoftKeyMap);
}

UniChar KeyIn(unsigned long keyCode, bool down, TView* view) {
  using namespace key_events;
  if (keyCode >= kKeyMapCodes) return 0;
  // The view argument doubles as the keyboard selector: this one marker value means the hardware
  // keyboard, anything else the soft one.
  bool hard = view == kHardwareKeyboard;
  uint8_t* map = hard ? gHardKeyMap : gSoftKeyMap;
  if (hard) {
    uint64_t bit = 0;
    uint64_t other = 0;
    switch (keyCode) {
      case kShiftKeyCode:
        bit = kShiftBit;
        other = kSecondShiftBit;
        break;
      case kSecondShiftKeyCode:
        bit = kSecondShiftBit;
        other = kShiftBit;
        // The second key of a pair is recorded under the first one's code, so the modifier word
        // needs one bit for both.
        keyCode = kShiftKeyCode;
        break;
      case kOptionKeyCode:
        bit = kOptionBit;
        other = kSecondOptionBit;
        break;
      case kSecondOptionKeyCode:
        bit = kSecondOptionBit;
        other = kOptionBit;
        keyCode = kOptionKeyCode;
        break;
      default:
        break;
    }
    if (bit != 0) {
      gTrueModifiers = down ? gTrueModifiers | bit : gTrueModifiers & ~bit;
      // With both shift keys down the bits are 3. Releasing the second leaves 1, so the function
      // returns before the map is touched and shift stays in force.
      if (!down && (gTrueModifiers & other) != 0) return 0;
    }
  }
  if (keyCode == kCapsLockKeyCode) {
    bool& lock = hard ? gHardCapsLock : gSoftCapsLock;
    if (down) {
      // Each press flips the lock, and the map then holds the state of the lock and not of the
      // key.
      lock = !lock;
      down = lock;
    } else {
      // The release is recorded under code 0, so the caps lock bit keeps its value.
      keyCode = 0;
    }
  }
  if (!hard) {
    if (keyCode == kSecondShiftKeyCode) keyCode = kShiftKeyCode;
    if (keyCode == kSecondOptionKeyCode) keyCode = kOptionKeyCode;
    // The root view is told after the codes are folded, so it sees the same code the map will
    // hold.
    if (gRootView != nullptr) gRootView->HandleKeyIn(keyCode, down, view);
  }
  // The map is updated before translation, because the modifiers passed on are read from it.
  SetMapBit(map, keyCode, down);
  int64_t& dead = hard ? gHardKeyDeadState : gSoftKeyDeadState;
  UniChar ch = TranslateKey(keyCode, down, ModifiersOf(map), dead);
  // A hardware key gives no character while a dead key is pending on either keyboard, whereas a
  // soft key looks only at its own.
  if (hard) return gHardKeyDeadState != 0 || gSoftKeyDeadState != 0 ? 0 : ch;
  return gSoftKeyDeadState != 0 ? 0 : ch;
}

UniChar KeyLabel(unsigned long keyCode, bool hard) {
  // A local copy of the dead state is used, so asking for a label cannot start or finish a dead
  // key. With one pending, the label shows the composed character.
  int64_t dead = hard ? gHardKeyDeadState : gSoftKeyDeadState;
  return TranslateKey(keyCode, true, Modifiers(hard), dead);
}

bool KeyDown(unsigned long keyCode, bool hard) {
  return key_events::MapBit(hard ? gHardKeyMap : gSoftKeyMap, keyCode);
}

void ClearHardKeymap() {
  for (auto& byte : gHardKeyMap)
    byte = 0;
  gHardKeyDeadState = 0;
  gHardCapsLock = false;
  // Cleared along with the map; a leftover bit would make a later release of the other shift or
  // option key look as if its partner were still held.
  gTrueModifiers = 0;
}

bool IsCommandKeyDown() {
  // Only the hardware map is consulted, so a command key on the soft keyboard does not count.
  return key_events::MapBit(gHardKeyMap, kCommandKeyCode);
}

bool IsCommandKeyCode(unsigned long keyCode) {
  if (keyCode == kAlwaysCommandKeyCode) return true;
  for (unsigned long code : key_events::kCommandFunctionKeys)
    if (code == keyCode) return true;
  return false;
}

bool IsModifierKeyCode(unsigned long keyCode) {
  return keyCode >= kCommandKeyCode && keyCode <= kControlKeyCode;
}

bool IsFunctionKeyCharacter(unsigned long character) {
  return character >= kFirstFunctionKeyCharacter && character <= kLastFunctionKeyCharacter;
}

bool IsCommandKeystroke(unsigned long character, unsigned long commandValue) {
  // Bit 25 is the command key in the parameter that DoKeyEvent builds.
  return character == kEscapeKeyCharacter || IsFunctionKeyCharacter(character) ||
         (commandValue & (1ul << 25)) != 0;
}

bool KeyIsPrintable(unsigned long character, TView* view) {
  // A null view makes every character unprintable, whereas Ordinary still accepts plain characters
  // without one.
  if (character == kEscapeKeyCharacter || IsFunctionKeyCharacter(character) || view == nullptr) return false;
  if (character == 9 || character == 13) return view->DerivedFrom(key_events::kParagraphView);
  return character > 31;
}

bool KeyCanBeHandled(unsigned long character) {
  return character >= 28 || character == 3 || character == 8 || character == 9 || character == 13;
}

// ----- Posting keys -----

void HandleKeyEvent(KeyboardEvent* event) {
  if (event == nullptr) return;
  if (event->fType != kKeyboardConnectEvent) gTickleTime = GetGlobalTime();
  if (event->fType == kKeyBatchEvent) {
    long count = event->fKeyCount < kKeyEventBytes ? event->fKeyCount : kKeyEventBytes;
    // The count is limited to the event's key buffer, so a larger value cannot read past it.
    HandleKeyEvents(event->fKeys, count);
    return;
  }
  auto code = static_cast<unsigned long>(event->fData);
  bool command = code == kCommandKeyCode || IsCommandKeyDown() || IsCommandKeyCode(code);
  DoKeyEvent(GetPostingView(command), event->fType, code);
}

void HandleKeyEvents(const RefVar& keys, long count) {
  key_events::HandleBatch(key_events::TKeyBatch(keys, count));
}

void HandleKeyEvents(const uint8_t* keys, long count) {
  key_events::HandleBatch(key_events::TKeyBatch(keys, count));
}

TView* GetPostingView(bool command) {
  if (gRootView == nullptr) return nullptr;
  TView* popup = gRootView->popupView;
  // A visible popup takes the keys while a command keyboard is connected, ahead of the usual key
  // views.
  if (gRootView->CommandKeyboardConnected() && popup != nullptr && (popup->viewFlags & vVisible) != 0) {
    long found = 0;
    RefVar context(popup->context.Get());
    GetProtoVariable(context, RefVar(Intern("allowKeysThrough")), &found);
    // Having the `allowKeysThrough` slot is enough to let keys pass the popup; its value is not
    // looked at.
    if (found == 0) return popup;
  }
  return GetView(RefVar(NILREF), RefVar(Intern(command ? "viewFrontCommandKey" : "viewfrontkey")));
}

// Handles the key help first, then connection events, then ordinary keys. A repeat of the command
// key opens the help and returns at once; any other event closes an open help and is then
// processed as usual.
void DoKeyEvent(TResponder* responder, long type, unsigned long keyCode) {
  using namespace key_events;
  if (gRootView == nullptr) return;
  // The responder must be null or a view, since the cast is unchecked.
  auto* view = static_cast<TView*>(responder);
  if (type == kKeyRepeatEvent && keyCode == kCommandKeyCode) {
    if (gRootView->popupView != nullptr) gRootView->SetPopup(nullptr, true);
    gInhibitPopup = false;
    RefVar message(Intern("_keyHelpOpenScript"));
    gSendKeyMessage(RootOr(view), message);
    gKeyHelpOpen = true;
    return;
  }
  if (gKeyHelpOpen) {
    gKeyHelpOpen = false;
    RefVar message(Intern("_keyHelpCloseScript"));
    gSendKeyMessage(RootOr(view), message);
  }
  if (type == kKeyboardConnectEvent) {
    // For a connection event the keyCode argument carries the connection value, not a key.
    DispatchTo(gRootView, kKeyboardConnectEvent, static_cast<long>(keyCode));
    gRootView->Update();
    return;
  }
  if (type != kKeyUpEvent && type != kKeyDownEvent && type != kKeyRepeatEvent) return;
  // KeyIn runs even when no view will receive the key, so that the map still follows the keyboard.
  UniChar ch = KeyIn(keyCode, type == kKeyDownEvent || type == kKeyRepeatEvent, kHardwareKeyboard);
  // A key from a keyboard not yet marked as connected announces the connection before the key
  // itself is sent.
  if (!gRootView->KeyboardConnected()) DispatchTo(gRootView, kKeyboardConnectEvent, 1);
  // The view is tested here because the help script or the connection command may have closed it.
  if (view != nullptr && IsLiveView(view)) {
    // The character fills the low 16 bits, the key code bits 16 to 23 and the modifiers start at
    // bit 25. Character 0x61 with code 0 and the command key held gives 0x02000061.
    long parameter = static_cast<long>(ch | ((keyCode & 0xFF) << 16) | (Modifiers(true) << 25));
    DispatchTo(view, type, parameter);
    gRootView->Update();
  }
}

void PostKeyString(TView* view, const UniChar* text, long length) {
  using namespace key_events;
  if (view == nullptr || text == nullptr || length <= 0) return;
  if ((view->TextFlags() & kTextFlagKeysOneByOne) != 0) {
    for (long k = 0; k < length; ++k)
      PostKeyDownUp(text[k], GetPostingView(false));
    return;
  }
  bool allOrdinary = true;
  for (long k = 0; k < length && allOrdinary; ++k)
    allOrdinary = Ordinary(text[k], view);
  // Text without special characters goes to the given view as a single command.
  if (allOrdinary) {
    PostKeyRun(view, text, length);
    return;
  }
  long at = 0;
  // Splits the text at characters that need key events. "ab", return, "c" for a view that is no
  // paragraph becomes a run "ab", a press and release of return, and a run "c".
  while (at < length) {
    TView* posting = GetPostingView(false);
    long end = at;
    while (end < length && Ordinary(text[end], posting))
      ++end;
    if (end > at && posting != nullptr) {
      PostKeyRun(posting, text + at, end - at);
      // Handling the run may have changed the key view, so it is looked up again before the
      // special character.
      posting = GetPostingView(false);
    }
    if (end >= length) return;
    PostKeyDownUp(text[end], posting);
    at = end + 1;
  }
}

void PostKeyString(TView* view, const RefVar& string) {
  if (!IsString(string)) return;
  const UniChar* text = GetCString(string);
  long units = Length(string) / static_cast<long>(sizeof(UniChar));
  long length = 0;
  // The text ends at the first zero character or at the end of the string object, whichever comes
  // first.
  while (length < units && text[length] != 0)
    ++length;
  // Posting allocates objects and dispatches commands, so it works from a copy that neither can
  // disturb.
  std::u16string copy(reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length));
  PostKeyString(view, reinterpret_cast<const UniChar*>(copy.data()), length);
}

void PostKeyDownUp(UniChar character, TView* view) {
  if (view != nullptr) key_events::DispatchTo(view, kKeyDownEvent, character);
  // The release goes to the view that takes keys after the press was handled, which may differ
  // from the one that got the press.
  if (TView* posting = GetPostingView(false)) key_events::DispatchTo(posting, kKeyUpEvent, character);
}

void InstallKeyEventHooks() {
  gViewKeyHooks.translateKey = [](unsigned long keyCode, bool down) -> unsigned long {
    // A throwaway dead state and no modifiers keep this hook from disturbing either keyboard.
    int64_t dead = 0;
    return TranslateKey(keyCode, down, 0, dead);
  };
  gViewKeyHooks.isCommandKeystroke = IsCommandKeystroke;
  // The hook names cross over the functions: `keyIn` only asks KeyDown about a soft key, while
  // `keyDown` feeds a key to KeyIn.
  gViewKeyHooks.keyIn = [](unsigned long keyCode) { return KeyDown(keyCode, false); };
  gViewKeyHooks.keyDown = [](unsigned long keyCode, bool down) { KeyIn(keyCode, down, nullptr); };
  gViewKeyHooks.clearHardKeymap = ClearHardKeymap;
  InstallKeyCommandHooks();
}
