// The font functions. Font specs are adapted here and handed to the graphics' font-spec routines; ink
// words (which serve as font specs of their own text) are changed only by the styled-text engine's
// hook, so that a spec made here never loses an ink word's strokes.
#include "views/core/FontFunctions.h"

#include <algorithm>

#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeArguments.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "views/core/RootView.h"
#include "views/core/ViewCommands.h"
#include "views/core/ViewFunctions.h"
#include "views/core/ViewInternal.h"
#include "views/core/Views.h"

TXViewStylesHooks gTXViewStylesHooks{};
// The entries start out null and are tested before use: without them FGetInsertionStyle goes on to
// its other sources, while FGetStyleAtOffset throws.
TParagraphStyleHooks gParagraphStyleHooks{};

namespace {

Ref UserFontPreference() {
  return GetPreference(RefVar(SymbolRef("userFont")));
}

// An ink word changed by the styled-text engine's font-parameter hook, or the ink word itself when no
// engine is installed.
Ref ChangedInkWord(const RefVar& inkWord, const char* slot, long value) {
  // Returning the word unchanged keeps its strokes, at the price of ignoring the requested size or
  // face.
  if (gInkSetFontParms == nullptr) return inkWord.Get();
  RefVar parms(AllocateFrame());
  SetFrameSlot(parms, RefVar(SymbolRef(slot)), RefVar(MAKEINT(value)));
  Ref changed = NILREF;
  // The hook gets a frame holding just the one slot to change. When it reports failure, its output
  // is ignored and the original word is the result.
  if (!gInkSetFontParms(inkWord, parms, &changed)) return inkWord.Get();
  return changed;
}

}  // namespace

// Family and face are read from the old font and packed again with the new size; the given spec is
// not altered.
Ref SetFontSize(const RefVar& font, long size) {
  if (IsInkWord(font.Get())) return ChangedInkWord(font, "size", size);
  RefVar family(GetFontFamilySym(font));
  return MakeCompactFont(family, size, GetFontFace(font));
}

Ref SetFontFace(const RefVar& font, long face) {
  if (IsInkWord(font.Get())) return ChangedInkWord(font, "face", face);
  RefVar family(GetFontFamilySym(font));
  return MakeCompactFont(family, GetFontSize(font), face);
}

Ref FGetFontFamilyNum(const RefVar&, const RefVar& font) {
  return GetFontFamilyNum(font);
}

Ref FGetFontFace(const RefVar&, const RefVar& font) {
  // A frame's face may come from its prototype.
  if (IsFrame(font)) {
    // A frame without a face along its prototype chain gives NIL, not 0, so a script can tell a
    // missing face from a plain one. The other kinds of spec give an integer.
    Ref face = GetProtoVariable(font, RefVar(SymbolRef("face")), nullptr);
    return ISNIL(face) ? NILREF : MAKEINT(IntegerValueOf(face));
  }
  return MAKEINT(GetFontFace(font));
}

Ref FMakeCompactFont(const RefVar&, const RefVar& family, const RefVar& size, const RefVar& face) {
  return MakeCompactFont(family, IntegerArgument(size), IntegerArgument(face));
}

Ref FSetFontFamily(const RefVar&, const RefVar& font, const RefVar& family) {
  // The ink hook is used here only for size and face, so a change of family leaves an ink word as
  // it is.
  if (IsInkWord(font.Get())) return font.Get();
  long face = GetFontFace(font);
  long size = GetFontSize(font);
  // A family with a number packs; a symbol without one makes a font frame that names it.
  RefVar number(ISINT(family.Get()) ? family.Get() : FamilySymToNum(family));
  if (ISINT(number.Get())) return MakeCompactFont(number, size, face);
  return MakeCompactFont(family, size, face);
}

Ref FSetFontSize(const RefVar&, const RefVar& font, const RefVar& size) {
  return SetFontSize(font, IntegerArgument(size));
}

Ref FSetFontFace(const RefVar&, const RefVar& font, const RefVar& face) {
  return SetFontFace(font, IntegerArgument(face));
}

Ref FSetFontParms(const RefVar&, const RefVar& font, const RefVar& parameters) {
  return SetFontParms(font, parameters);
}

// The view's `viewFont` comes first. Without one, a read-only view returns whatever GetVar finds
// under the same name, and the user's preferred font is used only for views that can be edited.
Ref FGetDefaultFont(const RefVar&, const RefVar& frame) {
  TView* view = FailGetView(frame);
  RefVar tag(SymbolRef("viewFont"));
  Ref font = view->GetProto(tag);
  if (NOTNIL(font)) return font;
  if ((view->viewFlags & vReadOnly) != 0) return view->GetVar(tag);
  return UserFontPreference();
}

// Asks three sources in turn, each only if the one before gave NIL: the paragraph hook for the key
// view, the `styles` slot of gVarFrame, and the user's font. Without a key view only the last
// applies.
Ref FGetInsertionStyle(const RefVar&) {
  Ref style = NILREF;
  if (gRootView != nullptr && gRootView->keyView != nullptr) {
    TView* key = gRootView->keyView;
    if (gParagraphStyleHooks.insertionStyle != nullptr) style = gParagraphStyleHooks.insertionStyle(key);
    // Only an edit view takes the shared `styles`; other key views for which the hook has no
    // answer go straight to the user's font.
    if (ISNIL(style) && key->DerivedFrom(kEditViewClass) && IsFrame(gVarFrame))
      style = GetFrameSlotRef(gVarFrame, SymbolRef("styles"));
  }
  return NOTNIL(style) ? style : UserFontPreference();
}

Ref FGetTextFlags(const RefVar&, const RefVar& frame) {
  TView* view = ReceiverView(frame);
  // A receiver without a view gives 0 instead of an exception.
  return MAKEINT(view != nullptr ? view->TextFlags() : 0);
}

Ref FGetStyleAtOffset(const RefVar& rcvr, const RefVar& offset) {
  long at = IntegerArgument(offset);
  TView* view = FailGetView(rcvr);
  // A missing hook raises the same message as a wrong view class, so the call below never goes
  // through a null pointer.
  if (!view->DerivedFrom(kParagraphViewClass) || gParagraphStyleHooks.styleAtOffset == nullptr)
    ThrowMsg(kNotAParagraphViewMessage);
  return gParagraphStyleHooks.styleAtOffset(view, at);
}

// Gives the styles in an array the size of font, keeping each one's family and face. Something
// other than an array comes back as it is.
Ref FMungeStyles(const RefVar&, const RefVar& styles, const RefVar& font) {
  if (!IsArray(styles)) return styles.Get();
  // The new styles are written to a copy, so the caller's array keeps its old ones.
  RefVar copy(Clone(styles));
  long size = GetFontSize(font);
  long n = Length(copy);
  // Styles sit in the odd slots, and the even ones are left alone. In [5, style, 7, ink word],
  // slot 1 gets the new size and slot 3 is skipped because an ink word keeps its own.
  for (long k = 1; k < n; k += 2) {
    RefVar style(GetArraySlotRef(copy.Get(), k));
    if (IsInkWord(style.Get())) continue;
    Ref changed = SetFontSize(style, size);
    SetArraySlotRef(copy.Get(), k, changed);
  }
  return copy.Get();
}

// Measures the text without drawing it, in a box of the given width. Text that is not a string, or
// a missing font, leaves the box empty, and the result is then the minimum height.
Ref FComputeParagraphHeight(const RefVar&, const RefVar& paragraph, const RefVar& top, const RefVar& width) {
  long t = IntegerArgument(top);
  long w = IntegerArgument(width);
  RefVar font(GetProtoVariable(paragraph, RefVar(SymbolRef("viewFont")), nullptr));
  RefVar text(GetProtoVariable(paragraph, RefVar(SymbolRef("text")), nullptr));
  // The box starts with no height, bottom equal to top, and TextBounds is left to extend it. Since
  // left is 0, right is the width itself. Both values are cut to 16 bits.
  Rect box{static_cast<int16_t>(t), 0, static_cast<int16_t>(t), static_cast<int16_t>(w)};
  if (IsString(text) && NOTNIL(font.Get())) {
    TRichString rich(text);
    TextBounds(&rich, font, &box, 0);
  }
  // Taking top away makes the result a height, not a position: top 10 and bottom 42 give 32,
  // raised to the minimum if that is larger.
  long height = long{box.bottom} - box.top;
  return MAKEINT(std::max(height, kMinimumParagraphHeight));
}

void RegisterFontNatives() {
  // The number in each row counts the script's arguments without the receiver, so it must be one
  // less than the function's parameters: FMakeCompactFont takes four and is listed with 3. The
  // table is static because it is passed as a template argument, which needs a fixed address.
  static constexpr SNativeRegistration kNatives[] = {
      {"FGetFontFamilyNum", FGetFontFamilyNum, 1},
      {"FGetFontFace", FGetFontFace, 1},
      {"FMakeCompactFont", FMakeCompactFont, 3},
      {"FSetFontFamily", FSetFontFamily, 2},
      {"FSetFontSize", FSetFontSize, 2},
      {"FSetFontFace", FSetFontFace, 2},
      {"FSetFontParms", FSetFontParms, 2},
      {"FGetDefaultFont__FRC6RefVarT1", FGetDefaultFont, 1},
      {"FGetInsertionStyle", FGetInsertionStyle, 0},
      {"FGetTextFlags", FGetTextFlags, 1},
      {"FMungeStyles", FMungeStyles, 2},
      {"FComputeParagraphHeight", FComputeParagraphHeight, 3},
  };
  RegisterNativeFunctions<kNatives>();
}
