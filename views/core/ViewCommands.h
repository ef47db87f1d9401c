// What `TView`'s command handling uses of key translation and key commands before those exist: hooks
// that the key-event and key-command code install. Without them a key translates to its own character
// and no key command is found.
#pragma once

#include <cstdint>

#include "objects/Objects.h"

class TView;

// The caps-lock key is locked (kept by the key-event code).
extern bool gHardCapsLock;
// 1 while a key command is sent again for a repeating key.
extern uint8_t gInRepeatedKeyCommand;

constexpr unsigned long kCapsLockKeyCode = 57;
constexpr long kTextFlagOnlyCommandKeys = 0x1000;

struct TViewKeyHooks {
  // The character of a key code through the installed keyboard mapping.
  unsigned long (*translateKey)(unsigned long keyCode, bool down);
  bool (*isCommandKeystroke)(unsigned long character, unsigned long parameter);
  // The key command frame for a character and modifiers, or NIL; and sending its message.
  Ref (*findKeyCommand)(TView* view, unsigned long character, unsigned long modifiers);
  void (*sendKeyMessage)(TView* view, const RefVar& keyCommand);
  // The soft keyboard's key state: whether a key is down, and pressing or releasing it.
  bool (*keyIn)(unsigned long keyCode);
  void (*keyDown)(unsigned long keyCode, bool down);
  void (*clearHardKeymap)();
  // What the text views give: a view's enclosing edit view, a paragraph's hilite view, flushing the
  // word typed before a paragraph's caret, and whether an edit view takes text or ink words.
  TView* (*getEnclosingEditView)(TView* view);
  TView* (*getHiliteView)(TView* view);
  void (*flushWordAtCaret)(TView* view);
  bool (*textOrInkWordsEnabled)(TView* view);
  // The caret's pop-up menu (root context, items, left, top, the `_caretpopup` value).
  void (*doPopupMenu)(const RefVar& root, const RefVar& items, long h, long v, const RefVar& value);
};

constexpr long kEditViewClass = 77;
constexpr long kParagraphViewClass = 81;
constexpr long kClipboardViewClass = 101;
constexpr unsigned long kShiftKeyCode = 56;
extern TViewKeyHooks gViewKeyHooks;

// The one-element argument array holding a unit command's unit address, or NIL without one.
Ref UnitArgs(const RefVar& command);
