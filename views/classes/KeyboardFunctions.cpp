// The keyboard functions for scripts: the key maps, key translation, posting keys and key commands.
#include <iterator>

#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/ArraySlots.h"
#include "objects/ObjectErrors.h"
#include "objects/ObjectExceptions.h"
#include "views/classes/KeyCommands.h"
#include "views/classes/KeyEvents.h"
#include "views/core/ViewCommands.h"
#include "views/core/Views.h"

namespace keyboard_functions {

// Lets scripts reach the key and key-command code: the functions turn script arguments into C++
// values, hand them on and wrap the answer as a script value. Where a view is looked up and none
// is found, nothing is done and the result is NIL, or an empty array for gathered commands. The
// table at the end pairs names with functions, and RegisterKeyboardNatives hands it to the
// interpreter.
constexpr unsigned long kCommandModifierBit = 1UL << 25;
// Script modifiers carry their five flags from bit 25 up. Shifting and masking gives a modifier
// word of 0-31, in which the command bit, 1 << 25, becomes 1.
constexpr long kModifierShift = 25;
constexpr unsigned long kModifierWordMask = 31;

unsigned long CharacterArgument(const RefVar& value) {
  if (!ISCHAR(value.Get())) ThrowBadTypeWithFrameData(kFramesErrNotACharacter, value);
  return RCHAR(value.Get());
}

Ref FInRepeatedKeyCommand(const RefVar&) {
  return MakeTruth(gInRepeatedKeyCommand != 0);
}

Ref FFindKeyCommand(const RefVar&, const RefVar& viewFrame, const RefVar& character,
                    const RefVar& modifiers) {
  TView* view = GetView(viewFrame);
  // Returns before the other arguments are converted, so without a view a value that is not a
  // character raises no error.
  if (view == nullptr) return NILREF;
  return FindKeyCommand(view, CharacterArgument(character) & 0xFFFF, IntegerArgument(modifiers));
}

Ref FCategorizeKeyCommands(const RefVar&, const RefVar& commands) {
  return CategorizeKeyCommands(commands);
}

Ref FGatherKeyCommands(const RefVar&, const RefVar& viewFrame) {
  TView* view = GetView(viewFrame);
  return view != nullptr ? GatherKeyCommands(view) : MakeArray(0);
}

Ref FMatchKeyMessage(const RefVar&, const RefVar& viewFrame, const RefVar& message) {
  TView* view = GetView(viewFrame);
  return view != nullptr ? MatchKeyMessage(view, message, 1) : NILREF;
}

Ref FAddKeyCommands(const RefVar& rcvr, const RefVar& commands) {
  AddKeyCommands(rcvr, commands);
  return NILREF;
}

Ref FBlockKeyCommand(const RefVar& rcvr, const RefVar& message) {
  TView* view = GetView(rcvr);
  if (view != nullptr) BlockKeyCommand(view, message);
  return NILREF;
}

// The null view selects the soft key map. The script gets the character code as an integer, not as
// a character.
Ref FKeyIn(const RefVar&, const RefVar& code, const RefVar& down) {
  return MAKEINT(static_cast<long>(KeyIn(IntegerArgument(code), NOTNIL(down.Get()), nullptr)));
}

Ref FAddKeyCommand(const RefVar& rcvr, const RefVar& command) {
  AddKeyCommand(rcvr, command);
  return NILREF;
}

Ref FTranslateKey(const RefVar&, const RefVar& code, const RefVar& modifiers, const RefVar& state) {
  unsigned long keyCode = IntegerArgument(code);
  unsigned long word = (IntegerArgument(modifiers) >> kModifierShift) & kModifierWordMask;
  // The script keeps the dead state between calls; NIL means that none is pending.
  int64_t deadState = ISNIL(state.Get()) ? 0 : static_cast<int64_t>(IntegerArgument(state));
  UniChar character = TranslateKey(keyCode, true, word, deadState);
  // A dead state left by the translation is returned in place of the character, for the script to
  // pass back as the state of the next key.
  return MAKEINT(deadState != 0 ? static_cast<long>(deadState) : static_cast<long>(character));
}

Ref FIsKeyDown(const RefVar&, const RefVar& code, const RefVar& hardware) {
  return MakeTruth(KeyDown(IntegerArgument(code), NOTNIL(hardware.Get())));
}

Ref FGetTrueModifiers(const RefVar&) {
  return MAKEINT(static_cast<long>(gTrueModifiers & 0xFFFFFFFFULL));
}

Ref FIsCommandKeystroke(const RefVar&, const RefVar& character, const RefVar& modifiers) {
  unsigned long c = CharacterArgument(character);
  unsigned long m = IntegerArgument(modifiers);
  // Escape and the function keys count as command keystrokes even without the command modifier.
  // The bit is tested in the unshifted modifiers, unlike the word in FTranslateKey.
  return MakeTruth((m & kCommandModifierBit) != 0 || c == kEscapeKeyCharacter || IsFunctionKeyCharacter(c));
}

Ref FPostKeyString(const RefVar& rcvr, const RefVar& viewDesignator, const RefVar& string) {
  TView* view = GetView(rcvr, viewDesignator);
  if (view != nullptr) PostKeyString(view, string);
  return NILREF;
}

Ref FHandleKeyEvents(const RefVar&, const RefVar& keys) {
  // The length is only an upper limit, since HandleKeyEvents cuts the count to the keys that the
  // value holds.
  HandleKeyEvents(keys, Length(keys));
  return NILREF;
}

Ref FSendKeyMessage(const RefVar&, const RefVar& viewFrame, const RefVar& message) {
  TView* view = GetView(viewFrame);
  return view != nullptr ? SendKeyMessage(view, message) : NILREF;
}

Ref FClearHardKeymap(const RefVar&) {
  ClearHardKeymap();
  return NILREF;
}

// The number is the count of script arguments, without the receiver that each function takes
// first: FFindKeyCommand has four parameters and is listed with 3. Change both together.
constexpr SNativeRegistration kKeyboardNatives[] = {
    {"FInRepeatedKeyCommand", FInRepeatedKeyCommand, 0},
    {"FFindKeyCommand", FFindKeyCommand, 3},
    {"FCategorizeKeyCommands", FCategorizeKeyCommands, 1},
    {"FGatherKeyCommands", FGatherKeyCommands, 1},
    {"FMatchKeyMessage", FMatchKeyMessage, 2},
    {"FAddKeyCommands", FAddKeyCommands, 1},
    {"FBlockKeyCommand", FBlockKeyCommand, 1},
    {"FKeyIn", FKeyIn, 2},
    {"FAddKeyCommand", FAddKeyCommand, 1},
    {"FTranslateKey", FTranslateKey, 3},
    {"FIsKeyDown", FIsKeyDown, 2},
    {"FGetTrueModifiers", FGetTrueModifiers, 0},
    {"FIsCommandKeystroke", FIsCommandKeystroke, 2},
    {"FPostKeyString__FRC6RefVarN21", FPostKeyString, 2},
    {"FHandleKeyEvents", FHandleKeyEvents, 1},
    {"FSendKeyMessage", FSendKeyMessage, 2},
    {"FClearHardKeymap", FClearHardKeymap, 0},
};

}  // namespace keyboard_functions

void RegisterKeyboardNatives() {
  // The table is passed as a template argument, so it has to remain a constant with static
  // storage.
  RegisterNativeFunctions<keyboard_functions::kKeyboardNatives>();
}
