// The paragraph view's replace-text command (id 70), through which every change of its text and styles
// goes, with the inverse command it posts for undo; and the restyling of a range built on it.
#include <algorithm>
#include <vector>

#include "base/CharCase.h"
#include "base/Exceptions.h"
#include "graphics/fonts/FontSpecs.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Locale.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/MagicPointers.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

constexpr unsigned long kCmdReplaceText = 70;
constexpr UniChar kEditTabChar = 9;
// Stands in for the view id in an inverse command sent to the paragraph itself. When the parent
// receives the inverse, the parameter is the paragraph's id instead.
constexpr long kInverseParameter = 0x8000000;

// The pointer leads into the string object's own storage, so it is good only until the next
// allocation. The length is written even when the result is null.
const UniChar* StringChars(const RefVar& string, int64_t* length) {
  *length = StringCharCount(string);
  if (!IsString(string)) return nullptr;
  return reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
}

// The static empty buffer gives MakeString a real pointer when there is nothing to copy, as the
// data() of an empty vector may be null.
Ref NewStringOf(const UniChar* chars, int64_t count) {
  static const UniChar kEmpty[1] = {0};
  return count > 0 ? MakeString(chars, static_cast<long>(count)) : MakeString(kEmpty, 0);
}

}  // namespace

// Packs the parameters by index, in the order HandleReplaceText reads them: start, characters
// removed, characters inserted, prefix, undoable, caret after, typing. Replacing three characters
// at offset 4 with five gives 4, 3, 5. The frame in saved may carry styles, tab stops and
// correction info for the new characters.
Ref MakeReplaceTextCommand(TParagraphView* view, int64_t start, int64_t removeCount, const RefVar& text,
                           int64_t insertCount, const RefVar& saved, bool undoable, bool caretAfter) {
  RefVar command(MakeCommand(kCmdReplaceText, view, static_cast<long>(view->id)));
  CommandSetIndexParameter(command, 0, static_cast<long>(start));
  CommandSetIndexParameter(command, 1, static_cast<long>(removeCount));
  CommandSetIndexParameter(command, 2, static_cast<long>(insertCount));
  CommandSetIndexParameter(command, 3, 0);
  CommandSetIndexParameter(command, 4, undoable ? 1 : 0);
  CommandSetIndexParameter(command, 5, caretAfter ? 1 : 0);
  CommandSetIndexParameter(command, 6, 0);
  CommandSetText(command, text);
  CommandSetFrameParameter(command, saved);
  return command.Get();
}

// Runs the whole change in a fixed order: clamp the parameters, settle the styles, build the
// inverse from the old text, replace the characters, then move styles, hilites, correction data,
// tab stops and caret. Whatever describes the old text has to be read before ReplaceChars, and the
// layout comes last because it depends on all the rest.
void TParagraphView::HandleReplaceText(const RefVar& command) {
  // 1. Read-only paragraphs stay as they are.
  if (viewFlags & (vReadOnly | vWriteProtected)) return;
  // 2. What the change may move.
  Rect oldBounds = viewBounds;
  // Kept from before the change, because step 13 works out the new caret from its old place
  // relative to the removed range.
  int64_t oldCaret = caretOffset;
  Dirty(nullptr);
  // 3. The parameters. Scripts can build this command and the undo list keeps it, so every count is
  // brought into range before it reaches the text.
  RefVar text(Text());
  int64_t textLength = 0;
  StringChars(text, &textLength);
  RefVar newChars(CommandText(command));
  int64_t available = 0;
  const UniChar* inserted = StringChars(newChars, &available);
  // The order matters, since each limit uses the value before it. With 10 characters of text, a
  // start of 8 and a remove count of 5, the count becomes 2; a start of 12 becomes 10 and leaves
  // nothing to remove.
  int64_t start = std::clamp<int64_t>(CommandIndexParameter(command, 0), 0, textLength);
  int64_t removeCount = std::clamp<int64_t>(CommandIndexParameter(command, 1), 0, textLength - start);
  int64_t insertCount = std::clamp<int64_t>(CommandIndexParameter(command, 2), 0, available);
  int64_t prefix = std::clamp<int64_t>(CommandIndexParameter(command, 3), 0, insertCount);
  // Copies: allocation may move the strings.
  std::vector<UniChar> insertedCopy(inserted, inserted + insertCount);
  std::vector<UniChar> removedCopy;
  {
    const UniChar* chars = StringChars(text, &textLength);
    if (chars != nullptr) removedCopy.assign(chars + start, chars + start + removeCount);
  }
  bool undoable = CommandIndexParameter(command, 4) != 0;
  bool caretAfter = CommandIndexParameter(command, 5) != 0;
  // Not used by the change itself, only handed on to the inverse command.
  long typing = CommandIndexParameter(command, 6);
  RefVar saved(CommandFrameParameter(command));
  RefVar styles(ExtractStylesArray(saved));
  RefVar tabStops(ExtractTabStopsArray(saved));
  RefVar correct(ExtractCorrectInfo(saved));
  // Read before the change: the inverse carries these tab stops if a tab is removed, and step 12
  // accepts the command's tab stops only when this is nil.
  RefVar oldTabs(GetVar(RefVar(SymbolRef("tabs"))));
  // 4. Styles for the inserted characters.
  if (insertCount > 0) {
    // A styles array alternates run lengths and styles. Without one, a single run covers
    // everything inserted, so five characters give [5, style], and no prefix is left to treat
    // separately.
    if (ISNIL(styles.Get())) {
      styles = MakeArray(2);
      SetArraySlotRef(styles.Get(), 0, MAKEINT(insertCount));
      SetArraySlotRef(styles.Get(), 1, GetStyleForInsertion(start, true, true));
      prefix = 0;
    } else if (prefix > 0 && start > 0) {
      RefVar current(GetStyles());
      // After an ink word the prefix gets a run of its own, with the style chosen for insertion. A
      // prefix of 2 before [3, S] makes [2, P, 3, S], and the prefix then drops to 0 because the
      // array now accounts for it.
      if (IsInkWord(::GetStyleAtOffset(current, start - 1, nullptr, nullptr))) {
        RefVar pair(MakeArray(2));
        SetArraySlotRef(pair.Get(), 0, MAKEINT(prefix));
        SetArraySlotRef(pair.Get(), 1, GetStyleForInsertion(start, true, true));
        // The pair is spliced into a clone, so the array that came with the command keeps its
        // runs.
        RefVar copy(Clone(styles));
        ArrayMunger(copy, 0, 0, pair, 0, 2);
        styles = copy;
        prefix = 0;
      }
    }
  }
  // 6. The inverse command, built before the text changes.
  bool removedTab = false;
  if (undoable) {
    // A paragraph that calculates its bounds has its undo sent to the parent, which gets the
    // paragraph's id as the parameter. Otherwise the paragraph receives it directly.
    TView* receiver = HasCalculateBounds() && parent != nullptr ? parent : this;
    RefVar inverse(
        MakeCommand(kCmdReplaceText, receiver, receiver == this ? kInverseParameter : static_cast<long>(id)));
    CommandSetIndexParameter(inverse, 0, static_cast<long>(start));
    // The two counts trade places. If 3 characters at offset 4 gave way to 5, the inverse removes
    // 5 at offset 4 and puts the 3 back.
    CommandSetIndexParameter(inverse, 1, static_cast<long>(insertCount));
    CommandSetIndexParameter(inverse, 2, static_cast<long>(removeCount));
    CommandSetIndexParameter(inverse, 3, 0);
    // Marked undoable, so when this handler runs the inverse it posts an inverse in turn, which
    // serves as the redo.
    CommandSetIndexParameter(inverse, 4, 1);
    CommandSetIndexParameter(inverse, 5, caretAfter ? 1 : 0);
    CommandSetIndexParameter(inverse, 6, typing);
    CommandSetText(inverse, RefVar(NewStringOf(removedCopy.data(), removeCount)));
    if (removeCount > 0) {
      // The scan for tabs ends at the first zero character, even if the removed range goes on.
      for (int64_t i = 0; i < removeCount && removedCopy[static_cast<size_t>(i)] != 0; ++i)
        if (removedCopy[static_cast<size_t>(i)] == kEditTabChar) removedTab = true;
      RefVar current(Styles());
      RefVar removedStyles;
      if (!(IsArray(current) && Length(current) == 0)) {
        RefVar all(GetStyles());
        removedStyles = ::GetStylesOfRange(all, start, removeCount, false);
      }
      // Old tab stops travel with the inverse only when a tab went away, the one case in which
      // step 12 may drop the slot.
      RefVar keptTabs(removedTab ? oldTabs.Get() : NILREF);
      RefVar inverseSaved(SaveStylesAndTabStopsArrays(removedStyles, keptTabs));
      // Correction info of the removed range is taken while the range still exists. On undo it
      // comes back through the InsertRange call below.
      RefVar info(ExtractRange(this, start, start + removeCount));
      if (NOTNIL(info.Get()) && IsFrame(inverseSaved))
        SetFrameSlot(inverseSaved, RefVar(SymbolRef("correctInfo")), info);
      CommandSetFrameParameter(inverse, inverseSaved);
    }
    // 7. The new text.
    ReplaceChars(start, removeCount, insertedCopy.data(), insertCount);
    AfterReplace(command, start, removeCount, insertCount, insertedCopy.data());
    // Posted once the text has changed. Without an application the edit still stands, but nothing
    // is recorded for undo.
    if (gApplication != nullptr) gApplication->PostUndoCommand(inverse);
  } else {
    ReplaceChars(start, removeCount, insertedCopy.data(), insertCount);
    AfterReplace(command, start, removeCount, insertCount, insertedCopy.data());
  }
  // 10. Styles, hilites and correction data follow the change.
  AdjustStyles(start, removeCount, insertCount, styles, prefix);
  // Only the net change in length is passed: 3 removed and 5 inserted gives 2, while a pure
  // deletion gives a negative number.
  AdjustHilites(start, insertCount - removeCount);
  OffsetCorrectionInfo(this, start, removeCount, insertCount);
  // Goes in after the existing correction info has been offset, so the new entries are not shifted
  // by the change that brought them.
  if (NOTNIL(correct.Get())) InsertRange(this, correct, start);
  // 12. Tab stops.
  RefVar data(DataFrame());
  // Removing a tab may leave a text with no tabs, and then the paragraph's own tab stops go too.
  // The rest of the text is searched first, because one remaining tab is enough to keep them.
  if (undoable && removedTab) {
    RefVar now(Text());
    int64_t nowLength = 0;
    const UniChar* nowChars = StringChars(now, &nowLength);
    bool anyTab = false;
    for (int64_t i = 0; i < nowLength && !anyTab; ++i)
      anyTab = nowChars[i] == kEditTabChar;
    if (!anyTab && IsFrame(data)) RemoveSlot(data, RefVar(SymbolRef("tabs")));
  } else if (insertCount > 0 && NOTNIL(tabStops.Get()) && ISNIL(oldTabs.Get()) && IsFrame(data)) {
    // Tab stops that arrive with inserted text are taken only by a paragraph that had none, so
    // existing ones are not overwritten.
    SetFrameSlot(data, RefVar(SymbolRef("tabs")), tabStops);
  }
  // 13. The caret.
  if (caretAfter) {
    if (gRootView != nullptr) gRootView->SetKeyView(this, static_cast<long>(start + insertCount), 0, true);
  } else if (gRootView != nullptr && gRootView->keyView == this && gRootView->selLength == 0) {
    // Keeps a plain caret with its text. For 3 characters at offset 4 replaced by 5, a caret at 2
    // stays, one at 6 lands at 9 after the insertion, and one at 10 moves to 12. A caret exactly
    // at start also ends up after the new characters.
    int64_t c = oldCaret;
    if (c >= start && c <= start + removeCount)
      c = start + insertCount;
    else if (c > start + removeCount)
      c += insertCount - removeCount;
    if (c >= 0) gRootView->SetKeyView(this, static_cast<long>(c), 0, true);
  }
  // 14-15. Lay the text out again and show it.
  RangeChanged(start, removeCount, insertCount, RefVar(SymbolRef("text")));
  Dirty(nullptr);
  // If the layout made the view narrower or shorter, the parent redraws the old rectangle, since
  // the area given up is now outside the view.
  if (parent != nullptr && (viewBounds.right - viewBounds.left < oldBounds.right - oldBounds.left ||
                            viewBounds.bottom - viewBounds.top < oldBounds.bottom - oldBounds.top))
    parent->Dirty(&oldBounds);
}

// Builds a complete new string from the head, the inserted characters and the tail, and stores it
// in the text slot. It checks no range: start and removeCount must already fit the text. All
// characters are copied into the vector before the new string is allocated, so a moving string
// does no harm.
void TParagraphView::ReplaceChars(int64_t start, int64_t removeCount, const UniChar* inserted,
                                  int64_t insertCount) {
  RefVar text(Text());
  int64_t length = 0;
  const UniChar* chars = StringChars(text, &length);
  std::vector<UniChar> result;
  result.reserve(static_cast<size_t>(length - removeCount + insertCount));
  if (chars != nullptr) result.insert(result.end(), chars, chars + start);
  if (inserted != nullptr && insertCount > 0) result.insert(result.end(), inserted, inserted + insertCount);
  if (chars != nullptr) result.insert(result.end(), chars + start + removeCount, chars + length);
  RefVar data(DataFrame());
  if (IsFrame(data))
    SetFrameSlot(data, RefVar(SymbolRef("text")),
                 RefVar(NewStringOf(result.data(), static_cast<int64_t>(result.size()))));
}

// Keeps insertAreas in step with the new text. Undo commands leave them alone. The deletion is
// applied before the insertion, as both are given at the same start.
void TParagraphView::AfterReplace(const RefVar& command, int64_t start, int64_t removeCount,
                                  int64_t insertCount, const UniChar* inserted) {
  if (IsUndoCommand(command) || insertAreas == nullptr) return;
  if (removeCount > 0)
    AdjustInsertAreasAfterDeletion(insertAreas, static_cast<uint64_t>(start),
                                   static_cast<uint64_t>(removeCount));
  if (insertCount > 0)
    AdjustInsertAreasAfterInsertion(insertAreas, static_cast<uint64_t>(start),
                                    static_cast<uint64_t>(insertCount),
                                    ContainsOnlyInsertedWhiteSpace(inserted, static_cast<long>(insertCount)));
}
