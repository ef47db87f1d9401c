// The command handler that every view falls back on: input scripts for taps, strokes, words, gestures,
// ink and keys; opening, closing, showing, hiding, moving and scaling views; adding and removing data
// with their undo commands; hilites; and the selection and caret defaults that text views override.
// A view address read back from a command is used only when it names a live child view.
#include "views/core/ViewCommands.h"

#include "interpreter/ArrayNatives.h"
#include "interpreter/Locale.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/ObjectSystem.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

// Answers the commands sent to a view, with the switch in RealDoCommand as the centre. Input
// commands become argument arrays for the view's scripts, and whether the script answered non-NIL
// becomes both the command's result and the return value. Commands that change data, position or
// bounds also post an inverse command, which comes back through the same switch when it is undone.
// Since scripts can close views, child addresses are checked for life again after a script may
// have run. Key commands go to HandleKeyEvent, which tries the script, then a key command, then
// caps lock.
bool gHardCapsLock = false;
uint8_t gInRepeatedKeyCommand = 0;
TViewKeyHooks gViewKeyHooks{};

namespace {

constexpr unsigned long kCommandIDMask = 0x3FFFFFFF;
// With the count below, this covers 0xF721 to 0xF72F inclusive.
constexpr unsigned long kFirstSpecialCharacter = 0xF721;
constexpr unsigned long kSpecialCharacterCount = 15;
constexpr unsigned long kEscapeCharacter = 27;
// Bits 16 to 29 of a key parameter: the key code and the flags above it, without the character in
// the low 16 bits.
constexpr unsigned long kKeyParameterFlagsMask = 0x3FFF0000;
// Bits 25 to 29, the part of the parameter that the key command lookup is given as modifiers.
constexpr unsigned long kKeyCommandModifierMask = 0x3E000000;
constexpr unsigned long kKeyBit24 = 0x1000000;
// Tested in the `modifiers` slot of a key command frame, not in the key parameter.
constexpr long kKeyCommandRepeats = 0x4;
constexpr uint64_t kProtectedFlags = vReadOnly | vWriteProtected;

// Sets the slot to NIL, and does nothing while the variable frame does not exist.
void ClearLastTextChanged() {
  RefVar vars(gVarFrame);
  if (IsFrame(vars)) SetFrameSlot(vars, RefVar(Intern("lastTextChanged")), RefVar());
}

void SetDropHilitesFirst() {
  if (gRootView != nullptr) gRootView->dropHilitesFirst = true;
}

// The command's result and the answer of an input script: whether it answered non-NIL.
long ScriptAnswer(const RefVar& command, Ref answer) {
  long handled = NOTNIL(answer) ? 1 : 0;
  CommandSetResult(command, handled);
  return handled;
}

Ref OneElementArray(const RefVar& value) {
  RefVar args(MakeArray(1));
  SetArraySlotRef(args, 0, value);
  return args.Get();
}

// The first child with the number wins. Null is an ordinary answer, since the child may have been
// removed after the command naming it was made.
TView* ChildWithID(TView* view, long childID) {
  TListLoop loop(view->children);
  while (TView* child = static_cast<TView*>(loop.Next()))
    if (child->id == childID) return child;
  return nullptr;
}

// Posts an undo command made by the caller, to a view.
void PostUndo(const RefVar& command) {
  // Without an application the undo command is dropped, while the change itself stands.
  if (gApplication != nullptr) gApplication->PostUndoCommand(command);
}

}  // namespace

Ref UnitArgs(const RefVar& command) {
  long unit = CommandParameter(command);
  if (unit == 0) return NILREF;
  return OneElementArray(RefVar(AddressToRef(reinterpret_cast<const void*>(unit))));
}

long TView::TextFlags() const {
  // The cast is needed because GetProto is not const. A missing or non-integer slot counts as no
  // flags set.
  Ref flags = const_cast<TView*>(this)->GetProto(RefVar(Intern("textFlags")));
  return ISINT(flags) ? static_cast<long>(RINT(flags)) : 0;
}

Ref TView::GetTextStyle() {
  // The view's own font wins, and the user's preferred font is read only when the view has none.
  RefVar font(GetCacheVariable(kCacheViewFont));
  if (NOTNIL(font)) return font.Get();
  return GetPreference(RefVar(Intern("userFont")));
}

// Returns 0 for a command not handled here, 1 for a handled one, and 2 when a click script answers
// `skip`. Many cases return 1 even when nothing changed, for example closing a view that is
// already gone, so 1 means that the command was taken and not that it had an effect.
long TView::RealDoCommand(const RefVar& command) {
  if (!IsFrame(command)) return 0;  // no command: nothing to handle
  const unsigned long commandID = CommandID(command);
  switch (commandID) {
    case kCmdClick: {
      if ((viewFlags & vClickable) == 0) return 0;
      RefVar args(UnitArgs(command));
      RefVar answer(RunCacheScript(kCacheViewClickScript, args, true));
      // The result stored in the command is 0 but the return value is 2, so that the caller can
      // tell `skip` from both a refused click and a handled one.
      if (IsSymbol(answer) && EQRef(answer.Get(), Intern("skip"))) {
        CommandSetResult(command, 0);
        return 2;
      }
      return ScriptAnswer(command, answer.Get());
    }
    case kCmdStroke: {
      RefVar args(UnitArgs(command));
      long handled = ScriptAnswer(command, RunCacheScript(kCacheViewStrokeScript, args, true));
      ClearLastTextChanged();
      return handled;
    }
    case kCmdScrub:
    case kCmdCaretGesture:
    case kCmdLineGesture:
    case kCmdHiliteDone:
    case kCmdTapEvent:
    case kCmdClickEvent: {
      RefVar args(MakeArray(2));
      long unit = CommandParameter(command);
      // Without a unit, slot 0 stays NIL and the script still gets two arguments, with the command
      // number in the second.
      if (unit != 0) SetArraySlotRef(args, 0, RefVar(AddressToRef(reinterpret_cast<const void*>(unit))));
      SetArraySlotRef(args, 1, RefVar(MAKEINT(static_cast<long>(commandID & kCommandIDMask))));
      long handled = 0;
      TExceptionHandler handler;
      // Run gives back the exception if the script threw one. A failing gesture script counts as
      // having handled the gesture, but the request to drop hilites is not made on that path.
      if (handler.Run([&] {
            handled = ScriptAnswer(command, RunCacheScript(kCacheViewGestureScript, args, true));
          })) {
        CommandSetResult(command, 1);
        return 1;
      }
      if (handled != 0) SetDropHilitesFirst();
      return handled;
    }
    case kCmdWord: {
      RefVar args(UnitArgs(command));
      long handled = ScriptAnswer(command, RunScript(RefVar(Intern("viewWordScript")), args, false));
      ClearLastTextChanged();
      return handled;
    }
    case kCmdInk:
    case kCmdInkWord: {
      RefVar args(OneElementArray(RefVar(GetStrokeBundleFromCommand(command))));
      long index = commandID == kCmdInk ? kCacheViewRawInkScript : kCacheViewInkWordScript;
      return ScriptAnswer(command, RunCacheScript(index, args, false));
    }
    case kCmdKeyUp:
    case kCmdKeyDown:
    case kCmdKeyString:
    case kCmdKeyRepeat:
      // The answer of HandleKeyEvent is not used: a key command counts as handled here even when
      // no script or key command took it.
      HandleKeyEvent(command, commandID, nullptr);
      return 1;
    case kCmdOpen: {
      // The frame to open becomes the new view's context itself, so that the script holding it holds
      // the view (`Visible`, `:Close()`, `:Toggle()` see it). Only a read-only frame, which cannot
      // take the view's slots, is opened through a context made from it.
      RefVar frame(CommandFrameParameter(command));
      // A frame that is already open as a child is only shown again, so opening twice does not
      // build a second view.
      TView* child = Exists(children, frame);
      if (child == nullptr && IsFrame(frame)) {
        RefVar contextFrame(frame);
        if ((ObjectFlags(frame) & kObjReadOnly) != 0) contextFrame = BuildContext(frame, true);
        if (NOTNIL(contextFrame)) child = BuildView(this, contextFrame);
      }
      if (child != nullptr && gApplication != nullptr) {
        // The open command's own parameter travels with the show command, so that
        // kModalShowParameter still reaches the modal test in the kCmdShow case.
        RefVar show(MakeCommand(kCmdShow, child, CommandParameter(command)));
        gApplication->DispatchCommand(show);
      }
      return 1;
    }
    case kCmdClose: {
      auto* child = reinterpret_cast<TView*>(CommandParameter(command));
      // Only a live child of this view: any other value names nothing.
      if (IsLiveView(child) && child->parent == this && child != this) {
        TViewOperation operation(child);
        child->Hide();
        // Hide runs the view's hide script, which may itself close the view or move it elsewhere.
        // The child is therefore tested again before it is removed.
        if (!operation.Gone() && IsLiveView(child) && child->parent == this) RemoveChildView(child);
      }
      return 1;
    }
    case kCmdHide:
      Hide();
      return 1;
    case kCmdShow: {
      bool topLevel = parent != nullptr && IsRootView(parent) && !IsRootView(this);
      // While a modal view is open, the root view and its non-modal direct children go through
      // ModalSafeShow. Deeper views, modal views and commands carrying kModalShowParameter are
      // shown directly.
      if (gModalCount > 0 && CommandParameter(command) != kModalShowParameter &&
          ((topLevel && (viewJustify & kJustifyModal) == 0) || IsRootView(this)))
        ModalSafeShow(this);
      else
        Show();
      return 1;
    }
    case kCmdScrollUp:
    case kCmdScrollDown:
    case kCmdOverview: {
      const char* script = commandID == kCmdScrollUp     ? "viewScrollUpScript"
                           : commandID == kCmdScrollDown ? "viewScrollDownScript"
                                                         : "viewOverviewScript";
      RunScript(RefVar(Intern(script)), RefVar(), true);
      ClearLastTextChanged();
      return 1;
    }
    case kCmdDropHilites:
      RemoveAllHilites();
      return 1;
    case kCmdAddData: {
      RefVar data(CommandFrameParameter(command));
      long parameter = CommandParameter(command);
      TViewOperation operation(this);
      TView* added = AddToSoup(data);
      if (added != nullptr && IsLiveView(added)) {
        // An undo of a removal passes the old number here. Giving it back to the new view lets
        // other undo commands that name the child by number still find it.
        if (parameter != kNoParameter) added->id = parameter;
        // The command's parameter also serves as output: it ends as the new view's address, or as
        // 0 when nothing was added.
        CommandSetParameter(command, reinterpret_cast<long>(added));
        if (gApplication != nullptr)
          gApplication->PostUndoCommand(kCmdRemoveData, this, static_cast<long>(added->id));
        added->Dirty(nullptr);
      } else {
        CommandSetParameter(command, 0);
      }
      ClearLastTextChanged();
      return 1;
    }
    case kCmdRemoveData: {
      long childID = CommandParameter(command);
      if (TView* child = ChildWithID(this, childID)) {
        // The data must be taken before the removal, because the child may no longer exist
        // afterwards.
        RefVar data(child->DataFrame());
        RemoveFromSoup(child);
        // The undo carries both the data frame and the child's number, which the kCmdAddData case
        // uses to restore the same identity.
        RefVar undo(MakeCommand(kCmdAddData, this, childID));
        CommandSetFrameParameter(undo, data);
        PostUndo(undo);
      }
      ClearLastTextChanged();
      return 1;
    }
    case kCmdMove: {
      long dh = CommandIndexParameter(command, 0);
      long dv = CommandIndexParameter(command, 1);
      // Point holds the vertical part first, while the command holds the horizontal part at index
      // 0.
      Move(Point{static_cast<int16_t>(dv), static_cast<int16_t>(dh)});
      if (parent != nullptr && !IsRootView(this)) {
        // The undo goes to the parent and names this view by number instead of by address, so it
        // still works if the view has been removed and built again meanwhile. A move by 10 and -4
        // is undone by -10 and 4. Views without a parent, and the root view, get no undo.
        RefVar undo(MakeCommand(kCmdMoveChild, parent, static_cast<long>(id)));
        CommandSetIndexParameter(undo, 0, -dh);
        CommandSetIndexParameter(undo, 1, -dv);
        PostUndo(undo);
      }
      ClearLastTextChanged();
      return 1;
    }
    case kCmdChangeBounds: {
      // A protected view takes the command but keeps its bounds, and no undo is posted.
      if ((viewFlags & kProtectedFlags) != 0) return 1;
      Rect from{};
      Rect to{};
      // The old rectangle starts at index 0 and the new one at index 2. The undo stores them the
      // other way round, so running it scales back.
      CommandIndexRect(command, 0, &from);
      CommandIndexRect(command, 2, &to);
      Scale(from, to);
      RefVar undo(MakeCommand(kCmdChangeBounds, this, kNoParameter));
      CommandSetIndexRect(undo, 0, to);
      CommandSetIndexRect(undo, 2, from);
      PostUndo(undo);
      // The parent is redrawn as well, because a smaller view uncovers an area that its own bounds
      // no longer include.
      if (parent != nullptr) parent->Dirty(nullptr);
      return 1;
    }
    case kCmdAddHilite: {
      RefVar hilite(CommandFrameParameter(command));
      // A frame parameter is a wrapper whose `hilite` slot holds the hilite; other values are
      // added as they are.
      if (IsFrame(hilite)) hilite = GetFrameSlotRef(hilite.Get(), Intern("hilite"));
      RefVar contextFrame(ContextRef());
      RefVar hilitesTag(Intern("hilites"));
      RefVar hilites(GetFrameSlotRef(contextFrame.Get(), hilitesTag.Get()));
      // The array is made on first use and stored in the view's context, so that later hilites are
      // added to the same array.
      if (!IsArray(hilites)) {
        hilites = MakeArray(0);
        SetFrameSlot(contextFrame, hilitesTag, hilites);
      }
      AddArraySlot(hilites, hilite);
      Dirty(nullptr);
      return 1;
    }
    case kCmdRemoveHilite:
      RemoveHilite(RefVar(CommandFrameParameter(command)));
      return 1;
    case kCmdToEveryChild:
    case kCmdToHilitedChildren: {
      TViewOperation operation(this);
      // The children are gathered first, because handling the command may change the child list
      // while it is being walked.
      CList targets;
      TListLoop loop(children);
      while (TView* child = static_cast<TView*>(loop.Next()))
        if (commandID == kCmdToEveryChild || child->Hilited()) targets.InsertAt(targets.Count(), child);
      for (long k = 0; k < targets.Count(); ++k) {
        auto* child = static_cast<TView*>(targets.At(k));
        // A command to an earlier child may have closed a later one.
        if (operation.Gone()) break;
        // A gathered address may have gone stale, so it must pass the live test before its parent
        // is read.
        if (IsLiveView(child) && child->parent == this) child->RealDoCommand(command);
      }
      SetDropHilitesFirst();
      return 1;
    }
    case kCmdMoveChild: {
      if (TView* child = ChildWithID(this, CommandParameter(command))) {
        // The same command object is turned into a move, with the distances left at indexes 0 and
        // 1. The caller finds its number changed afterwards. The child's move then posts the
        // inverse, as a direct move does.
        CommandSetID(command, kCmdMove);
        child->RealDoCommand(command);
      }
      ClearLastTextChanged();
      return 1;
    }
    default:
      return 0;
  }
}

// Tries three takers in turn: the view's key script, then a key command found through the hooks,
// then the caps-lock handling. Each later one runs only when the earlier ones did not handle the
// key. `isCommandKey` may be null, and it is left unset for a key string.
bool TView::HandleKeyEvent(const RefVar& command, unsigned long id, unsigned char* isCommandKey) {
  if (id == kCmdKeyString) {
    // The posted text is the command's frame parameter; the script takes it as its one argument.
    RefVar args(CommandFrameParameter(command));
    if (!IsArray(args.Get())) args = OneElementArray(args);
    return NOTNIL(RunCacheScript(kCacheViewKeyStringScript, args, false));
  }
  // The low 16 bits are the character and the next 8 the key code. 0x00390061 gives character 0x61
  // and key code 0x39, which is 57, the caps-lock key.
  auto parameter = static_cast<unsigned long>(CommandParameter(command));
  unsigned long character = parameter & 0xFFFF;
  unsigned long keyCode = (parameter >> 16) & 0xFF;
  bool down = id == kCmdKeyDown || id == kCmdKeyRepeat;
  unsigned long translated = character;
  bool special =
      character >= kFirstSpecialCharacter && character < kFirstSpecialCharacter + kSpecialCharacterCount;
  // Escape, and a special character pressed with key code 0, keep their own character. Other keys
  // go through the keyboard mapping if one is installed.
  if (!((down && keyCode == 0 && special) || character == kEscapeCharacter) &&
      gViewKeyHooks.translateKey != nullptr)
    translated = gViewKeyHooks.translateKey(keyCode, down);
  RefVar args(MakeArray(2));
  SetArraySlotRef(args, 0, RefVar(MAKECHAR(static_cast<uint16_t>(character))));
  // The first argument is the character as it came, the second the translated one with the key
  // code and flags put back. Parameter 0x02000041 with translation 0x61 gives 0x02000061.
  SetArraySlotRef(args, 1,
                  RefVar(MAKEINT(static_cast<long>(translated | (parameter & kKeyParameterFlagsMask)))));
  bool handled;
  bool ran = false;
  Ref answer = NILREF;
  if (id == kCmdKeyRepeat) answer = RunCacheScript(kCacheViewKeyRepeatScript, args, false, &ran);
  // A repeated key falls back on the key-down script only when no repeat script ran. A repeat
  // script that ran and answered NIL is not followed by the key-down script.
  if (!ran) answer = RunCacheScript(down ? kCacheViewKeyDownScript : kCacheViewKeyUpScript, args, false);
  handled = NOTNIL(answer);
  bool commandKey = false;
  if (down && gViewKeyHooks.isCommandKeystroke != nullptr)
    commandKey = gViewKeyHooks.isCommandKeystroke(translated, parameter);
  if (isCommandKey != nullptr) *isCommandKey = commandKey ? 1 : 0;
  // Key commands are looked up only for an unhandled key going down with a nonzero character. With
  // kTextFlagOnlyCommandKeys set in the text flags, the key must also be a command keystroke.
  if (!handled && down && character != 0 && ((TextFlags() & kTextFlagOnlyCommandKeys) == 0 || commandKey) &&
      gViewKeyHooks.findKeyCommand != nullptr) {
    RefVar keyCommand(gViewKeyHooks.findKeyCommand(this, translated, parameter & kKeyCommandModifierMask));
    if (IsFrame(keyCommand) && NOTNIL(GetFrameSlotRef(keyCommand.Get(), Intern("keyMessage")))) {
      if (id == kCmdKeyDown) {
        if (gViewKeyHooks.sendKeyMessage != nullptr) gViewKeyHooks.sendKeyMessage(this, keyCommand);
      } else {
        // A repeating key sends its message again only if the key command has the repeat bit.
        // Otherwise the repeat is still marked as handled below, so it is swallowed.
        Ref modifiers = GetFrameSlotRef(keyCommand.Get(), Intern("modifiers"));
        if (!ISINT(modifiers)) _RINTError(modifiers);
        if ((RINT(modifiers) & kKeyCommandRepeats) != 0 && gViewKeyHooks.sendKeyMessage != nullptr) {
          gInRepeatedKeyCommand = 1;
          TExceptionHandler handler;
          // The exception is held so that the repeat flag is cleared before it is passed on;
          // otherwise later key commands would look like repeats.
          Exception* thrown = handler.Run([&] { gViewKeyHooks.sendKeyMessage(this, keyCommand); });
          gInRepeatedKeyCommand = 0;
          if (thrown != nullptr) handler.PassOn();
        }
      }
      handled = true;
    }
    gInRepeatedKeyCommand = 0;
  }
  if (keyCode == kCapsLockKeyCode && down && !handled) {
    // With this bit set, the caps-lock key is left unhandled, with no click and no message to the
    // buttons.
    if ((parameter & kKeyBit24) != 0) return false;
    FClicker();
    RefVar buttons(GetFrameSlotRef(gVarFrame, Intern("_infoButtons")));
    if (IsArray(buttons)) {
      RefVar message(Intern("SetCapsLock"));
      // The lock state is only read here, so the key-event code must have updated it before this
      // runs.
      RefVar capsArgs(OneElementArray(RefVar(gHardCapsLock ? TRUEREF : NILREF)));
      for (long k = 0; k < Length(buttons); ++k) {
        RefVar button(GetArraySlotRef(buttons.Get(), k));
        DoMessage(button, message, capsArgs);
      }
    }
    return true;
  }
  return handled;
}

bool TView::DoEditCommand(long op) {
  // The clipboard operations need drag descriptions and clipboard views; what remains for every
  // operation is that hilites drop first next time and the screen is brought up to date.
  if (op == 0) {
    // Operation 0 is carried out as 1 followed by 4. Neither is 0, so the recursion goes one level
    // deep.
    DoEditCommand(1);
    DoEditCommand(4);
  }
  SetDropHilitesFirst();
  if (gRootView != nullptr) gRootView->Update();
  return true;
}

void TView::Select(bool on, bool exclusive) {
  if (exclusive && parent != nullptr && !IsRootView(this)) {
    TListLoop loop(parent->children);
    while (TView* sibling = static_cast<TView*>(loop.Next())) {
      if ((sibling->viewFlags & vSelected) != 0) {
        sibling->Hilite(false);
        break;
      }
    }
  }
  // Acts only on a change of state, so that selecting a selected view does not hilite it twice.
  if (on && (viewFlags & vSelected) == 0) {
    SetFlags(vSelected);
    Hilite(true);
  } else if (!on && (viewFlags & vSelected) != 0) {
    ClearFlags(vSelected);
    Hilite(false);
  }
}

void TView::SelectNone() {
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if ((child->viewFlags & vSelected) != 0) {
      child->Hilite(false);
      break;
    }
  }
}

void TView::ActivateSelection(bool on) {
  RefVar args(AllocateArray(RefVar(Intern("array")), 1));
  // The script is told TRUE when the selection becomes active and NIL when it stops being so.
  SetArraySlotRef(args, 0, RefVar(on ? TRUEREF : NILREF));
  RunCacheScript(kCacheViewCaretActivateScript, args, false);
}

void TView::OffsetToCaret(long, Rect* caret) {
  // Both edges at kUnsetRectTop mean that there is no caret. Left and right are not written, so
  // callers must test the top before using them.
  caret->top = kUnsetRectTop;
  caret->bottom = kUnsetRectTop;
}

void TView::PointToCaret(Point&, Rect* caret, Rect*) {
  caret->top = kUnsetRectTop;
  caret->bottom = kUnsetRectTop;
}
