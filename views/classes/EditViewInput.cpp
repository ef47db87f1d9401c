// The edit view's input: recognized words, typed text, ink words, raw ink, shapes, inserted items and
// replayed ink become edits of the children or new children. A word goes first to the children that
// score it; one that no child takes becomes a new paragraph placed where it was written (or at the
// caret when the user writes remotely), snapped to the neighbours, the lines and the grid.
#include <cstring>
#include <vector>

#include "base/LatencyTrace.h"
#include "base/RomBugs.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "views/classes/EditViewInternal.h"
#include "views/classes/EditViews.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewInternal.h"

namespace edit_view_input {

using namespace edit_view_internal;

constexpr long kProbeEnds = 6;       // a child's answer that ends the probing at once
constexpr long kBelowParagraph = 2;  // a child's answer: the word continues it on the line below
constexpr long kInkShapeType = 14;
constexpr long kShapeHeaderSize = 12;  // size (16 bits), 2 bytes, bounds (4 x 16 bits)
constexpr long kShapeBoundsOffset = 4;
// Shape types from 12 up skip grid snapping altogether in HandleShape.
constexpr long kGriddedShapeTypes = 12;
// Used by JamText when viewLineSpacing does not hold an integer.
constexpr long kDefaultLineSpacing = 20;
constexpr long kJamLeftInset = 12;
constexpr unsigned long kStrokeUnitType = 0x5354524B;  // 'STRK'
constexpr long kRemoveInkDepth = 64;                   // sub-units deeper than this are not searched
constexpr UniChar kReturnCharacter = 0x000D;

bool RemoteWriting() {
  return NOTNIL(GetPreference(RefVar(SymbolRef("remoteWriting"))));
}

// A view's text view: its own for a data view, else the view itself.
TView* TextViewOf(TView* view) {
  TDataView* data = AsData(view);
  if (data == nullptr) return view;
  TView* text = data->GetTextView();
  return text != nullptr ? text : view;
}

// Counts the characters without the terminating zero: a string of 12 bytes gives 12 / 2 - 1 = 5. A
// missing service or a value that is not a string counts as 0, and so does an object too short to
// hold the terminator, which would otherwise give -1.
long TextLength(TView* paragraph) {
  Ref text = gEditViewServices.paragraphText != nullptr ? gEditViewServices.paragraphText(paragraph) : NILREF;
  if (!IsString(text)) return 0;
  long length = Length(text) / static_cast<long>(sizeof(UniChar)) - 1;
  return length > 0 ? length : 0;
}

// The width of the text in the font, measured from an empty rectangle.
long MeasureText(const UniChar* chars, unsigned long length, const RefVar& font) {
  // The caller's characters come with a length and need not end in zero, so the copy adds the
  // terminator that the rich string is given.
  std::vector<UniChar> text(chars, chars + length);
  text.push_back(0);
  TRichString rich(text.data());
  Rect box{0, 0, 0, 0};
  TextBounds(&rich, font, &box, 0);
  return box.right - box.left;
}

// Turns a global rectangle into this view's content coordinates. With the contents origin at v 20,
// h 10, a rectangle with top 50 and left 30 gets top 30 and left 20; its size stays the same.
Rect Local(TView* view, const Rect& global) {
  Point origin = view->ContentsOrigin();
  Rect r = global;
  OffsetRect(&r, -origin.h, -origin.v);
  return r;
}

// The value can be nil, so callers test it with IsFrame before they read slots.
Ref CorrectionView() {
  if (gRootView == nullptr) return NILREF;
  return gRootView->GetVar(RefVar(SymbolRef("correct")));
}

// Counts the children whose data frame is info: the probe leaves out a child that gave the word.
bool IsInfoFrame(TView* child, const RefVar& info) {
  return NOTNIL(info) && EQRef(child->DataFrame(), info.Get());
}

}  // namespace edit_view_input

// ----- Words -----

bool TEditView::HandleWordUnit(PUnitPublic* unit) {
  Rect bounds{0, 0, 0, 0};
  unit->Bounds(&bounds);
  Handle word = unit->Word();
  std::vector<UniChar> text;
  // A unit without a word still goes to HandleWord, with an empty text of length 0.
  if (word != nullptr) {
    const Size size = GetHandleSize(word);
    const auto* chars = reinterpret_cast<const UniChar*>(HLock(word));
    const Size count = size / static_cast<Size>(sizeof(UniChar));
    // The copy stops at the first zero or at the end of the handle, whichever comes first, so a
    // word without a terminator is not read past its size.
    for (Size i = 0; i < count && chars[i] != 0; ++i)
      text.push_back(chars[i]);
    HUnlock(word);
    // The handle from Word() is released here; from now on only the copy in text is used.
    DisposHandle(word);
  }
  long offset = 0;
  // The ink's bounds serve both as the word's bounds and as the box in which a new paragraph would
  // be placed.
  TView* taker = HandleWord(text.data(), text.size(), bounds, bounds, unit, RefVar(), &offset);
  if (taker != nullptr) LatencyTraceText(Ticks(), text.data(), text.size());
  return taker != nullptr;
}

// Works in two passes. The children are first asked for a score with the commit argument false,
// then the best one is called again with it true, unless its score was kProbeEnds. Remote or
// replacing input can go to the caret instead. The answer is the view that took the word, or null
// if there is none or this view went away meanwhile.
TView* TEditView::HandleWord(const UniChar* chars, unsigned long length, const Rect& bounds, const Rect& box,
                             PUnitPublic* unit, const RefVar& info, long* offset) {
  using namespace edit_view_input;
  if (gRootView == nullptr) return nullptr;
  // Children and scripts called below can close this view. Gone() is asked after such calls, and
  // the method then returns before it touches its members again.
  TViewOperation operation(this);
  // 1. The key view: one outside this edit view counts as this edit view, and is cleared.
  TView* kv = gRootView->keyView;
  // From here on kv is this view or a view inside it, which the caret branch below relies on when
  // it calls kv's methods without a null check.
  if (kv != this && !InsideThis(kv)) {
    gRootView->SetKeyView(nullptr, 0, 0, false);
    kv = this;
  }
  ValidateCaret(true);
  // Set before the children are called and read again only when word information is about to be
  // attached, here and in AddNewParagraph.
  gAddWordInfo = true;
  // An all-zero rectangle means that the word has no place, so no child is asked to score it.
  const bool empty = bounds.top == 0 && bounds.left == 0 && bounds.bottom == 0 && bounds.right == 0;
  // 4. Times and the anchor point.
  unsigned long start = 0, end = 0;
  // Points are written v first, then h: the default anchor is the bottom left corner of the word.
  Point anchor{bounds.bottom, bounds.left};
  if (unit != nullptr) {
    start = unit->StartTime();
    end = unit->EndTime();
    Rect held;
    unit->HeldBounds(&held);
    const long cv = (held.top + held.bottom) / 2;
    const long ch = (held.left + held.right) / 2;
    // Each coordinate takes the centre of the held bounds only if it lies within the word. With
    // the word from 100 to 120, held bounds from 104 to 112 give 108; held bounds from 130 to 140
    // give 135, which is outside, so the bottom, 120, is used. The horizontal test falls back to
    // the left edge in the same way.
    anchor.v = cv < bounds.top || cv > bounds.bottom ? bounds.bottom : Short(cv);
    anchor.h = ch < bounds.left || ch > bounds.right ? bounds.left : Short(ch);
  }
  // 5. Replacing a hilited key view.
  const bool replacing = InsideThis(kv) && kv->Hilited() && !CorrectorUp();
  if (empty) return AddNewParagraph(chars, length, bounds, box, unit, info, offset, RefVar());
  // 7. The probe.
  TDataView* best = nullptr;
  long bestScore = 0;
  // A child's handler may add or remove children, so the loop runs over a snapshot and checks that
  // each entry is still a child before using it.
  for (TView* child : ChildSnapshot(this)) {
    if (operation.Gone()) return nullptr;
    if (!StillChild(this, child) || !Visible(child) || IsInfoFrame(child, info)) continue;
    TDataView* data = AsData(child);
    if (data == nullptr) continue;
    long score = data->HandleWord(chars, length, bounds, anchor, start, end, info, false, nullptr, unit);
    // The comparison is strict, so the earlier child keeps a tie: scores of 2, 3 and 3 choose the
    // second child. A score of 0 does not choose a child at all.
    if (score > bestScore) {
      bestScore = score;
      best = data;
    }
    if (score == kProbeEnds) break;
  }
  if (operation.Gone()) return nullptr;
  const bool remote = RemoteWriting();
  TView* answer = nullptr;
  if (unit != nullptr && (remote || replacing)) {
    // 8. Remote or replacing input goes to the caret.
    if (bestScore == kProbeEnds) return best;
    TDataView* kvData = AsData(kv);
    // The key view is a paragraph directly in this edit view, so the word goes in at its caret,
    // whatever score another child gave below kProbeEnds.
    if (kv->DerivedFrom(kParagraphClass) && kvData != nullptr && kvData->GetEnclosingEditView() == this) {
      RefVar proto(ROMObjectAt(kROMIndex_starterinsertspec));
      if (IsFrame(proto) && gEditViewServices.insertItemsAtCaret != nullptr) {
        // The ROM frame is a shared template, so the slots are set in a clone.
        RefVar spec(Clone(proto));
        SetFrameSlot(spec, RefVar(SymbolRef("insertItems")), RefVar(unit->WordInfo()));
        // A letter written into the middle of a word must join it, so addspace is nil in that
        // case. Without the service the insertion counts as an ordinary word and addspace is true.
        bool midWord = gEditViewServices.isMidWordLetterInsertion != nullptr &&
                       gEditViewServices.isMidWordLetterInsertion(kv, unit);
        SetFrameSlot(spec, RefVar(SymbolRef("addspace")), RefVar(midWord ? NILREF : TRUEREF));
        gEditViewServices.insertItemsAtCaret(spec);
      }
      return RomBugFixed() ? kv : best;
    }
    // The key view is inside this view but is not one of its own paragraphs, so there is no caret
    // to insert at. The word follows the scores, as ordinary input does, but without the time
    // stamp and word information.
    if (kv != this) {
      if (bestScore > 0 && best != nullptr) {
        best->HandleWord(chars, length, bounds, anchor, start, end, info, true, offset, unit);
        return best;
      }
      return AddNewParagraph(chars, length, bounds, box, unit, info, offset, RefVar());
    }
    // The key view is this view itself, so its own caret decides. If the caret stands just below a
    // paragraph, the word continues that paragraph; otherwise it starts a new one.
    Point caret = GetCaretGlobalTopLeft();
    long score = 0;
    TView* c = HasCaret() ? TextContainingPoint(caret, nullptr, &score) : nullptr;
    if (c == nullptr || score != kBelowParagraph)
      return AddNewParagraph(chars, length, bounds, box, unit, info, offset, RefVar());
    if (gEditViewServices.doInsertItems != nullptr) {
      // Two items are inserted, a return and then the word, so the word begins a new line of the
      // paragraph.
      RefVar items(MakeArray(2));
      const UniChar ret = kReturnCharacter;
      SetArraySlotRef(items, 0, RefVar(MakeString(&ret, 1)));
      SetArraySlotRef(items, 1, RefVar(unit->WordInfo()));
      // TextLength(c) is the position after the last character, so the items are appended to the
      // paragraph.
      gEditViewServices.doInsertItems(c, items, false, true, TextLength(c), 0, true, RefVar());
    }
    return RomBugFixed() ? c : best;
  }
  // 9. Ordinary input.
  if (bestScore == 0 || best == nullptr)
    return AddNewParagraph(chars, length, bounds, box, unit, info, offset, RefVar());
  // A child that answered kProbeEnds is not called a second time; any other winner has only given
  // a score and needs this call to take the word.
  if (bestScore != kProbeEnds)
    best->HandleWord(chars, length, bounds, anchor, start, end, info, true, offset, unit);
  answer = best;
  // 10. The time stamp and the word's recognition information.
  if (!remote && !replacing && IsLiveView(answer)) {
    // The child that took the word may be a data view around a separate text view; the stamp and
    // the word information belong to the text view.
    TView* text = TextViewOf(answer);
    TimeStampTextChange(text);
    // The word covers the characters from offset up to, but not including, offset + length: offset
    // 10 and a length of 4 give 10 to 14.
    if (offset != nullptr && unit != nullptr && gAddWordInfo && gEditViewServices.addWordInfo != nullptr)
      gEditViewServices.addWordInfo(text, *offset, *offset + static_cast<long>(length), unit);
  }
  return answer;
}

// Serves three kinds of input. With a unit, the text is measured and placed by the ink's baseline.
// With an ink word, the width comes from the ink instead. With neither, the box is already the
// place and is used as it is. On success the new text is the key view; null means that no form or
// view came about, or that a script closed this view.
TView* TEditView::AddNewParagraph(const UniChar* chars, unsigned long length, const Rect& bounds,
                                  const Rect& box, PUnitPublic* unit, const RefVar& info, long* offset,
                                  const RefVar& inkWord, unsigned long inkEndTime) {
  using namespace edit_view_input;
  if (gRootView == nullptr) return nullptr;
  // 1. Caret mode.
  const bool caretMode = RemoteWriting() && gRootView->keyView == this && HasCaret();
  Point childOrigin;
  GetChildOrigin(&childOrigin);
  const Point contents = ContentsOrigin();
  // The caret's bottom left corner in the coordinates used for children. It is used only in caret
  // mode, where its v serves as the baseline of the new text.
  const Point k{Short(caretRect.bottom + contents.v - viewBounds.top + childOrigin.v),
                Short(caretRect.left - viewBounds.left + contents.h + childOrigin.h)};
  // 2. The font, and the style of the run.
  RefVar font;
  RefVar style;
  RefVar vars(gVarFrame);
  RefVar nextStyleTag(SymbolRef("nextStyle"));
  Ref next = IsFrame(vars) ? GetFrameSlotRef(vars.Get(), nextStyleTag.Get()) : NILREF;
  // The nextStyle variable applies once: text uses it and clears it, so the following word returns
  // to the user's font. An ink word carries its own style and leaves the variable for the next
  // text.
  if (NOTNIL(next) && ISNIL(inkWord)) {
    font = next;
    style = next;
    SetFrameSlot(vars, nextStyleTag, RefVar());
  } else {
    font = GetPreference(RefVar(SymbolRef("userFont")));
    // An ink word is its own style, so the line metrics below are taken from the ink word too.
    style = NOTNIL(inkWord) ? inkWord.Get() : font.Get();
  }
  // 3. One run of the whole text.
  RefVar infoFrame(info);
  // For a unit the styles are always replaced, and if the caller passed a frame, they are written
  // into that frame. Without a unit, the styles in info stay as given; HandleInkWord supplies its
  // own.
  if (unit != nullptr) {
    if (!IsFrame(infoFrame)) infoFrame = AllocateFrame();
    // The array holds pairs of run length and style. One run covers the text, so a word of five
    // letters gives the length 5 followed by its style.
    RefVar styles(MakeArray(2));
    SetArraySlotRef(styles, 0, RefVar(MAKEINT(static_cast<long>(length))));
    SetArraySlotRef(styles, 1, style);
    SetFrameSlot(infoFrame, RefVar(SymbolRef("styles")), styles);
  }
  // 4. The run's line metrics.
  FontInfo metrics{};
  FontSpecInfo(style, &metrics);
  const long a = metrics.ascent;
  const long below = metrics.descent + metrics.leading;
  // 5. The anchor.
  Point anchor{Short(bounds.top + a), Short((bounds.left + bounds.right) / 2)};
  if (unit != nullptr) {
    Rect held;
    unit->HeldBounds(&held);
    // Unlike the anchor in HandleWord, this centre is not limited to the word's bounds.
    anchor = Point{Short((held.top + held.bottom) / 2), Short((held.left + held.right) / 2)};
  }
  // 6. The paragraph's rectangle, local.
  Rect n;
  if (unit == nullptr && ISNIL(inkWord)) {
    n = Local(this, box);
    if (IsFrame(infoFrame)) {
      Ref adjust = GetFrameSlotRef(infoFrame.Get(), SymbolRef("offset"));
      // Only the top moves by the offset; the bottom stays, so the height changes with it.
      if (ISINT(adjust)) n.top = Short(n.top + RINT(adjust));
    }
  } else {
    long width = 0;
    if (NOTNIL(inkWord)) {
      long inkAscent = 0, inkDescent = 0;
      if (gEditViewServices.getInkWordInfo != nullptr)
        gEditViewServices.getInkWordInfo(inkWord, &width, &inkAscent, &inkDescent);
    } else {
      width = MeasureText(chars, length, style);
    }
    if (caretMode) {
      // The caret gives the baseline and the left edge. With a baseline at 50, an ascent of 10 and
      // 4 below, the rectangle runs from 40 to 54. It is already local and is not snapped.
      n = Rect{Short(k.v - a), k.h, Short(k.v + below), Short(k.h + width)};
    } else {
      // The rectangle the text would fill with its baseline on the anchor. An anchor at 200, an
      // ascent of 12 and 4 below give 188 to 204. It starts at the left of the writing but takes
      // the width of the text, not of the ink.
      Rect t{Short(anchor.v - a), box.left, Short(anchor.v + below), Short(box.left + width)};
      Rect w = box;
      // The written box is cut off at the baseline before it is aligned, so the part of the ink
      // below the line does not count.
      w.bottom = anchor.v;
      Rect snapped;
      AlignBounds(w, t, &snapped);
      const bool unsnapped = snapped.top == t.top && snapped.left == t.left && snapped.bottom == t.bottom;
      n = Local(this, snapped);
      // Line spacing is applied only if AlignBounds left the top, left and bottom alone; otherwise
      // it could undo the alignment just found. The baseline is passed in local coordinates, like
      // n.
      if (unsnapped) AlignToLineSpacing(&n, anchor.v - contents.v, a);
    }
  }
  // 7, 8. The form, and the view's say in it.
  if (gEditViewServices.makeParagraphForm == nullptr) return nullptr;
  RefVar form(gEditViewServices.makeParagraphForm(chars, length, n, infoFrame));
  if (ISNIL(form)) return nullptr;
  RefVar addWord(SymbolRef("editAddWordScript"));
  if (NOTNIL(GetProto(addWord))) {
    // The script receives the form and the local box, and what it returns replaces the form, so it
    // can change what is added.
    RefVar args(MakeArray(2));
    SetArraySlotRef(args, 0, form);
    SetArraySlotRef(args, 1, RefVar(ToObject(Local(this, box))));
    TViewOperation operation(this);
    RefVar changed(RunScript(addWord, args, false));
    if (operation.Gone()) return nullptr;
    form = changed;
  }
  // 9. The new child.
  TView* view = AddForm(form);
  if (view == nullptr) return nullptr;
  TView* text = TextViewOf(view);
  // The caret goes after the last character, so that further input continues this paragraph.
  gRootView->SetKeyView(text, static_cast<long>(length), 0, false);
  // The text begins the new paragraph, so its offset there is 0.
  if (offset != nullptr) *offset = 0;
  // The word is remembered with the time its ink ended, so that the next word, begun within a second,
  // follows it here. An ink word's group may be placed only after later words were begun (the grouper
  // holds a word until it sees its end), so for it the time of placing would lose every such word.
  unsigned long time = unit != nullptr ? unit->EndTime() : inkEndTime != 0 ? inkEndTime : Ticks();
  // Only written input is remembered for the word that follows; typed text has no ink whose place
  // or time could be compared.
  if (unit != nullptr || NOTNIL(inkWord)) {
    if (TDataView* data = AsData(text)) data->SaveAddedUnitBounds(bounds, anchor, time);
  }
  TimeStampTextChange(text);
  if (unit != nullptr && gAddWordInfo && gEditViewServices.addWordInfo != nullptr)
    gEditViewServices.addWordInfo(text, 0, static_cast<long>(length), unit);
  return view;
}

// The view is added through a command, and the new view comes back as the command's parameter. The
// parameter starts as kNoParameter, so a command that nothing handled can be told from one that
// made a view.
TView* TEditView::AddForm(const RefVar& form) {
  RefVar command(MakeCommand(kCmdAddData, this, kNoParameter));
  CommandSetFrameParameter(command, form);
  edit_view_internal::Dispatch(command);
  long parameter = CommandParameter(command);
  auto* view = reinterpret_cast<TView*>(parameter);
  // The pointer is used only after the live view check, since the new view may already have gone
  // by the time the command returns.
  if (parameter == kNoParameter || parameter == 0 || !IsLiveView(view)) return nullptr;
  return view;
}

// Places text that has no ink: at the caret if there is one, otherwise one line spacing below the
// lowest child. HandleWord then offers it to the children like any other word.
void TEditView::JamText(const UniChar* chars, unsigned long length) {
  using namespace edit_view_input;
  if (gRootView == nullptr) return;
  TViewOperation operation(this);
  ResetHilitesForNewWord();
  ValidateCaret(true);
  if (operation.Gone()) return;
  Point start{0, 0};
  if (!HasCaret()) {
    const long s = IntegerOr(GetVar(RefVar(SymbolRef("viewLineSpacing"))), kDefaultLineSpacing);
    // Starting from the view's own top gives an empty view a first line at top + spacing. With the
    // lowest child ending at 80 and a spacing of 20, the text starts at 100.
    long y = viewBounds.top;
    TListLoop loop(children);
    while (TView* child = static_cast<TView*>(loop.Next()))
      y = std::max<long>(y, child->viewBounds.bottom);
    start = Point{Short(y + s), Short(viewBounds.left + kJamLeftInset)};
    Point p = start;
    PositionCaret(p, false);
    if (operation.Gone()) return;
  }
  RefVar font(GetProto(RefVar(SymbolRef("viewFont"))));
  if (ISNIL(font)) font = GetPreference(RefVar(SymbolRef("userFont")));
  std::vector<UniChar> text(chars, chars + length);
  text.push_back(0);
  TRichString rich(text.data());
  Rect r{0, 0, 0, 0};
  TextBounds(&rich, font, &r, 0);
  // The caret is asked for again because PositionCaret may have moved it; the computed start
  // serves if there is still none.
  Point at = HasCaret() ? GetCaretGlobalTopLeft() : start;
  // Only the size of the measured rectangle is kept; its top left corner is moved to the caret.
  OffsetRect(&r, at.h - r.left, at.v - r.top);
  // Without a unit, HandleWord skips the caret insertion for remote and replacing input, and a new
  // paragraph takes the rectangle r directly.
  HandleWord(chars, length, r, r, nullptr, RefVar(), nullptr);
  if (operation.Gone()) return;
  ClearCaret();
}

// ----- Ink words, raw ink and shapes -----

void TEditView::HandleInkWord(const RefVar& command) {
  using namespace edit_view_input;
  RefVar bundle(CommandFrameParameter(command));
  if (gEditViewServices.strokeBundleToInkWord == nullptr || !IsFrame(bundle)) return;
  RefVar inkWord(gEditViewServices.strokeBundleToInkWord(bundle));
  if (ISNIL(inkWord)) return;
  // A view that expects numbers gets its ink words sized differently, so the adjustment is told
  // which kind of view this is.
  if (gEditViewServices.adjustInkWordXHeight != nullptr)
    inkWord = gEditViewServices.adjustInkWordXHeight(inkWord, ViewExpectsNumbers(this));
  Rect bounds{0, 0, 0, 0};
  RefVar boundsFrame(GetFrameSlotRef(bundle.Get(), SymbolRef("bounds")));
  if (IsFrame(boundsFrame)) FromObject(boundsFrame, bounds);
  RefVar info(AllocateFrame());
  RefVar styles(MakeArray(2));
  // The whole ink word stands in the text as one character, so its run has length 1 and the ink
  // word as its style.
  SetArraySlotRef(styles, 0, RefVar(MAKEINT(1)));
  SetArraySlotRef(styles, 1, inkWord);
  SetFrameSlot(info, RefVar(SymbolRef("styles")), styles);
  const UniChar character = kInkWordCharacter;
  long offset = 0;
  Ref endTime = GetFrameSlotRef(bundle.Get(), SymbolRef("endTime"));
  // Without an integer endTime the value is 0, and AddNewParagraph then takes the current time
  // instead.
  const unsigned long inkEndTime = ISINT(endTime) ? static_cast<unsigned long>(RINT(endTime)) : 0;
  AddNewParagraph(&character, 1, bounds, bounds, nullptr, info, &offset, inkWord, inkEndTime);
}

// Makes a polygon form without points: the form gives the bounds and the pen size, and the ink
// slot holds what was drawn. Null means that there was no ink or that no view was made.
TView* TEditView::AddInkView(const RefVar& ink, const Rect& bounds) {
  using namespace edit_view_input;
  if (ISNIL(ink) || gEditViewServices.makePolygonForm == nullptr) return nullptr;
  const long penSize = IntegerOr(GetPreference(RefVar(SymbolRef("userPenSize"))), 1);
  RefVar form(gEditViewServices.makePolygonForm(nullptr, 0, kInkShapeType, Local(this, bounds), penSize));
  if (!IsFrame(form)) return nullptr;
  SetFrameSlot(form, RefVar(SymbolRef("ink")), ink);
  return AddForm(form);
}

bool HandleInk(TEditView* view, const RefVar& strokeBundle) {
  return view->HandleInk(strokeBundle);
}

// Answers true even if no view was added, so the caller takes the ink as handled in either case.
bool TEditView::HandleInk(const RefVar& strokeBundle) {
  if (gEditViewServices.inkFromStrokeBundle == nullptr) return true;
  Rect bounds{0, 0, 0, 0};
  RefVar ink(gEditViewServices.inkFromStrokeBundle(strokeBundle, &bounds));
  AddInkView(ink, bounds);
  return true;
}

bool TEditView::HandleInk(PUnitPublic* unit) {
  if (gEditViewServices.inkFromUnit == nullptr || unit == nullptr) return true;
  Rect bounds{0, 0, 0, 0};
  RefVar ink(gEditViewServices.inkFromUnit(unit, &bounds));
  AddInkView(ink, bounds);
  return true;
}

namespace edit_view_input {

// The record of a beautified shape, read only as far as the handle holds it:
//   byte 0   int16  size in bytes of the whole record (host order)
//   byte 4   Rect   bounds: top, left, bottom, right (int16 each)
//   byte 12  Point  points, 4 bytes each (v, h), (size - 12) / 4 of them
// A size below 12 holds no points; points beyond the handle's own size are not read.
struct ShapeRecord {
  Rect bounds{0, 0, 0, 0};
  std::vector<Point> points;
};

// Copies the record out of the handle so that nothing points into it after it is unlocked. The
// handle is not disposed of here. A null handle or one shorter than the header gives empty bounds
// and no points.
ShapeRecord ReadShape(Handle shape) {
  ShapeRecord record;
  if (shape == nullptr) return record;
  const auto handleSize = static_cast<int64_t>(GetHandleSize(shape));
  if (handleSize < kShapeHeaderSize) return record;
  const char* bytes = HLock(shape);
  int16_t size = 0;
  // The fields are copied bytewise, which makes no demand on the alignment of the handle's data.
  std::memcpy(&size, bytes, sizeof size);
  std::memcpy(&record.bounds, bytes + kShapeBoundsOffset, sizeof record.bounds);
  // The smaller of the two sizes is the limit. A record size of 24 in a handle of 20 bytes gives
  // 20, so points are read at 12 and 16 and the loop ends. A negative record size gives no points.
  const int64_t held = std::min<int64_t>(size, handleSize);
  for (int64_t at = kShapeHeaderSize; held >= kShapeHeaderSize && at + 4 <= held; at += 4) {
    Point p;
    std::memcpy(&p, bytes + at, sizeof p);
    record.points.push_back(p);
  }
  HUnlock(shape);
  return record;
}

void SnapPointToGrid(Point* p, Point grid) {
  p->h = AlignToGrid(p->h, grid.h);
  p->v = AlignToGrid(p->v, grid.v);
}

// Each edge is aligned by itself, so the size of the rectangle can change as well as its place.
void SnapRectToGrid(Rect* r, Point grid) {
  r->left = AlignToGrid(r->left, grid.h);
  r->right = AlignToGrid(r->right, grid.h);
  r->top = AlignToGrid(r->top, grid.v);
  r->bottom = AlignToGrid(r->bottom, grid.v);
}

}  // namespace edit_view_input

bool TEditView::HandleInk(Handle shape) {
  if (gEditViewServices.inkFromPoints == nullptr) return true;
  edit_view_input::ShapeRecord record = edit_view_input::ReadShape(shape);
  Rect bounds{0, 0, 0, 0};
  // The bounds come back from the service; those in the shape's own record are not used here.
  RefVar ink(gEditViewServices.inkFromPoints(record.points.data(), static_cast<long>(record.points.size()),
                                             Point{0, 0}, &bounds));
  AddInkView(ink, bounds);
  return true;
}

bool TEditView::HandleShape(Handle shape, long shapeType) {
  using namespace edit_view_input;
  const long penSize = IntegerOr(GetPreference(RefVar(SymbolRef("userPenSize"))), 1);
  ShapeRecord record = ReadShape(shape);
  // Only the bounds are converted to local coordinates; the points are passed on as the record
  // holds them, apart from any snapping below.
  Rect bounds = Local(this, record.bounds);
  Point grid{0, 0};
  if (shapeType < kGriddedShapeTypes && IsGridded(RefVar(SymbolRef("squaregrid")), &grid)) {
    // Types 0, 1, 2, 10 and 11 have only their bounds snapped, while 4, 5, 8 and 9 have their
    // points snapped too. Types 3, 6 and 7 keep their exact place even when the grid is on.
    switch (shapeType) {
      case 0:
      case 1:
      case 2:
      case 10:
      case 11:
        SnapRectToGrid(&bounds, grid);
        break;
      case 4:
      case 5:
      case 8:
      case 9:
        for (Point& p : record.points)
          SnapPointToGrid(&p, grid);
        SnapRectToGrid(&bounds, grid);
        break;
      default:
        break;
    }
  }
  if (gEditViewServices.makePolygonForm == nullptr) return true;
  RefVar form(gEditViewServices.makePolygonForm(record.points.data(), static_cast<long>(record.points.size()),
                                                shapeType, bounds, penSize));
  if (ISNIL(form)) return true;
  RefVar addShape(SymbolRef("editaddshapescript"));
  // The script sees the form after snapping, and its result is what is added.
  if (NOTNIL(GetProto(addShape))) {
    RefVar args(MakeArray(1));
    SetArraySlotRef(args, 0, form);
    TViewOperation operation(this);
    RefVar changed(RunScript(addShape, args, false));
    if (operation.Gone()) return true;
    form = changed;
  }
  AddForm(form);
  return true;
}

namespace edit_view_input {

// Walks the tree of units and removes the views that its strokes belong to. Units that are not
// strokes are searched for strokes below them, down to kRemoveInkDepth.
void RemoveInkOf(TEditView* view, PUnitPublic* unit, long depth) {
  if (unit == nullptr || depth > kRemoveInkDepth) return;
  for (long i = 0, n = unit->SubCount(); i < n; ++i) {
    PUnitPublic* sub = unit->GetSub(i);
    if (sub == nullptr) continue;
    if (sub->GetType() != kStrokeUnitType) {
      RemoveInkOf(view, sub, depth + 1);
      continue;
    }
    const long id = sub->ContextID();
    // A stroke with ID 0 has no view, and one whose ID is no longer found has already lost it;
    // both are skipped, so no remove command is sent for a missing child.
    if (id == 0 || view->FindID(id) == nullptr) continue;
    Dispatch(RefVar(MakeCommand(kCmdRemoveData, view, id)));
  }
}

}  // namespace edit_view_input

void RemoveInk(TEditView* view, PUnitPublic* unit) {
  edit_view_input::RemoveInkOf(view, unit, 0);
}

// ----- Inserted items and replayed ink -----

bool TEditView::HandleInsertItems(const RefVar& items) {
  if (!ValidateCaret(true) || gRootView == nullptr) return false;
  Rect r;
  OffsetToCaret(0, &r);
  // An unset top means that the caret has no rectangle, so there is no place for the paragraph.
  if (r.top == kUnsetRectTop) return false;
  long offset = 0;
  // An empty paragraph is made at the caret first, and the items are then inserted into it. With
  // neither a unit nor an ink word, the caret's rectangle is used unchanged.
  TView* view = AddNewParagraph(nullptr, 0, r, r, nullptr, RefVar(), &offset, RefVar());
  ClearCaret();
  if (view == nullptr) return false;
  TView* text = edit_view_input::TextViewOf(view);
  gRootView->SetKeyView(text, 0, 0, false);
  return gEditViewServices.paragraphInsertItems != nullptr &&
         gEditViewServices.paragraphInsertItems(text, items);
}

// Recognizes the stored ink of the children again. Mode 0 recognizes text, 1 shapes and 2 both; a
// mode that is not an integer counts as 0. Formula recognition is off throughout, and the user's
// settings are put back at the end.
void TEditView::PlaybackInk(const RefVar& mode) {
  const long m = IntegerOr(mode.Get(), 0);
  RefVar textTag(SymbolRef("doTextRecognition"));
  RefVar shapeTag(SymbolRef("doShapeRecognition"));
  RefVar formulaTag(SymbolRef("doFormulaRecognition"));
  RefVar savedText(GetPreference(textTag));
  RefVar savedShape(GetPreference(shapeTag));
  RefVar savedFormula(GetPreference(formulaTag));
  auto readOptions = [] {
    if (gEditViewServices.readDomainOptions != nullptr) gEditViewServices.readDomainOptions();
  };
  SetPreference(textTag, RefVar(m == 0 || m == 2 ? TRUEREF : NILREF));
  SetPreference(shapeTag, RefVar(m == 1 || m == 2 ? TRUEREF : NILREF));
  SetPreference(formulaTag, RefVar());
  // The recognition options are read again after the preferences change, both here and after they
  // are restored; otherwise the recognizers would go on with the earlier settings.
  readOptions();
  TExceptionHandler handler;
  // An exception is held back until the preferences are restored and then passed on, so a failed
  // playback does not leave the temporary settings behind.
  Exception* thrown = handler.Run([&] {
    RefVar inkTag(SymbolRef("ink"));
    for (TView* child : edit_view_internal::ChildSnapshot(this)) {
      if (!edit_view_internal::StillChild(this, child)) continue;
      RefVar ink(child->GetProto(inkTag));
      // The stroke is given the child's top left corner, so it is replayed where the ink stands in
      // the view.
      if (NOTNIL(ink) && gEditViewServices.addDeferredStroke != nullptr)
        gEditViewServices.addDeferredStroke(ink, child->viewBounds.left, child->viewBounds.top);
    }
  });
  SetPreference(textTag, savedText);
  SetPreference(shapeTag, savedShape);
  SetPreference(formulaTag, savedFormula);
  readOptions();
  if (thrown != nullptr) handler.PassOn();
}

// ----- Gestures -----

bool ValidTextEditCaret(PUnitPublic* unit) {
  const long type = unit->CaretType();
  const long angle = unit->GestureAngle();
  // Each caret type is accepted only at certain angles: type 3 at 90 passes, but type 3 at 180 is
  // refused and HandleCaret leaves the gesture alone.
  switch (type) {
    case 2:
      return angle == 0 || angle == 90 || angle == 180;
    case 3:
      return angle == 0 || angle == 90;
    case 5:
      return angle == 0;
    case 6:
      return angle == 135;
    default:
      return false;
  }
}

bool ValidLineGesture(PUnitPublic* unit) {
  const long angle = unit->GestureAngle();
  // Only horizontal and vertical lines count. Here -90 is accepted as well, which
  // ValidTextEditCaret does not take.
  return angle == -90 || angle == 0 || angle == 90 || angle == 180;
}

bool TEditView::HandleCaret(PUnitPublic* unit) {
  using namespace edit_view_internal;
  if (unit == nullptr || !ValidTextEditCaret(unit)) return false;
  const long type = unit->CaretType();
  const long angle = unit->GestureAngle();
  Point p0 = unit->GesturePoint(0), p1 = unit->GesturePoint(1), p2 = unit->GesturePoint(2);
  // Only types 3 and 5 have a fourth point. The others pass a point whose v is kUnsetRectTop, by
  // which a child can tell that there is none.
  Point p3 = type == 3 || type == 5 ? unit->GesturePoint(3) : Point{kUnsetRectTop, 0};
  TViewOperation operation(this);
  for (TView* child : ChildSnapshot(this)) {
    // If a child's handler closed this view, the gesture counts as used and the loop must not go
    // on.
    if (operation.Gone()) return true;
    if (!StillChild(this, child) || !Visible(child)) continue;
    TDataView* data = AsData(child);
    if (data == nullptr) continue;
    // The first child that answers other than 0 takes the gesture. The hilites are then removed,
    // unless this view has gone.
    if (data->HandleCaret(static_cast<unsigned long>(type), angle, p0, p1, p2, p3) != 0) {
      if (!operation.Gone()) RemoveAllHilites();
      return true;
    }
  }
  return false;
}

bool TEditView::HandleLineGesture(PUnitPublic* unit) {
  using namespace edit_view_internal;
  if (unit == nullptr || !ValidLineGesture(unit)) return false;
  const long angle = unit->GestureAngle();
  Point p0 = unit->GesturePoint(0), p1 = unit->GesturePoint(1);
  TViewOperation operation(this);
  for (TView* child : ChildSnapshot(this)) {
    if (operation.Gone()) return true;
    if (!StillChild(this, child) || !Visible(child)) continue;
    TDataView* data = AsData(child);
    // Children are asked in order until one takes the line; unlike a caret gesture, this leaves
    // the hilites as they are.
    if (data != nullptr && data->HandleLineGesture(angle, p0, p1) != 0) return true;
  }
  return false;
}

// Prepares the hilites for a word to come. Several hilited children are all cleared along with the
// caret, a single paragraph has its hilite turned into the key view's selection, and a single
// polygon is only unhilited. With no hilite nothing changes.
void TEditView::ResetHilitesForNewWord() {
  if (gRootView == nullptr) return;
  TView* last = nullptr;
  long count = 0;
  TListLoop loop(children);
  while (TView* child = static_cast<TView*>(loop.Next())) {
    if (!child->Hilited()) continue;
    last = child;
    // Two are enough to know that there are several, so the count stops there.
    if (++count >= 2) break;
  }
  auto clearKeyView = [] {
    // Changing the key view would otherwise affect the hilites itself; they are preserved during
    // the call so that RemoveAllHilites can deal with them.
    gRootView->SetPreserveHilites(true);
    gRootView->SetKeyView(nullptr, 0, 0, false);
    gRootView->SetPreserveHilites(false);
  };
  if (count >= 2) {
    clearKeyView();
    RemoveAllHilites();
    ClearCaret();
  } else if (count == 1 && last->DerivedFrom(kParagraphClass)) {
    // The hilite becomes a selection given by start and length: a hilite from 3 to 8 gives start 3
    // and length 5. If the first hilite is of another kind, the key view stays as it is.
    RefVar first(last->FirstHilite());
    auto* hilite = dynamic_cast<TParagraphHilite*>(HiliteFromRef(first.Get()));
    if (hilite != nullptr)
      gRootView->SetKeyView(last, static_cast<long>(hilite->start),
                            static_cast<long>(hilite->end - hilite->start), false);
  } else if (count == 1 && last->DerivedFrom(kPolygonViewClass)) {
    clearKeyView();
    RemoveAllHilites();
  }
}

// ----- Recognition settings of a view -----

bool ViewAllowsText(TView* view) {
  // The flags come from the view that governs recognition for this one, which need not be the view
  // itself; without one, text is not allowed.
  TView* recognitionView = RecognitionViewFor(view);
  return recognitionView != nullptr && (recognitionView->viewFlags & kTextRecognitionFlags) != 0;
}

// The tests go from strongest to weakest: the numbers text flag settles it at once, then a flag in
// kNotNumbers rules numbers out, and only then is the kind of field looked at.
bool ViewExpectsNumbers(TView* view) {
  constexpr long kTextFlagNumbers = 0x200;
  constexpr uint64_t kNotNumbers = 0xEBD000;
  constexpr uint64_t kNumberKinds = 0x1142000;
  constexpr long kNumbersDictionary = 117;
  TView* recognitionView = RecognitionViewFor(view);
  if (recognitionView == nullptr) return false;
  if ((recognitionView->TextFlags() & kTextFlagNumbers) != 0) return true;
  const uint64_t flags = recognitionView->viewFlags;
  if ((flags & kNotNumbers) != 0) return false;
  // The masked flags must equal one of the four cases exactly; no kind at all, or a mix that
  // matches no case, gives false.
  switch (flags & kNumberKinds) {
    case vNumbersAllowed:
    case vPhoneField:
    case vTimeField:
      return true;
    case vCustomDictionaries: {
      RefVar dictionaries(recognitionView->GetProto(RefVar(SymbolRef("dictionaries"))));
      // An array with a single dictionary counts like that dictionary alone. A longer array stays
      // an array and fails the integer test, so a view that also uses other dictionaries does not
      // expect numbers.
      if (IsArray(dictionaries) && Length(dictionaries) == 1)
        dictionaries = GetArraySlotRef(dictionaries.Get(), 0);
      return ISINT(dictionaries.Get()) && RINT(dictionaries.Get()) == kNumbersDictionary;
    }
    default:
      return false;
  }
}

// ----- The corrector and the time stamp -----

bool CorrectorUp() {
  RefVar correct(edit_view_input::CorrectionView());
  // The frame may exist while the corrector is closed; it counts as up only when its viewCObject
  // slot is filled.
  return IsFrame(correct) && NOTNIL(GetFrameSlotRef(correct.Get(), SymbolRef("viewCObject")));
}

// Switches remote writing off while the corrector is up and returns the earlier state: 1 for the
// corrector, plus 2 for remote writing. With both the result is 3; with remote writing alone it is
// 2 and the preference is untouched. The result belongs in RestoreRemoteForCorrector.
unsigned long SetRemoteForCorrector() {
  const bool up = CorrectorUp();
  const bool remote = edit_view_input::RemoteWriting();
  if (up && remote) SetPreference(RefVar(SymbolRef("remoteWriting")), RefVar());
  return (up ? 1u : 0u) + (remote ? 2u : 0u);
}

void RestoreRemoteForCorrector(unsigned long saved) {
  // Only 3 means that SetRemoteForCorrector really switched the preference off, and that is the
  // case tested when RomBugFixed() holds; otherwise either bit is enough to switch it on.
  const bool restore = RomBugFixed() ? (saved & 3) == 3 : (saved & 3) != 0;
  if (restore) SetPreference(RefVar(SymbolRef("remoteWriting")), RefVar(TRUEREF));
}

// Returns the earlier hiliteBusy value, which the caller must keep and hand to
// RestoreCorrectorBusy. Nil can mean that the corrector is down or that the slot was not set.
Ref SetCorrectorBusy() {
  if (!CorrectorUp()) return NILREF;
  RefVar correct(edit_view_input::CorrectionView());
  RefVar tag(SymbolRef("hiliteBusy"));
  RefVar old(GetFrameSlotRef(correct.Get(), tag.Get()));
  SetFrameSlot(correct, tag, RefVar(TRUEREF));
  return old.Get();
}

void RestoreCorrectorBusy(const RefVar& saved) {
  // The corrector may have been closed since SetCorrectorBusy, and then there is no slot to
  // restore.
  if (!CorrectorUp()) return;
  RefVar correct(edit_view_input::CorrectionView());
  SetFrameSlot(correct, RefVar(SymbolRef("hiliteBusy")), saved);
  if (gEditViewServices.getCaretInfo == nullptr || gEditViewServices.setCaretInfo == nullptr) return;
  RefVar info(gEditViewServices.getCaretInfo());
  if (!IsFrame(info)) return;
  // The caret information is set to the values just read, after hiliteBusy has its earlier value
  // back, so setCaretInfo runs with the corrector no longer marked busy by SetCorrectorBusy.
  gEditViewServices.setCaretInfo(RefVar(GetFrameSlotRef(info.Get(), SymbolRef("view"))),
                                 RefVar(GetFrameSlotRef(info.Get(), SymbolRef("info"))));
}

void TimeStampTextChange(TView* view) {
  RefVar vars(gVarFrame);
  if (view == nullptr || !IsFrame(vars)) return;
  // The variable receives the view's context frame, not a time: it tells which text was changed
  // last.
  SetFrameSlot(vars, RefVar(SymbolRef("lastTextChanged")), RefVar(view->context.Get()));
}
