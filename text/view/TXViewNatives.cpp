// The styled-text view's script functions. All but the three finder functions take the receiver's open
// styled-text view; offsets and ranges from scripts are checked against its text before anything is
// done (-8704 an offset, -8703 a range, -8705 margins that are no rectangle). The finder functions read
// an external form without a view and keep its characters in the receiver (`txCharsObj`, `frame`) for
// the next call.
#include "text/view/TXViewNatives.h"

#include <vector>

#include "graphics/fonts/FontSpecs.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/CObjectBinaries.h"
#include "objects/FrameMaps.h"
#include "objects/IndirectBinaries.h"
#include "objects/MagicPointers.h"
#include "objects/Objects.h"
#include "objects/ROMConstants.h"
#include "soups/large-objects/LargeBinaries.h"
#include "text/engine/TXChars.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXStream.h"
#include "text/engine/TXVeltTextRun.h"
#include "text/view/TXFindString.h"
#include "text/view/TXRulerBar.h"
#include "text/view/TXView.h"
#include "text/view/TXViewExternal.h"
#include "views/core/Application.h"
#include "views/core/FontFunctions.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"

// Turns script calls into calls on a TXView: integers, range frames, point frames and strings
// become C++ values on the way in, and results go back as integers, frames, TRUE or NIL. Single
// offsets pass through CheckedOffset and range frames through FromObject, so an edit starts with
// positions that exist in the text. The finder functions work on cached characters instead:
// FTXFinderFindString fills the cache, and the range and count functions throw until it has done
// so. The style hooks at the end take plain offsets and go straight to the view without those
// checks. RegisterTXViewNatives connects both groups to the rest of the system.
constexpr long kTXErrMarginsNotARect = -8705;

namespace {

// Answers NIL for anything that is not a frame, so callers can read optional slots without testing
// the argument first.
Ref Slot(const RefVar& frame, const char* name) {
  return IsFrame(frame) ? GetFrameSlotRef(frame.Get(), RefVar(Intern(name)).Get()) : NILREF;
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  SetFrameSlot(frame, RefVar(Intern(name)), value);
}

Ref Truth(bool value) {
  return value ? TRUEREF : NILREF;
}

// The end of the text counts as a valid offset, because it is a position between characters and
// not a character. With 10 characters, 0 to 10 pass, while -1 and 11 throw.
long CheckedOffset(const RefVar& offset, long count) {
  long value = IntegerArgument(offset);
  if (value < 0 || value > count) ThrowViewError(kTXErrOffsetOutOfBounds);
  return value;
}

// Script points have x and y, but Point is built with the vertical value first, hence the swapped
// order. Both values are narrowed to 16 bits, so coordinates must lie within -32768 to 32767 to
// arrive unchanged.
Point PointArgument(const RefVar& point) {
  long x = IntegerArgument(RefVar(Slot(point, "x")));
  long y = IntegerArgument(RefVar(Slot(point, "y")));
  return Point{static_cast<int16_t>(y), static_cast<int16_t>(x)};
}

// Takes x before y, the reverse of the Point and TXLongPoint initialisers in these functions;
// callers pass h, then v.
Ref PointObject(long x, long y) {
  RefVar point(TXCloneROMFrame("canonicalpoint"));
  SetSlot(point, "x", RefVar(MAKEINT(x)));
  SetSlot(point, "y", RefVar(MAKEINT(y)));
  return point.Get();
}

// The string argument's characters, without the terminator.
std::vector<UniChar> StringCharacters(const RefVar& string) {
  // Anything but a string is refused before its bytes are read as characters.
  if (!IsString(string)) ThrowViewError(kTXErrInconsistent);
  const auto* units = reinterpret_cast<const UniChar*>(BinaryData(string.Get()));
  long n = Length(string) / 2;
  // The length counts bytes, two to a character, and trailing zeros are dropped however many there
  // are. An 8-byte string holding a, b, 0, 0 starts with n = 4 and yields two characters; a string
  // of nothing but zeros yields an empty vector.
  while (n > 0 && units[n - 1] == 0)
    --n;
  return std::vector<UniChar>(units, units + n);
}

// The range is looked at only when found is true, so a caller may pass one that the view left
// unset.
Ref RangeOrNil(bool found, const TXOffsetRange& range) {
  return found ? ToObject(range) : NILREF;
}

// ----- The view's natives -----

Ref FTXGetCountCharacters(const RefVar& rcvr) {
  return MAKEINT(FailGetTXView(rcvr)->CountChars());
}

// The range is checked before anything changes, so a bad one leaves both the key view and the
// selection alone. The key view call wants a start and a length, not two ends: first 3 and last 8
// become offset 3, length 5. The selection is set after it, so this range is the last word on what
// is highlighted.
Ref FTXSetHiliteRange(const RefVar& rcvr, const RefVar& rangeFrame, const RefVar& scroll,
                      const RefVar& keyView) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, view);
  if (NOTNIL(keyView.Get()) && gRootView != nullptr)
    gRootView->SetKeyView(view, range.start.offset, range.end.offset - range.start.offset, false);
  view->SetHiliteRange(range, NOTNIL(scroll.Get()), true);
  return NILREF;
}

Ref FTXGetHiliteRange(const RefVar& rcvr) {
  TXView* view = FailGetTXView(rcvr);
  // A view without an engine has no selection to report and gives NIL.
  return view->Engine() != nullptr ? ToObject(view->Engine()->Hilite()->Range()) : NILREF;
}

// Describes what the selection has in common. A graphics run is answered as its own object;
// otherwise the result is a font frame in which family, size and face are filled in separately,
// each only when GetValue finds it among the shared values. For text of one size in two families,
// size is set and family keeps whatever the cloned frame holds.
Ref FTXGetContinuousRun(const RefVar& rcvr) {
  TXView* view = FailGetTXView(rcvr);
  Dazidizivi* engine = view->Engine();
  if (engine == nullptr) return NILREF;
  if (TXRun* run = engine->IsRangeGraphicsRun(nullptr)) return run->GetVSObject();
  TXAttrValues shared;
  engine->GetContinuousAttrValues(&shared);
  RefVar font(TXCloneROMFrame("canonicalfontspec"));
  TXVeltFontFamilyInfo* family = nullptr;
  // Finding the attribute is not enough, since the family pointer is followed on the next line and
  // may still be null.
  if (shared.GetValue(kTXFontAttr, &family) && family != nullptr)
    SetSlot(font, "family", RefVar(family->fFamily.Get()));
  long size = 0;
  if (shared.GetValue(kTXSizeAttr, &size)) SetSlot(font, "size", RefVar(MAKEINT(size)));
  long face = 0;
  if (shared.GetValue(kTXFaceAttr, &face)) SetSlot(font, "face", RefVar(MAKEINT(face)));
  return font.Get();
}

Ref FTXShowRuler(const RefVar& rcvr, const RefVar& info) {
  FailGetTXView(rcvr)->ShowRuler(info);
  return NILREF;
}

Ref FTXHideRuler(const RefVar& rcvr) {
  FailGetTXView(rcvr)->HideRuler();
  return NILREF;
}

Ref FTXUpdateRulerInfo(const RefVar& rcvr, const RefVar& info) {
  FailGetTXView(rcvr)->UpdateRulerInfo(info);
  return NILREF;
}

Ref FTXIsRulerShown(const RefVar& rcvr) {
  // The ruler bar's existence is the whole test: a view with no bar counts as having its ruler
  // hidden.
  return Truth(FailGetTXView(rcvr)->RulerBar() != nullptr);
}

Ref FTXExternalize(const RefVar& rcvr) {
  return FailGetTXView(rcvr)->Externalize();
}

Ref FTXInternalize(const RefVar& rcvr, const RefVar& form) {
  FailGetTXView(rcvr)->Internalize(form);
  return NILREF;
}

Ref FTXIsModified(const RefVar& rcvr) {
  return Truth(FailGetTXView(rcvr)->IsModified());
}

// The kind is handed on unchanged, so GetRangeData decides which kinds are valid; this function
// vouches for the range alone.
Ref FTXGetRangeData(const RefVar& rcvr, const RefVar& rangeFrame, const RefVar& kind) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, view);
  return view->GetRangeData(range, kind);
}

Ref FTXReplace(const RefVar& rcvr, const RefVar& rangeFrame, const RefVar& frame, const RefVar& undoable) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, view);
  // The flag is raised after the range has passed its check and before the edit, so a refused
  // range does not leave it set and Replace already finds it in place.
  if (NOTNIL(undoable.Get()) && gApplication != nullptr) gApplication->newUndoGroup = true;
  view->Replace(range, frame, NOTNIL(undoable.Get()), false);
  return NILREF;
}

// The unnamed argument is accepted and ignored. It must stay in the parameter list, because the
// registration table gives this function four script arguments.
Ref FTXReplaceAll(const RefVar& rcvr, const RefVar& string, const RefVar& start, const RefVar&,
                  const RefVar& frame) {
  TXView* view = FailGetTXView(rcvr);
  // The start is checked before the search string is unpacked, so if both are bad the offset error
  // is the one reported.
  long from = CheckedOffset(start, view->CountChars());
  std::vector<UniChar> find = StringCharacters(string);
  return MAKEINT(view->ReplaceAll(find.data(), static_cast<long>(find.size()), from, frame));
}

Ref FTXGetWordRange(const RefVar& rcvr, const RefVar& offset) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  bool found = view->GetWordRange(TXOffsetPos{CheckedOffset(offset, view->CountChars()), 0}, &range);
  return RangeOrNil(found, range);
}

Ref FTXGetLineRange(const RefVar& rcvr, const RefVar& offset) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  bool found = view->GetLineRange(TXOffsetPos{CheckedOffset(offset, view->CountChars()), 0}, &range);
  return RangeOrNil(found, range);
}

// Unlike the word and line functions, this one has no found flag to test, so a valid offset yields
// a range frame and not NIL.
Ref FTXGetParagraphRange(const RefVar& rcvr, const RefVar& offset) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  view->GetParagraphRange(TXOffsetPos{CheckedOffset(offset, view->CountChars()), 0}, &range);
  return ToObject(range);
}

Ref FTXPointToChar(const RefVar& rcvr, const RefVar& point) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  bool found = view->PointToChar(PointArgument(point), &range);
  return RangeOrNil(found, range);
}

// Returns the position together with the line height that CharToPoint reports through its second
// argument, so a script needs one call to place something beside a line.
Ref FTXCharToPoint(const RefVar& rcvr, const RefVar& offset) {
  TXView* view = FailGetTXView(rcvr);
  long lineHeight = 0;
  Point point = view->CharToPoint(TXOffsetPos{CheckedOffset(offset, view->CountChars()), 0}, &lineHeight);
  RefVar result(TXCloneROMFrame("txchartopointresult"));
  SetSlot(result, "x", RefVar(MAKEINT(point.h)));
  SetSlot(result, "y", RefVar(MAKEINT(point.v)));
  SetSlot(result, "lineHeight", RefVar(MAKEINT(lineHeight)));
  return result.Get();
}

Ref FTXScroll(const RefVar& rcvr, const RefVar& point) {
  TXView* view = FailGetTXView(rcvr);
  Point delta = PointArgument(point);
  // The script's amounts are negated before they reach the view: x 5 and y 20 become v = -20 and h
  // = -5. The long point takes its vertical part first.
  view->Scroll(TXLongPoint{-static_cast<long>(delta.v), -static_cast<long>(delta.h)});
  return NILREF;
}

Ref FTXGetScrollValues(const RefVar& rcvr) {
  TXLongPoint scrolled;
  FailGetTXView(rcvr)->GetScrollValues(&scrolled);
  return PointObject(scrolled.h, scrolled.v);
}

Ref FTXGetTotalHeight(const RefVar& rcvr) {
  return MAKEINT(FailGetTXView(rcvr)->GetTotalHeight());
}

Ref FTXGetTotalWidth(const RefVar& rcvr) {
  return MAKEINT(FailGetTXView(rcvr)->GetTotalWidth());
}

// The region is converted by another ToObject overload, not by the range version defined in this
// document.
Ref FTXGetTextViewRect(const RefVar& rcvr) {
  return ToObject(FailGetTXView(rcvr)->GetTextViewRgn());
}

Ref FTXViewFindString(const RefVar& rcvr, const RefVar& string, const RefVar& start, const RefVar&) {
  TXView* view = FailGetTXView(rcvr);
  long from = CheckedOffset(start, view->CountChars());
  std::vector<UniChar> find = StringCharacters(string);
  long found = view->FindString(find.data(), static_cast<long>(find.size()), from);
  // The test is for zero or more, because 0 is a real match at the very start of the text; a
  // negative answer becomes NIL. The unnamed argument is ignored, as in FTXReplaceAll.
  return found >= 0 ? MAKEINT(found) : NILREF;
}

Ref FTXGetCountPages(const RefVar& rcvr) {
  return MAKEINT(FailGetTXView(rcvr)->GetCountPages());
}

Ref FTXInsertPageBreak(const RefVar& rcvr, const RefVar& rangeFrame) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, view);
  view->InsertPageBreak(range);
  return NILREF;
}

Ref FTXCut(const RefVar& rcvr) {
  FailGetTXView(rcvr)->Cut();
  return NILREF;
}

Ref FTXCopy(const RefVar& rcvr) {
  FailGetTXView(rcvr)->Copy();
  return NILREF;
}

Ref FTXPaste(const RefVar& rcvr) {
  FailGetTXView(rcvr)->Paste();
  return NILREF;
}

Ref FTXClear(const RefVar& rcvr) {
  FailGetTXView(rcvr)->Clear();
  return NILREF;
}

Ref FTXSetStore(const RefVar& rcvr, const RefVar& store) {
  FailGetTXView(rcvr)->SetStore(store);
  return NILREF;
}

// The margins are converted first, and both a value that is no frame and a frame that does not
// convert to a rectangle give the same error. Nothing reaches the view until the margins, width
// and height have been read, so a bad argument leaves the old geometry in place.
Ref FTXSetGeometry(const RefVar& rcvr, const RefVar& paged, const RefVar& width, const RefVar& height,
                   const RefVar& margins) {
  TXView* view = FailGetTXView(rcvr);
  Rect rect{};
  if (!IsFrame(margins) || !FromObject(margins, rect)) ThrowViewError(kTXErrMarginsNotARect);
  view->SetGeometry(NOTNIL(paged.Get()), IntegerArgument(width), IntegerArgument(height), rect);
  return NILREF;
}

Ref FTXSetDrawOrigin(const RefVar& rcvr, const RefVar& point) {
  // The point is read before the view is looked up, so a bad point is reported even when the
  // receiver has no styled-text view.
  Point origin = PointArgument(point);
  FailGetTXView(rcvr)->SetDrawOrigin(TXLongPoint{origin.v, origin.h});
  return NILREF;
}

Ref FTXSetReadOnly(const RefVar& rcvr, const RefVar& flag) {
  FailGetTXView(rcvr)->SetReadOnly(NOTNIL(flag.Get()));
  return NILREF;
}

// Accepts a style in two forms. An integer is a packed font and is spread into a font frame first;
// any other value goes to the view as it came. The undo flag is handled as in FTXReplace: after
// the range check, before the change.
Ref FTXChangeRangeRuns(const RefVar& rcvr, const RefVar& rangeFrame, const RefVar& style,
                       const RefVar& toggle, const RefVar& undoable) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, view);
  if (NOTNIL(undoable.Get()) && gApplication != nullptr) gApplication->newUndoGroup = true;
  RefVar font(style);
  if (ISINT(style.Get())) {
    // A packed font: its size, face and family number in a font frame.
    font = TXCloneROMFrame("canonicalfontspec");
    SetSlot(font, "size", RefVar(MAKEINT(GetFontSize(style))));
    SetSlot(font, "face", RefVar(MAKEINT(GetFontFace(style))));
    // The family number goes into the slot as GetFontFamilyNum returns it, without MAKEINT, unlike
    // the size and face above.
    SetSlot(font, "family", RefVar(GetFontFamilyNum(style)));
  }
  view->ChangeRangeRuns(range, font, NOTNIL(toggle.Get()), NOTNIL(undoable.Get()));
  return NILREF;
}

// The rulers go to the view without being inspected here; only the range is checked.
Ref FTXChangeRangeRulers(const RefVar& rcvr, const RefVar& rangeFrame, const RefVar& rulers,
                         const RefVar& undoable) {
  TXView* view = FailGetTXView(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, view);
  if (NOTNIL(undoable.Get()) && gApplication != nullptr) gApplication->newUndoGroup = true;
  view->ChangeRangeRulers(range, rulers, NOTNIL(undoable.Get()));
  return NILREF;
}

// ----- The finder functions -----

void DeleteCachedChars(void* data) {
  // Besides freeing the characters, this function's address marks the cache objects made here:
  // CachedChars compares the destroy pointer with it. An object that shares this destructor must
  // therefore hold a TXChars.
  delete static_cast<TXChars*>(data);
}

// The receiver's cached characters: only a C object that the finder made itself (another object in that
// slot, from a script, is no cache).
TXChars* CachedChars(const RefVar& rcvr) {
  // The tests run from the outside in, because each one makes the next read valid: a real pointer,
  // an object behind it, an indirect binary, and the C object procedures, which tell that the
  // descriptor is a CObjectDescriptor.
  Ref cached = Slot(rcvr, "txCharsObj");
  ObjHeader* header = ISREALPTR(cached) ? QuietObjectPtr(cached) : nullptr;
  if (header == nullptr || !header->IsIndirectBinary() || IndirectProcs(header) != &gCObjectBinaryProcs)
    return nullptr;
  auto* descriptor = static_cast<CObjectDescriptor*>(IndirectDescriptor(header));
  // The destructor identifies the type of the data, so the cast below is made only for objects
  // that hold a TXChars.
  if (descriptor->destroy != DeleteCachedChars) return nullptr;
  return static_cast<TXChars*>(descriptor->data);
}

// Characters made from an external form: store-backed from `txText` with the chunk list of `txData`,
// else on the heap over `text`.
TXChars* MakeFormChars(const RefVar& form) {
  // The caller owns the returned object and must delete it or hand it to an owner. A form with a
  // non-NIL txText takes the store-backed path even if it also has a text slot.
  RefVar vbo(Slot(form, "txText"));
  if (NOTNIL(vbo.Get())) {
    RefVar data(Slot(form, "txData"));
    RefVar none;
    // The store is asked for only when txText is a binary; any other value leaves it NIL and is
    // refused on the next line, before anything has been allocated.
    RefVar store(IsBinary(vbo) ? FGetBinaryStore(none, vbo) : NILREF);
    if (!IsBinary(data) || ISNIL(store.Get())) ThrowViewError(kTXErrInconsistent);
    auto* chars = new TXVBOChars(store);
    chars->SetCharsVBO(vbo);
    TXBinaryStream stream(data, 1, 0, 0);
    unsigned char flags = 0;
    // A failed read leaves the characters without a usable chunk list. They belong to nobody yet,
    // so they are deleted before the throw, which does not return.
    if (long error = TXReadTXDataHead(&stream, chars, &flags); error != 0) {
      delete chars;
      ThrowViewError(error);
    }
    return chars;
  }
  RefVar text(Slot(form, "text"));
  if (!IsString(text)) ThrowViewError(kTXErrInconsistent);
  return new TXBinaryChars(text);
}

// Searches the form's characters, building them only when the form is a different one from the
// last call. On success the answer is an offset, on no match NIL. The characters stay cached even
// when the start offset is then refused, so a second call with a good offset does not build them
// again.
Ref FTXFinderFindString(const RefVar& rcvr, const RefVar& form, const RefVar& string, const RefVar& start,
                        const RefVar&) {
  TXChars* chars = CachedChars(rcvr);
  // The form is compared by identity, not by content. An equal copy is read afresh, while a form
  // whose slots were changed in place still gives the characters that were read before the change.
  if (chars == nullptr || Slot(rcvr, "frame") != form.Get()) {
    chars = MakeFormChars(form);
    RefVar holder;
    TExceptionHandler handler;
    // Until the allocation succeeds nobody owns the characters, so a throw there must delete them
    // before it is passed on. Afterwards the holder owns them and frees them through
    // DeleteCachedChars; a delete here as well would free them twice.
    if (handler.Run([&] { holder = AllocateCObjectBinary(chars, DeleteCachedChars, nullptr, nullptr); })) {
      delete chars;
      handler.PassOn();
    }
    // Storing the holder in the receiver keeps the characters alive between calls. Replacing the
    // slot drops the receiver's hold on the previous ones.
    SetSlot(rcvr, "txCharsObj", holder);
    SetSlot(rcvr, "frame", form);
  }
  long from = CheckedOffset(start, chars->Count());
  std::vector<UniChar> find = StringCharacters(string);
  long found = TXFindString(chars, find.data(), static_cast<long>(find.size()), from);
  return found >= 0 ? MAKEINT(found) : NILREF;
}

// The guard for functions that cannot build the cache themselves: they have no form argument, so a
// search must have come before.
TXChars* FailCachedChars(const RefVar& rcvr) {
  TXChars* chars = CachedChars(rcvr);
  if (chars == nullptr) ThrowViewError(kTXErrInconsistent);
  return chars;
}

Ref FTXFinderGetRangeText(const RefVar& rcvr, const RefVar& rangeFrame) {
  TXChars* chars = FailCachedChars(rcvr);
  TXOffsetRange range;
  FromObject(rangeFrame, &range, nullptr);
  // FromObject was given no view and therefore checked nothing, so the bounds are tested here
  // against the cached characters. An empty range passes, even at the very end of the text.
  if (range.start.offset < 0 || range.start.offset > range.end.offset || range.end.offset > chars->Count())
    ThrowViewError(kTXErrRangeOutOfBounds);
  const long n = range.end.offset - range.start.offset;
  // One extra character leaves room for the terminator: a range of 3 characters takes 8 bytes, and
  // an empty range still gives a valid string of 2 bytes.
  RefVar string(AllocateBinary(RefVar(Intern("string")), 2 * (n + 1)));
  auto* units = reinterpret_cast<unsigned short*>(BinaryData(string.Get()));
  TXTextDescriptor target;
  target.Set(units, n);
  if (long error = chars->CopyTo(&target, range.start.offset, n); error != 0) ThrowViewError(error);
  // The address is fetched again after the copy, so the terminator is written to where the string
  // lies now and not to an address remembered from before the call.
  units = reinterpret_cast<unsigned short*>(BinaryData(string.Get()));
  units[n] = 0;
  return string.Get();
}

Ref FTXFinderGetCountCharacters(const RefVar& rcvr) {
  return MAKEINT(FailCachedChars(rcvr)->Count());
}

// ----- The style hooks -----

Ref TXViewGetRangeStyles(TView* view, int64_t start, int64_t end) {
  auto* text = static_cast<TXView*>(view);
  return text->GetRangeData(TXOffsetRange(start, end, 0, 0), RefVar(Intern("styles")));
}

// Passes false for toggle, so the style is applied without toggling, and it does not touch
// newUndoGroup as the script functions do.
void TXViewChangeRangeRuns(TView* view, int64_t start, int64_t end, const RefVar& style, bool undoable) {
  static_cast<TXView*>(view)->ChangeRangeRuns(TXOffsetRange(start, end, 0, 0), style, false, undoable);
}

}  // namespace

TXView* FailGetTXView(const RefVar& frame) {
  TView* view = FailGetView(frame);
  // The class is checked before the cast; without it, a view of another class would be used as a
  // TXView.
  if (!view->DerivedFrom(kTXViewClassID)) ThrowMsg("not a TX view");
  return static_cast<TXView*>(view);
}

// Only the two offsets are written. The trailing flags of the range are not copied, so a range
// that goes out through here and comes back through FromObject gets its flags from the frame's
// slots or the defaults.
Ref ToObject(const TXOffsetRange& range) {
  RefVar frame(TXCloneROMFrame("txrangeprototype"));
  SetSlot(frame, "first", RefVar(MAKEINT(range.start.offset)));
  SetSlot(frame, "last", RefVar(MAKEINT(range.end.offset)));
  return frame.Get();
}

// Reads everything first and sets the range last, so the caller's range is unchanged when a check
// throws. Passing a null view skips the bounds check and leaves it to the caller, as
// FTXFinderGetRangeText does.
void FromObject(const RefVar& frame, TXOffsetRange* range, TXView* view) {
  const long first = IntegerArgument(RefVar(Slot(frame, "first")));
  const long last = IntegerArgument(RefVar(Slot(frame, "last")));
  const bool trailingFirst = NOTNIL(Slot(frame, "trailingfirst"));
  const RefVar trailingLastSlot(Intern("trailinglast"));
  // Presence is asked separately from the value, because an absent slot must count as true and a
  // NIL one as false. No slot gives 1, a slot with NIL gives 0, and a slot with any other value
  // gives 1.
  const bool trailingLast = !IsFrame(frame) || !FrameHasSlotRef(frame.Get(), trailingLastSlot.Get()) ||
                            NOTNIL(GetFrameSlotRef(frame.Get(), trailingLastSlot.Get()));
  // With 10 characters, 3 to 10 and the empty range 10 to 10 pass, while 4 to 3 and 3 to 11 throw.
  if (view != nullptr && (first < 0 || first > last || last > view->CountChars()))
    ThrowViewError(kTXErrRangeOutOfBounds);
  range->Set(first, last, trailingFirst ? 1 : 0, trailingLast ? 1 : 0);
}

// The number in a row counts the script's arguments without the receiver, so it is one less than
// the C++ parameter count: FTXSetHiliteRange has four parameters and is listed with 3. Ignored
// parameters count too. A changed signature must be matched in its row.
void RegisterTXViewNatives() {
  gTXViewStylesHooks.getStyles = TXViewGetRangeStyles;
  gTXViewStylesHooks.changeStyles = TXViewChangeRangeRuns;
  // The table is static because it is passed below as a template argument, which needs an object
  // with a fixed address. Its order differs from that of the definitions above; FTXCut, for
  // example, follows FTXSetDrawOrigin.
  static constexpr SNativeRegistration kNatives[] = {
      {"FTXGetCountCharacters", FTXGetCountCharacters, 0},
      {"FTXSetHiliteRange", FTXSetHiliteRange, 3},
      {"FTXGetHiliteRange", FTXGetHiliteRange, 0},
      {"FTXGetContinuousRun", FTXGetContinuousRun, 0},
      {"FTXShowRuler", FTXShowRuler, 1},
      {"FTXHideRuler", FTXHideRuler, 0},
      {"FTXUpdateRulerInfo", FTXUpdateRulerInfo, 1},
      {"FTXIsRulerShown", FTXIsRulerShown, 0},
      {"FTXExternalize", FTXExternalize, 0},
      {"FTXInternalize", FTXInternalize, 1},
      {"FTXIsModified", FTXIsModified, 0},
      {"FTXGetRangeData", FTXGetRangeData, 2},
      {"FTXReplace", FTXReplace, 3},
      {"FTXReplaceAll", FTXReplaceAll, 4},
      {"FTXGetWordRange", FTXGetWordRange, 1},
      {"FTXGetLineRange", FTXGetLineRange, 1},
      {"FTXGetParagraphRange", FTXGetParagraphRange, 1},
      {"FTXPointToChar", FTXPointToChar, 1},
      {"FTXCharToPoint", FTXCharToPoint, 1},
      {"FTXScroll", FTXScroll, 1},
      {"FTXGetScrollValues", FTXGetScrollValues, 0},
      {"FTXGetTotalHeight", FTXGetTotalHeight, 0},
      {"FTXGetTotalWidth", FTXGetTotalWidth, 0},
      {"FTXGetTextViewRect", FTXGetTextViewRect, 0},
      {"FTXViewFindString", FTXViewFindString, 3},
      {"FTXGetCountPages", FTXGetCountPages, 0},
      {"FTXInsertPageBreak", FTXInsertPageBreak, 1},
      {"FTXSetStore", FTXSetStore, 1},
      {"FTXSetGeometry", FTXSetGeometry, 4},
      {"FTXSetDrawOrigin", FTXSetDrawOrigin, 1},
      {"FTXCut", FTXCut, 0},
      {"FTXSetReadOnly", FTXSetReadOnly, 1},
      {"FTXFinderFindString", FTXFinderFindString, 4},
      {"FTXFinderGetRangeText", FTXFinderGetRangeText, 1},
      {"FTXFinderGetCountCharacters", FTXFinderGetCountCharacters, 0},
      {"FTXCopy", FTXCopy, 0},
      {"FTXPaste", FTXPaste, 0},
      {"FTXClear", FTXClear, 0},
      {"FTXChangeRangeRuns", FTXChangeRangeRuns, 4},
      {"FTXChangeRangeRulers", FTXChangeRangeRulers, 3},
  };
  RegisterNativeFunctions<kNatives>();
}
