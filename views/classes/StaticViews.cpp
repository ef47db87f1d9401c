// Text and picture views.
#include "views/classes/StaticViews.h"

#include "graphics/GrafPorts.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/SimpleParagraphs.h"
#include "graphics/text/TextLayout.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/VariableLookup.h"
#include "objects/Cloning.h"
#include "objects/RichStrings.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace static_views {

constexpr long kPictureModeNone = 0;
constexpr long kMaskXorMode = -2;
constexpr long kCentredBoth = 6;
constexpr Fixed kFixedOne = 0x10000;

// An integer slot through the template's proto chain: fallback when absent or NIL; anything else
// fails with the bad-type error.
long IntegerProto(TView* view, const char* name, long fallback) {
  // The absent case is decided here, so each caller gives its own default: 1 for text, 0 for
  // pictures.
  Ref value = view->GetProto(RefVar(SymbolRef(name)));
  if (ISNIL(value)) return fallback;
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// The horizontal flush and full justification of the low bits of a justification word.
void ConvertToQDFlush(long justify, TextOptions* options) {
  options->justification = 0;
  switch (justify & 3) {
    case 1:
      options->flush = kFixedOne;
      break;
    case 2:
      options->flush = kFixedOne / 2;
      break;
    case 3:
      options->flush = 0;
      options->justification = kFixedOne;
      break;
    default:
      options->flush = 0;
      break;
  }
}

// Restores the clip region that a view's visible-region set-up handed back.
class TClipRestorer {
 public:
  // The port is noted now, so the region goes back to the same port even if another one is current
  // at the end. The restorer takes ownership of `saved` and disposes of it; null means there is
  // nothing to put back. Copying is ruled out because two restorers would dispose of one region
  // twice.
  explicit TClipRestorer(RgnHandle saved) : fPort(GetCurrentPort()), fSaved(saved) {}
  ~TClipRestorer() {
    if (fSaved == nullptr) return;
    CopyRgn(fSaved, fPort->visRgn);
    DisposeRgn(fSaved);
  }
  TClipRestorer(const TClipRestorer&) = delete;
  TClipRestorer& operator=(const TClipRestorer&) = delete;

 private:
  GrafPort* fPort;
  RgnHandle fSaved;
};

}  // namespace static_views

// For a box from 20 to 60, ascent 10 and descent 4, the baseline is 29 at the top, 43 in the
// centre (30 plus half of the 26 left over) and 56 at the bottom. Only the top case looks at
// lineSpacing, which then replaces the ascent: a spacing of 16 gives 36.
Fixed TextBaseline(const Rect& box, long vertical, long ascent, long descent, const RefVar& lineSpacing) {
  switch (vertical & 3) {
    case 0:
      if (NOTNIL(lineSpacing.Get())) {
        if (!ISINT(lineSpacing.Get())) _RINTError(lineSpacing.Get());
        return static_cast<Fixed>((box.top + RINT(lineSpacing.Get())) * static_cast<int64_t>(0x10000));
      }
      return static_cast<Fixed>((box.top + ascent - 1) * 0x10000L);
    case 1: {
      long top = box.top + ascent;
      long room = box.bottom - descent - top;
      // The halving is done in 16.16, so an odd room keeps its half pixel. In a box too low for
      // the text the room is negative, and the line sticks out equally above and below.
      return static_cast<Fixed>(top * 0x10000L + room * 0x10000L / 2);
    }
    case 2:
      return static_cast<Fixed>((box.bottom - descent) * 0x10000L);
    default:
      return static_cast<Fixed>((box.top + ascent - 1) * 0x10000L);
  }
}

// ----- Text views -----

void TTextView::Constructor(const RefVar& context, TView* parent) {
  TView::Constructor(context, parent);
  // RealDraw works from this copy, whereas TPictureView looks its mode up at each draw.
  transferMode = static_views::IntegerProto(this, "viewTransferMode", 1);
}

void TTextView::RealDraw(Rect&) {
  RefVar text(GetVar(RefVar(SymbolRef("text"))));
  if (ISNIL(text.Get())) return;
  RefVar font(GetVar(RefVar(SymbolRef("viewFont"))));
  TRichString rich(text);
  long justify = static_cast<long>(viewJustify & kJustifyDrawingMask);
  if ((viewJustify & kJustifyOneLineOnly) == 0) {
    // TextBox takes the vertical bits in place (0, 4, 8 or 12), while TextBaseline below wants
    // them shifted down to 0 to 3. A word of 6 therefore gives 2 and 4 here, but 2 and 1 for a
    // single line.
    TextBox(&rich, font, &viewBounds, justify & 3, justify & 12, transferMode);
    return;
  }
  RefVar lineSpacing(GetProto(RefVar(SymbolRef("viewLineSpacing"))));
  TStyleFromSpec style(font);
  FontInfo info{};
  GetStyleFontInfo(style.Get(), &info);
  TextOptions options{};
  static_views::ConvertToQDFlush(justify, &options);
  options.width = static_cast<Fixed>((viewBounds.right - viewBounds.left) * 0x10000L);
  options.mode = transferMode;
  FPoint origin{static_cast<Fixed>(viewBounds.left * 0x10000L),
                TextBaseline(viewBounds, (justify >> 2) & 3, info.ascent, info.descent, lineSpacing)};
  DrawRichString(&rich, 0, rich.Length(), style.Get(), &origin, &options, nullptr);
}

// ----- Picture views -----

long TPictureView::Justification() {
  long justify = static_cast<long>(viewJustify & kJustifyDrawingMask);
  // A justification of 0 may be set on purpose or just be the value of a missing slot, so the slot
  // itself is looked up. Only a missing one gets 6, which is 2 across and 4 down.
  if (justify == 0 && ISNIL(GetCacheProto(kCacheViewJustify))) justify = static_views::kCentredBoth;
  return justify;
}

long TPictureView::TransferMode() {
  return static_views::IntegerProto(this, "viewTransferMode", static_views::kPictureModeNone);
}

void TPictureView::RealDraw(Rect&) {
  DrawUsingRect(viewBounds);
}

void TPictureView::DrawUsingRect(const Rect& r) {
  RefVar icon(GetValue(RefVar(SymbolRef("icon")), RefVar(NILREF)));
  if (ISNIL(icon.Get())) return;
  long justify = Justification();
  DrawPicture(icon, r, justify, TransferMode());
}

// For a visible icon with a mask `on` is not looked at: the mask is drawn in an exclusive-or mode,
// so a second call takes the hilite away again. Other views are left to TView.
void TPictureView::Hilite(bool on) {
  RefVar icon(GetValue(RefVar(SymbolRef("icon")), RefVar(NILREF)));
  if (IsFrame(icon) && FrameHasSlotRef(icon, SymbolRef("mask")) && VisibleDeep()) {
    long justify = Justification();
    static_views::TClipRestorer restorer(SetupVisRgn());
    DrawPicture(icon, viewBounds, justify, static_views::kMaskXorMode);
    return;
  }
  TView::Hilite(on);
}

void TPictureView::DrawHilites(bool on) {
  if (!on) TView::Hilite(true);
}

Ref TPictureView::PictureDropData() {
  RefVar data(AllocateFrame());
  Rect bounds = viewBounds;
  // The offset is applied to a copy, so the view stays where it is: bounds 30, 40, 62, 72 become
  // 0, 0, 32, 32.
  OffsetRect(&bounds, -bounds.left, -bounds.top);
  SetFrameSlot(data, RefVar(SymbolRef("viewBounds")), RefVar(ToObject(bounds)));
  RefVar icon(GetProto(RefVar(SymbolRef("icon"))));
  SetFrameSlot(data, RefVar(SymbolRef("icon")), RefVar(DeepClone(icon)));
  return data.Get();
}

// Two class numbers share each maker, so an object made for 97 answers 98 from ClassID, and one
// made for 75 answers 76.
void RegisterStaticViewClasses() {
  TViewMaker text = [] { return static_cast<TView*>(new TTextView); };
  TViewMaker picture = [] { return static_cast<TView*>(new TPictureView); };
  RegisterViewClass(kPlainTextViewClass, text);
  RegisterViewClass(kTextViewClass, text);
  RegisterViewClass(kIconViewClass, picture);
  RegisterViewClass(kPictureViewClass, picture);
}
