// Clipboards.
#include "views/classes/Clipboard.h"

#include <algorithm>
#include <cstring>

#include "graphics/GrafPorts.h"
#include "graphics/Shapes.h"
#include "graphics/fonts/FontSpecs.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/ArrayNatives.h"
#include "interpreter/Functions.h"
#include "interpreter/Locale.h"
#include "interpreter/NativeBinding.h"
#include "interpreter/VariableLookup.h"
#include "kernel/RealClock.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/ROMConstants.h"
#include "objects/RichStrings.h"
#include "views/classes/Bits.h"
#include "views/core/Application.h"
#include "views/core/CommandFrames.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

// Tick count at the start of the latest drag out of a clipboard, shared by all clipboards.
// DragFromClipboard compares it with the present time to choose between moving and copying.
int64_t gLastClipboardDragTicks = 0;

namespace clipboard_view {

// As the v of an icon point this means that no point was given; CreateLabelForm then uses v 72 and
// h 0.
constexpr long kNoPointV = -32768;
constexpr long kDefaultIconV = 72;
constexpr long kLabelFontSize = 12;
constexpr long kLabelPenSize = 2;
constexpr long kLabelFlags = 0x4000243;
constexpr long kLabelFormat = 14;
constexpr long kLabelFillPattern = 0x10000000;
constexpr long kLabelTransferMode = 3;
// The pin bits name the edges of the application area that a label touches. They add up, so a
// label in the top left corner has 1 + 2 = 3.
constexpr long kPinLeft = 1;
constexpr long kPinTop = 2;
constexpr long kPinRight = 4;
constexpr long kPinBottom = 8;
constexpr long kFramePenSize = 2;
constexpr long kDrawXorMode = 2;

// Answers nil for anything but a frame, so lookups can be nested without testing each step.
Ref Proto(const RefVar& frame, const char* name) {
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), nullptr);
}

Ref DisplayParams() {
  return IsFrame(gVarFrame) ? GetProtoVariable(RefVar(gVarFrame), RefVar(SymbolRef("displayParams")), nullptr)
                            : NILREF;
}

// A missing slot arrives here as nil, which is no integer and so goes to _RINTError too.
long RequiredInteger(Ref value) {
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

Rect AppArea() {
  Rect app{};
  GetAppAreaBounds(&app);
  return app;
}

Ref ROMObject(const char* name) {
  return ROMObjectAt(ROMMagicPointerIndex(name));
}

// The label font: the user's font family at 12 points, plain, pen size 2.
Ref LabelFont() {
  RefVar proto(ROMObject("canonicalfontparms"));
  // Cloned because the slots set below would otherwise change the shared ROM frame. Without that
  // frame an empty one is filled in.
  RefVar font(IsFrame(proto.Get()) ? Clone(proto) : AllocateFrame());
  RefVar userFont(GetPreference(RefVar(SymbolRef("userFont"))));
  SetFrameSlot(font, RefVar(SymbolRef("family")), RefVar(GetFontFamilySym(userFont)));
  SetFrameSlot(font, RefVar(SymbolRef("size")), RefVar(MAKEINT(kLabelFontSize)));
  SetFrameSlot(font, RefVar(SymbolRef("face")), RefVar(MAKEINT(0)));
  SetFrameSlot(font, RefVar(SymbolRef("pensize")), RefVar(MAKEINT(kLabelPenSize)));
  return font.Get();
}

// The first count characters of a string, as a new plain string.
Ref FirstCharacters(const RefVar& text, long count) {
  if (!IsString(text.Get())) return MakeString("");
  TRichString rich(text);
  const long n = std::min(rich.TextCount(), count);
  return MakeString(rich.Data(), n);
}

// The image rectangle at a corner with the size of the clipboard's bounds, kept inside the area.
Rect DataBitsBounds(Point corner, const Rect& size) {
  const Rect app = AppArea();
  Rect r{corner.v, corner.h, static_cast<int16_t>(corner.v + (size.bottom - size.top)),
         static_cast<int16_t>(corner.h + (size.right - size.left))};
  // With an area from 0 to 320, an image from 300 to 400 moves by max(-80, -300) = -80 and ends at
  // the right edge. One from 10 to 410 moves by max(-90, -10) = -10: an image too wide for the
  // area keeps its left edge in view and overhangs on the right. The vertical step works the same
  // way.
  if (r.right > app.right) OffsetRect(&r, std::max<long>(app.right - r.right, app.left - r.left), 0);
  if (r.bottom > app.bottom) OffsetRect(&r, 0, std::max<long>(app.bottom - r.bottom, app.top - r.top));
  return r;
}

}  // namespace clipboard_view

// ----- The clipboard zone -----

bool PointOnClipboard(const Point& p, const Rect& inner, const RefVar& position) {
  auto is = [&](const char* edge) { return EQRef(position.Get(), SymbolRef(edge)); };
  // A point on or beyond an edge of the inner rectangle counts, except at the edge named by
  // position. With position "left", a point in the left margin fails this test but still counts if
  // it is also in the top or bottom margin. A nil position leaves the four edges active.
  if (p.h <= inner.left && !is("left")) return true;
  if (p.v <= inner.top && !is("top")) return true;
  if (p.h >= inner.right && !is("right")) return true;
  if (p.v >= inner.bottom && !is("bottom")) return true;
  return false;
}

// Takes the application area from the display parameters in global coordinates and pulls its four
// sides in by kClipboardMarginInset, so the strip along the border is the clipboard zone. The four
// numbers must be integers; the button bar position may be nil.
bool PointOnClipboard(const Point& p) {
  using namespace clipboard_view;
  RefVar params(DisplayParams());
  const long left = RequiredInteger(Proto(params, "appAreaGlobalLeft"));
  const long top = RequiredInteger(Proto(params, "appAreaGlobalTop"));
  const long width = RequiredInteger(Proto(params, "appAreaWidth"));
  const long height = RequiredInteger(Proto(params, "appAreaHeight"));
  Rect inner{static_cast<int16_t>(top + kClipboardMarginInset),
             static_cast<int16_t>(left + kClipboardMarginInset),
             static_cast<int16_t>(top + height - kClipboardMarginInset),
             static_cast<int16_t>(left + width - kClipboardMarginInset)};
  return PointOnClipboard(p, inner, RefVar(Proto(params, "buttonBarPosition")));
}

// Moves the viewBounds of a datum by changing the bounds frame itself, so another holder of that
// frame sees the move as well. A datum without a readable viewBounds is left as it is.
void OffsetBoundsRef(const RefVar& frame, const Point& delta) {
  if (!IsFrame(frame.Get())) return;
  RefVar bounds(GetFrameSlotRef(frame.Get(), SymbolRef("viewBounds")));
  Rect r{};
  if (!IsFrame(bounds.Get()) || !FromObject(bounds, r)) return;
  OffsetRect(&r, delta.h, delta.v);
  SetBoundsRect(bounds, r);
}

// Gives a text datum without viewBounds an empty rectangle at 0, 0. NewClipboard calls this before
// OffsetBoundsRef, which needs a rectangle to move; the datum then ends up at the corner of the
// view that gave it.
void CheckViewBounds(const RefVar& type, const RefVar& data) {
  if (!EQRef(type.Get(), SymbolRef("text")) || !IsFrame(data.Get())) return;
  if (NOTNIL(GetFrameSlotRef(data.Get(), SymbolRef("viewBounds")))) return;
  SetFrameSlot(data, RefVar(SymbolRef("viewBounds")), RefVar(ToObject(Rect{0, 0, 0, 0})));
}

// ----- The view -----

void TClipboard::Constructor(const RefVar& contextFrame, TView* parentView) {
  using namespace clipboard_view;
  TView::Constructor(contextFrame, parentView);
  RefVar self(context.Get());
  types = Proto(self, "types");
  data = Proto(self, "data");
  bits = Proto(self, "bits");
  Rect r{};
  RefVar frameBounds(Proto(self, "bounds"));
  if (IsFrame(frameBounds.Get()) && FromObject(frameBounds, r)) {
    // The slot is relative to the application area, as NewClipboard stores it, while the view
    // works in global coordinates: with the area's left at 10, a stored left of 30 becomes 40.
    // Without a readable slot the bounds stay empty.
    Rect app = AppArea();
    OffsetRect(&r, app.left, app.top);
  }
  bounds = r;
}

// Allocates a binary object for the pixels of the rectangle and fills in the map to match.
// baseAddr is left null: the caller has to set it from the binary's data while the binary is
// locked, as DrawDragData does. Answers nil when the rectangle needs no bytes or memory runs out.
Ref TClipboard::AllocateClipboardBits(const Rect& r, PixelMap* map) {
  const size_t size = TBits::InitBitMap(r, map);
  // InitBitMap marks the pixels as a handle, but these are reached through a plain pointer into
  // the binary object.
  map->pixMapFlags = (map->pixMapFlags & ~kPixMapStorageMask) | kPixMapPointerStorage;
  if (size == 0) return NILREF;
  RefVar result;
  TExceptionHandler handler;
  if (Exception* e =
          handler.Run([&] { result = AllocateBinary(RefVar(SymbolRef("bits")), static_cast<long>(size)); })) {
    // Running out of memory becomes nil, and a clipboard without bits is drawn as a gray frame.
    // Other exceptions go on to the caller.
    if (!Subexception(e->name, exOutOfMemory)) handler.PassOn();
    return NILREF;
  }
  return result.Get();
}

// Drawing reads the pixels for the whole of bounds, so a shorter binary would be read past its
// end. The need is worked out at the current depth: a 100 by 50 image takes 16 * 50 = 800 bytes at
// depth 1 but 28 * 50 = 1400 at depth 2, so bits made at depth 1 no longer fit after a change to
// depth 2. A longer binary is accepted.
bool TClipboard::BitsFitBounds() {
  RefVar binary(bits.Get());
  if (ISNIL(binary.Get()) || !ISPTR(binary.Get()) || IsFrame(binary.Get()) || IsArray(binary.Get()))
    return false;
  PixelMap map{};
  const size_t need = TBits::InitBitMap(bounds, &map);
  return need > 0 && static_cast<size_t>(Length(binary)) >= need;
}

// The drag reference is the item's index, as GetClipboardDataInfo set it. types and data run in
// parallel at two levels: the item at k holds a list of types and a list of data, and the datum at
// j belongs to the type at j. The first matching type wins. An index out of range or a value of
// the wrong kind gives nil.
Ref TClipboard::GetDropData(const RefVar& type, const RefVar& dragRef) {
  if (!ISINT(dragRef.Get()) || !IsArray(types.Get()) || !IsArray(data.Get())) return NILREF;
  const long k = static_cast<long>(RINT(dragRef.Get()));
  if (k < 0 || k >= Length(RefVar(types.Get())) || k >= Length(RefVar(data.Get()))) return NILREF;
  RefVar itemTypes(GetArraySlotRef(RefVar(types.Get()), k));
  RefVar itemData(GetArraySlotRef(RefVar(data.Get()), k));
  if (!IsArray(itemTypes.Get()) || !IsArray(itemData.Get())) return NILREF;
  for (long j = 0; j < Length(itemTypes) && j < Length(itemData); ++j)
    if (EQRef(GetArraySlotRef(itemTypes, j), type.Get()))
      return DeepClone(RefVar(GetArraySlotRef(itemData, j)));
  return NILREF;
}

// Draws into whichever port is current: the stored pixels in XOR mode, or a gray frame when there
// are none to use.
void TClipboard::DrawDragData(const Rect& r) {
  using namespace clipboard_view;
  // A `bits` binary too small for the bounds (from a script's frame) is drawn as no bits at all.
  if (ISNIL(Proto(RefVar(context.Get()), "bits")) || !BitsFitBounds()) {
    PenState saved{};
    GetPenState(&saved);
    PenNormal();
    SetFgPattern(GetStdPattern(kGrayPattern));
    PenSize(kFramePenSize, kFramePenSize);
    FrameRect(&r);
    SetPenState(&saved);
    return;
  }
  RefVar binary(bits.Get());
  PixelMap map{};
  TBits::InitBitMap(bounds, &map);
  map.pixMapFlags = (map.pixMapFlags & ~kPixMapStorageMask) | kPixMapPointerStorage;
  // Locked before its address is taken, so the pixels can't move while they are drawn. The
  // unlocking comes after Run has caught an exception, so it happens on both paths.
  LockRefArg(binary);
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    map.baseAddr = BinaryData(binary.Get());
    // Declared inside the lambda so that the bitmap is gone before the binary is unlocked. It
    // wraps the pixels and doesn't free them.
    TBits image;
    image.Constructor(map);
    image.Draw(bounds, r, kDrawXorMode, nullptr);
  });
  UnlockRefArg(binary);
  if (failure != nullptr) handler.PassOn();
}

// Finishes a drag out of the clipboard. The base class does the drop; then, unless this was a
// copy, the clipboard and its icon are removed by commands. Without a live target nothing happens
// and the clipboard stays.
void TClipboard::EndDrag(TDragInfo& info, TView* target, Point start, Point dropPoint, Point finalPoint,
                         bool copy) {
  Rect image{};
  CalcDataBitsBounds(&image);
  // The dragged image lay at the icon's corner, not at bounds, so the start point is moved to keep
  // its distance from the corner. With bounds.left 100, image.left 20 and start.h 30, it becomes
  // 110, 10 pixels in from the left as before.
  Point shifted{static_cast<int16_t>(start.v + bounds.top - image.top),
                static_cast<int16_t>(start.h + bounds.left - image.left)};
  if (target == nullptr || !IsLiveView(target)) return;
  // Set up before the drop because handling the drop can destroy this view. Once Gone() answers
  // true, no member may be touched, so it is tested before id is read.
  TViewOperation operation(this);
  target->RemoveAllHilites();
  TView::EndDrag(info, target, shifted, dropPoint, finalPoint, copy);
  if (copy || operation.Gone() || gRootView == nullptr || gApplication == nullptr) return;
  TView* icon = gRootView->GetClipboardIcon(this);
  // Kept as a number because the first command may destroy the icon view and leave the pointer
  // stale. -1 means that there is no icon.
  const long iconId = icon != nullptr ? static_cast<long>(icon->id) : -1;
  RefVar remove(MakeCommand(kCmdRemoveData, gRootView, static_cast<long>(id)));
  gApplication->DispatchCommand(remove);
  if (iconId >= 0) {
    RefVar removeIcon(MakeCommand(kCmdRemoveData, gRootView, iconId));
    gApplication->DispatchCommand(removeIcon);
  }
}

// ----- Labels and geometry -----

void TClipboard::CalcIconBounds(short width, short height, const Point& p, Rect* r) {
  const Rect app = clipboard_view::AppArea();
  long left = 0;
  // Centers the label on p.h, with the result relative to the area's left. For an area from 0 to
  // 320 and a width of 40, a p.h of 100 gives 80, 10 gives 0, and 300 lies in the last 40 pixels
  // and gives 280.
  if (app.left + width / 2 < p.h)
    left = p.h >= app.right - width ? app.right - (app.left + width) : p.h - (app.left + width / 2);
  long top = 0;
  // p.v sets the top of the label, not its middle. In an area from 0 to 480 with a height of 14, a
  // p.v of 470 is held back to 466.
  if (app.top < p.v) top = std::min<long>(p.v, app.bottom - (app.top + height));
  *r = Rect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(top + height),
            static_cast<int16_t>(left + width)};
}

// Expects a rectangle relative to the application area, as CalcIconBounds gives it, hence the
// tests against 0 and the area's size. In an area 320 wide, a label from 280 to 320 with top 0
// gets 4 + 2 = 6.
long TClipboard::LabelPin(const Rect& r) {
  using namespace clipboard_view;
  const Rect app = AppArea();
  long pin = 0;
  if (r.left <= 0) pin += kPinLeft;
  if (r.top <= 0) pin += kPinTop;
  if (r.right >= app.right - app.left) pin += kPinRight;
  if (r.bottom >= app.bottom - app.top) pin += kPinBottom;
  return pin;
}

// Shortens a label that is too wide and ends it with an ellipsis; a label that fits is returned as
// the same object. Widths are added up character by character in 16.16 fixed point, and the
// character that reaches the limit is still kept. If the limit were 35 and each character 10 wide,
// the loop would stop at 40 with 4 kept, and the ellipsis would become the fifth.
Ref TClipboard::TruncateLabel(const RefVar& label, const RefVar& font) {
  TRichString rich(label);
  const long n = rich.TextCount();
  TStyleFromSpec style(font);
  Fixed sum = 0;
  long kept = 0;
  while (kept < n && sum < kClipboardLabelWidth * 0x10000L) {
    UniChar c = rich.GetChar(kept);
    sum += static_cast<Fixed>(MeasureOnce(&c, 1, style.Get()) * 0x10000L);
    ++kept;
  }
  if (kept >= n) return label.Get();
  // kept is below n here, so one more character exists to copy; it makes the room that the
  // ellipsis overwrites.
  RefVar cut(MakeString(rich.Data(), kept + 1));
  auto* chars = reinterpret_cast<UniChar*>(BinaryData(cut.Get()));
  // The ellipsis itself: the system encoding's byte 0xC9 is no ellipsis in this system's encoding.
  chars[kept] = kEllipsisChar;
  return cut.Get();
}

// The width is rounded from 16.16 to the nearest pixel, so 41.5 gives 42; the 64-bit sum keeps the
// rounding from overflowing. The height comes from the font alone, so an empty label still has
// one.
void TClipboard::CalcIconDimensions(const RefVar& label, short* width, short* height, const RefVar& font) {
  TRichString rich(label);
  TStyleFromSpec style(font);
  const FPoint origin{0, 0};
  TextBoundsInfo extent{};
  MeasureRichString(&rich, 0, rich.TextCount(), style.Get(), &origin, nullptr, &extent);
  *width = static_cast<short>((static_cast<int64_t>(extent.width) + 0x8000) >> 16);
  FontInfo info{};
  GetStyleFontInfo(style.Get(), &info);
  *height = static_cast<short>(info.ascent + info.descent);
}

// Builds the frame of the icon view that carries the label. The text is cut, fitted and rid of
// tabs and returns before it is measured, because the bounds and the pin bits follow from its
// final width.
Ref TClipboard::CreateLabelForm(TDragInfo& info, const RefVar& text, const Point& iconPoint) {
  using namespace clipboard_view;
  // 1.
  Point p = iconPoint.v == kNoPointV ? Point{kDefaultIconV, 0} : iconPoint;
  // 2.
  RefVar label;
  // The first item with a drag label names the clipboard. Failing that, the text of the text datum
  // is used, and without such a datum a ROM string.
  for (long k = 0; k < info.Count() && ISNIL(label.Get()); ++k)
    label = info.GetItemDragLabel(k);
  if (ISNIL(label.Get())) label = IsFrame(text.Get()) ? Proto(text, "text") : ROMObject("dataname");
  // Covers a text frame without a text slot, where the lookup gave nil, and a slot of another
  // kind.
  if (!IsString(label.Get())) label = MakeString("");
  label = FirstCharacters(label, kClipboardLabelChars);
  // 3.
  RefVar font(LabelFont());
  label = TruncateLabel(label, font);
  // 4.
  TRichString rich(label);
  // Tabs and returns become spaces so that the label stays on one line. Writing in place leaves
  // the source text alone, because FirstCharacters has already made a new string.
  auto* chars = reinterpret_cast<UniChar*>(BinaryData(label.Get()));
  for (long k = 0; k < rich.TextCount(); ++k)
    if (chars[k] == 9 || chars[k] == 13) chars[k] = 32;
  // 5-6.
  short width = 0;
  short height = 0;
  CalcIconDimensions(label, &width, &height, font);
  Rect r{};
  CalcIconBounds(width, height, p, &r);
  RefVar starter(ROMObject("starterparagraph"));
  RefVar form(IsFrame(starter.Get()) ? Clone(starter) : AllocateFrame());
  TRichString labelText(label);
  RefVar styles(labelText.MakeParagraphStylesSlot(font));
  // The styles sit in the odd slots of the array, so the loop takes 1, 3, 5 and so on and leaves
  // the even slots unchanged.
  for (long k = 1; k < Length(styles); k += 2)
    SetArraySlotRef(styles, k, RefVar(SetFontParms(RefVar(GetArraySlotRef(styles, k)), font)));
  auto set = [&](const char* name, const RefVar& value) {
    SetFrameSlot(form, RefVar(SymbolRef(name)), value);
  };
  set("viewBounds", RefVar(ToObject(r)));
  set("text", RefVar(labelText.MakeParagraphTextSlot()));
  set("styles", styles);
  set("viewFlags", RefVar(MAKEINT(kLabelFlags)));
  set("textFlags", RefVar(MAKEINT(0)));
  set("viewFormat", RefVar(MAKEINT(kLabelFormat)));
  set("viewFillPattern", RefVar(MAKEINT(kLabelFillPattern)));
  set("viewTransferMode", RefVar(MAKEINT(kLabelTransferMode)));
  set("ReOrientToScreen", RefVar(MakeCFunction(FReOrientLabelForm, 0, nullptr)));
  set("pin", RefVar(MAKEINT(LabelPin(r))));
  return form.Get();
}

// Builds a clipboard from dragged items: it fetches the picture and the data from the views, fills
// a clone of the starter frame, makes the label and hands both to the root view. Answers the new
// frame, or nil without a starter frame or root view.
Ref TClipboard::NewClipboard(TDragInfo& info, TView* source, const Rect& r, const Point* iconPoint) {
  using namespace clipboard_view;
  RefVar starter(ROMObject("starterclipboard"));
  if (!IsFrame(starter.Get()) || gRootView == nullptr) return NILREF;
  // 1.
  Point p{kDefaultIconV, 0};
  // A given point wins; otherwise the new icon takes the corner of the present one, or the default
  // place when there is none.
  if (iconPoint != nullptr) {
    p = *iconPoint;
  } else if (TView* icon = gRootView->GetClipboardIcon()) {
    p = Point{icon->viewBounds.top, icon->viewBounds.left};
  }
  // 2.
  Rect image = r;
  RefVar imageBits(source != nullptr ? source->GetClipboardDataBits(&image) : NILREF);
  // 3.
  const long n = info.Count();
  RefVar allTypes(MakeArray(n));
  RefVar allData(MakeArray(n));
  RefVar textDatum;
  for (long k = 0; k < n; ++k) {
    RefVar itemTypes(EnsureInternal(RefVar(info.GetItemTypes(k))));
    SetArraySlotRef(allTypes, k, itemTypes);
    const long typeCount = IsArray(itemTypes.Get()) ? Length(itemTypes) : 0;
    RefVar itemData(MakeArray(typeCount));
    SetArraySlotRef(allData, k, itemData);
    RefVar dragRef(info.GetItemDragRef(k));
    for (long j = 0; j < typeCount; ++j) {
      RefVar type(GetArraySlotRef(itemTypes, j));
      // The source is asked first and the item's own view only if that gave nil. giver keeps track
      // of the view asked last, because the datum's bounds are relative to that view.
      TView* giver = source;
      RefVar datum(source != nullptr ? source->GetDropData(type, dragRef) : NILREF);
      if (ISNIL(datum.Get())) {
        giver = info.GetItemView(k);
        if (giver != nullptr) datum = giver->GetDropData(type, dragRef);
      }
      datum = EnsureInternal(datum);
      CheckViewBounds(type, datum);
      if (IsFrame(datum.Get()) && giver != nullptr) {
        Rect b{};
        RefVar frameBounds(GetFrameSlotRef(datum.Get(), SymbolRef("viewBounds")));
        if (IsFrame(frameBounds.Get()) && FromObject(frameBounds, b))
          OffsetBoundsRef(datum, Point{giver->viewBounds.top, giver->viewBounds.left});
      }
      // Only the first text datum that isn't nil is kept, to supply the label when no item has
      // one.
      if (ISNIL(textDatum.Get()) && EQRef(type.Get(), SymbolRef("text"))) textDatum = datum;
      SetArraySlotRef(itemData, j, datum);
    }
  }
  // 4.
  RefVar frame(Clone(starter));
  const Rect app = AppArea();
  Rect relative = image;
  // Stored relative to the application area; Constructor adds the area's corner back when the view
  // is made.
  OffsetRect(&relative, -app.left, -app.top);
  SetFrameSlot(frame, RefVar(SymbolRef("types")), allTypes);
  SetFrameSlot(frame, RefVar(SymbolRef("data")), allData);
  SetFrameSlot(frame, RefVar(SymbolRef("bounds")), RefVar(ToObject(relative)));
  SetFrameSlot(frame, RefVar(SymbolRef("bits")), imageBits);
  // 5.
  RefVar label(CreateLabelForm(info, textDatum, p));
  // Comes last, so the root view receives a frame whose slots are already filled.
  gRootView->AddClipboard(frame, label);
  return frame.Get();
}

// Moves the icon by way of a command instead of writing its bounds. Its size stays the same, and
// CalcIconBounds keeps it inside the area. Does nothing when this clipboard has no icon.
void TClipboard::MoveIcon(const Point& p) {
  if (gRootView == nullptr) return;
  TView* icon = gRootView->GetClipboardIcon(this);
  if (icon == nullptr) return;
  Rect r{};
  CalcIconBounds(static_cast<short>(icon->viewBounds.right - icon->viewBounds.left),
                 static_cast<short>(icon->viewBounds.bottom - icon->viewBounds.top), p, &r);
  icon->SetContextSlot(RefVar(SymbolRef("pin")), RefVar(MAKEINT(LabelPin(r))));
  const Rect app = clipboard_view::AppArea();
  // r is relative to the area while viewBounds is global, so the area's corner is added before
  // subtracting. With app.left 10, r.left 80 and the icon at 50, the move is 80 + 10 - 50 = 40.
  Point delta{static_cast<int16_t>(r.top + app.top - icon->viewBounds.top),
              static_cast<int16_t>(r.left + app.left - icon->viewBounds.left)};
  RefVar command(MakeCommand(kCmdMove, icon, 0));
  // Parameter 0 is the horizontal distance and 1 the vertical, the reverse of the order in Point.
  CommandSetIndexParameter(command, 0, delta.h);
  CommandSetIndexParameter(command, 1, delta.v);
  if (gApplication != nullptr) gApplication->DispatchCommand(command);
}

// Places the drag image at the icon's corner, or at the clipboard's own corner without an icon.
// The size is that of bounds in both cases.
void TClipboard::CalcDataBitsBounds(Rect* r) {
  TView* icon = gRootView != nullptr ? gRootView->GetClipboardIcon(this) : nullptr;
  Point corner =
      icon != nullptr ? Point{icon->viewBounds.top, icon->viewBounds.left} : Point{bounds.top, bounds.left};
  *r = clipboard_view::DataBitsBounds(corner, bounds);
}

// Adds one drag item for each entry of types, with the entry's index as its reference; GetDropData
// uses that index to find the data again. Stops early if an item can't be added.
void TClipboard::GetClipboardDataInfo(TDragInfo* info) {
  if (!IsArray(types.Get())) return;
  for (long k = 0; k < Length(RefVar(types.Get())); ++k) {
    long i = info->AddDragItem();
    if (i < 0) return;
    info->SetItemDragRef(i, RefVar(MAKEINT(k)));
    info->SetItemDragTypes(i, RefVar(GetArraySlotRef(RefVar(types.Get()), k)));
  }
}

long TClipboard::DragFromClipboard(PStrokePublic* stroke) {
  FPlaySound(RefVar(clipboard_view::ROMObject("removesound")));
  TDragInfo info(0L);
  GetClipboardDataInfo(&info);
  Rect r{};
  CalcDataBitsBounds(&r);
  const auto now = static_cast<int64_t>(Ticks());
  // A drag that starts less than kClipboardCopyTicks after the previous one copies, so the
  // clipboard stays; a slower one moves and removes it. The time is stored before the drag begins,
  // so the interval runs from start to start.
  const bool copy = now - gLastClipboardDragTicks < kClipboardCopyTicks;
  gLastClipboardDragTicks = now;
  return DragAndDrop(stroke, r, &r, nullptr, copy, info, nullptr);
}

// ----- Functions for scripts -----

Ref FReOrientLabelForm(const RefVar& labelForm) {
  using namespace clipboard_view;
  TView* view = GetView(labelForm);
  if (view == nullptr) return TRUEREF;
  RefVar params(DisplayParams());
  RefVar position(Proto(params, "buttonBarPosition"));
  const Rect app = AppArea();
  const long areaWidth = app.right - app.left;
  const long areaHeight = app.bottom - app.top;
  Rect r = view->viewBounds;
  const long w = r.right - r.left;
  const long h = r.bottom - r.top;
  // The pin slot tells which edges the label touched before, and the label goes back to those
  // edges of the area as it is now. If the button bar sits at such an edge, the label goes to the
  // opposite one: with an area 320 wide and a label of 40, a left pin gives 0 to 40, or 280 to 320
  // when the bar is at the left.
  const long pin = RequiredInteger(Proto(labelForm, "pin"));
  auto at = [&](const char* edge) { return EQRef(position.Get(), SymbolRef(edge)); };
  auto set = [](int16_t* a, int16_t* b, long first, long second) {
    *a = static_cast<int16_t>(first);
    *b = static_cast<int16_t>(second);
  };
  if ((pin & kPinLeft) != 0) {
    if (at("left"))
      set(&r.left, &r.right, areaWidth - w, areaWidth);
    else
      set(&r.left, &r.right, 0, w);
  }
  if ((pin & kPinTop) != 0) {
    if (at("top"))
      set(&r.top, &r.bottom, areaHeight - h, areaHeight);
    else
      set(&r.top, &r.bottom, 0, h);
  }
  // A label as wide as the area has both the left and right bits set; this later test then
  // decides. The same holds for top and bottom.
  if ((pin & kPinRight) != 0) {
    if (at("right"))
      set(&r.left, &r.right, app.left, app.left + w);
    else
      set(&r.left, &r.right, areaWidth - w, areaWidth);
  }
  if ((pin & kPinBottom) != 0) {
    if (at("bottom"))
      set(&r.top, &r.bottom, app.top, app.top + h);
    else
      set(&r.top, &r.bottom, areaHeight - h, areaHeight);
  }
  // The label may have changed sides, so its pin bits are worked out again for the next call.
  view->SetContextSlot(RefVar(SymbolRef("pin")), RefVar(MAKEINT(TClipboard::LabelPin(r))));
  view->WriteBounds(r);
  return TRUEREF;
}

namespace clipboard_view {

// Answers a new frame with the icon's text as label and the clipboard's four slots. Their values
// are the clipboard's own objects, not copies. Without both a clipboard and an icon the answer is
// nil.
Ref FGetClipboard(const RefVar&) {
  if (gRootView == nullptr) return NILREF;
  TView* clipboard = gRootView->GetClipboard();
  TView* icon = gRootView->GetClipboardIcon();
  if (clipboard == nullptr || icon == nullptr) return NILREF;
  RefVar frame(clipboard->context.Get());
  RefVar result(AllocateFrame());
  SetFrameSlot(result, RefVar(SymbolRef("label")), RefVar(Proto(RefVar(icon->context.Get()), "text")));
  for (const char* name : {"types", "data", "bounds", "bits"})
    SetFrameSlot(result, RefVar(SymbolRef(name)), RefVar(Proto(frame, name)));
  return result.Get();
}

// Takes a frame of the form FGetClipboard answers, with an optional xy for the icon. Nil removes
// the clipboard; a value that isn't a frame is handed back with nothing done.
Ref FSetClipboard(const RefVar&, const RefVar& frame) {
  if (gRootView == nullptr) return NILREF;
  if (ISNIL(frame.Get())) {
    gRootView->RemoveClipboard();
    return NILREF;
  }
  RefVar starter(ROMObject("starterclipboard"));
  if (!IsFrame(starter.Get()) || !IsFrame(frame.Get())) return frame.Get();
  // A frame without xy keeps this marker, and CreateLabelForm puts the icon at its default place.
  // When xy is there, both x and y must be integers.
  Point p{static_cast<int16_t>(kNoPointV), 0};
  RefVar xy(Proto(frame, "xy"));
  if (NOTNIL(xy.Get()))
    p = Point{static_cast<int16_t>(RequiredInteger(Proto(xy, "y"))),
              static_cast<int16_t>(RequiredInteger(Proto(xy, "x")))};
  // The empty drag info has no item labels, so CreateLabelForm falls back on the text slot filled
  // in here.
  TDragInfo info(0L);
  RefVar text(AllocateFrame());
  SetFrameSlot(text, RefVar(SymbolRef("text")), RefVar(Proto(frame, "label")));
  RefVar label(TClipboard::CreateLabelForm(info, text, p));
  RefVar clipboard(Clone(starter));
  for (const char* name : {"types", "data", "bounds", "bits"})
    SetFrameSlot(clipboard, RefVar(SymbolRef(name)), RefVar(Proto(frame, name)));
  gRootView->AddClipboard(clipboard, label);
  return frame.Get();
}

Ref FClipboardCommand(const RefVar& rcvr, const RefVar& command) {
  TView* view = FailGetView(rcvr);
  return view->DoEditCommand(RequiredInteger(command.Get())) ? TRUEREF : NILREF;
}

Ref FGetClipboardIcon(const RefVar&) {
  return gRootView != nullptr ? gRootView->GetClipboardIcons() : NILREF;
}

TView* NewClipboardFromDrop(TView* source, TDragInfo& info, const Rect& r, Point where) {
  // The newest clipboard is the root view's front one.
  RefVar frame(TClipboard::NewClipboard(info, source, r, &where));
  return IsFrame(frame.Get()) && gRootView != nullptr ? gRootView->GetClipboard() : nullptr;
}

bool PointOnClipboardFromDrag(const Point& p, const Rect& clip, long) {
  return PointOnClipboard(p, clip, RefVar(Proto(RefVar(DisplayParams()), "buttonBarPosition")));
}

// Accepts either a clipboard view or another view for which the root view can find the clipboard.
// The class number is tested first because the cast itself checks nothing; if no clipboard is
// found, nothing moves.
void MoveClipboardIcon(TView* view, Point where) {
  if (view != nullptr && view->DerivedFrom(kClipboardViewClass))
    static_cast<TClipboard*>(view)->MoveIcon(where);
  else if (gRootView != nullptr) {
    if (TView* clipboard = gRootView->GetClipboard(view))
      static_cast<TClipboard*>(clipboard)->MoveIcon(where);
  }
}

// The number counts the script's arguments without the receiver: FSetClipboard takes a receiver
// and a frame, so it has 1.
constexpr SNativeRegistration kClipboardNatives[] = {
    {"FGetClipboard", FGetClipboard, 0},
    {"FSetClipboard", FSetClipboard, 1},
    {"FClipboardCommand", FClipboardCommand, 1},
    {"FGetClipboardIcon", FGetClipboardIcon, 0},
};

}  // namespace clipboard_view

void RegisterClipboardViewClass() {
  // The maker only allocates the view; the slots of its frame are read later, in Constructor.
  RegisterViewClass(kClipboardViewClass, [] { return static_cast<TView*>(new TClipboard); });
}

// Besides the script functions this fills four hooks, through which drag and drop code makes a
// clipboard, tests for the clipboard zone, completes text bounds and moves an icon.
void RegisterClipboardNatives() {
  RegisterNativeFunctions<clipboard_view::kClipboardNatives>();
  gNewClipboardProc = clipboard_view::NewClipboardFromDrop;
  gPointOnClipboardProc = clipboard_view::PointOnClipboardFromDrag;
  gViewDropHooks.checkViewBounds = CheckViewBounds;
  gViewDropHooks.moveClipboardIcon = clipboard_view::MoveClipboardIcon;
}
