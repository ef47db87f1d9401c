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
#include "system/books/Librarian.h"

static Ref BlockSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return GetFrameSlotRef(frame.Get(), tag.Get());
}

static bool BlockHasSlot(const RefVar& frame, const char* name) {
  RefVar tag(Intern(name));
  return IsFrame(frame) && FrameHasSlotRef(frame.Get(), tag.Get()) != 0;
}

// The slot's value when the frame has it (NIL counts as absent), else the default.
static long BlockInteger(const RefVar& frame, const char* name, long otherwise) {
  if (!BlockHasSlot(frame, name)) return otherwise;
  RefVar value(BlockSlot(frame, name));
  return ISNIL(value.Get()) ? otherwise : IntegerArgument(value);
}

static void BlockPut(const RefVar& frame, const char* name, const RefVar& value) {
  RefVar tag(Intern(name));
  SetFrameSlot(frame, tag, value);
}

static void BlockPutInteger(const RefVar& frame, const char* name, long value) {
  BlockPut(frame, name, RefVar(MAKEINT(value)));
}

static bool IsOfClass(const RefVar& value, const char* className) {
  if (!ISREALPTR(value.Get())) return false;
  RefVar cls(Intern(className));
  return ClassOf(value) == cls.Get();
}

// A bounds frame {top, left, bottom, right} where a TRUE top and left stand for an origin of 0.
static Ref OriginBounds(long bottom, long right) {
  RefVar bounds(AllocateFrame());
  BlockPut(bounds, "top", RefVar(TRUEREF));
  BlockPut(bounds, "left", RefVar(TRUEREF));
  BlockPutInteger(bounds, "bottom", bottom);
  BlockPutInteger(bounds, "right", right);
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
  if (BlockHasSlot(data, "bits")) {
    RefVar bounds(BlockSlot(data, "bounds"));
    rect->left = static_cast<int16_t>(IntegerArgument(RefVar(BlockSlot(bounds, "left"))));
    rect->top = static_cast<int16_t>(IntegerArgument(RefVar(BlockSlot(bounds, "top"))));
    rect->right = static_cast<int16_t>(IntegerArgument(RefVar(BlockSlot(bounds, "right"))));
    rect->bottom = static_cast<int16_t>(IntegerArgument(RefVar(BlockSlot(bounds, "bottom"))));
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
  RefVar item(BlockSlot(block, "item"));
  if (NOTNIL(munge.Get())) {
    RefVar args(MakeArray(1));
    SetArraySlotRef(args.Get(), 0, item.Get());
    item = DoBlock(munge, args);
  }
  // 2. The data and the characters shown. The range is clamped to the string so that no character
  // outside it is ever copied.
  RefVar data(BlockSlot(item, "data"));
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
  BlockPut(view, "item", item);
  const long edge = BlockInteger(item, "edgeWidth", 1);
  // 4 to 7. The look, the edges and the format.
  long look = 0;
  long format = 0;
  if (BlockHasSlot(item, "look")) {
    look = IntegerArgument(RefVar(BlockSlot(item, "look")));
    const long edges = look & kLookEdges;
    const long shadow = (look & kLookShadowBits) != 0 ? kBlockFormatShadow : 0;
    if (edges == 0) {
      format = shadow;
    } else if (edges == kLookEdges) {
      format = kBlockFormatFramed + edge * 256 + shadow;
    } else {
      RefVar drawer(BookROMObject(kROMIndex_edgedrawer));
      BlockPut(view, "viewDrawScript", drawer);
      BlockPutInteger(view, "edgeWidth", edge);
      BlockPutInteger(view, "drawPenSizeX", edge);
      BlockPutInteger(view, "drawPenSizeY", edge);
      if (shown < full) {
        if (offset == 0)
          look &= ~kLookBottomEdge;
        else if (offset + shown + 1 == full)
          look &= ~kLookTopEdge;
        else
          look &= ~(kLookTopEdge | kLookBottomEdge);
      }
      BlockPutInteger(view, "look", look);
      format = shadow;
    }
    if ((look & kLookTransferBits) != 0) {
      BlockPutInteger(view, "viewTransferMode", kBlockTransferMode);
      format |= kBlockFormatTransfer;
    }
    if (format != 0) BlockPutInteger(view, "viewFormat", format);
  }
  // 8. The bounds, moved in on each side that has an edge.
  RefVar bounds(BlockSlot(block, "bounds"));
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
    BlockPutInteger(viewBounds, "left", left);
    BlockPutInteger(viewBounds, "top", top);
    BlockPutInteger(viewBounds, "right", right);
    BlockPutInteger(viewBounds, "bottom", bottom);
    BlockPut(view, "viewBounds", viewBounds);
  }
  // 9. The kind.
  enum class Kind { kNone, kForm, kText, kPicture };
  Kind kind;
  if (BlockHasSlot(item, "type"))
    kind = BlockSlot(item, "type") == RefVar(Intern("form")).Get() ? Kind::kForm : Kind::kNone;
  else
    kind = isString ? Kind::kText : Kind::kPicture;
  const long flags = BlockInteger(item, "flags", 0);
  const long layout = BlockInteger(item, "layout", 0);
  // 10. The justification of text and pictures.
  if (kind == Kind::kText || kind == Kind::kPicture) {
    RefVar justify(BlockHasSlot(item, "viewJustify") ? BlockSlot(item, "viewJustify") : NILREF);
    if (NOTNIL(justify.Get()))
      BlockPut(view, "viewJustify", justify);
    else
      BlockPutInteger(view, "viewJustify", (layout & kItemLayoutCentred) != 0 ? 2 : 0);
  }
  if (kind == Kind::kForm) {
    // 11. A form is the book's own template.
    BlockPut(view, "_proto", data);
  } else if (kind == Kind::kText) {
    // 12. Text.
    BlockPut(view, "_proto", RefVar(BookROMObject(kROMIndex_canonicaltextblock)));
    if (offset == 0 && shown == full) {
      BlockPut(view, "text", data);
    } else {
      const auto* characters = reinterpret_cast<const UniChar*>(BinaryData(data.Get())) + offset;
      std::u16string copy(reinterpret_cast<const char16_t*>(characters), static_cast<size_t>(shown));
      BlockPut(view, "text", RefVar(MakeString(reinterpret_cast<const UniChar*>(copy.c_str()), shown)));
    }
    RefVar styles(BlockHasSlot(item, "styles") ? BlockSlot(item, "styles") : NILREF);
    if (ISNIL(styles.Get()) && BlockHasSlot(item, "viewFont"))
      BlockPut(view, "viewFont", RefVar(BlockSlot(item, "viewFont")));
    if (NOTNIL(styles.Get()))
      BlockPut(view, "styles", offset == 0 ? styles : RefVar(CutStyleRuns(styles, offset)));
    RefVar tabs(BlockHasSlot(item, "tabs") ? BlockSlot(item, "tabs") : NILREF);
    if (NOTNIL(tabs.Get())) BlockPut(view, "tabs", tabs);
  } else if (kind == Kind::kPicture) {
    // 13. A picture, scrolling when it is larger than its block.
    Rect picture{};
    PictureBounds(data, &picture);
    const long blockWidth = long{r.right} - r.left, blockHeight = long{r.bottom} - r.top;
    const long pictureWidth = long{picture.right} - picture.left;
    const long pictureHeight = long{picture.bottom} - picture.top;
    if (!noScrollers && (flags & kItemFlagNoScrollers) == 0 &&
        (pictureWidth > blockWidth || pictureHeight > blockHeight)) {
      BlockPut(view, "_proto", RefVar(BookROMObject(kROMIndex_canonicalscroller)));
      RefVar scrollee(AllocateFrame());
      BlockPut(scrollee, "_proto", RefVar(BookROMObject(kROMIndex_canonicalscrollee)));
      BlockPut(scrollee, "icon", data);
      BlockPut(scrollee, "viewBounds", RefVar(OriginBounds(blockHeight, blockWidth)));
      BlockPutInteger(scrollee, "viewFormat", format);
      BlockPut(scrollee, "dataBounds", RefVar(OriginBounds(pictureHeight, pictureWidth)));
      RefVar compass(AllocateFrame());
      BlockPut(compass, "_proto", RefVar(BookROMObject(kROMIndex_canonicalcompass)));
      RefVar delta(BlockHasSlot(item, "scrollDelta") ? BlockSlot(item, "scrollDelta") : NILREF);
      if (NOTNIL(delta.Get())) BlockPut(compass, "scrollDelta", delta);
      RefVar children(AllocateArray(RefVar(Intern("viewChildren")), 2));
      SetArraySlotRef(children.Get(), 0, scrollee.Get());
      SetArraySlotRef(children.Get(), 1, compass.Get());
      BlockPut(view, "viewChildren", children);
    } else {
      BlockPutInteger(view, "viewClass", kPictureViewClassNumber);
      BlockPutInteger(view, "viewFlags", kPlainPictureViewFlags);
      BlockPut(view, "icon", data);
    }
  }
  // 14. The item's scripts and related items.
  if (BlockHasSlot(item, "scripts")) SetScriptPairs(view, RefVar(BlockSlot(item, "scripts")));
  if (BlockHasSlot(item, "related")) BlockPut(view, "related", RefVar(BlockSlot(item, "related")));
  return view;
}
