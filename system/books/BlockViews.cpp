// Block views. The templates are new frames each time; a text block that shows the whole of its item's
// string shares the string, a split item gets a copy of its own characters (copied out of the heap
// before the new string is allocated, since allocation may move it).
#include "system/books/BlockViews.h"

#include <algorithm>
#include <string>

#include "interpreter/NativeArguments.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "objects/ROMMagicPointerIndices.h"
#include "objects/Symbols.h"
#include "system/books/BookSlots.h"
#include "system/books/Librarian.h"

// The slot's value when the frame has it (NIL counts as absent), else the default.
static long BlockInteger(const RefVar& frame, const char* name, long otherwise) {
  if (!BookHasSlot(frame, name)) return otherwise;
  RefVar value(BookSlot(frame, name));
  return ISNIL(value.Get()) ? otherwise : IntegerArgument(value);
}

static bool IsOfClass(const RefVar& value, const char* className) {
  if (!ISREALPTR(value.Get())) return false;
  RefVar cls(Intern(className));
  return ClassOf(value) == cls.Get();
}

// A bounds frame {top, left, bottom, right} where a TRUE top and left stand for an origin of 0.
static Ref OriginBounds(long bottom, long right) {
  RefVar bounds(AllocateFrame());
  BookPut(bounds, "top", RefVar(TRUEREF));
  BookPut(bounds, "left", RefVar(TRUEREF));
  BookPutInteger(bounds, "bottom", bottom);
  BookPutInteger(bounds, "right", right);
  return bounds;
}

// Sets each symbol of a `scripts` array (alternating symbols and values) to the value after it.
static void SetScriptPairs(const RefVar& target, const RefVar& scripts) {
  if (!IsArray(scripts)) return;
  const long count = Length(scripts);
  for (long k = 0; k + 1 < count; k += 2) {
    RefVar tag(GetArraySlotRef(scripts.Get(), k));
    RefVar value(GetArraySlotRef(scripts.Get(), k + 1));
    if (IsSymbol(tag)) SetFrameSlot(target, tag, value);
  }
}

void BlockBounds(const RefVar& bounds, Rect* rect) {
  const long left = IntegerArgument(RefVar(GetArraySlotRef(bounds.Get(), 0)));
  const long top = IntegerArgument(RefVar(GetArraySlotRef(bounds.Get(), 1)));
  const long right = IntegerArgument(RefVar(GetArraySlotRef(bounds.Get(), 2)));
  const long bottom = IntegerArgument(RefVar(GetArraySlotRef(bounds.Get(), 3)));
  rect->left = static_cast<int16_t>(left);
  rect->top = static_cast<int16_t>(top);
  rect->right = static_cast<int16_t>(right);
  rect->bottom = static_cast<int16_t>(bottom);
}

// A picture binary begins with its size word and then its frame rectangle:
//
//   offset 0  2 bytes  size (not read here)
//   offset 2  2 bytes  top     big-endian, signed
//   offset 4  2 bytes  left
//   offset 6  2 bytes  bottom
//   offset 8  2 bytes  right
void PictureBounds(const RefVar& data, Rect* rect) {
  *rect = Rect{0, 0, 0, 0};
  if (IsOfClass(data, "picture") && IsBinary(data)) {
    if (Length(data) < 10) return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(BinaryData(data.Get()));
    auto word = [bytes](int at) { return static_cast<int16_t>((bytes[at] << 8) | bytes[at + 1]); };
    rect->top = word(2);
    rect->left = word(4);
    rect->bottom = word(6);
    rect->right = word(8);
    return;
  }
  if (BookHasSlot(data, "bits")) {
    RefVar bounds(BookSlot(data, "bounds"));
    rect->left = static_cast<int16_t>(IntegerArgument(RefVar(BookSlot(bounds, "left"))));
    rect->top = static_cast<int16_t>(IntegerArgument(RefVar(BookSlot(bounds, "top"))));
    rect->right = static_cast<int16_t>(IntegerArgument(RefVar(BookSlot(bounds, "right"))));
    rect->bottom = static_cast<int16_t>(IntegerArgument(RefVar(BookSlot(bounds, "bottom"))));
  }
}

// Style runs (pairs of run length and style) cut to begin at offset: runs that end at or before it
// are dropped, the run that holds it is shortened, later runs are copied.
static Ref CutStyleRuns(const RefVar& styles, long offset) {
  RefVar cut(MakeArray(0));
  const long count = Length(styles);
  long end = 0;
  for (long k = 0; k + 1 < count; k += 2) {
    const long length = IntegerArgument(RefVar(GetArraySlotRef(styles.Get(), k)));
    RefVar style(GetArraySlotRef(styles.Get(), k + 1));
    end += length;
    if (end <= offset) continue;
    const long kept = end - offset < length ? end - offset : length;
    AddArraySlot(cut, RefVar(MAKEINT(kept)));
    AddArraySlot(cut, style);
  }
  return cut;
}

Ref MakeBlockView(const RefVar& blocks, const RefVar& munge, long index, bool noScrollers) {
  // 1. The block and its item.
  RefVar block(GetArraySlotRef(blocks.Get(), index));
  RefVar item(BookSlot(block, "item"));
  if (NOTNIL(munge.Get())) {
    RefVar args(MakeArray(1));
    SetArraySlotRef(args.Get(), 0, item.Get());
    item = DoBlock(munge, args);
  }
  // 2. The data and the characters shown. The range is clamped to the string so that no character
  // outside it is ever copied.
  RefVar data(BookSlot(item, "data"));
  const bool isString = IsOfClass(data, "string") && IsBinary(data);
  const long full = IsBinary(data) ? std::max(0L, (Length(data) - 2) / 2) : 0;
  long shown = BlockInteger(block, "datalen", full);
  long offset = BlockInteger(block, "dataoffset", 0);
  if (isString) {
    offset = std::clamp(offset, 0L, full);
    shown = std::clamp(shown, 0L, full - offset);
  }
  // 3. The template and the edge width.
  RefVar view(AllocateFrame());
  BookPut(view, "item", item);
  const long edge = BlockInteger(item, "edgeWidth", 1);
  // 4 to 7. The look, the edges and the format.
  long look = 0;
  long format = 0;
  if (BookHasSlot(item, "look")) {
    look = IntegerArgument(RefVar(BookSlot(item, "look")));
    const long edges = look & kLookEdges;
    const long shadow = (look & kLookShadowBits) != 0 ? kBlockFormatShadow : 0;
    if (edges == 0) {
      format = shadow;
    } else if (edges == kLookEdges) {
      format = kBlockFormatFramed + edge * 256 + shadow;
    } else {
      RefVar drawer(BookROMObject(kROMIndex_edgedrawer));
      BookPut(view, "viewDrawScript", drawer);
      BookPutInteger(view, "edgeWidth", edge);
      BookPutInteger(view, "drawPenSizeX", edge);
      BookPutInteger(view, "drawPenSizeY", edge);
      if (shown < full) {
        if (offset == 0)
          look &= ~kLookBottomEdge;
        else if (offset + shown + 1 == full)
          look &= ~kLookTopEdge;
        else
          look &= ~(kLookTopEdge | kLookBottomEdge);
      }
      BookPutInteger(view, "look", look);
      format = shadow;
    }
    if ((look & kLookTransferBits) != 0) {
      BookPutInteger(view, "viewTransferMode", kBlockTransferMode);
      format |= kBlockFormatTransfer;
    }
    if (format != 0) BookPutInteger(view, "viewFormat", format);
  }
  // 8. The bounds, moved in on each side that has an edge.
  RefVar bounds(BookSlot(block, "bounds"));
  Rect r{};
  BlockBounds(bounds, &r);
  long left = r.left, top = r.top, right = r.right, bottom = r.bottom;
  const long edges = look & kLookEdges;
  if (edges != 0) {
    if ((edges & kLookLeftEdge) != 0) left += edge + 1;
    if ((edges & kLookTopEdge) != 0) top += edge + 1;
    if ((edges & kLookRightEdge) != 0) right -= edge + 2;
    if ((edges & kLookBottomEdge) != 0) bottom -= edge + 1;
  }
  {
    RefVar viewBounds(AllocateFrame());
    BookPutInteger(viewBounds, "left", left);
    BookPutInteger(viewBounds, "top", top);
    BookPutInteger(viewBounds, "right", right);
    BookPutInteger(viewBounds, "bottom", bottom);
    BookPut(view, "viewBounds", viewBounds);
  }
  // 9. The kind.
  enum class Kind { kNone, kForm, kText, kPicture };
  Kind kind;
  if (BookHasSlot(item, "type"))
    kind = BookSlot(item, "type") == RefVar(Intern("form")).Get() ? Kind::kForm : Kind::kNone;
  else
    kind = isString ? Kind::kText : Kind::kPicture;
  const long flags = BlockInteger(item, "flags", 0);
  const long layout = BlockInteger(item, "layout", 0);
  // 10. The justification of text and pictures.
  if (kind == Kind::kText || kind == Kind::kPicture) {
    RefVar justify(BookHasSlot(item, "viewJustify") ? BookSlot(item, "viewJustify") : NILREF);
    if (NOTNIL(justify.Get()))
      BookPut(view, "viewJustify", justify);
    else
      BookPutInteger(view, "viewJustify", (layout & kItemLayoutCentred) != 0 ? 2 : 0);
  }
  if (kind == Kind::kForm) {
    // 11. A form is the book's own template.
    BookPut(view, "_proto", data);
  } else if (kind == Kind::kText) {
    // 12. Text.
    BookPut(view, "_proto", RefVar(BookROMObject(kROMIndex_canonicaltextblock)));
    if (offset == 0 && shown == full) {
      BookPut(view, "text", data);
    } else {
      const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(data.Get())) + offset;
      std::u16string copy(reinterpret_cast<const char16_t*>(characters), static_cast<size_t>(shown));
      BookPut(view, "text", RefVar(MakeString(reinterpret_cast<const UniChar*>(copy.c_str()), shown)));
    }
    RefVar styles(BookHasSlot(item, "styles") ? BookSlot(item, "styles") : NILREF);
    if (ISNIL(styles.Get()) && BookHasSlot(item, "viewFont"))
      BookPut(view, "viewFont", RefVar(BookSlot(item, "viewFont")));
    if (NOTNIL(styles.Get()))
      BookPut(view, "styles", offset == 0 ? styles : RefVar(CutStyleRuns(styles, offset)));
    RefVar tabs(BookHasSlot(item, "tabs") ? BookSlot(item, "tabs") : NILREF);
    if (NOTNIL(tabs.Get())) BookPut(view, "tabs", tabs);
  } else if (kind == Kind::kPicture) {
    // 13. A picture, scrolling when it is larger than its block.
    Rect picture{};
    PictureBounds(data, &picture);
    const long blockWidth = long{r.right} - r.left, blockHeight = long{r.bottom} - r.top;
    const long pictureWidth = long{picture.right} - picture.left;
    const long pictureHeight = long{picture.bottom} - picture.top;
    if (!noScrollers && (flags & kItemFlagNoScrollers) == 0 &&
        (pictureWidth > blockWidth || pictureHeight > blockHeight)) {
      BookPut(view, "_proto", RefVar(BookROMObject(kROMIndex_canonicalscroller)));
      RefVar scrollee(AllocateFrame());
      BookPut(scrollee, "_proto", RefVar(BookROMObject(kROMIndex_canonicalscrollee)));
      BookPut(scrollee, "icon", data);
      BookPut(scrollee, "viewBounds", RefVar(OriginBounds(blockHeight, blockWidth)));
      BookPutInteger(scrollee, "viewFormat", format);
      BookPut(scrollee, "dataBounds", RefVar(OriginBounds(pictureHeight, pictureWidth)));
      RefVar compass(AllocateFrame());
      BookPut(compass, "_proto", RefVar(BookROMObject(kROMIndex_canonicalcompass)));
      RefVar delta(BookHasSlot(item, "scrollDelta") ? BookSlot(item, "scrollDelta") : NILREF);
      if (NOTNIL(delta.Get())) BookPut(compass, "scrollDelta", delta);
      RefVar children(AllocateArray(RefVar(Intern("viewChildren")), 2));
      SetArraySlotRef(children.Get(), 0, scrollee.Get());
      SetArraySlotRef(children.Get(), 1, compass.Get());
      BookPut(view, "viewChildren", children);
    } else {
      BookPutInteger(view, "viewClass", kPictureViewClassNumber);
      BookPutInteger(view, "viewFlags", kPlainPictureViewFlags);
      BookPut(view, "icon", data);
    }
  }
  // 14. The item's scripts and related items.
  if (BookHasSlot(item, "scripts")) SetScriptPairs(view, RefVar(BookSlot(item, "scripts")));
  if (BookHasSlot(item, "related")) BookPut(view, "related", RefVar(BookSlot(item, "related")));
  return view;
}
