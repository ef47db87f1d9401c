// Ink editing: polygon forms of strokes, splitting and merging ink words, expanding ink into stroke
// bundles, ink in paragraphs, and conversion between the ink classes. Every stroke list made here is
// disposed here, on every path out (exceptions included), through `TStrokeList`.
#include "text/ink/InkEditing.h"

#include <string_view>
#include <vector>

#include "base/Exceptions.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectExceptions.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "text/ink/CICStream.h"
#include "text/ink/InkBinaries.h"
#include "text/ink/InkErrors.h"
#include "text/ink/InkExpansion.h"
#include "views/classes/DataViews.h"
#include "views/classes/EditViews.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/ShapeNatives.h"

namespace {

// Builds, splits, merges and converts ink kept in polygon forms. Splitting, merging and expanding
// first turn a form's ink back into strokes, placed at the form's top-left and at unscaled size;
// split and merge then sort or shift those strokes and compress them into new ink word forms. One
// TStrokeList owns the strokes while plain vectors borrow them for the compressor. The strokes
// carry neither scale nor pen size, so both are copied from the old ink afterwards. The paragraph
// functions find ink by its placeholder character or by offset.
constexpr long kInkFormKind = 14;

// Owns a null-terminated stroke list (the strokes and the array).
class TStrokeList {
 public:
  explicit TStrokeList(TStroke** strokes = nullptr) : fStrokes(strokes) {}
  ~TStrokeList() { DisposeTStrokes(fStrokes); }
  TStrokeList(const TStrokeList&) = delete;
  TStrokeList& operator=(const TStrokeList&) = delete;
  TStroke** Get() const { return fStrokes; }
  long Count() const { return CountTStrokes(fStrokes); }

 private:
  TStroke** fStrokes;
};

// A list that borrows its strokes: only the array is freed.
std::vector<TStroke*> Terminated(std::vector<TStroke*> strokes) {
  // The vector came in by value, so the terminator goes on this copy alone. The strokes still
  // belong to the TStrokeList they were taken from, which must outlive the result.
  strokes.push_back(nullptr);
  return strokes;
}

// Looks through the prototypes too, and gives nil for anything but a frame, so callers can pass an
// unchecked value and test only the result.
Ref ProtoSlot(const RefVar& frame, const char* name) {
  if (!IsFrame(frame)) return NILREF;
  RefVar tag(Intern(name));
  return GetProtoVariable(frame, tag, nullptr);
}

void SetSlot(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

// A preference that is not an integer goes to _RINTError when `required` is set, and otherwise
// means a pen of 1.
long UserPenSize(bool required) {
  RefVar tag(Intern("userPenSize"));
  Ref pen = GetPreference(tag);
  if (ISINT(pen)) return static_cast<long>(RINT(pen));
  if (required) _RINTError(pen);
  return 1;
}

// The polygon is made with no points of its own: what it shows lies in the `ink` slot, and
// `bounds` says where.
Ref InkForm(const Rect& bounds, long pen, const RefVar& ink) {
  RefVar form(MakePolygonForm(nullptr, 0, kInkFormKind, bounds, pen));
  SetSlot(form, "ink", ink);
  return form.Get();
}

Rect FormBounds(const RefVar& form) {
  Rect bounds{0, 0, 0, 0};
  RefVar frame(ProtoSlot(form, "viewBounds"));
  if (IsFrame(frame)) FromObject(frame, bounds);
  return bounds;
}

// The ink word's scale and pen size given to the ink of a new form.
void CarryScaleAndPen(const RefVar& form, const InkWordInfo& info) {
  // This must follow MakeInkWordPoly, which has already sized viewBounds from the new ink's own
  // measures; the two writes below change the ink but not those bounds.
  RefVar ink(ProtoSlot(form, "ink"));
  SetInkWordScale(ink, static_cast<Fixed>(info.scale));
  SetInkWordPenSize(ink, static_cast<long>(info.origPenSize));
}

Ref CompressBundle(const RefVar& bundle, bool asWord) {
  TStrokeList strokes(StrokeBundleToTStrokes(bundle));
  // A null list counts as lack of memory here, not as an empty bundle.
  if (strokes.Get() == nullptr) OutOfMemory();
  return asWord ? MakeInkWordPoly(strokes.Get()) : MakeInkPoly(strokes.Get());
}

}  // namespace

Ref MakeInkPoly(TStroke** strokes) {
  Rect bounds{0, 0, 0, 0};
  RefVar ink(TStrokesToInk(strokes, &bounds));
  return InkForm(bounds, UserPenSize(false), ink);
}

Ref MakeInkWordPoly(TStroke** strokes) {
  Rect bounds{0, 0, 0, 0};
  RefVar ink(TStrokesToInkWord(strokes, &bounds));
  InkWordInfo info;
  GetInkWordInfo(ink, &info);
  // The right and bottom edges are replaced by the word's original measures plus one pen size.
  // With left 10, width 40 and pen 2 the right edge is 52; with top 20, ascent 15 and descent 5
  // the bottom is 42.
  bounds.right = static_cast<int16_t>(bounds.left + static_cast<long>(info.origWidth + info.origPenSize));
  bounds.bottom = static_cast<int16_t>(
      bounds.top + static_cast<long>(info.origAscent + info.origDescent + info.origPenSize));
  return InkForm(bounds, static_cast<long>(info.origPenSize), ink);
}

Ref CompressStrokes(const RefVar& bundle) {
  return CompressBundle(bundle, true);
}

Ref CompressStrokesToInk(const RefVar& bundle) {
  return CompressBundle(bundle, false);
}

Ref StrokeBundleToInkWord(const RefVar& bundle) {
  // The bundle keeps its ink word in this slot after the first call. Later calls return it without
  // looking at the strokes, so strokes changed since then do not show in it.
  RefVar cached(ProtoSlot(bundle, "inkWord"));
  if (NOTNIL(cached.Get())) return cached.Get();
  TStrokeList strokes(StrokeBundleToTStrokes(bundle));
  if (strokes.Get() == nullptr) OutOfMemory();
  RefVar inkWord(TStrokesToInkWord(strokes.Get(), nullptr));
  SetSlot(bundle, "inkWord", inkWord);
  return inkWord.Get();
}

// The value itself is not added: only its ink and bounds go into a new form, and its other slots
// are left behind. Without an edit view nothing happens.
void AddInk(TView* view, const RefVar& value) {
  if (view == nullptr || !view->DerivedFrom(kEditViewClassNumber)) return;
  RefVar ink(ProtoSlot(value, "ink"));
  Rect bounds = FormBounds(value);
  // Ink that is not an ink word has no trailer to take a pen size from.
  long pen = 1;
  InkWordInfo info;
  if (GetInkWordInfo(ink, &info)) pen = static_cast<long>(info.origPenSize);
  RefVar form(InkForm(bounds, pen, ink));
  static_cast<TEditView*>(view)->AddForm(form);
}

// Cuts an ink word in two at view position `x` and returns an array of the left and right forms,
// or nil when no clean cut exists. The given form is not changed.
Ref SplitInkAt(const RefVar& form, long x, long slop) {
  RefVar ink(ProtoSlot(form, "ink"));
  InkWordInfo info;
  if (!GetInkWordInfo(ink, &info)) return NILREF;
  const Rect bounds = FormBounds(form);
  TStrokeList strokes(GetPolyAsTStrokes(form, 0));
  if (strokes.Get() == nullptr) return NILREF;
  const long l = bounds.left;
  const long r = bounds.right;
  long splitX = l;
  // The strokes come back unscaled, so `x` is mapped from the form's width to the original one.
  // For a form from 100 to 150 with an original width of 80, x = 125 gives 100 + 25 * 80 / 50 =
  // 140. An empty width would divide by zero and keeps the left edge.
  if (r != l)
    splitX = l + static_cast<long>(static_cast<unsigned long>(x - l) * info.origWidth /
                                   static_cast<unsigned long>(r - l));
  std::vector<TStroke*> left;
  std::vector<TStroke*> right;
  bool through = false;
  TExceptionHandler handler;
  Exception* caught = handler.Run([&] {
    for (TStroke** s = strokes.Get(); *s != nullptr; ++s) {
      Rect sr;
      UnfixRect(&(*s)->fBounds, &sr);
      // A stroke that reaches more than `slop` past the cut on both sides blocks the split. With a
      // cut at 140 and slop 3, a stroke from 130 to 150 blocks it, while one from 138 to 160 does
      // not and is placed by its middle, 149.
      if (splitX - slop > sr.left && splitX + slop < sr.right) {
        through = true;
        // This leaves only the lambda; the flag carries the refusal to the test after it.
        return;
      }
      if (((sr.left + sr.right) >> 1) < splitX)
        left.push_back(*s);
      else
        right.push_back(*s);
    }
  });
  if (caught != nullptr) {
    // Exceptions under exRootException turn into a nil result; others are passed on.
    if (Subexception(caught->name, exRootException) == 0) handler.PassOn();
    return NILREF;
  }
  // Both sides need at least one stroke, since an empty list would make a form without ink.
  if (through || left.empty() || right.empty()) return NILREF;
  std::vector<TStroke*> leftList = Terminated(left);
  std::vector<TStroke*> rightList = Terminated(right);
  RefVar leftForm(MakeInkWordPoly(leftList.data()));
  CarryScaleAndPen(leftForm, info);
  RefVar rightForm(MakeInkWordPoly(rightList.data()));
  CarryScaleAndPen(rightForm, info);
  RefVar result(MakeArray(2));
  SetArraySlotRef(result, 0, leftForm);
  SetArraySlotRef(result, 1, rightForm);
  return result.Get();
}

// Sets the second word directly to the right of the first and compresses both as one. Both forms
// must hold ink words, but only the first one's scale and pen size are kept.
Ref MergeInk(const RefVar& form1, const RefVar& form2) {
  RefVar ink1(ProtoSlot(form1, "ink"));
  RefVar ink2(ProtoSlot(form2, "ink"));
  InkWordInfo info;
  InkWordInfo second;
  if (!GetInkWordInfo(ink1, &info) || !GetInkWordInfo(ink2, &second)) return NILREF;
  TStrokeList first(GetPolyAsTStrokes(form1, 0));
  TStrokeList other(GetPolyAsTStrokes(form2, 0));
  if (first.Get() == nullptr || other.Get() == nullptr) return NILREF;
  Rect b1;
  Rect b2;
  InkBounds(first.Get(), &b1);
  InkBounds(other.Get(), &b2);
  // The shift makes the second word's left edge meet the first one's right edge, with its height
  // on the page unchanged. If the first ends at 60 and the second starts at 200, it moves by -140
  // pixels, shifted up to 16.16.
  OffsetStrokes(other.Get(), static_cast<Fixed>((b1.right - b2.left) << 16), 0);
  std::vector<TStroke*> joined;
  for (TStroke** s = first.Get(); *s != nullptr; ++s)
    joined.push_back(*s);
  for (TStroke** s = other.Get(); *s != nullptr; ++s)
    joined.push_back(*s);
  if (joined.empty()) return NILREF;
  std::vector<TStroke*> list = Terminated(joined);
  RefVar merged(MakeInkWordPoly(list.data()));
  CarryScaleAndPen(merged, info);
  return merged.Get();
}

Ref ExpandInk(const RefVar& form) {
  if (ISNIL(ProtoSlot(form, "ink"))) return NILREF;
  TStrokeList strokes(GetPolyAsTStrokes(form, 0));
  if (strokes.Get() == nullptr) return NILREF;
  RefVar bundle(NewStrokeBundleFrame());
  const long n = strokes.Count();
  RefVar array(MakeArray(n));
  for (long i = 0; i < n; ++i) {
    RefVar stroke(MakeStrokeRef(strokes.Get()[i]));
    SetArraySlotRef(array, i, stroke);
  }
  SetSlot(bundle, "strokes", array);
  RefVar bounds(ProtoSlot(form, "viewBounds"));
  // The bundle takes the form's viewBounds as they are; they are not measured again from the
  // strokes.
  SetSlot(bundle, "bounds", bounds);
  return bundle.Get();
}

long NextInkIndex(const RefVar& paragraph, long index) {
  RefVar text(ProtoSlot(paragraph, "text"));
  if (!IsString(text)) return -1;
  // The length is in bytes and includes the terminator: a string of three characters takes 8
  // bytes, and 8 / 2 - 1 = 3.
  const long length = Length(text) / 2 - 1;
  // The search starts after `index`, so -1 begins at the first character and passing back each
  // result walks through all the ink.
  if (index + 1 >= length || index + 1 < 0) return -1;
  const auto* chars = reinterpret_cast<const UniChar*>(BinaryData(text.Get()));
  for (long i = index + 1; i < length; ++i)
    if (chars[i] == kInkWordCharacter) return i;
  return -1;
}

bool ParaContainsInk(const RefVar& paragraph) {
  return NextInkIndex(paragraph, -1) != -1;
}

bool PolyContainsInk(const RefVar& form) {
  return NOTNIL(ProtoSlot(form, "ink"));
}

Ref GetInkAt(TParagraphView* paragraphView, int64_t offset) {
  if (paragraphView == nullptr || offset < 0 || offset >= paragraphView->TextLength()) return NILREF;
  Rect bounds{0, 0, 0, 0};
  RefVar ink(paragraphView->GetInkRefAndBounds(offset, &bounds));
  // Ordinary text at this offset has no ink word and gives nil.
  if (!IsInkWord(ink.Get())) return NILREF;
  return InkForm(bounds, UserPenSize(true), ink);
}

Ref InkConvert(const RefVar& ink, const RefVar& cls) {
  if (!IsInk(ink.Get())) return NILREF;
  // A known class symbol picks the target. Any other `cls` flips the ink: old raw ink becomes
  // ink2, and everything else becomes ink. Only ink uses format 2.
  const char* target = nullptr;
  long format = 2;
  if (IsSymbol(cls) && EQRef(cls.Get(), RefVar(Intern("ink")).Get())) {
    target = "ink";
  } else if (IsSymbol(cls) && EQRef(cls.Get(), RefVar(Intern("ink2")).Get())) {
    target = "ink2";
    format = 3;
  } else if (IsSymbol(cls) && EQRef(cls.Get(), RefVar(Intern("inkWord")).Get())) {
    target = "inkWord";
    format = 3;
  } else if (IsOldRawInk(ink.Get())) {
    target = "ink2";
    format = 3;
  } else {
    target = "ink";
  }
  RefVar targetClass(Intern(target));
  RefVar ownClass(ClassOf(ink));
  if (EQRef(ownClass.Get(), targetClass.Get())) return Clone(ink);
  long length = 0;
  const uint8_t* source = InkData(ink, &length);
  if (source == nullptr || length <= 0) return NILREF;
  // The converter works on a copy outside the object heap. It may hand back this same buffer or a
  // new one, so only a different pointer is deleted, and only after its bytes are taken.
  std::vector<uint8_t> copy(source, source + length);
  uint8_t* converted = copy.data();
  long convertedLength = length;
  if (!ConvertData(&converted, &convertedLength, format)) return NILREF;
  std::vector<uint8_t> bytes(converted, converted + convertedLength);
  if (converted != copy.data()) delete[] converted;
  const bool word = format == 3 && std::string_view(target) == "inkWord";
  // The zeroed trailer merely gives the object the size of an ink word so that it can be expanded;
  // the object returned is the one compressed again from those strokes.
  if (word) bytes.resize(bytes.size() + kInkWordTrailerBytes, 0);
  RefVar result(ToObject(targetClass, bytes.data(), static_cast<long>(bytes.size())));
  if (!word) return result.Get();
  // A fresh trailer comes from the strokes themselves.
  TStrokeList strokes(InkExpand(result, 0, 0, 0));
  if (strokes.Get() == nullptr || strokes.Count() == 0) return NILREF;
  Rect r;
  UnionBounds(strokes.Get(), &r);
  ScaleStrokesForInkWord(strokes.Get(), &r);
  return InkCompress(strokes.Get(), true);
}
