// Key commands: bindings of a character with modifier keys to a message, carried by views in the
// `_keyCommands` slot of their context frames. A view's key chain (the view, then the view its
// `_nextKeyView` names or its parent, up to the root view) decides which bindings apply. This finds the
// binding for a keystroke, sends key messages along the chain, adds and blocks bindings, and gathers and
// groups them for the key help. Every walk of a chain visits a view at most once, so that views naming
// each other as their next key views end the walk instead of looping.
#pragma once

#include "objects/Objects.h"

class TView;

// Bits 25-29 of a key command's `modifiers`: the modifier keys that must be down.
constexpr unsigned long kKeyCommandModifiersMask = 0x3E000000;

// The masked modifiers of a command frame (0 for NIL); anything but NIL or an integer throws.
unsigned long KeyCommandModifiers(const RefVar& command);
// Whether a character is shown to the user: 32 or above, not 127 and not a function-key character.
bool UserVisibleChar(unsigned long character);
// The character shown for a command (`showChar`, else `char`), 0 when it is not user-visible.
unsigned long GetDisplayCmdChar(const RefVar& command);
// Whether two category texts are the same: the same object, or strings of the same text.
bool StringsSame(const RefVar& a, const RefVar& b);

// The index of the command for the character and modifiers (-1 when none): an exact match first, else
// the command whose modifier bits, all down, are the most (the first of ties).
long FindKeyCommandInArray(const RefVar& commands, unsigned long character, unsigned long modifiers,
                           long* score, bool* exact);
// The next view of a view's key chain, or null at its end (the root view, or `none`).
TView* NextKeyCommandView(TView* view);
Ref FindKeyCommand(TView* view, unsigned long character, unsigned long modifiers);
Ref SendKeyMessage(TView* view, const RefVar& message);
void AddKeyCommand(const RefVar& frame, const RefVar& command);
void AddKeyCommands(const RefVar& frame, const RefVar& commands);
void BlockKeyCommand(TView* view, const RefVar& message);
// Mode 0: the first command for the message; 1: the first whose shown character is user-visible;
// 2: an array of all of them along the whole chain.
Ref MatchKeyMessage(TView* view, const RefVar& message, long mode);
Ref GatherKeyCommands(TView* view);
bool AlreadyInCommandArray(const RefVar& array, const RefVar& command);
Ref CategorizeKeyCommands(const RefVar& commands);

// Installs the key-command walks into the views' key handling.
void InstallKeyCommandHooks();
// Registers the keyboard functions for scripts.
void RegisterKeyboardNatives();
