// Installs the ink services into the hook tables of the libraries below this one (fonts, paragraphs,
// re-recognition, correction info, the edit view, shapes and polygon views). `InitializeInkFont` does it
// once the toolbox starts; until then those libraries do without ink.
#include <vector>

#include "graphics/CurveDrawing.h"
#include "graphics/Curves.h"
#include "graphics/fonts/FontEngine.h"
#include "graphics/fonts/FontSpecs.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/RichStrings.h"
#include "recognition/framework/StrokeBundles.h"
#include "recognition/framework/Strokes.h"
#include "recognition/framework/WordInfo.h"
#include "text/ink/InkBinaries.h"
#include "text/ink/InkEditing.h"
#include "text/ink/InkExpansion.h"
#include "text/ink/InkWordFont.h"
#include "views/classes/EditViews.h"
#include "views/core/PenInput.h"
#include "views/core/ViewCommands.h"
#include "views/paragraph/ParagraphView.h"
#include "views/paragraph/Rerecognition.h"
#include "views/paragraph/ShapeNatives.h"
#include "views/paragraph/Shapes.h"

namespace {

// Owns a stroke list for the length of a scope.
struct TOwnedStrokes {
  // An array of strokes ended by a null pointer. It is disposed on each way out of the scope,
  // early returns and exceptions included; a copy of this struct would dispose the same list
  // twice.
  TStroke** strokes;
  ~TOwnedStrokes() { DisposeTStrokes(strokes); }
};

// A value that is not a frame is taken to be the ink itself and comes back unchanged, so callers
// may pass either a form or bare ink.
Ref InkSlotOf(const RefVar& value) {
  if (!IsFrame(value)) return value.Get();
  RefVar tag(Intern("ink"));
  return GetFrameSlotRef(value.Get(), tag.Get());
}

// A polygon form holding the ink at the origin, for operations that take forms.
Ref FormOfInk(const RefVar& ink) {
  InkWordInfo info;
  Rect bounds{0, 0, 0, 0};
  // The bounds use the original, unscaled measures: width 120, ascent 30 and descent 10 give a box
  // 120 wide and 40 high. If the information cannot be read, the box stays empty.
  if (GetInkWordInfo(ink, &info)) {
    bounds.right = static_cast<int16_t>(info.origWidth);
    bounds.bottom = static_cast<int16_t>(info.origAscent + info.origDescent);
  }
  RefVar form(MakePolygonForm(nullptr, 0, 14, bounds, 1));
  RefVar tag(Intern("ink"));
  SetFrameSlot(form, tag, ink);
  return form.Get();
}

bool GlyphSizeAndFace(const RefVar& inkWord, long* size, long* face) {
  if (!IsWholeInkWord(inkWord.Get())) return false;
  // Passing -1 for size and face makes the glyph take both from the ink word itself. When the
  // check above fails, the outputs are left unwritten.
  TInkWordGlyph glyph(inkWord, -1, -1);
  *size = glyph.Size();
  *face = glyph.Face();
  return true;
}

// Reports the measures at the word's current size, not those of the original ink.
void ParagraphInkWordMetrics(const RefVar& inkWord, long* ascent, long* height) {
  InkWordInfo info;
  GetInkWordInfo(inkWord, &info);
  *ascent = static_cast<long>(info.curAscent);
  *height = static_cast<long>(info.curHeight);
}

Ref InkToInkWord(const RefVar& ink) {
  // An ink word is returned as the same object, so a caller that changes the result changes its
  // argument.
  if (IsWholeInkWord(ink.Get())) return ink.Get();
  RefVar cls(Intern("inkWord"));
  return InkConvert(ink, cls);
}

// MergeInk works on forms, so bare ink is first wrapped in one. The ink is then taken out of the
// merged form, and a merge that yields nil stays nil.
Ref MergeInkWords(const RefVar& first, const RefVar& second) {
  RefVar a(IsFrame(first) ? first.Get() : FormOfInk(first));
  RefVar b(IsFrame(second) ? second.Get() : FormOfInk(second));
  RefVar merged(MergeInk(a, b));
  return ISNIL(merged.Get()) ? NILREF : InkSlotOf(merged);
}

TStroke** PolyAsStrokes(const RefVar& frame) {
  return GetPolyAsTStrokes(frame, 0);
}

// Expands with a zero offset, so the strokes lie relative to the origin.
TStroke** ExpandInkWord(const RefVar& ink) {
  return InkExpand(ink, 0, 0, 0);
}

Ref InkAtOffset(TView* view, long offset) {
  // The class test must come before the cast below, which does no checking of its own. A null view
  // or one of another class simply has no ink.
  if (view == nullptr || !view->DerivedFrom(kParagraphViewClass)) return NILREF;
  return GetInkAt(static_cast<TParagraphView*>(view), offset);
}

// Frames go straight to the expansion, bare ink is wrapped in a form first, and other values give
// nil.
Ref ExpandInkOrForm(const RefVar& value) {
  if (IsFrame(value)) return ExpandInk(value);
  if (!IsInk(value.Get())) return NILREF;
  RefVar form(FormOfInk(value));
  return ExpandInk(form);
}

Ref InkFromStrokeBundle(const RefVar& bundle, Rect* bounds) {
  TOwnedStrokes strokes{StrokeBundleToTStrokes(bundle)};
  // An empty list counts as no ink, and the caller's bounds are then left unwritten.
  if (strokes.strokes == nullptr || strokes.strokes[0] == nullptr) return NILREF;
  return TStrokesToInk(strokes.strokes, bounds);
}

// The ink of a unit's strokes (the stroke bundle of its word information), with their bounds.
Ref InkFromUnit(PUnitPublic* unit, Rect* bounds) {
  if (unit == nullptr) return NILREF;
  RefVar bundle(unit->Strokes());
  // Word information without a stroke bundle yields nil, and the bounds stay untouched.
  return IsFrame(bundle) ? InkFromStrokeBundle(bundle, bounds) : NILREF;
}

// The ink of one stroke through points given in pixels relative to the origin, with its bounds.
Ref InkFromPoints(const Point* points, long count, Point origin, Rect* bounds) {
  if (points == nullptr || count <= 0) return NILREF;
  TStroke* stroke = TStroke::Make(0);
  if (stroke == nullptr) return NILREF;
  // The list takes over the stroke, so leaving the function disposes both. The null entry ends the
  // list for the code that walks it.
  TOwnedStrokes strokes{new TStroke* [2] { stroke, nullptr }};
  for (long i = 0; i < count; ++i) {
    // Pixels become 16.16 coordinates: point 5 with origin 10 gives 15, or 0x000F0000. The shift
    // is done unsigned so that a negative coordinate keeps its bit pattern, -3 becoming
    // 0xFFFD0000.
    TabPt tab{static_cast<Fixed>(static_cast<uint32_t>(points[i].h + origin.h) << 16),
              static_cast<Fixed>(static_cast<uint32_t>(points[i].v + origin.v) << 16), 0, 0};
    stroke->AddPoint(&tab);
  }
  // The stroke is ended after its last point and before the list is compressed.
  stroke->EndStroke();
  return TStrokesToInk(strokes.strokes, bounds);
}

Ref AdjustXHeight(const RefVar& inkWord, bool numbers) {
  return AdjustInkWordXHeight(inkWord, numbers);
}

// Unlike ParagraphInkWordMetrics, this gives the descent rather than the full height, along with
// the width.
void EditInkWordInfo(const RefVar& inkWord, long* width, long* ascent, long* descent) {
  InkWordInfo info;
  GetInkWordInfo(inkWord, &info);
  *width = static_cast<long>(info.curWidth);
  *ascent = static_cast<long>(info.curAscent);
  *descent = static_cast<long>(info.curDescent);
}

// The ink expanded, each stroke scaled about the origin, and compressed again into the same class (an
// ink word keeps its scale and pen size).
Ref ScaleInkStrokes(const RefVar& ink, long xScale, long yScale) {
  // A scale of one on both axes returns the same object and skips the round trip through strokes.
  // Values that are not ink also pass through unchanged.
  if (!IsInk(ink.Get()) || (xScale == kFixedOne && yScale == kFixedOne)) return ink.Get();
  TOwnedStrokes strokes{InkExpand(ink, 0, 0, 0)};
  if (strokes.strokes == nullptr || strokes.strokes[0] == nullptr) return ink.Get();
  for (TStroke** s = strokes.strokes; *s != nullptr; ++s)
    (*s)->Scale(xScale, yScale);
  // The class is read from the original ink, because the expanded strokes no longer carry it.
  const bool word = IsWholeInkWord(ink.Get());
  RefVar scaled(InkCompress(strokes.strokes, word));
  // If compression fails the caller gets the unscaled ink rather than nil, so a shape does not
  // lose its ink.
  if (ISNIL(scaled.Get())) return ink.Get();
  // InkCompress sees nothing but strokes and the class flag, so the scale and pen size must be
  // copied over from the original.
  if (word) {
    InkWordInfo info;
    GetInkWordInfo(ink, &info);
    SetInkWordScale(scaled, static_cast<Fixed>(info.scale));
    SetInkWordPenSize(scaled, static_cast<long>(info.origPenSize));
  }
  return scaled.Get();
}

void DrawInkAt(const RefVar& ink, long penSize, long h, long v, bool liveInk) {
  InkDraw(ink, penSize, h, v, liveInk);
}

void DrawInkInRect(const RefVar& ink, long penSize, const Rect& source, const Rect& destination) {
  InkDrawInRect(ink, penSize, &source, &destination, false);
}

void FrameInkPaths(const RefVar& ink, long h, long v) {
  paths*** list = InkMakePaths(ink, h, v);
  // The list ends with a null entry, and a null list draws nothing. The paths belong to this
  // function and are disposed once they have been framed.
  for (long i = 0; list != nullptr && list[i] != nullptr; ++i)
    FramePaths(list[i]);
  DisposeInkPaths(list);
}

TStroke** ExpandInkAt(const RefVar& ink, long h, long v) {
  return InkExpand(ink, 0, h, v);
}

}  // namespace

void InitializeInkFont() {
  // Each line stores a plain function pointer, so the order does not matter and a second call just
  // stores the same values. Some hooks take an ink operation directly; others take an adapter from
  // above, where the hook passes other arguments or accepts more kinds of value.
  gInkOpenFont = InkOpenFont;
  gInkFontParms = InkWordFontParms;
  gInkSetFontParms = InkWordSetFontParms;
  gInkWordServices.glyphSizeAndFace = GlyphSizeAndFace;

  gParagraphInkWordMetrics = ParagraphInkWordMetrics;
  gParagraphCompressStrokes = CompressStrokes;
  gParagraphInkHooks.inkToInkWord = InkToInkWord;
  gParagraphInkHooks.mergeInk = MergeInkWords;
  gRerecognitionInkHooks.polyAsStrokes = PolyAsStrokes;
  // Re-recognition gets the expansion at the origin; the shapes' hook below gets the one that
  // takes a position.
  gRerecognitionInkHooks.inkExpand = ExpandInkWord;
  gCorrectionHooks.getInkAt = InkAtOffset;
  gCorrectionHooks.expandInk = ExpandInkOrForm;

  // The first three turn a stroke bundle, a recognition unit or raw points into ink and report its
  // bounds; the others work with ink words.
  gEditViewServices.inkFromStrokeBundle = InkFromStrokeBundle;
  gEditViewServices.inkFromUnit = InkFromUnit;
  gEditViewServices.inkFromPoints = InkFromPoints;
  gEditViewServices.strokeBundleToInkWord = StrokeBundleToInkWord;
  gEditViewServices.adjustInkWordXHeight = AdjustXHeight;
  gEditViewServices.getInkWordInfo = EditInkWordInfo;

  gShapeInkHooks.scaleInk = ScaleInkStrokes;
  gShapeInkHooks.drawInk = DrawInkAt;
  gShapeInkHooks.drawInkInRect = DrawInkInRect;
  gShapeInkHooks.frameInkPaths = FrameInkPaths;
  gShapeInkHooks.expandInk = ExpandInkAt;
}
