// The pick view: items, layout, scrolling and drawing.
#include "views/classes/PickView.h"

#include <algorithm>
#include <limits>

#include "base/CharCase.h"
#include "base/Memory.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Shapes.h"
#include "graphics/bitmaps/ScriptBitmaps.h"
#include "graphics/text/TextOnce.h"
#include "interpreter/Locale.h"
#include "interpreter/VariableLookup.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/ObjectSystem.h"
#include "objects/RichStrings.h"
#include "views/classes/KeyCommands.h"
#include "views/core/Application.h"
#include "views/core/RootView.h"
#include "views/core/ViewClasses.h"
#include "views/core/ViewInternal.h"

namespace pick_view {

constexpr long kSeparatorHeight = 6;
constexpr long kStrokeItemHeight = 28;
// SetupForm adds this to rightMargin when the list is taller than the area and the view has a
// `scrollers` frame, so the arrows do not cover item text or key hints.
constexpr long kScrollArrowsWidth = 19;
constexpr long kScrollersFlags = 577;
constexpr long kFlippedEffect = 0x182000;
constexpr long kIconGap = 2;
constexpr long kDefaultCellFrame = 1;
constexpr long kDefaultOuterFrame = 2;
// Out of memory, carrying its message.
constexpr const char* kOutOfMemoryName = "evt.ex.outofmem;evt.ex.msg";

// A slot of a frame found along its `_proto` chain; NIL for anything that is no frame.
Ref Proto(const RefVar& frame, const char* name, long* found = nullptr) {
  // Lets a caller tell a missing slot from one that is present but NIL, as GetDisplayItem must for
  // `pickable`.
  if (found != nullptr) *found = 0;
  if (!IsFrame(frame.Get())) return NILREF;
  return GetProtoVariable(frame, RefVar(SymbolRef(name)), found);
}

// An integer slot of the view's template that must be there.
long RequiredInteger(TView* view, const char* name) {
  Ref value = view->GetProto(RefVar(SymbolRef(name)));
  if (!ISINT(value)) _RINTError(value);
  return static_cast<long>(RINT(value));
}

// These two symbols are the only ones accepted as items; GetDisplayItem throws on other symbols.
bool IsSeparator(Ref value) {
  return EQRef(value, SymbolRef("pickseparator")) || EQRef(value, SymbolRef("picksolidseparator"));
}

// Rect fields hold 16 bits, while item positions in a long list can go beyond that. A position of
// 40000 becomes 32767 and stays far below the view; a plain cast would turn it into -25536 and put
// the item above it.
int16_t Clamp16(int64_t value) {
  return static_cast<int16_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

long RectWidth(const Rect& r) {
  return r.right - r.left;
}
long RectHeight(const Rect& r) {
  return r.bottom - r.top;
}

// The rectangle of a picture-like item's `bounds`, or the message exception.
Rect ItemBounds(const RefVar& element, const char* failure) {
  Rect r{};
  RefVar bounds(Proto(element, "bounds"));
  if (!IsFrame(bounds.Get()) || !FromObject(bounds, r)) ThrowMsg(failure);
  return r;
}

// A stroke item's size, at most 28 pixels high.
void StrokeItemSize(const Rect& bounds, long* width, long* height) {
  *width = RectWidth(bounds);
  *height = RectHeight(bounds);
  // A taller item is scaled down in proportion, with the width computed from the old height before
  // that is replaced. Bounds 60 wide and 56 high give 60 * 28 / 56 = 30 wide and 28 high. Smaller
  // items keep their size.
  if (*height > kStrokeItemHeight) {
    *width =
        static_cast<long>(static_cast<int32_t>(*width) * kStrokeItemHeight / static_cast<int32_t>(*height));
    *height = kStrokeItemHeight;
  }
}

// The inset of a view format: the frame thickness (only with a frame pattern) and the frame inset.
long FormatInset(Ref format) {
  // A format that is no integer counts as having no inset. With 0x10210 the frame inset is 1, the
  // pattern bits are 1 and so the thickness 2 is added, giving 3; with 0x10200 there is no pattern
  // and the result is 1.
  if (!ISINT(format)) return 0;
  auto bits = static_cast<uint64_t>(RINT(format));
  long inset = static_cast<long>((bits >> 16) & 3);
  if (((bits >> 4) & 0xF) != 0) inset += static_cast<long>((bits >> 8) & 0xF);
  return inset;
}

// The width of a rich string's first count characters in a style, rounded to pixels.
long TextWidth(TRichString* rich, long count, StyleRecord* style) {
  const FPoint origin{0, 0};
  TextBoundsInfo bounds{};
  MeasureRichString(rich, 0, count, style, &origin, nullptr, &bounds);
  // The measured width is fixed point with 16 fraction bits, so adding half a pixel before the
  // shift rounds to the nearest: 10.5 becomes 11 and 10.25 becomes 10.
  return static_cast<long>((static_cast<int64_t>(bounds.width) + 0x8000) >> 16);
}

// The list rectangle placed beside the anchor within an area (the pop-up rule with the inset as its
// gap); flipped says whether it was bottom-aligned.
Rect Beside(const Rect& anchor, long width, long height, const Rect& area, long inset, bool* flipped) {
  // The anchor is copied because AdjustPopupInRect takes its rectangle as both the anchor and the
  // result, and SetupForm may call this twice with the same anchor.
  Rect r = anchor;
  *flipped = AdjustPopupInRect(r, width, height, area, static_cast<short>(inset)) == 1;
  return r;
}

bool Inside(const Rect& r, const Rect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// The view that the anchor's `info` slot names, when it names a live one.
TView* InfoView(const RefVar& boundsFrame) {
  Ref info = Proto(boundsFrame, "info");
  // The slot may hold a frame, looked up through GetView, or an integer that encodes a view's
  // address. The address is compared with the live views before it is used as a pointer, so one
  // left over from a closed view gives nullptr.
  if (!ISINT(info)) return IsFrame(info) ? GetView(RefVar(info)) : nullptr;
  void* address = RefToAddress(info);
  return IsLiveView(address) ? static_cast<TView*>(address) : nullptr;
}

}  // namespace pick_view

TPickView::TPickView() = default;

TPickView::~TPickView() {
  FreeItemArrays();
  // The style record exists only once SetupForm has created it; a view destroyed before that has
  // nothing to dispose here.
  if (fStyleMade) DisposeStyleRecord(&style);
}

void TPickView::FreeItemArrays() {
  if (gridRecords != nullptr) {
    // The arrays have count + 1 slots, hence the inclusive bound. The loop relies on `count` still
    // being the number the arrays were made with, so `count` must not be changed before this call.
    for (int64_t k = 0; k <= count; ++k)
      DisposPtr(reinterpret_cast<Ptr>(gridRecords[k]));
  }
  DisposPtr(reinterpret_cast<Ptr>(itemBottoms));
  DisposPtr(reinterpret_cast<Ptr>(itemWords));
  DisposPtr(reinterpret_cast<Ptr>(gridRecords));
  // Nulling the pointers makes a second call harmless and lets accessors such as ItemTop and
  // GetItemLength see that there is no layout.
  itemBottoms = nullptr;
  itemWords = nullptr;
  gridRecords = nullptr;
}

void TPickView::Constructor(const RefVar& contextFrame, TView* parentView) {
  itemBottoms = nullptr;
  itemWords = nullptr;
  gridRecords = nullptr;
  // An index of -1 means that nothing is selected. InvertItem ignores such a state, so drawing
  // needs no separate test for it.
  pickStuff = PickStuff{-1, 0, {}, 0, 0};
  pickPosted = false;
  typeSelectText = NILREF;
  typeSelectTime = 0;
  TView::Constructor(contextFrame, parentView);
}

// ----- Items -----

Ref TPickView::GetDisplayItem(long index, unsigned char* pickable, unsigned short* mark) {
  using namespace pick_view;
  // The defaults are set before any early return, so the outputs are defined even for a bad index:
  // pickable, with no mark.
  if (pickable != nullptr) *pickable = 1;
  if (mark != nullptr) *mark = 0;
  if (index < 0 || index >= count || !IsArray(items.Get())) return NILREF;
  RefVar element(GetArraySlotRef(RefVar(items.Get()), index));
  if (IsSymbol(element.Get())) {
    // Separators are returned as their symbol and can't be picked. Any other symbol raises an
    // exception, which also stops SetupForm when it meets such an item.
    if (!IsSeparator(element.Get())) ThrowMsg("unsupported symbol");
    if (pickable != nullptr) *pickable = 0;
    return element.Get();
  }
  if (!IsFrame(element.Get())) return element.Get();
  long found = 0;
  Ref canPick = Proto(element, "pickable", &found);
  // Only a slot that is really there overrides the default. An item without `pickable` stays
  // pickable, while one whose slot is NIL does not.
  if (found != 0 && pickable != nullptr) *pickable = NOTNIL(canPick) ? 1 : 0;
  Ref markChar = Proto(element, "mark");
  if (ISCHAR(markChar) && mark != nullptr) *mark = static_cast<unsigned short>(RCHAR(markChar));
  RefVar item(Proto(element, "item"));
  // A frame's display value is chosen in order: its `item` slot, then the name of its key command,
  // then the frame itself, which is how picture and stroke items come through. The second choice
  // depends on GetKeyCommandInfo having filled keyCommands.
  if (NOTNIL(item.Get())) return item.Get();
  RefVar command(GetKeyCommand(index));
  if (NOTNIL(command.Get())) {
    Ref name = Proto(command, "name");
    return NOTNIL(name) ? name : MakeString("");
  }
  return element.Get();
}

Ref TPickView::GetDisplayIcon(const RefVar& item) {
  return IsFrame(item.Get()) ? pick_view::Proto(item, "icon") : NILREF;
}

long TPickView::GetDisplayIndent(const RefVar& item) {
  Ref value = IsFrame(item.Get()) ? pick_view::Proto(item, "indent") : NILREF;
  // -1 stands for an item that sets no indent, so SetupForm and RealDraw keep the one inherited
  // from an earlier item. An explicit 0 is a real value and replaces it.
  return ISNIL(value) ? -1 : IntegerOr(value, -1);
}

long TPickView::GetDisplayFixedHeight(const RefVar& item) {
  Ref value = IsFrame(item.Get()) ? pick_view::Proto(item, "fixedHeight") : NILREF;
  return ISNIL(value) ? -1 : IntegerOr(value, -1);
}

PickGridInfo* TPickView::GetGridInfo(const RefVar& item, const Rect& bounds) {
  using namespace pick_view;
  // The `width` slot decides whether a picture is a grid; without it the item is selected as a
  // whole and has no record.
  if (!IsFrame(item.Get()) || ISNIL(Proto(item, "width"))) return nullptr;
  PickGridInfo info{};
  info.columns = IntegerOr(Proto(item, "width"), 0);
  info.rows = IntegerOr(Proto(item, "height"), 0);
  info.cellFrame = IntegerOr(Proto(item, "cellframe"), kDefaultCellFrame);
  info.outerFrame = IntegerOr(Proto(item, "outerframe"), kDefaultOuterFrame);
  // A grid with zero columns or rows gets a quotient of 0 instead of dividing by zero.
  auto quotient = [](int64_t a, int64_t b) { return b == 0 ? 0 : a / b; };
  // The outer frame is taken off both sides, and one cell frame is added back because n cells have
  // only n - 1 frames between them. With 100 pixels, 4 columns, cell frame 1 and outer frame 2: (1
  // - 4 + 100) / 4 - 1 = 23 pixels a cell. The remainder of the division is left unused at the far
  // edge.
  info.cellWidth =
      quotient(info.cellFrame - 2 * info.outerFrame + RectWidth(bounds), info.columns) - info.cellFrame;
  info.cellHeight =
      quotient(info.cellFrame - 2 * info.outerFrame + RectHeight(bounds), info.rows) - info.cellFrame;
  // The caller owns the record. SetupForm stores it in gridRecords, and FreeItemArrays disposes of
  // it.
  auto* record = reinterpret_cast<PickGridInfo*>(NewPtrClear(sizeof(PickGridInfo)));
  if (record == nullptr) OutOfMemory();
  *record = info;
  return record;
}

void TPickView::GetKeyCommandInfo() {
  using namespace pick_view;
  keyCommands = NILREF;
  commandCharWidth = 0;
  if (!IsArray(items.Get())) return;
  RefVar callback(GetProto(RefVar(SymbolRef("callbackcontext"))));
  // Key messages are matched against the view named by `callbackcontext`, or this view when there
  // is none. If the context names no view, the target is null and the message itself is used as
  // the command.
  TView* target = NOTNIL(callback.Get()) ? GetView(callback) : this;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(RefVar(items.Get()), k));
    if (!IsFrame(element.Get())) continue;
    RefVar command(Proto(element, "keyCommand"));
    if (ISNIL(command.Get())) {
      RefVar message(Proto(element, "keyMessage"));
      if (IsSymbol(message.Get()) && target != nullptr)
        command = MatchKeyMessage(target, message, 1);
      else
        command = message;
    }
    if (ISNIL(command.Get())) continue;
    // The array is made at the first command found and has one slot per item, so it can be indexed
    // like `items`. It stays NIL when no item has a command, which SetupForm and RealDraw use to
    // leave out the hint column.
    if (ISNIL(keyCommands.Get())) keyCommands = MakeArray(count);
    SetArraySlotRef(RefVar(keyCommands.Get()), k, command);
    if (IsFrame(command.Get())) {
      UniChar shown = static_cast<UniChar>(GetDisplayCmdChar(command));
      if (shown != 0) {
        // Measured in upper case because RealDraw draws it that way. The widest character sets the
        // column for all items, so the text style must exist before this method runs.
        UppercaseText(&shown, 1);
        long width = MeasureOnce(&shown, 1, &style);
        if (width > commandCharWidth) commandCharWidth = static_cast<int16_t>(width);
      }
    }
  }
}

Ref TPickView::GetKeyCommand(long index) {
  if (!IsArray(keyCommands.Get()) || index < 0 || index >= Length(RefVar(keyCommands.Get()))) return NILREF;
  return GetArraySlotRef(RefVar(keyCommands.Get()), index);
}

long TPickView::GetKeyCommandModifierWidth(long index) {
  // The modifier icons belong to the key help slip; without its icons they take no room.
  (void)index;
  return 0;
}

Ref TPickView::GetItemNoText(long index) {
  unsigned char pickable = 0;
  // The item is looked up afresh rather than in itemWords. Separators, pictures and items that
  // can't be picked all answer NIL.
  RefVar display(GetDisplayItem(index, &pickable, nullptr));
  return IsString(display.Get()) && pickable != 0 ? display.Get() : NILREF;
}

void TPickView::GetItemFlags(const PickStuff* state, unsigned char* pickable, unsigned short* mark) {
  // An item word holds the mark in its low bits, then the pickable bit, and the text length from
  // kPickLengthShift up. An index outside the list, such as -1, reads as a zero word: not pickable
  // and no mark.
  uint64_t word =
      state->index >= 0 && state->index < count ? static_cast<uint64_t>(itemWords[state->index]) : 0;
  if (pickable != nullptr) *pickable = (word & kPickPickableBit) != 0 ? 1 : 0;
  if (mark != nullptr) *mark = static_cast<unsigned short>(word & kPickMarkMask);
}

void TPickView::SetItemFlags(const PickStuff* state, unsigned char pickable, unsigned short mark) {
  if (state->index < 0 || state->index >= count) return;
  auto word = static_cast<uint64_t>(itemWords[state->index]);
  // Only the mark and pickable bits are replaced; the text length above them must survive, since
  // RealDraw uses it to decide how much text to draw.
  word &= ~(kPickPickableBit | kPickMarkMask);
  word |= mark | (pickable != 0 ? kPickPickableBit : 0);
  itemWords[state->index] = static_cast<int64_t>(word);
}

bool TPickView::IsItemNoPickable(long index) const {
  if (index < 0 || index >= count || itemWords == nullptr) return false;
  return (static_cast<uint64_t>(itemWords[index]) & kPickPickableBit) != 0;
}

long TPickView::GetItemLength(long index) const {
  if (index < 0 || index >= count || itemWords == nullptr) return 0;
  // The word is signed, so the shift keeps the sign of the length. A negative length means that
  // the text was cut and needs an ellipsis.
  return static_cast<long>(itemWords[index] >> kPickLengthShift);
}

void TPickView::SetItemLength(const PickStuff* state, long length) {
  if (state->index < 0 || state->index >= count) return;
  // Keeps the mark and pickable bits below the length, the counterpart of SetItemFlags.
  auto low = static_cast<uint64_t>(itemWords[state->index]) & ((uint64_t{1} << kPickLengthShift) - 1);
  itemWords[state->index] = static_cast<int64_t>(low | (static_cast<uint64_t>(length) << kPickLengthShift));
}

long TPickView::ItemTop(long index) const {
  // Only bottoms are stored, measured from the top of the list, and an item starts where the one
  // before it ends. Heights 16, 6 and 16 give bottoms 16, 22 and 38, so item 2 runs from 22 to 38.
  return index <= 0 || itemBottoms == nullptr ? 0 : itemBottoms[index - 1];
}

long TPickView::ItemBottom(long index) const {
  return index < 0 || itemBottoms == nullptr ? 0 : itemBottoms[index];
}

long TPickView::OriginY() {
  Point origin{};
  GetChildOrigin(&origin);
  // Zero at the top of the list and negative once scrolled down. Adding it to a list position
  // gives the position in the view: at -50, an item whose top is 60 appears 10 pixels below the
  // view's top.
  return origin.v;
}

void TPickView::GetItemRect(const PickStuff* state, Rect* r) {
  const long o = OriginY();
  r->left = viewBounds.left;
  r->right = viewBounds.right;
  r->top = pick_view::Clamp16(viewBounds.top + o + ItemTop(static_cast<long>(state->index)));
  r->bottom = pick_view::Clamp16(viewBounds.top + o + ItemBottom(static_cast<long>(state->index)));
}

void TPickView::GetGridItemRect(const PickStuff* state, Rect* r) {
  GetItemRect(state, r);
  if (state->index < 0 || state->index >= count || gridRecords == nullptr) return;
  const PickGridInfo* g = gridRecords[state->index];
  // Without a grid record, or when the state selects no cell, the whole item's rectangle stands.
  if (g == nullptr || state->grid == 0) return;
  // Cells repeat at a pitch of cell width plus cell frame. With textLeft 10, outer frame 2, cell
  // width 23 and cell frame 1, column 3 starts 10 + 2 + 3 * 24 = 84 pixels from the view's left
  // edge. Sums are kept in 64 bits and clamped only when stored.
  const int64_t left =
      viewBounds.left + textLeft + g->outerFrame + state->column * (g->cellFrame + g->cellWidth);
  const int64_t top = r->top + topMargin + g->outerFrame + state->row * (g->cellHeight + g->cellFrame);
  r->left = pick_view::Clamp16(left);
  r->top = pick_view::Clamp16(top);
  r->right = pick_view::Clamp16(left + g->cellWidth);
  r->bottom = pick_view::Clamp16(top + g->cellHeight);
}

void TPickView::InvertItem(const PickStuff* state) {
  if (state->index < 0 || state->index >= count) return;
  Rect r{};
  GetGridItemRect(state, &r);
  // Inverting twice restores the pixels, so the same call both shows and removes a highlight. Each
  // use must therefore be paired with the exact state that was shown.
  InvertRect(&r);
}

// ----- Set-up -----

void TPickView::SetupForm() {
  using namespace pick_view;
  // 1.
  FreeItemArrays();
  // Zeroed after FreeItemArrays, which needs the old count to find the grid records. Until the new
  // arrays exist, a zero count keeps the indexed methods away from the null pointers.
  count = 0;
  // 2.
  TView::SetupForm();
  // 3.
  typeSelectTimeOut = 0;
  Ref timeOut = GetPreference(RefVar(SymbolRef("typeSelectTimeOut")));
  if (ISINT(timeOut)) typeSelectTimeOut = RINT(timeOut);
  items = GetProto(RefVar(SymbolRef("pickItems")));
  const int64_t itemCount = IsArray(items.Get()) ? Length(RefVar(items.Get())) : 0;
  textItemHeight = RequiredInteger(this, "pickTextItemHeight");
  RefVar font(GetVar(RefVar(SymbolRef("viewFont"))));
  // Set-up can run more than once on the same view, so the earlier style is disposed of before a
  // new one is written over it.
  if (fStyleMade) DisposeStyleRecord(&style);
  CreateTextStyleRecord(font, &style);
  fStyleMade = true;
  FontInfo info{};
  GetStyleFontInfo(&style, &info);
  fontInfo[0] = info.ascent;
  fontInfo[1] = info.descent;
  fontInfo[2] = info.widMax;
  fontInfo[3] = info.leading;
  autoClose = NOTNIL(GetProto(RefVar(SymbolRef("pickAutoClose"))));
  RefVar markable(GetProto(RefVar(SymbolRef("pickItemsMarkable"))));
  const long leftMargin = RequiredInteger(this, "pickLeftMargin");
  const long markWidth = RequiredInteger(this, "pickMarkWidth");
  rightMargin = RequiredInteger(this, "pickRightMargin");
  topMargin = RequiredInteger(this, "pickTopMargin");
  bottomMargin = RequiredInteger(this, "pickBottomMargin");
  // 4.
  const auto slots = static_cast<size_t>(itemCount + 1);
  itemBottoms = reinterpret_cast<int32_t*>(NewPtrClear(static_cast<Size>(sizeof(int32_t) * slots)));
  itemWords = reinterpret_cast<int64_t*>(NewPtrClear(static_cast<Size>(sizeof(int64_t) * slots)));
  gridRecords =
      reinterpret_cast<PickGridInfo**>(NewPtrClear(static_cast<Size>(sizeof(PickGridInfo*) * slots)));
  if (itemBottoms == nullptr || itemWords == nullptr || gridRecords == nullptr) {
    // Releases whichever of the three allocations succeeded. `count` is still 0 here, so only the
    // first, cleared grid slot is visited.
    FreeItemArrays();
    Throw(pick_view::kOutOfMemoryName, const_cast<char*>("out of memory"), nullptr);
  }
  // Set only when all three arrays exist, and before GetKeyCommandInfo, which loops over it.
  count = itemCount;
  // 5.
  GetKeyCommandInfo();
  // Command characters share the line with the text, so the widest one is taken off first. This is
  // why key commands are collected before any item is measured.
  const long budget = RequiredInteger(this, "pickMaxWidth") - commandCharWidth;
  // 6.
  const bool commandKeyboard = gRootView != nullptr && gRootView->CommandKeyboardConnected();
  bool preselect = commandKeyboard && IsFrame(gVarFrame) &&
                   NOTNIL(GetFrameSlotRef(gVarFrame, SymbolRef("_hiliteMenuItem"))) && count > 0;
  bool preselected = false;
  pickStuff = PickStuff{-1, 0, {}, 0, 0};
  anyMark = false;
  // 7.
  long runningIndent = -1;
  // Indent and fixed height carry over from an item that sets them to those after it, until
  // another one does. -1 means that none has been set so far.
  long runningFixedHeight = -1;
  int64_t total = 0;
  long widest = 0;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(RefVar(items.Get()), k));
    // 7.1
    long indent = GetDisplayIndent(element);
    if (indent >= 0) runningIndent = indent;
    long fixedHeight = GetDisplayFixedHeight(element);
    if (fixedHeight >= 0) runningFixedHeight = fixedHeight;
    // 7.2
    unsigned char pickable = 1;
    unsigned short mark = 0;
    RefVar display(GetDisplayItem(k, &pickable, &mark));
    if (mark != 0) anyMark = true;
    uint64_t word = mark | (pickable != 0 ? kPickPickableBit : 0);
    long width = 0;
    long height = 0;
    PickGridInfo* grid = nullptr;
    if (IsString(display.Get())) {
      // 7.3
      TRichString rich(display);
      const long modifierWidth = GetKeyCommandModifierWidth(k);
      long textWidth = TextWidth(&rich, rich.TextCount(), &style);
      long length = rich.TextCount();
      width = modifierWidth + textWidth;
      if (budget - modifierWidth < width) {
        // The text is cut in a clone so that the string in the item itself stays whole.
        RefVar copy(Clone(display));
        StyledStrTruncate(copy, budget - modifierWidth, font);
        TRichString cut(copy);
        long cutLength = cut.TextCount();
        // The ellipsis is left out of the count and signalled by the negative sign instead. Text
        // cut to six letters and an ellipsis is stored as -6, and RealDraw then draws six
        // characters and adds the ellipsis itself.
        if (cutLength > 0 && cut.GetChar(cutLength - 1) == kEllipsisChar) --cutLength;
        length = -cutLength;
        width = budget;
      }
      word |= static_cast<uint64_t>(static_cast<int64_t>(length)) << kPickLengthShift;
      height = textItemHeight;
      long itemIndent = runningIndent >= 0 ? runningIndent : 0;
      RefVar icon(GetDisplayIcon(element));
      if (NOTNIL(icon.Get())) {
        Rect iconBounds = ItemBounds(icon, "bad pictBounds frame for icon");
        // An icon makes room for itself only when no indent is in force: one 16 pixels wide moves
        // the text 18 to the right. RealDraw repeats this rule, and the two must agree or the text
        // would not fit the measured width.
        if (runningIndent < 0) itemIndent = RectWidth(iconBounds) + kIconGap;
        height = std::max<long>(height, topMargin + RectHeight(iconBounds) + bottomMargin);
      }
      width += itemIndent;
    } else if (IsSymbol(display.Get())) {
      // 7.4
      height = kSeparatorHeight;
    } else if (IsFrame(display.Get()) &&
               (NOTNIL(Proto(display, "bits")) || NOTNIL(Proto(display, "colordata")) ||
                NOTNIL(Proto(display, "picture")))) {
      // 7.5
      Rect bounds = ItemBounds(display, "bad pictBounds frame");
      height = RectHeight(bounds) + topMargin + bottomMargin;
      width = RectWidth(bounds);
      grid = GetGridInfo(display, bounds);
    } else if (IsFrame(display.Get()) && NOTNIL(Proto(display, "strokelist"))) {
      // 7.6
      Rect bounds = ItemBounds(display, "bad strokeBounds frame");
      long strokeHeight = 0;
      StrokeItemSize(bounds, &width, &strokeHeight);
      height = topMargin + bottomMargin + strokeHeight;
    }
    // 7.8 The running total is kept in 32 bits, so that tall lists keep their rectangles.
    if (runningFixedHeight > 0 && !IsSymbol(display.Get())) height = runningFixedHeight;
    total += height;
    itemBottoms[k] = static_cast<int32_t>(std::clamp<int64_t>(total, 0, std::numeric_limits<int32_t>::max()));
    itemWords[k] = static_cast<int64_t>(word);
    gridRecords[k] = grid;
    widest = std::max(widest, width);
    // 7.9
    if (preselect && pickable != 0) {
      // The first pickable item is taken; for a grid the state selects the cell in row 0, column
      // 0.
      pickStuff = PickStuff{k, static_cast<uint8_t>(grid != nullptr ? 1 : 0), {}, 0, 0};
      preselect = false;
      preselected = true;
    }
  }
  // 8.
  if (commandKeyboard && NOTNIL(keyCommands.Get())) widest += commandCharWidth + 2;
  // 9.
  if (!anyMark) {
    textLeft = leftMargin;
    markLeft = leftMargin;
  } else {
    // Marks found in the items turn marking on for the view, but a value already in the slot is
    // kept.
    if (ISNIL(markable.Get())) SetContextSlot(RefVar(SymbolRef("pickItemsMarkable")), RefVar(TRUEREF));
    markLeft = leftMargin;
    textLeft = leftMargin + markWidth;
  }
  // 10.
  const long inset = FormatInset(GetProto(RefVar(SymbolRef("viewFormat"))));
  // 11.
  RefVar boundsFrame(GetProto(RefVar(SymbolRef("bounds"))));
  Rect anchor{};
  if (!IsFrame(boundsFrame.Get()) || !FromObject(boundsFrame, anchor)) ThrowMsg("bad bounds frame");
  Rect app{};
  GetAppAreaBounds(&app);
  Rect area = app;
  // The anchor's top left corner decides the area: inside the application area the list is kept
  // there, otherwise the whole screen is used.
  if (!PtInRect(Point{anchor.top, anchor.left}, &app)) {
    area = Rect{0, 0, static_cast<int16_t>(gRootView != nullptr ? gRootView->ScreenHeight() : 0),
                static_cast<int16_t>(gRootView != nullptr ? gRootView->ScreenWidth() : 0)};
  }
  Rect inner = area;
  InsetRect(&inner, static_cast<short>(inset), static_cast<short>(inset));
  // 12.
  int64_t h = total;
  // A list too tall for the area is cut to fit and scrolls. The right margin has to grow before
  // the width is computed below, so that the list widens for the arrows.
  if (h > RectHeight(inner)) {
    h = RectHeight(inner);
    RefVar scrollers(GetProto(RefVar(SymbolRef("scrollers"))));
    if (IsFrame(scrollers.Get())) {
      SetFrameSlot(scrollers, RefVar(SymbolRef("viewFlags")), RefVar(MAKEINT(kScrollersFlags)));
      rightMargin += kScrollArrowsWidth;
    }
  }
  const long w = static_cast<long>(std::min<int64_t>(textLeft + widest + rightMargin, RectWidth(inner)));
  // 13.
  Rect r{};
  bool flipped = false;
  bool placed = false;
  TView* infoView = InfoView(boundsFrame);
  if (ISNIL(Proto(boundsFrame, "info"))) {
    // Left edges are aligned unless the list would run over the right side, in which case right
    // edges are.
    if (anchor.left + w > inner.right) {
      r.right = anchor.right;
      r.left = Clamp16(anchor.right - w);
    } else {
      r.left = anchor.left;
      r.right = Clamp16(anchor.left + w);
    }
    // The list opens upward only if it would overrun the bottom and the anchor lies more than half
    // the inner height down. In an area from 0 to 300 without inset, an anchor at 250 with a list
    // 100 high gives 150 to 250.
    if (anchor.top + h > inner.bottom && anchor.top - area.top > RectHeight(inner) / 2) {
      r.bottom = anchor.top;
      r.top = Clamp16(anchor.top - h);
      flipped = true;
    } else {
      r.top = anchor.bottom;
      r.bottom = Clamp16(anchor.bottom + h);
    }
    placed = true;
  } else if (infoView != nullptr) {
    TView* window = infoView->GetWindowView();
    if (window != nullptr && (window->viewJustify & 0xF0) != 0) {
      Rect d{};
      SectRect(&area, &window->viewBounds, &d);
      r = Beside(anchor, w, static_cast<long>(h), d, inset, &flipped);
      // The first try uses only the part of the window inside the area. If the list does not fit
      // there, it is placed again below within the whole area.
      placed = Inside(r, d);
    }
  }
  if (!placed) r = Beside(anchor, w, static_cast<long>(h), area, inset, &flipped);
  // 14.
  if (RectWidth(r) > RectWidth(inner)) {
    r.left = inner.left;
    r.right = inner.right;
  } else if (r.left < inner.left) {
    OffsetRect(&r, static_cast<short>(inner.left - r.left), 0);
  } else if (r.right > inner.right) {
    OffsetRect(&r, static_cast<short>(-(r.right - inner.right)), 0);
  }
  if (RectHeight(r) > RectHeight(inner)) {
    r.top = inner.top;
    r.bottom = inner.bottom;
  } else if (r.top < inner.top) {
    OffsetRect(&r, 0, static_cast<short>(inner.top - r.top));
  } else if (r.bottom > inner.bottom) {
    OffsetRect(&r, 0, static_cast<short>(-(r.bottom - inner.bottom)));
  }
  // 15.
  OffsetRect(&r, static_cast<short>(-app.left), static_cast<short>(-app.top));
  // 16.
  if (flipped) SetContextSlot(RefVar(SymbolRef("viewEffect")), RefVar(MAKEINT(kFlippedEffect)));
  // The slot is written and its cached value dropped together; otherwise later reads could still
  // get the old bounds.
  SetContextSlot(RefVar(SymbolRef("viewBounds")), RefVar(ToObject(r)));
  InvalidateSlotCache(kCacheViewBounds);
  // 17. A page scroll that leaves the origin where it was ends the search.
  if (preselected) {
    Rect cell{};
    for (;;) {
      GetGridItemRect(&pickStuff, &cell);
      if (cell.top <= viewBounds.bottom) break;
      const long before = OriginY();
      // The 0 keeps pickStuff, which holds the preselection this loop is trying to bring into
      // view.
      Scroll(RefVar(SymbolRef("down")), 0);
      if (OriginY() == before) break;
    }
  }
}

// ----- Scrolling -----

void TPickView::Scroll(const RefVar& direction, unsigned char clear) {
  const int64_t height = viewBounds.bottom - viewBounds.top;
  const int64_t listHeight = count > 0 ? ItemBottom(static_cast<long>(count - 1)) : 0;
  const int64_t o = OriginY();
  int64_t origin = o;
  auto pageTo = [&](long item, int64_t c) {
    // An item at least as tall as the view is shown from its own top, so that paging does not land
    // in its middle; in other cases the plain page step c is used.
    return ItemBottom(item) - ItemTop(item) >= height ? -static_cast<int64_t>(ItemTop(item)) : c;
  };
  if (count > 0 && EQRef(direction.Get(), SymbolRef("up"))) {
    // Paging up stops at the top of the list: with a view 100 high, an origin of -250 goes to
    // -150, and one of -60 goes to 0. The loop then finds the last item starting at or above the
    // new top edge.
    const int64_t c = std::min<int64_t>(o + height, 0);
    long item = 0;
    for (long k = static_cast<long>(count - 1); k >= 1; --k) {
      if (ItemTop(k) + c <= 0) {
        item = k;
        break;
      }
    }
    origin = pageTo(item, c);
  } else if (count > 0 && EQRef(direction.Get(), SymbolRef("down"))) {
    const int64_t c = o - height;
    // A full page is still left below, so the origin moves by exactly one view height. With a list
    // of 500 and a view of 100, -100 goes to -200, as that is not below 100 - 500 = -400.
    if (c >= height - listHeight) {
      origin = c;
    } else {
      long item = static_cast<long>(count - 1);
      if (c >= 0 || count == 1) {
        item = 0;
      } else {
        for (long k = 0; k < count; ++k) {
          if (ItemBottom(k) >= -c) {
            item = k;
            break;
          }
        }
      }
      origin = pageTo(item, c);
    }
  }
  if (clear != 0) pickStuff = PickStuff{-1, 0, {}, 0, 0};
  Point current{};
  GetChildOrigin(&current);
  // Only the vertical origin changes; the horizontal one is passed back as it was.
  Point next{pick_view::Clamp16(origin), current.h};
  SetOrigin(next);
}

Ref TPickView::GetOverflows() {
  const long o = OriginY();
  const long listHeight = count > 0 ? ItemBottom(static_cast<long>(count - 1)) : 0;
  RefVar result(MakeArray(2));
  SetArraySlotRef(result, 0, RefVar(MAKEINT(o)));
  // The first number is the origin, zero or negative for what is hidden above; this one is what is
  // hidden below. A list of 300 in a view 100 high at origin -50 gives -50 and 150. A negative
  // second number means that there is room left over.
  SetArraySlotRef(result, 1, RefVar(MAKEINT(listHeight + viewBounds.top + o - viewBounds.bottom)));
  return result.Get();
}

// ----- Drawing -----

void TPickView::RealDraw(Rect&) {
  using namespace pick_view;
  const bool hints =
      gRootView != nullptr && gRootView->CommandKeyboardConnected() && NOTNIL(keyCommands.Get());
  const long ascent = static_cast<long>(fontInfo[0]);
  const long descent = static_cast<long>(fontInfo[1]);
  long runningIndent = -1;
  for (long k = 0; k < count; ++k) {
    RefVar element(GetArraySlotRef(RefVar(items.Get()), k));
    long indent = GetDisplayIndent(element);
    if (indent >= 0) runningIndent = indent;
    RefVar display(GetDisplayItem(k, nullptr, nullptr));
    PickStuff state{k, 0, {}, 0, 0};
    Rect r{};
    GetItemRect(&state, &r);
    const long t = r.top;
    const long b = r.bottom;
    // Centres the ascent and descent in the item, then shifts by the top margin less one. An item
    // from 20 to 36 with ascent 9, descent 3 and top margin 1 gives 1 + 9 + 22 - 1 = 31.
    const int64_t baseline = topMargin + ascent + ((t + b) - (ascent + descent)) / 2 - 1;
    // Zero means that the item takes no mark; separators leave it so.
    int64_t markBaseline = 0;
    const long left = viewBounds.left + static_cast<long>(textLeft);
    if (IsString(display.Get())) {
      long itemIndent = runningIndent >= 0 ? runningIndent : 0;
      RefVar icon(GetDisplayIcon(element));
      if (NOTNIL(icon.Get())) {
        Rect iconBounds = ItemBounds(icon, "bad pictBounds frame for icon");
        if (runningIndent < 0) itemIndent = RectWidth(iconBounds) + kIconGap;
        Rect into{static_cast<int16_t>(t), static_cast<int16_t>(left), static_cast<int16_t>(b),
                  Clamp16(left + RectWidth(iconBounds))};
        DrawPicture(icon, into, 6, 1);
      }
      TRichString rich(display);
      const long length = GetItemLength(k);
      // The stored length limits the text to what SetupForm found to fit. It is also held to the
      // string's present length, so that a string shortened since then is not read past its end.
      const long shown = std::min<long>(length < 0 ? -length : length, rich.TextCount());
      FPoint origin{static_cast<Fixed>((left + itemIndent) * 0x10000L),
                    static_cast<Fixed>(baseline * 0x10000L)};
      TextBoundsInfo bounds{};
      DrawRichString(&rich, 0, shown, &style, &origin, nullptr, &bounds);
      if (length < 0) {
        const UniChar ellipsis = kEllipsisChar;
        StyleRecord* styles[1] = {&style};
        // The ellipsis starts where the drawn text ended, using the width that DrawRichString
        // reported.
        FPoint after{origin.x + bounds.width, origin.y};
        DrawTextOnce(&ellipsis, 1, styles, nullptr, &after, nullptr, nullptr);
      }
      markBaseline = baseline;
    } else if (EQRef(display.Get(), SymbolRef("pickseparator"))) {
      PatternHandle saved = GetFgPattern();
      SetFgPattern(GetStdPattern(kGrayPattern));
      MoveTo(viewBounds.left + 1, t + 3);
      LineTo(viewBounds.right - 1, t + 3);
      SetFgPattern(saved);
    } else if (EQRef(display.Get(), SymbolRef("picksolidseparator"))) {
      PenState saved{};
      GetPenState(&saved);
      SetFgPattern(GetStdPattern(kBlackPattern));
      // The pen is two pixels high, so the line covers t + 3 and t + 4. The saved pen state brings
      // back both the size and the pattern.
      PenSize(1, 2);
      MoveTo(viewBounds.left, t + 3);
      LineTo(viewBounds.right - 1, t + 3);
      SetPenState(&saved);
    } else if (IsFrame(display.Get())) {
      // A rectangle without extent, giving only the top left position for the picture.
      const Rect at{Clamp16(t + topMargin), static_cast<int16_t>(left), Clamp16(t + topMargin),
                    static_cast<int16_t>(left)};
      if (NOTNIL(Proto(display, "bits")) || NOTNIL(Proto(display, "colordata"))) {
        DrawPicture(display, at, 0, 1);
      } else if (NOTNIL(Proto(display, "picture"))) {
        DrawPicture(RefVar(Proto(display, "picture")), at, 0, 1);
      } else if (NOTNIL(Proto(display, "strokelist"))) {
        // The strokes belong to the recognition framework, which draws them when it is there; the
        // bounds are checked all the same.
        ItemBounds(display, "bad strokeBounds frame");
      }
      // Places the mark beside the middle of the picture: from 20 to 60 with ascent 10, the
      // baseline is 20 + 20 + 5 = 45.
      markBaseline = t + (b - t) / 2 + ascent / 2;
    }
    unsigned short mark = 0;
    GetItemFlags(&state, nullptr, &mark);
    // The mask drops bit 0x20, so a space counts as no mark, just like 0. Such an item still keeps
    // the mark column, as SetupForm counts a space in anyMark.
    if (anyMark && (mark & 0xFFDF) != 0 && markBaseline != 0) {
      const UniChar markChar = mark;
      StyleRecord* styles[1] = {&style};
      FPoint origin{static_cast<Fixed>((viewBounds.left + markLeft) * 0x10000L),
                    static_cast<Fixed>(markBaseline * 0x10000L)};
      DrawTextOnce(&markChar, 1, styles, nullptr, &origin, nullptr, nullptr);
    }
    if (hints) {
      RefVar command(GetKeyCommand(k));
      UniChar shown = IsFrame(command.Get()) ? static_cast<UniChar>(GetDisplayCmdChar(command)) : 0;
      if (shown != 0) {
        UppercaseText(&shown, 1);
        StyleRecord* styles[1] = {&style};
        // Hints share one left edge, set by the widest command character and the right margin.
        // With a right edge of 150, a width of 8 and a margin of 6, they start at 136.
        FPoint origin{static_cast<Fixed>((viewBounds.right - (commandCharWidth + rightMargin)) * 0x10000L),
                      static_cast<Fixed>(baseline * 0x10000L)};
        DrawTextOnce(&shown, 1, styles, nullptr, &origin, nullptr, nullptr);
      }
    }
  }
  // Done last, because inverting works on the pixels already drawn; items drawn afterwards would
  // spoil the highlight.
  InvertItem(&pickStuff);
}

void RegisterPickViewClass() {
  RegisterViewClass(kPickViewClass, [] { return static_cast<TView*>(new TPickView); });
}
