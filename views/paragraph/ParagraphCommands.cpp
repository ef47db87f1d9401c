// The paragraph view's command handler: taps, gestures, recognized words and ink words, keys with the
// merging of typed characters into one undo step, re-recognition of ink words, hilites, style changes,
// insertions and scaling. Commands the paragraph cannot use go on to the view system.
#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "graphics/Rectangles.h"
#include "graphics/Transforms.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/Controller.h"
#include "recognition/framework/Domains.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/RecognitionManager.h"
#include "recognition/framework/UnitPublic.h"
#include "recognition/framework/WordInfo.h"
#include "views/classes/Clipboard.h"
#include "views/classes/EditViews.h"
#include "views/classes/KeyCommands.h"
#include "views/classes/KeyEvents.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/PenInput.h"
#include "views/core/RootView.h"
#include "views/core/ViewEffects.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"

// Set by the backspace branch of KeyCommand when the last character of a paragraph with calculated
// bounds is to go. The text is left alone at key down; the key up that follows sends the parent a
// remove command and clears the flag.
uint8_t gRemoveEmptyParagraph = 0;
TParagraphInkHooks gParagraphInkHooks{};
// Called by RecognizeInkCommand with an area that is disposed of as soon as the call returns, so
// the hook must not keep the pointer. While it is null the command sets up and restores the
// recognition state but changes no text.
void (*gParagraphRerecognizeWord)(TView* view, const RefVar& command, void* area) = nullptr;
void (*gParagraphDrawCheckmark)(TView* view, const Rect& bounds) = nullptr;

namespace {

constexpr unsigned long kCmdsCmdReplace = 70;
constexpr unsigned long kCmdsCmdRecognizeInk = 25;
constexpr unsigned long kCmdsCmdRecognizeRange = 26;
constexpr unsigned long kCmdsCmdChangeStyle = 73;
constexpr unsigned long kCmdsCmdItems = 77;
// Either of the two bits is enough to make CmdsLocked true.
constexpr uint64_t kCmdsLockedFlags = 0x82;
constexpr uint64_t kCmdsScrubPassFlags = 0xA;
constexpr long kCmdsScriptsFirstFlag = 0x2000;
constexpr uint64_t kCmdsDefaultButtonJustify = 0x1800000;
constexpr uint64_t kCmdsSingleWordJustify = 0x1000000;
constexpr uint64_t kCmdsKeepEmptyParagraphs = 0x80;
constexpr long kCmdsRecognitionFlagMask = 0x1FFFF00;
constexpr long kCmdsTapIdler = 2;
constexpr long kCmdsFarCaret = 999999;
// The parameter that marks a command as an undo step posted to the view itself. ScaleCommand posts
// its inverse with it, and AddKeyToCurrUndo looks for it.
constexpr long kCmdsUndoParameter = 0x8000000;
// Compared with the run's length before the new key is added: a run of 9 still takes one more and
// becomes 10, while a run of 10 is refused. One undo step therefore covers at most ten merged
// characters.
constexpr long kCmdsMostMergedKeys = 9;
constexpr UniChar kCmdsBackspace = 8;
constexpr UniChar kCmdsTab = 9;
constexpr UniChar kCmdsReturn = 13;
constexpr UniChar kCmdsEnter = 3;
constexpr UniChar kCmdsLeftArrow = 28;
constexpr UniChar kCmdsRightArrow = 29;
constexpr UniChar kCmdsUpArrow = 30;
constexpr UniChar kCmdsDownArrow = 31;
constexpr UniChar kCmdsInkChar = 0xF701;
constexpr unsigned long kCmdsKeyIgnoredBit = 1UL << 29;
constexpr unsigned long kCmdsKeyBackwardsBit = 1UL << 26;
constexpr unsigned long kCmdsKeyBit24 = 1UL << 24;

bool CmdsLocked(const TView* view) {
  return (view->viewFlags & kCmdsLockedFlags) != 0;
}

// The command carries its unit as an integer parameter. LiveUnit may answer null, so callers test
// the result before they use it.
PUnitPublic* CmdsCommandUnit(const RefVar& command) {
  return LiveUnit(reinterpret_cast<const void*>(CommandParameter(command)));
}

// Copies the text, so that the characters stay usable while the view's string changes. No final 0
// is added; a caller that passes the buffer to a scanner appends one itself. Empty text gives an
// empty vector.
std::vector<UniChar> CmdsTextChars(TParagraphView* view) {
  Ref text = view->Text();
  int64_t count = StringCharCount(text);
  if (count <= 0) return {};
  const auto* p = reinterpret_cast<const UniChar*>(BinaryData(text));
  return std::vector<UniChar>(p, p + count);
}

// Answers the fallback value when the command is not a frame and when the slot is missing or holds
// something other than an integer, so callers need no checks of their own.
long CmdsIntSlotOf(const RefVar& frame, const char* name, long otherwise) {
  if (!IsFrame(frame)) return otherwise;
  Ref value = GetFrameSlotRef(frame.Get(), SymbolRef(name));
  return ISINT(value) ? static_cast<long>(RINT(value)) : otherwise;
}

// A recognize command (25 or 26) for the view.
Ref CmdsMakeRecognizeCommand(TParagraphView* view, unsigned long id, int64_t start, int64_t stop, bool hilite,
                             const RefVar& config) {
  RefVar command(MakeCommand(id, view, static_cast<long>(view->id)));
  SetFrameSlot(command, RefVar(SymbolRef("start")), RefVar(MAKEINT(start)));
  // The meaning of this slot depends on the command: callers pass an end offset for command 26 but
  // a character count for command 25. A word at 5 to 9 goes out as stop 9 in the first case and
  // stop 4 in the second.
  SetFrameSlot(command, RefVar(SymbolRef("stop")), RefVar(MAKEINT(stop)));
  SetFrameSlot(command, RefVar(SymbolRef("dohilite")), RefVar(hilite ? TRUEREF : NILREF));
  SetFrameSlot(command, RefVar(SymbolRef("recConfig")), config);
  return command.Get();
}

// Without an application object the command is dropped and 0 comes back.
long CmdsDispatch(const RefVar& command) {
  return gApplication != nullptr ? gApplication->DispatchCommand(command) : 0;
}

// The word a unit's handle holds, without its final 0.
std::vector<UniChar> CmdsUnitWord(PUnitPublic* unit) {
  std::vector<UniChar> word;
  Handle handle = unit->Word();
  if (handle == nullptr) return word;
  const Size size = GetHandleSize(handle);
  const auto* chars = reinterpret_cast<const UniChar*>(HLock(handle));
  // The word ends at the first 0 or at the end of the handle, whichever comes first, so a handle
  // without a final 0 is not read past its size.
  for (Size i = 0; chars != nullptr && i < size / static_cast<Size>(sizeof(UniChar)) && chars[i] != 0; ++i)
    word.push_back(chars[i]);
  HUnlock(handle);
  // The handle belongs to this function once Word has returned it; the word lives on in the vector
  // alone.
  DisposHandle(handle);
  return word;
}

// Restores the remote-writing state on every way out.
class CmdsRemoteWritingSaver {
 public:
  // Setting the state and saving the old one are a single call, so an object of this class must
  // stay in scope for as long as the changed state is needed.
  CmdsRemoteWritingSaver() : fSaved(SetRemoteForCorrector()) {}
  ~CmdsRemoteWritingSaver() { RestoreRemoteForCorrector(fSaved); }
  CmdsRemoteWritingSaver(const CmdsRemoteWritingSaver&) = delete;
  CmdsRemoteWritingSaver& operator=(const CmdsRemoteWritingSaver&) = delete;

 private:
  unsigned long fSaved;
};

// The character rectangle of offset, its right edge at the next character's left.
Rect CmdsCharacterMark(TParagraphView* view, int64_t offset) {
  Rect r{};
  Rect next{};
  view->OffsetToBounds(offset, &r);
  view->OffsetToBounds(offset + 1, &next);
  // At the end of a line the next character has another top, and the rectangle then keeps the
  // right edge OffsetToBounds gave it. On one line, a left of 10 and a next left of 18 give a
  // right edge of 18.
  if (next.top == r.top && next.left > r.left) r.right = next.left;
  return r;
}

// Hands out a copy because the callers go on to set slots in it; the ROM object itself stays
// unchanged. If the index holds no frame, an empty frame takes its place.
Ref CmdsROMFrameClone(long index) {
  RefVar proto(ROMObjectAt(index));
  return IsFrame(proto) ? Clone(proto) : AllocateFrame();
}

}  // namespace

// A result other than 0 means the command was taken. Gestures are checked in order: scripts if
// they go first, then the lock, then the unit, then the paragraph's own handler. A refusal at one
// of the later steps hands the command to TDataView.
long TParagraphView::RealDoCommand(const RefVar& command) {
  const unsigned long commandID = CommandID(command);
  bool scriptsFirst = (TextFlags() & kCmdsScriptsFirstFlag) != 0;
  // With text flag 0x2000 set, TDataView sees the command before the paragraph does, and a nonzero
  // answer ends the matter. Without the flag this gives 0 and the paragraph's handling goes ahead.
  auto runScriptsFirst = [&]() -> long { return scriptsFirst ? TDataView::RealDoCommand(command) : 0; };
  switch (commandID) {
    case kCmdClick:
      return ClickCommand(command);
    case kCmdScrub: {
      if (long taken = runScriptsFirst()) return taken;
      PUnitPublic* unit = CmdsCommandUnit(command);
      if ((viewFlags & kCmdsScrubPassFlags) != 0 || unit == nullptr) return TDataView::RealDoCommand(command);
      // A write-protected paragraph swallows the scrub: it is reported as handled, nothing is
      // deleted and the view system does not see it.
      if ((viewFlags & vWriteProtected) != 0) {
        CommandSetResult(command, 1);
        return 1;
      }
      Rect r{};
      unit->Bounds(&r);
      if (!ScrubHilite(r)) {
        // HandleScrub runs twice. The first call, with kind -1 and false, only finds out what the
        // scrub would hit; 0 means nothing, and the command moves on. The second call gets that
        // kind and carries it out.
        long kind = HandleScrub(r, -1, unit, false);
        if (kind == 0) return TDataView::RealDoCommand(command);
        HandleScrub(r, kind, unit, true);
      }
      if (PStrokePublic* stroke = unit->Stroke()) stroke->InkOff(true);
      TAnimate animation;
      animation.SetupPoofEffect(this, r);
      animation.DoEffect(RefVar(SymbolRef("poof")));
      CommandSetResult(command, 1);
      return 1;
    }
    case kCmdCaretGesture: {
      if (long taken = runScriptsFirst()) return taken;
      if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
      // The hilites go before the gesture is checked, so they are gone even when the caret gesture
      // turns out to be unusable and is passed on.
      RemoveAllHilites();
      PUnitPublic* unit = CmdsCommandUnit(command);
      if (unit == nullptr || !ValidTextEditCaret(unit)) return TDataView::RealDoCommand(command);
      Point p[4];
      for (long i = 0; i < 4; ++i)
        p[i] = unit->GesturePoint(i);
      if (HandleCaret(static_cast<unsigned long>(unit->CaretType()), unit->GestureAngle(), p[0], p[1], p[2],
                      p[3]) == 0)
        return TDataView::RealDoCommand(command);
      CommandSetResult(command, 1);
      return 1;
    }
    case kCmdLineGesture: {
      if (long taken = runScriptsFirst()) return taken;
      if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
      PUnitPublic* unit = CmdsCommandUnit(command);
      if (unit == nullptr || !ValidLineGesture(unit)) return TDataView::RealDoCommand(command);
      Point p0 = unit->GesturePoint(0);
      Point p1 = unit->GesturePoint(1);
      if (HandleLineGesture(unit->GestureAngle(), p0, p1) == 0) return TDataView::RealDoCommand(command);
      CommandSetResult(command, 1);
      return 1;
    }
    case kCmdWord:
      return WordCommand(command);
    case kCmdInkWord:
      return InkWordCommand(command);
    case kCmdChangeBounds:
      return ScaleCommand(command);
    case kCmdsCmdRecognizeInk:
      RecognizeInkCommand(command);
      return 1;
    case kCmdsCmdRecognizeRange:
      if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
      RecognizeRangeCommand(command);
      return 1;
    case kCmdKeyUp:
    case kCmdKeyDown:
    case kCmdKeyString:
    case kCmdKeyRepeat:
      return KeyCommand(command, commandID);
    case kCmdHiliteDone: {
      if (long taken = runScriptsFirst()) return taken;
      PUnitPublic* unit = CmdsCommandUnit(command);
      if (unit == nullptr) return TDataView::RealDoCommand(command);
      // The same two steps as for a scrub: a trial call yields the kind, and a nonzero kind is
      // then passed back to be carried out. Key view status is taken over only in that case.
      long kind = HandleHilite(unit, -1, false);
      if (kind != 0) {
        HandleHilite(unit, kind, true);
        if (gRootView != nullptr) gRootView->SetHilitedView(this);
      }
      // Redraws the view even when nothing was hilited.
      Dirty(nullptr);
      CommandSetResult(command, 1);
      return 1;
    }
    case kCmdTapEvent: {
      if (long taken = runScriptsFirst()) return taken;
      PUnitPublic* unit = CmdsCommandUnit(command);
      PStrokePublic* stroke = unit != nullptr ? unit->Stroke() : nullptr;
      if (stroke != nullptr) {
        // Remembers the tap for the idler; DoubleTapCommand clears tapPending when a second tap
        // arrives. A double-tap interval of 30 gives a delay of 30 * 16 + 80 = 560.
        tapPending = 1;
        tapPoint = stroke->FirstPoint();
        if (gRootView != nullptr)
          gRootView->AddIdler(this, static_cast<unsigned long>(DoubleTapInterval() * 16 + 80), kCmdsTapIdler);
      }
      return TDataView::RealDoCommand(command);
    }
    case kCmdClickEvent:
      return DoubleTapCommand(command);
    case kCmdsCmdReplace:
      HandleReplaceText(command);
      return 1;
    case kCmdAddHilite:
      return HiliteSetCommand(command);
    case kCmdsCmdChangeStyle: {
      // A locked paragraph swallows the style change instead of passing it on, unlike most of the
      // editing commands here.
      if (CmdsLocked(this)) return 1;
      RefVar style(CommandFrameParameter(command));
      // The style may come as a frame parameter or, when that is nil, as the plain integer
      // parameter.
      if (ISNIL(style.Get())) style = MAKEINT(CommandParameter(command));
      ChangeStyleOfSelection(style);
      return 1;
    }
    case kCmdsCmdItems:
      if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
      HandleInsertItems(RefVar(CommandFrameParameter(command)));
      return 1;
    default:
      return TDataView::RealDoCommand(command);
  }
}

long TParagraphView::ClickCommand(const RefVar& command) {
  if (TextFlags() & kCmdsScriptsFirstFlag) {
    if (long taken = TDataView::RealDoCommand(command)) return taken;
  }
  PUnitPublic* unit = CmdsCommandUnit(command);
  PStrokePublic* stroke = unit != nullptr ? unit->Stroke() : nullptr;
  if (stroke == nullptr) return TDataView::RealDoCommand(command);
  // A view with the clipboard flag first offers the stroke to the clipboard as a drag. Hiliting is
  // tried only if the clipboard declines, since the same stroke cannot serve both.
  if ((viewFlags & vClipboard) != 0 && gRootView != nullptr) {
    auto* clipboard = dynamic_cast<TClipboard*>(gRootView->GetClipboard(this));
    if (clipboard != nullptr && clipboard->DragFromClipboard(stroke) != 0) {
      CommandSetResult(command, 1);
      return 1;
    }
  }
  if (HiliteClick(stroke)) {
    CommandSetResult(command, 1);
    return 1;
  }
  return TDataView::RealDoCommand(command);
}

// Brings the key view into line with the selection after a hilite was added. The inherited
// handling runs first and its result is ignored; the command counts as handled on all paths.
long TParagraphView::HiliteSetCommand(const RefVar& command) {
  TDataView::RealDoCommand(command);
  RefVar parameter(CommandFrameParameter(command));
  if (IsFrame(parameter)) return 1;
  TView* edit = GetEnclosingEditView();
  // While the enclosing edit view is itself adding hilites, the key view is left alone, so that it
  // does not jump from paragraph to paragraph.
  if (edit != nullptr && edit->DerivedFrom(kEditViewClassNumber) &&
      static_cast<TEditView*>(edit)->addingHilites)
    return 1;
  if (gRootView == nullptr) return 1;
  TView* last = nullptr;
  // If the parent edit view reports hilited children, the parent becomes the key view in place of
  // this paragraph.
  if (parent != nullptr && parent->DerivedFrom(kEditViewClassNumber) &&
      static_cast<TEditView*>(parent)->HasHilitedChildren(2, &last)) {
    gRootView->SetKeyView(parent, 0, 999, true);
    return 1;
  }
  // The key view takes a start and a length, not an end: a hilite from 4 to 9 is passed as 4 and
  // 5.
  if (TParagraphHilite* hilite = FirstParagraphHilite(this))
    gRootView->SetKeyView(this, static_cast<long>(hilite->start),
                          static_cast<long>(hilite->end - hilite->start), true);
  return 1;
}

long TParagraphView::DoubleTapCommand(const RefVar& command) {
  if (TextFlags() & kCmdsScriptsFirstFlag) {
    if (long taken = TDataView::RealDoCommand(command)) return taken;
  }
  if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
  // Cancels the single tap that the first tap left waiting for the idler.
  tapPending = 0;
  PUnitPublic* unit = CmdsCommandUnit(command);
  PStrokePublic* stroke = unit != nullptr ? unit->Stroke() : nullptr;
  if (stroke == nullptr) return TDataView::RealDoCommand(command);
  Point p = stroke->FirstPoint();
  if (!PtInRect(p, &viewBounds)) return TDataView::RealDoCommand(command);
  // 1. The word under the point.
  int64_t offset = -1;
  long found = FindWordOffset(p, &offset, nullptr);
  std::vector<UniChar> chars = CmdsTextChars(this);
  // Taken before the final 0 is appended, so that it stays the number of real characters and can
  // serve as the upper limit for the word and its info.
  auto length = static_cast<long>(chars.size());
  long start = 0;
  long end = 0;
  // A point that hits no character leaves start and end at 0, which the next test treats as no
  // word.
  if (found > 0 && offset >= 0 && offset < length) {
    chars.push_back(0);
    start = ScanWordStart(chars.data(), static_cast<long>(offset), 0);
    end = ScanWordEnd(chars.data(), start, length);
  }
  if (end <= start) {
    // With no word under the point, a paragraph with calculated bounds leaves the tap to the view
    // system. Any other paragraph handles it as a tap and opens the keypad.
    if (HasCalculateBounds()) return TDataView::RealDoCommand(command);
    HandleTap(p);
    OpenKeypadFor(this);
    CommandSetResult(command, 1);
    return 1;
  }
  // 2. An ink word inside the hilite: the whole hilite is recognized again.
  if (HitsHilitedInkWord(this, p)) {
    TParagraphHilite* hilite = FirstParagraphHilite(this);
    RefVar again(
        CmdsMakeRecognizeCommand(this, kCmdsCmdRecognizeRange, hilite->start, hilite->end, true, RefVar()));
    CmdsDispatch(again);
    RemoveAllHilites();
    CommandSetResult(command, 1);
    return 1;
  }
  // 3. An ink word without guesses is recognized again.
  RefVar info(FindWordInfo(this, start));
  if (IsInkWord(GetStyleAtOffset(start, nullptr, nullptr))) {
    // A missing words slot and an empty array both count as no guesses; an ink word that has
    // guesses falls through to the correction pop-up.
    Ref words = IsFrame(info) ? GetFrameSlotRef(info.Get(), SymbolRef("words")) : NILREF;
    if (!IsArray(words) || Length(words) == 0) {
      HiliteText(start, end - start, true);
      // Draws the hilite now, because recognition runs inside the dispatch below and the hilite is
      // removed right after it.
      if (gRootView != nullptr) gRootView->Update();
      RefVar again(CmdsMakeRecognizeCommand(this, kCmdsCmdRecognizeInk, start, end - start, true, RefVar()));
      CmdsDispatch(again);
      RemoveAllHilites();
      CommandSetResult(command, 1);
      return 1;
    }
  }
  // 4. The correction pop-up for the word, or the range its word info covers.
  long infoStart = CmdsIntSlotOf(info, "start", -1);
  long infoStop = CmdsIntSlotOf(info, "stop", -1);
  // The stored range replaces the scanned word only if it covers that word and fits the text. With
  // a word at 5 to 9 in a text of 20, info for 3 to 12 is used, but info for 6 to 12 is ignored.
  if (infoStart >= 0 && infoStart <= start && infoStop >= end && infoStop <= length) {
    start = infoStart;
    end = infoStop;
  }
  Rect first{};
  Rect after{};
  OffsetToBounds(start, &first);
  OffsetToBounds(end, &after);
  // The box has the top and bottom of the word's first character and reaches to the left edge of
  // the character after the word.
  Rect r = first;
  r.right = after.left;
  Correct(this, chars.data() + start, end - start, start, r);
  CommandSetResult(command, 1);
  return 1;
}

// Gives TView::HandleKeyEvent the first look at each kind of key event and edits only if it
// declines. Key up finishes a postponed paragraph removal, a key string is inserted in one piece,
// and key down and repeat handle navigation, deletion and typing in that order.
long TParagraphView::KeyCommand(const RefVar& command, unsigned long commandID) {
  if (commandID == kCmdKeyUp) {
    if (TView::HandleKeyEvent(command, commandID, nullptr)) return 1;
    if (!CmdsLocked(this) && HasCalculateBounds() && gRemoveEmptyParagraph && parent != nullptr) {
      RefVar remove(MakeCommand(kCmdRemoveData, parent, static_cast<long>(id)));
      // Cleared before the dispatch, so that a key up arriving during the removal cannot ask for a
      // second one. Nothing in this view is touched after the dispatch.
      gRemoveEmptyParagraph = 0;
      CmdsDispatch(remove);
    }
    return 1;
  }
  if (commandID == kCmdKeyString) {
    if (TView::HandleKeyEvent(command, commandID, nullptr) || CmdsLocked(this)) return 1;
    RefVar string(CommandFrameParameter(command));
    if (!IsString(string)) return 1;
    std::vector<UniChar> chars;
    {
      int64_t count = StringCharCount(string.Get());
      const auto* p = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
      chars.assign(p, p + count);
    }
    int64_t offset = caretOffset;
    // The caret moves before the text changes, while the insertion uses the saved offset. Three
    // characters at caret 4 go in at 4 and leave the caret at 7.
    caretOffset += static_cast<int64_t>(chars.size());
    MakeAndDoReplaceCommand(offset, chars.data(), static_cast<int64_t>(chars.size()), RefVar(), RefVar(), 0,
                            0, false);
    RemoveAllHilites();
    return 1;
  }
  // Key down and repeat.
  unsigned char commandKey = 0;
  if (TView::HandleKeyEvent(command, commandID, &commandKey) || commandKey != 0) return 1;
  if (CmdsLocked(this)) return 1;
  // The parameter packs the character into its low 16 bits and flag bits above them.
  auto word = static_cast<unsigned long>(CommandParameter(command));
  if (word & kCmdsKeyIgnoredBit) return 1;
  auto ch = static_cast<UniChar>(word & 0xFFFF);
  if (ch == kCmdsEnter) ch = kCmdsReturn;
  // Return in a single-line or single-word paragraph presses the default button.
  if (ch == kCmdsReturn && (viewJustify & kCmdsDefaultButtonJustify) != 0) {
    SendKeyMessage(this, RefVar(SymbolRef("_DoDefaultButton")));
    return 1;
  }
  // Tab outside an edit view moves to the next key view.
  if (ch == kCmdsTab && !HasCalculateBounds()) {
    // Only the backwards bit without bit 24 moves to the previous key view; all other combinations
    // move forward.
    long direction = (word & kCmdsKeyBackwardsBit) != 0 && (word & kCmdsKeyBit24) == 0 ? -1 : 1;
    TView* next = NextKeyView(this, direction, 0);
    if (next == nullptr) return 1;
    // A paragraph is entered with its text hilited, other views with the caret at a position far
    // past usual text.
    if (next->DerivedFrom(kParagraphViewClassID))
      static_cast<TParagraphView*>(next)->MakeHilite(0, kCmdsFarCaret, true);
    else if (gRootView != nullptr)
      gRootView->SetKeyView(next, kCmdsFarCaret, 0, true);
    return 1;
  }
  bool hadHilite = false;
  int64_t hiliteStart = 0;
  int64_t hiliteEnd = 0;
  if (ch != 0) {
    if (TParagraphHilite* hilite = FirstParagraphHilite(this)) {
      // The range is copied out before the hilites are removed, because the hilite object must not
      // be used afterwards. In an edit view the parent clears them, which takes in hilites of
      // sibling paragraphs too.
      hadHilite = true;
      hiliteStart = hilite->start;
      hiliteEnd = hilite->end;
      if (parent != nullptr && parent->DerivedFrom(kEditViewClassNumber))
        parent->RemoveAllHilites();
      else
        RemoveAllHilites();
    }
  }
  int64_t textLength = TextLength();
  if (ch == kCmdsUpArrow || ch == kCmdsDownArrow) {
    HandleUpDownKey(ch == kCmdsUpArrow);
    return 1;
  }
  if (ch == kCmdsLeftArrow || ch == kCmdsRightArrow) {
    int64_t position = 0;
    if (ch == kCmdsLeftArrow) {
      // With a selection the arrows go to its edge without a further step: a hilite from 3 to 8
      // gives 3 for left and 8 for right. With a plain caret at 5 they give 4 and 6.
      position = hadHilite ? hiliteStart : caretOffset - 1;
    } else {
      position = hadHilite ? hiliteEnd : caretOffset + 1;
      long lines = LineCount();
      if (lines > 0) {
        int64_t lastEnd = LineAt(lineInfoCache, lines - 1)->end;
        // Keeps the caret within the lines that are laid out. If the last line ends at 40 in a
        // text of 60, right arrow at 40 first gives 41 and is then set back to 40.
        if (position >= lastEnd && position < textLength) position = lastEnd;
      }
    }
    // Holds the caret at 0 or at the end of the text when an arrow would leave it; in an empty
    // paragraph both arrows give 0.
    position = std::clamp<int64_t>(position, 0, textLength);
    if (gRootView != nullptr) gRootView->SetKeyView(this, static_cast<long>(position), 0, true);
    return 1;
  }
  if (ch != 0 && hadHilite)
    InsertStyledText(hiliteStart, nullptr, 0, RefVar(), RefVar(), 0, hiliteEnd - hiliteStart, false);
  // The word at the caret is dealt with before the white space that ends it goes in.
  if (IsWhiteSpace(ch)) FlushWordAtCaret();
  // Character 0 stands for no character: it neither touches the hilite above nor inserts anything.
  if (ch == 0) return 1;
  if (ch == kCmdsBackspace) {
    if (caretOffset < 1) return 1;
    // Deleting the only character would leave an empty paragraph, so the paragraph is marked for
    // removal at key up and its text stays as it is. An edit view with the keep flag turns this
    // off, and the character is deleted in the normal way.
    if (HasCalculateBounds() && TextLength() == 1) {
      TView* edit = GetEnclosingEditView();
      if (edit == nullptr || (static_cast<uint64_t>(edit->TextFlags()) & kCmdsKeepEmptyParagraphs) == 0) {
        gRemoveEmptyParagraph = 1;
        return 1;
      }
    }
    // Removing the selection above was the whole work of this backspace; going on would take a
    // further character.
    if (hadHilite) return 1;
    int64_t c = caretOffset;
    caretOffset = c - 1;
    // Passes the old caret position, since the merge compares it with the end of the typed run;
    // the character to delete is the one before it.
    if (AddKeyToCurrUndo(kCmdsBackspace, c)) return 1;
    // The backspace goes in front of the removal so that white space before it stays.
    static const UniChar kRubOut[1] = {kCmdsBackspace};
    InsertStyledText(c - 1, kRubOut, 0, RefVar(), RefVar(), 0, 1, true);
    return 1;
  }
  if (!KeyCanBeHandled(ch)) return 1;
  // The caret may lie beyond the text, for instance after a selection was removed, so it is cut to
  // the current length first.
  int64_t offset = std::clamp<int64_t>(caretOffset, 0, TextLength());
  caretOffset = offset + 1;
  // When the key can be merged, the insertion has already been done in there. Otherwise the line
  // below makes a replace command of its own, which starts a new undo step.
  if (AddKeyToCurrUndo(ch, offset)) return 1;
  MakeAndDoReplaceCommand(offset, &ch, 1, RefVar(), RefVar(), 0, 0, true);
  return 1;
}

// Extends the newest undo step instead of adding one, and returns true only if it has also made
// the edit. That step is the inverse of typing: index 0 is where the run starts, index 1 how many
// characters to take out. With start 5 and count 3, a key typed at 8 makes the count 4, while a
// backspace at 8 makes it 2 and deletes the character at 7.
bool TParagraphView::AddKeyToCurrUndo(UniChar character, int64_t offset) {
  if (gApplication == nullptr) return false;
  RefVar stack(gApplication->GetUndoStack(0));
  if (!IsArray(stack) || Length(stack) == 0) return false;
  long last = Length(stack) - 1;
  RefVar undo(GetArraySlotRef(stack.Get(), last));
  if (!IsFrame(undo) || CommandID(undo) != kCmdsCmdReplace) return false;
  // The inverse of this view's typing: posted to the view itself (parameter 0x8000000) or, for a
  // paragraph of an edit view, to the parent with the view's id.
  bool mine = CommandParameter(undo) == static_cast<long>(id) ||
              (CommandParameter(undo) == kCmdsUndoParameter && CommandReceiver(undo) == this);
  // Index 6 marks a step made by typing. A nonzero index 2 means the undo would also put text
  // back, so it is not the inverse of plain typing and must not be extended.
  if (!mine || CommandIndexParameter(undo, 6) == 0 || CommandIndexParameter(undo, 2) != 0) return false;
  long s = CommandIndexParameter(undo, 0);
  long r = CommandIndexParameter(undo, 1);
  // The key must follow directly on the run. After typing three characters from 5, only offset 8
  // fits; a caret moved elsewhere starts a new step.
  if (r > kCmdsMostMergedKeys || s + r != offset) return false;
  r += character == kCmdsBackspace ? -1 : 1;
  // Backspacing over the whole run leaves nothing to undo, so the step is taken off the stack
  // rather than kept with a count of 0.
  if (r == 0)
    SetLength(stack, last);
  else
    CommandSetIndexParameter(undo, 1, r);
  UniChar one[1] = {character};
  RefVar text(MakeString(one, character == kCmdsBackspace ? 0 : 1));
  RefVar command(character == kCmdsBackspace
                     ? MakeReplaceTextCommand(this, offset - 1, 1, text, 0, RefVar(), false, true)
                     : MakeReplaceTextCommand(this, offset, 0, text, 1, RefVar(), false, true));
  // Sets the same typing mark that is tested above on the undo step.
  CommandSetIndexParameter(command, 6, 1);
  // The undo step was adjusted beforehand; this command makes the change to the text.
  CmdsDispatch(command);
  return true;
}

// An ink word takes up one character in the text, 0xF701, and the ink itself sits in that
// character's style. The styles array is therefore a run length of 1 followed by the ink word.
// Without the conversion service nothing is inserted or removed.
void TParagraphView::InsertInk(int64_t offset, const RefVar& bundle, int64_t removeCount) {
  if (gEditViewServices.strokeBundleToInkWord == nullptr) return;
  RefVar styles(MakeArray(2));
  SetArraySlotRef(styles.Get(), 0, MAKEINT(1));
  SetArraySlotRef(styles, 1, RefVar(gEditViewServices.strokeBundleToInkWord(bundle)));
  UniChar ink = kCmdsInkChar;
  MakeAndDoReplaceCommand(offset, &ink, 1, styles, RefVar(), 0, removeCount, false);
}

// Tries the places for a recognized word in order: the whole text of a single-word paragraph, the
// selection, then the spot where it was written. A step that cannot use the word leaves it to the
// next, and the last one to the view system.
long TParagraphView::WordCommand(const RefVar& command) {
  if (TextFlags() & kCmdsScriptsFirstFlag) {
    if (long taken = TDataView::RealDoCommand(command)) return taken;
  }
  if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
  PUnitPublic* unit = CmdsCommandUnit(command);
  if (unit == nullptr) return TDataView::RealDoCommand(command);
  CmdsRemoteWritingSaver saver;
  auto* pub = dynamic_cast<TUnitPublic*>(unit);
  // 1. The placement point: the middle of the word's base line, kept inside the unit's bounds.
  Rect bounds{};
  unit->Bounds(&bounds);
  // Point takes the vertical value first. This bottom left corner stands in when the unit is not a
  // TUnitPublic and has no base line to offer.
  Point where{bounds.bottom, bounds.left};
  if (pub != nullptr) {
    pub->SetWordBase();
    where = Point{static_cast<int16_t>((pub->fWordBase[0].v + pub->fWordBase[1].v) / 2),
                  static_cast<int16_t>((pub->fWordBase[0].h + pub->fWordBase[1].h) / 2)};
  }
  // A point outside the bounds goes to the left edge or the bottom, not to the nearest edge. A
  // base line from v 100, h 20 to v 104, h 60 gives v 102, h 40, which stays if the bounds contain
  // it.
  if (where.h < bounds.left || where.h > bounds.right) where.h = bounds.left;
  if (where.v < bounds.top || where.v > bounds.bottom) where.v = bounds.bottom;
  // 2. The best word.
  std::vector<UniChar> word = CmdsUnitWord(unit);
  if (word.empty()) return TDataView::RealDoCommand(command);
  auto count = static_cast<int64_t>(word.size());
  // 3. A single-word paragraph takes the word in place of its text.
  if (viewJustify & kCmdsSingleWordJustify) {
    if (pub != nullptr)
      SetFrameSlot(RefVar(context.Get()), RefVar(SymbolRef("alternatewords")), RefVar(GetWordArray(pub)));
    InsertStyledText(0, word.data(), count, RefVar(), RefVar(), 0, TextLength(), false);
    // The old correction info describes the replaced text, so it is removed before the new word is
    // recorded for 0 to count.
    RemoveCorrectionInfo(this);
    if (pub != nullptr) AddWordInfo(this, 0, static_cast<long>(count), pub);
    CommandSetResult(command, 1);
    return 1;
  }
  // 4. With a selection the word goes in at the caret.
  if (FirstParagraphHilite(this) != nullptr && !CorrectorUp()) {
    RefVar spec(CmdsROMFrameClone(kROMIndex_starterinsertspec));
    SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), RefVar(unit->WordInfo()));
    if (InsertItemsAtCaret(spec) != 0) {
      CommandSetResult(command, 1);
      return 1;
    }
  }
  // 5. Otherwise the word is placed where it was written.
  gAddWordInfo = true;
  long offset = 0;
  if (HandleWord(word.data(), static_cast<unsigned long>(count), bounds, where, unit->StartTime(),
                 unit->EndTime(), RefVar(), true, &offset, unit) == 0)
    return TDataView::RealDoCommand(command);
  // HandleWord reports through offset where the word ended up: offset 12 with 5 characters records
  // 12 to 17.
  if (gAddWordInfo && pub != nullptr) AddWordInfo(this, offset, offset + static_cast<long>(count), pub);
  CommandSetResult(command, 1);
  return 1;
}

// Offers the command to the view system first whatever the text flags say. After that the ink goes
// over the selection if there is one, and otherwise where it was written.
long TParagraphView::InkWordCommand(const RefVar& command) {
  if (long taken = TDataView::RealDoCommand(command)) return taken;
  if (CmdsLocked(this)) return TDataView::RealDoCommand(command);
  CmdsRemoteWritingSaver saver;
  if (PUnitPublic* unit = CmdsCommandUnit(command)) {
    SetFrameSlot(command, RefVar(SymbolRef("correctInfo")), RefVar(unit->WordInfo()));
    // A stroke bundle already in the command has priority; the unit's strokes only fill the gap.
    // Without a live unit the command can still work from its own bundle.
    if (ISNIL(CommandFrameParameter(command))) CommandSetFrameParameter(command, RefVar(unit->Strokes()));
  }
  RefVar bundle(CommandFrameParameter(command));
  if (FirstParagraphHilite(this) != nullptr && !CorrectorUp() &&
      gEditViewServices.strokeBundleToInkWord != nullptr && IsFrame(bundle)) {
    RefVar inkWord(gEditViewServices.strokeBundleToInkWord(bundle));
    if (gEditViewServices.adjustInkWordXHeight != nullptr)
      inkWord = gEditViewServices.adjustInkWordXHeight(inkWord, ViewExpectsNumbers(this));
    RefVar spec(CmdsROMFrameClone(kROMIndex_starterinsertspec));
    SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), inkWord);
    // If the insertion is refused, HandleInkWord below makes its own ink word from the bundle,
    // which is still in the command.
    if (InsertItemsAtCaret(spec) != 0) {
      CommandSetResult(command, 1);
      return 1;
    }
  }
  if (HandleInkWord(command, true) != 0) {
    CommandSetResult(command, 1);
    return 1;
  }
  return TDataView::RealDoCommand(command);
}

// Places the ink as a one-character word through HandleWord and returns its result, with 0 for a
// bundle that cannot be used. With doIt false the height adjustment, the caret insertion and the
// style properties are all skipped.
long TParagraphView::HandleInkWord(const RefVar& command, bool doIt) {
  // Without the ink services no ink word can be made.
  if (gEditViewServices.strokeBundleToInkWord == nullptr) return 0;
  RefVar bundle(CommandFrameParameter(command));
  if (!IsFrame(bundle)) return 0;
  RefVar inkWord(gEditViewServices.strokeBundleToInkWord(bundle));
  if (ISNIL(inkWord.Get())) return 0;
  Rect box{};
  if (!FromObject(RefVar(GetFrameSlotRef(bundle.Get(), SymbolRef("bounds"))), box)) return 0;
  long width = 0;
  long ascent = 0;
  long descent = 0;
  if (gEditViewServices.getInkWordInfo != nullptr)
    gEditViewServices.getInkWordInfo(inkWord, &width, &ascent, &descent);
  // The vertical value is the base line, the horizontal one the middle of the box. A top of 50 and
  // an ascent of 18 give 68; without the info service the ascent is 0 and the top itself is used.
  Point where{static_cast<int16_t>(box.top + ascent), static_cast<int16_t>((box.left + box.right) / 2)};
  auto times = [&](const char* name) -> unsigned long {
    Ref t = GetFrameSlotRef(bundle.Get(), SymbolRef(name));
    return ISINT(t) ? static_cast<unsigned long>(RINT(t)) : 0;
  };
  RefVar properties;
  if (doIt) {
    if (gEditViewServices.adjustInkWordXHeight != nullptr)
      inkWord = gEditViewServices.adjustInkWordXHeight(inkWord, ViewExpectsNumbers(this));
    // With the remote writing preference on and this view as key view, the ink goes to the caret
    // and not to where it was written. The result is nonzero whatever the insertion returns, so
    // the caller counts the word as handled.
    if (NOTNIL(GetPreference(RefVar(SymbolRef("remoteWriting")))) && gRootView != nullptr &&
        gRootView->keyView == this) {
      RefVar spec(CmdsROMFrameClone(kROMIndex_starterinsertspec));
      SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), inkWord);
      InsertItemsAtCaret(spec);
      return 5;
    }
    RefVar starter(ROMObjectAt(kROMIndex_starterproperties));
    // A deep copy, so that setting styles on it cannot reach the ROM object or anything nested in
    // it.
    properties = IsFrame(starter) ? DeepClone(starter) : AllocateFrame();
    RefVar styles(MakeArray(2));
    SetArraySlotRef(styles.Get(), 0, MAKEINT(1));
    SetArraySlotRef(styles, 1, inkWord);
    SetFrameSlot(properties, RefVar(SymbolRef("styles")), styles);
  }
  UniChar ink = kCmdsInkChar;
  long offset = 0;
  return HandleWord(&ink, 1, box, where, times("startTime"), times("endTime"), properties, doIt, &offset,
                    nullptr);
}

// Recognizes ink again inside a saved recognition state. The order matters: modal recognition on,
// state saved, work done under a handler, then flags, state and modal mode put back in turn before
// an exception travels on.
long TParagraphView::RecognizeInkCommand(const RefVar& command) {
  TRecognitionManager* manager = Recognition();
  Rect none{0, 0, 0, 0};
  manager->EnableModalRecognition(none);
  // Starts as busy, so that without a controller the work below is skipped and the flags are left
  // untouched.
  unsigned char busy = 1;
  ControllerState* state = gController != nullptr ? SaveRecognitionState(gController, &busy) : nullptr;
  uint64_t savedFlags = viewFlags & kCmdsRecognitionFlagMask;
  // Whatever happens, the recognition state comes back and modal recognition ends.
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    if (busy) return;
    viewFlags &= ~vCharsAllowed;
    int64_t start = CmdsIntSlotOf(command, "start", 0);
    if (IsFrame(command) && NOTNIL(GetFrameSlotRef(command.Get(), SymbolRef("dohilite"))) &&
        (viewFlags & vVisible) != 0 && gParagraphDrawCheckmark != nullptr)
      gParagraphDrawCheckmark(this, CmdsCharacterMark(this, start));
    RefVar config(IsFrame(command) ? GetFrameSlotRef(command.Get(), SymbolRef("recConfig")) : NILREF);
    // Without a configuration in the command, one is built from the recognition view's own flags,
    // or from this view's if no such view is found.
    if (ISNIL(config.Get())) {
      TView* recognitionView = GetRecognitionView(this);
      if (recognitionView == nullptr) recognitionView = this;
      config =
          BuildRecConfigForDeferred(recognitionView, recognitionView->viewFlags & kCmdsRecognitionFlagMask);
    }
    TRecArea* area = MakeRerecognizeArea(gController, config);
    if (area == nullptr) return;
    // A second handler around the hook alone, so that the area is disposed of before an exception
    // goes on to the outer handler.
    TExceptionHandler inner;
    Exception* failed = inner.Run([&] {
      if (gParagraphRerecognizeWord != nullptr) gParagraphRerecognizeWord(this, command, area);
    });
    area->Dispose();
    if (failed != nullptr) inner.PassOn();
  });
  // Puts back only the recognition bits; other flags that changed meanwhile keep their new values.
  if (!busy) viewFlags = (viewFlags & ~static_cast<uint64_t>(kCmdsRecognitionFlagMask)) | savedFlags;
  if (gController != nullptr) RestoreRecognitionState(gController, state);
  manager->DisableModalRecognition();
  if (thrown != nullptr) handler.PassOn();
  CommandSetResult(command, 1);
  return 1;
}

long TParagraphView::RecognizeRangeCommand(const RefVar& command) {
  // The range comes from scripts too: it is cut to the text.
  int64_t textLength = TextLength();
  // In a text of 10, start 12 and stop 20 both become 10, an empty range. Because stop is cut to
  // no less than start, 4 and 2 become 4 and 4, so the loop below never runs backwards or past the
  // text.
  int64_t start = std::clamp<int64_t>(CmdsIntSlotOf(command, "start", 0), 0, textLength);
  int64_t stop = std::clamp<int64_t>(CmdsIntSlotOf(command, "stop", 0), start, textLength);
  bool hilite = IsFrame(command) && NOTNIL(GetFrameSlotRef(command.Get(), SymbolRef("dohilite")));
  RefVar config(IsFrame(command) ? GetFrameSlotRef(command.Get(), SymbolRef("recConfig")) : NILREF);
  // 1. The ink words of the range with their check marks.
  struct InkMark {
    int64_t offset;
    Rect mark;
  };
  std::vector<InkMark> marks;
  {
    std::vector<UniChar> chars = CmdsTextChars(this);
    int64_t laidOutEnd = LineCount() > 0 ? LineAt(lineInfoCache, LineCount() - 1)->end : 0;
    for (int64_t o = start; o < stop; ++o) {
      // Both tests are needed: the character alone does not prove that its style holds an ink
      // word.
      if (chars[static_cast<size_t>(o)] != kCmdsInkChar || !IsInkWord(GetStyleAtOffset(o, nullptr, nullptr)))
        continue;
      // A top of -32768 means there is no check mark to draw. It stays so for characters beyond
      // the laid-out lines, which are still recognized.
      Rect mark{-32768, 0, -32768, 0};
      if (o < laidOutEnd) mark = CmdsCharacterMark(this, o);
      marks.push_back(InkMark{o, mark});
    }
  }
  // 2-3. Each recognized in turn; the text changes are announced once.
  uint8_t savedSetup = setupDone;
  // Held at 0 while the words change one after another and put back even after an exception; the
  // single RangeChanged at the end then covers them all.
  setupDone = 0;
  int64_t shift = 0;
  TExceptionHandler handler;
  Exception* thrown = handler.Run([&] {
    for (const InkMark& m : marks) {
      if (hilite && VisibleDeep() && m.mark.top != -32768 && gParagraphDrawCheckmark != nullptr)
        gParagraphDrawCheckmark(this, m.mark);
      // The offsets were collected before any text changed, so shift corrects them. The hilite is
      // off here because the check mark has just been drawn from the collected rectangle.
      RefVar one(CmdsMakeRecognizeCommand(this, kCmdsCmdRecognizeInk, m.offset + shift, 1, false, config));
      CmdsDispatch(one);
      // Reads back the length of the text that replaced the ink character. With ink words at 3 and
      // 8, a first result of 5 letters gives a shift of 4, so the second is looked for at 12.
      shift += CmdsIntSlotOf(one, "stop", 1) - 1;
    }
  });
  setupDone = savedSetup;
  if (thrown != nullptr) handler.PassOn();
  // 4.
  SetFrameSlot(command, RefVar(SymbolRef("stop")), RefVar(MAKEINT(stop + shift)));
  RangeChanged(0, 0, 0, RefVar(SymbolRef("text")));
  CommandSetResult(command, 1);
  return 1;
}

// Scales the view's bounds by the transform from the first rectangle to the second, writes them in
// the parent's coordinates and posts the inverse as an undo step.
long TParagraphView::ScaleCommand(const RefVar& command) {
  if (CmdsLocked(this) || parent == nullptr) return TDataView::RealDoCommand(command);
  Rect source{};
  Rect destination{};
  CommandIndexRect(command, 0, &source);
  CommandIndexRect(command, 2, &destination);
  Rect old = viewBounds;
  Rect b = viewBounds;
  TTransform transform;
  transform.Setup(&source, &destination, 0);
  // A view of the same size as the source keeps its distance from it instead of having that
  // distance scaled. With a view from 10 to 110, source 0 to 100 and destination 0 to 200, the
  // result is 10 to 210; scaling the view directly would give 20 to 220.
  if (b.right - b.left == source.right - source.left && b.bottom - b.top == source.bottom - source.top) {
    long dh = b.left - source.left;
    long dv = b.top - source.top;
    b = source;
    ::Scale(&b, transform);
    OffsetRect(&b, static_cast<short>(dh), static_cast<short>(dv));
  } else {
    ::Scale(&b, transform);
  }
  // Both flags let something other than the written bounds decide the width, so they are cleared
  // in the view and in its data frame to make the new size last.
  if (textFlags & (kTextFlagToParentRight | kTextFlagWidthFollowsText)) {
    textFlags &= ~(kTextFlagToParentRight | kTextFlagWidthFollowsText);
    RefVar data(DataFrame());
    // The value may be inherited through the proto chain, but the changed one is written to the
    // data frame itself.
    Ref slot = IsFrame(data) ? GetProtoVariable(data, RefVar(SymbolRef("textFlags")), nullptr) : NILREF;
    if (ISINT(slot))
      SetFrameSlot(data, RefVar(SymbolRef("textFlags")),
                   RefVar(MAKEINT(RINT(slot) &
                                  ~static_cast<long>(kTextFlagToParentRight | kTextFlagWidthFollowsText))));
  }
  // Bounds are written relative to the parent's contents, so its origin is taken off first.
  Point origin = parent->ContentsOrigin();
  OffsetRect(&b, static_cast<short>(-origin.h), static_cast<short>(-origin.v));
  // The caches are off limits while the bounds change and are released again right after the
  // write.
  cachesUsable = 0;
  WriteBounds(b);
  cachesUsable = 1;
  FixupBBox();
  parent->ChildBoundsChanged(this, old);
  if (gApplication != nullptr) {
    RefVar undo(MakeCommand(kCmdChangeBounds, this, kCmdsUndoParameter));
    // The undo step swaps the roles: the new bounds are its source and the old ones its
    // destination. As the source then equals the view, the distance is 0 and undoing leads back to
    // the old rectangle.
    CommandSetIndexRect(undo, 0, viewBounds);
    CommandSetIndexRect(undo, 2, old);
    gApplication->PostUndoCommand(undo);
  }
  parent->Dirty(nullptr);
  return 1;
}
