// The fifteen ink natives for scripts. Each checks its integer arguments (the not-an-integer error
// otherwise) and hands the rest to the ink editing operations.
#include <array>

#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/RichStrings.h"
#include "recognition/framework/RecConfig.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "text/ink/InkBinaries.h"
#include "text/ink/InkEditing.h"
#include "text/ink/InkExpansion.h"
#include "views/core/Views.h"
#include "views/paragraph/ParagraphView.h"

namespace {

// Adapts script calls to the ink operations. Each function takes its arguments as references after
// an unnamed first parameter that it does not use, converts views and integers where the operation
// needs them, and returns a reference. Most make one forwarding call; the bounds, word-information
// and counting functions also build or choose their result here. They share no state, so calls may
// come in any order once RegisterInkNatives has published the table. The number in a table entry
// counts the arguments without the unnamed first parameter.
Ref FAddInk(const RefVar&, const RefVar& view, const RefVar& value) {
  AddInk(FailGetView(view), value);
  return NILREF;
}

// Both numbers are converted before the split starts, so a bad x or slop raises while the form is
// still untouched.
Ref FSplitInkAt(const RefVar&, const RefVar& form, const RefVar& x, const RefVar& slop) {
  const long at = IntegerArgument(x);
  const long margin = IntegerArgument(slop);
  return SplitInkAt(form, at, margin);
}

Ref FMergeInk(const RefVar&, const RefVar& form1, const RefVar& form2) {
  return MergeInk(form1, form2);
}

// Nil and -1 stand for each other in both directions: a nil index searches from -1, and a result
// of -1 goes back as nil. Index 0 therefore stays an ordinary position.
Ref FNextInkIndex(const RefVar&, const RefVar& paragraph, const RefVar& index) {
  const long from = ISNIL(index.Get()) ? -1 : IntegerArgument(index);
  const long next = NextInkIndex(paragraph, from);
  return next == -1 ? NILREF : MAKEINT(next);
}

// The offset is checked before the view, so when both are wrong the script sees the integer error.
Ref FGetInkAt(const RefVar&, const RefVar& view, const RefVar& offset) {
  const long at = IntegerArgument(offset);
  return GetInkAt(FailGetParagraphView(view), at);
}

Ref FStrokeBundleToInkWord(const RefVar&, const RefVar& bundle) {
  return StrokeBundleToInkWord(bundle);
}

Ref FCompressStrokes(const RefVar&, const RefVar& bundle) {
  return CompressStrokes(bundle);
}

Ref FCompressStrokesToInk(const RefVar&, const RefVar& bundle) {
  return CompressStrokesToInk(bundle);
}

Ref FExpandInk(const RefVar&, const RefVar& form, const RefVar& option) {
  // Called for its error alone: a non-integer option raises here, while the value itself does not
  // reach ExpandInk.
  IntegerArgument(option);
  return ExpandInk(form);
}

Ref FPolyContainsInk(const RefVar&, const RefVar& form) {
  return MakeTruth(PolyContainsInk(form));
}

Ref FParaContainsInk(const RefVar&, const RefVar& paragraph) {
  return MakeTruth(ParaContainsInk(paragraph));
}

// Expands the ink to a stroke bundle, measures that, and stores the result in the form's
// viewBounds slot as well as returning it. The caller gets the same frame the slot holds, so
// changing one changes the other.
Ref FCalcInkBounds(const RefVar&, const RefVar& form) {
  RefVar bundle(ExpandInk(form));
  // Without a bundle the form keeps the viewBounds it had.
  if (ISNIL(bundle.Get())) return NILREF;
  Rect bounds;
  GetBundleBounds(bundle, &bounds);
  RefVar frame(ToObject(bounds));
  RefVar tag(Intern("viewBounds"));
  SetFrameSlot(form, tag, frame);
  return frame.Get();
}

Ref FGetInkWordInfo(const RefVar&, const RefVar& inkWord) {
  InkWordInfo info;
  GetInkWordInfo(inkWord, &info);
  RefVar proto(RecROMObject(kROMIndex_canonicalinkwordinfo));
  // The prototype is cloned because the loop below writes slots, which must not land in the shared
  // ROM object. If it is no frame, an empty one is filled instead.
  RefVar frame(IsFrame(proto) ? Clone(proto) : AllocateFrame());
  // The values go out as integers. The scale is a fixed-point factor, so it is turned into a
  // rounded percentage: 0.5 becomes 50.
  const std::array<std::pair<const char*, long>, 14> slots = {{
      {"origWidth", static_cast<long>(info.origWidth)},
      {"origAscent", static_cast<long>(info.origAscent)},
      {"origDescent", static_cast<long>(info.origDescent)},
      {"origXHeight", static_cast<long>(info.origXHeight)},
      {"fontFace", static_cast<long>(info.fontFace)},
      {"scale", InkScaleRound(100, static_cast<Fixed>(info.scale))},
      {"origPenSize", static_cast<long>(info.origPenSize)},
      {"origFontSize", static_cast<long>(info.origFontSize)},
      {"curFontSize", static_cast<long>(info.curFontSize)},
      {"curWidth", static_cast<long>(info.curWidth)},
      {"curHeight", static_cast<long>(info.curHeight)},
      {"curAscent", static_cast<long>(info.curAscent)},
      {"curXHeight", static_cast<long>(info.curXHeight)},
      {"curDescent", static_cast<long>(info.curDescent)},
  }};
  // Slots already present in the cloned prototype are overwritten, and missing ones are added.
  for (const auto& [name, value] : slots) {
    RefVar tag(Intern(name));
    SetFrameSlot(frame, tag, RefVar(MAKEINT(value)));
  }
  return frame.Get();
}

Ref FNumInkWordsInRange(const RefVar&, const RefVar& string, const RefVar& start, const RefVar& count) {
  if (!IsString(string)) return MAKEINT(0);
  TRichString rich(string);
  // A nil count asks for the whole string; start is then neither used nor checked, so it may be
  // nil too.
  if (ISNIL(count.Get())) return MAKEINT(rich.NumInkWords());
  const long first = IntegerArgument(start);
  const long n = IntegerArgument(count);
  return MAKEINT(rich.NumInkWordsInRange(first, n));
}

Ref FInkConvert(const RefVar&, const RefVar& ink, const RefVar& cls) {
  return InkConvert(ink, cls);
}

}  // namespace

void RegisterInkNatives() {
  // The table is a template argument of the call below, so it needs static storage and constant
  // contents.
  static constexpr SNativeRegistration kNatives[] = {
      {"FAddInk", FAddInk, 2},
      {"FSplitInkAt", FSplitInkAt, 3},
      {"FMergeInk", FMergeInk, 2},
      {"FNextInkIndex", FNextInkIndex, 2},
      {"FGetInkAt", FGetInkAt, 2},
      {"FStrokeBundleToInkWord", FStrokeBundleToInkWord, 1},
      {"FCompressStrokes", FCompressStrokes, 1},
      {"FCompressStrokesToInk", FCompressStrokesToInk, 1},
      {"FExpandInk", FExpandInk, 2},
      {"FPolyContainsInk", FPolyContainsInk, 1},
      {"FParaContainsInk", FParaContainsInk, 1},
      {"FCalcInkBounds", FCalcInkBounds, 1},
      {"FGetInkWordInfo__FRC6RefVarT1", FGetInkWordInfo, 1},
      {"FNumInkWordsInRange", FNumInkWordsInRange, 3},
      {"FInkConvert", FInkConvert, 2},
  };
  RegisterNativeFunctions<kNatives>();
}
