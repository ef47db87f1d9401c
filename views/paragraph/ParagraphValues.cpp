// The paragraph view's values: what `GetValue` and `SetValue` read and write, the styles of inserted
// text, the styles after a replacement, and the handwriting correction data that follows the text.
#include <algorithm>

#include "base/CharCase.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "objects/Symbols.h"
#include "recognition/framework/WordInfo.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/Hiliting.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/StyleRuns.h"

namespace {

// GetStyleForInsertion steps over this character whatever skipWhite says, so the run that covers
// it never decides the style of new text.
constexpr UniChar kInkWordChar = 0xF701;
// With this bit set, AdjustStyles stops after compacting the runs and does not fold a single run
// into `viewFont`.
constexpr uint64_t kTextFlagKeepStyles = 0x100;
// SetValue tests this bit in the enclosing edit view's flags, not in the paragraph's own
// textFlags.
constexpr long kTextFlagKeepEmptyParagraphs = 0x80;
constexpr long kCaretAtEnd = 99999;

Ref VarsSlot(const char* name) {
  RefVar vars(gVarFrame);
  if (!IsFrame(vars)) return NILREF;
  return GetFrameSlotRef(vars.Get(), SymbolRef(name));
}

// Two font frames with the same family, face and size are the same font.
bool SameFontSpec(const RefVar& a, const RefVar& b) {
  // A spec that is not a frame, such as an integer font spec, does not match here; AdjustStyles
  // covers identical refs with its own EQRef test.
  if (!IsFrame(a) || !IsFrame(b)) return false;
  for (const char* name : {"family", "face", "size"})
    if (!EQRef(GetFrameSlotRef(a.Get(), SymbolRef(name)), GetFrameSlotRef(b.Get(), SymbolRef(name))))
      return false;
  return true;
}

}  // namespace

// The global correction info's entries of a range, made relative to its start; NIL when none.
Ref ExtractRange(TParagraphView* view, int64_t start, int64_t end) {
  // The offsets become relative by treating start as characters removed at offset 0: with start
  // 100, an entry at 120 comes out at 20.
  RefVar info(::ExtractRange(RefVar(CorrectInfo()), view, static_cast<long>(start), static_cast<long>(end)));
  if (NOTNIL(info.Get())) ::OffsetCorrectionInfo(info, view, 0, static_cast<long>(start), 0);
  return info.Get();
}

// The cast to TView* selects the overload that does the work; with a TParagraphView* the call
// could resolve to this very function.
void OffsetCorrectionInfo(TParagraphView* view, int64_t offset, int64_t removed, int64_t inserted) {
  ::OffsetCorrectionInfo(static_cast<TView*>(view), static_cast<long>(offset), static_cast<long>(removed),
                         static_cast<long>(inserted));
}

// Correction info whose offsets count from offset is made absolute and joins the global one.
void InsertRange(TParagraphView* view, const RefVar& info, int64_t offset) {
  ::OffsetCorrectionInfo(info, nullptr, 0, 0, static_cast<long>(offset));
  ::InsertRange(RefVar(CorrectInfo()), info, view);
}

// The cast matters: without it the call would resolve to this function and recurse without end.
void RemoveCorrectionInfo(TParagraphView* view) {
  ::RemoveCorrectionInfo(static_cast<TView*>(view));
}

// `viewValue` is read as `text`. `hilites` is answered here only for the classes `string` and
// `offset`; another class goes to TView like other slots.
Ref TParagraphView::GetValue(const RefVar& slot, const RefVar& cls) {
  if (EQRef(slot.Get(), SymbolRef("viewValue"))) return TView::GetValue(RefVar(SymbolRef("text")), cls);
  if (EQRef(slot.Get(), SymbolRef("hilites"))) {
    if (EQRef(cls.Get(), SymbolRef("string"))) {
      RefVar result(MakeArray(0));
      HiliteLoop loop(this);
      while (loop.Next()) {
        auto* hilite = dynamic_cast<TParagraphHilite*>(loop.Current());
        // Hilites of other kinds add nothing, so the array can be shorter than the list of
        // hilites, or empty.
        if (hilite == nullptr) continue;
        RefVar text(ExtractRangeAsRichString(hilite->start, hilite->end - hilite->start));
        AddArraySlot(result, text);
      }
      return result.Get();
    }
    if (EQRef(cls.Get(), SymbolRef("offset"))) {
      auto* hilite = FirstParagraphHilite(this);
      // Without a hilite this form gives NIL, whereas the `string` form gives an empty array.
      if (hilite == nullptr) return NILREF;
      // The result is an array holding one triple of context, start and end, for the first hilite
      // only.
      RefVar triple(MakeArray(3));
      SetArraySlotRef(triple.Get(), 0, ContextRef());
      SetArraySlotRef(triple.Get(), 1, MAKEINT(hilite->start));
      SetArraySlotRef(triple.Get(), 2, MAKEINT(hilite->end));
      RefVar result(MakeArray(1));
      SetArraySlotRef(result.Get(), 0, triple.Get());
      return result.Get();
    }
  }
  return TView::GetValue(slot, cls);
}

// The branches for text, styles, font and flags share the tail, which either removes an emptied
// paragraph or lays the view out again through RangeChanged. Other slots return straight from
// TView and skip that tail.
Ref TParagraphView::SetValue(const RefVar& slot, const RefVar& value) {
  RefVar data(DataFrame());
  RefVar stylesTag(SymbolRef("styles"));
  if (EQRef(slot.Get(), SymbolRef("text"))) {
    RefVar text(value);
    // A rich string is split into paragraph text and style runs. Other text drops the `styles`
    // slot, since its run lengths describe the text being replaced.
    if (IsRichStringText(value)) {
      RefVar defaultSpec(GetDefaultViewStyle());
      TRichString rich(value);
      text = rich.MakeParagraphTextSlot();
      RefVar styles(rich.MakeParagraphStylesSlot(defaultSpec));
      if (IsFrame(data)) SetFrameSlot(data, stylesTag, styles);
    } else if (IsFrame(data)) {
      RemoveSlot(data, stylesTag);
    }
    // Correction entries and hilites refer to positions in the old text, so they go before the new
    // text is stored.
    RemoveCorrectionInfo(this);
    RemoveAllHilites();
    if (IsFrame(data)) SetFrameSlot(data, RefVar(SymbolRef("text")), text);
    if (gRootView != nullptr && gRootView->keyView == this) gRootView->SetKeyView(this, kCaretAtEnd, 0, true);
  } else if (EQRef(slot.Get(), SymbolRef("styles")) || EQRef(slot.Get(), SymbolRef("viewFont"))) {
    // Old runs would hide a new `viewFont`, because GetStyles looks at the runs before it falls
    // back to the font.
    if (IsFrame(data)) RemoveSlot(data, stylesTag);
    TView::SetValue(slot, value);
  } else if (EQRef(slot.Get(), SymbolRef("textFlags"))) {
    TView::SetValue(slot, value);
    // A value that is not an integer counts as 0, and the cached textFlags then get the input bits
    // that viewFlags call for.
    uint64_t flags = ISINT(value.Get()) ? static_cast<uint64_t>(RINT(value.Get())) : 0;
    textFlags = GetInputViewTextFlags(flags, viewFlags);
  } else {
    return TView::SetValue(slot, value);
  }
  // An emptied paragraph that sizes itself to its text goes, unless its edit view keeps empty ones.
  if (HasCalculateBounds() && TextLength() == 0 && parent != nullptr) {
    TView* edit = GetEnclosingEditView();
    if (edit != nullptr && (edit->TextFlags() & kTextFlagKeepEmptyParagraphs) == 0) {
      RefVar command(MakeCommand(kCmdRemoveData, parent, static_cast<long>(id)));
      if (gApplication != nullptr) gApplication->DispatchCommand(command);
      // The command asks for this view's data to be removed, so the view may be gone by now;
      // return without touching its members.
      return NILREF;
    }
  }
  RangeChanged(0, 0, 0, slot);
  return NILREF;
}

// The range arguments are ignored: the whole view is laid out again whatever part changed. Before
// setup is done it is only marked dirty.
void TParagraphView::RangeChanged(int64_t, int64_t, int64_t, const RefVar& slot) {
  if (cachesUsable) FixupBBox();
  if (!setupDone) {
    Dirty(nullptr);
    return;
  }
  // Clearing setupDone makes a nested RangeChanged, set off by ProcessStyles, take the short path
  // above instead of recursing. The handler catches an exception so that the flag is restored
  // before it is passed on.
  setupDone = 0;
  bool converted = false;
  TExceptionHandler handler;
  Exception* e = handler.Run([&] { converted = ProcessStyles(true); });
  setupDone = 1;
  if (e != nullptr) handler.PassOn();
  if (NOTNIL(slot.Get()))
    Changed(slot);
  else if (converted)
    Changed(RefVar(SymbolRef("text")));
}

Ref TParagraphView::ExtractRangeAsRichString(int64_t start, int64_t length) {
  return GetRangeText(static_cast<long>(start), static_cast<long>(length));
}

// Without usable runs, one run over the whole text is made and stored: 12 characters give [12,
// style]. The length comes from the current text, so AdjustStyles needs the inserted characters to
// be in place already.
Ref TParagraphView::GetWriteableTextStylesArray() {
  RefVar styles(Styles());
  if (IsArray(styles) && Length(styles) > 0) return styles.Get();
  RefVar style(GetStyles());
  RefVar fresh(MakeArray(2));
  SetArraySlotRef(fresh.Get(), 0, MAKEINT(TextLength()));
  SetArraySlotRef(fresh.Get(), 1, style.Get());
  RefVar data(DataFrame());
  if (IsFrame(data)) SetFrameSlot(data, RefVar(SymbolRef("styles")), fresh);
  return fresh.Get();
}

// The style is sought in order: a pending `nextStyle`, the run of the nearest usable character
// before offset, the fonts for self-sizing views, and last the view's default.
Ref TParagraphView::GetStyleForInsertion(int64_t offset, bool consume, bool skipWhite) {
  RefVar next(VarsSlot("nextStyle"));
  if (NOTNIL(next.Get())) {
    // Clearing the slot limits a pending style to one insertion; a caller that only wants to look
    // passes consume as false.
    if (consume) SetFrameSlot(RefVar(gVarFrame), RefVar(SymbolRef("nextStyle")), RefVar());
    return next.Get();
  }
  int64_t length = TextLength();
  RefVar styles(GetStyles());
  RefVar found;
  if (length == 0 || !IsArray(styles)) {
    if (length == 0 && HasCalculateBounds()) {
      found = GetProto(RefVar(SymbolRef("defaultFontSpec")));
      if (ISNIL(found.Get())) found = GetPreference(RefVar(SymbolRef("userFont")));
    }
  } else {
    RefVar text(Text());
    const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
    // The start is clamped to the text: offset 0 looks at character 0, and offset 5 in a text of 3
    // characters looks at character 2.
    for (int64_t i = std::min(std::max<int64_t>(offset - 1, 0), length - 1); i >= 0; --i) {
      UniChar c = chars[i];
      if (c == kInkWordChar || (skipWhite && IsWhiteSpace(c))) continue;
      found = ::GetStyleAtOffset(styles, i, nullptr, nullptr);
      break;
    }
    if (ISNIL(found.Get()) && HasCalculateBounds()) found = GetPreference(RefVar(SymbolRef("userFont")));
  }
  if (ISNIL(found.Get())) return GetDefaultViewStyle();
  return found.Get();
}

// The run lengths are first brought in line with the edit, then the given styles are laid over the
// inserted characters, and last a single remaining run may be folded into `viewFont`.
void TParagraphView::AdjustStyles(int64_t offset, int64_t removed, int64_t inserted, const RefVar& newStyles,
                                  int64_t stylesStart) {
  RefVar stylesTag(SymbolRef("styles"));
  // The slot is read directly, since Styles() would correct the runs against the text's length
  // before the edit is applied to them.
  RefVar styles(GetProto(stylesTag));
  bool given = IsArray(newStyles) && Length(newStyles) >= 2;
  if (IsArray(styles)) {
    if (removed < 1 || inserted < 1 || !given) {
      RunsDelete(styles, offset, removed);
      RunsInsert(styles, offset, inserted);
    } else if (inserted > removed) {
      // With styles given, only the difference in length is applied, as the new styles are painted
      // over afterwards. At offset 10, replacing 3 characters by 5 adds 2 at 12; replacing 5 by 3
      // deletes 2 at 13.
      RunsInsert(styles, offset + removed - 1, inserted - removed);
    } else if (removed > inserted) {
      RunsDelete(styles, offset + inserted, removed - inserted);
    }
  }
  if (inserted >= 1 && given) {
    RefVar writable(GetWriteableTextStylesArray());
    int64_t position = offset + stylesStart;
    // The styles cover the inserted characters after the unstyled prefix, and nothing past them.
    int64_t stop = offset + inserted;
    for (long i = 0, runs = Length(newStyles) / 2; i < runs && position < stop; ++i) {
      Ref run = GetArraySlotRef(newStyles.Get(), 2 * i);
      int64_t runLength = ISINT(run) ? std::max<int64_t>(RINT(run), 0) : 0;
      // With offset 10, inserted 4 and stylesStart 1, runs of 2 and 5 cover 11 to 13 and then 13
      // to 14, where stop cuts the second short.
      int64_t end = std::min(position + runLength, stop);
      RefVar style(GetArraySlotRef(newStyles.Get(), 2 * i + 1));
      if (end > position) SetStyleOfRange(writable, style, position, end);
      position = end;
    }
    // Read again, because GetWriteableTextStylesArray may just have created the slot.
    styles = GetProto(stylesTag);
  }
  if (!IsArray(styles)) return;
  CompactStyleRuns(styles);
  if (textFlags & kTextFlagKeepStyles) return;
  RefVar data(DataFrame());
  if (!IsFrame(data)) return;
  RefVar fontTag(SymbolRef("viewFont"));
  long runs = Length(styles) / 2;
  if (runs > 1) {
    if (HasCalculateBounds()) RemoveSlot(data, fontTag);
    return;
  }
  if (runs != 1) return;
  RefVar only(GetArraySlotRef(styles.Get(), 1));
  // An ink word cannot serve as `viewFont`, so its run stays in `styles`.
  if (IsInkWord(only.Get())) {
    if (HasCalculateBounds()) RemoveSlot(data, fontTag);
  } else if (HasCalculateBounds()) {
    // One font for the whole text moves to `viewFont`, where GetStyles finds it once the runs are
    // gone.
    RemoveSlot(data, stylesTag);
    SetFrameSlot(data, fontTag, only);
  } else {
    // A view with fixed bounds keeps its `viewFont`; the run is dropped only when it says the same
    // as that font.
    RefVar font(GetProto(fontTag));
    if (EQRef(font.Get(), only.Get()) || SameFontSpec(font, only)) RemoveSlot(data, stylesTag);
  }
}
