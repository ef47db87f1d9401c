// The styled-text view and the clipboard: the drag items of the selection (runs of text gathered into
// one item, each picture an item of its own), copying them to a new clipboard, cutting, clearing,
// pasting every item of the root view's clipboard in turn through one undoable command, and the data
// a drop target asks this view for.
#include <algorithm>
#include <memory>

#include "graphics/Blitter.h"
#include "graphics/GrafPorts.h"
#include "graphics/PixelMaps.h"
#include "graphics/Shapes.h"
#include "interpreter/ScriptCalls.h"
#include "objects/ArraySlots.h"
#include "objects/Cloning.h"
#include "objects/FrameMaps.h"
#include "objects/Objects.h"
#include "text/engine/TXCommand.h"
#include "text/engine/TXContainer.h"
#include "text/engine/TXErrors.h"
#include "text/engine/TXGraphicsRun.h"
#include "text/engine/TXVeltContainer.h"
#include "text/view/TXRulerBar.h"
#include "text/view/TXView.h"
#include "views/classes/Bits.h"
#include "views/classes/Clipboard.h"
#include "views/core/Application.h"
#include "views/core/DragAndDrop.h"
#include "views/core/RootView.h"
#include "views/core/ViewErrors.h"
#include "views/paragraph/Rerecognition.h"

namespace {

// The types a styled-text view takes from drops and clipboards, in the order it asks for them.
Ref SupportedDropTypes() {
  // The order matters: `DoMainAction` tries these from first to last and keeps the first that
  // yields data, so an item offering both text and a picture is pasted as text.
  RefVar types(MakeArray(0));
  for (const char* name : {"text", "shape", "polygon", "ink", "picture"})
    AddArraySlot(types, RefVar(Intern(name)));
  return types.Get();
}

// What a drag item remembers of its source: start offset, length and view-relative bounds, in this
// order. `GetDropData` reads the three slots back by index.
Ref DragReference(long start, long length, const Rect& bounds) {
  RefVar reference(MakeArray(3));
  SetArraySlotRef(reference.Get(), 0, MAKEINT(start));
  SetArraySlotRef(reference.Get(), 1, MAKEINT(length));
  SetArraySlotRef(reference.Get(), 2, RefVar(ToObject(bounds)).Get());
  return reference.Get();
}

// The view's data of one type for a clipboard item, as a replacement frame; NIL when none.
Ref FixupDropData(const RefVar& type, const RefVar& data) {
  if (ISNIL(data.Get())) return NILREF;
  // Dropped text may hold ink words among its styles: they go in as the text recognised from them.
  if (type.Get() == Intern("text"))
    return IsFrame(data) ? RecognizeTextInStyles(data, RefVar(NILREF)) : data.Get();
  RefVar shape;
  // A shape arrives in a frame and is taken from its slot. Polygon, ink and picture go through the
  // script function `ConvertDropToShape`, called only when it is defined.
  if (type.Get() == Intern("shape")) {
    shape = IsFrame(data) ? GetFrameSlotRef(data.Get(), RefVar(Intern("shape")).Get()) : NILREF;
  } else {
    RefVar convert(Intern("ConvertDropToShape"));
    if (NOTNIL(GlobalFunctionLookup(convert.Get()))) shape = VSCallGlobalFn(convert, type, data);
  }
  // A clone, because the prototype is shared and the shape is written into this frame.
  RefVar run(TXCloneROMFrame("txgraphicsrunprototype"));
  SetFrameSlot(run, RefVar(Intern("shape")), shape);
  return run.Get();
}

}  // namespace

// The paste command: each item of the root view's clipboard replaces the command's range in turn, the
// next following the one before.
class TXVeltPasteCommand : public TXReplaceTextCommand {
 public:
  // Nothing may leave this method as an exception: the engine expects a result code, so a throw
  // from scripts, clipboard or containers is caught and turned into one.
  long DoMainAction() override {
    long result = 0;
    TExceptionHandler handler;
    Exception* failure = handler.Run([&] {
      TView* clipboard = gRootView != nullptr ? gRootView->GetClipboard() : nullptr;
      if (clipboard == nullptr) return;
      TDragInfo info(0);
      static_cast<TClipboard*>(clipboard)->GetClipboardDataInfo(&info);
      RefVar supported(SupportedDropTypes());
      // Stops at the first item the engine refuses; items already inserted are not taken out here.
      for (long i = 0; i < info.Count() && result == 0; ++i) {
        RefVar frame;
        // Asks for each supported type in turn and ends as soon as one gives a usable frame. Data
        // that `FixupDropData` turns into nil lets the search go on.
        for (long t = 0; t < Length(supported) && ISNIL(frame.Get()); ++t) {
          RefVar type(GetArraySlotRef(supported.Get(), t));
          RefVar data(clipboard->GetDropData(type, RefVar(info.GetItemDragRef(i))));
          if (NOTNIL(data.Get())) frame = FixupDropData(type, data);
        }
        if (ISNIL(frame.Get())) continue;
        TXVeltContainer container(frame);
        TXReplaceParams params;
        // No plain characters are passed; the text comes from the container, which lives on the
        // stack and so is valid just for this `ReplaceRange`.
        params.Set(static_cast<unsigned short*>(nullptr), 0);
        params.container = &container;
        params.types = static_cast<unsigned char>(container.GetAvailTypes() & kTXImportAll);
        // Read again for every item: the first replaces the user's selection, and the next goes
        // where that replacement left the selection. A range kept from before the loop would be
        // out of date after one item.
        const TXOffsetRange range = fRoot->Hilite()->Range();
        result = fRoot->ReplaceRange(range.start.offset, range.end.offset, &params);
      }
    });
    // The exception's data carries the error code. A zero there would read as success, so it
    // becomes `kTXErrInconsistent`.
    if (failure != nullptr)
      result = reinterpret_cast<intptr_t>(failure->data) != 0
                   ? static_cast<long>(reinterpret_cast<intptr_t>(failure->data))
                   : kTXErrInconsistent;
    return result;
  }
};

void TXView::AddTextDragItem(TDragInfo* info, long start, long length, long* count) {
  Rect bounds = GetHiliteBounds();
  const long end = start + length;
  long height = 0;
  Point top = CharToPoint(TXOffsetPos{start, 0}, &height);
  // When the text starts with a return, the position after it is measured and raised by one line.
  // If that position is at 52 with a height of 12, the top becomes 40.
  if (length > 0 && fEngine->GetChars()->GetChar(start) == kTXReturnChar) {
    top = CharToPoint(TXOffsetPos{start + 1, 0}, &height);
    top.v = static_cast<int16_t>(top.v - height);
  }
  long endHeight = 0;
  Point bottom = CharToPoint(TXOffsetPos{end, 1}, &endHeight);
  // When the text ends with a return, the return itself is measured and moved down by one line. At
  // 40 with a height of 12, `bottom.v` becomes 52 and the box ends at 64.
  if (length > 0 && fEngine->GetChars()->GetChar(end - 1) == kTXReturnChar) {
    bottom = CharToPoint(TXOffsetPos{end - 1, 0}, &endHeight);
    bottom.v = static_cast<int16_t>(bottom.v + endHeight);
  }
  bounds.top = top.v;
  bounds.bottom = static_cast<int16_t>(bottom.v + endHeight);
  // Both ends on one line: the box runs from the first character to the last. Over several lines
  // it keeps the left and right of the whole hilite.
  if (top.v == bottom.v) {
    bounds.left = top.h;
    bounds.right = bottom.h;
  }
  // Drag bounds are relative to the view: a left edge of 60 in a view that starts at 50 is stored
  // as 10.
  OffsetRect(&bounds, static_cast<int16_t>(-viewBounds.left), static_cast<int16_t>(-viewBounds.top));
  info->AddDragItem(RefVar(Intern("text")), RefVar(DragReference(start, length, bounds)), RefVar(NILREF));
  ++*count;
}

long TXView::GetDragInfo(TDragInfo* info) {
  if (fEngine == nullptr) return 0;
  const TXOffsetRange selection = fEngine->Hilite()->Range();
  // The iterator gets the address of this copy, so the walk below can rely on `selection` staying
  // as it was read.
  TXOffsetRange range = selection;
  std::unique_ptr<TXObjectIterator> runs(fEngine->GetHiliteRangeRuns(&range));
  if (runs == nullptr) return 0;
  long count = 0;
  // The start of the text gathered so far, or -1 when none is pending. With selection 5 to 30 over
  // text to 20, a picture at 20 and text from 21, the items are text 5 (length 15), the picture,
  // and text 21 (length 9).
  long textStart = -1;
  for (long at = selection.start.offset; at < selection.end.offset && runs->Object() != nullptr;) {
    auto* run = static_cast<TXRun*>(runs->Object());
    // The last run may reach past the selection, so its end is cut to the selection's.
    const long runEnd = std::min(selection.end.offset, runs->Offset() + runs->Length());
    if (run->IsTextRun()) {
      if (textStart < 0) textStart = at;
    } else {
      // Pending text is added before the picture, which keeps the items in document order. Pasting
      // inserts them in that order.
      if (textStart >= 0) AddTextDragItem(info, textStart, at - textStart, &count);
      textStart = -1;
      long height = 0;
      Point from = CharToPoint(TXOffsetPos{at, 0}, &height);
      long endHeight = 0;
      Point to = CharToPoint(TXOffsetPos{runEnd, 1}, &endHeight);
      Rect bounds{from.v, from.h, static_cast<int16_t>(to.v + endHeight), to.h};
      OffsetRect(&bounds, static_cast<int16_t>(-viewBounds.left), static_cast<int16_t>(-viewBounds.top));
      RefVar types(MakeArray(2));
      SetArraySlotRef(types.Get(), 0, RefVar(Intern("shape")).Get());
      SetArraySlotRef(types.Get(), 1, RefVar(Intern("picture")).Get());
      info->AddDragItem(types, RefVar(DragReference(at, runEnd - at, bounds)),
                        RefVar(TXROMObject("drawingname")));
      ++count;
    }
    at = runEnd;
    runs->SetOffset(at);
  }
  // Text that reaches the end of the selection meets no picture to flush it, so it is added here.
  if (textStart >= 0) AddTextDragItem(info, textStart, selection.end.offset - textStart, &count);
  return count;
}

Rect TXView::GetHiliteBounds() {
  Rect bounds{0, 0, 0, 0};
  if (fEngine == nullptr) return bounds;
  RgnHandle region = fEngine->Hilite()->GetHiliteRgn(0, 0);
  if (region == nullptr) return bounds;
  // The region belongs to the caller: its box is read first, then it is disposed of.
  bounds = (*region)->rgnBBox;
  DisposeRgn(region);
  Rect text = GetTextViewRgn();
  // Cut to the visible text area; a selection scrolled wholly out of sight gives an empty
  // rectangle at the origin.
  if (!SectRect(&bounds, &text, &bounds)) bounds = Rect{0, 0, 0, 0};
  return bounds;
}

void TXView::Copy() {
  if (fEngine == nullptr) return;
  const TXOffsetRange& selection = fEngine->Hilite()->Range();
  // An empty selection leaves the present clipboard in place.
  if (selection.start.offset == selection.end.offset) return;
  TDragInfo info(0);
  GetDragInfo(&info);
  TClipboard::NewClipboard(info, this, GetHiliteBounds(), nullptr);
}

void TXView::Cut() {
  // Must come before `Clear`, which deletes the selection that `Copy` describes.
  Copy();
  Clear();
}

void TXView::Paste() {
  if (fReadOnly || fEngine == nullptr || gRootView == nullptr) return;
  TView* clipboard = gRootView->GetClipboard();
  if (clipboard == nullptr) return;
  TDragInfo info(0);
  static_cast<TClipboard*>(clipboard)->GetClipboardDataInfo(&info);
  // Checked before a command is made, so a clipboard without a usable type leaves no empty step in
  // the undo history.
  if (!info.CheckTypes(RefVar(SupportedDropTypes()))) return;
  auto* command = new TXVeltPasteCommand;
  unsigned char noUndo = 0;
  // No replacement data is given here; `TXVeltPasteCommand` fetches the items from the clipboard
  // when it runs.
  long result = command->ITXReplaceTextCommand(fEngine, fEngine->Hilite()->Range(), nullptr, &noUndo);
  if (result != 0) {
    // Until `HoldCommand` has taken it, the command is still ours to delete. Once held, it must
    // not be deleted here.
    delete command;
    ThrowViewError(result);
  }
  ExecuteCommand(RefVar(HoldCommand(command)));
}

bool TXView::DoEditCommand(long op) {
  switch (op) {
    case 0:
      Cut();
      break;
    case 1:
      Copy();
      break;
    case 2:
      Paste();
      // This is what sets operation 2 apart from 3: both paste, but this one then takes the
      // clipboard away.
      if (gRootView != nullptr) gRootView->RemoveClipboard();
      break;
    case 3:
      Paste();
      break;
    case 4:
      Clear();
      break;
    default:
      break;
  }
  return true;
}

Ref TXView::GetDropData(const RefVar& type, const RefVar& dragRef) {
  // Data supplied by the view's script has precedence; the reference is read only when there is
  // none and it has its three slots.
  RefVar scripted(TView::GetDropData(type, dragRef));
  if (NOTNIL(scripted.Get()) || fEngine == nullptr || !IsArray(dragRef) || Length(dragRef) < 3)
    return scripted.Get();
  const long start = RINT(GetArraySlotRef(dragRef.Get(), 0));
  const long length = RINT(GetArraySlotRef(dragRef.Get(), 1));
  // The reference holds bare offsets, and the text may have become shorter since it was made. A
  // range that no longer fits yields nil.
  if (start < 0 || length < 0 || start + length > CountChars()) return NILREF;
  RefVar result;
  if (type.Get() == Intern("text")) {
    result = TXCloneROMFrame("txclipboardprototype");
    TXVeltContainer container(result);
    TXOffsetRange range(start, start + length, 0, 0);
    if (long error = fEngine->Export(&range, &container, kTXImportAll); error != 0) ThrowViewError(error);
  } else {
    // A picture occupies one character, so the first offset is enough to find its run. If no
    // graphics run is there, or its object is not a frame, the answer is nil.
    TXOffsetRange one(start, start + 1, 0, 0);
    TXRun* run = fEngine->IsRangeGraphicsRun(&one);
    RefVar object(run != nullptr ? run->GetVSObject() : NILREF);
    if (!IsFrame(object)) return NILREF;
    // Cloned so that the receiver gets a shape of its own and cannot alter the one in the
    // document.
    RefVar shape(Clone(RefVar(GetFrameSlotRef(object.Get(), RefVar(Intern("shape")).Get()))));
    if (type.Get() == Intern("picture")) {
      result = TXCloneROMFrame("canonicalpictdragdata");
      RefVar makePict(Intern("MakePict"));
      RefVar picture(NOTNIL(GlobalFunctionLookup(makePict.Get()))
                         ? VSCallGlobalFn(makePict, shape, RefVar(NILREF))
                         : NILREF);
      SetFrameSlot(result, RefVar(Intern("icon")), picture);
    } else {
      result = TXCloneROMFrame("canonicalshapedragdata");
      SetFrameSlot(result, RefVar(Intern("shape")), shape);
    }
  }
  // The source bounds travel with the data, as a copy separate from the drag reference.
  SetFrameSlot(result, RefVar(Intern("viewBounds")),
               RefVar(Clone(RefVar(GetArraySlotRef(dragRef.Get(), 2)))));
  return result.Get();
}

// ----- Dropping in -----

Ref TXView::GetSupportedDropTypes(Point& p) {
  RefVar scripted(TView::GetSupportedDropTypes(p));
  if (NOTNIL(scripted.Get()) || fEngine == nullptr) return scripted.Get();
  TXOffsetRange at;
  unsigned char outside = 0;
  unsigned char beyond = 0;
  fEngine->Display()->PointToChar(p, &at, &outside, &beyond);
  // Types are offered only for a point that falls on the text; elsewhere in the view the answer is
  // nil.
  return at.start.offset >= 0 && !outside && !beyond ? SupportedDropTypes() : NILREF;
}

bool TXView::AcceptDrop(TDragInfo&, Point&) {
  return !fReadOnly;
}

bool TXView::DragFeedback(TDragInfo& info, Point& p, bool show) {
  if (TView::DragFeedback(info, p, show) || fEngine == nullptr) return true;
  TXOffsetRange at;
  if (!PointToChar(p, &at)) return true;
  long height = 0;
  Point caret = CharToPoint(at.start, &height);
  // Drawn in exclusive-or: drawing it again takes it off.
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  // The pen is one pixel high, so the line must end at `height - 1`: a caret at 40 with a height
  // of 12 covers rows 40 to 51.
  PenSize(2, 1);
  PenMode(kPatternXorMode);
  MoveTo(caret.h, caret.v);
  LineTo(caret.h, static_cast<int16_t>(caret.v + height - 1));
  SetPenState(&saved);
  return true;
}

bool TXView::Drop(const RefVar& type, const RefVar& data, Point* p) {
  // Tested ahead of the base class, so a read-only view refuses the drop before any script sees
  // it.
  if (fReadOnly) return false;
  if (TView::Drop(type, data, p) || fEngine == nullptr) return true;
  TXOffsetRange at;
  if (!PointToChar(*p, &at)) return true;
  if (gRootView != nullptr) gRootView->Update();
  RefVar frame(FixupDropData(type, data));
  if (ISNIL(frame.Get())) return true;
  // The range starts and ends at the same position, so this inserts and replaces nothing. It is
  // undoable and brings the rulers along.
  Replace(TXOffsetRange(at.start, at.start), frame, true, true);
  long height = 0;
  *p = CharToPoint(fEngine->Hilite()->Range().start, &height);
  return true;
}

bool TXView::DropMove(const RefVar& dragRef, Point& offset, Point& lastPoint, bool copy) {
  if (TView::DropMove(dragRef, offset, lastPoint, copy) || fEngine == nullptr) return true;
  TXOffsetRange at;
  if (!PointToChar(lastPoint, &at)) return true;
  if (gRootView != nullptr) gRootView->Update();
  // A copy, not a reference, because the command made from it changes the engine's selection. Both
  // ends count as inside: with 10 to 20 selected, a drop at 10, 20 or between does nothing, even
  // when copying.
  const TXOffsetRange selection = fEngine->Hilite()->Range();
  // Onto the selection itself: nothing moves.
  if (selection.start.offset != selection.end.offset && at.start.offset >= selection.start.offset &&
      at.start.offset <= selection.end.offset)
    return true;
  NewMoveTextCommand(selection, at.start, copy);
  return true;
}

bool TXView::DropRemove(const RefVar& dragRef) {
  if (TView::DropRemove(dragRef)) return true;
  if (gRootView != nullptr) gRootView->Update();
  Clear();
  return true;
}

void TXView::DrawDragData(const Rect&) {
  if (fEngine == nullptr) return;
  Rect bounds = GetHiliteBounds();
  PenState saved;
  GetPenState(&saved);
  PenNormal();
  PenSize(2, 2);
  SetFgPattern(GetStdPattern(kGrayPattern));
  FrameRect(&bounds);
  SetPenState(&saved);
}

// ----- The clipboard's picture -----

Dazidizivi* TXView::GetClipboardDataText() {
  if (fEngine == nullptr) ThrowViewError(kTXErrInconsistent);
  // Held by a smart pointer because several steps below can throw; `release` hands the finished
  // engine to the caller, who must delete it.
  auto engine = std::make_unique<Dazidizivi>();
  TXHandlers handlers;
  handlers.chars = new TXBinaryChars(RefVar(NILREF));
  if (long result = engine->IDazidizivi(nullptr, handlers, 0); result != 0) ThrowViewError(result);
  TXDisplayChanges changes;
  engine->Frames()->SetTextBoundsSize(TXLongPoint{0, GetTotalWidth()}, &changes, 0);
  TXOffsetRange selection = fEngine->Hilite()->Range();
  // Puts the range in order before the subtraction below relies on it.
  selection.CheckBounds();
  const long length = selection.end.offset - selection.start.offset;
  // With 300 characters selected, 128 are copied and the ellipsis goes in at offset 128, making
  // 129. With 100 selected, all are copied and no ellipsis follows.
  const long count = std::min(length, kTXClipboardPictureChars);
  // The view's own engine must not draw while its runs, rulers and formatter serve as the source.
  // Errors are kept in `result` and thrown after drawing is enabled again.
  fEngine->Display()->DisableDrawing();
  long result = 0;
  {
    TXPrivateContainer source(selection.start.offset, count, fEngine->GetRuns(), fEngine->Rulers(),
                              fEngine->GetChars(), fEngine->Formatter());
    TXReplaceParams params;
    params.Set(static_cast<unsigned short*>(nullptr), 0);
    params.container = &source;
    params.types = kTXImportAll;
    result = engine->ReplaceRange(0, 0, &params);
  }
  fEngine->Display()->EnableDrawing();
  if (result == 0 && length > count) {
    unsigned short ellipsis = kTXEllipsisChar;
    TXReplaceParams more;
    more.Set(&ellipsis, 1);
    more.types = kTXImportText;
    result = engine->ReplaceRange(count, count, &more);
  }
  if (result != 0) ThrowViewError(result);
  return engine.release();
}

Ref TXView::GetClipboardDataBits(Rect* r) {
  if (fEngine == nullptr) return TView::GetClipboardDataBits(r);
  std::unique_ptr<Dazidizivi> engine(GetClipboardDataText());
  const int16_t left = r->left;
  const int16_t top = r->top;
  // The bits start at 0,0, so the rectangle is moved there for the drawing. Each way out from here
  // moves it back to where the caller had it, with the new size.
  OffsetRect(r, static_cast<int16_t>(-left), static_cast<int16_t>(-top));
  // On a screen 480 wide the limit is 320. Without a root view the rectangle's own width is the
  // limit, so nothing is cut.
  const long widest = gRootView != nullptr ? 2 * gRootView->ScreenWidth() / 3 : r->right;
  if (r->right > widest) r->right = static_cast<int16_t>(widest);
  // Rectangle coordinates are 16 bits wide, so a taller text is held at 32767 instead of wrapping
  // to a negative value.
  r->bottom = static_cast<int16_t>(std::clamp(engine->Frames()->GetTotalHeight(), 0L, 32767L));
  PixelMap map{};
  RefVar binary(TClipboard::AllocateClipboardBits(*r, &map));
  if (ISNIL(binary.Get())) {
    OffsetRect(r, left, top);
    return NILREF;
  }
  // Locked before its address is taken: drawing can allocate, and a binary moved by the collector
  // would leave `map.baseAddr` pointing at the wrong memory.
  LockRefArg(binary);
  map.baseAddr = BinaryData(binary.Get());
  TBits image;
  image.Constructor(map);
  // A failure while drawing is held until drawing has ended, the binary is unlocked and the
  // rectangle is restored; only then is it passed on.
  TExceptionHandler handler;
  Exception* failure = handler.Run([&] {
    image.BeginDrawing(Point{0, 0});
    // The temporary engine must draw into the port that `BeginDrawing` has just made current, so
    // this has to follow it.
    engine->SetTextPort(GetCurrentPort());
    engine->Frames()->SetFramesOrigin(0, 0);
    RgnHandle region = gTXTempRegions->GetRegion();
    if (region != nullptr) {
      RectRgn(region, r);
      engine->Display()->SetViewRgn(region);
      gTXTempRegions->Done(region);
    }
    engine->Display()->Draw(*r);
  });
  image.EndDrawing();
  UnlockRefArg(binary);
  OffsetRect(r, left, top);
  if (failure != nullptr) handler.PassOn();
  return binary.Get();
}

void TXView::NewMoveTextCommand(const TXOffsetRange& range, TXOffsetPos destination, bool copy) {
  if (fEngine == nullptr) return;
  auto* command = new TXMoveTextCommand;
  // A non-zero result means the command was never set up, so it is deleted here and the code
  // thrown. On success `HoldCommand` takes it over before it runs.
  long result = command->ITXMoveTextCommand(fEngine, range, destination, copy ? 1 : 0);
  if (result != 0) {
    delete command;
    ThrowViewError(result);
  }
  ExecuteCommand(RefVar(HoldCommand(command)));
}
